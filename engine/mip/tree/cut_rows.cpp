// cut_rows: the node LP's pool rows by their cuts (see cut_rows.h).
#include "mip/tree/cut_rows.h"

#include <algorithm>
#include <cstring>

#include "mip/pools/cut_index_list.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/search_record.h"
#include "mip/tree/node_data.h"
#include "mip/tree/node_lists.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

int mip_mark_local_rows(Environment *env, const MipSearchRecord *rec, int m, uint8_t **local) {
  // At least one byte is requested, so an LP without rows still gets a non-null mask and null can
  // only mean that memory ran out.
  uint8_t *mask = static_cast<uint8_t *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(m, 1)), 1));
  *local = mask;
  if (!mask) return VRNERR_NO_MEMORY;
  const LocalCutList *cuts = rec ? rec->local_cuts : nullptr;
  // Capped by row_capacity, the length of the row array; without a list the cap is 0 and the loop
  // does not run.
  const int nc = std::min(mip_nodecuts_count(cuts), cuts ? cuts->row_capacity : 0);
  // An entry whose cut has no row in the LP carries -1 and marks nothing.
  for (int q = 0; q < nc; ++q)
    if (cuts->row[q] >= 0 && cuts->row[q] < m) mask[cuts->row[q]] = 1;
  const NodeImplicationList *imps = rec ? rec->implications : nullptr;
  for (int q = 0; q < mip_implist_count(imps); ++q)
    if (imps->row[q] >= 0 && imps->row[q] < m) mask[imps->row[q]] = 1;
  return 0;
}

int mip_tree_pool_rows(const MipSearchRecord *rec, const vrnlp *lp, const uint8_t *local) {
  const CutPool *pool = rec ? rec->tree_purge_pool : nullptr;
  if (!pool || !pool->active || !pool->shared || !lp || !lp->data) return -1;
  const int m = lp->data->nrows;
  const int base = std::max(rec->tree_purge_base, 0);
  int count = 0;
  // With local null, every row from base on counts as a pool row.
  for (int i = base; i < m; ++i) count += local && local[i] ? 0 : 1;
  // With base 10, 16 rows and two of the last six marked local, count is 4; the active list and
  // cut_active_position must both stand at 4, else the answer is -1.
  if (count != pool->active->count || rec->cut_active_position != pool->active->count) return -1;
  return count;
}

int mip_grow_cut_row_maps(Environment *env, MipSearchRecord *rec, int size) {
  const int old = std::max(rec->cut_row_map_size, 0);
  if (size <= old) return 0;
  // At least doubles: from 100 entries, a request for 120 gives 200 and one for 500 gives 500.
  const int want = std::max(size, 2 * old);
  const size_t bytes = sizeof(int32_t) * static_cast<size_t>(want);
  auto *age = static_cast<int32_t *>(rec->cut_row_age ? mem_realloc(env->allocator, rec->cut_row_age, bytes)
                                                       : mem_alloc(env->allocator, bytes));
  if (!age) return VRNERR_NO_MEMORY;
  // Stored at once because the reallocation may have moved the block. If the second allocation
  // then fails, cut_row_map_size still holds the old size, which both maps cover.
  rec->cut_row_age = age;
  auto *lookup = static_cast<int32_t *>(rec->cut_row_lookup ? mem_realloc(env->allocator, rec->cut_row_lookup, bytes)
                                                             : mem_alloc(env->allocator, bytes));
  if (!lookup) return VRNERR_NO_MEMORY;
  rec->cut_row_lookup = lookup;
  std::fill(age + old, age + want, 0);
  std::fill(lookup + old, lookup + want, -1);
  clk_charge(env_counter(env), static_cast<uint64_t>(want - old));
  rec->cut_row_map_size = want;
  return 0;
}

int mip_keep_node_row_cuts(Environment *env, const vrnlp *lp, const MipSearchRecord *rec, MipNodeData *nd) {
  if (!rec || !rec->tree_purge_pool || !nd) return 0;
  // The old positions go first, so each later early return leaves the node with none instead of
  // stale ones.
  mem_free(env->allocator, &nd->row_cuts);
  nd->row_cut_count = 0;
  uint8_t *local = nullptr;
  int st = mip_mark_local_rows(env, rec, lp->data->nrows, &local);
  // After a failed marking the mask is null, and counting with it would take local rows for pool
  // rows.
  const int count = st ? -1 : mip_tree_pool_rows(rec, lp, local);
  mem_free(env->allocator, &local);
  if (st || count <= 0) return st;
  nd->row_cuts = mem_alloc_n<int32_t>(env, count);
  if (!nd->row_cuts) return VRNERR_NO_MEMORY;
  std::memcpy(nd->row_cuts, rec->tree_purge_pool->active->index, sizeof(int32_t) * static_cast<size_t>(count));
  nd->row_cut_count = count;
  clk_charge(env_counter(env), static_cast<uint64_t>(lp->data->nrows) + static_cast<uint64_t>(count));
  return 0;
}
