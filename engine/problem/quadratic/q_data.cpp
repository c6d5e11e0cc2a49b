// q_data: the QpData record of a problem as a whole: the derived index of Q
// (quadratic-column list, position map, counts, separable form), its growth
// with the problem's capacities, its release and the release of what is
// derived from it, and the scaling of Q by the column scale factors.
#include "problem/quadratic/q_data.h"

#include <cmath>
#include <cstring>

#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/services.h"
#include "runtime/runtime.h"

namespace {

bool nonzero(double v) { return !(v == 0.0); }  // a NaN counts as nonzero

}  // namespace

QMatrix *qp_matrix_of(const vrnlp *lp) { return lp && lp->qp ? lp->qp->q : nullptr; }

int qp_rebuild_q_index(Environment *env, QMatrix *q, int n, int n_r, int colspace) {
  WorkCounter *wc = env_counter(env);
  const bool columns = q->beg && q->cnt;
  int32_t nq = 0;
  for (int j = 0; j < n; ++j) nq += columns ? q->cnt[j] > 0 : nonzero(q->diag[j]);
  q->nquad = nq;
  clk_charge(wc, static_cast<uint64_t>(n > 0 ? n : 0));
  if (!q->list || !q->pos) {
    mem_free_env(env, &q->list);
    mem_free_env(env, &q->pos);
    q->list = mem_alloc_n<int32_t>(env, colspace);
    q->pos = mem_alloc_n<int32_t>(env, colspace);
    if (!q->list || !q->pos) {
      mem_free_env(env, &q->list);
      mem_free_env(env, &q->pos);
      return VRNERR_NO_MEMORY;
    }
  }
  int32_t k = 0;
  q->nstored = 0;
  q->noffdiag = 0;
  if (!columns) {
    q->separable = 1;
    for (int j = 0; j < n; ++j) {
      if (nonzero(q->diag[j])) {
        q->pos[j] = k;
        q->list[k++] = j;
      } else {
        q->pos[j] = -1;
      }
    }
    q->nstored = k;
    clk_charge(wc, 3u * static_cast<uint64_t>(n > 0 ? n : 0));
  } else {
    bool separable = true;
    uint64_t work = 0;
    for (int j = 0; j < n; ++j) {
      // The diagonal follows the stored entries: a column whose diagonal entry
      // is gone holds diagonal 0, never the value it had before.
      q->diag[j] = 0.0;
      const int32_t c = q->cnt[j];
      work += 3;
      if (c < 1) {
        q->pos[j] = -1;
        continue;
      }
      q->pos[j] = k;
      q->list[k++] = j;
      q->nstored += c;
      const int64_t b = q->beg[j];
      if (c > 1 || q->ind[b] != j) separable = false;
      for (int64_t p = b; p < b + c; ++p) {
        if (!nonzero(q->val[p])) continue;
        if (q->ind[p] == j) q->diag[j] = q->val[p];
        else ++q->noffdiag;
      }
      work += 2u * static_cast<uint64_t>(c);
    }
    clk_charge(wc, work);
    if (separable) {
      q->separable = 1;
      // Each listed column's single entry is its diagonal, whatever its value:
      // a stored diagonal 0 keeps its column in the list.
      for (int32_t t = 0; t < k; ++t) q->diag[q->list[t]] = q->val[q->beg[q->list[t]]];
      clk_charge(wc, 4u * static_cast<uint64_t>(k));
    } else {
      q->separable = 0;
    }
  }
  for (int j = n; j < n_r && j < colspace; ++j) {
    q->pos[j] = -1;
    q->diag[j] = 0.0;
  }
  if (n_r > n) clk_charge(wc, 2u * static_cast<uint64_t>(n_r - n));
  if (q->separable && columns) {
    mem_free_env(env, &q->beg);
    mem_free_env(env, &q->cnt);
    mem_free_env(env, &q->ind);
    mem_free_env(env, &q->val);
    q->nzspace = 0;
  }
  return 0;
}

int qp_grow_q_storage(Environment *env, vrnlp *lp, int new_colspace, int64_t new_nzspace) {
  QMatrix *q = qp_matrix_of(lp);
  if (!q) return 0;
  Allocator *a = env->allocator;
  const int c = lp->data->colspace;
  if (c < new_colspace) {
    if (new_colspace < 0) return VRNERR_NO_MEMORY;
    bool ok = mem_resize_n(a, &q->list, new_colspace);
    ok = mem_resize_n(a, &q->pos, new_colspace) && ok;
    if (!ok) return VRNERR_NO_MEMORY;
  }
  if (!q->separable) {
    if (c < new_colspace) {
      if (!mem_resize_n(a, &q->beg, new_colspace) || !mem_resize_n(a, &q->cnt, new_colspace) ||
          !mem_resize_n(a, &q->diag, new_colspace))
        return VRNERR_NO_MEMORY;
    }
    if (q->nzspace < new_nzspace) {
      bool ok = mem_resize_n(a, &q->ind, new_nzspace);
      ok = mem_resize_n(a, &q->val, new_nzspace) && ok;
      if (!ok) return VRNERR_NO_MEMORY;
      q->nzspace = new_nzspace;
    }
  } else if (c < new_colspace && !mem_resize_n(a, &q->diag, new_colspace)) {
    return VRNERR_NO_MEMORY;
  }
  return 0;
}

int qp_free_q_factors(Environment *env, vrnlp *lp) {
  QpData *d = lp ? lp->qp : nullptr;
  if (!d) return 0;
  if (d->factor && qp_factor_services.free_q_factor) qp_factor_services.free_q_factor(env, &d->factor);
  if (d->augmented && qp_factor_services.free_augmented_factor)
    qp_factor_services.free_augmented_factor(env, &d->augmented);
  return 0;
}

void qp_free_data(Environment *env, vrnlp *lp) {
  if (!lp || !lp->qp) return;
  QpData *d = lp->qp;
  qp_free_q_factors(env, lp);
  if (QMatrix *q = d->q) {
    mem_free_env(env, &q->list);
    mem_free_env(env, &q->pos);
    mem_free_env(env, &q->diag);
    mem_free_env(env, &q->beg);
    mem_free_env(env, &q->cnt);
    mem_free_env(env, &q->ind);
    mem_free_env(env, &q->val);
    mem_free_env(env, &d->q);
  }
  if (d->kkt) lp_free_problem(env, &d->kkt);
  mem_free_env(env, &lp->qp);
}

void qp_free_kkt_problem(Environment *env, vrnlp *lp) {
  if (lp && lp->qp && lp->qp->kkt) lp_free_problem(env, &lp->qp->kkt);
}

void qp_invalidate_kkt_problem(Environment *env, vrnlp *lp) {
  if (lp && lp->qp && lp->qp->kkt) lp_invalidate(env, lp->qp->kkt, LPCHG_START, env_counter(env));
}

void qp_clear_kkt_bounds_flag(vrnlp *lp) {
  if (!lp || !lp->qp || !lp->qp->kkt) return;
  if (auto *layout = static_cast<KktLayout *>(lp->qp->kkt->qp_aux)) layout->bounds_current = 0;
}

void qp_free_kkt_layout(Environment *env, vrnlp *lp) {
  if (lp && lp->qp_aux) mem_free_env(env, &lp->qp_aux);
}

namespace {

// Multiplies every stored entry q_ij by f(s_i s_j): the scaling divides, the
// unscaling multiplies; the diagonal follows its entry.
template <bool kScale>
void rescale(vrnlp *lp, const double *s, WorkCounter *wc) {
  QMatrix *q = qp_matrix_of(lp);
  if (!q || !s) return;
  auto apply = [](double v, double f) { return kScale ? v / f : v * f; };
  if (q->separable) {
    for (int32_t t = 0; t < q->nquad; ++t) {
      const int j = q->list[t];
      q->diag[j] = apply(q->diag[j], s[j] * s[j]);
    }
    clk_charge(wc, 4u * static_cast<uint64_t>(q->nquad));
    return;
  }
  for (int32_t t = 0; t < q->nquad; ++t) {
    const int j = q->list[t];
    for (int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
      q->val[p] = apply(q->val[p], s[j] * s[q->ind[p]]);
      if (q->ind[p] == j) q->diag[j] = q->val[p];
    }
  }
  clk_charge(wc, (kScale ? 3u : 4u) * static_cast<uint64_t>(q->nquad) + 5u * static_cast<uint64_t>(q->nstored));
}

}  // namespace

void qp_scale_q(vrnlp *lp, const double *s, WorkCounter *counter) { rescale<true>(lp, s, counter); }
void qp_unscale_q(vrnlp *lp, const double *s, WorkCounter *counter) { rescale<false>(lp, s, counter); }

int qp_quad_terms_fixed(const vrnlp *lp, WorkCounter *counter) {
  const QMatrix *q = qp_matrix_of(lp);
  if (!q) return 1;
  const ProblemData *d = lp->data;
  auto free_col = [&](int j) { return d->ub[j] - d->lb[j] > 1e-10; };
  uint64_t work = 0;
  int result = 1;
  for (int32_t t = 0; t < q->nquad && result; ++t) {
    const int j = q->list[t];
    work += 2;
    if (!free_col(j)) continue;
    if (q->separable) {
      if (std::fabs(q->diag[j]) > 1e-13) result = 0;
      continue;
    }
    for (int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j] && result; ++p, ++work)
      if (free_col(q->ind[p])) result = 0;
  }
  clk_charge(counter, work);
  return result;
}

double qp_quadratic_term_value(const vrnlp *lp, const double *x, WorkCounter *counter) {
  if (!lp_has_qp_data(lp)) return 0.0;
  const QMatrix *q = lp->qp->q;
  const double *s = lp_is_scaled(lp) ? lp->data->colscale_applied : nullptr;
  double z = 0.0;
  uint64_t work = 0;
  if (q->separable) {
    for (int32_t t = 0; t < q->nquad; ++t) {
      const int j = q->list[t];
      z += s ? 0.5 * x[j] * x[j] * q->diag[j] * s[j] * s[j] : 0.5 * x[j] * x[j] * q->diag[j];
    }
    work = (s ? 4u : 3u) * static_cast<uint64_t>(q->nquad);
  } else {
    for (int32_t t = 0; t < q->nquad; ++t) {
      const int j = q->list[t];
      work += 4;
      if (std::fabs(x[j]) <= 1e-13) continue;
      const int64_t end = q->beg[j] + q->cnt[j];
      for (int64_t p = q->beg[j]; p < end; ++p) {
        const int i = q->ind[p];
        z += s ? 0.5 * x[j] * q->val[p] * x[i] * s[j] * s[i] : 0.5 * x[j] * q->val[p] * x[i];
      }
      work += 4u * static_cast<uint64_t>(q->cnt[j]);
    }
  }
  clk_charge(counter, work);
  return z;
}

// ---- The block scaling of a KKT problem (its layout: KktLayout), m QP rows,
// k = n + m pairs.
//
// The factors keep the blocks in step.  With C_j the factor of pair column j
// (x, then the row slacks), R_i that of primal row i and g the objective
// scale:
//   stationarity row m + j:   R = g C_j
//   row dual y_i:             C = R_i / g
//   reduced cost of pair j:   C = 1 / (g C_j)
// so that the scaled stationarity rows read -sigma Q' x' + A'^T y' + d' =
// sigma c' / g with Q', A' scaled as the problem scales every matrix: the
// KKT conditions of the QP scaled by C (columns) and R (rows), with its
// objective divided by g.  A pair column with a diagonal entry q_jj of Q
// gets C_j = sqrt(|q_jj| / g), which brings that entry to g (then 1 after
// the row factor); the others are equilibrated over the primal rows.  Every
// factor is a power of two (as every scaling of the problem object), so the
// relations above hold exactly and scaling and unscaling are exact.

namespace {

// The caps the problem object puts on every column factor against the
// column's bounds, applied here to the pair columns before the other blocks
// are derived from them.
double cap_column_factor(double c, double l, double u) {
  if (c >= 1e20) c = 1e19;
  if (std::fabs(l) < 1e20 && std::fabs(l) * c >= 1e20) c = 1e19 / std::fabs(l);
  if (std::fabs(u) < 1e20 && c * std::fabs(u) >= 1e20) c = 1e19 / std::fabs(u);
  const double w = u - l;
  if (w >= 1e-10 && c * w < 2e-10) c = 2.1e-10 / w;
  return c;
}

}  // namespace

int qp_scale_kkt_problem(Environment *env, vrnlp *kkt) {
  lp_drop_scaling(env, kkt);
  ProblemData *d = kkt->data;
  auto *layout = static_cast<KktLayout *>(kkt->qp_aux);
  WorkCounter *wc = env_counter(env);
  const int m = layout->m, k = layout->pairs;
  double *R = mem_alloc_n<double>(env, d->rowspace);
  double *C = mem_alloc_n<double>(env, d->colspace);
  char *flag = mem_alloc_n<char>(env, k);
  if (!R || !C || !flag) {
    mem_free_env(env, &R);
    mem_free_env(env, &C);
    mem_free_env(env, &flag);
    lp_drop_scaling(env, kkt);
    return VRNERR_NO_MEMORY;
  }
  std::memset(flag, 0, static_cast<size_t>(k));
  for (int i = 0; i < d->rowspace; ++i) R[i] = 0.0;
  uint64_t work = static_cast<uint64_t>(d->rowspace) + static_cast<uint64_t>(k);

  // Diagonal entries of Q: the entry of pair column j in its own
  // stationarity row.
  double f = 1e75;
  bool any_flag = false;
  for (int j = 0; j < k; ++j) {
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t p = b; p < e; ++p) {
      work += 3;
      const double v = std::fabs(d->matval[p]);
      if (d->matind[p] == m + j && v > 1e-13) {
        flag[j] = 1;
        any_flag = true;
        C[j] = v;
        if (v < f) f = v;
        break;
      }
    }
  }

  // Objective scale: between the spread of the costs (the stationarity
  // right-hand sides) and the smallest diagonal entry.
  double g = 1.0;
  if (any_flag && f > 0.01) {
    double a = 1e75, b = 1.0;
    for (int r = m; r < d->nrows; ++r) {
      const double v = std::fabs(d->rhs[r]);
      if (v == 0.0) continue;
      if (v < a) a = v;
      if (v > b) b = v;
    }
    work += static_cast<uint64_t>(d->nrows - m);
    g = std::fmin(std::fmax(1.0, a) * 1e6, b);
    if (g > f * 1e4) g = f * 100;
    else g /= 100;
    if (g < 2) g = 1.0;
    g = lp_round_scale_factor(g);
  }
  layout->objective_scale = g;

  for (int j = 0; j < k; ++j)
    if (flag[j]) C[j] = lp_round_scale_factor(std::sqrt(C[j] / g));

  // Primal rows: the largest entry over the factors of the pair columns with
  // at least two entries.
  for (int j = 0; j < k; ++j) {
    if (d->matcnt[j] < 2) continue;
    const double l = flag[j] ? C[j] : 1.0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t p = b; p < e; ++p) {
      work += 3;
      const int i = d->matind[p];
      const double v = std::fabs(d->matval[p]);
      if (i < m && v > l * R[i]) R[i] = v / l;
    }
  }
  for (int i = 0; i < m; ++i) R[i] = R[i] == 0.0 ? 1.0 : lp_round_scale_factor(R[i]);
  work += static_cast<uint64_t>(m);

  // Pair columns without a diagonal: their largest entry over the row factors.
  for (int j = 0; j < k; ++j) {
    if (flag[j]) continue;
    double o = 0.0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t p = b; p < e; ++p) {
      work += 3;
      const int i = d->matind[p];
      const double v = std::fabs(d->matval[p]);
      if (i < m && v > o * R[i]) o = v / R[i];
    }
    C[j] = o == 0.0 ? 1.0 : o;
  }
  for (int j = 0; j < k; ++j) C[j] = lp_round_scale_factor(cap_column_factor(C[j], d->lb[j], d->ub[j]));
  work += 2u * static_cast<uint64_t>(k);

  // The derived blocks.
  for (int j = 0; j < k; ++j) R[m + j] = g * C[j];
  for (int i = 0; i < m; ++i) C[k + i] = R[i] / g;
  for (int j = 0; j < k; ++j) C[k + m + j] = 1.0 / R[m + j];
  for (int r = m + k; r < d->rowspace; ++r) R[r] = 1.0;
  for (int c = k + m + k; c < d->colspace; ++c) C[c] = 1.0;
  work += 3u * static_cast<uint64_t>(k) + static_cast<uint64_t>(m);
  clk_charge(wc, work);

  d->rowscale = R;
  d->colscale = C;
  d->scalemode = 0;
  mem_free_env(env, &flag);
  return 0;
}

namespace {

// The problem record keeps its quadratic data in step through its table (services.h).
[[maybe_unused]] const bool kQuadraticUpkeepInstalled = [] {
  lp_quadratic_upkeep.free_data = qp_free_data;
  lp_quadratic_upkeep.free_kkt_layout = qp_free_kkt_layout;
  lp_quadratic_upkeep.free_kkt_problem = qp_free_kkt_problem;
  lp_quadratic_upkeep.invalidate_kkt_problem = qp_invalidate_kkt_problem;
  lp_quadratic_upkeep.clear_kkt_bounds_flag = qp_clear_kkt_bounds_flag;
  lp_quadratic_upkeep.free_q_factors = qp_free_q_factors;
  lp_quadratic_upkeep.grow_q_storage = qp_grow_q_storage;
  lp_quadratic_upkeep.scale_q = qp_scale_q;
  lp_quadratic_upkeep.unscale_q = qp_unscale_q;
  lp_quadratic_upkeep.scale_kkt_problem = qp_scale_kkt_problem;
  return true;
}();

}  // namespace
