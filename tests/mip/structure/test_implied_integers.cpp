// Implied integers: the worked rows (a continuous column an equality row over
// integers determines, not when the data do not divide), SOS1 sets with a unit
// equality row, huge bounds, the lattice rule, the relaxation of a determined
// integer column, and an exact property over random rows: a column is marked
// exactly when every integral point of the other columns makes it integral.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/structure/implied_integers.h"
#include "mip/records/object.h"
#include "mip_fixture.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Mip : miptest::DenseMip {
  Mip(std::vector<double> lb, std::vector<double> ub, const char *types, std::vector<std::vector<double>> rows,
      std::string sense, std::vector<double> rhs, std::vector<double> obj = {})
      : miptest::DenseMip(lb, ub, types, rows, sense, rhs, obj) {
    prepare();
  }
  char *types() const { return static_cast<char *>(object()->column_types.current); }
  int detect() {
    int count = -1;
    EXPECT_EQ(mip_detect_implied_integers(E(env), L(lp), L(lp), object(), types(), &count), 0);
    return count;
  }
};

TEST(ImpliedIntegers, IntegralityTest) {
  EXPECT_TRUE(mip_is_integral_value(3.0));
  EXPECT_TRUE(mip_is_integral_value(-2.0));
  EXPECT_TRUE(mip_is_integral_value(3.0 + 5e-11));
  EXPECT_TRUE(mip_is_integral_value(3.0 - 5e-11));
  EXPECT_FALSE(mip_is_integral_value(2.5));
  EXPECT_FALSE(mip_is_integral_value(3.0 + 1e-9));
}

struct RowCase {
  const char *name;
  std::vector<double> lb, ub;
  const char *types;
  std::vector<double> row;
  double rhs;
  std::string want;  // types afterwards
};

TEST(ImpliedIntegers, EqualityRowsDetermineContinuousColumns) {
  const RowCase cases[] = {
      {"2x + 4y - 6z = 8", {0, 0, 0}, {10, 5, 5}, "CII", {2, 4, -6}, 8, "III"},
      {"right-hand side 9", {0, 0, 0}, {10, 5, 5}, "CII", {2, 4, -6}, 9, "CII"},
      {"bounds within (-1, 2) give a binary", {0, 0}, {1, 5}, "CI", {1, -1}, 0, "BI"},
      {"huge bound keeps the type", {0, 0}, {3e9, 5}, "CI", {1, -1}, 0, "CI"},
      {"a coefficient that does not divide", {0, 0, 0}, {10, 5, 5}, "CII", {2, 3, -6}, 8, "CII"},
      {"two continuous columns with other entries", {0, 0, 0}, {10, 10, 5}, "CCI", {1, 1, 1}, 3, "CCI"},
  };
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A second row keeps every column in two rows (no two-column rule).
    std::vector<double> other(c.row.size(), 1.0);
    Mip m(c.lb, c.ub, c.types, {c.row, other}, "EL", {c.rhs, 1e6});
    const int count = m.detect();
    EXPECT_EQ(std::string(m.types(), c.row.size()), c.want);
    int given = 0;
    for (size_t j = 0; j < c.row.size(); ++j) given += c.types[j] == 'C' && c.want[j] != 'C';
    EXPECT_EQ(count, given);
  }
}

TEST(ImpliedIntegers, BoundsRoundedOnTheObject) {
  Mip m({0.5, 0}, {7.5, 5}, "CI", {{1, -1}, {1, 1}}, "EL", {0, 100});
  m.detect();
  EXPECT_EQ(m.types()[0], 'I');
  EXPECT_EQ(m.object()->lower_bounds[0], 1.0);
  EXPECT_EQ(m.object()->upper_bounds[0], 7.0);
}

TEST(ImpliedIntegers, SosOneWithUnitEquality) {
  Mip m({0, 0, 0, 0}, {1, 1, 1, 10}, "CCCC", {{1, 1, 1, 0}, {1, 2, 3, 1}}, "EL", {1, 100});
  const char type = '1';
  const int beg[] = {0};
  const int members[] = {0, 1, 2};
  const double weights[] = {1, 2, 3};
  ASSERT_EQ(VRNaddsos(m.env, m.lp, 1, 3, &type, beg, members, weights, nullptr), 0);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REDUCE, 1), 0);  // no dual argument for column 3
  m.prepare();  // the change of the model released the MIP object
  m.detect();
  EXPECT_EQ(std::string(m.types(), 4), "BBBC");
}

TEST(ImpliedIntegers, LevelMinusOneDetectsNothing) {
  Mip m({0, 0}, {10, 5}, "CI", {{1, -1}, {1, 1}}, "EL", {0, 100});
  ASSERT_EQ(VRNsetintparam(m.env, 2100, -1), 0);
  EXPECT_EQ(m.detect(), 0);
  EXPECT_EQ(m.types()[0], 'C');
}

TEST(ImpliedIntegers, RelaxDeterminedIntegerColumn) {
  // 3y + 6z + 3w = 9 over integers; w has the fewest nonzeros and the smallest
  // coefficient: w is relaxed, nothing else (the row serves one column).
  Mip m({0, 0, 0}, {5, 5, 5}, "III", {{3, 6, 3}, {1, 1, 0}}, "EL", {9, 100});
  std::string search(m.types(), 3);
  int relaxed = -1;
  ASSERT_EQ(mip_relax_implied_integer_columns(E(m.env), L(m.lp), m.object(), search.data(), &relaxed), 0);
  EXPECT_EQ(search, "IIC");
  EXPECT_EQ(relaxed, 1);
  // Binaries are never relaxed; a row with a continuous column does not qualify.
  Mip b({0, 0, 0}, {1, 5, 5}, "BIC", {{1, 1, 0}, {0, 1, 1}}, "EE", {1, 2});
  std::string s2(b.types(), 3);
  ASSERT_EQ(mip_relax_implied_integer_columns(E(b.env), L(b.lp), b.object(), s2.data(), &relaxed), 0);
  EXPECT_EQ(s2, "BCC");
}

TEST(ImpliedIntegers, ApplyCarriesTypesIntoTheProblem) {
  Mip m({0, 0}, {1, 5}, "CI", {{1, -1}, {1, 1}}, "EL", {0, 100});
  m.detect();
  ASSERT_EQ(m.types()[0], 'B');
  ASSERT_EQ(mip_apply_implied_integers(E(m.env), L(m.lp), m.object()), 0);
  EXPECT_EQ(L(m.lp)->data->ctype[0], 'B');
  EXPECT_EQ(L(m.lp)->data->lb[0], 0.0);
  EXPECT_EQ(L(m.lp)->data->ub[0], 1.0);
}

struct DualCase {
  const char *name;
  int level;        // hidden parameter 2100
  double cost;      // objective of x (minimised)
  double rhs;       // x - 2y <= rhs
  char want;        // type of x afterwards
};

// x continuous in [0, 10] only in x - 2y <= rhs (y integer): the row stops x
// from above at rhs + 2y.  Pushed up by the objective, x ends at an integral
// value when rhs is integral; pushed down, at its integral lower bound.
TEST(ImpliedIntegers, DualArgumentFollowsTheObjective) {
  const DualCase cases[] = {
      {"pushed up, integral stop", 2, -1.0, 1.0, 'I'},
      {"pushed up, fractional stop", 2, -1.0, 0.5, 'C'},
      {"pushed down to the integral lower bound", 2, 1.0, 0.5, 'I'},
      {"level 1 needs both directions", 1, 1.0, 0.5, 'C'},
      {"level 1, both directions integral", 1, 1.0, 1.0, 'I'},
  };
  for (const DualCase &c : cases) {
    SCOPED_TRACE(c.name);
    Mip m({0, 0}, {10, 5}, "CI", {{1, -2}}, "L", {c.rhs}, {c.cost, 0.0});
    ASSERT_EQ(VRNsetintparam(m.env, 2100, c.level), 0);
    m.detect();
    EXPECT_EQ(m.types()[0], c.want);
  }
  // Without dual reductions the argument is not used.
  Mip m({0, 0}, {10, 5}, "CI", {{1, -2}}, "L", {1.0}, {-1.0, 0.0});
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_REDUCE, 1), 0);
  m.detect();
  EXPECT_EQ(m.types()[0], 'C');
}

// Exact property of the one-row rule: with integer columns y in a box holding 0
// and 1 per column, x is marked exactly when every integral y makes
// x = (b - a.y) / a_x integral.
TEST(ImpliedIntegers, RowRuleMarksExactlyTheDeterminedColumns) {
  std::mt19937 rng(17);
  int marked = 0, unmarked = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int k = 1 + static_cast<int>(rng() % 3);
    std::vector<double> row(k + 1), lb(k + 1, 0.0), ub(k + 1, 2.0);
    row[0] = static_cast<double>(1 + static_cast<int>(rng() % 4)) * (rng() % 2 ? 1 : -1);
    for (int j = 1; j <= k; ++j) row[j] = static_cast<double>(static_cast<int>(rng() % 9) - 4);
    for (int j = 1; j <= k; ++j)
      if (row[j] == 0) row[j] = 1;
    ub[0] = 1000;
    lb[0] = -1000;
    const double b = static_cast<double>(static_cast<int>(rng() % 13) - 6);
    std::string types = "C" + std::string(static_cast<size_t>(k), 'I');
    Mip m(lb, ub, types.c_str(), {row, std::vector<double>(k + 1, 1.0)}, "EL", {b, 1e6});
    m.detect();
    bool all_integral = true;
    for (int mask = 0; mask < (1 << (2 * k)); ++mask) {
      double act = 0;
      for (int j = 1; j <= k; ++j) act += row[j] * ((mask >> (2 * (j - 1))) & 3);
      const double x = (b - act) / row[0];
      all_integral = all_integral && std::fabs(x - std::round(x)) < 1e-9;
    }
    EXPECT_EQ(m.types()[0] != 'C', all_integral) << "trial " << trial;
    (all_integral ? marked : unmarked)++;
  }
  EXPECT_GT(marked, 20);
  EXPECT_GT(unmarked, 20);
}

}  // namespace

namespace {

// The root's preparation relaxes a determined integer column in the search
// types only: 3y + 6z + 3w = 9 leaves w continuous for the search, while the
// MIP object's column types and the problem keep w integer.
TEST(ImpliedIntegers, RootPreparationRelaxesDeterminedColumnsForTheSearchOnly) {
  Mip m({0, 0, 0}, {5, 5, 5}, "III", {{3, 6, 3}, {1, 1, 0}}, "EL", {9, 100});
  MipObject *mip = m.object();
  ASSERT_NE(mip, nullptr);
  ASSERT_EQ(mip_prepare_root(E(m.env), L(m.lp), nullptr, mip, nullptr), 0);
  const char *search = static_cast<const char *>(mip->extended_types.current);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(std::string(search, 3), "IIC");
  EXPECT_EQ(std::string(m.types(), 3), "III");
  EXPECT_EQ(std::string(L(m.lp)->data->ctype, 3), "III");
}

}  // namespace
