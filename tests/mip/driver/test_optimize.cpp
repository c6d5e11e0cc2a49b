// The MIP optimize entry on small models whose optimum the test finds itself by
// enumeration: statuses, the incumbent checked on the model, the result
// queries, the node log and the run summary, the parameter guard, bad input
// and repeated runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/stats.h"
#include "mip/driver/optimize.h"
#include "mip/records/search_record.h"
#include "mip_check.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }

using miptest::SmallMip;
using miptest::enumerate_optimum;

struct Loaded : vtest::DenseModel {
  explicit Loaded(const SmallMip &t, std::initializer_list<std::pair<int, int>> params = {})
      : vtest::DenseModel(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {}, params) {
    EXPECT_EQ(VRNcopyctype(env, lp, t.ctype.c_str()), 0);
    VRNCHANNELptr warning = nullptr;
    VRNgetchannels(env, nullptr, &warning, nullptr, nullptr);
    VRNaddfuncdest(env, warning, &warn, &vtest::TextCapture::put);
  }
  vtest::TextCapture warn;
};

const std::vector<SmallMip> &enumerable() {
  static const std::vector<SmallMip> v = {
      {"knapsack", -1, {5, 4, 3, 7, 6}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1},
       {{2, 3, 1, 4, 5}, {4, 1, 2, 3, 2}, {3, 4, 2, 5, 1}}, "LLL", {9, 8, 10}, "BBBBB"},
      {"general_integers", 1, {3, -2, 4, -1}, {0, -3, 0, 0}, {6, 4, 5, 7},
       {{2, 1, 3, -1}, {1, -2, 1, 1}, {-1, 3, 2, 2}}, "GLE", {4.5, 3.5, 6}, "IIII"},
      {"mixed_signs", -1, {1, 1, 2}, {-4, -4, 0}, {4, 4, 3}, {{3, 2, 1}, {-2, 5, 3}}, "LL", {7.5, 9.2}, "III"},
      {"equality_parity", 1, {1, 2, 3}, {0, 0, 0}, {9, 9, 9}, {{2, 4, 2}}, "E", {10}, "III"},
  };
  return v;
}

class EnumerableMip : public ::testing::TestWithParam<SmallMip> {};

TEST_P(EnumerableMip, OptimumOfTheEnumerationWithAFeasibleIncumbent) {
  const SmallMip &t = GetParam();
  double best = 0;
  ASSERT_TRUE(enumerate_optimum(t, &best));
  Loaded m(t);
  // The tree search itself: no heuristic point closes the root before it.
  ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, best, 1e-9);
  auto x = miptest::incumbent_x(m.env, m.lp);
  auto c = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
  EXPECT_TRUE(c.feasible) << c.why;
  EXPECT_NEAR(c.objective, best, 1e-9);
  double bound = 0, gap = 1, cutoff = 0;
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  EXPECT_NEAR(bound, best, 1e-6 * (1 + std::fabs(best)));
  ASSERT_EQ(VRNgetmiprelgap(m.env, m.lp, &gap), 0);
  EXPECT_LE(gap, 1e-4);
  ASSERT_EQ(VRNgetcutoff(m.env, m.lp, &cutoff), 0);
  EXPECT_NEAR(cutoff, best, 1e-9);
  EXPECT_GE(VRNgetnodecnt(m.env, m.lp), 1);
  EXPECT_EQ(VRNgetnodeleftcnt(m.env, m.lp), 0);
  EXPECT_GE(VRNgetnodeint(m.env, m.lp), 0);
  EXPECT_LT(VRNgetnodeint(m.env, m.lp), VRNgetnodecnt(m.env, m.lp));
  // Cover cuts may be applied at the root of the knapsack model: the count is
  // read, whatever it is.
  int cuts = -1;
  EXPECT_EQ(VRNgetnumcuts(m.env, m.lp, 0, &cuts), 0);
  EXPECT_GE(cuts, 0);
  EXPECT_EQ(VRNgetnumcuts(m.env, m.lp, -1, &cuts), 1003);
  EXPECT_EQ(VRNgetnumcuts(m.env, m.lp, 31, &cuts), 1003);
  // The internal types (the local cuts, 23, among them) are read as well.
  EXPECT_EQ(VRNgetnumcuts(m.env, m.lp, 23, &cuts), 0);
  EXPECT_GE(cuts, 0);
  EXPECT_EQ(VRNgetsubmethod(m.env, m.lp), 2);
}

INSTANTIATE_TEST_SUITE_P(Small, EnumerableMip, ::testing::ValuesIn(enumerable()),
                         [](const ::testing::TestParamInfo<SmallMip> &i) { return i.param.name; });

// Ranged rows hold on both sides: lo <= a x <= hi with rhs = lo and a
// positive range hi - lo, or rhs = hi and the negative range lo - hi.  Small
// integer models with ranged rows of both kinds, whose optimum the test finds
// by enumeration, are solved with and without presolve, with the cuts, the
// heuristics and the propagation on: the optimum is found and the incumbent
// holds every row on both sides.  Read as one-sided 'G' rows, a negative
// range cuts off the points below its right-hand side.
struct RangedCase {
  std::vector<double> obj;
  std::vector<std::vector<double>> rows;
  std::vector<double> lo, hi;
  std::vector<bool> negative;   // rhs = hi with range lo - hi (else rhs = lo, range hi - lo)
  double ub;                    // every column integer in [0, ub]
};

std::vector<RangedCase> ranged_cases() {
  std::vector<RangedCase> out;
  uint32_t state = 12345;
  auto next = [&state](int k) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<uint32_t>(k));
  };
  for (int c = 0; c < 24; ++c) {
    RangedCase t;
    const int n = 5, m = 3;
    t.ub = c % 3 == 0 ? 1 : 3;
    for (int j = 0; j < n; ++j) t.obj.push_back(next(11) - 3);
    for (int i = 0; i < m; ++i) {
      std::vector<double> row;
      double top = 0;
      for (int j = 0; j < n; ++j) {
        const double a = next(9) - (i == 0 ? 0 : 2);
        row.push_back(a);
        top += std::max(a, 0.0) * t.ub;
      }
      const double lo = std::floor(top * (0.2 + 0.1 * next(4)));
      const double hi = lo + 1 + next(static_cast<int>(std::max(2.0, top / 3)));
      t.rows.push_back(row);
      t.lo.push_back(lo);
      t.hi.push_back(hi);
      t.negative.push_back((c + i) % 2 == 0);
    }
    out.push_back(t);
  }
  return out;
}

// The best objective (minimisation) over the integer points of the box, and
// whether any is feasible; *point (may be null) receives an optimal point.
bool ranged_optimum(const RangedCase &t, double *best, std::vector<double> *point = nullptr) {
  const int n = static_cast<int>(t.obj.size());
  std::vector<int> x(n, 0);
  bool found = false;
  for (;;) {
    bool ok = true;
    for (size_t i = 0; i < t.rows.size() && ok; ++i) {
      double a = 0;
      for (int j = 0; j < n; ++j) a += t.rows[i][j] * x[j];
      ok = a >= t.lo[i] - 1e-9 && a <= t.hi[i] + 1e-9;
    }
    if (ok) {
      double z = 0;
      for (int j = 0; j < n; ++j) z += t.obj[j] * x[j];
      if (!found || z < *best) {
        *best = z;
        if (point) point->assign(x.begin(), x.end());
      }
      found = true;
    }
    int j = 0;
    while (j < n && x[j] == static_cast<int>(t.ub)) x[j++] = 0;
    if (j == n) break;
    ++x[j];
  }
  return found;
}

// A user-cut callback that checks, at every node whose bounds hold a known
// optimal point, that every row of the node LP (the model's ranged rows and
// every cut) holds there, and that the root's bounds hold it: propagation
// and cuts never cut off a feasible point.
struct OptimumAudit {
  std::vector<double> point;
  int nodes = 0, root = 0, violated = 0, status = 0;
  static int callback(VRNCENVptr env, void *cbdata, int wherefrom, void *handle, int *action) {
    auto *self = static_cast<OptimumAudit *>(handle);
    *action = 0;
    const int n = static_cast<int>(self->point.size());
    std::vector<double> lo(n), hi(n);
    VRNLPptr node = nullptr;
    int count = -1;
    int st = VRNgetcallbacknodelb(env, cbdata, wherefrom, lo.data(), 0, n - 1);
    if (!st) st = VRNgetcallbacknodeub(env, cbdata, wherefrom, hi.data(), 0, n - 1);
    if (!st) st = VRNgetcallbacknodelp(env, cbdata, wherefrom, &node);
    if (!st) st = VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT, &count);
    if (st) {
      if (!self->status) self->status = st;
      return 0;
    }
    bool inside = true;
    for (int j = 0; j < n; ++j) inside = inside && self->point[j] >= lo[j] - 1e-9 && self->point[j] <= hi[j] + 1e-9;
    if (count == 0) {
      ++self->root;
      if (!inside) ++self->violated;
    }
    if (!inside) return 0;
    ++self->nodes;
    for (int i = 0; i < VRNgetnumrows(env, node); ++i) {
      std::vector<int> ind(n);
      std::vector<double> val(n);
      int nz = 0, beg = 0, surplus = 0;
      double rhs = 0, range = 0;
      char sense = 'L';
      VRNgetrows(env, node, &nz, &beg, ind.data(), val.data(), n, &surplus, i, i);
      VRNgetrhs(env, node, &rhs, i, i);
      VRNgetsense(env, node, &sense, i, i);
      if (sense == 'R') VRNgetrngval(env, node, &range, i, i);
      double a = 0;
      for (int k = 0; k < nz; ++k) a += val[k] * self->point[ind[k]];
      const double low = sense == 'L' ? -1e300 : sense == 'R' ? rhs + std::min(range, 0.0) : rhs;
      const double high = sense == 'G' ? 1e300 : sense == 'R' ? rhs + std::max(range, 0.0) : rhs;
      const double tol = 1e-6 * (1 + std::fabs(rhs));
      if (a < low - tol || a > high + tol) ++self->violated;
    }
    return 0;
  }
};

TEST(MipOptimize, RangedRowsHoldOnBothSides) {
  int solved = 0, binding_low = 0, audited = 0;
  const std::vector<RangedCase> cases = ranged_cases();
  for (size_t c = 0; c < cases.size(); ++c) {
    const RangedCase &t = cases[c];
    double best = 0;
    std::vector<double> point;
    if (!ranged_optimum(t, &best, &point)) continue;
    const int n = static_cast<int>(t.obj.size()), m = static_cast<int>(t.rows.size());
    std::vector<double> rhs, rng;
    for (int i = 0; i < m; ++i) {
      rhs.push_back(t.negative[i] ? t.hi[i] : t.lo[i]);
      rng.push_back(t.negative[i] ? t.lo[i] - t.hi[i] : t.hi[i] - t.lo[i]);
    }
    for (int presolve : {0, 1}) {
      SCOPED_TRACE("case " + std::to_string(c) + (presolve ? " presolved" : " as given"));
      vtest::DenseModel model(1, t.obj, std::vector<double>(n, 0.0), std::vector<double>(n, t.ub), t.rows,
                              std::string(static_cast<size_t>(m), 'R'), rhs, rng,
                              {{VRN_PARAM_PREIND, presolve}, {VRN_PARAM_MIPDISPLAY, 0}, {VRN_PARAM_THREADS, 1}});
      ASSERT_EQ(VRNcopyctype(model.env, model.lp, std::string(static_cast<size_t>(n), 'I').c_str()), 0);
      // Without presolve the node LPs are in the model's columns: their rows
      // are checked at the optimal point.
      OptimumAudit audit;
      audit.point = point;
      if (!presolve) {
        ASSERT_EQ(VRNsetusercutcallbackfunc(model.env, &OptimumAudit::callback, &audit), 0);
      }
      ASSERT_EQ(VRNmipopt(model.env, model.lp), 0);
      EXPECT_EQ(audit.status, 0);
      EXPECT_EQ(audit.violated, 0) << "a bound or a row of a node LP cuts off an optimal point";
      audited += audit.nodes;
      const int status = VRNgetstat(model.env, model.lp);
      EXPECT_EQ(status, 101) << "optimum " << best;
      if (status != 101) continue;
      double z = 0;
      ASSERT_EQ(VRNgetobjval(model.env, model.lp, &z), 0);
      EXPECT_NEAR(z, best, 1e-9);
      std::vector<double> x(static_cast<size_t>(n));
      ASSERT_EQ(VRNgetx(model.env, model.lp, x.data(), 0, n - 1), 0);
      for (int i = 0; i < m; ++i) {
        double a = 0;
        for (int j = 0; j < n; ++j) a += t.rows[i][j] * x[j];
        EXPECT_GE(a, t.lo[i] - 1e-6) << "row " << i;
        EXPECT_LE(a, t.hi[i] + 1e-6) << "row " << i;
        if (t.negative[i] && a < t.hi[i] - 0.5) ++binding_low;
      }
      ++solved;
    }
  }
  EXPECT_GE(solved, 20);
  EXPECT_GT(audited, 0);
  // Optima below the right-hand side of a row of negative range: the cases
  // that a one-sided reading of such a row gets wrong.
  EXPECT_GT(binding_low, 0);
}

TEST(MipOptimize, IntegerInfeasibleModelEndsInfeasible) {
  // 2x + 2y = 3 has LP solutions but no integer one.
  Loaded m({"parity", 1, {1, 1}, {0, 0}, {5, 5}, {{2, 2}}, "E", {3}, "II"});
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 103);
  double z = 0;
  EXPECT_EQ(VRNgetobjval(m.env, m.lp, &z), 1217);
  double gap = 0;
  EXPECT_EQ(VRNgetmiprelgap(m.env, m.lp, &gap), 1217);
}

TEST(MipOptimize, UnboundedRelaxationEndsUnboundedOrInfeasible) {
  // max x: x - y <= 0.5, x, y integer >= 0, unbounded.
  Loaded m({"ray", -1, {1, 0}, {0, 0}, {1e20, 1e20}, {{1, -1}}, "L", {0.5}, "II"});
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int s = VRNgetstat(m.env, m.lp);
  EXPECT_TRUE(s == 118 || s == 119) << s;
}

TEST(MipOptimize, IntegerColumnFixedAtAFractionIsInfeasibleWithAWarning) {
  for (int display : {2, 0}) {
    Loaded m({"fixed", 1, {1, 1}, {2.5, 0}, {2.5, 4}, {{1, 1}}, "L", {10}, "IC"},
             {{VRN_PARAM_MIPDISPLAY, display}});
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 103);
    const bool warned = m.warn.text.find("Warning:  Bound infeasibility column 'x1'.\n") != std::string::npos;
    EXPECT_EQ(warned, display != 0) << m.warn.text;
  }
}

TEST(MipOptimize, BinaryWithWideBoundsSolvesAsZeroOneAndKeepsTheUserBounds) {
  // max x0 + 2 x1 over binaries with bounds [-3, 7]: the solve sees [0, 1].
  Loaded m({"wide", -1, {1, 2}, {-3, -3}, {7, 7}, {{1, 1}}, "L", {5}, "BB"});
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, 3, 1e-9);
  double lb[2], ub[2];
  VRNgetlb(m.env, m.lp, lb, 0, 1);
  VRNgetub(m.env, m.lp, ub, 0, 1);
  EXPECT_EQ(lb[0], -3);
  EXPECT_EQ(lb[1], -3);
  EXPECT_EQ(ub[0], 7);
  EXPECT_EQ(ub[1], 7);
}

TEST(MipOptimize, IntegerBoundBeyondTheLimitFailsBeforeTheRoot) {
  // x0 >= 3e9: no value of the integer column lies within the limit.
  Loaded m({"huge", 1, {1, 1}, {3e9, 0}, {4e9, 4}, {{1, 1}}, "G", {1.5}, "IC"});
  VRNCHANNELptr error = nullptr;
  VRNgetchannels(m.env, nullptr, nullptr, &error, nullptr);
  vtest::TextCapture err;
  VRNaddfuncdest(m.env, error, &err, &vtest::TextCapture::put);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 3018);
  EXPECT_NE(err.text.find("exceeds integer limit 2100000000"), std::string::npos) << err.text;
  EXPECT_EQ(m.out.text.find("Root relaxation"), std::string::npos);
}

// The optimality target at the entry: the first-order target 2 is refused
// with 1017 and its warning on any mixed-integer problem, nothing solved; the
// global target 3 on a problem without a quadratic objective, or with
// quadratic constraints, warns once and solves (the optimum of the
// enumeration); the default target says nothing.  The MIQP has Q = I over
// the knapsack's binaries, the MIQCP the row sum x_j^2 <= 3, which over
// binaries is the cardinality row the enumeration takes.
TEST(MipOptimize, OptimalityTargetsOutsideTheirProblems) {
  const SmallMip knapsack = enumerable()[0];
  SmallMip cardinality = knapsack;
  cardinality.rows.push_back({1, 1, 1, 1, 1});
  cardinality.sense += 'L';
  cardinality.rhs.push_back(3);
  double linear = 0, squares = 0, limited = 0;
  ASSERT_TRUE(enumerate_optimum(knapsack, &linear));
  ASSERT_TRUE(enumerate_optimum(cardinality, &limited));
  // Max c'x + ½ x'x (not concave: the global target's) over binaries is
  // max (c + ½)'x.
  SmallMip shifted = knapsack;
  for (double &c : shifted.obj) c += 0.5;
  ASSERT_TRUE(enumerate_optimum(shifted, &squares));
  const std::string first_order =
      "Warning: Value VRN_OPTIMALITYTARGET_FIRSTORDER for VRNPARAM_OptimalityTarget is only available for "
      "continuous QP.\n";
  const std::string global =
      "Warning: Value VRN_OPTIMALITYTARGET_OPTIMALGLOBAL for VRNPARAM_OptimalityTarget is only available for QP "
      "and MIQP.\n";
  enum Kind { kMilp, kMiqp, kMiqcp };
  struct Case {
    const char *name;
    Kind kind;
    int target;
    int call;
    const std::string *warning;   // null: no warning of the target
    double optimum;
  };
  const Case cases[] = {
      {"milp first order", kMilp, 2, VRNERR_NOT_FOR_MIP, &first_order, 0},
      {"miqp first order", kMiqp, 2, VRNERR_NOT_FOR_MIP, &first_order, 0},
      {"miqcp first order", kMiqcp, 2, VRNERR_NOT_FOR_MIP, &first_order, 0},
      {"milp global", kMilp, 3, 0, &global, linear},
      {"miqcp global", kMiqcp, 3, 0, &global, limited},
      {"miqp global", kMiqp, 3, 0, nullptr, squares},
      {"milp default", kMilp, 0, 0, nullptr, linear},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded m(knapsack);
    if (c.kind == kMiqp) {
      const int beg[5] = {0, 1, 2, 3, 4}, cnt[5] = {1, 1, 1, 1, 1}, ind[5] = {0, 1, 2, 3, 4};
      const double val[5] = {1, 1, 1, 1, 1};
      ASSERT_EQ(VRNcopyquad(m.env, m.lp, beg, cnt, ind, val), 0);
    }
    if (c.kind == kMiqcp) {
      const int q[5] = {0, 1, 2, 3, 4};
      const double one[5] = {1, 1, 1, 1, 1};
      ASSERT_EQ(VRNaddqconstr(m.env, m.lp, 0, 5, 3, 'L', nullptr, nullptr, q, q, one, "card"), 0);
    }
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_OPTIMALITYTARGET, c.target), 0);
    EXPECT_EQ(VRNmipopt(m.env, m.lp), c.call);
    size_t seen = 0;
    for (const std::string *w : {&first_order, &global})
      for (size_t at = m.warn.text.find(*w); at != std::string::npos; at = m.warn.text.find(*w, at + 1))
        seen += w == c.warning ? 1 : 100;
    EXPECT_EQ(seen, c.warning ? 1u : 0u) << m.warn.text;
    if (c.call) {
      EXPECT_EQ(VRNgetstat(m.env, m.lp), 0);
      EXPECT_EQ(m.out.text.find("Root relaxation"), std::string::npos);
      continue;
    }
    EXPECT_EQ(VRNgetstat(m.env, m.lp), VRNMIP_OPTIMAL);
    double z = 0, x[5];
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    ASSERT_EQ(VRNgetx(m.env, m.lp, x, 0, 4), 0);
    EXPECT_NEAR(z, c.optimum, 1e-6);
    double value = 0, count = 0;
    for (int j = 0; j < 5; ++j) {
      EXPECT_NEAR(x[j], std::round(x[j]), 1e-6);
      value += knapsack.obj[j] * x[j] + (c.kind == kMiqp ? 0.5 * x[j] * x[j] : 0.0);
      count += x[j] * x[j];
    }
    EXPECT_NEAR(value, z, 1e-6);
    if (c.kind == kMiqcp) {
      EXPECT_LE(count, 3 + 1e-6);
    }
  }
}

TEST(MipOptimize, ContinuousProblemIsNotMip) {
  vtest::DenseModel m(1, {1, 1}, {0, 0}, {4, 4}, {{1, 1}}, "G", {1});
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 3003);
  double v = 0;
  EXPECT_EQ(VRNgetbestobjval(m.env, m.lp, &v), 3003);
}

TEST(MipOptimize, ParametersAreUnchangedAfterEveryExit) {
  struct Case {
    SmallMip mip;
    std::vector<std::pair<int, int>> params;
  };
  const std::vector<Case> cases = {
      {enumerable()[0], {}},                                          // optimal
      {enumerable()[1], {{VRN_PARAM_ADVIND, 0}}},                     // optimal, advanced start off
      {{"fixed", 1, {1, 1}, {2.5, 0}, {2.5, 4}, {{1, 1}}, "L", {10}, "IC"}, {}},   // bound infeasibility
      {{"huge", 1, {1, 1}, {0, 0}, {3e9, 4}, {{1, 1}}, "G", {1.5}, "IC"}, {}},     // error
      {enumerable()[0], {{VRN_PARAM_MIPDISPLAY, 5}}},
  };
  for (const Case &c : cases) {
    Loaded m(c.mip);
    for (auto [k, v] : c.params) VRNsetintparam(m.env, k, v);
    VRNsetdblparam(m.env, VRN_PARAM_EPINT, 0.0);
    VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 3);
    std::vector<unsigned char> lp_before(sizeof(LpParams)), mip_before(sizeof(MipParams));
    std::memcpy(lp_before.data(), E(m.env)->lp_params, sizeof(LpParams));
    std::memcpy(mip_before.data(), E(m.env)->mip_params, sizeof(MipParams));
    VRNmipopt(m.env, m.lp);
    EXPECT_EQ(std::memcmp(lp_before.data(), E(m.env)->lp_params, sizeof(LpParams)), 0) << c.mip.name;
    EXPECT_EQ(std::memcmp(mip_before.data(), E(m.env)->mip_params, sizeof(MipParams)), 0) << c.mip.name;
    double epint = 1;
    VRNgetdblparam(m.env, VRN_PARAM_EPINT, &epint);
    EXPECT_EQ(epint, 0.0);
  }
}

TEST(MipOptimize, LogAndSummaryAtDisplayTwoAndNoneAtDisplayOne) {
  {
    Loaded m(enumerable()[0]);
    // The tree runs: no heuristic point closes the gap before it.  One thread:
    // the lines of the sequential search.
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_THREADS, 1), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const std::string &t = m.out.text;
    EXPECT_NE(t.find("MIP search method: dynamic search.\n"), std::string::npos);
    EXPECT_NE(t.find("Parallel mode: none, using 1 thread.\n"), std::string::npos);
    EXPECT_NE(t.find("Root relaxation solution time = "), std::string::npos);
    EXPECT_NE(t.find("\n        Nodes                                         Cuts/\n"
                     "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap\n\n"),
              std::string::npos);
    EXPECT_NE(t.find("Elapsed time = "), std::string::npos);
    EXPECT_NE(t.find("Root node processing (before b&c):"), std::string::npos);
    EXPECT_NE(t.find("Sequential b&c:"), std::string::npos);
    EXPECT_EQ(t.find("Sync time (average)"), std::string::npos);
    EXPECT_EQ(t.find("Wait time (average)"), std::string::npos);
    EXPECT_NE(t.find("Total (root+branch&cut) = "), std::string::npos);
  }
  {
    Loaded m(enumerable()[0], {{VRN_PARAM_MIPDISPLAY, 1}});
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(m.out.text.find("Total (root+branch&cut)"), std::string::npos);
    EXPECT_EQ(m.out.text.find("   Node  Left"), std::string::npos);
  }
  {
    Loaded m(enumerable()[0], {{VRN_PARAM_MIPDISPLAY, 3}});
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_NE(m.out.text.find("Found incumbent of value "), std::string::npos);
  }
}

// Without a branch and cut (every column is fixed: the run ends on its only
// point, objective 7, before any search) the summary takes the sequential or
// the parallel form from the thread count for MIP work.
TEST(MipOptimize, SummaryWithoutBranchAndCutFollowsTheThreadCount) {
  const SmallMip fixed{"fixed", 1, {1, 2, 3}, {1, 0, 2}, {1, 0, 2}, {{1, 1, 1}}, "L", {5}, "IBI"};
  struct Case {
    int threads;
    const char *form;
    bool averages;
  };
  for (const Case &c : {Case{1, "Sequential b&c:\n", false}, Case{4, "Parallel b&c, 4 threads:\n", true}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads");
    Loaded m(fixed, {{VRN_PARAM_THREADS, c.threads}});
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
    EXPECT_EQ(VRNgetnodecnt(m.env, m.lp), 0) << m.out.text;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_EQ(z, 7.0);
    const std::string &t = m.out.text;
    EXPECT_NE(t.find("Root node processing (before b&c):\n"), std::string::npos) << t;
    EXPECT_NE(t.find(c.form), std::string::npos) << t;
    EXPECT_EQ(t.find(c.threads > 1 ? "Sequential b&c" : "Parallel b&c"), std::string::npos) << t;
    EXPECT_EQ(t.find("Sync time (average)") != std::string::npos, c.averages) << t;
    EXPECT_EQ(t.find("Wait time (average)") != std::string::npos, c.averages) << t;
  }
}

TEST(MipOptimize, SecondCallOnASolvedProblemDoesNoWork) {
  Loaded m(enumerable()[1]);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int nodes = VRNgetnodecnt(m.env, m.lp), its = VRNgetmipitcnt(m.env, m.lp);
  double z1 = 0;
  VRNgetobjval(m.env, m.lp, &z1);
  m.out.text.clear();
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
  EXPECT_EQ(VRNgetnodecnt(m.env, m.lp), nodes);
  EXPECT_EQ(VRNgetmipitcnt(m.env, m.lp), its);
  double z2 = 0;
  VRNgetobjval(m.env, m.lp, &z2);
  EXPECT_EQ(z1, z2);
  EXPECT_EQ(m.out.text.find("Root relaxation"), std::string::npos);
  EXPECT_NE(m.out.text.find("Total (root+branch&cut) = "), std::string::npos);
}

TEST(MipOptimize, QueriesWithoutResults) {
  Loaded m(enumerable()[0]);
  double v = 0;
  EXPECT_EQ(VRNgetbestobjval(m.env, m.lp, &v), 0);
  EXPECT_EQ(v, -1 * -1e75);
  EXPECT_EQ(VRNgetmiprelgap(m.env, m.lp, &v), 1217);
  EXPECT_EQ(VRNgetcutoff(m.env, m.lp, &v), 1217);
  EXPECT_EQ(VRNgetnodecnt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetnodeint(m.env, m.lp), -1);
}

// A small MIPLIB model read into a fresh environment with the given limits.
struct ModelRun {
  explicit ModelRun(const std::string &name) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
    VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
    lp = VRNcreateprob(env, &st, name.c_str());
    EXPECT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("miplib3/" + name + ".mps.gz").c_str(), nullptr), 0);
  }
  ~ModelRun() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
};

TEST(MipOptimize, TwoRunsAreIdentical) {
  std::vector<double> ticks, objs;
  std::vector<int> nodes, its;
  std::vector<std::vector<double>> xs;
  for (int run = 0; run < 2; ++run) {
    ModelRun r("p0033");
    double t0 = 0, t1 = 0;
    VRNgetdettime(r.env, &t0);
    ASSERT_EQ(VRNmipopt(r.env, r.lp), 0);
    VRNgetdettime(r.env, &t1);
    ticks.push_back(t1 - t0);
    nodes.push_back(VRNgetnodecnt(r.env, r.lp));
    its.push_back(VRNgetmipitcnt(r.env, r.lp));
    double z = 0;
    VRNgetobjval(r.env, r.lp, &z);
    objs.push_back(z);
    xs.push_back(miptest::incumbent_x(r.env, r.lp));
  }
  EXPECT_EQ(ticks[0], ticks[1]);
  EXPECT_EQ(nodes[0], nodes[1]);
  EXPECT_EQ(its[0], its[1]);
  EXPECT_EQ(objs[0], objs[1]);
  EXPECT_EQ(xs[0], xs[1]);
}

// The search on the model itself (no presolve) on one thread, with the given
// MIPSEARCH.
void one_thread_without_presolve(ModelRun &r, int search) {
  ASSERT_EQ(VRNsetintparam(r.env, VRN_PARAM_THREADS, 1), 0);
  ASSERT_EQ(VRNsetintparam(r.env, VRN_PARAM_PREIND, 0), 0);
  ASSERT_EQ(VRNsetintparam(r.env, VRN_PARAM_MIPSEARCH, search), 0);
}

// The run draws from the environment's generator as seeded, whatever state
// the caller left it in, and gives the caller's state back; the traditional
// branch and cut (MIPSEARCH 1) seeds its tree's heuristic draws with one step
// of the generator once the root is processed (nothing draws before it here:
// no cuts, no heuristics), while the dynamic search keeps the seed.  A second
// solve in the same environment repeats the first.
TEST(MipOptimize, TraditionalSearchSeedsItsTreeFromTheGenerator) {
  for (int search : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "search " << search);
    ModelRun r("p0033");
    ASSERT_NO_FATAL_FAILURE(one_thread_without_presolve(r, search));
    Environment *env = E(r.env);
    const uint64_t seed = env->random_seed;
    const uint64_t expected = search == 1 ? seed * 6364136223846793005ULL + 1442695040888963407ULL : seed;
    long long nodes[2] = {0, 0}, iterations[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
      const uint64_t caller_state = 0x9e3779b97f4a7c15ULL + static_cast<uint64_t>(run);
      env->random_state = caller_state;
      ASSERT_EQ(VRNsetintparam(r.env, VRN_PARAM_ADVIND, run == 0 ? 1 : 0), 0);
      ASSERT_EQ(VRNmipopt(r.env, r.lp), 0);
      EXPECT_EQ(VRNgetstat(r.env, r.lp), 101);
      EXPECT_EQ(env->random_state, caller_state);
      const vrnlp *L = reinterpret_cast<const vrnlp *>(r.lp);
      ASSERT_TRUE(L->mip && L->mip->search);
      EXPECT_EQ(L->mip->search->heuristic_schedule.rng_seed, expected) << "run " << run;
      nodes[run] = VRNgetnodecnt(r.env, r.lp);
      iterations[run] = VRNgetmipitcnt(r.env, r.lp);
    }
    EXPECT_GT(nodes[0], 1);
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(iterations[0], iterations[1]);
  }
}

// Each message the log channel receives, apart.
struct Messages {
  static void put(void *h, const char *msg) { static_cast<Messages *>(h)->list.emplace_back(msg); }
  std::vector<std::string> list;
};

// The traditional branch and cut shows every logged node on the log channel:
// the header's titles first, then one column block per node line, the root
// first; every other node names an earlier node as its parent, lies one level
// below it and was made by branching up or down on a column of the model.
// The dynamic search sends none of it.
TEST(MipOptimize, TraditionalSearchLogsTheNodeTreeOnTheLogChannel) {
  for (int search : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "search " << search);
    ModelRun r("p0033");
    ASSERT_NO_FATAL_FAILURE(one_thread_without_presolve(r, search));
    ASSERT_EQ(VRNsetintparam(r.env, VRN_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_EQ(VRNsetlongparam(r.env, VRN_PARAM_MIPINTERVAL, 1), 0);
    vtest::TextCapture results;
    Messages log;
    VRNCHANNELptr results_channel = nullptr, log_channel = nullptr;
    ASSERT_EQ(VRNgetchannels(r.env, &results_channel, nullptr, nullptr, &log_channel), 0);
    ASSERT_EQ(VRNaddfuncdest(r.env, results_channel, &results, &vtest::TextCapture::put), 0);
    ASSERT_EQ(VRNaddfuncdest(r.env, log_channel, &log, &Messages::put), 0);
    ASSERT_EQ(VRNmipopt(r.env, r.lp), 0);
    EXPECT_EQ(VRNgetstat(r.env, r.lp), 101);
    VRNdelfuncdest(r.env, results_channel, &results, &vtest::TextCapture::put);
    VRNdelfuncdest(r.env, log_channel, &log, &Messages::put);
    // The node lines of the results channel (every node at interval 1; an
    // incumbent found elsewhere, with its plus sign, is no node line).
    long long lines = 0;
    {
      static const vtest::TextPattern node(R"(^[ *] *[0-9]+(\+?) +[0-9]+ )");
      std::istringstream in(results.text);
      std::string line;
      std::vector<std::string> m;
      while (std::getline(in, line))
        if (node.search(line, &m) && m[1].empty()) ++lines;
    }
    if (search == 2) {
      EXPECT_TRUE(log.list.empty()) << log.list.front();
      continue;
    }
    ASSERT_FALSE(log.list.empty());
    EXPECT_EQ(log.list.front(), "         Variable B NodeID Parent  Depth");
    const int n = VRNgetnumcols(r.env, r.lp);
    std::set<std::string> names;
    for (int j = 0; j < n; ++j) {
      char buf[64];
      char *name = nullptr;
      int surplus = 0;
      ASSERT_EQ(VRNgetcolname(r.env, r.lp, &name, buf, sizeof buf, &surplus, j, j), 0);
      names.insert(name);
    }
    std::map<long long, long long> depth_of;
    const size_t blocks = log.list.size() - 1;
    EXPECT_EQ(static_cast<long long>(blocks), lines);
    EXPECT_GT(blocks, 2u);
    for (size_t k = 1; k < log.list.size(); ++k) {
      const std::string &b = log.list[k];
      ASSERT_EQ(b.size(), 39u) << b;
      std::string name = b.substr(0, 16);
      name.erase(0, name.find_first_not_of(' '));
      const char dir = b[17];
      const long long id = std::stoll(b.substr(19, 6));
      const std::string parent_text = b.substr(26, 6);
      const long long depth = std::stoll(b.substr(33, 6));
      if (k == 1) {
        EXPECT_EQ(b, std::string(16, ' ') + "   " + "     0" + std::string(8, ' ') + "     0");
        depth_of[0] = 0;
        continue;
      }
      EXPECT_NE(id, 0) << b;
      EXPECT_TRUE(names.count(name)) << b;
      EXPECT_TRUE(dir == 'U' || dir == 'D') << b;
      const long long parent = std::stoll(parent_text);
      ASSERT_TRUE(depth_of.count(parent)) << "parent of " << b;
      EXPECT_EQ(depth, depth_of[parent] + 1) << b;
      EXPECT_FALSE(depth_of.count(id)) << "node shown twice: " << b;
      depth_of[id] = depth;
    }
  }
}

TEST(MipOptimize, LimitsStopWithTheirStatuses) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  {
    // One thread: the workers of a parallel search each count their own nodes
    // between exchanges, so only the sequential search stops at exactly the limit.
    ModelRun r("p0033");
    VRNsetintparam(r.env, VRN_PARAM_THREADS, 1);
    VRNsetlongparam(r.env, VRN_PARAM_NODELIM, 2);
    ASSERT_EQ(VRNmipopt(r.env, r.lp), 0);
    const int s = VRNgetstat(r.env, r.lp);
    EXPECT_TRUE(s == 105 || s == 106) << s;
    EXPECT_LE(VRNgetnodecnt(r.env, r.lp), 2);
    EXPECT_GT(VRNgetnodeleftcnt(r.env, r.lp), 0);
    double bound = 0;
    ASSERT_EQ(VRNgetbestobjval(r.env, r.lp, &bound), 0);
    EXPECT_LE(bound, optimum + 1e-6);
  }
  {
    ModelRun r("p0033");
    VRNsetlongparam(r.env, VRN_PARAM_INTSOLLIM, 1);
    ASSERT_EQ(VRNmipopt(r.env, r.lp), 0);
    EXPECT_EQ(VRNgetstat(r.env, r.lp), 104);
    auto x = miptest::incumbent_x(r.env, r.lp);
    auto c = miptest::check_incumbent(r.env, r.lp, x, 1e-5);
    EXPECT_TRUE(c.feasible) << c.why;
    EXPECT_GE(c.objective, optimum - 1e-6);
  }
  {
    ModelRun r("p0033");
    VRNsetdblparam(r.env, VRN_PARAM_EPGAP, 0.5);
    ASSERT_EQ(VRNmipopt(r.env, r.lp), 0);
    const int s = VRNgetstat(r.env, r.lp);
    EXPECT_TRUE(s == 102 || s == 101) << s;
    double z = 0, bound = 0, gap = 1;
    VRNgetobjval(r.env, r.lp, &z);
    VRNgetbestobjval(r.env, r.lp, &bound);
    VRNgetmiprelgap(r.env, r.lp, &gap);
    EXPECT_GE(z, optimum - 1e-6);
    EXPECT_LE(bound, optimum + 1e-6);
    EXPECT_LE(gap, 0.5);
  }
  {
    // One thread: the sequential search needs more than one tick for the model
    // (a parallel one may close it within it).
    ModelRun r("p0033");
    VRNsetintparam(r.env, VRN_PARAM_THREADS, 1);
    VRNsetdblparam(r.env, VRN_PARAM_DETTILIM, 1.0);
    ASSERT_EQ(VRNmipopt(r.env, r.lp), 0);
    const int s = VRNgetstat(r.env, r.lp);
    EXPECT_TRUE(s == 131 || s == 132) << s;
  }
}

// Stops at node limits over the whole run: an open node left at a stop lies
// below the cutoff, so a stop with nodes left has a best bound below the
// incumbent (or, with a user cutoff and no incumbent, below that cutoff); a
// tree whose nodes are all dead ends with the final status instead.
TEST(MipOptimize, NodesLeftAtAStopAreAllLive) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0033", &optimum));
  struct Case {
    double cutup;   // 1e75: none
  };
  for (const Case c : {Case{1e75}, Case{optimum - 0.5}}) {
    bool finished = false;
    for (int limit = 1; limit <= 1000000 && !finished; limit += limit / 3 + 1) {
      ModelRun r("p0033");
      VRNsetlongparam(r.env, VRN_PARAM_NODELIM, limit);
      if (c.cutup < 1e75) VRNsetdblparam(r.env, VRN_PARAM_CUTUP, c.cutup);
      ASSERT_EQ(VRNmipopt(r.env, r.lp), 0);
      const int s = VRNgetstat(r.env, r.lp);
      const int left = VRNgetnodeleftcnt(r.env, r.lp);
      double bound = 0;
      ASSERT_EQ(VRNgetbestobjval(r.env, r.lp, &bound), 0);
      if (s == 101 || s == 102 || s == 103) {
        finished = true;
        EXPECT_EQ(left, 0) << limit;
        EXPECT_EQ(s, c.cutup < 1e75 ? 103 : 101) << limit;
        continue;
      }
      ASSERT_TRUE(s == 105 || s == 106) << s << " at " << limit;
      EXPECT_GT(left, 0) << limit;
      EXPECT_LE(bound, optimum + 1e-6) << limit;
      if (c.cutup < 1e75) {
        EXPECT_EQ(s, 106) << limit;   // nothing beats a cutoff below the optimum
      }
      if (s == 105) {
        double z = 0;
        ASSERT_EQ(VRNgetobjval(r.env, r.lp, &z), 0);
        EXPECT_LT(bound, z - 1e-9) << limit;
        auto check = miptest::check_incumbent(r.env, r.lp, miptest::incumbent_x(r.env, r.lp), 1e-5);
        EXPECT_TRUE(check.feasible) << check.why;
        EXPECT_GE(check.objective, optimum - 1e-6);
      } else if (c.cutup < 1e75) {
        EXPECT_LT(bound, c.cutup) << limit;
      }
    }
    EXPECT_TRUE(finished);
  }
}

// The sub-problem queries answer for the last node LP of the run: its method
// follows the node-LP algorithm, and a root LP that ends the search leaves its
// own status.
TEST(MipOptimize, SubproblemQueriesDescribeTheLastNodeLp) {
  for (int subalg : {0, 2, 1}) {
    ModelRun r("p0033");
    VRNsetintparam(r.env, VRN_PARAM_SUBALG, subalg);
    ASSERT_EQ(VRNmipopt(r.env, r.lp), 0);
    EXPECT_EQ(VRNgetstat(r.env, r.lp), 101);
    EXPECT_EQ(VRNgetsubmethod(r.env, r.lp), subalg == 1 ? 1 : 2) << subalg;
  }
  {
    // x + y >= 3 and x + y <= 2: infeasible (root bound propagation may prove
    // it before any LP is solved).
    Loaded m({"empty", 1, {1, 1}, {0, 0}, {5, 5}, {{1, 1}, {1, 1}}, "GL", {3, 2}, "II"},
             {{VRN_PARAM_PREIND, 0}});
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 103);
  }
  {
    // x - y >= 1, y - z >= 1, z - x >= 1 over [0, 1e9]: the rows add up to 0 >= 3,
    // which the root LP sees; bound propagation only creeps up by insignificant
    // steps, so the root LP is what ends the search.
    Loaded m({"cycle", 1, {1, 1, 1}, {0, 0, 0}, {1e9, 1e9, 1e9}, {{1, -1, 0}, {0, 1, -1}, {-1, 0, 1}}, "GGG",
              {1, 1, 1}, "III"},
             {{VRN_PARAM_PREIND, 0}});
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 103);
    EXPECT_EQ(VRNgetsubstat(m.env, m.lp), VRN_STAT_INFEASIBLE);
  }
  {
    Loaded m({"ray", -1, {1, 0}, {0, 0}, {1e20, 1e20}, {{1, -1}}, "L", {0.5}, "II"}, {{VRN_PARAM_PREIND, 0}});
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const int s = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(s == 118 || s == 119) << s;
    EXPECT_EQ(VRNgetsubstat(m.env, m.lp), VRN_STAT_UNBOUNDED);
  }
}

// A changed model is solved again: the status kept from the last run does not
// survive a bound change.
TEST(MipOptimize, ChangedModelIsSolvedAgain) {
  SmallMip t = enumerable()[0];
  double before = 0;
  ASSERT_TRUE(enumerate_optimum(t, &before));
  Loaded m(t);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, before, 1e-9);
  auto x = miptest::incumbent_x(m.env, m.lp);
  // Fix a column of the optimum at the other value.
  int j = 0;
  while (j < 5 && x[j] < 0.5) ++j;
  ASSERT_LT(j, 5);
  t.ub[j] = 0;
  double after = 0;
  ASSERT_TRUE(enumerate_optimum(t, &after));
  ASSERT_LT(after, before - 0.5);
  const int idx[1] = {j};
  const char lu[1] = {'U'};
  const double bd[1] = {0};
  ASSERT_EQ(VRNchgbds(m.env, m.lp, 1, idx, lu, bd), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, after, 1e-9);
  auto c = miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
  EXPECT_TRUE(c.feasible) << c.why;
}

// The search of a run chosen from VRN_PARAM_MIPSEARCH, the callbacks installed
// and hidden parameter 2121: 0 is the dynamic search unless a callback that
// takes part in the search is installed (then, without 2121, the traditional
// branch and cut and a warning); 2 with such a callback is refused.  The
// informational callback does not count.  The parameter reads the user's
// value after the run, and a run that searches still reaches the optimum.
int info_callback(VRNCENVptr, void *, int, void *) { return 0; }
int accept_incumbent(VRNCENVptr, void *, int, void *, double, double *, int *isfeas, int *action) {
  *isfeas = 1;
  *action = 0;
  return 0;
}
int lp_progress(VRNCENVptr, void *, int, void *) { return 0; }

TEST(MipOptimize, SearchChoiceFromParameterCallbacksAndHiddenSwitch) {
  enum Callback { kNone, kInfo, kIncumbent, kLp };
  struct Case {
    int search;       // VRN_PARAM_MIPSEARCH set by the user
    Callback callback;
    int hidden;       // hidden parameter 2121
    int status;       // VRNmipopt's result
    int chosen;       // the search of the run (0: no run)
    bool warning;     // the control-callback warning
  };
  const Case cases[] = {
      {0, kNone, 0, 0, 2, false},        {0, kNone, 1, 0, 2, false},
      {1, kNone, 0, 0, 1, false},        {2, kNone, 0, 0, 2, false},
      {0, kInfo, 0, 0, 2, false},        {1, kInfo, 0, 0, 1, false},
      {2, kInfo, 0, 0, 2, false},        {0, kIncumbent, 0, 0, 1, true},
      {0, kIncumbent, 1, 0, 2, false},   {1, kIncumbent, 0, 0, 1, false},
      {1, kIncumbent, 1, 0, 1, false},   {2, kIncumbent, 0, 1805, 0, false},
      {2, kIncumbent, 1, 1805, 0, false}, {0, kLp, 0, 0, 1, true},
      {2, kLp, 0, 1805, 0, false},
  };
  const SmallMip &t = enumerable()[0];
  double best = 0;
  ASSERT_TRUE(enumerate_optimum(t, &best));
  const char *kWarning = "Warning: Control callbacks may disable some MIP features.\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "search " << c.search << ", callback " << c.callback << ", 2121 "
                                    << c.hidden);
    Loaded m(t);
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_THREADS, 1), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPSEARCH, c.search), 0);
    ASSERT_EQ(VRNsetintparam(m.env, 2121, c.hidden), 0);
    if (c.callback == kInfo) {
      ASSERT_EQ(VRNsetinfocallbackfunc(m.env, info_callback, nullptr), 0);
    }
    if (c.callback == kIncumbent) {
      ASSERT_EQ(VRNsetincumbentcallbackfunc(m.env, accept_incumbent, nullptr), 0);
    }
    if (c.callback == kLp) {
      ASSERT_EQ(VRNsetlpcallbackfunc(m.env, lp_progress, nullptr), 0);
    }
    EXPECT_EQ(VRNmipopt(m.env, m.lp), c.status);
    const std::string &out = m.out.text;
    EXPECT_EQ(m.warn.text.find(kWarning) != std::string::npos, c.warning) << m.warn.text;
    const bool traditional = out.find("MIP search method: traditional branch-and-cut.\n") != std::string::npos;
    const bool dynamic = out.find("MIP search method: dynamic search.\n") != std::string::npos;
    EXPECT_EQ(traditional, c.chosen == 1) << out;
    EXPECT_EQ(dynamic, c.chosen == 2) << out;
    int after = -1;
    ASSERT_EQ(VRNgetintparam(m.env, VRN_PARAM_MIPSEARCH, &after), 0);
    EXPECT_EQ(after, c.search);
    if (c.chosen == 0) continue;
    // The MIP object records the search it ran with.
    const vrnlp *L = reinterpret_cast<const vrnlp *>(m.lp);
    ASSERT_TRUE(L->mip && L->mip->mip_object);
    EXPECT_EQ(L->mip->mip_object->summary.search_strategy, c.chosen);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, best, 1e-9);
  }
}

// What the search's informational callback sees of the parameter regime.
struct RegimeSeen {
  int calls = 0;
  int dense_recompute = -1;  // hidden 1017
  int head_sort = 99;        // hidden 1120
  int dominated = -1;        // hidden 2038
  int solution_type = -1;    // VRN_PARAM_SOLUTIONTYPE
  int crossover = 99;        // VRN_PARAM_BARCROSSALG
};

int read_regime(VRNCENVptr cbenv, void *, int, void *handle) {
  auto *seen = static_cast<RegimeSeen *>(handle);
  const auto *env = reinterpret_cast<const Environment *>(cbenv);
  ++seen->calls;
  seen->dense_recompute = env->lp_params->pi_dense_recompute;
  seen->head_sort = env->lp_params->basis_head_sort;
  seen->dominated = env->mip_params->dominated_binaries;
  seen->solution_type = env->lp_params->solutiontype;
  seen->crossover = env->bar_params->barcrossalg;
  return 0;
}

// The search runs under its own parameter regime: node LPs end without a
// confirming refactorization while their tolerances hold (hidden 1017 at 2,
// at 3 with the infeasibility analysis at -1, at 0 under numerical emphasis),
// the factorizations keep the basis head's order, column dominance is off
// without presolve, and a request for solutions without a basis becomes
// barrier without crossover; the user's values come back after the run.
TEST(MipOptimize, SearchRunsUnderItsParameterRegime) {
  struct Case {
    int emphasis, analysis, preind, solution_type;
    int dense_recompute, dominated, seen_type, seen_crossover;
  };
  const Case cases[] = {
      {0, 0, 1, 0, 2, 1, 0, 0},
      {0, -1, 1, 0, 3, 1, 0, 0},
      {1, 0, 1, 0, 0, 1, 0, 0},
      {1, -1, 1, 0, 0, 1, 0, 0},
      {0, 0, 0, 0, 2, 0, 0, 0},
      {0, 0, 1, 2, 2, 1, 0, -1},
  };
  const SmallMip &t = enumerable()[0];
  double best = 0;
  ASSERT_TRUE(enumerate_optimum(t, &best));
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "emphasis " << c.emphasis << ", 2140 " << c.analysis << ", presolve "
                                    << c.preind);
    Loaded m(t);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_THREADS, 1), 0);
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_NUMERICALEMPHASIS, c.emphasis), 0);
    ASSERT_EQ(VRNsetintparam(m.env, 2140, c.analysis), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_PREIND, c.preind), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_SOLUTIONTYPE, c.solution_type), 0);
    RegimeSeen seen;
    ASSERT_EQ(VRNsetinfocallbackfunc(m.env, read_regime, &seen), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, best, 1e-9);
    ASSERT_GT(seen.calls, 0);
    EXPECT_EQ(seen.dense_recompute, c.dense_recompute);
    EXPECT_EQ(seen.head_sort, -1);
    EXPECT_EQ(seen.dominated, c.dominated);
    EXPECT_EQ(seen.solution_type, c.seen_type);
    EXPECT_EQ(seen.crossover, c.seen_crossover);
    int v = -5;
    ASSERT_EQ(VRNgetintparam(m.env, 1017, &v), 0);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(VRNgetintparam(m.env, 1120, &v), 0);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(VRNgetintparam(m.env, 2038, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(VRNgetintparam(m.env, VRN_PARAM_SOLUTIONTYPE, &v), 0);
    EXPECT_EQ(v, c.solution_type);
    ASSERT_EQ(VRNgetintparam(m.env, VRN_PARAM_BARCROSSALG, &v), 0);
    EXPECT_EQ(v, 0);
  }
}

// The default checkpoint step of the progress check: 500 log2(t + 1)
// truncated, minus 50, plus the rows modulo 40 and the columns modulo 55.
// The expected values are worked out by hand: log2 of 2, 4, 8, 16 is exact;
// 500 log2 3 = 792.48..., 500 log2 5 = 1160.96..., 500 log2 33 = 2522.3...
TEST(MipCheckpoints, DefaultStepForThreadsRowsAndColumns) {
  struct Row {
    int threads, rows, columns;
    long long step;
  };
  const Row table[] = {
      {1, 0, 0, 450},          {1, 100, 200, 450 + 20 + 35}, {1, 39, 54, 450 + 39 + 54}, {1, 40, 55, 450},
      {2, 12, 151, 742 + 12 + 41}, {3, 80, 110, 950},        {4, 7, 3, 1110 + 7 + 3},      {7, 41, 56, 1450 + 1 + 1},
      {15, 1000, 3000, 1950 + 0 + 30}, {32, 5, 5, 2472 + 5 + 5},
  };
  for (const Row &r : table)
    EXPECT_EQ(mip_default_checkpoint_step(r.threads, r.rows, r.columns), r.step)
        << r.threads << " threads, " << r.rows << " rows, " << r.columns << " columns";
}

// The first checkpoint after a restart of the search: after the first, the
// step times 20 with an incumbent (2 without), capped at 1.2 times the nodes
// the restarted pass processed; none after the second, nor after the first
// when the user gave the step.
TEST(MipCheckpoints, ProgressionAfterRestarts) {
  struct Row {
    long long step;
    int restarts;
    bool incumbent;
    long long nodes;
    bool user_step;
    long long next;
  };
  const Row table[] = {
      {450, 1, true, 100000, false, 9000},  {450, 1, false, 100000, false, 900}, {450, 1, true, 1000, false, 1200},
      {450, 1, false, 700, false, 840},     {505, 1, true, 505, false, 606},     {450, 2, true, 100000, false, -1},
      {450, 3, false, 100000, false, -1},   {20, 1, true, 100000, true, -1},
  };
  for (const Row &r : table)
    EXPECT_EQ(mip_checkpoint_after_restart(r.step, r.restarts, r.incumbent, r.nodes, r.user_step), r.next)
        << r.step << " after restart " << r.restarts << (r.incumbent ? " with" : " without") << " incumbent, "
        << r.nodes << " nodes" << (r.user_step ? ", user step" : "");
}

}  // namespace

// 6a + 10b + 15c + e = 7 over the integers of [0, 3] with e fixed at 0 (so
// that presolve reduces something and leaves the search a presolved problem)
// has no solution: the model is infeasible.  A continuous w with w <= a
// carries the objective; with `improving` its cost lets it improve the
// objective up to an infinite bound, otherwise its cost is bounded by w >= 0.
SmallMip infeasible_knapsack(bool improving) {
  return {improving ? "improving" : "bounded", 1, {0, 0, 0, improving ? -1.0 : 1.0, 1}, {0, 0, 0, 0, 0},
          {3, 3, 3, 1e20, 0}, {{6, 10, 15, 0, 1}, {-1, 0, 0, 1, 1}}, "EL", {7, 0}, "IIICI"};
}

// An end of the search on a presolved problem whose presolve used dual
// reductions (VRN_PARAM_REDUCE 2 or 3) proves infeasible or unbounded only:
// 119 while some column can improve the objective to an infinite bound, else
// the problem is bounded and the end stands (103).  Without dual reductions,
// or without presolve, the infeasible end stands too.
TEST(MipOptimize, InfeasibleEndAfterDualReductionsIsInfeasibleOrUnbounded) {
  for (int a = 0; a <= 3; ++a)
    for (int b = 0; b <= 3; ++b)
      for (int c = 0; c <= 3; ++c) ASSERT_NE(6 * a + 10 * b + 15 * c, 7);
  struct Case {
    bool improving;
    int preind, reduce;
    std::vector<int> statuses;   // the statuses allowed
  };
  const Case cases[] = {
      {true, 1, 2, {119}},      {true, 1, 1, {103}},      {true, 1, 0, {103}},      {true, 0, 2, {103}},
      {true, 0, 3, {103}},      {true, 1, 3, {103, 119}}, {false, 1, 2, {103}},     {false, 1, 3, {103}},
      {false, 1, 1, {103}},     {false, 1, 0, {103}},     {false, 0, 3, {103}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.improving ? "improving" : "bounded") + " preind " + std::to_string(k.preind) +
                 " reduce " + std::to_string(k.reduce));
    Loaded m(infeasible_knapsack(k.improving), {{VRN_PARAM_PREIND, k.preind}, {VRN_PARAM_REDUCE, k.reduce}});
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const int s = VRNgetstat(m.env, m.lp);
    EXPECT_NE(std::find(k.statuses.begin(), k.statuses.end(), s), k.statuses.end()) << s;
    double z = 0;
    EXPECT_EQ(VRNgetobjval(m.env, m.lp, &z), 1217);
  }
}

// A deterministic time limit that falls anywhere in the root (its LP, the cut
// rounds with their re-solves and the optimal-face search, the heuristics)
// ends the run with status 0 and the limit's MIP status: 131 when an
// incumbent is there to read, 132 when none is, never a failure status or an
// LP status handed back as the optimizer's result.
TEST(MipOptimize, DeterministicTimeLimitInTheRootEndsWithTheLimitsStatus) {
  for (int k = 1; k <= 40; ++k) {
    const double limit = 0.25 * k;
    SCOPED_TRACE("enigma, deterministic time limit " + std::to_string(limit));
    ModelRun r("enigma");
    VRNsetlongparam(r.env, VRN_PARAM_CUTPASS, 0);
    VRNsetlongparam(r.env, VRN_PARAM_HEURFREQ, 0);
    VRNsetintparam(r.env, VRN_PARAM_THREADS, 1);
    VRNsetdblparam(r.env, VRN_PARAM_DETTILIM, limit);
    ASSERT_EQ(VRNmipopt(r.env, r.lp), 0);
    const int s = VRNgetstat(r.env, r.lp);
    double z = 0;
    const bool incumbent = VRNgetobjval(r.env, r.lp, &z) == 0;
    if (s == 101 || s == 102) break;   // solved within the limit
    EXPECT_EQ(s, incumbent ? 131 : 132);
  }
}

namespace {

// VRNEasyncprogressinject hands its value to the problem's MIP object: 1210
// while the problem has none, 1002 without an environment; after a solve the
// object holds the value, and a statistics merge keeps the smaller value.
TEST(MipOptimize, ProgressInjectionReachesTheMipObject) {
  Loaded m(enumerable()[0]);
  VRNLPptr lp = m.lp;
  EXPECT_EQ(VRNEasyncprogressinject(m.env, &lp, 5.0), 1210);
  EXPECT_EQ(VRNEasyncprogressinject(nullptr, &lp, 5.0), 1002);
  EXPECT_EQ(VRNEasyncprogressinject(m.env, nullptr, 5.0), 1210);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const vrnlp *L = reinterpret_cast<const vrnlp *>(m.lp);
  ASSERT_TRUE(L->mip && L->mip->mip_object);
  EXPECT_EQ(VRNEasyncprogressinject(m.env, &lp, 7.5), 0);
  MipObject *mip = L->mip->mip_object;
  EXPECT_EQ(mip->injected_value, 7.5);
  // The statistics merge keeps the smaller of an object's value and its
  // snapshot's, so an injected value reaches the other side of a merge.
  Environment *env = E(m.env);
  int st = -1;
  StatsSnapshot *snap = mip_take_stats_snapshot(env, env, mip, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(snap, nullptr);
  const struct {
    double held, after;
  } cases[] = {{3.0, 3.0}, {1e75, 7.5}, {7.5, 7.5}};
  for (const auto &c : cases) {
    mip->injected_value = c.held;
    mip_stats_restore_from_snapshot(env, snap, mip, nullptr);
    EXPECT_EQ(mip->injected_value, c.after) << c.held;
  }
  mip_free_stats_snapshot(env, &snap);
  EXPECT_EQ(snap, nullptr);
}

}  // namespace

namespace {

// The search keeps earlier incumbents for the heuristics that combine
// solutions: nine by default, three when only the three-solution agreement is
// on, none when both are off.  Every entry kept is a feasible point of the
// model, no better than the incumbent, best first.
TEST(MipOptimize, IncumbentHistoryLengthAndEntries) {
  const struct {
    int64_t population, agreement;   // hidden frequencies 2089 and 2119
    int length;
  } cases[] = {{0, 0, 9}, {-1, 0, 3}, {-1, -1, 0}, {0, -1, 9}};
  const SmallMip t = miptest::random_knapsack(24, 3, 7);
  double best = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(t, &best));
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.population << " " << c.agreement);
    Loaded m(t);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_PREIND, 0), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_THREADS, 1), 0);
    ASSERT_EQ(VRNsetlongparam(m.env, 2089, c.population), 0);
    ASSERT_EQ(VRNsetlongparam(m.env, 2119, c.agreement), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, best, 1e-9);
    const vrnlp *L = reinterpret_cast<const vrnlp *>(m.lp);
    ASSERT_TRUE(L->mip && L->mip->mip_object && L->mip->mip_object->incumbent);
    IncumbentHolder *h = L->mip->mip_object->incumbent;
    EXPECT_EQ(mip_incumbent_history_capacity(h), c.length);
    const int held = mip_incumbent_history_count(h);
    EXPECT_LE(held, c.length);
    // Entries are in minimisation form: the maximum's earlier points lie above -best.
    double previous = -best;
    std::vector<double> x(t.obj.size());
    for (int i = 0; i < held; ++i) {
      double objective = 0;
      mip_read_history_entry(E(m.env), h, i, x.data(), &objective);
      const auto check = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
      EXPECT_TRUE(check.feasible) << i << ": " << check.why;
      EXPECT_NEAR(-check.objective, objective, 1e-6) << i;
      EXPECT_GE(objective, previous - 1e-9) << i;
      previous = objective;
    }
  }
}

}  // namespace
