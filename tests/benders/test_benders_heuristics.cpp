// The Benders heuristics of the master's search find solutions: the best full
// solution the candidate separation met (heuristic 36), offered when a node's
// candidate was refused by its optimality cut and the node then went on
// without an accepted candidate (with the heuristics of the search off, so
// that no other incumbent comes first).  The models are capacitated facility
// location under the automatic partition, against the monolithic optimum; the
// incumbent is checked on the model and no bound passes the optimum.  (The
// node completion is met in test_benders_failed_solves, at nodes whose
// candidates could not be judged.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "benders/benders.h"
#include "benders_models.h"
#include "mip/heur/dispatch.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using bendtest::capacitated;
using bendtest::expect_feasible;
using bendtest::Facilities;
using bendtest::facilities;
using bendtest::load;
using bendtest::monolithic_optimum;
using bendtest::Model;
using bendtest::objective;

// Eight facilities, sixteen customers with demands 1 to 9 shifted by the
// seed, capacities that leave about half the facilities needed.
Model capacitated_family(unsigned seed) {
  const Facilities p = facilities(8, 16, seed);
  std::vector<double> demand, capacity;
  double total = 0;
  for (int j = 0; j < 16; ++j) {
    demand.push_back(1 + (j * 7 + seed) % 9);
    total += demand.back();
  }
  for (int i = 0; i < 8; ++i) capacity.push_back(std::floor(total / 4.0) + 3 * (i % 3));
  return capacitated(p, demand, capacity);
}

TEST(BendersHeuristics, BestSeparationSolutionIsOfferedAndTaken) {
  const BendersSearchTally before = bd_search_tally();
  const HeurDispatchTally heuristicBefore = heur_dispatch_tally(36);
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Model m = capacitated_family(seed);
    const double optimum = monolithic_optimum(m);
    const double tol = 1e-6 * std::fmax(1.0, std::fabs(optimum));
    vtest::ApiEnv e;
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_THREADS, 1), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_HEURFREQ, -1), 0);
    VRNLPptr lp = load(e.env, m, false);
    ASSERT_EQ(VRNmipopt(e.env, lp), 0);
    const int stat = VRNgetstat(e.env, lp);
    ASSERT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
    std::vector<double> x(m.obj.size());
    double obj = 0, bound = 0;
    ASSERT_EQ(VRNgetobjval(e.env, lp, &obj), 0);
    ASSERT_EQ(VRNgetbestobjval(e.env, lp, &bound), 0);
    ASSERT_EQ(VRNgetx(e.env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    expect_feasible(m, x);
    EXPECT_NEAR(objective(m, x), obj, tol);
    EXPECT_NEAR(obj, optimum, tol);
    EXPECT_LE(bound, optimum + tol);
    VRNfreeprob(e.env, &lp);
  }
  // Some node of the family ends without an accepted candidate after one
  // was refused with all its subproblems feasible: its full solution is
  // offered and taken (the dispatcher counts it as the heuristic's find).
  // Whether one model meets such a node depends on the search's path, so the
  // family holds eight.
  const BendersSearchTally after = bd_search_tally();
  const HeurDispatchTally heuristicAfter = heur_dispatch_tally(36);
  EXPECT_GT(after.bestFound, before.bestFound);
  EXPECT_GT(heuristicAfter.found, heuristicBefore.found);
}

}  // namespace
