// row_copy: the nonbasic row copy and the pricing keys of the simplex.
//
// The NonbasicRowCopy is the constraint matrix stored by rows and restricted to
// the nonbasic columns that are not marked fixed, so that a pivot row
// alpha_j = -(rho' a_j) s_j (rho a row of the basis inverse, s_j = -1 for a
// column at its upper bound) costs the entries of the rows where rho is nonzero.
// In the incremental layout a structural column at its upper bound is stored
// negated; every row keeps room for all unmarked columns, so that a column
// leaving the basis can always be appended and one entering it removed in place.
//
// Pricing keys: the primal key of column j (the costs of the pricing record) is
// 1e37 for a basic or marked column, 0 in phase 1 and for a logical column, else
// sigma s_j c_j; the dual key is 1e37 for a basic or marked column, else
// sigma s_j w_j with w the DualState's working costs.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;
struct PackedVector;
struct WorkVector;

struct NonbasicRowCopy {
  int32_t valid;            // 1 while the contents describe the current basis
  int64_t entry_capacity;   // entry slots of entry_column and entry_value
  int32_t row_count;        // rows m the arrays were laid out for
  int32_t block_count;      // 0 in the incremental layout, B >= 1 in the blocked layout
  int64_t *block_starts;    // [(B+1) m] blocked layout only
  unsigned char *unit_rows; // [m] blocked layout only: 1 for a row of unit entries
  int64_t *row_begin;       // [m] first entry position of each row
  int64_t *row_end;         // [m] one past the last used entry of each row
  int32_t *entry_column;    // [entry_capacity] column of each entry
  double *entry_value;      // [entry_capacity] coefficient (negated for a structural column at upper)
  long double *accumulator; // [N] present while the factor works in extended precision; zero between uses
  int32_t accumulator_length;  // entries of accumulator (the all-column count N it was made for)
};

// Builds or refreshes the problem's copy; 0, 1009 or 1001.
int spx_build_row_copy(Environment *env, vrnlp *lp);
// Fills a record in mode 0 (incremental), 1 (blocked) or 2 (full, standalone).
int spx_fill_row_copy(Environment *env, NonbasicRowCopy *copy, vrnlp *lp, const double *lower,
                      const double *upper, int mode);
NonbasicRowCopy *spx_create_row_copy(Environment *env, int rows, int64_t capacity, int *status);
void spx_destroy_row_copy(Environment *env, NonbasicRowCopy **copy_p);
void spx_free_row_copy(Environment *env, vrnlp *lp);
void spx_reset_row_copy(vrnlp *lp);
void spx_invalidate_row_copy(vrnlp *lp);
// The copy's valid flag (0 without a copy), and the flag set (to 0 or 1) on a
// copy the problem holds.
int spx_row_copy_valid(const vrnlp *lp);
void spx_set_row_copy_valid(vrnlp *lp, int valid);
// Maintenance of the incremental layout.
void spx_row_copy_add_column(vrnlp *lp, int column, WorkCounter *counter);
void spx_row_copy_remove_column(vrnlp *lp, int column, WorkCounter *counter);
void spx_row_copy_negate_column(vrnlp *lp, int column, WorkCounter *counter);
void spx_row_copy_negate_columns(vrnlp *lp, int count, const int *columns, int *scratch, WorkCounter *counter);
// Replaces the copy's accumulator by N zeroed extended values (the factor has
// turned to extended precision); 0 without a copy, 0 or 1001.
int spx_alloc_row_copy_accumulator(Environment *env, vrnlp *lp);
// Pivot row over N columns from rho (by row); counts the entries walked.  With
// an accumulator (extended factor) the sums are formed in extended precision
// and each value rounded once.
void spx_compute_pivot_row(WorkVector *result, const PackedVector *rho, const NonbasicRowCopy *copy,
                           const int32_t *status, int64_t *entries, WorkCounter *counter);
// The pivot row for primal steepest edge, in double: as spx_compute_pivot_row,
// but a dense scatter lists the structural columns (below n) first, in
// increasing order, then the others, and *structural receives the length of
// the structural part (-1 after a sparse scatter).  With stats given, the
// lengths of all rows of rho are summed (and added to *stats) and that sum
// chooses the scatter; without it the sum stops at the first eighth of N.
void spx_compute_pivot_row_split(int n, WorkVector *result, const PackedVector *rho, const NonbasicRowCopy *copy,
                                 const int32_t *status, int *structural, int64_t *stats, WorkCounter *counter);
// Duals by a dense BTRAN of the basic costs, then d = base - N'y over the copy.
void spx_compute_reduced_costs(vrnlp *lp, double *duals, double *reduced, const double *base,
                               WorkCounter *counter);
// result = base - sum of x_j * a_j over the (column, x_j) entries of the vector.
void spx_subtract_sparse_columns(const vrnlp *lp, double *result, const double *base, const PackedVector *x,
                                 WorkCounter *counter);
// Keys.
void spx_refresh_column_keys(vrnlp *lp, int column);
void spx_refresh_primal_keys(vrnlp *lp, WorkCounter *counter);
void spx_refresh_dual_keys(vrnlp *lp, WorkCounter *counter);
// Removes the temporary rejection mark (33) from every column of the simplex
// states, the QP simplex state's included.
void spx_clear_rejected_marks(vrnlp *lp, WorkCounter *counter);
// The same for the primal state's rejections alone (their columns' keys
// refreshed); nothing without a primal state holding rejections.
void spx_clear_primal_rejected_marks(vrnlp *lp, WorkCounter *counter);
// What the simplex's services need of a QP simplex state (the problem's
// qp_simplex_state): the address of its count of rejected columns (cleared
// with the rejection marks) and its perturbation record (lp_is_perturbed).
// The QP area fills the table when the library is loaded; a null entry leaves
// QP states alone.
struct ShiftRecord;
struct SpxQpStateServices {
  int32_t *(*rejected_count)(vrnlp *lp);
  const ShiftRecord *(*perturbation)(const vrnlp *lp);
};
extern SpxQpStateServices spx_qp_state_services;
