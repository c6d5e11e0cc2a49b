// bound_changes: bound-change lists of the branch-and-cut search.
//
// A BoundChangeList is a growable list of (column, sense, value) entries: sense
// 'L' raises the lower bound of the column to value, 'U' lowers the upper bound,
// 'B' fixes both.  Entries keep their insertion order, since a later entry of a
// column acts on the result of the earlier ones.  Each node's side record holds
// two lists (integer changes and the continuous ones), the branching code fills
// them, and node packing and node files store them in the flat layout
//   count n (int32) | n columns (int32) | n senses (char) | n values (double),
// little-endian and unpadded: 13n + 4 bytes, 4 bytes (a single 0) for an absent
// or empty list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct IndicatorSet;
struct WorkCounter;

struct BoundChangeList {
  int32_t count;      // entries in use
  int32_t capacity;   // entries the arrays are said to hold (the arrays hold it rounded up to 4)
  int32_t *column;    // [capacity] column index of each entry
  char *sense;        // [capacity] 'L', 'U' or 'B'
  double *value;      // [capacity] the new bound
};

// A read cursor over packed bytes: reading never passes `end`.  A reader that
// finds a count or length beyond the bytes left refuses the pack (status 1802)
// and leaves the cursor where it was.
struct PackCursor {
  const unsigned char *pos;   // next byte to read
  const unsigned char *end;   // one past the last readable byte
};

// Status of a packed list that does not fit the bytes it claims (the node-file
// read-failure code).
constexpr int MIP_STATUS_BAD_PACK = 1802;
// The search's internal out-of-memory status is ISTAT_SEARCH_NO_MEMORY; the MIP
// entry turns it back into 1001 before it reaches the caller.

// Work arrays of the indicator extension of a bound-change application: one int
// and one double array per column.
struct IndicatorWork {
  int32_t *ints;      // [columns] work ints
  double *doubles;    // [columns] work doubles
};

// --- life cycle -------------------------------------------------------------
// A new empty list (all fields 0); null with *status 1001 when out of memory.
BoundChangeList *mip_bdchg_create(Environment *env, int *status);
// A new list with a copy of the source's entries (capacity = source count; an
// empty source gives an empty list without arrays); null with 1001.
BoundChangeList *mip_bdchg_clone(Environment *env, const BoundChangeList *source, int *status);
// Makes a record a view over caller arrays: count 0, the capacity and pointers
// as given (capacity 0: the record owns nothing).  Nothing for a null record.
void mip_bdchg_init(BoundChangeList *list, int capacity, int32_t *column, char *sense, double *value);
// Count, capacity and pointers to 0 without freeing.
void mip_bdchg_reset(BoundChangeList *list);
// Frees the three arrays of an embedded record when its capacity is positive.
void mip_bdchg_free_arrays(Environment *env, BoundChangeList *list);
// Frees arrays (capacity > 0) and record; nulls *list_p; null ignored.
void mip_bdchg_free(Environment *env, BoundChangeList **list_p);

// --- queries ----------------------------------------------------------------
void mip_bdchg_clear(BoundChangeList *list);                 // count 0, storage kept
int mip_bdchg_count(const BoundChangeList *list);            // 0 for null
int mip_bdchg_capacity(const BoundChangeList *list);         // 0 for null
void mip_bdchg_arrays(const BoundChangeList *list, int32_t **column, char **sense, double **value);
// First 'L' and first 'U' entry of the column (-1 where none); stops when both
// are found.  Charges 2 per entry scanned.
void mip_bdchg_find(const BoundChangeList *list, int column, int *lower_index, int *upper_index,
                    WorkCounter *counter);

// --- changes ----------------------------------------------------------------
// Adds one change by the merge rule: 'B' overwrites the column's 'B' entry;
// 'L'/'U' on a 'C' or 'I' column tightens the column's entry of that sense;
// anything else appends (growing to count + 100).  0 or 9012 (list unchanged).
int mip_bdchg_add(Environment *env, BoundChangeList *list, int column, char sense, char ctype, double value);
// Folds dense bound arrays (lower > -1e20, upper < 1e20 mark a change) into the
// list: existing 'L'/'U' entries of 'I'/'C' columns are tightened and their
// array entries consumed, the remaining finite entries appended in column order
// ('L' before 'U').  0 or 9012.
int mip_bdchg_merge_bounds(Environment *env, BoundChangeList *list, double *lower, double *upper, const char *ctype,
                           int ncols);
// Fixes each listed column to 0 (rewrites its 'B' entry or appends one); 0 or 9012.
int mip_bdchg_fix_zero(Environment *env, BoundChangeList *list, int ncols, const int *columns);
// Makes target an exact copy of source (grows only when its capacity is below
// the source count); 0 or 1001.
int mip_bdchg_copy(Environment *env, BoundChangeList *target, const BoundChangeList *source);
// Reallocates the arrays to k entries (k = 0 counts as 1; k not below count);
// capacity = k.  0 or 1001.
int mip_bdchg_reserve(Environment *env, BoundChangeList *list, int k);

// Applies the list to dense bound arrays (negative columns skipped; 'B' sets
// both, 'L' max, 'U' min).  Charges 3 per entry.
void mip_bdchg_apply_arrays(const BoundChangeList *list, double *lower, double *upper, WorkCounter *counter);

// --- flat layout ------------------------------------------------------------
size_t mip_bdchg_packed_size(const BoundChangeList *list);   // 13 count + 4; 4 for null
// Writes the flat layout at out; returns the position just past it.
unsigned char *mip_bdchg_pack(const BoundChangeList *list, unsigned char *out);
// Reads one flat list: a count of 0 gives no list (cursor + 4); otherwise a new
// list with capacity = count.  A negative count or one whose entries pass the
// end is refused (1802, cursor unchanged, no list); 1001 when out of memory
// (cursor unchanged).  The caller abandons the node on any nonzero status.
BoundChangeList *mip_bdchg_unpack(Environment *env, PackCursor *cursor, int *status);
