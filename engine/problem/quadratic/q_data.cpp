// q_data: the QpData record of a problem as a whole: the derived index of Q
// (quadratic-column list, position map, counts, separable form), its growth
// with the problem's capacities, its release and the release of what is
// derived from it, and the scaling of Q by the column scale factors.
#include "problem/quadratic/q_data.h"

#include <cmath>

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
