// The MIP search on models with general constraints, solved through their
// reformulation: each model is also written by the test itself with explicit
// binaries and big-M rows (the hand model), and the indicator models are
// solved a third time by enumerating their binaries and solving the LP each
// assignment leaves.  The optima must agree, presolve on and off, and the
// incumbent must satisfy the general constraints as the test reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip/heur/dispatch.h"
#include "mip/heur/common.h"
#include "gc/gc.h"
#include "problem/problem.h"
#include "../../gc/gcsolve.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using gctest::activity;
using gctest::bounds_of;
using gctest::case_name;
using gctest::holds;
using gctest::kInfeasible;
using gctest::optimal;

constexpr double kGap = 1e-3;  // the strict gap of the reverse rule (default)

struct Indicator {
  int z;              // indicator column (-1: none)
  int complemented;
  std::vector<double> a;  // dense over all columns
  char sense;
  double rhs;
  int type;           // 1 if, 2 only if, 3 if and only if
};

// A case of the shared MIP record with its indicators.
struct IndicatorCase : gctest::MipCase {
  std::vector<Indicator> inds;
  bool feasible;
};

// The indicator as the test reads it: active value, forward and reverse rule.
bool indicator_ok(const Indicator &d, const std::vector<double> &x) {
  const double zv = d.z >= 0 ? x[d.z] : 0.0;
  const bool on = d.complemented ? zv < 0.5 : zv > 0.5;
  const bool lin = holds(d.sense, activity(d.a, x), d.rhs, 1e-6);
  if ((d.type & 1) && on && !lin) return false;
  if ((d.type & 2) && !on && lin) return false;
  return true;
}

void add_indicators(VRNENVptr env, VRNLPptr lp, const std::vector<Indicator> &inds) {
  for (const Indicator &d : inds) {
    std::vector<int> ind;
    std::vector<double> val;
    for (size_t k = 0; k < d.a.size(); ++k)
      if (d.a[k] != 0) {
        ind.push_back(static_cast<int>(k));
        val.push_back(d.a[k]);
      }
    ASSERT_EQ(VRNEaddindconstr(env, lp, d.z, d.complemented, static_cast<int>(ind.size()), d.rhs, d.sense,
                               ind.data(), val.data(), d.type, nullptr),
              0);
  }
}

// One big-M row: (z == v) => a x (sense) r; z < 0 means the rule always holds.
void add_bigm(std::vector<std::vector<double>> *rows, std::string *sense, std::vector<double> *rhs,
              const std::vector<double> &a, char s, double r, int z, int v, const std::vector<double> &lb,
              const std::vector<double> &ub) {
  double lo, hi;
  bounds_of(a, lb, ub, &lo, &hi);
  std::vector<double> row = a;
  double M = s == 'L' ? hi - r : r - lo;
  if (M < 0) M = 0;
  double b = r;
  if (z >= 0) {
    const double sign = s == 'L' ? 1 : -1;  // a x <= r + M (1 - lit)  or  a x >= r - M (1 - lit)
    if (v == 1) {
      row[z] += sign * M;
      b += sign * M;
    } else {
      row[z] -= sign * M;
    }
  }
  rows->push_back(row);
  sense->push_back(s);
  rhs->push_back(b);
}

// The hand model of the test: the indicators written as big-M rows.
IndicatorCase hand_model(const IndicatorCase &c) {
  IndicatorCase h = c;
  h.inds.clear();
  for (const Indicator &d : c.inds) {
    const int on = d.complemented ? 0 : 1;
    const bool never = d.z < 0 && on == 1, always = d.z < 0 && on == 0;
    if ((d.type & 1) && !never) {
      if (d.sense != 'G') add_bigm(&h.rows, &h.sense, &h.rhs, d.a, 'L', d.rhs, d.z, on, c.lb, c.ub);
      if (d.sense != 'L') add_bigm(&h.rows, &h.sense, &h.rhs, d.a, 'G', d.rhs, d.z, on, c.lb, c.ub);
    }
    if ((d.type & 2) && !always) {
      if (d.sense == 'L') add_bigm(&h.rows, &h.sense, &h.rhs, d.a, 'G', d.rhs + kGap, d.z, 1 - on, c.lb, c.ub);
      if (d.sense == 'G') add_bigm(&h.rows, &h.sense, &h.rhs, d.a, 'L', d.rhs - kGap, d.z, 1 - on, c.lb, c.ub);
    }
  }
  return h;
}

// The optimum of c by enumeration of every integer column ('B' and 'I', finite
// bounds) with the LP of the rest, the rules active at the assignment as rows
// (a rule without indicator column reads it as 0); false when no assignment
// is feasible.
bool enumerate(const IndicatorCase &c, double *best) {
  std::vector<int> ints;
  for (size_t j = 0; j < c.ctype.size(); ++j)
    if (c.ctype[j] != 'C') ints.push_back(static_cast<int>(j));
  std::vector<double> v(c.obj.size(), 0.0);
  for (int j : ints) v[j] = c.lb[j];
  bool found = false;
  for (;;) {
    IndicatorCase l = c;
    for (int j : ints) l.lb[j] = l.ub[j] = v[j];
    for (const Indicator &d : c.inds) {
      const double zv = d.z >= 0 ? v[d.z] : 0.0;
      const bool on = d.complemented ? zv < 0.5 : zv > 0.5;
      if ((d.type & 1) && on) {
        l.rows.push_back(d.a);
        l.sense.push_back(d.sense);
        l.rhs.push_back(d.rhs);
      }
      if ((d.type & 2) && !on) {
        l.rows.push_back(d.a);
        l.sense.push_back(d.sense == 'L' ? 'G' : 'L');
        l.rhs.push_back(d.sense == 'L' ? d.rhs + kGap : d.rhs - kGap);
      }
    }
    vtest::DenseModel lp(l.objsen, l.obj, l.lb, l.ub, l.rows, l.sense, l.rhs);
    EXPECT_EQ(VRNlpopt(lp.env, lp.lp), 0);
    if (VRNgetstat(lp.env, lp.lp) == VRN_STAT_OPTIMAL) {
      double z = 0;
      EXPECT_EQ(VRNgetobjval(lp.env, lp.lp, &z), 0);
      if (!found || c.objsen * z < c.objsen * *best) *best = z;
      found = true;
    }
    size_t q = 0;
    while (q < ints.size() && v[ints[q]] >= c.ub[ints[q]]) v[ints[q]] = c.lb[ints[q]], ++q;
    if (q == ints.size()) break;
    v[ints[q]] += 1;
  }
  return found;
}


// The MIP optimum of c with presolve off and on, under every branching rule
// (each lists the indicator columns of violated indicators among its
// candidates, and the strong-branching trials try them), against
// the enumeration's (feasible, enumerated), and the incumbent on the model as
// given, its indicators included.
void expect_enumerated_optimum(const IndicatorCase &c, bool feasible, double enumerated) {
  for (int preind : {0, 1})
    for (int varsel : {0, 1, 2, 3, 4}) {
      SCOPED_TRACE("presolve " + std::to_string(preind) + " varsel " + std::to_string(varsel));
      double z = 0;
      std::vector<double> x;
      const int st = gctest::solve(c, preind, [&](VRNENVptr e, VRNLPptr l) { add_indicators(e, l, c.inds); }, &z, &x,
                                   varsel);
      if (!feasible) {
        EXPECT_EQ(st, kInfeasible);
        continue;
      }
      ASSERT_TRUE(optimal(st)) << st;
      EXPECT_NEAR(z, enumerated, 1e-6 * (1 + std::fabs(enumerated)));
      gctest::expect_feasible(c, x, z);
      for (const Indicator &d : c.inds) EXPECT_TRUE(indicator_ok(d, x));
    }
}

const std::vector<IndicatorCase> &indicator_cases() {
  // Columns: continuous first, binaries last.
  static const std::vector<IndicatorCase> v = {
      // Fixed costs: z_i = 0 forces x_i <= 0; max 3 x0 + 2 x1 - 4 z0 - 3 z1.
      {{"fixed_charge", -1, {3, 2, -4, -3}, {0, 0, 0, 0}, {5, 6, 1, 1}, "CCBB", {{1, 1, 0, 0}}, "L", {8}},
       {{2, 1, {1, 0, 0, 0}, 'L', 0, 1}, {3, 1, {0, 1, 0, 0}, 'L', 0, 1}}, true},
      // z = 1 forces a row that blocks the objective's favourite point.
      {{"forcing_row", 1, {-1, -1, 2}, {0, 0, 0}, {4, 4, 1}, "CCB", {{1, 1, -4}}, "L", {4}},
       {{2, 0, {1, -1, 0}, 'E', 0, 1}}, true},
      // Type 3 on a 'G' part: z = 1 exactly when x0 + x1 >= 5.
      {{"iff_ge", -1, {1, 1, -2.5}, {0, 0, 0}, {3, 3, 1}, "CCB", {}, "", {}},
       {{2, 0, {1, 1, 0}, 'G', 5, 3}}, true},
      // Type 2 (only if) on an 'L' part, complemented indicator.
      {{"only_if_complemented", 1, {-2, 1, 1}, {0, 0, 0}, {4, 4, 1}, "CCB", {{1, -1, 0}}, "L", {3}},
       {{2, 1, {1, 0, 0}, 'L', 2, 2}}, true},
      // Two indicators on one binary, an 'E' part and a general row.
      {{"shared_binary", -1, {1, 2, 1, -1}, {0, 0, 0, 0}, {10, 10, 10, 1}, "CCCB", {{1, 1, 1, 0}}, "L", {12}},
       {{3, 0, {1, 0, -1, 0}, 'E', 0, 1}, {3, 1, {0, 1, 0, 0}, 'L', 1, 1}}, true},
      // Every assignment is infeasible: z = 1 forces x >= 3, z = 0 forces x >= 3 too, x <= 2.
      {{"infeasible", 1, {1, 0}, {0, 0}, {2, 1}, "CB", {}, "", {}},
       {{1, 0, {1, 0}, 'G', 3, 1}, {1, 1, {1, 0}, 'G', 3, 1}}, false},
      // Covers from indicators: s1 + s2 - w >= 1 while z = 1 forces s = 0, so
      // z1 + z2 <= 1, a cut the knapsack z1 + z2 + z3 <= 2.5 does not give.
      {{"indicator_cover", 1, {1, 1, 1, -10, -10, -10}, {0, 0, 0, 0, 0, 0}, {5, 5, 2, 1, 1, 1}, "CCCBBB",
       {{1, 1, -1, 0, 0, 0}, {0, 0, 0, 1, 1, 1}}, "GL", {1, 2.5}},
       {{3, 0, {1, 0, 0, 0, 0, 0}, 'L', 0, 1}, {4, 0, {0, 1, 0, 0, 0, 0}, 'L', 0, 1}}, true},
      // The LP puts z at 1 with s at 10 and y3 at 0.5: the indicator breaks
      // while a column is fractional, so z is an extra branching candidate.
      {{"violated_while_fractional", -1, {3, 2, 2, 2, 5}, {0, 0, 0, 0, 0}, {10, 1, 1, 1, 1}, "CBBBB",
        {{0, 2, 2, 2, 0}, {1, 0, 0, 0, 0}}, "LL", {3, 10}},
       {{4, 0, {1, 0, 0, 0, 0}, 'L', 2, 1}}, true},
      // Nothing but the indicator holds z, which the objective ignores: the
      // analysis drops both directions and the hand-back moves z to the
      // value that satisfies them (here 1, as x = 3 >= 2).
      {{"dropped_directions", -1, {1, 0}, {0, 0}, {3, 1}, "CB", {}, "", {}},
       {{1, 0, {1, 0}, 'G', 2, 3}}, true},
      // The same with a complemented indicator and an 'L' part.
      {{"dropped_directions_complemented", 1, {1, 0, 0}, {0, 0, 0}, {4, 4, 1}, "CCB", {{1, -1, 0}}, "G", {0}},
       {{2, 1, {0, 1, 0}, 'L', 1, 3}}, true},
      // An indicator without indicator column behaves as z = 0: never forced.
      {{"no_indicator_column", -1, {1, 1}, {0, 0}, {3, 1}, "CB", {}, "", {}}, {{-1, 0, {1, 0}, 'L', 1, 1}}, true},
  };
  return v;
}

class IndicatorSolve : public ::testing::TestWithParam<std::tuple<IndicatorCase, int>> {};

TEST_P(IndicatorSolve, MatchesHandModelAndEnumeration) {
  const IndicatorCase &c = std::get<0>(GetParam());
  const int preind = std::get<1>(GetParam());
  double enumerated = 0;
  const bool feasible = enumerate(c, &enumerated);
  ASSERT_EQ(feasible, c.feasible);
  double zh = 0;
  std::vector<double> xh;
  const int sh = gctest::solve(hand_model(c), preind, [](VRNENVptr, VRNLPptr) {}, &zh, &xh);
  if (feasible) EXPECT_NEAR(zh, enumerated, 1e-6 * (1 + std::fabs(enumerated)));
  else EXPECT_EQ(sh, kInfeasible);
  // The automatic, maximum-infeasibility, pseudocost, strong-branching and
  // pseudo-reduced-cost rules.
  for (int varsel : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(varsel);
    double zi = 0;
    std::vector<double> xi;
    const int si =
        gctest::solve(c, preind, [&](VRNENVptr e, VRNLPptr l) { add_indicators(e, l, c.inds); }, &zi, &xi, varsel);
    if (!feasible) {
      EXPECT_EQ(si, kInfeasible);
      continue;
    }
    ASSERT_TRUE(optimal(si)) << si;
    EXPECT_NEAR(zi, enumerated, 1e-6 * (1 + std::fabs(enumerated)));
    // The incumbent on the model as given: bounds, rows, integrality, indicators.
    gctest::expect_feasible(c, xi, zi);
    for (const Indicator &d : c.inds) EXPECT_TRUE(indicator_ok(d, xi));
  }
}

// The solutions the search keeps reach the problem's pool although the search
// runs on a reformulated copy: each holds on the model with its indicators,
// and the best of them is the optimum.
TEST_P(IndicatorSolve, PoolHoldsFeasibleSolutionsOfTheModel) {
  const IndicatorCase &c = std::get<0>(GetParam());
  if (!c.feasible) GTEST_SKIP();
  double enumerated = 0;
  ASSERT_TRUE(enumerate(c, &enumerated));
  vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs, {},
                      {{VRN_PARAM_PREIND, std::get<1>(GetParam())}});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, c.ctype.c_str()), 0);
  add_indicators(m.env, m.lp, c.inds);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  ASSERT_TRUE(optimal(VRNgetstat(m.env, m.lp)));
  const int count = VRNgetsolnpoolnumsolns(m.env, m.lp);
  ASSERT_GE(count, 1);
  const int n = static_cast<int>(c.obj.size());
  double best = c.objsen * 1e300;
  for (int k = 0; k < count; ++k) {
    std::vector<double> x(c.obj.size());
    double z = 0;
    ASSERT_EQ(VRNgetsolnpoolx(m.env, m.lp, k, x.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetsolnpoolobjval(m.env, m.lp, k, &z), 0);
    gctest::expect_feasible(c, x, z);
    for (const Indicator &d : c.inds) EXPECT_TRUE(indicator_ok(d, x)) << k;
    best = c.objsen > 0 ? std::min(best, z) : std::max(best, z);
  }
  EXPECT_NEAR(best, enumerated, 1e-6 * (1 + std::fabs(enumerated)));
}

// One heuristic alone at the root (test filter id, after first when not 0),
// the search stopped after the root (nodelim 0) or run to its end: the
// status, and the objective and values of the incumbent when there is one.
struct HeuristicRun {
  int status = 0;
  bool has_incumbent = false;
  double z = 0;
  std::vector<double> x;
};

HeuristicRun run_with_heuristic(const IndicatorCase &c, int preind, int id, int first, int64_t nodelim) {
  HeuristicRun r;
  vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs, {},
                      {{VRN_PARAM_PREIND, preind}, {VRN_PARAM_THREADS, 1}});
  EXPECT_EQ(VRNcopyctype(m.env, m.lp, c.ctype.c_str()), 0);
  add_indicators(m.env, m.lp, c.inds);
  VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, 1);
  VRNsetintparam(m.env, VRN_PARAM_FPHEUR, 1);
  VRNsetintparam(m.env, VRN_PARAM_LBHEUR, 1);
  if (nodelim >= 0) VRNsetlongparam(m.env, VRN_PARAM_NODELIM, nodelim);
  heur_set_restore_check(1);
  heur_set_test_filter(id, first);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  heur_set_test_filter(0);
  EXPECT_EQ(heur_restore_failures(), 0);
  heur_set_restore_check(0);
  r.status = VRNgetstat(m.env, m.lp);
  r.x.assign(c.obj.size(), 0.0);
  r.has_incumbent = VRNgetobjval(m.env, m.lp, &r.z) == 0 &&
                    VRNgetx(m.env, m.lp, r.x.data(), 0, static_cast<int>(c.obj.size()) - 1) == 0;
  return r;
}

// The incumbent of r holds on the model with its indicators and is no better
// than the enumerated optimum.
void expect_valid_incumbent(const IndicatorCase &c, const HeuristicRun &r, double enumerated) {
  gctest::expect_feasible(c, r.x, r.z);
  for (const Indicator &d : c.inds) EXPECT_TRUE(indicator_ok(d, r.x));
  EXPECT_GE(c.objsen * r.z, c.objsen * enumerated - 1e-6 * (1 + std::fabs(enumerated)));
}

// The sub-MIP heuristics run on copies without indicator logic, which carry
// the indicators as capped big-M rows.  Each heuristic alone at the root
// (the node feasibility sub-MIP, local branching after it, the pump), presolve
// on and off: what the root ends with holds on the model with its indicators
// and is no better than the enumerated optimum, and the whole search still
// ends there.
TEST_P(IndicatorSolve, SubMipHeuristicsKeepTheIndicators) {
  const IndicatorCase &c = std::get<0>(GetParam());
  if (!c.feasible) GTEST_SKIP();
  double enumerated = 0;
  ASSERT_TRUE(enumerate(c, &enumerated));
  struct Run {
    int id, first;
  };
  for (const Run h : {Run{28, 0}, Run{29, 28}, Run{10, 0}}) {
    SCOPED_TRACE("heuristic " + std::to_string(h.id));
    const HeuristicRun root = run_with_heuristic(c, std::get<1>(GetParam()), h.id, h.first, 1);
    if (root.has_incumbent) expect_valid_incumbent(c, root, enumerated);
    const HeuristicRun all = run_with_heuristic(c, std::get<1>(GetParam()), h.id, h.first, -1);
    ASSERT_TRUE(optimal(all.status)) << all.status;
    ASSERT_TRUE(all.has_incumbent);
    EXPECT_NEAR(all.z, enumerated, 1e-6 * (1 + std::fabs(enumerated)));
    expect_valid_incumbent(c, all, enumerated);
  }
}

// Fixed charges with a demand (the model of the two tests below).
const IndicatorCase &demand_case() {
  static const IndicatorCase c{{"demand", 1, {1, 2, 0.5, 10, 12, 15}, {0, 0, 0, 0, 0, 0}, {5, 5, 6, 1, 1, 1},
                                "CCCBBB", {{1, 1, 1, 0, 0, 0}}, "G", {8}},
                               {{3, 1, {1, 0, 0, 0, 0, 0}, 'L', 0, 1},
                                {4, 1, {0, 1, 0, 0, 0, 0}, 'L', 0, 1},
                                {5, 1, {0, 0, 1, 0, 0, 0}, 'L', 0, 1}},
                               true};
  return c;
}

// Fixed charges with a demand: z_i = 0 forces x_i to 0, and x0 + x1 + x2 >= 8
// needs two of them open.  The root LP (no indicator logic) leaves every z at
// 0, a point no fixing of the binaries repairs, and no other heuristic runs:
// the root ends with an incumbent only when the feasibility sub-MIP's copy
// carries the indicators, and local branching over a neighbourhood that
// holds every assignment of the three binaries reaches the optimum there.
TEST(IndicatorSolve, SubMipHeuristicsFindPointsThroughTheIndicatorRows) {
  const IndicatorCase &c = demand_case();
  double enumerated = 0;
  ASSERT_TRUE(enumerate(c, &enumerated));
  for (int preind : {0, 1}) {
    SCOPED_TRACE(preind);
    const HeuristicRun submip = run_with_heuristic(c, preind, 28, 0, 1);
    ASSERT_TRUE(submip.has_incumbent) << submip.status;
    expect_valid_incumbent(c, submip, enumerated);
    const HeuristicRun local = run_with_heuristic(c, preind, 29, 28, 1);
    ASSERT_TRUE(local.has_incumbent) << local.status;
    expect_valid_incumbent(c, local, enumerated);
    EXPECT_NEAR(local.z, enumerated, 1e-6 * (1 + std::fabs(enumerated)));
  }
}

// The pump alone at the root of the demand model, presolve off (presolve
// turns these indicators into rows of the model, and the root closes): on the
// root LP without indicator logic every binary is already integral at 0, a
// point whose fixing leaves the indicators broken.  The pump's rounds run on
// the node LP with the indicators as capped big-M rows, so the root ends with
// an incumbent that holds on the model with its indicators, no better than
// the enumerated optimum, and better than the one the root has when the
// filter lets no node heuristic run (an id outside the table: the points
// found before the root LP only); the same with every binary's cost halved.
TEST(IndicatorSolve, PumpRoundsKeepTheIndicators) {
  IndicatorCase cheaper = demand_case();
  for (int j = 3; j < 6; ++j) cheaper.obj[j] *= 0.5;
  for (const IndicatorCase *c : std::vector<const IndicatorCase *>{&demand_case(), &cheaper}) {
    SCOPED_TRACE(c->obj[3]);
    double enumerated = 0;
    ASSERT_TRUE(enumerate(*c, &enumerated));
    const HeuristicRun off = run_with_heuristic(*c, 0, HEUR_ID_COUNT + 1, 0, 1);
    const HeuristicRun pump = run_with_heuristic(*c, 0, 10, 0, 1);
    ASSERT_TRUE(pump.has_incumbent) << pump.status;
    expect_valid_incumbent(*c, pump, enumerated);
    if (off.has_incumbent) {
      EXPECT_LT(pump.z, off.z - 1e-6);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IndicatorSolve, ::testing::Combine(::testing::ValuesIn(indicator_cases()),
                                                                   ::testing::Values(0, 1)),
                         case_name<IndicatorSolve::ParamType>);

// Tiny generated models: two or three continuous columns in [0, 4], two
// binaries, one or two rows and three indicators of random types, senses and
// complement flags with small integer data; the MIP optimum (presolve on and
// off) must be the enumeration's, and the incumbent must satisfy the
// indicators as the test reads them.
TEST(IndicatorSolve, GeneratedModelsMatchTheEnumeration) {
  uint64_t state = 12345;
  auto draw = [&](int lo, int hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + static_cast<int>((state >> 33) % static_cast<uint64_t>(hi - lo + 1));
  };
  int feasible_models = 0;
  for (int model = 0; model < 40; ++model) {
    SCOPED_TRACE(model);
    const int nc = draw(2, 3), n = nc + 2;
    IndicatorCase c{};
    c.name = "generated";
    c.objsen = draw(0, 1) ? 1 : -1;
    c.ctype = std::string(static_cast<size_t>(nc), 'C') + "BB";
    for (int j = 0; j < n; ++j) {
      c.obj.push_back(draw(-3, 3));
      c.lb.push_back(0);
      c.ub.push_back(j < nc ? 4 : 1);
    }
    const int rows = draw(1, 2);
    for (int i = 0; i < rows; ++i) {
      std::vector<double> r(n, 0.0);
      for (int j = 0; j < nc; ++j) r[j] = draw(-2, 3);
      c.rows.push_back(r);
      c.sense.push_back(draw(0, 1) ? 'L' : 'G');
      c.rhs.push_back(draw(-2, 6));
    }
    for (int k = 0; k < 3; ++k) {
      Indicator d{};
      d.z = nc + draw(0, 1);
      d.complemented = draw(0, 1);
      d.a.assign(n, 0.0);
      for (int j = 0; j < nc; ++j) d.a[j] = draw(-2, 2);
      const int s = draw(0, 2);
      d.sense = s == 0 ? 'L' : s == 1 ? 'G' : 'E';
      d.rhs = draw(-1, 4);
      d.type = d.sense == 'E' ? 1 : draw(1, 3);
      c.inds.push_back(d);
    }
    double enumerated = 0;
    const bool feasible = enumerate(c, &enumerated);
    feasible_models += feasible;
    expect_enumerated_optimum(c, feasible, enumerated);
  }
  EXPECT_GT(feasible_models, 10);
}

// Tiny generated models whose node LPs break indicators while other binaries
// are fractional: a knapsack over three binaries, two continuous columns
// paid more than the row allows, and indicators on two further binaries that
// the objective rewards, each capping a continuous column when active.  The
// search lists those indicator columns as branching candidates beside the
// fractional ones; under every rule, presolve on and off, the optimum must be
// the enumeration's and the incumbent must satisfy the indicators.  One model
// per call, drawn from the generator state.
IndicatorCase fractional_with_indicators(uint64_t *state) {
  auto draw = [&](int lo, int hi) {
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + static_cast<int>((*state >> 33) % static_cast<uint64_t>(hi - lo + 1));
  };
  // Columns: s0, s1 (continuous in [0, 6]), y0..y2 (knapsack), z0, z1.
  IndicatorCase c{};
  c.name = "fractional_with_indicators";
  c.objsen = -1;
  c.ctype = "CCBBBBB";
  c.obj = {static_cast<double>(draw(2, 4)), static_cast<double>(draw(1, 3)), static_cast<double>(draw(3, 9)),
           static_cast<double>(draw(3, 9)), static_cast<double>(draw(3, 9)), static_cast<double>(draw(2, 8)),
           static_cast<double>(draw(2, 8))};
  c.lb.assign(7, 0.0);
  c.ub = {1e20, 1e20, 1, 1, 1, 1, 1};
  c.rows = {{0, 0, static_cast<double>(draw(3, 7)), static_cast<double>(draw(3, 7)), static_cast<double>(draw(3, 7)),
             0, 0},
            {1, 0, -static_cast<double>(draw(1, 4)), -static_cast<double>(draw(1, 4)), 0, 0, 0},
            {0, 1, 0, -static_cast<double>(draw(1, 4)), -static_cast<double>(draw(1, 4)), 0, 0}};
  c.sense = "LLL";
  c.rhs = {static_cast<double>(draw(6, 11)), static_cast<double>(draw(1, 4)), static_cast<double>(draw(1, 4))};
  for (int k = 0; k < 2; ++k) {
    Indicator d{};
    d.z = 5 + k;
    d.complemented = 0;
    d.a.assign(7, 0.0);
    d.a[draw(0, 1)] = 1;
    d.sense = 'L';
    d.rhs = draw(0, 3);
    d.type = 1;
    c.inds.push_back(d);
  }
  return c;
}

TEST(IndicatorSolve, ViolatedIndicatorsWhileFractionalMatchTheEnumeration) {
  uint64_t state = 777;
  for (int model = 0; model < 40; ++model) {
    SCOPED_TRACE(model);
    const IndicatorCase c = fractional_with_indicators(&state);
    double enumerated = 0;
    ASSERT_TRUE(enumerate(c, &enumerated));
    expect_enumerated_optimum(c, true, enumerated);
  }
}

// The same models under the strong-branching rule and the automatic one,
// whose trials take the indicator candidates: a second run gives the same
// nodes, iterations, objective and incumbent, presolve on and off.
TEST(IndicatorSolve, StrongBranchingOverIndicatorCandidatesRepeats) {
  uint64_t state = 777;
  for (int model = 0; model < 20; ++model) {
    SCOPED_TRACE(model);
    const IndicatorCase c = fractional_with_indicators(&state);
    for (int preind : {0, 1})
      for (int varsel : {0, 3}) {
        SCOPED_TRACE("presolve " + std::to_string(preind) + " varsel " + std::to_string(varsel));
        struct Outcome {
          int status, nodes, iterations;
          double z;
          std::vector<double> x;
        } runs[2];
        for (Outcome &o : runs) {
          vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs, {},
                              {{VRN_PARAM_PREIND, preind}, {VRN_PARAM_VARSEL, varsel}});
          ASSERT_EQ(VRNcopyctype(m.env, m.lp, c.ctype.c_str()), 0);
          add_indicators(m.env, m.lp, c.inds);
          ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
          o.status = VRNgetstat(m.env, m.lp);
          o.nodes = VRNgetnodecnt(m.env, m.lp);
          o.iterations = VRNgetmipitcnt(m.env, m.lp);
          o.x.assign(c.obj.size(), 0.0);
          ASSERT_EQ(VRNgetobjval(m.env, m.lp, &o.z), 0);
          ASSERT_EQ(VRNgetx(m.env, m.lp, o.x.data(), 0, static_cast<int>(c.obj.size()) - 1), 0);
        }
        EXPECT_EQ(runs[0].status, runs[1].status);
        EXPECT_EQ(runs[0].nodes, runs[1].nodes);
        EXPECT_EQ(runs[0].iterations, runs[1].iterations);
        EXPECT_EQ(runs[0].z, runs[1].z);
        EXPECT_EQ(runs[0].x, runs[1].x);
      }
  }
}

// A table of tiny generated models whose indicators bound one column each
// (coefficient +-1 or +-2, so the linked column is the constrained column
// itself) or a two-term expression: linked columns continuous or integer,
// bounded, with negative lower bounds, or free and held only by rows; both
// active values, senses L, G and E, infeasible models among them.  The MIP
// optimum with presolve on and off must be the enumeration's, and the
// incumbent must satisfy the model as given, its indicators included.
TEST(IndicatorSolve, SingleColumnIndicatorsMatchTheEnumeration) {
  uint64_t state = 987654321;
  auto draw = [&](int lo, int hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + static_cast<int>((state >> 33) % static_cast<uint64_t>(hi - lo + 1));
  };
  int feasible_models = 0, infeasible_models = 0;
  for (int model = 0; model < 200; ++model) {
    SCOPED_TRACE(model);
    // Columns: nc linked columns (continuous or integer), then two binaries.
    const int nc = draw(2, 3), n = nc + 2;
    IndicatorCase c{};
    c.name = "single";
    c.objsen = draw(0, 1) ? 1 : -1;
    c.ctype = std::string(static_cast<size_t>(n), 'C');
    c.ctype[nc] = c.ctype[nc + 1] = 'B';
    for (int j = 0; j < n; ++j) {
      c.obj.push_back(draw(-3, 3));
      if (j >= nc) {
        c.lb.push_back(0);
        c.ub.push_back(1);
        continue;
      }
      const int kind = draw(0, 3);
      if (kind == 0) {
        // Free, held by two rows.
        c.lb.push_back(-1e20);
        c.ub.push_back(1e20);
        std::vector<double> r(n, 0.0);
        r[j] = 1;
        c.rows.push_back(r);
        c.sense.push_back('L');
        c.rhs.push_back(draw(1, 4));
        c.rows.push_back(r);
        c.sense.push_back('G');
        c.rhs.push_back(-draw(1, 4));
      } else {
        c.lb.push_back(kind == 1 ? -draw(1, 3) : 0);
        c.ub.push_back(draw(1, 4));
        if (kind == 3) c.ctype[j] = 'I';
      }
    }
    // One coupling row over the linked columns and a binary.
    std::vector<double> r(n, 0.0);
    for (int j = 0; j < nc; ++j) r[j] = draw(-2, 2);
    r[nc + draw(0, 1)] = draw(-2, 2);
    c.rows.push_back(r);
    c.sense.push_back(draw(0, 1) ? 'L' : 'G');
    c.rhs.push_back(draw(-2, 4));
    const int count = draw(2, 4);
    for (int k = 0; k < count; ++k) {
      Indicator d{};
      d.z = nc + draw(0, 1);
      d.complemented = draw(0, 1);
      d.a.assign(n, 0.0);
      const int s = draw(0, nc - 1);
      const int coef[4] = {-2, -1, 1, 2};
      d.a[s] = coef[draw(0, 3)];
      if (draw(0, 3) == 0) d.a[(s + 1) % nc] = coef[draw(0, 3)];
      const int t = draw(0, 2);
      d.sense = t == 0 ? 'L' : t == 1 ? 'G' : 'E';
      d.rhs = draw(-3, 3);
      d.type = d.sense == 'E' ? 1 : draw(1, 3);
      c.inds.push_back(d);
    }
    double enumerated = 0;
    const bool feasible = enumerate(c, &enumerated);
    feasible_models += feasible;
    infeasible_models += !feasible;
    expect_enumerated_optimum(c, feasible, enumerated);
  }
  EXPECT_GT(feasible_models, 50);
  EXPECT_GT(infeasible_models, 5);
}

// An indicator on a column without an upper bound, bounded only by a row:
// the search enforces it without a big-M, with presolve on and off (optimum
// as the enumeration's, incumbent satisfying the indicator).
TEST(IndicatorSolve, UnboundedLinkedColumnNeedsNoBigM) {
  // max x + 0.5 w - 4 z, z = 0 -> x <= 0, x + w <= 10, w <= 5.
  const IndicatorCase c{{"implied", -1, {1, 0.5, -4}, {0, 0, 0}, {1e20, 5, 1}, "CCB", {{1, 1, 0}}, "L", {10}},
                        {{2, 1, {1, 0, 0}, 'L', 0, 1}}, true};
  double enumerated = 0;
  ASSERT_TRUE(enumerate(c, &enumerated));
  EXPECT_NEAR(enumerated, 6, 1e-9);
  for (int preind : {0, 1}) {
    SCOPED_TRACE(preind);
    double z = 0;
    std::vector<double> x;
    ASSERT_TRUE(
        optimal(gctest::solve(c, preind, [&](VRNENVptr e, VRNLPptr l) { add_indicators(e, l, c.inds); }, &z, &x)));
    EXPECT_NEAR(z, enumerated, 1e-6);
    EXPECT_TRUE(indicator_ok(c.inds[0], x));
  }
}

// c with one free-standing column in front of its columns and one after them
// (objective 0, bounds [0, 1], in no row).
IndicatorCase padded(const IndicatorCase &c) {
  IndicatorCase p = c;
  auto pad = [](std::vector<double> *v, double a) {
    v->insert(v->begin(), a);
    v->push_back(a);
  };
  pad(&p.obj, 0);
  pad(&p.lb, 0);
  pad(&p.ub, 1);
  p.ctype = "C" + c.ctype + "C";
  for (auto &r : p.rows) pad(&r, 0);
  for (Indicator &d : p.inds) {
    if (d.z >= 0) ++d.z;
    pad(&d.a, 0);
  }
  return p;
}

// The search problem's compact indicators follow column deletions and
// additions: on the reformulated problem of a padded case, the padding column
// in front goes by a range deletion and the one after the case's columns
// (before the columns the reformulation appended) by a flagged deletion; every
// entry then names the test's own renumbering of its columns, the indicators
// of the store name the case's columns, a column added afterwards extends the
// indexes, and the problem solves to the case's enumerated optimum.
TEST_P(IndicatorSolve, CompactIndicatorsFollowColumnDeletionAndAddition) {
  const IndicatorCase &c = std::get<0>(GetParam());
  double enumerated = 0;
  const bool feasible = enumerate(c, &enumerated);
  const IndicatorCase p = padded(c);
  const int n = static_cast<int>(c.obj.size());
  vtest::DenseModel m(p.objsen, p.obj, p.lb, p.ub, p.rows, p.sense, p.rhs, {},
                      {{VRN_PARAM_PREIND, std::get<1>(GetParam())}});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, p.ctype.c_str()), 0);
  add_indicators(m.env, m.lp, p.inds);
  auto *env = reinterpret_cast<Environment *>(m.env);
  auto *lp = reinterpret_cast<vrnlp *>(m.lp);
  ASSERT_EQ(gc_reformulate_constraints(env, lp, nullptr, 0, nullptr), 0);
  const auto *set = static_cast<const IndicatorSet *>(lp->data->indicators);
  if (!set) GTEST_SKIP() << "every indicator became rows or bounds";
  // The test's renumbering: the front column (0) and the one after the case's
  // columns (n + 1) go, every other column moves down past them.
  const int before = VRNgetnumcols(m.env, m.lp);
  auto renumber = [&](int j) { return j == 0 || j == n + 1 ? -1 : j <= n ? j - 1 : j - 2; };
  std::vector<std::pair<int, int>> want;
  for (int i = 0; i < set->count; ++i) {
    ASSERT_GE(renumber(set->constrained_column[i]), 0);
    want.emplace_back(set->indicator_column[i] >= 0 ? renumber(set->indicator_column[i]) : -1,
                      renumber(set->constrained_column[i]));
  }
  ASSERT_EQ(VRNdelcols(m.env, m.lp, 0, 0), 0);
  std::vector<int> del(static_cast<size_t>(before - 1), 0);
  del[static_cast<size_t>(n)] = 1;
  ASSERT_EQ(VRNdelsetcols(m.env, m.lp, del.data()), 0);
  const int after = VRNgetnumcols(m.env, m.lp);
  ASSERT_EQ(after, before - 2);
  set = static_cast<const IndicatorSet *>(lp->data->indicators);
  ASSERT_EQ(set->count, static_cast<int>(want.size()));
  for (int i = 0; i < set->count; ++i) {
    EXPECT_EQ(set->indicator_column[i], want[i].first) << i;
    EXPECT_EQ(set->constrained_column[i], want[i].second) << i;
  }
  // The indexes list each live entry under its new columns.
  if (set->by_constrained_start)
    for (int i = 0; i < set->count; ++i) {
      if (set->state[i] == 5) continue;
      const int s = set->constrained_column[i];
      bool listed = false;
      for (uint32_t q = set->by_constrained_start[s]; q < set->by_constrained_start[s + 1]; ++q)
        listed = listed || set->by_constrained_entries[q] == i;
      EXPECT_TRUE(listed) << i;
    }
  // The store's indicators name the case's own columns.
  ASSERT_EQ(VRNgetnumindconstrs(m.env, m.lp), static_cast<int>(c.inds.size()));
  for (size_t k = 0; k < c.inds.size(); ++k) {
    int z = 0, comp = 0, nz = 0, surplus = 0;
    double rhs = 0;
    char sense = 0;
    std::vector<int> ind(static_cast<size_t>(after));
    std::vector<double> val(static_cast<size_t>(after));
    ASSERT_EQ(VRNgetindconstr(m.env, m.lp, &z, &comp, &nz, &rhs, &sense, ind.data(), val.data(), after, &surplus,
                              static_cast<int>(k)),
              0);
    EXPECT_EQ(z, c.inds[k].z) << k;
    std::vector<double> a(static_cast<size_t>(n), 0.0);
    for (int q = 0; q < nz; ++q) {
      ASSERT_LT(ind[q], n) << k;
      a[ind[q]] += val[q];
    }
    EXPECT_EQ(a, c.inds[k].a) << k;
  }
  // A binary column added now lies in no indicator.
  const double zero = 0, one = 1;
  const char b = 'B';
  ASSERT_EQ(VRNnewcols(m.env, m.lp, 1, &zero, &zero, &one, &b, nullptr), 0);
  set = static_cast<const IndicatorSet *>(lp->data->indicators);
  for (const uint32_t *start : {set->by_indicator_start, set->by_constrained_start})
    if (start) {
      EXPECT_EQ(start[after + 1], start[after]);
    }
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int stat = VRNgetstat(m.env, m.lp);
  if (!feasible) {
    EXPECT_EQ(stat, kInfeasible);
    return;
  }
  ASSERT_TRUE(optimal(stat)) << stat;
  double z = 0;
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, n - 1), 0);
  EXPECT_NEAR(z, enumerated, 1e-6 * (1 + std::fabs(enumerated)));
  gctest::expect_feasible(c, x, z);
  for (const Indicator &d : c.inds) EXPECT_TRUE(indicator_ok(d, x));
}

// The covers the indicators imply are separated in the cut loop: on the
// indicator_cover case (presolve off, so that the search keeps the
// indicators) the search applies cover cuts and reaches the enumeration's
// optimum, its incumbent feasible on the model as given.
TEST(IndicatorSolve, CoversFromIndicatorsAreSeparated) {
  const IndicatorCase *c = nullptr;
  for (const IndicatorCase &k : indicator_cases())
    if (k.name == "indicator_cover") c = &k;
  ASSERT_NE(c, nullptr);
  double enumerated = 0;
  ASSERT_TRUE(enumerate(*c, &enumerated));
  vtest::DenseModel m(c->objsen, c->obj, c->lb, c->ub, c->rows, c->sense, c->rhs, {}, {{VRN_PARAM_PREIND, 0}});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, c->ctype.c_str()), 0);
  add_indicators(m.env, m.lp, c->inds);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  ASSERT_TRUE(optimal(VRNgetstat(m.env, m.lp)));
  double z = 0;
  std::vector<double> x(c->obj.size());
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
  EXPECT_NEAR(z, enumerated, 1e-6 * (1 + std::fabs(enumerated)));
  gctest::expect_feasible(*c, x, z);
  for (const Indicator &d : c->inds) EXPECT_TRUE(indicator_ok(d, x));
  // Cut type 0, covers: the knapsack's one and the indicators' one.
  int covers = 0;
  ASSERT_EQ(VRNgetnumcuts(m.env, m.lp, 0, &covers), 0);
  EXPECT_GE(covers, 2) << m.out.text;
}

// The user's problem keeps its indicators after the solve, and a second
// solve answers from the finished run.
TEST(IndicatorSolve, ProblemKeepsItsConstraints) {
  const IndicatorCase &c = indicator_cases()[0];
  vtest::DenseModel md(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs);
  ASSERT_EQ(VRNcopyctype(md.env, md.lp, c.ctype.c_str()), 0);
  add_indicators(md.env, md.lp, c.inds);
  const int rows = VRNgetnumrows(md.env, md.lp), cols = VRNgetnumcols(md.env, md.lp);
  ASSERT_EQ(VRNmipopt(md.env, md.lp), 0);
  EXPECT_EQ(VRNgetnumrows(md.env, md.lp), rows);
  EXPECT_EQ(VRNgetnumcols(md.env, md.lp), cols);
  EXPECT_EQ(VRNgetnumindconstrs(md.env, md.lp), 2);
  double z1 = 0, z2 = 0;
  ASSERT_EQ(VRNgetobjval(md.env, md.lp, &z1), 0);
  ASSERT_EQ(VRNmipopt(md.env, md.lp), 0);
  ASSERT_EQ(VRNgetobjval(md.env, md.lp, &z2), 0);
  EXPECT_EQ(z1, z2);
  // The indicator slacks at the incumbent: an inactive one reports 1e20.
  std::vector<double> x(4), slack(2);
  ASSERT_EQ(VRNgetx(md.env, md.lp, x.data(), 0, 3), 0);
  ASSERT_EQ(VRNindconstrslackfromx(md.env, md.lp, x.data(), slack.data()), 0);
  for (int i = 0; i < 2; ++i) {
    const bool inactive = x[2 + i] > 0.5;  // complemented: active at 0
    if (inactive) EXPECT_EQ(slack[i], 1e20);
    else EXPECT_NEAR(slack[i], -x[i], 1e-9);
  }
}

}  // namespace

// --- piecewise-linear constraints ------------------------------------------------

namespace {

// y = f(x) on columns yc, xc of a model: breakpoints (bx, by) and end slopes.
struct Function {
  int y, x;
  double before, after;
  std::vector<double> bx, by;
};

struct PwlCase {
  std::string name;
  int objsen;
  std::vector<double> obj, lb, ub;
  std::string ctype;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::vector<Function> fns;
  bool use_abs;  // the first function is y = |x| added through VRNEaddabs
};

void PrintTo(const PwlCase &c, std::ostream *os) { *os << c.name; }

// The segments of f on [L, U] as the test reads f: end rays extended to the
// bounds, a jump a step between two segments.
struct Seg {
  double b, c, yb, yc;
};

std::vector<Seg> segments(const Function &f, double L, double U) {
  std::vector<double> x = f.bx, y = f.by;
  if (x.front() > L) {
    y.insert(y.begin(), y.front() - f.before * (x.front() - L));
    x.insert(x.begin(), L);
  }
  if (x.back() < U) {
    y.push_back(y.back() + f.after * (U - x.back()));
    x.push_back(U);
  }
  std::vector<Seg> s;
  for (size_t k = 0; k + 1 < x.size(); ++k) {
    if (x[k + 1] <= x[k]) continue;
    double b = std::max(x[k], L), c = std::min(x[k + 1], U);
    if (c < b) continue;
    auto at = [&](double v) { return y[k] + (y[k + 1] - y[k]) * (v - x[k]) / (x[k + 1] - x[k]); };
    s.push_back({b, c, at(b), at(c)});
  }
  return s;
}

// f(v) as the test reads it; at a jump both values are returned.
std::vector<double> values_at(const Function &f, double v, double L, double U) {
  std::vector<double> out;
  for (const Seg &s : segments(f, L, U))
    if (v >= s.b - 1e-9 && v <= s.c + 1e-9) {
      const double w = s.c > s.b ? s.yb + (s.yc - s.yb) * (v - s.b) / (s.c - s.b) : s.yb;
      out.push_back(w);
    }
  return out;
}

// The hand model: per segment a binary b and a copy w of x with
// b * start <= w <= b * end, x = sum w, y = sum (a b + m w), sum b = 1.
PwlCase pwl_hand_model(const PwlCase &c) {
  PwlCase h = c;
  h.fns.clear();
  h.use_abs = false;
  for (const Function &f : c.fns) {
    const std::vector<Seg> segs = segments(f, c.lb[f.x], c.ub[f.x]);
    const size_t first = h.obj.size();
    const size_t S = segs.size();
    for (size_t s = 0; s < S; ++s) {
      h.obj.push_back(0);
      h.lb.push_back(0);
      h.ub.push_back(1);
      h.ctype.push_back('B');
    }
    for (size_t s = 0; s < S; ++s) {
      h.obj.push_back(0);
      h.lb.push_back(std::min(0.0, c.lb[f.x]));
      h.ub.push_back(std::max(0.0, c.ub[f.x]));
      h.ctype.push_back('C');
    }
    const size_t n = h.obj.size();
    for (auto &r : h.rows) r.resize(n, 0.0);
    auto row = [&]() { return std::vector<double>(n, 0.0); };
    std::vector<double> sx = row(), sb = row(), sy = row();
    for (size_t s = 0; s < S; ++s) {
      const size_t b = first + s, w = first + S + s;
      std::vector<double> lo = row(), hi = row();
      lo[b] = segs[s].b;
      lo[w] = -1;
      hi[w] = 1;
      hi[b] = -segs[s].c;
      h.rows.push_back(lo);
      h.sense.push_back('L');
      h.rhs.push_back(0);
      h.rows.push_back(hi);
      h.sense.push_back('L');
      h.rhs.push_back(0);
      const double m = segs[s].c > segs[s].b ? (segs[s].yc - segs[s].yb) / (segs[s].c - segs[s].b) : 0;
      sx[w] = 1;
      sb[b] = 1;
      sy[b] = segs[s].yb - m * segs[s].b;
      sy[w] = m;
    }
    sx[f.x] = -1;
    sy[f.y] = -1;
    h.rows.push_back(sx);
    h.sense.push_back('E');
    h.rhs.push_back(0);
    h.rows.push_back(sb);
    h.sense.push_back('E');
    h.rhs.push_back(1);
    h.rows.push_back(sy);
    h.sense.push_back('E');
    h.rhs.push_back(0);
  }
  return h;
}

// Adds the functions of c to a problem.
void add_functions(VRNENVptr env, VRNLPptr lp, const PwlCase &c) {
  for (size_t k = 0; k < c.fns.size(); ++k) {
    const Function &f = c.fns[k];
    if (k == 0 && c.use_abs) {
      ASSERT_EQ(VRNEaddabs(env, lp, f.y, f.x, nullptr), 0);
      continue;
    }
    ASSERT_EQ(VRNaddpwl(env, lp, f.y, f.x, f.before, f.after, static_cast<int>(f.bx.size()), f.bx.data(), f.by.data(),
                        nullptr),
              0);
  }
}

const std::vector<PwlCase> &pwl_cases() {
  const Function abs01{1, 0, -1, 1, {0}, {0}};
  static const std::vector<PwlCase> v = {
      // y only in the objective: the hinge of |x|.  max y - x, x in [-3, 4].
      {"abs_hinge", -1, {-1, 1}, {-3, 0}, {4, 1e20}, "CC", {}, "", {}, {abs01}, true},
      // y may only fall (z >= y, min z): tangent rows y >= -x, y >= x.
      {"abs_tangent", 1, {0.2, 0, 1}, {-3, -1e20, -1e20}, {4, 1e20, 1e20}, "CCC", {{0, -1, 1}, {1, 0, 0}}, "GG",
       {0, -2}, {abs01}, true},
      // A function that is neither convex nor concave, with rays: segments.
      {"zigzag_segments", -1, {0.3, 1, 0}, {-5, -1e20, 0}, {5, 1e20, 3}, "CCI", {{1, 0, -1}}, "L", {1.5},
       {{1, 0, 2, -1, {-2, 0, 1, 3}, {1, -1, 2, 0}}}, false},
      // Three points on one line (-3, 3), (-1, 1), (1, -1) among others: the
      // middle one adds no segment of its own.
      {"collinear_points", -1, {0.3, 1, 0}, {-5, -1e20, 0}, {5, 1e20, 3}, "CCI", {{1, 0, -1}}, "L", {1.5},
       {{1, 0, 2, -1, {-3, -1, 1, 2, 4}, {3, 1, -1, 2, 0}}}, false},
      // A jump at 0 from 0 to 1: max y - 0.5 x on [-1, 1] takes the upper step.
      {"jump", -1, {-0.5, 1}, {-1, -1e20}, {1, 1e20}, "CC", {}, "", {}, {{1, 0, 0, 0, {-1, 0, 0, 1}, {0, 0, 1, 1}}},
       false},
      // A concave f (slopes 2, 1, -1) met from below: y may rise (max z,
      // z <= y), so the tangent rows y <= f serve.
      {"concave_tangent", -1, {0, 0, 1}, {-2, -1e20, -1e20}, {6, 1e20, 1e20}, "CCC", {{0, -1, 1}}, "L", {0},
       {{1, 0, 2, -1, {0, 2}, {0, 2}}}, false},
      // x fixed by its bounds: the shortcut rows on y.
      {"fixed_argument", 1, {0, 1}, {2, -1e20}, {2, 1e20}, "CC", {}, "", {}, {{1, 0, 1, 3, {0, 4}, {0, 4}}}, false},
      // Bounds of x inside one segment: one equation.
      {"one_segment", -1, {1, 1}, {1, -1e20}, {3, 1e20}, "CC", {}, "", {}, {{1, 0, 0, 0, {0, 4, 6}, {0, 8, 2}}},
       false},
      // Slopes 1, 3 with a jump of height 2 between: counting the jump as a
      // slope makes f look convex, and tangent rows would cut off f(0.5) = 0.5
      // (min z, z >= y, x >= 0.5).
      {"jump_looks_convex", 1, {0, 0, 1}, {0, -1e20, -1e20}, {2, 1e20, 1e20}, "CCC", {{0, -1, 1}, {1, 0, 0}}, "GG",
       {0, 0.5}, {{1, 0, 1, 3, {0, 1, 1, 2}, {0, 1, 3, 6}}}, false},
      // Two functions sharing the argument.
      {"two_functions", 1, {0, 1, 1}, {-4, -1e20, -1e20}, {4, 1e20, 1e20}, "CCC", {{1, 0, 0}}, "G", {-1},
       {{1, 0, -1, 1, {0}, {0}}, {2, 0, 0.5, -2, {1}, {1}}}, false},
  };
  return v;
}

class PwlSolve : public ::testing::TestWithParam<std::tuple<PwlCase, int>> {};

TEST_P(PwlSolve, MatchesHandModel) {
  const PwlCase &c = std::get<0>(GetParam());
  const int preind = std::get<1>(GetParam());
  double zp = 0;
  std::vector<double> xp;
  ASSERT_TRUE(gctest::same_optimum_as_hand_model(
      c, pwl_hand_model(c), preind, [&](VRNENVptr e, VRNLPptr l) { add_functions(e, l, c); }, &zp, &xp));
  // y = f(x) at the incumbent, as the test evaluates f.
  for (const Function &f : c.fns) {
    const std::vector<double> ys = values_at(f, xp[f.x], c.lb[f.x], c.ub[f.x]);
    ASSERT_FALSE(ys.empty()) << xp[f.x];
    bool on = false;
    for (double w : ys) on = on || std::fabs(w - xp[f.y]) <= 1e-6 * (1 + std::fabs(w));
    EXPECT_TRUE(on) << "x " << xp[f.x] << " y " << xp[f.y];
  }
  gctest::expect_feasible(c, xp, zp);
}

INSTANTIATE_TEST_SUITE_P(Cases, PwlSolve, ::testing::Combine(::testing::ValuesIn(pwl_cases()), ::testing::Values(0, 1)),
                         case_name<PwlSolve::ParamType>);

}  // namespace

namespace {

// The formulation each case gets (presolve on): columns and rows the
// reformulation adds to a copy of the model, and the entries of its compact
// indicator set (one per switched side: the search enforces them).
TEST(PwlSolve, EachCaseTakesItsFormulation) {
  struct Want {
    const char *name;
    int columns, rows, entries;
  } wants[] = {
      {"abs_hinge", 3, 2, 2},           // u1, u2, z; two equations; u1 and u2 switched by z
      {"abs_tangent", 0, 2, 0},         // y >= -x, y >= x
      {"concave_tangent", 0, 3, 0},     // y <= 2x, y <= x, y <= 4 - x
      {"fixed_argument", 0, 2, 0},      // y >= 4 - 2, y <= 2
      {"one_segment", 0, 1, 0},         // one equation
      // Two ray segments meeting at the jump, each switched by its binary
      // (w <= 0 or w >= 0 when on, w = 0 when off), and the three sums.
      {"jump", 4, 3, 4},
      // The same shape.
      {"jump_looks_convex", 4, 3, 4},
  };
  for (const Want &w : wants) {
    SCOPED_TRACE(w.name);
    const PwlCase *c = nullptr;
    for (const PwlCase &k : pwl_cases())
      if (k.name == w.name) c = &k;
    ASSERT_NE(c, nullptr);
    vtest::DenseModel m(c->objsen, c->obj, c->lb, c->ub, c->rows, c->sense, c->rhs);
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, c->ctype.c_str()), 0);
    add_functions(m.env, m.lp, *c);
    int st = -1;
    VRNLPptr copy = VRNcloneprob(m.env, m.lp, &st);
    ASSERT_EQ(st, 0);
    const int n = VRNgetnumcols(m.env, copy), r = VRNgetnumrows(m.env, copy);
    ASSERT_EQ(gc_reformulate_constraints(reinterpret_cast<Environment *>(m.env), reinterpret_cast<vrnlp *>(copy),
                                         nullptr, 0, nullptr),
              0);
    EXPECT_EQ(VRNgetnumcols(m.env, copy) - n, w.columns);
    EXPECT_EQ(VRNgetnumrows(m.env, copy) - r, w.rows);
    const auto *set = static_cast<const IndicatorSet *>(reinterpret_cast<vrnlp *>(copy)->data->indicators);
    EXPECT_EQ(set ? set->count : 0, w.entries);
    // A second call changes nothing.
    ASSERT_EQ(gc_reformulate_constraints(reinterpret_cast<Environment *>(m.env), reinterpret_cast<vrnlp *>(copy),
                                         nullptr, 0, nullptr),
              0);
    EXPECT_EQ(VRNgetnumcols(m.env, copy) - n, w.columns);
    VRNfreeprob(m.env, &copy);
  }
}

}  // namespace

// --- minimum and maximum expressions --------------------------------------------

namespace {

struct MinMaxCase {
  std::string name;
  int objsen;
  std::vector<double> obj, lb, ub;
  std::string ctype;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  bool is_min;
  int y;
  std::vector<std::vector<double>> exprs;  // dense over the columns
  double constant;                         // 1e20 (min) / -1e20 (max): none
};

void PrintTo(const MinMaxCase &c, std::ostream *os) { *os << c.name; }

const std::vector<MinMaxCase> &minmax_cases() {
  static const std::vector<MinMaxCase> v = {
      // max y = min(x0, x1, 5) with x0 + x1 <= 8: y = 4.
      {"min_maximized", -1, {0, 0, 1}, {0, 0, -1e20}, {10, 10, 1e20}, "CCC", {{1, 1, 0}}, "L", {8}, true, 2,
       {{1, 0, 0}, {0, 1, 0}}, 5},
      // min y = min(x0, x1) with x0 + x1 >= 6: y = 0 needs the exact minimum.
      {"min_minimized", 1, {0, 0, 1}, {0, 0, -1e20}, {10, 10, 1e20}, "CCC", {{1, 1, 0}}, "G", {6}, true, 2,
       {{1, 0, 0}, {0, 1, 0}}, 1e20},
      // The constant lies below every expression: y = -3.
      {"min_constant_dominates", -1, {0, 0, 1}, {0, 0, -1e20}, {10, 10, 1e20}, "CCC", {}, "", {}, true, 2,
       {{1, 0, 0}, {0, 1, 0}}, -3},
      // min y = max(x0 - x1, 2 - x0, x1) over integers, x0 + x1 = 5.
      {"max_minimized", 1, {0, 0, 1}, {0, 0, -1e20}, {5, 5, 1e20}, "IIC", {{1, 1, 0}}, "E", {5}, false, 2,
       {{1, -1, 0}, {-1, 0, 0}, {0, 1, 0}}, -1e20},
      // y only in a row y <= 10 with min z + ...: the maximum needs no binaries.
      {"max_free_fall", 1, {1, 1, 0, 0.5}, {0, 0, -1e20, 0}, {6, 6, 1e20, 20}, "CCCC",
       {{0, 0, 1, 0}, {1, 1, 0, -1}, {-1, 0, 0, 0}}, "LGL", {10, 3, -1}, false, 2, {{1, 0, 0, 0}, {0, 2, 0, 0}}, 4},
      // min -2 x1 - 3 x0 - 6 x2 - 6 x3 s.t. -2 x1 + x2 + 2 y <= 2,
      // y = max(x1, -3 x1), x1 integer in -3..0, y in [-60, 3], the other
      // columns fixed (x0 = 0, x2 = x3 = 1, x4 = 0): only x1 = 0 (y = 0) is
      // feasible.  The row leaves y room up to 1/2 above its maximum, which
      // the side the linearization relaxes (y only needs to rise to it) must
      // not keep in the answer.
      {"max_row_room", 1, {-3, -2, -6, -6, 0, 0}, {0, -3, 1, 1, 0, -60}, {0, 0, 1, 1, 0, 3}, "BIBICC",
       {{0, -2, 1, 0, 0, 2}}, "L", {2}, false, 5, {{0, 1, 0, 0, 0, 0}, {0, -3, 0, 0, 0, 0}}, -1e20},
  };
  return v;
}

// The hand model: y <= e_k (min) or y >= e_k (max) for every candidate, and a
// binary per candidate forcing y onto it by a big-M row, one of them chosen.
MinMaxCase minmax_hand_model(const MinMaxCase &c) {
  MinMaxCase h = c;
  std::vector<std::vector<double>> cand = c.exprs;
  std::vector<double> cconst(cand.size(), 0.0);
  const bool has_c = c.is_min ? c.constant < 1e20 : c.constant > -1e20;
  if (has_c) {
    cand.push_back(std::vector<double>(c.obj.size(), 0.0));
    cconst.push_back(c.constant);
  }
  const double s = c.is_min ? 1 : -1;
  // Range of y from the candidates' ranges.
  double ylo = 1e20, yhi = 1e20;
  std::vector<double> lo(cand.size()), hi(cand.size());
  for (size_t k = 0; k < cand.size(); ++k) {
    bounds_of(cand[k], c.lb, c.ub, &lo[k], &hi[k]);
    lo[k] += cconst[k];
    hi[k] += cconst[k];
    ylo = std::min(ylo, s > 0 ? lo[k] : -hi[k]);
    yhi = std::min(yhi, s > 0 ? hi[k] : -lo[k]);
  }
  const size_t n0 = c.obj.size();
  for (size_t k = 0; k < cand.size(); ++k) {
    h.obj.push_back(0);
    h.lb.push_back(0);
    h.ub.push_back(1);
    h.ctype.push_back('B');
  }
  const size_t n = h.obj.size();
  for (auto &r : h.rows) r.resize(n, 0.0);
  std::vector<double> pick(n, 0.0);
  for (size_t k = 0; k < cand.size(); ++k) {
    // s (y - e_k) <= 0 always; s (e_k - y) <= M (1 - b_k).
    std::vector<double> r(n, 0.0), f(n, 0.0);
    for (size_t j = 0; j < n0; ++j) {
      r[j] = -s * cand[k][j];
      f[j] = s * cand[k][j];
    }
    r[c.y] += s;
    f[c.y] -= s;
    const double M = (s > 0 ? hi[k] : -lo[k]) - ylo;
    f[n0 + k] = M;
    h.rows.push_back(r);
    h.sense.push_back('L');
    h.rhs.push_back(s * cconst[k]);
    h.rows.push_back(f);
    h.sense.push_back('L');
    h.rhs.push_back(M - s * cconst[k]);
    pick[n0 + k] = 1;
  }
  h.rows.push_back(pick);
  h.sense.push_back('G');
  h.rhs.push_back(1);
  (void)yhi;
  h.exprs.clear();
  return h;
}

// Adds the expression of c to a problem.
void add_minmax(VRNENVptr env, VRNLPptr lp, const MinMaxCase &c) {
  if (c.exprs.empty()) return;
  std::vector<VRNDIM> beg;
  std::vector<int> ind;
  std::vector<double> val;
  for (const auto &e : c.exprs) {
    beg.push_back(static_cast<int>(ind.size()));
    for (size_t j = 0; j < e.size(); ++j)
      if (e[j] != 0) {
        ind.push_back(static_cast<int>(j));
        val.push_back(e[j]);
      }
  }
  const int nexpr = static_cast<int>(c.exprs.size()), nnz = static_cast<int>(ind.size());
  EXPECT_EQ(c.is_min ? VRNEaddminexpr(env, lp, c.y, nexpr, nnz, beg.data(), c.constant, ind.data(), val.data(), nullptr)
                     : VRNEaddmaxexpr(env, lp, c.y, nexpr, nnz, beg.data(), c.constant, ind.data(), val.data(), nullptr),
            0);
}

class MinMaxSolve : public ::testing::TestWithParam<std::tuple<MinMaxCase, int>> {};

TEST_P(MinMaxSolve, MatchesHandModel) {
  const MinMaxCase &c = std::get<0>(GetParam());
  const int preind = std::get<1>(GetParam());
  double zg = 0;
  std::vector<double> xg;
  ASSERT_TRUE(gctest::same_optimum_as_hand_model(
      c, minmax_hand_model(c), preind, [&](VRNENVptr e, VRNLPptr l) { add_minmax(e, l, c); }, &zg, &xg));
  double v = c.constant;
  for (const auto &e : c.exprs) v = c.is_min ? std::min(v, activity(e, xg)) : std::max(v, activity(e, xg));
  EXPECT_NEAR(xg[c.y], v, 1e-6 * (1 + std::fabs(v)));
  gctest::expect_feasible(c, xg, zg);
}

INSTANTIATE_TEST_SUITE_P(Cases, MinMaxSolve,
                         ::testing::Combine(::testing::ValuesIn(minmax_cases()), ::testing::Values(0, 1)),
                         case_name<MinMaxSolve::ParamType>);

// A maximum whose constant is the only candidate left: max -6 x0 + 3.56 y
// s.t. 5 x0 - y <= -4, y = max(x1, -3 x1 + 2 x0, 3), x0 integer in -1..2, x1
// binary fixed at 0.  Presolve rules out the first two candidates' binaries
// and probing fixes the constant's binary at 1; its indicator "y <= 3" must
// then become a bound of y instead of leaving with its fixed column (y = 4
// would pass the rows and fail the maximum, and the search ended infeasible).
// The optimum by enumeration of x0, with heuristics off so that the search
// itself must find it.
TEST(MinMaxSolve, ConstantCandidateFixedByProbingKeepsItsBound) {
  double best = -1e75;
  for (int x0 = -1; x0 <= 2; ++x0) {
    const double y = std::max({0.0, 2.0 * x0, 3.0});
    if (5 * x0 - y <= -4) best = std::max(best, -6.0 * x0 + 3.56 * y);
  }
  for (int preind : {1, 0}) {
    SCOPED_TRACE("presolve " + std::to_string(preind));
    vtest::ApiEnv e;
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
    ASSERT_EQ(VRNsetlongparam(e.env, VRN_PARAM_HEURFREQ, -1), 0);
    int st = 0;
    VRNLPptr lp = VRNcreateprob(e.env, &st, "probed");
    const double obj[3] = {-6, 0, 3.56}, lb[3] = {-1, 0, -60}, ub[3] = {2, 0, 60}, rhs[1] = {-4};
    const int beg[3] = {0, 1, 1}, cnt[3] = {1, 0, 1}, ind[2] = {0, 0};
    const double val[2] = {5, -1};
    ASSERT_EQ(VRNcopylp(e.env, lp, 3, 1, -1, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(VRNcopyctype(e.env, lp, "IBC"), 0);
    const int eb[2] = {0, 1}, ei[3] = {1, 1, 0};
    const double ev[3] = {1, -3, 2};
    ASSERT_EQ(VRNEaddmaxexpr(e.env, lp, 2, 2, 3, eb, 3, ei, ev, nullptr), 0);
    ASSERT_EQ(VRNmipopt(e.env, lp), 0);
    const int stat = VRNgetstat(e.env, lp);
    EXPECT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
    double z = 0, x[3] = {0, 0, 0};
    if (stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) {
      EXPECT_EQ(VRNgetobjval(e.env, lp, &z), 0);
      EXPECT_EQ(VRNgetx(e.env, lp, x, 0, 2), 0);
      EXPECT_NEAR(z, best, 1e-6);
      EXPECT_NEAR(x[2], std::max({x[1], -3 * x[1] + 2 * x[0], 3.0}), 1e-6);
      EXPECT_LE(5 * x[0] - x[2], -4 + 1e-6);
    }
    VRNfreeprob(e.env, &lp);
  }
}

// A minimum whose expressions have unbounded linear parts (x0 free, no bound
// on it but the rows) is searched as any other once presolve has bounded
// them from the rows: min y + x0, y = min(x0, 2 x1), x0 - x1 >= -4, x0 <= 3,
// x1 integer in 0..3.  Both terms grow with x0, so x0 = x1 - 4 for each x1
// and the optimum is the best of min(2 x1 - 8, 3 x1 - 4): -8 at x1 = 0.
TEST(MinMaxSolve, ExpressionsWithUnboundedLinearParts) {
  double best = 1e75;
  for (int x1 = 0; x1 <= 3; ++x1) best = std::min(best, std::min(2.0 * x1 - 8, 3.0 * x1 - 4));
  {
    vtest::ApiEnv e;
    int st = 0;
    VRNLPptr lp = VRNcreateprob(e.env, &st, "free_expression");
    const double obj[3] = {1, 0, 1}, lb[3] = {-1e20, 0, -1e20}, ub[3] = {1e20, 3, 1e20}, rhs[2] = {-4, 3};
    const int beg[3] = {0, 2, 3}, cnt[3] = {2, 1, 0}, ind[3] = {0, 1, 0};
    const double val[3] = {1, 1, -1};
    ASSERT_EQ(VRNcopylp(e.env, lp, 3, 2, 1, obj, rhs, "GL", beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(VRNcopyctype(e.env, lp, "CIC"), 0);
    const int eb[2] = {0, 1}, ei[2] = {0, 1};
    const double ev[2] = {1, 2};
    ASSERT_EQ(VRNEaddminexpr(e.env, lp, 2, 2, 2, eb, 1e20, ei, ev, nullptr), 0);
    ASSERT_EQ(VRNmipopt(e.env, lp), 0) << e.take();
    ASSERT_EQ(VRNgetstat(e.env, lp), VRNMIP_OPTIMAL);
    double z = 0, x[3] = {0, 0, 0};
    ASSERT_EQ(VRNgetobjval(e.env, lp, &z), 0);
    ASSERT_EQ(VRNgetx(e.env, lp, x, 0, 2), 0);
    EXPECT_NEAR(z, best, 1e-6);
    EXPECT_NEAR(x[2], std::min(x[0], 2 * x[1]), 1e-6);
    EXPECT_NEAR(x[2] + x[0], z, 1e-6);
    EXPECT_GE(x[0] - x[1], -4 - 1e-6);
    EXPECT_LE(x[0], 3 + 1e-6);
    EXPECT_NEAR(x[1], std::round(x[1]), 1e-6);
    VRNfreeprob(e.env, &lp);
  }
}

// One thread, gaps 0 and the presolve switch: the search that the enumerated
// cases below must finish at their optimum.
bool exact_single_thread(VRNENVptr env, int preind) {
  return VRNsetintparam(env, VRN_PARAM_PREIND, preind) == 0 && VRNsetintparam(env, VRN_PARAM_THREADS, 1) == 0 &&
         VRNsetdblparam(env, VRN_PARAM_EPGAP, 0.0) == 0 && VRNsetdblparam(env, VRN_PARAM_EPAGAP, 0.0) == 0;
}

// Solves lp and checks that it ends optimal at best, the optimum found by
// enumeration: the incumbent (n columns) meets the model's conditions (holds,
// with a tolerance) and gives best, and so does the reported objective.
template <class Holds, class Value>
void solve_to_enumerated_optimum(VRNENVptr env, VRNLPptr lp, int n, Holds holds, Value value, double best) {
  ASSERT_EQ(VRNmipopt(env, lp), 0);
  const int stat = VRNgetstat(env, lp);
  ASSERT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
  std::vector<double> x(n);
  double z = 0;
  EXPECT_EQ(VRNgetx(env, lp, x.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_TRUE(holds(x.data(), 1e-6));
  EXPECT_NEAR(value(x.data()), best, 1e-6);
  EXPECT_NEAR(z, best, 1e-6);
}

// y6 = max(-3 x5, -x4, 0), y7 = min(-3 x2 - x1, -1) and y8 = pwl(x4) with
// x1, x2, x3, x5 fixed, x0 in 0..3, x4 in -3..-1: the search branches on the
// indicator column of the maximum's candidate -x4 after a strong-branching
// trial has fixed it at 1 (its down child is infeasible) while its indicator
// is still violated.  The up child must keep that column at 1: with the
// general-integer rule (floor of the value plus one) it got the bound 2, and
// with presolve off the search ended infeasible.  The optimum by enumeration
// of x0 and x4, the incumbent checked on the rows and the functions.
TEST(MinMaxSolve, IndicatorColumnFixedByStrongBranchingStillBranchesUp) {
  const double obj[9] = {-4, -5, 6, -8, -5, 4, 2.24, -4.45, 8.17};
  const double lb[9] = {0, -3, 0, -3, -3, 1, -60, -60, -60}, ub[9] = {3, -3, 0, -3, -1, 1, 60, 60, 60};
  const double r0[9] = {-3, -1, 1, 5, 0, 0, 2, 3, -2}, r1[9] = {-4, -2, 0, 0, 0, 0, 0, 0, -2};
  const double bx[3] = {-2, 0, 2}, by[3] = {-2, -1, -2};
  auto pwl = [&](double v) {
    if (v <= bx[0]) return by[0] + -3 * (v - bx[0]);
    for (int k = 0; k < 2; ++k)
      if (v <= bx[k + 1]) return by[k] + (by[k + 1] - by[k]) / (bx[k + 1] - bx[k]) * (v - bx[k]);
    return by[2] + -3 * (v - bx[2]);
  };
  auto complete = [&](double x0, double x4) {
    std::vector<double> x = {x0, -3, 0, -3, x4, 1, 0, 0, 0};
    x[6] = std::max({-3 * x[5], -x[4], 0.0});
    x[7] = std::min(-3 * x[2] - x[1], -1.0);
    x[8] = pwl(x[4]);
    return x;
  };
  auto dot = [](const double *a, const std::vector<double> &x) {
    double v = 0;
    for (int j = 0; j < 9; ++j) v += a[j] * x[j];
    return v;
  };
  double best = -1e75;
  for (int x0 = 0; x0 <= 3; ++x0)
    for (int x4 = -3; x4 <= -1; ++x4) {
      const std::vector<double> x = complete(x0, x4);
      if (dot(r0, x) <= -15 + 1e-9 && dot(r1, x) >= -3 - 1e-9) best = std::max(best, dot(obj, x));
    }
  ASSERT_GT(best, -1e75);
  for (int preind : {0, 1}) {
    SCOPED_TRACE("presolve " + std::to_string(preind));
    vtest::ApiEnv e;
    ASSERT_TRUE(exact_single_thread(e.env, preind));
    int st = 0;
    VRNLPptr lp = VRNcreateprob(e.env, &st, "strong-fixed");
    std::vector<int> beg(9), cnt(9), ind;
    std::vector<double> val;
    for (int j = 0; j < 9; ++j) {
      beg[j] = static_cast<int>(ind.size());
      for (int i = 0; i < 2; ++i)
        if (const double a = i == 0 ? r0[j] : r1[j]; a != 0) {
          ind.push_back(i);
          val.push_back(a);
        }
      cnt[j] = static_cast<int>(ind.size()) - beg[j];
    }
    const double rhs[2] = {-15, -3};
    ASSERT_EQ(VRNcopylp(e.env, lp, 9, 2, -1, obj, rhs, "LG", beg.data(), cnt.data(), ind.data(), val.data(), lb, ub,
                        nullptr),
              0);
    ASSERT_EQ(VRNcopyctype(e.env, lp, "IIBIIICCC"), 0);
    const int mb[3] = {0, 1, 2}, mi[3] = {5, 4, 0};
    const double mv[3] = {-3, -1, 0};
    ASSERT_EQ(VRNEaddmaxexpr(e.env, lp, 6, 2, 2, mb, 0, mi, mv, nullptr), 0);
    const int nb[1] = {0}, ni[2] = {2, 1};
    const double nv[2] = {-3, -1};
    ASSERT_EQ(VRNEaddminexpr(e.env, lp, 7, 1, 2, nb, -1, ni, nv, nullptr), 0);
    ASSERT_EQ(VRNaddpwl(e.env, lp, 8, 4, -3, -3, 3, bx, by, nullptr), 0);
    ASSERT_EQ(VRNmipopt(e.env, lp), 0);
    const int stat = VRNgetstat(e.env, lp);
    EXPECT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
    if (stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) {
      std::vector<double> x(9);
      double z = 0;
      EXPECT_EQ(VRNgetobjval(e.env, lp, &z), 0);
      EXPECT_EQ(VRNgetx(e.env, lp, x.data(), 0, 8), 0);
      const std::vector<double> f = complete(std::round(x[0]), std::round(x[4]));
      for (int j = 0; j < 9; ++j) EXPECT_NEAR(x[j], f[j], 1e-6) << "column " << j;
      EXPECT_LE(dot(r0, x), -15 + 1e-6);
      EXPECT_GE(dot(r1, x), -3 - 1e-6);
      EXPECT_NEAR(z, best, 1e-6);
      EXPECT_NEAR(dot(obj, x), best, 1e-6);
    }
    VRNfreeprob(e.env, &lp);
  }
}

// min 1.39 x0 - 5.51 x1 s.t. 7 x0 + 3 x1 >= -14, 6 x0 - 3 x1 = 3,
// x2 + x3 >= 1, x2 = 1 -> -2 x0 - x1 <= 0, x3 = 1 -> 3 x0 - x1 <= 0, x0
// integer in -3..0, x1 in [-9, 0]: infeasible (enumerated below).  Presolve
// removes x3 (x2 is fixed at 0 and the row then fixes x3 at 1) before the
// second indicator, moved onto x0 by the aggregator, is found violated by the
// bounds; fixing the removed x3 at 0 did nothing and the indicator was
// dropped, so the search found a point the problem refuses and ended with
// status 110 instead of proving the infeasibility.
TEST(IndicatorSolve, ViolatedIndicatorOfARemovedColumnProvesInfeasibility) {
  int feasible = 0;
  for (int x0 = -3; x0 <= 0; ++x0) {
    const double x1 = 2.0 * x0 - 1;
    if (x1 < -9 || x1 > 0 || 7 * x0 + 3 * x1 < -14) continue;
    for (int x2 = 0; x2 <= 1; ++x2)
      for (int x3 = 0; x3 <= 1; ++x3)
        if (x2 + x3 >= 1 && (!x2 || -2 * x0 - x1 <= 0) && (!x3 || 3 * x0 - x1 <= 0)) ++feasible;
  }
  ASSERT_EQ(feasible, 0);
  for (int preind : {1, 0}) {
    SCOPED_TRACE("presolve " + std::to_string(preind));
    vtest::ApiEnv e;
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_PREIND, preind), 0);
    ASSERT_EQ(VRNsetintparam(e.env, VRN_PARAM_THREADS, 1), 0);
    int st = 0;
    VRNLPptr lp = VRNcreateprob(e.env, &st, "removed-indicator");
    const double obj[4] = {1.39, -5.51, 0, 0}, lb[4] = {-3, -9, 0, 0}, ub[4] = {0, 0, 1, 1}, rhs[3] = {-14, 3, 1};
    const int beg[4] = {0, 2, 4, 5}, cnt[4] = {2, 2, 1, 1}, ind[6] = {0, 1, 0, 1, 2, 2};
    const double val[6] = {7, 6, 3, -3, 1, 1};
    ASSERT_EQ(VRNcopylp(e.env, lp, 4, 3, 1, obj, rhs, "GEG", beg, cnt, ind, val, lb, ub, nullptr), 0);
    ASSERT_EQ(VRNcopyctype(e.env, lp, "ICBB"), 0);
    const int li[2] = {0, 1};
    const double l1[2] = {-2, -1}, l2[2] = {3, -1};
    ASSERT_EQ(VRNaddindconstr(e.env, lp, 2, 0, 2, 0, 'L', li, l1, nullptr), 0);
    ASSERT_EQ(VRNaddindconstr(e.env, lp, 3, 0, 2, 0, 'L', li, l2, nullptr), 0);
    ASSERT_EQ(VRNmipopt(e.env, lp), 0);
    const int stat = VRNgetstat(e.env, lp);
    EXPECT_TRUE(stat == VRNMIP_INFEASIBLE || stat == VRNMIP_INForUNBD) << stat;
    VRNfreeprob(e.env, &lp);
  }
}

// max 7 x0 - 9 x1 - 5 x2 - 5 x4 - 4 x5 - 1.04 y s.t. x0 + 6 x1 - 4 x3 + x5 = 0,
// -x0 + 2 x2 - 2 y <= 4, -1 <= -4 x0 + 5 x2 - y <= 5, y = min(3 x4, x5 - 2 x1,
// 2), x3 = 0 -> x5 = -1, x3 = 1 -> -3 x1 - x5 <= -1; x0 in -1..2, x2 = 1,
// x4 in -1..1, x5 in -3..0.  Presolve replaces the indicator column x3 by
// another column (x3 = t), which it then fixes: the indicator that column
// settles was left out of the presolved problem with its column, and the
// search found points the problem refuses (status 110).  The optimum by
// enumeration; the incumbent checked on the rows, the minimum and the
// indicators.
TEST(IndicatorSolve, IndicatorOnAReplacedColumnKeepsItsConstraint) {
  struct Point {
    double x[7];
  };
  auto value = [](const double *x) { return 7 * x[0] - 9 * x[1] - 5 * x[2] - 5 * x[4] - 4 * x[5] - 1.04 * x[6]; };
  auto holds = [](const double *x, double tol) {
    const double r2 = -4 * x[0] + 5 * x[2] - x[6];
    const double y = std::min({3 * x[4], x[5] - 2 * x[1], 2.0});
    return std::fabs(x[0] + 6 * x[1] - 4 * x[3] + x[5]) <= tol && -x[0] + 2 * x[2] - 2 * x[6] <= 4 + tol &&
           r2 >= -1 - tol && r2 <= 5 + tol && std::fabs(x[6] - y) <= tol &&
           (x[3] > 0.5 || std::fabs(x[5] + 1) <= tol) && (x[3] < 0.5 || -3 * x[1] - x[5] <= -1 + tol);
  };
  double best = -1e75;
  for (int x0 = -1; x0 <= 2; ++x0)
    for (int x1 = 0; x1 <= 1; ++x1)
      for (int x3 = 0; x3 <= 1; ++x3)
        for (int x4 = -1; x4 <= 1; ++x4)
          for (int x5 = -3; x5 <= 0; ++x5) {
            Point p{{double(x0), double(x1), 1, double(x3), double(x4), double(x5), 0}};
            p.x[6] = std::min({3.0 * x4, x5 - 2.0 * x1, 2.0});
            if (holds(p.x, 1e-9)) best = std::max(best, value(p.x));
          }
  ASSERT_GT(best, -1e75);
  for (int preind : {1, 0}) {
    SCOPED_TRACE("presolve " + std::to_string(preind));
    vtest::ApiEnv e;
    ASSERT_TRUE(exact_single_thread(e.env, preind));
    int st = 0;
    VRNLPptr lp = VRNcreateprob(e.env, &st, "replaced-indicator");
    const double obj[7] = {7, -9, -5, 0, -5, -4, -1.04}, lb[7] = {-1, 0, 1, 0, -1, -3, -60},
                 ub[7] = {2, 1, 1, 1, 1, 0, 60}, rhs[3] = {0, 4, -1}, rng[3] = {0, 0, 6};
    const int beg[7] = {0, 3, 4, 6, 7, 7, 8}, cnt[7] = {3, 1, 2, 1, 0, 1, 2};
    const int ind[10] = {0, 1, 2, 0, 1, 2, 0, 0, 1, 2};
    const double val[10] = {1, -1, -4, 6, 2, 5, -4, 1, -2, -1};
    ASSERT_EQ(VRNcopylp(e.env, lp, 7, 3, -1, obj, rhs, "ELR", beg, cnt, ind, val, lb, ub, rng), 0);
    ASSERT_EQ(VRNcopyctype(e.env, lp, "IBIBIIC"), 0);
    const int mb[2] = {0, 1}, mi[3] = {4, 5, 1};
    const double mv[3] = {3, 1, -2};
    ASSERT_EQ(VRNEaddminexpr(e.env, lp, 6, 2, 3, mb, 2, mi, mv, nullptr), 0);
    const int i1[1] = {5}, i2[2] = {1, 5};
    const double v1[1] = {1}, v2[2] = {-3, -1};
    ASSERT_EQ(VRNaddindconstr(e.env, lp, 3, 1, 1, -1, 'E', i1, v1, nullptr), 0);
    ASSERT_EQ(VRNaddindconstr(e.env, lp, 3, 0, 2, -1, 'L', i2, v2, nullptr), 0);
    solve_to_enumerated_optimum(e.env, lp, 7, holds, value, best);
    VRNfreeprob(e.env, &lp);
  }
}

// min 9 x0 - 4 x1 + 5 x3 - 7.36 x4, x4 = max(2 x3, -x3), x3 = 1 -> 7 x2 = 1
// (written once as 3 x2 + 4 x2, once as 7 x2), x0 = 1, x1 and x3 binary, x2
// integer in -1..2: no integer x2 meets the indicator, so x3 = 0.  The
// indicator's bound 1/7 on the integer x2 was kept as it was, with presolve
// (the aggregator moved it from the expression's column onto x2) and without
// it, and probing and the search then lost the optimum (objective 9 or status
// 103).  The optimum by enumeration; the incumbent checked on the maximum and
// the indicator.
TEST(IndicatorSolve, FractionalEqualityOnAnIntegerColumnKeepsItsIndicatorOff) {
  auto value = [](const double *x) { return 9 * x[0] - 4 * x[1] + 5 * x[3] - 7.36 * x[4]; };
  auto holds = [](const double *x, double tol) {
    return std::fabs(x[0] - 1) <= tol && std::fabs(x[4] - std::max(2 * x[3], -x[3])) <= tol &&
           (x[3] < 0.5 || std::fabs(7 * x[2] - 1) <= tol);
  };
  double best = 1e75;
  for (int x1 = 0; x1 <= 1; ++x1)
    for (int x2 = -1; x2 <= 2; ++x2)
      for (int x3 = 0; x3 <= 1; ++x3) {
        const double x[5] = {1, double(x1), double(x2), double(x3), std::max(2.0 * x3, -1.0 * x3)};
        if (holds(x, 1e-9)) best = std::min(best, value(x));
      }
  ASSERT_LT(best, 1e75);
  for (int split : {1, 0})
    for (int preind : {1, 0}) {
      SCOPED_TRACE("split " + std::to_string(split) + ", presolve " + std::to_string(preind));
      vtest::ApiEnv e;
      ASSERT_TRUE(exact_single_thread(e.env, preind));
      int st = 0;
      VRNLPptr lp = VRNcreateprob(e.env, &st, "fractional-equality");
      const double obj[5] = {9, -4, 0, 5, -7.36}, lb[5] = {1, 0, -1, 0, -4}, ub[5] = {1, 1, 2, 1, 60};
      ASSERT_EQ(VRNnewcols(e.env, lp, 5, obj, lb, ub, "IBIBC", nullptr), 0);
      const int mb[2] = {0, 1}, mi[2] = {3, 3};
      const double mv[2] = {2, -1};
      ASSERT_EQ(VRNEaddmaxexpr(e.env, lp, 4, 2, 2, mb, -1e20, mi, mv, nullptr), 0);
      const int li[2] = {2, 2};
      const double two[2] = {3, 4}, one[1] = {7};
      ASSERT_EQ(VRNaddindconstr(e.env, lp, 3, 0, split ? 2 : 1, 1, 'E', li, split ? two : one, nullptr), 0);
      solve_to_enumerated_optimum(e.env, lp, 5, holds, value, best);
      VRNfreeprob(e.env, &lp);
    }
}

// max -5 x0 + 5 x1 - 3 x2 + x3 + 7 x4 + 7.3 x5 s.t. -17 <= -4 x1 - x2 + 4 x3
// - 5 x4 + 2 x5 <= -15, 3 x4 <= 1, x5 = min(-x2 + 3 x4), x4 = 0 -> -3 x1 >=
// -7; x0 in 1..4, x1 in 1..3, x2 in -1..1, x3 in -2..0 integers, x4 binary.
// The indicator bounds the integer x1 by 7/3: kept unrounded, the search took
// it as the column's upper bound, and the cuts derived from it (mixed-integer
// rounding and others) cut off the optimum x1 = 2; with presolve off the
// search ended at -6.3 or infeasible.  The optimum by enumeration; the
// incumbent checked on the rows, the minimum and the indicator.
TEST(IndicatorSolve, FractionalBoundOnAnIntegerColumnIsRounded) {
  auto value = [](const double *x) { return -5 * x[0] + 5 * x[1] - 3 * x[2] + x[3] + 7 * x[4] + 7.3 * x[5]; };
  auto holds = [](const double *x, double tol) {
    const double r0 = -4 * x[1] - x[2] + 4 * x[3] - 5 * x[4] + 2 * x[5];
    return r0 >= -17 - tol && r0 <= -15 + tol && 3 * x[4] <= 1 + tol && std::fabs(x[5] - (-x[2] + 3 * x[4])) <= tol &&
           (x[4] > 0.5 || -3 * x[1] >= -7 - tol);
  };
  double best = -1e75;
  for (int x0 = 1; x0 <= 4; ++x0)
    for (int x1 = 1; x1 <= 3; ++x1)
      for (int x2 = -1; x2 <= 1; ++x2)
        for (int x3 = -2; x3 <= 0; ++x3)
          for (int x4 = 0; x4 <= 1; ++x4) {
            const double x[6] = {double(x0), double(x1), double(x2), double(x3), double(x4), -x2 + 3.0 * x4};
            if (x[5] >= -2 && x[5] <= 4 && holds(x, 1e-9)) best = std::max(best, value(x));
          }
  ASSERT_GT(best, -1e75);
  for (int preind : {0, 1}) {
    SCOPED_TRACE("presolve " + std::to_string(preind));
    vtest::ApiEnv e;
    ASSERT_TRUE(exact_single_thread(e.env, preind));
    int st = 0;
    VRNLPptr lp = VRNcreateprob(e.env, &st, "fractional-bound");
    const double obj[6] = {-5, 5, -3, 1, 7, 7.3}, lb[6] = {1, 1, -1, -2, 0, -2}, ub[6] = {4, 3, 1, 0, 1, 4};
    const double rhs[2] = {-17, 1}, rng[2] = {2, 0};
    const int beg[6] = {0, 0, 1, 2, 3, 5}, cnt[6] = {0, 1, 1, 1, 2, 1}, ind[6] = {0, 0, 0, 0, 1, 0};
    const double val[6] = {-4, -1, 4, -5, 3, 2};
    ASSERT_EQ(VRNcopylp(e.env, lp, 6, 2, -1, obj, rhs, "RL", beg, cnt, ind, val, lb, ub, rng), 0);
    ASSERT_EQ(VRNcopyctype(e.env, lp, "IIIIBC"), 0);
    const int mb[1] = {0}, mi[2] = {2, 4};
    const double mv[2] = {-1, 3};
    ASSERT_EQ(VRNEaddminexpr(e.env, lp, 5, 1, 2, mb, 1e20, mi, mv, nullptr), 0);
    const int li[1] = {1};
    const double lv[1] = {-3};
    ASSERT_EQ(VRNaddindconstr(e.env, lp, 4, 1, 1, -7, 'G', li, lv, nullptr), 0);
    solve_to_enumerated_optimum(e.env, lp, 6, holds, value, best);
    VRNfreeprob(e.env, &lp);
  }
}

// Bad input to the bodies: every index the record would keep is checked.
TEST(MinMaxSolve, BadInputIsRefused) {
  vtest::DenseModel m(1, {0, 0, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, "L", {3});
  auto *env = reinterpret_cast<Environment *>(m.env);
  auto *lp = reinterpret_cast<vrnlp *>(m.lp);
  const int64_t beg[2] = {0, 1};
  const int ind[2] = {0, 1}, bad[2] = {0, 3};
  const double val[2] = {1, 1};
  EXPECT_EQ(gc_add_min_expr(env, lp, 3, 2, 2, beg, 0, ind, val, nullptr), VRNERR_INDEX_RANGE);
  EXPECT_EQ(gc_add_min_expr(env, lp, -1, 2, 2, beg, 0, ind, val, nullptr), VRNERR_INDEX_RANGE);
  EXPECT_NE(gc_add_min_expr(env, lp, 2, 2, 2, beg, 0, bad, val, nullptr), 0);
  const int64_t backwards[2] = {1, 0}, beyond[2] = {0, 5};
  EXPECT_EQ(gc_add_max_expr(env, lp, 2, 2, 2, backwards, 0, ind, val, nullptr), VRNERR_INDEX_RANGE);
  EXPECT_EQ(gc_add_max_expr(env, lp, 2, 2, 2, beyond, 0, ind, val, nullptr), VRNERR_INDEX_RANGE);
  EXPECT_EQ(gc_add_max_expr(env, lp, 2, 2, 2, nullptr, 0, ind, val, nullptr), VRNERR_NULL_POINTER);
  EXPECT_EQ(gc_add_max_expr(env, lp, 2, -1, 2, beg, 0, ind, val, nullptr), VRNERR_BAD_ARGUMENT);
  EXPECT_EQ(VRNEgetnumgconstrs(m.env, m.lp, 7) + VRNEgetnumgconstrs(m.env, m.lp, 8), 0);
  const int ibeg[2] = {0, 1};
  EXPECT_EQ(VRNEaddminexpr(m.env, m.lp, 2, 2, 2, ibeg, 0, ind, val, "m"), 0);
  EXPECT_EQ(VRNEgetnumgconstrs(m.env, m.lp, 7), 1);
  // The check: y within the tolerance of the smaller expression.
  const MinMaxExpr *r = gc_minmax_at(gc_store_of(lp), 7, 0);
  ASSERT_NE(r, nullptr);
  const double at[3] = {0.4, 0.7, 0}, ok[3] = {0.4, 0.7, 0}, high[3] = {0.4, 0.7, 0.5};
  (void)at;
  const GcKindOps *ops = gc_kind_ops(env, 7);
  EXPECT_EQ(ops->check(env, r, ok, nullptr), 1);  // min(0.4, 0.7, 0) = 0
  EXPECT_EQ(ops->check(env, r, high, nullptr), 0);
}

}  // namespace
