// GUB covers: the generator on knapsack rows whose columns meet cliques (every
// cut holds at every 0/1 point of the row and the cliques), the case worked by
// hand, and the clique-meeting test of the root set-up.
#include <gtest/gtest.h>

#include <random>

#include "covertiny.h"
#include "mip/records/object.h"
#include "test_support.h"
#include "mip/cuts/covers.h"

using namespace covertest;

namespace {

// Runs the generator once on one row of a small binary model. The constructor does all the work,
// so a test builds the object and then reads st, cut and viol. The object owns the clique table,
// the context and both inequalities until the destructor frees them.
struct GubRun {
  Environment *env;
  MipObject mip{};
  SeparationContext *ctx = nullptr;
  SparseInequality *base = nullptr, *cut = nullptr;
  double viol = 0;
  int st = 0;
  GubRun(Environment *e, const BinaryModel &m, const std::vector<double> &x, int row, double mult) : env(e) {
    // mip starts zeroed and the clique table is the one member filled in here, so it has to be set
    // before the dispatch below.
    mip.cliques = make_cliques(env, m);
    ctx = make_context(env, m, x);
    EXPECT_EQ(cut_create_inequality(env, &base, ctx), 0);
    EXPECT_EQ(cut_create_inequality(env, &cut, ctx), 0);
    cut_add_row_multiple(base, ctx, row, nullptr, mult);
    // The status is stored because gtest's fatal assertions cannot be used in a constructor. Tests
    // assert on st before they look at the cut.
    st = cut_dispatch_generator(env, &mip, ctx, base, ctx->x, nullptr, 0.5, 1e100, nullptr, nullptr,
                                CUT_GEN_GUB_COVER, cut, nullptr, &viol);
  }
  ~GubRun() {
    cut_free_inequality(env, &base);
    cut_free_inequality(env, &cut);
    cut_free_sep_context(env, &ctx);
    mip_clique_table_free(&mip.cliques, nullptr);
  }
  // Spreads the cut over n columns, with zeros where it has no entry. Every index in the cut must
  // be below n, as there is no bounds check.
  std::vector<double> dense(int n) const {
    std::vector<double> d(static_cast<size_t>(n), 0.0);
    for (int k = 0; k < cut->nnz; ++k) d[static_cast<size_t>(cut->ind[k])] = cut->val[k];
    return d;
  }
};

TEST(GubCover, CasesByHand) {
  vtest::TestEnv env;
  struct C {
    const char *what;
    std::vector<double> row;
    double rhs;
    std::vector<std::vector<int>> cliques;
    std::vector<double> x;
    std::vector<double> cut;   // dense, normalised to the cut's own scale; empty: none
    double cut_rhs;
  };
  // Clique literals count from 1. In the first case x1 and x2 exclude each other and either one
  // weighs 2, which with x3 makes 5 > 4, so x1 + x2 + x3 <= 1. In the second 3 + 3 > 4, so the row
  // already keeps the pair apart. In the third the clique lies on columns with zero coefficients.
  const std::vector<C> cases = {
      {"one clique and a heavy item", {2, 2, 3}, 4, {{1, 2}}, {0.5, 0.5, 0.9}, {1, 1, 1}, 1},
      {"a clique that is no use", {3, 3, 2}, 4, {{1, 2}}, {0.5, 0.5, 0.9}, {}, 0},
      {"no clique among the columns", {2, 2, 3}, 4, {{4, 5}}, {0.5, 0.5, 0.9}, {}, 0},
  };
  for (const auto &c : cases) {
    BinaryModel m;
    m.n = 5;
    auto r = c.row;
    r.resize(5, 0.0);
    m.rows = {r};
    m.sense = "L";
    m.rhs = {c.rhs};
    m.cliques = c.cliques;
    auto x = c.x;
    x.resize(5, 0.0);
    GubRun g(env, m, x, 0, 1.0);
    ASSERT_EQ(g.st, 0) << c.what;
    if (c.cut.empty()) {
      EXPECT_EQ(g.cut->nnz, 0) << c.what;
      continue;
    }
    auto want = c.cut;
    want.resize(5, 0.0);
    EXPECT_EQ(g.dense(5), want) << c.what;
    EXPECT_EQ(g.cut->rhs, c.cut_rhs) << c.what;
    // 0.5 + 0.5 + 0.9 - 1 = 0.9. The constant fits the single case that expects a cut; another
    // such case needs its own value.
    EXPECT_NEAR(g.viol, 0.9, 1e-9) << c.what;
  }
}

// Random knapsack rows over binaries with random cliques among their columns
// (complemented literals too), on either side: every cut holds at every point.
TEST(GubCover, EveryCutKeepsEveryFeasiblePoint) {
  vtest::TestEnv env;
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> coef(-5, 9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int found = 0;
  for (int trial = 0; trial < 2500; ++trial) {
    BinaryModel m;
    m.n = 4 + trial % 8;
    std::vector<double> r(static_cast<size_t>(m.n));
    double pos = 0, neg = 0;
    for (auto &a : r) {
      a = coef(rng);
      if (trial % 3 == 0 && a < 0) a = -a;
      (a > 0 ? pos : neg) += a;
    }
    m.rows = {r};
    const bool ge = trial % 4 == 1;
    m.sense = ge ? "G" : "L";
    // neg and pos are the least and greatest activity of the row, so the right-hand side falls
    // between them. With neg = -5 and pos = 20 an L row gets 5 and a G row gets 8.
    m.rhs = {ge ? std::floor(neg + (pos - neg) * 0.55) : std::floor(neg + (pos - neg) * 0.4)};
    // Disjoint random cliques of 2-4 literals, some overlapping ones too.
    std::vector<int> cols(static_cast<size_t>(m.n));
    for (int j = 0; j < m.n; ++j) cols[static_cast<size_t>(j)] = j;
    std::shuffle(cols.begin(), cols.end(), rng);
    size_t at = 0;
    while (at + 2 <= cols.size()) {
      const size_t len = std::min(cols.size() - at, static_cast<size_t>(2 + rng() % 3));
      std::vector<int> c;
      for (size_t q = 0; q < len; ++q) {
        const int j = cols[at + q];
        // Counting from 1 lets the sign mark a complement, which column 0 could not carry
        // otherwise.
        c.push_back(trial % 5 == 2 && q == 0 ? -(j + 1) : j + 1);
      }
      m.cliques.push_back(c);
      at += len;
    }
    if (trial % 2) m.cliques.push_back({cols[0] + 1, cols[static_cast<size_t>(m.n - 1)] + 1});
    // A point inside the cliques.
    std::vector<double> x(static_cast<size_t>(m.n));
    for (auto &v : x) v = unit(rng) < 0.25 ? std::round(unit(rng)) : unit(rng) * 0.7;
    for (const auto &c : m.cliques) {
      double s = 0;
      for (int l : c) s += l > 0 ? x[static_cast<size_t>(l - 1)] : 1 - x[static_cast<size_t>(-l - 1)];
      // A clique of positive literals is scaled to sum to one: 0.6, 0.6 and 0.3 become 0.4, 0.4
      // and 0.2. Later scaling only lowers values, so it stays within one.
      if (s > 1)
        for (int l : c)
          if (l > 0) x[static_cast<size_t>(l - 1)] /= s;
    }
    const auto pts = m.feasible_points();
    if (pts.empty()) continue;
    // A G row is multiplied by -1 to give the generator a <= base.
    GubRun g(env, m, x, 0, ge ? -1.0 : 1.0);
    ASSERT_EQ(g.st, 0);
    if (g.cut->nnz == 0) continue;
    ++found;
    ASSERT_LE(worst_violation(g.cut->ind, g.cut->val, g.cut->nnz, g.cut->rhs, pts), 1e-6) << "trial " << trial;
    EXPECT_NEAR(activity(g.cut->ind, g.cut->val, g.cut->nnz, x) - g.cut->rhs, g.viol, 1e-9);
  }
  // Trials without a cut are skipped, so this count keeps the test from passing on nothing.
  EXPECT_GT(found, 50);
}

// Two items of one clique that fit together meet it; the set-up's cases.
TEST(GubCover, KnapsackMeetsCliques) {
  vtest::TestEnv env;
  struct C {
    std::vector<double> w;
    double cap;
    std::vector<std::vector<int>> cliques;
    int meets;
  };
  // A pair that fills the capacity exactly still meets: in the fourth case 3 + 1 = 4.
  const std::vector<C> cases = {
      {{2, 1, 1}, 3, {{2, 3}}, 1},
      {{2, 1, 1}, 1.5, {{2, 3}}, 0},
      {{3, 2}, 4, {{1, 2}}, 0},
      {{3, 2, 1}, 4, {{1, 3}}, 1},
      {{1, 1}, 5, {}, 0},
  };
  for (const auto &c : cases) {
    BinaryModel m;
    m.n = static_cast<int>(c.w.size());
    m.cliques = c.cliques;
    CliqueTable *t = make_cliques(env, m);
    std::vector<int32_t> items(c.w.size());
    for (size_t i = 0; i < items.size(); ++i) items[i] = static_cast<int32_t>(i);
    std::vector<double> cmin(8, 1e75);
    std::vector<int32_t> touched(8);
    // Starting at -1 makes a result that was never written fail both expected values.
    int meets = -1;
    cut_knapsack_meets_cliques(m.n, items.data(), c.w.data(), cmin.data(), touched.data(), t, c.cap, &meets, nullptr);
    EXPECT_EQ(meets, c.meets);
    for (double v : cmin) EXPECT_EQ(v, 1e75) << "the minima come back";
    mip_clique_table_free(&t, nullptr);
  }
  // More than 500 items never meet.
  std::vector<int32_t> items(501);
  // Items 0 and 1 share the clique and weigh 2 against a capacity of 100, so the item count alone
  // accounts for the expected 0.
  std::vector<double> w(501, 1.0);
  for (int i = 0; i < 501; ++i) items[static_cast<size_t>(i)] = i;
  BinaryModel m;
  m.n = 501;
  m.cliques = {{1, 2}};
  CliqueTable *t = make_cliques(env, m);
  std::vector<double> cmin(4, 1e75);
  std::vector<int32_t> touched(4);
  int meets = -1;
  cut_knapsack_meets_cliques(501, items.data(), w.data(), cmin.data(), touched.data(), t, 100, &meets, nullptr);
  EXPECT_EQ(meets, 0);
  mip_clique_table_free(&t, nullptr);
}

}  // namespace
