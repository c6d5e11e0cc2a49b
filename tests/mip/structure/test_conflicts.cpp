// Clause pools and their watch graphs: literal states, adding, indexing and
// compaction; two-watched-literal propagation checked by enumeration on small
// random clause sets (every fixing holds at every point that satisfies the
// clauses, a reported conflict leaves no such point, and after a propagation
// no clause is left unit or conflicting) through tightening and backtracking;
// retirement and purge; exchange of clauses between pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <atomic>
#include <mutex>
#include <vector>

#include "mip/structure/conflicts.h"
#include "runtime/index_queue.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "test_support.h"

namespace {

struct AllocatorSwap {
  Environment *env;
  Allocator *saved;
  vtest::FailingAllocator fa;
  AllocatorSwap(Environment *e, int budget) : env(e), saved(e->allocator), fa(budget) { env->allocator = &fa.base; }
  ~AllocatorSwap() { env->allocator = saved; }
};

struct Lit {
  int col;
  char sense;
  double value;
};
using Clause = std::vector<Lit>;

void add_clause(Environment *env, ConflictPool *pool, const Clause &c) {
  std::vector<int> cols;
  std::vector<double> vals;
  std::string senses;
  for (const Lit &l : c) {
    cols.push_back(l.col);
    vals.push_back(l.value);
    senses.push_back(l.sense);
  }
  EXPECT_EQ(mip_conflict_pool_add(env, pool, static_cast<int>(c.size()), cols.data(), vals.data(), senses.data(),
                                  nullptr),
            0);
}

// A pool, its graph and a bound queue over ncols columns.
struct Fixture {
  vtest::TestEnv env;
  int n;
  ConflictPool *pool = nullptr;
  ConflictGraph *graph = nullptr;
  IndexQueue bq{};
  std::vector<int> bq_items, bq_marks;
  explicit Fixture(int ncols, int with_activity = 0, int with_hits = 0) : n(ncols) {
    EXPECT_EQ(mip_conflict_pool_create(env, &pool, n), 0);
    EXPECT_EQ(mip_conflict_graph_create(env, &graph, n, with_activity, with_hits), 0);
    bq_items.assign(static_cast<size_t>(2 * n), 0);
    bq_marks.assign(static_cast<size_t>(2 * n), 0);
    mip_queue_init(&bq, 2 * n, bq_items.data(), bq_marks.data(), env_counter(env));
  }
  ~Fixture() {
    mip_conflict_graph_free(env, &graph);
    mip_conflict_pool_free(env, &pool);
  }
  void add(const Clause &c) { add_clause(env, pool, c); }
  // Propagates; returns the infeasible flag.
  int propagate(std::vector<double> &l, std::vector<double> &u, int *units = nullptr) {
    int inf = -1, k = -1;
    EXPECT_EQ(mip_conflict_propagate(env, pool, graph, &bq, l.data(), u.data(), &inf, &k), 0);
    if (units) *units = k;
    return inf;
  }
  std::vector<int> bound_queue() {
    std::vector<int> out;
    while (bq.count > 0) out.push_back(mip_queue_pop(&bq));
    return out;
  }
};

bool literal_holds(const Lit &l, double x) {
  switch (l.sense) {
    case '0': return x <= 1e-6;
    case '1': return x >= 0.999999;
    case 'L': return x <= l.value + 1e-6;
    case 'G': return x >= l.value - 1e-6;
  }
  return false;
}

bool clause_holds(const Clause &c, const std::vector<double> &x) {
  for (const Lit &l : c)
    if (literal_holds(l, x[static_cast<size_t>(l.col)])) return true;
  return false;
}

TEST(ConflictLiterals, StateTable) {
  struct Case {
    char sense;
    double value, l, u;
    int state;
  } cases[] = {
      {'0', 0, 0, 1e-6, 1},       {'0', 0, 0, 1, 0},        {'0', 0, 2e-6, 1, -1},
      {'1', 1, 0.999999, 1, 1},   {'1', 1, 0, 1, 0},        {'1', 1, 0, 0.9999, -1},
      {'L', 2.5, 0, 2.5000005, 1}, {'L', 2.5, 2.5000015, 5, -1}, {'L', 2.5, 2, 3, 0},
      {'G', 4, 3.9999995, 9, 1},   {'G', 4, 0, 3.99999, -1},  {'G', 4, 0, 9, 0},
      {'X', 1, 0, 0, 0},           {'X', 1, 5, 5, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mip_clause_literal_state(c.sense, c.value, c.l, c.u), c.state)
        << c.sense << " " << c.value << " [" << c.l << ", " << c.u << "]";
  EXPECT_EQ(mip_clause_literal_side('0'), 0);
  EXPECT_EQ(mip_clause_literal_side('L'), 0);
  EXPECT_EQ(mip_clause_literal_side('1'), 1);
  EXPECT_EQ(mip_clause_literal_side('G'), 1);
  EXPECT_EQ(mip_clause_literal_side('?'), -1);
}

TEST(ConflictPool, ValueArrayScoresAndIndex) {
  Fixture f(6);
  f.add({{0, '1', 1}, {1, '0', 0}});
  EXPECT_EQ(f.pool->literal_value, nullptr);
  f.add({{2, 'L', 2.5}, {3, 'G', 4}, {3, 'G', 7}});
  ASSERT_NE(f.pool->literal_value, nullptr);
  // The older literals got 1 for '1' and 0 for '0'.
  EXPECT_EQ(f.pool->literal_value[0], 1.0);
  EXPECT_EQ(f.pool->literal_value[1], 0.0);
  EXPECT_EQ(f.pool->literal_value[2], 2.5);
  EXPECT_DOUBLE_EQ(f.pool->score_upper[0], 0.5);
  EXPECT_DOUBLE_EQ(f.pool->score_lower[1], 0.5);
  EXPECT_DOUBLE_EQ(f.pool->score_lower[2], 1.0 / 3);
  EXPECT_DOUBLE_EQ(f.pool->score_upper[3], 2.0 / 3);
  double lo = -1, up = -1;
  mip_conflict_pool_column_scores(f.pool, 3, &lo, &up);
  EXPECT_EQ(lo, 0.0);
  EXPECT_DOUBLE_EQ(up, 2.0 / 3);
  ASSERT_EQ(mip_conflict_pool_index_columns(f.env, f.pool), 0);
  const int64_t *bl = f.pool->column_begin_lower, *bu = f.pool->column_begin_upper;
  ASSERT_NE(bl, nullptr);
  ASSERT_NE(bu, nullptr);
  EXPECT_EQ(bl[6], 2);            // side-0 literals: x1 = 0, x2 <= 2.5
  EXPECT_EQ(bu[0], 2);            // side 1 continues the numbering
  EXPECT_EQ(bu[6], 5);
  EXPECT_EQ(bu[4] - bu[3], 2);    // clause 1 listed twice for column 3
  EXPECT_EQ(f.pool->column_clauses[bu[3]], 1);
  EXPECT_EQ(f.pool->column_clauses[bu[3] + 1], 1);
  EXPECT_EQ(f.pool->column_clauses[bl[1]], 0);
}

TEST(ConflictPool, IndexWithoutSideZeroLiterals) {
  Fixture f(3);
  f.add({{0, '1', 1}, {2, '1', 1}});
  ASSERT_EQ(mip_conflict_pool_index_columns(f.env, f.pool), 0);
  EXPECT_EQ(f.pool->column_begin_lower, nullptr);
  ASSERT_NE(f.pool->column_begin_upper, nullptr);
  EXPECT_EQ(f.pool->column_begin_upper[3], 2);
}

TEST(ConflictPool, CompactionDropsRetiredClausesAndMovesSyncMark) {
  Fixture f(6);
  for (int k = 0; k < 5; ++k) f.add({{k, '1', 1}, {k + 1, '0', 0}});
  ASSERT_EQ(mip_conflict_graph_attach_new(f.env, f.graph, f.pool), 0);
  f.pool->synced_count = 3;
  f.graph->watch1[1] = f.graph->watch2[1] = -2;
  f.graph->watch1[3] = f.graph->watch2[3] = -2;
  const int64_t v = f.pool->version;
  mip_conflict_pool_compact(f.pool, f.graph, env_counter(f.env));
  EXPECT_EQ(f.pool->nclauses, 3);
  EXPECT_EQ(f.pool->synced_count, 2);
  EXPECT_EQ(f.pool->removed_count, 2);
  EXPECT_EQ(f.pool->version, v + 1);
  EXPECT_EQ(f.graph->nwatched, 0);   // reset: the graph re-attaches everything
  const int want[] = {0, 2, 4};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(f.pool->clause_begin[k], 2 * k);
    EXPECT_EQ(f.pool->literal_column[f.pool->clause_begin[k]], want[k]);
    EXPECT_EQ(f.pool->literal_column[f.pool->clause_begin[k] + 1], want[k] + 1);
  }
}

TEST(ConflictPropagation, UnitClauseFixesAndQueuesTheBound) {
  Fixture f(4);
  f.add({{1, '1', 1}, {2, '1', 1}});
  std::vector<double> l{0, 0, 0, 0}, u{1, 0, 1, 1};   // x1 fixed to 0
  int units = -1;
  EXPECT_EQ(f.propagate(l, u, &units), 0);
  EXPECT_EQ(units, 1);
  EXPECT_EQ(l[2], 1.0);
  EXPECT_EQ(f.bound_queue(), std::vector<int>{4 + 2});
}

TEST(ConflictPropagation, ConflictIsPendingAndExaminedFirstNextTime) {
  Fixture f(4);
  f.add({{0, '1', 1}, {3, '1', 1}});
  f.add({{1, '1', 1}, {2, '1', 1}});
  std::vector<double> l{0, 0, 0, 0}, u{1, 0, 0, 1};
  EXPECT_EQ(f.propagate(l, u), 1);
  EXPECT_EQ(f.graph->pending, 1);
  // Under the next bounds the pending clause is examined although no bound of
  // its columns was reported: it is unit now.
  std::vector<double> l2{0, 0, 0, 0}, u2{1, 1, 0, 1};
  int units = 0;
  EXPECT_EQ(f.propagate(l2, u2, &units), 0);
  EXPECT_EQ(units, 1);
  EXPECT_EQ(l2[1], 1.0);
  EXPECT_EQ(f.graph->pending, -1);
}

TEST(ConflictPropagation, BoundLiteralsTightenGeneralColumns) {
  Fixture f(6);
  f.add({{3, 'L', 4}, {5, '1', 1}});
  f.add({{2, 'G', 3}, {3, 'G', 8}});   // x3 <= 4 then forces x2 >= 3
  std::vector<double> l{0, 0, 0, 0, 0, 0}, u{1, 1, 10, 10, 1, 0};
  int units = 0;
  EXPECT_EQ(f.propagate(l, u, &units), 0);
  EXPECT_EQ(u[3], 4.0);
  EXPECT_EQ(l[2], 3.0);
  EXPECT_EQ(units, 2);
  std::vector<int> q = f.bound_queue();
  std::sort(q.begin(), q.end());
  EXPECT_EQ(q, (std::vector<int>{3, 6 + 2}));
}

TEST(ConflictPropagation, SatisfiedWatchIsNotScannedButGainsActivity) {
  Fixture f(3, 1);
  f.add({{0, '1', 1}, {1, '1', 1}, {2, '1', 1}});
  std::vector<double> l{0, 0, 0}, u{1, 1, 1};
  EXPECT_EQ(f.propagate(l, u), 0);   // attaches: watches on two open literals
  ASSERT_GE(f.graph->watch1[0], 0);
  const double a = f.graph->activity[0];
  const int64_t w1 = f.graph->watch1[0], w2 = f.graph->watch2[0];
  l[static_cast<size_t>(f.pool->literal_column[w1])] = 1;   // watch 1 true
  mip_queue_push(&f.graph->queue, 0);
  EXPECT_EQ(f.propagate(l, u), 0);
  EXPECT_NEAR(f.graph->activity[0] - a, 0.01 * 1.3, 1e-12);
  EXPECT_EQ(f.graph->watch1[0], w1);
  EXPECT_EQ(f.graph->watch2[0], w2);
}

TEST(ConflictPropagation, RetirementLimitFollowsMeanAndLiveCount) {
  struct Case {
    int clauses;
    double activity;
    bool retired;
  } cases[] = {{500, 999.0, false}, {500, 1000.5, true}, {4000, 249.0, false}, {4000, 251.0, true}};
  for (const Case &c : cases) {
    Fixture f(2, 1);
    for (int k = 0; k < c.clauses; ++k) f.add({{0, '1', 1}, {1, '1', 1}});
    std::vector<double> l{1, 0}, u{1, 1};
    EXPECT_EQ(f.propagate(l, u), 0);   // every clause satisfied by a watch
    for (int k = 0; k < c.clauses; ++k)
      if (f.graph->watch1[k] == -2) ADD_FAILURE() << "retired early";
    f.graph->activity[0] = c.activity;
    f.graph->activity_mean = 500;
    mip_queue_push(&f.graph->queue, 0);
    EXPECT_EQ(f.propagate(l, u), 0);
    EXPECT_EQ(f.graph->watch1[0] == -2, c.retired) << c.clauses << " " << c.activity;
    EXPECT_EQ(f.graph->ndeleted, c.retired ? 1 : 0);
  }
}

TEST(ConflictPropagation, PurgeThresholds) {
  Fixture f(3, 1);
  for (int k = 0; k < 4; ++k) f.add({{0, '1', 1}, {k % 2 + 1, '1', 1}});
  std::vector<double> l{0, 0, 0}, u{1, 1, 1};
  EXPECT_EQ(f.propagate(l, u), 0);
  f.graph->watch1[2] = f.graph->watch2[2] = -2;
  f.graph->ndeleted = 1;
  // Unforced, one retirement is far below the batch size.
  EXPECT_EQ(mip_conflict_pool_purge(f.env, f.pool, f.graph, 0), 0);
  EXPECT_EQ(f.pool->nclauses, 4);
  f.graph->ndeleted = 9999;
  EXPECT_EQ(mip_conflict_pool_purge(f.env, f.pool, f.graph, 0), 0);
  EXPECT_EQ(f.pool->nclauses, 4);
  f.graph->ndeleted = 1;
  EXPECT_EQ(mip_conflict_pool_purge(f.env, f.pool, f.graph, 1), 0);
  EXPECT_EQ(f.pool->nclauses, 3);
  EXPECT_EQ(f.graph->pool_version, f.pool->version);
  EXPECT_EQ(f.graph->nwatched, 0);
}

TEST(ConflictPropagation, StaleGraphIsResetAndReexamined) {
  Fixture f(3);
  f.add({{0, '1', 1}, {1, '1', 1}});
  std::vector<double> l{0, 0, 0}, u{1, 1, 1};
  EXPECT_EQ(f.propagate(l, u), 0);
  EXPECT_EQ(f.graph->nwatched, 1);
  f.pool->version += 1;            // as if another graph compacted the pool
  u[0] = 0;                        // no notification: only a re-examination finds it
  int units = 0;
  EXPECT_EQ(f.propagate(l, u, &units), 0);
  EXPECT_EQ(units, 1);
  EXPECT_EQ(l[1], 1.0);
  EXPECT_EQ(f.graph->pool_version, f.pool->version);
}

TEST(ConflictGraph, ResetWithUnversionedPoolKeepsWatches) {
  Fixture f(3);
  f.add({{0, '1', 1}, {1, '1', 1}});
  std::vector<double> l{0, 0, 0}, u{1, 1, 1};
  EXPECT_EQ(f.propagate(l, u), 0);
  const int64_t w = f.graph->watch1[0];
  f.pool->version = -1;
  mip_conflict_graph_reset(f.env, f.graph, f.pool);
  EXPECT_EQ(f.graph->pool_version, -1);
  EXPECT_EQ(f.graph->nwatched, 1);
  EXPECT_EQ(f.graph->watch1[0], w);
}

TEST(ConflictGraph, DoubleHitsOnly) {
  Fixture f(4, 0, 1);
  f.add({{0, '0', 0}, {1, '1', 1}});
  f.add({{0, '0', 0}, {2, '0', 0}});
  f.add({{2, '0', 0}, {3, '1', 1}});
  ASSERT_EQ(mip_conflict_pool_index_columns(f.env, f.pool), 0);
  ASSERT_EQ(mip_conflict_graph_fit_pool(f.env, f.graph, f.pool), 0);
  WorkCounter *wc = env_counter(f.env);
  mip_conflict_graph_notify_bound(f.graph, f.pool, 1, 'L', wc);   // x1 = 1 true in clause 0
  EXPECT_EQ(mip_conflict_graph_next_double_hit(f.graph, wc), -1);
  EXPECT_EQ(f.graph->hits.count, 0);
  mip_conflict_graph_notify_bound(f.graph, f.pool, 0, 'U', wc);   // x0 = 0 true in 0 and 1
  mip_conflict_graph_notify_bound(f.graph, f.pool, 2, 'U', wc);   // x2 = 0 true in 1 and 2
  EXPECT_EQ(mip_conflict_graph_next_double_hit(f.graph, wc), 1);
  EXPECT_EQ(mip_conflict_graph_next_double_hit(f.graph, wc), -1);
}

// ---- enumeration on random clause sets ------------------------------------------------

// Column domains of the random models: binaries and a few integers in 0..3.
struct RandomModel {
  int n;
  std::vector<double> lo, up;   // original bounds
  std::vector<Clause> clauses;
};

RandomModel random_model(std::mt19937 &rng, int n, int nclauses) {
  RandomModel m;
  m.n = n;
  for (int j = 0; j < n; ++j) {
    const bool general = j % 4 == 3;
    m.lo.push_back(0);
    m.up.push_back(general ? 3 : 1);
  }
  for (int k = 0; k < nclauses; ++k) {
    const int len = 2 + static_cast<int>(rng() % 3);
    Clause c;
    for (int i = 0; i < len; ++i) {
      const int j = static_cast<int>(rng() % static_cast<unsigned>(n));
      if (m.up[static_cast<size_t>(j)] > 1) {
        const double v = static_cast<double>(rng() % 3) + (rng() % 2 ? 0.0 : 1.0) - 0.0;
        c.push_back({j, rng() % 2 ? 'L' : 'G', std::min(v, 2.0)});
      } else {
        c.push_back({j, rng() % 2 ? '1' : '0', 0});
        c.back().value = c.back().sense == '1' ? 1 : 0;
      }
    }
    m.clauses.push_back(c);
  }
  return m;
}

// Calls f on every integer point within bounds.
template <class F> void for_points(const std::vector<double> &l, const std::vector<double> &u, F f) {
  const size_t n = l.size();
  std::vector<double> x(l);
  for (;;) {
    f(x);
    size_t j = 0;
    while (j < n) {
      if (x[j] + 1 <= u[j] + 1e-9) {
        x[j] += 1;
        break;
      }
      x[j] = l[j];
      ++j;
    }
    if (j == n) return;
  }
}

// Checks soundness of the propagated bounds (pl, pu) against the bounds (l, u)
// it started from, and completeness when no conflict was reported.
void check_propagation(const RandomModel &m, const std::vector<double> &l, const std::vector<double> &u,
                       const std::vector<double> &pl, const std::vector<double> &pu, int infeasible,
                       const std::string &what) {
  bool any = false;
  for_points(l, u, [&](const std::vector<double> &x) {
    for (const Clause &c : m.clauses)
      if (!clause_holds(c, x)) return;
    any = true;
    for (size_t j = 0; j < x.size(); ++j)
      if (x[j] < pl[j] - 1e-9 || x[j] > pu[j] + 1e-9) {
        ADD_FAILURE() << what << ": a point satisfying every clause has x" << j << " = " << x[j]
                      << " outside [" << pl[j] << ", " << pu[j] << "]";
        return;
      }
  });
  if (infeasible) {
    EXPECT_FALSE(any) << what << ": conflict reported although a point satisfies every clause";
    return;
  }
  // Completeness: no clause is conflicting or unit under the final bounds.
  for (size_t k = 0; k < m.clauses.size(); ++k) {
    int open = 0, truth = 0;
    for (const Lit &lit : m.clauses[k]) {
      const int s = mip_clause_literal_state(lit.sense, lit.value, pl[static_cast<size_t>(lit.col)],
                                             pu[static_cast<size_t>(lit.col)]);
      truth += s == 1;
      open += s == 0;
    }
    if (!truth && open <= 1) ADD_FAILURE() << what << ": clause " << k << " left with " << open << " open literals";
  }
}

// Tightens random bounds step by step (dives) and backtracks, propagating each
// time through the graph's notifications only.
TEST(ConflictPropagation, EnumerationThroughDivesAndBacktracking) {
  std::mt19937 rng(20261218);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 4 + static_cast<int>(rng() % 7);
    RandomModel m = random_model(rng, n, 3 + static_cast<int>(rng() % 12));
    Fixture f(n);
    for (const Clause &c : m.clauses) f.add(c);
    std::vector<std::vector<double>> stack_l{m.lo}, stack_u{m.up};
    {
      std::vector<double> l = m.lo, u = m.up;
      const int inf = f.propagate(l, u);
      check_propagation(m, m.lo, m.up, l, u, inf, "root, trial " + std::to_string(trial));
      if (inf) continue;
      mip_conflict_graph_store_bounds(f.graph, l.data(), u.data(), env_counter(f.env));
      stack_l.push_back(l);
      stack_u.push_back(u);
      f.bound_queue();
    }
    for (int step = 0; step < 12; ++step) {
      std::vector<double> l, u;
      if (stack_l.size() > 2 && rng() % 3 == 0) {
        // Backtrack to an earlier node.
        const size_t keep = 1 + rng() % (stack_l.size() - 1);
        stack_l.resize(keep);
        stack_u.resize(keep);
        l = stack_l.back();
        u = stack_u.back();
      } else {
        l = stack_l.back();
        u = stack_u.back();
        const int j = static_cast<int>(rng() % static_cast<unsigned>(n));
        if (u[static_cast<size_t>(j)] - l[static_cast<size_t>(j)] < 0.5) continue;
        if (rng() % 2)
          u[static_cast<size_t>(j)] -= 1;
        else
          l[static_cast<size_t>(j)] += 1;
      }
      const std::vector<double> start_l = l, start_u = u;
      mip_conflict_graph_compare_bounds(f.env, f.graph, nullptr, l.data(), u.data());
      const int inf = f.propagate(l, u);
      check_propagation(m, start_l, start_u, l, u, inf,
                        "trial " + std::to_string(trial) + " step " + std::to_string(step));
      f.bound_queue();
      mip_conflict_graph_store_bounds(f.graph, l.data(), u.data(), env_counter(f.env));
      if (!inf) {
        stack_l.push_back(l);
        stack_u.push_back(u);
      }
    }
  }
}

// The same dives on a graph copied midway give the same bounds as the original.
TEST(ConflictGraph, CopyPropagatesLikeTheSource) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 50; ++trial) {
    const int n = 8;
    RandomModel m = random_model(rng, n, 12);
    Fixture f(n, 1);
    for (const Clause &c : m.clauses) f.add(c);
    std::vector<double> l = m.lo, u = m.up;
    f.propagate(l, u);
    mip_conflict_graph_store_bounds(f.graph, l.data(), u.data(), env_counter(f.env));
    ConflictGraph *copy = nullptr;
    ASSERT_EQ(mip_conflict_graph_copy(f.env, &copy, f.graph), 0);
    std::vector<double> l1 = l, u1 = u;
    const int j = static_cast<int>(rng() % n);
    if (u1[static_cast<size_t>(j)] > l1[static_cast<size_t>(j)]) u1[static_cast<size_t>(j)] -= 1;
    std::vector<double> l2 = l1, u2 = u1;
    mip_conflict_graph_compare_bounds(f.env, f.graph, nullptr, l1.data(), u1.data());
    mip_conflict_graph_compare_bounds(f.env, copy, nullptr, l2.data(), u2.data());
    const int a = f.propagate(l1, u1);
    f.bound_queue();
    int b = 0, k = 0;
    ASSERT_EQ(mip_conflict_propagate(f.env, f.pool, copy, &f.bq, l2.data(), u2.data(), &b, &k), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(u1, u2);
    mip_conflict_graph_free(f.env, &copy);
  }
}

TEST(ConflictGraph, FailedGrowthAttachesNothing) {
  Fixture f(3);
  for (int k = 0; k < 60; ++k) f.add({{0, '1', 1}, {1, '1', 1}});
  std::vector<double> l{0, 0, 0}, u{0, 1, 1};
  {
    AllocatorSwap swap(f.env, 0);
    int inf = -1, units = -1;
    EXPECT_EQ(mip_conflict_propagate(f.env, f.pool, f.graph, &f.bq, l.data(), u.data(), &inf, &units), 0);
    EXPECT_EQ(inf, 0);
    EXPECT_EQ(units, 0);
  }
  EXPECT_EQ(f.graph->nwatched, 0);
  EXPECT_EQ(l[1], 0.0);
  int units = 0;
  EXPECT_EQ(f.propagate(l, u, &units), 0);
  EXPECT_EQ(units, 1);   // the first clause forces x1; the others are then satisfied
  EXPECT_EQ(l[1], 1.0);
}

// ---- exchange ----------------------------------------------------------------------------

// The clauses of a pool as text, in order.
std::vector<std::string> contents(const ConflictPool *p) {
  std::vector<std::string> out;
  for (int k = 0; k < p->nclauses; ++k) {
    std::string c;
    for (int64_t q = p->clause_begin[k]; q < p->clause_end[k]; ++q) {
      c += std::string(1, p->literal_sense[q]) + std::to_string(p->literal_column[q]);
      if (p->literal_value && p->literal_sense[q] != '0' && p->literal_sense[q] != '1')
        c += "@" + std::to_string(p->literal_value[q]);
      c += " ";
    }
    out.push_back(c);
  }
  return out;
}

Clause numbered(int k, bool bound_literal = false) {
  if (bound_literal) return {{k % 5, 'L', 0.5 * k}, {(k + 1) % 5, '1', 1}};
  return {{k % 5, '1', 1}, {(k + 2) % 5, '0', 0}};
}

// A shared pool with two worker clones and their graphs.
struct Team {
  vtest::TestEnv env;
  ConflictPool *shared = nullptr;
  ConflictPool *w[2] = {nullptr, nullptr};
  ConflictGraph *g[2] = {nullptr, nullptr};
  Team() {
    EXPECT_EQ(mip_conflict_pool_create(env, &shared, 5), 0);
    add_clause(env, shared, numbered(100));
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(mip_conflict_pool_clone(env, &w[i], shared), 0);
      EXPECT_EQ(mip_conflict_graph_create(env, &g[i], 5, 1, 0), 0);
    }
  }
  ~Team() {
    for (int i = 0; i < 2; ++i) {
      mip_conflict_graph_free(env, &g[i]);
      mip_conflict_pool_free(env, &w[i]);
    }
    mip_conflict_pool_free(env, &shared);
  }
  int sync(int i) { return mip_conflict_pool_sync(env, shared, w[i], g[i], env_counter(env)); }
  // Attaches and propagates the worker's graph so that it watches its clauses.
  void watch(int i) {
    std::vector<double> l(5, 0.0), u(5, 1.0);
    int inf = 0, units = 0;
    EXPECT_EQ(mip_conflict_propagate(env, w[i], g[i], nullptr, l.data(), u.data(), &inf, &units), 0);
  }
};

TEST(ConflictExchange, UnchangedSharedPoolTakesTheWorkersClauses) {
  Team t;
  for (int k = 0; k < 3; ++k) add_clause(t.env, t.w[0], numbered(k));
  t.watch(0);
  ASSERT_EQ(t.sync(0), 0);
  EXPECT_EQ(t.shared->nclauses, 4);
  EXPECT_EQ(contents(t.shared), contents(t.w[0]));
  EXPECT_EQ(t.w[0]->synced_count, t.w[0]->nclauses);
  EXPECT_EQ(t.w[0]->shared_count_at_sync, t.shared->nclauses);
}

TEST(ConflictExchange, TwoWorkersEndInTheSharedOrder) {
  Team t;
  add_clause(t.env, t.w[0], numbered(1));
  add_clause(t.env, t.w[1], numbered(2, true));
  t.watch(0);
  t.watch(1);
  ASSERT_EQ(t.sync(0), 0);
  ASSERT_EQ(t.sync(1), 0);
  const std::vector<std::string> want = contents(t.shared);
  ASSERT_EQ(want.size(), 3u);
  EXPECT_EQ(contents(t.w[1]), want);   // its own clause removed, then both taken in order
  ASSERT_EQ(t.sync(0), 0);
  EXPECT_EQ(contents(t.w[0]), want);
  EXPECT_NE(t.w[0]->literal_value, nullptr);   // the bound literal brought the value array
  // The worker's graph watches the new clauses again after propagation.
  t.watch(1);
  EXPECT_EQ(t.g[1]->nwatched, 3);
}

TEST(ConflictExchange, CompactedWorkerReplacesTheSharedPool) {
  Team t;
  for (int k = 0; k < 3; ++k) add_clause(t.env, t.w[0], numbered(k));
  t.watch(0);
  t.g[0]->watch1[1] = t.g[0]->watch2[1] = -2;   // retire one clause, then compact
  t.g[0]->ndeleted = 1;
  ASSERT_EQ(mip_conflict_pool_purge(t.env, t.w[0], t.g[0], 1), 0);
  ASSERT_EQ(t.w[0]->nclauses, 3);
  const int64_t v = t.shared->version;
  ASSERT_EQ(t.sync(0), 0);
  EXPECT_EQ(t.shared->version, v + 1);
  EXPECT_EQ(contents(t.shared), contents(t.w[0]));
  // The other worker learned one clause meanwhile: it appends it and takes the
  // whole shared pool.
  add_clause(t.env, t.w[1], numbered(7));
  ASSERT_EQ(t.sync(1), 0);
  EXPECT_EQ(contents(t.w[1]), contents(t.shared));
  EXPECT_EQ(t.shared->nclauses, 4);
}

// Scripts of learning, compaction and synchronisation over two workers; every
// synchronisation is first run with an allocator that fails after a budget,
// then repeated.  The pools must end exactly as without failures: a retried
// synchronisation never appends the same clauses twice.
struct Step {
  char op;   // 'a' add to worker i, 'c' compact worker i (retire its first clause), 's' sync worker i
  int i;
};

std::vector<std::vector<std::string>> run_script(const std::vector<Step> &script, int fail_budget) {
  Team t;
  int next = 0;
  for (const Step &s : script) {
    if (s.op == 'a') {
      add_clause(t.env, t.w[s.i], numbered(next, next % 3 == 0));
      ++next;
    } else if (s.op == 'c') {
      t.watch(s.i);
      if (t.w[s.i]->nclauses == 0) continue;
      t.g[s.i]->watch1[0] = t.g[s.i]->watch2[0] = -2;
      t.g[s.i]->ndeleted = 1;
      EXPECT_EQ(mip_conflict_pool_purge(t.env, t.w[s.i], t.g[s.i], 1), 0);
    } else {
      t.watch(s.i);
      if (fail_budget >= 0) {
        Allocator *saved = t.env->allocator;
        vtest::FailingAllocator fa(fail_budget);
        t.env->allocator = &fa.base;
        const int st = t.sync(s.i);
        t.env->allocator = saved;
        EXPECT_TRUE(st == 0 || st == VRNERR_NO_MEMORY) << st;
      }
      EXPECT_EQ(t.sync(s.i), 0);
    }
  }
  return {contents(t.shared), contents(t.w[0]), contents(t.w[1])};
}

TEST(ConflictExchange, RetriedSynchronisationAppendsNothingTwice) {
  // Large enough appends that every reservation has to grow the arrays.
  std::vector<Step> many;
  for (int r = 0; r < 60; ++r) many.push_back({'a', 0});
  many.push_back({'s', 0});
  for (int r = 0; r < 60; ++r) many.push_back({'a', 1});
  many.push_back({'s', 1});   // shared grew: own clauses appended, removed, all taken
  const std::vector<std::vector<Step>> scripts = {
      many,
      {{'a', 0}, {'a', 0}, {'a', 1}, {'s', 0}, {'s', 1}, {'s', 0}},
      {{'a', 0}, {'a', 0}, {'c', 0}, {'s', 0}, {'a', 1}, {'s', 1}},             // replace; then shared compacted
      {{'a', 1}, {'s', 1}, {'a', 0}, {'a', 0}, {'c', 0}, {'s', 0}, {'s', 1}},   // shared grew, worker compacted
  };
  for (size_t k = 0; k < scripts.size(); ++k) {
    const auto clean = run_script(scripts[k], -1);
    for (int budget = 0; budget < 12; ++budget)
      EXPECT_EQ(run_script(scripts[k], budget), clean) << "script " << k << ", allocation budget " << budget;
  }
}

TEST(ConflictExchange, FixedOrderExchangeRepeats) {
  // Random learning and compaction on two workers, synchronised in a fixed order:
  // two runs give the same pools, and after a final round every worker holds
  // the shared pool's clauses.
  std::mt19937 rng(5);
  std::vector<Step> script;
  for (int r = 0; r < 200; ++r) {
    const int i = static_cast<int>(rng() % 2);
    const unsigned z = rng() % 10;
    script.push_back({z < 6 ? 'a' : (z < 7 ? 'c' : 's'), i});
  }
  script.push_back({'s', 0});
  script.push_back({'s', 1});
  script.push_back({'s', 0});
  const auto a = run_script(script, -1), b = run_script(script, -1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[1], a[0]);
  EXPECT_EQ(a[2], a[0]);
}

// Two workers learn, propagate and synchronise with the shared pool (one at a
// time, as under the shared MIP object's lock) while a reader propagates over
// the shared pool and reads its scores.  Run under the thread sanitizer.
TEST(ConflictExchange, ConcurrentWorkersAndReader) {
  Team t;
  std::mutex object_lock;
  std::atomic<bool> done{false};
  auto worker = [&](int i) {
    vtest::TestEnv local;
    std::mt19937 rng(static_cast<unsigned>(i + 1));
    for (int r = 0; r < 200; ++r) {
      add_clause(local, t.w[i], numbered(static_cast<int>(rng() % 50), rng() % 2 == 0));
      std::vector<double> l(5, 0.0), u(5, 1.0);
      u[rng() % 5] = 0;
      int inf = 0, units = 0;
      EXPECT_EQ(mip_conflict_propagate(local, t.w[i], t.g[i], nullptr, l.data(), u.data(), &inf, &units), 0);
      std::lock_guard<std::mutex> hold(object_lock);
      EXPECT_EQ(mip_conflict_pool_sync(local, t.shared, t.w[i], t.g[i], env_counter(local)), 0);
    }
  };
  auto reader = [&]() {
    vtest::TestEnv local;
    ConflictGraph *g = nullptr;
    EXPECT_EQ(mip_conflict_graph_create(local, &g, 5, 0, 0), 0);
    while (!done.load()) {
      std::vector<double> l(5, 0.0), u(5, 1.0);
      int inf = 0, units = 0;
      EXPECT_EQ(mip_conflict_propagate(local, t.shared, g, nullptr, l.data(), u.data(), &inf, &units), 0);
      mip_conflict_pool_read_lock(local, t.shared);
      double lo = 0, up = 0;
      mip_conflict_pool_column_scores(t.shared, 1, &lo, &up);
      EXPECT_GE(lo + up, 0.0);
      mip_conflict_pool_read_unlock(local, t.shared);
    }
    mip_conflict_graph_free(local, &g);
  };
  std::thread r(reader), a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  done = true;
  r.join();
  ASSERT_EQ(t.sync(0), 0);
  ASSERT_EQ(t.sync(1), 0);
  ASSERT_EQ(t.sync(0), 0);
  EXPECT_EQ(contents(t.w[0]), contents(t.shared));
  EXPECT_EQ(contents(t.w[1]), contents(t.shared));
  EXPECT_EQ(t.shared->nclauses, 401);
}

}  // namespace

// ---------------------------------------------------------------------------
// Transfer of learned clauses into the presolved problem

#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "virnolib.h"

namespace {

// Binaries x0..x3 kept by presolve (two rows tie them), x4 fixed at 0 and x5
// fixed at 1 by their bounds (presolve removes both as fixed columns), x6 kept.
struct PresolvedMip {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  vrnlp *red = nullptr;
  const int *crush = nullptr;
  PresolvedMip() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_REDUCE, 1);   // primal reductions only: x0..x3 stay
    lp = VRNcreateprob(env, &st, "transfer");
    const std::vector<std::vector<double>> rows = {
        {1, 1, 1, 1, 1, 1, 0}, {1, 2, 3, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 1}};
    EXPECT_EQ(vtest::copy_dense_lp(env, lp, 1, {1, 2, 3, 4, 1, 1, 1}, {0, 0, 0, 0, 0, 1, 0}, {1, 1, 1, 1, 0, 1, 1},
                                   rows, "GLG", {2, 5, 1}),
              0);
    EXPECT_EQ(VRNcopyctype(env, lp, "BBBBBBB"), 0);
    EXPECT_EQ(pre_mip_presolve(E(), L(), 0, nullptr), 0);
    VRNCLPptr r = nullptr;
    EXPECT_EQ(VRNgetredlp(env, lp, &r), 0);
    red = reinterpret_cast<vrnlp *>(const_cast<VRNLPptr>(r));
    EXPECT_EQ(post_get_index_maps(E(), L(), &crush, nullptr), 0);
  }
  ~PresolvedMip() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  Environment *E() const { return reinterpret_cast<Environment *>(env); }
  vrnlp *L() const { return reinterpret_cast<vrnlp *>(lp); }
};

ConflictPool *pool_of(Environment *env, int n, const std::vector<Clause> &clauses) {
  ConflictPool *p = nullptr;
  EXPECT_EQ(mip_conflict_pool_create(env, &p, n), 0);
  for (const Clause &c : clauses) add_clause(env, p, c);
  return p;
}

TEST(ConflictTransfer, ClausesFollowThePresolveMaps) {
  PresolvedMip t;
  ASSERT_NE(t.red, nullptr);
  ASSERT_NE(t.crush, nullptr);
  for (int j = 0; j < 4; ++j) ASSERT_GE(t.crush[j], 0) << j;
  for (int j = 4; j < 6; ++j) ASSERT_LT(t.crush[j], 0) << j;
  Environment *env = t.E();
  // {x0, !x4}: true at x4 = 0, dropped.  {x1, x4}: x4 is false, unit x1 = 1.
  // {x0, !x2, x5}: true at x5 = 1, dropped.  {x2, !x3, !x5}: x5 is false, the
  // clause {x2, !x3} remains.  {x3 <= 0 ('L' 0), x4 >= 1}: unit x3 <= 0.
  ConflictPool *source = pool_of(env, 7,
                                 {{{0, '1', 1}, {4, '0', 0}},
                                  {{1, '1', 1}, {4, '1', 1}},
                                  {{0, '1', 1}, {2, '0', 0}, {5, '1', 1}},
                                  {{2, '1', 1}, {3, '0', 0}, {5, '0', 0}},
                                  {{3, 'L', 0}, {4, 'G', 1}}});
  ASSERT_EQ(mip_conflict_pool_transfer(env, t.L(), t.red, source), 0);
  ASSERT_NE(t.red->mip, nullptr);
  MipObject *mip = t.red->mip->mip_object;
  ASSERT_NE(mip, nullptr);
  auto *target = static_cast<ConflictPool *>(mip->conflict_record);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(target->nclauses, 1);
  ASSERT_EQ(target->clause_end[0] - target->clause_begin[0], 2);
  const int64_t b = target->clause_begin[0];
  EXPECT_EQ(target->literal_column[b], t.crush[2]);
  EXPECT_EQ(target->literal_sense[b], '1');
  EXPECT_EQ(target->literal_column[b + 1], t.crush[3]);
  EXPECT_EQ(target->literal_sense[b + 1], '0');
  EXPECT_EQ(mip->lower_bounds[t.crush[1]], 1.0);
  EXPECT_EQ(mip->upper_bounds[t.crush[3]], 0.0);
  mip_conflict_pool_free(env, &source);
  // No source, or an empty one: nothing to do.
  EXPECT_EQ(mip_conflict_pool_transfer(env, t.L(), t.red, nullptr), 0);
}

TEST(ConflictTransfer, ClauseWithEveryLiteralFalseProvesInfeasibility) {
  PresolvedMip t;
  ASSERT_NE(t.red, nullptr);
  Environment *env = t.E();
  ConflictPool *source = pool_of(env, 7, {{{4, '1', 1}, {5, '0', 0}}});
  EXPECT_EQ(mip_conflict_pool_transfer(env, t.L(), t.red, source), VRNERR_PRESLV_INF);
  mip_conflict_pool_free(env, &source);
}

}  // namespace
