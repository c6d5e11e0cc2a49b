// locks: down- and up-lock counts of the columns of a problem's matrix.
#include "mip/structure/locks.h"

#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Counts, in one pass over the column-wise matrix, how many rows block each column from moving
// down and from moving up. The record and its two count arrays share a single block, each part
// starting at an offset rounded up to 16 bytes, so the offsets must stay within the size that
// mem_add_size reserved. The new block is filled completely before it replaces an older one in the
// caller's slot.
constexpr size_t round16(size_t bytes) { return (bytes + 15) & ~static_cast<size_t>(15); }

}  // namespace

int mip_build_variable_locks(Environment *env, VariableLocks **locks_p, vrnlp *lp) {
  const ProblemData *d = lp->data;
  // Structural columns, then the range columns that ranged rows add.
  const int n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols;
  size_t bytes = 0;
  if (!mem_add_size(&bytes, 3, sizeof(VariableLocks), static_cast<size_t>(1), sizeof(int32_t),
                    static_cast<size_t>(n), sizeof(int32_t), static_cast<size_t>(n)))
    return VRNERR_NO_MEMORY;
  auto *block = static_cast<unsigned char *>(mem_alloc(env->allocator, bytes));
  if (!block) return VRNERR_NO_MEMORY;
  auto *locks = reinterpret_cast<VariableLocks *>(block);
  const size_t head = round16(sizeof(VariableLocks));
  const size_t array = round16(sizeof(int32_t) * static_cast<size_t>(n));
  locks->down_locks = reinterpret_cast<int32_t *>(block + head);
  locks->up_locks = reinterpret_cast<int32_t *>(block + head + array);
  locks->one_sided_count = 0;

  uint64_t units = 0;
  for (int j = 0; j < n; ++j) {
    int down = 0, up = 0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t q = b; q < e; ++q) {
      // For 2x - 3y <= 5, raising x or lowering y can break the row, so x gets an up-lock and y a
      // down-lock; a 'G' row swaps the two.
      const char s = d->sense[d->matind[q]];
      const bool positive = d->matval[q] > 0.0;  // a stored zero counts like a negative one
      if (s == 'L') {
        if (positive) ++up;
        else ++down;
      } else if (s == 'G') {
        if (positive) ++down;
        else ++up;
      } else {
        // Equalities, and whatever other sense a row has, block both directions whatever the sign.
        ++down;
        ++up;
      }
    }
    units += 3 * static_cast<uint64_t>(e - b) + 4;
    locks->down_locks[j] = down;
    locks->up_locks[j] = up;
    // An empty column has both counts 0 and still adds only one here.
    if (down == 0 || up == 0) ++locks->one_sided_count;
  }
  clk_charge(env_counter(env), units);
  if (*locks_p) mem_free(env->allocator, locks_p);
  *locks_p = locks;
  return 0;
}

void mip_free_variable_locks(Environment *env, VariableLocks **locks_p) {
  if (locks_p && *locks_p) mem_free(env->allocator, locks_p);
}
