// Cut families at the root only: a family the user sets to 1 is separated in
// the root's cut rounds and switched off (-1) for the tree once they are
// over, so no node round tries it.  Other settings, and families without a
// root-only setting (MIR, Gomory, local implied bounds), keep their switch.
// Presolve is off, so the search runs on the model itself and never
// restarts; each case ends at the known optimum.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "../mipcheck.h"
#include "mip/records/cut_pool.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/lprecord.h"
#include "virnolib.h"

namespace {

struct Case {
  const char *model;
  int param;         // the family's parameter
  int value;         // its setting
  int family;        // the family's cut type (and node-round family index)
  int expected;      // the MIP object's switch after the search
  bool root_cuts;    // the root applies cuts of the family
};

int family_switch(const MipObject *mip, int family) {
  const MipCutSwitches &w = mip->cut_switches;
  switch (family) {
    case CUT_COVER: return w.covers;
    case CUT_FLOWCOVER: return w.flow_covers;
    case CUT_CLIQUE: return w.cliques_cuts;
    case CUT_FRAC: return w.gomory_cuts;
    case CUT_MIR: return w.mir_cuts;
    case CUT_IMPLBD: return w.implied_bounds;
    case CUT_ZEROHALF: return w.zerohalf_cuts;
    default: return -2;
  }
}

void PrintTo(const Case &c, std::ostream *os) { *os << c.model << ", parameter " << c.param << " at " << c.value; }

class RootOnlyCuts : public ::testing::TestWithParam<Case> {};

TEST_P(RootOnlyCuts, SettingOneKeepsTheFamilyAtTheRoot) {
  const Case c = GetParam();
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_PREIND, 0);
    VRNsetintparam(e, c.param, c.value);
  });
  ASSERT_NO_FATAL_FAILURE(miptest::expect_known_optimum(m, c.model));
  auto *lp = reinterpret_cast<vrnlp *>(m.lp);
  ASSERT_EQ(lp->presolve, nullptr);
  ASSERT_NE(lp->mip, nullptr);
  const MipObject *mip = lp->mip->mip_object;
  ASSERT_NE(mip, nullptr);
  EXPECT_EQ(mip->summary.restart_count, 0);
  // The search branched: the switch read after the root is the tree's.
  int64_t nodes = VRNgetnodecnt(m.env, m.lp);
  EXPECT_GT(nodes, 0);
  EXPECT_EQ(family_switch(mip, c.family), c.expected);
  if (c.root_cuts) {
    int applied = 0;
    ASSERT_EQ(VRNgetnumcuts(m.env, m.lp, c.family, &applied), 0);
    EXPECT_GT(applied, 0);
  }
  // A family off for the tree is never tried at a node.
  const MipSearchRecord *rec = lp->mip->search;
  if (c.expected == -1 && rec) {
    EXPECT_EQ(rec->cut_family_failures[c.family] + rec->cut_family_successes[c.family], 0);
  }
}

const Case kCases[] = {
    // At 1: used at the root, off for the tree.
    {"p0033", VRN_PARAM_COVERS, 1, CUT_COVER, -1, true},
    {"fixnet6", VRN_PARAM_FLOWCOVERS, 1, CUT_FLOWCOVER, -1, true},
    {"stein27", VRN_PARAM_ZEROHALFCUTS, 1, CUT_ZEROHALF, -1, true},
    {"p0282", VRN_PARAM_CLIQUES, 1, CUT_CLIQUE, -1, true},
    {"p0282", VRN_PARAM_IMPLBD, 1, CUT_IMPLBD, -1, false},
    // Other settings keep the switch.
    {"p0033", VRN_PARAM_COVERS, 2, CUT_COVER, 2, true},
    {"p0033", VRN_PARAM_COVERS, 0, CUT_COVER, 0, false},
    {"fixnet6", VRN_PARAM_FLOWCOVERS, 2, CUT_FLOWCOVER, 2, true},
    // Families without a root-only setting keep 1.
    {"fixnet6", VRN_PARAM_MIRCUTS, 1, CUT_MIR, 1, false},
    {"p0282", VRN_PARAM_FRACCUTS, 1, CUT_FRAC, 1, false},
};

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  const Case &c = info.param;
  return std::string(c.model) + "_param" + std::to_string(c.param) + "_at" + std::to_string(c.value);
}

INSTANTIATE_TEST_SUITE_P(Miplib, RootOnlyCuts, ::testing::ValuesIn(kCases), case_name);

}  // namespace
