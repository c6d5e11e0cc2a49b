// Benders decomposition of presolved problems: an LP with a column partition
// is presolved with its reductions kept inside the blocks, its presolved
// problem takes the partition over the kept columns and is decomposed, and
// the solution comes back in the user's columns.  The optima with presolve on
// and off agree with the monolithic solve and every solution is checked on
// the model's own rows and bounds; the presolved problem keeps each row within
// one subproblem, and a known optimum stays feasible for its rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "benders/benders.h"
#include "benders_models.h"
#include "presolved_partition.h"
#include "lpopt/lpopt.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using bendtest::expect_feasible;
using bendtest::load;
using bendtest::Model;
using bendtest::objective;

// A two-stage LP that presolve reduces: the master's capacities x0, x1 (and
// a master column fixed by its bounds); per scenario k the productions y, z
// with z tied to y by an equality of two columns, a column fixed by its
// bounds, a singleton row that bounds y, an equality that ties the master's
// x0 to the scenario's own copy w of it (the aggregator may not substitute x0
// out through it: x0 appears in the other scenarios' rows) and the demand row.
Model reducible(int scenarios, double demand0) {
  Model m;
  int x0 = m.col(1.0, 0, 1e20, 0), x1 = m.col(2.0, 0, 1e20, 0);
  int fixedMaster = m.col(3.0, 2, 2, 0);
  m.row({x0, x1, fixedMaster}, {1, 1, 1}, 'L', 12);
  for (int s = 0; s < scenarios; ++s) {
    const long long k = s + 1;
    const double p = 1.0 / scenarios, demand = demand0 + 3 * s;
    int y = m.col(p * 1.0, 0, 1e20, k), z = m.col(p * 0.5, 0, 1e20, k);
    int fixedSub = m.col(p, 1, 1, k), w = m.col(0.0, -1e20, 1e20, k);
    int u = m.col(p * 10.0, 0, 1e20, k);
    m.row({z, y}, {1, -0.5}, 'E', 0);
    m.row({y}, {1}, 'L', 6 + s);
    m.row({w, x0}, {1, -1}, 'E', 0);
    m.row({y, w}, {1, -1}, 'L', 0);
    m.row({z, x1}, {1, -1}, 'L', 0);
    m.row({y, z, u, fixedSub}, {1, 1, 1, 1}, 'G', demand);
  }
  return m;
}

// The facility-location relaxation of the LP tests, customer j subproblem
// j + 1, with a closed facility (upper bound 0) that presolve removes with
// its assignments.
Model facility_relaxation() {
  const double f[4] = {7, 5, 9, 4};
  const double c[4][4] = {{1, 4, 6, 3}, {5, 2, 3, 6}, {2, 6, 1, 2}, {1, 1, 1, 1}};
  Model m;
  int y[4];
  for (int i = 0; i < 4; ++i) y[i] = m.col(f[i], 0, i == 3 ? 0 : 1, 0);
  for (int j = 0; j < 4; ++j) {
    int x[4];
    for (int i = 0; i < 4; ++i) x[i] = m.col(c[i][j] * 4, 0, 1, j + 1);
    m.row({x[0], x[1], x[2], x[3]}, {1, 1, 1, 1}, 'E', 1);
    for (int i = 0; i < 4; ++i) m.row({x[i], y[i]}, {1, -1}, 'L', 0);
  }
  return m;
}

// The maximisation of the negated costs of reducible().
Model reducible_maximised(int scenarios, double demand0) {
  Model m = reducible(scenarios, demand0);
  m.objsen = -1;
  for (double &c : m.obj) c = -c;
  return m;
}

// Every subproblem column is dominated (a positive cost, only in rows that
// bound it from above): presolve fixes them at 0.  With master rows of two
// columns each that presolve keeps, the presolved problem has no subproblem
// left; without them presolve removes everything.  Each subproblem has three
// columns and three rows, so that the problem itself decomposes.
Model dominated_subproblems(bool masterRows) {
  Model m;
  int x0 = m.col(-1.0, 0, 5, 0), x1 = m.col(-1.0, 0, 5, 0);
  if (masterRows) {
    m.row({x0, x1}, {1, 2}, 'L', 8);
    m.row({x0, x1}, {3, 1}, 'L', 9);
  }
  for (int k = 1; k <= 2; ++k) {
    int a = m.col(1.0 * k, 0, 1e20, k), b = m.col(2.0, 0, 1e20, k), c = m.col(3.0, 0, 1e20, k);
    m.row({a, b, x0}, {1, 1, -1}, 'L', 0);
    m.row({b, c, x1}, {1, 2, -1}, 'L', 1);
    m.row({a, c, x0, x1}, {2, 1, -1, -1}, 'L', 2);
  }
  return m;
}

struct Mono {
  int stat;
  double obj;
  std::vector<double> x;
};
Mono monolithic(VRNENVptr env, const Model &m) {
  VRNLPptr lp = load(env, m, false);
  EXPECT_EQ(VRNlpopt(env, lp), 0);
  Mono r{VRNgetstat(env, lp), 0.0, std::vector<double>(m.obj.size())};
  if (r.stat == VRN_STAT_OPTIMAL) {
    EXPECT_EQ(VRNgetobjval(env, lp, &r.obj), 0);
    EXPECT_EQ(VRNgetx(env, lp, r.x.data(), 0, static_cast<int>(m.obj.size()) - 1), 0);
  }
  VRNfreeprob(env, &lp);
  return r;
}

enum class Road { Bendersopt, Lpopt };

struct Outcome {
  int rc, stat, presolved;
  double obj;
  std::vector<double> x;
  long long iterations;
};
Outcome solve(VRNENVptr env, const Model &m, Road road) {
  VRNLPptr lp = load(env, m, true);
  Outcome r{road == Road::Bendersopt ? VRNbendersopt(env, lp) : VRNlpopt(env, lp), 0, opt_benders_road_last_presolved(),
        0.0, {}, 0};
  r.stat = VRNgetstat(env, lp);
  // The solution covers the user's columns only (no eta column).
  EXPECT_EQ(VRNgetnumcols(env, lp), static_cast<int>(m.obj.size()));
  if (r.rc == 0 && r.stat == VRN_STAT_OPTIMAL) {
    r.x.resize(m.obj.size());
    int st = 0;
    EXPECT_EQ(VRNsolution(env, lp, &st, &r.obj, r.x.data(), nullptr, nullptr, nullptr), 0);
    r.iterations = VRNgetitcnt(env, lp);
  }
  VRNfreeprob(env, &lp);
  return r;
}

struct Case {
  const char *name;
  Model model;
  bool decomposedPresolved;  // with presolve on, the presolved problem is the one decomposed
};
// Models whose presolved problem is decomposed.
std::vector<Case> cases() {
  return {{"reducible 2 scenarios", reducible(2, 5), true},
          {"reducible 5 scenarios", reducible(5, 4), true},
          {"reducible maximised", reducible_maximised(3, 4), true},
          {"facility relaxation", facility_relaxation(), true}};
}
// Those too whose presolve leaves no decomposition: the problem is solved
// whole when presolve removed every subproblem, and decomposed itself when
// presolve removed everything.
std::vector<Case> road_cases() {
  std::vector<Case> all = cases();
  all.push_back({"no subproblem left", dominated_subproblems(true), false});
  all.push_back({"everything removed", dominated_subproblems(false), false});
  return all;
}

// With presolve on and off, through VRNbendersopt and through VRNlpopt, the
// decomposition reaches the monolithic optimum with a solution of the model;
// with presolve on the presolved problem is the one decomposed, unless it
// has nothing left to decompose.
TEST(BendersPresolve, OptimumWithPresolveOnAndOffThroughEachRoad) {
  for (const Case &c : road_cases()) {
    for (int preind = 0; preind <= 1; ++preind) {
      for (Road road : {Road::Bendersopt, Road::Lpopt}) {
        SCOPED_TRACE(testing::Message() << c.name << " preind " << preind << " road " << static_cast<int>(road));
        vtest::ApiEnv e;
        const Mono mono = monolithic(e.env, c.model);
        ASSERT_EQ(mono.stat, VRN_STAT_OPTIMAL);
        ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
        const Outcome r = solve(e.env, c.model, road);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.stat, VRN_STAT_OPTIMAL);
        EXPECT_EQ(r.presolved, preind && c.decomposedPresolved ? 1 : 0);
        const double tol = 1e-6 * (1 + std::fabs(mono.obj));
        EXPECT_NEAR(r.obj, mono.obj, tol);
        EXPECT_NEAR(objective(c.model, r.x), mono.obj, tol);
        expect_feasible(c.model, r.x);
      }
    }
  }
}

// A subproblem of two rows: the build merges it into the master, and the
// problem has no subproblem left.
Model too_small_subproblem() {
  Model m;
  int x0 = m.col(-1.0, 0, 5, 0), x1 = m.col(-1.0, 0, 5, 0);
  m.row({x0, x1}, {1, 2}, 'L', 8);
  int a = m.col(1.0, 0, 1e20, 1), b = m.col(2.0, 0, 1e20, 1), c = m.col(3.0, 0, 1e20, 1);
  m.row({a, b, c, x0}, {1, 1, 1, -1}, 'G', 0);
  m.row({b, c, x1}, {1, 2, -1}, 'G', 1);
  return m;
}

// The same model with integer master columns (the MIP road).
Model with_integer_master(Model m) {
  for (size_t j = 0; j < m.part.size(); ++j)
    if (m.part[j] == 0) m.type[j] = 'I';
  return m;
}

// "BENDERS WARNING: no sub-problems left" goes with the refusal it announces
// (2002): a problem whose presolve removes every subproblem, while its own
// partition decomposes, is solved whole (the master alone is the whole
// presolved model) without the warning, at the monolithic optimum with a
// point of the model, LP and MIP, presolve on and off; a partition that
// leaves no subproblem of the problem itself is refused with the warning
// printed once.
TEST(BendersPresolve, TheNoSubproblemWarningGoesWithItsRefusal) {
  const char *const kWarning = "BENDERS WARNING: no sub-problems left\n";
  struct WarnCase {
    const char *name;
    Model model;
    bool refused;
  };
  const WarnCase cases[] = {{"presolve removes the subproblems", dominated_subproblems(true), false},
                            {"... with integer master columns", with_integer_master(dominated_subproblems(true)), false},
                            {"a subproblem of two rows", too_small_subproblem(), true},
                            {"... with integer master columns", with_integer_master(too_small_subproblem()), true}};
  for (const WarnCase &c : cases)
    for (int preind = 0; preind <= 1; ++preind) {
      SCOPED_TRACE(testing::Message() << c.name << ", preind " << preind);
      vtest::ApiEnv e;
      vtest::TextCapture warn;
      VRNCHANNELptr w = nullptr;
      ASSERT_EQ(VRNgetchannels(e.env, nullptr, &w, nullptr, nullptr), 0);
      ASSERT_EQ(VRNaddfuncdest(e.env, w, &warn, &vtest::TextCapture::put), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
      const bool mip = c.model.integer();
      // The monolithic optimum, by the LP or MIP optimizer without the annotation.
      VRNLPptr mono = load(e.env, c.model, false);
      ASSERT_EQ(mip ? VRNmipopt(e.env, mono) : VRNlpopt(e.env, mono), 0);
      ASSERT_EQ(VRNgetstat(e.env, mono), mip ? VRNMIP_OPTIMAL : VRN_STAT_OPTIMAL);
      double best = 0;
      ASSERT_EQ(VRNgetobjval(e.env, mono, &best), 0);
      VRNfreeprob(e.env, &mono);
      warn.text.clear();
      VRNLPptr lp = load(e.env, c.model, true);
      const int rc = VRNbendersopt(e.env, lp);
      if (c.refused) {
        EXPECT_EQ(rc, VRNERR_BAD_DECOMPOSITION);
        EXPECT_EQ(warn.text, kWarning);
      } else {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(warn.text.find("BENDERS WARNING"), std::string::npos) << warn.text;
        EXPECT_EQ(VRNgetstat(e.env, lp), mip ? VRNMIP_OPTIMAL : VRN_STAT_OPTIMAL);
        std::vector<double> x(c.model.obj.size());
        double z = 0;
        EXPECT_EQ(VRNgetobjval(e.env, lp, &z), 0);
        EXPECT_EQ(VRNgetx(e.env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
        const double tol = 1e-6 * (1 + std::fabs(best));
        EXPECT_NEAR(z, best, tol);
        EXPECT_NEAR(objective(c.model, x), best, tol);
        expect_feasible(c.model, x);
      }
      VRNfreeprob(e.env, &lp);
    }
}

// A model given by dense rows over its columns, with the partition part.
Model dense(const std::vector<double> &obj, const std::vector<double> &lb, const std::vector<double> &ub,
            const std::vector<long long> &part, const std::vector<std::vector<double>> &rows, const char *senses,
            const std::vector<double> &rhs) {
  Model m;
  for (size_t j = 0; j < obj.size(); ++j) m.col(obj[j], lb[j], ub[j], part[j]);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    for (size_t j = 0; j < rows[i].size(); ++j)
      if (rows[i][j] != 0) {
        ind.push_back(static_cast<int>(j));
        val.push_back(rows[i][j]);
      }
    m.row(ind, val, senses[i], rhs[i]);
  }
  return m;
}

// Two-stage LPs (three master columns, subproblems of 3 and 4 columns) on
// which the cut loop cannot stand by its answer: with presolve's bounds it
// finds a violated cut too weak to add (status 41 "numerically best" over a
// point that was never filled in); the problem is solved whole instead and
// its optimum comes back with a point of the model.
Model weak_cut_lp() {
  const double inf = 1e20;
  return dense({-4, -4, -3, 0.5, 4, 0.5, 3, 1, 3, 0.5}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
               {1, 1, 1, 3, 5, 10, 6, inf, 5, 6}, {0, 0, 0, 1, 1, 1, 2, 2, 2, 2},
               {{-1, -3, 0, 0, 0, 0, 0, 0, 0, 0},
                {-2, -3, 1, 0, 0, 0, 0, 0, 0, 0},
                {4, 3, 0, 1, 0, 3, 0, 0, 0, 0},
                {2, 0, -1, 4, 4, 1, 0, 0, 0, 0},
                {1, 2, -4, 0, 4, -2, 0, 0, 0, 0},
                {-1, -2, 4, 3, 4, -1, 0, 0, 0, 0},
                {0, 0, -3, 0, 0, 0, 4, 0, 0, 4},
                {1, -3, 3, 0, 0, 0, 0, 1, -1, 3},
                {-4, 2, -4, 0, 0, 0, 4, 2, -4, 1},
                {1, 2, -4, 0, 0, 0, 4, 4, 3, -3}},
               "LLLLGEGGGL", {-3, -1, 3, 9, 7, 4, 2, 1, 4, 5});
}

// An infeasible two-stage LP (the second subproblem's row 8 cannot hold at
// any master point) whose second subproblem has a ray of negative cost: no
// feasible point, so not unbounded.
Model infeasible_with_ray_lp() {
  const double inf = 1e20;
  return dense({0, -6, 3.5, 4.5, 2, -1.5, 4, 4.5, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 2, inf, 5, inf, 2, inf, 9},
               {0, 0, 1, 1, 1, 2, 2, 2, 2},
               {{0, -3, 0, 0, 0, 0, 0, 0, 0},
                {-2, 2, 0, 0, 0, 0, 0, 0, 0},
                {0, 4, 2, 3, 3, 0, 0, 0, 0},
                {-1, -2, 3, -4, 1, 0, 0, 0, 0},
                {3, 0, 3, 0, -1, 0, 0, 0, 0},
                {0, 3, 4, 4, 3, 0, 0, 0, 0},
                {4, 0, 0, 0, 0, -3, -2, -4, 3},
                {-4, 3, 0, 0, 0, 0, -3, 0, -1},
                {-4, 0, 0, 0, 0, 4, 1, 4, -2},
                {-3, 4, 0, 0, 0, 1, -1, 3, -3}},
               "LLGGGGLGGG", {-1, 0, 2, 0, -3, -3, 0, 9, 10, 5});
}

// What the decomposition answers stands: an optimum with a point of the
// model at the monolithic optimum (the weak cut), "infeasible" or
// "infeasible or unbounded" for an infeasible problem with a ray (never
// "unbounded"), with presolve on and off.
TEST(BendersPresolve, AnswersTheCutLoopCannotStandByAreSettled) {
  for (int preind = 0; preind <= 1; ++preind) {
    SCOPED_TRACE(testing::Message() << "preind " << preind);
    vtest::ApiEnv e;
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
    const Model weak = weak_cut_lp();
    const Mono mono = monolithic(e.env, weak);
    ASSERT_EQ(mono.stat, VRN_STAT_OPTIMAL);
    const Outcome r = solve(e.env, weak, Road::Bendersopt);
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.stat, VRN_STAT_OPTIMAL);
    const double tol = 1e-6 * (1 + std::fabs(mono.obj));
    EXPECT_NEAR(r.obj, mono.obj, tol);
    EXPECT_NEAR(objective(weak, r.x), mono.obj, tol);
    expect_feasible(weak, r.x);
    const Model inf = infeasible_with_ray_lp();
    const Outcome q = solve(e.env, inf, Road::Bendersopt);
    EXPECT_EQ(q.rc, 0);
    EXPECT_TRUE(q.stat == VRN_STAT_INFEASIBLE || q.stat == VRN_STAT_INForUNBD) << q.stat;
  }
}

// Four-column LPs with the master's one column (annotation 0 1 1 1) whose
// presolved decomposition ended with a point that met the model only within
// the feasibility tolerance: presolve's propagation held the master column at
// a bound a hair past the subproblem's limit, the subproblem took that point
// within its tolerance (a column 7.6e-7 below its bound 0), and the answer was
// "optimal" 3.5e-6 below the optimum (the first), or optimal with unscaled
// infeasibilities (the other two).  Each ends optimal at the monolithic
// optimum with a point that meets every row and bound to 1e-9, presolve on
// and off.
TEST(BendersPresolve, AnOptimumHasAPointOfTheModel) {
  const double inf = 1e20;
  const std::vector<long long> part{0, 1, 1, 1};
  const Model models[] = {
      dense({1.07, -0.87, -2.78, -2.25}, {0, 0, 0, 0}, {8, inf, 1, 3}, part,
            {{1.887, 3.356, 0, -0.481},
             {0.408, -0.907, 0.114, -2.024},
             {0.321, 2.324, -0.723, -3.759},
             {-0.988, 3.452, 1.956, 0},
             {3.902, 0, 0, 0.327}},
            "GGELG", {-3.86, 0.137, -3.53, -2.735, 2.211}),
      dense({2.15, -0.58, -1.56, 2.34}, {0, 0, 0, 0}, {inf, inf, 8, 7}, part,
            {{-0.152, 1.776, -3.736, 0},
             {0, 1.948, 3.404, -0.799},
             {2.449, -0.231, -1.267, -0.849},
             {0, 3.784, -1.611, 1.369},
             {-3.454, 0, -0.16, -3.826}},
            "ELGGL", {2.352, -0.74, 5.871, 7.367, 0.329}),
      dense({0.67, 1.48, 2.82, 2.42}, {0, 0, 0, 0}, {7, inf, 4, 3}, part,
            {{-3.027, 3.516, 0, -3.706},
             {0, -1.37, 0, 0},
             {3.145, 0.193, 0, -1.967},
             {-1.777, -0.054, 0.766, 0},
             {-2.796, 2.454, -1.639, 2.972}},
            "GLGGG", {3.813, 3.369, 2.714, 1.694, -3.487}),
  };
  for (const Model &m : models)
    for (int preind = 1; preind >= 0; --preind) {
      SCOPED_TRACE(testing::Message() << "model " << (&m - models) << ", preind " << preind);
      vtest::ApiEnv e;
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_THREADS, 1), 0);
      const Mono mono = monolithic(e.env, m);
      ASSERT_EQ(mono.stat, VRN_STAT_OPTIMAL);
      expect_feasible(m, mono.x, 1e-9);
      const Outcome r = solve(e.env, m, Road::Bendersopt);
      EXPECT_EQ(r.rc, 0);
      EXPECT_EQ(r.stat, VRN_STAT_OPTIMAL);
      expect_feasible(m, r.x, 1e-9);
      const double tol = 1e-6 * (1 + std::fabs(mono.obj));
      EXPECT_NEAR(r.obj, mono.obj, tol);
      EXPECT_NEAR(objective(m, r.x), mono.obj, tol);
    }
}

// A problem that presolve proves infeasible is infeasible through the
// Benders road with presolve on and off.
TEST(BendersPresolve, PresolveOutcomesThroughTheBendersRoad) {
  vtest::ApiEnv e;
  // Scenario 1's production bounded by 6, its demand 40 and no shortage
  // column: infeasible whatever the master does.
  Model inf = reducible(2, 5);
  inf.ub[inf.ub.size() - 1] = 0;  // the last scenario's shortage column
  inf.rows.back().rhs = 40;
  ASSERT_EQ(monolithic(e.env, inf).stat, VRN_STAT_INFEASIBLE);
  for (int preind = 0; preind <= 1; ++preind) {
    SCOPED_TRACE(testing::Message() << "preind " << preind);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
    const Outcome r = solve(e.env, inf, Road::Bendersopt);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.stat, VRN_STAT_INFEASIBLE);
  }
}

// Repeated runs of the presolved road give the same solution and counts.
TEST(BendersPresolve, RepeatedRunsAreIdentical) {
  const Model m = reducible(5, 4);
  vtest::ApiEnv e;
  const Outcome a = solve(e.env, m, Road::Bendersopt);
  const Outcome b = solve(e.env, m, Road::Bendersopt);
  ASSERT_EQ(a.stat, VRN_STAT_OPTIMAL);
  ASSERT_EQ(a.presolved, 1);
  EXPECT_EQ(a.stat, b.stat);
  EXPECT_EQ(a.obj, b.obj);
  EXPECT_EQ(a.iterations, b.iterations);
  ASSERT_EQ(a.x.size(), b.x.size());
  for (size_t j = 0; j < a.x.size(); ++j) EXPECT_EQ(a.x[j], b.x[j]) << "column " << j;
}

// The presolve of a partitioned problem keeps each row of the presolved
// problem within the master and at most one subproblem, gives every kept
// column its own block, removes something, keeps a known optimum feasible
// for the presolved rows and bounds, and decomposes to the optimum.
TEST(BendersPresolve, PresolvedProblemKeepsTheBlocksApart) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    vtest::ApiEnv e;
    const Mono mono = monolithic(e.env, c.model);
    ASSERT_EQ(mono.stat, VRN_STAT_OPTIMAL);
    VRNLPptr lp = load(e.env, c.model, true);
    ASSERT_EQ(bd_read_partition(e.env, lp, 1, 1), 0);
    ASSERT_EQ(pre_run_presolve(e.env, lp, kAlgBenders, opt_solve_lp), 0);
    bendtest::expect_presolved_partition(e.env, lp, c.model, mono.x);
    ASSERT_FALSE(HasFatalFailure());
    vrnlp *red = lp->presolve->reduced;
    // The presolved problem decomposes as it is and reaches the optimum.
    ASSERT_EQ(bd_solve_lp(e.env, red, nullptr), 0);
    EXPECT_EQ(red->solnstat, VRN_STAT_OPTIMAL);
    ASSERT_NE(red->solinfo, nullptr);
    // (in the minimisation form of the presolved problem)
    EXPECT_NEAR(c.model.objsen * red->solinfo->objval, mono.obj, 1e-6 * (1 + std::fabs(mono.obj)));
    VRNfreeprob(e.env, &lp);
  }
}

}  // namespace
