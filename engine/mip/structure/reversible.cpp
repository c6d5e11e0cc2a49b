// reversible: reversible arrays (see reversible.h).
#include "mip/structure/reversible.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "runtime/runtime.h"

void mip_revarray_init(ReversibleArray *a) {
  if (!a) return;
  std::memset(a, 0, sizeof(*a));
}

// A failed take returns at once and leaves the blocks taken so far in the record for release to
// hand back. This relies on init having run first: its nulls are how release recognises a block
// that was not taken.
int mip_revarray_setup(Environment *env, ReversibleArray *a, int n, double *values) {
  a->size = n;
  a->values = values;
  a->changed_count = a->undone_count = a->mark = 0;
  const size_t k = static_cast<size_t>(n > 0 ? n : 0);
  void *block = nullptr;
  int st = mem_take_scratch_block(env, env->scratch, &block, 4 * k, 0);
  if (st) return st;
  a->changed_index = static_cast<int *>(block);
  block = nullptr;
  if ((st = mem_take_scratch_block(env, env->scratch, &block, 4 * k, 0))) return st;
  a->position = static_cast<int *>(block);
  // Every lookup must start from a valid slot number, because set and prior_value use position[i]
  // as an index without a range check of their own.
  if (k) std::memset(a->position, 0, 4 * k);
  block = nullptr;
  if ((st = mem_take_scratch_block(env, env->scratch, &block, 8 * k, 0))) return st;
  a->saved_value = static_cast<double *>(block);
  return 0;
}

void mip_revarray_release(Environment *env, ReversibleArray *a) {
  a->changed_count = a->undone_count = a->mark = 0;
  // Blocks go back in the reverse of the order in which setup took them, as a stack requires.
  if (a->saved_value) mem_return_scratch_block(env->scratch, &a->saved_value);
  if (a->position) mem_return_scratch_block(env->scratch, &a->position);
  if (a->changed_index) mem_return_scratch_block(env->scratch, &a->changed_index);
}

void mip_revarray_set(ReversibleArray *a, int i, double v) {
  int k = a->position[i];
  if (!(k < a->changed_count && a->changed_index[k] == i)) {
    k = a->changed_count++;
    a->position[i] = k;
    a->changed_index[k] = i;
    a->saved_value[k] = a->values[i];
    a->values[i] = v;
    return;
  }
  // Slot k leaves the marked prefix by trading places with its last slot. With mark 3 and indices
  // 5, 8, 2, a new value for 5 gives 2, 8, 5 and mark 2. The saved value moves along, so undo
  // still restores the first one.
  if (std::fabs(a->values[i] - v) > 0 && k < a->mark) {
    const int last = a->mark - 1;
    if (k < last) {
      const int other = a->changed_index[last];
      std::swap(a->changed_index[k], a->changed_index[last]);
      std::swap(a->saved_value[k], a->saved_value[last]);
      a->position[i] = last;
      a->position[other] = k;
    }
    --a->mark;
  }
  a->values[i] = v;
}

double mip_revarray_prior_value(const ReversibleArray *a, int i) {
  const int k = a->position[i];
  if (k < a->changed_count && a->changed_index[k] == i) return a->saved_value[k];
  return a->values[i];
}

void mip_revarray_undo(ReversibleArray *a, WorkCounter *counter) {
  const int n = a->changed_count;
  // An index holds one slot at most, so the order of the swaps does not matter.
  for (int k = 0; k < n; ++k) std::swap(a->values[a->changed_index[k]], a->saved_value[k]);
  a->undone_count = n;
  a->changed_count = 0;
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
}

void mip_revarray_reset(ReversibleArray *a) { a->changed_count = a->undone_count = a->mark = 0; }

void mip_revarray_mark(ReversibleArray *a) { a->mark = a->changed_count; }
