// The bound setters of the search's LPs against the dual simplex's bound scan:
// a column fixed and freed again by the single-bound setters between solves
// is solved free (neither held at its bound nor left out of the pricing), a
// column fixed twice is set aside once, and no solve leaves a bound other
// than the one set.  The nonbasic row copy a solve leaves, and any copy still
// valid after a setter, holds what a copy made afresh from the LP's statuses
// and marks holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "lpopt/lpopt.h"
#include "simplex/simplex.h"
#include "mip/structure/lp_bounds.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// min -x0 - x1 - x2  s.t.  x0 + x1 + x2 <= 2.5, 0 <= x <= 1.  With bounds
// l <= x <= u (sum of l at most 2.5) the optimum is -min(2.5, sum of u).
constexpr int kColumns = 3;

struct ScanModel {
  vtest::DenseModel model{1, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, "L", {2.5}};
  Environment *env = reinterpret_cast<Environment *>(model.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(model.lp);
  double lower[kColumns] = {0, 0, 0}, upper[kColumns] = {1, 1, 1};

  // One dual simplex run; its objective against the closed form, and every
  // column's bounds as they were set.
  void solve_and_check(const std::string &step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(opt_dual_internal(env, lp, nullptr), 0);
    ASSERT_EQ(lp->solnstat, VRN_STAT_OPTIMAL);
    double sum_upper = 0;
    for (double u : upper) sum_upper += u;
    int stat = 0;
    double z = 0;
    std::vector<double> x(kColumns);
    ASSERT_EQ(lp_get_solution(env, lp, &stat, &z, x.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(z, -std::min(2.5, sum_upper), 1e-9);
    expect_row_copy_as_built("the solve's row copy");
    const double *scale = lp->data->colscale_applied;
    for (int j = 0; j < kColumns; ++j) {
      const double f = scale ? scale[j] : 1.0;
      EXPECT_DOUBLE_EQ(lp->data->lb[j] / f, lower[j]) << "column " << j;
      EXPECT_DOUBLE_EQ(lp->data->ub[j] / f, upper[j]) << "column " << j;
      EXPECT_GE(x[j], lower[j] - 1e-9) << "column " << j;
      EXPECT_LE(x[j], upper[j] + 1e-9) << "column " << j;
    }
  }
  // The row copy's rows as sorted (column, value) lists.
  static std::vector<std::vector<std::pair<int, double>>> rows_of(const NonbasicRowCopy *c) {
    std::vector<std::vector<std::pair<int, double>>> rows(static_cast<size_t>(c->row_count));
    for (int i = 0; i < c->row_count; ++i) {
      for (int64_t p = c->row_begin[i]; p < c->row_end[i]; ++p)
        rows[i].emplace_back(c->entry_column[p], c->entry_value[p]);
      std::sort(rows[i].begin(), rows[i].end());
    }
    return rows;
  }
  // A valid row copy holds what a copy made afresh from the LP's statuses and
  // marks holds.
  void expect_row_copy_as_built(const std::string &step) {
    SCOPED_TRACE(step);
    const NonbasicRowCopy *kept = lp->row_copy;
    if (!kept || !kept->valid) return;
    ++copies_compared;
    int st = 0;
    NonbasicRowCopy *fresh = spx_create_row_copy(env, kept->row_count, kept->entry_capacity, &st);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(spx_fill_row_copy(env, fresh, lp, nullptr, nullptr, 0), 0);
    EXPECT_EQ(rows_of(kept), rows_of(fresh));
    spx_destroy_row_copy(env, &fresh);
  }
  void set(char which, int j, double v) {
    if (which == 'L') {
      ASSERT_EQ(mip_set_lower_bound(env, lp, j, v), 0);
      lower[j] = v;
    } else {
      ASSERT_EQ(mip_set_upper_bound(env, lp, j, v), 0);
      upper[j] = v;
    }
    expect_row_copy_as_built(std::string("after setting a bound of column ") + std::to_string(j));
  }
  int copies_compared = 0;
};

struct Step {
  char which;   // 'L' lower bound, 'U' upper bound
  int column;
  double value;
  bool solve;   // the LP is solved after the step
};

struct ScanCase {
  const char *name;
  std::vector<Step> steps;
};

void PrintTo(const ScanCase &c, std::ostream *os) { *os << c.name; }

class SingleBoundSetters : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SingleBoundSetters, EverySolveSeesTheBoundsAsSet) {
  ScanModel m;
  m.solve_and_check("first solve");
  int k = 0;
  for (const Step &s : GetParam().steps) {
    m.set(s.which, s.column, s.value);
    ++k;
    if (s.solve) m.solve_and_check("after step " + std::to_string(k));
    if (::testing::Test::HasFatalFailure()) return;
  }
  m.solve_and_check("last solve");
  EXPECT_GT(m.copies_compared, 0) << "no solve kept a row copy to compare";
}

INSTANTIATE_TEST_SUITE_P(
    FixAndFree, SingleBoundSetters,
    ::testing::Values(
        // Fixed at 0 by its upper bound, then freed: the last solve reaches -2.5.
        ScanCase{"FreedAfterAFixAtZero", {{'U', 0, 0.0, true}, {'U', 0, 1.0, false}}},
        // Fixed at 1 by its lower bound, then freed.
        ScanCase{"FreedAfterAFixAtOne", {{'L', 1, 1.0, true}, {'L', 1, 0.0, false}}},
        // Fixed without a solve in between, then freed.
        ScanCase{"FreedBeforeAnySolve", {{'U', 2, 0.0, false}, {'U', 2, 1.0, false}}},
        // Fixed, freed and fixed again: one fixed column, not two.
        ScanCase{"FixedTwice",
                 {{'U', 0, 0.0, true}, {'U', 0, 1.0, false}, {'U', 0, 0.0, true}, {'U', 0, 1.0, true}}},
        // Two columns in turn, the second fixed while the first is freed.
        ScanCase{"TwoColumnsInTurn",
                 {{'U', 0, 0.0, true}, {'U', 0, 1.0, false}, {'U', 1, 0.0, true}, {'U', 0, 0.0, true},
                  {'U', 1, 1.0, false}, {'U', 0, 1.0, true}}}),
    [](const ::testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

}  // namespace
