// mipuctrl: cut-callback registration, rows from callbacks and the node-x
// query (see mipuctrl.h).
#include "mip/mipuctrl.h"

#include <algorithm>
#include <cmath>

#include "cuts/cuts.h"
#include "lpopt/lpopt.h"
#include "mip/mipbbusr.h"
#include "mip/mipobject.h"
#include "mip/mippresolve.h"
#include "mip/mipsearch.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// --- registration ---------------------------------------------------------------------

int brn_set_lazy_callback(Environment *env, CallbackFn func, void *handle) {
  MipCallbackSlots &cb = env->mip_params->callbacks;
  cb.lazy = func;
  cb.lazy_handle = handle;
  return 0;
}

int brn_set_usercut_callback(Environment *env, CallbackFn func, void *handle) {
  MipCallbackSlots &cb = env->mip_params->callbacks;
  cb.usercut = func;
  cb.usercut_handle = handle;
  return 0;
}

namespace {

// The member pointers choose the slot pair, so one body serves both getters. Either output may be
// null, and a failed environment check clears those given.
int get_pair(Environment *env, CallbackFn MipCallbackSlots::*fn, void *MipCallbackSlots::*hd, CallbackFn *func,
             void **handle) {
  const int st = env_check(env, nullptr);
  if (st) {
    if (func) *func = nullptr;
    if (handle) *handle = nullptr;
    return st;
  }
  const MipCallbackSlots &cb = env->mip_params->callbacks;
  if (func) *func = cb.*fn;
  if (handle) *handle = cb.*hd;
  return 0;
}

// The places from which rows may be added; brn_cb_add_cut treats 115 and 116 as the lazy ones.
bool in_cut_group(int wherefrom) { return wherefrom == 106 || wherefrom == 114 || wherefrom == 115 || wherefrom == 116; }

// The callback sees the user's problem: VRN_PARAM_MIPCBREDLP at 0 and a
// presolved problem that differs from it.
bool original_space(Environment *env, const MipCallbackData *data) {
  return env->mip_params->mipcbredlp == 0 && data->original && data->original != data->problem;
}

// The search parts a row needs: the MIP object, its cut manager and the node LP.
MipCallbackData *search_data(void *cbdata) {
  MipCallbackData *data = mip_callback_record(cbdata);
  // The search record is not tested here, so users of data->search must check it themselves.
  if (!data || !data->holder || !data->mip || !data->node_lp) return nullptr;
  return data;
}

char upper_sense(int sense) {
  if (sense >= 'a' && sense <= 'z') return static_cast<char>(sense - 'a' + 'A');
  return static_cast<char>(sense);
}

}  // namespace

int brn_get_lazy_callback(Environment *env, CallbackFn *func, void **handle) {
  return get_pair(env, &MipCallbackSlots::lazy, &MipCallbackSlots::lazy_handle, func, handle);
}

int brn_get_usercut_callback(Environment *env, CallbackFn *func, void **handle) {
  return get_pair(env, &MipCallbackSlots::usercut, &MipCallbackSlots::usercut_handle, func, handle);
}

// --- rows from callbacks ----------------------------------------------------------------

int brn_add_callback_row(Environment *env, MipCallbackData *data, int nzcnt, int sense, const int *ind,
                         const double *val, double rhs, int kind, CutPool *pool, int slot, CutSet *set) {
  const char s = sense >= 0 && sense < 128 ? upper_sense(sense) : static_cast<char>(sense);
  if (s != 'E' && s != 'G' && s != 'L') {
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_BAD_SENSE), 1);
    // Errors whose message is printed here come back negated; the other statuses are returned as
    // they are.
    return -VRNERR_BAD_SENSE;
  }
  const bool original = original_space(env, data);
  vrnlp *space = original ? data->original : data->problem;
  if (!lp_is_valid(space)) return VRNERR_CALLBACK;
  const int ncols = space->data->ncols;
  // Indexes refer to the problem the callback sees, and are checked before crushing or copying
  // uses them. Repeated indexes are not looked for.
  for (int k = 0; k < nzcnt; ++k)
    if (ind[k] < 0 || ind[k] >= ncols) {
      msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_COL_INDEX_RANGE), ind[k]);
      return -VRNERR_COL_INDEX_RANGE;
    }
  // Crushing can yield more entries than were given, and a list with repeated indexes can be
  // longer than the column count, so the arrays cover both. The 1 keeps an empty row from asking
  // for zero elements.
  const int n = std::max({nzcnt, data->problem->data->ncols, 1});
  int32_t *cind = mem_alloc_n<int32_t>(env, n);
  double *cval = mem_alloc_n<double>(env, n);
  int st = cind && cval ? 0 : VRNERR_NO_MEMORY;
  int count = 0;
  WorkCounter *counter = env_counter(env);
  if (!st && original) {
    double offset = 0;
    st = post_crush_form(env, data->original, nzcnt, ind, val, &count, &offset, cind, cval, 1);
    if (st == VRNERR_PRESLV_CRUSHFORM || (st == 0 && !std::isfinite(offset))) st = VRNERR_PRESLV_CRUSHFORM;
    // Crushing can leave a constant that belongs on the right side: if x is fixed at 2, then 2x +
    // 3y <= 10 becomes 3y with offset 4, and the right side drops to 6.
    rhs -= offset;
  } else if (!st) {
    std::copy(ind, ind + nzcnt, cind);
    std::copy(val, val + nzcnt, cval);
    count = nzcnt;
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(std::max(count, 0)));
  char csense = s;
  // Only 'L' and 'E' rows go on to the cut sets: x - y >= 2 is passed as -x + y <= -2.
  if (!st && csense == 'G') {
    for (int k = 0; k < count; ++k) cval[k] = -cval[k];
    rhs = -rhs;
    csense = 'L';
    clk_charge(counter, static_cast<uint64_t>(count));
  }
  // The cut sets copy the arrays; the slot first, then the set.
  if (!st && pool) {
    int rejected = 0;
    // The callers in this module give either a pool with a thread slot or a cut set, so a row
    // lands in one place. The rejected flag is not passed on.
    st = cut_add_to_slot(env, pool, slot, kind, 0, count, csense, rhs, 1e75, cind, cval, nullptr, nullptr, &rejected);
  }
  if (!st && set) {
    int rejected = 0;
    st = cut_add_to_cutset(env, set, kind, 0, count, csense, rhs, 1e75, cind, cval, nullptr, nullptr, &rejected);
  }
  mem_free(env->allocator, &cind);
  mem_free(env->allocator, &cval);
  return st;
}

namespace {

// Shared entry test of both cut calls. *out is set only on success, and the record is looked up
// only after the count and the calling place are accepted.
int check_cut_call(void *cbdata, int wherefrom, int nzcnt, const int *cutind, const double *cutval,
                   MipCallbackData **out) {
  *out = nullptr;
  if (nzcnt < 0 || !in_cut_group(wherefrom)) return VRNERR_BAD_ARGUMENT;
  MipCallbackData *data = search_data(cbdata);
  if (!data) return VRNERR_NOT_MIP;
  if (!cutind || !cutval) return VRNERR_NULL_POINTER;
  *out = data;
  return 0;
}

}  // namespace

int brn_cb_add_cut(Environment *env, void *cbdata, int wherefrom, int nzcnt, double rhs, int sense,
                   const int *cutind, const double *cutval, int purgeable) {
  MipCallbackData *data = nullptr;
  int st = check_cut_call(cbdata, wherefrom, nzcnt, cutind, cutval, &data);
  if (st) return st;
  const bool lazy = wherefrom == 115 || wherefrom == 116;
  // Filtering is refused for lazy rows, since a lazy row is part of the model's definition and may
  // not be discarded as merely unhelpful.
  if (purgeable == 2 && lazy) return VRNERR_BAD_ARGUMENT;
  int kind;
  switch (purgeable) {
    case 0: kind = CALLBACK_CUT_FORCE; break;
    case 1: kind = CALLBACK_CUT_PURGE; break;
    case 2: kind = CALLBACK_CUT_FILTER; break;
    default: return VRNERR_BAD_ARGUMENT;
  }
  return brn_add_callback_row(env, data, nzcnt, sense, cutind, cutval, rhs, kind, data->mip->transformed_cuts,
                              data->thread_slot, nullptr);
}

int brn_cb_add_local_cut(Environment *env, void *cbdata, int wherefrom, int nzcnt, double rhs, int sense,
                         const int *cutind, const double *cutval) {
  MipCallbackData *data = nullptr;
  int st = check_cut_call(cbdata, wherefrom, nzcnt, cutind, cutval, &data);
  if (st) return st;
  MipSearchRecord *rec = data->search;
  // The search record is needed both for the root test and to hold the local set.
  if (!rec) return VRNERR_NOT_MIP;
  // At the root a local cut holds everywhere: it becomes a forced global cut.
  if (rec->node_counter < 1)
    return brn_add_callback_row(env, data, nzcnt, sense, cutind, cutval, rhs, CALLBACK_CUT_FORCE,
                                data->mip->transformed_cuts, data->thread_slot, nullptr);
  // The set is made by the first local cut and kept in the search record, so later calls add to
  // the same one.
  if (!rec->local_cut_set && (st = cut_create_cutset(env, 1, 20, -2, 0, nullptr, &rec->local_cut_set))) return st;
  return brn_add_callback_row(env, data, nzcnt, sense, cutind, cutval, rhs, CALLBACK_CUT_LOCAL, nullptr, 0,
                              rec->local_cut_set);
}

// --- the node x ----------------------------------------------------------------------------

int brn_cb_node_x(Environment *env, void *cbdata, int wherefrom, double *x, int begin, int end) {
  if (wherefrom == 103 || wherefrom == 112) return VRNERR_BAD_ARGUMENT;
  MipCallbackData *data = mip_callback_record(cbdata);
  if (!data || !data->node_lp || !data->search) return VRNERR_NOT_MIP;
  if (!x) return VRNERR_NULL_POINTER;
  const bool original = original_space(env, data);
  vrnlp *space = original ? data->original : data->problem;
  // Without presolve data there is no map from the node LP's columns back to the original ones.
  if (original && (!lp_is_valid(space) || !lp_has_presolve_data(space))) return VRNERR_CALLBACK;
  // Both ends are inclusive and count columns of the space the callback sees, not those of the
  // node LP.
  if (!util_check_begin_end(env, "VRNgetcallbacknodex", begin, end, 0, space->data->ncols))
    return VRNERR_INDEX_RANGE;
  vrnlp *node_lp = data->node_lp;
  const int n = node_lp->data->ncols;
  double *v = data->search->lp_x;   // the search record's work vector
  if (!v) return VRNERR_NOT_MIP;
  bool ray = false;
  // An unbounded node LP yields a direction instead of a point. VRNERR_NOT_UNBOUNDED is the
  // ordinary case and leads to reading x; other errors end the call.
  int st = opt_get_ray(env, node_lp, v);
  if (st == 0) {
    ray = true;
  } else if (st == VRNERR_NOT_UNBOUNDED) {
    if ((st = lp_get_x(env, node_lp, v, 0, n - 1))) return st;
  } else {
    return st;
  }
  WorkCounter *counter = env_counter(env);
  if (!original) {
    // In this space a direction is returned unscaled, just as opt_get_ray gave it.
    std::copy(v + begin, v + end + 1, x);
    clk_charge(counter, 2 * static_cast<uint64_t>(end - begin + 1));
    return 0;
  }
  // The original space: x uncrushed; a direction d as uncrush(2d) - uncrush(d),
  // scaled so that no component exceeds 1e20.
  const int on = space->data->ncols;
  double *a = mem_alloc_n<double>(env, std::max(on, 1));
  // The second result and the doubled direction are needed only for a ray; otherwise both pointers
  // stay null.
  double *b = ray ? mem_alloc_n<double>(env, std::max(on, 1)) : nullptr;
  double *d2 = ray ? mem_alloc_n<double>(env, std::max(n, 1)) : nullptr;
  st = a && (!ray || (b && d2)) ? 0 : VRNERR_NO_MEMORY;
  if (!st) st = post_uncrush_x_mip(env, space, a, v, on);
  if (!st && ray) {
    // Uncrushing a point also adds constants, which a direction must not carry; the difference
    // cancels them. For x = 3y + 5 and d = 2 the two results are 11 and 17, and 17 - 11 = 6 = 3 *
    // 2.
    for (int j = 0; j < n; ++j) d2[j] = 2 * v[j];
    st = post_uncrush_x_mip(env, space, b, d2, on);
    if (!st) {
      double s = 1e75;
      for (int j = 0; j < on; ++j) {
        a[j] = b[j] - a[j];
        // The scale only shrinks, ending at 1e20 divided by the largest component. For (2, -4) it
        // falls to 5e19, then 2.5e19, giving (5e19, -1e20). Zero components leave it alone, so no
        // division by zero occurs.
        if (s * std::fabs(a[j]) > 1e20) s = 1e20 / std::fabs(a[j]);
      }
      for (int j = 0; j < on; ++j) a[j] *= s;
    }
  }
  // The caller's array is written only after every step succeeded, and only for the requested
  // range.
  if (!st) std::copy(a + begin, a + end + 1, x);
  clk_charge(counter, 4 * static_cast<uint64_t>(on));
  mem_free(env->allocator, &a);
  mem_free(env->allocator, &b);
  mem_free(env->allocator, &d2);
  return st;
}
