// Bound propagation through piecewise-linear and indicator constraints: the
// bounds the basic presolve derives (the engine with the constraints'
// propagators attached) on hand cases, and on generated tiny models whose
// feasible points the test enumerates: no feasible point may fall outside the
// propagated bounds, and a model found infeasible has none.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kInf = 1e20;
constexpr int kInfeasible = 1117;

struct Bounds {
  int status = 0;
  std::vector<double> lb, ub;
};

Bounds propagate(vtest::DenseModel &d) {
  Bounds b;
  const int n = VRNgetnumcols(d.env, d.lp);
  b.lb.assign(n, 0);
  b.ub.assign(n, 0);
  b.status = pre_basic_presolve(reinterpret_cast<Environment *>(d.env), reinterpret_cast<vrnlp *>(d.lp), b.lb.data(),
                                b.ub.data(), nullptr);
  return b;
}

// ---------------------------------------------------------------------------
// Hand cases

TEST(GcProp, AbsoluteValueBoundsBothWays) {
  struct Case {
    const char *name;
    double xl, xu, yl, yu;
    int status;
    double ex_l, ex_u, ey_l, ey_u;  // expected bounds (x, y) when feasible
  } cases[] = {
      {"y_in_0_2", -kInf, kInf, 0, 2, 0, -2, 2, 0, 2},
      {"x_in_1_3", 1, 3, -kInf, kInf, 0, 1, 3, 1, 3},
      {"x_in_-4_1", -4, 1, -kInf, kInf, 0, -4, 1, 0, 4},
      {"y_below_0", -kInf, kInf, -5, -1, kInfeasible, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    vtest::DenseModel d(1, {0, 0}, {c.xl, c.yl}, {c.xu, c.yu}, {}, "", {});
    ASSERT_EQ(VRNEaddabs(d.env, d.lp, 1, 0, nullptr), 0);
    const Bounds b = propagate(d);
    ASSERT_EQ(b.status, c.status) << c.name;
    if (c.status) continue;
    EXPECT_NEAR(b.lb[0], c.ex_l, 1e-9) << c.name;
    EXPECT_NEAR(b.ub[0], c.ex_u, 1e-9) << c.name;
    EXPECT_NEAR(b.lb[1], c.ey_l, 1e-9) << c.name;
    EXPECT_NEAR(b.ub[1], c.ey_u, 1e-9) << c.name;
    // Outward: never inside the exact bounds.
    EXPECT_LE(b.lb[0], c.ex_l) << c.name;
    EXPECT_GE(b.ub[0], c.ex_u) << c.name;
    EXPECT_LE(b.lb[1], c.ey_l) << c.name;
    EXPECT_GE(b.ub[1], c.ey_u) << c.name;
  }
}

TEST(GcProp, IndicatorFixesItsColumnOrItsRow) {
  // Columns x1, x2, z.
  struct Case {
    const char *name;
    std::vector<double> lb, ub;
    std::vector<double> a;  // over x1, x2
    char sense;
    double rhs;
    int type, complemented;
    std::vector<double> elb, eub;
  } cases[] = {
      // z = 1 -> x1 + x2 <= 1 with x1, x2 >= 1: z must be 0.
      {"cannot_hold", {1, 1, 0}, {5, 5, 1}, {1, 1}, 'L', 1, 1, 0, {1, 1, 0}, {5, 5, 0}},
      // z fixed to 1: x1 + x2 <= 1 bounds x1 and x2.
      {"row_when_on", {0, 0, 1}, {5, 5, 1}, {1, 1}, 'L', 1, 1, 0, {0, 0, 1}, {1, 1, 1}},
      // z fixed to 0: the row says nothing.
      {"no_row_when_off", {0, 0, 0}, {5, 5, 0}, {1, 1}, 'L', 1, 1, 0, {0, 0, 0}, {5, 5, 0}},
      {"no_row_when_off_complemented", {0, 0, 1}, {5, 5, 1}, {1, 1}, 'L', 1, 1, 1, {0, 0, 1}, {5, 5, 1}},
      // x1 + x2 <= 10 holds for all bounds: z = 1 (reverse rule).
      {"always_holds", {0, 0, 0}, {2, 2, 1}, {1, 1}, 'L', 10, 2, 0, {0, 0, 1}, {2, 2, 1}},
      {"always_holds_complemented", {0, 0, 0}, {2, 2, 1}, {1, 1}, 'L', 10, 2, 1, {0, 0, 0}, {2, 2, 0}},
      // z fixed off under the reverse rule: x1 + x2 >= 3 must fail, x1 + x2 <= 3.
      {"violated_when_off", {0, 0, 0}, {5, 5, 0}, {1, 1}, 'G', 3, 2, 0, {0, 0, 0}, {3, 3, 0}},
      // Equality part with z on: x1 + x2 = 6 with x2 <= 2 gives x1 >= 4.
      {"equality_when_on", {0, 0, 1}, {5, 2, 1}, {1, 1}, 'E', 6, 1, 0, {4, 1, 1}, {5, 2, 1}},
  };
  for (const Case &c : cases) {
    vtest::DenseModel d(1, {0, 0, 0}, c.lb, c.ub, {}, "", {});
    ASSERT_EQ(VRNcopyctype(d.env, d.lp, "CCB"), 0);
    const int ind[] = {0, 1};
    ASSERT_EQ(VRNEaddindconstr(d.env, d.lp, 2, c.complemented, 2, c.rhs, c.sense, ind, c.a.data(), c.type, nullptr),
              0);
    const Bounds b = propagate(d);
    ASSERT_EQ(b.status, 0) << c.name;
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(b.lb[j], c.elb[j], 1e-9) << c.name << " " << j;
      EXPECT_NEAR(b.ub[j], c.eub[j], 1e-9) << c.name << " " << j;
    }
  }
}

TEST(GcProp, IndicatorWithEmptyLinearPart) {
  // z = 1 -> 0 <= -1: z = 0.  z = 1 <- 0 <= 1: z = 1.
  struct Case {
    double rhs;
    int type;
    double elb, eub;
  } cases[] = {{-1, 1, 0, 0}, {1, 2, 1, 1}, {1, 1, 0, 1}};
  for (const Case &c : cases) {
    vtest::DenseModel d(1, {0}, {0}, {1}, {}, "", {});
    ASSERT_EQ(VRNcopyctype(d.env, d.lp, "B"), 0);
    ASSERT_EQ(VRNEaddindconstr(d.env, d.lp, 0, 0, 0, c.rhs, 'L', nullptr, nullptr, c.type, nullptr), 0);
    const Bounds b = propagate(d);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(b.lb[0], c.elb) << c.rhs << " " << c.type;
    EXPECT_EQ(b.ub[0], c.eub) << c.rhs << " " << c.type;
  }
}

// ---------------------------------------------------------------------------
// Enumerated tiny models

// f at v for breakpoints (bx, by) with the two ray slopes (1e20: no ray, f
// is not defined beyond that end); at a jump both values are taken (out).
void pwl_values(const std::vector<double> &bx, const std::vector<double> &by, double before, double after, double v,
                std::vector<double> *out) {
  out->clear();
  const size_t n = bx.size();
  if (v < bx[0]) {
    if (before < kInf) out->push_back(by[0] + (v - bx[0]) * before);
    return;
  }
  if (v > bx[n - 1]) {
    if (after < kInf) out->push_back(by[n - 1] + (v - bx[n - 1]) * after);
    return;
  }
  for (size_t k = 0; k < n; ++k)
    if (bx[k] == v) out->push_back(by[k]);
  if (!out->empty()) return;
  for (size_t k = 0; k + 1 < n; ++k)
    if (bx[k] < v && v < bx[k + 1]) {
      out->push_back(by[k] + (v - bx[k]) * (by[k + 1] - by[k]) / (bx[k + 1] - bx[k]));
      return;
    }
}

TEST(GcProp, PiecewiseLinearBoundsKeepEveryFeasiblePoint) {
  std::mt19937 rng(20261219);
  std::uniform_int_distribution<int> small(-4, 4), count(1, 4), coin(0, 3);
  int tightened = 0, infeasible = 0;
  for (int trial = 0; trial < 300; ++trial) {
    // Breakpoints on integers, some repeated (jumps), ray slopes -2..2.
    std::vector<double> bx, by;
    int at = small(rng);
    const int n = count(rng);
    for (int k = 0; k < n; ++k) {
      bx.push_back(at);
      by.push_back(small(rng));
      if (coin(rng) == 0 && k + 1 < n) {
        bx.push_back(at);  // a jump
        by.push_back(small(rng));
        ++k;
      }
      at += 1 + coin(rng);
    }
    // Sometimes no ray on a side: the function ends at its last point.
    const double before = coin(rng) == 0 ? kInf : small(rng) / 2.0, after = coin(rng) == 0 ? kInf : small(rng) / 2.0;
    // Bounds on x and y: infinite or small integers.
    auto bound = [&](bool upper) { return coin(rng) == 0 ? (upper ? kInf : -kInf) : double(small(rng)); };
    double xl = bound(false), xu = bound(true), yl = bound(false), yu = bound(true);
    if (xl > xu) std::swap(xl, xu);
    if (yl > yu) std::swap(yl, yu);
    vtest::DenseModel d(1, {0, 0}, {xl, yl}, {xu, yu}, {}, "", {});
    ASSERT_EQ(VRNaddpwl(d.env, d.lp, 1, 0, before, after, static_cast<int>(bx.size()), bx.data(), by.data(), nullptr),
              0);
    const Bounds b = propagate(d);
    ASSERT_TRUE(b.status == 0 || b.status == kInfeasible) << b.status;
    infeasible += b.status ? 1 : 0;
    tightened += !b.status && (b.lb[0] > xl || b.ub[0] < xu || b.lb[1] > yl || b.ub[1] < yu) ? 1 : 0;
    // Feasible points: x on a fine grid over a wide window and at every
    // breakpoint, y = f(x) within y's bounds.
    std::vector<double> xs, ys;
    for (int k = -320; k <= 320; ++k) xs.push_back(k / 16.0);
    for (double v : bx) xs.push_back(v);
    int feasible = 0;
    for (double x : xs) {
      if (x < xl || x > xu) continue;
      pwl_values(bx, by, before, after, x, &ys);
      for (double y : ys) {
        if (y < yl - 1e-12 || y > yu + 1e-12) continue;
        ++feasible;
        if (b.status) continue;
        EXPECT_GE(x, b.lb[0] - 1e-9) << trial;
        EXPECT_LE(x, b.ub[0] + 1e-9) << trial;
        EXPECT_GE(y, b.lb[1] - 1e-9) << trial;
        EXPECT_LE(y, b.ub[1] + 1e-9) << trial;
      }
    }
    if (b.status == kInfeasible) {
      EXPECT_EQ(feasible, 0) << trial;
    }
  }
  // The generated models exercise both outcomes.
  EXPECT_GT(tightened, 0);
  EXPECT_GT(infeasible, 0);
}

TEST(GcProp, IndicatorBoundsKeepEveryFeasiblePoint) {
  std::mt19937 rng(1912);
  std::uniform_int_distribution<int> coef(-3, 3), val(-3, 3), pick(0, 2), two(0, 1);
  const char senses[] = {'L', 'G', 'E'};
  int tightened = 0, infeasible = 0;
  for (int trial = 0; trial < 400; ++trial) {
    // Integer x1, x2 in small boxes, binary z (sometimes fixed).
    std::vector<double> lb(3), ub(3);
    for (int j = 0; j < 2; ++j) {
      lb[j] = val(rng);
      ub[j] = lb[j] + pick(rng) + 1;
    }
    const int zfix = pick(rng);  // 0 free, 1 fixed at 0, 2 fixed at 1
    lb[2] = zfix == 2 ? 1 : 0;
    ub[2] = zfix == 1 ? 0 : 1;
    const std::vector<double> a = {double(coef(rng)), double(coef(rng))};
    const char sense = senses[pick(rng)];
    const double rhs = val(rng) * 2;
    const int type = 1 + pick(rng), complemented = two(rng);
    vtest::DenseModel d(1, {0, 0, 0}, lb, ub, {}, "", {});
    ASSERT_EQ(VRNcopyctype(d.env, d.lp, "IIB"), 0);
    std::vector<int> ind;
    std::vector<double> vals;
    for (int j = 0; j < 2; ++j)
      if (a[j] != 0) {
        ind.push_back(j);
        vals.push_back(a[j]);
      }
    ASSERT_EQ(VRNEaddindconstr(d.env, d.lp, 2, complemented, static_cast<int>(ind.size()), rhs, sense, ind.data(),
                               vals.data(), type, nullptr),
              0);
    const Bounds b = propagate(d);
    ASSERT_TRUE(b.status == 0 || b.status == kInfeasible) << b.status;
    infeasible += b.status ? 1 : 0;
    for (int j = 0; !b.status && j < 3; ++j)
      if (b.lb[j] > lb[j] || b.ub[j] < ub[j]) {
        ++tightened;
        break;
      }
    int feasible = 0;
    for (double x1 = lb[0]; x1 <= ub[0]; ++x1)
      for (double x2 = lb[1]; x2 <= ub[1]; ++x2)
        for (double z = lb[2]; z <= ub[2]; ++z) {
          const double s = a[0] * x1 + a[1] * x2;
          const bool holds = sense == 'L' ? s <= rhs : sense == 'G' ? s >= rhs : s == rhs;
          const bool on = complemented ? z == 0 : z == 1;
          if ((type & 1) && on && !holds) continue;
          if ((type & 2) && !on && holds) continue;
          ++feasible;
          if (b.status) continue;
          const double x[3] = {x1, x2, z};
          for (int j = 0; j < 3; ++j) {
            EXPECT_GE(x[j], b.lb[j] - 1e-9) << trial << " " << j;
            EXPECT_LE(x[j], b.ub[j] + 1e-9) << trial << " " << j;
          }
        }
    if (b.status == kInfeasible) {
      EXPECT_EQ(feasible, 0) << trial;
    }
  }
  // The generated models exercise both outcomes.
  EXPECT_GT(tightened, 0);
  EXPECT_GT(infeasible, 0);
}

}  // namespace

namespace {

// The bounds propagated before the linearization give x a finite range from
// y's: max x with y = |x|, y <= 2 and x free reaches x = 2.
TEST(GcProp, SearchUsesBoundsFromTheResultant) {
  vtest::DenseModel d(1, {-1, 0}, {-kInf, 0}, {kInf, 2}, {}, "", {}, {}, {{VRN_PARAM_PREIND, 1}});
  ASSERT_EQ(VRNcopyctype(d.env, d.lp, "CC"), 0);
  ASSERT_EQ(VRNEaddabs(d.env, d.lp, 1, 0, nullptr), 0);
  ASSERT_EQ(VRNmipopt(d.env, d.lp), 0);
  const int stat = VRNgetstat(d.env, d.lp);
  ASSERT_TRUE(stat == 101 || stat == 102) << stat;
  double z = 0, x[2] = {0, 0};
  ASSERT_EQ(VRNgetobjval(d.env, d.lp, &z), 0);
  ASSERT_EQ(VRNgetx(d.env, d.lp, x, 0, 1), 0);
  EXPECT_NEAR(z, -2, 1e-6);
  EXPECT_NEAR(x[1], std::fabs(x[0]), 1e-6);
}

}  // namespace

namespace {

// One breakpoint and a ray on one side only: y = x for x >= 0 (and y = -x
// for x <= 0) with x in a box gives y the values at the box's ends.
TEST(GcProp, OneSidedFunctionBoundsTheResultant) {
  struct Case {
    double before, after, xl, xu, yl, yu;
  } cases[] = {{kInf, 1, 2, 5, 2, 5}, {-1, kInf, -5, -2, 2, 5}};
  for (const Case &c : cases) {
    vtest::DenseModel d(1, {0, 0}, {c.xl, -kInf}, {c.xu, kInf}, {}, "", {});
    const double bx[] = {0}, by[] = {0};
    ASSERT_EQ(VRNaddpwl(d.env, d.lp, 1, 0, c.before, c.after, 1, bx, by, nullptr), 0);
    const Bounds b = propagate(d);
    ASSERT_EQ(b.status, 0);
    EXPECT_NEAR(b.lb[1], c.yl, 1e-9);
    EXPECT_NEAR(b.ub[1], c.yu, 1e-9);
  }
}

}  // namespace
