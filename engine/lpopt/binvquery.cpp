// binvquery: basis-inverse and tableau queries (see binvquery.h).
//
// Scaling: the optimizer keeps A' = R^-1 A D^-1, b' = R^-1 b and x' = D x, with
// D = c_j for a structural or range column and 1/r_i for the slack (or
// artificial) column of row i.  So
//   B^-1 = D_B^-1 B'^-1 R^-1,
// and a value at basis position k is unscaled by d_k^-1 (divide by c_v for a
// structural column, multiply by r of the slack's row), a value attached to
// row r is divided by r_r.  A slack's factor always comes from the row scale.
#include "lpopt/binvquery.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "lpopt/answercheck.h"
#include "problem/problem.h"
#include "simplex/simplex.h"
#include "lu/lu.h"
#include "runtime/runtime.h"

namespace {

// Row of a range or slack column v (v >= ncols); -1 for a user column.
int logical_row(const ProblemData *d, int v) {
  if (v < d->ncols) return -1;
  if (v < d->ncols_ext) return d->matind[d->matbeg[v]];
  return d->slackrow[v - d->ncols_ext];
}

// The scale factors in force, or null when the problem is not scaled.
struct Scales {
  const double *r = nullptr;  // row factors
  const double *c = nullptr;  // column factors (user and range columns)
};
Scales scales_of(const vrnlp *lp) {
  Scales s;
  if (lp_is_scaled(lp)) {
    s.r = lp->data->rowscale_applied;
    s.c = lp->data->colscale_applied;
  }
  return s;
}

// d_k^-1 of the variable v basic at some position: 1/c_v for a structural or
// range column, r of its row for a slack or artificial column.
double position_unscale(const ProblemData *d, const Scales &s, int v) {
  if (!s.r) return 1.0;
  if (v < d->ncols_ext) return 1.0 / s.c[v];
  return s.r[logical_row(d, v)];
}

// Common entry: consistency of the problem, then a factor of the current basis.
int prepare_with_factor(Environment *env, vrnlp *lp) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp_has_factor(lp) || !lp->solinfo || !lp->solinfo->head) return VRNERR_NO_LU_FACTOR;
  return 0;
}

// Row i of B'^-1 scaled by the position's unit value (so that, divided by the
// row factors, it is row i of B^-1); w has m entries and is overwritten.
void binv_row_scaled(vrnlp *lp, const Scales &s, int i, double *w, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  int m = d->nrows;
  std::memset(w, 0, sizeof(double) * static_cast<size_t>(m));
  w[i] = position_unscale(d, s, lp->solinfo->head[i]);
  lu_btran_dense_of_variant(lp->factor, w, w, wc);
}

// Unscales, in place, a vector by basis position.
void unscale_by_position(const vrnlp *lp, const Scales &s, double *x) {
  if (!s.r) return;
  const ProblemData *d = lp->data;
  for (int k = 0; k < d->nrows; ++k)
    if (x[k] != 0.0) x[k] *= position_unscale(d, s, lp->solinfo->head[k]);
}

// The entries of a ray z over the user columns that point toward a finite
// bound of their column by at most 1e-9 of the ray's largest entry are the
// rounding of a zero (the column sits at that bound, degenerate, or is
// nonbasic): they are dropped, so that the ray keeps every bound.
void drop_rounding_toward_bounds(const ProblemData *d, double *z, WorkCounter *wc) {
  double size = 0;
  for (int j = 0; j < d->ncols; ++j) size = std::max(size, std::fabs(z[j]));
  for (int j = 0; j < d->ncols; ++j)
    if (((z[j] < 0 && d->lb[j] > -kInf) || (z[j] > 0 && d->ub[j] < kInf)) && std::fabs(z[j]) <= 1e-9 * size) z[j] = 0;
  clk_charge(wc, 2u * static_cast<uint64_t>(d->ncols));
}

// The ray of an unbounded answer of the barrier without a basis: the
// barrier holds its certificate as the solution's x (its direction of
// divergence, or the homogeneous point's), which its verdict checked on the
// user's data; here it is read in the user's units, scaled to a largest entry
// of 1 and checked once more as a ray of the rows and bounds that improves
// the objective.  An answer whose x misses that check has no ray to give.
int barrier_ray(Environment *env, vrnlp *lp, double *z) {
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  if (n <= 0) return VRNERR_NO_SOLN;
  int st = lp_get_x(env, lp, z, 0, n - 1);
  if (st) return st;
  double size = 0;
  for (int j = 0; j < n; ++j) size = std::max(size, std::fabs(z[j]));
  if (!(size > 0) || !std::isfinite(size)) return VRNERR_NO_SOLN;
  for (int j = 0; j < n; ++j) z[j] /= size;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n));
  double *az = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(d->nrows) + 1);
  if (!az) return VRNERR_NO_MEMORY;
  const bool holds = opt_ray_holds(env, lp, z, az);
  mem_free_env(env, &az);
  if (holds) return 0;
  std::memset(z, 0, sizeof(double) * static_cast<size_t>(n));
  return VRNERR_NO_SOLN;
}

}  // namespace

int opt_get_basis_head(Environment *env, vrnlp *lp, int *head, double *x) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp_has_lp_simplex_solution(lp) || !lp->solinfo->head) return VRNERR_NO_SOLN;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  Scales s = scales_of(lp);
  for (int k = 0; k < d->nrows; ++k) {
    int v = si->head[k];
    if (head) head[k] = v < d->ncols ? v : -1 - logical_row(d, v);
    if (x) x[k] = si->xbasic[k] * position_unscale(d, s, v);
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(d->nrows));
  return 0;
}

int opt_get_binv_col(Environment *env, vrnlp *lp, int r, double *x) {
  int st = prepare_with_factor(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  Scales s = scales_of(lp);
  std::memset(x, 0, sizeof(double) * static_cast<size_t>(d->nrows));
  x[r] = s.r ? 1.0 / s.r[r] : 1.0;
  lu_ftran_dense_of_variant(lp->factor, x, x, env_counter(env));
  unscale_by_position(lp, s, x);
  return 0;
}

int opt_get_binv_row(Environment *env, vrnlp *lp, int i, double *y) {
  int st = prepare_with_factor(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  Scales s = scales_of(lp);
  binv_row_scaled(lp, s, i, y, env_counter(env));
  if (s.r)
    for (int r = 0; r < d->nrows; ++r) y[r] /= s.r[r];
  return 0;
}

int opt_get_binv_acol(Environment *env, vrnlp *lp, int j, double *x, const char *routine) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  vrnlp *f = lp;
  if (!lp_resolve_fixed(lp, &f) || !f) return VRNERR_NO_PROBLEM;
  lp = f;
  int st = prepare_with_factor(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  // j names the slack of row -1 - j below 0 and a column from 0: one range
  // [-rows, cols), so that a refusal names the value the caller passed.
  if (!util_check_begin_end(env, routine, j, j, -static_cast<long long>(d->nrows), d->ncols)) return VRNERR_INDEX_RANGE;
  Scales s = scales_of(lp);
  std::memset(x, 0, sizeof(double) * static_cast<size_t>(d->nrows));
  double mult = 1.0;
  if (j < 0) {
    int r = -1 - j;
    x[r] = 1.0;
    if (s.r) mult = 1.0 / s.r[r];
  } else {
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) x[d->matind[e]] += d->matval[e];
    if (s.r) mult = s.c[j];
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(d->matcnt[j]));
  }
  lu_ftran_dense_of_variant(lp->factor, x, x, env_counter(env));
  for (int k = 0; k < d->nrows; ++k)
    if (x[k] != 0.0) x[k] *= mult * position_unscale(d, s, lp->solinfo->head[k]);
  return 0;
}

// Row i of B^-1 A into z from the scaled row w of B^-1 (1 at the row's basic
// column, 0 at the basic ones), charged 2 per entry + 1 a nonbasic column.
// With skip_fixed, columns whose bounds meet get 0 without the product but
// the same charge, so the work does not depend on the choice.
static void tableau_row(const vrnlp *lp, const Scales &s, int i, const double *w, double *z, int skip_fixed, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; ++j) {
    if (si->cstat[j] == 1 || (skip_fixed && d->ub[j] - d->lb[j] < 1e-10)) {
      z[j] = 0.0;
      if (si->cstat[j] != 1) work += 2u * static_cast<uint64_t>(d->matcnt[j]) + 1;
      continue;
    }
    double sum = 0.0;
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) sum += w[d->matind[e]] * d->matval[e];
    work += 2u * static_cast<uint64_t>(d->matcnt[j]) + 1;
    z[j] = s.r ? sum * s.c[j] : sum;
  }
  clk_charge(wc, work);
  const int v = si->head[i];
  if (v < d->ncols) z[v] = 1.0;
}

int opt_get_binv_arow(Environment *env, vrnlp *lp, int i, double *z) {
  int st = prepare_with_factor(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  Scales s = scales_of(lp);
  double *w = mem_alloc_n<double>(env, d->nrows);
  if (!w) return VRNERR_NO_MEMORY;
  WorkCounter *wc = env_counter(env);
  binv_row_scaled(lp, s, i, w, wc);
  tableau_row(lp, s, i, w, z, 0, wc);
  mem_free_env(env, &w);
  return 0;
}

int opt_get_binv_arow_and_row(Environment *env, vrnlp *lp, int i, double *z, double *y, int skip_fixed) {
  int st = prepare_with_factor(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  Scales s = scales_of(lp);
  WorkCounter *wc = env_counter(env);
  // One solve serves both rows; the solve is charged twice, as the two
  // separate queries charge it.
  std::atomic_ref<uint64_t> count(wc->count);
  const uint64_t before = count.load(std::memory_order_relaxed);
  binv_row_scaled(lp, s, i, y, wc);
  const uint64_t solve = (count.load(std::memory_order_relaxed) - before) >> (wc->shift & 63);
  tableau_row(lp, s, i, y, z, skip_fixed, wc);
  if (s.r)
    for (int r = 0; r < d->nrows; ++r) y[r] /= s.r[r];
  clk_charge(wc, solve);
  return 0;
}

int opt_ftran(Environment *env, vrnlp *lp, double *y) {
  int st = prepare_with_factor(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  Scales s = scales_of(lp);
  if (s.r)
    for (int r = 0; r < d->nrows; ++r) y[r] /= s.r[r];
  lu_ftran_dense_of_variant(lp->factor, y, y, env_counter(env));
  unscale_by_position(lp, s, y);
  return 0;
}

int opt_btran(Environment *env, vrnlp *lp, double *y) {
  int st = prepare_with_factor(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  Scales s = scales_of(lp);
  unscale_by_position(lp, s, y);
  lu_btran_dense_of_variant(lp->factor, y, y, env_counter(env));
  if (s.r)
    for (int r = 0; r < d->nrows; ++r) y[r] /= s.r[r];
  return 0;
}

int opt_get_ij_row(Environment *env, vrnlp *lp, int i, int j, int *row) {
  if (row) *row = -1;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!row) return VRNERR_NULL_POINTER;
  if (!lp_has_lp_simplex_status(lp) || !lp->solinfo->head) return VRNERR_NO_SOLN;
  const ProblemData *d = lp->data;
  if ((i >= 0 && j >= 0) || j >= d->ncols || i >= d->nrows) return VRNERR_INDEX_RANGE;
  const int *head = lp->solinfo->head;
  if (j >= 0 || i >= 0) {
    for (int k = 0; k < d->nrows; ++k) {
      int v = head[k];
      bool hit = j >= 0 ? v == j : (v >= d->ncols && logical_row(d, v) == i);
      if (hit) {
        *row = k;
        clk_charge(env_counter(env), static_cast<uint64_t>(k) + 1);
        return 0;
      }
    }
    clk_charge(env_counter(env), static_cast<uint64_t>(d->nrows));
  }
  return VRNERR_INDEX_NOT_BASIC;
}

namespace {

// Weights for pricing indicator 3: 2 + (off-matrix entries)^2 + |y|^2 + |W|^2,
// y = r_B B^-1 and W = r - y A_N over the nonbasic columns.
int full_weights(Environment *env, vrnlp *lp, int rcnt, const int64_t *begin, const int *ind, const double *val,
                 double *weight) {
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  Scales s = scales_of(lp);
  int m = d->nrows, next = d->ncols_ext, nall = d->nlogical_end;
  double *r = mem_alloc_n<double>(env, nall);
  double *y = mem_alloc_n<double>(env, m);
  if (!r || !y) {
    mem_free_env(env, &r);
    mem_free_env(env, &y);
    return VRNERR_NO_MEMORY;
  }
  std::memset(r, 0, sizeof(double) * static_cast<size_t>(nall));
  WorkCounter *wc = env_counter(env);
  uint64_t work = 0;
  for (int k = 0; k < rcnt; ++k) {
    double wgt = 2.0;
    for (int64_t e = begin[k]; e < begin[k + 1]; ++e) {
      int c = ind[e];
      double a = val[e];
      if (s.r && c < next) a /= s.c[c];
      if (c < next) r[c] = a;
      else wgt += a * a;
    }
    for (int p = 0; p < m; ++p) {
      int v = si->head[p];
      if (v < next) {
        y[p] = r[v];
        r[v] = 0.0;
      } else {
        y[p] = 0.0;
      }
    }
    lu_btran_dense_of_variant(lp->factor, y, y, wc);
    for (int p = 0; p < m; ++p)
      if (y[p] != 0.0 || std::isnan(y[p])) wgt += y[p] * y[p];
    // W = r - y' A_N over the nonbasic columns whose bounds differ; fixed
    // nonbasic columns keep r.
    for (int c = 0; c < next; ++c) {
      if (si->cstat[c] == 1) continue;
      double wc_ = r[c];
      if (std::fabs(d->ub[c] - d->lb[c]) >= 1e-10)
        for (int64_t e = d->matbeg[c]; e < d->matbeg[c] + d->matcnt[c]; ++e) wc_ -= y[d->matind[e]] * d->matval[e];
      work += static_cast<uint64_t>(d->matcnt[c]) + 1;
      if (wc_ != 0.0 || std::isnan(wc_)) wgt += wc_ * wc_;
      r[c] = 0.0;
    }
    for (int c = next; c < nall; ++c) {
      if (si->cstat[c] == 1) continue;
      double v = -y[d->slackrow[c - next]] * d->slackcoef[c - next];
      if (v != 0.0 || std::isnan(v)) wgt += v * v;
    }
    work += static_cast<uint64_t>(nall) + 2u * static_cast<uint64_t>(m);
    weight[k] = wgt;
  }
  clk_charge(wc, work);
  mem_free_env(env, &r);
  mem_free_env(env, &y);
  return 0;
}

}  // namespace

int opt_get_weight(Environment *env, vrnlp *lp, int rcnt, const int64_t *begin, const int *ind, const double *val,
                   double *weight, int dpriind) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (rcnt == 0) {
    msg_printf(env, env->channel_ptr[1], "Warning:  No weights computed.\n");
    return 0;
  }
  if (rcnt < 0) return VRNERR_BAD_ARGUMENT;
  if (dpriind != 2 && dpriind != 3) return VRNERR_PRIIND;
  if (!begin || !weight || (begin[rcnt] > begin[0] && (!ind || !val))) return VRNERR_NULL_POINTER;
  st = prepare_with_factor(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  // Every index of the given rows must name an extended column; the begins
  // must not run backwards.
  for (int k = 0; k < rcnt; ++k) {
    if (begin[k + 1] < begin[k] || begin[k] < 0) return VRNERR_INDEX_RANGE;
    for (int64_t e = begin[k]; e < begin[k + 1]; ++e)
      if (ind[e] < 0 || ind[e] >= d->nlogical_end) {
        msg_printf(env, env->channel_ptr[0], "Index %d out of range in row %d.\n", ind[e], k);
        return VRNERR_INDEX_RANGE;
      }
  }
  if (dpriind == 3) return full_weights(env, lp, rcnt, begin, ind, val, weight);
  Scales s = scales_of(lp);
  int m = d->nrows, next = d->ncols_ext;
  int *pos = mem_alloc_n<int>(env, next);
  double *w = mem_alloc_n<double>(env, m);
  if (!pos || !w) {
    mem_free_env(env, &pos);
    mem_free_env(env, &w);
    return VRNERR_NO_MEMORY;
  }
  for (int c = 0; c < next; ++c) pos[c] = -1;
  for (int p = 0; p < m; ++p)
    if (lp->solinfo->head[p] < next) pos[lp->solinfo->head[p]] = p;
  std::memset(w, 0, sizeof(double) * static_cast<size_t>(m));
  WorkCounter *wc = env_counter(env);
  for (int k = 0; k < rcnt; ++k) {
    for (int64_t e = begin[k]; e < begin[k + 1]; ++e) {
      int c = ind[e];
      if (c >= next || pos[c] < 0) continue;
      w[pos[c]] = s.r ? val[e] / s.c[c] : val[e];
    }
    lu_btran_dense_of_variant(lp->factor, w, w, wc);
    double sum = 1.0;
    for (int p = 0; p < m; ++p)
      if (w[p] != 0.0 || std::isnan(w[p])) {
        sum += w[p] * w[p];
        w[p] = 0.0;
      }
    weight[k] = sum;
    clk_charge(wc, 2u * static_cast<uint64_t>(m) + static_cast<uint64_t>(begin[k + 1] - begin[k]));
  }
  mem_free_env(env, &pos);
  mem_free_env(env, &w);
  return 0;
}

int opt_dual_farkas_internal(Environment *env, vrnlp *lp, double *y, double *proof, int variable) {
  int st = prepare_with_factor(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  int m = d->nrows;
  int p = -1;
  for (int k = 0; k < m && p < 0; ++k)
    if (si->head[k] == variable) p = k;
  clk_charge(env_counter(env), static_cast<uint64_t>(m));
  if (p < 0) return VRNERR_NOT_DUAL_UNBOUNDED;
  double *own = nullptr;
  if (!y) {
    own = mem_alloc_n<double>(env, m);
    if (!own) return VRNERR_NO_MEMORY;
    y = own;
  }
  Scales s = scales_of(lp);
  binv_row_scaled(lp, s, p, y, env_counter(env));
  if (s.r)
    for (int r = 0; r < m; ++r) y[r] /= s.r[r];
  double low = variable < d->ncols_ext ? d->lb[variable] : 0.0;
  if (low > si->xbasic[p])
    for (int r = 0; r < m; ++r) y[r] = -y[r];
  for (int r = 0; r < m; ++r) {
    if (d->sense[r] == 'L' && y[r] > 0.0) y[r] = 0.0;
    else if (d->sense[r] == 'G' && y[r] < 0.0) y[r] = 0.0;
  }
  if (proof) {
    // The proof y'b - max{y'Ax : l <= x <= u}, computed on the unscaled values
    // (the scaled data are read through their factors, nothing is changed).
    double v = 0.0;
    for (int r = 0; r < m; ++r) v += y[r] * (s.r ? d->rhs[r] * s.r[r] : d->rhs[r]);
    bool warned = false;
    uint64_t work = 0;
    for (int j = 0; j < d->ncols_ext; ++j) {
      double sum = 0.0;
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
        double a = d->matval[e];
        if (s.r) a *= s.r[d->matind[e]] * s.c[j];
        sum += y[d->matind[e]] * a;
      }
      work += 3u * static_cast<uint64_t>(d->matcnt[j]) + 1;
      if (std::fabs(sum) <= 1e-13) continue;
      double lo = d->lb[j], up = d->ub[j];
      if (s.r) {
        if (lo > -kInf) lo /= s.c[j];
        if (up < kInf) up /= s.c[j];
      }
      if (sum > 0.0 && d->ub[j] < kInf) {
        v -= up * sum;
      } else if (sum < 0.0 && d->lb[j] > -kInf) {
        v -= lo * sum;
      } else if (std::fabs(sum) > 1e-8 && !warned) {
        msg_printf(env, env->channel_ptr[1], "Warning in Dual Farkas: possible scaling problem\n");
        warned = true;
      }
    }
    clk_charge(env_counter(env), work);
    *proof = v;
  }
  mem_free_env(env, &own);
  return 0;
}

int opt_dual_farkas(Environment *env, vrnlp *lp, double *y, double *proof) {
  if (!lp_is_valid(lp)) return VRNERR_NOT_DUAL_UNBOUNDED;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  int method = lp_get_method(env, lp, &st);
  if (method != 2 || lp->solnstat != VRN_STAT_INFEASIBLE || !lp->solinfo) return VRNERR_NOT_DUAL_UNBOUNDED;
  return opt_dual_farkas_internal(env, lp, y, proof, lp->solinfo->diverging_index);
}

int opt_get_obj_offset(Environment *env, vrnlp *lp, double *offset) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!offset) return VRNERR_NULL_POINTER;
  *offset = lp->data->objoffset;
  return 0;
}

int opt_copy_partial_basis(Environment *env, vrnlp *lp, int ccnt, const int *cind, const int *cstat, int rcnt,
                           const int *rind, const int *rstat) {
  if (ccnt < 0 || rcnt < 0) return VRNERR_BAD_ARGUMENT;
  if ((ccnt > 0 && (!cind || !cstat)) || (rcnt > 0 && (!rind || !rstat))) return VRNERR_NULL_POINTER;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  // The indices and the statuses are checked whatever the data-check setting:
  // the indices address the status arrays below, and a status is structure.
  if ((st = api_check_index_array(env, 'c', d->ncols, ccnt, cind))) return st;
  if ((st = api_check_basis_status(env, ccnt, cstat))) return st;
  if ((st = api_check_index_array(env, 'r', d->nrows, rcnt, rind))) return st;
  if ((st = api_check_basis_status(env, rcnt, rstat))) return st;
  int *cs = mem_alloc_n<int>(env, d->ncols);
  int *rs = mem_alloc_n<int>(env, d->nrows);
  if (!cs || !rs) {
    mem_free_env(env, &cs);
    mem_free_env(env, &rs);
    return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j < d->ncols; ++j) cs[j] = -1;
  for (int k = 0; k < ccnt; ++k) cs[cind[k]] = cstat[k];
  for (int j = 0; j < d->ncols; ++j)
    if (cs[j] == -1) cs[j] = d->lb[j] > -1e17 ? 0 : d->ub[j] < 1e17 ? 2 : 3;
  for (int i = 0; i < d->nrows; ++i) rs[i] = 1;
  for (int k = 0; k < rcnt; ++k) rs[rind[k]] = rstat[k];
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(d->ncols + d->nrows + ccnt + rcnt));
  st = lp_store_start(env, lp, cs, rs, nullptr, nullptr, nullptr, nullptr, 0);
  mem_free_env(env, &cs);
  mem_free_env(env, &rs);
  return st;
}

int opt_get_ray(Environment *env, vrnlp *lp, double *z) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!z) return VRNERR_NULL_POINTER;
  st = 0;
  int method = lp_get_method(env, lp, &st);
  if (st) return st;
  if (lp->solnstat != VRN_STAT_UNBOUNDED || !lp->solinfo) return VRNERR_NOT_UNBOUNDED;
  const ProblemData *d = lp->data;
  std::memset(z, 0, sizeof(double) * static_cast<size_t>(d->ncols));
  // An unbounded answer of the barrier itself (no crossover ran after it)
  // gives the ray its verdict stood on.
  if (method == VRN_ALG_BARRIER && !lp_has_lp_simplex_status(lp) && !lp_is_qp(lp)) return barrier_ray(env, lp, z);
  // The dual simplex leaves the direction its phase 1 ended with in its state
  // (nonbasic and basic parts), in the scaled space.
  if (method == 2 && lp->dual_state && lp->dual_state->unbounded_direction) {
    std::memcpy(z, lp->dual_state->unbounded_direction, sizeof(double) * static_cast<size_t>(d->ncols));
    if (const double *cs = scales_of(lp).c)
      for (int j = 0; j < d->ncols; ++j) z[j] /= cs[j];
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(d->ncols));
    drop_rounding_toward_bounds(d, z, env_counter(env));
    return 0;
  }
  // An unbounded result the primal simplex concluded names the diverging
  // variable, and the ray is made from that variable.  Without either there is
  // no ray.
  if (method == 2 && lp->solinfo->diverging_index < 0) return VRNERR_NO_SOLN;
  int row = -1, col = -1;
  int q = lp->solinfo->diverging_index;
  // A diverging slack leaves its bound 0 upwards, the only way it can go.
  if (q >= d->ncols_ext && q < d->nlogical_end) {
    st = opt_get_direction(env, lp, q, 1.0, z);
    if (st == 0) drop_rounding_toward_bounds(d, z, env_counter(env));
    return st;
  }
  if (method != 2) {
    if ((st = lp_get_ijdiv(env, lp, &row, &col))) return st;
  } else if (q >= d->ncols) {
    row = logical_row(d, q);  // the divergence query answers only the dual's infeasibility
  }
  double *x = mem_alloc_n<double>(env, d->nrows);
  if (!x) return VRNERR_NO_MEMORY;
  st = q < d->ncols ? opt_get_binv_acol(env, lp, q, x, "VRNbinvacol") : opt_get_binv_col(env, lp, row, x);
  if (st) {
    mem_free_env(env, &x);
    return st;
  }
  double c;
  if (q < d->ncols) {
    // The reduced cost of q from the current basis itself, c_q - c_B B^-1 a_q
    // (unscaled), so that the sign does not depend on which simplex stored the
    // reduced costs last.
    Scales sc = scales_of(lp);
    auto cost = [&](int v) { return v < d->ncols_ext ? (sc.r ? d->obj[v] * sc.c[v] : d->obj[v]) : 0.0; };
    double dj = cost(q);
    for (int k = 0; k < d->nrows; ++k) dj -= cost(lp->solinfo->head[k]) * x[k];
    c = dj * d->objsen < 0.0 ? -1.0 : 1.0;
  } else if (q < d->ncols_ext) {
    double pi = 0.0;
    st = lp_get_pi(env, lp, &pi, row, row);
    c = pi * d->objsen > 0.0 ? 1.0 : -1.0;
  } else {
    c = d->slackcoef[q - d->ncols_ext] > 0.0 ? -1.0 : 1.0;
  }
  if (!st) {
    for (int k = 0; k < d->nrows; ++k) {
      int v = lp->solinfo->head[k];
      if (v < d->ncols) z[v] = c * x[k];
    }
    if (q < d->ncols) z[q] = -c;
    drop_rounding_toward_bounds(d, z, env_counter(env));
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(d->nrows));
  mem_free_env(env, &x);
  return st;
}

int opt_get_direction(Environment *env, vrnlp *lp, int v, double t, double *z) {
  const ProblemData *d = lp->data;
  if (v < 0 || v >= d->nlogical_end || (v >= d->ncols && v < d->ncols_ext)) return VRNERR_INDEX_RANGE;
  double *x = mem_alloc_n<double>(env, d->nrows);
  if (!x) return VRNERR_NO_MEMORY;
  // A slack of coefficient s moves the basic variables by -t s B^-1 e_r.
  double mult = -t;
  int st;
  if (v < d->ncols) {
    st = opt_get_binv_acol(env, lp, v, x, "VRNgetray");
  } else {
    mult *= d->slackcoef[v - d->ncols_ext];
    st = opt_get_binv_acol(env, lp, -1 - d->slackrow[v - d->ncols_ext], x, "VRNgetray");
  }
  if (st == 0) {
    std::memset(z, 0, sizeof(double) * static_cast<size_t>(d->ncols));
    for (int k = 0; k < d->nrows; ++k) {
      const int b = lp->solinfo->head[k];
      if (b < d->ncols) z[b] = mult * x[k];
    }
    if (v < d->ncols) z[v] = t;
    clk_charge(env_counter(env), static_cast<uint64_t>(d->nrows) + static_cast<uint64_t>(d->ncols));
  }
  mem_free_env(env, &x);
  return st;
}

// Gradient of column j against the current basis: B^-1 A_j by basis position
// and, on request, the basis head it is ordered by.
int lp_get_grad(Environment *env, vrnlp *lp, int j, int *head, double *y) {
  if (y) {
    int st = opt_get_binv_acol(env, lp, j, y, "VRNgetgrad");
    if (st) return st;
  }
  if (head) return opt_get_basis_head(env, lp, head, nullptr);
  return 0;
}
