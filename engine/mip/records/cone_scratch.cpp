// cone_scratch: the cone separators' work arrays kept in a MIP object (see
// cone_scratch.h).
#include "mip/records/cone_scratch.h"

#include <new>

#include "mip/records/object.h"
#include "runtime/runtime.h"

namespace {

// Makes *block hold at least n entries (at least one), keeping it when it
// already does.
template <class T>
bool fit(Environment *env, T **block, int64_t *capacity, int64_t n) {
  // With a request of at least 1, a capacity of 0 can never pass the test below.
  if (n < 1) n = 1;
  if (*block && *capacity >= n) return true;
  // The old array goes before the new one is requested, so its entries are lost. The capacity is
  // zeroed too, so that a failed request does not leave the old size recorded.
  mem_free(env->allocator, block);
  *capacity = 0;
  if (!mem_resize_n(env->allocator, block, n)) return false;
  *capacity = n;
  return true;
}

}  // namespace

ConeCutScratch *mip_cone_cut_scratch(Environment *env, MipObject *mip, int *status) {
  *status = 0;
  if (mip->cone_cut_scratch) return mip->cone_cut_scratch;
  void *block = mem_alloc(env->allocator, sizeof(ConeCutScratch));
  if (!block) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  // The allocator hands out raw bytes; constructing in place applies the null and zero defaults
  // that the fit routines test.
  mip->cone_cut_scratch = new (block) ConeCutScratch{};
  return mip->cone_cut_scratch;
}

bool mip_cone_scratch_fit_cut(Environment *env, ConeCutScratch *s, int64_t n) {
  if (s->cut_ind && s->cut_val && s->cut_capacity >= n) return true;
  // The two arrays share one capacity: both grow together.
  int64_t ind_capacity = 0, val_capacity = 0;
  mem_free(env->allocator, &s->cut_ind);
  mem_free(env->allocator, &s->cut_val);
  s->cut_capacity = 0;
  // Either request can fail after the other succeeded. Both arrays are then dropped and
  // cut_capacity stays 0, so the pair never differs in size.
  if (!fit(env, &s->cut_ind, &ind_capacity, n) || !fit(env, &s->cut_val, &val_capacity, n)) {
    mem_free(env->allocator, &s->cut_ind);
    mem_free(env->allocator, &s->cut_val);
    return false;
  }
  s->cut_capacity = ind_capacity;
  return true;
}

bool mip_cone_scratch_fit_flags(Environment *env, ConeCutScratch *s, int64_t n) {
  return fit(env, &s->flags, &s->flag_capacity, n);
}

void mip_clear_cone_cut_scratch(Environment *env, ConeCutScratch *s) {
  if (!s) return;
  mem_free(env->allocator, &s->cut_ind);
  mem_free(env->allocator, &s->cut_val);
  mem_free(env->allocator, &s->flags);
  // The row buffer has its own free routine, which must run before the assignment below overwrites
  // its fields.
  qc_disagg_free_cone_rows_buffer(env, &s->rows);
  *s = ConeCutScratch{};
}

void mip_free_cone_cut_scratch(Environment *env, MipObject *mip) {
  if (!mip || !mip->cone_cut_scratch) return;
  ConeCutScratch *s = mip->cone_cut_scratch;
  mip_clear_cone_cut_scratch(env, s);
  // The scratch was built by placement new, so its destructor is called by hand before the bytes
  // go back.
  s->~ConeCutScratch();
  mem_free(env->allocator, &mip->cone_cut_scratch);
}
