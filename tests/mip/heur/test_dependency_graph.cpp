// The dependency graph: compaction keeps every column's neighbours, the
// discount of fixed columns, and the gates of the heuristic.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "mip_check.h"
#include "mip/heur/dependency_graph.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "offerlog.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using heurtest::E;
using heurtest::L;

TEST(HeurDepgraphCompact, KeepsEveryColumnsNeighbours) {
  vtest::TestEnv t;
  std::mt19937 gen(5);
  for (int trial = 0; trial < 50; ++trial) {
    const int n = 2 + static_cast<int>(gen() % 12);
    std::set<std::pair<int, int>> edges;
    for (int k = 0; k < 3 * n; ++k) {
      const int a = static_cast<int>(gen() % n), b = static_cast<int>(gen() % n);
      if (a != b) edges.insert({std::min(a, b), std::max(a, b)});
    }
    std::vector<int64_t> target(2 * edges.size() + 1), link(2 * edges.size() + 1);
    std::vector<int32_t> head(n, -1), degree(n, 0);
    ColumnGraph g{n, 0, static_cast<int64_t>(target.size()), target.data(), link.data(), head.data(), degree.data(), 1};
    for (const auto &[a, b] : edges) {
      for (auto [u, v] : {std::pair<int, int>{a, b}, std::pair<int, int>{b, a}}) {
        g.target[g.used] = v;
        g.link[g.used] = g.head[u];
        g.head[u] = static_cast<int32_t>(g.used++);
        ++g.degree[u];
      }
    }
    heur_depgraph_compact(t.env, &g);
    EXPECT_EQ(g.list_form, 0);
    for (int j = 0; j < n; ++j) {
      std::set<int> got, want;
      for (int64_t e = g.head[j]; e < g.head[j] + g.degree[j]; ++e) got.insert(static_cast<int>(g.target[e]));
      for (const auto &[a, b] : edges) {
        if (a == j) want.insert(b);
        if (b == j) want.insert(a);
      }
      EXPECT_EQ(got, want) << "trial " << trial << " column " << j;
    }
    // Discounting a fixed column: every free neighbour loses one.
    std::vector<int32_t> counts(degree.begin(), degree.end());
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    const int32_t fixed[] = {0};
    ub[0] = 0;
    heur_depgraph_discount_fixed(t.env, &g, counts.data(), fixed, 1, lb.data(), ub.data(), nullptr, nullptr);
    for (int j = 1; j < n; ++j) {
      const bool neighbour = edges.count({0, j}) > 0;
      EXPECT_EQ(counts[j], degree[j] - (neighbour ? 1 : 0));
    }
  }
}

TEST(HeurDepgraphRun, GatesLeaveOtherProblemsAlone) {
  // A general-integer column with entries, and one row over many columns.
  for (const miptest::SmallMip &m :
       {miptest::SmallMip{"int", 1, {1, 1}, {0, 0}, {1, 3}, {{1, 1}}, "L", {1}, "BI"},
        miptest::SmallMip{"dense", 1, std::vector<double>(20, 1.0), std::vector<double>(20, 0.0),
                          std::vector<double>(20, 1.0), {std::vector<double>(20, 1.0)}, "L", {1},
                          std::string(20, 'B')}}) {
    SCOPED_TRACE(m.name);
    heurtest::Loaded model(m);
    vrnlp *p = L(model.lp);
    MipObject *mip = model.prepare(false);
    const uint64_t before = E(model.env)->counters->current->count;
    int found = -1;
    double z = 0;
    ASSERT_EQ(heur_depgraph_run(E(model.env), mip, p, nullptr, p->mip, nullptr, &found, &z), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(z, 1e75);
    EXPECT_LT(E(model.env)->counters->current->count - before, 1000u);   // nothing beyond the gates
  }
}


// A small packing problem goes through the whole search (its completion is
// the first share's fix-and-solve); the run leaves the problem's bounds alone.
TEST(HeurDepgraphRun, SearchesAPackingProblem) {
  const miptest::SmallMip m{"pack", -1, {1, 2, 1, 3, 1, 2}, std::vector<double>(6, 0.0), std::vector<double>(6, 1.0),
                            {{1, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 0, 0}, {0, 0, 0, 1, 1, 0},
                             {0, 0, 0, 0, 1, 1}, {1, 0, 0, 0, 0, 1}},
                            "LLLLLL", {1, 1, 1, 1, 1, 1}, "BBBBBB"};
  heurtest::Loaded model(m);
  vrnlp *p = L(model.lp);
  MipObject *mip = model.prepare();
  int found = -1;
  double z = 0;
  ASSERT_EQ(heur_depgraph_run(E(model.env), mip, p, p->relaxation_lp, p->mip, nullptr, &found, &z), 0);
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(p->data->lb[j], 0);
    EXPECT_EQ(p->data->ub[j], 1);
  }
}

}  // namespace
