// parallel: the searches for parallel lines of the LP presolve — parallel
// rows found by bucketed pattern keys and merged into one row (pairs that
// bound a form from both sides become one ranged equality), and duplicate
// columns merged into one.  The searches of the end of a pass look only at
// the rows and columns changed since the last pass (the second queue set)
// and at the lines that can be parallel to them.
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// One direction of the presolve matrix for the parallel searches: the rows
// (row-wise copy, entries masked by the columns' activity) or the columns
// (column-wise copy, masked by the rows').  Each line keeps its entries in
// index order.
struct MatrixLines {
  const int64_t *beg;       // line starts
  const int *ind;           // index of each entry in the other direction
  const double *val;        // entry values
  const int *active;        // active entries of each line; -1 once removed
  const int *other_active;  // the same for the other direction
};

// The value of the line's first active entry (sign included), the scale that
// gives parallel lines equal normalised values; false when it has none.
bool first_active_value(const MatrixLines &L, int line, double *scale) {
  for (int64_t k = L.beg[line]; k < L.beg[line + 1]; ++k)
    if (L.other_active[L.ind[k]] >= 0) {
      *scale = L.val[k];
      return true;
    }
  return false;
}

// Bucket key of a line: its active indices and its values divided by scale,
// each rounded to about 9 digits so that ratios equal to a relative 1e-12
// share their key, and its active count.
uint64_t pattern_key(const MatrixLines &L, int line, double scale) {
  uint64_t h = 1469598103934665603ull;
  for (int64_t k = L.beg[line]; k < L.beg[line + 1]; ++k) {
    int t = L.ind[k];
    if (L.other_active[t] < 0) continue;
    int e = 0;
    double f = std::frexp(L.val[k] / scale, &e);
    int64_t mant = static_cast<int64_t>(std::llround(f * 1e9));
    h = (h ^ static_cast<uint64_t>(t)) * 1099511628211ull;
    h = (h ^ static_cast<uint64_t>(mant)) * 1099511628211ull;
    h = (h ^ static_cast<uint64_t>(e + 4096)) * 1099511628211ull;
  }
  return (h ^ static_cast<uint64_t>(L.active[line])) * 1099511628211ull;
}

// Sorts keys (a hash and an index) by hash, then index.  Many keys are
// distributed by the top bits of their hash into about a quarter as many
// buckets as keys, and each bucket is sorted on its own: the hashes spread
// evenly, so the buckets hold a few keys each and the work stays linear where
// one sort of all keys is not.  The order is that of the one sort; without
// memory for the buckets that sort runs.
template <class Key, class Less>
void sort_by_hash(Environment *env, Key *keys, int n, Less less) {
  if (n < 4096) {
    std::sort(keys, keys + n, less);
    return;
  }
  int bits = 1;
  while ((int64_t{1} << (bits + 2)) < n) ++bits;
  const int shift = 64 - bits;
  const int64_t buckets = int64_t{1} << bits;
  MemBlock<int> start_b(env, buckets + 1);
  MemBlock<Key> out_b(env, n);
  if (!start_b.p || !out_b.p) {
    std::sort(keys, keys + n, less);
    return;
  }
  int *start = start_b.p;
  Key *out = out_b.p;
  std::fill(start, start + buckets + 1, 0);
  for (int i = 0; i < n; ++i) ++start[(keys[i].hash >> shift) + 1];
  for (int64_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
  for (int i = 0; i < n; ++i) out[start[keys[i].hash >> shift]++] = keys[i];
  // start[b] is now the end of bucket b
  for (int64_t b = 0, lo = 0; b < buckets; lo = start[b], ++b)
    if (start[b] - lo > 1) std::sort(out + lo, out + start[b], less);
  std::copy(out, out + n, keys);
}

// Whether line q equals lambda times line p entry by entry over the active
// entries (one sweep, both lines being in index order); *lambda the ratio.
bool lines_parallel(const MatrixLines &L, int p, int q, double *lambda) {
  if (L.active[p] != L.active[q]) return false;
  int64_t kp = L.beg[p], kq = L.beg[q];
  const int64_t ep = L.beg[p + 1], eq = L.beg[q + 1];
  double lam = 0;
  for (;;) {
    while (kp < ep && L.other_active[L.ind[kp]] < 0) ++kp;
    while (kq < eq && L.other_active[L.ind[kq]] < 0) ++kq;
    if (kp == ep || kq == eq) {
      *lambda = lam;
      return kp == ep && kq == eq && lam != 0;
    }
    if (L.ind[kp] != L.ind[kq]) return false;
    double r = L.val[kq] / L.val[kp];
    if (lam == 0)
      lam = r;
    else if (std::fabs(r - lam) > 1e-12 * std::fabs(lam))
      return false;
    ++kp;
    ++kq;
  }
}

// The lines the parallel search of the end of a pass compares.  With a
// second-set queue shorter than a tenth of the lines, only the queued lines
// and the lines whose whole active support lies among the cross items the
// queued lines touch can pair with a changed line (two lines without a change
// were compared before); more touched cross items than a fifth of them, or a
// longer queue, give every line.  Lines need at least min_count active
// entries.  The list is in index order.
bool parallel_candidates(Environment *env, const MatrixLines &L, const MatrixLines &T, int nlines, int ncross,
                         const int *queue, int qlen, int min_count, int *out, int *out_len, WorkCounter *counter) {
  int len = 0;
  bool incremental = queue && qlen > 0 && qlen < nlines / 10;
  // The touched cross items (each once, by its mark) and the line marks.
  MemBlock<int> touched_b(env, incremental ? ncross : 1);
  MemBlock<char> cross_b(env, incremental ? ncross : 1), line_b(env, incremental ? nlines : 1);
  if (!touched_b.p || !cross_b.p || !line_b.p) return false;
  int *touched = touched_b.p;
  char *cross_mark = cross_b.p, *line_mark = line_b.p;
  int touched_len = 0;
  uint64_t work = 0;
  if (incremental) {
    std::memset(cross_mark, 0, static_cast<size_t>(ncross));
    for (int q = 0; q < qlen && incremental; ++q) {
      int p = queue[q];
      if (L.active[p] < min_count) continue;
      for (int64_t k = L.beg[p]; k < L.beg[p + 1]; ++k) {
        int t = L.ind[k];
        if (L.other_active[t] < 0 || cross_mark[t]) continue;
        cross_mark[t] = 1;
        touched[touched_len++] = t;
      }
      work += 2u * static_cast<uint64_t>(L.beg[p + 1] - L.beg[p]);
      if (touched_len > ncross / 5) incremental = false;
    }
  }
  if (incremental) {
    std::memset(line_mark, 0, static_cast<size_t>(nlines));
    for (int q = 0; q < qlen; ++q) {
      int p = queue[q];
      if (L.active[p] < min_count || line_mark[p]) continue;
      line_mark[p] = 1;
      out[len++] = p;
    }
    for (int e0 = 0; e0 < touched_len; ++e0) {
      const int t = touched[e0];
      for (int64_t k = T.beg[t]; k < T.beg[t + 1]; ++k) {
        int p = T.ind[k];
        if (L.active[p] < min_count || line_mark[p]) continue;
        line_mark[p] = 1;
        bool inside = true;
        for (int64_t e = L.beg[p]; e < L.beg[p + 1] && inside; ++e) {
          int u = L.ind[e];
          if (L.other_active[u] >= 0 && !cross_mark[u]) inside = false;
        }
        work += 2u * static_cast<uint64_t>(L.beg[p + 1] - L.beg[p]) + 2u;
        if (inside) out[len++] = p;
      }
    }
    std::sort(out, out + len);
  } else {
    for (int p = 0; p < nlines; ++p)
      if (L.active[p] >= min_count) out[len++] = p;
    work += static_cast<uint64_t>(nlines);
  }
  *out_len = len;
  clk_charge(counter, work);
  return true;
}

}  // namespace

namespace {

// A pair of parallel rows p (sides [pl, ph]) and q (sides [nl, nh] for p's
// form) that bound the form from opposite sides, each row one-sided, with a
// range wider than 1e-10: p's side v and the range R = v - (q's side), so
// that form + x_c = v with x_c in [0, R] ('L' p) or [R, 0] ('G' p).
bool range_pair_value(double pl, double ph, double nl, double nh, double *v, double *R) {
  if (pre_is_inf(pl) && !pre_is_inf(ph) && !pre_is_inf(nl) && pre_is_inf(nh) && ph - nl > 1e-10) {
    if (v) *v = ph;
    if (R) *R = ph - nl;
    return true;
  }
  if (!pre_is_inf(pl) && pre_is_inf(ph) && pre_is_inf(nl) && !pre_is_inf(nh) && pl - nh < -1e-10) {
    if (v) *v = pl;
    if (R) *R = pl - nh;
    return true;
  }
  return false;
}

// Row q's sides as sides of p's form (a_q = lam a_p).
void scaled_sides(const PresolveRecord *rec, int q, double lam, double *nl, double *nh) {
  const double ql = rec->row_lo[q], qh = rec->row_hi[q];
  if (lam > 0) {
    *nl = pre_is_inf(ql) ? -kInf : ql / lam;
    *nh = pre_is_inf(qh) ? kInf : qh / lam;
  } else {
    *nl = pre_is_inf(qh) ? -kInf : qh / lam;
    *nh = pre_is_inf(ql) ? kInf : ql / lam;
  }
}

// The pairs the parallel-row search defers, with each row's place in them.
struct DeferredRanges {
  int *slot = nullptr;  // [rows] pair of a first row, -2 a second row, -1 none; null: no deferral
  RangePairList list{};

  int open(Environment *env, int m) {
    const size_t cap = static_cast<size_t>(std::max(m / 2, 1));
    slot = static_cast<int *>(mem_alloc(env->allocator, static_cast<size_t>(std::max(m, 1)) * sizeof(int)));
    list.first = static_cast<int *>(mem_alloc(env->allocator, cap * sizeof(int)));
    list.second = static_cast<int *>(mem_alloc(env->allocator, cap * sizeof(int)));
    list.ratio = static_cast<double *>(mem_alloc(env->allocator, cap * sizeof(double)));
    list.count = 0;
    if (!slot || !list.first || !list.second || !list.ratio) {
      close(env);
      return 1001;
    }
    for (int i = 0; i < m; ++i) slot[i] = -1;
    return 0;
  }
  bool in_pair(int i) const { return slot[i] != -1; }
  // Each row joins one pair at most, so the lists never hold more than m/2.
  void add(int p, int q, double lam) {
    slot[p] = list.count;
    slot[q] = -2;
    list.first[list.count] = p;
    list.second[list.count] = q;
    list.ratio[list.count] = lam;
    ++list.count;
  }
  void close(Environment *env) {
    mem_free(env->allocator, &slot);
    mem_free(env->allocator, &list.first);
    mem_free(env->allocator, &list.second);
    mem_free(env->allocator, &list.ratio);
    list.count = 0;
  }
};

}  // namespace

// Parallel rows: a row whose active pattern and normalised values equal
// another's (to a relative 1e-12) is merged into it.  Keys are bucketed by a
// hash of the pattern and the normalised values; only rows in one bucket are
// compared.
int pre_find_parallel_vectors(Environment *env, PresolveRecord *rec, int row_mode) {
  if (!row_mode) return 0;
  const int m = rec->orig_rows;
  struct Key {
    uint64_t hash;
    int row;
  };
  MemBlock<Key> keys_b(env, m);
  MemBlock<int> cand_b(env, m);
  if (!keys_b.p || !cand_b.p) return 1001;
  Key *keys = keys_b.p;
  const int *cand = cand_b.p;
  int nkeys = 0, ncand = 0;
  const MatrixLines rows{rec->row_beg, rec->row_ind, rec->row_val, rec->row_active, rec->col_active};
  const MatrixLines cols{rec->col_beg, rec->col_ind, rec->col_val, rec->col_active, rec->row_active};
  if (!parallel_candidates(env, rows, cols, m, rec->orig_cols, rec->row_mark2 ? rec->row_queue2 : nullptr,
                           rec->row_queue2_len, 2, cand_b.p, &ncand, rec->counter))
    return 1001;
  // With range merging on, pairs of one-sided rows that bound the same form
  // from both sides are deferred (each row in one pair at most) and become
  // an equality with a range column after the search.
  DeferredRanges deferred{};
  if (rec->range_merge) {
    int st = deferred.open(env, m);
    if (st) return st;
  }
  uint64_t work = static_cast<uint64_t>(ncand);
  for (int c = 0; c < ncand; ++c) {
    const int i = cand[c];
    double s = 0;
    if (!first_active_value(rows, i, &s)) continue;
    keys[nkeys++] = {pattern_key(rows, i, s), i};
    work += 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
  }
  clk_charge(rec->counter, work);
  std::sort(keys, keys + nkeys, [](const Key &x, const Key &y) {
    return x.hash != y.hash ? x.hash < y.hash : x.row < y.row;
  });
  for (int a = 0; a < nkeys;) {
    int b = a;
    while (b < nkeys && keys[b].hash == keys[a].hash) ++b;
    for (int x = a; x < b; ++x) {
      int p = keys[x].row;
      if (rec->row_active[p] < 2) continue;
      for (int y = x + 1; y < b; ++y) {
        int q = keys[y].row;
        if (rec->row_active[q] < 2) continue;
        // The row-wise copy keeps each row's entries in column order, so one
        // sweep compares the two patterns.
        double lam = 0;
        if (!lines_parallel(rows, p, q, &lam)) continue;
        // Row q: lo_q <= lam * (a_p x) <= hi_q gives sides for a_p x.
        double nl, nh;
        scaled_sides(rec, q, lam, &nl, &nh);
        double pl = rec->row_lo[p], ph = rec->row_hi[p];
        if (deferred.slot && range_pair_value(pl, ph, nl, nh, nullptr, nullptr)) {
          if (!deferred.in_pair(p) && !deferred.in_pair(q)) {
            deferred.add(p, q, lam);
            continue;
          }
          // p already waits with a partner that bounds the form from q's
          // side: of q and the partner the looser is redundant and goes (p's
          // sides stay).  Other overlaps are left to the next pass.
          const int t = deferred.slot[p];
          if (t < 0 || deferred.in_pair(q)) continue;
          const int qo = deferred.list.second[t];
          const double lo_ratio = deferred.list.ratio[t];
          double onl, onh;
          scaled_sides(rec, qo, lo_ratio, &onl, &onh);
          const bool q_looser = pre_is_inf(pl) ? nl <= onl : nh >= onh;
          const int gone = q_looser ? q : qo;
          const double glam = q_looser ? lam : lo_ratio;
          if (!q_looser) {
            deferred.list.second[t] = q;
            deferred.list.ratio[t] = lam;
            deferred.slot[q] = -2;
          }
          PostsolveRecord *ps = nullptr;
          int st = pre_push_stack_record_filled(env, rec, 1, &ps, PK_PARALLEL_ROW, gone, glam, 0.0, 0.0, 1);
          if (st) {
            deferred.close(env);
            return st;
          }
          ps->ints[0] = p;
          ps->doubles[0] = glam;
          pre_remove_row(rec, gone);
          clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->row_beg[gone + 1] - rec->row_beg[gone]));
          continue;
        }
        bool lo_from_q = nl > pl, hi_from_q = nh < ph;
        double new_l = lo_from_q ? nl : pl, new_h = hi_from_q ? nh : ph;
        if (new_l > new_h) {
          // q's side lies outside p's sides.  q is tested at the nearer of
          // p's sides in its own units: a small ratio magnifies q's rounding
          // in p's units while q holds there to far below its tolerance.
          const double v = std::min(std::max(lo_from_q ? new_l : new_h, pl), ph), act = lam * v;
          const double ql = rec->row_lo[q], qh = rec->row_hi[q];
          const bool q_holds = (pre_is_inf(ql) || act >= ql - pre_side_tolerance(rec->eprhs, ql)) &&
                               (pre_is_inf(qh) || act <= qh + pre_side_tolerance(rec->eprhs, qh));
          if (q_holds) {
            new_l = new_h = v;
          } else if (new_l > new_h + pre_side_tolerance(rec->eprhs, new_h)) {
            deferred.close(env);
            return 1117;
          } else if (lo_from_q) {
            new_h = new_l;
          } else {
            new_l = new_h;
          }
        }
        PostsolveRecord *ps = nullptr;
        int st = pre_push_stack_record_filled(env, rec, 1, &ps, PK_PARALLEL_ROW, q, lam,
                                              lo_from_q ? 1.0 : 0.0, hi_from_q ? 1.0 : 0.0, 1);
        if (st) {
          deferred.close(env);
          return st;
        }
        ps->ints[0] = p;
        ps->doubles[0] = lam;
        // Activity bounds of p are unchanged (same columns); only its sides move.
        rec->row_lo[p] = new_l;
        rec->row_hi[p] = new_h;
        rec->row_mag[p] = std::max(rec->row_mag[p], rec->row_mag[q] / std::fabs(lam));
        pre_remove_row(rec, q);
        pre_queue_neighbours(rec, p, 0, 0);
        clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->row_beg[q + 1] - rec->row_beg[q]));
      }
    }
    a = b;
  }
  int st = 0;
  if (deferred.slot && deferred.list.count > 0) st = pre_merge_parallel_range_rows(env, rec, &deferred.list);
  deferred.close(env);
  return st;
}


// Each usable pair (p, q, lam): p's form a_p x is bounded by p on one side
// and by q on the other.  Row p becomes a_p x + x_c = v (v its own side) with
// a new column x_c in [0, R] or [R, 0], R the signed range; q goes.  The
// postsolve undoes it as a side merge (the parallel-row record of q) after
// the defining record of x_c has turned x_c's status into the side p sits at.
int pre_merge_parallel_range_rows(Environment *env, PresolveRecord *rec, RangePairList *L) {
  const int m = rec->orig_rows;
  uint64_t work = 6u * static_cast<uint64_t>(std::max(L->count, 0));
  int *col_of_row = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(std::max(m, 1))));
  if (!col_of_row) return 1001;
  for (int i = 0; i < m; ++i) col_of_row[i] = -1;
  // Select: both rows active, still one-sided from opposite sides, and no row
  // in two pairs; the selected pairs move to the front.
  int sel = 0;
  for (int t = 0; t < L->count; ++t) {
    const int p = L->first[t], q = L->second[t];
    const double lam = L->ratio[t];
    work += 8;
    if (p < 0 || q < 0 || p >= m || q >= m || p == q) continue;
    if (rec->row_active[p] < 0 || rec->row_active[q] < 0 || col_of_row[p] >= 0 || col_of_row[q] >= 0) continue;
    double nl, nh;
    scaled_sides(rec, q, lam, &nl, &nh);
    if (!range_pair_value(rec->row_lo[p], rec->row_hi[p], nl, nh, nullptr, nullptr)) continue;
    col_of_row[p] = col_of_row[q] = m;  // taken
    L->first[sel] = p;
    L->second[sel] = q;
    L->ratio[sel] = lam;
    ++sel;
  }
  int st = 0;
  if (sel == 0) {
    mem_free(env->allocator, &col_of_row);
    clk_charge(rec->counter, work);
    return 0;
  }
  const int n0 = rec->orig_cols;
  const int64_t nzc = rec->col_beg[n0], nzr = rec->row_beg[m];
  st = pre_reserve_columns(env, rec, sel);
  if (!st) st = pre_grow_ints(env, &rec->col_ind, nzc, nzc, nzc + sel);
  if (!st) st = pre_grow_doubles(env, &rec->col_val, nzc, nzc, nzc + sel);
  int64_t *nb = nullptr;
  int *ni = nullptr;
  double *nv = nullptr;
  if (!st) {
    nb = static_cast<int64_t *>(mem_alloc(env->allocator, sizeof(int64_t) * static_cast<size_t>(m + 1)));
    ni = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(nzr + sel)));
    nv = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(nzr + sel)));
    if (!nb || !ni || !nv) st = 1001;
  }
  for (int t = 0; !st && t < sel; ++t) {
    const int p = L->first[t], q = L->second[t], c = n0 + t;
    const double lam = L->ratio[t];
    double nl, nh, v = 0, R = 0;
    scaled_sides(rec, q, lam, &nl, &nh);
    range_pair_value(rec->row_lo[p], rec->row_hi[p], nl, nh, &v, &R);
    const bool p_upper = pre_is_inf(rec->row_lo[p]);  // p bounds the form from above; q from below
    // q's record first: the postsolve undoes the column's record (newer) and
    // then moves the dual to q when p sits at the side q gave.
    PostsolveRecord *ps = nullptr;
    st = pre_push_stack_record_filled(env, rec, 1, &ps, PK_PARALLEL_ROW, q, lam, p_upper ? 1.0 : 0.0,
                                      p_upper ? 0.0 : 1.0, 1);
    if (st) break;
    ps->ints[0] = p;
    ps->doubles[0] = lam;
    const double lo = R > 0 ? 0.0 : R, hi = R > 0 ? R : 0.0;
    rec->lb[c] = lo;
    rec->ub[c] = hi;
    rec->obj[c] = 0;
    st = pre_push_defining_row_record(env, rec, p, c, -1.0, v);
    if (st) break;
    pre_remove_row(rec, q);
    rec->col_active[c] = 1;
    rec->maps.col_map[c] = c;
    rec->col_mark[c] = 0;
    if (rec->col_mark2) rec->col_mark2[c] = 0;
    if (rec->col_protected) rec->col_protected[c] = 0;
    if (rec->strengthened_cols) rec->strengthened_cols[c] = 0;
    if (rec->agg_growth) rec->agg_growth[c] = 1.0;
    if (rec->reference_x) {
      // The reference point's value of the new column keeps row p satisfied.
      double a = 0;
      for (int64_t e = rec->row_beg[p]; e < rec->row_beg[p + 1]; ++e)
        if (rec->col_active[rec->row_ind[e]] >= 0) a += rec->row_val[e] * rec->reference_x[rec->row_ind[e]];
      rec->reference_x[c] = v - a;
    }
    rec->col_beg[c] = nzc + t;
    rec->col_ind[nzc + t] = p;
    rec->col_val[nzc + t] = 1.0;
    pre_activity_term(rec, p, 1.0, lo, hi, 1);
    rec->row_lo[p] = rec->row_hi[p] = v;
    rec->row_mag[p] = std::max(rec->row_mag[p], rec->row_mag[q] / std::fabs(lam));
    ++rec->row_active[p];
    col_of_row[p] = c;
    col_of_row[q] = -1;
    work += 16u + 6u * static_cast<uint64_t>(rec->row_beg[p + 1] - rec->row_beg[p]);
  }
  if (!st) {
    rec->col_beg[n0 + sel] = nzc + sel;
    rec->orig_cols = n0 + sel;
    rec->cols_added += sel;
    // The row-wise copy with the new entries: each merged row ends with its
    // column, the largest index, so rows stay in column order.
    int64_t w = 0;
    for (int i = 0; i < m; ++i) {
      nb[i] = w;
      for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
        ni[w] = rec->row_ind[e];
        nv[w] = rec->row_val[e];
        ++w;
      }
      if (col_of_row[i] >= n0) {
        ni[w] = col_of_row[i];
        nv[w] = 1.0;
        ++w;
      }
    }
    nb[m] = w;
    work += 2u * static_cast<uint64_t>(w) + 3u * static_cast<uint64_t>(m);
    pre_replace_row_copy(env, rec, nb, ni, nv);
    nb = nullptr;
    ni = nullptr;
    nv = nullptr;
    for (int t = 0; t < sel; ++t) pre_queue_neighbours(rec, L->first[t], 0, 0);
  }
  mem_free(env->allocator, &nb);
  mem_free(env->allocator, &ni);
  mem_free(env->allocator, &nv);
  mem_free(env->allocator, &col_of_row);
  clk_charge(rec->counter, work);
  return st;
}

// Duplicate columns: a column k whose active entries and cost are lambda times
// those of column j is merged into j, which then stands for x_j + lambda x_k
// with the bounds that sum can take.  Keys are bucketed by a hash of the
// pattern and the normalised values; only columns in one bucket are compared.
int pre_duplicate_columns(Environment *env, PresolveRecord *rec) {
  // A problem decomposed by Benders keeps its columns apart: a merged column
  // would stand for columns of two blocks, or take a subproblem's column into
  // the master.
  if (rec->benders_part) return 0;
  const int n = rec->orig_cols;
  struct Key {
    uint64_t hash;
    int col;
  };
  MemBlock<Key> keys_b(env, n);
  MemBlock<int> cand_b(env, n);
  if (!keys_b.p || !cand_b.p) return 1001;
  Key *keys = keys_b.p;
  const int *cand = cand_b.p;
  int nkeys = 0, ncand = 0;
  const MatrixLines cols{rec->col_beg, rec->col_ind, rec->col_val, rec->col_active, rec->row_active};
  const MatrixLines rows{rec->row_beg, rec->row_ind, rec->row_val, rec->row_active, rec->col_active};
  if (!parallel_candidates(env, cols, rows, n, rec->orig_rows, rec->col_mark2 ? rec->col_queue2 : nullptr,
                           rec->col_queue2_len, 1, cand_b.p, &ncand, rec->counter))
    return 1001;
  uint64_t work = static_cast<uint64_t>(ncand);
  for (int c = 0; c < ncand; ++c) {
    const int j = cand[c];
    // An integer column stays out even when nothing protects it (a fixed
    // one): the merged column would be typed integer for a sum that is not.
    if (pre_column_protected(rec, j) || pre_col_is_integer(rec, j) || pre_col_is_quadratic(rec, j)) continue;
    double s = 0;
    if (!first_active_value(cols, j, &s)) continue;
    keys[nkeys++] = {pattern_key(cols, j, s), j};
    work += 3u * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]);
  }
  clk_charge(rec->counter, work);
  sort_by_hash(env, keys, nkeys, [](const Key &x, const Key &y) {
    return x.hash != y.hash ? x.hash < y.hash : x.col < y.col;
  });
  for (int a = 0; a < nkeys;) {
    int b = a;
    while (b < nkeys && keys[b].hash == keys[a].hash) ++b;
    for (int x = a; x < b; ++x) {
      int p = keys[x].col;
      if (rec->col_active[p] < 1) continue;
      for (int y = x + 1; y < b; ++y) {
        int q = keys[y].col;
        if (rec->col_active[q] < 1) continue;
        double lam = 0;
        if (!lines_parallel(cols, p, q, &lam)) continue;
        double cp = rec->obj[p], cq = rec->obj[q];
        if (std::fabs(cq - lam * cp) > 1e-12 * std::max(std::fabs(cq), std::fabs(lam * cp))) continue;
        double lp_ = rec->lb[p], up = rec->ub[p], lq = rec->lb[q], uq = rec->ub[q];
        double ql = lam > 0 ? lq : uq, qu = lam > 0 ? uq : lq;  // bounds of q giving min / max of lam x_q
        double nl = (pre_is_inf(lp_) || pre_is_inf(ql)) ? -kInf : lp_ + lam * ql;
        double nu = (pre_is_inf(up) || pre_is_inf(qu)) ? kInf : up + lam * qu;
        PostsolveRecord *ps = nullptr;
        int st = pre_push_stack_record_filled(env, rec, 3, &ps, PK_DUP_COLUMN, q, lam, lq, uq, 3);
        if (st) return st;
        ps->ints[0] = p;
        ps->doubles[0] = lam;
        ps->ints[1] = -1;
        ps->doubles[1] = lp_;
        ps->ints[2] = -1;
        ps->doubles[2] = up;
        for (int64_t k = rec->col_beg[q]; k < rec->col_beg[q + 1]; ++k) {
          int i = rec->col_ind[k];
          if (rec->row_active[i] < 0) continue;
          pre_activity_term(rec, i, rec->col_val[k], lq, uq, -1);
          --rec->row_active[i];
        }
        rec->col_active[q] = -1;
        rec->maps.col_map[q] = -5;
        ++rec->cols_removed;
        // The reference solution moves with the merged column.
        if (rec->reference_x) rec->reference_x[p] += lam * rec->reference_x[q];
        pre_set_column_bounds(rec, p, nl, nu);
        clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->col_beg[q + 1] - rec->col_beg[q]) + 4u);
      }
    }
    a = b;
  }
  return 0;
}
