// faclink: the count-bucket lists of the square kernels.
//
// Every active row and every active basis position sits in a doubly linked list
// of all lines of its current count (pushed to the front, so lines of equal count
// come out in the reverse order of their pushes).  A line that cannot give an
// acceptable pivot is parked: taken out of its bucket onto the parked list with
// its index complemented, until an elimination touches it (rows) or its count
// drops to 1 (columns).  The lists hold line numbers and links only, so one
// implementation serves every variant.
#include "lu/luint.h"

namespace {

inline void push_front(LuListNode *nd, LuListNode **heads, int slot) {
  nd->prev = nullptr;
  nd->next = heads[slot];
  if (heads[slot]) heads[slot]->prev = nd;
  heads[slot] = nd;
}

inline void take_out(LuListNode *nd, LuListNode **heads, int slot) {
  if (nd->prev)
    nd->prev->next = nd->next;
  else
    heads[slot] = nd->next;
  if (nd->next) nd->next->prev = nd->prev;
  nd->next = nd->prev = nullptr;
}

}  // namespace

void lu_build_count_lists(int m, LuListNode **row_heads, LuListNode **col_heads, LuListNode *row_nodes,
                          LuListNode *col_nodes, const int32_t *row_counts, const int32_t *col_counts,
                          const int32_t *row_done, const int32_t *col_done, int pivots, int e, int n,
                          WorkCounter *counter) {
  int64_t work = 0;
  if (col_done) {
    for (int c = 0; c < m + 2; ++c) col_heads[c] = nullptr;
    for (int i = 0; i < n; ++i) {
      if (col_done[i]) continue;
      LuListNode *nd = col_nodes + i;
      int c = col_counts[i];
      nd->next = col_heads[c];
      if (col_heads[c]) col_heads[c]->prev = nd;
      nd->index = i;
      col_heads[c] = nd;
    }
    for (int c = 0; c <= m; ++c)
      if (col_heads[c]) col_heads[c]->prev = nullptr;
    work += (m + 2) + 7 * static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m + 1);
  }
  if (row_done) {
    for (int c = 0; c < e + 2; ++c) row_heads[c] = nullptr;
    for (int i = 0; i < m; ++i) {
      if (row_done[i]) continue;
      LuListNode *nd = row_nodes + i;
      int c = row_counts[i];
      nd->next = row_heads[c];
      if (row_heads[c]) row_heads[c]->prev = nd;
      nd->index = i;
      row_heads[c] = nd;
    }
    for (int c = 0; c <= e - pivots; ++c)
      if (row_heads[c]) row_heads[c]->prev = nullptr;
    work += (e + 2) + 7 * static_cast<int64_t>(m) + 2 * static_cast<int64_t>(e - pivots + 1);
  }
  if (work > 0) clk_charge(counter, static_cast<uint64_t>(work));
}

void lu_link_range(int first, int last, const int32_t *counts, const int32_t *list, LuListNode *nodes,
                   LuListNode **heads, WorkCounter *counter) {
  for (int i = first; i < last; ++i) {
    LuListNode *nd = nodes + list[i];
    if (nd->index < 0) continue;
    push_front(nd, heads, counts[list[i]]);
  }
  if (last > first) clk_charge(counter, 5 * static_cast<uint64_t>(last - first));
}

void lu_relink_range(int first, int last, const int32_t *counts, const int32_t *list, LuListNode *nodes,
                     LuListNode **heads, int max, int kind, WorkCounter *counter) {
  for (int i = first; i < last; ++i) {
    int line = list[i];
    LuListNode *nd = nodes + line;
    int c = counts[line];
    if (nd->index < 0) {
      if (c != 1 && kind != LU_KIND_ROW) continue;
      take_out(nd, heads, max + 1);
      nd->index = line;
    }
    push_front(nd, heads, c);
  }
  if (last > first) clk_charge(counter, 5 * static_cast<uint64_t>(last - first));
}

void lu_unlink_range(int first, int last, const int32_t *counts, const int32_t *list, LuListNode *nodes,
                     LuListNode **heads, WorkCounter *counter) {
  for (int i = first; i < last; ++i) {
    LuListNode *nd = nodes + list[i];
    if (nd->index < 0) continue;
    take_out(nd, heads, counts[list[i]]);
  }
  if (last > first) clk_charge(counter, 3 * static_cast<uint64_t>(last - first));
}
