// callback_invoke: the search's callback data and the invokers of its user callbacks
// (see callback_invoke.h).
#include "mip/node/callback_invoke.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "mip/pools/cut_pool.h"
#include "mip/records/best_bound.h"
#include "mip/records/bound_changes.h"
#include "mip/records/solution_check.h"
#include "mip/records/incumbent.h"
#include "mip/tree/node.h"
#include "mip/node/fractional.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/tree/pack.h"
#include "mip/node/presolved_values.h"
#include "mip/tree/node_log_entry.h"
#include "mip/tree/node_queue.h"
#include "mip/records/search_record.h"
#include "mip/tree/node_store.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"
#include "mip/node/offer.h"

void mip_init_callback_data(MipCallbackData *data, MipObject *mip, MipSearchRecord *search, MipHolder *holder,
                            Environment *env, vrnlp *node_lp, vrnlp *problem, vrnlp *original, const char *ctype,
                            const void *sos, int first_int, int second_int) {
  *data = MipCallbackData{};
  data->head = cb_info_data(original ? original : problem, problem, brn_callback_info_answer, nullptr);
  data->mip = mip;
  data->search = search;
  data->holder = holder;
  data->env = env;
  data->node_lp = node_lp;
  data->problem = problem;
  data->original = original ? original : problem;
  data->ctype = ctype;
  data->sos = sos;
  data->thread_slot = first_int;
  data->second_int = second_int;
  data->thread_number = 0;
  data->thread_count = 1;
  data->lazy_source = -1;
  data->cached = nullptr;
  data->cached_count = 0;
  data->cached_index = -1;
}

void mip_release_callback_data(Environment *env, MipCallbackData *data) {
  if (!data) return;
  if (data->cached) mem_free(env->allocator, &data->cached);
  data->cached_count = 0;
}

MipCallbackData *mip_callback_record(void *cbdata) {
  CallbackInfoData *head = cb_info_record(cbdata);
  // The search's records carry its answerer: nothing past the head of another
  // optimizer's (smaller) record is read.
  if (!head || head->answer != &brn_callback_info_answer) return nullptr;
  auto *data = reinterpret_cast<MipCallbackData *>(head);
  // Only the search's records name a search record and an environment.
  return data->env && data->problem == head->problem ? data : nullptr;
}

int brn_callback_fail_status(const MipCallbackData *data) {
  const bool incumbent = data && data->mip && mip_incumbent_exists(data->mip->incumbent, nullptr);
  return incumbent ? 113 : 114;
}

bool brn_callback_sees_original(const Environment *env, const MipCallbackData *data) {
  return env->mip_params->mipcbredlp == 0 && data->original && data->original != data->problem;
}

// --- maps between the spaces ----------------------------------------------------------------

int brn_callback_index_maps(Environment *env, const MipCallbackData *data, const int **crush, const int **inverse) {
  if (crush) *crush = nullptr;
  if (inverse) *inverse = nullptr;
  if (!data->original || !lp_is_valid(data->original) || !lp_has_presolve_data(data->original))
    return VRNERR_CALLBACK;
  return post_get_index_maps(env, data->original, crush, inverse) ? VRNERR_CALLBACK : 0;
}

int brn_callback_sos_to_original(Environment *, const MipCallbackData *data, int set) {
  // Presolve keeps the sets in their order or removes some; only a problem that
  // kept every set maps them one to one.
  const SosSetStore *solved = data->problem ? data->problem->data->sos : nullptr;
  const SosSetStore *orig = data->original ? data->original->data->sos : nullptr;
  if (!solved || !orig || solved->count != orig->count || set < 0 || set >= solved->count) return -1;
  return set;
}

// --- the MIP items of VRNgetcallbackinfo -------------------------------------------------------

int brn_callback_info_answer(Environment *env, CallbackInfoData *head, int wherefrom, int which, void *result) {
  MipCallbackData *data = mip_callback_record(head);
  if (!data) return VRNERR_CALLBACK;
  auto put_progress = [&](double v) {
    *static_cast<double *>(result) = v;
    return 0;
  };
  switch (which) {
    case 113: *static_cast<int64_t *>(result) = data->probe_phase; return 0;   // probing
    case 114: return put_progress(data->probe_progress);
    case 116: return put_progress(data->fraccut_progress);                    // separation progress
    case 118: return put_progress(data->disjcut_progress);
    case 121: return put_progress(data->flowmir_progress);
    default: break;
  }
  if (!data->mip) return VRNERR_CALLBACK;
  MipObject *mip = data->mip;
  IncumbentHolder *h = mip->incumbent;
  const vrnlp *user = data->original ? data->original : data->problem;
  const double sense = user && user->data->objsen < 0 ? -1.0 : 1.0;
  const bool has = h && mip_incumbent_exists(h, nullptr);
  const double best = has ? mip_incumbent_objective(h) : 1e75;
  double bound = mip->best_bound ? mip_best_bound(mip->best_bound) : -1e75;
  if (has) bound = std::min(bound, best);
  auto put_d = [&](double v) { *static_cast<double *>(result) = v; };
  auto put_l = [&](int64_t v) { *static_cast<int64_t *>(result) = v; };
  switch (which) {
    case 101: put_d(sense * best); return 0;                           // best integer
    case 102: put_d(sense * bound); return 0;                          // best remaining
    // Nodes and iterations count over every pass of a restarting search, as
    // the node log and the problem's counts do.
    case 103: case 140: put_l(mip_run_node_count(mip)); return 0;      // nodes
    case 104: case 141: put_l(mip->open_node_count); return 0;         // nodes left
    case 105: case 142: put_l(mip_run_iteration_count(mip)); return 0; // iterations
    case 106: put_d(sense * (h ? mip_get_cutoff(env, h) : 1e75)); return 0;
    case 109: put_l(has ? 1 : 0); return 0;                            // an incumbent exists
    case 123: put_l(data->thread_number); return 0;                    // the calling thread
    case 124: put_l(data->thread_count); return 0;                     // threads of the search
    case 125: {
      const double gap = has ? std::fabs(best - bound) / (1e-10 + std::fabs(best)) : 1e75;
      put_d(gap);
      return 0;
    }
    default: (void)wherefrom; return VRNERR_BAD_ARGUMENT;
  }
}

namespace {

// What a callback may not change in the node LP it is shown: its type word,
// its row and column counts (pending additions included), its objective
// sense and the stamp of its row and column sets (a deletion followed by an
// addition leaves the counts as they were).
struct NodeLpShape {
  int32_t type = 0, rows = 0, cols = 0, sense = 0;
  int64_t stamp = 0;
};

NodeLpShape shape_of(Environment *env, const vrnlp *lp) {
  return NodeLpShape{lp->probtype, lp_get_numrows(env, lp), lp_get_numcols(env, lp), lp->data->objsen,
                     lp->shape_stamp};
}

bool same_shape(const NodeLpShape &a, const NodeLpShape &b) {
  return a.type == b.type && a.rows == b.rows && a.cols == b.cols && a.sense == b.sense && a.stamp == b.stamp;
}

// The protocol of one control callback (steps 2 to 6): the node LP is held
// for the call (VRNfreeprob refuses it), and its shape (and, with
// status_word, its status word) must survive the call.  fn is the search's
// copy of the function, handle the parameter block's handle now.  0 when the
// user returned 0 and left the node LP alone; the caller reads the user
// action afterwards.
template <typename Fn, typename... Args>
int invoke_callback(Environment *env, MipCallbackData *data, CallbackFn fn, int wherefrom, void *handle,
                    bool status_word, Args... args) {
  if (const MipSearchRecord *rec = data->search) {
    data->infeasibility_count = rec->infeasibility_count;
    data->infeasibility_sum = rec->infeasibility_sum;
  }
  vrnlp *lp = lp_is_valid(data->node_lp) ? data->node_lp : nullptr;
  const NodeLpShape before = lp ? shape_of(env, lp) : NodeLpShape{};
  const int32_t stat = lp ? lp->solnstat : 0;
  if (lp) lp_hold_for_callback(lp);
  CallbackGuard guard;
  env_lock_for_callback(&guard, env);
  const int r = reinterpret_cast<Fn>(fn)(env, data, wherefrom, handle, args...);
  mip_release_callback_data(env, data);
  env_unlock_after_callback(&guard);
  const bool free_refused = lp && lp_release_callback_hold(lp);
  if (r != 0) return lp_is_error_status(r) ? r : VRNERR_CALLBACK;
  if (free_refused) return VRNERR_CALLBACK;
  if (lp && (!same_shape(before, shape_of(env, lp)) || (status_word && lp->solnstat != stat))) return VRNERR_CALLBACK;
  return 0;
}

// The sense of the user's problem: objective values reach the callbacks in it.
double user_sense(const MipCallbackData *data) {
  const vrnlp *p = data->original ? data->original : data->problem;
  return p && p->data && p->data->objsen < 0 ? -1.0 : 1.0;
}

using ActionFn = int (*)(Environment *, void *, int, void *, int *);
using InfoFn = int (*)(Environment *, void *, int, void *);
using NodeFn = int (*)(Environment *, void *, int, void *, int64_t *, int *);
using IncumbentFn = int (*)(Environment *, void *, int, void *, double, double *, int *, int *);
using HeuristicFn = int (*)(Environment *, void *, int, void *, double *, double *, int *, int *);
using BranchFn = int (*)(Environment *, void *, int, void *, int, int, int, int, const int *, const int *,
                         const char *, const double *, const double *, int *);

MipSearchRecord *search_of(const MipCallbackData *data) {
  if (data->search) return data->search;
  return data->holder ? data->holder->search : nullptr;
}

// An informational call: inside the callback section, with the state of the
// environment's root at 1 for the informational callback itself.  A worker
// of the parallel search (a clone environment) marks its own environment: the
// callback's calls through it see the state, while the other workers, whose
// environments share the root, go on unhindered (and never read the mark of
// another thread).
int call_info(Environment *env, MipCallbackData *data, CallbackFn fn, void *handle, int wherefrom, bool running) {
  Environment *root = brn_clone_parent(env) ? env : env_find_root(env, nullptr);
  // The node LP is held as for the control callbacks: a refused free stops
  // the search like a nonzero return.
  vrnlp *lp = lp_is_valid(data->node_lp) ? data->node_lp : nullptr;
  if (lp) lp_hold_for_callback(lp);
  CallbackGuard guard;
  env_lock_for_callback(&guard, env);
  // The root's state is read by the other threads of a parallel search as
  // they walk up to their root (env_find_root): atomic accesses.
  const int32_t saved = root ? std::atomic_ref<int32_t>(root->state).load(std::memory_order_relaxed) : 0;
  if (running && root) std::atomic_ref<int32_t>(root->state).store(1, std::memory_order_relaxed);
  const int r = reinterpret_cast<InfoFn>(fn)(env, data, wherefrom, handle);
  if (running && root) std::atomic_ref<int32_t>(root->state).store(saved == 1 ? 0 : saved, std::memory_order_relaxed);
  mip_release_callback_data(env, data);
  env_unlock_after_callback(&guard);
  const bool free_refused = lp && lp_release_callback_hold(lp);
  return r ? r : free_refused ? VRNERR_CALLBACK : 0;
}

}  // namespace

double brn_node_objective_for_user(const MipCallbackData *data, double value) {
  const vrnlp *node = data->node_lp;
  const double own = node && node->data && node->data->objsen < 0 ? -1.0 : 1.0;
  return user_sense(data) * own * value;
}

// --- informational callbacks ------------------------------------------------------------

int brn_call_mip_callbacks(Environment *env, MipCallbackData *data, MipSearchRecord *, int wherefrom, int general,
                           int info) {
  const MipCallbackSlots &cb = env->mip_params->callbacks;
  int r = 0;
  if (general && cb.mip) r = call_info(env, data, cb.mip, cb.mip_handle, wherefrom, false);
  if (r == 0 && info && cb.info) r = call_info(env, data, cb.info, cb.info_handle, wherefrom, true);
  if (r == 0 && info && cb.info_internal) {
    r = reinterpret_cast<InfoFn>(cb.info_internal)(env, data, wherefrom, cb.info_internal_data);
    mip_release_callback_data(env, data);
  }
  return r;
}

int brn_call_info_callbacks(Environment *env, vrnlp *problem, MipObject *mip, vrnlp *node_lp, int first_int,
                            int second_int, double progress, int wherefrom, int phase, uint64_t *last_work,
                            int force) {
  const MipCallbackSlots &cb = env->mip_params->callbacks;
  if (!cb.info_internal && !cb.info && !cb.mip) return 0;
  const uint64_t now = env_counter(env)->count;
  if (!force && last_work && *last_work + clk_units_from_ticks(500.0) >= now) return 0;
  MipHolder *holder = problem ? problem->mip : nullptr;
  vrnlp *user = env_api_problem(env);
  MipCallbackData data;
  mip_init_callback_data(&data, mip, holder ? holder->search : nullptr, holder, env, node_lp, problem,
                         user ? user : problem, problem ? problem->data->ctype : nullptr,
                         problem ? problem->data->sos : nullptr, first_int, second_int);
  switch (wherefrom) {
    case VRN_CALLBACK_MIP_PROBE:
      data.probe_phase = phase;
      data.probe_progress = progress;
      break;
    case VRN_CALLBACK_MIP_FRACCUT: data.fraccut_progress = progress; break;
    case VRN_CALLBACK_MIP_DISJCUT: data.disjcut_progress = progress; break;
    case VRN_CALLBACK_MIP_FLOWMIR: data.flowmir_progress = progress; break;
    default: return 0;
  }
  if (brn_call_mip_callbacks(env, &data, data.search, wherefrom, 1, 1)) return 114;
  if (last_work) *last_work = now;
  return 0;
}

// --- the solve callback -------------------------------------------------------------------

int brn_call_solve_callback(Environment *env, MipCallbackData *data, int64_t *iterations, int *solved) {
  *solved = 0;
  MipSearchRecord *rec = search_of(data);
  if (!rec || !rec->solve_callback) return 0;
  int action = VRN_CALLBACK_DEFAULT;
  int st = invoke_callback<ActionFn>(env, data, rec->solve_callback, VRN_CALLBACK_MIP_SOLVE,
                                     env->mip_params->callbacks.solve_handle, false, &action);
  if (st) return st;
  switch (action) {
    case VRN_CALLBACK_DEFAULT: return 0;
    case VRN_CALLBACK_FAIL: return 114;
    case VRN_CALLBACK_SET: {
      int method = 0, type = 0;
      st = lp_get_solninfo(env, data->node_lp, &method, &type, nullptr, nullptr);
      if (st == 0 && type != 0 && iterations) {
        int s1 = 0, s2 = 0;
        *iterations += lp_get_itcnt(env, data->node_lp, &s1) + lp_get_baritcnt(env, data->node_lp, &s2);
      }
      *solved = 1;
      return st;
    }
    default: return VRNERR_CALLBACK;
  }
}

// --- the node callback ----------------------------------------------------------------------

namespace {

// The q-th node of the in-memory queue in slot order and its slot; null past the end.
MipNode *queue_node_at(const NodeQueue *q, int64_t index, int64_t *slot) {
  if (!q || index < 0) return nullptr;
  int64_t k = 0;
  for (int64_t i = 0; i < q->high_water; ++i) {
    if (!q->slots[i].node) continue;
    if (k == index) {
      if (slot) *slot = i;
      return q->slots[i].node;
    }
    ++k;
  }
  return nullptr;
}

int return_to_store(Environment *env, MipObject *mip, MipNode **node) {
  const double key = mip_node_selection_key(env, mip, *node);
  return mip_store_add_node(env, mip, node, key);
}

}  // namespace

MipNode *brn_callback_queue_node(const MipObject *mip, int64_t index) {
  const NodeQueue *q = mip && mip->node_store ? mip->node_store->queue : nullptr;
  return queue_node_at(q, index, nullptr);
}

int brn_call_node_callback(Environment *env, MipObject *mip, MipCallbackData *data, NodeSlate *slate,
                           int *changed) {
  *changed = 0;
  MipSearchRecord *rec = search_of(data);
  const CallbackAdapterRecord &reg = env->mip_params->callbacks.node;
  if (!rec || !rec->node_callback || !mip || !mip->node_store) return 0;
  // 1. The listed nodes: the engine's choice, then the other candidates.
  int listed = 0;
  if (slate->selected) rec->listed_nodes[listed++] = slate->selected;
  for (MipNode *c : slate->candidates)
    if (c && c != slate->selected) rec->listed_nodes[listed++] = c;
  rec->listed_count = listed;
  NodeStore *store = mip->node_store;
  const int64_t queued = store->queue ? store->queue->count : 0;
  mip->open_node_count = listed + queued + store->nodes_in_files;
  clk_charge(env_counter(env), static_cast<uint64_t>(listed) + 6);
  // 2, 3. The call, with the node index starting at the queue's size.
  int64_t index = queued;
  int action = VRN_CALLBACK_DEFAULT;
  int st = invoke_callback<NodeFn>(env, data, rec->node_callback, VRN_CALLBACK_MIP_NODE, reg.passed, false, &index,
                                   &action);
  rec->listed_count = 0;
  if (st) return st;
  if (action == VRN_CALLBACK_DEFAULT) return 0;
  if (action == VRN_CALLBACK_FAIL) return brn_callback_fail_status(data);
  if (action != VRN_CALLBACK_SET) return VRNERR_CALLBACK;
  // 4. The choice by index.
  if (index < 0 || index >= listed + queued) return VRNERR_INDEX_RANGE;
  MipNode *chosen = nullptr;
  if (index < listed) {
    chosen = rec->listed_nodes[index];
    if (chosen == slate->selected) return 0;
  } else {
    int64_t slot = -1;
    if (!queue_node_at(store->queue, index - listed, &slot)) return VRNERR_INDEX_RANGE;
    chosen = mip_store_take_slot(store, slot, env_counter(env));
  }
  // The engine's node keeps its LP state in its record before it waits.
  MipNode *engine = slate->selected;
  if (engine && engine->state == 'F' && (st = mip_pack_node(env, data->node_lp, rec, data->ctype, engine, 0))) {
    if (index >= listed) brn_free_node(env, &chosen);
    return st;
  }
  if (engine && (st = return_to_store(env, mip, &slate->selected))) {
    if (index >= listed) brn_free_node(env, &chosen);
    return st;
  }
  for (MipNode *&c : slate->candidates) {
    clk_charge(env_counter(env), 1);
    if (!c || c == chosen) {
      c = nullptr;
      continue;
    }
    if ((st = return_to_store(env, mip, &c))) {
      if (index >= listed) brn_free_node(env, &chosen);
      return st;
    }
  }
  slate->selected = chosen;
  *changed = 1;
  return 0;
}

// --- the cut callbacks ------------------------------------------------------------------------

int brn_call_cut_callback(Environment *env, int wherefrom, MipCallbackData *data, int *added, int *local_added,
                          int64_t *nnz_added, int *abort) {
  *added = 0;
  *local_added = 0;
  *nnz_added = 0;
  *abort = 0;
  const bool lazy = wherefrom == VRN_CALLBACK_MIP_CUT_FEAS || wherefrom == VRN_CALLBACK_MIP_CUT_UNBD;
  MipSearchRecord *rec = data->search;
  if (!rec) return 0;
  const MipCallbackSlots &slots = env->mip_params->callbacks;
  SearchCallbackFn fn = lazy ? rec->lazy_callback : rec->usercut_callback;
  if (!fn) return 0;
  void *handle = lazy ? slots.lazy_handle : slots.usercut_handle;
  CutPool *pool = data->mip ? data->mip->transformed_cuts : nullptr;
  CutSet *slot = cut_slot_cutset(pool, data->thread_slot);
  const int count_before = slot ? cut_cutset_live_count(slot) : 0;
  const int64_t nnz_before = slot ? cut_cutset_live_nnz(slot) : 0;

  int action = VRN_CALLBACK_DEFAULT;
  const int st = invoke_callback<ActionFn>(env, data, fn, wherefrom, handle, true, &action);

  // What the call added, also when the answer is refused.
  const int count_after = slot ? cut_cutset_live_count(slot) : 0;
  const int64_t nnz_after = slot ? cut_cutset_live_nnz(slot) : 0;
  *added = count_after - count_before;
  *local_added = rec->local_cut_set ? cut_cutset_live_count(rec->local_cut_set) : 0;
  *nnz_added = nnz_after - nnz_before + (rec->local_cut_set ? cut_cutset_live_nnz(rec->local_cut_set) : 0);
  if (st) return st;
  switch (action) {
    case VRN_CALLBACK_DEFAULT:
    case VRN_CALLBACK_SET: return 0;
    case VRN_CALLBACK_FAIL: return brn_callback_fail_status(data);
    case VRN_CALLBACK_ABORT_CUT_LOOP:
      if (lazy) return VRNERR_CALLBACK;
      *abort = 1;
      return 0;
    default: return VRNERR_CALLBACK;
  }
}

// --- the incumbent callback -------------------------------------------------------------------

namespace {

// x of the space the callback sees in *out (the given vector, or a new array
// in *owned for the original space).  0, 1006, 1001 or the uncrush status.
int vector_for_callback(Environment *env, const MipCallbackData *data, const double *x, const double **out,
                        double **owned) {
  *owned = nullptr;
  *out = x;
  if (env->mip_params->mipcbredlp != 0) return 0;
  if (!data->original || !lp_is_valid(data->original)) return VRNERR_CALLBACK;
  if (data->original == data->problem) return 0;
  if (!lp_has_presolve_data(data->original)) return VRNERR_CALLBACK;
  const int on = data->original->data->ncols;
  *owned = mem_alloc_n<double>(env, std::max(on, 1));
  if (!*owned) return VRNERR_NO_MEMORY;
  const int st = post_uncrush_x_mip(env, data->original, *owned, x, on);
  if (st) mem_free(env->allocator, owned);
  *out = *owned;
  return st;
}

}  // namespace

int brn_call_incumbent_callback(Environment *env, void *callback_data, int wherefrom, const double *x, int *accept,
                                double objective) {
  *accept = 1;
  MipCallbackData *data = static_cast<MipCallbackData *>(callback_data);
  if (!data) return 0;
  MipSearchRecord *rec = search_of(data);
  CallbackFn fn = rec ? rec->incumbent_callback : env->mip_params->callbacks.incumbent;
  if (!fn) return 0;
  // 1, 2. The solution: the one given, or the node LP's.
  double value = objective;
  if (!x) {
    if (!data->node_lp || !lp_has_solution(data->node_lp) || !rec || !rec->lp_x) return 0;
    int stat = 0;
    const int st = lp_get_solution(env, data->node_lp, &stat, &value, rec->lp_x, nullptr, nullptr, nullptr);
    if (st) return st;
    value = brn_node_objective_for_user(data, value);
    x = rec->lp_x;
  } else {
    value = user_sense(data) * objective;
  }
  const double *shown = nullptr;
  double *owned = nullptr;
  int st = vector_for_callback(env, data, x, &shown, &owned);
  if (st) return st;
  // 3, 4. The call; the verdict is kept whatever the action.
  int isfeas = 1, action = VRN_CALLBACK_DEFAULT;
  st = invoke_callback<IncumbentFn>(env, data, fn, wherefrom, env->mip_params->callbacks.incumbent_handle, false,
                                    value, const_cast<double *>(shown), &isfeas, &action);
  mem_free(env->allocator, &owned);
  *accept = isfeas;
  if (st) return st;
  if (action == VRN_CALLBACK_FAIL) return brn_callback_fail_status(data);
  if (action != VRN_CALLBACK_DEFAULT && action != VRN_CALLBACK_SET) return VRNERR_CALLBACK;
  return 0;
}

int brn_call_candidate_incumbent_callback(Environment *env, vrnlp *lp, int wherefrom, const double *x,
                                          double objective, int *accept) {
  *accept = 1;
  if (!env->mip_params->callbacks.incumbent || !lp || !lp->mip) return 0;
  MipObject *mip = lp->mip->mip_object;
  // A presolved problem's candidate maps back to the problem it serves (the
  // user's), as the search's own candidates do.
  vrnlp *original = lp->pool_holder ? lp->pool_holder : lp;
  MipCallbackData data;
  mip_init_callback_data(&data, mip, nullptr, lp->mip, env, nullptr, lp, original, lp->data->ctype, lp->data->sos, 0,
                         0);
  data.lazy_source = wherefrom;
  return brn_call_incumbent_callback(env, &data, wherefrom, x, accept, objective);
}

// --- the branch callback ----------------------------------------------------------------------

namespace {

// Shell sort of a child's bound entries by index (halving gaps); four units
// per swap plus the length.
void sort_entries(int n, int *ind, char *kind, double *val, WorkCounter *counter) {
  uint64_t work = static_cast<uint64_t>(n);
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = gap; i < n; ++i)
      for (int j = i - gap; j >= 0 && ind[j] > ind[j + gap]; j -= gap) {
        std::swap(ind[j], ind[j + gap]);
        std::swap(kind[j], kind[j + gap]);
        std::swap(val[j], val[j + gap]);
        work += 4;
      }
  clk_charge(counter, work);
}

// The arrays shown to the branch callback.
struct Shown {
  int type = '0';
  int sos = -1;
  int count = 0;
  int bounds = 0;
  int begin[2] = {0, 0};
  double estimate[2] = {0, 0};
  int *ind = nullptr;
  char *kind = nullptr;
  double *val = nullptr;
};

void free_shown(Environment *env, Shown *s) {
  mem_free(env->allocator, &s->ind);
  mem_free(env->allocator, &s->kind);
  mem_free(env->allocator, &s->val);
}

// The user branches compared with the engine's children (step 11): equal
// counts, no user constraints, equal estimates, and for every child the same
// sorted bound entries.
bool same_as_engine(Environment *env, const MipCallbackData *data, MipSearchRecord *rec, const Shown &shown,
                    bool original) {
  const int n = rec->user_branch_count;
  if (n != shown.count) return false;
  int total = 0;
  for (int k = 0; k < n; ++k) {
    const ChildBranch &u = rec->user_branches[k];
    if (cut_cutset_live_count(u.constraints) > 0) return false;
    total += mip_bdchg_count(u.bound_changes);
    if (std::fabs(u.user_estimate - shown.estimate[k < 2 ? k : 1]) > 1e-10) return false;
  }
  if (total != shown.bounds) return false;
  WorkCounter *counter = env_counter(env);
  for (int k = 0; k < n; ++k) {
    const int first = shown.begin[k];
    const int end = k + 1 < n ? shown.begin[k + 1] : shown.bounds;
    const BoundChangeList *list = rec->user_branches[k].bound_changes;
    const int m = mip_bdchg_count(list);
    if (m != end - first) return false;
    // The engine's entries, sorted; the user's, sorted and in the space shown.
    const int len = std::max(m, 1);
    int *ei = mem_alloc_n<int>(env, len), *ui = mem_alloc_n<int>(env, len);
    char *ek = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(len)));
    char *uk = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(len)));
    double *ev = mem_alloc_n<double>(env, len), *uv = mem_alloc_n<double>(env, len);
    bool same = ei && ui && ek && uk && ev && uv;
    if (same) {
      for (int q = 0; q < m; ++q) {
        ei[q] = shown.ind[first + q];
        ek[q] = shown.kind[first + q];
        ev[q] = shown.val[first + q];
        ui[q] = list->column[q];
        uk[q] = list->sense[q];
        uv[q] = list->value[q];
      }
      if (original) {
        // The user's entries are in the solved space; the shown ones in the original.
        const int *inverse = nullptr;
        if (brn_callback_index_maps(env, data, nullptr, &inverse) == 0 && inverse)
          for (int q = 0; q < m; ++q) ui[q] = ui[q] >= 0 ? inverse[ui[q]] : -1;
      }
      sort_entries(m, ei, ek, ev, counter);
      sort_entries(m, ui, uk, uv, counter);
      for (int q = 0; q < m && same; ++q) same = ei[q] == ui[q] && ek[q] == uk[q] && ev[q] == uv[q];
    }
    mem_free(env->allocator, &ei);
    mem_free(env->allocator, &ui);
    mem_free(env->allocator, &ek);
    mem_free(env->allocator, &uk);
    mem_free(env->allocator, &ev);
    mem_free(env->allocator, &uv);
    if (!same) return false;
  }
  return true;
}

// Step 12.1-12.2: the user branches' entries against what the node already
// fixed on binary columns and the node LP's bounds of the others.  state is a
// column array of 'N'.
void reconcile_user_bounds(Environment *env, MipSearchRecord *rec, vrnlp *node_lp, const char *ctype, char *base) {
  const ProblemData *d = node_lp->data;
  const int n = d->ncols;
  WorkCounter *counter = env_counter(env);
  const BoundChangeList *node_changes = rec->changes;
  for (int q = 0; q < mip_bdchg_count(node_changes); ++q) {
    const int j = node_changes->column[q];
    if (j < 0 || j >= n || ctype[j] != 'B') continue;
    char k = node_changes->sense[q];
    if (k == 'B') k = node_changes->value[q] <= 0 ? 'U' : 'L';
    base[j] = k;
  }
  uint64_t work = static_cast<uint64_t>(n + mip_bdchg_count(node_changes));
  for (int b = 0; b < rec->user_branch_count; ++b) {
    BoundChangeList *list = rec->user_branches[b].bound_changes;
    const int m = mip_bdchg_count(list);
    int kept = 0;
    for (int q = 0; q < m; ++q) {
      const int j = list->column[q];
      char k = list->sense[q];
      double v = list->value[q];
      bool keep = true;
      work += 3;
      if (j < 0 || j >= n) {
        keep = false;
      } else if (base[j] == 'C') {
        keep = true;   // the branch already contradicts the node
      } else if (ctype[j] == 'B') {
        const char state = base[j];
        if (k == 'U') {
          if (v < 0) {
            v = -1;
            base[j] = 'C';
          } else if (v < 1 && state != 'U') {
            v = 0;
            if (state == 'L') base[j] = 'C';
          } else {
            keep = false;
          }
        } else if (k == 'L') {
          if (v > 1) {
            v = 2;
            base[j] = 'C';
          } else if (v > 0 && state != 'L') {
            if (state == 'U') {
              v = 1;
              base[j] = 'C';
            }
          } else {
            keep = false;
          }
        } else if (k == 'B') {
          if (v == 0) {
            k = 'U';
            if (state == 'U') keep = false;
            else if (state == 'L') base[j] = 'C';
          } else if (v == 1) {
            k = 'L';
            if (state == 'L') keep = false;
            else if (state == 'U') base[j] = 'C';
          } else {
            k = 'L';
            v = -1;
            base[j] = 'C';
          }
        } else {
          keep = false;
        }
      } else {
        const double s = d->colscale_applied ? d->colscale_applied[j] : 1.0;
        const double lo = d->lb[j] / s, up = d->ub[j] / s;
        if (up - lo > 1e-10) {
          if ((k == 'U' && v > up) || (k == 'L' && v < lo) || (k == 'B' && (v < lo || v > up))) keep = false;
        } else if (std::fabs(v - lo) > 1e-10) {
          k = 'U';
          v = lo - 1;
          base[j] = 'C';
        } else {
          keep = false;
        }
      }
      if (!keep) continue;
      list->column[kept] = j;
      list->sense[kept] = k;
      list->value[kept] = v;
      ++kept;
    }
    if (list) list->count = kept;
  }
  clk_charge(counter, work);
}

// A copy of a bound-change list into *dst (created when missing).
int copy_list(Environment *env, BoundChangeList **dst, const BoundChangeList *src) {
  int st = 0;
  if (!*dst && !(*dst = mip_bdchg_create(env, &st))) return st;
  mip_bdchg_clear(*dst);
  if (!src || src->count == 0) return 0;
  return mip_bdchg_copy(env, *dst, src);
}

}  // namespace

int brn_run_branch_callback(Environment *env, MipCallbackData *data, MipNode *node, ChildBranch **children,
                            int *capacity, int *count) {
  MipSearchRecord *rec = search_of(data);
  if (!rec || (!rec->branch_callback && !rec->branch_nosoln_callback)) return 0;
  vrnlp *node_lp = data->node_lp;
  WorkCounter *counter = env_counter(env);
  const MipCallbackSlots &slots = env->mip_params->callbacks;
  // 1. No user branch yet; room for as many as the engine's.
  rec->user_branch_count = 0;
  int st = brn_grow_child_branches(env, &rec->user_branches, &rec->user_branch_capacity,
                                   std::max({*capacity, rec->user_branch_capacity, 2}));
  if (st) return st;
  // The node LP again, so that the callback sees its current solution (the
  // branching rule's trials may have left it).
  {
    int64_t its = 0;
    if ((st = mip_solve_node_lp(env, data->mip, node_lp, data->holder, nullptr, data->ctype, 2, nullptr, &its, nullptr,
                                &rec->lp_objective, rec->lp_x)))
      return st;
  }
  // 2. A node stopped at the objective limit or without a full solution gets no children.
  int method = 0, soltype = 0;
  lp_get_solninfo(env, node_lp, &method, &soltype, nullptr, nullptr);
  if (lp_status_is_objlimit(node_lp) || soltype == 3) {
    *count = 0;
    return 0;
  }
  const bool optimal = lp_is_optimal(node_lp) != 0;
  CallbackFn fn = optimal ? rec->branch_callback : rec->branch_nosoln_callback;
  if (!fn) return 0;
  void *handle = optimal ? slots.branch_handle : slots.branch_nosoln_handle;
  // 3. Sequence numbers: the engine's children's, then fresh ones.
  const int n = *count;
  for (int k = 0; k < rec->user_branch_capacity; ++k)
    brn_child_set_seqnum(&rec->user_branches[k],
                         k < n ? brn_child_get_seqnum(&(*children)[k]) : mip_next_node_seqnum(rec));
  // 4. Type and SOS index of the first child.
  Shown shown;
  const SosSetStore *sos = data->problem->data->sos;
  if (n > 0) {
    const ChildBranch &c = (*children)[0];
    if ((c.kind == 'L' || c.kind == 'R') && c.position >= 0 && sos && c.position < sos->count) {
      shown.sos = c.position;
      shown.type = sos->types[c.position] == '1' ? '1' : '2';
    } else {
      shown.type = c.kind == 'A' ? 'A' : '0';
    }
  }
  // 5. The arrays.
  int total = 0;
  for (int k = 0; k < n; ++k) {
    const ChildBranch &c = (*children)[k];
    total += mip_bdchg_count(c.bound_changes) + ((c.kind == 'D' || c.kind == 'U') ? 1 : 0);
  }
  const int space = std::max(total, 1);
  shown.ind = mem_alloc_n<int>(env, space);
  shown.kind = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(space)));
  shown.val = mem_alloc_n<double>(env, space);
  if (!shown.ind || !shown.kind || !shown.val) {
    free_shown(env, &shown);
    return VRNERR_NO_MEMORY;
  }
  const double estimate = rec->current_node ? rec->current_node->estimate : 0.0;
  const char *ctype = data->ctype;
  for (int k = 0; k < n; ++k) {
    const ChildBranch &c = (*children)[k];
    if (k < 2) {
      shown.begin[k] = shown.bounds;
      shown.estimate[k] = estimate;
    }
    if ((c.kind == 'D' || c.kind == 'U') && (*children)[0].column >= 0) {
      const ChildBranch &f = (*children)[0];
      char sense = 'U';
      const double v = mip_branch_bound_value(c.kind, ctype[f.column], &sense, f.value);
      shown.ind[shown.bounds] = f.column;
      shown.kind[shown.bounds] = sense;
      shown.val[shown.bounds] = v;
      ++shown.bounds;
    }
    const BoundChangeList *list = c.bound_changes;
    for (int q = 0; q < mip_bdchg_count(list); ++q) {
      shown.ind[shown.bounds] = list->column[q];
      shown.kind[shown.bounds] = list->sense[q];
      shown.val[shown.bounds] = list->value[q];
      ++shown.bounds;
    }
  }
  shown.count = n;
  clk_charge(counter, 3 * static_cast<uint64_t>(n + shown.bounds));
  // 6. The original space.
  const bool original = brn_callback_sees_original(env, data);
  if (original) {
    const int *inverse = nullptr;
    if (!lp_is_valid(data->original) || !lp_has_presolve_data(data->original) ||
        brn_callback_index_maps(env, data, nullptr, &inverse) || !inverse) {
      free_shown(env, &shown);
      return VRNERR_CALLBACK;
    }
    if (shown.sos >= 0) {
      const int mapped = brn_callback_sos_to_original(env, data, shown.sos);
      if (mapped < 0) {
        free_shown(env, &shown);
        return VRNERR_CALLBACK;
      }
      shown.sos = mapped;
    }
    for (int q = 0; q < shown.bounds; ++q) shown.ind[q] = shown.ind[q] >= 0 ? inverse[shown.ind[q]] : -1;
    clk_charge(counter, 3 * static_cast<uint64_t>(shown.bounds));
  }
  // 7. The call with the proposal published.
  rec->proposed_children = *children;
  rec->proposed_count = n;
  int action = VRN_CALLBACK_DEFAULT;
  st = invoke_callback<BranchFn>(env, data, fn, optimal ? VRN_CALLBACK_MIP_BRANCH : VRN_CALLBACK_MIP_BRANCH_NOSOLN,
                                 handle, true, shown.type, shown.sos, shown.count, shown.bounds, shown.begin,
                                 shown.ind, shown.kind, shown.val, shown.estimate, &action);
  rec->proposed_children = nullptr;
  rec->proposed_count = 0;
  // 8, 9.
  if (!st && action == VRN_CALLBACK_FAIL) st = brn_callback_fail_status(data);
  if (!st && action != VRN_CALLBACK_DEFAULT && action != VRN_CALLBACK_SET) st = VRNERR_CALLBACK;
  // 10. Single-column branching constraints become bounds; wider ones stay
  // rows of their child (its node LP takes them as local cuts).
  for (int b = 0; !st && b < rec->user_branch_count; ++b) {
    ChildBranch *u = &rec->user_branches[b];
    if (cut_cutset_live_count(u->constraints) == 0) continue;
    int remaining = 0;
    st = brn_child_constraints_to_bounds(env, u, ctype, nullptr, nullptr, &remaining);
  }
  if (!st && action == VRN_CALLBACK_SET && same_as_engine(env, data, rec, shown, original)) {
    // 11. The engine's children stay and take the user handles.
    for (int k = 0; k < n; ++k) brn_child_set_user_handle(&(*children)[k], rec->user_branches[k].user_handle);
    action = VRN_CALLBACK_DEFAULT;
  }
  free_shown(env, &shown);
  if (st || action == VRN_CALLBACK_DEFAULT) return st;
  // 12. The user's branches replace the engine's.
  const int ncols = node_lp->data->ncols;
  char *base = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(std::max(ncols, 1))));
  if (!base) return VRNERR_NO_MEMORY;
  std::memset(base, 'N', static_cast<size_t>(std::max(ncols, 1)));
  reconcile_user_bounds(env, rec, node_lp, ctype, base);
  mem_free(env->allocator, &base);
  const int m = rec->user_branch_count;
  if (*capacity < m && (st = brn_grow_child_branches(env, children, capacity, m))) return st;
  for (int k = 0; k < m; ++k) {
    ChildBranch *u = &rec->user_branches[k];
    ChildBranch *c = &(*children)[k];
    // A branch its constraints proved infeasible carries an objective beyond the node's.
    const double z = std::max(u->objective, rec->lp_objective);
    brn_init_child_branch(env, c, 'X', -1, -1, u->seqnum, 0.0, z, u->user_estimate - rec->lp_objective);
    c->user_estimate = u->user_estimate;
    c->user_handle = u->user_handle;
    if ((st = copy_list(env, &c->bound_changes, u->bound_changes))) break;
    if ((st = copy_list(env, &c->implied_changes, u->implied_changes))) break;
    // Its rows over several columns.
    const int rows = cut_cutset_live_count(u->constraints);
    if (rows == 0) continue;
    if (!c->constraints &&
        (st = cut_create_cutset(env, rows, 20 * static_cast<int64_t>(rows), -2, 0, nullptr, &c->constraints)))
      break;
    if ((st = cut_cutset_copy_live(env, c->constraints, u->constraints))) break;
  }
  if (!st) *count = m;
  (void)node;
  return st;
}

// --- the heuristic callback -------------------------------------------------------------------

int brn_call_heuristic_callback(Environment *env, MipCallbackData *data, int *found, double *objective, int thread) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = search_of(data);
  vrnlp *node_lp = data->node_lp;
  if (!rec || !rec->heuristic_callback || !node_lp || !lp_has_solution(node_lp)) return 0;
  if (!lp_is_optimal(node_lp)) return 0;
  const int n = node_lp->data->ncols;
  ++rec->heuristic_callback_depth;
  // 2. The node LP's objective and x.
  double value = 0;
  int stat = 0;
  int st = lp_get_solution(env, node_lp, &stat, &value, rec->lp_x, nullptr, nullptr, nullptr);
  value = brn_node_objective_for_user(data, value);
  // The node's bounds, kept to be restored after the call.
  double *lb = mem_alloc_n<double>(env, std::max(n, 1));
  double *ub = mem_alloc_n<double>(env, std::max(n, 1));
  if (!st && (!lb || !ub)) st = VRNERR_NO_MEMORY;
  if (!st) {
    std::memcpy(lb, node_lp->data->lb, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(ub, node_lp->data->ub, sizeof(double) * static_cast<size_t>(n));
    clk_charge(env_counter(env), 4 * static_cast<uint64_t>(n));
  }
  // 4. x in the space the callback sees (a copy it may overwrite).
  const bool original = brn_callback_sees_original(env, data);
  vrnlp *space = original ? data->original : data->problem;
  const int sn = space && space->data ? space->data->ncols : n;
  double *x = nullptr;
  if (!st) {
    x = mem_alloc_n<double>(env, std::max(sn, 1));
    if (!x) st = VRNERR_NO_MEMORY;
  }
  if (!st) {
    if (original) {
      if (!lp_is_valid(space) || !lp_has_presolve_data(space)) st = VRNERR_CALLBACK;
      else st = post_uncrush_x_mip(env, space, x, rec->lp_x, sn);
    } else {
      std::memcpy(x, rec->lp_x, sizeof(double) * static_cast<size_t>(n));
    }
  }
  int action = VRN_CALLBACK_DEFAULT;
  bool called = false;
  if (!st) {
    // 5, 6. The call.
    int check = 0;
    called = true;
    st = invoke_callback<HeuristicFn>(env, data, rec->heuristic_callback, VRN_CALLBACK_MIP_HEURISTIC,
                                      env->mip_params->callbacks.heuristic_handle, false, &value, x, &check, &action);
    // 7, 8.
    if (!st && action == VRN_CALLBACK_FAIL) st = brn_callback_fail_status(data);
    if (!st && action != VRN_CALLBACK_DEFAULT && action != VRN_CALLBACK_SET) st = VRNERR_CALLBACK;
    if (!st && action == VRN_CALLBACK_SET) {
      // The solution's own objective, not the one claimed for it, goes to the
      // incumbent: a wrong claim would corrupt the cutoff.
      const double z = space->data->objsen * pre_compute_objective_value(space, x, env_counter(env));
      value = user_sense(data) * z;
      IncumbentHolder *h = data->mip ? data->mip->incumbent : nullptr;
      bool take = h && z < mip_incumbent_pruning_objective(h);
      if (take && check) {
        int feasible = 0;
        const ProblemData *sd = space->data;
        st = brn_check_solution_feasible(env, space, sd->ctype, sd->sos,
                                         static_cast<const IndicatorSet *>(sd->indicators), sd->gconstrs, x,
                                         &feasible);
        // The quadratic constraints too: the row check reads none of them.
        if (!st && feasible && lp_is_qcp(space)) feasible = qc_point_satisfies_cones(env, space, x);
        take = !st && feasible;
      }
      if (take && !st && rec->incumbent_callback) {
        int isfeas = 1, uaction = VRN_CALLBACK_DEFAULT;
        st = invoke_callback<IncumbentFn>(env, data, rec->incumbent_callback, VRN_CALLBACK_MIP_INCUMBENT_USERSOLN,
                                          env->mip_params->callbacks.incumbent_handle, false, value, x, &isfeas,
                                          &uaction);
        if (!st && uaction == VRN_CALLBACK_FAIL) st = brn_callback_fail_status(data);
        if (!st && uaction != VRN_CALLBACK_DEFAULT && uaction != VRN_CALLBACK_SET) st = VRNERR_CALLBACK;
        if (!isfeas) take = false;
      }
      if (take && !st) {
        // The solution reaches the search's holder in the solved problem's columns.
        const double *offer = x;
        double *crushed = nullptr;
        if (original) {
          crushed = mem_alloc_n<double>(env, std::max(n, 1));
          if (!crushed) st = VRNERR_NO_MEMORY;
          else st = post_crush_x(env, space, x, crushed);
          offer = crushed;
        }
        int accepted = 0;
        if (!st) {
          const int64_t nodes = data->mip->counters[0];
          st = mip_offer_incumbent(h, env, data->original, data->problem, data->mip->working_pool, 0, z, 0,
                                   rec->node_counter, nodes, 0, 0, offer, 0, 0, nullptr, 0, nullptr, nullptr, 0,
                                   check ? 0 : 1, &accepted);
          // The user's incumbent: its line, message and file through the run's log.
          if (!st && accepted)
            st = mip_log_new_incumbent(env, data->mip->node_log, data->mip, rec, data->problem, nullptr, z, 1, 0, 1);
        }
        mem_free(env->allocator, &crushed);
        if (!st) {
          *found = 1;
          *objective = z;
        }
      }
    }
  }
  // 9. The node LP's bounds as they were (through the same bound change a
  // callback makes, which keeps the LP's bound bookkeeping consistent); a
  // changed LP is solved again.
  if (called && lb && ub && lp_is_valid(node_lp) && node_lp->data->ncols == n) {
    const ProblemData *d = node_lp->data;
    bool changed = false;
    for (int j = 0; j < n; ++j) {
      if (d->lb[j] == lb[j] && d->ub[j] == ub[j]) continue;
      const double s = lp_is_scaled(node_lp) && d->colscale_applied ? d->colscale_applied[j] : 1.0;
      const int cols[2] = {j, j};
      const char kinds[2] = {'L', 'U'};
      const double values[2] = {std::fabs(lb[j]) < 1e20 ? lb[j] / s : lb[j],
                                std::fabs(ub[j]) < 1e20 ? ub[j] / s : ub[j]};
      const int r = lp_chg_bounds(env, node_lp, 2, cols, kinds, values);
      if (r && !st) st = r;
      changed = true;
    }
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
    if (changed || !lp_is_optimal(node_lp)) {
      int64_t its = 0;
      const int r = mip_solve_node_lp(env, data->mip, node_lp, data->holder, nullptr, data->ctype, 2, nullptr, &its,
                                      nullptr, &rec->lp_objective, rec->lp_x);
      if (r && !st) st = r;
    }
  }
  mem_free(env->allocator, &x);
  mem_free(env->allocator, &lb);
  mem_free(env->allocator, &ub);
  (void)thread;
  --rec->heuristic_callback_depth;
  return st;
}
