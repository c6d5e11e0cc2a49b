// Shared helpers of the barrier tests: a problem's matrix copied before the
// workspace renumbers its rows, seeded positive weights, the test's own normal
// matrix and products, and the set-up of a workspace up to its analysed factor.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "barrier/barrier.h"
#include "../chol/chol_fixture.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace bartest {

// The problem's matrix as it was loaded (rows in problem order).
struct Original {
  int32_t m = 0, n = 0;
  std::vector<std::vector<std::pair<int32_t, double>>> col;   // per column: (row, value)
  std::vector<char> sense;
  std::vector<double> theta;   // n + m weights: the columns, then the row logicals

  void read(vrnlp *lp, unsigned seed) {
    const ProblemData *d = lp->data;
    m = d->nrows;
    n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols;
    col.assign(static_cast<size_t>(n), {});
    for (int32_t j = 0; j < n; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) col[j].push_back({d->matind[k], d->matval[k]});
    sense.assign(d->sense, d->sense + m);
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0.1, 10.0);
    theta.resize(static_cast<size_t>(n) + m);
    for (int32_t j = 0; j < n; ++j) theta[j] = u(g);
    for (int32_t i = 0; i < m; ++i) theta[n + i] = u(g) * 1e-2;
  }
  double sign(int32_t i) const { return sense[i] == 'L' ? 1.0 : (sense[i] == 'G' ? -1.0 : 0.0); }

  // r = [A | S] x and t = [A | S]ᵀ y.
  std::vector<double> ax(const std::vector<double> &x) const {
    std::vector<double> r(static_cast<size_t>(m), 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (auto [i, a] : col[j]) r[i] += a * x[j];
    for (int32_t i = 0; i < m; ++i) r[i] += sign(i) * x[n + i];
    return r;
  }
  std::vector<double> atx(const std::vector<double> &y) const {
    std::vector<double> t(static_cast<size_t>(n) + m, 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (auto [i, a] : col[j]) t[j] += a * y[i];
    for (int32_t i = 0; i < m; ++i) t[n + i] = sign(i) * y[i];
    return t;
  }
  // The normal matrix M = A·Θ·Aᵀ + diag(θ logicals) over all columns, applied to x (rows).
  std::vector<double> normal_times(const std::vector<double> &x) const {
    std::vector<double> y(static_cast<size_t>(m), 0.0);
    for (int32_t j = 0; j < n; ++j) {
      double s = 0;
      for (auto [i, a] : col[j]) s += a * x[i];
      s *= theta[j];
      for (auto [i, a] : col[j]) y[i] += a * s;
    }
    for (int32_t i = 0; i < m; ++i) y[i] += theta[n + i] * x[i];
    return y;
  }
  double normal_norm_inf() const {   // an upper bound: the row sums of |A|·Θ·|A|ᵀ + diag
    std::vector<double> y(static_cast<size_t>(m), 0.0);
    for (int32_t j = 0; j < n; ++j) {
      double s = 0;
      for (auto [i, a] : col[j]) s += std::fabs(a);
      s *= theta[j];
      for (auto [i, a] : col[j]) y[i] += std::fabs(a) * s;
    }
    double best = 0;
    for (int32_t i = 0; i < m; ++i) best = std::max(best, y[i] + theta[n + i]);
    return best;
  }
};

// The sup norm and the team runner of the Cholesky tests.
using choltest::norm_inf;
using choltest::on_team;

// A workspace on a loaded problem, set up as the barrier's cold start does:
// row copy, dense columns, factor, ordering, symbolic analysis, rows renumbered.
struct BarSetup {
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
  BarrierWorkspace *ws = nullptr;
  int status = 0;
  BarSetup(Environment *e, vrnlp *p, int threads, const Original &orig, bool permute = true) : env(e), lp(p) {
    ws = bar_create_workspace(env, lp, &status);
    if (status) return;
    ws->data->threads = threads;
    if ((status = bar_create_row_copy(env, ws))) return;
    bar_fill_row_copy(ws->data, env_counter(env));
    if ((status = bar_find_dense_columns(env, ws))) return;
    if ((status = bar_create_normal_factor(env, ws))) return;
    if ((status = bar_create_normal_state(env, ws))) return;
    std::copy(orig.theta.begin(), orig.theta.end(), ws->state->normal_weights);
    if ((status = bar_compute_normal_ordering(env, ws))) return;
    if ((status = bar_analyze_normal_factor(env, ws, 0))) return;
    if (!permute) return;
    if ((status = bar_permute_rows_to_factor(env, ws))) return;
    // During a run the row logicals' weights are in factor order too (rows
    // renumbered), except in dense mode 2 where rows keep their numbering.
    if (!(ws->dense && ws->dense->dense_mode == 2))
      for (int32_t p = 0; p < orig.m; ++p) ws->state->normal_weights[orig.n + p] = orig.theta[orig.n + ws->factor->perm[p]];
  }
  ~BarSetup() { bar_free_workspace(env, &ws); }
  BarSetup(const BarSetup &) = delete;
  BarSetup &operator=(const BarSetup &) = delete;
  // The vertex (row of A, or m + t for split column t) at factor position p.
  int32_t vertex(int32_t p) const { return ws->factor->perm[p]; }
};

}  // namespace bartest

namespace bartest {

// The test's own factored matrix in vertex numbering (rows 0..m-1, split column
// t as vertex m + t): M over the columns without a dense mark, the split
// columns as coupling entries and -1/θ_c on their diagonal.
inline std::vector<double> split_times(const Original &o, const std::vector<int32_t> &marks,
                                       const std::vector<int32_t> &split, const std::vector<double> &x) {
  const int32_t m = o.m, n = o.n, ns = static_cast<int32_t>(split.size());
  std::vector<double> y(static_cast<size_t>(m) + ns, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    if (!marks.empty() && marks[j] != 0) continue;
    double s = 0;
    for (auto [i, a] : o.col[j]) s += a * x[i];
    s *= o.theta[j];
    for (auto [i, a] : o.col[j]) y[i] += a * s;
  }
  for (int32_t i = 0; i < m; ++i) y[i] += o.theta[n + i] * x[i];
  for (int32_t t = 0; t < ns; ++t) {
    const int32_t c = split[t];
    for (auto [i, a] : o.col[c]) {
      y[i] += a * x[m + t];
      y[m + t] += a * x[i];
    }
    y[m + t] -= x[m + t] / o.theta[c];
  }
  return y;
}

inline double split_norm_inf(const Original &o, const std::vector<int32_t> &marks, const std::vector<int32_t> &split) {
  const int32_t m = o.m, n = o.n, ns = static_cast<int32_t>(split.size());
  std::vector<double> y(static_cast<size_t>(m) + ns, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    if (!marks.empty() && marks[j] != 0) continue;
    double s = 0;
    for (auto [i, a] : o.col[j]) s += std::fabs(a);
    s *= o.theta[j];
    for (auto [i, a] : o.col[j]) y[i] += std::fabs(a) * s;
  }
  for (int32_t i = 0; i < m; ++i) y[i] += o.theta[n + i];
  for (int32_t t = 0; t < ns; ++t) {
    const int32_t c = split[t];
    for (auto [i, a] : o.col[c]) {
      y[i] += std::fabs(a);
      y[m + t] += std::fabs(a);
    }
    y[m + t] += 1.0 / o.theta[c];
  }
  return norm_inf(y);
}

// The dense-column marks and split list of a workspace (empty without a set).
inline void dense_lists(const BarrierWorkspace *ws, std::vector<int32_t> *marks, std::vector<int32_t> *split) {
  marks->clear();
  split->clear();
  if (!ws->dense) return;
  marks->assign(ws->dense->col_mark, ws->dense->col_mark + ws->data->num_cols);
  if (ws->dense->dense_kind == 1) split->assign(ws->dense->split_cols, ws->dense->split_cols + ws->dense->num_split);
}

// The provider's columns, put together as a symmetric operator in vertex
// numbering, applied to x; `untouched` counts entries the provider wrote above
// the diagonal (positions before the column), which must stay 0.
inline std::vector<double> provider_times(BarSetup &s, const std::vector<double> &x, int64_t *untouched) {
  const SupernodalFactor *f = s.ws->factor;
  const int32_t dim = f->dim;
  std::vector<double> v(static_cast<size_t>(dim), 0.0), y(static_cast<size_t>(dim), 0.0);
  WorkCounter *ctr = env_counter(s.env);
  *untouched = 0;
  for (int32_t p = 0; p < dim; ++p) {
    bar_assemble_normal_column(&s.ws->matrix->source, p, v.data(), ctr);
    const int32_t up = s.vertex(p);
    for (int32_t q = 0; q < dim; ++q) {
      if (v[q] == 0.0) continue;
      if (q < p) {
        ++*untouched;
      } else {
        const int32_t uq = s.vertex(q);
        y[uq] += v[q] * x[up];
        if (q != p) y[up] += v[q] * x[uq];
      }
      v[q] = 0.0;
    }
  }
  return y;
}

// Solves M v = b with the workspace's factor at its thread count; returns the
// relative residual ||Mx - b|| / (||M|| ||x|| + ||b||) by the test's own product
// in vertex numbering (x, b over m + split columns).
inline double solve_residual(BarSetup &s, const Original &o, int threads, unsigned seed, std::vector<double> *xv,
                             const std::vector<double> *given_b = nullptr) {
  std::vector<int32_t> marks, split;
  dense_lists(s.ws, &marks, &split);
  const SupernodalFactor *f = s.ws->factor;
  const int32_t dim = f->dim, m = o.m;
  const bool in_row_order = s.ws->dense && s.ws->dense->dense_mode == 2;
  std::vector<double> bv(static_cast<size_t>(dim));
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto &b : bv) b = u(g);
  if (given_b) bv = *given_b;
  // The workspace's numbering: positions outside mode 2, vertices in it.
  std::vector<double> b(static_cast<size_t>(std::max(dim, m))), v(static_cast<size_t>(std::max(dim, m)));
  for (int32_t p = 0; p < dim; ++p) b[p] = in_row_order ? bv[p] : bv[s.vertex(p)];
  int st = on_team(s.env, threads, [&](Environment *e) {
    int rc = bar_factor_normal_matrix(e, s.ws);
    if (rc) return rc;
    return bar_solve_normal(e, s.ws, v.data(), b.data());
  });
  EXPECT_EQ(st, 0);
  std::vector<double> x(static_cast<size_t>(dim));
  for (int32_t p = 0; p < dim; ++p) x[in_row_order ? p : s.vertex(p)] = v[p];
  std::vector<double> r = split_times(o, marks, split, x);
  for (int32_t i = 0; i < dim; ++i) r[i] -= bv[i];
  if (xv) *xv = x;
  return norm_inf(r) / (split_norm_inf(o, marks, split) * norm_inf(x) + norm_inf(bv));
}

}  // namespace bartest
