// node_queue: the open-node queue of a search tree.
//
// Each open node kept in memory sits in a slot of a growable slot array; up to
// three indexed min-heaps over the slot numbers order the nodes by selection key
// (the rule heap), by bound, and optionally by a depth-perturbed bound.  Equal
// keys keep a fixed order: an entry moves above its parent only when its key is
// strictly smaller, and sift-down takes the right child unless the left one is
// strictly smaller; so the order in which nodes leave depends only on the order
// of the operations, never on addresses.  Free slots form a chain, so the heaps
// index a dense range and no node is ever moved.  Search threads first collect
// the nodes they create in per-thread buffer rows of ten, under the buffer mutex,
// and move a row into the queue in one step.
#pragma once

#include <pthread.h>

#include <cstdint>

struct Environment;
struct MipNode;
struct MipObject;
struct NodeStore;
struct IndexedHeap64;

constexpr int NODE_QUEUE_BUFFER_ENTRIES = 10;   // nodes a buffer row holds

struct NodeQueueSlot {
  MipNode *node;     // the node, null for a free slot
  int64_t next;      // free slot: the following free slot; occupied: the node's sequence number
};

// A (key, slot) pair of the rule heap's snapshot.
struct NodeQueueHeapEntry {
  double key;
  int64_t slot;
};

struct NodeQueue {
  int64_t capacity;            // slots
  int64_t count;               // nodes held
  int64_t high_water;          // one more than the highest slot ever occupied; never lowered
  int64_t free_head;           // first free slot; capacity (or more) when none is free
  double heap_bytes;           // memory of the heaps as last measured
  NodeQueueSlot *slots;        // [capacity]
  IndexedHeap64 *bound_heap;   // keys: the node's bound
  IndexedHeap64 *rule_heap;    // keys: the node-selection key
  IndexedHeap64 *perturbed_heap;  // keys: bound + (1 - 10/(depth + 10)) 1e-8 max(|bound|, 1); or null
  MipNode ***buffer_nodes;     // [buffer_rows] rows of 10 node pointers
  double **buffer_keys;        // [buffer_rows] rows of 10 keys
  int64_t *buffer_counts;      // [buffer_rows] nodes waiting in each row
  int32_t buffer_rows;         // rows
  pthread_mutex_t *buffer_mutex;  // null until the buffers exist; then &mutex_storage
  pthread_mutex_t mutex_storage;  // guards the buffers
};

// A queue of max(slots, 1) slots and its heaps; *tree_memory grows by its size.
// Null with 1001 when the record cannot be had; a partly built queue otherwise.
NodeQueue *mip_create_node_queue(Environment *env, int64_t slots, int third_heap, double *tree_memory,
                                 int *status);
// Takes a free slot (growing the slot array) and enters the node into the heaps
// with the key; 0, 1001 (no growth possible), 9012 (growth failed) or a heap's
// status.  A failed insertion leaves the queue as it was.
int mip_queue_insert(Environment *env, NodeQueue *queue, MipNode *node, double *tree_memory, double key);
// Takes the node out of the slot and the heaps and frees the slot.
void mip_queue_remove(NodeQueue *queue, int64_t slot, MipNode **node);
void mip_queue_peek(const NodeQueue *queue, int64_t slot, MipNode **node);
int64_t mip_queue_top_by_rule(const NodeQueue *queue);      // -1 when empty
int64_t mip_queue_top_by_bound(const NodeQueue *queue);     // bound heap, else rule heap, else -1
int64_t mip_queue_top_perturbed(const NodeQueue *queue);    // perturbed heap, else as by bound
double mip_queue_best_bound(const NodeQueue *queue);        // 1e75 when empty
double mip_queue_bound_of(const NodeQueue *queue, int64_t slot);
// Top slot of the rule heap (-1) and its key (1e75) when empty.
int64_t mip_queue_top_rule_key(const NodeQueue *queue, double *key);
int64_t mip_queue_size(const NodeQueue *queue);             // entries of the rule heap
// Gives every node its current selection key in the rule heap; 0.
int mip_queue_rekey(Environment *env, MipObject *mip);
// Stores the rule in the store and rebuilds the rule heap; 0 or the heap's status.
int mip_queue_set_rule(Environment *env, MipObject *mip, int rule);
// Removes and frees every node whose bound is at or above the value; the count.
int64_t mip_queue_prune(Environment *env, NodeStore *store, MipObject *mip, double value);
// A new array of the rule heap's (key, slot) pairs in heap order; 0 or 1001.
int mip_queue_heap_snapshot(Environment *env, const NodeQueue *queue, NodeQueueHeapEntry **out);
// Per-thread buffer rows; 0, 1001, or 1234 for the mutex.
int mip_queue_create_buffers(Environment *env, NodeQueue *queue, int rows);
// Frees the buffers and the nodes left in them; *freed = 1 when a node was freed.
void mip_queue_free_buffers(Environment *env, NodeQueue *queue, int *freed);
// Appends the node with its selection key to the row under the buffer mutex;
// a null node is ignored.  0, or 1200 for a row outside the buffers or a full row.
int mip_queue_buffer_node(Environment *env, MipObject *mip, int row, MipNode *node);
// Frees the queue and every node in it; nulls *queue_p.
void mip_free_node_queue(Environment *env, NodeQueue **queue_p, MipObject *mip);
