// superbasics: the superbasic lists a solution record holds (SolutionInfo embeds a
// primal and a dual list; the simplex fills them).
//
// A SuperbasicList holds (column, value) pairs: the primal list keys nonbasic
// columns that sit strictly between their bounds (status 3) with their values,
// the dual list keys basis positions whose basic variable carries a nonzero
// dual value.  Entries are kept in no particular order; removal moves the last
// entry into the freed slot.  positions[c] is the list position of column c, or
// -1; a column counts as listed only when positions[c] is below count and the
// entry there names it back.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;

struct SuperbasicList {
  int32_t capacity;       // entries the columns and values arrays hold (0 before first use)
  int32_t count;          // entries in use
  int32_t change_count;   // +1 per removal, +count when cleared; never by insertion
  int32_t position_size;  // length of positions (the columns, or rows, that can be listed)
  int32_t *columns;       // [capacity] listed column (or basis position) of each entry
  double *values;         // [capacity] value of each entry
  int32_t *positions;     // [position_size] list position of each column, -1 when not listed
};

// All fields 0, no arrays, position_size set.
void spx_superbasic_init(SuperbasicList *list, int position_size);
// Overwrites the value of a listed column, else appends it; 0 or 1001.
int spx_superbasic_set(Environment *env, SuperbasicList *list, int column, double value);
// List position of the column, or -1.
int spx_superbasic_find(const SuperbasicList *list, int column);
// Removes the column when listed.
void spx_superbasic_remove_column(SuperbasicList *list, int column);
// Removes the entry at a list position; the last entry moves into its place.
void spx_superbasic_remove_at(SuperbasicList *list, int position);
// Writes the column at a list position and its position entry (no value, no
// count change); the old column of that position is no longer listed.
void spx_superbasic_place(SuperbasicList *list, int position, int column);
// Empties the list; returns the old count.
int spx_superbasic_clear(SuperbasicList *list, WorkCounter *counter);
// Removes every listed column whose status is not 3.
void spx_superbasic_drop_nonfree(SuperbasicList *list, const int32_t *status, WorkCounter *counter);
// Frees the arrays; capacity, count and change_count 0.
void spx_superbasic_free(Environment *env, SuperbasicList *list);
// array[column] -= value for every entry.
void spx_superbasic_subtract_from(const SuperbasicList *list, double *array, WorkCounter *counter);
// Exchanges the entries at list positions i and j (column and value) and
// repairs both position entries.
void spx_superbasic_swap(SuperbasicList *list, int i, int j);
// array[column] = -array[column] for every entry.
void spx_superbasic_negate(const SuperbasicList *list, double *array, WorkCounter *counter);
// array[map[column]] = value for every entry.
void spx_superbasic_scatter(const SuperbasicList *list, double *array, const int32_t *map, WorkCounter *counter);
// Over the entries with head[column] = j < k: value * lower[j] when j's status
// is 0, value * upper[j] when it is 2.
double spx_superbasic_status_bound_dot(const SuperbasicList *list, const int32_t *head, int k, const int32_t *status,
                                       const double *lower, const double *upper, WorkCounter *counter);
// Over the entries with head[column] = j < k: |value| for status 3, -value for
// status 0 and a negative value, value for status 2 and a positive value.
double spx_superbasic_dual_infeasibility(const SuperbasicList *list, const int32_t *head, int k,
                                         const int32_t *status, WorkCounter *counter);
// Writes the listed values into a solution: a user column into x, a range or
// slack column into the slack of its row.
void spx_superbasic_scatter_solution(const SuperbasicList *list, const vrnlp *lp, double *x, double *slack,
                                     WorkCounter *counter);
// Sum of value * array[column] over the entries with column < bound.
double spx_superbasic_dot(const SuperbasicList *list, const double *array, int bound, WorkCounter *counter);
// Over entries with head[column] = j < k: value * lower[j] for a positive value,
// value * upper[j] for a negative one.
double spx_superbasic_bound_dot(const SuperbasicList *list, const int32_t *head, int k, const double *lower,
                                const double *upper, WorkCounter *counter);
// List position of the entry with the largest |a[column]| above the threshold
// among the columns whose mark is 0 (marks may be null), the first on ties; -1
// when none.
int spx_superbasic_max_unmarked(const SuperbasicList *list, const double *a, const int32_t *marks, double threshold,
                                WorkCounter *counter);
// Among the unmarked entries (x, lower, upper and marks indexed by the listed
// column): |x - upper| for a negative value, |lower - x| otherwise; the list
// position of the largest above the threshold, the first on ties; -1 when none.
int spx_superbasic_max_bound_gap(const SuperbasicList *list, const double *x, const double *lower, const double *upper,
                                 const int32_t *marks, double threshold, WorkCounter *counter);
