// Reduced-cost fixing at a node: a branched node whose LP proves, through a
// column's reduced cost against the incumbent, that the column stays at its
// bound hands that bound to its whole subtree.  The branch callback records
// every branched node's LP; a later node whose bounds lie within such a
// node's bounds lies in its subtree and must carry those fixings.  The optima
// of small knapsacks (by enumeration) and of MIPLIB 3 models are kept, with
// plain and default search, at one and four threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mip/records/status.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The node LPs of the branched nodes, in the order the search branched them.
struct NodeLpRecord {
  std::vector<double> lb, ub, x, dj;
  double objective = 0;   // the node LP's objective value
  double incumbent = 1e75;
};

struct NodeTrace {
  int columns = 0;   // 0: the node LP's own count (a presolved search)
  std::vector<NodeLpRecord> nodes;
  int failed_queries = 0;
};

int trace_branch(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int, VRNDIM, int, VRNDIM, const VRNDIM *,
                 const VRNDIM *, const char *, const double *, const double *, int *action) {
  auto *t = static_cast<NodeTrace *>(handle);
  *action = VRN_CALLBACK_DEFAULT;
  VRNLPptr node_lp = nullptr;
  if (VRNgetcallbacknodelp(env, cbdata, wherefrom, &node_lp) || !node_lp) {
    ++t->failed_queries;
    return 0;
  }
  if (t->columns == 0) t->columns = VRNgetnumcols(env, node_lp);
  const int n = t->columns;
  NodeLpRecord r;
  r.lb.resize(n);
  r.ub.resize(n);
  r.x.resize(n);
  r.dj.resize(n);
  if (VRNgetlb(env, node_lp, r.lb.data(), 0, n - 1) || VRNgetub(env, node_lp, r.ub.data(), 0, n - 1) ||
      VRNgetx(env, node_lp, r.x.data(), 0, n - 1) || VRNgetdj(env, node_lp, r.dj.data(), 0, n - 1) ||
      VRNgetobjval(env, node_lp, &r.objective) ||
      VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_BEST_INTEGER, &r.incumbent)) {
    ++t->failed_queries;
    return 0;
  }
  t->nodes.push_back(std::move(r));
  return 0;
}

struct SubtreeCheck {
  int64_t proven = 0;    // (node, column) pairs whose reduced cost proves the column's bound
  int64_t checked = 0;   // such pairs looked at in a later node of the node's subtree
  int64_t missing = 0;   // of those, the later node's column not fixed at that bound
};

// Over binaries: at a node with LP objective z (taken from its LP solution and
// the model's objective, or the LP's own value when obj is empty) and
// incumbent value v, a free binary at a bound of its LP with |reduced cost| >
// |z - v| cannot leave that bound in any solution better than v, whichever the
// bound and the objective sense.  The margin keeps off the tolerances.
SubtreeCheck check_subtrees(const NodeTrace &t, const std::vector<double> &obj, int objsen) {
  SubtreeCheck c;
  const int n = t.columns;
  const size_t count = t.nodes.size();
  for (size_t p = 0; p < count; ++p) {
    const NodeLpRecord &a = t.nodes[p];
    if (std::fabs(a.incumbent) >= 1e74) continue;
    double z = obj.empty() ? a.objective : 0.0;
    for (size_t j = 0; j < obj.size(); ++j) z += obj[j] * a.x[j];
    const double gap = objsen < 0 ? z - a.incumbent : a.incumbent - z;
    std::vector<int> fixed;
    for (int j = 0; j < n; ++j) {
      const size_t k = static_cast<size_t>(j);
      const bool free_binary = a.lb[k] == 0.0 && a.ub[k] == 1.0;
      const bool at_bound = std::fabs(a.x[k]) < 1e-9 || std::fabs(a.x[k] - 1.0) < 1e-9;
      if (free_binary && at_bound && std::fabs(a.dj[k]) > gap + 1e-6) fixed.push_back(j);
    }
    if (fixed.empty()) continue;
    c.proven += static_cast<int64_t>(fixed.size());
    for (size_t q = p + 1; q < count; ++q) {
      const NodeLpRecord &b = t.nodes[q];
      bool inside = true;
      for (size_t k = 0; k < static_cast<size_t>(n) && inside; ++k)
        inside = b.lb[k] >= a.lb[k] - 1e-9 && b.ub[k] <= a.ub[k] + 1e-9;
      if (!inside) continue;
      for (int j : fixed) {
        const size_t k = static_cast<size_t>(j);
        const double v = std::round(a.x[k]);
        ++c.checked;
        if (b.lb[k] != v || b.ub[k] != v) ++c.missing;
      }
    }
  }
  return c;
}

struct NodeFixingCase {
  int n, m;
  uint64_t seed;
};

// The knapsack of a case, as the maximisation it is or as the minimisation of
// the negated objective (the same tree with every reduced cost of the other
// sign: the items the LP packs sit at their upper bounds with negative
// reduced costs).
miptest::SmallMip case_knapsack(const NodeFixingCase &k, bool minimise) {
  miptest::SmallMip t = miptest::random_knapsack(k.n, k.m, k.seed);
  if (minimise) {
    t.objsen = 1;
    for (double &c : t.obj) c = -c;
  }
  return t;
}

// Plain exact search of a knapsack at one thread, presolve and the repeated
// presolve off (one tree, in the model's columns); level the value of the
// node fixing's level parameter.  The optimum must be the enumerated one.
SubtreeCheck trace_knapsack(const NodeFixingCase &k, bool minimise, int level, double optimum) {
  const miptest::SmallMip t = case_knapsack(k, minimise);
  VRNENVptr env = miptest::open_plain_exact_env(1);
  EXPECT_NE(env, nullptr);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(env, VRN_PARAM_REPEATPRESOLVE, 0);
  EXPECT_EQ(VRNsetintparam(env, 2091, level), 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, t.name.c_str());
  EXPECT_TRUE(miptest::copy_small_mip(env, lp, t));
  NodeTrace trace;
  trace.columns = k.n;
  EXPECT_EQ(VRNsetbranchcallbackfunc(env, trace_branch, &trace), 0);
  EXPECT_EQ(VRNmipopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), MIPST_OPTIMAL);
  double z = 0;
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, optimum, 1e-6);
  const std::vector<double> x = miptest::incumbent_x(env, lp);
  EXPECT_FALSE(x.empty());
  if (!x.empty()) {
    const miptest::IncumbentCheck check = miptest::check_incumbent(env, lp, x, 1e-5);
    EXPECT_TRUE(check.feasible) << check.why;
  }
  EXPECT_EQ(trace.failed_queries, 0);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return check_subtrees(trace, t.obj, t.objsen);
}

const NodeFixingCase kNodeFixingCases[] = {{16, 2, 3}, {18, 3, 11}, {20, 2, 29}, {20, 4, 57}};

TEST(NodeReducedCostFixing, SubtreesCarryTheBoundsTheNodeReducedCostsProve) {
  for (bool minimise : {false, true}) {
    SCOPED_TRACE(minimise ? "minimised" : "maximised");
    int64_t proven = 0, checked = 0, missing_without = 0, checked_without = 0;
    for (const NodeFixingCase &k : kNodeFixingCases) {
      SCOPED_TRACE("knapsack n=" + std::to_string(k.n) + " m=" + std::to_string(k.m) + " seed=" +
                   std::to_string(k.seed));
      // The enumeration maximises; the minimised form's optimum is its negation.
      const double most = miptest::binary_optimum(case_knapsack(k, false));
      const double optimum = minimise ? -most : most;
      const SubtreeCheck on = trace_knapsack(k, minimise, 1, optimum);
      EXPECT_EQ(on.missing, 0) << "a node of the subtree lost a bound its ancestor's reduced costs proved";
      proven += on.proven;
      checked += on.checked;
      // With the node fixing off the same search must miss some of them: the
      // check sees the fixing itself, not a bound some other step gives.
      const SubtreeCheck off = trace_knapsack(k, minimise, 0, optimum);
      missing_without += off.missing;
      checked_without += off.checked;
    }
    EXPECT_GT(proven, 0);
    EXPECT_GT(checked, 0) << "no subtree node followed a node that fixed by reduced costs";
    EXPECT_GT(checked_without, 0);
    EXPECT_GT(missing_without, 0) << "the check does not tell node fixing from its absence";
  }
}

// The same check on minimising MIPLIB 3 models: plain exact search at one
// thread with the presolve (the node LPs are the presolved problem's, whose
// minimising solves hold columns at an upper bound with negative reduced
// costs) and without the repeated presolve (one tree), the user's cutoff just
// above the optimum so that every node fixes against the tightest valid gap.
// The subtrees must carry the fixings at upper bounds as well as those at
// lower bounds.
struct SubtreeModel {
  const char *set;      // miplib3 or miplib2017
  const char *model;
  int64_t node_limit;   // 0: search to the optimum
};

class NodeReducedCostFixingSubtrees : public ::testing::TestWithParam<SubtreeModel> {};

TEST_P(NodeReducedCostFixingSubtrees, MinimisingModelsCarryTheFixingsAtBothBounds) {
  const SubtreeModel &k = GetParam();
  const char *name = k.model;
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum(k.set, name, &optimum));
  const double cutoff = optimum + 1e-4 * std::max(1.0, std::fabs(optimum));
  NodeTrace trace;
  miptest::MiplibModel m(
      name,
      [cutoff, &k](VRNENVptr env) {
        VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
        VRNsetintparam(env, VRN_PARAM_REPEATPRESOLVE, 0);
        VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
        VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
        VRNsetintparam(env, VRN_PARAM_RINSHEUR, -1);
        VRNsetintparam(env, VRN_PARAM_FPHEUR, -1);
        VRNsetdblparam(env, VRN_PARAM_EPGAP, 0.0);
        VRNsetdblparam(env, VRN_PARAM_EPAGAP, 0.0);
        VRNsetdblparam(env, VRN_PARAM_CUTUP, cutoff);
        if (k.node_limit > 0) VRNsetlongparam(env, VRN_PARAM_NODELIM, k.node_limit);
      },
      k.set);
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNgetobjsen(m.env, m.lp), 1);
  ASSERT_EQ(VRNsetbranchcallbackfunc(m.env, trace_branch, &trace), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  if (k.node_limit == 0) {
    EXPECT_EQ(VRNgetstat(m.env, m.lp), MIPST_OPTIMAL);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
  } else {
    // The best bound never passes the optimum.
    double bound = 0;
    ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
    EXPECT_LE(bound, optimum + 1e-6 * std::max(1.0, std::fabs(optimum)));
  }
  EXPECT_EQ(trace.failed_queries, 0);
  // Until the search finds an incumbent the callback reports none; the
  // user's cutoff stands for it.
  for (NodeLpRecord &r : trace.nodes) r.incumbent = std::min(r.incumbent, cutoff);
  const SubtreeCheck c = check_subtrees(trace, {}, 1);
  EXPECT_GT(c.checked, 0) << "no subtree node followed a node that fixed by reduced costs";
  EXPECT_EQ(c.missing, 0) << "a node of the subtree lost a bound its ancestor's reduced costs proved";
}

INSTANTIATE_TEST_SUITE_P(Models, NodeReducedCostFixingSubtrees,
                         ::testing::Values(SubtreeModel{"miplib3", "p0033", 0}, SubtreeModel{"miplib3", "p0282", 0},
                                           SubtreeModel{"miplib3", "misc03", 0},
                                           SubtreeModel{"miplib2017", "neos-911970", 400}),
                         [](const ::testing::TestParamInfo<SubtreeModel> &i) {
                           std::string s = i.param.model;
                           for (char &c : s)
                             if (c == '-') c = '_';
                           return s;
                         });

// The optimum is kept by every search of a table of knapsacks: plain and
// default settings, one and four threads, checked against enumeration.
TEST(NodeReducedCostFixing, KnapsackOptimaKeptAtEveryThreadCount) {
  for (const NodeFixingCase &k : kNodeFixingCases) {
    const miptest::SmallMip t = miptest::random_knapsack(k.n, k.m, k.seed);
    const double optimum = miptest::binary_optimum(t);
    for (int threads : {1, 4}) {
      for (bool plain : {true, false}) {
        SCOPED_TRACE("knapsack seed=" + std::to_string(k.seed) + " threads=" + std::to_string(threads) +
                     (plain ? " plain" : " default"));
        int st = 0;
        VRNENVptr env = plain ? miptest::open_plain_exact_env(threads) : VRNopenVIRNO(&st);
        ASSERT_NE(env, nullptr);
        if (!plain) {
          VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
          VRNsetintparam(env, VRN_PARAM_THREADS, threads);
          VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
          VRNsetdblparam(env, VRN_PARAM_EPGAP, 0.0);
          VRNsetdblparam(env, VRN_PARAM_EPAGAP, 0.0);
        }
        VRNLPptr lp = VRNcreateprob(env, &st, t.name.c_str());
        ASSERT_TRUE(miptest::copy_small_mip(env, lp, t));
        ASSERT_EQ(VRNmipopt(env, lp), 0);
        EXPECT_EQ(VRNgetstat(env, lp), MIPST_OPTIMAL);
        double z = 0, bound = 0;
        ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
        ASSERT_EQ(VRNgetbestobjval(env, lp, &bound), 0);
        EXPECT_NEAR(z, optimum, 1e-6);
        EXPECT_GE(bound, optimum - 1e-6);
        const std::vector<double> x = miptest::incumbent_x(env, lp);
        ASSERT_FALSE(x.empty());
        const miptest::IncumbentCheck check = miptest::check_incumbent(env, lp, x, 1e-5);
        EXPECT_TRUE(check.feasible) << check.why;
        VRNfreeprob(env, &lp);
        VRNcloseVIRNO(&env);
      }
    }
  }
}

// MIPLIB 3 models at their known optima, default and plain search, one and
// four threads, the incumbent checked on the model as read.  With `cutoff`
// the user's cutoff lies just above the optimum (the models minimise) and no
// heuristic runs: until the search finds the optimum it has no incumbent, and
// every node fixes by the gap between that cutoff and its LP, the tightest
// gap a valid fixing can meet; a fixing beyond what the reduced costs prove
// loses the optimum.
struct MiplibRun {
  const char *model;
  int threads;
  bool plain;
  bool cutoff = false;
};

class NodeReducedCostFixingMiplib : public ::testing::TestWithParam<MiplibRun> {};

TEST_P(NodeReducedCostFixingMiplib, KnownOptimumKept) {
  const MiplibRun r = GetParam();
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", r.model, &optimum));
  miptest::MiplibModel m(r.model, [&r, optimum](VRNENVptr env) {
    VRNsetintparam(env, VRN_PARAM_THREADS, r.threads);
    VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
    if (r.plain) {
      VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
      VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
    }
    if (r.cutoff) {
      VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
      VRNsetintparam(env, VRN_PARAM_RINSHEUR, -1);
      VRNsetintparam(env, VRN_PARAM_FPHEUR, -1);
      VRNsetdblparam(env, VRN_PARAM_CUTUP, optimum + 1e-4 * std::max(1.0, std::fabs(optimum)));
    }
  });
  miptest::expect_known_optimum(m, r.model);
}

INSTANTIATE_TEST_SUITE_P(Models, NodeReducedCostFixingMiplib,
                         ::testing::Values(MiplibRun{"p0033", 1, true}, MiplibRun{"p0033", 4, false},
                                           MiplibRun{"stein27", 1, true}, MiplibRun{"misc03", 4, false},
                                           MiplibRun{"bell3a", 1, false}, MiplibRun{"vpm1", 4, true},
                                           MiplibRun{"p0033", 1, false, true}, MiplibRun{"stein27", 4, false, true},
                                           MiplibRun{"misc03", 1, false, true}, MiplibRun{"bell5", 1, false, true},
                                           MiplibRun{"p0282", 4, false, true}),
                         [](const ::testing::TestParamInfo<MiplibRun> &i) {
                           return std::string(i.param.model) + "_" + std::to_string(i.param.threads) + "t_" +
                                  (i.param.plain ? "plain" : "default") + (i.param.cutoff ? "_cutoff" : "");
                         });

}  // namespace
