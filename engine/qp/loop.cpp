// loop: the QP simplex main loop on the KKT problem of a QP.
//
// A call runs one to three passes.  A pass scales the KKT problem, creates its
// basis header, basis factor, SolutionInfo and QpSimplexState, sets the fixed
// columns aside (their bounds become [0, 0]; the right-hand sides and the
// objective offset absorb c'v + ½ v'Qv of their values v), copies the
// working bounds and right-hand sides, finds a starting basis and iterates:
// choose an entering column, pivot it, test the limits, control stalling,
// count and log.  At the end of the iterations the pass removes
// perturbations and shifts (and iterates again), resets a raised feasibility
// tolerance (at most twice per call), or checks the KKT conditions of the
// columns dropped after a singular basis (and reincludes them once).  Pass 0
// ending optimal with infeasibilities on a scaled KKT problem is solved again
// unscaled from its basis (pass 1); a singular basis there runs pass 2 with
// scaling.  Finally the solution and the basis go to the QP; for the dual
// kind the KKT problem's unbounded and infeasible outcomes are exchanged.
//
// A QP that holds start values and no basis starts from QP crossover
// (qp/crossover.h); when no crossover basis fits the values, the starting basis
// is computed as for any other run.
#include "lu/lu.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qp/crossover.h"
#include "qp/driver.h"
#include "qp/kkt.h"
#include "qp/pricing.h"
#include "qp/state.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

namespace {

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }
vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }

// Removal passes after which shifts are no longer allowed, and the cap past
// which a pass that still finds perturbations or shifts to remove ends with
// VRN_STAT_NUM_BEST instead of iterating again.
constexpr int kShiftFreeRemovalPasses = 100;
constexpr int kRemovalPassCap = 1000;

// The state of one call.
struct Call {
  Environment *env;
  vrnlp *qp;   // the QP, or null
  vrnlp *kkt;  // its KKT problem
  Stopwatch *stopwatch;
  double *markowitz;
  int user_abort, kind, network, extended;
  int pass = 0;
  int scaling = 0;
  int advanced = 0;
  int removal_passes = 0;
  int tolerance_resets = 0;
  int reinclusions = 0;
  bool crossover_done = false;
  int64_t it = 0, ph1 = 0, third = 0;  // counters carried into the pass
  int h1137_entry = 0;                 // hidden parameter 1137 at entry
  int64_t loop_passes = 0;             // iterations of the pass loops (work of the call)
};

// The candidate-list length and the repair level by KKT row count.
int candidate_length(int r) {
  return r < 100 ? 5 : r < 500 ? 10 : r < 1000 ? 15 : r < 5000 ? 20 : r < 10000 ? 25 : r < 100000 ? 30 : 35;
}
int repair_level(int r, int singlim) {
  int level = r < 10 ? 0 : r < 100 ? 1 : r < 1000 ? 2 : r < 10000 ? 3 : 4;
  if (singlim != 0 && singlim <= level) level = singlim - 1;
  return level;
}

// The saved value of fixed column i (the columns are saved in ascending
// order), 0 when i is not among them.
double saved_value(const BasisHeader *bh, int count, int i) {
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (bh->saved_cols[mid] == i) return bh->saved_lb[mid];
    if (bh->saved_cols[mid] < i) lo = mid + 1;
    else hi = mid - 1;
  }
  return 0;
}

// Sets the fixed columns (mark 2) aside for the pass: bounds [0, 0], v times
// the column off the right-hand sides, and the objective of the fixed
// columns, c'v + ½ v'Qv, read from the stationarity rows (column j's entry in
// row m + i is −σ q_ij, the right-hand side of row m + j is σ c_j), into the
// header's objective offset and the state.  The header's offset is in the
// units of the KKT objective, which scaling divides by the objective scale:
// the QP's own offset enters divided by it, as the terms read from the
// scaled rows already are.  0 or 1001.
int remove_fixed_columns(Environment *env, vrnlp *kkt) {
  ProblemData *d = kkt->data;
  BasisHeader *bh = kkt->basis_header;
  QpSimplexState *s = qp_state_of(kkt);
  const auto *layout = static_cast<const KktLayout *>(kkt->qp_aux);
  const int st =
      spx_shift_fixed_columns(env, kkt, d->lb, d->ub, d->rhs, d->objoffset / qp_kkt_objective_scale(kkt));
  if (st) return st;
  const int F = bh->scan_count_b;
  if (F > 0 && layout && bh->saved_cols && bh->mark) {
    const int n = layout->n, m = layout->m;
    const double sense = d->objsen;
    double offset = 0;
    uint64_t work = 0;
    for (int k = 0; k < F; ++k) {
      const int j = bh->saved_cols[k];
      const double v = bh->saved_lb[k];
      if (j >= n || v == 0) continue;
      double term = v * bh->saved_rhs[m + j];
      const int64_t end = d->matbeg[j] + d->matcnt[j];
      for (int64_t p = d->matbeg[j]; p < end; ++p) {
        const int row = d->matind[p];
        if (row < m || row >= m + n) continue;
        const int i = row - m;  // the column whose stationarity row holds the entry
        if (i == j) term += 0.5 * v * v * -d->matval[p];
        else if (i > j && bh->colmark[i] == 2) term += saved_value(bh, F, i) * v * -d->matval[p];
      }
      offset += sense * term;
      work += 4u * static_cast<uint64_t>(d->matcnt[j]) + 4u;
    }
    bh->saved_objoffset += offset;
    clk_charge(env_counter(env), work);
  }
  if (s) s->saved_objoffset = bh->saved_objoffset;
  return 0;
}

// Copies the KKT problem's bounds and right-hand sides into the working
// copies of the state.
void copy_working_data(Environment *env, vrnlp *kkt) {
  QpSimplexState *s = qp_state_of(kkt);
  const ProblemData *d = kkt->data;
  const int cols = d->ncols, rows = d->nrows;
  for (int j = 0; j < cols; ++j) {
    s->work_lb[j] = d->lb[j];
    s->work_ub[j] = d->ub[j];
  }
  for (int i = 0; i < rows; ++i) s->work_rhs[i] = d->rhs[i];
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(cols) + static_cast<uint64_t>(rows));
}

// The KKT check of the columns dropped after a singular basis (marks 32):
// clears the marks of both members of every basic pair, counts the
// violations of the basic values, and decides: nothing, VRN_STAT_NUM_BEST, or
// one reinclusion (the status cleared: returns true to iterate again).
bool check_dropped_columns(Call &c) {
  Environment *env = c.env;
  vrnlp *kkt = c.kkt;
  const LpParams *P = env->lp_params;
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  QpSimplexState *s = qp_state_of(kkt);
  const auto *layout = static_cast<const KktLayout *>(kkt->qp_aux);
  const ProblemData *d = kkt->data;
  const int rows = d->nrows, pairs = layout->pairs, offset = layout->dual_offset;
  const double tau = s->feas_tol;
  const bool scaled = lp_is_scaled(kkt) != 0;
  int64_t cleared = 0, violations = 0;
  char buf[UTIL_DEFAULT_NAME_BYTES];
  for (int p = 0; p < rows; ++p) {
    const int h = si->head[p];
    if (h >= pairs && h < offset) continue;  // a row dual
    const int partner = h < pairs ? offset + h : h - offset;
    for (int member : {h, partner})
      if (bh->colmark[member] == 32) {
        bh->colmark[member] = 0;
        ++cleared;
      }
    const double v = si->xbasic[p];
    if (h < pairs) {
      double w = 0;
      if (v > d->ub[h] + tau) w = v - d->ub[h];
      else if (v < d->lb[h] - tau) w = d->lb[h] - v;
      if (w > 0) {
        ++violations;
        if (P->simdisplay)
          msg_printf(env, warnings(env),
                     scaled ? "Scaled bound violation of dropped variable '%.255s' = %g\n"
                            : "Bound violation of dropped variable '%.255s' = %g\n",
                     util_col_name_or_default(d->colname, d->ncols, h, buf), w);
      }
    } else if (d->ub[partner] >= d->lb[partner] + 1e-10) {
      // The reduced cost of a fixed column (or of an equality row's slack)
      // may take either sign: only a column with room between its bounds
      // asks for a sign.
      const int st = si->cstat[partner];
      bool bad = false;
      if ((st == 0 || st == 3) && v < -tau) bad = true;
      if ((st == 3 || st == 2) && v > tau) bad = true;
      if (bad) {
        ++violations;
        if (P->simdisplay)
          msg_printf(env, warnings(env),
                     scaled ? "Scaled reduced cost of dropped variable '%.255s' = %g\n"
                            : "Reduced cost of dropped variable '%.255s' = %g\n",
                     util_col_name_or_default(d->colname, d->ncols, partner, buf), -v);
      }
    }
  }
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(rows));
  if (violations == 0) {
    if (cleared > 0 && P->simdisplay) msg_printf(env, warnings(env), "Dropped variables satisfy KKT conditions.\n");
    return false;
  }
  if (cleared == 0 || c.reinclusions > 0) {
    if (P->simdisplay) msg_printf(env, warnings(env), "There are %lld violations to optimality.\n",
                                  static_cast<long long>(violations));
    kkt->solnstat = VRN_STAT_NUM_BEST;
    const int f = s->phase == 2 ? 1 : 0;
    si->pfeas = si->dfeas = f;
    return false;
  }
  ++c.reinclusions;
  if (P->simdisplay) msg_printf(env, warnings(env), "Attempting to reinclude dropped variables.\n");
  kkt->solnstat = 0;
  si->pfeas = si->dfeas = 0;
  return true;
}

// The stop of iteration step 3, once a stop is asked for: the status to set
// (or an error to return through *error).
int stop_status(Call &c, int termination, bool callback_stop, bool at_limit, int *error) {
  Environment *env = c.env;
  vrnlp *kkt = c.kkt;
  *error = 0;
  if (termination >= 1000 || termination <= -1000) {
    *error = termination;
    return 0;
  }
  if (!(env->lp_params->pi_dense_recompute != 0 && qp_tolerances_unraised(env, kkt)) && kkt->factor &&
      !kkt->factor->factored) {
    const int st = qp_refactor_basis(env, kkt);
    if (st) {
      *error = st;
      return 0;
    }
  }
  if (callback_stop) return VRN_STAT_ABORT_USER;
  if (!at_limit) return termination ? termination : VRN_STAT_ABORT_USER;
  return VRN_STAT_ABORT_IT_LIM;
}

// The objective-limit test of iteration step 5; true when the limit is
// crossed.
bool objective_limit_crossed(Call &c, double limit, double sense) {
  vrnlp *kkt = c.kkt;
  const double z = kkt->solinfo->objval * sense;
  return c.kind == 2 ? z > limit : z < limit;
}

// Iterations of a pass from set-up step 11 on, until a status or an error.
// Returns 0 (a status is in the KKT problem or the iterations ended) or an
// error.
int iterate(Call &c, double objlim) {
  Environment *env = c.env;
  vrnlp *kkt = c.kkt;
  const LpParams *P = env->lp_params;
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  QpSimplexState *s = qp_state_of(kkt);
  WorkCounter *counter = env_counter(env);
  const double sense = kkt->data->objsen;
  // The level-1 log prints a line whenever the basis was factored since the
  // last line or the phase changed: the factorization below counts.
  int64_t last_factor_count = bh->factor_count;
  int st = qp_refactor_and_recompute(env, kkt);
  if (st) return st;
  if (c.h1137_entry == 0) env->lp_params->factor_stop_poll = -1;
  qp_init_progress(&s->progress, kkt);
  int last_phase = -1;
  for (;;) {
    ++c.loop_passes;
    bool callback_stop = false;
    if (P->callbacks.lp.func && env_call_lp_callback(env, kkt, VRN_CALLBACK_QPSIMPLEX, nullptr, nullptr) != 0)
      callback_stop = true;
    const int termination = env_check_termination(env);
    const bool at_limit = si->itcnt >= bh->itlim;
    if (at_limit || c.user_abort || callback_stop || termination) {
      int error = 0;
      const int status = stop_status(c, termination, callback_stop, at_limit, &error);
      if (error) return error;
      kkt->solnstat = status;
      return 0;
    }
    // Choose and pivot; a rejected candidate (9003) is marked by the pivot,
    // so the next choice differs.  Every column can be rejected once at most:
    // more attempts than columns without a pivot or a status mean that the
    // choice cannot make progress, and the run ends with the basis it has.
    int64_t attempts = 0;
    for (;;) {
      int entering = -1;
      clk_charge(counter, 16);
      st = qp_choose_entering(env, kkt, &entering);
      if (st && st != ISTAT_PIVOT_REJECTED) return st;
      if (kkt->solnstat) break;
      if (entering >= 0) {
        st = qp_pivot_safeguarded(env, kkt, entering);
        if (st && st != ISTAT_PIVOT_REJECTED) return st;
        if (st == 0 || kkt->solnstat) break;
      }
      if (++attempts > static_cast<int64_t>(kkt->data->ncols) + 10) {
        kkt->solnstat = VRN_STAT_NUM_BEST;
        si->pfeas = si->dfeas = 0;
        return 0;
      }
    }
    if (kkt->solnstat == 0 && s->phase == 2 && s->pending_pair < 0 &&
        (c.kind == 2 || s->unremoved_dual == 0) && objective_limit_crossed(c, objlim, sense)) {
      bool crossed = true;
      if (!(P->pi_dense_recompute > 0 && qp_tolerances_unraised(env, kkt))) {
        if (kkt->factor && !kkt->factor->factored) {
          st = qp_refactor_basis(env, kkt);
          if (st) return st;
        }
        si->objval = qp_objective_value(kkt, counter);
        crossed = objective_limit_crossed(c, objlim, sense);
      }
      if (crossed) {
        kkt->solnstat = VRN_STAT_ABORT_OBJ_LIM;
        qp_set_feasible_flags(si, 1, 0);
      }
    }
    if (kkt->solnstat) return 0;
    if (P->simdisplay && c.stopwatch && clk_ticks_interval_passed(env, c.stopwatch, 10000))
      clk_print_elapsed(env, results(env), "Elapsed time = ", c.stopwatch, static_cast<long long>(si->itcnt),
                        "iterations");
    st = qp_check_progress(&s->progress, env, kkt);
    if (st) return st;
    ++si->itcnt;
    if (s->phase == 1) ++si->phase1_cnt;
    if (P->simdisplay >= 2) {
      qp_log_iteration_detail(env, kkt);
    } else if (P->simdisplay == 1 && (bh->factor_count != last_factor_count || s->phase != last_phase)) {
      qp_log_iteration(env, kkt);
      last_factor_count = bh->factor_count;
      last_phase = s->phase;
    }
  }
}

// The pass from set-up step 8 on, while the fixed columns are set aside:
// working data, starting basis, iterations and the treatments at their end.
// Returns 0 or an error; the caller puts the fixed columns back.
int solve_pass(Call &c, double objlim) {
  Environment *env = c.env;
  vrnlp *kkt = c.kkt;
  LpParams *P = env->lp_params;
  WorkCounter *counter = env_counter(env);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  QpSimplexState *s = qp_state_of(kkt);
  int st = 0;
  copy_working_data(env, kkt);
  // A QP that holds start values and no basis starts from QP crossover: a
  // user abort stops it before any iteration.
  const bool from_start_values = c.qp && !lp_has_basis(c.qp) && lp_has_primal_start(c.qp) &&
                                 lp_has_dual_start(c.qp) && P->advind != 0;
  if (from_start_values && c.user_abort) {
    if (kkt->factor) kkt->factor->factored = 0;
    kkt->solnstat = VRN_STAT_ABORT_USER;
    si->pfeas = si->dfeas = 0;
    return 0;
  }
  bool crossed = false;
  if (from_start_values && c.pass == 0) {
    st = qp_build_crossover_basis(env, c.qp, kkt);
    if (st == VRNERR_NO_MEMORY) return st;
    if (st == 0) {
      if (c.h1137_entry == 0) P->factor_stop_poll = -1;
      int stopped = 0;
      st = qp_run_crossover(env, c.qp, kkt, &stopped);
      if (st) return st;
      c.crossover_done = stopped != 0;
      lp_clear_solution_mark(kkt);
      spx_superbasic_clear(&si->primal_superbasics, counter);
      crossed = true;
    } else {
      // No crossover basis: the starting basis without reuse.
      spx_superbasic_clear(&si->primal_superbasics, counter);
      lu_reset_factor_of_variant(env, kkt);
      copy_working_data(env, kkt);
      qp_compute_start_basis(env, c.qp, kkt, si->cstat, si->head, 0, c.network);
      crossed = true;
    }
  }
  if (!crossed)
    qp_compute_start_basis(env, c.qp, kkt, si->cstat, si->head, c.pass == 0 ? P->advind : 1, c.network);
  if (P->perind && !c.crossover_done) {
    st = qp_refactor_and_recompute(env, kkt);
    if (st) return st;
    if (c.kind == 2) qp_perturb_dual_costs(&s->perturbation, env, kkt, QP_MODE_COUNTED);
    else qp_perturb_primal_bounds(&s->perturbation, env, kkt, QP_MODE_COUNTED);
  }
  for (; !c.crossover_done;) {
    st = iterate(c, objlim);
    if (st) break;
    const int status = kkt->solnstat;
    if (status == VRN_STAT_ABORT_IT_LIM || status == VRN_STAT_ABORT_TIME_LIM || status == VRN_STAT_ABORT_USER ||
        status == VRN_STAT_ABORT_DETTIME_LIM) {
      if (s->phase == 1) si->pfeas = si->dfeas = 0;
      else qp_set_feasible_flags(si, 1, 0);
    }
    if (c.crossover_done) break;
    if (s->perturbation.perturbed || s->perturbation.shift_count > 0) {
      if (c.removal_passes >= kRemovalPassCap) {
        // Perturbations keep coming back: the basis is the best there is.
        kkt->solnstat = VRN_STAT_NUM_BEST;
        si->pfeas = si->dfeas = s->phase == 2 ? 1 : 0;
        break;
      }
      qp_remove_perturbations(env, kkt);
      ++c.removal_passes;
      if (c.removal_passes > kShiftFreeRemovalPasses) s->perturbation.enabled = 0;
      kkt->solnstat = 0;
      si->pfeas = si->dfeas = 0;
      continue;
    }
    const bool final_status =
        status == VRN_STAT_OPTIMAL || status == VRN_STAT_UNBOUNDED || status == VRN_STAT_INFEASIBLE;
    if (final_status && s->feas_tol > P->eprhs && c.tolerance_resets < 2) {
      ++c.tolerance_resets;
      s->feas_tol = P->eprhs;
      if (s->shift_tol > P->eprhs) s->shift_tol = P->eprhs;
      if (s->work_shift_tol > P->eprhs) s->work_shift_tol = P->eprhs;
      kkt->solnstat = 0;
      si->pfeas = si->dfeas = 0;
      continue;
    }
    if (final_status && bh->nrepairs != 0 && check_dropped_columns(c)) continue;
    break;
  }
  if (st) return st;
  if (bh->nrepairs != 0 || s->phase != 2 || s->unremoved_primal > 0) lp_invalidate_bound_scan(kkt);
  if (kkt->factor && kkt->factor->factored) si->available = 1;
  if (lp_has_qp_simplex_status(kkt)) {
    const bool raised = bh->markowitz > P->epmrk + 1e-10 || s->feas_tol > P->eprhs;
    if (!(P->pi_dense_recompute >= 2 && !raised)) si->objval = qp_objective_value(kkt, counter);
  }
  if (kkt->solnstat == VRN_STAT_UNBOUNDED && s->phase == 1) {
    kkt->solnstat = VRN_STAT_INFEASIBLE;
    si->pfeas = si->dfeas = 0;
  }
  *c.markowitz = bh->markowitz;
  qp_check_solution_quality(env, kkt);
  qp_check_kkt_residuals(env, kkt);
  return 0;
}

// One pass: set-up, starting basis, iterations and the treatments at their
// end.  Returns 0 or an error; the KKT problem holds the pass's status.
int run_pass(Call &c) {
  Environment *env = c.env;
  vrnlp *kkt = c.kkt;
  LpParams *P = env->lp_params;
  WorkCounter *counter = env_counter(env);
  lp_invalidate(env, kkt, 62, counter);
  lp_scale_problem(env, kkt, c.scaling);
  const int rows = kkt->data->nrows;
  int st = lp_init_basis_header(env, kkt, rows, *c.markowitz);
  if (st) return st;
  BasisHeader *bh = kkt->basis_header;
  // The header outlives the run (it is reset in place while the row count
  // stays), but its error estimates measure the updates of this run's basic
  // values, which the pass computes afresh: carried over from earlier runs
  // they would grow without end and, once above a candidate's violation,
  // reject every candidate (an unbounded KKT problem, a feasible QP reported
  // infeasible).
  bh->error_primal = bh->error_dual = 0;
  bh->itlim = P->itlim;
  bh->nrows_seen = rows;
  bh->tilim = P->tilim;
  bh->singtol = P->singtol;
  bh->singlim = P->singlim;
  bh->rejection_class = candidate_length(rows);
  bh->row_level = bh->fix_threshold = repair_level(rows, P->singlim);
  // A limit parameter at its infinite default sets no limit (an objective
  // past 1e75 is no limit the caller set).
  const double objlim = spx_objective_limit(env, kkt, c.kind == 2);
  bh->objlim = objlim;
  if (!kkt->factor || (c.extended && !kkt->factor->extended))
    st = c.extended ? lu_alloc_factor_extended(env, kkt) : lu_alloc_factor(env, kkt);
  if (!st) st = lp_init_solution_info(env, kkt, c.kind);
  if (!st) st = qp_init_simplex_state(env, kkt);
  if (st) return st;
  SolutionInfo *si = kkt->solinfo;
  si->itcnt = c.it;
  si->phase1_cnt = c.ph1;
  si->degenerate_cnt = c.third;
  si->cross_ppush = si->cross_pexch = si->cross_dpush = si->cross_dexch = 0;
  st = spx_check_bounds(env, kkt, bh->colmark);
  if (st == ISTAT_BOUNDS_INFEASIBLE) {
    kkt->solnstat = ISTAT_BOUNDS_INFEASIBLE;
    return 0;
  }
  if (st) return st;
  st = remove_fixed_columns(env, kkt);
  if (!st) st = solve_pass(c, objlim);
  // Every end of the pass, an error included, puts the fixed columns back
  // (once: the put-back adds their values to basic values): the driver's
  // retry from scratch, the restart passes and any later run or query find
  // the KKT problem's bounds and right-hand sides as they were.  A failed
  // set-aside left nothing to put back.
  spx_restore_saved_bounds(kkt, P->pi_dense_recompute, counter);
  return st;
}

}  // namespace

int qp_run_simplex(Environment *env, vrnlp *qp, vrnlp *kkt, int64_t iterations, int64_t phase1_iterations,
                   int64_t third_count, Stopwatch *stopwatch, double *markowitz, int user_abort, int kind,
                   int network, int extended) {
  if (!kkt || !kkt->qp_aux) return VRNERR_UNSUPPORTED_OPERATION;
  LpParams *P = env->lp_params;
  const uint64_t random_state = util_get_random_state(env);
  util_reset_random(env);
  const int h1120 = P->basis_head_sort, h1137 = P->factor_stop_poll;
  P->basis_head_sort = -1;
  if (h1137 == 0) P->factor_stop_poll = 1;
  Call c{env, qp, kkt, stopwatch, markowitz, user_abort, kind, network, extended};
  c.scaling = P->scaind;
  c.h1137_entry = h1137;
  c.it = iterations;
  c.ph1 = phase1_iterations;
  c.third = third_count;
  const double markowitz0 = *markowitz;
  int resets0 = 0, reinclusions0 = 0;  // the counts pass 0 ended with
  int result = 0;
  for (;;) {
    kkt->solnstat = 0;
    result = run_pass(c);
    const QpSimplexState *s = qp_state_of(kkt);
    if (c.pass == 0) {
      resets0 = c.tolerance_resets;
      reinclusions0 = c.reinclusions;
    }
    if (c.pass == 0 && result == 0 && kkt->solnstat == VRN_STAT_OPTIMAL_INFEAS && P->pi_dense_recompute == 0 &&
        lp_is_scaled(kkt) && s && s->pending_pair < 0 && qp && qp_store_basis(env, qp, 0) == 0) {
      c.pass = 1;
      c.scaling = -1;
      c.it = kkt->solinfo->itcnt;
      c.ph1 = kkt->solinfo->phase1_cnt;
      c.third = kkt->solinfo->degenerate_cnt;
      continue;
    }
    if (c.pass == 1 && result == 1256) {
      c.pass = 2;
      c.scaling = P->scaind;
      *markowitz = markowitz0;
      c.tolerance_resets = resets0;
      c.reinclusions = reinclusions0;
      if (kkt->solinfo) {
        c.it = kkt->solinfo->itcnt;
        c.ph1 = kkt->solinfo->phase1_cnt;
        c.third = kkt->solinfo->degenerate_cnt;
      }
      continue;
    }
    break;
  }
  msg_flush_channel(results(env));
  SolutionInfo *si = kkt->solinfo;
  if (c.crossover_done && qp) {
    // The crossover stopped: the start values are the solution.
    if (qp_install_start_solution(env, qp, kkt)) kkt->solnstat = 0;
    if (qp->solinfo) qp_set_feasible_flags(qp->solinfo, 0, 0);
  } else if (result == 0 && qp && kkt->solnstat == ISTAT_BOUNDS_INFEASIBLE) {
    // The bound check ended the run before a basis was set up: there is no
    // solution to store (the basis head is not one of this run), and the
    // QP's solution of an earlier run no longer holds.
    if (qp->solinfo) {
      qp->solinfo->available = 0;
      qp_set_feasible_flags(qp->solinfo, 0, 0);
    }
  } else if (result == 0 && qp) {
    int st = qp_store_solution(env, qp);
    // The objective of the stored x, constant included: the value the pivots
    // kept, ½ of the KKT right-hand side against the basic solution, equals
    // it only where the KKT conditions hold exactly.
    if (!st && qp->solinfo && qp->solinfo->x && !lp_is_scaled(qp))
      qp->solinfo->objval = pre_compute_objective_value(qp, qp->solinfo->x, env_counter(env));
    if (!st) {
      const QpSimplexState *s = qp_state_of(kkt);
      st = qp_store_basis(env, qp, s && s->pending_pair >= 0 ? 1 : 0);
    }
    if (st) {
      result = st;
      kkt->solnstat = 0;
      if (si) qp_set_feasible_flags(si, 0, 0);
      if (qp->solinfo) qp_set_feasible_flags(qp->solinfo, 0, 0);
    }
  }
  if (kind == 2) {
    if (kkt->solnstat == VRN_STAT_UNBOUNDED) kkt->solnstat = VRN_STAT_INFEASIBLE;
    else if (kkt->solnstat == VRN_STAT_INFEASIBLE) kkt->solnstat = VRN_STAT_UNBOUNDED;
  }
  if (kkt->solnstat == ISTAT_BOUNDS_INFEASIBLE) {
    kkt->solnstat = VRN_STAT_INFEASIBLE;
    if (si) si->available = 0;
    result = 0;
  }
  util_set_random_state(env, random_state);
  P->basis_head_sort = h1120;
  P->factor_stop_poll = h1137;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(c.loop_passes));
  return result;
}
