// The supernodal Cholesky factor: structure from an ordering, numeric factor
// and solves on fixtures and on normal matrices of the Netlib models, at 1, 2
// and 4 threads, with residuals by the test's own product.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "chol_fixture.h"
#include "chol_normal.h"
#include "test_support.h"

using namespace choltest;

namespace {

struct Fixture {
  const char *name;
  SymMatrix (*make)();
};

const Fixture kFixtures[] = {
    {"dim0", [] { return SymMatrix(0); }},
    {"dim1", [] { return diagonal(1); }},
    {"diagonal", [] { return diagonal(40); }},
    {"tridiagonal", [] { return tridiagonal(300); }},
    {"arrow", [] { return arrow(150); }},
    {"components", [] { return components(7, 30); }},
    {"grid2d", [] { return grid(30, 30, 1); }},
    {"grid3d", [] { return grid(9, 9, 9); }},
    {"full", [] { return full(130); }},
};

std::vector<double> rhs_of(int n, unsigned seed) {
  std::vector<double> b(static_cast<size_t>(n));
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto &v : b) v = u(g);
  return b;
}

// The test's own structure of L: the elimination-tree union over the permuted
// matrix, column by column (children pass their rows below themselves on).
std::vector<std::set<int32_t>> etree_pattern(const SymMatrix &m, const SupernodalFactor *f) {
  const int32_t n = m.n;
  std::vector<std::set<int32_t>> s(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    s[j].insert(j);
    for (const auto &[i, v] : m.col[f->perm[j]]) {
      const int32_t p = f->iperm[i];
      if (p > j) s[j].insert(p);
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    auto it = s[j].upper_bound(j);
    if (it == s[j].end()) continue;
    const int32_t parent = *it;
    for (; it != s[j].end(); ++it) s[parent].insert(*it);
  }
  return s;
}

void check_structure(const SymMatrix &m, const SupernodalFactor *f) {
  const int32_t n = f->dim;
  auto pat = etree_pattern(m, f);
  double nnz = 0, flops = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t c = f->col_count[j];
    const int32_t *r = f->col_rows[j];
    ASSERT_GE(c, 1);
    EXPECT_EQ(r[0], j);
    for (int32_t k = 1; k < c; ++k) ASSERT_LT(r[k - 1], r[k]) << "column " << j;
    std::set<int32_t> rows(r, r + c);
    for (int32_t p : pat[j]) EXPECT_TRUE(rows.count(p)) << "row " << p << " of column " << j << " missing";
    nnz += c;
    flops += double(c) * c;
    EXPECT_EQ(f->col_start[j + 1] - f->col_start[j], c);
  }
  EXPECT_EQ(double(f->nnz), nnz);
  EXPECT_EQ(f->flops, flops);
  // Supernodes: consecutive columns sharing one list, rows below the block at
  // ancestors; post-ordered: every subtree occupies the positions just below its root.
  std::vector<int32_t> size(static_cast<size_t>(n), 0);
  for (int32_t fc = 0; fc < n; fc = f->snode_link[fc] + 1) {
    const int32_t l = f->snode_link[fc];
    ASSERT_GE(l, fc);
    for (int32_t j = fc + 1; j <= l; ++j) {
      EXPECT_EQ(f->snode_link[j], fc);
      EXPECT_EQ(f->col_rows[j], f->col_rows[fc] + (j - fc));
      EXPECT_EQ(f->col_count[j], f->col_count[fc] - (j - fc));
    }
    size[fc] += l - fc + 1;
    const int32_t w = l - fc + 1;
    if (f->col_count[fc] > w) {
      EXPECT_GT(f->col_rows[fc][w], l) << "rows below a supernode lie at ancestors";
    }
  }
  // Panels: every supernode cut into panels of exactly the panel width, the last
  // one shorter; the panel map uses the supernode map's encoding.
  if (f->workers) {
    const int32_t pw = f->workers->panel_width;
    EXPECT_GE(pw, 2);
    EXPECT_LE(pw, 112);
    for (int32_t fc = 0; fc < n; fc = f->snode_link[fc] + 1) {
      const int32_t l = f->snode_link[fc];
      for (int32_t s0 = fc; s0 <= l; s0 = f->panel_map[s0] + 1) {
        const int32_t e = f->panel_map[s0];
        ASSERT_GE(e, s0);
        EXPECT_EQ(e - s0 + 1, std::min(pw, l - s0 + 1)) << "panel at " << s0;
        for (int32_t j = s0 + 1; j <= e; ++j) EXPECT_EQ(f->panel_map[j], s0);
      }
    }
  }
  // Subtree sizes from the children (children come first in post-order).
  for (int32_t fc = 0; fc < n; fc = f->snode_link[fc] + 1) {
    const int32_t l = f->snode_link[fc], w = l - fc + 1;
    if (f->col_count[fc] > w) {
      const int32_t below = f->col_rows[fc][w];
      int32_t p = below;
      while (p > 0 && f->snode_link[p] < p) p = f->snode_link[p];
      size[p] += size[fc];
    }
  }
  for (int32_t fc = 0; fc < n; fc = f->snode_link[fc] + 1) {
    const int32_t l = f->snode_link[fc], w = l - fc + 1;
    const int32_t lo = l - size[fc] + 1;
    ASSERT_GE(lo, 0);
    if (f->col_count[fc] > w) {
      int32_t p = f->col_rows[fc][w];
      while (f->snode_link[p] < p) p = f->snode_link[p];
      const int32_t plo = f->snode_link[p] - size[p] + 1;
      EXPECT_GE(lo, plo) << "subtree of " << fc << " leaves its parent's range";
      EXPECT_LT(l, p);
    }
  }
}

int factor_and_check(Environment *env, const SymMatrix &m, SupernodalFactor *f, FactorSource *src, unsigned seed) {
  int st = chol_factor(src, env_counter(env));
  if (st) return st;
  // The statistics against sums recomputed from the pivots and the assembled diagonal.
  int zero = 0, negative = 0;
  double largest = 0, smallest = 0;
  for (int32_t j = 0; j < f->dim; ++j) {
    const double p = f->pivots[j], a = std::fabs(p);
    zero += p == 0.0;
    negative += p < -1e-6 * (std::fabs(f->diag_ref[j]) + 1.0);
    if (a > 0 && a > largest) largest = a;
    if (a > 0 && (smallest == 0 || a < smallest)) smallest = a;
  }
  EXPECT_EQ(f->num_zero_pivots, zero);
  EXPECT_EQ(f->num_negative_pivots, negative);
  if (smallest > 0) {
    EXPECT_DOUBLE_EQ(f->pivot_ratio, largest / smallest);
  }
  auto b = rhs_of(m.n, seed);
  std::vector<double> x;
  st = solve_with(env, f, b, &x);
  if (st) return st;
  EXPECT_TRUE(residual_ok(m, x, b));
  return 0;
}

}  // namespace

class CholFixture : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(CholFixture, SolvesAndHoldsTheStructure) {
  const auto [which, threads, ordering] = GetParam();
  const Fixture &fx = kFixtures[which];
  SymMatrix m = fx.make();
  SymView sv(m);
  vtest::TestEnv env;
  auto perm = ordering == 0 ? identity_perm(m.n) : random_perm(m.n, 11u + unsigned(which));
  Built b(env, sv, perm, threads);
  ASSERT_EQ(b.status, 0) << fx.name;
  check_structure(m, b.f);
  EXPECT_EQ(on_team(env, threads, [&](Environment *e) { return factor_and_check(e, m, b.f, &b.src, 5); }), 0);
  EXPECT_EQ(b.f->num_zero_pivots, 0);
  EXPECT_EQ(b.f->num_negative_pivots, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CholFixture,
                         ::testing::Combine(::testing::Range(0, int(std::size(kFixtures))), ::testing::Values(1, 2, 4),
                                            ::testing::Values(0, 1)),
                         [](const auto &info) {
                           return std::string(kFixtures[std::get<0>(info.param)].name) + "_T" +
                                  std::to_string(std::get<1>(info.param)) +
                                  (std::get<2>(info.param) ? "_random" : "_identity");
                         });

// A band matrix, diagonally dominant: in its own order its elimination tree
// is a chain.
SymMatrix band_matrix(int32_t n, int32_t band) {
  SymMatrix m(n);
  for (int32_t j = 0; j < n; ++j) {
    m.add(j, j, 4.0 * band);
    for (int32_t k = 1; k <= band && j + k < n; ++k) m.add(j + k, j, -1.0 / k);
  }
  return m;
}

// A 60 x 60 grid with a dense block of 200 rows at its end.
SymMatrix grid_with_dense_block() {
  SymMatrix m = grid(60, 60, 1);
  for (int i = 0; i < 200; ++i)
    for (int j = 0; j < i; ++j) m.add(3400 + i, 3400 + j, 0.001);
  return m;
}

// Panels wide enough to be split and tasks many enough to run in parallel: a
// large 2D grid with a random ordering and a dense block.
TEST(Chol, ManyTasksAtFourThreadsSolve) {
  SymMatrix m = grid_with_dense_block();
  SymView sv(m);
  vtest::TestEnv env;
  Built b(env, sv, random_perm(m.n, 3), 4);
  ASSERT_EQ(b.status, 0);
  EXPECT_GT(b.f->workers->num_tasks, 1);
  EXPECT_EQ(on_team(env, 4, [&](Environment *e) { return factor_and_check(e, m, b.f, &b.src, 9); }), 0);
}

// A band matrix in its own order has a chain for elimination tree: nearly
// every panel needs the one before it, so most tasks wait.  The resumable
// schedule suspends a task at its first source not yet factored and hands it
// out again only once that panel is done: no worker claims a task it cannot
// advance (a claim of that kind is the rescan of a waiting worker), and the
// factor solves at every thread count and in both lock choices.
TEST(Chol, ChainTreeWorkersWaitForTheirSources) {
  const int32_t n = 16000;
  SymMatrix m = band_matrix(n, 24);
  SymView sv(m);
  for (int lock_choice : {-1, 1})
    for (int threads : {2, 4}) {
      vtest::TestEnv env;
      env->bar_params->factor_lock_choice = lock_choice;
      Built b(env, sv, identity_perm(n), threads);
      ASSERT_EQ(b.status, 0);
      ASSERT_GT(b.f->workers->num_tasks, 8);
      const CholScheduleCounts before = chol_schedule_counts();
      EXPECT_EQ(on_team(env, threads, [&](Environment *e) { return factor_and_check(e, m, b.f, &b.src, 9); }), 0)
          << "threads " << threads << " lock " << lock_choice;
      EXPECT_EQ(chol_schedule_counts().idle_claims - before.idle_claims, 0)
          << "threads " << threads << " lock " << lock_choice;
    }
}

// The tasks of the parallel solves cover every column once, the subtree tasks
// first as in the factor's list, then the chain tasks in column order; in a
// chain each panel is the parent of the one before (its first row below the
// diagonal block lies in the next panel) and reads few entries of panels
// before the chain in its pulls, and two chains that meet could not be joined.
void expect_solve_tasks_are_chains(const SupernodalFactor *f) {
  const FactorWorkerState *w0 = f->workers;
  const int32_t *pmap = f->panel_map;
  // The chain from column `from` takes the panel after p along when that panel
  // is p's parent and reads few entries of panels before the chain.
  auto joins = [&](int32_t from, int32_t p) {
    const int32_t w = pmap[p] - p + 1, next = pmap[p] + 1;
    if (f->col_count[p] <= w || chol_first_of(pmap, f->col_rows[p][w]) != next) return false;
    int64_t outside = 0;
    for (int64_t u = f->update_start[next]; u < f->update_start[next + 1]; ++u) {
      const int32_t src = f->update_src[u], pos = f->update_pos[u];
      if (src >= from) continue;
      int32_t q = pos + 1;
      while (q < f->col_count[src] && f->col_rows[src][q] <= pmap[next]) ++q;
      outside += int64_t{q - pos} * (pmap[src] - src + 1);
    }
    return outside <= CHOL_CHAIN_OUTSIDE_ENTRIES;
  };
  std::vector<std::pair<int32_t, int32_t>> cover;
  int32_t subtrees = 0;
  for (int32_t i = 0; i < w0->num_tasks; ++i)
    if (pmap[f->task_start[i]] + 1 != f->task_end[i]) {
      ASSERT_LT(subtrees, w0->solve_tasks);
      EXPECT_EQ(w0->solve_start[subtrees], f->task_start[i]);
      EXPECT_EQ(w0->solve_end[subtrees], f->task_end[i]);
      ++subtrees;
    }
  EXPECT_EQ(w0->solve_subtrees, subtrees);
  for (int32_t k = 0; k < w0->solve_tasks; ++k) {
    const int32_t s = w0->solve_start[k], e = w0->solve_end[k];
    ASSERT_LT(s, e);
    cover.push_back({s, e});
    if (k < subtrees) continue;
    if (k > subtrees) {
      EXPECT_LT(w0->solve_start[k - 1], s);
    }
    for (int32_t p = s; pmap[p] + 1 < e; p = pmap[p] + 1) {
      EXPECT_TRUE(joins(s, p)) << "panel " << p;
    }
    if (k > subtrees && w0->solve_end[k - 1] == s) {
      EXPECT_FALSE(joins(w0->solve_start[k - 1], chol_first_of(pmap, s - 1)));
    }
  }
  std::sort(cover.begin(), cover.end());
  int32_t at = 0;
  for (const auto &c : cover) {
    EXPECT_EQ(c.first, at);
    at = c.second;
  }
  EXPECT_EQ(at, f->dim);
}

// Over the solve tasks, the panels outside a task that one of its panels
// pulls from in the forward solve (a chain task's sources) or whose columns
// hold rows of its panels (read by the backward solve).
int64_t outside_panels(const SupernodalFactor *f) {
  const FactorWorkerState *w0 = f->workers;
  const int32_t *pmap = f->panel_map;
  int64_t total = 0;
  for (int32_t k = 0; k < w0->solve_tasks; ++k) {
    const int32_t s = w0->solve_start[k], e = w0->solve_end[k];
    std::set<int32_t> outside;
    for (int32_t p = s; p < e; p = pmap[p] + 1) {
      if (k >= w0->solve_subtrees)
        for (int64_t u = f->update_start[p]; u < f->update_start[p + 1]; ++u)
          if (f->update_src[u] < s) outside.insert(f->update_src[u]);
      for (int32_t i = pmap[p] - p + 1; i < f->col_count[p]; ++i)
        if (f->col_rows[p][i] >= e) outside.insert(chol_first_of(pmap, f->col_rows[p][i]));
    }
    total += static_cast<int64_t>(outside.size());
  }
  return total;
}

// The solve with the chains joined and the same solve with every panel of a
// chain a task of its own (the factor's task list) give the same x to the last
// bit: a chain runs the same steps as its panels would alone.
void expect_joined_solve_as_apart(Environment *env, SupernodalFactor *f, const SymMatrix &m, int threads) {
  FactorWorkerState *w0 = f->workers;
  ASSERT_LT(w0->solve_tasks, w0->num_tasks) << "threads " << threads;
  const auto rhs = rhs_of(m.n, 7);
  std::vector<double> joined, apart;
  ASSERT_EQ(on_team(env, threads, [&](Environment *e) { return solve_with(e, f, rhs, &joined); }), 0);
  const int32_t subtrees = w0->solve_subtrees;
  for (int32_t k = 0, i = 0; i < w0->num_tasks; ++i)
    if (f->panel_map[f->task_start[i]] + 1 == f->task_end[i]) {
      w0->solve_start[subtrees + k] = f->task_start[i];
      w0->solve_end[subtrees + k] = f->task_end[i];
      w0->solve_tasks = subtrees + ++k;
    }
  ASSERT_EQ(w0->solve_tasks, w0->num_tasks);
  ASSERT_EQ(on_team(env, threads, [&](Environment *e) { return solve_with(e, f, rhs, &apart); }), 0);
  EXPECT_EQ(joined, apart) << "threads " << threads;
  EXPECT_TRUE(residual_ok(m, joined, rhs));
}

// A band matrix in its own order has a chain for elimination tree: above the
// subtree tasks every panel needs the one before it.  Those panels form one
// chain task of the solves, so a forward plus backward solve waits only where
// the chain meets the subtree tasks (a few done flags), not at every panel,
// and it still solves, to the same bits as with a task per panel.  A grid with
// a dense block and a random order has panels with large pulls from outside
// any chain; its solve tasks keep to the same rules.
TEST(Chol, ChainsOfPanelsAreSolvedAsOneTask) {
  const int32_t n = 16000;
  SymMatrix m = band_matrix(n, 24);
  SymView sv(m);
  for (int threads : {2, 4}) {
    vtest::TestEnv env;
    Built b(env, sv, identity_perm(n), threads);
    ASSERT_EQ(b.status, 0);
    ASSERT_GT(b.f->workers->num_tasks, 100);
    expect_solve_tasks_are_chains(b.f);
    EXPECT_LT(b.f->workers->solve_tasks, 10) << "threads " << threads;
    const int64_t before = chol_schedule_counts().flag_waits;
    const int rounds = 5;
    EXPECT_EQ(on_team(env, threads,
                      [&](Environment *e) {
                        int st = chol_factor(&b.src, env_counter(e));
                        auto rhs = rhs_of(n, 4);
                        std::vector<double> x;
                        for (int r = 0; r < rounds && !st; ++r) {
                          st = solve_with(e, b.f, rhs, &x);
                          EXPECT_TRUE(residual_ok(m, x, rhs));
                        }
                        return st;
                      }),
              0);
    // The waits of the factorization are none (it suspends tasks instead).  A
    // solve waits at most once for each panel outside a task that the task
    // pulls from (forward) or whose rows it reads (backward).
    EXPECT_LE(chol_schedule_counts().flag_waits - before, rounds * outside_panels(b.f)) << "threads " << threads;
    expect_joined_solve_as_apart(env, b.f, m, threads);
  }
  SymMatrix g = grid_with_dense_block();
  SymView gv(g);
  for (int threads : {2, 4, 8}) {
    vtest::TestEnv env;
    Built b(env, gv, random_perm(g.n, 3), threads);
    ASSERT_EQ(b.status, 0);
    ASSERT_GT(b.f->workers->num_tasks, 1);
    expect_solve_tasks_are_chains(b.f);
    EXPECT_EQ(on_team(env, threads, [&](Environment *e) { return factor_and_check(e, g, b.f, &b.src, 6); }), 0);
    if (b.f->workers->solve_tasks < b.f->workers->num_tasks) expect_joined_solve_as_apart(env, b.f, g, threads);
  }
}

// A worker taking the lock of a parallel run while another holds it leaves its
// processor, with either lock choice (the mutex or the spin lock): while the
// lock stays held the taker is counted among the blocked takings, and it gets
// the lock once it is released.
TEST(Chol, RunLockTakerBlocksWhileTheLockIsHeld) {
  for (int32_t use_spin : {0, 1}) {
    vtest::TestEnv env;
    CholSync *sync = nullptr;
    ASSERT_EQ(chol_create_sync(env, &sync), 0);
    FactorWorkerState w{};
    w.sync = sync;
    CholTaskRun run{};
    run.workers = &w;
    run.threads = 2;
    run.use_spin = use_spin;
    chol_run_lock(&run);
    const int64_t before = chol_schedule_counts().lock_waits;
    std::atomic<int> took{0};
    std::thread taker([&] {
      chol_run_lock(&run);
      took.store(1);
      chol_run_unlock(&run);
    });
    bool blocked = false;
    for (int poll = 0; poll < 4000 && !blocked; ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      blocked = chol_schedule_counts().lock_waits > before;
    }
    EXPECT_EQ(took.load(), 0) << "the lock was taken while held";
    chol_run_unlock(&run);
    taker.join();
    EXPECT_TRUE(blocked) << "spin lock " << use_spin;
    EXPECT_EQ(took.load(), 1);
    chol_free_sync(env, &sync);
  }
}

// A rank-deficient matrix: blocks [[1,1],[1,1]] give one zero pivot each, which
// is counted; a right-hand side in the range is still solved.
TEST(Chol, RankDeficientCountsZeroPivots) {
  const int blocks = 12;
  SymMatrix m(2 * blocks + 5);
  for (int k = 0; k < blocks; ++k) {
    m.add(2 * k, 2 * k, 1.0);
    m.add(2 * k + 1, 2 * k + 1, 1.0);
    m.add(2 * k + 1, 2 * k, 1.0);
  }
  for (int i = 2 * blocks; i < m.n; ++i) m.add(i, i, 2.0);
  SymView sv(m);
  for (int threads : {1, 2}) {
    vtest::TestEnv env;
    Built b(env, sv, identity_perm(m.n), threads);
    ASSERT_EQ(b.status, 0);
    std::vector<double> x0 = rhs_of(m.n, 4), x;
    std::vector<double> rhs = m.times(x0);
    int st = on_team(env, threads, [&](Environment *e) {
      int s = chol_factor(&b.src, env_counter(e));
      return s ? s : solve_with(e, b.f, rhs, &x);
    });
    ASSERT_EQ(st, 0);
    EXPECT_EQ(b.f->num_zero_pivots, blocks);
    EXPECT_TRUE(residual_ok(m, x, rhs));
  }
}

// The ratio of the largest to the smallest nonzero pivot: an increasing diagonal
// 1..n gives n (a running minimum that skips new maxima would give n / 1e75).
TEST(Chol, PivotRatioIsLargestOverSmallest) {
  SymMatrix m = diagonal(10);   // pivots 1, 2, ..., 10
  SymView sv(m);
  vtest::TestEnv env;
  Built b(env, sv, identity_perm(10), 1);
  ASSERT_EQ(b.status, 0);
  ASSERT_EQ(chol_factor(&b.src, env_counter(env)), 0);
  EXPECT_DOUBLE_EQ(b.f->pivot_ratio, 10.0);
  EXPECT_DOUBLE_EQ(b.f->min_pivot, 1.0);
}

// A factor made for several threads, run where the fork-join is refused (no
// thread team): the calling thread finishes the work, the factor and both
// solves are right and no one waits for a panel nobody runs.
TEST(Chol, RefusedForkJoinFinishesOnTheCallingThread) {
  SymMatrix m = grid(60, 60, 1);
  SymView sv(m);
  vtest::TestEnv env;
  Built b(env, sv, random_perm(m.n, 21), 4);
  ASSERT_EQ(b.status, 0);
  ASSERT_GT(b.f->workers->num_tasks, 1);
  EXPECT_EQ(factor_and_check(env, m, b.f, &b.src, 2), 0);
}

// Values, pivots, statistics and ticks repeat over runs at each thread count
// and in both schedules (resumable and ordered).
TEST(Chol, DeterministicOverRuns) {
  SymMatrix m = grid(42, 42, 1);
  for (int i = 0; i < 120; ++i)
    for (int j = 0; j < i; ++j) m.add(1600 + i, 1600 + j, 0.001);
  SymView sv(m);
  for (int schedule : {0, 1})
  for (int threads : {1, 2, 4}) {
    std::vector<double> first_vals, first_x;
    uint64_t first_ticks = 0;
    for (int run = 0; run < 2; ++run) {
      vtest::TestEnv env;
      env->bar_params->schedule_mode = schedule;
      Built b(env, sv, random_perm(m.n, 8), threads);
      ASSERT_EQ(b.status, 0);
      if (threads > 1) {
        ASSERT_GT(b.f->workers->num_tasks, 1);
      }
      std::vector<double> x;
      uint64_t ticks = 0;
      auto rhs = rhs_of(m.n, 1);
      ASSERT_EQ(on_team(env, threads,
                        [&](Environment *e) {
                          const uint64_t c0 = env_counter(e)->count;
                          int s = chol_factor(&b.src, env_counter(e));
                          if (!s) s = solve_with(e, b.f, rhs, &x);
                          ticks = env_counter(e)->count - c0;
                          return s;
                        }),
                0);
      std::vector<double> vals(b.f->values, b.f->values + b.f->nnz);
      if (run == 0) {
        first_vals = vals;
        first_x = x;
        first_ticks = ticks;
      } else {
        EXPECT_EQ(vals, first_vals) << "T=" << threads << " schedule " << schedule;
        EXPECT_EQ(x, first_x) << "T=" << threads << " schedule " << schedule;
        EXPECT_EQ(ticks, first_ticks) << "T=" << threads << " schedule " << schedule;
        EXPECT_EQ(b.f->num_zero_pivots, 0);
        EXPECT_EQ(std::vector<double>(b.f->pivots, b.f->pivots + b.f->dim).size(), size_t(b.f->dim));
      }
    }
  }
}

// The dot products of the dense kernels and the backward solve in 256-bit
// registers (where the processor has them) give the same factor, the same
// solutions of one and of two right-hand sides and the same ticks as the
// two-wide lanes, at one thread and at four; the wide factor solves M x = b.
TEST(Chol, WideLanesGiveTheSameFactorAndSolves) {
  SymMatrix m = grid(30, 30, 1);
  for (int i = 0; i < 130; ++i)
    for (int j = 0; j < i; ++j) m.add(770 + i, 770 + j, 0.001 * (1 + (i + j) % 5));
  SymView sv(m);
  for (int threads : {1, 4}) {
    struct Result {
      std::vector<double> vals, x, pa, pb;
      uint64_t ticks = 0;
    } res[2];
    for (int wide : {0, 1}) {
      chol_set_wide_lanes(wide);
      vtest::TestEnv env;
      Built b(env, sv, random_perm(m.n, 5), threads);
      ASSERT_EQ(b.status, 0);
      Result &r = res[wide];
      const auto rhs = rhs_of(m.n, 2), rhs2 = rhs_of(m.n, 3);
      ASSERT_EQ(on_team(env, threads,
                        [&](Environment *e) {
                          const uint64_t c0 = env_counter(e)->count;
                          int s = chol_factor(&b.src, env_counter(e));
                          if (!s) s = solve_with(e, b.f, rhs, &r.x);
                          r.pa = rhs;
                          r.pb = rhs2;
                          if (!s) s = chol_forward_solve_pair(e, b.f, r.pa.data(), r.pb.data());
                          if (!s) s = chol_backward_solve_pair(e, b.f, r.pa.data(), r.pb.data());
                          r.ticks = env_counter(e)->count - c0;
                          return s;
                        }),
                0);
      r.vals.assign(b.f->values, b.f->values + b.f->nnz);
      EXPECT_TRUE(residual_ok(m, r.x, rhs)) << "wide " << wide << " T=" << threads;
    }
    chol_set_wide_lanes(1);
    EXPECT_EQ(res[0].vals, res[1].vals) << "T=" << threads;
    EXPECT_EQ(res[0].x, res[1].x) << "T=" << threads;
    EXPECT_EQ(res[0].pa, res[1].pa) << "T=" << threads;
    EXPECT_EQ(res[0].pb, res[1].pb) << "T=" << threads;
    EXPECT_EQ(res[0].ticks, res[1].ticks) << "T=" << threads;
  }
}

// The statistics lines, with the figures the test recomputes from the record.
TEST(Chol, PrintsSummaryStatistics) {
  SymMatrix m = grid(12, 12, 1);
  SymView sv(m);
  vtest::TestEnv env;
  vtest::TextCapture cap;
  vrnchannel *res = nullptr;
  ASSERT_EQ(env_get_channels(env, &res, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(msg_add_func_dest(env, res, &cap, &vtest::TextCapture::put), 0);
  env->bar_params->bardisplay = 2;
  Built b(env, sv, identity_perm(m.n), 1, 1);
  ASSERT_EQ(b.status, 0);
  double ispace = 0;
  int64_t nsn = 0;
  for (int32_t fc = 0; fc < b.f->dim; fc = b.f->snode_link[fc] + 1) {
    ispace += b.f->col_count[fc];
    ++nsn;
  }
  char want[512];
  std::snprintf(want, sizeof want,
                "Summary statistics for factor of Q:\n  Rows in Factor            = %d\n"
                "  Integer space required    = %.0f\n  Total non-zeros in factor = %.0f\n"
                "  Total FP ops to factor    = %.0f\nL has %lld super-nodes.\nHistogram of super-node widths:\nSupWidth:",
                b.f->dim, ispace, double(b.f->nnz), b.f->flops, (long long)nsn);
  EXPECT_EQ(cap.text.rfind(want, 0), 0u) << cap.text;
  msg_del_func_dest(env, res, &cap, &vtest::TextCapture::put);
}

// Every set-up step (record, analysis, workers and their run state) gives 1001
// under the failing allocator, leaking nothing (the sanitizer build checks the
// leaks); once the set-up succeeds, the factorization and the solves allocate
// nothing and succeed.
TEST(Chol, FailingAllocatorGivesOutOfMemory) {
  SymMatrix m = grid(8, 8, 1);
  SymView sv(m);
  vtest::TestEnv env;
  Allocator *saved = env->allocator;
  bool succeeded = false;
  for (int budget = 0; budget < 400 && !succeeded; ++budget) {
    vtest::FailingAllocator fa(budget);
    env->allocator = &fa.base;
    SupernodalFactor *f = nullptr;
    int st = chol_create_factor(env, &f, m.n, m.n, 2);
    FactorSource src{};
    if (!st) {
      std::copy_n(identity_perm(m.n).begin(), m.n, f->perm);
      src.factor = f;
      src.matrix = &sv.view;
      src.column = sym_column;
      st = chol_analyze_factor(env, f, &sv.view, CHOL_KIND_Q, 0, &src);
    }
    if (!st) st = chol_factor(&src, env_counter(env));
    std::vector<double> x(static_cast<size_t>(m.n), 1.0);
    if (!st) st = chol_forward_solve(env, f, x.data());
    if (!st) st = chol_backward_solve_pair(env, f, x.data(), x.data());
    if (st) {
      EXPECT_EQ(st, VRNERR_NO_MEMORY) << "budget " << budget;
    } else {
      succeeded = true;
    }
    chol_free_factor(env, &f);
    env->allocator = saved;
  }
  EXPECT_TRUE(succeeded);
}

// A thread count for which the staging blocks overflow a 32-bit count.
TEST(Chol, HugeThreadCountGivesOverflow) {
  SymMatrix m = diagonal(3);
  SymView sv(m);
  vtest::TestEnv env;
  Built b(env, sv, identity_perm(3), 1);
  ASSERT_EQ(b.status, 0);
  b.f->threads = 2147483647 / 6272 + 1;
  chol_free_factor_structure(env, &b.f->workers);
  EXPECT_EQ(chol_init_factor(env, &b.src, b.f, b.f->threads), VRNERR_OVERFLOW);
  EXPECT_EQ(b.f->workers, nullptr);
  b.f->threads = 1;
}

// A handful of small Netlib models with a seeded random ordering (the whole set
// runs in test_chol_netlib).
class CholNetlibQuick : public ::testing::TestWithParam<std::string> {};
TEST_P(CholNetlibQuick, NormalMatrixSolves) {
  for (int order : {kRandomOrder, CHOL_ORDER_AUTO, CHOL_ORDER_AMD, CHOL_ORDER_AMF, CHOL_ORDER_ND}) check_model(GetParam(), order);
}
INSTANTIATE_TEST_SUITE_P(Netlib, CholNetlibQuick,
                         ::testing::Values("afiro", "sc50a", "adlittle", "blend", "share2b", "scagr7", "israel"));

namespace {

// A provider over a SymMatrix held in src->user (for views of kind 'b').
void user_sym_column(const FactorSource *src, int32_t j, double *x, WorkCounter *) {
  const CholMatrixView *v = &static_cast<const SymView *>(src->user)->view;
  const SupernodalFactor *f = src->factor;
  const int32_t u = f->perm[j];
  for (int64_t e = v->col_beg[u]; e < v->col_beg[u + 1]; ++e) {
    const int32_t p = f->iperm[v->col_ind[e]];
    if (p >= j) x[p] += v->col_val[e];
  }
}

volatile int g_terminate = 0;
std::atomic<int> g_columns_left{0};
void terminating_column(const FactorSource *src, int32_t j, double *x, WorkCounter *c) {
  if (g_columns_left.fetch_sub(1) == 1) std::atomic_ref<int>(const_cast<int &>(g_terminate)).store(1);
  sym_column(src, j, x, c);
}

}  // namespace

// A termination request during the factorization returns the poll's status (13
// for the terminate flag) at 1, 2 and 4 threads in both schedules, and every
// worker returns: nobody is left waiting for a panel that was abandoned.
TEST(Chol, TerminationReturnsThePollStatus) {
  SymMatrix m = grid(60, 60, 1);
  SymView sv(m);
  for (int schedule : {0, 1}) {
    for (int threads : {1, 2, 4}) {
      for (int after : {1, 900}) {
        vtest::TestEnv env;
        env->bar_params->schedule_mode = schedule;
        g_terminate = 0;
        ASSERT_EQ(VRNsetterminate(static_cast<vrnenv *>(env.env), &g_terminate), 0);
        Built b(env, sv, random_perm(m.n, 5), threads);
        ASSERT_EQ(b.status, 0);
        b.src.column = terminating_column;
        g_columns_left = after;
        const int st = on_team(env, threads, [&](Environment *e) { return chol_factor(&b.src, env_counter(e)); });
        EXPECT_EQ(st, 13) << "threads " << threads << " schedule " << schedule << " after " << after;
        VRNsetterminate(static_cast<vrnenv *>(env.env), nullptr);
      }
    }
  }
}

// The negative-pivot threshold −1e-6·(|a| + 1).
TEST(Chol, NegativePivotThreshold) {
  const struct {
    double d;
    int negative;
  } cases[] = {{-2e-6, 1}, {-0.5e-6, 0}, {-3.0, 1}, {1.0, 0}};
  for (const auto &c : cases) {
    SymMatrix m(1);
    m.add(0, 0, c.d);
    SymView sv(m);
    vtest::TestEnv env;
    Built b(env, sv, identity_perm(1), 1);
    ASSERT_EQ(b.status, 0);
    ASSERT_EQ(chol_factor(&b.src, env_counter(env)), 0);
    EXPECT_EQ(b.f->num_negative_pivots, c.negative) << c.d;
    EXPECT_EQ(b.f->pivots[0], c.d);
  }
}

// The normal matrix with a dense column split off into an extra vertex m + t:
// [[A_s·Θ·A_sᵀ + δ, a_t], [a_tᵀ, −1/θ_t]], the split vertex last (mode 1) or
// placed by the ordering (mode 2).  Its inertia gives one negative pivot per
// split vertex whatever the order; the residual is the test's own.  With the
// dense-extension flag a zero pivot of a row touching the split vertex becomes
// 1e-10 instead of a zeroed pivot.
TEST(Chol, SplitDenseColumnsAndTheDenseExtension) {
  // A: 40 rows; sparse columns linking neighbours, one dense column over all rows.
  const int32_t m = 40;
  std::vector<std::vector<std::pair<int32_t, double>>> cols;
  for (int32_t i = 0; i + 1 < m; ++i)
    if (i != 17 && i != 18) cols.push_back({{i, 1.0}, {i + 1, -0.5}});
  std::vector<std::pair<int32_t, double>> dense;
  for (int32_t i = 0; i < m; ++i) dense.push_back({i, 0.1 + 0.01 * i});
  cols.push_back(dense);
  const int32_t n = int32_t(cols.size()), dcol = n - 1;
  for (int zero_row : {0, 1}) {
    for (int mode : {1, 2}) {
      for (int extension : {0, 1}) {
        std::vector<int64_t> cbeg{0}, rbeg(size_t(m) + 1, 0), sbeg{0};
        std::vector<int32_t> cind, rind, sind;
        std::vector<double> cval;
        for (const auto &c : cols) {
          for (auto [r, v] : c) {
            cind.push_back(r);
            cval.push_back(v);
          }
          cbeg.push_back(int64_t(cind.size()));
        }
        for (int32_t r : cind) ++rbeg[r + 1];
        for (int32_t i = 0; i < m; ++i) rbeg[i + 1] += rbeg[i];
        rind.resize(cind.size());
        std::vector<int64_t> fill(rbeg.begin(), rbeg.end() - 1);
        for (int32_t j = 0; j < n; ++j)
          for (int64_t k = cbeg[j]; k < cbeg[j + 1]; ++k) rind[fill[cind[k]]++] = j;
        for (auto [r, v] : dense) sind.push_back(r);
        sbeg.push_back(int64_t(sind.size()));
        std::vector<int8_t> mark(size_t(n), 0);
        mark[dcol] = 1;
        // The extended matrix; row 18 has no sparse part (columns 17 and 18 left out), and
        // with zero_row its diagonal is 0 (no δ).
        SymMatrix ext(m + 1);
        for (int32_t j = 0; j < n - 1; ++j)
          for (auto [r1, v1] : cols[j])
            for (auto [r2, v2] : cols[j])
              if (r1 >= r2) ext.add(r1, r2, v1 * v2 * 2.0);
        for (int32_t i = 0; i < m; ++i)
          if (!(zero_row && i == 18)) ext.add(i, i, 0.5);
        for (auto [r, v] : dense) ext.add(m, r, v);
        ext.add(m, m, -1.0 / 3.0);
        SymView sv(ext);
        CholMatrixView view{};
        view.num_rows = m;
        view.num_cols = n;
        view.col_beg = cbeg.data();
        view.col_ind = cind.data();
        view.col_val = cval.data();
        view.row_beg = rbeg.data();
        view.row_ind = rind.data();
        view.dense_mark = mark.data();
        view.num_split = 1;
        view.split_mode = mode;
        view.split_beg = sbeg.data();
        view.split_ind = sind.data();
        view.dense_extension = extension;
        vtest::TestEnv env;
        SupernodalFactor *f = nullptr;
        ASSERT_EQ(chol_create_factor(env, &f, m, m + 1, 1), 0);
        auto perm = mode == 1 ? random_perm(m, 3) : random_perm(m + 1, 3);
        std::copy(perm.begin(), perm.end(), f->perm);
        FactorSource src{};
        src.factor = f;
        src.matrix = &view;
        src.column = user_sym_column;
        src.user = &sv;
        ASSERT_EQ(chol_analyze_factor(env, f, &view, CHOL_KIND_NORMAL, 0, &src), 0);
        if (mode == 1) {
          EXPECT_EQ(f->perm[m], m) << "the split vertex stays last";
        }
        check_structure(ext, f);
        ASSERT_EQ(chol_factor(&src, env_counter(env)), 0);
        const int32_t p18 = f->iperm[18];
        if (zero_row && mode == 1) {
          // Row 18 is isolated in the sparse part: its pivot is its assembled 0.
          EXPECT_EQ(f->num_zero_pivots, extension ? 0 : 1);
          EXPECT_EQ(f->pivots[p18], extension ? 1e-10 : 0.0);
        } else {
          EXPECT_EQ(f->num_zero_pivots, 0);
          EXPECT_EQ(f->num_negative_pivots, 1);
          std::vector<double> rhs = rhs_of(m + 1, 6), x;
          ASSERT_EQ(solve_with(env, f, rhs, &x), 0);
          EXPECT_TRUE(residual_ok(ext, x, rhs, 1e-9));
        }
        chol_free_factor(env, &f);
      }
    }
  }
}

// A diagonal matrix: one supernode of width 1 per position (every supernode is
// a root, nothing merges); a full one: a single supernode over every position.
TEST(Chol, DiagonalAndFullSupernodes) {
  vtest::TestEnv env;
  {
    SymMatrix m = diagonal(25);
    SymView sv(m);
    Built b(env, sv, random_perm(25, 1), 1);
    ASSERT_EQ(b.status, 0);
    for (int32_t j = 0; j < 25; ++j) EXPECT_EQ(b.f->snode_link[j], j);
  }
  {
    SymMatrix m = full(120);
    SymView sv(m);
    Built b(env, sv, random_perm(120, 1), 1);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.f->snode_link[0], 119);
    EXPECT_LT(b.f->workers->panel_width, 120) << "the supernode is cut into panels";
    check_structure(m, b.f);
  }
}

// Matrix kind 'c' takes each column's structure from the caller's pattern
// routine: with one that reads the same symmetric matrix, the analysis gives
// kind 'q''s structure and ordering, and the factor solves; without one the
// analysis is refused.
static void sym_pattern(const void *context, int32_t i, const int32_t *perm, const int32_t *iperm, int32_t *gather,
                        int32_t *mark, int32_t *count, WorkCounter *) {
  const CholMatrixView *v = &static_cast<const SymView *>(context)->view;
  const int32_t u = perm[i];
  for (int64_t e = v->col_beg[u]; e < v->col_beg[u + 1]; ++e) {
    const int32_t p = iperm[v->col_ind[e]];
    if (p > i && mark[p] != i) {
      mark[p] = i;
      gather[(*count)++] = p;
    }
  }
}

TEST(Chol, ConeKindTakesTheCallersColumnPatterns) {
  vtest::TestEnv env;
  for (SymMatrix m : {grid(10, 10, 1), arrow(60), components(4, 25), tridiagonal(80)}) {
    SymView sv(m);
    const std::vector<int32_t> order = random_perm(m.n, 3);
    Built q(env, sv, order, 1);
    ASSERT_EQ(q.status, 0);
    SupernodalFactor *f = nullptr;
    ASSERT_EQ(chol_create_factor(env, &f, m.n, m.n, 2), 0);
    std::copy(order.begin(), order.end(), f->perm);
    CholMatrixView view = sv.view;
    FactorSource src{};
    src.factor = f;
    src.matrix = &view;
    src.column = sym_column;
    EXPECT_EQ(chol_analyze_factor(env, f, &view, CHOL_KIND_CONE, 0, &src), VRNERR_BAD_ARGUMENT);
    view.pattern = sym_pattern;
    view.pattern_context = &sv;
    ASSERT_EQ(chol_analyze_factor(env, f, &view, CHOL_KIND_CONE, 0, &src), 0);
    EXPECT_EQ(f->nnz, q.f->nnz);
    EXPECT_EQ(std::vector<int32_t>(f->perm, f->perm + m.n), std::vector<int32_t>(q.f->perm, q.f->perm + m.n));
    EXPECT_EQ(std::vector<int32_t>(f->col_count, f->col_count + m.n),
              std::vector<int32_t>(q.f->col_count, q.f->col_count + m.n));
    check_structure(m, f);
    ASSERT_EQ(chol_factor(&src, env_counter(env)), 0);
    const std::vector<double> b = rhs_of(m.n, 5);
    std::vector<double> x;
    ASSERT_EQ(solve_with(env, f, b, &x), 0);
    EXPECT_TRUE(residual_ok(m, x, b));
    chol_free_factor(env, &f);
  }
}

// The set-up again with fewer threads keeps panels, update lists and tasks and
// rebuilds the worker records; the factor still solves.
TEST(Chol, ResizeKeepsTheStructure) {
  SymMatrix m = grid(60, 60, 1);
  SymView sv(m);
  vtest::TestEnv env;
  Built b(env, sv, random_perm(m.n, 17), 4);
  ASSERT_EQ(b.status, 0);
  const int32_t tasks = b.f->workers->num_tasks, width = b.f->workers->panel_width;
  std::vector<int32_t> pmap(b.f->panel_map, b.f->panel_map + m.n);
  std::vector<int32_t> starts(b.f->task_start, b.f->task_start + tasks);
  ASSERT_EQ(chol_init_factor(env, &b.src, b.f, 2), 0);
  EXPECT_EQ(b.f->workers->threads, 2);
  EXPECT_EQ(b.f->workers->num_tasks, tasks);
  EXPECT_EQ(b.f->workers->panel_width, width);
  EXPECT_EQ(std::vector<int32_t>(b.f->panel_map, b.f->panel_map + m.n), pmap);
  EXPECT_EQ(std::vector<int32_t>(b.f->task_start, b.f->task_start + tasks), starts);
  EXPECT_EQ(on_team(env, 2, [&](Environment *e) { return factor_and_check(e, m, b.f, &b.src, 3); }), 0);
}

// The normal-matrix title with the threads line, and at display level 2 the
// factorization's timing line; display 1 prints no timing line.
TEST(Chol, NormalMatrixStatisticsAndTimingLines) {
  // A of 3 rows and 4 columns.
  std::vector<int64_t> cbeg{0, 2, 4, 5, 7}, rbeg{0, 3, 6, 7};
  std::vector<int32_t> cind{0, 1, 1, 0, 2, 0, 1}, rind;
  std::vector<double> cval{1, 1, 1, 1, 1, 1, 1};
  std::vector<std::vector<int32_t>> rows(3);
  for (int32_t j = 0; j < 4; ++j)
    for (int64_t k = cbeg[j]; k < cbeg[j + 1]; ++k) rows[cind[k]].push_back(j);
  for (auto &r : rows) rind.insert(rind.end(), r.begin(), r.end());
  SymMatrix m(3);   // A·Aᵀ + I
  for (int32_t j = 0; j < 4; ++j)
    for (int64_t k = cbeg[j]; k < cbeg[j + 1]; ++k)
      for (int64_t l = cbeg[j]; l < cbeg[j + 1]; ++l)
        if (cind[k] >= cind[l]) m.add(cind[k], cind[l], 1.0);
  for (int i = 0; i < 3; ++i) m.add(i, i, 1.0);
  SymView sv(m);
  CholMatrixView view{};
  view.num_rows = 3;
  view.num_cols = 4;
  view.col_beg = cbeg.data();
  view.col_ind = cind.data();
  view.col_val = cval.data();
  view.row_beg = rbeg.data();
  view.row_ind = rind.data();
  for (int display : {1, 2}) {
    vtest::TestEnv env;
    vtest::TextCapture cap;
    vrnchannel *res = nullptr;
    ASSERT_EQ(env_get_channels(env, &res, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(msg_add_func_dest(env, res, &cap, &vtest::TextCapture::put), 0);
    env->bar_params->bardisplay = display;
    SupernodalFactor *f = nullptr;
    ASSERT_EQ(chol_create_factor(env, &f, 3, 3, 2), 0);
    for (int i = 0; i < 3; ++i) f->perm[i] = i;
    FactorSource src{};
    src.factor = f;
    src.matrix = &view;
    src.column = user_sym_column;
    src.user = &sv;
    ASSERT_EQ(chol_analyze_factor(env, f, &view, CHOL_KIND_NORMAL, 1, &src), 0);
    EXPECT_EQ(cap.text.rfind("Summary statistics for Cholesky factor:\n  Threads                   = 2\n"
                             "  Rows in Factor            = 3\n",
                             0),
              0u)
        << cap.text;
    cap.text.clear();
    ASSERT_EQ(chol_factor(&src, env_counter(env)), 0);
    const bool line = cap.text.rfind("       ", 0) == 0 && cap.text.find(" ticks) for iteration (") != std::string::npos &&
                      cap.text.find(" Mflops for lin. solve)\n") != std::string::npos;
    EXPECT_EQ(line, display == 2) << cap.text;
    std::vector<double> rhs{1, 2, 3}, x;
    ASSERT_EQ(solve_with(env, f, rhs, &x), 0);
    EXPECT_TRUE(residual_ok(m, x, rhs));
    msg_del_func_dest(env, res, &cap, &vtest::TextCapture::put);
    chol_free_factor(env, &f);
  }
}

// After the set-up the factorization and the solves allocate nothing: they run
// under an allocator that refuses every request.
TEST(Chol, FactorAndSolvesAllocateNothing) {
  SymMatrix m = grid(40, 40, 1);
  SymView sv(m);
  for (int threads : {1, 2}) {
    vtest::TestEnv env;
    Built b(env, sv, random_perm(m.n, 2), threads);
    ASSERT_EQ(b.status, 0);
    Allocator *saved = env->allocator;
    vtest::FailingAllocator refuse(0);
    env->allocator = &refuse.base;
    const int st = factor_and_check(env, m, b.f, &b.src, 4);
    env->allocator = saved;
    EXPECT_EQ(st, 0) << "threads " << threads;
  }
}

// The kernel flags (hidden 3026), the rectangle kernel choice (hidden 3038)
// and the block factorization (shifted when the source has a Q part, unless
// hidden 3024 forces the unshifted one): every combination solves, on a matrix
// whose dense part gives panels wide enough for the vector and BLAS paths.
TEST(Chol, KernelChoicesAndBlockFactorizationsSolve) {
  // 10 dense blocks of 60 rows, each tied to a dense root block of 40 rows: a
  // short critical path (wide panels) with updates of 40 columns into the root.
  const int blocks = 10, size = 60, root = blocks * size, nroot = 40;
  SymMatrix m(root + nroot);
  std::mt19937 g(3);
  std::uniform_real_distribution<double> u(-0.01, 0.01);
  for (int b = 0; b < blocks; ++b)
    for (int i = 0; i < size; ++i) {
      m.add(b * size + i, b * size + i, 4.0);
      for (int j = 0; j < i; ++j) m.add(b * size + i, b * size + j, u(g));
      for (int r = 0; r < nroot; ++r) m.add(root + r, b * size + i, u(g));
    }
  for (int r = 0; r < nroot; ++r) {
    m.add(root + r, root + r, 40.0);
    for (int q = 0; q < r; ++q) m.add(root + r, root + q, u(g));
  }
  SymView sv(m);
  const struct {
    int flags, choice, q_part, unshifted;
  } cases[] = {{0, 0, 0, 0}, {-1, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 2, 0, 0},
               {1, 3, 0, 0}, {0, 1, 0, 0}, {0, 7, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}};
  int dummy = 0;
  for (const auto &c : cases) {
    for (int threads : {1, 2}) {
      vtest::TestEnv env;
      env->bar_params->paired_kernel = c.flags;
      env->bar_params->update_kernel_choice = c.choice;
      env->bar_params->unshifted_block_factor = c.unshifted;
      Built b(env, sv, identity_perm(m.n), threads);
      ASSERT_EQ(b.status, 0);
      EXPECT_GE(b.f->workers->panel_width, 28);
      if (c.q_part) b.src.q_part = &dummy;
      EXPECT_EQ(on_team(env, threads, [&](Environment *e) { return factor_and_check(e, m, b.f, &b.src, 8); }), 0)
          << "flags " << c.flags << " choice " << c.choice << " q " << c.q_part << " threads " << threads;
    }
  }
}

// The panel width shrinks with the thread count, but with the BLAS path on
// and the automatic kernel choice it stays at the width from which an update
// goes to dgemm: narrower panels would leave every update of the wide
// supernodes on the own loops (half the rate on one core) exactly when more
// threads run.  A 2D grid in its natural order has a long critical path, so
// at eight threads the width rule alone gives panels below that width (as the
// forced own loops, which need no such width, show); the factor still solves.
TEST(Chol, PanelsStayWideEnoughForTheBlasUpdates) {
  if (!chol_blas_available()) GTEST_SKIP() << "no BLAS library to load";
  SymMatrix m = grid(60, 60, 1);
  SymView sv(m);
  for (int threads : {1, 2, 4, 8}) {
    for (int choice : {0, 1}) {
      vtest::TestEnv env;
      env->bar_params->update_kernel_choice = choice;
      Built b(env, sv, identity_perm(m.n), threads);
      ASSERT_EQ(b.status, 0);
      ASSERT_NE(b.f->workers->kernel_flags & CHOL_KERNEL_BLAS, 0);
      const int32_t width = b.f->workers->panel_width;
      if (choice == 0) {
        EXPECT_GE(width, CHOL_BLAS_MIN_UPDATE) << "threads " << threads;
      } else if (threads == 8) {
        EXPECT_LT(width, CHOL_BLAS_MIN_UPDATE) << "the fixture asks for narrow panels at eight threads";
      }
      if (threads == 8) {
        EXPECT_EQ(on_team(env, threads, [&](Environment *e) { return factor_and_check(e, m, b.f, &b.src, 9); }), 0)
            << "choice " << choice;
      }
    }
  }
}

// Twelve dense components of sizes 1..12: twelve supernodes of widths 1..12, the
// histogram printed in a block of nine widths and one of three.
TEST(Chol, HistogramInBlocksOfNine) {
  int n = 0;
  for (int k = 1; k <= 12; ++k) n += k;
  SymMatrix m(n);
  int at = 0;
  for (int k = 1; k <= 12; ++k) {
    for (int i = 0; i < k; ++i) {
      m.add(at + i, at + i, 2.0 * k);
      for (int j = 0; j < i; ++j) m.add(at + i, at + j, 0.5);
    }
    at += k;
  }
  SymView sv(m);
  vtest::TestEnv env;
  vtest::TextCapture cap;
  vrnchannel *res = nullptr;
  ASSERT_EQ(env_get_channels(env, &res, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(msg_add_func_dest(env, res, &cap, &vtest::TextCapture::put), 0);
  env->bar_params->bardisplay = 2;
  Built b(env, sv, identity_perm(n), 1, 1);
  ASSERT_EQ(b.status, 0);
  std::string want = "L has 12 super-nodes.\nHistogram of super-node widths:\nSupWidth:";
  for (int k = 1; k <= 9; ++k) want += "      " + std::to_string(k);
  want += "\n  Number:";
  for (int k = 1; k <= 9; ++k) want += "      1";
  want += "\n\nSupWidth:     10     11     12\n  Number:      1      1      1\n\n";
  EXPECT_NE(cap.text.find(want), std::string::npos) << cap.text;
  msg_del_func_dest(env, res, &cap, &vtest::TextCapture::put);
}

// The columns of the finished factor read back by chol_get_factor_column give
// L·D·Lᵀ equal to the permuted matrix, entry by entry.
TEST(Chol, FactorColumnsReproduceTheMatrix) {
  SymMatrix m = grid(9, 7, 1);
  for (int i = 1; i < m.n; i += 5) m.add(i, 0, 0.3);
  SymView sv(m);
  vtest::TestEnv env;
  Built b(env, sv, random_perm(m.n, 12), 1);
  ASSERT_EQ(b.status, 0);
  ASSERT_EQ(chol_factor(&b.src, env_counter(env)), 0);
  const int32_t n = m.n;
  std::vector<std::vector<double>> l(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
  std::vector<double> d(static_cast<size_t>(n));
  std::vector<int32_t> rows(static_cast<size_t>(n));
  std::vector<double> vals(static_cast<size_t>(n));
  WorkCounter ctr{0, 0};
  for (int32_t j = 0; j < n; ++j) {
    int32_t cnt = 0;
    chol_get_factor_column(b.f, j, &cnt, rows.data(), vals.data(), &ctr);
    ASSERT_EQ(cnt, b.f->col_count[j]);
    ASSERT_EQ(rows[0], j);
    d[j] = vals[0];
    l[j][j] = 1.0;
    for (int32_t k = 1; k < cnt; ++k) l[rows[k]][j] = vals[k];
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      double s = 0;
      for (int32_t k = 0; k <= j; ++k) s += l[i][k] * d[k] * l[j][k];
      const auto it = m.col[b.f->perm[j]].find(b.f->perm[i]);
      const double want = it == m.col[b.f->perm[j]].end() ? 0.0 : it->second;
      EXPECT_NEAR(s, want, 1e-12) << i << "," << j;
    }
}
