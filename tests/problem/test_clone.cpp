// Cloning: a clone is independent of its source.
#include <gtest/gtest.h>

#include "runtime/error.h"
#include "problem/model/problem_record.h"
#include "problem/model/query.h"
#include "test_support.h"
#include "problem/model/change.h"
#include "problem/model/names.h"

namespace {

TEST(CloneTest, CloneIsIndependentOfSource) {
  vtest::TestEnv env;
  int st = 0;
  vrnlp *lp = lp_create_problem(env, &st, "src");
  double obj[] = {1, 2}, rhs[] = {3}, lb[] = {0, 0}, ub[] = {1, 1};
  char sense[] = {'L'};
  int64_t beg[] = {0, 1};
  int cnt[] = {1, 1}, ind[] = {0, 0};
  double val[] = {1, 2};
  const char *cn[] = {"a", "b"};
  ASSERT_EQ(lp_copy_lp(env, lp, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, cn, nullptr), 0);
  vrnlp *c = lp_clone_prob(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(lp_chg_coef(env, c, 0, 1, 5.0), 0);
  const char *nn = "renamed";
  int j = 0;
  ASSERT_EQ(lp_chg_col_names(env, c, 1, &j, &nn), 0);
  double v = 0;
  ASSERT_EQ(lp_get_coef(env, lp, 0, 1, &v), 0);
  EXPECT_EQ(v, 2.0);
  ASSERT_EQ(lp_get_coef(env, c, 0, 1, &v), 0);
  EXPECT_EQ(v, 5.0);
  int k = -1;
  ASSERT_EQ(lp_get_colindex(env, lp, "a", &k), 0);
  EXPECT_EQ(k, 0);
  lp_free_problem(env, &lp);
  // The clone outlives its source.
  ASSERT_EQ(lp_get_colindex(env, c, "renamed", &k), 0);
  EXPECT_EQ(k, 0);
  lp_free_problem(env, &c);
}

}  // namespace
