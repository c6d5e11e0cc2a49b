// Shared helpers of the Cholesky tests: a symmetric matrix of the test's own,
// its column provider, the factor built from an ordering, the solve with the
// factor and the residual by the test's own product.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "chol/cholint.h"
#include "runtime/runtime.h"

namespace choltest {

// A symmetric matrix by full columns (both triangles), diagonal included.
struct SymMatrix {
  int32_t n = 0;
  std::vector<std::map<int32_t, double>> col;   // col[j][i] = M(i, j)
  explicit SymMatrix(int32_t n_ = 0) : n(n_), col(static_cast<size_t>(n_)) {}
  void add(int32_t i, int32_t j, double v) {
    col[j][i] += v;
    if (i != j) col[i][j] += v;
  }
  double norm_inf() const {
    double best = 0;
    for (const auto &c : col) {
      double s = 0;
      for (const auto &[i, v] : c) s += std::fabs(v);
      best = std::max(best, s);
    }
    return best;
  }
  std::vector<double> times(const std::vector<double> &x) const {
    std::vector<double> y(static_cast<size_t>(n), 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (const auto &[i, v] : col[j]) y[i] += v * x[j];
    return y;
  }
};

// The view (kind 'q') of a SymMatrix, with the arrays it points into.
struct SymView {
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;
  CholMatrixView view{};
  explicit SymView(const SymMatrix &m) {
    beg.push_back(0);
    for (const auto &c : m.col) {
      for (const auto &[i, v] : c) {
        ind.push_back(i);
        val.push_back(v);
      }
      beg.push_back(static_cast<int64_t>(ind.size()));
    }
    view.num_rows = view.num_cols = m.n;
    view.col_beg = beg.data();
    view.col_ind = ind.data();
    view.col_val = val.data();
  }
};

// The test's own column provider: column j (factor position) is the matrix's
// column perm[j], written at factor positions.
inline void sym_column(const FactorSource *src, int32_t j, double *x, WorkCounter *) {
  const CholMatrixView *v = src->matrix;
  const SupernodalFactor *f = src->factor;
  const int32_t u = f->perm[j];
  for (int64_t e = v->col_beg[u]; e < v->col_beg[u + 1]; ++e) {
    const int32_t p = f->iperm[v->col_ind[e]];
    if (p >= j) x[p] += v->col_val[e];
  }
}

inline std::vector<int32_t> identity_perm(int32_t n) {
  std::vector<int32_t> p(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) p[i] = i;
  return p;
}

inline std::vector<int32_t> random_perm(int32_t n, unsigned seed) {
  std::vector<int32_t> p = identity_perm(n);
  std::mt19937 g(seed);
  std::shuffle(p.begin(), p.end(), g);
  return p;
}

// Runs body on a team of `threads` threads (inline for one).
inline int on_team(Environment *env, int threads, const std::function<int(Environment *)> &body) {
  if (threads <= 1) return body(env);
  struct Holder {
    const std::function<int(Environment *)> *fn;
  } h{&body};
  OptimizerJob job{nullptr, 0, &h};
  return thr_run_on_new_team(
      env, &job, [](Environment *e, OptimizerJob *j) { return (*static_cast<Holder *>(j->data)->fn)(e); }, threads,
      1);
}

// Solves M x = b with the factor (positions through perm), zero pivots giving 0.
inline int solve_with(Environment *env, SupernodalFactor *f, const std::vector<double> &b, std::vector<double> *x) {
  const int32_t n = f->dim;
  std::vector<double> y(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) y[j] = b[f->perm[j]];
  int st = chol_forward_solve(env, f, y.data());
  if (st) return st;
  for (int32_t j = 0; j < n; ++j) y[j] = f->pivots[j] != 0.0 ? y[j] / f->pivots[j] : 0.0;
  if (n > 0) st = chol_backward_solve(env, f, y.data());
  x->assign(static_cast<size_t>(n), 0.0);
  for (int32_t j = 0; j < n; ++j) (*x)[f->perm[j]] = y[j];
  return st;
}

inline double norm_inf(const std::vector<double> &v) {
  double s = 0;
  for (double a : v) s = std::max(s, std::fabs(a));
  return s;
}

// ||Mx - b||inf <= 1e-10 (||M||inf ||x||inf + ||b||inf) by the test's own product.
inline ::testing::AssertionResult residual_ok(const SymMatrix &m, const std::vector<double> &x,
                                             const std::vector<double> &b, double tol = 1e-10) {
  std::vector<double> r = m.times(x);
  for (size_t i = 0; i < r.size(); ++i) r[i] -= b[i];
  const double lhs = norm_inf(r), rhs = tol * (m.norm_inf() * norm_inf(x) + norm_inf(b));
  if (lhs <= rhs) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "residual " << lhs << " above " << rhs;
}

// A factor of a SymMatrix for an ordering, analysed (and optionally factored).
struct Built {
  Environment *env = nullptr;
  SupernodalFactor *f = nullptr;
  FactorSource src{};
  int status = 0;
  Built(Environment *e, const SymView &sv, const std::vector<int32_t> &perm, int threads, int print = 0) : env(e) {
    const int32_t n = sv.view.num_rows;
    status = chol_create_factor(env, &f, n, n, threads);
    if (status) return;
    std::copy(perm.begin(), perm.end(), f->perm);
    src.factor = f;
    src.matrix = &sv.view;
    src.column = sym_column;
    status = chol_analyze_factor(env, f, &sv.view, CHOL_KIND_Q, print, &src);
  }
  ~Built() { chol_free_factor(env, &f); }
  Built(const Built &) = delete;
  Built &operator=(const Built &) = delete;
};

// Fixture matrices: diagonal, tridiagonal, arrow, 3D grid (a 2D grid with
// nz = 1), disconnected components and a full matrix with seeded entries.
inline SymMatrix diagonal(int n) {
  SymMatrix m(n);
  for (int i = 0; i < n; ++i) m.add(i, i, 1.0 + i);
  return m;
}
inline SymMatrix tridiagonal(int n) {
  SymMatrix m(n);
  for (int i = 0; i < n; ++i) m.add(i, i, 4.0);
  for (int i = 0; i + 1 < n; ++i) m.add(i + 1, i, -1.0);
  return m;
}
inline SymMatrix arrow(int n) {
  SymMatrix m(n);
  for (int i = 0; i < n; ++i) m.add(i, i, i == 0 ? 2.0 * n : 2.0);
  for (int i = 1; i < n; ++i) m.add(i, 0, 1.0);
  return m;
}
inline SymMatrix grid(int nx, int ny, int nz) {
  SymMatrix m(nx * ny * nz);
  auto id = [&](int x, int y, int z) { return (z * ny + y) * nx + x; };
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        m.add(id(x, y, z), id(x, y, z), 6.5);
        if (x + 1 < nx) m.add(id(x + 1, y, z), id(x, y, z), -1.0);
        if (y + 1 < ny) m.add(id(x, y + 1, z), id(x, y, z), -1.0);
        if (z + 1 < nz) m.add(id(x, y, z + 1), id(x, y, z), -1.0);
      }
  return m;
}
inline SymMatrix components(int blocks, int size) {
  SymMatrix m(blocks * size);
  for (int b = 0; b < blocks; ++b)
    for (int i = 0; i < size; ++i) {
      m.add(b * size + i, b * size + i, 20.0 + b);
      if (i > 0) m.add(b * size + i, b * size + i - 1, -1.0);
      if (i > 1) m.add(b * size + i, b * size, 0.5);
    }
  return m;
}
inline SymMatrix full(int n, unsigned seed = 7) {
  SymMatrix m(n);
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < n; ++i) {
    m.add(i, i, n + 1.0);
    for (int j = 0; j < i; ++j) m.add(i, j, u(g));
  }
  return m;
}

}  // namespace choltest
