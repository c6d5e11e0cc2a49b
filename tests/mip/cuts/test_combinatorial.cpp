// Cliques from rows, the clique separator, row pairs, zero-half cuts, parity
// rows and parity link cuts.  Small models are checked by enumeration: every
// clique, every aggregated inequality and every cut holds at every feasible
// integer point; MIPLIB models at their known optimal solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip_check.h"
#include "miproot.h"
#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/combinatorial.h"
#include "mip/structure/clique_detect.h"
#include "mip/structure/cliques.h"
#include "mip/structure/parity.h"
#include "mip/structure/row_pairs.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/mip_data/indicators.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

WorkCounter *g_counter = nullptr;   // the counter the checks charge (of the test's environment)

Environment *E(VRNENVptr e) { return reinterpret_cast<Environment *>(e); }
vrnlp *L(VRNLPptr p) { return reinterpret_cast<vrnlp *>(p); }

double literal_value(int32_t l, const std::vector<double> &x) {
  return l > 0 ? x[static_cast<size_t>(l - 1)] : 1.0 - x[static_cast<size_t>(-l - 1)];
}

// Calls f on every integer point of the box satisfying the rows of t.
void for_each_feasible(const miptest::SmallMip &t, const std::function<void(const std::vector<double> &)> &f) {
  const int n = static_cast<int>(t.obj.size());
  std::vector<double> x(static_cast<size_t>(n));
  std::function<void(int)> rec = [&](int j) {
    if (j == n) {
      for (size_t i = 0; i < t.rows.size(); ++i) {
        double a = 0;
        for (int k = 0; k < n; ++k) a += t.rows[i][static_cast<size_t>(k)] * x[static_cast<size_t>(k)];
        const char s = t.sense[i];
        if ((s == 'L' && a > t.rhs[i] + 1e-9) || (s == 'G' && a < t.rhs[i] - 1e-9) ||
            (s == 'E' && std::fabs(a - t.rhs[i]) > 1e-9))
          return;
      }
      f(x);
      return;
    }
    // A continuous column takes its bounds and a few values between them
    // (the points checked are a subset of the feasible set).
    if (t.ctype[static_cast<size_t>(j)] == 'C') {
      const double lo = t.lb[static_cast<size_t>(j)], hi = t.ub[static_cast<size_t>(j)];
      for (int s = 0; s <= 8; ++s) {
        x[static_cast<size_t>(j)] = lo + (hi - lo) * s / 8.0;
        rec(j + 1);
      }
      return;
    }
    for (double v = std::ceil(t.lb[static_cast<size_t>(j)]); v <= std::floor(t.ub[static_cast<size_t>(j)]); v += 1) {
      x[static_cast<size_t>(j)] = v;
      rec(j + 1);
    }
  };
  rec(0);
}

// A small MIP loaded into a problem with its MIP object and search
// structures prepared, and the LP relaxation solved in a copy.
struct Loaded {
  explicit Loaded(const miptest::SmallMip &t) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    lp = VRNcreateprob(env, &st, t.name.c_str());
    ok = miptest::copy_small_mip(env, lp, t);
    if (!ok) return;
    vrnlp *p = L(lp);
    if (!p->mip) ok = mip_reset_problem_mip_data(E(env), p) == 0;
    ok = ok && mip_prepare_mip_object(E(env), p, 0, 0, nullptr) == 0;
    if (!ok) return;
    mip = p->mip->mip_object;
    ok = mip_setup_search_structures(E(env), p, mip) == 0;
    g_counter = env_counter(E(env));
  }
  // The LP relaxation's point (columns).
  bool relax(std::vector<double> *x) {
    int st = 0;
    relaxed = VRNcloneprob(env, lp, &st);
    if (st || VRNchgprobtype(env, relaxed, 0) || VRNlpopt(env, relaxed) || VRNgetstat(env, relaxed) != 1) return false;
    x->resize(static_cast<size_t>(VRNgetnumcols(env, relaxed)));
    return VRNgetx(env, relaxed, x->data(), 0, static_cast<int>(x->size()) - 1) == 0;
  }
  ~Loaded() {
    if (relaxed) VRNfreeprob(env, &relaxed);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr, relaxed = nullptr;
  MipObject *mip = nullptr;
  bool ok = false;
};

// Every cut of the set holds at x (sense 'L' after normalisation).
::testing::AssertionResult set_holds_at(CutSet *set, const std::vector<double> &x, double tol) {
  for (int p = 0; p < set->count; ++p) {
    Cut *c = nullptr;
    if (cut_cutset_get(set, p, &c) || !c) continue;
    const double v = cut_violation(c, x.data(), g_counter);
    if (v > tol) return ::testing::AssertionFailure() << "cut " << p << " is violated by " << v;
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Knapsack cliques

struct Knapsack {
  std::vector<double> w;
  std::vector<int32_t> comp;
  double cap;
  bool expect_clique;   // two items that cannot share the knapsack exist
};

TEST(KnapsackCliques, EveryCliqueHoldsAtEveryFeasiblePoint) {
  std::vector<Knapsack> cases = {
      {{3, 3, 3}, {0, 0, 0}, 5, true},
      {{2, 2, 2}, {0, 0, 0}, 5, false},                // the two heaviest fit together
      {{1, 2, 4, 6, 7}, {0, 1, 0, 1, 0}, 8, true},
      {{5, 4, 3, 2, 1, 6}, {0, 0, 0, 0, 0, 0}, 7, true},
      {{4, 4, 4, 4}, {1, 1, 0, 0}, 4, true},           // every two exceed: one clique of all
      {{1, 1, 1, 1, 9}, {0, 0, 0, 0, 0}, 9, true},     // the heavy item with each light one
  };
  // Pseudo-random knapsacks of up to 10 items.
  uint64_t seed = 12345;
  auto next = [&]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((seed >> 33) % 1000);
  };
  for (int r = 0; r < 40; ++r) {
    Knapsack k;
    const int items = 2 + next() % 9;
    double total = 0;
    for (int i = 0; i < items; ++i) {
      k.w.push_back(1 + next() % 20);
      k.comp.push_back(next() % 3 == 0);
      total += k.w.back();
    }
    k.cap = std::floor(total * (0.2 + 0.6 * (next() % 100) / 100.0));
    std::vector<double> s = k.w;
    std::sort(s.begin(), s.end());
    k.expect_clique = s[s.size() - 1] + s[s.size() - 2] > k.cap;
    cases.push_back(k);
  }
  VRNENVptr api = VRNopenVIRNO(nullptr);
  Environment *env = E(api);
  for (size_t c = 0; c < cases.size(); ++c) {
    const Knapsack &k = cases[c];
    const int n = static_cast<int>(k.w.size());
    CliqueTable *t = nullptr;
    ASSERT_EQ(mip_clique_table_create(env, &t, n, 1, nullptr), 0);
    std::vector<int32_t> cols(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) cols[static_cast<size_t>(i)] = i;
    ASSERT_EQ(cut_add_knapsack_cliques(env, t, n, cols.data(), k.w.data(), k.comp.data(), k.cap, 1 << 30), 0);
    EXPECT_EQ(mip_clique_count(t) > 0, k.expect_clique) << "case " << c;
    std::vector<double> x(static_cast<size_t>(n));
    for (int mask = 0; mask < (1 << n); ++mask) {
      double load = 0;
      for (int i = 0; i < n; ++i) {
        x[static_cast<size_t>(i)] = (mask >> i) & 1;
        const double y = k.comp[static_cast<size_t>(i)] ? 1 - x[static_cast<size_t>(i)] : x[static_cast<size_t>(i)];
        load += k.w[static_cast<size_t>(i)] * y;
      }
      if (load > k.cap + 1e-9) continue;
      for (int q = 0; q < mip_clique_count(t); ++q) {
        double s = 0;
        for (int e = 0; e < mip_clique_size(t, q); ++e) s += literal_value(mip_clique_members(t, q)[e], x);
        ASSERT_LE(s, 1.0 + 1e-9) << "case " << c << " clique " << q << " point " << mask;
      }
    }
    // Every pair the cliques cover really conflicts: the light-item rule
    // pairs an item only with heavier ones it cannot join.
    mip_clique_table_free(&t, nullptr);
  }
  VRNcloseVIRNO(&api);
}

TEST(CliqueRowKinds, PackingAndPartitioningClassesGiveCliques) {
  struct Row {
    int kind;
    int gives;
  } rows[] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 1}, {5, 1}, {6, 0}, {7, 1}, {8, 1}, {9, 0}, {11, 0}, {15, 0}, {-1, 0}};
  for (const Row &r : rows) EXPECT_EQ(cut_row_kind_gives_clique(r.kind), r.gives) << "kind " << r.kind;
}

// ---------------------------------------------------------------------------
// Cliques of indicators on a common column

struct IndicatorCase {
  const char *name;
  std::vector<int> binary;      // indicator column (a binary of the fixture)
  std::vector<int> at_zero;     // 1: active with the binary at 0
  std::string sense;            // 'L', 'G' or 'E' on the column s
  std::vector<double> value;    // right-hand side
  std::vector<int> dropped;     // entries whose state marks them dropped
};

// Whether the indicator bounds i and k on s exclude each other (s in [0, 10]).
bool indicators_conflict(const IndicatorCase &c, size_t i, size_t k) {
  auto lo = [&](size_t e) { return c.sense[e] == 'L' ? 0.0 : c.value[e]; };
  auto hi = [&](size_t e) { return c.sense[e] == 'G' ? 10.0 : c.value[e]; };
  return std::max(lo(i), lo(k)) > std::min(hi(i), hi(k)) + 1e-6;
}

TEST(IndicatorCliques, ConflictingIndicatorsShareACliqueAndEveryCliqueHolds) {
  const std::vector<IndicatorCase> cases = {
      // Three equalities at 1, 1 and 2: a and c, b and c conflict, a and b do not.
      {"equal runs", {0, 1, 2}, {0, 0, 0}, "EEE", {1, 1, 2}, {}},
      {"apart", {0, 1}, {0, 0}, "LG", {3, 5}, {}},
      {"touching", {0, 1}, {0, 0}, "LG", {5, 5}, {}},
      {"complemented", {0, 1, 2}, {1, 0, 1}, "LGE", {2, 4, 3}, {}},
      {"mixed", {0, 1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 1, 0, 0}, "LLGGEEE", {1, 4, 2, 6, 3, 3, 5}, {}},
      // One binary under bounds that exclude each other (one literal twice,
      // or a literal and its complement) keeps its conflict with the other.
      {"one literal", {0, 0, 1}, {0, 0, 0}, "LGE", {3, 6, 7}, {}},
      {"both polarities", {0, 0, 1}, {0, 1, 0}, "LGE", {3, 6, 2}, {}},
      {"dropped entry", {0, 1, 2}, {0, 0, 0}, "LGG", {2, 5, 8}, {1}},
  };
  for (const IndicatorCase &c : cases) {
    const size_t q = c.sense.size();
    const int nb = 1 + *std::max_element(c.binary.begin(), c.binary.end());
    const int n = nb + 1, s_col = nb;   // the binaries, then s
    const size_t un = static_cast<size_t>(n);
    miptest::SmallMip t{c.name, 1, std::vector<double>(un, 1.0), std::vector<double>(un, 0.0),
                        std::vector<double>(un, 1.0), {std::vector<double>(un, 1.0)}, "L",
                        {static_cast<double>(n) + 10.0}, std::string(static_cast<size_t>(nb), 'B') + "C"};
    t.ub[static_cast<size_t>(s_col)] = 10.0;
    Loaded m(t);
    ASSERT_TRUE(m.ok) << c.name;
    Environment *env = E(m.env);
    vrnlp *p = L(m.lp);
    MipObject *mip = m.mip;
    ASSERT_EQ(p->data->indicators, nullptr);
    IndicatorSet *set = nullptr;
    ASSERT_EQ(mip_create_indicator_set(env, static_cast<int>(q), &set), 0);
    p->data->indicators = set;   // freed with the problem
    for (size_t e = 0; e < q; ++e)
      ASSERT_EQ(mip_add_indicator_to_set(env, set, c.binary[e], s_col, c.at_zero[e], c.sense[e], c.value[e], -1,
                                         nullptr),
                0);
    for (int e : c.dropped) set->state[e] = 5;
    ASSERT_EQ(mip_clique_table_create(env, &mip->cliques, n, 0, nullptr), 0);
    ASSERT_EQ(cut_build_clique_table(env, p, mip), 0);
    const CliqueTable *table = mip->cliques;
    auto lit = [&](size_t e) { return c.at_zero[e] ? -(c.binary[e] + 1) : c.binary[e] + 1; };
    auto holds = [&](int clique, int32_t l) {
      const int32_t *mem = mip_clique_members(table, clique);
      return std::find(mem, mem + mip_clique_size(table, clique), l) != mem + mip_clique_size(table, clique);
    };
    // Every clique holds at every binary point for which some s meets the
    // active indicators, and names no literal twice.
    for (int bits = 0; bits < (1 << nb); ++bits) {
      std::vector<double> x(static_cast<size_t>(n), 0.0);
      for (int j = 0; j < nb; ++j) x[static_cast<size_t>(j)] = (bits >> j) & 1;
      double lo = 0, hi = 10;
      for (size_t e = 0; e < q; ++e) {
        if (std::find(c.dropped.begin(), c.dropped.end(), static_cast<int>(e)) != c.dropped.end()) continue;
        if (literal_value(lit(e), x) < 0.5) continue;
        if (c.sense[e] != 'L') lo = std::max(lo, c.value[e]);
        if (c.sense[e] != 'G') hi = std::min(hi, c.value[e]);
      }
      if (lo > hi + 1e-9) continue;
      for (int k = 0; k < mip_clique_count(table); ++k) {
        double sum = 0;
        for (int e = 0; e < mip_clique_size(table, k); ++e) sum += literal_value(mip_clique_members(table, k)[e], x);
        ASSERT_LE(sum, 1.0 + 1e-9) << c.name << " clique " << k << " at point " << bits;
      }
    }
    for (int k = 0; k < mip_clique_count(table); ++k) {
      std::vector<int32_t> mem(mip_clique_members(table, k), mip_clique_members(table, k) + mip_clique_size(table, k));
      std::sort(mem.begin(), mem.end());
      EXPECT_EQ(std::adjacent_find(mem.begin(), mem.end()), mem.end()) << c.name << " clique " << k;
    }
    // Every two live indicators on different binaries whose bounds exclude
    // each other share a clique (a literal and its complement never are both
    // 1: their pair says nothing).
    for (size_t i = 0; i < q; ++i)
      for (size_t k = i + 1; k < q; ++k) {
        const bool live = std::find(c.dropped.begin(), c.dropped.end(), static_cast<int>(i)) == c.dropped.end() &&
                          std::find(c.dropped.begin(), c.dropped.end(), static_cast<int>(k)) == c.dropped.end();
        if (!live || c.binary[i] == c.binary[k] || !indicators_conflict(c, i, k)) continue;
        bool shared = false;
        for (int cl = 0; cl < mip_clique_count(table) && !shared; ++cl) shared = holds(cl, lit(i)) && holds(cl, lit(k));
        EXPECT_TRUE(shared) << c.name << ": indicators " << i << " and " << k;
      }
  }
}

// The search over binaries whose indicators bound one column s in [0, 10]
// reaches the optimum found by enumeration (maximise the weights of the
// active binaries), and its point meets every indicator.
TEST(IndicatorCliques, SearchReachesTheEnumeratedOptimum) {
  struct Model {
    std::vector<double> weight;
    std::vector<int> at_zero;
    std::string sense;
    std::vector<double> value;
  };
  const std::vector<Model> models = {
      {{3, 2, 2, 1, 4, 1}, {0, 0, 0, 0, 0, 0}, "EEELGE", {1, 1, 2, 3, 5, 1}},
      {{1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, "EEEEE", {1, 2, 3, 4, 5}},
      {{2, 3, 1, 5, 2, 2}, {0, 1, 0, 0, 1, 0}, "LGLGEE", {4, 6, 2, 3, 7, 4}},
      {{1, 2, 3, 2, 1, 2, 3}, {0, 0, 0, 0, 0, 0, 0}, "LLGGEEE", {1, 4, 2, 6, 3, 3, 5}},
  };
  for (size_t c = 0; c < models.size(); ++c) {
    const Model &md = models[c];
    const int q = static_cast<int>(md.sense.size()), n = q + 1;
    auto active = [&](int e, const std::vector<double> &x) {
      return (md.at_zero[static_cast<size_t>(e)] ? 1.0 - x[static_cast<size_t>(e)] : x[static_cast<size_t>(e)]) > 0.5;
    };
    // The optimum by enumeration over the binaries.
    double best = -1;
    for (int bits = 0; bits < (1 << q); ++bits) {
      std::vector<double> x(static_cast<size_t>(q));
      double lo = 0, hi = 10, w = 0;
      for (int e = 0; e < q; ++e) {
        x[static_cast<size_t>(e)] = (bits >> e) & 1;
        w += md.weight[static_cast<size_t>(e)] * x[static_cast<size_t>(e)];
      }
      for (int e = 0; e < q; ++e) {
        if (!active(e, x)) continue;
        if (md.sense[static_cast<size_t>(e)] != 'L') lo = std::max(lo, md.value[static_cast<size_t>(e)]);
        if (md.sense[static_cast<size_t>(e)] != 'G') hi = std::min(hi, md.value[static_cast<size_t>(e)]);
      }
      if (lo <= hi + 1e-9) best = std::max(best, w);
    }
    std::vector<double> obj(md.weight);
    obj.push_back(0.0);
    const size_t un = static_cast<size_t>(n);
    miptest::SmallMip t{"indicators", -1, obj, std::vector<double>(un, 0.0), std::vector<double>(un, 1.0),
                        {std::vector<double>(un, 1.0)}, "L", {static_cast<double>(n) + 10.0},
                        std::string(static_cast<size_t>(q), 'B') + "C"};
    t.ub[static_cast<size_t>(q)] = 10.0;
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    ASSERT_EQ(st, 0);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNLPptr lp = VRNcreateprob(env, &st, "indicators");
    ASSERT_TRUE(miptest::copy_small_mip(env, lp, t));
    const int s_col = q;
    const double one = 1.0;
    for (int e = 0; e < q; ++e)
      ASSERT_EQ(VRNaddindconstr(env, lp, e, md.at_zero[static_cast<size_t>(e)], 1, md.value[static_cast<size_t>(e)],
                                md.sense[static_cast<size_t>(e)], &s_col, &one, nullptr),
                0);
    ASSERT_EQ(VRNmipopt(env, lp), 0);
    ASSERT_EQ(VRNgetstat(env, lp), 101) << "model " << c;
    double z = 0;
    std::vector<double> x(static_cast<size_t>(n));
    ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
    ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, n - 1), 0);
    EXPECT_NEAR(z, best, 1e-6) << "model " << c;
    const double sv = x[static_cast<size_t>(q)];
    for (int e = 0; e < q; ++e) {
      if (!active(e, x)) continue;
      const char sense = md.sense[static_cast<size_t>(e)];
      const double v = md.value[static_cast<size_t>(e)];
      if (sense != 'G') {
        EXPECT_LE(sv, v + 1e-6) << "model " << c << " indicator " << e;
      }
      if (sense != 'L') {
        EXPECT_GE(sv, v - 1e-6) << "model " << c << " indicator " << e;
      }
    }
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

// ---------------------------------------------------------------------------
// Small MIPs: detection, separation, row pairs, zero-half

std::vector<miptest::SmallMip> small_models() {
  std::vector<miptest::SmallMip> v;
  // Packing, a partitioning row with a complement, a knapsack and a general
  // integer tied to binaries.
  v.push_back({"pack", -1, {3, 2, 4, 1, 2, 1}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 3},
               {{1, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0}, {1, 0, 1, 0, 0, 0}, {0, 0, 1, -1, 1, 0},
                {3, 0, 0, 4, 5, 0}, {1, 1, 0, 0, 0, 2}},
               "LLLELL", {1, 1, 1, 0, 7, 4}, "BBBBBI"});
  // Odd cycle rows (zero-half material) over binaries and one general integer.
  v.push_back({"oddcycle", -1, {1, 1, 1, 1, 1, 0.1}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 2},
               {{1, 1, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 0, 0}, {0, 0, 0, 1, 1, 0}, {1, 0, 0, 0, 1, 0},
                {1, 1, 1, 0, 0, 1}},
               "LLLLLL", {1, 1, 1, 1, 1, 3}, "BBBBBI"});
  // Covering triples as in Steiner systems.
  v.push_back({"steiner", 1, {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1},
               {{1, 1, 0, 1, 0, 0, 0}, {0, 1, 1, 0, 1, 0, 0}, {0, 0, 1, 1, 0, 1, 0}, {0, 0, 0, 1, 1, 0, 1},
                {1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 1}, {1, 0, 1, 0, 0, 0, 1}},
               "GGGGGGG", {1, 1, 1, 1, 1, 1, 1}, "BBBBBBB"});
  // Integer rows with coefficients 2 and 3 and a continuous column paired
  // through two rows with binaries.
  v.push_back({"mixed", -1, {2, 3, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0}, {3, 2, 1, 1, 1, 10},
               {{2, 3, 0, 0, 0, 0}, {1, 0, 2, 2, 0, 0}, {0, 1, 0, 3, 3, 0}, {0, 0, 3, 0, 0, 1}, {0, 0, 0, -2, -2, 1},
                {1, 1, 1, 1, 1, 0}},
               "LLLLGL", {7, 3, 4, 4, -2, 5}, "IIBBBC"});
  return v;
}

// Which fixtures must give cuts: "pack" holds the triangle x0, x1, x2 of
// pairwise packing rows (violated by 1/2 at the point of halves); the LP
// optimum of "oddcycle" is 1/2 on the five-cycle, whose rows sum to an even
// combination with odd right-hand side and no slack.
bool must_give_clique_cut(const std::string &name) { return name == "pack"; }
bool must_give_zerohalf_cut(const std::string &name) { return name == "oddcycle"; }

class SmallModel : public ::testing::TestWithParam<int> {};

TEST_P(SmallModel, CliquesRowPairsAndCutsHoldAtEveryFeasiblePoint) {
  const miptest::SmallMip t = small_models()[static_cast<size_t>(GetParam())];
  Loaded m(t);
  ASSERT_TRUE(m.ok) << t.name;
  Environment *env = E(m.env);
  vrnlp *p = L(m.lp);
  MipObject *mip = m.mip;
  const int n = static_cast<int>(t.obj.size());
  std::vector<std::vector<double>> points;
  for_each_feasible(t, [&](const std::vector<double> &x) { points.push_back(x); });
  ASSERT_FALSE(points.empty()) << t.name;

  // Row pairs: each aggregated inequality holds at every point.
  ASSERT_EQ(cut_find_row_pairs(env, p, mip), 0);
  if (auto *pairs = static_cast<RowPairList *>(mip->aggregation)) {
    std::vector<double> dense(static_cast<size_t>(n), 0.0), coef(static_cast<size_t>(2 * n + 2));
    std::vector<int32_t> cols(static_cast<size_t>(2 * n + 2));
    for (int q = 0; q < pairs->count; ++q) {
      int cnt = 0;
      double rhs = 0;
      ASSERT_EQ(cut_aggregate_row_pair(env, p, mip, pairs->first_row[q], pairs->second_row[q], dense.data(),
                                       pairs->multiplier[q], &cnt, &rhs, cols.data(), coef.data()),
                0);
      for (double d : dense) ASSERT_EQ(d, 0.0);
      for (const auto &x : points) {
        double a = 0;
        for (int e = 0; e < cnt; ++e) a += coef[static_cast<size_t>(e)] * x[static_cast<size_t>(cols[static_cast<size_t>(e)])];
        ASSERT_LE(a, rhs + 1e-9) << t.name << " pair " << q;
      }
    }
  }

  // The clique table from the rows: every clique holds at every point, and
  // every bound it fixed keeps every point.
  ASSERT_EQ(mip_clique_table_create(env, &mip->cliques, n, 0, nullptr), 0);
  ASSERT_EQ(cut_build_clique_table(env, p, mip), 0);
  const CliqueTable *table = mip->cliques;
  for (const auto &x : points) {
    for (int j = 0; j < n; ++j) {
      ASSERT_GE(x[static_cast<size_t>(j)], mip->lower_bounds[j] - 1e-9) << t.name << " fixing of " << j;
      ASSERT_LE(x[static_cast<size_t>(j)], mip->upper_bounds[j] + 1e-9) << t.name << " fixing of " << j;
    }
    for (int q = 0; q < mip_clique_count(table); ++q) {
      double s = 0;
      for (int e = 0; e < mip_clique_size(table, q); ++e) s += literal_value(mip_clique_members(table, q)[e], x);
      if (mip_clique_kind(table, q) == CLIQUE_KIND_EQUALITY) ASSERT_NEAR(s, 1.0, 1e-9) << t.name << " clique " << q;
      else ASSERT_LE(s, 1.0 + 1e-9) << t.name << " clique " << q;
    }
  }

  std::vector<double> xlp;
  ASSERT_TRUE(m.relax(&xlp)) << t.name;
  // Clique cuts at the LP point and at a point of halves.
  for (int variant = 0; variant < 2; ++variant) {
    std::vector<double> x = xlp;
    if (variant == 1)
      for (int j = 0; j < n; ++j)
        if (t.ctype[static_cast<size_t>(j)] == 'B') x[static_cast<size_t>(j)] = 0.5;
    cut_pool_clear_slot(env, mip->transformed_cuts, 0);
    int cuts = 0;
    int64_t nnz = 0;
    ASSERT_EQ(cut_separate_cliques_at_point(env, L(m.relaxed), mip, x.data(), mip->transformed_cuts, 100, 100000, 0,
                                            &cuts, &nnz),
              0);
    CutSet *slot = cut_slot_cutset(mip->transformed_cuts, 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(cut_cutset_live_count(slot), cuts);
    if (variant == 1 && must_give_clique_cut(t.name)) {
      EXPECT_GT(cuts, 0) << t.name;
    }
    for (const auto &pt : points) ASSERT_TRUE(set_holds_at(slot, pt, 1e-9)) << t.name << " clique cut";
    // Each cut is violated at the point it was separated for.
    for (int q = 0; q < slot->count; ++q) {
      Cut *c = nullptr;
      if (cut_cutset_get(slot, q, &c) || !c) continue;
      EXPECT_GT(cut_violation(c, x.data(), g_counter), 0.0) << t.name << " clique cut " << q;
    }
  }

  // Zero-half cuts at the LP point, into a set of the test.
  SeparationContext *ctx = nullptr;
  ASSERT_EQ(cut_create_sep_context(env, &ctx, p, L(m.relaxed), mip, 0, 0), 0);
  cut_pool_clear_slot(env, mip->transformed_cuts, 0);
  int cuts = 0;
  int64_t nnz = 0;
  ASSERT_EQ(cut_separate_zerohalf(env, p, p, L(m.relaxed), mip, nullptr, ctx, mip->transformed_cuts, 0, 50, 100000, 1,
                                  &cuts, &nnz),
            0);
  CutSet *set = cut_slot_cutset(mip->transformed_cuts, 0);
  EXPECT_EQ(cuts, cut_cutset_live_count(set));
  if (must_give_zerohalf_cut(t.name)) {
    EXPECT_GT(cuts, 0) << t.name;
  }
  for (const auto &pt : points) ASSERT_TRUE(set_holds_at(set, pt, 1e-7)) << t.name << " zero-half cut";
  cut_free_sep_context(env, &ctx);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SmallModel, ::testing::Range(0, 4));

TEST(RowPairs, TheContinuousPartCancelsAndOnlyEqualitiesTakeNegativeMultipliers) {
  // x + 3 y1 <= 4 and x - 2 y2 >= 0 (x continuous): 3 y1 + 2 y2 <= 4.
  miptest::SmallMip t{"pair", 1, {1, 1, 1}, {0, 0, 0}, {10, 1, 1}, {{1, 3, 0}, {1, 0, -2}}, "LG", {4, 0}, "CBB"};
  Loaded m(t);
  ASSERT_TRUE(m.ok);
  Environment *env = E(m.env);
  ASSERT_EQ(cut_find_row_pairs(env, L(m.lp), m.mip), 0);
  auto *pairs = static_cast<RowPairList *>(m.mip->aggregation);
  ASSERT_NE(pairs, nullptr);
  ASSERT_EQ(pairs->count, 1);
  std::vector<double> dense(3, 0.0), coef(8);
  std::vector<int32_t> cols(8);
  int cnt = 0;
  double rhs = 0;
  ASSERT_EQ(cut_aggregate_row_pair(env, L(m.lp), m.mip, pairs->first_row[0], pairs->second_row[0], dense.data(),
                                   pairs->multiplier[0], &cnt, &rhs, cols.data(), coef.data()),
            0);
  ASSERT_EQ(cnt, 2);
  std::vector<double> by_col(3, 0.0);
  for (int e = 0; e < cnt; ++e) by_col[static_cast<size_t>(cols[static_cast<size_t>(e)])] = coef[static_cast<size_t>(e)];
  EXPECT_DOUBLE_EQ(by_col[1], 3.0);
  EXPECT_DOUBLE_EQ(by_col[2], 2.0);
  EXPECT_DOUBLE_EQ(rhs, 4.0);
  // A dropped pair aggregates to nothing.
  cut_drop_row_pairs_of_row(env, pairs, 0);
  ASSERT_EQ(cut_aggregate_row_pair(env, L(m.lp), m.mip, pairs->first_row[0], pairs->second_row[0], dense.data(),
                                   pairs->multiplier[0], &cnt, &rhs, cols.data(), coef.data()),
            0);
  EXPECT_EQ(cnt, 0);

  // x + y1 <= 1 and x + y2 <= 1 would need multiplier -1 on an 'L' row: no pair.
  miptest::SmallMip u{"nopair", 1, {1, 1, 1}, {0, 0, 0}, {10, 1, 1}, {{1, 1, 0}, {1, 0, 1}}, "LL", {1, 1}, "CBB"};
  Loaded m2(u);
  ASSERT_TRUE(m2.ok);
  ASSERT_EQ(cut_find_row_pairs(E(m2.env), L(m2.lp), m2.mip), 0);
  EXPECT_EQ(m2.mip->aggregation, nullptr);
  // Only binaries: no list at all.
  miptest::SmallMip b{"binary", 1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}, {1, -1}}, "LG", {1, 0}, "BB"};
  Loaded m3(b);
  ASSERT_TRUE(m3.ok);
  ASSERT_EQ(cut_find_row_pairs(E(m3.env), L(m3.lp), m3.mip), 0);
  EXPECT_EQ(m3.mip->aggregation, nullptr);
}

// ---------------------------------------------------------------------------
// Parity rows and parity link cuts

TEST(ParityRows, DetectionFixingAndInfeasibility) {
  struct Case {
    const char *what;
    miptest::SmallMip t;
    int rows;      // parity rows expected
    int status;    // of par_fix_by_parity
    int fixed;     // column expected fixed at 1, or -1
  };
  const std::vector<Case> cases = {
      {"x1 + x2 + x3 - 2z = 1, z integer",
       {"p1", 1, {1, 1, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 5}, {{1, 1, 1, -2}}, "E", {1}, "BBBI"}, 1, 0, -1},
      {"a <= row is no parity row",
       {"p2", 1, {1, 1, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 5}, {{1, 1, 1, -2}}, "L", {1}, "BBBI"}, 0, 0, -1},
      {"a coefficient 2 on x2",
       {"p3", 1, {1, 1, 0}, {0, 0, 0}, {1, 1, 5}, {{1, 2, -2}}, "E", {1}, "BBI"}, 0, 0, -1},
      {"two rows of different parity over the same x",
       {"p4", 1, {1, 1, 0, 0}, {0, 0, 0, 0}, {1, 1, 5, 5}, {{1, 1, -2, 0}, {1, 1, 0, -2}}, "EE", {1, 0}, "BBII"},
       2, 103, -1},
      {"x1 - 2z = 1 fixes x1",
       {"p5", 1, {1, 1, 0}, {0, 0, 0}, {1, 1, 5}, {{1, 0, -2}, {0, 1, 0}}, "EL", {1, 1}, "BBI"}, 1, 0, 0},
      {"the -2 column continuous",
       {"p6", 1, {1, 1, 0}, {0, 0, 0}, {1, 1, 5}, {{1, 1, -2}}, "E", {1}, "BBC"}, 0, 0, -1},
      {"only binaries",
       {"p7", 1, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, -2}}, "E", {0}, "BBB"}, -1, 0, -1},
  };
  for (const Case &c : cases) {
    Loaded m(c.t);
    ASSERT_TRUE(m.ok) << c.what;
    Environment *env = E(m.env);
    ASSERT_EQ(par_detect_rows(env, L(m.lp), m.mip), 0) << c.what;
    const auto *pr = static_cast<const ParityRows *>(m.mip->parity_data.current);
    if (c.rows < 0) {
      EXPECT_EQ(pr, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(pr, nullptr) << c.what;
    EXPECT_EQ(pr->count, c.rows) << c.what;
    EXPECT_EQ(par_fix_by_parity(env, L(m.lp), m.mip), c.status) << c.what;
    if (c.fixed >= 0) {
      EXPECT_EQ(m.mip->lower_bounds[c.fixed], 1.0) << c.what;
      EXPECT_EQ(m.mip->upper_bounds[c.fixed], 1.0) << c.what;
    }
    // A copy answers as the source.
    ParityRows *copy = nullptr;
    ASSERT_EQ(par_copy_rows(env, &copy, pr), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count, pr->count);
    for (int k = 0; k < pr->count; ++k) EXPECT_EQ(copy->rows[k], pr->rows[k]);
    par_free_rows(env, &copy);
    EXPECT_EQ(copy, nullptr);
  }
}

// Three partners a, b, c (columns 0-2) and the links of the given kinds on the
// pairs (a,b), (a,c), (b,c), as rows in >= form; auxiliaries cost 1.
miptest::SmallMip triangle(const int kinds[3]) {
  miptest::SmallMip t;
  t.name = "triangle";
  t.objsen = 1;
  const int n = 6;
  t.obj = {0, 0, 0, 1, 1, 1};
  t.lb.assign(n, 0);
  t.ub.assign(n, 1);
  t.ctype = "BBBBBB";
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int l = 0; l < 3; ++l) {
    const int a = pairs[l][0], b = pairs[l][1], y = 3 + l;
    std::vector<double> r1(n, 0), r2(n, 0);
    r1[static_cast<size_t>(y)] = r2[static_cast<size_t>(y)] = 1;
    if (kinds[l] == 0) {
      r1[static_cast<size_t>(a)] = 1, r1[static_cast<size_t>(b)] = -1;
      r2[static_cast<size_t>(a)] = -1, r2[static_cast<size_t>(b)] = 1;
      t.rhs.push_back(0), t.rhs.push_back(0);
    } else {
      r1[static_cast<size_t>(a)] = 1, r1[static_cast<size_t>(b)] = 1;
      r2[static_cast<size_t>(a)] = -1, r2[static_cast<size_t>(b)] = -1;
      t.rhs.push_back(1), t.rhs.push_back(-1);
    }
    t.rows.push_back(r1);
    t.rows.push_back(r2);
    t.sense += "GG";
  }
  // One more row so that the partners are not free of other rows.
  t.rows.push_back({1, 1, 1, 0, 0, 0});
  t.sense += "L";
  t.rhs.push_back(3);
  return t;
}

TEST(ParityLinks, OddTrianglesGiveOneCutThatHoldsAtEveryFeasiblePoint) {
  struct Case {
    int kinds[3];
    int cuts;
  } cases[] = {{{0, 0, 1}, 1}, {{0, 0, 0}, 0}, {{1, 1, 1}, 1}, {{0, 1, 1}, 0}, {{1, 0, 0}, 1}};
  for (const Case &c : cases) {
    const miptest::SmallMip t = triangle(c.kinds);
    Loaded m(t);
    ASSERT_TRUE(m.ok);
    Environment *env = E(m.env);
    CutSet *set = nullptr;
    ASSERT_EQ(cut_create_cutset(env, 100, 100, 0, 0, nullptr, &set), 0);
    ASSERT_EQ(par_separate_link_cuts(env, L(m.lp), set, CUT_TYPE_LIFTPROJ), 0);
    EXPECT_EQ(cut_cutset_live_count(set), c.cuts) << c.kinds[0] << c.kinds[1] << c.kinds[2];
    // x_a ^ x_b, x_a ^ x_c and x_b ^ x_c have even parity: with an odd number
    // of complemented links one auxiliary is at least 1 at every feasible point.
    for_each_feasible(t, [&](const std::vector<double> &x) { EXPECT_TRUE(set_holds_at(set, x, 1e-9)); });
    cut_free_cutset(&set);
  }
}

// ---------------------------------------------------------------------------
// MIPLIB models at their known optimum

class CombAtOptimum : public ::testing::TestWithParam<const char *> {};

TEST_P(CombAtOptimum, CliqueAndZeroHalfCutsHoldAtTheKnownOptimum) {
  const std::string name = GetParam();
  miptest::MiplibModel m(name);
  std::vector<double> opt;
  ASSERT_NO_FATAL_FAILURE(cuttest::read_known_solution(m, name, &opt, true));
  Environment *env = E(m.env);
  g_counter = env_counter(env);
  vrnlp *p = L(m.lp);
  MipObject *mip = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::prepare_mip_object(m.env, m.lp, &mip));
  ASSERT_EQ(cut_find_row_pairs(env, p, mip), 0);
  MipCliqueRootCounts counts{};
  int infeasible = 0;
  ASSERT_EQ(mip_clique_root_passes(env, p, mip, nullptr, &counts, &infeasible), 0);
  ASSERT_EQ(infeasible, 0);
  const int n = VRNgetnumcols(m.env, m.lp);
  for (int j = 0; j < n; ++j) {
    ASSERT_GE(opt[static_cast<size_t>(j)], mip->lower_bounds[j] - 1e-6) << name << " column " << j;
    ASSERT_LE(opt[static_cast<size_t>(j)], mip->upper_bounds[j] + 1e-6) << name << " column " << j;
  }
  VRNLPptr relax = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::solve_relaxation(m.env, m.lp, &relax));
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(VRNgetx(m.env, relax, x.data(), 0, n - 1), 0);

  cut_pool_clear_slot(env, mip->transformed_cuts, 0);
  int cuts = 0;
  int64_t nnz = 0;
  ASSERT_EQ(cut_separate_cliques_at_point(env, L(relax), mip, x.data(), mip->transformed_cuts, 1000, 1000000, 0, &cuts,
                                          &nnz),
            0);
  CutSet *slot = cut_slot_cutset(mip->transformed_cuts, 0);
  EXPECT_TRUE(set_holds_at(slot, opt, 1e-6)) << name << " clique cuts";

  SeparationContext *ctx = nullptr;
  ASSERT_EQ(cut_create_sep_context(env, &ctx, p, L(relax), mip, 0, 0), 0);
  cut_pool_clear_slot(env, mip->transformed_cuts, 0);
  ASSERT_EQ(cut_separate_zerohalf(env, p, p, L(relax), mip, nullptr, ctx, mip->transformed_cuts, 0, 200, 1000000, 1,
                                  &cuts, &nnz),
            0);
  EXPECT_TRUE(set_holds_at(cut_slot_cutset(mip->transformed_cuts, 0), opt, 1e-6)) << name << " zero-half cuts";
  cut_free_sep_context(env, &ctx);

  // Parity rows and their fixings keep the optimum.
  ASSERT_EQ(par_detect_rows(env, p, mip), 0);
  EXPECT_EQ(par_fix_by_parity(env, p, mip), 0);
  for (int j = 0; j < n; ++j) {
    ASSERT_GE(opt[static_cast<size_t>(j)], mip->lower_bounds[j] - 1e-6) << name << " parity fixing " << j;
    ASSERT_LE(opt[static_cast<size_t>(j)], mip->upper_bounds[j] + 1e-6) << name << " parity fixing " << j;
  }
  VRNfreeprob(m.env, &relax);
}

INSTANTIATE_TEST_SUITE_P(Miplib, CombAtOptimum,
                         ::testing::Values("p0033", "p0282", "stein27", "air03", "10teams", "misc03", "fixnet6",
                                           "vpm1", "enigma", "bell5"));

}  // namespace
