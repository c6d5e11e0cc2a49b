// Benders decomposition of presolved mixed-integer problems: a MIP with a
// column partition is presolved with its reductions kept inside the blocks,
// its presolved problem is decomposed, and the incumbent, bound and counters
// come back to the problem in the user's columns.  With presolve on and off,
// through VRNbendersopt and VRNmipopt, the optimum agrees with enumeration,
// the incumbent holds on the model's own rows and bounds, and no bound passes
// the optimum; the presolved problem keeps its rows within one subproblem and
// a known optimum stays feasible for them; repeated runs agree at one and two
// threads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "benders/benders.h"
#include "benders_models.h"
#include "presolved_partition.h"
#include "mip/mip.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using bendtest::enumerated_optimum;
using bendtest::expect_feasible;
using bendtest::facilities;
using bendtest::Facilities;
using bendtest::load;
using bendtest::Model;
using bendtest::objective;

// The hidden parameter of the equality-row pair reduction's mode.
constexpr int kPairModeParam = 1094;

// A two-stage MIP that presolve reduces: the master buys integer capacities
// x0 in 0..4 and x1 in 0..3 (and holds a column fixed by its bounds); per
// scenario k the productions y1 <= x0 and y2 <= x1, a shortage u, a
// resource row, a singleton row that bounds y2, a column z tied to y1 by an
// equality of two columns, a column fixed by its bounds and the demand row.
// With pairs, each scenario also has a column v and two equality rows
// x0 + x1 + v_k = e_k that share the master's columns: the difference of two
// of them would tie v of two scenarios in one row.
Model two_stage(int scenarios, bool pairs) {
  Model m;
  const int x0 = m.col(3.0, 0, 4, 0, 'I'), x1 = m.col(5.0, 0, 3, 0, 'I');
  const int fixedMaster = m.col(2.0, 1, 1, 0, 'C');
  m.row({x0, x1, fixedMaster}, {1, 1, 1}, 'L', 7);
  for (int s = 0; s < scenarios; ++s) {
    const long long k = s + 1;
    const double p = 1.0 / scenarios, demand = 5 + 2 * s;
    const int y1 = m.col(p * 1.0, 0, 1e20, k, 'C'), y2 = m.col(p * 0.5, 0, 1e20, k, 'C');
    const int u = m.col(p * 9.0, 0, 1e20, k, 'C'), z = m.col(p * 0.5, 0, 1e20, k, 'C');
    const int fixedSub = m.col(p, 1, 1, k, 'C');
    m.row({y1, x0}, {1, -1}, 'L', 0);
    m.row({y2, x1}, {2, -1}, 'L', 0);
    m.row({y1, y2}, {1, 2}, 'L', 8 + s);
    m.row({y2}, {1}, 'L', 3 + s);
    m.row({z, y1}, {1, -0.5}, 'E', 0);
    m.row({y1, y2, u, fixedSub}, {1, 1, 1, 1}, 'G', demand);
    if (pairs) {
      const int v = m.col(p * 0.25, 0, 10, k, 'C');
      m.row({x0, x1, v}, {1, 1, 1}, 'E', 8 + s);
      m.row({v, y1, u}, {1, 1, 1}, 'G', 2);
    }
  }
  return m;
}

// The optimum of a MIP whose integer columns are its master columns, by
// enumerating their integer points and solving the LP with them fixed.
double enumerated_by_lp(const Model &m) {
  std::vector<int> ints;
  for (size_t j = 0; j < m.type.size(); ++j)
    if (m.type[j] != 'C') ints.push_back(static_cast<int>(j));
  std::vector<double> point(ints.size());
  for (size_t t = 0; t < ints.size(); ++t) point[t] = m.lb[ints[t]];
  double best = 1e300;
  vtest::ApiEnv e;
  EXPECT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, 0), 0);
  for (;;) {
    Model fixed = m;
    for (size_t t = 0; t < ints.size(); ++t) {
      fixed.lb[ints[t]] = fixed.ub[ints[t]] = point[t];
      fixed.type[ints[t]] = 'C';
    }
    VRNLPptr lp = load(e.env, fixed, false);
    EXPECT_EQ(VRNlpopt(e.env, lp), 0);
    double v = 0;
    if (VRNgetstat(e.env, lp) == VRN_STAT_OPTIMAL && VRNgetobjval(e.env, lp, &v) == 0)
      best = std::fmin(best, m.objsen * v);
    VRNfreeprob(e.env, &lp);
    size_t t = 0;
    while (t < ints.size() && point[t] >= m.ub[ints[t]]) {
      point[t] = m.lb[ints[t]];
      ++t;
    }
    if (t == ints.size()) break;
    point[t] += 1;
  }
  return m.objsen * best;
}

struct Outcome {
  int rc = -1, stat = 0, presolved = 0;
  double obj = 0, bound = 0;
  long long nodes = -1, iterations = -1;
  std::vector<double> x;
};

enum class Entry { Bendersopt, Mipopt };

Outcome solve(VRNENVptr env, const Model &m, bool annotate, Entry entry) {
  VRNLPptr lp = load(env, m, annotate);
  Outcome r;
  r.rc = entry == Entry::Bendersopt ? VRNbendersopt(env, lp) : VRNmipopt(env, lp);
  r.presolved = bd_mip_road_last_presolved();
  r.stat = VRNgetstat(env, lp);
  r.nodes = VRNgetnodecnt(env, lp);
  r.iterations = VRNgetmipitcnt(env, lp);
  // The incumbent covers the user's columns only (no eta column).
  EXPECT_EQ(VRNgetnumcols(env, lp), static_cast<int>(m.obj.size()));
  if (r.rc == 0 && (r.stat == VRNMIP_OPTIMAL || r.stat == VRNMIP_OPTIMAL_TOL)) {
    r.x.resize(m.obj.size());
    EXPECT_EQ(VRNgetobjval(env, lp, &r.obj), 0);
    EXPECT_EQ(VRNgetbestobjval(env, lp, &r.bound), 0);
    EXPECT_EQ(VRNgetx(env, lp, r.x.data(), 0, static_cast<int>(m.obj.size()) - 1), 0);
  }
  VRNfreeprob(env, &lp);
  return r;
}

struct Case {
  const char *name;
  Model model;
  double optimum;
  int strategy;    // VRN_PARAM_BENDERSSTRATEGY
  bool annotate;   // the partition by annotation, else the automatic one
  bool presolves;  // presolve reduces it (else the problem itself is decomposed)
};

// A model with facility i closed (its opening's upper bound 0): presolve
// removes the opening and its assignments.
Model closed(Model m, int i) {
  m.ub[i] = 0;
  return m;
}

std::vector<Case> cases() {
  const Facilities a = facilities(6, 12, 3u), b = facilities(7, 14, 11u);
  std::vector<Case> all;
  // Nothing to reduce: the problem itself is decomposed.
  all.push_back({"uncapacitated seed 3", bendtest::uncapacitated(a), enumerated_optimum(a), 1, true, false});
  const Model ufl = closed(bendtest::uncapacitated(a), 2);
  all.push_back({"uncapacitated, a facility closed", ufl, enumerated_by_lp(ufl), 1, true, true});
  const Model maxed = closed(bendtest::uncapacitated(b, -1), 0);
  all.push_back({"uncapacitated maximised, a facility closed", maxed, enumerated_by_lp(maxed), 1, true, true});
  const Model cap = closed(bendtest::tight_capacitated(), 5);
  all.push_back({"capacitated, a facility closed", cap, enumerated_by_lp(cap), 3, false, true});
  const Model two = two_stage(3, false), pairs = two_stage(4, true);
  all.push_back({"two-stage 3 scenarios", two, enumerated_by_lp(two), 1, true, true});
  all.push_back({"two-stage with pair rows", pairs, enumerated_by_lp(pairs), 1, true, true});
  return all;
}

// With presolve on and off, through VRNbendersopt and VRNmipopt: the
// enumerated optimum, an incumbent that holds on the model, a bound not past
// the optimum; with presolve on the presolved problem is the one decomposed.
TEST(BendersMipPresolve, OptimumWithPresolveOnAndOffThroughEachEntry) {
  for (const Case &c : cases()) {
    for (int pairMode : {-1, 1}) {
      for (int preind = 0; preind <= 1; ++preind) {
        for (Entry entry : {Entry::Bendersopt, Entry::Mipopt}) {
          SCOPED_TRACE(testing::Message() << c.name << " pair mode " << pairMode << " preind " << preind
                                          << (entry == Entry::Mipopt ? " VRNmipopt" : " VRNbendersopt"));
          vtest::ApiEnv e;
          ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
          ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, c.strategy), 0);
          ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
          ASSERT_EQ(VRNsetintparam(e.env, kPairModeParam, pairMode), 0);
          const Outcome r = solve(e.env, c.model, c.annotate, entry);
          ASSERT_EQ(r.rc, 0);
          ASSERT_TRUE(r.stat == VRNMIP_OPTIMAL || r.stat == VRNMIP_OPTIMAL_TOL) << r.stat;
          EXPECT_EQ(r.presolved, preind && c.presolves ? 1 : 0);
          const double tol = 1e-6 * std::fmax(1.0, std::fabs(c.optimum));
          EXPECT_NEAR(r.obj, c.optimum, tol);
          EXPECT_NEAR(objective(c.model, r.x), c.optimum, tol);
          expect_feasible(c.model, r.x);
          // No bound past the optimum (in the problem's own sense).
          if (c.model.objsen > 0) { EXPECT_LE(r.bound, c.optimum + tol); }
          else { EXPECT_GE(r.bound, c.optimum - tol); }
        }
      }
    }
  }
}

// The MIP presolve of a partitioned problem: a presolved problem with the
// partition over its kept columns, each kept column in its own block, each
// row within the master and at most one subproblem, something removed, and
// a known optimum (crushed) feasible for the presolved rows and bounds.
// Primal reductions only, so that no optimum is cut off by a dual argument.
TEST(BendersMipPresolve, PresolvedProblemKeepsTheBlocksApart) {
  for (const Case &c : cases()) {
    if (!c.annotate || !c.presolves) continue;
    SCOPED_TRACE(c.name);
    vtest::ApiEnv e;
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
    // A known optimum: the monolithic solve, checked against enumeration.
    std::vector<double> best(c.model.obj.size());
    {
      VRNLPptr lp = load(e.env, c.model, false);
      ASSERT_EQ(VRNmipopt(e.env, lp), 0);
      double v = 0;
      ASSERT_EQ(VRNgetobjval(e.env, lp, &v), 0);
      ASSERT_NEAR(v, c.optimum, 1e-6 * std::fmax(1.0, std::fabs(c.optimum)));
      ASSERT_EQ(VRNgetx(e.env, lp, best.data(), 0, static_cast<int>(best.size()) - 1), 0);
      VRNfreeprob(e.env, &lp);
    }
    expect_feasible(c.model, best);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_REDUCE, 1), 0);
    ASSERT_EQ(VRNsetintparam(e.env, kPairModeParam, 1), 0);
    VRNLPptr lp = load(e.env, c.model, true);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 1), 0);
    ASSERT_EQ(bd_read_partition(e.env, lp, 1, 1), 0);
    ASSERT_EQ(pre_mip_presolve(e.env, lp, 0, nullptr), 0);
    bendtest::expect_presolved_partition(e.env, lp, c.model, best);
    VRNfreeprob(e.env, &lp);
  }
}

// A problem that presolve proves infeasible is infeasible through each entry
// with presolve on and off: the first scenario's demand exceeds what its
// bounded productions and shortage can give.
TEST(BendersMipPresolve, InfeasibleWithPresolveOnAndOff) {
  Model m = two_stage(3, false);
  m.ub[5] = 0;  // the first scenario's shortage column
  m.rows[6].rhs = 40;  // its demand row
  for (int preind = 0; preind <= 1; ++preind) {
    for (Entry entry : {Entry::Bendersopt, Entry::Mipopt}) {
      SCOPED_TRACE(testing::Message() << "preind " << preind
                                      << (entry == Entry::Mipopt ? " VRNmipopt" : " VRNbendersopt"));
      vtest::ApiEnv e;
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 1), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
      const Outcome r = solve(e.env, m, true, entry);
      EXPECT_EQ(r.rc, 0);
      EXPECT_EQ(r.stat, VRNMIP_INFEASIBLE);
    }
  }
}

// Two runs at one and two threads through the presolved road give the same
// status, objective, nodes, iterations and incumbent.
TEST(BendersMipPresolve, RepeatedRunsAreIdentical) {
  const Model m = two_stage(3, false);
  Outcome first;
  for (int threads : {1, 2}) {
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(testing::Message() << "threads " << threads << " run " << run);
      vtest::ApiEnv e;
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 1), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_THREADS, threads), 0);
      const Outcome r = solve(e.env, m, true, Entry::Bendersopt);
      ASSERT_EQ(r.rc, 0);
      ASSERT_EQ(r.presolved, 1);
      if (threads == 1 && run == 0) {
        first = r;
        continue;
      }
      EXPECT_EQ(r.stat, first.stat);
      EXPECT_EQ(r.obj, first.obj);
      EXPECT_EQ(r.nodes, first.nodes);
      EXPECT_EQ(r.iterations, first.iterations);
      ASSERT_EQ(r.x.size(), first.x.size());
      for (size_t j = 0; j < r.x.size(); ++j) EXPECT_EQ(r.x[j], first.x[j]) << "column " << j;
    }
  }
}

// MIP starts with presolve on: the presolved problem is the one decomposed
// (the starts no longer send the problem past its presolve), each start is
// crushed onto it, and a start at the known optimum (every column given, or
// the master columns alone) holds the optimum at a node limit of 1; a start
// the model's master row refuses changes nothing.  The incumbent is checked
// on the model and no bound passes the optimum.
TEST(BendersMipPresolve, MipStartsCrushedOntoThePresolvedProblem) {
  const Model m = two_stage(3, false);
  const int n = static_cast<int>(m.obj.size());
  vtest::ApiEnv e0;
  ASSERT_EQ(VRNsetintparam(e0.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  std::vector<double> best(n);
  double optimum = 0;
  {
    VRNLPptr lp = load(e0.env, m, false);
    ASSERT_EQ(VRNmipopt(e0.env, lp), 0);
    ASSERT_EQ(VRNgetobjval(e0.env, lp, &optimum), 0);
    ASSERT_EQ(VRNgetx(e0.env, lp, best.data(), 0, n - 1), 0);
    VRNfreeprob(e0.env, &lp);
  }
  expect_feasible(m, best);
  ASSERT_NEAR(optimum, enumerated_by_lp(m), 1e-6 * std::fmax(1.0, std::fabs(optimum)));
  std::vector<int> every(n), master;
  for (int j = 0; j < n; ++j) {
    every[j] = j;
    if (m.part[j] == 0) master.push_back(j);
  }
  auto values = [](const std::vector<double> &x, const std::vector<int> &cols) {
    std::vector<double> v;
    for (int j : cols) v.push_back(x[j]);
    return v;
  };
  std::vector<double> broken = best;
  broken[0] = 4;  // x0 + x1 + 1 <= 7 broken with x1 = 3
  broken[1] = 3;
  struct Case {
    const char *name;
    std::vector<int> cols;
    std::vector<double> vals;
    long long nodes;
  };
  const std::vector<Case> cases = {
      {"every column at the optimum", every, best, 1},
      {"the master columns at the optimum", master, values(best, master), 1},
      {"master columns the master row refuses", master, values(broken, master), 2100000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vtest::ApiEnv e;
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 1), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, 1), 0);
    ASSERT_EQ(VRNsetlongparam(e.env, VRN_PARAM_NODELIM, c.nodes), 0);
    VRNLPptr lp = load(e.env, m, true);
    const int beg = 0, effort = 0;
    ASSERT_EQ(VRNaddmipstarts(e.env, lp, 1, static_cast<int>(c.cols.size()), &beg, c.cols.data(), c.vals.data(),
                              &effort, nullptr),
              0);
    ASSERT_EQ(VRNmipopt(e.env, lp), 0);
    EXPECT_EQ(bd_mip_road_last_presolved(), 1);
    const int stat = VRNgetstat(e.env, lp);
    ASSERT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL || stat == VRNMIP_NODE_LIM_FEAS) << stat;
    const double tol = 1e-6 * std::fmax(1.0, std::fabs(optimum));
    double obj = 0, bound = 0;
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetobjval(e.env, lp, &obj), 0);
    ASSERT_EQ(VRNgetbestobjval(e.env, lp, &bound), 0);
    ASSERT_EQ(VRNgetx(e.env, lp, x.data(), 0, n - 1), 0);
    expect_feasible(m, x);
    EXPECT_NEAR(objective(m, x), obj, tol);
    EXPECT_NEAR(obj, optimum, tol);
    EXPECT_LE(bound, optimum + tol);
    VRNfreeprob(e.env, &lp);
  }
}

}  // namespace
