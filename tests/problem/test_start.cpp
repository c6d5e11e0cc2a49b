// Starts: storage sign conventions, rejected arguments keep the old start.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/error.h"
#include "problem/load.h"
#include "problem/oddutil.h"
#include "problem/ouris.h"
#include "runtime/param.h"
#include "test_support.h"
#include "problem/uchange.h"

namespace {

vrnlp *two_by_two(Environment *env, int objsen) {
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, "s");
  double obj[] = {1, 2}, rhs[] = {3, 4}, lb[] = {0, 0}, ub[] = {10, 10};
  char sense[] = {'L', 'G'};
  int64_t beg[] = {0, 2};
  int cnt[] = {2, 1}, ind[] = {0, 1, 1};
  double val[] = {1, 2, 3};
  EXPECT_EQ(lp_copy_lp(env, lp, 2, 2, objsen, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr),
            0);
  return lp;
}

TEST(StartTest, StoredValuesFollowSignConventions) {
  vtest::TestEnv env;
  vrnlp *lp = two_by_two(env, -1);
  double x[] = {1.0, 1.0}, pi[] = {0.5, -0.25};
  ASSERT_EQ(lp_copy_start(env, lp, nullptr, nullptr, x, nullptr, nullptr, pi), 0);
  StartRecord *s = lp->start;
  // Row slacks rhs - Ax: row 0: 3 - 1 = 2; row 1 ('G'): 4 - (2 + 3) = -1, stored negated.
  EXPECT_EQ(s->rowact[0], 2.0);
  EXPECT_EQ(s->rowact[1], 1.0);
  // Maximisation: duals stored negated.
  EXPECT_EQ(s->pi[0], -0.5);
  EXPECT_EQ(s->pi[1], 0.25);
  // dj = c - A'pi = (1 - (0.5 - 0.5), 2 - (-0.75)) then negated.
  EXPECT_EQ(s->dj[0], -1.0);
  EXPECT_EQ(s->dj[1], -2.75);
  lp_free_problem(env, &lp);
}

// A ranged row's slack is its range column's value (activity - rhs, as the
// solution queries report it): the slack made from x follows that, so that a
// start from values puts the range column where x puts the row.
TEST(StartTest, RangedRowSlackFromXIsTheRangeColumnValue) {
  vtest::TestEnv env;
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, "r");
  double obj[] = {1, 1}, rhs[] = {2, 1}, lb[] = {0, 0}, ub[] = {10, 10}, rng[] = {5, 0};
  char sense[] = {'R', 'L'};
  int64_t beg[] = {0, 2};
  int cnt[] = {2, 1}, ind[] = {0, 1, 1};
  double val[] = {1, 1, 1};
  ASSERT_EQ(lp_copy_lp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng, nullptr, nullptr), 0);
  double x[] = {3.0, 0.5};
  ASSERT_EQ(lp_copy_start(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr), 0);
  // Row 0 (x0): activity 3 within [2, 7], range column value 1; row 1
  // (x0 + x1): rhs - activity = 1 - 3.5.
  EXPECT_EQ(lp->start->rowact[0], 1.0);
  EXPECT_EQ(lp->start->rowact[1], -2.5);
  lp_free_problem(env, &lp);
}

TEST(StartTest, RejectedStatusesKeepThePreviousStart) {
  vtest::TestEnv env;
  vrnlp *lp = two_by_two(env, 1);
  int cs[] = {1, 0}, rs[] = {1, 0};
  ASSERT_EQ(lp_copy_basis(env, lp, cs, rs), 0);
  ASSERT_TRUE(lp_has_basis(lp));
  env->lp_params->datacheck = 1;
  int bad[] = {4, 0};
  EXPECT_EQ(lp_copy_basis(env, lp, bad, rs), -1253);
  ASSERT_TRUE(lp_has_basis(lp));
  EXPECT_EQ(lp->start->cstat[0], 1);
  EXPECT_EQ(lp_copy_start(env, lp, cs, nullptr, nullptr, nullptr, nullptr, nullptr), VRNERR_NULL_POINTER);
  EXPECT_TRUE(lp_has_basis(lp));
  lp_free_problem(env, &lp);
}

TEST(StartTest, BasisSurvivesAdditionsAndColumnDeletion) {
  vtest::TestEnv env;
  vrnlp *lp = two_by_two(env, 1);
  int cs[] = {1, 0}, rs[] = {0, 1};
  ASSERT_EQ(lp_copy_basis(env, lp, cs, rs), 0);
  double lb = -1e20, ub = 5;
  ASSERT_EQ(lp_new_cols(env, lp, 1, nullptr, &lb, &ub, nullptr, nullptr), 0);
  ASSERT_EQ(lp_new_rows(env, lp, 1, nullptr, nullptr, nullptr, nullptr), 0);
  std::vector<int> c(3), r(3);
  ASSERT_EQ(lp_get_basis(env, lp, c.data(), r.data()), 0);
  EXPECT_EQ(c, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(r, (std::vector<int>{0, 1, 1}));
  ASSERT_EQ(lp_del_cols(env, lp, 0, 0), 0);
  ASSERT_EQ(lp_get_basis(env, lp, c.data(), r.data()), 0);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 2);
  lp_free_problem(env, &lp);
}

TEST(StartTest, DualNormsRoundTripInBasisOrder) {
  vtest::TestEnv env;
  vrnlp *lp = two_by_two(env, 1);
  int cs[] = {1, 0}, rs[] = {0, 1};
  double nm[] = {7.0, 9.0}, out[2] = {0, 0};
  ASSERT_EQ(lp_copy_basis_dual_norms(env, lp, cs, rs, nm), 0);
  EXPECT_EQ(lp_get_basis_dual_norms(env, lp, nullptr, nullptr, out), 0);
  EXPECT_EQ(out[0], 7.0);
  EXPECT_EQ(out[1], 9.0);
  int too_many[] = {1, 1};
  EXPECT_EQ(lp_copy_basis_dual_norms(env, lp, too_many, rs, nm), VRNERR_NO_BASIS);
  EXPECT_EQ(lp_copy_dual_norms(env, lp, nm, cs, 3), VRNERR_ARRAY_TOO_LONG);
  lp_free_problem(env, &lp);
}

}  // namespace
