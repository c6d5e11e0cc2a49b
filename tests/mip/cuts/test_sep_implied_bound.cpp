// Implied-bound cuts: the two-term inequality of an implication (its table and
// scaling), the strongest implication at a point, row slacks and the
// substitution of a row source, and the separator over a MIP object: the
// inequalities it forms are valid (brute force over the feasible points) and,
// with the cut pool not yet taking cuts, nothing is counted as added; the row
// pass turns a row slack implication into a valid cut that the feasible
// points meet with equality, for both row senses and source values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/structure/implications.h"
#include "mip/pools/cut_pool.h"
#include "mip_fixture.h"
#include "mip/cuts/sep_implied_bound.h"
#include "mip/structure/implied_bounds.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct RowCase {
  int g;
  char sense;
  double D, h;
  double coef_s, coef_t, rhs;  // before scaling
};

TEST(ImpliedBoundCuts, TwoTermInequalityTable) {
  const RowCase cases[] = {
      {1, 'U', 10, 2, 8, 1, 10},   {1, 'L', 0, 4, 4, -1, 0},     {0, 'U', 10, 2, -8, 1, 2},
      {0, 'L', 0, 4, -4, -1, -4},  {1, 'U', 0.5, 0.25, 0.25, 1, 0.5},
  };
  for (const RowCase &c : cases) {
    int32_t idx[2];
    double coef[2], rhs = 0;
    const double scale = mip_implied_bound_row(3, c.g, 7, c.sense, idx, coef, c.D, c.h, &rhs);
    const double m = std::max(std::fabs(c.D), std::fabs(c.h));
    EXPECT_EQ(scale, m > 1 ? m : 1.0);
    EXPECT_EQ(idx[0], 3);
    EXPECT_EQ(idx[1], 7);
    EXPECT_DOUBLE_EQ(coef[0] * scale, c.coef_s);
    EXPECT_DOUBLE_EQ(coef[1] * scale, c.coef_t);
    EXPECT_DOUBLE_EQ(rhs * scale, c.rhs);
    // Valid: at s = g the target bound h, at s = 1 - g the current bound D.
    for (int sv : {0, 1}) {
      const double t = sv == c.g ? c.h : c.D;
      EXPECT_LE(coef[0] * sv + coef[1] * t, rhs + 1e-12);
    }
  }
}

struct Mip : miptest::DenseMip {
  Mip(std::vector<double> lb, std::vector<double> ub, const char *types, std::vector<std::vector<double>> rows,
      std::string sense, std::vector<double> rhs)
      : miptest::DenseMip(lb, ub, types, rows, sense, rhs) {
    prepare();
    implications();
  }
  ImplicationStore *store() const { return static_cast<ImplicationStore *>(object()->implications.current); }
};

TEST(ImpliedBoundCuts, StrongestImplicationAtThePoint) {
  // s binary (column 0), y continuous in [0, 10]; s = 1 implies y <= 2.
  Mip m({0, 0}, {1, 10}, "BC", {{1, 1}}, "L", {100});
  ASSERT_EQ(mip_add_implication(E(m.env), m.store(), m.object()->lower_bounds, m.object()->upper_bounds, 0, 1, 2.0,
                                'C', 'U', 1, 0),
            0);
  const double *lo = m.object()->lower_bounds, *hi = m.object()->upper_bounds;
  struct Point {
    double s, y;
    bool violated;
    double value;
  };
  // value h - (h - U) w with w = 1 - s: s = 1 gives 2; s = 0.5 gives 6.
  for (const Point &p : {Point{1.0, 5.0, true, 2.0}, Point{0.5, 5.9, false, 6.0}, Point{0.5, 6.5, true, 6.0}}) {
    const double x[2] = {p.s, p.y};
    int64_t e = -2;
    double v = 0;
    mip_best_implied_bound(m.object(), 1, 'U', lo, hi, x, nullptr, &e, &v, 0, nullptr);
    ASSERT_EQ(e, 0);
    EXPECT_DOUBLE_EQ(v, p.value);
    EXPECT_EQ(p.y - v > 0, p.violated);
  }
  // The cut of the first point: y + 8 s <= 10, scaled by 10.
  int32_t idx[2];
  double coef[2], rhs = 0;
  mip_implied_bound_row(0, 1, 1, 'U', idx, coef, 10.0, 2.0, &rhs);
  EXPECT_DOUBLE_EQ(coef[0], 0.8);
  EXPECT_DOUBLE_EQ(coef[1], 0.1);
  EXPECT_DOUBLE_EQ(rhs, 1.0);
  // Nothing helps a bound that is not tighter than the current one.
  int64_t e = -2;
  double v = 0;
  const double x[2] = {1.0, 5.0};
  const double tight_hi[2] = {1.0, 2.0};
  mip_best_implied_bound(m.object(), 1, 'U', lo, tight_hi, x, nullptr, &e, &v, 0, nullptr);
  EXPECT_EQ(e, -1);
  EXPECT_DOUBLE_EQ(v, 2.0 - 1e-6);
}

TEST(ImpliedBoundCuts, StrongestOfSeveralImplicationsOnOneTarget) {
  // Binaries s0, s1, s2 (columns 0-2) and y in [0, 10] (column 3), each
  // implication on y's list: s0 = 1 gives y <= 2, s1 = 0 gives y <= 4, s2 = 1
  // gives y <= 1 from an indicator (tag 1), s0 = 1 gives y >= 3.
  Mip m({0, 0, 0, 0}, {1, 1, 1, 10}, "BBBC", {{1, 1, 1, 1}}, "L", {100});
  const double *lo = m.object()->lower_bounds, *hi = m.object()->upper_bounds;
  struct Add {
    int source, value, tag;
    char sense;
    double bound;
  };
  for (const Add &a : {Add{0, 1, 0, 'U', 2.0}, Add{1, 0, 0, 'U', 4.0}, Add{2, 1, 1, 'U', 1.0}, Add{0, 1, 0, 'L', 3.0}})
    ASSERT_EQ(mip_add_implication(E(m.env), m.store(), lo, hi, a.source, 3, a.bound, 'C', a.sense, a.value, a.tag), 0);
  // At s = (0.5, 0.25, 0.2) the upper values h - (h - U) w are 6 (s0, w = 0.5),
  // 5.5 (s1, w = 0.25) and 8.2 (s2, w = 0.8); the lower one h - (h - L) w is 1.5.
  const double x[4] = {0.5, 0.25, 0.2, 5.0};
  const double hi4[4] = {1, 1, 1, 4};
  struct Case {
    char sense;
    const double *upper;
    int min_tag;
    int source;  // of the entry chosen, -1 none
    double value;
  };
  const Case cases[] = {
      {'U', hi, 0, 1, 5.5},    // the strongest over every tag
      {'U', hi, 1, 2, 8.2},    // indicator implications only
      {'U', hi4, 0, 0, 3.0},   // with y <= 4, s1's bound cannot help: s0's 2 - (2 - 4) 0.5
      {'L', hi, 0, 0, 1.5},    // the lower list
      {'L', hi, 1, -1, 1e-6},  // no indicator implication raises y
  };
  for (const Case &c : cases) {
    int64_t e = -2;
    double v = 0;
    mip_best_implied_bound(m.object(), 3, c.sense, lo, c.upper, x, nullptr, &e, &v, c.min_tag, nullptr);
    if (c.source < 0) {
      EXPECT_EQ(e, -1);
      EXPECT_DOUBLE_EQ(v, lo[3] + 1e-6);
      continue;
    }
    ASSERT_GE(e, 0) << c.sense << " " << c.min_tag;
    int32_t src = -1, tgt = -1;
    char sense = 0;
    mip_implication_get(m.store(), e, &src, nullptr, &tgt, &sense, nullptr, nullptr);
    EXPECT_EQ(src, c.source);
    EXPECT_EQ(tgt, 3);
    EXPECT_EQ(sense, c.sense);
    EXPECT_NEAR(v, c.value, 1e-12);
  }
}

TEST(ImpliedBoundCuts, RowSlackAndSubstitution) {
  Mip m({0, 0, 0}, {1, 10, 10}, "BCC", {{2, 1, 0}, {0, 1, 3}}, "LG", {8, 3});
  const double x[3] = {1.0, 2.0, 1.0};
  EXPECT_DOUBLE_EQ(mip_row_slack(m.object(), 0, 'L', x, nullptr, 8.0), 8 - 4);
  EXPECT_DOUBLE_EQ(mip_row_slack(m.object(), 1, 'G', x, nullptr, 3.0), -(3 - 5));
  // 2 s' + 1 t <= 5 with s' the slack of the 'L' row 2 x0 + x1 <= 8 and t = x1:
  // 2 (8 - 2 x0 - x1) + x1 <= 5, that is -4 x0 - x1 <= -11.
  const int32_t ri[2] = {0, 1};
  const double rv[2] = {2, 1};
  const int32_t pair[2] = {-1, 1};
  const double pc[2] = {2, 1};
  int count = 0;
  int32_t oi[3];
  double oc[3], rhs = 5;
  mip_substitute_row_source(2, ri, rv, 'L', pair, pc, 8.0, &count, oi, oc, &rhs, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(oi[0], 0);
  EXPECT_DOUBLE_EQ(oc[0], -4);
  EXPECT_EQ(oi[1], 1);
  EXPECT_DOUBLE_EQ(oc[1], -1);
  EXPECT_DOUBLE_EQ(rhs, -11);
}

TEST(ImpliedBoundCuts, SeparatorCutsEnterThePool) {
  // s binary (column 0), y continuous in [0, 10]; s = 1 implies y <= 0.
  Mip m({0, 0}, {1, 10}, "BC", {{10, 1}}, "L", {10});
  ASSERT_EQ(mip_add_implication(E(m.env), m.store(), m.object()->lower_bounds, m.object()->upper_bounds, 0, 1, 0.0,
                                'C', 'U', 1, 0),
            0);
  MipSearchRecord search{};
  double x[2] = {1.0, 5.0};
  search.lp_x = x;
  int cuts = -1;
  int64_t nz = -1;
  ASSERT_EQ(cut_separate_implied_bounds(E(m.env), L(m.lp), L(m.lp), m.object(), nullptr, &search, 10, 100,
                                        IMPLBD_ROUND_GLOBAL, 0, &cuts, &nz),
            0);
  // The cut y <= 10 (1 - s) is violated at the point and enters slot 0 of the pool.
  ASSERT_EQ(cuts, 1);
  EXPECT_EQ(nz, 2);
  CutSet *slot = cut_slot_cutset(m.object()->transformed_cuts, 0);
  ASSERT_EQ(cut_cutset_live_count(slot), 1);
  const Cut *c = slot->cuts[0];
  EXPECT_EQ(c->type, CUT_IMPLBD);
  EXPECT_GT(cut_violation(c, x, clk_get_default_counter()), 1e-6);
  // It holds at every feasible point of a grid (the implication included).
  for (int s = 0; s <= 1; ++s)
    for (int k = 0; k <= 20; ++k) {
      const double p[2] = {static_cast<double>(s), 0.5 * k};
      if (10 * p[0] + p[1] > 10 || (s == 1 && p[1] > 0)) continue;
      EXPECT_LE(cut_violation(c, p, clk_get_default_counter()), 1e-9) << s << " " << p[1];
    }
  // A cut limit of 0 visits nothing.
  ASSERT_EQ(cut_separate_implied_bounds(E(m.env), L(m.lp), L(m.lp), m.object(), nullptr, &search, 0, 100,
                                        IMPLBD_ROUND_GLOBAL, 0, &cuts, &nz),
            0);
  EXPECT_EQ(cuts, 0);
}

// The row pass: an implication "x0 = g keeps the slack of row 0 at least h"
// (node n + 0, sense 'L') becomes slack >= h w_g(x0).  For each row sense and
// source value the model row itself implies the slack, the LP point sits on
// the row with x0 = 0.5, and the cut the separator adds must hold at every
// feasible point, be met with equality at one (no looser right-hand side than
// the implication gives) and cut the point off.
TEST(ImpliedBoundCuts, RowSlackTargetsGiveValidTightCuts) {
  struct Case {
    const char *name;
    std::vector<double> row;  // over x0 (binary source), x1 (binary), x2 in [0, 1]
    char sense;
    double rhs;
    int g;                    // the source value that forces the slack
    double h;                 // the slack it forces
    std::vector<double> x;    // the LP point
  };
  const std::vector<Case> cases = {
      // 2 x0 + x1 + x2 >= 1: x0 = 1 leaves 1; cut x0 + x1 + x2 >= 1.
      {"G row, source at 1", {2, 1, 1}, 'G', 1, 1, 1.0, {0.5, 0, 0}},
      // -2 x0 + x1 + x2 >= -1: x0 = 0 leaves 1; cut -x0 + x1 + x2 >= 0.
      {"G row, source at 0", {-2, 1, 1}, 'G', -1, 0, 1.0, {0.5, 0, 0}},
      // -2 x0 + x1 + x2 <= 1: x0 = 1 leaves 1; cut -x0 + x1 + x2 <= 1.
      {"L row, source at 1", {-2, 1, 1}, 'L', 1, 1, 1.0, {0.5, 1, 1}},
      // 2 x0 + x1 + x2 <= 3: x0 = 0 leaves 1; cut x0 + x1 + x2 <= 2.
      {"L row, source at 0", {2, 1, 1}, 'L', 3, 0, 1.0, {0.5, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Mip m({0, 0, 0}, {1, 1, 1}, "BBC", {c.row}, std::string(1, c.sense), {c.rhs});
    const int n = 3;
    ASSERT_EQ(mip_add_implication(E(m.env), m.store(), m.object()->lower_bounds, m.object()->upper_bounds, 0, n + 0,
                                  c.h, 'C', 'L', c.g, 0),
              0);
    MipSearchRecord search{};
    std::vector<double> x = c.x;
    search.lp_x = x.data();
    int cuts = -1;
    int64_t nz = -1;
    ASSERT_EQ(cut_separate_implied_bounds(E(m.env), L(m.lp), L(m.lp), m.object(), nullptr, &search, 10, 100,
                                          IMPLBD_ROUND_GLOBAL, 0, &cuts, &nz),
              0);
    CutSet *slot = cut_slot_cutset(m.object()->transformed_cuts, 0);
    ASSERT_NE(slot, nullptr);
    const Cut *row_cut = nullptr;
    for (int k = 0; k < slot->count; ++k) {
      const Cut *cut = slot->cuts[k];
      if (!cut || cut->rank < 0) continue;
      // Every cut holds at every feasible point of the grid.
      double best = -1e300;
      for (int x0 = 0; x0 <= 1; ++x0)
        for (int x1 = 0; x1 <= 1; ++x1)
          for (int t = 0; t <= 4; ++t) {
            const double p[3] = {static_cast<double>(x0), static_cast<double>(x1), 0.25 * t};
            const double a = c.row[0] * p[0] + c.row[1] * p[1] + c.row[2] * p[2];
            if (c.sense == 'G' ? a < c.rhs - 1e-12 : a > c.rhs + 1e-12) continue;
            double lhs = 0;
            for (int q = 0; q < cut->nnz; ++q) lhs += cut->val[q] * p[cut->ind[q]];
            EXPECT_LE(lhs, cut->rhs + 1e-9) << x0 << " " << x1 << " " << p[2];
            best = std::max(best, lhs);
          }
      if (cut->nnz == 3 && cut_violation(cut, x.data(), clk_get_default_counter()) > 1e-6) {
        row_cut = cut;
        EXPECT_NEAR(best, cut->rhs, 1e-9) << "the cut is looser than the implication";
      }
    }
    EXPECT_NE(row_cut, nullptr) << "no cut from the row slack";
  }
}

}  // namespace
