// The LP presolve and postsolve on small models: the presolved solve reaches
// the known optimum through VRNprimopt and VRNlpopt, the solution that
// postsolve maps back is optimal in the original problem as an independent
// check computes it, every reduction can be switched off through the mask
// without changing the optimum, the reference-solution check of hidden
// parameter 1085 finds nothing to report, crafted infeasible and unbounded
// models end with the right status, the report lines appear, repeated runs
// agree exactly, and the postsolve pool keeps nothing half pushed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/lifecycle.h"
#include "optimality.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

const char *const kSmall[] = {"afiro", "sc50a", "sc50b", "adlittle", "blend", "share2b", "kb2", "sc105"};

struct Solved {
  int status = 0, stat = 0;
  double obj = 0;
  long long it = 0;
  double ticks = 0;
  std::vector<double> x, pi;
};

// Solves a fresh copy of the model with the given settings; method 0 is
// VRNlpopt, 1 VRNprimopt.
Solved solve(const std::string &name, int method, long long mask = 0, int h1085 = 0, int reduce = 3) {
  Solved r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetlongparam(env, 1145, mask);
  VRNsetintparam(env, 1085, h1085);
  VRNsetintparam(env, VRN_PARAM_REDUCE, reduce);
  VRNLPptr lp = vtest::read_netlib(env, name);
  if (!lp) {
    VRNcloseVIRNO(&env);
    r.status = -1;
    return r;
  }
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  r.status = method == 0 ? VRNlpopt(env, lp) : VRNprimopt(env, lp);
  VRNgetdettime(env, &t1);
  r.ticks = t1 - t0;
  r.stat = VRNgetstat(env, lp);
  VRNgetobjval(env, lp, &r.obj);
  r.it = VRNgetitcnt(env, lp);
  r.x.assign(VRNgetnumcols(env, lp), 0);
  r.pi.assign(VRNgetnumrows(env, lp), 0);
  VRNsolution(env, lp, nullptr, nullptr, r.x.data(), r.pi.data(), nullptr, nullptr);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

// Presolves, solves the reduced problem, and maps the solution back without
// the final run: the values postsolve itself computes.
std::string postsolved_values(const std::string &name, double *z) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNLPptr lp = vtest::read_netlib(env, name);
  if (!lp) return "unreadable";
  vtest::LpModel model;
  EXPECT_TRUE(vtest::read_lp_model(env, lp, &model));
  std::string fault;
  st = pre_run_presolve(env, lp, 1, nullptr);
  if (st) fault = "presolve status " + std::to_string(st);
  std::vector<double> x(model.n), pi(model.m);
  if (!st && lp->presolve) {
    vrnlp *red = lp->presolve->reduced;
    if (red) {
      VRNsetintparam(env, VRN_PARAM_PREIND, 0);
      EXPECT_EQ(VRNprimopt(env, red), 0);
      EXPECT_EQ(VRNgetstat(env, red), 1) << name;
      VRNsetintparam(env, VRN_PARAM_PREIND, 1);
    }
    std::vector<int> cstat(model.n), rstat(model.m);
    EXPECT_EQ(post_build_original_solution(env, lp, x.data(), pi.data(), nullptr, nullptr, cstat.data(), rstat.data()),
              0);
    fault = vtest::optimality_fault(model, {.x = x, .pi = pi, .cstat = cstat, .rstat = rstat});
    *z = vtest::objective_of(model, x, lp->data->objoffset);
    pre_discard_presolve(env, lp);
  } else if (!st) {
    fault = "no reductions";
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return fault;
}

}  // namespace

TEST(Presolve, SmallModelsReachTheirOptimaThroughPrimoptAndLpopt) {
  for (const char *name : kSmall) {
    SCOPED_TRACE(name);
    double opt = vtest::netlib_optimum(name);
    for (int method : {1, 0}) {
      Solved s = solve(name, method);
      ASSERT_EQ(s.status, 0);
      EXPECT_EQ(s.stat, 1);
      EXPECT_TRUE(vtest::near_optimum(s.obj, opt)) << s.obj << " against " << opt;
    }
  }
}

TEST(Presolve, FinalSolutionPassesTheIndependentCheck) {
  for (const char *name : kSmall) {
    SCOPED_TRACE(name);
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNLPptr lp = vtest::read_netlib(env, name);
    ASSERT_NE(lp, nullptr);
    vtest::LpModel model;
    ASSERT_TRUE(vtest::read_lp_model(env, lp, &model));
    ASSERT_EQ(VRNprimopt(env, lp), 0);
    std::vector<double> x(model.n), pi(model.m);
    ASSERT_EQ(VRNsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
    EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi}), "");
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

TEST(Postsolve, MappedBackValuesAreOptimalInTheOriginalProblem) {
  for (const char *name : kSmall) {
    SCOPED_TRACE(name);
    double z = 0;
    std::string fault = postsolved_values(name, &z);
    if (fault == "no reductions") continue;
    EXPECT_EQ(fault, "");
    EXPECT_TRUE(vtest::near_optimum(z, vtest::netlib_optimum(name))) << z;
  }
}

TEST(Presolve, EveryReductionSwitchedOffLeavesTheOptimum) {
  // Column checks, rows, duplicate columns, slack columns, singleton rows, dominated columns,
  // column singletons, forcing rows, parallel rows, dual bounds.
  for (int bit : {2, 3, 4, 5, 6, 7, 8, 9, 10, 13}) {
    for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b"}) {
      SCOPED_TRACE(std::string(name) + " bit " + std::to_string(bit));
      Solved s = solve(name, 1, 1LL << bit);
      ASSERT_EQ(s.status, 0);
      EXPECT_EQ(s.stat, 1);
      EXPECT_TRUE(vtest::near_optimum(s.obj, vtest::netlib_optimum(name))) << s.obj;
    }
  }
}

TEST(Presolve, ReferenceSolutionCheckFindsNoViolation) {
  long long before = pre_reference_violation_count();
  for (const char *name : kSmall) {
    SCOPED_TRACE(name);
    Solved s = solve(name, 1, 0, 3);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(s.stat, 1);
    EXPECT_TRUE(vtest::near_optimum(s.obj, vtest::netlib_optimum(name))) << s.obj;
  }
  EXPECT_EQ(pre_reference_violation_count(), before);
}

TEST(Presolve, RepeatedRunsAgreeExactly) {
  for (const char *name : {"adlittle", "share2b"}) {
    Solved a = solve(name, 1), b = solve(name, 1);
    EXPECT_EQ(a.ticks, b.ticks) << name;
    EXPECT_EQ(a.it, b.it) << name;
    EXPECT_EQ(a.x, b.x) << name;
    EXPECT_EQ(a.obj, b.obj) << name;
  }
}

namespace {

// A small model built through the API: rows given by sense, rhs and dense
// coefficients.
struct Tiny : vtest::DenseModel {
  Tiny(int objsen, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
       std::vector<std::vector<double>> rows, std::string sense, std::vector<double> rhs, int reduce = 3)
      : DenseModel(objsen, obj, lb, ub, rows, sense, rhs, {}, {{VRN_PARAM_REDUCE, reduce}}) {}
};

}  // namespace

// Row dual bounds run at the end phase with hidden 1159 bit 0 even though no
// dual is formed; the half-bounded singleton columns they look at stay in the
// reduced primal (removing them there loses the optimum).
TEST(Presolve, RowDualBoundsKeepHalfBoundedSingletonColumnsOfThePrimal) {
  {
    // min x + 2 y s.t. x + y >= 1, x in [0, 0.5], y >= 0: y is a half-bounded
    // singleton column with a cost; the optimum needs y = 0.5 (z = 1.5).
    Tiny t(1, {1, 2}, {0, 0}, {0.5, 1e20}, {{1, 1}}, "G", {1});
    VRNsetintparam(t.env, 1159, 1);
    EXPECT_EQ(VRNprimopt(t.env, t.lp), 0);
    EXPECT_EQ(VRNgetstat(t.env, t.lp), 1);
    double z = 0;
    VRNgetobjval(t.env, t.lp, &z);
    EXPECT_NEAR(z, 1.5, 1e-9);
  }
  for (const char *name : {"afiro", "sc50a", "adlittle", "share2b"}) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, 1159, 1);
    VRNLPptr lp = vtest::read_netlib(env, name);
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(VRNprimopt(env, lp), 0);
    double z = 0;
    VRNgetobjval(env, lp, &z);
    EXPECT_TRUE(vtest::near_optimum(z, vtest::netlib_optimum(name))) << name << " " << z;
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

TEST(Presolve, InfeasibleAndUnboundedModelsGetTheirStatuses) {
  const double inf = VRN_INFBOUND;
  {
    // x + y = 3 with x <= 1, y <= 1: a forcing row that cannot be met.
    Tiny t(1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "E", {3});
    EXPECT_EQ(VRNprimopt(t.env, t.lp), 0);
    EXPECT_EQ(VRNgetstat(t.env, t.lp), VRN_STAT_INFEASIBLE);
  }
  {
    // The same with hidden 1085 set: presolve retries with the passes before
    // its conclusion and the simplex settles the reduced problem.
    Tiny t(1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "E", {3});
    VRNsetintparam(t.env, 1085, 1);
    EXPECT_EQ(VRNprimopt(t.env, t.lp), 0);
    EXPECT_EQ(VRNgetstat(t.env, t.lp), VRN_STAT_INFEASIBLE);
  }
  {
    // 2 x >= 4 (singleton row) with x <= 1.
    Tiny t(1, {1, 0}, {0, 0}, {1, 1}, {{2, 0}, {1, 1}}, "GL", {4, 5});
    EXPECT_EQ(VRNprimopt(t.env, t.lp), 0);
    EXPECT_EQ(VRNgetstat(t.env, t.lp), VRN_STAT_INFEASIBLE);
  }
  {
    // min -x with -x + y <= 1: x only gets better as it grows (1101, status 4).
    Tiny t(1, {-1, 1}, {0, 0}, {inf, 1}, {{-1, 1}}, "L", {1});
    EXPECT_EQ(VRNprimopt(t.env, t.lp), 0);
    EXPECT_EQ(VRNgetstat(t.env, t.lp), VRN_STAT_INForUNBD);
  }
  {
    // The same with dual reductions only: narrowed to unbounded.
    Tiny t(1, {-1, 1}, {0, 0}, {inf, 1}, {{-1, 1}}, "L", {1}, 2);
    EXPECT_EQ(VRNprimopt(t.env, t.lp), 0);
    EXPECT_EQ(VRNgetstat(t.env, t.lp), VRN_STAT_UNBOUNDED);
  }
  {
    // Primal reductions only: the simplex decides on the reduced problem.
    Tiny t(1, {-1, 1}, {0, 0}, {inf, 1}, {{-1, 1}}, "L", {1}, 1);
    EXPECT_EQ(VRNprimopt(t.env, t.lp), 0);
    EXPECT_EQ(VRNgetstat(t.env, t.lp), VRN_STAT_UNBOUNDED);
  }
}

namespace {

// a x1 - x2 = rhs with x1 in [0, 1] and x2 fixed at -2: once x2 is fixed the
// row is a singleton row whose tiny coefficient puts the bound it implies on
// x1 just outside [0, 1], while a point of [0, 1] meets the row to far below
// the feasibility tolerance. The row proves infeasibility only when no point
// of [0, 1] meets it within that tolerance.
struct TinyRowCase {
  const char *name;
  double a, rhs, cost;
};
const double kTinyCost = 19.0 / 13.0;
const TinyRowCase kTinyRowCases[] = {
    {"found", -7.36e-13, 1.99999999999926, -kTinyCost},
    {"found, rhs noise up", -7.36e-13, 1.99999999999926 + 4e-15, -kTinyCost},
    {"found, rhs noise down", -7.36e-13, 1.99999999999926 - 4e-15, -kTinyCost},
    {"1e-9", -1e-9, 2 - 1e-9 * 1.0054, -kTinyCost},
    {"1e-12", -1e-12, 2 - 1e-12 * 1.0054, -kTinyCost},
    {"1e-14", -1e-14, 2 - 1e-14 * 1.0054, -kTinyCost},
    {"positive 1e-12", 1e-12, 2 + 1e-12 * 1.0054, -kTinyCost},
    {"below the lower bound", -1e-12, 2 + 1e-12 * 0.0054, kTinyCost},
    {"positive, below the lower bound", 1e-9, 2 - 1e-9 * 0.0054, kTinyCost},
    // Missed by more than the tolerance at every point of [0, 1].
    {"infeasible 1e-3", -1e-3, 2 - 1e-3 * 1.01, -kTinyCost},
    {"infeasible 1e-12, rhs far", -1e-12, 2 - 1e-5, -kTinyCost},
    {"infeasible 1e-12, below", -1e-12, 2 + 1e-5, kTinyCost},
};

// Solves t with presolve on or off, the scaling mode and method 0 (VRNlpopt),
// 1 (VRNdualopt) or 2 (VRNprimopt), and checks the status: infeasible (or
// infeasible or unbounded) when the model is not feasible, else optimal.
// True when the model is feasible and was solved to optimality.
bool solved_as_expected(Tiny &t, int pre, int scale, int method, bool feasible) {
  VRNsetintparam(t.env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(t.env, VRN_PARAM_PREIND, pre);
  VRNsetintparam(t.env, VRN_PARAM_SCAIND, scale);
  int st = method == 0 ? VRNlpopt(t.env, t.lp) : method == 1 ? VRNdualopt(t.env, t.lp) : VRNprimopt(t.env, t.lp);
  EXPECT_EQ(st, 0);
  const int stat = VRNgetstat(t.env, t.lp);
  if (!feasible) {
    EXPECT_TRUE(stat == VRN_STAT_INFEASIBLE || stat == VRN_STAT_INForUNBD) << stat;
    return false;
  }
  EXPECT_EQ(stat, VRN_STAT_OPTIMAL);
  return st == 0 && stat == VRN_STAT_OPTIMAL;
}

// Solves the case with presolve on or off, the scaling mode and method 0
// (VRNlpopt), 1 (VRNdualopt) or 2 (VRNprimopt), and checks the outcome
// against what the case itself shows: infeasible when no point of [0, 1]
// meets the row within the default feasibility tolerance, else optimal at a
// point that meets bounds and row to 1e-9 with the objective's best bound.
void check_tiny_row_case(const TinyRowCase &k, int pre, int scale, int method) {
  SCOPED_TRACE(std::string(k.name) + " presolve " + std::to_string(pre) + " scaling " + std::to_string(scale) +
               " method " + std::to_string(method));
  const double eprhs = 1e-6;
  // The point of [0, 1] nearest to the row, and the objective's best point.
  const double xr = std::clamp((k.rhs - 2) / k.a, 0.0, 1.0), xbest = k.cost < 0 ? 1.0 : 0.0;
  const bool feasible = std::fabs(k.a * xr + 2 - k.rhs) <= eprhs;
  if (feasible) {
    ASSERT_LE(std::fabs(k.a * xbest + 2 - k.rhs), 1e-9);
  } else {
    ASSERT_GT(std::fabs(k.a * xr + 2 - k.rhs), 2 * eprhs);
  }
  Tiny t(1, {k.cost, 0}, {0, -2}, {1, -2}, {{k.a, -1}}, "E", {k.rhs});
  if (!solved_as_expected(t, pre, scale, method, feasible)) return;
  double x[2] = {-1, -1}, z = 0;
  ASSERT_EQ(VRNgetx(t.env, t.lp, x, 0, 1), 0);
  ASSERT_EQ(VRNgetobjval(t.env, t.lp, &z), 0);
  EXPECT_GE(x[0], -1e-9);
  EXPECT_LE(x[0], 1 + 1e-9);
  EXPECT_EQ(x[1], -2);
  EXPECT_LE(std::fabs(k.a * x[0] - x[1] - k.rhs), 1e-9) << x[0];
  EXPECT_NEAR(z, k.cost * x[0], 1e-9);
  EXPECT_NEAR(z, k.cost * xbest, 1e-9);
}

}  // namespace

TEST(Presolve, TinyCoefficientSingletonRowDecidesFeasibilityOnTheRow) {
  for (const TinyRowCase &k : kTinyRowCases)
    for (int pre : {1, 0})
      for (int scale : {-1, 0, 1})
        for (int method : {0, 1, 2}) {
          // The scaled primal without presolve is checked below.
          if (pre == 0 && scale >= 0 && method == 2) continue;
          check_tiny_row_case(k, pre, scale, method);
        }
}

// Without presolve the scaled primal ends optimal in scaled units with x1
// basic just past its upper bound (the column scale is about 2e-10, so the
// overrun is far below the tolerance there and near 0.005 unscaled); the
// unscaled retry starts from that basis, whose nonbasic columns are all
// fixed, and must not take the end of its first phase for a proof of
// infeasibility.
TEST(Presolve, TinyCoefficientRowThroughTheScaledPrimalWithoutPresolve) {
  for (const TinyRowCase &k : kTinyRowCases)
    for (int scale : {0, 1}) check_tiny_row_case(k, 0, scale, 2);
}

// p: x1 + x2 + x3 = 1 and q = lam p with q's side lam f, x in [0, 1]^3.  In
// p's units q asks for x1 + x2 + x3 = f, which misses p's side by far more
// than the tolerance, but with a tiny lam q holds to far below its own
// tolerance wherever p holds.  Neither the parallel-row merge nor a forcing
// row (q's entries are tiny) may conclude infeasibility from q.
TEST(Presolve, TinyMultipleOfARowDecidesFeasibilityInItsOwnUnits) {
  struct Case {
    const char *name;
    double lam, f;
  };
  const Case cases[] = {
      {"1e-13, far", 1e-13, 1.00001},
      {"1e-13, near", 1e-13, 1.0000001},
      {"-1e-13, far", -1e-13, 1.00001},
      {"1, near", 1, 1.0000001},
      // Missed by more than the tolerance in q's own units.
      {"1, far", 1, 1.00001},
      {"-1, far", -1, 0.99999},
  };
  const double eprhs = 1e-6;
  for (const Case &k : cases)
    for (int scale : {-1, 0, 1})
      for (int method : {0, 1, 2}) {
        SCOPED_TRACE(std::string(k.name) + " scaling " + std::to_string(scale) + " method " + std::to_string(method));
        // Where p holds (x1 + x2 + x3 = 1), q's residual is |lam (1 - f)|.
        const bool feasible = std::fabs(k.lam * (1 - k.f)) <= eprhs * std::max(1.0, std::fabs(k.lam * k.f));
        if (!feasible) {
          ASSERT_GT(std::fabs(k.lam * (1 - k.f)), 2 * eprhs * std::max(1.0, std::fabs(k.lam * k.f)));
        }
        Tiny t(1, {-1, 0.5, -0.5}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}, {k.lam, k.lam, k.lam}}, "EE", {1, k.lam * k.f});
        if (!solved_as_expected(t, 1, scale, method, feasible)) continue;
        double x[3] = {-1, -1, -1}, z = 0;
        ASSERT_EQ(VRNgetx(t.env, t.lp, x, 0, 2), 0);
        ASSERT_EQ(VRNgetobjval(t.env, t.lp, &z), 0);
        for (double v : x) {
          EXPECT_GE(v, -1e-9);
          EXPECT_LE(v, 1 + 1e-9);
        }
        const double s = x[0] + x[1] + x[2];
        EXPECT_LE(std::fabs(s - 1), 1e-9);
        EXPECT_LE(std::fabs(k.lam * s - k.lam * k.f), eprhs * std::max(1.0, std::fabs(k.lam * k.f)));
        EXPECT_NEAR(z, -x[0] + 0.5 * x[1] - 0.5 * x[2], 1e-9);
        // x1 = 1 is the best point of p; q holds there.
        EXPECT_NEAR(z, -1, 1e-9);
      }
}

TEST(Presolve, ReportLines) {
  {
    Tiny t(1, {1, 2, 3}, {0, 0, 0}, {10, 10, 10}, {{1, 1, 1}, {1, 0, 0}, {0, 1, 1}}, "GLL", {2, 5, 8});
    EXPECT_EQ(VRNprimopt(t.env, t.lp), 0);
    EXPECT_EQ(VRNgetstat(t.env, t.lp), 1);
    double z = 0;
    VRNgetobjval(t.env, t.lp, &z);
    EXPECT_NEAR(z, 2.0, 1e-9);
    // The aggregator is applied once by default (VRN_PARAM_AGGIND -1).
    EXPECT_NE(t.out.text.find("Tried aggregator 1 time.\n"), std::string::npos) << t.out.text;
    EXPECT_NE(t.out.text.find("Presolve time = "), std::string::npos) << t.out.text;
    EXPECT_NE(t.out.text.find("LP Presolve eliminated "), std::string::npos) << t.out.text;
  }
  {
    // Two singleton rows fix both columns: everything goes.
    Tiny t(1, {1, 1}, {0, 0}, {10, 10}, {{1, 0}, {0, 1}}, "EE", {3, 4});
    EXPECT_EQ(VRNprimopt(t.env, t.lp), 0);
    EXPECT_EQ(VRNgetstat(t.env, t.lp), 1);
    double z = 0;
    VRNgetobjval(t.env, t.lp, &z);
    EXPECT_NEAR(z, 7.0, 1e-9);
    EXPECT_NE(t.out.text.find("LP Presolve eliminated 2 rows and 2 columns.\n"), std::string::npos) << t.out.text;
    EXPECT_NE(t.out.text.find("All rows and columns eliminated.\n"), std::string::npos) << t.out.text;
  }
  {
    // A problem presolve cannot reduce says so with its own kind word, LP for
    // the relaxation, MIP once a column is integer.
    const struct {
      bool integer;
      const char *line;
      double optimum;
    } kinds[] = {{false, "No LP presolve or aggregator reductions.\n", 2.0},
                 {true, "No MIP presolve or aggregator reductions.\n", 2.0}};
    for (const auto &k : kinds) {
      SCOPED_TRACE(k.line);
      // min x + y: 2 x + y >= 3, x + 2 y >= 3, both at least 0; x = y = 1.
      Tiny t(1, {1, 1}, {0, 0}, {1e20, 1e20}, {{2, 1}, {1, 2}}, "GG", {3, 3});
      if (k.integer) {
        const int cols[] = {0, 1};
        const char types[] = {'I', 'I'};
        ASSERT_EQ(VRNchgctype(t.env, t.lp, 2, cols, types), 0);
        EXPECT_EQ(VRNmipopt(t.env, t.lp), 0);
      } else {
        EXPECT_EQ(VRNprimopt(t.env, t.lp), 0);
      }
      double z = 0;
      VRNgetobjval(t.env, t.lp, &z);
      EXPECT_NEAR(z, k.optimum, 1e-9);
      EXPECT_NE(t.out.text.find(k.line), std::string::npos) << t.out.text;
    }
  }
  {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    vtest::TextCapture out;
    VRNCHANNELptr res = nullptr;
    VRNgetchannels(env, &res, nullptr, nullptr, nullptr);
    VRNaddfuncdest(env, res, &out, &vtest::TextCapture::put);
    VRNLPptr lp = vtest::read_netlib(env, "sc105");
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(VRNprimopt(env, lp), 0);
    EXPECT_NE(out.text.find("Reduced LP has "), std::string::npos) << out.text;
    EXPECT_NE(out.text.find(" rows, "), std::string::npos);
    EXPECT_NE(out.text.find(" nonzeros.\n"), std::string::npos);
    // With the display off there are no presolve lines.
    out.text.clear();
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    EXPECT_EQ(VRNprimopt(env, lp), 0);
    EXPECT_EQ(out.text.find("Presolve"), std::string::npos) << out.text;
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

TEST(Presolve, ApiPresolveOperations) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNLPptr lp = vtest::read_netlib(env, "afiro");
  ASSERT_NE(lp, nullptr);
  int prestat = -1;
  EXPECT_EQ(VRNgetprestat(env, lp, &prestat, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(prestat, 0);
  EXPECT_EQ(VRNgetprestat(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr), VRNERR_NULL_POINTER);
  VRNCLPptr red = reinterpret_cast<VRNCLPptr>(1);
  EXPECT_EQ(VRNgetredlp(env, lp, &red), 0);
  EXPECT_EQ(red, nullptr);
  EXPECT_EQ(VRNfreepresolve(env, lp), 0);
  // A record made by the presolve driver answers through the same calls.
  vrnlp *p = reinterpret_cast<vrnlp *>(lp);
  Environment *e = reinterpret_cast<Environment *>(env);
  ASSERT_EQ(pre_run_presolve(e, p, 1, nullptr), 0);
  ASSERT_NE(p->presolve, nullptr);
  std::vector<int> pc(VRNgetnumcols(env, lp)), pr(VRNgetnumrows(env, lp));
  EXPECT_EQ(VRNgetprestat(env, lp, &prestat, pc.data(), pr.data(), nullptr, nullptr), 0);
  EXPECT_EQ(prestat, 1);
  EXPECT_EQ(VRNgetredlp(env, lp, &red), 0);
  ASSERT_NE(red, nullptr);
  // Mode 3 is the quadratic-constraint postsolve's (its area maps the
  // presolved solution back); other modes, the former MIP mode 2 among them
  // (the MIP driver calls its postsolve itself), are refused.
  EXPECT_EQ(post_unpresolve(e, p, 2), 1003);
  EXPECT_EQ(post_unpresolve(e, p, 3), 0);
  EXPECT_EQ(post_unpresolve(e, p, 7), 1003);
  int kept = 0;
  for (int v : pr) kept += v >= 0;
  EXPECT_EQ(kept, VRNgetnumrows(env, red));
  EXPECT_EQ(VRNfreepresolve(env, lp), 0);
  EXPECT_EQ(p->presolve, nullptr);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

// VRNpreslvwrite presolves, writes the reduced problem and drops the record;
// the written problem solves to the model's optimum with its objective
// constant, and the problem itself still solves correctly afterwards (its
// scaling is not left half undone).
TEST(Presolve, PresolvedProblemWrittenAndReadBack) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNLPptr lp = vtest::read_netlib(env, "sc50a");
  ASSERT_NE(lp, nullptr);
  // A solve first leaves the problem scaled.
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  const std::string file = ::testing::TempDir() + "presolved_sc50a.sav";
  double off = -1, z = 0;
  st = VRNpreslvwrite(env, lp, file.c_str(), &off);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(reinterpret_cast<vrnlp *>(lp)->presolve, nullptr);
  VRNLPptr red = VRNcreateprob(env, &st, "red");
  ASSERT_EQ(VRNreadcopyprob(env, red, file.c_str(), nullptr), 0);
  EXPECT_LT(VRNgetnumrows(env, red), VRNgetnumrows(env, lp));
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  ASSERT_EQ(VRNprimopt(env, red), 0);
  VRNgetobjval(env, red, &z);
  EXPECT_TRUE(vtest::near_optimum(z, vtest::netlib_optimum("sc50a"))) << z << " offset " << off;
  VRNsetintparam(env, VRN_PARAM_PREIND, 1);
  VRNsetintparam(env, VRN_PARAM_ADVIND, 0);
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  VRNgetobjval(env, lp, &z);
  EXPECT_TRUE(vtest::near_optimum(z, vtest::netlib_optimum("sc50a"))) << z;
  VRNfreeprob(env, &red);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  std::remove(file.c_str());
}

TEST(PostsolvePool, ChunksAndFailures) {
  vtest::FailingEnv fe;
  Environment *env = &fe.env;
  PresolveRecord rec{};
  // 3 rows + 2 columns at factor 0.5: 3 records per chunk; 10 nonzeros: 13 payload entries.
  ASSERT_EQ(pre_create_pool(env, &rec, 3, 2, 10, 0.5), 0);
  EXPECT_EQ(rec.pool->record_capacity, 3);
  EXPECT_EQ(rec.pool->double_capacity, 13);
  PostsolveRecord *r = nullptr;
  ASSERT_EQ(pre_push_stack_record_filled(env, &rec, 0, &r, PK_FIX_LOWER, 7, 1.5, 0, 0, 0), 0);
  EXPECT_EQ(r->ints, nullptr);
  EXPECT_EQ(r->doubles, nullptr);
  EXPECT_EQ(rec.pool->double_chunk, nullptr);
  // More payload than a chunk holds: a chunk of exactly that size, then full.
  ASSERT_EQ(pre_push_stack_record(env, &rec, 20, &r), 0);
  EXPECT_EQ(rec.pool->doubles_used, 20);
  r->ints[19] = 1;
  r->doubles[19] = 2;
  // A request that would fill a chunk exactly opens a new one.
  ASSERT_EQ(pre_push_stack_record(env, &rec, 13, &r), 0);
  EXPECT_EQ(rec.pool->doubles_used, 13);
  // A failed allocation reports 1001 and links nothing; the next request tries again.
  PostsolveRecord *head = rec.stack;
  fe.fa.set_failing(true);
  EXPECT_EQ(pre_push_stack_record(env, &rec, 4, &r), 1001);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(rec.stack, head);
  fe.fa.set_failing(false);
  ASSERT_EQ(pre_push_stack_record(env, &rec, 4, &r), 0);
  EXPECT_EQ(rec.stack, r);
  EXPECT_EQ(r->next, head);
  int n = 0;
  for (PostsolveRecord *q = rec.stack; q; q = q->next) ++n;
  EXPECT_EQ(n, 4);
  pre_free_pool(env, &rec);
  EXPECT_EQ(rec.pool, nullptr);
  EXPECT_EQ(rec.pool_chunks, nullptr);
}

namespace {

// Solves t with presolve on or off (with the reduction mask of hidden
// parameter 1145), the scaling mode and VRNdualopt (method 0), VRNprimopt
// (method 1) or VRNlpopt with the barrier and its crossover (method 2);
// checks that the solve ends optimal and that the solution with its basis is
// optimal for t's own data.  Returns the objective (NaN when the solve did
// not end optimal).
double solve_and_check(const vtest::DenseLp &t, int pre, int scale, int method, long long mask = 0) {
  SCOPED_TRACE(t.name + " presolve " + std::to_string(pre) + " scaling " + std::to_string(scale) +
               (method == 0 ? " dual" : method == 1 ? " primal" : " barrier") + " mask " + std::to_string(mask));
  vtest::LoadedLp L(t, true);
  VRNsetintparam(L.env, VRN_PARAM_PREIND, pre);
  VRNsetintparam(L.env, VRN_PARAM_SCAIND, scale);
  VRNsetlongparam(L.env, 1145, mask);
  int st = 0;
  if (method == 2) {
    VRNsetintparam(L.env, VRN_PARAM_LPMETHOD, VRN_ALG_BARRIER);
    st = VRNlpopt(L.env, L.lp);
  } else {
    st = method == 0 ? VRNdualopt(L.env, L.lp) : VRNprimopt(L.env, L.lp);
  }
  EXPECT_EQ(st, 0);
  const int stat = VRNgetstat(L.env, L.lp);
  EXPECT_EQ(stat, VRN_STAT_OPTIMAL);
  if (stat != VRN_STAT_OPTIMAL) return NAN;
  vtest::LpSolution s;
  EXPECT_TRUE(vtest::read_lp_solution(L.env, L.lp, true, &s));
  EXPECT_EQ(vtest::optimality_fault(vtest::dense_lp_model(t), s), "");
  return s.objval;
}

}  // namespace

// A row whose least activity lies below its side by a margin far under the
// side's magnitude times the tolerance, yet no smaller than what the row's
// columns can still move, is not forcing: fixing its columns at the bounds of
// that least activity can cut off every feasible point through other rows.
TEST(Presolve, NearlyForcingRowWithALargeSideKeepsItsColumnsFree) {
  // A badly scaled LP: the singleton first row puts x5 within 2e-9 of its
  // only feasible values; the fourth row's least activity is then about 0.51
  // below its side of 5e10, which its small entries of x2, x4 and x7 use up.
  // Fixing them at their bounds makes the third row unsatisfiable.
  const vtest::DenseLp scaled{
      "badly scaled",
      1,
      {652807.24932851433, -43653.587995758389, 212.1310772991919, -0.067687651024086429, -16.081997010899737,
       -0.0056282150805034587, -539730.41518245148, 0.17361479853569459},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {126953.46819088014, 7.3510607172174469e-05, 21.022034156170434, 0.080904921684651868, 2521571.8035569144,
       4927.7761416031462, 21816.965601600779, 0.051468247182847204},
      {{0, 0, 0, 0, -663840.75124897796, 0, 0, 0},
       {0, 0, -0.0016629872490857198, 0, 7.2513594729625489e-06, 0, 0.0012824869451407903, 0},
       {0, -0.1820448226019212, -18049.712219184566, 0, -160516.74398708786, 0, 81.167570976254837, 0},
       {0, -0.00026937677268349433, 0, -1.8023866578192006e-06, 260997.25672834687, 0, -2.3533470204383177e-05,
        0.00023059186232749813},
       {-0.062905250386361689, -314.81651710427593, 0, -0.61438948184175468, -0.60378246899905241,
        -1.7382945295529994e-05, 0, 1.0356259783946058e-05},
       {0.019459086524080037, -4.0500117336796485e-06, -3.3519217560471596e-06, -1.6513031074714056e-05, 0, 0, 0,
        0.17587110644713161}},
      "LGLLLG",
      {-131343363099.89912, -6.7708205262571051, -31758835159.272793, 51639278537.891136, -119460.42171395,
       -289.46807330072039},
      {},
      VRN_STAT_OPTIMAL,
      NAN};
  for (int scale : {-1, 0, 1})
    for (int method : {0, 1}) {
      // The optimum of the badly scaled LP without presolve, checked for
      // optimality on the LP's own data, is the one presolve must reach.
      const double z0 = solve_and_check(scaled, 0, scale, method);
      const double z1 = solve_and_check(scaled, 1, scale, method);
      EXPECT_NEAR(z1, z0, 1e-9 * std::fabs(z0));
    }
}

namespace {

// LPs, bounded and feasible in exact arithmetic on their data, in which a
// substitution leaves a working cost that is the rounding of a cancellation.
//  - "dual bound": two singleton columns pin the dual of row 4 (a "G" row)
//    at c/a = 1.6236458710301622, and once the free column singleton of that
//    row is substituted out, the cost of column 4 is 82802.11 - 50997.64 *
//    1.6236 = -3.3e-10, the rounding of terms of 8.3e4.  As a singleton of
//    row 0 with the entry -3.5e-6 that noise bounds the row's dual from below
//    at 9.67e-5, 2.2e-6 above the bound column 2 gives: a crossing beyond the
//    tolerance in dual units, yet far within the bounds' rounding (about
//    1e-11 / 3.5e-6).
//  - "empty column": c1 x1 + c2 x2 with a x1 + b x2 = r, x1 free, x2 >= 0;
//    c2 lies above c1 b / a by 8.7e-17 exactly (x2 = 0 is an optimum), but
//    the substitution of x1 computes x2's cost as -1.8e-15, below zero, and
//    x2 is left empty with no lower bound's resistance to its cost.
//  - "implied bound": the substitution of x0 out of row 3 (through row 0)
//    leaves that row's side at -1.7e-4, the rounding of a cancellation of
//    terms of 5.3e7, and x2's entry there is -1.1e-6: the upper bound the row
//    implies on x2, 156.8456, lies 7e-4 below x2's value at the optimum, and
//    row 4 (x2's entry -2.2e5) seems missed by 159, beyond its tolerance of
//    34 but far within the rounding of that bound.
const vtest::DenseLp kCancellationLps[] = {
    {"dual bound",
     1,
     {3809782.5778566096, 3451.7670944687279, 0.053032992579811103, 6258.5354502411074, 82802.11449920309,
      293081.70173401263, -0.00087855092590336198, -136749.7265717136},
     {0, 0, 0, 0, 0, 0, 0, 0},
     {VRN_INFBOUND, VRN_INFBOUND, VRN_INFBOUND, VRN_INFBOUND, VRN_INFBOUND, VRN_INFBOUND, VRN_INFBOUND,
      VRN_INFBOUND},
     {{0, 0, 561.50234896551308, 0, -3.4626327834062867e-06, 0.00012670047938729049, 0, 0},
      {0, 0, 0, -0.019488933647177395, 0, -83009.303398089367, 0, 0},
      {0, 0, 0, 68482.733200433388, 0, 0.0055605696868466304, 0, 0},
      {0, 0, 0, 0, 0, 5486.260135321344, 0, -2493.4671901344996},
      {0, 2125.9359297841647, 0, 3854.6184194442449, 50997.644237944311, 0, -0.00054109762576856971, 0},
      {-4.3169763539798014, 0, 0, 0, 0, 0.0088410999868309015, 0, 0}},
     "ELGEGL",
     {-2.5647739843827183e-06, 483472.67206841498, -0.88167322516989721, 189.52646833542499, 102245.50303110052,
      0.00030542161971440816},
     {},
     VRN_STAT_OPTIMAL,
     NAN},
    {"empty column",
     1,
     {3.5972119358602743, 10.3031275210053},
     {-VRN_INFBOUND, 0},
     {VRN_INFBOUND, VRN_INFBOUND},
     {{3.1677535312245015, 9.0730735828929}},
     "E",
     {15.838767656122508},
     {},
     VRN_STAT_OPTIMAL,
     NAN},
    {"implied bound",
     1,
     {18818.009491335095, -0.00055095187975539011, 7328.3165722925396, 12.756970250779169, -0.00040566504972090495,
      -0.24543062843241753, 0.0024854197840436182, 38676.463734912002},
     {0, 0, 0, 0, 0, 0, 0, 0},
     {VRN_INFBOUND, VRN_INFBOUND, VRN_INFBOUND, VRN_INFBOUND, VRN_INFBOUND, VRN_INFBOUND, VRN_INFBOUND,
      VRN_INFBOUND},
     {{0.0024075746572957812, 0, 0, -5.2219104745790584e-06, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, -7.2265435913338596, 1.4000407866705262e-06},
      {0, 0, 0, 0, 0, 0, 0, -105154.50368974562},
      {-76407.802071286977, 0, -1.0827275429033176e-06, 0, 0, 0, 0, -162328.7012754562},
      {0, 0.01647688470843918, -219162.20218356344, 0, 0.012131905707377171, 0.059012676892378463,
       0.03193458388122649, -109.45668540044289},
      {0, 0, 0, 1.3388869046565098e-06, 0, 1431.2291334547392, 0, -371254.46696069674}},
     "EGLELE",
     {1.6702785529881456, -5028.0884603625891, 0.0018089177228356238, -53008662.761216186, -34374792.762436166, 0},
     {},
     VRN_STAT_OPTIMAL,
     NAN},
};

}  // namespace

// A cost or a side that is the rounding of a cancellation proves nothing:
// neither the dual bounds nor, with them switched off, the empty and
// dominated column checks may take such a cost for a proof of
// unboundedness, nor the implied-bound row test such a side for a proof of
// infeasibility.
TEST(Presolve, CancellationsProveNeitherInfeasibilityNorUnboundedness) {
  const long long no_dual_bounds = 1LL << 13;
  for (const vtest::DenseLp &t : kCancellationLps)
    for (long long mask : {0LL, no_dual_bounds})
      for (int scale : {-1, 0, 1})
        for (int method : {0, 1, 2}) {
          // Each optimum is checked on the LP's own data; with presolve and
          // without, they agree.
          const double z0 = solve_and_check(t, 0, scale, method, mask);
          const double z1 = solve_and_check(t, 1, scale, method, mask);
          EXPECT_NEAR(z1, z0, 1e-9 * std::fabs(z0));
        }
}

namespace {

// An LP of 2500 random columns (three entries of 1..9 in 40 rows 'L', costs
// -1..-20, bounds 0..5) each followed by twice itself (entries and cost),
// which the duplicate-column reduction merges into it: more columns than the
// reduction sorts in one piece.
vtest::LpModel twin_columns_lp() {
  vtest::LpModel m;
  m.m = 40;
  m.objsen = 1;
  uint64_t s = 12345;
  auto draw = [&](int lo, int hi) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + static_cast<int>((s >> 33) % static_cast<uint64_t>(hi - lo + 1));
  };
  m.sense.assign(m.m, 'L');
  for (int i = 0; i < m.m; ++i) m.rhs.push_back(draw(200, 400));
  m.rng.assign(m.m, 0);
  m.beg.push_back(0);
  for (int j = 0; j < 2500; ++j) {
    int rows[3] = {draw(0, 39), draw(0, 39), draw(0, 39)};
    while (rows[1] == rows[0]) rows[1] = draw(0, 39);
    while (rows[2] == rows[0] || rows[2] == rows[1]) rows[2] = draw(0, 39);
    std::sort(rows, rows + 3);
    double vals[3] = {double(draw(1, 9)), double(draw(1, 9)), double(draw(1, 9))};
    const double c = -draw(1, 20);
    for (double times : {1.0, 2.0}) {
      for (int e = 0; e < 3; ++e) m.ind.push_back(rows[e]), m.val.push_back(times * vals[e]);
      m.beg.push_back(static_cast<int>(m.ind.size()));
      m.obj.push_back(times * c), m.lb.push_back(0), m.ub.push_back(5);
    }
  }
  m.n = static_cast<int>(m.obj.size());
  return m;
}

// Columns the presolve of a fresh copy under the mask keeps (-1 on a failure).
int presolved_columns(const vtest::LpModel &m, long long mask) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetlongparam(env, 1145, mask);
  VRNLPptr lp = VRNcreateprob(env, &st, "twins");
  std::vector<int> cnt(m.n);
  for (int j = 0; j < m.n; ++j) cnt[j] = m.beg[j + 1] - m.beg[j];
  int kept = -1;
  if (VRNcopylp(env, lp, m.n, m.m, m.objsen, m.obj.data(), m.rhs.data(), m.sense.c_str(), m.beg.data(), cnt.data(),
                m.ind.data(), m.val.data(), m.lb.data(), m.ub.data(), nullptr) == 0 &&
      pre_run_presolve(reinterpret_cast<Environment *>(env), reinterpret_cast<vrnlp *>(lp), 1, nullptr) == 0) {
    VRNCLPptr red = nullptr;
    int prestat = -1;
    if (VRNgetredlp(env, lp, &red) == 0 && VRNgetprestat(env, lp, &prestat, nullptr, nullptr, nullptr, nullptr) == 0)
      kept = prestat == 0 ? m.n : red ? VRNgetnumcols(env, red) : 0;  // prestat 0: nothing reduced
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return kept;
}

}  // namespace

// Thousands of twin columns: the reduction merges them (the presolved LP
// keeps at most one column of each pair, fewer than with the reduction off), and the LP solved with
// presolve, with the reduction off and without presolve reaches one optimum
// that passes the optimality check on the LP's own data.
TEST(Presolve, ThousandsOfTwinColumnsMergeAndKeepTheOptimum) {
  const vtest::LpModel m = twin_columns_lp();
  const long long no_twins = 1LL << 4;
  const int with_twins = presolved_columns(m, 0), without = presolved_columns(m, no_twins);
  ASSERT_GE(with_twins, 0);
  ASSERT_GE(without, 0);
  EXPECT_LT(with_twins, without);
  EXPECT_LE(with_twins, m.n / 2);
  double z_ref = NAN;
  for (auto [pre, mask] : {std::pair{0, 0LL}, std::pair{1, 0LL}, std::pair{1, no_twins}}) {
    SCOPED_TRACE("presolve " + std::to_string(pre) + " mask " + std::to_string(mask));
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_PREIND, pre);
    VRNsetlongparam(env, 1145, mask);
    VRNLPptr lp = VRNcreateprob(env, &st, "twins");
    std::vector<int> cnt(m.n);
    for (int j = 0; j < m.n; ++j) cnt[j] = m.beg[j + 1] - m.beg[j];
    ASSERT_EQ(VRNcopylp(env, lp, m.n, m.m, m.objsen, m.obj.data(), m.rhs.data(), m.sense.c_str(), m.beg.data(),
                        cnt.data(), m.ind.data(), m.val.data(), m.lb.data(), m.ub.data(), nullptr),
              0);
    ASSERT_EQ(VRNlpopt(env, lp), 0);
    EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
    vtest::LpSolution s;
    s.x.assign(m.n, 0), s.pi.assign(m.m, 0);
    ASSERT_EQ(VRNsolution(env, lp, nullptr, &s.objval, s.x.data(), s.pi.data(), nullptr, nullptr), 0);
    EXPECT_EQ(vtest::optimality_fault(m, s), "");
    if (std::isnan(z_ref)) z_ref = s.objval;
    EXPECT_NEAR(s.objval, z_ref, 1e-9 * (1 + std::fabs(z_ref)));
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}
