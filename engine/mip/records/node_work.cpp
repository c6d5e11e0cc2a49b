// node_work: the pool of per-node work arrays of a search thread.
#include "mip/records/node_work.h"

#include "mip/records/search_record.h"
#include "runtime/runtime.h"

namespace {

// The values index block_bytes, so their order must match the sizes set in mip_tmp_create; head_of
// maps the same values to the list heads.
enum List { COL_DOUBLES, COL_INTS, COL_INTS2, SOS_INTS, COL_WORDS };

// Bytes of a request for k elements of `width` bytes; `small` is the count
// below which the request is served by an 8-byte block.
int64_t request_bytes(int64_t k, int width, int64_t small) {
  // Counts below small, zero and negative ones included, ask for 8 bytes, because a free block
  // must have room for its link. For 4-byte elements, counts 1 and 2 both give 8 and count 3 gives
  // 12.
  if (k < small) return 8;
  // The -1 for an overflowing product equals no block size, since those are at least 8, so get
  // returns null and put does nothing.
  if (k > INT64_MAX / width) return -1;
  return k * width;
}

TempFreeBlock **head_of(TempArrayPool *pool, List list) {
  switch (list) {
    case COL_DOUBLES: return &pool->col_doubles;
    case COL_INTS: return &pool->col_ints;
    case COL_INTS2: return &pool->col_ints2;
    case SOS_INTS: return &pool->sos_ints;
    default: return &pool->col_words;
  }
}

// Takes the head of the list. With an empty list, a new block is first linked in as its only
// entry, so new and reused blocks leave by the same path.
void *get(Environment *env, TempArrayPool *pool, List list, int64_t bytes) {
  if (pool == nullptr || bytes != pool->block_bytes[list]) return nullptr;
  TempFreeBlock **head = head_of(pool, list);
  if (*head == nullptr) {
    if (static_cast<uint64_t>(bytes) > SIZE_MAX - 16) return nullptr;
    auto *b = static_cast<TempFreeBlock *>(mem_alloc(env->allocator, static_cast<size_t>(bytes)));
    if (b == nullptr) return nullptr;
    b->next = nullptr;
    *head = b;
  }
  TempFreeBlock *b = *head;
  *head = b->next;
  // Nothing is cleared: the first 8 bytes still hold the link, so the caller must write an element
  // before reading it.
  return b;
}

// Pushes the block on the front, so the block put back last is handed out first. On a wrong count
// the caller keeps both pointer and block. The two int lists have equal block sizes, so the size
// test does not tell them apart.
template <class T> void put(TempArrayPool *pool, List list, T **block, int64_t bytes) {
  if (pool == nullptr || block == nullptr || *block == nullptr || bytes != pool->block_bytes[list]) return;
  TempFreeBlock **head = head_of(pool, list);
  auto *b = reinterpret_cast<TempFreeBlock *>(*block);
  b->next = *head;
  *head = b;
  *block = nullptr;
}

void free_list(Environment *env, TempFreeBlock **head) {
  while (*head != nullptr) {
    // The link lies inside the block, so the head must move on before the block is freed.
    TempFreeBlock *b = *head;
    *head = b->next;
    mem_free(env->allocator, &b);
  }
}

}  // namespace

int mip_tmp_create(Environment *env, MipSearchRecord *search, int rows, int columns, int sos_sets) {
  // The zeroed allocation makes all five list heads null, which means empty; no block is allocated
  // until the first get.
  auto *pool = static_cast<TempArrayPool *>(mem_calloc(env->allocator, 1, sizeof(TempArrayPool)));
  if (pool == nullptr) return VRNERR_NO_MEMORY;
  pool->rows = rows;
  pool->columns = columns;
  pool->sos_sets = sos_sets;
  // Widened to 64 bits so that the products cannot overflow an int: 300,000,000 columns need
  // 2,400,000,000 bytes of doubles.
  int64_t c = columns, s = sos_sets;
  // These sizes must agree with request_bytes for a count equal to the dimension. With 2 columns
  // both give 16 bytes of doubles and 8 of ints.
  pool->block_bytes[COL_DOUBLES] = c < 2 ? 8 : 8 * c;
  pool->block_bytes[COL_INTS] = c < 3 ? 8 : 4 * c;
  pool->block_bytes[COL_INTS2] = c < 3 ? 8 : 4 * c;
  pool->block_bytes[SOS_INTS] = s < 3 ? 8 : 4 * s;
  pool->block_bytes[COL_WORDS] = c < 2 ? 8 : 8 * c;
  search->temp_arrays = pool;
  return 0;
}

// Frees what lies on the lists; a block still out with a user is not reached, so it must be put
// back first.
void mip_tmp_free(Environment *env, TempArrayPool **pool_p) {
  if (pool_p == nullptr || *pool_p == nullptr) return;
  TempArrayPool *pool = *pool_p;
  free_list(env, &pool->col_doubles);
  free_list(env, &pool->col_ints);
  free_list(env, &pool->col_ints2);
  free_list(env, &pool->sos_ints);
  free_list(env, &pool->col_words);
  mem_free(env->allocator, pool_p);
}

double *mip_tmp_get_col_doubles(Environment *env, TempArrayPool *pool, int64_t count) {
  return static_cast<double *>(get(env, pool, COL_DOUBLES, request_bytes(count, 8, 1)));
}
void mip_tmp_put_col_doubles(TempArrayPool *pool, double **block, int64_t count) {
  put(pool, COL_DOUBLES, block, request_bytes(count, 8, 1));
}
int32_t *mip_tmp_get_col_ints(Environment *env, TempArrayPool *pool, int64_t count) {
  return static_cast<int32_t *>(get(env, pool, COL_INTS, request_bytes(count, 4, 2)));
}
void mip_tmp_put_col_ints(TempArrayPool *pool, int32_t **block, int64_t count) {
  put(pool, COL_INTS, block, request_bytes(count, 4, 2));
}
int32_t *mip_tmp_get_col_ints2(Environment *env, TempArrayPool *pool, int64_t count) {
  return static_cast<int32_t *>(get(env, pool, COL_INTS2, request_bytes(count, 4, 2)));
}
void mip_tmp_put_col_ints2(TempArrayPool *pool, int32_t **block, int64_t count) {
  put(pool, COL_INTS2, block, request_bytes(count, 4, 2));
}
int32_t *mip_tmp_get_sos_ints(Environment *env, TempArrayPool *pool, int64_t count) {
  return static_cast<int32_t *>(get(env, pool, SOS_INTS, request_bytes(count, 4, 2)));
}
void mip_tmp_put_sos_ints(TempArrayPool *pool, int32_t **block, int64_t count) {
  put(pool, SOS_INTS, block, request_bytes(count, 4, 2));
}
int64_t *mip_tmp_get_col_words(Environment *env, TempArrayPool *pool, int64_t count) {
  return static_cast<int64_t *>(get(env, pool, COL_WORDS, request_bytes(count, 8, 1)));
}
void mip_tmp_put_col_words(TempArrayPool *pool, int64_t **block, int64_t count) {
  put(pool, COL_WORDS, block, request_bytes(count, 8, 1));
}
