// The open-node queue: slot chain and growth, the three heaps and their tie
// rules, insertion failures injected at each heap (the heaps stay consistent
// and the queue usable), removal, pruning by a value, and the per-thread
// buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "mip/records/bound_changes.h"
#include "mip/records/incumbent.h"
#include "mip/tree/node.h"
#include "mip/records/object.h"
#include "mip/tree/node_queue.h"
#include "mip/records/run_record.h"
#include "mip/tree/node_store.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/intstatus.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/mem.h"
#include "test_support.h"

namespace {

struct AllocatorSwap {
  Environment *env;
  Allocator *saved;
  vtest::FailingAllocator fa;
  AllocatorSwap(Environment *e, int budget) : env(e), saved(e->allocator), fa(budget) { env->allocator = &fa.base; }
  ~AllocatorSwap() { env->allocator = saved; }
};

MipNode *node_with(Environment *env, double bound, int64_t seqnum, int64_t depth = 1) {
  MipNode *n = brn_create_node(env);
  n->bound = bound;
  n->seqnum = seqnum;
  n->depth = depth;
  return n;
}

// Every heap holds exactly the occupied slots, in heap order, with matching
// positions; the free chain covers exactly the free slots.
void expect_consistent(const NodeQueue *q) {
  std::set<int64_t> occupied;
  for (int64_t s = 0; s < q->capacity; ++s)
    if (q->slots[s].node != nullptr) occupied.insert(s);
  EXPECT_EQ(static_cast<int64_t>(occupied.size()), q->count);
  std::set<int64_t> chain;
  for (int64_t s = q->free_head; s < q->capacity; s = q->slots[s].next) {
    EXPECT_EQ(q->slots[s].node, nullptr);
    EXPECT_TRUE(chain.insert(s).second) << "free chain loops at " << s;
    if (chain.size() > static_cast<size_t>(q->capacity)) break;
  }
  EXPECT_EQ(static_cast<int64_t>(chain.size() + occupied.size()), q->capacity);
  for (const IndexedHeap64 *h : {q->rule_heap, q->bound_heap, q->perturbed_heap}) {
    if (h == nullptr) continue;
    ASSERT_EQ(h->count, q->count);
    std::set<int64_t> in_heap;
    for (int64_t p = 0; p < h->count; ++p) {
      int64_t s = h->heap[p];
      in_heap.insert(s);
      EXPECT_EQ(h->position[s], p);
      if (p > 0) {
        EXPECT_GE(h->key[s], h->key[h->heap[(p + 1) / 2 - 1]]) << "heap order at " << p;
      }
    }
    EXPECT_EQ(in_heap, occupied);
  }
}

// The queue of a store-less test: made and freed with the object.
struct Queue {
  vtest::TestEnv env;
  double memory = 0.0;
  NodeQueue *q = nullptr;
  Queue(int64_t slots, int third_heap) {
    int st = -1;
    q = mip_create_node_queue(env, slots, third_heap, &memory, &st);
    EXPECT_EQ(st, 0);
  }
  ~Queue() { mip_free_node_queue(env, &q, nullptr); }
  int insert(double bound, double key, int64_t seqnum, int64_t depth = 1) {
    MipNode *n = node_with(env, bound, seqnum, depth);
    int st = mip_queue_insert(env, q, n, &memory, key);
    if (st != 0) brn_free_node(env, &n);
    return st;
  }
  // Removes the top of the rule heap; its sequence number.
  int64_t pop_rule() {
    int64_t s = mip_queue_top_by_rule(q);
    MipNode *n = nullptr;
    mip_queue_remove(q, s, &n);
    int64_t seq = n ? n->seqnum : -99;
    brn_free_node(env, &n);
    return seq;
  }
  int64_t pop_bound() {
    int64_t s = mip_queue_top_by_bound(q);
    MipNode *n = nullptr;
    mip_queue_remove(q, s, &n);
    int64_t seq = n ? n->seqnum : -99;
    brn_free_node(env, &n);
    return seq;
  }
};

}  // namespace

TEST(MipQueue, CreationAndEmptyReaders) {
  Queue Q(0, 0);
  EXPECT_EQ(Q.q->capacity, 1);
  EXPECT_EQ(Q.q->count, 0);
  EXPECT_EQ(Q.q->perturbed_heap, nullptr);
  // 16 per slot and 160, then 24 per heap entry for the two heaps.
  EXPECT_EQ(Q.memory, 16.0 + 160.0 + 2 * 24.0);
  EXPECT_EQ(mip_queue_best_bound(Q.q), 1e75);
  EXPECT_EQ(mip_queue_top_by_rule(Q.q), -1);
  EXPECT_EQ(mip_queue_top_by_bound(Q.q), -1);
  EXPECT_EQ(mip_queue_top_perturbed(Q.q), -1);
  double key = 0.0;
  EXPECT_EQ(mip_queue_top_rule_key(Q.q, &key), -1);
  EXPECT_EQ(key, 1e75);
  EXPECT_EQ(mip_queue_size(Q.q), 0);
  // The first insertion beyond the one slot doubles to two, then four.
  ASSERT_EQ(Q.insert(1.0, 1.0, 1), 0);
  EXPECT_EQ(Q.q->capacity, 1);
  ASSERT_EQ(Q.insert(2.0, 2.0, 2), 0);
  EXPECT_EQ(Q.q->capacity, 2);
  ASSERT_EQ(Q.insert(3.0, 3.0, 3), 0);
  EXPECT_EQ(Q.q->capacity, 4);
  EXPECT_EQ(Q.q->high_water, 3);
  // An occupied slot's next is the node's sequence number.
  EXPECT_EQ(Q.q->slots[1].next, 2);
  expect_consistent(Q.q);
  EXPECT_EQ(mip_queue_best_bound(Q.q), 1.0);
  EXPECT_EQ(mip_queue_bound_of(Q.q, 2), 3.0);
}

TEST(MipQueue, GrowthDoublesThenGrowsByAFifth) {
  vtest::TestEnv env;
  MipNode *shared = node_with(env, 0.0, 1);
  for (int64_t start : {int64_t{99999}, int64_t{100000}}) {
    double memory = 0.0;
    int st = -1;
    NodeQueue *q = mip_create_node_queue(env, start, 0, &memory, &st);
    ASSERT_EQ(st, 0);
    for (int64_t i = 0; i <= start; ++i) ASSERT_EQ(mip_queue_insert(env, q, shared, &memory, 0.0), 0);
    EXPECT_EQ(q->capacity, start == 99999 ? 199998 : 120000);
    EXPECT_EQ(q->free_head, start + 1);
    EXPECT_EQ(q->slots[q->capacity - 1].next, q->capacity);
    // The account: the slots, and the heaps as measured when the slots grew
    // (they grow themselves only after that, at this same insertion).
    EXPECT_EQ(q->heap_bytes, 2 * 24.0 * static_cast<double>(start));
    EXPECT_EQ(memory, 16.0 * static_cast<double>(q->capacity) + 160.0 + q->heap_bytes);
    EXPECT_GT(q->rule_heap->capacity, start);
    for (int64_t s = 0; s <= start; ++s) {
      MipNode *n = nullptr;
      mip_queue_remove(q, s, &n);
      ASSERT_EQ(n, shared);
    }
    EXPECT_EQ(q->count, 0);
    mip_free_node_queue(env, &q, nullptr);
  }
  brn_free_node(env, &shared);
}

TEST(MipQueue, EqualKeysFollowTheTieRules) {
  // Three equal keys: the first stays on top; after its removal the last
  // entry moves up and stays above its equal-keyed child.
  {
    Queue Q(8, 0);
    for (int64_t s = 1; s <= 3; ++s) ASSERT_EQ(Q.insert(0.0, 5.0, s), 0);
    EXPECT_EQ(Q.pop_rule(), 1);
    EXPECT_EQ(Q.pop_rule(), 3);
    EXPECT_EQ(Q.pop_rule(), 2);
  }
  // Four equal keys: 1, 4, 3, 2.
  {
    Queue Q(8, 0);
    for (int64_t s = 1; s <= 4; ++s) ASSERT_EQ(Q.insert(0.0, 5.0, s), 0);
    std::vector<int64_t> order;
    while (Q.q->count > 0) order.push_back(Q.pop_rule());
    EXPECT_EQ(order, (std::vector<int64_t>{1, 4, 3, 2}));
  }
  // Equal children: sift-down takes the right one.  Keys 1, 2, 2, 3 (the
  // 3 under the left 2): removing the top moves 3 up, which goes down right.
  {
    Queue Q(8, 0);
    ASSERT_EQ(Q.insert(0.0, 1.0, 1), 0);
    ASSERT_EQ(Q.insert(0.0, 2.0, 2), 0);
    ASSERT_EQ(Q.insert(0.0, 2.0, 3), 0);
    ASSERT_EQ(Q.insert(0.0, 3.0, 4), 0);
    EXPECT_EQ(Q.pop_rule(), 1);
    EXPECT_EQ(Q.q->rule_heap->heap[0], 2);  // slot 2: sequence number 3
    EXPECT_EQ(Q.pop_rule(), 3);
    EXPECT_EQ(Q.pop_rule(), 2);
    EXPECT_EQ(Q.pop_rule(), 4);
  }
  // A new entry stays below an equal-keyed parent in the bound heap too.
  {
    Queue Q(8, 0);
    ASSERT_EQ(Q.insert(4.0, 0.0, 1), 0);
    ASSERT_EQ(Q.insert(4.0, 0.0, 2), 0);
    EXPECT_EQ(Q.pop_bound(), 1);
    EXPECT_EQ(Q.pop_bound(), 2);
  }
}

TEST(MipQueue, PerturbedHeapPrefersShallowerNodesOfEqualBound) {
  Queue Q(8, 1);
  ASSERT_NE(Q.q->perturbed_heap, nullptr);
  ASSERT_EQ(Q.insert(10.0, 0.0, 1, 50), 0);
  ASSERT_EQ(Q.insert(10.0, 0.0, 2, 1), 0);
  ASSERT_EQ(Q.insert(10.0 + 1e-6, 0.0, 3, 0), 0);
  // bound + (1 - 10/(depth + 10)) 1e-8 max(|bound|, 1)
  EXPECT_EQ(Q.q->perturbed_heap->key[1], 10.0 + (1.0 - 10.0 / 11.0) * 1e-8 * 10.0);
  EXPECT_EQ(Q.q->slots[mip_queue_top_perturbed(Q.q)].node->seqnum, 2);
  EXPECT_EQ(Q.q->slots[mip_queue_top_by_bound(Q.q)].node->seqnum, 1);
  expect_consistent(Q.q);
}

TEST(MipQueue, InsertionFailureAtEachHeapLeavesTheHeapsConsistent) {
  // The fifth insertion grows the slot array (one reallocation), then the
  // rule heap, the bound heap and the perturbed heap (three arrays each).
  struct Case {
    const char *what;
    int budget;
  };
  const Case cases[] = {{"slot array", 0},        {"rule heap, first array", 1},  {"rule heap, last array", 3},
                        {"bound heap, first array", 4}, {"bound heap, second array", 5}, {"perturbed heap, first array", 7},
                        {"perturbed heap, last array", 9}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Queue Q(4, 1);
    const double bounds[] = {3.0, 1.0, 4.0, 1.5};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Q.insert(bounds[i], -bounds[i], i + 1), 0);
    double memory = Q.memory;
    MipNode *n = node_with(Q.env, 0.5, 5);
    int st;
    {
      AllocatorSwap swap(Q.env, c.budget);
      st = mip_queue_insert(Q.env, Q.q, n, &Q.memory, -0.5);
    }
    EXPECT_NE(st, 0);
    EXPECT_TRUE(st == VRNERR_NO_MEMORY || st == ISTAT_SEARCH_NO_MEMORY) << st;
    EXPECT_EQ(Q.q->count, 4);
    expect_consistent(Q.q);
    if (c.budget == 0) {
      EXPECT_EQ(Q.memory, memory);
    }
    // The queue stays usable: the node goes in now, and all come out in order.
    ASSERT_EQ(mip_queue_insert(Q.env, Q.q, n, &Q.memory, -0.5), 0);
    expect_consistent(Q.q);
    EXPECT_EQ(mip_queue_best_bound(Q.q), 0.5);
    std::vector<int64_t> by_bound;
    while (Q.q->count > 0) by_bound.push_back(Q.pop_bound());
    EXPECT_EQ(by_bound, (std::vector<int64_t>{5, 2, 4, 1, 3}));
  }
}

TEST(MipQueue, RemovalKeepsEveryHeap) {
  Queue Q(4, 1);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(Q.insert((i * 5) % 7, (i * 3) % 5, i), 0);
  for (int64_t s : {int64_t{3}, int64_t{0}, int64_t{11}, int64_t{6}}) {
    MipNode *n = nullptr;
    mip_queue_remove(Q.q, s, &n);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->seqnum, s);
    brn_free_node(Q.env, &n);
    expect_consistent(Q.q);
  }
  // A free slot and a slot beyond the queue give no node.
  MipNode *n = reinterpret_cast<MipNode *>(&Q);
  mip_queue_remove(Q.q, 3, &n);
  EXPECT_EQ(n, nullptr);
  mip_queue_peek(Q.q, 400, &n);
  EXPECT_EQ(n, nullptr);
  // The freed slots are reused, the last freed first.
  ASSERT_EQ(Q.insert(0.0, 0.0, 100), 0);
  EXPECT_EQ(Q.q->slots[6].node->seqnum, 100);
  NodeQueueHeapEntry *snap = nullptr;
  ASSERT_EQ(mip_queue_heap_snapshot(Q.env, Q.q, &snap), 0);
  for (int64_t p = 0; p < Q.q->count; ++p) {
    EXPECT_EQ(snap[p].slot, Q.q->rule_heap->heap[p]);
    EXPECT_EQ(snap[p].key, Q.q->rule_heap->key[snap[p].slot]);
  }
  mem_free(Q.env->allocator, &snap);
}

// --- pruning and buffers, through a store ------------------------------------------

namespace {

struct Tree {
  vtest::TestEnv env;
  std::unique_ptr<MipObject> mip{new MipObject{}};
  Tree(int rule, int64_t slots = 4) {
    mip->incumbent_objective = 1e75;
    mip->lower_bound_value = -1e75;
    mip->root_infeasibility_count = -1;
    mip->weights[0] = 0.5;
    EXPECT_EQ(mip_create_node_store(env, &mip->node_store, slots, rule, 0, 0, 2048.0, 1e75, ""), 0);
  }
  ~Tree() {
    mip_free_node_store(env, mip.get());
    mip_free_run_record(env, &mip->run_record);
  }
  NodeStore *store() const { return mip->node_store; }
  void add(double bound, int64_t seqnum) {
    MipNode *n = node_with(env, bound, seqnum);
    ASSERT_EQ(mip_store_add_node(env, mip.get(), &n, mip_node_selection_key(env, mip.get(), n)), 0);
    EXPECT_EQ(n, nullptr);
  }
  std::vector<double> bounds() const {
    std::vector<double> b;
    const NodeQueue *q = store()->queue;
    for (int64_t s = 0; s < q->high_water; ++s)
      if (q->slots[s].node) b.push_back(q->slots[s].node->bound);
    std::sort(b.begin(), b.end());
    return b;
  }
  void with_run_record() {
    RunRecord src{};
    src.balance_decay = 0.5;
    src.count_decay = 0.5;
    ASSERT_EQ(mip_clone_run_record(env, &src, &mip->run_record), 0);
  }
};

}  // namespace

TEST(MipQueuePrune, CutoffRemovesExactlyTheNodesAtOrAboveIt) {
  Tree T(1, 16);
  T.with_run_record();
  const double empty = mip_tree_memory(T.store());
  const double b[] = {1.0, 5.0, 3.0, 7.0, 5.0, 2.0, 4.999999};
  for (int i = 0; i < 7; ++i) T.add(b[i], i + 1);
  T.mip->run_record->open_nodes = 7;
  EXPECT_EQ(T.store()->best_bound, 1.0);
  EXPECT_GT(mip_tree_memory(T.store()), empty);
  EXPECT_EQ(mip_prune_tree(T.env, T.store(), T.mip.get(), 5.0), 3);
  EXPECT_EQ(T.bounds(), (std::vector<double>{1.0, 2.0, 3.0, 4.999999}));
  expect_consistent(T.store()->queue);
  EXPECT_EQ(T.mip->run_record->open_nodes, 4);
  EXPECT_EQ(T.mip->run_record->node_balance, 0.0);  // kind 3 leaves the balance
  mip_tree_refresh_best_bound(T.store(), nullptr);
  EXPECT_EQ(T.store()->best_bound, 1.0);
  EXPECT_EQ(mip_prune_tree(T.env, T.store(), T.mip.get(), 1.5), 3);
  EXPECT_EQ(T.bounds(), (std::vector<double>{1.0}));
  mip_tree_refresh_best_bound(T.store(), nullptr);
  EXPECT_EQ(T.store()->best_bound, 1.0);
  EXPECT_EQ(mip_prune_tree(T.env, T.store(), T.mip.get(), 1.0), 1);
  mip_tree_refresh_best_bound(T.store(), nullptr);
  EXPECT_EQ(T.store()->best_bound, 1e75);
  EXPECT_TRUE(mip_tree_is_empty(T.store()));
  // The memory account is back where it was without nodes.
  EXPECT_EQ(mip_tree_memory(T.store()), empty);
}

TEST(MipQueuePrune, AtOrBelowTheLowerBoundEverythingIsDropped) {
  Tree T(1);
  T.with_run_record();
  T.mip->lower_bound_value = 2.0;
  for (int i = 0; i < 5; ++i) T.add(-10.0 + i, i + 1);
  EXPECT_EQ(mip_prune_tree(T.env, T.store(), T.mip.get(), 2.0), 5);
  EXPECT_TRUE(mip_tree_is_empty(T.store()));
  // Kind 6 lowers the balance: b = b d - 1 + d with d = 0.5, five times.
  double want = 0.0;
  for (int i = 0; i < 5; ++i) want = want * 0.5 - 1.0 + 0.5;
  EXPECT_EQ(T.mip->run_record->node_balance, want);
}

TEST(MipQueueBuffers, RowsFillAndFlush) {
  Tree T(1);
  NodeQueue *q = T.store()->queue;
  ASSERT_EQ(mip_queue_create_buffers(T.env, q, 2), 0);
  ASSERT_NE(q->buffer_mutex, nullptr);
  EXPECT_EQ(mip_queue_buffer_node(T.env, T.mip.get(), 0, nullptr), 0);
  for (int i = 0; i < NODE_QUEUE_BUFFER_ENTRIES; ++i)
    ASSERT_EQ(mip_queue_buffer_node(T.env, T.mip.get(), 1, node_with(T.env, i, i + 1)), 0);
  MipNode *extra = node_with(T.env, 0.0, 99);
  EXPECT_EQ(mip_queue_buffer_node(T.env, T.mip.get(), 1, extra), VRNERR_INDEX_RANGE);  // the row is full
  EXPECT_EQ(mip_queue_buffer_node(T.env, T.mip.get(), 2, extra), VRNERR_INDEX_RANGE);  // no such row
  EXPECT_EQ(mip_tree_open_count(T.store()), NODE_QUEUE_BUFFER_ENTRIES);
  EXPECT_EQ(mip_tree_queue_count(T.store()), 0);
  ASSERT_EQ(mip_store_flush_buffer(T.env, T.mip.get(), 1), 0);
  EXPECT_EQ(q->buffer_counts[1], 0);
  EXPECT_EQ(mip_tree_queue_count(T.store()), NODE_QUEUE_BUFFER_ENTRIES);
  expect_consistent(q);
  // Filled again and flushed under an incumbent with cutoff 5: the node at 5
  // and those above are freed, not stored.
  IncumbentRecord rec{};
  rec.found_at = 1;
  rec.cutoff = 5.0;
  rec.limit = 1e75;
  IncumbentHolder holder{};
  holder.current = &rec;
  holder.prune_by_incumbent = 1;
  T.mip->incumbent = &holder;
  for (int i = 0; i < 8; ++i) ASSERT_EQ(mip_queue_buffer_node(T.env, T.mip.get(), 0, node_with(T.env, i, 20 + i)), 0);
  ASSERT_EQ(mip_store_flush_buffer(T.env, T.mip.get(), 0), 0);
  EXPECT_EQ(mip_tree_queue_count(T.store()), NODE_QUEUE_BUFFER_ENTRIES + 5);
  std::vector<double> b = T.bounds();
  EXPECT_EQ(std::count(b.begin(), b.end(), 5.0), 1);  // only the first batch's node at 5
  T.mip->incumbent = nullptr;
  // Buffers freed with the nodes left in them.
  ASSERT_EQ(mip_queue_buffer_node(T.env, T.mip.get(), 0, extra), 0);
  int freed = 0;
  mip_queue_free_buffers(T.env, q, &freed);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(q->buffer_rows, 0);
  EXPECT_EQ(q->buffer_mutex, nullptr);
}

// The open count sums the buffer rows as uncounted work: worker threads call
// it on the shared store at once, so each charges its own discard counter and
// neither the environment's counter nor the static default counter moves.
TEST(MipQueueBuffers, OpenCountChargesOnlyTheCallingThreadsDiscardCounter) {
  Tree T(1);
  NodeQueue *q = T.store()->queue;
  constexpr int kRows = 3, kCalls = 50, kThreads = 3;
  ASSERT_EQ(mip_queue_create_buffers(T.env, q, kRows), 0);
  ASSERT_EQ(mip_queue_buffer_node(T.env, T.mip.get(), 2, node_with(T.env, 1.0, 1)), 0);
  const uint64_t shared_before = clk_get_default_counter()->count;
  const uint64_t env_before = env_counter(T.env)->count;
  std::vector<uint64_t> rose(kThreads, 0), expected(kThreads, 0);
  std::vector<int64_t> counts(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      WorkCounter *own = clk_get_discard_counter();
      const uint64_t before = own->count;
      for (int i = 0; i < kCalls; ++i) counts[t] += mip_tree_open_count(T.store());
      rose[t] = own->count - before;
      expected[t] = static_cast<uint64_t>(kRows * kCalls) << (own->shift & 63);
    });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(clk_get_default_counter()->count, shared_before);
  EXPECT_EQ(env_counter(T.env)->count, env_before);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(counts[t], kCalls) << t;
    EXPECT_EQ(rose[t], expected[t]) << t;
  }
  mip_queue_free_buffers(T.env, q, nullptr);
}
