// slacks: slacks, objective value and reduced costs of given vectors, in
// the problem's unscaled terms.  Scaled data hold a_s = a / (r_i c_j), rhs_s =
// rhs / r_i and c_s = c / c_j with the stored factors r and c, so activity_i =
// r_i sum_j a_s (c_j x_j) and dj_j = c_j (c_s - sum_i a_s (r_i pi_i)).
#include "presolve/records/optimizer_services.h"
#include "presolve/records/slacks.h"

#include <cmath>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {
constexpr double kNegligible = 1e-75;

// The stored factors while the data are scaled, else null.
inline const double *row_factors(const vrnlp *lp) {
  return lp_is_scaled(lp) ? lp->data->rowscale_applied : nullptr;
}
inline const double *col_factors(const vrnlp *lp) {
  return lp_is_scaled(lp) ? lp->data->colscale_applied : nullptr;
}
}  // namespace

int pre_compute_slack_from_x(Environment *env, vrnlp *lp, const double *x, double *slack, int include_range) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  const int total = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols;
  const int k = include_range ? total : d->ncols;
  const double *rs = row_factors(lp), *cs = col_factors(lp);
  uint64_t work = 0;
  for (int i = 0; i < m; ++i) slack[i] = 0;
  for (int j = 0; j < k; ++j) {
    double v = x[j];
    if (cs && rs && j < d->ncols) v *= cs[j];
    work += 2;
    if (std::fabs(v) < kNegligible) continue;
    const int64_t end = d->matbeg[j] + d->matcnt[j];
    for (int64_t p = d->matbeg[j]; p < end; ++p) slack[d->matind[p]] += v * d->matval[p];
    work += (cs && rs ? 3u : 4u) * static_cast<uint64_t>(d->matcnt[j]);
  }
  for (int i = 0; i < m; ++i) {
    slack[i] = d->rhs[i] - slack[i];
    if (rs && cs) slack[i] *= rs[i];
  }
  work += 2u * static_cast<uint64_t>(m);
  if (k < total)
    for (int i = 0; i < m; ++i)
      if (d->sense[i] == 'R') slack[i] = -slack[i];
  clk_charge(env_counter(env), work);
  return 0;
}

double pre_compute_objective_value(vrnlp *lp, const double *x, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const double *cs = col_factors(lp);
  double z = qp_quadratic_term_value(lp, x, counter);
  for (int j = 0; j < d->ncols; ++j) z += cs ? d->obj[j] * cs[j] * x[j] : d->obj[j] * x[j];
  clk_charge(counter, (cs ? 3u : 2u) * static_cast<uint64_t>(d->ncols));
  return z + d->objoffset;
}

double pre_objective_from_x(Environment *, vrnlp *lp, const double *x, int *status) {
  if (status) *status = 0;
  return pre_compute_objective_value(lp, x, clk_get_default_counter());
}

int pre_compute_dj_from_pi(Environment *env, vrnlp *lp, const double *pi, double *dj) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  const double *rs = row_factors(lp), *cs = col_factors(lp);
  const bool scaled = rs && cs;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; ++j) {
    double v = 0;
    const int64_t end = d->matbeg[j] + d->matcnt[j];
    if (scaled)
      for (int64_t p = d->matbeg[j]; p < end; ++p) v += pi[d->matind[p]] * rs[d->matind[p]] * d->matval[p];
    else
      for (int64_t p = d->matbeg[j]; p < end; ++p) v += pi[d->matind[p]] * d->matval[p];
    dj[j] = scaled ? (d->obj[j] - v) * cs[j] : d->obj[j] - v;
    work += 3u * static_cast<uint64_t>(d->matcnt[j]) + (scaled ? 5u : 4u);
  }
  clk_charge(env_counter(env), work);
  return 0;
}

int pre_compute_qp_dj_from_pi(Environment *env, vrnlp *lp, const double *pi, const double *x, double *dj) {
  int st = pre_compute_dj_from_pi(env, lp, pi, dj);
  if (st) return st;
  // dj_j += (Qx)_j over the quadratic columns; while scaled, Q holds
  // q_kj / (s_k s_j), so each x_k is taken times s_k and the sum times s_j.
  const QMatrix *q = qp_matrix_of(lp);
  if (!q) return 0;
  const double *cs = col_factors(lp);
  uint64_t work = 0;
  for (int32_t t = 0; t < q->nquad; ++t) {
    const int j = q->list[t];
    if (q->separable) {
      dj[j] += cs ? q->diag[j] * x[j] * cs[j] * cs[j] : q->diag[j] * x[j];
      work += 2;
      continue;
    }
    double v = 0;
    const int64_t end = q->beg[j] + q->cnt[j];
    if (cs)
      for (int64_t p = q->beg[j]; p < end; ++p) v += q->val[p] * x[q->ind[p]] * cs[q->ind[p]];
    else
      for (int64_t p = q->beg[j]; p < end; ++p) v += q->val[p] * x[q->ind[p]];
    dj[j] += cs ? v * cs[j] : v;
    work += 2u * static_cast<uint64_t>(q->cnt[j]) + 2u;
  }
  clk_charge(env_counter(env), work);
  return 0;
}
