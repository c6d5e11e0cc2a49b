// A small QP with a chosen optimum and the KKT problem the QP simplex works
// on, built from it as a plain problem.
//
// The case gives x* with the status of each column (0 at lower, 1 basic
// between its bounds, 2 at upper), the row duals y*, the reduced costs
// (signed as optimality asks, 0 where x is basic) and the slack of each row
// (0 for an active row).  c and b follow from them:
//   c_j = -(Q x*)_j + objsen ((A'y*)_j + d*_j),  b_i = a_i x* + rho_i s_i
// with rho_i = -1 for a 'G' row and 1 otherwise, so that x* is optimal.
//
// The KKT problem has E = 2n + 3m columns and D = n + 2m rows:
//   columns  x (n), row slacks s (m), row duals y (m) from P = n + m,
//            reduced costs d (n) from D, row-slack duals t (m) from D + n;
//   rows     A x + rho s = b (m),  -objsen Q x + A'y + d = objsen c (n),
//            rho y + t = 0 (m).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lu/lu.h"
#include "qp/state.h"
#include "runtime/env.h"
#include "test_support.h"

namespace kktcase {

using Dense = std::vector<std::vector<double>>;

struct QpCase {
  const char *what;
  int objsen;
  Dense Q;                  // n x n, objsen * Q positive semi-definite
  Dense A;                  // m x n
  std::string sense;        // 'E', 'L' or 'G' per row
  std::vector<double> lb, ub;
  std::vector<double> x;    // x*
  std::vector<int> xstat;   // status of each x
  std::vector<double> d;    // reduced costs (0 where x is basic)
  std::vector<double> y;    // row duals
  std::vector<double> s;    // slack values (0 for an active row)
};

inline double rho(char sense) { return sense == 'G' ? -1.0 : 1.0; }

// The KKT problem of a case with the objective of its constructed optimum.
struct Kkt {
  int n, m, P, D, E;
  vtest::DenseLp lp;
  double objective;  // c'x* + 1/2 x*'Qx*
};

inline Kkt make_kkt(const QpCase &c) {
  constexpr double INF = 1e20;
  Kkt k;
  k.n = static_cast<int>(c.x.size());
  k.m = static_cast<int>(c.sense.size());
  const int n = k.n, m = k.m;
  k.P = n + m;
  k.D = n + 2 * m;
  k.E = 2 * n + 3 * m;
  const double sg = c.objsen;
  std::vector<double> Qx(n, 0.0), Aty(n, 0.0), cost(n), b(m);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) Qx[j] += c.Q[j][i] * c.x[i];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) Aty[j] += c.A[i][j] * c.y[i];
  for (int j = 0; j < n; ++j) cost[j] = -Qx[j] + sg * (Aty[j] + c.d[j]);
  for (int i = 0; i < m; ++i) {
    b[i] = rho(c.sense[i]) * c.s[i];
    for (int j = 0; j < n; ++j) b[i] += c.A[i][j] * c.x[j];
  }
  k.objective = 0;
  for (int j = 0; j < n; ++j) k.objective += cost[j] * c.x[j] + 0.5 * c.x[j] * Qx[j];

  vtest::DenseLp &L = k.lp;
  L.name = c.what;
  L.objsen = c.objsen;
  L.obj.assign(k.E, 0.0);
  L.lb.assign(k.E, -INF);
  L.ub.assign(k.E, INF);
  L.rows.assign(k.D, std::vector<double>(k.E, 0.0));
  L.sense.assign(k.D, 'E');
  L.rhs.assign(k.D, 0.0);
  L.status = 0;
  L.objval = 0;
  for (int j = 0; j < n; ++j) {
    L.lb[j] = c.lb[j];
    L.ub[j] = c.ub[j];
    for (int i = 0; i < m; ++i) L.rows[i][j] = c.A[i][j];
    for (int r = 0; r < n; ++r) L.rows[m + r][j] = -sg * c.Q[r][j];
    L.rows[m + j][k.D + j] = 1.0;  // d_j
    L.rhs[m + j] = sg * cost[j];
  }
  for (int i = 0; i < m; ++i) {
    const int s = n + i, y = k.P + i, t = k.D + n + i;
    L.lb[s] = 0.0;
    L.ub[s] = c.sense[i] == 'E' ? 0.0 : INF;
    L.rows[i][s] = rho(c.sense[i]);
    for (int j = 0; j < n; ++j) L.rows[m + j][y] = c.A[i][j];
    L.rows[m + n + i][y] = rho(c.sense[i]);
    L.rows[m + n + i][t] = 1.0;
    L.rhs[i] = b[i];
  }
  return k;
}

// Opens the records the QP simplex works on over a loaded KKT problem: the
// basis header (rejection class 5), the factor, the solution info of the
// given kind and the state, whose working bounds and right-hand sides start
// as the problem's own.  Settings that must precede the basis header are the
// caller's to make first.
inline QpSimplexState *open_qp_state(Environment *env, vrnlp *lp, const Kkt &k, int kind) {
  EXPECT_EQ(lp_prepare_query(env, lp), 0);
  EXPECT_EQ(lp_init_basis_header(env, lp, lp->data->nrows, 0.01), 0);
  lp->basis_header->rejection_class = 5;
  EXPECT_EQ(lu_alloc_factor(env, lp), 0);
  EXPECT_EQ(lp_init_solution_info(env, lp, kind), 0);
  EXPECT_EQ(spx_check_bounds(env, lp, lp->basis_header->colmark), 0);
  EXPECT_EQ(qp_init_simplex_state(env, lp), 0);
  QpSimplexState *st = qp_state_of(lp);
  std::memcpy(st->work_lb, lp->data->lb, sizeof(double) * k.E);
  std::memcpy(st->work_ub, lp->data->ub, sizeof(double) * k.E);
  std::memcpy(st->work_rhs, lp->data->rhs, sizeof(double) * k.D);
  return st;
}

}  // namespace kktcase
