// cut_rows: the node LP's rows of the cut pool, told apart by the cut they
// hold rather than by their position.
//
// The rows of a node LP are the MIP object's rows, then cut rows: the rows
// the node's local-cut and implication lists name (local rows), and the rows
// of the pool's active list, which follow the list in order.  A search whose
// tree deletes slack cut rows (the search record's tree_purge_pool) names each
// pool row by its cut's position in the pool's shared set, which stays put
// while the tree runs: a stored node keeps those positions for the rows it
// was packed with, and its row statuses go to the rows of the same cuts when
// the LP takes it up, however many rows left or came in between.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct MipSearchRecord;
struct MipNodeData;

// The rows of an LP of m rows that hold the search record's local cuts and
// implications (rec may be null): *local[i] = 1 for them, from the
// environment's allocator (the caller frees it).  0 or 1001 (*local null).
int mip_mark_local_rows(Environment *env, const MipSearchRecord *rec, int m, uint8_t **local);

// The pool rows of lp (its rows from the record's tree_purge_base on that
// local does not mark) when they stand for the whole active list of the
// record's tree_purge_pool, one row per entry in order: their number; -1 when
// the search keeps its cut rows or the rows do not follow the list (cuts not
// installed yet, rows added outside the pool).
int mip_tree_pool_rows(const MipSearchRecord *rec, const vrnlp *lp, const uint8_t *local);

// Grows the record's per-position maps (cut_row_age, cut_row_lookup) to size
// entries: new ages 0, new lookups -1.  0 or 1001 (the maps as they were).
int mip_grow_cut_row_maps(Environment *env, MipSearchRecord *rec, int size);

// In a search whose tree deletes slack cut rows: nd keeps the shared-set
// positions of lp's pool rows (row_cuts), or none when the rows do not follow
// the active list; elsewhere nothing is done.  0 or 1001.
int mip_keep_node_row_cuts(Environment *env, const vrnlp *lp, const MipSearchRecord *rec, MipNodeData *nd);
