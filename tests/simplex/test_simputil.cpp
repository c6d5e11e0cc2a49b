// Simplex utilities: the tolerance adjusters, the Markowitz threshold raise and
// the room of the artificial columns.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "problem/load.h"
#include "simplex/simputil.h"
#include "test_support.h"

TEST(SimplexUtilities, ToleranceAdjustersFollowTheirBands) {
  struct Case {
    void (*f)(double *);
    double in, out;
  };
  // The tightening divisor shrinks with the input: 1e-5 is divided by 10, 1e-6 by 3.17, 1e-7 by
  // 1.33 and 1e-11 by 1.01.
  const Case cases[] = {
      {spx_tighten_tolerance, 1e-5, 1e-6},        {spx_tighten_tolerance, 1e-6, 1e-6 / 3.17},
      {spx_tighten_tolerance, 1e-7, 1e-7 / 1.33}, {spx_tighten_tolerance, 1e-11, 1e-11 / 1.01},
      {spx_loosen_tolerance, 6e-5, 1e-4},         {spx_loosen_tolerance, 1e-4, 1.1e-4},
      {spx_loosen_tolerance, 1e-7, 2e-7},         {spx_tighten_shift, 1e-5, 1e-6},
      {spx_tighten_shift, 1e-8, 1e-8 / 4.64},     {spx_tighten_shift, 1e-10, 0.5e-10 + 5e-12},
  };
  for (const Case &c : cases) {
    // The adjusters write through their pointer, so each works on a copy of the const case.
    double v = c.in;
    c.f(&v);
    EXPECT_DOUBLE_EQ(v, c.out) << c.in;
  }
  double t = 0.01;
  // The call returns the threshold from before the raise, 0.01, while t itself becomes 0.1.
  EXPECT_EQ(spx_raise_markowitz_threshold(&t), 0.01);
  EXPECT_EQ(t, 0.1);
  // Near 1 the raise is capped: ten times 0.95 would be 9.5, but t ends at 0.99999.
  t = 0.95;
  spx_raise_markowitz_threshold(&t);
  EXPECT_EQ(t, 0.99999);
}

TEST(SimplexUtilities, ArtificialColumnsBeyondTheRoomAreRefused) {
  std::vector<int32_t> slackrow(3, -1);
  std::vector<double> slackcoef(3, 0.0);
  ProblemData d{};
  d.nrows = 3;
  d.rowspace = 3;
  d.ncols_ext = 2;
  d.nlogical_end = 3;  // one logical column
  d.ncols_total = 3;
  // The problem only points into the two vectors, which must outlive the calls below.
  d.slackrow = slackrow.data();
  d.slackcoef = slackcoef.data();
  vrnlp lp{};
  lp.self = &lp;
  lp.data = &d;
  EXPECT_EQ(spx_add_artificial_column(&lp, 0), 3);
  EXPECT_EQ(spx_add_artificial_column(&lp, 1), 4);
  EXPECT_EQ(spx_add_artificial_column(&lp, 2), -1);  // three entries of room: the logical and two artificials
  // The refused call leaves the count at 3 + 2 = 5.
  EXPECT_EQ(d.ncols_total, 5);
  // Removal drops both artificials but keeps the logical column, returning to nlogical_end.
  spx_remove_artificial_columns(&lp);
  EXPECT_EQ(d.ncols_total, 3);
}
