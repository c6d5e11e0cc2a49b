// linkset: n elements distributed over m sets, each set a circular doubly linked
// list, so that an element moves between sets and a set is emptied in constant
// time per element.
//
// Nodes 0 .. n - 1 are the elements, node n + s is the head of set s.  Following
// next from a head visits the set's elements and returns to the head; prev is
// the reverse.  A free element (in no set) and the head of an empty set link to
// themselves.  The record and both arrays are one block.
#pragma once

#include <cstdint>

struct Environment;

struct LinkedSet {
  int32_t n;        // elements
  int32_t m;        // sets
  int32_t *next;    // n + m successors
  int32_t *prev;    // n + m predecessors
};

// *out is nulled first; a new structure with every node linked to itself;
// charges 2(n + m) units.  1001 when the size overflows or memory fails.
int util_create_linked_set(Environment *env, LinkedSet **out, int n, int m);
// Frees the block and nulls *set_p; null ignored.
void util_free_linked_set(Environment *env, LinkedSet **set_p);
// When e is free: link it right after (front) or right before (back) the head of set s.
void util_push_front_linked_set(LinkedSet *ls, int e, int s);
void util_push_back_linked_set(LinkedSet *ls, int e, int s);
// When e is in a set: unlink it and make it free.
void util_unlink_linked_set(LinkedSet *ls, int e);
// Unlinks every element of sets 0 .. m - 1 in list order; charges 5 units per
// element unlinked plus 2 per set.
void util_empty_linked_sets(Environment *env, LinkedSet *ls);
// True when element e is in no set.
inline bool util_is_free_linked_set(const LinkedSet *ls, int e) { return ls->next[e] == e; }
