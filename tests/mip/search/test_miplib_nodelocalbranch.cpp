// Local branching in the tree: with VRN_PARAM_LBHEUR 1 the search runs the
// local-branching heuristic at the node that has just found a new incumbent,
// not only at the root.  On blend2 the root ends without an incumbent and the
// node heuristics find the first one, so every run of the heuristic there
// comes from a node; with VRN_PARAM_LBHEUR 0 it never runs.  Every point
// offered holds on the model as read, and the search still ends at the known
// optimum.  With VRN_PARAM_HEURFREQ -1 the automatic heuristics stay off,
// while the sub-MIP heuristics the user gave a frequency (RINS) or switched on
// (local branching) still run in the tree.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "mip/heur/dispatch.h"
#include "../heur/heurtest.h"
#include "../mipcheck.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr int kLocalBranching = 29;

// Every point offered during the run holds on the model as read and is no
// better than the known optimum.
void expect_offers_hold(const miptest::MiplibModel &m, const heurtest::Recording &rec, double optimum) {
  const double scale = std::max(1.0, std::fabs(optimum));
  for (const heurtest::Offer &o : rec.log.offers) {
    const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, o.x, 1e-5, 1e-6);
    EXPECT_TRUE(check.feasible) << "source " << o.source << ": " << check.why;
    EXPECT_GE(check.objective, optimum - 1e-6 * scale) << "source " << o.source;
  }
}

struct Case {
  const char *model;
  int lbheur;
};

TEST(NodeLocalBranching, RunsAtTheNodeThatFoundAnIncumbent) {
  for (const Case c : {Case{"blend2", 1}, Case{"blend2", 0}}) {
    SCOPED_TRACE(testing::Message() << c.model << " lbheur " << c.lbheur);
    miptest::MiplibModel m(c.model, [&c](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, 1);
      VRNsetintparam(e, VRN_PARAM_LBHEUR, c.lbheur);
      VRNsetdblparam(e, VRN_PARAM_DETTILIM, 20000);
    });
    ASSERT_EQ(m.read, 0);
    heurtest::Recording rec(m.lp);
    const HeurDispatchTally before = heur_dispatch_tally(kLocalBranching);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const long long runs = heur_dispatch_tally(kLocalBranching).runs - before.runs;
    if (c.lbheur == 1) EXPECT_GE(runs, 1);
    else EXPECT_EQ(runs, 0);
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
    const double scale = std::max(1.0, std::fabs(optimum));
    expect_offers_hold(m, rec, optimum);
    const int status = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(status == 101 || status == 102) << status;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, optimum, 1e-4 * scale);
  }
}

TEST(NodeLocalBranching, ExplicitSettingsRunWithTheAutomaticHeuristicsOff) {
  constexpr int kRins = 19;
  struct Setting {
    int lbheur;
    long long rinsheur;
    int expected[2];  // the ids that must run at least once (0: none); no other sub-MIP id runs
  };
  // Without node heuristics a first incumbent comes from an integral node LP;
  // RINS then finds better ones at fractional nodes, and local branching runs
  // at those.
  for (const Setting c : {Setting{1, 5, {kRins, kLocalBranching}}, Setting{0, 5, {kRins, 0}}, Setting{1, 0, {0, 0}},
                          Setting{0, 0, {0, 0}}}) {
    SCOPED_TRACE(testing::Message() << "lbheur " << c.lbheur << " rinsheur " << c.rinsheur);
    miptest::MiplibModel m("blend2", [&c](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, 1);
      VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
      VRNsetintparam(e, VRN_PARAM_LBHEUR, c.lbheur);
      VRNsetlongparam(e, VRN_PARAM_RINSHEUR, c.rinsheur);
      VRNsetdblparam(e, VRN_PARAM_DETTILIM, 6000);
    });
    ASSERT_EQ(m.read, 0);
    heurtest::Recording rec(m.lp);
    long long before[40];
    for (int id = 19; id < 40; ++id) before[id] = heur_dispatch_tally(id).runs;
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    for (int id = 19; id < 40; ++id) {
      const long long runs = heur_dispatch_tally(id).runs - before[id];
      if (id == c.expected[0] || id == c.expected[1]) {
        EXPECT_GE(runs, 1) << "id " << id;
      } else if (id <= 23 || (id >= 29 && id <= 31)) {
        EXPECT_EQ(runs, 0) << "id " << id;
      }
    }
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", "blend2", &optimum));
    const double scale = std::max(1.0, std::fabs(optimum));
    expect_offers_hold(m, rec, optimum);
    // Stopped by the tick limit or closed: the bound never passes the optimum.
    const int status = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(status == 101 || status == 102 || status == 131 || status == 132) << status;
    double bound = 0;
    ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
    EXPECT_LE(bound, optimum + 1e-6 * scale);
  }
}

}  // namespace
