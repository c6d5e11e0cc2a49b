// Netlib models solved with the problem's arrays held compressed during the
// solve of the presolved problem (hidden parameter 1066 at 1): the known
// optimum is reached and the compression line is printed.  Label netlib
// (Release builds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "test_support.h"
#include "virnolib.h"

namespace {

class CompressNetlib : public ::testing::TestWithParam<const char *> {};

TEST_P(CompressNetlib, CompressionKeepsTheOptimum) {
  const std::string name = GetParam();
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    vtest::ApiEnv api;
    int st = 0;
    VRNLPptr lp = VRNcreateprob(api.env, &st, name.c_str());
    ASSERT_EQ(VRNreadcopyprob(api.env, lp, vtest::shared_model("netlib/" + name + ".mps.gz").c_str(), nullptr), 0);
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
    EXPECT_NE(at, std::string::npos);
    if (method == 1 && at != std::string::npos)
      std::printf("%-9s %s", name.c_str(), out.text.substr(at, out.text.find('\n', at) - at + 1).c_str());
    VRNfreeprob(api.env, &lp);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, CompressNetlib,
                         ::testing::Values("afiro", "adlittle", "agg", "bandm", "bnl1", "boeing1", "capri",
                                           "degen2", "e226", "fit1d", "israel", "kb2", "lotfi", "scagr25",
                                           "scfxm2", "scrs8", "sctap2", "share1b", "ship04s", "stair",
                                           "standmps", "woodw", "25fv47", "pilot4", "perold"));

}  // namespace
