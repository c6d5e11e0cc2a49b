// The index queue: FIFO order across the wrap, the one-third clearing rule and
// its effect on caller-set marks, growth of wrapped contents, tags.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/index_queue.h"
#include "runtime/runtime.h"

namespace {

// Owns the two arrays the queue works on: the queue keeps plain pointers to them, so a copied Q
// would have a queue that still uses the first one's vectors. Marks start at 7 so that an init
// which skips the clearing shows up.
struct Q {
  std::vector<int> items, marks;
  IndexQueue q{};
  WorkCounter counter{};
  explicit Q(int capacity) : items(static_cast<size_t>(capacity)), marks(static_cast<size_t>(capacity), 7) {
    mip_queue_init(&q, capacity, items.data(), marks.data(), &counter);
  }
};

TEST(IndexQueue, InitClearsMarksAndPopsInPushOrderAcrossTheWrap) {
  Q t(5);
  for (int m : t.marks) EXPECT_EQ(m, 0);
  for (int i : {0, 1, 2, 3}) mip_queue_push(&t.q, i);
  EXPECT_EQ(mip_queue_pop(&t.q), 0);
  EXPECT_EQ(mip_queue_pop(&t.q), 1);
  EXPECT_EQ(mip_queue_pop(&t.q), 2);
  // After four pushes and three pops, item 3 alone is left in slot 3, so the next free slot is the
  // last one and the two pushes after it wrap.
  for (int i : {4, 0, 1}) mip_queue_push(&t.q, i);   // slots 4, 0, 1
  // Marks are indexed by item, not by slot: 4 is queued, 2 has been popped.
  EXPECT_EQ(t.marks[4], 1);
  EXPECT_EQ(t.marks[2], 0);
  std::vector<int> got;
  while (t.q.count > 0) got.push_back(mip_queue_pop(&t.q));
  EXPECT_EQ(got, (std::vector<int>{3, 4, 0, 1}));
  for (int m : t.marks) EXPECT_EQ(m, 0);
}

TEST(IndexQueue, ClearFollowsTheOneThirdRule) {
  struct Case {
    int capacity;
    bool premark_survives;   // a caller mark on index capacity-1 is kept by a one-by-one clear
  };
  // Two items are queued in each case. For capacity 9, 2 is below 9 / 3 = 3, so only the queued
  // items' marks are reset, at a charge of 2 * 2 = 4. For capacity 6, 2 is not below 6 / 3 = 2, so
  // all marks are wiped for 6 / 2 = 3, the caller's included.
  for (Case c : {Case{9, true}, Case{6, false}}) {
    Q t(c.capacity);
    mip_queue_push(&t.q, 0);
    mip_queue_push(&t.q, 1);
    t.marks[static_cast<size_t>(c.capacity - 1)] = 1;   // never pushed
    const uint64_t before = t.counter.count;
    EXPECT_EQ(mip_queue_clear(&t.q, &t.counter), 0);
    EXPECT_EQ(t.q.count, 0);
    EXPECT_EQ(t.marks[0], 0);
    EXPECT_EQ(t.marks[1], 0);
    EXPECT_EQ(t.marks[static_cast<size_t>(c.capacity - 1)], c.premark_survives ? 1 : 0) << c.capacity;
    EXPECT_EQ(t.counter.count - before, c.premark_survives ? 4u : static_cast<uint64_t>(c.capacity / 2));
  }
}

TEST(IndexQueue, GrowUnwrapsWrappedContents) {
  // head 6, count 4, capacity 8: items at slots 6, 7, 0, 1.
  std::vector<int> items(8), marks(8);
  IndexQueue q{};
  WorkCounter counter{};
  mip_queue_init(&q, 8, items.data(), marks.data(), &counter);
  for (int i = 0; i < 6; ++i) mip_queue_push(&q, i);
  for (int i = 0; i < 6; ++i) mip_queue_pop(&q);
  for (int i : {3, 5, 1, 7}) mip_queue_push(&q, i);
  ASSERT_EQ(q.head, 6);
  // The new arrays already hold the old contents when grow is called; 99 in the added mark shows
  // that grow clears it.
  std::vector<int> items2(items), marks2(marks);
  items2.resize(9);
  marks2.resize(9, 99);
  mip_queue_grow(&q, 9, items2.data(), marks2.data(), &counter);
  EXPECT_EQ(q.head, 6);
  EXPECT_EQ(marks2[8], 0);
  // The one added slot, 8, takes the first wrapped item (1, from slot 0), and the 7 left in slot 1
  // moves down to slot 0. Reading from head 6 then gives slots 6, 7, 8, 0.
  EXPECT_EQ(items2[6], 3);
  EXPECT_EQ(items2[7], 5);
  EXPECT_EQ(items2[8], 1);
  EXPECT_EQ(items2[0], 7);
  std::vector<int> got;
  while (q.count > 0) got.push_back(mip_queue_pop(&q));
  EXPECT_EQ(got, (std::vector<int>{3, 5, 1, 7}));
}

TEST(IndexQueue, GrowToSmallerCapacityOnlySwapsArrays) {
  Q t(6);
  mip_queue_push(&t.q, 2);
  std::vector<int> items(4, -5), marks(4, -5);
  const uint64_t before = t.counter.count;
  mip_queue_grow(&t.q, 4, items.data(), marks.data(), &t.counter);
  EXPECT_EQ(t.q.capacity, 4);
  EXPECT_EQ(t.q.items, items.data());
  // The fill value survives and nothing is charged, so no mark was cleared.
  EXPECT_EQ(marks[0], -5);
  EXPECT_EQ(t.counter.count, before);
}

TEST(IndexQueue, PopMarkReportsRaisedTags) {
  Q t(4);
  mip_queue_push(&t.q, 1);
  mip_queue_push(&t.q, 2);
  // A push sets the mark to 1; a queued item's mark raised to 2 is what the pop reports as tag 1.
  t.marks[2] = 2;
  int tag = -1;
  EXPECT_EQ(mip_queue_pop_mark(&t.q, &tag), 1);
  EXPECT_EQ(tag, 0);
  EXPECT_EQ(mip_queue_pop_mark(&t.q, &tag), 2);
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(t.marks[2], 0);
}

}  // namespace
