// Benders decomposition of LPs through the API: two-stage stochastic LPs with
// one subproblem per scenario, a facility-location relaxation with one
// subproblem per customer, feasibility cuts, infeasible and unbounded
// problems, the entry's statuses and warnings, the model left unchanged, and
// the cut-loop log.  Every optimum is compared with the monolithic solve of
// the same model, and every solution is checked on the model's own rows and
// bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "benders/benders.h"
#include "benders_models.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Capture = vtest::TextCapture;

using bendtest::expect_feasible;
using bendtest::kColumnObjects;
using bendtest::load;
using bendtest::Model;
using bendtest::objective;

// An environment whose four channels are captured.
struct Env : vtest::ApiEnv {
  Capture results, warnings;
  Env() {
    VRNCHANNELptr res = nullptr, warn = nullptr;
    EXPECT_EQ(VRNgetchannels(env, &res, &warn, nullptr, nullptr), 0);
    EXPECT_EQ(VRNaddfuncdest(env, res, &results, &Capture::put), 0);
    EXPECT_EQ(VRNaddfuncdest(env, warn, &warnings, &Capture::put), 0);
  }
};

// The monolithic optimum (no annotation: VRNlpopt solves the LP itself).
struct Mono {
  int stat;
  double obj;
};
Mono monolithic(VRNENVptr env, const Model &m) {
  VRNLPptr lp = load(env, m, false);
  EXPECT_EQ(VRNlpopt(env, lp), 0);
  Mono r{VRNgetstat(env, lp), 0.0};
  if (r.stat == VRN_STAT_OPTIMAL) { EXPECT_EQ(VRNgetobjval(env, lp, &r.obj), 0); }
  VRNfreeprob(env, &lp);
  return r;
}

// A two-stage stochastic LP: capacities x0, x1 in the master (x0 + x1 <= 10),
// per scenario productions y0 <= x0, y1 <= x1 (links), a shortage u (when
// allowed), a demand row and a row that ties the productions to both
// capacities.
Model two_stage(const std::vector<double> &demand, const std::vector<double> &prob, bool shortage) {
  Model m;
  int x0 = m.col(1.0, 0, 1e20, 0), x1 = m.col(2.0, 0, 1e20, 0);
  m.row({x0, x1}, {1, 1}, 'L', 10);
  for (size_t s = 0; s < demand.size(); ++s) {
    const long long k = static_cast<long long>(s) + 1;
    const double p = prob[s];
    int y0 = m.col(p * 1.0, 0, 1e20, k), y1 = m.col(p * 0.5, 0, 1e20, k);
    // The third column: a shortage of high cost, or (without shortage) a
    // further production from the second capacity.
    int u = shortage ? m.col(p * 10.0, 0, 1e20, k) : m.col(p * 2.0, 0, 1e20, k);
    m.row({y0, x0}, {1, -1}, 'L', 0);
    m.row({y1, x1}, {1, -1}, 'L', 0);
    if (!shortage) m.row({u, x1}, {1, -1}, 'L', 0);
    m.row({y0, y1, u}, {1, 1, 1}, 'G', demand[s]);
    m.row({y0, y1, x0, x1}, {1, 1, -0.8, -0.8}, 'L', 1.0);
  }
  return m;
}

// An LP facility-location relaxation: opening y_i in [0, 1] with cost f_i,
// assignments x_ij in [0, 1] with cost c_ij, each customer served once, and
// x_ij <= y_i; customer j is subproblem j + 1.
Model facility_location() {
  const double f[3] = {7, 5, 9};
  const double c[3][4] = {{1, 4, 6, 3}, {5, 2, 3, 6}, {2, 6, 1, 2}};
  Model m;
  int y[3];
  for (int i = 0; i < 3; ++i) y[i] = m.col(f[i], 0, 1, 0);
  for (int j = 0; j < 4; ++j) {
    int x[3];
    for (int i = 0; i < 3; ++i) x[i] = m.col(c[i][j] * 4, 0, 1, j + 1);
    m.row({x[0], x[1], x[2]}, {1, 1, 1}, 'E', 1);
    for (int i = 0; i < 3; ++i) m.row({x[i], y[i]}, {1, -1}, 'L', 0);
  }
  return m;
}

struct Solved {
  int rc, stat;
  double obj;
  std::vector<double> x;
};
Solved solve_benders(VRNENVptr env, const Model &m, bool viaLpopt = false) {
  VRNLPptr lp = load(env, m, true);
  Solved s{viaLpopt ? VRNlpopt(env, lp) : VRNbendersopt(env, lp), 0, 0.0, {}};
  s.stat = VRNgetstat(env, lp);
  if (s.rc == 0 && s.stat == VRN_STAT_OPTIMAL) {
    s.x.resize(m.obj.size());
    int st = 0;
    EXPECT_EQ(VRNsolution(env, lp, &st, &s.obj, s.x.data(), nullptr, nullptr, nullptr), 0);
  }
  VRNfreeprob(env, &lp);
  return s;
}

void expect_matches(const Model &m, const Solved &s, const Mono &mono) {
  ASSERT_EQ(s.rc, 0);
  ASSERT_EQ(mono.stat, VRN_STAT_OPTIMAL);
  ASSERT_EQ(s.stat, VRN_STAT_OPTIMAL);
  EXPECT_NEAR(s.obj, mono.obj, 1e-6 * (1 + std::fabs(mono.obj)));
  EXPECT_NEAR(objective(m, s.x), mono.obj, 1e-6 * (1 + std::fabs(mono.obj)));
  expect_feasible(m, s.x);
}

TEST(BendersLp, TwoStageStochasticMatchesMonolithicUnderEachStrategy) {
  const Model m = two_stage({4, 7, 12}, {0.3, 0.5, 0.2}, true);
  for (int run = 0; run < 6; ++run) {
    const int strategy = run % 3, preind = run < 3 ? 1 : 0;
    Env e;
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, strategy), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
    const Mono mono = monolithic(e.env, m);
    SCOPED_TRACE(testing::Message() << "strategy " << strategy << " presolve " << preind);
    expect_matches(m, solve_benders(e.env, m), mono);
    // VRNlpopt takes the Benders road for an annotated LP.
    expect_matches(m, solve_benders(e.env, m, true), mono);
    VRNINT back = -5;
    EXPECT_EQ(VRNgetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, &back), 0);
    EXPECT_EQ(back, strategy);
  }
}

TEST(BendersLp, MaximisationMatchesMonolithic) {
  Model m = two_stage({5, 9}, {0.5, 0.5}, true);
  m.objsen = -1;
  for (double &c : m.obj) c = -c;
  Env e;
  expect_matches(m, solve_benders(e.env, m), monolithic(e.env, m));
}

TEST(BendersLp, FacilityLocationRelaxationByAnnotation) {
  const Model m = facility_location();
  Env e;
  expect_matches(m, solve_benders(e.env, m), monolithic(e.env, m));
}

TEST(BendersLp, FeasibilityCutsWithoutShortage) {
  // Without shortage a master point of too little capacity leaves a scenario
  // infeasible: only feasibility cuts can move it.
  const Model m = two_stage({4, 7, 9}, {0.3, 0.5, 0.2}, false);
  Env e;
  const Mono mono = monolithic(e.env, m);
  expect_matches(m, solve_benders(e.env, m), mono);
  // The log counts the feasibility cuts.
  std::istringstream in(e.results.text);
  std::string line;
  long long fcuts = 0;
  bool header = false;
  while (std::getline(in, line)) {
    if (line.find("#fcuts") != std::string::npos) {
      header = true;
      continue;
    }
    if (header && line.size() >= 67) fcuts += std::atoll(line.substr(49, 9).c_str());
  }
  EXPECT_TRUE(header);
  EXPECT_GT(fcuts, 0);
}

// Generated two-stage LPs of growing size: several capacities, scenarios with
// their own demands and costs, shortage or none; each matches its monolithic
// optimum.
TEST(BendersLp, GeneratedTwoStageFamiliesMatchMonolithic) {
  unsigned seed = 12345u;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
  };
  for (int size = 1; size <= 4; ++size) {
    const int caps = 1 + size, scen = 2 * size + 1;
    for (int shortage = 0; shortage <= 1; ++shortage) {
      SCOPED_TRACE(testing::Message() << "size " << size << " shortage " << shortage);
      Model m;
      std::vector<int> x(caps);
      std::vector<int> all;
      std::vector<double> ones;
      for (int i = 0; i < caps; ++i) {
        x[i] = m.col(1 + 3 * rnd(), 0, 1e20, 0);
        all.push_back(x[i]);
        ones.push_back(1.0);
      }
      m.row(all, ones, 'L', 20.0 * caps);
      for (int s = 0; s < scen; ++s) {
        const double p = 1.0 / scen;
        std::vector<int> dem;
        std::vector<double> dv;
        for (int i = 0; i < caps; ++i) {
          int y = m.col(p * (0.2 + rnd()), 0, 1e20, s + 1);
          m.row({y, x[i]}, {1, -(0.5 + rnd())}, 'L', 0);
          dem.push_back(y);
          dv.push_back(1.0);
        }
        int extra = m.col(p * (shortage ? 20.0 : 0.1), 0, shortage ? 1e20 : 3.0, s + 1);
        dem.push_back(extra);
        dv.push_back(1.0);
        m.row(dem, dv, 'G', 5 + 10 * rnd());
        // A row that ties the scenario to all capacities at once.
        std::vector<int> tie = dem;
        std::vector<double> tv(dem.size(), 1.0);
        for (int i = 0; i < caps; ++i) {
          tie.push_back(x[i]);
          tv.push_back(-1.0);
        }
        m.row(tie, tv, 'L', 4.0);
      }
      Env e;
      const Mono mono = monolithic(e.env, m);
      expect_matches(m, solve_benders(e.env, m), mono);
    }
  }
}

// Whatever partition of an LP the annotation gives, Benders either refuses it
// (2000, 2002) or reaches the LP's optimum: a sample of the partitions of the
// eight columns of a two-stage LP into a master and two subproblems.
TEST(BendersLp, AnyPartitionGivesTheOptimumOrIsRefused) {
  Model m = two_stage({4, 9}, {0.5, 0.5}, true);
  Env e;
  const Mono mono = monolithic(e.env, m);
  ASSERT_EQ(mono.stat, VRN_STAT_OPTIMAL);
  unsigned seed = 777u;
  int solved = 0;
  for (int sample = 0; sample < 60; ++sample) {
    for (auto &p : m.part) {
      seed = seed * 1103515245u + 12345u;
      p = (seed >> 16) % 3;
    }
    SCOPED_TRACE(sample);
    Solved s = solve_benders(e.env, m);
    EXPECT_TRUE(s.rc == 0 || s.rc == 2000 || s.rc == 2002) << s.rc;
    if (s.rc != 0) continue;
    ++solved;
    expect_matches(m, s, mono);
  }
  EXPECT_GT(solved, 0);
}

TEST(BendersLp, InfeasibleAndUnbounded) {
  Env e;
  // Demand beyond every capacity the master allows.
  const Model inf = two_stage({4, 30}, {0.5, 0.5}, false);
  EXPECT_EQ(monolithic(e.env, inf).stat, VRN_STAT_INFEASIBLE);
  Solved s = solve_benders(e.env, inf);
  EXPECT_EQ(s.rc, 0);
  EXPECT_EQ(s.stat, VRN_STAT_INFEASIBLE);
  // A scenario column of negative cost without an upper bound.
  Model unb = two_stage({4, 7}, {0.5, 0.5}, true);
  int z = unb.col(-1.0, 0, 1e20, 1);
  unb.rows[3].ind.push_back(z);  // the first scenario's demand row
  unb.rows[3].val.push_back(1.0);
  const Mono mono = monolithic(e.env, unb);
  EXPECT_TRUE(mono.stat == VRN_STAT_UNBOUNDED || mono.stat == 4) << mono.stat;
  s = solve_benders(e.env, unb);
  EXPECT_EQ(s.rc, 0);
  EXPECT_EQ(s.stat, VRN_STAT_UNBOUNDED);
}

TEST(BendersLp, LargeSetThatFreesEachWorkspaceStillReportsOptimal) {
  // Ten scenarios with 1e6 subproblem nonzeros between them: the set frees
  // each subproblem LP's workspace after its solve, and the solution status
  // must still come from those solves.  A capacity x in the master, per
  // scenario s many productions y of different costs with sum y >= d_s,
  // sum y <= x (a linking row) and sum y <= 1000.
  constexpr int kScenarios = 10, kColumns = 33334;
  Model m;
  const int x = m.col(1.0, 0, 1e20, 0);
  for (int s = 0; s < kScenarios; ++s) {
    std::vector<int> y(kColumns);
    for (int i = 0; i < kColumns; ++i) y[i] = m.col(0.1 * (1.0 + 0.01 * ((i * 7 + s) % 97)), 0, 1e20, s + 1);
    const std::vector<double> ones(kColumns, 1.0);
    m.row(y, ones, 'G', 5.0 + s);
    std::vector<int> ind = y;
    std::vector<double> val = ones;
    ind.push_back(x);
    val.push_back(-1.0);
    m.row(ind, val, 'L', 0.0);
    m.row(y, ones, 'L', 1000.0);
  }
  Env e;
  const Mono mono = monolithic(e.env, m);
  expect_matches(m, solve_benders(e.env, m), mono);
}

TEST(BendersLp, OwnBoundsThatCrossMakeTheProblemInfeasible) {
  // A scenario column whose own bounds cross, in a subproblem with links: no
  // master point helps, and the problem is infeasible (not status 41).
  Model m = two_stage({4, 7}, {0.5, 0.5}, true);
  int w = m.col(0.0, 5.0, 3.0, 2);
  m.rows.back().ind.push_back(w);
  m.rows.back().val.push_back(0.0001);
  // Strategy 1 keeps the annotated subproblems as they are (the component
  // split would move the column into the master as a fixed one).
  Env e;
  ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 1), 0);
  Solved s = solve_benders(e.env, m);
  EXPECT_EQ(s.rc, 0);
  EXPECT_EQ(s.stat, VRN_STAT_INFEASIBLE);
}

std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The status of VRNbendersopt on a model changed by `edit`, the warnings it
// printed, and the model written before and after compared.
struct EntryCase {
  const char *name;
  int strategy;
  int expected;
  const char *warning;  // exact warning text, or null for none
};

void run_entry_case(const EntryCase &c, const std::function<void(Env &, VRNLPptr, Model &)> &edit, Model m,
                    bool annotate = true) {
  SCOPED_TRACE(c.name);
  Env e;
  ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, c.strategy), 0);
  VRNLPptr lp = load(e.env, m, annotate);
  edit(e, lp, m);
  const std::string before = ::testing::TempDir() + "bd_before.lp", after = ::testing::TempDir() + "bd_after.lp";
  ASSERT_EQ(VRNwriteprob(e.env, lp, before.c_str(), "LP"), 0);
  e.warnings.text.clear();
  EXPECT_EQ(VRNbendersopt(e.env, lp), c.expected);
  if (c.warning) { EXPECT_EQ(e.warnings.text, c.warning); }
  ASSERT_EQ(VRNwriteprob(e.env, lp, after.c_str(), "LP"), 0);
  EXPECT_EQ(file_text(before), file_text(after));
  VRNINT back = -5;
  EXPECT_EQ(VRNgetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, &back), 0);
  EXPECT_EQ(back, c.strategy);
  VRNfreeprob(e.env, &lp);
}

void set_part(Env &e, VRNLPptr lp, int col, long long v) {
  int idx = -1;
  ASSERT_EQ(VRNgetlongannotationindex(e.env, lp, "vrnBendersPartition", &idx), 0);
  ASSERT_EQ(VRNsetlongannotations(e.env, lp, idx, kColumnObjects, 1, &col, &v), 0);
}

// A facility-location relaxation whose master grows: F openings, `merged`
// customers with two facilities each (blocks that small join the master, so
// their assignments become master columns) and six customers with four
// facilities each, one subproblem per customer.
Model facility_with_large_master(int merged) {
  const int F = 10;
  Model m;
  std::vector<int> y(F);
  for (int i = 0; i < F; ++i) y[i] = m.col(5.0 + (i * 7) % 5, 0, 1, 0);
  for (int c = 0; c < merged; ++c) {
    const int a = c % F, b = (c + 3) % F;
    const int xa = m.col(1.0 + (c * 3) % 7, 0, 1, 1000 + c), xb = m.col(2.0 + (c * 5) % 7, 0, 1, 1000 + c);
    m.row({xa, xb}, {1, 1}, 'E', 1);
    m.row({xa, y[a]}, {1, -1}, 'L', 0);
    m.row({xb, y[b]}, {1, -1}, 'L', 0);
  }
  for (int c = 0; c < 6; ++c) {
    std::vector<int> x(4), ones;
    for (int q = 0; q < 4; ++q) x[q] = m.col(1.0 + ((c + 1) * (q + 2)) % 9, 0, 1, c + 1);
    m.row(x, {1, 1, 1, 1}, 'E', 1);
    for (int q = 0; q < 4; ++q) m.row({x[q], y[(c + 2 * q) % F]}, {1, -1}, 'L', 0);
  }
  return m;
}

// Each subproblem LP holds copies of only the master columns its rows touch,
// so a subproblem solve costs what its block costs however large the master
// grows: the copies are the block's four openings, the work per solve does not
// follow the master, and the optimum matches the monolithic one.
TEST(BendersLp, SubproblemHoldsOnlyTheMasterColumnsOfItsRows) {
  double perSolve[2] = {0, 0};
  const int sizes[2] = {8, 400};
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(testing::Message() << "merged customers " << sizes[t]);
    const Model m = facility_with_large_master(sizes[t]);
    Env e;
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 1), 0);
    const Mono mono = monolithic(e.env, m);
    // The decomposition of the model's own columns (presolve would decompose
    // a presolved problem with columns of its own).
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, 0), 0);
    VRNLPptr lp = load(e.env, m, true);
    ASSERT_EQ(VRNbendersopt(e.env, lp), 0);
    ASSERT_EQ(VRNgetstat(e.env, lp), VRN_STAT_OPTIMAL);
    std::vector<double> x(m.obj.size());
    double obj = 0;
    int st = 0;
    ASSERT_EQ(VRNsolution(e.env, lp, &st, &obj, x.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(obj, mono.obj, 1e-6 * (1 + std::fabs(mono.obj)));
    expect_feasible(m, x);
    ASSERT_TRUE(bd_decomposition_ready(lp));
    const BendersSubproblemSet *set = bd_get_subproblem_set(lp->benders);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count, 6);
    for (int i = 0; i < set->count; ++i) {
      const BendersSubproblem *sp = set->subproblems[i];
      // The master columns the customer's rows hold: its four openings.
      std::vector<int> want;
      for (const bendtest::Row &r : m.rows) {
        bool mine = false;
        for (int j : r.ind) mine = mine || m.part[j] == i + 1;
        if (!mine) continue;
        for (int j : r.ind)
          if (m.part[j] == 0) want.push_back(j);
      }
      std::sort(want.begin(), want.end());
      want.erase(std::unique(want.begin(), want.end()), want.end());
      ASSERT_EQ(sp->masterCount, static_cast<int>(want.size())) << "subproblem " << i;
      for (int q = 0; q < sp->masterCount; ++q) EXPECT_EQ(sp->origColumn[q], want[q]) << "subproblem " << i;
      EXPECT_EQ(sp->structCount, sp->masterCount + 4);
    }
    ASSERT_GT(set->totalSolves, 0);
    perSolve[t] = static_cast<double>(set->totalWork) / static_cast<double>(set->totalSolves);
    VRNfreeprob(e.env, &lp);
  }
  // 50 times the master columns; the work of one subproblem solve stays put.
  EXPECT_LT(perSolve[1], 2.0 * perSolve[0]) << perSolve[0] << " " << perSolve[1];
}

// The work of a decomposition does not depend on the thread count: the start
// point's barrier and the master's solves run on one thread, so that ticks,
// iterations and cuts repeat at 1, 2 and 4 threads.
TEST(BendersLp, SameWorkAtEveryThreadCount) {
  std::vector<Model> models = {facility_with_large_master(40), two_stage({4, 7, 12, 5, 9}, {0.2, 0.2, 0.2, 0.2, 0.2}, true)};
  {
    // A facility-location relaxation of 60 customers, each a subproblem
    // with four of twelve facilities.
    Model m;
    std::vector<int> y(12);
    for (int i = 0; i < 12; ++i) y[i] = m.col(10.0 + (i * 7) % 11, 0, 1, 0);
    for (int c = 0; c < 60; ++c) {
      std::vector<int> x(4);
      for (int q = 0; q < 4; ++q) x[q] = m.col(1.0 + ((c + 3) * (q + 5)) % 13, 0, 1, c + 1);
      m.row(x, {1, 1, 1, 1}, 'E', 1);
      for (int q = 0; q < 4; ++q) m.row({x[q], y[(c + 3 * q) % 12]}, {1, -1}, 'L', 0);
    }
    models.push_back(m);
  }
  for (size_t k = 0; k < models.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "model " << k);
    const Model &m = models[k];
    double ticks[3] = {0, 0, 0}, obj[3] = {0, 0, 0};
    long long iterations[3] = {0, 0, 0}, rows[3] = {0, 0, 0};
    const int counts[3] = {1, 2, 4};
    for (int t = 0; t < 3; ++t) {
      Env e;
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_THREADS, counts[t]), 0);
      // The decomposition of the model itself, whose master the test reads
      // (the presolve road decomposes a presolved problem of its own).
      ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, 0), 0);
      if (t == 0) {
        const Mono mono = monolithic(e.env, m);
        ASSERT_EQ(mono.stat, VRN_STAT_OPTIMAL);
        obj[0] = mono.obj;
      }
      VRNLPptr lp = load(e.env, m, true);
      ticks[t] = bendtest::bendersopt_ticks(e.env, lp);
      ASSERT_EQ(VRNgetstat(e.env, lp), VRN_STAT_OPTIMAL);
      double value = 0;
      ASSERT_EQ(VRNgetobjval(e.env, lp, &value), 0);
      EXPECT_NEAR(value, obj[0], 1e-6 * (1 + std::fabs(obj[0])));
      iterations[t] = VRNgetitcnt(e.env, lp);
      ASSERT_TRUE(lp->benders && lp->benders->master);
      rows[t] = VRNgetnumrows(e.env, lp->benders->master->masterLp);
      VRNfreeprob(e.env, &lp);
    }
    for (int t = 1; t < 3; ++t) {
      SCOPED_TRACE(testing::Message() << counts[t] << " threads");
      EXPECT_EQ(ticks[t], ticks[0]);
      EXPECT_EQ(iterations[t], iterations[0]);
      EXPECT_EQ(rows[t], rows[0]);
    }
  }
}

// A deterministic time limit that falls anywhere in a decomposition (the
// start point, the build, the loop) ends it with a status: the optimum with
// its solution, or the limit's status without one, never an error.
TEST(BendersLp, DeterministicLimitGivesAStatus) {
  const Model m = facility_with_large_master(40);
  double total = 0, optimum = 0;
  {
    Env e;
    optimum = monolithic(e.env, m).obj;
    VRNLPptr lp = load(e.env, m, true);
    total = bendtest::bendersopt_ticks(e.env, lp);
    VRNfreeprob(e.env, &lp);
  }
  for (double fraction : {0.0005, 0.002, 0.01, 0.05, 0.2, 0.5, 0.8}) {
    SCOPED_TRACE(testing::Message() << "limit " << fraction << " of the ticks");
    Env e;
    ASSERT_EQ(VRNsetdblparam(e.env, VRN_PARAM_DETTILIM, total * fraction), 0);
    VRNLPptr lp = load(e.env, m, true);
    ASSERT_EQ(VRNbendersopt(e.env, lp), 0);
    const int stat = VRNgetstat(e.env, lp);
    ASSERT_TRUE(stat == VRN_STAT_OPTIMAL || stat == VRN_STAT_ABORT_DETTIME_LIM) << stat;
    if (stat == VRN_STAT_OPTIMAL) {
      std::vector<double> x(m.obj.size());
      double obj = 0;
      int st = 0;
      ASSERT_EQ(VRNsolution(e.env, lp, &st, &obj, x.data(), nullptr, nullptr, nullptr), 0);
      EXPECT_NEAR(obj, optimum, 1e-6 * (1 + std::fabs(optimum)));
      expect_feasible(m, x);
    }
    VRNfreeprob(e.env, &lp);
  }
}

TEST(BendersEntry, StatusesAndWarnings) {
  const Model base = two_stage({4, 7}, {0.5, 0.5}, true);
  auto none = [](Env &, VRNLPptr, Model &) {};
  run_entry_case({"strategy -1", -1, 1807, nullptr}, none, base);
  run_entry_case({"strategy 3 on an LP", 3, 1807, nullptr}, none, base);
  for (int s : {0, 1, 2}) run_entry_case({"LP without annotation", s, 2000, nullptr}, none, base, false);
  run_entry_case({"value -1", 0, 2002, nullptr}, [](Env &e, VRNLPptr lp, Model &) { set_part(e, lp, 2, -1); },
                 base);
  run_entry_case({"value 2100000000", 0, 2002, nullptr},
                 [](Env &e, VRNLPptr lp, Model &) { set_part(e, lp, 2, 2100000000LL); }, base);
  run_entry_case({"all zeros", 0, 2002, nullptr},
                 [](Env &e, VRNLPptr lp, Model &m) {
                   for (int j = 0; j < static_cast<int>(m.obj.size()); ++j) set_part(e, lp, j, 0);
                 },
                 base);
  // A row holding columns of two subproblems.
  run_entry_case({"row in two subproblems (no split)", 1, 2002, nullptr},
                 [](Env &e, VRNLPptr lp, Model &) {
                   int beg = 0, ind[2] = {2, 5};
                   double val[2] = {1, 1}, rhs = 100;
                   char sense = 'L';
                   ASSERT_EQ(VRNaddrows(e.env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
                 },
                 base);
  // Subproblems of at most 2 rows are merged into the master: none is left.
  {
    Model small;
    int x = small.col(1, 0, 10, 0);
    int y = small.col(1, 0, 10, 1), z = small.col(2, 0, 10, 1);
    small.row({x, y, z}, {1, 1, 1}, 'G', 3);
    run_entry_case({"no sub-problems left", 0, 2002, "BENDERS WARNING: no sub-problems left\n"}, none, small);
  }
  // Every subproblem column fixed.
  {
    Model fixed = base;
    for (size_t j = 2; j < fixed.obj.size(); ++j) fixed.lb[j] = fixed.ub[j] = 1.0;
    run_entry_case({"all fixed", 0, 2002, "BENDERS WARNING: All non master variables are fixed!!\n"}, none, fixed);
  }
  // Problems Benders cannot take.
  run_entry_case({"ranged row", 0, 2004, nullptr},
                 [](Env &e, VRNLPptr lp, Model &) {
                   double rhs = 1, rng = 5;
                   char sense = 'R';
                   ASSERT_EQ(VRNnewrows(e.env, lp, 1, &rhs, &sense, &rng, nullptr), 0);
                 },
                 base);
  run_entry_case({"lazy constraint", 0, 2004, nullptr},
                 [](Env &e, VRNLPptr lp, Model &) {
                   int beg = 0, ind = 0;
                   double val = 1, rhs = 100;
                   char sense = 'L';
                   ASSERT_EQ(VRNaddlazyconstraints(e.env, lp, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr), 0);
                 },
                 base);
  run_entry_case({"user cut", 0, 2004, nullptr},
                 [](Env &e, VRNLPptr lp, Model &) {
                   int beg = 0, ind = 0;
                   double val = 1, rhs = 100;
                   char sense = 'L';
                   ASSERT_EQ(VRNaddusercuts(e.env, lp, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr), 0);
                 },
                 base);
  run_entry_case({"SOS set", 0, 2004, nullptr},
                 [](Env &e, VRNLPptr lp, Model &) {
                   int beg = 0, ind[2] = {2, 3};
                   double wt[2] = {1, 2};
                   char type = '1';
                   ASSERT_EQ(VRNaddsos(e.env, lp, 1, 2, &type, &beg, ind, wt, nullptr), 0);
                 },
                 base);
  // A subproblem value on an integer column of a mixed-integer problem.
  run_entry_case({"integer subproblem column", 0, 2002, nullptr},
                 [](Env &e, VRNLPptr lp, Model &) {
                   int j = 2;
                   char t = 'I';
                   ASSERT_EQ(VRNchgctype(e.env, lp, 1, &j, &t), 0);
                 },
                 base);
  // A mixed-integer problem passes the entry's checks (automatic partition:
  // the integer capacities in the master) and is solved by the branch and cut
  // on the master.
  run_entry_case({"mixed-integer problem", 0, 0, ""},
                 [](Env &e, VRNLPptr lp, Model &) {
                   int j[2] = {0, 1};
                   char t[2] = {'I', 'I'};
                   ASSERT_EQ(VRNchgctype(e.env, lp, 2, j, t), 0);
                 },
                 base, false);
  // A mixed-integer problem without continuous columns and no annotation.
  run_entry_case({"no continuous variables", 0, 2000, "BENDERS WARNING: no continuous variables\n"},
                 [](Env &e, VRNLPptr lp, Model &m) {
                   std::vector<char> t(m.obj.size(), 'I');
                   ASSERT_EQ(VRNcopyctype(e.env, lp, t.data()), 0);
                 },
                 base, false);
}

// The record stays on the problem after a solve: with VRN_PARAM_ADVIND 1 a
// second call reuses its master and subproblems, with 0 it builds them anew;
// a model change frees it.  Both answers match the monolithic optimum.
TEST(BendersRecord, AdvanceSettingReusesOrRebuilds) {
  const Model m = two_stage({4, 7, 12}, {0.3, 0.5, 0.2}, true);
  Env e;
  const Mono mono = monolithic(e.env, m);
  VRNLPptr lp = load(e.env, m, true);
  ASSERT_EQ(VRNbendersopt(e.env, lp), 0);
  ASSERT_NE(lp->benders, nullptr);
  ASSERT_TRUE(bd_decomposition_ready(lp));
  const int rowsAfterFirst = VRNgetnumrows(e.env, lp->benders->master->masterLp);
  double obj = 0;
  // ADVIND 1: the master with its cuts is kept.
  ASSERT_EQ(VRNbendersopt(e.env, lp), 0);
  EXPECT_EQ(VRNgetstat(e.env, lp), VRN_STAT_OPTIMAL);
  EXPECT_EQ(VRNgetobjval(e.env, lp, &obj), 0);
  EXPECT_NEAR(obj, mono.obj, 1e-6 * (1 + std::fabs(mono.obj)));
  EXPECT_GE(VRNgetnumrows(e.env, lp->benders->master->masterLp), rowsAfterFirst);
  // ADVIND 0: a new record, whose master starts with the master rows alone.
  ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(VRNbendersopt(e.env, lp), 0);
  EXPECT_EQ(VRNgetstat(e.env, lp), VRN_STAT_OPTIMAL);
  EXPECT_EQ(VRNgetobjval(e.env, lp, &obj), 0);
  EXPECT_NEAR(obj, mono.obj, 1e-6 * (1 + std::fabs(mono.obj)));
  // A bound change frees the record.
  int j = 0;
  char lu = 'U';
  double v = 50;
  ASSERT_EQ(VRNchgbds(e.env, lp, 1, &j, &lu, &v), 0);
  EXPECT_EQ(lp->benders, nullptr);
  VRNfreeprob(e.env, &lp);
}

TEST(BendersLog, HeaderAndFieldOffsets) {
  const Model m = two_stage({4, 7, 12}, {0.3, 0.5, 0.2}, true);
  Env e;
  Solved s = solve_benders(e.env, m);
  ASSERT_EQ(s.rc, 0);
  char header[128];
  std::snprintf(header, sizeof header, "%8s %15s %15s %8s %8s %8s %8s\n", "It", "Primal bound", "Dual bound",
                "#ocuts", "#fcuts", "Itcnt", "Time");
  const std::string &t = e.results.text;
  const size_t at = t.find(header);
  ASSERT_NE(at, std::string::npos) << t;
  std::istringstream in(t.substr(at + std::strlen(header)));
  std::string line;
  int lines = 0;
  long long lastCycle = -1;
  while (std::getline(in, line)) {
    if (line.size() < 76 || line[7] < '0' || line[7] > '9') continue;
    ++lines;
    // It | Primal bound | Dual bound | #ocuts | #fcuts | Itcnt | Time
    const long long cycle = std::atoll(line.substr(0, 8).c_str());
    EXPECT_GT(cycle, lastCycle);
    lastCycle = cycle;
    EXPECT_EQ(line[8], ' ');
    EXPECT_EQ(line[24], ' ');
    EXPECT_EQ(line[40], ' ');
    EXPECT_EQ(line[49], ' ');
    EXPECT_EQ(line[58], ' ');
    EXPECT_EQ(line[67], ' ');
    // The dual bound never exceeds the optimum (a minimisation).
    const std::string dual = line.substr(24, 16);
    EXPECT_NE(dual.find('.'), std::string::npos) << line;
    EXPECT_LE(std::atof(dual.c_str()), s.obj + 0.01) << line;
    const std::string primal = line.substr(8, 16);
    if (primal.find_first_not_of(' ') != std::string::npos) {
      EXPECT_GE(std::atof(primal.c_str()), s.obj - 0.01) << line;
    }
  }
  EXPECT_GT(lines, 0) << t;
}

}  // namespace
