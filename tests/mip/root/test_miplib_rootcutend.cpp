// How the root's cut rounds end, as a user-cut callback that adds nothing
// sees it: every round that separates calls it first (where-from 106), and
// the round that changes nothing (no cut, no tighter bound) calls it once
// more (114) before the loop ends, whether the families ran out of cuts or
// the bound stalled and separation ended.  So on a root that is not solved by
// its rounds, the callback's last root call is the one call of where-from
// 114, after at least one of 106, and the bound stays at or below the known
// optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../mipcheck.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr int kCutLoop = 106;   // a round's call before its separators
constexpr int kCutLast = 114;   // the call of a round that found nothing new

struct RootCalls {
  std::vector<int> wherefrom;   // the where-from of every call at the root, in order
  int later = 0;                // calls past the root
};

int count_calls(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
  auto *c = static_cast<RootCalls *>(handle);
  *action = VRN_CALLBACK_DEFAULT;
  long long nodes = -1;
  VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT_LONG, &nodes);
  if (nodes == 0) c->wherefrom.push_back(wherefrom);
  else ++c->later;
  return 0;
}

class RootCutEnd : public ::testing::TestWithParam<const char *> {};

TEST_P(RootCutEnd, TheLastRoundCallsTheUserCutCallbackOnceMore) {
  const char *model = GetParam();
  double optimum = 0;   // the known optimum (each model minimises)
  ASSERT_TRUE(vtest::known_optimum("miplib3", model, &optimum));
  RootCalls calls;
  miptest::MiplibModel m(model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_PREIND, 0);
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 1);
    ASSERT_EQ(VRNsetusercutcallbackfunc(e, &count_calls, &calls), 0);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  ASSERT_FALSE(calls.wherefrom.empty()) << "no call at the root";
  const int first_pass_last = static_cast<int>(std::count(calls.wherefrom.begin(), calls.wherefrom.end(), kCutLast));
  EXPECT_EQ(first_pass_last, 1) << "calls of where-from 114 at the root";
  EXPECT_EQ(calls.wherefrom.back(), kCutLast) << "the root's last call";
  EXPECT_GE(std::count(calls.wherefrom.begin(), calls.wherefrom.end(), kCutLoop), 1);
  for (const int w : calls.wherefrom) EXPECT_TRUE(w == kCutLoop || w == kCutLast) << w;
  const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
  double bound = 0;
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  EXPECT_LE(bound, optimum + tol) << "a bound past the optimum";
}

// Roots whose separation ends because the bound stalled (p0282, misc03,
// stein27) and one whose last round finds no cut (bell5); none is solved by
// its cut rounds.
const char *const kModels[] = {"p0282", "misc03", "stein27", "bell5"};

INSTANTIATE_TEST_SUITE_P(Miplib, RootCutEnd, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
