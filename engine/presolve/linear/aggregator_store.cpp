// aggregator_store: the aggregator's matrix storage and the substitution of a column
// through a row.
//
// Both matrix copies live in line stores that grow in place: a line that
// outgrows its space first borrows the free tail of its predecessor (keeping
// half of that tail for the predecessor when it can), and only then moves
// behind the last line, which keeps at most two free slots; a full store
// doubles.  Rows stay sorted by column, so combining a row with the pivot row
// is one merge; column lists are updated entry by entry and may keep free
// slots until the stores are written back into the record.
#include "presolve/linear/aggregator_int.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/runtime.h"

namespace {


inline double widen_up(double v) { return v >= 0 ? v * 1.0000000000000002 : v * 0.9999999999999997; }
inline double widen_down(double v) { return v >= 0 ? v * 0.9999999999999997 : v * 1.0000000000000002; }

// Copies n entries of line k to position to (to < from or disjoint: ascending).
void copy_entries(AggLineStore *s, int64_t from, int64_t to, int n) {
  if (from == to) return;
  for (int t = 0; t < n; ++t) {
    s->ind[to + t] = s->ind[from + t];
    s->val[to + t] = s->val[from + t];
  }
}

// Adds (sign +1) or takes out (sign -1) the contribution of coefficient a of
// a column with bounds [l, u] to row r: activities, sign and free counts.
void activity_term(PresolveRecord *rec, AggregatorState *st, int r, double a, double l, double u, int sign) {
  double lo_b = a > 0 ? l : u, hi_b = a > 0 ? u : l;
  if (pre_is_inf(lo_b)) rec->row_min_inf[r] += sign;
  else rec->row_min_act[r] += sign * widen_down(a * lo_b);
  if (pre_is_inf(hi_b)) rec->row_max_inf[r] += sign;
  else rec->row_max_act[r] += sign * widen_up(a * hi_b);
  if (a > 0) st->pos_count[r] += sign;
  else st->neg_count[r] += sign;
  if (l <= -kInf && u >= kInf) st->free_count[r] += sign;
}

// Removes position pos of row r (the row keeps its order).
void erase_entry(AggLineStore *R, int r, int64_t pos) {
  const int64_t end = R->start[r] + R->count[r];
  for (int64_t t = pos + 1; t < end; ++t) {
    R->ind[t - 1] = R->ind[t];
    R->val[t - 1] = R->val[t];
  }
  --R->count[r];
}

}  // namespace

// Doubleton pivot row i (j and f with coefficient g, an equality) combined
// into row r holding j with coefficient q: f takes j's place or combines with
// its own entry; the positions come from bisection, the row keeps its order,
// and the activities of a clean row are updated at once.
int agg_doubleton_update(Environment *env, PresolveRecord *rec, AggregatorState *st, int i, int j, int f, double g,
                         int r, double q, double p) {
  AggLineStore *R = &st->rows;
  const double s = q / p;
  const int64_t r0 = R->start[r], last = r0 + R->count[r] - 1;
  const int64_t p1 = agg_search_line(R, r0, last, std::min(j, f), rec->counter);
  const int64_t p2 = agg_search_line(R, p1, last, std::max(j, f), rec->counter);
  const int64_t pj = j < f ? p1 : p2, pf = j < f ? p2 : p1;
  const bool f_in = pf <= last && R->ind[pf] == f;
  const bool track = !st->dirty[r];
  if (track) activity_term(rec, st, r, q, rec->lb[j], rec->ub[j], -1);
  int status = 0;
  if (f_in) {
    const double o = R->val[pf], nv = o - g * s;
    if (track) activity_term(rec, st, r, o, rec->lb[f], rec->ub[f], -1);
    if (agg_is_cancelled(o, nv)) {
      erase_entry(R, r, std::max(pj, pf));
      erase_entry(R, r, std::min(pj, pf));
      status = agg_set_column_entry(env, rec, st, r, false, i, f, 0.0);
    } else {
      R->val[pf] = nv;
      erase_entry(R, r, pj);
      status = agg_set_column_entry(env, rec, st, r, false, i, f, nv);
      if (track) activity_term(rec, st, r, nv, rec->lb[f], rec->ub[f], 1);
    }
  } else {
    const double v = -g * s;
    if (std::fabs(v) <= AGG_TINY) {
      erase_entry(R, r, pj);
      status = agg_set_column_entry(env, rec, st, r, true, i, f, 0.0);
    } else {
      // f takes j's place; the entries between the two shift by one.
      int64_t at;
      if (j < f) {
        for (int64_t t = pj + 1; t < pf; ++t) {
          R->ind[t - 1] = R->ind[t];
          R->val[t - 1] = R->val[t];
        }
        at = pf - 1;
      } else {
        for (int64_t t = pj; t > pf; --t) {
          R->ind[t] = R->ind[t - 1];
          R->val[t] = R->val[t - 1];
        }
        at = pf;
      }
      R->ind[at] = f;
      R->val[at] = v;
      status = agg_set_column_entry(env, rec, st, r, true, i, f, v);
      if (track) activity_term(rec, st, r, v, rec->lb[f], rec->ub[f], 1);
    }
  }
  rec->row_active[r] = R->count[r];
  if (R->count[r] == 0) agg_unlink_line(R, r);
  clk_charge(rec->counter, 8u + static_cast<uint64_t>(std::llabs(pf - pj)));
  return status;
}

bool agg_is_cancelled(double old_value, double new_value) {
  double a = std::fabs(new_value);
  return a <= AGG_TINY || (a <= 1e-10 && a <= 1e-10 * std::fabs(old_value));
}

int64_t agg_search_line(const AggLineStore *s, int64_t from, int64_t to, int key, WorkCounter *wc) {
  int64_t lo = from, hi = to + 1;  // answer in [lo, hi]
  uint64_t steps = 0;
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    if (s->ind[mid] < key) lo = mid + 1;
    else hi = mid;
    ++steps;
  }
  clk_charge(wc, steps);
  return lo;
}

void agg_unlink_line(AggLineStore *s, int k) {
  if (s->space[k] == 0 && s->prev[k] < 0 && s->next[k] < 0 && s->last != k) return;
  int p = s->prev[k], n = s->next[k];
  if (p >= 0) {
    s->space[p] += s->space[k];
    s->next[p] = n;
  }
  if (n >= 0) s->prev[n] = p;
  if (s->last == k) s->last = p;
  s->space[k] = 0;
  s->prev[k] = s->next[k] = -1;
}

bool agg_borrow_space(AggLineStore *s, int k, int64_t needed, WorkCounter *wc) {
  int p = s->prev[k];
  if (p < 0) return false;
  int64_t f = s->space[p] - s->count[p];
  if (f + s->space[k] < needed) return false;
  int64_t keep = f / 2;
  if (s->space[k] + f - keep < needed) keep = f + s->space[k] - needed;
  int64_t new_start = s->start[p] + s->count[p] + keep;
  int64_t total = s->space[p] + s->space[k];
  s->space[p] = s->count[p] + keep;
  s->space[k] = total - s->space[p];
  copy_entries(s, s->start[k], new_start, s->count[k]);
  s->start[k] = new_start;
  clk_charge(wc, 2u * static_cast<uint64_t>(s->count[k]) + 1u);
  return true;
}

int agg_move_line_to_end(Environment *env, AggLineStore *s, int k, int64_t needed, WorkCounter *wc) {
  int L = s->last;
  if (L < 0) {
    // An empty chain: the line takes the whole store.
    if (s->cap < needed) {
      int64_t nc = 2 * needed;
      int *ni = static_cast<int *>(mem_realloc(env->allocator, s->ind, sizeof(int) * static_cast<size_t>(nc)));
      if (!ni) return 1001;
      s->ind = ni;
      double *nv = static_cast<double *>(mem_realloc(env->allocator, s->val, sizeof(double) * static_cast<size_t>(nc)));
      if (!nv) return 1001;
      s->val = nv;
      s->cap = nc;
    }
    copy_entries(s, s->start[k], 0, s->count[k]);
    s->start[k] = 0;
    s->space[k] = s->cap;
    s->prev[k] = s->next[k] = -1;
    s->last = k;
    return 0;
  }
  int64_t f = s->space[L] - s->count[L] - needed;
  if (f < 0) {
    const int64_t C = s->cap;
    if (C > INT64_MAX + f) return 1012;
    int64_t req = C - f;
    int64_t nc = req > (int64_t{1} << 62) - 1 ? req : 2 * req;
    int *ni = static_cast<int *>(mem_realloc(env->allocator, s->ind, sizeof(int) * static_cast<size_t>(nc)));
    if (!ni) return 1001;
    s->ind = ni;
    double *nv = static_cast<double *>(mem_realloc(env->allocator, s->val, sizeof(double) * static_cast<size_t>(nc)));
    if (!nv) return 1001;
    s->val = nv;
    s->space[L] += nc - C;
    s->cap = nc;
    f = s->space[L] - s->count[L] - needed;
  }
  if (k == L) return 0;
  int64_t keep = std::min<int64_t>(f, 2);
  int64_t new_start = s->start[L] + s->count[L] + keep;
  copy_entries(s, s->start[k], new_start, s->count[k]);
  agg_unlink_line(s, k);
  L = s->last;  // unchanged: k was not the last line
  s->space[L] = s->count[L] + keep;
  s->start[k] = new_start;
  s->space[k] = s->cap - new_start;
  s->prev[k] = L;
  s->next[k] = -1;
  s->next[L] = k;
  s->last = k;
  clk_charge(wc, 3u * static_cast<uint64_t>(s->count[k]) + 4u);
  return 0;
}

int agg_reserve_line(Environment *env, AggLineStore *s, int k, int64_t needed, WorkCounter *wc) {
  if (s->space[k] >= needed) return 0;
  if (s->space[k] > 0 && agg_borrow_space(s, k, needed, wc)) return 0;
  if (s->space[k] == 0 && s->last != k) {
    // A line outside the chain (it had no entries): it joins at the end.
    s->prev[k] = s->next[k] = -1;
  }
  return agg_move_line_to_end(env, s, k, needed, wc);
}

int agg_build_store(Environment *env, AggLineStore *s, int lines, const int64_t *beg, const int *ind,
                    const double *val, const int *line_active, const int *partner_active, int64_t cap) {
  std::memset(s, 0, sizeof *s);
  s->lines = lines;
  int64_t nz = 0;
  for (int k = 0; k < lines; ++k)
    if (line_active[k] >= 0)
      for (int64_t e = beg[k]; e < beg[k + 1]; ++e) nz += partner_active[ind[e]] >= 0;
  s->cap = std::max<int64_t>({cap, nz + 16, 2 * nz});
  s->start = pre_alloc<int64_t>(env, lines);
  s->count = pre_alloc<int>(env, lines);
  s->space = pre_alloc<int64_t>(env, lines);
  s->prev = pre_alloc<int>(env, lines);
  s->next = pre_alloc<int>(env, lines);
  s->ind = pre_alloc<int>(env, s->cap);
  s->val = pre_alloc<double>(env, s->cap);
  if (!s->start || !s->count || !s->space || !s->prev || !s->next || !s->ind || !s->val) {
    agg_free_store(env, s);
    return 1001;
  }
  int64_t p = 0;
  int prev = -1;
  s->last = -1;
  for (int k = 0; k < lines; ++k) {
    s->start[k] = p;
    s->count[k] = 0;
    s->space[k] = 0;
    s->prev[k] = s->next[k] = -1;
    if (line_active[k] < 0) continue;
    for (int64_t e = beg[k]; e < beg[k + 1]; ++e) {
      if (partner_active[ind[e]] < 0) continue;
      s->ind[p] = ind[e];
      s->val[p] = val[e];
      ++p;
    }
    s->count[k] = static_cast<int>(p - s->start[k]);
    if (s->count[k] == 0) continue;
    if (prev >= 0) {
      s->space[prev] = s->start[k] - s->start[prev];
      s->next[prev] = k;
    }
    s->prev[k] = prev;
    prev = k;
  }
  if (prev >= 0) s->space[prev] = s->cap - s->start[prev];
  s->last = prev;
  return 0;
}

void agg_free_store(Environment *env, AggLineStore *s) {
  mem_free(env->allocator, &s->start);
  mem_free(env->allocator, &s->count);
  mem_free(env->allocator, &s->space);
  mem_free(env->allocator, &s->prev);
  mem_free(env->allocator, &s->next);
  mem_free(env->allocator, &s->ind);
  mem_free(env->allocator, &s->val);
}

int agg_create_state(Environment *env, PresolveRecord *rec, double growth_limit, AggregatorState **out) {
  *out = nullptr;
  const int m = rec->orig_rows, n = rec->orig_cols;
  AggregatorState *st = static_cast<AggregatorState *>(mem_calloc(env->allocator, 1, sizeof(AggregatorState)));
  if (!st) return 1001;
  const int w = std::max(m, n) + 2;
  bool ok = !agg_build_store(env, &st->rows, m, rec->row_beg, rec->row_ind, rec->row_val, rec->row_active,
                             rec->col_active, 0);
  ok = ok && !agg_build_store(env, &st->cols, n, rec->col_beg, rec->col_ind, rec->col_val, rec->col_active,
                              rec->row_active, 0);
  ok = ok && (st->pos_count = pre_alloc<int>(env, m)) && (st->neg_count = pre_alloc<int>(env, m)) &&
       (st->free_count = pre_alloc<int>(env, m)) &&
       (st->dirty = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(m, 1)), 1))) &&
       (st->merges = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(m, 1)), sizeof(int)))) &&
       (st->work_val = pre_alloc<double>(env, n)) && (st->work_ind = pre_alloc<int>(env, n)) && (st->list = pre_alloc<int>(env, w)) &&
       (st->order = pre_alloc<int>(env, w)) && (st->bucket = pre_alloc<int>(env, w)) && (st->keys = pre_alloc<int>(env, w)) &&
       (st->row_mark = static_cast<unsigned char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(m, 1)), 1))) &&
       (st->col_mark = static_cast<unsigned char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), 1))) &&
       (st->lo_list = pre_alloc<int>(env, 4)) && (st->hi_list = pre_alloc<int>(env, 4)) &&
       (st->lo_list_val = pre_alloc<double>(env, 4)) && (st->hi_list_val = pre_alloc<double>(env, 4));
  if (ok && growth_limit < 5e74 && !rec->agg_growth) {
    // Sized by the column capacity like the record's other per-column
    // arrays: columns added later find their slot.
    const int cap = std::max(rec->col_cap, n);
    rec->agg_growth = pre_alloc<double>(env, cap);
    ok = rec->agg_growth != nullptr;
    if (ok)
      for (int j = 0; j < cap; ++j) rec->agg_growth[j] = 1.0;
  }
  if (!ok) {
    agg_free_state(env, &st);
    return 1001;
  }
  // Counts of the rows: a coefficient <= 0 counts as negative.
  for (int i = 0; i < m; ++i) st->pos_count[i] = st->neg_count[i] = st->free_count[i] = 0;
  for (int j = 0; j < n; ++j) {
    if (rec->col_active[j] <= 0) continue;
    bool fr = rec->lb[j] <= -kInf && rec->ub[j] >= kInf;
    const int64_t s0 = st->cols.start[j];
    for (int t = 0; t < st->cols.count[j]; ++t) {
      int r = st->cols.ind[s0 + t];
      if (st->cols.val[s0 + t] > 0) ++st->pos_count[r];
      else ++st->neg_count[r];
      if (fr) ++st->free_count[r];
    }
  }
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->orig_nz) + 5u * static_cast<uint64_t>(m + n));
  *out = st;
  return 0;
}

void agg_free_state(Environment *env, AggregatorState **p) {
  AggregatorState *st = *p;
  if (!st) return;
  agg_free_store(env, &st->rows);
  agg_free_store(env, &st->cols);
  void **arrays[] = {
      reinterpret_cast<void **>(&st->pos_count), reinterpret_cast<void **>(&st->neg_count),
      reinterpret_cast<void **>(&st->free_count), reinterpret_cast<void **>(&st->dirty),
      reinterpret_cast<void **>(&st->merges),     reinterpret_cast<void **>(&st->work_val),
      reinterpret_cast<void **>(&st->work_ind),   reinterpret_cast<void **>(&st->list),
      reinterpret_cast<void **>(&st->order),      reinterpret_cast<void **>(&st->bucket),
      reinterpret_cast<void **>(&st->keys),
      reinterpret_cast<void **>(&st->row_mark),   reinterpret_cast<void **>(&st->col_mark),
      reinterpret_cast<void **>(&st->lo_list),    reinterpret_cast<void **>(&st->hi_list),
      reinterpret_cast<void **>(&st->lo_list_val), reinterpret_cast<void **>(&st->hi_list_val),
  };
  for (void **a : arrays) mem_free(env->allocator, a);
  mem_free(env->allocator, p);
}

int agg_write_back_matrix(Environment *env, PresolveRecord *rec, AggregatorState *st) {
  const int m = rec->orig_rows, n = rec->orig_cols;
  int64_t nz = 0;
  for (int i = 0; i < m; ++i)
    if (rec->row_active[i] >= 0) nz += st->rows.count[i];
  int64_t *rb = pre_alloc<int64_t>(env, m + 1), *cb = pre_alloc<int64_t>(env, n + 1);
  int *ri = pre_alloc<int>(env, nz), *ci = pre_alloc<int>(env, nz);
  double *rv = pre_alloc<double>(env, nz), *cv = pre_alloc<double>(env, nz);
  if (!rb || !cb || !ri || !ci || !rv || !cv) {
    mem_free(env->allocator, &rb); mem_free(env->allocator, &cb); mem_free(env->allocator, &ri);
    mem_free(env->allocator, &ci); mem_free(env->allocator, &rv); mem_free(env->allocator, &cv);
    return 1001;
  }
  // Rows in column order as the store keeps them; the column-wise copy is
  // their transpose, so both hold exactly the same entries.
  int64_t p = 0;
  for (int i = 0; i < m; ++i) {
    rb[i] = p;
    if (rec->row_active[i] < 0) continue;
    const int64_t s0 = st->rows.start[i];
    for (int t = 0; t < st->rows.count[i]; ++t) {
      ri[p] = st->rows.ind[s0 + t];
      rv[p] = st->rows.val[s0 + t];
      ++p;
    }
    rec->row_active[i] = static_cast<int>(p - rb[i]);
  }
  rb[m] = p;
  for (int j = 0; j <= n; ++j) cb[j] = 0;
  for (int64_t e = 0; e < p; ++e) ++cb[ri[e] + 1];
  for (int j = 0; j < n; ++j) cb[j + 1] += cb[j];
  for (int j = 0; j < n; ++j)
    if (rec->col_active[j] >= 0) rec->col_active[j] = static_cast<int>(cb[j + 1] - cb[j]);
  {
    int *fill = st->work_ind;  // one int per column
    for (int j = 0; j < n; ++j) fill[j] = 0;
    for (int i = 0; i < m; ++i)
      for (int64_t e = rb[i]; e < rb[i + 1]; ++e) {
        int j = ri[e];
        int64_t q = cb[j] + fill[j]++;
        ci[q] = i;
        cv[q] = rv[e];
      }
  }
  pre_replace_row_copy(env, rec, rb, ri, rv);
  pre_replace_col_copy(env, rec, cb, ci, cv);
  clk_charge(rec->counter, 6u * static_cast<uint64_t>(p) + 3u * static_cast<uint64_t>(m + n));
  return 0;
}

void agg_row_activity(PresolveRecord *rec, AggregatorState *st, int i) {
  double mn = 0, mx = 0;
  int mn_inf = 0, mx_inf = 0, pos = 0, neg = 0, fr = 0;
  const int64_t s0 = st->rows.start[i];
  const int cnt = std::max(rec->row_active[i], 0);
  for (int t = 0; t < cnt; ++t) {
    int j = st->rows.ind[s0 + t];
    double a = st->rows.val[s0 + t], l = rec->lb[j], u = rec->ub[j];
    if (a > 0) ++pos;
    else ++neg;
    if (l <= -kInf && u >= kInf) ++fr;
    double lo_b = a > 0 ? l : u, hi_b = a > 0 ? u : l;
    if (pre_is_inf(lo_b)) ++mn_inf;
    else mn += widen_down(a * lo_b);
    if (pre_is_inf(hi_b)) ++mx_inf;
    else mx += widen_up(a * hi_b);
  }
  rec->row_min_act[i] = mn;
  rec->row_max_act[i] = mx;
  rec->row_min_inf[i] = mn_inf;
  rec->row_max_inf[i] = mx_inf;
  st->pos_count[i] = pos;
  st->neg_count[i] = neg;
  st->free_count[i] = fr;
  st->dirty[i] = 0;
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(cnt) + 1u);
}

int agg_set_column_entry(Environment *env, PresolveRecord *rec, AggregatorState *st, int K, bool new_entry, int i,
                         int c, double v) {
  AggLineStore *s = &st->cols;
  int64_t s0 = s->start[c];
  int cnt = s->count[c];
  int slot = -1;
  bool slot_valid = false;  // the slot holds a valid entry now
  for (int t = 0; t < cnt; ++t) {
    int r = s->ind[s0 + t];
    if (r == i) {
      s->ind[s0 + t] = -1;
      s->val[s0 + t] = 0;
      --rec->col_active[c];
      if (new_entry) {
        slot = t;
        slot_valid = false;
      }
    } else if (new_entry ? r == -1 : r == K) {
      slot = t;
      slot_valid = r >= 0;
    }
  }
  clk_charge(rec->counter, static_cast<uint64_t>(cnt) + 1u);
  const bool keep = std::fabs(v) > AGG_TINY;
  if (slot < 0) {
    if (!keep) return 0;
    int rs = agg_reserve_line(env, s, c, cnt + 1, rec->counter);
    if (rs) return rs;
    s0 = s->start[c];
    slot = cnt;
    s->count[c] = cnt + 1;
    slot_valid = false;
  }
  if (keep) {
    if (!slot_valid) ++rec->col_active[c];
    s->ind[s0 + slot] = K;
    s->val[s0 + slot] = v;
  } else {
    if (slot_valid) --rec->col_active[c];
    s->ind[s0 + slot] = -1;
    s->val[s0 + slot] = 0;
  }
  return 0;
}

int agg_substitute_column(Environment *env, PresolveRecord *rec, AggregatorState *st, int i, int j, double p) {
  AggLineStore *R = &st->rows, *Cs = &st->cols;
  const bool equality = rec->row_lo[i] == rec->row_hi[i];
  const double b = equality ? rec->row_lo[i] : pre_is_inf(rec->row_hi[i]) ? rec->row_lo[i] : rec->row_hi[i];
  const double cj = rec->obj[j];
  const int ni = rec->row_active[i];
  uint64_t work = 0;

  // The reference solution: x_j becomes the scaled slack (a_i x - b) / p of
  // an inequality row.
  if (!equality && rec->reference_x) {
    double act = 0;
    for (int t = 0; t < ni; ++t) act += R->val[R->start[i] + t] * rec->reference_x[R->ind[R->start[i] + t]];
    rec->reference_x[j] = (act - b) / p;
  }
  // a, b: offset and objective.
  rec->offset += b * cj / p;
  if (std::fabs(cj) > AGG_TINY) {
    const double f = cj / p;
    for (int t = 0; t < ni; ++t) {
      int g = R->ind[R->start[i] + t];
      if (g == j) continue;
      const double v = R->val[R->start[i] + t];
      pre_shift_cost(rec, g, -(f * v), rec->obj_mag[j] * std::fabs(v / p));
    }
    work += 3u * static_cast<uint64_t>(ni);
  }
  if (equality) {
    rec->obj[j] = 0;
    rec->obj_mag[j] = 0;
  }

  // c: every other row of column j, combined with row i.  The rows are taken
  // from a copy of j's list: the updates below change that list.
  int other = 0;
  {
    const int64_t c0 = Cs->start[j];
    for (int t = 0; t < Cs->count[j]; ++t) {
      int r = Cs->ind[c0 + t];
      if (r < 0 || r == i) continue;
      ++other;
    }
  }
  if (other > 0) {
    // Rows and coefficients of j outside row i (the list is read once here;
    // merging changes the lists of the other columns only, and j's list only
    // for an inequality row, where its entries keep their values).
    int *rows_of_j = mem_alloc_n<int>(env, other);
    double *coef_of_j = mem_alloc_n<double>(env, other);
    if (!rows_of_j || !coef_of_j) {
      mem_free(env->allocator, &rows_of_j);
      mem_free(env->allocator, &coef_of_j);
      return 1001;
    }
    int q = 0;
    const int64_t c0 = Cs->start[j];
    for (int t = 0; t < Cs->count[j]; ++t) {
      int r = Cs->ind[c0 + t];
      if (r < 0 || r == i) continue;
      rows_of_j[q] = r;
      coef_of_j[q] = Cs->val[c0 + t];
      ++q;
    }
    int status = 0;
    // A doubleton equation: f replaces j in the other rows.
    const bool doubleton = equality && ni == 2;
    const int f = doubleton ? (R->ind[R->start[i]] == j ? R->ind[R->start[i] + 1] : R->ind[R->start[i]]) : -1;
    const double g = doubleton ? (R->ind[R->start[i]] == j ? R->val[R->start[i] + 1] : R->val[R->start[i]]) : 0.0;
    for (int e = 0; e < other && !status; ++e) {
      const int r = rows_of_j[e];
      const double s = coef_of_j[e] / p;
      auto shift = [&](double &side) {
        if (pre_is_inf(side)) return;
        side -= b * s;
        if (std::fabs(side) <= AGG_TINY) side = 0;
      };
      auto shift_sides = [&]() {
        rec->row_mag[r] += rec->row_mag[i] * std::fabs(s);
        if (rec->row_lo[r] == rec->row_hi[r]) {
          shift(rec->row_lo[r]);
          rec->row_hi[r] = rec->row_lo[r];
        } else {
          shift(rec->row_lo[r]);
          shift(rec->row_hi[r]);
        }
      };
      if (doubleton) {
        status = agg_doubleton_update(env, rec, st, i, j, f, g, r, coef_of_j[e], p);
        if (!status) shift_sides();
        continue;
      }
      ++st->merges[r];
      const int nr = rec->row_active[r];
      int out = 0;
      int a = 0, bi = 0;
      while (!status && (a < nr || bi < ni)) {
        // Positions are read afresh: a column update may move no row, but
        // the row store may have grown (reallocation) during a reserve.
        const int64_t r0 = R->start[r], i0 = R->start[i];
        int gr = a < nr ? R->ind[r0 + a] : INT_MAX;
        int gi = bi < ni ? R->ind[i0 + bi] : INT_MAX;
        if (gr < gi) {
          st->work_ind[out] = gr;
          st->work_val[out] = R->val[r0 + a];
          ++out;
          ++a;
        } else if (gi < gr) {
          double v = -s * R->val[i0 + bi];
          status = agg_set_column_entry(env, rec, st, r, true, i, gi, v);
          if (std::fabs(v) > AGG_TINY) {
            st->work_ind[out] = gi;
            st->work_val[out] = v;
            ++out;
          }
          ++bi;
        } else {
          double old = R->val[r0 + a];
          if (gi == j) {
            if (!equality) {
              // The slack keeps its coefficient in the other rows.
              st->work_ind[out] = j;
              st->work_val[out] = old;
              ++out;
              status = agg_set_column_entry(env, rec, st, r, false, i, j, old);
            }
          } else {
            double nv = old - s * R->val[i0 + bi];
            if (agg_is_cancelled(old, nv)) {
              status = agg_set_column_entry(env, rec, st, r, false, i, gi, 0.0);
            } else {
              st->work_ind[out] = gi;
              st->work_val[out] = nv;
              ++out;
              status = agg_set_column_entry(env, rec, st, r, false, i, gi, nv);
            }
          }
          ++a;
          ++bi;
        }
      }
      if (!status && out > R->space[r]) status = agg_reserve_line(env, R, r, out, rec->counter);
      if (!status) {
        const int64_t r0 = R->start[r];
        for (int t = 0; t < out; ++t) {
          R->ind[r0 + t] = st->work_ind[t];
          R->val[r0 + t] = st->work_val[t];
        }
        R->count[r] = out;
        rec->row_active[r] = out;
        if (out == 0) agg_unlink_line(R, r);
        shift_sides();
        st->dirty[r] = 1;
        work += 8u + 3u * static_cast<uint64_t>(nr + ni);
      }
    }
    mem_free(env->allocator, &rows_of_j);
    mem_free(env->allocator, &coef_of_j);
    if (status) {
      clk_charge(rec->counter, work);
      return status;
    }
  } else {
    // d: j has no other row; the entries of row i leave every column list.
    const int64_t i0 = R->start[i];
    for (int t = 0; t < ni; ++t) {
      int g = R->ind[i0 + t];
      const int64_t g0 = Cs->start[g];
      for (int u = 0; u < Cs->count[g]; ++u)
        if (Cs->ind[g0 + u] == i) {
          Cs->ind[g0 + u] = -1;
          Cs->val[g0 + u] = 0;
          --rec->col_active[g];
        }
      work += 5u + static_cast<uint64_t>(Cs->count[g]);
    }
  }
  // e: row i leaves; for an equality row so does column j, otherwise j stays
  // as the slack of row i scaled by 1/p.
  st->dirty[i] = 0;
  agg_unlink_line(R, i);
  R->count[i] = 0;
  rec->row_active[i] = -1;
  rec->maps.row_map[i] = -1;
  ++rec->rows_removed;
  if (equality) {
    agg_unlink_line(Cs, j);
    Cs->count[j] = 0;
    rec->col_active[j] = -1;
    if (rec->maps.col_map[j] != -5) rec->maps.col_map[j] = -4;
    ++rec->cols_removed;
  } else {
    // The other rows of j keep its entries; its row-i entry is gone.
    const bool le = !pre_is_inf(rec->row_hi[i]);  // a <= row
    if (le == (p > 0)) {
      rec->lb[j] = -kInf;
      rec->ub[j] = 0;
    } else {
      rec->lb[j] = 0;
      rec->ub[j] = kInf;
    }
    const int64_t c0 = Cs->start[j];
    for (int t = 0; t < Cs->count[j]; ++t)
      if (Cs->ind[c0 + t] >= 0) st->dirty[Cs->ind[c0 + t]] = 1;
  }
  ++rec->substitutions;
  clk_charge(rec->counter, work + 4u);
  return 0;
}
