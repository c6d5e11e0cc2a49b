// The normal matrix M = A·Θ·Aᵀ + diag(δ) of a shared Netlib model, with seeded
// positive weights and the test's own column provider, factored and solved at
// 1, 2 and 4 threads; the residual comes from the test's own product.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chol_fixture.h"
#include "test_support.h"

namespace choltest {

// Checks the supernodal factor on normal matrices without ever forming M: the struct keeps A by
// columns and by rows together with the weights, and every product goes through A. check_model
// reads a model, picks one permutation, and for each thread count builds a new factor, analyses
// it, factors it and solves. The factor gets its numbers through normal_column, which finds the
// struct in the source's user pointer and the ordering in the factor. The solution is then judged
// by times and norm_inf, which know nothing of the factor.
struct Normal {
  int32_t m = 0, n = 0;
  std::vector<int64_t> cbeg, rbeg;
  std::vector<int32_t> cind, rind;
  std::vector<double> cval, rval, theta, delta;
  CholMatrixView view{};

  bool read(const std::string &name) {
    vtest::ReadModel rm(name, {}, true);
    if (!rm.lp) return false;
    m = VRNgetnumrows(rm.env, rm.lp);
    n = VRNgetnumcols(rm.env, rm.lp);
    const int nz = VRNgetnumnz(rm.env, rm.lp);
    std::vector<int> beg(static_cast<size_t>(n) + 1);
    cind.resize(static_cast<size_t>(nz) + 1);
    cval.resize(static_cast<size_t>(nz) + 1);
    int got = 0, surplus = 0;
    // With no columns the last index n - 1 would be -1, so the call is skipped and got stays 0.
    if (n > 0 && VRNgetcols(rm.env, rm.lp, &got, beg.data(), cind.data(), cval.data(), nz, &surplus, 0, n - 1))
      return false;
    // The closing entry lets column j be read as cbeg[j] up to cbeg[j + 1], the last column
    // included.
    beg[n] = got;
    cbeg.assign(beg.begin(), beg.end());
    // Row-wise copy.
    rbeg.assign(static_cast<size_t>(m) + 1, 0);
    // Counts go one slot up so that the running sum turns them into starts: entries in rows 0, 2,
    // 2 of three rows give 0 1 0 2, then 0 1 1 3.
    for (int k = 0; k < got; ++k) ++rbeg[cind[k] + 1];
    for (int i = 0; i < m; ++i) rbeg[i + 1] += rbeg[i];
    rind.resize(static_cast<size_t>(got) + 1);
    rval.resize(static_cast<size_t>(got) + 1);
    // The next free slot of each row, kept apart because rbeg itself must survive the filling.
    std::vector<int64_t> fill(rbeg.begin(), rbeg.end() - 1);
    for (int j = 0; j < n; ++j)
      for (int64_t k = cbeg[j]; k < cbeg[j + 1]; ++k) {
        rind[fill[cind[k]]] = j;
        // The slot advances only here, after both the index and the value have used it.
        rval[fill[cind[k]]++] = cval[k];
      }
    std::mt19937 g(12345);
    std::uniform_real_distribution<double> u(0.1, 10.0);
    theta.resize(static_cast<size_t>(n));
    delta.resize(static_cast<size_t>(m));
    for (auto &t : theta) t = u(g);
    // Each delta is at least about 0.001, which keeps M positive definite even where A has empty
    // or dependent rows.
    for (auto &d : delta) d = u(g) * 1e-2;
    view.num_rows = m;
    view.num_cols = n;
    // The view points into this object's own vectors, so a copied Normal would still refer to the
    // original's arrays.
    view.col_beg = cbeg.data();
    view.col_ind = cind.data();
    view.col_val = cval.data();
    view.row_beg = rbeg.data();
    view.row_ind = rind.data();
    return true;
  }
  // Works from right to left: Aᵀx, scaled by theta, then A times that, then the diagonal term.
  std::vector<double> times(const std::vector<double> &x) const {
    std::vector<double> t(static_cast<size_t>(n), 0.0), y(static_cast<size_t>(m), 0.0);
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int64_t k = cbeg[j]; k < cbeg[j + 1]; ++k) s += cval[k] * x[cind[k]];
      t[j] = theta[j] * s;
    }
    for (int j = 0; j < n; ++j)
      for (int64_t k = cbeg[j]; k < cbeg[j + 1]; ++k) y[cind[k]] += cval[k] * t[j];
    for (int i = 0; i < m; ++i) y[i] += delta[i] * x[i];
    return y;
  }
  double norm_inf() const {   // ||M||inf bounded above by the row sums of |A|·Θ·|A|ᵀ + δ
    std::vector<double> ones(static_cast<size_t>(m), 1.0), t(static_cast<size_t>(n), 0.0);
    double best = 0;
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int64_t k = cbeg[j]; k < cbeg[j + 1]; ++k) s += std::fabs(cval[k]);
      // This is theta times |A|ᵀ applied to a vector of ones. Magnitudes cannot cancel: rows (1,
      // 1) and (1, -1) with theta 1 give 4 for each row before delta, while M's own row sum is 2.
      t[j] = theta[j] * s;
    }
    std::vector<double> y(static_cast<size_t>(m), 0.0);
    for (int j = 0; j < n; ++j)
      for (int64_t k = cbeg[j]; k < cbeg[j + 1]; ++k) y[cind[k]] += std::fabs(cval[k]) * t[j];
    for (int i = 0; i < m; ++i) best = std::max(best, y[i] + delta[i]);
    return best;
  }
};

// The test's own provider: column j of M at factor positions.
inline void normal_column(const FactorSource *src, int32_t j, double *x, WorkCounter *) {
  const Normal *nm = static_cast<const Normal *>(src->user);
  const SupernodalFactor *f = src->factor;
  const int32_t u = f->perm[j];
  // M's column u is the sum, over the columns k that meet row u, of theta[k]·A(u, k) times column
  // k of A.
  for (int64_t e = nm->rbeg[u]; e < nm->rbeg[u + 1]; ++e) {
    const int32_t k = nm->rind[e];
    const double s = nm->theta[k] * nm->rval[e];
    for (int64_t q = nm->cbeg[k]; q < nm->cbeg[k + 1]; ++q) {
      const int32_t p = f->iperm[nm->cind[q]];
      // Only positions from the diagonal down are written. Several k can reach the same p, so the
      // terms are added up.
      if (p >= j) x[p] += s * nm->cval[q];
    }
  }
  x[j] += nm->delta[u];
}

// The orderings a check runs under: the identity, a seeded random one, or a
// method of the ordering control (CHOL_ORDER_AUTO, _AMD, _AMF, _ND).
constexpr int kIdentityOrder = -1;
constexpr int kRandomOrder = -2;

// The ordering control's permutation of the normal matrix's rows.
inline std::vector<int32_t> control_perm(const Normal &nm, int method) {
  std::vector<int32_t> ccount(static_cast<size_t>(nm.n) + 1), rcount(static_cast<size_t>(nm.m) + 1);
  for (int32_t j = 0; j < nm.n; ++j) ccount[j] = static_cast<int32_t>(nm.cbeg[j + 1] - nm.cbeg[j]);
  for (int32_t i = 0; i < nm.m; ++i) rcount[i] = static_cast<int32_t>(nm.rbeg[i + 1] - nm.rbeg[i]);
  OrderingSource os{};
  os.m = nm.m;
  os.ncols = nm.n;
  os.col_start = nm.cbeg.data();
  os.col_count = ccount.data();
  os.col_row = nm.cind.data();
  os.row_start = nm.rbeg.data();
  os.row_count = rcount.data();
  os.row_col = nm.rind.data();
  std::vector<int32_t> perm(static_cast<size_t>(nm.m));
  vtest::TestEnv env;
  EXPECT_EQ(chol_order_matrix(env, perm.data(), method, CHOL_KIND_NORMAL, &os, nullptr), 0);
  // The range tests come first, so seen is never indexed out of bounds; the post-increment passes
  // a row's first visit and fails its second.
  std::vector<int32_t> seen(static_cast<size_t>(nm.m), 0);
  for (int32_t r : perm) {
    EXPECT_TRUE(r >= 0 && r < nm.m && !seen[r]++) << "not a permutation";
    // An index out of range would break the later indexing by perm, so the identity stands in once
    // the failure is recorded.
    if (!(r >= 0 && r < nm.m)) return identity_perm(nm.m);
  }
  return perm;
}

inline void check_model(const std::string &name, int order) {
  Normal nm;
  ASSERT_TRUE(nm.read(name)) << name;
  ASSERT_GT(nm.m, 0) << name;
  const double mnorm = nm.norm_inf();
  const std::vector<int32_t> perm = order == kIdentityOrder ? identity_perm(nm.m)
                                    : order == kRandomOrder ? random_perm(nm.m, 77)
                                                            : control_perm(nm, order);
  for (int threads : {1, 2, 4}) {
    vtest::TestEnv env;
    SupernodalFactor *f = nullptr;
    ASSERT_EQ(chol_create_factor(env, &f, nm.m, nm.m, threads), 0);
    std::copy(perm.begin(), perm.end(), f->perm);
    FactorSource src{};
    src.factor = f;
    src.matrix = &nm.view;
    src.column = normal_column;
    src.user = &nm;
    ASSERT_EQ(chol_analyze_factor(env, f, &nm.view, CHOL_KIND_NORMAL, 0, &src), 0);
    std::vector<double> b(static_cast<size_t>(nm.m)), x(static_cast<size_t>(nm.m));
    // Seeding inside the loop gives every thread count the same right-hand side.
    std::mt19937 g(99);
    std::uniform_real_distribution<double> u(-1, 1);
    for (auto &v : b) v = u(g);
    ASSERT_EQ(on_team(env, threads,
                      [&](Environment *e) {
                        int st = chol_factor(&src, env_counter(e));
                        if (st) return st;
                        // Forward and backward in pair form for the right-hand side and a copy.
                        std::vector<double> y(static_cast<size_t>(nm.m)), y2;
                        // The solves work in factor positions: with perm = 2 0 1, y starts as
                        // b[2], b[0], b[1], and the scatter into x at the end undoes this.
                        for (int32_t j = 0; j < nm.m; ++j) y[j] = b[f->perm[j]];
                        y2 = y;
                        st = chol_forward_solve_pair(e, f, y.data(), y2.data());
                        // The division by the pivots belongs between the two triangular solves; a
                        // zero pivot yields 0 instead of an infinity or NaN.
                        for (int32_t j = 0; j < nm.m && !st; ++j) {
                          y[j] = f->pivots[j] != 0.0 ? y[j] / f->pivots[j] : 0.0;
                          y2[j] = f->pivots[j] != 0.0 ? y2[j] / f->pivots[j] : 0.0;
                        }
                        if (!st) st = chol_backward_solve_pair(e, f, y.data(), y2.data());
                        EXPECT_EQ(y, y2) << "the pair forms treat both vectors alike";
                        for (int32_t j = 0; j < nm.m; ++j) x[f->perm[j]] = y[j];
                        return st;
                      }),
              0)
        << name << " order " << order << " T=" << threads;
    std::vector<double> r = nm.times(x);
    for (int i = 0; i < nm.m; ++i) r[i] -= b[i];
    // The bound grows with the sizes of M, x and b, so one tolerance serves models of very
    // different scale.
    EXPECT_LE(norm_inf(r), 1e-10 * (mnorm * norm_inf(x) + norm_inf(b))) << name << " order " << order << " T=" << threads;
    chol_free_factor(env, &f);
  }
}

}  // namespace choltest
