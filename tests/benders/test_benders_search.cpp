// The Benders master's search and what it leaves in the decomposed problem:
// full solutions of the search (the best one its separation met, offered by
// the Benders heuristic; those of its accepted candidates), the user's MIP
// starts checked as full solutions and passed to the master, the root loop's
// figures in the search's statistics, a maximising problem's objective, the
// partition of a presolved copy, and repeated runs at one and two threads.
// The models are uncapacitated facility location (openings binary in the
// master, one subproblem per customer by annotation), whose optimum the test
// finds by enumerating the open sets, and whose full solutions it checks on
// the model's own rows, bounds and integrality.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "benders/benders.h"
#include "benders_models.h"
#include "mip/heur/dispatch.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using bendtest::enumerated_optimum;
using bendtest::expect_feasible;
using bendtest::Facilities;
using bendtest::facilities;
using bendtest::load;
using bendtest::monolithic_optimum;
using bendtest::Model;
using bendtest::objective;
using bendtest::set_cost;
using bendtest::tight_capacitated;
using bendtest::uncapacitated;

// The full solution of an open set: each customer at its cheapest open one.
std::vector<double> set_solution(const Facilities &p, int set) {
  const int m = static_cast<int>(p.f.size()), n = static_cast<int>(p.c[0].size());
  std::vector<double> x(m + m * n, 0.0);
  for (int i = 0; i < m; ++i) x[i] = (set >> i) & 1;
  for (int j = 0; j < n; ++j) {
    int best = -1;
    for (int i = 0; i < m; ++i)
      if (((set >> i) & 1) && (best < 0 || p.c[i][j] < p.c[best][j])) best = i;
    if (best >= 0) x[m + j * m + best] = 1;
  }
  return x;
}

struct Outcome {
  int rc = -1, stat = 0;
  double obj = 0, bound = 0, ticks = 0;
  long long nodes = -1, itcnt = -1;
  long long loopIterations = -1;  // simplex iterations of the decomposition's solves
  int masterStarts = -1;
  std::vector<double> x;
  std::vector<double> masterStart;  // the first start of the master
};

Outcome solve(VRNENVptr env, VRNLPptr lp, int n) {
  Outcome r;
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  r.rc = VRNbendersopt(env, lp);
  VRNgetdettime(env, &t1);
  r.ticks = t1 - t0;
  r.stat = VRNgetstat(env, lp);
  r.nodes = VRNgetnodecnt(env, lp);
  r.itcnt = VRNgetmipitcnt(env, lp);
  if (lp->benders && lp->benders->master) {
    VRNLPptr mlp = lp->benders->master->masterLp;
    r.loopIterations = lp->benders->master->iterations;
    r.masterStarts = VRNgetnummipstarts(env, mlp);
    if (r.masterStarts > 0) {
      const int mc = VRNgetnumcols(env, mlp);
      int nz = 0, beg = 0, surplus = 0, effort = 0;
      std::vector<int> ind(mc);
      std::vector<double> val(mc);
      if (VRNgetmipstarts(env, mlp, &nz, &beg, ind.data(), val.data(), &effort, mc, &surplus, 0, 0) == 0) {
        r.masterStart.assign(mc, 0.0);
        for (int k = 0; k < nz; ++k) r.masterStart[ind[k]] = val[k];
      }
    }
  }
  r.x.resize(n);
  if (VRNgetobjval(env, lp, &r.obj) != 0 || VRNgetx(env, lp, r.x.data(), 0, n - 1) != 0) r.x.clear();
  if (VRNgetbestobjval(env, lp, &r.bound) != 0) r.bound = std::nan("");
  return r;
}

void quiet(VRNENVptr env) {
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_BENDERSSTRATEGY, 1), 0);
}

// The objective and solution the decomposed problem reports, in its own
// sense: minimising, maximising the negated costs (before, the full
// solution's value went to the problem's store with the sense applied twice),
// and assignments that cost nothing (the subproblems only decide
// feasibility; the optimum is the cheapest opening).
TEST(BendersSearch, FullSolutionReportedInTheProblemsSense) {
  struct Case {
    const char *name;
    int sign;
    bool freeAssignments;
  };
  for (const Case &c : {Case{"minimising", 1, false}, Case{"maximising", -1, false},
                        Case{"assignments free", 1, true}}) {
    SCOPED_TRACE(c.name);
    Facilities p = facilities(5, 9, 5u);
    if (c.freeAssignments)
      for (auto &row : p.c)
        for (double &v : row) v = 0;
    const double optimum = enumerated_optimum(p);
    const Model m = uncapacitated(p, c.sign);
    vtest::ApiEnv e;
    quiet(e.env);
    VRNLPptr lp = load(e.env, m, true);
    const Outcome r = solve(e.env, lp, static_cast<int>(m.obj.size()));
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(r.stat == VRNMIP_OPTIMAL || r.stat == VRNMIP_OPTIMAL_TOL) << r.stat;
    ASSERT_FALSE(r.x.empty());
    expect_feasible(m, r.x);
    EXPECT_NEAR(r.obj, c.sign * optimum, 1e-6 * optimum);
    EXPECT_NEAR(objective(m, r.x), r.obj, 1e-6 * optimum);
    // No bound past the optimum (in the problem's sense).
    EXPECT_LE(c.sign * r.bound, optimum + 1e-6 * optimum);
    VRNfreeprob(e.env, &lp);
  }
}

// The user's MIP starts on the full problem: a start is checked as a full
// solution (a start of the master columns alone is completed by the
// subproblems) and only then reaches the master, its eta columns at the
// subproblem costs.
TEST(BendersSearch, MipStartsCheckedBeforeTheMasterTakesThem) {
  const Facilities p = facilities(4, 6, 9u);
  const Model m = uncapacitated(p);
  const int fm = 4, n = static_cast<int>(m.obj.size());
  const double optimum = enumerated_optimum(p);
  const int all = (1 << fm) - 1;
  std::vector<int> masterCols(fm);
  for (int i = 0; i < fm; ++i) masterCols[i] = i;
  std::vector<int> every(n);
  for (int j = 0; j < n; ++j) every[j] = j;
  auto values_of = [](const std::vector<double> &x, const std::vector<int> &cols) {
    std::vector<double> v;
    for (int j : cols) v.push_back(x[j]);
    return v;
  };
  // Facility 0 closed, customer 0 still assigned to it.
  std::vector<double> infeasible = set_solution(p, all);
  infeasible[0] = 0;
  for (int i = 0; i < fm; ++i) infeasible[fm + i] = i == 0 ? 1 : 0;
  std::vector<double> fractional = set_solution(p, all);
  fractional[1] = 0.5;
  struct Case {
    const char *name;
    std::vector<int> cols;
    std::vector<double> vals;
    bool accepted;
    double cost;  // of the full solution the start stands for
  };
  const std::vector<double> open = set_solution(p, all);
  const std::vector<Case> cases = {
      {"every column, feasible", every, open, true, set_cost(p, all)},
      {"every column, a customer at a closed facility", every, infeasible, false, 0},
      {"master columns only, completed by the subproblems", masterCols, values_of(open, masterCols), true,
       set_cost(p, all)},
      {"master columns only, one opening fractional", masterCols, values_of(fractional, masterCols), false, 0},
      {"a master column left out", {0, 1, 2}, {1, 1, 1}, false, 0},
      {"master columns only, nothing open: the subproblems are infeasible", masterCols, {0, 0, 0, 0}, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vtest::ApiEnv e;
    quiet(e.env);
    VRNLPptr lp = load(e.env, m, true);
    const int beg = 0, effort = 0;
    ASSERT_EQ(VRNaddmipstarts(e.env, lp, 1, static_cast<int>(c.cols.size()), &beg, c.cols.data(), c.vals.data(),
                              &effort, nullptr),
              0);
    const Outcome r = solve(e.env, lp, n);
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(r.stat == VRNMIP_OPTIMAL || r.stat == VRNMIP_OPTIMAL_TOL) << r.stat;
    expect_feasible(m, r.x);
    EXPECT_NEAR(r.obj, optimum, 1e-6 * optimum);
    EXPECT_LE(r.bound, optimum + 1e-6 * optimum);
    EXPECT_EQ(r.masterStarts, c.accepted ? 1 : 0);
    if (c.accepted && r.masterStarts == 1) {
      // The master's start: the openings as given, and eta columns whose sum
      // is the cheapest assignment of every customer (cost of the open set
      // minus its opening costs).
      ASSERT_GE(r.masterStart.size(), static_cast<size_t>(fm));
      double fixed = 0, eta = 0;
      for (int i = 0; i < fm; ++i) {
        EXPECT_EQ(r.masterStart[i], open[i]);
        fixed += p.f[i] * open[i];
      }
      for (size_t q = fm; q < r.masterStart.size(); ++q) eta += r.masterStart[q];
      EXPECT_NEAR(fixed + eta, c.cost, 1e-6 * c.cost);
    }
    VRNfreeprob(e.env, &lp);
  }
}

// The capacitated master's search refuses candidates whose subproblem costs
// more than their eta, and the heuristic runs on the best of their full
// solutions; every incumbent the decomposed problem holds is a solution of
// the model, at every node limit, and no bound passes the optimum.
TEST(BendersSearch, CapacitatedMasterIncumbentsHoldAtEveryNodeLimit) {
  const Model m = tight_capacitated();
  const int n = static_cast<int>(m.obj.size());
  const double optimum = monolithic_optimum(m);
  const HeurDispatchTally before = heur_dispatch_tally(36);
  for (int preind : {1, 0})
    for (int nodelim : {0, 2, 2100000000}) {
      SCOPED_TRACE("preind " + std::to_string(preind) + " node limit " + std::to_string(nodelim));
      vtest::ApiEnv e;
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_NODELIM, nodelim), 0);
      VRNLPptr lp = load(e.env, m, false);
      const Outcome r = solve(e.env, lp, n);
      ASSERT_EQ(r.rc, 0);
      EXPECT_LE(r.bound, optimum + 1e-6 * std::fabs(optimum));
      if (!r.x.empty()) {
        expect_feasible(m, r.x);
        EXPECT_NEAR(objective(m, r.x), r.obj, 1e-6 * std::fabs(optimum));
        EXPECT_GE(r.obj, optimum - 1e-6 * std::fabs(optimum));
      }
      if (nodelim == 2100000000) {
        ASSERT_TRUE(r.stat == VRNMIP_OPTIMAL || r.stat == VRNMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_NEAR(r.obj, optimum, 1e-6 * std::fabs(optimum));
      }
      VRNfreeprob(e.env, &lp);
    }
  const HeurDispatchTally after = heur_dispatch_tally(36);
  EXPECT_GT(after.runs, before.runs);
}

// A master whose columns are all integer: the Benders heuristic runs at its
// nodes, the decomposed problem's incumbent is a solution of the model at
// every node limit (the full solutions of accepted candidates reach it), and
// its bound never passes the optimum.
TEST(BendersSearch, PureIntegerMasterIncumbentsHoldAtEveryNodeLimit) {
  const HeurDispatchTally before = heur_dispatch_tally(36);
  for (unsigned seed : {3u, 17u}) {
    const Facilities p = facilities(8, 16, seed);
    const Model m = uncapacitated(p);
    const int n = static_cast<int>(m.obj.size());
    const double optimum = enumerated_optimum(p);
    for (int nodelim : {1, 5, 2100000000}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " node limit " + std::to_string(nodelim));
      vtest::ApiEnv e;
      quiet(e.env);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_NODELIM, nodelim), 0);
      VRNLPptr lp = load(e.env, m, true);
      ASSERT_TRUE(lp->data != nullptr);
      const Outcome r = solve(e.env, lp, n);
      ASSERT_EQ(r.rc, 0);
      EXPECT_LE(r.bound, optimum + 1e-6 * optimum);
      if (!r.x.empty()) {
        expect_feasible(m, r.x);
        EXPECT_NEAR(objective(m, r.x), r.obj, 1e-6 * optimum);
        EXPECT_GE(r.obj, optimum - 1e-6 * optimum);
      }
      if (nodelim == 2100000000) {
        ASSERT_TRUE(r.stat == VRNMIP_OPTIMAL || r.stat == VRNMIP_OPTIMAL_TOL) << r.stat;
        EXPECT_NEAR(r.obj, optimum, 1e-6 * optimum);
      }
      VRNfreeprob(e.env, &lp);
    }
  }
  // The heuristic runs at the master's nodes (here the accepted candidates
  // bring the incumbents first, so it has nothing better to offer).
  const HeurDispatchTally after = heur_dispatch_tally(36);
  EXPECT_GT(after.runs, before.runs);
}

// The simplex iterations of the root loop count in the problem's MIP
// iteration count.
TEST(BendersSearch, RootLoopIterationsInTheStatistics) {
  const Facilities p = facilities(8, 16, 3u);
  const Model m = uncapacitated(p);
  vtest::ApiEnv e;
  quiet(e.env);
  VRNLPptr lp = load(e.env, m, true);
  const Outcome r = solve(e.env, lp, static_cast<int>(m.obj.size()));
  ASSERT_EQ(r.rc, 0);
  ASSERT_GT(r.loopIterations, 0);
  EXPECT_GE(r.itcnt, r.loopIterations);
  VRNfreeprob(e.env, &lp);
}

// Two runs at each thread count give the same nodes, ticks and solution, with
// a MIP start passed to the master.
TEST(BendersSearch, RepeatedRunsAgreeWithStartsAndHeuristics) {
  const Facilities p = facilities(8, 16, 17u);
  const Model m = uncapacitated(p);
  const int n = static_cast<int>(m.obj.size());
  const double optimum = enumerated_optimum(p);
  const std::vector<double> start = set_solution(p, 0x81);
  std::vector<int> cols(8);
  for (int i = 0; i < 8; ++i) cols[i] = i;
  for (int threads : {1, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Outcome first;
    for (int run = 0; run < 2; ++run) {
      vtest::ApiEnv e;
      quiet(e.env);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_THREADS, threads), 0);
      VRNLPptr lp = load(e.env, m, true);
      const int beg = 0, effort = 0;
      ASSERT_EQ(VRNaddmipstarts(e.env, lp, 1, 8, &beg, cols.data(), start.data(), &effort, nullptr), 0);
      const Outcome r = solve(e.env, lp, n);
      ASSERT_EQ(r.rc, 0);
      ASSERT_FALSE(r.x.empty());
      expect_feasible(m, r.x);
      EXPECT_NEAR(r.obj, optimum, 1e-6 * optimum);
      if (run == 0) {
        first = r;
      } else {
        EXPECT_EQ(r.nodes, first.nodes);
        EXPECT_EQ(r.ticks, first.ticks);
        EXPECT_EQ(r.obj, first.obj);
        EXPECT_EQ(r.x, first.x);
      }
      VRNfreeprob(e.env, &lp);
    }
  }
}

// The record of a presolved copy: the partition over the kept columns; a
// master's copy is a master without a partition.
TEST(BendersSearch, CrushedRecordFollowsThePresolvedColumns) {
  vtest::ApiEnv e;
  const Facilities p = facilities(2, 2, 1u);
  const Model m = uncapacitated(p);  // 2 + 4 columns, partition 0 0 1 1 2 2
  VRNLPptr lp = load(e.env, m, true);
  Environment *env = reinterpret_cast<Environment *>(e.env);
  ASSERT_EQ(bd_read_partition(env, lp, 1, 1), 0);
  ASSERT_NE(lp->benders, nullptr);
  // Columns 1 and 4 removed; the others keep their order.
  const int colMap[6] = {0, -1, 1, 2, -1, 3};
  BendersData *crushed = nullptr;
  ASSERT_EQ(bd_crush_benders_data(env, lp, colMap, 4, &crushed), 0);
  ASSERT_NE(crushed, nullptr);
  EXPECT_EQ(crushed->masterFlag, 0);
  EXPECT_EQ(crushed->subproblemCount, lp->benders->subproblemCount);
  EXPECT_EQ(crushed->ownership & 1, 1);
  ASSERT_NE(crushed->partition, nullptr);
  for (int j = 0; j < 6; ++j)
    if (colMap[j] >= 0) { EXPECT_EQ(crushed->partition[colMap[j]], lp->benders->partition[j]) << j; }
  bd_free_benders_data(env, &crushed);
  EXPECT_EQ(crushed, nullptr);
  // A master's record.
  BendersData *masterRecord = nullptr;
  ASSERT_EQ(bd_copy_benders_data(env, &masterRecord, lp->benders), 0);
  masterRecord->masterFlag = 1;
  BendersData *saved = lp->benders;
  lp->benders = masterRecord;
  ASSERT_EQ(bd_crush_benders_data(env, lp, colMap, 4, &crushed), 0);
  lp->benders = saved;
  ASSERT_NE(crushed, nullptr);
  EXPECT_EQ(crushed->masterFlag, 1);
  EXPECT_EQ(crushed->partition, nullptr);
  EXPECT_EQ(crushed->subproblemCount, -1);
  EXPECT_EQ(crushed->ownership & 0x0F, 0);
  EXPECT_EQ(crushed->master, masterRecord->master);
  EXPECT_EQ(crushed->subproblems, masterRecord->subproblems);
  bd_free_benders_data(env, &crushed);
  bd_free_benders_data(env, &masterRecord);
  VRNfreeprob(e.env, &lp);
}

}  // namespace
