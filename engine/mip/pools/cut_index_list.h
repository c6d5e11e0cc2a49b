// cut_index_list: the index list of the cut pool, as the node's local-cut lists use
// it: positions of cuts in the pool's shared cut set, with that set as owner.
//
// These are the pool's index-list operations (cut_index_list.cpp), and the cut-set
// queries the branching uses, which the cut pool defines (mip/pools/cut_pool.h).
#pragma once

#include <cstdint>

struct Environment;
struct CutSet;
struct CutPool;
struct Cut;
struct WorkCounter;

struct CutIndexList {
  CutSet *set;        // the cut set whose positions the list holds; null without a pool
  int32_t count;      // entries in use
  int32_t capacity;   // entries index holds
  int32_t *index;     // [capacity] positions in set
};

// Frees a list already at *list_p, then makes an empty one over the pool's
// shared set with the capacity (at least 1); 1001 when memory fails.
int cut_cutlist_create(Environment *env, int capacity, CutPool *pool, CutIndexList **list_p);
void cut_cutlist_free(Environment *env, CutIndexList **list_p);          // null ignored
void cut_cutlist_clear(CutIndexList *list);                              // count 0
// Appends; a full list grows to max(2 capacity, count + 1); 1001.
int cut_cutlist_append(Environment *env, CutIndexList *list, int position);
// The destination takes the source's entries and set, growing to max(2
// capacity, source count) when short; 1001.  One unit per entry.
int cut_cutlist_copy(Environment *env, CutIndexList *dst, const CutIndexList *src);
// Removes entry i (later entries move down); 1200 outside the list.
int cut_cutlist_remove_at(Environment *env, CutIndexList *list, int i);
// The cut of set at entry i; 1200 and null outside the list.  The entry is
// read under the set's read lock (the caller holds no lock of that set).
int cut_cutlist_get(const CutIndexList *list, int i, Cut **cut);
int cut_cutlist_count(const CutIndexList *list);                         // 0 for none
// Whether the position occurs (linear scan, one unit per entry looked at).
bool cut_cutlist_contains(const CutIndexList *list, int position, WorkCounter *counter);
int64_t cut_cutlist_memory(const CutIndexList *list);                    // 4 capacity + 12; 0 for none
void cut_cutlist_rebind(CutIndexList *list, CutPool *pool);              // set = the pool's shared set
// The position stored at entry i; 1200 outside the list.
int cut_cutlist_position(const CutIndexList *list, int i, int *position);
// Removes the given ascending entries in one pass, keeping the order of the
// rest; 1200 (list unchanged) when an entry is outside the list.  Work: the
// number of entries given plus the list's count.
int cut_cutlist_remove_positions(Environment *env, CutIndexList *list, int n, const int *entries);
// Writes count (int32), the count positions (int32 each) and 8 bytes where a
// set address would stand, always zero: a packed list names no cut set, and
// the reader binds it to its pool again (cut_cutlist_rebind).  Returns the
// buffer position after them; (count + 3) work units.
unsigned char *cut_cutlist_pack(Environment *env, const CutIndexList *list, unsigned char *buffer);
// Reads what cut_cutlist_pack wrote into a new list (capacity = its count, no
// set) and advances *cursor; null and *status 1001 when memory fails.
CutIndexList *cut_cutlist_unpack(Environment *env, const unsigned char **cursor, int *status);

// The pool's shared cut set (null without a pool) and the cut at a position of
// a set (1200 and null when there is none).
CutSet *cut_pool_shared_set(CutPool *pool);
int cut_cutset_get(const CutSet *set, int position, Cut **cut);
// Cuts of a set that are not removed (0 for no set); frees a set (null ignored).
int cut_cutset_live_count(const CutSet *set);
void cut_free_cutset(CutSet **set_p);
