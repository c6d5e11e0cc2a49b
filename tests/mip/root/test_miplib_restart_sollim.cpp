// The solution limit over a restart, on MIPLIB 3 models with the repeated
// presolve forced after the first root: the limit counts the incumbent
// improvements of the whole run, so a run whose first pass found fewer than
// the limit stops in the pass after the restart with status 104 once the run
// has improved its incumbent as often as the limit allows.  The improvements
// are counted from the node log (the lines of an incumbent start with '*'),
// on both sides of the "Repeating presolve." line, and the incumbent the run
// stops with is checked on the model as read and against the known optimum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Case {
  std::string model;
  long long limit;   // above the improvements of the first pass
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.model << " limit " << c.limit; }

// The node log seen through the results channel, line by line.
struct LogCount {
  std::string pending;
  bool restarted = false;
  int before = 0, after = 0;   // incumbent lines before and after the restart
  void line(const std::string &l) {
    if (l.rfind("Repeating presolve", 0) == 0) restarted = true;
    if (!l.empty() && l[0] == '*') ++(restarted ? after : before);
  }
};

class MiplibRestartSolutionLimit : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibRestartSolutionLimit, CountsTheImprovementsOfTheWholeRun) {
  const Case c = GetParam();
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_REPEATPRESOLVE, 3);
    VRNsetlongparam(e, VRN_PARAM_INTSOLLIM, c.limit);
    // A runaway search ends at a work limit far above what the runs need, on
    // any machine at the same point.
    VRNsetdblparam(e, VRN_PARAM_DETTILIM, 2e4);
  });
  ASSERT_EQ(m.read, 0);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2);
  LogCount count;
  ASSERT_EQ(miptest::mipopt_watching_log(m.env, m.lp, &count), 0);
  ASSERT_TRUE(count.restarted) << "no restart";
  ASSERT_LT(count.before, c.limit) << "the first pass reached the limit";
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 104);
  EXPECT_LE(count.before + count.after, c.limit)
      << count.before << " improvements before the restart, " << count.after << " after";
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
}

INSTANTIATE_TEST_SUITE_P(Models, MiplibRestartSolutionLimit,
                         ::testing::Values(Case{"gesa3", 3}, Case{"bell5", 6}, Case{"pp08aCUTS", 6}),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.model; });

}  // namespace
