// The conflict refiner on nearly feasible infeasible forms of shared Netlib
// models: a row c'x <= z* - delta (1 + |z*|) with z* the known optimum leaves
// the model infeasible by little, so that the Farkas proof behind any
// conflict has a tiny margin.  The conflict the refiner reports as proven,
// rebuilt from its members alone (their rows and bounds, every other row
// dropped, every other bound free), is infeasible by an LP solve of its own at
// tolerances 1e-9 and by a Farkas proof the test checks on the model's data,
// from the IIS path and from the search by full solves alike.  No
// algorithm answers "conflict feasible" (30) on these infeasible models:
// propagation and presolve, which show nothing here, hand the decision to
// full solves.  At delta 1e-6 etamacro is feasible within the default
// tolerances (every row and bound moved by 1e-6 makes it feasible) yet
// infeasible beyond 1e-9, and the full solves disagree on it at the default
// tolerances; its conflict is refined at tighter ones, and its proof is
// sought at 1e-9.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conflict_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using namespace conflict_test;

struct Case {
  const char *model;
  double delta;
  int algorithm;  // VRN_PARAM_CONFLICTALG: 0 the IIS path, 6 the search by full solves, 2 and 3 propagation, presolve
  bool tight;     // feasible within the default tolerances: the Farkas proof is sought at 1e-9
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.model << "/" << c.delta << "/" << c.algorithm; }

class NearlyFeasibleConflict : public ::testing::TestWithParam<Case> {};

TEST_P(NearlyFeasibleConflict, ProvenConflictIsInfeasibleByItself) {
  const Case &c = GetParam();
  Model m(std::string("netlib/") + c.model);
  objective_below_optimum(m.env, m.lp, vtest::netlib_optimum(c.model), c.delta);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, c.algorithm), 0);
  int nr = -1, nc = -1;
  ASSERT_EQ(VRNrefineconflict(m.env, m.lp, &nr, &nc), 0);
  const int stat = VRNgetstat(m.env, m.lp);
  ASSERT_TRUE(stat == 31 || stat == 32) << stat;
  Conflict conf;
  ASSERT_EQ(get_conflict(m.env, m.lp, &conf), 0);
  EXPECT_EQ(static_cast<int>(conf.rows.size()), nr);
  EXPECT_EQ(static_cast<int>(conf.cols.size()), nc);
  // A minimal conflict (31) lists proven members only; a non-minimal one
  // (32) possible ones.
  for (int s : conf.rowstat) EXPECT_EQ(s, stat == 31 ? 3 : 0);
  VRNLPptr q = conflict_model(m.env, m.lp, conf);
  EXPECT_TRUE(infeasible_tight(m.env, q)) << "the reported conflict is feasible";
  EXPECT_TRUE(farkas_infeasible(m.env, q, c.tight ? 1e-9 : 0)) << "no Farkas proof of the reported conflict";
  VRNfreeprob(m.env, &q);
}

INSTANTIATE_TEST_SUITE_P(Models, NearlyFeasibleConflict,
                         ::testing::Values(Case{"etamacro", 1e-3, 0, false}, Case{"etamacro", 1e-4, 0, false},
                                           Case{"nesm", 1e-3, 0, false}, Case{"nesm", 1e-4, 0, false},
                                           Case{"greenbea", 1e-2, 0, false}, Case{"afiro", 1e-3, 0, false},
                                           Case{"etamacro", 1e-3, 6, false}, Case{"afiro", 1e-3, 6, false},
                                           Case{"etamacro", 1e-3, 2, false}, Case{"etamacro", 1e-3, 3, false},
                                           Case{"etamacro", 1e-6, 6, true}, Case{"etamacro", 1e-6, 2, true},
                                           Case{"etamacro", 1e-6, 0, true}),
                         [](const auto &info) { return std::string(info.param.model) + "_" + std::to_string(info.index); });

}  // namespace
