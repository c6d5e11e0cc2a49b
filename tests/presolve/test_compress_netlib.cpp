// Every readable Netlib model with a known optimum solved with the problem's
// arrays held compressed during the solve of the presolved problem (hidden
// parameter 1066 at 1): the known optimum is reached and the compression line
// is printed (a model that presolve leaves as it is is solved without it).
// Label netlib (Release builds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lpopt/preroad.h"
#include "presolve/presolve.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

std::vector<std::string> names() { return vtest::model_names("netlib", {"dfl001"}); }

class CompressNetlib : public ::testing::TestWithParam<std::string> {};

TEST_P(CompressNetlib, CompressionKeepsTheOptimum) {
  const std::string &name = GetParam();
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    vtest::ApiEnv api;
    int st = 0;
    VRNLPptr lp = VRNcreateprob(api.env, &st, name.c_str());
    if (VRNreadcopyprob(api.env, lp, vtest::shared_model("netlib/" + name + ".mps.gz").c_str(), nullptr)) {
      VRNfreeprob(api.env, &lp);
      GTEST_SKIP() << name << ": the MPS reader does not read this model";
    }
    VRNsetintparam(api.env, VRN_PARAM_SIMDISPLAY, 1);
    ASSERT_EQ(VRNsetintparam(api.env, 1066, 1), 0);
    vtest::TextCapture out;
    VRNCHANNELptr ch[4] = {};
    ASSERT_EQ(VRNgetchannels(api.env, &ch[0], &ch[1], &ch[2], &ch[3]), 0);
    ASSERT_EQ(VRNaddfuncdest(api.env, ch[0], &out, &vtest::TextCapture::put), 0);
    ASSERT_EQ(method == 1 ? VRNprimopt(api.env, lp) : VRNdualopt(api.env, lp), 0);
    VRNdelfuncdest(api.env, ch[0], &out, &vtest::TextCapture::put);
    EXPECT_EQ(VRNgetstat(api.env, lp), 1);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
    EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
    const size_t at = out.text.find("Compression reduced ");
    // Compression is in force around the solve of the presolved problem: a
    // model that presolve does not reduce is solved without it.
    const bool reduced_solve = opt_presolve_road_last_reduced_iterations() >= 0;
    EXPECT_EQ(at != std::string::npos, reduced_solve);
    if (method == 1 && at != std::string::npos)
      std::printf("%-9s %s", name.c_str(), out.text.substr(at, out.text.find('\n', at) - at + 1).c_str());
    VRNfreeprob(api.env, &lp);
  }
}

std::string label(const ::testing::TestParamInfo<std::string> &info) {
  std::string s = info.param;
  for (char &c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// pilot, fit2p and fit2d take about two seconds a case: their rows run by hand.
const std::vector<std::string> kSlow = {"pilot", "fit2p", "fit2d"};

INSTANTIATE_TEST_SUITE_P(All, CompressNetlib, ::testing::ValuesIn(vtest::quick_rows(names(), kSlow)), label);
INSTANTIATE_TEST_SUITE_P(Long, CompressNetlib, ::testing::ValuesIn(vtest::slow_rows(names(), kSlow)), label);

}  // namespace
