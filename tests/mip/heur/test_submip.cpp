// The sub-MIP solve driver and the neighbourhoods around a reference point:
// the outcome codes of the driver (everything fixed, crossed bounds, an
// infeasible restriction, a solved sub-MIP), the adaptation rule of the fix
// fraction, and the neighbourhood built around the incumbent (the random
// kind's around the newest pool solution without one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "mip_check.h"
#include "mip/heur/dispatch.h"
#include "mip/records/heur_stats.h"
#include "mip/heur/common.h"
#include "mip/heur/submip.h"
#include "mip/heur/before_lp.h"
#include "mip/records/incumbent.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/row_view.h"
#include "mip/records/solution_pool.h"
#include "offerlog.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using heurtest::E;
using heurtest::L;

using heurtest::Loaded;

// A knapsack over four binaries: max 5 x0 + 4 x1 + 3 x2 + 2 x3,
// 3 x0 + 2 x1 + 2 x2 + x3 <= 5 (optimum 9 at x0 = x1 = 1).
const miptest::SmallMip kKnapsack{"knap", -1, {5, 4, 3, 2}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{3, 2, 2, 1}}, "L", {5},
                                  "BBBB"};

struct Driver {
  int status = -1, found = -1, submip = -2, outcome = -1;
  double objective = 0;
};

Driver drive(Loaded &m, MipObject *mip, int kind, std::vector<double> lb, std::vector<double> ub) {
  Driver r;
  vrnlp *p = L(m.lp);
  r.status = heur_solve_submip(E(m.env), mip, p, p->relaxation_lp, p->mip, nullptr, nullptr, kind, 2100000000,
                               lb.data(), ub.data(), nullptr, &r.found, &r.objective, nullptr, &r.submip, 0, 1, 0,
                               0, &r.outcome);
  return r;
}

TEST(HeurSolveSubmip, OutcomesOfTheDriver) {
  {
    // Every column fixed: no sub-MIP, the node LP solved once, status 101.
    Loaded m(kKnapsack);
    MipObject *mip = m.prepare();
    const Driver r = drive(m, mip, SUBMIP_INTEGRAL_LP, {1, 1, 0, 0}, {1, 1, 0, 0});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.submip, 101);
    EXPECT_EQ(r.outcome, SUBMIP_OPTIMAL);
  }
  {
    // Crossed global bounds: no build, status 103, outcome 4.
    Loaded m(kKnapsack);
    MipObject *mip = m.prepare();
    mip->lower_bounds[2] = 1;
    mip->upper_bounds[2] = 0;
    const Driver r = drive(m, mip, SUBMIP_AGREEMENT, {0, 0, 0, 0}, {1, 1, 1, 1});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.submip, 103);
    EXPECT_EQ(r.outcome, SUBMIP_NO_SOLVE);
  }
  {
    // Two columns free: the sub-MIP is solved to optimality.
    Loaded m(kKnapsack);
    MipObject *mip = m.prepare();
    const Driver r = drive(m, mip, SUBMIP_AGREEMENT, {1, 0, 0, 0}, {1, 1, 1, 0});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.submip == 101 || r.submip == 102) << r.submip;
    EXPECT_EQ(r.outcome, SUBMIP_OPTIMAL);
    // x0 = 1 with one of x1, x2: the best is 9 (minimisation form -9).
    EXPECT_NEAR(r.objective, -9, 1e-9);
  }
  {
    // An empty restriction: x0 = x1 = x2 = 1 exceeds the capacity.
    Loaded m(kKnapsack);
    MipObject *mip = m.prepare();
    const Driver r = drive(m, mip, SUBMIP_AGREEMENT, {1, 1, 1, 0}, {1, 1, 1, 1});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.outcome == SUBMIP_NO_SOLVE || r.outcome == SUBMIP_INFEASIBLE) << r.outcome;
    EXPECT_EQ(r.found, 0);
  }
}

// A sub-MIP that stops at its solution limit of 1 and keeps its incumbent
// stops there again at once: the kinds that set no cutoff (the population's,
// the dual kind's) take one round, a kind with a cutoff takes the next round
// that the tightened cutoff opens.  An 8-binary knapsack whose sub-MIP finds a
// first solution before it proves the optimum.
TEST(HeurSolveSubmip, RoundsGoOnOnlyWhereACutoffMovesTheSubmip) {
  const miptest::SmallMip knap8{"ties", -1, {1, 1, 1, 1, 2, 2, 1, 1},
                                std::vector<double>(8, 0.0), std::vector<double>(8, 1.0),
                                {{3, 3, 2, 2, 4, 4, 1, 1}, {0, 0, 0, 0, 1, 1, 0, 0}}, "LL", {9, 1}, "BBBBBBBB"};
  for (const int kind : {SUBMIP_POPULATION, SUBMIP_DUAL, SUBMIP_RANDOM, SUBMIP_AGREEMENT}) {
    SCOPED_TRACE(kind);
    Loaded m(knap8);
    MipObject *mip = m.prepare();
    const int64_t before = heur_submip_rounds();
    const Driver r = drive(m, mip, kind, std::vector<double>(8, 0.0), std::vector<double>(8, 1.0));
    const int64_t rounds = heur_submip_rounds() - before;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.found, 1);
    if (kind == SUBMIP_AGREEMENT) {
      // The first solution becomes the incumbent; the next round's cutoff
      // lies below it, and the optimum 5 leaves nothing better.
      EXPECT_EQ(rounds, 2);
      EXPECT_EQ(r.submip, 103);
      EXPECT_NEAR(mip_incumbent_objective(mip->incumbent), -5, 1e-9);
    } else {
      EXPECT_EQ(r.submip, kind == SUBMIP_DUAL ? 101 : 104);
      EXPECT_EQ(rounds, 1);
    }
  }
}

// The sub-MIP keeps the problem's SOS sets and indicator constraints: its
// solution is one the problem allows, and its completion on the node LP is
// offered.  Without them the sub-MIP's optimum breaks the set (or the
// indicator), the completion is rejected and the driver reports an objective
// no solution reaches; an indicator the solution makes active bounds its
// column in the completion.  Binary x0, continuous y in [0, 1].
TEST(HeurSolveSubmip, KeepsSosSetsAndIndicators) {
  struct Case {
    const char *what;
    miptest::SmallMip model;
    bool sos;               // an SOS1 over y0, y1; else the indicator x0 = 1 -> y <= 0
    double optimum;         // in the minimisation form
  };
  const Case cases[] = {
      // y0 + y1 + x0 <= 2: without the set y0 = y1 = 1 (5); with it y1 = x0 = 1.
      {"sos", {"sos", -1, {1, 2, 3}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, "L", {2}, "BCC"}, true, -4},
      // y + x0 <= 2: without the indicator x0 = y = 1 (1.5); with it y = 1, x0 = 0.
      {"indicator", {"ind", -1, {0.5, 1}, {0, 0}, {1, 1}, {{1, 1}}, "L", {2}, "BC"}, false, -1},
      // max y + 2 x0: the optimum x0 = 1, y = 0 has the indicator active; the
      // completion LP over y must keep y at the bound it implies.
      {"active indicator", {"ind2", -1, {2, 1}, {0, 0}, {1, 1}, {{1, 1}}, "L", {2}, "BC"}, false, -2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Loaded m(c.model);
    if (c.sos) {
      const char type = '1';
      const int beg = 0, members[2] = {1, 2};
      const double weights[2] = {1, 2};
      ASSERT_EQ(VRNaddsos(m.env, m.lp, 1, 2, &type, &beg, members, weights, nullptr), 0);
    } else {
      // The compact set the search reads (the presolve makes it from the
      // problem's indicator constraints): x0 = 1 -> y <= 0.
      IndicatorSet *set = nullptr;
      ASSERT_EQ(mip_create_indicator_set(E(m.env), 1, &set), 0);
      ASSERT_EQ(mip_add_indicator_to_set(E(m.env), set, 0, 1, 0, 'L', 0.0, -1, nullptr), 0);
      ASSERT_EQ(mip_index_indicators_by_indicator_column(E(m.env), set, 2, 1), 0);
      ASSERT_EQ(mip_index_indicators_by_constrained_column(E(m.env), set, 2, 1), 0);
      L(m.lp)->data->indicators = set;
    }
    MipObject *mip = m.prepare();
    vrnlp *p = L(m.lp);
    const int n = p->data->ncols;
    const Driver r = drive(m, mip, SUBMIP_AGREEMENT, std::vector<double>(n, 0.0), std::vector<double>(n, 1.0));
    EXPECT_EQ(r.status, 0);
    // Solved (the solution limit may end a round before the proof).
    EXPECT_TRUE(r.outcome == SUBMIP_OPTIMAL || r.outcome == SUBMIP_IMPROVED) << r.outcome;
    EXPECT_EQ(r.found, 1);
    EXPECT_NEAR(r.objective, c.optimum, 1e-9);
    // The incumbent is the optimum and satisfies the problem as read.
    ASSERT_TRUE(mip_incumbent_exists(mip->incumbent, nullptr));
    EXPECT_NEAR(mip_incumbent_objective(mip->incumbent), c.optimum, 1e-9);
    std::vector<double> x(n);
    mip_incumbent_read_lock(E(m.env), mip->incumbent);
    std::copy(mip->incumbent->current->x, mip->incumbent->current->x + n, x.begin());
    mip_incumbent_unlock(mip->incumbent);
    if (c.sos) {
      EXPECT_TRUE(x[1] < 1e-9 || x[2] < 1e-9) << x[1] << " " << x[2];
    } else {
      EXPECT_TRUE(x[0] < 0.5 || x[1] < 1e-9) << x[0] << " " << x[1];
    }
  }
}

TEST(HeurAdaptFixFraction, FollowsTheOutcome) {
  MipSearchRecord s{};
  const int id = 23;
  struct Step {
    int outcome;
    double f, step;   // after the call
  };
  s.heuristic_success_prior[id] = 0.8;
  s.heuristic_effort_prior[id] = 0.15;
  const Step steps[] = {
      {SUBMIP_OPTIMAL, 0.65, 0.1125},     {SUBMIP_STOPPED, 0.7625, 0.084375},
      {SUBMIP_TOO_LARGE, 0.93125, 0.06328125}, {SUBMIP_IMPROVED, 0.93125, 0.0474609375},
      {SUBMIP_ERROR, 0.93125, 0.0474609375},
  };
  for (const Step &t : steps) {
    heur_adapt_fix_fraction(nullptr, &s, id, t.outcome);
    EXPECT_NEAR(s.heuristic_success_prior[id], t.f, 1e-12) << t.outcome;
    EXPECT_NEAR(s.heuristic_effort_prior[id], t.step, 1e-12) << t.outcome;
  }
  // The fraction stays in [0.05, 0.99], the step at least 0.01.
  for (int k = 0; k < 200; ++k) heur_adapt_fix_fraction(nullptr, &s, id, SUBMIP_INFEASIBLE);
  EXPECT_NEAR(s.heuristic_success_prior[id], 0.05, 1e-12);
  EXPECT_NEAR(s.heuristic_effort_prior[id], 0.01, 1e-12);
  for (int k = 0; k < 200; ++k) heur_adapt_fix_fraction(nullptr, &s, id, SUBMIP_TOO_LARGE);
  EXPECT_NEAR(s.heuristic_success_prior[id], 0.99, 1e-12);
}

// Kind 0 with the unset fraction of id 19: exactly the columns where the LP
// point and the incumbent agree are fixed, and their share becomes the fraction.
TEST(HeurBuildNeighbourhood, AgreementFixesTheAgreeingColumns) {
  Loaded m(kKnapsack);
  MipObject *mip = m.prepare();
  vrnlp *p = L(m.lp);
  // The incumbent (0, 1, 1, 1), value 9.
  const std::vector<double> inc{0, 1, 1, 1};
  int ok = 0;
  ASSERT_EQ(heur_offer_solution(E(m.env), p, mip, inc.data(), &ok, nullptr, nullptr), 0);
  ASSERT_EQ(ok, 1);
  MipSearchRecord *s = p->mip->search;
  ASSERT_EQ(s->heuristic_success_prior[19], 0.0);
  // The LP point agrees with it in columns 1 and 3.
  const std::vector<double> x{0.5, 1, 0.5, 1};
  std::vector<double> lb(4), ub(4);
  int free_count = -1, infeasible = -1, adapt = -1;
  ASSERT_EQ(heur_build_neighbourhood(E(m.env), mip, p, p, p->relaxation_lp, p->mip, x.data(), SUBMIP_AGREEMENT, 19,
                                     lb.data(), ub.data(), nullptr, &free_count, &infeasible, 0, &adapt),
            0);
  EXPECT_EQ(infeasible, 0);
  EXPECT_EQ(adapt, 1);
  EXPECT_NEAR(s->heuristic_success_prior[19], 0.5, 1e-12);
  EXPECT_EQ(lb[1], 1);
  EXPECT_EQ(ub[1], 1);
  EXPECT_EQ(lb[3], 1);
  EXPECT_EQ(ub[3], 1);
  // Propagation may fix more (the cutoff of the incumbent takes part): at
  // most the two columns that disagree stay free.
  EXPECT_LE(free_count, 2);
  EXPECT_EQ(ub[0], 0);
}


// The problem's solution pool as a case sets it up: none, empty, or holding
// `solutions` (oldest first, objectives on the knapsack), stale or not.
enum class Pool { kNone, kEmpty, kStale, kFilled };
void set_up_pool(Environment *env, vrnlp *p, Pool state, const std::vector<std::vector<double>> &solutions) {
  if (state == Pool::kNone) return;
  SolutionPool *pool = mip_problem_pool(p, nullptr);
  if (!pool) {
    ASSERT_EQ(mip_create_working_pool(&pool, env, p, 1), 0);
    pool = mip_problem_pool(p, nullptr);
  }
  ASSERT_NE(pool, nullptr);
  for (const std::vector<double> &x : solutions) {
    double z = 0;
    for (int j = 0; j < 4; ++j) z += kKnapsack.obj[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
    int result = 0;
    ASSERT_EQ(mip_pool_add_solution(env, p, pool, x.data(), 0, 0, z, &result), 0);
    ASSERT_EQ(result, MIP_POOL_STORED);
  }
  ASSERT_EQ(mip_pool_num_solutions(pool), static_cast<int>(solutions.size()));
  if (state == Pool::kStale) mip_pool_note_model_change(env, p, 1);
}

// Kind 1 (heuristic 23) fixes floor(m x fraction) of the m integer columns at
// a reference point: the incumbent's values when it holds them, else the
// newest solution of the problem's solution pool; without either (no pool, an
// empty or stale one) nothing is fixed and every column stays free.  Whatever
// propagation fixes beside, the reference stays inside the bounds.
TEST(HeurBuildNeighbourhood, RandomKindFallsBackToTheNewestPoolSolution) {
  struct Case {
    const char *what;
    Pool pool;
    bool incumbent;                  // the incumbent (0, 1, 1, 1) is offered first
    double fraction;
    std::vector<double> reference;   // empty: nothing is fixed
  };
  const std::vector<double> older{1, 0, 0, 1}, newest{0, 0, 1, 1}, incumbent{0, 1, 1, 1};
  const Case cases[] = {
      {"no pool", Pool::kNone, false, 1.0, {}},
      {"an empty pool", Pool::kEmpty, false, 1.0, {}},
      {"a stale pool", Pool::kStale, false, 1.0, {}},
      {"the newest pool solution, all fixed", Pool::kFilled, false, 1.0, newest},
      {"the newest pool solution, half fixed", Pool::kFilled, false, 0.5, newest},
      {"the incumbent before the pool", Pool::kFilled, true, 1.0, incumbent},
      {"the incumbent without a pool", Pool::kNone, true, 0.5, incumbent},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Loaded m(kKnapsack);
    MipObject *mip = m.prepare();
    vrnlp *p = L(m.lp);
    Environment *env = E(m.env);
    ASSERT_NO_FATAL_FAILURE(set_up_pool(env, p, c.pool,
                                        c.pool == Pool::kEmpty ? std::vector<std::vector<double>>{}
                                                               : std::vector<std::vector<double>>{older, newest}));
    if (c.incumbent) {
      int ok = 0;
      ASSERT_EQ(heur_offer_solution(env, p, mip, incumbent.data(), &ok, nullptr, nullptr), 0);
      ASSERT_EQ(ok, 1);
    }
    ASSERT_EQ(mip_incumbent_exists(mip->incumbent, nullptr), c.incumbent);
    MipSearchRecord *s = p->mip->search;
    s->heuristic_success_prior[23] = c.fraction;
    const std::vector<double> x{0.5, 0.5, 0.5, 0.5};
    std::vector<double> lb(4), ub(4);
    int free_count = -1, infeasible = -1, adapt = -1;
    ASSERT_EQ(heur_build_neighbourhood(env, mip, p, p, p->relaxation_lp, p->mip, x.data(), SUBMIP_RANDOM, 23,
                                       lb.data(), ub.data(), nullptr, &free_count, &infeasible, 0, &adapt),
              0);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(adapt, 1);
    if (c.reference.empty()) {
      EXPECT_EQ(free_count, 4);
      for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(lb[j], 0) << "column " << j;
        EXPECT_EQ(ub[j], 1) << "column " << j;
      }
      continue;
    }
    int fixed = 0;
    for (int j = 0; j < 4; ++j) {
      const double r = c.reference[static_cast<size_t>(j)];
      EXPECT_LE(lb[j], r) << "column " << j;
      EXPECT_GE(ub[j], r) << "column " << j;
      fixed += lb[j] == ub[j];
    }
    EXPECT_GE(fixed, static_cast<int>(std::floor(4 * c.fraction)));
    EXPECT_EQ(free_count, 4 - fixed);
  }
}

// Kind 8 on a degenerate LP: min x0 + x1 + 2 x4 over x0 + x1 + x2 + x3 >= 1
// with x4 fixed at 1 (so the objective is 2), minimised or, negated,
// maximised: the optimum leaves x2 and x3 without reduced cost and the row
// without dual.  Only x0 and x1 get reduced-cost bounds of their own; the
// magnitudes the root cut loop kept at the same objective (it keeps the
// minimisation form) fix every column and make the row an equality, and kept
// at another objective they are not used.
TEST(HeurBuildNeighbourhood, DualKindUsesTheRootLoopMaximaAtItsObjective) {
  struct Case {
    int objsen;
    bool kept;         // maxima kept by the loop
    double shift;      // their objective minus the LP objective
    int free_count;    // columns left free
    char sense;        // the row's sense after the build
  };
  for (const Case c : {Case{1, false, 0, 2, 'G'}, Case{1, true, 1.0, 2, 'G'}, Case{1, true, 0, 0, 'E'},
                       Case{-1, true, 1.0, 2, 'G'}, Case{-1, true, 0, 0, 'E'}}) {
    SCOPED_TRACE(testing::Message() << "sense " << c.objsen << " kept " << c.kept << " shift " << c.shift);
    const double o = c.objsen;
    const miptest::SmallMip t{"degenerate", c.objsen, {o, o, 0, 0, 2 * o}, {0, 0, 0, 0, 1}, {1, 1, 1, 1, 1},
                              {{1, 1, 1, 1, 0}}, "G", {1}, "BBBBB"};
    Loaded m(t);
    MipObject *mip = m.prepare();
    vrnlp *p = L(m.lp);
    vrnlp *node = p->relaxation_lp;
    MipSearchRecord *s = p->mip->search;
    double z = 0;
    ASSERT_EQ(mip_solve_node_lp(E(m.env), mip, node, p->mip, nullptr, p->data->ctype, 2, nullptr, nullptr, nullptr,
                                &z, s->lp_x),
              0);
    ASSERT_TRUE(lp_is_optimal(node));
    ASSERT_NEAR(z, 2, 1e-9);   // minimisation form
    mip->root_objective = z;
    const int n = 5;
    std::vector<double> x(n);
    ASSERT_EQ(lp_get_x(E(m.env), node, x.data(), 0, n - 1), 0);
    const int rows = node->data->nrows;
    std::vector<double> kept(n + static_cast<size_t>(rows), 0.5);
    if (c.kept) {
      s->root_dual_maxima = kept.data();
      s->root_dual_maxima_size = static_cast<int32_t>(kept.size());
      s->root_dual_maxima_objective = z + c.shift;
    }
    std::vector<double> lb(n), ub(n);
    std::vector<char> senses(static_cast<size_t>(rows));
    int free_count = -1, infeasible = -1, adapt = -1;
    const int st = heur_build_neighbourhood(E(m.env), mip, p, p, node, p->mip, x.data(), SUBMIP_DUAL, 32, lb.data(),
                                            ub.data(), senses.data(), &free_count, &infeasible, -1, &adapt);
    s->root_dual_maxima = nullptr;   // the test's array
    s->root_dual_maxima_size = 0;
    ASSERT_EQ(st, 0);
    EXPECT_EQ(infeasible, 0);
    EXPECT_EQ(adapt, 0);
    EXPECT_EQ(free_count, c.free_count);
    EXPECT_EQ(senses[0], c.sense);
    // x0 and x1 are fixed at 0 by their own reduced costs in every case.
    EXPECT_EQ(ub[0], 0);
    EXPECT_EQ(ub[1], 0);
    // Every fixed column is fixed at its LP value, so the LP point stays
    // inside the neighbourhood.
    for (int j = 0; j < n; ++j) {
      EXPECT_LE(lb[j], x[j] + 1e-9) << j;
      EXPECT_GE(ub[j], x[j] - 1e-9) << j;
    }
  }
}

// The zero-objective feasibility sub-MIP with the direct offer (before-LP job
// 14): the point it offers holds on the model; the split mode leaves a
// problem alone whose objective covers too few columns.
TEST(HeurFeasibilitySubmip, DirectOfferAndSplitGates) {
  {
    Loaded m(kKnapsack);
    MipObject *mip = m.prepare();
    vrnlp *p = L(m.lp);
    heurtest::OfferLog log;
    int found = -1;
    double z = 0;
    ASSERT_EQ(heur_run_feasibility_submip(E(m.env), p, p->mip, mip, p->mip->search, p->relaxation_lp, nullptr,
                                          nullptr, -1, 1, 0, 0, &found, &z),
              0);
    ASSERT_EQ(found, 1);
    ASSERT_EQ(log.offers.size(), 1u);
    EXPECT_TRUE(log.offers[0].holds);
    EXPECT_NEAR(z, -log.offers[0].objective, 1e-9);   // minimisation form of a maximisation
  }
  {
    // One objective column of eleven: below a tenth is not split.
    miptest::SmallMip t{"few", 1, std::vector<double>(11, 0.0), std::vector<double>(11, 0.0),
                        std::vector<double>(11, 1.0), {std::vector<double>(11, 1.0)}, "G", {1}, std::string(11, 'B')};
    t.obj[0] = 1;
    Loaded m(t);
    MipObject *mip = m.prepare();
    vrnlp *p = L(m.lp);
    heurtest::OfferLog log;
    int found = -1;
    double z = 0;
    ASSERT_EQ(heur_run_feasibility_submip(E(m.env), p, p->mip, mip, p->mip->search, p->relaxation_lp, nullptr,
                                          nullptr, -1, 1, 1, 0, &found, &z),
              0);
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(log.offers.empty());
  }
}

// Heuristic 37 leaves a problem with fewer than ten integer columns alone.
TEST(HeurIntegralFixingSubmip, NeedsTenIntegerColumns) {
  Loaded m(kKnapsack);
  MipObject *mip = m.prepare();
  vrnlp *p = L(m.lp);
  int found = -1;
  double z = 0;
  ASSERT_EQ(heur_integral_fixing_submip(E(m.env), p, p->mip, mip, p->mip->search, p->relaxation_lp, nullptr, nullptr,
                                        0, &found, &z),
            0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(z, 1e75);
}


// The population stays sorted, best first; a solution of equal objective and
// equal integer values is not added twice; at most 19 are held.
TEST(HeurPopulationInsert, SortedWithoutRepeats) {
  Loaded m(kKnapsack);
  vrnlp *p = L(m.lp);
  std::vector<std::vector<double>> store(20, std::vector<double>(4, 0.0));
  double *values[20];
  double objectives[20];
  for (int s = 0; s < 20; ++s) {
    values[s] = store[static_cast<size_t>(s)].data();
    objectives[s] = 1e75;
  }
  int c = 0;
  WorkCounter wc{0, 0};
  auto offer = [&](double z, double x0) {
    values[c][0] = x0;
    objectives[c] = z;
    heur_population_insert(p, values, objectives, &c, &wc);
  };
  offer(-5, 1);
  offer(-9, 0);
  offer(-7, 1);
  ASSERT_EQ(c, 3);
  EXPECT_EQ(objectives[0], -9);
  EXPECT_EQ(objectives[1], -7);
  EXPECT_EQ(objectives[2], -5);
  // The same objective and integer values as a held one: not added.
  offer(-7, 1);
  EXPECT_EQ(c, 3);
  // The same objective, other values: added.
  offer(-7, 0);
  EXPECT_EQ(c, 4);
  for (int k = 0; k < 30; ++k) offer(-100 - k, k % 2);
  EXPECT_EQ(c, 19);
  for (int s = 1; s < c; ++s) EXPECT_LE(objectives[s - 1], objectives[s]);
  EXPECT_EQ(objectives[19], 1e75);
}


// With only the incumbent, heuristic 30 runs its mutation passes (sub-MIPs
// around the incumbent) and leaves the holder's incumbent at least as good;
// heuristic 31 needs three solutions.
TEST(HeurCombination, RunsOnTheIncumbentAlone) {
  Loaded m(kKnapsack);
  MipObject *mip = m.prepare();
  vrnlp *p = L(m.lp);
  const std::vector<double> inc{0, 1, 1, 1};
  int ok = 0;
  ASSERT_EQ(heur_offer_solution(E(m.env), p, mip, inc.data(), &ok, nullptr, nullptr), 0);
  ASSERT_EQ(ok, 1);
  const double before = mip_incumbent_objective(mip->incumbent);
  int found = -1;
  double z = 0;
  ASSERT_EQ(heur_evolve_solutions(E(m.env), mip, p, p, p->relaxation_lp, p->mip, nullptr, nullptr, &found, &z, 0, 1,
                                  0, 0),
            0);
  EXPECT_LE(mip_incumbent_objective(mip->incumbent), before);
  ASSERT_EQ(heur_three_solution_agreement(E(m.env), mip, p, p, p->relaxation_lp, p->mip, nullptr, nullptr, &found, &z,
                                          0, 1, 0, 0),
            0);
  EXPECT_EQ(found, 0);
}


// Without an incumbent heuristic 30 takes its population from the problem's
// solution pool, newest first: the mutation sub-MIPs around the newest
// solution offer points (each checked on the model) and the best becomes the
// incumbent, at least as good as that solution and no better than the
// optimum 9.  A pool that is missing, empty or stale gives no population and
// the heuristic ends without a sub-MIP.
TEST(HeurCombination, PopulationFromThePoolWithoutAnIncumbent) {
  struct Case {
    const char *what;
    Pool pool;
    std::vector<std::vector<double>> solutions;   // oldest first
    double newest;                                 // objective of the last one (maximisation)
  };
  const Case cases[] = {
      {"no pool", Pool::kNone, {}, 0},
      {"empty pool", Pool::kEmpty, {}, 0},
      {"stale pool", Pool::kStale, {{0, 0, 0, 1}, {0, 0, 1, 1}}, 5},
      {"one solution", Pool::kFilled, {{0, 0, 0, 1}}, 2},
      {"two solutions", Pool::kFilled, {{1, 0, 0, 1}, {0, 0, 1, 1}}, 5},
      {"three solutions", Pool::kFilled, {{0, 1, 0, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}}, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Loaded m(kKnapsack);
    MipObject *mip = m.prepare();
    vrnlp *p = L(m.lp);
    Environment *env = E(m.env);
    ASSERT_NO_FATAL_FAILURE(set_up_pool(env, p, c.pool, c.solutions));
    ASSERT_FALSE(mip_incumbent_exists(mip->incumbent, nullptr));
    heurtest::OfferLog offers;
    int found = -1;
    double z = 0;
    ASSERT_EQ(heur_evolve_solutions(env, mip, p, p, p->relaxation_lp, p->mip, nullptr, nullptr, &found, &z, 0, 1, 0,
                                    0),
              0);
    if (c.pool != Pool::kFilled) {
      EXPECT_EQ(found, 0);
      EXPECT_TRUE(offers.offers.empty());
      EXPECT_FALSE(mip_incumbent_exists(mip->incumbent, nullptr));
      continue;
    }
    EXPECT_EQ(found, 1);
    ASSERT_FALSE(offers.offers.empty());
    for (const heurtest::Offer &o : offers.offers) {
      EXPECT_TRUE(o.holds) << o.why;
      EXPECT_LE(o.recomputed, 9 + 1e-9);
    }
    ASSERT_TRUE(mip_incumbent_exists(mip->incumbent, nullptr));
    // The incumbent in the minimisation form: between -9 and -newest.
    const double best = mip_incumbent_objective(mip->incumbent);
    EXPECT_LE(best, -c.newest + 1e-9);
    EXPECT_GE(best, -9 - 1e-9);
    EXPECT_NEAR(z, best, 1e-9);
  }
}


// Under a work deadline D the mutation passes of heuristic 30 start a new
// pass only while at most a third of D is spent: with the optimal incumbent
// alone (no hull, no crossover) and D the work of the unlimited run, the
// limited run stops after a few passes instead of spending all of D.
TEST(HeurCombination, MutationPassesKeepToAThirdOfTheDeadline) {
  auto run = [](double deadline_ticks) {
    Loaded m(kKnapsack);
    MipObject *mip = m.prepare();
    vrnlp *p = L(m.lp);
    Environment *env = E(m.env);
    const std::vector<double> optimum{1, 1, 0, 0};
    int ok = 0;
    EXPECT_EQ(heur_offer_solution(env, p, mip, optimum.data(), &ok, nullptr, nullptr), 0);
    EXPECT_EQ(ok, 1);
    WorkCounter *wc = env_counter(env);
    if (deadline_ticks < 1e75) {
      EXPECT_EQ(env_push_limits_with(env, 1e75, deadline_ticks), 0);
    }
    const uint64_t start = wc->count;
    int found = -1;
    double z = 0;
    EXPECT_EQ(heur_evolve_solutions(env, mip, p, p, p->relaxation_lp, p->mip, nullptr, nullptr, &found, &z, 0, 1, 0,
                                    0),
              0);
    const uint64_t spent = wc->count - start;
    if (deadline_ticks < 1e75) env_pop_limits_with(env);
    // Nothing beats the optimum 9 (minimisation form -9).
    EXPECT_EQ(found, 0);
    EXPECT_DOUBLE_EQ(mip_incumbent_objective(mip->incumbent), -9.0);
    return spent;
  };
  const uint64_t unlimited = run(1e75);
  ASSERT_GT(unlimited, 0u);
  const uint64_t limited = run(clk_ticks_from_units(unlimited));
  EXPECT_LT(static_cast<double>(limited), 0.6 * static_cast<double>(unlimited))
      << "limited " << limited << " unlimited " << unlimited;
}


// The stored start x0 = x1 = 1 awaiting repair, on the MIP object for the
// helper's lifetime.
struct StoredStart {
  MipObject *mip;
  std::vector<double> start{1, 1, 0, 0};
  double *starts[1] = {start.data()};
  explicit StoredStart(MipObject *m) : mip(m) {
    mip->start_vectors = starts;
    mip->start_vector_count = 1;
  }
  ~StoredStart() {
    mip->start_vectors = nullptr;
    mip->start_vector_count = 0;
  }
};

// The start repair of the root schedule prints its line only when it ran and
// only with the MIP display on: "succeeded" when it completes the stored
// start, "found nothing" when no repair can.
TEST(HeurSubmipSchedule, RepairLineAtTheRoot) {
  // min x0 + x1 + x2 + x3, 2 x0 + 2 x1 + 2 x2 + 2 x3 = 3: the LP is feasible,
  // no binary point is.
  const miptest::SmallMip odd{"odd", 1, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{2, 2, 2, 2}}, "E", {3}, "BBBB"};
  struct Case {
    const miptest::SmallMip *model;
    int found;
    double z;            // the point found, in minimisation form
    const char *said;    // the line of the outcome
    const char *other;   // the line of the other outcome
  };
  // The knapsack's repair completes the stored start x0 = x1 = 1, the optimum 9.
  const Case cases[] = {{&kKnapsack, 1, -9, "Repair heuristic succeeded.\n", "Repair heuristic found nothing."},
                        {&odd, 0, 0, "Repair heuristic found nothing.\n", "Repair heuristic succeeded."}};
  for (const Case &c : cases) {
    for (int display : {1, 0}) {
      SCOPED_TRACE(std::string(c.model->name) + " display " + std::to_string(display));
      Loaded m(*c.model);
      MipObject *mip = m.prepare();
      vrnlp *p = L(m.lp);
      VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, display);
      vtest::TextCapture results;
      VRNCHANNELptr channel = nullptr;
      ASSERT_EQ(VRNgetchannels(m.env, &channel, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(VRNaddfuncdest(m.env, channel, &results, &vtest::TextCapture::put), 0);
      StoredStart stored(mip);
      int found = -1;
      double z = 0;
      ASSERT_EQ(heur_run_submip_schedule(E(m.env), mip, p, p, p->relaxation_lp, p->mip, nullptr, nullptr, &found, &z,
                                         0, 1, 0, 0, 1, 1),
                0);
      EXPECT_EQ(found, c.found);
      if (c.found) {
        EXPECT_NEAR(z, c.z, 1e-9);
      } else {
        EXPECT_FALSE(mip_incumbent_exists(mip->incumbent, nullptr));
      }
      const bool printed = results.text.find(c.said) != std::string::npos;
      EXPECT_EQ(printed, display != 0) << results.text;
      EXPECT_EQ(results.text.find(c.other), std::string::npos);
      // In the root cut loop (full 0) no repair runs.
      results.text.clear();
      ASSERT_EQ(heur_run_submip_schedule(E(m.env), mip, p, p, p->relaxation_lp, p->mip, nullptr, nullptr, &found, &z,
                                         0, 1, 0, 0, 1, 0),
                0);
      EXPECT_EQ(results.text.find("Repair heuristic"), std::string::npos);
      // Nor at the root of a later pass of the solve (after a restart).
      mip->summary.restart_count = 1;
      ASSERT_EQ(heur_run_submip_schedule(E(m.env), mip, p, p, p->relaxation_lp, p->mip, nullptr, nullptr, &found, &z,
                                         0, 1, 0, 0, 1, 1),
                0);
      mip->summary.restart_count = 0;
      EXPECT_EQ(found, 0);
      EXPECT_EQ(results.text.find("Repair heuristic"), std::string::npos);
      VRNdelfuncdest(m.env, channel, &results, &vtest::TextCapture::put);
    }
  }
}


// Late in a timed opportunistic search on several threads (the stopwatch, read
// through the test value, past 0.9 of the time limit) the node schedule runs
// heuristic 23 by itself and the sub-MIP schedule takes heuristic 20 in place
// of the 1000/200 rule, each raising the run flag of value 2.  Without a time
// limit, early in one, with the automatic choices off, or in a deterministic
// search (one thread, or the deterministic parallel mode: the clock must not
// steer its path), neither.
TEST(HeurSubmipSchedule, LateInATimedSearch) {
  struct Case {
    double limit;     // seconds allowed (1e75: none)
    double elapsed;   // seconds the stopwatch shows
    int heurfreq;
    int mode;         // parallel mode of the search: -1 opportunistic, 1 deterministic
    int threads;      // threads of the run
    bool late;
  };
  const Case cases[] = {{1e75, 0.95e6, 1, -1, 2, false},
                        {1e6, 0.5e6, 1, -1, 2, false},
                        {1e6, 0.95e6, 1, -1, 2, true},
                        {1e6, 0.95e6, -1, -1, 2, false},
                        {1e6, 0.95e6, 1, 1, 2, false},
                        {1e6, 0.95e6, 1, -1, 1, false},
                        {1e6, 0.95e6, 1, 1, 1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + " elapsed " + std::to_string(c.elapsed) + " heurfreq " +
                 std::to_string(c.heurfreq) + " mode " + std::to_string(c.mode) + " threads " +
                 std::to_string(c.threads));
    Loaded m(kKnapsack);
    VRNsetintparam(m.env, VRN_PARAM_HEURFREQ, c.heurfreq);
    MipObject *mip = m.prepare();
    vrnlp *p = L(m.lp);
    Environment *env = E(m.env);
    const int32_t saved_mode = p->mip->search->parallel_mode, saved_threads = p->mip->thread_count;
    p->mip->search->parallel_mode = c.mode;
    p->mip->thread_count = c.threads;
    const std::vector<double> inc{0, 0, 1, 1};
    int ok = 0;
    ASSERT_EQ(heur_offer_solution(env, p, mip, inc.data(), &ok, nullptr, nullptr), 0);
    ASSERT_EQ(ok, 1);
    mip->counters[0] = 1;   // past the root: not the first-incumbent choice of 20
    ASSERT_EQ(p->mip->search->node_counter, 0);
    ASSERT_EQ(p->mip->search->random_fix_submip_frequency, 0);
    ASSERT_EQ(env_push_limits_with(env, c.limit, 1e75), 0);
    heur_set_test_elapsed(c.elapsed);
    const HeuristicStats *stats = mip->heuristic_stats;
    auto ran = [&](int id) { return stats->slot[id].n_found + stats->slot[id].n_fruitless; };
    env->run_flags = 0;
    int found = -1;
    double z = 0;
    ASSERT_EQ(heur_run_node_submip_schedule(env, mip, p, p, p->relaxation_lp, p->mip, nullptr, nullptr, &found, &z,
                                            0, 1, 0, 0),
              0);
    EXPECT_EQ((env->run_flags & 2) != 0, c.late);
    EXPECT_EQ(ran(23) > 0, c.late);
    env->run_flags = 0;
    ASSERT_EQ(heur_run_submip_schedule(env, mip, p, p, p->relaxation_lp, p->mip, nullptr, nullptr, &found, &z, 0, 1,
                                       0, 0, 0, 1),
              0);
    EXPECT_EQ((env->run_flags & 2) != 0, c.late);
    EXPECT_EQ(ran(20) > 0, c.late);
    // The 1000/200 rule picks 21 at node count 0 whenever the late rule does not.
    EXPECT_EQ(ran(21) > 0, !c.late && c.heurfreq != -1);
    // Every run left the incumbent at least as good and feasible.
    EXPECT_LE(mip_incumbent_objective(mip->incumbent), -5 + 1e-9);
    heur_set_test_elapsed(-1);
    env_pop_limits_with(env);
    p->mip->search->parallel_mode = saved_mode;
    p->mip->thread_count = saved_threads;
  }
}


// The node schedule's frequency tests count a thread's own nodes: a search
// worker's node counter advances by its stride (the worker count) per node,
// so the counter divided by the stride is what meets the frequency.  Four
// nodes of one worker at each stride, with the random-fixing sub-MIP (23) due
// every second node: it runs at two of them, whichever residue class the
// worker's counters keep.
TEST(HeurSubmipSchedule, FrequencyCountsTheWorkersOwnNodes) {
  struct Case {
    int64_t stride, first;   // the record's stride and the counter at the worker's first node
  };
  for (const Case c : {Case{1, 1}, Case{4, 1}, Case{4, 2}, Case{4, 7}, Case{3, 5}}) {
    SCOPED_TRACE("stride " + std::to_string(c.stride) + ", first counter " + std::to_string(c.first));
    Loaded m(kKnapsack);
    MipObject *mip = m.prepare();
    vrnlp *p = L(m.lp);
    Environment *env = E(m.env);
    MipSearchRecord *rec = p->mip->search;
    const std::vector<double> inc{0, 0, 1, 1};
    int ok = 0;
    ASSERT_EQ(heur_offer_solution(env, p, mip, inc.data(), &ok, nullptr, nullptr), 0);
    ASSERT_EQ(ok, 1);
    mip->counters[0] = 1;
    const int64_t saved_stride = rec->seqnum_stride, saved_counter = rec->node_counter,
                  saved_frequency = rec->random_fix_submip_frequency;
    rec->seqnum_stride = c.stride;
    rec->random_fix_submip_frequency = 2;
    const HeuristicStats *stats = mip->heuristic_stats;
    auto ran = [&](int id) { return stats->slot[id].n_found + stats->slot[id].n_fruitless; };
    for (int node = 0; node < 4; ++node) {
      rec->node_counter = c.first + node * c.stride;
      int found = -1;
      double z = 0;
      ASSERT_EQ(heur_run_node_submip_schedule(env, mip, p, p, p->relaxation_lp, p->mip, nullptr, nullptr, &found,
                                              &z, 0, 1, 0, 0),
                0);
    }
    EXPECT_EQ(ran(23), 2);
    EXPECT_LE(mip_incumbent_objective(mip->incumbent), -5 + 1e-9);
    rec->seqnum_stride = saved_stride;
    rec->node_counter = saved_counter;
    rec->random_fix_submip_frequency = saved_frequency;
  }
}

// Heuristic 31 through the dispatcher: with fewer than three solutions, or
// between incumbent updates, it runs nothing and the node LP is not copied;
// with three solutions and an update it has not seen it runs (the node LP is
// packed) and leaves the incumbent at least as good.
TEST(HeurCombination, AgreementIdleWithoutNodeCopy) {
  Loaded m(kKnapsack);
  VRNsetintparam(m.env, VRN_PARAM_HEURFREQ, 1);   // unlimited budgets
  MipObject *mip = m.prepare();
  vrnlp *p = L(m.lp);
  Environment *env = E(m.env);
  auto offer = [&](std::vector<double> x) {
    int ok = 0;
    ASSERT_EQ(heur_offer_solution(env, p, mip, x.data(), &ok, nullptr, nullptr), 0);
    ASSERT_EQ(ok, 1);
  };
  // Returns the snapshots the run took.
  auto run31 = [&]() {
    const int64_t before = heur_node_pack_snapshots();
    int found = -1;
    double z = 0;
    EXPECT_EQ(heur_run_heuristic(env, mip->heuristic_stats, 31, mip, p, p, p->relaxation_lp, p->mip, nullptr, nullptr,
                                 nullptr, 0, 1, 0, 0, &found, &z, -1),
              0);
    if (found) {
      EXPECT_NEAR(z, mip_incumbent_objective(mip->incumbent), 1e-9);
    }
    return heur_node_pack_snapshots() - before;
  };
  ASSERT_EQ(mip_resize_incumbent_history(env, mip->incumbent, 4), 0);
  offer({0, 0, 0, 1});   // 2
  EXPECT_EQ(run31(), 0);
  offer({0, 0, 1, 1});   // 5
  EXPECT_EQ(run31(), 0);
  offer({1, 0, 0, 1});   // 7
  ASSERT_EQ(mip_incumbent_history_count(mip->incumbent), 2);
  ASSERT_EQ(heur_three_solution_agreement_due(mip, p->mip->search), 1);
  EXPECT_GT(run31(), 0);
  EXPECT_LE(mip_incumbent_objective(mip->incumbent), -7 + 1e-9);
  EXPECT_EQ(run31(), 0);   // no update since its run
}


// The schedules count themselves as heuristics in progress on the search
// record while they run (an incumbent offered from inside sees the count
// raised) and lower the count on every exit.
TEST(HeurSubmipSchedule, CountOfHeuristicsInProgress) {
  Loaded m(kKnapsack);
  MipObject *mip = m.prepare();
  vrnlp *p = L(m.lp);
  Environment *env = E(m.env);
  MipSearchRecord *search = p->mip->search;
  ASSERT_EQ(search->heuristics_in_progress, 0);
  struct Seen {
    MipSearchRecord *search;
    int offers = 0, least = 1 << 30;
  } seen{search};
  heur_set_offer_hook(
      [](void *data, const vrnlp *, int, const double *, int, double, double) {
        auto *s = static_cast<Seen *>(data);
        ++s->offers;
        s->least = std::min(s->least, static_cast<int>(s->search->heuristics_in_progress));
      },
      &seen);
  StoredStart stored(mip);
  int found = -1;
  double z = 0;
  // At the root the schedule repairs the stored start (schedule and repair loop).
  EXPECT_EQ(heur_run_submip_schedule(env, mip, p, p, p->relaxation_lp, p->mip, nullptr, nullptr, &found, &z, 0, 1, 0,
                                     0, 1, 1),
            0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(search->heuristics_in_progress, 0);
  ASSERT_GT(seen.offers, 0);
  EXPECT_GE(seen.least, 2);
  // Every entry lowers the count again on its way out, with the skip switch
  // off and on.
  vrnlp *lp = p->relaxation_lp;
  const std::function<int()> entries[] = {
      [&] { return heur_run_node_submip_schedule(env, mip, p, p, lp, p->mip, nullptr, nullptr, &found, &z, 0, 1, 0, 0); },
      [&] { return heur_repair_starts(env, mip, p, p, lp, p->mip, nullptr, nullptr, &found, &z, 0, 1, 0, 0); },
      [&] { return heur_run_submip_schedule(env, mip, p, p, lp, p->mip, nullptr, nullptr, &found, &z, 0, 1, 0, 0, 1, 1); },
      [&] { return heur_evolve_solutions(env, mip, p, p, lp, p->mip, nullptr, nullptr, &found, &z, 0, 1, 0, 0); },
      [&] { return heur_three_solution_agreement(env, mip, p, p, lp, p->mip, nullptr, nullptr, &found, &z, 0, 1, 0, 0); },
  };
  for (int skip : {0, 1}) {
    env->mip_params->skip_submip_schedules = skip;
    for (const auto &entry : entries) {
      EXPECT_EQ(entry(), 0);
      EXPECT_EQ(search->heuristics_in_progress, 0);
    }
  }
  env->mip_params->skip_submip_schedules = 0;
  heur_set_offer_hook(nullptr, nullptr);
}

}  // namespace
