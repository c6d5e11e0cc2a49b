// augmented_start: the starting point of the augmented barrier and the
// measures of an iterate.
//
// The start solves one simple augmented system,
//   [ −I  Aᵀ ; A  D0 ]·(u, v) = (0, b),  D0 = 1 for the inequality rows, 0 for 'E',
// so that x = Aᵀv with the row slacks W·v meets Ax + W·x_s = b, and then
// pushes the columns into their bounds by t = √o (o the scale of the bound
// distances and their costs) with duals o / distance.  The measures are the
// residuals, both objectives, the complementarity, the gap and the norms that
// scale the convergence tests, with the feasibility flags they set.
#include <cmath>

#include "barrier/augmented.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

// Any other sense, 'E' among them, has no slack pair: its rows get zero slack and zero slack dual
// at the start and are skipped in the pair count and sum.
bool inequality(char sense) { return sense == 'L' || sense == 'G'; }

// One half x'Qx over the structural columns, and its work.
double half_quadratic(const AugmentedProblem &p, const double *x, uint64_t *units) {
  if (!p.quadratic) return 0.0;
  double h = 0.0;
  if (p.q_separable) {
    for (int32_t j = 0; j < p.num_struct; ++j) h += p.q_diag[j] * 0.5 * x[j] * x[j];
    *units += 3 * u64(p.num_struct);
  } else {
    // Each stored entry is added once with weight one half, so an off-diagonal q must be stored in
    // both its columns to give its full q·x_i·x_j.
    int64_t qn = 0;
    for (int32_t j = 0; j < p.num_struct; ++j) {
      const double hx = 0.5 * x[j];
      for (int64_t e = p.q_beg[j]; e < p.q_beg[j] + p.q_cnt[j]; ++e) h += p.q_val[e] * hx * x[p.q_ind[e]];
      qn += p.q_cnt[j];
    }
    *units += 3 * u64(qn) + u64(p.num_struct);
  }
  return h;
}

}  // namespace

// A boxed column gives 2 pairs, a one-sided column or inequality row 1, a free or fixed column 0.
// The tests must match those of bar_augmented_complementarity, since the centering step divides
// that sum by this count to get the mean product.
int64_t bar_augmented_count_pairs(const vrnlp *lp, WorkCounter *counter) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  int64_t pairs = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    if (bar_augmented_fixed(p.lb[j], p.ub[j])) continue;
    if (bar_augmented_finite_lower(p.lb[j])) ++pairs;
    if (bar_augmented_finite_upper(p.ub[j])) ++pairs;
  }
  for (int32_t i = 0; i < p.m; ++i)
    if (inequality(p.sense[i])) ++pairs;
  clk_charge(counter, 2 * u64(p.n) + u64(p.m));
  return pairs;
}

// Overwrites st->diag and factors f for the start system, so the Newton diagonal has to be formed
// and factored before a direction is solved. On a nonzero status the iterate has not been written
// yet.
int bar_augmented_start_point(Environment *env, vrnlp *lp, AugmentedIterate *it, AugmentedState *st,
                              AugmentedFactor *f) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  WorkCounter *counter = env_counter(env);
  const int32_t n = p.n, m = p.m;
  const int64_t dim = int64_t{n} + m;
  for (int32_t j = 0; j < n; ++j) st->diag[j] = -1.0;
  for (int32_t i = 0; i < m; ++i) st->diag[n + i] = inequality(p.sense[i]) ? 1.0 : 0.0;
  clk_charge(counter, u64(n) + 2 * u64(m));
  double *v = mem_alloc_n<double>(env, dim);
  if (!v) return VRNERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j) v[j] = 0.0;
  for (int32_t i = 0; i < m; ++i) v[n + i] = p.rhs[i];
  clk_charge(counter, u64(n) + 2 * u64(m));
  int status = chol_factor_augmented(env, lp, &st->view, f, 0, AUG_KIND_SYSTEM);
  if (status == 0) status = bar_augmented_solve(env, f, v);
  if (status) {
    mem_free(env->allocator, &v);
    return status;
  }
  // The first block row gives u = Aᵀv, so only the row part of v is needed. The same call writes
  // the slacks W·v behind the columns.
  bar_augmented_mult_atx(lp, v + n, it->x, counter);
  mem_free(env->allocator, &v);
  double o = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double l = p.lb[j], u = p.ub[j], c = p.obj[j], x = it->x[j];
    // Distances are taken before any push. With l = 0, x = 4, c = -3 the distance is 4 and its
    // cost 12, so o is at least 12 and t at least about 3.46.
    if (bar_augmented_finite_lower(l)) o = std::fmax(o, std::fmax(std::fabs(x - l), std::fabs(c * (x - l))));
    if (bar_augmented_finite_upper(u)) o = std::fmax(o, std::fmax(std::fabs(u - x), std::fabs(c * (u - x))));
  }
  // With no finite bound, or each distance zero, t would be 0 and a column on its bound would
  // divide zero by zero below.
  if (o == 0.0) o = 1.0;
  const double t = std::sqrt(o);
  clk_charge(counter, 3 * u64(n));
  for (int32_t i = 0; i < m; ++i) it->y[i] = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double l = p.lb[j], u = p.ub[j];
    const bool lo = bar_augmented_finite_lower(l), up = bar_augmented_finite_upper(u);
    double &x = it->x[j];
    it->z[j] = it->s[j] = it->w[j] = 0.0;
    // A fixed column forms no pair, so its duals and upper slack stay at 0.
    if (lo && up && l == u) {
      x = l;
    } else if (lo && up) {
      // The midpoint caps the push in a narrow box. With l = 0, u = 2, o = 4 and x = -1, l + t
      // would land on the upper bound and make s zero; instead x = 1 and z = w = 4.
      const double mid = 0.5 * (l + u);
      if (x < l + t)
        x = std::fmin(l + t, mid);
      else if (x > u - t)
        x = std::fmax(u - t, mid);
      it->z[j] = o / (x - l);
      it->s[j] = u - x;
      it->w[j] = o / it->s[j];
    } else if (lo) {
      x = std::fmax(l + t, x);
      it->z[j] = o / (x - l);
    } else if (up) {
      x = std::fmin(u - t, x);
      // Setting s from the pushed x makes the bound equation x + s = u hold at the start.
      it->s[j] = u - x;
      it->w[j] = o / it->s[j];
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t k = n + i;
    if (!inequality(p.sense[i])) {
      it->x[k] = it->z[k] = 0.0;
    } else if (it->x[k] < t) {
      it->x[k] = t;
      it->z[k] = t;
    } else {
      it->z[k] = o / it->x[k];
    }
  }
  clk_charge(counter, 6 * u64(n) + u64(m) + 3 * u64(m));
  return 0;
}

// Sums the pair products at the trial point, with a the primal and b the dual step; a = b = 0
// measures the iterate itself. The direction arrays are read even then, so an infinite or NaN
// entry there spoils the sum.
double bar_augmented_complementarity(const vrnlp *lp, const AugmentedIterate *it, const AugmentedState *st,
                                     WorkCounter *counter, double a, double b) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  const int32_t n = p.n, m = p.m;
  double sum = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double l = p.lb[j], u = p.ub[j];
    if (bar_augmented_fixed(l, u)) continue;
    if (bar_augmented_finite_lower(l)) sum += (it->x[j] + a * st->dx[j] - l) * (it->z[j] + b * st->dz[j]);
    if (bar_augmented_finite_upper(u)) sum += (it->s[j] + a * st->ds[j]) * (it->w[j] + b * st->dw[j]);
  }
  for (int32_t i = 0; i < m; ++i) {
    if (!inequality(p.sense[i])) continue;
    const int32_t k = n + i;
    sum += (it->x[k] + a * st->dx[k]) * (it->z[k] + b * st->dz[k]);
  }
  clk_charge(counter, 6 * u64(n) + 4 * u64(m));
  return sum;
}

// One pass over the columns builds both Ax and Aᵀy.
void bar_augmented_residuals(const vrnlp *lp, AugmentedIterate *it, AugmentedState *st, WorkCounter *counter) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  const int32_t n = p.n, m = p.m;
  double *rp = st->primal_residual, *rd = st->dual_residual;
  uint64_t units = 5 * u64(m);
  for (int32_t i = 0; i < m; ++i) {
    const double W = bar_augmented_row_sign(p.sense[i]);
    rp[i] = W * it->x[n + i];
    rd[n + i] = W * it->y[i];
  }
  // g_j = (Aᵀy)_j, kept in the column part of the dual residual.
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double xj = it->x[j];
    double g = 0.0;
    for (int64_t e = p.beg[j]; e < p.beg[j] + p.cnt[j]; ++e) {
      rp[p.ind[e]] += p.val[e] * xj;
      g += p.val[e] * it->y[p.ind[e]];
    }
    rd[j] = g;
    nnz += p.cnt[j];
  }
  units += 4 * u64(nnz);
  for (int32_t i = 0; i < m; ++i) rp[i] = p.rhs[i] - rp[i];
  units += 2 * u64(m);
  if (p.quadratic) {
    if (p.q_separable) {
      for (int32_t j = 0; j < p.num_struct; ++j) rd[j] -= p.q_diag[j] * p.sigma * it->x[j];
      units += 3 * u64(p.num_struct);
    } else {
      int64_t qn = 0;
      for (int32_t j = 0; j < p.num_struct; ++j) {
        const double xs = it->x[j] * p.sigma;
        // Column j scatters into other columns' entries, so no reduced cost may be formed until
        // this loop has ended.
        for (int64_t e = p.q_beg[j]; e < p.q_beg[j] + p.q_cnt[j]; ++e) rd[p.q_ind[e]] -= xs * p.q_val[e];
        qn += p.q_cnt[j];
      }
      units += 3 * u64(qn);
    }
  }
  // A fixed column's reduced cost is free: its dual residual is 0 and the
  // dual objective takes l·(σ(c + Qx) − Aᵀy) for it.
  double fixed_dual = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    // Here rd[j] holds (Aᵀy − σQx)_j, so dj is σ(c + Qx)_j − (Aᵀy)_j.
    const double dj = p.sigma * p.obj[j] - rd[j];
    if (bar_augmented_fixed(p.lb[j], p.ub[j])) {
      fixed_dual += p.lb[j] * dj;
      rd[j] = 0.0;
    } else {
      rd[j] = dj - it->z[j] + it->w[j];
    }
  }
  units += 4 * u64(n);
  for (int32_t i = 0; i < m; ++i) rd[n + i] = -rd[n + i] - it->z[n + i];
  units += 2 * u64(m);
  it->complementarity = bar_augmented_complementarity(lp, it, st, counter, 0.0, 0.0);
  const double h = half_quadratic(p, it->x, &units);
  double cx = 0.0, dual = fixed_dual;
  for (int32_t j = 0; j < n; ++j) {
    cx += p.obj[j] * it->x[j];
    // Fixed columns already entered the dual through fixed_dual.
    if (bar_augmented_fixed(p.lb[j], p.ub[j])) continue;
    if (bar_augmented_finite_lower(p.lb[j])) dual += p.lb[j] * it->z[j];
    if (bar_augmented_finite_upper(p.ub[j])) dual -= p.ub[j] * it->w[j];
  }
  for (int32_t i = 0; i < m; ++i) dual += p.rhs[i] * it->y[i];
  units += 4 * u64(n) + 2 * u64(m);
  it->primal_obj = p.sigma * (cx + h);
  it->dual_obj = dual - p.sigma * h;
  it->gap = p.sigma * (it->primal_obj - it->dual_obj);
  clk_charge(counter, units);
}

// Needs the residuals of the same iterate, so bar_augmented_residuals comes first. The norms
// stored here also set the acceptance floors of the quasi-definite check.
void bar_augmented_norms(const vrnlp *lp, const AugmentedIterate *it, AugmentedState *st, int *primal_feasible,
                         int *dual_feasible, WorkCounter *counter) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  const int64_t n = p.n, m = p.m, dim = n + m;
  double xn = 0, yn = 0, zn = 0, pi1 = 0, pimax = 0, di1 = 0, dimax = 0;
  for (int64_t k = 0; k < dim; ++k) {
    xn += std::fabs(it->x[k]);
    zn += std::fabs(it->z[k]);
    const double r = std::fabs(st->dual_residual[k]);
    di1 += r;
    dimax = std::fmax(dimax, r);
  }
  for (int64_t i = 0; i < m; ++i) {
    yn += std::fabs(it->y[i]);
    const double r = std::fabs(st->primal_residual[i]);
    pi1 += r;
    pimax = std::fmax(pimax, r);
  }
  st->x_norm = xn;
  st->y_norm = yn;
  st->z_norm = zn;
  st->primal_infeas = pi1;
  st->dual_infeas = di1;
  st->primal_infeas_max = pimax;
  st->dual_infeas_max = dimax;
  clk_charge(counter, 3 * u64(dim) + 2 * u64(m));
  // The flags are only raised, so the caller must clear them beforehand. The test is relative:
  // with x_norm 9 and tolerance 1e-8 the residual sum must be below 1e-7.
  if (pi1 < (xn + 1.0) * st->tolerance) *primal_feasible = 1;
  if (di1 < (yn + 1.0 + zn) * st->tolerance) *dual_feasible = 1;
}
