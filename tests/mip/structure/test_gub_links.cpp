// GUB links: the record's layout and copy, the propagation of one link on the
// worked example (both sides, the exactly-one infeasibility, the fixing list),
// lattice rounding of the linked column, and a brute force over random links:
// every fixing and bound the propagation derives holds at every feasible point,
// an infeasibility is reported only when no point exists, and the fixing list
// gives what the in-place form writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mip/structure/gub_links.h"
#include "presolve/presolve.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// One link row over k binaries and y, with its record.
struct OneLink {
  Environment *env;
  GubLinks *g = nullptr;
  int n;                          // columns: binaries 0..k-1, y = k
  std::vector<int64_t> begin, end;
  std::vector<int32_t> index;
  std::vector<double> value, rhs;
  std::vector<char> types;
  std::vector<uint8_t> pattern;   // complement flag per binary (row order)
  double e;
  char sense;
  bool exactly_one;

  // coefs: binary coefficients (row order, decreasing magnitude); y is column k.
  OneLink(Environment *en, const std::vector<double> &coefs, const std::vector<uint8_t> &pat, double ey, char s,
          double r, bool exact, char ytype)
      : env(en), n(static_cast<int>(coefs.size()) + 1), e(ey), sense(s), exactly_one(exact) {
    const int k = static_cast<int>(coefs.size());
    begin = {0};
    end = {k + 1};
    for (int j = 0; j < k; ++j) {
      index.push_back(j);
      value.push_back(coefs[j]);
    }
    index.push_back(k);
    value.push_back(ey);
    rhs = {r};
    types.assign(n, 'B');
    types[k] = ytype;
    pattern = pat;
    EXPECT_EQ(mip_create_gub_links(env, &g, n, 1, 1, k), 0);
    g->link_row[0] = 0;
    g->row_link[0] = 0;
    int flags = (s == 'L' || s == 'E' ? GUB_HAS_LE : 0) | (s == 'G' || s == 'E' ? GUB_HAS_GE : 0);
    if (exact) flags |= GUB_EXACTLY_ONE;
    bool plain = true, comp = true, pos = true, neg = true;
    double K = 0;
    for (int j = 0; j < k; ++j) {
      const double c = pat[j] ? -coefs[j] : coefs[j];
      if (pat[j]) K += coefs[j];
      plain = plain && !pat[j];
      comp = comp && pat[j];
      pos = pos && c > 0;
      neg = neg && c < 0;
      g->patterns[j] = pat[j];
    }
    if (plain) flags |= GUB_ALL_PLAIN;
    if (comp) flags |= GUB_ALL_COMPLEMENT;
    if (pos) flags |= GUB_ALL_POSITIVE;
    if (neg) flags |= GUB_ALL_NEGATIVE;
    g->link_flags[0] = static_cast<uint8_t>(flags);
    g->link_offset[0] = K;
    g->pattern_start[0] = 0;
  }
  ~OneLink() { mip_free_gub_links(env, &g); }

  bool propagate(std::vector<double> &lb, std::vector<double> &ub, const VarGcdPair *pairs = nullptr) {
    int infeasible = 0;
    WorkCounter w{0, 0};
    mip_gub_propagate_row(g, begin.data(), end.data(), index.data(), value.data(), rhs.data(), types.data(), pairs,
                          lb.data(), ub.data(), 0, 1, 1, &infeasible, &w);
    return infeasible == 0;
  }
};

TEST(GubLinks, WorkedExampleBothSides) {
  vtest::TestEnv env;
  // sum_j j x_j - y = 0 over j = 5..1 in row order, an exactly-one clique.
  OneLink l(env, {5, 4, 3, 2, 1}, {0, 0, 0, 0, 0}, -1.0, 'E', 0.0, true, 'C');
  std::vector<double> lb = {0, 0, 0, 0, 0, 3.5}, ub = {1, 1, 1, 1, 1, 10};
  ASSERT_TRUE(l.propagate(lb, ub));
  // x_1, x_2, x_3 (columns 4, 3, 2) fixed to 0; y in [4, 5].
  EXPECT_EQ(ub[4], 0);
  EXPECT_EQ(ub[3], 0);
  EXPECT_EQ(ub[2], 0);
  EXPECT_EQ(ub[1], 1);
  EXPECT_EQ(ub[0], 1);
  EXPECT_DOUBLE_EQ(ub[5], 5);
  EXPECT_DOUBLE_EQ(lb[5], 4);
}

TEST(GubLinks, AllFixedToZeroIsInfeasible) {
  vtest::TestEnv env;
  OneLink l(env, {5, 4, 3, 2, 1}, {0, 0, 0, 0, 0}, -1.0, 'E', 0.0, true, 'C');
  std::vector<double> lb = {0, 0, 0, 0, 0, 0}, ub = {0, 0, 0, 0, 0, 10};
  EXPECT_FALSE(l.propagate(lb, ub));
}

TEST(GubLinks, FixingListLeavesBoundsAlone) {
  vtest::TestEnv env;
  // 8 binaries, column 7 the last; y = sum j x_j with y >= 7.5 forces x_7 = 1.
  OneLink l(env, {7, 6, 5, 4, 3, 2, 1, 0.5}, {0, 0, 0, 0, 0, 0, 0, 0}, -1.0, 'E', 0.0, true, 'C');
  std::vector<double> lb(9, 0.0), ub(9, 1.0);
  lb[8] = 6.5;
  ub[8] = 10;
  const std::vector<double> lb0 = lb, ub0 = ub;
  std::vector<int32_t> list(32, -1);
  int count = -1, linked = -1, infeasible = -1;
  double ylb = -1, yub = -1;
  WorkCounter w{0, 0};
  mip_gub_propagate_link(l.g, l.begin.data(), l.end.data(), l.index.data(), l.value.data(), l.rhs.data(),
                         l.types.data(), nullptr, lb.data(), ub.data(), 0, 1, 1, list.data(), &count, &linked, &ylb,
                         &yub, &infeasible, &w);
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(linked, 8);
  EXPECT_EQ(lb, lb0);
  EXPECT_EQ(ub, ub0);
  // Column 0 (coefficient 7) must be 1: reported as 0 + column count.
  std::vector<int32_t> got(list.begin(), list.begin() + count);
  EXPECT_NE(std::find(got.begin(), got.end(), 0 + 9), got.end());
  for (int j = 1; j < 8; ++j) EXPECT_NE(std::find(got.begin(), got.end(), j), got.end()) << j;
  EXPECT_DOUBLE_EQ(ylb, 7);
  EXPECT_DOUBLE_EQ(yub, 7);
  EXPECT_GT(w.count, 0u);
}

TEST(GubLinks, LinkedColumnRounding) {
  vtest::TestEnv env;
  // y <= sum a_j x_j with coefficients 9.5 .. 5.5, at most one true (<= side
  // of -y + sum >= 0 is y <= 9.5): integer y gets 9; on the lattice 1 + 3z, 7.
  const std::vector<double> a = {9.5, 8.5, 7.5, 6.5, 5.5};
  for (int mode = 0; mode < 3; ++mode) {
    OneLink l(env, a, {0, 0, 0, 0, 0}, -1.0, 'G', 0.0, false, mode == 0 ? 'C' : 'I');
    std::vector<double> lb(6, 0.0), ub(6, 1.0);
    ub[5] = 100;
    std::vector<VarGcdPair> pairs(6, VarGcdPair{0.0, 0.0});
    pairs[5] = {3.0, 1.0};
    ASSERT_TRUE(l.propagate(lb, ub, mode == 2 ? pairs.data() : nullptr));
    EXPECT_DOUBLE_EQ(ub[5], mode == 0 ? 9.5 : mode == 1 ? 9.0 : 7.0) << mode;
  }
}

TEST(GubLinks, RecordCopyAndSlotsQueries) {
  vtest::TestEnv env;
  OneLink l(env, {5, 4, 3, 2, 1}, {0, 1, 0, 1, 0}, 2.0, 'L', 3.0, false, 'C');
  GubLinks *c = nullptr;
  ASSERT_EQ(mip_copy_gub_links(env, &c, l.g), 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->link_count, 1);
  EXPECT_EQ(c->row_link[0], 0);
  EXPECT_EQ(c->link_flags[0], l.g->link_flags[0]);
  EXPECT_EQ(c->link_offset[0], l.g->link_offset[0]);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(c->patterns[j], l.g->patterns[j]);
  for (const void *p : {static_cast<const void *>(c->row_link), static_cast<const void *>(c->link_flags),
                        static_cast<const void *>(c->link_offset), static_cast<const void *>(c->pattern_start),
                        static_cast<const void *>(c->patterns)})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(mip_free_gub_links(env, &c), 0);
  EXPECT_EQ(c, nullptr);
  EXPECT_FALSE(mip_has_gub_links(nullptr));
}

// Feasible points of one link: x over the binaries within bounds, the literals
// of the clique at most one true (exactly one for an exactly-one link), and y in
// its bounds (integral for an integer y) satisfying the row.  Returns the
// feasible y range per x in the callback.
template <class F> void for_each_feasible(const OneLink &l, const std::vector<double> &lb, const std::vector<double> &ub,
                                          F &&f) {
  const int k = l.n - 1;
  for (int mask = 0; mask < (1 << k); ++mask) {
    bool ok = true;
    int trues = 0;
    double act = 0;
    for (int j = 0; j < k && ok; ++j) {
      const int x = (mask >> j) & 1;
      if (x < lb[j] - 0.5 || x > ub[j] + 0.5) ok = false;
      const int lit = l.pattern[j] ? 1 - x : x;
      trues += lit;
      act += l.value[j] * x;
    }
    if (!ok || trues > 1 || (l.exactly_one && trues != 1)) continue;
    // e y (sense) r - act
    double lo = lb[k], hi = ub[k];
    const double rest = l.rhs[0] - act;
    const bool le = l.sense == 'L' || l.sense == 'E', ge = l.sense == 'G' || l.sense == 'E';
    if (l.e > 0) {
      if (le) hi = std::min(hi, rest / l.e);
      if (ge) lo = std::max(lo, rest / l.e);
    } else {
      if (le) lo = std::max(lo, rest / l.e);
      if (ge) hi = std::min(hi, rest / l.e);
    }
    if (l.types[k] != 'C') {
      lo = std::ceil(lo - 1e-9);
      hi = std::floor(hi + 1e-9);
    }
    if (lo > hi + 1e-9) continue;
    f(mask, lo, hi);
  }
}

TEST(GubLinks, BruteForceConclusionsHoldAtEveryFeasiblePoint) {
  vtest::TestEnv env;
  std::mt19937 rng(2024);
  int infeasible_cases = 0, fixing_cases = 0, bound_cases = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int k = 5 + static_cast<int>(rng() % 5);
    std::vector<double> a(k);
    for (double &v : a) v = static_cast<double>(static_cast<int>(rng() % 19) - 9);
    for (double &v : a)
      if (v == 0) v = 1;
    std::sort(a.begin(), a.end(), [](double p, double q) { return std::fabs(p) > std::fabs(q); });
    std::vector<uint8_t> pat(k);
    const int pmode = static_cast<int>(rng() % 3);
    for (auto &p : pat) p = pmode == 0 ? 0 : pmode == 1 ? 1 : static_cast<uint8_t>(rng() % 2);
    double e = static_cast<double>(1 + static_cast<int>(rng() % 3));
    if (rng() % 2) e = -e;
    const char sense = "LGE"[rng() % 3];
    const double r = static_cast<double>(static_cast<int>(rng() % 21) - 10);
    const bool exact = rng() % 2;
    const char ytype = rng() % 2 ? 'C' : 'I';
    OneLink l(env, a, pat, e, sense, r, exact, ytype);
    std::vector<double> lb(l.n, 0.0), ub(l.n, 1.0);
    for (int j = 0; j < k; ++j) {
      const int t = static_cast<int>(rng() % 8);
      if (t == 0) ub[j] = 0;
      if (t == 1) lb[j] = 1;
    }
    lb[k] = static_cast<double>(static_cast<int>(rng() % 21) - 10) + (ytype == 'C' ? 0.5 * (rng() % 2) : 0.0);
    ub[k] = lb[k] + static_cast<double>(rng() % 15);
    if (rng() % 5 == 0) lb[k] = -1e20;
    if (rng() % 5 == 0) ub[k] = 1e20;
    std::vector<double> nlb = lb, nub = ub;
    const bool ok = l.propagate(nlb, nub);
    int points = 0;
    for_each_feasible(l, lb, ub, [&](int mask, double lo, double hi) {
      ++points;
      for (int j = 0; j < k; ++j) {
        const int x = (mask >> j) & 1;
        EXPECT_TRUE(x >= nlb[j] - 1e-9 && x <= nub[j] + 1e-9) << "trial " << trial << " binary " << j;
      }
      EXPECT_LE(nlb[k], lo + 1e-7) << "trial " << trial;
      EXPECT_GE(nub[k], hi - 1e-7) << "trial " << trial;
    });
    if (!ok) {
      EXPECT_EQ(points, 0) << "trial " << trial << ": reported infeasible with a feasible point";
      ++infeasible_cases;
    } else {
      bool fixed = false;
      for (int j = 0; j < k; ++j) fixed = fixed || nlb[j] != lb[j] || nub[j] != ub[j];
      fixing_cases += fixed;
      bound_cases += nlb[k] != lb[k] || nub[k] != ub[k];
      // The list form reports the same fixings and bounds, bounds untouched.
      std::vector<double> clb = lb, cub = ub;
      std::vector<int32_t> list(2 * k + 2);
      int count = 0, inf = 0, linked = 0;
      double ylb = 0, yub = 0;
      mip_gub_propagate_link(l.g, l.begin.data(), l.end.data(), l.index.data(), l.value.data(), l.rhs.data(),
                             l.types.data(), nullptr, clb.data(), cub.data(), 0, 1, 1, list.data(), &count, &linked,
                             &ylb, &yub, &inf, nullptr);
      EXPECT_EQ(inf, 0);
      EXPECT_EQ(clb, lb);
      EXPECT_EQ(cub, ub);
      for (int i = 0; i < count; ++i) {
        const int q = list[i];
        if (q >= l.n) clb[q - l.n] = cub[q - l.n] = 1;
        else clb[q] = cub[q] = 0;
      }
      clb[k] = ylb;
      cub[k] = yub;
      EXPECT_EQ(clb, nlb) << "trial " << trial;
      EXPECT_EQ(cub, nub) << "trial " << trial;
    }
  }
  // The generated cases exercise every kind of conclusion.
  EXPECT_GT(infeasible_cases, 20);
  EXPECT_GT(fixing_cases, 100);
  EXPECT_GT(bound_cases, 100);
}

}  // namespace

// ---------------------------------------------------------------------------
// Detection and the root pass on a MIP object

#include "mip/structure/cliques.h"
#include "mip/records/incumbent.h"
#include "mip/node/offer.h"
#include "mip/records/object.h"
#include "mip_fixture.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A MIP over dense rows with a prepared MIP object and search structures; the
// columns are given in the order the row view lists them (binaries first by
// decreasing coefficient).
struct Mip : miptest::DenseMip {
  Mip(std::vector<double> lb, std::vector<double> ub, const char *types, std::vector<std::vector<double>> rows,
      std::string sense, std::vector<double> rhs)
      : miptest::DenseMip(lb, ub, types, rows, sense, rhs) {
    prepare();
    clique_table();
  }
  const GubLinks *links() const { return mip_gub_links(object()); }
};

TEST(GubDetect, WorkedExampleAndRootPass) {
  // Row 0: 5x0 + 4x1 + 3x2 + 2x3 + x4 - y = 0; row 1: four binaries and y (not a candidate).
  Mip m({0, 0, 0, 0, 0, 3.5}, {1, 1, 1, 1, 1, 10}, "BBBBBC",
        {{5, 4, 3, 2, 1, -1}, {5, 4, 3, 2, 0, -1}}, "EL", {0, 100});
  m.clique({1, 2, 3, 4, 5}, CLIQUE_KIND_EQUALITY);
  ASSERT_EQ(mip_detect_gub_links(E(m.env), L(m.lp), m.object()), 0);
  const GubLinks *g = m.links();
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->link_count, 1);
  EXPECT_EQ(g->link_row[0], 0);
  EXPECT_EQ(g->row_link[0], 0);
  EXPECT_EQ(g->row_link[1], -1);
  EXPECT_EQ(g->link_flags[0], GUB_HAS_LE | GUB_HAS_GE | GUB_EXACTLY_ONE | GUB_ALL_PLAIN | GUB_ALL_POSITIVE);
  EXPECT_EQ(g->link_offset[0], 0.0);
  EXPECT_TRUE(mip_has_gub_links(m.object()));
  const auto *spans = static_cast<const double *>(m.object()->gub_row_values.current);
  ASSERT_NE(spans, nullptr);
  EXPECT_EQ(spans[0], GUB_ROW_SPAN_MARK);
  EXPECT_LT(spans[1], 1e75);
  ASSERT_EQ(mip_gub_propagate_root(E(m.env), L(m.lp), m.object()), 0);
  const double *lb = m.object()->lower_bounds, *ub = m.object()->upper_bounds;
  EXPECT_EQ(ub[2], 0);
  EXPECT_EQ(ub[3], 0);
  EXPECT_EQ(ub[4], 0);
  EXPECT_EQ(ub[0], 1);
  EXPECT_DOUBLE_EQ(lb[5], 4);
  EXPECT_DOUBLE_EQ(ub[5], 5);
}

TEST(GubDetect, RootInfeasibilityGives103Or101) {
  for (bool incumbent : {false, true}) {
    SCOPED_TRACE(incumbent ? "with incumbent" : "without incumbent");
    // The exactly-one clique needs a true binary, but y in [0, 0.5] allows none.
    Mip m({0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0.5}, "BBBBBC", {{5, 4, 3, 2, 1, -1}}, "E", {0});
    m.clique({1, 2, 3, 4, 5}, CLIQUE_KIND_EQUALITY);
    ASSERT_EQ(mip_detect_gub_links(E(m.env), L(m.lp), m.object()), 0);
    ASSERT_TRUE(mip_has_gub_links(m.object()));
    if (incumbent) {
      int accepted = 0;
      mip_offer_incumbent_objective(m.object()->incumbent, E(m.env), 0, 0, 0, 0, 3.0, 0, 0, &accepted);
      ASSERT_EQ(accepted, 1);
    }
    EXPECT_EQ(mip_gub_propagate_root(E(m.env), L(m.lp), m.object()), incumbent ? 101 : 103);
  }
}

struct DetectCase {
  const char *name;
  std::vector<double> row;        // binaries then the linked column
  std::vector<int32_t> clique;    // literals
  int kind;
  int links;                      // links expected
  int flags;                      // flags of the link when there is one
};

TEST(GubDetect, CandidatesAndFlags) {
  const int LE = GUB_HAS_LE;
  const DetectCase cases[] = {
      {"five binaries and one column", {6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}, CLIQUE_KIND_ROW, 1,
       LE | GUB_ALL_PLAIN | GUB_ALL_POSITIVE},
      {"four binaries are too few", {6, 5, 4, 3, 0, 1}, {1, 2, 3, 4}, CLIQUE_KIND_ROW, 0, 0},
      {"coefficient span 0.8 is too small", {3, 3, 2.5, 2.5, 2.2, 1}, {1, 2, 3, 4, 5}, CLIQUE_KIND_ROW, 0, 0},
      {"no clique over all the binaries", {6, 5, 4, 3, 2, 1}, {1, 2, 3, 4}, CLIQUE_KIND_ROW, 0, 0},
      {"larger exactly-one clique: no bit 4", {6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 7}, CLIQUE_KIND_EQUALITY, 1,
       LE | GUB_ALL_PLAIN | GUB_ALL_POSITIVE},
      {"exactly-one clique of the row", {6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}, CLIQUE_KIND_EQUALITY, 1,
       LE | GUB_EXACTLY_ONE | GUB_ALL_PLAIN | GUB_ALL_POSITIVE},
      {"mixed polarity", {6, 5, 4, 3, 2, 1}, {1, -2, 3, -4, 5}, CLIQUE_KIND_ROW, 1, LE},
      {"all complemented, negative literal coefficients", {6, 5, 4, 3, 2, 1}, {-1, -2, -3, -4, -5},
       CLIQUE_KIND_ROW, 1, LE | GUB_ALL_COMPLEMENT | GUB_ALL_NEGATIVE},
  };
  for (const DetectCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> row = c.row;
    row.push_back(0.0);  // column 6: a binary outside the row
    // Another clique with a plain and a complemented literal, so that the
    // table holds both polarities (column 6 only).
    Mip m({0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 10, 1}, "BBBBBCB", {row}, "L", {4});
    m.clique(c.clique, c.kind);
    m.clique({7, -7}, CLIQUE_KIND_ROW);
    ASSERT_EQ(mip_detect_gub_links(E(m.env), L(m.lp), m.object()), 0);
    const GubLinks *g = m.links();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->link_count, c.links);
    if (c.links) {
      EXPECT_EQ(g->link_flags[0], c.flags);
      // The complement pattern follows the clique.
      for (int j = 0; j < 5; ++j) {
        bool comp = false;
        for (int32_t lit : c.clique) comp = comp || lit == -(j + 1);
        EXPECT_EQ(g->patterns[g->pattern_start[0] + j], comp ? 1 : 0) << j;
      }
      double K = 0;
      for (int j = 0; j < 5; ++j)
        if (g->patterns[g->pattern_start[0] + j]) K += c.row[static_cast<size_t>(j)];
      EXPECT_EQ(g->link_offset[0], K);
    }
  }
}

TEST(GubDetect, NothingWithoutEnoughBinaries) {
  Mip m({0, 0, 0, 0, 0}, {1, 1, 1, 1, 10}, "BBBBC", {{5, 4, 3, 2, -1}}, "L", {0});
  m.clique({1, 2, 3, 4}, CLIQUE_KIND_ROW);
  ASSERT_EQ(mip_detect_gub_links(E(m.env), L(m.lp), m.object()), 0);
  EXPECT_EQ(m.links(), nullptr);
  EXPECT_FALSE(mip_has_gub_links(m.object()));
  EXPECT_EQ(mip_gub_propagate_root(E(m.env), L(m.lp), m.object()), 0);
}

// A candidate row whose binaries no clique holds: no link, and still one
// span per row, which a private copy of the MIP object takes row by row.
TEST(GubDetect, NoLinkKeepsASpanPerRowForPrivateCopies) {
  Mip m({0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 10}, "BBBBBC", {{5, 4, 3, 2, 1, -1}, {1, 0, 2, 0, 3, 1}, {0, 1, 0, 1, 0, 1}},
        "ELL", {0, 10, 5});
  m.clique({1, 2});
  ASSERT_EQ(mip_detect_gub_links(E(m.env), L(m.lp), m.object()), 0);
  ASSERT_NE(m.links(), nullptr);
  EXPECT_EQ(m.links()->link_count, 0);
  EXPECT_FALSE(mip_has_gub_links(m.object()));
  int st = 0;
  MipObject *copy = mip_clone_mip_object(E(m.env), L(m.lp), m.object(), MIP_CLONE_PRIVATE, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(copy, nullptr);
  const auto *a = static_cast<const double *>(m.object()->gub_row_values.current);
  const auto *b = static_cast<const double *>(copy->gub_row_values.current);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b[i], a[i]) << i;
  mip_free_mip_object(E(m.env), &copy);
}

}  // namespace

namespace {

// A whole solve: y = sum_j j x_j with exactly one x_j = 1 lets y take the values
// 1..5 only; y in [1.2, 1.8] has none, although the LP relaxation is feasible.
// With probing off the GUB link proves it before the root relaxation.
TEST(GubSolve, CraftedFixtureInfeasible) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_EQ(st, 0);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_PROBE, -1);
  VRNLPptr lp = VRNcreateprob(env, &st, "gub");
  ASSERT_EQ(st, 0);
  const std::vector<std::vector<double>> rows = {{1, 1, 1, 1, 1, 0}, {5, 4, 3, 2, 1, -1}};
  ASSERT_EQ(vtest::copy_dense_lp(env, lp, 1, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 1.2}, {1, 1, 1, 1, 1, 1.8}, rows,
                                 "EE", {1, 0}),
            0);
  ASSERT_EQ(VRNcopyctype(env, lp, "BBBBBC"), 0);
  const int idx[] = {5, 5};
  const char lu[] = {'L', 'U'};
  const double bd[] = {1.2, 1.8};
  ASSERT_EQ(VRNchgbds(env, lp, 2, idx, lu, bd), 0);
  ASSERT_EQ(VRNmipopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 103);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace

// ---------------------------------------------------------------------------
// GUB links inside bound propagation: a link row (span 1e76 in the adjusted
// spans) goes to the link propagator, whose fixings and bounds of y the driver
// applies, flags and queues.

#include "mip/structure/row_clauses.h"
#include "mip/structure/propagation.h"

namespace {

// The driver over the MIP object's view on bounds lo / up (mode 3: every row
// side); the change flags come back in lf / uf.
int propagate_link_model(Mip &m, std::vector<double> &lo, std::vector<double> &up, std::vector<int32_t> &lf,
                         std::vector<int32_t> &uf) {
  vrnlp *lp = L(m.lp);
  PropagationView v;
  mip_fill_propagation_view(&v, lp, m.object(), nullptr, nullptr, nullptr, lp->data->sense, nullptr);
  v.lower = lo.data();
  v.upper = up.data();
  lf.assign(lo.size(), 0);
  uf.assign(lo.size(), 0);
  int64_t count = 0;
  return mip_propagate_bounds(nullptr, E(m.env), m.object(), nullptr, &v, 3, 0, 0, 0, 0, nullptr, nullptr, 0,
                              lf.data(), uf.data(), &count, nullptr, nullptr, nullptr, nullptr);
}

TEST(GubPropagation, RowsWithoutLinksKeepTheirOwnSpans) {
  // Four binaries are too few for a link: detection installs an empty record
  // and an empty span copy.  The row spans and the view must not use that copy
  // as if it covered the rows.
  Mip m({0, 0, 0, 0, 0}, {1, 1, 1, 1, 10}, "BBBBC", {{5, 4, 3, 2, -1}, {1, 1, 1, 1, 0}}, "LL", {0, 1});
  m.clique({1, 2, 3, 4}, CLIQUE_KIND_ROW);
  ASSERT_EQ(mip_detect_gub_links(E(m.env), L(m.lp), m.object()), 0);
  ASSERT_FALSE(mip_has_gub_links(m.object()));
  ASSERT_EQ(mip_setup_conflict_graph(E(m.env), L(m.lp), m.object(), nullptr), 0);
  const double *spans = mip_row_spans(m.object());
  ASSERT_NE(spans, nullptr);
  EXPECT_DOUBLE_EQ(spans[0], 10.0);
  EXPECT_DOUBLE_EQ(spans[1], 1.0);
  PropagationView v;
  mip_fill_propagation_view(&v, L(m.lp), m.object(), nullptr, nullptr, nullptr, L(m.lp)->data->sense, nullptr);
  EXPECT_EQ(v.gub_row_values, spans);
}

TEST(GubPropagation, LinkRowGoesToTheLinkPropagator) {
  // 5x0 + 4x1 + 3x2 + 2x3 + x4 - y = 0 with exactly one x_j = 1, y in [3.5, 10]:
  // y is 4 or 5, so x2, x3 and x4 are 0.  Row activity alone sees none of it.
  Mip m({0, 0, 0, 0, 0, 3.5}, {1, 1, 1, 1, 1, 10}, "BBBBBC", {{5, 4, 3, 2, 1, -1}}, "E", {0});
  m.clique({1, 2, 3, 4, 5}, CLIQUE_KIND_EQUALITY);
  ASSERT_EQ(mip_detect_gub_links(E(m.env), L(m.lp), m.object()), 0);
  ASSERT_TRUE(mip_has_gub_links(m.object()));
  std::vector<double> lo(m.object()->lower_bounds, m.object()->lower_bounds + 6);
  std::vector<double> up(m.object()->upper_bounds, m.object()->upper_bounds + 6);
  std::vector<int32_t> lf, uf;
  ASSERT_EQ(propagate_link_model(m, lo, up, lf, uf), 0);
  for (int j : {2, 3, 4}) {
    EXPECT_EQ(up[static_cast<size_t>(j)], 0.0) << j;
    EXPECT_EQ(uf[static_cast<size_t>(j)], 1) << j;
  }
  EXPECT_EQ(up[0], 1.0);
  EXPECT_EQ(up[1], 1.0);
  EXPECT_DOUBLE_EQ(lo[5], 4.0);
  EXPECT_DOUBLE_EQ(up[5], 5.0);
  // Every binary fixed at 0: the exactly-one link has no true literal left.
  std::vector<double> lo0(6, 0.0), up0 = {0, 0, 0, 0, 0, 10};
  EXPECT_EQ(propagate_link_model(m, lo0, up0, lf, uf), 1);
}

// Random link rows over 5 to 7 binaries of one clique (a row of the model as
// well: sum x <= 1 or = 1) and y continuous or integer: every binary assignment
// that the rows and bounds allow keeps its binaries inside the derived bounds
// and its whole interval of y inside the derived bounds of y; an infeasible
// answer comes only when no assignment is left.
TEST(GubPropagation, BruteForceThroughTheDriver) {
  std::mt19937 rng(7);
  auto pick = [&](int a, int b) { return a + static_cast<int>(rng() % static_cast<unsigned>(b - a + 1)); };
  int links = 0, tightened = 0, infeasible = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int k = pick(5, 7);
    std::vector<double> coef;
    for (int j = 0, c = pick(k + 2, 3 * k); j < k; ++j, c -= pick(1, 2)) coef.push_back(std::max(c, 1));
    std::sort(coef.rbegin(), coef.rend());
    if (coef.front() - coef.back() <= 1) continue;
    const bool exactly = pick(0, 1) == 1;
    const char ytype = pick(0, 1) ? 'I' : 'C';
    const double e = pick(0, 1) ? -1.0 : -2.0;
    const char sense = "LGE"[pick(0, 2)];
    const double r = pick(-3, 3);
    std::vector<std::vector<double>> rows(2, std::vector<double>(static_cast<size_t>(k) + 1, 0.0));
    for (int j = 0; j < k; ++j) {
      rows[0][static_cast<size_t>(j)] = 1;
      rows[1][static_cast<size_t>(j)] = coef[static_cast<size_t>(j)];
    }
    rows[1][static_cast<size_t>(k)] = e;
    std::vector<double> lb(static_cast<size_t>(k) + 1, 0.0), ub(static_cast<size_t>(k) + 1, 1.0);
    lb[static_cast<size_t>(k)] = pick(0, 8) * 0.5;
    ub[static_cast<size_t>(k)] = lb[static_cast<size_t>(k)] + pick(1, 20) * 0.5;
    // Some binaries fixed, as at a node.
    for (int j = 0; j < k; ++j)
      if (pick(0, 4) == 0) lb[static_cast<size_t>(j)] = ub[static_cast<size_t>(j)] = pick(0, 1);
    std::string types(static_cast<size_t>(k), 'B');
    types.push_back(ytype);
    std::string senses = {exactly ? 'E' : 'L', sense};
    Mip m(lb, ub, types.c_str(), rows, senses, {1, r});
    std::vector<int32_t> lits;
    for (int j = 0; j < k; ++j) lits.push_back(j + 1);
    m.clique(lits, exactly ? CLIQUE_KIND_EQUALITY : CLIQUE_KIND_ROW);
    ASSERT_EQ(mip_detect_gub_links(E(m.env), L(m.lp), m.object()), 0);
    if (!mip_has_gub_links(m.object())) continue;
    ++links;
    std::vector<double> lo(m.object()->lower_bounds, m.object()->lower_bounds + k + 1);
    std::vector<double> up(m.object()->upper_bounds, m.object()->upper_bounds + k + 1);
    const std::vector<double> lo0 = lo, up0 = up;
    std::vector<int32_t> lf, uf;
    const int inf = propagate_link_model(m, lo, up, lf, uf);
    // The assignments with at most (exactly) one binary at 1.
    bool any = false;
    for (int t = exactly ? 0 : -1; t < k; ++t) {
      bool ok = true;
      for (int j = 0; j < k; ++j) {
        const double x = j == t ? 1.0 : 0.0;
        ok = ok && x >= lo0[static_cast<size_t>(j)] && x <= up0[static_cast<size_t>(j)];
      }
      if (!ok) continue;
      // y's interval: sum + e y (sense) r within its bounds.
      const double s = t >= 0 ? coef[static_cast<size_t>(t)] : 0.0;
      double ylo = lo0[static_cast<size_t>(k)], yhi = up0[static_cast<size_t>(k)];
      const double yeq = (r - s) / e;   // e < 0: s + e y <= r  <=>  y >= yeq
      if (sense == 'L' || sense == 'E') ylo = std::max(ylo, yeq);
      if (sense == 'G' || sense == 'E') yhi = std::min(yhi, yeq);
      if (ytype == 'I') {
        ylo = std::ceil(ylo - 1e-9);
        yhi = std::floor(yhi + 1e-9);
      }
      if (ylo > yhi + 1e-9) continue;
      any = true;
      const std::string where = "trial " + std::to_string(trial) + " literal " + std::to_string(t);
      ASSERT_EQ(inf, 0) << where << ": infeasible with a feasible assignment";
      for (int j = 0; j < k; ++j) {
        const double x = j == t ? 1.0 : 0.0;
        EXPECT_GE(x, lo[static_cast<size_t>(j)]) << where << " column " << j;
        EXPECT_LE(x, up[static_cast<size_t>(j)]) << where << " column " << j;
      }
      EXPECT_LE(lo[static_cast<size_t>(k)], ylo + 1e-6) << where;
      EXPECT_GE(up[static_cast<size_t>(k)], yhi - 1e-6) << where;
    }
    if (inf) ++infeasible;
    if (!inf && !any) ADD_FAILURE() << "trial " << trial << ": no assignment, not proved infeasible";
    if (!inf && lo != lo0) ++tightened;
    if (!inf && up != up0) ++tightened;
  }
  EXPECT_GT(links, 20);
  EXPECT_GT(tightened, 10);
  EXPECT_GT(infeasible, 0);
}

}  // namespace
