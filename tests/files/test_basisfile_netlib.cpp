// Basis files over the Netlib set: each model the MPS reader reads is solved
// by the dual simplex at PREIND 0 and its basis written with mbasewrite; read
// with readcopybase into a fresh copy of the model, the statuses equal those
// of VRNgetbase, and both the primal and the dual simplex stop after 0
// iterations at the optimum of optima.tsv.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "netlibsolve.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Optimum = vtest::KnownOptimum;

class NetlibBasisFile : public ::testing::TestWithParam<Optimum> {};

}  // namespace

TEST_P(NetlibBasisFile, RestartsBothSimplexMethodsInZeroIterations) {
  const Optimum &o = GetParam();
  vtest::NetlibModel nm(o.name);
  VTEST_SOLVE_NETLIB(nm, o.name);
  VRNENVptr env = nm.env;
  VRNLPptr lp = nm.lp;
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
}

// dfl001 takes about eight seconds a case, maros-r7 two: their rows run by hand.
const std::vector<std::string> kSlow = {"dfl001", "maros-r7"};

INSTANTIATE_TEST_SUITE_P(Netlib, NetlibBasisFile,
                         ::testing::ValuesIn(vtest::quick_rows(vtest::known_optima("netlib"), kSlow)),
                         vtest::optimum_name);
INSTANTIATE_TEST_SUITE_P(Long, NetlibBasisFile,
                         ::testing::ValuesIn(vtest::slow_rows(vtest::known_optima("netlib"), kSlow)),
                         vtest::optimum_name);
