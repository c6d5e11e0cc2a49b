// Benders decomposition of mixed-integer problems through the API: an
// uncapacitated facility-location model with one subproblem per customer by
// annotation (its optimum found by enumerating the open sets), a capacitated
// one under the automatic partition (feasibility cuts), both against the
// monolithic VRNmipopt under each strategy that decomposes them with presolve
// on and off, the solution checked on the model's rows, bounds and
// integrality, and repeated runs at one and two threads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "benders/benders.h"
#include "benders_models.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The cut type of Benders cuts in the cut counts.
constexpr int kBendersCutType = 21;

using bendtest::enumerated_optimum;
using bendtest::expect_feasible;
using bendtest::Facilities;
using bendtest::facilities;
using bendtest::load;
using bendtest::Model;
using bendtest::objective;
using bendtest::tight_capacitated;
using bendtest::uncapacitated;

struct Solved {
  int rc = -1, stat = 0;
  double obj = 0;
  long long nodes = -1;
  int decomposed = 0;       // 1 when the problem holds a master with subproblems
  int benders_cuts = 0;     // Benders cuts the master's search applied
  std::vector<double> x;
};

enum class Entry { Bendersopt, Mipopt };

Solved solve(VRNENVptr env, const Model &m, bool annotate, Entry entry) {
  VRNLPptr lp = load(env, m, annotate);
  Solved s;
  s.rc = entry == Entry::Bendersopt ? VRNbendersopt(env, lp) : VRNmipopt(env, lp);
  s.stat = VRNgetstat(env, lp);
  s.nodes = VRNgetnodecnt(env, lp);
  if (lp->benders && lp->benders->master && lp->benders->subproblems) {
    s.decomposed = 1;
    int cuts = 0;
    if (VRNgetnumcuts(env, lp->benders->master->masterLp, kBendersCutType, &cuts) == 0) s.benders_cuts = cuts;
  }
  if (s.rc == 0 && (s.stat == VRNMIP_OPTIMAL || s.stat == VRNMIP_OPTIMAL_TOL)) {
    s.x.resize(m.obj.size());
    EXPECT_EQ(VRNgetobjval(env, lp, &s.obj), 0);
    EXPECT_EQ(VRNgetx(env, lp, s.x.data(), 0, static_cast<int>(m.obj.size()) - 1), 0);
  }
  VRNfreeprob(env, &lp);
  return s;
}

// The monolithic optimum: VRNmipopt on the model without annotation (the
// default strategy then leaves it whole).
Solved monolithic(const Model &m) {
  vtest::ApiEnv e;
  EXPECT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  return solve(e.env, m, false, Entry::Mipopt);
}

void expect_optimum(const Model &m, const Solved &s, double optimum, double relative = 1e-6) {
  ASSERT_EQ(s.rc, 0);
  ASSERT_TRUE(s.stat == VRNMIP_OPTIMAL || s.stat == VRNMIP_OPTIMAL_TOL) << s.stat;
  const double tol = relative * std::fmax(1.0, std::fabs(optimum));
  EXPECT_NEAR(s.obj, optimum, tol);
  EXPECT_NEAR(objective(m, s.x), optimum, tol);
  expect_feasible(m, s.x);
}

struct Setting {
  int strategy;
  int preind;
  Entry entry;
};

TEST(BendersMip, UncapacitatedFacilityLocationByAnnotation) {
  for (unsigned seed : {3u, 11u}) {
    const Facilities p = facilities(7, 14, seed);
    const Model m = uncapacitated(p);
    const double optimum = enumerated_optimum(p);
    const Solved mono = monolithic(m);
    expect_optimum(m, mono, optimum);
    // Strategy 0 and 1 take the annotation as it is, 2 splits it further
    // (each customer is one component already); each through both entries.
    for (const Setting &s : {Setting{0, 1, Entry::Bendersopt}, Setting{1, 1, Entry::Bendersopt},
                             Setting{2, 1, Entry::Bendersopt}, Setting{0, 0, Entry::Bendersopt},
                             Setting{1, 0, Entry::Mipopt}, Setting{2, 0, Entry::Mipopt}}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " strategy " + std::to_string(s.strategy) + " preind " +
                   std::to_string(s.preind) + (s.entry == Entry::Mipopt ? " VRNmipopt" : " VRNbendersopt"));
      vtest::ApiEnv e;
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, s.strategy), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, s.preind), 0);
      const Solved b = solve(e.env, m, true, s.entry);
      expect_optimum(m, b, optimum);
      EXPECT_EQ(b.decomposed, 1);
    }
  }
}

TEST(BendersMip, CapacitatedFacilityLocationAutomaticPartition) {
  const Model m = tight_capacitated();
  const Solved mono = monolithic(m);
  ASSERT_EQ(mono.rc, 0);
  ASSERT_TRUE(mono.stat == VRNMIP_OPTIMAL || mono.stat == VRNMIP_OPTIMAL_TOL) << mono.stat;
  expect_feasible(m, mono.x);
  for (const Setting &s : {Setting{3, 1, Entry::Bendersopt}, Setting{3, 0, Entry::Bendersopt},
                           Setting{3, 1, Entry::Mipopt}, Setting{3, 0, Entry::Mipopt}}) {
    SCOPED_TRACE("strategy 3 preind " + std::to_string(s.preind) +
                 (s.entry == Entry::Mipopt ? " VRNmipopt" : " VRNbendersopt"));
    vtest::ApiEnv e;
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, s.strategy), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, s.preind), 0);
    const Solved b = solve(e.env, m, false, s.entry);
    expect_optimum(m, b, mono.obj);
    EXPECT_EQ(b.decomposed, 1);
    // The relaxation's cuts do not settle it: the search separated more.
    EXPECT_GT(b.benders_cuts, 0);
  }
}

// Two runs at each thread count give the same nodes and optimum.
TEST(BendersMip, RepeatedRunsAgree) {
  const Model m = tight_capacitated();
  const Solved mono = monolithic(m);
  ASSERT_EQ(mono.rc, 0);
  const double optimum = mono.obj;
  for (int threads : {1, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Solved first;
    for (int run = 0; run < 2; ++run) {
      vtest::ApiEnv e;
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_THREADS, threads), 0);
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
      const Solved b = solve(e.env, m, false, Entry::Bendersopt);
      expect_optimum(m, b, optimum);
      if (run == 0) {
        first = b;
      } else {
        EXPECT_EQ(b.nodes, first.nodes);
        EXPECT_EQ(b.obj, first.obj);
        EXPECT_EQ(b.x, first.x);
      }
    }
  }
}

// The root loop writes node-log lines with the Benders cut count at display
// 2, and no loop line at display 1.
TEST(BendersMip, RootLoopWritesTheNodeLogForm) {
  const Model m = tight_capacitated();
  for (int display : {1, 2}) {
    SCOPED_TRACE("display " + std::to_string(display));
    vtest::ApiEnv e;
    vtest::TextCapture results;
    VRNCHANNELptr res = nullptr;
    ASSERT_EQ(VRNgetchannels(e.env, &res, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(VRNaddfuncdest(e.env, res, &results, &vtest::TextCapture::put), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, display), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
    const Solved b = solve(e.env, m, false, Entry::Bendersopt);
    ASSERT_EQ(b.rc, 0);
    const std::string &t = results.text;
    const size_t line = t.find("Benders: ");
    if (display == 1) {
      EXPECT_EQ(line, std::string::npos) << t;
    } else {
      // The node-log header comes first, then loop lines in its columns,
      // each naming the Benders cuts of its cycle.
      ASSERT_NE(line, std::string::npos) << t;
      const size_t header = t.find("   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap");
      ASSERT_NE(header, std::string::npos) << t;
      EXPECT_LT(header, line);
      const size_t start = t.rfind('\n', line) + 1;
      EXPECT_EQ(t.substr(start, 8), "      0 ") << t.substr(start, 80);
    }
  }
}

}  // namespace

namespace {

// A master whose root relaxation point needs no Benders cut: at y1 = 1/2 the
// subproblem reaches the lower bound of its cost, so the eta column enters
// the master's search with no row.  The master's presolve must keep it: the
// optimality cuts at the integer points take it.  min y1 + y2 + y3 - x with
// y binary, 0 <= x, v, w <= 2, 2y1 = y2 + y3, y2 + y3 >= 1, x <= 4y1,
// x + 4y1 <= 4, x <= v and x <= w (v and w cost nothing).
TEST(BendersMip, EtaColumnWithoutRowsAtTheMasterSearch) {
  // The optimum by enumeration over y: x = min(2, 4y1, 4 - 4y1).
  double best = 1e300;
  for (int m = 0; m < 8; ++m) {
    const int y1 = m & 1, y2 = (m >> 1) & 1, y3 = (m >> 2) & 1;
    if (2 * y1 != y2 + y3 || y2 + y3 < 1) continue;
    const double x = std::fmin(2.0, std::fmin(4.0 * y1, 4.0 - 4.0 * y1));
    if (x < 0) continue;
    best = std::fmin(best, y1 + y2 + y3 - x);
  }
  vtest::ApiEnv e;
  int status = 0;
  VRNLPptr lp = VRNcreateprob(e.env, &status, "etawithoutrows");
  ASSERT_EQ(status, 0);
  const double obj[6] = {1, 1, 1, -1, 0, 0}, lb[6] = {0, 0, 0, 0, 0, 0}, ub[6] = {1, 1, 1, 2, 2, 2};
  const char type[6] = {'B', 'B', 'B', 'C', 'C', 'C'};
  ASSERT_EQ(VRNnewcols(e.env, lp, 6, obj, lb, ub, type, nullptr), 0);
  const int beg[6] = {0, 3, 5, 7, 9, 11}, ind[13] = {0, 1, 2, 1, 2, 3, 0, 3, 0, 3, 4, 3, 5};
  const double val[13] = {2, -1, -1, 1, 1, 1, -4, 1, 4, 1, -1, 1, -1}, rhs[6] = {0, 1, 0, 4, 0, 0};
  const char sense[6] = {'E', 'G', 'L', 'L', 'L', 'L'};
  ASSERT_EQ(VRNaddrows(e.env, lp, 0, 6, 13, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
  ASSERT_EQ(VRNbendersopt(e.env, lp), 0);
  const int stat = VRNgetstat(e.env, lp);
  ASSERT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
  double value = 0, bound = 0, x[6] = {0, 0, 0, 0, 0, 0};
  ASSERT_EQ(VRNgetobjval(e.env, lp, &value), 0);
  ASSERT_EQ(VRNgetbestobjval(e.env, lp, &bound), 0);
  ASSERT_EQ(VRNgetx(e.env, lp, x, 0, 5), 0);
  EXPECT_NEAR(value, best, 1e-6);
  EXPECT_LE(bound, best + 1e-6);
  // The incumbent on the model.
  for (int j = 0; j < 6; ++j) {
    EXPECT_GE(x[j], lb[j] - 1e-6) << j;
    EXPECT_LE(x[j], ub[j] + 1e-6) << j;
    if (j < 3) { EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << j; }
  }
  EXPECT_NEAR(2 * x[0] - x[1] - x[2], 0.0, 1e-6);
  EXPECT_GE(x[1] + x[2], 1 - 1e-6);
  EXPECT_LE(x[3] - 4 * x[0], 1e-6);
  EXPECT_LE(x[3] + 4 * x[0], 4 + 1e-6);
  EXPECT_LE(x[3] - x[4], 1e-6);
  EXPECT_LE(x[3] - x[5], 1e-6);
  EXPECT_NEAR(x[0] + x[1] + x[2] - x[3], value, 1e-6);
  VRNfreeprob(e.env, &lp);
}

// The root loop's in-out separation starts from an interior point of the
// relaxation, which the barrier computes on the problem taken as an LP: a
// mixed-integer problem gets one as well.  The point satisfies the model's
// rows and bounds, and the search still reaches the optimum.
TEST(BendersMip, MixedIntegerProblemGetsTheInteriorStartPoint) {
  const Model m = tight_capacitated();
  const Solved mono = monolithic(m);
  ASSERT_EQ(mono.rc, 0);
  vtest::ApiEnv e;
  ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
  VRNLPptr lp = load(e.env, m, false);
  ASSERT_EQ(VRNbendersopt(e.env, lp), 0);
  const int stat = VRNgetstat(e.env, lp);
  ASSERT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
  double value = 0;
  ASSERT_EQ(VRNgetobjval(e.env, lp, &value), 0);
  EXPECT_NEAR(value, mono.obj, 1e-6 * std::fmax(1.0, std::fabs(mono.obj)));
  ASSERT_NE(lp->benders, nullptr);
  ASSERT_NE(lp->benders->interiorPoint, nullptr);
  Model relaxed = m;
  for (char &t : relaxed.type) t = 'C';
  const std::vector<double> point(lp->benders->interiorPoint, lp->benders->interiorPoint + m.obj.size());
  expect_feasible(relaxed, point, 1e-5);
  VRNfreeprob(e.env, &lp);
}

// A search stopped by its deterministic time limit reports a status with a
// solution only when it holds one: the full solution of the master's
// incumbent is made although the run's limit is spent, and it is checked on
// the model.  The limits range over the ticks of the whole solve.
TEST(BendersMip, LimitedSearchHoldsTheSolutionItsStatusPromises) {
  const Model m = tight_capacitated();
  const Solved mono = monolithic(m);
  ASSERT_EQ(mono.rc, 0);
  double total = 0;
  {
    vtest::ApiEnv e;
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
    VRNLPptr lp = load(e.env, m, false);
    total = bendtest::bendersopt_ticks(e.env, lp);
    VRNfreeprob(e.env, &lp);
  }
  ASSERT_GT(total, 0);
  int limitedWithSolution = 0;
  std::vector<double> fractions = {0.001, 0.005, 0.02};
  for (int step = 1; step <= 19; ++step) fractions.push_back(step / 20.0);
  for (double fraction : fractions) {
    const double limit = total * fraction;
    SCOPED_TRACE(testing::Message() << "deterministic limit " << limit << " of " << total);
    vtest::ApiEnv e;
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
    ASSERT_EQ(VRNsetdblparam(e.env, VRN_PARAM_DETTILIM, limit), 0);
    VRNLPptr lp = load(e.env, m, false);
    ASSERT_EQ(VRNbendersopt(e.env, lp), 0);
    const int stat = VRNgetstat(e.env, lp);
    const bool promises = stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL || stat == VRNMIP_DETTIME_LIM_FEAS ||
                          stat == VRNMIP_TIME_LIM_FEAS || stat == VRNMIP_NODE_LIM_FEAS;
    EXPECT_TRUE(promises || stat == VRNMIP_DETTIME_LIM_INFEAS) << stat;
    double value = 0;
    std::vector<double> x(m.obj.size());
    const int have = VRNgetx(e.env, lp, x.data(), 0, static_cast<int>(x.size()) - 1);
    if (promises) {
      ASSERT_EQ(have, 0) << "status " << stat << " without a solution";
      ASSERT_EQ(VRNgetobjval(e.env, lp, &value), 0);
      expect_feasible(m, x);
      EXPECT_NEAR(objective(m, x), value, 1e-6 * std::fmax(1.0, std::fabs(value)));
      EXPECT_GE(value, mono.obj - 1e-6 * std::fmax(1.0, std::fabs(mono.obj)));
      if (stat == VRNMIP_DETTIME_LIM_FEAS) ++limitedWithSolution;
    }
    double bound = 0;
    if (VRNgetbestobjval(e.env, lp, &bound) == 0) { EXPECT_LE(bound, mono.obj + 1e-6 * std::fmax(1.0, std::fabs(mono.obj))); }
    VRNfreeprob(e.env, &lp);
  }
  // Some limits fall after the first incumbent.
  EXPECT_GT(limitedWithSolution, 0);
}

// An infeasible problem: the monolithic solve says so, and the decomposition
// by the user's annotation, through either entry, says infeasible (103) or
// infeasible or unbounded (119), never unbounded and never an error.
void expect_infeasible(const Model &m) {
  const Solved mono = monolithic(m);
  EXPECT_TRUE(mono.stat == VRNMIP_INFEASIBLE || mono.stat == VRNMIP_INForUNBD) << mono.stat;
  for (Entry entry : {Entry::Bendersopt, Entry::Mipopt}) {
    SCOPED_TRACE(entry == Entry::Bendersopt ? "bendersopt" : "mipopt");
    vtest::ApiEnv e;
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 1), 0);
    const Solved s = solve(e.env, m, true, entry);
    ASSERT_EQ(s.rc, 0);
    EXPECT_TRUE(s.stat == VRNMIP_INFEASIBLE || s.stat == VRNMIP_INForUNBD) << s.stat;
  }
}

// A problem whose relaxation is unbounded through a subproblem column of
// negative cost without an upper bound, while its integer columns have no
// value that the rows accept: master y1 binary, y2 in 1..4, y3 in 1..3 with
// 2 y1 - 2 y2 - 2 y3 <= -9 (y2 + y3 >= 4.5 + y1); subproblem 1 holds x4 (cost
// -1.5, no upper bound), x5, x6 in -3 y1 + 4 y3 + 2 x4 + x5 + 3 x6 >= 4, so x4
// can rise without end; subproblem 2 holds 4 y2 + 2 x7 <= 7, which leaves
// y2 = 1 and so y3 >= 3.5 > 3.  The relaxation (y2 = 1.75) runs to minus
// infinity, yet the problem has no point: the decomposition may say
// infeasible (103) or infeasible or unbounded (119), never unbounded.
TEST(BendersMip, UnboundedRelaxationOfAnInfeasibleProblemIsNotUnbounded) {
  Model m;
  const int y1 = m.col(-3, 0, 1, 0, 'B'), y2 = m.col(-2, 1, 4, 0, 'I'), y3 = m.col(-1, 1, 3, 0, 'I');
  const int x4 = m.col(-1.5, 0, 1e20, 1), x5 = m.col(1, 0, 1e20, 1), x6 = m.col(4, 0, 4, 1);
  const int x7 = m.col(3, 0, 5, 2), x8 = m.col(1, 0, 10, 2), x9 = m.col(4.5, 0, 2, 2);
  m.row({y1, y2, y3}, {2, -2, -2}, 'L', -9);
  m.row({y1, y3, x4, x5, x6}, {-3, 4, 2, 1, 3}, 'G', 4);
  m.row({y3, x7, x8}, {2, -4, 2}, 'L', 4);
  m.row({y2, x7}, {4, 2}, 'L', 7);
  m.row({y1, y2, y3, x7, x8, x9}, {2, 3, -3, 3, 2, 1}, 'G', 8);
  expect_infeasible(m);
}

// The master rows hold 4 y1 >= 9, which no binary y1 meets, and the master's
// cost column is still free in the first cycle while x3 can rise in the
// subproblem (cost -1.5): the master LP is neither primal nor dual feasible,
// the dual simplex leaves it "infeasible or unbounded", and the problem,
// whose rows cannot hold, is infeasible (103, or 119), never an error.
TEST(BendersMip, MasterNeitherPrimalNorDualFeasibleIsInfeasible) {
  Model m;
  const int y1 = m.col(-5, 0, 1, 0, 'B'), y2 = m.col(-3, 0, 1, 0, 'B');
  const int x3 = m.col(-1.5, 0, 1e20, 1), x4 = m.col(4.5, 0, 4, 1), x5 = m.col(0.5, 0, 10, 1);
  m.row({y1, y2}, {-3, 2}, 'L', 0);
  m.row({y1, x3, x4, x5}, {2, 2, 2, -4}, 'L', 3);
  m.row({y1}, {4}, 'G', 9);
  m.row({y1, y2, x3, x4, x5}, {-1, -1, 4, 3, 4}, 'G', 4);
  m.row({y1, y2, x3, x4, x5}, {-2, -2, 4, 2, 3}, 'L', 7);
  expect_infeasible(m);
}

}  // namespace
