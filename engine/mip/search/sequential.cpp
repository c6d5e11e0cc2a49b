// sequential: the sequential branch-and-bound search (see sequential.h).
#include "mip/search/sequential.h"
#include "mip/records/status.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "mip/records/threads.h"
#include "mip/cuts/sep_farkas.h"
#include "mip/cuts/sep_bqp.h"
#include "mip/node/kkt_tighten.h"
#include "mip/node/lazy.h"
#include "mip/cuts/user_cuts.h"
#include "mip/heur/common.h"
#include "mip/heur/dispatch.h"
#include "mip/heur/dive_propagate.h"
#include "mip/heur/submip.h"
#include "mip/heur/before_lp.h"
#include "mip/heur/special_tasks.h"
#include "mip/search/parallel.h"
#include "mip/node/callback_invoke.h"
#include "mip/records/bound_changes.h"
#include "mip/records/best_bound.h"
#include "mip/branch/branching.h"
#include "mip/branch/orbital.h"
#include "mip/branch/variable_select.h"
#include "mip/structure/conflicts.h"
#include "mip/structure/dominance.h"
#include "mip/records/heur_stats.h"
#include "mip/records/incumbent.h"
#include "mip/records/search_limits.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/node_log.h"
#include "mip/tree/node_log_entry.h"
#include "mip/structure/propagation.h"
#include "mip/structure/row_classes.h"
#include "mip/tree/node.h"
#include "mip/tree/node_lists.h"
#include "mip/structure/lp_bounds.h"
#include "mip/search/node_cuts.h"
#include "mip/node/node_lp.h"
#include "mip/node/redcost_fixing.h"
#include "mip/node/solve.h"
#include "mip/node/node_qcp.h"
#include "mip/node/outer_approx.h"
#include "mip/records/cone_list.h"
#include "mip/records/object.h"
#include "mip/tree/pack.h"
#include "mip/presolve/road.h"
#include "mip/root/represolve.h"
#include "mip/structure/probe.h"
#include "mip/structure/symmetry_detect.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/sos_pseudocosts.h"
#include "mip/tree/node_queue.h"
#include "mip/root/cut_loop.h"
#include "mip/root/parallel_root.h"
#include "mip/records/run_record.h"
#include "mip/records/search_record.h"
#include "mip/node/switch.h"
#include "mip/node/purge.h"
#include "mip/tree/node_store.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"
#include "mip/node/offer.h"
#include "mip/search/dive_choice.h"
#include "mip/search/unbounded_node.h"

namespace {

thread_local MipSearchRows t_last_search_rows{};

constexpr int kBufferRow = 0;        // the search thread's buffer row of the open-node queue
constexpr int kHeldSlots = 6;        // two slot groups: a node and the two children made from it each
constexpr int kMaxChildren = 16;

// The summary of a held node taken before it is processed: its parent's
// fractional count and infeasibility sum.
struct SlotSummary {
  int32_t fractional;
  double infeasibility;
};

struct Search {
  Environment *env;
  vrnlp *lp;                  // the MIP problem (column types, objective sense)
  vrnlp *node_lp;             // the continuous copy the search solves on
  vrnlp *original;            // the problem handed to the optimizer (null: lp itself)
  bool qcp_decided = false;   // its QCP relaxation decided the node (an integral solution is the QCP's)
  MipObject *mip;
  MipHolder *holder;          // the problem's holder: search record and packing layout
  MipSearchRecord *rec;
  IncumbentHolder *inc;
  NodeStore *store;
  const char *ctype;
  int n;
  double *global_lb, *global_ub;   // [n] root bounds of the node LP (unscaled)
  BoundChangeList *spare;          // work list of the node switch
  ChildBranch *branches;
  int branch_capacity;
  // The held nodes, laid out from the current index: held[0] is the node in
  // process, held[1] and held[2] its children, held[3..5] the other slot
  // group (the dive control's slots current, current + 1, ... modulo 6).
  MipNode *held[kHeldSlots];
  int dive_slot = 0;               // the dive control's current index, 0 or 3
  MipCallbackData callback;        // callback data of the thread's calls
  int64_t incumbents;
  int64_t prev_fractional;         // fractional count of the last node that had one; -1 none
  double last_store_bound;         // store's best bound at the last selection
  int threads;                     // workers of the tree search after the root (1: this thread alone)
  int parallel_mode;               // 1 deterministic, -1 opportunistic
  SearchWorker *worker;            // the parallel worker this search runs for, or null
  double worker_floor;             // a worker's bound of the open nodes outside its store
  // The nodes this search could neither close by a proof nor branch (their
  // relaxation without a verdict, their point refused without a proof, every
  // integer column fixed): taken out of the tree, they stay open by their
  // smallest bound, which bounds the search until the cutoff reaches it.  A
  // worker keeps them in its SearchWorker instead.
  double unsettled_bound = 1e75;
  int64_t unsettled_nodes = 0;
  int worker_stopped;              // the worker leaves because the run stops
  bool dive_ended;                 // the last node processed ended its dive
  // The node in process was taken from the store after the previous node's
  // dive ended (not the first node of the search or of a worker's batch):
  // its cut rounds may run in full.
  bool selected_after_dive = false;
  bool stopped_between_nodes;      // a limit stopped the search before it took up the next node
  int32_t special_task;            // special heuristic task (0x10, 0x20, 0x40) due at the next fractional node; 0
  bool seed_tree;                  // the traditional search seeds its tree's draws once the root is processed
  double seen_cutoff = 1e75;       // cutoff (minimisation form) when the root bounds last took the object's
  // The node the LP moved to after the last node has changes that a global
  // fixing excludes.  The finding holds for that node alone: a worker's
  // exchange may put it back in the store and take up another.
  bool bounds_crossed = false;
  const MipNode *crossed_node = nullptr;   // the node bounds_crossed was found for
  int64_t crossed_seqnum = -1;             // its sequence number then
  // The node in process already met the incumbent-based sub-MIPs, local
  // branching, in its fractional heuristics (reset per node).
  bool incumbent_submips_ran = false;
  bool local_branching_ran = false;
  // VRN_PARAM_PREIND as the pass began: the search's own setting of it
  // (presolve off for node LPs that start from a basis) does not say whether
  // the model was presolved.
  int32_t pass_presolve = 1;
  // A search of several threads works its tree on this thread alone until
  // the tree needs the workers (tree_needs_workers): the count at which its
  // tree began here, and whether it has begun.
  uint64_t tree_start = 0;
  bool tree_started = false;
};

// A search that a limit stopped between two nodes: its node LP, held nodes and
// bounds, kept in the MIP object (with the object's node store) so that the
// next run on the same problem goes on with it.
}  // namespace
struct MipSuspendedSearch {
  Search s;
  // The simplex pricing rules (VRN_PARAM_DPRIIND, VRN_PARAM_PPRIIND) the
  // search's LPs ran with when it stopped: the node-LP configuration choice
  // writes them into the run's parameters, which the run gives back to the
  // user's values when it ends.
  int32_t dual_pricing;
  int32_t primal_pricing;
};
namespace {

bool has_incumbent(const Search &s) { return mip_incumbent_exists(s.inc, nullptr) != 0; }

// The searched problem has SOS sets or indicators, which its relaxation
// leaves out (a Benders master answers for its own unbounded root).
bool relaxation_lacks_sets(const Search &s) {
  if (s.mip->benders_master) return false;
  const SosSetStore *sos = s.lp->data->sos;
  const IndicatorSet *indicators = mip_indicator_set_of(s.lp);
  return (sos && sos->count > 0) || (indicators && indicators->count > 0);
}

// The presolve and aggregator switches (VRN_PARAM_PREIND, VRN_PARAM_AGGIND)
// of one search, put back when it ends: the root relaxation and the tree
// change them for their LPs, and the repeated presolve, polishing and the
// next pass read the user's values again.
class PresolveSwitches {
 public:
  explicit PresolveSwitches(Environment *env)
      : P_(env->lp_params), preind_(P_->preind), aggind_(P_->aggind) {}
  ~PresolveSwitches() {
    P_->preind = preind_;
    P_->aggind = aggind_;
  }
  PresolveSwitches(const PresolveSwitches &) = delete;
  PresolveSwitches &operator=(const PresolveSwitches &) = delete;

 private:
  LpParams *P_;
  int32_t preind_, aggind_;
};

// The root relaxation is solved unpresolved when the search record's
// relaxation-presolve setting (VRN_PARAM_RELAXPREIND, resolved at setup) is 0.
void set_root_relaxation_presolve(Environment *env, const MipSearchRecord *rec) {
  if (rec->relax_presolve != 0) return;
  env->lp_params->preind = 0;
  env->lp_params->aggind = 0;
}

// The LPs of the search after the root relaxation start from a basis and are
// solved unpresolved, except when the barrier solves the nodes
// (VRN_PARAM_SUBALG or the record's node algorithm 4), hidden parameter 2088
// asks for presolved node LPs, or the quadratic constraints are solved through
// their relaxation.  The before-LP heuristics are off from here on (hidden
// 2149 at -1): a later pass of the run or an auxiliary search made with a
// copy of these parameters does not run them again.
void set_search_presolve(const Search &s) {
  Environment *env = s.env;
  const MipParams *mp = env->mip_params;
  const bool presolved = mp->subalg == 4 || s.rec->node_algorithm == 4 || mp->node_lp_presolve != 0 ||
                         (s.mip->miqcp_strategy == 1 && lp_is_qcp(s.lp));
  env->lp_params->preind = presolved ? 1 : 0;
  env->lp_params->aggind = presolved ? 1 : 0;
  env->mip_params->unassigned_2149 = -1;
}

// The log the search prints through: the run's (the MIP object's), which
// also carries the incumbents found outside node processing and writes the
// incumbent files, so that they all follow one order; a MIP object without
// one gets a log of the search's own.  The display settings are this pass's
// and the elapsed time that of the search record's stopwatch (the run's).
// 0 or 1001.
int open_search_log(Environment *env, vrnlp *lp, MipObject *mip, const MipSearchRecord *, const Stopwatch *clock,
                    NodeLogHandle **out) {
  *out = mip->node_log;
  if (!*out) {
    if (int ls = mip_log_create(env, lp, mip, out, nullptr)) return ls;
  }
  NodeLog *log = (*out)->log;
  const MipParams *p = env->mip_params;
  thr_rwlock_write(env, &log->lock);
  log->display = p->mipdisplay;
  log->interval = p->mipdisplay == 5 ? 1 : p->mipinterval;
  log->clock = clock;
  log->problem = lp;
  log->sense = lp->data->objsen < 0 ? -1.0 : 1.0;
  thr_rwlock_unlock(&log->lock);
  return 0;
}

// The search's log when it was its own goes with the search.
void close_search_log(Environment *env, MipObject *mip, NodeLogHandle **log) {
  if (*log != mip->node_log) mip_log_release(env, log);
  *log = nullptr;
}

// The MIP object's iteration count after `own` iterations of this search: a
// worker's copy counts the whole search's, as merged at its last exchange,
// plus its own since (what its callbacks and separators read).
void publish_iterations(const Search &s, int64_t own) {
  s.mip->counters[4] = s.worker ? mip_worker_iteration_view(s.worker, own) : own;
}

// A node taken up advances the thread's node counter by the record's stride:
// 1 for one thread, the worker count n on a worker, so that worker k's
// counters stay in their own residue class and no two workers ever hold the
// same counter value (the tests of a counter against an incumbent's found-at
// counter or the last strong-branching counter name one node of one worker).
void count_node_started(MipSearchRecord *rec) { rec->node_counter += std::max<int64_t>(rec->seqnum_stride, 1); }

int held_count(const Search &s) {
  int k = 0;
  for (MipNode *node : s.held) k += node != nullptr;
  return k;
}

// The bound of the nodes the search keeps open without processing them
// (a worker: its own; the others' reach it in its floor at the exchanges),
// 1e75 once the cutoff has reached it (every one of them is then closed by
// its bound), and their count.
double unsettled_floor(const Search &s, int64_t *count) {
  double b = s.unsettled_bound;
  int64_t k = s.unsettled_nodes;
  if (s.worker) {
    b = std::min(b, s.worker->unsettled_bound);
    k += s.worker->unsettled_nodes;
  }
  if (b >= 1e75 || b >= mip_get_cutoff(s.env, s.inc)) {
    b = 1e75;
    k = 0;
  }
  if (count) *count = k;
  return b;
}

// min(incumbent pruning objective, store's best bound, every held node's bound).
double local_best_bound(const Search &s) {
  double b = mip_incumbent_pruning_objective(s.inc);
  b = std::min(b, s.store->best_bound);
  for (MipNode *node : s.held)
    if (node) b = std::min(b, node->bound);
  if (s.worker) b = std::min(b, std::min(s.worker_floor, s.worker->gap_bound));
  else if (s.threads > 1) b = std::min(b, s.worker_floor);
  return std::min(b, unsettled_floor(s, nullptr));
}

// The status of a search whose tree is exhausted: optimal (or infeasible)
// unless nodes it could not settle stay open below the cutoff; then the
// incumbent is proven within the gap tolerances only when their bound lies
// within them, and otherwise the search ended without a proof (109 with an
// incumbent, 110 without).
int exhausted_status(Search &s, int settled_status) {
  const double floor = unsettled_floor(s, nullptr);
  if (floor >= 1e75 || (settled_status != MIPST_OPTIMAL && settled_status != MIPST_INFEASIBLE)) return settled_status;
  if (settled_status == MIPST_OPTIMAL && !mip_node_keep_test(s.env, s.mip, floor)) return MIPST_OPTIMAL_TOL;
  return settled_status == MIPST_OPTIMAL ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
}

void drop_node(Search &s, MipNode **node_p, int kind) {
  if (!*node_p) return;
  mip_node_removed(s.env, s.mip->run_record, *node_p, kind);
  brn_free_node(s.env, node_p);
}

// A node that can be neither closed by a proof nor branched leaves the tree
// without being closed: its bound (the larger of its own and the LP
// objective z, when that bounds the node) stays among the search's open
// bounds, so that no final bound and no status claims what it may hold.
// Processing it again would meet the same end.
void set_node_aside(Search &s, MipNode **node_p, double z) {
  if (!*node_p) return;
  const double bound = std::max((*node_p)->bound, z);
  double &floor = s.worker ? s.worker->unsettled_bound : s.unsettled_bound;
  int64_t &count = s.worker ? s.worker->unsettled_nodes : s.unsettled_nodes;
  floor = std::min(floor, bound);
  ++count;
  drop_node(s, node_p, MIP_NODE_CLOSED);
}

// Appends a packed node to the thread's buffer row (moving a full row into the
// queue first).
int push_node(Search &s, MipNode **node_p) {
  MipNode *node = *node_p;
  if (!node) return 0;
  int st = mip_queue_buffer_node(s.env, s.mip, kBufferRow, node);
  if (st) {
    if ((st = mip_store_flush_buffer(s.env, s.mip, kBufferRow))) return st;
    if ((st = mip_queue_buffer_node(s.env, s.mip, kBufferRow, node))) return st;
  }
  *node_p = nullptr;
  return 0;
}

// The status and method of the node LP just solved, for the MIP queries.
void record_subproblem(MipObject *mip, const vrnlp *node_lp) {
  mip->subproblem_status = node_lp->solnstat;
  mip->subproblem_method = node_lp->solinfo ? node_lp->solinfo->method : 0;
}

// The stop status of a node-LP solve in the MIP form.
int lp_stop_status(int st, bool incumbent) {
  switch (st) {
    // A step that saw an incumbent of its own reports the form with one
    // (107, 131, 113, 203); the search's incumbent decides the form here.
    case MIPST_TIME_LIM_FEAS: case MIPST_TIME_LIM_INFEAS:
      return incumbent ? MIPST_TIME_LIM_FEAS : MIPST_TIME_LIM_INFEAS;
    case MIPST_DETTIME_LIM_FEAS: case MIPST_DETTIME_LIM_INFEAS:
      return incumbent ? MIPST_DETTIME_LIM_FEAS : MIPST_DETTIME_LIM_INFEAS;
    case MIPST_ABORT_FEAS: case MIPST_ABORT_INFEAS: return incumbent ? MIPST_ABORT_FEAS : MIPST_ABORT_INFEAS;
    case 203: case MIP_STATUS_ITERATION_BUDGET: return incumbent ? 203 : 204;
    default: return 0;
  }
}

// The MIP status a failed node-LP solve ends the search with: its stop status,
// the failure then cleared, or otherwise a failure status.
int node_lp_end_status(int *st, bool incumbent) {
  int status = lp_stop_status(*st, incumbent);
  if (status) *st = 0;
  else status = incumbent ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
  return status;
}

// The MIP status a callback's failure ends the search with: its FAIL (113 with
// an incumbent, 114 without) stays, the failure then cleared; anything else is
// a failure of the search.
int callback_end_status(int *st, bool incumbent) {
  if (*st == MIPST_ABORT_FEAS || *st == MIPST_ABORT_INFEAS) {
    const int status = *st;
    *st = 0;
    return status;
  }
  return incumbent ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
}

// A node LP the solve callback solved, read as the engine's own node-LP
// solve reads its result: an optimal LP gives its objective (minimisation
// form) and x to the search record.  An LP the user left without an optimum
// (and neither infeasible nor at the objective limit) keeps the node's bound
// as its objective, or the objective of a dual-feasible end, or -1e37 when
// unbounded; when it holds a solution of any kind the failure record gets its
// status and method.  Such a node is unsolved: the branching of unsolved
// nodes re-solves, splits or fails it, it is never pruned as cut off.  A time
// limit, deterministic time limit or abort inside the user's solve stops the
// search as it would inside the engine's (108, 132, 114).
int read_user_solved_node(Search &s, NodeLpFailure *failure) {
  vrnlp *lp = s.node_lp;
  const int ls = lp->solnstat;
  if (ls == VRN_STAT_ABORT_TIME_LIM) return 108;
  if (ls == VRN_STAT_ABORT_DETTIME_LIM) return 132;
  if (ls == VRN_STAT_ABORT_USER) return 114;
  const double sense = lp->data->objsen < 0 ? -1.0 : 1.0;
  if (ls == VRN_STAT_OPTIMAL || ls == VRN_STAT_OPTIMAL_INFEAS) {
    int stat = 0;
    double obj = 0;
    const int st = lp_get_solution(s.env, lp, &stat, &obj, s.rec->lp_x, nullptr, nullptr, nullptr);
    if (!st) s.rec->lp_objective = sense * obj;
    return st;
  }
  if (ls == VRN_STAT_INFEASIBLE || lp_status_is_objlimit(lp)) return 0;
  int method = -1, type = 0, pfeas = 0, dfeas = 0;
  const int st = lp_get_solninfo(s.env, lp, &method, &type, &pfeas, &dfeas);
  if (st) return st;
  if (type != 0 && failure && !mip_lp_failure_holds(failure)) {
    failure->code = std::abs(ls);
    failure->method = method;
  }
  double obj = 0;
  if (lp_status_is_unbounded(lp)) s.rec->lp_objective = -1e37;
  else if (type != 0 && dfeas && !lp_get_objval(s.env, lp, &obj)) s.rec->lp_objective = sense * obj;
  return 0;
}

// The choice of the node after a branching: dive into the first child, or give
// every held node back to the store.  Returns 0 or a packing status; *dive_ended
// tells whether the store must provide the next node.
// Every integer column of the node LP is fixed and every set is met by the
// bounds: an integral node has no other integer point to give.
bool integers_fixed(Search &s) {
  const ProblemData *d = s.node_lp->data;
  const double *scale = d->colscale_applied;
  const int n = std::min(d->ncols, s.n);
  WorkCounter *counter = env_counter(s.env);
  clk_charge(counter, 2 * static_cast<uint64_t>(std::max(n, 0)));
  for (int j = 0; j < n; ++j) {
    if (s.ctype[j] == 'C') continue;
    const double width = d->ub[j] - d->lb[j];
    if ((scale ? width / scale[j] : width) > 1e-10) return false;
  }
  const SosSetStore *sos = s.lp->data->sos;
  for (int k = 0; sos && k < sos->count; ++k)
    if (!brn_sos_satisfied_by_bounds(s.node_lp, sos, k, counter)) return false;
  return true;
}

// A node whose integer columns are all fixed and whose LP point the cones
// still refuse once their tangent cuts stop moving it (the LP meets a cut
// within its tolerance while the cone is missed by a little more): the node
// is decided by its QCP relaxation, solved by the barrier with the node's
// bounds.  Its optimum becomes the node's integral solution, each head
// raised to its cone where the barrier left it a little short; an
// infeasible QCP closes the node.  A QCP that ends otherwise (its best
// numerical point, a limit of the barrier's own) has no verdict: the node is
// left unsolved, with the node LP's objective as its bound, for the branching
// to keep open; it is neither closed nor the end of the search.
int decide_by_node_qcp(Search &s, int *state) {
  vrnlp *q = s.node_lp->node_qcp;
  if (!q || !q->qconstrs) return 0;
  Environment *env = s.env;
  const int n = q->data->ncols;
  if (n <= 0 || n > s.node_lp->data->ncols) return 0;
  double *x = mem_alloc_n<double>(env, n);
  if (!x) return VRNERR_NO_MEMORY;
  double z = 1e75;
  int status = 0;
  int st = qc_solve_node_qcp(env, s.mip, s.holder, s.ctype, s.node_lp, x, &z, &status);
  if (!st && status == VRN_STAT_INFEASIBLE) *state = MIP_STATE_INFEASIBLE;
  else if (!st && z >= 1e75) *state = MIP_STATE_UNSOLVED;
  if (!st && z < 1e75) {
    qc_raise_cone_heads(static_cast<const MipConeList *>(s.mip->cone_data.current), x, n);
    st = qc_disagg_extend_point(env, s.lp, x, n);
  }
  if (!st && z < 1e75) {
    std::memcpy(s.rec->lp_x, x, sizeof(double) * static_cast<size_t>(n));
    s.rec->lp_objective = z;
    s.qcp_decided = true;
    *state = MIP_STATE_INTEGRAL;
  }
  mem_free(env->allocator, &x);
  return st;
}

// A point of the node QCP's columns offered as an incumbent once it meets
// the problem's rows, bounds, integrality and cones (the node step's cut loop
// gives it its checked candidates through QcOaCandidateOffer).
int offer_cone_candidate(void *context, const double *x, int *found) {
  Search &s = *static_cast<Search *>(context);
  return heur_offer_checked_solution(s.env, s.mip, s.original ? s.original : s.lp, s.lp, s.rec, 0, 1, 1, 0, x, found,
                                     nullptr);
}

// The node QCP's columns of the search record's point, copied for a refused
// candidate below the cutoff (*x null when there is none to settle).
int copy_refused_point(Search &s, double **x, int *n) {
  *x = nullptr;
  *n = 0;
  const vrnlp *q = s.node_lp->node_qcp;
  if (!q || !q->qconstrs) return 0;
  const int m = q->data->ncols;
  if (m <= 0 || m > s.node_lp->data->ncols || s.rec->lp_objective >= mip_get_cutoff(s.env, s.inc)) return 0;
  if (!(*x = mem_alloc_n<double>(s.env, m))) return VRNERR_NO_MEMORY;
  std::memcpy(*x, s.rec->lp_x, sizeof(double) * static_cast<size_t>(m));
  *n = m;
  return 0;
}

// x with each head raised onto its cone and the disaggregated cones' columns
// put onto their pieces, offered as an incumbent (offer_cone_candidate).
int offer_raised_point(Search &s, double *x, int n, int *found) {
  qc_raise_cone_heads(static_cast<const MipConeList *>(s.mip->cone_data.current), x, n);
  const int st = qc_disagg_extend_point(s.env, s.lp, x, n);
  return st ? st : offer_cone_candidate(&s, x, found);
}

// The root outer approximation of the cones, when the node LP carries the
// node QCP beside it (MIQCPSTRAT 0 or 2, the root not solved by the barrier):
// with the Markowitz tolerance at 0.1, advanced starts and numerical emphasis
// on.  When it finds the LP outer approximation inadequate and MIQCPSTRAT is
// 0, the search goes on with the QCP relaxations as node LPs: the node LP is
// made again as the QCP, the cone list follows it, and the root is solved
// again.  *optimal whether the root LP ends optimal.
// An integral node LP point the cones refuse, with integer columns still
// free: the candidate is repaired by the node QCP with its integer columns
// fixed at the point, and the repaired point, each head raised onto its cone,
// is offered as an incumbent when the check accepts it below the cutoff.  The
// node itself goes on; a repair that met no verdict (the barrier ended
// neither optimal nor infeasible) marks it (refusal_without_verdict) for its
// branching.
int repair_refused_candidate(Search &s) {
  s.rec->refusal_without_verdict = 0;
  double *x = nullptr;
  int n = 0;
  int st = copy_refused_point(s, &x, &n);
  if (st || !x) return st;
  Environment *env = s.env;
  double z = 1e75;
  int rejected = 0, accepted = 0, unchanged = 0;
  st = qc_check_candidate_cones(env, s.mip, s.holder, s.ctype, s.node_lp, x, &z, &rejected, &accepted, &unchanged);
  const int ls = s.node_lp->node_qcp->solnstat;
  if (!st && !unchanged && ls != VRN_STAT_OPTIMAL && ls != VRN_STAT_INFEASIBLE) s.rec->refusal_without_verdict = 1;
  if (!st && accepted && !unchanged && z < mip_get_cutoff(env, s.inc)) {
    int found = 0;
    st = offer_raised_point(s, x, n, &found);
  }
  mem_free(env->allocator, &x);
  return st;
}

// The objective the node LP's reduced costs are measured from: the search
// record's, except at a node its QCP relaxation decided with an integral
// solution, where the record holds the value of that solution and the node
// LP keeps its own (lower) optimum.
double reduced_cost_objective(const Search &s) {
  double z = 0;
  if (!s.qcp_decided || !lp_is_optimal(s.node_lp) || lp_get_objval(s.env, s.node_lp, &z)) return s.rec->lp_objective;
  return std::min(s.rec->lp_objective, s.node_lp->data->objsen < 0 ? -z : z);
}

// The root relaxation is the problem's QCP relaxation (the nodes solve QCP
// relaxations) and the barrier left it without a verdict: at its best
// numerical point, at its own iteration limit, or with no status.  A barrier
// run cannot be taken up where it stopped (its start is not kept), so a
// relaxation stopped at the iteration limit is no nearer a verdict than one
// at its best point.  The root then goes into the tree unsolved, bounded by
// nothing, and is branched as every node whose relaxation has no verdict is:
// a relaxation the barrier cannot settle (a cone its bounds pinch to one
// point, which leaves no interior) fails no run.
bool qcp_relaxation_without_verdict(const vrnlp *node_lp) {
  const int ls = node_lp->solnstat;
  return lp_is_qcp(node_lp) && ls != VRN_STAT_OPTIMAL && ls != VRN_STAT_OPTIMAL_INFEAS &&
         ls != VRN_STAT_INFEASIBLE && ls != VRN_STAT_ABORT_OBJ_LIM && ls != VRN_STAT_UNBOUNDED &&
         ls != VRN_STAT_INForUNBD && ls != VRN_STAT_ABORT_TIME_LIM && ls != VRN_STAT_ABORT_DETTIME_LIM &&
         ls != VRN_STAT_ABORT_USER;
}

int remake_node_lp(Search &s);

int root_outer_approximation(Search &s, int64_t *its, bool *optimal) {
  Environment *env = s.env;
  MipObject *mip = s.mip;
  *optimal = true;
  if (!s.node_lp->node_qcp || mip->miqcp_strategy == 1 || env->mip_params->startalg == 4) return 0;
  LpParams *lpp = env->lp_params;
  const double epmrk = lpp->epmrk;
  const int32_t advind = lpp->advind, emphasis = lpp->numericalemphasis;
  lpp->epmrk = 0.1;
  lpp->advind = 1;
  lpp->numericalemphasis = 1;
  int verdict = 1, no_progress = 0;
  int st = qc_oa_root(env, mip, s.lp, s.node_lp, s.holder, s.ctype, s.rec, &s.rec->lp_objective, s.rec->lp_x, its,
                      &verdict, &no_progress, nullptr);
  lpp->epmrk = epmrk;
  lpp->advind = advind;
  lpp->numericalemphasis = emphasis;
  // Lift-and-project cuts at their automatic setting: off for the search when
  // the outer approximation made no progress at the root.
  if (!st && env->mip_params->landpcuts == 0) mip->cut_switches.liftproj_cuts = no_progress;
  // A node problem with a quadratic objective keeps the outer approximation:
  // QCP relaxations at the nodes do not take one.
  if (!st && verdict == -1 && mip->miqcp_strategy == 0 && !lp_is_qp(s.node_lp)) {
    mip->miqcp_strategy = 1;
    mip_set_cone_data(env, mip, nullptr);
    st = remake_node_lp(s);
    s.rec->cut_active_position = 0;
    if (!st) st = mip_load_node_bounds(env, s.node_lp, 0, s.global_lb, s.global_ub, nullptr);
    if (!st) st = qc_setup_mip_cones(env, s.node_lp, mip);
    NodeLpFailure failure;
    mip_reset_lp_failure(&failure);
    int64_t work = 0;
    if (!st)
      st = mip_solve_node_lp(env, mip, s.node_lp, s.holder, nullptr, s.ctype, 4, &failure, its, &work,
                             &s.rec->lp_objective, s.rec->lp_x);
  }
  *optimal = !st && (s.node_lp->solnstat == VRN_STAT_OPTIMAL || s.node_lp->solnstat == VRN_STAT_OPTIMAL_INFEAS);
  return st;
}

int choose_next_dive_node(Search &s, int nchildren, int variable_branched, double z, const SlotSummary &summary,
                          bool *dive_ended) {
  Environment *env = s.env;
  MipSearchRecord *rec = s.rec;
  MipObject *mip = s.mip;
  const MipParams *mp = env->mip_params;
  int st = 0;
  *dive_ended = false;
  // The slots by the dive control's numbers: slot k of the current layout is
  // held[(k - current) mod 6].
  const int cur = s.dive_slot == 3 ? 3 : 0;
  MipNode *slot[kHeldSlots];
  for (int k = 0; k < kHeldSlots; ++k) slot[k] = s.held[(k - cur + kHeldSlots) % kHeldSlots];
  auto write_back = [&](int current) {
    for (int k = 0; k < kHeldSlots; ++k) s.held[(k - current + kHeldSlots) % kHeldSlots] = slot[k];
    s.dive_slot = current;
  };
  auto push = [&](int k) {
    if (!slot[k]) return 0;
    const int ps = push_node(s, &slot[k]);
    return ps;
  };

  // 1.
  DiveChoiceInput in;
  in.best_bound = mip_best_bound(mip->best_bound);
  in.backtrack = rec->backtrack;
  in.z = z;
  double record_cutoff = 1e75;
  mip_incumbent_read_lock(env, s.inc);
  double P = mip_incumbent_pruning_objective(s.inc);
  IncumbentRecord *r = mip_incumbent_record(s.inc, &record_cutoff);
  double C = mip_incumbent_objective(s.inc);
  const bool kind_flag = r && r->kind == 1;
  in.incumbent = has_incumbent(s);
  const double pruning_bound = mip_incumbent_pruning_bound(s.inc);
  mip_incumbent_unlock(s.inc);
  if (kind_flag) P = C = 1e75;
  in.pruning_objective = P;
  in.incumbent_value = C;
  // n: the nodes this thread has taken up (a worker's own, not the search's):
  // its counter advances by the stride per node.
  in.nodes = rec->node_counter / std::max<int64_t>(rec->seqnum_stride, 1);
  in.dives = rec->dives_ended;
  in.dives_at_bound_move = rec->dives_at_bound_move;
  in.node_select = s.store->node_select;
  in.mipemphasis = mp->mipemphasis;
  in.dive_type = rec->dive_type;
  in.branch_direction = rec->branch_direction;
  in.variable_select = rec->variable_select;
  in.root_fractional = mip->root_infeasibility_count;
  in.root_objective = mip->root_objective;
  in.children = nchildren;
  in.variable_branched = variable_branched;
  // Estimates may be favoured unless the branching direction is fixed.
  in.favour_estimates = rec->branch_direction == 0 ? 1 : 0;
  in.current = cur;

  // 2. An unbranched node goes back to the store with the LP objective as bound.
  if (slot[cur]) {
    MipNode *node = slot[cur];
    slot[cur] = nullptr;
    mip_node_removed(env, mip->run_record, node, MIP_NODE_REBOUND);
    node->bound = std::max(node->bound, z);
    mip_node_added(env, mip->run_record, node, MIP_NODE_REBOUND);
    if ((st = mip_pack_node(env, s.node_lp, rec, s.ctype, node, 0)) || (st = push_node(s, &node))) {
      slot[cur] = node;
      write_back(cur);
      return st;
    }
  }
  // 3. The candidates.
  if (!slot[1] && slot[2]) std::swap(slot[1], slot[2]);
  if (!slot[4] && slot[5]) std::swap(slot[4], slot[5]);
  auto view = [](const MipNode *node) {
    DiveCandidateView v;
    if (!node) return v;
    v.present = true;
    v.bound = node->bound;
    v.parent_objective = node->parent_objective;
    v.estimate = node->estimate;
    v.fractional = node->infeasibility_count;
    return v;
  };
  in.c1 = view(slot[1]);
  in.c3 = view(slot[3]);
  in.c4 = view(slot[4]);
  MipNode *F = slot[cur + 1];
  in.first_child = F != nullptr;
  in.fractional = static_cast<int32_t>(rec->fractional_count);
  in.infeasibility = rec->infeasibility_sum;
  in.parent_fractional = summary.fractional;
  in.parent_infeasibility = summary.infeasibility;
  in.dive_length = rec->dive_length;
  in.columns = s.n;
  // 8. The dive stays below the incumbent's cutoff.
  in.past_cutoff = (mp->incumbent_reductions == 0 && mp->pool_hold == 0 && z > record_cutoff) ||
                   (mp->pool_hold != 0 && z > pruning_bound);

  // 4 to 8.
  const DiveChoice choice = mip_dive_choice(in);
  const int kind = choice.kind;
  const MipNode *chosen = kind == DIVE_CHOOSE_C1 ? slot[1] : kind == DIVE_CHOOSE_C4 ? slot[4]
                        : kind == DIVE_CHOOSE_C3 || kind == DIVE_CHOOSE_C3_JUMP ? slot[3] : nullptr;

  // 9. The first child, not chosen, still stands for the LP's bounds: it is
  // packed now (a sibling that took its slot was packed when it was made).
  if (F && chosen != F && F->state != 'T' && (st = mip_pack_node(env, s.node_lp, rec, s.ctype, F, 0))) {
    write_back(cur);
    return st;
  }
  // 10. Nothing chosen: everything held goes back to the store.
  if (kind == DIVE_CHOOSE_NONE) {
    for (int k = 0; k < kHeldSlots; ++k)
      if ((st = push(k))) {
        write_back(cur);
        return st;
      }
    write_back(0);
    rec->dive_length = 0;
    *dive_ended = true;
  } else {
    // 11. The rearrangement.
    int next = 0;
    const int *give = nullptr;
    static const int kAfterC1[] = {3, 4, 5, -1}, kAfterC4[] = {0, 1, 2, -1}, kAfterJump[] = {1, 2, -1};
    if (kind == DIVE_CHOOSE_C1) give = kAfterC1;
    else if (kind == DIVE_CHOOSE_C4) give = kAfterC4;
    else if (kind == DIVE_CHOOSE_C3_JUMP) give = kAfterJump;
    for (int q = 0; give && give[q] >= 0; ++q)
      if ((st = push(give[q]))) {
        write_back(cur);
        return st;
      }
    if (kind == DIVE_CHOOSE_C1) {
      slot[0] = slot[1];
      slot[1] = nullptr;
      slot[3] = slot[2];
      slot[2] = nullptr;
    } else if (kind == DIVE_CHOOSE_C4) {
      slot[0] = slot[4];
      slot[4] = nullptr;
      slot[3] = slot[5];
      slot[5] = nullptr;
    } else if (kind == DIVE_CHOOSE_C3_JUMP) {
      slot[0] = slot[3];
      slot[3] = nullptr;
    } else {
      next = 3;   // the children in slots 1 and 2 wait
    }
    write_back(next);
  }
  // 12.
  rec->backtrack_flag = choice.forced ? 1 : 0;
  rec->dive_length += 1;
  return 0;
}

void release(Search &s) {
  Environment *env = s.env;
  for (MipNode *&node : s.held) drop_node(s, &node, MIP_NODE_CLOSED);
  brn_free_child_branches(env, &s.branches, s.branch_capacity);
  s.branch_capacity = 0;
  mip_bdchg_free(env, &s.spare);
  mem_free(env->allocator, &s.global_lb);
  mem_free(env->allocator, &s.global_ub);
  if (s.mip->node_store) mip_free_node_store(env, s.mip);
  s.store = nullptr;
  if (s.rec) {
    s.rec->current_node = nullptr;
    s.rec->has_node = 0;
    mip_bdchg_clear(s.rec->changes);
  }
  if (s.node_lp) lp_free_problem(env, &s.node_lp);
}

// The search record's stopwatch is the run's, so that the elapsed times of
// the log count from the start of the optimization, over every pass.
void take_run_clock(MipSearchRecord *rec, const Stopwatch *run_clock) {
  if (rec && run_clock && clk_is_stopwatch_valid(run_clock)) clk_copy_stopwatch(&rec->clock, run_clock);
}

// Whether a product of the linearised objective of lp is a relaxation that
// the search makes exact by branching: a square, a product of two columns
// that are not binary, or one whose other factor has an infinite bound.
bool products_need_branching(const vrnlp *lp) {
  const MipQuadData *q = lp ? lp->quad_data : nullptr;
  if (!q || !q->prod_beg) return q && q->nsq > 0;
  const ProblemData *d = lp->data;
  auto binary = [&](int j) {
    return d->ctype && d->ctype[j] != 'C' && d->ctype[j] != 'S' && d->lb[j] >= 0 && d->ub[j] <= 1;
  };
  auto bounded = [&](int j) { return d->lb[j] > -1e20 && d->ub[j] < 1e20; };
  for (int i = 0; i < q->ncols; ++i)
    for (int64_t e = q->prod_beg[i]; e < q->prod_beg[i] + q->prod_cnt[i]; ++e) {
      const int k = q->prod_ind[e];
      if (k < i || q->prod_col[e] < 0) continue;
      if (k == i || (!binary(i) && !binary(k)) || !bounded(binary(i) ? k : i)) return true;
    }
  return false;
}

// The search's records: search record, node LP, packing layout, node store,
// run record, pseudocosts, root bounds.
int setup(Search &s) {
  Environment *env = s.env;
  vrnlp *lp = s.lp;
  MipObject *mip = s.mip;
  // Products made exact by branching: the rows of their product columns are
  // a relaxation, and a reduction that reads them as the problem (a dual
  // fixing, a dominance, a component or implied-integer argument from the
  // objective) could cut off its optimum.  The run's parameter blocks are
  // restored after it.
  if (mip->quad_problem == lp && products_need_branching(lp)) env->lp_params->reduce &= 1;
  // The continuous QP behind the linearised objective and its first-order
  // conditions: the polish of candidates solves the one, the nodes tighten
  // their bounds in the other.  Without them the search runs as before.
  int st = mip->quad_problem == lp ? qc_build_mip_kkt_problem(env, lp) : 0;
  if (st == VRNERR_NO_MEMORY) return st;
  st = mip_create_search_record(env, lp);
  if (st) return st;
  s.holder = lp->mip;
  s.rec = s.holder->search;
  if ((st = mip_create_node_lp(env, lp))) return st;
  s.node_lp = lp->relaxation_lp;
  lp->relaxation_lp = nullptr;
  const ProblemData *d = s.node_lp->data;
  s.n = d->ncols;
  s.ctype = lp->data->ctype;
  if ((st = mip_create_node_pack_layout(env, lp))) return st;
  if ((st = mip_build_node_pack_layout(env, lp, s.holder->pack_layout))) return st;
  s.rec->pack_layout = s.holder->pack_layout;
  const LpParams *P = env->lp_params;
  const MipParams *M = env->mip_params;
  if (mip->node_store) mip_free_node_store(env, mip);
  st = mip_create_node_store(env, &mip->node_store, 1024, s.rec->node_select, s.rec->variable_select,
                             s.rec->node_file, P->workmem, M->trelim, P->workdir);
  s.store = mip->node_store;
  if (st) return st;
  if ((st = mip_queue_create_buffers(env, s.store->queue, 1))) return st;
  if ((st = mip_add_run_record(env, lp, mip, d->ncols, d->nrows))) return st;
  if (!mip->pseudocosts && (st = brn_create_pseudocosts(env, &mip->pseudocosts, s.node_lp))) return st;
  // The SOS sets' pseudocosts (none without sets).
  if (!mip->sos_pseudocosts && !(mip->sos_pseudocosts = brn_create_sos_pseudocosts(env, s.lp, &st)) && st) return st;
  // Each better incumbent fixes columns by the root reduced-cost records on
  // the problem searched (its symmetry group spreading the fixings).
  if (M->incumbent_reductions) mip_incumbent_set_problem_link(s.inc, lp, 0);
  mip_incumbent_set_mip_object(s.inc, mip);
  if (!(s.spare = mip_bdchg_create(env, &st))) return st;
  if (!s.rec->changes && !(s.rec->changes = mip_bdchg_create(env, &st))) return st;
  mip_bdchg_clear(s.rec->changes);
  const int space = std::max(s.n, 1);
  s.global_lb = mem_alloc_n<double>(env, space);
  s.global_ub = mem_alloc_n<double>(env, space);
  if (!s.global_lb || !s.global_ub) return VRNERR_NO_MEMORY;
  // The copy is not scaled yet: its bound arrays hold the unscaled bounds.
  std::memcpy(s.global_lb, d->lb, sizeof(double) * static_cast<size_t>(s.n));
  std::memcpy(s.global_ub, d->ub, sizeof(double) * static_cast<size_t>(s.n));
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(space));
  return 0;
}

// The global fixings made since the last look (the root reduced-cost records
// fix columns in the MIP object's bounds whenever the cutoff improves) join
// the root bounds of the search and tighten the node LP's bounds of the
// columns they move.  The LP holds the root bounds with the current node's
// changes on top, so the tighter of the two is kept; a switch to another
// node afterwards resets the columns of the current node to the new root
// bounds.  O(n), once per improvement of the cutoff.
int take_object_fixings(Search &s) {
  const MipObject *mip = s.mip;
  if (!mip->lower_bounds || !mip->upper_bounds) return 0;
  const int n = std::min(s.n, s.lp->data->ncols);
  // Each column enters at most once per sense: the entries are appended
  // (type 'B') without the merge search.
  BoundChangeList *moved = s.spare;
  mip_bdchg_clear(moved);
  int st = 0;
  for (int j = 0; j < n && !st; ++j) {
    const double l = mip->lower_bounds[j], u = mip->upper_bounds[j];
    if (l > s.global_lb[j] + 1e-10) {
      s.global_lb[j] = l;
      st = mip_bdchg_add(s.env, moved, j, 'L', 'B', l);
    }
    if (!st && u < s.global_ub[j] - 1e-10) {
      s.global_ub[j] = u;
      st = mip_bdchg_add(s.env, moved, j, 'U', 'B', u);
    }
  }
  clk_charge(env_counter(s.env), 4 * static_cast<uint64_t>(std::max(n, 0)));
  if (!st && moved->count > 0) st = mip_bdchg_apply_lp(s.env, s.node_lp, moved, nullptr, nullptr, nullptr);
  mip_bdchg_clear(moved);
  return st;
}

// True when a change of the node the LP stands for lies outside the root
// bounds (a global fixing made after the node was created excludes it): the
// node holds no point of the search.
bool node_changes_cross(const Search &s) {
  const BoundChangeList *c = s.rec->changes;
  const int k = mip_bdchg_count(c);
  for (int i = 0; i < k; ++i) {
    const int j = c->column[i];
    if (j < 0 || j >= s.n) continue;
    const char sense = c->sense[i];
    const double v = c->value[i];
    if ((sense == 'L' || sense == 'B') && v > s.global_ub[j] + 1e-9) return true;
    if ((sense == 'U' || sense == 'B') && v < s.global_lb[j] - 1e-9) return true;
  }
  clk_charge(env_counter(s.env), 2 * static_cast<uint64_t>(std::max(k, 0)));
  return false;
}

// The node LP made again from the problem (after its rows changed); the
// callback data follows it.
int remake_node_lp(Search &s) {
  lp_free_problem(s.env, &s.node_lp);
  const int st = mip_create_node_lp(s.env, s.lp);
  s.node_lp = s.lp->relaxation_lp;
  s.lp->relaxation_lp = nullptr;
  s.callback.node_lp = s.node_lp;
  return st;
}

// The node LP's and the search's global bounds take the MIP object's bounds
// where those are tighter (root preparation fixed or tightened them).  The
// object's bounds and the global ones are unscaled; a scaled node LP stores
// l_j s_j: the comparison is made unscaled and the node LP gets its own form.
int tighten_to_object_bounds(Search &s) {
  const MipObject *mip = s.mip;
  if (!mip->lower_bounds || !mip->upper_bounds) return 0;
  ProblemData *d = s.node_lp->data;
  const double *cs = lp_is_scaled(s.node_lp) ? d->colscale_applied : nullptr;
  auto unscaled = [](double b, double f) { return b == 0.0 || std::fabs(b) >= 1e20 ? b : b / f; };
  auto stored = [](double b, double f) { return b == 0.0 || std::fabs(b) >= 1e20 ? b : b * f; };
  const int n = std::min(s.n, s.lp->data->ncols);
  bool moved = false;
  for (int j = 0; j < n; ++j) {
    const double l = mip->lower_bounds[j], u = mip->upper_bounds[j];
    const double f = cs ? cs[j] : 1.0;
    if (l > unscaled(d->lb[j], f)) {
      d->lb[j] = stored(l, f);
      s.global_lb[j] = l;
      moved = true;
    }
    if (u < unscaled(d->ub[j], f)) {
      d->ub[j] = stored(u, f);
      s.global_ub[j] = u;
      moved = true;
    }
  }
  clk_charge(env_counter(s.env), 4 * static_cast<uint64_t>(n));
  // The bounds were set in place: a bound scan the LP holds (its fixed
  // columns) is made again by the next solve.
  if (moved) lp_invalidate_bound_scan(s.node_lp);
  // Rows that probing proved to hold with equality, when it may change senses.
  const char *eq = mip->probe_allow_senses ? prb_root_equality_rows(mip) : nullptr;
  const int m = std::min(d->nrows, s.lp->data->nrows);
  int count = 0;
  for (int i = 0; eq && i < m; ++i) count += eq[i] && (d->sense[i] == 'L' || d->sense[i] == 'G');
  if (count == 0) return 0;
  int *rows = mem_alloc_n<int>(s.env, count);
  char *senses = mem_alloc_n<char>(s.env, count);
  int st = rows && senses ? 0 : VRNERR_NO_MEMORY;
  if (!st) {
    int k = 0;
    for (int i = 0; i < m; ++i)
      if (eq[i] && (d->sense[i] == 'L' || d->sense[i] == 'G')) {
        rows[k] = i;
        senses[k++] = 'E';
      }
    st = lp_chg_sense(s.env, s.node_lp, count, rows, senses);
  }
  mem_free(s.env->allocator, &rows);
  mem_free(s.env->allocator, &senses);
  return st;
}

// The problem's user cuts and lazy constraints into the MIP object's sets, and
// the callback data of the search's calls.
int load_user_rows(Search &s, vrnlp *original) {
  mip_init_callback_data(&s.callback, s.mip, s.rec, s.holder, s.env, s.node_lp, s.lp, original ? original : s.lp,
                         s.ctype, s.lp->data->sos, 0, 0);
  return cut_crush_user_rows(s.env, original ? original : s.lp, s.lp, 1);
}

// After an optimal root LP: model rows with slack move into the lazy set when
// hidden parameter 2057 asks for it.
int move_root_slack_rows(Search &s) {
  if (s.env->mip_params->lazy_rows_into_root != 1 || !lp_is_optimal(s.node_lp)) return 0;
  return cut_move_slack_rows_to_lazy(s.env, s.mip, s.lp, s.node_lp, s.holder, &s.callback);
}

// An unbounded root LP solved by a simplex method: lazy constraints checked
// along its ray may bound it.
int root_ray_lazy_constraints(Search &s) {
  if (s.node_lp->solnstat != VRN_STAT_UNBOUNDED || !cut_lazy_work_exists(s.mip, s.rec)) return 0;
  const int method = s.rec->node_algorithm == 1 ? 1 : 2;
  return cut_lazy_constraint_ray_loop(s.env, s.mip, s.lp, s.node_lp, s.holder, &s.callback, method,
                                      &s.rec->lp_objective);
}

// The lazy-constraint loop after an optimal node LP below the cutoff; *ok is 0
// when the last check did not accept the LP solution.
int node_lazy_constraints(Search &s, double cutoff, int *ok) {
  *ok = 1;
  if (!cut_lazy_work_exists(s.mip, s.rec) || !lp_is_optimal(s.node_lp) || s.rec->lp_objective >= cutoff) return 0;
  // The rounds on the search's node LP may delete its slack cut rows (a
  // Benders master's search, one-thread or a worker); no other caller's
  // rounds do.
  s.rec->tree_purge_lp = s.rec->tree_purge_pool || (s.worker && s.mip->benders_master) ? s.node_lp : nullptr;
  const int st = cut_lazy_constraint_loop(s.env, s.mip, s.lp, s.node_lp, s.holder, &s.callback, 2,
                                          &s.rec->lp_objective, 0, ok);
  s.rec->tree_purge_lp = nullptr;
  // A callback's FAIL (113 with an incumbent, 114 without) ends the search as an abort.
  return st == MIPST_ABORT_FEAS ? MIPST_ABORT_INFEAS : st;
}

// The node step of the outer approximation applies: the node LP carries the
// node QCP with its cones cut (not solved at the nodes), and no lazy
// constraint or lazy callback waits for the node's point.
bool outer_approximation_at_node(const Search &s) {
  return s.node_lp->node_qcp && s.mip->miqcp_strategy != 1 && !s.rec->lazy_callback &&
         cut_cutset_live_count(cut_lazy_constraint_set(s.mip)) <= 0;
}

// The node step on a classified node LP below the cutoff: a point that
// leaves a cone has the node decided by its QCP relaxation when that is
// solved or infeasible (the node then goes on with the QCP's class; an
// integral QCP solution is the node's); otherwise the node step cuts the
// cones through the lazy-constraint loop and classifies the node LP again.
int node_outer_approximation(Search &s, int *state, int *lazy_ok) {
  Environment *env = s.env;
  const double cutoff = mip_get_cutoff(env, s.inc);
  if (!lp_is_optimal(s.node_lp) || s.rec->lp_objective >= cutoff ||
      (*state != MIP_STATE_INTEGRAL && *state != MIP_STATE_FRACTIONAL))
    return 0;
  int switched = 0;
  int64_t iterations = 0;
  const QcOaCandidateOffer offer{offer_cone_candidate, &s};
  int st = qc_oa_node(env, s.mip, s.lp, s.node_lp, s.holder, &s.callback, s.ctype, s.lp->data->sos,
                      mip_indicator_set_of(s.lp), cutoff, *state, state, &switched, lazy_ok, &iterations, &offer);
  if (switched) s.qcp_decided = true;
  else record_subproblem(s.mip, s.node_lp);
  // The node LP put back as it came: the node goes on with its class.
  if (st == QC_OA_NODE_RESTORED) return 0;
  // A callback's FAIL (113 with an incumbent, 114 without) ends the search as an abort.
  return st == MIPST_ABORT_FEAS ? MIPST_ABORT_INFEAS : st;
}

// Whether head h may be raised to v in a candidate of the problem: its column
// costs nothing, v meets its bounds, and every row that holds it is a row of
// it alone that v meets, all exactly (a head past a bound by the check's
// tolerance would let a member of its cone grow by the root of that).
bool head_raisable(const Search &s, int h, double v) {
  const ProblemData *d = s.lp->data;
  const auto *rb = static_cast<const int64_t *>(s.mip->row_begin.current);
  const auto *re = static_cast<const int64_t *>(s.mip->row_end.current);
  if (!rb || !re || h < 0 || h >= d->ncols || d->obj[h] != 0) return false;
  const double xs = d->colscale_applied ? v / d->colscale_applied[h] : v;
  if (xs > d->ub[h] || xs < d->lb[h]) return false;
  const int64_t end = d->matbeg[h] + d->matcnt[h];
  clk_charge(env_counter(s.env), 2 * static_cast<uint64_t>(d->matcnt[h]) + 2);
  for (int64_t p = d->matbeg[h]; p < end; ++p) {
    const int i = d->matind[p];
    if (i >= d->nrows || i >= s.mip->row_count || re[i] - rb[i] != 1) return false;
    const double a = d->matval[p] * xs;
    if (!(d->sense[i] == 'L' ? a <= d->rhs[i] : d->sense[i] == 'G' && a >= d->rhs[i])) return false;
  }
  return true;
}

// Each head of x (the node QCP's n columns) below the norm of its cone's body
// by more than the cone test's tolerance (VRN_PARAM_EPRHS / 100) raised onto
// its cone, when head_raisable allows it; false (x partly raised) when such a
// head may not be raised or a cone reaches past the n columns.
bool raise_free_heads(const Search &s, double *x, int n) {
  const auto *l = static_cast<const MipConeList *>(s.mip->cone_data.current);
  const double eps = s.env->lp_params->eprhs / 100;
  uint64_t work = 0;
  bool ok = true;
  for (int k = 0; l && k < l->ncones && ok; ++k) {
    const int64_t b = l->cone_beg[k], e = l->cone_beg[k + 1];
    work += static_cast<uint64_t>(e - b) + 1;
    if (b == e || l->cone_coefs[b] >= 0) continue;
    const int h = l->cone_cols[b];
    double sum = 0;
    for (int64_t p = b + 1; p < e && ok; ++p) {
      ok = l->cone_cols[p] < n;
      if (ok) sum += l->cone_coefs[p] * x[l->cone_cols[p]] * x[l->cone_cols[p]];
    }
    if (!ok || h >= n) return false;
    const double need = std::sqrt(sum / -l->cone_coefs[b]);
    if (x[h] < need - eps && (ok = head_raisable(s, h, need))) x[h] = need;
  }
  clk_charge(env_counter(s.env), work);
  return ok;
}

// A refused candidate of the node step whose point meets every cone once
// heads that cost nothing and that no other column's row ties are raised onto
// their cones: the head the node QCP gives a cone that the search carries by
// its disaggregated row (bounded by a row of its own, tied to the cone by no
// row of the LP) keeps the LP's value, which the cone test refuses although
// the point is one of the problem's.  The raised point, the disaggregated
// cones' columns put onto their pieces, is offered as an incumbent once it
// meets the problem's rows, bounds, integrality and cones; taken at the node
// LP's objective, it cuts the node off (*state), which then needs no QCP
// solve.
int offer_raised_candidate(Search &s, int *state) {
  if (!outer_approximation_at_node(s)) return 0;
  double *x = nullptr;
  int n = 0, found = 0;
  int st = copy_refused_point(s, &x, &n);
  if (st || !x) return st;
  if (raise_free_heads(s, x, n) && qc_point_satisfies_cones(s.env, s.node_lp, x))
    st = offer_raised_point(s, x, n, &found);
  mem_free(s.env->allocator, &x);
  if (!st && found && s.rec->lp_objective >= mip_get_cutoff(s.env, s.inc)) *state = MIP_STATE_CUTOFF;
  return st;
}

// A candidate refused on a node LP that carries the node QCP: the point with
// its cone heads raised is offered first (offer_raised_candidate); a node it
// leaves open is, with every integer column fixed, decided by its QCP
// relaxation (decide_by_node_qcp); otherwise the point is repaired with its
// integer columns fixed and offered, and the node goes on
// (repair_refused_candidate).
int settle_refused_candidate(Search &s, int *state) {
  if (*state != MIP_STATE_REFUSED || !s.node_lp->node_qcp) return 0;
  int st = offer_raised_candidate(s, state);
  if (st || *state != MIP_STATE_REFUSED) return st;
  return integers_fixed(s) ? decide_by_node_qcp(s, state) : repair_refused_candidate(s);
}

// An integral LP after cut rows were added (or the node's bounds or rows
// changed): its point is judged as the node LP's is, by the node step of
// the outer approximation where that applies (a point off a cone then has
// the node decided by its QCP relaxation when that is solved or infeasible),
// else by the lazy-constraint loop and the classification again; a candidate
// still refused is settled by the node QCP (*state may become fractional,
// infeasible, integral at the QCP's point or refused).
int lazy_check_after_cuts(Search &s, int *state) {
  int ok = 1;
  int st = 0;
  if (outer_approximation_at_node(s)) {
    // The point judged is the LP's own, not a QCP solution of an earlier step.
    s.qcp_decided = false;
    s.rec->refusal_without_verdict = 0;
    st = node_outer_approximation(s, state, &ok);
  } else {
    if (!cut_lazy_work_exists(s.mip, s.rec)) return 0;
    st = node_lazy_constraints(s, mip_get_cutoff(s.env, s.inc), &ok);
    record_subproblem(s.mip, s.node_lp);
    if (!st)
      st = mip_classify_node_lp(s.env, s.mip, s.node_lp, s.holder, nullptr, s.ctype, mip_get_cutoff(s.env, s.inc),
                                s.lp->data->sos, mip_indicator_set_of(s.lp), state);
  }
  if (st) return st;
  if (*state == MIP_STATE_INTEGRAL && !ok) *state = MIP_STATE_REFUSED;
  return settle_refused_candidate(s, state);
}

// The root's orbit count: with the problem's group, the columns a new
// presolve would link over symmetric copies under the root bounds (not with
// reduction-mask bit 10), and the fixed-share test with that count.
bool symmetry_restart_test(Search &s) {
  const auto *group = s.lp->mip ? static_cast<const SymmetryGroup *>(s.lp->mip->symmetry.current) : nullptr;
  if (!sym_has_group(group) || (s.env->mip_params->reduction_mask_mip2 & 0x400)) return false;
  const int64_t copies = pre_symmetry_reduction_count(s.env, s.lp, group);
  if (copies <= 0) return false;
  const int extra = static_cast<int>(std::min<int64_t>(copies, INT32_MAX));
  return mip_root_fixed_share_test(s.env, s.lp, s.mip, extra, 1, env_counter(s.env)) != 0;
}

// The families the user asked for at the root only (setting 1): once the
// root's cut rounds are over their switches read -1, so the tree, and the
// search workers that copy the switches, leave them alone.
void root_only_families(Search &s) {
  const MipParams *mp = s.env->mip_params;
  MipCutSwitches &w = s.mip->cut_switches;
  const std::pair<int32_t, int32_t *> families[] = {
      {mp->gubcovers, &w.gub_covers},     {mp->covers, &w.covers},         {mp->cliques, &w.cliques_cuts},
      {mp->implbd, &w.implied_bounds},     {mp->flowcovers, &w.flow_covers}, {mp->flowpaths, &w.flow_paths},
      {mp->zerohalfcuts, &w.zerohalf_cuts}, {mp->mcfcuts, &w.mcf_cuts},     {mp->landpcuts, &w.liftproj_cuts},
      {mp->tightening_cuts, &w.switch_2080}, {mp->bqpcuts, &w.bqp_cuts},    {mp->rltcuts, &w.rlt_cuts}};
  for (const auto &[setting, sw] : families)
    if (setting == 1) *sw = -1;
}

// Zero-half cuts in the tree at the third node-cut level (hidden parameter
// 2157 at 3, the family left automatic): they stay on only on a later pass,
// and on the pass after the first restart only when that root's cut rounds
// raised the run's first bound by more than a tenth of the way to the bound
// the earlier pass had proved, on a model with some row over binary columns
// alone (row classes 0 to 12).  Otherwise the family is off for the tree.
int tree_zero_half_switch(Search &s) {
  Environment *env = s.env;
  MipObject *mip = s.mip;
  const MipParams *mp = env->mip_params;
  MipCutSwitches &w = mip->cut_switches;
  if (mp->unassigned_2157 != 3 || w.zerohalf_cuts != 0 || !mip->transformed_cuts || mp->cutpass == -1) return 0;
  const int pass = mip->summary.restart_count;
  bool keep = s.lp->data->nrows > 0 && pass != 0;
  if (keep && pass == 1) {
    int64_t reports = 0, iterations = 0;
    int cuts = 0;
    double first = 1e75, last = 1e75;
    mip_get_root_progress(env, mip->run_record, &reports, &cuts, &iterations, &first, &last);
    const double c = mip->restart_bound;
    keep = c - first > 1e-4 && last - first > 1e-4 && (last - first) / (c - first) > 0.1;
  }
  if (keep) {
    if (!mip->row_class_counts.current) {
      if (int st = mip_classify_rows(env, s.lp, mip)) return st;
    }
    const auto *counts = static_cast<const int32_t *>(mip->row_class_counts.current);
    bool binary_row = false;
    for (int k = 0; counts && k <= 12; ++k) binary_row = binary_row || counts[k] > 0;
    keep = binary_row;
  }
  if (!keep) w.zerohalf_cuts = -1;
  return 0;
}

// The root cut loop on the solved, fractional root LP, beside the parallel
// root's workers (null when none run); the root objective and the root
// node's bound follow the strengthened LP.
int root_cuts(Search &s, ParallelRootRecord *workers, NodeLpFailure *failure, int *state, MipSearchOutcome *out,
              int *stop, NodeLogHandle *log) {
  RootCutLoopArgs args{s.original ? s.original : s.lp, s.lp, s.node_lp, s.mip, s.holder, s.ctype, s.global_lb,
                       s.global_ub, s.mip->restart_allowed, &s.callback, workers};
  // The rounds' lines go into the search's log with the ItCnt of the root.
  args.log = log;
  args.log_iterations = out->iterations + s.mip->summary.carried_words[RUN_SUMMARY_CARRIED_ITERATIONS];
  RootCutLoopResult result;
  int st = mip_root_cut_loop(s.env, &args, s.rec, failure, state, &result);
  // What the workers found meanwhile comes over; they go on beside the rest
  // of the root's work.
  st = mip_root_cut_loop_done(s.env, s.lp, s.mip, workers, st);
  out->iterations += result.iterations;
  publish_iterations(s, out->iterations);
  record_subproblem(s.mip, s.node_lp);
  *stop = result.stop_status;
  // A restart request (or the restart tests after the loop: the symmetric
  // copies a new presolve would link, then the fixed share) ends the search
  // on a fractional root: the caller presolves again.  The tests decide only
  // when the repeated presolve is automatic (-1); a value of 1 to 3
  // presolves again after every root that may ask for it.
  const bool forced = s.env->mip_params->repeatpresolve > 0;
  if (!st && !*stop && *state == MIP_STATE_FRACTIONAL && s.mip->restart_allowed &&
      (forced || result.restart_request || symmetry_restart_test(s) ||
       mip_root_fixed_share_test(s.env, s.lp, s.mip, 0, 0, env_counter(s.env))))
    *stop = MIPST_RESTART;
  if (!st && s.rec->lp_objective > s.mip->root_objective && s.rec->lp_objective < 1e75) {
    s.mip->root_objective = s.rec->lp_objective;
    if (s.held[0]) s.held[0]->bound = std::max(s.held[0]->bound, s.rec->lp_objective);
  }
  // A limit or a failure in one of the rounds' solves ends the search in the
  // root: the root node keeps what the rounds proved, the objective of their
  // last LP solved to optimality (the stopped LP's objective proves nothing).
  if (st && s.held[0] && result.proven_bound < 1e75)
    s.held[0]->bound = std::max(s.held[0]->bound, result.proven_bound);
  return st;
}

// Column dominance for the tree, found once the root's cut rounds are over:
// with hidden parameters 2038 and 2112 on and dual reductions allowed
// (VRN_PARAM_REDUCE 2 or 3), on a model whose rows are all of it: no
// indicator constraints, no special ordered sets, no lazy constraints (nor
// their callback) and no quadratic data, which the relation does not see.
// With presolve off the search runs without it.
int root_dominance(Search &s) {
  Environment *env = s.env;
  const MipParams *mp = env->mip_params;
  const int reduce = env->lp_params->reduce;
  if (mp->dominated_binaries != 1 || mp->incumbent_reductions != 1 || reduce == 0 || reduce == 1 ||
      s.pass_presolve == 0)
    return 0;
  vrnlp *lp = s.lp;
  const IndicatorSet *indicators = mip_indicator_set_of(lp);
  if ((indicators && indicators->count > 0) || mip_num_sos(env, lp) > 0 || !lp_is_milp_type(lp) ||
      mp->callbacks.lazy || cut_num_lazy_constraints(lp) > 0 ||
      (s.original && s.original != lp && cut_num_lazy_constraints(s.original) > 0))
    return 0;
  return mip_find_dominated_columns(env, lp, s.mip);
}

// Node probing on a fractional node other than the root: when it changed
// bounds, the node LP is solved again and judged.
int probe_node(Search &s, NodeLpFailure *failure, int *state, MipSearchOutcome *out, int64_t *work) {
  int changed = 0;
  int st = prb_node_probe(s.env, s.lp, s.node_lp, s.mip, s.rec, &changed);
  if (st || changed == 0) return st;
  int64_t its = 0;
  st = mip_solve_node_lp(s.env, s.mip, s.node_lp, s.holder, nullptr, s.ctype, 2, failure, &its, work,
                         &s.rec->lp_objective, s.rec->lp_x);
  record_subproblem(s.mip, s.node_lp);
  out->iterations += its;
  if (st) return st;
  st = mip_classify_node_lp(s.env, s.mip, s.node_lp, s.holder, nullptr, s.ctype, mip_get_cutoff(s.env, s.inc),
                            s.lp->data->sos, mip_indicator_set_of(s.lp), state);
  // An LP made integral by the fixings meets the lazy constraints first.
  if (!st && *state == MIP_STATE_INTEGRAL) st = lazy_check_after_cuts(s, state);
  return st;
}

// The cut rounds of a fractional node other than the root.
// The cuts of a node's cut rounds go to the log's accumulation by type (the
// growth of the pool's per-type counts): the node's line shows them on a line
// of their own from display 3 on.  Only a search on one thread hands them
// over: the lines of parallel workers print in work-count order at times
// that the exchanges do not fix, so a count handed over there would fall on
// a line that depends on timing.
int node_cuts(Search &s, NodeLpFailure *failure, int *state, MipSearchOutcome *out, NodeLogHandle *log) {
  NodeCutArgs args{s.original ? s.original : s.lp, s.lp, s.node_lp, s.mip, s.holder, s.ctype, 0, 0, &s.callback};
  int64_t its = 0;
  int installed = 0;
  CutPool *pool = s.worker ? nullptr : s.mip->transformed_cuts;
  int32_t before[CUT_TYPE_COUNT];
  if (pool) std::memcpy(before, pool->type_count, sizeof before);
  const int full = mip_node_full_cut_rounds(s.mip, s.lp, s.rec, s.selected_after_dive ? 1 : 0,
                                           s.rec->lp_objective, local_best_bound(s));
  int st = mip_node_cut_rounds(s.env, &args, s.rec, failure, full, &its, state, &installed);
  out->iterations += its;
  publish_iterations(s, out->iterations);
  // Cuts that closed the node go in without a new solve: the LP last solved
  // (the trial's) stays the one the queries report.
  if (installed > 0 && s.node_lp->solinfo) record_subproblem(s.mip, s.node_lp);
  if (pool && log) {
    int64_t added[CUT_TYPE_COUNT];
    bool any = false;
    // The node-cut tally (type 30) counts the rows these cuts made again:
    // each cut is shown under its own type only.
    for (int t = 0; t < CUT_TYPE_COUNT; ++t) {
      added[t] = t == CUT_NODE ? 0 : std::max<int64_t>(static_cast<int64_t>(pool->type_count[t]) - before[t], 0);
      any = any || added[t] > 0;
    }
    if (any) {
      const int ls = mip_log_add_cut_counts(s.env, log, s.lp, s.rec, added);
      if (!st) st = ls;
    }
  }
  return st;
}

// Local branching (VRN_PARAM_LBHEUR 1) is due past the root around an
// incumbent this node has just found (its node counter is the one the
// incumbent records), on a linear problem without special ordered sets or
// indicators, unless the sub-MIP schedules are skipped.
bool local_branching_due(const Search &s) {
  const MipSearchRecord *rec = s.rec;
  const IndicatorSet *indicators = mip_indicator_set_of(s.lp);
  return s.env->mip_params->lbheur == 1 && rec->node_counter > 0 && !lp_is_qcp(s.lp) &&
         mip_num_sos(s.env, s.lp) <= 0 && !(indicators && indicators->count > 0) &&
         rec->skip_submip_schedules == 0 && mip_incumbent_exists(s.inc, nullptr) &&
         mip_incumbent_found_at(s.inc) == rec->node_counter;
}

// The local-branching heuristic at the node through the dispatcher.
int run_local_branching(Search &s, MipNode *node, int *found, double *objective) {
  return heur_run_heuristic(s.env, s.mip->heuristic_stats, 29, s.mip, s.lp, nullptr, s.node_lp, s.holder,
                            &s.callback, node, nullptr, 0, 1, 1, 0, found, objective, -1);
}

// The incumbent-based sub-MIPs (the evolution and the three-solution
// agreement, whose schedule decides by its own frequencies what is due) are
// offered past the root with an incumbent's values, or while the problem's
// pool holds nothing to start from.
bool incumbent_submips_due(const Search &s, vrnlp *user) {
  if (s.rec->node_counter <= 0) return false;
  int pool_status = 0;
  const SolutionPool *pool = mip_problem_pool(user, &pool_status);
  return mip_incumbent_or_history_exists(s.inc) || mip_pool_num_solutions(pool) <= 0;
}

std::atomic<NodeScheduleHook> g_node_schedule_hook{nullptr};
std::atomic<ExcludedNodeHook> g_excluded_node_hook{nullptr};

int64_t heuristic_runs(const MipObject *mip, int id) {
  const HeuristicStats *stats = mip->heuristic_stats;
  return stats ? stats->slot[id].n_found + stats->slot[id].n_fruitless : 0;
}

// A node past its fractional work (its LP solution integral and judged, taken
// as the incumbent or refused; or the node cut off, infeasible or with its LP
// unsolved): the incumbent-based sub-MIPs run there too, starting from the
// incumbent the node may just have become, and then local branching around an
// incumbent found at this node; neither runs twice at a node whose fractional
// heuristics met it already.  A solution they find lowers *P.  A stop one of
// them met (a limit, a user's stop) lets the node finish and stops the search
// before the next one (*deferred_stop); a worker whose heuristic spent its
// batch's iterations goes on to its exchange.  An error status is returned.
int judged_node_heuristics(Search &s, MipNode *node, int state, double *P, int *deferred_stop) {
  vrnlp *user = s.original ? s.original : s.lp;
  auto settle = [&](int st, int found) {
    int stop = 0;
    if ((st = heur_split_stop_status(st, has_incumbent(s), &stop))) return st;
    if (found) *P = mip_incumbent_pruning_objective(s.inc);
    const bool grant = (stop == 203 || stop == 204) && s.worker && s.worker->iteration_grant >= 0;
    if (stop && !grant && !*deferred_stop) *deferred_stop = stop;
    return 0;
  };
  int st = 0;
  if (!s.incumbent_submips_ran && incumbent_submips_due(s, user)) {
    s.incumbent_submips_ran = true;
    const NodeScheduleHook hook = g_node_schedule_hook.load(std::memory_order_acquire);
    const int64_t evolution = hook ? heuristic_runs(s.mip, 30) : 0;
    const int64_t agreement = hook ? heuristic_runs(s.mip, 31) : 0;
    int found = 0;
    double objective = 1e75;
    st = heur_run_node_submip_schedule(s.env, s.mip, s.lp, user, s.node_lp, s.holder, &s.callback, node, &found,
                                       &objective, 0, 1, 1, 0);
    if (hook)
      hook(s.lp, s.rec->lp_x, state, heuristic_runs(s.mip, 30) - evolution, heuristic_runs(s.mip, 31) - agreement);
    if ((st = settle(st, found)) || *deferred_stop) return st;
  }
  if (!s.local_branching_ran && local_branching_due(s)) {
    s.local_branching_ran = true;
    int found = 0;
    double objective = 1e75;
    st = settle(run_local_branching(s, node, &found, &objective), found);
  }
  return st;
}

// The node heuristics on a fractional node: at the root after its cut loop,
// elsewhere at every tenth node of the thread (VRN_PARAM_HEURFREQ 0) or every
// HEURFREQ-th; never at -1.  Then, on a node still fractional, the sub-MIP
// schedule (which decides by its own frequencies what is due) and, past the
// root, the incumbent-based sub-MIPs and local branching; with -1 the root
// runs none of these.  What they find may close the node: the
// node LP is classified again.  *stop: a stop status of the search (its MIP
// form).
int node_heuristics(Search &s, MipNode *node, int64_t node_number, bool cut_loop_ran, int *state, int *stop) {
  *stop = 0;
  MipSearchRecord *rec = s.rec;
  const int64_t freq = rec->heuristic_frequency;
  if (*state != MIP_STATE_FRACTIONAL) return 0;
  const bool root = node_number == 0;
  vrnlp *user = s.original ? s.original : s.lp;
  int found = 0;
  double objective = 1e75;
  // A step's status split into an error and a stop; a point found is judged
  // by the classification, which judges the special ordered sets too (an LP
  // integral in its columns that breaks a set is still fractional).  The LP
  // the heuristics leave may hold lazy rows they met and be solved again: an
  // integral one meets the lazy constraints first.
  auto settle = [&](int st) {
    if ((st = heur_split_stop_status(st, has_incumbent(s), stop)) || *stop || !found) return st;
    st = mip_classify_node_lp(s.env, s.mip, s.node_lp, s.holder, nullptr, s.ctype, mip_get_cutoff(s.env, s.inc),
                              s.lp->data->sos, mip_indicator_set_of(s.lp), state);
    if (!st && *state == MIP_STATE_INTEGRAL) {
      st = lazy_check_after_cuts(s, state);
      if (st) st = heur_split_stop_status(st, has_incumbent(s), stop);
    }
    return st;
  };
  int st = 0;
  // The special heuristic tasks the progress check scheduled run once each,
  // in their order, at the first fractional node after their scheduling.
  while (const int32_t task = s.special_task) {
    const int32_t bit = task & 0x10 ? 0x10 : task & 0x20 ? 0x20 : 0x40;
    s.special_task &= ~bit;
    const auto run = bit == 0x10 ? heur_run_first_special_task
                                 : bit == 0x20 ? heur_run_second_special_task : heur_run_third_special_task;
    st = settle(run(s.env, s.lp, s.node_lp, s.mip, s.holder, &s.callback, node, &found, &objective));
    if (st || *stop || *state != MIP_STATE_FRACTIONAL) return st;
    found = 0;
  }
  // A negative frequency switches the node heuristics off, and at the root
  // every heuristic; at the other nodes the sub-MIP schedules still run what
  // the user gave an explicit frequency (they keep their automatic choices off
  // themselves) and local branching still runs when it is asked for.
  if (freq < 0 && root) return 0;
  if (freq >= 0 &&
      (root || (rec->node_counter / std::max<int64_t>(rec->seqnum_stride, 1)) % (freq == 0 ? 10 : freq) == 0)) {
    const int gate = s.env->mip_params->mipemphasis == 1 && freq == 0 ? 0 : 1;
    st = settle(heur_run_node_heuristics(s.env, s.mip, s.lp, s.node_lp, s.holder, &s.callback, node, &found,
                                         &objective, root ? 1 : 0, root && cut_loop_ran ? 2100000000 : 0, gate, 0, 1,
                                         1, 0));
    if (st || *stop || *state != MIP_STATE_FRACTIONAL) return st;
  }
  found = 0;
  st = settle(heur_run_submip_schedule(s.env, s.mip, s.lp, user, s.node_lp, s.holder, &s.callback, node, &found,
                                       &objective, 0, 1, 1, 0, root ? 1 : 0, 1));
  if (st || *stop || *state != MIP_STATE_FRACTIONAL || root) return st;
  if (incumbent_submips_due(s, user)) {
    found = 0;
    s.incumbent_submips_ran = true;
    st = settle(heur_run_node_submip_schedule(s.env, s.mip, s.lp, user, s.node_lp, s.holder, &s.callback, node,
                                              &found, &objective, 0, 1, 1, 0));
    if (st || *stop || *state != MIP_STATE_FRACTIONAL) return st;
  }
  // Local branching around an incumbent this node's heuristics have just found.
  if (local_branching_due(s)) {
    found = 0;
    s.local_branching_ran = true;
    st = settle(run_local_branching(s, node, &found, &objective));
  }
  return st;
}

// A search the node in process closes (its heuristics or cut loop proved the
// incumbent optimal): that node was processed and counts as such.
void count_closing_node(Search &s, int status) {
  if (status == MIPST_OPTIMAL || status == MIPST_INFEASIBLE) s.mip->counters[0] += 1;
}

int log_state_of(int state) {
  switch (state) {
    case MIP_STATE_INFEASIBLE: return MIP_LOG_INFEASIBLE;
    case MIP_STATE_CUTOFF: return MIP_LOG_CUTOFF;
    case MIP_STATE_UNSOLVED: return MIP_LOG_UNSOLVED;
    default: return MIP_LOG_SHOW_OBJECTIVE;
  }
}

// The root structure passes as the root callback of the before-LP phase.
struct RootPrepRecord {
  BeforeLpRootRecord head;
  vrnlp *lp, *original;
  MipObject *mip;
  MipRootPrepCounts counts;
};

void root_prep_callback(Environment *env, BeforeLpRootRecord *record) {
  auto *r = reinterpret_cast<RootPrepRecord *>(record);
  record->status = mip_prepare_root(env, r->lp, r->original, r->mip, &r->counts);
}

// The locals the tree part of the search shares with the root part.
struct TreeFrame {
  MipSearchOutcome *out;
  Stopwatch *search;
  NodeLogHandle *log;   // the search's log (id 0), or a worker's handle on it
  int display;
  double sense;
  NodeLpFailure failure;
  int64_t its, work;
  int status, st;
  TreeEntry entry;             // the entry of the tree after the root (parallel.h)
  bool root_unsolved = false;  // the root relaxation ended unsolved: nothing bounds the optimum
  double stopped_root_bound = -1e75;  // a solved root relaxation's objective when a limit or an abort
                                      // stopped the run before the root node entered the tree; else -1e75
  bool requeued = false;       // a worker's node went back to the store at its batch's iteration grant
};

int search_tree(Search &s, TreeFrame &f);
int store_held_nodes(Search &s);


// The node LP of a Benders master's search worker after a fractional node's
// solve: its slack cut rows far beyond the row bound go
// (mip_purge_worker_slack_rows), and the LP is solved again and judged.
int purge_worker_slack_rows(Search &s, int *state) {
  vrnlp *lp = s.node_lp;
  int count = 0;
  int st = mip_purge_worker_slack_rows(s.env, lp, s.rec, s.mip->row_count, &count);
  if (st || count == 0) return st;
  NodeLpFailure failure;
  int64_t its = 0, work = 0;
  st = mip_solve_node_lp(s.env, s.mip, lp, s.holder, nullptr, s.ctype, 2, &failure, &its, &work,
                         &s.rec->lp_objective, s.rec->lp_x);
  if (!st)
    st = mip_classify_node_lp(s.env, s.mip, lp, s.holder, nullptr, s.ctype, mip_get_cutoff(s.env, s.inc),
                              s.lp->data->sos, mip_indicator_set_of(s.lp), state);
  if (!st && *state == MIP_STATE_INTEGRAL) st = lazy_check_after_cuts(s, state);
  return st;
}

// The tree purge of the node LP (mip_purge_tree_slack_cuts; at a Benders
// master's worker, purge_worker_slack_rows) and, when rows went, the class of
// the LP solved again: a solution of the same objective at another vertex may
// be integral, and then meets the lazy constraints first, as after the cut
// rounds.
int tree_purge(Search &s, int *state) {
  if (s.worker && s.mip->benders_master) return purge_worker_slack_rows(s, state);
  if (!s.rec->tree_purge_pool) return 0;
  int purged = 0;
  int st = mip_purge_tree_slack_cuts(s.env, s.lp, s.mip, s.node_lp, s.holder, &s.callback, &purged);
  if (st || purged == 0) return st;
  st = mip_classify_node_lp(s.env, s.mip, s.node_lp, s.holder, nullptr, s.ctype, mip_get_cutoff(s.env, s.inc),
                            s.lp->data->sos, mip_indicator_set_of(s.lp), state);
  if (!st && *state == MIP_STATE_INTEGRAL) st = lazy_check_after_cuts(s, state);
  return st;
}

int fail_status(const Search &s) { return has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS; }

// A worker's LP before the branching (its probing, cut rounds, lazy
// constraints, heuristics) that stopped at the iterations granted to its
// batch: as for its node LP, the node goes back to the store and the worker
// to the exchange, which stops the search once the budget is spent.  True
// when that happened (f.requeued set, f.status a failure status when the
// store failed).
bool requeue_at_grant(Search &s, TreeFrame &f, int stop) {
  if (!(stop == 203 || stop == 204) || !s.worker || s.worker->iteration_grant < 0) return false;
  publish_iterations(s, f.out->iterations);
  if ((f.st = store_held_nodes(s))) {
    f.status = fail_status(s);
    return true;
  }
  f.st = 0;
  f.requeued = true;
  return true;
}

// A judged node's work up to its branching: the root cut loop (beside the
// parallel root's workers, null when none run) or, elsewhere, node probing
// and the node cut rounds; the lazy constraints of an LP the cuts made
// integral; the trials' iteration limit after the root; the set check of an
// integral LP and the node heuristics.  The root's work after its cut loop
// runs aside from the root's team.  True when the search ends here (f.status
// set, f.st its error).
bool work_before_branching(Search &s, TreeFrame &f, MipNode *node, int64_t node_number, int *state_p,
                           ParallelRootRecord *workers) {
  Environment *env = s.env;
  vrnlp *lp = s.lp;
  MipObject *mip = s.mip;
  MipSearchRecord *rec = s.rec;
  vrnlp *node_lp = s.node_lp;
  const MipParams *mp = env->mip_params;
  MipSearchOutcome *out = f.out;
  NodeLpFailure &failure = f.failure;
  int64_t &work = f.work;
  int &status = f.status;
  int &st = f.st;
  int &state = *state_p;
  // Cutting planes: the root cut loop on the fractional root.
  if (node_number == 0 && state == MIP_STATE_FRACTIONAL) {
    // Root reduced-cost fixing on the root LP, and again on the LP the cut
    // rounds leave: the records it keeps fix columns in the MIP object's
    // bounds whenever the cutoff improves (the tree takes them up).
    const bool root_fixing = mp->root_reduced_cost_fixing >= 1 && mp->incumbent_reductions;
    if (root_fixing && (st = brn_root_reduced_cost_fixing(env, lp, node_lp, mip, rec))) {
      status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
      return true;
    }
    // The root line: the root relaxation before its cut rounds, whose lines
    // follow it (first pass only, as they are).  The root's node line is the
    // one the search prints once the root is processed, so this one does not
    // count among the node lines (nor in the progress cadence).
    if (mp->cutpass >= 0 && mip->transformed_cuts && mip->summary.restart_count == 0 && rec->display >= 2) {
      const double best_integer = mip_incumbent_objective(s.inc);
      const double bound = std::min(std::max(mip_best_bound(mip->best_bound), rec->lp_objective), best_integer);
      const int ls = mip_log_post_entry(
          env, f.log, mip, lp, rec, nullptr, rec->lp_objective, bound, best_integer, 'N', log_state_of(state),
          best_integer < 1e75 ? 1 : 0, nullptr, mip_tree_open_count(s.store),
          out->iterations + mip->summary.carried_words[RUN_SUMMARY_CARRIED_ITERATIONS],
          std::max<int64_t>(rec->fractional_count, 0), 0, 0, 0);
      if (ls) {
        st = ls;
        status = fail_status(s);
        return true;
      }
    }
    int stop = 0;
    if ((st = root_cuts(s, workers, &failure, &state, out, &stop, f.log))) {
      status = node_lp_end_status(&st, has_incumbent(s));   // a limit during a re-solve stops the search
      return true;
    }
    if (stop) {
      status = stop;
      count_closing_node(s, status);
      return true;
    }
    root_only_families(s);
    if ((st = tree_zero_half_switch(s))) {
      status = fail_status(s);
      return true;
    }
    if (root_fixing && state == MIP_STATE_FRACTIONAL &&
        (st = brn_root_reduced_cost_fixing(env, lp, node_lp, mip, rec))) {
      status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
      return true;
    }
    // The cut rows may have made the root LP integral: lazy constraints first.
    if (state == MIP_STATE_INTEGRAL && (st = lazy_check_after_cuts(s, &state))) {
      status = node_lp_end_status(&st, has_incumbent(s));
      return true;
    }
  } else if (state == MIP_STATE_FRACTIONAL) {
    if ((st = probe_node(s, &failure, &state, out, &work))) {
      if (requeue_at_grant(s, f, lp_stop_status(st, false))) return true;
      status = node_lp_end_status(&st, has_incumbent(s));
      return true;
    }
    // The node cut rounds on a fractional node.
    if (state == MIP_STATE_FRACTIONAL && (st = node_cuts(s, &failure, &state, out, f.log))) {
      if (requeue_at_grant(s, f, lp_stop_status(st, false))) return true;
      status = node_lp_end_status(&st, has_incumbent(s));   // a limit during a re-solve stops the search
      return true;
    }
    if (state == MIP_STATE_INTEGRAL && (st = lazy_check_after_cuts(s, &state))) {
      if (requeue_at_grant(s, f, lp_stop_status(st, false))) return true;
      status = node_lp_end_status(&st, has_incumbent(s));
      return true;
    }
  }
  // The root's work after its cut loop: aside from the root's team.
  RootTeamAside aside(env);
  // The trials' automatic iteration limit follows the processed root.
  if (node_number == 0) mip_search_set_trial_iteration_limit(lp, mip, rec);
  // The cut rounds judge integrality by the columns alone: an integral LP
  // that violates a special ordered set is still to be branched.
  if (state == MIP_STATE_INTEGRAL && (lp->data->sos || lp->data->indicators) &&
      (st = mip_classify_node_lp(env, mip, node_lp, s.holder, nullptr, s.ctype, mip_get_cutoff(env, s.inc),
                                 lp->data->sos, mip_indicator_set_of(lp), &state))) {
    status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
    return true;
  }
  // The node heuristics.
  int heuristic_stop = 0;
  if ((st = node_heuristics(s, node, node_number, mp->cutpass >= 0, &state, &heuristic_stop))) {
    status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
    return true;
  }
  if (requeue_at_grant(s, f, heuristic_stop)) return true;
  // A tree node whose heuristic spent the rest of the iteration budget goes
  // back to the store, as one whose node LP did, so that the next run on the
  // unchanged problem takes the search up from it.
  if ((heuristic_stop == 203 || heuristic_stop == 204) && !s.worker && mip->counters[0] > 0) {
    publish_iterations(s, out->iterations);
    status = heuristic_stop;
    if ((st = store_held_nodes(s))) status = fail_status(s);
    else s.stopped_between_nodes = true;
    return true;
  }
  if (heuristic_stop) {
    status = heuristic_stop;
    count_closing_node(s, status);
    return true;
  }
  // The root's fixed-share test once more, after its heuristics: an
  // incumbent they found fixes columns by the root's reduced-cost records,
  // and when enough are fixed now the caller presolves again (a root the
  // incumbent cuts off is closed by the search instead).
  if (node_number == 0 && state == MIP_STATE_FRACTIONAL && mip->restart_allowed &&
      rec->lp_objective < mip_get_cutoff(env, s.inc) &&
      mip_root_fixed_share_test(env, lp, mip, 0, 0, env_counter(env))) {
    status = MIPST_RESTART;
    return true;
  }
  // The root's last step before the tree: the column dominance its nodes use.
  if (node_number == 0 && state == MIP_STATE_FRACTIONAL && (st = root_dominance(s))) {
    status = fail_status(s);
    return true;
  }
  // A tree node to be branched leaves its slack cut rows behind once they
  // pile up (Benders masters); the children are packed from the LP it leaves.
  if (node_number > 0 && state == MIP_STATE_FRACTIONAL && (st = tree_purge(s, &state))) {
    status = node_lp_end_status(&st, has_incumbent(s));
    return true;
  }
  return false;
}

// The fractional root's work up to its branching, run by the parallel root:
// on a parallel search its workers run beside it until it is done.
struct RootWork {
  Search *s;
  TreeFrame *f;
  MipNode *node;
  int *state;
  bool ended;       // the search ends at the root
  bool beside;      // workers ran beside it
  double pruning;   // the incumbent's pruning objective when the root's work was done
};

int run_root_work(Environment *, ParallelRootRecord *workers, void *data) {
  auto *w = static_cast<RootWork *>(data);
  w->beside = workers != nullptr;
  w->ended = work_before_branching(*w->s, *w->f, w->node, 0, w->state, workers);
  w->pruning = mip_incumbent_pruning_objective(w->s->inc);
  return w->ended ? w->f->st : 0;
}

bool root_work(Search &s, TreeFrame &f, MipNode *node, int *state) {
  const int cuts_expected = s.mip->transformed_cuts && s.env->mip_params->cutpass >= 0;
  RootWork w{&s, &f, node, state, false, false, 1e75};
  const int st = mip_run_parallel_root(s.env, s.original ? s.original : s.lp, s.lp, s.mip, cuts_expected,
                                       run_root_work, &w);
  // The workers' last exchange failed.
  if (st && !f.st) {
    f.st = st;
    f.status = node_lp_end_status(&f.st, has_incumbent(s));
    return true;
  }
  if (w.ended) return true;
  // An incumbent the workers brought last may cut the root off.
  if (w.beside && *state == MIP_STATE_FRACTIONAL && mip_incumbent_pruning_objective(s.inc) < w.pruning &&
      (f.st = mip_classify_node_lp(s.env, s.mip, s.node_lp, s.holder, nullptr, s.ctype, mip_get_cutoff(s.env, s.inc),
                                   s.lp->data->sos, mip_indicator_set_of(s.lp), state))) {
    f.status = fail_status(s);
    return true;
  }
  return false;
}

// The run budget of the optimization (VRNEsetrunbudget), checked between two
// nodes of the outermost search or of one of its workers only, so that the
// stop keeps the tree and, with a deterministic counter, the node at which it
// comes depends on the search's own work alone: the deterministic-time or
// time-limit status, or 0.
int run_budget_stop(const Search &s) {
  const Environment *env = s.env;
  if (!s.worker && (env->parent || env->thread_context || env->sub_mip_depth)) return 0;
  const int term = env_check_run_budget(s.env);
  if (!term) return 0;
  const bool found = has_incumbent(s);
  if (term == VRN_STAT_ABORT_DETTIME_LIM) return found ? MIPST_DETTIME_LIM_FEAS : MIPST_DETTIME_LIM_INFEAS;
  return found ? MIPST_TIME_LIM_FEAS : MIPST_TIME_LIM_INFEAS;
}

// The stop statuses after which the next run on the unchanged problem takes
// up the tree: the node, time, deterministic-time, solution, populate and
// iteration limits, and an abort.
bool resumable_stop(int status) {
  switch (status) {
    case MIPST_SOL_LIM: case 128: case MIPST_NODE_LIM_FEAS: case MIPST_NODE_LIM_INFEAS: case MIPST_TIME_LIM_FEAS:
    case MIPST_TIME_LIM_INFEAS: case MIPST_ABORT_FEAS: case MIPST_ABORT_INFEAS: case MIPST_DETTIME_LIM_FEAS:
    case MIPST_DETTIME_LIM_INFEAS: case 203: case 204: return true;
    default: return false;
  }
}

// Keeps the search in its MIP object when a limit stopped it between nodes of
// the outermost search (a sub-MIP's caller runs its problem afresh), or when
// polishing follows and takes it up; true when kept.  Polishing also takes up
// a search stopped inside the processing of the root, at its root node (the
// root cut loop goes on from the rows it has), and a parallel search that
// ended with its open nodes in the store (all within the gap).  A search that
// leaves no open node is never kept.  A restart the progress check asked for
// keeps the search too: when presolving again reduces nothing, the driver
// takes the tree up instead of starting from a new root (else it frees it).
bool suspend_search(Search &s, int status, int64_t open_nodes) {
  Environment *env = s.env;
  if (s.worker || env->parent || env->thread_context) return false;
  // When polishing is set, the search stays exactly for the stops that start it.
  const bool polishing = env->mip_params->polishtime > 0 || mip_polish_after_active(env);
  const bool restart = status == MIPST_RESTART && s.mip->restart_reason > 0;
  if (!restart && (polishing ? !mip_polish_takes_search(env, status) : !resumable_stop(status))) return false;
  // Every open node in the store: the parallel search hands them all back.
  const bool at_root = s.held[0] && s.mip->counters[0] == 0, stored = held_count(s) == 0;
  if (open_nodes == 0 || (!s.stopped_between_nodes && !(polishing && (at_root || stored)))) return false;
  auto *kept = mem_alloc_n<MipSuspendedSearch>(env, 1);
  if (!kept) return false;
  mip_free_suspended_search(env, s.mip);
  if (s.rec) {
    s.rec->current_node = nullptr;
    s.rec->has_node = 0;
  }
  kept->s = s;
  kept->dual_pricing = env->lp_params->dpriind;
  kept->primal_pricing = env->lp_params->ppriind;
  s.mip->suspended_search = kept;
  return true;
}

// The kept search of mip when it belongs to this problem and run (same
// environment, problem, records and node store); null otherwise, the kept
// search then freed.
MipSuspendedSearch *take_suspended_search(Environment *env, vrnlp *lp, MipObject *mip, vrnlp *original) {
  MipSuspendedSearch *kept = mip->suspended_search;
  if (!kept) return nullptr;
  const Search &s = kept->s;
  if (s.env == env && s.lp == lp && s.original == original && lp->mip && s.holder == lp->mip &&
      s.rec == lp->mip->search && s.store == mip->node_store && s.store)
    return kept;
  mip_free_suspended_search(env, mip);
  return nullptr;
}

// Takes the kept search up: the limits count from here, the parameters of
// the search record that a user may change between runs are read again, the
// search's LPs run under the pricing rules they stopped with wherever the
// user leaves the rule automatic (a rule the user sets stands), and the node
// LP moves to a node of the store when the search holds none.
int resume_search(Environment *env, vrnlp *lp, MipObject *mip, const Stopwatch *run_clock, Stopwatch *search,
                  MipSearchOutcome *out) {
  MipSuspendedSearch *kept = mip->suspended_search;
  mip->suspended_search = nullptr;
  Search s = kept->s;
  LpParams *P = env->lp_params;
  if (P->dpriind == 0) P->dpriind = kept->dual_pricing;
  if (P->ppriind == 0) P->ppriind = kept->primal_pricing;
  mem_free(env->allocator, &kept);
  const MipParams *mp = env->mip_params;
  MipSearchRecord *rec = s.rec;
  mip_search_copy_run_settings(env, rec);
  take_run_clock(rec, run_clock);
  // A search taken up after a restart of its run branches as a search begun
  // after one: the default reliability becomes the dynamic one.
  if (rec->branch_reliability == -1 && mip->summary.restart_count >= 1) rec->branch_reliability = -2;
  set_search_presolve(s);
  // The node limit and the iteration budget count from where this call took
  // the run up, over every pass of the call (a search resumed after a
  // checkpoint restart inside the call, or by polishing, keeps counting the
  // nodes before it), as a pass from a fresh root counts them.
  rec->node_base = mip->call_node_base;
  rec->iteration_base = mip->call_iteration_base - mip->summary.carried_words[RUN_SUMMARY_CARRIED_ITERATIONS];
  out->iterations = mip->counters[4];
  s.incumbents = 0;
  s.stopped_between_nodes = false;
  s.dive_ended = false;
  s.selected_after_dive = false;
  s.threads = mip_search_thread_count(env, lp, &s.parallel_mode);
  // The tree this call goes on with counts its work alone from here.
  s.tree_started = false;
  const double sense = lp->data->objsen < 0 ? -1.0 : 1.0;
  // The search's lines go through the run's log: node lines posted through
  // its id-0 handle print at once; the workers of a parallel search post
  // through handles of their own.
  NodeLogHandle *log = nullptr;
  if (int ls = open_search_log(env, lp, mip, rec, &rec->clock, &log)) {
    release(s);
    return ls;
  }
  const int display = mp->mipdisplay;
  if (display >= 1) {
    msg_printf(env, env->channel_ptr[2], mp->mipsearch == 1 ? "MIP search method: traditional branch-and-cut.\n"
                                                             : "MIP search method: dynamic search.\n");
    mip_print_parallel_mode(env, s.threads, s.parallel_mode);
  }
  int st = 0;
  int status = 0;
  if (!s.held[0]) {
    MipNode *next = nullptr;
    st = mip_select_next_node(env, mip, &next);
    if (!st && next) {
      s.held[0] = next;
      count_node_started(rec);
      s.last_store_bound = next->bound;
      st = mip_switch_lp_to_node(env, lp, mip, s.node_lp, s.holder, s.ctype, mip_indicator_set_of(lp), s.global_lb,
                                 s.global_ub, next, s.spare);
    }
    if (st) status = fail_status(s);
  }
  if (search) clk_resume_stopwatch(env, search);
  NodeLpFailure failure;
  mip_reset_lp_failure(&failure);
  TreeFrame frame{out, search, log, display, sense, failure, 0, 0, status, st};
  const int result = search_tree(s, frame);
  close_search_log(env, mip, &log);
  return result;
}

// Every held node into the thread's store, packed (the node the LP stands
// for is packed from the search record's lists).
int store_held_nodes(Search &s) {
  int st = 0;
  for (int k = 0; k < kHeldSlots && !st; ++k) {
    MipNode *node = s.held[k];
    if (!node) continue;
    if (node->state != 'T' && (st = mip_pack_node(s.env, s.node_lp, s.rec, s.ctype, node, 0))) break;
    s.held[k] = nullptr;
    if ((st = push_node(s, &node))) s.held[k] = node;
  }
  if (!st) s.dive_slot = 0;
  if (!st) st = mip_store_flush_buffer(s.env, s.mip, kBufferRow);
  return st;
}

// The tree after the root on the parallel workers: the open nodes wait in the
// store, which the workers share; their outcome becomes this search's.
int run_parallel_search(Search &s, TreeFrame &f) {
  MipObject *mip = s.mip;
  int st = store_held_nodes(s);
  if (st) {
    f.status = fail_status(s);
    return st;
  }
  mip->open_node_count = mip_tree_open_count(s.store);
  int stop = 0;
  double gap_bound = 1e75;
  // The workers' callbacks are shown the user's problem when the search works
  // on another (presolved) one; else each worker's own copy of it.
  vrnlp *shown = s.original != s.lp ? s.original : nullptr;
  for (;;) {
    int64_t iterations = 0, incumbents = 0, unsettled_nodes = 0;
    double left_within_gap = 1e75, unsettled_bound = 1e75;
    st = mip_launch_search_threads(s.env, s.lp, shown, s.node_lp, mip, s.global_lb, s.global_ub, s.threads,
                                   s.parallel_mode, mip_bnb_worker_search, &iterations, &incumbents, &stop,
                                   &left_within_gap, &unsettled_bound, &unsettled_nodes, f.log);
    gap_bound = std::min(gap_bound, left_within_gap);
    s.unsettled_bound = std::min(s.unsettled_bound, unsettled_bound);
    s.unsettled_nodes += unsettled_nodes;
    f.out->iterations += iterations;
    mip->counters[4] = f.out->iterations;
    s.incumbents += incumbents;
    // The tree-memory soft limit reached: the workers go on depth-first.
    if (st || !(stop == 111 || stop == 112) || !f.entry.soft) break;
    if ((st = mip_tree_soft_limit_switch(s.env, s.lp, s.original, mip, &f.entry))) break;
    stop = 0;
  }
  s.worker_floor = gap_bound;
  f.out->workers = s.threads;
  mip->open_node_count = mip_tree_open_count(s.store);
  mip_set_best_bound(mip->best_bound, local_best_bound(s));
  if (st) {
    f.status = fail_status(s);
    return st;
  }
  // The informational callbacks see the search's counts once every worker
  // has merged its own, as the last node of a one-thread search shows them;
  // not after a callback asked the search to stop.  The tree is over: the
  // answer stops nothing.  The nodes this thread held went to the workers:
  // the callback sees none.
  s.rec->current_node = nullptr;
  s.rec->has_node = 0;
  if (stop != MIPST_ABORT_FEAS && stop != MIPST_ABORT_INFEAS)
    (void)brn_call_mip_callbacks(s.env, &s.callback, s.rec, VRN_CALLBACK_MIP, 1, 1);
  // A restart asked for by the progress check gives way to a limit reached
  // meanwhile.
  if (stop == MIPST_RESTART) {
    const int lim = mip_check_limits(s.env, s.lp, mip, nullptr, -1, 0);
    if (lim > 0) stop = lim;
  }
  f.status = stop ? stop : exhausted_status(s, has_incumbent(s) ? MIPST_OPTIMAL : MIPST_INFEASIBLE);
  // The workers left their nodes, processed or not, in the store.
  s.stopped_between_nodes = stop != 0;
  // Nodes left within the gap: the optimum is proven within the tolerances only.
  if (f.status == MIPST_OPTIMAL && gap_bound < 1e75) f.status = MIPST_OPTIMAL_TOL;
  return 0;
}

// A worker's batch ends here when its budget says so or it holds no node: the
// exchange with the others, then the next node of its store, to which the
// node LP moves.  f.status is set when the worker must leave.
int worker_exchange(Search &s, TreeFrame &f) {
  SearchWorker *w = s.worker;
  Environment *env = s.env;
  w->iterations = f.out->iterations;
  w->incumbents = s.incumbents;
  const int64_t nodes = s.mip->counters[0] - w->batch_nodes;
  const int64_t open = mip_tree_open_count(s.store) + held_count(s) - 1;
  // A batch ends between dives, or after four times its quota of nodes; while
  // the search starts (an open-node limit) it ends as soon as there are nodes
  // to share.
  // A batch that used its grant of a node limit ends within its dive too.
  const bool between = s.dive_ended || w->budget.open_node_limit >= 0 ||
                       nodes >= 4 * std::max<int64_t>(w->budget.node_quota, 1) ||
                       (w->budget.node_limit >= 0 && nodes >= w->budget.node_limit) || mip_iteration_grant_used(w);
  const double next_key = s.dive_ended && s.held[0] ? mip_node_selection_key(env, s.mip, s.held[0]) : -1e75;
  if (s.held[0] && !(between && mip_batch_over(w, nodes, thr_count_load(env_counter(env)), open,
                                                mip_incumbent_pruning_objective(s.inc), next_key)))
    return 0;
  int st = store_held_nodes(s);
  while (!st && !s.held[0]) {
    int stop = 0, stop_status = 0;
    st = mip_worker_exchange_point(w, &stop, &stop_status, &s.worker_floor);
    if (st) break;
    // A task batch of a special heuristic task runs it at its node.
    s.special_task |= w->task_flags & 0x70;
    if (stop) {
      s.worker_stopped = 1;
      f.status = stop_status ? stop_status : has_incumbent(s) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
      return 0;
    }
    MipNode *next = nullptr;
    if ((st = mip_select_next_node(env, s.mip, &next)) || !next) continue;
    s.held[0] = next;
    s.selected_after_dive = false;
    count_node_started(s.rec);
    s.last_store_bound = next->bound;
    st = mip_switch_lp_to_node(env, s.lp, s.mip, s.node_lp, s.holder, s.ctype, mip_indicator_set_of(s.lp),
                               s.global_lb, s.global_ub, next, s.spare);
  }
  // The worker's bound covers the open nodes of the others too.
  if (s.mip->best_bound) {
    mip_set_bound_limit(s.mip->best_bound, s.worker_floor);
    mip_set_best_bound(s.mip->best_bound, local_best_bound(s));
  }
  if (st) f.status = fail_status(s);
  return st;
}

// A worker leaving the search: its nodes and counts to the shared object; a
// status of its own (a limit, an error) stops the others.
int worker_leave(Search &s, TreeFrame &f, int st) {
  SearchWorker *w = s.worker;
  const int held = store_held_nodes(s);
  w->iterations = f.out->iterations;
  w->incumbents = s.incumbents;
  const int own = st ? st : held ? held : s.worker_stopped ? 0 : f.status;
  const int moved = mip_worker_leave(w, own);
  return st ? st : held ? held : moved;
}

}  // namespace

MipSearchRows mip_last_search_rows() { return t_last_search_rows; }

int mip_bnb_worker_search(SearchWorker *w) {
  Environment *env = w->wenv;
  Search s{};
  s.env = env;
  s.lp = w->wlp;
  s.mip = w->wmip;
  s.inc = w->wmip->incumbent;
  s.prev_fractional = -1;
  s.holder = w->wholder;
  s.rec = w->wholder->search;
  s.node_lp = w->wnode;
  s.n = s.node_lp->data->ncols;
  s.ctype = s.lp->data->ctype;
  s.threads = 1;
  s.worker = w;
  s.worker_floor = 1e75;
  MipObject *mip = s.mip;
  s.store = mip->node_store;
  int st = s.store ? mip_queue_create_buffers(env, s.store->queue, 1) : VRNERR_NULL_POINTER;
  if (!st && !mip->pseudocosts) st = brn_create_pseudocosts(env, &mip->pseudocosts, s.node_lp);
  if (!st && !(s.spare = mip_bdchg_create(env, &st)) && !st) st = VRNERR_NO_MEMORY;
  if (!st && !s.rec->changes && !(s.rec->changes = mip_bdchg_create(env, &st)) && !st) st = VRNERR_NO_MEMORY;
  const int space = std::max(s.n, 1);
  if (!st) {
    s.global_lb = mem_alloc_n<double>(env, space);
    s.global_ub = mem_alloc_n<double>(env, space);
    if (!s.global_lb || !s.global_ub) {
      st = VRNERR_NO_MEMORY;
    } else {
      std::memcpy(s.global_lb, w->global_lb, sizeof(double) * static_cast<size_t>(s.n));
      std::memcpy(s.global_ub, w->global_ub, sizeof(double) * static_cast<size_t>(s.n));
      clk_charge(env_counter(env), 2 * static_cast<uint64_t>(space));
    }
  }
  if (st) {
    const int moved = mip_worker_leave(w, st);
    release(s);
    return st ? st : moved;
  }
  // The callbacks are shown the user's problem as the sequential search's are.
  mip_init_callback_data(&s.callback, mip, s.rec, s.holder, env, s.node_lp, s.lp, w->original ? w->original : s.lp,
                         s.ctype, s.lp->data->sos, 0, 0);
  s.callback.thread_number = w->index;
  s.callback.thread_count = w->count;
  MipSearchOutcome out{};
  TreeFrame frame{&out, nullptr, w->log, env->mip_params->mipdisplay, s.lp->data->objsen < 0 ? -1.0 : 1.0, {}, 0, 0,
                  0, 0};
  mip_reset_lp_failure(&frame.failure);
  mip_worker_start_iterations(w);
  return search_tree(s, frame);
}

int mip_branch_and_bound(Environment *env, vrnlp *lp, MipObject *mip, vrnlp *original, Stopwatch *run_clock,
                         Stopwatch *search, MipSearchOutcome *out) {
  *out = MipSearchOutcome{};
  out->workers = 1;
  out->best_bound = -1e75;
  Search s{};
  s.env = env;
  s.lp = lp;
  s.mip = mip;
  s.inc = mip->incumbent;
  s.original = original;
  s.prev_fractional = -1;
  s.worker_floor = 1e75;
  s.pass_presolve = env->lp_params->preind;
  const MipParams *mp = env->mip_params;
  const PresolveSwitches switches(env);
  if (take_suspended_search(env, lp, mip, original)) return resume_search(env, lp, mip, run_clock, search, out);
  // Quadratic constraints the cone presolve has not put in cone form (the
  // search works on the unpresolved problem): tangent cuts are made for cones
  // only, so the nodes solve their QCP relaxations instead, whose barrier
  // brings the constraints into cone form itself and refuses one that is not
  // convex.
  // Their cutoff allows for the barrier's tolerance as under that strategy.
  if (lp_is_qcp(lp) && !qc_all_in_cone_form(lp) && mip->miqcp_strategy != 1) {
    if (mip->miqcp_strategy == 2 && s.inc) mip_incumbent_set_node_tolerance(s.inc, env->bar_params->barqcpepcomp);
    mip->miqcp_strategy = 1;
  }
  int st = setup(s);
  if (!st) st = load_user_rows(s, original);
  // The cones of the node QCP, which the node LP approximates by tangent
  // cuts, or of the node LP itself when it is the QCP relaxation: candidates
  // are checked against them.
  // Constraints not in cone form are checked by their own rows and have no
  // list.
  vrnlp *cone_source = st || !s.node_lp ? nullptr
                       : s.node_lp->node_qcp ? s.node_lp->node_qcp
                       : lp_is_qcp(s.node_lp) ? s.node_lp
                                              : nullptr;
  if (!st && cone_source && qc_all_in_cone_form(cone_source)) st = qc_setup_mip_cones(env, cone_source, mip);
  else if (!st && cone_source) mip_set_cone_data(env, mip, nullptr);
  if (!st && s.node_lp->node_qcp) st = cut_add_cone_bound_rows(env, mip, s.node_lp, s.rec);
  // The auxiliary problem of the BQP cuts when the products have columns.
  if (!st && lp_has_mip_quad_data(lp) && qc_has_mip_quadratic_matrix(lp)) st = qc_setup_bqp_cuts(env, lp, mip);
  if (st) {
    release(s);
    return st;
  }
  MipSearchRecord *rec = s.rec;
  take_run_clock(rec, run_clock);
  vrnlp *node_lp = s.node_lp;
  WorkCounter *counter = env_counter(env);
  const uint64_t start_work = counter->count;
  // The root structure passes; what they fix or tighten becomes the bounds of
  // the search.
  // The heuristics before the root LP run first and hand over to the root
  // structure passes (a stop status of theirs ends the search like one of the
  // passes).
  // Its threads run beside the root preparation on the first pass only: a
  // pass after a restart starts from what the first one found.
  RootPrepRecord prep{{}, lp, original, mip, {}};
  const int threads_allowed = mip->summary.restart_count == 0 ? 1 : 0;
  int prepared = heur_beforelp_start(env, original ? original : lp, lp, run_clock, threads_allowed, root_prep_callback,
                                     &prep.head, nullptr);
  // Rows lifted in the preparation: the node LP is made again from them.
  if (prepared == 0 && prep.counts.lifted_rows > 0) {
    prepared = remake_node_lp(s);
    node_lp = s.node_lp;
  }
  if (prepared == 0) {
    // Bound propagation over every row side tightens the global bounds of the
    // integer columns further.  Bounds it proves infeasible are left alone:
    // the root relaxation then reports the infeasibility itself.
    int64_t tightened = 0;
    int infeasible = 0;
    st = mip_root_propagate(env, lp, mip, s.rec, &tightened, &infeasible);
  }
  if (st) {
    release(s);
    return st;
  }
  // The factors of a linearised objective's products get the finite bounds
  // their inequalities need from the relaxation; an infeasible relaxation, an
  // unbounded problem or one whose relaxation cannot be bounded ends the
  // search with its status.
  int quad_status = 0;
  if (prepared == 0 && mip->quad_problem && mip->lower_bounds && mip->upper_bounds && lp == mip->quad_problem)
    st = qc_tighten_quad_bounds(env, lp, lp->quad_data, mip->lower_bounds, mip->upper_bounds, &quad_status, s.ctype);
  if (st) {
    release(s);
    return st;
  }
  if (prepared == 0) {
    st = tighten_to_object_bounds(s);
  } else if (const int stop = lp_stop_status(prepared, has_incumbent(s))) {
    // A time limit or an abort during the preparation ends the search with
    // its status, as one during the root LP does.
    prepared = stop;
  } else if (prepared != MIPST_OPTIMAL && prepared != MIPST_INFEASIBLE && prepared != MIPST_OPTIMAL_TOL &&
             prepared != MIPST_SOL_LIM) {
    st = prepared;
  }
  if (st) {
    release(s);
    return st;
  }
  if (quad_status) prepared = quad_status;
  const double sense = lp->data->objsen < 0 ? -1.0 : 1.0;
  NodeLogHandle *log = nullptr;
  if (int ls = open_search_log(env, lp, mip, rec, &rec->clock, &log)) {
    release(s);
    return ls;
  }
  const int display = mp->mipdisplay;
  s.threads = mip_search_thread_count(env, lp, &s.parallel_mode);
  if (display >= 1) {
    msg_printf(env, env->channel_ptr[2], mp->mipsearch == 1 ? "MIP search method: traditional branch-and-cut.\n"
                                                             : "MIP search method: dynamic search.\n");
    mip_print_parallel_mode(env, s.threads, s.parallel_mode);
  }
  mip->counters[0] = 0;
  mip->counters[4] = 0;
  mip->counters[MIP_OTHER_ITERATIONS] = 0;
  s.seed_tree = mp->mipsearch == 1;
  // The node limit and the iteration budget count the nodes and iterations
  // of the earlier passes of the run from where this call took the run up.
  rec->node_base = mip->call_node_base;
  rec->iteration_base = mip->call_iteration_base - mip->summary.carried_words[RUN_SUMMARY_CARRIED_ITERATIONS];

  // ---- root relaxation ----------------------------------------------------
  Stopwatch root_clock;
  clk_init_stopwatch(&root_clock);
  clk_start_stopwatch(env, &root_clock);
  NodeLpFailure failure;
  int64_t its = 0, work = 0;
  rec->lp_objective = -1e75;
  const int root_method = mp->startalg;
  int status = 0;
  bool root_unsolved = false;
  // The root relaxation ends on a fresh factorization with its duals
  // recomputed (hidden parameter 1017 at 0 until the root is recorded).
  LpParams *lpp = env->lp_params;
  const int32_t saved_dense_recompute = lpp->pi_dense_recompute;
  lpp->pi_dense_recompute = 0;
  set_root_relaxation_presolve(env, rec);
  if (prepared) {
    // Root preparation proved that no (better) solution exists, or a limit
    // or an abort stopped it before the root relaxation was solved: then
    // nothing bounds the optimum.
    clk_stop_stopwatch(env, &root_clock);
    status = prepared;
    root_unsolved = prepared != MIPST_OPTIMAL && prepared != MIPST_INFEASIBLE && prepared != MIPST_OPTIMAL_TOL;
  } else if (rec->search_iteration_budget < 1) {
    // No iteration to spend: the root relaxation is not solved, and the
    // search stops at its iteration limit (the caller reports the member of
    // the pair with a solution when an incumbent exists).
    clk_stop_stopwatch(env, &root_clock);
    status = MIP_STATUS_ITERATION_BUDGET;
    root_unsolved = true;
  } else {
    st = mip_solve_node_lp(env, mip, node_lp, s.holder, nullptr, s.ctype, root_method, &failure, &its, &work,
                           &rec->lp_objective, rec->lp_x);
    if (!st) st = root_ray_lazy_constraints(s);
    if (!st) st = move_root_slack_rows(s);
    record_subproblem(mip, node_lp);
    clk_stop_stopwatch(env, &root_clock);
    out->iterations += its;
    mip->counters[4] = out->iterations;
    const int ls = node_lp->solnstat;
    if (st) {
      status = node_lp_end_status(&st, has_incumbent(s));
      root_unsolved = true;
    } else {
      if (display >= 2)
        clk_print_elapsed(env, env->channel_ptr[2], "Root relaxation solution time = ", &root_clock, -1, nullptr);
      if (ls == VRN_STAT_INFEASIBLE || ls == VRN_STAT_ABORT_OBJ_LIM) {
        status = has_incumbent(s) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
      } else if ((ls == VRN_STAT_UNBOUNDED || ls == VRN_STAT_INForUNBD) && relaxation_lacks_sets(s)) {
        // The SOS sets and the indicators are not rows of the relaxation:
        // an unbounded root says nothing of the MIP.  The search goes on
        // from a root bound of -1e37 and branches on the sets until its
        // nodes are bounded or prove the MIP unbounded.
        rec->lp_objective = -1e37;
      } else if (ls == VRN_STAT_UNBOUNDED) {
        status = has_incumbent(s) ? MIPST_UNBOUNDED : MIPST_INForUNBD;
      } else if (ls == VRN_STAT_INForUNBD) {
        status = MIPST_INForUNBD;
      } else if (qcp_relaxation_without_verdict(node_lp)) {
        rec->lp_objective = -1e75;
      } else if (ls != VRN_STAT_OPTIMAL && ls != VRN_STAT_OPTIMAL_INFEAS) {
        st = VRNERR_SUBPROB_SOLVE;
        status = fail_status(s);
        root_unsolved = true;
      } else {
        bool optimal = true;
        st = root_outer_approximation(s, &its, &optimal);
        node_lp = s.node_lp;
        if (!st && node_lp->solnstat == VRN_STAT_INFEASIBLE) {
          status = has_incumbent(s) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
        } else if (!st && !optimal && qcp_relaxation_without_verdict(node_lp)) {
          rec->lp_objective = -1e75;
        } else if (st || !optimal) {
          if (!st) st = VRNERR_SUBPROB_SOLVE;
          status = node_lp_end_status(&st, has_incumbent(s));
          root_unsolved = true;
        }
      }
    }
  }
  const double root_z = rec->lp_objective;
  mip->root_objective = root_z;
  out->root_work = counter->count - start_work;
  mip->timing_words[2] = static_cast<int64_t>(out->root_work);
  mip_report_root(env, mip->run_record, its, 0, root_z);
  lpp->pi_dense_recompute = saved_dense_recompute;
  set_search_presolve(s);
  // The symmetry group of the problem, installed before the tree starts (and
  // the bounds it changes, taken into the root bounds and into the node LP,
  // which holds them in its own scaled form and drops its solution under the
  // old ones).
  // A limit or an abort that stops the symmetry step leaves the tree without
  // its root node: the solved root relaxation's objective is what the run has
  // proven then.
  int64_t symmetry_fixed = 0;
  double stopped_root_bound = -1e75;
  if (status == 0 && (st = sym_root_symmetry(env, lp, original, mip, rec->lp_x, &symmetry_fixed))) {
    status = lp_stop_status(st, has_incumbent(s));
    if (status) {
      st = 0;
      stopped_root_bound = root_z;
    } else {
      status = MIPST_FAIL_INFEAS;
    }
  }
  if (status == 0 && symmetry_fixed > 0 && mip->lower_bounds && mip->upper_bounds) {
    const int n = std::min(s.n, lp->data->ncols);
    for (int j = 0; j < n; ++j) {
      s.global_lb[j] = std::max(s.global_lb[j], mip->lower_bounds[j]);
      s.global_ub[j] = std::min(s.global_ub[j], mip->upper_bounds[j]);
    }
    if ((st = mip_load_node_bounds(env, s.node_lp, 0, s.global_lb, s.global_ub, nullptr))) status = MIPST_FAIL_INFEAS;
  }

  // ---- the tree -------------------------------------------------------------
  if (status == 0) {
    MipNode *root = brn_create_node(env);
    if (!root) {
      st = VRNERR_NO_MEMORY;
      status = MIPST_FAIL_INFEAS;
    } else {
      root->bound = root_z;
      root->depth = 0;
      root->seqnum = rec->next_seqnum;
      rec->next_seqnum += rec->seqnum_stride;
      s.held[0] = root;
      // The pass's first checkpoint is the horizon of its node balance and
      // count average (no checkpoint: the longest memory).
      mip_set_run_horizon(env, mip->run_record, static_cast<double>(mip->summary.restart_node_limit));
      mip_node_added(env, mip->run_record, root, MIP_NODE_CREATED);
    }
    mip_set_best_bound(mip->best_bound, root_z);
    s.last_store_bound = root_z;
  }
  rec->node_counter = 0;
  TreeFrame frame{out, search, log, display, sense, failure, its, work, status, st, {}, root_unsolved,
                  stopped_root_bound};
  const int result = search_tree(s, frame);
  close_search_log(env, mip, &log);
  return result;
}

namespace {

// The tree part of the search: nodes from the held slots and the store until
// the tree is exhausted or a limit stops it; then the outcome.  The calling
// thread's search and, in a parallel search, every worker's run it.
// The progress check of the one-thread search, between its nodes: the
// checkpoints and restart requests the parallel workers' check gives at their
// exchanges, each task it schedules run as one node with the node heuristics
// pressed.
struct OneThreadProgress {
  SearchShared shared{};        // the check's task and restart fields (no workers)
  int32_t task = 0;             // the flags of the task node being processed; 0 none
  int64_t rins_frequency = 0;   // the search-record fields before that node
  int64_t population_frequency = 0;
  int64_t random_fix_frequency = 0;
  int64_t submip_node_limit = 0;
  double backtrack = 0;
};

// The task node is over: the record's fields back, the task finished once
// none waits.
void end_task_node(MipSearchRecord *rec, OneThreadProgress &p) {
  if (!p.task) return;
  rec->rins_frequency = p.rins_frequency;
  rec->population_submip_frequency = p.population_frequency;
  rec->random_fix_submip_frequency = p.random_fix_frequency;
  rec->submip_node_limit = p.submip_node_limit;
  rec->backtrack = p.backtrack;
  p.task = 0;
  SearchShared &sh = p.shared;
  sh.running_tasks -= 1;
  if (sh.running_tasks <= 0 && sh.pending_tasks <= 0) {
    sh.finished_tasks |= sh.task_flags;
    sh.task_flags = 0;
  }
}

// Before the next node: MIPST_RESTART when the check asks for a restart, else
// 0 (a task it scheduled presses the heuristics of that node).
int one_thread_progress(Search &s, OneThreadProgress &p) {
  SearchShared &sh = p.shared;
  MipSearchRecord *rec = s.rec;
  end_task_node(rec, p);
  if (sh.pending_tasks <= 0 && sh.running_tasks <= 0) {
    const int st = mip_progress_check(s.env, s.lp, &sh, rec, mip_tree_open_count(s.store) + held_count(s), 1);
    if (st) return st;
  }
  if (sh.pending_tasks > 0 && sh.task_flags) {
    sh.pending_tasks -= 1;
    sh.running_tasks += 1;
    p.task = sh.task_flags;
    p.rins_frequency = rec->rins_frequency;
    p.population_frequency = rec->population_submip_frequency;
    p.random_fix_frequency = rec->random_fix_submip_frequency;
    p.submip_node_limit = rec->submip_node_limit;
    p.backtrack = rec->backtrack;
    mip_press_task_heuristics(rec, p.task);
    s.special_task |= p.task & 0x70;
  }
  return 0;
}

// The simplex pricing rules of the thread's environment as a batch of nodes
// found them, put back when it returns on any road: the adaptive node-LP
// solve writes its choice into them, and what runs after the batch (polishing,
// a repeated presolve, the next batch) starts from the rules it was given.
struct PricingRulesKept {
  LpParams *params;
  int32_t primal, dual;
  explicit PricingRulesKept(LpParams *p) : params(p), primal(p->ppriind), dual(p->dpriind) {}
  ~PricingRulesKept() {
    params->ppriind = primal;
    params->dpriind = dual;
  }
  PricingRulesKept(const PricingRulesKept &) = delete;
  PricingRulesKept &operator=(const PricingRulesKept &) = delete;
};

// Work per worker a search of several threads spends on its tree on this
// thread alone before it hands the tree to its workers.  What the hand-over
// costs grows with the workers: a copy of the problem and of the search for
// each, a thread each, and a deterministic team whose members wait for the
// slowest of them at every exchange (on a machine whose processors are busy
// with other work, for processors too).  A tree that ends within this work
// costs what it costs on one thread; a larger one loses no more than the
// delay.  The search of the parallel root's sub-MIP worker (an environment
// below the run's) takes four times as much: its workers run beside the
// root's master, which meets every thread of the root's team at its
// exchanges and is held back to their pace.
constexpr uint64_t kTreeWorkPerWorker = uint64_t{1} << 26;
constexpr uint64_t kNestedTreeWorkPerWorker = uint64_t{1} << 28;
// The amount set for tests of the parallel search (-1: none).
std::atomic<int64_t> g_tree_work_before_workers{-1};

// Whether the tree this thread searches on its own needs the workers now:
// nodes for more than one of them and the work above spent.  Both are counts
// of the search, so the hand-over comes at the same node on every run.
bool tree_needs_workers(const Search &s, uint64_t now) {
  const int64_t set = g_tree_work_before_workers.load(std::memory_order_acquire);
  const uint64_t per = s.env->parent ? kNestedTreeWorkPerWorker : kTreeWorkPerWorker;
  const uint64_t before = set >= 0 ? static_cast<uint64_t>(set) : per * static_cast<uint64_t>(s.threads);
  if (before == 0) return true;
  if (mip_tree_open_count(s.store) + held_count(s) < 2) return false;
  return now >= s.tree_start && now - s.tree_start >= before;
}

// While a search of several threads works its tree on this thread alone, the
// work it does (node LPs, heuristics, their sub-MIPs) is sized for one thread,
// as the workers' is: a node LP does not race methods on threads of its own.
// The cap is lifted when the tree goes to the workers or the search returns.
class OneThreadTree {
 public:
  explicit OneThreadTree(Environment *env) : env_(env) {}
  ~OneThreadTree() { lift(); }
  void set() {
    if (on_) return;
    thr_set_run_thread_cap(env_, 1);
    on_ = true;
  }
  void lift() {
    if (!on_) return;
    thr_set_run_thread_cap(env_, 0);
    on_ = false;
  }
  OneThreadTree(const OneThreadTree &) = delete;
  OneThreadTree &operator=(const OneThreadTree &) = delete;

 private:
  Environment *env_;
  bool on_ = false;
};

// What a stage of a node's turn in search_tree does next: go on with the
// turn's next stage, take the next node (the loop's next turn), or end
// the search (status and st hold why).
enum class NodeStep { kGoOn, kNextNode, kEnd };

// The locals of search_tree that the stages of a node's turn share: the
// search's own (by reference) and the node's, which one stage sets for the
// next (each is set where search_tree declared it, in every turn).
struct NodeTurn {
  Environment *&env;
  vrnlp *&lp;
  MipObject *&mip;
  vrnlp *&original;
  const MipParams *&mp;
  MipSearchRecord *&rec;
  vrnlp *&node_lp;
  WorkCounter *&counter;
  MipSearchOutcome *&out;
  Stopwatch *&search;
  NodeLogHandle *&log;
  const int &display;
  const double &sense;
  NodeLpFailure &failure;
  int64_t &its;
  int64_t &work;
  int &status;
  int &st;
  OneThreadProgress &progress;
  const bool &checked;
  int &deferred_stop;
  OneThreadTree &alone;
  MipNode *node = nullptr;
  SlotSummary summary = SlotSummary{};
  int32_t shown_column = -1;
  char shown_kind = 'N';
  int64_t shown_id = 0;
  int64_t shown_parent = 0;
  int64_t shown_depth = 0;
  int64_t node_number = 0;
  int state = 0;
  double cutoff = 0;
  double P = 0;
  int accepted = 0;
  double z = 0;
  int branch_column = -1;
  double degradation = -1;
  double change = 0;
  int artificial = 0;
  // The node as its pseudocost observation sees it: its LP objective, state
  // and the cutoff once its LP was solved and classified, before the node's
  // probing, cut rounds and heuristics move them (observed: taken at this
  // node).
  bool observed = false;
  double observed_z = 0;
  int observed_state = 0;
  double observed_cutoff = 0;
  int sos_set = -1;
  char sos_side = 'N';
  double sos_rate = 0;
  int nbranches = 0;
  int variable_branched = 0;
  int logged_state = 0;
  int64_t logged_fractional = 0;
  int nchildren = 0;
  NodeStep node_lp_stage(Search &s, TreeFrame &f);
  NodeStep branch_stage(Search &s, TreeFrame &f);
  NodeStep next_node_stage(Search &s, TreeFrame &f);
  bool offer_node_point(Search &s, bool product_node);
  bool judge_resolved_point(Search &s);
  int end_of_tree(Search &s, TreeFrame &f);
  void take_turns(Search &s, TreeFrame &f);
};

// A node's turn: the cutoff test, the column dominance and the propagation
// from the branching, then the node LP (or the solve callback's answer),
// the deferred bounds, the lazy constraints, the classification, the work
// before branching and what an infeasible or cut-off node LP teaches.
NodeStep NodeTurn::node_lp_stage(Search &s, TreeFrame &f) {
  // The cutoff test, then the node LP and its classification.
  observed = false;
  // A node whose changes a later global fixing excludes is infeasible.
  const bool crossed = s.bounds_crossed && s.crossed_node == node && s.crossed_seqnum == node->seqnum;
  int propagated_infeasible = crossed ? 1 : 0;
  s.bounds_crossed = false;
  if (crossed) {
    const ExcludedNodeHook hook = g_excluded_node_hook.load(std::memory_order_acquire);
    if (hook) hook(node_lp);
  }
  // Column dominance from the branching, before the propagation.
  if (!propagated_infeasible && node->bound < cutoff && mp->dominated_binaries == 1) {
    st = mip_apply_dominance_at_node(env, mip_dominance_record(mip), lp, node_lp, node->branch_column, node->kind,
                                     rec, &propagated_infeasible);
    if (st) {
      status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
      return NodeStep::kEnd;
    }
  }
  if (!propagated_infeasible && node->bound < cutoff && node->branch_column >= 0) {
    // Node bound propagation from the branching, before the node LP.
    int applied = 0;
    const int child_side = node->parent_key >= 0 && node->parent_key == rec->propagated_key ? 0 : 1;
    st = mip_node_propagate(nullptr, env, nullptr, mip, lp, node_lp, node, rec, child_side, &applied,
                            &propagated_infeasible);
    if (st) {
      status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
      return NodeStep::kEnd;
    }
  }
  // The node's bounds tightened through the first-order conditions of the
  // continuous QP behind a linearised objective.
  if (!propagated_infeasible && node->bound < cutoff && mip->quad_problem && mip_kkt_tighten_enabled()) {
    st = mip_kkt_gated_tighten(env, node_lp, mip, rec, s.ctype, node, &propagated_infeasible);
    if (st) {
      status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
      return NodeStep::kEnd;
    }
  }
  if (node->bound >= cutoff) {
    state = MIP_STATE_CUTOFF;
  } else if (propagated_infeasible) {
    state = MIP_STATE_INFEASIBLE;
  } else {
    // The solve callback may solve the node LP itself.
    int user_solved = 0;
    if (rec->solve_callback && (st = brn_call_solve_callback(env, &s.callback, &its, &user_solved))) {
      status = callback_end_status(&st, has_incumbent(s));
      return NodeStep::kEnd;
    }
    st = user_solved ? read_user_solved_node(s, &failure)
                     : mip_solve_node_lp_adaptive(env, mip, node_lp, s.holder, nullptr, s.ctype, &failure, &its,
                                                  &work, &rec->lp_objective, rec->lp_x);
    record_subproblem(mip, node_lp);
    out->iterations += its;
    // A worker's node LP that stopped at the iterations granted to its
    // batch: the node goes back to the store and the worker to the
    // exchange, which stops the search once the budget is spent.
    if (st == MIP_STATUS_ITERATION_BUDGET && s.worker && s.worker->iteration_grant >= 0) {
      publish_iterations(s, out->iterations);
      st = store_held_nodes(s);
      if (st) {
        status = fail_status(s);
        return NodeStep::kEnd;
      }
      return NodeStep::kNextNode;
    }
    // A tree node's LP that a limit stopped goes back to the store, so that
    // the next run on the unchanged problem takes the search up from it.
    if (st && !s.worker && mip->counters[0] > 0 && lp_stop_status(st, false)) {
      publish_iterations(s, out->iterations);
      status = node_lp_end_status(&st, has_incumbent(s));
      if ((st = store_held_nodes(s))) status = fail_status(s);
      else s.stopped_between_nodes = true;
      return NodeStep::kEnd;
    }
    if (st) {
      status = node_lp_end_status(&st, has_incumbent(s));
      return NodeStep::kEnd;
    }
    // Bounds that propagation tightened by rounding only, when the LP
    // solution violates them: applied and the LP solved again.
    int deferred = 0;
    if (node_lp->solnstat == VRN_STAT_OPTIMAL &&
        (st = mip_node_apply_deferred_bounds(env, lp, node_lp, rec, &deferred))) {
      status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
      return NodeStep::kEnd;
    }
    if (deferred > 0) {
      its = 0;
      st = mip_solve_node_lp(env, mip, node_lp, s.holder, nullptr, s.ctype, 2, &failure, &its, &work,
                             &rec->lp_objective, rec->lp_x);
      record_subproblem(mip, node_lp);
      out->iterations += its;
      if (st) {
        status = node_lp_end_status(&st, has_incumbent(s));
        return NodeStep::kEnd;
      }
    }
    cutoff = mip_get_cutoff(env, s.inc);
    int lazy_ok = 1;
    const bool oa_node = outer_approximation_at_node(s);
    if (!oa_node) st = node_lazy_constraints(s, cutoff, &lazy_ok);
    record_subproblem(mip, node_lp);
    if (st) {
      status = node_lp_end_status(&st, has_incumbent(s));
      return NodeStep::kEnd;
    }
    cutoff = mip_get_cutoff(env, s.inc);
    st = mip_classify_node_lp(env, mip, node_lp, s.holder, nullptr, s.ctype, cutoff, s.lp->data->sos,
                              mip_indicator_set_of(s.lp), &state);
    if (st) {
      status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
      return NodeStep::kEnd;
    }
    s.qcp_decided = false;
    rec->refusal_without_verdict = 0;
    if (oa_node && (st = node_outer_approximation(s, &state, &lazy_ok))) {
      status = node_lp_end_status(&st, has_incumbent(s));
      return NodeStep::kEnd;
    }
    // An integral solution some lazy constraint still rejects is no candidate.
    if (state == MIP_STATE_INTEGRAL && !lazy_ok) state = MIP_STATE_REFUSED;
    if ((st = settle_refused_candidate(s, &state))) {
      status = node_lp_end_status(&st, has_incumbent(s));
      return NodeStep::kEnd;
    }
    if (node_number == 0) {
      mip->root_infeasibility_count = std::max(rec->fractional_count, 0);
      mip->root_infeasibility_sum = rec->infeasibility_sum;
    }
    // The pseudocost observation takes the node as its LP left it.
    observed = true;
    observed_z = rec->lp_objective;
    observed_state = state;
    observed_cutoff = cutoff;
    // The node's work up to its branching; the fractional root's runs with
    // the parallel root's workers beside it.
    if (node_number == 0 && state == MIP_STATE_FRACTIONAL
            ? root_work(s, f, node, &state)
            : work_before_branching(s, f, node, node_number, &state, nullptr)) {
      if (f.requeued) {
        f.requeued = false;
        return NodeStep::kNextNode;
      }
      return NodeStep::kEnd;
    }
    // An infeasible or cut-off node LP: learn a clause over the node's bound
    // changes (or tightened global bounds).  Rows the node LP has beyond the
    // model's are not trusted outside the node.  A node its QCP relaxation
    // closed has no LP proof to learn from.
    if ((state == MIP_STATE_INFEASIBLE || state == MIP_STATE_CUTOFF) && !s.qcp_decided) {
      // A cut learned from the proof of the failed node LP.
      const int level = cut_farkas_level(mip);
      if ((state == MIP_STATE_INFEASIBLE && level >= 1) ||
          (node_lp->solnstat == VRN_STAT_ABORT_OBJ_LIM && level >= 2)) {
        if ((st = cut_separate_farkas(env, lp, node_lp, nullptr, rec, mip, mip->transformed_cuts, 0, 0))) {
          status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
          return NodeStep::kEnd;
        }
      }
      const ConflictNodeInfo local{lp->data->nrows, std::max(node_lp->data->nrows - lp->data->nrows, 0), 0,
                                   nullptr};
      st = mip_conflict_analyze_node(env, lp, node_lp, mip, &local, mip->conflict_record, rec->conflict_graph);
      if (st) {
        status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
        return NodeStep::kEnd;
      }
    }
  }
  return NodeStep::kGoOn;
}

// The offer of the node's integral point (objective z, below P) to the
// incumbent: a refusal makes the node refused (state 5), an acceptance lowers
// P.  True when the search ends (status set).
bool NodeTurn::offer_node_point(Search &s, bool product_node) {
  // A worker's candidates meet the same check on the user's problem.
  vrnlp *user = original ? original : s.worker && s.worker->original ? s.worker->original : lp;
  IncumbentSearchContext context{user, lp, 0, &s.callback};
  double stored = 1e75;
  int extra = 0, pool_status = 0, code = 0;
  st = mip_accept_node_incumbent(mip, s.inc, lp, rec, mip->working_pool, 0, z, 0, rec->node_counter, node_number,
                                 rec->dives_ended, &context, 0, &stored, &extra, 0, 0, env,
                                 s.qcp_decided ? nullptr : node_lp, node, &accepted, &pool_status, &code);
  if (st) {
    status = callback_end_status(&st, has_incumbent(s));   // the incumbent callback's FAIL stops the search
    return true;
  }
  if (code == 5 && !product_node) state = MIP_STATE_REFUSED;
  // While the pool gathers solutions an integral node is held: it is
  // branched on its integral solution until every integer column is fixed.
  if (code == 3 && mp->pool_hold == 1 && !integers_fixed(s) && !product_node) {
    state = MIP_STATE_FRACTIONAL;
    rec->fractional_count = 0;
  }
  if (accepted) {
    ++s.incumbents;
    P = mip_incumbent_pruning_objective(s.inc);
    heur_report_accepted(env, lp, &s.callback, rec->lp_x, stored);
  }
  return false;
}

// A node with nothing to split whose LP the special branching solved again
// to an optimum (every integer column fixed): its point is the node's best,
// and it judges the node as a node's point is judged (the lazy constraints,
// the classification, the offer).  An integral point taken, or one at or
// past P, closes the node; so do an infeasible or cut-off LP and a refusal
// that proves the point's integer values; any other end leaves the node
// open with its bound (node_unsettled).  True when the search ends.
bool NodeTurn::judge_resolved_point(Search &s) {
  rec->resolved_point = 0;
  int lazy_ok = 1;
  if (!s.qcp_decided && (st = node_lazy_constraints(s, mip_get_cutoff(env, s.inc), &lazy_ok))) {
    status = node_lp_end_status(&st, has_incumbent(s));
    return true;
  }
  int again = MIP_STATE_UNJUDGED;
  st = mip_classify_node_lp(env, mip, node_lp, s.holder, nullptr, s.ctype, mip_get_cutoff(env, s.inc),
                            s.lp->data->sos, mip_indicator_set_of(s.lp), &again);
  if (st) {
    status = fail_status(s);
    return true;
  }
  z = rec->lp_objective;
  if (again == MIP_STATE_INTEGRAL && !lazy_ok) again = MIP_STATE_REFUSED;
  state = again;
  if (state == MIP_STATE_INTEGRAL && z < P && offer_node_point(s, false)) return true;
  if (state == MIP_STATE_REFUSED && z >= std::min(mip_get_cutoff(env, s.inc), P)) state = MIP_STATE_CUTOFF;
  if (state == MIP_STATE_REFUSED && rec->refusal_proven) state = MIP_STATE_INFEASIBLE;
  if (state == MIP_STATE_FRACTIONAL || state == MIP_STATE_UNSOLVED) state = MIP_STATE_UNSOLVED;
  rec->node_unsettled = state == MIP_STATE_UNSOLVED || state == MIP_STATE_REFUSED ? 1 : 0;
  return false;
}

// A node's turn after its LP: the heuristic callback, the pseudocost
// observation, the offer of an integral node, the heuristics of a judged
// node, the run record, the branching and the children.
NodeStep NodeTurn::branch_stage(Search &s, TreeFrame &f) {
  // The heuristic callback on a fractional node; a solution it gives may cut the node off.
  if (state == MIP_STATE_FRACTIONAL && rec->heuristic_callback) {
    int found = 0;
    double found_z = 1e75;
    if ((st = brn_call_heuristic_callback(env, &s.callback, &found, &found_z, 0))) {
      status = callback_end_status(&st, has_incumbent(s));
      return NodeStep::kEnd;
    }
    if (found) P = mip_incumbent_pruning_objective(s.inc);
    if (rec->lp_objective >= std::min(mip_get_cutoff(env, s.inc), P)) state = MIP_STATE_CUTOFF;
  }
  z = rec->lp_objective;

  // D: the pseudocost observation of the branching that made the node, from
  // the node's LP as it was solved and classified (its probing, cut rounds
  // and heuristics come after the observation and are not the branching's
  // doing).  The degradation is measured from the parent's LP objective: the
  // node's bound already holds the branching rule's estimate (a trial's gain,
  // a one-step estimate), against which an accurate estimate would be learnt
  // as no degradation at all.
  branch_column = -1;
  degradation = -1;
  change = 0;
  artificial = 0;
  // An SOS child of a solved LP learns its set's pseudocost: the degradation
  // per unit of its share, when positive.
  sos_set = -1;
  sos_side = 'N';
  sos_rate = 0;
  if (node->kind == 'U' || node->kind == 'D' || node->kind == 'L' || node->kind == 'R') {
    const double from = node->parent_objective > -1e37 ? node->parent_objective : node->bound;
    int column = -1, infeasible_child = 0, cutoff_child = 0;
    double gain = 0, distance = 0;
    const int seen_state = observed ? observed_state : state;
    const double seen_z = observed ? observed_z : z;
    if (mip_pseudocost_observation(mip->pseudocosts, seen_state, node->kind,
                                   node->branch_column, &column, &gain, from, seen_z, node->branch_value,
                                   node->branch_extra_distance, node->branch_distance,
                                   observed ? observed_cutoff : cutoff, &distance, &infeasible_child,
                                   &cutoff_child, &artificial)) {
      if (node->kind == 'U' || node->kind == 'D') {
        if (column >= 0) {
          branch_column = column;
          // A solved child's change, however large, is no infeasible outcome.
          const bool solved = seen_state == MIP_STATE_INTEGRAL || seen_state == MIP_STATE_FRACTIONAL;
          degradation = solved ? brn_finite_degradation(gain) : gain;
          change = distance;
        }
      } else if (node->branch_position >= 0 &&
                 (seen_state == MIP_STATE_FRACTIONAL || seen_state == MIP_STATE_INTEGRAL) && seen_z < 1e75 &&
                 gain > 0) {
        sos_set = node->branch_position;
        sos_side = node->kind;
        sos_rate = gain / std::fabs(distance);
      }
    }
  }

  // F: an integral node below the pruning objective is offered; so is one
  // integral in its integer columns whose point breaks products of a
  // linearised objective (the offer recomputes them), which is branched on.
  const bool product_node = state == MIP_STATE_FRACTIONAL && rec->product_violation && rec->fractional_count == 0 &&
                            rec->sos_infeasibility_count == 0 && rec->indicator_infeasibility_count == 0;
  rec->refusal_proven = 0;
  rec->node_unsettled = 0;
  rec->resolved_point = 0;
  if ((state == MIP_STATE_INTEGRAL || product_node) && z < P && offer_node_point(s, product_node))
    return NodeStep::kEnd;
  // Every node that is not fractional here (integral and judged, refused,
  // cut off, infeasible, its LP unsolved): the incumbent-based sub-MIPs and
  // local branching, as the fractional nodes had them in their heuristics.
  // An integral, infeasible or cut-off node is closed as it stands; a
  // refused one that a solution found cuts off is closed instead of
  // branched, and so is one with its LP unsolved whose bound a solution
  // they found reaches (its LP objective bounds nothing).
  if (state != MIP_STATE_FRACTIONAL) {
    const double P_before = P;
    if ((st = judged_node_heuristics(s, node, state, &P, &deferred_stop))) {
      status = fail_status(s);
      return NodeStep::kEnd;
    }
    const double B = std::min(mip_get_cutoff(env, s.inc), P);
    if (state == MIP_STATE_REFUSED && z >= B) state = MIP_STATE_CUTOFF;
    if (state == MIP_STATE_UNSOLVED && P < P_before && node->bound >= B) state = MIP_STATE_CUTOFF;
  }

  // The run record.
  {
    const int64_t fractional = rec->fractional_count;
    const int64_t delta = fractional < 0 || s.prev_fractional < 0 ? 2100000000 : fractional - s.prev_fractional;
    if (fractional >= 0) s.prev_fractional = fractional;
    mip_report_node(env, mip->run_record, out->iterations, rec->node_counter,
                    mip_tree_open_count(s.store) + held_count(s) - 1, delta, mip_best_bound(mip->best_bound));
  }

  // Branching.
  nbranches = 0;
  variable_branched = 0;
  if (state == MIP_STATE_FRACTIONAL || state == MIP_STATE_UNSOLVED || state == MIP_STATE_REFUSED) {
    st = mip_branch_node(env, mip, node_lp, s.holder, s.ctype, lp->data->sos, mip_indicator_set_of(lp), node->depth,
                         rec->node_counter, &state, &variable_branched, &s.branches, &s.branch_capacity,
                         &nbranches, 0);
    // An unbounded node relaxation with nothing left to branch on: its
    // integral point proves the MIP unbounded, its lack of one closes it.
    if (st == MIPST_UNBOUNDED || (!st && rec->unbounded_test)) {
      int unbounded = 0;
      st = mip_settle_unbounded_node(env, mip, lp, original ? original : lp, node_lp, rec, s.ctype, st, &unbounded,
                                     &state);
      if (!st && unbounded) {
        status = MIPST_UNBOUNDED;
        return NodeStep::kEnd;
      }
    }
    // Orbital branching: the down child fixes the branched column's orbit
    // (not with product columns: their relations are not among the rows the
    // group keeps).
    if (!st && nbranches > 0 && !mip->quad_problem) st = sym_orbital_branching(env, lp, node_lp, s.branches, nbranches, s.ctype, nullptr);
    if (st) {
      // A stop inside the strong-branching trials ends the search as a stop.
      status = node_lp_end_status(&st, has_incumbent(s));
      return NodeStep::kEnd;
    }
    if (nbranches == 0 && rec->resolved_point && judge_resolved_point(s)) return NodeStep::kEnd;
    // The branch callback may keep, replace or drop the engine's children.
    const int proposed = nbranches;
    if ((rec->branch_callback || rec->branch_nosoln_callback) &&
        (st = brn_run_branch_callback(env, &s.callback, node, &s.branches, &s.branch_capacity, &nbranches))) {
      status = callback_end_status(&st, has_incumbent(s));
      return NodeStep::kEnd;
    }
    if (proposed > 0 && nbranches == 0) state = MIP_STATE_CUTOFF;   // the callback left the node without children
  }
  // On a Benders master: the best full solution its separation met
  // (heuristic 36); a solution lowers P, a stop ends the search after the
  // node.
  if (mip->benders_master) {
    int found = 0, stop = 0;
    double objective = 1e75;
    st = heur_run_heuristic(env, mip->heuristic_stats, 36, mip, lp, nullptr, node_lp, s.holder, &s.callback, node,
                            nullptr, 0, 1, 1, 0, &found, &objective, -1);
    if ((st = heur_split_stop_status(st, has_incumbent(s), &stop))) {
      status = fail_status(s);
      return NodeStep::kEnd;
    }
    if (found) P = mip_incumbent_pruning_objective(s.inc);
    if (stop && !deferred_stop) deferred_stop = stop;
  }
  logged_state = state;
  logged_fractional = rec->fractional_count;
  if (nbranches == 0 && state != MIP_STATE_UNSOLVED && state != MIP_STATE_REFUSED)
    drop_node(s, &s.held[0], MIP_NODE_CLOSED);
  else if (nbranches == 0 && rec->node_unsettled)
    set_node_aside(s, &s.held[0], rec->lp_objective);
  // Reduced-cost fixing at the node before its children are made: a column
  // whose reduced cost exceeds the gap between the cutoff and the node LP's
  // objective gets its bound tightened in the node's bound changes, which
  // every child inherits (local to the node's subtree).
  if (nbranches > 0 && mp->root_reduced_cost_fixing >= 1 && mp->incumbent_reductions) {
    const double fixing_cutoff = mip_get_cutoff(env, s.inc);
    if ((has_incumbent(s) || std::fabs(fixing_cutoff) < 1e74) &&
        (st = brn_fix_by_node_reduced_costs(env, node_lp, mip, rec->changes, s.ctype, s.holder,
                                            fixing_cutoff - reduced_cost_objective(s)))) {
      status = fail_status(s);
      return NodeStep::kEnd;
    }
  }

  // The children.
  nchildren = 0;
  if (nbranches > 0) {
    // Before the children: at reduced-cost fixing level 2, a node of depth
    // at most 10 without local cuts records in the root reduced-cost
    // records the bounds its LP's reduced costs prove over the global
    // bounds, and the records fix columns with the current cutoff.
    if (mp->root_reduced_cost_fixing >= 2 && mp->incumbent_reductions && node->depth <= 10 &&
        (!rec->local_cuts || mip_nodecuts_count(rec->local_cuts) == 0) &&
        (st = brn_node_update_root_records(env, lp, node_lp, s.holder, rec, mip))) {
      status = fail_status(s);
      return NodeStep::kEnd;
    }
    MipNode *children[kMaxChildren];
    if (nbranches > kMaxChildren) {
      st = VRNERR_SUBPROB_SOLVE;
      status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
      return NodeStep::kEnd;
    }
    s.held[0] = nullptr;
    cutoff = mip_get_cutoff(env, s.inc);
    const int64_t parent_key = node->seqnum;
    st = brn_create_children(env, node_lp, s.holder, mip, s.ctype, mip_indicator_set_of(lp), cutoff, node->bound,
                             s.branches, &nbranches, node, children, &nchildren, state, 0);
    if (st) {
      s.held[0] = children[0];
      status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
      return NodeStep::kEnd;
    }
    if (nchildren == 0) {
      state = MIP_STATE_CUTOFF;
      brn_free_node(env, &node);
    }
    for (int k = 0; k < nchildren; ++k) children[k]->parent_key = parent_key;
    for (int k = 0; k < nchildren && k < 2; ++k) s.held[1 + k] = children[k];
    // More than two children (not made by this build's rules) go to the store.
    for (int k = 2; k < nchildren && !st; ++k) st = push_node(s, &children[k]);
    if (st) {
      status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
      return NodeStep::kEnd;
    }
  }
  node = nullptr;
  return NodeStep::kGoOn;
}

// The end of a node's turn: the pseudocost update, the held nodes pruned,
// the dive control, the counters, the next node, the node callback, the
// best bound, the log line, the informational callbacks, the fixings of a
// better cutoff and the node LP switched to the next node.
NodeStep NodeTurn::next_node_stage(Search &s, TreeFrame &f) {
  // The pseudocost update.
  if (sos_set >= 0 && mip->sos_pseudocosts && sos_set < brn_sos_pseudocost_count(mip->sos_pseudocosts))
    (sos_side == 'L' ? brn_observe_sos_left : brn_observe_sos_right)(env, mip->sos_pseudocosts, sos_set, sos_rate);
  if (branch_column >= 0 && mip->pseudocosts && (degradation >= 0 || logged_state == 1 || logged_state == 2))
    brn_update_pseudocost(env, mip->pseudocosts, rec, branch_column, rec->node_counter, 0, degradation, change,
                          logged_state == MIP_STATE_INFEASIBLE, artificial);

  // Held nodes that cannot beat the incumbent any more.
  if (mp->incumbent_reductions && mp->pool_limit_only == 0) {
    const double limit = std::min(mip_get_cutoff(env, s.inc), mip_incumbent_pruning_objective(s.inc));
    for (int k = 0; k < kHeldSlots; ++k)
      if (s.held[k] && s.held[k]->bound >= limit) drop_node(s, &s.held[k], MIP_NODE_PRUNED_HELD);
  }

  // The dive control.
  MipNode *const first_child = s.held[1];
  bool dive_ended = false;
  st = choose_next_dive_node(s, nchildren, variable_branched, z, summary, &dive_ended);
  if (st) {
    status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
    return NodeStep::kEnd;
  }

  // The counters and the thread's buffered nodes.
  thr_rwlock_write(env, &mip->lock);
  mip->counters[0] += 1;
  publish_iterations(s, out->iterations);
  mip->nodes_created += nchildren;
  st = mip_store_flush_buffer(env, mip, kBufferRow);
  // What another thread sees of this search (a parallel search's workers
  // count into the search's object at their exchanges instead).
  if (!s.worker) {
    mip_publish_node_count(mip, mip_run_node_count(mip));
    mip_publish_open_nodes(mip, mip_tree_open_count(mip->node_store) + held_count(s));
    mip_publish_best_bound(mip, std::max(local_best_bound(s), mip->restart_bound));
  }
  thr_rwlock_unlock(&mip->lock);
  if (st) {
    status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
    return NodeStep::kEnd;
  }
  if (dive_ended) rec->dives_ended += 1;
  s.dive_ended = dive_ended;

  // I: the next node from the store when the dive ended.
  // A jump: the next node is not the first child whose bounds the LP holds.
  bool jump = s.held[0] && s.held[0] != first_child;
  s.selected_after_dive = false;
  if (dive_ended && !s.held[0]) {
    MipNode *next = nullptr;
    st = mip_select_next_node(env, mip, &next);
    if (st) {
      status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
      return NodeStep::kEnd;
    }
    s.held[0] = next;
    jump = next != nullptr;
    s.selected_after_dive = jump;
    const double now = s.store->best_bound;
    const double moved_bound = next ? std::min(now, next->bound) : now;
    if (rec->backtrack_flag || moved_bound - s.last_store_bound > (s.last_store_bound + 1) * 1e-10) {
      rec->dives_at_bound_move = rec->dives_ended;
      rec->backtrack_flag = 0;
    }
    s.last_store_bound = moved_bound;
  }

  // The node callback may choose another node.
  if (s.held[0] && rec->node_callback) {
    NodeSlate slate{s.held[0], {}};
    int changed = 0;
    st = brn_call_node_callback(env, mip, &s.callback, &slate, &changed);
    s.held[0] = slate.selected;
    if (st) {
      status = callback_end_status(&st, has_incumbent(s));
      return NodeStep::kEnd;
    }
    if (changed) jump = true;
  }

  // The best bound, the node counter and the open nodes.
  mip_set_best_bound(mip->best_bound, local_best_bound(s));
  if (s.held[0]) count_node_started(rec);
  // A worker's count covers the nodes outside its store too.
  mip->open_node_count = mip_tree_open_count(s.store) + held_count(s) + (s.worker ? s.worker->others_open : 0);

  // The node's log line.
  // Node numbers and iterations count from the nodes and iterations of the
  // earlier passes of the solve.
  const int64_t carried_its = mip->summary.carried_words[RUN_SUMMARY_CARRIED_ITERATIONS];
  NodeLogEntry entry;
  mip_log_fill_node_entry(env, &entry, node_lp, rec, nullptr, 'N', z, log_state_of(logged_state),
                          logged_state == MIP_STATE_FRACTIONAL ? logged_fractional : -1, accepted, 0, 1);
  entry.node = node_number + mip->summary.carried_nodes;
  // A worker's store is its own; the store it was cloned from changes
  // under the exchanges of the others.
  mip_log_fill_tree_figures(&entry, s.store, s.worker == nullptr);
  // The node itself may be gone by now: its columns as taken before.
  entry.has_node = 1;
  entry.branch_column = shown_column;
  entry.direction = shown_kind;
  entry.node_id = shown_id;
  entry.parent_id = shown_parent;
  entry.depth = shown_depth;
  const double best_integer = mip_incumbent_objective(s.inc);
  // A worker's line goes into the search's log, in the order of work
  // counts, with the iterations as far as the worker has seen them.
  const int64_t shown_its =
      (s.worker ? mip_worker_iteration_view(s.worker, out->iterations) : out->iterations) + carried_its;
  // A queued line that cannot be stored is kept as the log's status, which
  // the launcher takes when it flushes the log.
  (void)mip_log_post_node(env, log, mip, s.lp, rec, &entry, std::min(mip_best_bound(mip->best_bound), best_integer),
                          best_integer, best_integer < 1e75, nullptr, mip->open_node_count, shown_its);
  if (display >= 3 && accepted && log->log->display < 2)
    mip_log_found_incumbent_message(env, s.worker ? nullptr : log, &rec->clock, sense, entry.best_integer);

  // The progress point of the informational callbacks: a nonzero answer stops the search.
  if (brn_call_mip_callbacks(env, &s.callback, rec, VRN_CALLBACK_MIP, 1, 1)) {
    status = has_incumbent(s) ? MIPST_ABORT_FEAS : MIPST_ABORT_INFEAS;
    return NodeStep::kEnd;
  }

  // A better cutoff: the global fixings it brought reach the root bounds
  // and the node LP.
  bool fixings_taken = false;
  if (s.held[0]) {
    const double c = mip_get_cutoff(env, s.inc);
    if (c < s.seen_cutoff) {
      s.seen_cutoff = c;
      fixings_taken = true;
      if ((st = take_object_fixings(s))) {
        status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
        return NodeStep::kEnd;
      }
    }
  }

  // The node LP follows a jump, its local rows those of the node.
  if (jump) {
    st = mip_switch_lp_to_node(env, lp, mip, node_lp, s.holder, s.ctype, mip_indicator_set_of(s.lp), s.global_lb,
                               s.global_ub, s.held[0], s.spare);
    if (st) {
      status = has_incumbent(s) ? MIPST_FAIL_FEAS : MIPST_FAIL_INFEAS;
      return NodeStep::kEnd;
    }
  }
  if (s.held[0] && (jump || fixings_taken)) {
    s.bounds_crossed = node_changes_cross(s);
    s.crossed_node = s.held[0];
    s.crossed_seqnum = s.held[0]->seqnum;
  }
  return NodeStep::kGoOn;
}

// The end of the tree: the bound the search proved, its outcome, the stopwatch,
// the branch and cut left, the search suspended or released.
int NodeTurn::end_of_tree(Search &s, TreeFrame &f) {
  // ---- the end -----------------------------------------------------------------
  end_task_node(rec, progress);
  if (!s.worker) {
    MipSearchRows &rows = t_last_search_rows;
    rows.node_lp_rows = node_lp ? node_lp->data->nrows : 0;
    rows.model_rows = mip->row_count;
    rows.node_lp_solves = rec->node_lp_solve_calls;
    rows.purged_rows = rec->tree_purged_rows;
    rows.peak_rows = rec->node_lp_peak_rows;
    rows.cut_set_cuts = cut_cutset_live_count(mip->cut_set_1);
    rows.cut_set_peak = std::max(rec->cut_set_peak, rows.cut_set_cuts);
  }
  const double zi = mip_incumbent_objective(s.inc);
  double bound = -1e75;
  if (s.store) {
    mip_tree_refresh_best_bound(s.store, counter);
    bound = std::min(local_best_bound(s), zi);
    if (status == MIPST_OPTIMAL) bound = zi;
    if (status == MIPST_INFEASIBLE || (bound >= 1e75 && zi >= 1e75)) bound = -1e75;
    // A root relaxation that a limit or a failure left unsolved proves no
    // bound: the incumbent is not the optimum for all the run knows.
    if (f.root_unsolved) bound = -1e75;
    // A stop before the root node entered the tree: the incumbent is not the
    // optimum for all the run knows, the root relaxation bounds it (with or
    // without an incumbent: the empty tree says nothing).
    else if (f.stopped_root_bound > -1e75) bound = std::min(zi, f.stopped_root_bound);
    // What the root's workers proved (the search of the whole problem by the
    // sub-MIP worker, a cut-loop worker's root) holds for this search too,
    // and the gap test that ended it may rest on that bound alone.
    if (!f.root_unsolved && bound > -1e75 && mip->root_proven_bound > bound)
      bound = std::min(zi, mip->root_proven_bound);
    int64_t unsettled = 0;
    unsettled_floor(s, &unsettled);
    out->nodes_left = mip_tree_open_count(s.store) + held_count(s) + unsettled;
    // A closed search leaves nothing open: what is still held or stored lies
    // beyond the incumbent.
    if (status == MIPST_OPTIMAL || status == MIPST_INFEASIBLE) out->nodes_left = 0;
  }
  out->best_bound = bound;
  out->nodes = mip->counters[0];
  // The cuts the tree added (local cuts and rows of the nodes among them)
  // count as applied with those of the root.
  if (!s.worker) mip_record_applied_cuts(mip);
  out->incumbents = s.incumbents;
  out->mip_status = status;
  if (search && clk_is_stopwatch_running(search)) clk_stop_stopwatch(env, search);
  if (const int left = mip_leave_branch_and_cut(env, lp, mip, &f.entry); left && !st) st = left;
  if (s.worker) st = worker_leave(s, f, st);
  if (!st && suspend_search(s, status, out->nodes_left)) return 0;
  release(s);
  return st;
}

int search_tree(Search &s, TreeFrame &f) {
  Environment *env = s.env;
  const PricingRulesKept pricing(env->lp_params);
  vrnlp *lp = s.lp;
  MipObject *mip = s.mip;
  vrnlp *original = s.original;
  const MipParams *mp = env->mip_params;
  MipSearchRecord *rec = s.rec;
  vrnlp *node_lp = s.node_lp;
  WorkCounter *counter = env_counter(env);
  MipSearchOutcome *out = f.out;
  Stopwatch *search = f.search;
  NodeLogHandle *log = f.log;
  const int display = f.display;
  const double sense = f.sense;
  NodeLpFailure &failure = f.failure;
  int64_t &its = f.its;
  int64_t &work = f.work;
  int &status = f.status;
  int &st = f.st;
  OneThreadProgress progress;
  progress.shared.count = 1;
  progress.shared.mip = mip;
  // A search of a Benders master on this thread (one of one thread, or one
  // of several while it works its tree alone) deletes the slack cut rows that
  // its lazy rounds pile up in the node LP all through the tree.
  CutPool *pool = mip->transformed_cuts;
  rec->tree_purge_pool = !s.worker && mip->benders_master && pool && pool->shared && pool->active ? pool : nullptr;
  rec->tree_purge_lp = nullptr;
  rec->tree_purge_base = std::max(mip->row_count, 0);
  // The driver arms the check with a first checkpoint when the search may
  // restart; a search of several threads checks as one of a thread while it
  // works its tree alone (its workers check at their exchanges).
  const bool checked = !s.worker && mip->summary.restart_node_limit > 0;
  // A stop that local branching met at an integral node (a limit, a user's
  // stop): the node is processed to its end, and the search stops before the
  // next one.
  int deferred_stop = 0;
  OneThreadTree alone(env);
  NodeTurn t{env,    lp,  mip,       original, mp,     rec,      node_lp,  counter,      out,
             search, log, display,   sense,    failure, its,     work,     status,       st,
             progress, checked, deferred_stop, alone};
  t.take_turns(s, f);
  alone.lift();

  return t.end_of_tree(s, f);
}

// The turns of the nodes, one after the other, until the status is set.
void NodeTurn::take_turns(Search &s, TreeFrame &f) {
  while (status == 0) {
    if (s.seed_tree && mip->counters[0] > 0) {
      heur_reseed_schedule_state(env, &rec->heuristic_schedule);
      s.seed_tree = false;
    }
    // The branch and cut's time begins with the tree after the root: the
    // root node's processing (its cut loop, heuristics and branching) is
    // root processing in the run summary.
    if (!s.worker && search && mip->counters[0] > 0 && !clk_is_stopwatch_running(search))
      clk_resume_stopwatch(env, search);
    // The tree after the root, on the calling thread: its entry.
    if (!s.worker && !f.entry.entered && mip->counters[0] > 0 &&
        (st = mip_enter_branch_and_cut(env, lp, mip, &f.entry))) {
      status = fail_status(s);
      break;
    }
    // After the root a parallel search works its tree on this thread until
    // the tree needs the workers, then hands it to them; a worker meets the
    // others when its batch is over.
    if (s.threads > 1 && !s.worker && s.held[0] && mip->counters[0] > 0) {
      const uint64_t now = thr_count_load(counter);
      if (!s.tree_started) {
        s.tree_started = true;
        s.tree_start = now;
      }
      if (tree_needs_workers(s, now)) {
        alone.lift();
        st = run_parallel_search(s, f);
        break;
      }
      alone.set();
    }
    if (s.worker && (st = worker_exchange(s, f))) break;
    if (status) break;
    node = s.held[0];
    // Nothing held and nothing stored: the tree is exhausted (a worker's
    // status is the search's only when the exchange stops it).
    if (!node) {
      status = has_incumbent(s) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
      if (!s.worker) status = exhausted_status(s, status);
      break;
    }
    summary = SlotSummary{node->infeasibility_count, std::max(node->infeasibility_sum, 0.0)};
    // The node as the log's traditional-search columns show it.
    shown_column = node->branch_column;
    shown_kind = node->kind;
    shown_id = node->seqnum;
    shown_parent = node->parent_key;
    shown_depth = node->depth;
    rec->lp_objective = node->bound;
    rec->current_node = node;
    rec->has_node = 1;
    // The progress check after the root; a limit reached meanwhile wins over
    // its restart request.
    const int restart = checked && mip->counters[0] > 0 ? one_thread_progress(s, progress) : 0;
    // The limits.  A node limit of 0 lets the root through: the root cut
    // loop runs and then stops the search with the node limit's status.
    const bool root_only = rec->node_limit == 0 && mip->counters[0] == 0 && !s.worker;
    if (root_only) rec->node_limit = 1;
    int lim = mip_check_limits(env, lp, mip, nullptr, -1, mip_tree_memory(s.store));
    if (root_only) rec->node_limit = 0;
    // The tree-memory soft limit reached: the search goes on depth-first.
    if ((lim == 111 || lim == 112) && f.entry.soft) {
      if ((st = mip_tree_soft_limit_switch(env, lp, original, mip, &f.entry))) {
        status = fail_status(s);
        break;
      }
      lim = mip_check_limits(env, lp, mip, nullptr, -1, mip_tree_memory(s.store));
    }
    if (lim == -5) lim = 0;
    if (!lim) lim = run_budget_stop(s);
    if (!lim) lim = deferred_stop;
    if (lim) {
      status = lim;
      s.stopped_between_nodes = true;
      break;
    }
    if (restart) {
      status = restart;
      s.stopped_between_nodes = true;
      break;
    }
    rec->fractional_count = -1;
    rec->infeasibility_sum = 0;
    s.incumbent_submips_ran = false;
    s.local_branching_ran = false;
    node_number = mip->counters[0];
    mip_reset_lp_failure(&failure);
    state = MIP_STATE_UNJUDGED;
    its = 0;
    work = 0;
    cutoff = mip_get_cutoff(env, s.inc);
    // A worker leaves a node within the gap of its incumbent unprocessed, as
    // the search would stop there; the bound it had stays the search's bound.
    if (s.worker && node->bound < cutoff && !mip_node_keep_test(env, mip, node->bound)) {
      s.worker->gap_bound = std::min(s.worker->gap_bound, node->bound);
      cutoff = node->bound;
    }
    P = mip_incumbent_pruning_objective(s.inc);
    accepted = 0;
    NodeStep step = node_lp_stage(s, f);
    if (step == NodeStep::kGoOn) step = branch_stage(s, f);
    if (step == NodeStep::kGoOn) step = next_node_stage(s, f);
    if (step == NodeStep::kEnd) break;
  }
}

}  // namespace

void mip_set_node_schedule_hook(NodeScheduleHook hook) {
  g_node_schedule_hook.store(hook, std::memory_order_release);
}

void mip_set_tree_work_before_workers(int64_t units) {
  g_tree_work_before_workers.store(units < 0 ? -1 : units, std::memory_order_release);
}

void mip_set_excluded_node_hook(ExcludedNodeHook hook) {
  g_excluded_node_hook.store(hook, std::memory_order_release);
}

// Whether polishing starts after the stop status s, with the parameters as
// they stand: the polish-after condition that matches s, else a positive
// polish time (for the stops that can leave something to polish).  The
// parameters alone decide, so the search keeps itself for exactly the stops
// the driver's polishing then takes up.
bool mip_polish_takes_search(const Environment *env, int s) {
  const MipParams *M = env->mip_params;
  const LpParams *P = env->lp_params;
  const bool by_time = M->polishtime > 0;
  switch (s) {
    case MIPST_OPTIMAL_TOL: return M->polishafterepagap > M->epagap || M->polishafterepgap > M->epgap || by_time;
    case MIPST_SOL_LIM: return M->polishafterintsol < M->intsollim || by_time;
    case MIPST_NODE_LIM_FEAS:
    case MIPST_NODE_LIM_INFEAS: return M->polishafternode < M->nodelim || by_time;
    case MIPST_TIME_LIM_FEAS:
    case MIPST_TIME_LIM_INFEAS: return P->tilim > M->polishaftertime || by_time;
    case MIPST_DETTIME_LIM_FEAS:
    case MIPST_DETTIME_LIM_INFEAS: return P->dettilim > M->polishafterdettime || by_time;
    case MIPST_FAIL_FEAS:
    case MIPST_FAIL_INFEAS:
    case MIPST_ABORT_FEAS:
    case MIPST_ABORT_INFEAS:
    case 203:
    case 204: return by_time;
    default: return false;
  }
}

int mip_suspended_search_store_held(Environment *, MipObject *mip) {
  MipSuspendedSearch *kept = mip ? mip->suspended_search : nullptr;
  if (!kept) return 0;
  return store_held_nodes(kept->s);
}

void mip_free_suspended_search(Environment *env, MipObject *mip) {
  MipSuspendedSearch *kept = mip ? mip->suspended_search : nullptr;
  if (!kept) return;
  mip->suspended_search = nullptr;
  // The nodes go without the run record's count: the record may be gone.
  Search &s = kept->s;
  for (MipNode *&node : s.held) brn_free_node(env, &node);
  brn_free_child_branches(env, &s.branches, s.branch_capacity);
  mip_bdchg_free(env, &s.spare);
  mem_free(env->allocator, &s.global_lb);
  mem_free(env->allocator, &s.global_ub);
  if (s.node_lp) lp_free_problem(env, &s.node_lp);
  mem_free(env->allocator, &kept);
}
