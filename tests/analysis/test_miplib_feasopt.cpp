// FeasOpt on a MIP: p0033 held below its optimum 3089 by an objective row.
// The statuses are 120 to 123; the relaxed solution, left as the problem's
// only MIP start, is integral, keeps the bounds, holds every other row and
// pushes the objective row by the least amount the model allows (modes 0 and
// 1: weight 2 on 3089 - 3088); the model stays byte-identical.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "feasopt_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using namespace feasopt_test;

// p0033 with its objective held below the optimum 3089: row c'x <= 3088.
void objective_row(VRNENVptr env, VRNLPptr lp) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<double> c(n);
  ASSERT_EQ(VRNgetobj(env, lp, c.data(), 0, n - 1), 0);
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j)
    if (c[j] != 0) ind.push_back(j), val.push_back(c[j]);
  int beg = 0;
  double rhs = 3088;
  char sense = 'L';
  ASSERT_EQ(VRNaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                       nullptr, nullptr),
            0);
}

TEST(FeasoptMip, ObjectiveRowBelowOptimum) {
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Infeasible f("p0033", objective_row);
    ASSERT_EQ(VRNmipopt(f.env, f.lp), 0);
    ASSERT_EQ(VRNgetstat(f.env, f.lp), 103);
    vtest::TempDir dir;
    const std::string before = f.mps(dir, "before");
    const int m = VRNgetnumrows(f.env, f.lp), n = VRNgetnumcols(f.env, f.lp);
    std::vector<double> pref(m, 0.0);
    pref[m - 1] = 0.5;  // weight 2 on the objective row only
    ASSERT_EQ(VRNsetintparam(f.env, VRN_PARAM_FEASOPTMODE, mode), 0);
    ASSERT_EQ(VRNfeasopt(f.env, f.lp, pref.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(f.mps(dir, "after"), before);
    EXPECT_EQ(VRNgetstat(f.env, f.lp), 120 + mode);
    ASSERT_EQ(VRNgetnummipstarts(f.env, f.lp), 1);
    int nz = 0, beg = 0, surplus = 0;
    std::vector<int> ind(n);
    std::vector<double> x(n);
    int effort = 0;
    ASSERT_EQ(VRNgetmipstarts(f.env, f.lp, &nz, &beg, ind.data(), x.data(), &effort, n, &surplus, 0, 0), 0);
    ASSERT_EQ(nz, n);
    vtest::LpModel model;
    ASSERT_TRUE(vtest::read_lp_model(f.env, f.lp, &model));
    std::vector<double> xs(n);
    for (int k = 0; k < n; ++k) xs[ind[k]] = x[k];
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(xs[j], std::round(xs[j]), 1e-6) << j;
      EXPECT_GE(xs[j], model.lb[j] - 1e-9);
      EXPECT_LE(xs[j], model.ub[j] + 1e-9);
    }
    std::vector<double> w(m, 0.0);
    w[m - 1] = 2.0;
    int relaxed = 0;
    double viol = weighted_violation(model, xs, w, 1e-6, &relaxed);
    // The objective row only: the other rows hold.
    std::vector<double> w_other(m, 1.0);
    w_other[m - 1] = 0.0;
    int others = 0;
    EXPECT_NEAR(weighted_violation(model, xs, w_other, 1e-6, &others), 0.0, 1e-5);
    EXPECT_EQ(relaxed, 1);
    // The incumbent the run leaves is that solution, its objective the metric
    // (modes 0, 2: weight 2 on one relaxed side either way) or, after phase
    // two, the original objective, 3089 (the row pushed by 1 at the least).
    std::vector<double> inc(n);
    double obj = NAN;
    ASSERT_EQ(VRNgetx(f.env, f.lp, inc.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetobjval(f.env, f.lp, &obj), 0);
    EXPECT_EQ(inc, xs);
    if (mode == 0 || mode == 2) {
      EXPECT_NEAR(obj, 2.0, 1e-6);
    } else {
      EXPECT_NEAR(obj, vtest::objective_of(model, xs, model.objoffset), 1e-6);
      EXPECT_NEAR(obj, 3089.0, 1e-6);
    }
    // 3089 is the least value of the objective: the row is pushed by 1.
    if (mode <= 1) {
      EXPECT_NEAR(viol, 2.0, 1e-5);
    }
  }
}

}  // namespace

namespace {

// The count modes solve the relaxation as a MILP (mode 3 a second one at the
// level it found) at the default thread count.  With opportunistic threads a
// worker of the race before the root LP may claim the solve; the others were
// then left waiting for it forever.  Repeated in both parallel modes: every
// run ends with the status of its mode.
TEST(FeasoptMip, MilpPhasesEndAtEveryParallelMode) {
  for (int parallel : {-1, 1}) {
    for (int mode : {2, 3}) {
      for (int repeat = 0; repeat < 5; ++repeat) {
        SCOPED_TRACE("parallel mode " + std::to_string(parallel) + ", mode " + std::to_string(mode));
        Infeasible f("p0033", objective_row, {{VRN_PARAM_PARALLELMODE, parallel}, {VRN_PARAM_FEASOPTMODE, mode}});
        const int m = VRNgetnumrows(f.env, f.lp);
        std::vector<double> pref(m);
        for (int i = 0; i < m; ++i) pref[i] = 1.0 + i % 3;
        ASSERT_EQ(VRNfeasopt(f.env, f.lp, pref.data(), nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(VRNgetstat(f.env, f.lp), 120 + mode);
      }
    }
  }
}

}  // namespace
