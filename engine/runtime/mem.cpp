// mem: allocator objects, the 16-byte aligned environment allocation calls,
// overflow-safe size arithmetic, int/64-bit array conversion, scratch stacks,
// size-class pools, the autoclean decorator and the per-thread current allocator.
#include "runtime/mem.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <pthread.h>

#include "runtime/env.h"

// Under AddressSanitizer the bytes in front of a block (the padding and the
// distance byte that mem_release reads back) are poisoned while the block
// lives, so that a write just before a block's first element is reported
// where it happens rather than as a bad free later.
#if defined(__SANITIZE_ADDRESS__)
#define VIRNO_MEM_POISON_HEADERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VIRNO_MEM_POISON_HEADERS 1
#endif
#endif
#ifdef VIRNO_MEM_POISON_HEADERS
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr int kStatusNoMemory = 1001;
constexpr int kStatusOverflow32 = 1810;
constexpr int kStatusMutex = 1234;

// --- plain allocator -------------------------------------------------------
void *default_alloc(Allocator *, size_t n) { return std::malloc(n ? n : 1); }
void *default_calloc(Allocator *, size_t count, size_t size) {
  // Without this test count * size could wrap to a small number, and the caller would get a block
  // far shorter than it asked for.
  if (size && count > SIZE_MAX / size) return nullptr;
  size_t n = count * size;
  // A request of 0 bytes becomes 1, so a null result means failure and nothing else.
  void *p = std::malloc(n ? n : 1);
  if (p) std::memset(p, 0, n);
  return p;
}
void *default_aligned_alloc(Allocator *, size_t alignment, size_t n) {
  void *p = nullptr;
  // posix_memalign takes only powers of two that are multiples of the pointer size. Smaller
  // alignments are raised here, and other bad ones make it fail, which ends in null.
  if (alignment < sizeof(void *)) alignment = sizeof(void *);
  if (posix_memalign(&p, alignment, n ? n : 1) != 0) return nullptr;
  return p;
}
// A size of 0 is raised to 1 because realloc with 0 may free the block.
void *default_realloc(Allocator *, void *block, size_t n) { return std::realloc(block, n ? n : 1); }
void default_free(Allocator *, void *block) { std::free(block); }

// self points at the object itself, since every operation is called as a->op(a->self, ...).
Allocator g_default_allocator = {&g_default_allocator, default_alloc, default_calloc,
                                 default_aligned_alloc, default_realloc, default_free, {0}};

// --- failure-counting allocator --------------------------------------------
inline void *count_failure(Allocator *a, void *p) {
  // Only requests that end in null are counted, and the null is still passed on to the caller.
  if (!p) a->u.failure_count++;
  return p;
}
void *counting_alloc(Allocator *a, size_t n) { return count_failure(a, default_alloc(a, n)); }
void *counting_calloc(Allocator *a, size_t c, size_t s) { return count_failure(a, default_calloc(a, c, s)); }
void *counting_aligned_alloc(Allocator *a, size_t al, size_t n) {
  return count_failure(a, default_aligned_alloc(a, al, n));
}
void *counting_realloc(Allocator *a, void *b, size_t n) { return count_failure(a, default_realloc(a, b, n)); }

// self is null in the template: a copy has to name its own address, which
// mem_init_counting_allocator fills in.
const Allocator kCountingTemplate = {nullptr, counting_alloc, counting_calloc, counting_aligned_alloc,
                                     counting_realloc, default_free, {0}};

// --- autoclean decorator -----------------------------------------------------
// Each block is preceded by a link {newer, older}; the object holds the newest.
struct AutocleanLink {
  AutocleanLink *newer;
  AutocleanLink *older;
};
// The caller's block starts right after the link, so a link of 16 bytes keeps whatever 16-byte
// alignment the parent's block has.
static_assert(sizeof(AutocleanLink) == 16, "autoclean link must keep 16-byte alignment");

// The new link becomes the head. The former head gets a way back to it, which lets
// autoclean_unlink take out a block without walking the list.
void autoclean_link(AutocleanAllocator *a, AutocleanLink *l) {
  l->newer = nullptr;
  l->older = static_cast<AutocleanLink *>(a->head);
  if (l->older) l->older->newer = l;
  a->head = l;
}
void autoclean_unlink(AutocleanAllocator *a, AutocleanLink *l) {
  // A link without a newer neighbour is the head, so the head itself has to move on to the older
  // one.
  if (l->newer) l->newer->older = l->older;
  else a->head = l->older;
  if (l->older) l->older->newer = l->newer;
  l->newer = l->older = nullptr;
}
// The cast from base relies on base being the first member of AutocleanAllocator. The parent gets
// 16 extra bytes for the link, and the caller gets the address just past it.
void *autoclean_alloc(Allocator *base, size_t n) {
  auto *a = reinterpret_cast<AutocleanAllocator *>(base);
  Allocator *p = a->base.u.parent;
  if (n > SIZE_MAX - 16) return nullptr;
  auto *l = static_cast<AutocleanLink *>(p->alloc(p->self, n + 16));
  if (!l) return nullptr;
  autoclean_link(a, l);
  return l + 1;
}
void *autoclean_calloc(Allocator *base, size_t count, size_t size) {
  // The limit leaves room for the 16 bytes that autoclean_alloc adds, so neither the product nor
  // the later sum can wrap.
  if (size && count > (SIZE_MAX - 16) / size) return nullptr;
  void *b = autoclean_alloc(base, count * size);
  if (b) std::memset(b, 0, count * size);
  return b;
}
// Every request for aligned memory fails here. mem_alloc_aligned still works over this allocator,
// because it goes through alloc and does the aligning itself.
void *autoclean_aligned_alloc(Allocator *, size_t, size_t) { return nullptr; }
void *autoclean_realloc(Allocator *base, void *block, size_t n) {
  auto *a = reinterpret_cast<AutocleanAllocator *>(base);
  if (!block) return autoclean_alloc(base, n);
  if (n > SIZE_MAX - 16) return nullptr;
  Allocator *p = a->base.u.parent;
  auto *l = static_cast<AutocleanLink *>(block) - 1;
  // The link leaves the list before the parent may move it. Otherwise its neighbours, or head,
  // would keep pointing at memory that realloc has given up.
  autoclean_unlink(a, l);
  auto *nl = static_cast<AutocleanLink *>(p->realloc(p->self, l, n + 16));
  if (!nl) {
    // Relinking puts the block at the head, so after a failed realloc it counts as the newest one.
    autoclean_link(a, l);  // the old block stays valid and owned
    return nullptr;
  }
  autoclean_link(a, nl);
  return nl + 1;
}
void autoclean_free(Allocator *base, void *block) {
  if (!block) return;
  auto *a = reinterpret_cast<AutocleanAllocator *>(base);
  Allocator *p = a->base.u.parent;
  auto *l = static_cast<AutocleanLink *>(block) - 1;
  autoclean_unlink(a, l);
  p->free(p->self, l);
}
const Allocator kAutocleanTemplate = {nullptr, autoclean_alloc, autoclean_calloc, autoclean_aligned_alloc,
                                      autoclean_realloc, autoclean_free, {0}};

// Places a block at `align` past the raw address and records the distance.
// The header in front of a block: closed to every access while the block
// lives (sanitizer builds; nothing otherwise), opened to read it back.
inline void close_header(const unsigned char *block, size_t d) {
#ifdef VIRNO_MEM_POISON_HEADERS
  ASAN_POISON_MEMORY_REGION(block - d, d);
#else
  (void)block;
  (void)d;
#endif
}
inline void open_header(const unsigned char *block) {
#ifdef VIRNO_MEM_POISON_HEADERS
  // The distance byte is opened alone first, since reading it while it is poisoned would itself be
  // reported. Its value then tells how much more to open.
  ASAN_UNPOISON_MEMORY_REGION(block - 1, 1);
  const size_t d = block[-1] == 0 ? 256 : block[-1];
  ASAN_UNPOISON_MEMORY_REGION(block - d, d);
#else
  (void)block;
#endif
}
// d runs from 1 to align and is never 0, so a byte for the distance exists in front of the block
// even when raw is aligned already. With align 16, an address that leaves 8 gives d 8, and one
// that leaves 0 gives d 16.
inline void *place_block(void *raw, size_t align) {
  auto addr = reinterpret_cast<uintptr_t>(raw);
  size_t d = align - (addr % align);
  auto *block = static_cast<unsigned char *>(raw) + d;
  // A byte holds at most 255, so a distance of 256 is stored as 0.
  block[-1] = static_cast<unsigned char>(d == 256 ? 0 : d);
  close_header(block, d);
  return block;
}
// Opens the header of block (it stays open: the block is released or moved).
inline size_t block_distance(const void *block) {
  open_header(static_cast<const unsigned char *>(block));
  // The byte is returned as stored, without turning 0 back into 256. That suffices because
  // mem_alloc_aligned accepts no alignment above 128.
  size_t d = static_cast<const unsigned char *>(block)[-1];
  return d;
}

}  // namespace

Allocator *mem_default_allocator() { return &g_default_allocator; }

// The allocator must not be copied or moved afterwards, because self holds its address.
void mem_init_counting_allocator(Allocator *a) {
  *a = kCountingTemplate;
  a->self = a;
  a->u.failure_count = 0;
}

// Reading also resets the count, so each call reports the failures since the previous one.
int32_t mem_take_failure_count(Allocator *a) {
  int32_t n = a->u.failure_count;
  a->u.failure_count = 0;
  return n;
}

void *mem_alloc(Allocator *a, size_t bytes) {
  if (bytes > SIZE_MAX - 16) return nullptr;
  // place_block moves the start by at most 16 bytes, so 16 extra bytes always leave room for the
  // full request.
  void *raw = a->alloc(a->self, bytes + 16);
  if (!raw) return nullptr;
  return place_block(raw, 16);
}

void *mem_calloc(Allocator *a, size_t count, size_t size) {
  // The bound keeps room for the 16 bytes mem_alloc adds. A size of 0 skips the division.
  if (size && count > (SIZE_MAX - 16) / size) return nullptr;
  size_t n = count * size;
  void *b = mem_alloc(a, n);
  if (b) std::memset(b, 0, n);
  return b;
}

// Unlike the C realloc, a null block is not turned into an allocation: the result is null. On
// failure the old block stays valid and remains the caller's.
void *mem_realloc(Allocator *a, void *block, size_t bytes) {
  if (!block) return nullptr;
  if (bytes > SIZE_MAX - 16) return nullptr;
  size_t d = block_distance(block);
  auto *raw = static_cast<unsigned char *>(block) - d;
  auto *nraw = static_cast<unsigned char *>(a->realloc(a->self, raw, bytes + 16));
  if (!nraw) {
    // block_distance opened the header to read it, so it has to be closed again now that the block
    // lives on.
    close_header(static_cast<unsigned char *>(block), d);   // the old block stays
    return nullptr;
  }
  // The new raw address may leave another remainder modulo 16 than the old one, so the distance is
  // worked out afresh.
  size_t nd = 16 - (reinterpret_cast<uintptr_t>(nraw) % 16);
  // The allocator copied the contents to nraw + d, while the block now starts at nraw + nd. The
  // two ranges can overlap, hence memmove.
  if (nd != d) std::memmove(nraw + nd, nraw + d, bytes);
  // The distance is written after the move, because its byte may still have held contents. With d
  // 8 and nd 16, byte 15 was byte 7 of the old block.
  nraw[nd - 1] = static_cast<unsigned char>(nd);
  close_header(nraw + nd, nd);
  return nraw + nd;
}

// Alignments below 16 are raised to 16. Above 128, or when not a power of two, the request fails.
// The al extra bytes cover the largest distance: an address that leaves 48 modulo 64 moves by 16,
// an aligned one by 64.
void *mem_alloc_aligned(Allocator *a, size_t alignment, size_t bytes) {
  size_t al = alignment < 16 ? 16 : alignment;
  if (al > 128 || (al & (al - 1)) != 0) return nullptr;
  if (bytes > SIZE_MAX - al) return nullptr;
  void *raw = a->alloc(a->self, bytes + al);
  if (!raw) return nullptr;
  return place_block(raw, al);
}

void mem_release(Allocator *a, void *block) {
  if (!block) return;
  // The allocator has to get back the address it handed out, so the distance is taken off again.
  // The block must therefore come from the mem calls that place a header.
  a->free(a->self, static_cast<unsigned char *>(block) - block_distance(block));
}

// block_p is the address of the caller's pointer, passed as void * so that a pointer of any type
// fits. The pointer is nulled, which makes a second call do nothing.
void mem_free(Allocator *a, void *block_p) {
  if (!block_p) return;
  void **p = static_cast<void **>(block_p);
  if (!*p) return;
  mem_release(a, *p);
  *p = nullptr;
}

void mem_free_env(Environment *env, void *block_p) { mem_free(env->allocator, block_p); }
Allocator *mem_env_allocator(Environment *env) { return env->allocator; }

void *mem_alloc_array(Environment *env, int64_t n, size_t size) {
  // Counts below 1, negative ones included, are treated as 1, so the cast to unsigned below never
  // sees a negative number.
  if (n < 1) n = 1;
  if (size && static_cast<uint64_t>(n) > (SIZE_MAX - 16) / size) return nullptr;
  return mem_alloc(env->allocator, static_cast<size_t>(n) * size);
}

// The variable arguments are read as size_t pairs of size and count, so callers have to cast plain
// int constants. Each product is padded to a multiple of 16: 5 entries of 4 bytes add 32, not 20.
bool mem_add_size(size_t *total, int pairs, ...) {
  // SIZE_MAX marks an earlier overflow. It sticks through later calls, so a caller can chain
  // several and test only the last.
  if (*total == SIZE_MAX) return false;
  va_list ap;
  va_start(ap, pairs);
  bool ok = true;
  size_t sum = *total;
  for (int i = 0; i < pairs; ++i) {
    size_t size = va_arg(ap, size_t);
    size_t count = va_arg(ap, size_t);
    if (!ok) continue;
    if (size && count > SIZE_MAX / size) { ok = false; continue; }
    size_t prod = size * count;
    if (prod > SIZE_MAX - 15) { ok = false; continue; }
    prod = (prod + 15) & ~static_cast<size_t>(15);
    if (sum > SIZE_MAX - prod) { ok = false; continue; }
    sum += prod;
  }
  va_end(ap);
  if (!ok || sum == SIZE_MAX) {
    *total = SIZE_MAX;
    return false;
  }
  *total = sum;
  return true;
}

int mem_dup_int_as_long(Environment *env, int64_t **out, const int *src, int64_t count) {
  *out = nullptr;
  if (count < 0 || static_cast<uint64_t>(count) > (SIZE_MAX - 16) / sizeof(int64_t)) return kStatusNoMemory;
  // An empty source still gets a block of its own, so *out is non-null whenever the status is 0.
  size_t bytes = count == 0 ? 1 : static_cast<size_t>(count) * sizeof(int64_t);
  auto *dst = static_cast<int64_t *>(mem_alloc(env->allocator, bytes));
  if (!dst) return kStatusNoMemory;
  for (int64_t i = 0; i < count; ++i) dst[i] = src[i];
  *out = dst;
  return 0;
}

// A negative capacity is a successful no-op that leaves *dst alone. Without allocate, *dst must
// already have room for count entries; with it, count must not exceed capacity.
int mem_widen_int_array(Environment *env, int64_t **dst, const int *src, int64_t capacity, int64_t count,
                        bool allocate) {
  if (capacity < 0) return 0;
  if (allocate) {
    if (static_cast<uint64_t>(capacity) > (SIZE_MAX - 16) / sizeof(int64_t)) return kStatusNoMemory;
    size_t bytes = capacity == 0 ? 1 : static_cast<size_t>(capacity) * sizeof(int64_t);
    auto *a = static_cast<int64_t *>(mem_alloc(env->allocator, bytes));
    if (!a) return kStatusNoMemory;
    *dst = a;
  }
  for (int64_t i = 0; i < count; ++i) (*dst)[i] = src[i];
  return 0;
}

int mem_narrow_long_array(Environment *env, int64_t **src, int *dst, int64_t count) {
  int status = 0;
  for (int64_t i = 0; i < count; ++i) {
    // The loop goes on after an overflow, so dst is filled completely, with out-of-range entries
    // clamped.
    if (util_narrow_to_int((*src)[i], &dst[i]) != 0) status = kStatusOverflow32;
  }
  // The source is released and its pointer nulled on overflow too, so the caller cannot fall back
  // on the wide values.
  mem_free(env->allocator, src);
  return status;
}

// The value is clamped to the nearer limit and the status tells that it happened: 3000000000
// stores 2147483647 and returns 1810.
int util_narrow_to_int(int64_t value, int *out) {
  if (value > INT32_MAX) {
    *out = INT32_MAX;
    return kStatusOverflow32;
  }
  if (value < INT32_MIN) {
    *out = INT32_MIN;
    return kStatusOverflow32;
  }
  *out = static_cast<int>(value);
  return 0;
}

// --- scratch stacks -----------------------------------------------------------
// Block header: capacity in 16-byte units, then the next pointer while stacked
// (the tag, in its first four bytes, while handed out).
namespace {
struct ScratchHeader {
  uint64_t capacity;
  // next and tag share the same bytes, so only the one that matches the block's present state may
  // be read.
  union {
    ScratchHeader *next;
    int32_t tag;
  } w;
};
static_assert(sizeof(ScratchHeader) == 16, "scratch header is one unit");
}  // namespace

int mem_create_scratch_stack(Environment *env, ScratchStack **out) {
  auto *s = static_cast<ScratchStack *>(mem_calloc(env->allocator, 1, sizeof(ScratchStack)));
  *out = s;
  return s ? 0 : kStatusNoMemory;
}

// Only the top block of the chosen stack is considered; it is enlarged when too small, even if a
// deeper one would fit. Tag 0 uses the plain stack, any other tag the tagged one.
int mem_take_scratch_block(Environment *env, ScratchStack *stack, void **out, size_t bytes, int tag) {
  *out = nullptr;
  // A request for 40 bytes gives u 3, and need becomes 64 with the header unit.
  uint64_t u = bytes <= 16 ? 1 : (bytes / 16 + (bytes % 16 != 0));
  if (u >= SIZE_MAX / 16) return kStatusNoMemory;
  size_t need = static_cast<size_t>(u + 1) * 16;
  void **head = tag == 0 ? &stack->plain_head : &stack->tagged_head;
  auto *top = static_cast<ScratchHeader *>(*head);
  Allocator *a = env->allocator;
  if (!top) {
    // A new block of the tagged stack starts zeroed, a plain one does not.
    top = static_cast<ScratchHeader *>(tag == 0 ? mem_alloc(a, need) : mem_calloc(a, u + 1, 16));
    if (!top) return kStatusNoMemory;
    top->capacity = u;
    top->w.next = nullptr;
    *head = top;
  } else if (top->capacity < u) {
    // The old capacity is kept to find where the fresh units begin. If the realloc fails, the
    // block is still on top of its stack, unchanged.
    uint64_t old = top->capacity;
    ScratchHeader *next = top->w.next;
    auto *grown = static_cast<ScratchHeader *>(mem_realloc(a, top, need));
    if (!grown) return kStatusNoMemory;
    // Only the added units are cleared. The earlier ones keep what their last user left, so a
    // reused tagged block is not zeroed as a whole.
    if (tag != 0)
      std::memset(reinterpret_cast<unsigned char *>(grown + 1) + old * 16, 0,
                  static_cast<size_t>(u - old) * 16);
    grown->capacity = u;
    grown->w.next = next;
    top = grown;
    *head = top;
  }
  *head = top->w.next;
  // Clearing the pointer first zeroes all its bytes; the tag then overwrites four of them. The
  // block has already left the stack, so its next pointer is no longer needed.
  top->w.next = nullptr;
  top->w.tag = tag;
  *out = top + 1;
  return 0;
}

void mem_return_scratch_block(ScratchStack *stack, void *block_p) {
  void **p = static_cast<void **>(block_p);
  if (!p || !*p) return;
  auto *h = static_cast<ScratchHeader *>(*p) - 1;
  // The stack is chosen before w.next is written, because that write overwrites the tag.
  void **head = h->w.tag == 0 ? &stack->plain_head : &stack->tagged_head;
  h->w.next = static_cast<ScratchHeader *>(*head);
  *head = h;
  *p = nullptr;
}

// Only stacked blocks are released. Those still handed out are on neither list, and the stack
// keeps no record of them.
void mem_clear_scratch_stack(Environment *env, ScratchStack *stack) {
  if (!stack) return;
  for (void **head : {&stack->plain_head, &stack->tagged_head}) {
    auto *h = static_cast<ScratchHeader *>(*head);
    while (h) {
      ScratchHeader *next = h->w.next;
      mem_release(env->allocator, h);
      h = next;
    }
    *head = nullptr;
  }
}

void mem_free_scratch_stack(Environment *env, ScratchStack **stack_p) {
  if (!stack_p || !*stack_p) return;
  mem_clear_scratch_stack(env, *stack_p);
  mem_free(env->allocator, stack_p);
}

// --- size-class pools ------------------------------------------------------
namespace {
// Class c holds free blocks of 2^c to 2^(c+1) - 1 units, and class 19 also takes everything
// larger.
constexpr int kPoolClasses = 20;
constexpr uint64_t kMinChunkUnits = 1024;
// The limit caps the doubling of chunk sizes at 16 MiB, but a single larger request still gets a
// chunk of its own size.
constexpr uint64_t kMaxChunkUnits = 1048576;

// This record lies in the first 16 bytes of the free block itself, so a free list needs no memory
// beyond the blocks.
struct PoolFree {
  uint64_t units;
  PoolFree *next;
};
// The record sits at the front of its own allocation, and area points just behind it, after
// padding to 16 bytes.
struct PoolChunk {
  uint64_t units;
  PoolChunk *next;
  unsigned char *area;
};

// The result is at least 1, as pool_class requires. 100 bytes take 7 units, or 8 when rounding is
// on.
uint64_t pool_units(size_t bytes, bool round) {
  uint64_t u = bytes <= 16 ? 1 : (bytes / 16 + (bytes % 16 != 0));
  if (round) {
    uint64_t p = 1;
    while (p < u) p <<= 1;
    u = p;
  }
  return u;
}
int pool_class(uint64_t u) {
  // This is the floor of the base-2 logarithm: 7 units fall in class 2, 8 in class 3. u must not
  // be 0, for which the builtin is undefined.
  int c = 63 - __builtin_clzll(u);
  return c > kPoolClasses - 1 ? kPoolClasses - 1 : c;
}
}  // namespace

// Each block handed out lies inside a chunk's area and carries no size, so the caller has to pass
// its size back on release. Chunks are returned to the allocator only by mem_destroy_pool.
struct MemoryPool {
  pthread_mutex_t *mutex;            // guards the lists
  uint64_t next_chunk_units;         // size of the next chunk in 16-byte units
  PoolFree *free_lists[kPoolClasses];  // one free list per size class
  PoolChunk *chunks;                 // chunk list
  int32_t round_pow2;                // round requests up to powers of two
  pthread_mutex_t mutex_storage;     // the mutex itself
};

namespace {
// Under AddressSanitizer a free block of a pool is closed past its list link
// while it waits, and opened whole when it is handed out: a read or write of
// a block given back to its pool (or of a pool that was reset) is reported
// where it happens, as it would be for a freed heap block.
inline void pool_close_free(unsigned char *at, uint64_t units) {
#ifdef VIRNO_MEM_POISON_HEADERS
  // The link stays readable so that the lists can be walked. For a block of one unit the length is
  // 0.
  ASAN_POISON_MEMORY_REGION(at + sizeof(PoolFree), units * 16 - sizeof(PoolFree));
#else
  (void)at;
  (void)units;
#endif
}
inline void pool_open(unsigned char *at, uint64_t bytes) {
#ifdef VIRNO_MEM_POISON_HEADERS
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#else
  (void)at;
  (void)bytes;
#endif
}
static_assert(sizeof(PoolFree) == 16, "a pool's list link fills one unit");

// The caller holds the mutex, or the pool is otherwise its own. Neighbouring free blocks are not
// joined, so split blocks stay split until mem_reset_pool.
void pool_push(MemoryPool *pool, void *at, uint64_t units) {
  // The start may lie in a closed region, such as the rest of a split block, and has to be opened
  // before the link is written.
  pool_open(static_cast<unsigned char *>(at), sizeof(PoolFree));
  auto *f = static_cast<PoolFree *>(at);
  f->units = units;
  int c = pool_class(units);
  f->next = pool->free_lists[c];
  pool->free_lists[c] = f;
  pool_close_free(static_cast<unsigned char *>(at), units);
}
}  // namespace

// No chunk is taken yet: first_chunk_bytes only sets the size for the first allocation that needs
// one, which raises it to at least 1024 units.
int mem_create_pool(Allocator *a, MemoryPool **out, size_t first_chunk_bytes, int round_pow2) {
  *out = nullptr;
  auto *pool = static_cast<MemoryPool *>(mem_calloc(a, 1, sizeof(MemoryPool)));
  if (!pool) return kStatusNoMemory;
  if (pthread_mutex_init(&pool->mutex_storage, nullptr) != 0) {
    mem_free(a, &pool);
    return kStatusMutex;
  }
  pool->mutex = &pool->mutex_storage;
  pool->round_pow2 = round_pow2 ? 1 : 0;
  pool->next_chunk_units = pool_units(first_chunk_bytes, pool->round_pow2);
  *out = pool;
  return 0;
}

int mem_alloc_from_pool(Allocator *a, MemoryPool *pool, void **out, size_t bytes) {
  *out = nullptr;
  uint64_t u = pool_units(bytes, pool->round_pow2);
  pthread_mutex_lock(pool->mutex);
  // The first pass searches the lists. If it finds nothing, a new chunk of at least u units is
  // added and the second pass finds it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (int c = pool_class(u); c < kPoolClasses; ++c) {
      PoolFree **link = &pool->free_lists[c];
      for (PoolFree *f = *link; f; link = &f->next, f = f->next) {
        // The first class searched can hold blocks that are too small: a request for 6 units looks
        // in class 2, where blocks may have 4 or 5.
        if (f->units < u) continue;
        *link = f->next;
        // The front goes to the caller and the rest becomes a free block: 3 units out of 10 leave
        // 7, which go to class 2. f left its list just above.
        if (f->units > u) pool_push(pool, reinterpret_cast<unsigned char *>(f) + u * 16, f->units - u);
        pool_open(reinterpret_cast<unsigned char *>(f), u * 16);
        pthread_mutex_unlock(pool->mutex);
        *out = f;
        return 0;
      }
    }
    if (attempt == 1) break;
    uint64_t units = pool->next_chunk_units > u ? pool->next_chunk_units : u;
    if (units < kMinChunkUnits) units = kMinChunkUnits;
    size_t total = 0;
    if (!mem_add_size(&total, 2, sizeof(PoolChunk), static_cast<size_t>(1), static_cast<size_t>(16),
                      static_cast<size_t>(units))) {
      break;
    }
    auto *chunk = static_cast<PoolChunk *>(mem_alloc(a, total));
    if (!chunk) break;
    chunk->units = units;
    chunk->area = reinterpret_cast<unsigned char *>(chunk) + ((sizeof(PoolChunk) + 15) & ~size_t(15));
    chunk->next = pool->chunks;
    pool->chunks = chunk;
    pool_push(pool, chunk->area, units);
    // Chunk sizes double from one to the next, for example 1024, 2048, 4096 units, up to the cap.
    pool->next_chunk_units = 2 * units < kMaxChunkUnits ? 2 * units : kMaxChunkUnits;
  }
  pthread_mutex_unlock(pool->mutex);
  return kStatusNoMemory;
}

// bytes must round to the same number of units as the original request, because the block goes
// back to the lists with the size worked out here.
void mem_free_to_pool(MemoryPool *pool, void *block_p, size_t bytes) {
  void **p = static_cast<void **>(block_p);
  if (!p || !*p) return;
  uint64_t u = pool_units(bytes, pool->round_pow2);
  pthread_mutex_lock(pool->mutex);
  pool_push(pool, *p, u);
  pthread_mutex_unlock(pool->mutex);
  *p = nullptr;
}

int mem_realloc_in_pool(Allocator *a, MemoryPool *pool, void *block, size_t old_bytes, void **out,
                        size_t new_bytes) {
  if (!block) return mem_alloc_from_pool(a, pool, out, new_bytes);
  // Equal unit counts mean the block already fits, so it is kept in place: 20 and 30 bytes both
  // take 2 units.
  if (pool_units(old_bytes, pool->round_pow2) == pool_units(new_bytes, pool->round_pow2)) {
    *out = block;
    return 0;
  }
  void *nb = nullptr;
  int status = mem_alloc_from_pool(a, pool, &nb, new_bytes);
  // On failure *out is null, but the old block is neither freed nor changed and still belongs to
  // the caller.
  if (status) {
    *out = nullptr;
    return status;
  }
  std::memcpy(nb, block, old_bytes < new_bytes ? old_bytes : new_bytes);
  mem_free_to_pool(pool, &block, old_bytes);
  *out = nb;
  return 0;
}

// Every block handed out earlier becomes invalid, as its memory is free again. The chunks are kept
// for reuse.
void mem_reset_pool(MemoryPool *pool) {
  pthread_mutex_lock(pool->mutex);
  // The lists are emptied before the whole chunks go back. Otherwise old fragments would stay
  // listed next to the chunks that contain them.
  for (auto &head : pool->free_lists) head = nullptr;
  for (PoolChunk *c = pool->chunks; c; c = c->next) pool_push(pool, c->area, c->units);
  pthread_mutex_unlock(pool->mutex);
}

// The target takes over the source's chunks and free blocks, and later releases the chunks with
// the allocator given to mem_destroy_pool, so both pools need the same one. Blocks handed out by
// the source stay valid. The source is left empty but usable.
void mem_merge_pool(MemoryPool *target, MemoryPool *source) {
  if (target == source) return;
  pthread_mutex_lock(source->mutex);
  pthread_mutex_lock(target->mutex);
  PoolChunk **tail = &target->chunks;
  while (*tail) tail = &(*tail)->next;
  *tail = source->chunks;
  source->chunks = nullptr;
  for (int c = 0; c < kPoolClasses; ++c) {
    PoolFree **ft = &target->free_lists[c];
    while (*ft) ft = &(*ft)->next;
    *ft = source->free_lists[c];
    source->free_lists[c] = nullptr;
  }
  pthread_mutex_unlock(target->mutex);
  pthread_mutex_unlock(source->mutex);
}

void mem_destroy_pool(Allocator *a, MemoryPool **pool_p) {
  if (!pool_p || !*pool_p) return;
  MemoryPool *pool = *pool_p;
  PoolChunk *c = pool->chunks;
  while (c) {
    PoolChunk *next = c->next;
    // The whole area is opened before release, so that no poisoned bytes go back to the allocator.
    pool_open(c->area, c->units * 16);
    mem_release(a, c);
    c = next;
  }
  // The mutex lives inside the pool's record, so it is destroyed before that memory is released.
  pthread_mutex_destroy(&pool->mutex_storage);
  mem_free(a, pool_p);
}

// --- autoclean ----------------------------------------------------------------
void mem_init_autoclean_allocator(AutocleanAllocator *a, Allocator *parent) {
  a->base = kAutocleanTemplate;
  // self has to be the address of base, since the autoclean operations cast it back to the whole
  // object.
  a->base.self = &a->base;
  a->base.u.parent = parent;
  a->head = nullptr;
}

// Releases whatever the owner has not freed, newest first. The parent must still be alive, and
// pointers to these blocks are invalid afterwards.
void mem_free_autoclean_blocks(AutocleanAllocator *a) {
  Allocator *p = a->base.u.parent;
  while (a->head) {
    auto *l = static_cast<AutocleanLink *>(a->head);
    // Unlinking moves head to the next older block, which ends the loop and must happen before the
    // link is freed with its block.
    autoclean_unlink(a, l);
    p->free(p->self, l);
  }
}

bool mem_autoclean_is_empty(const AutocleanAllocator *a) { return !a || !a->head; }

// --- per-thread current allocator -----------------------------------------
namespace {
pthread_key_t g_thread_allocator_key;
bool g_thread_allocator_key_created = false;
Allocator *thread_allocator() {
  // The key has no valid value until it is created, so the flag is tested first. A thread that has
  // set nothing reads null and gets the default allocator.
  if (g_thread_allocator_key_created) {
    auto *a = static_cast<Allocator *>(pthread_getspecific(g_thread_allocator_key));
    if (a) return a;
  }
  return &g_default_allocator;
}
}  // namespace

// Sentinel meaning "no previous allocator to restore".
Allocator *const kNoThreadAllocator = reinterpret_cast<Allocator *>(static_cast<uintptr_t>(1));

// A repeated call succeeds without creating a second key. A failure returns 1, and the thread
// calls keep using the default allocator.
int mem_create_thread_allocator_key() {
  if (g_thread_allocator_key_created) return 0;
  if (pthread_key_create(&g_thread_allocator_key, nullptr) != 0) return 1;
  g_thread_allocator_key_created = true;
  return 0;
}

void mem_delete_thread_allocator_key() {
  if (!g_thread_allocator_key_created) return;
  pthread_key_delete(g_thread_allocator_key);
  g_thread_allocator_key_created = false;
}

// A null result means the thread had no allocator of its own, whereas kNoThreadAllocator means
// there is no key and nothing was set. Either can be handed to mem_restore_thread_allocator.
Allocator *mem_swap_thread_allocator(Allocator *a) {
  if (!g_thread_allocator_key_created) return kNoThreadAllocator;
  auto *prev = static_cast<Allocator *>(pthread_getspecific(g_thread_allocator_key));
  pthread_setspecific(g_thread_allocator_key, a);
  return prev;
}

void mem_restore_thread_allocator(Allocator *previous) {
  // A null previous passes this test and is set, which takes the thread back to the default
  // allocator.
  if (previous == kNoThreadAllocator || !g_thread_allocator_key_created) return;
  pthread_setspecific(g_thread_allocator_key, previous);
}

// The thread calls use the allocator directly and write no distance byte, so these blocks go back
// through mem_thread_free, not mem_release or mem_free.
void *mem_thread_alloc(size_t bytes) {
  Allocator *a = thread_allocator();
  return a->alloc(a->self, bytes);
}
void *mem_thread_calloc(size_t count, size_t size) {
  Allocator *a = thread_allocator();
  return a->calloc(a->self, count, size);
}
void *mem_thread_aligned_alloc(size_t alignment, size_t bytes) {
  Allocator *a = thread_allocator();
  return a->aligned_alloc(a->self, alignment, bytes);
}
void *mem_thread_realloc(void *block, size_t bytes) {
  Allocator *a = thread_allocator();
  return a->realloc(a->self, block, bytes);
}
// The thread's current allocator must be the one the block came from, so a swap between allocation
// and release has to be undone first.
void mem_thread_free(void *block) {
  Allocator *a = thread_allocator();
  a->free(a->self, block);
}
