// barrier: the interior-point optimizer's data and linear algebra on the normal
// equations A·Θ·Aᵀ.
//
// A BarrierWorkspace holds the barrier's view of one problem (BarrierProblemData:
// borrowed model arrays and the counts the method needs), a row-wise copy of the
// constraint matrix, the record of dense columns and the supernodal factor of
// the normal matrix.  On top of it this area offers
//  - the products with [A | S] (S the row logicals' signs: +1 'L', -1 'G',
//    0 'E'), serial or on the factor's worker ranges, reduced in worker order;
//  - the column provider of M = A·Θ·Aᵀ + diag(θ_logicals) (with the extra rows
//    of split dense columns) that the Cholesky area's factorization calls
//    through a FactorSource, and its planning counts;
//  - the ordering and the symbolic analysis of M, the renumbering of the
//    problem's rows into factor positions, the numeric factorization and the
//    solves M v = b with the zero-pivot rule;
//  - dense-column detection (a user threshold or the automatic cost model) and
//    the split of dense columns into extra rows of the factored matrix.
// A vector over n+m holds the n columns first, then one logical per row.
#pragma once

#include <cstdint>

#include "chol/chol.h"
#include "barrier/state.h"

struct Environment;
struct WorkCounter;
struct vrnlp;

// Parameters read here.
constexpr int BAR_PARAM_BARALG = 3007;
constexpr int BAR_PARAM_BARCOLNZ = 3009;
constexpr int BAR_PARAM_BARDISPLAY = 3010;
constexpr int BAR_PARAM_BARORDER = 3014;
constexpr int BAR_PARAM_DENSE_MODE = 3015;       // hidden: 0, 1 split last; 2 split ordered; 3 updates
constexpr int BAR_PARAM_DENSE_CAUTION = 3034;    // hidden: -1 makes the automatic choice cautious

// The row-wise copy of the constraint matrix.
struct BarrierRowCopy {
  int64_t *row_beg;      // [m+1] start of each row; row_beg[m] = nnz
  int32_t *row_col;      // [nnz] column of each entry, ascending within a row
  int64_t *row_pos;      // [nnz] position of the entry in the column form
  double *row_val;       // [nnz] value of the entry
  int32_t *row_is_ones;  // [m] 1 when every entry of the row is exactly 1.0
};

// The barrier's view of the problem.  Borrowed arrays belong to the problem.
struct BarrierProblemData {
  int32_t num_rows;              // m, the problem's rows
  int32_t obj_sense;             // 1 minimize, -1 maximize
  double obj_offset;             // the objective constant
  const double *obj;             // [n] objective coefficients (borrowed)
  double *rhs;                   // [m] right-hand sides (borrowed; renumbered with the rows)
  char *sense;                   // [m] row senses 'L', 'E', 'G' (borrowed; renumbered with the rows)
  const int64_t *matbeg;         // [n] column starts (borrowed)
  const int32_t *matcnt;         // [n] column lengths (borrowed)
  int32_t *matind;               // row index of each entry (borrowed; rewritten to factor positions)
  double *matval;                // value of each entry (borrowed; sorted with the row indices)
  const double *lb, *ub;         // [n] column bounds, magnitude 1e20 or more infinite (borrowed)
  const double *qdiag;           // [n] diagonal of a separable quadratic objective, or null
  int32_t num_struct_cols;       // structural columns, before the range columns
  int32_t num_cols;              // n, all columns including range columns
  const int64_t *matend;         // [n] column ends (borrowed)
  int64_t num_nonzeros;          // sum of matcnt over the n columns
  int32_t *col_is_ones;          // [n] owned: 1 when every entry of the column is exactly 1.0
  int32_t bound_flags;           // bit 0: a finite upper bound; bit 1: a lower bound other than 0
  uint32_t num_inequality_rows;  // rows whose sense is not 'E'
  uint32_t num_inequality_rows2; // the same count, kept twice
  int32_t num_nonzero_lower;     // columns whose lower bound is not 0
  uint32_t num_finite_lower;     // columns whose lower bound is above -1e20
  int32_t num_finite_upper;      // columns whose upper bound is below 1e20
  int32_t num_free_cols;         // columns with both bounds infinite
  int32_t *free_cols;            // [num_free_cols] owned, ascending; null when there are none
  int64_t num_compl_pairs;       // complementarity pairs, set when a run starts
  int32_t threads;               // the barrier's thread count for this workspace
  BarrierRowCopy *row_copy;      // owned: the row-wise copy, null until made
  int32_t num_cones;             // cones of the cone barrier (0 for an LP)
  int64_t *cone_beg;             // [num_cones+1] cone starts (null for an LP)
  int32_t *cone_ind;             // cone members (null for an LP)
  int32_t cone_mode;             // 0 when created; the cone barrier sets 2
};

// Dense columns: split off as extra rows of the factored matrix (modes 1, 2) or
// left out for product-form updates (mode 3).
struct DenseColumnSet {
  uint32_t dense_kind;     // 1 for modes 1 and 2, 2 for mode 3
  uint32_t dense_mode;     // 1, 2 or 3
  int32_t num_dense;       // num_split + num_updated
  int32_t num_updated;
  int32_t *updated_cols;   // [num_updated]
  int32_t *col_mark;       // [n] 0 ordinary, 1 split, 2 updated
  int32_t num_split;
  int32_t *split_cols;     // [num_split] ascending
  int64_t *split_beg;      // kind 1: [m+num_split+1] starts of the row-wise pattern
  int32_t *split_ind;      // kind 1: split ordinal of each pattern entry
  double *split_val;       // kind 1: value of each pattern entry
};

// What the factorization layer and the ordering read of the workspace's
// matrix: contiguous column starts (and a compact copy of the columns when the
// problem's storage has gaps), dense marks and the split columns column-wise.
struct BarrierMatrixView {
  CholMatrixView view;      // first member: the counts reach the rest from the view
  const BarrierProblemData *data;   // the problem data the counts read
  int64_t *col_beg;         // [n+1]
  int32_t *col_ind;         // compact copy, or null when the problem's columns are contiguous
  double *col_val;          // the same
  int8_t *dense_mark;       // [n] or null
  int64_t *split_col_beg;   // [num_split+1] starts of the split columns
  int32_t *split_col_ind;   // their rows
  FactorSource source;      // the provider of the normal matrix
  // With cones: the row-wise copy of the merged pattern (each cone's columns
  // as one column over the union of their rows) that col_ind then holds.
  int64_t *cone_row_beg;    // [m+1]
  int32_t *cone_row_col;    // column of each entry
};

struct BarrierWorkspace {
  BarrierProblemData *data;         // owned: the barrier's view of the problem
  BarrierIterate *iterate;          // owned: the current iterate (made by the iteration's set-up)
  BarrierSolverState *state;        // owned: the weights and work vectors
  SupernodalFactor *factor;         // owned: the factor of the normal matrix
  DenseColumnSet *dense;            // owned: dense columns, null when none were found
  vrnlp *problem;                   // the problem whose barrier-workspace word holds this workspace
  BarrierMatrixView *matrix;        // owned: the view handed to the Cholesky area
  BarrierProductSlot *slots;        // owned: one per thread of the factor
  int32_t num_slots;                // entries of slots
  double *unload;                   // owned: dim doubles, the solves' unload buffer in dense mode 2
};

// ---------------------------------------------------------------------------
// Workspace

// Creates the workspace of a problem and links it (the problem's barrier-workspace
// word).  *status: 0 or 1001.
BarrierWorkspace *bar_create_workspace(Environment *env, vrnlp *lp, int *status);
// Recomputes the counts of an existing workspace's problem data.  0 or 1001.
int bar_refresh_problem_data(Environment *env, vrnlp *lp, BarrierProblemData *data, int allocate);
// Frees everything and clears the caller's pointer and the problem's word.
void bar_free_workspace(Environment *env, BarrierWorkspace **ws);
void bar_attach_workspace(vrnlp *lp, BarrierWorkspace *ws);
void bar_detach_workspace(vrnlp *lp);

// The solver state with only the vectors the normal matrix reads (Θ and the
// scratch vector, n+m each), for a factorization outside a run.  0 or 1001.
int bar_create_normal_state(Environment *env, BarrierWorkspace *ws);

// ---------------------------------------------------------------------------
// Row-wise copy and products

int bar_create_row_copy(Environment *env, BarrierWorkspace *ws);
void bar_fill_row_copy(BarrierProblemData *data, WorkCounter *counter);
// The workers' ranges of the parallel products, for the factor's thread count
// (after the row copy is filled and the factor made).  0 or 1001.
int bar_set_product_ranges(Environment *env, BarrierWorkspace *ws);

void bar_mult_ax(Environment *env, BarrierWorkspace *ws, double *r, const double *x);
void bar_mult_ax_masked(Environment *env, BarrierWorkspace *ws, double *r, const double *x, const int32_t *marks);
void bar_mult_atx(Environment *env, BarrierWorkspace *ws, double *t, const double *y);
void bar_mult_atx_masked(Environment *env, BarrierWorkspace *ws, double *t, const double *y, const int32_t *marks);
void bar_mult_atx_range(const BarrierProblemData *data, int32_t col_first, int32_t col_end, int32_t row_first,
                        int32_t row_end, double *t, const double *y);
void bar_mult_atx_masked_range(const BarrierProblemData *data, int32_t col_first, int32_t col_end,
                               int32_t row_first, int32_t row_end, double *t, const double *y,
                               const int32_t *marks);
void bar_mult_ax_atx(Environment *env, BarrierWorkspace *ws, double *r, double *t, const double *x,
                     const double *y);

// ---------------------------------------------------------------------------
// Normal-matrix assembly (the FactorSource provider and its counts)

void bar_assemble_normal_column(const FactorSource *src, int32_t p, double *v, WorkCounter *counter);
void bar_estimate_row_work(const BarrierProblemData *data, double *estimate, const int32_t *marks,
                           WorkCounter *counter);
double bar_count_normal_flops(const BarrierProblemData *data, const int32_t *marks, WorkCounter *counter);

// ---------------------------------------------------------------------------
// Dense columns

int bar_create_dense_column_set(Environment *env, BarrierWorkspace *ws, int mode, int32_t num_split,
                                int32_t num_updated, int64_t nz);
int bar_find_dense_columns(Environment *env, BarrierWorkspace *ws);
int64_t bar_dense_base_threshold(int32_t m, const int64_t *histogram, WorkCounter *counter);
int bar_dense_estimate_fill(Environment *env, const int64_t *histogram, double *fill, int32_t n,
                            const int32_t *col_len, const int64_t *col_beg, const int64_t *col_end,
                            const int32_t *row_ind, int32_t m, const int32_t *row_len, const int64_t *row_beg,
                            const int64_t *row_end, const int32_t *row_col, int64_t base_threshold);
int64_t bar_dense_choose_threshold(int32_t m, const int64_t *histogram, const double *fill, int64_t *threshold,
                                   double *cost, int strength, WorkCounter *counter);
int bar_build_split_rows(Environment *env, BarrierProblemData *data, DenseColumnSet *dense, const int32_t *map);
// The cone barrier's dense columns: the user threshold or the automatic fill
// model over the merged view (a cone's head with the union of its members'
// rows, every other column with its own); all are marked 2 (updated), a dense
// head bringing its cone's rank-one part in as a pair of product-form updates.
// Runs with the threshold set or from 100 rows on; nothing without cones.
// 0 or 1001.
int bar_find_dense_cone_columns(Environment *env, BarrierWorkspace *ws);

// ---------------------------------------------------------------------------
// Factor: creation, ordering, symbolic analysis, renumbering, factorization, solves

// The factor for m + (split columns) positions; builds the matrix view.  0 or 1001.
int bar_create_normal_factor(Environment *env, BarrierWorkspace *ws);
int bar_compute_normal_ordering(Environment *env, BarrierWorkspace *ws);
int bar_analyze_normal_factor(Environment *env, BarrierWorkspace *ws, int print);
// The same for a problem with cones: the cone barrier's normal matrix as
// matrix kind 'c', its ordering graph and column patterns from the merged
// pattern of its cones (bar_compute_normal_ordering and
// bar_analyze_normal_factor take these roads by themselves when the problem
// data holds cones).
int bar_compute_cone_ordering(Environment *env, BarrierWorkspace *ws);
int bar_analyze_cone_factor(Environment *env, BarrierWorkspace *ws, int print);
// Renumbers the problem's rows into factor positions and refills the row copy,
// the matrix view and (kind 1) the split rows.  Nothing in mode 2.  0 or 1001.
int bar_permute_rows_to_factor(Environment *env, BarrierWorkspace *ws);
// The same with the caller's work array of m ints: the rows are renumbered
// before anything can fail, so a nonzero status leaves them in factor order.
int bar_permute_rows_to_factor_work(Environment *env, BarrierWorkspace *ws, int32_t *work);
// The problem's rows (matrix, right-hand side, senses) renumbered by order:
// row k receives row order[k]; work holds m ints.
void bar_renumber_problem_rows(Environment *env, BarrierProblemData *d, const int32_t *order, int32_t *work);
// Points the matrix view and the factor source at the current rows and factor
// and recomputes the workers' ranges (after the rows were renumbered).  0 or 1001.
int bar_refresh_matrix_view(Environment *env, BarrierWorkspace *ws);
void bar_invert_permutation(Environment *env, const int32_t *perm, int32_t count, int32_t *inverse);

int bar_factor_normal_matrix(Environment *env, BarrierWorkspace *ws);
int bar_solve_normal(Environment *env, BarrierWorkspace *ws, double *v, const double *b);
int bar_solve_normal_flagged(Environment *env, BarrierWorkspace *ws, double *v, const double *b, int *flag);
int bar_solve_normal_pair(Environment *env, BarrierWorkspace *ws, double *va, const double *ba, double *vb,
                          const double *bb);
int bar_solve_forward(Environment *env, SupernodalFactor *factor, double *v);
int bar_solve_forward_pair(Environment *env, SupernodalFactor *factor, double *va, double *vb);
int bar_solve_backward(Environment *env, SupernodalFactor *factor, double *v);
int bar_solve_backward_pair(Environment *env, SupernodalFactor *factor, double *va, double *vb);

#include "barrier/run.h"
// ---------------------------------------------------------------------------
// Entry, presolve-and-solve wrapper, dispatcher and the workspace link

struct Stopwatch;

// The barrier optimizer on a problem: presolve, the barrier, crossover by the
// given method (0 as VRN_PARAM_BARCROSSALG says; -1 or 'n' none; 1, 'O', 'P',
// 'o', 'p' primal; 2, 'D', 'T', 'd', 't' dual; anything else 1292), postsolve
// and the final simplex.  Every parameter it changes is back at its value on
// return.  0 or a status (negative when its message is out).
int bar_optimize(Environment *env, vrnlp *lp, Stopwatch *caller, int crossover);
// The barrier proper on one problem without crossover: presolve unless
// `presolved`, the route (full reductions through a recursive bar_optimize,
// the presolved copy, or the problem itself), postsolve and the stored
// solution.  *near_feasible comes from the barrier loop.  0 or a status.
int bar_presolve_and_solve(Environment *env, vrnlp *lp, int presolved, int *near_feasible, Stopwatch *total);
// One problem into the interior-point code: closed forms without rows or
// without columns, else the LP barrier (or the augmented one), the outcome
// mapped to the status handed back with the barrier's end messages (42 gives
// the numerical-difficulties warning and -42; errors come back negated).
int bar_dispatch(Environment *env, vrnlp *lp, double *x, double *slack, double *dj, double *pi, double *objective,
                 int *primal_feasible, int *dual_feasible, int64_t *iterations, int *near_feasible, int *ratio_flag,
                 double *ratio_lower, double *ratio_upper, double *ratio_rows);
// The outcome of a barrier run as bar_dispatch hands it back: statuses as
// they are (2, 3, 20, 21, 22 become 6 with near_feasible set), the messages
// of 20, 21 and 22 at a nonzero display, 42 as -42 with the
// numerical-difficulties warning, errors negated (the texts of 1001, 1422,
// 1801, 1802 and 1803 on the error channel).
int bar_map_outcome(Environment *env, int outcome, int near_feasible);
// Columns without rows: each column at the minimiser of s·c_j x + ½ s·q_jj x²
// over its bounds (q null without a quadratic part; col_scale multiplies the
// bounds when given); reduced costs s·c_j + s·q_jj x_j.  1, 2 when a cost
// drives a column to an infinite bound, -5002 for a concave term (message on
// the error channel) unless the optimality target accepts it.
int bar_solve_columns_closed_form(Environment *env, int32_t n, int32_t sense, const double *obj, const double *qdiag,
                                  const double *lb, const double *ub, const double *col_scale, double *x, double *dj,
                                  double *objective, WorkCounter *counter);
// Rows without columns: duals 0, slacks b (-b for 'G' in the stored form);
// 1, or 3 when a row cannot hold at 0 within the tolerance.
int bar_solve_rows_closed_form(int32_t m, const char *sense, const double *rhs, double tolerance, double *slack,
                               double *pi, WorkCounter *counter);
// The augmented-system barrier (quadratic objectives that the normal
// equations do not take): the outcome codes of bar_dispatch's table.
int bar_run_augmented_barrier(Environment *env, vrnlp *lp, double *x, double *slack, double *dj, double *pi,
                              double *objective, int *primal_feasible, int *dual_feasible, int64_t *iterations,
                              int *near_feasible);
// Frees the problem's cached workspace, if it holds one.  0.
int bar_release_problem_workspace(Environment *env, vrnlp *lp);
// The cached workspace's best iterate into the problem's scaled space, when
// the problem's scaling is applied, and back when it is removed (the
// problem's scaling code calls both through its barrier services).
void bar_scale_saved_iterate(vrnlp *lp, WorkCounter *counter);
void bar_unscale_saved_iterate(vrnlp *lp, WorkCounter *counter);
