// The dual phase-2 ratio test and its sorted variant on crafted pivot rows:
// tables of rows (random and hand-made) are checked against a dense
// brute-force walk over the breakpoints in ratio order (entering column,
// step, flipped columns, objective change as the integral of the slope);
// then the edge cases: negligible pivots, a step limit before the first
// breakpoint, a slack or an infinite bound ending the flips, every breakpoint
// passed, column weights, and the cost shifts of a dual-infeasible candidate.
// The dual phase-1 test is checked the same way against a dense walk over the
// breakpoints of the auxiliary boxes (candidates by the feasible and
// infeasible flags, decrement |a| per box, 2 |a| for a two-sided free column),
// with its own edge cases: a step limit after a passed block, the width of a
// free column's box, the 1001st pass, negligible pivots and a cost shift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pivot_problems.h"
#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/infinity.h"
#include "runtime/intstatus.h"
#include "runtime/workvec.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/perturbation.h"
#include "simplex/dual/ratio.h"
#include "simplex/primal/ratio.h"
#include "virnolib.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kTol = 1e-9;

// One entry of a crafted pivot row: a structural column with its bounds, or
// (slack set) a logical column.
struct Entry {
  double a;       // pivot-row entry
  double d;       // signed reduced cost
  double lb, ub;  // bounds of a structural column
  bool slack = false;
  bool infeasible = false;  // dual phase 1: the infeasible flag (else the feasible one)
  bool free_column = false;  // status 3
};

// A problem of one row holding a structural column per structural entry (unit
// coefficients, no scaling) and one more row per slack entry, set up for the
// pivot functions on its slack basis; the test then writes the pivot row and
// the reduced costs by hand.
struct Row : vtest::UnscaledProblem {
  RatioTestState *rs = nullptr;
  std::vector<int> col;  // column of each entry
  int ns = 0;            // structural entries

  // pad: empty rows added after those of the entries, whose slacks only
  // lengthen the pivot row's index space.
  explicit Row(const std::vector<Entry> &entries, int pad = 0) : UnscaledProblem("row") {
    std::vector<double> obj, lb, ub, val;
    std::vector<int> beg, cnt, ind;
    int m = 1 + pad;
    for (const Entry &e : entries)
      if (e.slack) {
        ++m;
      } else {
        beg.push_back(static_cast<int>(ind.size()));
        cnt.push_back(1);
        ind.push_back(0);
        val.push_back(1);
        obj.push_back(1);
        lb.push_back(e.lb);
        ub.push_back(e.ub);
        ++ns;
      }
    std::vector<double> rhs(static_cast<size_t>(m), 1e6);
    std::string sense(static_cast<size_t>(m), 'L');
    EXPECT_EQ(VRNcopylp(api_env, api_lp, ns, m, 1, obj.data(), rhs.data(), sense.c_str(), beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), nullptr),
              0);
    set_up_pivoting();
    rs = lp->dual_state->ratio;
    rs->harris_tolerance = kTol;
    rs->pivot_tolerance = 1e-8;
    rs->sorted_below_iteration = 0;
    rs->bound_flipping = 1;
    lp->dual_state->phase1_dual_tol = kTol;
    const ProblemData *d = lp->data;
    int next = 0, slacks = 0;
    for (const Entry &e : entries) col.push_back(e.slack ? d->ncols_ext + 1 + pad + slacks++ : next++);
    write(entries);
  }
  // The pivot row and the reduced costs of the entries; every structural
  // column at its lower bound (the slacks stay basic: the test reads only
  // the status 3 of a column).
  void write(const std::vector<Entry> &entries) {
    WorkVector &w = lp->dual_state->pivot_row;
    for (int j = 0; j < w.dimension; ++j) w.values[j] = 0;
    w.listed = 0;
    SolutionInfo *si = lp->solinfo;
    for (size_t k = 0; k < entries.size(); ++k) {
      int j = col[k];
      w.positions[w.listed++] = j;
      w.values[j] = entries[k].a;
      si->dj[j] = entries[k].d;
      if (!entries[k].slack) si->cstat[j] = entries[k].free_column ? 3 : 0;
      lp->dual_state->feasible_side[j] = entries[k].infeasible ? 0 : 1;
      lp->dual_state->infeasible_side[j] = entries[k].infeasible ? 1 : 0;
    }
  }
  int run(int dir, double limit, double slope, bool sorted) {
    rs->sorted_below_iteration = sorted ? 1000000000 : 0;
    return spx_dual_ratio_test(env, rs, lp, dir, nullptr, &lp->dual_state->pivot_row, limit, slope, nullptr);
  }
  int run_phase1(int dir, double limit, double slope) {
    return spx_dual_ratio_test_phase1(env, rs, lp, dir, nullptr, &lp->dual_state->pivot_row, limit, slope, nullptr);
  }
  // The columns the last phase-1 test took.
  std::set<int> taken() const {
    std::vector<int> out(static_cast<size_t>(2 * rs->capacity));
    int k = spx_ratio_flip_columns(rs, out.data(), env_counter(env));
    return std::set<int>(out.begin(), out.begin() + k);
  }
  std::set<int> flips() const {
    std::vector<int> out(static_cast<size_t>(2 * rs->capacity));
    int k = spx_ratio_copy_flip_list(rs, out.data(), env_counter(env));
    return std::set<int>(out.begin(), out.begin() + k);
  }
  void allow_shifts() {
    spx_reset_shift_record(&lp->dual_state->perturbation, 1);
    lp->dual_state->perturbation.shift_limit = SPX_SHIFT_UNLIMITED;
  }
};

// The dense walk: breakpoints in ratio order; each boxed one passed lowers the
// slope by |a| (u - l) and is flipped; the first that is not boxed, or whose
// decrement uses up the slope, enters.  Every breakpoint passed: the last one
// enters (walk_all set), the others are flipped.
struct Walk {
  int entering = -1;  // entry index
  double step = 0, change = 0;
  std::set<int> flipped;  // entry indices
  bool walk_all = false;
};

Walk brute_force(const std::vector<Entry> &E, int dir, double c) {
  std::vector<int> cand;
  std::vector<double> ratio(E.size());
  for (size_t k = 0; k < E.size(); ++k) {
    double a = E[k].a;
    if ((dir == 'I' && a > 1e-13) || (dir == 'D' && a < -1e-13)) {
      ratio[k] = E[k].d / std::fabs(a);
      cand.push_back(static_cast<int>(k));
    }
  }
  std::sort(cand.begin(), cand.end(), [&](int x, int y) { return ratio[x] < ratio[y]; });
  Walk w;
  double slope = c;
  for (size_t t = 0; t < cand.size(); ++t) {
    int k = cand[t];
    bool boxed = !E[k].slack && E[k].lb > -kInf && E[k].ub < kInf;
    double dec = boxed ? std::fabs(E[k].a) * (E[k].ub - E[k].lb) : kNone;
    if (!boxed || slope - dec <= 0 || t + 1 == cand.size()) {
      w.entering = k;
      w.walk_all = boxed && slope - dec > 0;
      break;
    }
    slope -= dec;
    w.flipped.insert(k);
  }
  if (w.entering < 0) return w;
  w.step = ratio[w.entering];
  w.change = c * w.step;
  for (int k : w.flipped) w.change -= std::fabs(E[k].a) * (E[k].ub - E[k].lb) * (w.step - ratio[k]);
  return w;
}

// The breakpoints 0.01, 0.02, ..., 0.01 n in a random order: distinct and far
// apart compared with the Harris band.
std::vector<double> shuffled_breakpoints(std::mt19937 &g, int n) {
  std::vector<int> order(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) order[static_cast<size_t>(k)] = k;
  std::shuffle(order.begin(), order.end(), g);
  std::vector<double> ratio(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) ratio[static_cast<size_t>(k)] = 0.01 * (order[static_cast<size_t>(k)] + 1);
  return ratio;
}

// A random row: distinct breakpoints far apart compared with the Harris band,
// pivots of both signs, boxed columns of various widths, some one-sided
// columns and a few slacks.
std::vector<Entry> random_row(std::mt19937 &g, int n) {
  std::uniform_real_distribution<double> mag(0.1, 5.0), width(0.05, 3.0), u01(0, 1);
  const std::vector<double> ratio = shuffled_breakpoints(g, n);
  std::vector<Entry> E;
  for (int k = 0; k < n; ++k) {
    Entry e;
    const double r = ratio[static_cast<size_t>(k)];
    e.a = mag(g) * (u01(g) < 0.3 ? -1 : 1);
    e.d = r * std::fabs(e.a);
    e.lb = 0;
    double kind = u01(g);
    e.ub = kind < 0.1 ? kInf : width(g);
    e.slack = kind > 0.97;
    E.push_back(e);
  }
  return E;
}

// Both variants against the walk, on a table of random rows in both
// directions (rows longer and shorter than 127 entries, small and large slopes).
TEST(DualRatio, BothVariantsMatchTheDenseWalkOnRandomRows) {
  std::mt19937 g(20261217);
  const int sizes[] = {3, 8, 20, 60, 127, 128, 300};
  int checked = 0;
  for (int n : sizes)
    for (int rep = 0; rep < 6; ++rep) {
      std::vector<Entry> E = random_row(g, n);
      std::uniform_real_distribution<double> slope(0.01, 3.0 * n);
      double c = slope(g);
      for (int dir : {'I', 'D'}) {
        Walk w = brute_force(E, dir, c);
        if (w.entering < 0 || w.walk_all) continue;  // the cases of their own tests below
        for (bool sorted : {false, true}) {
          Row R(E);
          SCOPED_TRACE(::testing::Message() << "n " << n << " rep " << rep << " dir " << char(dir) << " sorted "
                                            << sorted);
          ASSERT_EQ(R.run(dir, kNone, c, sorted), 0);
          EXPECT_EQ(R.rs->result_index, R.col[w.entering]);
          EXPECT_NEAR(R.rs->result_step, w.step, 1e-12);
          EXPECT_NEAR(R.rs->result_objective_change, w.change, 1e-9 * (1 + std::fabs(w.change)));
          std::set<int> want;
          for (int k : w.flipped) want.insert(R.col[k]);
          EXPECT_EQ(R.flips(), want);
          ++checked;
        }
      }
    }
  EXPECT_GT(checked, 40);
}

// Hand-made rows where the walk turns on one entry.
TEST(DualRatio, TableOfRowsWhereTheWalkTurns) {
  struct Case {
    const char *what;
    std::vector<Entry> row;
    double c;
    int entering;            // entry index
    std::vector<int> flips;  // entry indices
  };
  const double I = kInf;
  const std::vector<Case> cases = {
      {"the decrement of the second breakpoint uses up the slope",
       {{1, 1, 0, 1}, {1, 2, 0, 5}, {1, 3, 0, 1}}, 3, 1, {0}},
      {"a slack ends the flips", {{1, 1, 0, 1}, {1, 2, 0, 0, true}, {1, 3, 0, 1}}, 100, 1, {0}},
      {"an infinite upper bound ends the flips", {{1, 1, 0, 1}, {2, 4, 0, I}, {1, 3, 0, 1}}, 100, 1, {0}},
      {"a negative entry does not block an increase", {{-1, 0.5, 0, 1}, {2, 2, 0, 1}, {1, 3, 0, I}}, 100, 2, {1}},
      {"a slope below the first decrement takes the first breakpoint",
       {{1, 1, 0, 1}, {1, 0.5, 0, 2}, {1, 3, 0, 1}}, 1.5, 1, {}},
      {"a large pivot passes by many flips", {{0.5, 0.5, 0, 1}, {0.25, 0.5, 0, 1}, {4, 12, 0, 1}, {3, 12, 0, I}},
       1.0, 2, {0, 1}},
  };
  for (const Case &t : cases)
    for (bool sorted : {false, true}) {
      SCOPED_TRACE(::testing::Message() << t.what << (sorted ? " (sorted)" : ""));
      Walk w = brute_force(t.row, 'I', t.c);
      ASSERT_EQ(w.entering, t.entering) << "the dense walk disagrees with the table";
      Row R(t.row);
      ASSERT_EQ(R.run('I', kNone, t.c, sorted), 0);
      EXPECT_EQ(R.rs->result_index, R.col[t.entering]);
      EXPECT_NEAR(R.rs->result_step, w.step, 1e-12);
      EXPECT_NEAR(R.rs->result_objective_change, w.change, 1e-9);
      std::set<int> want;
      for (int k : t.flips) want.insert(R.col[k]);
      EXPECT_EQ(R.flips(), want);
    }
}

// Two breakpoints inside one band, one of them a slack: the block is final,
// neither is flipped, and the slack's weight (0.4999 against 0.5 for a
// one-entry column) makes it enter at an equal pivot.  The sorted walk flips
// every breakpoint before its final one (here the boxed column of the band)
// and lets the same slack enter.
TEST(DualRatio, ABlockHoldingASlackIsFinalAndTheSlackWinsAnEqualPivot) {
  std::vector<Entry> E = {{1, 1, 0, 1}, {1, 2, 0, 1}, {1, 2 + 1e-12, 0, 0, true}};
  {
    Row R(E);
    ASSERT_EQ(R.run('I', kNone, 100, false), 0);
    EXPECT_EQ(R.rs->result_index, R.col[2]);
    EXPECT_EQ(R.flips(), std::set<int>{R.col[0]});
  }
  {
    Row R(E);
    ASSERT_EQ(R.run('I', kNone, 100, true), 0);
    EXPECT_EQ(R.rs->result_index, R.col[2]);
    EXPECT_EQ(R.flips(), (std::set<int>{R.col[0], R.col[1]}));
  }
  // Without flipping (slope below 1e-6) the same weights decide between the
  // two entries of the first band.
  std::vector<Entry> F = {{1, 1, 0, 1}, {1, 1, 0, 0, true}};
  Row R(F);
  ASSERT_EQ(R.run('I', kNone, 0.0, false), 0);
  EXPECT_EQ(R.rs->result_index, R.col[1]);
  EXPECT_TRUE(R.flips().empty());
}

// Inside the Harris band around the final breakpoint the larger pivot enters,
// even when the walk in exact ratio order would stop at the smaller one.
TEST(DualRatio, TheLargerPivotInsideTheBandEnters) {
  const double r = 2.0;
  std::vector<Entry> E = {{1, r, 0, 10}, {4, 4 * (r + 1e-12), 0, 1}, {1, 5, 0, 1}};
  for (bool sorted : {false, true}) {
    Row R(E);
    ASSERT_EQ(R.run('I', kNone, 5.0, sorted), 0) << sorted;
    EXPECT_EQ(R.rs->result_index, R.col[1]) << sorted;
    EXPECT_NEAR(R.rs->result_step, r, 1e-9) << sorted;
  }
}

// A free column (two-sided while the basis counts free columns) whose entry
// has the other sign blocks where its reduced cost d - t a reaches zero, in
// both variants: with d = 0 at once, with d > 0 at the negative step d / a
// (which the step checks then refuse), never at a positive step that would
// leave it with a nonzero reduced cost.
TEST(DualRatio, AFreeColumnOfTheOtherSignBlocksWhereItsReducedCostIsZero) {
  for (double dfree : {0.0, 0.5}) {
    std::vector<Entry> E = {{-1, dfree, -kInf, kInf}, {1, 1, 0, 1}, {2, 6, 0, kInf}};
    for (bool sorted : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "d " << dfree << (sorted ? " sorted" : ""));
      Row R(E);
      R.lp->basis_header->scan_count_a = 1;
      R.lp->solinfo->cstat[R.col[0]] = 3;
      int st = R.run('I', kNone, 100, sorted);
      EXPECT_EQ(R.rs->result_index, R.col[0]);
      const double t = R.rs->result_step;
      EXPECT_NEAR(dfree - t * (-1), 0.0, 1e-12) << "the entering reduced cost is zero after the step";
      EXPECT_EQ(st, dfree == 0 ? 0 : ISTAT_PIVOT_REJECTED);
    }
  }
}

// Pivots below 1e-9 block nothing: unbounded with no step limit, the limit
// otherwise.  A step limit before the first breakpoint ends the test the same
// way with real pivots.
TEST(DualRatio, NegligiblePivotsAndAStepLimitBeforeTheFirstBreakpoint) {
  std::vector<Entry> tiny = {{1e-10, 1e-10, 0, 1}, {5e-10, 1e-9, 0, 1}};
  std::vector<Entry> real = {{1, 2, 0, 1}, {2, 6, 0, 1}};
  for (bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "plain");
    {
      Row R(tiny);
      EXPECT_EQ(R.run('I', kNone, 1.0, sorted), 2);
      EXPECT_EQ(R.rs->result_index, -1);
      R.write(tiny);
      EXPECT_EQ(R.run('I', 5.0, 1.5, sorted), 0);
      EXPECT_EQ(R.rs->result_index, -1);
      EXPECT_DOUBLE_EQ(R.rs->result_step, 5.0);
      EXPECT_DOUBLE_EQ(R.rs->result_objective_change, 7.5);
    }
    {
      Row R(real);
      EXPECT_EQ(R.run('I', 1.5, 0.5, sorted), 0);
      EXPECT_EQ(R.rs->result_index, -1);
      EXPECT_DOUBLE_EQ(R.rs->result_step, 1.5);
      EXPECT_DOUBLE_EQ(R.rs->result_objective_change, 0.75);
      EXPECT_TRUE(R.flips().empty());
    }
  }
}

// Every breakpoint passed with the slope still positive: the plain walk comes
// back to the last good choice (status 0), the sorted one reports the
// unbounded dual; with a step limit past the last breakpoint the plain walk
// flips everything and stops at the limit while the sorted one takes the last
// breakpoint; with a limit before it both stop at the limit.
TEST(DualRatio, EveryBreakpointPassed) {
  std::vector<Entry> E = {{1, 1, 0, 1}, {1, 2, 0, 1}, {2, 6, 0, 1}};
  const double c = 10;  // decrements 1 + 1 + 2 leave 6
  for (double limit : {kNone, 4.0}) {
    for (bool sorted : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "limit " << limit << (sorted ? " sorted" : ""));
      Row R(E);
      int st = R.run('I', limit, c, sorted);
      if (sorted && limit >= kNone) {
        EXPECT_EQ(st, 2);
        EXPECT_EQ(R.rs->result_index, -1);
        continue;
      }
      if (!sorted && limit < kNone) {
        // The plain walk passes every block and stops at the limit.
        ASSERT_EQ(st, 0);
        EXPECT_EQ(R.rs->result_index, -1);
        EXPECT_DOUBLE_EQ(R.rs->result_step, 4.0);
        EXPECT_EQ(R.flips(), (std::set<int>{R.col[0], R.col[1], R.col[2]}));
        // 10*4 - 1*(4-1) - 1*(4-2) - 2*(4-3).
        EXPECT_NEAR(R.rs->result_objective_change, 33.0, 1e-12);
        continue;
      }
      ASSERT_EQ(st, 0);
      EXPECT_EQ(R.rs->result_index, R.col[2]);
      EXPECT_DOUBLE_EQ(R.rs->result_step, 3.0);
      EXPECT_EQ(R.flips(), (std::set<int>{R.col[0], R.col[1]}));
      // The integral of the slope: 10*3 - 1*(3-1) - 1*(3-2).
      EXPECT_NEAR(R.rs->result_objective_change, 27.0, 1e-12);
    }
  }
  for (bool sorted : {false, true}) {
    Row R(E);
    ASSERT_EQ(R.run('I', 2.5, c, sorted), 0);
    EXPECT_EQ(R.rs->result_index, -1);
    EXPECT_DOUBLE_EQ(R.rs->result_step, 2.5);
    EXPECT_EQ(R.flips(), (std::set<int>{R.col[0], R.col[1]}));
    // 10*2.5 - 1*(2.5-1) - 1*(2.5-2).
    EXPECT_NEAR(R.rs->result_objective_change, 23.0, 1e-12);
  }
}

// A candidate that is dual infeasible beyond the tolerance: without shifting
// the step goes the wrong way (9003); with shifting allowed its cost moves by
// its reduced cost, it enters at a zero step with status 0, the working cost
// and the shift count record the move.
TEST(DualRatio, ADualInfeasibleCandidateIsMendedByACostShift) {
  const double dneg = -1e-3;
  std::vector<Entry> E = {{1, dneg, 0, kInf}, {1, 2, 0, 1}};
  for (bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "plain");
    {
      Row R(E);
      EXPECT_EQ(R.run('I', kNone, 1.0, sorted), ISTAT_PIVOT_REJECTED);
      EXPECT_EQ(R.rs->result_index, R.col[0]);
      EXPECT_LT(R.rs->result_step, 0);
    }
    {
      Row R(E);
      R.allow_shifts();
      DualState *ds = R.lp->dual_state;
      const double cost = ds->working_costs[R.col[0]];
      ASSERT_EQ(R.run('I', kNone, 1.0, sorted), 0);
      EXPECT_EQ(R.rs->result_index, R.col[0]);
      EXPECT_GE(R.rs->result_step, 0);
      EXPECT_LE(R.rs->result_step, 10 * kTol);
      EXPECT_GE(R.rs->result_objective_change, -1e-6);
      EXPECT_EQ(ds->perturbation.shift_count, 1);
      EXPECT_NEAR(ds->working_costs[R.col[0]] - cost, -dneg, 1e-15);
      EXPECT_GE(R.lp->solinfo->dj[R.col[0]], 0);
    }
  }
}

// The sorted variant runs through the phase-2 entry only while the iteration
// count is below its bound and flipping is on: on a row whose breakpoints are
// all passed it answers 2 where the plain walk answers 0.
TEST(DualRatio, TheSortedVariantRunsBelowItsIterationBound) {
  std::vector<Entry> E = {{1, 1, 0, 1}, {1, 2, 0, 1}, {1, 3, 0, 1}};
  Row R(E);
  WorkVector *row = &R.lp->dual_state->pivot_row;
  R.rs->sorted_below_iteration = 1000000000;
  EXPECT_EQ(spx_dual_ratio_test(R.env, R.rs, R.lp, 'I', nullptr, row, kNone, 100, nullptr), 2);
  R.write(E);
  R.lp->solinfo->itcnt = 1000000000;
  EXPECT_EQ(spx_dual_ratio_test(R.env, R.rs, R.lp, 'I', nullptr, row, kNone, 100, nullptr), 0);
  R.lp->solinfo->itcnt = 0;
  R.write(E);
  R.rs->bound_flipping = 0;
  EXPECT_EQ(spx_dual_ratio_test(R.env, R.rs, R.lp, 'I', nullptr, row, kNone, 100, nullptr), 0);
  EXPECT_EQ(R.rs->result_index, R.col[0]) << "without flipping the first breakpoint enters";
}

// ---------------------------------------------------------------- dual phase 1

// The dense walk of the auxiliary problem: the candidates by their flags in
// ratio order; each passed breakpoint lowers the slope by |a| (2 |a| for a
// free column while two-sided columns exist); the first whose decrement
// brings the slope to 1e-6 or below enters, or the last one when all are
// passed.  The objective change is the integral of the slope up to the step.
struct Walk1 {
  int entering = -1;  // entry index
  double step = 0, change = 0;
  std::set<int> taken;  // entry indices: the passed ones and the entering one
};

Walk1 brute_force_phase1(const std::vector<Entry> &E, int dir, double c, bool two_sided) {
  std::vector<int> cand;
  std::vector<double> ratio(E.size());
  for (size_t k = 0; k < E.size(); ++k) {
    const double a = E[k].a;
    const bool up = a > 1e-13, down = a < -1e-13;
    const bool blocks = dir == 'I' ? (up && !E[k].infeasible) || (down && E[k].infeasible)
                                   : (up && E[k].infeasible) || (down && !E[k].infeasible);
    if (!blocks) continue;
    ratio[k] = dir == 'I' ? E[k].d / a : -E[k].d / a;
    cand.push_back(static_cast<int>(k));
  }
  std::sort(cand.begin(), cand.end(), [&](int x, int y) { return ratio[x] < ratio[y]; });
  Walk1 w;
  auto dec = [&](int k) { return std::fabs(E[k].a) * (two_sided && E[k].free_column ? 2 : 1); };
  double slope = c;
  for (size_t t = 0; t < cand.size(); ++t) {
    const int k = cand[t];
    w.taken.insert(k);
    if (slope - dec(k) <= 1e-6 || t + 1 == cand.size()) {
      w.entering = k;
      break;
    }
    slope -= dec(k);
  }
  if (w.entering < 0) return w;
  w.step = ratio[w.entering];
  w.change = c * w.step;
  for (int k : w.taken)
    if (k != w.entering) w.change -= dec(k) * (w.step - ratio[k]);
  return w;
}

// A random phase-1 row: distinct breakpoints far apart compared with the
// Harris band, pivots of both signs, about a third of the columns on the
// infeasible side (reduced cost below zero), some free columns.
std::vector<Entry> random_phase1_row(std::mt19937 &g, int n) {
  std::uniform_real_distribution<double> mag(0.1, 5.0), u01(0, 1);
  const std::vector<double> ratio = shuffled_breakpoints(g, n);
  std::vector<Entry> E;
  for (int k = 0; k < n; ++k) {
    Entry e;
    const double r = ratio[static_cast<size_t>(k)];
    e.a = mag(g) * (u01(g) < 0.4 ? -1 : 1);
    e.infeasible = u01(g) < 0.35;
    e.d = (e.infeasible ? -r : r) * std::fabs(e.a);
    e.lb = 0;
    e.ub = 1;
    e.free_column = u01(g) < 0.1;
    E.push_back(e);
  }
  return E;
}

TEST(DualRatioPhase1, MatchesTheDenseWalkOnRandomRows) {
  std::mt19937 g(4151);
  const int sizes[] = {2, 5, 17, 64, 127, 128, 257};
  int checked = 0;
  for (int n : sizes)
    for (int rep = 0; rep < 5; ++rep) {
      std::vector<Entry> E = random_phase1_row(g, n);
      std::uniform_real_distribution<double> slope(0.01, 1.5 * n);
      const double c = slope(g);
      for (int dir : {'I', 'D'})
        for (bool two_sided : {false, true}) {
          Walk1 w = brute_force_phase1(E, dir, c, two_sided);
          if (w.entering < 0) continue;
          SCOPED_TRACE(::testing::Message() << "n " << n << " rep " << rep << " dir " << char(dir) << " two-sided "
                                            << two_sided);
          Row R(E);
          R.lp->basis_header->scan_count_a = two_sided ? 1 : 0;
          ASSERT_EQ(R.run_phase1(dir, kNone, c), 0);
          EXPECT_EQ(R.rs->result_index, R.col[w.entering]);
          EXPECT_NEAR(R.rs->result_step, w.step, 1e-12);
          // The passes accumulate the slope up to each Harris bound, which lies
          // within tol / |a| of its breakpoint.
          EXPECT_NEAR(R.rs->result_objective_change, w.change, 1e-6 * (1 + std::fabs(w.change)));
          std::set<int> want;
          for (int k : w.taken) want.insert(R.col[k]);
          EXPECT_EQ(R.taken(), want);
          for (int k = 0; k < R.rs->candidate_count; ++k) ASSERT_EQ(R.rs->candidate_states[k], 0) << k;
          ++checked;
        }
    }
  EXPECT_GT(checked, 80);
}

// A step limit between a passed block and the next breakpoint: phase 1 takes
// the passed block's column with its own ratio, phase 2 stops at the limit
// without an entering column.
TEST(DualRatioPhase1, AStepLimitAfterAPassedBlockTakesThatBlocksColumn) {
  std::vector<Entry> E = {{1, 1, 0, 1}, {1, 3, 0, 1}};
  {
    Row R(E);
    ASSERT_EQ(R.run_phase1('I', 2.0, 5.0), 0);
    EXPECT_EQ(R.rs->result_index, R.col[0]);
    EXPECT_NEAR(R.rs->result_step, 1.0, 1e-12);
    EXPECT_EQ(R.taken(), std::set<int>{R.col[0]});
  }
  {
    Row R(E);
    ASSERT_EQ(R.run('I', 2.0, 5.0, false), 0);
    EXPECT_EQ(R.rs->result_index, -1);
    EXPECT_DOUBLE_EQ(R.rs->result_step, 2.0);
  }
}

// A free column's box is two wide while two-sided columns exist: its
// decrement 2 |a| uses up a slope of 1.5 and it enters; with a box of width 1
// the slope survives it and the next breakpoint enters.
TEST(DualRatioPhase1, AFreeColumnsBoxIsTwoWideWhileColumnsAreTwoSided) {
  std::vector<Entry> E = {{1, 1, -kInf, kInf}, {1, 2, 0, 1}};
  E[0].free_column = true;
  for (bool two_sided : {true, false}) {
    SCOPED_TRACE(two_sided ? "two-sided" : "one-sided");
    Row R(E);
    R.lp->basis_header->scan_count_a = two_sided ? 1 : 0;
    ASSERT_EQ(R.run_phase1('I', kNone, 1.5), 0);
    EXPECT_EQ(R.rs->result_index, R.col[two_sided ? 0 : 1]);
    EXPECT_NEAR(R.rs->result_step, two_sided ? 1.0 : 2.0, 1e-12);
  }
}

// More than a thousand blocks on an unending slope: the block of the 1001st
// pass is chosen from, never passed.
TEST(DualRatioPhase1, TheBlockOfThe1001stPassIsChosen) {
  const int n = 1100;
  std::vector<Entry> E;
  for (int k = 0; k < n; ++k) E.push_back({1, 0.01 * (n - k), 0, 1});
  Row R(E);
  ASSERT_EQ(R.run_phase1('I', kNone, 1e12), 0);
  // Breakpoint k is 0.01 (n - k): the 1001st smallest belongs to entry n - 1001.
  EXPECT_EQ(R.rs->result_index, R.col[n - 1001]);
  EXPECT_NEAR(R.rs->result_step, 0.01 * 1001, 1e-9);
  EXPECT_EQ(R.taken().size(), 1001u);
  R.rs->bound_flipping = 0;
  R.write(E);
  ASSERT_EQ(R.run_phase1('I', kNone, 1e12), 0);
  EXPECT_EQ(R.rs->result_index, R.col[n - 1]) << "without long steps the first breakpoint enters";
}

// Negligible pivots block nothing: unbounded without a step limit, the limit
// and slope times limit otherwise; a flag that does not match the direction
// keeps a column out.
TEST(DualRatioPhase1, NegligiblePivotsAndColumnsOfTheOtherSide) {
  std::vector<Entry> tiny = {{1e-10, 1e-10, 0, 1}, {-5e-10, 1e-9, 0, 1}};
  {
    Row R(tiny);
    EXPECT_EQ(R.run_phase1('I', kNone, 1.0), 2);
    EXPECT_EQ(R.rs->result_index, -1);
    R.write(tiny);
    EXPECT_EQ(R.run_phase1('I', 4.0, 1.5), 0);
    EXPECT_EQ(R.rs->result_index, -1);
    EXPECT_DOUBLE_EQ(R.rs->result_step, 4.0);
    EXPECT_DOUBLE_EQ(R.rs->result_objective_change, 6.0);
  }
  // Entry 0 has the infeasible flag and a positive entry: for 'I' it moves
  // away from zero and does not block; entry 1 (feasible, negative) neither.
  std::vector<Entry> other = {{1, -1, 0, 1}, {-1, 1, 0, 1}, {2, 4, 0, 1}};
  other[0].infeasible = true;
  Row R(other);
  ASSERT_EQ(R.run_phase1('I', kNone, 0.5), 0);
  EXPECT_EQ(R.rs->result_index, R.col[2]);
  EXPECT_NEAR(R.rs->result_step, 2.0, 1e-12);
  EXPECT_EQ(R.taken(), std::set<int>{R.col[2]});
}

// A feasible column whose reduced cost lies just below zero blocks at a
// negative step: without shifting it enters there (within the tolerances);
// with shifting its cost moves, its reduced cost becomes positive and the
// step is no longer negative.
TEST(DualRatioPhase1, ASlightlyNegativeFeasibleColumnIsShifted) {
  const double d = -0.5 * kTol;
  std::vector<Entry> E = {{1, d, 0, 1}, {1, 3, 0, 1}};
  {
    Row R(E);
    ASSERT_EQ(R.run_phase1('I', kNone, 0.5), 0);
    EXPECT_EQ(R.rs->result_index, R.col[0]);
    EXPECT_LT(R.rs->result_step, -1e-10);
  }
  {
    Row R(E);
    R.allow_shifts();
    ASSERT_EQ(R.run_phase1('I', kNone, 0.5), 0);
    EXPECT_EQ(R.rs->result_index, R.col[0]);
    EXPECT_GE(R.rs->result_step, 0);
    EXPECT_EQ(R.lp->dual_state->perturbation.shift_count, 1);
    EXPECT_GT(R.lp->solinfo->dj[R.col[0]], 0);
  }
}

// The candidates of the crossover with their own Harris bounds and marks:
// the same candidates as the plain pass at the first tolerance.
TEST(RatioHelpers, MarkedPrimalCandidatesCarryTheirOwnHarrisBounds) {
  const int m = 6;
  std::vector<int> pos(m);
  std::vector<double> val(m, 0);
  WorkVector w{m, 0, pos.data(), val.data()};
  const double alpha[m] = {2, -1, 0.5, 1e-14, -4, 1};
  for (int i = 0; i < m; ++i) {
    val[static_cast<size_t>(i)] = alpha[i];
    pos[static_cast<size_t>(w.listed++)] = i;
  }
  const double x[m] = {1, 1, 1, 1, 1, 1}, lo[m] = {0, 0, -kInf, 0, 0.5, 0}, up[m] = {2, 3, 4, 2, kInf, 1};
  const double tol = 1e-6;
  for (int dir : {'I', 'D'}) {
    std::vector<int> p1(m), p2(m), marks(m, 0);
    std::vector<double> r1(m), r2(m), m1(m), m2(m), own(m);
    int n1 = 0, n2 = 0;
    double h1 = 0, h2 = 0;
    WorkCounter wc{0, 0};
    spx_primal_ratio_candidates(&w, x, lo, up, dir, &n1, tol, &h1, p1.data(), r1.data(), m1.data(), &wc);
    const uint64_t plain = wc.count;
    const double h = spx_primal_ratio_candidates_marked(&w, x, lo, up, dir, &n2, tol, &h2, p2.data(), r2.data(),
                                                        m2.data(), own.data(), marks.data(), &wc);
    EXPECT_EQ(wc.count - plain, 4u * m + 4u * static_cast<uint64_t>(n2));
    ASSERT_EQ(n1, n2);
    double smallest = kNone;
    for (int k = 0; k < n2; ++k) {
      EXPECT_EQ(p1[static_cast<size_t>(k)], p2[static_cast<size_t>(k)]);
      EXPECT_EQ(r1[static_cast<size_t>(k)], r2[static_cast<size_t>(k)]);
      EXPECT_EQ(marks[static_cast<size_t>(k)], 117);
      EXPECT_DOUBLE_EQ(own[static_cast<size_t>(k)], r2[static_cast<size_t>(k)] + tol / m2[static_cast<size_t>(k)]);
      smallest = std::min(smallest, own[static_cast<size_t>(k)]);
    }
    for (int k = n2; k < m; ++k) EXPECT_EQ(marks[static_cast<size_t>(k)], 0);
    EXPECT_EQ(h, smallest);
    EXPECT_EQ(h2, smallest);
    EXPECT_DOUBLE_EQ(h1, smallest);
  }
}

// The candidate pass swaps the candidates that can lie inside the Harris band
// to the front of a long row and leaves the order of a short one alone; the
// front holds every candidate whose ratio is inside the final bound.
TEST(DualRatio, TheCandidatePassKeepsTheBandAtTheFrontOfALongRow) {
  std::mt19937 g(99);
  for (int n : {100, 127, 128, 400}) {
    SCOPED_TRACE(n);
    std::vector<Entry> E = random_row(g, n);
    Row R(E);
    std::vector<int> cand(static_cast<size_t>(n));
    std::vector<double> ratio(static_cast<size_t>(n)), mag(static_cast<size_t>(n));
    double max_cand = 0, max_row = 0, bound = 0;
    int front = -1;
    const int count = spx_dual_ratio_candidates('I', &R.lp->dual_state->pivot_row, R.lp, cand.data(), ratio.data(),
                                                mag.data(), kTol, &max_cand, &max_row, &bound, &front,
                                                env_counter(R.env));
    int want = 0;
    double hb = kNone;
    for (const Entry &e : E)
      if (e.a > 1e-13) {
        ++want;
        hb = std::min(hb, e.d / e.a + kTol / e.a);
      }
    ASSERT_EQ(count, want);
    EXPECT_NEAR(bound, hb, 1e-12);
    if (n <= 127) {
      EXPECT_EQ(front, count);
    } else {
      EXPECT_LT(front, count);
      for (int k = front; k < count; ++k) EXPECT_GT(ratio[static_cast<size_t>(k)], bound) << k;
    }
  }
}

// The candidate pass against the pass taken entry by entry here in list
// order: an entry blocks when its magnitude exceeds the pivot tolerance and
// its sign matches the direction (a free column of either sign while columns
// are two-sided); each candidate's ratio, magnitude and column are kept in the
// order seen, the Harris bound moves when (bound - ratio) |a| exceeds the
// tolerance, and on a row of more than 127 entries a candidate within the
// running bound moves to the front.  When a tiny entry set the bound the pass
// is made again at 1e-10 times the largest candidate.  Every output must be
// the reference's exactly.  Cases: random rows in both directions, shorter and
// longer than 127 entries, with free columns, and rows whose bound is last set
// by a tiny pivot, each also in an index space past 65536 columns (padded with
// empty rows), where the pass starts its loads ahead.
TEST(DualRatio, TheCandidatePassKeepsEveryCandidateInListOrderWithItsBound) {
  struct Ref {
    int count = 0, front = 0;
    double max_cand = 0, max_all = 0, bound = kNone, set_mag = 0;
    std::vector<int> cand;
    std::vector<double> ratio, mag;
  };
  auto pass = [](const std::vector<Entry> &E, int dir, double e, bool swap, bool two_sided) {
    Ref r;
    for (const Entry &x : E) {
      const double m = std::fabs(x.a);
      if (m > r.max_all) r.max_all = m;
      const bool blocks = (dir == 'I') == (x.a > 0) || (two_sided && x.free_column);
      if (!(m > e) || !blocks) continue;
      const double ratio = dir == 'I' ? x.d / x.a : -x.d / x.a;
      const int k = r.count++;
      r.cand.push_back(static_cast<int>(&x - E.data()));
      r.ratio.push_back(ratio);
      r.mag.push_back(m);
      if (m > r.max_cand) r.max_cand = m;
      if (k == 0 || (r.bound - ratio) * m > kTol) {
        r.bound = ratio + kTol / m;
        r.set_mag = m;
      }
      if (swap && ratio <= r.bound) {
        std::swap(r.cand[static_cast<size_t>(k)], r.cand[static_cast<size_t>(r.front)]);
        std::swap(r.ratio[static_cast<size_t>(k)], r.ratio[static_cast<size_t>(r.front)]);
        std::swap(r.mag[static_cast<size_t>(k)], r.mag[static_cast<size_t>(r.front)]);
        ++r.front;
      }
    }
    if (!swap) r.front = r.count;
    return r;
  };
  std::mt19937 g(2027);
  struct Case {
    int n;
    int dir;
    bool free_columns;
    bool tiny;  // a tiny pivot with the smallest ratio sets the bound
  } cases[] = {{40, 'I', false, false}, {40, 'D', true, false}, {127, 'D', false, false}, {128, 'I', true, false},
               {400, 'I', false, false}, {400, 'D', true, false}, {60, 'I', false, true}, {300, 'D', false, true}};
  for (const int pad : {0, 70000})
  for (const Case &k : cases) {
    SCOPED_TRACE(::testing::Message() << k.n << " " << static_cast<char>(k.dir) << (k.free_columns ? " free" : "")
                                      << (k.tiny ? " tiny" : "") << " pad " << pad);
    std::vector<Entry> E = random_row(g, k.n);
    for (size_t t = 0; t < E.size(); ++t) {
      if (k.free_columns && !E[t].slack && t % 7 == 3) {
        E[t].free_column = true;
        E[t].lb = -kInf;
        E[t].ub = kInf;
      }
      if (k.tiny && t + 1 == E.size()) {
        // Last in the row with a ratio of -2000, far enough below the
        // bound (by more than tol / 1e-12) to be the one that sets it.
        E[t].slack = false;
        E[t].free_column = false;
        E[t].a = k.dir == 'I' ? 1e-12 : -1e-12;
        E[t].d = -2e-9;
      }
    }
    Row R(E, pad);
    EXPECT_EQ(R.lp->dual_state->pivot_row.dimension >= 65536, pad > 0);
    const bool two_sided = R.lp->basis_header->scan_count_a > 0;
    EXPECT_EQ(two_sided, k.free_columns);
    const bool swap = k.n > 127;
    Ref want = pass(E, k.dir, 1e-13, swap, two_sided);
    if (want.count > 0 && want.set_mag < 1e-10 * want.max_cand) {
      Ref second = pass(E, k.dir, 1e-10 * want.max_cand, false, two_sided);
      if (second.count > 0) want = second;
    }
    EXPECT_EQ(k.tiny, want.count < static_cast<int>(pass(E, k.dir, 1e-13, swap, two_sided).count));
    const size_t n = E.size();
    std::vector<int> cand(n, -1);
    std::vector<double> ratio(n), mag(n);
    double max_cand = 0, max_row = 0, bound = 0;
    int front = -1;
    const int count = spx_dual_ratio_candidates(k.dir, &R.lp->dual_state->pivot_row, R.lp, cand.data(), ratio.data(),
                                                mag.data(), kTol, &max_cand, &max_row, &bound, &front,
                                                env_counter(R.env));
    ASSERT_EQ(count, want.count);
    EXPECT_EQ(front, want.front);
    EXPECT_EQ(max_cand, want.max_cand);
    EXPECT_EQ(max_row, want.max_all);
    EXPECT_EQ(bound, want.count > 0 ? want.bound : kNone);
    for (int t = 0; t < count; ++t) {
      const size_t u = static_cast<size_t>(t);
      EXPECT_EQ(cand[u], R.col[static_cast<size_t>(want.cand[u])]) << t;
      EXPECT_EQ(ratio[u], want.ratio[u]) << t;
      EXPECT_EQ(mag[u], want.mag[u]) << t;
    }
  }
}

}  // namespace
