// Shared by the solve tests of general constraints: a case is a small MIP
// given by dense rows (fields name, objsen, obj, lb, ub, ctype, rows, sense,
// rhs) to which the test adds its general constraints; the solve returns the
// status, the optimum and the values of the case's own columns.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace gctest {

constexpr int kOptimal = 101, kOptimalTol = 102, kInfeasible = 103;

// The MIP of a case: dense rows over the columns, with bounds and types.
struct MipCase {
  std::string name;
  int objsen;
  std::vector<double> obj, lb, ub;
  std::string ctype;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
};

inline void PrintTo(const MipCase &c, std::ostream *os) { *os << c.name; }

inline bool optimal(int status) { return status == kOptimal || status == kOptimalTol; }

inline double activity(const std::vector<double> &a, const std::vector<double> &x) {
  double s = 0;
  for (size_t k = 0; k < a.size(); ++k) s += a[k] * x[k];
  return s;
}

inline bool holds(char sense, double s, double r, double t) {
  if (sense == 'L') return s <= r + t;
  if (sense == 'G') return s >= r - t;
  return std::fabs(s - r) <= t;
}

// Activity bounds of a over the box.
inline void bounds_of(const std::vector<double> &a, const std::vector<double> &lb, const std::vector<double> &ub,
                      double *lo, double *hi) {
  *lo = *hi = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k] > 0) {
      *lo += a[k] * lb[k];
      *hi += a[k] * ub[k];
    } else {
      *lo += a[k] * ub[k];
      *hi += a[k] * lb[k];
    }
  }
}

// Loads c (presolve switch preind, variable selection varsel), lets add put
// its general constraints on the problem, runs the MIP optimizer; *z and *x
// (c's columns) when optimal.
template <class C, class Add>
int solve(const C &c, int preind, Add add, double *z, std::vector<double> *x, int varsel = 0) {
  vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, c.rows, c.sense, c.rhs, {},
                      {{VRN_PARAM_PREIND, preind}, {VRN_PARAM_VARSEL, varsel}});
  EXPECT_EQ(VRNcopyctype(m.env, m.lp, c.ctype.c_str()), 0);
  add(m.env, m.lp);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int stat = VRNgetstat(m.env, m.lp);
  if (optimal(stat)) {
    EXPECT_EQ(VRNgetobjval(m.env, m.lp, z), 0);
    x->assign(c.obj.size(), 0.0);
    EXPECT_EQ(VRNgetx(m.env, m.lp, x->data(), 0, static_cast<int>(c.obj.size()) - 1), 0);
  }
  return stat;
}

// Solves c with its general constraints (added by add) and the test's own
// hand model of it; both must be optimal with the same optimum.  *z and *x
// are c's optimum and incumbent.  False when either is not optimal.
template <class C, class Add>
bool same_optimum_as_hand_model(const C &c, const C &hand, int preind, Add add, double *z, std::vector<double> *x) {
  double zh = 0;
  std::vector<double> xh;
  const int sg = solve(c, preind, add, z, x);
  const int sh = solve(hand, preind, [](VRNENVptr, VRNLPptr) {}, &zh, &xh);
  EXPECT_TRUE(optimal(sh)) << sh;
  EXPECT_TRUE(optimal(sg)) << sg;
  if (!optimal(sg) || !optimal(sh)) return false;
  EXPECT_NEAR(*z, zh, 1e-6 * (1 + std::fabs(zh)));
  return true;
}

// The incumbent x with objective z on c's own rows, bounds and types.
template <class C>
void expect_feasible(const C &c, const std::vector<double> &x, double z) {
  for (size_t j = 0; j < x.size(); ++j) {
    EXPECT_GE(x[j], c.lb[j] - 1e-6) << j;
    EXPECT_LE(x[j], c.ub[j] + 1e-6) << j;
    if (c.ctype[j] != 'C') {
      EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j;
    }
  }
  for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_TRUE(holds(c.sense[i], activity(c.rows[i], x), c.rhs[i], 1e-6)) << i;
  EXPECT_NEAR(activity(c.obj, x), z, 1e-6 * (1 + std::fabs(z)));
}

// Test names of (case, presolve) parameters.
template <class P>
std::string case_name(const ::testing::TestParamInfo<P> &info) {
  return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_presolve" : "_plain");
}

}  // namespace gctest
