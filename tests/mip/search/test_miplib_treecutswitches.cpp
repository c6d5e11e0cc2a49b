// The cut switches the root leaves for the tree.  A family the user sets to 1
// is separated in the root's cut rounds and switched off (-1) for the tree
// once they are over, so no node round tries it; other settings, and families
// without a root-only setting (MIR, Gomory, local implied bounds), keep their
// switch.  At the third node-cut level (hidden parameter 2157 at 3) the
// automatic zero-half family runs at the nodes only on a later pass of the
// search whose root moved the bound: on the first pass the root switches it
// off for the tree, while a family the user switched on, or a lower level,
// keeps its switch.  Presolve is off, so the search runs on the model itself
// and never restarts; each case ends at the known optimum.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

#include "mip_check.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/search/node_cuts.h"
#include "problem/model/problem_record.h"
#include "virnolib.h"

namespace {

// Solves the model with presolve off and the given settings, checks the run
// at its known optimum without a restart, and hands the MIP object and the
// search record (null when the search kept none) to the check.
void solve_and_check(const char *model, const std::function<void(VRNENVptr)> &settings,
                     const std::function<void(VRNENVptr, VRNLPptr, const MipObject *, const MipSearchRecord *)> &check) {
  miptest::MiplibModel m(model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_PREIND, 0);
    settings(e);
  });
  ASSERT_NO_FATAL_FAILURE(miptest::expect_known_optimum(m, model));
  auto *lp = reinterpret_cast<vrnlp *>(m.lp);
  ASSERT_EQ(lp->presolve, nullptr);
  ASSERT_NE(lp->mip, nullptr);
  const MipObject *mip = lp->mip->mip_object;
  ASSERT_NE(mip, nullptr);
  EXPECT_EQ(mip->summary.restart_count, 0);
  check(m.env, m.lp, mip, lp->mip->search);
}

// A family off for the tree is never tried at a node.
void expect_never_tried(const MipSearchRecord *rec, int family) {
  if (rec) {
    EXPECT_EQ(rec->cut_family_failures[family] + rec->cut_family_successes[family], 0);
  }
}

// Families at the root only.
struct RootOnlyCase {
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

void PrintTo(const RootOnlyCase &c, std::ostream *os) {
  *os << c.model << ", parameter " << c.param << " at " << c.value;
}

class RootOnlyCuts : public ::testing::TestWithParam<RootOnlyCase> {};

TEST_P(RootOnlyCuts, SettingOneKeepsTheFamilyAtTheRoot) {
  const RootOnlyCase c = GetParam();
  solve_and_check(
      c.model, [&](VRNENVptr e) { VRNsetintparam(e, c.param, c.value); },
      [&](VRNENVptr env, VRNLPptr lp, const MipObject *mip, const MipSearchRecord *rec) {
        // The search branched: the switch read after the root is the tree's.
        EXPECT_GT(VRNgetnodecnt(env, lp), 0);
        EXPECT_EQ(family_switch(mip, c.family), c.expected);
        if (c.root_cuts) {
          int applied = 0;
          ASSERT_EQ(VRNgetnumcuts(env, lp, c.family, &applied), 0);
          EXPECT_GT(applied, 0);
        }
        if (c.expected == -1) expect_never_tried(rec, c.family);
      });
}

const RootOnlyCase kRootOnlyCases[] = {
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

std::string root_only_name(const ::testing::TestParamInfo<RootOnlyCase> &info) {
  const RootOnlyCase &c = info.param;
  return std::string(c.model) + "_param" + std::to_string(c.param) + "_at" + std::to_string(c.value);
}

INSTANTIATE_TEST_SUITE_P(Miplib, RootOnlyCuts, ::testing::ValuesIn(kRootOnlyCases), root_only_name);

// Zero-half cuts in the tree at the third node-cut level.
struct ZeroHalfCase {
  const char *model;
  int level;      // hidden parameter 2157
  int zerohalf;   // VRN_PARAM_ZEROHALFCUTS
  int expected;   // the MIP object's zero-half switch after the root
};

void PrintTo(const ZeroHalfCase &c, std::ostream *os) {
  *os << c.model << ", 2157 " << c.level << ", zero-half " << c.zerohalf;
}

class TreeZeroHalf : public ::testing::TestWithParam<ZeroHalfCase> {};

TEST_P(TreeZeroHalf, TheThirdLevelKeepsZeroHalfOutOfTheFirstPassTree) {
  const ZeroHalfCase c = GetParam();
  solve_and_check(
      c.model,
      [&](VRNENVptr e) {
        VRNsetintparam(e, 2157, c.level);
        VRNsetintparam(e, VRN_PARAM_ZEROHALFCUTS, c.zerohalf);
      },
      [&](VRNENVptr, VRNLPptr, const MipObject *mip, const MipSearchRecord *rec) {
        EXPECT_EQ(mip->cut_switches.zerohalf_cuts, c.expected);
        if (c.expected == -1) expect_never_tried(rec, CUT_ZEROHALF);
      });
}

const ZeroHalfCase kZeroHalfCases[] = {
    {"p0282", 3, 0, -1},   // the third level on the first pass: off for the tree
    {"p0282", 2, 0, 0},    // the second level leaves the family alone
    {"p0282", 3, 2, 2},    // switched on by the user: kept
    {"stein27", 3, 0, -1},
    {"stein27", 0, 0, 0},
};

std::string zero_half_name(const ::testing::TestParamInfo<ZeroHalfCase> &info) {
  const ZeroHalfCase &c = info.param;
  return std::string(c.model) + "_level" + std::to_string(c.level) + "_zerohalf" + std::to_string(c.zerohalf);
}

INSTANTIATE_TEST_SUITE_P(Miplib, TreeZeroHalf, ::testing::ValuesIn(kZeroHalfCases), zero_half_name);

// The node cut rounds run their separators in full only at a node the search
// took from the store after a dive ended, never at a child the dive goes on
// with: one thread, so the search's full rounds are at most its dives ended,
// while the nodes that had cut rounds are more.  The rounds of the sub-MIPs'
// searches (their own search records) are counted apart.
std::mutex g_rounds_mutex;
std::map<const MipSearchRecord *, std::pair<long, long>> g_rounds;   // full, restricted

void count_rounds(const MipSearchRecord *rec, int full) {
  std::lock_guard<std::mutex> lock(g_rounds_mutex);
  auto &r = g_rounds[rec];
  ++(full ? r.first : r.second);
}

class NodeCutRounds : public ::testing::TestWithParam<const char *> {};

TEST_P(NodeCutRounds, FullRoundsOnlyAtTheFirstNodeOfADive) {
  g_rounds.clear();
  mip_set_node_cut_rounds_hook(count_rounds);
  solve_and_check(
      GetParam(), [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_THREADS, 1); },
      [](VRNENVptr, VRNLPptr, const MipObject *, const MipSearchRecord *rec) {
        ASSERT_NE(rec, nullptr);
        const std::pair<long, long> r = g_rounds[rec];
        EXPECT_GT(r.second, 0);
        EXPECT_LE(r.first, rec->dives_ended);
      });
  mip_set_node_cut_rounds_hook(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Miplib, NodeCutRounds, ::testing::Values("p0282", "bell5", "stein27"));

}  // namespace
