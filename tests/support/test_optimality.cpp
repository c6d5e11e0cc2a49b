// The test support's optimality check on a small LP whose optimum is worked
// out by hand: the optimum passes, and each fault put into it (a bound or a
// row broken, a dual of the wrong sign, a reported value that disagrees, a
// status that does not fit) is named; the tolerances scale as documented.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// min -2x - y  s.t.  x + y <= 4,  x - y >= -2,  0 <= y <= 5 (a ranged row),
// 0 <= x <= 3, 0 <= y <= 10.  Optimum x = 3, y = 1, z = -7: the first row is
// active with dual -1 (d_x = -2 + 1 = -1 < 0 at its upper bound, d_y = 0), the
// other rows are inactive and basic with y.
vtest::DenseLp small_lp() {
  return {"small", 1, {-2, -1}, {0, 0}, {3, 10}, {{1, 1}, {1, -1}, {0, 1}}, "LGR", {4, -2, 0}, {0, 0, 5}, 1, -7};
}

vtest::LpSolution optimum() {
  vtest::LpSolution s;
  s.x = {3, 1};
  s.pi = {-1, 0, 0};
  s.slack = {0, -4, 1};  // rhs - a'x, and a'x - rhs on the ranged row
  s.dj = {-1, 0};
  s.cstat = {VRN_AT_UPPER, VRN_BASIC};
  s.rstat = {VRN_AT_LOWER, VRN_BASIC, VRN_BASIC};
  s.objval = -7;
  return s;
}

struct FaultCase {
  const char *name;
  std::function<void(vtest::LpSolution *, vtest::OptimalityCheck *)> change;
  const char *fault;  // a part of the text expected, or "" for none
};

TEST(OptimalityCheck, NamesEveryFaultOfASmallOptimum) {
  const vtest::LpModel model = vtest::dense_lp_model(small_lp());
  const FaultCase cases[] = {
      {"the optimum", [](vtest::LpSolution *, vtest::OptimalityCheck *) {}, ""},
      {"above a bound", [](vtest::LpSolution *s, vtest::OptimalityCheck *) { s->x[0] = 3.01; },
       "column 0 above its upper bound"},
      {"a row broken", [](vtest::LpSolution *s, vtest::OptimalityCheck *) { s->x[1] = 1.5; },
       "row 0 infeasible: activity 4.5"},
      {"a dual of the wrong sign", [](vtest::LpSolution *s, vtest::OptimalityCheck *) { s->pi[1] = -0.5; },
       "row 1: dual -0.5"},
      {"a reduced cost of the wrong sign",
       [](vtest::LpSolution *s, vtest::OptimalityCheck *) {
         s->pi[0] = -3;  // d_y = 2 on a basic column above its lower bound
       },
       "column 1: reduced cost 2"},
      {"a reported reduced cost", [](vtest::LpSolution *s, vtest::OptimalityCheck *) { s->dj[0] = -0.9; },
       "column 0: reduced cost -0.9, recomputed c - A'pi -1"},
      {"a slack of the ranged row in the other sign",
       [](vtest::LpSolution *s, vtest::OptimalityCheck *) { s->slack[2] = -1; }, "row 2: slack -1, recomputed 1"},
      {"the objective value", [](vtest::LpSolution *s, vtest::OptimalityCheck *) { s->objval = -7.001; },
       "objective value -7.001"},
      {"a status off its bound", [](vtest::LpSolution *s, vtest::OptimalityCheck *) { s->cstat[0] = VRN_AT_LOWER; },
       "column 0: status 0 but x 3, bound 0"},
      {"a basic active row with its dual",
       [](vtest::LpSolution *s, vtest::OptimalityCheck *) { s->rstat[0] = VRN_BASIC; },
       "row 0: basic with dual -1\n4 basic variables for 3 rows"},
      {"the same, statuses against x only",
       [](vtest::LpSolution *s, vtest::OptimalityCheck *c) {
         s->rstat[0] = VRN_BASIC;
         c->basis_duals = false;
       },
       "4 basic variables for 3 rows"},
      {"at upper on a row that is not ranged",
       [](vtest::LpSolution *s, vtest::OptimalityCheck *) { s->rstat[0] = VRN_AT_UPPER; },
       "row 0 (sense L): status 2"},
      {"primal values only, a dual fault unseen",
       [](vtest::LpSolution *s, vtest::OptimalityCheck *) {
         *s = vtest::LpSolution{};
         s->x = {3, 1};
       },
       ""},
      {"primal values only, a broken row seen",
       [](vtest::LpSolution *s, vtest::OptimalityCheck *) {
         *s = vtest::LpSolution{};
         s->x = {3, 2};
       },
       "row 0 infeasible"},
  };
  for (const FaultCase &c : cases) {
    SCOPED_TRACE(c.name);
    vtest::LpSolution s = optimum();
    vtest::OptimalityCheck check;
    c.change(&s, &check);
    const std::string fault = vtest::optimality_fault(model, s, check);
    if (*c.fault == 0) {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }
}

// A bound of 1000 missed by 5e-7: within the relative tolerance (1e-6 of the
// bound), outside an absolute one of 1e-7. A row of terms 1e4 - 1e4 missed by
// 5e-3: within 1e-6 of its largest term, outside 1e-6 of max(1, |side|).
TEST(OptimalityCheck, TolerancesScaleByWhatTheyCompare) {
  vtest::LpModel model =
      vtest::dense_lp_model({"scaled", 1, {1, 0}, {0, 0}, {1000, 2e4}, {{1, -1}}, "G", {-20000}, {}, 1, 0});
  vtest::LpSolution s;
  s.x = {1000 + 5e-7, 1000};
  EXPECT_EQ(vtest::optimality_fault(model, s), "");
  EXPECT_NE(vtest::optimality_fault(model, s, {.primal = 1e-7, .absolute = true}).find("above its upper bound"),
            std::string::npos);
  model = vtest::dense_lp_model({"terms", 1, {0, 0}, {0, 0}, {2e4, 2e4}, {{1, -1}}, "E", {0}, {}, 1, 0});
  s.x = {1e4 + 5e-3, 1e4};
  EXPECT_EQ(vtest::optimality_fault(model, s), "");
  EXPECT_NE(vtest::optimality_fault(model, s, {.rows_by_terms = false}).find("row 0 infeasible"), std::string::npos);
}

// The whole road through the API: a solved LP passes with its basis, and the
// same values checked against a model with a tighter bound do not.
TEST(OptimalityCheck, ASolvedProblemPassesThroughTheQueries) {
  const vtest::DenseLp t = small_lp();
  vtest::LoadedLp L(t, true);
  ASSERT_EQ(VRNprimopt(L.env, L.lp), 0);
  ASSERT_EQ(VRNgetstat(L.env, L.lp), VRN_STAT_OPTIMAL);
  EXPECT_EQ(vtest::solution_fault(L.env, L.lp, true), "");
  EXPECT_EQ(vtest::dense_optimum_fault(t, L), "");
  vtest::DenseLp tighter = t;
  tighter.ub[0] = 2;
  EXPECT_NE(vtest::dense_optimum_fault(tighter, L).find("column 0 above its upper bound"), std::string::npos);
}

}  // namespace
