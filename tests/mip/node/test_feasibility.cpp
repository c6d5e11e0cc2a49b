// The candidate-solution feasibility test: integrality, bounds,
// semi-continuity, SOS and rows with the tolerances EPRHS and EPINT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/node/feasibility.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The cast only reinterprets the handle and takes no ownership, so the model that holds the handle
// still owns the record.
Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// Columns: S [5, 10], I [0, 10], B [0, 1], C [0, 10], N [2, 6], C [0, 10].
// Rows: x5 = 2 ('E'), x1 + x3 >= 4 ('G'), x1 + x3 <= 9 ('L'), 3 <= x3 <= 5 (ranged).
struct Model : vtest::DenseModel {
  // The fourth row has right-hand side 3 and range value 2, so it holds x3 in [3, 5]. The column's
  // own box [0, 10] is wider, which leaves the row to decide the ranged cases.
  Model()
      : vtest::DenseModel(1, {1, 1, 1, 1, 1, 1}, {5, 0, 0, 0, 2, 0}, {10, 10, 1, 10, 6, 10},
                          {{0, 0, 0, 0, 0, 1}, {0, 1, 0, 1, 0, 0}, {0, 1, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0}}, "EGLR",
                          {2, 4, 9, 3}, {0, 0, 0, 2}) {
    EXPECT_EQ(VRNcopyctype(env, lp, "SIBCNC"), 0);
    // Parallel arrays, one entry per change: with the types in place, columns 0 and 4 (S and N)
    // are given [5, 10] and [2, 6] again.
    const int idx[] = {0, 0, 4, 4};
    const char lu[] = {'L', 'U', 'L', 'U'};
    const double v[] = {5, 10, 2, 6};
    EXPECT_EQ(VRNchgbds(env, lp, 4, idx, lu, v), 0);
  }
  int check(std::vector<double> x) {
    // The verdict comes back through the pointer, apart from the returned status. Starting at -1
    // means a verdict that was never written matches neither 0 nor 1.
    int feasible = -1;
    EXPECT_EQ(brn_check_solution_feasible(E(env), L(lp), L(lp)->data->ctype, L(lp)->data->sos, nullptr, nullptr,
                                          x.data(), &feasible),
              0);
    return feasible;
  }
};

// x holds one value per column in model order. The name becomes part of the test's name, so it
// must be unique and made of letters, digits or underscores.
struct FeasCase {
  const char *name;
  std::vector<double> x;
  int feasible;
};

class Feasibility : public ::testing::TestWithParam<FeasCase> {};

// Row cases are chosen to break one row: x1 = 5, x3 = 4.5 sums to 9.5 > 9, yet 4.5 lies inside the
// ranged row and 9.5 satisfies the 'G' row.
TEST_P(Feasibility, TestsEveryCondition) {
  Model m;
  EXPECT_EQ(m.check(GetParam().x), GetParam().feasible);
}

// The base point: x1 = 1, x3 = 3, x5 = 2.
const FeasCase kCases[] = {
    {"Feasible", {0, 1, 0, 3, 0, 2}, 1},
    {"SemicontinuousAtTwoBelowItsLower", {2, 1, 0, 3, 0, 2}, 0},
    {"SemicontinuousNearZero", {5e-7, 1, 0, 3, 0, 2}, 1},
    {"SemicontinuousAboveItsUpper", {10.5, 1, 0, 3, 0, 2}, 0},
    {"IntegerWithinTolerance", {0, 3.000004, 0, 3, 0, 2}, 1},
    {"IntegerFractional", {0, 3.2, 0, 3, 0, 2}, 0},
    {"BinarySlightlyNegative", {0, 1, -1e-7, 3, 0, 2}, 1},
    {"BinaryBelowTheFeasibilityTolerance", {0, 1, -5e-6, 3, 0, 2}, 0},
    {"SemiintegerAtOneBelowItsLower", {0, 1, 0, 3, 1, 2}, 0},
    {"SemiintegerFractional", {0, 1, 0, 3, 2.5, 2}, 0},
    {"SemiintegerInside", {0, 1, 0, 3, 4, 2}, 1},
    {"ContinuousAboveItsUpper", {0, 0, 0, 3, 0, 10.5}, 0},
    {"EqualityRowViolated", {0, 1, 0, 3, 0, 2.1}, 0},
    {"EqualityRowWithinTolerance", {0, 1, 0, 3, 0, 2 + 5e-7}, 1},
    {"GreaterRowViolated", {0, 0, 0, 3.5, 0, 2}, 0},
    {"LessRowViolated", {0, 5, 0, 4.5, 0, 2}, 0},
    {"RangedRowAtItsTop", {0, 1, 0, 5, 0, 2}, 1},
    {"RangedRowAboveItsTop", {0, 1, 0, 5.5, 0, 2}, 0},
    {"RangedRowBelowItsBottom", {0, 2, 0, 2.9, 0, 2}, 0},
};

INSTANTIATE_TEST_SUITE_P(Candidate, Feasibility, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FeasCase> &i) { return std::string(i.param.name); });

// A ranged row with a negative range value accepts slacks from r - t to t:
// rhs 5, r = -2 gives 3 <= x <= 5.
TEST(Candidate, NegativeRangeValue) {
  // The column box [0, 10] contains the whole range, so only the row can reject the values below.
  vtest::DenseModel m(1, {1}, {0}, {10}, {{1}}, "R", {5}, {-2});
  auto check = [&](double v) {
    int feasible = -1;
    double x[] = {v};
    EXPECT_EQ(brn_check_solution_feasible(E(m.env), L(m.lp), nullptr, nullptr, nullptr, nullptr, x, &feasible), 0);
    return feasible;
  };
  EXPECT_EQ(check(4), 1);
  // Points 5e-7 outside either end still pass, while 0.01 outside fails.
  EXPECT_EQ(check(3 - 5e-7), 1);
  EXPECT_EQ(check(5 + 5e-7), 1);
  EXPECT_EQ(check(2.99), 0);
  EXPECT_EQ(check(5.01), 0);
}

}  // namespace
