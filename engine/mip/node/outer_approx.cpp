// outer_approx: the root outer approximation of the cones (see outer_approx.h).
#include "mip/node/outer_approx.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "mip/node/classify.h"
#include "mip/node/lazy.h"
#include "mip/node/purge.h"
#include "mip/records/incumbent.h"
#include "mip/records/warm_start.h"
#include "mip/node/node_qcp.h"
#include "mip/node/solve.h"
#include "mip/records/cone_list.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/structure/cone_cuts.h"
#include "mip/tree/node.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

namespace {

const MipConeList *cone_list(const MipObject *mip) {
  return mip ? static_cast<const MipConeList *>(mip->cone_data.current) : nullptr;
}

// The largest violation of the last separation, each scaled by the head's
// value at x when that exceeds 1 (a violation <= 0 counts 0; an entry never
// written stays 1e75).
double largest_scaled_violation(const MipConeList *list, const double *violation, const double *x) {
  double m = 0;
  for (int k = 0; k < list->ncones; ++k) {
    const double v = violation[k];
    if (v >= 1e75) return 1e75;
    if (v <= 0) continue;
    const double s = x[list->cone_cols[list->cone_beg[k]]];
    m = std::max(m, v / std::max(1.0, s));
  }
  return m;
}

// The root thread's new cuts into the pool and as rows of lp; *grown whether
// lp gained rows.
int install_root_cuts(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *rec, bool *grown) {
  CutPool *pool = mip->transformed_cuts;
  *grown = false;
  if (!pool || cut_cutset_live_count(cut_slot_cutset(pool, 0)) <= 0) return 0;
  const int rows = lp->data->nrows;
  int position = rec->cut_active_position;
  int st = cut_merge_slot_into_pool(env, pool, 0, &position, nullptr);
  if (!st) rec->cut_active_position = position;
  if (!st) st = cut_install_cuts_as_rows(env, lp, pool, 0);
  *grown = lp->data->nrows > rows;
  return st;
}

// Re-solves the root LP by the dual simplex from its basis: its objective and
// x; the iterations are added.  *optimal whether it ended optimal.
int resolve_root(Environment *env, MipObject *mip, vrnlp *lp, MipHolder *holder, const char *ctype, double *objective,
                 double *x, int64_t *iterations, bool *optimal) {
  NodeLpFailure failure;
  mip_reset_lp_failure(&failure);
  int64_t work = 0;
  const int st = mip_solve_node_lp(env, mip, lp, holder, nullptr, ctype, 2, &failure, iterations, &work, objective, x);
  *optimal = !st && lp_is_optimal(lp);
  return st;
}

}  // namespace

int qc_oa_root_verdict(const QcOaRootTrace *t, int *stop_flag, int *no_progress) {
  int v = t->verdict;
  *stop_flag = 0;
  if (v == 0 && t->max_violation < 0.005) v = 1;
  if (t->inconsistent) {
    v = 1;
    *stop_flag = 1;
  } else if (t->bound_drop) {
    v = -1;
  }
  if (v == 0 && t->qcp_reached && t->qcp_status != VRN_STAT_OPTIMAL && t->qcp_status != VRN_STAT_INFEASIBLE) {
    v = 1;
    *stop_flag = 1;
  }
  if (v == 0) v = -1;
  *no_progress = 0;
  if (v == 1) {
    const double z0 = t->start_objective, z1 = t->end_objective;
    if (t->pass_limit < 16 && !t->qcp_reached) *no_progress = -1;
    if (z0 < 1e75 && z1 < 1e75 && z1 - z0 <= 1e-6 * std::max({1.0, std::fabs(z0), std::fabs(z1)})) *no_progress = -1;
  }
  return v;
}

int qc_oa_root(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
               const char *ctype, MipSearchRecord *rec, double *objective, double *x, int64_t *iterations,
               int *verdict, int *no_progress, QcOaRootTrace *trace) {
  *verdict = 1;
  *no_progress = 0;
  auto *list = const_cast<MipConeList *>(cone_list(mip));
  CutPool *pool = mip->transformed_cuts;
  if (!list || list->ncones <= 0 || !pool) return 0;
  CutSet *set = cut_slot_cutset(pool, 0);
  const int k = std::max(list->ncones, qc_disagg_num_cones(problem));
  const int n = node_lp->data->ncols;
  double *violation = mem_alloc_n<double>(env, k);
  double *qx = mem_alloc_n<double>(env, std::max(n, 1));
  if (!violation || !qx) {
    mem_free(env->allocator, &violation);
    mem_free(env->allocator, &qx);
    return VRNERR_NO_MEMORY;
  }
  std::fill(violation, violation + k, 1e75);
  QcOaRootTrace t{};
  const int limit = env->mip_params->rounding_pass_limit;
  t.pass_limit = limit == 1 ? 0 : limit == 2 ? 16 : 7;
  t.max_violation = 1e75;
  t.start_objective = lp_is_optimal(node_lp) ? *objective : 1e75;
  int per_piece = 0;
  int passes = 0;
  bool continuing = false;
  bool optimal = true;
  bool grown = false;
  int st = 0;
  for (;;) {
    // The plain passes: cut at the LP point, re-solve, until nothing is cut
    // or the bound on passes is reached.
    while (t.verdict == 0 && (continuing || passes < t.pass_limit)) {
      if (passes > 14) break;
      int cuts = 0;
      if ((st = qc_oa_separate(env, mip, problem, set, x, &cuts, 1e10, nullptr, nullptr, violation, 1, per_piece)))
        break;
      t.max_violation = largest_scaled_violation(list, violation, x);
      if (cuts == 0 || t.max_violation <= list->tol) {
        t.verdict = 1;
        break;
      }
      if ((st = install_root_cuts(env, mip, node_lp, rec, &grown))) break;
      if (!grown) {
        t.verdict = 1;
        break;
      }
      if ((st = resolve_root(env, mip, node_lp, holder, ctype, objective, x, iterations, &optimal))) break;
      if (!optimal) {
        t.verdict = -1;
        break;
      }
      ++passes;
    }
    if (st || t.verdict != 0 || continuing) break;
    // The QCP step, once: cut at the solution of the root QCP relaxation.
    t.qcp_reached = 1;
    double zq = 1e75;
    if ((st = qc_solve_node_qcp(env, mip, holder, ctype, node_lp, qx, &zq, &t.qcp_status))) break;
    // The relaxation holds no rows of the disaggregated cones: their columns
    // are put onto the pieces at the QCP point.
    if (zq < 1e75 && (st = qc_disagg_extend_point(env, problem, qx, n))) break;
    if (zq < 1e75) {
      int cuts = 0;
      if ((st = qc_oa_separate(env, mip, problem, set, qx, &cuts, 1e10, nullptr, nullptr, violation, 2, 1))) break;
      t.max_violation = largest_scaled_violation(list, violation, qx);
      if ((st = install_root_cuts(env, mip, node_lp, rec, &grown))) break;
      if (grown && (st = resolve_root(env, mip, node_lp, holder, ctype, objective, x, iterations, &optimal))) break;
      if (!optimal) {
        t.verdict = -1;
        break;
      }
    }
    const double delta = *objective - zq;
    const double theta = 0.1 * (std::fabs(zq) + 1);
    // A QCP relaxation the barrier left without a verdict (its best
    // numerical point, its own iteration limit) says nothing of the LP
    // bound: it is no bound drop, and the nodes are not switched to QCP
    // relaxations the barrier would leave unsettled in the same way (the
    // verdict comes from the status rule of qc_oa_root_verdict).
    const bool settled = zq < 1e75 || t.qcp_status == VRN_STAT_INFEASIBLE;
    if (delta > theta) {
      t.inconsistent = 1;
      passes = -30;
    } else if (settled && (-delta > theta || -delta > 1e4)) {
      t.bound_drop = 1;
      break;
    } else {
      passes = 0;
    }
    // Disaggregated cones are cut piece by piece from here on, their
    // violations counted afresh.
    if (qc_has_disagg(problem)) {
      per_piece = 1;
      std::fill(violation, violation + k, 1e75);
    }
    continuing = true;
  }
  t.end_objective = lp_is_optimal(node_lp) ? *objective : 1e75;
  int stop = 0;
  if (!st) {
    *verdict = qc_oa_root_verdict(&t, &stop, no_progress);
    if (stop) list->stop_flag = 1;
  }
  if (trace) *trace = t;
  cut_clear_cutset(env, set);
  list->per_piece = static_cast<uint32_t>(per_piece);
  mem_free(env->allocator, &violation);
  mem_free(env->allocator, &qx);
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(k) * static_cast<uint64_t>(std::max(passes, 1)));
  return st;
}

int qc_oa_node_verdict(int qcp_status, double qcp_objective, double cutoff, int qcp_integral, int lp_state,
                       int *state) {
  *state = lp_state;
  if (qcp_status == VRN_STAT_INFEASIBLE) {
    *state = MIP_STATE_INFEASIBLE;
    return 1;
  }
  if (qcp_status != VRN_STAT_OPTIMAL || !(qcp_objective < 1e75)) return 0;
  if (qcp_objective >= cutoff) *state = MIP_STATE_CUTOFF;
  else if (qcp_integral) *state = MIP_STATE_INTEGRAL;
  else if (lp_state == MIP_STATE_INTEGRAL) *state = MIP_STATE_REFUSED;
  return 1;
}

namespace {

std::atomic<OaNodeRestoreHook> g_restore_hook{nullptr};

// The node LP's warm start at the node step's entry: its basis (when it has
// one) and pricing norms.
struct SavedStart {
  Environment *env;
  int *cstat = nullptr;
  int *rstat = nullptr;
  WarmStart *norms = nullptr;
  explicit SavedStart(Environment *e) : env(e) {}
  ~SavedStart() {
    mem_free(env->allocator, &cstat);
    mem_free(env->allocator, &rstat);
    mip_free_warmstart(env, &norms);
  }
  SavedStart(const SavedStart &) = delete;
  SavedStart &operator=(const SavedStart &) = delete;
  int save(vrnlp *lp) {
    if (!lp_has_basis(lp)) return 0;
    cstat = mem_alloc_n<int>(env, std::max(lp->data->ncols, 1));
    rstat = mem_alloc_n<int>(env, std::max(lp->data->nrows, 1));
    if (!cstat || !rstat) return VRNERR_NO_MEMORY;
    const int st = lp_get_basis(env, lp, cstat, rstat);
    return st ? st : mip_capture_warmstart(env, lp, 1, &norms);
  }
};

// Hidden parameter 1017 as it was at the node step's entry, put back on
// every way out.
class DenseRecomputeGuard {
 public:
  explicit DenseRecomputeGuard(LpParams *p) : p_(p), saved_(p->pi_dense_recompute) {}
  ~DenseRecomputeGuard() { p_->pi_dense_recompute = saved_; }
  DenseRecomputeGuard(const DenseRecomputeGuard &) = delete;
  DenseRecomputeGuard &operator=(const DenseRecomputeGuard &) = delete;
  int32_t saved() const { return saved_; }

 private:
  LpParams *p_;
  int32_t saved_;
};

// The QCP relaxation's judgement of a node whose LP point leaves a cone (see
// qc_oa_node_verdict); *switched 1 when it decided the node.
int decide_by_qcp(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                  const char *ctype, double cutoff, int lp_state, int *state, int *switched) {
  MipSearchRecord *rec = holder->search;
  const int n = node_lp->node_qcp->data->ncols;
  double *x = mem_alloc_n<double>(env, n);
  if (!x) return VRNERR_NO_MEMORY;
  double z = 1e75;
  int status = 0;
  int st = qc_solve_node_qcp(env, mip, holder, ctype, node_lp, x, &z, &status);
  if (!st) {
    const double epint = env->mip_params->epint;
    int integral = 1;
    for (int j = 0; j < n && integral; ++j)
      if (ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > epint) integral = 0;
    clk_charge(env_counter(env), static_cast<uint64_t>(n));
    *switched = qc_oa_node_verdict(status, z, cutoff, integral, lp_state, state);
    if (*switched && *state == MIP_STATE_INTEGRAL) {
      // Each head onto its cone, and the disaggregated cones' columns onto
      // their pieces, so the point meets the problem's rows.
      qc_raise_cone_heads(cone_list(mip), x, n);
      st = qc_disagg_extend_point(env, problem, x, n);
    }
    if (st) {
      *switched = 0;
      *state = lp_state;
    } else if (*switched && *state == MIP_STATE_INTEGRAL) {
      std::memcpy(rec->lp_x, x, sizeof(double) * static_cast<size_t>(n));
      rec->lp_objective = z;
    } else if (*switched && (*state == MIP_STATE_FRACTIONAL || *state == MIP_STATE_REFUSED) && rec->current_node) {
      // The QCP value bounds the node's subtree: it becomes the node's bound,
      // which its children inherit.  The node LP's objective stays the LP's
      // own: its reduced costs and the branching estimates are measured from
      // it, and measured from the larger QCP value they would prove nothing
      // (reduced-cost fixing would cut solutions of the subtree off).
      rec->current_node->bound = std::max(rec->current_node->bound, z);
    }
  }
  mem_free(env->allocator, &x);
  return st;
}

// Solves the node LP again from its basis and classifies it (*state).
int resolve_and_classify(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *holder,
                         MipCallbackData *callback, const char *ctype, const SosSetStore *sos,
                         const IndicatorSet *indicators, int64_t *iterations, int *state) {
  MipSearchRecord *rec = holder->search;
  NodeLpFailure failure;
  mip_reset_lp_failure(&failure);
  int64_t work = 0;
  int st = mip_solve_node_lp(env, mip, node_lp, holder, callback, ctype, 2, &failure, iterations, &work,
                             &rec->lp_objective, rec->lp_x);
  if (!st)
    st = mip_classify_node_lp(env, mip, node_lp, holder, nullptr, ctype, mip_get_cutoff(env, mip->incumbent), sos,
                              indicators, state);
  return st;
}

int classify_node(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *holder, const char *ctype,
                  const SosSetStore *sos, const IndicatorSet *indicators, int *state) {
  return mip_classify_node_lp(env, mip, node_lp, holder, nullptr, ctype, mip_get_cutoff(env, mip->incumbent), sos,
                              indicators, state);
}

bool finished(int state) { return state != MIP_STATE_FRACTIONAL && state != MIP_STATE_UNJUDGED; }

std::atomic<OaNodeLoopHook> g_loop_hook{nullptr};

void loop_event(int event) {
  if (OaNodeLoopHook hook = g_loop_hook.load(std::memory_order_acquire)) hook(event);
}

// The check of the cut loop's point x (the search record's, the node QCP's
// qn columns) on the cones: a point on every cone is taken as it is (its
// objective the node LP's), one off a cone is replaced by the node QCP's
// solution with the integer columns fixed at it.  A point the check accepts
// below the cutoff, each head raised onto its cone and the disaggregated
// cones' columns onto their pieces, goes to the offer, which checks it on the
// problem's rows.  buffer holds qn doubles.  0, or the check's status (108,
// 132, 114 when a limit or an abort stopped it) or the offer's.
int offer_checked_candidate(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                            const char *ctype, const QcOaCandidateOffer *offer, double *buffer, int qn) {
  MipSearchRecord *rec = holder->search;
  std::memcpy(buffer, rec->lp_x, sizeof(double) * static_cast<size_t>(qn));
  double z = 1e75;
  int rejected = 0, accepted = 0, unchanged = 0;
  int st = qc_check_candidate_cones(env, mip, holder, ctype, node_lp, buffer, &z, &rejected, &accepted, &unchanged);
  if (st || !accepted) return st;
  if (unchanged) z = rec->lp_objective;
  if (z >= mip_get_cutoff(env, mip->incumbent)) return 0;
  qc_raise_cone_heads(cone_list(mip), buffer, qn);
  if ((st = qc_disagg_extend_point(env, problem, buffer, qn))) return st;
  loop_event(3);
  int found = 0;
  return offer->offer(offer->context, buffer, &found);
}

// The node's cut loop in direct mode, where cuts go straight into the node LP
// as rows: the node LP is solved again and classified; then, while the node
// is unfinished below the cutoff, its point is saved, the tangent cuts of
// every cone at it (mode 3, the cone list's piece setting) go into the LP
// (in the first round also those the lazy-constraint loop left in the
// thread's slot from entry `first` on), and the LP is solved again and
// classified.  A re-solve that takes no iteration, or a round in which no
// integer column moved by more than 1e-10, ends the loop when hidden
// parameter 1017 was 0 at its start (`dense_at_start`); otherwise 1017 goes
// to 0, the LP's solution status is cleared and the LP is solved once more
// from a fresh factorization (and, for the unmoved point, classified and
// compared again), the loop ending when that changes nothing either.  The
// loop also ends when no cut is new or adds a row, or the LP is not optimal
// (a cap of 100 rounds guards it).  After it the LP is solved again and
// classified.  *iterations grows by the re-solves' iterations.
int direct_cut_loop(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                    MipCallbackData *callback, const char *ctype, const SosSetStore *sos,
                    const IndicatorSet *indicators, double cutoff, int first, int32_t dense_at_start,
                    const QcOaCandidateOffer *offer, int64_t *iterations, int *state) {
  MipSearchRecord *rec = holder->search;
  CutPool *pool = mip->transformed_cuts;
  CutSet *set = cut_slot_cutset(pool, 0);
  const int n = node_lp->data->ncols;
  if (!set || n <= 0) return 0;
  // The node QCP's columns, the part of the point the cone check reads.
  const int qn = node_lp->node_qcp && node_lp->node_qcp->qconstrs ? node_lp->node_qcp->data->ncols : 0;
  if (qn <= 0 || qn > n || (offer && !offer->offer)) offer = nullptr;
  double *saved = mem_alloc_n<double>(env, n);
  double *candidate = offer ? mem_alloc_n<double>(env, qn) : nullptr;
  if (!saved || (offer && !candidate)) {
    mem_free(env->allocator, &saved);
    mem_free(env->allocator, &candidate);
    return VRNERR_NO_MEMORY;
  }
  loop_event(0);
  LpParams *lpp = env->lp_params;
  const int per_piece = qc_mip_cones_per_piece(cone_list(mip));
  auto moved_from_saved = [&]() {
    bool moved = false;
    for (int j = 0; j < n && !moved; ++j)
      moved = ctype && ctype[j] != 'C' && std::fabs(rec->lp_x[j] - saved[j]) > 1e-10;
    clk_charge(env_counter(env), static_cast<uint64_t>(n));
    return moved;
  };
  // A fresh re-solve: 1017 at 0, the solution status cleared.
  auto fresh = [&](int64_t *its) {
    lpp->pi_dense_recompute = 0;
    node_lp->solnstat = 0;
    return resolve_and_classify(env, mip, node_lp, holder, callback, ctype, sos, indicators, its, state);
  };
  int64_t its = 0;
  int st = resolve_and_classify(env, mip, node_lp, holder, callback, ctype, sos, indicators, &its, state);
  *iterations += its;
  int next = std::max(first, 0);
  for (int round = 0; round < 100 && !st && !finished(*state) && lp_is_optimal(node_lp) &&
                      rec->lp_objective < cutoff;
       ++round) {
    std::memcpy(saved, rec->lp_x, sizeof(double) * static_cast<size_t>(n));
    // The point checked on the cones (repaired with its integer columns
    // fixed when it leaves one) and a point found below the cutoff offered;
    // a check stopped by a limit or an abort ends the loop with its status.
    if (offer && (st = offer_checked_candidate(env, mip, problem, node_lp, holder, ctype, offer, candidate, qn)))
      break;
    // The tangents at the point, straight into the LP from the slot's
    // position before them on (the first round from the node step's own).
    if (round > 0) next = set->count;
    int cuts = 0;
    st = qc_oa_separate(env, mip, problem, set, rec->lp_x, &cuts, 1e10, nullptr, nullptr, nullptr, 3, per_piece);
    if (st || set->count <= next) break;
    const int rows = node_lp->data->nrows;
    st = cut_install_range_as_rows(env, node_lp, pool, 0, next);
    if (st || node_lp->data->nrows == rows) break;
    // The re-solve; none of its iterations: once more from scratch.
    its = 0;
    NodeLpFailure failure;
    mip_reset_lp_failure(&failure);
    int64_t work = 0;
    if ((st = mip_solve_node_lp(env, mip, node_lp, holder, callback, ctype, 2, &failure, &its, &work,
                                &rec->lp_objective, rec->lp_x)))
      break;
    *iterations += its;
    if (its == 0) {
      if (dense_at_start == 0) break;
      loop_event(1);
      its = 0;
      st = fresh(&its);
      *iterations += its;
      if (st || its == 0) break;
    } else if ((st = mip_classify_node_lp(env, mip, node_lp, holder, nullptr, ctype, mip_get_cutoff(env, mip->incumbent),
                                          sos, indicators, state))) {
      break;
    }
    if (finished(*state)) break;
    // No integer column moved: once more from scratch.
    if (!moved_from_saved()) {
      if (dense_at_start == 0) break;
      loop_event(2);
      its = 0;
      st = fresh(&its);
      *iterations += its;
      if (st || finished(*state) || !moved_from_saved()) break;
    }
  }
  if (!st) {
    its = 0;
    st = resolve_and_classify(env, mip, node_lp, holder, callback, ctype, sos, indicators, &its, state);
    *iterations += its;
  }
  mem_free(env->allocator, &saved);
  mem_free(env->allocator, &candidate);
  return st;
}

}  // namespace

int qc_oa_node(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
               MipCallbackData *callback, const char *ctype, const SosSetStore *sos, const IndicatorSet *indicators,
               double cutoff, int lp_state, int *state, int *switched, int *lazy_ok, int64_t *iterations,
               const QcOaCandidateOffer *offer) {
  *state = lp_state;
  *switched = 0;
  *lazy_ok = 1;
  MipSearchRecord *rec = holder->search;
  if (!lp_is_optimal(node_lp) || rec->lp_objective >= cutoff) return 0;
  DenseRecomputeGuard dense(env->lp_params);
  vrnlp *q = node_lp->node_qcp;
  const int n = q && q->qconstrs ? q->data->ncols : 0;
  const bool leaves_cone = n > 0 && n <= node_lp->data->ncols && !qc_point_satisfies_cones(env, node_lp, rec->lp_x);
  // Rows the node LP gains in this call are its own: those that stay slack go
  // again, and a worker whose cut pool has no shared set of its own (direct
  // install) gets its LP back as it came, with the warm start saved here.
  const int rows0 = node_lp->data->nrows;
  const bool direct = cut_cuts_need_shared_pool(env, mip, 1) != 0;
  const CutSet *slot_set = direct ? cut_slot_cutset(mip->transformed_cuts, 0) : nullptr;
  const int slot_first = slot_set ? slot_set->count : 0;
  SavedStart start(env);
  int st = 0;
  if (direct && leaves_cone) {
    // Direct mode: the lazy-constraint loop checks the point (the cones'
    // tangents it finds stay in the thread's slot) and the node is
    // classified; a node it finishes is done.
    if ((st = cut_lazy_constraint_loop(env, mip, problem, node_lp, holder, callback, 2, &rec->lp_objective, 0,
                                       lazy_ok)))
      return st;
    if ((st = classify_node(env, mip, node_lp, holder, ctype, sos, indicators, state))) return st;
    if (!finished(*state)) {
      if ((st = start.save(node_lp))) return st;
      // A point still outside a cone: the QCP relaxation decides the node
      // when it is solved or infeasible; otherwise the node's cut loop puts
      // the cuts straight into the node LP.
      const bool outside = rec->lp_objective < cutoff && !qc_point_satisfies_cones(env, node_lp, rec->lp_x);
      if (outside &&
          ((st = decide_by_qcp(env, mip, problem, node_lp, holder, ctype, cutoff, *state, state, switched)) ||
           *switched))
        return st;
      if ((st = direct_cut_loop(env, mip, problem, node_lp, holder, callback, ctype, sos, indicators, cutoff,
                                slot_first, dense.saved(), offer, iterations, state)))
        return st;
    }
  } else {
    if ((st = leaves_cone ? start.save(node_lp) : 0)) return st;
    // A point that leaves a cone: the node's QCP relaxation decides the node
    // when it is solved or infeasible.
    if (leaves_cone && rec->lp_objective < cutoff) {
      if ((st = decide_by_qcp(env, mip, problem, node_lp, holder, ctype, cutoff, lp_state, state, switched)) ||
          *switched)
        return st;
    }
    // Otherwise the lazy-constraint loop cuts the cones at the LP point until
    // it meets them or the node closes.
    if ((st = cut_lazy_constraint_loop(env, mip, problem, node_lp, holder, callback, 2, &rec->lp_objective, 0,
                                       lazy_ok)))
      return st;
    if ((st = classify_node(env, mip, node_lp, holder, ctype, sos, indicators, state))) return st;
  }
  const bool gained = node_lp->data->nrows > rows0;
  if (gained && direct && lp_state == MIP_STATE_FRACTIONAL && *state == MIP_STATE_FRACTIONAL && start.cstat) {
    // The LP goes back to its entry rows and basis; the node goes on
    // (branched) on the LP as it came, its cuts kept in the pool.
    st = cut_drop_added_rows(env, mip, node_lp, holder, callback, ctype, rows0, start.cstat, start.rstat,
                             &start.norms, iterations);
    if (!st) st = classify_node(env, mip, node_lp, holder, ctype, sos, indicators, state);
    if (st) return st;
    if (OaNodeRestoreHook hook = g_restore_hook.load(std::memory_order_acquire)) hook();
    return QC_OA_NODE_RESTORED;
  }
  if (gained && !direct && lp_is_optimal(node_lp)) {
    // The cut rows of this call whose slack is basic leave the LP (back to the
    // MIP object's cut set); the LP is solved again and classified.
    const int before = node_lp->data->nrows;
    if ((st = mip_purge_slack_cuts_from(env, problem, mip, node_lp, holder, callback, rows0, 1, 1, rec->lp_x, 0)))
      return st;
    if (node_lp->data->nrows < before && (st = classify_node(env, mip, node_lp, holder, ctype, sos, indicators, state)))
      return st;
  }
  // A node left unfinished is solved once more from a fresh factorization
  // (1017 at 0) when 1017 was set and hidden parameter 2136 allows it.
  if (*state != MIP_STATE_INTEGRAL && !finished(*state) && env->mip_params->lazy_resolve_mode >= 0 &&
      dense.saved() != 0 && lp_is_optimal(node_lp)) {
    env->lp_params->pi_dense_recompute = 0;
    node_lp->solnstat = 0;
    st = resolve_and_classify(env, mip, node_lp, holder, callback, ctype, sos, indicators, iterations, state);
  }
  return st;
}

void qc_set_oa_node_loop_hook(OaNodeLoopHook hook) { g_loop_hook.store(hook, std::memory_order_release); }

void qc_set_oa_node_restore_hook(OaNodeRestoreHook hook) { g_restore_hook.store(hook, std::memory_order_release); }

int qc_mip_cones_stop_flag(const MipObject *mip) {
  const MipConeList *list = cone_list(mip);
  return list && list->stop_flag ? 1 : 0;
}
