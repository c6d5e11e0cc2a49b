// The fill-reducing orderings: every method returns a permutation whose
// predicted factor equals the test's own symbolic elimination, separators
// leave no edge between their sides, levels and dense vertices are honoured,
// minimum degree stays close to an exact minimum-degree elimination of the
// graph of A*A' of Netlib models, the results repeat for a graph, method and
// seed (also through the automatic control on one and two threads), and every
// failed allocation gives 1001 and leaves no block behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <mutex>
#include <cstdint>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "chol/chol.h"
#include "mt/mt.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/par.h"
#include "runtime/param.h"
#include "test_support.h"

namespace {

using Adj = std::vector<std::vector<int>>;

// ---------------------------------------------------------------------------
// Graph fixtures

void add_edge(Adj &g, int u, int v) {
  if (u == v) return;
  if (std::find(g[u].begin(), g[u].end(), v) != g[u].end()) return;
  g[u].push_back(v);
  g[v].push_back(u);
}

Adj path(int n) {
  Adj g(n);
  for (int i = 0; i + 1 < n; ++i) add_edge(g, i, i + 1);
  return g;
}

Adj star(int n) {  // vertex 0 joined to every other
  Adj g(n);
  for (int i = 1; i < n; ++i) add_edge(g, 0, i);
  return g;
}

Adj grid(int a, int b, int c = 1) {
  Adj g(a * b * c);
  auto id = [&](int x, int y, int z) { return (z * b + y) * a + x; };
  for (int z = 0; z < c; ++z)
    for (int y = 0; y < b; ++y)
      for (int x = 0; x < a; ++x) {
        if (x + 1 < a) add_edge(g, id(x, y, z), id(x + 1, y, z));
        if (y + 1 < b) add_edge(g, id(x, y, z), id(x, y + 1, z));
        if (z + 1 < c) add_edge(g, id(x, y, z), id(x, y, z + 1));
      }
  return g;
}

Adj full(int n) {
  Adj g(n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) add_edge(g, i, j);
  return g;
}

// Disjoint copies of the given graphs, in order.
Adj join(const std::vector<Adj> &parts) {
  Adj g;
  for (const Adj &p : parts) {
    const int off = static_cast<int>(g.size());
    for (const auto &l : p) {
      g.emplace_back();
      for (int v : l) g.back().push_back(v + off);
    }
  }
  return g;
}

// A 2D grid with `rows` extra vertices joined to every grid vertex.
Adj grid_with_dense_rows(int a, int b, int rows) {
  Adj g = grid(a, b);
  const int n0 = a * b;
  g.resize(n0 + rows);
  for (int r = 0; r < rows; ++r)
    for (int v = 0; v < n0; ++v) add_edge(g, n0 + r, v);
  return g;
}

// A random sparse graph from a fixed linear congruential sequence.
Adj random_graph(int n, int edges, uint64_t seed) {
  Adj g(n);
  uint64_t s = seed;
  auto next = [&]() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((s >> 33) % static_cast<uint64_t>(n));
  };
  for (int e = 0; e < edges; ++e) add_edge(g, next(), next());
  return g;
}

// ---------------------------------------------------------------------------
// The test's own checks

bool is_permutation(const std::vector<int> &perm, int n) {
  if (static_cast<int>(perm.size()) != n) return false;
  std::vector<char> seen(n, 0);
  for (int v : perm) {
    if (v < 0 || v >= n || seen[v]) return false;
    seen[v] = 1;
  }
  return true;
}

// Nonzeros of L (column counts with the diagonal) and the sum of the squared
// column counts under perm, by symbolic elimination along the elimination tree:
// the structure of column j is its own later neighbours and the structures of
// its children, without j.
struct Symbolic {
  int64_t nonzeros = 0;
  int64_t work = 0;
};
Symbolic symbolic(const Adj &g, const std::vector<int> &perm, const std::vector<char> *skip = nullptr) {
  const int n = static_cast<int>(g.size());
  std::vector<int> pos(n);
  for (int k = 0; k < n; ++k) pos[perm[k]] = k;
  std::vector<std::vector<int>> structure(n), children(n);
  std::vector<int> mark(n, -1);
  Symbolic s;
  for (int j = 0; j < n; ++j) {
    std::vector<int> col;
    mark[j] = j;
    for (int u : g[perm[j]])
      if (pos[u] > j && mark[pos[u]] != j) {
        mark[pos[u]] = j;
        col.push_back(pos[u]);
      }
    for (int c : children[j])
      for (int r : structure[c])
        if (r > j && mark[r] != j) {
          mark[r] = j;
          col.push_back(r);
        }
    for (int c : children[j]) std::vector<int>().swap(structure[c]);
    if (!col.empty()) children[*std::min_element(col.begin(), col.end())].push_back(j);
    const int64_t cnt = static_cast<int64_t>(col.size()) + 1;
    if (!skip || !(*skip)[perm[j]]) {
      s.nonzeros += cnt;
      s.work += cnt * cnt;
    }
    structure[j] = std::move(col);
  }
  return s;
}

// Exact minimum-degree elimination on the elimination graph (adjacency as bit
// sets; the smallest current degree first, the lowest vertex among equals):
// the nonzeros of its L.
int64_t exact_min_degree_nonzeros(const Adj &g) {
  const int n = static_cast<int>(g.size());
  const int words = (n + 63) / 64;
  std::vector<uint64_t> bits(static_cast<size_t>(n) * words, 0);
  auto row = [&](int v) { return bits.data() + static_cast<size_t>(v) * words; };
  for (int v = 0; v < n; ++v)
    for (int u : g[v]) row(v)[u / 64] |= uint64_t{1} << (u % 64);
  std::vector<int> degree(n);
  for (int v = 0; v < n; ++v) degree[v] = static_cast<int>(g[v].size());
  std::vector<char> alive(n, 1);
  int64_t nz = 0;
  for (int step = 0; step < n; ++step) {
    int p = -1;
    for (int v = 0; v < n; ++v)
      if (alive[v] && (p < 0 || degree[v] < degree[p])) p = v;
    nz += degree[p] + 1;
    alive[p] = 0;
    const uint64_t *rp = row(p);
    std::vector<int> nb;
    for (int w = 0; w < words; ++w)
      for (uint64_t x = rp[w]; x; x &= x - 1) nb.push_back(w * 64 + std::countr_zero(x));
    for (int u : nb) {
      uint64_t *ru = row(u);
      int d = 0;
      for (int w = 0; w < words; ++w) {
        ru[w] |= rp[w];
        if (w == u / 64) ru[w] &= ~(uint64_t{1} << (u % 64));
        if (w == p / 64) ru[w] &= ~(uint64_t{1} << (p % 64));
        d += std::popcount(ru[w]);
      }
      degree[u] = d;
    }
  }
  return nz;
}

// ---------------------------------------------------------------------------
// Running the kernel

// The graph's arrays from the environment's allocator, as the kernel takes them.
struct KernelGraph {
  Environment *env;
  int n;
  std::vector<int> lengths;
  std::vector<int *> adjacency;
  KernelGraph(Environment *e, const Adj &g) : env(e), n(static_cast<int>(g.size())), lengths(n), adjacency(n) {
    for (int v = 0; v < n; ++v) {
      lengths[v] = static_cast<int>(g[v].size());
      adjacency[v] = nullptr;
      if (lengths[v] == 0) continue;
      adjacency[v] = mem_alloc_n<int>(env, lengths[v]);
      std::copy(g[v].begin(), g[v].end(), adjacency[v]);
    }
  }
  ~KernelGraph() {
    for (int *&p : adjacency) mem_free_ptr(env->allocator, &p);
  }
  bool all_freed() const {
    return std::all_of(adjacency.begin(), adjacency.end(), [](int *p) { return p == nullptr; });
  }
};

struct OrderRun {
  int status = -1;
  std::vector<int> perm, levels;
  int64_t nonzeros = -1, work = -1;
  bool freed = false;
};

OrderRun order(Environment *env, const Adj &g, int method, uint32_t seed, int keep_dense,
          std::vector<int> levels = {}, const std::vector<int> *weights = nullptr) {
  KernelGraph kg(env, g);
  OrderRun r;
  const int n = kg.n;
  r.perm.assign(n, -1);
  r.levels = levels.empty() ? std::vector<int>(n, 0) : levels;
  r.status = chol_compute_ordering(env, n, kg.lengths.data(), kg.adjacency.data(), weights ? weights->data() : nullptr,
                                   method, r.levels.data(), seed, r.perm.data(), &r.nonzeros, &r.work, nullptr,
                                   keep_dense);
  r.freed = kg.all_freed();
  return r;
}

struct Fixture {
  const char *name;
  Adj graph;
};

std::vector<Fixture> fixtures() {
  return {
      {"empty", Adj{}},
      {"single", Adj(1)},
      {"isolated", Adj(5)},
      {"path", path(40)},
      {"star", star(30)},
      {"grid2d", grid(30, 30)},
      {"grid3d", grid(10, 10, 10)},
      {"full", full(25)},
      {"components", join({path(50), grid(12, 12), full(8), Adj(3), grid(6, 6, 6)})},
      {"dense_rows", grid_with_dense_rows(15, 15, 3)},
      {"random", random_graph(600, 1500, 7)},
      // Fill scores above the vertex count: the pivots come from the top bucket.
      {"dense_random", random_graph(120, 1400, 9)},
  };
}

// Every method on every fixture with the dense rule off: a permutation, the
// adjacency arrays freed, and the predicted factor equal to the symbolic one.
TEST(Ordering, PredictionEqualsSymbolicCountOnFixtures) {
  vtest::TestEnv env;
  for (const Fixture &f : fixtures()) {
    for (int method : {CHOL_ORDER_AMD, CHOL_ORDER_AMF, CHOL_ORDER_ND}) {
      SCOPED_TRACE(std::string(f.name) + " method " + std::to_string(method));
      const OrderRun r = order(env, f.graph, method, 5, /*keep_dense=*/1);
      ASSERT_EQ(r.status, 0);
      const int n = static_cast<int>(f.graph.size());
      ASSERT_TRUE(is_permutation(r.perm, n));
      EXPECT_TRUE(r.freed);
      const Symbolic s = symbolic(f.graph, r.perm);
      EXPECT_EQ(r.nonzeros, s.nonzeros);
      EXPECT_EQ(r.work, s.work);
    }
  }
}

// Trees need no fill under minimum degree: a path predicts 2n-1 nonzeros.
TEST(Ordering, MinimumDegreeOrdersTreesWithoutFill) {
  vtest::TestEnv env;
  for (int method : {CHOL_ORDER_AMD, CHOL_ORDER_AMF}) {
    const OrderRun r = order(env, path(40), method, 0, 0);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.nonzeros, 2 * 40 - 1);
    const OrderRun s = order(env, star(15), method, 0, 1);
    EXPECT_EQ(s.nonzeros, 2 * 15 - 1);
  }
}

// A vertex of degree above 20 times the average goes last on an extra level and
// is left out of the statistics; the rest is predicted exactly.
TEST(Ordering, DenseVerticesAreSetAsideAndPlacedLast) {
  vtest::TestEnv env;
  {
    const int n = 30;
    const OrderRun r = order(env, star(n), CHOL_ORDER_AMD, 0, 0);
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(is_permutation(r.perm, n));
    EXPECT_EQ(r.perm[n - 1], 0);
    EXPECT_EQ(r.levels[0], 1);
    EXPECT_EQ(r.nonzeros, n - 1);   // each leaf alone
    EXPECT_EQ(r.work, n - 1);
  }
  for (int method : {CHOL_ORDER_AMD, CHOL_ORDER_AMF, CHOL_ORDER_ND}) {
    SCOPED_TRACE(method);
    const Adj g = grid_with_dense_rows(15, 15, 3);
    const int n = static_cast<int>(g.size());
    const OrderRun r = order(env, g, method, 1, 0);
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(is_permutation(r.perm, n));
    std::vector<char> dense(n, 0);
    for (int v = 0; v < n; ++v) dense[v] = g[v].size() > 200;
    std::set<int> last(r.perm.end() - 3, r.perm.end());
    EXPECT_EQ(last, (std::set<int>{n - 3, n - 2, n - 1}));
    const int top = method == CHOL_ORDER_ND ? 2 : 1;
    for (int v = n - 3; v < n; ++v) EXPECT_EQ(r.levels[v], top);
    // Without the dense rows the grid's columns are exactly as predicted.
    Adj rest(n - 3);
    for (int v = 0; v < n - 3; ++v)
      for (int u : g[v])
        if (u < n - 3) rest[v].push_back(u);
    std::vector<int> sub(r.perm.begin(), r.perm.end() - 3);
    const Symbolic s = symbolic(rest, sub);
    EXPECT_EQ(r.nonzeros, s.nonzeros);
    EXPECT_EQ(r.work, s.work);
  }
  // A high-degree vertex below the highest level is ordered normally.
  {
    const int n = 30;
    std::vector<int> levels(n, 1);
    levels[0] = 0;
    const OrderRun r = order(env, star(n), CHOL_ORDER_AMD, 0, 0, levels);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.levels[0], 0);
    EXPECT_EQ(r.perm[0], 0);
    const Symbolic s = symbolic(star(n), r.perm);
    EXPECT_EQ(r.nonzeros, s.nonzeros);
  }
}

// No vertex of a higher level comes before one of a lower level.
TEST(Ordering, LevelsAreEliminatedInIncreasingOrder) {
  vtest::TestEnv env;
  const Adj g = random_graph(400, 1200, 3);
  std::vector<int> levels(400);
  for (int v = 0; v < 400; ++v) levels[v] = (v * 7) % 3;
  for (int method : {CHOL_ORDER_AMD, CHOL_ORDER_AMF}) {
    const OrderRun r = order(env, g, method, 0, 1, levels);
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(is_permutation(r.perm, 400));
    for (int k = 1; k < 400; ++k) EXPECT_LE(levels[r.perm[k - 1]], levels[r.perm[k]]) << k;
    const Symbolic s = symbolic(g, r.perm);
    EXPECT_EQ(r.nonzeros, s.nonzeros);
  }
  // Nested dissection puts its separators on level 1, after every part.
  const Adj h = grid(20, 20);
  const OrderRun nd = order(env, h, CHOL_ORDER_ND, 9, 1);
  ASSERT_EQ(nd.status, 0);
  int separators = 0;
  for (int k = 0; k < 400; ++k) {
    separators += nd.levels[nd.perm[k]];
    if (k > 0) { EXPECT_LE(nd.levels[nd.perm[k - 1]], nd.levels[nd.perm[k]]); }
  }
  EXPECT_GT(separators, 0);
  // A complete part is all separator: it leaves the stack, every vertex on level 1.
  const OrderRun kn = order(env, full(120), CHOL_ORDER_ND, 2, 1);
  ASSERT_EQ(kn.status, 0);
  EXPECT_EQ(kn.levels, std::vector<int>(120, 1));
  EXPECT_EQ(kn.nonzeros, 120 * 121 / 2);
  // Parts that are all below the leaf size are not dissected: method 2 exactly.
  const Adj small = join({grid(9, 9), path(60), grid(4, 4, 4)});
  const OrderRun a = order(env, small, CHOL_ORDER_ND, 4, 1);
  const OrderRun b = order(env, small, CHOL_ORDER_AMF, 0, 1);
  EXPECT_EQ(a.perm, b.perm);
  EXPECT_EQ(a.levels, std::vector<int>(small.size(), 0));
}

// The same graph, method and seed give the same permutation and work.
TEST(Ordering, SameGraphMethodAndSeedRepeat) {
  vtest::TestEnv env;
  const Adj g = join({grid(12, 12, 6), random_graph(500, 1400, 11)});
  for (int method : {CHOL_ORDER_AMD, CHOL_ORDER_AMF, CHOL_ORDER_ND}) {
    for (uint32_t seed : {0u, 1u, 77u}) {
      const uint64_t t0 = thr_count_load(env_counter(env));
      const OrderRun a = order(env, g, method, seed, 0);
      const uint64_t t1 = thr_count_load(env_counter(env));
      const OrderRun b = order(env, g, method, seed, 0);
      const uint64_t t2 = thr_count_load(env_counter(env));
      ASSERT_EQ(a.status, 0);
      EXPECT_EQ(a.perm, b.perm);
      EXPECT_EQ(a.levels, b.levels);
      EXPECT_EQ(a.work, b.work);
      EXPECT_EQ(t1 - t0, t2 - t1);
    }
  }
  // Vertex weights steer the separators only: the result stays a permutation
  // predicted exactly.
  std::vector<int> w(g.size());
  for (size_t v = 0; v < w.size(); ++v) w[v] = 1 + static_cast<int>(v % 5);
  const OrderRun c = order(env, g, CHOL_ORDER_ND, 3, 1, {}, &w);
  ASSERT_EQ(c.status, 0);
  ASSERT_TRUE(is_permutation(c.perm, static_cast<int>(g.size())));
  EXPECT_EQ(c.nonzeros, symbolic(g, c.perm).nonzeros);
}

// ---------------------------------------------------------------------------
// Separators

struct SeparatorCase {
  const char *name;
  Adj graph;
  std::vector<int> part;   // empty: the whole graph in vertex order
  bool small;              // a grid: its separator holds less than a quarter of the part
};

TEST(Ordering, SeparatorsLeaveNoEdgeBetweenTheSides) {
  vtest::TestEnv env;
  std::vector<int> half;
  for (int v = 0; v < 900; ++v)
    if (v % 30 < 17) half.push_back(v);
  std::vector<int> shuffled(1000);
  std::iota(shuffled.begin(), shuffled.end(), 0);
  for (int k = 0; k < 1000; ++k) std::swap(shuffled[k], shuffled[(k * 7919) % 1000]);
  std::vector<SeparatorCase> cases = {
      {"grid2d", grid(30, 30), {}, true},
      {"grid3d", grid(10, 10, 10), {}, true},
      {"grid3d_shuffled", grid(10, 10, 10), shuffled, true},
      {"half_grid", grid(30, 30), half, true},
      {"random", random_graph(800, 2400, 5), {}, false},
      {"path", path(300), {}, true},
  };
  for (const SeparatorCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.graph.size());
    KernelGraph kg(env, c.graph);
    std::vector<int> list = c.part;
    if (list.empty()) {
      list.resize(n);
      std::iota(list.begin(), list.end(), 0);
    }
    const int m = static_cast<int>(list.size());
    std::vector<int> weights(n, 1), labels(m, -7), scratch(n, 0);
    uint64_t state = 12345;
    ASSERT_EQ(chol_find_separator(env, m, n, kg.lengths.data(), kg.adjacency.data(), weights.data(), list.data(),
                                  labels.data(), scratch.data(), &state),
              0);
    EXPECT_TRUE(std::all_of(scratch.begin(), scratch.end(), [](int x) { return x == 0; }));
    std::vector<int> label_of(n, -1);
    int count[3] = {0, 0, 0};
    for (int k = 0; k < m; ++k) {
      ASSERT_TRUE(labels[k] >= 0 && labels[k] <= 2) << labels[k];
      label_of[list[k]] = labels[k];
      count[labels[k]]++;
    }
    for (int k = 0; k < m; ++k)
      for (int u : c.graph[list[k]])
        if (label_of[u] >= 0 && labels[k] != 2) { EXPECT_NE(label_of[u], 1 - labels[k]) << list[k] << " " << u; }
    // A real split: both sides hold vertices and the separator is small.
    EXPECT_GT(count[0], 0);
    EXPECT_GT(count[1], 0);
    if (c.small) { EXPECT_LT(count[2], m / 4); }
  }
  // A complete graph ends with every vertex in the separator.
  {
    const Adj g = full(60);
    KernelGraph kg(env, g);
    std::vector<int> list(60), weights(60, 1), labels(60), scratch(60, 0);
    std::iota(list.begin(), list.end(), 0);
    uint64_t state = 1;
    ASSERT_EQ(chol_find_separator(env, 60, 60, kg.lengths.data(), kg.adjacency.data(), weights.data(), list.data(),
                                  labels.data(), scratch.data(), &state),
              0);
    EXPECT_TRUE(std::all_of(labels.begin(), labels.end(), [](int x) { return x == 2; }));
  }
}

// Components: the part is replaced by its components, in the order found.
TEST(Ordering, SplitComponentsFollowTheBreadthFirstOrder) {
  vtest::TestEnv env;
  const Adj g = join({path(4), Adj(1), grid(2, 2)});   // 0-3, 4, 5-8
  KernelGraph kg(env, g);
  std::vector<int> perm = {8, 4, 1, 0, 5, 2, 6, 3, 7}, flags(10, 0), order_buf(9);
  std::vector<int> start(9, 0), size(9, 0);
  start[0] = 0;
  size[0] = 9;
  int count = -1;
  EXPECT_EQ(chol_split_components(env, start.data(), size.data(), &count, kg.lengths.data(), kg.adjacency.data(),
                                  perm.data(), flags.data(), order_buf.data()),
            3);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::vector<int>(size.begin(), size.begin() + 3), (std::vector<int>{4, 1, 4}));
  EXPECT_EQ(std::vector<int>(start.begin(), start.begin() + 3), (std::vector<int>{0, 4, 5}));
  EXPECT_EQ(perm[0], 8);
  EXPECT_EQ(perm[4], 4);
  EXPECT_EQ(perm[5], 1);
  EXPECT_EQ(std::set<int>(perm.begin(), perm.begin() + 4), (std::set<int>{5, 6, 7, 8}));
  EXPECT_TRUE(std::all_of(flags.begin(), flags.end(), [](int x) { return x == 0; }));
}

// ---------------------------------------------------------------------------
// The control

// A matrix A whose rows are the graph's vertices: one column per edge.
struct EdgeMatrix {
  int m = 0, ncols = 0;
  std::vector<int64_t> col_start, row_start;
  std::vector<int> col_count, col_row, row_count, row_col;
  explicit EdgeMatrix(const Adj &g) {
    m = static_cast<int>(g.size());
    std::vector<std::vector<int>> rows(m);
    for (int u = 0; u < m; ++u)
      for (int v : g[u])
        if (u < v) {
          col_start.push_back(static_cast<int64_t>(col_row.size()));
          col_count.push_back(2);
          col_row.push_back(u);
          col_row.push_back(v);
          rows[u].push_back(ncols);
          rows[v].push_back(ncols);
          ncols++;
        }
    for (int i = 0; i < m; ++i) {
      row_start.push_back(static_cast<int64_t>(row_col.size()));
      row_count.push_back(static_cast<int>(rows[i].size()));
      row_col.insert(row_col.end(), rows[i].begin(), rows[i].end());
    }
  }
  OrderingSource source() const {
    OrderingSource s{};
    s.m = m;
    s.ncols = ncols;
    s.col_start = col_start.data();
    s.col_count = col_count.data();
    s.col_row = col_row.data();
    s.row_start = row_start.data();
    s.row_count = row_count.data();
    s.row_col = row_col.data();
    return s;
  }
};

struct ControlRun {
  int status = -1;
  std::vector<int> perm;
  OrderingOutcome outcome{};
  uint64_t ticks = 0;
};

ControlRun control(Environment *env, const EdgeMatrix &a, int method) {
  ControlRun r;
  r.perm.assign(a.m, -1);
  const OrderingSource src = a.source();
  const uint64_t t0 = thr_count_load(env_counter(env));
  r.status = chol_order_matrix(env, r.perm.data(), method, CHOL_KIND_NORMAL, &src, &r.outcome);
  r.ticks = thr_count_load(env_counter(env)) - t0;
  return r;
}

// The graph built from A's rows and columns is the graph of A*A'.
TEST(OrderingControl, GraphOfTheNormalMatrix) {
  vtest::TestEnv env;
  const Adj g = random_graph(300, 700, 21);
  const EdgeMatrix a(g);
  const OrderingSource src = a.source();
  OrderingGraph og{};
  ASSERT_EQ(chol_build_ordering_graph(env, &src, CHOL_KIND_NORMAL, &og), 0);
  ASSERT_EQ(og.n, 300);
  double total = 0;
  for (int v = 0; v < 300; ++v) {
    std::set<int> want(g[v].begin(), g[v].end());
    std::set<int> got(og.adjacency[v], og.adjacency[v] + og.degree[v]);
    EXPECT_EQ(got, want) << v;
    EXPECT_EQ(og.degree[v], static_cast<int>(got.size()));
    total += og.degree[v];
  }
  EXPECT_EQ(og.total_adjacency, total);
  OrderingGraph copy{};
  ASSERT_EQ(chol_copy_ordering_graph(env, &copy, &og), 0);
  for (int v = 0; v < 300; ++v)
    EXPECT_TRUE(std::equal(og.adjacency[v], og.adjacency[v] + og.degree[v], copy.adjacency[v]));
  chol_free_ordering_graph(env, &og);
  chol_free_ordering_graph(env, &copy);
  EXPECT_EQ(og.adjacency, nullptr);
}

// The messages of an explicit and of the automatic mode, and the tie rule:
// when minimum fill and nested dissection predict the same work as minimum
// degree, minimum degree (seed 0) stays.
TEST(OrderingControl, MessagesAndTheChoiceOnATie) {
  vtest::ReadModel rm("afiro");
  Environment *env = reinterpret_cast<Environment *>(rm.env);
  rm.capture_results();
  const Adj g = path(60);
  const EdgeMatrix a(g);
  ControlRun r = control(env, a, CHOL_ORDER_AMD);
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(rm.out.text.find("Number of nonzeros in lower triangle of A*A' = 59\n"), std::string::npos) << rm.out.text;
  EXPECT_NE(rm.out.text.find("Total time for approximate-min-degree ordering = "), std::string::npos);
  EXPECT_EQ(rm.out.text.find("Using "), std::string::npos);
  EXPECT_EQ(r.outcome.lower_nonzeros, 59 + 60);
  EXPECT_EQ(r.outcome.nonzeros, 2 * 60 - 1);
  rm.out.text.clear();
  env->bar_params->ordering_ratio = -1000000;   // the sequential alternatives
  r = control(env, a, CHOL_ORDER_AUTO);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.outcome.attempts, 3);
  EXPECT_EQ(r.outcome.kind, CHOL_ORDER_AMD);
  EXPECT_EQ(r.outcome.seed, 0);
  EXPECT_NE(rm.out.text.find("Using Approximate Minimum Degree ordering\n"), std::string::npos) << rm.out.text;
  EXPECT_NE(rm.out.text.find("Total time for automatic ordering = "), std::string::npos);
  EXPECT_TRUE(is_permutation(r.perm, 60));
  // Nothing to order: no message at all.
  rm.out.text.clear();
  const EdgeMatrix none(Adj{});
  r = control(env, none, CHOL_ORDER_AUTO);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(rm.out.text, "");
  // Q's graph prints its own name.
  rm.out.text.clear();
  std::vector<int64_t> qs = {0, 2, 4};
  std::vector<int> ql = {2, 2, 1}, qi = {0, 1, 0, 1, 2};
  std::vector<int> qperm(3, -1);
  env->bar_params->barorder = 1;
  ASSERT_EQ(chol_order_q_columns(env, 3, qs.data(), ql.data(), qi.data(), nullptr, qperm.data()), 0);
  EXPECT_TRUE(is_permutation(qperm, 3));
  EXPECT_NE(rm.out.text.find("Number of nonzeros in lower triangle of Q = 1\n"), std::string::npos) << rm.out.text;
}

int run_in_small_team(Environment *env, OptimizerJob *job) {
  auto *f = static_cast<std::function<void(Environment *)> *>(job->data);
  (*f)(env);
  return 0;
}

// Automatic mode with the candidate waves: the same choice and the same work
// on every repetition at one and at two threads, and the same at two threads
// whether the team runs the wave or refuses it (a team of one thread).
TEST(OrderingControl, AutomaticChoiceRepeatsAtOneAndTwoThreads) {
  vtest::TestEnv env;
  env->bar_params->bardisplay = 0;
  env->bar_params->ordering_ratio = 0;   // always try the nested-dissection candidates
  const Adj g = grid(14, 14, 5);
  const EdgeMatrix a(g);
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    env->bar_params->ordering_threads = threads;
    const ControlRun r1 = control(env, a, CHOL_ORDER_AUTO);
    const ControlRun r2 = control(env, a, CHOL_ORDER_AUTO);
    ASSERT_EQ(r1.status, 0);
    ASSERT_TRUE(is_permutation(r1.perm, a.m));
    EXPECT_EQ(r1.perm, r2.perm);
    EXPECT_EQ(r1.outcome.ops, r2.outcome.ops);
    EXPECT_EQ(r1.outcome.seed, r2.outcome.seed);
    EXPECT_EQ(r1.ticks, r2.ticks);
    EXPECT_GT(r1.outcome.attempts, 1);
    // The work is that of the chosen permutation, and no candidate did worse
    // than minimum degree alone.
    const Symbolic s = symbolic(g, r1.perm);
    EXPECT_EQ(r1.outcome.ops, s.work);
    EXPECT_EQ(r1.outcome.nonzeros, s.nonzeros);
    const ControlRun amd = control(env, a, CHOL_ORDER_AMD);
    EXPECT_LE(r1.outcome.ops, amd.outcome.ops);
    if (threads == 2) {
      ControlRun inside;
      std::function<void(Environment *)> body = [&](Environment *e) { inside = control(e, a, CHOL_ORDER_AUTO); };
      OptimizerJob job{nullptr, 0, &body};
      ASSERT_EQ(thr_run_on_new_team(env, &job, run_in_small_team, 1, 1), 0);
      ASSERT_EQ(inside.status, 0);
      EXPECT_EQ(inside.perm, r1.perm);
      EXPECT_EQ(inside.outcome.ops, r1.outcome.ops);
      EXPECT_EQ(inside.ticks, r1.ticks);
    }
  }
}

// The automatic choice on two and three threads is the one of one thread:
// the waves of candidates are taken in seed order with the stop rule of the
// one-thread search.  Before, the waves stopped by a rule of their own and
// could keep another seed's ordering than one thread (pds-100: 22,008,239
// nonzeros in L at four threads against 21,880,186 at one).
TEST(OrderingControl, AutomaticChoiceIsTheSameAtEveryThreadCount) {
  vtest::TestEnv env;
  env->bar_params->bardisplay = 0;
  env->bar_params->ordering_ratio = 0;   // always try the nested-dissection candidates
  for (const Adj &g : {grid(14, 14, 5), grid(40, 40), random_graph(1500, 4000, 7)}) {
    const EdgeMatrix a(g);
    env->bar_params->ordering_threads = 1;
    const ControlRun one = control(env, a, CHOL_ORDER_AUTO);
    ASSERT_EQ(one.status, 0);
    for (int threads : {2, 3}) {
      SCOPED_TRACE(threads);
      env->bar_params->ordering_threads = threads;
      const ControlRun r = control(env, a, CHOL_ORDER_AUTO);
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(r.perm, one.perm);
      EXPECT_EQ(r.outcome.ops, one.outcome.ops);
      EXPECT_EQ(r.outcome.seed, one.outcome.seed);
      EXPECT_EQ(r.outcome.kind, one.outcome.kind);
    }
  }
}

// Renumbering: position p receives row ordering[p], columns sorted by position.
TEST(OrderingControl, RowRenumberingFollowsTheOrdering) {
  vtest::TestEnv env;
  // Rows 0..3; column 0 = rows {0, 2, 3}, column 1 = rows {1, 3}.
  std::vector<int64_t> cs = {0, 3};
  std::vector<int> cc = {3, 2}, rows = {0, 2, 3, 1, 3};
  std::vector<double> vals = {10, 12, 13, 21, 23}, rhs = {100, 101, 102, 103};
  std::string sense = "LGER";
  const std::vector<int> ordering = {3, 0, 2, 1};   // position -> row
  std::vector<int> work(4);
  RowPermuteView v{4, 2, cs.data(), cc.data(), rows.data(), vals.data(), rhs.data(), sense.data()};
  chol_permute_problem_rows(env, &v, ordering.data(), work.data());
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 0, 3}));
  EXPECT_EQ(vals, (std::vector<double>{13, 10, 12, 23, 21}));
  EXPECT_EQ(rhs, (std::vector<double>{103, 100, 102, 101}));
  EXPECT_EQ(sense, "RLEG");
  EXPECT_EQ(work, (std::vector<int>{0, 1, 2, 3}));
  std::vector<int64_t> x = {0, 1, 2, 3};
  chol_permute_row_vector(4, ordering.data(), x.data(), work.data(), nullptr);
  EXPECT_EQ(x, (std::vector<int64_t>{3, 0, 2, 1}));
}

// ---------------------------------------------------------------------------
// Out of memory

// A failing allocator that also counts the blocks it has handed out and not
// yet taken back.
struct CountingAllocator {
  Allocator base;
  vtest::FailingAllocator fail;
  int64_t live = 0;          // blocks handed out and not yet freed
  int64_t allocations = 0;   // requests served
  explicit CountingAllocator(int budget, bool once) : fail(budget) {
    fail.fail_once = once;
    base = Allocator{&base, alloc, calloc, aligned, realloc, release, {0}};
  }
  static CountingAllocator *self(Allocator *a) { return reinterpret_cast<CountingAllocator *>(a); }
  std::mutex lock;            // the candidates allocate from two threads
  static void *count(Allocator *a, void *p) {
    if (p) {
      self(a)->live++;
      self(a)->allocations++;
    }
    return p;
  }
  static void *alloc(Allocator *a, size_t n) {
    std::lock_guard<std::mutex> g(self(a)->lock);
    return count(a, self(a)->fail.base.alloc(&self(a)->fail.base, n));
  }
  static void *calloc(Allocator *a, size_t c, size_t s) {
    std::lock_guard<std::mutex> g(self(a)->lock);
    return count(a, self(a)->fail.base.calloc(&self(a)->fail.base, c, s));
  }
  static void *aligned(Allocator *a, size_t al, size_t n) {
    std::lock_guard<std::mutex> g(self(a)->lock);
    return count(a, self(a)->fail.base.aligned_alloc(&self(a)->fail.base, al, n));
  }
  static void *realloc(Allocator *a, void *b, size_t n) {
    std::lock_guard<std::mutex> g(self(a)->lock);
    void *p = self(a)->fail.base.realloc(&self(a)->fail.base, b, n);
    if (p && !b) self(a)->live++;
    if (p) self(a)->allocations++;
    return p;
  }
  static void release(Allocator *a, void *b) {
    std::lock_guard<std::mutex> g(self(a)->lock);
    if (b) self(a)->live--;

    self(a)->fail.base.free(&self(a)->fail.base, b);
  }
};

// Every allocation of the kernel failing in turn (only that one, or that one
// and every later one), the graph made beforehand: 1001 or success, and no
// block left behind once the caller has freed the adjacency arrays the kernel
// did not take over (a stop before the elimination stage leaves them).
TEST(Ordering, KernelFailuresGive1001AndLeakNothing) {
  vtest::TestEnv env;
  Allocator *own = env->allocator;
  const Adj g = join({grid(6, 6, 4), path(30)});
  for (int method : {CHOL_ORDER_AMD, CHOL_ORDER_AMF, CHOL_ORDER_ND}) {
    for (bool once : {false, true}) {
      SCOPED_TRACE(std::to_string(method) + (once ? " once" : " from then on"));
      int64_t total = -1;
      for (int64_t budget = -1; budget < 0 || budget < total; ++budget) {
        CountingAllocator ca(-1, once);
        env->allocator = &ca.base;
        int status;
        bool freed;
        {
          KernelGraph kg(env, g);
          const int64_t before = ca.allocations;
          ca.fail.budget = static_cast<int>(budget);
          std::vector<int> perm(kg.n), levels(kg.n, 0);
          int64_t nz = 0, w = 0;
          status = chol_compute_ordering(env, kg.n, kg.lengths.data(), kg.adjacency.data(), nullptr, method,
                                         levels.data(), 3, perm.data(), &nz, &w, nullptr, 0);
          freed = kg.all_freed();
          ca.fail.budget = -1;
          if (budget < 0) total = ca.allocations - before;
          if (status == 0) { EXPECT_TRUE(is_permutation(perm, kg.n)); }
        }
        env->allocator = own;
        ASSERT_TRUE(status == 0 || status == 1001) << "budget " << budget << ": " << status;
        if (budget < 0 || (!once && budget < total)) { EXPECT_EQ(status, budget < 0 ? 0 : 1001) << budget; }
        if (status == 0) { EXPECT_TRUE(freed) << "budget " << budget; }
        EXPECT_EQ(ca.live, 0) << "budget " << budget;
      }
      EXPECT_GT(total, 0);
    }
  }
}

// The same through the automatic control with its candidate waves on two
// threads (each allocation failing in turn, and every one after it): a failure
// in the first attempt or in the set-up gives 1001, one in a later candidate
// only ends the candidates; nothing is left behind.
TEST(OrderingControl, FailuresGive1001OrEndTheCandidatesAndLeakNothing) {
  vtest::TestEnv env;
  env->bar_params->bardisplay = 0;
  env->bar_params->ordering_ratio = 0;
  env->bar_params->ordering_threads = 2;
  Allocator *own = env->allocator;
  // On a team of two threads made once (as the barrier runs it), and on a
  // smaller graph without a team, where every call makes its own.
  for (bool on_team : {true, false}) {
    SCOPED_TRACE(on_team ? "on a team" : "without a team");
    const EdgeMatrix a(on_team ? grid(10, 10) : grid(4, 4));
    const OrderingSource src = a.source();
    int64_t total = -1;
    int failures = 0, successes = 0;
    std::function<void(Environment *)> body = [&](Environment *e) {
      for (int64_t budget = -1; budget < 0 || budget < total; ++budget) {
        CountingAllocator ca(static_cast<int>(budget), false);
        std::vector<int> perm(a.m, -1);
        e->allocator = &ca.base;
        const int status = chol_order_matrix(e, perm.data(), CHOL_ORDER_AUTO, CHOL_KIND_NORMAL, &src, nullptr);
        e->allocator = own;
        if (budget < 0) total = ca.allocations;
        ASSERT_TRUE(status == 0 || status == 1001) << "budget " << budget << ": " << status;
        if (status == 0) { EXPECT_TRUE(is_permutation(perm, a.m)) << budget; }
        failures += status != 0;
        successes += status == 0 && budget >= 0;
        EXPECT_EQ(ca.live, 0) << "budget " << budget;
      }
    };
    if (on_team) {
      OptimizerJob job{nullptr, 0, &body};
      ASSERT_EQ(thr_run_on_new_team(env, &job, run_in_small_team, 2, 1), 0);
    } else {
      body(env);
    }
    EXPECT_GT(failures, 0);
    EXPECT_GT(successes, 0);   // failures among the later candidates are not errors
  }
}

// ---------------------------------------------------------------------------
// Netlib: the graph of A*A'

// The graph of A*A' of a shared Netlib model (rows as vertices).
Adj netlib_graph(const std::string &name) {
  vtest::ReadModel rm(name);
  const int m = VRNgetnumrows(rm.env, rm.lp), n = VRNgetnumcols(rm.env, rm.lp);
  const int nz = VRNgetnumnz(rm.env, rm.lp);
  std::vector<int> beg(n + 1), ind(std::max(nz, 1));
  std::vector<double> val(std::max(nz, 1));
  int cnt = 0, surplus = 0;
  EXPECT_EQ(VRNgetcols(rm.env, rm.lp, &cnt, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1), 0);
  beg[n] = cnt;
  std::vector<std::set<int>> s(m);
  for (int j = 0; j < n; ++j)
    for (int p = beg[j]; p < beg[j + 1]; ++p)
      for (int q = beg[j]; q < beg[j + 1]; ++q)
        if (ind[p] != ind[q]) s[ind[p]].insert(ind[q]);
  Adj g(m);
  for (int i = 0; i < m; ++i) g[i].assign(s[i].begin(), s[i].end());
  return g;
}

void check_min_degree_against_exact(const std::string &name) {
  SCOPED_TRACE(name);
  vtest::TestEnv env;
  const Adj g = netlib_graph(name);
  ASSERT_LE(g.size(), 2000u);
  const int64_t exact = exact_min_degree_nonzeros(g);
  const OrderRun r = order(env, g, CHOL_ORDER_AMD, 0, 0);
  ASSERT_EQ(r.status, 0);
  ASSERT_TRUE(is_permutation(r.perm, static_cast<int>(g.size())));
  const Symbolic s = symbolic(g, r.perm);
  EXPECT_LE(static_cast<double>(s.nonzeros), 1.25 * static_cast<double>(exact))
      << "minimum degree " << s.nonzeros << ", exact " << exact;
  // Without the dense rule the prediction is exact.
  for (int method : {CHOL_ORDER_AMD, CHOL_ORDER_AMF, CHOL_ORDER_ND}) {
    const OrderRun k = order(env, g, method, 1, 1);
    ASSERT_EQ(k.status, 0);
    const Symbolic t = symbolic(g, k.perm);
    EXPECT_EQ(k.nonzeros, t.nonzeros) << method;
    EXPECT_EQ(k.work, t.work) << method;
  }
}

TEST(Ordering, MinimumDegreeNearExactOnSmallNetlibModels) {
  for (const char *m : {"afiro", "adlittle", "blend", "sc105", "share2b", "kb2", "stocfor1", "scagr7", "israel"})
    check_min_degree_against_exact(m);
}

TEST(LongOrdering, MinimumDegreeNearExactOnNetlibModels) {
  bool checked = false;
  for (const std::string &m : vtest::model_names("netlib")) {
    vtest::ReadModel rm(m, {}, true);
    if (!rm.lp || VRNgetnumrows(rm.env, rm.lp) > 2000) continue;
    check_min_degree_against_exact(m);
    checked = true;
  }
  EXPECT_TRUE(checked);
}

}  // namespace
