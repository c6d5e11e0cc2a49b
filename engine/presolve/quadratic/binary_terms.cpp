// binary_terms: binary terms of a quadratic objective moved out of Q.
//
// The record's Q is in minimisation form (σQ, objective ½ x'σQx), held by
// columns (both halves of every off-diagonal pair) or as its diagonal.
//   - A binary column takes the values 0 and 1 only, where x² = x: its
//     diagonal term ½ d x² equals ½ d x, so d leaves Q for the linear cost.
//   - A product x_k x_j of a binary with a column of finite bounds becomes a
//     new column w with the cost of the pair (½ (q_kj + q_jk) = q_kj), tied
//     to its factors by the two McCormick inequalities on the side the
//     objective pushes against: a positive cost drives w down onto
//     max(l_j x_k + l_k x_j - l_k l_j, u_j x_k + u_k x_j - u_k u_j), a
//     negative one up onto min(l_j x_k + u_k x_j - u_k l_j,
//     u_j x_k + l_k x_j - l_k u_j).  With one factor at 0 or 1 the envelope
//     is the product itself, so the objective is unchanged at every point
//     the search can end at.
// Postsolve restores w as the product of its factors (kind 44).
#include <algorithm>
#include <cmath>

#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/quadratic/quadratic.h"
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
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

bool finite_bounds(const PresolveRecord *rec, int j) { return rec->lb[j] > -1e20 && rec->ub[j] < 1e20; }

bool binary_column(const PresolveRecord *rec, int j) { return rec->col_type && rec->col_type[j] == 'B'; }

}  // namespace

void pre_linearize_binary_squares(vrnlp *, PresolveRecord *rec, WorkCounter *counter) {
  if (!pre_has_quadratic(rec) || !rec->col_type) return;
  // The queued columns of the later stage when the queues are on, else all.
  int count = rec->orig_cols;
  const int *queued = rec->change_mode == 2 ? pre_stage_cols(rec, &count) : nullptr;
  if (!queued) count = rec->orig_cols;
  for (int q = 0; q < count; ++q) {
    const int j = queued ? queued[q] : q;
    if (rec->col_active[j] < 0 || !binary_column(rec, j)) continue;
    double d = 0;
    if (rec->q_cnt) {
      if (rec->q_cnt[j] != 1 || rec->q_ind[rec->q_beg[j]] != j) continue;
      d = rec->q_val[rec->q_beg[j]];
      if (d == 0.0) continue;
      rec->q_val[rec->q_beg[j]] = 0.0;
      rec->q_cnt[j] = 0;
    } else {
      d = rec->q_diag[j];
      if (d == 0.0) continue;
      rec->q_diag[j] = 0.0;
    }
    pre_shift_cost(rec, j, 0.5 * d, std::fabs(0.5 * d));
    if (rec->col_flags) rec->col_flags[j] &= ~kPreQuadraticFlags;
    if (rec->queue_mode) pre_queue_neighbours(rec, j, 1, 0);
    ++rec->coefs_changed;
  }
  clk_charge(counter, 3u * static_cast<uint64_t>(count));
}

int pre_record_product_column(Environment *env, PresolveRecord *rec, int w, int k, int j) {
  PostsolveRecord *ps = nullptr;
  int st = pre_push_stack_record_filled(env, rec, 2, &ps, PK_PRODUCT_COLUMN, w, 0.0, rec->lb[w], rec->ub[w], 2);
  if (st) return st;
  ps->ints[0] = k;
  ps->ints[1] = j;
  ps->doubles[0] = ps->doubles[1] = 0.0;
  return 0;
}

int pre_alloc_product_rows(Environment *env, PresolveRecord *rec, int rows, int64_t **rb, int **ri, double **rv) {
  const int m0 = rec->orig_rows - rows;
  const int64_t room = rec->row_beg[m0] + 3 * static_cast<int64_t>(rows) + 1;
  *rb = pre_alloc<int64_t>(env, static_cast<int64_t>(rec->orig_rows) + 1);
  *ri = pre_alloc<int>(env, room);
  *rv = pre_alloc<double>(env, room);
  if (*rb && *ri && *rv) return 0;
  mem_free(env->allocator, rb);
  mem_free(env->allocator, ri);
  mem_free(env->allocator, rv);
  return VRNERR_NO_MEMORY;
}

void pre_put_product_row(PresolveRecord *rec, int i, int64_t *rb, int *ri, double *rv, int64_t *p, int k, double a,
                         int j, double b, int w, double c, char sense, double rhs) {
  int64_t &q = *p;
  rb[i] = q;
  ri[q] = k, rv[q] = a, ++q;
  ri[q] = j, rv[q] = b, ++q;
  ri[q] = w, rv[q] = c, ++q;
  rec->orig_sense[i] = sense;
  rec->row_lo[i] = sense == 'L' ? -kInf : rhs;
  rec->row_hi[i] = sense == 'L' ? rhs : kInf;
  rec->row_mag[i] = std::fabs(rhs);
}

int pre_finish_product_rows(Environment *env, PresolveRecord *rec, int st, int64_t *rb, int *ri, double *rv,
                            bool any_kept) {
  if (!st && rb) {
    st = pre_install_rows(env, rec, rb, ri, rv);
    rb = nullptr, ri = nullptr, rv = nullptr;
  }
  mem_free(env->allocator, &rb);
  mem_free(env->allocator, &ri);
  mem_free(env->allocator, &rv);
  if (st) return st;
  pre_vargcd_reset_from_types(env, rec);
  if (!any_kept) {
    mem_free(env->allocator, &rec->q_beg);
    mem_free(env->allocator, &rec->q_cnt);
    mem_free(env->allocator, &rec->q_ind);
    mem_free(env->allocator, &rec->q_val);
    rec->q_nonzeros = 0;
  }
  return 0;
}

int pre_linearize_binary_products(Environment *env, vrnlp *, PresolveRecord *rec) {
  if (!pre_has_quadratic(rec) || !rec->col_type) return 0;
  const int n0 = rec->orig_cols;
  WorkCounter *counter = rec->counter;
  int st = 0;
  if (rec->q_cnt) {
    // Step 1: the eligible binaries, every partner of finite bounds.
    char *eligible = pre_alloc<char>(env, std::max(n0, 1));
    if (!eligible) return VRNERR_NO_MEMORY;
    uint64_t work = 0;
    for (int j = 0; j < n0; ++j) {
      eligible[j] = 0;
      if (rec->col_active[j] < 0 || !binary_column(rec, j)) continue;
      bool ok = true;
      for (int64_t t = rec->q_beg[j]; t < rec->q_beg[j] + rec->q_cnt[j]; ++t) {
        const int p = rec->q_ind[t];
        if (p != j && rec->col_active[p] >= 0 && !finite_bounds(rec, p)) ok = false;
      }
      work += 2u * static_cast<uint64_t>(rec->q_cnt[j]);
      eligible[j] = ok ? 1 : 0;
    }
    auto linearized = [&](int k, int j) {
      return rec->col_active[k] >= 0 && rec->col_active[j] >= 0 && (eligible[k] || eligible[j]);
    };
    // Step 2: the pairs k < j that become product columns.
    int64_t pairs = 0;
    for (int k = 0; k < n0; ++k) {
      if (rec->col_active[k] < 0) continue;
      for (int64_t t = rec->q_beg[k]; t < rec->q_beg[k] + rec->q_cnt[k]; ++t) {
        const int j = rec->q_ind[t];
        if (j > k && rec->q_val[t] != 0.0 && linearized(k, j)) ++pairs;
      }
    }
    if (pairs > 0 && 6 * pairs > 2147483647) {
      mem_free(env->allocator, &eligible);
      return 0;
    }
    // Step 3: the product columns and their rows.
    const int m0 = rec->orig_rows;
    const int D = static_cast<int>(pairs);
    if (D > 0) {
      st = pre_add_columns(env, rec, D, 'C', 0.0, 0.0, 1.0);
      if (!st) st = pre_add_rows(env, rec, 2 * D, 'L', 0.0);
      if (st) {
        mem_free(env->allocator, &eligible);
        return st;
      }
    }
    // The rows as they stand with the new ones appended (filled below).
    int64_t *rb = nullptr;
    int *ri = nullptr;
    double *rv = nullptr;
    if (D > 0 && (st = pre_alloc_product_rows(env, rec, 2 * D, &rb, &ri, &rv))) {
      mem_free(env->allocator, &eligible);
      return st;
    }
    int64_t p = D > 0 ? pre_copy_active_rows(rec, m0, rb, ri, rv, &work) : 0;
    // Step 4: Q rewritten in place, column by column.
    char *kept = pre_alloc<char>(env, std::max(rec->orig_cols, 1));
    if (!kept) st = VRNERR_NO_MEMORY;
    for (int j = 0; kept && j < rec->orig_cols; ++j) kept[j] = 0;
    int w = n0, row = m0;
    bool any_kept = false;
    for (int k = 0; !st && k < n0; ++k) {
      work += 3u;
      if (rec->col_active[k] < 0) continue;
      const int64_t b = rec->q_beg[k], e = b + rec->q_cnt[k];
      int64_t out = b;
      for (int64_t t = b; t < e; ++t) {
        const int j = rec->q_ind[t];
        const double q = rec->q_val[t];
        work += 3u;
        if (q == 0.0) continue;
        if (!(j == k ? eligible[k] : linearized(k, j))) {
          rec->q_ind[out] = j;
          rec->q_val[out] = q;
          ++out;
          kept[k] = kept[j] = 1;
          any_kept = true;
          continue;
        }
        if (j == k) {
          pre_shift_cost(rec, k, 0.5 * q, std::fabs(0.5 * q));
          ++rec->coefs_changed;
          continue;
        }
        if (j < k) continue;  // the mirror (j, k) made the column
        const double lk = rec->lb[k], uk = rec->ub[k], lj = rec->lb[j], uj = rec->ub[j];
        rec->obj[w] = q;
        rec->obj_mag[w] = std::fabs(q);
        if (binary_column(rec, k) && binary_column(rec, j)) {
          rec->col_type[w] = 'B';
          rec->lb[w] = 0.0;
          rec->ub[w] = 1.0;
        } else {
          rec->col_type[w] = 'C';
          rec->ub[w] = uk > 0 && uj > 0 ? uk * uj : 0.0;
          rec->lb[w] = lj < 0 ? lj : lk < 0 ? lk : 0.0;
        }
        if ((st = pre_record_product_column(env, rec, w, k, j))) break;
        // Rows r1, r2 over (x_k, x_j, w): q > 0 gives 'L' rows, q < 0 'G' rows
        // (q is already in minimisation form).
        const bool up = q > 0;
        const double a1 = lj, b1 = up ? lk : uk, s1 = up ? lk * lj : uk * lj;
        const double a2 = uj, b2 = up ? uk : lk, s2 = up ? uk * uj : lk * uj;
        const double coef[2][3] = {{a1, b1, s1}, {a2, b2, s2}};
        for (int r = 0; r < 2; ++r)
          pre_put_product_row(rec, row + r, rb, ri, rv, &p, k, coef[r][0], j, coef[r][1], w, -1.0, up ? 'L' : 'G',
                              coef[r][2]);
        row += 2;
        ++w;
        work += 28u;
      }
      if (st) break;
      rec->q_cnt[k] = static_cast<int>(out - b);
    }
    if (!st && D > 0) {
      rb[m0 + 2 * D] = p;
      // Step 5: columns left without a quadratic term lose their flags.
      for (int j = 0; j < rec->orig_cols; ++j)
        if (!kept[j] && rec->col_flags) rec->col_flags[j] &= ~kPreQuadraticFlags;
    }
    mem_free(env->allocator, &kept);
    mem_free(env->allocator, &eligible);
    clk_charge(counter, work);
    // Step 9 comes with the rows (both copies rebuilt, the counts
    // recounted), then steps 6 and 7.
    if ((st = pre_finish_product_rows(env, rec, st, rb, ri, rv, any_kept))) return st;
  }
  // Step 8: the separable form.
  if (rec->q_diag) {
    for (int j = 0; j < rec->orig_cols; ++j) {
      if (rec->col_active[j] < 0 || !binary_column(rec, j) || rec->q_diag[j] == 0.0) continue;
      pre_shift_cost(rec, j, 0.5 * rec->q_diag[j], std::fabs(0.5 * rec->q_diag[j]));
      rec->q_diag[j] = 0.0;
      if (rec->col_flags) rec->col_flags[j] &= ~kPreQuadraticFlags;
      ++rec->coefs_changed;
    }
    clk_charge(counter, 3u * static_cast<uint64_t>(rec->orig_cols));
  }
  // Step 9.
  st = pre_compact_matrix(env, rec);
  if (!st) pre_compute_row_activity_bounds(rec);
  return st;
}
