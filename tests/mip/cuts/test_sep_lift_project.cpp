// Lift-and-project cuts: on small random MIPs every cut holds at every
// feasible integer point and is violated at the LP point; the support
// reduction projects the columns at their bounds and drops the rows that
// cannot be violated; the state counts calls and switches itself off.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <tuple>

#include "conic_root.h"
#include "tableau_fixture.h"
#include "mip/cuts/sep_gomory_frac.h"
#include "mip/cuts/sep_lift_project.h"
#include "mip/cuts/cuts.h"

namespace {

// One lift-and-project call at the root of a fixture (Root or ConicRoot):
// the root's own problem as user problem and problem, no search record.
template <class R>
int separate(R &root, int max_cuts, int64_t max_nnz, LandpState *state, const int32_t *columns, int column_count,
             int *cuts, int64_t *nnz) {
  return cut_separate_landp(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx, root.pool, 0,
                            max_cuts, max_nnz, state, columns, column_count, cuts, nnz);
}

using tabtest::Root;
using tabtest::Small;

struct Shape {
  int n, m;
  bool fractional;
  int instances;
  int setting;   // the lift-and-project switch
};
const Shape kShapes[] = {{4, 2, false, 10, 2}, {6, 3, true, 10, 2}, {8, 3, false, 8, 3},
                         {10, 2, true, 6, 0},  {12, 4, false, 4, 3}};

TEST(LiftAndProject, EveryCutHoldsAtEveryFeasibleIntegerPoint) {
  std::mt19937 g(4242);
  int total = 0, fractional_roots = 0;
  for (const Shape &s : kShapes) {
    for (int r = 0; r < s.instances; ++r) {
      const Small t = tabtest::random_small(g, s.n, s.m, s.fractional);
      const auto points = tabtest::feasible_points(t);
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
      VRNsetintparam(env, VRN_PARAM_LANDPCUTS, s.setting);
      VRNLPptr lp = tabtest::load_small(env, t, "small");
      {
        Root root(env, lp);
        ASSERT_EQ(root.status, 0) << "set-up step " << root.stage;
        LandpState *state = nullptr;
        ASSERT_EQ(cut_create_landp_state(root.e, &state, 100), 0);
        int cuts = 0;
        int64_t nnz = 0;
        const tabtest::GlobalBounds before(root);
        ASSERT_EQ(separate(root, 50, 100000, state, nullptr, 0, &cuts, &nnz),
                  0);
        EXPECT_EQ(state->calls, 1);
        const auto got = root.cuts();
        // The cuts and the bounds that infinite penalties moved (an empty
        // branch side; no incumbent): those keep every feasible point.
        EXPECT_EQ(static_cast<int>(got.size()) + before.moved(root), cuts);
        for (const auto &p : points)
          for (int j = 0; j < s.n; ++j) {
            ASSERT_GE(p[static_cast<size_t>(j)], root.mip->lower_bounds[j] - 1e-9) << "a bound cuts off a point";
            ASSERT_LE(p[static_cast<size_t>(j)], root.mip->upper_bounds[j] + 1e-9) << "a bound cuts off a point";
          }
        bool frac = false;
        for (int j = 0; j < s.n; ++j) {
          const double f = root.ctx->x[j] - std::floor(root.ctx->x[j]);
          if (f >= 0.1 && f <= 0.9) frac = true;
        }
        fractional_roots += frac;
        std::vector<double> xlp(root.ctx->x, root.ctx->x + s.n);
        for (const Cut *c : got) {
          EXPECT_EQ(c->type, CUT_LANDP);
          EXPECT_GT(tabtest::scaled_violation(c, xlp), 1e-7);
          for (const auto &p : points)
            ASSERT_LE(tabtest::scaled_violation(c, p), 1e-9)
                << "shape " << s.n << "x" << s.m << " instance " << r << ": a lift-and-project cut cuts off a point";
        }
        total += cuts;
        cut_free_landp_state(root.e, &state);
      }
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
  EXPECT_GT(fractional_roots, 0);
  EXPECT_GT(total, fractional_roots / 2);
}

TEST(LiftAndProject, HandedOnColumnsAreTheCandidates) {
  // max x1 + x2, 2 x1 + 2 x2 <= 3: the vertex has x1 + x2 = 1.5.
  Small t;
  t.n = 2;
  t.obj = {1, 1};
  t.ub = {3, 3};
  t.ctype = "II";
  t.rows = {{2, 2}, {1, -1}};
  t.sense = "LL";
  t.rhs = {3, 0.5};
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_LANDPCUTS, 2);
  VRNLPptr lp = tabtest::load_small(env, t, "handed");
  {
    Root root(env, lp);
    ASSERT_EQ(root.status, 0);
    LandpState *state = nullptr;
    ASSERT_EQ(cut_create_landp_state(root.e, &state, 10), 0);
    int cuts = 5;
    int64_t nnz = 5;
    // A given, empty list: nothing, but the call counts.
    const int32_t none[1] = {0};
    EXPECT_EQ(separate(root, 10, 1000, state, none, 0, &cuts, &nnz),
              0);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(nnz, 0);
    EXPECT_EQ(state->calls, 1);
    // The fractional columns handed on.
    std::vector<int32_t> cols;
    for (int j = 0; j < 2; ++j) {
      const double f = root.ctx->x[j] - std::floor(root.ctx->x[j]);
      if (f > 1e-6 && f < 1 - 1e-6) cols.push_back(j);
    }
    ASSERT_FALSE(cols.empty());
    EXPECT_EQ(separate(root, 10, 1000, state, cols.data(), static_cast<int>(cols.size()), &cuts, &nnz),
              0);
    EXPECT_GE(cuts, 1);
    const auto points = tabtest::feasible_points(t);
    for (const Cut *c : root.cuts())
      for (const auto &p : points) EXPECT_LE(tabtest::scaled_violation(c, p), 1e-9);
    cut_free_landp_state(root.e, &state);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

TEST(LiftAndProject, StateCountsCallsAndSwitchesOff) {
  Small t;
  t.n = 2;
  t.obj = {1, 1};
  t.ub = {3, 3};
  t.ctype = "II";
  t.rows = {{2, 2}};
  t.sense = "L";
  t.rhs = {3};
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr lp = tabtest::load_small(env, t, "state");
  {
    Root root(env, lp);
    ASSERT_EQ(root.status, 0);
    LandpState *state = nullptr;
    ASSERT_EQ(cut_create_landp_state(root.e, &state, 2), 0);
    int cuts = 0;
    int64_t nnz = 0;
    // No budget: nothing built, the calls still count, and the limit of two switches it off.
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(separate(root, 0, 1000, state, nullptr, 0, &cuts, &nnz),
                0);
    EXPECT_EQ(state->calls, 2);
    EXPECT_EQ(state->disabled, 1);
    // Switched off: nothing even with a budget.
    EXPECT_EQ(separate(root, 10, 1000, state, nullptr, 0, &cuts, &nnz),
              0);
    EXPECT_EQ(cuts, 0);
    EXPECT_TRUE(root.cuts().empty());
    cut_free_landp_state(root.e, &state);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

TEST(LiftAndProject, SupportProjectsColumnsAtBoundsAndDropsSafeRows) {
  // Rows: x0 + x1 + x2 <= 10 (never violated by the kept columns within their
  // bounds), x0 + x2 >= 1.
  Small t;
  t.n = 3;
  t.obj = {1, 1, 1};
  t.ub = {3, 3, 3};
  t.ctype = "III";
  t.rows = {{1, 1, 1}, {1, 0, 1}};
  t.sense = "LG";
  t.rhs = {10, 1};
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr lp = tabtest::load_small(env, t, "support");
  {
    Root root(env, lp);
    ASSERT_EQ(root.status, 0);
    // A point: x0 at its lower bound within the tolerance, x1 at its upper
    // bound, x2 interior.
    const double x[3] = {1e-7, 3.0, 1.5};
    const double lb[3] = {0, 0, 0}, ub[3] = {3, 3, 3};
    LandpSupport s;
    ASSERT_EQ(cut_landp_reduce_support(root.e, root.ctx, x, lb, ub, 1e-6, root.ctx->nrows, &s), 0);
    EXPECT_EQ(s.col_map[0], -1);
    EXPECT_EQ(s.col_map[1], -2);
    EXPECT_EQ(s.col_map[2], 0);
    EXPECT_EQ(s.kept_cols, 1);
    EXPECT_EQ(s.side[0], 0);
    EXPECT_EQ(s.side[1], 2);
    EXPECT_EQ(s.status[1], 2);
    // Reduced right-hand sides: 10 - 3 (x1 at 3), 1 - 0.
    EXPECT_DOUBLE_EQ(s.rhs[0], 7.0);
    EXPECT_DOUBLE_EQ(s.rhs[1], 1.0);
    // x2 <= 3 can never exceed 7: the first row goes; x2 >= 1 can be violated.
    EXPECT_EQ(s.row_map[0], -1);
    EXPECT_EQ(s.row_map[1], 0);
    EXPECT_EQ(s.kept_rows, 1);
    cut_landp_free_support(root.e, &s);
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace

// ---------------------------------------------------------------------------
// Mixed-integer SOCPs: the node LP holds the cones as tangent cuts.

namespace {

using conictest::ConicRoot;

// The largest scaled excess (a.x - rhs) / max(1, |rhs|, |a|) of a cut over
// every feasible point of a small MISOCP, computed by a model's own
// enumeration of its integer points and of the continuous completions.
using Worst = std::function<double(const Cut *, const ConicRoot &)>;

double cut_scale(const Cut *c) {
  double big = std::max(1.0, std::fabs(c->rhs));
  for (int k = 0; k < c->nnz; ++k) big = std::max(big, std::fabs(c->val[k]));
  return big;
}

// The coefficient of column j in the cut (0 when absent).
double coef(const Cut *c, int j) {
  for (int k = 0; k < c->nnz; ++k)
    if (c->ind[k] == j) return c->val[k];
  return 0.0;
}

// The maximum of a function of one variable over [lo, hi] on a fine grid with
// both ends (exact enough for the smooth pieces here: a grid point is a
// feasible point, so a positive excess found is a true one).
double grid_max(double lo, double hi, const std::function<double(double)> &f) {
  double best = std::max(f(lo), f(hi));
  const int steps = 20000;
  for (int s = 1; s < steps; ++s) best = std::max(best, f(lo + (hi - lo) * s / steps));
  return best;
}

struct ConicCase {
  std::string name, lp;
  Worst worst;
  const char *key;  // an integer column the tests look at
  // Per integer column the range of its values over the feasible points:
  // global bounds must keep it.
  std::vector<std::tuple<std::string, double, double>> ranges;
};

// max x  s.t.  y - 0.1 x >= 1.05,  x^2 + y^2 <= t^2,  t <= 2,  x integer in
// [0, 3]: x >= 2 would need y = 0 against y >= 1.25, so the up branch of
// any split x <= 1 or x >= 2 is empty, and the LP point (x* about 1.59) lies
// outside the hull of the two branches.
ConicCase empty_up_branch() {
  ConicCase k;
  k.name = "empty-up-branch";
  k.lp = "maximize\n obj: x\nsubject to\n r: y - 0.1 x >= 1.05\n c: [ x ^ 2 + y ^ 2 - t ^ 2 ] <= 0\n"
         "bounds\n 0 <= x <= 3\n -3 <= y <= 3\n 0 <= t <= 2\ngeneral\n x\nend\n";
  k.key = "x";
  k.ranges = {{"x", 0, 1}};
  k.worst = [](const Cut *c, const ConicRoot &r) {
    const int jx = r.column("x"), jy = r.column("y"), jt = r.column("t");
    const double ax = coef(c, jx), ay = coef(c, jy), at = coef(c, jt);
    double worst = -1e300;
    for (int x = 0; x <= 3; ++x) {
      const double lo = 1.05 + 0.1 * x;
      if (lo * lo + x * x > 4.0) continue;
      // y in [1.05 + 0.1 x, sqrt(4 - x^2)], t in [sqrt(x^2 + y^2), 2]: linear in t.
      worst = std::max(worst, grid_max(lo, std::sqrt(4.0 - x * x), [&](double y) {
                         const double t0 = std::sqrt(x * x + y * y);
                         return ax * x + ay * y + std::max(at * t0, at * 2.0) - c->rhs;
                       }));
    }
    return worst / cut_scale(c);
  };
  return k;
}

// The nearest integer point to (1.3, 2.6) with x + y <= 3 (x, y in 0..5)
// under the Euclidean norm: u = x - 1.3, v = y - 2.6, u^2 + v^2 <= t^2,
// t <= 10.  Per integer point t ranges over [|(u, v)|, 10].
ConicCase nearest_point() {
  ConicCase k;
  k.name = "nearest-point";
  k.lp = "minimize\n obj: t\nsubject to\n du: u - x = -1.3\n dv: v - y = -2.6\n bud: x + y <= 3\n"
         " c: [ u ^ 2 + v ^ 2 - t ^ 2 ] <= 0\nbounds\n u free\n v free\n 0 <= x <= 5\n 0 <= y <= 5\n"
         " t <= 10\ngeneral\n x y\nend\n";
  k.key = "x";
  k.ranges = {{"x", 0, 3}, {"y", 0, 3}};
  k.worst = [](const Cut *c, const ConicRoot &r) {
    const int jx = r.column("x"), jy = r.column("y"), ju = r.column("u"), jv = r.column("v"), jt = r.column("t");
    double worst = -1e300;
    for (int x = 0; x <= 5; ++x)
      for (int y = 0; x + y <= 3 && y <= 5; ++y) {
        const double u = x - 1.3, v = y - 2.6, t0 = std::hypot(u, v);
        const double base = coef(c, jx) * x + coef(c, jy) * y + coef(c, ju) * u + coef(c, jv) * v - c->rhs;
        worst = std::max(worst, base + std::max(coef(c, jt) * t0, coef(c, jt) * 10.0));
      }
    return worst / cut_scale(c);
  };
  return k;
}

// A cardinality portfolio: four assets of variances s_i, at most two held
// (w_i <= z_i), fully invested, risk t >= sqrt(sum s_i w_i^2), t <= 10.  Per
// support the weights range over a segment of the simplex.
ConicCase cardinality_portfolio() {
  static const double s[4] = {4, 1, 2, 3}, cost[4] = {0.05, 0.4, 0.1, 0.02};
  ConicCase k;
  k.name = "cardinality-portfolio";
  std::ostringstream o;
  o << "minimize\n obj: t";
  for (int i = 0; i < 4; ++i) o << " + " << cost[i] << " z" << i;
  o << "\nsubject to\n budget: w0 + w1 + w2 + w3 = 1\n card: z0 + z1 + z2 + z3 <= 2\n";
  for (int i = 0; i < 4; ++i) o << " on" << i << ": w" << i << " - z" << i << " <= 0\n";
  o << " risk: [";
  for (int i = 0; i < 4; ++i) o << (i ? " + " : " ") << s[i] << " w" << i << " ^ 2";
  o << " - t ^ 2 ] <= 0\nbounds\n t <= 10\nbinary\n z0 z1 z2 z3\nend\n";
  k.lp = o.str();
  k.key = "z0";
  k.ranges = {{"z0", 0, 1}, {"z1", 0, 1}, {"z2", 0, 1}, {"z3", 0, 1}};
  k.worst = [](const Cut *c, const ConicRoot &r) {
    int jw[4], jz[4];
    for (int i = 0; i < 4; ++i) {
      jw[i] = r.column(("w" + std::to_string(i)).c_str());
      jz[i] = r.column(("z" + std::to_string(i)).c_str());
    }
    const int jt = r.column("t");
    const double at = coef(c, jt);
    double worst = -1e300;
    for (int Z = 1; Z < 16; ++Z) {
      if (__builtin_popcount(Z) > 2) continue;
      double zpart = -c->rhs;
      for (int i = 0; i < 4; ++i)
        if (Z >> i & 1) zpart += coef(c, jz[i]);
      int a = -1, b = -1;
      for (int i = 0; i < 4; ++i)
        if (Z >> i & 1) (a < 0 ? a : b) = i;
      if (b < 0) b = a;
      // w = alpha e_a + (1 - alpha) e_b.
      worst = std::max(worst, grid_max(0.0, 1.0, [&](double alpha) {
                         double w[4] = {0, 0, 0, 0};
                         w[a] += alpha, w[b] += 1 - alpha;
                         double lin = zpart, q = 0;
                         for (int i = 0; i < 4; ++i) lin += coef(c, jw[i]) * w[i], q += s[i] * w[i] * w[i];
                         return lin + std::max(at * std::sqrt(q), at * 10.0);
                       }));
    }
    return worst / cut_scale(c);
  };
  return k;
}

std::vector<ConicCase> conic_cases() { return {empty_up_branch(), nearest_point(), cardinality_portfolio()}; }

}  // namespace

// Every cut the conic variant returns (lift-and-project cuts and the conic
// cuts it passes on) holds at every feasible point, whatever the setting and
// the quality of the root's outer approximation; its bound changes keep
// every feasible integer point.
TEST(LiftAndProjectCones, EveryCutHoldsAtEveryFeasiblePoint) {
  int total = 0;
  for (const ConicCase &k : conic_cases())
    for (int setting : {1, 2, 3})
      for (int rounds : {0, 2, 6}) {
        SCOPED_TRACE(k.name + " setting " + std::to_string(setting) + " rounds " + std::to_string(rounds));
        ConicRoot root(k.lp, setting, rounds);
        ASSERT_EQ(root.status, 0) << "set-up step " << root.stage;
        LandpState *state = nullptr;
        ASSERT_EQ(cut_create_landp_state(root.e, &state, 100), 0);
        int cuts = 0;
        int64_t nnz = 0;
        ASSERT_EQ(separate(root, 50, 100000, state, nullptr, 0, &cuts, &nnz),
                  0);
        EXPECT_EQ(state->calls, 1);
        // The scratch lives for the call only.
        EXPECT_EQ(state->row, nullptr);
        EXPECT_EQ(state->status, nullptr);
        EXPECT_EQ(state->cone_cuts[0], nullptr);
        const auto got = root.cuts();
        EXPECT_LE(static_cast<int>(got.size()), cuts);
        for (const Cut *c : got) {
          EXPECT_TRUE(c->type == CUT_LANDP || c->type == CUT_CONE) << c->type;
          EXPECT_LE(k.worst(c, root), 1e-7) << "a cut of type " << int(c->type) << " cuts off a feasible point";
        }
        for (const auto &[name, lo, hi] : k.ranges) {
          const int j = root.column(name.c_str());
          EXPECT_LE(root.mip->lower_bounds[j], lo) << name;
          EXPECT_GE(root.mip->upper_bounds[j], hi) << name;
        }
        total += static_cast<int>(got.size());
        cut_free_landp_state(root.e, &state);
      }
  EXPECT_GT(total, 0);
}
// The point outside the hull of the two branches of its fractional column
// (empty-up-branch: the up branch is empty, the LP point meets the tangent
// cuts) is cut off: by a cut of the call, or by the bound x <= 1.  With the
// cones' trivial cuts alone the LP point is integral: no candidate, nothing.
TEST(LiftAndProjectCones, SeparatesAPointOutsideTheHullOfTheBranches) {
  const ConicCase k = empty_up_branch();
  for (int setting : {0, 1, 2, 3}) {
    SCOPED_TRACE("setting " + std::to_string(setting));
    ConicRoot root(k.lp, setting, 3);
    ASSERT_EQ(root.status, 0) << "set-up step " << root.stage;
    const int jx = root.column("x");
    const std::vector<double> x = root.lp_point();
    ASSERT_GT(x[jx], 1.5);
    ASSERT_LT(x[jx], 1.7);
    LandpState *state = nullptr;
    ASSERT_EQ(cut_create_landp_state(root.e, &state, 100), 0);
    int cuts = 0;
    int64_t nnz = 0;
    ASSERT_EQ(separate(root, 10, 100000, state, nullptr, 0, &cuts, &nnz),
              0);
    EXPECT_GE(cuts, 1);
    double best = 0;
    for (const Cut *c : root.cuts()) {
      EXPECT_LE(k.worst(c, root), 1e-7);
      double a = 0;
      for (int q = 0; q < c->nnz; ++q) a += c->val[q] * x[c->ind[q]];
      best = std::max(best, (a - c->rhs) / cut_scale(c));
    }
    EXPECT_TRUE(best > 1e-6 || root.mip->upper_bounds[jx] <= 1.0) << best;
    EXPECT_GE(root.mip->upper_bounds[jx], 1.0);
    cut_free_landp_state(root.e, &state);
  }
  ConicRoot loose(k.lp, 2, 0);
  ASSERT_EQ(loose.status, 0);
  ASSERT_EQ(loose.lp_point()[loose.column("x")], 2.0);
  LandpState *state = nullptr;
  ASSERT_EQ(cut_create_landp_state(loose.e, &state, 100), 0);
  int cuts = 0;
  int64_t nnz = 0;
  ASSERT_EQ(cut_separate_landp(loose.e, loose.rec, loose.rec, loose.lprec, loose.mip, nullptr, loose.ctx, loose.pool,
                               0, 10, 100000, state, nullptr, 0, &cuts, &nnz),
            0);
  EXPECT_EQ(cuts, 0);
  EXPECT_TRUE(loose.cuts().empty());
  cut_free_landp_state(loose.e, &state);
}

// A node LP that carries the quadratic constraints itself gets no cuts; the
// call still counts.
TEST(LiftAndProjectCones, NodeLpWithQuadraticConstraintsGetsNothing) {
  const ConicCase k = nearest_point();
  ConicRoot root(k.lp, 3, 2);
  ASSERT_EQ(root.status, 0);
  LandpState *state = nullptr;
  ASSERT_EQ(cut_create_landp_state(root.e, &state, 100), 0);
  int cuts = 7;
  int64_t nnz = 7;
  EXPECT_EQ(cut_separate_landp(root.e, root.rec, root.rec, root.rec, root.mip, nullptr, root.ctx, root.pool, 0, 10,
                               100000, state, nullptr, 0, &cuts, &nnz),
            0);
  EXPECT_EQ(cuts, 0);
  EXPECT_EQ(nnz, 0);
  EXPECT_EQ(state->calls, 1);
  EXPECT_TRUE(root.cuts().empty());
  cut_free_landp_state(root.e, &state);
}

// The up branch of x in the empty-up-branch case is empty: no column can
// move the basic x up, so its one-pivot penalty is infinite and the call
// lowers x's upper bound to the floor of its LP value (in the global bounds)
// before any branch LP is built; the bound counts as the call's cut.
TEST(LiftAndProjectCones, InfinitePenaltyClosesTheEmptyUpBranch) {
  const ConicCase k = empty_up_branch();
  ConicRoot root(k.lp, 2, 3);
  ASSERT_EQ(root.status, 0);
  const int jx = root.column("x");
  const double v = root.lp_point()[static_cast<size_t>(jx)];
  ASSERT_GT(v - std::floor(v), 0.01);
  ASSERT_EQ(root.mip->upper_bounds[jx], 3);
  LandpState *state = nullptr;
  ASSERT_EQ(cut_create_landp_state(root.e, &state, 100), 0);
  int cuts = 0;
  int64_t nnz = 0;
  EXPECT_EQ(separate(root, 10, 100000, state, nullptr, 0, &cuts, &nnz), 0);
  EXPECT_GE(cuts, 1);
  EXPECT_EQ(root.mip->upper_bounds[jx], std::floor(v));
  cut_free_landp_state(root.e, &state);
}

// Below the aggressive setting two calls in a row without a cut derived from
// conic rows (the same point again: the cut is already in the slot) switch
// the separator off; a call that derives one resets the count; at the
// aggressive setting only the call limit switches it off.
TEST(LiftAndProjectCones, TwoIdleCallsSwitchOffBelowTheAggressiveSetting) {
  const ConicCase k = nearest_point();
  for (int setting : {1, 2}) {
    SCOPED_TRACE("setting " + std::to_string(setting));
    ConicRoot root(k.lp, setting, 3);
    ASSERT_EQ(root.status, 0);
    LandpState *state = nullptr;
    ASSERT_EQ(cut_create_landp_state(root.e, &state, 100), 0);
    auto call = [&]() {
      int cuts = 0;
      int64_t nnz = 0;
      EXPECT_EQ(separate(root, 10, 100000, state, nullptr, 0, &cuts, &nnz),
                0);
      return cuts;
    };
    // Fresh slot each time: a cut every call.
    for (int r = 0; r < 3; ++r) {
      cut_clear_cutset(root.e, cut_slot_cutset(root.pool, 0));
      EXPECT_GE(call(), 1);
      EXPECT_EQ(state->idle_calls, 0u);
      EXPECT_EQ(state->disabled, 0);
    }
    // The same cut again: nothing new.
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(state->disabled, 0);
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(state->disabled, setting < 2 ? 1 : 0);
    EXPECT_EQ(state->calls, 5);
    cut_free_landp_state(root.e, &state);
  }
}
