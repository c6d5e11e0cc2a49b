// Problems set up for the pivot functions, shared by the tests of the dual
// simplex parts.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/basis_setup.h"
#include "test_support.h"
#include "virnolib.h"

namespace vtest {

// A root environment opened through the API for pivots on a crafted problem:
// the simplex display and presolve off, no scaling, no advanced start, then
// the given integer parameters; an empty problem of the given name in it.
// The test loads the problem, then set_up_pivoting prepares its query data
// and the simplex records on the slack basis.  Both are freed with the object.
struct UnscaledProblem {
  using Params = std::vector<std::pair<int, int>>;
  explicit UnscaledProblem(const char *name, const Params &intparams = {}) {
    int st = 0;
    api_env = VRNopenVIRNO(&st);
    VRNsetintparam(api_env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(api_env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(api_env, VRN_PARAM_SCAIND, -1);
    VRNsetintparam(api_env, VRN_PARAM_ADVIND, 0);
    for (const auto &p : intparams) VRNsetintparam(api_env, p.first, p.second);
    api_lp = VRNcreateprob(api_env, &st, name);
    env = reinterpret_cast<Environment *>(api_env);
    lp = reinterpret_cast<vrnlp *>(api_lp);
  }
  ~UnscaledProblem() {
    VRNfreeprob(api_env, &api_lp);
    VRNcloseVIRNO(&api_env);
  }
  UnscaledProblem(const UnscaledProblem &) = delete;
  UnscaledProblem &operator=(const UnscaledProblem &) = delete;
  void set_up_pivoting() {
    EXPECT_EQ(lp_prepare_query(env, lp), 0);
    EXPECT_EQ(spx_setup_pivot_basis(env, lp, 0, 1), 0);
  }
  VRNENVptr api_env = nullptr;
  VRNLPptr api_lp = nullptr;
  Environment *env = nullptr;
  vrnlp *lp = nullptr;
};

// vtest::sparse_lp of m rows and n columns in a root environment of its own
// (the simplex display off, then the given integer parameters set), every
// column at its lower bound and every slack basic, set up for pivoting.  lp
// and ds stay null unless every step succeeded (each failure is a test
// failure); the problem is freed with the object.
struct SparseOnSlackBasis {
  SparseOnSlackBasis(int m, int n, std::initializer_list<std::pair<int, int>> intparams = {}) {
    EXPECT_EQ(T.status, 0);
    if (T.status != 0) return;
    api_env = reinterpret_cast<VRNENVptr>(T.env);
    EXPECT_EQ(VRNsetintparam(api_env, VRN_PARAM_SIMDISPLAY, 0), 0);
    for (const auto &p : intparams) EXPECT_EQ(VRNsetintparam(api_env, p.first, p.second), 0);
    api_lp = vtest::sparse_lp(api_env, m, n);
    EXPECT_NE(api_lp, nullptr);
    if (!api_lp) return;
    std::vector<int> cstat(static_cast<size_t>(n), 0), rstat(static_cast<size_t>(m), 1);
    const int copied = VRNcopybase(api_env, api_lp, cstat.data(), rstat.data());
    EXPECT_EQ(copied, 0);
    if (copied != 0) return;
    vrnlp *p = reinterpret_cast<vrnlp *>(api_lp);
    const int set = spx_setup_pivot_basis(T.env, p, 0, 1);
    EXPECT_EQ(set, 0);
    EXPECT_NE(p->dual_state, nullptr);
    if (set != 0 || !p->dual_state) return;
    lp = p;
    ds = p->dual_state;
  }
  ~SparseOnSlackBasis() {
    if (api_lp) VRNfreeprob(api_env, &api_lp);
  }
  SparseOnSlackBasis(const SparseOnSlackBasis &) = delete;
  SparseOnSlackBasis &operator=(const SparseOnSlackBasis &) = delete;
  TestEnv T;
  VRNENVptr api_env = nullptr;
  VRNLPptr api_lp = nullptr;
  vrnlp *lp = nullptr;
  DualState *ds = nullptr;
};

}  // namespace vtest
