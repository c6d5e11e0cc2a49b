// The postsolved optimum accepted under memory emphasis: the presolved
// problem's optimum, mapped back, is installed on the problem and accepted as
// its optimal basic solution when it passes the tolerances, so that no final
// simplex run follows.  Checked against the known optima and an independent
// optimality check, and against the same solve without memory emphasis.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "optimality.h"
#include "lpopt/preroad.h"
#include "presolve/records/record.h"
#include "presolve/presolve.h"
#include "problem/model/change_cache.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "runtime/env.h"
#include "simplex/shared/basic_solution_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

const char *const kModels[] = {"afiro", "sc50a", "adlittle"};

// A Netlib model in its own environment (null lp when unreadable).
struct Session : vtest::ReadModel {
  explicit Session(const std::string &name) : ReadModel(name, {}, true) {}
  double obj() { return vtest::objective_value(env, lp); }
  std::string optimality_fault() { return vtest::solution_fault(env, lp, true); }
};

}  // namespace

// Called on its own: 1 with memory emphasis off (nothing touched), 0 on an
// optimal presolved problem, -1 when the presolved problem is not optimal.
TEST(AcceptPostsolvedOptimum, OutcomesByEmphasisAndPresolvedStatus) {
  for (const char *name : kModels) {
    SCOPED_TRACE(name);
    for (int emphasis : {0, 1}) {
      for (bool solved : {false, true}) {
        Session s(name);
        ASSERT_NE(s.lp, nullptr);
        VRNsetintparam(s.env, VRN_PARAM_MEMORYEMPHASIS, emphasis);
        // The driver's preamble to presolve.
        ASSERT_EQ(lp_prepare_query(s.env, s.lp), 0);
        lp_invalidate(s.env, s.lp, LPCHG_PRIMAL_RUN, env_counter(s.env));
        lp_unscale_temporarily(s.env, s.lp);
        ASSERT_EQ(pre_run_presolve(s.env, s.lp, 1, nullptr), 0);
        ASSERT_NE(s.lp->presolve, nullptr);
        if (solved && s.lp->presolve->reduced) {
          VRNsetintparam(s.env, VRN_PARAM_PREIND, 0);
          ASSERT_EQ(VRNprimopt(s.env, s.lp->presolve->reduced), 0);
          ASSERT_EQ(VRNgetstat(s.env, s.lp->presolve->reduced), 1);
          VRNsetintparam(s.env, VRN_PARAM_PREIND, 1);
        }
        const bool optimal = solved || !s.lp->presolve->reduced;
        const int r = spx_accept_postsolved_optimum(s.env, s.lp, 1, opt_map_back_presolved_optimum);
        if (emphasis == 0) {
          EXPECT_EQ(r, 1);
          EXPECT_EQ(s.lp->solinfo, nullptr);
        } else if (!optimal) {
          EXPECT_EQ(r, -1);
          EXPECT_NE(VRNgetstat(s.env, s.lp), 1);
        } else {
          EXPECT_EQ(r, 0);
          EXPECT_EQ(VRNgetstat(s.env, s.lp), 1);
          EXPECT_TRUE(vtest::near_optimum(s.obj(), vtest::netlib_optimum(name))) << s.obj();
          EXPECT_EQ(s.optimality_fault(), "");
        }
      }
    }
  }
}

// Through the optimizers: memory emphasis on gives the known optimum with an
// optimal basis, the same objective as with it off, and no iteration beyond
// those of the presolved problem (the final run is skipped).
TEST(AcceptPostsolvedOptimum, SolveUnderMemoryEmphasisMatchesTheUsualRoad) {
  for (const char *name : kModels) {
    for (int method : {1, 2}) {
      SCOPED_TRACE(std::string(name) + " method " + std::to_string(method));
      double z[2] = {0, 0};
      for (int emphasis : {0, 1}) {
        Session s(name);
        ASSERT_NE(s.lp, nullptr);
        VRNsetintparam(s.env, VRN_PARAM_MEMORYEMPHASIS, emphasis);
        ASSERT_EQ(method == 1 ? VRNprimopt(s.env, s.lp) : VRNdualopt(s.env, s.lp), 0);
        ASSERT_EQ(VRNgetstat(s.env, s.lp), 1);
        z[emphasis] = s.obj();
        EXPECT_TRUE(vtest::near_optimum(z[emphasis], vtest::netlib_optimum(name))) << z[emphasis];
        EXPECT_EQ(s.optimality_fault(), "");
        EXPECT_EQ(opt_presolve_road_last_accepted(), emphasis);
        if (emphasis == 1) {
          EXPECT_EQ(VRNgetitcnt(s.env, s.lp), opt_presolve_road_last_reduced_iterations());
        }
      }
      EXPECT_TRUE(vtest::near_optimum(z[1], z[0]));
    }
  }
}
