// Allocators, aligned blocks, size arithmetic, array conversion, scratch stacks,
// pools and the autoclean decorator.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "runtime/mem.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEST_MEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_MEM_ASAN 1
#endif
#endif
#ifdef TEST_MEM_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

using vtest::FailingAllocator;

// An environment record holding only an allocator, enough for the calls here.
struct AllocEnv {
  Environment env{};
  Allocator counting{};
  AllocEnv() {
    mem_init_counting_allocator(&counting);
    env.allocator = &counting;
  }
};

bool aligned_to(const void *p, size_t a) { return reinterpret_cast<uintptr_t>(p) % a == 0; }

TEST(MemAlloc, BlocksAreAlignedAndFreeNullsThePointer) {
  Allocator a;
  mem_init_counting_allocator(&a);
  for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(1000)}) {
    void *p = mem_alloc(&a, n);
    ASSERT_NE(p, nullptr) << n;
    EXPECT_TRUE(aligned_to(p, 16)) << n;
    unsigned char *distance = static_cast<unsigned char *>(p) - 1;
#ifdef TEST_MEM_ASAN
    // The header is closed while the block lives: opened to read, then closed again.
    const bool closed = __asan_address_is_poisoned(distance);
    ASAN_UNPOISON_MEMORY_REGION(distance, 1);
#endif
    unsigned d = *distance;
#ifdef TEST_MEM_ASAN
    if (closed) ASAN_POISON_MEMORY_REGION(distance, 1);
#endif
    EXPECT_GE(d, 1u);
    EXPECT_LE(d, 16u);
    std::memset(p, 0xab, n);
    mem_free(&a, &p);
    EXPECT_EQ(p, nullptr);
  }
  void *none = nullptr;
  mem_free(&a, &none);  // a null pointer is ignored
  mem_free(&a, nullptr);
  EXPECT_EQ(mem_take_failure_count(&a), 0);
}

TEST(MemAlloc, CallocZeroesAndAlignedHonoursAlignment) {
  Allocator a;
  mem_init_counting_allocator(&a);
  auto *z = static_cast<unsigned char *>(mem_calloc(&a, 37, 3));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 111; ++i) EXPECT_EQ(z[i], 0);
  mem_free(&a, &z);
  for (size_t al : {size_t(8), size_t(16), size_t(32), size_t(128)}) {
    void *p = mem_alloc_aligned(&a, al, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned_to(p, al < 16 ? 16 : al));
    mem_release(&a, p);
  }
  EXPECT_EQ(mem_alloc_aligned(&a, 256, 8), nullptr);  // the header byte cannot hold 256
}

TEST(MemAlloc, ReallocKeepsContentsAndNullBlockGivesNull) {
  Allocator a;
  mem_init_counting_allocator(&a);
  EXPECT_EQ(mem_realloc(&a, nullptr, 64), nullptr);
  auto *p = static_cast<int *>(mem_alloc(&a, 10 * sizeof(int)));
  for (int i = 0; i < 10; ++i) p[i] = i * 7;
  for (size_t n : {size_t(1000), size_t(100000), size_t(40)}) {
    p = static_cast<int *>(mem_realloc(&a, p, n * sizeof(int)));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned_to(p, 16));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], i * 7);
  }
  mem_free(&a, &p);
}

TEST(MemAlloc, FailureCountingAllocatorCountsNulls) {
  Allocator a;
  mem_init_counting_allocator(&a);
  // Requests that no system can satisfy fail and are counted.
  EXPECT_EQ(a.alloc(a.self, SIZE_MAX / 2), nullptr);
  EXPECT_EQ(a.calloc(a.self, SIZE_MAX / 4, 8), nullptr);
  void *p = a.alloc(a.self, 8);
  EXPECT_EQ(a.realloc(a.self, p, SIZE_MAX / 2), nullptr);
  a.free(a.self, p);
  EXPECT_EQ(mem_take_failure_count(&a), 3);
  EXPECT_EQ(mem_take_failure_count(&a), 0);
  // Sizes that overflow with the header are refused before reaching the allocator.
  EXPECT_EQ(mem_alloc(&a, SIZE_MAX - 3), nullptr);
}

TEST(MemAlloc, FailedReallocLeavesBlockValid) {
  FailingAllocator f;
  auto *p = static_cast<char *>(mem_alloc(&f.base, 32));
  std::strcpy(p, "still here");
  f.set_failing(true);
  EXPECT_EQ(mem_realloc(&f.base, p, 4096), nullptr);
  EXPECT_STREQ(p, "still here");
  f.set_failing(false);
  mem_free(&f.base, &p);
}

// In an AddressSanitizer build the bytes in front of a live block (the
// padding and the distance byte its release reads) are closed to access, so
// that a write before a block's first element is reported where it happens;
// the block's own bytes stay open, through a reallocation, a failed one and
// an aligned allocation, and the release still finds the allocator's block.
TEST(MemAlloc, TheBytesBeforeALiveBlockAreClosedUnderTheSanitizer) {
#ifndef TEST_MEM_ASAN
  GTEST_SKIP() << "needs an AddressSanitizer build";
#else
  auto closed_before = [](const void *block) {
    const auto *b = static_cast<const unsigned char *>(block);
    return __asan_address_is_poisoned(b - 1) && __asan_address_is_poisoned(b - 8) &&
           !__asan_address_is_poisoned(b);
  };
  FailingAllocator f;
  auto *p = static_cast<char *>(mem_alloc(&f.base, 24));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(closed_before(p));
  std::strcpy(p, "kept");
  auto *q = static_cast<char *>(mem_realloc(&f.base, p, 4000));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(closed_before(q));
  EXPECT_STREQ(q, "kept");
  EXPECT_FALSE(__asan_address_is_poisoned(q + 3999));
  f.set_failing(true);
  EXPECT_EQ(mem_realloc(&f.base, q, 1 << 20), nullptr);
  f.set_failing(false);
  EXPECT_TRUE(closed_before(q));
  EXPECT_STREQ(q, "kept");
  mem_free(&f.base, &q);
  for (size_t al : {16, 32, 64, 128}) {
    SCOPED_TRACE(al);
    void *r = mem_alloc_aligned(&f.base, al, 40);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(aligned_to(r, al));
    EXPECT_TRUE(closed_before(r));
    mem_free(&f.base, &r);
  }
#endif
}

TEST(MemAddSize, RoundsEachProductAndSaturates) {
  size_t total = 0;
  EXPECT_TRUE(mem_add_size(&total, 2, size_t(8), size_t(3), size_t(1), size_t(1)));
  EXPECT_EQ(total, 32u + 16u);
  EXPECT_FALSE(mem_add_size(&total, 1, SIZE_MAX / 2, size_t(3)));
  EXPECT_EQ(total, SIZE_MAX);
  EXPECT_FALSE(mem_add_size(&total, 1, size_t(1), size_t(1)));  // stays saturated
  EXPECT_EQ(total, SIZE_MAX);
  size_t t2 = SIZE_MAX - 20;
  EXPECT_FALSE(mem_add_size(&t2, 1, size_t(32), size_t(1)));
  EXPECT_EQ(t2, SIZE_MAX);
}

TEST(MemArrays, WidenAndNarrowWithClamping) {
  AllocEnv e;
  const int src[] = {0, -1, 2147483647, -2147483647 - 1};
  int64_t *wide = nullptr;
  ASSERT_EQ(mem_dup_int_as_long(&e.env, &wide, src, 4), 0);
  EXPECT_EQ(wide[1], -1);
  EXPECT_EQ(wide[3], INT32_MIN);
  mem_free(&e.counting, &wide);
  ASSERT_EQ(mem_dup_int_as_long(&e.env, &wide, src, 0), 0);  // a one-byte block for no entries
  EXPECT_NE(wide, nullptr);
  mem_free(&e.counting, &wide);

  EXPECT_EQ(mem_widen_int_array(&e.env, &wide, src, -1, 4, true), 0);
  EXPECT_EQ(wide, nullptr);  // a negative capacity does nothing
  ASSERT_EQ(mem_widen_int_array(&e.env, &wide, src, 8, 4, true), 0);
  EXPECT_EQ(wide[2], 2147483647);
  wide[0] = -2147483649LL;
  wide[1] = 2147483648LL;
  int out[4];
  EXPECT_EQ(mem_narrow_long_array(&e.env, &wide, out, 4), 1810);
  EXPECT_EQ(wide, nullptr);
  EXPECT_EQ(out[0], INT32_MIN);
  EXPECT_EQ(out[1], INT32_MAX);
  EXPECT_EQ(out[2], 2147483647);

  int v = 0;
  EXPECT_EQ(util_narrow_to_int(5, &v), 0);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(util_narrow_to_int(int64_t(1) << 40, &v), 1810);
  EXPECT_EQ(v, INT32_MAX);
}

TEST(MemScratch, BlocksAreReusedLastInFirstOut) {
  AllocEnv e;
  ScratchStack *s = nullptr;
  ASSERT_EQ(mem_create_scratch_stack(&e.env, &s), 0);
  void *a = nullptr, *b = nullptr;
  ASSERT_EQ(mem_take_scratch_block(&e.env, s, &a, 40, 0), 0);
  void *first = a;
  mem_return_scratch_block(s, &a);
  EXPECT_EQ(a, nullptr);
  ASSERT_EQ(mem_take_scratch_block(&e.env, s, &b, 16, 0), 0);
  EXPECT_EQ(b, first);  // the top block is taken whatever its capacity
  void *c = nullptr;
  ASSERT_EQ(mem_take_scratch_block(&e.env, s, &c, 8, 0), 0);  // stack empty: a new block
  EXPECT_NE(c, b);
  mem_return_scratch_block(s, &c);
  mem_return_scratch_block(s, &b);
  mem_free_scratch_stack(&e.env, &s);
  EXPECT_EQ(s, nullptr);
}

TEST(MemScratch, TaggedBlockGrowsWithZeroedTail) {
  AllocEnv e;
  ScratchStack *s = nullptr;
  ASSERT_EQ(mem_create_scratch_stack(&e.env, &s), 0);
  unsigned char *p = nullptr;
  ASSERT_EQ(mem_take_scratch_block(&e.env, s, reinterpret_cast<void **>(&p), 32, 7), 0);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(p[i], 0);
  std::memset(p, 0xee, 32);
  mem_return_scratch_block(s, &p);
  ASSERT_EQ(mem_take_scratch_block(&e.env, s, reinterpret_cast<void **>(&p), 32, 7), 0);
  EXPECT_EQ(p[0], 0xee);  // contents of an earlier user are not cleared
  mem_return_scratch_block(s, &p);
  ASSERT_EQ(mem_take_scratch_block(&e.env, s, reinterpret_cast<void **>(&p), 200, 7), 0);
  EXPECT_EQ(p[0], 0xee);
  for (int i = 32; i < 200; ++i) ASSERT_EQ(p[i], 0) << i;  // beyond the old capacity: zero
  mem_return_scratch_block(s, &p);
  mem_clear_scratch_stack(&e.env, s);
  ASSERT_EQ(mem_take_scratch_block(&e.env, s, reinterpret_cast<void **>(&p), 8, 0), 0);
  mem_return_scratch_block(s, &p);
  mem_free_scratch_stack(&e.env, &s);
}

TEST(MemScratch, FailedGrowthLeavesStackUnchanged) {
  FailingAllocator f;
  Environment env{};
  env.allocator = &f.base;
  ScratchStack *s = nullptr;
  ASSERT_EQ(mem_create_scratch_stack(&env, &s), 0);
  void *p = nullptr;
  ASSERT_EQ(mem_take_scratch_block(&env, s, &p, 16, 0), 0);
  mem_return_scratch_block(s, &p);
  f.set_failing(true);
  EXPECT_EQ(mem_take_scratch_block(&env, s, &p, 4096, 0), 1001);
  EXPECT_EQ(p, nullptr);
  f.set_failing(false);
  ASSERT_EQ(mem_take_scratch_block(&env, s, &p, 16, 0), 0);  // the old block is still there
  mem_return_scratch_block(s, &p);
  mem_free_scratch_stack(&env, &s);
}

TEST(MemPool, SizeClassesRoundingAndReuse) {
  Allocator a;
  mem_init_counting_allocator(&a);
  MemoryPool *pool = nullptr;
  ASSERT_EQ(mem_create_pool(&a, &pool, 100, 1), 0);
  void *x = nullptr, *y = nullptr, *z = nullptr;
  ASSERT_EQ(mem_alloc_from_pool(&a, pool, &x, 0), 0);
  ASSERT_EQ(mem_alloc_from_pool(&a, pool, &y, 48), 0);  // 3 units rounded to 4
  ASSERT_EQ(mem_alloc_from_pool(&a, pool, &z, 16), 0);
  EXPECT_TRUE(aligned_to(x, 16));
  // Blocks are carved one after another from the chunk's area.
  EXPECT_EQ(static_cast<char *>(y) - static_cast<char *>(x), 16);
  EXPECT_EQ(static_cast<char *>(z) - static_cast<char *>(y), 64);
  std::memset(y, 1, 64);
  mem_free_to_pool(pool, &y, 48);
  EXPECT_EQ(y, nullptr);
  void *w = nullptr;
  ASSERT_EQ(mem_alloc_from_pool(&a, pool, &w, 64), 0);  // first fit finds the freed block
  EXPECT_EQ(static_cast<char *>(w) - static_cast<char *>(x), 16);
  void *r = nullptr;
  ASSERT_EQ(mem_realloc_in_pool(&a, pool, w, 64, &r, 50), 0);  // same unit count: same block
  EXPECT_EQ(r, w);
  std::memset(r, 9, 64);
  ASSERT_EQ(mem_realloc_in_pool(&a, pool, r, 64, &w, 4000), 0);
  EXPECT_NE(w, r);
  EXPECT_EQ(static_cast<unsigned char *>(w)[63], 9);
  // Large requests grow the pool with new chunks.
  std::vector<void *> many;
  for (int i = 0; i < 100; ++i) {
    void *b = nullptr;
    ASSERT_EQ(mem_alloc_from_pool(&a, pool, &b, 3000), 0);
    many.push_back(b);
  }
  mem_reset_pool(pool);
  void *again = nullptr;
  ASSERT_EQ(mem_alloc_from_pool(&a, pool, &again, 16), 0);
  mem_destroy_pool(&a, &pool);
  EXPECT_EQ(pool, nullptr);
}

TEST(MemPool, FailureKeepsListsAndMergeMovesEverything) {
  FailingAllocator f;
  MemoryPool *p1 = nullptr, *p2 = nullptr;
  ASSERT_EQ(mem_create_pool(&f.base, &p1, 16, 0), 0);
  ASSERT_EQ(mem_create_pool(&f.base, &p2, 16, 0), 0);
  void *b = nullptr;
  ASSERT_EQ(mem_alloc_from_pool(&f.base, p1, &b, 32), 0);
  f.set_failing(true);
  void *big = nullptr;
  EXPECT_EQ(mem_alloc_from_pool(&f.base, p1, &big, 1 << 20), 1001);
  EXPECT_EQ(big, nullptr);
  void *small = nullptr;
  EXPECT_EQ(mem_alloc_from_pool(&f.base, p1, &small, 32), 0);  // lists intact
  f.set_failing(false);
  ASSERT_EQ(mem_alloc_from_pool(&f.base, p2, &big, 5000), 0);
  mem_merge_pool(p1, p2);
  void *from_merged = nullptr;
  EXPECT_EQ(mem_alloc_from_pool(&f.base, p1, &from_merged, 10000), 0);
  mem_destroy_pool(&f.base, &p2);
  mem_destroy_pool(&f.base, &p1);  // frees the merged chunks too (LeakSanitizer checks)
}

// In an AddressSanitizer build a pool's free blocks are closed past their
// 16-byte list link, and a block handed out is open whole: a read or write
// of a block given back to its pool (or of a pool that was reset) is
// reported where it happens.  The rest of a fresh chunk waits closed too.
TEST(MemPool, ABlockGivenBackIsClosedUnderTheSanitizer) {
#ifndef TEST_MEM_ASAN
  GTEST_SKIP() << "needs an AddressSanitizer build";
#else
  Allocator a;
  mem_init_counting_allocator(&a);
  MemoryPool *pool = nullptr;
  ASSERT_EQ(mem_create_pool(&a, &pool, 4096, 0), 0);
  auto open_whole = [](const void *p, size_t bytes) {
    return __asan_region_is_poisoned(const_cast<void *>(p), bytes) == nullptr;
  };
  auto closed_past_link = [](const void *p, size_t bytes) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t k = 16; k < bytes; ++k)
      if (!__asan_address_is_poisoned(b + k)) return false;
    return true;
  };
  void *x = nullptr;
  ASSERT_EQ(mem_alloc_from_pool(&a, pool, &x, 112), 0);
  EXPECT_TRUE(open_whole(x, 112));
  std::memset(x, 7, 112);
  // The chunk's remainder right behind the block is free and closed.
  EXPECT_TRUE(closed_past_link(static_cast<unsigned char *>(x) + 112, 64));
  void *given = x;
  mem_free_to_pool(pool, &given, 112);
  EXPECT_EQ(given, nullptr);
  EXPECT_TRUE(closed_past_link(x, 112));
  void *again = nullptr;
  ASSERT_EQ(mem_alloc_from_pool(&a, pool, &again, 112), 0);
  EXPECT_EQ(again, x);
  EXPECT_TRUE(open_whole(again, 112));
  mem_reset_pool(pool);
  EXPECT_TRUE(closed_past_link(x, 112));
  void *after_reset = nullptr;
  ASSERT_EQ(mem_alloc_from_pool(&a, pool, &after_reset, 48), 0);
  EXPECT_TRUE(open_whole(after_reset, 48));
  mem_destroy_pool(&a, &pool);
  EXPECT_EQ(pool, nullptr);
#endif
}

TEST(MemAutoclean, FreesEverythingOutstanding) {
  AutocleanAllocator ac;
  mem_init_autoclean_allocator(&ac, mem_default_allocator());
  EXPECT_TRUE(mem_autoclean_is_empty(&ac));
  EXPECT_TRUE(mem_autoclean_is_empty(nullptr));
  Allocator *a = &ac.base;
  void *p = a->alloc(a->self, 10);
  void *q = a->calloc(a->self, 4, 4);
  void *r = a->alloc(a->self, 7);
  EXPECT_EQ(static_cast<int *>(q)[3], 0);
  EXPECT_EQ(a->aligned_alloc(a->self, 32, 8), nullptr);
  r = a->realloc(a->self, r, 5000);
  ASSERT_NE(r, nullptr);
  a->free(a->self, q);  // from the middle of the list
  void *s = a->realloc(a->self, nullptr, 3);
  EXPECT_FALSE(mem_autoclean_is_empty(&ac));
  (void)p;
  (void)s;
  mem_free_autoclean_blocks(&ac);  // p, r and s are released here
  EXPECT_TRUE(mem_autoclean_is_empty(&ac));
}

TEST(MemThreadAllocator, SwapRoutesThreadCalls) {
  ASSERT_EQ(mem_create_thread_allocator_key(), 0);
  AutocleanAllocator ac;
  mem_init_autoclean_allocator(&ac, mem_default_allocator());
  Allocator *prev = mem_swap_thread_allocator(&ac.base);
  void *p = mem_thread_alloc(24);
  p = mem_thread_realloc(p, 48);
  EXPECT_FALSE(mem_autoclean_is_empty(&ac));
  mem_thread_free(p);
  EXPECT_TRUE(mem_autoclean_is_empty(&ac));
  mem_restore_thread_allocator(prev);
  void *q = mem_thread_alloc(8);  // back on the previous allocator
  EXPECT_TRUE(mem_autoclean_is_empty(&ac));
  mem_thread_free(q);
}

}  // namespace
