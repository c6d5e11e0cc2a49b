// Tests of IntHeap, IndexedHeap, IndexedHeap64 and CandidateHeap: slot layout
// and tie-breaks, growth and its failures, and the candidate structure's mode
// switch and work charges.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/heap.h"
#include "runtime/mem.h"
#include "test_support.h"

namespace {

using vtest::FailingEnv;

// Copies only the live slots, so a comparison checks the exact array layout and not just the order
// of pops.
std::vector<int> items_of(const IntHeap &h) { return std::vector<int>(h.items, h.items + h.count); }

}  // namespace

TEST(IntHeapTest, MinHeapPopsEqualValuesAndKeepsLayout) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  IntHeap h;
  ASSERT_EQ(util_init_int_heap(env, &h, 16), 0);
  // The second 3 lands under the root 3 and stays there, because a push stops at an equal parent.
  // That leaves 5 in slot 1 and gives {3, 5, 3}.
  for (int v : {5, 3, 3}) util_push_int_min_heap(&h, v);
  EXPECT_EQ(items_of(h), (std::vector<int>{3, 5, 3}));
  EXPECT_EQ(util_pop_int_min_heap(&h), 3);
  EXPECT_EQ(util_pop_int_min_heap(&h), 3);
  EXPECT_EQ(util_pop_int_min_heap(&h), 5);
  EXPECT_EQ(h.count, 0);

  // Equal children: the right one moves up.
  for (int v : {1, 4, 4, 7, 8, 9, 10}) util_push_int_min_heap(&h, v);
  EXPECT_EQ(util_pop_int_min_heap(&h), 1);
  // The last value, 10, is taken out to refill the hole at the root. The right 4 moves up from
  // slot 2, then 9 moves up from slot 5, and 10 settles there. Preferring the left child would
  // give a different array.
  EXPECT_EQ(items_of(h), (std::vector<int>{4, 4, 9, 7, 8, 10}));
  util_free_int_heap(env, &h);
  EXPECT_EQ(h.items, nullptr);
  EXPECT_EQ(h.capacity, 0);
}

// Random pushes, pops and top replacements run side by side with a standard queue. Values below 50
// make duplicates common, and the size is compared after each step.
TEST(IntHeapTest, MaxHeapAndReplaceTopAgreeWithAReferenceQueue) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  IntHeap h;
  ASSERT_EQ(util_init_int_heap(env, &h, 2000), 0);
  std::priority_queue<int> ref;
  std::mt19937 rng(3);
  for (int step = 0; step < 5000; ++step) {
    unsigned op = rng() % 4;
    int v = static_cast<int>(rng() % 50);
    // A push takes no environment and so cannot enlarge the array; the bound keeps it within the
    // 2000 slots. When the heap is full, a drawn push falls through to the replace branch, and on
    // an empty heap a drawn pop or replace does nothing.
    if (op < 2 && h.count < 2000) {
      util_push_int_max_heap(&h, v);
      ref.push(v);
    } else if (op == 2 && h.count > 0) {
      ASSERT_EQ(util_pop_int_max_heap(&h), ref.top());
      ref.pop();
    } else if (h.count > 0) {
      // Replacing the top equals a pop followed by a push, which is how the reference follows it;
      // the count stays the same.
      util_replace_top_int_max_heap(&h, v);
      ref.pop();
      ref.push(v);
      ASSERT_EQ(h.items[0], ref.top());
    }
    ASSERT_EQ(h.count, static_cast<int>(ref.size()));
  }
  // Max-heap tie: equal children, the right one moves up.
  h.count = 0;
  for (int v : {10, 6, 6, 2, 3, 1, 0}) util_push_int_max_heap(&h, v);
  EXPECT_EQ(util_pop_int_max_heap(&h), 10);
  // The last value, 0, refills the root: the right 6 moves up, then 1 moves up from slot 5, and 0
  // ends in slot 5.
  EXPECT_EQ(items_of(h), (std::vector<int>{6, 6, 1, 2, 3, 0}));
  util_free_int_heap(env, &h);
}

TEST(IntHeapTest, InitFailures) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  IntHeap h;
  // A negative size is refused, yet the fields are still set to an empty heap, so the caller never
  // reads stale values. Size 0 is valid.
  EXPECT_EQ(util_init_int_heap(env, &h, -1), 1001);
  EXPECT_EQ(h.capacity, 0);
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(util_init_int_heap(env, &h, 0), 0);
  util_free_int_heap(env, &h);
  FailingEnv fe(0);
  EXPECT_EQ(util_init_int_heap(&fe.env, &h, 8), 1001);
  EXPECT_EQ(h.capacity, 0);
  EXPECT_EQ(h.items, nullptr);
}

namespace {

// The three rules differ only for equal keys. Standard stops below an equal parent, Strict climbs
// past it, and Lex lets the smaller index win.
enum class Kind { Standard, Strict, Lex };

// A literal exchange-based model of the indexed heap for cross-checking slots.
struct ModelHeap {
  // `heap` maps a slot to an index, while `key` and `pos` are read by index. For each slot s,
  // pos[heap[s]] == s holds between operations, and -1 in `pos` means the index is not in the
  // heap.
  std::vector<int> heap;
  std::vector<double> key;
  std::vector<int> pos;
  explicit ModelHeap(int n) : key(n, 0.0), pos(n, -1) {}

  // Indices are distinct, so this is a strict total order and no two entries tie.
  bool less(int a, int b) const { return key[a] < key[b] || (key[a] == key[b] && a < b); }
  void exchange(size_t s, size_t t) {
    std::swap(heap[s], heap[t]);
    pos[heap[s]] = static_cast<int>(s);
    pos[heap[t]] = static_cast<int>(t);
  }
  // Returns the slot where the entry came to rest, so that callers can go on with `down` from
  // there.
  size_t up(size_t s, Kind kind) {
    while (s != 0) {
      // Parent of a 0-based slot: 5 gives 6 / 2 - 1 = 2, and 6 gives 7 / 2 - 1 = 2. Slot 0 would
      // wrap around in size_t, which is why the loop tests it first.
      size_t p = (s + 1) / 2 - 1;
      int m = heap[s], q = heap[p];
      // Standard stops on an equal key and Strict does not, so a Strict entry rises through a
      // whole run of equal keys.
      bool stop = kind == Kind::Standard ? key[m] >= key[q]
                  : kind == Kind::Strict ? key[m] > key[q]
                                         : !less(m, q);
      if (stop) break;
      exchange(s, p);
      s = p;
    }
    return s;
  }
  void down(size_t s, Kind kind) {
    for (;;) {
      size_t l = 2 * s + 1, r = l + 1, c;
      if (l >= heap.size()) return;
      if (kind == Kind::Lex) {
        c = (r < heap.size() && !less(heap[l], heap[r])) ? r : l;
        if (!less(heap[c], heap[s])) return;
      } else {
        // The negated comparison picks the right child when both keys are equal. The slot-for-slot
        // comparison depends on this choice.
        c = (r < heap.size() && !(key[heap[l]] < key[heap[r]])) ? r : l;
        // An entry never sinks past an equal key, under Standard and Strict alike.
        if (key[heap[s]] <= key[heap[c]]) return;
      }
      exchange(s, c);
      s = c;
    }
  }
  void insert(int i, double k, Kind kind) {
    key[i] = k;
    heap.push_back(i);
    pos[i] = static_cast<int>(heap.size() - 1);
    up(heap.size() - 1, kind);
  }
  // The new key may be larger or smaller, so both directions are tried. After a real rise `down`
  // finds nothing to do, since the entries now below have keys that are no smaller.
  void change(int i, double k, Kind kind) {
    key[i] = k;
    size_t s = up(static_cast<size_t>(pos[i]), kind == Kind::Lex ? Kind::Lex : kind);
    // Strict sinks by the Standard rule: its difference lies in the way up only.
    down(s, kind == Kind::Lex ? Kind::Lex : Kind::Standard);
  }
  void remove(int i, double k, Kind kind) {
    size_t s = static_cast<size_t>(pos[i]);
    pos[i] = -1;
    key[i] = k;
    int last = heap.back();
    heap.pop_back();
    // When the removed index held the last slot, the work is done. Going on would write past the
    // end and set pos[i] back from -1.
    if (s == heap.size()) return;
    heap[s] = last;
    pos[last] = static_cast<int>(s);
    // Strict heaps are emptied through the same library call as Standard ones, so the entry that
    // fills the gap must also follow the Standard rule here.
    Kind k2 = kind == Kind::Lex ? Kind::Lex : Kind::Standard;
    // The filler comes from the end of the array, possibly from another subtree, so it can be
    // smaller than its new parent as well as larger than its new children.
    down(up(s, k2), k2);
  }
};

}  // namespace

TEST(IndexedHeapTest, FreshHeapAndTieBreaks) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  int status = -1;
  IndexedHeap *h = util_create_indexed_heap(env, 10, &status);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(status, 0);
  // An empty new heap holds -1 in its first slot.
  EXPECT_EQ(h->heap[0], -1);
  EXPECT_EQ(h->count, 0);
  EXPECT_EQ(h->capacity, 10);
  // A fresh position is 0 and not the -1 that a removal writes, so `position` alone does not tell
  // whether an index was ever inserted.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(h->position[i], 0);
  // 10 * (4 + 4 + 8) = 160: two int arrays and one of doubles. The struct itself is not counted.
  EXPECT_EQ(util_indexed_heap_bytes(h), 160);

  // Standard: an index never passes an equal key going up.
  ASSERT_EQ(util_insert_indexed_heap(env, h, 7, 2.0), 0);
  ASSERT_EQ(util_insert_indexed_heap(env, h, 4, 2.0), 0);
  EXPECT_EQ(h->heap[0], 7);
  // Strict: the newer index rises above the equal key.
  util_clear_indexed_heap(h);
  util_insert_indexed_heap_newer(env, h, 7, 2.0);
  util_insert_indexed_heap_newer(env, h, 4, 2.0);
  EXPECT_EQ(h->heap[0], 4);
  // Lexicographic: the smaller index comes first.
  util_clear_indexed_heap(h);
  util_insert_indexed_heap_lex(env, h, 7, 2.0);
  util_insert_indexed_heap_lex(env, h, 4, 2.0);
  EXPECT_EQ(h->heap[0], 4);
  util_clear_indexed_heap(h);
  util_insert_indexed_heap_lex(env, h, 4, 2.0);
  util_insert_indexed_heap_lex(env, h, 7, 2.0);
  EXPECT_EQ(h->heap[0], 4);
  util_free_indexed_heap(env, &h);
  EXPECT_EQ(h, nullptr);
  util_free_indexed_heap(env, &h);   // null ignored
}

// Because ties are settled by position in the tree, comparing popped keys would miss a wrong tie
// rule. The whole heap array is therefore compared with the model after each of the 6000 steps.
TEST(IndexedHeapTest, OperationsMatchTheModelSlotForSlot) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  const int n = 300;
  for (Kind kind : {Kind::Standard, Kind::Strict, Kind::Lex}) {
    int status;
    // Indices go up to 299, so a start at capacity 8 also runs the growth path in the middle of
    // the sequence.
    IndexedHeap *h = util_create_indexed_heap(env, 8, &status);   // grows on demand
    ASSERT_NE(h, nullptr);
    ModelHeap model(n);
    std::mt19937 rng(11 + static_cast<int>(kind));
    for (int step = 0; step < 6000; ++step) {
      int i = static_cast<int>(rng() % n);
      double k = static_cast<double>(rng() % 6);   // many equal keys
      // Membership is taken from the model, since the library's fresh positions are 0 and would
      // look like slot 0.
      bool present = model.pos[i] >= 0;
      if (!present) {
        int st = kind == Kind::Standard ? util_insert_indexed_heap(env, h, i, k)
                 : kind == Kind::Strict ? util_insert_indexed_heap_newer(env, h, i, k)
                                        : util_insert_indexed_heap_lex(env, h, i, k);
        ASSERT_EQ(st, 0);
        model.insert(i, k, kind);
      } else if (rng() % 2) {
        if (kind == Kind::Standard) util_change_key_indexed_heap(h, i, k);
        else if (kind == Kind::Strict) util_change_key_indexed_heap_strict(h, i, k);
        else util_change_key_indexed_heap_lex(h, i, k);
        model.change(i, k, kind);
      } else {
        // The key passed with a removal is stored for the index that left. -1.0 lies outside the
        // drawn range 0 to 5, so a key left over from before would be noticed.
        if (kind == Kind::Lex) util_remove_indexed_heap_lex(h, i, -1.0);
        else util_remove_indexed_heap(h, i, -1.0);
        model.remove(i, -1.0, kind);
        ASSERT_EQ(h->position[i], -1);
        ASSERT_EQ(h->key[i], -1.0);
      }
      ASSERT_EQ(h->count, static_cast<int>(model.heap.size()));
      ASSERT_EQ(std::vector<int>(h->heap, h->heap + h->count), model.heap) << "step " << step;
      // Checks that `position` is the exact inverse of the heap array, which key changes and
      // removals rely on to find their slot.
      for (int s = 0; s < h->count; ++s) ASSERT_EQ(h->position[h->heap[s]], s);
    }
    util_free_indexed_heap(env, &h);
  }
}

TEST(IndexedHeapTest, BuildOverCallerArraysInsertsInListOrder) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  double key[] = {5.0, 2.0, 2.0, 4.0};
  int list[] = {3, 1, 2, 0};
  // The 9s stand for leftover contents: building has to write the positions itself and must not
  // read them.
  int position[4] = {9, 9, 9, 9};
  IndexedHeap h{};
  // The list is both input and heap storage. Index 3 (key 4) goes in first, 1 (key 2) rises above
  // it, 2 (key 2) stays under its equal, and 0 (key 5) stays under 3, which gives {1, 3, 2, 0}.
  util_build_indexed_heap(env, &h, 4, list, key, position);
  // -1 marks arrays that belong to the caller; such a heap reports 0 bytes of its own.
  EXPECT_EQ(h.capacity, -1);
  EXPECT_EQ(h.count, 4);
  EXPECT_EQ(std::vector<int>(list, list + 4), (std::vector<int>{1, 3, 2, 0}));
  EXPECT_EQ(std::vector<int>(position, position + 4), (std::vector<int>{3, 0, 2, 1}));
  EXPECT_EQ(util_indexed_heap_bytes(&h), 0);

  IndexedHeapEntry out[4];
  WorkCounter counter{0, 0};
  util_dump_indexed_heap(&h, out, &counter);
  EXPECT_EQ(out[0].index, 1);
  EXPECT_EQ(out[0].key, 2.0);
  EXPECT_EQ(out[3].index, 0);
  EXPECT_EQ(out[3].key, 5.0);
  // Three units for each of the four dumped entries.
  EXPECT_EQ(counter.count, 12u);

  // Removing the index in the last slot moves nothing.
  util_remove_indexed_heap(&h, 0, 0.0);
  EXPECT_EQ(h.count, 3);
  EXPECT_EQ(std::vector<int>(list, list + 3), (std::vector<int>{1, 3, 2}));
}

TEST(IndexedHeapTest, GrowthOnInsertAndItsFailures) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  int status;
  IndexedHeap *h = util_create_indexed_heap(env, 10, &status);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(util_insert_indexed_heap(env, h, 3, 1.0), 0);
  ASSERT_EQ(util_insert_indexed_heap(env, h, 100, 0.5), 0);
  // Index 100 needs 101 slots and a fifth is added on top: 101 + 20 = 121. From capacity 0 the
  // same rule gives 1 + 0 = 1 for index 0 below.
  EXPECT_EQ(h->capacity, 121);
  EXPECT_EQ(h->heap[0], 100);
  EXPECT_EQ(h->position[3], 1);
  util_free_indexed_heap(env, &h);

  IndexedHeap *z = util_create_indexed_heap(env, 0, &status);
  ASSERT_NE(z, nullptr);
  ASSERT_EQ(util_insert_indexed_heap(env, z, 0, 1.0), 0);
  EXPECT_EQ(z->capacity, 1);
  util_free_indexed_heap(env, &z);

  EXPECT_EQ(util_create_indexed_heap(env, -1, &status), nullptr);
  EXPECT_EQ(status, 1001);

  // Creation fails at each of its four allocations without leaking.
  for (int budget = 0; budget < 4; ++budget) {
    FailingEnv fe(budget);
    status = 0;
    EXPECT_EQ(util_create_indexed_heap(&fe.env, 5, &status), nullptr);
    EXPECT_EQ(status, 1001);
  }
  // Growth fails at each of its three reallocations: old capacity, contents kept.
  for (int budget = 0; budget < 3; ++budget) {
    // Four allocations are just enough for the creation. The budget is then lowered to make the
    // first, second or third reallocation of the growth fail.
    FailingEnv fe(4);
    IndexedHeap *g = util_create_indexed_heap(&fe.env, 4, &status);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(util_insert_indexed_heap(&fe.env, g, 2, 7.0), 0);
    fe.fa.budget = budget;
    EXPECT_EQ(util_insert_indexed_heap(&fe.env, g, 50, 1.0), 1001);
    // Some arrays may already be longer when a later reallocation fails, so the capacity must stay
    // at the old value until all three have succeeded.
    EXPECT_EQ(g->capacity, 4);
    EXPECT_EQ(g->count, 1);
    EXPECT_EQ(g->heap[0], 2);
    EXPECT_EQ(g->key[2], 7.0);
    // With exactly three allocations allowed, a direct growth succeeds on the same heap, and it
    // takes the requested 64 without the extra fifth.
    fe.fa.budget = 3;
    EXPECT_EQ(util_grow_indexed_heap(&fe.env, g, 64), 0);
    EXPECT_EQ(g->capacity, 64);
    util_free_indexed_heap(&fe.env, &g);
  }
}

TEST(IndexedHeap64Test, SameBehaviourWith64BitIndices) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  int status = -1;
  IndexedHeap64 *h = util_create_indexed_heap64(env, 10, &status);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->heap[0], -1);
  // 10 * (8 + 8 + 8) = 240: the index and position arrays are twice as wide as in the 32-bit heap.
  EXPECT_EQ(util_indexed_heap64_bytes(h), 240);
  ASSERT_EQ(util_insert_indexed_heap64(env, h, 7, 2.0), 0);
  ASSERT_EQ(util_insert_indexed_heap64(env, h, 4, 2.0), 0);
  EXPECT_EQ(h->heap[0], 7);
  util_clear_indexed_heap64(h);
  util_insert_indexed_heap64_newer(env, h, 7, 2.0);
  util_insert_indexed_heap64_newer(env, h, 4, 2.0);
  EXPECT_EQ(h->heap[0], 4);
  util_clear_indexed_heap64(h);
  util_insert_indexed_heap64_lex(env, h, 7, 2.0);
  util_insert_indexed_heap64_lex(env, h, 4, 2.0);
  util_insert_indexed_heap64_lex(env, h, 9, 1.0);
  EXPECT_EQ(h->heap[0], 9);
  // Removing 9 leaves 4 on top of 7, both with key 2.0. The calls that follow set 7 to the same
  // key by two rules: Lex keeps 4 on top, Strict lets 7 rise.
  util_remove_indexed_heap64_lex(h, 9, 0.0);
  EXPECT_EQ(h->heap[0], 4);
  util_change_key_indexed_heap64_lex(h, 7, 2.0);
  EXPECT_EQ(h->heap[0], 4);
  util_change_key_indexed_heap64_strict(h, 7, 2.0);
  EXPECT_EQ(h->heap[0], 7);
  util_change_key_indexed_heap64(h, 7, 3.0);
  EXPECT_EQ(h->heap[0], 4);
  util_remove_indexed_heap64(h, 4, 0.0);
  EXPECT_EQ(h->count, 1);
  EXPECT_EQ(h->heap[0], 7);

  ASSERT_EQ(util_insert_indexed_heap64(env, h, 100, 0.0), 0);
  EXPECT_EQ(h->capacity, 121);
  IndexedHeap64Entry out[2];
  WorkCounter counter{0, 0};
  util_dump_indexed_heap64(h, out, &counter);
  EXPECT_EQ(out[0].index, 100);
  EXPECT_EQ(out[1].index, 7);
  // Two entries at three units each, the same rate as in the 32-bit heap.
  EXPECT_EQ(counter.count, 6u);

  // Beyond what an 8-byte array can address.
  EXPECT_EQ(util_grow_indexed_heap64(env, h, 2305843009213693950LL), 1001);
  EXPECT_EQ(h->capacity, 121);
  util_free_indexed_heap64(env, &h);
  // The size is 2^61 - 2, so eight bytes per element come to 2^64 - 16. Creation must refuse it
  // just as growth does.
  EXPECT_EQ(util_create_indexed_heap64(env, 2305843009213693950LL, &status), nullptr);
  EXPECT_EQ(status, 1001);

  int64_t list[] = {2, 0, 1};
  double key[] = {1.0, 3.0, 2.0};
  int64_t position[3];
  IndexedHeap64 b{};
  // Index 0 has the smallest key and rises above 2, which was inserted before it. `position` is
  // uninitialized at this point and gets filled by the build.
  util_build_indexed_heap64(env, &b, 3, list, key, position);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(b.capacity, -1);
  EXPECT_EQ(position[0], 0);
}

namespace {

// Owner of a CandidateHeap: the buffer and the weight array it reads.
struct Pricing {
  // The extra two doubles leave slack beyond the requested bytes, and the division by 8 converts
  // bytes to elements.
  explicit Pricing(int n)
      : buffer(util_candidate_heap_bytes(n) / 8 + 2), weight_store(static_cast<size_t>(n), 1.0) {
    weights = weight_store.data();
    // The heap is given the address of the `weights` member and not the array itself. A copied or
    // moved Pricing would leave its `ch` pointing into the old object, so the tests keep one in
    // place.
    util_init_candidate_heap(&ch, buffer.data(), n, &weights);
  }
  std::vector<double> buffer;   // 8-byte aligned storage
  std::vector<double> weight_store;
  double *weights;
  CandidateHeap ch{};
};

// The counter only runs forward, so tests read it before and after a call and compare the
// difference.
uint64_t units(Environment *env) { return env_counter(env)->count; }

}  // namespace

TEST(CandidateHeapTest, BufferLayout) {
  // Each array is rounded up to a multiple of 16 bytes: five doubles take 40, rounded to 48, and
  // five ints take 20, rounded to 32. Positions come first, then the list at 32 and the keys at
  // 64.
  EXPECT_EQ(util_candidate_heap_bytes(5), 48u + 2u * 32u);
  Pricing p(5);
  unsigned char *base = reinterpret_cast<unsigned char *>(p.buffer.data());
  EXPECT_EQ(reinterpret_cast<unsigned char *>(p.ch.position), base);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(p.ch.list), base + 32);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(p.ch.key), base + 64);
  // Mode 1 is the full scan and mode 0 the heap. A new structure starts by scanning, with its heap
  // marked stale.
  EXPECT_EQ(p.ch.mode, 1);
  EXPECT_EQ(p.ch.stale, 1);
  EXPECT_EQ(p.ch.heap.capacity, -1);
  EXPECT_EQ(p.ch.heap.count, 0);
}

// Heap mode is entered when n > 10 * (total + n) / selections. The total after update u is 1000 +
// 5u, so the test becomes 95u > 2000. At 21 the average is 2105 / 21 = 100.2, just too high; at 22
// it is 2110 / 22 = 95.9.
TEST(CandidateHeapTest, TurnsToHeapModeAtTheTwentySecondUpdate) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  const int n = 1000;
  Pricing p(n);
  std::vector<double> values(n, 1.0);
  for (int i = 0; i < n; i += 7) values[i] = -1.0 - (i % 13) - i * 1e-7;   // distinct keys
  const int changed[] = {3, 14, 15, 92, 65};

  for (int u = 1; u <= 22; ++u) {
    uint64_t before = units(env);
    int got = util_select_candidate(env, &p.ch, values.data());
    EXPECT_EQ(units(env) - before, static_cast<uint64_t>(n));   // full scan
    EXPECT_GE(got, 0);
    before = units(env);
    util_update_candidate_heap(env, &p.ch, values.data(), 5, changed);
    EXPECT_EQ(units(env), before);   // no heap to update yet
    EXPECT_EQ(p.ch.mode, u < 22 ? 1 : 0) << "update " << u;
  }
  // The dimension is added once, by the first selection, and each update adds its five changed
  // indices.
  EXPECT_DOUBLE_EQ(p.ch.total, 1000.0 + 22 * 5);

  // The next selection builds the heap: 3n plus one unit per candidate.
  int candidates = 0, best = -1;
  for (int i = 0; i < n; ++i)
    if (values[i] < 0) {
      ++candidates;
      if (best < 0 || values[i] < values[best]) best = i;
    }
  // The update only switched the mode; the heap is built lazily, so its cost falls on this
  // selection and not on the update before it.
  uint64_t before = units(env);
  EXPECT_EQ(util_select_candidate(env, &p.ch, values.data()), best);
  EXPECT_EQ(units(env) - before, 3u * n + static_cast<uint64_t>(candidates));
  EXPECT_EQ(p.ch.heap.count, candidates);

  // Heap mode: updates cost 3 per changed index and keep the heap exact;
  // it stays in heap mode while n > 5 x the average.
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    int ch[5];
    for (int &c : ch) {
      c = static_cast<int>(rng() % n);
      // The small term depending on c keeps keys of different indices apart, so the expected
      // winner is unique. An index may be drawn twice in one round; both draws see the final
      // value, and both are charged.
      values[c] = static_cast<double>(static_cast<int>(rng() % 2001) - 1000) / 7.0 + c * 1e-9;
    }
    before = units(env);
    util_update_candidate_heap(env, &p.ch, values.data(), 5, ch);
    EXPECT_EQ(units(env) - before, 15u);
    ASSERT_EQ(p.ch.mode, 0);
    // A plain scan over the values serves as the reference. It can ignore the weights because all
    // of them are 1.
    int want = -1;
    for (int i = 0; i < n; ++i)
      if (values[i] < 0 && (want < 0 || values[i] < values[want])) want = i;
    before = units(env);
    EXPECT_EQ(util_select_candidate(env, &p.ch, values.data()), want);
    EXPECT_EQ(units(env), before);   // the top of a built heap costs nothing
  }
}

TEST(CandidateHeapTest, NoCandidateResetsToFullScan) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  Pricing p(20);
  std::vector<double> values(20, 0.0);
  values[4] = -2.0;
  values[9] = -2.0;
  // Full scan: ties go to the smallest index.
  EXPECT_EQ(util_select_candidate(env, &p.ch, values.data()), 4);
  EXPECT_EQ(p.ch.selections, 1);
  EXPECT_EQ(p.ch.total, 20.0);   // a stale heap adds n once
  EXPECT_EQ(p.ch.stale, 0);
  values[4] = values[9] = 0.0;
  // Finding nothing clears the statistics and returns to the full scan, so a later run of
  // selections has to earn heap mode afresh.
  EXPECT_EQ(util_select_candidate(env, &p.ch, values.data()), -1);
  EXPECT_EQ(p.ch.selections, 0);
  EXPECT_EQ(p.ch.total, 0.0);
  EXPECT_EQ(p.ch.mode, 1);
  EXPECT_EQ(p.ch.stale, 1);

  // In heap mode an empty build also returns -1 and resets.
  p.ch.selections = 50;
  // The total was reset to 0, so the average is (0 + 20) / 50 = 0.4, and 20 > 4 switches to heap
  // mode even though nothing changed.
  util_update_candidate_heap(env, &p.ch, values.data(), 0, nullptr);
  EXPECT_EQ(p.ch.mode, 0);
  uint64_t before = units(env);
  EXPECT_EQ(util_select_candidate(env, &p.ch, values.data()), -1);
  // 3n for the build and nothing more, since there is no candidate to insert.
  EXPECT_EQ(units(env) - before, 60u);
  EXPECT_EQ(p.ch.mode, 1);
  EXPECT_EQ(p.ch.selections, 0);
}

TEST(CandidateHeapTest, ResetRestartAndRequestedReset) {
  Pricing p(10);
  p.ch.total = 55.0;
  p.ch.selections = 12;
  p.ch.stale = 0;
  p.ch.heap.count = 3;
  // A reset drops the heap contents but keeps the selection count; the restart below clears the
  // statistics too.
  util_reset_candidate_heap(&p.ch);
  EXPECT_EQ(p.ch.stale, 1);
  EXPECT_EQ(p.ch.heap.count, 0);
  EXPECT_EQ(p.ch.selections, 12);
  util_restart_candidate_heap(&p.ch);
  EXPECT_EQ(p.ch.selections, 0);
  EXPECT_EQ(p.ch.total, 0.0);

  // Mode 2: the next update only adds to total, marks stale and goes to full scan.
  std::vector<double> values(10, -1.0);
  const int changed[] = {1, 2, 3};
  p.ch.mode = 2;
  p.ch.stale = 0;
  p.ch.selections = 40;
  // No environment is passed, so this path must do without the work counter. With 40 selections
  // the average would be (3 + 10) / 40, low enough for heap mode; that mode 1 results shows the
  // request is handled ahead of the statistics.
  util_update_candidate_heap(nullptr, &p.ch, values.data(), 3, changed);
  EXPECT_EQ(p.ch.mode, 1);
  EXPECT_EQ(p.ch.stale, 1);
  EXPECT_EQ(p.ch.total, 3.0);
  EXPECT_EQ(p.ch.selections, 40);
}

TEST(CandidateHeapTest, StatisticsAreHalvedFromAHundredSelections) {
  Pricing p(1000);
  std::vector<double> values(1000, 1.0);
  p.ch.selections = 100;
  p.ch.total = 300.0;
  p.ch.mode = 1;
  // The four changes are added before the halving: (300 + 4) / 2 = 152. The null index list is
  // fine here because in scan mode only the count is used.
  util_update_candidate_heap(nullptr, &p.ch, values.data(), 4, nullptr);
  EXPECT_EQ(p.ch.selections, 50);
  EXPECT_EQ(p.ch.total, 152.0);
  // a = (152 + 1000) / 50 = 23.04; 1000 > 230.4: heap mode.
  EXPECT_EQ(p.ch.mode, 0);
}

// Entering and leaving use different limits: 10 times the average on the way in, 5 times on the
// way out. An average between the two keeps the current mode, which prevents flipping back and
// forth at a single threshold.
TEST(CandidateHeapTest, HeapModeHoldsUntilUpdatesReachAFifthOfTheDimension) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  const int n = 1000;
  Pricing p(n);
  std::vector<double> values(n, 1.0);
  values[17] = -1.0;
  p.ch.selections = 50;
  // (0 + 1000) / 50 = 20, and 1000 > 200, so heap mode begins.
  util_update_candidate_heap(env, &p.ch, values.data(), 0, nullptr);
  ASSERT_EQ(p.ch.mode, 0);
  ASSERT_EQ(util_select_candidate(env, &p.ch, values.data()), 17);   // builds the heap
  // Average 3000 / 20 = 150: 5a < n < 10a, heap mode is kept...
  p.ch.selections = 20;
  p.ch.total = 3000.0;
  util_update_candidate_heap(env, &p.ch, values.data(), 0, nullptr);
  EXPECT_EQ(p.ch.mode, 0);
  // ...but not entered from full-scan mode: (2000 + n) / 20 = 150 as well.
  util_restart_candidate_heap(&p.ch);
  p.ch.selections = 20;
  p.ch.total = 2000.0;
  // On the way in, 10 * 150 = 1500 exceeds 1000, so the same average that kept heap mode alive
  // does not start it.
  util_update_candidate_heap(env, &p.ch, values.data(), 0, nullptr);
  EXPECT_EQ(p.ch.mode, 1);
  // At an average of 200 the heap mode is left.
  p.ch.mode = 0;
  p.ch.heap.count = 1;
  p.ch.stale = 0;
  p.ch.total = 4000.0;
  // 4000 / 20 = 200 and 5 * 200 = 1000, which is no longer below n. Equality is enough to leave,
  // and the heap is emptied on the way out.
  util_update_candidate_heap(env, &p.ch, values.data(), 0, nullptr);
  EXPECT_EQ(p.ch.mode, 1);
  EXPECT_EQ(p.ch.heap.count, 0);
}

TEST(CandidateHeapTest, WeightsAreReadThroughTheOwner) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  Pricing p(4);
  std::vector<double> values = {-1.0, -2.0, -3.0, 1.0};
  EXPECT_EQ(util_select_candidate(env, &p.ch, values.data()), 2);
  std::vector<double> other = {10.0, 1.0, 1.0, 1.0};
  // The next scan must follow the new pointer: index 0 now has key -1 * 10 = -10 and beats index 2
  // at -3.
  p.weights = other.data();   // the owner reallocated its weights
  EXPECT_EQ(util_select_candidate(env, &p.ch, values.data()), 0);
}

TEST(CandidateHeapTest, RatioKindKeysAndCharges) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  const int n = 50;
  Pricing p(n);
  std::vector<double> values(n, 0.5), r(n, 1.0);
  values[10] = -4.0;
  r[10] = 8.0;   // key -0.5
  values[20] = -1.0;
  r[20] = 1.0;   // key -1.0
  uint64_t before = units(env);
  EXPECT_EQ(util_select_candidate_ratio(env, &p.ch, values.data(), r.data()), 20);
  // Two units per entry, against one in the plain scan.
  EXPECT_EQ(units(env) - before, 2u * n);
  // The scan keys every entry as value / r * weight: a value that is not
  // negative competes when its weight is not positive.
  p.weight_store[40] = -4.0;   // key 0.5 / 1 * -4 = -2
  EXPECT_EQ(util_select_candidate_ratio(env, &p.ch, values.data(), r.data()), 40);
  // `before` was not read again, so this covers both scans.
  EXPECT_EQ(units(env) - before, 4u * n);
  // The weight is put back so that index 40 does not win the heap-mode selections below.
  p.weight_store[40] = 1.0;

  // Into heap mode; the build stores 0 for non-candidates and charges 3n.
  p.ch.selections = 50;
  util_update_candidate_heap_ratio(env, &p.ch, values.data(), r.data(), 0, nullptr);
  ASSERT_EQ(p.ch.mode, 0);
  before = units(env);
  EXPECT_EQ(util_select_candidate_ratio(env, &p.ch, values.data(), r.data()), 20);
  EXPECT_EQ(units(env) - before, 3u * n);
  // The stored key of a non-candidate is 0 and not its ratio 0.5, and its position is -1.
  EXPECT_EQ(p.ch.key[0], 0.0);
  EXPECT_EQ(p.ch.key[10], -0.5);
  EXPECT_EQ(p.ch.position[0], -1);

  values[20] = 2.0;     // leaves
  values[30] = -9.0;    // enters with key -9 / 3
  r[30] = 3.0;
  const int changed[] = {20, 30};
  before = units(env);
  // One index leaves and one enters in the same call. Each costs three units, whichever way it
  // goes.
  util_update_candidate_heap_ratio(env, &p.ch, values.data(), r.data(), 2, changed);
  EXPECT_EQ(units(env) - before, 6u);
  EXPECT_EQ(p.ch.position[20], -1);
  EXPECT_EQ(p.ch.key[20], 0.0);
  // Index 30 has key -9 / 3 = -3 and beats index 10 at -0.5.
  EXPECT_EQ(util_select_candidate_ratio(env, &p.ch, values.data(), r.data()), 30);
}

TEST(CandidateHeapTest, BoundedKindCandidatesOrderAndCharges) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  const int n = 8;
  Pricing p(n);
  std::vector<double> values = {-5.0, -5.0, -0.05, -7.0, -9.0, -3.0, -5.0, 1.0};
  std::vector<int> eligible = {1, 1, 1, 0, 1, 1, 1, 1};
  std::vector<double> b1 = {0, 0, 0, 0, 1e20, 0, 0, 0};   // index 4: infinite bound
  std::vector<double> b2 = {0, 0, 0, 0, 0, 0, 0, 0};
  const double t = 0.1;   // index 2 is within the tolerance; index 3 is not eligible
  uint64_t before = units(env);
  // Indices 0, 1 and 6 tie at -5, and the smallest index is taken. Index 3 and index 4 have lower
  // values but do not qualify.
  EXPECT_EQ(util_select_candidate_bounded(env, &p.ch, values.data(), eligible.data(), b1.data(),
                                          b2.data(), t), 0);
  EXPECT_EQ(units(env) - before, 2u * n);

  p.ch.selections = 50;
  util_update_candidate_heap_bounded(env, &p.ch, values.data(), 0, nullptr, eligible.data(), t,
                                     b1.data(), b2.data());
  ASSERT_EQ(p.ch.mode, 0);
  // Switching the mode builds nothing; the heap stays stale until the next selection.
  ASSERT_EQ(p.ch.stale, 1);
  before = units(env);
  EXPECT_EQ(util_select_candidate_bounded(env, &p.ch, values.data(), eligible.data(), b1.data(),
                                          b2.data(), t), 0);
  // Candidates 0, 1, 5, 6: 2n + 2 x 4.
  EXPECT_EQ(units(env) - before, 2u * n + 8u);
  EXPECT_EQ(p.ch.heap.count, 4);

  // Equal keys come out by index: re-keying 6 to -5 keeps 0 on top; 6 at -6 wins.
  values[0] = -5.0;
  values[6] = -6.0;
  values[1] = 0.0;
  const int changed[] = {6, 1, 100};   // an index beyond n is skipped
  before = units(env);
  util_update_candidate_heap_bounded(env, &p.ch, values.data(), 3, changed, eligible.data(), t,
                                     b1.data(), b2.data());
  // Only 6 and 1 are charged, three units each; the skipped index costs nothing.
  EXPECT_EQ(units(env) - before, 6u);
  EXPECT_EQ(p.ch.position[1], -1);
  EXPECT_EQ(util_select_candidate_bounded(env, &p.ch, values.data(), eligible.data(), b1.data(),
                                          b2.data(), t), 6);
  values[6] = -5.0;
  // A count of 1 uses just the first list element, index 6. Its key becomes equal to that of index
  // 0, so it has to sink below the smaller index.
  util_update_candidate_heap_bounded(env, &p.ch, values.data(), 1, changed, eligible.data(), t,
                                     b1.data(), b2.data());
  EXPECT_EQ(util_select_candidate_bounded(env, &p.ch, values.data(), eligible.data(), b1.data(),
                                          b2.data(), t), 0);

  // No candidate: -1 without a reset of the statistics.
  std::vector<double> none(n, 1.0);
  util_reset_candidate_heap(&p.ch);
  int64_t sel = p.ch.selections;
  // Unlike the plain kind, an empty result here leaves heap mode on and still counts as a
  // selection.
  EXPECT_EQ(util_select_candidate_bounded(env, &p.ch, none.data(), eligible.data(), b1.data(),
                                          b2.data(), t), -1);
  EXPECT_EQ(p.ch.mode, 0);
  EXPECT_EQ(p.ch.selections, sel + 1);
}
