// user_cuts: the user cuts and lazy constraints of a problem, as model data.
//
// Both are rows over the problem's own columns (before presolve), kept with
// the problem in a UserRowSet each: user cuts are valid inequalities the
// search may use to cut off fractional points; lazy constraints belong to the
// model but are enforced only when a candidate solution is found.  At the
// start of a MIP solve the cut area maps both into the presolved space
// (cuts/cuts.h, cut_crush_user_rows).  Appending never changes rows already
// stored; a failed append leaves the set as it was.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct NameSet;
struct WorkCounter;

struct UserRowSet {
  int32_t count;      // number of rows
  double *rhs;        // [count] right-hand sides
  char *sense;        // [count] 'L', 'G' or 'E'
  int64_t *begin;     // [count + 1] start of each row; begin[count] is the nonzero count
  int32_t *index;     // [begin[count]] column indices (the problem's own columns)
  double *value;      // [begin[count]] coefficients
  NameSet *names;     // row names (prefix 'u' for user cuts, 'l' for lazy constraints), or null
};

// An empty set (1001) and its destruction (null ignored; nulls the pointer).
int cut_create_user_row_set(Environment *env, UserRowSet **out);
void cut_free_user_row_set(Environment *env, UserRowSet **set_p);

// Appends n rows (z nonzeros, rmatbeg in the caller's numbering) to *set_p,
// creating the set when there is none.  Nothing for n = 0.  1004 for a null
// rmatbeg, rhs or sense (rmatind and rmatval only when there are coefficients);
// 1003 for n < 0 or z < rmatbeg[0]; -1215 with message 1215 for a sense other
// than 'L', 'G', 'E'; column indices outside the problem are refused; with data
// checking also non-finite values and repeated columns.  Rows without any
// coefficient are appended only when one of them holds for no point and the
// keep_infeasible_empty flag is set (lazy constraints); else nothing.
int cut_append_user_rows(Environment *env, vrnlp *lp, UserRowSet **set_p, int n, int64_t z, const double *rhs,
                         const char *sense, const int64_t *rmatbeg, const int *rmatind, const double *rmatval,
                         const char *const *names, char prefix, int keep_infeasible_empty);

// Whether cut_append_user_rows stores the block of n rows (z nonzeros from
// rmatbeg[0] on): a block without coefficients is dropped, unless the flag
// keeps its rows and one of them holds for no point (an empty 'L' row with a
// negative rhs, 'G' positive, 'E' nonzero, or any other sense).
bool cut_rows_are_kept(int n, int64_t z, const double *rhs, const char *sense, const int64_t *rmatbeg,
                       int keep_infeasible_empty);

// API bodies of the user cuts.
int cut_add_user_cuts(Environment *env, vrnlp *lp, int rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                      const int64_t *begins, const int *indices, const double *values, const char *const *names);
int cut_free_user_cuts(Environment *env, vrnlp *lp);
int cut_num_user_cuts_api(Environment *env, vrnlp *lp);
int cut_num_user_cuts(const vrnlp *lp);
// The problem's user-cut store itself, without copying: count, nonzero count,
// rhs, sense and row-form arrays (each optional); count and nonzero count 0
// and the arrays untouched without a store; 1009 for a problem that is not valid.
int cut_get_user_cuts(Environment *env, vrnlp *lp, int *count, int64_t *nzcnt, const double **rhs, const char **sense,
                      const int64_t **begins, const int **indices, const double **values);
int cut_get_user_cut_name(Environment *env, vrnlp *lp, char *buffer, int64_t space, int64_t *surplus, int row);
int cut_get_user_cut_names(Environment *env, vrnlp *lp, char **names, char *store, int64_t space, int64_t *surplus,
                           int begin, int end);
bool cut_has_user_cut_names(const vrnlp *lp);

// Queries over a set.
char cut_user_row_sense(const UserRowSet *set, int row);
// Activity minus rhs at x (no absolute value for 'E'); 3 units per coefficient.
double cut_user_row_violation(const UserRowSet *set, const double *x, int row, WorkCounter *counter);
// Smallest and largest nonzero coefficient magnitude with row and column (1e75,
// 0 and -1 when there is none), and the same for the right-hand sides.  Every
// output optional.
void cut_user_rows_coef_range(const UserRowSet *set, double *min, int *min_row, int *min_col, double *max,
                              int *max_row, int *max_col, WorkCounter *counter);
void cut_user_rows_rhs_range(const UserRowSet *set, double *min, int *min_row, double *max, int *max_row,
                             WorkCounter *counter);
// Right-hand sides below the tolerance in magnitude become 0 and coefficients
// below it are removed, rows compacted in place.
void cut_user_rows_drop_small(UserRowSet *set, WorkCounter *counter, double tolerance);

// The model-data side of problem copies and column deletions: copies both
// sets of src into dst (1001), and after a column deletion (map[j] the new
// index of column j, -1 when deleted) renumbers a set that keeps all its
// columns or frees one that loses a column.
int cut_copy_user_row_sets(Environment *env, vrnlp *dst, const vrnlp *src);
void cut_map_deleted_columns(Environment *env, vrnlp *lp, const int *map);
