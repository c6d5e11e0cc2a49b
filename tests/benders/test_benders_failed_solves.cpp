// The master's search when subproblem solves fail at its candidates: a
// candidate a subproblem could not be solved at (no cut, nothing known of
// it) must not close its node, or the subtree under it, the optimum with it,
// is lost.  The solves are failed on purpose (bd_fail_candidate_solves); the
// models are facility location with the openings in the master (binary) and
// one subproblem per customer, with and without a continuous master column
// (a charge for each facility opened beyond the first), whose optimum the
// test finds by enumerating the open sets.  The incumbent is checked on the
// model's rows, bounds and integrality, and no bound passes the optimum.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "benders/benders.h"
#include "benders_models.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using bendtest::expect_feasible;
using bendtest::Facilities;
using bendtest::facilities;
using bendtest::load;
using bendtest::Model;
using bendtest::objective;
using bendtest::set_cost;
using bendtest::uncapacitated;

// With charge > 0: a continuous master column w in [0, m] with cost charge
// and the master row sum_i y_i - w <= 1, so every facility opened beyond the
// first costs charge more.
Model with_charge(const Facilities &p, double charge) {
  Model m = uncapacitated(p);
  if (charge <= 0) return m;
  const int open = static_cast<int>(p.f.size());
  const int w = m.col(charge, 0, open, 0, 'C');
  std::vector<int> ind;
  std::vector<double> val;
  for (int i = 0; i < open; ++i) {
    ind.push_back(i);
    val.push_back(1);
  }
  ind.push_back(w);
  val.push_back(-1);
  m.row(ind, val, 'L', 1);
  return m;
}

double enumerated(const Facilities &p, double charge) {
  double best = 1e300;
  for (int set = 1; set < (1 << static_cast<int>(p.f.size())); ++set)
    best = std::fmin(best, set_cost(p, set) + charge * std::fmax(0, std::popcount(static_cast<unsigned>(set)) - 1));
  return best;
}

struct Outcome {
  int rc = -1, stat = 0;
  double obj = 0, bound = 0;
  std::vector<double> x;
};

Outcome solve(const Model &m, int preind, long long failures, int threads = 1) {
  vtest::ApiEnv e;
  Outcome r;
  EXPECT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  EXPECT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 1), 0);
  EXPECT_EQ(VRNsetintparam(e.env, VRN_PARAM_THREADS, threads), 0);
  EXPECT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
  VRNLPptr lp = load(e.env, m, true);
  bd_fail_candidate_solves(failures);
  r.rc = VRNmipopt(e.env, lp);
  bd_fail_candidate_solves(0);
  r.stat = VRNgetstat(e.env, lp);
  r.x.resize(m.obj.size());
  if (VRNgetobjval(e.env, lp, &r.obj) != 0 || VRNgetx(e.env, lp, r.x.data(), 0, static_cast<int>(r.x.size()) - 1))
    r.x.clear();
  if (VRNgetbestobjval(e.env, lp, &r.bound) != 0) r.bound = std::nan("");
  VRNfreeprob(e.env, &lp);
  return r;
}

void expect_optimum(const Model &m, const Outcome &r, double optimum) {
  ASSERT_EQ(r.rc, 0);
  ASSERT_TRUE(r.stat == VRNMIP_OPTIMAL || r.stat == VRNMIP_OPTIMAL_TOL) << r.stat;
  ASSERT_FALSE(r.x.empty());
  expect_feasible(m, r.x);
  EXPECT_NEAR(objective(m, r.x), r.obj, 1e-6 * optimum);
  EXPECT_NEAR(r.obj, optimum, 1e-6 * optimum);
  EXPECT_LE(r.bound, optimum + 1e-6 * optimum);
}

// Every subproblem solve at every candidate fails: no candidate is ever
// judged by its separation.  The nodes are settled by the subproblems solved
// once more at their points, by branching on their integer columns, and with
// every integer column fixed by the decomposed problem's LP; the search ends
// at the optimum.  (Before, a refused node without children was closed: on
// the mixed master every node with an integral point was dropped and the
// search ended without a solution; on the pure-integer master each was
// closed by the completion of its one point, the points under it lost.)
TEST(BendersFailedSolves, EveryCandidateSolveFailsAndTheSearchStillEndsAtTheOptimum) {
  struct Case {
    const char *name;
    unsigned seed;
    double charge;
  };
  for (const Case &c : {Case{"pure-integer master", 5u, 0}, Case{"mixed master", 5u, 9},
                        Case{"pure-integer master, other costs", 21u, 0}, Case{"mixed master, other costs", 21u, 4}})
    for (int preind = 0; preind <= 1; ++preind)
      for (int threads : {1, 2}) {
        SCOPED_TRACE(std::string(c.name) + " preind " + std::to_string(preind) + " threads " +
                     std::to_string(threads));
        const Facilities p = facilities(5, 8, c.seed);
        const Model m = with_charge(p, c.charge);
        const BendersSearchTally before = bd_search_tally();
        const Outcome r = solve(m, preind, -1, threads);
        expect_optimum(m, r, enumerated(p, c.charge));
        const BendersSearchTally after = bd_search_tally();
        // The failures did happen, and the nodes were settled around them; no
        // candidate being judged, the first incumbent comes from a completion
        // of a node's point.
        EXPECT_GT(after.unsettled, before.unsettled);
        EXPECT_GT(after.completions, before.completions);
        EXPECT_GT(after.completionsFound, before.completionsFound);
      }
}

// The first solves at the candidates fail, the last attempt at them (no
// scaling, no presolve, numerical care) succeeds: the candidate is judged
// there, and no candidate is left unsettled.
TEST(BendersFailedSolves, LastAttemptSettlesTheCandidate) {
  for (double charge : {0.0, 9.0}) {
    SCOPED_TRACE("charge " + std::to_string(charge));
    const Facilities p = facilities(5, 8, 5u);
    const Model m = with_charge(p, charge);
    const BendersSearchTally before = bd_search_tally();
    // Eight subproblems: the first pass and the cold retry of the sweep.
    const Outcome r = solve(m, 0, 16);
    expect_optimum(m, r, enumerated(p, charge));
    const BendersSearchTally after = bd_search_tally();
    EXPECT_GT(after.robustSettled, before.robustSettled);
    EXPECT_EQ(after.unsettled, before.unsettled);
  }
}

}  // namespace
