// Local branching in the tree: with VRN_PARAM_LBHEUR 1 the search runs the
// local-branching heuristic at the node that has just found a new incumbent,
// not only at the root.  On blend2 the root ends without an incumbent and the
// node heuristics find the first one, so every run of the heuristic there
// comes from a node; with VRN_PARAM_LBHEUR 0 it never runs.  A node whose own
// integral LP solution becomes the incumbent starts it too.  Every point
// offered holds on the model as read, and the search still ends at the known
// optimum.  With VRN_PARAM_HEURFREQ -1 the automatic heuristics stay off,
// while the sub-MIP heuristics the user gave a frequency (RINS) or switched on
// (local branching) still run in the tree.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "mip/heur/dispatch.h"
#include "../heur/heurtest.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr int kLocalBranching = 29;

// The run closed the model at its known optimum, and every point offered
// during it holds on the model.
void expect_run_ends_at_optimum(const miptest::MiplibModel &m, const char *model,
                                const std::vector<heurtest::Offer> &offers) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", model, &optimum));
  heurtest::expect_offers_hold(m, offers, optimum);
  const int status = VRNgetstat(m.env, m.lp);
  EXPECT_TRUE(status == 101 || status == 102) << status;
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, optimum, 1e-4 * std::max(1.0, std::fabs(optimum)));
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
    expect_run_ends_at_optimum(m, c.model, rec.log.offers);
  }
}

TEST(NodeLocalBranching, ExplicitSettingsRunWithTheAutomaticHeuristicsOff) {
  constexpr int kRins = 19;
  struct Setting {
    int lbheur;
    long long rinsheur;
    int expected[2];  // the ids that must run at least once (0: none); no other sub-MIP id runs
  };
  // Without node heuristics a first incumbent comes from an integral node LP,
  // and local branching runs at that node; RINS then finds better ones at
  // fractional nodes, and local branching runs at those too.
  for (const Setting c : {Setting{1, 5, {kRins, kLocalBranching}}, Setting{0, 5, {kRins, 0}},
                          Setting{1, 0, {kLocalBranching, 0}}, Setting{0, 0, {0, 0}}}) {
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
    heurtest::expect_offers_hold(m, rec.log.offers, optimum);
    // Stopped by the tick limit or closed: the bound never passes the optimum.
    const int status = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(status == 101 || status == 102 || status == 131 || status == 132) << status;
    double bound = 0;
    ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
    EXPECT_LE(bound, optimum + 1e-6 * scale);
  }
}

// The points the incumbent holders accept in the searches of one problem, in
// order, each with the runs of local branching counted when it came.
struct AcceptedPoints {
  std::mutex lock;
  const vrnlp *problem = nullptr;
  std::vector<heurtest::Offer> offers;
  std::vector<long long> runs_before;
  std::vector<double> ticks;   // the offering environment's ticks
  static void record(void *data, const vrnlp *user, int source, const double *x, int n, double objective,
                     double ticks) {
    auto *log = static_cast<AcceptedPoints *>(data);
    if (user != log->problem) return;
    std::lock_guard<std::mutex> g(log->lock);
    log->offers.push_back({source, std::vector<double>(x, x + n), objective});
    log->runs_before.push_back(heur_dispatch_tally(kLocalBranching).runs);
    log->ticks.push_back(ticks);
  }
  explicit AcceptedPoints(const vrnlp *lp) : problem(lp) {
    heur_set_offer_hook(&AcceptedPoints::record, this);
    heur_set_restore_check(1);
  }
  ~AcceptedPoints() {
    heur_set_offer_hook(nullptr, nullptr);
    heur_set_restore_check(0);
  }
  AcceptedPoints(const AcceptedPoints &) = delete;
  AcceptedPoints &operator=(const AcceptedPoints &) = delete;
};

// With VRN_PARAM_HEURFREQ -1 (RINS automatic, so off) no heuristic runs in the
// tree: the first incumbent is the integral LP solution of a node (source 0),
// and local branching, when asked for, starts there, at the node whose own
// solution has just become the incumbent (at a fractional node only an
// incumbent its heuristics found would start it).  It leaves the node LP as it
// found it, every accepted point holds on the model as read, and the search
// ends at the known optimum.
TEST(NodeLocalBranching, RunsAtAnIntegralNodeWhoseSolutionBecameTheIncumbent) {
  for (const Case c : {Case{"p0033", 1}, Case{"stein27", 1}, Case{"misc03", 1}, Case{"p0033", 0}}) {
    SCOPED_TRACE(testing::Message() << c.model << " lbheur " << c.lbheur);
    miptest::MiplibModel m(c.model, [&c](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, 1);
      VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
      VRNsetintparam(e, VRN_PARAM_LBHEUR, c.lbheur);
      VRNsetdblparam(e, VRN_PARAM_DETTILIM, 20000);
    });
    ASSERT_EQ(m.read, 0);
    const long long before = heur_dispatch_tally(kLocalBranching).runs;
    AcceptedPoints accepted(reinterpret_cast<const vrnlp *>(m.lp));
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const long long runs = heur_dispatch_tally(kLocalBranching).runs - before;
    ASSERT_FALSE(accepted.offers.empty());
    EXPECT_EQ(accepted.offers.front().source, 0) << "the first incumbent is a node's LP solution";
    EXPECT_EQ(accepted.runs_before.front(), before);
    for (const heurtest::Offer &o : accepted.offers)
      EXPECT_TRUE(o.source == 0 || o.source == kLocalBranching) << "source " << o.source;
    if (c.lbheur == 1) EXPECT_GE(runs, 1);
    else EXPECT_EQ(runs, 0);
    EXPECT_EQ(heur_restore_failures(), 0);
    expect_run_ends_at_optimum(m, c.model, accepted.offers);
  }
}

// A stop that comes while local branching runs at an integral node, after
// the node's LP solution became the first incumbent: a tick limit just after
// that incumbent (found by a first run without it), or a solution limit of 2
// that the first point local branching finds reaches.  The search ends with
// the limit's status and an incumbent at least as good as the node's, every
// accepted point holds on the model, and the next run takes the tree up and
// ends at the known optimum.
TEST(NodeLocalBranching, StopDuringLocalBranchingAtAnIntegralNode) {
  struct Stop {
    const char *model;
    bool ticks;   // a tick limit, else the solution limit 2
    int status;   // 131 the deterministic time limit, 104 the solution limit (with an incumbent)
  };
  for (const Stop c : {Stop{"misc03", true, 131}, Stop{"stein27", true, 131}, Stop{"misc03", false, 104},
                       Stop{"stein27", false, 104}}) {
    SCOPED_TRACE(testing::Message() << c.model << (c.ticks ? " tick limit" : " solution limit"));
    auto settings = [](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, 1);
      VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
      VRNsetintparam(e, VRN_PARAM_LBHEUR, 1);
      // Without the root's optimal-face search (hidden 2132), whose vertex
      // leads misc03 to an optimal first incumbent: local branching then has
      // nothing to find.
      VRNsetintparam(e, 2132, -1);
      // Depth first without backtracking tolerance: every node is taken from
      // the store after the dive of the one before, so the nodes near the
      // bound get full cut rounds, and misc03's first node incumbent leaves
      // local branching a better point to find.
      VRNsetintparam(e, VRN_PARAM_NODESEL, 0);
      VRNsetdblparam(e, VRN_PARAM_BTTOL, 0);
    };
    double first_after = 0;   // ticks from the start of the solve to the first incumbent
    if (c.ticks) {
      miptest::MiplibModel m(c.model, settings);
      ASSERT_EQ(m.read, 0);
      AcceptedPoints accepted(reinterpret_cast<const vrnlp *>(m.lp));
      double start = 0;
      ASSERT_EQ(VRNgetdettime(m.env, &start), 0);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
      ASSERT_FALSE(accepted.offers.empty());
      ASSERT_EQ(accepted.offers.front().source, 0);
      first_after = accepted.ticks.front() - start;
    }
    miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
      settings(e);
      if (c.ticks) VRNsetdblparam(e, VRN_PARAM_DETTILIM, first_after + 0.5);
      else VRNsetlongparam(e, VRN_PARAM_INTSOLLIM, 2);
    });
    ASSERT_EQ(m.read, 0);
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
    const double scale = std::max(1.0, std::fabs(optimum));
    const long long before = heur_dispatch_tally(kLocalBranching).runs;
    {
      AcceptedPoints accepted(reinterpret_cast<const vrnlp *>(m.lp));
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
      EXPECT_EQ(VRNgetstat(m.env, m.lp), c.status);
      EXPECT_GE(heur_dispatch_tally(kLocalBranching).runs - before, 1);
      ASSERT_FALSE(accepted.offers.empty());
      EXPECT_EQ(accepted.offers.front().source, 0);
      // The second solution, which ends the search, comes from local branching.
      if (!c.ticks) {
        ASSERT_EQ(accepted.offers.size(), 2u);
        EXPECT_EQ(accepted.offers[1].source, kLocalBranching);
      }
      heurtest::expect_offers_hold(m, accepted.offers, optimum);
      EXPECT_EQ(heur_restore_failures(), 0);
      double z = 0;
      ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
      EXPECT_LE(z, accepted.offers.front().objective + 1e-6 * scale);   // both models minimise
      miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
    }
    ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_DETTILIM, 1e75), 0);
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_INTSOLLIM, 9223372036800000000LL), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const int status = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(status == 101 || status == 102) << status;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, optimum, 1e-4 * scale);
    miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
  }
}

}  // namespace
