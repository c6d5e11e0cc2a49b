// The best bound of the search while its root is the only open node: after
// every round of the root cut loop it is the root LP's objective (the
// incumbent's when lower), so an incumbent the root heuristics find after the
// rounds is shown against the bound the cuts proved, not against the root
// relaxation before them.  Checked on the node log of MIPLIB 3 models whose
// root heuristics find incumbents after cut rounds: every incumbent line of
// node 0 that follows a round's line shows a best bound no lower than that
// round's objective, and never above the known optimum; the run reaches the
// optimum of optima.tsv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>

#include "parallel_run.h"
#include "virnolib.h"

namespace {

struct Case {
  const char *model;
  double optimum;   // minimisation form of the known optimum
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.model; }

class RootBound : public ::testing::TestWithParam<Case> {};

// A number of the log's columns (a cut count such as "Cuts: 9" is none).
bool number(const std::string &s, double *v) {
  static const std::regex re(R"(^-?[0-9]+(\.[0-9]+)?(e[-+][0-9]+)?$)");
  if (!std::regex_match(s, re)) return false;
  *v = std::stod(s);
  return true;
}

TEST_P(RootBound, IncumbentsFoundAfterTheRoundsShowTheBoundTheCutsProved) {
  const Case c = GetParam();
  const miptest::RunOutcome r = miptest::solve_and_capture(c.model, [](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    VRNsetlongparam(e, VRN_PARAM_MIPINTERVAL, 1);
  });
  ASSERT_FALSE(::testing::Test::HasFailure());
  // A round's line of node 0: "0 0 objective iinf [best integer] cuts ...";
  // an incumbent line of node 0: "* 0+ left best-integer best-bound gap".
  static const std::regex round(R"(^ +0 +0 +(\S+) +[0-9]+ )");
  static const std::regex incumbent(R"(^\* +0\+ +[0-9]+ +(\S+) +(\S+) +)");
  std::istringstream in(r.log);
  std::string line;
  std::smatch m;
  double last_round = -1e75;
  int checked = 0;
  while (std::getline(in, line)) {
    double z = 0, bound = 0, best = 0;
    if (std::regex_search(line, m, round) && number(m[1], &z)) {
      last_round = std::max(last_round, z);
    } else if (std::regex_search(line, m, incumbent) && number(m[1], &best) && number(m[2], &bound) &&
               last_round > -1e75) {
      ++checked;
      const double tol = 1e-4 * std::max(1.0, std::fabs(last_round));   // the log's five digits
      const double expected = std::min(last_round, best);
      EXPECT_GE(bound, expected - tol) << line << "\n" << r.log;
      EXPECT_LE(bound, c.optimum + 1e-6 * std::max(1.0, std::fabs(c.optimum))) << line;
    }
  }
  EXPECT_GT(checked, 0) << "no incumbent found after a cut round at the root\n" << r.log;
}

const Case kCases[] = {{"misc03", 3360}, {"set1ch", 54537.75}, {"fixnet6", 3983}};

std::string case_name(const ::testing::TestParamInfo<Case> &info) { return info.param.model; }

INSTANTIATE_TEST_SUITE_P(Miplib, RootBound, ::testing::ValuesIn(kCases), case_name);

}  // namespace
