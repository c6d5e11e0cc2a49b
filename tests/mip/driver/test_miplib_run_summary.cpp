// The run summary of MIPLIB 3 solves at display 2: the root-processing block
// holds everything before the branch and cut, the root node's processing (its
// cut loop, heuristics and branching) included, so that its ticks reach at
// least the work done up to the progress line that follows the root node's
// line; the two blocks add up to the total.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using miptest::MiplibModel;

// The ticks of "<label> = %f sec. (%f ticks)" after position `from`; -1 when
// missing.
double ticks_after(const std::string &text, const std::string &label, size_t from = 0) {
  const size_t at = text.find(label, from);
  if (at == std::string::npos) return -1;
  double secs = 0, ticks = -1;
  const std::string rest = text.substr(at + label.size());
  if (std::sscanf(rest.c_str(), " = %lf sec. (%lf ticks", &secs, &ticks) != 2) return -1;
  return ticks;
}

class RunSummary : public ::testing::TestWithParam<const char *> {};

TEST_P(RunSummary, TheRootBlockHoldsTheRootNode) {
  MiplibModel m(GetParam());
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2), 0);
  vtest::TextCapture out;
  VRNCHANNELptr results = nullptr;
  VRNgetchannels(m.env, &results, nullptr, nullptr, nullptr);
  VRNaddfuncdest(m.env, results, &out, &vtest::TextCapture::put);
  double before = 0;
  ASSERT_EQ(VRNgetdettime(m.env, &before), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  ASSERT_GT(VRNgetnodecnt(m.env, m.lp), 0) << "the model should need a tree";
  const std::string &t = out.text;
  // The progress line after the root node's line: the work up to the end of
  // the root node's processing (ticks counted since the environment began).
  const size_t root_line = t.find("\n      0 ");
  ASSERT_NE(root_line, std::string::npos) << t;
  const double at_root = ticks_after(t, "Elapsed time", root_line);
  ASSERT_GE(at_root, 0) << t;
  const size_t summary = t.find("Root node processing (before b&c):");
  ASSERT_NE(summary, std::string::npos);
  const double root = ticks_after(t, "  Real time            ", summary);
  const double tree = ticks_after(t, "  Real time            ", t.find("b&c", summary + 30));
  const double total = ticks_after(t, "Total (root+branch&cut)", summary);
  ASSERT_GE(root, 0);
  ASSERT_GE(tree, 0);
  // Two decimals shown: allow their rounding.
  EXPECT_GE(root + 0.02, at_root - before) << t.substr(summary);
  EXPECT_NEAR(root + tree, total, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Models, RunSummary, ::testing::Values("bell5", "p0033", "misc03"));

}  // namespace
