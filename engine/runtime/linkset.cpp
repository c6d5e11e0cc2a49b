// linkset: elements over numbered sets as circular doubly linked lists.
//
// Linking e after node p: next[e] = next[p], prev[e] = p, prev[next[p]] = e,
// next[p] = e.  Unlinking e joins its neighbours and links e to itself.
#include "runtime/linkset.h"

#include <cstddef>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"

namespace {

// q is read before next[p] changes. When p is the head of an empty set, q equals p, and the four
// writes leave e and the head as a ring of two.
inline void link_after(LinkedSet *ls, int e, int p) {
  int q = ls->next[p];
  ls->next[e] = q;
  ls->prev[e] = p;
  ls->prev[q] = e;
  ls->next[p] = e;
}

inline void unlink_node(LinkedSet *ls, int e) {
  ls->next[ls->prev[e]] = ls->next[e];
  ls->prev[ls->next[e]] = ls->prev[e];
  ls->next[e] = e;
  ls->prev[e] = e;
}

inline Allocator *allocator_of(Environment *env) { return env ? env->allocator : mem_default_allocator(); }

inline size_t round16(size_t bytes) { return (bytes + 15) & ~static_cast<size_t>(15); }

}  // namespace

int util_create_linked_set(Environment *env, LinkedSet **out, int n, int m) {
  if (out == nullptr) return VRNERR_NULL_POINTER;
  *out = nullptr;
  // The sum is taken in 64 bits, because node numbers have to fit the int32_t links. Negative
  // sizes get the same status as a failed allocation.
  if (n < 0 || m < 0 || static_cast<int64_t>(n) + m > INT32_MAX) return VRNERR_NO_MEMORY;
  size_t nodes = static_cast<size_t>(n) + static_cast<size_t>(m);
  size_t total = 0;
  if (!mem_add_size(&total, 3, sizeof(LinkedSet), static_cast<size_t>(1), sizeof(int32_t), nodes,
                    sizeof(int32_t), nodes))
    return VRNERR_NO_MEMORY;
  unsigned char *block = static_cast<unsigned char *>(mem_alloc(allocator_of(env), total));
  if (block == nullptr) return VRNERR_NO_MEMORY;
  LinkedSet *ls = reinterpret_cast<LinkedSet *>(block);
  size_t head = round16(sizeof(LinkedSet));
  ls->n = n;
  ls->m = m;
  ls->next = reinterpret_cast<int32_t *>(block + head);
  // round16 has to pad as mem_add_size does, or prev could run past the block. For n 3 and m 2
  // each array takes 20 bytes, padded to 32, so prev starts 32 bytes after next.
  ls->prev = reinterpret_cast<int32_t *>(block + head + round16(sizeof(int32_t) * nodes));
  for (size_t i = 0; i < nodes; ++i) {
    ls->next[i] = static_cast<int32_t>(i);
    ls->prev[i] = static_cast<int32_t>(i);
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(nodes));
  *out = ls;
  return 0;
}

void util_free_linked_set(Environment *env, LinkedSet **set_p) {
  if (set_p == nullptr || *set_p == nullptr) return;
  mem_free_ptr(allocator_of(env), set_p);
}

// An element already in a set stays where it is, even when s is another set, so a move needs
// util_unlink_linked_set first.
void util_push_front_linked_set(LinkedSet *ls, int e, int s) {
  if (ls->next[e] != e) return;
  link_after(ls, e, ls->n + s);
}

void util_push_back_linked_set(LinkedSet *ls, int e, int s) {
  if (ls->next[e] != e) return;
  // In an empty set prev of the head is the head itself, so the same call covers that case.
  link_after(ls, e, ls->prev[ls->n + s]);
}

void util_unlink_linked_set(LinkedSet *ls, int e) {
  if (ls->next[e] == e) return;
  unlink_node(ls, e);
}

void util_empty_linked_sets(Environment *env, LinkedSet *ls) {
  uint64_t unlinked = 0;
  for (int s = 0; s < ls->m; ++s) {
    int head = ls->n + s;
    while (ls->next[head] != head) {
      // Unlinking the first element moves next[head] on to the following one, so the loop ends
      // when the head links to itself.
      unlink_node(ls, ls->next[head]);
      ++unlinked;
    }
  }
  clk_charge(env_counter(env), 5 * unlinked + 2 * static_cast<uint64_t>(ls->m));
}
