// heap: binary heaps of ints, indexed min-heaps keyed by doubles, and the
// pricing candidate structure of the simplex.
//
// All heaps are 0-based: the parent of slot i > 0 is (i + 1)/2 - 1, the
// children of slot b are 2b + 1 and 2b + 2.  The comparisons are fixed so that
// the order in which equal keys leave a heap is reproducible:
//   sift-up    stops when the moving key is >= its parent's (strict variant:
//              only when it is >); an index never passes an equal key going up;
//   sift-down  takes the left child only when it is strictly smaller than the
//              right one (ties take the right) and stops when the moving key
//              is <= the chosen child's;
//   lex        every comparison orders by (key, index), smaller index first.
#pragma once

#include <cstddef>
#include <cstdint>

struct Environment;
struct WorkCounter;

// ---- IntHeap: a plain binary heap of ints (min or max by the operations used)
struct IntHeap {
  int capacity;   // entries of items
  int count;      // entries in use
  int *items;     // heap-ordered items[0 .. count-1]
};

int util_init_int_heap(Environment *env, IntHeap *h, int capacity);   // 1001 on failure
void util_free_int_heap(Environment *env, IntHeap *h);
void util_push_int_min_heap(IntHeap *h, int v);
int util_pop_int_min_heap(IntHeap *h);                 // count > 0
void util_push_int_max_heap(IntHeap *h, int v);
int util_pop_int_max_heap(IntHeap *h);                 // count > 0
void util_replace_top_int_max_heap(IntHeap *h, int v); // count > 0: v replaces the top

// ---- IndexedHeap: a min-heap of indices by key[index], with positions
struct IndexedHeap {
  int *heap;          // heap[0 .. count-1]: indices in heap order, heap[0] the top
  double *key;        // key of each index
  int *position;      // slot of each index in heap, -1 after removal
  int count;          // indices in the heap
  int capacity;       // indices the arrays hold; -1 when the arrays belong to a caller
};

// A record written by the dump operations, one per heap slot.
struct IndexedHeapEntry {
  double key;         // key of the index
  int index;          // the index
};

IndexedHeap *util_create_indexed_heap(Environment *env, int capacity, int *status);
void util_free_indexed_heap(Environment *env, IndexedHeap **h_p);
void util_clear_indexed_heap(IndexedHeap *h);
// Makes the heap use the caller's arrays (capacity -1) and inserts the n indices
// listed in heap[0 .. n-1], in list order, by sift-up with their current keys.
void util_build_indexed_heap(Environment *env, IndexedHeap *h, int n, int *heap, double *key,
                             int *position);
// Inserts index i with key k (growing owned arrays to floor(1.2 i + 1) first
// when i >= capacity); 1001 when the growth fails (nothing inserted).
int util_insert_indexed_heap(Environment *env, IndexedHeap *h, int i, double k);
int util_insert_indexed_heap_newer(Environment *env, IndexedHeap *h, int i, double k);
int util_insert_indexed_heap_lex(Environment *env, IndexedHeap *h, int i, double k);
void util_change_key_indexed_heap(IndexedHeap *h, int i, double k);
void util_change_key_indexed_heap_strict(IndexedHeap *h, int i, double k);
void util_change_key_indexed_heap_lex(IndexedHeap *h, int i, double k);
// Removes present index i; its key becomes k and its position -1.
void util_remove_indexed_heap(IndexedHeap *h, int i, double k);
void util_remove_indexed_heap_lex(IndexedHeap *h, int i, double k);
int util_grow_indexed_heap(Environment *env, IndexedHeap *h, int capacity);
int64_t util_indexed_heap_bytes(const IndexedHeap *h);   // 16 * capacity
// Writes (key, index) per slot in heap order; charge 3 * count.
void util_dump_indexed_heap(const IndexedHeap *h, IndexedHeapEntry *out, WorkCounter *counter);

// ---- IndexedHeap64: the same with 64-bit indices, positions and counts
struct IndexedHeap64 {
  int64_t *heap;      // heap[0 .. count-1]: indices in heap order
  double *key;        // key of each index
  int64_t *position;  // slot of each index, -1 after removal
  int64_t count;      // indices in the heap
  int64_t capacity;   // indices the arrays hold; -1 when the arrays belong to a caller
};

struct IndexedHeap64Entry {
  double key;         // key of the index
  int64_t index;      // the index
};

IndexedHeap64 *util_create_indexed_heap64(Environment *env, int64_t capacity, int *status);
void util_free_indexed_heap64(Environment *env, IndexedHeap64 **h_p);
void util_clear_indexed_heap64(IndexedHeap64 *h);
void util_build_indexed_heap64(Environment *env, IndexedHeap64 *h, int64_t n, int64_t *heap,
                               double *key, int64_t *position);
int util_insert_indexed_heap64(Environment *env, IndexedHeap64 *h, int64_t i, double k);
int util_insert_indexed_heap64_newer(Environment *env, IndexedHeap64 *h, int64_t i, double k);
int util_insert_indexed_heap64_lex(Environment *env, IndexedHeap64 *h, int64_t i, double k);
void util_change_key_indexed_heap64(IndexedHeap64 *h, int64_t i, double k);
void util_change_key_indexed_heap64_strict(IndexedHeap64 *h, int64_t i, double k);
void util_change_key_indexed_heap64_lex(IndexedHeap64 *h, int64_t i, double k);
void util_remove_indexed_heap64(IndexedHeap64 *h, int64_t i, double k);
void util_remove_indexed_heap64_lex(IndexedHeap64 *h, int64_t i, double k);
int util_grow_indexed_heap64(Environment *env, IndexedHeap64 *h, int64_t capacity);
int64_t util_indexed_heap64_bytes(const IndexedHeap64 *h);   // 24 * capacity
void util_dump_indexed_heap64(const IndexedHeap64 *h, IndexedHeap64Entry *out,
                              WorkCounter *counter);

// ---- CandidateHeap: pricing candidates (negative weighted values), kept in an
// IndexedHeap while few values change between selections, else found by a
// full scan.
struct CandidateHeap {
  int dimension;          // number of candidate indices n
  int *position;          // n ints: heap slot of each index (-1 when absent)
  int *list;              // n ints: the heap's index array
  double *key;            // n doubles: key of each index
  double total;           // running sum of update sizes
  int64_t selections;     // selections since the last restart (halved with total)
  int stale;              // 1: the heap must be rebuilt before use
  int mode;               // 1 full scan, 0 heap, 2 reset requested (done at the next update)
  IndexedHeap heap;       // over position, list and key, capacity -1
  double *const *weights; // owner's weight-array pointer, read at every use
};

// Buffer bytes for n indices: round16(8n) + 2 * round16(4n).
size_t util_candidate_heap_bytes(int64_t n);
// Lays the arrays on buf (null: arrays left as they are), full-scan mode, stale.
void util_init_candidate_heap(CandidateHeap *ch, void *buf, int n, double *const *weights);
void util_restart_candidate_heap(CandidateHeap *ch);   // statistics cleared, full scan, stale
void util_reset_candidate_heap(CandidateHeap *ch);     // stale, heap empty

// Weighted kind: a candidate has value < 0, key value * weight.
void util_update_candidate_heap(Environment *env, CandidateHeap *ch, const double *values, int k,
                                const int *changed);
int util_select_candidate(Environment *env, CandidateHeap *ch, const double *values);
// Ratio kind: key value / r[i] * weight.
void util_update_candidate_heap_ratio(Environment *env, CandidateHeap *ch, const double *values,
                                      const double *r, int k, const int *changed);
int util_select_candidate_ratio(Environment *env, CandidateHeap *ch, const double *values,
                                const double *r);
// Bounded kind: a candidate has value < -t, a nonzero flag, bound1 < 1e20 and
// bound2 > -1e20; keys are the raw values ordered by (key, index).
void util_update_candidate_heap_bounded(Environment *env, CandidateHeap *ch, const double *values,
                                        int k, const int *changed, const int *eligible, double t,
                                        const double *bound1, const double *bound2);
int util_select_candidate_bounded(Environment *env, CandidateHeap *ch, const double *values,
                                  const int *eligible, const double *bound1, const double *bound2,
                                  double t);
