// FeasOpt against the test's own relaxation models.  Infeasible variants of
// shared models (a right-hand side or a bound moved past what the model
// allows) are relaxed in the modes 0 to 3; the reported metric equals the
// optimum of the test's own relaxation LP (one slack per relaxable row side,
// weighted 1/preference) or of its own count MILP (a binary switch per side),
// the relaxed solution the run leaves has exactly that weighted violation of
// the original model, and the optimising modes reach the test's own optimum
// of the original objective at that level.  Every run leaves the model
// byte-identical (the MPS file written before and after), failures included;
// the statuses and messages of the entries; the group structure checked at
// every data-check setting; two runs and thread counts give the same result
// and the same ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conflict_check.h"
#include "feasopt_check.h"
#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using namespace feasopt_test;

// The test's own relaxation of the rows: a problem with the model's columns
// and rows plus, per relaxable row side, a slack s >= 0 priced w_i (E rows
// two, a ranged row its right-hand-side end); in the
// count form a binary z per slack with z = 0 => s <= 0 priced w_i.  With
// `level` >= 0 the original objective is minimised with the metric held at
// most level.
double own_relaxation(const vtest::LpModel &m, const std::vector<double> &w, bool count, double level,
                      const std::vector<char> &ctype, int *status) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetdblparam(env, VRN_PARAM_EPGAP, 1e-9);
  VRNsetdblparam(env, VRN_PARAM_EPAGAP, 1e-9);
  VRNLPptr lp = VRNcreateprob(env, &st, "own");
  std::vector<int> matcnt(m.n);
  for (int j = 0; j < m.n; ++j) matcnt[j] = m.beg[j + 1] - m.beg[j];
  std::vector<double> obj = m.obj;
  if (level < 0) std::fill(obj.begin(), obj.end(), 0.0);
  std::vector<int> beg(m.beg.begin(), m.beg.end() - 1);
  EXPECT_EQ(VRNcopylp(env, lp, m.n, m.m, level < 0 ? 1 : m.objsen, obj.data(), m.rhs.data(), m.sense.data(), beg.data(),
                      matcnt.data(), m.ind.data(), m.val.data(), m.lb.data(), m.ub.data(),
                      m.rng.empty() ? nullptr : m.rng.data()),
            0);
  if (!ctype.empty()) {
    EXPECT_EQ(VRNcopyctype(env, lp, ctype.data()), 0);
  }
  // Slacks: +s for G, -s for L, both for E rows; a ranged row moves only its
  // right-hand-side end (the lower end for a range value >= 0), since only
  // right-hand-side preferences are given.
  std::vector<int> slack_col;
  std::vector<double> slack_w;
  for (int i = 0; i < m.m; ++i) {
    std::vector<double> signs;
    char s = m.sense[i];
    if (s == 'G') signs = {1};
    else if (s == 'L') signs = {-1};
    else if (s == 'R') signs = {m.rng[i] >= 0 ? 1.0 : -1.0};
    else signs = {1, -1};
    for (double sg : signs) {
      int beg0 = 0;
      double o = (count || level >= 0) ? 0.0 : w[i];
      EXPECT_EQ(VRNaddcols(env, lp, 1, 1, &o, &beg0, &i, &sg, nullptr, nullptr, nullptr), 0);
      slack_col.push_back(VRNgetnumcols(env, lp) - 1);
      slack_w.push_back(w[i]);
    }
  }
  std::vector<int> metric_ind;
  std::vector<double> metric_val;
  if (count) {
    for (size_t k = 0; k < slack_col.size(); ++k) {
      double o = level >= 0 ? 0.0 : slack_w[k], lb = 0, ub = 1;
      char b = 'B';
      EXPECT_EQ(VRNnewcols(env, lp, 1, &o, &lb, &ub, &b, nullptr), 0);
      int z = VRNgetnumcols(env, lp) - 1;
      double one = 1;
      EXPECT_EQ(VRNaddindconstr(env, lp, z, 1, 1, 0.0, 'L', &slack_col[k], &one, nullptr), 0);
      metric_ind.push_back(z);
      metric_val.push_back(slack_w[k]);
    }
  } else {
    metric_ind = slack_col;
    metric_val = slack_w;
  }
  if (level >= 0) {
    int beg0 = 0;
    char sense = 'L';
    double rhs = level;
    EXPECT_EQ(VRNaddrows(env, lp, 0, 1, static_cast<int>(metric_ind.size()), &rhs, &sense, &beg0, metric_ind.data(),
                         metric_val.data(), nullptr, nullptr),
              0);
  }
  bool mip = count || !ctype.empty();
  EXPECT_EQ(mip ? VRNmipopt(env, lp) : VRNlpopt(env, lp), 0);
  *status = VRNgetstat(env, lp);
  double z = NAN;
  VRNgetobjval(env, lp, &z);
  if (level >= 0) z += m.objoffset;
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return z;
}

struct Case {
  std::string name;       // test name
  std::string model;
  std::function<void(VRNENVptr, VRNLPptr)> spoil;
  bool count_modes;       // modes 2 and 3 too (small models)
  bool mip = false;       // a MIP: statuses 120 to 123, the test's relaxations keep the column types
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// A bound moved: column `col` gets bound `lu` = v.
std::function<void(VRNENVptr, VRNLPptr)> move_bound(int col, char lu, double v) {
  return [=](VRNENVptr env, VRNLPptr lp) { ASSERT_EQ(VRNchgbds(env, lp, 1, &col, &lu, &v), 0); };
}

std::vector<Case> lp_cases() {
  return {
      {"galenet", "galenet", nullptr, true},
      {"afiro_rhs", "afiro", negative_rhs(), true},
      {"sc50a_bound", "sc50a", move_bound(0, 'L', 1e4), true},
      {"e226_rhs", "e226", negative_rhs(), false},
      {"exmip1_rhs", "exmip1", negative_rhs(), true, true},
      {"exmip1_integer", "exmip1", conflict_test::integer_gap, true, true},
  };
}

class RelaxedRows : public ::testing::TestWithParam<Case> {};

// Row preferences 1, 2, 3, ... cycling, so that the weights differ.
std::vector<double> row_prefs(int m) {
  std::vector<double> p(m);
  for (int i = 0; i < m; ++i) p[i] = 1.0 + i % 3;
  return p;
}

TEST_P(RelaxedRows, MetricAndObjectiveMatchOwnRelaxation) {
  const Case &c = GetParam();
  for (int mode = 0; mode < (c.count_modes ? 4 : 2); ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Infeasible f(c.model, c.spoil);
    ASSERT_EQ(c.mip ? VRNmipopt(f.env, f.lp) : VRNlpopt(f.env, f.lp), 0);
    ASSERT_EQ(VRNgetstat(f.env, f.lp), c.mip ? 103 : VRN_STAT_INFEASIBLE);
    vtest::LpModel model;
    ASSERT_TRUE(vtest::read_lp_model(f.env, f.lp, &model));
    std::vector<char> ctype;
    if (c.mip) {
      ctype.resize(model.n);
      ASSERT_EQ(VRNgetctype(f.env, f.lp, ctype.data(), 0, model.n - 1), 0);
    }
    vtest::TempDir dir;
    const std::string before = f.mps(dir, "before");
    std::vector<double> pref = row_prefs(model.m), w(model.m);
    for (int i = 0; i < model.m; ++i) w[i] = 1.0 / pref[i];
    ASSERT_EQ(VRNsetintparam(f.env, VRN_PARAM_FEASOPTMODE, mode), 0);
    ASSERT_EQ(VRNfeasopt(f.env, f.lp, pref.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(f.mps(dir, "after"), before);
    const int fstat = VRNgetstat(f.env, f.lp);
    double obj = NAN;
    ASSERT_EQ(VRNgetobjval(f.env, f.lp, &obj), 0);
    std::vector<double> x(model.n);
    ASSERT_EQ(VRNgetx(f.env, f.lp, x.data(), 0, model.n - 1), 0);
    // The relaxed solution keeps the bounds and has the metric's violation.
    for (int j = 0; j < model.n; ++j) {
      EXPECT_GE(x[j], model.lb[j] - 1e-6 * (1 + std::fabs(model.lb[j]))) << j;
      EXPECT_LE(x[j], model.ub[j] + 1e-6 * (1 + std::fabs(model.ub[j]))) << j;
      if (c.mip && ctype[j] != 'C') {
        EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << j;
      }
    }
    int status = 0, relaxed = 0;
    const bool count = mode >= 2;
    const double viol = weighted_violation(model, x, w, 1e-6, &relaxed);
    const double metric = own_relaxation(model, w, count, -1, ctype, &status);
    ASSERT_TRUE(status == VRN_STAT_OPTIMAL || status == 101 || status == 102) << status;
    const double tol = 1e-5 * (1 + std::fabs(metric));
    // The optimising modes finish with the optimal entry when the original
    // objective is bounded at the phase-one level; otherwise the phase-one
    // result stays with the feasible entry.
    int level_status = VRN_STAT_OPTIMAL;
    double best = NAN;
    if (mode == 1 || mode == 3)
      best = own_relaxation(model, w, count, metric + (count ? 1e-6 : 2e-6), ctype, &level_status);
    const bool bounded = level_status == VRN_STAT_OPTIMAL || level_status == 101 || level_status == 102;
    EXPECT_EQ(fstat, (c.mip ? 120 : 14) + mode - (bounded ? 0 : 1)) << level_status;
    if (mode == 0) {
      EXPECT_NEAR(obj, metric, tol);
      EXPECT_NEAR(viol, metric, tol);
    } else if (mode == 1) {
      EXPECT_LE(viol, metric + tol);
      if (bounded) {
        EXPECT_NEAR(obj, best, 1e-5 * (1 + std::fabs(best)));
      }
      EXPECT_NEAR(obj, vtest::objective_of(model, x, model.objoffset), 1e-6 * (1 + std::fabs(obj)));
    } else {
      // The weighted count of the relaxed sides the run leaves.
      double wcount = 0;
      std::vector<double> act(model.m, 0.0);
      for (int j = 0; j < model.n; ++j)
        for (int e = model.beg[j]; e < model.beg[j + 1]; ++e) act[model.ind[e]] += model.val[e] * x[j];
      for (int i = 0; i < model.m; ++i) {
        double lo, hi;
        vtest::row_sides(model, i, &lo, &hi);
        if (act[i] < lo - 1e-6 * (1 + std::fabs(lo)) || act[i] > hi + 1e-6 * (1 + std::fabs(hi))) wcount += w[i];
      }
      EXPECT_LE(wcount, metric + 1e-6);
      if (mode == 2) {
        EXPECT_NEAR(obj, metric, tol);
      }
      if (mode == 3) {
        if (bounded) {
        EXPECT_NEAR(obj, best, 1e-5 * (1 + std::fabs(best)));
      }
        EXPECT_NEAR(obj, vtest::objective_of(model, x, model.objoffset), 1e-6 * (1 + std::fabs(obj)));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, RelaxedRows, ::testing::ValuesIn(lp_cases()),
                         [](const auto &info) { return info.param.name; });

}  // namespace

namespace {

// Mode 0 with every row side and bound relaxed at preference 1 on small
// random infeasible LPs (the seeds are ones whose phase one, at the default
// tolerances, ended off the optimum): the metric is the optimum of the test's
// own elastic LP and the relaxed solution lies in the relaxed model.
TEST(FeasoptElastic, MetricIsTheElasticOptimumOnRandomLps) {
  for (int seed : {349, 535, 897, 914, 1184, 1296, 1503, 1627}) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_SCRIND, 0), 0);
    VRNLPptr lp = VRNcreateprob(env, &st, "random");
    RandomLp(seed).build(env, lp);
    ASSERT_EQ(VRNlpopt(env, lp), 0);
    ASSERT_EQ(VRNgetstat(env, lp), VRN_STAT_INFEASIBLE) << seed;
    expect_elastic_optimum(env, lp, "seed " + std::to_string(seed));
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

// A feasible model that was never solved: metric 0, and the solution
// satisfies the original model (23; 127 on a MIP).
TEST(FeasoptEntry, FeasibleUnsolvedModel) {
  for (const char *name : {"afiro", "p0033"}) {
    Infeasible f(name, nullptr);
    const int m = VRNgetnumrows(f.env, f.lp);
    std::vector<double> pref(m, 1.0);
    ASSERT_EQ(VRNfeasopt(f.env, f.lp, pref.data(), nullptr, nullptr, nullptr), 0) << name;
    EXPECT_EQ(VRNgetstat(f.env, f.lp), std::string(name) == "p0033" ? 127 : 23) << name;
  }
}

// The data check refuses NaN everywhere and infinity in the right-hand-side
// and range preferences (messages once, statuses negative inside, so the frame
// prints nothing more), accepts infinite bound preferences; nothing changes.
TEST(FeasoptEntry, DataCheckOfPreferences) {
  Infeasible f("afiro", negative_rhs(), {{VRN_PARAM_DATACHECK, 1}});
  const int m = VRNgetnumrows(f.env, f.lp), n = VRNgetnumcols(f.env, f.lp);
  vtest::TempDir dir;
  const std::string before = f.mps(dir, "before");
  std::vector<double> rows(m, 1.0), cols(n, 1.0);
  struct Row {
    int which;      // 0 rhs, 1 rng, 2 lb, 3 ub
    double value;
    int status;
    const char *message;
  };
  for (const Row &r : std::vector<Row>{{0, INFINITY, 1233, "Numeric entry is \"inf\""},
                                       {1, -INFINITY, 1233, "Numeric entry is \"-inf\""},
                                       {0, NAN, 1225, "(NaN)"},
                                       {2, NAN, 1225, "(NaN)"},
                                       {3, NAN, 1225, "(NaN)"},
                                       {2, INFINITY, 0, nullptr},
                                       {3, INFINITY, 0, nullptr}}) {
    std::vector<double> a = rows, b = rows, c = cols, d = cols;
    std::vector<double> *v[] = {&a, &b, &c, &d};
    (*v[r.which])[1] = r.value;
    f.err.text.clear();
    EXPECT_EQ(VRNfeasopt(f.env, f.lp, a.data(), b.data(), c.data(), d.data()), r.status) << r.which;
    if (r.message) {
      EXPECT_NE(f.err.text.find(r.message), std::string::npos) << f.err.text;
      EXPECT_EQ(f.err.text.find("VIRNO Error"), f.err.text.rfind("VIRNO Error")) << f.err.text;
      EXPECT_EQ(f.mps(dir, "after"), before);
    }
  }
}

// The cut sets and cut callbacks are held aside for the run with one warning
// each (with a full stop from the group entry) and are given back.
int cut_callback(VRNCENVptr, void *, int, void *, int *useraction_p) {
  *useraction_p = 0;
  return 0;
}

TEST(FeasoptEntry, CutSetsAndCallbacksHeldAside) {
  for (int ext = 0; ext < 2; ++ext) {
    Infeasible f("afiro", negative_rhs());
    const int m = VRNgetnumrows(f.env, f.lp);
    int beg = 0, ind = 0;
    double val = 1, rhs = 1e6;
    char sense = 'L';
    ASSERT_EQ(VRNaddlazyconstraints(f.env, f.lp, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr), 0);
    ASSERT_EQ(VRNaddusercuts(f.env, f.lp, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr), 0);
    ASSERT_EQ(VRNsetusercutcallbackfunc(f.env, cut_callback, nullptr), 0);
    std::vector<double> pref(m, 1.0);
    if (ext) {
      std::vector<int> gbeg(m), gind(m);
      std::vector<char> kind(m, VRN_CON_LINEAR);
      for (int i = 0; i < m; ++i) gbeg[i] = gind[i] = i;
      ASSERT_EQ(VRNfeasoptext(f.env, f.lp, m, m, pref.data(), gbeg.data(), gind.data(), kind.data()), 0);
    } else {
      ASSERT_EQ(VRNfeasopt(f.env, f.lp, pref.data(), nullptr, nullptr, nullptr), 0);
    }
    EXPECT_EQ(VRNgetstat(f.env, f.lp), 14);
    const std::string stop = ext ? "." : "";
    for (const std::string what : {"Lazy constraints", "User cuts", "cut callbacks"})
      EXPECT_NE(f.warn.text.find("Warning:  " + what + " freed during feasopt" + stop + "\n"), std::string::npos)
          << f.warn.text;
    EXPECT_EQ(VRNgetnumlazyconstraints(f.env, f.lp), 1);
    EXPECT_EQ(VRNgetnumusercuts(f.env, f.lp), 1);
    VRNUSERCUTCALLBACKFUNC cb = nullptr;
    void *h = nullptr;
    ASSERT_EQ(VRNgetusercutcallbackfunc(f.env, &cb, &h), 0);
    EXPECT_EQ(cb, &cut_callback);
  }
}

// Groups at every data-check setting: a kind beyond 26 (-1212), begins out of
// order (-1226), an index past its kind's count or a begin past the members
// (1200); a kind the run cannot relax (5, special ordered sets) passes the
// check with an existing set and the run answers 1212.  The model stays as
// it was.
TEST(FeasoptEntry, GroupStructureAtEveryDataCheck) {
  for (int check : {0, 1, 2}) {
    SCOPED_TRACE("datacheck " + std::to_string(check));
    Infeasible f("afiro", negative_rhs(), {{VRN_PARAM_DATACHECK, check}});
    // One special ordered set, so that kind 5 names an object that exists.
    const int sosbeg = 0, sosind[] = {0, 1};
    const double soswt[] = {1, 2};
    ASSERT_EQ(VRNaddsos(f.env, f.lp, 1, 2, "1", &sosbeg, sosind, soswt, nullptr), 0);
    vtest::TempDir dir;
    const std::string before = f.mps(dir, "before");
    const int m = VRNgetnumrows(f.env, f.lp);
    struct Row {
      std::vector<int> beg, ind;
      std::vector<char> kind;
      int status;
    };
    for (const Row &r : std::vector<Row>{{{0, 1}, {0, 1}, {3, 27}, 1212},
                                         {{0, 1}, {0, 1}, {3, 100}, 1212},
                                         {{1, 0}, {0, 1}, {3, 3}, 1226},
                                         {{0, 1}, {0, m}, {3, 3}, 1200},
                                         {{0, 1}, {0, -1}, {3, 1}, 1200},
                                         {{0, 3}, {0, 1}, {3, 3}, 1200},
                                         {{0, 1}, {0, 1}, {3, 5}, 1200},
                                         {{0, 1}, {0, 0}, {3, 5}, 1212}}) {
      std::vector<double> pref(r.beg.size(), 1.0);
      EXPECT_EQ(VRNfeasoptext(f.env, f.lp, static_cast<int>(r.beg.size()), static_cast<int>(r.ind.size()),
                              pref.data(), r.beg.data(), r.ind.data(), r.kind.data()),
                r.status);
      EXPECT_EQ(f.mps(dir, "after"), before);
    }
  }
}

// A moved lower bound relaxed alone (lb_pref on that column only, weight 2):
// the metric is twice the distance from the moved bound to the largest value
// the column can take in the original model, which the test finds with its
// own LP; the relaxed solution takes that value; rows are not relaxed.
TEST(FeasoptEntry, LowerBoundRelaxation) {
  for (int mode = 0; mode < 2; ++mode) {
    Infeasible f("sc50a", move_bound(0, 'L', 1e4), {{VRN_PARAM_FEASOPTMODE, mode}});
    const int n = VRNgetnumcols(f.env, f.lp);
    std::vector<double> lbp(n, 0.0);
    lbp[0] = 0.5;
    vtest::TempDir dir;
    const std::string before = f.mps(dir, "before");
    ASSERT_EQ(VRNfeasopt(f.env, f.lp, nullptr, nullptr, lbp.data(), nullptr), 0);
    EXPECT_EQ(f.mps(dir, "after"), before);
    EXPECT_EQ(VRNgetstat(f.env, f.lp), 14 + mode);
    double obj = 0;
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetobjval(f.env, f.lp, &obj), 0);
    ASSERT_EQ(VRNgetx(f.env, f.lp, x.data(), 0, n - 1), 0);
    // The test's own LP: the largest x_0 of the original model.
    Infeasible own("sc50a", nullptr);
    std::vector<double> c(n, 0.0);
    std::vector<int> all(n);
    for (int j = 0; j < n; ++j) all[j] = j;
    c[0] = 1;
    ASSERT_EQ(VRNchgobj(own.env, own.lp, n, all.data(), c.data()), 0);
    ASSERT_EQ(VRNchgobjsen(own.env, own.lp, VRN_MAX), 0);
    ASSERT_EQ(VRNlpopt(own.env, own.lp), 0);
    ASSERT_EQ(VRNgetstat(own.env, own.lp), VRN_STAT_OPTIMAL);
    double xmax = 0;
    ASSERT_EQ(VRNgetobjval(own.env, own.lp, &xmax), 0);
    if (mode == 0) {
      EXPECT_NEAR(obj, 2 * (1e4 - xmax), 1e-6 * 1e4);
    }
    EXPECT_NEAR(x[0], xmax, 1e-6 * (1 + xmax));
  }
}

// Mode 1 holds the relaxation at its phase-one level.  One column x in
// [0, 1e6] and one row -1e-7 x >= 1 (its side relaxable, x's bounds not),
// minimise -x: phase one relaxes the row by 1 at x = 0, where x's reduced
// cost is 1e-7, inside the default optimality tolerance.  Phase two may not
// buy objective with relaxation: every unit of x costs 1e-7 of it, so x
// stays within 10 of 0 (the relaxation within 1e-6 of 1), where a face fixed
// at the default tolerance lets x run to 1e6 with the relaxation at 1.1.
TEST(FeasoptOptimising, HoldsTheRelaxationAtItsPhaseOneLevel) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_SCRIND, 0), 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "tiny");
  const double obj = -1, lb = 0, ub = 1e6, rhs = 1, a = -1e-7;
  const char sense = 'G';
  const int beg = 0, cnt = 1, ind = 0;
  ASSERT_EQ(VRNcopylp(env, lp, 1, 1, VRN_MIN, &obj, &rhs, &sense, &beg, &cnt, &ind, &a, &lb, &ub, nullptr), 0);
  ASSERT_EQ(VRNsetintparam(env, VRN_PARAM_FEASOPTMODE, 1), 0);
  const double pref = 1;
  ASSERT_EQ(VRNfeasopt(env, lp, &pref, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL_RELAXED_SUM);
  double x = NAN, z = NAN;
  ASSERT_EQ(VRNgetx(env, lp, &x, 0, 0), 0);
  ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_GE(x, -1e-9);
  EXPECT_LE(1 + 1e-7 * x, 1 + 1e-6) << "the relaxation grew in phase two: x = " << x;
  EXPECT_NEAR(z, -x, 1e-9 * (1 + std::fabs(x)));
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

// The run's parameters read as before after runs that finish, fail or stop
// at a limit, and the model is byte-identical after each.
TEST(FeasoptEntry, ParametersAndModelAfterEveryRoad) {
  struct Row {
    const char *road;
    int mode;
    int itlim;         // -1: none
    double nan_pref;   // NaN refused by the data check
  };
  for (const Row &r : std::vector<Row>{{"finished", 1, -1, 0}, {"iteration limit", 1, 1, 0},
                                       {"refused", 1, -1, NAN}, {"count mode", 3, -1, 0}}) {
    SCOPED_TRACE(r.road);
    Infeasible f("afiro", negative_rhs(), {{VRN_PARAM_FEASOPTMODE, r.mode}, {VRN_PARAM_DATACHECK, 1}});
    if (r.itlim >= 0) {
      ASSERT_EQ(VRNsetintparam(f.env, VRN_PARAM_ITLIM, r.itlim), 0);
    }
    ASSERT_EQ(VRNsetdblparam(f.env, VRN_PARAM_CUTUP, 12345.0), 0);
    ASSERT_EQ(VRNsetdblparam(f.env, VRN_PARAM_OBJLLIM, -777.0), 0);
    ASSERT_EQ(VRNsetdblparam(f.env, VRN_PARAM_EPAGAP, 1e-3), 0);
    ASSERT_EQ(VRNsetintparam(f.env, VRN_PARAM_SOLNPOOLCAPACITY, 7), 0);
    ASSERT_EQ(VRNsetintparam(f.env, VRN_PARAM_BENDERSSTRATEGY, 1), 0);
    ASSERT_EQ(VRNsetintparam(f.env, VRN_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(VRNsetstrparam(f.env, VRN_PARAM_INTSOLFILEPREFIX, "keep"), 0);
    vtest::TempDir dir;
    const std::string before = f.mps(dir, "before");
    std::vector<double> pref(VRNgetnumrows(f.env, f.lp), 1.0);
    pref[0] = r.nan_pref == r.nan_pref ? 1.0 : r.nan_pref;
    const int st = VRNfeasopt(f.env, f.lp, pref.data(), nullptr, nullptr, nullptr);
    EXPECT_EQ(st, r.nan_pref == r.nan_pref ? 0 : 1225);
    EXPECT_EQ(f.mps(dir, "after"), before);
    double d = 0;
    int i = 0;
    char str[600];
    VRNgetdblparam(f.env, VRN_PARAM_CUTUP, &d);
    EXPECT_EQ(d, 12345.0);
    VRNgetdblparam(f.env, VRN_PARAM_OBJLLIM, &d);
    EXPECT_EQ(d, -777.0);
    VRNgetdblparam(f.env, VRN_PARAM_EPAGAP, &d);
    EXPECT_EQ(d, 1e-3);
    VRNgetintparam(f.env, VRN_PARAM_SOLNPOOLCAPACITY, &i);
    EXPECT_EQ(i, 7);
    VRNgetintparam(f.env, VRN_PARAM_BENDERSSTRATEGY, &i);
    EXPECT_EQ(i, 1);
    VRNgetintparam(f.env, VRN_PARAM_ADVIND, &i);
    EXPECT_EQ(i, 0);
    VRNgetstrparam(f.env, VRN_PARAM_INTSOLFILEPREFIX, str);
    EXPECT_STREQ(str, "keep");
  }
}

// Two runs give the same result and the same ticks, at 1 and 4 threads.  The
// count modes solve MIPs, whose own ticks depend on the thread count of the
// MIP search: there each thread count is repeated on its own.
TEST(FeasoptEntry, RepeatableAcrossRunsAndThreads) {
  struct Row {
    int mode;
    std::vector<int> threads;  // runs; with `across` all must agree, else pairs
    bool across;
  };
  for (const Row &r : std::vector<Row>{{0, {1, 4, 1, 4}, true}, {1, {1, 4, 1, 4}, true}, {3, {1, 1, 4, 4}, false}}) {
    std::vector<double> first_x;
    double first_ticks = -1, first_obj = 0;
    for (size_t k = 0; k < r.threads.size(); ++k) {
      const int threads = r.threads[k];
      Infeasible f("sc50a", move_bound(0, 'L', 1e4),
                   {{VRN_PARAM_THREADS, threads}, {VRN_PARAM_FEASOPTMODE, r.mode}});
      const int m = VRNgetnumrows(f.env, f.lp), n = VRNgetnumcols(f.env, f.lp);
      std::vector<double> pref = row_prefs(m);
      double t0 = 0, t1 = 0;
      ASSERT_EQ(VRNgetdettime(f.env, &t0), 0);
      ASSERT_EQ(VRNfeasopt(f.env, f.lp, pref.data(), nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(VRNgetdettime(f.env, &t1), 0);
      std::vector<double> x(n);
      double obj = 0;
      ASSERT_EQ(VRNgetx(f.env, f.lp, x.data(), 0, n - 1), 0);
      ASSERT_EQ(VRNgetobjval(f.env, f.lp, &obj), 0);
      if (first_ticks < 0 || (!r.across && k % 2 == 0)) {
        first_ticks = t1 - t0, first_x = x, first_obj = obj;
        continue;
      }
      EXPECT_EQ(t1 - t0, first_ticks) << "mode " << r.mode << " threads " << threads;
      EXPECT_EQ(x, first_x) << "mode " << r.mode << " threads " << threads;
      EXPECT_EQ(obj, first_obj) << "mode " << r.mode << " threads " << threads;
    }
  }
}

// Hidden parameter 1106 names the phase files: dump.lp gives dump_1.lp and,
// in an optimising mode, dump_2.lp; a name without a full stop gets "_1.lp",
// also when a folder of its path has one; the default ".lp" writes none.
TEST(FeasoptEntry, PhaseFiles) {
  struct Row {
    std::string param;  // relative to the temporary directory; empty: the default
    int mode;
    std::vector<std::string> written;
  };
  for (const Row &r : std::vector<Row>{{"dump.lp", 1, {"dump_1.lp", "dump_2.lp"}},
                                       {"dump.lp", 0, {"dump_1.lp"}},
                                       {"out", 0, {"out_1.lp"}},
                                       {"a.b/out", 1, {"a.b/out_1.lp", "a.b/out_2.lp"}},
                                       {"a.b/dump.lp", 0, {"a.b/dump_1.lp"}},
                                       {"", 1, {}}}) {
    vtest::TempDir dir;
    std::filesystem::create_directory(dir.file("a.b"));
    Infeasible f("afiro", negative_rhs(), {{VRN_PARAM_FEASOPTMODE, r.mode}});
    if (!r.param.empty()) {
      ASSERT_EQ(VRNsetstrparam(f.env, 1106, dir.file(r.param).c_str()), 0);
    }
    std::vector<double> pref(VRNgetnumrows(f.env, f.lp), 1.0);
    ASSERT_EQ(VRNfeasopt(f.env, f.lp, pref.data(), nullptr, nullptr, nullptr), 0);
    for (const std::string &w : r.written) EXPECT_FALSE(vtest::slurp(dir.file(w)).empty()) << w;
    for (const char *other : {"dump_1.lp", "dump_2.lp", "out_1.lp", "a.b/out_1.lp", "a.b/out_2.lp", "a.b/dump_1.lp"}) {
      bool listed = false;
      for (const std::string &w : r.written) listed = listed || w == other;
      if (!listed) {
        EXPECT_TRUE(vtest::slurp(dir.file(other)).empty()) << other;
      }
    }
  }
}

}  // namespace
