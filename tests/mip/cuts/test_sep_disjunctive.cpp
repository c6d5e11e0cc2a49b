// Disjunctive cuts: on small random MIPs every cut holds at every feasible
// integer point and is violated at the LP point; bounds the separator moves
// keep every feasible point; the parameters it changes come back.
#include <gtest/gtest.h>

#include "tableau_fixture.h"
#include "mip/cuts/cuts.h"

namespace {

using tabtest::Root;
using tabtest::Small;

// One row of the test plan: column count n, row count m, the flag handed on to random_small, and
// how many models of that shape are drawn.
struct Shape {
  int n, m;
  bool fractional;
  int instances;
};
const Shape kShapes[] = {{4, 2, false, 12}, {6, 3, true, 12}, {8, 3, false, 8}, {10, 2, true, 6}, {12, 4, false, 4}};

// All 42 models come from one generator seeded once, so changing a shape or its instance count
// changes each model drawn after it.
TEST(DisjunctiveSeparator, EveryCutHoldsAtEveryFeasibleIntegerPoint) {
  std::mt19937 g(9001);
  int total = 0, fractional_roots = 0;
  for (const Shape &s : kShapes) {
    for (int r = 0; r < s.instances; ++r) {
      const Small t = tabtest::random_small(g, s.n, s.m, s.fractional);
      const auto points = tabtest::feasible_points(t);
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
      VRNLPptr lp = tabtest::load_small(env, t, "small");
      {
        // The inner block ends the life of root before lp and env, which it was built from, are
        // released below.
        Root root(env, lp);
        ASSERT_EQ(root.status, 0) << "set-up step " << root.stage;
        double epopt = 0;
        VRNgetdblparam(env, VRN_PARAM_EPOPT, &epopt);
        int cuts = 0;
        int64_t nnz = 0;
        ASSERT_EQ(cut_separate_disjunctive(root.e, root.rec, root.rec, root.lprec, root.mip, nullptr, root.ctx,
                                           root.pool, 0, 50, 100000, 0, &cuts, &nnz),
                  0);
        // Exact equality is meant: a restored parameter has the very value read before the call.
        double after = 0;
        VRNgetdblparam(env, VRN_PARAM_EPOPT, &after);
        EXPECT_EQ(after, epopt);
        bool frac = false;
        for (int j = 0; j < s.n; ++j)
          if (std::fabs(root.ctx->x[j] - std::round(root.ctx->x[j])) > 1e-6) frac = true;
        fractional_roots += frac;
        // The LP point is copied into a vector because scaled_violation is also applied to the
        // enumerated points, which have that form.
        std::vector<double> xlp(root.ctx->x, root.ctx->x + s.n);
        const auto got = root.cuts();
        for (const Cut *c : got) {
          EXPECT_EQ(c->type, CUT_DISJ);
          EXPECT_GT(tabtest::scaled_violation(c, xlp), 1e-7);
          for (const auto &p : points)
            ASSERT_LE(tabtest::scaled_violation(c, p), 1e-9)
                << "shape " << s.n << "x" << s.m << " instance " << r << ": a disjunctive cut cuts off a point";
        }
        // The points were listed from the model before the separator ran, so a bound moved too far
        // shows up here even when no cut was produced.
        for (const auto &p : points)
          for (int j = 0; j < s.n; ++j) {
            ASSERT_GE(p[static_cast<size_t>(j)], root.mip->lower_bounds[j] - 1e-9) << "a bound cuts off a point";
            ASSERT_LE(p[static_cast<size_t>(j)], root.mip->upper_bounds[j] + 1e-9) << "a bound cuts off a point";
          }
        total += static_cast<int>(got.size());
      }
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
  // Without these two totals the test could pass on integral roots or with no cuts, since the loop
  // over the cuts would then check nothing.
  EXPECT_GT(fractional_roots, 0);
  EXPECT_GT(total, 0);
}

}  // namespace
