// The environment and index-range checks: invalid environments, problems of
// another root, informational callbacks on the chain, and begin/end limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/message.h"
#include "runtime/validate.h"
#include "test_support.h"

namespace {

// Collects everything printed on a channel.
struct Capture {
  std::string text;
  static void sink(void *handle, const char *t) { static_cast<Capture *>(handle)->text += t; }
};

// A stand-in problem object: only its first two words (self, owning root) are read
// by the environment check.
struct FakeProblem {
  void *self;
  Environment *root;
};

vrnlp *as_problem(FakeProblem *p) { return reinterpret_cast<vrnlp *>(p); }

}  // namespace

// ---------------------------------------------------------------------------
// Environment checks

TEST(EnvCheckTest, InvalidEnvironmentsGive1002) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  EXPECT_EQ(env_check(nullptr, nullptr), 1002);

  Environment *saved_self = env->self;
  env->self = nullptr;
  EXPECT_EQ(env_check(env, nullptr), 1002);
  env->self = saved_self;

  LpParams *saved_params = env->lp_params;
  env->lp_params = nullptr;
  EXPECT_EQ(env_check(env, nullptr), 1002);
  env->lp_params = saved_params;

  EXPECT_EQ(env_check(env, nullptr), 0);
}

TEST(EnvCheckTest, ProblemMustBelongToTheRootOfTheChain) {
  vtest::TestEnv env;
  vtest::TestEnv other;
  ASSERT_NE(env.env, nullptr);
  ASSERT_NE(other.env, nullptr);
  FakeProblem mine{nullptr, env.env};
  mine.self = &mine;
  FakeProblem foreign{nullptr, other.env};
  foreign.self = &foreign;

  EXPECT_EQ(env_check(env, as_problem(&mine)), 0);
  EXPECT_EQ(env_check(env, as_problem(&foreign)), 1806);

  int status = 0;
  Environment *child = env_create_child(env, 0, &status);
  ASSERT_NE(child, nullptr) << status;
  EXPECT_EQ(env_check(child, as_problem(&mine)), 0);
  EXPECT_EQ(env_check(child, as_problem(&foreign)), 1806);
  env_close(&child);
}

TEST(EnvCheckTest, InformationalCallbackAnywhereOnTheChainGives1804) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  int status = 0;
  Environment *child = env_create_child(env, 0, &status);
  ASSERT_NE(child, nullptr) << status;
  FakeProblem foreign{nullptr, nullptr};
  foreign.self = &foreign;
  child->state = 0;   // a plain child starts with its callbacks cleared (state 2)

  env->state = 1;
  EXPECT_EQ(env_check(env, nullptr), 1804);
  EXPECT_EQ(env_check(child, nullptr), 1804);
  // Membership is decided before the callback state.
  EXPECT_EQ(env_check(child, as_problem(&foreign)), 1806);

  // The largest state on the chain decides: 2 (callbacks cleared) is not 1.
  child->state = 2;
  EXPECT_EQ(env_check(child, nullptr), 0);
  child->state = 0;
  env->state = 2;
  EXPECT_EQ(env_check(child, nullptr), 0);
  env->state = 0;
  child->state = 1;
  EXPECT_EQ(env_check(child, nullptr), 1804);
  EXPECT_EQ(env_check(env, nullptr), 0);
  child->state = 0;
  env_close(&child);
}

TEST(CheckBeginEndTest, ReportsEachBadLimit) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  Capture cap;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &cap, Capture::sink), 0);
  struct Case {
    long long begin, end, lower, upper;
    bool ok;
    const char *printed;
  } cases[] = {
      {0, 4, 0, 5, true, ""},
      {3, 2, 0, 5, true, ""},   // begin and end are not compared with each other
      {-1, 4, 0, 5, false, "VIRNO Error  1205: VRNgetobj: 'begin' value -1 is less than 0.\n"},
      {0, 5, 0, 5, false, "VIRNO Error  1206: VRNgetobj: 'end' value 5 is greater than 4.\n"},
      {-2, 9, 0, 5, false,
       "VIRNO Error  1205: VRNgetobj: 'begin' value -2 is less than 0.\n"
       "VIRNO Error  1206: VRNgetobj: 'end' value 9 is greater than 4.\n"},
      {0, -1, 0, 0, true, ""},   // empty range of an empty object set
  };
  for (const Case &c : cases) {
    cap.text.clear();
    EXPECT_EQ(util_check_begin_end(env, "VRNgetobj", c.begin, c.end, c.lower, c.upper), c.ok)
        << c.begin << ".." << c.end;
    EXPECT_EQ(cap.text, c.printed);
  }
  EXPECT_FALSE(util_check_begin_end(nullptr, "VRNgetobj", -1, 0, 0, 1));
  msg_del_func_dest(env, env->channel_ptr[0], &cap, Capture::sink);
}
