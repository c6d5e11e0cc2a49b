// The pivot batches on the tall, sparse Netlib models dfl001, 80bau3b and
// fit2p: the dual simplex with hidden parameter 1054 at 3 and the primal
// simplex at its default run their batches, and the optima of optima.tsv
// hold with unscaled infeasibilities below 1e-6, with and without them; on
// dfl001 and fit2p the log shows the dual batch's first counted pivot.
// Release only (label netlib).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

struct BatchRun {
  const char *model;
  bool dual;
};

struct Outcome {
  int iterations = -1;
  std::string log;
};

// Solves the model at the given value of hidden parameter 1054 and checks
// the optimum and the unscaled infeasibilities.
Outcome solve_and_check(const BatchRun &r, int level) {
  Outcome out;
  double expected = 0;
  EXPECT_TRUE(vtest::known_optimum("netlib", r.model, &expected));
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  EXPECT_EQ(st, 0);
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 1);
  EXPECT_EQ(VRNsetintparam(env, 1054, level), 0);
  vtest::TextCapture cap;
  VRNCHANNELptr results = nullptr;
  VRNgetchannels(env, &results, nullptr, nullptr, nullptr);
  VRNaddfuncdest(env, results, &cap, &vtest::TextCapture::put);
  VRNLPptr lp = VRNcreateprob(env, &st, r.model);
  EXPECT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model(std::string("netlib/") + r.model + ".mps.gz").c_str(), nullptr),
            0);
  EXPECT_EQ(r.dual ? VRNdualopt(env, lp) : VRNprimopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL) << r.model << " at 1054 = " << level;
  double z = 0, pinf = 1, dinf = 1;
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_LE(std::fabs(z - expected), 1e-6 * std::max(1.0, std::fabs(expected)))
      << r.model << " at 1054 = " << level << ": " << z << " against " << expected;
  EXPECT_EQ(VRNgetdblquality(env, lp, &pinf, VRN_MAX_PRIMAL_INFEAS), 0);
  EXPECT_EQ(VRNgetdblquality(env, lp, &dinf, VRN_MAX_DUAL_INFEAS), 0);
  EXPECT_LT(pinf, 1e-6) << r.model;
  EXPECT_LT(dinf, 1e-6) << r.model;
  out.iterations = VRNgetitcnt(env, lp);
  out.log = cap.text;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return out;
}

class NetlibBatch : public ::testing::TestWithParam<BatchRun> {};

// The dual batch runs at 1054 = 3 (not at the default 2), the primal batch at
// the default 2 (not at 1); the run with the batch takes another path (one
// iteration counted per eight batch pivots) to the same optimum.
TEST_P(NetlibBatch, OptimumHoldsWithAndWithoutTheBatch) {
  const BatchRun &r = GetParam();
  const int on = r.dual ? 3 : 2;
  Outcome with = solve_and_check(r, on);
  Outcome without = solve_and_check(r, on - 1);
  EXPECT_NE(with.iterations, without.iterations) << r.model << ": the batch made no pivot";
  // On dfl001 and fit2p the dual batch starts at the first iteration of
  // phase 2: its first counted pivot prints the iteration log's line for
  // iteration 1.
  if (r.dual && (std::string(r.model) == "dfl001" || std::string(r.model) == "fit2p")) {
    EXPECT_NE(with.log.find("Iteration:     1   Dual objective"), std::string::npos) << with.log.substr(0, 2000);
    EXPECT_EQ(without.log.find("Iteration:     1   Dual objective"), std::string::npos);
  }
}

const std::vector<BatchRun> kRuns = {{"dfl001", true}, {"80bau3b", true}, {"fit2p", true}, {"80bau3b", false},
                                     {"fit2p", false}};
const char *row_model(const BatchRun &r) { return r.model; }

std::string run_name(const ::testing::TestParamInfo<BatchRun> &i) {
  std::string m = i.param.model[0] == '8' ? std::string("m80bau3b") : std::string(i.param.model);
  return std::string(i.param.dual ? "Dual_" : "Primal_") + m;
}

// dfl001 takes about fifteen seconds: its row runs by hand.
const std::vector<std::string> kSlow = {"dfl001"};

INSTANTIATE_TEST_SUITE_P(TallModels, NetlibBatch, ::testing::ValuesIn(vtest::quick_rows(kRuns, kSlow)), run_name);
INSTANTIATE_TEST_SUITE_P(Long, NetlibBatch, ::testing::ValuesIn(vtest::slow_rows(kRuns, kSlow)), run_name);

}  // namespace
