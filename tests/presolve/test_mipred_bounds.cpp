// The bound and coefficient reductions of the mixed-integer presolve, each
// run on the record of a small model: row bound strengthening, coefficient
// strengthening, integer row scaling with right-hand-side rounding, dual
// fixing of singleton columns, dual bounds from singleton columns, lattice
// detection and coefficient tightening.  Each case checks what the reduction
// did; tiny random models check by enumeration that the primal reductions
// keep every integer point (the strengthening ones exactly the integer
// points) and that the dual ones keep the optimal value.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mipredfixture.h"
#include "presolve/linear/linear.h"

namespace {

using mipred::Model;
using mipred::Record;
constexpr double INF = 1e20;

// ---------------------------------------------------------------------------
// Row bound strengthening

TEST(MipRowBounds, BothUpperBoundsFromOneRow) {
  Record R({1, {1, 1}, {0, 0}, {10, 10}, {{1, 1}}, "L", {4}, "CC"});
  ASSERT_EQ(pre_strengthen_bounds_from_rows(R.env(), R.lp(), nullptr), 0);
  EXPECT_NEAR(R.rec->ub[0], 4, 1e-9);
  EXPECT_NEAR(R.rec->ub[1], 4, 1e-9);
}

TEST(MipRowBounds, OneInfiniteContributionBoundsOnlyItsColumn) {
  Record R({1, {1, 1}, {0, -INF}, {10, 10}, {{1, 1}}, "L", {4}, "CC"});
  ASSERT_EQ(pre_strengthen_bounds_from_rows(R.env(), R.lp(), nullptr), 0);
  EXPECT_NEAR(R.rec->ub[1], 4, 1e-9);
  EXPECT_EQ(R.rec->ub[0], 10);
}

TEST(MipRowBounds, SlackOfTheToleranceChangesNothing) {
  Record R({1, {1, 1}, {0, 0}, {10, 10}, {{1, 1}}, "L", {1e-10}, "CC"});
  ASSERT_EQ(pre_strengthen_bounds_from_rows(R.env(), R.lp(), nullptr), 0);
  EXPECT_EQ(R.rec->ub[0], 10);
  EXPECT_EQ(R.rec->ub[1], 10);
}

TEST(MipRowBounds, EqualityRowBoundsBothWays) {
  Record R({1, {1, 1}, {0, 1}, {3, 5}, {{1, -1}}, "E", {0}, "II"});
  ASSERT_EQ(pre_strengthen_bounds_from_rows(R.env(), R.lp(), nullptr), 0);
  EXPECT_EQ(R.rec->lb[0], 1);
  EXPECT_EQ(R.rec->ub[1], 3);
}

// Two rows that push each other's lower bounds up without end (x >= 1.5 y -
// 1.5, y >= 4 x + 12, both free above) have no point: the bounds grow by 6
// each round, and a bound that reaches +infinity is the proof, never a bound
// that means none.  Before, the sweeps left x >= 1e20 (clamped to infinity,
// so no crossing) and the presolved MIP ran to its limits on an LP "optimum"
// of 1e21 (the Benders sweep's 10-column seed 9916, kept here whole), where
// without presolve the root proves infeasibility.
TEST(MipRowBounds, BoundsRisingWithoutEndAreInfeasible) {
  Record R({1, {0, 0}, {0, 0}, {INF, INF}, {{2, -3}, {-4, 1}}, "GG", {3, 12}, "CC"});
  int st = 0;
  for (int pass = 0; pass < 40 && st == 0; ++pass) st = pre_strengthen_bounds_from_rows(R.env(), R.lp(), nullptr);
  EXPECT_EQ(st, 1117);
  int64_t count = 0;
  Record S({1, {1}, {0}, {INF}, {{1}}, "G", {0}, "C"});
  EXPECT_EQ(pre_tighten_column_bounds(S.env(), S.rec, 0, -1, 1, &count, 1e25, INF), 1117);
}

TEST(MipRowBounds, TheSweepsInfeasibleMipEndsInfeasibleWithPresolve) {
  // min -3x1 + 4.5x3 + 1.5x4 + 1.5x5 + 3.5x6 + 0.5x7 + 4.5x8 + 2x9 + 0.5x10,
  // x1 binary, x2 integer in [1, 2]: c1 and c3 have no point (c3 forces
  // x5 >= 12 + 4 x3, c1 then 6 x2 + 10 x3 <= -30).
  const Model t{1,
                {-3, 0, 4.5, 1.5, 1.5, 3.5, 0.5, 4.5, 2, 0.5},
                {0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
                {1, 2, INF, 9, INF, 10, 2, 3, INF, 9},
                {{0, 3, 2, 0, -3, 0, 0, 0, 0, 0},
                 {-3, -4, 3, -4, 0, 0, 0, 0, 0, 0},
                 {0, -3, -4, 0, 1, 0, 0, 0, 0, 0},
                 {1, 1, 1, -2, 1, 0, 0, 0, 0, 0},
                 {-1, 4, 0, 0, 0, 2, -4, 1, 0, -4},
                 {1, 2, 0, 0, 0, 1, 4, 4, 3, 1},
                 {0, -4, 0, 0, 0, 0, 1, 4, 4, 0}},
                "GGGGGGE",
                {3, 0, 9, -1, -3, -1, -1},
                "BICCCCCCCC"};
  for (int preind : {1, 0}) {
    SCOPED_TRACE(preind);
    vtest::DenseModel m(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {}, {{VRN_PARAM_MIPDISPLAY, 0}});
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, t.ctype.c_str()), 0);
    VRNsetintparam(m.env, VRN_PARAM_PREIND, preind);
    VRNsetintparam(m.env, VRN_PARAM_THREADS, 1);
    VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 1000);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 103);
  }
}

// ---------------------------------------------------------------------------
// Coefficient strengthening

TEST(MipCoefStrengthen, CutsCoefficientToTheExcess) {
  Record R({1, {1, 1}, {0, 0}, {1, 1}, {{3, 1}}, "L", {3}, "BB"});
  pre_strengthen_coefficients(R.rec, R.rec->counter);
  // The excess comes from the outward-rounded activity: 1 within rounding.
  EXPECT_NEAR(R.coef(0, 0), 1, 1e-12);
  EXPECT_EQ(R.col_coef(0, 0), R.coef(0, 0));
  EXPECT_EQ(R.coef(0, 1), 1);
  EXPECT_NEAR(R.rec->row_hi[0], 1, 1e-12);
}

TEST(MipCoefStrengthen, LeavesRowsAlone) {
  struct Case {
    const char *what;
    Model m;
    int level;
  };
  const Case cases[] = {
      {"excess within 100 tolerances", {1, {1, 1}, {0, 0}, {1, 1}, {{3, 1}}, "L", {4 - 5e-5}, "BB"}, 2},
      {"fractional excess below level 2", {1, {1, 1}, {0, 0}, {1, 1}, {{1.5, 1}}, "L", {2}, "BB"}, 1},
      {"infinite contribution", {1, {1, 1}, {0, 0}, {1, INF}, {{3, 1}}, "L", {3}, "BI"}, 2},
      {"equality row", {1, {1, 1}, {0, 0}, {1, 1}, {{3, 1}}, "E", {3}, "BB"}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Record R(c.m);
    R.rec->coeredind = c.level;
    const int64_t before = R.rec->coefs_changed;
    pre_strengthen_coefficients(R.rec, R.rec->counter);
    EXPECT_EQ(R.rec->coefs_changed, before);
    EXPECT_EQ(R.coef(0, 0), c.m.rows[0][0]);
  }
}

TEST(MipCoefStrengthen, FractionalExcessAtLevelTwoAndContinuousKept) {
  Record R({1, {1, 1}, {0, 0}, {1, 1}, {{1.5, 1}}, "L", {2}, "BB"});
  pre_strengthen_coefficients(R.rec, R.rec->counter);
  EXPECT_NEAR(R.coef(0, 0), 0.5, 1e-12);
  EXPECT_NEAR(R.coef(0, 1), 0.5, 1e-12);
  EXPECT_NEAR(R.rec->row_hi[0], 0.5, 1e-12);
  Record C({1, {1, 1}, {0, 0}, {1, 1}, {{3, 3}}, "L", {5}, "BC"});
  pre_strengthen_coefficients(C.rec, C.rec->counter);
  EXPECT_NEAR(C.coef(0, 0), 1, 1e-12);
  EXPECT_EQ(C.coef(0, 1), 3);
  EXPECT_NEAR(C.rec->row_hi[0], 3, 1e-12);
}

// A precedence row of a time-window model, C_j >= C_i + s when the binary
// says so, written with a big M: the binary's coefficient must come down to
// the largest violation the windows allow, s + u_i - l_j, whichever side the
// binary switches, whichever way the row is written and whatever the kind of
// the start times; at 0 and 1 the row must keep exactly its points.
TEST(MipCoefStrengthen, BigMPrecedenceRowsComeDownToTheWindows) {
  struct Case {
    const char *what;
    const char *ctype;  // binary, then the start times C_i and C_j
    char sense;
    bool on_at_one;     // the precedence holds when the binary is 1 (else 0)
    double li, ui, lj, uj, s;
  };
  const double M = 1e6;
  const Case cases[] = {
      {"continuous starts, binary on at 1", "BCC", 'L', true, 350, 370, 400, 470, 67},
      {"integer starts, binary on at 1", "BII", 'L', true, 350, 370, 400, 470, 67},
      {"integer starts, row written as >=", "BII", 'G', true, 350, 370, 400, 470, 67},
      {"continuous starts, binary on at 0", "BCC", 'L', false, 0, 10, 0, 10, 5},
      {"integer starts, binary on at 0, >=", "BII", 'G', false, 0, 10, 0, 10, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Normalized:  a x + C_i - C_j <= b  with a = M, b = M - s (on at 1) or
    // a = -M, b = -s (on at 0); a '>=' row is the negation.
    const double a = c.on_at_one ? M : -M, b = c.on_at_one ? M - c.s : -c.s;
    const double g = c.sense == 'G' ? -1 : 1;
    Record R({1, {0, 0, 0}, {0, c.li, c.lj}, {1, c.ui, c.uj}, {{g * a, g, -g}}, std::string(1, c.sense), {g * b},
              c.ctype});
    pre_strengthen_coefficients(R.rec, R.rec->counter);
    const double tight = c.s + c.ui - c.lj;  // the largest C_i - C_j + s over the windows
    EXPECT_NEAR(g * R.coef(0, 0), c.on_at_one ? tight : -tight, 1e-6);
    EXPECT_EQ(R.coef(0, 0), R.col_coef(0, 0));
    const double side = c.sense == 'G' ? R.rec->row_lo[0] : R.rec->row_hi[0];
    // Over the integer grid of the windows and both values of the binary, the
    // old row and the new one hold at the same points.
    int points = 0;
    for (int x = 0; x <= 1; ++x)
      for (double ci = c.li; ci <= c.ui; ci += 1)
        for (double cj = c.lj; cj <= c.uj; cj += 1) {
          const bool before = a * x + ci - cj <= b + 1e-6;
          const double act = g * (R.coef(0, 0) * x + R.coef(0, 1) * ci + R.coef(0, 2) * cj);
          const bool after = act <= g * side + 1e-6;
          EXPECT_EQ(before, after) << "x " << x << " C_i " << ci << " C_j " << cj;
          points += before;
        }
    EXPECT_GT(points, 0);
  }
}

// ---------------------------------------------------------------------------
// Integer row scaling

TEST(MipIntegerRowScaling, DividesAndRounds) {
  struct Case {
    std::vector<double> row;
    char sense;
    double rhs;
    std::vector<double> want_row;
    double want_rhs;
  };
  const Case cases[] = {
      {{2, 4}, 'L', 7, {1, 2}, 3},       {{3, 3}, 'G', 4, {1, 1}, 2},
      {{0.5, 0.5}, 'L', 1, {1, 1}, 2},   {{1, 1}, 'L', 2.999995, {1, 1}, 2.999995},
  };
  for (const Case &c : cases) {
    Record R({1, {1, 1}, {0, 0}, {3, 3}, {c.row}, std::string(1, c.sense), {c.rhs}, "II"});
    ASSERT_EQ(pre_scale_integer_rows(R.env(), R.lp()), 0);
    EXPECT_EQ(R.coef(0, 0), c.want_row[0]);
    EXPECT_EQ(R.coef(0, 1), c.want_row[1]);
    EXPECT_EQ(R.col_coef(0, 1), c.want_row[1]);
    EXPECT_EQ(c.sense == 'L' ? R.rec->row_hi[0] : R.rec->row_lo[0], c.want_rhs);
  }
}

TEST(MipIntegerRowScaling, InfeasibleEqualityIsReported) {
  Record R({1, {1, 1}, {0, 0}, {3, 3}, {{2, 2}}, "E", {3}, "II"});
  EXPECT_EQ(pre_scale_integer_rows(R.env(), R.lp()), 1117);
  EXPECT_NE(R.dm.out.text.find("Integer infeasible equality row 'c1'."), std::string::npos) << R.dm.out.text;
}

TEST(MipIntegerRowScaling, ContinuousOrSingleEntryRowsAreLeft) {
  Record R({1, {1, 1, 1}, {0, 0, 0}, {3, 3, 3}, {{2, 4, 0}, {2, 0, 2}, {0, 0, 2}}, "LLL", {7, 7, 7}, "IIC"});
  ASSERT_EQ(pre_scale_integer_rows(R.env(), R.lp()), 0);
  EXPECT_EQ(R.coef(1, 0), 2);
  EXPECT_EQ(R.rec->row_hi[1], 7);
  EXPECT_EQ(R.coef(2, 2), 2);
  EXPECT_EQ(R.rec->row_hi[0], 3);
}

// ---------------------------------------------------------------------------
// Dual fixing of singleton columns

TEST(MipSingletonDualFix, FirstKindInOrderOfGain) {
  // min -x - 2y, x + y + z <= 10, z also in a second row.
  Record R({1, {-1, -2, 0, 0}, {0, 0, 0, 0}, {4, 4, 1, 5}, {{1, 1, 1, 0}, {0, 0, 1, 1}}, "LL", {10, 5}, "CCCI"});
  ASSERT_EQ(pre_fix_singleton_columns_by_dual(R.env(), R.lp()), 0);
  EXPECT_LT(R.rec->col_active[0], 0);
  EXPECT_LT(R.rec->col_active[1], 0);
  EXPECT_EQ(R.rec->lb[0], 4);
  EXPECT_EQ(R.rec->lb[1], 4);
  EXPECT_GE(R.rec->col_active[2], 0);
}

TEST(MipSingletonDualFix, SecondKindOnlyWhenTheRowNeedsAll) {
  for (double xu : {10.0, 1.0}) {
    Record R({1, {1, 0, 0}, {0, 0, 0}, {xu, 3, 5}, {{1, 1, 0}, {0, 1, 1}}, "GL", {5, 6}, "CII"});
    ASSERT_EQ(pre_fix_singleton_columns_by_dual(R.env(), R.lp()), 0);
    if (xu == 10.0) {
      EXPECT_GE(R.rec->col_active[0], 0);
    } else {
      EXPECT_EQ(R.rec->lb[0], 1);
    }
  }
}

TEST(MipSingletonDualFix, IntegerCandidatesNeedOneCoefficient) {
  for (double second : {3.0, 2.0}) {
    Record R({1, {-1, -1, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{2, second, 1, 0}, {0, 0, 1, 1}}, "LL", {9, 1}, "IICC"});
    ASSERT_EQ(pre_fix_singleton_columns_by_dual(R.env(), R.lp()), 0);
    if (second == 3.0) {
      EXPECT_GE(R.rec->col_active[0], 0);
    } else {
      EXPECT_LT(R.rec->col_active[0], 0);
    }
  }
}

TEST(MipSingletonDualFix, MostlyBinaryOrEqualityRowsUntouched) {
  Record E({1, {-1, 0}, {0, 0}, {4, 5}, {{1, 1}}, "E", {10}, "CI"});
  ASSERT_EQ(pre_fix_singleton_columns_by_dual(E.env(), E.lp()), 0);
  EXPECT_GE(E.rec->col_active[0], 0);
  // 200 binaries and one continuous singleton that could be fixed.
  Model m{1, {}, {}, {}, {std::vector<double>(201, 0.0)}, "L", {1000}, ""};
  for (int j = 0; j < 201; ++j) {
    m.obj.push_back(j == 0 ? -1 : 0);
    m.lb.push_back(0);
    m.ub.push_back(1);
    m.ctype.push_back(j == 0 ? 'C' : 'B');
    m.rows[0][j] = 1;
  }
  Record B(m);
  ASSERT_EQ(pre_fix_singleton_columns_by_dual(B.env(), B.lp()), 0);
  EXPECT_GE(B.rec->col_active[0], 0);
}

// ---------------------------------------------------------------------------
// Dual bounds of the rows

// min 1.05 x + z - 0.1 w with x + z >= 1.5 and x + w <= 4, x in [0, 10],
// w in [0, 4], z >= 0 without an upper bound (zu = INF) or with one that no
// optimum reaches (the enumeration's copy).  The singleton z prices the first
// row's dual at 1 at most; x pays 1.05 against it.  With z continuous x sits
// at 0 at every optimum (z = 1.5, w = 4: 1.1).  With z integer the rounding
// of z costs more than x's premium: z = 1, x = 0.5, w = 3.5 gives 1.175,
// while x = 0 forces z = 2 (1.6).
Model priced_row_model(const std::string &ctype, double zu) {
  return {1, {1.05, 1, -0.1}, {0, 0, 0}, {10, zu, 4}, {{1, 1, 0}, {1, 0, 1}}, "GL", {1.5, 4}, ctype};
}

TEST(MipDualBounds, OnlyContinuousSingletonsPriceTheirRow) {
  struct Case {
    const char *ctype;
    bool x_fixed;
    double optimum;  // by hand: x = 0 and z = 1.5; z = 1 and x = 0.5; x = 0 and z = 2
  };
  // An integer x may be fixed by the argument; an integer z may not supply it.
  for (const Case c : {Case{"CCC", true, 1.1}, Case{"ICC", true, 1.1}, Case{"CIC", false, 1.175},
                       Case{"IIC", false, 1.6}}) {
    SCOPED_TRACE(c.ctype);
    Record R(priced_row_model(c.ctype, INF));
    ASSERT_EQ(pre_dual_bounds(R.env(), R.rec), 0);
    EXPECT_EQ(R.rec->col_active[0] < 0, c.x_fixed);
    EXPECT_EQ(R.rec->ub[0], 10);
    // The optimum of the bounded copy (every optimum has z <= 3) must stay
    // feasible in the record.
    const mipred::BruteForce bf = mipred::brute_force(priced_row_model(c.ctype, 3));
    ASSERT_TRUE(bf.feasible);
    EXPECT_NEAR(bf.optimum, c.optimum, 1e-9);
    bool kept = false;
    for (const auto &x : bf.points)
      if (std::fabs(mipred::objective_of(priced_row_model(c.ctype, 3), x) - bf.optimum) <= 1e-9 &&
          (R.rec->col_active[0] < 0 ? x[0] == R.rec->lb[0]
                                    : x[0] >= R.rec->lb[0] - 1e-9 && x[0] <= R.rec->ub[0] + 1e-9))
        kept = true;
    EXPECT_TRUE(kept);
  }
}

TEST(MipDualBounds, RowSidesAloneFixAnIntegerColumn) {
  // min x - y, x integer in [0, 6] only in '<=' rows with positive entries:
  // every dual is at most 0, so x's reduced cost is at least 1 and x = 0.
  Record R({1, {1, -1}, {0, 0}, {6, 3}, {{2, 1}, {1, 0}}, "LL", {5, 4}, "IC"});
  ASSERT_EQ(pre_dual_bounds(R.env(), R.rec), 0);
  EXPECT_LT(R.rec->col_active[0], 0);
  EXPECT_EQ(R.rec->lb[0], 0);
  EXPECT_GE(R.rec->col_active[1], 0);
}

// min 1.5 k + w + 0.5 v with k + w >= 1.5 and w + v >= 1, k in [0, 5],
// v in [0, 3], w >= 0 without an upper bound (wu = INF) or with one that no
// optimum reaches (the enumeration's copy).  w has two entries: its reduced
// cost 1 - y1 - y2 must stay >= 0, so both duals are at most 1, and k then
// pays 1.5 - y1 >= 0.5: k = 0 at every optimum (w = 1.5: 1.5).  k is looked
// at before w, so the fixing needs the second pass.  With w integer the
// argument fails and k is needed: w = 1, k = 0.5 gives 1.75 (w = 2: 2).
Model two_row_price_model(const std::string &ctype, double wu) {
  return {1, {1.5, 1, 0.5}, {0, 0, 0}, {5, wu, 3}, {{1, 1, 0}, {0, 1, 1}}, "GG", {1.5, 1}, ctype};
}

TEST(MipDualBounds, ColumnsWithSeveralEntriesBoundTheDualsOfTheirRows) {
  struct Case {
    const char *ctype;  // k, w, v
    bool k_fixed;
    double optimum;  // by hand, as above
  };
  for (const Case c : {Case{"CCC", true, 1.5}, Case{"ICC", true, 1.5}, Case{"CIC", false, 1.75}}) {
    SCOPED_TRACE(c.ctype);
    Record R(two_row_price_model(c.ctype, INF));
    ASSERT_EQ(pre_dual_bounds(R.env(), R.rec), 0);
    EXPECT_EQ(R.rec->col_active[0] < 0, c.k_fixed);
    EXPECT_EQ(R.rec->lb[0], 0);
    EXPECT_GE(R.rec->col_active[1], 0);
    EXPECT_GE(R.rec->col_active[2], 0);
    const Model bounded = two_row_price_model(c.ctype, 4);
    const mipred::BruteForce bf = mipred::brute_force(bounded);
    ASSERT_TRUE(bf.feasible);
    EXPECT_NEAR(bf.optimum, c.optimum, 1e-9);
    // Some optimum of the enumeration lies in what the record keeps of k.
    bool kept = false;
    for (const auto &x : bf.points)
      if (std::fabs(mipred::objective_of(bounded, x) - bf.optimum) <= 1e-9 &&
          (R.rec->col_active[0] < 0 ? x[0] == R.rec->lb[0] : x[0] <= R.rec->ub[0] + 1e-9))
        kept = true;
    EXPECT_TRUE(kept);
  }
}

// min c x + 2 s + t with x - s <= 4 and x + t >= 1, x, s >= 0 without upper
// bounds, t in [0, 5].  The singleton s bounds the first row's dual below by
// -2; x's reduced cost c - y1 - y2 must stay >= 0, so y1 <= c + 2 - 2 = c.
// For c below 0 by more than the margin 0.001 the first row's dual is
// negative: the row is tight at every optimum (x = 4) and becomes an
// equality.  On a copy derived twice over (no sign rule on x's cost).  An
// integer x bounds no dual.
TEST(MipDualBounds, ARowWhoseDualExcludesZeroBecomesAnEquality) {
  struct Case {
    const char *ctype;  // x, s, t
    double c;
    bool equality;
  };
  for (const Case c : {Case{"CCC", -0.5, true}, Case{"CCC", -0.0015, true}, Case{"CCC", -0.0005, false},
                       Case{"ICC", -0.5, false}}) {
    SCOPED_TRACE(std::string(c.ctype) + " " + std::to_string(c.c));
    auto model = [&](double xu, double su) {
      return Model{1, {c.c, 2, 1}, {0, 0, 0}, {xu, su, 5}, {{1, -1, 0}, {1, 0, 1}}, "LG", {4, 1}, c.ctype};
    };
    Record R(model(INF, INF));
    R.rec->derived_level = 2;
    ASSERT_EQ(pre_dual_bounds(R.env(), R.rec), 0);
    EXPECT_EQ(R.rec->row_lo[0] == R.rec->row_hi[0], c.equality);
    EXPECT_EQ(R.rec->row_hi[0], 4);
    EXPECT_EQ(R.rec->row_lo[1], 1);
    EXPECT_TRUE(pre_is_inf(R.rec->row_hi[1]));
    for (int j = 0; j < 3; ++j) EXPECT_GE(R.rec->col_active[j], 0);
    // Every optimum of the bounded copy (x = 4, s = t = 0) is tight.
    const Model bounded = model(20, 20);
    const mipred::BruteForce bf = mipred::brute_force(bounded);
    ASSERT_TRUE(bf.feasible);
    EXPECT_NEAR(bf.optimum, 4 * c.c, 1e-9);
    for (const auto &x : bf.points)
      if (std::fabs(mipred::objective_of(bounded, x) - bf.optimum) <= 1e-9) {
        EXPECT_NEAR(x[0] - x[1], 4, 1e-9);
      }
  }
}

// Every allocation of the reduction failing in turn: it reports 1001 or
// returns 0, and a 0 without the fixing leaves the record as it was; with
// enough memory k is fixed.
TEST(MipDualBounds, FailedAllocationsChangeNothingOrReportOutOfMemory) {
  bool fixed = false;
  for (int budget = 0; budget < 200 && !fixed; ++budget) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    Record R(two_row_price_model("CCC", INF));
    Environment *e = R.env();
    Allocator *own = e->allocator;
    vtest::FailingAllocator fa(budget);
    e->allocator = &fa.base;
    const int st = pre_dual_bounds(e, R.rec);
    e->allocator = own;
    ASSERT_TRUE(st == 0 || st == 1001) << st;
    if (st != 0) continue;
    fixed = R.rec->col_active[0] < 0;
    if (!fixed) {
      for (int j = 0; j < 3; ++j) EXPECT_GE(R.rec->col_active[j], 0);
      EXPECT_EQ(R.rec->row_lo[0], 1.5);
      EXPECT_TRUE(pre_is_inf(R.rec->row_hi[0]));
    }
  }
  EXPECT_TRUE(fixed);
}

TEST(MipDualBounds, SolvesKeepTheOptimumOfTheIntegerRounding) {
  // The whole MIP solve at the defaults and with presolve's dual reductions
  // only, the incumbent checked on the model as given against the optimum of
  // the enumeration.
  struct Case {
    Model (*model)(const std::string &, double);
    const char *ctype;
    double bound;  // the enumeration's bound of the unbounded column
  };
  for (const Case tc : {Case{priced_row_model, "CCC", 3}, Case{priced_row_model, "CIC", 3},
                       Case{priced_row_model, "IIC", 3}, Case{two_row_price_model, "CCC", 4},
                       Case{two_row_price_model, "ICC", 4}, Case{two_row_price_model, "CIC", 4}}) {
    const char *ctype = tc.ctype;
    SCOPED_TRACE(ctype);
    const Model t = tc.model(ctype, INF);
    const mipred::BruteForce bf = mipred::brute_force(tc.model(ctype, tc.bound));
    ASSERT_TRUE(bf.feasible);
    for (int reduce : {3, 2}) {
      vtest::DenseModel m(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {}, {{VRN_PARAM_MIPDISPLAY, 0}});
      ASSERT_EQ(VRNcopyctype(m.env, m.lp, t.ctype.c_str()), 0);
      VRNsetintparam(m.env, VRN_PARAM_REDUCE, reduce);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
      ASSERT_EQ(VRNgetstat(m.env, m.lp), 101);
      double z = 0;
      ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
      EXPECT_NEAR(z, bf.optimum, 1e-9);
      std::vector<double> x(3);
      ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, 2), 0);
      const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
      EXPECT_TRUE(c.feasible) << c.why;
      EXPECT_NEAR(mipred::objective_of(t, x), bf.optimum, 1e-9);
    }
  }
}

// ---------------------------------------------------------------------------
// Dual bounds from singleton columns

Model singleton_model(double x_obj) {
  // Rows: x + y <= 10 (y singleton, obj -1), x + v <= 20 (v singleton, obj
  // -0.1), s1 + s2 + s3 >= 1 (three singletons); x in [0, 8].
  return {1,
          {x_obj, -1, -0.1, 1, 1, 1},
          {0, 0, 0, 0, 0, 0},
          {8, 10, 20, 1, 1, 1},
          {{1, 1, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 1}},
          "LLG",
          {10, 20, 1},
          "CCCCCC"};
}

TEST(MipSingletonDualBounds, UpperBoundDropsWhereTheSlopeTurnsPositive) {
  Record R(singleton_model(0.5));
  int count = 0;
  ASSERT_EQ(pre_dual_bounds_from_singletons(R.env(), R.rec, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(R.rec->ub[0], 0);
  // With a price below what the rows pay, x keeps its range.
  Record K(singleton_model(-2));
  ASSERT_EQ(pre_dual_bounds_from_singletons(K.env(), K.rec, &count), 0);
  EXPECT_EQ(K.rec->ub[0], 8);
}

TEST(MipSingletonDualBounds, TooFewSingletons) {
  Model m = singleton_model(0.5);
  m.rows[2][5] = 0;
  m.rows[1][5] = 1;  // s3 now shares row 1: four singletons
  m.rows[0][5] = 1;
  Record R(m);
  int count = 0;
  ASSERT_EQ(pre_dual_bounds_from_singletons(R.env(), R.rec, &count), 0);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(R.rec->ub[0], 8);
}

TEST(MipSingletonDualBounds, IntegralRowMakesItsSingletonInteger) {
  for (double zu : {5.0, 1.0}) {
    // 2 x1 + 3 x2 + z = 7, x1 and x2 also in the second row.
    Model m{1, {0, 0, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0}, {3, 3, zu, 1, 1, 1, 1},
            {{2, 3, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 1, 1}}, "EL", {7, 4}, "IICCCCC"};
    Record R(m);
    int count = 0;
    ASSERT_EQ(pre_dual_bounds_from_singletons(R.env(), R.rec, &count), 0);
    EXPECT_EQ(R.rec->col_type[2], zu == 5.0 ? 'I' : 'B');
  }
}

TEST(MipSingletonDualBounds, EmptyDualIntervalStops) {
  Model m = singleton_model(0.5);
  m.lb[1] = -INF;  // y: no lower bound, price 1 > 0 on a '<=' row
  m.obj[1] = 1;
  Record R(m);
  int count = 7;
  ASSERT_EQ(pre_dual_bounds_from_singletons(R.env(), R.rec, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(R.rec->ub[0], 8);
}

// ---------------------------------------------------------------------------
// The rows the later stage visits

// block, with ten continuous columns on [0, 1] and ten redundant rows over
// them after it: enough rows and columns for the change queues.
Model padded(Model block) {
  const int n0 = static_cast<int>(block.obj.size()), pad = 10;
  for (auto &row : block.rows) row.resize(n0 + pad, 0.0);
  for (int k = 0; k < pad; ++k) {
    block.obj.push_back(0);
    block.lb.push_back(0);
    block.ub.push_back(1);
    block.ctype.push_back('C');
    std::vector<double> row(n0 + pad, 0.0);
    row[n0 + k] = 1;
    row[n0 + (k + 1) % pad] = 1;
    block.rows.push_back(row);
    block.sense.push_back('L');
    block.rhs.push_back(5);
  }
  return block;
}

TEST(MipLaterStageRows, EachRowReductionVisitsTheRowsChangedSinceThePassBegan) {
  // The later stage of a pass (change mode 2) visits the second queue set,
  // which holds every row in the first pass; the visit list of the last
  // primal repetition is empty here.  Each row reduction must still reach
  // the block's rows.
  struct Case {
    const char *what;
    Model block;
    std::function<int(Record &)> run;
    std::function<void(const Record &)> check;
  };
  const Case cases[] = {
      {"integer row scaling", {1, {1, 1}, {0, 0}, {3, 3}, {{2, 4}}, "L", {7}, "II"},
       [](Record &R) { return pre_scale_integer_rows(R.env(), R.lp()); },
       [](const Record &R) {
         EXPECT_EQ(R.coef(0, 0), 1);
         EXPECT_EQ(R.coef(0, 1), 2);
         EXPECT_EQ(R.rec->row_hi[0], 3);
       }},
      {"coefficient tightening", {1, {0, 0}, {0, 0}, {1, 1}, {{3, 3}}, "L", {4}, "BB"},
       [](Record &R) {
         pre_coef_tighten(R.rec, R.rec->counter);
         return 0;
       },
       [](const Record &R) {
         EXPECT_NEAR(R.coef(0, 0), 4, 1e-9);
         EXPECT_NEAR(R.coef(0, 1), 4, 1e-9);
       }},
      {"dual fixing of singleton columns",
       {1, {-1, -2, 0, 0}, {0, 0, 0, 0}, {4, 4, 1, 5}, {{1, 1, 1, 0}, {0, 0, 1, 1}}, "LL", {10, 5}, "CCCI"},
       [](Record &R) { return pre_fix_singleton_columns_by_dual(R.env(), R.lp()); },
       [](const Record &R) {
         EXPECT_LT(R.rec->col_active[0], 0);
         EXPECT_LT(R.rec->col_active[1], 0);
         EXPECT_EQ(R.rec->lb[1], 4);
       }},
      {"lattice detection from equalities", {1, {0, 0}, {0, 0}, {4, 9}, {{1, 2}}, "E", {5}, "CI"},
       [](Record &R) { return pre_vargcd_detect_equalities(R.env(), R.rec, 0); },
       [](const Record &R) {
         EXPECT_EQ(pre_vargcd_step(R.rec->vargcd, 0), 2);
         EXPECT_EQ(R.rec->lb[0], 1);
         EXPECT_EQ(R.rec->ub[0], 3);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Record R(padded(c.block));
    ASSERT_EQ(pre_start_change_queues(R.env(), R.rec), 0);
    ASSERT_NE(R.rec->queue_mode, 0);
    // The first closing takes what the start queued; a primal repetition
    // that changes nothing leaves the second one empty.
    pre_load_visit_lists(R.rec);
    pre_load_visit_lists(R.rec);
    ASSERT_EQ(R.rec->cur_rows_len, 0);
    R.rec->change_mode = 2;
    ASSERT_EQ(c.run(R), 0);
    c.check(R);
    pre_stop_change_queues(R.env(), R.rec);
  }
}

// ---------------------------------------------------------------------------
// Lattice detection

TEST(MipLatticeDetection, EqualityRows) {
  {
    Record R({1, {0, 0, 0}, {0, 0, 0}, {9, 9, 9}, {{3, 6, 6}}, "E", {9}, "III"});
    ASSERT_EQ(pre_vargcd_detect_equalities(R.env(), R.rec, 1), 0);
    EXPECT_EQ(pre_vargcd_step(R.rec->vargcd, 0), 2);
    EXPECT_EQ(pre_vargcd_offset(R.rec->vargcd, 0), 1);
    EXPECT_EQ(R.rec->lb[0], 1);
    EXPECT_EQ(R.rec->ub[0], 9);
    EXPECT_EQ(pre_vargcd_step(R.rec->vargcd, 1), 1);
    EXPECT_EQ(pre_vargcd_step(R.rec->vargcd, 2), 1);
  }
  {
    Record R({1, {0, 0, 0}, {0, 0, 0}, {9, 9, 9}, {{2, 4, 6}}, "E", {7}, "III"});
    ASSERT_EQ(pre_vargcd_detect_equalities(R.env(), R.rec, 1), 0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(pre_vargcd_step(R.rec->vargcd, j), 1);
  }
  {
    Record R({1, {0, 0}, {0, 0}, {4, 9}, {{1, 2}}, "E", {5}, "CI"});
    ASSERT_EQ(pre_vargcd_detect_equalities(R.env(), R.rec, 1), 0);
    EXPECT_EQ(pre_vargcd_step(R.rec->vargcd, 0), 2);
    EXPECT_EQ(pre_vargcd_offset(R.rec->vargcd, 0), 1);
    EXPECT_EQ(R.rec->lb[0], 1);
    EXPECT_EQ(R.rec->ub[0], 3);
  }
  {
    Record R({1, {0, 0, 0}, {0, 0, 0}, {4, 4, 9}, {{1, 1, 2}}, "E", {5}, "CCI"});
    ASSERT_EQ(pre_vargcd_detect_equalities(R.env(), R.rec, 1), 0);
    EXPECT_EQ(pre_vargcd_step(R.rec->vargcd, 0), 0);
    EXPECT_EQ(pre_vargcd_step(R.rec->vargcd, 1), 0);
  }
}

TEST(MipLatticeDetection, LockedInequalityColumn) {
  // min -x with x + 2y <= 7: x is pushed up to the row, so some optimum has
  // x odd; x in [1, 9] keeps that lattice.
  Record R({1, {-1, 0}, {1, 0}, {9, 3}, {{1, 2}}, "L", {7}, "CI"});
  ASSERT_EQ(pre_vargcd_detect_inequalities(R.env(), R.rec, 1), 0);
  EXPECT_EQ(pre_vargcd_step(R.rec->vargcd, 0), 2);
  EXPECT_EQ(pre_vargcd_offset(R.rec->vargcd, 0), 1);
  // Its objective favouring the free direction (down) gives none.
  Record D({1, {1, 0}, {1, 0}, {9, 3}, {{1, 2}}, "L", {7}, "CI"});
  ASSERT_EQ(pre_vargcd_detect_inequalities(D.env(), D.rec, 1), 0);
  EXPECT_EQ(pre_vargcd_step(D.rec->vargcd, 0), 0);
  // Rows locking it in opposite directions give none.
  Record O({1, {-1, 0}, {1, 0}, {9, 3}, {{1, 2}, {1, 1}}, "LG", {7, 0}, "CI"});
  ASSERT_EQ(pre_vargcd_detect_inequalities(O.env(), O.rec, 1), 0);
  EXPECT_EQ(pre_vargcd_step(O.rec->vargcd, 0), 0);
}

// ---------------------------------------------------------------------------
// Coefficient tightening

TEST(MipCoefTighten, EdgeCases) {
  struct Case {
    const char *what;
    std::vector<double> row;
    double rhs;
    std::vector<double> want;
    double want_rhs;
  };
  const Case cases[] = {
      {"raised to the minimum slack", {3, 3}, 4, {4, 4}, 4},
      {"raised to a fractional slack", {1, 1}, 1.5, {1.5, 1.5}, 1.5},
      // The minimum-slack pull moves the side to 2.2, lambda 1 rounds the row
      // to x + y <= 2, and lambda 1/3 then finds that redundant over binaries.
      {"rounded at lambda 1", {1.1, 1.1}, 2.3, {0, 0}, 0},
      {"left alone", {1, 1, 1}, 2.5, {1, 1, 1}, 2.5},
      {"snapped to the minimum slack", {1 + 1e-7, 1, 1}, 1, {1, 1, 1}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.row.size());
    Record R({1, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), {c.row}, "L",
              {c.rhs}, std::string(n, 'B')});
    pre_coef_tighten(R.rec, R.rec->counter);
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(R.coef(0, j), c.want[j], 1e-9) << j;
      EXPECT_EQ(R.coef(0, j), R.col_coef(0, j)) << j;
    }
    EXPECT_NEAR(R.rec->row_hi[0], c.want_rhs, 1e-9);
  }
}

TEST(MipCoefTighten, RowsNeverChanged) {
  const Model models[] = {
      {1, {0, 0}, {0, 0}, {1, 1}, {{3, 3}}, "E", {4}, "BB"},
      {1, {0, 0}, {0, 0}, {1, 1}, {{3, 0}}, "L", {2}, "BB"},
      {1, {0, 0}, {0, 0}, {1, 1}, {{3, 3}}, "L", {4}, "CC"},
  };
  for (const Model &m : models) {
    Record R(m);
    pre_coef_tighten(R.rec, R.rec->counter);
    EXPECT_EQ(R.coef(0, 0), 3);
    EXPECT_EQ(R.rec->row_hi[0], m.rhs[0]);
  }
}

// ---------------------------------------------------------------------------
// Tiny random models: the primal reductions keep the integer points, the
// dual ones the optimal value.

struct Reduction {
  const char *name;
  bool exact;  // keeps exactly the integer points
  int (*run)(Record &);
};

const Reduction kPrimal[] = {
    {"row bounds", true, [](Record &R) { return pre_strengthen_bounds_from_rows(R.env(), R.lp(), nullptr); }},
    {"coefficient strengthening", true,
     [](Record &R) {
       pre_strengthen_coefficients(R.rec, R.rec->counter);
       return 0;
     }},
    {"integer row scaling", true, [](Record &R) { return pre_scale_integer_rows(R.env(), R.lp()); }},
    {"lattices from equalities", true, [](Record &R) { return pre_vargcd_detect_equalities(R.env(), R.rec, 1); }},
    {"coefficient tightening", true,
     [](Record &R) {
       pre_coef_tighten(R.rec, R.rec->counter);
       return 0;
     }},
};

TEST(MipReductionsRandom, PrimalReductionsKeepIntegerPoints) {
  for (const Reduction &r : kPrimal) {
    int fired = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
      const Model m = mipred::random_model(seed, 6, 4, true);
      Record R(m);
      const int64_t before = R.rec->bound_changes + R.rec->coefs_changed;
      const double pairs_before = [&] {
        double s = 0;
        for (int j = 0; j < 6; ++j) s += pre_vargcd_step(R.rec->vargcd, j) + pre_vargcd_offset(R.rec->vargcd, j);
        return s;
      }();
      const int st = r.run(R);
      SCOPED_TRACE(testing::Message() << r.name << " seed " << seed);
      if (st == 1117) {
        EXPECT_EQ(mipred::brute_force_optimum(m), 1e75) << "an infeasibility claimed for a feasible model";
        continue;
      }
      ASSERT_EQ(st, 0);
      double pairs_after = 0;
      for (int j = 0; j < 6; ++j) pairs_after += pre_vargcd_step(R.rec->vargcd, j) + pre_vargcd_offset(R.rec->vargcd, j);
      if (R.rec->bound_changes + R.rec->coefs_changed > before || pairs_after != pairs_before) ++fired;
      mipred::expect_points_kept(R.rec, m, r.exact);
    }
    EXPECT_GT(fired, 0) << r.name << " never fired";
  }
}

TEST(MipReductionsRandom, DualReductionsKeepTheOptimum) {
  int fired = 0;
  for (unsigned seed = 1; seed <= 80; ++seed) {
    Model m = mipred::random_model(seed, 6, 3, false);
    // Give each model two singleton columns in the first row so that dual
    // fixing has candidates.
    for (int t = 0; t < 2; ++t) {
      m.obj.push_back(t == 0 ? -3 : 2);
      m.lb.push_back(0);
      m.ub.push_back(2);
      m.ctype.push_back('I');
      for (size_t i = 0; i < m.rows.size(); ++i) m.rows[i].push_back(i == 0 ? (t == 0 ? 1 : -1) : 0);
    }
    const double want = mipred::brute_force_optimum(m);
    Record R(m);
    ASSERT_EQ(pre_fix_singleton_columns_by_dual(R.env(), R.lp()), 0);
    int removed = 0;
    for (int j = 0; j < R.rec->orig_cols; ++j) removed += R.rec->col_active[j] < 0 ? 1 : 0;
    fired += removed > 0 ? 1 : 0;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    EXPECT_NEAR(mipred::record_optimum(R.rec, m), want, 1e-9);
  }
  EXPECT_GT(fired, 0);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Clique-aware implied bounds

// Binaries x1..x3 in the clique row x1 + x2 + x3 <= 1, the row
// 2 x1 + 2 x2 + 2 x3 + y <= rhs with y in [0, 1], and a spare column.
Model clique_model(double rhs) {
  return {1, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, 1, 0}, {2, 2, 2, 1}}, "LL", {1, rhs}, "BBBC"};
}

TEST(MipCliqueImpliedBounds, GroupMakesTheRowRedundant) {
  Record R(clique_model(3));
  double effort = 0;
  ASSERT_EQ(pre_clique_implied_bounds(R.env(), R.lp(), 0, &effort), 0);
  EXPECT_LT(R.rec->row_active[1], 0);
  EXPECT_GE(R.rec->row_active[0], 0);
  EXPECT_GT(effort, 0);
}

TEST(MipCliqueImpliedBounds, TrailingRowsAreLeftOutOfTheCliques) {
  // The clique row last: as a trailing row (appended by presolve) it is no
  // clique of the analysis, and the other row stays.
  for (int trailing : {0, 1}) {
    Record R({1, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{2, 2, 2, 1}, {1, 1, 1, 0}}, "LL", {3, 1}, "BBBC"});
    R.rec->trailing_rows = trailing;
    double effort = 0;
    ASSERT_EQ(pre_clique_implied_bounds(R.env(), R.lp(), 0, &effort), 0);
    EXPECT_EQ(R.rec->row_active[0] < 0, trailing == 0) << trailing;
  }
}

TEST(MipCliqueImpliedBounds, GroupProvesInfeasibility) {
  Record R(clique_model(-1));
  double effort = 0;
  EXPECT_EQ(pre_clique_implied_bounds(R.env(), R.lp(), 0, &effort), 1117);
  EXPECT_NE(R.dm.out.text.find("Implied bounds make row 'c2' infeasible."), std::string::npos) << R.dm.out.text;
}

TEST(MipCliqueImpliedBounds, GroupedBinaryKeptAtRest) {
  // 3 x1 + x2 + y <= 2 with the clique x1 + x2 + x3 <= 1: x1 alone breaks
  // the row, so it stays at 0; x2 may still move.
  Record R({1, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, 1, 0}, {3, 1, 0, 1}}, "LL", {1, 2}, "BBBC"});
  double effort = 0;
  ASSERT_EQ(pre_clique_implied_bounds(R.env(), R.lp(), 0, &effort), 0);
  EXPECT_EQ(R.rec->ub[0], 0);
  EXPECT_EQ(R.rec->ub[1], 1);
}

TEST(MipCliqueImpliedBounds, NoSharedCliqueLeavesTheRow) {
  Record R({1, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, 0, 0}, {2, 0, 2, 1}}, "LL", {1, 3}, "BBBC"});
  double effort = 0;
  ASSERT_EQ(pre_clique_implied_bounds(R.env(), R.lp(), 0, &effort), 0);
  EXPECT_GE(R.rec->row_active[1], 0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(R.rec->ub[j], 1);
}

TEST(MipReductionsRandom, CliqueImpliedBoundsKeepIntegerPoints) {
  int fired = 0;
  for (unsigned seed = 1; seed <= 80; ++seed) {
    Model m = mipred::random_model(seed, 6, 3, true);
    // A clique row over the first four columns taken as binaries.
    for (int j = 0; j < 4; ++j) {
      m.ub[j] = 1;
      m.ctype[j] = 'B';
    }
    m.rows.push_back({1, 1, 1, 1, 0, 0});
    m.sense.push_back('L');
    m.rhs.push_back(1);
    Record R(m);
    const int64_t before = R.rec->bound_changes + R.rec->rows_removed;
    double effort = 0;
    const int st = pre_clique_implied_bounds(R.env(), R.lp(), 0, &effort);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    if (st == 1117) {
      EXPECT_EQ(mipred::brute_force_optimum(m), 1e75);
      continue;
    }
    ASSERT_EQ(st, 0);
    if (R.rec->bound_changes + R.rec->rows_removed > before) ++fired;
    mipred::expect_points_kept(R.rec, m, true);
  }
  EXPECT_GT(fired, 0);
}

}  // namespace

namespace {

TEST(MipCliqueImpliedBounds, GroupCoefficientsTightened) {
  // 2 x1 + 2 x2 + y <= 2.5 with the clique x1 + x2 <= 1 becomes
  // 0.5 x1 + 0.5 x2 + y <= 1 (the same points: y <= 0.5 with a binary at 1,
  // y <= 1 without).
  Record R({1, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {2, 2, 1}}, "LL", {1, 2.5}, "BBC"});
  double effort = 0;
  ASSERT_EQ(pre_clique_implied_bounds(R.env(), R.lp(), 0, &effort), 0);
  EXPECT_NEAR(R.coef(1, 0), 0.5, 1e-12);
  EXPECT_NEAR(R.coef(1, 1), 0.5, 1e-12);
  EXPECT_EQ(R.coef(1, 2), 1);
  EXPECT_NEAR(R.rec->row_hi[1], 1, 1e-12);
  EXPECT_EQ(R.col_coef(1, 0), R.coef(1, 0));
}

}  // namespace

namespace {

// The clique x1 + x2 + x3 + x4 <= 1 and a row met only when x1 leaves its
// rest: -2 x1 - x2 - x3 + y <= -2 (forcing at its minimum) or the same as a
// '>=' row 2 x1 + x2 + x3 - y >= 2 (forcing at its maximum), y in [0, 1].
// x2 and x3 fall short of the group's extreme and x4 is in the clique row
// only: all three rest at 0, and the row becomes an equality.
TEST(MipCliqueImpliedBounds, ForcingRowsPutTheirGroupsAtTheExtreme) {
  const Model cases[] = {
      {1, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {{1, 1, 1, 1, 0}, {-2, -1, -1, 0, 1}}, "LL", {1, -2},
       "BBBBC"},
      {1, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {{1, 1, 1, 1, 0}, {2, 1, 1, 0, -1}}, "LG", {1, 2},
       "BBBBC"},
  };
  for (const Model &m : cases) {
    SCOPED_TRACE(m.sense);
    Record R(m);
    double effort = 0;
    ASSERT_EQ(pre_clique_implied_bounds(R.env(), R.lp(), 0, &effort), 0);
    EXPECT_EQ(R.rec->ub[0], 1);
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(R.rec->ub[j], 0) << "column " << j;
    EXPECT_EQ(R.rec->row_lo[1], R.rec->row_hi[1]);
    EXPECT_EQ(R.rec->row_lo[1], m.rhs[1]);
  }
}

// Random models with a clique row and a row that its group makes forcing:
// exactly the integer points stay.
TEST(MipReductionsRandom, ForcingRowsKeepExactlyTheIntegerPoints) {
  int fired = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    Model m = mipred::random_model(seed, 6, 2, false);
    for (int j = 0; j < 4; ++j) {
      m.ub[j] = 1;
      m.ctype[j] = 'B';
    }
    m.rows.push_back({1, 1, 1, 1, 0, 0});
    m.sense.push_back('L');
    m.rhs.push_back(1);
    // -d1 x1 - d2 x2 - d3 x3 <= -max d: one of the largest must be 1.
    std::vector<double> row(6, 0.0);
    double top = 0;
    for (int j = 0; j < 3; ++j) {
      row[j] = -static_cast<double>(1 + (seed * (j + 3)) % 3);
      top = std::max(top, -row[j]);
    }
    m.rows.push_back(row);
    m.sense.push_back(seed % 2 ? 'L' : 'E');
    m.rhs.push_back(-top);
    Record R(m);
    const int64_t before = R.rec->bound_changes;
    double effort = 0;
    const int st = pre_clique_implied_bounds(R.env(), R.lp(), 0, &effort);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    if (st == 1117) {
      EXPECT_EQ(mipred::brute_force_optimum(m), 1e75);
      continue;
    }
    ASSERT_EQ(st, 0);
    if (R.rec->bound_changes > before) ++fired;
    mipred::expect_points_kept(R.rec, m, true);
  }
  EXPECT_GT(fired, 20);
}

}  // namespace
