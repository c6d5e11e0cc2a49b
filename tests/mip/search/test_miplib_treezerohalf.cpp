// Zero-half cuts in the tree at the third node-cut level: hidden parameter
// 2157 at 3 lets the automatic zero-half family run at the nodes only on a
// later pass of the search whose root moved the bound; on the first pass the
// root switches it off for the tree.  A family the user switched on, or a
// lower level, keeps its switch.  Presolve is off, so the search runs on the
// model itself and never restarts; each case ends at the known optimum.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "../mipcheck.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/lprecord.h"
#include "virnolib.h"

namespace {

struct Case {
  const char *model;
  int level;      // hidden parameter 2157
  int zerohalf;   // VRN_PARAM_ZEROHALFCUTS
  int expected;   // the MIP object's zero-half switch after the root
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.model << ", 2157 " << c.level << ", zero-half " << c.zerohalf;
}

class TreeZeroHalf : public ::testing::TestWithParam<Case> {};

TEST_P(TreeZeroHalf, TheThirdLevelKeepsZeroHalfOutOfTheFirstPassTree) {
  const Case c = GetParam();
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_PREIND, 0);
    VRNsetintparam(e, 2157, c.level);
    VRNsetintparam(e, VRN_PARAM_ZEROHALFCUTS, c.zerohalf);
  });
  ASSERT_NO_FATAL_FAILURE(miptest::expect_known_optimum(m, c.model));
  auto *lp = reinterpret_cast<vrnlp *>(m.lp);
  ASSERT_EQ(lp->presolve, nullptr);
  ASSERT_NE(lp->mip, nullptr);
  const MipObject *mip = lp->mip->mip_object;
  ASSERT_NE(mip, nullptr);
  EXPECT_EQ(mip->summary.restart_count, 0);
  EXPECT_EQ(mip->cut_switches.zerohalf_cuts, c.expected);
  // A family off for the tree is never tried at a node.
  const MipSearchRecord *rec = lp->mip->search;
  if (c.expected == -1 && rec) {
    EXPECT_EQ(rec->cut_family_failures[9] + rec->cut_family_successes[9], 0);
  }
}

const Case kCases[] = {
    {"p0282", 3, 0, -1},   // the third level on the first pass: off for the tree
    {"p0282", 2, 0, 0},    // the second level leaves the family alone
    {"p0282", 3, 2, 2},    // switched on by the user: kept
    {"stein27", 3, 0, -1},
    {"stein27", 0, 0, 0},
};

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  const Case &c = info.param;
  return std::string(c.model) + "_level" + std::to_string(c.level) + "_zerohalf" + std::to_string(c.zerohalf);
}

INSTANTIATE_TEST_SUITE_P(Miplib, TreeZeroHalf, ::testing::ValuesIn(kCases), case_name);

}  // namespace
