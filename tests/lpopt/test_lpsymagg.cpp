// LP symmetry aggregation: on LPs with interchangeable columns the orbit
// search merges columns and rows, the substitution line reports how many were
// eliminated, and the simplex, started from the aggregated solution spread
// over the orbits, ends at the optimum of the run without symmetry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lpopt/lpopt.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// An n x n assignment-like LP with capacities: max sum x_ij with row sums and
// column sums at most 1 and x_ij <= 0.75, every x_ij alike (the group S_n x S_n
// and the transposition of the square), plus one more column that is unique.
struct Square {
  std::vector<double> obj, lb, ub, rhs;
  std::vector<std::vector<double>> rows;
  std::string sense;
  explicit Square(int n) {
    const int cols = n * n + 1;
    obj.assign(cols, 1.0);
    obj[cols - 1] = 0.5;
    lb.assign(cols, 0.0);
    ub.assign(cols, 0.75);
    ub[cols - 1] = 2;
    for (int i = 0; i < n; ++i) {
      std::vector<double> r(cols, 0.0), c(cols, 0.0);
      for (int j = 0; j < n; ++j) {
        r[i * n + j] = 1;
        c[j * n + i] = 1;
      }
      r[cols - 1] = 1;
      c[cols - 1] = 1;
      rows.push_back(r);
      rows.push_back(c);
      sense += "LL";
      rhs.push_back(1);
      rhs.push_back(1);
    }
  }
};

struct Outcome {
  int status = -1;
  double objective = 0;
  std::string text;
};

Outcome solve(const Square &sq, int symmetry, int method) {
  vtest::DenseModel m(-1, sq.obj, sq.lb, sq.ub, sq.rows, sq.sense, sq.rhs, {},
                      {{VRN_PARAM_SYMMETRY, symmetry}});
  Outcome r;
  if (method == 6) {
    // The concurrent optimizer on two threads.
    VRNsetintparam(m.env, VRN_PARAM_LPMETHOD, 6);
    VRNsetintparam(m.env, VRN_PARAM_THREADS, 2);
    EXPECT_EQ(VRNlpopt(m.env, m.lp), 0);
  } else {
    EXPECT_EQ(method == 1 ? VRNprimopt(m.env, m.lp) : VRNdualopt(m.env, m.lp), 0);
  }
  r.status = VRNgetstat(m.env, m.lp);
  EXPECT_EQ(VRNgetobjval(m.env, m.lp, &r.objective), 0);
  r.text = m.out.text;
  return r;
}

TEST(LpSymmetryAggregation, SubstitutionLineAndTheOptimumOfTheRunWithout) {
  for (int n : {3, 5}) {
    const Square sq(n);
    for (int method : {1, 2, 6}) {
      const Outcome plain = solve(sq, 0, method);
      ASSERT_EQ(plain.status, VRN_STAT_OPTIMAL);
      EXPECT_EQ(plain.text.find("Symmetry aggregator"), std::string::npos);
      for (int level : {1, 3, 5}) {
        const Outcome agg = solve(sq, level, method);
        SCOPED_TRACE("n " + std::to_string(n) + " method " + std::to_string(method) + " level " +
                     std::to_string(level));
        EXPECT_EQ(agg.status, VRN_STAT_OPTIMAL);
        EXPECT_NEAR(agg.objective, plain.objective, 1e-9);
        // n*n + 1 columns fall into 2 classes, 2n rows into 1.
        const std::string line = "Symmetry aggregator did " + std::to_string(n * n + 1 + 2 * n - 3) +
                                 " additional substitutions.\n";
        // The concurrent clones run on the problem presolved once, without
        // the aggregation of their own.
        if (method != 6) {
          EXPECT_NE(agg.text.find(line), std::string::npos) << agg.text;
        }
      }
      // The automatic level leaves the simplex methods alone.
      const Outcome automatic = solve(sq, -1, method);
      EXPECT_EQ(automatic.text.find("Symmetry aggregator"), std::string::npos);
      EXPECT_NEAR(automatic.objective, plain.objective, 1e-9);
    }
  }
}

TEST(LpSymmetryAggregation, InternalLevelRevertsAfterOneCall) {
  const Square sq(3);
  vtest::DenseModel m(-1, sq.obj, sq.lb, sq.ub, sq.rows, sq.sense, sq.rhs, {}, {});
  auto *env = reinterpret_cast<Environment *>(m.env);
  env->mip_params->symmetry = 102;
  int64_t its = 0, ph1 = 0;
  ASSERT_EQ(opt_lp_symmetry_aggregate(env, reinterpret_cast<vrnlp *>(m.lp), 1, &its, &ph1), 0);
  EXPECT_EQ(env->mip_params->symmetry, 2);
  EXPECT_NE(m.out.text.find("Symmetry aggregator did"), std::string::npos);
}

// Four copies (a_i, b_i) with a_i + b_i <= 1 and the b summed at least 1,
// minimising sum b_i - a_i: the copies are alike until a bound sets one apart
// (a_1 at 0, b_1 at 1 below), and the aggregation must then keep it apart.
TEST(LpSymmetryAggregation, ColumnsOfOtherBoundsStayApart) {
  std::vector<double> obj, lb(8, 0.0), ub(8, 1.0);
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 4; ++i) {
    obj.insert(obj.end(), {-1.0, 1.0});
    std::vector<double> r(8, 0.0);
    r[2 * i] = r[2 * i + 1] = 1;
    rows.push_back(r);
  }
  std::vector<double> sum(8, 0.0);
  for (int i = 0; i < 4; ++i) sum[2 * i + 1] = 1;
  rows.push_back(sum);
  for (bool apart : {false, true}) {
    std::vector<double> u = ub, l = lb;
    if (apart) u[0] = 0, l[1] = 1;
    double z[2] = {0, 0};
    for (int q = 0; q < 2; ++q) {
      vtest::DenseModel m(1, obj, l, u, rows, "LLLLG", {1, 1, 1, 1, 1}, {}, {{VRN_PARAM_SYMMETRY, q == 0 ? 0 : 4}});
      ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
      EXPECT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
      ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z[q]), 0);
    }
    EXPECT_NEAR(z[1], z[0], 1e-9) << apart;
    EXPECT_NEAR(z[0], -2.0, 1e-9) << apart;   // three a at 1, one b at 1
  }
}

}  // namespace
