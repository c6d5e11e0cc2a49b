// The node heuristics on tiny generated MIPs whose optimum the test finds by
// enumeration: each heuristic id alone at the root offers only points that
// hold on the model and are no better than the optimum, the node LP is back
// in its state after every heuristic, and the default search with every
// heuristic ends at the enumerated optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mip_check.h"
#include "mip/heur/common.h"
#include "mip/heur/dispatch.h"
#include "mip/heur/local_search.h"
#include "mip/heur/feasibility_pump.h"
#include "heurtest.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using heurtest::Offer;

// A generated model: general integers in [0, 3] and binaries, covering and
// packing rows with an equality, a random objective.
miptest::SmallMip generated(uint64_t seed) {
  HeurLcg rng(&seed);
  miptest::SmallMip t;
  t.name = "tiny" + std::to_string(seed);
  const int n = 7, m = 5;
  t.objsen = rng.next() < 0.5 ? 1 : -1;
  for (int j = 0; j < n; ++j) {
    const bool binary = j % 2 == 0;
    t.ctype += binary ? 'B' : 'I';
    t.lb.push_back(0);
    t.ub.push_back(binary ? 1 : 3);
    t.obj.push_back(std::floor(rng.next() * 21) - 10);
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0.0);
    double sum = 0;
    for (int j = 0; j < n; ++j) {
      if (rng.next() < 0.6) row[j] = std::floor(rng.next() * 9) - 2;
      sum += std::max(row[j], 0.0) * t.ub[j];
    }
    t.rows.push_back(row);
    const char sense = i == 0 ? 'E' : i % 2 ? 'L' : 'G';
    t.sense += sense;
    // Right-hand sides a rounded mid activity keeps usually feasible.
    t.rhs.push_back(sense == 'G' ? std::floor(0.25 * sum) : std::floor(0.5 * sum));
  }
  return t;
}

struct Model {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  explicit Model(const miptest::SmallMip &t) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    lp = VRNcreateprob(env, &st, t.name.c_str());
    const int n = static_cast<int>(t.obj.size());
    EXPECT_EQ(VRNnewcols(env, lp, n, t.obj.data(), t.lb.data(), t.ub.data(), t.ctype.c_str(), nullptr), 0);
    for (size_t i = 0; i < t.rows.size(); ++i) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; ++j)
        if (t.rows[i][j] != 0) {
          ind.push_back(j);
          val.push_back(t.rows[i][j]);
        }
      const int beg = 0;
      const char s = t.sense[i];
      EXPECT_EQ(VRNaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &t.rhs[i], &s, &beg, ind.data(), val.data(),
                           nullptr, nullptr),
                0);
    }
    VRNchgobjsen(env, lp, t.objsen);
  }
  ~Model() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
};

const int kIds[] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 28, 33, 34, HEUR_SOURCE_IMPACT_DIVE};

TEST(HeuristicsOnTinyModels, EachIdAloneOffersOnlyFeasiblePointsNoBetterThanTheOptimum) {
  int checked = 0, offered = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const miptest::SmallMip t = generated(seed);
    double optimum = 0;
    const bool feasible = miptest::enumerate_optimum(t, &optimum);
    for (int id : kIds) {
      Model m(t);
      VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 1);
      VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, 1);
      VRNsetintparam(m.env, VRN_PARAM_FPHEUR, 1);
      VRNsetintparam(m.env, VRN_PARAM_PREIND, 0);
      heurtest::Recording rec(m.lp, id);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0) << t.name << " id " << id;
      EXPECT_EQ(heur_restore_failures(), 0) << t.name << " id " << id;
      for (const Offer &o : rec.log.offers) {
        const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, o.x, 1e-5, 1e-6);
        EXPECT_TRUE(c.feasible) << t.name << " id " << id << ": " << c.why;
        ASSERT_TRUE(feasible) << t.name << ": an offer on a model without integer point";
        EXPECT_NEAR(c.objective, o.objective, 1e-6 * std::max(1.0, std::fabs(o.objective)));
        EXPECT_GE(t.objsen * c.objective, t.objsen * optimum - 1e-6) << t.name << " id " << id;
        offered += o.source == id;
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 12 * static_cast<int>(sizeof kIds / sizeof kIds[0]));
  EXPECT_GT(offered, 0);   // the heuristics do find points on these models
}

TEST(HeuristicsOnTinyModels, TheDefaultSearchEndsAtTheEnumeratedOptimum) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const miptest::SmallMip t = generated(seed);
    double optimum = 0;
    const bool feasible = miptest::enumerate_optimum(t, &optimum);
    Model m(t);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const int st = VRNgetstat(m.env, m.lp);
    if (!feasible) {
      EXPECT_EQ(st, 103) << t.name;
      continue;
    }
    ASSERT_TRUE(st == 101 || st == 102) << t.name << " status " << st;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, optimum, 1e-6 * std::max(1.0, std::fabs(optimum))) << t.name;
  }
}

// The threaded local-search optimizer on the tiny models: status 0, every
// offered point feasible and no better than the enumerated optimum, at one
// and at two threads.
TEST(HeuristicsOnTinyModels, TheLocalSearchOptimizerOffersOnlyFeasiblePoints) {
  int offered = 0;
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    const miptest::SmallMip t = generated(seed);
    double optimum = 0;
    const bool feasible = miptest::enumerate_optimum(t, &optimum);
    for (int threads : {1, 2}) {
      Model m(t);
      VRNsetintparam(m.env, VRN_PARAM_THREADS, threads);
      // Every general integer in [0, 3] needs two bits.
      VRNsetintparam(m.env, 2192, 3);
      heurtest::Recording rec(m.lp);
      EXPECT_EQ(opt_localsearch_internal(reinterpret_cast<Environment *>(m.env), m.lp, nullptr), 0) << t.name;
      for (const Offer &o : rec.log.offers) {
        const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, o.x, 1e-5, 1e-6);
        EXPECT_TRUE(c.feasible) << t.name << ": " << c.why;
        ASSERT_TRUE(feasible) << t.name;
        EXPECT_GE(t.objsen * c.objective, t.objsen * optimum - 1e-6) << t.name;
        ++offered;
      }
    }
  }
  EXPECT_GT(offered, 0);
}

// Twelve gadgets of binaries y, u, v: u + y >= 1, v + y >= 1, u + v - y <= 1,
// minimise the sum of the y.  The root LP has y = 1/3, u = v = 2/3 in each;
// fixing y at 0 propagates to u = v = 1 and fails, so every gadget costs the
// fixing engine one flip (y to 1), and the optimum is 12.  The method dive of
// id 4 fixes about five columns a round, so its twelve flips come in several
// walks: each walk may retry up to ten failing columns, and the dive reaches
// the optimum (a count kept over the whole dive would stop it at the
// eleventh).
TEST(HeuristicsOnTinyModels, EachFixingWalkOfADiveHasItsOwnFlips) {
  const int gadgets = 12, n = 3 * gadgets;
  miptest::SmallMip t;
  t.name = "flips";
  t.objsen = 1;
  for (int g = 0; g < gadgets; ++g) {
    for (int k = 0; k < 3; ++k) {
      t.ctype += 'B';
      t.lb.push_back(0);
      t.ub.push_back(1);
      t.obj.push_back(k == 0 ? 1 : 0);
    }
    const int y = 3 * g, u = y + 1, v = y + 2;
    std::vector<double> r1(n, 0.0), r2(n, 0.0), r3(n, 0.0);
    r1[u] = r1[y] = 1;
    r2[v] = r2[y] = 1;
    r3[u] = r3[v] = 1;
    r3[y] = -1;
    t.rows.push_back(r1);
    t.rows.push_back(r2);
    t.rows.push_back(r3);
    t.sense += "GGL";
    t.rhs.insert(t.rhs.end(), {1, 1, 1});
  }
  // One row over every y, which every point of the binaries meets, keeps
  // the gadgets one component (each would be solved apart otherwise).
  std::vector<double> link(n, 0.0);
  for (int g = 0; g < gadgets; ++g) link[3 * g] = 1;
  t.rows.push_back(link);
  t.sense += 'L';
  t.rhs.push_back(gadgets);
  Model m(t);
  ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 1), 0);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_PREIND, 0), 0);
  ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_CUTPASS, -1), 0);
  // No probing (it fixes the y), no trivial points and no heuristics before
  // the root LP (all ones is a point): the dive works from the root LP alone.
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_PROBE, -1), 0);
  ASSERT_EQ(VRNsetintparam(m.env, 2148, 0), 0);
  ASSERT_EQ(VRNsetintparam(m.env, 2149, -1), 0);
  heurtest::Recording rec(m.lp, 4);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(heur_restore_failures(), 0);
  int from_dive = 0;
  for (const Offer &o : rec.log.offers) {
    const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, o.x, 1e-5, 1e-6);
    EXPECT_TRUE(c.feasible) << c.why;
    EXPECT_GE(c.objective, gadgets - 1e-6);
    if (o.source == 4) {
      ++from_dive;
      EXPECT_NEAR(c.objective, gadgets, 1e-6);
    }
  }
  EXPECT_GT(from_dive, 0);
}

// The pump's distance target is the nearest integer on both sides of zero
// (truncating p + 0.5 would aim -2.6 at -2).
TEST(HeuristicPump, DistanceTargetIsTheNearestInteger) {
  const double cases[][2] = {{2.4, 2}, {2.6, 3}, {-2.4, -2}, {-2.6, -3}, {-0.7, -1}, {0.5, 1}, {-0.5, 0}, {7, 7}};
  for (const auto &c : cases) EXPECT_EQ(heur_pump_target(c[0]), c[1]) << c[0];
}

// The mode searches (ids 14 to 17: fixings by locks, at the lower bounds, at
// the upper bounds, from the LP) run at the root node of the search, with the
// node LP stored and put back around them, and what they offer holds on the
// model and is no better than the enumerated optimum.
TEST(HeuristicsOnTinyModels, TheModeSearchesRunAtTheRootNode) {
  int offered = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const miptest::SmallMip t = generated(seed);
    double optimum = 0;
    const bool feasible = miptest::enumerate_optimum(t, &optimum);
    for (int id = 14; id <= 17; ++id) {
      Model m(t);
      VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 1);
      VRNsetintparam(m.env, VRN_PARAM_PREIND, 0);
      heurtest::Recording rec(m.lp, id);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0) << t.name << " id " << id;
      EXPECT_EQ(heur_restore_failures(), 0) << t.name << " id " << id;
      for (const Offer &o : rec.log.offers) {
        const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, o.x, 1e-5, 1e-6);
        EXPECT_TRUE(c.feasible) << t.name << " id " << id << ": " << c.why;
        ASSERT_TRUE(feasible) << t.name;
        EXPECT_GE(t.objsen * c.objective, t.objsen * optimum - 1e-6) << t.name << " id " << id;
        offered += o.source == id;
      }
    }
  }
  EXPECT_GT(offered, 0);
}

// A general integer whose bound lies beyond 32 bits: with bit truncation on
// (hidden 2192 negative) it is encoded from its 64-bit range and the search
// offers only feasible points; without truncation, or with a bound beyond 64
// bits, the problem is not encoded and nothing is offered.
TEST(HeuristicsOnTinyModels, LocalSearchWithAWideIntegerColumn) {
  struct Case {
    double ub;
    int limit;
    bool offers;
  };
  const Case cases[] = {{3e9, -4, true}, {3e9, 4, false}, {1e20, -4, false}, {5, 4, true}};
  for (const Case &k : cases) {
    miptest::SmallMip t;
    t.name = "wide";
    t.objsen = 1;
    t.obj = {1, 1, 2};
    t.lb = {0, 0, 0};
    t.ub = {k.ub, 1, 1};
    t.ctype = "IBB";
    t.rows = {{1, 1, 1}, {1, 3, 0}};
    t.sense = "GG";
    t.rhs = {2, 3};
    Model m(t);
    VRNsetintparam(m.env, 2192, k.limit);
    heurtest::Recording rec(m.lp);
    EXPECT_EQ(opt_localsearch_internal(reinterpret_cast<Environment *>(m.env), m.lp, nullptr), 0);
    for (const Offer &o : rec.log.offers) {
      const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, o.x, 1e-5, 1e-6);
      EXPECT_TRUE(c.feasible) << k.ub << " " << k.limit << ": " << c.why;
      EXPECT_GE(c.objective, 2 - 1e-9);
    }
    EXPECT_EQ(!rec.log.offers.empty(), k.offers) << k.ub << " " << k.limit;
  }
}

// Equality rows with coefficients up to 99 over binaries: the root LP is
// fractional and the search meets no integral point for its first thousands
// of nodes, so the root of every pass runs without an incumbent.
miptest::SmallMip sparse_equalities() {
  uint64_t seed = 7;
  HeurLcg rng(&seed);
  miptest::SmallMip t;
  t.name = "equalities";
  t.objsen = 1;
  const int n = 24, m = 3;
  for (int j = 0; j < n; ++j) {
    t.ctype += 'B';
    t.lb.push_back(0);
    t.ub.push_back(1);
    t.obj.push_back(1 + std::floor(rng.next() * 9));
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0.0);
    double sum = 0;
    for (int j = 0; j < n; ++j) sum += row[j] = std::floor(rng.next() * 100);
    t.rows.push_back(row);
    t.sense += 'E';
    t.rhs.push_back(std::floor(0.5 * sum));
  }
  return t;
}

// The integral-fixing sub-MIP (id 37) runs in round 0 of a root cut loop
// while the restart count is 0: at the first root and at the root after a
// repeated presolve (which counts as no restart), not at the root of a pass
// after a restart of the search, and never in the search of a sub-MIP (where
// it would nest a sub-MIP one level deeper).
TEST(HeuristicsOnTinyModels, IntegralFixingRunsAtRootsBeforeAnyRestartOutsideSubMips) {
  struct Case {
    const char *what;
    int sub_mip_depth;
    int repeat_presolve;   // 3 presolves again after the first root
    long long nodes;
    int64_t runs;
  };
  const Case cases[] = {
      {"first root", 0, 0, 1, 1},
      {"root after a repeated presolve, then the search", 0, 3, 2500, 2},
      {"sub-MIP search", 1, 0, 1, 0},
  };
  const miptest::SmallMip t = sparse_equalities();
  for (const Case &c : cases) {
    Model m(t);
    VRNsetlongparam(m.env, VRN_PARAM_NODELIM, c.nodes);
    VRNsetintparam(m.env, VRN_PARAM_REPEATPRESOLVE, c.repeat_presolve);
    reinterpret_cast<Environment *>(m.env)->sub_mip_depth = c.sub_mip_depth;
    const int64_t before = heur_dispatch_runs(37);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0) << c.what;
    int status = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(status == 105 || status == 101 || status == 103 || status == 106) << c.what << " " << status;
    EXPECT_EQ(heur_dispatch_runs(37) - before, c.runs) << c.what;
  }
}

// The tally of the heuristics of a search counts each run of the search once:
// a solve at depth 0 adds its runs (no more than the dispatcher ran at every
// depth, its sub-MIPs' included), no more finds than runs, and no more work
// than the solve charged in all; a solve in a sub-MIP environment adds
// nothing while its heuristics still run.
TEST(HeuristicsOnTinyModels, DispatchTallyCountsTheTopSearchOnce) {
  struct Case {
    const char *what;
    int sub_mip_depth;
  };
  const Case cases[] = {{"search of the user's model", 0}, {"search of a sub-MIP", 1}};
  const miptest::SmallMip t = sparse_equalities();
  for (const Case &c : cases) {
    Model m(t);
    VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 200);
    reinterpret_cast<Environment *>(m.env)->sub_mip_depth = c.sub_mip_depth;
    HeurDispatchTally before[HEUR_ID_COUNT + 1];
    int64_t all_before[HEUR_ID_COUNT + 1];
    for (int id = 0; id <= HEUR_ID_COUNT; ++id) {
      before[id] = heur_dispatch_tally(id);
      all_before[id] = heur_dispatch_runs(id);
    }
    double tick0 = 0, tick1 = 0;
    ASSERT_EQ(VRNgetdettime(m.env, &tick0), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0) << c.what;
    ASSERT_EQ(VRNgetdettime(m.env, &tick1), 0);
    int64_t runs = 0, all_runs = 0;
    double ticks = 0;
    for (int id = 0; id <= HEUR_ID_COUNT; ++id) {
      const HeurDispatchTally now = heur_dispatch_tally(id);
      const int64_t r = now.runs - before[id].runs, f = now.found - before[id].found;
      EXPECT_LE(r, heur_dispatch_runs(id) - all_before[id]) << c.what << " id " << id;
      EXPECT_LE(f, r) << c.what << " id " << id;
      runs += r;
      all_runs += heur_dispatch_runs(id) - all_before[id];
      ticks += static_cast<double>(now.work_units - before[id].work_units) / 1048576.0;
    }
    EXPECT_GT(all_runs, 0) << c.what;
    if (c.sub_mip_depth == 0) {
      EXPECT_GT(runs, 0) << c.what;
      EXPECT_LE(ticks, tick1 - tick0 + 1e-9) << c.what;
    } else {
      EXPECT_EQ(runs, 0) << c.what;
      EXPECT_EQ(ticks, 0.0) << c.what;
    }
  }
  const HeurDispatchTally outside = heur_dispatch_tally(HEUR_ID_COUNT + 1);
  EXPECT_EQ(outside.runs, 0);
  EXPECT_EQ(outside.work_units, 0u);
}

}  // namespace
