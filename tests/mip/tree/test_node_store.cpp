// The open-node store: selection keys of the five node-selection rules, the
// order in which nodes leave for each rule (ties included, as the heap's tie
// rules give it), the best-bound interval and the node-keep test, rule
// changes and re-keying, moving a node between stores, and the accounts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "mip/records/incumbent.h"
#include "mip/tree/node.h"
#include "mip/records/object.h"
#include "mip/tree/node_queue.h"
#include "mip/tree/node_store.h"
#include "problem/mip_data/solution_pool.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/random.h"
#include "test_support.h"

namespace {

// An indexed min-heap written from the tie rules alone: sift-up only past a
// strictly greater parent; sift-down to the right child unless the left one
// is strictly smaller, and only below a strictly smaller child; removal moves
// the last entry into the hole, sifts up, then down.
struct RefHeap {
  std::vector<int64_t> heap;
  std::vector<double> key;
  std::vector<int64_t> pos;
  void ensure(int64_t i) {
    if (static_cast<int64_t>(key.size()) <= i) {
      key.resize(i + 1, 0.0);
      pos.resize(i + 1, -1);
    }
  }
  void swap_at(int64_t a, int64_t b) {
    std::swap(heap[a], heap[b]);
    pos[heap[a]] = a;
    pos[heap[b]] = b;
  }
  int64_t up(int64_t p) {
    while (p > 0) {
      int64_t parent = (p + 1) / 2 - 1;
      if (!(key[heap[p]] < key[heap[parent]])) break;
      swap_at(p, parent);
      p = parent;
    }
    return p;
  }
  void down(int64_t p) {
    int64_t n = static_cast<int64_t>(heap.size());
    for (;;) {
      int64_t l = 2 * p + 1, r = 2 * p + 2, c;
      if (l >= n) return;
      if (r < n) c = key[heap[l]] < key[heap[r]] ? l : r;
      else c = l;
      if (!(key[heap[p]] > key[heap[c]])) return;
      swap_at(p, c);
      p = c;
    }
  }
  void insert(int64_t i, double k) {
    ensure(i);
    key[i] = k;
    heap.push_back(i);
    pos[i] = static_cast<int64_t>(heap.size()) - 1;
    up(pos[i]);
  }
  void remove(int64_t i) {
    int64_t p = pos[i];
    int64_t last = static_cast<int64_t>(heap.size()) - 1;
    pos[i] = -1;
    if (p != last) {
      heap[p] = heap[last];
      pos[heap[p]] = p;
      heap.pop_back();
      down(up(p));
    } else {
      heap.pop_back();
    }
  }
  int64_t top() const { return heap.empty() ? -1 : heap[0]; }
};

MipNode *node_with(Environment *env, double bound, int64_t seqnum) {
  MipNode *n = brn_create_node(env);
  n->bound = bound;
  n->seqnum = seqnum;
  n->depth = 1;
  return n;
}

void init_object(Environment *env, MipObject *mip, int rule, int64_t slots = 4) {
  mip->incumbent_objective = 1e75;
  mip->lower_bound_value = -1e75;
  mip->root_infeasibility_count = -1;
  mip->weights[0] = 0.5;
  EXPECT_EQ(mip_create_node_store(env, &mip->node_store, slots, rule, 0, 0, 2048.0, 1e75, ""), 0);
}

struct Tree {
  vtest::TestEnv env;
  std::unique_ptr<MipObject> mip{new MipObject{}};
  explicit Tree(int rule, int64_t slots = 4) { init_object(env, mip.get(), rule, slots); }
  ~Tree() { mip_free_node_store(env, mip.get()); }
  NodeStore *store() const { return mip->node_store; }
  // Adds the node with its key for the rule in force; the key.
  double add(MipNode *n) {
    double k = mip_node_selection_key(env, mip.get(), n);
    EXPECT_EQ(mip_store_add_node(env, mip.get(), &n, k), 0);
    return k;
  }
  // Takes every node by selection; their sequence numbers in order.
  std::vector<int64_t> drain() {
    std::vector<int64_t> out;
    for (;;) {
      MipNode *n = nullptr;
      EXPECT_EQ(mip_select_next_node(env, mip.get(), &n), 0);
      if (n == nullptr) break;
      out.push_back(n->seqnum);
      brn_free_node(env, &n);
    }
    return out;
  }
};

// The order of a table for a rule: insert all, then select all, the reference
// heap following the rule heap.
std::vector<int64_t> reference_order(const std::vector<double> &keys, const std::vector<int64_t> &seq) {
  RefHeap h;
  for (size_t i = 0; i < keys.size(); ++i) h.insert(static_cast<int64_t>(i), keys[i]);
  std::vector<int64_t> out;
  while (h.top() >= 0) {
    int64_t s = h.top();
    out.push_back(seq[s]);
    h.remove(s);
  }
  return out;
}

}  // namespace

// --- keys ---------------------------------------------------------------------------

TEST(MipNodeSelection, KeysOfEachRule) {
  vtest::TestEnv env;
  auto mip = std::make_unique<MipObject>();
  init_object(env, mip.get(), 0);
  NodeStore *s = mip->node_store;
  MipNode *n = node_with(env, 2.5, 7);
  n->infeasibility_count = 3;
  n->infeasibility_sum = 1.5;
  n->parent_objective = 2.0;
  n->estimate = 9.0;
  // Rule 0: minus the sequence number; without one, minus (nodes created + 1).
  EXPECT_EQ(mip_node_selection_key(env, mip.get(), n), -7.0);
  n->seqnum = -1;
  mip->nodes_created = 41;
  EXPECT_EQ(mip_node_selection_key(env, mip.get(), n), -42.0);
  EXPECT_EQ(mip_node_selection_key(env, mip.get(), nullptr), 0.0);
  // Rule 1: the bound plus a tie-breaking share of the infeasibilities.
  s->node_select = 1;
  mip->root_infeasibility_count = 0;
  EXPECT_EQ(mip_node_selection_key(env, mip.get(), n), 2.5 + 3.0 * 1e-10 * 1e-4 * 3.5);
  mip->root_infeasibility_count = 6;
  EXPECT_EQ(mip_node_selection_key(env, mip.get(), n), 2.5 + 0.5 * 1e-10 * 1e-4 * 3.5);
  n->bound = 1e80;
  EXPECT_EQ(mip_node_selection_key(env, mip.get(), n), 1e74);
  n->bound = 2.5;
  // Rule 2: the estimate is recomputed as multiplier x infeasibility sum.
  s->node_select = 2;
  mip->weights[0] = 2.0;
  EXPECT_EQ(mip_node_selection_key(env, mip.get(), n), 2.0 + 3.0);
  EXPECT_EQ(n->estimate, 3.0);
  n->infeasibility_sum = -1.0;
  EXPECT_EQ(mip_node_selection_key(env, mip.get(), n), 2.0);
  EXPECT_EQ(n->estimate, 0.0);
  // ... but not under variable selection 2 or 4, nor for a node in state 'X'.
  n->estimate = 0.75;
  s->variable_select = 4;
  EXPECT_EQ(mip_node_selection_key(env, mip.get(), n), 2.75);
  s->variable_select = 0;
  n->state = 'X';
  EXPECT_EQ(mip_node_selection_key(env, mip.get(), n), 2.75);
  n->state = 'F';
  // Rule 3: (parent objective - z + estimate) / (estimate + 1e-10).
  s->node_select = 3;
  s->variable_select = 2;
  mip->incumbent_objective = 1.0;
  EXPECT_EQ(mip_node_selection_key(env, mip.get(), n), (2.0 - 1.0 + 0.75) / (0.75 + 1e-10));
  // Other rule values: 0.
  s->node_select = 9;
  EXPECT_EQ(mip_node_selection_key(env, mip.get(), n), 0.0);
  brn_free_node(env, &n);
  mip_free_node_store(env, mip.get());
}

TEST(MipNodeSelection, RandomKeysComeFromThePoolsGenerator) {
  vtest::TestEnv env;
  auto mip = std::make_unique<MipObject>();
  init_object(env, mip.get(), 4);
  mip->incumbent_objective = 0.0;  // t = 1e-10: bounds at or below 0 draw u, others u + 1
  MipNode *low = node_with(env, -1.0, 1), *high = node_with(env, 3.0, 2);
  // Without a working pool: the environment's generator.
  util_set_random_state(env, 4242);
  double k1 = mip_node_selection_key(env, mip.get(), low);
  double k2 = mip_node_selection_key(env, mip.get(), high);
  util_set_random_state(env, 4242);
  double u1 = util_random_double(env), u2 = util_random_double(env);
  EXPECT_EQ(k1, u1);
  EXPECT_EQ(k2, u2 + 1.0);
  // With one: the pool's state is swapped in and stored back; the
  // environment's own state is left as it was.
  SolutionPool pool{};
  pool.random_state = 777;
  mip->working_pool = &pool;
  util_set_random_state(env, 99);
  double p1 = mip_node_selection_key(env, mip.get(), high);
  double p2 = mip_node_selection_key(env, mip.get(), low);
  EXPECT_EQ(util_get_random_state(env), 99u);
  uint64_t after = static_cast<uint64_t>(pool.random_state);
  util_set_random_state(env, 777);
  EXPECT_EQ(p1, util_random_double(env) + 1.0);
  EXPECT_EQ(p2, util_random_double(env));
  EXPECT_EQ(util_get_random_state(env), after);
  mip->working_pool = nullptr;
  brn_free_node(env, &low);
  brn_free_node(env, &high);
  mip_free_node_store(env, mip.get());
}

// --- the order of a table for each rule -------------------------------------------------

TEST(MipNodeSelection, DepthFirstTable) {
  Tree T(0);
  T.mip->nodes_created = 10;
  // Sequence numbers 3, 1, 2; three nodes without one share key -11.
  for (int64_t s : {int64_t{3}, int64_t{1}, int64_t{-1}, int64_t{2}, int64_t{-1}, int64_t{-1}}) {
    T.add(node_with(T.env, 0.0, s));
  }
  // Keys: -3, -1, -11 (slot 2), -2, -11 (slot 4), -11 (slot 5).  The ties
  // leave in the order the heap gives them: slot 2, then 5, then 4.
  std::vector<int64_t> slots;
  for (;;) {
    int64_t slot = -1;
    MipNode *n = nullptr;
    ASSERT_EQ(mip_select_node_ex(T.env, T.mip.get(), 0, 0, 1, &slot, nullptr, &n), 0);
    if (n == nullptr) break;
    slots.push_back(slot);
    brn_free_node(T.env, &n);
  }
  EXPECT_EQ(slots, (std::vector<int64_t>{2, 5, 4, 0, 3, 1}));
}

TEST(MipNodeSelection, BestBoundTable) {
  Tree T(1);
  T.mip->root_infeasibility_count = 4;
  struct Row {
    double bound;
    int count;
    int64_t seq;
  };
  const Row rows[] = {{5, 0, 1}, {3, 2, 2}, {3, 1, 3}, {3, 1, 4}, {4, 0, 5}, {-1e80, 0, 6}, {3, 1, 7}};
  for (const Row &r : rows) {
    MipNode *n = node_with(T.env, r.bound, r.seq);
    n->infeasibility_count = r.count;
    T.add(n);
  }
  // Equal bounds: fewer infeasibilities first; the equal keys (3, 1) of
  // sequence numbers 3, 4 and 7 leave by the tie rules as 7, 3, 4.
  EXPECT_EQ(T.drain(), (std::vector<int64_t>{6, 7, 3, 4, 2, 5, 1}));
  EXPECT_EQ(T.store()->selection_count, 7);
  EXPECT_EQ(T.store()->best_bound, 1e75);
}

TEST(MipNodeSelection, BestEstimateTable) {
  Tree T(2);
  T.mip->weights[0] = 2.0;
  struct Row {
    double parent_objective, infeasibility_sum;
    char state;
    double estimate;
    int64_t seq;
  };
  const Row rows[] = {{1.0, 1.0, 'F', 0.0, 1},   // 1 + 2 = 3
                      {2.0, 0.0, 'F', 0.0, 2},   // 2
                      {0.0, 1.5, 'F', 0.0, 3},   // 3
                      {1.0, 7.0, 'X', 0.5, 4},   // kept estimate: 1.5
                      {3.0, 0.0, 'F', 0.0, 5}};  // 3
  for (const Row &r : rows) {
    MipNode *n = node_with(T.env, 0.0, r.seq);
    n->parent_objective = r.parent_objective;
    n->infeasibility_sum = r.infeasibility_sum;
    n->state = r.state;
    n->estimate = r.estimate;
    T.add(n);
  }
  // Three keys of 3 (sequence numbers 1, 3, 5): by the tie rules 1, 3, 5.
  EXPECT_EQ(T.drain(), (std::vector<int64_t>{4, 2, 1, 3, 5}));
}

TEST(MipNodeSelection, AlternativeEstimateTable) {
  Tree T(3);
  T.store()->variable_select = 2;  // estimates as given
  T.mip->incumbent_objective = 10.0;
  struct Row {
    double parent_objective, estimate;
    int64_t seq;
  };
  const Row rows[] = {{12.0, 1.0, 1}, {11.0, 2.0, 2}, {10.0, 0.0, 3}, {13.0, 2.0, 4}, {11.0, 2.0, 5}};
  std::vector<double> keys;
  std::vector<int64_t> seq;
  for (const Row &r : rows) {
    MipNode *n = node_with(T.env, 0.0, r.seq);
    n->parent_objective = r.parent_objective;
    n->estimate = r.estimate;
    keys.push_back(T.add(n));
    seq.push_back(r.seq);
  }
  EXPECT_EQ(keys[0], (12.0 - 10.0 + 1.0) / (1.0 + 1e-10));
  EXPECT_EQ(keys[2], 0.0);
  EXPECT_EQ(T.drain(), (std::vector<int64_t>{3, 2, 5, 4, 1}));
}

TEST(MipNodeSelection, RandomTableIsReproducible) {
  std::vector<int64_t> first;
  for (int run = 0; run < 2; ++run) {
    Tree T(4);
    SolutionPool pool{};
    pool.random_state = 31337;
    T.mip->working_pool = &pool;
    T.mip->incumbent_objective = 0.0;
    std::vector<double> keys;
    std::vector<int64_t> seq;
    for (int i = 0; i < 12; ++i) {
      keys.push_back(T.add(node_with(T.env, i % 3 == 0 ? 5.0 : -5.0, i + 1)));
      seq.push_back(i + 1);
    }
    for (int i = 0; i < 12; ++i) EXPECT_EQ(keys[i] >= 1.0, i % 3 == 0) << i;  // above t + z: u + 1
    std::vector<int64_t> order = T.drain();
    EXPECT_EQ(order, reference_order(keys, seq));
    if (run == 0) first = order;
    else EXPECT_EQ(order, first);
    T.mip->working_pool = nullptr;
  }
}

TEST(MipNodeSelection, RandomTablesWithManyTiesFollowTheReferenceHeap) {
  std::mt19937 rng(7);
  for (int rule : {0, 1, 2, 3}) {
    for (int rep = 0; rep < 20; ++rep) {
      Tree T(rule, 2);
      T.store()->variable_select = 2;
      T.mip->incumbent_objective = 4.0;
      T.mip->root_infeasibility_count = 3;
      std::vector<double> keys;
      int n = 1 + static_cast<int>(rng() % 40);
      for (int i = 0; i < n; ++i) {
        // Few distinct values, so that many keys tie.
        int64_t seq = rule == 0 ? static_cast<int64_t>(rng() % 5) : i;
        MipNode *node = node_with(T.env, static_cast<double>(rng() % 4), seq);
        node->infeasibility_count = static_cast<int>(rng() % 2);
        node->parent_objective = static_cast<double>(rng() % 3);
        node->estimate = static_cast<double>(rng() % 2);
        keys.push_back(T.add(node));
      }
      // Selection gives the rule heap's order (no incumbent: the keep test
      // accepts every node); the nodes sit in slots 0, 1, ... in insertion order.
      std::vector<int64_t> ids(keys.size());
      for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int64_t>(i);
      std::vector<int64_t> slots, want_slots = reference_order(keys, ids);
      for (;;) {
        int64_t slot = -1;
        MipNode *node = nullptr;
        ASSERT_EQ(mip_select_node_ex(T.env, T.mip.get(), 0, 0, 1, &slot, nullptr, &node), 0);
        if (node == nullptr) break;
        slots.push_back(slot);
        brn_free_node(T.env, &node);
      }
      EXPECT_EQ(slots, want_slots) << "rule " << rule << " repetition " << rep;
    }
  }
}

// --- the best-bound path ------------------------------------------------------------

TEST(MipNodeSelection, BestBoundIntervalTakesTheBestBoundEverySeventh) {
  Tree T(2, 32);
  ASSERT_EQ(mip_update_node_store(T.env, T.mip.get(), 2, 2, 0, "", 2048.0, 1e75, 7), 0);
  EXPECT_EQ(T.store()->best_bound_interval, 7);
  // Node i: bound i, estimate key 15 - i (the rule prefers the worst bounds).
  for (int i = 0; i < 16; ++i) {
    MipNode *n = node_with(T.env, i, i);
    n->parent_objective = 15.0 - i;
    n->estimate = 0.0;
    T.add(n);
  }
  // Selections 0, 7 and 14 take the best bound; the others the rule's node.
  EXPECT_EQ(T.drain(), (std::vector<int64_t>{0, 15, 14, 13, 12, 11, 10, 1, 9, 8, 7, 6, 5, 4, 2, 3}));
}

TEST(MipNodeSelection, KeepTestRejectionTakesTheBestBound) {
  Tree T(0);
  IncumbentRecord rec{};
  rec.found_at = 3;
  rec.cutoff = 8.0;
  rec.limit = 1e75;
  IncumbentHolder holder{};
  holder.current = &rec;
  holder.prune_by_incumbent = 1;
  T.mip->incumbent = &holder;
  // Depth-first prefers sequence number 3 (bound 10, at the cutoff and above).
  const double bounds[] = {5.0, 2.0, 10.0};
  for (int i = 0; i < 3; ++i) T.add(node_with(T.env, bounds[i], i + 1));
  MipNode *n = nullptr;
  ASSERT_EQ(mip_select_next_node(T.env, T.mip.get(), &n), 0);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->seqnum, 2);  // the best bound, not the rule's node
  brn_free_node(T.env, &n);
  // The rule's node is accepted again below the cutoff.
  rec.cutoff = 11.0;
  ASSERT_EQ(mip_select_next_node(T.env, T.mip.get(), &n), 0);
  EXPECT_EQ(n->seqnum, 3);
  brn_free_node(T.env, &n);
  // The key of the next selection; an empty tree gives none.
  double key = 0.0;
  ASSERT_EQ(mip_next_node_key(T.env, T.mip.get(), &key), 0);
  EXPECT_EQ(key, -1.0);
  ASSERT_EQ(mip_select_next_node(T.env, T.mip.get(), &n), 0);
  brn_free_node(T.env, &n);
  ASSERT_EQ(mip_select_next_node(T.env, T.mip.get(), &n), 0);
  EXPECT_EQ(n, nullptr);
  ASSERT_EQ(mip_next_node_key(T.env, T.mip.get(), &key), 0);
  EXPECT_EQ(key, 1e75);
  T.mip->incumbent = nullptr;
}

// --- rules, accounts, moving nodes ------------------------------------------------------

TEST(MipNodeStore, RuleChangeRebuildsTheRuleHeap) {
  Tree T(0);
  for (int i = 0; i < 6; ++i) T.add(node_with(T.env, 6.0 - i, i + 1));
  ASSERT_EQ(mip_update_node_store(T.env, T.mip.get(), 1, 0, 0, "", 2048.0, 1e75, 0), 0);
  EXPECT_EQ(T.store()->node_select, 1);
  EXPECT_EQ(T.drain(), (std::vector<int64_t>{6, 5, 4, 3, 2, 1}));
  // Re-keying after the incumbent changed the keys of rule 3.
  Tree U(3);
  U.store()->variable_select = 2;
  for (int i = 0; i < 4; ++i) {
    MipNode *n = node_with(U.env, 0.0, i + 1);
    n->parent_objective = i;
    n->estimate = 1.0 + i;
    U.add(n);
  }
  U.mip->incumbent_objective = 2.0;
  ASSERT_EQ(mip_queue_rekey(U.env, U.mip.get()), 0);
  const NodeQueue *q = U.store()->queue;
  for (int64_t s = 0; s < 4; ++s) {
    double po = static_cast<double>(s), est = 1.0 + static_cast<double>(s);
    EXPECT_EQ(q->rule_heap->key[s], (po - 2.0 + est) / (est + 1e-10)) << s;
  }
}

TEST(MipNodeStore, AccountsFollowAddAndTake) {
  Tree T(1, 8);
  const double empty = mip_tree_memory(T.store());
  EXPECT_EQ(empty, 16.0 * 8 + 160.0 + 2 * 24.0 * 8);
  MipNode *a = node_with(T.env, 3.0, 1), *b = node_with(T.env, 1.0, 2);
  const double sa = static_cast<double>(brn_node_memory_size(a)), sb = static_cast<double>(brn_node_memory_size(b));
  T.add(a);
  T.add(b);
  EXPECT_EQ(mip_tree_memory(T.store()), empty + sa + sb);
  EXPECT_EQ(T.store()->best_bound, 1.0);
  EXPECT_EQ(mip_tree_open_count(T.store()), 2);
  EXPECT_FALSE(mip_tree_is_empty(T.store()));
  MipNode *taken = mip_store_take_slot(T.store(), 1, nullptr);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->seqnum, 2);
  EXPECT_EQ(T.store()->best_bound, 3.0);
  EXPECT_EQ(mip_tree_memory(T.store()), empty + sa);
  brn_free_node(T.env, &taken);
}

TEST(MipNodeStore, TransferMovesTheNextNode) {
  vtest::TestEnv env;
  auto src = std::make_unique<MipObject>();
  auto dst = std::make_unique<MipObject>();
  init_object(env, src.get(), 1);
  ASSERT_EQ(mip_clone_node_store(env, &dst->node_store, src->node_store), 0);
  dst->incumbent_objective = 1e75;
  dst->lower_bound_value = -1e75;
  dst->root_infeasibility_count = -1;
  EXPECT_EQ(dst->node_store->parent, src->node_store);
  EXPECT_EQ(dst->node_store->node_file_mode, 0);
  for (int i = 0; i < 3; ++i) {
    MipNode *n = node_with(env, 5.0 - i, i + 1);
    ASSERT_EQ(mip_store_add_node(env, src.get(), &n, mip_node_selection_key(env, src.get(), n)), 0);
  }
  ASSERT_EQ(mip_transfer_node(env, dst.get(), src.get()), 0);
  EXPECT_EQ(mip_tree_queue_count(src->node_store), 2);
  EXPECT_EQ(mip_tree_queue_count(dst->node_store), 1);
  EXPECT_EQ(dst->node_store->best_bound, 3.0);
  EXPECT_EQ(src->node_store->best_bound, 4.0);
  MipNode *n = nullptr;
  ASSERT_EQ(mip_select_next_node(env, dst.get(), &n), 0);
  EXPECT_EQ(n->seqnum, 3);
  brn_free_node(env, &n);
  mip_free_node_store(env, dst.get());
  mip_free_node_store(env, src.get());
  EXPECT_EQ(src->node_store, nullptr);
}
