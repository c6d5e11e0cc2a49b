// implied_bounds: the bounds that a column's rows imply, and the reductions built
// on them — bound strengthening of the end phase, rows settled by the implied
// bounds, and the relaxed bounds of the presolved problem.
//
// Implied bounds come from the one row-implied-bound helper of the record
// (pre_row_implied_bounds: the row's activity bounds without the column's own
// contribution, at most one infinite contribution, solved for the column).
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
#include <cstdio>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {


// Widened contribution of a finite product to a maximum / minimum activity
// (the factors of the record's activity bounds).
inline double widen_up(double v) { return v >= 0 ? v * 1.0000000000000002 : v * 0.9999999999999997; }
inline double widen_down(double v) { return v >= 0 ? v * 0.9999999999999997 : v * 1.0000000000000002; }

inline double side_tol(double tol, double v) { return tol * std::max(1.0, std::fabs(v)); }

void name_of(const vrnlp *lp, int index, bool column, char *buf, size_t len) {
  const ProblemData *d = lp->data;
  char **names = column ? d->colname : d->rowname;
  int count = column ? d->ncols : d->nrows;
  if (names && index < count && names[index]) std::snprintf(buf, len, "%.255s", names[index]);
  else std::snprintf(buf, len, column ? "x%lld" : "c%lld", static_cast<long long>(index) + 1);
}

// Stores a finite value for an infinite bound of column j found by the
// propagation and moves the column's contributions from infinite to finite in
// its rows' activity bounds; the rows go on the list (mark 2: listed for the
// next sweep).  A value of magnitude 1e10 or more is not stored.
double set_finite_bound(PresolveRecord *rec, int *list, int *list_len, char *marks, int j, double *bound, double value,
                        bool is_upper) {
  if (std::fabs(value) >= 1e10) return bound[j];
  bound[j] = value;
  uint64_t work = 0;
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
    int i = rec->col_ind[k];
    if (rec->row_active[i] < 0) continue;
    double a = rec->col_val[k];
    if (is_upper == (a > 0)) {
      --rec->row_max_inf[i];
      rec->row_max_act[i] += widen_up(a * value);
    } else {
      --rec->row_min_inf[i];
      rec->row_min_act[i] += widen_down(a * value);
    }
    if (marks[i] == 0) list[(*list_len)++] = i;
    marks[i] = 2;
    work += 6;
  }
  clk_charge(rec->counter, work);
  return value;
}

}  // namespace

namespace {

// Integer rounding of implied bounds (tolerance 1e-5).
inline void round_to_integers(double *lo, double *hi) {
  if (*hi < kInf) *hi = std::floor(*hi + 1e-5);
  if (*lo > -kInf) *lo = std::ceil(*lo - 1e-5);
}

inline bool integer_type(char type) { return type != 'C' && type != 'c'; }

}  // namespace

void pre_column_implied_bounds(const PresolveRecord *rec, int j, char type, int lattice, const double *lbv,
                               const double *ubv, double *ilo, double *ihi, int optimality, WorkCounter *counter) {
  double lo = -kInf, hi = kInf;
  const double l = lbv[j], u = ubv[j];
  uint64_t work = 0;
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
    int i = rec->col_ind[k];
    double a = rec->col_val[k];
    if (rec->row_active[i] < 0 || std::fabs(a) <= 1e-10) continue;
    double rlo, rhi;
    pre_row_implied_bounds(rec, i, j, a, l, u, &rlo, &rhi);
    lo = std::max(lo, rlo);
    hi = std::min(hi, rhi);
    work += 9;
  }
  const bool integer = integer_type(type);
  // The lattice of reachable values o + s Z, when the column has one.
  const VarGcdPair *pairs = lattice ? pre_vargcd_pairs(rec->vargcd) : nullptr;
  const double step = pairs ? pairs[j].step : 0.0, offset = pairs ? pairs[j].offset : 0.0;
  const double ltol = std::max(1e-5, rec->epint);
  auto lattice_up = [&](double v) { return offset + step * std::ceil((v - offset) / step - ltol); };
  auto lattice_down = [&](double v) { return offset + step * std::floor((v - offset) / step + ltol); };
  auto round_all = [&]() {
    if (integer) round_to_integers(&lo, &hi);
    if (step > 0) {
      if (lo > -kInf) lo = lattice_up(lo);
      if (hi < kInf) hi = lattice_down(hi);
      if (integer) round_to_integers(&lo, &hi);
    }
  };
  round_all();
  if (optimality && !pre_column_protected(rec, j)) {
    // f: the smallest value from which every row that the column helps by
    // growing holds whatever the other columns do; g: the largest value below
    // which every row it helps by shrinking holds.  A column that the cost
    // pushes down never needs to exceed f, one pushed up never to fall below g.
    double f = l, g = u;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      int i = rec->col_ind[k];
      double a = rec->col_val[k];
      if (rec->row_active[i] < 0 || std::fabs(a) <= 1e-10) continue;
      work += 10;
      if (!pre_is_inf(rec->row_hi[i])) {  // a x <= hi
        if (rec->row_max_inf[i] > 0) {
          if (a < 0) f = kInf;
          else g = -kInf;
        } else {
          const double d = (rec->row_max_act[i] - rec->row_hi[i]) / (-a);
          if (a < 0) f = std::max(f, l + d);
          else g = std::min(g, u + d);
        }
      }
      if (!pre_is_inf(rec->row_lo[i])) {  // a x >= lo
        if (rec->row_min_inf[i] > 0) {
          if (a > 0) f = kInf;
          else g = -kInf;
        } else {
          const double d = (rec->row_lo[i] - rec->row_min_act[i]) / a;
          if (a > 0) f = std::max(f, l + d);
          else g = std::min(g, u + d);
        }
      }
    }
    const double c = rec->obj[j];  // minimisation form
    if (c > -1e-10 && f < hi && f > -2100000000.0) {
      if (integer) f = std::ceil(f - 1e-5);
      if (step > 0) f = lattice_up(f);
      hi = std::min(hi, f);
    }
    g = std::min(g, hi);
    if (c < 1e-10 && g > lo && g < 2100000000.0) {
      if (integer) g = std::floor(g + 1e-5);
      if (step > 0) g = lattice_down(g);
      lo = std::max(lo, g);
    }
    round_all();
  }
  *ilo = lo;
  *ihi = hi;
  clk_charge(counter, work);
}

int pre_strengthen_bounds(Environment *env, PresolveRecord *rec, double *out_ub, double *out_lb) {
  const int m = rec->orig_rows, n = rec->orig_cols;
  // Each row is on a list at most once (its mark is set while listed).
  MemBlock<char> marks_b(env, m);
  MemBlock<int> list_b(env, m), next_b(env, m);
  if (!marks_b.p || !list_b.p || !next_b.p) return 1001;
  char *marks = marks_b.p;
  int *list = list_b.p, *next = next_b.p;
  int len = 0;
  for (int i = 0; i < m; ++i) {
    marks[i] = rec->row_active[i] >= 0 ? 1 : 0;
    if (marks[i]) list[len++] = i;
  }
  for (int j = 0; j < n; ++j) {
    out_lb[j] = rec->lb[j];
    out_ub[j] = rec->ub[j];
  }
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(m) + 4u * static_cast<uint64_t>(n));
  // Propagation sweeps: a row with at most one infinite contribution to an
  // activity bound gives finite values to infinite bounds of its columns.
  // Only infinite bounds are set, each at most once, so the sweeps end.
  while (len > 0) {
    uint64_t work = 6;
    for (int q = 0; q < len; ++q) {
      int i = list[q];
      if (rec->row_active[i] <= 0) continue;
      const int64_t b0 = rec->row_beg[i], b1 = rec->row_beg[i + 1];
      work += 4u * static_cast<uint64_t>(b1 - b0) + 6u;
      if (!pre_is_inf(rec->row_hi[i]) && rec->row_min_inf[i] <= 1) {
        // a x <= hi: from the minimum activity.
        const double d = rec->row_hi[i] - rec->row_min_act[i];
        const int kinf = rec->row_min_inf[i];
        for (int64_t k = b0; k < b1; ++k) {
          int j = rec->row_ind[k];
          double a = rec->row_val[k];
          if (rec->col_active[j] < 0) continue;
          if (kinf == 0) {
            if (a > 1e-10 && pre_is_inf(out_ub[j]))
              set_finite_bound(rec, list, &len, marks, j, out_ub, out_lb[j] + d / a, true);
            else if (a < -1e-10 && pre_is_inf(out_lb[j]))
              set_finite_bound(rec, list, &len, marks, j, out_lb, out_ub[j] + d / a, false);
          } else if (pre_is_inf(out_lb[j]) && pre_is_inf(out_ub[j])) {
            if (a > 1e-10) set_finite_bound(rec, list, &len, marks, j, out_ub, d / a, true);
            else if (a < -1e-10) set_finite_bound(rec, list, &len, marks, j, out_lb, d / a, false);
          }
        }
      }
      if (!pre_is_inf(rec->row_lo[i]) && rec->row_max_inf[i] <= 1) {
        // a x >= lo: from the maximum activity.
        const double d = rec->row_lo[i] - rec->row_max_act[i];
        const int kinf = rec->row_max_inf[i];
        for (int64_t k = b0; k < b1; ++k) {
          int j = rec->row_ind[k];
          double a = rec->row_val[k];
          if (rec->col_active[j] < 0) continue;
          if (kinf == 0) {
            if (a < -1e-10 && pre_is_inf(out_ub[j]))
              set_finite_bound(rec, list, &len, marks, j, out_ub, out_lb[j] + d / a, true);
            else if (a > 1e-10 && pre_is_inf(out_lb[j]))
              set_finite_bound(rec, list, &len, marks, j, out_lb, out_ub[j] + d / a, false);
          } else if (pre_is_inf(out_lb[j]) && pre_is_inf(out_ub[j])) {
            if (a < -1e-10) set_finite_bound(rec, list, &len, marks, j, out_ub, d / a, true);
            else if (a > 1e-10) set_finite_bound(rec, list, &len, marks, j, out_lb, d / a, false);
          }
        }
      }
    }
    // Next sweep: the rows marked 2 (a bound of theirs changed).
    int next_len = 0;
    for (int q = 0; q < len; ++q) {
      const int i = list[q];
      if (marks[i] == 2) {
        marks[i] = 1;
        next[next_len++] = i;
      } else {
        marks[i] = 0;
      }
      work += 3;
    }
    std::swap(list, next);
    len = next_len;
    clk_charge(rec->counter, work);
  }
  // Each column's implied bounds over the propagated bounds.
  for (int j = 0; j < n; ++j) {
    if (rec->col_active[j] <= 0 || out_ub[j] - out_lb[j] <= 1e-10) continue;
    double lo, hi;
    pre_column_implied_bounds(rec, j, 'C', 0, out_lb, out_ub, &lo, &hi, 0, rec->counter);
    if (lo > out_lb[j] + 1e-10) out_lb[j] = lo;
    if (hi < out_ub[j] - 1e-10) out_ub[j] = hi;
  }
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(n));
  return 0;
}

int pre_apply_bound_strengthening(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  const int n = rec->orig_cols;
  double *iup = pre_alloc<double>(env, n), *ilo = pre_alloc<double>(env, n);
  char *tags = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), 1));
  int st = (!iup || !ilo || !tags) ? 1001 : 0;
  if (!st) st = pre_strengthen_bounds(env, rec, iup, ilo);
  const double relax = 10000 * rec->eprhs * (rec->method == 4 ? 100 : 1);
  bool changed = false;
  for (int j = 0; !st && j < n; ++j) {
    if (rec->col_active[j] < 0) continue;
    if (ilo[j] > iup[j] + rec->eprhs) {
      char buf[300];
      name_of(lp, j, true, buf, sizeof buf);
      pre_message(env, rec, "Bound infeasibility column '%s'.\n", buf);
      st = 1117;
      break;
    }
    double lo = ilo[j] - relax, hi = iup[j] + relax;
    if (!pre_is_inf(ilo[j]) && rec->lb[j] < lo) {
      rec->lb[j] = lo;
      tags[j] |= 2;
      changed = true;
    }
    if (!pre_is_inf(iup[j]) && rec->ub[j] > hi) {
      rec->ub[j] = hi;
      tags[j] |= 1;
      changed = true;
    }
    // The reference solution stays inside every strengthened bound.
    if (tags[j] && rec->reference_x) {
      double x = rec->reference_x[j];
      if (x < rec->lb[j] - side_tol(rec->eprhs, rec->lb[j]) || x > rec->ub[j] + side_tol(rec->eprhs, rec->ub[j]))
        ++rec->reference_violations;
    }
  }
  clk_charge(rec->counter, 8u * static_cast<uint64_t>(n));
  mem_free(env->allocator, &iup);
  mem_free(env->allocator, &ilo);
  if (!st && changed) {
    mem_free(env->allocator, &rec->strengthened_cols);
    rec->strengthened_cols = tags;
    rec->strengthen_tol = relax;
  } else {
    mem_free(env->allocator, &tags);
  }
  // The propagation changed the activity bounds: they are recomputed.
  pre_compute_row_activity_bounds(rec);
  return st;
}

void pre_collect_queued_columns(PresolveRecord *rec, int include_columns, int *use_queue, int *list, int *count,
                                WorkCounter *counter) {
  *use_queue = 0;
  *count = 0;
  if (!rec->row_mark2) return;
  const int m = rec->orig_rows, n = rec->orig_cols;
  const int qr = rec->row_queue2_len, qc = rec->col_queue2_len;
  uint64_t work = 2u * static_cast<uint64_t>(qr) + 4u * static_cast<uint64_t>(qc);
  if (qr >= m / 5) {
    clk_charge(counter, work);
    return;
  }
  int64_t entries = include_columns ? qc : 0;
  for (int q = 0; q < qr; ++q) {
    const int i = rec->row_queue2[q];
    if (rec->row_active[i] > 0) entries += rec->row_active[i];
  }
  if (entries >= n / 3) {
    clk_charge(counter, work);
    return;
  }
  // A collected column's count is lowered by m + 10 while collecting, so that
  // it is taken once; the counts are restored before returning.
  const int shift = m + 10;
  int c = 0;
  auto take = [&](int j) {
    if (rec->col_active[j] < 0) return;  // removed, or collected already
    rec->col_active[j] -= shift;
    list[c++] = j;
  };
  if (include_columns)
    for (int q = 0; q < qc; ++q) take(rec->col_queue2[q]);
  for (int q = 0; q < qr; ++q) {
    const int i = rec->row_queue2[q];
    if (rec->row_active[i] < 0) continue;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) take(rec->row_ind[k]);
    work += 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 3u;
  }
  for (int q = 0; q < c; ++q) rec->col_active[list[q]] += shift;
  work += 2u * static_cast<uint64_t>(c);
  *count = c;
  *use_queue = 1;
  clk_charge(counter, work);
}

namespace {

// Tightens the implied bounds of column j by those row i (entry a) gives,
// noting the row as the source of each bound it tightens.
inline void tighten_from_row(const PresolveRecord *rec, int i, int j, double a, double *iup, double *ilo, int *src_up,
                             int *src_lo) {
  double lo, hi;
  pre_row_implied_bounds(rec, i, j, a, &lo, &hi);
  if (lo > ilo[j]) { ilo[j] = lo; src_lo[j] = i; }
  if (hi < iup[j]) { iup[j] = hi; src_up[j] = i; }
}

// Implied bounds of column j over its active rows, starting from its own
// bounds, with the row that gave each.  Returns the entries walked.
uint64_t column_implied(const PresolveRecord *rec, int j, double *iup, double *ilo, int *src_up, int *src_lo) {
  ilo[j] = rec->lb[j];
  iup[j] = rec->ub[j];
  src_lo[j] = src_up[j] = -1;
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
    const int i = rec->col_ind[k];
    const double a = rec->col_val[k];
    if (rec->row_active[i] <= 0 || std::fabs(a) <= 1e-10) continue;
    tighten_from_row(rec, i, j, a, iup, ilo, src_up, src_lo);
  }
  return static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]);
}

}  // namespace

void pre_compute_implied_bounds(PresolveRecord *rec, double *iup, double *ilo, int *src_up, int *src_lo,
                                int *use_queue, int *cols, int *rows, int *row_count, WorkCounter *counter) {
  const int m = rec->orig_rows, n = rec->orig_cols;
  *row_count = 0;
  int ncol = 0;
  if (*use_queue) pre_collect_queued_columns(rec, 0, use_queue, cols, &ncol, counter);
  uint64_t work = 0;
  if (!*use_queue) {
    // Full form: every column from every row.
    work += 4u * static_cast<uint64_t>(n);
    for (int j = 0; j < n; ++j) {
      ilo[j] = rec->lb[j];
      iup[j] = rec->ub[j];
      src_lo[j] = src_up[j] = -1;
    }
    for (int i = 0; i < m; ++i) {
      if (rec->row_active[i] <= 0) continue;
      work += 6;
      for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
        const int j = rec->row_ind[k];
        const double a = rec->row_val[k];
        if (rec->col_active[j] <= 0 || std::fabs(a) <= 1e-10) continue;
        tighten_from_row(rec, i, j, a, iup, ilo, src_up, src_lo);
        work += 3;
      }
    }
    clk_charge(counter, work);
    return;
  }
  // Queue form.  The collected columns get their implied bounds.
  for (int q = 0; q < ncol; ++q) work += 8u * column_implied(rec, cols[q], iup, ilo, src_up, src_lo);
  // The rows to revisit: the queued rows, then every row of a collected
  // column whose implied bounds moved away from its bounds.  A listed row's
  // count is lowered by n + 10 while listing (each row once).
  const int rshift = n + 10, cshift = m + 10;
  int nrow = 0;
  auto list_row = [&](int i) {
    if (rec->row_active[i] <= 0) return;
    rec->row_active[i] -= rshift;
    rows[nrow++] = i;
  };
  for (int q = 0; q < rec->row_queue2_len; ++q) list_row(rec->row_queue2[q]);
  const int queued_rows = nrow;
  for (int q = 0; q < ncol; ++q) {
    const int j = cols[q];
    if (!(iup[j] < rec->ub[j] - 1e-10 || ilo[j] > rec->lb[j] + 1e-10)) continue;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) list_row(rec->col_ind[k]);
  }
  // The columns of the rows added there that are not collected yet.
  for (int q = 0; q < ncol; ++q) rec->col_active[cols[q]] -= cshift;
  const int first_new = ncol;
  for (int r = queued_rows; r < nrow; ++r) {
    const int i = rows[r];
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] < 0) continue;  // removed or collected
      rec->col_active[j] -= cshift;
      cols[ncol++] = j;
    }
  }
  for (int r = 0; r < nrow; ++r) rec->row_active[rows[r]] += rshift;
  for (int q = 0; q < ncol; ++q) rec->col_active[cols[q]] += cshift;
  for (int q = first_new; q < ncol; ++q) work += 8u * column_implied(rec, cols[q], iup, ilo, src_up, src_lo);
  *row_count = nrow;
  clk_charge(counter, work);
}

namespace {

// The size of the terms the bound of column j that row r implies was formed
// from: the size of the row's sides and of the activity of its other columns
// over their bounds, divided by j's entry a.  Its rounding error is a small
// multiple of it.
double implied_bound_size(const PresolveRecord *rec, int r, int j, double a) {
  double size = rec->row_mag[r];
  for (int64_t k = rec->row_beg[r]; k < rec->row_beg[r + 1]; ++k) {
    const int c = rec->row_ind[k];
    if (c == j || rec->col_active[c] < 0) continue;
    const double l = rec->lb[c], u = rec->ub[c];
    const double reach = std::max(pre_is_inf(l) ? 0.0 : std::fabs(l), pre_is_inf(u) ? 0.0 : std::fabs(u));
    size += std::fabs(rec->row_val[k]) * reach;
  }
  return size / std::fabs(a);
}

}  // namespace

int pre_implied_bound_rows(Environment *env, vrnlp *lp) {
  PresolveRecord *rec = lp->presolve;
  const int m = rec->orig_rows, n = rec->orig_cols;
  double *ilo = pre_alloc<double>(env, n), *iup = pre_alloc<double>(env, n);
  int *src_lo = pre_alloc<int>(env, n), *src_up = pre_alloc<int>(env, n);
  if (!ilo || !iup || !src_lo || !src_up) {
    mem_free(env->allocator, &ilo); mem_free(env->allocator, &iup);
    mem_free(env->allocator, &src_lo); mem_free(env->allocator, &src_up);
    return 0;
  }
  // The queue form revisits only the rows near what changed since the last
  // end of a pass, when that is a small share of the rows.
  int use_queue = rec->queue_mode && rec->row_mark2 && rec->row_queue2_len < m / 20;
  int *cols = nullptr, *rows = nullptr;
  if (use_queue) {
    cols = pre_alloc<int>(env, n);
    rows = pre_alloc<int>(env, m);
    if (!cols || !rows) use_queue = 0;
  }
  int nrow = 0;
  pre_compute_implied_bounds(rec, iup, ilo, src_up, src_lo, &use_queue, cols, rows, &nrow, rec->counter);
  const int visits = use_queue ? nrow : m;
  const double t = rec->eprhs;
  uint64_t work = 0;
  int st = 0;
  for (int q = 0; q < visits && !st; ++q) {
    const int i = use_queue ? rows[q] : q;
    work += 5;
    if (rec->row_active[i] < 2) continue;
    double lo = rec->row_lo[i], hi = rec->row_hi[i];
    if (lo == hi) continue;
    double mx = 0, mn = 0;
    bool mx_inf = false, mn_inf = false;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1] && !(mx_inf && mn_inf); ++k) {
      int j = rec->row_ind[k];
      if (rec->col_active[j] <= 0) continue;
      double a = rec->row_val[k];
      // A bound implied by a row removed earlier in this sweep no longer
      // holds: the column's own bound is used instead.
      double l = src_lo[j] >= 0 && rec->row_active[src_lo[j]] < 0 ? rec->lb[j] : ilo[j];
      double u = src_up[j] >= 0 && rec->row_active[src_up[j]] < 0 ? rec->ub[j] : iup[j];
      double bmax = a > 0 ? u : l, bmin = a > 0 ? l : u;
      if (pre_is_inf(bmax)) mx_inf = true; else mx += a * bmax;
      if (pre_is_inf(bmin)) mn_inf = true; else mn += a * bmin;
      work += 5;
    }
    const bool above = !pre_is_inf(hi) && !mn_inf && mn > hi + side_tol(t, hi);
    const bool below = !above && !pre_is_inf(lo) && !mx_inf && mx < lo - side_tol(t, lo);
    if (above || below) {
      // The row is proven infeasible only when it misses its side by more
      // than the tolerance and the rounding of the terms its activity bound
      // was formed from: its own sides' and, for a bound another row
      // implies, that row's terms divided by the column's entry there (a
      // small entry turns a side that is the rounding of a cancellation into
      // a bound far off).  A miss within them leaves the row as it is.
      double size = rec->row_mag[i];
      for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
        const int j = rec->row_ind[k];
        if (rec->col_active[j] <= 0) continue;
        const double a = rec->row_val[k];
        const bool use_upper = above == (a < 0);  // the bound the activity bound took
        const int src = use_upper ? src_up[j] : src_lo[j];
        const double own = use_upper ? rec->ub[j] : rec->lb[j];
        const bool implied = src >= 0 && rec->row_active[src] >= 0;
        const double v = implied ? (use_upper ? iup[j] : ilo[j]) : own;
        size += std::fabs(a) * std::fabs(v);
        if (implied) {
          double a_src = 0;
          for (int64_t e = rec->col_beg[j]; e < rec->col_beg[j + 1]; ++e)
            if (rec->col_ind[e] == src) a_src = rec->col_val[e];
          if (a_src != 0) size += std::fabs(a) * implied_bound_size(rec, src, j, a_src);
        }
        work += 3;
      }
      const double miss = above ? mn - hi - side_tol(t, hi) : lo - mx - side_tol(t, lo);
      if (!(miss > kPreRounding * size)) continue;
      char buf[300];
      name_of(lp, i, false, buf, sizeof buf);
      pre_message(env, rec, "Implied bounds make row '%s' infeasible.\n", buf);
      st = 1117;
      break;
    }
    bool hi_red = pre_is_inf(hi) || (!mx_inf && mx < hi - t);
    bool lo_red = pre_is_inf(lo) || (!mn_inf && mn > lo + t);
    if (!hi_red || !lo_red) continue;
    pre_remove_row(rec, i);
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1] && !st; ++k) {
      int j = rec->row_ind[k];
      if (rec->col_active[j] == 0) st = pre_check_column(env, rec, j);
    }
  }
  clk_charge(rec->counter, work);
  mem_free(env->allocator, &ilo); mem_free(env->allocator, &iup);
  mem_free(env->allocator, &src_lo); mem_free(env->allocator, &src_up);
  mem_free(env->allocator, &cols); mem_free(env->allocator, &rows);
  return st;
}

int pre_relax_implied_bounds(Environment *env, vrnlp *red) {
  ProblemData *d = red->data;
  const int m = d->nrows, n = d->ncols;
  double *mx = pre_alloc<double>(env, m), *mn = pre_alloc<double>(env, m);
  int *mxi = pre_alloc<int>(env, m), *mni = pre_alloc<int>(env, m);
  int *bucket = pre_alloc<int>(env, m + 2), *order = pre_alloc<int>(env, n);
  double *rl = pre_alloc<double>(env, std::max(d->colspace, 1)), *ru = pre_alloc<double>(env, std::max(d->colspace, 1));
  auto release = [&]() {
    mem_free(env->allocator, &mx); mem_free(env->allocator, &mn); mem_free(env->allocator, &mxi);
    mem_free(env->allocator, &mni); mem_free(env->allocator, &bucket); mem_free(env->allocator, &order);
  };
  if (!mx || !mn || !mxi || !mni || !bucket || !order || !rl || !ru) {
    release();
    mem_free(env->allocator, &rl);
    mem_free(env->allocator, &ru);
    return 1001;
  }
  pre_compute_activity_bounds_of_problem(red, d->lb, d->ub, mx, mn, mxi, mni, env_counter(env));
  for (int j = 0; j < d->colspace; ++j) {
    rl[j] = j < d->ncols_ext ? d->lb[j] : 0.0;
    ru[j] = j < d->ncols_ext ? d->ub[j] : 0.0;
  }
  // Columns by entry count, ascending, ties by index.
  for (int c = 0; c < m + 2; ++c) bucket[c] = 0;
  for (int j = 0; j < n; ++j) ++bucket[std::min(d->matcnt[j], m) + 1];
  for (int c = 1; c < m + 2; ++c) bucket[c] += bucket[c - 1];
  for (int j = 0; j < n; ++j) order[bucket[std::min(d->matcnt[j], m)]++] = j;
  uint64_t work = 4u * static_cast<uint64_t>(n) + 2u * static_cast<uint64_t>(m + 2) + 8u * static_cast<uint64_t>(n);
  for (int q = 0; q < n; ++q) {
    const int j = order[q];
    const double l = d->lb[j], u = d->ub[j];
    const int64_t b0 = d->matbeg[j], b1 = d->matbeg[j] + d->matcnt[j];
    // The bound the rows imply for column j with coefficient a in row i:
    // upper (want_upper) or lower.
    auto implied = [&](bool want_upper) {
      for (int64_t k = b0; k < b1; ++k) {
        int i = d->matind[k];
        double a = d->matval[k], b = d->rhs[i];
        char s = d->sense[i];
        work += 8;
        // x_j's side through the minimum activity (rows a x <= b) or the maximum (a x >= b).
        bool le = s == 'L' || s == 'E', ge = s == 'G' || s == 'E';
        for (int side = 0; side < 2; ++side) {
          bool via_min = side == 0;
          if (via_min ? !le : !ge) continue;
          // Through the minimum: a > 0 bounds x from above, a < 0 from below;
          // through the maximum the reverse.
          bool gives_upper = via_min ? a > 1e-10 : a < -1e-10;
          bool gives_lower = via_min ? a < -1e-10 : a > 1e-10;
          if (want_upper ? !gives_upper : !gives_lower) continue;
          int kinf = via_min ? mni[i] : mxi[i];
          if (kinf > 1) continue;
          double P = (b - (via_min ? mn[i] : mx[i])) / a;
          if (want_upper) {
            if (kinf == 0 ? u > P + l - 1e-8 : (l <= -kInf && u > P - 1e-8)) return true;
          } else {
            if (kinf == 0 ? l < P + u + 1e-8 : (u >= kInf && l < P + 1e-8)) return true;
          }
        }
      }
      return false;
    };
    if (u < kInf && implied(true)) {
      ru[j] = kInf;
      for (int64_t k = b0; k < b1; ++k) {
        if (d->matval[k] > 0) ++mxi[d->matind[k]];
        else ++mni[d->matind[k]];
      }
      work += 3u * static_cast<uint64_t>(b1 - b0);
    }
    if (l > -kInf && implied(false)) {
      rl[j] = -kInf;
      for (int64_t k = b0; k < b1; ++k) {
        if (d->matval[k] < 0) ++mxi[d->matind[k]];
        else ++mni[d->matind[k]];
      }
      work += 3u * static_cast<uint64_t>(b1 - b0);
    }
  }
  release();
  mem_free(env->allocator, &d->alt_lb);
  mem_free(env->allocator, &d->alt_ub);
  d->alt_lb = rl;
  d->alt_ub = ru;
  clk_charge(env_counter(env), work);
  return 0;
}
