// faclink: the count-bucket lists of the square kernels.
//
// Every active row and every active basis position sits in a doubly linked list
// of all lines of its current count (pushed to the front, so lines of equal count
// come out in the reverse order of their pushes).  A line that cannot give an
// acceptable pivot is parked: taken out of its bucket onto the parked list with
// its index complemented, until an elimination touches it (rows) or its count
// drops to 1 (columns).  The lists hold line numbers and links only, so one
// implementation serves every variant.  The link primitives and the range
// routines of the square kernel's pivot step are inline in luint.h.
#include "lu/luint.h"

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
      // The new head's prev is not written here and may be stale until the pass after this loop
      // clears it.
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
    // Only buckets up to e - pivots get their head's prev cleared, so no active row may have a
    // larger count.
    for (int c = 0; c <= e - pivots; ++c)
      if (row_heads[c]) row_heads[c]->prev = nullptr;
    work += (e + 2) + 7 * static_cast<int64_t>(m) + 2 * static_cast<int64_t>(e - pivots + 1);
  }
  if (work > 0) clk_charge(counter, static_cast<uint64_t>(work));
}

// ---------------------------------------------------------------------------
// PivotBuckets: the count buckets of the candidate kernel's pivot search (one
// implementation for every variant).  heads[0..max_count] are the buckets,
// heads[max_count + 1] the parked list.

int lu_create_pivot_buckets(Environment *env, int n, int max_count, int kind, PivotBuckets **out) {
  *out = nullptr;
  // Every failure returns 1001 with *out null; success returns 0.
  if (n < 0 || max_count < 0) return 1001;
  PivotBuckets *pb = static_cast<PivotBuckets *>(mem_alloc(env->allocator, sizeof(PivotBuckets)));
  if (!pb) return 1001;
  size_t bytes = 0;
  bool ok = mem_add_size(&bytes, 2, sizeof(LuListNode), static_cast<size_t>(n) + 1, sizeof(LuListNode *),
                         static_cast<size_t>(max_count) + 2);
  char *block = ok ? static_cast<char *>(mem_alloc(env->allocator, bytes ? bytes : 1)) : nullptr;
  if (!block) {
    mem_free(env->allocator, reinterpret_cast<void *>(&pb));
    return 1001;
  }
  pb->block = block;
  pb->nodes = reinterpret_cast<LuListNode *>(block);
  // Nodes and heads share one block. The node part is rounded up to a multiple of 16 bytes (40
  // would become 48), and the heads start there. The heads are not set here, so
  // lu_rebuild_pivot_buckets has to run before any search.
  pb->heads = reinterpret_cast<LuListNode **>(block + ((sizeof(LuListNode) * (static_cast<size_t>(n) + 1) + 15) & ~size_t{15}));
  pb->max_count = max_count;
  pb->scan_start = 1;
  pb->kind = kind;
  pb->n = n;
  *out = pb;
  return 0;
}

void lu_free_pivot_buckets(Environment *env, PivotBuckets **pb) {
  if (!pb || !*pb) return;
  // The block goes first, since its pointer is stored in the structure freed next.
  if ((*pb)->block) mem_free(env->allocator, &(*pb)->block);
  mem_free(env->allocator, reinterpret_cast<void *>(pb));
  *pb = nullptr;
}

// Refiles every entry that is not done and empties the parked list. Counts of these entries must
// not exceed k or max_count, or a head keeps a stale prev. scan_start is left as it was.
void lu_rebuild_pivot_buckets(PivotBuckets *pb, int n, int k, const int32_t *counts, const int32_t *done,
                              WorkCounter *counter) {
  const int slots = pb->max_count + 2;
  for (int c = 0; c < slots; ++c) pb->heads[c] = nullptr;
  for (int i = 0; i < n; ++i) {
    if (done[i]) continue;
    LuListNode *nd = pb->nodes + i;
    int c = counts[i];
    nd->next = pb->heads[c];
    if (pb->heads[c]) pb->heads[c]->prev = nd;
    nd->index = i;
    pb->heads[c] = nd;
  }
  int top = k < pb->max_count ? k : pb->max_count;
  for (int c = 0; c <= top; ++c)
    if (pb->heads[c]) pb->heads[c]->prev = nullptr;
  int64_t work = slots + 7 * static_cast<int64_t>(n) + (k >= 0 ? 2 * static_cast<int64_t>(k + 1) : 0);
  clk_charge(counter, static_cast<uint64_t>(work));
}

// The search only moves forward from scan_start, so this is needed before it can see an entry
// filed in a lower bucket.
void lu_reset_bucket_scan(PivotBuckets *pb) { pb->scan_start = 1; }

// Returns the head of the lowest non-empty bucket from scan_start on, with 1/count as its value:
// count 4 gives 0.25. Returns -1 and 0 if there is none.
int lu_first_candidate(PivotBuckets *pb, double *value, WorkCounter *counter) {
  int old = pb->scan_start;
  if (old > pb->max_count) {
    *value = 0;
    return -1;
  }
  int c = old;
  while (c <= pb->max_count && !pb->heads[c]) ++c;
  // Remembering the bucket spares later calls the empty ones; after a failed search it is
  // max_count + 1, so the next call returns at once.
  pb->scan_start = c;
  if (c > old) clk_charge(counter, static_cast<uint64_t>(c - old));
  if (c > pb->max_count) {
    *value = 0;
    return -1;
  }
  *value = 1.0 / c;
  return pb->heads[c]->index;
}

// Finds the runner-up to lu_first_candidate without moving scan_start, so repeated calls give the
// same entry. If bucket 2 holds only entry 7 and the next non-empty bucket is 5, the result is the
// head of bucket 5 with value 0.2.
int lu_next_candidate(PivotBuckets *pb, double *value, WorkCounter *counter) {
  int c = pb->scan_start;
  while (c <= pb->max_count && !pb->heads[c]) ++c;
  int found = -1;
  int at = pb->max_count + 1;
  if (c <= pb->max_count) {
    LuListNode *nx = pb->heads[c]->next;
    if (nx) {
      found = nx->index;
      at = c;
    } else {
      int d = c + 1;
      while (d <= pb->max_count && !pb->heads[d]) ++d;
      if (d <= pb->max_count) {
        found = pb->heads[d]->index;
        at = d;
      }
    }
  }
  if (at > pb->scan_start) clk_charge(counter, static_cast<uint64_t>(at - pb->scan_start));
  *value = found >= 0 ? 1.0 / at : 0.0;
  return found;
}

void lu_insert_candidates(PivotBuckets *pb, int count, const int32_t *list, const int32_t *counts,
                          WorkCounter *counter) {
  const int park = pb->max_count + 1;
  for (int t = 0; t < count; ++t) {
    int e = list[t];
    LuListNode *nd = pb->nodes + e;
    if (nd->index < 0) {
      // A parked entry of a kind other than LU_KIND_ROW returns only when its count is 1; a row
      // returns at any count.
      if (!pb->heads[park] || (counts[e] != 1 && pb->kind != LU_KIND_ROW)) continue;
      lu_list_take_out(nd, pb->heads, park);
      nd->index = e;
    }
    // An entry that was not parked must already be out of its old bucket, as nothing unlinks it
    // here.
    lu_list_push_front(nd, pb->heads, counts[e]);
  }
  if (count > 0) clk_charge(counter, 5 * static_cast<uint64_t>(count));
}

// Call this while counts still holds the values the entries were filed under; lu_insert_candidates
// then files them by the new ones.
void lu_remove_candidates(PivotBuckets *pb, int count, const int32_t *list, const int32_t *counts,
                          WorkCounter *counter) {
  for (int t = 0; t < count; ++t) {
    LuListNode *nd = pb->nodes + list[t];
    // Parked entries stay parked; lu_insert_candidates decides whether they return.
    if (nd->index < 0) continue;
    lu_list_take_out(nd, pb->heads, counts[list[t]]);
  }
  if (count > 0) clk_charge(counter, 3 * static_cast<uint64_t>(count));
}

void lu_move_candidate(PivotBuckets *pb, int entry, int old_count, int new_count) {
  // With an unchanged count a parked entry also stays parked.
  if (old_count == new_count) return;
  LuListNode *nd = pb->nodes + entry;
  if (nd->index < 0)
    lu_list_take_out(nd, pb->heads, pb->max_count + 1);
  else
    lu_list_take_out(nd, pb->heads, old_count);
  nd->index = entry;
  lu_list_push_front(nd, pb->heads, new_count);
}

void lu_park_candidate(PivotBuckets *pb, int entry, int count) {
  LuListNode *nd = pb->nodes + entry;
  lu_list_take_out(nd, pb->heads, count);
  lu_list_push_front(nd, pb->heads, pb->max_count + 1);
  // The complement keeps entry 0 distinguishable: 0 becomes -1 and 7 becomes -8, and -1 - index
  // restores both.
  nd->index = -1 - entry;
}

void lu_unpark_candidates(PivotBuckets *pb, const int32_t *done, const int32_t *counts, WorkCounter *counter) {
  const int park = pb->max_count + 1;
  LuListNode *nd = pb->heads[park];
  if (!nd) return;
  int64_t walked = 0;
  while (nd) {
    // The successor is read first because pushing the node into a bucket overwrites its links.
    LuListNode *nx = nd->next;
    int e = -1 - nd->index;
    ++walked;
    if (!done[e]) {
      nd->index = e;
      lu_list_push_front(nd, pb->heads, counts[e]);
    } else {
      // A finished entry is dropped from the lists and keeps its negative index.
      nd->next = nd->prev = nullptr;
    }
    nd = nx;
  }
  // Nodes were not unlinked one by one, so the parked head is cleared once the whole chain has
  // been walked.
  pb->heads[park] = nullptr;
  clk_charge(counter, 2 * static_cast<uint64_t>(walked));
}
