// The values postsolve maps back, checked in the original problem: the
// presolved problem is solved with presolve off and its solution carried back
// through the postsolve stack, where it must pass the independent optimality
// check of presolve_check.h and form a basis.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "presolve/preint.h"
#include "presolve/presolve.h"
#include "presolve_check.h"
#include "problem/load.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace pcheck {

// lp has been presolved (its record is present).  The presolved problem, if
// there is one, is solved by `solve` with VRN_PARAM_PREIND 0 (restored after
// a successful solve) and must end optimal; the solution postsolve builds for
// lp must then pass check() and check_basis() against model, the problem as
// loaded.  *z receives the objective of the mapped values.  Fatal failures
// end the caller's test under ASSERT_NO_FATAL_FAILURE.
inline void check_postsolved(VRNENVptr env, VRNLPptr lp, const Model &model, double *z,
                             int (*solve)(VRNCENVptr, VRNLPptr) = VRNprimopt) {
  if (vrnlp *red = lp->presolve->reduced) {
    VRNINT preind = 1;
    VRNgetintparam(env, VRN_PARAM_PREIND, &preind);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    ASSERT_EQ(solve(env, red), 0);
    ASSERT_EQ(VRNgetstat(env, red), 1);
    VRNsetintparam(env, VRN_PARAM_PREIND, preind);
  }
  std::vector<double> x(model.n), pi(model.m);
  std::vector<int> cstat(model.n), rstat(model.m);
  ASSERT_EQ(post_build_original_solution(env, lp, x.data(), pi.data(), nullptr, nullptr, cstat.data(), rstat.data()),
            0);
  EXPECT_EQ(check(model, x, pi), "");
  EXPECT_EQ(check_basis(model, x, cstat, rstat), "");
  *z = objective(model, x, lp->data->objoffset);
}

// lp solved by `solve` with the reference solution checked after every
// presolve pass (hidden 1085 = 3): the solve ends optimal at the known optimum
// opt and no reduction cuts the reference solution off.  Fatal failures end
// the caller's test under ASSERT_NO_FATAL_FAILURE.
inline void check_reference_solve(VRNENVptr env, VRNLPptr lp, double opt,
                                  int (*solve)(VRNCENVptr, VRNLPptr) = VRNprimopt) {
  const long long before = pre_reference_violation_count();
  VRNsetintparam(env, 1085, 3);
  ASSERT_EQ(solve(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 1);
  double z = 0;
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_TRUE(vtest::near_optimum(z, opt)) << z << " against " << opt;
  EXPECT_EQ(pre_reference_violation_count(), before) << "a reduction cut the reference solution off";
}

}  // namespace pcheck
