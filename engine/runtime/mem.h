// mem: allocator objects, the environment allocation calls and the pools.
//
// Every block of the engine comes from an Allocator.  The environment calls hand
// out 16-byte aligned blocks: the byte just before a block holds the distance d
// (1..16, or 1..alignment for mem_alloc_aligned) back to the start of the
// underlying allocation, so freeing computes that start as block - d.
#pragma once

#include <cstddef>
#include <cstdint>

struct Environment;

// An allocator object: a table of operations, each taking the allocator itself.
struct Allocator {
  Allocator *self;                                        // the object to be called
  void *(*alloc)(Allocator *self, size_t bytes);          // block or null
  void *(*calloc)(Allocator *self, size_t count, size_t size);  // zeroed block or null
  void *(*aligned_alloc)(Allocator *self, size_t alignment, size_t bytes);  // power-of-two aligned
  void *(*realloc)(Allocator *self, void *block, size_t bytes);  // null keeps the old block valid
  void (*free)(Allocator *self, void *block);             // releases a block
  union {
    int32_t failure_count;   // failure-counting kind: allocations that returned null
    Allocator *parent;       // autoclean decorator: allocator it takes blocks from
  } u;                       // kind-specific seventh word
};

// The autoclean decorator: remembers every block it hands out (newest first).
struct AutocleanAllocator {
  Allocator base;            // operations; base.u.parent is the parent allocator
  void *head;                // newest outstanding block's link, or null
};

// Process-wide plain allocator from which root environments are taken.
Allocator *mem_default_allocator();

void mem_init_counting_allocator(Allocator *a);
int32_t mem_take_failure_count(Allocator *a);

// Environment allocation calls (16-byte aligned, header byte before the block).
void *mem_alloc(Allocator *a, size_t bytes);
void *mem_calloc(Allocator *a, size_t count, size_t size);
void *mem_realloc(Allocator *a, void *block, size_t bytes);
void *mem_alloc_aligned(Allocator *a, size_t alignment, size_t bytes);
void mem_release(Allocator *a, void *block);
void mem_free(Allocator *a, void *block_p);   // block_p: address of a block pointer; nulled
void mem_free_env(Environment *env, void *block_p);
Allocator *mem_env_allocator(Environment *env);   // the environment's allocator

// An array of n entries of `size` bytes (at least one entry) from the
// environment's allocator; null when out of memory or when the size overflows.
void *mem_alloc_array(Environment *env, int64_t n, size_t size);
template <class T> inline T *mem_alloc_n(Environment *env, int64_t n) {
  return static_cast<T *>(mem_alloc_array(env, n, sizeof(T)));
}

bool mem_add_size(size_t *total, int pairs, ...);

// Resizes *p to n entries of T (at least one) through a; false, with *p
// unchanged, when out of memory or when the size overflows.
template <class T> inline bool mem_resize_n(Allocator *a, T **p, int64_t n) {
  if (n < 1) n = 1;
  size_t bytes = 0;
  if (!mem_add_size(&bytes, 1, sizeof(T), static_cast<size_t>(n))) return false;
  const size_t want = static_cast<size_t>(n) * sizeof(T);
  void *q = *p ? mem_realloc(a, *p, want) : mem_alloc(a, want);
  if (!q) return false;
  *p = static_cast<T *>(q);
  return true;
}

// Typed helper over mem_free: frees *p and nulls it.
template <class T> inline void mem_free_ptr(Allocator *a, T **p) { mem_free(a, static_cast<void *>(p)); }

// A block of n entries (at least one) from the environment's allocator,
// freed with the object; p is null when memory failed.
template <class T>
struct MemBlock {
  Allocator *a;
  T *p;
  MemBlock(Environment *env, int64_t n) : a(mem_env_allocator(env)), p(mem_alloc_n<T>(env, n < 1 ? 1 : n)) {}
  ~MemBlock() { mem_free(a, &p); }
  MemBlock(const MemBlock &) = delete;
  MemBlock &operator=(const MemBlock &) = delete;
};

// A list of plain entries in a block from the environment's allocator that
// grows as entries arrive; freed with the object.  An entry that cannot be
// had marks the list failed (its entries so far stay).
template <class T>
struct MemList {
  Allocator *a;
  T *p = nullptr;
  int64_t n = 0, cap = 0;
  bool failed = false;
  explicit MemList(Environment *env) : a(mem_env_allocator(env)) {}
  ~MemList() { mem_free(a, &p); }
  MemList(const MemList &) = delete;
  MemList &operator=(const MemList &) = delete;
  bool reserve(int64_t want) {
    if (want <= cap) return true;
    const int64_t grown = want > cap * 2 + 8 ? want : cap * 2 + 8;
    if (!mem_resize_n(a, &p, grown)) return !(failed = true);
    cap = grown;
    return true;
  }
  void push(const T &v) {
    if (reserve(n + 1)) p[n++] = v;
  }
  // count copies of v, replacing the entries.
  bool assign(int64_t count, const T &v) {
    n = 0;
    if (!reserve(count > 1 ? count : 1)) return false;
    for (int64_t k = 0; k < count; ++k) p[k] = v;
    n = count;
    return true;
  }
  // The entries [from, to), replacing the entries.
  bool assign(const T *from, const T *to) {
    n = 0;
    if (!reserve(to - from > 1 ? to - from : 1)) return false;
    for (int64_t k = 0; k < to - from; ++k) p[k] = from[k];
    n = to - from;
    return true;
  }
  int64_t size() const { return n; }
  bool empty() const { return n == 0; }
  T &operator[](int64_t k) { return p[k]; }
  const T &operator[](int64_t k) const { return p[k]; }
  T &back() { return p[n - 1]; }
  void clear() { n = 0; }
  void resize_down(int64_t count) { n = n < count ? n : count; }
};

// Overflow-safe size arithmetic: adds sum(round16(size * count)) for `pairs`
// (size, count) pairs given as size_t varargs.  Saturates the total to all ones and
// returns false on overflow.
bool mem_add_size(size_t *total, int pairs, ...);

// int <-> 64-bit array conversions of the classic API.
int mem_dup_int_as_long(Environment *env, int64_t **out, const int *src, int64_t count);
int mem_widen_int_array(Environment *env, int64_t **dst, const int *src, int64_t capacity,
                        int64_t count, bool allocate);
int mem_narrow_long_array(Environment *env, int64_t **src, int *dst, int64_t count);
int util_narrow_to_int(int64_t value, int *out);

// Per-environment stacks of reusable scratch blocks.
struct ScratchStack {
  void *plain_head;    // top header of the plain stack (tag 0)
  void *tagged_head;   // top header of the tagged stack (zero-extended blocks)
};
int mem_create_scratch_stack(Environment *env, ScratchStack **out);
int mem_take_scratch_block(Environment *env, ScratchStack *stack, void **out, size_t bytes, int tag);
void mem_return_scratch_block(ScratchStack *stack, void *block_p);
void mem_clear_scratch_stack(Environment *env, ScratchStack *stack);
void mem_free_scratch_stack(Environment *env, ScratchStack **stack_p);

// Thread-safe size-class pool (20 classes of 16-byte units).
struct MemoryPool;
int mem_create_pool(Allocator *a, MemoryPool **out, size_t first_chunk_bytes, int round_pow2);
int mem_alloc_from_pool(Allocator *a, MemoryPool *pool, void **out, size_t bytes);
void mem_free_to_pool(MemoryPool *pool, void *block_p, size_t bytes);
int mem_realloc_in_pool(Allocator *a, MemoryPool *pool, void *block, size_t old_bytes, void **out,
                        size_t new_bytes);
void mem_reset_pool(MemoryPool *pool);
void mem_merge_pool(MemoryPool *target, MemoryPool *source);
void mem_destroy_pool(Allocator *a, MemoryPool **pool_p);

// Autoclean decorator.
void mem_init_autoclean_allocator(AutocleanAllocator *a, Allocator *parent);
void mem_free_autoclean_blocks(AutocleanAllocator *a);
bool mem_autoclean_is_empty(const AutocleanAllocator *a);

// Per-thread current allocator (used by the XML parser's memory hooks).
int mem_create_thread_allocator_key();
void mem_delete_thread_allocator_key();
Allocator *mem_swap_thread_allocator(Allocator *a);
void mem_restore_thread_allocator(Allocator *previous);
void *mem_thread_alloc(size_t bytes);
void *mem_thread_calloc(size_t count, size_t size);
void *mem_thread_aligned_alloc(size_t alignment, size_t bytes);
void *mem_thread_realloc(void *block, size_t bytes);
void mem_thread_free(void *block);
