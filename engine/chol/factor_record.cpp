// factor_record: creation and release of the supernodal factor record.  The
// per-thread storage (relative index, scratch index, dense scratch of G doubles
// per thread) is sized here once, so that neither the factorization nor the
// solves allocate per panel.  G = max(2·dim, 13664, 2·m), at least 8, raised by
// 2 when G mod 4 = 2.
#include <cstring>

#include "chol/cholint.h"
#include "runtime/runtime.h"

namespace {

// Counts below 1 are raised to 1, so an empty problem still gets a real allocation and a null
// result can only mean failure.
template <class T> T *alloc_array(Environment *env, int64_t n, bool cleared) {
  if (n < 1) n = 1;
  return static_cast<T *>(cleared ? mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(T))
                                  : mem_alloc_array(env, n, sizeof(T)));
}

}  // namespace

// Once the record exists it is stored in *holder, even if a later allocation fails, so on an error
// return the caller passes the holder to chol_free_factor to release what was built.
int chol_create_factor(Environment *env, SupernodalFactor **holder, int32_t m, int32_t dim, int32_t threads) {
  *holder = nullptr;
  if (m < 0 || dim < 0 || threads < 1) return VRNERR_NO_MEMORY;
  // Zeroed memory leaves members not yet reached null or 0, which the guards and loop bounds of
  // chol_free_factor depend on.
  auto *f = static_cast<SupernodalFactor *>(mem_calloc(env->allocator, 1, sizeof(SupernodalFactor)));
  if (!f) return VRNERR_NO_MEMORY;
  *holder = f;
  f->dim = dim;
  f->num_rows = m;
  f->threads = threads;
  f->memory_emphasis = env->lp_params && env->lp_params->memoryemphasis ? 1 : 0;
  f->pivot_ratio = 1.0;
  f->min_pivot = 1e75;
  const int64_t big = dim > m ? dim : m;
  f->col_rows = alloc_array<int32_t *>(env, dim, true);
  f->col_count = alloc_array<int32_t>(env, dim, false);
  // One entry more than the columns; dim is widened before the addition so that the largest
  // int32_t cannot overflow.
  f->col_start = alloc_array<int64_t>(env, int64_t{dim} + 1, true);
  f->update_start = alloc_array<int64_t>(env, int64_t{dim} + 1, true);
  f->perm = alloc_array<int32_t>(env, big, false);
  f->iperm = alloc_array<int32_t>(env, big, false);
  f->pivots = alloc_array<double>(env, dim, true);
  f->snode_link = alloc_array<int32_t>(env, dim, true);
  f->panel_map = alloc_array<int32_t>(env, dim, true);
  f->diag_ref = alloc_array<double>(env, dim, true);
  if (f->memory_emphasis) {
    f->ooc = static_cast<OutOfCoreStore *>(mem_alloc(env->allocator, sizeof(OutOfCoreStore)));
    if (f->ooc) chol_ooc_init(f->ooc);
  }
  bool ok = (!f->memory_emphasis || f->ooc) && f->col_rows && f->col_count && f->col_start && f->update_start &&
            f->perm && f->iperm &&
            f->pivots && f->snode_link && f->panel_map && f->diag_ref;
  // With one thread these three stay null and do not count as a failure.
  if (threads > 1) {
    f->task_start = alloc_array<int32_t>(env, dim, true);
    f->task_end = alloc_array<int32_t>(env, dim, true);
    f->done = alloc_array<int32_t>(env, dim, true);
    ok = ok && f->task_start && f->task_end && f->done;
  }
  // Per-thread arrays; the counts must not overflow a signed 64-bit size.
  const int64_t slices_n = int64_t{threads} * dim, slices_n1 = int64_t{threads} * (int64_t{dim} + 1);
  // With dim = 5000 and m = 7001, 10000 is raised to 13664, then to 14002; 14002 mod 4 is 2, so g
  // ends at 14004.
  int64_t g = 2 * int64_t{dim};
  if (g < 13664) g = 13664;
  if (g < 2 * int64_t{m}) g = 2 * int64_t{m};
  if (g < 8) g = 8;
  // Every candidate is even, so this makes g a multiple of 4 doubles, or 32 bytes, and each
  // thread's slice keeps the 32-byte alignment of the base.
  if (g % 4 == 2) g += 2;
  f->dense_scratch_len = g;
  // Dividing the limit avoids computing g * threads * 8, which could itself overflow.
  if (g > INT64_MAX / 8 / threads) return VRNERR_NO_MEMORY;
  f->rel_index = alloc_array<int32_t>(env, slices_n, true);
  f->scratch_index = alloc_array<int32_t>(env, slices_n1, true);
  f->scratch_values = static_cast<double *>(
      mem_alloc_aligned(env->allocator, 32, static_cast<size_t>(g * threads) * sizeof(double)));
  if (f->scratch_values) std::memset(f->scratch_values, 0, static_cast<size_t>(g * threads) * sizeof(double));
  ok = ok && f->rel_index && f->scratch_index && f->scratch_values;
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(dim));
  return ok ? 0 : VRNERR_NO_MEMORY;
}

void chol_free_factor(Environment *env, SupernodalFactor **holder) {
  SupernodalFactor *f = holder ? *holder : nullptr;
  if (!f) return;
  Allocator *a = env->allocator;
  if (f->workers) chol_free_factor_structure(env, &f->workers);
  if (f->ooc) {
    chol_ooc_close(f->ooc, env_counter(env));
    chol_ooc_release(env, f->ooc);
    mem_free(a, &f->ooc);
  }
  uint64_t units = 0;
  // Row lists are owned by the first column of each supernode.
  if (f->col_rows && f->snode_link) {
    // While the links are still the zeros set at creation, column 0 counts as its own supernode
    // and all later columns are skipped.
    for (int32_t j = 0; j < f->dim; ++j) {
      ++units;
      const int32_t link = f->snode_link[j];
      if (link < j) continue;   // a later column of a supernode (its link names the first)
      mem_free(a, &f->col_rows[j]);
      // A first column's link names the last column of its supernode: with snode_link[3] = 5, row
      // list 3 is freed, 1 + 2 units are counted and the loop resumes at column 6.
      if (link > j) {
        units += static_cast<uint64_t>(link - j);
        j = link;
      }
    }
  }
  // The per-update arrays must go before the pointer tables that hold them, and any of the tables
  // may be null.
  for (int32_t k = 0; k < f->max_updates; ++k) {
    if (f->update_index) mem_free(a, &f->update_index[k]);
    if (f->update_w) mem_free(a, &f->update_w[k]);
    if (f->update_beta) mem_free(a, &f->update_beta[k]);
  }
  mem_free(a, &f->update_capacity);
  mem_free(a, &f->update_len);
  mem_free(a, &f->update_index);
  mem_free(a, &f->update_w);
  mem_free(a, &f->update_beta);
  mem_free(a, &f->values);
  mem_free(a, &f->col_rows);
  mem_free(a, &f->col_count);
  mem_free(a, &f->col_start);
  mem_free(a, &f->update_start);
  mem_free(a, &f->update_src);
  mem_free(a, &f->update_pos);
  mem_free(a, &f->pivots);
  mem_free(a, &f->diag_ref);
  mem_free(a, &f->perm);
  mem_free(a, &f->iperm);
  mem_free(a, &f->snode_link);
  mem_free(a, &f->panel_map);
  mem_free(a, &f->task_start);
  mem_free(a, &f->task_end);
  mem_free(a, &f->done);
  mem_free(a, &f->rel_index);
  mem_free(a, &f->scratch_index);
  mem_free(a, &f->scratch_values);
  // The record goes last, since every call above reads its members; the work is charged from the
  // local count.
  mem_free(a, holder);
  clk_charge(env_counter(env), units);
}
