// callback_api: registration of the MIP callbacks, the queries and actions of a
// callback (see callback_api.h).
#include "mip/driver/callback_api.h"
#include "mip/tree/node_queue.h"

#include <algorithm>
#include <cmath>

#include "mip/pools/cut_pool.h"
#include "lpopt/lpopt.h"
#include "mip/node/callback_invoke.h"
#include "mip/records/bound_changes.h"
#include "mip/records/best_bound.h"
#include "mip/records/incumbent.h"
#include "mip/structure/propagation.h"
#include "mip/tree/node.h"
#include "mip/node/fractional.h"
#include "mip/tree/node_data.h"
#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/search_record.h"
#include "mip/records/sos_pseudocosts.h"
#include "mip/tree/node_store.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// --- registration ---------------------------------------------------------------------

namespace {

// The member pointers fn and hd choose the slot, so one body serves the plain getters below.
// Either output may be null. When the environment check fails, the outputs given are set to null,
// so that the caller does not go on with an old pair.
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

// Writes function and handle together, so a slot does not pair a new function with an old handle.
// Unlike get_pair it makes no environment check, so env must be usable on entry.
int set_pair(Environment *env, CallbackFn MipCallbackSlots::*fn, void *MipCallbackSlots::*hd, CallbackFn func,
             void *handle) {
  MipCallbackSlots &cb = env->mip_params->callbacks;
  cb.*fn = func;
  cb.*hd = handle;
  return 0;
}

// The wherefrom groups decide which calls are accepted at which point of the search. Rows may be
// added in the cut group alone, and the proposed children may be read in the branch group alone.
bool in_cut_group(int w) { return w == 106 || w == 114 || w == 115 || w == 116; }
bool in_branch_group(int w) { return w == 102 || w == 113; }
bool in_info_group(int w) { return w == 101 || (w >= 107 && w <= 110); }
// This is the widest gate. Calls that need a node or its LP exclude further codes beside it, so a
// new query must decide for itself whether 103 and 112 are to be refused.
bool is_search_wherefrom(int w) { return w >= 101 && w <= 119; }

// The callback sees the user's problem.
bool original_space(Environment *env, const MipCallbackData *data) { return brn_callback_sees_original(env, data); }

// The search parts a row needs: the MIP object, its cut manager and the node LP.
MipCallbackData *search_data(void *cbdata) {
  // Holder, MIP object and node LP are tested here, so callers use them without a further test.
  // The search record is not among them: callers that need data->search test it themselves.
  MipCallbackData *data = mip_callback_record(cbdata);
  if (!data || !data->holder || !data->mip || !data->node_lp) return nullptr;
  return data;
}

// Folds 'l', 'g' and 'e' to capitals. Other values pass through unchanged, so the sense check of
// the caller still sees and refuses them.
char upper_sense(int sense) {
  if (sense >= 'a' && sense <= 'z') return static_cast<char>(sense - 'a' + 'A');
  return static_cast<char>(sense);
}

}  // namespace

int brn_set_branch_callback(Environment *env, CallbackFn func, void *handle) {
  return set_pair(env, &MipCallbackSlots::branch, &MipCallbackSlots::branch_handle, func, handle);
}
int brn_set_nosoln_callback(Environment *env, CallbackFn func, void *handle) {
  return set_pair(env, &MipCallbackSlots::branch_nosoln, &MipCallbackSlots::branch_nosoln_handle, func, handle);
}
int brn_set_lazy_callback(Environment *env, CallbackFn func, void *handle) {
  return set_pair(env, &MipCallbackSlots::lazy, &MipCallbackSlots::lazy_handle, func, handle);
}
int brn_set_usercut_callback(Environment *env, CallbackFn func, void *handle) {
  return set_pair(env, &MipCallbackSlots::usercut, &MipCallbackSlots::usercut_handle, func, handle);
}
int brn_set_heuristic_callback(Environment *env, CallbackFn func, void *handle) {
  return set_pair(env, &MipCallbackSlots::heuristic, &MipCallbackSlots::heuristic_handle, func, handle);
}
int brn_set_incumbent_callback(Environment *env, CallbackFn func, void *handle) {
  return set_pair(env, &MipCallbackSlots::incumbent, &MipCallbackSlots::incumbent_handle, func, handle);
}
int brn_set_solve_callback(Environment *env, CallbackFn func, void *handle) {
  return set_pair(env, &MipCallbackSlots::solve, &MipCallbackSlots::solve_handle, func, handle);
}

int brn_get_branch_callback(Environment *env, CallbackFn *func, void **handle) {
  return get_pair(env, &MipCallbackSlots::branch, &MipCallbackSlots::branch_handle, func, handle);
}
int brn_get_nosoln_callback(Environment *env, CallbackFn *func, void **handle) {
  return get_pair(env, &MipCallbackSlots::branch_nosoln, &MipCallbackSlots::branch_nosoln_handle, func, handle);
}
int brn_get_lazy_callback(Environment *env, CallbackFn *func, void **handle) {
  return get_pair(env, &MipCallbackSlots::lazy, &MipCallbackSlots::lazy_handle, func, handle);
}
int brn_get_usercut_callback(Environment *env, CallbackFn *func, void **handle) {
  return get_pair(env, &MipCallbackSlots::usercut, &MipCallbackSlots::usercut_handle, func, handle);
}
int brn_get_heuristic_callback(Environment *env, CallbackFn *func, void **handle) {
  return get_pair(env, &MipCallbackSlots::heuristic, &MipCallbackSlots::heuristic_handle, func, handle);
}
int brn_get_incumbent_callback(Environment *env, CallbackFn *func, void **handle) {
  return get_pair(env, &MipCallbackSlots::incumbent, &MipCallbackSlots::incumbent_handle, func, handle);
}
int brn_get_solve_callback(Environment *env, CallbackFn *func, void **handle) {
  return get_pair(env, &MipCallbackSlots::solve, &MipCallbackSlots::solve_handle, func, handle);
}

namespace {

// A registration into an adapter record: the classic family (0) stores its
// adapter, the record's own address and the user pair; the 64-bit families
// store their function and handle themselves (a null classic function clears
// all four words).
void store_adapter(CallbackAdapterRecord &r, CallbackFn adapter, CallbackFn func, void *handle, int family) {
  // The 64-bit signatures need no conversion, so the search can call the user's function directly;
  // the two user words stay null, which is how a classic read finds nothing there.
  if (family != 0) {
    r = CallbackAdapterRecord{func, handle, nullptr, nullptr};
    return;
  }
  // The record passes its own address as the handle, and the adapter finds the user's pair through
  // it. A record must therefore stay where it was filled: a copy made elsewhere would still point
  // at the first one.
  r = func ? CallbackAdapterRecord{adapter, &r, func, handle} : CallbackAdapterRecord{};
}

// What a family registered: the user pair of a classic registration, the
// called pair otherwise.
int read_adapter(Environment *env, const CallbackAdapterRecord MipCallbackSlots::*field, CallbackFn *func,
                 void **handle, int family) {
  const int st = env_check(env, nullptr);
  // The outputs are cleared before the status is looked at, so a failed check leaves nulls behind.
  if (func) *func = nullptr;
  if (handle) *handle = nullptr;
  if (st) return st;
  const CallbackAdapterRecord &r = env->mip_params->callbacks.*field;
  // The family asked for decides the pair. A classic read of a 64-bit registration gives nulls,
  // while a 64-bit read of a classic registration gives the adapter and the address of the record.
  if (func) *func = family == 0 ? r.user_func : r.called;
  if (handle) *handle = family == 0 ? r.user_handle : r.passed;
  return 0;
}

// Nodes of every problem of the environment carry handles of the delete-node
// callback being replaced: their search data goes first.  While an
// optimization runs in the environment (the call comes from one of its
// callbacks) that data is in use and cannot go: 1006.
int drop_search_data_for_new_deletenode(Environment *env) {
  // The run count is kept on the root environment, so a call made through a child is judged by the
  // same count. The atomic load is needed because another thread may be changing it. When no root
  // is found, the count is not consulted and the objects are discarded.
  Environment *root = env_find_root(env, nullptr);
  if (root && __atomic_load_n(&root->api_runs, __ATOMIC_ACQUIRE) > 0) return VRNERR_CALLBACK;
  env_discard_mip_objects(env);
  return 0;
}

}  // namespace

// The 64-bit families check the environment here; family 0 is stored without a check. Replacing
// the node callback needs no clean-up of search data, unlike the delete-node callback below.
int brn_set_node_callback(Environment *env, CallbackFn func, void *handle, int family) {
  int st = family == 0 ? 0 : env_check(env, nullptr);
  if (st) return st;
  store_adapter(env->mip_params->callbacks.node, reinterpret_cast<CallbackFn>(&brn_node_callback_adapter), func,
                handle, family);
  return 0;
}

int brn_get_node_callback(Environment *env, CallbackFn *func, void **handle, int family) {
  return read_adapter(env, &MipCallbackSlots::node, func, handle, family);
}

int brn_set_deletenode_callback(Environment *env, CallbackFn func, void *handle, int family) {
  CallbackAdapterRecord &r = env->mip_params->callbacks.deletenode;
  int st = family == 0 ? 0 : env_check(env, nullptr);
  if (st) return st;
  // Compares with the words this family would have stored. Registering the same pair again counts
  // as no change and so keeps the search data, which a real change throws away.
  const bool same = family == 0 ? func == r.user_func && handle == r.user_handle
                                : func == r.called && handle == r.passed;
  // The old search data must go while the old function is still registered, so that its handles
  // are released to the function that knows them. A refusal returns before the record is touched,
  // and the old registration stays in force.
  if (!same && (st = drop_search_data_for_new_deletenode(env))) return st;
  store_adapter(r, reinterpret_cast<CallbackFn>(&brn_deletenode_callback_adapter), func, handle, family);
  return 0;
}

int brn_get_deletenode_callback(Environment *env, CallbackFn *func, void **handle, int family) {
  return read_adapter(env, &MipCallbackSlots::deletenode, func, handle, family);
}

// Bridges the 64-bit node index of the search to a classic callback that takes an int. The record
// handed over is the one store_adapter filled with its own address.
int brn_node_callback_adapter(Environment *env, void *cbdata, int wherefrom, void *record, int64_t *nodeindex,
                              int *useraction) {
  auto *r = static_cast<CallbackAdapterRecord *>(record);
  int index = 0;
  // An index beyond the int range ends here with an error, before the user's function runs; it is
  // not cut short to some other node's index.
  int st = util_narrow_to_int(*nodeindex, &index);
  if (st) return st;
  using ClassicNodeFn = int (*)(Environment *, void *, int, void *, int *, int *);
  st = reinterpret_cast<ClassicNodeFn>(r->user_func)(env, cbdata, wherefrom, r->user_handle, &index, useraction);
  // The choice is written back after success alone, so a failing callback leaves the caller's node
  // index as it was.
  if (st == 0) *nodeindex = index;
  return st;
}

// Narrows the sequence number for a classic delete callback. It has no return value, so a number
// that does not fit is reported through err_report, and the user's function is not called for that
// node.
void brn_deletenode_callback_adapter(Environment *env, int wherefrom, void *record, int64_t seqnum, void *handle) {
  auto *r = static_cast<CallbackAdapterRecord *>(record);
  int narrow = 0;
  if (util_narrow_to_int(seqnum, &narrow)) {
    int status = VRNERR_OVERFLOW;
    err_report(lp_env_is_valid(env) ? env : nullptr, &status);
    return;
  }
  using ClassicDeleteFn = void (*)(Environment *, int, void *, int, void *);
  reinterpret_cast<ClassicDeleteFn>(r->user_func)(env, wherefrom, r->user_handle, narrow, handle);
}

// --- rows from callbacks ----------------------------------------------------------------

int brn_add_callback_row(Environment *env, MipCallbackData *data, int nzcnt, int sense, const int *ind,
                         const double *val, double rhs, int kind, CutPool *pool, int slot, CutSet *set) {
  const char s = sense >= 0 && sense < 128 ? upper_sense(sense) : static_cast<char>(sense);
  if (s != 'E' && s != 'G' && s != 'L') {
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_BAD_SENSE), 1);
    // A negative status tells that the message has already been printed; the index check below
    // follows the same rule.
    return -VRNERR_BAD_SENSE;
  }
  const bool original = original_space(env, data);
  vrnlp *space = original ? data->original : data->problem;
  if (!lp_is_valid(space)) return VRNERR_CALLBACK;
  const int ncols = space->data->ncols;
  // Indices are checked in the space the callback sees, before any mapping, since the mapping and
  // the copies rely on them. The first bad index is printed and ends the call.
  for (int k = 0; k < nzcnt; ++k)
    if (ind[k] < 0 || ind[k] >= ncols) {
      msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_COL_INDEX_RANGE), ind[k]);
      return -VRNERR_COL_INDEX_RANGE;
    }
  // Room for both ways of filling the arrays: the plain copy writes nzcnt entries, while a mapped
  // row may reach the solved problem's column count. The 1 keeps the request above zero for an
  // empty row.
  const int n = std::max({nzcnt, data->problem->data->ncols, 1});
  int32_t *cind = mem_alloc_n<int32_t>(env, n);
  double *cval = mem_alloc_n<double>(env, n);
  int st = cind && cval ? 0 : VRNERR_NO_MEMORY;
  int count = 0;
  WorkCounter *counter = env_counter(env);
  if (!st && original) {
    double offset = 0;
    st = post_crush_form(env, data->original, nzcnt, ind, val, &count, &offset, cind, cval, 1);
    // A mapping whose constant part is not finite cannot give a usable right-hand side, so it is
    // treated like a row that could not be mapped at all.
    if (st == VRNERR_PRESLV_CRUSHFORM || (st == 0 && !std::isfinite(offset))) st = VRNERR_PRESLV_CRUSHFORM;
    // The constant of the mapped form moves to the right: a row with rhs 10 whose mapped form
    // carries offset 4 becomes one with rhs 6.
    rhs -= offset;
  } else if (!st) {
    std::copy(ind, ind + nzcnt, cind);
    std::copy(val, val + nzcnt, cval);
    count = nzcnt;
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(std::max(count, 0)));
  char csense = s;
  // Rows leave here as 'L' or 'E'. A 'G' row is negated on both sides, so 2x >= 4 is stored as -2x
  // <= -4. This must come after the offset has been taken off, or the offset would enter with the
  // wrong sign.
  if (!st && csense == 'G') {
    for (int k = 0; k < count; ++k) cval[k] = -cval[k];
    rhs = -rhs;
    csense = 'L';
    clk_charge(counter, static_cast<uint64_t>(count));
  }
  // The cut sets copy the arrays; the slot first, then the set.
  if (!st && pool) {
    int rejected = 0;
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

// Shared entry check of the two cut calls. The order of the tests fixes the status a caller sees
// when several things are wrong: arguments first, then the search parts, then null arrays. *out
// stays null until everything has passed. The arrays must be given even for nzcnt 0.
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

// Turns the purgeable argument into a cut kind and hands the row on to the pool slot of the
// calling thread, which data->thread_slot names. Sense, column indices and mapping are checked in
// brn_add_callback_row.
int brn_cb_add_cut(Environment *env, void *cbdata, int wherefrom, int nzcnt, double rhs, int sense,
                   const int *cutind, const double *cutval, int purgeable) {
  MipCallbackData *data = nullptr;
  int st = check_cut_call(cbdata, wherefrom, nzcnt, cutind, cutval, &data);
  if (st) return st;
  const bool lazy = wherefrom == 115 || wherefrom == 116;
  // Kind 2 is refused at 115 and 116, where the row is a lazy constraint; 0 and 1 are accepted in
  // the whole cut group. The test stands before the switch because the switch knows nothing of
  // wherefrom.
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

// A local cut goes into the search record's own set and not into the pool, since it holds below
// the current node and not in the whole tree.
int brn_cb_add_local_cut(Environment *env, void *cbdata, int wherefrom, int nzcnt, double rhs, int sense,
                         const int *cutind, const double *cutval) {
  MipCallbackData *data = nullptr;
  int st = check_cut_call(cbdata, wherefrom, nzcnt, cutind, cutval, &data);
  if (st) return st;
  MipSearchRecord *rec = data->search;
  if (!rec) return VRNERR_NOT_MIP;
  // At the root a local cut holds everywhere: it becomes a forced global cut.
  if (rec->node_counter < 1)
    return brn_add_callback_row(env, data, nzcnt, sense, cutind, cutval, rhs, CALLBACK_CUT_FORCE,
                                data->mip->transformed_cuts, data->thread_slot, nullptr);
  // The set is made at the first local cut and stays with the search record, so later calls add to
  // the same one. A failed creation returns before the row is looked at.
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
  // Showing x in the original space needs the presolve data for mapping back; without it the call
  // is refused before anything is computed.
  if (original && (!lp_is_valid(space) || !lp_has_presolve_data(space))) return VRNERR_CALLBACK;
  if (!util_check_begin_end(env, "VRNgetcallbacknodex", begin, end, 0, space->data->ncols))
    return VRNERR_INDEX_RANGE;
  vrnlp *node_lp = data->node_lp;
  const int n = node_lp->data->ncols;
  // This vector is shared: the call overwrites whatever it held. It receives the node LP's
  // columns, while the caller's x gets just the range asked for.
  double *v = data->search->lp_x;   // the search record's work vector
  if (!v) return VRNERR_NOT_MIP;
  bool ray = false;
  // The ray is tried first. "Not unbounded" is the ordinary outcome and leads to the primal
  // values; another failure is returned. For an unbounded node LP the caller therefore receives a
  // direction and not a point.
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
    // The range includes both ends: begin 2 and end 4 copy three values, and x[0] receives column
    // 2.
    std::copy(v + begin, v + end + 1, x);
    clk_charge(counter, 2 * static_cast<uint64_t>(end - begin + 1));
    return 0;
  }
  // The original space: x uncrushed; a direction d as uncrush(2d) - uncrush(d),
  // scaled so that no component exceeds 1e20.
  const int on = space->data->ncols;
  double *a = mem_alloc_n<double>(env, std::max(on, 1));
  // The two further arrays serve the direction case; without a ray they stay null, which the
  // memory test below accepts.
  double *b = ray ? mem_alloc_n<double>(env, std::max(on, 1)) : nullptr;
  double *d2 = ray ? mem_alloc_n<double>(env, std::max(n, 1)) : nullptr;
  st = a && (!ray || (b && d2)) ? 0 : VRNERR_NO_MEMORY;
  if (!st) st = post_uncrush_x_mip(env, space, a, v, on);
  if (!st && ray) {
    // Mapping back may add constants, which have no place in a direction, and the difference of
    // two mapped vectors cancels them. With an original column 3 + 2z and a direction of 1 in z,
    // the mapped values are 7 and 5, and their difference 2 is the wanted component.
    for (int j = 0; j < n; ++j) d2[j] = 2 * v[j];
    st = post_uncrush_x_mip(env, space, b, d2, on);
    if (!st) {
      double s = 1e75;
      for (int j = 0; j < on; ++j) {
        a[j] = b[j] - a[j];
        // s can only shrink, down to where the largest component reaches 1e20. For components 2
        // and -4 it becomes 5e19, then 2.5e19, and the result is 5e19 and -1e20. Zero components
        // divide nothing, as the test is false for them.
        if (s * std::fabs(a[j]) > 1e20) s = 1e20 / std::fabs(a[j]);
      }
      for (int j = 0; j < on; ++j) a[j] *= s;
    }
  }
  // Presolve is undone for the whole vector, since an original column may depend on others; the
  // range is cut out afterwards.
  if (!st) std::copy(a + begin, a + end + 1, x);
  clk_charge(counter, 4 * static_cast<uint64_t>(on));
  mem_free(env->allocator, &a);
  mem_free(env->allocator, &b);
  mem_free(env->allocator, &d2);
  return st;
}

namespace {

// The callback data and the space it sees; 3003 without the search parts, 1006
// for an original space without presolve data.
struct Seen {
  MipCallbackData *data = nullptr;
  // May be null when the query did not ask for the search parts, so those queries must not rely on
  // it.
  MipSearchRecord *rec = nullptr;
  bool original = false;
  vrnlp *space = nullptr;     // the problem whose indices the callback uses
  // A negative entry marks a column that presolve removed. Both maps are filled for the original
  // space alone and when the query asked for them; otherwise they stay null.
  const int *crush = nullptr; // original -> solved (original space)
  const int *inverse = nullptr;
};

// Common start of the queries. need_search demands the search record and the MIP object, need_maps
// the index maps between the two spaces. A query that passes false for either must not touch what
// that flag guards. On success space and its data are not null.
int seen_of(Environment *env, void *cbdata, bool need_search, bool need_maps, Seen *s) {
  s->data = mip_callback_record(cbdata);
  if (!s->data) return VRNERR_NOT_MIP;
  // Some callbacks carry no search record of their own; the holder's is taken in its place when
  // there is one.
  s->rec = s->data->search ? s->data->search : (s->data->holder ? s->data->holder->search : nullptr);
  if (need_search && (!s->rec || !s->data->mip)) return VRNERR_NOT_MIP;
  s->original = original_space(env, s->data);
  s->space = s->original ? s->data->original : s->data->problem;
  if (s->original) {
    if (!lp_is_valid(s->space) || !lp_has_presolve_data(s->space)) return VRNERR_CALLBACK;
    // The maps are looked up in the original space alone. In the solved space the indices agree
    // already, and callers use j unchanged.
    if (need_maps && brn_callback_index_maps(env, s->data, &s->crush, &s->inverse)) return VRNERR_CALLBACK;
  }
  if (!s->space || !s->space->data) return VRNERR_NOT_MIP;
  return 0;
}

int space_columns(const Seen &s) { return s.space->data->ncols; }

// The sense of the user's problem: node objectives (minimisation form inside
// the search) reach the callback in it.
double sense_of(const Seen &s) {
  // The user's problem decides even when the callback looks at the presolved one. For a
  // maximisation the factor is -1, so an internal objective of -12 is shown as 12.
  const vrnlp *user = s.data->original ? s.data->original : s.data->problem;
  return user->data->objsen < 0 ? -1.0 : 1.0;
}

// Values of the solved problem's columns (solved[k] for the range of the
// solved space) shown in the space seen: an original column takes the value of
// its solved column, a removed one `removed(j)`.
template <typename T, typename Removed>
void map_values(const Seen &s, const T *solved, T *out, int begin, int end, Removed removed, WorkCounter *counter) {
  // Needs the crush map, so the space must be the original one. solved must hold every solved
  // column and not just a range, because neighbouring original columns may map anywhere; out is
  // filled from its start, with column begin at out[0].
  for (int j = begin; j <= end; ++j) {
    const int k = s.crush[j];
    out[j - begin] = k >= 0 ? solved[k] : removed(j);
  }
  clk_charge(counter, 4 * static_cast<uint64_t>(end - begin + 1));
}

}  // namespace

// --- node lookup ---------------------------------------------------------------------------

namespace {

// The node of a node index: in the node callback the listed nodes, then the
// in-memory queue (3504 for an index naming a node on disk, 1200 beyond all);
// elsewhere only index 0, the node being processed (1003 for others).  *node
// null with 0 when no node exists at all.
int resolve_node(const Seen &s, int wherefrom, int64_t index, MipNode **node) {
  *node = nullptr;
  MipSearchRecord *rec = s.rec;
  if (wherefrom != 103) {
    if (index != 0) return VRNERR_BAD_ARGUMENT;
    *node = rec ? rec->current_node : nullptr;
    return 0;
  }
  const NodeStore *store = s.data->mip ? s.data->mip->node_store : nullptr;
  const int64_t listed = rec ? rec->listed_count : 0;
  // The node indices run through three blocks. With 3 listed nodes, 5 queued and 2 in files,
  // indices 0 to 2 are listed, 3 to 7 lie in the queue, 8 and 9 are reported as on disk, and 10 is
  // out of range.
  const int64_t queued = store && store->queue ? store->queue->count : 0;
  const int64_t files = store ? store->nodes_in_files : 0;
  // An empty tree is not an error for index 0: the node stays null with status 0, and node_item
  // decides which items still have an answer.
  if (index == 0 && listed + queued + files == 0) return 0;
  if (index < 0 || index >= listed + queued + files) return VRNERR_INDEX_RANGE;
  if (index < listed) {
    *node = rec->listed_nodes[index];
    return 0;
  }
  // Nodes in files are counted, so that the index range is complete, but they are not loaded for a
  // query.
  if (index >= listed + queued) return VRNERR_NODE_ON_DISK;
  *node = brn_callback_queue_node(s.data->mip, index - listed);
  return *node ? 0 : VRNERR_BAD_ARGUMENT;
}

// Writes one item of a node to result, whose type the item decides: int, 64-bit integer, double,
// char or pointer. The caller must supply storage of that type, as nothing here can check it.
int node_item(Environment *env, const Seen &s, int wherefrom, const MipNode *node, int which, void *result) {
  // The int items fail with an overflow status when the value does not fit; the 64-bit twins of
  // the depth and sequence number, 222 and 220, have no such limit.
  auto put_i = [&](int64_t v) -> int { return util_narrow_to_int(v, static_cast<int *>(result)); };
  auto put_l = [&](int64_t v) {
    *static_cast<int64_t *>(result) = v;
    return 0;
  };
  auto put_d = [&](double v) {
    *static_cast<double *>(result) = v;
    return 0;
  };
  // This item belongs to the callback and not to a node, so it is answered before the test for a
  // null node.
  if (which == 143) {
    if (wherefrom != 115 && wherefrom != 116) return VRNERR_BAD_ARGUMENT;
    return put_i(s.data->lazy_source);
  }
  // A null node stands for a search without one: depth, sequence number and node number are
  // answered with 0, and the other items have no value to give.
  if (!node) {
    switch (which) {
      case 204: case 209: return put_i(0);
      case 220: case 222: return put_l(0);
      case 211: return put_i(0);
      case 221: return put_l(0);
      default: return VRNERR_INDEX_RANGE;
    }
  }
  // In the node callback the node may be any open one, so its stored infeasibility is read.
  // Elsewhere the node is the one being processed, and the figures come from the callback data.
  const bool in_node_cb = wherefrom == 103;
  const double sense = sense_of(s);
  const SosSetStore *sos = s.data->problem->data->sos;
  switch (which) {
    case 201: return put_d(in_node_cb ? std::max(node->infeasibility_sum, 0.0) : s.data->infeasibility_sum);
    case 202: return put_i(in_node_cb ? node->infeasibility_count : s.data->infeasibility_count);
    // The estimate is stored as an amount over the parent's objective, so the two are added before
    // the sense is applied. For a maximisation with parent objective -20 and estimate 3 the user
    // sees 17.
    case 203: return put_d(sense * (node->parent_objective + node->estimate));
    case 204: return put_i(node->depth);
    case 205: return put_d(sense * node->parent_objective);
    case 206: {
      // Column branches ('D', 'U') are shown as '0' and set branches ('L', 'R') by the type of
      // their SOS set; 'A' is kept. A node of some other kind, such as one with a user's general
      // branch, shows 'X'.
      char t = 'X';
      if (node->kind == 'A') t = 'A';
      else if (node->kind == 'D' || node->kind == 'U') t = '0';
      else if (node->kind == 'L' || node->kind == 'R') {
        if (node->branch_position < 0 || !sos || node->branch_position >= sos->count) return 0;
        t = sos->types[node->branch_position];
      }
      *static_cast<char *>(result) = t;
      return 0;
    }
    case 207: {
      // -1 answers for a node that was not made by a column branch. In the original space the
      // stored column is a solved one and is mapped back before it is shown.
      int64_t j = (node->kind == 'D' || node->kind == 'U') ? node->branch_column : -1;
      if (j >= 0 && s.original) j = s.inverse ? s.inverse[j] : -1;
      return put_i(j);
    }
    case 208: {
      int64_t k = (node->kind == 'L' || node->kind == 'R') ? node->branch_position : -1;
      if (k >= 0 && s.original) {
        k = brn_callback_sos_to_original(env, s.data, static_cast<int>(k));
        if (k < 0) return VRNERR_CALLBACK;
      }
      return put_i(k);
    }
    case 209: return put_i(node->seqnum);
    case 210:
      *static_cast<void **>(result) =
          node->node_data ? reinterpret_cast<void *>(node->node_data->user_handle) : nullptr;
      return 0;
    case 220: return put_l(node->seqnum);
    case 222: return put_l(node->depth);
    case 211: case 221: return VRNERR_BAD_ARGUMENT;
    default: return VRNERR_BAD_ARGUMENT;
  }
}

}  // namespace

int brn_cb_node_info(Environment *env, void *cbdata, int wherefrom, int64_t nodeindex, int which, void *result) {
  if (!is_search_wherefrom(wherefrom) || wherefrom == 112) return VRNERR_BAD_ARGUMENT;
  Seen s;
  int st = seen_of(env, cbdata, true, true, &s);
  if (st) return st;
  if (!result) return VRNERR_NULL_POINTER;
  MipNode *node = nullptr;
  // The node number items answer an index naming no node with the index itself.
  if (which == 211 || which == 221) {
    st = resolve_node(s, wherefrom, nodeindex, &node);
    if (node) return VRNERR_BAD_ARGUMENT;
    if (which == 211) return util_narrow_to_int(nodeindex, static_cast<int *>(result));
    *static_cast<int64_t *>(result) = nodeindex;
    return 0;
  }
  if ((st = resolve_node(s, wherefrom, nodeindex, &node))) return st;
  return node_item(env, s, wherefrom, node, which, result);
}

// Finds a node by sequence number where brn_cb_node_info takes a position. The nodes are not
// indexed by that number, so in the node callback the search walks all positions.
int brn_cb_seq_info(Environment *env, void *cbdata, int wherefrom, int64_t seqnum, int which, void *result) {
  if (!is_search_wherefrom(wherefrom) || wherefrom == 112) return VRNERR_BAD_ARGUMENT;
  Seen s;
  int st = seen_of(env, cbdata, true, true, &s);
  if (st) return st;
  if (!result) return VRNERR_NULL_POINTER;
  if (wherefrom != 103) {
    // Outside the node callback only the node being processed is known.
    MipNode *node = s.rec->current_node;
    if (node && node->seqnum == seqnum) return node_item(env, s, wherefrom, node, which, result);
    // Without a node, sequence number 0 is treated like index 0 of an empty tree; other numbers
    // are out of range.
    if (!node && seqnum == 0) return node_item(env, s, wherefrom, nullptr, which, result);
    return VRNERR_INDEX_RANGE;
  }
  const NodeStore *store = s.data->mip->node_store;
  const int64_t total = s.rec->listed_count + (store && store->queue ? store->queue->count : 0) +
                        (store ? store->nodes_in_files : 0);
  // Tested before the loop, which would run zero times for an empty tree and report the number as
  // unknown.
  if (total == 0 && seqnum == 0) return node_item(env, s, wherefrom, nullptr, which, result);
  WorkCounter *counter = env_counter(env);
  for (int64_t i = 0; i < total; ++i) {
    MipNode *node = nullptr;
    // Positions in files come last. When the number was not found among the listed and queued
    // nodes and files exist, the first such position returns the on-disk status, which tells the
    // caller that the node may still be there.
    if ((st = resolve_node(s, wherefrom, i, &node))) return st;
    clk_charge(counter, 1);
    if (node && node->seqnum == seqnum) return node_item(env, s, wherefrom, node, which, result);
  }
  return VRNERR_INDEX_RANGE;
}

// --- the node LP and the problem ------------------------------------------------------------

int brn_cb_node_lp(Environment *env, void *cbdata, int wherefrom, vrnlp **nodelp) {
  if (!is_search_wherefrom(wherefrom) || wherefrom == 103 || wherefrom == 112) return VRNERR_BAD_ARGUMENT;
  MipCallbackData *data = mip_callback_record(cbdata);
  if (!data || !data->node_lp) return VRNERR_NOT_MIP;
  // What the caller receives is the search's own node LP and not a copy, so changes made to it are
  // seen by the search.
  if (!nodelp) return VRNERR_NULL_POINTER;
  (void)env;
  *nodelp = data->node_lp;
  return 0;
}

int brn_cb_lp(Environment *env, void *cbdata, int wherefrom, const vrnlp **lp) {
  if (!is_search_wherefrom(wherefrom)) return VRNERR_BAD_ARGUMENT;
  MipCallbackData *data = mip_callback_record(cbdata);
  if (!data) return VRNERR_NOT_MIP;
  if (!lp) return VRNERR_NULL_POINTER;
  // With the parameter set, the callback gets the problem the search works on, in solved indices.
  // Otherwise it gets the user's problem, which must still be valid.
  if (env->mip_params->mipcbredlp != 0) {
    *lp = data->problem;
    return 0;
  }
  if (!data->original || !lp_is_valid(data->original)) return VRNERR_CALLBACK;
  *lp = data->original;
  return 0;
}

int brn_cb_node_objval(Environment *env, void *cbdata, int wherefrom, double *objval) {
  if (!is_search_wherefrom(wherefrom) || wherefrom == 103 || wherefrom == 112) return VRNERR_BAD_ARGUMENT;
  MipCallbackData *data = mip_callback_record(cbdata);
  if (!data || !data->node_lp) return VRNERR_NOT_MIP;
  if (!objval) return VRNERR_NULL_POINTER;
  int stat = 0;
  const int st = lp_get_solution(env, data->node_lp, &stat, objval, nullptr, nullptr, nullptr, nullptr);
  // The LP's objective is in the search's form and is converted for the user after a successful
  // read alone.
  if (st == 0) *objval = brn_node_objective_for_user(data, *objval);
  return st;
}

int brn_cb_node_stat(Environment *env, void *cbdata, int wherefrom, int *nodestat) {
  if (!in_cut_group(wherefrom)) return VRNERR_BAD_ARGUMENT;
  MipCallbackData *data = mip_callback_record(cbdata);
  if (!data || !data->node_lp) return VRNERR_NOT_MIP;
  if (!nodestat) return VRNERR_NULL_POINTER;
  int method = 0, type = 0;
  const int st = lp_get_solninfo(env, data->node_lp, &method, &type, nullptr, nullptr);
  *nodestat = data->node_lp->solnstat == VRN_STAT_UNBOUNDED && (method == 1 || method == 2) ? 2 : 1;
  return st;
}

// --- node integer feasibility -----------------------------------------------------------------

int brn_cb_node_intfeas(Environment *env, void *cbdata, int wherefrom, int *feas, int begin, int end) {
  if (!is_search_wherefrom(wherefrom) || wherefrom == 112) return VRNERR_BAD_ARGUMENT;
  Seen s;
  int st = seen_of(env, cbdata, true, true, &s);
  if (st) return st;
  // The solution is read into the search record's work vector, so an earlier content of lp_x is
  // lost.
  if (!s.data->node_lp || !s.rec->lp_x) return VRNERR_NOT_MIP;
  if (!feas) return VRNERR_NULL_POINTER;
  if (!util_check_begin_end(env, "VRNgetcallbacknodeintfeas", begin, end, 0, space_columns(s)))
    return VRNERR_INDEX_RANGE;
  vrnlp *node_lp = s.data->node_lp;
  double *x = s.rec->lp_x;
  int stat = 0;
  if ((st = lp_get_solution(env, node_lp, &stat, nullptr, x, nullptr, nullptr, nullptr))) return st;
  const double e = s.rec->integrality_tolerance;
  WorkCounter *counter = env_counter(env);
  const ProblemData *d = s.space->data;
  // Scaling concerns the solved space alone: there x comes from the node LP in its scaled units,
  // and the problem's bounds must be divided by the factor before they are compared with it.
  const bool scaled = !s.original && node_lp->data->colscale_applied;
  double *ox = nullptr;
  if (s.original) {
    ox = mem_alloc_n<double>(env, std::max(d->ncols, 1));
    if (!ox) return VRNERR_NO_MEMORY;
    if ((st = post_uncrush_x_mip(env, s.space, ox, x, d->ncols))) {
      mem_free(env->allocator, &ox);
      return st;
    }
  }
  const char *types = d->ctype;
  for (int j = begin; j <= end; ++j) {
    int r = 0;
    // A column that presolve removed has no value in the node LP. It gets a status of its own, and
    // its mapped value is not tested.
    if (s.original && s.crush[j] < 0) {
      r = VRN_IMPLIED_INTEGER_FEASIBLE;
    } else if (types && types[j] != 'C') {
      const double v = s.original ? ox[j] : x[j];
      // Adding e before rounding down accepts values just below an integer. With e = 1e-5,
      // 2.999995 rounds to 3 and the difference is negative, so it passes; 3.000004 passes with
      // 4e-6; 2.4 leaves 0.4 and is infeasible.
      if (v - std::floor(v + e) > e) {
        r = VRN_INTEGER_INFEASIBLE;
        if (s.original || scaled) {
          // A fixed column at an integral value counts as feasible.
          const double sc = scaled ? node_lp->data->colscale_applied[j] : 1.0;
          // The scaling factor is 1 in the original space, whose bounds are already in the units
          // of ox. A column with both bounds at 3 is fixed and integral, so a deviation of its LP
          // value does not count against it.
          const double lo = d->lb[j] / sc, up = d->ub[j] / sc;
          if (up - lo < 1e-10 && lo - std::floor(lo + e) < e) r = VRN_INTEGER_FEASIBLE;
        }
      }
    }
    feas[j - begin] = r;
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(end - begin + 1));
  mem_free(env->allocator, &ox);
  return 0;
}

// --- bounds ---------------------------------------------------------------------------------

namespace {

// Serves the four bound queries: lower chooses the side, node chooses between the current node's
// bounds and the global ones. name is used for the message of the range check.
int bounds_query(Environment *env, void *cbdata, int wherefrom, double *out, int begin, int end, bool lower,
                 bool node, const char *name) {
  if (!is_search_wherefrom(wherefrom) || (node && wherefrom == 112)) return VRNERR_BAD_ARGUMENT;
  Seen s;
  int st = seen_of(env, cbdata, true, true, &s);
  if (st) return st;
  if (node && !s.data->node_lp) return VRNERR_NOT_MIP;
  if (!out) return VRNERR_NULL_POINTER;
  if (!util_check_begin_end(env, name, begin, end, 0, space_columns(s))) return VRNERR_INDEX_RANGE;
  MipObject *mip = s.data->mip;
  WorkCounter *counter = env_counter(env);
  const int n = s.data->problem->data->ncols;
  // The solved problem's values of the range asked (all of them in the original space).
  const int first = s.original ? 0 : begin, last = s.original ? n - 1 : end;
  // In the solved space the caller's array is filled directly and just over the range asked. In
  // the original space a full vector is needed first, since the crush map may point to any solved
  // column.
  double *solved = s.original ? mem_alloc_n<double>(env, std::max(n, 1)) : out;
  if (!solved) return VRNERR_NO_MEMORY;
  // With no solved columns left there is nothing to read, but the original columns must still be
  // answered below from their own bounds.
  if (n > 0 || !s.original) {
    if (node) {
      // The sequence number identifies the node whose bounds are wanted; -1 stands for no current
      // node.
      const int64_t key = s.rec->current_node ? s.rec->current_node->seqnum : -1;
      st = mip_get_node_bounds(env, mip, s.data->node_lp, s.rec, s.data->ctype, key, lower ? solved : nullptr,
                               lower ? nullptr : solved, nullptr, first, last, nullptr);
    } else {
      const double *g = lower ? mip->lower_bounds : mip->upper_bounds;
      // The MIP object's arrays hold the global bounds of the search; without them the bounds of
      // the solved problem are used. The result is written from solved[0], whatever first is.
      for (int j = first; j <= last; ++j) solved[j - first] = g ? g[j] : (lower ? s.data->problem->data->lb[j]
                                                                                 : s.data->problem->data->ub[j]);
      clk_charge(counter, 2 * static_cast<uint64_t>(last - first + 1));
    }
  }
  if (!st && s.original) {
    // A column presolve removed keeps the original problem's own bound.
    const ProblemData *od = s.space->data;
    map_values(s, solved, out, begin, end,
               [&](int j) {
                 // Finite bounds are divided by the column's factor: 6 with factor 2 is shown as
                 // 3. Values at or beyond 1e20 in size stand for no bound and are passed on
                 // undivided, so they remain recognisable as infinite.
                 const double sc = od->colscale_applied ? od->colscale_applied[j] : 1.0;
                 const double v = lower ? od->lb[j] : od->ub[j];
                 return (lower ? v > -1e20 : v < 1e20) ? v / sc : v;
               },
               counter);
  }
  // In the solved space solved is the caller's own array and must not be freed.
  if (s.original) mem_free(env->allocator, &solved);
  return st;
}

}  // namespace

int brn_cb_node_lb(Environment *env, void *cbdata, int wherefrom, double *lb, int begin, int end) {
  return bounds_query(env, cbdata, wherefrom, lb, begin, end, true, true, "VRNgetcallbacknodelb");
}
int brn_cb_node_ub(Environment *env, void *cbdata, int wherefrom, double *ub, int begin, int end) {
  return bounds_query(env, cbdata, wherefrom, ub, begin, end, false, true, "VRNgetcallbacknodeub");
}
int brn_cb_global_lb(Environment *env, void *cbdata, int wherefrom, double *lb, int begin, int end) {
  return bounds_query(env, cbdata, wherefrom, lb, begin, end, true, false, "VRNgetcallbackgloballb");
}
int brn_cb_global_ub(Environment *env, void *cbdata, int wherefrom, double *ub, int begin, int end) {
  return bounds_query(env, cbdata, wherefrom, ub, begin, end, false, false, "VRNgetcallbackglobalub");
}

// --- column data ----------------------------------------------------------------------------

int brn_cb_ctype(Environment *env, void *cbdata, int wherefrom, char *xctype, int begin, int end) {
  if (!is_search_wherefrom(wherefrom)) return VRNERR_BAD_ARGUMENT;
  Seen s;
  // Types come from the problem data, so neither the search record nor the maps are asked for, and
  // the query works without a running search record.
  int st = seen_of(env, cbdata, false, false, &s);
  if (st) return st;
  if (!xctype) return VRNERR_NULL_POINTER;
  if (!util_check_begin_end(env, "VRNgetcallbackctype", begin, end, 0, space_columns(s))) return VRNERR_INDEX_RANGE;
  return mip_get_ctypes(env, s.space, xctype, begin, end);
}

int brn_cb_order(Environment *env, void *cbdata, int wherefrom, int *priority, int *direction, int begin,
                 int end) {
  if (!is_search_wherefrom(wherefrom)) return VRNERR_BAD_ARGUMENT;
  Seen s;
  int st = seen_of(env, cbdata, true, true, &s);
  if (st) return st;
  if (!util_check_begin_end(env, "VRNgetcallbackorder", begin, end, 0, space_columns(s))) return VRNERR_INDEX_RANGE;
  const MipObject *mip = s.data->mip;
  WorkCounter *counter = env_counter(env);
  for (int j = begin; j <= end; ++j) {
    // A removed column has no place in the solved problem's arrays. Its k is negative, and both
    // outputs then show the defaults.
    const int k = s.original ? s.crush[j] : j;
    if (priority) priority[j - begin] = k >= 0 && mip->column_priority ? mip->column_priority[k] : 0;
    if (direction) {
      int dir = k >= 0 && mip->column_direction ? mip->column_direction[k] : 0;
      // Folds the stored direction to the public values: 1 is kept, 0 stays 0, and other values
      // become -1.
      direction[j - begin] = dir == 0 ? 0 : (dir == 1 ? 1 : -1);
    }
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(end - begin + 1));
  return 0;
}

int brn_cb_pseudocosts(Environment *env, void *cbdata, int wherefrom, double *uppc, double *downpc, int begin,
                       int end) {
  if (!is_search_wherefrom(wherefrom)) return VRNERR_BAD_ARGUMENT;
  Seen s;
  int st = seen_of(env, cbdata, true, true, &s);
  if (st) return st;
  if (!util_check_begin_end(env, "VRNgetcallbackpseudocosts", begin, end, 0, space_columns(s)))
    return VRNERR_INDEX_RANGE;
  PseudocostTable *table = s.data->mip->pseudocosts;
  for (int j = begin; j <= end; ++j) {
    const int k = s.original ? s.crush[j] : j;
    const bool known = table && k >= 0;
    // The estimates are for a change of one whole unit, up with +1.0 and down with -1.0, so the
    // values are costs per unit. A removed column or a missing table gives 0.
    if (uppc) uppc[j - begin] = known ? brn_pseudocost_estimate(env, table, k, 1.0) : 0.0;
    if (downpc) downpc[j - begin] = known ? brn_pseudocost_estimate(env, table, k, -1.0) : 0.0;
  }
  return 0;
}

int brn_cb_incumbent(Environment *env, void *cbdata, int wherefrom, double *x, int begin, int end) {
  int st = env_check(env, nullptr);
  // The check fails inside an info callback, where reading the incumbent is nevertheless allowed;
  // that one status is cleared and the others are returned.
  if (st == VRNERR_IN_INFOCALLBACK) st = 0;
  if (st) return st;
  if (!is_search_wherefrom(wherefrom)) return VRNERR_BAD_ARGUMENT;
  Seen s;
  if ((st = seen_of(env, cbdata, false, false, &s))) return st;
  if (!s.data->mip) return VRNERR_NOT_MIP;
  if (!x) return VRNERR_NULL_POINTER;
  if (!util_check_begin_end(env, "VRNgetcallbackincumbent", begin, end, 0, space_columns(s)))
    return VRNERR_INDEX_RANGE;
  IncumbentHolder *h = s.data->mip->incumbent;
  if (!h || !mip_incumbent_exists(h, nullptr)) return VRNERR_NO_SOLN;
  if (!s.original) return mip_read_incumbent_x_range(env, h, x, begin, end);
  const int n = s.data->problem->data->ncols, on = space_columns(s);
  double *solved = mem_alloc_n<double>(env, std::max(n, 1));
  double *ox = mem_alloc_n<double>(env, std::max(on, 1));
  st = solved && ox ? 0 : VRNERR_NO_MEMORY;
  // The steps are chained through st, so a failure skips the rest and still reaches the frees. The
  // whole solution is read even for a short range, because mapping back works on complete vectors.
  if (!st) st = mip_read_incumbent_x(env, h, solved);
  if (!st) st = post_uncrush_x_mip(env, s.space, ox, solved, on);
  if (!st) std::copy(ox + begin, ox + end + 1, x);
  mem_free(env->allocator, &solved);
  mem_free(env->allocator, &ox);
  return st;
}

// --- SOS and indicator items ----------------------------------------------------------------

int brn_cb_sos_info(Environment *env, void *cbdata, int wherefrom, int sosindex, int member, int which,
                    void *result) {
  if (!is_search_wherefrom(wherefrom) || wherefrom == 103 || wherefrom == 112) return VRNERR_BAD_ARGUMENT;
  Seen s;
  int st = seen_of(env, cbdata, true, false, &s);
  if (st) return st;
  if (!result) return VRNERR_NULL_POINTER;
  const SosSetStore *sos = s.space->data->sos;
  const int count = sos ? sos->count : 0;
  // Answered before the index is checked, so the number of sets can be asked for without a
  // meaningful sosindex, also when there are none.
  if (which == VRN_CALLBACK_INFO_SOS_NUM) {
    *static_cast<int *>(result) = count;
    return 0;
  }
  if (which != 240 && which != 241 && which != 242 && which != 244 && which != 246) return VRNERR_BAD_ARGUMENT;
  if (sosindex < 0 || sosindex >= count) return VRNERR_INDEX_RANGE;
  // The begins array has one entry more than there are sets. With begins 0, 3, 7 set 1 starts at 3
  // and has 4 members, and member must lie in 0 to 3.
  const int64_t first = sos->begins[sosindex], size = sos->begins[sosindex + 1] - first;
  switch (which) {
    case 240: *static_cast<char *>(result) = sos->types[sosindex]; return 0;
    case 241: *static_cast<int *>(result) = static_cast<int>(size); return 0;
    case 244:
    case 246:
      if (member < 0 || member >= size) return VRNERR_INDEX_RANGE;
      if (which == 244) *static_cast<int *>(result) = sos->members[first + member];
      else *static_cast<double *>(result) = sos->weights[first + member];
      return 0;
    default: break;
  }
  // 242: the set at the node LP's solution.
  vrnlp *node_lp = s.data->node_lp;
  // The item judges the set at the node LP's solution, so an LP that has none cannot answer it.
  if (!node_lp || !lp_has_solution(node_lp)) return VRNERR_NO_SOLN;
  int stat = 0;
  if ((st = lp_get_solution(env, node_lp, &stat, nullptr, s.rec->lp_x, nullptr, nullptr, nullptr))) return st;
  int set = sosindex;
  if (s.original) set = brn_callback_sos_to_original(env, s.data, sosindex);
  if (set < 0) {
    *static_cast<int *>(result) = 1;   // a set presolve removed holds
    return 0;
  }
  double infeasibility = 0;
  const int violated = brn_sos_set_infeasibility(s.data->problem, s.data->problem->data->sos, set, s.rec->lp_x, 1,
                                                 &infeasibility, s.rec->integrality_tolerance, env_counter(env));
  *static_cast<int *>(result) = violated == 0 ? 1 : 0;
  return 0;
}

// A positive activation means the condition binds at 1, a negative one that it binds at 0. With
// epint 1e-5 a value of 0.999995 activates the first kind and 0.000004 the second; 0.5 activates
// neither. Activation 0 makes the result false.
bool brn_indicator_is_active(double v, double activation, double epint) {
  if (activation > 0) return std::fabs(v - 1.0) <= epint;
  if (activation < 0) return std::fabs(v) <= epint;
  return false;
}

int brn_cb_indicator_info(Environment *env, void *cbdata, int wherefrom, int iindex, int which, void *result) {
  if (!is_search_wherefrom(wherefrom) || wherefrom == 103 || wherefrom == 112) return VRNERR_BAD_ARGUMENT;
  Seen s;
  int st = seen_of(env, cbdata, true, true, &s);
  if (st) return st;
  if (!result) return VRNERR_NULL_POINTER;
  // Indicators are counted and read in the solved problem whichever space the callback sees, so
  // iindex is a solved index. The column numbers handed out are converted by to_space.
  vrnlp *lp = s.data->problem;
  const int count = mip_num_indicators(env, lp);
  if (which == VRN_CALLBACK_INFO_IC_NUM) {
    *static_cast<int *>(result) = count;
    return 0;
  }
  if (which < 261 || which > 266) return VRNERR_BAD_ARGUMENT;
  if (iindex < 0 || iindex >= count) return VRNERR_INDEX_RANGE;
  int indvar = -1, complemented = 0, nz = 0, surplus = 0, kind = 0;
  double rhs = 0;
  char sense = 'L';
  if ((st = gc_get_indicator(env, lp, &indvar, &complemented, &nz, &rhs, &sense, nullptr, nullptr, 0, &surplus, &kind,
                             iindex)))
    return st;
  // The first read offers no room, and the surplus then tells how much was lacking: -4 means four
  // entries. The second read gets exactly that space, or one entry when none is lacking.
  const int length = std::max(-surplus, 1);
  int *ind = mem_alloc_n<int>(env, length);
  double *val = mem_alloc_n<double>(env, length);
  st = ind && val ? 0 : VRNERR_NO_MEMORY;
  if (!st)
    st = gc_get_indicator(env, lp, &indvar, &complemented, &nz, &rhs, &sense, ind, val, length, &surplus, &kind,
                          iindex);
  auto to_space = [&](int j) { return j >= 0 && s.original ? (s.inverse ? s.inverse[j] : -1) : j; };
  if (!st) {
    switch (which) {
      case 261: *static_cast<int *>(result) = to_space(indvar); break;
      // A linear row of one entry can be named by its column, as a bound on it; a longer or an
      // empty row gives -1.
      case 262: *static_cast<int *>(result) = nz == 1 ? to_space(ind[0]) : -1; break;
      case 263: *static_cast<char *>(result) = sense; break;
      case 264: *static_cast<int *>(result) = complemented ? 1 : 0; break;
      case 265: *static_cast<double *>(result) = rhs; break;
      default: {
        // 266: violated only when active at the node solution.
        int feasible = 1;
        vrnlp *node_lp = s.data->node_lp;
        int stat = 0;
        if (!node_lp || !lp_has_solution(node_lp)) {
          st = VRNERR_NO_SOLN;
          break;
        }
        if ((st = lp_get_solution(env, node_lp, &stat, nullptr, s.rec->lp_x, nullptr, nullptr, nullptr))) break;
        // x belongs to the solved problem, so indvar and ind are used here without to_space;
        // mapped indices would read the wrong values.
        const double *x = s.rec->lp_x;
        const double t = env->lp_params->eprhs;
        const double e = s.rec->integrality_tolerance;
        // A complemented indicator binds when its binary is 0, hence the negative activation. An
        // inactive one leaves feasible at 1 whatever its row says.
        if (indvar >= 0 && brn_indicator_is_active(x[indvar], complemented ? -1.0 : 1.0, e)) {
          double a = 0;
          for (int q = 0; q < nz; ++q) a += val[q] * x[ind[q]];
          // An equality is tested by both lines. For 2x <= 5 at x = 3 the activity 6 exceeds 5
          // plus the tolerance, and the indicator counts as violated.
          if ((sense == 'L' || sense == 'E') && a > rhs + t) feasible = 0;
          if ((sense == 'G' || sense == 'E') && a < rhs - t) feasible = 0;
        }
        *static_cast<int *>(result) = feasible;
      }
    }
  }
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}

// --- branches ---------------------------------------------------------------------------------

int brn_add_branch_bounds(Environment *env, MipCallbackData *data, int count, const int *indices, const char *kinds,
                          const double *bounds, BoundChangeList *list, CutSet *constraints) {
  if (count <= 0) return 0;
  const bool original = original_space(env, data);
  vrnlp *space = original ? data->original : data->problem;
  const int n = space->data->ncols;
  const int *crush = nullptr;
  if (original && brn_callback_index_maps(env, data, &crush, nullptr)) return VRNERR_CALLBACK;
  // Room for all bounds is made first, because the loop writes to the list's arrays at list->count
  // without a further size check. Bounds that turn into constraints leave some of it unused.
  int st = mip_bdchg_reserve(env, list, mip_bdchg_count(list) + count);
  if (st) return st;
  const char *types = space->data->ctype;
  for (int q = 0; q < count; ++q) {
    const int j = indices[q];
    // The index is checked before its column type is read.
    if (j < 0 || j >= n) return VRNERR_INDEX_RANGE;
    char k = kinds[q];
    if (k != 'L' && k != 'U' && k != 'B') return VRNERR_BAD_BOUND_SENSE;
    double v = bounds[q];
    const char t = types ? types[j] : 'C';
    if (t == 'B') {
      // Binary bounds are rounded inward: a lower bound of 0.3 becomes 1. A lower bound of 1.2
      // rounds to 2, which no binary reaches; the column is then fixed at 0.5, a value no integer
      // solution has, so the child is infeasible. The upper side does the same below 0.
      if (k == 'L') {
        v = std::ceil(v);
        if (v > 1) {
          k = 'B';
          v = 0.5;
        }
      } else if (k == 'U') {
        v = std::floor(v);
        if (v < 0) {
          k = 'B';
          v = 0.5;
        }
      }
    } else if (t == 'I') {
      // Other integer columns are rounded the same way: lower 2.3 becomes 3 and upper 2.7 becomes
      // 2, which loses no integer point. A fixing 'B' is taken as given.
      if (k == 'L') v = std::ceil(v);
      else if (k == 'U') v = std::floor(v);
    }
    if (original) {
      const int mapped = crush[j];
      if (mapped < 0) {
        // A column presolve removed: the bound becomes a one-column constraint.
        const double one = k == 'L' ? -1.0 : 1.0;
        // A lower bound of 2 is written as -x <= -2, an upper bound of 2 as x <= 2, and a fixing
        // as x = 2.
        const double rhs = k == 'L' ? -v : v;
        // j is passed unmapped, because brn_add_callback_row expects indices of the space seen and
        // does the mapping itself.
        st = brn_add_callback_row(env, data, 1, k == 'B' ? 'E' : 'L', &j, &one, rhs, CALLBACK_CUT_LOCAL, nullptr, 0,
                                  constraints);
        if (st) return st;
        continue;
      }
      list->column[list->count] = mapped;
    } else {
      list->column[list->count] = j;
    }
    list->sense[list->count] = k;
    list->value[list->count] = v;
    ++list->count;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(count));
  return 0;
}

namespace {

// The columns of a branch's bounds and rows lie in the space seen (1200 for a
// bound, -1201 printed for a row), the bound kinds are 'L', 'U' or 'B' (1622),
// the row senses 'E', 'G' or 'L' in either case (-1215 printed) and the row
// starts within the nonzeros (1003).
int check_branch_input(Environment *env, MipCallbackData *data, int varcnt, const int *varind, const char *varlu,
                       int rcnt, int64_t nzcnt, const char *sense, const int64_t *rmatbeg, const int *rmatind) {
  const bool original = original_space(env, data);
  vrnlp *space = original ? data->original : data->problem;
  if (!lp_is_valid(space)) return VRNERR_CALLBACK;
  const int n = space->data->ncols;
  for (int q = 0; q < varcnt; ++q) {
    if (varind[q] < 0 || varind[q] >= n) return VRNERR_INDEX_RANGE;
    if (varlu[q] != 'L' && varlu[q] != 'U' && varlu[q] != 'B') return VRNERR_BAD_BOUND_SENSE;
  }
  for (int i = 0; i < rcnt; ++i) {
    // A row ends where the next one starts, and the last one at nzcnt. With starts 0 and 2 and 5
    // nonzeros the rows take entries 0 to 1 and 2 to 4. The test keeps the index loop below inside
    // rmatind.
    const int64_t from = rmatbeg[i], to = i + 1 < rcnt ? rmatbeg[i + 1] : nzcnt;
    if (from < 0 || to < from || to > nzcnt) return VRNERR_BAD_ARGUMENT;
    const char c = upper_sense(static_cast<unsigned char>(sense[i]));
    if (c != 'E' && c != 'G' && c != 'L') {
      msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_BAD_SENSE), 1);
      return -VRNERR_BAD_SENSE;
    }
    for (int64_t q = from; q < to; ++q)
      if (rmatind[q] < 0 || rmatind[q] >= n) {
        msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_COL_INDEX_RANGE), rmatind[q]);
        return -VRNERR_COL_INDEX_RANGE;
      }
  }
  clk_charge(env_counter(env),
             static_cast<uint64_t>(std::max(varcnt, 0)) + static_cast<uint64_t>(std::max<int64_t>(nzcnt, 0)));
  return 0;
}

}  // namespace

// Adds one child to the branch a callback makes: checks the input, takes a slot in user_branches,
// then fills in its bounds and its rows. The child carries the user's estimate and handle, and its
// sequence number is returned through seqnum.
int brn_callback_branch_general(Environment *env, void *cbdata, int, int varcnt, const int *varind,
                                const char *varlu, const double *varbd, int rcnt, int64_t nzcnt, const double *rhs,
                                const char *sense, const int64_t *rmatbeg, const int *rmatind, const double *rmatval,
                                double nodeest, void *userhandle, int64_t *seqnum) {
  // Set before the first test, so a refused call leaves -1 and not an old number.
  if (seqnum) *seqnum = -1;
  MipCallbackData *data = search_data(cbdata);
  MipSearchRecord *rec = data ? data->search : nullptr;
  if (!rec) return VRNERR_NOT_MIP;
  if (varcnt > 0 && (!varind || !varlu || !varbd)) return VRNERR_NULL_POINTER;
  if (rcnt > 0 && (!rhs || !sense || !rmatbeg || !rmatind || !rmatval)) return VRNERR_NULL_POINTER;
  // A node takes at most two user branches.
  if (rec->user_branch_count >= 2) return VRNERR_CALLBACK;
  // The bounds and rows are checked before a record is taken, so that a
  // refused branch leaves no partial child behind.
  int st = check_branch_input(env, data, varcnt, varind, varlu, rcnt, nzcnt, sense, rmatbeg, rmatind);
  if (st) return st;
  if (rec->user_branch_count >= rec->user_branch_capacity) {
    const int old = rec->user_branch_capacity;
    if ((st = brn_grow_child_branches(env, &rec->user_branches, &rec->user_branch_capacity, old + 1))) return st;
    // A sequence number is drawn when the slot is made. The set-up below passes the slot's own
    // number back in, so a slot used again keeps it and no number is drawn for it here.
    brn_child_set_seqnum(&rec->user_branches[old], mip_next_node_seqnum(rec));
  }
  ChildBranch *b = &rec->user_branches[rec->user_branch_count];
  brn_init_child_branch(env, b, 'X', -1, -1, b->seqnum, 0.0, rec->lp_objective, 0.0);
  b->user_estimate = nodeest;
  b->user_handle = userhandle;
  ++rec->user_branch_count;
  if (seqnum) *seqnum = b->seqnum;
  if (!b->bound_changes && !(b->bound_changes = mip_bdchg_create(env, &st))) return st;
  // The constraint set must exist before the bounds are added, even with rcnt 0: a bound on a
  // column that presolve removed is stored there as a row.
  if (!b->constraints &&
      (st = cut_create_cutset(env, std::max(rcnt, 1), std::max<int64_t>(nzcnt, 1), -2, 0, nullptr, &b->constraints)))
    return st;
  if ((st = brn_add_branch_bounds(env, data, varcnt, varind, varlu, varbd, b->bound_changes, b->constraints))) {
    // The caller gets the status in each case; the extra message is for a row that presolve cannot
    // express, which the status alone does not tie to branching.
    if (st == VRNERR_PRESLV_CRUSHFORM)
      msg_printf(env, env->channel_ptr[0], "Failed to crush general branching constraint.\n");
    return st;
  }
  for (int i = 0; i < rcnt; ++i) {
    const int64_t from = rmatbeg[i], to = i + 1 < rcnt ? rmatbeg[i + 1] : nzcnt;
    if (from < 0 || to < from || to > nzcnt) return VRNERR_BAD_ARGUMENT;
    // One row of the matrix is handed on as a slice. It goes to the child's own set with no pool,
    // so it holds in that child's subtree alone.
    st = brn_add_callback_row(env, data, static_cast<int>(to - from), sense[i], rmatind + from, rmatval + from,
                              rhs[i], CALLBACK_CUT_LOCAL, nullptr, 0, b->constraints);
    if (st == VRNERR_PRESLV_CRUSHFORM)
      msg_printf(env, env->channel_ptr[0], "Failed to crush general branching constraint.\n");
    if (st) return st;
  }
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(std::max(rcnt, 0)));
  return 0;
}

namespace {

// The rows of a child's constraint set in the caller's arrays (space and
// surplus rule); original space: each row uncrushed.
int read_child_constraints(Environment *env, MipCallbackData *data, bool original, const ChildBranch *child,
                           int *count, int64_t *nzcnt, double *rhs, char *sense, int64_t *rmatbeg, int *rmatind,
                           double *rmatval, int64_t space, int64_t *surplus) {
  // A child may have no set at all; it then counts as having no rows, and the call succeeds with
  // zero counts.
  const CutSet *set = child->constraints;
  const int m = set ? set->count : 0;
  int rows = 0;
  int64_t need = 0;
  int st = 0;
  const int on = original ? data->original->data->ncols : 0;
  int *oind = original ? mem_alloc_n<int>(env, std::max(on, 1)) : nullptr;
  double *oval = original ? mem_alloc_n<double>(env, std::max(on, 1)) : nullptr;
  if (original && (!oind || !oval)) st = VRNERR_NO_MEMORY;
  for (int p = 0; p < m && !st; ++p) {
    const Cut *c = set->cuts[p];
    // Empty places and cuts of negative rank are passed over. The output is therefore numbered by
    // rows and not by p, and it has no gaps.
    if (!c || c->rank < 0) continue;
    int len = c->nnz;
    const int *ind = c->ind;
    const double *val = c->val;
    double r = c->rhs;
    if (original) {
      double offset = 0;
      if ((st = post_uncrush_form(env, data->original, c->nnz, c->ind, c->val, &len, &offset, oind, oval))) break;
      // The constant that mapping back brings out is added to the right-hand side, the reverse of
      // the subtraction made when a row enters.
      r += offset;
      ind = oind;
      val = oval;
    }
    // rhs and sense have no size argument: when given, they must have room for all rows of the
    // set, whatever space is. The row starts are stored just while need is within space.
    if (rhs) rhs[rows] = r;
    if (sense) sense[rows] = c->sense;
    if (rmatbeg && need <= space) rmatbeg[rows] = need;
    // need goes on counting after the room is used up. With space 3 and rows of 2 and 4 entries,
    // three entries are stored, need ends at 6, surplus is -3, and the negative-surplus status
    // tells the caller how much more to provide.
    for (int q = 0; q < len; ++q, ++need)
      if (need < space) {
        rmatind[need] = ind[q];
        rmatval[need] = val[q];
      }
    ++rows;
  }
  mem_free(env->allocator, &oind);
  mem_free(env->allocator, &oval);
  if (st) return st;
  if (count) *count = rows;
  if (nzcnt) *nzcnt = need;
  if (surplus) *surplus = space - need;
  return space - need < 0 ? VRNERR_NEGATIVE_SURPLUS : 0;
}

}  // namespace

int brn_cb_get_branch_constraints(Environment *env, void *cbdata, int wherefrom, int k, int *count, int64_t *nzcnt,
                                  double *rhs, char *sense, int64_t *rmatbeg, int *rmatind, double *rmatval,
                                  int64_t space, int64_t *surplus) {
  if (!in_branch_group(wherefrom)) return VRNERR_BAD_ARGUMENT;
  MipCallbackData *data = search_data(cbdata);
  MipSearchRecord *rec = data ? data->search : nullptr;
  if (!rec) return VRNERR_NOT_MIP;
  if (k < 0 || k >= rec->proposed_count) return VRNERR_BAD_ARGUMENT;
  // The matrix arrays are required when space is positive, so a first call with space 0 may leave
  // them out to learn the sizes.
  if (space > 0 && (!rmatbeg || !rmatind || !rmatval)) return VRNERR_NULL_POINTER;
  const bool original = original_space(env, data);
  if (original && (!lp_is_valid(data->original) || !lp_has_presolve_data(data->original))) return VRNERR_CALLBACK;
  return read_child_constraints(env, data, original, &rec->proposed_children[k], count, nzcnt, rhs, sense, rmatbeg,
                                rmatind, rmatval, space, surplus);
}

// The return value is the count, so failures are told by -1 and the reason goes to *status when
// given. The tests are chained through st, and the first that fails decides it.
int brn_callback_branch_constraint_count(Environment *env, void *cbdata, int wherefrom, int k, int *status) {
  int st = env_check(env, nullptr);
  MipCallbackData *data = nullptr;
  if (!st && !in_branch_group(wherefrom)) st = VRNERR_BAD_ARGUMENT;
  if (!st && !(data = search_data(cbdata))) st = VRNERR_NOT_MIP;
  if (!st && !data->search) st = VRNERR_NOT_MIP;
  if (!st && (k < 0 || k >= data->search->proposed_count)) st = VRNERR_BAD_ARGUMENT;
  if (status) *status = st;
  if (st) return -1;
  return cut_cutset_live_count(data->search->proposed_children[k].constraints);
}

// Repeats a branch the search has proposed as if the user had made it: the child's bounds and rows
// are read out and sent through brn_callback_branch_general. The copy therefore counts as one of
// the node's two user branches and gets the user's handle.
int brn_cb_branch_as_default(Environment *env, void *cbdata, int wherefrom, int num, void *userhandle,
                             int64_t *seqnum) {
  if (seqnum) *seqnum = -1;
  MipCallbackData *data = search_data(cbdata);
  MipSearchRecord *rec = data ? data->search : nullptr;
  if (!rec) return VRNERR_NOT_MIP;
  if (rec->user_branch_count >= 2) return VRNERR_CALLBACK;
  if (num < 0 || num >= rec->proposed_count) return VRNERR_INDEX_RANGE;
  // The child is repeated in the solved problem's space.
  MipParams *mp = env->mip_params;
  const int saved_view = mp->mipcbredlp;
  // The proposed child is stored in solved indices, so the view is switched for the nested call
  // and set back on the common exit. A return added between the two would leave the user's
  // parameter changed.
  mp->mipcbredlp = 1;
  const ChildBranch &c = rec->proposed_children[num];
  const int extra = mip_bdchg_count(c.bound_changes);
  // One place more than the listed changes, for the bound of the branching column itself, which is
  // not part of that list.
  const int total = extra + 1;
  int *ind = mem_alloc_n<int>(env, total);
  char *kind = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(total)));
  double *val = mem_alloc_n<double>(env, total);
  int st = ind && kind && val ? 0 : VRNERR_NO_MEMORY;
  int nb = 0;
  if (!st && (c.kind == 'D' || c.kind == 'U') && c.column >= 0) {
    char s = 'U';
    // The child stores the column, the direction and the branching value; this call turns them
    // into the bound and, through s, into its side.
    val[nb] = mip_branch_bound_value(c.kind, data->ctype[c.column], &s, c.value);
    ind[nb] = c.column;
    kind[nb] = s;
    ++nb;
  }
  for (int q = 0; !st && q < extra; ++q, ++nb) {
    ind[nb] = c.bound_changes->column[q];
    kind[nb] = c.bound_changes->sense[q];
    val[nb] = c.bound_changes->value[q];
  }
  // The child's constraints: sizes first, then the rows.
  int rows = 0;
  int64_t nz = 0, surplus = 0;
  double *rhs = nullptr;
  char *sense = nullptr;
  int64_t *beg = nullptr;
  int *rind = nullptr;
  double *rval = nullptr;
  if (!st && cut_cutset_live_count(c.constraints) > 0) {
    // The sizing pass: with space 0 nothing is stored, while rows and nz are filled. For a
    // nonempty set it returns the negative-surplus status by design, so its result is not looked
    // at. The second pass gets exactly nz entries of space.
    read_child_constraints(env, data, false, &c, &rows, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                           &surplus);
    rhs = mem_alloc_n<double>(env, std::max(rows, 1));
    sense = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(std::max(rows, 1))));
    beg = mem_alloc_n<int64_t>(env, std::max(rows, 1));
    rind = mem_alloc_n<int>(env, static_cast<size_t>(std::max<int64_t>(nz, 1)));
    rval = mem_alloc_n<double>(env, static_cast<size_t>(std::max<int64_t>(nz, 1)));
    st = rhs && sense && beg && rind && rval ? 0 : VRNERR_NO_MEMORY;
    if (!st)
      st = read_child_constraints(env, data, false, &c, &rows, &nz, rhs, sense, beg, rind, rval, nz, &surplus);
  }
  // The copy takes over the estimate of the node being branched on, or 0 without one.
  const double estimate = rec->current_node ? rec->current_node->estimate : 0.0;
  if (!st)
    st = brn_callback_branch_general(env, cbdata, wherefrom, nb, ind, kind, val, rows, nz, rhs, sense, beg, rind,
                                     rval, estimate, userhandle, seqnum);
  // Reached on success and on failure alike. Arrays that were not needed are still null at this
  // point.
  mp->mipcbredlp = saved_view;
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &kind);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &rhs);
  mem_free(env->allocator, &sense);
  mem_free(env->allocator, &beg);
  mem_free(env->allocator, &rind);
  mem_free(env->allocator, &rval);
  return st;
}

// --- node handles -----------------------------------------------------------------------------

namespace {

// Attaches a handle to a node and returns the one it replaces. The node data is made when the
// first handle arrives, so *old is null for a node that had none. The handle is kept as a 64-bit
// number, and the pointer's target remains the user's concern.
int set_handle(Environment *env, MipNode *node, void *handle, void **old) {
  if (old) *old = nullptr;
  int st = 0;
  if (!node->node_data && (st = mip_nodedata_create(env, &node->node_data))) return st;
  if (old) *old = reinterpret_cast<void *>(node->node_data->user_handle);
  node->node_data->user_handle = reinterpret_cast<uint64_t>(handle);
  return 0;
}

}  // namespace

int brn_cb_set_user_handle(Environment *env, void *cbdata, int wherefrom, void *handle, void **old) {
  if (old) *old = nullptr;
  if (!in_branch_group(wherefrom) && !in_info_group(wherefrom) && wherefrom != 103 && wherefrom != 104 &&
      wherefrom != 105)
    return VRNERR_BAD_ARGUMENT;
  MipCallbackData *data = mip_callback_record(cbdata);
  MipSearchRecord *rec = data ? (data->search ? data->search : (data->holder ? data->holder->search : nullptr))
                              : nullptr;
  if (!rec || !data->mip) return VRNERR_NOT_MIP;
  // The node being processed: the node callback's first listed node, else the
  // search's current node, else the first node of the queue.
  MipNode *node = rec->listed_count > 0 ? rec->listed_nodes[0] : rec->current_node;
  if (!node) node = brn_callback_queue_node(data->mip, 0);
  if (!node) return VRNERR_INDEX_RANGE;
  return set_handle(env, node, handle, old);
}

int brn_cb_set_node_user_handle(Environment *env, void *cbdata, int wherefrom, int64_t nodeindex, void *handle,
                                void **old) {
  if (old) *old = nullptr;
  // Handles can be set by index in the node callback alone, since that is where an index may name
  // any open node; elsewhere resolve_node would accept just 0.
  if (wherefrom != 103) return VRNERR_BAD_ARGUMENT;
  Seen s;
  int st = seen_of(env, cbdata, true, false, &s);
  // seen_of checks the callback data, the search record and the MIP object before it can return
  // this status, so everything resolve_node reads is in place.
  if (st == VRNERR_CALLBACK) st = 0;   // the handle is the same in either space
  if (st) return st;
  if (nodeindex < 0) return VRNERR_BAD_ARGUMENT;
  MipNode *node = nullptr;
  if ((st = resolve_node(s, wherefrom, nodeindex, &node))) return st;
  // An empty tree gives a null node with status 0 for index 0; there is nothing to attach a handle
  // to.
  if (!node) return VRNERR_INDEX_RANGE;
  return set_handle(env, node, handle, old);
}
