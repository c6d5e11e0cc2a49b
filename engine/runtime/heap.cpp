// heap: IntHeap, IndexedHeap / IndexedHeap64 and CandidateHeap.
//
// The two indexed heaps are one template over the record type (int or 64-bit
// indices); the three orderings (standard, strict, lexicographic) are a policy
// of the sift routines.  Slot arithmetic: parent(i) = (i + 1)/2 - 1 for i > 0,
// children 2b + 1 and 2b + 2.
//
// CandidateHeap keeps the pricing candidates (indices with a negative key)
// either in its IndexedHeap (heap mode, cost proportional to the changed
// values) or nowhere (full-scan mode); the switch follows the running average
// number of changed values per selection compared with the dimension.  The
// full scans are the branch-free block scans of keyscan.h.
#include "runtime/heap.h"

#include <cstring>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/keyscan.h"
#include "runtime/mem.h"

namespace {

// Largest entry count of an array of 8-byte entries.
constexpr int64_t kMaxEntries64 = 2305843009213693949LL;

// ---------------------------------------------------------------- IntHeap

inline int parent_of(int slot) { return (slot + 1) / 2 - 1; }

}  // namespace

int util_init_int_heap(Environment *env, IntHeap *h, int capacity) {
  h->capacity = 0;
  h->count = 0;
  h->items = nullptr;
  if (capacity < 0) return VRNERR_NO_MEMORY;
  size_t entries = capacity > 0 ? static_cast<size_t>(capacity) : 1;
  h->items = static_cast<int *>(mem_alloc(env->allocator, entries * sizeof(int)));
  if (h->items == nullptr) return VRNERR_NO_MEMORY;
  h->capacity = capacity;
  return 0;
}

void util_free_int_heap(Environment *env, IntHeap *h) {
  mem_free(env->allocator, &h->items);
  h->capacity = 0;
  h->count = 0;
}

void util_push_int_min_heap(IntHeap *h, int v) {
  int *a = h->items;
  int slot = h->count++;
  while (slot != 0) {
    int p = parent_of(slot);
    if (!(v < a[p])) break;
    a[slot] = a[p];
    slot = p;
  }
  a[slot] = v;
}

int util_pop_int_min_heap(IntHeap *h) {
  int *a = h->items;
  int top = a[0];
  int n = --h->count;
  if (n == 0) return top;
  int v = a[n];
  int slot = 0;
  for (;;) {
    int l = 2 * slot + 1;
    if (l >= n) break;
    int r = l + 1;
    int c = r < n ? (a[l] < a[r] ? l : r) : l;
    if (!(a[c] < v)) break;
    a[slot] = a[c];
    slot = c;
  }
  a[slot] = v;
  return top;
}

void util_push_int_max_heap(IntHeap *h, int v) {
  int *a = h->items;
  int slot = h->count++;
  while (slot != 0) {
    int p = parent_of(slot);
    if (!(a[p] < v)) break;
    a[slot] = a[p];
    slot = p;
  }
  a[slot] = v;
}

namespace {

// Max-heap sift-down of v from the top over n items.
void int_max_sift_down(int *a, int n, int v) {
  int slot = 0;
  for (;;) {
    int l = 2 * slot + 1;
    if (l >= n) break;
    int r = l + 1;
    int c = r < n ? (a[l] > a[r] ? l : r) : l;
    if (!(a[c] > v)) break;
    a[slot] = a[c];
    slot = c;
  }
  a[slot] = v;
}

}  // namespace

int util_pop_int_max_heap(IntHeap *h) {
  int *a = h->items;
  int top = a[0];
  int n = --h->count;
  if (n > 0) int_max_sift_down(a, n, a[n]);
  return top;
}

void util_replace_top_int_max_heap(IntHeap *h, int v) { int_max_sift_down(h->items, h->count, v); }

// ---------------------------------------------------------------- IndexedHeap

namespace {

enum class Order { Standard, Strict, Lex };

// Index type of a heap record.
template <class H> using IndexOf = decltype(H::count);

// (key, index) order of the lexicographic variants.
template <class I> inline bool lex_less(double ka, I ia, double kb, I ib) {
  return ka < kb || (ka == kb && ia < ib);
}

// Moves the index at `slot` up; returns its final slot.
template <Order O, class H> IndexOf<H> sift_up(H *h, IndexOf<H> slot) {
  using I = IndexOf<H>;
  I idx = h->heap[slot];
  double k = h->key[idx];
  while (slot != 0) {
    I p = (slot + 1) / 2 - 1;
    I pi = h->heap[p];
    double pk = h->key[pi];
    bool up;
    if constexpr (O == Order::Standard) up = !(k >= pk);
    else if constexpr (O == Order::Strict) up = !(k > pk);
    else up = lex_less(k, idx, pk, pi);
    if (!up) break;
    h->heap[slot] = pi;
    h->position[pi] = slot;
    slot = p;
  }
  h->heap[slot] = idx;
  h->position[idx] = slot;
  return slot;
}

// Moves the index at `slot` down (the strict variant sifts down as the standard one).
template <Order O, class H> void sift_down(H *h, IndexOf<H> slot) {
  using I = IndexOf<H>;
  I n = h->count;
  I idx = h->heap[slot];
  double k = h->key[idx];
  for (;;) {
    I l = 2 * slot + 1;
    if (l >= n) break;
    I r = l + 1;
    I c;
    bool down;
    if constexpr (O == Order::Lex) {
      c = l;
      if (r < n && !lex_less(h->key[h->heap[l]], h->heap[l], h->key[h->heap[r]], h->heap[r])) c = r;
      down = lex_less(h->key[h->heap[c]], h->heap[c], k, idx);
    } else if (r < n) {
      c = h->key[h->heap[l]] < h->key[h->heap[r]] ? l : r;   // ties take the right child
      down = !(k <= h->key[h->heap[c]]);
    } else {
      c = l;
      down = h->key[h->heap[c]] < k;
    }
    if (!down) break;
    I ci = h->heap[c];
    h->heap[slot] = ci;
    h->position[ci] = slot;
    slot = c;
  }
  h->heap[slot] = idx;
  h->position[idx] = slot;
}

template <class H> int grow_heap(Environment *env, H *h, int64_t capacity) {
  using I = IndexOf<H>;
  if (h->capacity < 0 || capacity < 0) return VRNERR_NO_MEMORY;   // caller arrays never grow
  if (sizeof(I) == 8 && capacity > kMaxEntries64) return VRNERR_NO_MEMORY;
  size_t entries = capacity > 0 ? static_cast<size_t>(capacity) : 1;
  Allocator *a = env->allocator;
  I *heap = static_cast<I *>(mem_realloc(a, h->heap, entries * sizeof(I)));
  if (heap == nullptr) return VRNERR_NO_MEMORY;
  h->heap = heap;
  double *key = static_cast<double *>(mem_realloc(a, h->key, entries * sizeof(double)));
  if (key == nullptr) return VRNERR_NO_MEMORY;
  h->key = key;
  I *position = static_cast<I *>(mem_realloc(a, h->position, entries * sizeof(I)));
  if (position == nullptr) return VRNERR_NO_MEMORY;
  h->position = position;
  // New indices start as on a fresh heap (position 0).
  if (static_cast<int64_t>(entries) > h->capacity) {
    size_t old = h->capacity > 0 ? static_cast<size_t>(h->capacity) : 0;
    std::memset(position + old, 0, (entries - old) * sizeof(I));
  }
  h->capacity = static_cast<I>(capacity);
  return 0;
}

template <class H> H *create_heap(Environment *env, int64_t capacity, int *status) {
  using I = IndexOf<H>;
  int dummy;
  if (status == nullptr) status = &dummy;
  *status = VRNERR_NO_MEMORY;
  if (capacity < 0 || (sizeof(I) == 8 && capacity > kMaxEntries64)) return nullptr;
  Allocator *a = env->allocator;
  size_t entries = capacity > 0 ? static_cast<size_t>(capacity) : 1;
  H *h = static_cast<H *>(mem_alloc(a, sizeof(H)));
  if (h == nullptr) return nullptr;
  h->heap = static_cast<I *>(mem_alloc(a, entries * sizeof(I)));
  h->key = static_cast<double *>(mem_alloc(a, entries * sizeof(double)));
  h->position = static_cast<I *>(mem_calloc(a, entries, sizeof(I)));
  if (h->heap == nullptr || h->key == nullptr || h->position == nullptr) {
    mem_free(a, &h->heap);
    mem_free(a, &h->key);
    mem_free(a, &h->position);
    mem_free(a, &h);
    return nullptr;
  }
  h->heap[0] = -1;
  h->count = 0;
  h->capacity = static_cast<I>(capacity);
  *status = 0;
  return h;
}

template <class H> void free_heap(Environment *env, H **h_p) {
  if (h_p == nullptr || *h_p == nullptr) return;
  H *h = *h_p;
  Allocator *a = env->allocator;
  if (h->capacity >= 0) {   // arrays laid over a caller's storage are not ours to free
    mem_free(a, &h->heap);
    mem_free(a, &h->key);
    mem_free(a, &h->position);
  }
  mem_free(a, h_p);
}

template <class H>
void build_heap(H *h, IndexOf<H> n, IndexOf<H> *heap, double *key, IndexOf<H> *position) {
  using I = IndexOf<H>;
  h->heap = heap;
  h->key = key;
  h->position = position;
  h->capacity = -1;
  h->count = 0;
  for (I t = 0; t < n; ++t) {
    I i = heap[t];   // slot t == count: the list entry is already in place
    position[i] = t;
    h->count = t + 1;
    sift_up<Order::Standard>(h, t);
  }
}

template <Order O, class H> int insert_heap(Environment *env, H *h, IndexOf<H> i, double k) {
  using I = IndexOf<H>;
  if (h->capacity >= 0 && i >= h->capacity) {
    int64_t grown = static_cast<int64_t>(1.2 * static_cast<double>(i) + 1.0);
    int status = grow_heap(env, h, grown);
    if (status != 0) return status;
  }
  I slot = h->count;
  h->key[i] = k;
  h->heap[slot] = i;
  h->position[i] = slot;
  h->count = slot + 1;
  sift_up<O>(h, slot);
  return 0;
}

template <Order Up, Order Down, class H> void change_key(H *h, IndexOf<H> i, double k) {
  h->key[i] = k;
  IndexOf<H> slot = sift_up<Up>(h, h->position[i]);
  sift_down<Down>(h, slot);
}

template <Order O, class H> void remove_heap(H *h, IndexOf<H> i, double k) {
  using I = IndexOf<H>;
  I slot = h->position[i];
  h->position[i] = -1;
  h->key[i] = k;
  I last = --h->count;
  if (slot == last) return;
  I moved = h->heap[last];
  h->heap[slot] = moved;
  h->position[moved] = slot;
  slot = sift_up<O>(h, slot);
  sift_down<O>(h, slot);
}

template <class H, class R> void dump_heap(const H *h, R *out, WorkCounter *counter) {
  for (IndexOf<H> s = 0; s < h->count; ++s) {
    out[s].key = h->key[h->heap[s]];
    out[s].index = h->heap[s];
  }
  if (h->count > 0) clk_charge(counter, 3 * static_cast<uint64_t>(h->count));
}

}  // namespace

IndexedHeap *util_create_indexed_heap(Environment *env, int capacity, int *status) {
  return create_heap<IndexedHeap>(env, capacity, status);
}
void util_free_indexed_heap(Environment *env, IndexedHeap **h_p) { free_heap(env, h_p); }
void util_clear_indexed_heap(IndexedHeap *h) { h->count = 0; }
void util_build_indexed_heap(Environment *env, IndexedHeap *h, int n, int *heap, double *key,
                             int *position) {
  build_heap(h, n, heap, key, position);
}
int util_insert_indexed_heap(Environment *env, IndexedHeap *h, int i, double k) {
  return insert_heap<Order::Standard>(env, h, i, k);
}
int util_insert_indexed_heap_newer(Environment *env, IndexedHeap *h, int i, double k) {
  return insert_heap<Order::Strict>(env, h, i, k);
}
int util_insert_indexed_heap_lex(Environment *env, IndexedHeap *h, int i, double k) {
  return insert_heap<Order::Lex>(env, h, i, k);
}
void util_change_key_indexed_heap(IndexedHeap *h, int i, double k) {
  change_key<Order::Standard, Order::Standard>(h, i, k);
}
void util_change_key_indexed_heap_strict(IndexedHeap *h, int i, double k) {
  change_key<Order::Strict, Order::Standard>(h, i, k);
}
void util_change_key_indexed_heap_lex(IndexedHeap *h, int i, double k) {
  change_key<Order::Lex, Order::Lex>(h, i, k);
}
void util_remove_indexed_heap(IndexedHeap *h, int i, double k) {
  remove_heap<Order::Standard>(h, i, k);
}
void util_remove_indexed_heap_lex(IndexedHeap *h, int i, double k) {
  remove_heap<Order::Lex>(h, i, k);
}
int util_grow_indexed_heap(Environment *env, IndexedHeap *h, int capacity) {
  return grow_heap(env, h, capacity);
}
int64_t util_indexed_heap_bytes(const IndexedHeap *h) {
  if (h == nullptr || h->capacity < 0) return 0;
  return 16 * static_cast<int64_t>(h->capacity);
}
void util_dump_indexed_heap(const IndexedHeap *h, IndexedHeapEntry *out, WorkCounter *counter) {
  dump_heap(h, out, counter);
}

IndexedHeap64 *util_create_indexed_heap64(Environment *env, int64_t capacity, int *status) {
  return create_heap<IndexedHeap64>(env, capacity, status);
}
void util_free_indexed_heap64(Environment *env, IndexedHeap64 **h_p) { free_heap(env, h_p); }
void util_clear_indexed_heap64(IndexedHeap64 *h) { h->count = 0; }
void util_build_indexed_heap64(Environment *env, IndexedHeap64 *h, int64_t n, int64_t *heap,
                               double *key, int64_t *position) {
  build_heap(h, n, heap, key, position);
}
int util_insert_indexed_heap64(Environment *env, IndexedHeap64 *h, int64_t i, double k) {
  return insert_heap<Order::Standard>(env, h, i, k);
}
int util_insert_indexed_heap64_newer(Environment *env, IndexedHeap64 *h, int64_t i, double k) {
  return insert_heap<Order::Strict>(env, h, i, k);
}
int util_insert_indexed_heap64_lex(Environment *env, IndexedHeap64 *h, int64_t i, double k) {
  return insert_heap<Order::Lex>(env, h, i, k);
}
void util_change_key_indexed_heap64(IndexedHeap64 *h, int64_t i, double k) {
  change_key<Order::Standard, Order::Standard>(h, i, k);
}
void util_change_key_indexed_heap64_strict(IndexedHeap64 *h, int64_t i, double k) {
  change_key<Order::Strict, Order::Standard>(h, i, k);
}
void util_change_key_indexed_heap64_lex(IndexedHeap64 *h, int64_t i, double k) {
  change_key<Order::Lex, Order::Lex>(h, i, k);
}
void util_remove_indexed_heap64(IndexedHeap64 *h, int64_t i, double k) {
  remove_heap<Order::Standard>(h, i, k);
}
void util_remove_indexed_heap64_lex(IndexedHeap64 *h, int64_t i, double k) {
  remove_heap<Order::Lex>(h, i, k);
}
int util_grow_indexed_heap64(Environment *env, IndexedHeap64 *h, int64_t capacity) {
  return grow_heap(env, h, capacity);
}
int64_t util_indexed_heap64_bytes(const IndexedHeap64 *h) {
  if (h == nullptr || h->capacity < 0) return 0;
  return 24 * h->capacity;
}
void util_dump_indexed_heap64(const IndexedHeap64 *h, IndexedHeap64Entry *out,
                              WorkCounter *counter) {
  dump_heap(h, out, counter);
}

// ---------------------------------------------------------------- CandidateHeap

namespace {

inline size_t round16(size_t bytes) { return (bytes + 15) & ~static_cast<size_t>(15); }

inline void empty_heap(CandidateHeap *ch) { ch->heap.count = 0; }

inline void point_heap(CandidateHeap *ch) {
  ch->heap.heap = ch->list;
  ch->heap.key = ch->key;
  ch->heap.position = ch->position;
  ch->heap.capacity = -1;
  ch->heap.count = 0;
}

// Update steps shared by all kinds: the running statistics and the mode
// switch.  Returns true when the changed indices must be carried into the
// built heap.
bool update_statistics(CandidateHeap *ch, int k, bool bounded) {
  double t = ch->total + k;
  if (ch->mode == 2) {
    ch->total = t;
    ch->stale = 1;
    empty_heap(ch);
    ch->mode = 1;
    return false;
  }
  int64_t s = ch->selections;
  if (s < 10) {
    ch->total = t;
  } else {
    if (s >= 100) {
      s /= 2;
      ch->selections = s;
      t /= 2;
    }
    ch->total = t;
    double n = ch->dimension;
    double a = (ch->heap.count == 0 ? t + n : t) / static_cast<double>(s);
    bool heap_mode = n > 10 * a || (ch->mode == 0 && n > 5 * a);
    ch->mode = heap_mode ? 0 : 1;
  }
  if (ch->mode != 0) {
    empty_heap(ch);
    if (bounded) ch->stale = 1;
    return false;
  }
  // Heap mode before the first build: the next selection builds the heap.
  if (bounded ? ch->stale != 0 : ch->heap.count == 0) return false;
  return true;
}

// Carries one changed index into the heap (weighted and ratio kinds).
void carry_change(Environment *env, CandidateHeap *ch, int i, bool candidate, double key) {
  IndexedHeap *h = &ch->heap;
  if (!candidate) {
    if (ch->position[i] >= 0) util_remove_indexed_heap(h, i, 0.0);
  } else if (ch->position[i] < 0) {
    util_insert_indexed_heap(env, h, i, key);
  } else {
    util_change_key_indexed_heap(h, i, key);
  }
}

inline void reset_on_none(CandidateHeap *ch) {
  ch->selections = 0;
  ch->total = 0.0;
  ch->mode = 1;
  ch->stale = 1;
}

inline bool bounded_candidate(int i, const double *values, const int *eligible,
                              const double *bound1, const double *bound2, double t) {
  return values[i] < -t && eligible[i] != 0 && bound1[i] < 1e20 && bound2[i] > -1e20;
}

}  // namespace

size_t util_candidate_heap_bytes(int64_t n) {
  size_t un = static_cast<size_t>(n);
  return round16(8 * un) + 2 * round16(4 * un);
}

void util_init_candidate_heap(CandidateHeap *ch, void *buf, int n, double *const *weights) {
  if (buf != nullptr) {
    unsigned char *b = static_cast<unsigned char *>(buf);
    size_t off = round16(4 * static_cast<size_t>(n));
    ch->position = reinterpret_cast<int *>(b);
    ch->list = reinterpret_cast<int *>(b + off);
    ch->key = reinterpret_cast<double *>(b + 2 * off);
  }
  ch->dimension = n;
  ch->weights = weights;
  point_heap(ch);
  util_restart_candidate_heap(ch);
}

void util_restart_candidate_heap(CandidateHeap *ch) {
  ch->total = 0.0;
  ch->selections = 0;
  ch->stale = 1;
  ch->mode = 1;
  empty_heap(ch);
}

void util_reset_candidate_heap(CandidateHeap *ch) {
  ch->stale = 1;
  empty_heap(ch);
}

void util_update_candidate_heap(Environment *env, CandidateHeap *ch, const double *values, int k,
                                const int *changed) {
  if (!update_statistics(ch, k, false)) return;
  const double *w = *ch->weights;
  for (int e = 0; e < k; ++e) {
    int i = changed[e];
    double v = values[i];
    carry_change(env, ch, i, v < 0.0, v * w[i]);
  }
  if (k > 0) clk_charge(env_counter(env), 3 * static_cast<uint64_t>(k));
}

void util_update_candidate_heap_ratio(Environment *env, CandidateHeap *ch, const double *values,
                                      const double *r, int k, const int *changed) {
  if (!update_statistics(ch, k, false)) return;
  const double *w = *ch->weights;
  for (int e = 0; e < k; ++e) {
    int i = changed[e];
    double v = values[i];
    carry_change(env, ch, i, v < 0.0, v / r[i] * w[i]);
  }
  if (k > 0) clk_charge(env_counter(env), 3 * static_cast<uint64_t>(k));
}

void util_update_candidate_heap_bounded(Environment *env, CandidateHeap *ch, const double *values,
                                        int k, const int *changed, const int *eligible, double t,
                                        const double *bound1, const double *bound2) {
  if (!update_statistics(ch, k, true)) return;
  IndexedHeap *h = &ch->heap;
  int n = ch->dimension;
  for (int e = 0; e < k; ++e) {
    int i = changed[e];
    if (i >= n) continue;
    bool candidate = bounded_candidate(i, values, eligible, bound1, bound2, t);
    if (!candidate) {
      if (ch->position[i] >= 0) util_remove_indexed_heap_lex(h, i, 0.0);
    } else if (ch->position[i] < 0) {
      util_insert_indexed_heap_lex(env, h, i, values[i]);
    } else {
      util_change_key_indexed_heap_lex(h, i, values[i]);
    }
  }
  if (k > 0) clk_charge(env_counter(env), 2 * static_cast<uint64_t>(k));
}

int util_select_candidate(Environment *env, CandidateHeap *ch, const double *values) {
  WorkCounter *counter = env_counter(env);
  int n = ch->dimension;
  const double *w = *ch->weights;
  ch->selections += 1;
  if (ch->stale) {
    ch->stale = 0;
    ch->total += n;
  }
  int result = -1;
  if (ch->mode != 0) {
    result = util_scan_min_product(values, w, n);
    if (n > 0) clk_charge(counter, static_cast<uint64_t>(n));
  } else if (ch->heap.count == 0) {
    int listed = 0;
    for (int i = 0; i < n; ++i) {
      double key = values[i] * w[i];
      ch->key[i] = key;
      if (key < 0.0) {
        ch->position[i] = listed;
        ch->list[listed++] = i;
      } else {
        ch->position[i] = -1;
      }
    }
    util_build_indexed_heap(env, &ch->heap, listed, ch->list, ch->key, ch->position);
    clk_charge(counter, 3 * static_cast<uint64_t>(n) + static_cast<uint64_t>(listed));
    if (ch->heap.count > 0) result = ch->heap.heap[0];
  } else {
    result = ch->heap.heap[0];
  }
  if (result == -1) reset_on_none(ch);
  return result;
}

int util_select_candidate_ratio(Environment *env, CandidateHeap *ch, const double *values,
                                const double *r) {
  WorkCounter *counter = env_counter(env);
  int n = ch->dimension;
  const double *w = *ch->weights;
  ch->selections += 1;
  if (ch->stale) {
    ch->stale = 0;
    ch->total += n;
  }
  int result = -1;
  if (ch->mode != 0) {
    // The divisors (pricing norms) are positive: a value that is not negative
    // gives a key below 0 only with a negative weight, so with a positive one
    // it is passed over without the division.
    result = util_scan_min_ratio(values, r, w, n);
    if (n > 0) clk_charge(counter, 2 * static_cast<uint64_t>(n));
  } else if (ch->heap.count == 0) {
    int listed = 0;
    for (int i = 0; i < n; ++i) {
      if (values[i] < 0.0) {
        ch->key[i] = values[i] / r[i] * w[i];
        ch->position[i] = listed;
        ch->list[listed++] = i;
      } else {
        ch->key[i] = 0.0;
        ch->position[i] = -1;
      }
    }
    util_build_indexed_heap(env, &ch->heap, listed, ch->list, ch->key, ch->position);
    if (n > 0) clk_charge(counter, 3 * static_cast<uint64_t>(n));
    if (ch->heap.count > 0) result = ch->heap.heap[0];
  } else {
    result = ch->heap.heap[0];
  }
  if (result == -1) reset_on_none(ch);
  return result;
}

int util_select_candidate_bounded(Environment *env, CandidateHeap *ch, const double *values,
                                  const int *eligible, const double *bound1, const double *bound2,
                                  double t) {
  WorkCounter *counter = env_counter(env);
  int n = ch->dimension;
  ch->selections += 1;
  int result = -1;
  if (ch->mode != 0) {
    double best = 0.0;
    for (int i = 0; i < n; ++i) {
      if (!bounded_candidate(i, values, eligible, bound1, bound2, t)) continue;
      if (result < 0 || values[i] < best) {
        best = values[i];
        result = i;
      }
    }
    if (n > 0) clk_charge(counter, 2 * static_cast<uint64_t>(n));
    return result;
  }
  if (ch->stale) {
    int listed = 0;
    for (int i = 0; i < n; ++i) {
      ch->key[i] = values[i];
      if (bounded_candidate(i, values, eligible, bound1, bound2, t)) {
        ch->position[i] = listed;
        ch->list[listed++] = i;
      } else {
        ch->position[i] = -1;
      }
    }
    // Candidates enter in ascending index order, so the standard build gives
    // the (key, index) order of the lexicographic heap.
    util_build_indexed_heap(env, &ch->heap, listed, ch->list, ch->key, ch->position);
    ch->stale = 0;
    clk_charge(counter, 2 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(listed));
  }
  if (ch->heap.count > 0) result = ch->heap.heap[0];
  return result;
}
