// A user's informational callback that asks to stop while the root's cut
// rounds run ends the search there: an abort status (113 with an incumbent,
// 114 without), no node past the root, no call after the one that stopped,
// and a best bound that stays valid (not past the known optimum) with an
// incumbent, when one was found, that holds on the model as read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr int kAbortFeasible = 113, kAbortInfeasible = 114;

struct Calls {
  std::mutex mutex;                    // the callbacks of several threads take turns
  int stop_at = 1;                     // the call of where-from 101 that answers nonzero
  int calls = 0;                       // calls of where-from 101
  std::vector<long long> nodes;        // the node count each call saw
  std::vector<long long> iterations;   // the MIP iteration count each call saw
};

int stop_at_call(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *c = static_cast<Calls *>(handle);
  if (wherefrom != VRN_CALLBACK_MIP) return 0;
  long long nodes = -1, iterations = -1;
  VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT_LONG, &nodes);
  VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_MIP_ITERATIONS_LONG, &iterations);
  std::lock_guard<std::mutex> lock(c->mutex);
  c->nodes.push_back(nodes);
  c->iterations.push_back(iterations);
  return ++c->calls == c->stop_at ? 1 : 0;
}

struct Case {
  const char *model;
  int stop_at;
  bool general;   // the general MIP callback, else the informational one
  int threads = 1;
};

// Printed by its fields (the default print shows the bytes of the record).
void PrintTo(const Case &c, std::ostream *os) {
  *os << c.model << " stop at call " << c.stop_at << (c.general ? " general" : " informational") << " callback, "
      << c.threads << " threads";
}

class RootCallbackStop : public ::testing::TestWithParam<Case> {};

TEST_P(RootCallbackStop, CallbackStopsTheRootCutRoundsWithAValidBound) {
  const Case &c = GetParam();
  Calls calls;
  calls.stop_at = c.stop_at;
  miptest::MiplibModel m(c.model, [&](VRNENVptr env) {
    VRNsetintparam(env, VRN_PARAM_THREADS, c.threads);
    VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
    if (c.general) VRNsetmipcallbackfunc(env, stop_at_call, &calls);
    else VRNsetinfocallbackfunc(env, stop_at_call, &calls);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int status = VRNgetstat(m.env, m.lp);
  EXPECT_TRUE(status == kAbortFeasible || status == kAbortInfeasible) << status;
  EXPECT_EQ(calls.calls, c.stop_at) << "a call after the one that stopped the search";
  EXPECT_EQ(VRNSgetnodecnt(m.env, m.lp), 0) << "the search went past the root";
  for (const long long n : calls.nodes) EXPECT_EQ(n, 0);
  // Each call at the start of a round sees the root LP solved again.
  for (size_t k = 1; k < calls.iterations.size(); ++k) EXPECT_GE(calls.iterations[k], calls.iterations[k - 1]);
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
  const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
  double bound = 0;
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  EXPECT_LE(bound, optimum + tol) << "a bound past the optimum";
  double z = 0;
  const bool incumbent = VRNgetobjval(m.env, m.lp, &z) == 0;
  EXPECT_EQ(incumbent, status == kAbortFeasible);
  if (incumbent) {
    EXPECT_GE(z, optimum - tol) << "an incumbent better than the optimum";
    EXPECT_GE(z, bound - tol);
    const miptest::IncumbentCheck check =
        miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
    EXPECT_TRUE(check.feasible) << check.why;
  }
}

// Models whose roots take several cut rounds: the first calls of where-from
// 101 come at the starts of the rounds.
INSTANTIATE_TEST_SUITE_P(Miplib, RootCallbackStop,
                         ::testing::Values(Case{"fixnet6", 1, false}, Case{"fixnet6", 3, false},
                                           Case{"fixnet6", 3, true}, Case{"gesa2_o", 1, true},
                                           Case{"gesa2_o", 4, false}, Case{"pp08aCUTS", 2, false},
                                           Case{"fixnet6", 1, false, 4}, Case{"gesa2_o", 3, true, 4}),
                         [](const auto &info) {
                           const Case &c = info.param;
                           return std::string(c.model) + "_StopAtCall" + std::to_string(c.stop_at) +
                                  (c.general ? "_General" : "_Info") + "_Threads" + std::to_string(c.threads);
                         });

}  // namespace
