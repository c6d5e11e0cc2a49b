// Inequality strengthening and bound tightening from one row: the worked rows
// of the strengthener, its switches and modes, and brute force over tiny
// random rows (every integer point of the bounds that satisfies the row
// satisfies the rewritten row, and no tightened bound cuts off such a point).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mip/cuts/sep_tighten.h"
#include "mip/structure/row_strengthen.h"
#include "../heur/offerlog.h"
#include "lpopt/lpopt.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Ineq {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
};

struct Result {
  Ineq row;
  int status;
};

Result strengthen(Environment *env, const std::string &ctype, const std::vector<double> &lb,
                  const std::vector<double> &ub, int mode, Ineq in, std::vector<int32_t> *companion = nullptr) {
  int count = static_cast<int>(in.ind.size());
  in.ind.resize(in.ind.size() + lb.size());
  in.val.resize(in.val.size() + lb.size());
  int status = -1;
  heur_strengthen_inequality(env, ctype.c_str(), lb.data(), ub.data(), mode, &count, &in.rhs, in.ind.data(),
                             in.val.data(), companion ? companion->data() : nullptr, &status);
  in.ind.resize(count);
  in.val.resize(count);
  if (companion) companion->resize(count);
  return {in, status};
}

// The row's coefficient of column j (0 when absent).
double coef(const Ineq &r, int j) {
  double a = 0;
  for (size_t k = 0; k < r.ind.size(); ++k)
    if (r.ind[k] == j) a += r.val[k];
  return a;
}

// Calls f on every integer point of the box.
void for_each_point(const std::vector<double> &lb, const std::vector<double> &ub,
                    const std::function<void(const std::vector<double> &)> &f) {
  const size_t n = lb.size();
  std::vector<double> x(lb);
  std::function<void(size_t)> rec = [&](size_t j) {
    if (j == n) return f(x);
    for (double v = lb[j]; v <= ub[j] + 1e-9; v += 1) {
      x[j] = v;
      rec(j + 1);
    }
  };
  rec(0);
}

double activity(const Ineq &r, const std::vector<double> &x) {
  double a = 0;
  for (size_t k = 0; k < r.ind.size(); ++k) a += r.val[k] * x[r.ind[k]];
  return a;
}

struct Worked {
  const char *what;
  std::string ctype;
  std::vector<double> lb, ub;
  int mode;
  Ineq in;
  Ineq expected;   // coefficients by column (absent: 0) and right-hand side
  int status;
};

TEST(HeurStrengthenInequality, WorkedRows) {
  vtest::TestEnv t;
  const std::vector<double> b0(3, 0.0), b1(3, 1.0);
  const Worked table[] = {
      {"3x <= 7, x integer in [0, 10]", "I", {0}, {10}, 3, {{0}, {3}, 7}, {{0}, {3}, 6}, 1},
      {"3x <= 7, x continuous", "C", {0}, {10}, 3, {{0}, {3}, 7}, {{0}, {3}, 7}, 0},
      {"equal magnitudes, b a multiple", "BBB", b0, b1, 3, {{0, 1, 2}, {1, 1, 1}, 2}, {{0, 1, 2}, {1, 1, 1}, 2}, 0},
      {"two-level rewrite", "BBB", b0, b1, 3, {{0, 1, 2}, {3, 2, 2}, 4}, {{0, 1, 2}, {2, 1, 1}, 2}, 2},
      {"two-level, then cardinality", "BBB", b0, b1, 3, {{0, 1, 2}, {3, 3, 2}, 5}, {{0, 1}, {1, 1}, 1}, 2},
      {"coefficient tightening", "BBB", b0, b1, 3, {{0, 1, 2}, {2, 2, 3}, 5}, {{0, 1, 2}, {2, 2, 2}, 4}, 2},
      {"multiplier rounding", "BB", {0, 0}, {1, 1}, 3, {{0, 1}, {1.5, 1.5}, 1}, {{0, 1}, {1, 1}, 0}, 3},
      {"mode 2: divisor rounding only", "BB", {0, 0}, {1, 1}, 2, {{0, 1}, {1.5, 1.5}, 1}, {{0, 1}, {1.5, 1.5}, 0},
       2},
      {"mode 5 is mode 3", "BB", {0, 0}, {1, 1}, 5, {{0, 1}, {1.5, 1.5}, 1}, {{0, 1}, {1, 1}, 0}, 3},
      {"mode 0 does nothing", "BB", {0, 0}, {1, 1}, 0, {{0, 1}, {1.5, 1.5}, 1}, {{0, 1}, {1.5, 1.5}, 1}, 0},
      {"mode 1: no sweeps", "BBB", b0, b1, 1, {{0, 1, 2}, {3, 2, 2}, 4}, {{0, 1, 2}, {3, 2, 2}, 4}, 0},
      {"redundant row", "BBB", b0, b1, 3, {{0, 1, 2}, {1, 1, 1}, 3}, {{}, {}, 0}, 1},
      {"fixed column folded, then redundant", "BI", {0, 2}, {1, 2}, 3, {{0, 1}, {1, 2}, 5}, {{}, {}, 0}, 1},
      {"negative coefficient, single column", "I", {-10}, {10}, 3, {{0}, {-3}, 7}, {{0}, {-3}, 6}, 1},
      // The uniform reduction moves both binaries; the continuous column keeps
      // the multiplier rounding (which would give status 3) away.
      {"continuous entry: no roundings", "BBC", b0, b1, 3, {{0, 1, 2}, {1.5, 1.5, 0.001}, 1},
       {{0, 1, 2}, {0.6, 0.6, 0.001}, 0.1}, 2},
  };
  for (const Worked &w : table) {
    SCOPED_TRACE(w.what);
    const Result r = strengthen(t.env, w.ctype, w.lb, w.ub, w.mode, w.in);
    EXPECT_EQ(r.status, w.status);
    EXPECT_NEAR(r.row.rhs, w.expected.rhs, 1e-9);
    EXPECT_EQ(r.row.ind.size(), w.expected.ind.size());
    for (size_t k = 0; k < w.expected.ind.size(); ++k)
      EXPECT_NEAR(coef(r.row, w.expected.ind[k]), w.expected.val[k], 1e-9) << "column " << w.expected.ind[k];
  }
}

// 0.6 x1 + 0.6 x2 <= 1 is tightened to the excess: 0.2 x1 + 0.2 x2 <= 0.2.
TEST(HeurStrengthenInequality, TightensToTheExcessUpToRounding) {
  vtest::TestEnv t;
  const Result r = strengthen(t.env, "BB", {0, 0}, {1, 1}, 2, {{0, 1}, {0.6, 0.6}, 1});
  EXPECT_EQ(r.status, 2);
  ASSERT_EQ(r.row.ind.size(), 2u);
  EXPECT_NEAR(r.row.val[0], 0.2, 1e-9);
  EXPECT_NEAR(r.row.val[1], 0.2, 1e-9);
  EXPECT_NEAR(r.row.rhs, 0.2, 1e-9);
}

TEST(HeurStrengthenInequality, SwitchedOffByTheHiddenParameter) {
  vtest::TestEnv t;
  ASSERT_EQ(prm_set_int(t.env, 2084, 0), 0);
  const Result r = strengthen(t.env, "BBB", {0, 0, 0}, {1, 1, 1}, 3, {{0, 1, 2}, {3, 2, 2}, 4});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.row.val, (std::vector<double>{3, 2, 2}));
  EXPECT_EQ(r.row.rhs, 4);
}

TEST(HeurStrengthenInequality, CompanionFollowsEveryCompaction) {
  vtest::TestEnv t;
  // A fixed column first, a cardinality reduction dropping another later.
  std::vector<int32_t> comp{10, 11, 12, 13};
  const Result r = strengthen(t.env, "BBBB", {1, 0, 0, 0}, {1, 1, 1, 1}, 3, {{0, 1, 2, 3}, {1, 3, 3, 2}, 6}, &comp);
  ASSERT_EQ(comp.size(), r.row.ind.size());
  for (size_t k = 0; k < comp.size(); ++k) EXPECT_EQ(comp[k], r.row.ind[k] + 10);
  EXPECT_LT(r.row.ind.size(), 4u);
}

// Brute force: random rows over 0-1 and small general-integer columns, in
// every mode; each rewritten row keeps every integer point of the row.
TEST(HeurStrengthenInequality, KeepsEveryIntegerPointOfTinyRows) {
  vtest::TestEnv t;
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int> size(2, 5), kind(0, 3), coefficient(-9, 9), range(1, 3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int changed = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int n = size(gen);
    std::string ctype;
    std::vector<double> lb(n), ub(n);
    Ineq in;
    for (int j = 0; j < n; ++j) {
      const int k = kind(gen);
      ctype += k == 0 ? 'I' : 'B';
      lb[j] = k == 0 ? -1 : 0;
      ub[j] = k == 0 ? lb[j] + range(gen) : 1;
      if (k == 3 && trial % 7 == 0) lb[j] = ub[j] = 1;  // some fixed columns
      double a = coefficient(gen);
      if (a == 0) a = 1;
      if (trial % 3 == 0) a *= 0.5 + unit(gen);         // fractional coefficients
      in.ind.push_back(j);
      in.val.push_back(a);
    }
    double lo = 0, hi = 0;
    for (int j = 0; j < n; ++j) {
      lo += std::min(in.val[j] * lb[j], in.val[j] * ub[j]);
      hi += std::max(in.val[j] * lb[j], in.val[j] * ub[j]);
    }
    in.rhs = lo + (hi - lo) * unit(gen);
    if (trial % 5 == 0) in.rhs = std::round(in.rhs);
    const int mode = 1 + trial % 5;
    const Result r = strengthen(t.env, ctype, lb, ub, mode, in);
    changed += r.status != 0;
    for_each_point(lb, ub, [&](const std::vector<double> &x) {
      if (activity(in, x) <= in.rhs + 1e-9) {
        ASSERT_LE(activity(r.row, x), r.row.rhs + 1e-6)
            << "trial " << trial << " mode " << mode << " status " << r.status;
      }
    });
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(changed, 500);
}

TEST(HeurRoundByMultipliers, LeavesShortRowsAlone) {
  int count = 1;
  double rhs = 1;
  int32_t ind[] = {0};
  double val[] = {1.5};
  int changed = 0;
  WorkCounter wc{0, 0};
  heur_round_by_multipliers(1e-6, &count, &rhs, ind, val, nullptr, "B", &changed, &wc);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(val[0], 1.5);
  EXPECT_EQ(rhs, 1);
}

TEST(HeurTightenBoundsFromRow, TightensAndListsTheChanges) {
  vtest::TestEnv t;
  // 2 x0 + 3 x1 - y <= 4 over x0, x1 integer in [0, 5], y continuous in [0, 1].
  std::vector<double> lb{0, 0, 0}, ub{5, 5, 1};
  const int32_t ind[] = {0, 1, 2};
  const double val[] = {2, 3, -1};
  int changed = -1;
  int32_t cols[3] = {-1, -1, -1};
  heur_tighten_bounds_from_row(t.env, lb.data(), ub.data(), "IIC", 3, ind, 1e-5, 4, val, &changed, cols);
  // Minimum activity -1: x0 <= 2.5 -> 2, x1 <= 5/3 -> 1; y has no room to gain.
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(cols[0], 0);
  EXPECT_EQ(cols[1], 1);
  EXPECT_EQ(ub[0], 2);
  EXPECT_EQ(ub[1], 1);
  EXPECT_EQ(lb[2], 0);
  // An infinite bound in the minimum activity: nothing changes.
  std::vector<double> lb2{0, -1e20}, ub2{5, 5};
  const int32_t ind2[] = {0, 1};
  const double val2[] = {2, 1};
  heur_tighten_bounds_from_row(t.env, lb2.data(), ub2.data(), "II", 2, ind2, 1e-5, 4, val2, &changed, nullptr);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(ub2[0], 5);
  // Within the integrality tolerance of the next integer the bound rounds up
  // to it: 3 x <= 6 - 1e-6 leaves x <= 2.
  std::vector<double> lb3{0}, ub3{9};
  const int32_t ind3[] = {0};
  const double val3[] = {3};
  heur_tighten_bounds_from_row(t.env, lb3.data(), ub3.data(), "I", 1, ind3, 1e-5, 6 - 3e-5, val3, &changed, nullptr);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ub3[0], 2);
}

// Brute force: no tightened bound excludes an integer point of the row.
TEST(HeurTightenBoundsFromRow, KeepsEveryIntegerPoint) {
  vtest::TestEnv t;
  std::mt19937 gen(777);
  std::uniform_int_distribution<int> size(1, 4), coefficient(-7, 7), lower(-3, 1), range(0, 4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 2000; ++trial) {
    const int n = size(gen);
    std::vector<double> lb(n), ub(n);
    std::vector<int32_t> ind(n);
    std::vector<double> val(n);
    for (int j = 0; j < n; ++j) {
      lb[j] = lower(gen);
      ub[j] = lb[j] + range(gen);
      ind[j] = j;
      val[j] = coefficient(gen);
      if (val[j] == 0) val[j] = -2;
    }
    double lo = 0, hi = 0;
    for (int j = 0; j < n; ++j) {
      lo += std::min(val[j] * lb[j], val[j] * ub[j]);
      hi += std::max(val[j] * lb[j], val[j] * ub[j]);
    }
    const double rhs = lo + (hi - lo) * unit(gen);
    std::vector<double> nlb(lb), nub(ub);
    int changed = 0;
    heur_tighten_bounds_from_row(t.env, nlb.data(), nub.data(), std::string(n, 'I').c_str(), n, ind.data(), 1e-5, rhs,
                                 val.data(), &changed, nullptr);
    const Ineq row{ind, val, rhs};
    for_each_point(lb, ub, [&](const std::vector<double> &x) {
      if (activity(row, x) > rhs + 1e-9) return;
      for (int j = 0; j < n; ++j) {
        ASSERT_GE(x[j], nlb[j]) << "trial " << trial;
        ASSERT_LE(x[j], nub[j]) << "trial " << trial;
      }
    });
    if (::testing::Test::HasFatalFailure()) return;
  }
}


// Solution improvement on an LP whose integer columns are fixed at a poor
// point: the improved LP solution holds on the model and is better; with the
// cutoff at the improved value nothing is touched.
TEST(HeurImproveSolution, MovesIntegersAndPaysWithSingleRowColumns) {
  // min -5 x0 - 4 x1 - 3 x2 + 0.1 y: 2 x0 + 3 x1 + x2 <= 5, x0 + x1 + x2 + y = 3,
  // x binary, y continuous in [0, 10].
  heurtest::Loaded m({"improve", 1, {-5, -4, -3, 0.1}, {0, 0, 0, 0}, {1, 1, 1, 10}, {{2, 3, 1, 0}, {1, 1, 1, 1}},
                      "LE", {5, 3}, "BBBC"});
  auto *env = reinterpret_cast<Environment *>(m.env);
  auto *p = reinterpret_cast<vrnlp *>(m.lp);
  MipObject *mip = m.prepare();
  vrnlp *lp = p->relaxation_lp;
  auto solve_at = [&](const std::vector<double> &point) {
    for (int j = 0; j < 3; ++j) {
      const char b = 'B';
      ASSERT_EQ(lp_chg_bounds(env, lp, 1, &j, &b, &point[j]), 0);
    }
    ASSERT_EQ(opt_primal_internal(env, lp, nullptr), 0);
    ASSERT_TRUE(lp_is_optimal(lp));
  };
  auto value = [&]() {
    double z = 0;
    EXPECT_EQ(lp_get_objval(env, lp, &z), 0);
    return z;
  };
  ASSERT_NO_FATAL_FAILURE(solve_at({0, 0, 0}));
  const double before = value();
  ASSERT_NEAR(before, 0.3, 1e-9);
  // Unfixed for the improvement: the moves read the MIP object's bounds.
  double z = 0;
  ASSERT_EQ(heur_improve_solution(env, mip, p, lp, p->mip, nullptr, &z), 0);
  std::vector<double> x(4);
  ASSERT_EQ(lp_get_x(env, lp, x.data(), 0, 3), 0);
  EXPECT_LT(value(), before - 1);
  EXPECT_NEAR(z, value(), 1e-9);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[j], std::round(x[j]), 1e-9);
  EXPECT_LE(2 * x[0] + 3 * x[1] + x[2], 5 + 1e-9);
  EXPECT_NEAR(x[0] + x[1] + x[2] + x[3], 3, 1e-9);
  EXPECT_GE(x[3], -1e-9);
  // An LP solution that violates a model row is left alone: the LP's row 0
  // is relaxed to <= 10, and (1, 1, 1) breaks the model's <= 5.
  const int row = 0;
  const double wide = 10;
  ASSERT_EQ(lp_chg_rhs(env, lp, 1, &row, &wide), 0);
  ASSERT_NO_FATAL_FAILURE(solve_at({1, 1, 1}));
  const double violated = value();
  ASSERT_EQ(heur_improve_solution(env, mip, p, lp, p->mip, nullptr, &z), 0);
  EXPECT_EQ(value(), violated);
}

}  // namespace
