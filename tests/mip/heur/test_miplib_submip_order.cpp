// The user's branching priority order in the heuristics' sub-MIPs: each
// sub-MIP a heuristic builds from the searched problem (a neighbourhood, a
// copy with another objective, a copy without one) branches by the
// priorities and directions of the columns it keeps, as the search does.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "mip/branch/branching.h"
#include "mip/heur/common.h"
#include "heurtest.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The column dichotomies of the sub-searches (sub-MIP depth 1) that strong
// branching did not settle (a settled one takes the direction of its trials
// before the order's): how many, and how many of them put first another child
// than the order's direction asks for.
struct SubBranches {
  std::mutex lock;
  char wanted = 0;   // 'U' or 'D'
  int count = 0;
  int against = 0;
};
SubBranches g_sub;

void record_sub_branch(int depth, int, char first_child, int strong_decided) {
  if (depth != 1 || strong_decided) return;
  std::lock_guard<std::mutex> g(g_sub.lock);
  ++g_sub.count;
  if (first_child != g_sub.wanted) ++g_sub.against;
}

// The branch-choice hook installed for one solve.
struct SubBranchWatch {
  explicit SubBranchWatch(char wanted) {
    g_sub.wanted = wanted;
    g_sub.count = g_sub.against = 0;
    mip_set_branch_choice_hook(record_sub_branch);
  }
  ~SubBranchWatch() { mip_set_branch_choice_hook(nullptr); }
  SubBranchWatch(const SubBranchWatch &) = delete;
  SubBranchWatch &operator=(const SubBranchWatch &) = delete;
};

// One heuristic alone at the root of a search stopped after its root (the
// test filter of the heuristics): the neighbourhoods of RINS (19), of random
// fixing at the incumbent (23), of the node's fixings (27) and of the duals
// (32), local branching (29, a copy of the problem with the local-branching
// row) and the split zero-objective sub-MIP (35).  On these models no other
// sub-search runs beside the heuristic's (no component, no auxiliary MIP of a
// separator).
struct Case {
  const char *model;
  int id;      // the heuristic run alone at the root
  int first;   // the one run before it for an incumbent (0 none)
};

std::string case_name(const Case &c) { return std::string(c.model) + "_id" + std::to_string(c.id); }

class SubmipOrder : public ::testing::TestWithParam<Case> {};

// Every integer column in the order with one direction, then the other: each
// column dichotomy of the heuristic's sub-search that strong branching did
// not settle puts first the child of that direction.
TEST_P(SubmipOrder, SubSearchesBranchByTheOrderDirection) {
  const Case &c = GetParam();
  for (int direction : {1, -1}) {
    SCOPED_TRACE(case_name(c) + " direction " + std::to_string(direction));
    miptest::MiplibModel m(c.model, [](VRNENVptr e) {
      VRNsetlongparam(e, VRN_PARAM_HEURFREQ, 1);
      VRNsetdblparam(e, VRN_PARAM_DETTILIM, 20000);
    });
    ASSERT_EQ(m.read, 0);
    VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 1);
    ASSERT_EQ(VRNsetintparam(m.env, 2148, 0), 0);
    ASSERT_EQ(VRNsetintparam(m.env, 2149, -1), 0);
    miptest::order_every_integer(m.env, m.lp, direction);
    heurtest::Recording rec(m.lp, c.id, c.first);
    SubBranchWatch watch(direction == 1 ? 'U' : 'D');
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    ASSERT_GT(g_sub.count, 0);
    EXPECT_EQ(g_sub.against, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Miplib, SubmipOrder,
    ::testing::Values(Case{"stein27", 19, 28}, Case{"stein27", 23, 28}, Case{"stein27", 29, 28},
                      Case{"stein27", 32, 28}, Case{"misc03", 19, 28}, Case{"misc03", 27, 28}, Case{"misc03", 29, 28},
                      Case{"gt2", 35, 0}),
    [](const ::testing::TestParamInfo<Case> &i) { return case_name(i.param); });

}  // namespace
