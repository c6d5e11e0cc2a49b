// The problem's handle checks (environment, validity, single problem or the
// problem a fixed-type wrapper holds) and the name patterns over the names of
// a problem's objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "problem/predicates.h"
#include "problem/query.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "test_support.h"
#include "virnolib.h"

// ---------------------------------------------------------------------------
// Handle checks

TEST(ProblemChecks, RejectAMissingProblemAlsoInsideAnInformationalCallback) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  EXPECT_EQ(env_check_problem(env, nullptr), 1009);
  EXPECT_EQ(env_check_problem(nullptr, nullptr), 1002);
  vrnlp *out = nullptr;
  EXPECT_EQ(env_check_problem_or_wrapper(nullptr, nullptr, &out), 1002);

  int status = 0;
  Environment *child = env_create_child(env, 0, &status);
  ASSERT_NE(child, nullptr) << status;
  child->state = 0;
  env->state = 1;
  // The problem checks still run inside the callback.
  EXPECT_EQ(env_check_problem(child, nullptr), 1009);
  out = reinterpret_cast<vrnlp *>(&status);
  EXPECT_EQ(env_check_problem_or_wrapper(env, nullptr, &out), 1009);
  EXPECT_EQ(out, nullptr);
  env->state = 0;
  env_close(&child);
}

TEST(ProblemChecks, AValidProblemPassesAndIsHandedOut) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  int status = -1;
  VRNLPptr lp = VRNcreateprob(static_cast<vrnenv *>(env.env), &status, "p");
  ASSERT_NE(lp, nullptr) << status;
  vrnlp *p = lp;
  EXPECT_EQ(env_check_problem(env, p), 0);
  vrnlp *out = nullptr;
  EXPECT_EQ(env_check_problem_or_wrapper(env, p, &out), 0);
  EXPECT_EQ(out, p);
  // A problem of another environment is refused before it is looked at.
  vtest::TestEnv other;
  EXPECT_EQ(env_check_problem(other, p), 1806);
  EXPECT_EQ(VRNfreeprob(static_cast<vrnenv *>(env.env), &lp), 0);
}

// ---------------------------------------------------------------------------
// Name patterns

TEST(NamePatternTest, FlagsMatchingNamesAndTheirRange) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  const char *names[] = {"y0", "x1", "y2", "x3", "y4"};
  int first = 0, last = 0;
  int *flags = nullptr;
  ASSERT_EQ(util_match_names_pattern(env, nullptr, names, 5, 'c', "x*", &first, &last, &flags), 0);
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(std::vector<int>(flags, flags + 5), (std::vector<int>{0, 1, 0, 1, 0}));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 3);
  mem_free(env->allocator, &flags);

  ASSERT_EQ(util_match_names_pattern(env, nullptr, names, 5, 'c', nullptr, &first, &last, &flags), 0);
  EXPECT_EQ(std::vector<int>(flags, flags + 5), (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 4);
  mem_free(env->allocator, &flags);

  ASSERT_EQ(util_match_names_pattern(env, nullptr, names, 5, 'c', "z*", &first, &last, &flags), 0);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
  mem_free(env->allocator, &flags);

  ASSERT_EQ(util_match_names_pattern(env, nullptr, names, 0, 'c', "x*", &first, &last, &flags), 0);
  EXPECT_NE(flags, nullptr);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
  mem_free(env->allocator, &flags);

  EXPECT_EQ(util_match_names_pattern(env, nullptr, names, -1, 'c', "x*", &first, &last, &flags), 1001);
  EXPECT_EQ(flags, nullptr);
}

TEST(NamePatternTest, DefaultNamesByKindWithoutAnArray) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  int first = 0, last = 0;
  int *flags = nullptr;
  ASSERT_EQ(util_match_names_pattern(env, nullptr, nullptr, 12, 'c', "x1?", &first, &last, &flags), 0);
  EXPECT_EQ(first, 9);   // x10
  EXPECT_EQ(last, 11);   // x12
  mem_free(env->allocator, &flags);
  ASSERT_EQ(util_match_names_pattern(env, nullptr, nullptr, 3, 'r', "c2", &first, &last, &flags), 0);
  EXPECT_EQ(std::vector<int>(flags, flags + 3), (std::vector<int>{0, 1, 0}));
  mem_free(env->allocator, &flags);
}

TEST(NamePatternTest, ChargesTheSameWorkEveryRun) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  const char *names[] = {"a", "b", "ab", "ba", "abc"};
  uint64_t charged[2];
  for (uint64_t &c : charged) {
    uint64_t before = env_counter(env)->count;
    int first, last;
    int *flags = nullptr;
    ASSERT_EQ(util_match_names_pattern(env, nullptr, names, 5, 'c', "b*", &first, &last, &flags), 0);
    mem_free(env->allocator, &flags);
    c = env_counter(env)->count - before;
  }
  EXPECT_EQ(charged[0], charged[1]);
  EXPECT_GE(charged[0], 10u << (env_counter(env)->shift & 63));   // two units per name at least
}
