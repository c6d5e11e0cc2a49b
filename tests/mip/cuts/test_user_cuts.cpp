// Loading the user cuts and lazy constraints of a problem into the MIP
// object's cut sets: the lines, the cut type chosen by the hidden parameter,
// and the failure when a lazy constraint cannot be held.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "../mipfixture.h"
#include "mip/records/cut_pool.h"
#include "mip/cuts/user_cuts.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Loaded : miptest::DenseMip {
  Loaded() : DenseMip({0, 0, 0}, {1, 1, 1}, "BBB", {{1, 1, 1}}, "L", {2}) {}
  // A model change frees the MIP object: it is prepared again first.
  std::string load(int lazy, int *status) {
    prepare();
    vtest::TextCapture out;
    VRNCHANNELptr ch = nullptr;
    VRNgetchannels(env, &ch, nullptr, nullptr, nullptr);
    VRNaddfuncdest(env, ch, &out, vtest::TextCapture::put);
    *status = cut_crush_user_rows(environment(), record(), record(), lazy);
    VRNdelfuncdest(env, ch, &out, vtest::TextCapture::put);
    return out.text;
  }
};

TEST(CutCrush, LinesTypesAndLazyFailure) {
  Loaded m;
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  const double rhs[] = {1, 1};
  const int beg[] = {0, 2}, ind[] = {0, 1, 1, 2};
  const double val[] = {1, 1, 1, 1};
  ASSERT_EQ(VRNaddusercuts(m.env, m.lp, 2, 4, rhs, "LL", beg, ind, val, nullptr), 0);
  ASSERT_EQ(VRNaddlazyconstraints(m.env, m.lp, 1, 2, rhs, "L", beg, ind, val, nullptr), 0);
  int st = -1;
  std::string text = m.load(1, &st);
  ASSERT_EQ(st, 0);
  EXPECT_NE(text.find("Problem contains 2 user cuts.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Problem contains 1 lazy constraints.\n"), std::string::npos) << text;
  MipObject *mip = m.object();
  ASSERT_NE(mip, nullptr);
  ASSERT_EQ(cut_cutset_live_count(mip->cut_set_2), 2);
  EXPECT_EQ(mip->cut_set_2->cuts[0]->type, CUT_USERPURGE1);   // the hidden parameter's default
  EXPECT_EQ(mip->cut_set_2->cuts[0]->rank, 1);
  ASSERT_EQ(cut_cutset_live_count(mip->cut_set_3), 1);
  EXPECT_EQ(mip->cut_set_3->cuts[0]->type, CUT_TABLE);
  // Loading again rebuilds the sets rather than adding to them.
  text = m.load(1, &st);
  mip = m.object();
  EXPECT_EQ(cut_cutset_live_count(mip->cut_set_2), 2);
  // Silent with the display off; a lazy constraint that is not finite fails the load.
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double bad[] = {1, nan};
  ASSERT_EQ(VRNaddlazyconstraints(m.env, m.lp, 1, 2, rhs, "L", beg, ind, bad, nullptr), 0);
  text = m.load(1, &st);
  EXPECT_EQ(st, VRNERR_PRESLV_CRUSHFORM);
  EXPECT_EQ(text, "");
  // User cuts of the same kind are only counted as not mapped.
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(VRNfreelazyconstraints(m.env, m.lp), 0);
  ASSERT_EQ(VRNaddusercuts(m.env, m.lp, 1, 2, rhs, "L", beg, ind, bad, nullptr), 0);
  text = m.load(1, &st);
  EXPECT_EQ(st, 0);
  EXPECT_NE(text.find("Could not crush 1 user cuts.\n"), std::string::npos) << text;
  EXPECT_EQ(cut_cutset_live_count(m.object()->cut_set_2), 2);
}

}  // namespace
