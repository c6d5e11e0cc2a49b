// q_load: how a problem's quadratic objective comes into being or is
// replaced (install, load with the symmetry test, the empty Q, the copies of
// VRNcopyquad, VRNcopyqpsep and of a problem's clone), and the queries behind
// VRNgetnumqpnz, VRNgetnumquad, VRNgetqpcoef and VRNgetquad.
//
// Every load validates before it installs: the structure of the caller's
// matrix (begins ascending, counts in range, columns not overlapping, rows
// inside [0, n)) whatever the data-check parameter says, no infinite value,
// then the symmetry test on the sorted copy.  Only a Q that passes becomes
// the problem's QpData (change kind 25).  The bodies of VRNcopyquad and
// VRNcopyqpsep drop the problem's old Q first, once its pending changes are
// in: a refused Q leaves the problem without a quadratic objective, so that
// no later optimizer call solves the model the caller meant to replace.  The
// other loads leave the old Q, and everything else about the problem, as it
// was when they refuse.
#include "problem/quadratic/q_load.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "problem/model/api_check.h"
#include "problem/model/change_cache.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/quadratic/q_data.h"
#include "runtime/runtime.h"
#include "problem/model/services.h"

namespace {

// The column arrays of a Q being loaded; released unless taken over.
struct QColumns {
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr;
  int32_t *ind = nullptr;
  double *val = nullptr;
  void release(Environment *env) {
    mem_free_env(env, &beg);
    mem_free_env(env, &cnt);
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
  }
};

int64_t read_limit(const Environment *env) { return env->qp_params->qpnzreadlim; }

// No value is infinite: the line of 1233 ("inf" or "-inf"), printed, as -1233.
int check_not_infinite(Environment *env, int64_t count, const double *values) {
  const double big = std::numeric_limits<double>::max();
  for (int64_t k = 0; k < count; ++k)
    if (values[k] > big || values[k] < -big) return api_check_finite(env, 1, values + k);
  return 0;
}

// The values of the n columns of a column-form matrix are not infinite.
int check_columns_not_infinite(Environment *env, int n, const int64_t *beg, const int32_t *cnt,
                               const double *val) {
  for (int j = 0; j < n; ++j)
    if (int st = check_not_infinite(env, cnt[j], val + beg[j])) return st;
  return 0;
}

// The symmetry test of a column-form Q over n columns whose rows are sorted
// ascending within each column and lie in [0, n): every entry (i, j) meets its
// mirror (j, i) with the same value, compared exactly (a NaN never matches).
// 0, 9021 (no slot), 1222 (a row twice in one column), 5012 or 1001.
int symmetry_test(Environment *env, int n, int64_t nzspace, const int64_t *beg, const int32_t *cnt,
                  const int32_t *ind, const double *val) {
  if (nzspace < 1) return ISTAT_CAPACITY_BELOW_ONE;
  int32_t *head = mem_alloc_n<int32_t>(env, n), *next = mem_alloc_n<int32_t>(env, n);
  int32_t *at = mem_alloc_n<int32_t>(env, n);
  double *dense = mem_alloc_n<double>(env, n);
  int st = head && next && at && dense ? 0 : VRNERR_NO_MEMORY;
  uint64_t work = 0;
  if (!st) {
    for (int r = 0; r < n; ++r) {
      head[r] = -1;
      dense[r] = 0.0;
    }
    work += 2u * static_cast<uint64_t>(n);
    for (int i = 0; i < n; ++i) {
      if (cnt[i] == 0) continue;
      at[i] = 0;
      const int32_t r = ind[beg[i]];
      next[i] = head[r];
      head[r] = i;
    }
    work += 4u * static_cast<uint64_t>(n);
  }
  for (int j = 0; j < n && !st; ++j) {
    const int64_t b = beg[j], e = b + cnt[j];
    for (int64_t p = b; p < e; ++p) {
      if (p > b && ind[p] == ind[p - 1]) st = VRNERR_DUP_ENTRY;
      dense[ind[p]] = val[p];
    }
    work += 4u * static_cast<uint64_t>(cnt[j]);
    while (!st && head[j] >= 0) {
      const int32_t i = head[j];
      head[j] = next[i];
      const double mine = dense[i], theirs = val[beg[i] + at[i]];
      if (mine != theirs || std::isnan(mine) || std::isnan(theirs)) {
        st = VRNERR_Q_NOT_SYMMETRIC;
        break;
      }
      dense[i] = 0.0;
      if (++at[i] < cnt[i]) {
        const int32_t r = ind[beg[i] + at[i]];
        next[i] = head[r];
        head[r] = i;
      }
      work += 6;
    }
    for (int64_t p = b; p < e && !st; ++p)
      if (!(dense[ind[p]] == 0.0)) st = VRNERR_Q_NOT_SYMMETRIC;
    work += 3u * static_cast<uint64_t>(cnt[j]) + 3;
  }
  clk_charge(env_counter(env), work);
  mem_free_env(env, &head);
  mem_free_env(env, &next);
  mem_free_env(env, &at);
  mem_free_env(env, &dense);
  return st;
}

// A new QpData from the given arrays (taken over, the caller's pointers
// nulled), its index derived; the problem is not touched.  0 or 1001 (nothing
// taken over then).
int build_qp_data(Environment *env, const vrnlp *lp, QColumns *c, int64_t nzspace, double **diag, QpData **out) {
  *out = nullptr;
  const ProblemData *d = lp->data;
  auto *qp = static_cast<QpData *>(mem_calloc(env->allocator, 1, sizeof(QpData)));
  auto *q = static_cast<QMatrix *>(mem_calloc(env->allocator, 1, sizeof(QMatrix)));
  double *dg = diag && *diag ? *diag : mem_alloc_n<double>(env, d->colspace);
  if (!qp || !q || !dg) {
    mem_free_env(env, &qp);
    mem_free_env(env, &q);
    if (!(diag && *diag)) mem_free_env(env, &dg);
    return VRNERR_NO_MEMORY;
  }
  if (!(diag && *diag)) {
    for (int j = 0; j < d->colspace; ++j) dg[j] = 0.0;
    clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols));
  }
  q->diag = dg;
  const bool columns = c && c->beg && c->cnt && !(diag && *diag);
  if (columns) {
    q->beg = c->beg;
    q->cnt = c->cnt;
    q->ind = c->ind;
    q->val = c->val;
    q->nzspace = nzspace;
  }
  q->separable = columns ? 0 : 1;
  int st = qp_rebuild_q_index(env, q, d->ncols, d->ncols_ext, d->colspace);
  if (st) {
    // Nothing is taken over: the caller still owns and frees its arrays.
    mem_free_env(env, &q->list);
    mem_free_env(env, &q->pos);
    if (!(diag && *diag)) mem_free_env(env, &q->diag);
    mem_free_env(env, &q);
    mem_free_env(env, &qp);
    return st;
  }
  if (columns) *c = QColumns{};
  if (diag) *diag = nullptr;
  qp->q = q;
  *out = qp;
  return 0;
}

// Drops the problem's quadratic objective, if it has one (change kind 25
// reported, the problem type updated).
void drop_quadratic_objective(Environment *env, vrnlp *lp) {
  if (!lp->qp) return;
  qp_free_data(env, lp);
  lp_invalidate(env, lp, LPCHG_QUAD_OBJ, env_counter(env));
  lp_update_problem_type(lp);
}

// Replaces the problem's QpData by a new one (change kind 25 reported), scaled
// with the problem's applied column factors.
void replace_qp_data(Environment *env, vrnlp *lp, QpData *qp) {
  qp_free_data(env, lp);
  lp_invalidate(env, lp, LPCHG_QUAD_OBJ, env_counter(env));
  lp->qp = qp;
  if (lp_is_scaled(lp)) qp_scale_q(lp, lp->data->colscale_applied, env_counter(env));
  lp_update_problem_type(lp);
}

// Sorts each of the n columns by row, tests symmetry and installs; the
// arrays are taken over on success.  0, 9021, 1222, -5012 (printed), 1001.
int load_columns(Environment *env, vrnlp *lp, QColumns *c, int64_t nzspace) {
  const int n = lp->data->ncols;
  WorkCounter *wc = env_counter(env);
  for (int j = 0; j < n; ++j)
    if (c->cnt[j] > 1) util_sort_int_double(c->cnt[j], c->ind + c->beg[j], c->val + c->beg[j], wc);
  int st = symmetry_test(env, n, nzspace, c->beg, c->cnt, c->ind, c->val);
  if (st == VRNERR_Q_NOT_SYMMETRIC) {
    msg_printf(env, env->channel_ptr[0], "%s", err_format_message(env, VRNERR_Q_NOT_SYMMETRIC));
    return -VRNERR_Q_NOT_SYMMETRIC;
  }
  if (st) return st;
  QpData *qp = nullptr;
  if ((st = build_qp_data(env, lp, c, nzspace, nullptr, &qp))) return st;
  replace_qp_data(env, lp, qp);
  return 0;
}

// The column copy: the n columns of (beg, cnt, ind, val) without their zero
// entries into new arrays of the target's capacity, the free slots row 0 and
// value 0, then the load.  The slot space is the largest column end (never
// below the read limit), so that every column fits whatever the order of the
// begins.  user_scale, when given, multiplies each value by the factors of
// its row and column (a scaled source read in user units).
int copy_columns(Environment *env, vrnlp *lp, const int64_t *beg, const int32_t *cnt, const int32_t *ind,
                 const double *val, const double *user_scale) {
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  int64_t space = read_limit(env);
  for (int j = 0; j < n; ++j) space = std::max<int64_t>(space, beg[j] + cnt[j]);
  QColumns c;
  c.beg = mem_alloc_n<int64_t>(env, d->colspace);
  c.cnt = mem_alloc_n<int32_t>(env, d->colspace);
  c.ind = mem_alloc_n<int32_t>(env, space);
  c.val = mem_alloc_n<double>(env, space);
  if (!c.beg || !c.cnt || !c.ind || !c.val) {
    c.release(env);
    return VRNERR_NO_MEMORY;
  }
  for (int64_t p = 0; p < space; ++p) {
    c.ind[p] = 0;
    c.val[p] = 0.0;
  }
  uint64_t work = static_cast<uint64_t>(space);
  for (int j = 0; j < n; ++j) {
    c.beg[j] = beg[j];
    int64_t to = beg[j];
    for (int64_t p = beg[j]; p < beg[j] + cnt[j]; ++p) {
      double v = val[p];
      if (v == 0.0) continue;
      if (user_scale) v *= user_scale[j] * user_scale[ind[p]];
      c.ind[to] = ind[p];
      c.val[to++] = v;
    }
    c.cnt[j] = static_cast<int32_t>(to - beg[j]);
    work += 3u * static_cast<uint64_t>(cnt[j]) + 2;
  }
  clk_charge(env_counter(env), work);
  int st = load_columns(env, lp, &c, space);
  c.release(env);
  return st;
}

// Installs a diagonal of n values (copied) in separable form.
int install_diagonal_copy(Environment *env, vrnlp *lp, const double *values, const double *user_scale) {
  const ProblemData *d = lp->data;
  double *diag = mem_alloc_n<double>(env, d->colspace);
  if (!diag) return VRNERR_NO_MEMORY;
  for (int j = 0; j < d->colspace; ++j) diag[j] = 0.0;
  for (int j = 0; j < d->ncols; ++j) diag[j] = user_scale ? values[j] * user_scale[j] * user_scale[j] : values[j];
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(d->ncols));
  QpData *qp = nullptr;
  int st = build_qp_data(env, lp, nullptr, 0, &diag, &qp);
  mem_free_env(env, &diag);
  if (!st) replace_qp_data(env, lp, qp);
  return st;
}

}  // namespace

int qp_install_q(Environment *env, vrnlp *lp, int64_t **beg, int32_t **cnt, int32_t **ind, double **val,
                 int64_t nzspace, double **diag) {
  QColumns c;
  if (beg && cnt && ind && val) c = QColumns{*beg, *cnt, *ind, *val};
  QpData *qp = nullptr;
  int st = build_qp_data(env, lp, &c, nzspace, diag, &qp);
  if (st) return st;
  if (beg && cnt && ind && val && !c.beg) *beg = nullptr, *cnt = nullptr, *ind = nullptr, *val = nullptr;
  replace_qp_data(env, lp, qp);
  return 0;
}

int qp_install_diagonal_q(Environment *env, vrnlp *lp, double **diag) {
  return qp_install_q(env, lp, nullptr, nullptr, nullptr, nullptr, 0, diag);
}

int qp_load_q_columns(Environment *env, vrnlp *lp, int64_t **beg, int32_t **cnt, int32_t **ind, double **val,
                      int64_t nzspace) {
  QColumns c{*beg, *cnt, *ind, *val};
  int st = load_columns(env, lp, &c, nzspace);
  if (!st) *beg = nullptr, *cnt = nullptr, *ind = nullptr, *val = nullptr;
  return st;
}

int qp_install_empty_q(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const int64_t space = read_limit(env);
  QColumns c;
  c.beg = mem_alloc_n<int64_t>(env, d->colspace);
  c.cnt = mem_alloc_n<int32_t>(env, d->colspace);
  c.ind = mem_alloc_n<int32_t>(env, space);
  c.val = mem_alloc_n<double>(env, space);
  int st = c.beg && c.cnt && c.ind && c.val ? 0 : VRNERR_NO_MEMORY;
  if (!st) {
    for (int j = 0; j < d->ncols; ++j) {
      c.beg[j] = 0;
      c.cnt[j] = 0;
    }
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(d->ncols));
    st = load_columns(env, lp, &c, space);
  }
  c.release(env);
  return st;
}

int qp_copy_quad(Environment *env, vrnlp *lp, const int64_t *begins, const int32_t *counts, const int32_t *indices,
                 const double *values) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  drop_quadratic_objective(env, lp);
  const int n = lp->data->ncols;
  // The shape is checked always: the copy writes each column at its begin and
  // the symmetry test indexes its arrays by row.
  if (api_data_check_on(env)) st = api_check_sparse_matrix_counted(env, 'c', n, n, begins, counts, indices, values);
  else st = api_check_matrix_structure(env, 'c', n, n, begins, counts, indices);
  if (!st) st = check_columns_not_infinite(env, n, begins, counts, values);
  if (!st) st = copy_columns(env, lp, begins, counts, indices, values, nullptr);
  lp_update_problem_type(lp);
  return st;
}

int qp_copy_qpsep(Environment *env, vrnlp *lp, const double *diagonal) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  drop_quadratic_objective(env, lp);
  const int n = lp->data->ncols;
  if (api_data_check_on(env)) st = api_check_finite(env, n, diagonal);
  if (!st) st = check_not_infinite(env, n, diagonal);
  if (!st) st = install_diagonal_copy(env, lp, diagonal, nullptr);
  lp_update_problem_type(lp);
  return st;
}

int qp_copy_quadratic_objective(Environment *env, vrnlp *src, vrnlp *dst) {
  const QMatrix *q = qp_matrix_of(src);
  if (!q) return 0;
  int st = lp_prepare_query(env, dst);
  if (st) return st;
  if (dst->data->ncols > src->data->ncols) return VRNERR_BAD_ARGUMENT;
  // The source is read in user units; the install scales for the destination.
  const double *s = lp_is_scaled(src) ? src->data->colscale_applied : nullptr;
  if (!q->separable) st = copy_columns(env, dst, q->beg, q->cnt, q->ind, q->val, s);
  else st = install_diagonal_copy(env, dst, q->diag, s);
  lp_update_problem_type(dst);
  return st;
}

// ---------------------------------------------------------------------------
// Queries

namespace {

// The applied column factors, or null while the problem is not scaled.
const double *user_factors(const vrnlp *lp) { return lp_is_scaled(lp) ? lp->data->colscale_applied : nullptr; }

}  // namespace

int64_t qp_get_num_qpnz(Environment *env, vrnlp *lp, int *status) {
  int st = lp_prepare_query(env, lp);
  if (status) *status = st;
  const QMatrix *q = st ? nullptr : qp_matrix_of(lp);
  if (!q) return 0;
  if (q->separable) return q->nquad;
  int64_t total = 0;
  for (int32_t t = 0; t < q->nquad; ++t) total += q->cnt[q->list[t]];
  clk_charge(env_counter(env), static_cast<uint64_t>(q->nquad));
  return total;
}

int qp_get_num_quad(Environment *env, vrnlp *lp, int *status) {
  int st = lp_prepare_query(env, lp);
  if (status) *status = st;
  const QMatrix *q = st ? nullptr : qp_matrix_of(lp);
  return q ? q->nquad : 0;
}

int qp_get_qpcoef(Environment *env, vrnlp *lp, int i, int j, double *coef) {
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if ((st = lp_prepare_query(env, lp))) return st;
  const int n = lp->data->ncols;
  if (i < 0 || i >= n || j < 0 || j >= n) return VRNERR_INDEX_RANGE;
  if (!coef) return VRNERR_NULL_POINTER;
  const QMatrix *q = qp_matrix_of(lp);
  const double *s = user_factors(lp);
  *coef = 0.0;
  if (!q) return 0;
  if (q->separable) {
    if (i == j) *coef = s ? q->diag[j] * s[j] * s[j] : q->diag[j];
    return 0;
  }
  const int64_t b = q->beg[j];
  for (int64_t p = b; p < b + q->cnt[j]; ++p) {
    if (q->ind[p] != i) continue;
    *coef = s ? q->val[p] * s[i] * s[j] : q->val[p];
    break;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(q->cnt[j]) + 1);
  return 0;
}

int qp_get_quad(Environment *env, vrnlp *lp, int64_t *nzcnt, int64_t *qmatbeg, int32_t *qmatind, double *qmatval,
                int64_t qmatspace, int64_t *surplus, int begin, int end) {
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  int st = env_check(env, lp);
  if (st) return st;
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if ((st = lp_prepare_query(env, lp))) return st;
  const int n = lp->data->ncols;
  if (!util_check_begin_end(env, "VRNgetquad", begin, end, 0, n)) return VRNERR_INDEX_RANGE;
  const QMatrix *q = qp_matrix_of(lp);
  if (!q) {
    for (int k = 0; qmatbeg && k <= end - begin; ++k) qmatbeg[k] = 0;
    if (surplus) *surplus = qmatspace;
    return 0;
  }
  const double *s = user_factors(lp);
  int64_t e = 0;
  uint64_t work = 0;
  for (int c = begin; c <= end; ++c) {
    const int k = c - begin;
    if (q->separable) {
      if (qmatbeg) qmatbeg[k] = e;
      if (!(q->diag[c] == 0.0)) {
        if (e < qmatspace) {
          if (qmatind) qmatind[e] = c;
          if (qmatval) qmatval[e] = s ? q->diag[c] * s[c] * s[c] : q->diag[c];
        }
        ++e;
      }
      work += 2;
      continue;
    }
    if (qmatbeg) qmatbeg[k] = e < qmatspace ? e : qmatspace;
    const int64_t b = q->beg[c];
    for (int64_t p = b; p < b + q->cnt[c]; ++p, ++e) {
      if (e >= qmatspace) continue;
      if (qmatind) qmatind[e] = q->ind[p];
      if (qmatval) qmatval[e] = s ? q->val[p] * s[c] * s[q->ind[p]] : q->val[p];
    }
    work += 3u * static_cast<uint64_t>(q->cnt[c]) + 2;
  }
  clk_charge(env_counter(env), work);
  if (nzcnt) *nzcnt = std::min(e, qmatspace);
  if (surplus) *surplus = qmatspace - e;
  return qmatspace - e < 0 ? VRNERR_NEGATIVE_SURPLUS : 0;
}

void qp_get_coef_range(const vrnlp *lp, double *min, int *min_row, int *min_col, double *max, int *max_row,
                       int *max_col, WorkCounter *counter) {
  double lo = 1e75, hi = 0.0;
  int lr = -1, lc = -1, hr = -1, hc = -1;
  const QMatrix *q = qp_matrix_of(lp);
  const double *s = q ? user_factors(lp) : nullptr;
  uint64_t work = 0;
  auto record = [&](double v, int r, int c) {
    if (v > hi) hi = v, hr = r, hc = c;
    if (v < lo) lo = v, lr = r, lc = c;
  };
  if (q && q->separable) {
    for (int32_t t = 0; t < q->nquad; ++t) {
      const int i = q->list[t];
      if (q->diag[i] == 0.0) continue;
      record(std::fabs(q->diag[i]) * (s ? s[i] * s[i] : 1.0), i, i);
    }
    work += 2u * static_cast<uint64_t>(q->nquad);
  } else if (q) {
    for (int32_t t = 0; t < q->nquad; ++t) {
      const int i = q->list[t];
      for (int64_t p = q->beg[i]; p < q->beg[i] + q->cnt[i]; ++p) {
        const int r = q->ind[p];
        if (r < i || q->val[p] == 0.0) continue;
        record(std::fabs(q->val[p]) * (s ? s[i] * s[r] : 1.0), r, i);
      }
      work += 2u * static_cast<uint64_t>(q->cnt[i]) + 1;
    }
  }
  clk_charge(counter, work);
  if (min) *min = lo;
  if (min_row) *min_row = lr;
  if (min_col) *min_col = lc;
  if (max) *max = hi;
  if (max_row) *max_row = hr;
  if (max_col) *max_col = hc;
}

namespace {

// The problem record keeps its quadratic data in step through its table (services.h).
[[maybe_unused]] const bool kQuadraticUpkeepInstalled = [] {
  lp_quadratic_upkeep.copy_quadratic_objective = qp_copy_quadratic_objective;
  return true;
}();

}  // namespace
