// poptutil: the primal simplex state, its settings, restart and automatic
// pricing switch, and the basic-solution, phase and log utilities (see
// poptutil.h).
//
// Basic values: x_B = B^-1 r with r = b - sum_{j nonbasic} x_j A_j over the
// working bounds and right-hand sides, the superbasic columns at their listed
// values.  The phase: phase 2 while every basic variable lies within its
// working bounds up to the tolerance (an artificial column at 0, a slack at
// or above 0); the basic costs are then sense times c (0 for logical
// columns), less the dual superbasic values.  In phase 1 a basic variable
// below its lower bound gets the cost -1 and the basic bounds (-inf, l), one
// above its upper bound +1 and (u, +inf) (a basic artificial column +1 and
// (0, +inf)), a feasible one 0 and its own bounds; the phase objective is the sum of the bound violations (unscaled on
// request), in phase 2 c'x with the objective offset.  An entering column at
// its upper bound, or superbasic with a positive reduced cost, moves down
// ('D'), any other up ('I'); its range is the distance to its other bound
// (for a superbasic one the distance from its value).
//
// The automatic switch of pricing rule 0 weighs the work of the pricing in
// force against the alternative: from partial pricing it turns to steepest
// edge when the iterations per column outgrow the ratio of the nonbasic
// nonzeros to the factor's, or to devex when the factor is dense against the
// nonbasic nonzeros (by thresholds of the phase, the size and the
// perturbation); between devex and steepest edge it compares the sampled work
// of the pivot rows and the solves.
#include "simplex/primal/state.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/factor_repair.h"
#include "simplex/primal/pricing.h"
#include "simplex/shared/state_predicates.h"
#include "simplex/shared/progress.h"
#include "simplex/shared/row_copy.h"
#include "simplex/shared/ratio_record.h"
#include "simplex/shared/tolerances.h"

namespace {

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }
vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }

void reset_scalars(Environment *env, vrnlp *lp, PrimalState *ps) {
  ps->phase = ps->phase2_only = ps->pricing_rule = ps->rejected_count = 0;
  ps->dj_refresh = SPX_STALE;
  spx_init_shift_record(&ps->shift, env);
  ps->feas_tol = ps->feas_tol_cap = ps->ratio_feas_tol = ps->opt_tol = 0;
  ps->phase1_opt_tol = 1e-7;
  ps->phase1_tol_set = 0;
  spx_init_progress(&ps->progress, env, lp);
  ps->row_work.count = 0;
  ps->phase1_changes.count = 0;
  ps->rule_parameter = env->lp_params->ppriind;
  ps->row_samples = ps->ftran_samples = ps->btran_samples = 0;
  ps->row_work_sum = ps->row_length_sum = ps->ftran_work_sum = ps->btran_work_sum = ps->btran_extra_sum = 0;
}

void free_records(Environment *env, vrnlp *lp) {
  spx_free_partial_pricing(env, lp);
  spx_free_full_pricing(env, lp);
  spx_free_devex_pricing(env, lp);
  spx_free_steepest_edge(env, lp);
}

inline const double *work_lower(const vrnlp *lp) { return lp->primal_state ? lp->primal_state->lower : lp->data->lb; }
inline const double *work_upper(const vrnlp *lp) { return lp->primal_state ? lp->primal_state->upper : lp->data->ub; }

}  // namespace

int spx_alloc_primal_state(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, n_ext = d->ncols_ext, N = d->nlogical_end;
  WorkCounter *wc = env_counter(env);
  int off = env->lp_params->pricing_bias_level == 0;
  PrimalState *ps = lp->primal_state;
  if (ps && ps->bias.count == N) {
    spx_init_bias(&ps->bias, nullptr, N, m, d->ncols, off, wc);
    reset_scalars(env, lp, ps);
    free_records(env, lp);
    return 0;
  }
  if (ps) spx_free_primal_state(env, lp);
  int64_t bias_bytes = spx_bias_buffer_bytes(N);
  if (bias_bytes < 0) return 1001;
  int64_t head = (static_cast<int64_t>(sizeof(PrimalState)) + 15) & ~int64_t{15};
  char *b = static_cast<char *>(mem_calloc(env->allocator, 1, static_cast<size_t>(head + bias_bytes)));
  if (!b) return 1001;
  ps = reinterpret_cast<PrimalState *>(b);
  lp->primal_state = ps;
  spx_init_bias(&ps->bias, b + head, N, m, d->ncols, off, wc);
  ps->lower = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(n_ext > 0 ? n_ext : 1)));
  ps->upper = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(n_ext > 0 ? n_ext : 1)));
  ps->rhs = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(m > 0 ? m : 1)));
  int st = 0;
  if (!ps->lower || !ps->upper || !ps->rhs || util_alloc_packed_vector(env, &ps->row_work, m > 0 ? m : 1) ||
      util_alloc_packed_vector(env, &ps->phase1_changes, m > 0 ? m : 1))
    st = 1001;
  if (!st) ps->ratio_state = spx_ratio_state_create(env, m > 0 ? m : 1, &st);
  if (st) {
    spx_free_primal_state(env, lp);
    return 1001;
  }
  reset_scalars(env, lp, ps);
  return 0;
}

int spx_free_primal_state(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->primal_state) return 0;
  PrimalState *ps = lp->primal_state;
  // The columns this state rejected as entering candidates carry mark 33 in
  // the basis header, which outlives the state: the marks go with their
  // owner.  Left behind, no later run would clear them (only an owner's count
  // does), and the dual would take those columns as rejected for good: out of
  // its ratio tests, with the reduced cost 1e37 of a rejected column in its
  // dual objective.
  if (lp_env_is_valid(env)) spx_clear_primal_rejected_marks(lp, env_counter(env));
  free_records(env, lp);
  mem_free(env->allocator, reinterpret_cast<void **>(&ps->lower));
  mem_free(env->allocator, reinterpret_cast<void **>(&ps->upper));
  mem_free(env->allocator, reinterpret_cast<void **>(&ps->rhs));
  util_free_packed_vector(env, &ps->row_work);
  util_free_packed_vector(env, &ps->phase1_changes);
  spx_ratio_state_free(env, &ps->ratio_state);
  mem_free(env->allocator, reinterpret_cast<void **>(&lp->primal_state));
  return 0;
}

void spx_load_primal_settings(Environment *env, vrnlp *lp, int rule) {
  const LpParams *p = env->lp_params;
  BasisHeader *bh = lp->basis_header;
  PrimalState *ps = lp->primal_state;
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  bh->itlim = p->itlim;
  ps->opt_tol = p->epopt;
  ps->feas_tol = p->eprhs;
  ps->feas_tol_cap = ps->ratio_feas_tol = p->eprhs <= d->primal_itol ? p->eprhs : d->primal_itol;
  bh->tilim = p->tilim;
  bh->singtol = p->singtol;
  bh->singlim = p->singlim;
  int budget = m < 10 ? 0 : m < 100 ? 1 : m < 1000 ? 2 : m < 10000 ? 3 : 4;
  if (p->singlim != 0 && budget >= p->singlim) budget = p->singlim - 1;
  bh->fix_threshold = budget;
  bh->objlim = spx_objective_limit(env, lp, false);
  ps->pricing_rule = rule;
}

int spx_make_pricing_record(Environment *env, vrnlp *lp, int rule) {
  switch (rule) {
    case -1:
    case 0: return spx_init_partial_pricing(env, lp);
    case 1: return spx_init_devex_pricing(env, lp);
    case 2:
    case 3: return spx_init_steepest_edge(env, lp);
    case 4: return spx_init_full_pricing(env, lp);
    default: return 1257;
  }
}

int spx_setup_primal_state(Environment *env, vrnlp *lp, int rule) {
  if (rule < -1 || rule > 4) return 1257;
  int st = spx_alloc_primal_state(env, lp);
  if (st) return st;
  spx_load_primal_settings(env, lp, rule);
  PrimalState *ps = lp->primal_state;
  const ProblemData *d = lp->data;
  std::memcpy(ps->lower, d->lb, sizeof(double) * static_cast<size_t>(d->ncols_ext));
  std::memcpy(ps->upper, d->ub, sizeof(double) * static_cast<size_t>(d->ncols_ext));
  std::memcpy(ps->rhs, d->rhs, sizeof(double) * static_cast<size_t>(d->nrows));
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(d->nrows) + 4 * static_cast<uint64_t>(d->ncols_ext));
  st = spx_make_pricing_record(env, lp, rule);
  if (st) return st;
  st = spx_ratio_state_load_primal(env, ps->ratio_state, lp);
  return st;
}

bool spx_sample_pricing_costs(const vrnlp *lp) {
  const PrimalState *ps = lp->primal_state;
  if (!ps || ps->rule_parameter != 0) return false;
  int64_t it = lp->solinfo->itcnt;
  return (ps->steepest_pricing && it % 23 == 0) || (ps->devex_pricing && it % 101 == 0);
}
void spx_sample_row_cost(vrnlp *lp, double work, double length) {
  PrimalState *ps = lp->primal_state;
  ps->row_samples += 1;
  ps->row_work_sum += work;
  ps->row_length_sum += length;
}
void spx_sample_ftran_cost(vrnlp *lp, double work) {
  PrimalState *ps = lp->primal_state;
  ps->ftran_samples += 1;
  ps->ftran_work_sum += work;
}
void spx_sample_btran_cost(vrnlp *lp, double w1, double w2) {
  PrimalState *ps = lp->primal_state;
  ps->btran_samples += 1;
  ps->btran_work_sum += w1;
  ps->btran_extra_sum += w2;
}

namespace {

void clear_samples(PrimalState *ps) {
  ps->row_samples = ps->ftran_samples = ps->btran_samples = 0;
  ps->row_work_sum = ps->row_length_sum = ps->ftran_work_sum = ps->btran_work_sum = ps->btran_extra_sum = 0;
}

// Clears the marks of the partial record's candidates and frees the record.
void leave_partial(Environment *env, vrnlp *lp) {
  PrimalState *ps = lp->primal_state;
  PartialPricingData *pp = ps->partial_pricing;
  int32_t *mk = lp->basis_header->colmark;
  for (int t = 0; t < pp->list_count; ++t)
    if (mk[pp->list_columns[t]] == 1) mk[pp->list_columns[t]] = 0;
  // Detach the list before the record goes so the new record keeps its own.
  int32_t *keep = ps->rejection_list;
  int keep_cap = ps->rejection_capacity;
  spx_free_partial_pricing(env, lp);
  if (!ps->rejection_list && keep && keep != pp->rejection_area) {
    ps->rejection_list = keep;
    ps->rejection_capacity = keep_cap;
  }
}

// Builds a record with the other records hidden from its constructor, so that
// the old record survives until the new one exists.
template <class F> int build_hidden(Environment *env, vrnlp *lp, F make) {
  PrimalState *ps = lp->primal_state;
  PartialPricingData *pp = ps->partial_pricing;
  PrimalPricingData *dv = ps->devex_pricing;
  SteepestEdgeData *se = ps->steepest_pricing;
  int32_t *rl = ps->rejection_list;
  int rc = ps->rejection_capacity;
  ps->partial_pricing = nullptr;
  ps->devex_pricing = nullptr;
  ps->steepest_pricing = nullptr;
  int st = make();
  // Put the hidden records back beside the new one.
  if (!ps->partial_pricing) ps->partial_pricing = pp;
  if (!ps->devex_pricing) ps->devex_pricing = dv;
  if (!ps->steepest_pricing) ps->steepest_pricing = se;
  if (st) {
    ps->rejection_list = rl;
    ps->rejection_capacity = rc;
  }
  return st;
}

}  // namespace

bool spx_switch_primal_pricing(Environment *env, vrnlp *lp) {
  PrimalState *ps = lp->primal_state;
  if (!ps || ps->pricing_rule != 0) return false;
  if (!ps->partial_pricing && !ps->steepest_pricing && !ps->devex_pricing) return false;
  const ProblemData *d = lp->data;
  const BasisHeader *bh = lp->basis_header;
  WorkCounter *wc = env_counter(env);
  double B = lp->factor ? static_cast<double>(lu_basis_nnz_of_variant(lp->factor)) : 0;
  double F = (lp->factor ? static_cast<double>(lu_factor_nnz_of_variant(lp->factor)) : 0) + 1e-10;
  double Nn = static_cast<double>(bh->scan_nzsum) - B;
  double ratio = Nn / F;
  double cols = d->nlogical_end + 1e-10;
  double speed = static_cast<double>(lp->solinfo->itcnt) / cols;
  bool perturbed = lp_is_perturbed(lp) != 0;
  int perind0 = env->lp_params->perind == 0;
  double k = cols < 1000 ? 4 : cols < 10000 ? 8 : cols < 100000 ? 12 : 16;
  if (ps->steepest_pricing) k *= 4;
  int target = 0;  // 6 steepest edge, 7 devex
  if (ps->partial_pricing) {
    bool want_devex = (perturbed && perind0 && 5 * F > Nn) || (ps->phase == 2 && 11 * F > 4 * Nn) ||
                      (d->nrows >= 1000 && 2 * F > 3 * Nn) || 2.5 * speed > ratio;
    double f = perturbed && perind0 ? 2.5 : 1.5;
    if (speed * f > ratio)
      target = 6;
    else if (want_devex)
      target = 7;
  } else if (ps->row_samples > k && ps->ftran_samples > k && ps->btran_samples > k) {
    double v = 3 * ps->row_work_sum / ps->row_samples + 6 * ps->ftran_work_sum / ps->ftran_samples +
               6 * ps->btran_work_sum / ps->btran_samples;
    double w = (static_cast<double>(bh->scan_nzsum) / (d->ncols_ext + 1)) * ps->row_length_sum / ps->row_samples +
               6 * ps->btran_extra_sum / ps->btran_samples + v;
    double e = speed + 0.8;
    if (perturbed && perind0) e *= 1.4;
    auto decay = [&](int64_t &cnt, double &sum) {
      sum *= k / static_cast<double>(cnt);
      cnt = static_cast<int64_t>(k);
    };
    decay(ps->row_samples, ps->row_work_sum);
    ps->row_length_sum *= 1.0;
    decay(ps->ftran_samples, ps->ftran_work_sum);
    decay(ps->btran_samples, ps->btran_work_sum);
    if (ps->devex_pricing && w < v * e) target = 6;
    if (ps->steepest_pricing && w > 2.5 * v * e) target = 7;
  }
  if (target == 0) return false;
  bool from_partial = ps->partial_pricing != nullptr;
  if (target == 6 && !ps->steepest_pricing) {
    clear_samples(ps);
    ps->pricing_rule = 3;
    int st = build_hidden(env, lp, [&]() { return spx_init_steepest_edge(env, lp); });
    if (st == 0) {
      if (from_partial) {
        leave_partial(env, lp);
        if (ps->devex_pricing) spx_free_devex_pricing(env, lp);
        lend_reject:
        ps->dj_refresh = SPX_STALE;
        spx_refresh_primal_keys(lp, wc);
        spx_reset_primal_weights(lp, wc);
        spx_init_primal_norms(env, lp, nullptr, 0);
      } else {
        spx_free_devex_pricing(env, lp);
        goto lend_reject;
      }
      spx_progress_reference(&ps->progress, lp);
    } else {
      if (st == 1001) msg_printf(env, warnings(env), "Not enough memory for devex.\n");
      spx_free_steepest_edge(env, lp);
      if (from_partial) {
        spx_free_devex_pricing(env, lp);
        spx_free_row_copy(env, lp);
        ps->pricing_rule = -1;
      } else {
        ps->pricing_rule = 1;
      }
    }
  } else if (target == 7 && !ps->devex_pricing) {
    clear_samples(ps);
    int st = build_hidden(env, lp, [&]() { return spx_init_devex_pricing(env, lp); });
    if (st) {
      if (st == 1001) msg_printf(env, warnings(env), "Not enough memory for devex.\n");
      spx_free_devex_pricing(env, lp);
      if (from_partial) {
        spx_free_row_copy(env, lp);
        ps->pricing_rule = -1;
      } else {
        ps->pricing_rule = 3;
      }
    } else if (!from_partial) {
      spx_free_steepest_edge(env, lp);
    } else {
      leave_partial(env, lp);
      ps->dj_refresh = SPX_STALE;
      spx_refresh_primal_keys(lp, wc);
      spx_reset_primal_weights(lp, wc);
      spx_progress_reference(&ps->progress, lp);
    }
  }
  if (ps->partial_pricing) return false;
  if (!ps->rejection_list) {
    // The active record lends its list.
    int32_t *area = ps->devex_pricing     ? ps->devex_pricing->rejection_area
                    : ps->steepest_pricing ? ps->steepest_pricing->rejection_area
                    : ps->full_pricing     ? ps->full_pricing->rejection_area
                                           : nullptr;
    if (area) {
      ps->rejection_list = area;
      int m = d->nrows;
      ps->rejection_capacity = m < 100 ? 5 : m < 500 ? 10 : m < 1000 ? 15 : m < 5000 ? 20 : m < 10000 ? 25
                               : m < 100000 ? 30 : 35;
    }
  }
  if (env->lp_params->simdisplay != 0) {
    bool devex = ps->devex_pricing != nullptr;
    if (lp->solinfo->itcnt == 0)
      msg_printf(env, results(env), devex ? "Using devex.\n" : "Using steepest-edge.\n");
    else
      msg_printf(env, results(env), devex ? "Switched to devex.\n" : "Switched to steepest-edge.\n");
  }
  return true;
}

int spx_primal_restart(Environment *env, vrnlp *lp) {
  PrimalState *ps = lp->primal_state;
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  bool need = !lp_has_factor(lp) || (si->itcnt != 0 && lu_update_count_of_variant(lp->factor) > 0);
  if (need) {
    int st = spx_factor_basis(env, lp, &bh->markowitz, si->itcnt != 0, nullptr, bh->singtol);
    if (st && st != ISTAT_BASIS_REPAIRED) return st;
    if (lp->row_copy && !lp->row_copy->valid) spx_build_row_copy(env, lp);
  }
  spx_compute_basic_rhs(lp, bh->xb, wc);
  lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, wc);
  spx_set_primal_phase(lp, 1, wc, ps->feas_tol);
  spx_switch_primal_pricing(env, lp);
  return 0;
}

// ---------------------------------------------------------------- basic solution, phase and logs

void spx_compute_basic_rhs(vrnlp *lp, double *out, WorkCounter *counter) {
  clk_charge(counter, spx_fill_basic_rhs(lp, out));
}

uint64_t spx_fill_basic_rhs(vrnlp *lp, double *out) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const PrimalState *ps = lp->primal_state;
  const int m = d->nrows, n = d->ncols_ext;
  const double *rhs = ps ? ps->rhs : d->rhs;
  const double *lo = work_lower(lp), *up = work_upper(lp);
  for (int i = 0; i < m; ++i) out[i] = rhs[i];
  int64_t work = 2 * static_cast<int64_t>(m) + 2 * static_cast<int64_t>(n);
  if (si && si->cstat) {
    for (int j = 0; j < n; ++j) {
      int s = si->cstat[j];
      double x = s == 0 ? lo[j] : s == 2 ? up[j] : 0.0;
      if (x == 0 || (s != 0 && s != 2)) continue;
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) out[d->matind[q]] -= x * d->matval[q];
      work += 3 * static_cast<int64_t>(d->matcnt[j]);
    }
    const SuperbasicList &sb = si->primal_superbasics;
    for (int e = 0; e < sb.count; ++e) {
      int j = sb.columns[e];
      double x = sb.values[e];
      if (j < n) {
        for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) out[d->matind[q]] -= x * d->matval[q];
        work += 3 * static_cast<int64_t>(d->matcnt[j]);
      } else if (j < d->ncols_total) {
        out[d->slackrow[j - n]] -= x * d->slackcoef[j - n];
      }
      work += 2;
    }
  }
  return static_cast<uint64_t>(work);
}

namespace {

// The first test of the phase choice: whether position i is infeasible by
// more than tol.
inline bool position_infeasible(const vrnlp *lp, int i, double tol, const double *lo, const double *up) {
  const ProblemData *d = lp->data;
  int j = lp->solinfo->head[i];
  double x = lp->solinfo->xbasic[i];
  if (j >= d->nlogical_end) return std::fabs(x) > tol;
  if (j < d->ncols_ext) return (lo[j] > -kInf && lo[j] - x > tol) || (up[j] < kInf && x - up[j] > tol);
  return x < -tol;
}

}  // namespace

double spx_largest_basic_violation(vrnlp *lp, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const int m = d->nrows;
  const double *lo = work_lower(lp), *up = work_upper(lp);
  double worst = 0;
  for (int i = 0; i < m; ++i) {
    const int j = si->head[i];
    const double x = si->xbasic[i];
    double v = 0;
    if (j >= d->nlogical_end)
      v = std::fabs(x);
    else if (j >= d->ncols_ext)
      v = -x;
    else if (lo[j] > -kInf && lo[j] - x > 0)
      v = lo[j] - x;
    else if (up[j] < kInf)
      v = x - up[j];
    worst = std::max(worst, v);
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(m));
  return worst;
}

bool spx_basis_within_bounds(vrnlp *lp, WorkCounter *counter, double tol) {
  const int m = lp->data->nrows;
  const double *lo = work_lower(lp), *up = work_upper(lp);
  for (int i = 0; i < m; ++i)
    if (position_infeasible(lp, i, tol, lo, up)) return false;
  clk_charge(counter, 2 * static_cast<uint64_t>(m));
  return true;
}

void spx_set_phase2_costs(vrnlp *lp, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const double *lo = work_lower(lp), *up = work_upper(lp);
  const int m = d->nrows;
  for (int i = 0; i < m; ++i) {
    int j = si->head[i];
    if (j < d->ncols_ext) {
      si->work_a[i] = d->obj[j] * d->objsen;
      si->work_b[i] = lo[j];
      si->work_c[i] = up[j];
    } else if (j < d->nlogical_end) {
      si->work_a[i] = 0;
      si->work_b[i] = 0;
      si->work_c[i] = kInf;
    } else {
      si->work_a[i] = si->work_b[i] = si->work_c[i] = 0;
    }
  }
  const SuperbasicList &ds = si->dual_superbasics;
  for (int e = 0; e < ds.count; ++e) si->work_a[ds.columns[e]] -= ds.values[e];
  clk_charge(counter, 2 * static_cast<uint64_t>(m));
}

void spx_set_phase1_row(vrnlp *lp, int i) {
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const PrimalState *ps = lp->primal_state;
  const double *lo = work_lower(lp), *up = work_upper(lp);
  double t = ps ? ps->ratio_feas_tol : 1e-6;
  int j = si->head[i];
  double x = si->xbasic[i];
  double c = 0, bl = -kInf, bu = kInf;
  if (j < d->ncols_ext) {
    if (lo[j] > -kInf && x < lo[j] - t) {
      c = -1;
      bu = lo[j];
    } else if (up[j] < kInf && x > up[j] + t) {
      c = 1;
      bl = up[j];
    } else {
      bl = lo[j];
      bu = up[j];
    }
  } else if (x < -t) {
    c = -1;
    bu = 0;
  } else if (j < d->nlogical_end) {
    bl = 0;
  } else {
    c = 1;
    bl = 0;
  }
  si->work_a[i] = c;
  si->work_b[i] = bl;
  si->work_c[i] = bu;
}

double spx_compute_phase_objective(vrnlp *lp, int working_units, int phase, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  const int m = d->nrows, n = d->ncols_ext;
  const double *lo = work_lower(lp), *up = work_upper(lp);
  double z = 0;
  if (phase == 1) {
    bool unscale = !working_units && lp_is_scaled(lp);
    const double *cs = d->colscale_applied, *rs = d->rowscale_applied;
    for (int i = 0; i < m; ++i) {
      int j = si->head[i];
      double x = si->xbasic[i], v = 0;
      if (j < n) {
        if (lo[j] > -kInf && x < lo[j])
          v = lo[j] - x;
        else if (up[j] < kInf && x > up[j])
          v = x - up[j];
        if (unscale) v /= cs[j];
      } else {
        int row = d->slackrow[j - n];
        v = j < d->nlogical_end ? (x < 0 ? -x : 0) : std::fabs(x);
        if (unscale) v *= rs[row];
      }
      z += v;
    }
    clk_charge(counter, (unscale ? 4 : 2) * static_cast<uint64_t>(m));
    return z;
  }
  for (int i = 0; i < m; ++i) {
    int j = si->head[i];
    if (j < n) z += d->obj[j] * si->xbasic[i];
  }
  for (int j = 0; j < n; ++j) {
    int s = si->cstat[j];
    if (s == 0 && lo[j] != 0 && lo[j] > -kInf) z += d->obj[j] * lo[j];
    if (s == 2 && up[j] != 0 && up[j] < kInf) z += d->obj[j] * up[j];
  }
  z += spx_superbasic_dot(&si->primal_superbasics, d->obj, n, counter);
  z += spx_superbasic_bound_dot(&si->dual_superbasics, si->head, n, lo, up, counter);
  z += bh ? bh->saved_objoffset : d->objoffset;
  clk_charge(counter, 2 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(n));
  return z;
}

double spx_set_primal_phase(vrnlp *lp, int keep_tol, WorkCounter *counter, double tol) {
  PrimalState *ps = lp->primal_state;
  SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  const double *lo = work_lower(lp), *up = work_upper(lp);
  int scanned = 0;
  bool feasible = true;
  for (int i = 0; i < m; ++i) {
    ++scanned;
    if (position_infeasible(lp, i, tol, lo, up)) {
      feasible = false;
      break;
    }
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(scanned));
  PartialPricingData *pp = ps ? ps->partial_pricing : nullptr;
  if (feasible) {
    spx_set_phase2_costs(lp, counter);
    if (pp)
      for (int j = 0; j < d->nlogical_end; ++j) pp->costs[j] = j < d->ncols_ext ? d->obj[j] * d->objsen : 0.0;
    if (ps) ps->phase = 2;
  } else {
    if (pp)
      for (int j = 0; j < d->nlogical_end; ++j) pp->costs[j] = 0.0;
    if (ps && ps->phase == 2 && !keep_tol) {
      spx_tighten_tolerance(&ps->feas_tol_cap);
      ps->ratio_feas_tol = ps->feas_tol_cap;
    }
    for (int i = 0; i < m; ++i) spx_set_phase1_row(lp, i);
    clk_charge(counter, static_cast<uint64_t>(m));
    if (ps) ps->phase = 1;
  }
  if (ps) {
    ps->dj_refresh = SPX_STALE;
    spx_refresh_primal_keys(lp, counter);
    if (pp) pp->target_count = pp->kept_count;
  }
  si->objval = spx_compute_phase_objective(lp, 1, ps ? ps->phase : (feasible ? 2 : 1), counter);
  return si->objval;
}

int spx_refactor_primal(Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  int st = spx_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
  if (st && st != ISTAT_BASIS_REPAIRED) return st;
  bool repaired = st == ISTAT_BASIS_REPAIRED;
  if (repaired && env->lp_params->extended_factor == 0 && !lp->factor->extended) {
    int s2 = lu_alloc_factor_extended(env, lp);
    if (!s2 && lp->factor->extended) s2 = spx_alloc_row_copy_accumulator(env, lp);
    if (s2) return s2;
    if (lp->factor->extended) {
      s2 = spx_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
      if (s2 && s2 != ISTAT_BASIS_REPAIRED) return s2;
    }
  }
  if (repaired && lp->row_copy && !lp->row_copy->valid) spx_build_row_copy(env, lp);
  spx_compute_basic_rhs(lp, bh->xb, wc);
  lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, wc);
  if (repaired && lp->primal_state) {
    PrimalState *ps = lp->primal_state;
    spx_set_primal_phase(lp, 1, wc, ps->feas_tol);
    spx_progress_reference(&ps->progress, lp);
  }
  return 0;
}

int spx_infeasibility_proof_holds(Environment *env, vrnlp *lp, const double *costs, double zero_tol, bool *holds) {
  *holds = true;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  const int m = d->nrows, L = d->ncols_ext, T = d->ncols_total;
  if (m <= 0 || !si || !lp_has_factor(lp)) return 0;
  double *y = mem_alloc_n<double>(env, m);
  if (!y) return VRNERR_NO_MEMORY;
  lu_btran_dense_of_variant(lp->factor, y, costs, wc);
  const double *rs = lp_is_scaled(lp) ? d->rowscale_applied : nullptr;
  // g and the sizes it is measured against: the rounding of its terms and
  // what rows met within EPRHS in the user's units allow (y in those units
  // is the working y over the row factors).
  double g = 0, rounding = 0, reach = 0;
  for (int r = 0; r < m; ++r) {
    g += y[r] * d->rhs[r];
    rounding += std::fabs(y[r] * d->rhs[r]);
    reach += std::fabs(rs ? y[r] / rs[r] : y[r]);
  }
  bool open_side = false;
  uint64_t work = 3 * static_cast<uint64_t>(m);
  for (int j = 0; j < T && !open_side; ++j) {
    double z = 0, size = 0, lo = 0, up = 0;
    if (j < L) {
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
        const double t = y[d->matind[e]] * d->matval[e];
        z += t;
        size += std::fabs(t);
      }
      work += 3 * static_cast<uint64_t>(d->matcnt[j]);
      lo = d->lb[j];
      up = d->ub[j];
    } else {
      z = y[d->slackrow[j - L]] * d->slackcoef[j - L];
      size = std::fabs(z);
      up = j < d->nlogical_end ? kInf : 0.0;
    }
    if (std::fabs(z) <= 1e-12 * size) continue;
    const double bound = z > 0 ? up : lo;
    if (std::fabs(bound) >= kInf) {
      // A column that prices out to zero within the pricing tolerance, or no
      // proof.
      open_side = std::fabs(z) > std::max(zero_tol, 1e-9 * size);
      continue;
    }
    g -= z * bound;
    rounding += std::fabs(z * bound);
  }
  clk_charge(wc, work + static_cast<uint64_t>(T));
  mem_free_env(env, &y);
  *holds = !open_side && g > env->lp_params->eprhs * reach + 1e-9 * rounding;
  return 0;
}

int spx_release_near_feasible_basics(Environment *env, vrnlp *lp, int *released) {
  *released = 0;
  ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  PrimalState *ps = lp->primal_state;
  WorkCounter *wc = env_counter(env);
  const int m = d->nrows, R = d->ncols, L = d->ncols_ext, A = d->nlogical_end;
  // Past the fix threshold a repair fixes the columns it removes: not here.
  if (!ps || !bh || m <= 0 || !lp_has_factor(lp) || bh->nrepairs > bh->fix_threshold) return 0;
  const double tol = ps->feas_tol, eprhs = env->lp_params->eprhs;
  const double *lo = ps->lower, *up = ps->upper;
  const bool scaled = lp_is_scaled(lp) != 0;
  const double *rs = scaled ? d->rowscale_applied : nullptr, *cs = scaled ? d->colscale_applied : nullptr;
  // The bound violation of a basic column at value x (signed: the move back
  // into its bounds), and that of a row's slack or artificial column.
  auto move_of = [&](int j, double x) {
    if (lo[j] > -kInf && lo[j] - x > 0) return lo[j] - x;
    if (up[j] < kInf && x - up[j] > 0) return up[j] - x;
    return 0.0;
  };
  auto logical_move = [&](int j, double x) { return j >= A ? -x : (x < 0 ? -x : 0.0); };
  // The same in the user's units: a column value is the scaled one divided by
  // its factor, a row quantity the scaled one times its row's.
  auto in_user = [&](int j, double v) {
    if (!scaled) return v;
    return j < L ? (cs ? v / cs[j] : v) : (rs ? v * rs[d->slackrow[j - L]] : v);
  };
  int64_t work = 2 * static_cast<int64_t>(m);
  int count = 0;
  for (int r = 0; r < m; ++r) {
    const int j = si->head[r];
    const double x = si->xbasic[r];
    if (j < L) {
      if (std::fabs(move_of(j, x)) > tol) ++count;
    } else if (std::fabs(logical_move(j, x)) > tol) {
      count = 0;  // a logical column's violation is its row's own
      break;
    }
  }
  if (count == 0) {
    clk_charge(wc, static_cast<uint64_t>(work));
    return 0;
  }
  // Row marks: 1 kept (its own column basic), 2 free, 0 taken by the row's
  // slack or a new artificial column; position marks: 1 kept, 0 released.
  int *row_marks = mem_alloc_n<int>(env, m), *col_marks = mem_alloc_n<int>(env, m);
  int *slack_of = mem_alloc_n<int>(env, m);
  int st = 0;
  bool ok = true, in_work = true;
  if (!row_marks || !col_marks || !slack_of) {
    st = VRNERR_NO_MEMORY;
    goto done;
  }
  for (int i = 0; i < m; ++i) {
    row_marks[i] = 2;
    col_marks[i] = 1;
    slack_of[i] = -1;
  }
  for (int l = L; l < A; ++l) slack_of[d->slackrow[l - L]] = l;
  for (int r = 0; r < m; ++r) {
    const int j = si->head[r];
    if (j >= R && j < L) row_marks[d->matind[d->matbeg[j]]] = 1;
    else if (j >= L) row_marks[d->slackrow[j - L]] = 1;
    if (j < L && std::fabs(move_of(j, si->xbasic[r])) > tol) col_marks[r] = 0;
  }
  work += 3 * static_cast<int64_t>(m) + (A - L);
  // Each released position goes to the free row of its basis-inverse row with
  // the largest entry; the exchange of that row's column for it is followed
  // along the column's image alpha: the entering column takes t with
  // x_B - t alpha, x_r reaching its bound.  The entering column and every
  // other basic column must end within the tolerance of their bounds, in the
  // user's units and, for an exchange here, in the working ones.
  for (int r = 0; r < m && ok; ++r) {
    if (col_marks[r]) continue;
    PackedVector *rho = &ps->row_work;
    lu_btran_unit_of_variant(lp->factor, rho, r, wc);
    double big = 0, best = 0;
    int pick = -1;
    for (int e = 0; e < rho->count; ++e) {
      const double v = std::fabs(rho->values[e]);
      big = std::max(big, v);
      if (row_marks[rho->indices[e]] == 2 && v > best) {
        best = v;
        pick = rho->indices[e];
      }
    }
    work += 2 * static_cast<int64_t>(rho->count);
    ok = pick >= 0 && best >= 1e-7 * big;
    if (!ok) break;
    row_marks[pick] = 0;
    const int q = slack_of[pick] >= 0 ? slack_of[pick] : A;  // A stands for the artificial column
    int index = pick;
    double coef = q < A ? d->slackcoef[q - L] : 1.0;
    PackedVector a{1, &index, &coef};
    WorkVector *alpha = &bh->work;
    lu_ftran_of_variant(lp->factor, alpha, &a, wc);
    if (alpha->listed < 0) util_relist_work_vector(alpha, wc);
    const double ar = alpha->values[r];
    ok = std::fabs(ar) > 1e-12;
    if (!ok) break;
    const double t = -move_of(si->head[r], si->xbasic[r]) / ar;
    double v = logical_move(q, t);
    ok = std::fabs(rs ? v * rs[pick] : v) <= eprhs;
    in_work = in_work && std::fabs(v) <= tol;
    for (int e = 0; e < alpha->listed && ok; ++e) {
      const int k = alpha->positions[e];
      if (k == r || !col_marks[k]) continue;
      const int j = si->head[k];
      const double x = si->xbasic[k] - t * alpha->values[k];
      v = j < L ? move_of(j, x) : logical_move(j, x);
      ok = std::fabs(in_user(j, v)) <= eprhs;
      in_work = in_work && std::fabs(v) <= tol;
    }
    work += 4 * static_cast<int64_t>(alpha->listed);
  }
  if (!ok) goto done;
  if (!in_work) {
    // Met in the user's units only: the scaled problem cannot show it.
    *released = -1;
    goto done;
  }
  for (int i = 0; i < m; ++i)
    if (row_marks[i] == 2) row_marks[i] = 1;
  // The exchange is the repair of a basis whose released positions and taken
  // rows found no pivot: each released column leaves at the bound it
  // violated, each taken row gets its slack or a new artificial column.
  st = spx_repair_singular_basis(env, lp, row_marks, col_marks, 1);
  if (st) goto done;
  spx_refresh_primal_keys(lp, wc);
  ps->dj_refresh = SPX_STALE;
  *released = count;
  st = spx_refactor_primal(env, lp);
done:
  clk_charge(wc, static_cast<uint64_t>(work));
  mem_free_ptr(env->allocator, &row_marks);
  mem_free_ptr(env->allocator, &col_marks);
  mem_free_ptr(env->allocator, &slack_of);
  return st;
}

void spx_primal_reduced_costs(vrnlp *lp, double *dj, int listed_only, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  PrimalState *ps = lp->primal_state;
  BasisHeader *bh = lp->basis_header;
  const int m = d->nrows, n = d->ncols_ext, N = d->nlogical_end;
  const double *y = si->pi;
  int phase = ps ? ps->phase : 2;
  bool partial = ps && ps->partial_pricing;
  int64_t work = 3 * static_cast<int64_t>(m);
  if (partial || (lp->solnstat != 1 && !listed_only)) {
    for (int i = 0; i < m; ++i) {
      int j = si->head[i];
      dj[j] = phase == 1 ? -si->work_a[i] : 0.0;
    }
    for (int j = 0; j < n; ++j) {
      int s = si->cstat[j];
      if (s == 1) continue;
      double v = (phase == 2 ? d->obj[j] * d->objsen : 0.0);
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) v -= d->matval[q] * y[d->matind[q]];
      work += 3 * static_cast<int64_t>(d->matcnt[j]) + 3;
      if (s == 2) v = -v;
      if (bh->colmark[j] == 2 && (s == 0 || s == 2) && v < 0) {
        si->cstat[j] = 2 - s;
        v = -v;
      }
      dj[j] = v;
    }
    if (partial || si->itcnt == 0 || (ps && ps->dj_refresh == SPX_STALE)) {
      for (int j = n; j < N; ++j) {
        int s = si->cstat[j];
        if (s == 1) continue;
        double v = -y[d->slackrow[j - n]] * d->slackcoef[j - n];
        if (s == 2) v = -v;
        dj[j] = v;
      }
      work += 3 * static_cast<int64_t>(N - n);
    }
  } else {
    work += spx_fixed_reduced_costs(lp, dj, listed_only, false, bh->scan_count_b);
  }
  clk_charge(counter, static_cast<uint64_t>(work));
}

int64_t spx_fixed_reduced_costs(vrnlp *lp, double *dj, int zero_only, bool price_superbasic, int count) {
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  const double *y = si->pi;
  for (int i = 0; i < d->nrows; ++i) dj[si->head[i]] = 0;
  int64_t work = 0;
  for (int k = 0; k < count; ++k) {
    int j = bh->saved_cols[k];
    int s = si->cstat[j];
    if (zero_only) {
      dj[j] = 0;
      continue;
    }
    const bool priced = price_superbasic ? s != 1 && j < d->ncols_ext : s == 0 || s == 2;
    if (!priced) continue;
    double v = d->obj[j] * d->objsen;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) v -= d->matval[q] * y[d->matind[q]];
    work += 3 * static_cast<int64_t>(d->matcnt[j]) + 3;
    if (v < 0) {
      si->cstat[j] = 2;
      dj[j] = -v;
    } else {
      si->cstat[j] = 0;
      dj[j] = v;
    }
  }
  return work;
}

double spx_entering_direction(vrnlp *lp, int j, int *direction, double *value) {
  const SolutionInfo *si = lp->solinfo;
  double v = si->dj[j];
  int s = si->cstat[j];
  int dir = 'I';
  if (s == 2) {
    dir = 'D';
  } else if (s == 3 && v > 0) {
    dir = 'D';
    v = -v;
  }
  *direction = dir;
  *value = v;
  return v;
}

void spx_entering_range(vrnlp *lp, int j, int direction, double *range) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  double lo, up;
  if (j < d->ncols_ext) {
    lo = work_lower(lp)[j];
    up = work_upper(lp)[j];
  } else {
    lo = 0;
    up = kInf;
  }
  if (si->cstat[j] == 3) {
    int at = spx_superbasic_find(&si->primal_superbasics, j);
    double x = at >= 0 ? si->primal_superbasics.values[at] : 0.0;
    if (direction == 'I')
      *range = up >= kInf ? 1e75 : up - x;
    else if (direction == 'D')
      *range = lo <= -kInf ? 1e75 : x - lo;
    else
      *range = 1e75;
    return;
  }
  *range = (lo > -kInf && up < kInf) ? up - lo : 1e75;
}

namespace {

// Runs a print with the default counter in place, so that printing adds no work.
template <class F> void untimed(Environment *env, F f) {
  clk_push_counter(env->counters, clk_get_default_counter());
  f();
  clk_pop_counter(env->counters);
}

// Name of column j for the detailed log in a field of 23 characters.
void column_field(vrnlp *lp, int j, char *out, bool with_artif) {
  const ProblemData *d = lp->data;
  char buf[64];
  if (j < d->ncols) {
    const char *nm = util_col_name_or_default(d->colname, d->ncols, j, buf);
    std::snprintf(out, 24, "%23.23s", nm);
    return;
  }
  int row;
  const char *kind;
  if (j < d->ncols_ext) {
    row = d->matind[d->matbeg[j]];
    kind = " range";
  } else {
    row = d->slackrow[j - d->ncols_ext];
    kind = j < d->nlogical_end ? " slack" : (with_artif ? " artif" : " slack");
  }
  const char *nm = util_row_name_or_default(d->rowname, d->nrows, row, buf);
  std::snprintf(out, 24, "%17.17s%s", nm, kind);
}

}  // namespace

void spx_log_iteration_line(Environment *env, long long it, const char *label, double value) {
  untimed(env, [&]() {
    if (it <= 1) msg_printf(env, results(env), "\nIteration log . . .\n");
    msg_printf(env, results(env), "Iteration: %5lld   %s = %20.6f\n", it, label, value);
    msg_flush_channel(results(env));
  });
}

void spx_log_iteration_detail(Environment *env, vrnlp *lp, const IterationDetail &detail) {
  untimed(env, [&]() {
    const SolutionInfo *si = lp->solinfo;
    const BasisHeader *bh = lp->basis_header;
    const long long it = static_cast<long long>(si->itcnt);
    if (it <= 1)
      msg_printf(env, results(env), "%s", detail.header);
    char line[128];
    if (!detail.phase1)
      std::snprintf(line, 10, "%6lld   ", it);
    else
      std::snprintf(line, 10, lp_is_scaled(lp) ? "%6lld sI" : "%6lld  I", it);
    char num[64];
    const double x = detail.objective;
    std::snprintf(num, sizeof(num), std::fabs(x) >= 1e11 ? "%20.6e" : "%20.6f", x);
    std::snprintf(line + 9, 21, "%20.20s", num);
    const int q = bh->entering;
    const bool pivot = q >= 0 && si->cstat[q] == 1 && bh->leaving >= 0;
    char f1[24] = "", f2[24] = "";
    if (q >= 0) column_field(lp, q, f1, !pivot && detail.artificial_tag_on_moves);
    std::snprintf(line + 29, 24, "%23s", f1);
    if (pivot) {
      column_field(lp, bh->leaving, f2, true);
      std::snprintf(line + 52, 25, "%23s\n", f2);
    } else if (q >= 0 && si->cstat[q] == 2) {
      std::snprintf(line + 52, 25, "    goes to upper bound\n");
    } else if (q >= 0 && si->cstat[q] == 0) {
      std::snprintf(line + 52, 25, "    goes to lower bound\n");
    } else if (q >= 0 && si->cstat[q] == 1 && detail.superbasic_move) {
      std::snprintf(line + 52, 25, "      leaves superbasis\n");
    } else if (q >= 0 && !detail.superbasic_move) {
      std::snprintf(line + 52, 25, "    goes to lower bound\n");
    } else {
      std::snprintf(line + 52, 2, "\n");
    }
    msg_printf(env, results(env), "%s", line);
  });
}

void spx_log_primal_line(Environment *env, vrnlp *lp) {
  const SolutionInfo *si = lp->solinfo;
  const PrimalState *ps = lp->primal_state;
  double x = si->objval;
  if (ps->phase == 2) {
    spx_log_iteration_line(env, static_cast<long long>(si->itcnt), " Objective    ", x);
    return;
  }
  if (x < 0) x = spx_compute_phase_objective(lp, 1, 1, clk_get_default_counter());
  spx_log_iteration_line(env, static_cast<long long>(si->itcnt), lp_is_scaled(lp) ? " Scaled infeas" : " Infeasibility",
                         x);
}

void spx_log_primal_detail(Environment *env, vrnlp *lp) {
  const PrimalState *ps = lp->primal_state;
  IterationDetail detail;
  detail.header = "\nIteration           Objective            In Variable           Out Variable\n";
  detail.phase1 = ps->phase == 1;
  detail.objective = lp->solinfo->objval;
  if (detail.phase1 && detail.objective < 0)
    detail.objective = spx_compute_phase_objective(lp, 1, 1, clk_get_default_counter());
  detail.artificial_tag_on_moves = false;
  detail.superbasic_move = false;
  spx_log_iteration_detail(env, lp, detail);
}

// The problem's invalidation table and destroy path free the primal simplex
// state through the problem's release table (problem/model/services.h).
namespace {
[[maybe_unused]] const bool kPrimalStateReleaseInstalled = [] {
  lp_release_services.free_primal_state = spx_free_primal_state;
  return true;
}();
}  // namespace
