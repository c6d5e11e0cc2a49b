// edits: the record services of the mixed-integer presolve (edits.h):
// integer counts per row, the progress test, the sense and right-hand side of
// a two-sided row, coefficient changes and compaction of the matrix copies,
// bound tightening and fixing, and the row routines.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/cone_record.h"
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
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

inline double clamp_inf(double v) { return v >= kInf ? kInf : v <= -kInf ? -kInf : v; }

// Column name for a message (the problem's own columns only).
const char *column_name(const PresolveRecord *rec, int j, char *buffer) {
  return util_col_name_or_default(rec->col_names, rec->orig_struct_cols, j, buffer);
}

}  // namespace

void pre_count_integer_columns_per_row(PresolveRecord *rec, WorkCounter *counter) {
  if (!rec->row_int_count) return;
  const int m = rec->orig_rows;
  for (int i = 0; i < m; ++i) rec->row_int_count[i] = 0;
  uint64_t work = static_cast<uint64_t>(m) / 2;
  if (rec->col_type) {
    for (int j = 0; j < rec->orig_cols; ++j) {
      work += 2;
      if (rec->col_active[j] <= 0 || !pre_col_is_integer(rec, j)) continue;
      for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
        const int i = rec->col_ind[k];
        if (rec->row_active[i] > 0 && rec->col_val[k] != 0.0) ++rec->row_int_count[i];
      }
      work += 3u * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]);
    }
  }
  clk_charge(counter, work);
}

void pre_take_snapshot(const PresolveRecord *rec, PresolveSnapshot *snap) {
  snap->rows_removed = rec->rows_removed;
  snap->cols_removed = rec->cols_removed;
  snap->other_major = pre_other_major(rec);
  snap->bound_changes = rec->bound_changes;
  snap->coefs_changed = rec->coefs_changed;
  snap->substitutions = rec->substitutions;
}

int pre_changed_since(const PresolveRecord *rec, const PresolveSnapshot *snap) {
  return rec->substitutions > snap->substitutions || rec->bound_changes > snap->bound_changes ||
         rec->rows_removed != snap->rows_removed || rec->cols_removed != snap->cols_removed ||
         pre_other_major(rec) != snap->other_major;
}

int pre_progress_stalled(const PresolveRecord *rec, int64_t rows_removed, int64_t cols_removed, int64_t other_major,
                         int64_t bound_changes, int64_t coefs_changed, int limit, int *stall) {
  if (rows_removed != rec->rows_removed || cols_removed != rec->cols_removed || other_major != pre_other_major(rec)) {
    *stall = 0;
    return 0;
  }
  if (bound_changes == rec->bound_changes && coefs_changed == rec->coefs_changed) return 1;
  ++*stall;
  return *stall > limit ? 1 : 0;
}

char pre_row_sense_rhs(const PresolveRecord *rec, int i, double *rhs, double *range) {
  const double lo = rec->row_lo[i], hi = rec->row_hi[i];
  if (range) *range = 0.0;
  if (!pre_is_inf(lo) && !pre_is_inf(hi)) {
    *rhs = lo;
    if (lo == hi) return 'E';
    if (range) *range = hi - lo;
    return 'R';
  }
  if (!pre_is_inf(hi)) {
    *rhs = hi;
    return 'L';
  }
  if (!pre_is_inf(lo)) {
    *rhs = lo;
    return 'G';
  }
  *rhs = kInf;
  return 'N';
}

void pre_chg_row_coef(PresolveRecord *rec, int i, int j, double old_value, double new_value, WorkCounter *counter) {
  uint64_t work = 4;
  if (rec->row_active[i] >= 0 && rec->col_active[j] >= 0) {
    if (old_value != 0.0) pre_activity_term(rec, i, old_value, rec->lb[j], rec->ub[j], -1);
    if (new_value != 0.0) pre_activity_term(rec, i, new_value, rec->lb[j], rec->ub[j], 1);
  }
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
    ++work;
    if (rec->col_ind[k] == i) {
      rec->col_val[k] = new_value;
      break;
    }
  }
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
    ++work;
    if (rec->row_ind[k] == j) {
      rec->row_val[k] = new_value;
      break;
    }
  }
  if (new_value == 0.0) rec->zero_entries = 1;
  ++rec->coefs_changed;
  pre_queue_neighbours(rec, i, 0, 0);
  pre_queue_neighbours(rec, j, 1, 0);
  clk_charge(counter, work);
}

int pre_keep_loaded_rows(Environment *env, PresolveRecord *rec) {
  if (rec->loaded_row_beg) return 0;
  const int m = rec->orig_rows;
  const int64_t nz = rec->row_beg[m];
  int64_t *rb = pre_alloc<int64_t>(env, m + 1);
  int *ri = pre_alloc<int>(env, nz);
  double *rv = pre_alloc<double>(env, nz);
  if (!rb || !ri || !rv) {
    mem_free(env->allocator, &rb);
    mem_free(env->allocator, &ri);
    mem_free(env->allocator, &rv);
    return 1001;
  }
  std::memcpy(rb, rec->row_beg, sizeof(int64_t) * static_cast<size_t>(m + 1));
  if (nz > 0) {
    std::memcpy(ri, rec->row_ind, sizeof(int) * static_cast<size_t>(nz));
    std::memcpy(rv, rec->row_val, sizeof(double) * static_cast<size_t>(nz));
  }
  // The working copy becomes the loaded one; the duplicate is the new working copy.
  pre_replace_row_copy(env, rec, rb, ri, rv);
  clk_charge(rec->counter, static_cast<uint64_t>(m) + 2u * static_cast<uint64_t>(nz));
  return 0;
}

int pre_compact_matrix(Environment *env, PresolveRecord *rec) {
  const int m = rec->orig_rows, n = rec->orig_cols;
  const int64_t nz = rec->col_beg[n];
  int64_t *cnt = pre_alloc<int64_t>(env, m + 1);
  int64_t *rb = pre_alloc<int64_t>(env, m + 1);
  int *ri = pre_alloc<int>(env, nz);
  double *rv = pre_alloc<double>(env, nz);
  if (!cnt || !rb || !ri || !rv) {
    mem_free(env->allocator, &cnt);
    mem_free(env->allocator, &rb);
    mem_free(env->allocator, &ri);
    mem_free(env->allocator, &rv);
    return 1001;
  }
  // The column-wise copy is compacted in place: entries of magnitude 1e-13
  // or less go; a removed column keeps its entries (nothing reads them but
  // it stays as it was).
  int64_t p = 0;
  for (int j = 0; j < n; ++j) {
    const int64_t b = rec->col_beg[j], e = rec->col_beg[j + 1];
    rec->col_beg[j] = p;
    for (int64_t k = b; k < e; ++k) {
      if (std::fabs(rec->col_val[k]) <= 1e-13) continue;
      rec->col_ind[p] = rec->col_ind[k];
      rec->col_val[p] = rec->col_val[k];
      ++p;
    }
  }
  rec->col_beg[n] = p;
  // The row-wise copy: the entries of the active columns, rows in column order.
  for (int i = 0; i <= m; ++i) cnt[i] = 0;
  for (int j = 0; j < n; ++j)
    if (rec->col_active[j] >= 0)
      for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) ++cnt[rec->col_ind[k]];
  rb[0] = 0;
  for (int i = 0; i < m; ++i) rb[i + 1] = rb[i] + cnt[i];
  for (int i = 0; i < m; ++i) cnt[i] = rb[i];
  for (int j = 0; j < n; ++j) {
    if (rec->col_active[j] < 0) continue;
    int act = 0;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
      const int i = rec->col_ind[k];
      ri[cnt[i]] = j;
      rv[cnt[i]] = rec->col_val[k];
      ++cnt[i];
      if (rec->row_active[i] >= 0) ++act;
    }
    rec->col_active[j] = act;
  }
  for (int i = 0; i < m; ++i)
    if (rec->row_active[i] >= 0) rec->row_active[i] = static_cast<int>(rb[i + 1] - rb[i]);
  mem_free(env->allocator, &cnt);
  pre_replace_row_copy(env, rec, rb, ri, rv);
  rec->zero_entries = 0;
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(nz) + 3u * static_cast<uint64_t>(m + n));
  pre_count_integer_columns_per_row(rec, rec->counter);
  return 0;
}

void pre_sort_row_by_range(PresolveRecord *rec, int i, WorkCounter *counter) {
  const int64_t b = rec->row_beg[i], e = rec->row_beg[i + 1];
  // Kept entries first (in their order), dropped ones after them.
  int64_t q = b;
  uint64_t work = static_cast<uint64_t>(e - b);
  for (int64_t k = b; k < e; ++k) {
    const int j = rec->row_ind[k];
    if (rec->col_active[j] < 0 || rec->row_val[k] == 0.0) continue;
    if (k != q) {
      std::swap(rec->row_ind[k], rec->row_ind[q]);
      std::swap(rec->row_val[k], rec->row_val[q]);
    }
    ++q;
  }
  if (rec->row_active[i] >= 0) rec->row_active[i] = static_cast<int>(q - b);
  if (rec->row_int_count) {
    int c = 0;
    for (int64_t k = b; k < q; ++k) c += pre_col_is_integer(rec, rec->row_ind[k]) ? 1 : 0;
    rec->row_int_count[i] = c;
  }
  if (q < e) rec->zero_entries = 1;
  // Stable insertion sort by decreasing |(ub - lb) * a|; an entry moves past
  // every entry before it of a smaller key and stops at the first one that is
  // not smaller (a NaN key neither moves nor lets an entry past it).  The
  // entries since the last NaN key are in non-increasing order, so the place
  // is found by bisection over them and the entries passed move as one block;
  // the charge counts one unit per entry passed, as the step-by-step sort
  // would.
  int *const ind = rec->row_ind;
  double *const val = rec->row_val;
  auto key = [rec, ind, val](int64_t k) {
    const int j = ind[k];
    return std::fabs((rec->ub[j] - rec->lb[j]) * val[k]);
  };
  int64_t barrier = b;  // no entry moves before this position (one past the last NaN key)
  for (int64_t k = b + 1; k < q; ++k) {
    const double kk = key(k);
    if (kk != kk) {
      barrier = k + 1;
      continue;
    }
    if (!(key(k - 1) < kk)) continue;
    // First place in [barrier, k - 1] whose key is smaller than kk.
    int64_t lo = barrier, hi = k - 1;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (key(mid) < kk) hi = mid;
      else lo = mid + 1;
    }
    const int jj = ind[k];
    const double vv = val[k];
    std::memmove(ind + lo + 1, ind + lo, static_cast<size_t>(k - lo) * sizeof(int));
    std::memmove(val + lo + 1, val + lo, static_cast<size_t>(k - lo) * sizeof(double));
    ind[lo] = jj;
    val[lo] = vv;
    work += static_cast<uint64_t>(k - lo);
  }
  clk_charge(counter, 2 * work + 2);
}

void pre_row_activity_from_bounds(const PresolveRecord *rec, int i, double *maximum, double *minimum,
                                  WorkCounter *counter) {
  double mx = 0, mn = 0;
  bool mx_inf = false, mn_inf = false;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
    const int j = rec->row_ind[k];
    const double a = rec->row_val[k];
    if (rec->col_active[j] < 0 || a == 0.0) continue;
    const double hi = a > 0 ? rec->ub[j] : rec->lb[j], lo = a > 0 ? rec->lb[j] : rec->ub[j];
    if (pre_is_inf(hi)) mx_inf = true; else mx += a * hi;
    if (pre_is_inf(lo)) mn_inf = true; else mn += a * lo;
  }
  *maximum = mx_inf ? kInf : mx;
  *minimum = mn_inf ? -kInf : mn;
  clk_charge(counter, 2u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 1u);
}

void pre_recompute_row_activity(PresolveRecord *rec, int i, WorkCounter *counter) {
  constexpr double kUp = 1.0000000000000002, kDown = 0.9999999999999997;
  double mx = 0, mn = 0;
  int mx_inf = 0, mn_inf = 0;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
    const int j = rec->row_ind[k];
    const double a = rec->row_val[k];
    if (rec->col_active[j] < 0 || a == 0.0) continue;
    const double u = rec->ub[j], l = rec->lb[j];
    const double uo = u > 0 ? u * kUp : u * kDown;  // upper bound rounded outward (up)
    const double lo = l > 0 ? l * kDown : l * kUp;  // lower bound rounded outward (down)
    const double hi_b = a > 0 ? uo : lo, lo_b = a > 0 ? lo : uo;
    if (pre_is_inf(a > 0 ? u : l)) ++mx_inf; else mx += a * hi_b;
    if (pre_is_inf(a > 0 ? l : u)) ++mn_inf; else mn += a * lo_b;
  }
  rec->row_max_act[i] = mx;
  rec->row_max_inf[i] = mx_inf;
  rec->row_min_act[i] = mn;
  rec->row_min_inf[i] = mn_inf;
  clk_charge(counter, 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]) + 1u);
}

int pre_tighten_column_bounds(Environment *env, PresolveRecord *rec, int j, int, int, int64_t *count, double lo,
                              double hi) {
  if (rec->col_active[j] < 0) return 0;
  lo = clamp_inf(lo);
  hi = clamp_inf(hi);
  if (pre_col_is_integer(rec, j)) {
    const double t = std::max(1e-9, rec->epint);
    const VarGcdPair *pairs = pre_vargcd_pairs(rec->vargcd);
    if (pairs && pairs[j].step > 0) {
      lo = pre_vargcd_round_up(pairs, j, lo, t);
      hi = pre_vargcd_round_down(pairs, j, hi, t);
    }
    // Whatever its lattice, an integer column's bounds are integers.
    if (!pre_is_inf(lo)) lo = std::ceil(lo - t);
    if (!pre_is_inf(hi)) hi = std::floor(hi + t);
  }
  double nl = rec->lb[j], nu = rec->ub[j];
  int moved = 0;
  if (lo > nl) {
    nl = lo;
    ++moved;
  }
  if (hi < nu) {
    nu = hi;
    ++moved;
  }
  clk_charge(rec->counter, 3);
  if (!moved) return 0;
  // A lower bound at +infinity (an upper one at -infinity) leaves the column
  // no finite value: rows that push each other's bounds up without end (x >=
  // 6 y, y >= x) reach it when the model is infeasible, and the infinite bound
  // would pass for no bound at all.
  if (nl - nu > rec->eprhs * std::max(1.0, std::fabs(nu)) || nl >= kInf || nu <= -kInf) {
    if (rec->display && rec->derived_level == 0 && j < rec->orig_struct_cols) {
      char buf[UTIL_DEFAULT_NAME_BYTES];
      pre_message(env, rec, "Bound infeasibility column '%.255s'.\n", column_name(rec, j, buf));
    }
    return 1117;
  }
  if (nl > nu) {
    // Crossing within the tolerance: the moved bound meets the other one.
    if (lo > rec->lb[j]) nl = nu;
    else nu = nl;
    // A crossing that left both bounds where they were changes nothing: it
    // is not counted, or the presolve loops, which go on while bounds move,
    // would repeat it forever.
    if (nl == rec->lb[j] && nu == rec->ub[j]) return 0;
  }
  pre_set_column_bounds(rec, j, nl, nu);
  rec->bound_changes += moved - 1;
  if (count) *count += moved;
  // A fixed integer column no longer needs the protection of the linear
  // reductions: it is a constant.
  if (rec->col_protected && rec->col_protected[j] == 2 && nu - nl <= 1e-10) rec->col_protected[j] = 0;
  return 0;
}

void pre_set_column_bound(PresolveRecord *rec, int j, char which, WorkCounter *counter, double value) {
  if (which == 'L') pre_set_column_bounds(rec, j, value, rec->ub[j]);
  else pre_set_column_bounds(rec, j, rec->lb[j], value);
  clk_charge(counter, 2);
}

int pre_fix_column_at_bound(Environment *env, PresolveRecord *rec, int j, int mode) {
  if (rec->col_active[j] < 0) return 0;
  const double v = mode == 0 ? rec->lb[j] : mode == 1 ? rec->ub[j] : 0.0;
  if (pre_is_inf(v)) {
    if (rec->display && rec->derived_level == 0 && j < rec->orig_struct_cols) {
      char buf[UTIL_DEFAULT_NAME_BYTES];
      pre_message(env, rec, "Column '%.255s' set to infinite %s bound.\n", column_name(rec, j, buf),
                  mode == 0 ? "lower" : "upper");
    }
    return 1101;
  }
  // A cone member's value moves into the constants of its cones.
  if (rec->cones) pre_cone_member_fixed(rec, j, v);
  // The column's contribution moves into the row sides and the objective
  // constant, and leaves the activity bounds of its rows.
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
    const int i = rec->col_ind[k];
    if (rec->row_active[i] < 0) continue;
    const double a = rec->col_val[k];
    pre_activity_term(rec, i, a, rec->lb[j], rec->ub[j], -1);
    if (!pre_is_inf(rec->row_lo[i])) rec->row_lo[i] -= a * v;
    if (!pre_is_inf(rec->row_hi[i])) rec->row_hi[i] -= a * v;
    rec->row_mag[i] += std::fabs(a * v);
    --rec->row_active[i];
  }
  rec->offset += rec->obj[j] * v;
  if (pre_has_quadratic(rec)) pre_fold_quadratic_fix(rec, j, v);
  rec->col_active[j] = -1;
  ++rec->cols_removed;
  pre_queue_neighbours(rec, j, 1, 1);
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]) + 1u);
  return 0;
}

int pre_fix_column(Environment *env, PresolveRecord *rec, int j, double x) {
  int &code = rec->maps.col_map[j];
  clk_charge(rec->counter, 3);
  if (code != -5 && code != -8) {
    // A column of the problem as loaded fixed at one of its bounds at setup:
    // the map code alone names the value.
    if (j < rec->orig_struct_cols && rec->derived_level == 0) {
      if (std::fabs(rec->orig_lb[j] - x) <= 1e-10) {
        rec->lb[j] = rec->orig_lb[j];
        code = -1;
        return 0;
      }
      if (std::fabs(rec->orig_ub[j] - x) <= 1e-10) {
        rec->ub[j] = rec->orig_ub[j];
        code = -2;
        return 0;
      }
    }
    code = -3;
  }
  return pre_push_column_definition(env, rec, j, -1, x, nullptr, nullptr);
}

double pre_max_column_coefficient(const PresolveRecord *rec, int j, WorkCounter *counter) {
  double m = 0;
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k)
    if (rec->row_active[rec->col_ind[k]] >= 0) m = std::max(m, std::fabs(rec->col_val[k]));
  clk_charge(counter, static_cast<uint64_t>(rec->col_beg[j + 1] - rec->col_beg[j]) + 1u);
  return m;
}

bool pre_row_integral_for_column(int count, const int *cols, const double *vals, const int *col_counts,
                                 const char *types, WorkCounter *counter, double a, double b) {
  if (a == 0.0) return false;
  const double tol = std::fabs(a) > 1 ? 1e-10 / std::fabs(a) : 1e-10;
  auto integral = [tol](double q) { return q - std::floor(q + tol) <= tol; };
  if (!integral(b / a)) return false;
  uint64_t work = 0;
  bool ok = true;
  for (int t = 0; t < count && ok; ++t) {
    work += 2;
    const int g = cols[t];
    if (col_counts && col_counts[g] <= 0) continue;
    ok = types && types[g] != 'C' && types[g] != 'c' && integral(vals[t] / a);
  }
  clk_charge(counter, work);
  return ok;
}
