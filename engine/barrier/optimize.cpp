// optimize: the barrier optimizer's entry (bar_optimize) and its
// presolve-and-solve wrapper (bar_presolve_and_solve).
//
// bar_optimize checks the problem, presolves it, runs the barrier on the
// presolved copy through bar_presolve_and_solve, turns the interior solution
// into a basis by crossover (the simplex crossovers of the LP optimizer, or
// the concurrent optimizer), postsolves, and finishes with a simplex run on
// the caller's problem from the mapped-back basis.  bar_presolve_and_solve
// runs the barrier proper and stores its solution; under reductions other
// than the full ones it solves the problem through a recursive bar_optimize
// without crossover.
//
// One guard per call saves every parameter the call changes and puts it back
// on every exit, errors included; the recursion nests its own guard.
#include "barrier/barrier.h"
#include "gc/gc.h"
#include "lpopt/lpopt.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "qp/qp.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

#include <algorithm>
#include <cstdio>

namespace {

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }

// The parameters bar_optimize may change, saved at entry.
struct EntryGuard {
  Environment *env;
  int advind, perind, outcome_messages, barcrossalg, stop_poll;
  double tighten;
  explicit EntryGuard(Environment *e) : env(e) {
    const LpParams *P = e->lp_params;
    advind = P->advind;
    perind = P->perind;
    outcome_messages = P->presolve_outcome_messages;
    stop_poll = P->factor_stop_poll;
    barcrossalg = e->bar_params->barcrossalg;
    tighten = e->bar_params->bar_tighten_factor;
  }
  void restore_tighten() const { env->bar_params->bar_tighten_factor = tighten; }
  ~EntryGuard() {
    LpParams *P = env->lp_params;
    P->advind = advind;
    P->perind = perind;
    P->presolve_outcome_messages = outcome_messages;
    P->factor_stop_poll = stop_poll;
    env->bar_params->barcrossalg = barcrossalg;
    env->bar_params->bar_tighten_factor = tighten;
  }
  EntryGuard(const EntryGuard &) = delete;
  EntryGuard &operator=(const EntryGuard &) = delete;
};

// The five presolve parameters of the full-reduction route.
struct ReductionGuard {
  LpParams *P;
  int reduce, prelinear, preind, prepass, predual;
  explicit ReductionGuard(LpParams *p)
      : P(p), reduce(p->reduce), prelinear(p->prelinear), preind(p->preind), prepass(p->prepass),
        predual(p->predual) {
    P->reduce = 3;
    P->prelinear = 1;
    P->preind = 1;
    P->prepass = -1;
    P->predual = -1;
  }
  ~ReductionGuard() {
    P->reduce = reduce;
    P->prelinear = prelinear;
    P->preind = preind;
    P->prepass = prepass;
    P->predual = predual;
  }
  ReductionGuard(const ReductionGuard &) = delete;
  ReductionGuard &operator=(const ReductionGuard &) = delete;
};

// Matrix compression while the presolved copy is solved: hidden parameter
// 1066 at 1, or at 0 under memory emphasis; never for node problems.
bool compression_wanted(const Environment *env, const vrnlp *lp) {
  const LpParams *P = env->lp_params;
  if (lp->probtype == LP_PROB_NODELP || lp->probtype == LP_PROB_NODEQP || lp->probtype == LP_PROB_NODEQCP)
    return false;
  return P->presolve_compression == 1 || (P->presolve_compression == 0 && P->memoryemphasis != 0);
}

// The crossover method: -1 none, 1 primal, 2 dual; 0 for an invalid one.
int resolve_crossover(const Environment *env, const vrnlp *lp, int method, bool *concurrent) {
  *concurrent = false;
  if (method == 0) {
    const int a = env->bar_params->barcrossalg;
    if (a == -1 || a == 1 || a == 2) return a;
    if (lp_is_qp(lp)) return -1;
    *concurrent = thr_compute_team_size(const_cast<Environment *>(env)) > 1;
    return 1;
  }
  switch (method) {
    case -1: case 'n': return -1;
    case 1: case 'O': case 'P': case 'o': case 'p': return 1;
    case 2: case 'D': case 'T': case 'd': case 't': return 2;
    default: return 0;
  }
}

void swap_dual_statuses(vrnlp *lp) {
  switch (lp->solnstat) {
    case 2: lp->solnstat = 3; break;
    case 3: lp->solnstat = 2; break;
    case 21: lp->solnstat = 22; break;
    case 22: lp->solnstat = 21; break;
    default: break;
  }
}

bool dual_formed(const vrnlp *lp) { return lp->presolve && lp->presolve->dual_formed == 1; }

// Whether the barrier's verdict mapped back onto lp, unbounded or infeasible,
// misses its certificate on lp's own data (the ray in x, the Farkas proof in
// pi): the presolved copy it was taken on holds the reductions' rounding, and
// a nearly feasible or nearly bounded problem may fall on the other side of
// the line there.  The verdict then becomes undecided (status 6).  0, or the
// check's failure (out of memory).
int confirm_mapped_verdict(Environment *env, vrnlp *lp, bool *unproven) {
  *unproven = false;
  SolutionInfo *si = lp->solinfo;
  if ((lp->solnstat != VRN_STAT_UNBOUNDED && lp->solnstat != VRN_STAT_INFEASIBLE) || lp_is_qp(lp) || !si) return 0;
  bool holds = true;
  const int st = opt_barrier_verdict_holds(env, lp, lp->solnstat, si->x, si->pi, &holds);
  if (st || holds) return st;
  *unproven = true;
  lp->solnstat = VRN_STAT_NUM_BEST;
  si->pfeas = si->dfeas = 0;
  if (env->bar_params->bardisplay) msg_printf(env, results(env), " Barrier cannot determine infeasibility.\n");
  return 0;
}

// An interior optimum handed to the caller without crossover stands only on
// the caller's data: its point keeps every row and bound within the
// feasibility tolerance (the presolved copy's point can miss them once mapped
// back), and its row multipliers make a dual feasible point, each reduced
// cost and dual of its sign within the optimality tolerance plus the rounding
// of its terms, and the gap between c'x and the dual objective of those
// multipliers is within the barrier's complementarity tolerance
// (VRN_PARAM_BAREPCOMP, relative); else the answer is undecided (status 6).
// The barrier's measures are relative to the iterate's size and its
// tolerances to the costs': on an unbounded problem whose ray improves the
// objective by little beside badly scaled costs the dual infeasibility stays
// within them.  So a
// reduced cost or dual beyond the optimality tolerance itself has the
// problem searched for a ray, and one that holds makes the answer unbounded
// (status 2, with the ray as the solution's x, as the barrier's own
// unbounded answers hold it).  0, or the check's failure.
int confirm_interior_optimum(Environment *env, vrnlp *lp) {
  SolutionInfo *si = lp->solinfo;
  if (lp->solnstat != VRN_STAT_OPTIMAL || lp_is_qp(lp) || !si || !si->x) return 0;
  bool feasible = true, within_epopt = true, within_terms = true, gap_closed = true;
  int st = opt_barrier_point_feasible(env, lp, si->x, &feasible);
  if (st == 0 && feasible)
    st = opt_barrier_duals_hold(env, lp, env->bar_params->barepcomp, &within_epopt, &within_terms, &gap_closed);
  if (st) return st;
  if (!feasible) {
    lp->solnstat = VRN_STAT_NUM_BEST;
    si->pfeas = 0;
    return 0;
  }
  if (within_epopt) {
    if (!gap_closed) lp->solnstat = VRN_STAT_NUM_BEST;
    return 0;
  }
  const int n = lp->data->ncols;
  double *z = mem_alloc_n<double>(env, n > 0 ? n : 1);
  if (!z) return VRNERR_NO_MEMORY;
  bool ray = false;
  st = opt_barrier_optimum_ray(env, lp, z, &ray);
  if (st == 0 && ray) {
    for (int j = 0; j < n; ++j) si->x[j] = z[j];
    lp->solnstat = VRN_STAT_UNBOUNDED;
    si->pfeas = 1;
    si->dfeas = 0;
  } else if (st == 0 && !within_terms) {
    lp->solnstat = VRN_STAT_NUM_BEST;
    si->dfeas = 0;
  } else if (st == 0 && !gap_closed) {
    lp->solnstat = VRN_STAT_NUM_BEST;
  }
  mem_free_env(env, &z);
  return st;
}

// The SolutionInfo of a barrier result, made or reset for method 4: a record
// kept from an earlier run holds no crossover ratios of this one.
int init_barrier_info(Environment *env, vrnlp *q) {
  const int st = lp_init_solution_info(env, q, 4);
  if (st == 0) q->solinfo->barrier_flag = 0;
  return st;
}

// The state of one bar_optimize call.
struct Entry {
  Environment *env;
  vrnlp *lp;               // the caller's (effective) problem
  EntryGuard *guard;
  Stopwatch total, cross;
  int method = 1;          // 1 primal, 2 dual crossover
  bool concurrent = false;
  double tolerance = 0.0;  // the crossover's Markowitz tolerance
  int primal_rule = 0, dual_rule = 0;
  int near_feasible = 0;
  int64_t barrier_iterations = 0;
  int64_t it = 0, ph1 = 0, third = 0;                  // simplex counters read from the copy
  int64_t ppush = 0, pexch = 0, dpush = 0, dexch = 0;  // crossover counters summed over the runs
  bool postsolved = false;
  bool both_starts = false;  // the problem crossed over held primal and dual start values
  bool discard_at_end = true;
  uint64_t work_at_entry = 0;  // the work counter's units when the call began
};

// One crossover (or final simplex) run on p.  *produced: the run left a
// simplex status on p.  0 or an error.
int run_crossover(Entry &e, vrnlp *p, bool caller, bool *produced) {
  Environment *env = e.env;
  LpParams *P = env->lp_params;
  *produced = false;
  if (lp_has_primal_start(p) && lp_has_dual_start(p)) e.both_starts = true;
  clk_resume_stopwatch(env, &e.cross);
  int st = 0;
  const int stop = lp_status_is_user_abort(p) ? 1 : 0;
  if (lp_is_qp(p)) {
    // The QP simplex from the barrier's point, on the KKT problem of the QP:
    // built when the QP holds none, its bounds refreshed when they are stale.
    vrnlp *kkt = p->qp ? p->qp->kkt : nullptr;
    if (p->qp && !kkt) {
      st = qp_build_kkt_problem(env, p);
      kkt = st ? nullptr : p->qp->kkt;
    } else if (kkt) {
      const auto *layout = static_cast<const KktLayout *>(kkt->qp_aux);
      if (layout && !layout->bounds_current) qp_refresh_kkt_bounds(env, p);
    }
    double markowitz = e.tolerance;
    if (st == 0)
      st = kkt ? qp_run_simplex(env, p, kkt, caller ? e.it : 0, caller ? e.ph1 : 0, caller ? e.third : 0, &e.total,
                                &markowitz, stop, e.method, 0, 0)
               : VRNERR_UNSUPPORTED_OPERATION;
    if (kkt && lp_has_qp_simplex_status(kkt)) p->solnstat = kkt->solnstat;
    *produced = lp_has_qp_simplex_status(p) != 0;
  } else {
    const int poll = P->factor_stop_poll;
    if (caller && poll == 0) P->factor_stop_poll = -1;
    // The simplex starts from the interior point held as the start.
    P->advind = 1;
    int64_t it = caller ? e.it : 0, ph1 = caller ? e.ph1 : 0, third = caller ? e.third : 0;
    double markowitz = e.tolerance;
    int retry = 1;
    if (e.concurrent) {
      st = opt_concurrent_optimize(env, p, &e.total, 0);
      if (st < 0) st = -st;
      if (!caller) {
        if (p->solinfo && (p->solinfo->method == 1 || p->solinfo->method == 2)) e.method = p->solinfo->method;
        e.concurrent = false;
      }
    } else if (e.method == 1) {
      st = spx_primal_simplex(env, p, it, ph1, third, &e.total, e.primal_rule, &markowitz, stop, &retry, 0,
                              opt_primal_crossover);
      if (caller && st == VRNERR_NO_MEMORY && e.postsolved && e.primal_rule == 1) {
        // One retry with the pricing that needs the least memory.
        if (const SolutionInfo *si = e.lp->presolve && e.lp->presolve->reduced ? e.lp->presolve->reduced->solinfo
                                                                                  : nullptr) {
          it = si->itcnt;
          ph1 = si->phase1_cnt;
          third = si->degenerate_cnt;
        }
        retry = 1;
        st = spx_primal_simplex(env, p, it, ph1, third, &e.total, -1, &markowitz, stop, &retry, 0,
                                opt_primal_crossover);
      }
    } else {
      st = opt_dual_simplex(env, p, it, ph1, third, &e.total, e.dual_rule, &markowitz, stop, &retry, 0,
                            opt_dual_crossover);
    }
    // The final simplex's answer on the caller's problem holds only with its
    // certificate on the user's data, as the LP driver's final run does (the
    // concurrent optimizer checks the answers of its own runs).
    if (caller && !e.concurrent && st == 0 && lp_has_lp_simplex_status(p))
      st = opt_confirm_lp_answer(env, p, &e.total, &markowitz, &retry);
    if (caller) P->factor_stop_poll = poll;
    *produced = lp_has_lp_simplex_status(p) != 0;
  }
  if (SolutionInfo *si = p->solinfo) {
    e.ppush += si->cross_ppush;
    e.pexch += si->cross_pexch;
    e.dpush += si->cross_dpush;
    e.dexch += si->cross_dexch;
    if (!caller) {
      e.it = si->itcnt;
      e.ph1 = si->phase1_cnt;
      e.third = si->degenerate_cnt;
    }
  }
  clk_stop_stopwatch(env, &e.cross);
  if (caller && st == 0)
    if (SolutionInfo *si = p->solinfo) {
      si->cross_ppush = e.ppush;
      si->cross_pexch = e.pexch;
      si->cross_dpush = e.dpush;
      si->cross_dexch = e.dexch;
    }
  return st;
}

// Stores the barrier iteration count on the caller's problem.
void keep_barrier_count(Entry &e) {
  if (e.lp->solinfo) e.lp->solinfo->barrier_itcnt = e.barrier_iterations;
}

// Crossover on the caller's problem (the final simplex): 0 or an error.
int final_simplex(Entry &e) {
  bool produced = false;
  const int st = run_crossover(e, e.lp, true, &produced);
  if (st == 0) keep_barrier_count(e);
  return st;
}

// Crossover on the presolved copy, then postsolve and the final simplex;
// without a crossover result (produced false on entry with skip set) the
// barrier solution itself is mapped back.  0 or an error.
int cross_over_copy(Entry &e, bool skip_crossover) {
  Environment *env = e.env;
  LpParams *P = env->lp_params;
  vrnlp *lp = e.lp;
  PresolveRecord *rec = lp->presolve;
  vrnlp *copy = rec ? rec->reduced : nullptr;
  bool produced = false;
  if (copy && !skip_crossover) {
    const int st = run_crossover(e, copy, false, &produced);
    if (!lp_status_not_final(copy)) lp_invalidate(env, copy, LPCHG_SOLVE_UNFINISHED, env_counter(env));
    if (st) return st;
  } else if (!copy) {
    produced = true;  // presolve removed everything: postsolve gives the solution
  }
  if (produced) {
    const int lean = lp_is_qp(lp) ? 1 : spx_lean_postsolve(env, lp, e.method, opt_map_back_presolved_optimum);
    if (lean == 0) {
      keep_barrier_count(e);
      return 0;
    }
    if (post_unpresolve(env, lp, 0) == 0) e.postsolved = true;
    else pre_discard_presolve(env, lp);
    // A QP presolved for the barrier maps back values without a basis: the
    // presolved problem's answer becomes the start of the final run, whose
    // crossover then starts from that answer rather than from the barrier's
    // point the caller held.
    if (e.postsolved && lp_is_qp(lp) && lp->solinfo && lp->solinfo->method == 4) {
      lp->solinfo->available = 1;
      const int st = spx_store_solution(env, lp, nullptr);
      if (st) return st;
    }
  } else {
    int st = init_barrier_info(env, lp);
    if (st) return st;
    bool unproven = false;
    if (copy->solinfo && copy->solinfo->available && post_unpresolve(env, lp, 1) == 0) {
      lp->solnstat = copy->solnstat;
      if (dual_formed(lp)) swap_dual_statuses(lp);
      lp->solinfo->available = 1;
      keep_barrier_count(e);
      if (spx_store_solution(env, lp, nullptr)) lp->solnstat = 0;
      st = confirm_mapped_verdict(env, lp, &unproven);
      if (st) return st;
      if (!unproven) {
        e.guard->restore_tighten();
        return 0;
      }
      // A verdict without its certificate on the caller's problem: the
      // final simplex solves it.
    }
    pre_discard_presolve(env, lp);
    lp_free_solution_info(env, lp);
  }
  if (lp->presolve && lp->presolve->keep_state == 0 && !lp_has_restart_data(lp->presolve->reduced))
    pre_discard_presolve(env, lp);
  e.guard->restore_tighten();
  if (e.postsolved) {
    e.dual_rule = 4;
    e.primal_rule = 1;
    P->perind = 0;
  }
  return final_simplex(e);
}

// An interior answer without crossover that is undecided (status 6: it
// failed its check on the caller's data, or the barrier stopped short of an
// optimum) is finished from the barrier's point: the crossover runs from
// it as on the crossover path (on the presolved copy, whose point is the
// barrier's own, then postsolve and the final simplex on the caller's
// problem; on the caller's problem itself when nothing was presolved), and
// the final simplex's answer, checked on the user's data by
// opt_confirm_lp_answer, is the answer.  The primal crossover runs unless
// VRN_PARAM_BARCROSSALG asks for the dual one; never the concurrent one, so
// that the finish is the same at any thread count.  0 or an error.
int finish_from_interior_point(Entry &e) {
  vrnlp *lp = e.lp;
  e.method = e.guard->barcrossalg == 2 ? 2 : 1;
  e.concurrent = false;
  e.it = e.ph1 = e.third = 0;
  if (lp->solinfo) e.barrier_iterations = lp->solinfo->barrier_itcnt;
  if (lp->presolve) {
    const vrnlp *copy = lp->presolve->reduced;
    if (!copy || (lp_has_primal_start(copy) && lp_has_dual_start(copy))) return cross_over_copy(e, false);
    pre_discard_presolve(e.env, lp);
  }
  return final_simplex(e);
}

// The finish of a QP's interior answer may make this many simplex
// iterations per column and row of the problem (crossover and QP simplex,
// the presolved problem's and the final run's together); past that the
// barrier's own answer stands.  The limit is in iterations, not in the
// barrier's work: that work is charged divided by the thread count where the
// factorization runs on threads, and a finish bounded by it would end
// differently at different thread counts.
constexpr int64_t kQpFinishIterationsPerDimension = 4;

// The barrier's answer on the caller's QP, kept while its finish runs.
struct BarrierAnswer {
  int solnstat = 0;
  double objval = 0;
  int pfeas = 0, dfeas = 0;
  int64_t barrier_itcnt = 0;
  int cols = 0, rows = 0;
  double *values = nullptr;  // x, dj (cols each), slack, pi (rows each)
};

int keep_barrier_answer(Environment *env, const vrnlp *lp, BarrierAnswer *a) {
  const SolutionInfo *si = lp->solinfo;
  a->solnstat = lp->solnstat;
  a->objval = si->objval;
  a->pfeas = si->pfeas;
  a->dfeas = si->dfeas;
  a->barrier_itcnt = si->barrier_itcnt;
  a->cols = lp->data->colspace;
  a->rows = lp->data->nrows;
  a->values = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(a->cols) + 2 * static_cast<int64_t>(a->rows) + 1);
  if (!a->values) return VRNERR_NO_MEMORY;
  double *x = a->values, *dj = x + a->cols, *slack = dj + a->cols, *pi = slack + a->rows;
  for (int j = 0; j < a->cols; ++j) {
    x[j] = si->x[j];
    dj[j] = si->dj[j];
  }
  for (int i = 0; i < a->rows; ++i) {
    slack[i] = si->slack[i];
    pi[i] = si->pi[i];
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(a->cols) + 2u * static_cast<uint64_t>(a->rows));
  return 0;
}

// Puts the kept answer back as the caller's barrier solution, its start
// values included; `iterations` are the simplex iterations the finish made.
// 0 or an error.
int restore_barrier_answer(Environment *env, vrnlp *lp, const BarrierAnswer &a, int64_t iterations) {
  if (lp->presolve) pre_discard_presolve(env, lp);
  int st = init_barrier_info(env, lp);
  if (st) return st;
  SolutionInfo *si = lp->solinfo;
  const double *x = a.values, *dj = x + a.cols, *slack = dj + a.cols, *pi = slack + a.rows;
  for (int j = 0; j < a.cols; ++j) {
    si->x[j] = x[j];
    si->dj[j] = dj[j];
  }
  for (int i = 0; i < a.rows; ++i) {
    si->slack[i] = slack[i];
    si->pi[i] = pi[i];
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(a.cols) + 2u * static_cast<uint64_t>(a.rows));
  si->objval = a.objval;
  si->pfeas = a.pfeas;
  si->dfeas = a.dfeas;
  si->barrier_itcnt = a.barrier_itcnt;
  si->itcnt = iterations;
  si->available = 1;
  lp->solnstat = a.solnstat;
  st = spx_store_solution(env, lp, nullptr);
  if (st) lp->solnstat = 0;
  return st;
}

// The finish of a QP's interior answer within an iteration budget of
// kQpFinishIterationsPerDimension (n + m): a finish that runs out of it leaves
// the barrier's answer, with its status, as the answer.  The caller's own
// iteration limit, when lower, stands with its status.  0 or an error.
int finish_qp_within_budget(Entry &e) {
  Environment *env = e.env;
  LpParams *P = env->lp_params;
  vrnlp *lp = e.lp;
  BarrierAnswer kept;
  int st = keep_barrier_answer(env, lp, &kept);
  if (st) return st;
  const int64_t user_limit = P->itlim;
  const int64_t budget = kQpFinishIterationsPerDimension *
                         (static_cast<int64_t>(lp->data->ncols) + static_cast<int64_t>(lp->data->nrows) + 1);
  if (budget < user_limit) P->itlim = budget;
  st = finish_from_interior_point(e);
  P->itlim = user_limit;
  const int64_t iterations = lp->solinfo ? std::max<int64_t>(lp->solinfo->itcnt, e.it) : e.it;
  if (st == 0 && budget < user_limit &&
      (lp->solnstat == VRN_STAT_ABORT_IT_LIM || !lp_has_solution(lp) || !lp_has_dual_solution(lp)))
    st = restore_barrier_answer(env, lp, kept, iterations);
  mem_free_env(env, &kept.values);
  return st;
}

// Step 12: the timing lines.
void print_times(Entry &e) {
  Environment *env = e.env;
  if (env->lp_params->simdisplay == 0) return;
  if (e.both_starts) clk_print_elapsed(env, results(env), "Total crossover time = ", &e.cross, -1, "");
  char label[64];
  std::snprintf(label, sizeof label, "\nTotal time on %d threads = ", thr_get_barrier_thread_count(env));
  clk_print_elapsed(env, results(env), label, &e.total, -1, "");
}

// Discards presolve data that does not match the method (workspace rules of
// the housekeeping step).
void presolve_housekeeping(Entry &e, int key) {
  Environment *env = e.env;
  vrnlp *lp = e.lp;
  if (!lp->presolve) return;
  const bool advind = env->lp_params->advind != 0;
  if (lp_presolve_matches_params(env, lp, key)) {
    if (!advind) {
      bar_release_problem_workspace(env, lp);
      pre_discard_presolve(env, lp);
    }
  } else {
    if (!advind) bar_release_problem_workspace(env, lp);
    pre_discard_presolve(env, lp);
  }
}

// Solves the presolved copy of a problem with quadratic constraints (the
// problem itself when copy is it) and gives the caller's problem its
// solution: mapped back from the copy's, or, when presolve removed
// everything (no copy), the one the reductions determine.  0 or a status.
int solve_and_map_qcp(Entry &e, vrnlp *copy) {
  Environment *env = e.env;
  vrnlp *lp = e.lp;
  int st = 0;
  if (copy) {
    if (lp_is_qcp(copy)) {
      st = qc_optimize_barrier(env, copy);
    } else {
      st = bar_presolve_and_solve(env, copy, 1, &e.near_feasible, &e.total);
    }
    if (st || copy == lp) return st;
  }
  st = init_barrier_info(env, lp);
  if (st) return st;
  if (copy && !copy->solinfo) {
    lp->solnstat = copy->solnstat;
    lp_free_solution_info(env, lp);
  } else {
    lp->solnstat = copy ? copy->solnstat : VRN_STAT_OPTIMAL;
    lp->solinfo->barrier_itcnt = copy ? copy->solinfo->barrier_itcnt : 0;
    if (post_unpresolve(env, lp, 3) != 0) {
      if (copy) lp->solinfo->available = 0;
      else lp_free_solution_info(env, lp);
    } else {
      lp->solinfo->available = 1;
      if (spx_store_solution(env, lp, nullptr)) lp->solnstat = 0;
    }
  }
  return 0;
}

// An unbounded answer of a problem with quadratic constraints stands only on
// its ray, the solution's x, checked on the caller's problem as it stands:
// the barrier takes the direction of a far-out iterate, which keeps a finite
// part (a ray that grows a quadratic row or the objective's quadratic part,
// or barely improves the objective) on a problem that may be bounded.  An
// answer whose ray fails is undecided (status 6).  0, or the check's failure.
int confirm_qcp_ray(Environment *env, vrnlp *lp) {
  SolutionInfo *si = lp->solinfo;
  if (lp->solnstat != VRN_STAT_UNBOUNDED || !si) return 0;
  bool proves = false;
  const int n = lp->data->ncols;
  if (si->x) {
    int st = qc_ray_proves_unbounded(env, lp, si->x, &proves);
    if (st) return st;
    if (!proves && n > 0) {
      // The finite part the far-out iterate keeps is small beside its
      // divergence: the ray without its entries below 1e-3 of the largest is
      // checked in its place, and taken when it proves the verdict.
      double *z = mem_alloc_n<double>(env, n);
      if (!z) return VRNERR_NO_MEMORY;
      double size = 0.0;
      for (int j = 0; j < n; ++j) size = std::max(size, std::fabs(si->x[j]));
      for (int j = 0; j < n; ++j) z[j] = std::fabs(si->x[j]) < 1e-3 * size ? 0.0 : si->x[j];
      clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n));
      st = qc_ray_proves_unbounded(env, lp, z, &proves);
      if (st == 0 && proves) {
        for (int j = 0; j < n; ++j) si->x[j] = z[j];
      } else if (st == 0) {
        // No ray: the iterate's small part may still lower the objective
        // along a curve its large part opens room for.
        double *w = mem_alloc_n<double>(env, n);
        if (!w) st = VRNERR_NO_MEMORY;
        for (int j = 0; w && j < n; ++j) w[j] = si->x[j] - z[j];
        if (w) st = qc_curve_proves_unbounded(env, lp, z, w, &proves);
        mem_free_env(env, &w);
      }
      mem_free_env(env, &z);
      if (st) return st;
    }
  }
  if (proves) return 0;
  lp->solnstat = VRN_STAT_NUM_BEST;
  si->pfeas = si->dfeas = 0;
  if (env->bar_params->bardisplay) msg_printf(env, results(env), " Barrier cannot determine unboundedness.\n");
  return 0;
}

// An optimum of a problem with quadratic constraints must keep the caller's
// problem as it stands: one whose point misses a bound or a row of it is
// solved again by solve (which maps its answer onto e.lp), at most twice,
// each time to a hundredth of the convergence tolerances of the time before
// (a row that an elimination made quadratic carries the definition's terms,
// which can be thousands of times the row's own), and one that still misses
// is not called optimal.  So is one whose objective, at its point on the
// caller's problem, departs from the objective the barrier reached on the
// solved problem `solved` (the presolved copy; none when the problem was
// solved itself) by more than kObjectiveDeparture times the convergence
// tolerance of its size.  The barrier meets the copy's rows to a tolerance
// relative to the copy's sizes (its right-hand sides, which an elimination
// can make thousands of times the objective's value), and the residuals it
// leaves, times their rows' duals, move the objective of the point that
// postsolve rebuilds from the copy's; where the objective's terms cancel to
// a value far below them (a quadratic equality's definition substituted
// into the objective with its constant), that move is many times the
// tolerance of the value itself.  The barrier's gap and residuals, each
// within the tolerance, leave the rebuilt objective a few tolerances off on
// a well-scaled copy: the factor keeps those answers (whose tighter solves
// would only risk the numerical trouble of a tolerance near the rounding).
// With best_point_too, an answer left at its best point is solved again the
// same way.  0, or the failure of the check or of solve.
constexpr double kObjectiveDeparture = 10.0;

template <class Solve>
int confirm_optimum_on_model(Entry &e, const vrnlp *solved, Solve solve, bool best_point_too = false) {
  Environment *env = e.env;
  vrnlp *lp = e.lp;
  BarrierParams *B = env->bar_params;
  const double qcp_tol = B->barqcpepcomp, lp_tol = B->barepcomp;
  auto misses = [&](int *status) {
    bool meets = true;
    *status = 0;
    if (lp->solnstat == VRN_STAT_OPTIMAL && lp->solinfo && lp->solinfo->x)
      *status = qc_point_meets_model(env, lp, lp->solinfo->x, &meets);
    if (meets && *status == 0 && lp->solnstat == VRN_STAT_OPTIMAL && lp->solinfo && solved && solved != lp &&
        solved->solinfo && solved->solnstat == VRN_STAT_OPTIMAL) {
      // In minimisation terms: the copy may minimise what the caller maximises.
      const double z = lp->data->objsen * lp->solinfo->objval;
      const double reached = solved->data->objsen * solved->solinfo->objval;
      const double tol = lp_is_qcp(solved) ? qcp_tol : lp_tol;
      const double size = std::max({1.0, std::fabs(z), std::fabs(reached)});
      meets = std::fabs(z - reached) <= kObjectiveDeparture * tol * size;
    }
    return !meets;
  };
  int st = 0;
  if (!(best_point_too && lp->solnstat == VRN_STAT_NUM_BEST) && (!misses(&st) || st)) return st;
  bool missed = true;
  for (int round = 1; round <= 2 && missed && st == 0; ++round) {
    const int64_t before = lp->solinfo ? lp->solinfo->barrier_itcnt : 0;
    const double f = round == 1 ? 0.01 : 1e-4;
    B->barqcpepcomp = std::max(1e-12, f * qcp_tol);
    B->barepcomp = std::max(1e-12, f * lp_tol);
    st = solve();
    B->barqcpepcomp = qcp_tol;
    B->barepcomp = lp_tol;
    if (st == 0 && lp->solinfo) lp->solinfo->barrier_itcnt += before;
    if (st == 0) missed = misses(&st);
    // Only an optimum that misses is solved again.
    if (lp->solnstat != VRN_STAT_OPTIMAL) break;
  }
  if (st == 0 && missed && lp->solnstat == VRN_STAT_OPTIMAL) lp->solnstat = VRN_STAT_NUM_BEST;
  return st;
}

// A problem with quadratic equalities, which have no cone form: each loses a
// free column through it (the aggregation of the general-constraint area)
// in a clone, the clone is solved by the barrier as whatever problem it then
// is, and its solution becomes the problem's, the eliminated columns at their
// definitions and the eliminated constraints' duals from the stationarity
// at those columns.  A quadratic equality with no column to eliminate is
// refused with 5002 (reported by the aggregation), one whose elimination
// would make a cubic or quartic term with 6002.
int optimize_with_equalities(Entry &e, int method) {
  Environment *env = e.env;
  vrnlp *lp = e.lp;
  lp_unscale_temporarily(env, lp);
  lp_free_solution_info(env, lp);
  lp->solnstat = 0;
  int st = 0;
  vrnlp *copy = lp_clone_prob(env, lp, &st);
  if (!copy) return st ? st : VRNERR_NO_MEMORY;
  AggOrigins origins;
  st = gcagg_eliminate_equalities(env, copy, &origins);
  if (st == -1) st = VRNERR_QCP_SENSE;
  auto solve_and_map = [&] {
    int s = bar_optimize(env, copy, &e.total, method);
    if (!s) s = qc_map_aggregated_solution(env, lp, copy, &origins);
    return s;
  };
  if (!st) st = solve_and_map();
  if (!st) st = confirm_qcp_ray(env, lp);
  // The copy's rows that an elimination made quadratic are met to a
  // tolerance relative to their terms' size, which the substitution may make
  // far larger than the caller's row they came from (a linear row whose
  // column is defined by an equality with terms in the thousands): its
  // optimum is checked on the caller's problem as the presolved road's is.
  if (!st) st = confirm_optimum_on_model(e, copy, solve_and_map);
  gcagg_free_origins(env, &origins);
  lp_free_problem(env, &copy);
  return st;
}

// Problems with quadratic constraints go to the cone barrier, without
// crossover: presolved (the cones in standard form), solved, and the solution
// mapped back by the cone postsolve.  The presolve data is discarded at the
// end whatever happened.
int optimize_qcp(Entry &e, int method) {
  Environment *env = e.env;
  vrnlp *lp = e.lp;
  if (!(method == -1 || method == 'n' || (method == 0 && (env->bar_params->barcrossalg == -1 ||
                                                          env->bar_params->barcrossalg == 0))))
    return VRNERR_NOT_FOR_QCP;
  if (gcagg_presolve_mode(lp) == 0) return optimize_with_equalities(e, method);
  presolve_housekeeping(e, 4);
  lp_unscale_temporarily(env, lp);
  int st = 0;
  bool inf_or_unbd = false;
  if (!lp->presolve) {
    st = pre_run_presolve(env, lp, -1, opt_solve_lp);
    LpParams *P = env->lp_params;
    if (st == 1101 && (P->reduce & 2)) {
      // Infeasible or unbounded by a dual argument (a column whose cost
      // points to an infinite bound that no row or cone resists): presolved
      // again with primal reductions alone, the column stays and the cone
      // barrier's homogeneous model tells which, an unbounded problem ending
      // unbounded with its ray.  An answer that is neither stays infeasible
      // or unbounded, as presolve found.
      inf_or_unbd = true;
      const int reduce = P->reduce;
      P->reduce = reduce & 1;
      st = pre_run_presolve(env, lp, -1, opt_solve_lp);
      P->reduce = reduce;
    }
    if (st) {
      pre_discard_presolve(env, lp);
      return st;
    }
  }
  vrnlp *copy = lp->presolve ? lp->presolve->reduced : lp;
  st = solve_and_map_qcp(e, copy);
  // An optimum must keep the caller's problem as it stands.  The barrier
  // meets the presolved rows to a relative tolerance, and the substitutions
  // of presolve can make a bound or a row of the caller's miss by a multiple
  // of that (a column rebuilt from a row whose other coefficient is twenty
  // times its own), or a cone of a product term lose digits to cancellation:
  // such an optimum is solved again to tighter convergence tolerances
  // (confirm_optimum_on_model), and one that still misses is not called
  // optimal.  So is an answer the presolved copy itself left at its best
  // point: a copy that presolve made linear (every cone fixed away) ends
  // there when its barrier optimum misses one of its own bounds or rows by a
  // little more than VRN_PARAM_EPRHS, and the tighter solve meets them.
  if (st == 0 && inf_or_unbd && lp->solnstat != VRN_STAT_UNBOUNDED && lp->solnstat != VRN_STAT_INFEASIBLE) {
    lp->solnstat = VRN_STAT_INForUNBD;
    if (lp->solinfo) lp->solinfo->available = 0;
  }
  if (st == 0) st = confirm_qcp_ray(env, lp);
  const bool linear_best_point =
      lp->solnstat == VRN_STAT_NUM_BEST && lp->solinfo && copy && copy != lp && !lp_is_qcp(copy);
  if (st == 0)
    st = confirm_optimum_on_model(e, copy, [&] { return solve_and_map_qcp(e, copy); }, linear_best_point);
  pre_discard_presolve(env, lp);
  return st;
}

int optimize_body(Entry &e, int method_arg) {
  Environment *env = e.env;
  LpParams *P = env->lp_params;
  vrnlp *r = e.lp;
  if (!lp_resolve_fixed(e.lp, &r) || !r) return VRNERR_NO_PROBLEM;
  e.lp = r;
  vrnlp *lp = e.lp;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) return VRNERR_NOT_FOR_MIP;
  if (env->bar_params->bardisplay == 0) P->presolve_outcome_messages = 0;
  if (P->advind == 0) lp_free_presolve_and_start(env, lp);
  if (lp_is_qcp(lp)) return optimize_qcp(e, method_arg);
  const bool compress = compression_wanted(env, lp);
  MatrixCompression comp;
  pre_reset_matrix_compression(&comp);
  const int method = resolve_crossover(env, lp, method_arg, &e.concurrent);
  if (method == 0) return VRNERR_BAD_METHOD;
  e.method = method;
  e.primal_rule = P->ppriind;
  e.dual_rule = P->dpriind;
  e.tolerance = P->epmrk;
  if (P->numericalemphasis && P->epmrk == 0.01) e.tolerance = 0.9;
  const bool quadratic = lp_is_qp(lp) != 0;
  if (quadratic && method != -1 && lp->presolve) {
    const bool matches = lp_presolve_matches_params(env, lp, 1) || lp_presolve_matches_params(env, lp, 2);
    presolve_housekeeping(e, matches ? 2100000000 : -1);
  } else {
    presolve_housekeeping(e, 4);
  }
  if (method == -1) {
    env->bar_params->barcrossalg = -1;
    st = bar_presolve_and_solve(env, lp, 0, &e.near_feasible, &e.total);
    env->bar_params->barcrossalg = e.guard->barcrossalg;
    if (st == 0) st = confirm_interior_optimum(env, lp);
    // An undecided interior answer (its point or duals missed the check on
    // the user's data, or the barrier stopped short) is finished by the
    // simplex from the barrier's point.
    if (st == 0 && lp->solnstat == VRN_STAT_NUM_BEST && !lp_is_qp(lp) && lp_has_barrier_solution(lp))
      st = finish_from_interior_point(e);
    // A QP's interior answer the same: one the barrier left undecided, or an
    // optimum whose point or multipliers miss the rows, bounds or
    // stationarity on the caller's data (its iterate met the barrier's
    // tolerances on the presolved, scaled copy, relative to the iterate's
    // size, or the objective's terms cancel against its constant beyond the
    // accuracy an interior point reaches), is finished by the QP simplex
    // from the barrier's point.
    if (st == 0 && lp_is_qp(lp) && lp_has_barrier_solution(lp)) {
      st = qp_check_stored_solution(env, lp);
      if (st == 0 && (lp->solnstat == VRN_STAT_NUM_BEST || lp->solnstat == VRN_STAT_OPTIMAL_INFEAS))
        st = finish_qp_within_budget(e);
    }
    if (st) return st;
    print_times(e);
    return 0;
  }
  // Whether the barrier runs, or the problem's start serves as its point.
  bool run = true;
  if (lp->presolve && P->advind) {
    vrnlp *copy = lp->presolve->reduced;
    if (copy && !copy->barrier_ws && !(lp_has_primal_start(copy) && lp_has_dual_start(copy)) &&
        ((lp_has_primal_start(lp) && lp_has_dual_start(lp)) || lp->barrier_ws)) {
      pre_discard_presolve(env, lp);
      run = false;
    }
  } else if (!lp->presolve && P->advind && lp_has_primal_start(lp)) {
    run = !lp_has_dual_start(lp);
  }
  if (env->bar_params->bar_tighten_factor == 0.0) env->bar_params->bar_tighten_factor = 0.1;
  if (!run && lp->barrier_ws) {
    st = bar_presolve_and_solve(env, lp, 1, &e.near_feasible, &e.total);
    if (st && !e.near_feasible) return st;
    e.guard->restore_tighten();
    if (lp->solinfo) e.barrier_iterations = lp->solinfo->barrier_itcnt;
    e.discard_at_end = lp_status_wants_crossover(lp, e.near_feasible) && e.near_feasible;
    if (e.discard_at_end) {
      const int cs = final_simplex(e);
      if (cs) return cs;
      st = 0;
    }
    if (st) return st;
    print_times(e);
    return 0;
  }
  if (!run) {
    if (quadratic) {
      if (!qp_check_q_convex(lp, 1, env_counter(env))) {
        msg_printf(env, env->channel_ptr[0], err_format_message(env, 5002), "objective");
        return -5002;
      }
    }
    e.guard->restore_tighten();
    st = final_simplex(e);
    if (st) return st;
    print_times(e);
    return 0;
  }
  lp_invalidate(env, lp, LPCHG_BARRIER_RUN, env_counter(env));
  lp_unscale_temporarily(env, lp);
  if (!lp->presolve) {
    st = quadratic ? qp_run_presolve(env, lp) : pre_run_presolve(env, lp, 4, opt_solve_lp);
    if (st) return st;
  }
  P->advind = 1;
  if (lp->presolve && !lp->presolve->reduced) {
    st = cross_over_copy(e, false);
  } else if (lp->presolve) {
    vrnlp *copy = lp->presolve->reduced;
    if (!copy->barrier_ws && lp_has_primal_start(copy) && lp_has_dual_start(copy)) {
      st = cross_over_copy(e, false);
    } else {
      if (compress) pre_compress_matrix(env, lp, &comp);
      st = bar_presolve_and_solve(env, copy, 1, &e.near_feasible, &e.total);
      const int es = pre_expand_matrix(env, lp, &comp);
      if (es) {
        pre_abandon_matrix_compression(env, lp, &comp);
        return es;
      }
      if (lp_has_barrier_solution(copy) && copy->solinfo) e.barrier_iterations = copy->solinfo->barrier_itcnt;
      if (st) return st;
      e.discard_at_end = lp_status_wants_crossover(copy, e.near_feasible) != 0;
      st = cross_over_copy(e, !e.discard_at_end);
    }
  } else {
    // Nothing was reduced: the barrier and the crossover on the problem itself.
    st = bar_presolve_and_solve(env, lp, 1, &e.near_feasible, &e.total);
    if (st) return st;
    if (lp->solinfo) e.barrier_iterations = lp->solinfo->barrier_itcnt;
    e.discard_at_end = lp_status_wants_crossover(lp, e.near_feasible) != 0;
    if (e.discard_at_end) st = final_simplex(e);
  }
  if (st) return st;
  print_times(e);
  return 0;
}

}  // namespace

int bar_optimize(Environment *env, vrnlp *lp, Stopwatch *caller, int crossover) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  env_call_profile_callback(env, 2);
  int result;
  vrnlp *effective = lp;
  {
    EntryGuard guard(env);
    if (env->lp_params->solutiontype == 2) env->bar_params->barcrossalg = -1;
    Entry e;
    e.env = env;
    e.lp = lp;
    e.guard = &guard;
    clk_init_stopwatch(&e.total);
    clk_start_stopwatch(env, &e.total);
    if (caller && clk_is_stopwatch_valid(caller)) clk_add_stopwatch(env, &e.total, caller);
    clk_init_stopwatch(&e.cross);
    e.work_at_entry = env_counter(env)->count;
    result = optimize_body(e, crossover);
    effective = e.lp;
    // A QP's infeasible or unbounded verdict checked on its data, its optimal
    // answer, interior or crossed over, as the user reads it.
    if (result == 0 && lp_is_valid(effective) && lp_is_qp(effective)) {
      result = qp_confirm_answer(env, effective, &e.total);
      if (result == 0) result = qp_check_stored_solution(env, effective);
    }
    if (lp_is_valid(effective) && effective->presolve && e.discard_at_end && !lp_has_restart_data(effective))
      pre_discard_presolve(env, effective);
  }
  if (result && lp_is_valid(effective)) result = pre_status_from_presolve_error(env, effective, result);
  env_call_profile_callback(env, 3);
  return result;
}

namespace {

// The symmetry attempt on a problem without status: 0, or its failure.
int try_symmetry(Environment *env, vrnlp *q) {
  if (q->start && env->lp_params->advind) return 0;
  int64_t a = 0, b = 0;
  return opt_lp_symmetry_aggregate(env, q, 4, &a, &b);
}

// The barrier on one problem with its SolutionInfo arrays.  The crossover
// ratios go to the record's separate array (column lower sides, column upper
// sides, rows), made afresh for the run; without it (no memory) the run goes
// on without ratios.  The record's barrier flag says whether they were made.
int dispatch_on(Environment *env, vrnlp *q, int *near_feasible, int64_t *iterations) {
  SolutionInfo *si = q->solinfo;
  const ProblemData *d = q->data;
  si->barrier_flag = 0;
  mem_free(env->allocator, &si->extra);
  double *ratios = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(d->colspace) + d->nrows + 1);
  si->extra = ratios;
  int ratio_flag = 0;
  const int outcome = bar_dispatch(env, q, si->x, si->slack, si->dj, si->pi, &si->objval, &si->pfeas, &si->dfeas,
                                   iterations, near_feasible, &ratio_flag, ratios,
                                   ratios ? ratios + d->colspace : nullptr,
                                   ratios ? ratios + 2 * static_cast<int64_t>(d->colspace) : nullptr);
  si->barrier_flag = ratio_flag && ratios ? 1 : 0;
  return outcome;
}

int solve_body(Environment *env, vrnlp *&lp, int presolved, int *near_feasible, Stopwatch *total) {
  LpParams *P = env->lp_params;
  vrnlp *r = lp;
  if (!lp_resolve_fixed(lp, &r) || !r) return VRNERR_NO_PROBLEM;
  lp = r;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) return VRNERR_NOT_FOR_MIP;
  const bool compress = compression_wanted(env, lp);
  MatrixCompression comp;
  pre_reset_matrix_compression(&comp);
  lp_unscale_temporarily(env, lp);
  lp_invalidate(env, lp, LPCHG_BARRIER_PASS, env_counter(env));
  st = init_barrier_info(env, lp);
  if (st) return st;
  const bool quadratic = lp_is_qp(lp) != 0;
  const bool here = !presolved && !lp->barrier_ws;
  if (here && !lp->presolve) {
    st = quadratic ? qp_run_presolve(env, lp) : pre_run_presolve(env, lp, 4, opt_solve_lp);
    if (st) {
      pre_discard_presolve(env, lp);
      lp_free_solution_info(env, lp);
      return st;
    }
  }
  int status = 0;
  int64_t iterations = 0;
  bool postsolve = false;
  enum { kDirect, kPresolved, kFull } route = kDirect;
  if (quadratic && here) route = kPresolved;
  else if ((quadratic && !qp_separable_diagonal(lp)) || P->reduce != 3 || P->prelinear != 1) route = kFull;
  else if (here) route = kPresolved;
  if (route == kPresolved && !lp->presolve) route = kDirect;

  if (route == kFull) {
    vrnlp *q = lp->presolve ? lp->presolve->reduced : lp;
    if (lp->presolve && !q) {
      status = 1;
      postsolve = true;
    } else {
      ReductionGuard reductions(P);
      int res = 0;
      if (q->solnstat <= 0) res = try_symmetry(env, q);
      if (res == 0 && q->solnstat <= 0) res = bar_optimize(env, q, total, -1);
      if (res >= 1000 || res == 42) {
        status = -res;
      } else {
        status = q->solnstat;
        if (q != lp) {
          if (lp->presolve && q->solinfo) postsolve = true;
          else if (lp->presolve) lp_free_solution_info(env, lp);
        }
      }
      if (q->solinfo) iterations = q->solinfo->barrier_itcnt;
    }
  } else if (route == kPresolved) {
    vrnlp *copy = lp->presolve->reduced;
    if (!copy) {
      status = 1;
      postsolve = true;
    } else {
      lp_invalidate(env, copy, LPCHG_BARRIER_PASS, env_counter(env));
      lp_unscale_temporarily(env, copy);
      st = init_barrier_info(env, copy);
      if (st) {
        pre_discard_presolve(env, lp);
        lp_free_solution_info(env, lp);
        return st;
      }
      if (compress) pre_compress_matrix(env, lp, &comp);
      if (copy->solnstat <= 0) {
        const int res = try_symmetry(env, copy);
        status = res ? -(res < 0 ? -res : res) : copy->solnstat;
        // The symmetry attempt may leave its own SolutionInfo behind; when
        // it solved the copy, its barrier iterations are this call's.
        if (status == 0 && !copy->solinfo) st = init_barrier_info(env, copy);
        if (status >= 1 && copy->solinfo) iterations = copy->solinfo->barrier_itcnt;
      }
      if (status == 0 && st == 0) {
        status = dispatch_on(env, copy, near_feasible, &iterations);
        if (copy->solinfo) copy->solinfo->barrier_itcnt = iterations;
      }
      if (st) status = -st;
      const int es = pre_expand_matrix(env, lp, &comp);
      if (es) {
        pre_abandon_matrix_compression(env, lp, &comp);
        pre_discard_presolve(env, lp);
        lp_free_solution_info(env, lp);
        return es;
      }
      if (status >= 1) {
        copy->solnstat = status;
        postsolve = true;
      }
    }
  } else {
    if (lp->solnstat <= 0) {
      const int res = try_symmetry(env, lp);
      status = res ? -(res < 0 ? -res : res) : lp->solnstat;
      // A problem the symmetry attempt solved keeps the barrier iterations
      // of the aggregated run that its SolutionInfo now holds.
      if (status >= 1 && lp->solinfo) iterations = lp->solinfo->barrier_itcnt;
    } else {
      status = 0;
    }
    if (status == 0) {
      if (!lp->solinfo) {
        st = init_barrier_info(env, lp);
        if (st) return st;
      }
      status = dispatch_on(env, lp, near_feasible, &iterations);
    }
    if (lp->solinfo) lp->solinfo->barrier_itcnt = iterations;
  }

  // Map back and store.
  int result = 0;
  do {
    if (lp->presolve && lp->presolve->dual_formed == 1 && status > 0) {
      const int s = status;
      status = s == 2 ? 3 : s == 3 ? 2 : s == 21 ? 22 : s == 22 ? 21 : s;
    }
    if (postsolve) {
      vrnlp *copy = lp->presolve ? lp->presolve->reduced : nullptr;
      if (copy && copy->solinfo) copy->solinfo->available = 1;
      const int ps = post_unpresolve(env, lp, 1);
      if (ps) {
        result = ps;
        break;
      }
      if (!copy) pre_discard_presolve(env, lp);
      if (lp->solinfo) lp->solinfo->barrier_itcnt = iterations;
    }
    if (status >= 1) {
      lp->solnstat = status;
      if (lp->solinfo) lp->solinfo->available = 1;
      const int ss = spx_store_solution(env, lp, nullptr);
      if (ss) {
        lp->solnstat = 0;
        result = ss;
      } else if (postsolve) {
        bool unproven = false;
        result = confirm_mapped_verdict(env, lp, &unproven);
      }
    } else {
      result = status;
    }
  } while (false);
  if (here && result) {
    pre_discard_presolve(env, lp);
    lp_free_solution_info(env, lp);
    return result;
  }
  if (lp->presolve && lp->presolve->reduced) {
    vrnlp *copy = lp->presolve->reduced;
    if (lp_has_barrier_solution(copy) && copy->solnstat >= 1 && spx_store_solution(env, copy, nullptr)) {
      copy->solnstat = 0;
    }
  }
  return result;
}

}  // namespace

int bar_presolve_and_solve(Environment *env, vrnlp *lp, int presolved, int *near_feasible, Stopwatch *total) {
  const LpParams *P = env->lp_params;
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  if (P->simdisplay) clk_start_stopwatch(env, &sw);
  vrnlp *effective = lp;
  int result = solve_body(env, effective, presolved, near_feasible, total);
  if (P->simdisplay) clk_print_elapsed(env, results(env), "Barrier time = ", &sw, -1, "");
  if (result && lp_is_valid(effective)) result = pre_status_from_presolve_error(env, effective, result);
  return result;
}
