// The heuristic sub-MIP: restriction of small models to random boxes, solved in
// a child environment and compared with the optimum the test finds itself by
// enumeration over the box; the column maps; the structural rules (fixed-at-zero
// columns, rows that can no longer be violated, SOS sets, indicators); the
// settings of auxiliary solves and the child environment that leaves every
// parameter as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mip/heur/submip.h"
#include "mip/subsolve/subsolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// MIP statuses stored in a problem.
constexpr int kOptimal = 101, kOptimalTol = 102, kInfeasible = 103;

using miptest::SmallMip;
using miptest::enumerate_optimum;

struct Loaded : vtest::DenseModel {
  explicit Loaded(const SmallMip &t)
      : vtest::DenseModel(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {}, {{VRN_PARAM_MIPDISPLAY, 0}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, t.ctype.c_str()), 0);
  }
};

const std::vector<SmallMip> &models() {
  static const std::vector<SmallMip> v = {
      {"knapsacks", -1, {5, 4, 3, 7, 6, 2}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1},
       {{2, 3, 1, 4, 5, 1}, {4, 1, 2, 3, 2, 3}, {3, 4, 2, 5, 1, 2}}, "LLL", {9, 8, 10}, "BBBBBB"},
      {"general", 1, {3, -2, 4, -1, 2}, {0, -3, 0, 0, -2}, {6, 4, 5, 7, 3},
       {{1, 1, 1, 1, 1}, {2, -1, 0, 3, 1}, {0, 1, 2, -1, 1}}, "GLE", {4, 9, 3}, "IIIII"},
      {"cover", 1, {4, 3, 5, 2, 6, 1}, {0, 0, 0, 0, 0, 0}, {1, 2, 1, 3, 1, 2},
       {{1, 1, 0, 0, 1, 0}, {0, 1, 1, 1, 0, 0}, {1, 0, 1, 0, 0, 1}, {0, 0, 0, 1, 1, 1}}, "GGGG", {1, 2, 1, 2},
       "BIBIBI"},
  };
  return v;
}

// Next value of a small linear congruential generator.
uint64_t next(uint64_t *s) {
  *s = *s * 6364136223846793005ull + 1442695040888963407ull;
  return *s >> 33;
}

TEST(HeurSubmip, RandomBoxesGiveTheEnumeratedOptimumAndFeasibleMappedPoints) {
  for (const SmallMip &t : models()) {
    Loaded m(t);
    Environment *env = E(m.env);
    vrnlp *lp = L(m.lp);
    const int n = static_cast<int>(t.obj.size());
    uint64_t seed = 12345;
    int built = 0;
    for (int trial = 0; trial < 25; ++trial) {
      SCOPED_TRACE(t.name + " trial " + std::to_string(trial));
      std::vector<double> lb = t.lb, ub = t.ub;
      for (int j = 0; j < n; ++j) {
        const uint64_t r = next(&seed) % 3;
        if (r == 0) continue;  // free
        const double v = t.lb[j] + static_cast<double>(next(&seed) % static_cast<uint64_t>(t.ub[j] - t.lb[j] + 1));
        lb[j] = ub[j] = v;
      }
      int status = 0;
      Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_SUBMIP, &status);
      ASSERT_NE(child, nullptr);
      std::vector<int> colmap(n, 7), revmap(n, -7);
      int newcols = -1, infeasible = -1;
      vrnlp *sub = nullptr;
      ASSERT_EQ(heur_build_submip(env, child, lp, lp, &sub, nullptr, 1e-5, nullptr, t.ctype.c_str(), t.obj.data(),
                                  lb.data(), ub.data(), nullptr, nullptr, 0, 0, 0, 1, colmap.data(), &newcols,
                                  revmap.data(), &infeasible),
                0);
      double best = 0;
      const bool feasible = enumerate_optimum(t, lb, ub, &best);
      if (!sub) {
        // Nothing free: every column fixed, the box is one point.
        for (int j = 0; j < n; ++j) EXPECT_EQ(colmap[j], -1);
        mip_free_sub_env(env, &child);
        continue;
      }
      ++built;
      // The maps are inverse to each other and keep the column order.
      int prev = -1;
      for (int k = 0; k < newcols; ++k) {
        ASSERT_GE(revmap[k], 0);
        EXPECT_EQ(colmap[revmap[k]], k);
        EXPECT_GT(revmap[k], prev);
        prev = revmap[k];
      }
      for (int j = 0; j < n; ++j) {
        if (colmap[j] >= 0) {
          EXPECT_GT(ub[j] - lb[j], 1e-10);
        }
      }
      SubSolveResult res;
      ASSERT_EQ(mip_sub_solve(child, sub, MIP_SUB_SOLVE_MIP, &res), 0);
      if (!feasible) {
        EXPECT_TRUE(infeasible == 1 || res.stat == kInfeasible) << res.stat;
      } else {
        ASSERT_EQ(infeasible, 0);
        ASSERT_TRUE(res.stat == kOptimal || res.stat == kOptimalTol) << res.stat;
        EXPECT_NEAR(res.objval, best, 1e-6);
        // The sub-MIP's point with the fixed values is feasible in the model.
        std::vector<double> xs(newcols), x(n);
        ASSERT_EQ(lp_get_x(child, sub, xs.data(), 0, newcols - 1), 0);
        for (int j = 0; j < n; ++j) x[j] = colmap[j] >= 0 ? xs[colmap[j]] : lb[j];
        for (size_t i = 0; i < t.rows.size(); ++i) {
          double a = 0;
          for (int j = 0; j < n; ++j) a += t.rows[i][j] * x[j];
          if (t.sense[i] != 'G') {
            EXPECT_LE(a, t.rhs[i] + 1e-6);
          }
          if (t.sense[i] != 'L') {
            EXPECT_GE(a, t.rhs[i] - 1e-6);
          }
        }
        double z = 0;
        for (int j = 0; j < n; ++j) z += t.obj[j] * x[j];
        EXPECT_NEAR(z, best, 1e-6);
      }
      lp_free_problem(child, &sub);
      mip_free_sub_env(env, &child);
    }
    EXPECT_GT(built, 5);
  }
}

// One binary knapsack row x0 + 2 x1 + 3 x2 + 4 x3 <= 5 and a row that the
// fixings make slack-proof; column 3 fixed at zero, column 2 fixed at 1.
TEST(HeurSubmip, FixedColumnsRowsAndConstant) {
  SmallMip t{"rules", -1, {1, 2, 3, 4}, {0, 0, 0, 0}, {1, 1, 1, 1},
             {{1, 2, 3, 4}, {0, 0, 1, 1}, {1e-12, 0, 1, 0}}, "LLL", {5, 5, 2}, "BBBB"};
  Loaded m(t);
  Environment *env = E(m.env);
  vrnlp *lp = L(m.lp);
  VRNchgobjoffset(m.env, m.lp, 10.0);
  std::vector<double> lb = {0, 0, 1, 0}, ub = {1, 1, 1, 0};
  int status = 0;
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &status);
  ASSERT_NE(child, nullptr);
  std::vector<int> colmap(4), revmap(4);
  int newcols = 0, infeasible = 0;
  vrnlp *sub = nullptr;
  ASSERT_EQ(heur_build_submip(env, child, lp, lp, &sub, nullptr, 1e-5, nullptr, t.ctype.c_str(), t.obj.data(),
                              lb.data(), ub.data(), nullptr, nullptr, 0, 0, 0, 0, colmap.data(), &newcols,
                              revmap.data(), &infeasible),
            0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(newcols, 2);
  EXPECT_EQ(colmap[0], 0);
  EXPECT_EQ(colmap[1], 1);
  EXPECT_EQ(colmap[2], -1);  // substituted
  EXPECT_EQ(colmap[3], -1);  // fixed at zero
  // Row 1 (x2 + x3 <= 5) cannot be violated; row 2's free column moves its
  // activity by 1e-12 only: both dropped.  Row 0 keeps rhs 5 - 3 = 2.
  ASSERT_EQ(sub->data->nrows, 1);
  EXPECT_DOUBLE_EQ(sub->data->rhs[0], 2.0);
  EXPECT_DOUBLE_EQ(sub->data->objoffset, 13.0);
  EXPECT_EQ(infeasible, 0);
  lp_free_problem(child, &sub);

  // Without an objective: no constant; a violated fixed row sets the flag.
  std::vector<double> lb2 = {0, 0, 1, 1}, ub2 = {1, 1, 1, 1};
  ASSERT_EQ(heur_build_submip(env, child, lp, lp, &sub, nullptr, 1e-5, nullptr, t.ctype.c_str(), nullptr,
                              lb2.data(), ub2.data(), nullptr, nullptr, 0, 0, 0, 0, colmap.data(), &newcols,
                              nullptr, &infeasible),
            0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->data->objoffset, 0.0);
  // Row 0 keeps its free columns (x0 + 2 x1 <= -1 can still be tested by the search).
  EXPECT_EQ(sub->data->nrows, 1);
  lp_free_problem(child, &sub);
  // Every column fixed, force on: nothing kept, nothing built.
  std::vector<double> lb3 = {1, 1, 1, 1};
  ASSERT_EQ(heur_build_submip(env, child, lp, lp, &sub, nullptr, 1e-5, nullptr, t.ctype.c_str(), t.obj.data(),
                              lb3.data(), lb3.data(), nullptr, nullptr, 0, 0, 1, 1, colmap.data(), &newcols, nullptr,
                              &infeasible),
            0);
  EXPECT_EQ(sub, nullptr);
  mip_free_sub_env(env, &child);
}

// Indicators whose binaries the box fixes at their active values become
// bounds on their column: two on one column leave the intersection of their
// sides (either order), and sides that exclude each other cross the bounds.
TEST(HeurSubmip, FixedActiveIndicatorsOnOneColumnIntersect) {
  struct Case {
    std::string sense;         // of the indicators on z0 and z1
    std::vector<double> rhs;
    std::vector<int> active;   // +1 active at 1, -1 active at 0
  };
  const std::vector<Case> cases = {
      {"EG", {-2, -3}, {1, -1}}, {"GE", {-3, -2}, {1, 1}}, {"LL", {1, 3}, {-1, 1}},
      {"GL", {1, 3}, {1, 1}},    {"EE", {2, 2}, {1, -1}},  {"EG", {1, 2}, {1, 1}},
  };
  // Columns z0, z1 (binary) and s in [-4, 4] (continuous), one row.
  SmallMip t{"indicators", 1, {1, 1, 1}, {0, 0, -4}, {1, 1, 4}, {{1, 1, 1}}, "L", {100}, "BBC"};
  Loaded m(t);
  Environment *env = E(m.env);
  vrnlp *lp = L(m.lp);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sense + " " + std::to_string(c.rhs[0]) + " " + std::to_string(c.rhs[1]));
    const int32_t indcol[2] = {0, 1}, lincol[2] = {2, 2};
    const SubmipIndicatorStore store{2, c.sense.c_str(), c.rhs.data(), indcol, lincol, c.active.data()};
    std::vector<double> lb = t.lb, ub = t.ub;
    double lo = -4, hi = 4;
    for (int e = 0; e < 2; ++e) {
      lb[static_cast<size_t>(e)] = ub[static_cast<size_t>(e)] = c.active[static_cast<size_t>(e)] > 0 ? 1 : 0;
      const char sn = c.sense[static_cast<size_t>(e)];
      if (sn != 'G') hi = std::min(hi, c.rhs[static_cast<size_t>(e)]);
      if (sn != 'L') lo = std::max(lo, c.rhs[static_cast<size_t>(e)]);
    }
    int status = 0;
    Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &status);
    ASSERT_NE(child, nullptr);
    std::vector<int> colmap(3);
    int newcols = 0, infeasible = 0;
    vrnlp *sub = nullptr;
    ASSERT_EQ(heur_build_submip(env, child, lp, lp, &sub, nullptr, 1e-5, &store, t.ctype.c_str(), t.obj.data(),
                                lb.data(), ub.data(), nullptr, nullptr, 0, 0, 1, 0, colmap.data(), &newcols, nullptr,
                                &infeasible),
              0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(colmap[0], -1);
    EXPECT_EQ(colmap[1], -1);
    const int s2 = colmap[2];
    ASSERT_GE(s2, 0);
    EXPECT_DOUBLE_EQ(sub->data->lb[s2], lo);
    EXPECT_DOUBLE_EQ(sub->data->ub[s2], hi);
    lp_free_problem(child, &sub);
    mip_free_sub_env(env, &child);
  }
}

// A ranged row allows every activity between its right-hand side and the
// right-hand side plus its range value (either sign): fixings that put it
// inside hold, only those outside make the restriction infeasible, also for a
// row the fixings leave empty under the check-empty-rows flag.  Column 3 stays
// free in a row of its own, so that a sub-MIP is built.
TEST(HeurSubmip, RangedRowsAreViolatedOnlyOutsideTheirRange) {
  struct Case {
    double rhs, rng;
    std::vector<double> fixed;  // values of columns 0 to 2
    int check_empty;
  };
  const std::vector<Case> cases = {
      {1, 1, {1, 1, 0}, 0},  {1, 1, {1, 0, 0}, 0},  {1, 1, {1, 1, 1}, 0},  {2, -1, {1, 0, 0}, 0},
      {2, -1, {1, 1, 0}, 0}, {2, -1, {1, 1, 1}, 0}, {1, -2, {0, 0, 0}, 1}, {2, -1, {0, 0, 0}, 1},
      {-1, 2, {0, 0, 0}, 1}, {-2, 1, {0, 0, 0}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "rhs " << c.rhs << " range " << c.rng << " fixed " << c.fixed[0]
                                    << c.fixed[1] << c.fixed[2] << " empty check " << c.check_empty);
    vtest::DenseModel m(1, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, 1, 0}, {0, 0, 0, 1}}, "RL",
                        {c.rhs, 1}, {c.rng, 0}, {{VRN_PARAM_MIPDISPLAY, 0}});
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, "BBBB"), 0);
    Environment *env = E(m.env);
    vrnlp *lp = L(m.lp);
    int status = 0;
    Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &status);
    ASSERT_NE(child, nullptr);
    std::vector<double> lb = {c.fixed[0], c.fixed[1], c.fixed[2], 0}, ub = {c.fixed[0], c.fixed[1], c.fixed[2], 1};
    std::vector<int> colmap(4);
    int newcols = 0, infeasible = -1;
    vrnlp *sub = nullptr;
    ASSERT_EQ(heur_build_submip(env, child, lp, lp, &sub, nullptr, 1e-5, nullptr, "BBBB", nullptr, lb.data(),
                                ub.data(), nullptr, nullptr, 0, 0, 0, c.check_empty, colmap.data(), &newcols, nullptr,
                                &infeasible),
              0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(newcols, 1);
    const double activity = c.fixed[0] + c.fixed[1] + c.fixed[2];
    const bool inside = activity >= c.rhs + std::min(c.rng, 0.0) && activity <= c.rhs + std::max(c.rng, 0.0);
    EXPECT_EQ(infeasible, inside ? 0 : 1);
    lp_free_problem(child, &sub);
    mip_free_sub_env(env, &child);
  }
}

// With only continuous columns free the sub-MIP is built only under force, an
// open SOS set or indicators; an adjacent type-2 pair does not open its set.
TEST(HeurSubmip, SosRulesAndForce) {
  SmallMip t{"sos", 1, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, 1, 1}}, "G", {1}, "CCCC"};
  Loaded m(t);
  Environment *env = E(m.env);
  vrnlp *lp = L(m.lp);
  int status = 0;
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &status);
  const char types[] = {'2'};
  const int64_t begins[] = {0, 4};
  const int members[] = {0, 1, 2, 3};
  const double weights[] = {1, 2, 3, 4};
  SubmipSosStore sos{1, types, begins, members, weights};
  std::vector<int> colmap(4);
  vrnlp *sub = nullptr;
  int newcols = 0;
  // Members 1 and 2 active and adjacent: not open; nothing built.
  std::vector<double> lb = {0, 0, 0, 0}, ub = {0, 1, 1, 0};
  ASSERT_EQ(heur_build_submip(env, child, lp, lp, &sub, &sos, 1e-5, nullptr, t.ctype.c_str(), t.obj.data(), lb.data(),
                              ub.data(), nullptr, nullptr, 0, 0, 0, 0, colmap.data(), &newcols, nullptr, nullptr),
            0);
  EXPECT_EQ(sub, nullptr);
  // Members 0 and 2 active, not adjacent: open, every member kept.
  std::vector<double> ub2 = {1, 0, 1, 0};
  ASSERT_EQ(heur_build_submip(env, child, lp, lp, &sub, &sos, 1e-5, nullptr, t.ctype.c_str(), t.obj.data(), lb.data(),
                              ub2.data(), nullptr, nullptr, 0, 0, 0, 0, colmap.data(), &newcols, nullptr, nullptr),
            0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(newcols, 4);
  ASSERT_NE(sub->data->sos, nullptr);
  EXPECT_EQ(sub->data->sos->count, 1);
  lp_free_problem(child, &sub);
  // Force builds the continuous restriction without SOS.
  ASSERT_EQ(heur_build_submip(env, child, lp, lp, &sub, nullptr, 1e-5, nullptr, t.ctype.c_str(), t.obj.data(),
                              lb.data(), ub.data(), nullptr, nullptr, 0, 0, 1, 0, colmap.data(), &newcols, nullptr,
                              nullptr),
            0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(newcols, 2);
  lp_free_problem(child, &sub);
  mip_free_sub_env(env, &child);
}

// Indicator z -> s <= 2 (active at 1): z fixed at 0 drops it, z fixed at 1
// bounds s.  (With z free the sub-MIP takes an indicator constraint of its own.)
TEST(HeurSubmip, IndicatorRestriction) {
  SmallMip t{"ind", 1, {1, -1, 1}, {0, 0, 0}, {1, 5, 1}, {{1, 1, 1}}, "G", {1}, "BCB"};
  Loaded m(t);
  Environment *env = E(m.env);
  vrnlp *lp = L(m.lp);
  int status = 0;
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &status);
  const char isense[] = {'L'};
  const double irhs[] = {2};
  const int iz[] = {0}, is[] = {1}, iact[] = {1};
  SubmipIndicatorStore ind{1, isense, irhs, iz, is, iact};
  std::vector<int> colmap(3);
  vrnlp *sub = nullptr;
  int newcols = 0;
  struct Case {
    double zlb, zub;
    double s_ub;     // expected upper bound of s in the sub-MIP
  };
  for (const Case &c : {Case{0, 0, 5}, Case{1, 1, 2}}) {
    std::vector<double> lb = {c.zlb, 0, 0}, ub = {c.zub, 5, 1};
    ASSERT_EQ(heur_build_submip(env, child, lp, lp, &sub, nullptr, 1e-5, &ind, t.ctype.c_str(), t.obj.data(),
                                lb.data(), ub.data(), nullptr, nullptr, 0, 0, 1, 0, colmap.data(), &newcols, nullptr,
                                nullptr),
              0);
    ASSERT_NE(sub, nullptr);
    ASSERT_GE(colmap[1], 0);
    EXPECT_DOUBLE_EQ(sub->data->ub[colmap[1]], c.s_ub) << c.zlb;
    lp_free_problem(child, &sub);
  }
  mip_free_sub_env(env, &child);
}

TEST(HeurSubmip, SettingsTableChargesNoWork) {
  vtest::TestEnv env;
  int status = 0;
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &status);
  ASSERT_NE(child, nullptr);
  const uint64_t before = env_counter(env)->count;
  heur_set_submip_params(child);
  EXPECT_EQ(env_counter(env)->count, before);
  int32_t v = 0;
  double d = 0;
  int64_t l = 0;
  prm_get_int(child, VRN_PARAM_MCFCUTS, &v);
  EXPECT_EQ(v, -1);
  prm_get_int(child, VRN_PARAM_SYMMETRY, &v);
  EXPECT_EQ(v, 0);
  prm_get_double(child, VRN_PARAM_CUTSFACTOR, &d);
  EXPECT_EQ(d, 4.0);
  prm_get_long(child, VRN_PARAM_CUTPASS, &l);
  EXPECT_EQ(l, 0);  // hidden 2177 is 1 by default: cut passes untouched
  prm_get_int(child, VRN_PARAM_BENDERSSTRATEGY, &v);
  EXPECT_EQ(v, -1);
  prm_get_long(child, 2200, &l);
  EXPECT_EQ(l & 0x18000, 0x18000);
  prm_get_long(child, 2116, &l);
  EXPECT_EQ(l, 0);  // the node limit is not at most 2000
  // The caller's settings are never touched.
  prm_get_int(env, VRN_PARAM_MCFCUTS, &v);
  EXPECT_EQ(v, 0);
  mip_free_sub_env(env, &child);
  EXPECT_EQ(child, nullptr);
}

// The sub-solve puts back every parameter of the child, and the caller's stay
// as they were through the child's whole life; repeated runs charge the same work.
TEST(HeurSubmip, SubSolveRestoresParametersAndIsDeterministic) {
  const SmallMip &t = models()[0];
  uint64_t charged[2] = {0, 0};
  for (int run = 0; run < 2; ++run) {
    Loaded m(t);
    Environment *env = E(m.env);
    ParamSnapshot parent{};
    ASSERT_EQ(env_save_params(env, &parent), 0);
    const uint64_t start = env_counter(env)->count;
    int status = 0;
    Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_SUBMIP, &status);
    ASSERT_NE(child, nullptr);
    prm_set_double(child, VRN_PARAM_CUTUP, -3.0);
    ParamSnapshot before{};
    ASSERT_EQ(env_save_params(child, &before), 0);
    std::vector<int> colmap(t.obj.size());
    vrnlp *sub = nullptr;
    ASSERT_EQ(heur_build_submip(env, child, L(m.lp), L(m.lp), &sub, nullptr, 1e-5, nullptr, t.ctype.c_str(),
                                t.obj.data(), t.lb.data(), t.ub.data(), nullptr, nullptr, 0, 0, 0, 0, colmap.data(),
                                nullptr, nullptr, nullptr),
              0);
    ASSERT_NE(sub, nullptr);
    SubSolveResult res;
    ASSERT_EQ(mip_sub_solve(child, sub, MIP_SUB_SOLVE_MIP, &res), 0);
    EXPECT_TRUE(res.stat == kOptimal || res.stat == kOptimalTol);
    EXPECT_EQ(std::memcmp(child->lp_params, before.lp, sizeof(LpParams)), 0);
    EXPECT_EQ(std::memcmp(static_cast<MipParamValues *>(child->mip_params), static_cast<MipParamValues *>(before.mip),
                          sizeof(MipParamValues)),
              0);
    // A failing solve (no problem) restores them too.
    EXPECT_NE(mip_sub_solve(child, nullptr, MIP_SUB_SOLVE_MIP, &res), 0);
    EXPECT_EQ(std::memcmp(child->lp_params, before.lp, sizeof(LpParams)), 0);
    env_free_param_snapshot(child, &before);
    lp_free_problem(child, &sub);
    mip_free_sub_env(env, &child);
    EXPECT_EQ(std::memcmp(env->lp_params, parent.lp, sizeof(LpParams)), 0);
    EXPECT_EQ(std::memcmp(static_cast<MipParamValues *>(env->mip_params), static_cast<MipParamValues *>(parent.mip),
                          sizeof(MipParamValues)),
              0);
    env_free_param_snapshot(env, &parent);
    charged[run] = env_counter(env)->count - start;
  }
  EXPECT_GT(charged[0], 0u);
  EXPECT_EQ(charged[0], charged[1]);
}

}  // namespace

namespace {

// The objective c'x + x'Qx/2 of the model at a point equals the sub-MIP's
// objective at the kept values plus its constant.
TEST(HeurSubmip, QuadraticObjectiveRestriction) {
  SmallMip t{"qp", 1, {1, -2, 3, 0.5}, {0, 0, 0, 0}, {3, 3, 3, 3}, {{1, 1, 1, 1}}, "L", {8}, "IIII"};
  Loaded m(t);
  // Q symmetric, both triangles, column form.
  const int beg[] = {0, 3, 6, 8, 10};
  const int cnt[] = {3, 3, 2, 2};
  const int ind[] = {0, 1, 3, 0, 1, 2, 1, 2, 0, 3};
  const double val[] = {4, 1, -2, 1, 6, 0.5, 0.5, 2, -2, 8};
  const int qst = VRNcopyquad(m.env, m.lp, beg, cnt, ind, val);
  if (qst == 1811) GTEST_SKIP() << "quadratic objectives are not loaded by this build";
  ASSERT_EQ(qst, 0);
  Environment *env = E(m.env);
  vrnlp *lp = L(m.lp);
  std::vector<double> lb = {2, 0, 0, 1}, ub = {2, 3, 3, 1};  // columns 0 and 3 fixed
  int status = 0;
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &status);
  std::vector<int> colmap(4);
  int newcols = 0;
  vrnlp *sub = nullptr;
  ASSERT_EQ(heur_build_submip(env, child, lp, lp, &sub, nullptr, 1e-5, nullptr, t.ctype.c_str(), t.obj.data(),
                              lb.data(), ub.data(), nullptr, nullptr, 0, 0, 0, 0, colmap.data(), &newcols, nullptr,
                              nullptr),
            0);
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(newcols, 2);
  auto full = [&](const std::vector<double> &x) {
    double z = 0;
    for (int j = 0; j < 4; ++j) z += t.obj[j] * x[j];
    for (int k = 0; k < 4; ++k)
      for (int p = beg[k]; p < beg[k] + cnt[k]; ++p) z += 0.5 * x[k] * val[p] * x[ind[p]];
    return z;
  };
  // The sub-MIP's objective read back through the API of its problem.
  VRNENVptr cenv = reinterpret_cast<VRNENVptr>(child);
  VRNLPptr clp = reinterpret_cast<VRNLPptr>(sub);
  std::vector<double> c(2);
  ASSERT_EQ(VRNgetobj(cenv, clp, c.data(), 0, 1), 0);
  int nz = 0, surplus = 0;
  std::vector<int> qb(3);
  std::vector<int> qi(16);
  std::vector<double> qv(16);
  ASSERT_EQ(VRNgetquad(cenv, clp, &nz, qb.data(), qi.data(), qv.data(), 16, &surplus, 0, 1), 0);
  qb[2] = nz;
  double offset = 0;
  ASSERT_EQ(VRNgetobjoffset(cenv, clp, &offset), 0);
  for (double a : {0.0, 1.0, 3.0})
    for (double b : {0.0, 2.0, 3.0}) {
      const std::vector<double> y = {a, b};
      double g = offset;
      for (int k = 0; k < 2; ++k) g += c[k] * y[k];
      for (int k = 0; k < 2; ++k)
        for (int p = qb[k]; p < qb[k + 1]; ++p) g += 0.5 * y[k] * qv[p] * y[qi[p]];
      EXPECT_NEAR(g, full({2, a, b, 1}), 1e-9) << a << " " << b;
    }
  lp_free_problem(child, &sub);
  mip_free_sub_env(env, &child);
}

}  // namespace

namespace {

// Quadratic constraints under fixings: a product with a fixed column becomes a
// linear row, a 'G' constraint is negated, a constraint left without terms is a
// test of its right-hand side.
TEST(HeurSubmip, QuadraticConstraintsUnderFixings) {
  SmallMip t{"qc", 1, {1, 1, 1}, {0, 0, 0}, {3, 3, 3}, {{1, 1, 1}}, "L", {9}, "III"};
  Loaded m(t);
  Environment *env = E(m.env);
  vrnlp *lp = L(m.lp);
  QconstrSet *set = nullptr;
  ASSERT_EQ(qc_reset_qconstr_set(env, &set), 0);
  {
    const int li[] = {2};
    const double lv[] = {2};
    const int qr[] = {1}, qc[] = {0};
    const double qv[] = {1};
    ASSERT_EQ(qc_append_qconstr(env, set, 0, 1, 1, 5, 'L', li, lv, qr, qc, qv, nullptr), 0);  // x0 x1 + 2 x2 <= 5
  }
  {
    const int qr[] = {1}, qc[] = {0};
    const double qv[] = {1};
    ASSERT_EQ(qc_append_qconstr(env, set, 0, 0, 1, 2, 'G', nullptr, nullptr, qr, qc, qv, nullptr), 0);  // x0 x1 >= 2
  }
  int status = 0;
  Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &status);
  std::vector<double> lb = {2, 0, 0}, ub = {2, 3, 3};
  std::vector<int> colmap(3);
  vrnlp *sub = nullptr;
  ASSERT_EQ(heur_build_submip(env, child, lp, lp, &sub, nullptr, 1e-5, nullptr, t.ctype.c_str(), t.obj.data(),
                              lb.data(), ub.data(), nullptr, nullptr, 0, 0, 0, 0, colmap.data(), nullptr, nullptr,
                              nullptr),
            0);
  ASSERT_NE(sub, nullptr);
  const int rows_before = sub->data->nrows;
  int infeasible = 0;
  ASSERT_EQ(heur_submip_restrict_qconstrs(child, sub, set, lb.data(), ub.data(), colmap.data(), &infeasible), 0);
  EXPECT_EQ(infeasible, 0);
  ASSERT_EQ(lp_prepare_query(child, sub), 0);  // pending additions applied
  ASSERT_EQ(sub->data->nrows, rows_before + 2);
  // 2 x1 + 2 x2 <= 5, then -2 x1 <= -2.
  std::vector<double> dense(2 * 2, 0.0);
  for (int k = 0; k < 2; ++k)
    for (int64_t p = sub->data->matbeg[k]; p < sub->data->matbeg[k] + sub->data->matcnt[k]; ++p)
      if (sub->data->matind[p] >= rows_before) dense[(sub->data->matind[p] - rows_before) * 2 + k] = sub->data->matval[p];
  EXPECT_EQ(dense, (std::vector<double>{2, 2, -2, 0}));
  EXPECT_DOUBLE_EQ(sub->data->rhs[rows_before], 5);
  EXPECT_DOUBLE_EQ(sub->data->rhs[rows_before + 1], -2);
  // x0^2 <= 3 with x0 = 2: nothing left and 3 - 4 < 0.
  QconstrSet *sq = nullptr;
  ASSERT_EQ(qc_reset_qconstr_set(env, &sq), 0);
  const int r0[] = {0}, c0[] = {0};
  const double v0[] = {1};
  ASSERT_EQ(qc_append_qconstr(env, sq, 0, 0, 1, 3, 'L', nullptr, nullptr, r0, c0, v0, nullptr), 0);
  ASSERT_EQ(heur_submip_restrict_qconstrs(child, sub, sq, lb.data(), ub.data(), colmap.data(), &infeasible), 0);
  EXPECT_EQ(infeasible, 1);
  qc_free_qconstr_set(env, &sq);
  qc_free_qconstr_set(env, &set);
  lp_free_problem(child, &sub);
  mip_free_sub_env(env, &child);
}

}  // namespace
