// The conflict refiner: on infeasible models the reported conflict is
// infeasible by an independent solve and, with proven members, every member is
// needed; the written conflict LP reads back with the same verdict; groups and
// preferences; statuses, log lines and refusals; the model, parameters, lazy
// constraints and callbacks left as they were on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/conflict_refiner.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "conflict_check.h"
#include "feasopt_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using namespace conflict_test;

class Refine : public ::testing::TestWithParam<RefineCase> {};

TEST_P(Refine, ConflictIsInfeasibleAndItsProvenMembersNeeded) { refine_and_check(GetParam()); }

const RefineCase kRefineCases[] = {
    {"galenet", "", 0},    {"galenet", "", 6},    {"galenet", "", 4}, {"afiro", "bound", 0},
    {"afiro", "bound", 6}, {"afiro", "bound", 4}, {"e226", "bound", 0},
    {"afiro", "rhs", 0},   {"afiro", "rhs", 6},   {"netlib/sc50a", "bound", 0}, {"netlib/sc50a", "rhs", 6},
    {"e226", "rhs", 4},
    {"exmip1", "bound", 0}, {"exmip1", "bound", 6}, {"exmip1", "bound", 4}, {"exmip1", "rhs", 0},
    {"exmip1", "rhs", 6},   {"exmip1", "integer", 0}, {"exmip1", "integer", 6}, {"exmip1", "integer", 2},
};
INSTANTIATE_TEST_SUITE_P(Models, Refine, ::testing::ValuesIn(kRefineCases));

// A conflict one of whose members holds the model off a point far out: x, y
// free but y <= 0, rows x - y = 0 and x - (1 - 1e-8) y = 1.  The rows force
// y = 1e8, so all three members are needed, yet without the bound the model
// holds only at x = y = 1e8, where the rows' terms are 1e8 and no absolute
// tolerance of 1e-9 can hold in double arithmetic; the Farkas proof weighs
// the bound at 1e-8 of the rows.  Under each algorithm that proves members
// the conflict is the three of them, reported minimal, and each dropped in
// turn leaves a model shown feasible by a point checked at the size of its
// terms.
TEST(RefineStatus, MemberNeededOnlyFarOutIsKept) {
  for (int algorithm : {0, 4, 6}) {
    SCOPED_TRACE("algorithm " + std::to_string(algorithm));
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_CONFLICTALG, algorithm), 0);
    VRNLPptr lp = VRNcreateprob(env, &st, "far");
    const double obj[] = {0, 0}, lb[] = {-kBig, -kBig}, ub[] = {kBig, 0}, rhs[] = {0, 1};
    const char sense[] = {'E', 'E'};
    const int beg[] = {0, 2}, cnt[] = {2, 2}, ind[] = {0, 1, 0, 1};
    const double val[] = {1, 1, -1, -(1 - 1e-8)};
    ASSERT_EQ(VRNcopylp(env, lp, 2, 2, VRN_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    int nr = -1, nc = -1;
    ASSERT_EQ(VRNrefineconflict(env, lp, &nr, &nc), 0);
    Conflict conf;
    ASSERT_EQ(get_conflict(env, lp, &conf), 0);
    EXPECT_EQ(conf.stat, 31);
    ASSERT_EQ(conf.rows.size(), 2u);
    ASSERT_EQ(conf.cols.size(), 1u);
    EXPECT_EQ(conf.cols[0], 1);
    EXPECT_EQ(conf.colstat[0], 5);
    VRNLPptr q = conflict_model(env, lp, conf);
    EXPECT_TRUE(farkas_infeasible(env, q));
    VRNfreeprob(env, &q);
    for (int i : conf.rows) {
      VRNLPptr r = conflict_model(env, lp, conf, i);
      EXPECT_TRUE(feasible_by_point(env, r)) << "row " << i;
      VRNfreeprob(env, &r);
    }
    VRNLPptr r = conflict_model(env, lp, conf, -1, 1, 'U');
    EXPECT_TRUE(feasible_by_point(env, r)) << "the upper bound of y";
    VRNfreeprob(env, &r);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

// A random LP held just below its optimum z*, by the row
// c'x <= z* - 1e-6 (1 + |z*|): infeasible beyond the tolerances (the test
// proves it at 1e-9 with a Farkas proof it checks), but nearly.  Its IIS LP
// is near-degenerate, the simplex ends it short of the optimum in the scaled
// units; propagation and presolve show nothing.  Every algorithm answers
// with a conflict, never "conflict feasible" (30), and the conflict, rebuilt
// from its members alone, is infeasible with a checked Farkas proof, every
// proven member needed.
void load_just_below_optimum(VRNENVptr env, VRNLPptr lp) {
  feasopt_test::RandomLp(236).build(env, lp);
  int st = 0;
  VRNLPptr c = VRNcloneprob(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(VRNsetdblparam(env, VRN_PARAM_EPRHS, 1e-9), 0);
  ASSERT_EQ(VRNsetdblparam(env, VRN_PARAM_EPOPT, 1e-9), 0);
  ASSERT_EQ(VRNlpopt(env, c), 0);
  ASSERT_EQ(VRNgetstat(env, c), VRN_STAT_OPTIMAL);
  double zstar = 0;
  ASSERT_EQ(VRNgetobjval(env, c, &zstar), 0);
  VRNfreeprob(env, &c);
  ASSERT_EQ(VRNsetdblparam(env, VRN_PARAM_EPRHS, 1e-6), 0);
  ASSERT_EQ(VRNsetdblparam(env, VRN_PARAM_EPOPT, 1e-6), 0);
  objective_below_optimum(env, lp, zstar, 1e-6);
}

class NearlyFeasibleRefine : public ::testing::TestWithParam<int> {};

TEST_P(NearlyFeasibleRefine, InfeasibleModelGetsAConflict) {
  const int alg = GetParam();
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "near");
  load_just_below_optimum(env, lp);
  {
    VRNLPptr q = VRNcloneprob(env, lp, &st);
    ASSERT_TRUE(infeasible_tight(env, q));
    ASSERT_TRUE(farkas_infeasible(env, q));
    VRNfreeprob(env, &q);
  }
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_CONFLICTALG, alg), 0);
  int nr = -1, nc = -1;
  ASSERT_EQ(VRNrefineconflict(env, lp, &nr, &nc), 0);
  ASSERT_EQ(VRNgetstat(env, lp), 31);
  Conflict c;
  ASSERT_EQ(get_conflict(env, lp, &c), 0);
  EXPECT_EQ(static_cast<int>(c.rows.size()), nr);
  EXPECT_EQ(static_cast<int>(c.cols.size()), nc);
  check_conflict(env, lp, c, alg != 5);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, NearlyFeasibleRefine, ::testing::Values(0, 1, 2, 3, 4, 5, 6));

// A feasible model (not solved before: no early conclusion) is found
// feasible by every algorithm, the inconclusive ones (propagation,
// presolve) by the full solve they hand the decision to: status 30 and no
// conflict.
TEST(RefineStatus, FeasibleModelGives30ByEveryAlgorithm) {
  for (int alg = 0; alg <= 6; ++alg) {
    SCOPED_TRACE("algorithm " + std::to_string(alg));
    Model m("afiro");
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, alg), 0);
    int nr = -1, nc = -1;
    ASSERT_EQ(VRNrefineconflict(m.env, m.lp, &nr, &nc), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 30);
    Conflict c;
    EXPECT_EQ(get_conflict(m.env, m.lp, &c), 1719);
  }
}

// The IIS path on a MIP whose LP relaxation is feasible (exmip1 infeasible
// by integrality alone): the IIS LP finds no set, and the MIP solve of the
// problem finds no solution, so nothing shows the problem feasible.  The
// answer is a conflict that is not minimal, every row and bound a possible
// member, never "conflict feasible".
TEST(RefineStatus, IisPathOnAMipInfeasibleByIntegrality) {
  Model m("exmip1");
  integer_gap(m.env, m.lp);
  {
    int st = 0;
    VRNLPptr q = VRNcloneprob(m.env, m.lp, &st);
    ASSERT_TRUE(infeasible_tight(m.env, q));
    VRNfreeprob(m.env, &q);
  }
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, 4), 0);
  int nr = -1, nc = -1;
  ASSERT_EQ(VRNrefineconflict(m.env, m.lp, &nr, &nc), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), 32);
  Conflict c;
  ASSERT_EQ(get_conflict(m.env, m.lp, &c), 0);
  EXPECT_EQ(static_cast<int>(c.rows.size()), VRNgetnumrows(m.env, m.lp));
  for (int s : c.rowstat) EXPECT_EQ(s, 0);
  for (int s : c.colstat) EXPECT_TRUE(s >= 0 && s <= 2) << s;
  check_conflict(m.env, m.lp, c, false);
}

// A MIP whose conflict search opens the bounds of a general integer: with
// them gone, a full solve of a candidate set can meet the integer at a value
// beyond the integer limit and cannot decide.  The refiner keeps what such a
// solve would have dropped: the answer is a conflict, infeasible by itself,
// whose proven members are all needed; minimal (31) only when every member
// is proven, else status 32 with the kept members possible.  The model:
// x1 in [-2,-1], x2 in [-3,-1], x3 in [-4,0], x4 binary, x5 integer in
// [-3,2]; rows x3 >= -4, 2x1 + 2x2 + x3 >= -5, -4x1 - 5x2 + 5x5 >= 3,
// 2x1 - x3 - 3x4 + 2x5 = -10 (the last needs x5 <= -3.5 + ..., the third
// x5 >= 0.6 + ...: no point).
TEST(RefineStatus, UndecidedSolvesKeepTheirMembersAndClaimNoMinimality) {
  int st = 0;
  Model m("afiro");
  m.capture();
  VRNfreeprob(m.env, &m.lp);
  m.lp = VRNcreateprob(m.env, &st, "wide");
  const double lb[] = {-2, -3, -4, 0, -3}, ub[] = {-1, -1, 0, 1, 2};
  const char ct[] = {'C', 'C', 'C', 'B', 'I'};
  ASSERT_EQ(VRNnewcols(m.env, m.lp, 5, nullptr, lb, ub, ct, nullptr), 0);
  const double rhs[] = {-4, -5, 3, -10};
  const char sense[] = {'G', 'G', 'G', 'E'};
  const int beg[] = {0, 1, 4, 7};
  const int ind[] = {2, 0, 1, 2, 0, 1, 4, 0, 2, 3, 4};
  const double val[] = {1, 2, 2, 1, -4, -5, 5, 2, -1, -3, 2};
  ASSERT_EQ(VRNaddrows(m.env, m.lp, 0, 4, 11, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  {
    VRNLPptr q = VRNcloneprob(m.env, m.lp, &st);
    ASSERT_TRUE(infeasible_tight(m.env, q));
    VRNfreeprob(m.env, &q);
  }
  // Each algorithm refines afresh, not from the conflict stored before.
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_ADVIND, 0), 0);
  for (int alg : {0, 6}) {
    SCOPED_TRACE("algorithm " + std::to_string(alg));
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, alg), 0);
    int nr = -1, nc = -1;
    ASSERT_EQ(VRNrefineconflict(m.env, m.lp, &nr, &nc), 0) << m.errors.text;
    const int stat = VRNgetstat(m.env, m.lp);
    ASSERT_TRUE(stat == 31 || stat == 32) << stat;
    Conflict c;
    ASSERT_EQ(get_conflict(m.env, m.lp, &c), 0);
    EXPECT_EQ(static_cast<int>(c.rows.size()), nr);
    EXPECT_EQ(static_cast<int>(c.cols.size()), nc);
    // Every member listed is needed when the conflict is called minimal.
    check_conflict(m.env, m.lp, c, false, stat == 31);
    if (stat == 31) {
      for (int s : c.rowstat) EXPECT_EQ(s, 3);
      for (int s : c.colstat) EXPECT_TRUE(s >= 3 && s <= 5) << s;
    }
  }
}

TEST(RefineStatus, SolvedFeasibleModelGives30ThenNoConflict) {
  Model m("afiro");
  ASSERT_EQ(VRNlpopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  int nr = -1, nc = -1;
  EXPECT_EQ(VRNrefineconflict(m.env, m.lp, &nr, &nc), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 30);
  Conflict c;
  EXPECT_EQ(get_conflict(m.env, m.lp, &c), 1719);
  EXPECT_EQ(c.stat, 30);
  vtest::TempDir dir;
  EXPECT_EQ(VRNclpwrite(m.env, m.lp, dir.file("none.lp").c_str()), 1719);
  EXPECT_TRUE(vtest::slurp(dir.file("none.lp")).empty());
}

TEST(RefineStatus, NullCountsAndLogLines) {
  Model m("galenet");
  m.capture();
  EXPECT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, 6), 0);
  EXPECT_EQ(VRNrefineconflict(m.env, m.lp, nullptr, nullptr), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 31);
  const int rows = VRNgetnumrows(m.env, m.lp);
  EXPECT_NE(m.out.text.find("\nRefine conflict on "), std::string::npos) << m.out.text;
  EXPECT_NE(m.out.text.find(" members...\n\n Iteration  Max Members  Min Members\n"), std::string::npos);
  char first[64];
  std::snprintf(first, sizeof first, " %9lld ", 1LL);
  EXPECT_NE(m.out.text.find(first), std::string::npos);
  (void)rows;
  // Silent at display 0.
  Model q("galenet");
  q.capture();
  EXPECT_EQ(VRNsetintparam(q.env, VRN_PARAM_CONFLICTDISPLAY, 0), 0);
  EXPECT_EQ(VRNsetintparam(q.env, VRN_PARAM_CONFLICTALG, 6), 0);
  EXPECT_EQ(VRNrefineconflict(q.env, q.lp, nullptr, nullptr), 0);
  EXPECT_EQ(q.out.text.find("Refine conflict"), std::string::npos);
}

// The group checks at every data-check setting.
TEST(RefineGroups, RefusalsAtEveryDataCheckSetting) {
  struct Case {
    const char *what;
    std::vector<int> beg;
    std::vector<int> ind;
    std::vector<char> kind;
    int status;
  } cases[] = {
      {"begins not ascending", {0, 2, 1}, {0, 1, 2}, {3, 3, 3}, -1226},
      {"begin beyond the members", {0, 4}, {0, 1, 2}, {3, 3, 3}, 1200},
      {"negative begin", {-1, 1}, {0, 1, 2}, {3, 3, 3}, 1200},
      {"kind above 26", {0, 1}, {0, 1, 2}, {3, 27, 3}, -1212},
      {"kind 0", {0, 1}, {0, 1, 2}, {3, 0, 3}, -1212},
      {"row index out of range", {0, 1}, {0, 100000, 2}, {3, 3, 3}, 1200},
      {"column index negative", {0, 1}, {0, -1, 2}, {3, 1, 3}, 1200},
      {"SOS index without sets", {0, 1}, {0, 0, 2}, {3, 5, 3}, 1200},
  };
  for (int check : {0, 1, 2}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at data check " + std::to_string(check));
      Model m("galenet");
      ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_DATACHECK, check), 0);
      vtest::TempDir dir;
      const std::string before = mps(m.env, m.lp, dir, "b.mps");
      const double pref[] = {1.0, 1.0, 1.0};
      const int groups = static_cast<int>(c.beg.size());
      m.capture();
      // A negative code is printed by the check itself, once, and returned
      // by the API as its magnitude.
      EXPECT_EQ(VRNrefineconflictext(m.env, m.lp, groups, 3, pref, c.beg.data(), c.ind.data(), c.kind.data()),
                std::abs(c.status));
      const std::string line = "VIRNO Error  " + std::to_string(std::abs(c.status)) + ":";
      size_t count = 0;
      for (size_t at = m.errors.text.find(line); at != std::string::npos; at = m.errors.text.find(line, at + 1))
        ++count;
      EXPECT_EQ(count, 1u) << m.errors.text;
      if (c.status == -1226) {
        EXPECT_NE(m.errors.text.find("Array entry 3 not ascending"), std::string::npos);
      }
      EXPECT_EQ(mps(m.env, m.lp, dir, "a.mps"), before);
    }
  }
  Model m("galenet");
  const int beg[] = {0};
  const int ind[] = {0};
  const char kind[] = {3};
  const double pref[] = {1.0};
  EXPECT_EQ(VRNrefineconflictext(m.env, m.lp, 1, 1, nullptr, beg, ind, kind), 1004);
  EXPECT_EQ(VRNrefineconflictext(m.env, m.lp, 1, 1, pref, beg, nullptr, kind), 1004);
  EXPECT_EQ(VRNrefineconflictext(m.env, m.lp, 0, 0, pref, beg, ind, kind), 0);
}

}  // namespace

namespace {

// A small MIP of SOS sets: x0 + x1 + x2 >= 2 with the pairs {x0, x1},
// {x1, x2}, {x0, x2} each an SOS1 set, so at most one column is nonzero.
void load_sos_model(VRNENVptr env, VRNLPptr lp) {
  const double obj[] = {1, 1, 1}, lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
  const char *cn[] = {"a", "b", "c"};
  ASSERT_EQ(VRNnewcols(env, lp, 3, obj, lb, ub, nullptr, const_cast<char **>(cn)), 0);
  const double rhs[] = {2.0};
  const char sense[] = {'G'};
  const int beg[] = {0}, ind[] = {0, 1, 2};
  const double val[] = {1, 1, 1};
  const char *rn[] = {"sum"};
  ASSERT_EQ(VRNaddrows(env, lp, 0, 1, 3, rhs, sense, beg, ind, val, nullptr, const_cast<char **>(rn)), 0);
  const char types[] = {'1', '1', '1'};
  const int sb[] = {0, 2, 4}, si[] = {0, 1, 1, 2, 0, 2};
  const double sw[] = {1, 2, 1, 2, 1, 2};
  const char *sn[] = {"first", "second", "third"};
  ASSERT_EQ(VRNaddsos(env, lp, 3, 6, types, sb, si, sw, const_cast<char **>(sn)), 0);
}

// Constraints taken out and put back during the search come back in their
// order with their names: the model file after the refinement is the one
// before it.
TEST(RefineWorkingModel, SosSetsComeBackInOrderWithTheirNames) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "sos");
  load_sos_model(env, lp);
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_CONFLICTALG, 6), 0);
  vtest::TempDir dir;
  const std::string before = mps(env, lp, dir, "before.mps");
  ASSERT_NE(before.find("first"), std::string::npos) << before;
  // Groups: the row, then the three sets, the last set least preferred, so
  // that it is confirmed first and the others are appended after it.
  const double pref[] = {1.0, 3.0, 2.0, 0.5};
  const int beg[] = {0, 1, 2, 3}, ind[] = {0, 0, 1, 2};
  const char kind[] = {3, 5, 5, 5};
  ASSERT_EQ(VRNrefineconflictext(env, lp, 4, 4, pref, beg, ind, kind), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 31);
  std::vector<int> gs(4, -9);
  ASSERT_EQ(VRNgetconflictext(env, lp, gs.data(), 0, 3), 0);
  for (int g = 0; g < 4; ++g) EXPECT_EQ(gs[g], 3) << "group " << g << " is needed";
  EXPECT_EQ(mps(env, lp, dir, "after.mps"), before);
  // The written conflict carries the sets: it reads back infeasible.
  ASSERT_EQ(VRNclpwrite(env, lp, dir.file("c.lp").c_str()), 0);
  VRNLPptr back = VRNcreateprob(env, &st, "back");
  ASSERT_EQ(VRNreadcopyprob(env, back, dir.file("c.lp").c_str(), "LP"), 0);
  EXPECT_EQ(VRNgetnumsos(env, back), 3) << vtest::slurp(dir.file("c.lp"));
  EXPECT_TRUE(infeasible(env, back)) << vtest::slurp(dir.file("c.lp"));
  VRNfreeprob(env, &back);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

// A model read from a file has no room for the working model's slack
// columns, which wait in the change cache until something reads the problem;
// a search whose tests read nothing (presolve mode with presolve off) still
// leaves the model as it was, whatever the outcome; so does one whose
// presolve tests read it.
TEST(RefineWorkingModel, ReadModelComesBackWhenNoTestReadsIt) {
  const RefineCase cases[] = {{"exmip1", "bound", 3}, {"exmip1", "integer", 3}, {"afiro", "bound", 3}};
  for (int preind : {1, 0})
  for (const RefineCase &c : cases) {
    SCOPED_TRACE(std::string(c.model) + "/" + c.variant + " presolve " + std::to_string(preind));
    Model m(c.model);
    if (std::strcmp(c.variant, "bound") == 0) move_a_bound(m.env, m.lp);
    if (std::strcmp(c.variant, "integer") == 0) integer_gap(m.env, m.lp);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_PREIND, preind), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, c.algorithm), 0);
    vtest::TempDir dir;
    const std::string before = mps(m.env, m.lp, dir, "before.mps");
    const int n = VRNgetnumcols(m.env, m.lp);
    VRNrefineconflict(m.env, m.lp, nullptr, nullptr);
    EXPECT_EQ(VRNgetnumcols(m.env, m.lp), n);
    EXPECT_EQ(mps(m.env, m.lp, dir, "after.mps"), before);
  }
}

// Presolve mode on MIPs whose infeasibility presolve proves from integrality,
// bounds and rows while their LP relaxations are feasible: 2x = 1 with x
// integer in [0, 1] (beside a row that is not needed); x + y = 1 with x = y,
// both integer (the two rows needed, a third not); exmip1 with a range row
// only integrality makes infeasible.  Each gives 31; the conflict rebuilt
// from VRNgetconflict is infeasible by an independent solve and each member
// it lists is needed; the model comes back as it was.
TEST(RefinePresolve, MipInfeasibleByPresolveGivesAMinimalConflict) {
  struct Fixture {
    const char *name;
    int cols;
    double ub;
    std::vector<double> rhs;
    std::string sense;
    std::vector<int> beg, ind;
    std::vector<double> val;
  };
  const Fixture fixtures[] = {
      {"half", 1, 1.0, {1.0, 5.0}, "EL", {0, 1}, {0, 0}, {2.0, 1.0}},
      {"pair", 2, 10.0, {1.0, 0.0, 5.0}, "EEL", {0, 2, 4}, {0, 1, 0, 1, 0, 1}, {1, 1, 1, -1, 1, 1}},
      {"exmip1", 0, 0, {}, "", {}, {}, {}},
  };
  for (const Fixture &f : fixtures) {
    SCOPED_TRACE(f.name);
    int st = 0;
    Model m(std::strcmp(f.name, "exmip1") == 0 ? "exmip1" : "afiro");
    if (f.cols > 0) {
      // A model of its own in place of the one read.
      VRNfreeprob(m.env, &m.lp);
      m.lp = VRNcreateprob(m.env, &st, f.name);
      const std::vector<double> lb(f.cols, 0.0), ub(f.cols, f.ub);
      const std::vector<char> ct(f.cols, 'I');
      ASSERT_EQ(VRNnewcols(m.env, m.lp, f.cols, nullptr, lb.data(), ub.data(), ct.data(), nullptr), 0);
      ASSERT_EQ(VRNaddrows(m.env, m.lp, 0, static_cast<int>(f.rhs.size()), static_cast<int>(f.val.size()),
                           f.rhs.data(), f.sense.data(), f.beg.data(), f.ind.data(), f.val.data(), nullptr, nullptr),
                0);
    } else {
      integer_gap(m.env, m.lp);
    }
    // The LP relaxation is feasible: integrality is part of every conflict.
    {
      VRNLPptr relax = VRNcloneprob(m.env, m.lp, &st);
      ASSERT_EQ(VRNchgprobtype(m.env, relax, 0), 0);
      EXPECT_FALSE(infeasible(m.env, relax));
      VRNfreeprob(m.env, &relax);
    }
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, 3), 0);
    vtest::TempDir dir;
    const std::string before = mps(m.env, m.lp, dir, "before.mps");
    int nr = -1, nc = -1;
    ASSERT_EQ(VRNrefineconflict(m.env, m.lp, &nr, &nc), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 31);
    EXPECT_EQ(mps(m.env, m.lp, dir, "after.mps"), before);
    Conflict conf;
    ASSERT_EQ(get_conflict(m.env, m.lp, &conf), 0);
    EXPECT_EQ(conf.stat, 31);
    EXPECT_EQ(static_cast<int>(conf.rows.size()), nr);
    EXPECT_EQ(static_cast<int>(conf.cols.size()), nc);
    EXPECT_GT(nr + nc, 0);
    // A presolve search proves no member: every status is a possible one.
    for (int s : conf.rowstat) EXPECT_EQ(s, 0);
    for (int s : conf.colstat) EXPECT_TRUE(s >= 0 && s <= 2) << s;
    check_conflict(m.env, m.lp, conf, false, true);
  }
}

// Of two disjoint conflicts the one of the higher preference is reported.
TEST(RefineGroups, HigherPreferenceConflictIsReported) {
  // x0 >= 2 and x0 <= 1 (rows 0, 1); x1 >= 2 and x1 <= 1 (rows 2, 3).
  struct Case {
    double p01, p23;
    int expect01;  // status of the groups of rows 0 and 1
  } cases[] = {{5.0, 1.0, 3}, {1.0, 5.0, -1}};
  for (const Case &c : cases) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
    VRNLPptr lp = VRNcreateprob(env, &st, "two");
    const double lb[] = {0, 0}, ub[] = {10, 10};
    ASSERT_EQ(VRNnewcols(env, lp, 2, nullptr, lb, ub, nullptr, nullptr), 0);
    const double rhs[] = {2, 1, 2, 1};
    const char sense[] = {'G', 'L', 'G', 'L'};
    const int beg[] = {0, 1, 2, 3}, ind[] = {0, 0, 1, 1};
    const double val[] = {1, 1, 1, 1};
    ASSERT_EQ(VRNaddrows(env, lp, 0, 4, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_CONFLICTALG, 6), 0);
    // Groups: each row; a negative group (the bounds of x0) and a group of preference 0 (the bounds of x1).
    const double pref[] = {c.p01, c.p01, c.p23, c.p23, -1.0, 0.0};
    const int gb[] = {0, 1, 2, 3, 4, 6}, gi[] = {0, 1, 2, 3, 0, 0, 1, 1};
    const char gk[] = {3, 3, 3, 3, 1, 2, 1, 2};
    ASSERT_EQ(VRNrefineconflictext(env, lp, 6, 8, pref, gb, gi, gk), 0);
    EXPECT_EQ(VRNgetstat(env, lp), 31);
    std::vector<int> gs(6, -9);
    ASSERT_EQ(VRNgetconflictext(env, lp, gs.data(), 0, 5), 0);
    EXPECT_EQ(gs[0], c.expect01);
    EXPECT_EQ(gs[1], c.expect01);
    EXPECT_EQ(gs[2], c.expect01 == 3 ? -1 : 3);
    EXPECT_EQ(gs[3], c.expect01 == 3 ? -1 : 3);
    EXPECT_EQ(gs[4], -1) << "a negative group is never in the conflict";
    EXPECT_EQ(gs[5], 0) << "a preference-0 group stays a possible member";
    int one = -9;
    ASSERT_EQ(VRNgetconflictext(env, lp, &one, 2, 2), 0);
    EXPECT_EQ(one, gs[2]);
    EXPECT_NE(VRNgetconflictext(env, lp, &one, 5, 6), 0);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

// Limits: a small deterministic time limit ends with status 39; the model,
// the parameters and the lazy constraints are as before, on the IIS path and
// in the search.
TEST(RefineLimits, DeterministicLimitGives39AndLeavesEverything) {
  for (int alg : {0, 6}) {
    SCOPED_TRACE(alg);
    Model m("galenet");
    m.capture();
    const double rhs[] = {1.0};
    const char sense[] = {'L'};
    const int beg[] = {0}, ind[] = {0};
    const double val[] = {1.0};
    ASSERT_EQ(VRNaddlazyconstraints(m.env, m.lp, 1, 1, rhs, sense, beg, ind, val, nullptr), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, alg), 0);
    ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_DETTILIM, 0.0), 0);
    vtest::TempDir dir;
    const std::string before = mps(m.env, m.lp, dir, "b.mps");
    EXPECT_EQ(VRNrefineconflict(m.env, m.lp, nullptr, nullptr), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 39);
    EXPECT_EQ(mps(m.env, m.lp, dir, "a.mps"), before);
    EXPECT_EQ(VRNgetnumlazyconstraints(m.env, m.lp), 1);
    EXPECT_NE(m.warnings.text.find("Warning:  Lazy constraints ignored during conflict refinement.\n"),
              std::string::npos);
    double d = -1;
    int a = -1, strategy = -9;
    VRNgetdblparam(m.env, VRN_PARAM_DETTILIM, &d);
    VRNgetintparam(m.env, VRN_PARAM_CONFLICTALG, &a);
    VRNgetintparam(m.env, VRN_PARAM_BENDERSSTRATEGY, &strategy);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(a, alg);
    EXPECT_EQ(strategy, 0);
  }
}

// A refinement stopped by a limit (a deterministic time limit of 0, or an LP
// callback that aborts the first solve) is continued by the next call on the
// unchanged problem once the limit is gone: that call reaches the conflict a
// fresh run reaches (the same members), minimal and infeasible, instead of
// giving back the stopped run's candidates.
int abort_lp(VRNCENVptr, void *, int, void *) { return 1; }

std::vector<int> members(const Conflict &c) {
  std::vector<int> all;
  for (size_t k = 0; k < c.rows.size(); ++k) all.push_back(c.rows[k] * 8 + c.rowstat[k]);
  for (size_t k = 0; k < c.cols.size(); ++k) all.push_back(-1 - (c.cols[k] * 8 + c.colstat[k]));
  return all;
}

TEST(RefineLimits, StoppedRefinementContinuesToTheFreshConflict) {
  struct Row {
    RefineCase c;
    bool callback;  // stop by the LP callback, else by the deterministic time limit
    int stopped;    // the status of the stopped run
  };
  for (const Row &r : std::vector<Row>{{{"galenet", "", 0}, false, 39},
                                       {{"afiro", "bound", 0}, false, 39},
                                       {{"netlib/sc50a", "rhs", 0}, false, 39},
                                       {{"afiro", "rhs", 4}, false, 39},
                                       {{"galenet", "", 0}, true, 38},
                                       {{"afiro", "rhs", 0}, true, 38},
                                       {{"galenet", "", 6}, false, 39},
                                       {{"exmip1", "bound", 6}, false, 39}}) {
    SCOPED_TRACE(std::string(r.c.model) + "/" + r.c.variant + "/" + std::to_string(r.c.algorithm) +
                 (r.callback ? "/callback" : "/dettime"));
    auto spoil = [&](Model &m) {
      if (std::strcmp(r.c.variant, "bound") == 0) move_a_bound(m.env, m.lp);
      if (std::strcmp(r.c.variant, "rhs") == 0) move_an_rhs(m.env, m.lp);
      ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, r.c.algorithm), 0);
    };
    Model fresh(r.c.model);
    spoil(fresh);
    ASSERT_EQ(VRNrefineconflict(fresh.env, fresh.lp, nullptr, nullptr), 0);
    ASSERT_EQ(VRNgetstat(fresh.env, fresh.lp), 31);
    Conflict want;
    ASSERT_EQ(get_conflict(fresh.env, fresh.lp, &want), 0);

    Model m(r.c.model);
    spoil(m);
    if (r.callback) {
      ASSERT_EQ(VRNsetlpcallbackfunc(m.env, abort_lp, nullptr), 0);
    } else {
      ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_DETTILIM, 0.0), 0);
    }
    ASSERT_EQ(VRNrefineconflict(m.env, m.lp, nullptr, nullptr), 0);
    ASSERT_EQ(VRNgetstat(m.env, m.lp), r.stopped);
    ASSERT_EQ(VRNsetlpcallbackfunc(m.env, nullptr, nullptr), 0);
    ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_DETTILIM, 1e75), 0);
    int nr = -1, nc = -1;
    ASSERT_EQ(VRNrefineconflict(m.env, m.lp, &nr, &nc), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 31);
    Conflict got;
    ASSERT_EQ(get_conflict(m.env, m.lp, &got), 0);
    EXPECT_EQ(got.stat, 31);
    EXPECT_EQ(members(got), members(want));
    EXPECT_EQ(nr, static_cast<int>(got.rows.size()));
    EXPECT_EQ(nc, static_cast<int>(got.cols.size()));
    check_conflict(m.env, m.lp, got, true, true);
  }
}

// With row priorities (hidden 1018) the sensitivity filter adds one column
// per row to the caller's problem; a limit inside its loop must take them out
// again.
TEST(RefineLimits, PriorityColumnsLeaveTheProblemOnALimit) {
  Model m("galenet");
  m.capture();
  // The dual simplex itself proves infeasibility (not the presolve).
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_PREIND, 0), 0);
  ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_INFEASIBLE);
  const int n = VRNgetnumcols(m.env, m.lp);
  vtest::TempDir dir;
  const std::string before = mps(m.env, m.lp, dir, "b.mps");
  ASSERT_EQ(VRNsetintparam(m.env, 1018, 1), 0);
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_DETTILIM, 0.0), 0);
  EXPECT_EQ(VRNrefineconflict(m.env, m.lp, nullptr, nullptr), 0);
  EXPECT_NE(m.out.text.find("Setting variable priorities with row multiplier : 1.00000000.\n"), std::string::npos)
      << m.out.text;
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 39);
  EXPECT_EQ(VRNgetnumcols(m.env, m.lp), n);
  EXPECT_EQ(mps(m.env, m.lp, dir, "a.mps"), before);
}

// Hidden parameter 1116 names a file per test: one integer conversion and
// "%%" are formatted with the iteration counter; any other conversion writes
// no file.
TEST(RefineTestFiles, OnlyOneIntegerConversionIsFormatted) {
  struct Case {
    const char *pattern;   // after the directory
    const char *expect;    // a file that must exist, or "" for none at all
  } cases[] = {
      {"/t%d.lp", "/t1.lp"}, {"/t%03d.lp", "/t001.lp"}, {"/p%%%d.lp", "/p%1.lp"},
      {"/t%s.lp", ""},       {"/t%d%d.lp", ""},         {"/t%n.lp", ""},
      {"/t%x.lp", ""},       {"/t%ld.lp", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pattern);
    Model m("galenet");
    vtest::TempDir dir;
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, 6), 0);
    ASSERT_EQ(VRNsetstrparam(m.env, 1116, (dir.path + c.pattern).c_str()), 0);
    EXPECT_EQ(VRNrefineconflict(m.env, m.lp, nullptr, nullptr), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 31);
    const std::string listing = dir.path + "/listing";
    std::system(("ls " + dir.path + " > " + listing).c_str());
    const std::string files = vtest::slurp(listing);
    if (c.expect[0]) {
      EXPECT_FALSE(vtest::slurp(dir.path + c.expect).empty()) << files;
    } else {
      EXPECT_EQ(files, "listing\n");
    }
  }
}

// The conflict LP names unnamed rows and columns by their model index.
TEST(ConflictWriter, UnnamedItemsAndEqualitySum) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "eq");
  // Rows 1..3: a free row, x + y = 1, x + y = 3 (the last two conflict).
  const double lb[] = {0, 0, 0}, ub[] = {10, 10, 10};
  ASSERT_EQ(VRNnewcols(env, lp, 3, nullptr, lb, ub, nullptr, nullptr), 0);
  const double rhs[] = {5, 1, 3};
  const char sense[] = {'L', 'E', 'E'};
  const int beg[] = {0, 1, 3}, ind[] = {2, 0, 1, 0, 1};
  const double val[] = {1, 1, 1, 1, 1};
  ASSERT_EQ(VRNaddrows(env, lp, 0, 3, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(VRNrefineconflict(env, lp, nullptr, nullptr), 0);
  ASSERT_EQ(VRNgetstat(env, lp), 31);
  vtest::TempDir dir;
  ASSERT_EQ(VRNclpwrite(env, lp, dir.file("c.lp").c_str()), 0);
  const std::string text = vtest::slurp(dir.file("c.lp"));
  EXPECT_NE(text.find("c2"), std::string::npos) << text;
  EXPECT_NE(text.find("c3"), std::string::npos) << text;
  EXPECT_EQ(text.find("c1:"), std::string::npos) << text;
  EXPECT_NE(text.find("x1"), std::string::npos) << text;
  EXPECT_EQ(text.find("x3"), std::string::npos) << "a column only in excluded rows is left out\n" << text;
  EXPECT_NE(text.find("\\Sum of equality rows in the conflict:"), std::string::npos) << text;
  EXPECT_NE(text.find("2 x1"), std::string::npos) << text;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

// Two runs give the same results and the same ticks, at 1 and 4 threads.
TEST(RefineDeterminism, SameResultsAndTicksAtOneAndFourThreads) {
  struct Run {
    int stat;
    std::vector<int> rows;
    double ticks;
  };
  auto run = [](const char *model, int threads) {
    Model m(model);
    EXPECT_EQ(VRNsetintparam(m.env, VRN_PARAM_CONFLICTALG, 6), 0);
    EXPECT_EQ(VRNsetintparam(m.env, VRN_PARAM_THREADS, threads), 0);
    double t0 = 0, t1 = 0;
    VRNgetdettime(m.env, &t0);
    EXPECT_EQ(VRNrefineconflict(m.env, m.lp, nullptr, nullptr), 0);
    VRNgetdettime(m.env, &t1);
    Conflict c;
    EXPECT_EQ(get_conflict(m.env, m.lp, &c), 0);
    return Run{c.stat, c.rows, t1 - t0};
  };
  const Run a = run("galenet", 1), b = run("galenet", 1), c = run("galenet", 4);
  EXPECT_EQ(a.stat, 31);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.rows, c.rows);
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.ticks, c.ticks);

}

}  // namespace

namespace {

// An indicator constraint in the conflict: z = 1 -> x <= 1 with rows x >= 5
// and z >= 1.  All three groups are needed, the model comes back unchanged,
// and the written conflict carries the indicator and reads back infeasible.
TEST(ConflictWriter, IndicatorConstraintIsCarried) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "ind");
  const double lb[] = {0, 0}, ub[] = {10, 1};
  const char ct[] = {'C', 'B'};
  const char *cn[] = {"x", "z"};
  ASSERT_EQ(VRNnewcols(env, lp, 2, nullptr, lb, ub, ct, const_cast<char **>(cn)), 0);
  const double rhs[] = {5, 1};
  const char sense[] = {'G', 'G'};
  const int beg[] = {0, 1}, ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(VRNaddrows(env, lp, 0, 2, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  const int li[] = {0};
  const double lv[] = {1.0};
  ASSERT_EQ(VRNaddindconstr(env, lp, 1, 0, 1, 1.0, 'L', li, lv, "onlyif"), 0);
  vtest::TempDir dir;
  const std::string before = mps(env, lp, dir, "b.mps");
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_CONFLICTALG, 6), 0);
  const double pref[] = {1.0, 1.0, 1.0};
  const int gb[] = {0, 1, 2}, gi[] = {0, 1, 0};
  const char gk[] = {3, 3, 6};
  ASSERT_EQ(VRNrefineconflictext(env, lp, 3, 3, pref, gb, gi, gk), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 31);
  std::vector<int> gs(3, -9);
  ASSERT_EQ(VRNgetconflictext(env, lp, gs.data(), 0, 2), 0);
  EXPECT_EQ(gs, (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(mps(env, lp, dir, "a.mps"), before);
  ASSERT_EQ(VRNclpwrite(env, lp, dir.file("c.lp").c_str()), 0);
  const std::string text = vtest::slurp(dir.file("c.lp"));
  VRNLPptr back = VRNcreateprob(env, &st, "back");
  ASSERT_EQ(VRNreadcopyprob(env, back, dir.file("c.lp").c_str(), "LP"), 0) << text;
  EXPECT_EQ(VRNgetnumindconstrs(env, back), 1) << text;
  EXPECT_NE(text.find("onlyif"), std::string::npos) << text;
  EXPECT_TRUE(infeasible(env, back)) << text;
  VRNfreeprob(env, &back);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace

namespace {

// A MIP whose conflict bound propagation shows alone: the integer columns x
// and y in [0, 1] cannot meet the row x + y >= 3; the rows around them hold.
// Columns x, y, z (continuous in [0, 10]), w (integer in [0, 4]); rows
// need: x + y >= 3, cap: z + w <= 8, link: x + z >= 1, diff: w - z <= 2.
void load_propagation_model(VRNENVptr env, VRNLPptr lp) {
  const double obj[] = {1, 1, 1, 1}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 10, 4};
  const char ct[] = {'I', 'I', 'C', 'I'};
  const char *cn[] = {"x", "y", "z", "w"};
  ASSERT_EQ(VRNnewcols(env, lp, 4, obj, lb, ub, ct, const_cast<char **>(cn)), 0);
  const double rhs[] = {3, 8, 1, 2};
  const char sense[] = {'G', 'L', 'G', 'L'};
  const int beg[] = {0, 2, 4, 6}, ind[] = {0, 1, 2, 3, 0, 2, 3, 2};
  const double val[] = {1, 1, 1, 1, 1, 1, 1, -1};
  const char *rn[] = {"need", "cap", "link", "diff"};
  ASSERT_EQ(VRNaddrows(env, lp, 0, 4, 8, rhs, sense, beg, ind, val, nullptr, const_cast<char **>(rn)), 0);
}

// The files hidden parameter 1116 made in the directory.
std::string listing(const vtest::TempDir &dir) {
  const std::string file = dir.path + "/listing";
  std::system(("ls " + dir.path + " > " + file).c_str());
  std::string names = vtest::slurp(file);
  const std::string self = "listing\n";
  const size_t at = names.find(self);
  if (at != std::string::npos) names.erase(at, self.size());
  return names;
}

// The propagation mode reports the conflict {need, upper bounds of x and y},
// which the test rebuilds: infeasible, and feasible without any one member.
// Explicitly (algorithm 2) every test propagates, so no test writes the
// working problem (hidden parameter 1116) and the members stay possible;
// in automatic mode the initial test propagates too (no file for iteration
// 0) and the full-solve verification proves the members.
TEST(RefinePropagation, BoundsAloneShowTheConflict) {
  for (int alg : {2, 0}) {
    SCOPED_TRACE("algorithm " + std::to_string(alg));
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
    VRNLPptr lp = VRNcreateprob(env, &st, "prop");
    load_propagation_model(env, lp);
    ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_CONFLICTALG, alg), 0);
    vtest::TempDir dir, files;
    ASSERT_EQ(VRNsetstrparam(env, 1116, (files.path + "/t%d.lp").c_str()), 0);
    const std::string before = mps(env, lp, dir, "before.mps");
    int nr = -1, nc = -1;
    ASSERT_EQ(VRNrefineconflict(env, lp, &nr, &nc), 0);
    EXPECT_EQ(VRNgetstat(env, lp), 31);
    EXPECT_EQ(mps(env, lp, dir, "after.mps"), before);
    Conflict c;
    ASSERT_EQ(get_conflict(env, lp, &c), 0);
    EXPECT_EQ(c.rows, std::vector<int>{0});
    EXPECT_EQ(c.cols, (std::vector<int>{0, 1}));
    const std::string made = listing(files);
    if (alg == 2) {
      ASSERT_NE(lp->conflict, nullptr);
      EXPECT_EQ(lp->conflict->algorithm, 2) << "the record names the mode that produced it";
      EXPECT_EQ(c.rowstat, std::vector<int>{0});
      EXPECT_EQ(c.colstat, (std::vector<int>{2, 2}));
      EXPECT_EQ(made, "") << "a propagation test writes no working problem";
    } else {
      EXPECT_EQ(c.rowstat, std::vector<int>{3});
      EXPECT_EQ(c.colstat, (std::vector<int>{5, 5}));
      EXPECT_EQ(made.find("t0.lp"), std::string::npos) << "the initial test propagates\n" << made;
    }
    check_conflict(env, lp, c, alg == 0, true);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

// Caller's groups in the propagation mode: the excluded group (cap, negative
// preference) is out of the propagator from the start, the preference-0
// group (link) stays in untested, the group of both upper bounds is one
// member, and the group not needed (diff) is dropped.
TEST(RefinePropagation, GroupsOfTheCallerInThePropagator) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "prop");
  load_propagation_model(env, lp);
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_CONFLICTALG, 2), 0);
  // Groups: need, the upper bounds of x and y, cap, link, diff.
  const double pref[] = {1.0, 2.0, -1.0, 0.0, 1.0};
  const int gb[] = {0, 1, 3, 4, 5}, gi[] = {0, 0, 1, 1, 2, 3};
  const char gk[] = {3, 2, 2, 3, 3, 3};
  ASSERT_EQ(VRNrefineconflictext(env, lp, 5, 6, pref, gb, gi, gk), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 31);
  ASSERT_NE(lp->conflict, nullptr);
  EXPECT_EQ(lp->conflict->algorithm, 2);
  std::vector<int> gs(5, -9);
  ASSERT_EQ(VRNgetconflictext(env, lp, gs.data(), 0, 4), 0);
  EXPECT_EQ(gs, (std::vector<int>{0, 0, -1, 0, -1}));
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

// A general constraint of kind 7 (v = min(z, 6)) has no propagator: the
// automatic mode skips propagation and starts with presolve, whose initial
// test writes the working problem for iteration 0; the conflict is the same.
TEST(RefinePropagation, AutomaticModeSkipsPropagationWithAMinConstraint) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "prop");
  load_propagation_model(env, lp);
  const double lb = -10, ub = 10;
  const char *vn[] = {"v"};
  ASSERT_EQ(VRNnewcols(env, lp, 1, nullptr, &lb, &ub, nullptr, const_cast<char **>(vn)), 0);
  const int eb[] = {0}, ei[] = {2};
  const double ev[] = {1};
  ASSERT_EQ(VRNEaddminexpr(env, lp, 4, 1, 1, eb, 6.0, ei, ev, nullptr), 0);
  vtest::TempDir dir, files;
  ASSERT_EQ(VRNsetstrparam(env, 1116, (files.path + "/t%d.lp").c_str()), 0);
  const std::string before = mps(env, lp, dir, "before.mps");
  ASSERT_EQ(VRNrefineconflict(env, lp, nullptr, nullptr), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 31);
  EXPECT_EQ(mps(env, lp, dir, "after.mps"), before);
  EXPECT_NE(listing(files).find("t0.lp"), std::string::npos) << listing(files);
  Conflict c;
  ASSERT_EQ(get_conflict(env, lp, &c), 0);
  EXPECT_EQ(c.rows, std::vector<int>{0});
  EXPECT_EQ(c.cols, (std::vector<int>{0, 1}));
  check_conflict(env, lp, c, true, true);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

}  // namespace
