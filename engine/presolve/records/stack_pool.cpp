// stack_pool: the chunked pool of postsolve records.
//
// Records and their payloads are handed out from chunks that live as long as
// the presolve record; nothing is freed one by one.  A record chunk holds
// record_capacity full-size slots; a payload request that does not fit the
// rest of the current payload chunk (used + n must stay strictly below the
// capacity) opens a new chunk of max(capacity, n) entries.  A failed chunk
// allocation leaves the current chunk pointer null so that the next request
// tries again, and the record that asked is never linked: nothing is half
// pushed.
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>

#include "runtime/runtime.h"

namespace {

// Chains a new block of `bytes` on the record's chunk list; null on failure
// (nothing obtained is kept).
void *new_chunk(Environment *env, PresolveRecord *rec, size_t bytes) {
  PoolChunkLink *link = static_cast<PoolChunkLink *>(mem_alloc(env->allocator, sizeof(PoolChunkLink)));
  if (!link) return nullptr;
  void *block = mem_alloc(env->allocator, bytes);
  if (!block) {
    mem_free(env->allocator, &link);
    return nullptr;
  }
  link->block = block;
  link->next = rec->pool_chunks;
  rec->pool_chunks = link;
  return block;
}

template <class T>
T *take_payload(Environment *env, PresolveRecord *rec, T **chunk, int64_t *used, int64_t capacity, int64_t n) {
  if (*chunk && *used + n < capacity) {
    T *p = *chunk + *used;
    *used += n;
    return p;
  }
  int64_t size = std::max(capacity, n);
  T *c = static_cast<T *>(new_chunk(env, rec, static_cast<size_t>(size) * sizeof(T)));
  *chunk = c;
  if (!c) return nullptr;
  *used = n;
  return c;
}

}  // namespace

int pre_create_pool(Environment *env, PresolveRecord *rec, int rows, int cols, int64_t nz, double f) {
  PostsolvePool *p = static_cast<PostsolvePool *>(mem_calloc(env->allocator, 1, sizeof(PostsolvePool)));
  if (!p) return 1001;
  p->record_capacity = static_cast<int>((static_cast<double>(rows) + cols) * f) + 1;
  p->double_capacity = p->int_capacity = static_cast<int64_t>(static_cast<double>(nz) * f) + 8;
  rec->pool = p;
  return 0;
}

void pre_free_pool(Environment *env, PresolveRecord *rec) {
  PoolChunkLink *l = rec->pool_chunks;
  while (l) {
    PoolChunkLink *next = l->next;
    mem_free(env->allocator, &l->block);
    mem_free(env->allocator, &l);
    l = next;
  }
  rec->pool_chunks = nullptr;
  rec->stack = nullptr;
  rec->stack_len = 0;
  mem_free(env->allocator, &rec->pool);
}

PostsolveRecord *pre_new_postsolve_record(Environment *env, PresolveRecord *rec, int64_t n) {
  PostsolvePool *p = rec->pool;
  if (!p) return nullptr;
  PostsolveRecord *r = nullptr;
  if (p->record_chunk && p->records_used < p->record_capacity) {
    r = p->record_chunk + p->records_used++;
  } else {
    p->record_chunk = static_cast<PostsolveRecord *>(
        new_chunk(env, rec, static_cast<size_t>(p->record_capacity) * sizeof(PostsolveRecord)));
    if (!p->record_chunk) return nullptr;
    p->records_used = 1;
    r = p->record_chunk;
  }
  r->ints = nullptr;
  r->doubles = nullptr;
  r->next = nullptr;
  if (n > 0) {
    double *d = take_payload(env, rec, &p->double_chunk, &p->doubles_used, p->double_capacity, n);
    if (!d) return nullptr;
    int *i = take_payload(env, rec, &p->int_chunk, &p->ints_used, p->int_capacity, n);
    if (!i) return nullptr;
    r->doubles = d;
    r->ints = i;
  }
  return r;
}

int pre_push_stack_record(Environment *env, PresolveRecord *rec, int64_t n, PostsolveRecord **out) {
  PostsolveRecord *r = pre_new_postsolve_record(env, rec, n);
  if (out) *out = r;
  if (!r) return 1001;
  r->next = rec->stack;
  rec->stack = r;
  ++rec->stack_len;
  return 0;
}

int pre_push_stack_record_filled(Environment *env, PresolveRecord *rec, int64_t n, PostsolveRecord **out, int kind,
                                 int index, double value, double lower, double upper, int count) {
  PostsolveRecord *r = nullptr;
  int st = pre_push_stack_record(env, rec, n, &r);
  if (out) *out = r;
  if (st) return st;
  r->kind = kind;
  r->index = index;
  r->value = value;
  r->lower = lower;
  r->upper = upper;
  r->count = count;
  return 0;
}
