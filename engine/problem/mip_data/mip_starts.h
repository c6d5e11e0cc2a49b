// mip_starts: the MIP starts of a problem.
//
// A mixed-integer problem can carry any number of MIP starts: partial or
// complete assignments of values to columns, each with an effort level that
// tells the optimizer how hard to work to turn it into a solution, and an
// optional name.  The store hangs in the problem's MipHolder; a problem without
// starts has no store.  Each start keeps its column indices strictly ascending
// (no column twice) with the values beside them.
//
// Changes are made aside and committed at the end: a failed add or change
// leaves the starts exactly as they were.
#pragma once

#include <cstdint>

#include "virnolib.h"  // the effort levels (VRN_MIPSTART_*)

struct Environment;
struct vrnlp;
struct NameSet;
struct WorkCounter;

// Effort levels: the public header's VRN_MIPSTART_AUTO 0 to VRN_MIPSTART_NOCHECK
// 5; -1 marks a start rebuilt from the solutions of the previous optimization
// (reported as 0 by every query and writer).

struct MipStartStore {
  int32_t count;              // starts
  int32_t capacity;           // slots of the five per-slot arrays
  int32_t *effort;            // [capacity] effort level of each start, -1 when none
  int32_t **indices;          // [capacity] column indices of each start, ascending
  double **values;            // [capacity] values beside them
  int32_t *entry_count;       // [capacity] entries of each start
  int32_t *entry_capacity;    // [capacity] allocated length of each start's two arrays
  int32_t *identity;          // [column count at creation] 0 .. n-1, or null
  int32_t identity_length;    // entries of identity
  int32_t starts_only;        // nonzero: an optimization processes the starts and stops
  NameSet *names;             // one name per start (prefix 'm'), or null
};

// --- bodies of the public operations ---------------------------------------------
// Appends count starts: start k holds entries beg[k] .. beg[k+1]-1 of ind/val
// (the last up to nzcnt), effort levels (null: 0 each), names (null: defaults).
// Column indices are checked always (1201); values under the data check.
int mip_add_mip_starts(Environment *env, vrnlp *lp, int count, int64_t nzcnt, const int64_t *beg, const int *ind,
                       const double *val, const int *effort, const char *const *names);
// Merges new entries into the listed starts (a later value for a column wins)
// and/or replaces their effort levels.  3020 without starts, 1004, 1003, 1200
// for a start index outside the starts, 1201 for a column outside the columns.
int mip_change_mip_starts(Environment *env, vrnlp *lp, int count, const int *starts, int64_t nzcnt,
                          const int64_t *beg, const int *ind, const double *val, const int *effort);
// Entries of starts begin .. end with the surplus protocol on space; 3020
// without a store, 1200 (after 1205/1206) outside the starts, 1207 short.
int mip_get_mip_starts(Environment *env, vrnlp *lp, int64_t *nzcnt, int64_t *beg, int *ind, double *val,
                       int *effort, int64_t space, int64_t *surplus, int begin, int end);
// Number of starts (0 without a store or on error; *status when given).
int mip_num_mip_starts(Environment *env, vrnlp *lp, int *status = nullptr);
// Deletes starts begin .. end; 3020 without a store, 1200 outside the starts.
int mip_delete_mip_starts(Environment *env, vrnlp *lp, int begin, int end);
// Deletes every start whose flag is nonzero; flags become the new index, -1
// for a deleted start.
int mip_delete_mip_start_set(Environment *env, vrnlp *lp, int *flags);
// Names of starts begin .. end (util_get_names protocol); 1219 without names.
int mip_get_mip_start_names(Environment *env, vrnlp *lp, char **names, char *buffer, int64_t space,
                            int64_t *surplus, int begin, int end);
// The index of the named start; 1219 without names, 3020, 1004, 1210.
int mip_find_mip_start_index(Environment *env, vrnlp *lp, const char *name, int *index);

// --- internal operations --------------------------------------------------------------
// Replaces every start by the one given (no effort level, no name).
int mip_copy_single_mip_start(Environment *env, vrnlp *lp, int count, const int *ind, const double *val);
// Copies every start of src into dst (same columns), appended to dst's own:
// entries, effort levels (-1 kept) and, when src has names, the names.  0,
// 1001, or the status of the add; dst's starts are unchanged on failure.
int mip_copy_mip_starts(Environment *env, vrnlp *dst, vrnlp *src);
// Attaches a new empty store (1004 without a valid problem with a MipHolder, 1001).
int mip_reset_mip_start_store(Environment *env, vrnlp *lp);
// A store over the caller's arrays (taken over only on success).
int mip_build_mip_start_store(Environment *env, int ncols, int count, int32_t *effort, int32_t **indices,
                              double **values, int32_t *entry_count, MipStartStore **out);
void mip_set_mip_start_names(Environment *env, MipStartStore *store, NameSet *names);
// Frees a store and nulls the slot; nothing for a null slot.
void mip_free_mip_starts(Environment *env, MipStartStore **starts_p);
// Column deletion: map[j] is the new index of column j, -1 for a deleted one.
void mip_starts_delete_column_set(MipStartStore *store, int ncols, const int *map, WorkCounter *counter);
// The start's name, or "m<i+1>" written into buffer (at least 24 bytes).
const char *mip_start_name(vrnlp *lp, int i, char *buffer);
// The columns whose type is not 'C' (continuous SOS members count as 'C') and
// their values in x: the count, and the lists when ind/val are given.
int mip_discrete_part(Environment *env, vrnlp *lp, const double *x, int n, int *count, int *ind, double *val);
bool mip_has_mip_start_names(const vrnlp *lp);
bool mip_problem_has_mip_starts(const vrnlp *lp);
MipStartStore *mip_start_store(const vrnlp *lp);   // null without one
int mip_start_store_count(const MipStartStore *store);
int mip_start_nonzero_count(const MipStartStore *store, int index);
int mip_start_effort_level(const MipStartStore *store, int index);
void mip_set_start_effort_level(MipStartStore *store, int index, int level);
int mip_set_starts_only(MipStartStore *store, int value);   // the old value
