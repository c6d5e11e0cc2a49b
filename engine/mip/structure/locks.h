// locks: per column, the rows that may become violated when the column
// moves down (down-locks) and when it moves up (up-locks).
//
// A column without down-locks can be decreased (rounded down) without losing the
// feasibility of any row, and likewise upwards.  The counts are a snapshot of the
// problem's column-wise matrix (structural columns, then the range columns of
// ranged rows) at build time; nothing updates them later.  The record and both
// arrays are one allocation of the environment's allocator: freeing the record
// frees everything.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

struct VariableLocks {
  int32_t *down_locks;      // [columns] rows that block decreasing the column
  int32_t *up_locks;        // [columns] rows that block increasing the column
  int32_t one_sided_count;  // columns with no down-lock or no up-lock (or neither)
};

// Builds the locks of the problem's matrix into *locks_p (an older block there is
// freed first on success).  0, or 1001 when the block cannot be sized or
// allocated; the slot is then left as it was.
int mip_build_variable_locks(Environment *env, VariableLocks **locks_p, vrnlp *lp);
// Frees the block and nulls the slot; a null slot content is ignored.
void mip_free_variable_locks(Environment *env, VariableLocks **locks_p);

// Queries; no range checks: the column must be below the matrix's column count
// at build time.
inline int mip_locks_down(const VariableLocks *locks, int column) { return locks->down_locks[column]; }
inline int mip_locks_up(const VariableLocks *locks, int column) { return locks->up_locks[column]; }
inline bool mip_locks_can_decrease(const VariableLocks *locks, int column) { return locks->down_locks[column] == 0; }
inline bool mip_locks_can_increase(const VariableLocks *locks, int column) { return locks->up_locks[column] == 0; }
inline bool mip_locks_roundable(const VariableLocks *locks, int column) {
  return locks->down_locks[column] == 0 || locks->up_locks[column] == 0;
}
inline int mip_locks_one_sided_count(const VariableLocks *locks) { return locks->one_sided_count; }
