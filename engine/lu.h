// lu: the basis factorization of the simplex (the face other areas call).
//
// A problem's basis B (one column per basis position, taken from the basis head)
// is kept as B = P L U Q, written with pivot steps k = 0 .. m-1:
//   - step k pivots row l_step_row[k] with basis position u_step_col[k] and keeps
//     the reciprocal pivot pivot_inverse[k];
//   - L is stored by columns (one column per step, entries (row, multiplier) in
//     the L area at the top of the row file), optionally also by rows (the L row
//     copy, entries (step of the column, multiplier));
//   - U is unit upper triangular in U-step order (the diagonal is not stored),
//     held column-wise in the U column file (entries (U row, value) per basis
//     position) and row-wise in the U row file (entries (basis position, value)
//     per U row); U rows are numbered by L step;
//   - the Forrest-Tomlin updates since the last factorization are row etas in
//     the eta file and permute the U steps.
// A forward solve (B x = a) takes a by row and returns x by basis position; a
// transpose solve takes its right-hand side by basis position and returns the
// result by row.  Solves never allocate, never fail and leave the factor's
// scratch as they found it.
//
// One template serves four variants (double or extended values x 64-bit or
// 32-bit positions in the row and column files).  A factor object starts with
// the words below; code that is not compiled per variant dispatches on them:
// positions32 ? (extended ? q_dim : d_dim) : (extended ? q_nnz : d_nnz).  The
// reference variant (double, 64-bit) carries the plain names, the default
// variant (double, 32-bit) the suffix _d_dim.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;
struct PackedVector;
struct WorkVector;

// Statuses of the factorization passed between engine routines.
constexpr int LU_STATUS_NO_DENSE_MEMORY = 9000;   // the dense kernel found no memory
constexpr int LU_STATUS_REPAIRED = 9002;          // factored after a repair changed the basis
constexpr int LU_STATUS_UNSTABLE_PIVOT = 9003;    // a pivot failed the update's stability test
constexpr int LU_STATUS_UNSTABLE = 9009;          // raise the Markowitz threshold and factor again
constexpr int LU_STATUS_POSITION_OVERFLOW = 9023; // a file position would overflow the variant's width

// The words every factor object starts with, in every variant.
struct LuFactor {
  int32_t extended;      // 1 when values are extended precision
  int32_t positions32;   // 1 when row- and column-file positions are 32-bit
  int32_t factored;      // 1 while the object holds a usable factorization of the current basis
  int32_t factor_kept;   // copy of factored taken by lu_keep_factor
  int32_t dim;           // basis dimension m (the row count when (re)initialised)
};

// ---- Variant-neutral entries

// The variant of the problem's factor (its flags), or for a problem without one
// the variant a new factor gets: extended when hidden parameter 1093 > 0,
// 32-bit positions when hidden parameter 1133 <= 0.  Either output may be null.
void lu_select_variant(Environment *env, vrnlp *lp, int *extended, int *positions32);
// Creates or reinitialises the problem's factor in the selected variant.
int lu_alloc_factor(Environment *env, vrnlp *lp);
// Makes the factor use 64-bit positions (frees a 32-bit one first); 0 or 1001.
int lu_alloc_factor_wide(Environment *env, vrnlp *lp);
// Makes the factor use double values, keeping its position width; 0 or 1001.
int lu_alloc_factor_double(Environment *env, vrnlp *lp);
// Makes the factor use 32-bit positions; 0 or 1001.
int lu_alloc_factor_narrow(Environment *env, vrnlp *lp);
// Factors the current basis of the problem (SolutionInfo head) in the factor's
// variant, widening a 32-bit factor whose positions overflow.  markowitz is the
// threshold (raised in place), repair enables the repair bookkeeping, ratio_out
// (may be null) receives the pivot ratio instead of the ratio test, tolerance is
// the absolute pivot tolerance.  0, 9002, 1256, 1001, 11, 13, 25, 9034.
int lu_factor_basis(Environment *env, vrnlp *lp, double *markowitz, int repair, double *ratio_out,
                    double tolerance);
// Turns a basis that a factorization left singular into one that can be
// factored: unpivoted positions lose their variable, unpivoted rows get their
// slack or a new artificial column.  row_marks by row and col_marks by position
// are nonzero where the kernel pivoted.  0, 1001 or a superbasic-list status.
int lu_repair_singular_basis(Environment *env, vrnlp *lp, const int *row_marks, const int *col_marks,
                             int repair);
// Reorders the basis head by ascending column and carries the simplex's
// per-position arrays along; perm and scratch hold m entries.
void lu_sort_basis_head(vrnlp *lp, int *perm, double *scratch, WorkCounter *counter);
// array[i] = old array[perm[i]] for i < n, through scratch; charges 5n.
void lu_permute_doubles(int n, double *array, const int *perm, double *scratch, WorkCounter *counter);
// ===========================================================================
// Dispatch by the factor's own variant (nothing without a factor)

// Frees the problem's factor and nulls its slot.
void lu_free_factor_of_variant(Environment *env, vrnlp *lp);
// Marks the problem's factor as holding no factorization.
void lu_reset_factor_of_variant(Environment *env, vrnlp *lp);
// Basis updates since the factor's last factorization.
int lu_update_count_of_variant(const LuFactor *factor);
// Dense backward solve y B = c with the factor of its own variant.
void lu_btran_dense_of_variant(LuFactor *factor, double *y, const double *c, WorkCounter *counter);

// ===========================================================================
// Reference variant: double values, 64-bit positions

// ---- Factor object
// Creates or reinitialises the problem's factor in this variant; 0 or 1001 (the factor is gone after 1001).
int lu_alloc_factor_d_nnz(Environment *env, vrnlp *lp);
// Frees the factor and everything it owns; nulls the problem's slot.
void lu_free_factor(Environment *env, vrnlp *lp);
// Marks the factor as holding no factorization; arrays and files stay.
void lu_reset_factor(Environment *env, vrnlp *lp);
// With factor_kept set only clears factored, else as the reset.
void lu_reset_factor_unless_kept(Environment *env, vrnlp *lp);
// factor_kept = factored.
void lu_keep_factor(vrnlp *lp);
// 1 when a doubtful pivot should be answered by a refactorization.
int lu_should_refactor(Environment *env, vrnlp *lp);
// Loads the unit U-row of a basis position into the kept U-row vector.
void lu_set_unit_row_vector(LuFactor *factor, int position);
// Recomputes position_cap, the eta entry limit and the two reserves.
void lu_set_update_limits(vrnlp *lp);
// Makes the destination's factor an exact, independent copy of the source; 0, 1001 or 1003.
int lu_copy_factor(Environment *env, vrnlp *dst, const LuFactor *src);

// ---- Factorization
// The driver body: retries and repairs; 0, 9002, 1256, 1001, 9023, 11, 13, 25, 9034.
int lu_factor_basis_d_nnz(Environment *env, vrnlp *lp, double *markowitz, int repair, double *ratio_out, double tolerance);
// The square kernel: one attempt at B = P L U Q over the n columns of head.
int lu_factor_square(Environment *env, vrnlp *lp, const int *head, int n, int **flag_block, int **row_done, double u,
    double pivot_tol, double growth_limit, int **col_done, int marks_only, const int *row_mask,
    double *ratio_out, double *col_mult, double *row_mult);

// ---- U row file and update
// Builds the row-wise copy of U from the U column file.
void lu_build_row_file(LuFactor *factor, int m, WorkCounter *counter);
// Row of U's inverse for a basis position into the kept U-row (cached); its count.
int lu_solve_u_row(LuFactor *factor, int position, WorkCounter *counter);
// Forrest-Tomlin update for the pivot in the BasisHeader, or a refactorization; a status.
int lu_update_factor(Environment *env, vrnlp *lp);
// Stability test of a pivot before the update; 9003 into *status when it fails.
void lu_check_pivot_stability(vrnlp *lp, int drop, int *status, WorkCounter *counter, double pivot);

// ---- Forward solves
// B x = a; a by row, x by basis position.
void lu_ftran(LuFactor *factor, WorkVector *x, const PackedVector *a, WorkCounter *counter);
// As lu_ftran, keeping the spike for the update; x's count.
int lu_ftran_entering(LuFactor *factor, WorkVector *x, const PackedVector *a, WorkCounter *counter);
// As lu_ftran_entering, adding the factor entries traversed to *count.
int lu_ftran_entering_counted(LuFactor *factor, WorkVector *x, const PackedVector *a, int64_t *count, WorkCounter *counter);
// Only the spike of a (L and the etas), kept in the factor.
void lu_ftran_spike(LuFactor *factor, const PackedVector *a, WorkCounter *counter);
// Dense B x = a (x may be a).
void lu_ftran_dense(LuFactor *factor, double *x, const double *a, WorkCounter *counter);
// x = B^-1 a with its spike kept, and t = B^-1 w where x is nonzero (t zero on entry).
void lu_ftran_pair(LuFactor *factor, WorkVector *x, const PackedVector *a, double *t, const PackedVector *w,
    WorkCounter *counter);
// lu_ftran_pair with w given densely and packed first (w may be t).
void lu_ftran_pair_from_dense(LuFactor *factor, double *t, double *w, WorkVector *x, const PackedVector *a, WorkCounter *counter);
// The pair solve with w dense by row (w may be t).
void lu_ftran_pair_dense(LuFactor *factor, double *t, double *w, WorkVector *x, const PackedVector *a, WorkCounter *counter);
// lu_ftran_pair adding the entries traversed for a (c1) and for w alone (c2).
void lu_ftran_pair_counted(LuFactor *factor, WorkVector *x, const PackedVector *a, double *t, const PackedVector *w,
    int64_t *c1, int64_t *c2, WorkCounter *counter);
// Forward pass over the factor's pattern with sums capped at m (out may be in).
void lu_ftran_reach_counts(LuFactor *factor, double *out, const double *in, WorkCounter *counter);

// ---- Transpose solves
// B^T y = c; c by basis position, y by row (y may be c).
void lu_btran(LuFactor *factor, PackedVector *y, const PackedVector *c, WorkCounter *counter);
// Row of the basis inverse for a basis position.
void lu_btran_unit(LuFactor *factor, PackedVector *y, int position, WorkCounter *counter);
// Row of the basis inverse for the leaving position, keeping its U-row for the update.
void lu_btran_leaving_row(LuFactor *factor, PackedVector *y, int position, WorkCounter *counter);
// As lu_btran_leaving_row, adding the entries traversed to *count.
void lu_btran_leaving_row_counted(LuFactor *factor, PackedVector *y, int position, int64_t *count, WorkCounter *counter);
// Dense B^T y = c (y may be c).
void lu_btran_dense(LuFactor *factor, double *y, const double *c, WorkCounter *counter);
// Adds a row of the basis inverse into a dense array by row (see the notes in the source).
void lu_add_binv_row(LuFactor *factor, int position, double t, double *y, WorkCounter *counter);
// r = row of the basis inverse, w = B^-T d (w cleared first).
void lu_btran_row_pair(LuFactor *factor, PackedVector *r, int position, double *w, const WorkVector *d, WorkCounter *counter);
// As lu_btran_row_pair; sets and fills the two entry counts.
void lu_btran_row_pair_counted(LuFactor *factor, PackedVector *r, int position, double *w, const WorkVector *d, int64_t *c1,
    int64_t *c2, WorkCounter *counter);
// Infinity-norm condition estimate of the basis; 0, 1258, 1001 or the query status.
int lu_estimate_condition(Environment *env, vrnlp *lp, LuFactor *factor, double *estimate, double cap);

// ---- Statistics and maps
// Pivots of the singleton phases of the last factorization.
int lu_count_triangular_pivots(const LuFactor *factor);
// Basis updates since the last factorization.
int lu_update_count(const LuFactor *factor);
// dim minus the triangular pivots (>= 0).
int lu_nucleus_size(const LuFactor *factor);
// Basis nonzeros at the last factorization.
int64_t lu_basis_nnz(const LuFactor *factor);
// L and U nonzeros at the last factorization.
int64_t lu_factor_nnz(const LuFactor *factor);
// Hands out l_step_row, u_step_col and col_u_step (any output may be null).
void lu_get_step_maps(LuFactor *factor, int **step_row, int **step_col, int **col_step);
// d[u_step_col[k]] = pivot_inverse[k].
void lu_get_pivot_inverses(const LuFactor *factor, double *d, WorkCounter *counter);

// ===========================================================================
// Default variant: double values, 32-bit positions (same arguments, results,
// statuses and work charges as the reference members; 9023 when a position
// would pass 2147483647)

// ---- Factor object
// Creates or reinitialises the problem's factor in this variant; 0 or 1001 (the factor is gone after 1001).
int lu_alloc_factor_d_dim(Environment *env, vrnlp *lp);
// Frees the factor and everything it owns; nulls the problem's slot.
void lu_free_factor_d_dim(Environment *env, vrnlp *lp);
// Marks the factor as holding no factorization; arrays and files stay.
void lu_reset_factor_d_dim(Environment *env, vrnlp *lp);
// With factor_kept set only clears factored, else as the reset.
void lu_reset_factor_unless_kept_d_dim(Environment *env, vrnlp *lp);
// factor_kept = factored.
void lu_keep_factor_d_dim(vrnlp *lp);
// 1 when a doubtful pivot should be answered by a refactorization.
int lu_should_refactor_d_dim(Environment *env, vrnlp *lp);
// Loads the unit U-row of a basis position into the kept U-row vector.
void lu_set_unit_row_vector_d_dim(LuFactor *factor, int position);
// Recomputes position_cap, the eta entry limit and the two reserves.
void lu_set_update_limits_d_dim(vrnlp *lp);
// Makes the destination's factor an exact, independent copy of the source; 0, 1001 or 1003.
int lu_copy_factor_d_dim(Environment *env, vrnlp *dst, const LuFactor *src);

// ---- Factorization
// The driver body: retries and repairs; 0, 9002, 1256, 1001, 9023, 11, 13, 25, 9034.
int lu_factor_basis_d_dim(Environment *env, vrnlp *lp, double *markowitz, int repair, double *ratio_out, double tolerance);
// The square kernel: one attempt at B = P L U Q over the n columns of head.
int lu_factor_square_d_dim(Environment *env, vrnlp *lp, const int *head, int n, int **flag_block, int **row_done, double u,
    double pivot_tol, double growth_limit, int **col_done, int marks_only, const int *row_mask,
    double *ratio_out, double *col_mult, double *row_mult);

// ---- U row file and update
// Builds the row-wise copy of U from the U column file.
void lu_build_row_file_d_dim(LuFactor *factor, int m, WorkCounter *counter);
// Row of U's inverse for a basis position into the kept U-row (cached); its count.
int lu_solve_u_row_d_dim(LuFactor *factor, int position, WorkCounter *counter);
// Forrest-Tomlin update for the pivot in the BasisHeader, or a refactorization; a status.
int lu_update_factor_d_dim(Environment *env, vrnlp *lp);
// Stability test of a pivot before the update; 9003 into *status when it fails.
void lu_check_pivot_stability_d_dim(vrnlp *lp, int drop, int *status, WorkCounter *counter, double pivot);

// ---- Forward solves
// B x = a; a by row, x by basis position.
void lu_ftran_d_dim(LuFactor *factor, WorkVector *x, const PackedVector *a, WorkCounter *counter);
// As lu_ftran, keeping the spike for the update; x's count.
int lu_ftran_entering_d_dim(LuFactor *factor, WorkVector *x, const PackedVector *a, WorkCounter *counter);
// As lu_ftran_entering, adding the factor entries traversed to *count.
int lu_ftran_entering_counted_d_dim(LuFactor *factor, WorkVector *x, const PackedVector *a, int64_t *count, WorkCounter *counter);
// Only the spike of a (L and the etas), kept in the factor.
void lu_ftran_spike_d_dim(LuFactor *factor, const PackedVector *a, WorkCounter *counter);
// Dense B x = a (x may be a).
void lu_ftran_dense_d_dim(LuFactor *factor, double *x, const double *a, WorkCounter *counter);
// x = B^-1 a with its spike kept, and t = B^-1 w where x is nonzero (t zero on entry).
void lu_ftran_pair_d_dim(LuFactor *factor, WorkVector *x, const PackedVector *a, double *t, const PackedVector *w,
    WorkCounter *counter);
// lu_ftran_pair with w given densely and packed first (w may be t).
void lu_ftran_pair_from_dense_d_dim(LuFactor *factor, double *t, double *w, WorkVector *x, const PackedVector *a, WorkCounter *counter);
// The pair solve with w dense by row (w may be t).
void lu_ftran_pair_dense_d_dim(LuFactor *factor, double *t, double *w, WorkVector *x, const PackedVector *a, WorkCounter *counter);
// lu_ftran_pair adding the entries traversed for a (c1) and for w alone (c2).
void lu_ftran_pair_counted_d_dim(LuFactor *factor, WorkVector *x, const PackedVector *a, double *t, const PackedVector *w,
    int64_t *c1, int64_t *c2, WorkCounter *counter);
// Forward pass over the factor's pattern with sums capped at m (out may be in).
void lu_ftran_reach_counts_d_dim(LuFactor *factor, double *out, const double *in, WorkCounter *counter);

// ---- Transpose solves
// B^T y = c; c by basis position, y by row (y may be c).
void lu_btran_d_dim(LuFactor *factor, PackedVector *y, const PackedVector *c, WorkCounter *counter);
// Row of the basis inverse for a basis position.
void lu_btran_unit_d_dim(LuFactor *factor, PackedVector *y, int position, WorkCounter *counter);
// Row of the basis inverse for the leaving position, keeping its U-row for the update.
void lu_btran_leaving_row_d_dim(LuFactor *factor, PackedVector *y, int position, WorkCounter *counter);
// As lu_btran_leaving_row, adding the entries traversed to *count.
void lu_btran_leaving_row_counted_d_dim(LuFactor *factor, PackedVector *y, int position, int64_t *count, WorkCounter *counter);
// Dense B^T y = c (y may be c).
void lu_btran_dense_d_dim(LuFactor *factor, double *y, const double *c, WorkCounter *counter);
// Adds a row of the basis inverse into a dense array by row (see the notes in the source).
void lu_add_binv_row_d_dim(LuFactor *factor, int position, double t, double *y, WorkCounter *counter);
// r = row of the basis inverse, w = B^-T d (w cleared first).
void lu_btran_row_pair_d_dim(LuFactor *factor, PackedVector *r, int position, double *w, const WorkVector *d, WorkCounter *counter);
// As lu_btran_row_pair; sets and fills the two entry counts.
void lu_btran_row_pair_counted_d_dim(LuFactor *factor, PackedVector *r, int position, double *w, const WorkVector *d, int64_t *c1,
    int64_t *c2, WorkCounter *counter);
// Infinity-norm condition estimate of the basis; 0, 1258, 1001 or the query status.
int lu_estimate_condition_d_dim(Environment *env, vrnlp *lp, LuFactor *factor, double *estimate, double cap);

// ---- Statistics and maps
// Pivots of the singleton phases of the last factorization.
int lu_count_triangular_pivots_d_dim(const LuFactor *factor);
int lu_update_count_d_dim(const LuFactor *factor);
// dim minus the triangular pivots (>= 0).
int lu_nucleus_size_d_dim(const LuFactor *factor);
// Basis nonzeros at the last factorization.
int64_t lu_basis_nnz_d_dim(const LuFactor *factor);
// L and U nonzeros at the last factorization.
int64_t lu_factor_nnz_d_dim(const LuFactor *factor);
// Hands out l_step_row, u_step_col and col_u_step (any output may be null).
void lu_get_step_maps_d_dim(LuFactor *factor, int **step_row, int **step_col, int **col_step);
// d[u_step_col[k]] = pivot_inverse[k].
void lu_get_pivot_inverses_d_dim(const LuFactor *factor, double *d, WorkCounter *counter);

