// Simplex utilities: the tolerance adjusters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "runtime/env.h"
#include "simplex/shared/basis_setup.h"
#include "simplex/shared/tolerances.h"
#include "test_support.h"

TEST(SimplexUtilities, ToleranceAdjustersFollowTheirBands) {
  struct Case {
    void (*f)(double *);
    double in, out;
  };
  const Case cases[] = {
      {spx_tighten_tolerance, 1e-5, 1e-6},        {spx_tighten_tolerance, 1e-6, 1e-6 / 3.17},
      {spx_tighten_tolerance, 1e-7, 1e-7 / 1.33}, {spx_tighten_tolerance, 1e-11, 1e-11 / 1.01},
      {spx_loosen_tolerance, 6e-5, 1e-4},         {spx_loosen_tolerance, 1e-4, 1.1e-4},
      {spx_loosen_tolerance, 1e-7, 2e-7},         {spx_tighten_shift, 1e-5, 1e-6},
      {spx_tighten_shift, 1e-8, 1e-8 / 4.64},     {spx_tighten_shift, 1e-10, 0.5e-10 + 5e-12},
  };
  for (const Case &c : cases) {
    double v = c.in;
    c.f(&v);
    EXPECT_DOUBLE_EQ(v, c.out) << c.in;
  }
}


// The pivot set-up on a problem that was loaded but never prepared for
// queries (no range columns or slack index built yet, no solve): it prepares
// the problem itself and leaves a factored slack basis, for a problem with a
// ranged row as for one without.
TEST(SimplexUtilities, PivotSetupPreparesAFreshProblem) {
  for (bool ranged : {false, true}) {
    SCOPED_TRACE(ranged);
    vtest::DenseModel M(1, {1, 2}, {0, 0}, {10, 10}, {{1, 1}, {1, -1}, {0, 1}}, ranged ? "LRG" : "LLG", {4, 2, 1},
                        ranged ? std::vector<double>{0, 3, 0} : std::vector<double>{});
    vrnlp *lp = reinterpret_cast<vrnlp *>(M.lp);
    Environment *env = reinterpret_cast<Environment *>(M.env);
    ASSERT_EQ(spx_setup_pivot_basis(env, lp, 1, 1), 0);
    ASSERT_NE(lp->solinfo, nullptr);
    EXPECT_TRUE(lp_has_factor(lp));
    EXPECT_EQ(lp->data->nrows, 3);
    EXPECT_EQ(lp->data->ncols_ext, ranged ? 3 : 2);
    // Every row has its basic column and the basis is complete.
    int basic = 0;
    for (int j = 0; j < lp->data->ncols_total; ++j) basic += lp->solinfo->cstat[j] == 1;
    EXPECT_EQ(basic, 3);
  }
}
