// cone_disaggregation: copying and freeing the cone-disaggregation record.
#include "problem/quadratic/cone_disaggregation.h"

#include <cstring>

#include "runtime/runtime.h"

namespace {

// A copy of n elements of src (null for a null source or n <= 0); *ok cleared
// when the allocation fails.  Adds the copied bytes to *bytes.
template <typename T>
T *copy_array(Allocator *a, const T *src, int64_t n, bool *ok, uint64_t *bytes) {
  // Returning here leaves *ok untouched, so an array the source lacks stays absent in the copy and
  // does not count as a failure.
  if (!src || n <= 0) return nullptr;
  auto *dst = static_cast<T *>(mem_alloc(a, static_cast<size_t>(n) * sizeof(T)));
  if (!dst) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(T));
  *bytes += static_cast<uint64_t>(n) * sizeof(T);
  return dst;
}

}  // namespace

void qc_free_cone_disaggregation(Environment *env, ConeDisaggregation **slot) {
  if (!slot || !*slot) return;
  Allocator *a = env ? env->allocator : mem_default_allocator();
  ConeDisaggregation *d = *slot;
  // The arrays go before the record, since their pointers are read from it.
  mem_free(a, &d->source_map);
  mem_free(a, &d->kept_beg);
  mem_free(a, &d->col_list);
  mem_free(a, &d->entry_val);
  mem_free(a, &d->cone_const);
  mem_free(a, &d->cone_head);
  mem_free(a, &d->cone_row);
  mem_free(a, &d->special_col);
  mem_free(a, &d->kind);
  mem_free(a, slot);
}

int qc_copy_cone_disaggregation(Environment *env, ConeDisaggregation **dst_slot, const ConeDisaggregation *src) {
  if (!src) {
    qc_free_cone_disaggregation(env, dst_slot);
    return 0;
  }
  Allocator *a = env ? env->allocator : mem_default_allocator();
  auto *d = static_cast<ConeDisaggregation *>(mem_calloc(a, 1, sizeof(ConeDisaggregation)));
  if (!d) return VRNERR_NO_MEMORY;
  *d = *src;
  // The struct assignment left d pointing at src's arrays; with the pointers nulled, the failure
  // path below frees only what d itself owns.
  d->source_map = d->col_list = d->cone_head = d->special_col = d->kind = d->cone_row = nullptr;
  d->kept_beg = nullptr;
  d->entry_val = d->cone_const = nullptr;
  bool ok = true;
  uint64_t bytes = 0;
  // The last element of kept_beg is the total length: with kept_count 2 and kept_beg {0, 3, 7}, 7
  // entries are copied. Without kept_beg the count is 0, and col_list and entry_val stay null in
  // the copy.
  const int64_t entries = src->kept_beg ? src->kept_beg[src->kept_count] : 0;
  d->source_map = copy_array(a, src->source_map, src->added_cols, &ok, &bytes);
  d->kept_beg = copy_array(a, src->kept_beg, static_cast<int64_t>(src->kept_count) + 1, &ok, &bytes);
  d->col_list = copy_array(a, src->col_list, entries, &ok, &bytes);
  d->entry_val = copy_array(a, src->entry_val, entries, &ok, &bytes);
  d->cone_const = copy_array(a, src->cone_const, src->cone_count, &ok, &bytes);
  d->cone_head = copy_array(a, src->cone_head, src->cone_count, &ok, &bytes);
  d->special_col = copy_array(a, src->special_col, src->cone_count, &ok, &bytes);
  d->kind = copy_array(a, src->kind, src->cone_count, &ok, &bytes);
  d->cone_row = copy_array(a, src->cone_row, src->cone_count, &ok, &bytes);
  // copy_array only ever clears ok, so one test covers all the copies.
  if (!ok) {
    qc_free_cone_disaggregation(env, &d);
    return VRNERR_NO_MEMORY;
  }
  // One work unit per four bytes: 7 columns and 7 values take 28 + 56 = 84 bytes, charged as 21.
  clk_charge(env ? env_counter(env) : clk_get_default_counter(), bytes / 4);
  // The old record is released only once the copy is complete, which keeps the slot unchanged on
  // failure and lets src be the record it holds.
  qc_free_cone_disaggregation(env, dst_slot);
  *dst_slot = d;
  return 0;
}
