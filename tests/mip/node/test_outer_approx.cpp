// The verdict of the root outer approximation of the cones, from what its
// loop saw: a table of traces, each with the verdict, stop flag and
// no-progress flag the rules give; and the node step's judgement of a node
// QCP's answer.
#include <gtest/gtest.h>

#include <string>

#include "mip/node/outer_approx.h"
#include "virnolib.h"

namespace {

struct VerdictCase {
  std::string name;
  QcOaRootTrace trace;
  int verdict, stop, no_progress;
};

QcOaRootTrace base() {
  QcOaRootTrace t{};
  t.pass_limit = 7;
  t.max_violation = 1.0;
  t.start_objective = 1.0;
  t.end_objective = 2.0;
  return t;
}

TEST(RootOuterApproximation, VerdictTable) {
  std::vector<VerdictCase> cases;
  {
    // The first separation adds no cut: converged at once, no QCP step, and
    // with fewer than 16 plain passes that counts as no progress.
    QcOaRootTrace t = base();
    t.verdict = 1;
    cases.push_back({"no cut at the first pass", t, 1, 0, -1});
  }
  {
    // Hidden 2186 at 1: no plain passes, QCP step, then converged with the
    // bound moved.
    QcOaRootTrace t = base();
    t.pass_limit = 0;
    t.qcp_reached = 1;
    t.qcp_status = VRN_STAT_OPTIMAL;
    t.verdict = 1;
    cases.push_back({"2186 at 1, converged after the QCP step", t, 1, 0, 0});
  }
  {
    // The LP bound above the QCP value: the LP outer approximation is not to
    // be trusted beyond the root cuts.
    QcOaRootTrace t = base();
    t.qcp_reached = 1;
    t.qcp_status = VRN_STAT_OPTIMAL;
    t.inconsistent = 1;
    cases.push_back({"inconsistency sets the stop flag", t, 1, 1, 0});
  }
  {
    QcOaRootTrace t = base();
    t.qcp_reached = 1;
    t.qcp_status = VRN_STAT_OPTIMAL;
    t.bound_drop = 1;
    cases.push_back({"bound drop", t, -1, 0, 0});
  }
  {
    // The QCP relaxation left unsolved: its value stays 1e75, a bound drop.
    QcOaRootTrace t = base();
    t.qcp_reached = 1;
    t.qcp_status = 0;
    t.bound_drop = 1;
    cases.push_back({"unsolved QCP is a bound drop", t, -1, 0, 0});
  }
  {
    // The passes ran out with violations still large: not converged.
    QcOaRootTrace t = base();
    t.qcp_reached = 1;
    t.qcp_status = VRN_STAT_OPTIMAL;
    cases.push_back({"passes ended without convergence", t, -1, 0, 0});
  }
  {
    // ... but with every scaled violation below 0.005 it converged.
    QcOaRootTrace t = base();
    t.qcp_reached = 1;
    t.qcp_status = VRN_STAT_OPTIMAL;
    t.max_violation = 0.004;
    cases.push_back({"small violations converge", t, 1, 0, 0});
  }
  {
    // Start and end objectives equal within 1e-6 relative: no progress.
    QcOaRootTrace t = base();
    t.pass_limit = 16;
    t.verdict = 1;
    t.start_objective = 1000.0;
    t.end_objective = 1000.0 + 5e-4;
    cases.push_back({"no bound progress", t, 1, 0, -1});
    t.end_objective = 1000.0 + 5e-3;
    cases.push_back({"bound progress", t, 1, 0, 0});
  }
  {
    // An LP lost in a re-solve stays -1, even with small violations.
    QcOaRootTrace t = base();
    t.verdict = -1;
    t.max_violation = 0.0;
    cases.push_back({"LP lost", t, -1, 0, 0});
  }
  {
    // A QCP step whose relaxation ended neither solved nor infeasible, with
    // nothing else settled.
    QcOaRootTrace t = base();
    t.qcp_reached = 1;
    t.qcp_status = VRN_STAT_NUM_BEST;
    t.max_violation = 0.5;
    cases.push_back({"QCP numerical trouble", t, 1, 1, 0});
  }
  for (const VerdictCase &c : cases) {
    SCOPED_TRACE(c.name);
    int stop = -7, no_progress = -7;
    EXPECT_EQ(qc_oa_root_verdict(&c.trace, &stop, &no_progress), c.verdict);
    EXPECT_EQ(stop, c.stop);
    EXPECT_EQ(no_progress, c.no_progress);
  }
}


// The node step's judgement of its node QCP's answer: which answers decide the
// node (it then goes on with the QCP's class) and which leave it to the cut
// loop, for an integral and a fractional node LP point the cones refuse.
TEST(NodeOuterApproximation, VerdictTable) {
  constexpr int kOptimal = 1, kInfeasible = 3, kIntegral = 0, kInfeasibleNode = 1, kCutoff = 2,
                kFractional = 4, kRefused = 5;
  struct Case {
    std::string name;
    int qcp_status;
    double z, cutoff;
    int qcp_integral, lp_state;
    int switched, state;
  };
  const std::vector<Case> cases = {
      {"infeasible QCP closes an integral node", kInfeasible, 1e75, 10, 0, kIntegral, 1, kInfeasibleNode},
      {"infeasible QCP closes a fractional node", kInfeasible, 1e75, 10, 0, kFractional, 1, kInfeasibleNode},
      {"QCP optimum at the cutoff", kOptimal, 10, 10, 1, kIntegral, 1, kCutoff},
      {"QCP optimum above the cutoff", kOptimal, 12, 10, 0, kFractional, 1, kCutoff},
      {"integral QCP optimum below the cutoff", kOptimal, 5, 10, 1, kFractional, 1, kIntegral},
      {"integral QCP optimum, integral LP point", kOptimal, 5, 10, 1, kIntegral, 1, kIntegral},
      {"fractional QCP optimum, fractional LP point", kOptimal, 5, 10, 0, kFractional, 1, kFractional},
      {"fractional QCP optimum, integral LP point: a refused candidate", kOptimal, 5, 10, 0, kIntegral, 1, kRefused},
      {"integral QCP optimum, no incumbent yet", kOptimal, 5, 1e75, 1, kFractional, 1, kIntegral},
      {"optimal status without a value: the cut loop", kOptimal, 1e75, 1e75, 1, kFractional, 0, kFractional},
      {"QCP at a limit: the cut loop", 108, 1e75, 10, 0, kIntegral, 0, kIntegral},
      {"QCP numerical trouble: the cut loop", 6, 1e75, 10, 0, kFractional, 0, kFractional},
      {"QCP not solved: the cut loop", 0, 1e75, 10, 0, kFractional, 0, kFractional},
      {"QCP unbounded: the cut loop", 2, 1e75, 10, 0, kFractional, 0, kFractional},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int state = -7;
    EXPECT_EQ(qc_oa_node_verdict(c.qcp_status, c.z, c.cutoff, c.qcp_integral, c.lp_state, &state), c.switched);
    EXPECT_EQ(state, c.state);
  }
}

}  // namespace
