// node_queue: the open-node queue of a search tree.
#include "mip/tree/node_queue.h"

#include <algorithm>
#include <cmath>

#include "mip/tree/node.h"
#include "mip/records/object.h"
#include "mip/records/run_record.h"
#include "mip/tree/node_store.h"
#include "runtime/runtime.h"

namespace {

// Depth adds a tiny relative penalty, so of two nodes with equal bounds the shallower one has the
// smaller key. The factor runs from 0 at depth 0 towards 1: with bound 200 at depth 10 it is 0.5,
// and the key is 200 + 0.5 * 1e-8 * 200 = 200.000001. The max with 1 keeps the penalty alive for
// bounds near zero.
double perturbed_key(const MipNode *node) {
  double depth = static_cast<double>(node->depth);
  return node->bound + (1.0 - 10.0 / (depth + 10.0)) * 1e-8 * std::max(std::fabs(node->bound), 1.0);
}

// The sum is compared with q->heap_bytes, the figure last booked into the tree memory, so a caller
// adds just the difference.
double heaps_bytes(const NodeQueue *q) {
  return static_cast<double>(util_indexed_heap64_bytes(q->rule_heap) + util_indexed_heap64_bytes(q->bound_heap) +
                             util_indexed_heap64_bytes(q->perturbed_heap));
}

// Makes room for slot in a heap ahead of an insertion, so that the insertions
// into the heaps of a node either all succeed or none is made.
int reserve_heap(Environment *env, IndexedHeap64 *h, int64_t slot) {
  // Nothing to do for an absent heap, a negative capacity or a slot that already fits. Otherwise
  // the new size leaves about a fifth of headroom: slot 128 asks for 1.2 * 128 + 1 = 154 entries.
  if (h == nullptr || h->capacity < 0 || slot < h->capacity) return 0;
  return util_grow_indexed_heap64(env, h, static_cast<int64_t>(1.2 * static_cast<double>(slot) + 1.0));
}

// The slot must be occupied, and its entries must leave the heaps before release_slot, since a
// free slot may have no heap entry.
void remove_from_heaps(NodeQueue *q, int64_t slot) {
  util_remove_indexed_heap64(q->rule_heap, slot, 0.0);
  util_remove_indexed_heap64(q->bound_heap, slot, 0.0);
  if (q->perturbed_heap) util_remove_indexed_heap64(q->perturbed_heap, slot, 0.0);
}

// Pushes the slot on the front of the free chain, so the slot freed last is reused first. The node
// pointer is lost here; a caller that still needs the node has to copy it out before.
void release_slot(NodeQueue *q, int64_t slot) {
  q->slots[slot].node = nullptr;
  q->slots[slot].next = q->free_head;
  q->free_head = slot;
  --q->count;
}

// Frees the buffer rows with the nodes left in them.
void drop_buffers(Environment *env, NodeQueue *q, int *freed) {
  // The mutex goes first, so no thread may still be using the buffers when this runs.
  if (q->buffer_mutex != nullptr) {
    pthread_mutex_destroy(q->buffer_mutex);
    q->buffer_mutex = nullptr;
  }
  uint64_t visited = 0;
  for (int r = 0; r < q->buffer_rows; ++r) {
    // Each array is tested for null because this also cleans up after mip_queue_create_buffers has
    // failed halfway.
    if (q->buffer_nodes && q->buffer_nodes[r]) {
      int64_t n = q->buffer_counts ? q->buffer_counts[r] : 0;
      for (int64_t i = 0; i < n; ++i) {
        if (q->buffer_nodes[r][i] == nullptr) continue;
        brn_free_node(env, &q->buffer_nodes[r][i]);
        if (freed) *freed = 1;
        ++visited;
      }
      mem_free(env->allocator, &q->buffer_nodes[r]);
    }
    if (q->buffer_keys && q->buffer_keys[r]) mem_free(env->allocator, &q->buffer_keys[r]);
  }
  mem_free(env->allocator, &q->buffer_nodes);
  mem_free(env->allocator, &q->buffer_keys);
  mem_free(env->allocator, &q->buffer_counts);
  // With the row count back at zero a second call finds no rows to walk, which lets
  // mip_free_node_queue run after mip_queue_free_buffers.
  q->buffer_rows = 0;
  clk_charge(env_counter(env), visited + 1);
}

}  // namespace

// The record is zeroed, so after a failure the parts not yet built are null and the partly built
// queue can go to mip_free_node_queue. The caller must look at *status as well as at the returned
// pointer.
NodeQueue *mip_create_node_queue(Environment *env, int64_t slots, int third_heap, double *tree_memory,
                                 int *status) {
  auto *q = static_cast<NodeQueue *>(mem_calloc(env->allocator, 1, sizeof(NodeQueue)));
  *status = VRNERR_NO_MEMORY;
  if (q == nullptr) return nullptr;
  int64_t a = slots > 0 ? slots : 1;
  q->slots = static_cast<NodeQueueSlot *>(mem_alloc_array(env, a, sizeof(NodeQueueSlot)));
  if (q->slots == nullptr) return q;
  *tree_memory += 16.0 * static_cast<double>(a) + 160.0;
  // Chains the slots in ascending order. The last link equals the capacity, which marks the end of
  // the chain: with 3 slots it reads 0, 1, 2, 3, and a free_head of 3 means that no slot is free.
  for (int64_t i = 0; i < a; ++i) {
    q->slots[i].node = nullptr;
    q->slots[i].next = i + 1;
  }
  q->capacity = a;
  q->free_head = 0;
  int st = 0;
  if ((q->rule_heap = util_create_indexed_heap64(env, a, &st)) == nullptr ||
      (q->bound_heap = util_create_indexed_heap64(env, a, &st)) == nullptr ||
      (third_heap && (q->perturbed_heap = util_create_indexed_heap64(env, a, &st)) == nullptr)) {
    *status = st;
    return q;
  }
  q->heap_bytes = heaps_bytes(q);
  *tree_memory += q->heap_bytes;
  clk_charge(env_counter(env), static_cast<uint64_t>(a));
  *status = 0;
  return q;
}

// The steps run from what can fail to what cannot: slots, heap room, heap entries, and last the
// slot itself. Until the last step the node is not held by the queue, so on a nonzero status it
// still belongs to the caller. The node's own memory is not booked here, just that of slots and
// heaps.
int mip_queue_insert(Environment *env, NodeQueue *q, MipNode *node, double *tree_memory, double key) {
  uint64_t chained = 0;
  // 1. Growth of the slot array.
  if (q->free_head >= q->capacity) {
    int64_t c = q->capacity;
    // Small arrays double (128 becomes 256); from 100000 slots on they grow by a fifth (100000
    // becomes 120000). The test against INT64_MAX / 1.2 keeps the conversion back to an integer in
    // range.
    int64_t grown = c > 99999 ? (c > static_cast<int64_t>(static_cast<double>(INT64_MAX) / 1.2) ? INT64_MAX : static_cast<int64_t>(1.2 * static_cast<double>(c)))
                              : 2 * c;
    if (grown <= c) return VRNERR_NO_MEMORY;
    auto *s = static_cast<NodeQueueSlot *>(
        grown > INT64_MAX / 16 ? nullptr : mem_realloc(env->allocator, q->slots, sizeof(NodeQueueSlot) * static_cast<size_t>(grown)));
    // When the large step cannot be had, a modest one of ten slots is tried. q->slots is replaced
    // after a success and not before, so a failure leaves the old array in use.
    if (s == nullptr) {
      grown = c + 10;
      s = static_cast<NodeQueueSlot *>(mem_realloc(env->allocator, q->slots, sizeof(NodeQueueSlot) * static_cast<size_t>(grown)));
      if (s == nullptr) return ISTAT_SEARCH_NO_MEMORY;
    }
    q->slots = s;
    for (int64_t i = c; i < grown; ++i) {
      s[i].node = nullptr;
      s[i].next = i + 1;
    }
    chained = static_cast<uint64_t>(grown - c);
    // Heap growth since the last measurement is booked together with the new slots, at 16 bytes a
    // slot.
    double now = heaps_bytes(q);
    *tree_memory += 16.0 * static_cast<double>(grown - c) + now - q->heap_bytes;
    q->heap_bytes = now;
    q->capacity = grown;
    // The old chain was exhausted, so the new one starts at the first added slot and ends at the
    // new capacity.
    q->free_head = c;
  }
  // 2. The heaps: room in every heap first, then the three entries.
  int64_t slot = q->free_head;
  int st = reserve_heap(env, q->rule_heap, slot);
  if (st == 0) st = reserve_heap(env, q->bound_heap, slot);
  if (st == 0) st = reserve_heap(env, q->perturbed_heap, slot);
  if (st != 0) return st;
  if ((st = util_insert_indexed_heap64(env, q->rule_heap, slot, key)) != 0) return st;
  if ((st = util_insert_indexed_heap64(env, q->bound_heap, slot, node->bound)) != 0) {
    // Undoes the earlier entry, so that no heap refers to a slot without a node.
    util_remove_indexed_heap64(q->rule_heap, slot, 0.0);
    return st;
  }
  if (q->perturbed_heap && (st = util_insert_indexed_heap64(env, q->perturbed_heap, slot, perturbed_key(node))) != 0) {
    util_remove_indexed_heap64(q->rule_heap, slot, 0.0);
    util_remove_indexed_heap64(q->bound_heap, slot, 0.0);
    return st;
  }
  // 3. The slot.
  q->free_head = q->slots[slot].next;
  q->slots[slot].node = node;
  // In an occupied slot this field carries the sequence number, so the next free slot has to be
  // read from it first, as done above.
  q->slots[slot].next = node->seqnum;
  ++q->count;
  // Scans over the slots stop at this mark; an occupied slot at or beyond it would be missed by
  // pruning, rekeying and freeing.
  q->high_water = std::max(q->high_water, slot + 1);
  clk_charge(env_counter(env), chained);
  return 0;
}

// A bad or empty slot yields a null node and changes nothing. On success the node passes to the
// caller, who also has to take its size off the store's tree memory.
void mip_queue_remove(NodeQueue *q, int64_t slot, MipNode **node) {
  *node = nullptr;
  if (q == nullptr || slot < 0 || slot >= q->capacity || q->slots[slot].node == nullptr) return;
  remove_from_heaps(q, slot);
  *node = q->slots[slot].node;
  release_slot(q, slot);
}

void mip_queue_peek(const NodeQueue *q, int64_t slot, MipNode **node) {
  *node = q != nullptr && slot >= 0 && slot < q->capacity ? q->slots[slot].node : nullptr;
}

int64_t mip_queue_top_by_rule(const NodeQueue *q) {
  return q && q->rule_heap && q->rule_heap->count > 0 ? q->rule_heap->heap[0] : -1;
}

// Falls back to the rule heap when there are no bound entries, so the result is then the best node
// by selection key, not by bound.
int64_t mip_queue_top_by_bound(const NodeQueue *q) {
  if (q && q->bound_heap && q->bound_heap->count > 0) return q->bound_heap->heap[0];
  return mip_queue_top_by_rule(q);
}

int64_t mip_queue_top_perturbed(const NodeQueue *q) {
  if (q && q->perturbed_heap && q->perturbed_heap->count > 0) return q->perturbed_heap->heap[0];
  return mip_queue_top_by_bound(q);
}

// The 1e75 of an empty queue is neutral when the store takes the minimum of the queue's and the
// node files' best bound.
double mip_queue_best_bound(const NodeQueue *q) {
  if (q == nullptr) return 1e75;
  if (q->bound_heap && q->bound_heap->count > 0) return q->bound_heap->key[q->bound_heap->heap[0]];
  if (q->rule_heap && q->rule_heap->count > 0) return q->rule_heap->key[q->rule_heap->heap[0]];
  return 1e75;
}

// The slot is not checked against the capacity, so it must come from one of the top functions or
// be known to be occupied.
double mip_queue_bound_of(const NodeQueue *q, int64_t slot) {
  if (q->bound_heap && q->bound_heap->count > 0) return q->bound_heap->key[slot];
  if (q->rule_heap == nullptr || q->rule_heap->count == 0) return 1e75;
  return q->slots[slot].node ? q->slots[slot].node->bound : 1e75;
}

int64_t mip_queue_top_rule_key(const NodeQueue *q, double *key) {
  int64_t s = mip_queue_top_by_rule(q);
  *key = s >= 0 ? q->rule_heap->key[s] : 1e75;
  return s;
}

// Nodes waiting in the buffer rows are not counted, as they have no heap entry yet.
int64_t mip_queue_size(const NodeQueue *q) { return q && q->rule_heap ? q->rule_heap->count : 0; }

// Selection keys depend on the incumbent and other state of the MIP object, so stored keys go
// stale when that changes. The slots stay as they are and just the rule heap is reordered.
int mip_queue_rekey(Environment *env, MipObject *mip) {
  NodeQueue *q = mip->node_store ? mip->node_store->queue : nullptr;
  if (q == nullptr || q->rule_heap == nullptr) return 0;
  for (int64_t s = 0; s < q->high_water; ++s) {
    MipNode *node = q->slots[s].node;
    if (node != nullptr) util_change_key_indexed_heap64(q->rule_heap, s, mip_node_selection_key(env, mip, node));
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(q->high_water));
  return 0;
}

int mip_queue_set_rule(Environment *env, MipObject *mip, int rule) {
  NodeStore *store = mip->node_store;
  // The rule must be stored before the rebuild, because mip_node_selection_key reads it from the
  // store.
  store->node_select = rule;
  NodeQueue *q = store->queue;
  if (q == nullptr) return 0;
  double before = heaps_bytes(q);
  if (q->rule_heap != nullptr) {
    // Bound and perturbed heaps do not depend on the rule and are kept.
    util_clear_indexed_heap64(q->rule_heap);
  } else {
    int st = 0;
    if ((q->rule_heap = util_create_indexed_heap64(env, q->capacity, &st)) == nullptr) return st;
  }
  for (int64_t s = 0; s < q->high_water; ++s) {
    MipNode *node = q->slots[s].node;
    if (node == nullptr) continue;
    int st = util_insert_indexed_heap64(env, q->rule_heap, s, mip_node_selection_key(env, mip, node));
    if (st != 0) return st;
  }
  double after = heaps_bytes(q);
  q->heap_bytes = after;
  store->tree_memory += after - before;
  clk_charge(env_counter(env), static_cast<uint64_t>(q->high_water));
  return 0;
}

int64_t mip_queue_prune(Environment *env, NodeStore *store, MipObject *mip, double value) {
  NodeQueue *q = store ? store->queue : nullptr;
  if (q == nullptr) return 0;
  // A value at or below the lower bound of the whole problem leaves nothing worth keeping, so it
  // becomes a request to empty the queue, and the nodes are then reported as dropped instead of
  // pruned by bound.
  if (mip != nullptr && value <= mip->lower_bound_value) value = -1e75;
  int kind = value > -1e75 ? MIP_NODE_PRUNED_BOUND : MIP_NODE_DROPPED;
  RunRecord *run = mip ? mip->run_record : nullptr;
  int64_t removed = 0;
  for (int64_t s = 0; s < q->high_water; ++s) {
    MipNode *node = q->slots[s].node;
    // A bound equal to the value goes too: with value 100, bounds 100 and 105 leave and 99.9
    // stays. Written as a negated comparison, the test keeps a node whose bound is not a number.
    if (node == nullptr || !(node->bound >= value)) continue;
    remove_from_heaps(q, s);
    release_slot(q, s);
    // The size has to be read, and the removal reported, while the node still exists.
    store->tree_memory -= static_cast<double>(brn_node_memory_size(node));
    mip_node_removed(env, run, node, kind);
    brn_free_node(env, &node);
    ++removed;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(q->high_water));
  return removed;
}

// Entry 0 is the top of the heap, but the rest follows heap order and is not sorted. The caller
// owns the array.
int mip_queue_heap_snapshot(Environment *env, const NodeQueue *q, NodeQueueHeapEntry **out) {
  *out = nullptr;
  int64_t n = mip_queue_size(q);
  auto *a = static_cast<NodeQueueHeapEntry *>(mem_alloc_array(env, n, sizeof(NodeQueueHeapEntry)));
  if (a == nullptr) return VRNERR_NO_MEMORY;
  for (int64_t p = 0; p < n; ++p) {
    a[p].slot = q->rule_heap->heap[p];
    a[p].key = q->rule_heap->key[a[p].slot];
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
  *out = a;
  return 0;
}

// Rows are not added to an existing set: asking for more than there are frees the old rows with
// the nodes in them, so those must be flushed first. Asking for as many or fewer changes nothing.
int mip_queue_create_buffers(Environment *env, NodeQueue *q, int rows) {
  if (q == nullptr || q->buffer_rows >= rows) return 0;
  if (rows < 0) return VRNERR_NO_MEMORY;
  if (q->buffer_nodes != nullptr || q->buffer_mutex != nullptr) drop_buffers(env, q, nullptr);
  q->buffer_nodes = static_cast<MipNode ***>(mem_calloc(env->allocator, static_cast<size_t>(rows), sizeof(MipNode **)));
  q->buffer_keys = static_cast<double **>(mem_calloc(env->allocator, static_cast<size_t>(rows), sizeof(double *)));
  q->buffer_counts = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(rows), sizeof(int64_t)));
  if (q->buffer_nodes == nullptr || q->buffer_keys == nullptr || q->buffer_counts == nullptr) {
    drop_buffers(env, q, nullptr);
    return VRNERR_NO_MEMORY;
  }
  // Set before the rows are allocated, so that drop_buffers walks them after a failure; rows not
  // reached yet are null and skipped.
  q->buffer_rows = rows;
  for (int r = 0; r < rows; ++r) {
    q->buffer_nodes[r] = static_cast<MipNode **>(mem_calloc(env->allocator, NODE_QUEUE_BUFFER_ENTRIES, sizeof(MipNode *)));
    q->buffer_keys[r] = static_cast<double *>(mem_calloc(env->allocator, NODE_QUEUE_BUFFER_ENTRIES, sizeof(double)));
    if (q->buffer_nodes[r] == nullptr || q->buffer_keys[r] == nullptr) {
      drop_buffers(env, q, nullptr);
      return VRNERR_NO_MEMORY;
    }
  }
  if (pthread_mutex_init(&q->mutex_storage, nullptr) != 0) {
    drop_buffers(env, q, nullptr);
    return VRNERR_THREAD_FAILED;
  }
  // The pointer is set after a successful initialization, so drop_buffers never destroys a mutex
  // that was not set up.
  q->buffer_mutex = &q->mutex_storage;
  return 0;
}

void mip_queue_free_buffers(Environment *env, NodeQueue *q, int *freed) {
  if (freed) *freed = 0;
  if (q == nullptr) return;
  drop_buffers(env, q, freed);
}

int mip_queue_buffer_node(Environment *env, MipObject *mip, int row, MipNode *node) {
  if (node == nullptr) return 0;
  NodeQueue *q = mip->node_store ? mip->node_store->queue : nullptr;
  if (q == nullptr || row < 0 || row >= q->buffer_rows || q->buffer_mutex == nullptr) return VRNERR_INDEX_RANGE;
  // The key is computed before the lock is taken, which keeps the locked part short.
  double key = mip_node_selection_key(env, mip, node);
  pthread_mutex_lock(q->buffer_mutex);
  int64_t i = q->buffer_counts[row];
  int st = VRNERR_INDEX_RANGE;
  // A row is not grown. When it is full the node is refused and stays with the caller;
  // mip_store_flush_buffer empties the row.
  if (i < NODE_QUEUE_BUFFER_ENTRIES) {
    q->buffer_nodes[row][i] = node;
    q->buffer_keys[row][i] = key;
    q->buffer_counts[row] = i + 1;
    st = 0;
  }
  pthread_mutex_unlock(q->buffer_mutex);
  return st;
}

void mip_free_node_queue(Environment *env, NodeQueue **queue_p, MipObject *mip) {
  if (queue_p == nullptr || *queue_p == nullptr) return;
  NodeQueue *q = *queue_p;
  // 1. The buffers and the nodes left in them.
  drop_buffers(env, q, nullptr);
  // 2. Every node still in the queue.
  if (q->rule_heap != nullptr) {
    // The heaps are not kept in step node by node from here on, as the whole queue is going away.
    util_clear_indexed_heap64(q->rule_heap);
    RunRecord *run = mip ? mip->run_record : nullptr;
    bool display = env && env->mip_params && env->mip_params->mipdisplay > 0;
    double reference = clk_wall_seconds();
    bool told = false;
    int64_t freed = 0;
    int64_t total = q->count;
    for (int64_t s = 0; s < q->high_water; ++s) {
      MipNode *node = q->slots[s].node;
      if (node == nullptr) continue;
      mip_node_removed(env, run, node, MIP_NODE_DROPPED);
      brn_free_node(env, &node);
      q->slots[s].node = nullptr;
      ++freed;
      // The clock is read once per 1000 nodes, and progress is shown when the last thousand took
      // more than 5 seconds. The heading with the total comes once, before the first such line.
      if (display && freed % 1000 == 0) {
        double now = clk_wall_seconds();
        if (now - reference > 5.0) {
          if (!told) msg_printf(env, env->channel_ptr[2], "Freeing branch-and-bound tree with %lld nodes\n",
                                static_cast<long long>(total));
          told = true;
          msg_printf(env, env->channel_ptr[2], "%lld nodes freed\n", static_cast<long long>(freed));
        }
        reference = now;
      }
    }
    q->count = 0;
    util_free_indexed_heap64(env, &q->rule_heap);
  }
  // 3. The rest.
  util_free_indexed_heap64(env, &q->bound_heap);
  util_free_indexed_heap64(env, &q->perturbed_heap);
  clk_charge(env_counter(env), static_cast<uint64_t>(q->high_water));
  mem_free(env->allocator, &q->slots);
  mem_free(env->allocator, queue_p);
}
