// presolve: the LP presolve driver and its reductions.
//
// A run sets up the record, runs passes of reductions until a pass changes
// nothing or the pass limit is met, and builds the reduced problem.  Each
// inner iteration of a pass visits only the rows and columns queued since the
// last turnover (every row and column in the first one); a change queues the
// neighbours of what changed.  The reductions:
//   - column checks: infeasible bounds, fixed columns, empty columns;
//   - empty and free rows;
//   - singleton rows, turned into column bounds;
//   - forcing and redundant rows, from the row activity bounds;
//   - dominated columns (dual reduction): a column whose move toward one bound
//     improves the objective and never hurts a row is fixed at that bound;
//   - implied-free column singletons of equality rows, substituted out;
//   - parallel rows, found by bucketed pattern keys, merged into one row;
//   - dependent equality rows (predepend.cpp), rows settled by implied column
//     bounds, bound strengthening and relaxed bounds (prebounds.cpp);
//   - the dual handed to the optimizer (predual.cpp);
//   - rows made sparser by multiples of equality rows (presparse.cpp, on
//     request).
// The searches of the end of a pass (duplicate columns, parallel rows) look
// only at the rows and columns changed since the last pass (the second queue
// set) and at the lines that can be parallel to them.
// Every removal pushes a postsolve record (postsolve.cpp undoes them).
#include "presolve/records/crush.h"
#include "presolve/records/record_int.h"
#include "presolve/records/edits.h"
#include "presolve/presolve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Mask bits of the reductions (a set bit switches the reduction off).
constexpr int kBitDependent = 0, kBitColumns = 2, kBitRows = 3, kBitDupCols = 4, kBitSlack = 5, kBitSingletonRows = 6,
              kBitDominated = 7, kBitColSingletons = 8, kBitForcing = 9, kBitParallelRows = 10,
              kBitRowDualBounds = 16, kBitDualBounds = 13, kBitAggregator = 14;
constexpr int kBitQuadraticColumns = 1;
constexpr int kBitImpliedRows = 11, kBitSparsify = 12, kBitStrengthen = 17, kBitRelaxBounds = 18;

bool masked(const PresolveRecord *rec, int bit) { return (rec->mask_lp >> bit) & 1; }

// Process-wide count of reference-solution violations found at turnovers (a
// diagnostic the tests read: a sound reduction never violates the reference).
std::atomic<long long> g_reference_violations{0};

// Exact activity bounds of row i over the active columns.
void exact_activity(const PresolveRecord *rec, int i, double *mn, int *mn_inf, double *mx, int *mx_inf) {
  double a0 = 0, a1 = 0;
  int i0 = 0, i1 = 0;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
    int j = rec->row_ind[k];
    if (rec->col_active[j] < 0) continue;
    double a = rec->row_val[k], l = rec->lb[j], u = rec->ub[j];
    double lo_b = a > 0 ? l : u, hi_b = a > 0 ? u : l;
    if (pre_is_inf(lo_b)) ++i0; else a0 += a * lo_b;
    if (pre_is_inf(hi_b)) ++i1; else a1 += a * hi_b;
  }
  *mn = a0; *mn_inf = i0; *mx = a1; *mx_inf = i1;
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]));
}

// Tolerance on a side of magnitude v.
inline double side_tol(double tol, double v) { return tol * std::max(1.0, std::fabs(v)); }

// Records column j leaving at value v: the mixed-integer presolve (a record
// with column types) fixes it with pre_fix_column; otherwise a stack record
// of `kind` with the column's active entries, its cost and upper bound and
// the fix choice d.  0 or 1001.
int record_column_fix(Environment *env, PresolveRecord *rec, int j, int kind, double v, int d) {
  if (rec->col_type) return pre_fix_column(env, rec, j, v);
  return pre_remove_with_record(env, rec, j, kind, std::max(rec->col_active[j], 0), rec->row_active, v, rec->obj[j],
                                rec->ub[j], rec->col_beg, rec->col_beg + 1, rec->col_ind, rec->col_val, d);
}

// Settles column j from its bounds and objective: 0, 1117 or 1101.
int check_column(Environment *env, PresolveRecord *rec, int j, int dual_level) {
  if (rec->col_active[j] < 0) return 0;
  double l = rec->lb[j], u = rec->ub[j];
  if (l > u + side_tol(rec->eprhs, u)) return 1117;
  if (pre_column_protected(rec, j)) return 0;
  if (!pre_is_inf(l) && !pre_is_inf(u) && u - l <= 1e-10) {
    if (int st = record_column_fix(env, rec, j, PK_FIX_BY_DJ, l, 0))
      return st;
    return pre_fix_column_at_bound(env, rec, j, 0);
  }
  if (rec->col_active[j] != 0) return 0;
  // An empty column with a quadratic term is not settled by its cost's sign.
  if (pre_col_is_quadratic(rec, j)) return 0;
  double c = rec->obj[j];
  // An empty column whose cost points to its infinite bound proves the
  // problem unbounded (if feasible) only when the cost exceeds the optimality
  // tolerance and its own rounding; otherwise it stays for the optimizer.
  const bool proves = dual_level && pre_cost_exceeds(rec, j, env->lp_params->epopt);
  if (c > 0 || (c == 0 && !pre_is_inf(l) && (pre_is_inf(u) || std::fabs(l) <= std::fabs(u)))) {
    if (pre_is_inf(l)) return proves ? 1101 : 0;
    if (int st = record_column_fix(env, rec, j, PK_FIX_LOWER, l, 0))
      return st;
    return pre_fix_column_at_bound(env, rec, j, 0);
  }
  if (c < 0 || (c == 0 && !pre_is_inf(u))) {
    if (pre_is_inf(u)) return proves ? 1101 : 0;
    if (int st = record_column_fix(env, rec, j, PK_FIX_UPPER, u, 1))
      return st;
    return pre_fix_column_at_bound(env, rec, j, 1);
  }
  if (int st = record_column_fix(env, rec, j, PK_FIX_ZERO, 0.0, 2))
    return st;
  return pre_fix_column_at_bound(env, rec, j, 2);
}

int dual_level_of(const PresolveRecord *rec) {
  if (rec->reduce < 2) return 0;
  return rec->prelinear == 1 ? 2 : 1;
}

// Puts index t on a second-set queue (when the set exists and t is not on it).
inline void feed_second_set(char *mark, int *queue, int *len, int t) {
  if (!mark || mark[t] >= 2) return;
  mark[t] = 2;
  queue[(*len)++] = t;
}

// Loads the visiting lists for the next inner iteration: the queued indices,
// or everything without queues.
void take_queues(PresolveRecord *rec) {
  if (rec->queue_mode) {
    rec->cur_cols_len = rec->cur_rows_len = 0;
    for (int q = 0; q < rec->col_queue_len; ++q) {
      int j = rec->col_queue[q];
      rec->col_mark[j] = 0;
      if (rec->col_active[j] >= 0) {
        rec->cur_cols[rec->cur_cols_len++] = j;
        feed_second_set(rec->col_mark2, rec->col_queue2, &rec->col_queue2_len, j);
      }
    }
    for (int q = 0; q < rec->row_queue_len; ++q) {
      int i = rec->row_queue[q];
      rec->row_mark[i] = 0;
      if (rec->row_active[i] >= 0) {
        rec->cur_rows[rec->cur_rows_len++] = i;
        feed_second_set(rec->row_mark2, rec->row_queue2, &rec->row_queue2_len, i);
      }
    }
    // Visit in index order: the result does not depend on the push order.
    std::sort(rec->cur_cols, rec->cur_cols + rec->cur_cols_len);
    std::sort(rec->cur_rows, rec->cur_rows + rec->cur_rows_len);
  } else {
    rec->cur_cols_len = rec->cur_rows_len = 0;
    for (int j = 0; j < rec->orig_cols; ++j) {
      rec->col_mark[j] = 0;
      if (rec->col_active[j] >= 0) rec->cur_cols[rec->cur_cols_len++] = j;
    }
    for (int i = 0; i < rec->orig_rows; ++i) {
      rec->row_mark[i] = 0;
      if (rec->row_active[i] >= 0) rec->cur_rows[rec->cur_rows_len++] = i;
    }
  }
  // With queues, 5 units per queued entry examined when the second set is
  // fed, 4 otherwise; without queues the turnover costs nothing.
  if (rec->queue_mode)
    clk_charge(rec->counter, (rec->col_mark2 ? 5u : 4u) * static_cast<uint64_t>(rec->col_queue_len + rec->row_queue_len));
  rec->col_queue_len = rec->row_queue_len = 0;
}

// End of an inner iteration: the reference check over what changed, the pass
// count and the limit (-1), then the queued indices become the next visit.
int pre_queue_turnover(PresolveRecord *rec) {
  int st = pre_check_reference(rec);
  if (st) {
    ++g_reference_violations;
    return st;
  }
  ++rec->pass_count;
  if (rec->pass_count >= rec->pass_limit) return -1;
  take_queues(rec);
  return 0;
}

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

long long pre_reference_violation_count() { return g_reference_violations.load(); }

int pre_check_column(Environment *env, PresolveRecord *rec, int j) {
  return check_column(env, rec, j, dual_level_of(rec));
}

// ---------------------------------------------------------------------------
// Reductions

int pre_check_all_columns(Environment *env, PresolveRecord *rec) {
  const int dl = dual_level_of(rec);
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->cur_cols_len));  // 4 units per column visited
  for (int q = 0; q < rec->cur_cols_len; ++q) {
    int st = check_column(env, rec, rec->cur_cols[q], dl);
    if (st) return st;
  }
  return 0;
}

int pre_remove_empty_and_free_rows(Environment *env, PresolveRecord *rec) {
  const int dl = dual_level_of(rec);
  // 3 units per queued row visited, 2 per row when every row is visited.
  clk_charge(rec->counter, (rec->queue_mode ? 3u : 2u) * static_cast<uint64_t>(rec->cur_rows_len));
  for (int q = 0; q < rec->cur_rows_len; ++q) {
    int i = rec->cur_rows[q];
    if (rec->row_active[i] < 0) continue;
    double lo = rec->row_lo[i], hi = rec->row_hi[i];
    if (rec->row_active[i] == 0) {
      if ((!pre_is_inf(lo) && lo > side_tol(rec->eprhs, lo)) || (!pre_is_inf(hi) && hi < -side_tol(rec->eprhs, hi)))
        return 1117;
      pre_remove_row(rec, i);
    } else if (pre_is_inf(lo) && pre_is_inf(hi)) {
      // A free row: its columns lose an entry and may become empty.
      pre_remove_row(rec, i);
      for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
        int st = check_column(env, rec, rec->row_ind[k], dl);
        if (st) return st;
      }
    }
  }
  return 0;
}

int pre_singleton_rows(Environment *env, PresolveRecord *rec) {
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->cur_rows_len));  // 4 units per row visited
  for (int q = 0; q < rec->cur_rows_len; ++q) {
    int i = rec->cur_rows[q];
    if (rec->row_active[i] != 1) continue;
    double a;
    const int j = pre_first_active_col(rec, i, &a);
    if (j < 0) continue;
    double lo = rec->row_lo[i], hi = rec->row_hi[i];
    double nl, nu;
    if (a > 0) {
      nl = pre_is_inf(lo) ? -kInf : lo / a;
      nu = pre_is_inf(hi) ? kInf : hi / a;
    } else {
      nl = pre_is_inf(hi) ? -kInf : hi / a;
      nu = pre_is_inf(lo) ? kInf : lo / a;
    }
    // An integer column of a mixed-integer record takes the integers of the
    // range (its bounds stay integral, which later reductions rely on).
    if (pre_col_is_integer(rec, j)) {
      const double t = std::max(1e-9, rec->epint);
      if (!pre_is_inf(nl)) nl = std::ceil(nl - t);
      if (!pre_is_inf(nu)) nu = std::floor(nu + t);
    }
    double l = rec->lb[j], u = rec->ub[j];
    bool from_lo = nl > l, from_hi = nu < u;
    double new_l = from_lo ? nl : l, new_u = from_hi ? nu : u;
    if (new_l > new_u) {
      // The row's bound lies outside the column's bounds. The row is tested
      // at the nearer of the column's bounds: a tiny coefficient magnifies
      // the row's rounding into a large crossing in the column's units while
      // the row holds there to far below its tolerance. The column is fixed
      // at that bound when the row holds there; else at the row's bound when
      // the crossing is within the tolerance in the column's units; else the
      // row cannot be met.
      const double v = std::min(std::max(from_lo ? new_l : new_u, l), u), act = a * v;
      const bool row_holds = (pre_is_inf(lo) || act >= lo - side_tol(rec->eprhs, lo)) &&
                             (pre_is_inf(hi) || act <= hi + side_tol(rec->eprhs, hi));
      if (row_holds) new_l = new_u = v;
      else if (new_l > new_u + side_tol(rec->eprhs, new_u)) return 1117;
      else if (from_lo) new_u = new_l;
      else new_l = new_u;
    }
    if (from_lo || from_hi) {
      int kind = from_lo && from_hi ? PK_SROW_BOTH : from_lo ? PK_SROW_LOWER : PK_SROW_UPPER;
      PostsolveRecord *ps = nullptr;
      int st = pre_push_stack_record_filled(env, rec, 1, &ps, kind, i, a, l, u, 1);
      if (st) return st;
      ps->ints[0] = j;
      ps->doubles[0] = a;
    }
    pre_remove_row(rec, i);
    if (from_lo || from_hi) pre_set_column_bounds(rec, j, new_l, new_u);
    int st = check_column(env, rec, j, dual_level_of(rec));
    if (st) return st;
  }
  return 0;
}

bool pre_row_has_small_entry(int64_t first, int64_t end, const int *ind, const double *val, const int *col_count,
                             const double *lb, double tol, const double *ub, WorkCounter *counter) {
  const double x = std::max(tol, 1e-6);
  uint64_t seen = 0;
  bool small = false;
  for (int64_t k = first; k < end && !small; ++k) {
    const int j = ind[k];
    if (col_count[j] < 0) continue;
    ++seen;
    const double a = std::fabs(val[k]);
    small = a < x || (ub[j] - lb[j]) * a < x;
  }
  clk_charge(counter, 5u * seen);
  return small;
}

int pre_forcing_rows(Environment *env, PresolveRecord *rec) {
  clk_charge(rec->counter, 8u * static_cast<uint64_t>(rec->cur_rows_len));  // 8 units per row visited
  for (int q = 0; q < rec->cur_rows_len; ++q) {
    int i = rec->cur_rows[q];
    if (rec->row_active[i] < 1) continue;
    double lo = rec->row_lo[i], hi = rec->row_hi[i];
    double mn, mx;
    int mn_inf, mx_inf;
    exact_activity(rec, i, &mn, &mn_inf, &mx, &mx_inf);
    if (!pre_is_inf(hi) && mn_inf == 0 && mn > hi + side_tol(rec->eprhs, hi)) return 1117;
    if (!pre_is_inf(lo) && mx_inf == 0 && mx < lo - side_tol(rec->eprhs, lo)) return 1117;
    // 1: forcing at the minimum activity (row at hi), 2: at the maximum (row at lo).
    // The gap between the extreme activity and the side is measured absolutely:
    // a gap scaled by a large side would call a row forcing whose columns still
    // have room to move, and fixing them all at their bounds can cut off every
    // feasible point.
    int side = 0;
    if (!pre_is_inf(hi) && mn_inf == 0 && mn - hi > -1e-10 && mn - hi < rec->eprhs) side = 1;
    else if (!pre_is_inf(lo) && mx_inf == 0 && lo - mx > -1e-10 && lo - mx < rec->eprhs) side = 2;
    // A forcing row would fix its columns: not when one of them is protected,
    // nor when an entry is so small that the fixing means nothing.
    for (int64_t k = rec->row_beg[i]; side && k < rec->row_beg[i + 1]; ++k)
      if (rec->col_active[rec->row_ind[k]] >= 0 && pre_column_protected(rec, rec->row_ind[k])) side = 0;
    if (side && pre_row_has_small_entry(rec->row_beg[i], rec->row_beg[i + 1], rec->row_ind, rec->row_val,
                                        rec->col_active, rec->lb, rec->eprhs, rec->ub, rec->counter))
      side = 0;
    if (side) {
      int cnt = rec->row_active[i];
      PostsolveRecord *ps = nullptr;
      int st = pre_push_stack_record_filled(env, rec, cnt, &ps, side == 1 ? PK_FORCING_MIN : PK_FORCING_MAX, i,
                                            side == 1 ? hi : lo, lo, hi, cnt);
      if (st) return st;
      int p = 0;
      for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1] && p < cnt; ++k) {
        int j = rec->row_ind[k];
        if (rec->col_active[j] < 0) continue;
        ps->ints[p] = j;
        ps->doubles[p] = rec->row_val[k];
        ++p;
      }
      ps->count = p;
      pre_remove_row(rec, i);
      clk_charge(rec->counter, 5u * static_cast<uint64_t>(p));  // 5 units per entry fixed
      for (int e = 0; e < p; ++e) {
        int j = ps->ints[e];
        double a = ps->doubles[e];
        bool at_lower = (side == 1) == (a > 0);
        st = record_column_fix(env, rec, j, at_lower ? PK_FIX_LOWER : PK_FIX_UPPER, at_lower ? rec->lb[j] : rec->ub[j],
                               at_lower ? 0 : 1);
        if (!st) st = pre_fix_column_at_bound(env, rec, j, at_lower ? 0 : 1);
        if (st) return st;
      }
      continue;
    }
    // Redundant sides.
    bool lo_red = pre_is_inf(lo) || (mn_inf == 0 && mn >= lo);
    bool hi_red = pre_is_inf(hi) || (mx_inf == 0 && mx <= hi);
    if (lo_red && hi_red) {
      pre_remove_row(rec, i);
      for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
        int st = check_column(env, rec, rec->row_ind[k], dual_level_of(rec));
        if (st) return st;
      }
    } else if (lo != hi && (lo_red || hi_red) && !(pre_is_inf(lo) || pre_is_inf(hi))) {
      // One side of a ranged row can never be reached: the row keeps the other.
      if (lo_red) rec->row_lo[i] = -kInf;
      else rec->row_hi[i] = kInf;
      pre_queue_neighbours(rec, i, 0, 0);
    }
  }
  return 0;
}

int pre_dominated_columns(Environment *env, PresolveRecord *rec) {
  for (int q = 0; q < rec->cur_cols_len; ++q) {
    int j = rec->cur_cols[q];
    if (rec->col_active[j] < 1 || pre_column_protected(rec, j)) continue;
    double c = rec->obj[j];
    const bool quadratic = pre_col_is_quadratic(rec, j);
    if (quadratic) {
      // The direction the objective pushes the column is the sign of its
      // gradient over the whole box, when that sign is one.
      double glo, ghi;
      pre_quadratic_gradient_range(rec, j, &glo, &ghi);
      c = glo >= 0 && ghi > 0 ? 1.0 : ghi <= 0 && glo < 0 ? -1.0 : 0.0;
    }
    if (c == 0) continue;
    bool up_helps = false, down_helps = false;
    uint64_t walked = 0;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      ++walked;
      int i = rec->col_ind[k];
      if (rec->row_active[i] < 0) continue;
      double a = rec->col_val[k];
      bool lo_f = !pre_is_inf(rec->row_lo[i]), hi_f = !pre_is_inf(rec->row_hi[i]);
      if ((a > 0 && lo_f) || (a < 0 && hi_f)) up_helps = true;
      if ((a > 0 && hi_f) || (a < 0 && lo_f)) down_helps = true;
      if (up_helps && down_helps) break;
    }
    clk_charge(rec->counter, 4u * walked + 6u);  // 4 units per entry walked, 6 per candidate
    int st = 0;
    if (quadratic && pre_is_inf(c > 0 ? rec->lb[j] : rec->ub[j])) continue;
    // Towards an infinite bound no row resists, the cost proves the problem
    // unbounded (if feasible) only beyond the tolerance and its rounding.
    const bool proves = quadratic || pre_cost_exceeds(rec, j, env->lp_params->epopt);
    if (c > 0 && !up_helps) {
      if (pre_is_inf(rec->lb[j])) {
        if (proves) return 1101;
        continue;
      }
      st = record_column_fix(env, rec, j, PK_FIX_LOWER, rec->lb[j], 0);
      if (!st) st = pre_fix_column_at_bound(env, rec, j, 0);
    } else if (c < 0 && !down_helps) {
      if (pre_is_inf(rec->ub[j])) {
        if (proves) return 1101;
        continue;
      }
      st = record_column_fix(env, rec, j, PK_FIX_UPPER, rec->ub[j], 1);
      if (!st) st = pre_fix_column_at_bound(env, rec, j, 1);
    }
    if (st) return st;
  }
  return 0;
}

int pre_process_column_singletons(Environment *env, PresolveRecord *rec) {
  for (int q = 0; q < rec->cur_cols_len; ++q) {
    int j = rec->cur_cols[q];
    if (rec->col_active[j] != 1 || pre_column_protected(rec, j) || pre_col_is_quadratic(rec, j)) continue;
    double a;
    const int i = pre_first_active_row(rec, j, &a);
    if (i < 0 || rec->row_active[i] < 2) continue;
    double b = rec->row_lo[i];
    if (pre_is_inf(b) || rec->row_hi[i] != b) continue;
    // A stable pivot only: the coefficient is not small against the row's others.
    double amax = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
      if (rec->col_active[rec->row_ind[k]] >= 0) amax = std::max(amax, std::fabs(rec->row_val[k]));
    if (std::fabs(a) < 0.01 * amax) continue;
    double ilo, ihi;
    pre_row_implied_bounds(rec, i, j, a, &ilo, &ihi);
    double l = rec->lb[j], u = rec->ub[j];
    bool free_lo = pre_is_inf(l) || (!pre_is_inf(ilo) && ilo >= l - side_tol(1e-9, l));
    bool free_hi = pre_is_inf(u) || (!pre_is_inf(ihi) && ihi <= u + side_tol(1e-9, u));
    if (!free_lo || !free_hi) continue;
    // Substitute x_j = (b - sum_k a_k x_k) / a out of the objective.
    int cnt = rec->row_active[i] + 1;
    PostsolveRecord *ps = nullptr;
    int st = pre_push_stack_record_filled(env, rec, cnt, &ps, PK_FREE_SINGLETON, j, b, l, u, cnt);
    if (st) return st;
    double c = rec->obj[j];
    ps->ints[0] = i;
    ps->doubles[0] = a;
    ps->ints[1] = -1;
    ps->doubles[1] = c;
    int p = 2;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      int kc = rec->row_ind[k];
      if (kc == j || rec->col_active[kc] < 0) continue;
      ps->ints[p] = kc;
      ps->doubles[p] = rec->row_val[k];
      ++p;
      if (c != 0) pre_shift_cost(rec, kc, -(c * rec->row_val[k] / a), rec->obj_mag[j] * std::fabs(rec->row_val[k] / a));
    }
    ps->count = p;
    rec->offset += c * b / a;
    pre_remove_row(rec, i);
    rec->col_active[j] = -1;
    rec->maps.col_map[j] = -4;
    ++rec->cols_removed;
    clk_charge(rec->counter, 6u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 4u);
  }
  return 0;
}

// Slack columns: a column singleton without cost is the slack of its row.
// Removing it widens the row's sides by the range of a x_j:
//   lo - max(a x_j) <= rest <= hi - min(a x_j).
int pre_slack_singletons(Environment *env, PresolveRecord *rec) {
  for (int q = 0; q < rec->cur_cols_len; ++q) {
    int j = rec->cur_cols[q];
    if (rec->col_active[j] != 1 || rec->obj[j] != 0 || pre_column_protected(rec, j) || pre_col_is_quadratic(rec, j))
      continue;
    // A range column that presolve added stays: absorbing it would only give
    // the ranged row back.
    if (j >= rec->orig_struct_cols) continue;
    double a;
    const int i = pre_first_active_row(rec, j, &a);
    if (i < 0 || rec->row_active[i] < 2) continue;
    double l = rec->lb[j], u = rec->ub[j], lo = rec->row_lo[i], hi = rec->row_hi[i];
    double amin = a > 0 ? l : u, amax = a > 0 ? u : l;  // bounds giving min / max of a x_j
    double nlo = (pre_is_inf(lo) || pre_is_inf(amax)) ? -kInf : lo - a * amax;
    double nhi = (pre_is_inf(hi) || pre_is_inf(amin)) ? kInf : hi - a * amin;
    int cnt = rec->row_active[i] + 1;
    PostsolveRecord *ps = nullptr;
    int st = pre_push_stack_record_filled(env, rec, cnt, &ps, PK_SLACK_COLUMN, j, a, l, u, cnt);
    if (st) return st;
    pre_record_singleton_row(rec, i, j, ps);
    pre_activity_term(rec, i, a, l, u, -1);
    rec->row_lo[i] = nlo;
    rec->row_hi[i] = nhi;
    rec->row_mag[i] += std::max(pre_is_inf(l) ? 0.0 : std::fabs(a * l), pre_is_inf(u) ? 0.0 : std::fabs(a * u));
    --rec->row_active[i];
    rec->col_active[j] = -1;
    rec->maps.col_map[j] = -5;
    ++rec->cols_removed;
    pre_queue_neighbours(rec, i, 0, 0);
    clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 4u);
  }
  return 0;
}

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
          const bool q_holds = (pre_is_inf(ql) || act >= ql - side_tol(rec->eprhs, ql)) &&
                               (pre_is_inf(qh) || act <= qh + side_tol(rec->eprhs, qh));
          if (q_holds) {
            new_l = new_h = v;
          } else if (new_l > new_h + side_tol(rec->eprhs, new_h)) {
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

// Room for k more columns.  The per-column arrays grow with spare room (half
// the rows beyond the loaded columns, more when that is short); col_beg, which
// the aggregator reallocates to its exact size, grows to exactly what is used.
int pre_reserve_columns(Environment *env, PresolveRecord *rec, int k) {
  if (k <= 0) return 0;
  const int c = rec->orig_cols;
  if (2147483647 - c < k) return 1012;
  int st = pre_grow_longs(env, &rec->col_beg, c + 1, c + 1, static_cast<int64_t>(c) + k + 1);
  if (st) return st;
  // New columns carry no quadratic terms: their lists start (empty) where the
  // last column's end.
  if (rec->q_beg && (st = pre_grow_longs(env, &rec->q_beg, c + 1, c + 1, static_cast<int64_t>(c) + k + 1))) return st;
  if (rec->q_beg)
    for (int64_t t = c + 1; t <= static_cast<int64_t>(c) + k; ++t) rec->q_beg[t] = rec->q_beg[c];
  if (rec->col_cap >= c + k) {
    for (int64_t t = c; t < static_cast<int64_t>(c) + k; ++t) {
      rec->obj_mag[t] = 0;
      if (rec->q_cnt) rec->q_cnt[t] = 0;
      if (rec->q_diag) rec->q_diag[t] = 0;
    }
    return 0;
  }
  int64_t g = rec->orig_rows / 2 + static_cast<int64_t>(rec->orig_struct_cols);
  if (g < static_cast<int64_t>(c) + k)
    g = std::max<int64_t>(static_cast<int64_t>(rec->orig_rows) + rec->orig_struct_cols, static_cast<int64_t>(c) + k);
  g = std::min<int64_t>(g, 2147483647);
  const int64_t old = rec->col_cap;
  double **dbl[] = {&rec->obj, &rec->obj_mag, &rec->lb, &rec->ub, &rec->reference_x, &rec->agg_growth, &rec->q_diag};
  int **its[] = {&rec->col_active, &rec->maps.col_map, &rec->col_queue, &rec->cur_cols, &rec->col_queue2, &rec->q_cnt};
  char **bts[] = {&rec->col_mark, &rec->col_mark2, &rec->col_protected, &rec->strengthened_cols};
  for (double **a : dbl)
    if ((st = pre_grow_doubles(env, a, c, old, g))) return st;
  for (int **a : its)
    if ((st = pre_grow_ints(env, a, c, old, g))) return st;
  for (char **a : bts)
    if ((st = pre_grow_bytes(env, a, c, old, g))) return st;
  // The flag words (SOS membership, ...) are per column too; a new column has none.
  if (rec->col_flags) {
    static_assert(sizeof(uint32_t) == sizeof(int), "flag words grow as ints");
    if ((st = pre_grow_ints(env, reinterpret_cast<int **>(&rec->col_flags), c, old, g))) return st;
    for (int64_t t = c; t < g; ++t) rec->col_flags[t] = 0;
  }
  for (int64_t t = c; t < g; ++t) {
    rec->obj_mag[t] = 0;
    if (rec->q_cnt) rec->q_cnt[t] = 0;
    if (rec->q_diag) rec->q_diag[t] = 0;
  }
  // Added columns are continuous until their adder types them.
  if (rec->col_type) {
    if ((st = pre_grow_bytes(env, &rec->col_type, c, old, g))) return st;
    for (int64_t t = c; t < g; ++t) rec->col_type[t] = 'C';
  }
  // The crush maps are sized by the columns: rebuilt on demand.
  post_free_crush_maps(env, rec);
  rec->col_cap = static_cast<int>(g);
  return 0;
}

int pre_push_defining_row_record(Environment *env, PresolveRecord *rec, int i, int k, double x, double rhs) {
  const int64_t len = i >= 0 ? rec->row_beg[i + 1] - rec->row_beg[i] : 0;
  PostsolveRecord *ps = nullptr;
  int st = pre_push_stack_record_filled(env, rec, len + 1, &ps, PK_DEFINING_ROW, k, i >= 0 ? rhs : 0.0,
                                        k < rec->col_cap ? rec->lb[k] : 0.0, k < rec->col_cap ? rec->ub[k] : 0.0,
                                        1);
  if (st) return st;
  ps->ints[0] = i >= 0 ? i : -5;
  ps->doubles[0] = 0.0;
  int q = 1;
  for (int64_t e = 0; e < len; ++e) {
    const int g = rec->row_ind[rec->row_beg[i] + e];
    if (g == k || rec->col_active[g] < 0) continue;
    ps->ints[q] = g;
    ps->doubles[q] = rec->row_val[rec->row_beg[i] + e] * x;
    ++q;
  }
  ps->count = q;
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(len));
  return 0;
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
  std::sort(keys, keys + nkeys, [](const Key &x, const Key &y) {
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

// Dual bounds: the sign of every row's dual follows from its sides, and a
// column singleton with an infinite bound bounds its row's dual by its cost.
// From these bounds each column's reduced cost d = c - sum a y lies in a range
// [L, M]: L > tol puts the column at its lower bound at every optimum, M < -tol
// at its upper bound (an infinite such bound: infeasible or unbounded, 1101).
// A column with several entries and an infinite bound tightens the dual
// bounds of its rows in turn (its reduced cost must keep its sign), and a row
// whose dual bounds come to exclude zero is tight at every optimum and becomes
// an equality at that side.  The columns of a row whose bounds moved are
// examined again, in passes, to a fixed point: another pass follows a pass
// that fixed a column or made an equality, and at most five times one that
// only tightened dual bounds.
//
// With column types (the mixed-integer presolve) the argument must hold for
// every integer solution too: with the integer columns held at their values in
// an optimum, the continuous columns form a linear problem whose duals obey
// the bounds.  So a row's dual is bounded only through continuous columns that
// no set, indicator or protection ties (their values move freely to absorb a
// change of the rows), and, for the problem's own record, at the start not
// through a singleton whose cost improves towards its infinite bound (the
// relaxation may be unbounded there while the integer problem is not).  A
// column with such ties is left alone, and only a continuous column may prove
// unboundedness or tighten dual bounds: an integer one whose reduced cost
// points to an infinite bound is kept as it is.
int pre_dual_bounds(Environment *env, PresolveRecord *rec) {
  const int m = rec->orig_rows, n = rec->orig_cols;
  const double tol = env->lp_params->epopt;
  const bool mip = rec->col_type != nullptr;
  // The sign rule on the costs of singleton columns: for the integer
  // problem's own record (a copy derived twice over is left to its deriver),
  // and for a barrier solve without crossover, whose point must not rest on a
  // dual bound that an unbounded direction supplied.
  const bool signed_costs = (mip && rec->derived_level < 2) ||
                            (rec->method == VRN_ALG_BARRIER && env->bar_params && env->bar_params->barcrossalg == -1);
  auto continuous = [&](int j) { return !mip || rec->col_type[j] == 'C' || rec->col_type[j] == 'c'; };
  // A column whose value the fixings may set: every column of a linear
  // problem, the continuous and the plain integer ones of a mixed one.
  auto settable = [&](int j) { return continuous(j) || rec->col_type[j] == 'B' || rec->col_type[j] == 'I'; };
  // The integer columns the mixed-integer presolve marks for the continuous
  // reductions stay open here: the conditions above hold for them.
  auto tied = [&](int j) {
    return mip ? pre_column_user_protected(rec, j) || (rec->col_flags && rec->col_flags[j]) : pre_column_protected(rec, j);
  };
  // A cost that improves towards an infinite bound of its column.
  auto cost_points_out = [&](int j) {
    const double c = rec->obj[j];
    return signed_costs && ((c > 0 && pre_is_inf(rec->lb[j])) || (c < 0 && pre_is_inf(rec->ub[j])));
  };
  MemBlock<double> ylo_b(env, m), yhi_b(env, m), ylo_size_b(env, m), yhi_size_b(env, m);
  MemBlock<char> init_b(env, m), mark_b(env, n);
  MemBlock<int> list_b(env, n);
  if (!ylo_b.p || !yhi_b.p || !ylo_size_b.p || !yhi_size_b.p || !init_b.p || !mark_b.p || !list_b.p) return 0;
  double *ylo = ylo_b.p, *yhi = yhi_b.p;
  // The size of the terms each finite dual bound was formed from (the costs'
  // sizes divided by the entries they were divided by, the sums' terms): at
  // least the bound's magnitude, and its rounding error is a small multiple
  // of it.  A contradiction among dual bounds proves the problem infeasible
  // or unbounded only when it exceeds the tolerance and that rounding share
  // of the sizes involved; one within it is a cancellation's rounding (a cost
  // that the substitutions reduced to noise divided by a small entry), and
  // the reduction stops there without a conclusion.
  double *ylo_size = ylo_size_b.p, *yhi_size = yhi_size_b.p;
  constexpr int kUndecided = -1;
  char *row_init = init_b.p, *mark = mark_b.p;
  int *list = list_b.p;
  constexpr char kListed = 4, kAgain = 8;
  uint64_t work = 0;

  auto column_name = [&](int j) {
    return rec->col_names && j < rec->orig_struct_cols && rec->col_names[j] ? rec->col_names[j] : "";
  };
  auto messages = [&](int index, int count) { return rec->derived_level == 0 && index < count; };
  auto unbounded_column = [&](int j) {
    if (messages(j, rec->orig_struct_cols))
      pre_message(env, rec, "Primal unbounded due to dual bounds, variable '%.255s'.\n", column_name(j));
    return 1101;
  };
  auto start_row = [&](int i) {
    const bool lo_f = !pre_is_inf(rec->row_lo[i]), hi_f = !pre_is_inf(rec->row_hi[i]);
    ylo[i] = hi_f ? -kInf : 0.0;
    yhi[i] = lo_f ? kInf : 0.0;
    ylo_size[i] = yhi_size[i] = 0.0;
    row_init[i] = 1;
  };
  // Whether the crossed dual bounds of row i are crossed beyond their rounding.
  auto crossed_beyond_rounding = [&](int i) {
    return ylo[i] > yhi[i] + tol + kPreRounding * (ylo_size[i] + yhi_size[i]);
  };
  // The bound a singleton column j with entry a in row i puts on the row's
  // dual: d_j = c_j - a y_i must be >= 0 without an upper bound, <= 0
  // without a lower one.  1101 when the row's dual has no value left,
  // kUndecided when the bounds cross by no more than their rounding.
  auto singleton_bound = [&](int j, int i, double a) {
    const double l = rec->lb[j], u = rec->ub[j];
    const bool l_inf = pre_is_inf(l), u_inf = pre_is_inf(u);
    if (!l_inf && !u_inf) return 0;
    const double w = rec->obj[j] / a, w_size = rec->obj_mag[j] / std::fabs(a);
    auto lower_to = [&]() {
      if (w > ylo[i]) {
        ylo[i] = w;
        ylo_size[i] = w_size;
      }
    };
    auto upper_to = [&]() {
      if (w < yhi[i]) {
        yhi[i] = w;
        yhi_size[i] = w_size;
      }
    };
    if (u_inf) {
      if (a > 0) upper_to();
      else lower_to();
    }
    if (l_inf) {
      if (a > 0) lower_to();
      else upper_to();
    }
    if (!(ylo[i] > yhi[i] + tol)) return 0;
    return crossed_beyond_rounding(i) ? unbounded_column(j) : kUndecided;
  };
  auto eligible_singleton = [&](int j) { return rec->col_active[j] == 1 && continuous(j) && !tied(j); };
  // A row met for the first time: its sign bounds, then those of its
  // eligible singleton columns.
  auto init_row = [&](int i) {
    start_row(i);
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (!eligible_singleton(j)) continue;
      if (int st = singleton_bound(j, i, rec->row_val[k])) return st;
    }
    work += 6u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
    return 0;
  };

  int len = 0;
  int st = 0;
  if (rec->queue_mode && rec->col_queue2 && rec->col_queue2_len < n) {
    // Only the columns changed since the last pass, and their rows when met.
    std::memset(row_init, 0, static_cast<size_t>(m));
    std::memset(mark, 0, static_cast<size_t>(n));
    for (int q = 0; q < rec->col_queue2_len; ++q) {
      const int j = rec->col_queue2[q];
      if (j < 0 || j >= n || mark[j]) continue;
      mark[j] = kListed;
      list[len++] = j;
    }
    work += 2u * static_cast<uint64_t>(len);
  } else {
    for (int i = 0; i < m; ++i) start_row(i);
    for (int j = 0; j < n; ++j) {
      mark[j] = kListed;
      list[len++] = j;
    }
    for (int j = 0; j < n && !st; ++j) {
      if (!eligible_singleton(j) || cost_points_out(j)) continue;
      double a;
      const int i = pre_first_active_row(rec, j, &a);
      if (i >= 0) st = singleton_bound(j, i, a);
    }
    work += 2u * static_cast<uint64_t>(m) + 4u * static_cast<uint64_t>(n);
  }

  // After the dual bounds of row i moved: a row whose dual cannot be zero
  // becomes an equality at the side it is tight at, and the row's columns are
  // examined again.
  bool changed = false;
  auto row_changed = [&](int i) {
    if (rec->row_lo[i] != rec->row_hi[i]) {
      bool made = false;
      if (ylo[i] > tol && !pre_is_inf(rec->row_lo[i])) {
        rec->row_hi[i] = rec->row_lo[i];
        made = true;
      } else if (yhi[i] < -tol && !pre_is_inf(rec->row_hi[i])) {
        rec->row_lo[i] = rec->row_hi[i];
        made = true;
      }
      if (made) {
        changed = true;
        pre_queue_neighbours(rec, i, 0, 0);
        if (rec->queue_mode && rec->row_mark2 && rec->row_mark2[i] < 2) {
          rec->row_mark2[i] = 2;
          rec->row_queue2[rec->row_queue2_len++] = i;
        }
      }
    }
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] < 1) continue;
      if (!(mark[j] & (kListed | kAgain))) list[len++] = j;
      mark[j] |= kAgain;
    }
    work += 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
  };
  // Tightens the upper (or lower) dual bound of row i to v, formed from terms
  // of size v_size, under the margin rule: true when it moved, with the
  // change of a finite bound in *moved; 1101 in *status when the row's dual
  // has no value left, kUndecided when the bounds cross within their rounding.
  auto tighten = [&](int i, bool upper, double v, double v_size, double *moved, int *status) {
    double *b = upper ? &yhi[i] : &ylo[i];
    const double margin = 0.001 * (std::fabs(*b) + 1.0);
    if (upper ? !(v < *b - margin) : !(v > *b + margin)) return false;
    *moved = pre_is_inf(*b) ? 0.0 : v - *b;
    *b = v;
    (upper ? yhi_size : ylo_size)[i] = v_size;
    if (ylo[i] > yhi[i] + tol) {
      if (!crossed_beyond_rounding(i)) {
        *status = kUndecided;
        return false;
      }
      if (messages(i, rec->orig_struct_rows))
        pre_message(env, rec, "Dual infeasible due to dual bounds, row '%.255s'.\n",
                    rec->row_names && rec->row_names[i] ? rec->row_names[i] : "");
      *status = 1101;
      return false;
    }
    row_changed(i);
    return true;
  };

  int tighten_passes = 0;
  while (!st && len > 0) {
    changed = false;
    bool tightened = false;
    for (int p = 0; p < len && !st; ++p) {
      const int j = list[p];
      if (rec->col_active[j] < 1 || tied(j)) continue;
      // Range [H, G] of sum a y, products rounded outward, and the sizes of
      // the terms each was formed from.
      double H = 0, G = 0, H_size = 0, G_size = 0;
      bool h_inf = false, g_inf = false;
      for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1] && !st; ++k) {
        const int i = rec->col_ind[k];
        if (rec->row_active[i] < 0) continue;
        if (!row_init[i] && (st = init_row(i))) break;
        const double a = rec->col_val[k];
        const double ymin = a > 0 ? ylo[i] : yhi[i], ymax = a > 0 ? yhi[i] : ylo[i];
        if (pre_is_inf(ymin)) h_inf = true;
        else if (!h_inf) {
          H += a * ymin * (a * ymin >= 0 ? 0.9999999999999997 : 1.0000000000000002);
          H_size += std::fabs(a) * (a > 0 ? ylo_size[i] : yhi_size[i]);
        }
        if (pre_is_inf(ymax)) g_inf = true;
        else if (!g_inf) {
          G += a * ymax * (a * ymax >= 0 ? 1.0000000000000002 : 0.9999999999999997);
          G_size += std::fabs(a) * (a > 0 ? yhi_size[i] : ylo_size[i]);
        }
      }
      if (st) break;
      work += 4u * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]) + 2u;
      const double c = rec->obj[j];
      double L = g_inf ? -kInf : c - G, M = h_inf ? kInf : c - H;
      double L_size = rec->obj_mag[j] + G_size, M_size = rec->obj_mag[j] + H_size;
      // Only a continuous column whose cost does not itself point to its
      // infinite bound proves unboundedness or moves dual bounds; it proves
      // it when its reduced cost is beyond the tolerance and the rounding of
      // the terms it was formed from (one within them is left undecided).
      const bool may_prove = continuous(j) && !cost_points_out(j);
      const bool l_inf = pre_is_inf(rec->lb[j]), u_inf = pre_is_inf(rec->ub[j]);
      if (may_prove && ((L > tol + kPreRounding * L_size && l_inf) || (M < -tol - kPreRounding * M_size && u_inf))) {
        st = unbounded_column(j);
        break;
      }
      // An integer column is fixed only at an integral bound.
      auto fixable = [&](double v) { return settable(j) && (continuous(j) || v == std::floor(v)); };
      if (L > tol) {
        if (l_inf || !fixable(rec->lb[j])) continue;
        st = record_column_fix(env, rec, j, PK_FIX_LOWER, rec->lb[j], 0);
        if (!st) st = pre_fix_column_at_bound(env, rec, j, 0);
        changed = true;
        continue;
      }
      if (M < -tol) {
        if (u_inf || !fixable(rec->ub[j])) continue;
        st = record_column_fix(env, rec, j, PK_FIX_UPPER, rec->ub[j], 1);
        if (!st) st = pre_fix_column_at_bound(env, rec, j, 1);
        changed = true;
        continue;
      }
      if (!may_prove || rec->col_active[j] < 2) continue;
      // The reduced cost must stay >= 0 (no upper bound) or <= 0 (no lower
      // bound), so no row's dual may move past what the others leave.
      if (u_inf && M >= 0 && M < kInf) {
        for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1] && !st; ++k) {
          const int i = rec->col_ind[k];
          if (rec->row_active[i] < 0) continue;
          const double a = rec->col_val[k];
          double moved = 0;
          bool made = false;
          const double size = M_size / std::fabs(a) + (a > 0 ? ylo_size[i] : yhi_size[i]);
          if (a > 1e-10) made = tighten(i, true, M / a + ylo[i], size, &moved, &st);
          else if (a < -1e-10) made = tighten(i, false, M / a + yhi[i], size, &moved, &st);
          if (made) {
            tightened = true;
            if (L > -kInf) {
              L -= a * moved;
              L_size += std::fabs(a) * size;
            }
          }
        }
      }
      if (!st && l_inf && L > -kInf && L <= 0) {
        for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1] && !st; ++k) {
          const int i = rec->col_ind[k];
          if (rec->row_active[i] < 0) continue;
          const double a = rec->col_val[k];
          double moved = 0;
          bool made = false;
          const double size = L_size / std::fabs(a) + (a > 0 ? yhi_size[i] : ylo_size[i]);
          if (a > 1e-10) made = tighten(i, false, L / a + yhi[i], size, &moved, &st);
          else if (a < -1e-10) made = tighten(i, true, L / a + ylo[i], size, &moved, &st);
          if (made) {
            tightened = true;
            if (M < kInf) M -= a * moved;
          }
        }
      }
    }
    if (st) break;
    // The next pass examines the columns marked again.
    int next = 0;
    for (int p = 0; p < len; ++p) {
      const int j = list[p];
      if (mark[j] & kAgain) {
        mark[j] = kListed;
        list[next++] = j;
      } else {
        mark[j] = 0;
      }
    }
    work += 7u * static_cast<uint64_t>(len) + 3u * static_cast<uint64_t>(next);
    len = next;
    if (changed) continue;
    if (tightened && tighten_passes < 5) {
      ++tighten_passes;
      continue;
    }
    break;
  }
  clk_charge(rec->counter, work + 2u * static_cast<uint64_t>(len));
  return st == kUndecided ? 0 : st;
}

// Row dual bounds of the end phase: every row's dual gets the sign its sense
// allows, and a half-bounded column singleton with a cost bounds the dual of
// its row.  Such a column is removed at its zero bound only when the dual is
// formed (dual_mode 1), where the bound on the row's dual takes its place:
// the reduced primal needs it otherwise, since its row still constrains the
// other columns.
int pre_row_dual_bounds(Environment *env, PresolveRecord *rec) {
  const int m = rec->orig_rows;
  if (!rec->row_dual_lb) rec->row_dual_lb = mem_alloc_n<double>(env, std::max(m, 1));
  if (!rec->row_dual_ub) rec->row_dual_ub = mem_alloc_n<double>(env, std::max(m, 1));
  if (!rec->row_dual_lb || !rec->row_dual_ub) return 1001;
  for (int i = 0; i < m; ++i) {
    // The record works in minimisation form: a row at its lower side has a
    // nonnegative dual, at its upper side a nonpositive one.
    bool lo_f = !pre_is_inf(rec->row_lo[i]), hi_f = !pre_is_inf(rec->row_hi[i]);
    rec->row_dual_lb[i] = hi_f ? -kInf : 0.0;
    rec->row_dual_ub[i] = lo_f ? kInf : 0.0;
  }
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(m));
  if (rec->reduce < 2) return 0;
  for (int j = 0; j < rec->orig_cols; ++j) {
    if (rec->col_active[j] != 1 || rec->obj[j] == 0) continue;
    double l = rec->lb[j], u = rec->ub[j];
    bool low0 = l == 0 && u >= kInf, up0 = u == 0 && l <= -kInf;
    if (!low0 && !up0) continue;
    double a;
    const int i = pre_first_active_row(rec, j, &a);
    clk_charge(rec->counter, 7u + 2u * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]));
    if (i < 0 || rec->row_active[i] < 2) continue;
    // Dual feasibility of x_j: c - a y >= 0 at lower 0, <= 0 at upper 0.
    double ratio = rec->obj[j] / a;
    bool tightened = false;
    if (low0 == (a > 0)) {
      if (ratio < rec->row_dual_ub[i]) { rec->row_dual_ub[i] = ratio; tightened = true; }
    } else if (ratio > rec->row_dual_lb[i]) {
      rec->row_dual_lb[i] = ratio;
      tightened = true;
    }
    if (rec->dual_mode != 1) continue;
    int st = pre_remove_dual_bound_column(env, rec, j, tightened);
    if (st) return st;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The driver

namespace {

// One inner iteration of a pass.  *changed is set when rows or columns went.
int inner_iteration(Environment *env, vrnlp *lp, PresolveRecord *rec, bool primal, int dual_level) {
  int st = pre_report_progress(env, lp, rec);
  if (st) return st;
  if (primal) {
    if (dual_level >= 1 && !masked(rec, kBitSlack) && (st = pre_slack_singletons(env, rec))) return st;
    if (!masked(rec, kBitSingletonRows) && (st = pre_singleton_rows(env, rec))) return st;
    if (dual_level >= 1 && !masked(rec, kBitDominated) && (st = pre_dominated_columns(env, rec))) return st;
    if (!masked(rec, kBitColSingletons) && (st = pre_process_column_singletons(env, rec))) return st;
    if (!masked(rec, kBitForcing) && (st = pre_forcing_rows(env, rec))) return st;
    if (!masked(rec, kBitRows) && (st = pre_remove_empty_and_free_rows(env, rec))) return st;
    if (!masked(rec, kBitColumns) && (st = pre_check_all_columns(env, rec))) return st;
  } else if (dual_level >= 1 && !masked(rec, kBitDominated)) {
    st = pre_dominated_columns(env, rec);
  }
  return st;
}

// The aggregator step of a cycle (mask bit 14): applied with primal
// reductions while its limit allows, the first time or when the cycle removed
// something.  After substitutions every row and column is looked at again.
// 0, -1 (pass limit) or an outcome.
int aggregator_step(Environment *env, vrnlp *lp, PresolveRecord *rec, bool primal, bool cycle_changed) {
  const int limit = rec->preind == 0 ? 0 : rec->aggind < 0 ? 1 : rec->aggind;
  if (!primal || masked(rec, kBitAggregator) || rec->aggregator_tries >= limit) return 0;
  if (rec->aggregator_tries > 0 && !cycle_changed) return 0;
  const int mode = env->lp_params->aggregator_mode & 3;
  const int64_t subs = rec->substitutions;
  int st = pre_run_aggregator(env, lp, mode == 2 || (mode == 1 && rec->method == 4));
  if (st) return st;
  ++rec->aggregator_tries;
  if (rec->substitutions == subs) return 0;
  if (rec->queue_mode) {
    // The rebuild of the queues: 5 units per column and per row, and with a
    // reference solution the charge of a check over every row (3 per column,
    // 4 per entry of a row not removed, 5 per row).
    uint64_t work = 5u * static_cast<uint64_t>(rec->orig_cols + rec->orig_rows);
    if (rec->reference_x) {
      work += 3u * static_cast<uint64_t>(rec->orig_cols) + 5u * static_cast<uint64_t>(rec->orig_rows);
      for (int i = 0; i < rec->orig_rows; ++i)
        if (rec->row_active[i] >= 0) work += 4u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
    }
    clk_charge(rec->counter, work);
  }
  for (int j = 0; j < rec->orig_cols; ++j)
    if (rec->col_active[j] >= 0 && !rec->col_mark[j]) {
      rec->col_mark[j] = 1;
      rec->col_queue[rec->col_queue_len++] = j;
    }
  for (int i = 0; i < rec->orig_rows; ++i)
    if (rec->row_active[i] >= 0 && !rec->row_mark[i]) {
      rec->row_mark[i] = 1;
      rec->row_queue[rec->row_queue_len++] = i;
    }
  if ((st = pre_queue_turnover(rec))) return st;
  if (!masked(rec, kBitColumns) && (st = pre_check_all_columns(env, rec))) return st;
  if (!masked(rec, kBitRows) && (st = pre_remove_empty_and_free_rows(env, rec))) return st;
  return 0;
}

// The change queues of the later inner iterations and the second queue set,
// when hidden parameter 1104 is on and the record has at least 10 rows and 10
// columns; the second set starts with every row and column (the first end of
// a pass compares everything).  0 or 1001.
int pre_init_change_queues(Environment *env, PresolveRecord *rec) {
  rec->queue_mode = rec->queue_on && rec->orig_rows >= 10 && rec->orig_cols >= 10;
  if (!rec->queue_mode) return 0;
  const int m = rec->orig_rows, n = rec->orig_cols;
  // Sized by the capacities like the record's other per-line arrays: rows
  // and columns added later find their slots.
  const int mc = std::max({rec->row_cap, m, 1}), nc = std::max({rec->col_cap, n, 1});
  rec->col_mark2 = mem_alloc_n<char>(env, nc);
  rec->row_mark2 = mem_alloc_n<char>(env, mc);
  rec->col_queue2 = mem_alloc_n<int>(env, nc);
  rec->row_queue2 = mem_alloc_n<int>(env, mc);
  if (!rec->col_mark2 || !rec->row_mark2 || !rec->col_queue2 || !rec->row_queue2) return 1001;
  rec->col_queue2_len = rec->row_queue2_len = 0;
  for (int j = 0; j < n; ++j) {
    rec->col_mark2[j] = 2;
    rec->col_queue2[rec->col_queue2_len++] = j;
  }
  for (int i = 0; i < m; ++i) {
    rec->row_mark2[i] = 2;
    rec->row_queue2[rec->row_queue2_len++] = i;
  }
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(m + n));
  return 0;
}

// End of an outer pass: what the end-of-pass steps changed (now on the first
// set's queues) is all the second set keeps; the inner passes of the next
// pass add to it.
void second_set_handover(PresolveRecord *rec) {
  if (!rec->col_mark2) return;
  // 6 units per entry examined.
  uint64_t work = 6u * static_cast<uint64_t>(rec->col_queue2_len + rec->row_queue2_len);
  for (int q = 0; q < rec->col_queue2_len; ++q) rec->col_mark2[rec->col_queue2[q]] = 0;
  for (int q = 0; q < rec->row_queue2_len; ++q) rec->row_mark2[rec->row_queue2[q]] = 0;
  rec->col_queue2_len = rec->row_queue2_len = 0;
  for (int q = 0; q < rec->col_queue_len; ++q) {
    int j = rec->col_queue[q];
    if (rec->col_active[j] >= 0) feed_second_set(rec->col_mark2, rec->col_queue2, &rec->col_queue2_len, j);
  }
  for (int q = 0; q < rec->row_queue_len; ++q) {
    int i = rec->row_queue[q];
    if (rec->row_active[i] >= 0) feed_second_set(rec->row_mark2, rec->row_queue2, &rec->row_queue2_len, i);
  }
  work += 6u * static_cast<uint64_t>(rec->col_queue_len + rec->row_queue_len);
  clk_charge(rec->counter, work);
}

// Frees the second queue set (the end of the passes).
void close_second_set(Environment *env, PresolveRecord *rec) {
  mem_free(env->allocator, &rec->col_mark2);
  mem_free(env->allocator, &rec->row_mark2);
  mem_free(env->allocator, &rec->col_queue2);
  mem_free(env->allocator, &rec->row_queue2);
  rec->col_queue2_len = rec->row_queue2_len = 0;
}

// Runs the passes of one presolve; the record exists.  0, -1 (pass limit:
// go to the end phase) or an outcome.
int run_passes(Environment *env, vrnlp *lp, PresolveRecord *rec, bool primal, int dual_level, int pass_limit,
               uint64_t *driver_work) {
  int st = 0;
  if (primal && !masked(rec, kBitDependent)) {
    bool search = rec->depind == 1 || rec->depind == 3 || (env->lp_params->presolve_aggressive_bits & 1);
    if (!search && rec->depind == -1) {
      lp_test_unit_structure(lp);
      search = lp->data->unit_structure == 1 || lp->data->unit_structure == 2;
    }
    if (search && (st = pre_dependent_rows(env, lp, 1))) return st;
  }
  take_queues(rec);
  if (pre_has_quadratic(rec)) {
    // A quadratic objective's own column check, which ends with the usual one.
    if (!masked(rec, kBitQuadraticColumns) && (st = qp_fix_empty_quadratic_columns(env, lp, rec))) return st;
    if (!masked(rec, kBitColumns) && (st = pre_check_all_columns(env, rec))) return st;
  } else if (!masked(rec, kBitColumns) && (st = pre_check_all_columns(env, rec))) {
    return st;
  }
  if (primal && !masked(rec, kBitRows) && (st = pre_remove_empty_and_free_rows(env, rec))) return st;
  // The first inner iteration visits everything; the queues serve the later ones.
  if ((st = pre_queue_turnover(rec))) return st;
  if ((st = pre_init_change_queues(env, rec))) return st;
  int passes = 0;
  for (;;) {
  // An aggregator cycle: passes, then the aggregator; another cycle while the
  // aggregator substitutes.
  const int64_t cycle_rows = rec->rows_removed, cycle_cols = rec->cols_removed, cycle_subs = rec->substitutions;
  ++*driver_work;  // one unit per aggregator cycle
  while (passes < pass_limit) {
    for (bool first = true;; first = false) {
      if (!first) ++*driver_work;  // one unit per inner iteration after the first of a pass
      int64_t rr = rec->rows_removed, cr = rec->cols_removed;
      if ((st = inner_iteration(env, lp, rec, primal, dual_level))) return st;
      if ((st = pre_queue_turnover(rec))) return st;
      if (rr == rec->rows_removed && cr == rec->cols_removed) break;
    }
    // End of the pass: duplicate columns, then the parallel-row search.
    int64_t rr = rec->rows_removed, cr = rec->cols_removed, cc = rec->coefs_changed;
    if (dual_level >= 1 && !masked(rec, kBitDupCols) && (st = pre_duplicate_columns(env, rec))) return st;
    if (primal && !masked(rec, kBitParallelRows) && (st = pre_find_parallel_vectors(env, rec, 1))) return st;
    if (primal && !masked(rec, kBitImpliedRows) && (st = pre_implied_bound_rows(env, lp))) return st;
    // Rows made sparser by multiples of equality rows, when hidden 1071 (its
    // bit of value 4) or hidden 1159 (bit of value 1) asks for it.
    if (primal && !masked(rec, kBitSparsify) &&
        ((env->lp_params->presolve_substitution_bits & 4) || (env->lp_params->presolve_aggressive_bits & 1)) &&
        (st = pre_sparsify_by_equalities(env, lp, rec)))
      return st;
    if (dual_level >= 1 && !masked(rec, kBitDualBounds) && !pre_has_quadratic(rec) && (st = pre_dual_bounds(env, rec)))
      return st;
    second_set_handover(rec);
    ++passes;
    if ((st = pre_queue_turnover(rec))) return st;
    if (rr == rec->rows_removed && cr == rec->cols_removed && cc == rec->coefs_changed) break;
    ++*driver_work;  // one unit per pass whose end-of-pass steps changed something
  }
  if ((st = pre_report_progress(env, lp, rec))) return st;
  if ((st = aggregator_step(env, lp, rec, primal, cycle_rows != rec->rows_removed || cycle_cols != rec->cols_removed)))
    return st;
  if (rec->substitutions == cycle_subs) break;
  }
  return 0;
}

}  // namespace

int pre_run_presolve(Environment *env, vrnlp *lp, int method, PresolveLpSolve reference_solve) {
  LpParams *P = env->lp_params;
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  env_call_profile_callback(env, 4);
  int retry_limit = 2100000000;
  int st = 0;
  PresolveRecord *rec = nullptr;
  bool primal = true;
  int dual_level = 0;
  uint64_t driver_work = 0;  // the driver's own units, charged at exit
  for (;;) {
    st = pre_setup_presolve(env, lp, method, reference_solve);
    if (st) break;
    rec = lp->presolve;
    rec->pass_limit = retry_limit;
    int pass_limit = rec->prepass;
    if (rec->preind == 0) pass_limit = 1;
    else if (pass_limit < 0) pass_limit = 2100000000;
    else if (pass_limit == 0) pass_limit = rec->dual_mode != -1 ? 1 : 0;
    if (rec->dual_mode == 0 && !(rec->reduce == 3 && rec->prelinear)) rec->dual_mode = -1;
    primal = rec->reduce == 1 || rec->reduce == 3;
    dual_level = dual_level_of(rec);
    if (retry_limit > 0) {
      st = run_passes(env, lp, rec, primal, dual_level, pass_limit, &driver_work);
      if (st == -1) st = 0;
    }
    // Closing: free the queues' use.
    rec->queue_mode = 0;
    close_second_set(env, rec);
    if (!st) {
      if (rec->aggregator_tries == 1) pre_message(env, rec, "Tried aggregator 1 time.\n");
      else pre_message(env, rec, "Tried aggregator %d times.\n", rec->aggregator_tries);
      if (retry_limit > 0 && primal && !masked(rec, kBitDependent) && (rec->depind >= 2 ||
          (P->presolve_aggressive_bits & 1)))
        st = pre_dependent_rows(env, lp, 0);
      // The quadratic objective's column check, last: the passes may have
      // emptied columns.
      if (!st && pre_has_quadratic(rec) && !masked(rec, kBitQuadraticColumns))
        st = qp_fix_empty_quadratic_columns(env, lp, rec);
      // Whether the optimizer gets the dual; a model with a ranged row keeps
      // its primal.
      if (!st && rec->dual_mode == 0) st = pre_decide_dual(env, rec);
      if (rec->dual_mode == 1 && !pre_dual_formable(rec)) rec->dual_mode = -1;
      if (!st && (rec->dual_mode != -1 || (P->presolve_aggressive_bits & 1)) && !masked(rec, kBitRowDualBounds) &&
          !pre_has_quadratic(rec))
        st = pre_row_dual_bounds(env, rec);
      if (!st) st = pre_report_progress(env, lp, rec);
      // Bound strengthening: asked for, or automatic for the dual simplex on
      // more than 10000 columns.
      if (!st && rec->dual_mode == -1 && primal && !masked(rec, kBitStrengthen) && !pre_has_quadratic(rec) &&
          (rec->bndstrenind == 1 || (rec->bndstrenind == -1 && rec->method == 2 && rec->orig_cols > 10000))) {
        const int seen = rec->reference_violations;
        st = pre_apply_bound_strengthening(env, lp, rec);
        g_reference_violations += rec->reference_violations - seen;
      }
    }
    if (!st) {
      pre_compute_row_activity_bounds(rec);
      st = pre_finish_presolve(env, lp, rec);
      if (!st && primal && lp->presolve && lp->presolve->reduced && !masked(rec, kBitRelaxBounds) &&
          !pre_has_quadratic(lp->presolve))
        st = pre_relax_implied_bounds(env, lp->presolve->reduced);
    }
    st = pre_outcome_from_status(st);
    if (P->presolve_retry_mode >= 1 && (st == 1101 || st == 1117 || st == 1118) && lp->presolve &&
        retry_limit == 2100000000) {
      // Retry with the passes that ran before the conclusion; the optimizer
      // settles the question on the reduced problem.
      retry_limit = lp->presolve->pass_count;
      pre_discard_presolve(env, lp);
      continue;
    }
    break;
  }
  if (st) pre_discard_presolve(env, lp);
  if (st == 1101 && !primal) st = 1118;
  else if (st == 1101 && dual_level == 0) st = 1117;
  clk_stop_stopwatch(env, &sw);
  if (P->presolve_outcome_messages && env->channel_ptr[2])
    clk_print_elapsed(env, env->channel_ptr[2], "Presolve time = ", &sw, -1, "");
  env_call_profile_callback(env, 5);
  clk_charge(env_counter(env), driver_work);
  return st;
}

// ---------------------------------------------------------------------------
// The stage machinery as the mixed-integer driver uses it.

int pre_close_stage(PresolveRecord *rec) { return pre_queue_turnover(rec); }
int pre_start_change_queues(Environment *env, PresolveRecord *rec) { return pre_init_change_queues(env, rec); }
void pre_stop_change_queues(Environment *env, PresolveRecord *rec) {
  rec->queue_mode = 0;
  close_second_set(env, rec);
}
void pre_hand_over_second_set(PresolveRecord *rec) { second_set_handover(rec); }
void pre_load_visit_lists(PresolveRecord *rec) { take_queues(rec); }
