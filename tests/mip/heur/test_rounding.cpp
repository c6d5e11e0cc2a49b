// The rounding passes of the slack-aware rounding (id 2) on a small problem
// whose figures are worked out by hand: the rounded point, the rows' slack
// bookkeeping after a change that the row's singleton columns absorb only in
// part, the objective estimate and the work units.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mip/heur/rounding.h"
#include "problem/problem.h"
#include "test_support.h"

namespace {

// Columns (minimize): x0 integer in rows 0 and 1, cost 1, at 0.5; y
// continuous, a singleton of row 0, cost 2, at 0.3; x2 integer in rows 0 and
// 2, cost 1, at 0.1; x3 integer, a singleton of row 3 (coefficient 2), cost 0,
// at 0.25.  Every bound is [0, 10].  Rows, all 'L':
//   row 0: x0 + y + x2 <= 1.1   (activity 0.9, slack 0.2)
//   row 1: x0 <= 5              (slack 4.5)
//   row 2: x2 <= 5              (slack 4.9)
//   row 3: 2 x3 <= 3            (slack 2.5)
// Rooms: row 0 may rise by its slack and y's distance to its lower bound,
// 0.2 + 0.3 = 0.5.
// Pass 1.  x0 (f 0.5): up fits every row (0.5 <= 0.5 in row 0), down too (no
// lower limit on an 'L' row); the cost is positive, so up by 0.5.  Row 0's
// slack 0.2 cannot take 0.5: y moves by -0.5, clipped at its bound to -0.3,
// and 0.2 of the change is left; the row's slack is not touched (it stays
// 0.2).  Row 1's slack takes the 0.5 (4.0).  Room up of row 0 is now 0.
// x2 (f 0.1): up needs 0.9 of row 0's room, which is 0; down: by -0.1.  Row 0's
// slack 0.2 is above -0.1, so it takes the change: 0.3.  Row 2: 5.0.
// Pass 2.  x3 (f 0.25): up by 0.75 needs 1.5 <= slack 2.5: up; row 3's slack
// becomes 1.0.
// Estimate: 0 + 0.5 (x0) + 2 * -0.3 (y) - 0.1 (x2) = -0.2.
// Work: set-up 5 * 4 rows + 2 * 4 columns + 6 * 2 singleton entries = 40;
// pass 1: 2 * 4 positions + for x0 and x2 each 4 * 2 tested and 4 * 2 changed
// = 40; pass 2: 2 * 4 positions + 3 for x3's entry = 11; 91 in all.
TEST(SlackAwareRounding, PartlyCompensatedChangeLeavesTheSlack) {
  const std::vector<std::vector<double>> rows{
      {1, 1, 1, 0},
      {1, 0, 0, 0},
      {0, 0, 1, 0},
      {0, 0, 0, 2},
  };
  vtest::DenseModel m(1, {1, 2, 1, 0}, {0, 0, 0, 0}, {10, 10, 10, 10}, rows, "LLLL", {1.1, 5, 5, 3});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "ICII"), 0);
  const ProblemData *d = reinterpret_cast<vrnlp *>(m.lp)->data;
  ASSERT_EQ(d->ncols, 4);
  ASSERT_EQ(d->nrows, 4);
  std::vector<double> x{0.5, 0.3, 0.1, 0.25}, slack(4), up(4), down(4);
  std::vector<int> head(4), next(4);
  SlackRoundingArrays a{x.data(), slack.data(), up.data(), down.data(), head.data(), next.data()};
  double estimate = 0;
  uint64_t work = 0;
  EXPECT_FALSE(heur_slack_rounding_passes(d, d->lb, d->ub, 1e-6, 1e-6, &a, &estimate, &work));
  const double want_x[4] = {1, 0, 0, 1};
  const double want_slack[4] = {0.3, 4.0, 5.0, 1.0};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(x[static_cast<size_t>(j)], want_x[j], 1e-12) << "column " << j;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(slack[static_cast<size_t>(i)], want_slack[i], 1e-12) << "row " << i;
  EXPECT_NEAR(up[0], 0.0, 1e-12);
  EXPECT_NEAR(estimate, -0.2, 1e-12);
  EXPECT_EQ(work, 91u);
}

}  // namespace
