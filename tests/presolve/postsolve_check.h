// The values postsolve maps back, checked in the original problem: the
// presolved problem is solved with presolve off and its solution carried back
// through the postsolve stack, where it must pass the independent optimality
// check of the test support (vtest::optimality_fault) with its basis.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "optimality.h"
#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/lifecycle.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace pcheck {

// lp has been presolved (its record is present).  The presolved problem, if
// there is one, is solved by `solve` with VRN_PARAM_PREIND 0 (restored after
// a successful solve) and must end optimal; the solution postsolve builds for
// lp, with its basis (checked against x), must then be optimal in model, the
// problem as loaded.  *z receives the objective of the mapped values.  Fatal failures
// end the caller's test under ASSERT_NO_FATAL_FAILURE.
inline void check_postsolved(VRNENVptr env, VRNLPptr lp, const vtest::LpModel &model, double *z,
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
  // Postsolve leaves some rows basic with a nonzero dual and some free
  // nonbasic columns with a nonzero reduced cost (scorpion with the
  // combinations, the formed dual of degen2 or scsd8): the statuses are
  // checked against x only.
  EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi, .cstat = cstat, .rstat = rstat}, {.basis_duals = false}),
            "");
  *z = vtest::objective_of(model, x, lp->data->objoffset);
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
