// kkt_transfer: bounds, solutions and bases between a QP and its KKT problem.
//
// A KKT vector is read by blocks: x (n), row slacks s (m), row duals y (m),
// reduced costs d of x (n), reduced costs t of the slacks (m).  The QP
// stores a row's slack as the KKT slack (for a 'G' row the surplus, which the
// solution readers turn around), a ranged row's slack in its range column,
// and the row duals and reduced costs as the KKT problem has them, in the
// direction of the objective sense (the readers apply the sense).
#include "qp/kkt.h"

#include <cmath>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "qp/state.h"
#include "runtime/runtime.h"

namespace {

// The row of range column k (its single entry), -1 for an empty column.
int range_row(const ProblemData *d, int k) { return d->matcnt[k] > 0 ? d->matind[d->matbeg[k]] : -1; }

// The status of a nonbasic column against its bounds (magnitude 1e20 is
// infinite): both infinite -> 3; at an infinite lower bound -> 2; at an
// infinite upper bound -> 0; free or between its bounds -> 0 with a finite
// lower bound, else 2 with a finite upper bound.
int repaired_status(int st, double l, double u) {
  const bool lfin = l > -kInf, ufin = u < kInf;
  if (st == 1) return 1;
  if (!lfin && !ufin) return 3;
  if (st == 0 && !lfin) return 2;
  if (st == 2 && !ufin) return 0;  // the lower bound is finite here
  if (st == 3) return lfin ? 0 : 2;
  return st;
}

}  // namespace

void qp_refresh_kkt_bounds(Environment *env, vrnlp *qp) {
  vrnlp *kkt = qp->qp->kkt;
  WorkCounter *wc = env_counter(env);
  if (lp_is_scaled(qp)) lp_unscale_temporarily(env, qp);
  const ProblemData *d = qp->data;
  ProblemData *k = kkt->data;
  auto *layout = static_cast<KktLayout *>(kkt->qp_aux);
  const int n = d->ncols;
  const double *c = lp_is_scaled(kkt) ? k->colscale_applied : nullptr;
  auto put = [&](int col, double l, double u) {
    if (c) {
      l = l <= -kInf ? -kInf : l * c[col];
      u = u >= kInf ? kInf : u * c[col];
    }
    k->lb[col] = l;
    k->ub[col] = u;
  };
  for (int j = 0; j < n; ++j) put(j, d->lb[j], d->ub[j]);
  for (int r = n; r < d->ncols_ext; ++r) {
    const int i = range_row(d, r);
    if (i >= 0) put(n + i, d->lb[r], d->ub[r]);
  }
  clk_charge(wc, 4u * static_cast<uint64_t>(d->ncols_ext));
  lp_invalidate_bound_scan(kkt);
  lp_clear_basis_header_mark(kkt);
  if (lp_has_qp_simplex_solution(kkt) && kkt->solinfo->cstat) {
    int32_t *cs = kkt->solinfo->cstat;
    for (int j = 0; j < n; ++j) cs[j] = repaired_status(cs[j], k->lb[j], k->ub[j]);
    for (int r = n; r < d->ncols_ext; ++r) {
      const int i = range_row(d, r);
      if (i >= 0) cs[n + i] = repaired_status(cs[n + i], k->lb[n + i], k->ub[n + i]);
    }
    clk_charge(wc, 3u * static_cast<uint64_t>(d->ncols_ext));
  }
  layout->bounds_current = 1;
}

int qp_store_solution(Environment *env, vrnlp *qp) {
  vrnlp *kkt = qp->qp->kkt;
  WorkCounter *wc = env_counter(env);
  int st = lp_init_solution_info(env, qp, VRN_ALG_BARRIER);
  if (st) return st;
  const ProblemData *k = kkt->data;
  const SolutionInfo *ks = kkt->solinfo;
  const int ncols = k->ncols, nrows = k->nrows;
  double *v = mem_alloc_n<double>(env, ncols);
  if (!v) return VRNERR_NO_MEMORY;
  for (int j = 0; j < ncols; ++j) {
    const int s = ks->cstat[j];
    v[j] = s == 0 ? k->lb[j] : s == 2 ? k->ub[j] : 0.0;
  }
  for (int p = 0; p < nrows; ++p) v[ks->head[p]] = ks->xbasic[p];
  if (lp_is_scaled(kkt))
    for (int j = 0; j < ncols; ++j) v[j] /= k->colscale_applied[j];
  clk_charge(wc, 3u * static_cast<uint64_t>(ncols) + 2u * static_cast<uint64_t>(nrows));

  if (lp_is_scaled(qp)) lp_unscale_temporarily(env, qp);
  const ProblemData *d = qp->data;
  SolutionInfo *s = qp->solinfo;
  const int n = d->ncols, m = d->nrows;
  for (int j = 0; j < n; ++j) {
    s->x[j] = v[j];
    s->dj[j] = v[n + 2 * m + j];
  }
  for (int i = 0; i < m; ++i) {
    s->slack[i] = v[n + i];
    s->pi[i] = v[n + m + i];
  }
  // A ranged row's slack lives in its range column.
  for (int r = n; r < d->ncols_ext; ++r) {
    const int i = range_row(d, r);
    if (i < 0) continue;
    s->x[r] = s->slack[i];
    s->slack[i] = 0.0;
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(n + m) + 2u * static_cast<uint64_t>(d->ncols_ext - n));

  // With hidden parameter 1085 at 2 the solution also becomes the primal start.
  if (env->lp_params->presolve_retry_mode == 2) {
    st = 0;
    if (!qp->start) st = lp_alloc_start_record(env, qp);
    if (st) {
      mem_free_env(env, &v);
      return st;
    }
    StartRecord *sr = qp->start;
    if (!sr->x || !sr->rowact) {
      mem_free_env(env, &sr->x);
      mem_free_env(env, &sr->rowact);
      sr->x = mem_alloc_n<double>(env, d->colspace);
      sr->rowact = mem_alloc_n<double>(env, d->rowspace);
      if (!sr->x || !sr->rowact) {
        mem_free_env(env, &sr->x);
        mem_free_env(env, &sr->rowact);
      }
    }
    if (sr->x && sr->rowact) {
      for (int j = 0; j < n; ++j) sr->x[j] = v[j];
      for (int i = 0; i < m; ++i) sr->rowact[i] = v[n + i];
      clk_charge(wc, 2u * static_cast<uint64_t>(n + m));
    }
  }
  mem_free_env(env, &v);

  s->available = ks->available;
  s->method = ks->method;
  s->itcnt = ks->itcnt;
  s->phase1_cnt = ks->phase1_cnt;
  s->diverging_index = ks->diverging_index;
  s->objval = ks->objval;
  s->pfeas = ks->pfeas;
  s->dfeas = ks->dfeas;
  return 0;
}

int qp_store_basis(Environment *env, vrnlp *qp, int flag) {
  vrnlp *kkt = qp->qp->kkt;
  WorkCounter *wc = env_counter(env);
  const ProblemData *d = qp->data;
  const int n = d->ncols, m = d->nrows;
  int32_t *kc = kkt->solinfo->cstat;
  if (flag <= 1) {
    if (!qp->start) {
      if (int st = lp_alloc_start_record(env, qp)) return st;
    }
    StartRecord *sr = qp->start;
    mem_free_env(env, &sr->x);
    mem_free_env(env, &sr->rowact);
    mem_free_env(env, &sr->dj);
    mem_free_env(env, &sr->pi);
    if (!sr->cstat || !sr->rstat) {
      mem_free_env(env, &sr->cstat);
      mem_free_env(env, &sr->rstat);
      sr->cstat = mem_alloc_n<int32_t>(env, d->colspace);
      sr->rstat = mem_alloc_n<int32_t>(env, d->rowspace);
      if (!sr->cstat || !sr->rstat) {
        lp_free_start_record(env, qp);
        return VRNERR_NO_MEMORY;
      }
    }
    for (int j = 0; j < n; ++j) sr->cstat[j] = kc[j];
    for (int i = 0; i < m; ++i) sr->rstat[i] = d->sense[i] == 'E' && kc[n + i] == 2 ? 0 : kc[n + i];
    clk_charge(wc, 2u * static_cast<uint64_t>(n + m));
  }
  if (flag == 0) return 0;

  // A complementary pivot sequence cut short: the pending pair p has both
  // members basic and some pair k neither; d_p gives its place to d_k.
  QpSimplexState *qs = qp_state_of(kkt);
  if (!qs || qs->pending_pair < 0) return 0;
  const auto *layout = static_cast<const KktLayout *>(kkt->qp_aux);
  const int P = layout->pairs, D = layout->dual_offset, p = qs->pending_pair;
  int k = -1;
  for (int q = P - 1; q >= 0 && k < 0; --q)
    if (kc[q] != 1 && kc[D + q] != 1) k = q;
  clk_charge(wc, 2u * static_cast<uint64_t>(P));
  if (k < 0) return 0;
  const int pos = qs->basis_pos[D + p];
  kc[D + p] = 3;
  kc[D + k] = 1;
  if (pos >= 0) kkt->solinfo->head[pos] = D + k;
  qs->basis_pos[D + k] = pos;
  qs->basis_pos[D + p] = -1;
  lu_reset_factor_unless_kept_of_variant(env, kkt);
  return 0;
}

int qp_install_start_solution(Environment *env, vrnlp *qp, vrnlp *kkt) {
  if (!lp_has_primal_start(qp) || !lp_has_dual_start(qp)) return 0;
  WorkCounter *wc = env_counter(env);
  lp_free_solution_info(env, qp);
  lu_reset_factor_of_variant(env, kkt);
  if (int st = lp_init_solution_info(env, qp, VRN_ALG_BARRIER)) return st;
  const ProblemData *d = qp->data;
  const StartRecord *sr = qp->start;
  SolutionInfo *s = qp->solinfo;
  const int n = d->ncols, m = d->nrows, E = d->ncols_ext;
  std::memcpy(s->x, sr->x, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(s->dj, sr->dj, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(s->slack, sr->rowact, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(s->pi, sr->pi, sizeof(double) * static_cast<size_t>(m));
  for (int r = n; r < E; ++r) {
    const int i = range_row(d, r);
    s->x[r] = i >= 0 ? s->slack[i] : 0.0;
  }
  // Fixed columns sit exactly at their bound.
  for (int j = 0; j < E; ++j)
    if (std::fabs(d->ub[j] - d->lb[j]) < 1e-10) {
      s->x[j] = d->lb[j];
      if (j >= n) {
        const int i = range_row(d, j);
        if (i >= 0) s->slack[i] = d->lb[j];
      }
    }
  clk_charge(wc, 2u * static_cast<uint64_t>(n + m) + 3u * static_cast<uint64_t>(E));

  // Objective c'x + ½ x'Qx + offset, with w = Qx.
  double *w = mem_alloc_n<double>(env, n);
  if (!w) return VRNERR_NO_MEMORY;
  for (int j = 0; j < n; ++j) w[j] = 0.0;
  const QMatrix *q = qp->qp->q;
  uint64_t work = static_cast<uint64_t>(n);
  if (q->separable) {
    for (int j = 0; j < n; ++j) w[j] = q->diag[j] * s->x[j];
    work += 2u * static_cast<uint64_t>(n);
  } else {
    for (int32_t t = 0; t < q->nquad; ++t) {
      const int j = q->list[t];
      if (j >= n) continue;
      for (int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) w[q->ind[p]] += s->x[j] * q->val[p];
      work += 3u * static_cast<uint64_t>(q->cnt[j]) + 2;
    }
  }
  double obj = d->objoffset;
  for (int j = 0; j < n; ++j) obj += (0.5 * w[j] + d->obj[j]) * s->x[j];
  work += 3u * static_cast<uint64_t>(n);
  clk_charge(wc, work);
  mem_free_env(env, &w);
  s->objval = obj;
  s->available = 1;
  return 0;
}
