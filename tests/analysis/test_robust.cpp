// Robust optimization (VRNrobustopt): counterparts solved by hand, the
// recording of the robust solution, the checks of the deviation problems and
// their sign normalization, and that the nominal problem comes back as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "test_support.h"

namespace {

constexpr int kThreads = 1067;   // VRN_PARAM_THREADS

// A small problem given by columns and dense rows.
struct Lp {
  int objsen = 1;
  std::vector<double> obj, lb, ub;
  std::string ctype;                       // empty: continuous
  std::vector<std::vector<double>> rows;   // dense rows
  std::string sense;
  std::vector<double> rhs;
};

VRNLPptr load(VRNENVptr env, const Lp &p, const char *name) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name);
  EXPECT_EQ(st, 0);
  const int n = static_cast<int>(p.obj.size());
  EXPECT_EQ(VRNnewcols(env, lp, n, p.obj.data(), p.lb.data(), p.ub.data(), p.ctype.empty() ? nullptr : p.ctype.c_str(),
                       nullptr),
            0);
  std::vector<int> beg, ind;
  std::vector<double> val;
  for (const auto &row : p.rows) {
    beg.push_back(static_cast<int>(ind.size()));
    for (int j = 0; j < n; ++j)
      if (row[j] != 0) {
        ind.push_back(j);
        val.push_back(row[j]);
      }
  }
  if (!p.rows.empty()) {
    EXPECT_EQ(VRNaddrows(env, lp, 0, static_cast<int>(p.rows.size()), static_cast<int>(ind.size()), p.rhs.data(),
                         p.sense.c_str(), beg.data(), ind.data(), val.data(), nullptr, nullptr),
              0);
  }
  if (p.objsen != 1) {
    EXPECT_EQ(VRNchgobjsen(env, lp, p.objsen), 0);
  }
  return lp;
}

// The problem as an MPS file, read back into a string (the file is named for
// this process: runs side by side never write the same one).
std::string mps_text(VRNENVptr env, VRNLPptr lp, const std::string &tag) {
  const std::string path = ::testing::TempDir() + "robust_" + std::to_string(getpid()) + "_" + tag + ".mps";
  EXPECT_EQ(VRNwriteprob(env, lp, path.c_str(), "MPS"), 0);
  std::string text;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
    std::fclose(f);
  }
  std::remove(path.c_str());
  return text;
}

// A deviation problem of the nominal's shape: objective, dense rows (only the
// numbers matter), senses copied from the nominal.
Lp deviation(const Lp &nominal, std::vector<double> obj, std::vector<std::vector<double>> rows = {},
             std::vector<double> rhs = {}) {
  Lp d;
  const size_t n = nominal.obj.size(), m = nominal.rows.size();
  d.obj = obj.empty() ? std::vector<double>(n, 0) : obj;
  d.lb.assign(n, 0);
  d.ub.assign(n, 0);
  d.rows = rows.empty() ? std::vector<std::vector<double>>(m, std::vector<double>(n, 0)) : rows;
  d.sense = nominal.sense;
  d.rhs = rhs.empty() ? std::vector<double>(m, 0) : rhs;
  return d;
}

struct Case {
  std::string name;
  Lp nominal, down, up;           // nominal, first (downward) and second (upward) deviation problems
  std::vector<double> budgets;    // row budgets; empty passes null (defaults)
  double objective_budget;
  int status;                     // expected solution status
  double objval;                  // expected robust objective
  std::vector<double> x;          // expected column values
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::vector<Case> cases() {
  std::vector<Case> t;
  // min x, x >= 2, upward cost deviation 0.5.
  Lp cost{1, {1}, {0}, {10}, "", {{1}}, "G", {2}};
  // Budget 1: z0 + q >= 0.5 x costs 0.5 x, so the robust cost of x is 1.5.
  t.push_back({"cost_budget_one", cost, deviation(cost, {0}), deviation(cost, {0.5}), {0}, 1.0, 1, 3.0, {2}});
  // Budget 0: the nominal problem.
  t.push_back({"cost_budget_zero", cost, deviation(cost, {0}), deviation(cost, {0.5}), {0}, 0.0, 1, 2.0, {2}});
  // Default budget: one uncertain cost, 0.5 x 1: 0.5 z0 + q >= ... takes z0 = 1.
  t.push_back({"cost_default_budget", cost, deviation(cost, {0}), deviation(cost, {0.5}), {}, -1.0, 1, 2.5, {2}});
  // max x, 2 x <= 4, coefficient up by 2 with row budget 1: 4 x <= 4.
  Lp row{-1, {1}, {0}, {10}, "", {{2}}, "L", {4}};
  t.push_back({"coefficient_up", row, deviation(row, {}), deviation(row, {}, {{2}}), {1}, 0.0, 1, 1.0, {1}});
  // The same row with the default budget: 1 nonzero, min(0.5, 1) = 0.5: 3 x <= 4.
  t.push_back({"coefficient_default_budget", row, deviation(row, {}), deviation(row, {}, {{2}}), {}, 0.0, 1, 4.0 / 3.0,
               {4.0 / 3.0}});
  // max x, x <= 4 with the right-hand side down by 1 (budget 1): x <= 3.
  Lp rhs{-1, {1}, {0}, {10}, "", {{1}}, "L", {4}};
  t.push_back({"rhs_down", rhs, deviation(rhs, {}, {}, {-1}), deviation(rhs, {}), {1}, 0.0, 1, 3.0, {3}});
  // An uncertain coefficient of an 'E' row fixes its column at 0 for the solve.
  Lp eq{1, {-2, -1}, {0, 0}, {1, 1}, "", {{1, 1}}, "E", {1}};
  t.push_back({"equality_coefficient", eq, deviation(eq, {}), deviation(eq, {}, {{0.5, 0}}), {1}, 0.0, 1, -1.0,
               {0, 1}});
  // ... and its default budget 0 ignores the uncertainty.
  t.push_back({"equality_default_budget", eq, deviation(eq, {}), deviation(eq, {}, {{0.5, 0}}), {}, 0.0, 1, -2.0,
               {1, 0}});
  // An uncertain right-hand side of an 'E' row: infeasible without a solve.
  t.push_back({"equality_rhs", eq, deviation(eq, {}, {}, {-0.1}), deviation(eq, {}), {1}, 0.0, 3, 0, {}});
  // min x over [-1, 1] with cost deviations both ways: split into x+ and x-;
  // at x = -1 the downward deviation costs 0.5.
  Lp straddle{1, {1}, {-1}, {1}, "", {{1}}, "G", {-5}};
  t.push_back({"split_column", straddle, deviation(straddle, {-0.5}), deviation(straddle, {0.5}), {0}, 1.0, 1, -0.5,
               {-1}});
  return t;
}

class RobustCounterpart : public ::testing::TestWithParam<Case> {};

TEST_P(RobustCounterpart, SolvesAndRestores) {
  const Case &c = GetParam();
  vtest::ApiEnv E;
  VRNENVptr env = E.env;
  VRNLPptr lp = load(env, c.nominal, "nominal");
  VRNLPptr down = load(env, c.down, "down");
  VRNLPptr up = load(env, c.up, "up");
  // The nominal problem solved first: its solution must not outlive the
  // robust call, and the robust call works on a problem a simplex has left.
  ASSERT_EQ(VRNlpopt(env, lp), 0);
  const std::string before = mps_text(env, lp, "before");
  std::vector<double> budgets = c.budgets;
  ASSERT_EQ(VRNrobustopt(env, lp, down, up, budgets.empty() ? nullptr : budgets.data(), c.objective_budget), 0);
  EXPECT_EQ(VRNgetstat(env, lp), c.status);
  EXPECT_EQ(mps_text(env, lp, "after"), before);
  EXPECT_EQ(VRNgetnumcols(env, lp), static_cast<int>(c.nominal.obj.size()));
  EXPECT_EQ(VRNgetnumrows(env, lp), static_cast<int>(c.nominal.rows.size()));
  if (c.status == 1) {
    EXPECT_EQ(VRNgetmethod(env, lp), 14);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, c.objval, 1e-9);
    std::vector<double> x(c.x.size());
    ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], c.x[j], 1e-9) << j;
    // Row slacks follow from the values: rhs - activity.
    std::vector<double> slack(c.nominal.rows.size());
    ASSERT_EQ(VRNgetslack(env, lp, slack.data(), 0, static_cast<int>(slack.size()) - 1), 0);
    for (size_t i = 0; i < slack.size(); ++i) {
      double activity = 0;
      for (size_t j = 0; j < x.size(); ++j) activity += c.nominal.rows[i][j] * c.x[j];
      EXPECT_NEAR(slack[i], c.nominal.rhs[i] - activity, 1e-9) << i;
    }
  } else {
    double z = 0;
    EXPECT_NE(VRNgetobjval(env, lp, &z), 0);
  }
  VRNfreeprob(env, &up);
  VRNfreeprob(env, &down);
  VRNfreeprob(env, &lp);
}

INSTANTIATE_TEST_SUITE_P(HandSolved, RobustCounterpart, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return info.param.name; });

// A MIP: the robust solution becomes the incumbent and the only MIP start.
TEST(RobustMip, IncumbentAndSoleStart) {
  vtest::ApiEnv E;
  VRNENVptr env = E.env;
  // min x + y, x >= 1.5, y >= 0.5 (y continuous), cost of x up by 0.5.
  Lp nominal{1, {1, 1}, {0, 0}, {10, 10}, "IC", {{1, 0}, {0, 1}}, "GG", {1.5, 0.5}};
  VRNLPptr lp = load(env, nominal, "nominal");
  VRNLPptr down = load(env, deviation(nominal, {}), "down");
  VRNLPptr up = load(env, deviation(nominal, {0.5, 0}), "up");
  // Two starts of the caller's, which the robust one replaces.
  const int beg[2] = {0, 1};
  const int ind[2] = {0, 0};
  const double val[2] = {5, 6};
  const int effort[2] = {0, 0};
  ASSERT_EQ(VRNaddmipstarts(env, lp, 2, 2, beg, ind, val, effort, nullptr), 0);
  const std::string before = mps_text(env, lp, "mip_before");
  std::vector<double> budgets = {0, 0};
  ASSERT_EQ(VRNrobustopt(env, lp, down, up, budgets.data(), 1.0), 0);
  const int stat = VRNgetstat(env, lp);
  EXPECT_TRUE(stat == 101 || stat == 102) << stat;
  EXPECT_EQ(mps_text(env, lp, "mip_after"), before);
  std::vector<double> x(2);
  ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, 1), 0);
  EXPECT_NEAR(x[0], 2, 1e-9);
  EXPECT_NEAR(x[1], 0.5, 1e-9);
  ASSERT_EQ(VRNgetnummipstarts(env, lp), 1);
  int nz = 0, sbeg = 0, surplus = 0, level = 0;
  int sind[2] = {-1, -1};
  double sval[2] = {0, 0};
  ASSERT_EQ(VRNgetmipstarts(env, lp, &nz, &sbeg, sind, sval, &level, 2, &surplus, 0, 0), 0);
  ASSERT_EQ(nz, 2);
  EXPECT_EQ(sind[0], 0);
  EXPECT_NEAR(sval[0], 2, 1e-9);
  EXPECT_EQ(sind[1], 1);
  EXPECT_NEAR(sval[1], 0.5, 1e-9);
  VRNfreeprob(env, &up);
  VRNfreeprob(env, &down);
  VRNfreeprob(env, &lp);
}

// Deviation problems that do not match, or that deviate in the same direction
// at one position: 9017, and nothing of the three problems changes, also when
// the clash comes after a matrix entry that normalization would have moved.
TEST(RobustChecks, MismatchChangesNothing) {
  Lp nominal{1, {1, 1}, {0, 0}, {10, 10}, "", {{1, 1}, {1, -1}}, "GL", {1, 2}};
  struct Bad {
    std::string name;
    Lp down, up;
  };
  Lp fewer = deviation(nominal, {});
  fewer.obj.pop_back();
  fewer.lb.pop_back();
  fewer.ub.pop_back();
  for (auto &r : fewer.rows) r.pop_back();
  Lp other_sense = deviation(nominal, {});
  other_sense.sense = "GG";
  const std::vector<Bad> bad = {
      {"one_column_fewer", fewer, deviation(nominal, {})},
      {"other_sense", deviation(nominal, {}), other_sense},
      {"same_signed_cost", deviation(nominal, {1, 0}), deviation(nominal, {1, 0})},
      // Column 0's entry -1 of the second problem has no partner in the first
      // and would move there; column 1 then clashes (-3 and -2).
      {"clash_after_move", deviation(nominal, {}, {{0, -3}, {0, 0}}), deviation(nominal, {}, {{-1, -2}, {0, 0}})},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.name);
    vtest::ApiEnv E;
    VRNENVptr env = E.env;
    VRNLPptr lp = load(env, nominal, "nominal");
    VRNLPptr down = load(env, b.down, "down");
    VRNLPptr up = load(env, b.up, "up");
    const std::string n0 = mps_text(env, lp, "n0"), d0 = mps_text(env, down, "d0"), u0 = mps_text(env, up, "u0");
    const int st = VRNrobustopt(env, lp, down, up, nullptr, 1.0);
    EXPECT_EQ(st, 9017);
    EXPECT_EQ(mps_text(env, lp, "n1"), n0);
    EXPECT_EQ(mps_text(env, down, "d1"), d0);
    EXPECT_EQ(mps_text(env, up, "u1"), u0);
    VRNfreeprob(env, &up);
    VRNfreeprob(env, &down);
    VRNfreeprob(env, &lp);
  }
}

// Sign normalization: afterwards the first problem holds every downward and
// the second every upward deviation, position by position.
TEST(RobustChecks, NormalizesSigns) {
  vtest::ApiEnv E;
  VRNENVptr env = E.env;
  Lp nominal{1, {1, 1, 1}, {0, 0, 0}, {10, 10, 10}, "", {{1, 1, 1}}, "G", {1}};
  // Objective pairs (-2, 3) stay, (3, -2) and (0, -2) swap; the matrix entry
  // -0.5 of the second problem in column 2 moves to the first.
  VRNLPptr lp = load(env, nominal, "nominal");
  VRNLPptr down = load(env, deviation(nominal, {-2, 3, 0}, {{0.25, 0, 0}}), "down");
  VRNLPptr up = load(env, deviation(nominal, {3, -2, -2}, {{0, 0, -0.5}}), "up");
  ASSERT_EQ(VRNrobustopt(env, lp, down, up, nullptr, 0.0), 0);
  std::vector<double> d(3), u(3);
  ASSERT_EQ(VRNgetobj(env, down, d.data(), 0, 2), 0);
  ASSERT_EQ(VRNgetobj(env, up, u.data(), 0, 2), 0);
  EXPECT_EQ(d, (std::vector<double>{-2, -2, -2}));
  EXPECT_EQ(u, (std::vector<double>{3, 3, 0}));
  double a = 1, b = 1;
  ASSERT_EQ(VRNgetcoef(env, down, 0, 2, &a), 0);
  ASSERT_EQ(VRNgetcoef(env, up, 0, 2, &b), 0);
  EXPECT_EQ(a, -0.5);
  EXPECT_EQ(b, 0);
  ASSERT_EQ(VRNgetcoef(env, down, 0, 0, &a), 0);
  ASSERT_EQ(VRNgetcoef(env, up, 0, 0, &b), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0.25);
  VRNfreeprob(env, &up);
  VRNfreeprob(env, &down);
  VRNfreeprob(env, &lp);
}

// afiro against deviations of 1% of its numbers: two runs at 1 and at 4
// threads give the same solution and ticks, and afiro comes back unchanged.
TEST(RobustRuns, RepeatAtAnyThreadCount) {
  double objval[2][2], ticks[2][2];
  for (int t = 0; t < 2; ++t)
    for (int run = 0; run < 2; ++run) {
      vtest::ApiEnv E;
      VRNENVptr env = E.env;
      ASSERT_EQ(VRNsetintparam(env, kThreads, t == 0 ? 1 : 4), 0);
      VRNLPptr lp = vtest::read_netlib(env, "afiro");
      VRNLPptr down = vtest::read_netlib(env, "afiro");
      VRNLPptr up = vtest::read_netlib(env, "afiro");
      ASSERT_TRUE(lp && down && up);
      // The deviations: -1% and +1% of each matrix coefficient, right-hand
      // side and cost (signs fixed by the normalization).
      const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
      for (VRNLPptr p : {down, up}) {
        const double f = p == down ? -0.01 : 0.01;
        // Bounds do not deviate.
        std::vector<int> cols(n);
        std::vector<double> zero(n, 0);
        for (int j = 0; j < n; ++j) cols[j] = j;
        ASSERT_EQ(VRNchgbds(env, p, n, cols.data(), std::string(n, 'B').c_str(), zero.data()), 0);
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < m; ++i) {
            double v = 0;
            ASSERT_EQ(VRNgetcoef(env, p, i, j, &v), 0);
            if (v != 0) {
              ASSERT_EQ(VRNchgcoef(env, p, i, j, f * std::fabs(v)), 0);
            }
          }
        for (int j = 0; j < n; ++j) {
          double v = 0;
          ASSERT_EQ(VRNgetobj(env, p, &v, j, j), 0);
          v = f * std::fabs(v);
          ASSERT_EQ(VRNchgobj(env, p, 1, &j, &v), 0);
        }
        for (int i = 0; i < m; ++i) {
          double v = 0;
          ASSERT_EQ(VRNgetrhs(env, p, &v, i, i), 0);
          v = f * std::fabs(v);
          ASSERT_EQ(VRNchgrhs(env, p, 1, &i, &v), 0);
        }
      }
      const std::string before = mps_text(env, lp, "afiro_before");
      double t0 = 0, t1 = 0;
      ASSERT_EQ(VRNgetdettime(env, &t0), 0);
      ASSERT_EQ(VRNrobustopt(env, lp, down, up, nullptr, -1.0), 0);
      ASSERT_EQ(VRNgetdettime(env, &t1), 0);
      EXPECT_EQ(VRNgetstat(env, lp), 1);
      ASSERT_EQ(VRNgetobjval(env, lp, &objval[t][run]), 0);
      ticks[t][run] = t1 - t0;
      EXPECT_EQ(mps_text(env, lp, "afiro_after"), before);
      // The robust optimum costs at least the nominal one (afiro minimizes).
      EXPECT_GE(objval[t][run], vtest::netlib_optimum("afiro") - 1e-6);
      VRNfreeprob(env, &up);
      VRNfreeprob(env, &down);
      VRNfreeprob(env, &lp);
    }
  EXPECT_EQ(objval[0][0], objval[0][1]);
  EXPECT_EQ(objval[0][0], objval[1][0]);
  EXPECT_EQ(objval[1][0], objval[1][1]);
  EXPECT_EQ(ticks[0][0], ticks[0][1]);
  EXPECT_EQ(ticks[0][0], ticks[1][0]);
  EXPECT_EQ(ticks[1][0], ticks[1][1]);
}

}  // namespace

namespace {

// A limit that stops the robust solve, and a missing deviation problem: the
// call ends, afiro and the parameters come back as they were.
TEST(RobustLimits, ModelAndParametersComeBack) {
  constexpr int kItLim = 1020, kIntSolPrefix = 2143;
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    vtest::ApiEnv E;
    VRNENVptr env = E.env;
    VRNLPptr lp = vtest::read_netlib(env, "afiro");
    ASSERT_NE(lp, nullptr);
    const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
    Lp shape;
    shape.obj.assign(n, 0);
    shape.lb.assign(n, 0);
    shape.ub.assign(n, 0);
    shape.rows.assign(m, std::vector<double>(n, 0));
    shape.sense.resize(m);
    ASSERT_EQ(VRNgetsense(env, lp, shape.sense.data(), 0, m - 1), 0);
    shape.rhs.assign(m, 0);
    Lp upward = shape;
    for (int j = 0; j < n; ++j) upward.obj[j] = 0.1;
    VRNLPptr down = load(env, shape, "down");
    VRNLPptr up = load(env, upward, "up");
    ASSERT_EQ(VRNsetintparam(env, kItLim, 0), 0);
    ASSERT_EQ(VRNsetstrparam(env, kIntSolPrefix, "keep"), 0);
    const std::string before = mps_text(env, lp, "limit_before");
    const int st = VRNrobustopt(env, lp, variant == 0 ? down : nullptr, up, nullptr, -1.0);
    if (variant == 0) {
      EXPECT_EQ(st, 0);
      EXPECT_NE(VRNgetstat(env, lp), 1);
    } else {
      EXPECT_NE(st, 0);
    }
    EXPECT_EQ(mps_text(env, lp, "limit_after"), before);
    int itlim = -1;
    ASSERT_EQ(VRNgetintparam(env, kItLim, &itlim), 0);
    EXPECT_EQ(itlim, 0);
    char prefix[600] = {};
    ASSERT_EQ(VRNgetstrparam(env, kIntSolPrefix, prefix), 0);
    EXPECT_STREQ(prefix, "keep");
    VRNfreeprob(env, &up);
    VRNfreeprob(env, &down);
    VRNfreeprob(env, &lp);
  }
}

}  // namespace

namespace {

// A solved MIP whose equality row gets an uncertain right-hand side: status 3
// and no incumbent left from the earlier solve.
TEST(RobustMip, InfeasibleVerdictDropsTheIncumbent) {
  vtest::ApiEnv E;
  VRNENVptr env = E.env;
  Lp nominal{1, {1, 1}, {0, 0}, {10, 10}, "II", {{1, 1}}, "E", {3}};
  VRNLPptr lp = load(env, nominal, "nominal");
  VRNLPptr down = load(env, deviation(nominal, {}, {}, {-0.5}), "down");
  VRNLPptr up = load(env, deviation(nominal, {}), "up");
  ASSERT_EQ(VRNmipopt(env, lp), 0);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
  std::vector<double> budgets = {1};
  ASSERT_EQ(VRNrobustopt(env, lp, down, up, budgets.data(), 0.0), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 3);
  EXPECT_NE(VRNgetobjval(env, lp, &z), 0);
  VRNfreeprob(env, &up);
  VRNfreeprob(env, &down);
  VRNfreeprob(env, &lp);
}

}  // namespace
