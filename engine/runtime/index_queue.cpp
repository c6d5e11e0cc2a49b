// index_queue: the index queue (see index_queue.h).
#include "runtime/index_queue.h"

#include <climits>
#include <cstring>

#include "runtime/runtime.h"

namespace {

// head + count, or the fallback when the sum overflows an int.
int end_slot(const IndexQueue *q, int fallback) {
  // The test subtracts instead of adding, because head + count itself could overflow, which is
  // undefined for int.
  if (q->head > INT_MAX - q->count) return fallback;
  return q->head + q->count;
}

}  // namespace

void mip_queue_init(IndexQueue *q, int capacity, int *items, int *marks, WorkCounter *counter) {
  q->head = 0;
  q->count = 0;
  q->capacity = capacity;
  q->items = items;
  q->marks = marks;
  if (capacity > 0) std::memset(marks, 0, sizeof(int) * static_cast<size_t>(capacity));
  clk_charge(counter, static_cast<uint64_t>(capacity > 0 ? capacity / 2 : 0));
}

void mip_queue_reset(IndexQueue *q) {
  q->head = q->count = q->capacity = 0;
  q->items = nullptr;
  q->marks = nullptr;
}

// count must be below capacity on entry. head + count is then less than 2 * capacity, so one
// subtraction wraps it: capacity 5, head 4 and count 3 give 7, hence slot 2.
void mip_queue_push(IndexQueue *q, int index) {
  int slot;
  if (q->head > INT_MAX - q->count) {
    // Taking capacity off before adding count reaches the same wrapped slot without forming the
    // overflowing sum.
    slot = q->head - q->capacity + q->count;
  } else {
    slot = q->head + q->count;
    if (slot >= q->capacity) slot -= q->capacity;
  }
  q->items[slot] = index;
  q->marks[index] = 1;
  ++q->count;
}

int mip_queue_pop(IndexQueue *q) {
  const int index = q->items[q->head];
  if (++q->head == q->capacity) q->head = 0;
  --q->count;
  q->marks[index] = 0;
  return index;
}

int mip_queue_pop_mark(IndexQueue *q, int *tagged) {
  // The tag has to be read first, since mip_queue_pop sets the mark to 0.
  const int index = q->items[q->head];
  *tagged = q->marks[index] >= 2 ? 1 : 0;
  return mip_queue_pop(q);
}

int mip_queue_clear(IndexQueue *q, WorkCounter *counter) {
  if (q->count < q->capacity / 3) {
    int end = end_slot(q, q->capacity);
    if (end > q->capacity) end = q->capacity;
    // With capacity 12, head 10 and count 3, end is cut from 13 to 12: slots 10 and 11 are cleared
    // here, and wrapped is 1, which leaves slot 0 to the second loop.
    for (int s = q->head; s < end; ++s) q->marks[q->items[s]] = 0;
    const int wrapped = q->count - (end - q->head);
    for (int s = 0; s < wrapped; ++s) q->marks[q->items[s]] = 0;
    clk_charge(counter, 2 * static_cast<uint64_t>(q->count));
  } else {
    if (q->capacity > 0) std::memset(q->marks, 0, sizeof(int) * static_cast<size_t>(q->capacity));
    clk_charge(counter, static_cast<uint64_t>(q->capacity / 2));
  }
  q->head = 0;
  q->count = 0;
  return 0;
}

void mip_queue_grow(IndexQueue *q, int new_capacity, int *new_items, int *new_marks, WorkCounter *counter) {
  const int old = q->capacity;
  q->capacity = new_capacity;
  q->items = new_items;
  q->marks = new_marks;
  if (new_capacity <= old) return;
  std::memset(new_marks + old, 0, sizeof(int) * static_cast<size_t>(new_capacity - old));
  // The contents wrapped at the old end: the first part of the tail now fits
  // behind it, the rest moves down to slot 0.
  const int e = end_slot(q, new_capacity);
  const int f = e < new_capacity ? e : new_capacity;
  int moved = 0;
  // With old 4, new capacity 6, head 3 and count 4, e is 7 and f is 6: slots 0 and 1 go to 4 and
  // 5, then slot 2 goes to 0. head stays 3.
  if (f > old) {
    for (int s = 0; s < f - old; ++s) new_items[old + s] = new_items[s];
    moved += f - old;
  }
  if (f < e) {
    for (int s = 0; s < e - f; ++s) new_items[s] = new_items[f - old + s];
    moved += e - f;
  }
  clk_charge(counter, static_cast<uint64_t>((new_capacity - old) / 2) + 2 * static_cast<uint64_t>(moved));
}
