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
// reference variant (double, 64-bit) carries the plain names, the others the
// suffixes _d_dim (double, 32-bit: the default), _q_nnz and _q_dim.  Extended
// values are x87 80-bit numbers in 16-byte slots; every right-hand side and
// result crossing this face is a double in all four variants.
#pragma once

#include <cstdint>

#include "problem/problem.h"
#include "runtime/runtime.h"

struct Environment;
struct vrnlp;
struct WorkCounter;
struct PackedVector;
struct WorkVector;

// ---- What a factorization leaves to its caller
//
// The factorization works on its factor, the basis head, the basis header's
// counts and thresholds and the problem's artificial columns.  It never touches
// the simplex's own records (pricing bias, pivot rejections, per-position
// arrays, statuses and superbasic lists, the nonbasic row copy): what they need
// after a call is set in a report, and the caller acts on each item and clears
// it (the simplex does so in spx_follow_lu_report).  A factorization of the
// basis that returned ISTAT_LU_FOLLOW_UP goes on where it stopped when it is
// called again with the same report, once the caller has done its part.

// The refactorizations an update may leave to its caller.
constexpr int LU_REFACTOR_BY_RULE = 1;   // refactoring has become cheaper than updating
constexpr int LU_REFACTOR_NO_ROOM = 2;   // the update ran out of room or of stable row etas

// Where one factorization of the basis stands across its stops (the
// factorization's own; the caller leaves it alone).
struct LuFactorRun {
  int32_t step;               // 0 between factorizations, 1 before the first kernel call, 2 waiting for a repair
  int32_t compressed;         // the compression retry of the files was made
  int32_t threshold_changed;  // the Markowitz threshold moved by more than 0.01 during the iterations
  int64_t repairs;            // repairs made in this factorization
  double row_mult, col_mult;  // the row and column file multipliers on entry
  double growth;              // the kernel's growth cap (1e60; 0 once the threshold is at its cap)
  int *block;                 // the kernel's scratch block, freed when the factorization ends
  int *row_done, *col_done;   // the kernel's marks of the pivoted rows and positions
};

struct LuReport {
  int32_t clear_rejections;   // a factorization began: the simplex's temporary pivot rejections end
  int32_t sort_head;          // the periodic head sort is due before the basis is factored
  int *sort_perm;             // [m] its permutation work array (factor scratch)
  double *sort_scratch;       // [m] its scratch (factor scratch)
  int32_t repair_wanted;      // the basis is singular: the caller repairs it and sets repair_status
  int32_t repair_flag;        // the repair argument of the factorization
  const int *row_marks;       // [m] by row: nonzero where the kernel pivoted
  const int *col_marks;       // [m] by basis position: nonzero where the kernel pivoted
  int32_t repair_status;      // the caller's answer: 0, or the status that ends the factorization
  int32_t row_copy_stale;     // a basis was chosen: the nonbasic row copy no longer holds
  int32_t bias_stale;         // times the Markowitz threshold moved: the dual pricing bias is marked stale as often
  int32_t renew_bias;         // the basis was factored anew: the pricing bias starts afresh
  int32_t age_bias;           // an update replaced the column at the pivot row: the dual bias ages
  int32_t refactor;           // LU_REFACTOR_BY_RULE or _NO_ROOM: the head already holds the entering column
  LuFactorRun run;            // the factorization's own
};

// The words every factor object starts with (struct LuFactor) are defined with
// the problem records, which own the factor (problem/model/problem_record.h).

// ---- Variant-neutral entries

// Raises the Markowitz threshold of the pivot choice after unstable factors: a
// threshold below 0.1 becomes 0.1, otherwise it grows by 0.1, capped at
// 0.99999.  Returns the old value.
double lu_raise_markowitz_threshold(double *threshold);

// The variant of the problem's factor (its flags), or for a problem without one
// the variant a new factor gets: extended when hidden parameter 1093 > 0,
// 32-bit positions when hidden parameter 1133 <= 0.  Either output may be null.
void lu_select_variant(Environment *env, vrnlp *lp, int *extended, int *positions32);
// Creates or reinitialises the problem's factor in the selected variant.
int lu_alloc_factor(Environment *env, vrnlp *lp);
// The four switches between variants.  Each frees a factor whose variant
// differs from the wanted one (by its own variant), then creates or
// reinitialises the wanted one; the other dimension of the variant is kept (the
// factor's own, or without a factor the one the hidden parameters select).
// 0 or 1001 (the problem then has no factor).  No switch happens on its own but
// these two: after a repaired basis the refactor entries make the factor
// extended while hidden parameter 1093 is 0, and a 32-bit factor whose
// positions overflow is widened.
int lu_alloc_factor_extended(Environment *env, vrnlp *lp);   // extended values
int lu_alloc_factor_double(Environment *env, vrnlp *lp);     // double values
int lu_alloc_factor_wide(Environment *env, vrnlp *lp);       // 64-bit positions
int lu_alloc_factor_narrow(Environment *env, vrnlp *lp);     // 32-bit positions
// Factors the current basis of the problem (SolutionInfo head) in the factor's
// variant, widening a 32-bit factor whose positions overflow.  markowitz is the
// threshold (raised in place), repair enables the repair bookkeeping, ratio_out
// (may be null) receives the pivot ratio instead of the ratio test, tolerance is
// the absolute pivot tolerance.  0, 9002, 1256, 1001, 11, 13, 25, 9034, or
// ISTAT_LU_FOLLOW_UP: the factorization stopped for the caller, once before
// the first kernel call when the problem has a simplex state or the head sort is
// due (clear_rejections, sort_head), and after each singular result
// (repair_wanted); called again with the same report it goes on.  The report
// also receives bias_stale and renew_bias.  With a null report it never stops:
// no head sort is made and a singular basis ends the call with 1256 (after the
// repair count and the threshold moved as for a repair).
int lu_factor_basis(Environment *env, vrnlp *lp, double *markowitz, int repair, double *ratio_out,
                    double tolerance, LuReport *report);
// The equality rows that depend linearly on the other equality rows.  The rows
// with sense 'E' are factored over all structural columns on a temporary factor
// (of the variant lu_select_variant reports; the problem's own factor is set
// aside and put back untouched); row_flags[i] = 1 for an equality row left
// without a pivot, else 0, and *count is their number.  When rows are flagged,
// values receives the right-hand side transformed by the L columns of the
// pivots taken (a dependent row's residual against the rows it depends on); a
// flagged row whose residual can be absorbed within the bound range of a column
// left in its row is unflagged again (it still counts in *count).  tolerance is
// the absolute pivot tolerance (presolve passes 1e-8).  0 (also when rows are
// dependent); 1009 for an invalid problem, 1004 for a null output, with nothing
// changed; 1001; 11, 13, 25, 9034 passed through; 9023 of a 32-bit search is
// answered by a 64-bit one, of a 64-bit one it becomes 1001.  Without equality
// rows: *count = 0, every flag 0, no factorization.  The outputs are written
// only on success.
int lu_find_dependent_rows(Environment *env, vrnlp *lp, int *count, int *row_flags, double *values, double tolerance);
// The same search on the reference variant (double values, 64-bit positions)
// whatever the hidden parameters select.
int lu_find_dependent_rows_reference(Environment *env, vrnlp *lp, int *count, int *row_flags, double *values,
                                     double tolerance);
// Chooses a basis among candidate columns and factors it (the starting-basis
// construction).  count/list: the candidates (extended column indices; room
// for at least m entries; on success the first m entries are the chosen
// columns in position order and *count is m); res2_count/res2: columns offered
// after a completion; res1_count/res1: columns the kernel may bring in (room
// for res1_count plus the candidate count; may be null with count 0);
// weight_bound: rows of at least this row weight are completed with logical
// columns first; tolerance: the absolute pivot tolerance; weight_floor:
// candidates lighter than it leave a long list; growth_measure (may be null,
// m + columns entries): the growth of each pivoted column; out_pivots (may be
// null): the pivots taken from the candidates; row_weights by row (smaller
// preferred), col_weights by extended column up to the logical columns (larger
// preferred; an artificial column weighs as its row; never written); markowitz: the threshold, raised in
// place; repair: bad factors count against the basis header's repair limit;
// ratio_out (may be null): the pivot ratio instead of its test; first_pass: the
// first completion may scan all structural columns.  Rows left without a pivot
// get their range or slack column or a new artificial column.  With a
// SolutionInfo the basis head receives the chosen columns.  0, 1001, 1003, 1004,
// 9002, 9009, 11, 13, 25, 9034; 9023 of a 32-bit factor widens it and chooses
// again, of a 64-bit one it becomes 1001.  The report (may be null) receives
// clear_rejections and row_copy_stale once the kernel ran, bias_stale and
// renew_bias; the caller follows it up after the call.
int lu_factor_candidate_basis(Environment *env, vrnlp *lp, int *count, int *list, int *res2_count, int *res2,
                              double weight_bound, double tolerance, double weight_floor, int res1_count, int *res1,
                              double *growth_measure, int *out_pivots, const double *row_weights,
                              double *col_weights, double *markowitz, int repair, double *ratio_out, int first_pass,
                              LuReport *report);
// lu_factor_candidate_basis with a row mask, batch mode and the per-row pivot
// marks (see the variant members); dispatched and widened alike.
int lu_factor_candidate_rows(Environment *env, vrnlp *lp, int *count, int *list, int *res2_count, int *res2,
                             double weight_bound, double tolerance, double weight_floor, int res1_count, int *res1,
                             double *growth_measure, int *out_pivots, const double *row_weights, double *col_weights,
                             double *markowitz, int repair, double *ratio_out, int first_pass, const int *row_mask,
                             int batch, int *row_marks, LuReport *report);
// The candidates over a row mask; row_marks[i] nonzero where a row got a pivot.
// 0, 9002 when rows stayed without pivot, or a failure status.  The report (may
// be null) as for lu_factor_candidate_basis.
int lu_pivot_masked_rows(Environment *env, vrnlp *lp, int *count, int *list, const double *row_weights,
                         double *col_weights, double markowitz, double tolerance, int *row_marks, const int *row_mask,
                         LuReport *report);
// The dependent equality rows found by the candidate kernel (arguments and
// results as lu_find_dependent_rows, which uses the square kernel; the report as
// for lu_factor_candidate_basis).
int lu_find_dependent_equalities(Environment *env, vrnlp *lp, int *count, int *row_flags, double *values,
                                 double tolerance, LuReport *report);
// The same search on the reference variant (double values, 64-bit positions)
// whatever the hidden parameters select; its result as the variant gives it.
int lu_find_dependent_equalities_reference(Environment *env, vrnlp *lp, int *count, int *row_flags, double *values,
                                           double tolerance, LuReport *report);
// Factors the n listed columns (extended column indices: structural, range,
// then slack columns) on the problem's own factor, only over the rows whose
// row_mask entry is nonzero when a mask is given, and reports which columns
// (col_marks[q] nonzero) and which rows (row_marks[i] = 1, also for rows outside
// the mask) received a pivot; either output may be null.  No factorization is
// left behind (the factor is reset).  0; 9002 when the columns are rank
// deficient (the marks are then the independent subset); 1258 without a factor
// object (or one of another variant, for a member); 1009 for an invalid problem;
// 1003 for n < 0; 1200 for a column outside the problem's columns; 1004 for a
// null list; 1001; 11, 13, 25, 9034; 9023 of a 32-bit factor widens it and
// factors again, of a 64-bit one it becomes 1001.  Dispatched on the factor's
// words.
int lu_factor_columns_partial_of_variant(Environment *env, vrnlp *lp, int n, const int *columns, int *col_marks,
                                         int *row_marks, double markowitz, double tolerance, const int *row_mask);
// ===========================================================================
// Dispatch by the factor's own variant (nothing without a factor)

// Frees the problem's factor and nulls its slot.
void lu_free_factor_of_variant(Environment *env, vrnlp *lp);
// Marks the problem's factor as holding no factorization.
void lu_reset_factor_of_variant(Environment *env, vrnlp *lp);
// Drops the problem's factorization: the factored flag is cleared, and the
// factor emptied unless a copy of it is kept (lu_keep_factor).
void lu_reset_factor_unless_kept_of_variant(Environment *env, vrnlp *lp);
// Basis updates since the factor's last factorization.
int lu_update_count_of_variant(const LuFactor *factor);
// Dense backward solve y B = c with the factor of its own variant.
void lu_btran_dense_of_variant(LuFactor *factor, double *y, const double *c, WorkCounter *counter);
// Dense forward solve B x = a with the factor of its own variant (x may be a).
void lu_ftran_dense_of_variant(LuFactor *factor, double *x, const double *a, WorkCounter *counter);
// Makes the destination's factor a copy of src in src's variant (a destination
// factor of another variant is freed first); 0, 1001 or 1003.
int lu_copy_factor_of_variant(Environment *env, vrnlp *dst, const LuFactor *src);
// The other entries the simplex calls, each with the arguments and results of
// the variant members below.
void lu_ftran_of_variant(LuFactor *factor, WorkVector *x, const PackedVector *a, WorkCounter *counter);
int lu_ftran_entering_of_variant(LuFactor *factor, WorkVector *x, const PackedVector *a, WorkCounter *counter);
int lu_ftran_entering_counted_of_variant(LuFactor *factor, WorkVector *x, const PackedVector *a, int64_t *count,
                                         WorkCounter *counter);
void lu_ftran_pair_of_variant(LuFactor *factor, WorkVector *x, const PackedVector *a, double *t,
                              const PackedVector *w, WorkCounter *counter);
// The pair solve reporting the factor entries traversed for a (c1) and for w
// alone (c2), both added to.
void lu_ftran_pair_counted_of_variant(LuFactor *factor, WorkVector *x, const PackedVector *a, double *t,
                                      const PackedVector *w, int64_t *c1, int64_t *c2, WorkCounter *counter);
// The pair solve with the second right-hand side given densely in t and solved
// there in place (t holds B^-1 w where x is nonzero, zero elsewhere): the
// sparse form packs t first, the dense form sweeps it by row.
void lu_ftran_pair_inplace_of_variant(LuFactor *factor, WorkVector *x, const PackedVector *a, double *t,
                                      WorkCounter *counter);
void lu_ftran_pair_dense_of_variant(LuFactor *factor, WorkVector *x, const PackedVector *a, double *t,
                                    WorkCounter *counter);
void lu_btran_of_variant(LuFactor *factor, PackedVector *y, const PackedVector *c, WorkCounter *counter);
void lu_btran_unit_of_variant(LuFactor *factor, PackedVector *y, int position, WorkCounter *counter);
void lu_btran_leaving_row_of_variant(LuFactor *factor, PackedVector *y, int position, WorkCounter *counter);
void lu_btran_leaving_row_counted_of_variant(LuFactor *factor, PackedVector *y, int position, int64_t *count,
                                             WorkCounter *counter);
void lu_btran_row_pair_of_variant(LuFactor *factor, PackedVector *r, int position, double *w, const WorkVector *d,
                                  WorkCounter *counter);
void lu_add_binv_row_of_variant(LuFactor *factor, int position, double t, double *y, WorkCounter *counter);
void lu_ftran_reach_counts_of_variant(LuFactor *factor, double *out, const double *in, WorkCounter *counter);
// The Forrest-Tomlin update for the pivot in the BasisHeader (entering column,
// pivot row, leaving variable, pivot values).  pricing_weight weighs the
// pricing work of an iteration in the refactor rule (10 steepest-edge primal,
// 12 dual with norms, 20 otherwise).  0: updated (report: age_bias);
// ISTAT_REFACTOR_WANTED: the entering column stands in the head and the
// caller refactors (report: refactor, by the rule or for want of room); the
// report may be null.
int lu_update_factor_of_variant(Environment *env, vrnlp *lp, double pricing_weight, LuReport *report);
void lu_check_pivot_stability_of_variant(vrnlp *lp, int drop, int *status, WorkCounter *counter, double pivot);
int lu_should_refactor_of_variant(Environment *env, vrnlp *lp);
int64_t lu_basis_nnz_of_variant(const LuFactor *factor);
int64_t lu_factor_nnz_of_variant(const LuFactor *factor);
int lu_estimate_condition_of_variant(Environment *env, vrnlp *lp, double *estimate, double cap);
// The pivots the singleton phases of the factor's last factorization found.
int lu_count_triangular_pivots_of_variant(const LuFactor *factor);
// Empties the kept U-row and spike (after a refused pivot or a finished update).
void lu_drop_update_vectors_of_variant(LuFactor *factor);
// Loads the unit U-row of a basis position into the kept U-row vector (the
// leaving row that a singleton basis row gives, in place of the leaving-row
// solve).
void lu_set_unit_row_vector_of_variant(LuFactor *factor, int position);

// ===========================================================================
// Reference variant: double values, 64-bit positions
#define LU_DECL_REF(name) name
#define LU_DECL_SFX(name) name##_d_nnz
#include "lu/variant.inc"
#undef LU_DECL_REF
#undef LU_DECL_SFX

// ===========================================================================
// Default variant: double values, 32-bit positions (same arguments, results,
// statuses and work charges as the reference members; 9023 when a position
// would pass 2147483647)
#define LU_DECL_REF(name) name##_d_dim
#define LU_DECL_SFX(name) name##_d_dim
#include "lu/variant.inc"
#undef LU_DECL_REF
#undef LU_DECL_SFX

// ===========================================================================
// Extended values, 64-bit positions (same arguments, results, statuses and work
// charges as the reference members; drop tolerance 1e-18)
#define LU_DECL_REF(name) name##_q_nnz
#define LU_DECL_SFX(name) name##_q_nnz
#include "lu/variant.inc"
#undef LU_DECL_REF
#undef LU_DECL_SFX

// ===========================================================================
// Extended values, 32-bit positions (as _q_nnz; 9023 when a position would pass
// 2147483647)
#define LU_DECL_REF(name) name##_q_dim
#define LU_DECL_SFX(name) name##_q_dim
#include "lu/variant.inc"
#undef LU_DECL_REF
#undef LU_DECL_SFX
