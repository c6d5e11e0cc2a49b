// perturb: perturbation and shifting of the QP simplex's working bounds and
// costs, their removal, and the stall control that starts them.
//
// A perturbation moves, by random amounts of magnitude mu, the finite working
// bounds of the basic primal pair columns outward (primal side), or the costs
// behind the basic reduced costs (dual side: the working right-hand side of
// the pair's stationarity or slack row) in the direction that keeps the
// reduced cost's sign.  The first counted one uses VRN_PARAM_EPPER, every
// later one min(magnitude / 10, 1e-6); a forced one 1e-6.  A shift moves one
// violated working bound of a basic primal pair column outward, or one cost
// behind a wrong-signed basic reduced cost, by a = max(10 omega, violation)
// (omega the working shift tolerance), times 1 + 0.2 u for a forced shift.
// Because column D + k is the unit column of row m + k, a cost change of pair
// k whose reduced cost is basic moves only that basic value.
//
// Removal puts the true bounds and costs back where the basic values do not
// move: on basic columns, and on the bound or cost a nonbasic column does not
// sit on.  A nonbasic column still on a moved bound (or a nonbasic reduced
// cost whose cost moved) is flagged and counted as unremoved; the removal
// pivots of the pricing take those pairs out later.
#include "qp/state.h"

#include <algorithm>
#include <cmath>

#include "qp/qp.h"

namespace {

bool display(Environment *env) { return env && env->lp_params->simdisplay != 0; }
vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }

// The magnitude of a perturbation start of the given mode (counting it).
double start_magnitude(PerturbationRecord *r, Environment *env, QpSimplexState *st, int mode) {
  if (mode == QP_MODE_FORCED) return 1e-6;
  r->perturbation_count += 1;
  if (r->perturbation_count > 1) r->magnitude = std::min(r->magnitude / 10, 1e-6);
  const double mu = r->magnitude;
  if (mu < 100 * st->work_shift_tol) st->shift_tol = st->work_shift_tol = mu / 100;
  r->perturbed = 1;
  r->shift_limit = QP_SHIFT_UNLIMITED;
  if (display(env))
    msg_printf(env, results(env), r->perturbation_count == 1 ? "Perturbation started.\n" : "Reperturbation started.\n");
  return mu;
}

// Whether a shift of the given mode may be made now (and counts it).
bool shift_allowed(PerturbationRecord *r, int mode) {
  if (mode == QP_MODE_FORCED) return true;
  return r->enabled && r->shift_count < r->shift_limit;
}

// Widens the finite working bounds of every basic primal pair column by mu
// times a random number, lower then upper, in basis-position order.
void widen_basic_bounds(Environment *env, vrnlp *kkt, QpSimplexState *st, double mu) {
  const SolutionInfo *si = kkt->solinfo;
  const int rows = kkt->data->nrows, P = st->pairs;
  for (int p = 0; p < rows; ++p) {
    const int h = si->head[p];
    if (h >= P) continue;
    if (st->work_lb[h] > -kInf) st->work_lb[h] -= mu * util_random_double(env);
    if (st->work_ub[h] < kInf) st->work_ub[h] += mu * util_random_double(env);
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(P));
}

// Moves the cost of pair k (its reduced cost basic at position q) by delta in
// the direction that keeps the sign of the reduced cost, with the objective
// offset: at upper the cost and value fall, at lower they rise.
void move_cost(vrnlp *kkt, QpSimplexState *st, int k, int q, double delta) {
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  const int row = st->m + k;
  if (si->cstat[k] == 2) {
    st->work_rhs[row] -= delta;
    si->xbasic[q] -= delta;
    bh->saved_objoffset += 0.5 * st->work_ub[k] * delta;
  } else {
    st->work_rhs[row] += delta;
    si->xbasic[q] += delta;
    bh->saved_objoffset -= 0.5 * st->work_lb[k] * delta;
  }
}

// The start of a removal on either side: the message, and after a shift
// alone (counted mode) a tighter shift tolerance, with shifting disabled
// after an unbounded end.
void begin_removal(PerturbationRecord *record, Environment *env, const vrnlp *kkt, QpSimplexState *st, int mode) {
  if (display(env) && mode == QP_MODE_COUNTED) {
    if (!record->perturbed)
      msg_printf(env, results(env), "Removing shift (%lld).\n", static_cast<long long>(record->shift_count));
    else
      msg_printf(env, results(env), "Removing perturbation.\n");
  }
  if (!record->perturbed && mode == QP_MODE_COUNTED) {
    spx_tighten_shift(&st->shift_tol);
    st->work_shift_tol = st->shift_tol;
    if (kkt->solnstat == VRN_STAT_UNBOUNDED) record->enabled = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Perturbations

void qp_perturb_primal_bounds(PerturbationRecord *record, Environment *env, vrnlp *kkt, int mode) {
  QpSimplexState *st = qp_state_of(kkt);
  const double mu = start_magnitude(record, env, st, mode);
  widen_basic_bounds(env, kkt, st, mu);
}

void qp_perturb_dual_costs(PerturbationRecord *record, Environment *env, vrnlp *kkt, int mode) {
  QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  const double mu = start_magnitude(record, env, st, mode);
  const int P = st->pairs, D = st->dual_offset;
  for (int k = 0; k < P; ++k) {
    const int q = st->basis_pos[D + k];
    if (q < 0) continue;
    if (si->cstat[k] != 0 && si->cstat[k] != 2) continue;
    move_cost(kkt, st, k, q, mu * util_random_double(env));
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(P));
}

void qp_perturb_column_bounds(PerturbationRecord *record, Environment *env, vrnlp *kkt, int column) {
  QpSimplexState *st = qp_state_of(kkt);
  const ProblemData *d = kkt->data;
  if (column < 0 || column >= st->pairs) return;
  if (d->lb[column] > -kInf && st->work_lb[column] == d->lb[column])
    st->work_lb[column] -= record->magnitude * util_random_double(env);
  if (d->ub[column] < kInf && st->work_ub[column] == d->ub[column])
    st->work_ub[column] += record->magnitude * util_random_double(env);
}

void qp_perturb_basic_dual(PerturbationRecord *record, Environment *env, vrnlp *kkt, int position) {
  QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  const int h = si->head[position];
  if (h < st->dual_offset) return;
  const int k = h - st->dual_offset;
  if (si->cstat[k] != 0 && si->cstat[k] != 2) return;
  move_cost(kkt, st, k, position, record->magnitude * util_random_double(env));
}

// ---------------------------------------------------------------------------
// Shifts

int qp_shift_basic_bound(PerturbationRecord *record, Environment *env, vrnlp *kkt, int position, int mode) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  const int h = si->head[position];
  if (h >= st->pairs) return 0;
  const double omega = st->work_shift_tol;
  const double x = si->xbasic[position], lb = si->work_b[position], ub = si->work_c[position];
  const bool below = lb > -kInf && x < lb - omega;
  const bool above = ub < kInf && x > ub + omega;
  if (!below && !above) return 0;
  if (!shift_allowed(record, mode)) return 0;
  double a = std::max(10 * omega, below ? lb - x : x - ub);
  if (mode == QP_MODE_FORCED) {
    a *= 1 + 0.2 * util_random_double(env);
  } else {
    if (a > 1000) return 0;
    record->shift_count += 1;
  }
  if (x >= lb) {
    si->work_c[position] += a;
    st->work_ub[h] += a;
  } else {
    si->work_b[position] -= a;
    st->work_lb[h] -= a;
  }
  kkt->basis_header->colmark[h] = 0;
  return 1;
}

void qp_shift_primal_infeasibilities(PerturbationRecord *record, Environment *env, vrnlp *kkt, int mode) {
  QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  const int rows = kkt->data->nrows;
  for (int p = 0; p < rows; ++p)
    if (si->head[p] < st->pairs) qp_shift_basic_bound(record, env, kkt, p, mode);
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(rows));
}

void qp_shift_dual_infeasibilities(PerturbationRecord *record, Environment *env, vrnlp *kkt, int mode) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  const int rows = kkt->data->nrows, D = st->dual_offset;
  const double omega = st->work_shift_tol;
  for (int p = 0; p < rows; ++p) {
    const int h = si->head[p];
    if (h < D) continue;
    const int k = h - D;
    const int s = si->cstat[k];
    const double dv = si->xbasic[p];
    const bool wrong = (s == 0 && dv < -omega) || (s == 2 && dv > omega) || (s == 3 && std::fabs(dv) > omega);
    if (!wrong || !shift_allowed(record, mode)) continue;
    const double lo = si->work_b[p], hi = si->work_c[p];
    const int row = st->m + k;
    if (s == 3 || (dv >= lo && dv <= hi)) {
      if (dv == 0.0) continue;
      if (mode != QP_MODE_FORCED) record->shift_count += 1;
      st->work_rhs[row] -= dv;
      si->xbasic[p] = 0.0;
      continue;
    }
    const bool high = dv > hi;
    double a = std::max(10 * omega, high ? dv - hi : lo - dv);
    if (mode == QP_MODE_FORCED) {
      a *= 1 + 0.2 * util_random_double(env);
    } else {
      if (a > 1000) continue;
      record->shift_count += 1;
    }
    if (high) {
      st->work_rhs[row] -= a;
      si->xbasic[p] -= a;
      bh->saved_objoffset += 0.5 * st->work_ub[k] * a;
    } else {
      st->work_rhs[row] += a;
      si->xbasic[p] += a;
      bh->saved_objoffset -= 0.5 * st->work_lb[k] * a;
    }
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(rows));
}

// ---------------------------------------------------------------------------
// Removal

void qp_remove_primal_perturbation(PerturbationRecord *record, Environment *env, vrnlp *kkt, int mode) {
  QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  const ProblemData *d = kkt->data;
  int32_t *mark = kkt->basis_header->colmark;
  const int P = st->pairs, D = st->dual_offset;
  begin_removal(record, env, kkt, st, mode);
  if (st->pending_pair >= 0) {
    for (int k = 0; k < P; ++k) st->work_lb[k] = d->lb[k];
  } else {
    // Entries of the other side stay in front of the list; this side's
    // entries are made anew.
    int keep = 0;
    for (int i = 0; i < st->removal_count; ++i) {
      const int q = st->removal_list[i];
      const int h = q >= 0 ? si->head[q] : -1;
      if (h >= 0 && h < P && st->dual_flags[h]) st->removal_list[keep++] = q;
    }
    st->removal_count = keep;
    int flagged = 0;
    for (int k = 0; k < P; ++k) {
      st->primal_flags[k] = 0;
      const int s = si->cstat[k];
      const bool basic = st->basis_pos[k] >= 0;
      if (basic || s == 2) st->work_lb[k] = d->lb[k];
      if (basic || s == 0) st->work_ub[k] = d->ub[k];
      if (!basic && (s == 0 || s == 2)) {
        const double w = s == 0 ? st->work_lb[k] : st->work_ub[k];
        const double t = s == 0 ? d->lb[k] : d->ub[k];
        if (std::fabs(w - t) > 1e-13) {
          st->primal_flags[k] = 1;
          flagged += 1;
          const int q = st->basis_pos[D + k];
          if (q >= 0) st->removal_list[st->removal_count++] = q;
        }
      }
      if (st->work_ub[k] - st->work_lb[k] < 1e-10) mark[k] = 2;
    }
    st->unremoved_primal = flagged;
    clk_charge(env_counter(env), 4 * static_cast<uint64_t>(P));
  }
  if (mode == QP_MODE_COUNTED) {
    record->perturbed = 0;
    record->shift_count = 0;
  }
  record->shift_limit = QP_SHIFT_UNLIMITED;
}

void qp_remove_dual_perturbation(PerturbationRecord *record, Environment *env, vrnlp *kkt, int mode) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  const ProblemData *d = kkt->data;
  const int P = st->pairs, D = st->dual_offset, m = st->m;
  begin_removal(record, env, kkt, st, mode);
  if (st->pending_pair >= 0) {
    for (int k = 0; k < P; ++k)
      if (st->basis_pos[D + k] < 0) st->work_rhs[m + k] = d->rhs[m + k];
  } else {
    int keep = 0;
    for (int i = 0; i < st->removal_count; ++i) {
      const int q = st->removal_list[i];
      const int h = q >= 0 ? si->head[q] : -1;
      if (h >= D && st->primal_flags[h - D]) st->removal_list[keep++] = q;
    }
    st->removal_count = keep;
    int flagged = 0;
    for (int k = 0; k < P; ++k) {
      st->dual_flags[k] = 0;
      const int row = m + k;
      const double diff = d->rhs[row] - st->work_rhs[row];
      if (std::fabs(diff) <= 1e-13) continue;
      const int q = st->basis_pos[D + k];
      if (q >= 0) {
        st->work_rhs[row] = d->rhs[row];
        si->xbasic[q] += diff;
      } else {
        st->dual_flags[k] = 1;
        flagged += 1;
        const int qk = st->basis_pos[k];
        if (qk >= 0) st->removal_list[st->removal_count++] = qk;
      }
    }
    st->unremoved_dual = flagged;
    clk_charge(env_counter(env), 3 * static_cast<uint64_t>(P));
  }
  kkt->basis_header->saved_objoffset = st->saved_objoffset;
  if (mode == QP_MODE_COUNTED) {
    record->perturbed = 0;
    record->shift_count = 0;
  }
  record->shift_limit = QP_SHIFT_UNLIMITED;
}

void qp_remove_perturbations(Environment *env, vrnlp *kkt) {
  QpSimplexState *st = qp_state_of(kkt);
  BasisHeader *bh = kkt->basis_header;
  if (kkt->solinfo->method == 2) {
    qp_remove_primal_perturbation(&st->perturbation, env, kkt, QP_MODE_FORCED);
    qp_remove_dual_perturbation(&st->perturbation, env, kkt, QP_MODE_COUNTED);
    bh->objlim = spx_objective_limit(env, kkt, true);
  } else {
    qp_remove_dual_perturbation(&st->perturbation, env, kkt, QP_MODE_FORCED);
    qp_remove_primal_perturbation(&st->perturbation, env, kkt, QP_MODE_COUNTED);
    bh->objlim = spx_objective_limit(env, kkt, false);
  }
  if (st->shift_tol < 1e-9) spx_loosen_tolerance(&st->feas_tol);
}

// ---------------------------------------------------------------------------
// Stall control

void qp_init_progress(ProgressRecord *progress, vrnlp *kkt) {
  const QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  const double z = kkt->data->objsen * si->objval;
  progress->reference_phase = st->phase;
  progress->reference_iteration = si->itcnt;
  progress->reference_objective = qp_in_primal_mode(kkt) ? z - 1e-10 : z + 1e-10;
}

namespace {

// Whether the objective passed the target by the margin e in the direction
// the iteration type drives it.
bool passed(vrnlp *kkt, const ProgressRecord *pr, double e) {
  const double z = kkt->data->objsen * kkt->solinfo->objval;
  return qp_in_primal_mode(kkt) ? z < pr->reference_objective - e : z > pr->reference_objective + e;
}

// Recomputes the objective and the rate of change per iteration.
void measure(vrnlp *kkt, ProgressRecord *pr, WorkCounter *wc) {
  SolutionInfo *si = kkt->solinfo;
  si->objval = qp_objective_value(kkt, wc);
  const double z = kkt->data->objsen * si->objval;
  if (si->itcnt > 0) pr->rate = std::fabs(z - pr->reference_objective) / static_cast<double>(si->itcnt);
}

// True range of a column of the KKT problem below 1e-10 (a fixed column).
bool fixed_column(const vrnlp *kkt, int j) {
  const ProblemData *d = kkt->data;
  return j >= 0 && j < d->ncols_ext && d->ub[j] - d->lb[j] < 1e-10;
}

}  // namespace

int qp_check_progress(ProgressRecord *progress, Environment *env, vrnlp *kkt) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  WorkCounter *wc = env_counter(env);
  const int64_t t = si->itcnt;
  const int D = st->dual_offset;
  const double sigma = kkt->data->objsen;
  const bool primal = qp_in_primal_mode(kkt) != 0;
  // 1. The periodic measurement.
  if (progress->long_window > 0 && t % progress->long_window == progress->long_window - 1) {
    measure(kkt, progress, wc);
    if (passed(kkt, progress, 0.0)) qp_init_progress(progress, kkt);
  }
  // 2. A phase change starts the record anew.
  if (progress->reference_phase != st->phase) qp_init_progress(progress, kkt);
  // 3. A pivot on a fixed column makes no progress by nature.
  if (bh->pivot_row >= 0) {
    const int j = bh->entering;
    const int pj = j >= D ? j - D : j;
    if (fixed_column(kkt, bh->leaving) || (j >= 0 && pj < st->pairs && fixed_column(kkt, pj))) {
      progress->reference_iteration = t;
      return 0;
    }
  }
  // 4. Within the window, or in a complementary sequence: nothing.
  if (st->pending_pair >= 0 || t <= progress->reference_iteration + progress->window) return 0;
  // 5. A stall in phase 1: a small fixed perturbation.
  if (st->phase == 1) {
    if (primal)
      widen_basic_bounds(env, kkt, st, 1e-6);
    else
      qp_perturb_dual_costs(&st->perturbation, env, kkt, QP_MODE_FORCED);
    qp_init_progress(progress, kkt);
    return 0;
  }
  const double expected = 10.0 * static_cast<double>(t) * progress->rate;
  if (!st->perturbation.perturbed) {
    // 6. A stall in phase 2 without perturbation.
    if (passed(kkt, progress, expected)) {
      qp_init_progress(progress, kkt);
      return 0;
    }
    if (t != 0) {
      measure(kkt, progress, wc);
      if (passed(kkt, progress, 0.0)) {
        qp_init_progress(progress, kkt);
        return 0;
      }
    }
    const double z = sigma * si->objval;
    const double gap = 0.01 * std::fabs(si->objval);
    const bool dual_kind = si->method == 2;
    if (std::fabs(bh->objlim - z) <= gap) bh->objlim += dual_kind ? gap : -gap;
    if (dual_kind)
      qp_perturb_dual_costs(&st->perturbation, env, kkt, QP_MODE_COUNTED);
    else
      qp_perturb_primal_bounds(&st->perturbation, env, kkt, QP_MODE_COUNTED);
    if (st->perturbation.perturbation_count > 1 && st->perturbation.magnitude <= 1e-6) progress->window *= 2;
    const int status = qp_refactor_and_recompute(env, kkt);
    if (status) return status;
    qp_init_progress(progress, kkt);
    return 0;
  }
  // 7. A stall in phase 2 under a perturbation: shifts with a smaller omega.
  if (t <= progress->reference_iteration + progress->long_window) return 0;
  if (!passed(kkt, progress, expected)) {
    spx_tighten_tolerance(&st->work_shift_tol);
    if (si->method == 2)
      qp_shift_dual_infeasibilities(&st->perturbation, env, kkt, QP_MODE_COUNTED);
    else
      qp_shift_primal_infeasibilities(&st->perturbation, env, kkt, QP_MODE_COUNTED);
  }
  qp_init_progress(progress, kkt);
  return 0;
}
