// switched_equalities: aggregation of equality rows switched by a binary.  In an
// equality row whose activity range [m, M] is exactly 2 |a_b| around its
// right-hand side r (r = M - |a_b| = m + |a_b|) for a binary b, b decides
// every other column: at the value of b that uses up |a_b| of the range every
// other column sits at its bound of least contribution, at the other value at
// the opposite bound.  Each such column is an affine function of b,
// x_j = offset_j + scale_j b, and leaves the problem; the rows it was in get
// b's merged coefficient instead.
#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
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

#include "runtime/runtime.h"

namespace {

// Column flag bits that keep a column in place (special structures).
constexpr uint32_t kProtectBits = 0x8249;

// The column-wise copy rebuilt from the row-wise copy: the nonzero entries of
// the columns not removed, every row's entries in row order; the active
// counts of rows and columns recounted.  0 or 1001.
int rebuild_columns_from_rows(Environment *env, PresolveRecord *rec) {
  const int n = rec->orig_cols, m = rec->orig_rows;
  int64_t *beg = pre_alloc<int64_t>(env, static_cast<int64_t>(n) + 1);
  if (!beg) return VRNERR_NO_MEMORY;
  for (int j = 0; j <= n; ++j) beg[j] = 0;
  for (int i = 0; i < m; ++i)
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] >= 0 && rec->row_val[k] != 0.0) ++beg[j + 1];
    }
  for (int j = 0; j < n; ++j) beg[j + 1] += beg[j];
  int *ind = pre_alloc<int>(env, beg[n]);
  double *val = pre_alloc<double>(env, beg[n]);
  int64_t *pos = pre_alloc<int64_t>(env, n);
  if (!ind || !val || !pos) {
    mem_free(env->allocator, &beg);
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
    mem_free(env->allocator, &pos);
    return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j < n; ++j) {
    pos[j] = beg[j];
    if (rec->col_active[j] >= 0) rec->col_active[j] = 0;
  }
  for (int i = 0; i < m; ++i) {
    int cnt = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] < 0 || rec->row_val[k] == 0.0) continue;
      ind[pos[j]] = i;
      val[pos[j]++] = rec->row_val[k];
      if (rec->row_active[i] >= 0) {
        ++rec->col_active[j];
        ++cnt;
      }
    }
    if (rec->row_active[i] >= 0) rec->row_active[i] = cnt;
  }
  mem_free(env->allocator, &pos);
  pre_replace_col_copy(env, rec, beg, ind, val);
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(rec->row_beg[m]) + 2u * static_cast<uint64_t>(n + m));
  if (rec->row_int_count) pre_count_integer_columns_per_row(rec, rec->counter);
  return 0;
}

}  // namespace

int pre_switch_aggregate(Environment *env, PresolveRecord *rec) {
  if (!rec->col_type) return 0;
  const int n = rec->orig_cols, m = rec->orig_rows;
  const double e = std::min(1e-6, rec->eprhs);
  signed char *role = pre_alloc<signed char>(env, n);
  char *prot = pre_alloc<char>(env, n);
  char *touched = pre_alloc<char>(env, m);
  int *trows = pre_alloc<int>(env, m);
  int *agg = pre_alloc<int>(env, n);
  // A row's entries sorted into kept and dropped ones.
  int64_t longest = 1;
  for (int i = 0; i < m; ++i) longest = std::max(longest, rec->row_beg[i + 1] - rec->row_beg[i]);
  int *keep_ind = pre_alloc<int>(env, longest), *drop_ind = pre_alloc<int>(env, longest);
  double *keep_val = pre_alloc<double>(env, longest), *drop_val = pre_alloc<double>(env, longest);
  auto release = [&]() {
    mem_free(env->allocator, &role);
    mem_free(env->allocator, &prot);
    mem_free(env->allocator, &touched);
    mem_free(env->allocator, &trows);
    mem_free(env->allocator, &agg);
    mem_free(env->allocator, &keep_ind);
    mem_free(env->allocator, &drop_ind);
    mem_free(env->allocator, &keep_val);
    mem_free(env->allocator, &drop_val);
  };
  if (!role || !prot || !touched || !trows || !agg || !keep_ind || !drop_ind || !keep_val || !drop_val) {
    release();
    return VRNERR_NO_MEMORY;
  }
  // 1. Protection.
  for (int j = 0; j < n; ++j) {
    role[j] = 0;
    prot[j] = pre_column_user_protected(rec, j) || (rec->col_flags && (rec->col_flags[j] & kProtectBits));
  }
  for (int i = 0; i < m; ++i) touched[i] = 0;
  uint64_t work = static_cast<uint64_t>(n) + static_cast<uint64_t>(m);
  int64_t total = 0;
  int st = 0;
  bool kept = false;
  // 2. The switched equality rows, in index order.
  for (int i = 0; i < m && !st; ++i) {
    if (rec->row_active[i] <= 2 || rec->row_min_inf[i] != 0 || rec->row_max_inf[i] != 0) continue;
    double r = 0;
    if (pre_row_sense_rhs(rec, i, &r, nullptr) != 'E') continue;
    const double M = rec->row_max_act[i], mn = rec->row_min_act[i];
    work += static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
    // The switching binary.
    int b = -1;
    double ab = 0, G = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] < 0 || rec->col_type[j] != 'B' || !(rec->ub[j] - rec->lb[j] >= e)) continue;
      const double a = std::fabs(rec->row_val[k]);
      const double g = std::max(std::fabs(r - M + a), std::fabs(mn - r + a));
      if (g <= 1e-10) {
        b = j;
        ab = rec->row_val[k];
        G = g;
        break;
      }
    }
    if (b < 0) continue;
    // Under a Benders partition a row whose columns lie in more than one
    // block stays: its columns would be substituted across blocks.
    if (rec->benders_part) {
      int block = -1;
      bool one = true;
      for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1] && one; ++k) {
        const int j = rec->row_ind[k];
        if (rec->col_active[j] < 0) continue;
        const int bj = pre_benders_block(rec, j);
        if (block < 0) block = bj;
        else one = bj == block;
      }
      work += 2u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
      if (!one) continue;
    }
    const double sigma = ab > 0 ? 1.0 : -1.0;
    // The columns it decides.
    int na = 0;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (j == b || rec->col_active[j] < 0 || prot[j] || role[j]) continue;
      const double a = rec->row_val[k];
      if (!(rec->ub[j] - rec->lb[j] >= e) || !(G < std::fabs(a) * e)) continue;
      role[j] = sigma * a > 0 ? -1 : 1;
      agg[na++] = j;
    }
    if (na == 0) continue;
    if (!kept) {
      if ((st = pre_keep_loaded_rows(env, rec))) break;
      kept = true;
    }
    int ntouched = 0;
    for (int q = 0; q < na && !st; ++q) {
      const int j = agg[q];
      for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k) {
        const int t = rec->col_ind[k];
        if (rec->row_active[t] >= 0 && !touched[t]) {
          touched[t] = 1;
          trows[ntouched++] = t;
        }
      }
      const double lb = rec->lb[j], ub = rec->ub[j];
      const double offset = role[j] < 0 ? ub : lb, scale = role[j] < 0 ? lb - ub : ub - lb;
      st = pre_push_column_definition(env, rec, j, 1, offset, &b, &scale);
      if (st) break;
      rec->maps.col_map[j] = -4;
      pre_shift_cost(rec, b, scale * rec->obj[j], std::fabs(scale) * rec->obj_mag[j]);
      rec->offset += rec->obj[j] * offset;
      work += 8;
    }
    if (st) {
      for (int q = 0; q < ntouched; ++q) touched[trows[q]] = 0;
      break;
    }
    // The row itself goes when b decided all its other columns.
    if (rec->row_active[i] - 1 == na) {
      pre_remove_row(rec, i);
    } else {
      rec->row_active[i] -= na;
    }
    // The touched rows lose the decided columns and get b's merged coefficient.
    for (int q = 0; q < ntouched; ++q) {
      const int t = trows[q];
      touched[t] = 0;
      if (rec->row_active[t] < 0) continue;
      double T = 0, shift = 0;
      // Kept entries first, then b's merged entry, then the dropped ones
      // (decided columns, removed from now on, and b's old entry as a zero).
      const int64_t rb = rec->row_beg[t], re = rec->row_beg[t + 1];
      int nk = 0, nd = 0;
      for (int64_t k = rb; k < re; ++k) {
        const int j = rec->row_ind[k];
        const double a = rec->row_val[k];
        if (j == b || role[j]) {
          const int rl = j == b ? 1 : role[j];
          shift += a * (rl < 0 ? rec->ub[j] : rec->lb[j]);
          T += (rl < 0 ? -1.0 : 1.0) * (rec->ub[j] - rec->lb[j]) * a;
          drop_ind[nd] = j;
          drop_val[nd++] = j == b ? 0.0 : a;
          continue;
        }
        keep_ind[nk] = j;
        keep_val[nk++] = a;
      }
      work += 3u * static_cast<uint64_t>(re - rb);
      if (!pre_is_inf(rec->row_lo[t])) rec->row_lo[t] -= shift;
      if (!pre_is_inf(rec->row_hi[t])) rec->row_hi[t] -= shift;
      rec->row_mag[t] += std::fabs(shift);
      int64_t out = rb;
      bool placed = !(std::fabs(T) > 1e-10);
      for (int q2 = 0; q2 < nk; ++q2) {
        // b goes before the first entry of a larger column index.
        if (!placed && keep_ind[q2] > b) {
          rec->row_ind[out] = b;
          rec->row_val[out++] = T;
          placed = true;
        }
        rec->row_ind[out] = keep_ind[q2];
        rec->row_val[out++] = keep_val[q2];
      }
      if (!placed) {
        rec->row_ind[out] = b;
        rec->row_val[out++] = T;
        placed = true;
      }
      // The dropped entries fill the rest of the row's slots (b's old entry
      // first gives way when b got a merged entry back).
      int skip = std::fabs(T) > 1e-10 ? 1 : 0;
      for (int q2 = 0; q2 < nd && out < re; ++q2) {
        if (skip && drop_ind[q2] == b) {
          skip = 0;
          continue;
        }
        rec->row_ind[out] = drop_ind[q2];
        rec->row_val[out++] = drop_val[q2];
      }
      rec->zero_entries = 1;
      int cnt = 0;
      for (int64_t k = rb; k < re; ++k) {
        const int j = rec->row_ind[k];
        if (rec->col_active[j] >= 0 && !role[j] && rec->row_val[k] != 0.0) ++cnt;
      }
      rec->row_active[t] = cnt;
      if (rec->row_int_count) {
        int c = 0;
        for (int64_t k = rb; k < re; ++k) {
          const int j = rec->row_ind[k];
          if (rec->col_active[j] >= 0 && !role[j] && rec->row_val[k] != 0.0 && pre_col_is_integer(rec, j)) ++c;
        }
        rec->row_int_count[t] = c;
      }
    }
    // b stays, protected from now on; the decided columns are gone.
    prot[b] = 1;
    for (int q = 0; q < na; ++q) {
      const int j = agg[q];
      rec->col_active[j] = -1;
      role[j] = 0;
      ++rec->cols_removed;
      ++rec->substitutions;
      pre_queue_neighbours(rec, j, 1, 1);
    }
    // The activities of the rewritten rows, now without the decided columns
    // (their entries stay in the rows' tails until the matrix is compacted).
    for (int q = 0; q < ntouched; ++q)
      if (rec->row_active[trows[q]] >= 0) pre_recompute_row_activity(rec, trows[q], rec->counter);
    pre_queue_neighbours(rec, b, 1, 0);
    total += na;
  }
  // 4. The column-wise copy rebuilt from the rewritten rows.
  if (total > 0 && !st) st = rebuild_columns_from_rows(env, rec);
  clk_charge(rec->counter, work);
  release();
  return st;
}
