// Shared helpers of the augmented-system tests: a quadratic program given by
// dense A (m × c) and Q (c × c) loaded through the API, A's row-wise copy, and
// the dense K = [D_x − σQ, Aᵀ; A, D_y] the tests build from their own data
// (system numbering: columns, then rows).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "column_form.h"
#include "virnolib.h"

namespace densetest {

using Dense = std::vector<std::vector<double>>;

inline bool any_nonzero(const Dense &q) {
  for (auto &row : q)
    for (double v : row)
      if (v != 0) return true;
  return false;
}

// Creates problem `name` with c columns in [0, 10], m equality rows of
// right-hand side 1 and matrix a, and the quadratic objective q where q has a
// nonzero (as its diagonal only where `separable`).
inline VRNLPptr load_dense_qp(VRNENVptr env, const char *name, const Dense &a, const Dense &q, int objsen,
                              bool separable = false) {
  const int c = static_cast<int>(q.size()), m = static_cast<int>(a.size());
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name);
  std::vector<double> obj(c, 0.0), lb(c, 0.0), ub(c, 10.0), rhs(m, 1.0);
  std::string sense(m, 'E');
  const vtest::ColumnForm A = vtest::column_form(a, c);
  EXPECT_EQ(VRNcopylp(env, lp, c, m, objsen, obj.data(), rhs.data(), sense.data(), A.beg.data(), A.cnt.data(),
                      A.ind.data(), A.val.data(), lb.data(), ub.data(), nullptr),
            0);
  const bool any = any_nonzero(q);
  if (any && separable) {
    std::vector<double> diag(c);
    for (int j = 0; j < c; ++j) diag[j] = q[j][j];
    EXPECT_EQ(VRNcopyqpsep(env, lp, diag.data()), 0);
  } else if (any) {
    const vtest::ColumnForm Q = vtest::column_form(q, c);
    EXPECT_EQ(VRNcopyquad(env, lp, Q.beg.data(), Q.cnt.data(), Q.ind.data(), Q.val.data()), 0);
  }
  return lp;
}

// A's row-wise copy: row r's nonzeros at beg[r] .. beg[r + 1] of col and val.
inline void row_copy(const Dense &a, int c, std::vector<int64_t> &beg, std::vector<int32_t> &col,
                     std::vector<double> &val) {
  beg.assign(1, 0);
  for (const auto &row : a) {
    for (int j = 0; j < c; ++j)
      if (row[j] != 0) {
        col.push_back(j);
        val.push_back(row[j]);
      }
    beg.push_back(static_cast<int64_t>(col.size()));
  }
}

// K in the system numbering: diagonal d, −σQ on the columns' block where
// `with_q`, A and Aᵀ off the diagonal.
inline Dense dense_k(const Dense &a, const Dense &q, const std::vector<double> &d, double sigma, bool with_q) {
  const int c = static_cast<int>(q.size()), m = static_cast<int>(a.size()), n = c + m;
  Dense k(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) k[i][i] = d[i];
  if (with_q)
    for (int i = 0; i < c; ++i)
      for (int j = 0; j < c; ++j) k[i][j] -= sigma * q[i][j];
  for (int r = 0; r < m; ++r)
    for (int j = 0; j < c; ++j) k[c + r][j] = k[j][c + r] = a[r][j];
  return k;
}

}  // namespace densetest
