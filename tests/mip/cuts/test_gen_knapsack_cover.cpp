// The knapsack-cover generators: the lifted and the exact cover on knapsacks
// whose 0/1 points are enumerated (every cut holds at each one), the cases
// whose answer is known by hand, the maximal packings, the packing LP, and the
// generators of kinds 1 and 2 through the dispatcher.
#include <gtest/gtest.h>

#include <random>

#include "covertiny.h"
#include "test_support.h"
#include "mip/cuts/covers.h"

using namespace covertest;

namespace {

// Checks cover cuts against brute force: each test builds a small knapsack or one-row model, lists
// the 0/1 points that satisfy it, calls a routine and compares the result with those points or
// with an answer worked by hand. For the two cover routines, knapsack_points gives the points,
// Scratch supplies the separation context and run returns the cut over the columns. The lifting
// method is not an argument of run but a field of the environment's MIP parameters, so a test sets
// it before the call. Random loops accept "no cut" as an answer and count the cuts they saw, so a
// generator that finds nothing still fails.
struct Knapsack {
  std::vector<double> w;
  // Nonzero means the item enters the weight sum as 1 - x instead of x; w and c are always stated
  // over these item values.
  std::vector<int32_t> comp;
  double c;
};

// All 0/1 column points of the knapsack (items over columns 0..n-1).
std::vector<std::vector<double>> knapsack_points(const Knapsack &k) {
  const int n = static_cast<int>(k.w.size());
  std::vector<std::vector<double>> pts;
  // Builds up to 2^n vectors, so n has to stay small; the largest knapsack passed in here has 10
  // items, 1024 masks.
  for (uint32_t mask = 0; mask < (1u << n); ++mask) {
    std::vector<double> x(static_cast<size_t>(n));
    double lhs = 0;
    for (int i = 0; i < n; ++i) {
      x[static_cast<size_t>(i)] = (mask >> i) & 1;
      // With w = (4, 4, 4), c = 8 and the last item complemented, x = (1, 1, 0) weighs 12 and is
      // dropped, while x = (1, 1, 1) weighs 8 and is kept. The stored point is x, not y, so a cut
      // over the columns can be evaluated on it directly.
      const double y = k.comp[static_cast<size_t>(i)] ? 1 - x[static_cast<size_t>(i)] : x[static_cast<size_t>(i)];
      lhs += k.w[static_cast<size_t>(i)] * y;
    }
    if (lhs <= k.c + 1e-9) pts.push_back(x);
  }
  return pts;
}

// Owns the context for one knapsack and frees it on scope exit, also when an ASSERT leaves the
// test early. The destructor needs env again, so the environment must be declared before the
// Scratch.
struct Scratch {
  Environment *env;
  SeparationContext *ctx;
  explicit Scratch(Environment *e, int n) : env(e) {
    BinaryModel m;
    m.n = n;
    // The model has no rows and the context's point is all zeros; the knapsack and the point to
    // separate reach the routines as arguments of run.
    ctx = make_context(env, m, std::vector<double>(static_cast<size_t>(n), 0.0));
  }
  ~Scratch() { cut_free_sep_context(env, &ctx); }
};

// Runs one routine (0 lifted, 1 exact) on the knapsack at x.
struct Result {
  // count is the number of cut entries, 0 for no cut. stop is written by the exact routine only
  // and stays 0 after a lifted run.
  int st = 0, count = 0, stop = 0;
  double rhs = 0;
  std::vector<int32_t> col;
  std::vector<double> coef;
};

// Items are numbered like the columns, so item i is column i. tol and k_small reach the exact
// routine only.
Result run(Environment *env, SeparationContext *ctx, int which, const Knapsack &k, const std::vector<double> &x,
           int k_small = 0, double tol = 0.1) {
  const int n = static_cast<int>(k.w.size());
  std::vector<int32_t> items(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) items[static_cast<size_t>(i)] = i;
  Result r;
  // The routines write through raw pointers, so both arrays get room for all n items first and are
  // cut to count afterwards.
  r.col.resize(static_cast<size_t>(n));
  r.coef.resize(static_cast<size_t>(n));
  if (which == 0)
    r.st = cut_knapsack_lifted_cover(env, ctx, n, items.data(), k.w.data(), k.comp.data(), k.c, x.data(), nullptr,
                                     &r.count, &r.rhs, r.col.data(), r.coef.data());
  else
    r.st = cut_knapsack_exact_cover(env, ctx, n, items.data(), k.w.data(), k.comp.data(), k.c, tol, x.data(),
                                    nullptr, &r.count, &r.rhs, r.col.data(), r.coef.data(), k_small, &r.stop);
  r.col.resize(static_cast<size_t>(r.count));
  r.coef.resize(static_cast<size_t>(r.count));
  return r;
}

std::string text(const Result &r) {
  std::string s;
  for (int k = 0; k < r.count; ++k)
    s += std::to_string(r.coef[static_cast<size_t>(k)]) + " x" + std::to_string(r.col[static_cast<size_t>(k)]) + " ";
  return s + "<= " + std::to_string(r.rhs);
}

// Random knapsacks at random points, each routine and each lifting method:
// no cut removes a 0/1 point of the knapsack.
TEST(KnapsackCover, EveryCutKeepsEveryKnapsackPoint) {
  vtest::TestEnv env;
  // The seed fixes the generator's sequence, but the standard leaves the distributions' algorithms
  // open, so another standard library may draw other knapsacks.
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> wdist(1, 12);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cuts = 0, lp_cuts = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    const int n = 2 + trial % 9;
    Knapsack k;
    double total = 0;
    for (int i = 0; i < n; ++i) {
      double w = wdist(rng);
      if (trial % 4 == 1) w += 0.25 * (i % 3);
      k.w.push_back(w);
      k.comp.push_back(trial % 5 == 2 && i % 3 == 0 ? 1 : 0);
      total += w;
    }
    // The capacity is 30 to 70 percent of the total weight, rounded down, so the items never all
    // fit together. A total of 20 with a draw of 0.5 gives 10.
    k.c = std::floor(total * (0.3 + 0.4 * unit(rng)));
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const double u = unit(rng);
      // About a fifth of the items sit at 0 and a fifth at 1; the rest take a second draw, which
      // again covers the whole unit interval.
      x[static_cast<size_t>(i)] = u < 0.2 ? 0.0 : u > 0.8 ? 1.0 : unit(rng);
    }
    const auto pts = knapsack_points(k);
    Scratch s(env, n);
    const int method = trial % 5;   // hidden cover lifting method 0..4
    env->mip_params->cover_lifting_method = method;
    for (int which = 0; which < 2; ++which) {
      // The condition groups as (which == 1 && trial % 2), so only the exact routine in odd trials
      // gets 12, a value above every n used here.
      const int k_small = which == 1 && trial % 2 ? 12 : 0;
      const Result r = run(env, s.ctx, which, k, x, k_small);
      ASSERT_EQ(r.st, 0);
      if (r.count == 0) continue;
      ++cuts;
      if (r.stop) ++lp_cuts;
      ASSERT_LE(worst_violation(r.col.data(), r.coef.data(), r.count, r.rhs, pts), 1e-6)
          << "trial " << trial << (which ? " exact" : " lifted") << " method " << method << ": " << text(r);
      // Compared without a tolerance: a coefficient off by rounding error fails, even in the
      // trials with quarter weights.
      for (double a : r.coef) EXPECT_EQ(a, std::floor(a)) << "coefficients are integers";
      EXPECT_EQ(r.rhs, std::floor(r.rhs));
    }
  }
  env->mip_params->cover_lifting_method = 0;
  EXPECT_GT(cuts, 100);
  EXPECT_GT(lp_cuts, 5);
}

// One hand-worked call. Any cut returned is checked against the enumerated points whatever expect
// says; coef and rhs are read only when expect is 1.
struct Case {
  const char *what;
  int which;          // 0 lifted, 1 exact
  int method;         // hidden cover lifting method
  Knapsack k;
  std::vector<double> x;
  int expect;                 // 0 no cut, 1 the cut below, 2 any valid answer
  std::vector<double> coef;   // expected cut over the columns (dense)
  double rhs;
};

// Cases worked by hand.
TEST(KnapsackCover, KnownCuts) {
  vtest::TestEnv env;
  // In the first case two items of weight 3 fit in 6 but not three, so x0 + x1 + x2 <= 2, violated
  // at 0.8 (sum 2.4) but not at 0.6 (sum 1.8). In the heavy-item case 2 + 3 exceeds 4, giving x0 +
  // x2 <= 1, with 1.5 at the point. In the last two, the three items weigh 7 against 6, yet their
  // cover x0 + x1 + x2 <= 2 holds with equality at the point, so no cut is expected.
  const std::vector<Case> cases = {
      {"three equal items, a packing and one lifted", 0, 0, {{3, 3, 3}, {0, 0, 0}, 6}, {0.8, 0.8, 0.8}, 1, {1, 1, 1}, 2},
      {"the same at a point inside the hull", 0, 0, {{3, 3, 3}, {0, 0, 0}, 6}, {0.6, 0.6, 0.6}, 0, {}, 0},
      {"an item alone above the capacity", 0, 0, {{5, 1, 1}, {0, 0, 0}, 4}, {0.5, 1, 1}, 2, {}, 0},
      {"a complemented item", 0, 0, {{2, 2, 3}, {0, 0, 1}, 1}, {0.5, 0.6, 0.0}, 2, {}, 0},
      {"exact cover around a heavy item", 1, 2, {{2, 1.5, 3}, {0, 0, 0}, 4}, {0.5, 0.5, 1.0}, 1, {1, 0, 1}, 1},
      {"fractional items that fit", 0, 0, {{1, 1, 5}, {0, 0, 0}, 6}, {0.5, 0.5, 1.0}, 0, {}, 0},
      {"exact: fractional items that fit", 1, 2, {{1, 1, 5}, {0, 0, 0}, 6}, {0.5, 0.5, 1.0}, 0, {}, 0},
  };
  for (const auto &c : cases) {
    env->mip_params->cover_lifting_method = c.method;
    Scratch s(env, static_cast<int>(c.x.size()));
    const Result r = run(env, s.ctx, c.which, c.k, c.x);
    ASSERT_EQ(r.st, 0) << c.what;
    const auto pts = knapsack_points(c.k);
    if (r.count) {
      EXPECT_LE(worst_violation(r.col.data(), r.coef.data(), r.count, r.rhs, pts), 1e-6) << c.what;
    }
    if (c.expect == 0) {
      EXPECT_EQ(r.count, 0) << c.what << ": " << text(r);
    }
    if (c.expect != 1) continue;
    std::vector<double> dense(c.x.size(), 0.0);
    // Scattering into a dense vector makes the comparison independent of the order in which the
    // entries come back. Scale still matters: the same cut times two would fail.
    for (int q = 0; q < r.count; ++q) dense[static_cast<size_t>(r.col[static_cast<size_t>(q)])] += r.coef[static_cast<size_t>(q)];
    EXPECT_EQ(dense, c.coef) << c.what << ": " << text(r);
    EXPECT_EQ(r.rhs, c.rhs) << c.what;
  }
  env->mip_params->cover_lifting_method = 0;
}

// A complemented item keeps its lifted coefficient with the sign turned and
// moves the right-hand side: the cut over x equals the one over y.
TEST(KnapsackCover, ComplementedItemsWriteBackOverTheColumns) {
  vtest::TestEnv env;
  // 4 y0 + 4 y1 + 4 y2 <= 8 with y2 = 1 - x2, at y = (0.8, 0.8, 0.8).
  Knapsack k{{4, 4, 4}, {0, 0, 1}, 8};
  Scratch s(env, 3);
  // The point is given over the columns, so x2 = 0.2 stands for y2 = 0.8.
  const Result r = run(env, s.ctx, 0, k, {0.8, 0.8, 0.2});
  ASSERT_EQ(r.count, 3) << text(r);
  std::vector<double> dense(3, 0.0);
  for (int q = 0; q < r.count; ++q) dense[static_cast<size_t>(r.col[static_cast<size_t>(q)])] = r.coef[static_cast<size_t>(q)];
  // Two of the three items fit, so y0 + y1 + y2 <= 2; putting in y2 = 1 - x2 gives x0 + x1 - x2 <=
  // 1, which the point violates with 1.4.
  EXPECT_EQ(dense, (std::vector<double>{1, 1, -1}));
  EXPECT_EQ(r.rhs, 1.0);
}

// Maximal packings: the cases by hand and the codes.
TEST(KnapsackCover, MaximalPackings) {
  struct P {
    std::vector<double> w;
    double c;
    int64_t limit;
    int code;
    // Bit i of a mask stands for item i.
    std::vector<uint64_t> masks;   // sorted
  };
  // With weights (3, 2, 2) and capacity 4, item 0 fits only alone (mask 1) and items 1 and 2 fit
  // together (mask 6). The same knapsack with limit 1 expects code 1, since it has two packings.
  // The single item of weight 4 fits whole and expects code 2 with an empty list.
  const std::vector<P> cases = {
      {{3, 2, 2}, 4, 100, 0, {1, 6}},
      {{5, 1}, 4, 100, 0, {2}},
      {{4}, 4, 100, 2, {}},
      {{1e75, 1e75}, 4, 100, 3, {}},
      {{3, 2, 2}, 4, 1, 1, {}},
      {{1, 1, 1}, 2, 100, 0, {3, 5, 6}},
  };
  for (const auto &c : cases) {
    std::vector<uint64_t> masks(static_cast<size_t>(c.limit) + 1);
    int64_t count = 0;
    // The first argument is the index of the last item, not the number of items.
    const int code = cut_knapsack_enumerate_packings(static_cast<int>(c.w.size()) - 1, c.w.data(), c.limit,
                                                     masks.data(), &count, nullptr, c.c);
    EXPECT_EQ(code, c.code);
    // When the limit is hit only the count is checked, not which packing was stored.
    if (c.code == 1) {
      EXPECT_EQ(count, 1);
      continue;
    }
    masks.resize(static_cast<size_t>(count));
    std::sort(masks.begin(), masks.end());
    EXPECT_EQ(masks, c.masks);
  }
  // Against a brute-force list on random knapsacks of up to 12 items.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> wd(1, 9);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 2 + trial % 11;
    std::vector<double> w(static_cast<size_t>(n));
    double tot = 0;
    for (auto &v : w) tot += (v = wd(rng));
    // Half the total is always below the total, so the set never fits whole, and the call below
    // can insist on code 0.
    const double cap = std::floor(tot / 2);
    std::vector<uint64_t> expect;
    for (uint64_t m = 0; m < (uint64_t{1} << n); ++m) {
      double s = 0;
      for (int i = 0; i < n; ++i)
        if (m >> i & 1) s += w[static_cast<size_t>(i)];
      if (s > cap) continue;
      bool maximal = true;
      // A packing is maximal when no item left out still fits. For (3, 2, 2) and capacity 4, item
      // 1 alone is not, since adding item 2 gives exactly 4.
      for (int i = 0; i < n && maximal; ++i)
        if (!(m >> i & 1) && s + w[static_cast<size_t>(i)] <= cap) maximal = false;
      if (maximal) expect.push_back(m);
    }
    // 8192 slots exceed the 4096 subsets of 12 items, so the limit cannot be reached.
    std::vector<uint64_t> got(1 << 13);
    int64_t count = 0;
    ASSERT_EQ(cut_knapsack_enumerate_packings(n - 1, w.data(), static_cast<int64_t>(got.size()), got.data(), &count,
                                              nullptr, cap),
              0);
    got.resize(static_cast<size_t>(count));
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, expect) << "trial " << trial;
  }
}

// The packing LP gives the facet of the hull: three items of which one fits
// (x1 + x2 + x3 <= 1), and a knapsack whose facet has a coefficient 2.
TEST(KnapsackCover, PackingLpFacets) {
  vtest::TestEnv env;
  struct L {
    std::vector<double> w, y;
    double c;
    int found;
  };
  // The first two cases differ only in the point: the sum is 1.5 against 1, then 0.9, which
  // violates nothing. For (3, 2, 2, 2) and capacity 4, either item 0 or two of the others fit, so
  // 2 x0 + x1 + x2 + x3 <= 2, with 2.5 at the point.
  const std::vector<L> cases = {
      {{1, 1, 1}, {0.5, 0.5, 0.5}, 1, 1},
      {{1, 1, 1}, {0.3, 0.3, 0.3}, 1, 0},
      {{2, 1, 1}, {0.6, 0.6, 0.6}, 2, 1},
      {{3, 2, 2, 2}, {0.5, 0.5, 0.5, 0.5}, 4, 1},
  };
  for (const auto &c : cases) {
    // Starts at -1, so a call that never sets it matches neither expected value.
    int found = -1;
    double a[32] = {0}, rhs = 0;
    const int t = static_cast<int>(c.w.size());
    ASSERT_EQ(cut_knapsack_packing_lp(env, t, c.w.data(), c.y.data(), c.c, 0.0, &found, a, &rhs), 0);
    EXPECT_EQ(found, c.found);
    if (!c.found) continue;
    // Integral, valid at every packing, violated at y.
    double ay = 0;
    for (int i = 0; i < t; ++i) {
      EXPECT_EQ(a[i], std::floor(a[i]));
      ay += a[i] * c.y[static_cast<size_t>(i)];
    }
    EXPECT_GT(ay, rhs + 1e-9);
    for (uint32_t m = 0; m < (1u << t); ++m) {
      double wsum = 0, lhs = 0;
      for (int i = 0; i < t; ++i)
        if (m >> i & 1) wsum += c.w[static_cast<size_t>(i)], lhs += a[i];
      if (wsum <= c.c) {
        // No tolerance is needed for the sums: the coefficients were just checked to be integers.
        EXPECT_LE(lhs, rhs) << "packing " << m;
      }
    }
  }
  {
    int found = 0;
    double a[32] = {0}, rhs = 0;
    std::vector<double> w = {1, 1, 1}, y = {0.5, 0.5, 0.5};
    ASSERT_EQ(cut_knapsack_packing_lp(env, 3, w.data(), y.data(), 1, 0.0, &found, a, &rhs), 0);
    EXPECT_EQ(std::vector<double>(a, a + 3), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(rhs, 1.0);
  }
  int found = 0;
  double a[32], rhs = 0;
  std::vector<double> w(33, 1.0), y(33, 0.5);
  // One item more than the 32 that the coefficient array holds must be refused with -1.
  EXPECT_EQ(cut_knapsack_packing_lp(env, 33, w.data(), y.data(), 1, 0.0, &found, a, &rhs), -1);
  // The parameters it changes come back.
  EXPECT_EQ(env->lp_params->preind, 1);
  EXPECT_EQ(env->lp_params->eprhs, 1e-6);
}

// Kinds 1 and 2 through the dispatcher on random single-row models, the row
// on either side; a local cover uses the node bounds and holds at every point
// within them.
TEST(KnapsackCover, GeneratorKindsKeepEveryFeasiblePoint) {
  vtest::TestEnv env;
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> coef(-6, 9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int found[3] = {0, 0, 0};
  for (int trial = 0; trial < 600; ++trial) {
    BinaryModel m;
    m.n = 3 + trial % 8;
    std::vector<double> r(static_cast<size_t>(m.n));
    double pos = 0, neg = 0;
    for (auto &a : r) {
      a = coef(rng);
      (a > 0 ? pos : neg) += a;
    }
    m.rows.push_back(r);
    const bool ge = trial % 3 == 1;
    m.sense = ge ? "G" : "L";
    // The row's activity runs from neg to pos, and the right-hand side falls near the middle. Row
    // (4, -2, 6) has neg = -2 and pos = 10, giving 3 for an 'L' row and 4 for a 'G' row.
    m.rhs.push_back(ge ? std::floor(neg + (pos - neg) * 0.5) : std::floor(neg + (pos - neg) * 0.45));
    const bool local = trial % 4 == 3;
    if (local) {
      m.lb.assign(static_cast<size_t>(m.n), 0.0);
      m.ub.assign(static_cast<size_t>(m.n), 1.0);
    }
    std::vector<double> x(static_cast<size_t>(m.n));
    for (auto &v : x) v = unit(rng) < 0.3 ? std::round(unit(rng)) : unit(rng);
    SeparationContext *ctx = make_context(env, m, x);
    BinaryModel at_node = m;
    if (local) {
      // Fix two columns at the node, at their point's rounding.
      for (int j = 0; j < 2; ++j) {
        const double v = std::round(x[static_cast<size_t>(j)]);
        // The context and the model copy must get the same fixings: the generator reads the first,
        // the enumeration the second. m itself keeps its full bounds for the kind 1 check.
        ctx->node_lb[j] = ctx->node_ub[j] = v;
        at_node.lb[static_cast<size_t>(j)] = at_node.ub[static_cast<size_t>(j)] = v;
      }
    }
    const auto pts = at_node.feasible_points();
    SparseInequality *base = nullptr, *cut = nullptr;
    ASSERT_EQ(cut_create_inequality(env, &base, ctx), 0);
    ASSERT_EQ(cut_create_inequality(env, &cut, ctx), 0);
    // The multiplier -1 turns a 'G' row into the <= form of the base.
    cut_add_row_multiple(base, ctx, 0, nullptr, ge ? -1.0 : 1.0);
    for (int kind = 1; kind <= 2; ++kind) {
      double viol = 0;
      ASSERT_EQ(cut_dispatch_generator(env, nullptr, ctx, base, ctx->x, nullptr, 0.5, 1e100, nullptr, nullptr, kind,
                                       cut, nullptr, &viol),
                0);
      if (cut->nnz == 0) continue;
      ++found[kind];
      EXPECT_GE(viol, 0.1 - 1e-9);
      // Kind 2 may use the node's fixings, so its cut has to hold only at the node's points; a
      // kind 1 cut must hold at every point of the model, also in the trials with fixed columns.
      const auto &P = kind == 2 ? pts : m.feasible_points();
      ASSERT_LE(worst_violation(cut->ind, cut->val, cut->nnz, cut->rhs, P), 1e-6)
          << "trial " << trial << " kind " << kind;
      // The reported violation is the plain activity minus the right-hand side, not scaled by a
      // norm.
      EXPECT_NEAR(activity(cut->ind, cut->val, cut->nnz, x) - cut->rhs, viol, 1e-9);
    }
    cut_free_inequality(env, &base);
    cut_free_inequality(env, &cut);
    cut_free_sep_context(env, &ctx);
  }
  EXPECT_GT(found[1], 30);
  EXPECT_GT(found[2], 5);
}

}  // namespace
