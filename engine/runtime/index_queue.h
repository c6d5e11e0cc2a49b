// index_queue: the index queue of the propagation routines.
//
// A first-in first-out queue of small non-negative int indices (row sides,
// column events, constraint items, clauses) in which each index is held at most
// once.  The queue owns no memory: the caller lends it an item array and a mark
// array of `capacity` entries each and keeps ownership of both.  A mark is 0 for
// an index not queued; a push sets it to 1; a caller may raise the mark of a
// queued index to 2 or more to tag it, or mark indices it never wants queued
// (its own pushes test the mark first; the push itself does not).
#pragma once

#include <cstdint>

struct WorkCounter;

struct IndexQueue {
  int head;       // slot of the first queued index
  int count;      // number of queued indices
  int capacity;   // slots of items, and the indices that marks covers
  int *items;     // circular buffer: the k-th queued index is at (head + k) mod capacity
  int *marks;     // one int per index: 0 not queued, nonzero queued (or tagged by the caller)
};

// Takes over the arrays and clears all capacity marks; charges capacity/2.
void mip_queue_init(IndexQueue *queue, int capacity, int *items, int *marks, WorkCounter *counter);
// The empty queue without storage.
void mip_queue_reset(IndexQueue *queue);
// After the caller reallocated both arrays (old contents kept): takes the new
// arrays, clears the marks of the new indices and unwraps the circular contents.
void mip_queue_grow(IndexQueue *queue, int new_capacity, int *new_items, int *new_marks, WorkCounter *counter);
// Appends the index and sets its mark to 1 (the caller tested the mark).
void mip_queue_push(IndexQueue *queue, int index);
// Removes and returns the first index, clearing its mark (the caller tested count).
int mip_queue_pop(IndexQueue *queue);
// As mip_queue_pop; *tagged is 1 when the index's mark was 2 or more.
int mip_queue_pop_mark(IndexQueue *queue, int *tagged);
// Empties the queue: the queued marks one by one when count < capacity/3, else
// all marks in one block (so caller-set marks survive only the first kind); 0.
int mip_queue_clear(IndexQueue *queue, WorkCounter *counter);
