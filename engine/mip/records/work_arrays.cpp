// work_arrays: the work arrays of a search record (see work_arrays.h).
#include "mip/records/work_arrays.h"

#include "mip/records/search_record.h"
#include "runtime/runtime.h"

namespace {

// Lends out scratch arrays owned by a search record and reused between requests. Each accessor
// gets the holder from work_of, which creates it zeroed on first use, then enlarges the chosen
// array if it is too short. A repeated request for the same array can return the same memory, and
// a larger one can free what an earlier pointer refers to, so callers must not hold on to pointers
// across requests. Only the row order entries keep their contents when their array grows.
SearchWorkArrays *work_of(Environment *env, MipSearchRecord *search) {
  if (!search) return nullptr;
  if (!search->work)
    search->work = static_cast<SearchWorkArrays *>(mem_calloc(env->allocator, 1, sizeof(SearchWorkArrays)));
  return search->work;
}

template <class T> T *grown(Environment *env, T **array, int64_t *capacity, int64_t count) {
  // Even a request for nothing yields a usable array of one entry.
  if (count < 1) count = 1;
  if (*array && *capacity >= count) return *array;
  // Grow by half again, so that a slowly growing problem does not reallocate at every node.
  int64_t want = count + count / 2;
  // Allocated before the old array is freed, so a failure leaves that one intact. Its contents are
  // not copied over.
  T *fresh = mem_alloc_n<T>(env, want);
  if (!fresh) return nullptr;
  mem_free(env->allocator, array);
  *array = fresh;
  *capacity = want;
  return fresh;
}

}  // namespace

double *mip_work_doubles(Environment *env, MipSearchRecord *search, SearchWorkDoubles kind, int64_t count) {
  SearchWorkArrays *w = work_of(env, search);
  if (!w || kind < 0 || kind >= MIP_WORK_DOUBLE_KINDS) return nullptr;
  return grown(env, &w->doubles[kind], &w->double_capacity[kind], count);
}

int32_t *mip_work_statuses(Environment *env, MipSearchRecord *search, int64_t count) {
  SearchWorkArrays *w = work_of(env, search);
  if (!w) return nullptr;
  return grown(env, &w->statuses, &w->status_capacity, count);
}

int32_t *mip_work_ints(Environment *env, MipSearchRecord *search, SearchWorkInts kind, int64_t count) {
  SearchWorkArrays *w = work_of(env, search);
  if (!w || kind < 0 || kind >= MIP_WORK_INT_KINDS) return nullptr;
  return grown(env, &w->ints[kind], &w->int_capacity[kind], count);
}

int64_t *mip_work_words(Environment *env, MipSearchRecord *search, SearchWorkWords kind, int64_t count) {
  SearchWorkArrays *w = work_of(env, search);
  if (!w || kind < 0 || kind >= MIP_WORK_WORD_KINDS) return nullptr;
  return grown(env, &w->words[kind], &w->word_capacity[kind], count);
}

RowOrderEntry *mip_work_row_order(Environment *env, MipSearchRecord *search, int slot) {
  SearchWorkArrays *w = work_of(env, search);
  if (!w || slot < 0) return nullptr;
  RowOrderMemo &memo = w->row_order;
  if (slot >= memo.slots) {
    // Slot 4 in an empty memo gives 4 + 1 + 2 = 7 slots; the new ones start zeroed.
    const int want = slot + 1 + slot / 2;
    auto *fresh = static_cast<RowOrderEntry *>(mem_calloc(env->allocator, static_cast<size_t>(want), sizeof(RowOrderEntry)));
    if (!fresh) return nullptr;
    // The entries' blocks move along by pointer, so only the old entry array is freed afterwards.
    for (int k = 0; k < memo.slots; ++k) fresh[k] = memo.entry[k];
    mem_free(env->allocator, &memo.entry);
    memo.entry = fresh;
    memo.slots = want;
  }
  return &memo.entry[slot];
}

void mip_work_free(Environment *env, SearchWorkArrays **work_p) {
  if (!work_p || !*work_p) return;
  SearchWorkArrays *w = *work_p;
  // Each entry owns its block, which must be freed while the entry array still exists.
  for (int k = 0; k < w->row_order.slots; ++k) mem_free(env->allocator, &w->row_order.entry[k].block);
  mem_free(env->allocator, &w->row_order.entry);
  for (double *&a : w->doubles) mem_free(env->allocator, &a);
  mem_free(env->allocator, &w->statuses);
  for (int32_t *&a : w->ints) mem_free(env->allocator, &a);
  for (int64_t *&a : w->words) mem_free(env->allocator, &a);
  mem_free(env->allocator, work_p);
}
