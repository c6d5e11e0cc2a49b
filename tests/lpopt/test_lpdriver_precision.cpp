// The factor precision of a presolved LP solve: the run on the problem itself
// after postsolve starts in extended precision when the presolved problem's
// solve ended on an extended-precision factor, and in the variant that the
// parameters choose otherwise.  Checked on a small LP whose optimum is known
// (worked out by hand) with an independent optimality check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lu/lu.h"
#include "optimality.h"
#include "problem/model/problem_record.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// min 2x + 3y + z with x + y + z >= 3, x - y + 2z >= 1, 2x + y - z >= 0,
// 0 <= x, y, z <= 8: optimum 4 at (1, 0, 2).  No reduction applies, so the
// presolved problem is a copy and the final run starts from its optimum.
constexpr double kOptimum = 4.0;

}  // namespace

TEST(PresolvedSolvePrecision, FinalRunStartsInThePresolvedFactorsPrecision) {
  for (int method : {VRN_ALG_PRIMAL, VRN_ALG_DUAL}) {
    for (int extended : {0, 1}) {
      SCOPED_TRACE("method " + std::to_string(method) + (extended ? ", extended" : ", double"));
      vtest::DenseModel M(1, {2, 3, 1}, {0, 0, 0}, {8, 8, 8}, {{1, 1, 1}, {1, -1, 2}, {2, 1, -1}}, "GGG",
                          {3, 1, 0});
      ASSERT_TRUE(M.lp);
      ASSERT_EQ(VRNpresolve(M.env, M.lp, method), 0);
      VRNCLPptr red = nullptr;
      ASSERT_EQ(VRNgetredlp(M.env, M.lp, &red), 0);
      ASSERT_NE(red, nullptr);
      // The presolved problem's factor as a solve that had to repair a
      // singular basis leaves it: extended precision, kept by its solve.
      if (extended) {
        ASSERT_EQ(lu_alloc_factor_extended(M.env, const_cast<VRNLPptr>(red)), 0);
      }
      ASSERT_EQ(method == VRN_ALG_PRIMAL ? VRNprimopt(M.env, M.lp) : VRNdualopt(M.env, M.lp), 0);
      ASSERT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
      EXPECT_TRUE(vtest::near_optimum(vtest::objective_value(M.env, M.lp), kOptimum));
      EXPECT_EQ(vtest::solution_fault(M.env, M.lp, true), "");
      ASSERT_NE(M.lp->factor, nullptr);
      EXPECT_EQ(M.lp->factor->extended, extended);
    }
  }
}
