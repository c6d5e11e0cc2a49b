// The optimizer front's entry table: its mixed-integer slots hold the MIP
// optimizer, so that VRNqpopt and opt_qp_optimize under the optimality
// target 3 search a QP for its global optimum.  The box QPs here get their
// optimum from an enumeration of their faces: over a box the minimum of a
// quadratic is attained at a stationary point of the objective restricted to
// the relative interior of some face (every column at its lower bound, its
// upper bound or free), and each face with a nonsingular restricted Hessian
// has at most one; a face whose restricted Hessian is singular holds no
// minimiser that a lower face does not also hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lpopt/front.h"
#include "mip/mip.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// min c'x + ½x'Qx over lb <= x <= ub (Q dense, symmetric), with optional
// rows (dense, sense 'L').
struct BoxQp {
  const char *name;
  std::vector<double> c, lb, ub;
  std::vector<std::vector<double>> Q;
  std::vector<std::vector<double>> A = {};
  std::vector<double> rhs = {};
  int n() const { return static_cast<int>(c.size()); }
  double objective(const std::vector<double> &x) const {
    double v = 0;
    for (int i = 0; i < n(); ++i) {
      v += c[i] * x[i];
      for (int j = 0; j < n(); ++j) v += 0.5 * Q[i][j] * x[i] * x[j];
    }
    return v;
  }
  bool feasible(const std::vector<double> &x, double tol) const {
    for (int j = 0; j < n(); ++j)
      if (x[j] < lb[j] - tol || x[j] > ub[j] + tol) return false;
    for (size_t i = 0; i < A.size(); ++i) {
      double a = 0;
      for (int j = 0; j < n(); ++j) a += A[i][j] * x[j];
      if (a > rhs[i] + tol) return false;
    }
    return true;
  }
};

// Solves the dense system M y = b by Gaussian elimination with partial
// pivoting; false when M is singular (a pivot below 1e-12).
bool solve_dense(std::vector<std::vector<double>> M, std::vector<double> b, std::vector<double> *y) {
  const size_t k = b.size();
  for (size_t p = 0; p < k; ++p) {
    size_t best = p;
    for (size_t r = p + 1; r < k; ++r)
      if (std::fabs(M[r][p]) > std::fabs(M[best][p])) best = r;
    if (std::fabs(M[best][p]) < 1e-12) return false;
    std::swap(M[p], M[best]);
    std::swap(b[p], b[best]);
    for (size_t r = p + 1; r < k; ++r) {
      const double f = M[r][p] / M[p][p];
      for (size_t s = p; s < k; ++s) M[r][s] -= f * M[p][s];
      b[r] -= f * b[p];
    }
  }
  y->assign(k, 0.0);
  for (size_t p = k; p-- > 0;) {
    double v = b[p];
    for (size_t s = p + 1; s < k; ++s) v -= M[p][s] * (*y)[s];
    (*y)[p] = v / M[p][p];
  }
  return true;
}

// The minimum over the box (no rows) by enumerating its faces.
double face_enumerated_minimum(const BoxQp &q) {
  const int n = q.n();
  double best = 1e300;
  std::vector<int> where(n, 0);  // 0 lower bound, 1 upper bound, 2 free
  for (;;) {
    std::vector<double> x(n);
    std::vector<int> free;
    for (int j = 0; j < n; ++j) {
      if (where[j] == 2) free.push_back(j);
      else x[j] = where[j] == 0 ? q.lb[j] : q.ub[j];
    }
    // Stationarity on the free columns: Q_FF x_F = -(c_F + Q_FB x_B).
    std::vector<std::vector<double>> M(free.size(), std::vector<double>(free.size()));
    std::vector<double> b(free.size());
    for (size_t r = 0; r < free.size(); ++r) {
      b[r] = -q.c[free[r]];
      for (int j = 0; j < n; ++j)
        if (where[j] != 2) b[r] -= q.Q[free[r]][j] * x[j];
      for (size_t s = 0; s < free.size(); ++s) M[r][s] = q.Q[free[r]][free[s]];
    }
    std::vector<double> y;
    if (free.empty() || solve_dense(M, b, &y)) {
      for (size_t r = 0; r < free.size(); ++r) x[free[r]] = y[r];
      if (q.feasible(x, 1e-12)) best = std::min(best, q.objective(x));
    }
    int j = 0;
    while (j < n && where[j] == 2) where[j++] = 0;
    if (j == n) break;
    ++where[j];
  }
  return best;
}

struct Answer {
  int call = -1, stat = 0;
  double obj = 0;
  std::vector<double> x;
};

Answer solve(const BoxQp &q, int target, int presolve, bool internal) {
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
  VRNsetintparam(env, VRN_PARAM_OPTIMALITYTARGET, target);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, q.name);
  const int n = q.n(), m = static_cast<int>(q.A.size());
  std::vector<int> beg(n), cnt(n), ind, qbeg(n), qcnt(n), qind;
  std::vector<double> val, qval;
  for (int j = 0; j < n; ++j) {
    beg[j] = static_cast<int>(ind.size());
    for (int i = 0; i < m; ++i)
      if (q.A[i][j] != 0) ind.push_back(i), val.push_back(q.A[i][j]);
    cnt[j] = static_cast<int>(ind.size()) - beg[j];
    qbeg[j] = static_cast<int>(qind.size());
    for (int i = 0; i < n; ++i)
      if (q.Q[i][j] != 0) qind.push_back(i), qval.push_back(q.Q[i][j]);
    qcnt[j] = static_cast<int>(qind.size()) - qbeg[j];
  }
  ind.push_back(0), val.push_back(0);
  std::vector<double> rhs = q.rhs;
  std::string sense(m, 'L');
  EXPECT_EQ(VRNcopylp(env, lp, n, m, 1, q.c.data(), m ? rhs.data() : nullptr, m ? sense.data() : nullptr,
                      beg.data(), cnt.data(), ind.data(), val.data(), q.lb.data(), q.ub.data(), nullptr),
            0);
  EXPECT_EQ(VRNcopyquad(env, lp, qbeg.data(), qcnt.data(), qind.data(), qval.data()), 0);
  Answer a;
  a.call = internal ? opt_qp_optimize(env_from_handle(env), lp, nullptr) : VRNqpopt(env, lp);
  a.stat = VRNgetstat(env, lp);
  a.x.assign(n, 0.0);
  VRNgetx(env, lp, a.x.data(), 0, n - 1);
  VRNgetobjval(env, lp, &a.obj);
  VRNfreeprob(env, &lp);
  return a;
}

// Nonconvex box QPs: concave in one column beside bilinear terms (optimum
// at a vertex), an indefinite Q whose optimum leaves one column inside its
// range (a convex square on it), and four columns with a 2x2 block of pure
// products beside a convex pair.
std::vector<BoxQp> nonconvex_cases() {
  return {
      {"ConcaveAndBilinear", {1, -2, 0.5}, {-1, 0, -2}, {2, 3, 1}, {{-2, 1.5, 0}, {1.5, 0, -1}, {0, -1, 0}}},
      {"IndefiniteWithInterior", {0.5, -1, 0.25}, {-2, -1, -1}, {2, 2, 3}, {{2, -3, 0}, {-3, 1, 1}, {0, 1, 2}}},
      {"ProductsBesideConvexPair",
       {-1, 0.5, 1, -0.5},
       {-1, -2, 0, -1},
       {2, 1, 3, 2},
       {{0, 2, 0, 0.5}, {2, 0, -1, 0}, {0, -1, 2, 0.5}, {0.5, 0, 0.5, 1}}},
  };
}

}  // namespace

TEST(OptimizerFront, MixedIntegerSlotsHoldTheMipOptimizer) {
  EXPECT_EQ(kOptimizerEntries.api[6].run, &opt_mipopt_body);
  EXPECT_EQ(kOptimizerEntries.api[6].run_with, nullptr);
  EXPECT_EQ(kOptimizerEntries.internal[6].run, &opt_mip_internal);
  EXPECT_EQ(kOptimizerEntries.internal[6].run_with, nullptr);
}

// Under the optimality target 3 VRNqpopt and the internal opt_qp_optimize
// reach the optimum of the face enumeration, the answer checked from x on the
// model as loaded, with presolve on and off.
TEST(OptimizerFront, NonconvexBoxQpAtTheGlobalTargetReachesTheEnumeratedOptimum) {
  // The first case by hand: x0 - 2 x1 + x2/2 - x0² + 3/2 x0 x1 - x1 x2 is
  // concave in x0 and linear in x1 and x2, so its minimum is at a vertex:
  // (-1, 3, 1) with -15.
  EXPECT_NEAR(face_enumerated_minimum(nonconvex_cases()[0]), -15.0, 1e-12);
  for (const BoxQp &q : nonconvex_cases()) {
    const double opt = face_enumerated_minimum(q);
    ASSERT_LT(opt, 1e299) << q.name;
    for (bool internal : {false, true})
      for (int presolve : {1, 0}) {
        const std::string label = std::string(q.name) + (internal ? " internal" : " API") + " presolve " +
                                  std::to_string(presolve);
        const Answer a = solve(q, 3, presolve, internal);
        ASSERT_EQ(a.call, 0) << label;
        EXPECT_TRUE(a.stat == VRNMIP_OPTIMAL || a.stat == VRNMIP_OPTIMAL_TOL) << label << " status " << a.stat;
        EXPECT_TRUE(q.feasible(a.x, 1e-6)) << label;
        const double tol = 1e-4 * (1 + std::fabs(opt));
        EXPECT_NEAR(q.objective(a.x), opt, tol) << label;
        EXPECT_NEAR(a.obj, opt, tol) << label;
      }
  }
}

// A convex QP gets the same answer at targets 1 and 3 (the QP method, then
// the search), the optimum of the face enumeration for a box and, with a
// row, the same x at both targets.
TEST(OptimizerFront, ConvexQpSameAtTargetsOneAndThree) {
  const BoxQp box{"ConvexBox", {1, -2, 0.5}, {-1, 0, -2}, {2, 3, 1}, {{2, 0.5, 0}, {0.5, 1, 0}, {0, 0, 1}}};
  BoxQp row = box;
  row.name = "ConvexWithRow";
  row.A = {{1, 1, 1}};
  row.rhs = {0.5};
  const double opt = face_enumerated_minimum(box);
  for (const BoxQp &q : {box, row}) {
    const Answer one = solve(q, 1, 1, false), three = solve(q, 3, 1, false);
    ASSERT_EQ(one.call, 0) << q.name;
    ASSERT_EQ(three.call, 0) << q.name;
    EXPECT_EQ(one.stat, VRN_STAT_OPTIMAL) << q.name;
    EXPECT_TRUE(three.stat == VRNMIP_OPTIMAL || three.stat == VRNMIP_OPTIMAL_TOL) << q.name << " " << three.stat;
    EXPECT_TRUE(q.feasible(one.x, 1e-6) && q.feasible(three.x, 1e-6)) << q.name;
    EXPECT_NEAR(one.obj, three.obj, 1e-6 * (1 + std::fabs(one.obj))) << q.name;
    for (int j = 0; j < q.n(); ++j) EXPECT_NEAR(one.x[j], three.x[j], 1e-4) << q.name << " column " << j;
    if (q.A.empty()) {
      EXPECT_NEAR(one.obj, opt, 1e-6 * (1 + std::fabs(opt)));
    }
  }
}

namespace {

// The profiling phases of the mixed-integer optimizer a run shows (0 before,
// 1 after), in order.
struct MipPhases {
  std::vector<int> seen;
  static void record(VRNCENVptr, int code, void *h) {
    if (code == 0 || code == 1) static_cast<MipPhases *>(h)->seen.push_back(code);
  }
};

// max 3 x0 + 2 x1 + x2 over binaries with x0 + x1 + x2 <= 2: 5 at (1, 1, 0).
VRNLPptr small_mip(VRNENVptr env, const char *name) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name);
  const double obj[3] = {3, 2, 1}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1}, rhs[1] = {2}, val[3] = {1, 1, 1};
  const int beg[3] = {0, 1, 2}, cnt[3] = {1, 1, 1}, ind[3] = {0, 0, 0};
  EXPECT_EQ(VRNcopylp(env, lp, 3, 1, -1, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr), 0);
  EXPECT_EQ(VRNcopyctype(env, lp, "BBB"), 0);
  return lp;
}

}  // namespace

// VRNmipopt: the mixed-integer optimizer between its profiling phases 0 and
// 1, the MIP thread count (hidden 2014) as it was afterwards; 2004 without a
// run for a problem the Benders test refuses under a positive strategy (an
// MIQP), the same problem solved under the strategy off; and the internal
// entry refuses a problem of another environment before its phases.
TEST(OptimizerFront, MixedIntegerEntryPhasesThreadsAndBenders) {
  constexpr int kMipThreads = 2014;
  struct Case {
    const char *name;
    bool quadratic;
    int strategy;   // VRN_PARAM_BENDERSSTRATEGY
    int call;
    double optimum;
  };
  // With Q = -I (concave for a maximum) the MIQP's optimum over binaries is
  // that of c - ½: 2.5 + 1.5 at (1, 1, 0).
  const Case cases[] = {{"milp", false, 0, 0, 5},
                        {"miqp", true, -1, 0, 4},
                        {"miqp under Benders", true, 2, VRNERR_NOT_FOR_BENDERS, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vtest::ApiEnv api;
    MipPhases phases;
    ASSERT_EQ(VRNsetprofcallbackfunc(api.env, &MipPhases::record, &phases), 0);
    ASSERT_EQ(VRNsetintparam(api.env, kMipThreads, 3), 0);
    ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_BENDERSSTRATEGY, c.strategy), 0);
    VRNLPptr lp = small_mip(api.env, c.name);
    if (c.quadratic) {
      const int beg[3] = {0, 1, 2}, cnt[3] = {1, 1, 1}, ind[3] = {0, 1, 2};
      const double val[3] = {-1, -1, -1};
      ASSERT_EQ(VRNcopyquad(api.env, lp, beg, cnt, ind, val), 0);
    }
    EXPECT_EQ(VRNmipopt(api.env, lp), c.call);
    int threads = -1;
    ASSERT_EQ(VRNgetintparam(api.env, kMipThreads, &threads), 0);
    EXPECT_EQ(threads, 3);
    if (c.call) {
      EXPECT_TRUE(phases.seen.empty());
      EXPECT_EQ(VRNgetstat(api.env, lp), 0);
    } else {
      ASSERT_GE(phases.seen.size(), 2u);
      EXPECT_EQ(phases.seen.front(), 0);
      EXPECT_EQ(phases.seen.back(), 1);
      EXPECT_EQ(std::count(phases.seen.begin(), phases.seen.end(), 0),
                std::count(phases.seen.begin(), phases.seen.end(), 1));
      EXPECT_EQ(VRNgetstat(api.env, lp), VRNMIP_OPTIMAL);
      double z = 0, x[3];
      ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
      ASSERT_EQ(VRNgetx(api.env, lp, x, 0, 2), 0);
      EXPECT_NEAR(z, c.optimum, 1e-6);
      double value = 3 * x[0] + 2 * x[1] + x[2];
      if (c.quadratic) value -= 0.5 * (x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
      EXPECT_NEAR(value, z, 1e-6);
      EXPECT_LE(x[0] + x[1] + x[2], 2 + 1e-6);
    }
    VRNfreeprob(api.env, &lp);
  }
  // The internal entry checks the problem's environment first.
  vtest::ApiEnv one, other;
  MipPhases phases;
  ASSERT_EQ(VRNsetprofcallbackfunc(one.env, &MipPhases::record, &phases), 0);
  VRNLPptr foreign = small_mip(other.env, "foreign");
  EXPECT_EQ(opt_mip_internal(env_from_handle(one.env), foreign, nullptr), VRNERR_LP_NOT_IN_ENVIRONMENT);
  EXPECT_TRUE(phases.seen.empty());
  EXPECT_EQ(VRNgetstat(other.env, foreign), 0);
  VRNfreeprob(other.env, &foreign);
}
