// Symmetry detection: the coloured graph of a model and the automorphism
// search on it.  Group orders of generated models against the order the test
// derives itself (pigeonhole n+1 into n: (n+1)! n!; k copies of a block without
// symmetry: k!), colour rules (row signs, ranged rows, SOS types, coefficient
// vertices), and the result line of the search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "presolve/presolve.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

double log10_factorial(int k) {
  double x = 0;
  for (int i = 2; i <= k; ++i) x += std::log10(static_cast<double>(i));
  return x;
}

// A dense model with column types.
struct Model : vtest::DenseModel {
  Model(const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
        const std::vector<std::vector<double>> &rows, const std::string &sense, const std::vector<double> &rhs,
        const std::string &types, const std::vector<double> &rng = {})
      : vtest::DenseModel(1, obj, lb, ub, rows, sense, rhs, rng.empty() ? std::vector<double>(rhs.size(), 0.0) : rng,
                          {{VRN_PARAM_MIPDISPLAY, 0}}) {
    if (!types.empty()) {
      EXPECT_EQ(VRNcopyctype(env, lp, types.c_str()), 0);
    }
  }
  double order(int mode = 1, int32_t *generators = nullptr) {
    double x = -1;
    EXPECT_EQ(sym_problem_group_order(E(env), L(lp), mode, &x, generators), 0);
    return x;
  }
};

// Pigeonhole: n+1 pigeons, n holes, x(p, h) binary; every pigeon in one hole
// (equality), every hole at most one pigeon.
Model *pigeonhole(int n) {
  const int cols = (n + 1) * n;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  for (int p = 0; p <= n; ++p) {
    std::vector<double> r(cols, 0.0);
    for (int h = 0; h < n; ++h) r[p * n + h] = 1;
    rows.push_back(r);
    sense += 'E';
    rhs.push_back(1);
  }
  for (int h = 0; h < n; ++h) {
    std::vector<double> r(cols, 0.0);
    for (int p = 0; p <= n; ++p) r[p * n + h] = 1;
    rows.push_back(r);
    sense += 'L';
    rhs.push_back(1);
  }
  return new Model(std::vector<double>(cols, 1.0), std::vector<double>(cols, 0.0), std::vector<double>(cols, 1.0),
                   rows, sense, rhs, std::string(cols, 'B'));
}

// k copies of a block with no symmetry of its own: columns a, b, c with
// objectives 1, 2, 3 and the rows a + b + c <= 2, a + 2b <= 2 (the
// coefficients tell b from a, the objective c from both).
Model *copies(int k) {
  const int cols = 3 * k;
  std::vector<std::vector<double>> rows;
  std::vector<double> obj;
  for (int b = 0; b < k; ++b) {
    std::vector<double> r1(cols, 0.0), r2(cols, 0.0);
    r1[3 * b] = r1[3 * b + 1] = r1[3 * b + 2] = 1;
    r2[3 * b] = 1;
    r2[3 * b + 1] = 2;
    rows.push_back(r1);
    rows.push_back(r2);
    obj.insert(obj.end(), {1, 2, 3});
  }
  return new Model(obj, std::vector<double>(cols, 0.0), std::vector<double>(cols, 1.0), rows,
                   std::string(2 * k, 'L'), std::vector<double>(2 * k, 2.0), std::string(cols, 'B'));
}

TEST(SymmetryGroupOrder, PigeonholeIsBothSymmetricGroups) {
  for (int n = 2; n <= 6; ++n) {
    Model *m = pigeonhole(n);
    int32_t gens = 0;
    EXPECT_NEAR(m->order(1, &gens), log10_factorial(n + 1) + log10_factorial(n), 1e-9) << n;
    EXPECT_GT(gens, 0);
    delete m;
  }
}

TEST(SymmetryGroupOrder, CopiesOfAnAsymmetricBlockAreExchanged) {
  for (int k = 1; k <= 7; ++k) {
    Model *m = copies(k);
    EXPECT_NEAR(m->order(), log10_factorial(k), 1e-9) << k;
    delete m;
  }
}

TEST(SymmetryGroupOrder, LpModeFindsTheSameGroupOnContinuousCopies) {
  // The copies with continuous columns: the MIP mode individualises no
  // continuous column, the LP mode finds the group.
  Model m({1, 2, 1, 2, 1, 2}, std::vector<double>(6, 0.0), std::vector<double>(6, 1.0),
          {{1, 2, 0, 0, 0, 0}, {0, 0, 1, 2, 0, 0}, {0, 0, 0, 0, 1, 2}}, "LLL", {3, 3, 3}, "");
  EXPECT_NEAR(m.order(0), log10_factorial(3), 1e-9);
}

// A tiny generated model with planted symmetry (columns copied from a few
// templates, their rows shuffled), and the test's own check whether a column
// permutation maps it onto itself (objective, bounds, and the rows as a
// multiset).  usable() holds when the rows are distinct and every column is
// in a row, so that a permutation fixing every column fixes every row and no
// column is kept apart for being in none.
struct TinyModel {
  int n = 0, m = 0;
  std::vector<std::vector<double>> rows;
  std::vector<double> obj, ub, rhs;
  std::string sense, types;
  std::vector<std::vector<double>> sorted_rows;
  explicit TinyModel(std::mt19937 &rng) {
    n = 3 + static_cast<int>(rng() % 4);
    m = 2 + static_cast<int>(rng() % 3);
    rows.assign(m, std::vector<double>(n, 0.0));
    const double coef[] = {0, 0, 1, 1, 2, -1};
    const int templates = 1 + static_cast<int>(rng() % n);
    for (int j = 0; j < n; ++j) {
      if (j < templates) {
        for (int i = 0; i < m; ++i) rows[i][j] = coef[rng() % 6];
      } else {
        const int t = static_cast<int>(rng() % templates);
        for (int i = 0; i < m; ++i) rows[i][j] = rows[(i + static_cast<int>(rng() % 2)) % m][t];
      }
    }
    obj.resize(n);
    ub.resize(n);
    rhs.resize(m);
    sense.assign(m, 'L');
    types.assign(n, 'I');
    for (int j = 0; j < n; ++j) {
      obj[j] = 1 + static_cast<double>(rng() % 2);
      ub[j] = 1 + static_cast<double>(rng() % 2);
    }
    for (int i = 0; i < m; ++i) {
      rhs[i] = static_cast<double>(rng() % 3);
      sense[i] = "LGE"[rng() % 3];
    }
    for (int i = 0; i < m; ++i) sorted_rows.push_back(row_key(i, identity()));
    std::sort(sorted_rows.begin(), sorted_rows.end());
  }
  std::vector<int> identity() const {
    std::vector<int> id(n);
    for (int j = 0; j < n; ++j) id[j] = j;
    return id;
  }
  std::vector<double> row_key(int i, const std::vector<int> &perm) const {
    std::vector<double> k(n + 2);
    for (int j = 0; j < n; ++j) k[perm[j]] = rows[i][j];
    k[n] = rhs[i];
    k[n + 1] = sense[i];
    return k;
  }
  bool usable() const {
    if (std::adjacent_find(sorted_rows.begin(), sorted_rows.end()) != sorted_rows.end()) return false;
    for (int i = 0; i < m; ++i)
      if (std::all_of(rows[i].begin(), rows[i].end(), [](double v) { return v == 0; })) return false;
    for (int j = 0; j < n; ++j) {
      bool used = false;
      for (int i = 0; i < m; ++i) used |= rows[i][j] != 0;
      if (!used) return false;
    }
    return true;
  }
  // perm maps column j to column perm[j].
  bool is_symmetry(const std::vector<int> &perm) const {
    for (int j = 0; j < n; ++j)
      if (obj[perm[j]] != obj[j] || ub[perm[j]] != ub[j]) return false;
    std::vector<std::vector<double>> image;
    for (int i = 0; i < m; ++i) image.push_back(row_key(i, perm));
    std::sort(image.begin(), image.end());
    return image == sorted_rows;
  }
  Model *model() const { return new Model(obj, std::vector<double>(n, 0.0), ub, rows, sense, rhs, types); }
};

// Brute force over tiny generated models: the number of column permutations
// that map the model onto itself equals the order the search reports.
TEST(SymmetryGroupOrder, MatchesBruteForceOnTinyModels) {
  std::mt19937 rng(7);
  int nontrivial = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    const TinyModel t(rng);
    if (!t.usable()) continue;
    int64_t count = 0;
    std::vector<int> perm = t.identity();
    do count += t.is_symmetry(perm);
    while (std::next_permutation(perm.begin(), perm.end()));
    Model *model = t.model();
    EXPECT_NEAR(model->order(), std::log10(static_cast<double>(count)), 1e-9) << "trial " << trial;
    delete model;
    nontrivial += count > 1;
  }
  EXPECT_GT(nontrivial, 40);
}

// The check that the root applies to the generators presolve kept: of every
// permutation of the columns of a tiny model (in cycle form), exactly those
// the brute force finds to map the model onto itself are kept, and a
// permutation of columns whose bounds the caller tells apart is not.
TEST(SymmetryKeptGenerators, OnlyPermutationsThatMapTheModelOntoItselfAreKept) {
  std::mt19937 rng(11);
  int symmetric = 0, refused = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const TinyModel t(rng);
    if (!t.usable()) continue;
    Model *model = t.model();
    int st = 0;
    GeneratorList *list = sym_create_generator_list(E(model->env), &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(sym_init_generator_list(E(model->env), list, t.n, t.m, 720), 0);
    std::vector<std::vector<int>> perms;
    std::vector<int> perm = t.identity();
    while (std::next_permutation(perm.begin(), perm.end())) {
      // Cycle form: every cycle, its first column repeated at its end.
      std::vector<int64_t> g;
      std::vector<bool> seen(t.n, false);
      for (int j = 0; j < t.n; ++j) {
        if (seen[j] || perm[j] == j) continue;
        for (int c = j; !seen[c]; c = perm[c]) seen[c] = true, g.push_back(c);
        g.push_back(j);
      }
      ASSERT_EQ(sym_append_generator(E(model->env), list, static_cast<int64_t>(g.size()), g.data()), 0);
      perms.push_back(perm);
    }
    ASSERT_EQ(sym_keep_only_holding_generators(E(model->env), L(model->lp), nullptr, nullptr, list), 0);
    // The kept generators, in list order, are the symmetries among perms.
    int32_t k = 0;
    for (const auto &p : perms) {
      if (!t.is_symmetry(p)) {
        ++refused;
        continue;
      }
      ++symmetric;
      ASSERT_LT(k, list->count) << "trial " << trial;
      // Generator k moves column j to p[j].
      std::vector<int> q = t.identity();
      const int64_t *g = list->generators[k];
      for (int64_t a = 0; a < list->lengths[k];) {
        int64_t e = a + 1;
        while (g[e] != g[a]) ++e;
        for (int64_t x = a; x < e; ++x) q[g[x]] = static_cast<int>(g[x + 1 < e ? x + 1 : a]);
        a = e + 1;
      }
      EXPECT_EQ(q, p) << "trial " << trial;
      ++k;
    }
    EXPECT_EQ(k, list->count) << "trial " << trial;
    // Bounds that tell two exchanged columns apart refuse every generator
    // that moves column 0.
    if (list->count > 0) {
      std::vector<double> lb(t.n, 0.0), ub = t.ub;
      ub[0] += 1;
      ASSERT_EQ(sym_keep_only_holding_generators(E(model->env), L(model->lp), lb.data(), ub.data(), list), 0);
      for (int32_t q = 0; q < list->count; ++q)
        EXPECT_EQ(std::count(list->generators[q], list->generators[q] + list->lengths[q], 0), 0) << "trial " << trial;
    }
    sym_free_generator_list(E(model->env), &list);
    delete model;
  }
  EXPECT_GT(symmetric, 20);
  EXPECT_GT(refused, 20);
}

// Generators in presolve numbers rewritten in presolved numbers: a cycle
// through a removed column goes, a generator left with no cycle leaves the
// list.
TEST(SymmetryKeptGenerators, MappingDropsCyclesThroughRemovedColumns) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_EQ(st, 0);
  // Columns 0..5; 2 removed; the others renumbered 0, 1, -, 2, 3, 4.
  std::vector<int> map = {0, 1, -1, 2, 3, 4};
  PresolveRecord rec{};
  rec.orig_cols = 6;
  rec.maps.col_map = map.data();
  GeneratorList *list = sym_create_generator_list(E(env), &st);
  ASSERT_EQ(sym_init_generator_list(E(env), list, 6, 0, 4), 0);
  const std::vector<std::vector<int64_t>> in = {
      {0, 1, 0, 2, 3, 2},      // (0 1)(2 3): the second cycle goes
      {2, 4, 2},               // (2 4): nothing is left
      {3, 4, 5, 3},            // (3 4 5)
  };
  for (const auto &g : in) ASSERT_EQ(sym_append_generator(E(env), list, static_cast<int64_t>(g.size()), g.data()), 0);
  ASSERT_EQ(sym_map_generators(E(env), &rec, list), 0);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(std::vector<int64_t>(list->generators[0], list->generators[0] + list->lengths[0]),
            (std::vector<int64_t>{0, 1, 0}));
  EXPECT_EQ(std::vector<int64_t>(list->generators[1], list->generators[1] + list->lengths[1]),
            (std::vector<int64_t>{2, 3, 4, 2}));
  sym_free_generator_list(E(env), &list);
  VRNcloseVIRNO(&env);
}

// Two interchangeable binaries, each alone in a ranged row; with range widths
// w1 and w2 the rows (and so the columns) may be exchanged only when w1 = w2.
TEST(SymmetryColours, RangedRowsOfOtherWidthAreNeverExchanged) {
  struct Case {
    double w1, w2;
    double log10_order;
  } cases[] = {{2, 2, std::log10(2.0)}, {2, 3, 0}, {-1, 1, 0}, {0.5, 0.5 + 1e-6, 0}};
  for (const Case &c : cases) {
    Model m({1, 1, 0}, {0, 0, 0}, {1, 1, 4}, {{1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, "RRL", {0, 0, 6}, "BBI",
            {c.w1, c.w2, 0});
    EXPECT_NEAR(m.order(), c.log10_order, 1e-9) << c.w1 << " " << c.w2;
  }
}

TEST(SymmetryColours, ColumnsDifferingInObjectiveBoundsOrTypeAreNotExchanged) {
  struct Case {
    std::vector<double> obj, ub;
    std::string types;
    double log10_order;
  } cases[] = {
      {{1, 1, 1}, {1, 1, 1}, "BBB", log10_factorial(3)},
      {{1, 1, 1 + 1e-9}, {1, 1, 1}, "BBB", std::log10(2.0)},
      {{1, 1, 1 + 5e-11}, {1, 1, 1}, "BBB", log10_factorial(3)},
      {{1, 1, 1}, {1, 1, 2}, "IIB", std::log10(2.0)},
      {{1, 1, 1}, {1, 1, 1}, "BBI", std::log10(2.0)},
  };
  for (const Case &c : cases) {
    Model m(c.obj, {0, 0, 0}, c.ub, {{1, 1, 1}, {2, 2, 2}}, "LL", {2, 3}, c.types);
    EXPECT_NEAR(m.order(), c.log10_order, 1e-9) << c.types;
  }
}

TEST(SymmetryColours, NegatedRowIsColouredLikeItsMirror) {
  // Row 0: -x0 - x1 <= -1 is x0 + x1 >= 1; row 1: x2 + x3 >= 1.  The two pairs
  // of columns are exchanged only when row 0 is read negated.
  Model m({1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{-1, -1, 0, 0}, {0, 0, 1, 1}}, "LG", {-1, 1}, "BBBB");
  const double before_rhs = L(m.lp)->data->rhs[0];
  const char before_sense = L(m.lp)->data->sense[0];
  EXPECT_NEAR(m.order(), std::log10(8.0), 1e-9);
  // The model is unchanged afterwards.
  EXPECT_EQ(L(m.lp)->data->rhs[0], before_rhs);
  EXPECT_EQ(L(m.lp)->data->sense[0], before_sense);
  double v = 0;
  EXPECT_EQ(VRNgetcoef(m.env, m.lp, 0, 0, &v), 0);
  EXPECT_EQ(v, -1.0);
}

TEST(SymmetryColours, SosTypeDecidesWhetherMembersMove) {
  // Three equal binaries in one SOS; type 1 leaves them interchangeable, type 2
  // fixes their positions (only the reversal could map the set onto itself,
  // and positions are coloured apart).
  for (char type : {'1', '2'}) {
    Model m({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {1, 1, 1}}, "LL", {2, 3}, "BBB");
    const int beg[] = {0};
    const int ind[] = {0, 1, 2};
    const double wt[] = {1, 2, 3};
    const char t[] = {type};
    ASSERT_EQ(VRNaddsos(m.env, m.lp, 1, 3, t, beg, ind, wt, nullptr), 0);
    EXPECT_NEAR(m.order(), type == '1' ? log10_factorial(3) : 0.0, 1e-9) << type;
  }
}

TEST(SymmetryGraph, MostFrequentCoefficientConnectsDirectly) {
  // Coefficients 1, 1, 2, 2, 3: 1 and 2 are equally frequent, the smaller
  // wins; row 1 gets a coefficient vertex for 2 and one for 3.
  VRNENVptr env = nullptr;
  int st = 0;
  env = VRNopenVIRNO(&st);
  const int64_t beg[] = {0, 2, 4}, end[] = {2, 4, 5};
  const int32_t ind[] = {0, 1, 0, 1, 1};
  const double val[] = {1, 2, 1, 2, 3};
  const int32_t cnt[] = {2, 2, 1};
  const double obj[] = {0, 0, 0}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1}, rhs[] = {1, 1};
  const char sense[] = {'L', 'L'};
  ColoredGraph *g = nullptr;
  ASSERT_EQ(sym_build_graph(E(env), 3, 2, beg, end, ind, val, cnt, "BBB", obj, lb, ub, rhs, sense, nullptr, nullptr,
                            1, &g),
            0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->vertex_count, 7u);
  EXPECT_EQ(g->edge_count, 7u);
  // Column 2 meets row 1 only through a coefficient vertex.
  for (int64_t a = g->begin[2]; a < g->begin[3]; ++a) EXPECT_GE(g->adjacency[a], 5);
  sym_free_graph(E(env), &g);
  // All coefficients equal: no coefficient vertex.
  const double ones[] = {1, 1, 1, 1, 1};
  ASSERT_EQ(sym_build_graph(E(env), 3, 2, beg, end, ind, ones, cnt, "BBB", obj, lb, ub, rhs, sense, nullptr, nullptr,
                            1, &g),
            0);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->vertex_count, 5u);
  EXPECT_EQ(g->edge_count, 5u);
  sym_free_graph(E(env), &g);
  // Two nonzeros are too few for symmetry.
  const int64_t end2[] = {1, 3, 4};
  const int32_t cnt2[] = {1, 1, 0};
  ASSERT_EQ(sym_build_graph(E(env), 3, 2, beg, end2, ind, val, cnt2, "BBB", obj, lb, ub, rhs, sense, nullptr,
                            nullptr, 1, &g),
            0);
  EXPECT_EQ(g, nullptr);
  VRNcloseVIRNO(&env);
}

TEST(SymmetryGraph, ColumnInNoRowIsNeverExchanged) {
  // Columns 2 and 3 occur in no row: each keeps a colour of its own.
  Model m({1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, 0, 0}, {2, 2, 0, 0}}, "LL", {1, 3}, "BBBB");
  EXPECT_NEAR(m.order(), std::log10(2.0), 1e-9);
}

TEST(SymmetryResultLine, OrderFormats) {
  char buf[128];
  sym_format_order_line(std::log10(6.0), buf, sizeof buf);
  EXPECT_STREQ(buf, "Found 6 symmetric permutations.");
  sym_format_order_line(30 * std::log10(2.0), buf, sizeof buf);
  EXPECT_STREQ(buf, "Found 1.073742e+9 symmetric permutations.");
  sym_format_order_line(0.0, buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  sym_format_order_line(log10_factorial(10), buf, sizeof buf);
  EXPECT_STREQ(buf, "Found 3628800 symmetric permutations.");
}

}  // namespace

namespace {

// Ordering pairs for continuous columns under a symmetric group S_k given by
// a transposition and a k-cycle, or a cyclic group given by the k-cycle alone.
struct PairsCase {
  int k;
  bool full;
  int pairs;
};

TEST(SymmetryBreakingPairs, FullSymmetricGroupOfSevenGivesAllPairs) {
  const PairsCase cases[] = {{5, true, 0}, {6, true, 0}, {7, true, 21}, {7, false, 0}, {8, true, 28}};
  for (const PairsCase &c : cases) {
    VRNENVptr env = nullptr;
    int st = 0;
    env = VRNopenVIRNO(&st);
    // One more continuous column of smaller range is never selected.
    const int n = c.k + 1;
    std::vector<double> lb(n, 0.0), ub(n, 1.0);
    ub[c.k] = 0.5;
    const std::string types(n, 'C');
    GeneratorList *list = sym_create_generator_list(E(env), &st);
    ASSERT_EQ(sym_init_generator_list(E(env), list, n, 0, 4), 0);
    std::vector<int64_t> cycle;
    for (int j = 0; j < c.k; ++j) cycle.push_back(j);
    cycle.push_back(0);
    ASSERT_EQ(sym_append_generator(E(env), list, static_cast<int64_t>(cycle.size()), cycle.data()), 0);
    if (c.full) {
      const int64_t swap01[] = {0, 1, 0};
      ASSERT_EQ(sym_append_generator(E(env), list, 3, swap01), 0);
    }
    int32_t count = -1, *pairs = nullptr;
    ASSERT_EQ(sym_breaking_pairs(E(env), n, types.c_str(), lb.data(), ub.data(), list, &count, &pairs), 0);
    EXPECT_EQ(count, c.pairs) << c.k << (c.full ? " full" : " cyclic");
    std::set<std::pair<int, int>> got;
    for (int q = 0; q < count; ++q) got.insert({pairs[2 * q], pairs[2 * q + 1]});
    if (c.pairs > 0) {
      std::set<std::pair<int, int>> all;
      for (int i = 0; i < c.k; ++i)
        for (int j = i + 1; j < c.k; ++j) all.insert({i, j});
      EXPECT_EQ(got, all);
    } else {
      EXPECT_EQ(pairs, nullptr);
    }
    mem_free(E(env)->allocator, &pairs);
    sym_free_generator_list(E(env), &list);
    VRNcloseVIRNO(&env);
  }
}

TEST(SymmetryBreakingPairs, SchreierSimsOrderOfTheDihedralGroup) {
  // The dihedral group of the 8-gon (order 16): orbit sizes 8, 2, 1, ...
  VRNENVptr env = nullptr;
  int st = 0;
  env = VRNopenVIRNO(&st);
  const int k = 8;
  int64_t **gens = static_cast<int64_t **>(mem_calloc(E(env)->allocator, 2, sizeof(int64_t *)));
  gens[0] = mem_alloc_n<int64_t>(E(env), k);
  gens[1] = mem_alloc_n<int64_t>(E(env), k);
  for (int x = 0; x < k; ++x) {
    gens[0][x] = (x + 1) % k;
    gens[1][x] = (k - x) % k;
  }
  int32_t count = 2;
  int64_t ***table = nullptr;
  ASSERT_EQ(sym_alloc_permutation_table(E(env), k, &table), 0);
  ASSERT_EQ(sym_schreier_sims(E(env), k, &count, &gens, table), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(gens, nullptr);
  double order = 1;
  for (int i = 0; i < k; ++i) {
    int orbit = 0;
    for (int x = i; x < k; ++x) orbit += table[i][x] != nullptr;
    order *= orbit;
    // Entry (i, x) fixes 0 .. i-1 and maps i to x.
    for (int x = i; x < k; ++x)
      if (table[i][x]) {
        EXPECT_EQ(table[i][x][i], x);
        for (int y = 0; y < i; ++y) EXPECT_EQ(table[i][x][y], y);
      }
  }
  EXPECT_EQ(order, 16.0);
  sym_free_permutation_table(E(env), k, &table);
  EXPECT_EQ(table, nullptr);
  VRNcloseVIRNO(&env);
}

}  // namespace
