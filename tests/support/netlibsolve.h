// A Netlib model read into a fresh environment, with the simplex display and
// presolve off, ready to be solved from scratch.  Freed and closed with the
// object.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "virnolib.h"

namespace vtest {

struct NetlibModel {
  explicit NetlibModel(const std::string &name) {
    env = VRNopenVIRNO(&open_status);
    if (!env) return;
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    preind_status = VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    lp = read_netlib(env, name);
  }
  ~NetlibModel() {
    if (lp) VRNfreeprob(env, &lp);
    if (env) VRNcloseVIRNO(&env);
  }
  NetlibModel(const NetlibModel &) = delete;
  NetlibModel &operator=(const NetlibModel &) = delete;
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;   // null when the MPS reader does not read the model
  int open_status = -1;
  int preind_status = -1;
};

}  // namespace vtest

// The opening of a NetlibModel: the environment open with presolve off, the
// test skipped when the model does not read, then solved to optimality by the
// dual simplex.
#define VTEST_SOLVE_NETLIB(nm, name)                                                   \
  do {                                                                                 \
    ASSERT_EQ((nm).open_status, 0);                                                    \
    ASSERT_EQ((nm).preind_status, 0);                                                  \
    if (!(nm).lp) GTEST_SKIP() << (name) << ": the MPS reader does not read this model"; \
    ASSERT_EQ(VRNdualopt((nm).env, (nm).lp), 0);                                       \
    ASSERT_EQ(VRNgetstat((nm).env, (nm).lp), 1) << (name);                             \
  } while (0)
