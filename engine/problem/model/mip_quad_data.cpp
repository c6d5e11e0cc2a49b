// mip_quad_data: storage, copy and release of a MIP's linearised quadratic
// objective (see mip_quad_data.h).
#include "problem/model/mip_quad_data.h"

#include <cstring>

#include "problem/model/destroy.h"
#include "problem/model/predicates.h"
#include "problem/model/problem_record.h"
#include "runtime/runtime.h"

namespace {

template <class T>
int copy_array(Environment *env, T **dst, const T *src, int64_t n, uint64_t *units) {
  *dst = nullptr;
  if (!src || n <= 0) return 0;
  *dst = mem_alloc_n<T>(env, n);
  if (!*dst) return VRNERR_NO_MEMORY;
  std::memcpy(*dst, src, static_cast<size_t>(n) * sizeof(T));
  *units += static_cast<uint64_t>(n) * (sizeof(T) == 8 ? 2u : 1u);
  return 0;
}

}  // namespace

int qc_create_mip_quad_data(Environment *env, vrnlp *lp) {
  if (lp->quad_data) {
    qc_clear_mip_quad_data(env, lp);
    return 0;
  }
  auto *r = static_cast<MipQuadData *>(mem_calloc(mem_env_allocator(env), 1, sizeof(MipQuadData)));
  if (!r) return VRNERR_NO_MEMORY;
  lp->quad_data = r;
  return 0;
}

void qc_clear_mip_quad_data(Environment *env, vrnlp *lp) {
  MipQuadData *r = lp ? lp->quad_data : nullptr;
  if (!r) return;
  mem_free_env(env, &r->obj_diag);
  mem_free_env(env, &r->sq_var);
  mem_free_env(env, &r->sq_col);
  mem_free_env(env, &r->prod_beg);
  mem_free_env(env, &r->prod_cnt);
  mem_free_env(env, &r->prod_col);
  mem_free_env(env, &r->prod_ind);
  mem_free_env(env, &r->prod_val);
  if (r->kkt) lp_free_problem(env, &r->kkt);
  r->kkt = nullptr;
  if (r->source) lp_free_problem(env, &r->source);
  r->source = nullptr;
  r->ncols = r->nsq = r->nadded = 0;
  r->prod_nnz = 0;
}

void qc_free_mip_quad_data(Environment *env, vrnlp *lp) {
  if (!lp || !lp->quad_data) return;
  qc_clear_mip_quad_data(env, lp);
  mem_free_env(env, &lp->quad_data);
}

int lp_has_mip_quad_data(const vrnlp *lp) { return lp && lp->quad_data ? 1 : 0; }

int qc_has_mip_quadratic_matrix(const vrnlp *lp) { return lp && lp->quad_data && lp->quad_data->prod_beg ? 1 : 0; }

int qc_has_mip_square_terms_only(const vrnlp *lp) { return lp && lp->quad_data && !lp->quad_data->prod_beg ? 1 : 0; }

int64_t qc_mip_quadratic_entry_count(const vrnlp *lp) { return lp && lp->quad_data ? lp->quad_data->prod_nnz : 0; }

vrnlp *qc_get_mip_kkt_problem(const vrnlp *lp) { return lp && lp->quad_data ? lp->quad_data->kkt : nullptr; }

int qc_copy_mip_quad_data(Environment *env, vrnlp *dst, const vrnlp *src) {
  // The record goes with the indefinite-QP sub-problem it serves; a source
  // with that sub-problem but no record is one without.
  if (!src || !src->indef_qp || !src->quad_data) {
    qc_free_mip_quad_data(env, dst);
    return 0;
  }
  int st = qc_copy_mip_quad_arrays(env, dst, src);
  const MipQuadData *s = src->quad_data;
  MipQuadData *d = dst->quad_data;
  // The kkt problem, when the source has one, is cloned whole (its data,
  // objective constant and scale factors) and typed as a node problem.
  if (!st && s->kkt) {
    d->kkt = lp_clone_problem(env, s->kkt, &st);
    if (d->kkt) d->kkt->probtype = LP_PROB_NODELP;
  }
  if (st) qc_free_mip_quad_data(env, dst);
  return st;
}

int qc_copy_mip_quad_arrays(Environment *env, vrnlp *dst, const vrnlp *src) {
  const MipQuadData *s = src ? src->quad_data : nullptr;
  if (!s) {
    qc_free_mip_quad_data(env, dst);
    return 0;
  }
  int st = qc_create_mip_quad_data(env, dst);
  if (st) return st;
  MipQuadData *d = dst->quad_data;
  uint64_t units = 0;
  d->ncols = s->ncols;
  d->nsq = s->nsq;
  d->prod_nnz = s->prod_nnz;
  d->nadded = s->nadded;
  st = copy_array(env, &d->sq_var, s->sq_var, s->nsq, &units);
  if (!st) st = copy_array(env, &d->sq_col, s->sq_col, s->nsq, &units);
  if (!st && (s->nsq > 0 || s->nadded > 0)) st = copy_array(env, &d->obj_diag, s->obj_diag, s->ncols, &units);
  if (!st && s->prod_nnz > 0 && s->prod_beg) {
    st = copy_array(env, &d->prod_beg, s->prod_beg, static_cast<int64_t>(s->ncols) + 1, &units);
    if (!st) st = copy_array(env, &d->prod_cnt, s->prod_cnt, s->ncols, &units);
    if (!st) st = copy_array(env, &d->prod_col, s->prod_col, s->prod_nnz, &units);
    if (!st) st = copy_array(env, &d->prod_ind, s->prod_ind, s->prod_nnz, &units);
    if (!st) st = copy_array(env, &d->prod_val, s->prod_val, s->prod_nnz, &units);
  }
  // The kkt problem and the source QP stay with the problem the search reads
  // them from.
  clk_charge(env_counter(env), units);
  if (st) qc_free_mip_quad_data(env, dst);
  return st;
}
