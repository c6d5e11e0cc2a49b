// Shared steps of the cut tests on a problem built through the API: a MIPLIB
// model read with its known optimal solution, the MIP object prepared as the
// root search starts, and the LP relaxation solved in a copy.  Each step
// reports its failures by gtest assertions: wrap a call in
// ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip_check.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace cuttest {

// The MIPLIB model m, read as `name`, and its known optimal solution in *opt;
// with `at_optimum` the solution is also checked at the known optimum of the
// model as read (integrality, rows and bounds, objective within 1e-6).
inline void read_known_solution(const miptest::MiplibModel &m, const std::string &name, std::vector<double> *opt,
                                bool at_optimum) {
  ASSERT_EQ(m.read, 0);
  *opt = miptest::known_solution(m.env, m.lp, name);
  ASSERT_FALSE(opt->empty());
  if (at_optimum) {
    ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, name, *opt, 1e-6));
  }
}

// The MIP object of lp: the problem's MIP data made when missing, the object
// built and its search structures set up.
inline void prepare_mip_object(VRNENVptr e, VRNLPptr lp, MipObject **out) {
  *out = nullptr;
  auto *env = reinterpret_cast<Environment *>(e);
  auto *rec = reinterpret_cast<vrnlp *>(lp);
  if (!rec->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(env, rec), 0);
  }
  ASSERT_EQ(mip_prepare_mip_object(env, rec, 0, 0, nullptr), 0);
  MipObject *mip = rec->mip->mip_object;
  ASSERT_NE(mip, nullptr);
  ASSERT_EQ(mip_setup_search_structures(env, rec, mip), 0);
  *out = mip;
}

// A copy of lp as an LP (every column continuous) in *relax, for the caller
// to change and solve.
inline void relaxation_copy(VRNENVptr env, VRNLPptr lp, VRNLPptr *relax) {
  int st = 0;
  *relax = VRNcloneprob(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(*relax, nullptr);
  ASSERT_EQ(VRNchgprobtype(env, *relax, 0), 0);
}

// A relaxation copy of lp whose column j has the bounds [lb[j], ub[j]] for
// j < n (the root LP on the MIP object's bounds, or a node LP).
inline void relaxation_on_bounds(VRNENVptr env, VRNLPptr lp, int n, const double *lb, const double *ub,
                                 VRNLPptr *relax) {
  ASSERT_NO_FATAL_FAILURE(relaxation_copy(env, lp, relax));
  for (int j = 0; j < n; ++j) {
    const char both[] = {'L', 'U'};
    const int idx[] = {j, j};
    const double v[] = {lb[j], ub[j]};
    ASSERT_EQ(VRNchgbds(env, *relax, 2, idx, both, v), 0);
  }
}

// The LP relaxation of lp solved to optimality in a copy, *relax.
inline void solve_relaxation(VRNENVptr env, VRNLPptr lp, VRNLPptr *relax) {
  ASSERT_NO_FATAL_FAILURE(relaxation_copy(env, lp, relax));
  ASSERT_EQ(VRNlpopt(env, *relax), 0);
  ASSERT_EQ(VRNgetstat(env, *relax), 1);
}

}  // namespace cuttest
