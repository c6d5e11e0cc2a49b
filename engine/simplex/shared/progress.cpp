// progress: progress and stalling control of the simplex loops (see
// progress.h).
//
// The monitor keeps a reference: the phase, the iteration count and the phase
// objective z (in the problem's sense in phase 2) less or plus 1e-10.  The run
// progresses while z improves on the reference by more than 10 times the
// recent rate |dz| per iteration over the iterations since the last
// measurement; every long window the objective is measured anew and an
// improvement moves the reference.  A run that has not progressed for a
// window of iterations (VRN_PARAM_PERLIM, or a default by method and size)
// starts a perturbation and restarts on the current basis (after a second
// perturbation at the smallest magnitude the window doubles); a perturbed run
// that still stalls for a long window raises the tolerance of its phase to
// the residual of the basis, or loosens it when the raise changes nothing,
// and in phase 2 shifts the remaining infeasibilities.
//
// The caps of the tolerances a run may loosen to (hidden parameters 1049 and
// 1050) fall by 10, 100 or 1000, never below 1e-9, at the end of a run whose
// iterations came to 2, 10 or 50 times those it took to its first end (the
// mark set before its perturbation is removed).
#include "simplex/shared/progress.h"

#include <cmath>
#include <limits>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/services.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/perturbation.h"
#include "simplex/primal/state.h"
#include "simplex/shared/tolerances.h"

namespace {

// The state the check acts on: true for the dual state.
bool dual_active(const vrnlp *lp) {
  int method = lp->solinfo ? lp->solinfo->method : 0;
  if (method == 1) return false;
  if (method == 2) return true;
  return lp->dual_state != nullptr;
}

int active_phase(const vrnlp *lp) {
  if (dual_active(lp)) return lp->dual_state ? lp->dual_state->phase : 2;
  return lp->primal_state ? lp->primal_state->phase : 2;
}

ShiftRecord *active_shift(vrnlp *lp) {
  if (dual_active(lp)) return lp->dual_state ? &lp->dual_state->perturbation : nullptr;
  return lp->primal_state ? &lp->primal_state->shift : nullptr;
}

bool progressed(const ProgressMonitor *mo, const vrnlp *lp, double slack) {
  double z = lp->solinfo->objval;
  int sense = lp->data->objsen;
  int method = lp->solinfo->method;
  if (method == 2) {
    if (lp->dual_state->phase == 1) return z < mo->reference_objective - slack;
    return sense * z > mo->reference_objective + slack;
  }
  return (lp->primal_state->phase == 1 ? z : sense * z) < mo->reference_objective - slack;
}

}  // namespace

void spx_init_progress(ProgressMonitor *mo, Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  int m = d->nrows;
  int method = lp->solinfo ? lp->solinfo->method : 0;
  int perlim = env->lp_params->perlim;
  if (perlim >= 1) {
    mo->window = perlim;
  } else if (method == 2) {
    mo->window = d->ncols_ext >= 1000 ? 100 : 50;
  } else if (method == 1) {
    mo->window = m < 1000 ? 400 : m < 5000 ? 500 : m < 7500 ? 600 : m < 10000 ? 700 : m < 15000 ? 900
                 : m < 20000 ? 1100 : m < 30000 ? 1600 : m < 40000 ? 2100 : 2600;
  } else {
    mo->window = m >= 1000 ? 100 : 50;
  }
  mo->reference_objective = 0;
  mo->last_measured_iteration = 0;
  mo->reference_iteration = 0;
  mo->reference_phase = 0;
  mo->rate = 1e-6;
  mo->long_window = m < 5000 ? 501 : m < 10000 ? 1000 : m < 50000 ? 2000 : m < 100000 ? 10000 : 20000;
}

void spx_progress_reference(ProgressMonitor *mo, vrnlp *lp) {
  const SolutionInfo *si = lp->solinfo;
  int method = si->method;
  bool dual = method == 2 || method == 9;
  mo->reference_phase = dual ? (lp->dual_state ? lp->dual_state->phase : 2)
                             : (lp->primal_state ? lp->primal_state->phase : 2);
  mo->reference_iteration = si->itcnt;
  double z = si->objval;
  if (mo->reference_phase == 1)
    mo->reference_objective = z - 1e-10;
  else
    mo->reference_objective = lp->data->objsen * z + (dual ? 1e-10 : -1e-10);
}

bool spx_progress_moved(ProgressMonitor *mo, vrnlp *lp, WorkCounter *counter) {
  SolutionInfo *si = lp->solinfo;
  if (mo->last_measured_iteration == si->itcnt) return false;
  double prev = si->objval;
  double z;
  bool dual = si->method == 2;
  int phase = active_phase(lp);
  if (dual)
    z = opt_dual_objective(lp, 1, phase, counter);
  else
    z = spx_compute_phase_objective(lp, 1, phase, counter);
  si->objval = z;
  mo->rate = std::fabs(z - prev) / static_cast<double>(si->itcnt - mo->last_measured_iteration);
  int sense = lp->data->objsen;
  bool moved = phase == 1 ? mo->reference_objective > z
                          : (dual ? mo->reference_objective < sense * z : mo->reference_objective > sense * z);
  if (moved) spx_progress_reference(mo, lp);
  mo->last_measured_iteration = si->itcnt;
  return moved;
}

int spx_check_progress(ProgressMonitor *mo, Environment *env, vrnlp *lp) {
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  int64_t it = si->itcnt;
  int p = active_phase(lp);
  if ((it - mo->last_measured_iteration) % mo->long_window == mo->long_window - 1 && spx_progress_moved(mo, lp, wc))
    return 0;
  if (p != mo->reference_phase) {
    spx_progress_reference(mo, lp);
    return 0;
  }
  if (it <= mo->reference_iteration + mo->window) return 0;
  ShiftRecord *sr = active_shift(lp);
  bool dual = dual_active(lp);
  BasisHeader *bh = lp->basis_header;
  int sense = lp->data->objsen;
  if (!sr || !sr->perturbed) {
    double l = static_cast<double>(it - mo->last_measured_iteration) * 10 * mo->rate;
    if (progressed(mo, lp, l)) {
      spx_progress_reference(mo, lp);
      return 0;
    }
    if (spx_progress_moved(mo, lp, wc)) return 0;
    double dz = 0.01 * std::fabs(si->objval);
    int st;
    if (!dual) {
      PrimalState *ps = lp->primal_state;
      if (ps->phase == 2 && bh->objlim + dz < sense * si->objval) bh->objlim -= dz;
      spx_start_primal_perturbation(&ps->shift, env, lp);
      if (ps->shift.perturbation_count > 1 && ps->shift.magnitude <= 1e-6) mo->window *= 2;
      st = spx_primal_restart(env, lp);
    } else {
      DualState *ds = lp->dual_state;
      if (ds->phase == 2 && bh->objlim - dz < sense * si->objval) bh->objlim += dz;
      spx_start_dual_perturbation(&ds->perturbation, env, lp);
      if (ds->perturbation.perturbation_count > 1 && ds->perturbation.magnitude <= 1e-6) mo->window *= 2;
      st = opt_start_dual(env, lp);
    }
    if (st) return st;
    spx_progress_reference(mo, lp);
    return 0;
  }
  if (it <= mo->reference_iteration + mo->long_window) return 0;
  double l = static_cast<double>(it - mo->last_measured_iteration) * 10 * mo->rate;
  if (progressed(mo, lp, l)) {
    spx_progress_reference(mo, lp);
    return 0;
  }
  if (spx_progress_moved(mo, lp, wc)) return 0;
  if (!dual && lp->primal_state && lp->factor)
    lu_btran_dense_of_variant(lp->factor, si->pi, si->work_a, wc);
  if (!dual) {
    PrimalState *ps = lp->primal_state;
    if (p == 1) {
      double old = ps->feas_tol;
      spx_raise_feasibility_tolerance(lp, &ps->feas_tol, wc);
      if (!(ps->feas_tol > old)) {
        spx_loosen_tolerance(&ps->feas_tol);
        spx_loosen_tolerance(&ps->ratio_feas_tol);
      }
    } else {
      double old = ps->opt_tol;
      spx_raise_optimality_tolerance(lp, &ps->opt_tol, wc);
      if (!(ps->opt_tol > old)) spx_loosen_tolerance(&ps->opt_tol);
      spx_tighten_tolerance(&ps->ratio_feas_tol);
      spx_shift_primal_infeasibilities(&ps->shift, lp, wc);
    }
  } else {
    DualState *ds = lp->dual_state;
    if (p == 1) {
      double old = ds->opt_tol;
      spx_raise_optimality_tolerance(lp, &ds->opt_tol, wc);
      if (!(ds->opt_tol > old)) {
        spx_loosen_tolerance(&ds->opt_tol);
        spx_loosen_tolerance(&ds->phase1_dual_tol);
        util_reset_candidate_heap(&ds->heap);
      }
    } else {
      double old = ds->feas_tol;
      spx_raise_feasibility_tolerance(lp, &ds->feas_tol, wc);
      if (!(ds->feas_tol > old)) spx_loosen_tolerance(&ds->feas_tol);
      if (ds->phase1_dual_tol <= 1e-13)
        spx_loosen_tolerance(&ds->opt_tol);
      else
        spx_tighten_tolerance(&ds->phase1_dual_tol);
      spx_shift_dual_infeasibilities(&ds->perturbation, lp, wc);
    }
  }
  spx_progress_reference(mo, lp);
  return 0;
}

double spx_objective_limit(const Environment *env, const vrnlp *lp, bool dual) {
  const LpParams *p = env->lp_params;
  const int sense = lp->data->objsen;
  const double v = dual ? (sense == -1 ? -p->objllim : p->objulim) : (sense < 0 ? -p->objulim : p->objllim);
  if (v >= 1e75) return std::numeric_limits<double>::infinity();
  if (v <= -1e75) return -std::numeric_limits<double>::infinity();
  return v;
}

void spx_remove_perturbation(ProgressMonitor *, Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  if (lp->solinfo->method == 2) {
    spx_remove_dual_perturbation(&lp->dual_state->perturbation, env, lp);
    bh->objlim = spx_objective_limit(env, lp, true);
  } else {
    spx_remove_primal_perturbation(&lp->primal_state->shift, env, lp);
    bh->objlim = spx_objective_limit(env, lp, false);
  }
}

void spx_sync_tolerance_caps(int64_t *mark, Environment *env, vrnlp *lp) {
  *mark = -1;
  ProblemData *d = lp->data;
  const LpParams *p = env->lp_params;
  if (p->feasibility_tol_cap != d->primal_itol0) {
    d->primal_itol0 = p->feasibility_tol_cap;
    d->primal_itol = p->feasibility_tol_cap;
  }
  if (p->optimality_tol_cap != d->dual_itol0) {
    d->dual_itol0 = p->optimality_tol_cap;
    d->dual_itol = p->optimality_tol_cap;
  }
}

void spx_mark_iteration(int64_t *mark, int64_t value) {
  if (*mark == -1) *mark = value;
}

void spx_adjust_tolerance_caps(int64_t mark, Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  if (!bh || !si) return;
  ProblemData *d = lp->data;
  const LpParams *p = env->lp_params;
  if (bh->nrepairs > 0) {
    d->itol_default = 0;
    d->primal_itol = p->feasibility_tol_cap;
    d->dual_itol = p->optimality_tol_cap;
  }
  if (!(lp->primal_state || lp->dual_state || lp->qp_simplex_state) || !d->itol_default || mark <= 99 ||
      si->itcnt < 200)
    return;
  double *cap = (lp->primal_state || lp->qp_simplex_state) ? &d->primal_itol : &d->dual_itol;
  double c = static_cast<double>(si->itcnt + 1) / static_cast<double>(mark + 1);
  if (c >= 50)
    *cap /= 1000;
  else if (c >= 10)
    *cap /= 100;
  else if (c >= 2)
    *cap /= 10;
  if (*cap < 1e-9) *cap = 1e-9;
}
