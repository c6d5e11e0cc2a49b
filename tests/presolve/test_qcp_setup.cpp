// Presolve set-up of a problem of a quadratically constrained type that holds
// no quadratic constraint and no quadratic objective: it is the linear
// program it reads as, presolved and solved as one (its optimum known by hand).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_support.h"
#include "virnolib.h"

// max x + 2y  s.t.  x + y <= 4,  x + 3y <= 6,  x, y >= 0: the vertex (3, 1)
// gives 5 (the other vertices (4, 0) and (0, 2) give 4).
TEST(QcpSetUp, AQuadraticallyConstrainedTypeWithoutConstraintsSolvesAsItsLinearProgram) {
  for (int preind : {1, 0}) {
    SCOPED_TRACE(preind ? "presolve" : "no presolve");
    vtest::ApiEnv api;
    VRNsetintparam(api.env, VRN_PARAM_BARDISPLAY, 0);
    VRNsetintparam(api.env, VRN_PARAM_PREIND, preind);
    int st = 0;
    VRNLPptr lp = VRNcreateprob(api.env, &st, "linear");
    const std::string text =
        "maximize\n obj: x + 2 y\nsubject to\n r1: x + y <= 4\n r2: x + 3 y <= 6\nend\n";
    ASSERT_EQ(VRNEreadcopyprob(api.env, lp, "linear.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0);
    ASSERT_EQ(VRNchgprobtype(api.env, lp, VRNPROB_QCP), 0);
    ASSERT_EQ(VRNgetnumqconstrs(api.env, lp), 0);
    ASSERT_EQ(VRNbaropt(api.env, lp), 0) << api.take();
    EXPECT_EQ(VRNgetstat(api.env, lp), VRN_STAT_OPTIMAL);
    double z = 0, x[2] = {0, 0};
    ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
    ASSERT_EQ(VRNgetx(api.env, lp, x, 0, 1), 0);
    EXPECT_NEAR(z, 5.0, 1e-6);
    EXPECT_NEAR(x[0], 3.0, 1e-5);
    EXPECT_NEAR(x[1], 1.0, 1e-5);
    VRNfreeprob(api.env, &lp);
  }
}
