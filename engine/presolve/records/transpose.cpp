// transpose: the sparse transpose with begin and end arrays, and the
// rebuild of both matrix copies of the record after rows were rewritten in
// the row-wise copy.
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

// Sorts a sparse matrix from one orientation into the other by counting, and uses this to bring
// the record's column copy in line with changed rows. One path transposes the record's own rows,
// which may end before the next row begins, into temporaries and copies the result over the column
// arrays. The other takes separately gathered row arrays, builds new column arrays and replaces
// both copies. Each path allocates before it changes the matrix, and ends in pre_compact_matrix,
// whose status it returns.
void pre_transpose_counted(int majors, int minors, const int64_t *major_beg, const int64_t *major_end,
                           const int *minor_ind, const double *vals, int *minor_counts, int64_t *minor_beg_out,
                           int64_t *minor_end_out, int *count_copy_out, int *major_out, double *vals_out,
                           WorkCounter *counter) {
  for (int j = 0; j <= minors; ++j) minor_beg_out[j] = 0;
  int64_t total = 0;
  // Counts go one slot to the right, so that the running sum below turns them into starts in
  // place: counts 2, 0, 3 become 0, 2, 2, 5.
  for (int i = 0; i < majors; ++i)
    for (int64_t k = major_beg[i]; k < major_end[i]; ++k) ++minor_beg_out[minor_ind[k] + 1];
  for (int j = 0; j < minors; ++j) {
    const int64_t c = minor_beg_out[j + 1];
    // A negative entry is a mark and survives; only entries of zero or more receive the new count.
    if (minor_counts && minor_counts[j] >= 0) minor_counts[j] = static_cast<int>(c);
    if (count_copy_out) count_copy_out[j] = static_cast<int>(c);
    minor_beg_out[j + 1] += minor_beg_out[j];
  }
  // The end array doubles as the write cursor: it starts at each begin and has reached the true
  // end once all entries are placed. Majors are visited in ascending order, so each minor's
  // entries come out sorted by major.
  for (int j = 0; j < minors; ++j) minor_end_out[j] = minor_beg_out[j];
  for (int i = 0; i < majors; ++i)
    for (int64_t k = major_beg[i]; k < major_end[i]; ++k) {
      const int64_t p = minor_end_out[minor_ind[k]]++;
      major_out[p] = i;
      if (vals_out) vals_out[p] = vals[k];
      ++total;
    }
  clk_charge(counter, 3u * static_cast<uint64_t>(total) + 2u * static_cast<uint64_t>(minors + majors) + 1u);
}

int pre_rebuild_from_rows(Environment *env, PresolveRecord *rec, const int64_t *row_end) {
  const int m = rec->orig_rows, n = rec->orig_cols;
  int64_t *ends = pre_alloc<int64_t>(env, m);
  int64_t *cb = pre_alloc<int64_t>(env, static_cast<int64_t>(n) + 1);
  int64_t *ce = pre_alloc<int64_t>(env, n);
  // Declared null ahead of the lambda, which captures by reference, so one release serves the
  // exits before and after their allocation.
  int *ci = nullptr;
  double *cv = nullptr;
  auto release = [&] {
    mem_free(env->allocator, &ends);
    mem_free(env->allocator, &cb);
    mem_free(env->allocator, &ce);
    mem_free(env->allocator, &ci);
    mem_free(env->allocator, &cv);
  };
  if (!ends || !cb || !ce) {
    release();
    return 1001;
  }
  int64_t nz = 0;
  for (int i = 0; i < m; ++i) {
    // A null row_end means that every row fills its range up to the next row's start.
    ends[i] = row_end ? row_end[i] : rec->row_beg[i + 1];
    nz += ends[i] - rec->row_beg[i];
  }
  ci = pre_alloc<int>(env, nz);
  cv = pre_alloc<double>(env, nz);
  if (!ci || !cv || nz > rec->col_beg[n]) {
    // A rewrite never lengthens the matrix; the old capacity holds it.
    release();
    return 1001;
  }
  pre_transpose_counted(m, n, rec->row_beg, ends, rec->row_ind, rec->row_val, nullptr, cb, ce, nullptr, ci, cv,
                        rec->counter);
  // The record's matrix is first written here, so the error returns above leave it as it was.
  for (int j = 0; j <= n; ++j) rec->col_beg[j] = cb[j];
  for (int64_t k = 0; k < nz; ++k) {
    rec->col_ind[k] = ci[k];
    rec->col_val[k] = cv[k];
  }
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(nz) + static_cast<uint64_t>(n) + 1u);
  release();
  return pre_compact_matrix(env, rec);
}

int64_t pre_copy_active_rows(const PresolveRecord *rec, int m, int64_t *rb, int *ri, double *rv, uint64_t *work) {
  int64_t w = 0;
  for (int i = 0; i < m; ++i) {
    // A removed row gets an empty range. With rows of 2, removed and 3 kept entries, rb is 0, 2, 2
    // and 5 is returned; rb[m] is left to the caller, and pre_install_rows reads its entry count
    // there.
    rb[i] = w;
    if (rec->row_active[i] < 0) continue;
    for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
      if (rec->col_active[rec->row_ind[e]] < 0 || rec->row_val[e] == 0.0) continue;
      ri[w] = rec->row_ind[e];
      rv[w++] = rec->row_val[e];
    }
    *work += 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
  }
  return w;
}

// Takes over rb, ri and rv: a failure frees them here, so the caller must not free them again.
int pre_install_rows(Environment *env, PresolveRecord *rec, int64_t *rb, int *ri, double *rv) {
  const int m = rec->orig_rows, n = rec->orig_cols;
  const int64_t nz = rb[m];
  int64_t *cb = pre_alloc<int64_t>(env, static_cast<int64_t>(n) + 1);
  int64_t *ce = pre_alloc<int64_t>(env, n);
  int *ci = pre_alloc<int>(env, nz);
  double *cv = pre_alloc<double>(env, nz);
  int status = pre_keep_loaded_rows(env, rec);
  if (status || !cb || !ce || !ci || !cv) {
    mem_free(env->allocator, &cb);
    mem_free(env->allocator, &ce);
    mem_free(env->allocator, &ci);
    mem_free(env->allocator, &cv);
    mem_free(env->allocator, &rb);
    mem_free(env->allocator, &ri);
    mem_free(env->allocator, &rv);
    return 1001;
  }
  // The rows lie back to back, so rb + 1 serves as the array of row ends.
  pre_transpose_counted(m, n, rb, rb + 1, ri, rv, nullptr, cb, ce, nullptr, ci, cv, rec->counter);
  mem_free(env->allocator, &ce);
  pre_replace_col_copy(env, rec, cb, ci, cv);
  pre_replace_row_copy(env, rec, rb, ri, rv);
  return pre_compact_matrix(env, rec);
}
