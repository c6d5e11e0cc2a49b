// Primal simplex on small crafted LPs: status, objective, x, pi, slacks and
// reduced costs, checked against conditions the test derives itself (primal
// feasibility, dual feasibility and complementary slackness) and against
// optima worked out by hand; every pricing rule on small Netlib models, with
// valgrind's memcheck watching for reads of unwritten memory when it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "free_superbasic_lp.h"
#include "optimality.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "test_support.h"
#include "virnolib.h"

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define VTEST_HAVE_MEMCHECK 1
#endif
#endif

namespace {

using Lp = vtest::DenseLp;
// A problem loaded through VRNcopylp.
using Loaded = vtest::LoadedLp;

const double INF = 1e20;

std::vector<Lp> crafted() {
  return {
      // min -x - y, x + y <= 4, x <= 3: optimum -4.
      {"plain", 1, {-1, -1}, {0, 0}, {INF, INF}, {{1, 1}, {1, 0}}, "LL", {4, 3}, {}, 1, -4},
      // max 3x + 2y, x + y <= 4, x + 3y <= 6, x <= 3: optimum 11 at (3, 1).
      {"max", -1, {3, 2}, {0, 0}, {3, INF}, {{1, 1}, {1, 3}}, "LL", {4, 6}, {}, 1, 11},
      // min x + y, x + y >= 2, x - y = 0: equality row, optimum 2.
      {"equality", 1, {1, 1}, {0, 0}, {INF, INF}, {{1, 1}, {1, -1}}, "GE", {2, 0}, {}, 1, 2},
      // min x, x >= 1 and x <= 0: infeasible.
      {"infeasible", 1, {1}, {0}, {INF}, {{1}, {1}}, "GL", {1, 0}, {}, 3, 0},
      // min -x, x - y <= 1, y free: unbounded.
      {"unbounded", 1, {-1, 0}, {0, -INF}, {INF, INF}, {{1, -1}}, "L", {1}, {}, 2, 0},
      // free column: min x with x >= -5 through a row, x free: optimum -5.
      {"free", 1, {1}, {-INF}, {INF}, {{1}}, "G", {-5}, {}, 1, -5},
      // ranged row 2 <= x + y <= 5, min -x - 2y with y <= 1: optimum -6 (x 4, y 1).
      {"ranged", 1, {-1, -2}, {0, 0}, {INF, 1}, {{1, 1}}, "R", {2}, {3}, 1, -6},
      // fixed column y = 2: min x + y, x + y >= 3: optimum 3.
      {"fixed", 1, {1, 1}, {0, 2}, {INF, 2}, {{1, 1}}, "G", {3}, {}, 1, 3},
      // contradictory bounds: infeasible.
      {"contradictory", 1, {1}, {2}, {1}, {{1}}, "L", {5}, {}, 3, 0},
      // an empty row (0 <= 1) and an empty column with cost -1 at its upper bound 2.
      {"empty", 1, {1, -1}, {0, 0}, {INF, 2}, {{0, 0}, {1, 0}}, "LG", {1, 1}, {}, 1, -1},
      // degenerate: several constraints active at the optimum.
      {"degenerate", 1, {-1, -1, -1}, {0, 0, 0}, {INF, INF, INF},
       {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}, "LLLL", {1, 1, 1, 1.5}, {}, 1, -1.5},
      // negative lower bounds and upper bounds only.
      {"bounds", 1, {1, -1}, {-3, -INF}, {INF, 4}, {{1, 1}}, "G", {-10}, {}, 1, -7},
  };
}

}  // namespace

TEST(PrimalSimplex, CraftedTable) {
  for (const Lp &t : crafted()) {
    SCOPED_TRACE(t.name);
    Loaded L(t);
    // The primal simplex decides each case itself (presolve would settle some first).
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_PREIND, 0), 0);
    ASSERT_EQ(VRNprimopt(L.env, L.lp), 0);
    int stat = VRNgetstat(L.env, L.lp);
    EXPECT_EQ(stat, t.status) << t.name;
    if (t.status == 1) {
      EXPECT_EQ(vtest::dense_optimum_fault(t, L), "") << t.name;
    }
  }
}

namespace {

// A shared Netlib model loaded into a fresh environment, presolve off.
struct Model : vtest::ReadModel {
  explicit Model(const std::string &name) : vtest::ReadModel(name, {{VRN_PARAM_PREIND, 0}}) {}
};

// Collects the texts of a channel (0 results, 1 warning).
struct Captured {
  vtest::Sink sink;
  Environment *env;
  vrnchannel *channel;
  Captured(VRNENVptr e, int which) : env(e), channel(e->channel_ptr[which == 0 ? 2 : 1]) {
    msg_add_func_dest(env, channel, &sink, &vtest::Sink::put);
  }
  ~Captured() { msg_del_func_dest(env, channel, &sink, &vtest::Sink::put); }
  bool has(const std::string &t) const { return sink.all().find(t) != std::string::npos; }
};

double objective(VRNENVptr env, VRNLPptr lp) {
  double z = 0;
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  return z;
}

}  // namespace

// A handful of small Netlib models, run in every build (the whole set runs on a
// Release build under the netlib label).
TEST(PrimalSimplex, SmallNetlibModels) {
  const std::pair<const char *, double> models[] = {
      {"afiro", -464.7531429}, {"sc50a", -64.57507706}, {"adlittle", 225494.9632}, {"blend", -30.81214985}};
  for (auto &m : models) {
    Model M(m.first);
    ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
    EXPECT_EQ(VRNgetstat(M.env, M.lp), 1) << m.first;
    EXPECT_NEAR(objective(M.env, M.lp), m.second, 1e-6 * std::fabs(m.second)) << m.first;
  }
}

TEST(PrimalSimplex, LogLinesOfTheIterations) {
  {
    Model M("afiro");
    Captured out(M.env, 0);
    ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
    EXPECT_TRUE(out.has("\nIteration log . . .\n"));
    char line[128];
    std::snprintf(line, sizeof(line), "Iteration: %5lld    Objective     = %20.6f\n", static_cast<long long>(13),
                  -464.753143);
    bool objective_line = false;
    for (const std::string &l : out.sink.lines)
      if (l.rfind("Iteration: ", 0) == 0 && l.find("    Objective     = ") == 16) objective_line = true;
    EXPECT_TRUE(objective_line) << out.sink.all();
    EXPECT_TRUE(out.has("Switched to devex.\n")) << out.sink.all();
  }
  {
    Model M("scagr7");
    Captured out(M.env, 0);
    ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
    EXPECT_TRUE(out.has("Switched to steepest-edge.\n")) << out.sink.all();
  }
  {
    Model M("israel");
    Captured out(M.env, 0);
    ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
    EXPECT_TRUE(out.has("Removing shift (1).\n")) << out.sink.all();
    EXPECT_EQ(VRNgetstat(M.env, M.lp), 1);
  }
  {
    Model M("adlittle");
    ASSERT_EQ(VRNsetintparam(M.env, VRN_PARAM_PERIND, 1), 0);
    Captured out(M.env, 0);
    ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
    EXPECT_TRUE(out.has("Perturbation started.\n")) << out.sink.all();
    EXPECT_TRUE(out.has("Removing perturbation.\n")) << out.sink.all();
    // The final status refers to the unperturbed problem.
    EXPECT_EQ(VRNgetstat(M.env, M.lp), 1);
    EXPECT_NEAR(objective(M.env, M.lp), 225494.9632, 1e-6 * 225494.9632);
  }
}

TEST(PrimalSimplex, ContradictoryBoundsWarnOnceAndGiveInfeasible) {
  Lp t{"contra", 1, {1, 1, 1}, {2, 3, 0}, {1, 1, 1}, {{1, 1, 1}}, "L", {5}, {}, 3, 0};
  Loaded L(t);
  Captured warn(L.env, 1);
  // The simplex's own bound check (presolve would find the bounds first).
  ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_PREIND, 0), 0);
  ASSERT_EQ(VRNprimopt(L.env, L.lp), 0);
  EXPECT_EQ(VRNgetstat(L.env, L.lp), 3);
  int count = 0;
  for (const std::string &l : warn.sink.lines)
    if (l.find("contradictory") != std::string::npos) ++count;
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(warn.has("Warning:  Bounds on 'x1' contradictory.\n")) << warn.sink.all();
}

TEST(PrimalSimplex, IterationLimitZeroGivesStatus10) {
  Model M("afiro");
  ASSERT_EQ(VRNsetlongparam(M.env, VRN_PARAM_ITLIM, 0), 0);
  ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
  EXPECT_EQ(VRNgetstat(M.env, M.lp), 10);
  EXPECT_EQ(VRNgetitcnt(M.env, M.lp), 0);
}

namespace {
int stop_at_third(VRNCENVptr, void *, int wherefrom, void *handle) {
  int *calls = static_cast<int *>(handle);
  EXPECT_EQ(wherefrom, 1);
  return ++*calls >= 3;
}
}  // namespace

TEST(PrimalSimplex, LpCallbackStopGivesStatus13) {
  Model M("adlittle");
  int calls = 0;
  ASSERT_EQ(VRNsetlpcallbackfunc(M.env, stop_at_third, &calls), 0);
  ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
  EXPECT_EQ(VRNgetstat(M.env, M.lp), 13);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(VRNgetitcnt(M.env, M.lp), 3);
}

TEST(PrimalSimplex, TwoRunsGiveIdenticalCountsTicksAndSolutions) {
  auto run = [](std::vector<double> *x, long long *it, double *ticks) {
    Model M("scagr7");
    double t0 = 0, t1 = 0;
    VRNgetdettime(M.env, &t0);
    ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
    VRNgetdettime(M.env, &t1);
    *it = VRNgetitcnt(M.env, M.lp);
    *ticks = t1 - t0;
    x->resize(VRNgetnumcols(M.env, M.lp));
    ASSERT_EQ(VRNgetx(M.env, M.lp, x->data(), 0, static_cast<int>(x->size()) - 1), 0);
  };
  std::vector<double> x1, x2;
  long long i1 = 0, i2 = 0;
  double t1 = 0, t2 = 0;
  run(&x1, &i1, &t1);
  run(&x2, &i2, &t2);
  EXPECT_EQ(i1, i2);
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(x1, x2);
}

TEST(PrimalSimplex, AllocationFailureLeavesTheModelAsItWas) {
  // A fixed column makes the run set it aside (bounds and right-hand side
  // shifted); whatever allocation fails, the model comes back unchanged.
  Lp t{"shifted", 1, {1, 1, 2}, {0, 2, -1}, {INF, 2, 4}, {{1, 1, 1}, {1, -1, 0}}, "GL", {3, 1}, {}, 1, 0};
  for (int budget = 0; budget < 400; ++budget) {
    Loaded L(t);
    auto snapshot = [&](std::vector<double> *v) {
      v->assign(3 * 3 + 2, 0);
      VRNgetlb(L.env, L.lp, v->data(), 0, 2);
      VRNgetub(L.env, L.lp, v->data() + 3, 0, 2);
      VRNgetobj(L.env, L.lp, v->data() + 6, 0, 2);
      VRNgetrhs(L.env, L.lp, v->data() + 9, 0, 1);
    };
    std::vector<double> before, after;
    snapshot(&before);
    Environment *env = L.env;
    vtest::FailingAllocator fa(budget);
    Allocator *own = env->allocator;
    env->allocator = &fa.base;
    int st = VRNprimopt(L.env, L.lp);
    env->allocator = own;
    EXPECT_TRUE(st == 0 || st == 1001) << "budget " << budget << " status " << st;
    snapshot(&after);
    EXPECT_EQ(before, after) << "budget " << budget;
    if (st == 0 && VRNgetstat(L.env, L.lp) == 1) {
      EXPECT_NEAR(objective(L.env, L.lp), 2, 1e-9);
      EXPECT_GT(budget, 0);
      break;
    }
  }
}

TEST(PrimalSimplex, WarmStartsFromTheStoredBasis) {
  Model M("adlittle");
  ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
  double z1 = objective(M.env, M.lp);
  EXPECT_GT(VRNgetitcnt(M.env, M.lp), 0);
  // Solved again from its own optimal basis: no iteration.
  ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
  EXPECT_EQ(VRNgetstat(M.env, M.lp), 1);
  EXPECT_EQ(VRNgetitcnt(M.env, M.lp), 0);
  EXPECT_NEAR(objective(M.env, M.lp), z1, 1e-9 * std::fabs(z1));
  // A changed cost starts from the stored basis and ends optimal for the new costs.
  int j = 0;
  double c = 0;
  ASSERT_EQ(VRNgetobj(M.env, M.lp, &c, j, j), 0);
  double nc = c + 1000;
  ASSERT_EQ(VRNchgobj(M.env, M.lp, 1, &j, &nc), 0);
  ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
  EXPECT_EQ(VRNgetstat(M.env, M.lp), 1);
  double pinf = 1, dinf = 1;
  EXPECT_EQ(VRNgetdblquality(M.env, M.lp, &pinf, VRN_MAX_PRIMAL_INFEAS), 0);
  EXPECT_EQ(VRNgetdblquality(M.env, M.lp, &dinf, VRN_MAX_DUAL_INFEAS), 0);
  EXPECT_LT(pinf, 1e-6);
  EXPECT_LT(dinf, 1e-6);
}

// An unscaled model whose column of tiny entries (7e-5 against 9e5 in its row)
// gives an entering direction with entries near 1e-10: they still block, and
// the step they allow (about 7e16) leads to the bounded optimum.  Taken for a
// ray, the run would report the model unbounded.  The dual's phase 1 meets
// the same column: its box problem leaves a dual infeasibility whose basic
// violation (about 8e-11) lies under the feasibility tolerance, which is no
// proof of unboundedness.  At the optimum x0 = x2 = -5,
// row 0 holds x1 = -(200 + 2e5) / 0.002 and row 1 gives x3.
TEST(PrimalSimplex, AnUnscaledColumnOfTinyEntriesIsNotTakenForARay) {
  const double x1 = -(200.0 + 40000.0 * 5) / 0.002;
  const double x3 = (600.0 * 5 - 50000.0 * x1 + 900000.0 * 5) / 7e-5;
  const double optimum = 5000.0 * -5 - 900000.0 * x1 + 10000.0 * -5 + 0.002 * x3;
  const Lp t{"tiny",
             -1,
             {5000, -900000, 10000, 0.002},
             {-5, -INF, -5, -5},
             {INF, INF, INF, INF},
             {{40000, -0.002, 0, 0}, {600, 50000, 900000, 7e-5}},
             "LL",
             {200, 0},
             {},
             1,
             optimum};
  for (int method : {VRN_ALG_PRIMAL, VRN_ALG_SIFTING, VRN_ALG_DUAL, VRN_ALG_CONCURRENT}) {
    SCOPED_TRACE("method " + std::to_string(method));
    Loaded L(t);
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_PREIND, 0), 0);
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_LPMETHOD, method), 0);
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_THREADS, 2), 0);
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_SIMDISPLAY, 1), 0);
    vtest::TextCapture res;
    VRNCHANNELptr cres = nullptr, cwarn = nullptr, cerr = nullptr, clog = nullptr;
    VRNgetchannels(L.env, &cres, &cwarn, &cerr, &clog);
    VRNaddfuncdest(L.env, cres, &res, &vtest::TextCapture::put);
    ASSERT_EQ(VRNlpopt(L.env, L.lp), 0);
    VRNdelfuncdest(L.env, cres, &res, &vtest::TextCapture::put);
    ASSERT_EQ(VRNgetstat(L.env, L.lp), 1);
    EXPECT_EQ(vtest::solution_fault(L.env, L.lp, true), "");
    EXPECT_NEAR(objective(L.env, L.lp), optimum, 1e-9 * optimum);
    // The concurrent race is between the primal and a dual that ends
    // unbounded and hands over to the primal: whichever wins, the primal made
    // the last iterations, and the log says so.
    if (method == VRN_ALG_CONCURRENT) {
      EXPECT_NE(res.text.find("\nPrimal simplex solved model.\n"), std::string::npos) << res.text;
      EXPECT_EQ(res.text.find("Dual simplex solved model."), std::string::npos) << res.text;
    }
  }
}

// An empty row 0 >= 5 makes the rows infeasible while x0, with cost -1 and no
// upper bound, improves without end: the problem is infeasible and unbounded
// at once.  The dual's phase 1 keeps x0's dual infeasibility, which proves
// nothing about the rows; without presolve every method answers what holds
// (infeasible, or infeasible or unbounded, as presolve does), never an
// unbounded status without a feasible point.
TEST(PrimalSimplex, AnInfeasibleModelWithAnImprovingRayIsNotAnsweredUnbounded) {
  const Lp t{"both", 1, {-1, 1}, {0, 0}, {INF, 4}, {{0, 0}, {-1, 1}}, "GL", {5, 1}, {}, 3, 0};
  for (int scaling : {-1, 0}) {
    for (int method : {VRN_ALG_PRIMAL, VRN_ALG_DUAL, VRN_ALG_CONCURRENT}) {
      SCOPED_TRACE("method " + std::to_string(method) + " scaling " + std::to_string(scaling));
      Loaded L(t);
      ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_PREIND, 0), 0);
      ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_SCAIND, scaling), 0);
      ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_LPMETHOD, method), 0);
      ASSERT_EQ(VRNlpopt(L.env, L.lp), 0);
      const int st = VRNgetstat(L.env, L.lp);
      EXPECT_TRUE(st == VRN_STAT_INFEASIBLE || st == VRN_STAT_INForUNBD) << "status " << st;
      if (method == VRN_ALG_DUAL) {
        EXPECT_EQ(st, VRN_STAT_INForUNBD);
      }
    }
  }
}

// A column whose entries in an equality row are tiny, with every other column
// of that row fixed: the row puts the column basic beyond its bounds by far
// more than the tolerance in its own units, while at the bound it violates the
// row is off by almost nothing.  Phase 1 has no column to enter there, which
// is no proof of infeasibility: the primal (presolve off, so that no reduction
// settles the row first) must reach the optimum the test worked out, checked
// for feasibility and complementary slackness on the test's own data, at every
// scaling; where the row misses by more than the tolerance at every point of
// the bounds, the answer stays infeasible.
TEST(PrimalSimplex, BasicColumnsOfTinyEntriesBeyondTheirBoundsLeaveTheBasis) {
  const std::vector<Lp> cases = {
      // 3e-11 x1 + x2 = 1 + 3.015e-11 with x2 = 1 wants x1 = 1.005: max x1 at 1.
      {"one row, above", -1, {1, 0}, {0, 1}, {1, 1}, {{3e-11, 1}}, "E", {1 + 3e-11 * 1.005}, {}, 1, 1},
      // The same row wanting x1 = -0.005: min x1 at 0.
      {"one row, below", 1, {1, 0}, {0, 1}, {1, 1}, {{3e-11, 1}}, "E", {1 - 3e-11 * 0.005}, {}, 1, 0},
      // A ranged row 1e-14 wide wanting x1 in [1.004, 1.0045]: min -x1 at 1.
      {"ranged", 1, {-1, 0}, {0, 3}, {1, 3}, {{2e-11, 1}}, "R", {3 + 2e-11 * 1.004}, {1e-14}, 1, -1},
      // 1e-10 x1 + x3 = 5 + 1.004e-10 with x3 = 5 wants x1 = 1.004 > 1;
      // x1 + x2 <= 3: min -x1 - x2 at x1 = 1, x2 = 2.
      {"above, beside a row", 1, {-1, -1, 0}, {0, 0, 5}, {1, 10, 5},
       {{1e-10, 0, 1}, {1, 1, 0}}, "EL", {5 + 1.004e-10, 3}, {}, 1, -3},
      // -1e-11 x1 + x3 = 2 + 6e-14 wants x1 = -0.006 < 0: min x1 + x2 with
      // x1 + x2 >= 1 at x1 = 0, x2 = 1 (x2 costs no more than x1).
      {"below, beside a row", 1, {1, 1, 0}, {0, 0, 2}, {1, 10, 2},
       {{-1e-11, 0, 1}, {1, 1, 0}}, "EG", {2 + 6e-14, 1}, {}, 1, 1},
      // Two equality rows wanting x1 = 1.004 > 1 and x2 = 2.01 > 2: min -x1 - x2 at (1, 2).
      {"two rows", 1, {-1, -1, 0, 0}, {0, 0, 5, -2}, {1, 2, 5, -2},
       {{1e-10, 0, 1, 0}, {0, -3e-12, 0, 1}}, "EE", {5 + 1.004e-10, -2 - 3e-12 * 2.01}, {}, 1, -3},
      // The same with a third row binding neither: max x1 + x2 - x3 at x1 = 1,
      // x2 = 2, x3 = 0.
      {"two rows and a third", -1, {1, 1, -1, 0, 0}, {0, 0, 0, 1, -3}, {1, 2, 10, 1, -3},
       {{2e-11, 0, 0, 1, 0}, {0, 3e-12, 0, 0, -1}, {1, 1, 1, 0, 0}}, "EEG",
       {1 + 2.01e-11, 3 + 2.03 * 3e-12, 1}, {}, 1, 3},
      // x1's bound makes the second row bind: min -2 x1 - x2 with x1 + x2 <=
      // 1.5 and x1 wanted at 1.003 by the tiny row: x1 = 1, x2 = 0.5.
      {"binding beside", 1, {-2, -1, 0}, {0, 0, -4}, {1, INF, -4},
       {{-5e-12, 0, 1}, {1, 1, 0}}, "EL", {-4 - 5e-12 * 1.003, 1.5}, {}, 1, -2.5},
      // Missed by more than the tolerance everywhere in [0, 1]: 1e-3 x1 + x3 =
      // 5 + 1.01e-3 is off by 1e-5 at x1 = 1.
      {"infeasible", 1, {-1, -1, 0}, {0, 0, 5}, {1, 10, 5},
       {{1e-3, 0, 1}, {1, 1, 0}}, "EL", {5 + 1.01e-3, 3}, {}, 3, 0},
  };
  for (const Lp &t : cases)
    for (int scaling : {-1, 0, 1}) {
      SCOPED_TRACE(t.name + " scaling " + std::to_string(scaling));
      Loaded L(t, true);
      ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_PREIND, 0), 0);
      ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_SCAIND, scaling), 0);
      ASSERT_EQ(VRNprimopt(L.env, L.lp), 0);
      const int stat = VRNgetstat(L.env, L.lp);
      EXPECT_EQ(stat, t.status);
      if (stat == VRN_STAT_OPTIMAL && t.status == VRN_STAT_OPTIMAL) {
        EXPECT_EQ(vtest::dense_optimum_fault(t, L, 1e-9), "");
      }
    }
}

namespace {

// A partition model: g groups of k columns in [0, 1] with costs c, one row
// "the group sums to 1" per group, and chain rows x(t, j) - x(t + 1, j) <= 0
// between neighbouring groups, with redundant rows x(t, j) - x(t + 1, j) -
// x(t + 1, j') <= 0 beside them.  Equal group sums and the chains force every
// group to the same point y of the unit simplex, so the optimum is the
// smallest column sum of c over the groups.  Its slack basis leaves every
// group row infeasible and every other row degenerate at 0.
struct PartitionModel {
  int groups, width;
  std::vector<double> cost;  // by column t * width + j
  double optimum = 0;
  PartitionModel(int g, int k, unsigned seed, bool unit_costs) : groups(g), width(k) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(1.0, 2.0);
    cost.resize(static_cast<size_t>(g * k));
    for (double &c : cost) c = unit_costs ? 1.0 : std::round(u(rng) * 64) / 64;
    optimum = 1e30;
    for (int j = 0; j < k; ++j) {
      double s = 0;
      for (int t = 0; t < g; ++t) s += cost[static_cast<size_t>(t * k + j)];
      optimum = std::min(optimum, s);
    }
  }
  // Loads the model into lp; 0 or the loader's status.
  int load(VRNENVptr env, VRNLPptr lp, unsigned seed) const {
    std::mt19937 rng(seed);
    const int n = groups * width;
    std::vector<std::vector<std::pair<int, double>>> rows;
    std::string sense;
    std::vector<double> rhs;
    for (int t = 0; t < groups; ++t) {
      std::vector<std::pair<int, double>> r;
      for (int j = 0; j < width; ++j) r.emplace_back(t * width + j, 1.0);
      rows.push_back(r);
      sense += 'E';
      rhs.push_back(1);
    }
    for (int t = 0; t + 1 < groups; ++t)
      for (int j = 0; j < width; ++j) {
        rows.push_back({{t * width + j, 1.0}, {(t + 1) * width + j, -1.0}});
        int other = static_cast<int>(rng() % static_cast<unsigned>(width));
        if (other == j) other = (j + 1) % width;
        rows.push_back({{t * width + j, 1.0}, {(t + 1) * width + j, -1.0}, {(t + 1) * width + other, -1.0}});
        sense += "LL";
        rhs.push_back(0);
        rhs.push_back(0);
      }
    std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(n));
    for (size_t i = 0; i < rows.size(); ++i)
      for (auto [c, v] : rows[i]) cols[static_cast<size_t>(c)].emplace_back(static_cast<int>(i), v);
    std::vector<int> beg, cnt, ind;
    std::vector<double> val, lb(static_cast<size_t>(n), 0.0), ub(static_cast<size_t>(n), 1.0);
    for (const auto &c : cols) {
      beg.push_back(static_cast<int>(ind.size()));
      cnt.push_back(static_cast<int>(c.size()));
      for (auto [i, v] : c) {
        ind.push_back(i);
        val.push_back(v);
      }
    }
    return VRNcopylp(env, lp, n, static_cast<int>(rows.size()), 1, cost.data(), rhs.data(), sense.c_str(), beg.data(),
                     cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr);
  }
};

}  // namespace

// The primal simplex on degenerate partition models: every case ends optimal
// at the model's own optimum, and the solution with its basis passes the
// optimality check on the model.
TEST(PrimalSimplex, DegeneratePartitionModelsReachTheirOptimum) {
  struct Case {
    int groups, width;
    unsigned seed;
    bool unit_costs;
  };
  const Case cases[] = {{12, 10, 1, true}, {12, 10, 2, false}, {20, 16, 3, false}, {30, 8, 4, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.groups) + "x" + std::to_string(c.width) + " seed " + std::to_string(c.seed));
    vtest::ApiEnv E;
    ASSERT_EQ(VRNsetintparam(E.env, VRN_PARAM_PREIND, 0), 0);
    int st = 0;
    VRNLPptr lp = VRNcreateprob(E.env, &st, "partition");
    ASSERT_NE(lp, nullptr);
    PartitionModel M(c.groups, c.width, c.seed, c.unit_costs);
    ASSERT_EQ(M.load(E.env, lp, c.seed), 0);
    ASSERT_EQ(VRNprimopt(E.env, lp), 0);
    EXPECT_EQ(VRNgetstat(E.env, lp), 1);
    double z = 0;
    EXPECT_EQ(VRNgetobjval(E.env, lp, &z), 0);
    EXPECT_NEAR(z, M.optimum, 1e-7 * M.optimum);
    EXPECT_EQ(vtest::solution_fault(E.env, lp, true), "");
    VRNfreeprob(E.env, &lp);
  }
}

namespace {

// A covering model: m rows sum over a random third of the n columns >= b_i,
// the b_i spread over [1, 10] in steps of 1/4, costs in [1, 2], columns
// nonnegative.  On the slack basis every row is infeasible, and an entering
// column meets its rows' breakpoints at many distinct steps.
int load_covering(VRNENVptr env, VRNLPptr lp, int m, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(n));
  std::vector<double> rhs, cost(static_cast<size_t>(n)), lb(static_cast<size_t>(n), 0.0),
      ub(static_cast<size_t>(n), 1e20);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j)
      if (rng() % 3 == 0) cols[static_cast<size_t>(j)].emplace_back(i, 1.0 + static_cast<double>(rng() % 4));
    rhs.push_back(1.0 + static_cast<double>(rng() % 37) / 4);
  }
  for (double &c : cost) c = 1.0 + static_cast<double>(rng() % 64) / 64;
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (const auto &c : cols) {
    beg.push_back(static_cast<int>(ind.size()));
    cnt.push_back(static_cast<int>(c.size()));
    for (auto [i, v] : c) {
      ind.push_back(i);
      val.push_back(v);
    }
  }
  const std::string sense(static_cast<size_t>(m), 'G');
  return VRNcopylp(env, lp, n, m, 1, cost.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(), ind.data(),
                   val.data(), lb.data(), ub.data(), nullptr);
}

}  // namespace

// The primal simplex on covering models whose phase 1 passes many blocks of
// breakpoints in one ratio test: optimal, the solution with its basis passes
// the optimality check on the model, and its objective is the dual simplex's
// on the same model.
TEST(PrimalSimplex, PhaseOneLongStepsOnCoveringModelsReachTheOptimum) {
  const std::pair<int, int> sizes[] = {{40, 30}, {80, 60}, {150, 40}};
  unsigned seed = 11;
  for (auto [m, n] : sizes) {
    SCOPED_TRACE(std::to_string(m) + "x" + std::to_string(n));
    double z[2] = {0, 0};
    for (int method = 0; method < 2; ++method) {
      vtest::ApiEnv E;
      ASSERT_EQ(VRNsetintparam(E.env, VRN_PARAM_PREIND, 0), 0);
      int st = 0;
      VRNLPptr lp = VRNcreateprob(E.env, &st, "covering");
      ASSERT_NE(lp, nullptr);
      ASSERT_EQ(load_covering(E.env, lp, m, n, seed), 0);
      ASSERT_EQ(method == 0 ? VRNprimopt(E.env, lp) : VRNdualopt(E.env, lp), 0);
      EXPECT_EQ(VRNgetstat(E.env, lp), 1);
      EXPECT_EQ(VRNgetobjval(E.env, lp, &z[method]), 0);
      EXPECT_EQ(vtest::solution_fault(E.env, lp, true), "");
      VRNfreeprob(E.env, &lp);
    }
    EXPECT_NEAR(z[0], z[1], 1e-8 * std::max(1.0, std::fabs(z[1])));
    ++seed;
  }
}

namespace {

// A sparse covering model of m rows and 2m columns: column j covers rows j
// mod m and (7j + 3) mod m with coefficients in [1, 4], the rows ask for
// [1, 10], costs in [1, 2], columns in [0, 20], and every fifth column is fixed
// at 1.  Two entries per column pass the size gate of the primal's pivot
// batches.
int load_sparse_covering(VRNENVptr env, VRNLPptr lp, int m, unsigned seed) {
  std::mt19937 rng(seed);
  const int n = 2 * m;
  std::vector<int> beg, cnt, ind;
  std::vector<double> val, cost, lb, ub, rhs;
  for (int j = 0; j < n; ++j) {
    const int a = j % m, b = (7 * j + 3) % m;
    beg.push_back(static_cast<int>(ind.size()));
    ind.push_back(std::min(a, b));
    val.push_back(1.0 + static_cast<double>(rng() % 4));
    if (a != b) {
      ind.push_back(std::max(a, b));
      val.push_back(1.0 + static_cast<double>(rng() % 4));
    }
    cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    cost.push_back(1.0 + static_cast<double>(rng() % 64) / 64);
    lb.push_back(j % 5 == 0 ? 1.0 : 0.0);
    ub.push_back(j % 5 == 0 ? 1.0 : 20.0);
  }
  for (int i = 0; i < m; ++i) rhs.push_back(1.0 + static_cast<double>(rng() % 37) / 4);
  const std::string sense(static_cast<size_t>(m), 'G');
  return VRNcopylp(env, lp, n, m, 1, cost.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(), ind.data(),
                   val.data(), lb.data(), ub.data(), nullptr);
}

// A model of the time-limit test, loaded into its own environment.
struct LimitCase {
  vtest::ApiEnv E;
  VRNLPptr lp = nullptr;
  // scagr7 with the columns cols fixed at vals (when given), or the sparse
  // covering model of 1200 rows; then the basis cstat/rstat (when given) and
  // every other cost raised by half.
  LimitCase(bool covering, const std::vector<int> &cols, const std::vector<double> &vals,
            const std::vector<int> &cstat, const std::vector<int> &rstat) {
    int st = 0;
    EXPECT_EQ(VRNsetintparam(E.env, VRN_PARAM_PREIND, 0), 0);
    if (covering) {
      lp = VRNcreateprob(E.env, &st, "covering");
      EXPECT_EQ(load_sparse_covering(E.env, lp, 1200, 5), 0);
    } else {
      lp = vtest::read_netlib(E.env, "scagr7");
      EXPECT_NE(lp, nullptr);
      for (size_t k = 0; k < cols.size(); ++k) {
        const char both = 'B';
        EXPECT_EQ(VRNchgbds(E.env, lp, 1, &cols[k], &both, &vals[k]), 0);
      }
    }
    if (cstat.empty()) return;
    const int n = VRNgetnumcols(E.env, lp);
    std::vector<double> c(n);
    EXPECT_EQ(VRNgetobj(E.env, lp, c.data(), 0, n - 1), 0);
    for (int j = 0; j < n; j += 2) c[j] *= 1.5;
    std::vector<int> all(n);
    for (int j = 0; j < n; ++j) all[j] = j;
    EXPECT_EQ(VRNchgobj(E.env, lp, n, all.data(), c.data()), 0);
    EXPECT_EQ(VRNcopybase(E.env, lp, cstat.data(), rstat.data()), 0);
  }
  ~LimitCase() { VRNfreeprob(E.env, &lp); }
  // Bounds and right-hand sides as the model holds them.
  std::vector<double> data() const {
    const int n = VRNgetnumcols(E.env, lp), m = VRNgetnumrows(E.env, lp);
    std::vector<double> v(2 * static_cast<size_t>(n) + static_cast<size_t>(m));
    EXPECT_EQ(VRNgetlb(E.env, lp, v.data(), 0, n - 1), 0);
    EXPECT_EQ(VRNgetub(E.env, lp, v.data() + n, 0, n - 1), 0);
    EXPECT_EQ(VRNgetrhs(E.env, lp, v.data() + 2 * n, 0, m - 1), 0);
    return v;
  }
};

}  // namespace

// A deterministic time limit may stop the run anywhere: between iterations,
// inside the first factorization of a starting basis or at the end of a pivot
// batch.  Whatever the stop, the model's bounds and right-hand sides come back
// as they were (the fixed columns' bounds put back), so that the next solve of
// the same model (a branch-and-bound node LP) runs on the model itself.  Cases:
// scagr7 with every third column that is nonzero at the optimum fixed at its
// optimal value, from the slack basis and from the optimal basis with every
// other cost raised by half; the sparse covering model with fixed columns,
// whose runs go through pivot batches.
TEST(PrimalSimplex, ADeterministicTimeLimitLeavesTheFixedColumnsBoundsAsTheyWere) {
  std::vector<int> cols, cstat, rstat;
  std::vector<double> vals;
  {
    LimitCase M(false, {}, {}, {}, {});
    ASSERT_EQ(VRNprimopt(M.E.env, M.lp), 0);
    ASSERT_EQ(VRNgetstat(M.E.env, M.lp), 1);
    const int n = VRNgetnumcols(M.E.env, M.lp);
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetx(M.E.env, M.lp, x.data(), 0, n - 1), 0);
    for (int j = 0, seen = 0; j < n; ++j)
      if (std::fabs(x[j]) > 1e-6 && seen++ % 3 == 0) {
        cols.push_back(j);
        vals.push_back(x[j]);
      }
    ASSERT_GE(cols.size(), 5u);
    LimitCase F(false, cols, vals, {}, {});
    ASSERT_EQ(VRNprimopt(F.E.env, F.lp), 0);
    ASSERT_EQ(VRNgetstat(F.E.env, F.lp), 1);
    cstat.resize(n);
    rstat.resize(VRNgetnumrows(F.E.env, F.lp));
    ASSERT_EQ(VRNgetbase(F.E.env, F.lp, cstat.data(), rstat.data()), 0);
  }
  const std::vector<int> none;
  struct Case {
    const char *name;
    bool covering, warm;
  } cases[] = {{"scagr7 from the slack basis", false, false},
               {"scagr7 from the optimal basis", false, true},
               {"sparse covering from the slack basis", true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto make = [&]() { return std::make_unique<LimitCase>(c.covering, cols, vals, c.warm ? cstat : none, rstat); };
    double full = 0;
    {
      auto F = make();
      double t0 = 0, t1 = 0;
      VRNgetdettime(F->E.env, &t0);
      ASSERT_EQ(VRNprimopt(F->E.env, F->lp), 0);
      VRNgetdettime(F->E.env, &t1);
      ASSERT_EQ(VRNgetstat(F->E.env, F->lp), 1);
      full = t1 - t0;
    }
    ASSERT_GT(full, 0);
    // Limits from the start of the run (within its first factorization) to its end.
    std::vector<double> shares;
    for (double q = 1.0 / 65536; q < 1.0 / 60; q *= 1.5) shares.push_back(q);
    for (int k = 1; k <= 60; ++k) shares.push_back(k / 61.0);
    int stopped = 0;
    for (double q : shares) {
      auto F = make();
      const std::vector<double> before = F->data();
      double t0 = 0;
      VRNgetdettime(F->E.env, &t0);
      ASSERT_EQ(VRNsetdblparam(F->E.env, VRN_PARAM_DETTILIM, t0 + full * q), 0);
      ASSERT_EQ(VRNprimopt(F->E.env, F->lp), 0);
      stopped += VRNgetstat(F->E.env, F->lp) == VRN_STAT_ABORT_DETTIME_LIM;
      EXPECT_EQ(F->data(), before) << "limit at share " << q << " of the run, status " << VRNgetstat(F->E.env, F->lp);
    }
    EXPECT_GT(stopped, 0);
  }
}

// A free column left superbasic at the end of a perturbed pass, which no push
// of the clean-up can move (the basis blocks it at once both ways): the
// clean-up moves it to zero instead of leaving it listed, so that the run
// goes on rather than finding the same optimum at once and calling the
// clean-up again for ever.  The run ends within an iteration limit far above
// its need (a deterministic time limit stops a run that would not) with an
// optimum checked on the model's own data: x = 0 is feasible with objective
// 0, so an optimum is feasible with an objective of at most 0; status 1 must
// meet every optimality condition, and status 5 (an optimum whose duals miss
// the tolerance after unscaling) may miss the dual ones only by a little.
TEST(PrimalSimplex, AFreeSuperbasicTheCleanUpCannotPushEndsTheRun) {
  const vtest::LpModel M = vtest::stalled_free_superbasic_lp();
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_NE(env, nullptr);
  VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "stalled");
  ASSERT_NE(lp, nullptr);
  std::vector<int> cnt(M.n);
  for (int j = 0; j < M.n; ++j) cnt[j] = M.beg[j + 1] - M.beg[j];
  ASSERT_EQ(VRNcopylp(env, lp, M.n, M.m, M.objsen, M.obj.data(), M.rhs.data(), M.sense.c_str(), M.beg.data(),
                      cnt.data(), M.ind.data(), M.val.data(), M.lb.data(), M.ub.data(), nullptr),
            0);
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_ITLIM, 1000000), 0);
  double t0 = 0;
  ASSERT_EQ(VRNgetdettime(env, &t0), 0);
  ASSERT_EQ(VRNsetdblparam(env, VRN_PARAM_DETTILIM, t0 + 5000), 0);
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  const int stat = VRNgetstat(env, lp);
  EXPECT_TRUE(stat == VRN_STAT_OPTIMAL || stat == VRN_STAT_OPTIMAL_INFEAS) << "status " << stat;
  EXPECT_LT(VRNgetitcnt(env, lp), 100000);
  vtest::LpSolution s;
  ASSERT_TRUE(vtest::read_lp_solution(env, lp, true, &s));
  vtest::LpSolution primal;
  primal.x = s.x;
  EXPECT_EQ(vtest::optimality_fault(M, primal), "");
  EXPECT_LE(vtest::objective_of(M, s.x), 1e-6 * 26575);
  vtest::OptimalityCheck tol;
  if (stat == VRN_STAT_OPTIMAL_INFEAS) tol.dual = 1e-3;
  EXPECT_EQ(vtest::optimality_fault(M, s, tol), "") << "status " << stat;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

namespace {

// LPs feasible within the feasibility tolerance in the user's units whose
// basic solutions all miss a bound by more than it: every row holds within
// 5e-7 at the point the test names (bounds met exactly), while the basis
// that meets the row exactly puts x0 5e-6 beyond its bound.  Beside them
// the same rows off by 5e-4, which no point within the tolerance meets.
struct NearFeasible {
  Lp lp;
  std::vector<double> witness;  // a point within the tolerance (feasible cases)
};

std::vector<NearFeasible> near_feasible_lps() {
  const double e = 5e-7, far = 5e-4;
  return {
      {{"equality", 1, {1}, {0}, {1}, {{0.1}}, "E", {0.1 + e}, {}, 1, 1}, {1}},
      {{"greater", 1, {1}, {0}, {1}, {{0.1}}, "G", {0.1 + e}, {}, 1, 1}, {1}},
      {{"two columns", 1, {1, 2}, {0, 0}, {1, 1}, {{0.1, 0.1}}, "E", {0.2 + e}, {}, 1, 3}, {1, 1}},
      {{"equality off", 1, {1}, {0}, {1}, {{0.1}}, "E", {0.1 + far}, {}, 3, 0}, {}},
      {{"two columns off", 1, {1, 2}, {0, 0}, {1, 1}, {{0.1, 0.1}}, "E", {0.2 + far}, {}, 3, 0}, {}},
  };
}

// The largest violation of a row or a bound at x, in the user's units.
double largest_violation(const Lp &t, const std::vector<double> &x) {
  double worst = 0;
  for (size_t j = 0; j < x.size(); ++j) worst = std::max({worst, t.lb[j] - x[j], x[j] - t.ub[j]});
  for (size_t i = 0; i < t.rows.size(); ++i) {
    double ax = 0;
    for (size_t j = 0; j < x.size(); ++j) ax += t.rows[i][j] * x[j];
    const double r = ax - t.rhs[i];
    worst = std::max(worst, t.sense[i] == 'L' ? r : t.sense[i] == 'G' ? -r : std::fabs(r));
  }
  return worst;
}

}  // namespace

// A model that a point meets within EPRHS is never declared infeasible, by
// the primal or the dual simplex: the proof of the infeasibility they reach
// (the primal's phase-1 end, the dual's ray) leaves room for that point in
// the user's units, so the run goes on and ends optimal, status 1 with its
// optimality conditions met or status 5 with the point it found within 1e-5
// of the bounds; the models no point meets within the tolerance stay
// infeasible.  Unscaled, presolve off, from the slack basis and warm from the
// optimum of the model with its row met at its base value.
TEST(SimplexVerdicts, AModelMetWithinTheToleranceIsNotInfeasible) {
  for (const NearFeasible &c : near_feasible_lps()) {
    for (const bool dual : {false, true}) {
      for (const bool warm : {false, true}) {
        SCOPED_TRACE(c.lp.name + (dual ? ", dual" : ", primal") + (warm ? ", warm" : ", cold"));
        const bool feasible = !c.witness.empty();
        if (feasible) {
          ASSERT_LE(largest_violation(c.lp, c.witness), 1e-6);
        }
        Loaded L(c.lp, true);
        VRNsetintparam(L.env, VRN_PARAM_SCAIND, -1);
        VRNsetintparam(L.env, VRN_PARAM_PREIND, 0);
        auto solve = [&]() { return dual ? VRNdualopt(L.env, L.lp) : VRNprimopt(L.env, L.lp); };
        if (warm) {
          const int row = 0;
          const double base = c.lp.rows[0].size() == 1 ? 0.1 : 0.2;
          ASSERT_EQ(VRNchgrhs(L.env, L.lp, 1, &row, &base), 0);
          ASSERT_EQ(solve(), 0);
          ASSERT_EQ(VRNgetstat(L.env, L.lp), VRN_STAT_OPTIMAL);
          ASSERT_EQ(VRNchgrhs(L.env, L.lp, 1, &row, &c.lp.rhs[0]), 0);
        }
        ASSERT_EQ(solve(), 0);
        const int stat = VRNgetstat(L.env, L.lp);
        if (!feasible) {
          EXPECT_EQ(stat, VRN_STAT_INFEASIBLE);
          continue;
        }
        ASSERT_TRUE(stat == VRN_STAT_OPTIMAL || stat == VRN_STAT_OPTIMAL_INFEAS) << "status " << stat;
        std::vector<double> x(L.n);
        ASSERT_EQ(VRNgetx(L.env, L.lp, x.data(), 0, L.n - 1), 0);
        if (stat == VRN_STAT_OPTIMAL)
          EXPECT_EQ(vtest::dense_optimum_fault(c.lp, L, 1e-6), "");
        else
          EXPECT_LE(largest_violation(c.lp, x), 1e-5);
      }
    }
  }
}

// Every pricing rule of the primal on small models ends at an optimum that
// meets the optimality conditions of the model's own data, and reads no
// memory the run did not write.  Partial pricing (rules -1 and 0) keeps the
// reduced costs of the sections it priced only, in arrays made without
// zeroing; a test of the optimum that read all of them took its branch on
// whatever the allocator left there.  The reads are seen when the program runs
// under valgrind's memcheck (its error count must not grow); elsewhere the
// optimality conditions are checked alone.
TEST(PrimalSimplex, EveryPricingRuleReadsOnlyWhatTheRunWrote) {
#ifdef VTEST_HAVE_MEMCHECK
  const bool memcheck = RUNNING_ON_VALGRIND != 0;
#else
  const bool memcheck = false;
#endif
  for (const char *name : {"afiro", "sc50a", "kb2", "adlittle"}) {
    for (int rule : {-1, 0, 1, 2, 3, 4}) {
      SCOPED_TRACE(std::string(name) + ", pricing rule " + std::to_string(rule));
      Model M(name);
      ASSERT_EQ(VRNsetintparam(M.env, VRN_PARAM_PPRIIND, rule), 0);
      long errors_before = 0;
#ifdef VTEST_HAVE_MEMCHECK
      if (memcheck) errors_before = static_cast<long>(VALGRIND_COUNT_ERRORS);
#endif
      ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
      long errors_after = errors_before;
#ifdef VTEST_HAVE_MEMCHECK
      if (memcheck) errors_after = static_cast<long>(VALGRIND_COUNT_ERRORS);
#endif
      EXPECT_EQ(errors_after, errors_before) << "memcheck errors during the solve";
      ASSERT_EQ(VRNgetstat(M.env, M.lp), 1);
      EXPECT_EQ(vtest::solution_fault(M.env, M.lp, true), "");
    }
  }
}
