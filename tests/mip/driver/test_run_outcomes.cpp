// What a MIP run reports when it does not close the search: the status of a
// time or deterministic-time stop and of a failed root solve follows the
// incumbent the objective, x and the pool answer with, and the best bound
// stays on the right side of the optimum; which general-integer bounds the
// run takes and which it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using miptest::SmallMip;

struct Loaded : vtest::DenseModel {
  explicit Loaded(const SmallMip &t, std::initializer_list<std::pair<int, int>> params = {})
      : vtest::DenseModel(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {}, params) {
    EXPECT_EQ(VRNcopyctype(env, lp, t.ctype.c_str()), 0);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  }
};

struct Answer {
  int status = 0;
  bool objective = false, x = false;   // the queries succeed
  int pool = 0;                        // solutions in the pool
  double z = 0, bound = 0;
  miptest::IncumbentCheck check;
};

Answer answer(const Loaded &m) {
  Answer a;
  a.status = VRNgetstat(m.env, m.lp);
  a.objective = VRNgetobjval(m.env, m.lp, &a.z) == 0;
  const std::vector<double> x = miptest::incumbent_x(m.env, m.lp);
  a.x = !x.empty();
  if (a.x) a.check = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
  a.pool = VRNgetsolnpoolnumsolns(m.env, m.lp);
  EXPECT_EQ(VRNgetbestobjval(m.env, m.lp, &a.bound), 0);
  return a;
}

// A deterministic-time limit that stops the run after the first incumbent
// (the empty knapsack, found before the root) ends it with 131, one that stops
// it before with 132, and the objective, x and the pool agree with the status;
// for the maximisation the best bound lies at or above the optimum of the
// enumeration.  The limits grow from a stop before the root until the search
// closes; some limit must stop a run that holds an incumbent.
TEST(MipRunOutcomes, DeterministicTimeStopStatusFollowsTheIncumbent) {
  const SmallMip t = miptest::random_knapsack(24, 3, 7);
  const double optimum = miptest::binary_optimum(t);
  for (int threads : {1, 4}) {
    bool stopped_with_incumbent = false, closed = false;
    for (double limit = 0.001; limit < 1e6 && !closed; limit *= 2) {
      Loaded m(t, {{VRN_PARAM_THREADS, threads}});
      ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_DETTILIM, limit), 0);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
      const Answer a = answer(m);
      const std::string at = std::to_string(threads) + " threads, limit " + std::to_string(limit);
      if (a.status == 101 || a.status == 102) {
        closed = true;
        EXPECT_NEAR(a.z, optimum, 1e-6) << at;
        continue;
      }
      EXPECT_GE(a.bound, optimum - 1e-6) << at;
      ASSERT_TRUE(a.status == 131 || a.status == 132) << a.status << " at " << at;
      EXPECT_EQ(a.objective, a.status == 131) << a.status << " at " << at;
      EXPECT_EQ(a.x, a.status == 131) << a.status << " at " << at;
      EXPECT_EQ(a.pool > 0, a.status == 131) << a.status << " at " << at;
      if (a.status == 131) {
        stopped_with_incumbent = true;
        EXPECT_TRUE(a.check.feasible) << a.check.why << " at " << at;
        EXPECT_NEAR(a.check.objective, a.z, 1e-6) << at;
        EXPECT_LE(a.z, optimum + 1e-6) << at;
      }
    }
    EXPECT_TRUE(closed) << threads;
    EXPECT_TRUE(stopped_with_incumbent) << threads;
  }
}

// The same for the wall-clock limit, with a limit that stops at once: the
// status is one of the pair and agrees with what the queries answer.
TEST(MipRunOutcomes, TimeStopStatusFollowsTheIncumbent) {
  const SmallMip t = miptest::random_knapsack(40, 3, 7);
  for (int threads : {1, 4}) {
    Loaded m(t, {{VRN_PARAM_THREADS, threads}});
    ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_TILIM, 0), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const Answer a = answer(m);
    if (a.status == 101 || a.status == 102) continue;
    ASSERT_TRUE(a.status == 107 || a.status == 108) << a.status << " at " << threads;
    EXPECT_EQ(a.objective, a.status == 107) << a.status;
    EXPECT_EQ(a.x, a.status == 107) << a.status;
    EXPECT_EQ(a.pool > 0, a.status == 107) << a.status;
  }
}

// An iteration limit of 0 leaves the root relaxation unsolved: the run fails
// with 3019, with the failure status of the pair that matches the incumbent
// (the empty knapsack, found before the root) and a best bound that still lies
// at or above the optimum of the maximisation.
TEST(MipRunOutcomes, UnsolvedRootKeepsTheIncumbentStatusAndAValidBound) {
  const SmallMip t = {"knapsack", -1, {5, 4, 3, 7, 6}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1},
                      {{2, 3, 1, 4, 5}, {4, 1, 2, 3, 2}, {3, 4, 2, 5, 1}}, "LLL", {9, 8, 10}, "BBBBB"};
  double optimum = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(t, &optimum));
  for (int presolve : {1, 0}) {
    for (int threads : {1, 4}) {
      Loaded m(t, {{VRN_PARAM_THREADS, threads}, {VRN_PARAM_PREIND, presolve}});
      ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_ITLIM, 0), 0);
      const int r = VRNmipopt(m.env, m.lp);
      const Answer a = answer(m);
      const std::string at = "presolve " + std::to_string(presolve) + ", " + std::to_string(threads) + " threads";
      EXPECT_GE(a.bound, optimum - 1e-6) << at;
      if (r == 0 && (a.status == 101 || a.status == 102)) {
        EXPECT_NEAR(a.z, optimum, 1e-6) << at;
        continue;
      }
      EXPECT_EQ(r, 3019) << at;
      EXPECT_EQ(a.status, a.objective ? 109 : 110) << at;
      EXPECT_TRUE(a.objective) << at;
      if (a.x) {
        EXPECT_TRUE(a.check.feasible) << a.check.why << " at " << at;
        EXPECT_LE(a.check.objective, optimum + 1e-6) << at;
      }
    }
  }
}

// General-integer bounds: a column is refused (3018, before any root work)
// only when no value of it lies within the integer limit, a lower bound above
// 2100000000 or an upper bound below -2100000000; a huge bound on one side,
// or on both sides of 0, is taken, and the run reaches the optimum.  The model:
// x integer in [l, u], y integer in [0, 5]; max x + 3y with x + 2y <= r, or
// min x + 3y with x + 2y >= r.  For each y the best x is the bound of the row
// rounded to an integer and kept within [l, u].
TEST(MipRunOutcomes, GeneralIntegerBoundsBeyondTheLimit) {
  struct Case {
    double l, u;
    int objsen;   // -1: max with an 'L' row, 1: min with a 'G' row
    double r;
    bool refused;
  };
  const double inf = 1e20;
  const Case table[] = {
      {0, 1e10, -1, 7.5, false},
      {-1e15, 1e15, -1, 7.5, false},
      {0, 1e19, -1, 7.5, false},
      {-1e19, 1e19, 1, 3.5, false},
      {-1e10, 0, 1, -7.5, false},
      {-inf, 0, 1, -7.5, false},
      {0, inf, -1, 7.5, false},
      {2.1e9, 1e10, -1, 2.1e9 + 7.5, false},
      {-1e10, -2.1e9, 1, -2.1e9 - 7.5, false},
      {3e9, 1e10, -1, 3e9 + 7.5, true},
      {3e9, inf, -1, 3e9 + 7.5, true},
      {-1e10, -3e9, 1, -3e9 - 7.5, true},
      {-inf, -3e9, 1, -3e9 - 7.5, true},
  };
  for (const Case &c : table) {
    const std::string at = "x in [" + std::to_string(c.l) + ", " + std::to_string(c.u) + "]";
    bool found = false;
    double optimum = 0;
    for (int y = 0; y <= 5; ++y) {
      const double x = c.objsen < 0 ? std::min(c.u, std::floor(c.r - 2 * y)) : std::max(c.l, std::ceil(c.r - 2 * y));
      if (x < c.l || x > c.u) continue;
      const double z = x + 3 * y;
      if (!found || c.objsen * z < c.objsen * optimum) optimum = z;
      found = true;
    }
    ASSERT_TRUE(found) << at;
    for (int presolve : {1, 0}) {
      const SmallMip t{"bounds", c.objsen, {1, 3}, {c.l, 0}, {c.u, 5}, {{1, 2}}, c.objsen < 0 ? "L" : "G", {c.r}, "II"};
      Loaded m(t, {{VRN_PARAM_PREIND, presolve}});
      // Near the limit the relative gap tolerance would close the search early.
      ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_EPGAP, 0), 0);
      ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_EPAGAP, 0), 0);
      VRNCHANNELptr error = nullptr;
      VRNgetchannels(m.env, nullptr, nullptr, &error, nullptr);
      vtest::TextCapture err;
      VRNaddfuncdest(m.env, error, &err, &vtest::TextCapture::put);
      const int r = VRNmipopt(m.env, m.lp);
      VRNdelfuncdest(m.env, error, &err, &vtest::TextCapture::put);
      if (c.refused) {
        EXPECT_EQ(r, 3018) << at;
        EXPECT_NE(err.text.find("exceeds integer limit 2100000000"), std::string::npos) << at << ": " << err.text;
        continue;
      }
      ASSERT_EQ(r, 0) << at << ": " << err.text;
      const Answer a = answer(m);
      EXPECT_EQ(a.status, 101) << at << ", presolve " << presolve;
      EXPECT_NEAR(a.z, optimum, 1e-6) << at << ", presolve " << presolve;
      EXPECT_TRUE(a.check.feasible) << a.check.why << " at " << at;
      EXPECT_NEAR(a.bound, optimum, 1e-6 * (1 + std::fabs(optimum))) << at << ", presolve " << presolve;
    }
  }
}

}  // namespace

namespace {

// bell5 repeats its presolve right after the root relaxation.  A
// deterministic-time limit met while it presolves again stops the run like
// any other limit: VRNmipopt answers 0, the status is the deterministic-time
// stop that matches whether an incumbent is there (or the run closed before
// the limit), an incumbent holds on the model, and the best bound of the
// minimisation stays at or below the known optimum.  The limits step finely
// (the repeated presolve takes a fraction of a tick) through the window of the
// repeated presolve and beyond it.
TEST(MipRunOutcomes, LimitDuringTheRepeatedPresolveStopsTheRun) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "bell5", &optimum));
  int stopped = 0;
  for (int k = 40; k <= 240; ++k) {
    const double ticks = 0.05 * k;
    miptest::MiplibModel m("bell5", [&](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_DETTILIM, ticks); });
    ASSERT_EQ(m.read, 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0) << "limit " << ticks;
    const int s = VRNgetstat(m.env, m.lp);
    double z = 0;
    const bool incumbent = VRNgetobjval(m.env, m.lp, &z) == 0;
    if (s == 131 || s == 132) {
      ++stopped;
      EXPECT_EQ(s == 131, incumbent) << "limit " << ticks;
    } else {
      EXPECT_TRUE(s == 101 || s == 102) << "limit " << ticks << " status " << s;
    }
    if (incumbent) {
      const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
      EXPECT_TRUE(c.feasible) << "limit " << ticks << ": " << c.why;
      EXPECT_GE(z, optimum - 1e-6 * std::fabs(optimum));
    }
    double bound = 0;
    if (VRNgetbestobjval(m.env, m.lp, &bound) == 0) {
      EXPECT_LE(bound, optimum + 1e-6 * std::fabs(optimum));
    }
  }
  EXPECT_GT(stopped, 0);
}

// A run that proves there is no solution (none at all, or none below its
// cutoff) reports the best bound at the far infinity, sense x 1e75: the
// distributed ramp-up reads such a bound as a claim of infeasibility.  The
// table covers both senses, the search with and without presolve, and a
// cutoff just below the optimum of a feasible model.
TEST(MipRunOutcomes, ProvenInfeasibleRunReportsTheInfiniteBound) {
  struct Case {
    const char *name;
    SmallMip mip;
    double cutoff;   // minimisation upper cutoff (1e75 none), maximisation lower cutoff (-1e75 none)
    int presolve;
  };
  // 2x + 2y = 3 has no integer point, while its relaxation is feasible.
  const SmallMip parity_min{"parity", 1, {1, 1}, {0, 0}, {5, 5}, {{2, 2}}, "E", {3}, "II"};
  const SmallMip parity_max{"parity", -1, {1, 1}, {0, 0}, {5, 5}, {{2, 2}}, "E", {3}, "II"};
  // x + y >= 1.5 with integers: optimum 2 (min); x + y <= 2.5: optimum 2 (max).
  const SmallMip cover_min{"cover", 1, {1, 1}, {0, 0}, {5, 5}, {{1, 1}}, "G", {1.5}, "II"};
  const SmallMip pack_max{"pack", -1, {1, 1}, {0, 0}, {5, 5}, {{1, 1}}, "L", {2.5}, "II"};
  const std::vector<Case> cases = {
      {"parity min, presolve", parity_min, 1e75, 1},   {"parity min, no presolve", parity_min, 1e75, 0},
      {"parity max, presolve", parity_max, -1e75, 1},  {"parity max, no presolve", parity_max, -1e75, 0},
      {"cover min, cutoff 1.5", cover_min, 1.5, 1},    {"cover min, cutoff 1.5, no presolve", cover_min, 1.5, 0},
      {"pack max, cutoff 2.5", pack_max, 2.5, 1},      {"pack max, cutoff 2.5, no presolve", pack_max, 2.5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded m(c.mip);
    VRNsetintparam(m.env, VRN_PARAM_PREIND, c.presolve);
    if (c.mip.objsen > 0 && c.cutoff < 1e75) VRNsetdblparam(m.env, VRN_PARAM_CUTUP, c.cutoff);
    if (c.mip.objsen < 0 && c.cutoff > -1e75) VRNsetdblparam(m.env, VRN_PARAM_CUTLO, c.cutoff);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const Answer a = answer(m);
    EXPECT_EQ(a.status, 103);
    EXPECT_FALSE(a.objective);
    EXPECT_EQ(a.bound, c.mip.objsen * 1e75);
  }
  // The same model without its cutoff is solved, its bound at the optimum:
  // the infinite bound belongs to the proof of infeasibility only.
  Loaded m(cover_min);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const Answer a = answer(m);
  EXPECT_EQ(a.status, 101);
  EXPECT_NEAR(a.bound, 2.0, 1e-9);
}

// An objective constant beyond the engine's infinite value (1e75) puts every
// objective value, and with it the bound the search proves, past the "no
// bound yet" value -1e75 that the records of the bound start at.  The run is
// optimal, and the best bound it reports is the optimum, on the right side of
// the incumbent (at or below it for a minimisation, at or above it for a
// maximisation), the relative gap 0.  Constants within range keep the optimum
// as the bound.  The model: one integer column x in [0, 10] with 2x <= 7 and
// the objective -x (minimisation) or x (maximisation) plus the constant, at
// x = 3 its optimum; the table covers both senses, with presolve on and off.
TEST(MipRunOutcomes, ObjectiveConstantBeyondTheInfiniteValueKeepsTheBoundAtTheOptimum) {
  struct Case {
    const char *name;
    int objsen;
    double constant;
    int presolve;
  };
  const std::vector<Case> cases = {
      {"min, constant -5.6e75", 1, -5.6e75, 1},  {"min, constant -5.6e75, no presolve", 1, -5.6e75, 0},
      {"max, constant 5.6e75", -1, 5.6e75, 1},   {"max, constant 5.6e75, no presolve", -1, 5.6e75, 0},
      {"min, constant -12.5", 1, -12.5, 1},      {"min, constant -12.5, no presolve", 1, -12.5, 0},
      {"max, no constant", -1, 0, 1},            {"max, no constant, no presolve", -1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const SmallMip t{"one_column", c.objsen, {-1.0 * c.objsen}, {0}, {10}, {{2}}, "L", {7}, "I"};
    const double optimum = -3.0 * c.objsen + c.constant;
    const double tol = 1e-9 * (1 + std::fabs(optimum));
    Loaded m(t);
    ASSERT_EQ(VRNchgobjoffset(m.env, m.lp, c.constant), 0);
    VRNsetintparam(m.env, VRN_PARAM_PREIND, c.presolve);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const Answer a = answer(m);
    ASSERT_EQ(a.status, 101);
    ASSERT_TRUE(a.objective);
    EXPECT_TRUE(a.check.feasible) << a.check.why;
    EXPECT_NEAR(a.z, optimum, tol);
    EXPECT_NEAR(a.check.objective, optimum, tol);
    // In minimisation form the bound lies at or below the incumbent.
    EXPECT_LE(c.objsen * a.bound, c.objsen * a.z) << "bound " << a.bound << ", incumbent " << a.z;
    EXPECT_NEAR(a.bound, optimum, tol);
    double gap = -1;
    ASSERT_EQ(VRNgetmiprelgap(m.env, m.lp, &gap), 0);
    EXPECT_GE(gap, 0.0);
    EXPECT_LE(gap, 1e-4);
  }
}

// Objective coefficients of any finite size leave a feasible model feasible,
// also where an objective change between a node and its child reaches past
// the 1e37 that marks an infeasible child: the run ends optimal at the optimum
// of the enumeration with an incumbent that holds on the model and the best
// bound on the right side of it, with presolve and the heuristics on and off,
// and with strong branching.  The models: x, y integer in [0, 10] with
// 2x + 3y <= 12.5, x - y <= 2.5, 3x + y <= 11.5 and the objective s(3x + 2y)
// (maximised, or its negative minimised), x = 3, y = 2 the one optimum for
// every s > 0; a knapsack of 14 binaries and 6 rows whose root leaves
// several columns fractional, its profits times s.
TEST(MipRunOutcomes, HugeObjectiveCoefficientsKeepAFeasibleModelFeasible) {
  struct Case {
    int objsen;
    double scale;
  };
  const std::vector<Case> cases = {{1, 1e35}, {1, 1e40}, {1, 1e60}, {1, 1e70}, {-1, 1e35}, {-1, 1e40}, {-1, 1e70}};
  const SmallMip knapsack = miptest::random_knapsack(14, 6, 5);
  for (const Case &c : cases) {
    SmallMip two{"two_columns", c.objsen, {}, {0, 0}, {10, 10}, {{2, 3}, {1, -1}, {3, 1}}, "LLL", {12.5, 2.5, 11.5},
                 "II"};
    for (double v : {3.0, 2.0}) two.obj.push_back(-c.objsen * c.scale * v);
    SmallMip sack = knapsack;
    sack.objsen = c.objsen;
    for (double &v : sack.obj) v *= -c.objsen * c.scale;
    for (const SmallMip *t : {&two, &sack}) {
      double best = 0;
      ASSERT_TRUE(miptest::enumerate_optimum(*t, &best));
      const double optimum = best;
      const double tol = 1e-9 * (1 + std::fabs(optimum));
      for (int setting = 0; setting < 5; ++setting) {
        // Presolve and heuristics on and off, then strong branching.
        const int presolve = setting == 4 ? 0 : setting / 2 == 0, heuristics = setting == 4 ? 0 : setting % 2 == 0;
        char at[160];
        std::snprintf(at, sizeof at, "%s, objsen %d, scale %g, presolve %d, heuristics %d%s", t->name.c_str(),
                      c.objsen, c.scale, presolve, heuristics,
                      setting == 4 ? ", strong branching" : "");
        SCOPED_TRACE(at);
        Loaded m(*t, {{VRN_PARAM_PREIND, presolve}});
        if (!heuristics) {
          ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1), 0);
        }
        if (setting == 4) {
          ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_VARSEL, 3), 0);
          ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_CUTPASS, -1), 0);
        }
        ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
        const Answer a = answer(m);
        EXPECT_EQ(a.status, 101);
        if (a.status != 101 || !a.x) continue;
        EXPECT_TRUE(a.check.feasible) << a.check.why;
        EXPECT_NEAR(a.check.objective, optimum, tol);
        EXPECT_NEAR(a.z, optimum, tol);
        // In minimisation form no bound lies above the optimum.
        EXPECT_LE(c.objsen * a.bound, c.objsen * optimum + tol) << "bound " << a.bound;
      }
    }
  }
}

// A run that ends unbounded (118) with an incumbent has proved no bound: the
// objective goes past every value, so the best bound is the infinite one in
// the improving direction (sense x -1e75) and the relative gap is not 0, which
// would claim the incumbent optimal.  The incumbent itself holds on the model.
// The table covers both senses, an unbounded free integer column and an
// unbounded integer ray over a row, with presolve on and off.
TEST(MipRunOutcomes, UnboundedRunReportsNoFiniteBound) {
  struct Case {
    const char *name;
    SmallMip mip;
    int presolve;
  };
  // max x + y: y <= 3, x a free integer column (unbounded above).
  const SmallMip free_max{"free", -1, {1, 1}, {-1e20, 0}, {1e20, 1e20}, {{0, 1}}, "L", {3}, "IC"};
  // min -x - y + z: y + z <= 3, x - 2y >= -4, x + z >= 1, x free, x and y integer.
  const SmallMip ray_min{"ray", 1, {-1, -1, 1}, {-1e20, 0, 0}, {1e20, 1e20, 1e20},
                         {{0, 1, 1}, {1, -2, 0}, {1, 0, 1}}, "LGG", {3, -4, 1}, "IIC"};
  const std::vector<Case> cases = {
      {"free max, presolve", free_max, 1},
      {"free max, no presolve", free_max, 0},
      {"ray min, presolve", ray_min, 1},
      {"ray min, no presolve", ray_min, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded m(c.mip);
    VRNsetintparam(m.env, VRN_PARAM_PREIND, c.presolve);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const Answer a = answer(m);
    ASSERT_TRUE(a.status == 118 || a.status == 119) << a.status;
    if (a.status != 118 || !a.objective) continue;
    EXPECT_TRUE(a.check.feasible) << a.check.why;
    EXPECT_EQ(a.bound, -c.mip.objsen * 1e75);
    double gap = 0;
    ASSERT_EQ(VRNgetmiprelgap(m.env, m.lp, &gap), 0);
    EXPECT_GT(gap, 1.0);
  }
}

}  // namespace

// A user's terminate function that asks for the stop at its k-th call (one
// call per termination check; at one thread the checks come in the same order
// in every run).
struct StopAtCall {
  int64_t calls = 0, stop_at = -1;
  static int check(VRNENVptr, void *handle) {
    StopAtCall *s = static_cast<StopAtCall *>(handle);
    return ++s->calls == s->stop_at ? 1 : 0;
  }
};

// An abort asked for at any termination check (in the presolve's clique
// passes, the root's preparation, the cut loop, the tree) ends the run with
// 0 and the abort status of its incumbent, 113 or 114, or with the status of
// a run that closed first; never as a failure of the run.  The checks swept:
// every one of p0033's first 60 and then every 13th, and every 11th of the
// first 2,000 of stein27 (its presolve and root).
TEST(MipRunOutcomes, AnAbortAtAnyTerminationCheckEndsWithItsStopStatus) {
  struct Case {
    const char *model;
    int64_t dense, stride, last;   // every check up to dense, then every stride-th up to last (0: all)
  };
  for (const Case &c : {Case{"p0033", 60, 13, 0}, Case{"stein27", 0, 11, 2000}}) {
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
    StopAtCall counter;
    int64_t total = 0;
    {
      miptest::MiplibModel m(c.model, [&](VRNENVptr e) { VRNEsetterminatefunc(e, StopAtCall::check, &counter); });
      ASSERT_EQ(m.read, 0);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
      total = counter.calls;
    }
    ASSERT_GT(total, c.dense) << c.model;
    const int64_t last = c.last ? std::min(c.last, total) : total;
    int stopped = 0;
    for (int64_t k = 1; k <= last; k += k < c.dense ? 1 : c.stride) {
      StopAtCall s;
      s.stop_at = k;
      miptest::MiplibModel m(c.model, [&](VRNENVptr e) { VRNEsetterminatefunc(e, StopAtCall::check, &s); });
      ASSERT_EQ(m.read, 0);
      const std::string at = std::string(c.model) + " stopped at check " + std::to_string(k);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0) << at;
      const int status = VRNgetstat(m.env, m.lp);
      double z = 0;
      const bool incumbent = VRNgetobjval(m.env, m.lp, &z) == 0;
      if (status == 101 || status == 102) {
        EXPECT_NEAR(z, optimum, 1e-6 * (1 + std::fabs(optimum))) << at;
        continue;
      }
      ASSERT_TRUE(status == 113 || status == 114) << status << " at " << at;
      EXPECT_EQ(incumbent, status == 113) << at;
      ++stopped;
      miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
    }
    EXPECT_GT(stopped, 0) << c.model;
  }
}
