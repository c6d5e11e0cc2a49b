// The Benders master's node LP in a long tree: the cut rows its lazy rounds
// add at every node leave it again once they are slack, so the node LP of a
// search of many nodes ends with a bounded number of rows, while the search
// still ends at the optimum with every incumbent a solution of the model and
// no bound past the optimum.  The models are capacitated facility location
// (openings binary in the master, the assignments in the subproblems of the
// automatic partition, whose capacity rows give feasibility cuts beside the
// optimality cuts); the optimum comes from the monolithic solve of the same
// model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "benders_models.h"
#include "mip/search/sequential.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using bendtest::expect_feasible;
using bendtest::Facilities;
using bendtest::facilities;
using bendtest::load;
using bendtest::monolithic_optimum;
using bendtest::Model;
using bendtest::objective;

// fm facilities and cust customers of demands 1 to 9; each capacity about a
// quarter of the total demand, so that the master's relaxation opens
// fractions of several and the tree runs for a hundred nodes or more.
Model capacitated_family(int fm, int cust, unsigned seed) {
  const Facilities p = facilities(fm, cust, seed);
  std::vector<double> demand, capacity;
  double total = 0;
  for (int j = 0; j < cust; ++j) {
    demand.push_back(1 + (j * 7 + seed) % 9);
    total += demand.back();
  }
  for (int i = 0; i < fm; ++i) capacity.push_back(std::floor(total * 0.25) + 3 * (i % 3));
  return bendtest::capacitated(p, demand, capacity);
}

struct TreeRun {
  int rc = -1, stat = 0;
  double obj = 0, bound = 0;
  long long nodes = 0;
  double ticks = 0;
  std::vector<double> x;
  MipSearchRows rows{};
};

// The decomposition by the automatic partition on the given threads
// (deterministic unless mode is -1).  With log, the results channel's texts
// at display 1.
TreeRun solve(const Model &m, long long node_limit, int threads = 1, int mode = 1, std::string *log = nullptr) {
  TreeRun r;
  vtest::ApiEnv e;
  EXPECT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, log ? 1 : 0), 0);
  EXPECT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
  EXPECT_EQ(VRNsetintparam(e.env, VRN_PARAM_THREADS, threads), 0);
  EXPECT_EQ(VRNsetintparam(e.env, VRN_PARAM_PARALLELMODE, mode), 0);
  EXPECT_EQ(VRNsetlongparam(e.env, VRN_PARAM_NODELIM, node_limit), 0);
  VRNLPptr lp = load(e.env, m, false);
  vtest::TextCapture out;
  VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, channel = nullptr;
  VRNgetchannels(e.env, &results, &warning, &error, &channel);
  if (log) VRNaddfuncdest(e.env, results, &out, &vtest::TextCapture::put);
  double tick0 = 0, tick1 = 0;
  if (VRNgetdettime(e.env, &tick0) != 0) tick0 = -1;
  r.rc = VRNbendersopt(e.env, lp);
  if (VRNgetdettime(e.env, &tick1) != 0) tick1 = -2;
  if (log) {
    VRNdelfuncdest(e.env, results, &out, &vtest::TextCapture::put);
    *log = out.text;
  }
  r.ticks = tick1 - tick0;
  r.rows = mip_last_search_rows();
  r.stat = VRNgetstat(e.env, lp);
  r.nodes = VRNgetnodecnt(e.env, lp);
  const int n = static_cast<int>(m.obj.size());
  r.x.resize(n);
  if (VRNgetobjval(e.env, lp, &r.obj) != 0 || VRNgetx(e.env, lp, r.x.data(), 0, n - 1) != 0) r.x.clear();
  if (VRNgetbestobjval(e.env, lp, &r.bound) != 0) r.bound = std::nan("");
  VRNfreeprob(e.env, &lp);
  return r;
}

// A search that ran to its end: optimal at the optimum, no bound past it,
// the incumbent a solution of the model of that objective.
void expect_optimal_end(const Model &m, const TreeRun &r, double optimum, double tol) {
  ASSERT_TRUE(r.stat == VRNMIP_OPTIMAL || r.stat == VRNMIP_OPTIMAL_TOL) << r.stat;
  EXPECT_NEAR(r.obj, optimum, tol);
  EXPECT_LE(r.bound, optimum + tol);
  ASSERT_FALSE(r.x.empty());
  expect_feasible(m, r.x);
  EXPECT_NEAR(objective(m, r.x), r.obj, tol);
}

// The master has 12 openings and one eta column.  Before, every cut row the
// lazy rounds added stayed in the node LP for the rest of the search (above a
// thousand cut rows after some 150 nodes); now the node LP ends with at most
// a few hundred, and the search still proves the monolithic optimum, each
// incumbent met at a node limit a solution of the model.
TEST(BendersTree, NodeLpCutRowsStayBoundedAndTheSearchEndsAtTheOptimum) {
  for (unsigned seed : {1u, 7u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Model m = capacitated_family(12, 24, seed);
    const double optimum = monolithic_optimum(m);
    const double tol = 1e-6 * std::fabs(optimum);
    for (long long node_limit : {20LL, 60LL, 2100000000LL}) {
      SCOPED_TRACE("node limit " + std::to_string(node_limit));
      const TreeRun r = solve(m, node_limit);
      ASSERT_EQ(r.rc, 0);
      EXPECT_LE(r.bound, optimum + tol);
      if (!r.x.empty()) {
        expect_feasible(m, r.x);
        EXPECT_NEAR(objective(m, r.x), r.obj, tol);
        EXPECT_GE(r.obj, optimum - tol);
      }
      if (node_limit < 2100000000LL) continue;
      ASSERT_TRUE(r.stat == VRNMIP_OPTIMAL || r.stat == VRNMIP_OPTIMAL_TOL) << r.stat;
      EXPECT_NEAR(r.obj, optimum, tol);
      // A search long enough to pile up rows, and the rows it ends with.
      EXPECT_GE(r.nodes, 100);
      EXPECT_GE(r.rows.model_rows, 1);
      EXPECT_LE(r.rows.node_lp_rows - r.rows.model_rows, 300) << r.rows.node_lp_rows << " rows over "
                                                               << r.rows.model_rows << " after " << r.nodes
                                                               << " nodes";
    }
  }
}

// The rows any node LP of the search held at a solve, and at its end, at 1,
// 2 and 4 threads (deterministic): the purge keeps the cut rows of the lazy
// rounds and of the tree within a few hundred whatever the thread count, the
// search ends at the optimum with an incumbent of the model, and a repeated
// run is the same run (nodes, work, rows and node-LP solves).
TEST(BendersTree, NodeLpRowsStayBoundedWithinTheLazyRoundsAtEveryThreadCount) {
  const Model m = capacitated_family(12, 24, 1);
  const double optimum = monolithic_optimum(m);
  const double tol = 1e-6 * std::fabs(optimum);
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const TreeRun r = solve(m, 2100000000LL, threads);
    ASSERT_EQ(r.rc, 0);
    expect_optimal_end(m, r, optimum, tol);
    EXPECT_GE(r.rows.model_rows, 1);
    EXPECT_LE(r.rows.node_lp_rows - r.rows.model_rows, 300) << r.rows.node_lp_rows << " rows at the end";
    EXPECT_LE(r.rows.peak_rows - r.rows.model_rows, 600) << r.rows.peak_rows << " rows at most over "
                                                         << r.rows.model_rows << " after " << r.nodes << " nodes";
    const TreeRun again = solve(m, 2100000000LL, threads);
    EXPECT_EQ(again.nodes, r.nodes);
    EXPECT_EQ(again.ticks, r.ticks);
    EXPECT_EQ(again.rows.node_lp_rows, r.rows.node_lp_rows);
    EXPECT_EQ(again.rows.peak_rows, r.rows.peak_rows);
    EXPECT_EQ(again.rows.node_lp_solves, r.rows.node_lp_solves);
  }
}

// The master's tree search runs on the threads asked for, in both parallel
// modes: each search worker separates the Benders cuts of its candidates on
// its own copy of the subproblem set.  The search ends at the monolithic
// optimum with an incumbent of the model and no bound past the optimum, and a
// repeated deterministic run is the same run.
TEST(BendersTree, MasterTreeRunsOnTheSearchThreadsAndEndsAtTheOptimum) {
  for (unsigned seed : {1u, 7u}) {
    const Model m = capacitated_family(12, 24, seed);
    const double optimum = monolithic_optimum(m);
    const double tol = 1e-6 * std::fabs(optimum);
    for (int threads : {2, 4})
      for (int mode : {1, -1}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", threads " + std::to_string(threads) + ", mode " +
                     std::to_string(mode));
        std::string log;
        const TreeRun r = solve(m, 2100000000LL, threads, mode, &log);
        ASSERT_EQ(r.rc, 0);
        const std::string line = std::string("Parallel mode: ") +
                                 (mode == 1 ? "deterministic" : "opportunistic") + ", using up to " +
                                 std::to_string(threads) + " threads.\n";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        expect_optimal_end(m, r, optimum, tol);
        if (mode != 1) continue;
        const TreeRun again = solve(m, 2100000000LL, threads, mode);
        EXPECT_EQ(again.nodes, r.nodes);
        EXPECT_EQ(again.ticks, r.ticks);
        EXPECT_NEAR(again.obj, r.obj, 0.0);
      }
  }
}

// A one-thread search of some 800 nodes: the purges hand the MIP object's
// cut set every slack cut they delete (above 10,000 rows here), and each
// candidate the subproblems accept scans that set.  Before, it kept every
// distinct cut ever purged; now it holds at most 32 times the purge's row
// bound max(100, 2 x the master's columns; the master has the openings and
// at most one eta column per customer and one more), while the search still
// ends at the monolithic optimum with an incumbent of the model and no bound
// past it.
TEST(BendersTree, CutSetStaysBoundedThroughALongSearch) {
  const int open = 16, customers = 40;
  const Model m = capacitated_family(open, customers, 3);
  const double optimum = monolithic_optimum(m);
  const double tol = 1e-6 * std::fabs(optimum);
  const TreeRun r = solve(m, 2100000000LL);
  ASSERT_EQ(r.rc, 0);
  expect_optimal_end(m, r, optimum, tol);
  const int bound = 32 * std::max(100, 2 * (open + customers + 1));
  // The purges deleted more rows than the set may hold.
  EXPECT_GT(r.rows.purged_rows, bound);
  EXPECT_LE(r.rows.cut_set_peak, bound) << r.rows.purged_rows << " rows purged, " << r.nodes << " nodes";
  EXPECT_LE(r.rows.cut_set_cuts, r.rows.cut_set_peak);
}

// Two decompositions solved at once on two threads, each in its own
// environment: each run offers its full solutions under its own master's
// lock, and neither waits on nor touches the other's state.  Each ends at its monolithic optimum with an
// incumbent of its model and no bound past it, and is the same run (nodes,
// work, objective) as when it runs alone.
TEST(BendersTree, TwoDecompositionsSolvedAtOnceOnTwoThreads) {
  const Model models[2] = {capacitated_family(12, 24, 1), capacitated_family(12, 24, 7)};
  double optimum[2];
  TreeRun alone[2], together[2];
  for (int k = 0; k < 2; ++k) {
    optimum[k] = monolithic_optimum(models[k]);
    alone[k] = solve(models[k], 2100000000LL);
  }
  std::thread other([&] { together[1] = solve(models[1], 2100000000LL); });
  together[0] = solve(models[0], 2100000000LL);
  other.join();
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("run " + std::to_string(k));
    const double tol = 1e-6 * std::fabs(optimum[k]);
    ASSERT_EQ(together[k].rc, 0);
    expect_optimal_end(models[k], together[k], optimum[k], tol);
    EXPECT_EQ(together[k].nodes, alone[k].nodes);
    EXPECT_EQ(together[k].ticks, alone[k].ticks);
    EXPECT_NEAR(together[k].obj, alone[k].obj, 0.0);
  }
}

// The master's search workers offer the full solutions of the candidates
// they accept to the decomposed problem's store, in whatever order they
// reach it, and what an offer costs depends on what the store holds already.
// Before, that cost went into the offering worker's work count, so repeated
// deterministic runs on 4 threads ended with different work counts (about
// every other run here); the offer's work now goes uncounted beside a fixed
// charge, and six runs are one run: nodes, work and objective.
TEST(BendersTree, FullSolutionOffersLeaveADeterministicSearchRepeatable) {
  const Model m = capacitated_family(12, 24, 7);
  const double optimum = monolithic_optimum(m);
  const double tol = 1e-6 * std::fabs(optimum);
  const TreeRun first = solve(m, 2100000000LL, 4);
  ASSERT_EQ(first.rc, 0);
  expect_optimal_end(m, first, optimum, tol);
  for (int run = 1; run < 6; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const TreeRun again = solve(m, 2100000000LL, 4);
    ASSERT_EQ(again.rc, 0);
    EXPECT_EQ(again.nodes, first.nodes);
    EXPECT_EQ(again.ticks, first.ticks);
    EXPECT_NEAR(again.obj, first.obj, 0.0);
  }
}

}  // namespace
