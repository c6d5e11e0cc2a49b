// The presolve switches of the search's LPs: the root relaxation is solved
// unpresolved when the relaxation-presolve setting (VRN_PARAM_RELAXPREIND,
// resolved by the search record) is 0; the LPs after the root start from a
// basis and run with presolve and aggregator off, unless hidden parameter
// 2088 asks for presolved node LPs; the before-LP heuristics are off for the
// search (hidden 2149 at -1).  The user's values come back after the run, and
// every case reaches the optimum that enumeration finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "mip_check.h"
#include "mip/node/solve.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using miptest::SmallMip;
using miptest::enumerate_optimum;

// Five binaries in three packing rows: small enough to enumerate, and its
// search solves a root relaxation and runs the search's callbacks.
const SmallMip &knapsack() {
  static const SmallMip t = {"knapsack", -1, {5, 4, 3, 7, 6}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1},
                             {{2, 3, 1, 4, 5}, {4, 1, 2, 3, 2}, {3, 4, 2, 5, 1}}, "LLL", {9, 8, 10}, "BBBBB"};
  return t;
}

struct Loaded : vtest::DenseModel {
  explicit Loaded(const SmallMip &t) : vtest::DenseModel(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs) {
    EXPECT_EQ(VRNcopyctype(env, lp, t.ctype.c_str()), 0);
    EXPECT_EQ(VRNsetintparam(env, VRN_PARAM_THREADS, 1), 0);
    // No heuristic point before the root: the search itself solves it.
    EXPECT_EQ(VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1), 0);
  }
};

// The switches the first node LP of the search (the root relaxation) is
// solved under, read from the solving environment by the pass hook.
struct RootSeen {
  const Environment *env = nullptr;
  int passes = 0;
  int preind = -5, aggind = -5;
};
RootSeen g_root;

void read_root_switches(int sub_mip_depth, int64_t) {
  if (sub_mip_depth != 0 || !g_root.env) return;
  if (g_root.passes++ == 0) {
    g_root.preind = g_root.env->lp_params->preind;
    g_root.aggind = g_root.env->lp_params->aggind;
  }
}

void expect_optimum(const Loaded &m, const SmallMip &t) {
  double best = 0;
  ASSERT_TRUE(enumerate_optimum(t, &best));
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, best, 1e-9);
}

TEST(SearchPresolve, RootRelaxationFollowsTheRelaxationPresolveSetting) {
  struct Case {
    int relaxpreind, memory_emphasis;
    int preind, aggind;  // at the root relaxation
  };
  // Five integer columns of five: the automatic setting presolves the root
  // relaxation, except under memory emphasis.
  const Case cases[] = {
      {-1, 0, 1, -1}, {0, 0, 0, 0}, {1, 0, 1, -1}, {-1, 1, 0, 0}, {1, 1, 1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "relaxation presolve " << c.relaxpreind << ", memory emphasis "
                                    << c.memory_emphasis);
    Loaded m(knapsack());
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_RELAXPREIND, c.relaxpreind), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MEMORYEMPHASIS, c.memory_emphasis), 0);
    g_root = RootSeen{};
    g_root.env = reinterpret_cast<const Environment *>(m.env);
    mip_set_node_lp_pass_hook(read_root_switches);
    const int st = VRNmipopt(m.env, m.lp);
    mip_set_node_lp_pass_hook(nullptr);
    ASSERT_EQ(st, 0);
    expect_optimum(m, knapsack());
    ASSERT_GT(g_root.passes, 0);
    EXPECT_EQ(g_root.preind, c.preind);
    EXPECT_EQ(g_root.aggind, c.aggind);
    int v = -5;
    ASSERT_EQ(VRNgetintparam(m.env, VRN_PARAM_PREIND, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(VRNgetintparam(m.env, VRN_PARAM_AGGIND, &v), 0);
    EXPECT_EQ(v, -1);
  }
}

// What the search's informational callback sees: the smallest and largest
// value of each switch over its calls.
struct SearchSeen {
  int calls = 0;
  int preind_lo = INT_MAX, preind_hi = INT_MIN;
  int aggind_lo = INT_MAX, aggind_hi = INT_MIN;
  int level_lo = INT_MAX, level_hi = INT_MIN;  // hidden 2149
};

int read_search_switches(VRNCENVptr cbenv, void *, int, void *handle) {
  auto *seen = static_cast<SearchSeen *>(handle);
  const auto *env = reinterpret_cast<const Environment *>(cbenv);
  ++seen->calls;
  const int p = env->lp_params->preind, a = env->lp_params->aggind, l = env->mip_params->unassigned_2149;
  seen->preind_lo = std::min(seen->preind_lo, p);
  seen->preind_hi = std::max(seen->preind_hi, p);
  seen->aggind_lo = std::min(seen->aggind_lo, a);
  seen->aggind_hi = std::max(seen->aggind_hi, a);
  seen->level_lo = std::min(seen->level_lo, l);
  seen->level_hi = std::max(seen->level_hi, l);
  return 0;
}

TEST(SearchPresolve, SearchLpsRunUnpresolvedUnlessAskedAndTheUserValuesReturn) {
  struct Case {
    int node_presolve;   // hidden 2088
    int level;           // hidden 2149 set by the user
    int switches;        // PREIND and AGGIND the search sees
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 3, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "hidden 2088 " << c.node_presolve << ", 2149 " << c.level);
    Loaded m(knapsack());
    ASSERT_EQ(VRNsetintparam(m.env, 2088, c.node_presolve), 0);
    ASSERT_EQ(VRNsetintparam(m.env, 2149, c.level), 0);
    SearchSeen seen;
    ASSERT_EQ(VRNsetinfocallbackfunc(m.env, read_search_switches, &seen), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    expect_optimum(m, knapsack());
    ASSERT_GT(seen.calls, 0);
    EXPECT_EQ(seen.preind_lo, c.switches);
    EXPECT_EQ(seen.preind_hi, c.switches);
    EXPECT_EQ(seen.aggind_lo, c.switches);
    EXPECT_EQ(seen.aggind_hi, c.switches);
    EXPECT_EQ(seen.level_lo, -1);
    EXPECT_EQ(seen.level_hi, -1);
    int v = -5;
    ASSERT_EQ(VRNgetintparam(m.env, VRN_PARAM_PREIND, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(VRNgetintparam(m.env, VRN_PARAM_AGGIND, &v), 0);
    EXPECT_EQ(v, -1);
    ASSERT_EQ(VRNgetintparam(m.env, 2149, &v), 0);
    EXPECT_EQ(v, c.level);
  }
}

}  // namespace
