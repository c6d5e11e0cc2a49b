// Parameter sets applied through a handle's own setters, as for a remote
// environment.
#include <gtest/gtest.h>

#include <cstdint>

#include "api/remote.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "runtime/paramset.h"
#include "test_support.h"

// Applying a set through a handle's own setters (as for a remote environment):
// every entry is applied, none skipped, and the first failing call stops it.
TEST(RemoteParamSet, AppliesThroughTheHandlesOwnSetters) {
  vtest::TestEnv env;
  int st = -1;
  ParamSet *set = prm_create_param_set(env, 8, 64, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(prm_set_add_int(env, set, 1067, 3), 0);
  ASSERT_EQ(prm_set_add_int(env, set, 1053, 1), 0);  // skipped by the local apply, not here
  ASSERT_EQ(prm_set_add_long(env, set, 1020, 12345), 0);
  ASSERT_EQ(prm_set_add_double(env, set, 1016, 1e-7), 0);
  ASSERT_EQ(prm_set_add_str(env, set, 1064, "/tmp"), 0);
  vrnenv *h = static_cast<vrnenv *>(env.env);
  ASSERT_EQ(prm_apply_param_set_remote(h, set), 0);
  int32_t i = 0;
  int64_t l = 0;
  double d = 0;
  char s[513];
  ASSERT_EQ(prm_get_int(env, 1067, &i), 0);
  EXPECT_EQ(i, 3);
  ASSERT_EQ(prm_get_int(env, 1053, &i), 0);
  EXPECT_EQ(i, 1);
  ASSERT_EQ(prm_get_long(env, 1020, &l), 0);
  EXPECT_EQ(l, 12345);
  ASSERT_EQ(prm_get_double(env, 1016, &d), 0);
  EXPECT_EQ(d, 1e-7);
  ASSERT_EQ(prm_get_str(env, 1064, s), 0);
  EXPECT_STREQ(s, "/tmp");

  // An out-of-range int stops the apply with the setter's status: later lists
  // are not reached.
  ParamSet *bad = prm_create_param_set(env, 4, 0, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(prm_set_add_int(env, bad, 1006, 9), 0);
  ASSERT_EQ(prm_set_add_double(env, bad, 1016, 1e-8), 0);
  EXPECT_EQ(prm_apply_param_set_remote(h, bad), 1015);  // above the maximum
  ASSERT_EQ(prm_get_double(env, 1016, &d), 0);
  EXPECT_EQ(d, 1e-7);
  EXPECT_EQ(prm_apply_param_set_remote(nullptr, bad), 1002);
  EXPECT_EQ(prm_apply_param_set_remote(h, nullptr), 0);
  prm_free_param_set(env, &bad);
  prm_free_param_set(env, &set);
}
