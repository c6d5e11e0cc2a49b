// The heuristics that need no LP: the trivial points and the violation walk
// before presolve, the set-partitioning greedy, and the before-LP phase's
// serial part.  Every offered point is recorded through the offer hook and
// checked here on the problem it belongs to; tiny models are solved by
// enumeration for the values they must reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "mip_check.h"
#include "offerlog.h"
#include "mip/heur/before_lp.h"
#include "mip/records/incumbent.h"
#include "mip/driver/optimize.h"
#include "mip/presolve/road.h"
#include "mip/records/object.h"
#include "presolve/records/crush.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/par.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using heurtest::E;
using heurtest::L;
using heurtest::Offer;
using heurtest::OfferLog;
using heurtest::feasible_on;
using heurtest::objective_on;

// A small MIP loaded through the API.
struct Tiny {
  explicit Tiny(const miptest::SmallMip &t) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    lp = VRNcreateprob(env, &st, t.name.c_str());
    const int n = static_cast<int>(t.obj.size()), m = static_cast<int>(t.rows.size());
    std::vector<int> beg(n), cnt(n), ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg[j] = static_cast<int>(ind.size());
      for (int i = 0; i < m; ++i)
        if (t.rows[i][j] != 0) {
          ind.push_back(i);
          val.push_back(t.rows[i][j]);
        }
      cnt[j] = static_cast<int>(ind.size()) - beg[j];
    }
    if (ind.empty()) {
      ind.push_back(0);
      val.push_back(0);
    }
    loaded = VRNcopylp(env, lp, n, m, t.objsen, t.obj.data(), t.rhs.data(), t.sense.c_str(), beg.data(), cnt.data(),
                       ind.data(), val.data(), t.lb.data(), t.ub.data(), nullptr);
    if (!loaded) loaded = VRNcopyctype(env, lp, t.ctype.c_str());
  }
  ~Tiny() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  // The problem's MIP object, as the optimizer makes it before presolve.
  MipObject *prepare() {
    if (!L(lp)->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(env), L(lp)), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(E(env), L(lp), 0, 0, nullptr), 0);
    return L(lp)->mip->mip_object;
  }
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int loaded = -1;
};

// ---------------------------------------------------------------------------

struct TrivialCase {
  const char *what;
  miptest::SmallMip model;
  std::vector<int> sources;   // offers in order
  int accepted_source;        // the source whose point is the incumbent (-1 none)
  int status = 0;             // the termination check's answer after the last point
};

TEST(HeurTrivialSolutions, TriesThePointsInOrder) {
  const TrivialCase table[] = {
      // Bounds [0, 1]: the zero point is the lower-bound point and is not tried
      // on its own; x = l is infeasible, x = u is feasible.
      {"0-1 covering",
       {"cover", 1, {1, 2, 3}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {0, 1, 1}}, "GG", {1, 1}, "BBB"},
       {HEUR_SOURCE_LOWER_POINT, HEUR_SOURCE_UPPER_POINT},
       HEUR_SOURCE_UPPER_POINT},
      // Zero inside [-2, 3] and [-1, 4], and different from both bound points;
      // then x = l meets the bound that the column bounds give the objective
      // (-3): optimal, 101.
      {"zero inside the bounds",
       {"zero", 1, {1, 1}, {-2, -1}, {3, 4}, {{1, -1}}, "L", {0.5}, "II"},
       {HEUR_SOURCE_ZERO_POINT, HEUR_SOURCE_LOWER_POINT},
       HEUR_SOURCE_ZERO_POINT,
       101},
      // No trivial point holds: x0 + x1 = 1 over binaries.  The walk moves
      // x0 to 1.
      {"walk",
       {"walk", 1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "E", {1}, "BB"},
       {HEUR_SOURCE_LOWER_POINT, HEUR_SOURCE_UPPER_POINT, HEUR_SOURCE_WALK},
       HEUR_SOURCE_WALK},
  };
  for (const TrivialCase &c : table) {
    SCOPED_TRACE(c.what);
    Tiny t(c.model);
    ASSERT_EQ(t.loaded, 0);
    MipObject *mip = t.prepare();
    ASSERT_NE(mip, nullptr);
    OfferLog log;
    ASSERT_EQ(heur_trivial_solutions(E(t.env), L(t.lp), nullptr), c.status);
    // Offers that failed the check are not seen by the hook: the sources
    // listed are those of checked points, then the accepted one.
    std::vector<int> seen = log.sources();
    int accepted = -1;
    for (const Offer &o : log.offers) {
      EXPECT_TRUE(feasible_on(L(t.lp), o.x));
      EXPECT_NEAR(o.objective, objective_on(L(t.lp), o.x), 1e-9);
      if (o.accepted && accepted < 0) accepted = o.source;
    }
    EXPECT_EQ(accepted, c.accepted_source);
    // Every checked point came in the order the points are tried.
    for (size_t k = 1; k < seen.size(); ++k) EXPECT_LT(seen[k - 1], seen[k]);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(mip_incumbent_exists(mip->incumbent, nullptr));
    // The holder holds the best point offered, in the minimisation form.
    double best = 1e75;
    for (const Offer &o : log.offers) best = std::min(best, c.model.objsen * o.objective);
    EXPECT_NEAR(mip_incumbent_objective(mip->incumbent), best, 1e-9);
  }
}

// The walk starts at zero, or at the bound of smaller magnitude: with bounds
// [2, 7] and [-7, -2] and the row x0 + x1 = 0 the start point (2, -2) is
// feasible at once and offered by the walk.
TEST(HeurViolationWalk, StartsAtTheBoundOfSmallerMagnitude) {
  Tiny t({"start", 1, {1, 1}, {2, -7}, {7, -2}, {{1, 1}}, "E", {0}, "II"});
  ASSERT_EQ(t.loaded, 0);
  t.prepare();
  OfferLog log;
  ASSERT_EQ(heur_violation_walk(E(t.env), L(t.lp), nullptr), 0);
  ASSERT_EQ(log.offers.size(), 1u);
  EXPECT_EQ(log.offers[0].x, (std::vector<double>{2, -2}));
}

// An integer column whose breakpoint lies at 0.4 moves by 1, never by 0.4.
TEST(HeurViolationWalk, IntegerColumnsMoveByWholeSteps) {
  // 2.5 x0 >= 1 with x0 integer in [0, 3]: the breakpoint 0.4, the step 1.
  Tiny t({"whole", 1, {1}, {0}, {3}, {{2.5}}, "G", {1}, "I"});
  ASSERT_EQ(t.loaded, 0);
  t.prepare();
  OfferLog log;
  ASSERT_EQ(heur_violation_walk(E(t.env), L(t.lp), nullptr), 0);
  ASSERT_EQ(log.offers.size(), 1u);
  EXPECT_EQ(log.offers[0].x, (std::vector<double>{1}));
}

// Ranged rows count as violated outside their interval and give the walk a
// breakpoint at each end: an integer column in [0, 10] walks from 0 to the
// nearer end of the interval the row allows, or stays where the row holds.
TEST(HeurViolationWalk, RangedRowsByTheirInterval) {
  struct Case {
    const char *what;
    double rhs, range;
    double x;     // the point offered
    int status;   // the termination check's answer: 101 when x meets the bound 0
  };
  const Case table[] = {
      {"3 <= x <= 5", 3, 2, 3, 0},
      {"negative range, 3 <= x <= 5", 5, -2, 3, 0},
      {"-1 <= x <= 2 holds at the start", -1, 3, 0, 101},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    Tiny t({"ranged", 1, {1}, {0}, {10}, {{1}}, "R", {c.rhs}, "I"});
    ASSERT_EQ(t.loaded, 0);
    const int row = 0;
    ASSERT_EQ(VRNchgrngval(t.env, t.lp, 1, &row, &c.range), 0);
    t.prepare();
    OfferLog log;
    ASSERT_EQ(heur_violation_walk(E(t.env), L(t.lp), nullptr), c.status);
    ASSERT_EQ(log.offers.size(), 1u);
    EXPECT_EQ(log.offers[0].x, (std::vector<double>{c.x}));
    EXPECT_TRUE(log.offers[0].holds);
  }
}

// The partition greedy on equality rows over binaries.
TEST(HeurPartitionGreedy, BuildsAPartitionByScore) {
  // Rows {0,1} = 1 and {1,2} = 1: columns 0 and 2 together, or column 1 alone.
  auto two_rows = [](int objsen, std::vector<double> obj, std::vector<double> lb) {
    return miptest::SmallMip{"part", objsen, obj, lb, {1, 1, 1}, {{1, 1, 0}, {0, 1, 1}}, "EE", {1, 1}, "BBB"};
  };
  struct Case {
    const char *what;
    miptest::SmallMip model;
    int mode;
    std::vector<double> expected;   // empty: nothing offered
    int status = 0;                 // 101 when the point meets the objective bound of the column bounds
  };
  const Case table[] = {
      {"mode 2: cost per entry", two_rows(1, {3, 4, 3}, {0, 0, 0}), 2, {0, 1, 0}},   // 3, 2, 3
      {"mode 1: cost", two_rows(1, {3, 4, 3}, {0, 0, 0}), 1, {1, 0, 1}},
      {"mode 3: most entries first", two_rows(1, {3, 4, 2}, {0, 0, 0}), 3, {0, 1, 0}},
      {"mode 3: equal entry counts, cheaper first",
       {"tie", 1, {3, 2}, {0, 0}, {1, 1}, {{1, 1}}, "E", {1}, "BB"}, 3, {0, 1}},
      {"mode 0: column order", two_rows(1, {3, 4, 3}, {0, 0, 0}), 0, {1, 0, 1}},
      {"maximisation: larger objective first", two_rows(-1, {3, 4, 3}, {0, 0, 0}), 1, {0, 1, 0}},
      {"two fixed columns over one row", two_rows(1, {3, 4, 3}, {1, 1, 0}), 2, {}},
      {"every row met by the fixed columns", two_rows(1, {3, 4, 3}, {0, 1, 0}), 2, {0, 1, 0}, 101},
      // Column 0 comes first but has a negative coefficient; column 1 would
      // exceed row 0: only column 2 is taken.
      {"a negative coefficient is never accepted",
       {"neg", 1, {1, 10, 10}, {0, 0, 0}, {1, 1, 1}, {{-1, 1, 0}, {1, 0, 1}}, "EE", {0, 1}, "BBB"}, 2, {0, 0, 1}},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    Tiny t(c.model);
    ASSERT_EQ(t.loaded, 0);
    MipObject *mip = t.prepare();
    OfferLog log;
    int found = -1;
    double z = 0;
    ASSERT_EQ(heur_partition_greedy(E(t.env), mip, L(t.lp), nullptr, nullptr, nullptr, 1, &found, &z, 0, nullptr,
                                    c.mode),
              c.status);
    if (c.expected.empty()) {
      EXPECT_TRUE(log.offers.empty());
      EXPECT_EQ(found, 0);
      continue;
    }
    ASSERT_EQ(log.offers.size(), 1u);
    EXPECT_EQ(log.offers[0].x, c.expected);
    EXPECT_TRUE(feasible_on(L(t.lp), log.offers[0].x));
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(z, c.model.objsen * objective_on(L(t.lp), c.expected), 1e-9);
  }
}

TEST(HeurPartitionGreedy, LeavesOtherShapesAlone) {
  // An 'L' row ends the sense scan; a general-integer column the column scan.
  for (const miptest::SmallMip &m :
       {miptest::SmallMip{"le", 1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "L", {1}, "BB"},
        miptest::SmallMip{"int", 1, {1, 1}, {0, 0}, {1, 3}, {{1, 1}}, "E", {1}, "BI"}}) {
    SCOPED_TRACE(m.name);
    Tiny t(m);
    ASSERT_EQ(t.loaded, 0);
    MipObject *mip = t.prepare();
    OfferLog log;
    int found = -1;
    ASSERT_EQ(heur_partition_greedy(E(t.env), mip, L(t.lp), nullptr, nullptr, nullptr, 1, &found, nullptr, 0,
                                    nullptr, 2),
              0);
    EXPECT_TRUE(log.offers.empty());
    EXPECT_EQ(found, 0);
  }
}

// A full solve: the trivial point becomes the first incumbent, is printed,
// and the optimum is reached; the parameters after the solve equal those
// before (the before-LP level included), and a second solve in the same
// environment repeats the first.
TEST(HeurTrivialSolutions, FirstIncumbentOfASolveAndRepeatable) {
  const miptest::SmallMip m{"knap", -1, {5, 4, 3, 2}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{3, 2, 2, 1}}, "L", {5}, "BBBB"};
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(m, &best));
  std::vector<std::vector<int>> runs;
  for (int run = 0; run < 2; ++run) {
    Tiny t(m);
    ASSERT_EQ(t.loaded, 0);
    VRNsetintparam(t.env, VRN_PARAM_MIPDISPLAY, 2);
    vtest::TextCapture results;
    VRNCHANNELptr channel = nullptr;
    ASSERT_EQ(VRNgetchannels(t.env, &channel, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(VRNaddfuncdest(t.env, channel, &results, &vtest::TextCapture::put), 0);
    int32_t level_before = -2;
    ASSERT_EQ(prm_get_int(E(t.env), 2149, &level_before), 0);
    OfferLog log;
    for (int again = 0; again < 2; ++again) {
      ASSERT_EQ(VRNmipopt(t.env, t.lp), 0);
      EXPECT_EQ(VRNgetstat(t.env, t.lp), 101);
      double z = 0;
      ASSERT_EQ(VRNgetobjval(t.env, t.lp, &z), 0);
      EXPECT_NEAR(z, best, 1e-9);
      int32_t level_after = -2;
      ASSERT_EQ(prm_get_int(E(t.env), 2149, &level_after), 0);
      EXPECT_EQ(level_after, level_before);
      if (again == 0) {
        // A changed bound makes the problem solvable again.
        const int j = 3;
        const char u = 'U';
        const double one = 1;
        ASSERT_EQ(VRNchgbds(t.env, t.lp, 1, &j, &u, &one), 0);
      }
    }
    VRNdelfuncdest(t.env, channel, &results, &vtest::TextCapture::put);
    ASSERT_FALSE(log.offers.empty());
    EXPECT_TRUE(log.offers[0].accepted);
    EXPECT_NE(results.text.find("Found incumbent of value 0.000000 after "), std::string::npos) << results.text;
    runs.push_back(log.sources());
  }
  EXPECT_EQ(runs[0], runs[1]);
}


// Job 1, the lock-fixing sub-MIP.
TEST(HeurLockFixingSubmip, FixesAtZeroAtOnceOrByLocks) {
  struct Case {
    const char *what;
    miptest::SmallMip model;
    std::vector<double> expected;   // the point offered
  };
  const Case table[] = {
      // 'L' rows with nonnegative right-hand sides over binaries of two
      // entries each: every column at 0 at once.
      {"all at zero", {"zero", -1, {1, 2, 3}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {2, 1, 3}}, "LL", {1, 2}, "BBB"},
       {0, 0, 0}},
      // Covering rows: columns go up while rows still ask for them; the last
      // one finds its rows met and the objective keeps it at 0.
      {"covering by locks",
       {"cover", 1, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, "GGG", {1, 1, 1}, "BBB"},
       {1, 1, 0}},
      // A lower bound of 1 skips the shortcut: the column stays at 1, the
      // others go by their locks (none oppose lowering them).
      {"a lower bound of one", {"one", -1, {1, 2, 3}, {1, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {2, 1, 3}}, "LL", {1, 3},
       "BBB"},
       {1, 0, 0}},
  };
  for (const Case &c : table) {
    SCOPED_TRACE(c.what);
    Tiny t(c.model);
    ASSERT_EQ(t.loaded, 0);
    MipObject *mip = t.prepare();
    OfferLog log;
    double value = 0;
    ASSERT_EQ(heur_beforelp_run_job(E(t.env), L(t.lp), L(t.lp), mip, 1, &value, nullptr), 0);
    ASSERT_EQ(log.offers.size(), 1u);
    EXPECT_EQ(log.offers[0].source, 1);
    EXPECT_EQ(log.offers[0].x, c.expected);
    EXPECT_TRUE(feasible_on(L(t.lp), log.offers[0].x));
    EXPECT_TRUE(log.offers[0].accepted);
  }
}

// The before-LP phase on enumerable models: each solve reaches the enumerated
// optimum with the heuristics on, and the incumbent holds on the model.
TEST(HeurBeforeLp, EnumerableModelsKeepTheirOptimum) {
  const miptest::SmallMip models[] = {
      {"knapsack", -1, {5, 4, 3, 7, 6}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1},
       {{2, 3, 1, 4, 5}, {4, 1, 2, 3, 2}, {3, 4, 2, 5, 1}}, "LLL", {9, 8, 10}, "BBBBB"},
      {"general_integers", 1, {3, -2, 4, -1}, {0, -3, 0, 0}, {6, 4, 5, 7},
       {{2, 1, 3, -1}, {1, -2, 1, 1}, {-1, 3, 2, 2}}, "GLE", {4.5, 3.5, 6}, "IIII"},
      {"mixed_signs", -1, {1, 1, 2}, {-4, -4, 0}, {4, 4, 3}, {{3, 2, 1}, {-2, 5, 3}}, "LL", {7.5, 9.2}, "III"},
      {"equality_parity", 1, {1, 2, 3}, {0, 0, 0}, {9, 9, 9}, {{2, 4, 2}}, "E", {10}, "III"},
      {"cover", 1, {3, 2, 4, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 1, 1}}, "GGG",
       {1, 1, 1}, "BBBB"},
  };
  for (const miptest::SmallMip &m : models) {
    SCOPED_TRACE(m.name);
    double best = 0;
    ASSERT_TRUE(miptest::enumerate_optimum(m, &best));
    for (int presolve : {1, 0}) {
      Tiny t(m);
      ASSERT_EQ(t.loaded, 0);
      VRNsetintparam(t.env, VRN_PARAM_PREIND, presolve);
      OfferLog log;
      ASSERT_EQ(VRNmipopt(t.env, t.lp), 0);
      EXPECT_EQ(VRNgetstat(t.env, t.lp), 101);
      double z = 0;
      ASSERT_EQ(VRNgetobjval(t.env, t.lp, &z), 0);
      EXPECT_NEAR(z, best, 1e-9);
      const auto x = miptest::incumbent_x(t.env, t.lp);
      const miptest::IncumbentCheck check = miptest::check_incumbent(t.env, t.lp, x, 1e-5);
      EXPECT_TRUE(check.feasible) << check.why;
      for (const Offer &o : log.offers) {
        EXPECT_TRUE(o.holds) << o.source;
        if (o.problem == L(t.lp)) {
          EXPECT_GE(m.objsen * o.objective, m.objsen * best - 1e-9);
        }
      }
    }
  }
}


// The race before the root LP on a deterministic team: with the serial jobs
// off, the workers run the queued jobs while a root preparation that charges
// much work runs beside them (so that in tick order it finishes last); every
// point the workers' holders accept holds, the join hands the workers' best
// incumbent to the problem's MIP object; two runs with the same
// number of workers repeat every offer (source, value and ticks), and runs
// with 1, 2 and 4 workers find the same first point (source and value).
TEST(HeurBeforeLpRace, WorkersOfferAndRepeat) {
  const miptest::SmallMip m{"race", 1, {3, 2, 4, 1, 2}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1},
                            {{1, 1, 0, 0, 1}, {0, 1, 1, 1, 0}, {1, 0, 1, 0, 1}}, "GGG", {1, 2, 1}, "BBBBB"};
  std::vector<std::vector<std::tuple<int, double, double>>> runs;
  for (int run = 0; run < 6; ++run) {
    const int workers = 1 << (run / 2);
    SCOPED_TRACE(workers);
    Tiny t(m);
    ASSERT_EQ(t.loaded, 0);
    VRNsetintparam(t.env, 2149, 1);   // no serial jobs
    VRNsetintparam(t.env, VRN_PARAM_AUXROOTTHREADS, workers);
    MipObject *mip = t.prepare();
    heurtest::AcceptedLog accepted;
    struct Body {
      vrnlp *lp;
      int status = -1, root_ran = 0;
      BeforeLpRootRecord record{};
    } body{L(t.lp)};
    OptimizerJob job{L(t.lp), 1, &body};
    const int st = thr_run_on_team(
        E(t.env), &job,
        [](Environment *env, OptimizerJob *j) {
          auto *b = static_cast<Body *>(j->data);
          b->record.status = 0;
          b->status = heur_beforelp_start(
              env, b->lp, b->lp, nullptr, 1,
              [](Environment *e, BeforeLpRootRecord *r) {
                clk_charge(env_counter(e), 4000000000000ULL);   // a long root preparation
                r->status = 0;
              },
              &b->record, nullptr);
          return b->status;
        },
        workers + 1, 1);
    ASSERT_EQ(st, 0);
    // Every accepted point holds where it was found; those of the model (its
    // columns and objective: the workers' copies, not the nested searches)
    // are the race's.
    std::vector<std::tuple<int, double, double>> offers;
    double best = 1e75;
    for (const heurtest::Accepted &a : accepted.points) {
      EXPECT_TRUE(a.holds) << a.source;
      if (a.x.size() != m.obj.size()) continue;
      double z = 0;
      for (size_t j = 0; j < a.x.size(); ++j) z += m.obj[j] * a.x[j];
      if (std::fabs(z - a.objective) > 1e-9) continue;
      offers.emplace_back(a.source, a.objective, a.ticks);
      best = std::min(best, a.objective);
    }
    ASSERT_FALSE(offers.empty());
    // The hook runs on the workers' threads: the order of its calls is theirs,
    // the points and their ticks are the run's.
    std::sort(offers.begin(), offers.end(), [](const auto &a, const auto &b) {
      return std::get<2>(a) < std::get<2>(b) || (std::get<2>(a) == std::get<2>(b) && a < b);
    });
    // The problem's holder took the workers' best point.
    ASSERT_TRUE(mip_incumbent_exists(mip->incumbent, nullptr));
    EXPECT_NEAR(mip_incumbent_objective(mip->incumbent), best, 1e-9);
    runs.push_back(offers);
  }
  for (int k = 0; k < 6; k += 2) EXPECT_EQ(runs[k], runs[k + 1]) << "workers " << (1 << (k / 2));
  auto first = [](const std::vector<std::tuple<int, double, double>> &offers) {
    return std::make_pair(std::get<0>(offers.front()), std::get<1>(offers.front()));
  };
  EXPECT_EQ(first(runs[0]), first(runs[2]));
  EXPECT_EQ(first(runs[0]), first(runs[4]));
}


// A solution limit of 1 ends the solve with status 104 at the first
// incumbent, the trivial point (all columns at their upper bounds).
TEST(HeurTrivialSolutions, SolutionLimitOfOneStopsAtTheFirstPoint) {
  const miptest::SmallMip m{"cover", 1, {3, 2, 4, 1}, {0, 0, 0, 0}, {1, 1, 1, 1},
                            {{1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 1, 1}}, "GGG", {1, 1, 1}, "BBBB"};
  Tiny t(m);
  ASSERT_EQ(t.loaded, 0);
  ASSERT_EQ(VRNsetlongparam(t.env, VRN_PARAM_INTSOLLIM, 1), 0);
  OfferLog log;
  ASSERT_EQ(VRNmipopt(t.env, t.lp), 0);
  EXPECT_EQ(VRNgetstat(t.env, t.lp), 104);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(t.env, t.lp, &z), 0);
  EXPECT_NEAR(z, 10, 1e-9);
  ASSERT_FALSE(log.offers.empty());
  EXPECT_EQ(log.offers[0].source, HEUR_SOURCE_UPPER_POINT);
}

// The incumbent callback at a heuristic's complete point: shown as a heuristic
// solution (117) with the point and its objective in the model's sense; its
// rejection keeps the point out of the holder; a point that fails the check
// is never shown.
struct ShownPoint {
  int calls = 0, wherefrom = 0, answer = 1, cols = 4;
  double objective = 0;
  std::vector<double> x;
};

int show_point(VRNCENVptr, void *, int w, void *handle, double objval, double *x, int *isfeas, int *) {
  auto *s = static_cast<ShownPoint *>(handle);
  ++s->calls;
  s->wherefrom = w;
  s->objective = objval;
  s->x.assign(x, x + s->cols);
  *isfeas = s->answer;
  return 0;
}

TEST(HeurOfferSolution, IncumbentCallbackSeesThePointAndItsRejectionKeepsItOut) {
  // max 5 x0 + 4 x1 + 3 x2 + 2 x3, 3 x0 + 2 x1 + 2 x2 + x3 <= 5.
  const miptest::SmallMip knap{"knap", -1, {5, 4, 3, 2}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{3, 2, 2, 1}}, "L", {5},
                               "BBBB"};
  struct Case {
    std::vector<double> x;
    int answer;      // the callback's is-feasible answer
    int shown;       // calls expected
    int accepted;    // the point became the incumbent
  };
  const Case cases[] = {
      {{0, 1, 1, 1}, 1, 1, 1},   // value 9, taken
      {{0, 1, 1, 1}, 0, 1, 0},   // value 9, rejected by the callback
      {{1, 1, 1, 0}, 1, 0, 0},   // weight 7: fails the check, never shown
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "answer " << c.answer << ", x0 " << c.x[0]);
    heurtest::Loaded m(knap);
    ShownPoint shown;
    shown.answer = c.answer;
    // Installed first: the search data copies the callbacks.
    ASSERT_EQ(VRNsetincumbentcallbackfunc(m.env, show_point, &shown), 0);
    MipObject *mip = m.prepare();
    int ok = -1;
    double z = 0;
    ASSERT_EQ(heur_offer_solution(E(m.env), L(m.lp), mip, c.x.data(), &ok, &z, nullptr), 0);
    EXPECT_EQ(shown.calls, c.shown);
    EXPECT_EQ(ok, c.accepted);
    EXPECT_EQ(mip_incumbent_exists(mip->incumbent, nullptr) ? 1 : 0, c.accepted);
    if (c.shown) {
      EXPECT_EQ(shown.wherefrom, VRN_CALLBACK_MIP_INCUMBENT_HEURSOLN);
      EXPECT_NEAR(shown.objective, objective_on(L(m.lp), c.x), 1e-9);
      EXPECT_EQ(shown.x, c.x);
    }
    if (c.accepted) {
      EXPECT_NEAR(z, -objective_on(L(m.lp), c.x), 1e-9);   // minimisation form
    }
  }
}

// A point of the presolved problem is shown in the presolved columns at
// MIPCBREDLP 1 and mapped back to the model's columns at 0, at the model's
// objective either way.
TEST(HeurOfferSolution, PresolvedPointIsShownInTheSpaceTheCallbackAsksFor) {
  // The knapsack with a fifth column fixed at 1, which presolve removes (it
  // adds a column of its own, so the point differs in the two spaces).
  const miptest::SmallMip knap{"knapf", -1, {5, 4, 3, 2, 1}, {0, 0, 0, 0, 1}, {1, 1, 1, 1, 1},
                               {{3, 2, 2, 1, 0}}, "L", {5}, "BBBBB"};
  const std::vector<double> xu{0, 1, 1, 1, 1};
  for (int redlp : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "MIPCBREDLP " << redlp);
    heurtest::Loaded m(knap);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPCBREDLP, redlp), 0);
    ShownPoint shown;
    ASSERT_EQ(VRNsetincumbentcallbackfunc(m.env, show_point, &shown), 0);
    vrnlp *lp = L(m.lp);
    ASSERT_EQ(pre_mip_presolve(E(m.env), lp, 0, nullptr), 0);
    ASSERT_TRUE(lp->presolve && lp->presolve->reduced && lp->presolve->reduced != lp);
    vrnlp *p = lp->presolve->reduced;
    p->pool_holder = lp;   // as the optimizer links a presolved problem to the model
    MipObject *mip = heurtest::prepare_mip(E(m.env), p);
    std::vector<double> xp(static_cast<size_t>(p->data->ncols));
    ASSERT_EQ(post_crush_x(E(m.env), lp, xu.data(), xp.data()), 0);
    ASSERT_NE(xp, xu);   // the two spaces tell apart
    shown.cols = redlp ? p->data->ncols : 5;
    int ok = -1;
    ASSERT_EQ(heur_offer_solution(E(m.env), p, mip, xp.data(), &ok, nullptr, nullptr), 0);
    EXPECT_EQ(ok, 1);
    ASSERT_EQ(shown.calls, 1);
    EXPECT_EQ(shown.wherefrom, VRN_CALLBACK_MIP_INCUMBENT_HEURSOLN);
    EXPECT_NEAR(shown.objective, objective_on(lp, xu), 1e-9);
    EXPECT_EQ(shown.x, redlp ? xp : xu);
  }
}

}  // namespace

namespace {

// A worker that claims the race (solution limit 1: its first point stops the
// solve) while the root preparation still runs ends the race for every
// worker: the others, waiting for jobs that could still be requeued or
// running their own, take no more jobs, and the join returns the claimed
// status 104 with the point in the problem's holder.  On a deterministic
// team the long root preparation finishes last, so a worker always claims;
// on an opportunistic one either side may finish first.  Repeated, at 2 to 4
// workers (the other workers were left waiting for the claimant forever).
TEST(HeurBeforeLpRace, ClaimByAWorkerEndsTheRace) {
  const miptest::SmallMip m{"race", 1, {3, 2, 4, 1, 2}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1},
                            {{1, 1, 0, 0, 1}, {0, 1, 1, 1, 0}, {1, 0, 1, 0, 1}}, "GGG", {1, 2, 1}, "BBBBB"};
  for (int deterministic : {1, 0}) {
    for (int workers : {2, 3, 4}) {
      for (int repeat = 0; repeat < 5; ++repeat) {
        SCOPED_TRACE("deterministic " + std::to_string(deterministic) + " workers " + std::to_string(workers));
        Tiny t(m);
        ASSERT_EQ(t.loaded, 0);
        VRNsetintparam(t.env, 2149, 1);   // no serial jobs
        VRNsetintparam(t.env, VRN_PARAM_AUXROOTTHREADS, workers);
        ASSERT_EQ(VRNsetlongparam(t.env, VRN_PARAM_INTSOLLIM, 1), 0);
        MipObject *mip = t.prepare();
        struct Body {
          vrnlp *lp;
          BeforeLpRootRecord record{};
        } body{L(t.lp)};
        OptimizerJob job{L(t.lp), 1, &body};
        const int st = thr_run_on_team(
            E(t.env), &job,
            [](Environment *env, OptimizerJob *j) {
              auto *b = static_cast<Body *>(j->data);
              b->record.status = 0;
              return heur_beforelp_start(
                  env, b->lp, b->lp, nullptr, 1,
                  [](Environment *e, BeforeLpRootRecord *r) {
                    clk_charge(env_counter(e), 4000000000000ULL);   // a long root preparation
                    r->status = 0;
                  },
                  &b->record, nullptr);
            },
            workers + 1, deterministic);
        if (deterministic) {
          EXPECT_EQ(st, 104);
          ASSERT_TRUE(mip_incumbent_exists(mip->incumbent, nullptr));
        } else {
          EXPECT_TRUE(st == 0 || st == 104) << st;
        }
      }
    }
  }
}

}  // namespace
