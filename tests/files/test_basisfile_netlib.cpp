// Basis files over the Netlib set: each model the MPS reader reads is solved
// by the dual simplex at PREIND 0 and its basis written with mbasewrite; read
// with readcopybase into a fresh copy of the model, the statuses equal those
// of VRNgetbase, and both the primal and the dual simplex stop after 0
// iterations at the optimum of optima.tsv.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

using Optimum = vtest::KnownOptimum;

class NetlibBasisFile : public ::testing::TestWithParam<Optimum> {};

}  // namespace

TEST_P(NetlibBasisFile, RestartsBothSimplexMethodsInZeroIterations) {
  const Optimum &o = GetParam();
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_EQ(st, 0);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_PREIND, 0), 0);
  VRNLPptr lp = vtest::read_netlib(env, o.name);
  if (!lp) {
    VRNcloseVIRNO(&env);
    GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  }
  ASSERT_EQ(VRNdualopt(env, lp), 0);
  ASSERT_EQ(VRNgetstat(env, lp), 1) << o.name;
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<int> cstat(n), rstat(m);
  ASSERT_EQ(VRNgetbase(env, lp, cstat.data(), rstat.data()), 0);
  const std::string path = ::testing::TempDir() + o.name + ".bas";
  ASSERT_EQ(VRNmbasewrite(env, lp, path.c_str()), 0);
  for (int dual = 0; dual < 2; ++dual) {
    VRNLPptr fresh = vtest::read_netlib(env, o.name);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(VRNreadcopybase(env, fresh, path.c_str()), 0) << o.name;
    std::vector<int> fc(n), fr(m);
    ASSERT_EQ(VRNgetbase(env, fresh, fc.data(), fr.data()), 0);
    EXPECT_EQ(fc, cstat) << o.name;
    EXPECT_EQ(fr, rstat) << o.name;
    ASSERT_EQ(dual ? VRNdualopt(env, fresh) : VRNprimopt(env, fresh), 0);
    EXPECT_EQ(VRNgetitcnt(env, fresh), 0) << o.name << (dual ? " dual" : " primal");
    double z = 0;
    EXPECT_EQ(VRNgetobjval(env, fresh, &z), 0);
    EXPECT_TRUE(vtest::near_optimum(z, o.value)) << o.name << ": " << z << " against " << o.value;
    VRNfreeprob(env, &fresh);
  }
  std::remove(path.c_str());
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

INSTANTIATE_TEST_SUITE_P(Netlib, NetlibBasisFile, ::testing::ValuesIn(vtest::known_optima("netlib")),
                         vtest::optimum_name);
