// The bounds of a linearised quadratic objective's factors tightened over the
// LP relaxation, on problems the test builds with their record: the square
// form (x in [-3, 2] with a row x >= -1: x ends in [-1, 2] and its square
// column below 4), a fixed factor left alone, integer bounds rounded, and in
// product form a factor of infinite range bounded by a row or left unbounded
// (118 along a ray of negative curvature, 133 otherwise), and an infeasible
// relaxation (103).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "problem/mip_data/type_changes.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// min 0 over columns with the given bounds and one row per entry of rows
// (dense coefficients, sense, right-hand side).
struct Row {
  std::vector<double> a;
  char sense;
  double rhs;
};

vrnlp *build(Environment *env, const std::vector<double> &lb, const std::vector<double> &ub, const std::string &ctype,
             const std::vector<Row> &rows) {
  const int n = static_cast<int>(lb.size()), m = static_cast<int>(rows.size());
  std::vector<int64_t> beg(n);
  std::vector<int> cnt(n), ind;
  std::vector<double> val, obj(n, 0.0), rhs;
  std::string sense;
  for (int j = 0; j < n; ++j) {
    beg[j] = static_cast<int64_t>(ind.size());
    for (int i = 0; i < m; ++i)
      if (rows[i].a[j] != 0) {
        ind.push_back(i);
        val.push_back(rows[i].a[j]);
      }
    cnt[j] = static_cast<int>(ind.size() - beg[j]);
  }
  for (const Row &r : rows) {
    rhs.push_back(r.rhs);
    sense.push_back(r.sense);
  }
  if (ind.empty()) {
    ind.push_back(0);
    val.push_back(0);
  }
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, "relaxation");
  EXPECT_EQ(st, 0);
  EXPECT_EQ(lp_copy_lp(env, lp, n, m, 1, obj.data(), m ? rhs.data() : nullptr, m ? sense.data() : nullptr,
                       beg.data(), cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr,
                       nullptr),
            0);
  EXPECT_EQ(mip_copy_ctypes(env, lp, ctype.data()), 0);
  EXPECT_EQ(qc_create_mip_quad_data(env, lp), 0);
  return lp;
}

// The record of the square of x0 in column 2 (square form).
MipQuadData *square_record(Environment *env, vrnlp *lp) {
  MipQuadData *q = lp->quad_data;
  q->ncols = 2;
  q->nadded = 1;
  q->nsq = 1;
  q->sq_var = mem_alloc_n<int32_t>(env, 1);
  q->sq_col = mem_alloc_n<int32_t>(env, 1);
  q->sq_var[0] = 0;
  q->sq_col[0] = 2;
  return q;
}

// The record of one product x0 x1 in column 2 (coefficient a), or of the
// square of x0 in column 2 when square is set (product form).
void product_record(Environment *env, vrnlp *lp, double a, bool square) {
  MipQuadData *q = lp->quad_data;
  q->ncols = 2;
  q->nadded = 1;
  q->prod_nnz = square ? 1 : 2;
  q->prod_beg = mem_alloc_n<int64_t>(env, 3);
  q->prod_cnt = mem_alloc_n<int32_t>(env, 2);
  q->prod_col = mem_alloc_n<int32_t>(env, 2);
  q->prod_ind = mem_alloc_n<int32_t>(env, 2);
  q->prod_val = mem_alloc_n<double>(env, 2);
  q->prod_beg[0] = 0;
  q->prod_beg[1] = 1;
  q->prod_beg[2] = square ? 1 : 2;
  q->prod_cnt[0] = 1;
  q->prod_cnt[1] = square ? 0 : 1;
  q->prod_ind[0] = square ? 0 : 1, q->prod_col[0] = 2, q->prod_val[0] = a;
  q->prod_ind[1] = 0, q->prod_col[1] = 2, q->prod_val[1] = a;
}

}  // namespace

TEST(LinearizedBounds, SquareFormTightensTheFactorAndItsSquare) {
  vtest::TestEnv env;
  // Columns x0 (squared into x2, the appended column), x1 an integer that no
  // product uses, whose bounds end integral.
  struct Case {
    const char *name;
    double x_lower, x_upper;
    std::vector<double> want;  // lb x0, ub x0, ub x2, lb x1, ub x1
  };
  const Case cases[] = {
      {"row raises the lower bound", -3, 2, {-1, 2, 4, 1, 4}},
      {"fixed factor: no solve, square bound kept", 1.5, 1.5, {1.5, 1.5, 9, 1, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> lb = {c.x_lower, 0.2, 0}, ub = {c.x_upper, 3.9999999, 9};
    vrnlp *lp = build(env, lb, ub, "CIC", {{{1, 0, 0}, 'G', -1}});
    MipQuadData *q = square_record(env, lp);
    int status = -1;
    ASSERT_EQ(qc_tighten_quad_bounds(env, lp, q, lb.data(), ub.data(), &status, "CIC"), 0);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(lb[0], c.want[0], 1e-9);
    EXPECT_NEAR(ub[0], c.want[1], 1e-9);
    EXPECT_NEAR(ub[2], c.want[2], 1e-9);
    EXPECT_EQ(lb[1], c.want[3]);
    EXPECT_EQ(ub[1], c.want[4]);
    lp_free_problem(env, &lp);
  }
}

// Bounds propagated through the rows with the column types, before any LP:
// x0 <= x1 and 2 x1 <= 3 with x1 integer leave x1 in {0, 1} and so x0 <= 1
// (the LP alone reaches x0 = 1.5), and the square column of x0 in [-1, 5]
// gets max(lb^2, ub^2) over the propagated range: 1.  Without the types the
// LP's 1.5 and 2.25 are the best.
TEST(LinearizedBounds, PropagationWithTheColumnTypesComesFirst) {
  vtest::TestEnv env;
  for (bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "x1 integer" : "no types");
    std::vector<double> lb = {-1, 0, 0}, ub = {5, 5, 100};
    vrnlp *lp = build(env, lb, ub, typed ? "CIC" : "CCC", {{{1, -1, 0}, 'L', 0}, {{0, 2, 0}, 'L', 3}});
    MipQuadData *q = square_record(env, lp);
    int status = -1;
    ASSERT_EQ(qc_tighten_quad_bounds(env, lp, q, lb.data(), ub.data(), &status, typed ? "CIC" : nullptr), 0);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(lb[0], -1, 1e-9);
    EXPECT_NEAR(ub[0], typed ? 1 : 1.5, 1e-9);
    EXPECT_NEAR(ub[2], typed ? 1 : 2.25, 1e-9);
    if (typed) {
      EXPECT_EQ(ub[1], 1);
    }
    lp_free_problem(env, &lp);
  }
}

// Rows the bounds cannot meet: the relaxation has no point (103).
TEST(LinearizedBounds, PropagationFindsTheRelaxationEmpty) {
  vtest::TestEnv env;
  std::vector<double> lb = {-1, 0, 0}, ub = {5, 5, 100};
  // x0 + x1 >= 11 with x0 <= 5 and x1 <= 5.
  vrnlp *lp = build(env, lb, ub, "CIC", {{{1, 1, 0}, 'G', 11}});
  MipQuadData *q = square_record(env, lp);
  int status = -1;
  ASSERT_EQ(qc_tighten_quad_bounds(env, lp, q, lb.data(), ub.data(), &status, "CIC"), 0);
  EXPECT_EQ(status, 103);
  lp_free_problem(env, &lp);
}

TEST(LinearizedBounds, ProductFormFactorsOfInfiniteRange) {
  vtest::TestEnv env;
  struct Case {
    const char *name;
    double a;             // the product's coefficient
    bool square;          // x0 squared instead of x0 x1
    std::vector<Row> rows;
    int status;
    double x0_upper;      // expected when status is 0
  };
  const Case cases[] = {
      {"a row bounds the factor", -1, false, {{{1, 1, 0}, 'L', 3}}, 0, 2},
      {"concave square falls along its ray", -1, true, {}, 118, 0},
      {"bilinear term along one factor", -1, false, {}, 133, 0},
      {"infeasible relaxation", 1, false, {{{1, 1, 0}, 'G', 10}, {{1, 0, 0}, 'L', 2}}, 103, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // x0 in [0, inf), x1 in [1, 2], x2 the product column.
    std::vector<double> lb = {0, 1, -1e20}, ub = {1e20, 2, 1e20};
    vrnlp *lp = build(env, lb, ub, "CCC", c.rows);
    product_record(env, lp, c.a, c.square);
    int status = -1;
    ASSERT_EQ(qc_tighten_quad_bounds(env, lp, lp->quad_data, lb.data(), ub.data(), &status, "CCC"), 0);
    EXPECT_EQ(status, c.status);
    if (c.status == 0) {
      EXPECT_NEAR(ub[0], c.x0_upper, 1e-9);
      // The product column takes the range of x0 x1 over the new box.
      EXPECT_NEAR(lb[2], 0, 1e-9);
      EXPECT_NEAR(ub[2], c.x0_upper * 2, 1e-9);
    }
    lp_free_problem(env, &lp);
  }
}
