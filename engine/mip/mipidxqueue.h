// mipidxqueue: a first-in first-out queue of small non-negative indices, each
// held at most once, over an item array and a mark array lent by the caller.
//
// The k-th queued index sits in slot (head + k) mod capacity; marks[i] is nonzero
// while i is queued (a push sets it to 1; a caller may raise it to 2 or more to
// tag an index reached twice).  Callers test the mark before pushing.
#pragma once

#include <cstdint>

struct WorkCounter;

struct IndexQueue {
  int32_t head;       // slot of the first queued index
  int32_t count;      // queued indices
  int32_t capacity;   // slots of items; indices 0 .. capacity-1 are covered by marks
  int32_t *items;     // circular buffer of queued indices
  int32_t *marks;     // per index: 0 not queued, nonzero queued
};

// Takes over the arrays, clears all capacity marks; charges capacity/2.
void mip_queue_init(IndexQueue *queue, int capacity, int32_t *items, int32_t *marks, WorkCounter *counter);
// The empty queue without storage.
void mip_queue_reset(IndexQueue *queue);
// After the caller reallocated both arrays (old contents kept): takes the new
// arrays and capacity, clears the new marks and unwraps the circular contents.
void mip_queue_grow(IndexQueue *queue, int capacity, int32_t *items, int32_t *marks, WorkCounter *counter);
void mip_queue_push(IndexQueue *queue, int index);
int mip_queue_pop(IndexQueue *queue);
// As mip_queue_pop; *tagged = 1 when the index's mark was 2 or more.
int mip_queue_pop_mark(IndexQueue *queue, int *tagged);
// Empties the queue: marks one by one when count < capacity/3, else in a block.
int mip_queue_clear(IndexQueue *queue, WorkCounter *counter);
