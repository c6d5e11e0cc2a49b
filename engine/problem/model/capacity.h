// capacity: room in a problem's model arrays for what is about to be added,
// and the matrix storage routines it uses.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct ProblemData;
struct WorkCounter;

// Room for new columns, rows, range columns and nonzeros (and their names and
// types) in the model arrays; compacts the matrix when that suffices, names the
// existing items when the first names arrive.  0, 1810, 1209, 1001 or the
// status of the growth.
int lp_reserve_for_additions(Environment *env, vrnlp *lp, int ccnt, int rcnt, int nrange, int64_t nz,
                             const char *const *colnames, const char *const *rownames, const char *ctypes);
// Closes the gaps of the column-form storage over the ncols_ext columns.
void lp_compact_matrix(ProblemData *d, WorkCounter *counter);
// Sums the repeated indices of the entries from .. to - 1 into their first
// occurrence and moves the surviving entries, in order, to destination onward;
// returns their number.  map needs an entry for every index that occurs (its
// content on entry does not matter; it is left at -1 for those indices).
int64_t lp_merge_duplicate_entries(int32_t *indices, double *values, int64_t from, int64_t to, int64_t destination,
                                   int64_t *map, WorkCounter *counter);

// Sparse lists given to an adder (list k from begin[k] to begin[k+1] - 1, the
// last to nz - 1) with every repeated index of a list summed into its first
// occurrence, the lists keeping their order; a sum may be 0.0 (the writers of
// the entries leave such values out).
struct MergedLists {
  int64_t *begin = nullptr;  // count begins
  int32_t *indices = nullptr;
  double *values = nullptr;
  int64_t nz = 0;            // entries kept
};
// When no list repeats an index, *merged is false and nothing is allocated.
// Otherwise out receives the summed lists (index bound `bound`, charged to
// the environment's counter) and *merged is true; lp_free_merged_lists
// releases them.  0 or 1001.
int lp_merge_list_repeats(Environment *env, int bound, int count, int64_t nz, const int64_t *begin,
                          const int *indices, const double *values, MergedLists *out, bool *merged);
void lp_free_merged_lists(Environment *env, MergedLists *lists);
