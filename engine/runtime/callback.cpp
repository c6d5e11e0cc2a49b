// callback: setters and getters of the callback slots, clearing, and the frame of
// the callback information query.
//
// VRNgetcallbackinfo answers the items every where-from shares (user problem,
// deadlines and start of the running limit frame) itself; the items that describe
// an optimizer's state come from the answerer that optimizer puts into the head
// of its callback data (CallbackInfoData), after this frame has checked the
// environment, the where-from and the item.
#include "runtime/callback.h"

#include <cstring>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "runtime/validate.h"

namespace {

// Returns a reference into the parameter block, so a write through it changes the block itself.
// The block must exist, which is why cb_clear_all_slots tests the pointer before each use.
inline LpCallbackSlots &lp(Environment *env) { return env->lp_params->callbacks; }
inline MipCallbackSlots &mip(Environment *env) { return env->mip_params->callbacks; }
inline NetCallbackSlots &net(Environment *env) { return env->net_params->callbacks; }

inline void store(CallbackPair &slot, CallbackFn func, void *handle) {
  slot.func = func;
  slot.handle = handle;
}

inline void load(const CallbackPair &slot, CallbackFn *func, void **handle) {
  if (func) *func = slot.func;
  if (handle) *handle = slot.handle;
}

// True when any of the MIP callbacks that a user can install is set.
bool any_user_mip_callback(const MipCallbackSlots &m) {
  // The engine's own hook, info_internal, is left out on purpose of the count: it is not a user
  // callback. The two records count as set when either of their function words is.
  return m.info || m.mip || m.branch || m.branch_nosoln || m.lazy || m.usercut || m.heuristic || m.incumbent ||
         m.solve || m.deletenode.called || m.deletenode.user_func || m.node.called || m.node.user_func;
}

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Code 112 lies between the two ranges and belongs to neither, so a query with it ends with 1003.
bool is_mip_wherefrom(int w) { return in_range(w, 101, 111) || in_range(w, 113, 119); }

// The items of an optimizer's own state that each where-from answers.
bool item_answered(int w, int i) {
  // An item absent from this table, such as 17, 19 or 27, gets 1003 unless env_get_callback_info
  // answers it before coming here. An unknown where-from reaches the default and yields false.
  switch (w) {
    case 1: return i == 1 || i == 3 || i == 4 || i == 5 || i == 7 || i == 20;
    case 2: return i == 2 || i == 3 || i == 4 || i == 6 || i == 7 || i == 20;
    case 3: return i == 1 || i == 3 || i == 5 || i == 7 || i == 20;
    case 4:
    case 5: return in_range(i, 8, 12) || in_range(i, 21, 24);
    case 6:
    case 8:
    case 9: return in_range(i, 1, 7) || i == 20;
    case 7: return in_range(i, 13, 16) || i == 25 || i == 26;
    case 10: return i == 18;
    default: return is_mip_wherefrom(w) && (in_range(i, 101, 136) || in_range(i, 140, 142));
  }
}

// Items a callback may ask for while an informational callback runs.
bool informational_item(int i) {
  // Used together with informational_wherefrom; both must hold before env_get_callback_info lets
  // status 1804 pass.
  return i == 19 || in_range(i, 27, 29) || in_range(i, 101, 136) || in_range(i, 140, 142);
}

bool informational_wherefrom(int w) {
  return w == 101 || in_range(w, 107, 111) || in_range(w, 117, 119);
}

inline void put_double(void *result, double v) { *static_cast<double *>(result) = v; }

}  // namespace

int cb_info_value_type(int i) {
  if (i == 17) return CB_INFO_POINTER;
  if (in_range(i, 20, 26) || in_range(i, 140, 142)) return CB_INFO_LONG;
  if (in_range(i, 1, 4) || i == 18 || i == 19 || in_range(i, 27, 29) || i == 101 || i == 102 || i == 106 ||
      i == 114 || i == 116 || i == 118 || i == 121 || i == 125 || in_range(i, 127, 132))
    return CB_INFO_DOUBLE;
  // The range 103 to 136 overlaps items already returned as double, so this test must stay after
  // that one: 114 has left as CB_INFO_DOUBLE, while 115 gets here and is an int.
  if (in_range(i, 5, 16) || in_range(i, 103, 136)) return CB_INFO_INT;
  return CB_INFO_NONE;
}

// --- setters and getters -----------------------------------------------------

int env_set_lp_callback(Environment *env, CallbackFn f, void *h) { store(lp(env).lp, f, h); return 0; }
int env_get_lp_callback(Environment *env, CallbackFn *f, void **h) { load(lp(env).lp, f, h); return 0; }
int env_set_prof_callback(Environment *env, CallbackFn f, void *h) { store(lp(env).prof, f, h); return 0; }
int env_get_prof_callback(Environment *env, CallbackFn *f, void **h) { load(lp(env).prof, f, h); return 0; }
int env_set_tuning_callback(Environment *env, CallbackFn f, void *h) { store(lp(env).tuning, f, h); return 0; }
int env_get_tuning_callback(Environment *env, CallbackFn *f, void **h) { load(lp(env).tuning, f, h); return 0; }
int env_set_aux_lp_callback(Environment *env, CallbackFn f, void *h) { store(lp(env).aux_lp, f, h); return 0; }
int env_get_aux_lp_callback(Environment *env, CallbackFn *f, void **h) { load(lp(env).aux_lp, f, h); return 0; }
int env_set_net_callback(Environment *env, CallbackFn f, void *h) { store(net(env).net, f, h); return 0; }
int env_get_net_callback(Environment *env, CallbackFn *f, void **h) { load(net(env).net, f, h); return 0; }

// The MIP block keeps functions and handles in separate words rather than in a CallbackPair, so
// store and load do not fit here.
int env_set_mip_callback(Environment *env, CallbackFn f, void *h) {
  mip(env).mip = f;
  mip(env).mip_handle = h;
  return 0;
}

int env_get_mip_callback(Environment *env, CallbackFn *f, void **h) {
  if (f) *f = mip(env).mip;
  if (h) *h = mip(env).mip_handle;
  return 0;
}

int env_set_info_callback(Environment *env, CallbackFn f, void *h) {
  mip(env).info = f;
  mip(env).info_handle = h;
  // Undoes the state 2 that the clearing functions leave. Storing a null function keeps the state
  // as it is.
  if (f) env->state = 0;
  return 0;
}

int env_get_info_callback(Environment *env, CallbackFn *f, void **h) {
  if (f) *f = mip(env).info;
  if (h) *h = mip(env).info_handle;
  return 0;
}

int env_set_mip_aux_callback(Environment *env, CallbackFn f, void *data) {
  mip(env).info_internal = f;
  mip(env).info_internal_data = data;
  return 0;
}

int env_get_mip_aux_callback(Environment *env, CallbackFn *f, void **data) {
  if (f) *f = mip(env).info_internal;
  if (data) *data = mip(env).info_internal_data;
  return 0;
}

// --- clearing ------------------------------------------------------------------

void cb_clear_all_slots(Environment *env) {
  // The pairs are reset one by one because the same struct also holds the terminate flags, which
  // must survive.
  if (env->lp_params) {
    LpCallbackSlots &s = lp(env);
    s.lp = s.prof = s.tuning = s.aux_lp = s.sift = CallbackPair{};
  }
  // This block holds callback words only, so it can be zeroed as a whole.
  if (env->mip_params) std::memset(static_cast<void *>(&mip(env)), 0, sizeof(MipCallbackSlots));
  if (env->net_params) net(env).net = CallbackPair{};
}

void env_clear_callbacks(Environment *env, int warn) {
  if (warn) {
    // Must be read before the slots are cleared below. Profiling, auxiliary LP and sifting
    // callbacks are dropped without counting toward the warning.
    bool any = lp(env).lp.func || net(env).net.func || any_user_mip_callback(mip(env));
    if (any) msg_printf(env, env->channel_ptr[1], "Warning: callbacks are ignored during tuning.\n");
  }
  // From here on the three parameter blocks are used without a null test, so they must all exist.
  LpCallbackSlots &s = lp(env);
  s.lp = s.prof = s.aux_lp = s.sift = CallbackPair{};
  net(env).net = CallbackPair{};
  // This also wipes the engine's progress hook, so a caller that needs the hook has to install it
  // again afterwards.
  std::memset(static_cast<void *>(&mip(env)), 0, sizeof(MipCallbackSlots));
  env->state = 2;
}

void env_clear_mip_aux_callbacks(Environment *env) {
  mip(env).info_internal = nullptr;
  mip(env).info_internal_data = nullptr;
  mip(env).info = nullptr;
  env->state = 2;
}

int env_clear_callback_settings(Environment *env) {
  // Taken before the reset, and from the functions alone: a handle stored without a function does
  // not count. The other MIP callbacks and the state stay untouched.
  bool any = lp(env).lp.func || net(env).net.func || mip(env).mip;
  lp(env).lp = CallbackPair{};
  net(env).net = CallbackPair{};
  mip(env).mip = nullptr;
  mip(env).mip_handle = nullptr;
  return any ? 1 : 0;
}

// --- callback information ----------------------------------------------------

int env_get_callback_info(Environment *env, void *cbdata, int w, int which, void *result) {
  bool mip_w = is_mip_wherefrom(w);
  if (!in_range(w, 1, 10) && !mip_w) return 1003;
  // Callback data without the record's tag is taken for none: nothing else of
  // it is read.
  CallbackInfoData *data = (w == VRN_CALLBACK_NETWORK || w == VRN_CALLBACK_TUNING) ? nullptr : cb_info_record(cbdata);
  // Nothing of env is read before this check. For network and tuning calls data is null here, so
  // no problem is passed along.
  int status = env_check(env, data ? data->problem : nullptr);
  // For example, where-from 107 with item 101 goes on despite 1804, while where-from 104 with the
  // same item returns it.
  if (status == 1804 && informational_wherefrom(w) && informational_item(which)) status = 0;
  if (status) return status;
  if (!result) return 1004;

  // Items of the running limit frame, answered for every where-from.
  if (which == VRN_CALLBACK_INFO_ENDTIME || which == VRN_CALLBACK_INFO_STARTTIME ||
      which == VRN_CALLBACK_INFO_ENDDETTIME || which == VRN_CALLBACK_INFO_STARTDETTIME) {
    if (w == VRN_CALLBACK_TUNING) {
      // This record has no tag to test, so a caller that gives the tuning where-from must pass a
      // TuningCallbackRecord or null.
      auto *rec = static_cast<TuningCallbackRecord *>(cbdata);
      if (!rec) return 1006;
      double v = which == VRN_CALLBACK_INFO_ENDTIME      ? rec->end_time
                 : which == VRN_CALLBACK_INFO_STARTTIME  ? rec->start_time
                 : which == VRN_CALLBACK_INFO_ENDDETTIME ? rec->end_dettime
                                                         : rec->start_dettime;
      put_double(result, v);
      return 0;
    }
    LimitFrame frame{};
    env_copy_limit_frame(env, &frame);
    // With no limit frame running there is no deadline, so both are set to values out of reach.
    if (!env->limit_frame) {
      frame.time_deadline = 1e75;
      frame.work_deadline = UINT64_MAX;
    }
    // The base is converted on its own and added as a double. Adding it to the units first would
    // wrap when the work deadline is UINT64_MAX.
    double base = clk_ticks_from_units(static_cast<uint64_t>(env->base_work_units));
    switch (which) {
      case VRN_CALLBACK_INFO_ENDTIME: put_double(result, frame.time_deadline); break;
      case VRN_CALLBACK_INFO_STARTTIME: put_double(result, frame.start_time); break;
      case VRN_CALLBACK_INFO_ENDDETTIME: put_double(result, clk_ticks_from_units(frame.work_deadline) + base); break;
      default: put_double(result, clk_ticks_from_units(static_cast<uint64_t>(frame.start_units)) + base); break;
    }
    return 0;
  }
  if (which == VRN_CALLBACK_INFO_USER_PROBLEM) {
    // Refused as an item these two do not answer (1003), before the null data could be reported as
    // a missing record (1006).
    if (w == VRN_CALLBACK_NETWORK || w == VRN_CALLBACK_TUNING) return 1003;
    if (!data) return 1006;
    *static_cast<vrnlp **>(result) = data->user_problem;
    return 0;
  }
  if (!item_answered(w, which)) return 1003;
  if (w == VRN_CALLBACK_TUNING) {
    auto *rec = static_cast<TuningCallbackRecord *>(cbdata);
    if (!rec) return 1006;
    // The table admits only item 18 for where-from 10, so the item needs no further test.
    put_double(result, rec->progress);
    return 0;
  }
  // Ends here with a status of its own, before the optimizer's answerer is asked.
  if (w == VRN_CALLBACK_QPSIMPLEX && (which == 3 || which == 4)) return 1018;
  // The network record was held back at the top; its tag is checked now that its own items are
  // wanted.
  if (w == VRN_CALLBACK_NETWORK) data = cb_info_record(cbdata);
  // Covers null data, data without the tag, and a record whose optimizer keeps no answerer.
  if (!data || !data->answer) return 1006;

  // The optimizer answers its own items; int values are narrowed here.
  if (cb_info_value_type(which) == CB_INFO_INT) {
    // An answerer must write int items through a 64-bit pointer. Handing it the caller's int
    // directly would let it write past the end.
    int64_t wide = 0;
    status = data->answer(env, data, w, which, &wide);
    if (status) return status;
    int narrow = 0;
    // The caller's result is written only after both the answer and the narrowing succeed, so a
    // failure here leaves it unchanged.
    status = util_narrow_to_int(wide, &narrow);
    if (status) return status;
    *static_cast<int *>(result) = narrow;
    return 0;
  }
  // For the other kinds the answerer writes straight into the caller's memory, so result must
  // point to the type that cb_info_value_type gives, such as a 64-bit integer for item 20.
  return data->answer(env, data, w, which, result);
}
