// prebounds: the bounds that a column's rows imply, and the reductions built
// on them — bound strengthening of the end phase, rows settled by the implied
// bounds, and the relaxed bounds of the presolved problem.
//
// Implied bounds come from the one row-implied-bound helper of the record
// (pre_row_implied_bounds: the row's activity bounds without the column's own
// contribution, at most one infinite contribution, solved for the column).
#include "presolve/preint.h"
#include "presolve/presolve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "problem/load.h"
#include "problem/ouris.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/param.h"

namespace {

template <class T> T *alloc(Environment *env, int64_t n) { return mem_alloc_n<T>(env, std::max<int64_t>(n, 1)); }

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
double set_finite_bound(PresolveRecord *rec, std::vector<int> &list, char *marks, int j, double *bound, double value,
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
    if (marks[i] == 0) list.push_back(i);
    marks[i] = 2;
    work += 6;
  }
  clk_charge(rec->counter, work);
  return value;
}

}  // namespace

void pre_column_implied_bounds(const PresolveRecord *rec, int j, const double *lbv, const double *ubv, double *ilo,
                               double *ihi, WorkCounter *counter) {
  double lo = -PRE_INF, hi = PRE_INF;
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
  *ilo = lo;
  *ihi = hi;
  clk_charge(counter, work);
}

int pre_strengthen_bounds(Environment *env, PresolveRecord *rec, double *out_ub, double *out_lb) {
  const int m = rec->orig_rows, n = rec->orig_cols;
  char *marks = alloc<char>(env, m);
  if (!marks) return 1001;
  std::vector<int> list, next;
  list.reserve(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    marks[i] = rec->row_active[i] >= 0 ? 1 : 0;
    if (marks[i]) list.push_back(i);
  }
  for (int j = 0; j < n; ++j) {
    out_lb[j] = rec->lb[j];
    out_ub[j] = rec->ub[j];
  }
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(m) + 4u * static_cast<uint64_t>(n));
  // Propagation sweeps: a row with at most one infinite contribution to an
  // activity bound gives finite values to infinite bounds of its columns.
  // Only infinite bounds are set, each at most once, so the sweeps end.
  while (!list.empty()) {
    uint64_t work = 6;
    for (size_t q = 0; q < list.size(); ++q) {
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
            if (a > 1e-10 && pre_is_inf(out_ub[j])) set_finite_bound(rec, list, marks, j, out_ub, out_lb[j] + d / a, true);
            else if (a < -1e-10 && pre_is_inf(out_lb[j]))
              set_finite_bound(rec, list, marks, j, out_lb, out_ub[j] + d / a, false);
          } else if (pre_is_inf(out_lb[j]) && pre_is_inf(out_ub[j])) {
            if (a > 1e-10) set_finite_bound(rec, list, marks, j, out_ub, d / a, true);
            else if (a < -1e-10) set_finite_bound(rec, list, marks, j, out_lb, d / a, false);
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
            if (a < -1e-10 && pre_is_inf(out_ub[j])) set_finite_bound(rec, list, marks, j, out_ub, out_lb[j] + d / a, true);
            else if (a > 1e-10 && pre_is_inf(out_lb[j]))
              set_finite_bound(rec, list, marks, j, out_lb, out_ub[j] + d / a, false);
          } else if (pre_is_inf(out_lb[j]) && pre_is_inf(out_ub[j])) {
            if (a < -1e-10) set_finite_bound(rec, list, marks, j, out_ub, d / a, true);
            else if (a > 1e-10) set_finite_bound(rec, list, marks, j, out_lb, d / a, false);
          }
        }
      }
    }
    // Next sweep: the rows marked 2 (a bound of theirs changed).
    next.clear();
    for (int i : list) {
      if (marks[i] == 2) {
        marks[i] = 1;
        next.push_back(i);
      } else {
        marks[i] = 0;
      }
      work += 3;
    }
    list.swap(next);
    clk_charge(rec->counter, work);
  }
  mem_free(env->allocator, &marks);
  // Each column's implied bounds over the propagated bounds.
  for (int j = 0; j < n; ++j) {
    if (rec->col_active[j] <= 0 || out_ub[j] - out_lb[j] <= 1e-10) continue;
    double lo, hi;
    pre_column_implied_bounds(rec, j, out_lb, out_ub, &lo, &hi, rec->counter);
    if (lo > out_lb[j] + 1e-10) out_lb[j] = lo;
    if (hi < out_ub[j] - 1e-10) out_ub[j] = hi;
  }
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(n));
  return 0;
}

int pre_apply_bound_strengthening(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  const int n = rec->orig_cols;
  double *iup = alloc<double>(env, n), *ilo = alloc<double>(env, n);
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

int pre_implied_bound_rows(Environment *env, vrnlp *lp) {
  PresolveRecord *rec = lp->presolve;
  const int m = rec->orig_rows, n = rec->orig_cols;
  double *ilo = alloc<double>(env, n), *iup = alloc<double>(env, n);
  int *src_lo = alloc<int>(env, n), *src_up = alloc<int>(env, n);
  if (!ilo || !iup || !src_lo || !src_up) {
    mem_free(env->allocator, &ilo); mem_free(env->allocator, &iup);
    mem_free(env->allocator, &src_lo); mem_free(env->allocator, &src_up);
    return 0;
  }
  uint64_t work = 4u * static_cast<uint64_t>(n);
  for (int j = 0; j < n; ++j) {
    ilo[j] = rec->lb[j];
    iup[j] = rec->ub[j];
    src_lo[j] = src_up[j] = -1;
  }
  // Implied bounds with the row that gives each: a bound implied by a row
  // removed later in this sweep no longer holds and is not used.
  for (int i = 0; i < m; ++i) {
    if (rec->row_active[i] <= 0) continue;
    work += 6;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      int j = rec->row_ind[k];
      double a = rec->row_val[k];
      if (rec->col_active[j] <= 0 || std::fabs(a) <= 1e-10) continue;
      double lo, hi;
      pre_row_implied_bounds(rec, i, j, a, &lo, &hi);
      if (lo > ilo[j]) { ilo[j] = lo; src_lo[j] = i; }
      if (hi < iup[j]) { iup[j] = hi; src_up[j] = i; }
      work += 3;
    }
  }
  const double t = rec->eprhs;
  int st = 0;
  for (int i = 0; i < m && !st; ++i) {
    if (rec->row_active[i] < 2) continue;
    double lo = rec->row_lo[i], hi = rec->row_hi[i];
    if (lo == hi) continue;
    work += 5;
    double mx = 0, mn = 0;
    bool mx_inf = false, mn_inf = false;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1] && !(mx_inf && mn_inf); ++k) {
      int j = rec->row_ind[k];
      if (rec->col_active[j] <= 0) continue;
      double a = rec->row_val[k];
      double l = src_lo[j] >= 0 && rec->row_active[src_lo[j]] < 0 ? rec->lb[j] : ilo[j];
      double u = src_up[j] >= 0 && rec->row_active[src_up[j]] < 0 ? rec->ub[j] : iup[j];
      double bmax = a > 0 ? u : l, bmin = a > 0 ? l : u;
      if (pre_is_inf(bmax)) mx_inf = true; else mx += a * bmax;
      if (pre_is_inf(bmin)) mn_inf = true; else mn += a * bmin;
      work += 5;
    }
    if ((!pre_is_inf(hi) && !mn_inf && mn > hi + side_tol(t, hi)) ||
        (!pre_is_inf(lo) && !mx_inf && mx < lo - side_tol(t, lo))) {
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
  return st;
}

void pre_compute_activity_bounds_of_problem(const vrnlp *lp, double *max_act, int *max_inf, double *min_act,
                                            int *min_inf) {
  const ProblemData *d = lp->data;
  for (int i = 0; i < d->nrows; ++i) {
    max_act[i] = min_act[i] = 0;
    max_inf[i] = min_inf[i] = 0;
  }
  for (int j = 0; j < d->ncols; ++j) {
    double l = d->lb[j] <= -PRE_INF ? -PRE_INF : d->lb[j], u = d->ub[j] >= PRE_INF ? PRE_INF : d->ub[j];
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      int i = d->matind[k];
      double a = d->matval[k];
      double bmax = a > 0 ? u : l, bmin = a > 0 ? l : u;
      if (pre_is_inf(bmax)) ++max_inf[i]; else max_act[i] += widen_up(a * bmax);
      if (pre_is_inf(bmin)) ++min_inf[i]; else min_act[i] += widen_down(a * bmin);
    }
  }
}

int pre_relax_implied_bounds(Environment *env, vrnlp *red) {
  ProblemData *d = red->data;
  const int m = d->nrows, n = d->ncols;
  double *mx = alloc<double>(env, m), *mn = alloc<double>(env, m);
  int *mxi = alloc<int>(env, m), *mni = alloc<int>(env, m);
  int *bucket = alloc<int>(env, m + 2), *order = alloc<int>(env, n);
  double *rl = alloc<double>(env, std::max(d->colspace, 1)), *ru = alloc<double>(env, std::max(d->colspace, 1));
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
  pre_compute_activity_bounds_of_problem(red, mx, mxi, mn, mni);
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
            if (kinf == 0 ? u > P + l - 1e-8 : (l <= -PRE_INF && u > P - 1e-8)) return true;
          } else {
            if (kinf == 0 ? l < P + u + 1e-8 : (u >= PRE_INF && l < P + 1e-8)) return true;
          }
        }
      }
      return false;
    };
    if (u < PRE_INF && implied(true)) {
      ru[j] = PRE_INF;
      for (int64_t k = b0; k < b1; ++k) {
        if (d->matval[k] > 0) ++mxi[d->matind[k]];
        else ++mni[d->matind[k]];
      }
      work += 3u * static_cast<uint64_t>(b1 - b0);
    }
    if (l > -PRE_INF && implied(false)) {
      rl[j] = -PRE_INF;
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
