// Local branching in the tree: with VRN_PARAM_LBHEUR 1 the search runs the
// local-branching heuristic at the node that has just found a new incumbent,
// not only at the root.  On blend2 the root ends without an incumbent and the
// node heuristics find the first one, so every run of the heuristic there
// comes from a node; with VRN_PARAM_LBHEUR 0 it never runs.  Every point
// offered holds on the model as read, and the search still ends at the known
// optimum.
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
    for (const heurtest::Offer &o : rec.log.offers) {
      const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, o.x, 1e-5, 1e-6);
      EXPECT_TRUE(check.feasible) << "source " << o.source << ": " << check.why;
      EXPECT_GE(check.objective, optimum - 1e-6 * scale) << "source " << o.source;
    }
    const int status = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(status == 101 || status == 102) << status;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, optimum, 1e-4 * scale);
  }
}

}  // namespace
