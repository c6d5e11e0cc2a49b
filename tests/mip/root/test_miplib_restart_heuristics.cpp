// The root's sub-MIP schedule before a restart, on MIPLIB 3 models with the
// repeated presolve forced after the first root: the root runs its heuristics
// and its sub-MIP schedule before it presolves again, so the reduced-cost
// neighbourhood (heuristic 32, which only the root's full schedule runs, on by
// default) has run by the time the node log shows "Repeating presolve.".
// The run itself still ends at the known optimum, its incumbent checked on the
// model as read.
#include <gtest/gtest.h>

#include <string>

#include "mip/heur/dispatch.h"
#include "../mipcheck.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The node log seen through the results channel: the runs of heuristic 32
// when the restart line comes.
struct RestartWatch {
  std::string pending;
  bool restarted = false;
  long long runs_at_restart = -1;
  void line(const std::string &l) {
    if (restarted || l.rfind("Repeating presolve", 0) != 0) return;
    restarted = true;
    runs_at_restart = heur_dispatch_runs(32);
  }
};

class MiplibRestartHeuristics : public ::testing::TestWithParam<std::string> {};

TEST_P(MiplibRestartHeuristics, RootScheduleRunsBeforeTheRestart) {
  const std::string model = GetParam();
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", model, &optimum));
  miptest::MiplibModel m(model, [](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_REPEATPRESOLVE, 3);
    VRNsetdblparam(e, VRN_PARAM_DETTILIM, 1e5);
  });
  ASSERT_EQ(m.read, 0);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2);
  RestartWatch watch;
  const long long before = heur_dispatch_runs(32);
  ASSERT_EQ(miptest::mipopt_watching_log(m.env, m.lp, &watch), 0);
  ASSERT_TRUE(watch.restarted) << "no restart";
  EXPECT_GT(watch.runs_at_restart, before) << "heuristic 32 did not run before the restart";
  const int status = VRNgetstat(m.env, m.lp);
  EXPECT_TRUE(status == 101 || status == 102) << status;
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
}

INSTANTIATE_TEST_SUITE_P(Models, MiplibRestartHeuristics, ::testing::Values("gesa3", "bell5", "misc03", "fixnet6"),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

}  // namespace
