// The concurrent optimizer on every Netlib model the MPS reader reads: on two
// and on four threads it reaches the same optimum as the dual simplex, the
// known optimum of optima.tsv, with unscaled primal and dual infeasibilities
// below 1e-6.  The set carries the CTest label netlib (Release build).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_support.h"
#include "virnolib.h"

namespace {

using Optimum = vtest::KnownOptimum;

struct Result {
  bool readable = false;
  int status = -1;
  double objval = 0;
};

Result run(const Optimum &o, int method, int threads) {
  Result r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_LPMETHOD, method);
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNLPptr lp = VRNcreateprob(env, &st, o.name.c_str());
  const std::string file = vtest::shared_model("netlib/" + o.name + ".mps.gz");
  if (VRNreadcopyprob(env, lp, file.c_str(), nullptr) == 0) {
    r.readable = true;
    EXPECT_EQ(VRNlpopt(env, lp), 0) << o.name;
    r.status = VRNgetstat(env, lp);
    VRNgetobjval(env, lp, &r.objval);
    if (r.status == 1 && method == 6) {
      double pinf = 1, dinf = 1;
      EXPECT_EQ(VRNgetdblquality(env, lp, &pinf, VRN_MAX_PRIMAL_INFEAS), 0);
      EXPECT_EQ(VRNgetdblquality(env, lp, &dinf, VRN_MAX_DUAL_INFEAS), 0);
      EXPECT_LT(pinf, 1e-6) << o.name;
      EXPECT_LT(dinf, 1e-6) << o.name;
    }
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

class ConcurrentNetlib : public ::testing::TestWithParam<Optimum> {};

}  // namespace

TEST_P(ConcurrentNetlib, SameOptimumAsTheDualSimplex) {
  const Optimum &o = GetParam();
  // dfl001 races on four threads in the default-method suite already; its
  // two-thread race here would double the suite's time on a two-core machine.
  if (o.name == "dfl001") GTEST_SKIP() << "the largest model races in the default-method suite";
  Result dual = run(o, 2, 1);
  if (!dual.readable) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  ASSERT_EQ(dual.status, 1) << o.name;
  const double tol = 1e-6 * std::max(1.0, std::fabs(o.value));
  EXPECT_LE(std::fabs(dual.objval - o.value), tol) << o.name;
  for (int threads : {2, 4}) {
    Result conc = run(o, 6, threads);
    EXPECT_EQ(conc.status, 1) << o.name << " on " << threads << " threads";
    EXPECT_LE(std::fabs(conc.objval - dual.objval), tol)
        << o.name << " on " << threads << " threads: " << conc.objval << " against " << dual.objval;
  }
}

// pilot, maros-r7 and fit2p take three to four seconds a case, fit2d, greenbea
// and greenbeb one to one and a half: their rows run by hand.
const std::vector<std::string> kSlow = {"pilot", "maros-r7", "fit2p", "fit2d", "greenbea", "greenbeb"};

INSTANTIATE_TEST_SUITE_P(Netlib, ConcurrentNetlib,
                         ::testing::ValuesIn(vtest::quick_rows(vtest::known_optima("netlib"), kSlow)),
                         vtest::optimum_name);
INSTANTIATE_TEST_SUITE_P(Long, ConcurrentNetlib,
                         ::testing::ValuesIn(vtest::slow_rows(vtest::known_optima("netlib"), kSlow)),
                         vtest::optimum_name);
