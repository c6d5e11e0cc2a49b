// mipsympre: the symmetry step of the MIP presolve.
//
// The automorphism search runs on the presolve record's own arrays.  Then
// either the symmetry among the widest continuous columns is broken by
// ordering rows x_i - x_j >= 0 (hidden parameter 1160, when the group on them
// is large enough), or the continuous columns that the symmetries fixing every
// integer column exchange are identified (x_c = x_d, applied as affine links)
// and the rows those symmetries map onto another row are removed.  The
// identification is sound because averaging a solution over a group that
// fixes every integer column keeps it feasible, integral and of equal cost;
// the rows go only when every link was applied, so that every remaining
// solution is symmetric and the mapped rows are copies of their roots.
#include "mip/mippresolve.h"

#include <cstring>

#include "mip/mipdbagg.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"

namespace {

// Appends the rows x_i - x_j >= 0 of the pairs to the record.
int add_ordering_rows(Environment *env, PresolveRecord *rec, int32_t count, const int32_t *pairs) {
  const int m = rec->orig_rows;
  int st = pre_add_rows(env, rec, count, 'G', 0.0);
  if (st) return st;
  const int m2 = rec->orig_rows;
  const int64_t nz = rec->row_beg[m] + 2 * static_cast<int64_t>(count);
  auto *rb = mem_alloc_n<int64_t>(env, static_cast<int64_t>(m2) + 1);
  auto *ri = mem_alloc_n<int>(env, nz > 0 ? nz : 1);
  auto *rv = mem_alloc_n<double>(env, nz > 0 ? nz : 1);
  if (!rb || !ri || !rv) {
    mem_free(env->allocator, &rb);
    mem_free(env->allocator, &ri);
    mem_free(env->allocator, &rv);
    return VRNERR_NO_MEMORY;
  }
  uint64_t work = 0;
  int64_t w = 0;
  for (int i = 0; i < m; ++i) {
    rb[i] = w;
    if (rec->row_active[i] < 0) continue;
    for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
      if (rec->col_active[rec->row_ind[e]] < 0 || rec->row_val[e] == 0.0) continue;
      ri[w] = rec->row_ind[e];
      rv[w++] = rec->row_val[e];
    }
    work += 3u * static_cast<uint64_t>(rec->row_beg[i + 1] - rec->row_beg[i]);
  }
  for (int32_t q = 0; q < count; ++q) {
    const int a = pairs[2 * q], b = pairs[2 * q + 1];
    rb[m + q] = w;
    // Entries sorted by column index.
    ri[w] = a < b ? a : b;
    rv[w++] = a < b ? 1.0 : -1.0;
    ri[w] = a < b ? b : a;
    rv[w++] = a < b ? -1.0 : 1.0;
    rec->row_active[m + q] = 2;
    work += 6;
  }
  rb[m2] = w;
  st = pre_install_rows(env, rec, rb, ri, rv);   // takes the arrays in every case
  if (!st) {
    for (int i = m; i < m2; ++i) {
      pre_recompute_row_activity(rec, i, rec->counter);
      pre_queue_neighbours(rec, i, 0, 0);
    }
    for (int32_t q = 0; q < 2 * count; ++q) pre_queue_neighbours(rec, pairs[q], 1, 0);
    rec->major_counts[1] += count;
  }
  clk_charge(rec->counter, work);
  return st;
}

}  // namespace

int pre_symmetry_presolve(Environment *env, vrnlp *lp, PresolveRecord *rec, Stopwatch *sw) {
  const MipParams *M = env->mip_params;
  const int level = M->symmetry;
  if (!(level == -1 || level > 2) || M->incumbent_reductions != 1 || rec->reduce != 3 || !rec->col_type) return 0;
  if (cut_num_lazy_constraints(lp) > 0) return 0;
  // The work allowance follows the effort presolve spent so far.
  const double ticks = sw ? clk_stopwatch_ticks(env, sw) : 0.0;
  double allowance = 0;
  if (level == -1) allowance = static_cast<double>(clk_units_from_ticks(ticks));
  else if (level == 3 || level == 4) allowance = static_cast<double>(clk_units_from_ticks(ticks / level));
  if (level != 5 && !(allowance > 0)) allowance = 1;
  const int n = rec->orig_cols, m = rec->orig_rows;
  int st = pre_compact_matrix(env, rec);
  if (st) return st;
  GeneratorList *list = sym_create_generator_list(env, &st);
  OrbitPartition *part = list ? sym_create_orbit_partition(env, n, &st) : nullptr;
  auto *row_map = mem_alloc_n<int32_t>(env, m > 0 ? m : 1);
  if (!st && !row_map) st = VRNERR_NO_MEMORY;
  if (!st && !pre_mip_masked(rec, 1, 9))
    st = sym_presolve_detect(env, lp, nullptr, list, part, row_map, nullptr, nullptr, rec->lb, rec->ub, allowance);
  int32_t npairs = 0, *pairs = nullptr;
  if (!st && env->lp_params->symmetry_order_rows && list->count > 0) {
    // Removed columns take no part: their range is read as 0.
    auto *lo = mem_alloc_n<double>(env, n > 0 ? n : 1);
    auto *hi = mem_alloc_n<double>(env, n > 0 ? n : 1);
    if (!lo || !hi) st = VRNERR_NO_MEMORY;
    for (int j = 0; j < n && !st; ++j) {
      lo[j] = rec->lb[j];
      hi[j] = rec->col_active[j] >= 0 ? rec->ub[j] : rec->lb[j];
    }
    if (!st) st = sym_breaking_pairs(env, n, rec->col_type, lo, hi, list, &npairs, &pairs);
    mem_free(env->allocator, &lo);
    mem_free(env->allocator, &hi);
  }
  if (!st && npairs > 0) {
    st = add_ordering_rows(env, rec, npairs, pairs);
  } else if (!st && part->joins > 0) {
    // Identify the continuous columns of every snapshot orbit.
    st = pre_ensure_link_forest(env, rec, nullptr);
    int64_t links = 0;
    if (!st) links = sym_aggregate_orbits(env, part, rec->link_forest, nullptr, nullptr, nullptr);
    int aggregated = 0;
    if (!st && links > 0) st = pre_apply_link_forest(env, lp, rec, 1, &aggregated);
    mip_link_forest_free(env, &rec->link_forest);
    if (!st && links > 0 && aggregated == links) {
      for (int i = 0; i < m; ++i)
        if (row_map[i] != i && rec->row_active[i] >= 0) pre_remove_row(rec, i);
      clk_charge(rec->counter, static_cast<uint64_t>(m));
    }
  }
  mem_free(env->allocator, &pairs);
  mem_free(env->allocator, &row_map);
  sym_free_orbit_partition(env, &part);
  sym_free_generator_list(env, &list);
  return st;
}
