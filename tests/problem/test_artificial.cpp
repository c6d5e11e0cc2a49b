// The artificial columns of a problem: appended in the slack table's room,
// dropped all at once.
#include <gtest/gtest.h>

#include <vector>

#include "problem/model/artificial.h"
#include "problem/model/problem_record.h"
#include "test_support.h"

TEST(ArtificialColumns, BeyondTheRoomAreRefused) {
  std::vector<int32_t> slackrow(3, -1);
  std::vector<double> slackcoef(3, 0.0);
  ProblemData d{};
  d.nrows = 3;
  d.rowspace = 3;
  d.ncols_ext = 2;
  d.nlogical_end = 3;  // one logical column
  d.ncols_total = 3;
  d.slackrow = slackrow.data();
  d.slackcoef = slackcoef.data();
  std::vector<int32_t> cstat(5, 1);
  SolutionInfo si{};
  si.cstat = cstat.data();
  vrnlp lp{};
  lp.self = &lp;
  lp.data = &d;
  lp.solinfo = &si;
  EXPECT_EQ(lp_add_artificial_column(&lp, 0), 3);
  EXPECT_EQ(slackrow[1], 0);
  EXPECT_EQ(slackcoef[1], 1.0);
  EXPECT_EQ(cstat[3], 0);  // a new artificial column is nonbasic at its bound
  EXPECT_EQ(lp_add_artificial_column(&lp, 1), 4);
  EXPECT_EQ(lp_add_artificial_column(&lp, 2), -1);  // three entries of room: the logical and two artificials
  EXPECT_EQ(d.ncols_total, 5);
  lp_remove_artificial_columns(&lp);
  EXPECT_EQ(d.ncols_total, 3);
}
