// convexity_repair: the convexity repair of Q when every quadratic column is
// binary.
//
// On a binary column x_j² = x_j, so the diagonal entry q_jj may change by δ
// while the linear coefficient c_j changes by -δ/2: c'x + ½x'Qx keeps its
// value at every feasible point.  The repair uses that freedom to give Q a
// diagonal under which s·Q passes the positive-semidefiniteness test (s the
// objective sense).  It works in the columns' own units (x² = x holds only
// there), so a scaled problem is unscaled first, and a repaired problem
// reports the change of Q and of its linear objective.
//
// A separable Q takes the diagonal s on every column of the wrong sign.  In
// column form two candidate diagonals bound the search: the dominance bound
// g_j = (1 + 1e-10)·s·Σ|q_rj| (off-diagonal entries of column j), which
// makes s·Q diagonally dominant and so always passes, and the norm bound
// h_j = ρ·s·‖q_·j‖ (ρ from the largest normalised off-diagonal entry),
// which often passes with less change.  When h does not pass, bisection
// between g (passes) and h (does not) narrows the diagonal, a factor of Q
// deciding each midpoint.  While the diagonals move, every quadratic column
// keeps one free slot after its entries for an inserted diagonal entry; the
// column arrays are packed again on exit.
#include <cmath>

#include "problem/problem.h"
#include "qp/q_factor.h"
#include "runtime/runtime.h"

namespace {

// Sets every quadratic column's diagonal to v (list order).
void set_diagonal(vrnlp *lp, const double *v, WorkCounter *counter) {
  const QMatrix *q = lp->qp->q;
  for (int32_t k = 0; k < q->nquad; ++k) qp_set_q_diagonal_entry(lp, q->list[k], v[k], counter);
}

// Frees the held factor and builds it again for the objective sense.
int refactor(Environment *env, vrnlp *lp) {
  chol_free_q_factor(env, &lp->qp->factor);
  return qp_factor_q(env, lp->qp, lp->data->objsen);
}

// Gives every quadratic column one free slot after its entries (columns
// repacked in order from slot 0).  0 or 1001.
int make_room(Environment *env, QMatrix *q, int n) {
  int32_t *extra = mem_alloc_n<int32_t>(env, n > 0 ? n : 1);
  if (!extra) return VRNERR_NO_MEMORY;
  for (int c = 0; c < n; ++c) extra[c] = q->pos[c] >= 0 ? 1 : 0;
  const int st = qp_repack_q_columns(env, q, n, extra, -1);
  mem_free_env(env, &extra);
  return st;
}

// Packs the entries of the columns to consecutive slots from slot 0, in
// column order; an empty column begins at the running position.
void pack_columns(QMatrix *q, int n, WorkCounter *counter) {
  int64_t at = 0;
  uint64_t units = static_cast<uint64_t>(n);
  for (int c = 0; c < n; ++c) {
    const int64_t b = q->beg[c];
    const int32_t m = q->cnt[c];
    for (int32_t e = 0; e < m; ++e) {
      q->ind[at + e] = q->ind[b + e];
      q->val[at + e] = q->val[b + e];
    }
    q->beg[c] = at;
    at += m;
    units += 2 * static_cast<uint64_t>(m);
  }
  clk_charge(counter, units);
}

// Tells the problem that Q and its linear objective changed.
void report_repair(Environment *env, vrnlp *lp) {
  WorkCounter *counter = env_counter(env);
  lp_invalidate(env, lp, LPCHG_QUAD_COEF, counter);
  lp_invalidate(env, lp, LPCHG_OBJ, counter);
}

}  // namespace

// Every quadratic column binary: type 'B', or 'I' with bounds exactly [0, 1].
// Charges 3 units per column tested; stops at the first that is not.
bool qp_quadratic_columns_binary(const vrnlp *lp, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const QMatrix *q = lp->qp->q;
  if (!d->ctype) return q->nquad == 0;
  int32_t k = 0;
  bool all = true;
  for (; k < q->nquad; ++k) {
    const int32_t c = q->list[k];
    const char t = d->ctype[c];
    if (t == 'B' || (t == 'I' && d->ub[c] == 1.0 && d->lb[c] == 0.0)) continue;
    all = false;
    ++k;
    break;
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(k));
  return all;
}

void qp_set_q_diagonal_entry(vrnlp *lp, int c, double v, WorkCounter *counter) {
  QMatrix *q = lp->qp->q;
  q->diag[c] = v;
  if (q->separable) return;
  const int64_t b = q->beg[c];
  int32_t m = q->cnt[c];
  int32_t at = 0;
  while (at < m && q->ind[b + at] != c) ++at;
  uint64_t units = 2 + static_cast<uint64_t>(at);
  if (at < m) {
    if (v != 0.0 || std::isnan(v)) {
      q->val[b + at] = v;
    } else {
      for (int32_t e = at; e + 1 < m; ++e) {
        q->ind[b + e] = q->ind[b + e + 1];
        q->val[b + e] = q->val[b + e + 1];
      }
      --q->cnt[c];
      --q->nstored;
      units += 2 * static_cast<uint64_t>(m - at);
    }
  } else if (v != 0.0 || std::isnan(v)) {
    q->ind[b + m] = c;
    q->val[b + m] = v;
    ++q->cnt[c];
    ++q->nstored;
    ++m;
    util_sort_int_double(m, q->ind + b, q->val + b, counter);
  }
  clk_charge(counter, units);
}

double qp_diagonal_bounds(const vrnlp *lp, double *g, double *h, int s, WorkCounter *counter) {
  const QMatrix *q = lp->qp->q;
  const int32_t nq = q->nquad;
  uint64_t units = 2 * static_cast<uint64_t>(nq);
  for (int32_t k = 0; k < nq; ++k) {
    const int32_t c = q->list[k];
    double sum = 0.0, squares = 0.0;
    for (int64_t e = q->beg[c]; e < q->beg[c] + q->cnt[c]; ++e) {
      if (q->ind[e] == c) continue;
      sum += std::fabs(q->val[e]);
      squares += q->val[e] * q->val[e];
    }
    g[k] = sum;
    h[k] = std::sqrt(squares);
    units += 3 * static_cast<uint64_t>(q->cnt[c]);
  }
  double worst = 0.0;
  for (int32_t k = 0; k < nq; ++k) {
    const int32_t c = q->list[k];
    for (int64_t e = q->beg[c]; e < q->beg[c] + q->cnt[c]; ++e) {
      const int32_t r = q->ind[e];
      if (r == c) continue;
      const double v = q->val[e];
      const double m = std::fabs(v) > 1e-10 ? v * v / (h[k] * h[q->pos[r]]) : std::fabs(v);
      if (m > worst) worst = m;
    }
    units += 3 * static_cast<uint64_t>(q->cnt[c]);
  }
  const double rho = std::sqrt(worst);
  for (int32_t k = 0; k < nq; ++k) {
    h[k] = h[k] * rho * s;
    g[k] = g[k] * 1.0000000001 * s;
  }
  clk_charge(counter, units);
  return rho;
}

int qp_bisect_diagonal_step(Environment *env, vrnlp *lp, double *upper, double *lower) {
  const int32_t nq = lp->qp->q->nquad;
  double *mid = mem_alloc_n<double>(env, nq);
  if (!mid) return VRNERR_NO_MEMORY;
  for (int32_t k = 0; k < nq; ++k) mid[k] = 0.5 * (upper[k] + lower[k]);
  WorkCounter *counter = env_counter(env);
  set_diagonal(lp, mid, counter);
  const int st = refactor(env, lp);
  if (st == 0) {
    double *into = qp_check_q_psd(lp, 1, counter) ? upper : lower;
    for (int32_t k = 0; k < nq; ++k) into[k] = mid[k];
  }
  mem_free_env(env, &mid);
  return st;
}

void qp_apply_diagonal_shift(Environment *env, vrnlp *lp, const double *diag, const double *saved) {
  WorkCounter *counter = env_counter(env);
  set_diagonal(lp, diag, counter);
  ProblemData *d = lp->data;
  const double *now = lp->qp->q->diag;
  bool changed = false;
  for (int j = 0; j < d->ncols; ++j) {
    if (now[j] == saved[j]) continue;
    d->obj[j] -= 0.5 * (now[j] - saved[j]);
    changed = true;
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(d->ncols));
  if (changed) report_repair(env, lp);
}

int qp_convexify_binary_q(Environment *env, vrnlp *lp) {
  QMatrix *q = lp->qp->q;
  const int n = lp->data->ncols;
  const int32_t nq = q->nquad;
  const int s = lp->data->objsen;
  WorkCounter *counter = env_counter(env);
  double *saved = mem_alloc_n<double>(env, n);
  double *g = mem_alloc_n<double>(env, nq);
  double *h = mem_alloc_n<double>(env, nq);
  int st = 0;
  bool room = false;
  if (!saved || !g || !h) {
    st = VRNERR_NO_MEMORY;
  } else {
    for (int j = 0; j < n; ++j) saved[j] = q->diag[j];
    qp_diagonal_bounds(lp, g, h, s, counter);
    // A Q that passes already bounds the search from above by its own diagonal.
    int limit = 10;
    bool upper_is_current = false;
    if (qp_check_q_psd(lp, 1, counter)) {
      bool above = false;
      for (int32_t k = 0; k < nq && !above; ++k) above = (g[k] - q->diag[q->list[k]]) * s > 1e-10;
      if (above) {
        for (int32_t k = 0; k < nq; ++k) g[k] = q->diag[q->list[k]];
        limit = 5;
        upper_is_current = true;
      }
    }
    if (q->beg && q->cnt && q->ind && q->val && q->pos) {
      st = make_room(env, q, n);
      room = st == 0;
    }
    bool done = false;
    if (st == 0) {
      set_diagonal(lp, h, counter);
      st = refactor(env, lp);
    }
    if (st == 0 && qp_check_q_psd(lp, 1, counter)) {
      qp_apply_diagonal_shift(env, lp, h, saved);
      done = true;
    }
    if (st == 0 && !done && !upper_is_current) {
      set_diagonal(lp, g, counter);
      st = refactor(env, lp);
      if (st == 0 && !qp_check_q_psd(lp, 1, counter)) st = VRNERR_Q_NOT_POS_DEF;
    }
    for (int step = 0; st == 0 && !done && step < limit; ++step) st = qp_bisect_diagonal_step(env, lp, g, h);
    if (st == 0 && !done) {
      set_diagonal(lp, g, counter);
      qp_apply_diagonal_shift(env, lp, g, saved);
    }
  }
  // No factor stays held; a failure puts the saved diagonal back (removing
  // the inserted diagonal entries).
  chol_free_q_factor(env, &lp->qp->factor);
  if (st && saved) {
    for (int c = 0; c < n; ++c)
      if (saved[c] != 0.0 || q->pos[c] != -1) qp_set_q_diagonal_entry(lp, c, saved[c], counter);
  }
  if (room) pack_columns(q, n, counter);
  mem_free_env(env, &saved);
  mem_free_env(env, &g);
  mem_free_env(env, &h);
  return st;
}

int qp_ensure_convex_q(Environment *env, vrnlp *lp) {
  int32_t display = 0;
  int st = prm_get_int(env, VRN_PARAM_BARDISPLAY, &display);
  if (st) return st;
  if ((st = prm_set_int(env, VRN_PARAM_BARDISPLAY, 0))) return st;
  WorkCounter *counter = env_counter(env);
  QMatrix *q = lp->qp->q;
  const int s = lp->data->objsen;
  if (q->separable) {
    if (qp_quadratic_columns_binary(lp, counter)) {
      // In the columns' own units: x² = x holds only there.
      lp_unscale_temporarily(env, lp);
      double *c = lp->data->obj;
      bool changed = false;
      for (int32_t k = 0; k < q->nquad; ++k) {
        const int32_t j = q->list[k];
        if (!(s * q->diag[j] < 0)) continue;
        c[j] += 0.5 * (q->diag[j] - s);
        q->diag[j] = s;
        changed = true;
      }
      clk_charge(counter, 3 * static_cast<uint64_t>(q->nquad));
      if (changed) report_repair(env, lp);
    } else if (!qp_check_q_psd(lp, 1, counter)) {
      st = VRNERR_Q_NOT_POS_DEF;
    }
  } else {
    if (!lp->qp->factor) st = qp_factor_q(env, lp->qp, s);
    if (st == 0) {
      if (qp_quadratic_columns_binary(lp, counter)) {
        lp_unscale_temporarily(env, lp);
        const bool passes = qp_check_q_psd(lp, 1, counter) != 0;
        if (env->lp_params->presolve_outcome_messages && !passes && env->channel_ptr[2])
          msg_printf(env, env->channel_ptr[2], "Repairing indefinite Q in the objective.\n");
        st = qp_convexify_binary_q(env, lp);
      } else if (!qp_check_q_psd(lp, 1, counter)) {
        st = VRNERR_Q_NOT_POS_DEF;
      }
    }
  }
  if (display) {
    const int back = prm_set_int(env, VRN_PARAM_BARDISPLAY, display);
    if (st == 0) st = back;
  }
  return st;
}
