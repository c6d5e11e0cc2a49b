// implications: the implication store.
//
// An ImplicationStore holds implications "when source s takes the value v (0 or
// 1), target t satisfies t <= b (sense 'U') or t >= b (sense 'L')".  Nodes
// 0 .. column_count-1 are the columns, node column_count + r is row r (its
// slack).  Sources are binary columns or rows; targets are non-binary columns or
// rows (adders never make a column both).  Each entry sits in two singly linked
// lists: the source list of its source literal (only for a column source,
// heads[v][s], linked by next_by_source) and the target list of its target and
// sense (heads[0][t] for 'U', heads[1][t] for 'L', linked by next_by_target).
// A list is read as a source list when its first entry's source is the node.
//
// A duplicate index finds an entry with the same key (source, value, target,
// sense) so that a repeated implication only tightens the stored bound.
// Deleting marks an entry with the bound -1e75 ('L') or +1e75 ('U') and leaves
// it linked; compaction unlinks deleted entries and brings the lists into their
// working order: source lists with column targets first, then row targets;
// column 'U' target lists by ascending bound, 'L' lists by descending bound.
//
// Compaction also lays every target list out in one array, in list order
// (walk_begin / walk), for the readers that walk a target list whole: the
// same entries in the same order without chasing links.  Any later change to
// the store marks that layout stale (walk_ready 0) until the next compaction;
// readers then walk the links.
//
// partner[t] = s records that binary s at 0 forces column t to 0 (the first
// such add wins; t needs global lower bound 0 and upper bound below 1e10).
#pragma once

#include <cstdint>

struct Environment;
struct MipObject;
struct WorkCounter;
struct HashTable;

// One entry of a target list in the laid-out copy.
struct ImplicationWalkEntry {
  double bound;
  int32_t source;
  int32_t source_value;
  int32_t tag;
  int32_t unused;
  int64_t entry;  // the entry's slot
};

struct ImplicationStore {
  int64_t count;            // entries in use, slots 0 .. count-1 (deleted ones included)
  int64_t capacity;         // entries allocated in each per-entry array
  int64_t limit;            // the store never grows beyond this many entries
  int32_t has_deleted;      // 1 when a deleted entry may still be linked
  int32_t ordered;          // 1 when the lists are in compaction order
  int32_t order_wanted;     // 1 once an implication with a column target was added
  int32_t row_count;
  int32_t column_count;
  int32_t *partner;         // [column_count] or null: the binary that switches the column off, -1 none
  int64_t *heads[2];        // [column_count + row_count] list heads, -1 empty
  int64_t *next_by_source;  // per entry
  int64_t *next_by_target;  // per entry
  int32_t *source;          // per entry: source node
  int32_t *source_value;    // per entry: 0 or 1
  char *sense;              // per entry: 'L' or 'U'
  int32_t *target;          // per entry: target node
  double *bound;            // per entry: implied bound (magnitude 1e75: deleted)
  int32_t *tag;             // per entry: 0 rows and probing, 1 indicator constraints
  HashTable *duplicate_index;  // index over the entries by key, or null
  int64_t *walk_begin;      // [2 * nodes + 1]: target list (v, j) is walk[walk_begin[v * nodes + j] ..], or null
  ImplicationWalkEntry *walk;  // the target lists laid out, or null
  int64_t walk_capacity;    // entries allocated in walk
  int32_t walk_ready;       // 1 when walk_begin / walk match the lists
};

// --- life cycle ----------------------------------------------------------------
// A new empty store with the given capacity and limit; 1001 (nothing left, *out null).
int mip_create_implications(Environment *env, ImplicationStore **out, int row_count, int column_count,
                            int64_t capacity, int64_t limit);
// Capacity max(10, columns/10), limit columns x hidden parameter 2072, with a duplicate index.
int mip_create_implications_indexed(Environment *env, ImplicationStore **out, int row_count, int column_count);
// Replaces the MIP object's store by a new indexed one; on failure the slot is empty.
int mip_setup_implications(Environment *env, MipObject *mip, int row_count, int column_count);
// A copy of every array and flag (no duplicate index); 1001.
int mip_copy_implications(Environment *env, ImplicationStore **out, const ImplicationStore *source);
// Frees index, arrays and record; nulls *store_p; null ignored.
void mip_free_implications(Environment *env, ImplicationStore **store_p);
// Empties the store (entry by entry or block reset, whichever is cheaper).
void mip_clear_implications(ImplicationStore *store, WorkCounter *counter);

// --- additions ----------------------------------------------------------------
// Adds "source at source_value implies target sense bound" (see the rules in
// implications.cpp); lower/upper are the global column bounds, target_type the
// target column's type ('I'/'B' round the bound).  0 or 1001.
int mip_add_implication(Environment *env, ImplicationStore *store, const double *lower, const double *upper,
                        int source, int target, double bound, char target_type, char sense, int source_value,
                        int tag);
// Adds every entry of the second store in slot order, then empties it; the
// first failing add's status (the second store then left as it is).
int mip_implications_absorb(Environment *env, ImplicationStore *store, ImplicationStore *other, const double *lower,
                            const double *upper, const char *column_types);
int mip_implications_build_index(Environment *env, ImplicationStore *store);
void mip_implications_drop_index(Environment *env, ImplicationStore *store);

// --- maintenance --------------------------------------------------------------
// Unlinks deleted entries and orders the lists (no status; a failed ordering
// keeps the old order and stops later retries).
void mip_implications_compact(Environment *env, ImplicationStore *store);
void mip_implications_delete_column_target(ImplicationStore *store, int column, WorkCounter *counter);
void mip_implications_delete_row_target(ImplicationStore *store, int row, WorkCounter *counter);
// After row's right-hand side moved by amount.
void mip_implications_shift_row(ImplicationStore *store, int row, WorkCounter *counter, double amount);
// Frees an all -1 partner array and the duplicate index.
void mip_implications_trim(Environment *env, ImplicationStore *store);

// --- queries ------------------------------------------------------------------
int32_t *mip_implications_partner_array(const ImplicationStore *store);
// Entries in use (0 for a null store).
int64_t mip_implications_count(const ImplicationStore *store);
// The walks below are inline: the propagation and the probing step through
// long lists entry by entry.
// Entry e's fields into the outputs that are not null; e, or -1 for a
// negative entry.
inline int64_t mip_implication_fields(const ImplicationStore *store, int64_t e, int32_t *source,
                                      int32_t *source_value, int32_t *target, char *sense, double *bound) {
  if (e < 0) return -1;
  if (source) *source = store->source[e];
  if (source_value) *source_value = store->source_value[e];
  if (target) *target = store->target[e];
  if (sense) *sense = store->sense[e];
  if (bound) *bound = store->bound[e];
  return e;
}
// heads[list][node] and its fields (outs may be null); -1 for an empty list.
inline int64_t mip_implication_first(const ImplicationStore *store, int node, int list, int32_t *source,
                                     int32_t *source_value, int32_t *target, char *sense, double *bound) {
  if (!store) return -1;
  return mip_implication_fields(store, store->heads[list][node], source, source_value, target, sense, bound);
}
// The next entry of the same source list; -1 at the end or for a negative entry.
inline int64_t mip_implication_next_by_source(const ImplicationStore *store, int64_t entry, int32_t *source,
                                              int32_t *source_value, int32_t *target, char *sense, double *bound) {
  if (!store || entry < 0) return -1;
  return mip_implication_fields(store, store->next_by_source[entry], source, source_value, target, sense, bound);
}
// The next entry of the same target list; -1 likewise.
inline int64_t mip_implication_next(const ImplicationStore *store, int64_t entry, int32_t *source,
                                    int32_t *source_value, int32_t *target, char *sense, double *bound) {
  if (!store || entry < 0) return -1;
  return mip_implication_fields(store, store->next_by_target[entry], source, source_value, target, sense, bound);
}
// The fields of an entry (each output may be null); nothing for a negative entry.
void mip_implication_get(const ImplicationStore *store, int64_t entry, int32_t *source, int32_t *source_value,
                         int32_t *target, char *sense, double *bound, int32_t *tag);
// Entries with column source and column target grouped by target:
// begin[column_count + 1], entries[count].
void mip_implications_by_target(const ImplicationStore *store, int64_t *begin, int64_t *entries,
                                WorkCounter *counter);
// Applies the source list of the fixed binary column to the bound arrays.
void mip_implications_apply_fixed(const ImplicationStore *store, int column, double *lower, double *upper,
                                  WorkCounter *counter);
// Per column the binary that best switches it off at the point; 1 when the
// bound arrays or the partner array are missing, else 0.
int mip_implications_choose_partners(const ImplicationStore *store, const double *x, const char *column_types,
                                     const double *lower, const double *upper, int32_t *partner_out, int n,
                                     WorkCounter *counter);
