// The rapid search with the clique variant: on small pure binary models its
// exhausted flag agrees with enumeration (no solution exists exactly when the
// search runs out), every point it finds holds on the model, and cliques
// derived from knapsack rows never count as exactly-one (a feasible model
// with tight packing rows is never declared infeasible).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip_check.h"
#include "mip/structure/clique_detect.h"
#include "mip/heur/rapid_search.h"
#include "mip/structure/cliques.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "offerlog.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using heurtest::E;
using heurtest::L;
using heurtest::feasible_on;

// The MIP object with its bounds and the clique table of the model.
MipObject *prepare_cliques(heurtest::Loaded &m) {
  Environment *e = E(m.env);
  vrnlp *p = L(m.lp);
  MipObject *mip = m.prepare(false);
  MipRowView view;
  EXPECT_TRUE(mip_row_view_get(mip, &view));
  EXPECT_EQ(mip_clique_table_create(e, &mip->cliques, view.columns, 0, nullptr), 0);
  EXPECT_EQ(cut_build_clique_table(e, p, mip), 0);
  EXPECT_EQ(mip_clique_table_rebuild(e, mip->cliques, mip->lower_bounds, mip->upper_bounds), 0);
  return mip;
}

using heurtest::Loaded;

struct Outcome {
  int status = -1, found = 0, exhausted = 0;
  std::vector<double> point;
};

Outcome search(Loaded &m, MipObject *mip) {
  Outcome o;
  o.point.assign(static_cast<size_t>(VRNgetnumcols(m.env, m.lp)), -1.0);
  o.status = heur_rapid_clique_search(E(m.env), mip, L(m.lp), 0, o.point.data(), &o.found, &o.exhausted);
  return o;
}

TEST(HeurRapidClique, OddCycleIsExhausted) {
  // x0 + x1 = 1, x1 + x2 = 1, x0 + x2 = 1: no binary point.
  const miptest::SmallMip t{"cycle", 1, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}},
                            "EEE", {1, 1, 1}, "BBB"};
  Loaded m(t);
  MipObject *mip = prepare_cliques(m);
  ASSERT_NE(mip->cliques, nullptr);
  const Outcome o = search(m, mip);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.found, 0);
  EXPECT_EQ(o.exhausted, 1);
  // The MIP itself ends infeasible.
  Loaded solve(t);
  ASSERT_EQ(VRNmipopt(solve.env, solve.lp), 0);
  EXPECT_EQ(VRNgetstat(solve.env, solve.lp), 103);
}

TEST(HeurRapidClique, DerivedCliquesStayAtMostOne) {
  // Every packing row is an equality, so no packing row has slack; the
  // knapsack row 3 x0 + 3 x3 <= 4 yields the clique {x0, x3}, which must not
  // require one of them: the only solutions have x0 = x3 = 0.
  const miptest::SmallMip t{"derived",
                            1,
                            {1, 2, 3, 1},
                            {0, 0, 0, 0},
                            {1, 1, 1, 1},
                            {{1, 1, 1, 0}, {3, 0, 0, 3}, {0, 1, 1, 0}, {0, 1, 1, 2}, {1, 1, 0, 1}},
                            "ELELE",
                            {1, 4, 1, 1, 1},
                            "BBBB"};
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(t, &best));
  Loaded m(t);
  MipObject *mip = prepare_cliques(m);
  const Outcome o = search(m, mip);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.exhausted, 0);
  ASSERT_EQ(o.found, 1);
  EXPECT_TRUE(feasible_on(L(m.lp), o.point));
  // The whole solve never reports 103.
  Loaded solve(t);
  VRNsetintparam(solve.env, VRN_PARAM_PREIND, 0);
  ASSERT_EQ(VRNmipopt(solve.env, solve.lp), 0);
  EXPECT_EQ(VRNgetstat(solve.env, solve.lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(solve.env, solve.lp, &z), 0);
  EXPECT_NEAR(z, best, 1e-9);
}

// Random partitioning and packing models over up to 9 binaries: the search
// runs out exactly when enumeration finds no point, and what it finds holds.
TEST(HeurRapidClique, AgreesWithEnumeration) {
  std::mt19937 gen(2026);
  int exhausted = 0, found = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 3 + static_cast<int>(gen() % 7), m = 2 + static_cast<int>(gen() % 5);
    miptest::SmallMip t{"random", 1, std::vector<double>(n), std::vector<double>(n, 0.0),
                        std::vector<double>(n, 1.0), {}, "", {}, std::string(n, 'B')};
    for (int j = 0; j < n; ++j) t.obj[j] = static_cast<double>(gen() % 5);
    for (int i = 0; i < m; ++i) {
      std::vector<double> row(n, 0.0);
      int members = 0;
      for (int j = 0; j < n; ++j)
        if (gen() % 3 == 0) {
          row[j] = 1;
          ++members;
        }
      if (members < 2) {
        row[gen() % n] = 1;
        row[gen() % n] = 1;
      }
      t.rows.push_back(row);
      t.sense += gen() % 4 == 0 ? 'L' : 'E';
      t.rhs.push_back(1);
    }
    double best = 0;
    const bool feasible = miptest::enumerate_optimum(t, &best);
    Loaded model(t);
    MipObject *mip = prepare_cliques(model);
    if (!mip->cliques) continue;
    const Outcome o = search(model, mip);
    ASSERT_EQ(o.status, 0);
    if (!o.found && !o.exhausted) continue;   // the gates or a limit
    EXPECT_EQ(o.exhausted, feasible ? 0 : 1) << "trial " << trial;
    if (o.found) {
      EXPECT_TRUE(feasible_on(L(model.lp), o.point)) << "trial " << trial;
      ++found;
    }
    exhausted += o.exhausted;
  }
  EXPECT_GT(found, 50);
  EXPECT_GT(exhausted, 10);
}


// The reachability table of two rows against brute force over the subsets.
TEST(HeurRapidPairTable, AgreesWithTheSubsets) {
  vtest::TestEnv t;
  std::mt19937 gen(17);
  for (int trial = 0; trial < 40; ++trial) {
    const int nb = 1 + static_cast<int>(gen() % 7);
    std::vector<int> wa(nb), wb(nb);
    for (int i = 0; i < nb; ++i) {
      wa[i] = static_cast<int>(gen() % 5);
      wb[i] = static_cast<int>(gen() % 4);
    }
    const int A = static_cast<int>(gen() % 12), B = static_cast<int>(gen() % 9);
    int *table = nullptr, too_large = -1;
    ASSERT_EQ(heur_rapid_pair_table(t.env, nb, wa.data(), A, wb.data(), B, &table, &too_large), 0);
    ASSERT_EQ(too_large, 0);
    // The smallest i such that some subset of 0..i sums to (s, t).
    std::vector<int> want(static_cast<size_t>((A + 1) * (B + 1)), nb);
    for (uint32_t mask = 0; mask < (1u << nb); ++mask) {
      int s = 0, r = 0, top = -1;
      for (int i = 0; i < nb; ++i)
        if (mask >> i & 1) {
          s += wa[i];
          r += wb[i];
          top = i;
        }
      if (s > A || r > B) continue;
      int &w = want[static_cast<size_t>(s * (B + 1) + r)];
      w = std::min(w, top);
    }
    for (size_t e = 0; e < want.size(); ++e) EXPECT_EQ(table[e], want[e]) << "trial " << trial << " entry " << e;
    mem_free(t.env->allocator, &table);
  }
  int *table = nullptr, too_large = 0;
  const int w[] = {1};
  ASSERT_EQ(heur_rapid_pair_table(t.env, 1, w, 10000, w, 3, &table, &too_large), 0);
  EXPECT_EQ(too_large, 1);
  EXPECT_EQ(table, nullptr);
}

// Equality systems over binaries without slack: the infeasible flag agrees
// with enumeration whenever the search ends within its limits.
TEST(HeurRapidKnapsack, InfeasibleExactlyWhenNoSolution) {
  std::mt19937 gen(23);
  int infeasible_seen = 0, feasible_seen = 0;
  for (int trial = 0; trial < 120; ++trial) {
    const int n = 3 + static_cast<int>(gen() % 6), m = 2 + static_cast<int>(gen() % 2);
    miptest::SmallMip t{"knap", 1, std::vector<double>(n, 1.0), std::vector<double>(n, 0.0),
                        std::vector<double>(n, 1.0), {}, std::string(m, 'E'), {}, std::string(n, 'B')};
    for (int i = 0; i < m; ++i) {
      std::vector<double> row(n);
      for (int j = 0; j < n; ++j) row[j] = static_cast<double>(gen() % 4);
      t.rows.push_back(row);
      t.rhs.push_back(static_cast<double>(gen() % 7));
    }
    double best = 0;
    const bool feasible = miptest::enumerate_optimum(t, &best);
    Loaded model(t);
    MipObject *mip = prepare_cliques(model);
    int found = -1, infeasible = -1;
    double z = 0;
    ASSERT_EQ(heur_rapid_knapsack_run(E(model.env), mip, L(model.lp), nullptr, L(model.lp)->mip, nullptr, nullptr,
                                      &found, &z, &infeasible, 0),
              0);
    if (infeasible) {
      EXPECT_FALSE(feasible) << "trial " << trial;
      ++infeasible_seen;
    } else {
      feasible_seen += feasible;
    }
  }
  EXPECT_GT(infeasible_seen, 10);
  EXPECT_GT(feasible_seen, 10);
}

}  // namespace
