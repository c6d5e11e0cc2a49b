// chol: the supernodal Cholesky factor L·D·Lᵀ of a sparse symmetric positive
// (semi)definite matrix M, as the interior-point methods use it.
//
// The matrix is given in the numbering of its rows; an ordering (position ->
// row, `perm`, with its inverse `iperm`) turns it into factor positions.  The
// symbolic analysis (chol_analyze_factor) finds the nonzero structure of L from
// the ordering, groups its columns into supernodes (runs of columns sharing one
// row list), relaxes them, renumbers the positions in post-order and sets up the
// factorization layer (chol_init_factor): panels of at most 112 columns, the
// left-looking update lists, the tasks of the parallel runs and the per-thread
// workers.  chol_factor computes D (the pivots) and the unit lower L panel by
// panel; chol_forward_solve and chol_backward_solve apply L⁻¹ and L⁻ᵀ in factor
// positions (the caller divides by the pivots between the two).
//
// A caller's matrix reaches this area through one plain view (CholMatrixView:
// the columns of A and a row-wise copy for the normal matrix A·Θ·Aᵀ, or the
// columns of a symmetric matrix, dense-column marks, split dense columns) and
// the function pointers of a FactorSource (column provider and the planning
// counts).  Every allocation goes through the environment's allocator.
//
// The fill-reducing orderings and their control (ordering.h), the indefinite
// factor of a problem's Q (q_factor.h), the supernodal L·D·Lᵀ factorization of
// the indefinite augmented system (indef.h) and the QP barrier's augmented
// factor with its symbolic analysis (augfactor.h) are part of this face.
#pragma once

#include <cstdint>

#include "chol/augfactor.h"
#include "chol/q_factor.h"
#include "chol/indef.h"
#include "chol/ordering.h"

struct Environment;
struct WorkCounter;
struct FactorWorkerState;
struct FactorSource;
struct SupernodalFactor;
struct OutOfCoreStore;

// Matrix kinds of the symbolic analysis: CHOL_KIND_NORMAL, CHOL_KIND_Q and
// CHOL_KIND_CONE (ordering.h), the kind letters 'b', 'q' and 'c'.

// Kind 'c': appends to gather[*count ...] every factor position p > i of the
// entries of the matrix's column at position i (row perm[i]) whose mark is not
// i, setting mark[p] = i; a row without a position (iperm −1) takes no part.
using CholPatternFn = void (*)(const void *context, int32_t i, const int32_t *perm, const int32_t *iperm,
                               int32_t *gather, int32_t *mark, int32_t *count, WorkCounter *counter);

// The caller's matrix.  For kind 'b' the structure of M is that of A·Aᵀ over the
// columns whose dense mark is 0 (plus the diagonal); for kind 'q' it is the
// pattern of the symmetric matrix whose columns the view holds (both triangles
// or either one: entries of a column at positions below it are used); for
// kind 'c' the caller's `pattern` gives each column's structure.
struct CholMatrixView {
  int32_t num_rows;         // m: rows of A (kind 'q': the order of the matrix)
  int32_t num_cols;         // columns of A (kind 'q': equal to num_rows)
  const int64_t *col_beg;   // column starts, num_cols + 1 entries
  const int32_t *col_ind;   // row index of each entry
  const double *col_val;    // entry values (may be null when only the structure is used)
  const int64_t *row_beg;   // kind 'b': row-wise copy, starts of the m rows (m + 1 entries)
  const int32_t *row_ind;   // kind 'b': column index of each entry of the row-wise copy
  const int8_t *dense_mark; // per column of A: nonzero leaves it out of A·Aᵀ (or null)
  int32_t num_split;        // split dense columns: extra vertices m .. m + num_split - 1
  int32_t split_mode;       // 1: split vertices last, as a dense trailing block; 2: ordered
  const int64_t *split_beg; // split column t's rows: split_ind[split_beg[t] .. split_beg[t+1]-1]
  const int32_t *split_ind; // row indices of the split columns
  int32_t dense_extension;  // 1: tiny pivots of panels touching a split vertex are regularised
  CholPatternFn pattern;    // kind 'c': the structure of a column (required)
  const void *pattern_context;   // kind 'c': what `pattern` reads
};

// Writes column j (a factor position) of the matrix being factored into the
// dense vector x at factor positions: the diagonal at x[j], the entries below at
// their positions (only positions j and below are read back).
using CholColumnFn = void (*)(const FactorSource *src, int32_t j, double *x, WorkCounter *counter);
// The planning counts of the formation of M: the estimated flops, and the work
// per matrix row added into `work` (factor positions).
using CholFlopsFn = double (*)(const CholMatrixView *view, WorkCounter *counter);
using CholRowWorkFn = void (*)(const CholMatrixView *view, const int32_t *iperm, double *work,
                               WorkCounter *counter);

// What a caller hands to chol_factor (and the counts to chol_init_factor).
struct FactorSource {
  void *workspace;                 // the caller's workspace (opaque here), or null
  SupernodalFactor *factor;        // the factor to fill
  const CholMatrixView *matrix;    // the caller's matrix view
  const void *q_part;              // Q-matrix part (selects the shifted block factorization)
  double scale;                    // scale of the Q-matrix provider
  double q_unit;                   // Q-matrix part: the size its zero and sign levels are relative to
                                   // (its largest diagonal magnitude; 0 reads as 1)
  const void *cone_part;           // cone part (selects the shifted block factorization)
  const int32_t *index;            // index array of the column providers
  CholColumnFn column;             // column provider (required by chol_factor)
  CholFlopsFn count_flops;         // formation estimate, or null (computed from the view)
  CholRowWorkFn row_work;          // per-row formation work, or null (computed from the view)
  void *user;                      // the provider's own data
  int32_t aux_kind;                // dense-column descriptor kind (1: a zero diagonal becomes 1e-8)
  int32_t aux_mode;                // dense-column descriptor mode
};

// The supernodal factor record.  Positions are factor positions 0..dim-1.
struct SupernodalFactor {
  int32_t dim;                 // order of the factor
  int32_t num_rows;            // m: rows of the matrix numbering (split vertices lie beyond)
  int32_t threads;             // T: the number of workers the per-thread storage was made for
  double *values;              // values of L, panel blocks at their column offsets (32-byte aligned)
  int32_t **col_rows;          // per column: its rows inside its supernode's row list
  int32_t *col_count;          // entries of each column of L, diagonal included
  int64_t *col_start;          // start of each column's values (dim + 1 entries)
  int32_t *snode_link;         // first column: the supernode's last column; others: the first
  int64_t *update_start;       // per panel first column: start of its update list (dim + 1)
  int32_t *update_src;         // per update: the source panel's first column
  int32_t *update_pos;         // per update: position in the source's row list of its first row
  double *pivots;              // the diagonal D; 0 marks a dependent (zeroed) pivot
  double *diag_ref;            // the assembled diagonal before elimination
  int64_t nnz;                 // entries of L (sum of the column counts)
  double flops;                // sum of the squared column counts
  int32_t *perm;               // position -> row (max(dim, m) entries)
  int32_t *iperm;              // row -> position (max(dim, m) entries)
  double pivot_ratio;          // largest over smallest nonzero |pivot| of the last factorization
  double min_pivot;            // smallest pivot of the last factorization; 1e75 before one
  int32_t num_negative_pivots; // pivots below -1e-6 (|diagonal| + 1)
  int32_t num_zero_pivots;     // pivots set to 0 as dependent
  double q_dropped;            // factor of s·Q: the largest magnitude by which L·D·Lᵀ leaves s·Q (a zero
                               // pivot's candidate or an entry below it, or the raise of a pivot; 1e300
                               // where the row-oriented block did not measure what it dropped)
  int32_t *panel_map;          // the supernode map after splitting into panels
  int32_t *task_start;         // T > 1: first column of each task
  int32_t *task_end;           // T > 1: end column of each task
  int32_t *done;               // T > 1: per panel first column, 0 / 1 done / -1 abandoned
  int32_t memory_emphasis;     // 1: the memory-emphasis parameter was set at creation
  int32_t *rel_index;          // per-thread relative index, T slices of dim
  int32_t *scratch_index;      // per-thread scratch index, T slices of dim + 1
  double *scratch_values;      // per-thread dense scratch, T slices of G (32-byte aligned)
  int64_t dense_scratch_len;   // G
  FactorWorkerState *workers;  // the per-thread records (chol_init_factor)
  OutOfCoreStore *ooc;         // memory emphasis: the on-disk store of the values (else null)
  // Rank-one updates in product form (columns kept out of the sparse matrix):
  // slot k holds w = L⁻¹a over its nonzero positions and the coefficients β.
  int32_t num_updates;         // updates held (0 after each numeric factorization)
  int32_t max_updates;         // update slots
  int64_t *update_capacity;    // per slot: entries its arrays can hold
  int64_t *update_len;         // per slot: entries in use
  int32_t **update_index;      // per slot: positions where w is nonzero, ascending
  double **update_w;           // per slot: w at those positions
  double **update_beta;        // per slot: β at those positions
};

// Creates an empty factor for m rows and dim positions with per-thread storage
// for T threads, stored into *holder (left there on failure for chol_free_factor).
// 0 or 1001.
int chol_create_factor(Environment *env, SupernodalFactor **holder, int32_t m, int32_t dim, int32_t threads);
// Frees the factor and clears the holder; nothing for a null holder word.
void chol_free_factor(Environment *env, SupernodalFactor **holder);

// The symbolic analysis: the caller has filled factor->perm (position -> row,
// dim entries; with split mode 1 only the first dim - num_split).  Fills the
// structure, renumbers perm/iperm by the supernodal post-order, allocates the
// values and calls chol_init_factor with `src` (counts, may be null).  With
// `print` the statistics go to the results channel (VRN_PARAM_BARDISPLAY > 0).
// 0, 1001 or the set-up's status.
int chol_analyze_factor(Environment *env, SupernodalFactor *factor, const CholMatrixView *view, int kind,
                       int print, const FactorSource *src);

// The symbolic analysis of a factor of Q (created for nq positions) over Q's
// nq quadratic columns `list` (column-form arrays beg, cnt, ind, or beg null
// for a diagonal Q; pos the position map): perm holds the fill-reducing order
// (position -> list place) on entry and, with iperm, the order renumbered by
// the supernodal post-order on return.  The statistics are printed as the
// barrier display asks.  0 at once for nq <= 0; 0, 1001 or the set-up's status.
int chol_analyze_q_factor(Environment *env, SupernodalFactor *factor, int32_t nq, const int32_t *list,
                         const int64_t *beg, const int32_t *cnt, const int32_t *ind, const int32_t *pos, int32_t *perm,
                         int32_t *iperm);

// Prepares (or resizes to T threads) the factorization layer of an analysed
// factor.  src may be null (no formation counts).  0, 1001, 1234, 1809, 1810.
int chol_init_factor(Environment *env, const FactorSource *src, SupernodalFactor *factor, int32_t threads);
// Frees the worker records and clears the word.
void chol_free_factor_structure(Environment *env, FactorWorkerState **workers);

// The numeric factorization of src->factor on its workers.  0, 1001 or the
// termination poll's status.
int chol_factor(FactorSource *src, WorkCounter *counter);
// The same after resetting the factor's pivot statistics (pivot ratio, smallest
// pivot, negative and zero pivots); nothing is factored when the factor has no
// rows.  0, 1001 or the termination poll's status.
int chol_factor_prepared(FactorSource *request, WorkCounter *counter);

// Solves L y = x (forward) and Lᵀ x = y (backward) in place, in factor
// positions; the pair forms do the same for two vectors in one pass.  0 or 1001.
int chol_forward_solve(Environment *env, SupernodalFactor *factor, double *x);
int chol_forward_solve_pair(Environment *env, SupernodalFactor *factor, double *x, double *y);
int chol_backward_solve(Environment *env, SupernodalFactor *factor, double *x);
int chol_backward_solve_pair(Environment *env, SupernodalFactor *factor, double *x, double *y);

// The paired path of the vector kernels may be used (always 1 here).
int chol_default_paired_kernel();

// The dense kernels' dot products in 256-bit registers where the processor
// has them (the default), or in two-wide lanes only (on = 0).  Both forms give
// the same bits; the switch is for comparing them.  Returns whether the wide
// form is in use afterwards.
int chol_set_wide_lanes(int on);

// The formation counts computed from a view (the defaults of a FactorSource).
double chol_view_formation_flops(const CholMatrixView *view, WorkCounter *counter);
void chol_view_row_work(const CholMatrixView *view, const int32_t *iperm, double *work, WorkCounter *counter);

// The column provider of the factor of s·Q over a problem's quadratic columns:
// the FactorSource's Q-matrix part is the problem's QpData, its scale s, and
// the factor's order maps positions to places in Q's list of quadratic
// columns.  Writes column j of s·Q at factor positions into x and returns s;
// chol_q_column is the same as a CholColumnFn.
double chol_load_scaled_column(const FactorSource *src, int32_t j, double *x, WorkCounter *counter);
void chol_q_column(const FactorSource *src, int32_t j, double *x, WorkCounter *counter);

// Copies column j of the finished factor: *count entries, rows and values, the
// first value being the pivot d_j.  Rows and values need col_count[j] entries.
void chol_get_factor_column(const SupernodalFactor *factor, int32_t j, int32_t *count, int32_t *rows,
                            double *values, WorkCounter *counter);
