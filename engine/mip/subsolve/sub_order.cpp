// sub_order: the branching priority order of a sub-MIP (see sub_order.h).
#include "mip/subsolve/sub_order.h"

#include <algorithm>

#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// Carries branching priorities and directions from a parent's columns over to a sub-MIP, packing
// the entries that survive the column mapping into temporary arrays and handing them to
// mip_copy_order under the child environment. Scratch memory and work are charged to env, not
// child. No order to carry is a success with status 0.
int mip_copy_sub_order(Environment *env, Environment *child, vrnlp *sub, const int32_t *priority,
                       const int32_t *direction, const int *cols, int count, const int *colmap) {
  if ((!priority && !direction) || !sub || count <= 0) return 0;
  Allocator *a = env->allocator;
  const size_t room = static_cast<size_t>(std::max(count, 1));
  int *idx = mem_alloc_n<int>(env, static_cast<int64_t>(room));
  int *pri = priority ? mem_alloc_n<int>(env, static_cast<int64_t>(room)) : nullptr;
  int *dir = direction ? mem_alloc_n<int>(env, static_cast<int64_t>(room)) : nullptr;
  int st = 0;
  if (!idx || (priority && !pri) || (direction && !dir)) st = VRNERR_NO_MEMORY;
  int carried = 0;
  for (int q = 0; !st && q < count; ++q) {
    const int j = cols ? cols[q] : q;
    const int32_t p = priority ? priority[j] : 0, d = direction ? direction[j] : 0;
    const int t = colmap ? colmap[j] : j;
    // A column with a negative map entry has no counterpart in sub, and one with zero priority and
    // direction holds no order. With priorities 0, 5, 0, 2, no directions and colmap 0, -1, 1, 2,
    // only column 3 is kept, as idx[0] = 2, pri[0] = 2.
    if (t < 0 || (p == 0 && d == 0)) continue;
    idx[carried] = t;
    if (pri) pri[carried] = p;
    if (dir) dir[carried] = d;
    ++carried;
  }
  if (!st) {
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(count) + 3u * static_cast<uint64_t>(carried));
    const int ost = carried > 0 ? mip_copy_order(child, sub, carried, idx, pri, dir) : 0;
    // Only running out of memory is passed on; after any other status the caller still gets 0.
    if (ost == VRNERR_NO_MEMORY) st = ost;
  }
  mem_free(a, &idx);
  mem_free(a, &pri);
  mem_free(a, &dir);
  return st;
}

int mip_copy_search_order(Environment *env, const MipObject *mip, Environment *child, vrnlp *sub, int n,
                          const int *colmap) {
  // The order arrays are read by column index up to n, so they are used only when the object has
  // exactly n structural columns.
  if (!mip || mip->slack_base != n) return 0;
  return mip_copy_sub_order(env, child, sub, mip->column_priority, mip->column_direction, nullptr, n, colmap);
}
