// The reductions of the mixed-integer presolve driver itself, one table row
// each (fires, keeps the optimum, the postsolved point is feasible, a primal
// reduction keeps every feasible point), the driver's switches and outcomes,
// and tiny random models: primal presolve keeps every feasible point, the
// default presolve the optimal value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "mipredfixture.h"

namespace {

using mipred::PresolveRun;
using mipred::ReductionCase;
using mipred::TinyMip;

// Default mask words with the given bits of word 0 set (switched off).
std::function<void(VRNENVptr)> mask_off(std::initializer_list<int> bits) {
  // The word is made here: the list's elements do not outlive the call.
  long long w = 562949953421312LL;
  for (int b : bits) w |= 1LL << b;
  return [w](VRNENVptr env) { reinterpret_cast<Environment *>(env)->mip_params->reduction_mask_mip = w; };
}

std::vector<ReductionCase> driver_cases() {
  std::vector<ReductionCase> v;
  // An integer column on [0, 1] becomes binary.
  {
    TinyMip t;
    t.obj = {-1, -2, 1};
    t.lb = {0, 0, 0};
    t.ub = {1, 3, 4};
    t.ctype = "IIC";
    t.rows = {{1, 1, -1}, {2, 1, 1}};
    t.sense = "LL";
    t.rhs = {2, 5};
    v.push_back({"integer on [0,1] made binary", t, {}, [](const PresolveRun &r) { return r.binaries_made >= 1; }});
  }
  // Fractional bounds of integer columns are rounded inward.
  {
    TinyMip t;
    t.obj = {1, 1};
    t.lb = {0.5, -1.5};
    t.ub = {2.7, 2.2};
    t.ctype = "II";
    t.rows = {{1, 1}, {1, -1}};
    t.sense = "GL";
    t.rhs = {2, 1};
    v.push_back({"integrality of bounds", t, {}, [](const PresolveRun &r) { return r.bound_changes >= 2; }});
  }
  // A singleton row fixes an integer column, which then leaves the problem.
  {
    TinyMip t;
    t.obj = {3, -1, 2};
    t.lb = {0, 0, 0};
    t.ub = {5, 4, 3};
    t.ctype = "IIC";
    t.rows = {{2, 0, 0}, {1, 1, 1}, {0, 2, -1}};
    t.sense = "LLG";
    t.rhs = {1.5, 6, 1};
    v.push_back({"singleton row fixes an integer column", t, {},
                 [](const PresolveRun &r) { return r.cols_removed >= 1 && r.rows_removed >= 1; }});
  }
  // A row switched by a binary (x = 0 forces y1 = y2 = 0, x = 1 leaves it
  // redundant) becomes one variable bound per column.
  {
    TinyMip t;
    t.obj = {-1, -2, 7, 1};
    t.lb = {0, 0, 0, 0};
    t.ub = {5, 5, 1, 3};
    t.ctype = "IIBI";
    t.rows = {{1, 1, -10, 0}, {1, 0, 0, 1}, {0, 1, 0, -1}};
    t.sense = "LGL";
    t.rhs = {0, 2, 1};
    v.push_back({"switched row disaggregated", t, {}, [](const PresolveRun &r) { return r.rows_added >= 2; }});
  }
  // With x2 fixed and row c3 gone, x4 is 1.5 times x1 (cost and row c1) and
  // merges into it: x1 stands for x1 + 1.5 x4 on [0, 2.5].  Row c1 then
  // tightens that bound to 1.25, where the optimum puts the sum; the split
  // must not read "at its upper bound" as both columns at theirs (which gives
  // x1 = x4 = 1, objective -12 and row c1 broken; the optimum is -8).
  {
    TinyMip t;
    t.obj = {-4, 0, -3, -6, 1};  // x1 x2 x3 x4 y
    t.lb = {0, 0, 1, 0, 0};
    t.ub = {1, 0, 2, 1, 4};
    t.ctype = "CCICC";
    t.rows = {{4, 0, 5, 6, 1}, {0, 0, 1, 0, -2}, {0, 1, 0, 1, 0}};
    t.sense = "LLG";
    t.rhs = {10, 1, 0};
    v.push_back({"duplicate columns merged, the sum's bound tightened later", t, {},
                 [](const PresolveRun &r) { return r.cols_removed >= 2; }});
  }
  // The lattice of row c1 fixes x5 at 0 (2 x5 = 44 - 11 (x1 + x3) with x5
  // in [-1/6, 1]); row c2 then forces the binary x3 to 1, and coefficient
  // tightening leaves 11 x3 >= 10.83, a singleton row.  Its bound on x3 must
  // be the integer 1, not 0.9848: the parallel columns x1, x3 of row c1 then
  // fix x3 at that lower bound and leave 11 x1 = 33.17, which no integer
  // meets (the model was declared infeasible).
  {
    TinyMip t;
    t.obj = {-5, -4, -4, -2, 1};  // x1 x3 x5 x6 x7
    t.lb = {2, 0, -VRN_INFBOUND, 0, -VRN_INFBOUND};
    t.ub = {4, 1, VRN_INFBOUND, 4, VRN_INFBOUND};
    t.ctype = "IBCCC";
    t.rows = {{0, 0, 11, 0, 2}, {11, 11, 2, 0, 0}, {1, 11, 12, -10, 0}, {-1, 0, 4, 0, 0}, {0, 0, 0, 12, 0}};
    t.sense = "GEGRR";
    t.rhs = {-5, 44, -7, -5, 24};
    t.rng = {0, 0, 0, 5, 1};
    v.push_back({"singleton row on an integer column rounds its bounds", t, {},
                 [](const PresolveRun &r) { return r.cols_removed >= 3; }});
  }
  // With the opening column check off (mask bit 2) the fixed integer x1
  // stays in the problem, unprotected as a constant, and x6 = 0.5 x1 in cost
  // and row c0.  Merging x6 into x1 would make the integer x1 stand for
  // x1 + 0.5 x6 on [-2, -0.5], which integrality then rounds to [-2, -1]:
  // x1 = -1 comes back as x1 = -2, x6 = 2 and the wrong optimum 7 (it is 6).
  {
    TinyMip t;
    t.obj = {5, -2, 1, 0, 2, 2, -1};
    t.lb = {-2, -2, -3, 0, 1, 0, 0};
    t.ub = {1, -2, -2, 1, 4, 1, 3};
    t.ctype = "IIIBIBC";
    t.rows = {{9, 7, -5, 4, 0, 5, 3.5}, {2, 0, 0, 0, 0, 0, 0}};
    t.sense = "LR";
    t.rhs = {16.25, 2};
    t.rng = {0, 1};
    v.push_back({"duplicate columns leave a fixed integer column alone", t, mask_off({2}),
                 [](const PresolveRun &r) { return r.cols_removed >= 1; }});
  }
  // x1 + x4 - x7 = 4 with x7 fixed at -3 is switched by x1: x4 = 1 - x1
  // leaves the problem.  The rewritten rows' activities must drop x4's
  // entries: with x4's 4 left in the maximum activity of row c0 (now
  // -x1 + 5 x2 + 3 x5 <= -1), coefficient tightening made it 0 <= -9 and the
  // model infeasible (the optimum is 14).  Row bounds, the aggregator and
  // probing are off (mask bits 20, 14, 34) so that the switched row is
  // reached.
  {
    TinyMip t;
    t.objsen = -1;
    t.obj = {-5, -2, 0, 2, 3, 0, 0, -5, 1, 3};
    t.lb = {0, 0, 0, 0, 0, 0, -4, -4, -2, 0};
    t.ub = {1, 1, 1, 2, 1, 1, 0, 4, 1, 0};
    t.ctype = "BBBIBBIICC";
    t.rows = {{0, 6, 9, 0, 8, 5, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 1, 0, 0, 0, 0}, {-1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
              {-2, 4, 0, 0, 4, 0, 0, -4, 0, 0}, {0, 0, 0, 0, 1, 0, -1, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
              {0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0}};
    t.sense = "LELEERRR";
    t.rhs = {6, 0, 1, 16, 0, 0, -3, -3};
    t.rng = {0, 0, 0, 0, 0, 0, 3, 0};
    v.push_back({"switched equality aggregation updates the activities", t, mask_off({14, 20, 34}),
                 [](const PresolveRun &r) { return r.substitutions >= 1; }});
  }
  // max 5 x1 - 3 x2 with 10.4 x1 - 766.5 x2 - x4 = 1500.8 and x2 fixed at -2
  // (optimum -9 at x1 = -3, x4 = 1).  With the column check, the LP loop,
  // row bounds and lattice rounding off (mask bits 2, 4, 20, 21) the fixed
  // x2 stays and every aggregator cycle gives it the row's lattice again;
  // its bounds rounded onto it came back 3e-14 off -2, a crossing that left
  // the bounds as they were yet counted as a change, so the cycle, which
  // goes on while bounds move, never ended.  The aggregator limit of 20
  // bounds the test: the cycle must stop by itself before it.
  {
    TinyMip t;
    t.objsen = -1;
    t.obj = {5, -3, 0};
    t.lb = {-3, -2, 0};
    t.ub = {3, -2, 3};
    t.ctype = "ICC";
    t.rows = {{10.4, -766.5, -1}};
    t.sense = "E";
    t.rhs = {1500.8};
    const auto masked = mask_off({2, 4, 20, 21});
    v.push_back({"lattice rounding noise on a fixed column is no bound change", t,
                 [masked](VRNENVptr env) {
                   masked(env);
                   VRNsetintparam(env, VRN_PARAM_AGGIND, 20);
                 },
                 [](const PresolveRun &r) {
                   const size_t at = r.text.find("Tried aggregator ");
                   return at != std::string::npos && std::atoi(r.text.c_str() + at + 17) < 20;
                 }});
  }
  // The row reductions of the later stage visit the rows queued since the
  // pass began (every row in the first pass), not the rows the last primal
  // repetition changed: here the primal stage changes nothing, so that list
  // is empty.  A cycle of 2 x_i - 2 x_{i+1} <= 1 over integers on [0, 2]
  // (ten rows and columns, enough for the change queues) is scaled and
  // rounded to x_i - x_{i+1} <= 0: every x_i equal, max x_0 - x_5 is 0 (the
  // LP of the rows as given reaches 2).
  {
    TinyMip t;
    t.objsen = -1;
    const int n = 10;
    t.obj.assign(n, 0.0);
    t.obj[0] = 1;
    t.obj[5] = -1;
    t.lb.assign(n, 0.0);
    t.ub.assign(n, 2.0);
    t.ctype.assign(n, 'I');
    for (int i = 0; i < n; ++i) {
      std::vector<double> row(n, 0.0);
      row[i] = 2;
      row[(i + 1) % n] = -2;
      t.rows.push_back(row);
    }
    t.sense.assign(n, 'L');
    t.rhs.assign(n, 1.0);
    v.push_back({"later-stage row scaling visits the rows of the pass", t, {},
                 [](const PresolveRun &r) { return r.coefs_changed >= 10; }});
  }
  return v;
}

TEST(MipReductions, EachDriverReductionFiresAndKeepsTheOptimum) {
  for (const ReductionCase &c : driver_cases()) mipred::check_reduction(c);
}

TEST(MipReductions, MaskBitSwitchesTheBinaryStepOff) {
  const ReductionCase c = driver_cases()[0];
  const PresolveRun on = mipred::presolve_once(c.model, {});
  const PresolveRun off = mipred::presolve_once(c.model, mask_off({23}));
  EXPECT_GE(on.binaries_made, 1);
  EXPECT_EQ(off.binaries_made, 0);
}

TEST(MipReductions, PresolveOffRunsNoReductionAndTriesTheAggregatorZeroTimes) {
  const ReductionCase c = driver_cases()[2];
  const PresolveRun r = mipred::presolve_once(c.model, [](VRNENVptr env) { VRNsetintparam(env, VRN_PARAM_PREIND, 0); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.rows_removed + r.cols_removed + r.bound_changes, 0);
  EXPECT_NE(r.text.find("Tried aggregator 0 times.\n"), std::string::npos) << r.text;
}

// Searches that restart on their presolved problem presolved again: each
// one restarts, ends at the enumerated optimum, and its point holds in the
// model as given.
TEST(MipReductions, RepeatedPresolveEndsAtTheOptimumWithAPointOfTheModel) {
  struct Row {
    std::string name;
    TinyMip model;
    std::function<void(VRNENVptr)> settings;
    bool start_at_optimum = false;   // an optimal point of the enumeration given as a MIP start
  };
  std::vector<Row> rows;
  // Primal reductions only; the optimum is 12 (x3 = 0).  At the restart the
  // root's reduced costs fix x3 at 1, a bound that holds only for points
  // better than the incumbent.  The incumbent was still crushed into the
  // problem presolved again, where it stood for the point with x3 = 1: value
  // 13, row c4 broken, and that point was the answer.
  {
    TinyMip t;
    t.objsen = -1;
    t.obj = {0, 0, 1, 2, 0, -5, 5, 4};
    t.lb = {-2, 0, 0, 1, 0, -1, -1, -kInf};
    t.ub = {-2, 1, 1, 3, 1, 1, kInf, kInf};
    t.ctype = "IBBIBICC";
    t.rows = {{-1, 0, 0, 4, -3.5, -2, 1, 0}, {-2, 1, 1, -4, 3, 0, -4, 0}, {0, 0, 0, -4, 0, 0, 0, 2},
              {0, 0, -3, 0, -1.5, 1, 3, -1}};
    t.sense = "LGLG";
    t.rhs = {14.5, -13, -12.5, 1.25};
    // The separators that move bounds by their one-pivot penalties are off:
    // those moves close the root before the restart the case is about.
    rows.push_back({"a crushed incumbent that loses a fixed column is not offered", t, [](VRNENVptr env) {
                      VRNsetintparam(env, VRN_PARAM_REDUCE, 1);
                      VRNsetintparam(env, VRN_PARAM_FRACCUTS, -1);
                      VRNsetintparam(env, VRN_PARAM_LANDPCUTS, -1);
                      VRNsetintparam(env, VRN_PARAM_DISJCUTS, -1);
                    }});
  }
  // With row bounds off (mask bit 20) probing on the problem presolved again
  // proves that nothing beats the incumbent; its 103 came out of VRNmipopt
  // as an error.  The root's cut rounds would close this gap before the
  // restart test, so the incumbent comes as a MIP start, the root makes no
  // cuts and the repeated presolve is asked for: the problem presolved again
  // has only the incumbent's cutoff to go on.
  {
    TinyMip t;
    t.obj = {-2, -1, 5, -2, -5, 0, -3, 0, -2, -1};
    t.lb = {0, 0, 0, 0, 0, 0, 0, 0, -kInf, -1};
    t.ub = {1, 1, 1, 1, 1, 1, 1, 3, kInf, 3};
    t.ctype = "BBBBBBBCCC";
    t.rows = {{-1, -2, 4, 0, 0, 0, 0, 0, 2, 0}, {0, 0, 0, 0, 0, 0, 3, 0, 0, 0}, {-1, 3, 0, -1, 2, 0, 0, 0, 4, 3},
              {0, 0, 0, -3, 2.5, 0, 0, -3, 0, 0}, {2, -3, 0, 0, 0, 0, -1, 4, 3, 0}, {0, -1, 0, -2, 3, 0, -2, -3, 0, 0}};
    t.sense = "EEGLRG";
    t.rhs = {-3, 3, 3, -6.25, 2.5, -7.75};
    t.rng = {0, 0, 0, 0, 1, 0};
    const auto without_row_bounds = mask_off({20});
    rows.push_back({"probing that closes the problem presolved again ends the search", t,
                    [without_row_bounds](VRNENVptr env) {
                      without_row_bounds(env);
                      VRNsetintparam(env, VRN_PARAM_CUTPASS, -1);
                      VRNsetintparam(env, VRN_PARAM_REPEATPRESOLVE, 1);
                    },
                    true});
  }
  // The second restart's presolve removes every row and column.  The
  // problem presolved again kept that record of its own, was searched as if
  // it had none, and its next restart ended in error 9013 (a problem
  // presolved already).  The optimum is 3.5.
  {
    TinyMip t;
    t.objsen = -1;
    t.obj = {-3, 2, 2, 5, -5, 4, 1, 2};
    t.lb = {0, 0, -3, 0, 0, -3, 0, -1};
    t.ub = {2, 1, 0, 1, 1, -2, 0, kInf};
    t.ctype = "IBIBBCCC";
    t.rows = {{0, 2, 0, 0, 0, 4, 0, 3}, {4, 2, 0, -1, 0, -2, -1, 4}, {0, 0, 4, -3, 0, 0, 0, -4}, {1, 1, 0, 0, 0, -3, -4, 0}};
    t.sense = "LRRE";
    t.rhs = {-4.25, 11, -14, 10};
    t.rng = {0, 5, 1, 0};
    // As above, the penalty moves of the Gomory and lift-and-project
    // separators would close the root before the restart.
    rows.push_back({"a repeated presolve that removes everything gives the answer", t,
                    [](VRNENVptr env) {
                      VRNsetintparam(env, VRN_PARAM_FRACCUTS, -1);
                      VRNsetintparam(env, VRN_PARAM_LANDPCUTS, -1);
                    }});
  }
  for (const Row &c : rows) {
    SCOPED_TRACE(c.name);
    const mipred::BruteForce bf = mipred::brute_force(c.model);
    ASSERT_TRUE(bf.feasible);
    mipred::Loaded m(c.model, c.settings);
    const int n = static_cast<int>(c.model.obj.size());
    if (c.start_at_optimum) {
      const std::vector<double> *best = nullptr;
      for (const std::vector<double> &p : bf.points)
        if (static_cast<int>(p.size()) == n &&
            std::fabs(mipred::objective_of(c.model, p) - bf.optimum) <= 1e-9 * std::max(1.0, std::fabs(bf.optimum)))
          best = &p;
      ASSERT_NE(best, nullptr);
      std::vector<int> ind(n);
      for (int j = 0; j < n; ++j) ind[j] = j;
      const int beg = 0, effort = 0;
      ASSERT_EQ(VRNaddmipstarts(m.env, m.lp, 1, n, &beg, ind.data(), best->data(), &effort, nullptr), 0);
    }
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0) << m.out.text;
    EXPECT_NE(m.out.text.find("Repeating presolve."), std::string::npos) << m.out.text;
    ASSERT_EQ(VRNgetstat(m.env, m.lp), 101) << m.out.text;
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, n - 1), 0);
    std::string why;
    EXPECT_TRUE(mipred::feasible_in(c.model, x, 1e-6, &why)) << why;
    EXPECT_NEAR(mipred::objective_of(c.model, x), bf.optimum, 1e-6 * std::max(1.0, std::fabs(bf.optimum)));
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, bf.optimum, 1e-6 * std::max(1.0, std::fabs(bf.optimum)));
  }
}

TEST(MipReductions, AggregatorLimitZeroNeverRunsTheAggregator) {
  // x + y = 3 with y continuous free of cost: the aggregator would substitute.
  TinyMip t;
  t.obj = {1, 0, 2};
  t.lb = {0, 0, 0};
  t.ub = {4, 10, 4};
  t.ctype = "ICI";
  t.rows = {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
  t.sense = "EGL";
  t.rhs = {3, 2, 6};
  const PresolveRun r = mipred::presolve_once(t, [](VRNENVptr env) { VRNsetintparam(env, VRN_PARAM_AGGIND, 0); });
  EXPECT_EQ(r.substitutions, 0);
  EXPECT_NE(r.text.find("Tried aggregator 0 times.\n"), std::string::npos) << r.text;
}

// 2 x = 1 with x integer: no integer point.
TinyMip odd_equality() { return mipred::tiny(1, {1, 1}, {0, 0}, {3, 3}, "IC", {{2, 0}, {1, 1}}, "EL", {1, 5}); }

TEST(MipReductions, CrossingBoundsOfAnIntegerColumnAreInfeasibleWithTheReducedKind) {
  const TinyMip t = odd_equality();
  const PresolveRun r = mipred::presolve_once(t, {});
  EXPECT_EQ(r.status, 1117);
  EXPECT_FALSE(r.has_record);
  const auto s = mipred::solve(t, {});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.stat, 103);
}

TEST(MipReductions, RetryStopsBeforeTheStepThatProvedInfeasibility) {
  const TinyMip t = odd_equality();
  const PresolveRun r = mipred::presolve_once(t, [](VRNENVptr env) {
    reinterpret_cast<Environment *>(env)->lp_params->presolve_retry_mode = 1;
  });
  // The second attempt leaves the question to the search.
  EXPECT_EQ(r.status, 0);
  const auto s = mipred::solve(t, [](VRNENVptr env) {
    reinterpret_cast<Environment *>(env)->lp_params->presolve_retry_mode = 1;
  });
  EXPECT_EQ(s.stat, 103);
}

// Tiny random models: primal presolve (reduction kind 1) keeps every feasible
// point; the default presolve keeps the optimal value; every postsolved
// incumbent is feasible in the model as given.
TEST(MipReductions, RandomTinyModelsKeepPointsAndOptima) {
  int feasible_models = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const TinyMip t = mipred::random_tiny_mip(seed, 7, 5, 4);
    const mipred::BruteForce bf = mipred::brute_force(t);
    const auto primal = [](VRNENVptr env) { VRNsetintparam(env, VRN_PARAM_REDUCE, 1); };
    const PresolveRun pr = mipred::presolve_once(t, primal, &bf.points);
    if (pr.status == 0) {
      EXPECT_EQ(pr.points_lost, 0);
    } else {
      EXPECT_FALSE(bf.feasible) << pr.status;
    }
    for (int reduce : {3, 1}) {
      const auto s = mipred::solve(t, [reduce](VRNENVptr env) { VRNsetintparam(env, VRN_PARAM_REDUCE, reduce); });
      ASSERT_EQ(s.status, 0);
      if (!bf.feasible) {
        EXPECT_NE(s.stat, 101);
        continue;
      }
      ASSERT_TRUE(s.stat == 101 || s.stat == 102) << s.stat;
      EXPECT_NEAR(s.objective, bf.optimum, 1e-6 * std::max(1.0, std::fabs(bf.optimum)));
      std::string why;
      EXPECT_TRUE(mipred::feasible_in(t, s.x, 1e-6, &why)) << why;
    }
    feasible_models += bf.feasible;
  }
  EXPECT_GE(feasible_models, 10);
}

void no_lazy_callback() {}

// The lazy rule: a lazy-constraint callback switches the dual and the
// non-linear reductions off, with its log lines; without one nothing changes.
TEST(MipReductions, LazyCallbackSwitchesDualAndNonlinearReductionsOff) {
  struct Row {
    int reduce, prelinear, reduce_after;
    bool lines;
  };
  for (const Row &r : {Row{3, 1, 1, true}, Row{2, 0, 0, true}, Row{1, 0, 1, false}, Row{0, 1, 0, true}}) {
    SCOPED_TRACE(r.reduce * 10 + r.prelinear);
    const ReductionCase c = driver_cases()[0];
    mipred::Loaded m(c.model, {});
    Environment *env = mipred::E(m.env);
    VRNsetintparam(m.env, VRN_PARAM_REDUCE, r.reduce);
    VRNsetintparam(m.env, VRN_PARAM_PRELINEAR, r.prelinear);
    VRNCHANNELptr log = nullptr;
    VRNgetchannels(m.env, nullptr, nullptr, nullptr, &log);
    vtest::TextCapture logged;
    VRNaddfuncdest(m.env, log, &logged, &vtest::TextCapture::put);
    pre_disable_reductions_for_lazy(env, mipred::L(m.lp), r.reduce, r.prelinear);
    int reduce = -1, prelinear = -1;
    VRNgetintparam(m.env, VRN_PARAM_REDUCE, &reduce);
    VRNgetintparam(m.env, VRN_PARAM_PRELINEAR, &prelinear);
    EXPECT_EQ(reduce, r.reduce);  // no callback: untouched
    EXPECT_EQ(prelinear, r.prelinear);
    env->mip_params->callbacks.lazy = &no_lazy_callback;
    pre_disable_reductions_for_lazy(env, mipred::L(m.lp), r.reduce, r.prelinear);
    env->mip_params->callbacks.lazy = nullptr;
    VRNgetintparam(m.env, VRN_PARAM_REDUCE, &reduce);
    VRNgetintparam(m.env, VRN_PARAM_PRELINEAR, &prelinear);
    EXPECT_EQ(reduce, r.reduce_after);
    EXPECT_EQ(prelinear, 0);
    const bool header = logged.text.find("Lazy constraint(s) or lazy constraint callback is present.\n") != std::string::npos;
    EXPECT_EQ(header, r.lines) << logged.text;
    EXPECT_EQ(logged.text.find("    Disabling dual reductions (VRN_PARAM_REDUCE) in presolve.\n") != std::string::npos,
              r.reduce >= 2);
    EXPECT_EQ(logged.text.find("    Disabling non-linear reductions (VRN_PARAM_PRELINEAR) in presolve.\n") !=
                  std::string::npos,
              r.prelinear != 0);
    VRNdelfuncdest(m.env, log, &logged, &vtest::TextCapture::put);
  }
}

}  // namespace
