// q_changes: changes of Q after it is loaded: VRNchgqpcoef, the merge of the Q
// entries waiting in the change cache, and Q's share of column additions and
// deletions.
//
// A change to an entry Q already stores is made at once (both mirrors of an
// off-diagonal pair); a change that needs a new entry, or concerns a column
// not yet in the problem, waits in the change cache and is merged at the next
// flush, the last value queued for a position winning and a zero removing it.
// Up to 5 pending entries are inserted one by one, each finding room after
// its column or the columns being repacked once; more are counted per column
// first, so that the storage is repacked (and grown) at most once.  Every
// flush ends with each column sorted by row and the derived index rebuilt.
// Values are stored scaled (q / (s_i s_j)) while the problem is scaled.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/model/api_check.h"
#include "problem/model/change_cache.h"
#include "problem/model/invalidation.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/quadratic/q_data.h"
#include "problem/quadratic/q_load.h"
#include "runtime/runtime.h"
#include "problem/model/services.h"

namespace {

bool is_zero(double v) { return v == 0.0; }  // +0 or -0; a NaN is nonzero

// The stored form of a user value at (i, j).
double stored_value(const vrnlp *lp, int i, int j, double v) {
  if (!lp_is_scaled(lp)) return v;
  const double *s = lp->data->colscale_applied;
  return v / (s[i] * s[j]);
}

// Slot space for k entries: the hidden reserve parameter added to k when it is
// set, else 20% and 200 more; never below k.
int64_t growth_size(const Environment *env, int64_t k) {
  const int64_t reserve = env->qp_params->qnz_growth_reserve;
  if (reserve >= 0) return reserve > INT64_MAX - k ? INT64_MAX : reserve + k;
  const double g = (static_cast<double>(k) + 200.0) * 1.2;
  if (g >= 9.2e18) return INT64_MAX;
  return std::max<int64_t>(static_cast<int64_t>(g), k);
}

// The slot where column j's room ends: the next column's begin, or the end of
// the storage for the last column.
int64_t room_end(const QMatrix *q, int n, int j) { return j + 1 < n ? q->beg[j + 1] : q->nzspace; }

// Converts a separable Q to column form: column c with a diagonal value gets
// the slot c, the others begin one past the last quadratic column before them.
int to_column_form(Environment *env, vrnlp *lp, QMatrix *q) {
  const ProblemData *d = lp->data;
  const int C = d->colspace, n = d->ncols;
  int64_t *beg = mem_alloc_n<int64_t>(env, C);
  int32_t *cnt = mem_alloc_n<int32_t>(env, C);
  int32_t *ind = mem_alloc_n<int32_t>(env, static_cast<int64_t>(C) + 2);
  double *val = mem_alloc_n<double>(env, static_cast<int64_t>(C) + 2);
  if (!beg || !cnt || !ind || !val) {
    mem_free_env(env, &beg);
    mem_free_env(env, &cnt);
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
    return VRNERR_NO_MEMORY;
  }
  for (int64_t p = 0; p < static_cast<int64_t>(C) + 2; ++p) {
    ind[p] = 0;
    val[p] = 0.0;
  }
  int64_t next = 0;
  for (int c = 0; c < n; ++c) {
    if (q->pos[c] >= 0) {
      beg[c] = c;
      cnt[c] = 1;
      ind[c] = c;
      val[c] = q->diag[c];
      next = c + 1;
    } else {
      beg[c] = next;
      cnt[c] = 0;
    }
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(n) + static_cast<uint64_t>(C));
  q->beg = beg;
  q->cnt = cnt;
  q->ind = ind;
  q->val = val;
  q->nzspace = static_cast<int64_t>(C) + 2;
  q->separable = 0;
  return 0;
}

// Slot of row i in column j, or -1.
int64_t find_entry(const QMatrix *q, int i, int j, WorkCounter *wc) {
  const int64_t b = q->beg[j];
  for (int64_t p = b; p < b + q->cnt[j]; ++p)
    if (q->ind[p] == i) {
      clk_charge(wc, static_cast<uint64_t>(p - b) + 1);
      return p;
    }
  clk_charge(wc, static_cast<uint64_t>(q->cnt[j]) + 1);
  return -1;
}

// Removes slot p of column j: the later slots of the column move down one.
void qp_remove_entry(QMatrix *q, int j, int64_t p, WorkCounter *wc) {
  const int64_t e = q->beg[j] + q->cnt[j];
  for (int64_t k = p; k + 1 < e; ++k) {
    q->ind[k] = q->ind[k + 1];
    q->val[k] = q->val[k + 1];
  }
  q->ind[e - 1] = 0;
  q->val[e - 1] = 0.0;
  --q->cnt[j];
  --q->nstored;
  clk_charge(wc, 2u * static_cast<uint64_t>(e - p));
}

// Takes column j out of the sorted quadratic-column list.
void qp_quad_list_remove(QMatrix *q, int j, WorkCounter *wc) {
  const int32_t at = q->pos[j];
  if (at < 0) return;
  for (int32_t t = at; t + 1 < q->nquad; ++t) {
    q->list[t] = q->list[t + 1];
    q->pos[q->list[t]] = t;
  }
  q->pos[j] = -1;
  --q->nquad;
  clk_charge(wc, 2u * static_cast<uint64_t>(q->nquad - at) + 1);
}

// Inserts column j into the sorted quadratic-column list.
void qp_quad_list_insert(QMatrix *q, int j, WorkCounter *wc) {
  if (q->pos[j] >= 0) return;
  int32_t at = q->nquad;
  while (at > 0 && q->list[at - 1] > j) {
    q->list[at] = q->list[at - 1];
    q->pos[q->list[at]] = at;
    --at;
  }
  q->list[at] = j;
  q->pos[j] = at;
  ++q->nquad;
  clk_charge(wc, 2u * static_cast<uint64_t>(q->nquad - at));
}

// Sets the stored entry (row i, column j) of a column-form Q to w: changed or
// removed when present, appended after the column's entries (repacking when
// the column has no room) when absent and w is nonzero.  The list and the
// counts are left to the rebuild that ends every merge.
int set_entry(Environment *env, QMatrix *q, int n, int i, int j, double w) {
  WorkCounter *wc = env_counter(env);
  const int64_t p = find_entry(q, i, j, wc);
  if (p >= 0) {
    if (is_zero(w)) qp_remove_entry(q, j, p, wc);
    else q->val[p] = w;
    return 0;
  }
  if (is_zero(w)) return 0;
  if (q->beg[j] + q->cnt[j] >= room_end(q, n, j))
    if (int st = qp_repack_q_columns(env, q, n, nullptr, j)) return st;
  const int64_t e = q->beg[j] + q->cnt[j];
  q->ind[e] = i;
  q->val[e] = w;
  ++q->cnt[j];
  ++q->nstored;
  if (i != j) q->separable = 0;
  return 0;
}

// Sorts every column by row and rebuilds the derived index.
int finish_merge(Environment *env, vrnlp *lp, QMatrix *q) {
  const ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  for (int j = 0; j < d->ncols; ++j)
    if (q->cnt[j] > 1) util_sort_int_double(q->cnt[j], q->ind + q->beg[j], q->val + q->beg[j], wc);
  return qp_rebuild_q_index(env, q, d->ncols, d->ncols_ext, d->colspace);
}

}  // namespace

int qp_repack_q_columns(Environment *env, QMatrix *q, int n, const int32_t *extra, int one) {
  int64_t need = 0;
  for (int j = 0; j < n; ++j) need += q->cnt[j] + (extra ? extra[j] : j == one ? 1 : 0);
  int64_t space = q->nzspace >= need ? q->nzspace : growth_size(env, need);
  int32_t *ind = mem_alloc_n<int32_t>(env, space);
  double *val = mem_alloc_n<double>(env, space);
  if (!ind || !val) {
    mem_free_env(env, &ind);
    mem_free_env(env, &val);
    return VRNERR_NO_MEMORY;
  }
  int64_t at = 0;
  for (int j = 0; j < n; ++j) {
    const int64_t b = q->beg[j];
    for (int32_t k = 0; k < q->cnt[j]; ++k) {
      ind[at + k] = q->ind[b + k];
      val[at + k] = q->val[b + k];
    }
    q->beg[j] = at;
    const int64_t room = q->cnt[j] + (extra ? extra[j] : j == one ? 1 : 0);
    for (int64_t k = q->cnt[j]; k < room; ++k) {
      ind[at + k] = 0;
      val[at + k] = 0.0;
    }
    at += room;
  }
  for (int64_t p = at; p < space; ++p) {
    ind[p] = 0;
    val[p] = 0.0;
  }
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(space) + 2u * static_cast<uint64_t>(n));
  mem_free_env(env, &q->ind);
  mem_free_env(env, &q->val);
  q->ind = ind;
  q->val = val;
  q->nzspace = space;
  return 0;
}

int qp_chg_qpcoef(Environment *env, vrnlp *lp, int i, int j, double v) {
  // An infinite coefficient is refused whatever the data-check parameter says.
  if (std::isinf(v)) return api_check_finite(env, 1, &v);
  int st = 0;
  if (!lp->qp) {
    if ((st = qp_install_empty_q(env, lp))) return st;
    lp_update_problem_type(lp);
  }
  QMatrix *q = lp->qp->q;
  WorkCounter *wc = env_counter(env);
  const int N = lp->data->ncols;
  const bool inside = i < N && j < N;
  const double w = inside ? stored_value(lp, i, j, v) : v;
  if (q->separable) {
    if (i != j && is_zero(v)) return 0;
    if (i != j || !inside) {
      if ((st = to_column_form(env, lp, q))) return st;
    } else {
      if (!is_zero(q->diag[i])) {
        q->diag[i] = w;
        if (is_zero(w)) {
          qp_quad_list_remove(q, i, wc);
          --q->nstored;
        }
      } else if (!is_zero(v)) {
        q->diag[i] = w;
        qp_quad_list_insert(q, i, wc);
        ++q->nstored;
      }
      lp_invalidate(env, lp, LPCHG_QUAD_COEF, wc);
      return 0;
    }
  }
  if (inside) {
    const int64_t p = find_entry(q, j, i, wc);
    if (p >= 0) {
      auto change = [&](int col, int64_t at) {
        q->val[at] = w;
        if (is_zero(w)) {
          qp_remove_entry(q, col, at, wc);
          if (q->cnt[col] == 0) qp_quad_list_remove(q, col, wc);
        }
      };
      change(i, p);
      if (i == j) {
        q->diag[j] = w;
      } else {
        const int64_t m = find_entry(q, i, j, wc);
        if (m >= 0) change(j, m);
        if (is_zero(w)) q->noffdiag -= 2;
        else q->separable = 0;
        if (q->noffdiag < 0) q->noffdiag = 0;
      }
      lp_invalidate(env, lp, LPCHG_QUAD_COEF, wc);
      return 0;
    }
  }
  const ChangeCache *cache = lp->data->change_cache;
  if (!cache) return VRNERR_NO_MEMORY;
  if (is_zero(v) && cache->nq == 0) return 0;
  if ((st = lp_cache_add_qcoefs(env, lp, 1, &i, &j, &v))) return st;
  lp_invalidate(env, lp, LPCHG_QUAD_COEF, wc);
  return 0;
}

int qp_flush_pending_changes(Environment *env, vrnlp *lp, int64_t n, const int32_t *rows, const int32_t *cols,
                             const double *vals) {
  if (n <= 0) return 0;
  int st = 0;
  if (!lp->qp && (st = qp_install_empty_q(env, lp))) return st;
  QMatrix *q = lp->qp->q;
  WorkCounter *wc = env_counter(env);
  lp_invalidate(env, lp, LPCHG_QUAD_COEF, wc);
  if (q->separable && (st = to_column_form(env, lp, q))) return st;
  const int N = lp->data->ncols;
  auto valid = [&](int64_t k) { return rows[k] >= 0 && rows[k] < N && cols[k] >= 0 && cols[k] < N; };
  if (n > 5) {
    // Room for every new entry at once: one repack at most.
    int32_t *extra = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(N > 0 ? N : 1), 4));
    if (!extra) return VRNERR_NO_MEMORY;
    for (int64_t k = 0; k < n; ++k)
      if (valid(k) && !is_zero(vals[k])) ++extra[cols[k]];
    bool short_of_room = false;
    for (int j = 0; j < N && !short_of_room; ++j)
      short_of_room = q->beg[j] + q->cnt[j] + extra[j] > room_end(q, N, j);
    clk_charge(wc, 3u * static_cast<uint64_t>(n) + 2u * static_cast<uint64_t>(N));
    if (short_of_room) st = qp_repack_q_columns(env, q, N, extra, -1);
    mem_free_env(env, &extra);
    if (st) return st;
  }
  for (int64_t k = 0; k < n && !st; ++k)
    if (valid(k)) st = set_entry(env, q, N, rows[k], cols[k], stored_value(lp, rows[k], cols[k], vals[k]));
  int fst = finish_merge(env, lp, q);
  return st ? st : fst;
}

void qp_extend_columns(vrnlp *lp, int new_ncols, WorkCounter *counter) {
  QMatrix *q = qp_matrix_of(lp);
  if (!q) return;
  const int old = lp->data->ncols;
  const int64_t end = !q->separable && old > 0 ? q->beg[old - 1] + q->cnt[old - 1] : 0;
  for (int c = old; c < new_ncols; ++c) {
    q->diag[c] = 0.0;
    q->pos[c] = -1;
    if (!q->separable) {
      q->cnt[c] = 0;
      q->beg[c] = end;
    }
  }
  if (new_ncols > old) clk_charge(counter, 3u * static_cast<uint64_t>(new_ncols - old));
}

namespace {

// Q after a column deletion: column j of the old_n columns becomes map(j)
// (-1 deleted); rows are renumbered the same way and deleted rows dropped.
template <class Map>
void delete_mapped(Environment *env, vrnlp *lp, int old_n, int new_n, Map map, WorkCounter *wc) {
  QMatrix *q = qp_matrix_of(lp);
  if (!q) return;
  uint64_t work = 0;
  for (int j = 0; j < old_n; ++j) {
    const int t = map(j);
    if (t < 0 || t == j) continue;
    q->diag[t] = q->diag[j];
    if (!q->separable) {
      q->beg[t] = q->beg[j];
      q->cnt[t] = q->cnt[j];
    }
  }
  work += 3u * static_cast<uint64_t>(old_n);
  if (!q->separable) {
    for (int t = 0; t < new_n; ++t) {
      const int64_t b = q->beg[t], e = b + q->cnt[t];
      int64_t to = b;
      for (int64_t p = b; p < e; ++p) {
        const int r = q->ind[p] >= 0 && q->ind[p] < old_n ? map(q->ind[p]) : -1;
        if (r < 0) continue;
        q->ind[to] = r;
        q->val[to++] = q->val[p];
      }
      for (int64_t p = to; p < e; ++p) {
        q->ind[p] = 0;
        q->val[p] = 0.0;
      }
      q->cnt[t] = static_cast<int32_t>(to - b);
      work += 3u * static_cast<uint64_t>(e - b) + 1;
    }
  }
  clk_charge(wc, work);
  // The list exists, so the rebuild cannot fail.
  qp_rebuild_q_index(env, q, new_n, new_n, lp->data->colspace);
}

}  // namespace

void qp_delete_cols(Environment *env, vrnlp *lp, int first, int last, WorkCounter *counter) {
  if (!qp_matrix_of(lp) || last < first) return;
  const int r = last - first + 1, new_n = lp->data->ncols;
  auto map = [&](int j) { return j < first ? j : j > last ? j - r : -1; };
  delete_mapped(env, lp, new_n + r, new_n, map, counter);
}

void qp_delete_set_cols(Environment *env, vrnlp *lp, const int *flags, const int *map, WorkCounter *counter) {
  if (!qp_matrix_of(lp)) return;
  const int old_n = lp->data->ncols;
  int new_n = 0;
  for (int j = 0; j < old_n; ++j) new_n += flags[j] != -1;
  auto m = [&](int j) { return flags[j] == -1 ? -1 : map[j]; };
  delete_mapped(env, lp, old_n, new_n, m, counter);
}

namespace {

// The problem record keeps its quadratic data in step through its table (services.h).
[[maybe_unused]] const bool kQuadraticUpkeepInstalled = [] {
  lp_quadratic_upkeep.extend_columns = qp_extend_columns;
  lp_quadratic_upkeep.delete_cols = qp_delete_cols;
  lp_quadratic_upkeep.delete_set_cols = qp_delete_set_cols;
  lp_quadratic_upkeep.flush_pending_changes = qp_flush_pending_changes;
  return true;
}();

}  // namespace
