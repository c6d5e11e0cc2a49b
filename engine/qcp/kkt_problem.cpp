// kkt_problem: the first-order conditions of a quadratic program as a linear
// problem of its own, "kkt", for the search over a nonconvex quadratic
// objective (see qcp.h).
//
// The layout is the QP simplex's KKT problem (qp/kkt.h): columns x, the row
// slacks s, the row multipliers y, the bound multipliers z of x and the
// multipliers w of the slacks; rows: the primal rows, the stationarity rows
// and the rows linking y and w.  Here the multipliers carry the signs the
// conditions give them: z may be positive only where x has a finite lower
// bound and negative only where it has a finite upper one, and w likewise
// for the slack's bounds, so that a point of the problem with all of them
// and complementary pairs is a KKT point of the QP.
#include <algorithm>

#include "problem/problem.h"
#include "qcp/qcp.h"
#include "qp/qp.h"
#include "runtime/runtime.h"
#include "virnolib.h"

vrnlp *qc_build_kkt_problem(Environment *env, vrnlp *qp, int *status) {
  *status = 0;
  if (!lp_is_valid(qp) || !lp_has_qp_data(qp)) {
    *status = VRNERR_NOT_QP;
    return nullptr;
  }
  // The QP's own KKT problem is left as it is: the builder runs on a copy.
  int st = 0;
  vrnlp *copy = lp_clone_problem(env, qp, &st);
  if (!copy && !st) st = VRNERR_NO_MEMORY;
  vrnlp *kkt = nullptr;
  if (!st) st = qp_build_kkt_problem(env, copy);
  if (!st && copy->qp && copy->qp->kkt) {
    kkt = copy->qp->kkt;
    copy->qp->kkt = nullptr;
    // The layout borrowed the copy's position map of Q.
    if (kkt->qp_aux) static_cast<KktLayout *>(kkt->qp_aux)->qpos = nullptr;
  } else if (!st) {
    st = VRNERR_NO_MEMORY;
  }
  if (copy) lp_free_problem(env, &copy);
  if (!st) {
    ProblemData *d = qp->data, *k = kkt->data;
    const int n = d->ncols, m = d->nrows;
    const int ss = n, zs = n + 2 * m, ws = 2 * n + 2 * m;
    for (int j = 0; j < n; ++j) {
      k->lb[zs + j] = d->ub[j] < 1e20 ? -1e20 : 0.0;
      k->ub[zs + j] = d->lb[j] > -1e20 ? 1e20 : 0.0;
    }
    for (int i = 0; i < m; ++i) {
      double lo = 0.0, hi = 1e20;
      if (d->sense[i] == 'E') {
        lo = -1e20;
      } else if (d->sense[i] == 'R') {
        lo = k->ub[ss + i] < 1e20 ? -1e20 : 0.0;
        hi = k->lb[ss + i] > -1e20 ? 1e20 : 0.0;
      }
      k->lb[ws + i] = lo;
      k->ub[ws + i] = hi;
    }
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n + m));
    k->objoffset = 0.0;
    kkt->probtype = LP_PROB_LP;
    st = lp_chg_probname(env, kkt, "kkt");
  }
  if (st) {
    if (kkt) lp_free_problem(env, &kkt);
    *status = st;
    return nullptr;
  }
  return kkt;
}

vrnlp *qc_build_source_qp(Environment *env, vrnlp *lp, int *status) {
  *status = 0;
  const MipQuadData *r = lp && lp->quad_data ? lp->quad_data : nullptr;
  if (!lp_is_valid(lp) || !r || r->ncols <= 0 || r->ncols > lp->data->ncols) {
    *status = VRNERR_NOT_QP;
    return nullptr;
  }
  const int n = r->ncols, total = lp->data->ncols, m = lp->data->nrows;
  int st = lp_prepare_query(env, lp);
  double *cost = st ? nullptr : mem_alloc_n<double>(env, std::max(total, 1));
  int *drop = cost ? mem_alloc_n<int>(env, std::max(m, 1)) : nullptr;
  int64_t *qbeg = drop ? mem_alloc_n<int64_t>(env, n + 1) : nullptr;
  int32_t *qcnt = qbeg ? mem_alloc_n<int32_t>(env, n) : nullptr;
  const int64_t qcap = static_cast<int64_t>(n) + std::max<int64_t>(r->prod_nnz, 0);
  int32_t *qind = qcnt ? mem_alloc_n<int32_t>(env, std::max<int64_t>(qcap, 1)) : nullptr;
  double *qval = qind ? mem_alloc_n<double>(env, std::max<int64_t>(qcap, 1)) : nullptr;
  double *diag = qval ? mem_alloc_n<double>(env, n) : nullptr;
  if (!st && !diag) st = VRNERR_NO_MEMORY;
  if (!st) st = lp_get_obj(env, lp, cost, 0, total - 1);
  uint64_t units = 0;
  vrnlp *qp = nullptr;
  if (!st) {
    // Q by columns: the diagonal first (the convex term lp's own Q keeps,
    // products of a column with itself, squares), then the partners.
    const bool own_q = lp_has_qp_data(lp) != 0;
    for (int i = 0; i < n && !st; ++i) {
      diag[i] = 0.0;
      if (own_q) st = qp_get_qpcoef(env, lp, i, i, &diag[i]);
    }
    if (r->prod_beg) {
      for (int i = 0; i < n; ++i)
        for (int64_t e = r->prod_beg[i]; e < r->prod_beg[i] + r->prod_cnt[i]; ++e)
          if (r->prod_ind[e] == i && r->prod_col[e] >= 0) diag[i] += 2.0 * cost[r->prod_col[e]];
    } else {
      for (int t = 0; t < r->nsq; ++t) diag[r->sq_var[t]] += 2.0 * cost[r->sq_col[t]];
    }
        int64_t pos = 0;
    for (int i = 0; i < n; ++i) {
      qbeg[i] = pos;
      if (diag[i] != 0.0) {
        qind[pos] = i;
        qval[pos++] = diag[i];
      }
      if (r->prod_beg)
        for (int64_t e = r->prod_beg[i]; e < r->prod_beg[i] + r->prod_cnt[i]; ++e) {
          const int k = r->prod_ind[e], p = r->prod_col[e];
          if (k == i || p < 0 || cost[p] == 0.0) continue;
          qind[pos] = k;
          qval[pos++] = cost[p];
        }
      qcnt[i] = static_cast<int32_t>(pos - qbeg[i]);
    }
    qbeg[n] = pos;
    units += 3 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(pos);
    // The rows that tie a product or square column to its factors.
    for (int i = 0; i < m; ++i) drop[i] = 0;
    const ProblemData *pd = lp->data;
    for (int j = n; j < total; ++j) {
      for (int64_t e = pd->matbeg[j]; e < pd->matbeg[j] + pd->matcnt[j]; ++e) drop[pd->matind[e]] = 1;
      units += 1 + static_cast<uint64_t>(pd->matcnt[j]);
    }
    if (!st) qp = lp_clone_problem(env, lp, &st);
    if (!qp && !st) st = VRNERR_NO_MEMORY;
  }
  if (!st) {
    qc_free_mip_quad_data(env, qp);
    if (lp_get_probtype(qp) != LP_PROB_LP && lp_get_probtype(qp) != LP_PROB_QP)
      st = mip_change_problem_type(env, qp, lp_has_qp_data(qp) ? LP_PROB_QP : LP_PROB_LP, nullptr);
    if (!st) st = lp_del_set_rows(env, qp, drop);
    if (!st && total > n) st = lp_del_cols(env, qp, n, total - 1);
    if (!st) st = qp_copy_quad(env, qp, qbeg, qcnt, qind, qval);
    if (!st && lp_get_probtype(qp) != LP_PROB_QP) st = mip_change_problem_type(env, qp, LP_PROB_QP, nullptr);
    if (!st) st = lp_chg_probname(env, qp, "source");
  }
  clk_charge(env_counter(env), units);
  mem_free(env->allocator, &cost);
  mem_free(env->allocator, &drop);
  mem_free(env->allocator, &qbeg);
  mem_free(env->allocator, &qcnt);
  mem_free(env->allocator, &qind);
  mem_free(env->allocator, &qval);
  mem_free(env->allocator, &diag);
  if (st) {
    if (qp) lp_free_problem(env, &qp);
    *status = st;
    return nullptr;
  }
  return qp;
}

int qc_build_mip_kkt_problem(Environment *env, vrnlp *lp) {
  MipQuadData *r = lp && lp->quad_data ? lp->quad_data : nullptr;
  if (!r || (r->kkt && r->source)) return 0;
  if (r->kkt) lp_free_problem(env, &r->kkt);
  if (r->source) lp_free_problem(env, &r->source);
  int st = 0;
  vrnlp *source = qc_build_source_qp(env, lp, &st);
  vrnlp *kkt = st ? nullptr : qc_build_kkt_problem(env, source, &st);
  // Both are read by every thread of the search (each copies them): any
  // change still cached is applied now, while one thread holds them.
  if (!st) st = lp_prepare_query(env, source);
  if (!st) st = lp_prepare_query(env, kkt);
  if (!st) {
    // An integer column is a parameter of the continuous problem: its bound
    // multiplier is free, so its stationarity row asks nothing of the point.
    const int n = r->ncols, m = source->data->nrows;
    const char *ctype = lp->data->ctype;
    for (int j = 0; ctype && j < n; ++j) {
      if (ctype[j] == 'C') continue;
      kkt->data->lb[n + 2 * m + j] = -1e20;
      kkt->data->ub[n + 2 * m + j] = 1e20;
    }
    clk_charge(env_counter(env), static_cast<uint64_t>(n));
    r->kkt = kkt;
    r->source = source;
    return 0;
  }
  if (kkt) lp_free_problem(env, &kkt);
  if (source) lp_free_problem(env, &source);
  return st;
}
