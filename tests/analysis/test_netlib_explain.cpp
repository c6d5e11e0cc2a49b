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

// The infeasible forms of Netlib models of the collection of infeasible LPs,
// as read (models/infeas): the conflict reported minimal is infeasible by
// itself (at tolerances 1e-9 and by a Farkas proof the test checks) and
// every member is needed: the model without it is shown feasible by a point
// the test checks on the data (feasible_by_point).  Without the lower bound
// of P2CCCHCH the conflict of qual holds only at points where P2CCCHCH lies
// 5.6e9 below that bound, and the one of vol1 without that of I1RF. only
// 1e8 below it: the Farkas proof of the conflict gives those bounds weights
// of 2e-12 and 2.5e-11 of its largest.  Such points meet no absolute
// tolerance of 1e-9 in double arithmetic, yet they hold at the size of their
// terms, and in exact arithmetic on the file's decimal data the conflicts are
// irreducible.
struct CollectionCase {
  const char *model;
  int algorithm;
  const char *column;  // a column whose lower bound is a member, or null
};
void PrintTo(const CollectionCase &c, std::ostream *os) { *os << c.model << "/" << c.algorithm; }

class InfeasibleCollection : public ::testing::TestWithParam<CollectionCase> {};

TEST_P(InfeasibleCollection, MinimalConflict) {
  const CollectionCase &c = GetParam();
  Model m(std::string("infeas/") + c.model);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, c.algorithm), 0);
  int nr = -1, nc = -1;
  ASSERT_EQ(VRNrefineconflict(m.env, m.lp, &nr, &nc), 0);
  Conflict conf;
  ASSERT_EQ(get_conflict(m.env, m.lp, &conf), 0);
  ASSERT_EQ(conf.stat, 31);
  VRNLPptr q = conflict_model(m.env, m.lp, conf);
  EXPECT_TRUE(infeasible_tight(m.env, q)) << "the reported conflict is feasible";
  EXPECT_TRUE(farkas_infeasible(m.env, q)) << "no Farkas proof of the reported conflict";
  VRNfreeprob(m.env, &q);
  int named = -1;
  if (c.column) {
    ASSERT_EQ(VRNgetcolindex(m.env, m.lp, c.column, &named), 0);
  }
  bool named_seen = false;
  for (size_t k = 0; k < conf.rows.size(); ++k) {
    EXPECT_EQ(conf.rowstat[k], 3);
    VRNLPptr r = conflict_model(m.env, m.lp, conf, conf.rows[k]);
    EXPECT_TRUE(feasible_by_point(m.env, r)) << "row " << conf.rows[k] << " is not needed";
    VRNfreeprob(m.env, &r);
  }
  for (size_t k = 0; k < conf.cols.size(); ++k) {
    const int s = conf.colstat[k];
    EXPECT_TRUE(s >= 3 && s <= 5) << s;
    for (char side : {'L', 'U'}) {
      if (!(s == 3 || (side == 'L' && s == 4) || (side == 'U' && s == 5))) continue;
      named_seen |= conf.cols[k] == named && side == 'L';
      VRNLPptr r = conflict_model(m.env, m.lp, conf, -1, conf.cols[k], side);
      EXPECT_TRUE(feasible_by_point(m.env, r)) << "bound " << side << " of column " << conf.cols[k] << " is not needed";
      VRNfreeprob(m.env, &r);
    }
  }
  if (c.column) {
    EXPECT_TRUE(named_seen) << "the lower bound of " << c.column << " is not in the conflict";
  }
}

// The conflict without the named lower bound is feasible for the primal
// simplex too, with presolve off and on: its phase 1 ends where the way on is
// a free column whose phase-1 reduced cost (4e-11 on vol1, 5e-12 on qual) is
// below every pricing tolerance, and the duals there are no Farkas proof (the
// free column moved far enough closes the gap): the answer is the point.
TEST_P(InfeasibleCollection, NamedBoundDroppedIsFeasibleForThePrimal) {
  const CollectionCase &c = GetParam();
  if (!c.column) GTEST_SKIP() << "no named member";
  Model m(std::string("infeas/") + c.model);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, c.algorithm), 0);
  int nr = -1, nc = -1, named = -1;
  ASSERT_EQ(VRNrefineconflict(m.env, m.lp, &nr, &nc), 0);
  Conflict conf;
  ASSERT_EQ(get_conflict(m.env, m.lp, &conf), 0);
  ASSERT_EQ(VRNgetcolindex(m.env, m.lp, c.column, &named), 0);
  VRNLPptr r = conflict_model(m.env, m.lp, conf, -1, named, 'L');
  for (int preind : {0, 1}) EXPECT_TRUE(feasible_by_point(m.env, r, 1, preind)) << "presolve " << preind;
  VRNfreeprob(m.env, &r);
}

INSTANTIATE_TEST_SUITE_P(Models, InfeasibleCollection,
                         ::testing::Values(CollectionCase{"qual", 0, "P2CCCHCH"}, CollectionCase{"vol1", 0, "I1RF."},
                                           CollectionCase{"greenbea", 0, nullptr}, CollectionCase{"qual", 6, nullptr},
                                           CollectionCase{"vol1", 6, nullptr}),
                         [](const auto &info) {
                           return std::string(info.param.model) + "_" + std::to_string(info.param.algorithm);
                         });

}  // namespace
