// The cut kernel: the sparse inequality and its row arithmetic, and the
// generators (complemented MIR, Gomory, strong Chvatal-Gomory) on tiny MIPs
// whose feasible points are enumerated: every cut must hold at every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/sep_mir_flow.h"
#include "mip/tree/node_lists.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "tinyctx.h"
#include "virnolib.h"

namespace {

using tinyctx::make_context;
using tinyctx::set_point;
using tinyctx::TinyMip;

// The cut (structural columns only) holds at every point.
void expect_valid(const SparseInequality *cut, const std::vector<std::vector<double>> &pts, int ncols,
                  const char *what) {
  for (int k = 0; k < cut->nnz; ++k) ASSERT_LT(cut->ind[k], ncols) << what << ": a slack is left in the cut";
  double big = 1.0;
  for (int k = 0; k < cut->nnz; ++k) big = std::max(big, std::fabs(cut->val[k]));
  for (const auto &v : pts) {
    double a = 0;
    for (int k = 0; k < cut->nnz; ++k) a += cut->val[k] * v[static_cast<size_t>(cut->ind[k])];
    ASSERT_LE(a, cut->rhs + 1e-6 * std::max({1.0, std::fabs(cut->rhs), big})) << what << ": cut cuts off a feasible point";
  }
}

// Random tiny MIPs, the base rows of random row combinations (rows with their
// slacks are equations, so any multipliers give a valid base), random
// fractional points: every generator's cut holds at every feasible point.
TEST(CutKernel, GeneratorsKeepEveryFeasiblePoint) {
  vtest::TestEnv env;
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> coef(-4, 5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cuts[7] = {0};
  for (int trial = 0; trial < 60; ++trial) {
    TinyMip p;
    const int n = 3 + trial % 3;
    for (int j = 0; j < n; ++j) {
      const int kind = (trial + j) % 4;
      p.types.push_back(kind == 0 ? 'B' : kind == 3 && j > 0 ? 'C' : 'I');
      // Some general integers and continuous columns with a nonzero lower bound.
      const bool shifted = p.types.back() != 'B' && (trial + j) % 3 == 1;
      p.lb.push_back(shifted ? (trial % 2 ? -1.0 : 1.0) : 0.0);
      p.ub.push_back(p.types.back() == 'B' ? 1.0 : p.lb.back() + 2.0 + (j % 2));
    }
    const int m = 3;
    for (int i = 0; i < m; ++i) {
      std::vector<double> r(static_cast<size_t>(n));
      double half = 0;
      for (int j = 0; j < n; ++j) {
        double a = coef(rng);
        if ((trial + i + j) % 5 == 0) a += 0.5;
        r[static_cast<size_t>(j)] = a;
        half += std::fabs(a) * p.ub[static_cast<size_t>(j)] / 2;
      }
      p.rows.push_back(r);
      const char s = (trial % 3 == 0 && i == 2) ? 'E' : "LGL"[i];
      p.sense.push_back(s);
      if (s == 'E') {
        // An equation through the box's lower corner plus one unit of the first column.
        double v = r[0];
        for (int j = 0; j < n; ++j) v += r[static_cast<size_t>(j)] * p.lb[static_cast<size_t>(j)];
        p.rhs.push_back(v);
      } else {
        p.rhs.push_back(s == 'L' ? std::floor(half * 0.8) + 0.5 * (trial % 2) : -std::floor(half * 0.6));
      }
    }
    // A variable upper bound x_c <= ub_c x_b on the last column when it is continuous.
    const int last = n - 1;
    if (p.types[static_cast<size_t>(last)] == 'C' && p.types[0] == 'B') {
      std::vector<double> r(static_cast<size_t>(n), 0.0);
      r[static_cast<size_t>(last)] = 1.0;
      r[0] = -p.ub[static_cast<size_t>(last)];
      p.rows.push_back(r);
      p.sense.push_back('L');
      p.rhs.push_back(0.0);
      p.partner.assign(static_cast<size_t>(n), -1);
      p.partner[static_cast<size_t>(last)] = 0;
    }
    const auto pts = p.feasible_points(0.5);
    SeparationContext *ctx = make_context(env, p);
    SparseInequality *base = nullptr, *cut = nullptr;
    ASSERT_EQ(cut_create_inequality(env, &base, ctx), 0);
    ASSERT_EQ(cut_create_inequality(env, &cut, ctx), 0);
    WorkCounter *wc = env_counter(env);
    for (int rep = 0; rep < 30; ++rep) {
      std::vector<double> x(static_cast<size_t>(n));
      for (int j = 0; j < n; ++j)
        x[static_cast<size_t>(j)] = p.lb[static_cast<size_t>(j)] +
                                    unit(rng) * (p.ub[static_cast<size_t>(j)] - p.lb[static_cast<size_t>(j)]);
      set_point(ctx, x);
      cut_clear_inequality(base, wc);
      const int r1 = rep % p.m(), r2 = (rep / 3) % p.m();
      cut_add_row_multiple(base, ctx, r1, wc, rep % 2 ? 1.0 : -1.0);
      if (rep % 3) cut_add_row_multiple(base, ctx, r2, wc, 0.5 * (1 + rep % 4) * (rep % 5 ? 1 : -1));
      for (const double quality : {1e101, 1e100}) {
        for (int kind : {CUT_GEN_CMIR, CUT_GEN_GOMORY, CUT_GEN_STRONG_CG}) {
          double delta = 0, viol = 0;
          ASSERT_EQ(cut_dispatch_generator(env, nullptr, ctx, base, ctx->x, nullptr, 0.5, quality, nullptr, nullptr,
                                           kind, cut, &delta, &viol),
                    0);
          if (viol <= 0) continue;
          ++cuts[kind];
          EXPECT_GT(cut_inequality_violation(cut, ctx->x, wc), 0.0);
          EXPECT_GE(cut->rank, base->rank + 1);
          expect_valid(cut, pts, n, kind == CUT_GEN_CMIR ? "cMIR" : kind == CUT_GEN_GOMORY ? "Gomory" : "strong CG");
        }
      }
      // The driver over both directions gives back the base unchanged.
      std::vector<double> before(base->val, base->val + base->nnz);
      const double rhs = base->rhs;
      SparseInequality *best = nullptr;
      int kind = -1;
      double bv = 0;
      ASSERT_EQ(cut_best_of_kinds(env, nullptr, ctx, base, 1, ctx->x, 0.5, 1e101, nullptr, ctx->lb, ctx->ub,
                                  nullptr, nullptr, nullptr, (1 << CUT_GEN_CMIR) | (1 << CUT_GEN_STRONG_CG) |
                                                                 (1 << CUT_GEN_GOMORY),
                                  &best, &kind, nullptr, &bv),
                0);
      EXPECT_EQ(base->rhs, rhs);
      ASSERT_EQ(static_cast<size_t>(base->nnz), before.size());
      for (int k = 0; k < base->nnz; ++k) EXPECT_EQ(base->val[k], before[static_cast<size_t>(k)]);
      if (bv > 0) expect_valid(best, pts, n, "best of kinds");
    }
    cut_free_inequality(env, &base);
    cut_free_inequality(env, &cut);
    cut_free_sep_context(env, &ctx);
  }
  // The brute force is not vacuous: each generator found cuts.
  EXPECT_GT(cuts[CUT_GEN_CMIR], 20);
  EXPECT_GT(cuts[CUT_GEN_GOMORY], 20);
  EXPECT_GT(cuts[CUT_GEN_STRONG_CG], 20);
}

// The MIR and flow-cover separator on tiny mixed MIPs without a MIP object:
// every cut it adds to the slot holds at every feasible point.
TEST(CutKernel, MirSeparatorKeepsEveryFeasiblePoint) {
  vtest::TestEnv env;
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> coef(-3, 6);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int total = 0;
  for (int trial = 0; trial < 80; ++trial) {
    TinyMip p;
    const int n = 4 + trial % 2;
    for (int j = 0; j < n; ++j) {
      p.types.push_back(j % 3 == 2 ? 'C' : (j % 3 == 0 ? 'B' : 'I'));
      p.lb.push_back(0.0);
      p.ub.push_back(p.types.back() == 'B' ? 1.0 : 3.0);
    }
    for (int i = 0; i < 4; ++i) {
      std::vector<double> r(static_cast<size_t>(n));
      double sum = 0;
      for (int j = 0; j < n; ++j) {
        r[static_cast<size_t>(j)] = coef(rng) + ((i + j + trial) % 4 == 0 ? 0.5 : 0.0);
        sum += std::max(0.0, r[static_cast<size_t>(j)]) * p.ub[static_cast<size_t>(j)];
      }
      p.rows.push_back(r);
      p.sense.push_back("LLGE"[i]);
      p.rhs.push_back(i == 2 ? 1.0 : i == 3 ? std::floor(sum / 3) : std::floor(sum / 2) + 0.5);
    }
    const auto pts = p.feasible_points(0.5);
    SeparationContext *ctx = make_context(env, p);
    CutPool *pool = nullptr;
    ASSERT_EQ(cut_create_pool(env, p.m(), 0, &pool), 0);
    for (int rep = 0; rep < 5; ++rep) {
      std::vector<double> x(static_cast<size_t>(n));
      for (int j = 0; j < n; ++j) x[static_cast<size_t>(j)] = unit(rng) * p.ub[static_cast<size_t>(j)];
      set_point(ctx, x);
      int added = 0;
      int64_t nnz = 0;
      ASSERT_EQ(cut_separate_mir_flow(env, nullptr, nullptr, nullptr, nullptr, ctx, 50, 10000, rep % 4, 3, pool, 0,
                                      0, &added, &nnz),
                0);
      total += added;
    }
    CutSet *slot = cut_slot_cutset(pool, 0);
    for (int q = 0; q < slot->count; ++q) {
      Cut *c = nullptr;
      if (cut_cutset_get(slot, q, &c) != 0 || !c || c->rank < 0) continue;
      for (const auto &v : pts) {
        double a = 0;
        for (int k = 0; k < c->nnz; ++k) a += c->val[k] * v[static_cast<size_t>(c->ind[k])];
        ASSERT_LE(a, c->rhs + 1e-6 * std::max(1.0, std::fabs(c->rhs))) << "trial " << trial << ": an MIR cut cuts off a feasible point";
      }
    }
    cut_free_pool(&pool);
    cut_free_sep_context(env, &ctx);
  }
  EXPECT_GT(total, 20);
}

struct Fixture : ::testing::Test {
  vtest::TestEnv env;
  SeparationContext *ctx = nullptr;
  SparseInequality *q = nullptr;
  WorkCounter *wc = nullptr;
  void make(const TinyMip &p) {
    ctx = make_context(env, p);
    ASSERT_EQ(cut_create_inequality(env, &q, ctx), 0);
    wc = env_counter(env);
  }
  void TearDown() override {
    cut_free_inequality(env, &q);
    cut_free_sep_context(env, &ctx);
  }
};

TinyMip five_rows() {
  TinyMip p;
  p.lb = {0, 0, 0};
  p.ub = {1, 1, 5};
  p.types = "BBI";
  p.rows = {{1, 1, 0}, {2, 0, 1}, {0, 1, 1}, {1, 0, 0}, {2, 3, 0}};
  p.sense = "LGELL";
  p.rhs = {1, 1, 2, 1, 5};
  return p;
}

using Inequality = Fixture;

TEST_F(Inequality, CoefficientsAndOrigin) {
  make(five_rows());
  cut_add_coefficient(q, 0, wc, 1e-11);
  EXPECT_EQ(q->nnz, 0);
  EXPECT_EQ(q->origin, 0);
  cut_add_row_multiple(q, ctx, 4, wc, 1.0);
  int row = 0;
  char sense = 0;
  cut_inequality_origin(q, &row, &sense);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(sense, 'L');
  cut_clear_inequality(q, wc);
  cut_add_row_multiple(q, ctx, 4, wc, -1.0);
  cut_inequality_origin(q, &row, &sense);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(sense, 'G');
  cut_add_row_multiple(q, ctx, 0, wc, 1.0);
  cut_inequality_origin(q, &row, &sense);
  EXPECT_EQ(sense, 'N');
  // Adding -c to an entry of value c removes it; the last entry takes its place.
  cut_clear_inequality(q, wc);
  cut_add_coefficient(q, 0, wc, 2.0);
  cut_add_coefficient(q, 1, wc, 3.0);
  cut_add_coefficient(q, 2, wc, 4.0);
  cut_add_coefficient(q, 0, wc, -2.0);
  ASSERT_EQ(q->nnz, 2);
  EXPECT_EQ(q->ind[0], 2);
  EXPECT_EQ(cut_get_coefficient(q, 2, wc), 4.0);
  double lo = 0, hi = 0;
  cut_clear_inequality(q, wc);
  cut_coefficient_range(q, &lo, &hi, wc);
  EXPECT_EQ(lo, 1e75);
  EXPECT_EQ(hi, 0.0);
}

TEST_F(Inequality, SlackSubstitutionRestoresTheStructuralForm) {
  make(five_rows());
  // Row 1 (2x0 + x2 >= 1) carries slack -s; substituting it gives the row back.
  cut_add_row_multiple(q, ctx, 1, wc, 1.0);
  EXPECT_NE(cut_get_coefficient(q, 3 + 1, wc), 0.0);
  cut_add_coefficient(q, 3 + 1, wc, 2.0);   // now the slack has coefficient +1
  cut_substitute_slacks(q, ctx, wc);
  for (int k = 0; k < q->nnz; ++k) EXPECT_LT(q->ind[k], 3);
  // 2x0 + x2 + s <= 1 with s = 2x0 + x2 - 1 gives 4x0 + 2x2 <= 2.
  EXPECT_EQ(q->nnz, 2);
  EXPECT_DOUBLE_EQ(cut_get_coefficient(q, 0, wc), 4.0);
  EXPECT_DOUBLE_EQ(cut_get_coefficient(q, 2, wc), 2.0);
  EXPECT_DOUBLE_EQ(q->rhs, 2.0);
}

TEST_F(Inequality, DropSmallRangesRoundsTheRightHandSide) {
  make(five_rows());
  struct Case { double rhs, threshold, want; int changed; };
  const Case cases[] = {{2.99999999999, 1e-6, 3.0, 0}, {2.7, 0.5, 3.0, 1}, {2.3, 0.5, 2.3, 0}};
  for (const Case &c : cases) {
    cut_clear_inequality(q, wc);
    cut_add_coefficient(q, 2, wc, 1.0);
    cut_set_rhs(q, c.rhs);
    int changed = -1;
    cut_drop_small_ranges(q, ctx, &changed, wc, c.threshold);
    EXPECT_DOUBLE_EQ(q->rhs, c.want) << c.rhs;
    EXPECT_EQ(changed, c.changed) << c.rhs;
  }
}

TEST_F(Inequality, DropSmallCoefficientsKeepsOneWithAnInfiniteBound) {
  TinyMip p = five_rows();
  p.lb[1] = -1e20;
  p.types = "BCI";
  make(p);
  cut_add_coefficient(q, 0, wc, 1e-8);
  cut_add_coefficient(q, 1, wc, 1e-8);
  cut_add_coefficient(q, 2, wc, 1.0);
  int all = -1;
  cut_drop_small_coefficients(q, ctx, &all, wc, 1e-6);
  EXPECT_EQ(all, 0);
  EXPECT_EQ(q->nnz, 2);
}

TEST_F(Inequality, InfeasibilityInequality) {
  TinyMip p = five_rows();
  p.lb = {-1e20, 0, 0};
  p.ub = {5, 1, 5};
  p.types = "CBI";
  make(p);
  cut_make_infeasibility_inequality(q, ctx, wc);
  ASSERT_EQ(q->nnz, 1);
  EXPECT_EQ(q->ind[0], 0);
  EXPECT_EQ(q->val[0], -1.0);
  EXPECT_EQ(q->rhs, -6.0);
  TearDown();
  make(five_rows());
  cut_make_infeasibility_inequality(q, ctx, wc);
  ASSERT_EQ(q->nnz, 1);
  EXPECT_EQ(q->val[0], 1.0);
  EXPECT_EQ(q->rhs, -1.0);
}

TEST_F(Inequality, ZeroHalfAggregation) {
  TinyMip p;
  p.lb = {0, 0};
  p.ub = {10, 10};
  p.types = "II";
  p.rows = {{2, 3}, {2, 4}};
  p.sense = "LL";
  p.rhs = {7.5, 7};
  make(p);
  ctx->ctype[2 + 1] = 'C';   // both slacks continuous
  EXPECT_DOUBLE_EQ(cut_add_row_multiple_zerohalf(q, ctx, 0, wc, 0.5), 3.75);
  cut_clear_inequality(q, wc);
  EXPECT_DOUBLE_EQ(cut_add_row_multiple_zerohalf(q, ctx, 1, wc, 0.5), 3.0);
}

TEST_F(Inequality, BasicValueFractional) {
  make(five_rows());
  const double lbv[8] = {0, 0, 0, 0, 0, 0, 0, 0}, ubv[8] = {1, 1, 5, 1e20, 1e20, 0, 1e20, 1e20};
  const int32_t st[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  double f = 0;
  cut_add_coefficient(q, 0, wc, 1.0);
  cut_set_rhs(q, 2.00005);
  EXPECT_EQ(cut_row_basic_value_fractional(q, 0, lbv, ubv, st, wc, 1e20, 1e-4, &f), 0);
  cut_set_rhs(q, 2.5);
  EXPECT_EQ(cut_row_basic_value_fractional(q, 0, lbv, ubv, st, wc, 1e20, 1e-4, &f), 1);
  EXPECT_EQ(f, 2.0);
}

TEST(CutKernel, StrongCgRounding) {
  // f0 = 0.3: k = 3, a value with fractional part 0.8 rounds to floor + 3/4.
  const double f0 = 0.3;
  const int k = static_cast<int>(std::ceil(1.0 / f0 - 1e-6)) - 1;
  EXPECT_EQ(k, 3);
  EXPECT_DOUBLE_EQ(cut_scg_round(f0, 2.8, k, 'I'), 2.75);
  EXPECT_DOUBLE_EQ(cut_scg_round(f0, 2.2, k, 'I'), 2.0);
  EXPECT_DOUBLE_EQ(cut_scg_round(f0, 2.8, k, 'C'), 0.0);
}

TEST(CutKernel, QualityTolerances) {
  double mf, mv, fv, ct;
  cut_kind_tolerances(1e100, &mf, &mv, &fv, &ct);
  EXPECT_EQ(mf, 0.05);
  EXPECT_EQ(mv, -0.001);
  EXPECT_EQ(fv, -0.001);
  EXPECT_EQ(ct, 0.1);
  cut_kind_tolerances(0.02, &mf, &mv, &fv, &ct);
  EXPECT_EQ(mf, 0.05);
  EXPECT_EQ(mv, 0.02);
  EXPECT_EQ(ct, 0.02);
  EXPECT_EQ(cut_kind_cut_type(CUT_GEN_STRONG_CG), 5);
  EXPECT_EQ(cut_kind_cut_type(CUT_GEN_GOMORY), 4);
  EXPECT_EQ(cut_kind_cut_type(17), 0);
}

// A continuous base row gives no MIR cut; a free variable none either.
TEST_F(Inequality, CmirNeedsAFractionalIntegerAndNoFreeVariable) {
  TinyMip p;
  p.lb = {0, -1e20, 0};
  p.ub = {4, 1e20, 3};
  p.types = "CCI";
  p.rows = {{1, 0, 0}, {1, 1, 2}};
  p.sense = "LL";
  p.rhs = {2.5, 3.5};
  make(p);
  set_point(ctx, {2.5, 0.0, 0.5});
  SparseInequality *cut = nullptr;
  ASSERT_EQ(cut_create_inequality(env, &cut, ctx), 0);
  double delta = 0, viol = 0;
  cut_add_row_multiple(q, ctx, 0, wc, 1.0);
  ASSERT_EQ(cut_gen_cmir(env, ctx, q, ctx->x, cut, &delta, 0.5, 0.001, -1e-5, &viol, wc), 0);
  EXPECT_EQ(viol, 0.0);
  EXPECT_EQ(cut->nnz, 0);
  cut_clear_inequality(q, wc);
  cut_add_row_multiple(q, ctx, 1, wc, 1.0);
  ASSERT_EQ(cut_gen_cmir(env, ctx, q, ctx->x, cut, &delta, 0.5, 0.001, -1e-5, &viol, wc), 0);
  EXPECT_EQ(viol, 0.0);
  cut_free_inequality(env, &cut);
}

// One period of a lot-sizing chain: production x with the setup bound
// x <= U y (y binary, y the variable-upper-bound partner of x), stock in and
// stock out, and the balance x + in - out = d with 0 < d < U.  From the
// balance as base row (x + in - out <= d) the complemented MIR generator,
// going through the variable upper bound, must give the setup inequality
// x <= d y + out (the MIR of U y - (U y - x) - out <= d with divisor U):
// valid at every feasible point, violated at an LP point on the setup bound.
TEST_F(Inequality, CmirThroughTheSetupBoundGivesTheSetupInequality) {
  struct Case {
    double U, d, H;    // setup capacity, demand, stock bound
    double y, out;     // LP point: x = U y on the setup bound, stock out
  };
  const Case cases[] = {
      {10, 3, 10, 0.3, 0.0},    // y measured from its lower bound
      {10, 3, 10, 0.6, 3.0},    // y measured from its upper bound
      {8, 2, 6, 0.375, 1.0},    // d/U = 0.25
      {12, 7, 12, 0.75, 2.0},   // a demand above half the capacity
  };
  for (const Case &c : cases) {
    const double x = c.U * c.y, in = c.out + c.d - x;
    ASSERT_GE(in, 0.0);
    ASSERT_GT(x - c.d * c.y - c.out, 1e-3) << "the case's point must violate the setup inequality";
    TinyMip p;   // columns: x, y, in, out
    p.lb = {0, 0, 0, 0};
    p.ub = {c.U, 1, c.H, c.H};
    p.types = "CBCC";
    p.rows = {{1, -c.U, 0, 0}, {1, 0, 1, -1}};
    p.sense = "LE";
    p.rhs = {0, c.d};
    p.partner = {1, -1, -1, -1};
    make(p);
    set_point(ctx, {x, c.y, in, c.out});
    SparseInequality *cut = nullptr;
    ASSERT_EQ(cut_create_inequality(env, &cut, ctx), 0);
    cut_clear_inequality(q, wc);
    cut_add_row_multiple(q, ctx, 1, wc, 1.0);
    double delta = 0, viol = 0;
    ASSERT_EQ(cut_gen_cmir(env, ctx, q, ctx->x, cut, &delta, 0.5, 0.001, -1e-5, &viol, wc), 0);
    ASSERT_GT(cut->nnz, 0) << "U " << c.U << " d " << c.d << " y " << c.y;
    EXPECT_GT(viol, 0.0);
    // The cut over (x, y, in, out), scaled to a unit coefficient on x.
    double a[4] = {0, 0, 0, 0};
    for (int k = 0; k < cut->nnz; ++k) {
      ASSERT_LT(cut->ind[k], 4);
      a[cut->ind[k]] += cut->val[k];
    }
    ASSERT_GT(a[0], 1e-9);
    const double tol = 1e-7;
    EXPECT_NEAR(a[1] / a[0], -c.d, tol) << "U " << c.U << " d " << c.d << " y " << c.y;
    EXPECT_NEAR(a[2] / a[0], 0.0, tol);
    EXPECT_NEAR(a[3] / a[0], -1.0, tol);
    EXPECT_NEAR(cut->rhs / a[0], 0.0, tol);
    expect_valid(cut, p.feasible_points(0.5), 4, "setup inequality");
    cut_free_inequality(env, &cut);
    cut_free_inequality(env, &q);
    cut_free_sep_context(env, &ctx);
  }
}

// The one row x0 + x1 (sense) rhs over two 0-1 columns.
TinyMip pair_row(char sense, double rhs) {
  TinyMip p;
  p.lb = {0, 0};
  p.ub = {1, 1};
  p.types = "BB";
  p.rows = {{1, 1}};
  p.sense = std::string(1, sense);
  p.rhs = {rhs};
  return p;
}

// Appending rows to a node context and forgetting them again.
TEST_F(Inequality, AppendAndRestoreRows) {
  make(pair_row('L', 1));
  set_point(ctx, {0.2, 0.2});
  EXPECT_EQ(cut_grow_rows(env, ctx, 0, 0), 0);
  ASSERT_EQ(cut_grow_rows(env, ctx, 3, 6), 0);
  EXPECT_EQ(ctx->row_capacity, 1 + 9);
  const int32_t ind[2] = {0, 1};
  const double val[2] = {1, 1};
  EXPECT_EQ(cut_append_row(env, ctx, 2, ind, val, 'G', 1, 1.0, wc), 0);
  const int s = ctx->ncols + 1;
  EXPECT_DOUBLE_EQ(ctx->x[s], -0.6);
  EXPECT_EQ(ctx->row_val[ctx->row_end[1] - 1], -1.0);
  EXPECT_EQ(ctx->lb[s], 0.0);
  EXPECT_EQ(ctx->ub[s], 1e20);
  EXPECT_EQ(cut_append_row(env, ctx, 2, ind, val, 'E', 1, 1.0, wc), 0);
  EXPECT_EQ(ctx->ub[s + 1], 0.0);
  EXPECT_EQ(ctx->row_end[2] - ctx->row_beg[2], 2);
  EXPECT_EQ(cut_append_row(env, ctx, 2, ind, val, 'L', 1, 1.0, wc), 0);
  EXPECT_EQ(ctx->nrows, 4);
  // Beyond the grown room the context grows again instead of writing past it.
  for (int t = 0; t < 20; ++t) ASSERT_EQ(cut_append_row(env, ctx, 2, ind, val, 'L', 1, 1.0, wc), 0);
  EXPECT_EQ(ctx->nrows, 24);
  EXPECT_GE(ctx->row_capacity, 24);
  EXPECT_GE(ctx->nnz_capacity, ctx->nnz);
  EXPECT_DOUBLE_EQ(ctx->x[ctx->ncols + 23], 1.0 - 0.4);
  cut_restore_rows(env, ctx);
  EXPECT_EQ(ctx->nrows, 1);
  EXPECT_EQ(ctx->nnz, 3);
  EXPECT_EQ(ctx->dim, 3);
}

}  // namespace

namespace {

using Driver = Fixture;

// One 'L' row a.x <= rhs over three 0-1 columns.
TinyMip binary_row(std::vector<double> a, double rhs) {
  TinyMip p;
  p.lb = {0, 0, 0};
  p.ub = {1, 1, 1};
  p.types = "BBB";
  p.rows = {std::move(a)};
  p.sense = "L";
  p.rhs = {rhs};
  return p;
}

// A knapsack-like row with a fractional point: cMIR and strong CG find cuts.
TinyMip knapsack_row() { return binary_row({3, 3, 3}, 4); }

TEST_F(Driver, KindsZeroChargesSevenUnitsPerDirection) {
  make(knapsack_row());
  set_point(ctx, {1.0, 0.34, 0.0});
  cut_add_row_multiple(q, ctx, 0, wc, 1.0);
  SparseInequality *best = nullptr;
  ASSERT_EQ(cut_best_of_kinds(env, nullptr, ctx, q, 1, ctx->x, 0.5, 1e101, nullptr, ctx->lb, ctx->ub, nullptr, nullptr,
                              nullptr, 0, &best, nullptr, nullptr, nullptr),
            0);
  const uint64_t before = wc->count;
  int kind = 7;
  double v = 1;
  ASSERT_EQ(cut_best_of_kinds(env, nullptr, ctx, q, 1, ctx->x, 0.5, 1e101, nullptr, ctx->lb, ctx->ub, nullptr, nullptr,
                              nullptr, 0, &best, &kind, nullptr, &v),
            0);
  EXPECT_EQ(wc->count - before, uint64_t{14} << (wc->shift & 63));
  EXPECT_EQ(kind, -1);
  EXPECT_EQ(v, 0.0);
}

// The driver's buffers made while the context held few appended rows take
// the slacks of rows appended afterwards (within the room grown before): the
// cut of the last row, whose slack lies far beyond the buffers' first size,
// is built without writing past them (the sanitizer build sees any such
// write) and is valid.
TEST_F(Driver, BuffersTakeRowsAppendedAfterThem) {
  make(knapsack_row());
  set_point(ctx, {1.0, 1.0 / 3.0, 0.0});
  ASSERT_EQ(cut_grow_rows(env, ctx, 40, 160), 0);
  const int32_t ind[3] = {0, 1, 2};
  const double val[3] = {3, 3, 3};
  CutSet *set = nullptr;
  ASSERT_EQ(cut_create_cutset(env, 10, 4, 0, 0, nullptr, &set), 0);
  int ncuts = 0;
  int64_t nnz = 0;
  for (int appended : {1, 30}) {
    for (int t = 0; t < appended; ++t) ASSERT_EQ(cut_append_row(env, ctx, 3, ind, val, 'L', 0, 4.0, wc), 0);
    // The base over the context as it now stands.
    cut_free_inequality(env, &q);
    ASSERT_EQ(cut_create_inequality(env, &q, ctx), 0);
    cut_add_row_multiple(q, ctx, ctx->nrows - 1, wc, 1.0);
    double delta = 0, v = 0;
    ASSERT_EQ(cut_separate_with_kind(env, nullptr, ctx, set, q, ctx->x, 0.5, 1e101, nullptr, nullptr, nullptr,
                                     CUT_GEN_CMIR, CUT_TYPE_FROM_KIND, &delta, &v, &ncuts, &nnz),
              0);
    EXPECT_GT(v, 0.0) << appended;   // the cut was built
  }
  ASSERT_EQ(ctx->nrows, 32);
  EXPECT_GE(ncuts, 1);   // equal cuts are stored once
  // Each cut holds at every feasible point with its rows' slacks.
  for (int p = 0; p < set->count; ++p) {
    Cut *c = nullptr;
    if (cut_cutset_get(set, p, &c) || !c) continue;
    for (const auto &pt : knapsack_row().feasible_points(1.0)) {
      const double slack = 4.0 - 3.0 * (pt[0] + pt[1] + pt[2]);
      double a = 0;
      for (int k = 0; k < c->nnz; ++k) {
        ASSERT_LT(c->ind[k], ctx->ncols + ctx->nrows);
        a += c->val[k] * (c->ind[k] < ctx->ncols ? pt[static_cast<size_t>(c->ind[k])] : slack);
      }
      EXPECT_LE(a, c->rhs + 1e-9);
    }
  }
  cut_free_cutset(&set);
}

TEST_F(Driver, CutsGoIntoTheSetWithTheirKindsType) {
  make(knapsack_row());
  // 3x0 + 3x1 + 3x2 <= 4 with x = (1, 1/3, 0): x0 + x1 + x2 <= 1 is violated.
  set_point(ctx, {1.0, 1.0 / 3.0, 0.0});
  cut_add_row_multiple(q, ctx, 0, wc, 1.0);
  CutSet *set = nullptr;
  ASSERT_EQ(cut_create_cutset(env, 10, 4, 0, 0, nullptr, &set), 0);
  int added_kinds = 0, ncuts = 0;
  int64_t nnz = 0;
  double delta = 0, maxv = 0;
  const int kinds = (1 << CUT_GEN_CMIR) | (1 << CUT_GEN_STRONG_CG);
  ASSERT_EQ(cut_separate_all_kinds(env, nullptr, ctx, set, q, 0, 0.5, 1e101, ctx->x, nullptr, nullptr, nullptr, kinds,
                                   CUT_TYPE_FROM_KIND, &added_kinds, &delta, &maxv, &ncuts, &nnz),
            0);
  EXPECT_GT(maxv, 0.0);
  EXPECT_NE(added_kinds & (1 << CUT_GEN_CMIR), 0);
  // Equal cuts are stored once: the set holds what was counted.
  EXPECT_EQ(cut_cutset_live_count(set), ncuts);
  EXPECT_GE(ncuts, 1);
  for (int p = 0; p < set->count; ++p) {
    Cut *c = nullptr;
    if (cut_cutset_get(set, p, &c) || !c) continue;
    EXPECT_EQ(c->type, 5);   // "MIRcuts" for both kinds
    for (const auto &pt : knapsack_row().feasible_points(1.0)) {
      double a = 0;
      for (int k = 0; k < c->nnz; ++k) a += c->val[k] * pt[static_cast<size_t>(c->ind[k])];
      EXPECT_LE(a, c->rhs + 1e-9);
    }
  }
  int first = -1;
  ASSERT_EQ(cut_separate_first_kind(env, nullptr, ctx, set, q, 0, 0.5, 1e101, ctx->x, nullptr, nullptr, nullptr, kinds,
                                    14, &first, &delta, &maxv, &ncuts, &nnz),
            0);
  EXPECT_EQ(first, CUT_GEN_CMIR);
  // The base is left as it was (three columns and the row's slack).
  EXPECT_EQ(q->nnz, 4);
  EXPECT_EQ(q->rhs, 4.0);
  cut_free_cutset(&set);
}

TEST_F(Driver, InequalityIntoASlot) {
  make(knapsack_row());
  CutPool *pool = nullptr;
  ASSERT_EQ(cut_create_pool(env, 1, 0, &pool), 0);
  for (int rep = 0; rep < 2; ++rep) {
    cut_add_coefficient(q, 0, wc, 1.0);
    cut_add_coefficient(q, 1, wc, 1.0);
    cut_set_rhs(q, 1.0);
    cut_raise_rank(q, 1);
    int not_added = -1, pos = -2, rej = -1;
    ASSERT_EQ(cut_add_inequality_to_slot(env, q, pool, 0, 5, &not_added, 1e75, &pos, &rej), 0);
    EXPECT_EQ(not_added, rep);   // the second one is a duplicate
    EXPECT_EQ(rej, 0);
    EXPECT_EQ(q->nnz, 0);        // cleared
  }
  EXPECT_EQ(cut_cutset_live_count(cut_slot_cutset(pool, 0)), 1);
  cut_free_pool(&pool);
}

TEST_F(Driver, EliminationWithNoAllowanceScansNothing) {
  make(five_rows());
  cut_add_row_multiple(q, ctx, 0, wc, 1.0);
  const int32_t def_row[3] = {3, -1, -1};
  const double def_coef[3] = {1, 0, 0};
  int elim = 7;
  EXPECT_EQ(cut_eliminate_columns_by_rows(env, q, ctx, 0, def_row, def_coef, 1e-6, 1e6, &elim, wc), 0);
  EXPECT_EQ(elim, 0);
  EXPECT_EQ(q->nnz, 3);
  // With an allowance, x0 is eliminated through row 3 (x0 <= 1).
  EXPECT_EQ(cut_eliminate_columns_by_rows(env, q, ctx, 5, def_row, def_coef, 1e-6, 1e6, &elim, wc), 4);
  EXPECT_EQ(elim, 1);
  EXPECT_EQ(cut_get_coefficient(q, 0, wc), 0.0);
}

}  // namespace

namespace {

// Two runs of the separator on equal contexts charge the same work and add the
// same cuts.
TEST(CutKernel, SeparatorRunsRepeatExactly) {
  vtest::TestEnv env;
  TinyMip p;
  p.lb = {0, 0, 0, 0, 0};
  p.ub = {1, 3, 4, 1, 3};
  p.types = "BICBI";
  p.rows = {{3, 2, 1, 4, 0}, {0, 1, -1, 2, 3}, {1, 1, 1, 1, 1}, {2, 0, 3, 0, 1}};
  p.sense = "LLGE";
  p.rhs = {6.5, 3, 2, 5};
  std::vector<uint64_t> work;
  std::vector<std::vector<double>> sets;
  for (int run = 0; run < 2; ++run) {
    SeparationContext *ctx = make_context(env, p);
    set_point(ctx, {0.5, 1.25, 0.7, 0.3, 0.9});
    CutPool *pool = nullptr;
    ASSERT_EQ(cut_create_pool(env, p.m(), 0, &pool), 0);
    WorkCounter *wc = env_counter(env);
    const uint64_t before = wc->count;
    int added = 0;
    int64_t nnz = 0;
    ASSERT_EQ(cut_separate_mir_flow(env, nullptr, nullptr, nullptr, nullptr, ctx, 50, 10000, 3, 3, pool, 0, 0, &added,
                                    &nnz),
              0);
    work.push_back(wc->count - before);
    std::vector<double> flat;
    CutSet *slot = cut_slot_cutset(pool, 0);
    for (int q = 0; q < slot->count; ++q) {
      Cut *c = nullptr;
      if (cut_cutset_get(slot, q, &c) || !c) continue;
      flat.push_back(c->rhs);
      for (int k = 0; k < c->nnz; ++k) flat.push_back(c->ind[k]), flat.push_back(c->val[k]);
    }
    sets.push_back(flat);
    cut_free_pool(&pool);
    cut_free_sep_context(env, &ctx);
  }
  EXPECT_EQ(work[0], work[1]);
  EXPECT_EQ(sets[0], sets[1]);
}

}  // namespace

namespace {

using Context = Fixture;

// Slack bounds: [0, 0] for an equation; 1e20 when the activity needs an
// infinite bound; an integral slack's bound rounded down, up to 1e-10 below an
// integer.
TEST_F(Context, SlackBounds) {
  TinyMip p;
  p.lb = {0, 0, -1e20};
  p.ub = {1, 2, 5};
  p.types = "BIC";
  p.rows = {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 1}};
  p.sense = "ELLL";
  p.rhs = {1, 3.99999999995, 3.9999, 2};
  make(p);
  ctx->ctype[3 + 1] = 'I';
  ctx->ctype[3 + 2] = 'I';
  cut_compute_slack_bounds(ctx, ctx->lb, ctx->ub, 0, 4, ctx->lb, ctx->ub, wc);
  EXPECT_EQ(ctx->lb[3], 0.0);
  EXPECT_EQ(ctx->ub[3], 0.0);
  EXPECT_EQ(ctx->ub[4], 4.0);
  EXPECT_EQ(ctx->ub[5], 3.0);
  EXPECT_EQ(ctx->ub[6], 1e20);   // +x2 needs its lower bound -1e20
  // Slack values: 0 for the equation, rhs - activity for an 'L' row.
  set_point(ctx, {0.5, 1.0, 0.0});
  EXPECT_EQ(ctx->x[3], 0.0);
  EXPECT_DOUBLE_EQ(ctx->x[5], 3.9999 - 1.5);
}

}  // namespace

namespace {

using Relaxed = Fixture;

// A term that vanishes under the multiplier is relaxed to its bound: never on
// an equation, and only with a finite bound on the side the sense needs.
TEST_F(Relaxed, TinyTermsMoveToTheirBoundOrAbort) {
  TinyMip p;
  p.lb = {0, -2e7, 0};
  p.ub = {1, 5, 1};
  p.types = "BCB";
  p.rows = {{1, 1e-12, 0}, {1, 0, 1e-12}, {1, 1e-12, 0}};
  p.sense = "ELL";
  p.rhs = {1, 1, 1};
  make(p);
  struct Case { int row; int aborted; };
  const Case cases[] = {{0, 1}, {1, 0}, {2, 1}};
  for (const Case &c : cases) {
    cut_clear_inequality(q, wc);
    EXPECT_EQ(cut_add_row_multiple_relaxed(q, ctx, c.row, wc, 1.0), c.aborted) << "row " << c.row;
    EXPECT_EQ(q->rhs, 1.0) << "row " << c.row;   // 0 * bound moved: the right-hand side is the row's
  }
}

}  // namespace

namespace {

// A problem of two integer columns in [0, 3] with unit costs, no rows yet.
void two_integer_columns(vtest::ApiEnv &api, const char *name, VRNLPptr *out) {
  int st = 0;
  *out = VRNcreateprob(api.env, &st, name);
  ASSERT_EQ(st, 0);
  const double obj[] = {1, 1}, ub[] = {3, 3};
  const char types[] = {'I', 'I'};
  ASSERT_EQ(VRNnewcols(api.env, *out, 2, obj, nullptr, ub, types, nullptr), 0);
}

// A context over an LP with cut rows holds every LP row: the model's rows at
// rank 0, each pool cut row at its cut's rank (the rows follow the active
// list), and a row of the node's local-cut list at the local rank, which the
// pool cut rows after it skip.
TEST(ContextRows, LpRowsCarryThePoolRanks) {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  ASSERT_NO_FATAL_FAILURE(two_integer_columns(api, "ranks", &lp));
  const double rhs = 4;
  const char sense = 'L';
  const int beg = 0, rind[] = {0, 1};
  const double rval[] = {1, 2};
  ASSERT_EQ(VRNaddrows(api.env, lp, 0, 1, 2, &rhs, &sense, &beg, rind, rval, nullptr, nullptr), 0);
  auto *env = reinterpret_cast<Environment *>(api.env);
  auto *p = reinterpret_cast<vrnlp *>(lp);
  MipObject mip{};
  mip.row_count = 1;
  ASSERT_EQ(cut_create_pool(env, 1, 1, &mip.transformed_cuts), 0);
  CutPool *pool = mip.transformed_cuts;
  // The first cut row, then a local cut row, then the second cut row.
  const int ranks[] = {2, 5};
  int position = 0;
  for (int k = 0; k < 2; ++k) {
    int32_t ind[] = {k};
    double val[] = {1};
    int dup = 0, pos = -1, rej = 0;
    ASSERT_EQ(cut_add_to_slot(env, pool, 0, CUT_MIR, ranks[k], 1, 'L', 2.0 + k, 1e75, ind, val, &dup, &pos, &rej),
              0);
    ASSERT_EQ(cut_merge_slot_into_pool(env, pool, 0, &position, nullptr), 0);
    ASSERT_EQ(cut_install_cuts_as_rows(env, p, pool, 0), 0);
    cut_pool_clear_slot(env, pool, 0);
    if (k == 0) {
      const double r = 3;
      const char s = 'L';
      const int b = 0, i2[] = {0, 1};
      const double v2[] = {1, 1};
      ASSERT_EQ(VRNaddrows(api.env, lp, 0, 1, 2, &r, &s, &b, i2, v2, nullptr, nullptr), 0);
    }
  }
  ASSERT_EQ(VRNgetnumrows(api.env, lp), 4);
  MipSearchRecord rec{};
  ASSERT_EQ(mip_nodecuts_create(env, 1, nullptr, &rec.local_cuts), 0);
  ASSERT_EQ(mip_nodecuts_add(env, rec.local_cuts, 0, 2), 0);   // row 2 is the node's local cut
  SeparationContext *ctx = nullptr;
  ASSERT_EQ(cut_create_sep_context(env, &ctx, p, p, &mip, 1, 0), 0);
  ASSERT_EQ(cut_load_rows_and_bounds(env, ctx, p, p, &mip, &rec), 0);
  ASSERT_EQ(ctx->nrows, 4);
  EXPECT_EQ(ctx->row_rank[0], 0);
  EXPECT_EQ(ctx->row_rank[1], 2);
  EXPECT_EQ(ctx->row_rank[2], CUT_RANK_LOCAL);
  EXPECT_EQ(ctx->row_rank[3], 5);
  cut_free_sep_context(env, &ctx);
  mip_nodecuts_free(env, &rec.local_cuts);
  cut_free_pool(&mip.transformed_cuts);
  VRNfreeprob(api.env, &lp);
}

}  // namespace

namespace {

// A node LP after the root moved a model row into the lazy set: the row stays
// in the LP empty ('L', right-hand side 0).  Loading a node context from that
// LP gives the empty row its own slack bounds [0, 0] and leaves the MIP
// object's bounds of the model row's slack as they were (a later separation
// over the model's rows would otherwise take the row as an equation), while
// a model row still in the LP has its slack bound tightened and stored.  A
// model row's slack lower bound above the empty row's 0 does not reach the
// context either.
TEST(ContextRows, RowsMovedIntoTheLazySetKeepTheModelRowsSlackBounds) {
  struct Case {
    const char *name;
    double moved_slack_lower;
  };
  for (const Case &c : {Case{"slack from 0", 0.0}, Case{"slack from 1", 1.0}}) {
    SCOPED_TRACE(c.name);
    vtest::ApiEnv api;
    VRNLPptr lp = nullptr;
    ASSERT_NO_FATAL_FAILURE(two_integer_columns(api, "moved", &lp));
    // Row 0 (kept): x0 + 2 x1 <= 4.  Row 1 (moved, model row x0 + x1 <= 5):
    // the empty row of the LP.
    const double rhs[] = {4, 0};
    const char sense[] = {'L', 'L'};
    const int beg[] = {0, 2}, rind[] = {0, 1};
    const double rval[] = {1, 2};
    ASSERT_EQ(VRNaddrows(api.env, lp, 0, 2, 2, rhs, sense, beg, rind, rval, nullptr, nullptr), 0);
    auto *env = reinterpret_cast<Environment *>(api.env);
    auto *p = reinterpret_cast<vrnlp *>(lp);
    MipObject mip{};
    mip.row_count = 2;
    mip.slack_base = 2;
    double lower[] = {0, 0, 0, c.moved_slack_lower}, upper[] = {3, 3, 1e75, 5};
    mip.lower_bounds = lower;
    mip.upper_bounds = upper;
    char moved[] = {0, 1};
    mip.lazy_moved_rows = moved;
    ASSERT_EQ(cut_create_pool(env, 2, 2, &mip.transformed_cuts), 0);
    MipSearchRecord rec{};
    SeparationContext *ctx = nullptr;
    ASSERT_EQ(cut_create_sep_context(env, &ctx, p, p, &mip, 1, 0), 0);
    ASSERT_EQ(cut_load_rows_and_bounds(env, ctx, p, p, &mip, &rec), 0);
    ASSERT_EQ(ctx->nrows, 2);
    EXPECT_EQ(upper[2], 4.0);   // the kept row: 4 - 0, stored
    EXPECT_EQ(ctx->ub[2], 4.0);
    EXPECT_EQ(upper[3], 5.0);   // the moved row: untouched
    EXPECT_EQ(lower[3], c.moved_slack_lower);
    EXPECT_EQ(ctx->lb[3], 0.0);   // the empty row's own
    EXPECT_EQ(ctx->ub[3], 0.0);
    cut_free_sep_context(env, &ctx);
    cut_free_pool(&mip.transformed_cuts);
    VRNfreeprob(api.env, &lp);
  }
}

}  // namespace

namespace {

using BestOfKinds = Fixture;

// sum x_j <= b with x_j <= u_j y_j: a single-node flow set on which both the
// complemented MIR and the flow cover generator can cut.
TinyMip arcs_for_the_driver(const std::vector<double> &u, double b) {
  TinyMip p;
  const size_t k = u.size();
  p.types = std::string(k, 'C') + std::string(k, 'B');
  p.lb.assign(2 * k, 0.0);
  p.ub = u;
  p.ub.insert(p.ub.end(), k, 1.0);
  p.rows.push_back(std::vector<double>(2 * k, 0.0));
  for (size_t j = 0; j < k; ++j) p.rows[0][j] = 1.0;
  for (size_t j = 0; j < k; ++j) {
    std::vector<double> r(2 * k, 0.0);
    r[j] = 1.0;
    r[k + j] = -u[j];
    p.rows.push_back(r);
    p.partner.push_back(static_cast<int>(k + j));
  }
  p.partner.insert(p.partner.end(), k, -1);
  p.sense = std::string(k + 1, 'L');
  p.rhs.assign(k + 1, 0.0);
  p.rhs[0] = b;
  return p;
}

// The driver keeps, of the two generators, the cut of the larger score (the
// earlier kind unless the later one scores more), hands out that cut's own
// violation, and adds only that cut.  Each generator is also run alone on
// the same base and scored at the same point, as the driver must score it.
TEST_F(BestOfKinds, TheCutOfTheLargerScoreIsKeptWithItsOwnViolation) {
  struct Case {
    std::vector<double> u;
    double b;
    std::vector<double> x;
  };
  const Case cases[] = {
      {{3, 3}, 4, {2, 2, 2.0 / 3, 2.0 / 3}},
      {{3, 3}, 4, {3, 1, 1, 1.0 / 3}},
      {{4, 3, 2}, 5, {3, 2, 0, 0.75, 2.0 / 3, 0}},
      {{4, 3, 2}, 5, {2, 1, 2, 0.5, 1.0 / 3, 1}},
      {{5, 2, 2}, 6, {4, 1, 1, 0.8, 0.5, 0.5}},
      {{7, 4, 3}, 8, {5, 3, 0, 5.0 / 7, 0.75, 0}},
      {{7, 4, 3}, 8, {4, 2, 2, 4.0 / 7, 0.5, 2.0 / 3}},
  };
  const int kinds[2] = {CUT_GEN_CMIR, CUT_GEN_FLOW_COVER};
  int both = 0, later = 0;
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    const TinyMip p = arcs_for_the_driver(cases[c].u, cases[c].b);
    const auto feasible = p.feasible_points(0.5);
    make(p);
    set_point(ctx, cases[c].x);
    cut_add_row_multiple(q, ctx, 0, wc, 1.0);
    SparseInequality *alone = nullptr;
    ASSERT_EQ(cut_create_inequality(env, &alone, ctx), 0);
    double score[2] = {0, 0}, viol[2] = {0, 0};
    std::vector<std::vector<std::pair<int, double>>> cuts(2);
    std::vector<double> rhs(2, 0.0);
    for (int g = 0; g < 2; ++g) {
      double delta = 0;
      ASSERT_EQ(cut_dispatch_generator(env, nullptr, ctx, q, ctx->x, nullptr, 0.5, 1e101, nullptr, nullptr, kinds[g],
                                       alone, &delta, &viol[g]),
                0);
      if (!(viol[g] > 0)) continue;
      score[g] = cut_score_inequality_as_cut(alone, ctx->x, nullptr, ctx->lb, ctx->ub, nullptr, 0.001, nullptr, nullptr,
                                             nullptr, wc);
      for (int k = 0; k < alone->nnz; ++k) cuts[g].push_back({alone->ind[k], alone->val[k]});
      rhs[g] = alone->rhs;
      EXPECT_LE(tinyctx::worst_violation(alone->nnz, alone->ind, alone->val, alone->rhs, feasible), 1e-9) << c;
    }
    cut_free_inequality(env, &alone);
    both += score[0] > 0 && score[1] > 0;
    const int want = score[1] > score[0] ? 1 : score[0] > 0 ? 0 : -1;
    later += want == 1 && score[0] > 0;

    SparseInequality *best = nullptr;
    int kind = -1;
    double v = 0, delta = 0;
    ASSERT_EQ(cut_best_of_kinds(env, nullptr, ctx, q, 0, ctx->x, 0.5, 1e101, nullptr, ctx->lb, ctx->ub, nullptr,
                                nullptr, nullptr, (1 << kinds[0]) | (1 << kinds[1]), &best, &kind, &delta, &v),
              0);
    if (want < 0) {
      EXPECT_EQ(kind, -1) << c;
      EXPECT_EQ(v, 0.0) << c;
    } else {
      EXPECT_EQ(kind, kinds[want]) << c;
      EXPECT_EQ(v, viol[want]) << c;
      ASSERT_NE(best, nullptr);
      ASSERT_EQ(best->nnz, static_cast<int>(cuts[static_cast<size_t>(want)].size())) << c;
      for (const auto &e : cuts[static_cast<size_t>(want)])
        EXPECT_EQ(cut_get_coefficient(best, e.first, wc), e.second) << c;
      EXPECT_EQ(best->rhs, rhs[static_cast<size_t>(want)]) << c;
    }
    // Through the base-row driver exactly the kept cut reaches the set.
    CutSet *set = nullptr;
    ASSERT_EQ(cut_create_cutset(env, 10, 4, 0, 0, nullptr, &set), 0);
    int got_kind = -1, ncuts = 0;
    int64_t nnz = 0;
    ASSERT_EQ(cut_separate_base_row(env, nullptr, ctx, set, q, 0, 0.5, 1e101, ctx->x, nullptr, ctx->lb, ctx->ub,
                                    nullptr, nullptr, nullptr, (1 << kinds[0]) | (1 << kinds[1]), CUT_TYPE_FROM_KIND,
                                    &got_kind, &delta, &v, &ncuts, &nnz),
              0);
    EXPECT_EQ(ncuts, want < 0 ? 0 : 1) << c;
    EXPECT_EQ(cut_cutset_live_count(set), ncuts) << c;
    for (int pos = 0; pos < set->count; ++pos) {
      Cut *cut = nullptr;
      if (cut_cutset_get(set, pos, &cut) || !cut) continue;
      EXPECT_EQ(cut->type, cut_kind_cut_type(kinds[want])) << c;
      EXPECT_EQ(cut->nnz, static_cast<int>(cuts[static_cast<size_t>(want)].size())) << c;
    }
    cut_free_cutset(&set);
    TearDown();
  }
  // The table is not vacuous: on some points both generators cut, and on
  // some the later kind scores more.
  EXPECT_GE(both, 1);
  EXPECT_GE(later, 1);
}


// Every 0-1 point of the box and the points of a 0.25 grid of it.
std::vector<std::vector<double>> box_points(int n, double step) {
  std::vector<std::vector<double>> pts;
  std::vector<double> v(static_cast<size_t>(n), 0.0);
  while (true) {
    pts.push_back(v);
    int j = 0;
    for (; j < n; ++j) {
      v[static_cast<size_t>(j)] += step;
      if (v[static_cast<size_t>(j)] <= 1 + 1e-9) break;
      v[static_cast<size_t>(j)] = 0;
    }
    if (j == n) break;
  }
  return pts;
}

// q := row 0 of p over the structural columns.
void load_row(SparseInequality *q, WorkCounter *wc, const TinyMip &p) {
  for (int j = 0; j < p.n(); ++j)
    if (p.a(0, j) != 0) cut_add_coefficient(q, j, wc, p.a(0, j));
  cut_set_rhs(q, p.rhs[0]);
}

double lhs_at(int nnz, const int32_t *ind, const double *val, const std::vector<double> &v) {
  double s = 0;
  for (int k = 0; k < nnz; ++k) s += val[k] * v[static_cast<size_t>(ind[k])];
  return s;
}

// Knapsacks over three 0-1 columns: the strengthened row keeps every 0-1
// point the row keeps, is implied by nothing weaker (every grid point of the
// box it keeps, the row keeps), and cuts off a grid point the row keeps.
TEST_F(Inequality, StrengtheningTightensAKnapsackAndKeepsItsIntegerPoints) {
  const std::vector<std::vector<double>> rows = {{3, 3, 3, 4}, {3, 2, 2, 4}, {3, 3, 2, 5}, {0.6, 0.6, 0, 1}};
  for (const auto &r : rows) {
    const TinyMip p = binary_row({r[0], r[1], r[2]}, r[3]);
    make(p);
    load_row(q, wc, p);
    std::vector<int32_t> ind0(q->ind, q->ind + q->nnz);
    std::vector<double> val0(q->val, q->val + q->nnz);
    const double rhs0 = q->rhs;
    cut_strengthen_inequality(env, q, ctx, 3);
    EXPECT_EQ(q->origin, CUT_ORIGIN_NONE) << "row " << r[0] << "," << r[1] << "," << r[2] << " <= " << r[3];
    bool strictly = false;
    for (const auto &v : box_points(3, 0.25)) {
      const bool keeps_row = lhs_at(static_cast<int>(ind0.size()), ind0.data(), val0.data(), v) <= rhs0 + 1e-9;
      const bool keeps_cut = lhs_at(q->nnz, q->ind, q->val, v) <= q->rhs + 1e-9;
      const bool integral = std::all_of(v.begin(), v.end(), [](double x) { return x == 0 || x == 1; });
      if (integral) {
        EXPECT_EQ(keeps_cut, keeps_row) << "0-1 point " << v[0] << v[1] << v[2];
      }
      if (keeps_cut) {
        EXPECT_TRUE(keeps_row) << "the strengthened row is weaker at " << v[0] << "," << v[1] << "," << v[2];
      }
      strictly |= keeps_row && !keeps_cut;
    }
    EXPECT_TRUE(strictly) << "row " << r[0] << "," << r[1] << "," << r[2] << " <= " << r[3] << " not tightened";
    cut_free_inequality(env, &q);
    cut_free_sep_context(env, &ctx);
  }
}

// A row already as tight as it gets stays as it is, its origin kept.
TEST_F(Inequality, StrengtheningLeavesATightRowAlone) {
  const TinyMip p = binary_row({1, 1, 1}, 1);
  make(p);
  load_row(q, wc, p);
  const int origin = q->origin;
  const double rhs = q->rhs;
  cut_strengthen_inequality(env, q, ctx, 3);
  EXPECT_EQ(q->origin, origin);
  EXPECT_EQ(q->rhs, rhs);
  EXPECT_EQ(q->nnz, 3);
}

// 2x0 + 3x1 - 2x2 <= -3 over integers x0, x1 in [0, 5], x2 in [0, 4]: the
// narrowed bounds hold every integer point of the row and are its hull.
TEST_F(Inequality, BoundsFromTheInequalityHoldItsIntegerPointsAndAreTight) {
  TinyMip p;
  p.lb = {0, 0, 0};
  p.ub = {5, 5, 4};
  p.types = "III";
  p.rows = {{2, 3, -2}};
  p.sense = "L";
  p.rhs = {-3};
  make(p);
  load_row(q, wc, p);
  std::vector<double> lo(3, 1e100), hi(3, -1e100);
  for (const auto &v : p.feasible_points(1.0))
    for (int j = 0; j < 3; ++j) {
      lo[static_cast<size_t>(j)] = std::min(lo[static_cast<size_t>(j)], v[static_cast<size_t>(j)]);
      hi[static_cast<size_t>(j)] = std::max(hi[static_cast<size_t>(j)], v[static_cast<size_t>(j)]);
    }
  std::vector<double> glb(static_cast<size_t>(ctx->dim), -1e30), gub(static_cast<size_t>(ctx->dim), 1e30);
  std::vector<int32_t> list(static_cast<size_t>(ctx->dim), -1);
  int count = -1;
  ASSERT_EQ(cut_tighten_bounds_from_inequality(env, q, ctx, glb.data(), gub.data(), &count, list.data()), 0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_LE(ctx->lb[j], lo[static_cast<size_t>(j)]) << "column " << j;
    EXPECT_GE(ctx->ub[j], hi[static_cast<size_t>(j)]) << "column " << j;
    EXPECT_EQ(ctx->lb[j], lo[static_cast<size_t>(j)]) << "column " << j;
    EXPECT_EQ(ctx->ub[j], hi[static_cast<size_t>(j)]) << "column " << j;
    EXPECT_EQ(glb[static_cast<size_t>(j)], ctx->lb[j]);
    EXPECT_EQ(gub[static_cast<size_t>(j)], ctx->ub[j]);
  }
  // x0 and x1 lose upper bounds, x2 its lower bound: listed in entry order.
  ASSERT_EQ(count, 3);
  std::vector<int32_t> listed(list.begin(), list.begin() + 3);
  std::vector<int32_t> order(q->ind, q->ind + q->nnz);
  EXPECT_EQ(listed, order);
  // A second pass finds nothing more.
  ASSERT_EQ(cut_tighten_bounds_from_inequality(env, q, ctx, nullptr, nullptr, &count, nullptr), 0);
  EXPECT_EQ(count, 0);
}

// x0 + s0 + s1 <= 0.5 with s0 the slack of the model row and s1 that of a row
// appended to the context: all three bounds narrow in the context, but only
// the column and the model row's slack are listed and carried out.
TEST_F(Inequality, BoundsFromTheInequalityCarryColumnsAndModelSlacksOnly) {
  make(pair_row('G', 0.25));
  ASSERT_EQ(cut_grow_rows(env, ctx, 1, 2), 0);
  const int32_t ind[2] = {0, 1};
  const double val[2] = {1, 1};
  ASSERT_EQ(cut_append_row(env, ctx, 2, ind, val, 'G', 1, 0.25, wc), 0);
  const int s0 = ctx->ncols, s1 = ctx->ncols + 1;
  ASSERT_EQ(ctx->model_rows, 1);
  ASSERT_EQ(ctx->lb[s0], 0.0);
  ASSERT_EQ(ctx->lb[s1], 0.0);
  ASSERT_GT(ctx->ub[s1], 0.5);
  // An inequality over the grown space.
  cut_free_inequality(env, &q);
  ASSERT_EQ(cut_create_inequality(env, &q, ctx), 0);
  cut_add_coefficient(q, 0, wc, 1.0);
  cut_add_coefficient(q, s0, wc, 1.0);
  cut_add_coefficient(q, s1, wc, 1.0);
  cut_set_rhs(q, 0.5);
  std::vector<double> glb(static_cast<size_t>(ctx->dim), -1e30), gub(static_cast<size_t>(ctx->dim), 1e30);
  std::vector<int32_t> list(static_cast<size_t>(ctx->dim), -1);
  int count = -1;
  ASSERT_EQ(cut_tighten_bounds_from_inequality(env, q, ctx, glb.data(), gub.data(), &count, list.data()), 0);
  EXPECT_EQ(ctx->ub[0], 0.0);   // a 0-1 column rounds down to 0
  EXPECT_LT(ctx->ub[s0], 0.51);
  EXPECT_LT(ctx->ub[s1], 0.51);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], s0);
  EXPECT_EQ(gub[0], ctx->ub[0]);
  EXPECT_EQ(gub[static_cast<size_t>(s0)], ctx->ub[s0]);
  EXPECT_EQ(glb[static_cast<size_t>(s0)], ctx->lb[s0]);
  EXPECT_EQ(gub[static_cast<size_t>(s1)], 1e30);   // the appended row's slack stays out
  EXPECT_EQ(glb[static_cast<size_t>(s1)], -1e30);
}

}  // namespace
