// linear: the LP reductions of presolve — rows, columns, parallel lines,
// dual bounds, the aggregator, sparsification, dependent rows, implied bounds
// and the dual handed to the optimizer — and the mask of the LP presolve's
// reductions.
#pragma once

#include <cstdint>

#include "presolve/records/record.h"

struct Environment;
struct vrnlp;
struct WorkCounter;
struct IndicatorSet;
struct PostsolveRecord;

// Mask bits of the LP reductions (hidden parameter words of mask_lp): a set
// bit switches the reduction off.
enum PresolveLpBit : int {
  kBitDependent = 0, kBitColumns = 2, kBitRows = 3, kBitDupCols = 4, kBitSlack = 5, kBitSingletonRows = 6,
  kBitDominated = 7, kBitColSingletons = 8, kBitForcing = 9, kBitParallelRows = 10,
  kBitRowDualBounds = 16, kBitDualBounds = 13, kBitAggregator = 14,
  kBitQuadraticColumns = 1, kBitCones = 15,
  kBitImpliedRows = 11, kBitSparsify = 12, kBitStrengthen = 17, kBitRelaxBounds = 18,
};
// True when bit `bit` of the LP mask switches its reduction off.
inline bool pre_lp_masked(const PresolveRecord *rec, int bit) { return (rec->mask_lp >> bit) & 1; }

// ---- Reductions (rows.cpp, columns.cpp, parallel.cpp, dual_bounds.cpp)
// Pairs of parallel one-sided rows deferred by the parallel-row search: row
// second[t] is ratio[t] times row first[t] and bounds it from the other side.
struct RangePairList {
  int count;
  int *first;
  int *second;
  double *ratio;
};
// Turns each usable pair into one equality row with a new range column
// (first row's side minus the column, bounds [0, R] or [R, 0]) and removes
// the second row.  0, 1001 or 1012.
int pre_merge_parallel_range_rows(Environment *env, PresolveRecord *rec, RangePairList *pairs);
int pre_remove_empty_and_free_rows(Environment *env, PresolveRecord *rec);
int pre_singleton_rows(Environment *env, PresolveRecord *rec);
int pre_forcing_rows(Environment *env, PresolveRecord *rec);
// Whether an entry in [first, end) of a column not removed (count >= 0) has
// |a| < x or (u - l) |a| < x, x = max(tol, 1e-6): fixing the row's columns
// by such an entry would be numerically meaningless.  5 units per entry.
bool pre_row_has_small_entry(int64_t first, int64_t end, const int *ind, const double *val, const int *col_count,
                             const double *lb, double tol, const double *ub, WorkCounter *counter);
int pre_dominated_columns(Environment *env, PresolveRecord *rec);
int pre_process_column_singletons(Environment *env, PresolveRecord *rec);
int pre_slack_singletons(Environment *env, PresolveRecord *rec);
int pre_row_dual_bounds(Environment *env, PresolveRecord *rec);
int pre_duplicate_columns(Environment *env, PresolveRecord *rec);
int pre_dual_bounds(Environment *env, PresolveRecord *rec);
int pre_find_parallel_vectors(Environment *env, PresolveRecord *rec, int row_mode);

// ---- Aggregator (aggregator.cpp)
// Substitutes columns out through equality rows (and, with allow_inequality,
// through inequality rows in its column phase), rewriting the record's matrix
// copies; lp holds the record.  0, 1001, 1012 or a status of
// pre_report_progress.
int pre_run_aggregator(Environment *env, vrnlp *lp, int allow_inequality);

// ---- Sparsification by multiples of equality rows (sparsify.cpp)
// Adds to rows multiples of equality rows where one multiple removes at least
// two more entries than it brings in (multiples at most 20 in magnitude), in
// queue mode for the equality rows changed since the end-of-pass steps last
// ran; each combination pushes a PK_ROW_COMBINATION record.  Rewrites the
// record's matrix copies (compact afterwards) and queues the changed rows.
// 0, 1001 or 1012.
int pre_sparsify_by_equalities(Environment *env, vrnlp *lp, PresolveRecord *rec);

// The common clean-up of row i after its coefficients changed: its count
// over the active nonzero entries, an empty row removed when its sides hold
// within the feasibility tolerance (a violated one keeps count 0), its
// activity bounds recomputed without outward rounding.  4 units per entry.
void pre_refresh_row(PresolveRecord *rec, int i, WorkCounter *counter);
int pre_sparsify_contained_rows(Environment *env, vrnlp *lp, PresolveRecord *rec, double *effort);
// Equality-row pair reduction.
int pre_pair_equality_rows(Environment *env, PresolveRecord *rec);
// After a reduction has expressed column p through column q by
// a x_p + b x_q = c, moves the indicators from p to q: a binary p hands its
// indicator role (and type 'B') to q, the sign of each turning over when
// x_q falls as x_p rises; an indicator bounding p now bounds q, its bound
// mapped through x_q = c/b - (a/b) x_p and its sense turned over when that
// slope is negative.  The flags of q get the indicator bits of what moved.
// Charges 2 units per indicator scanned.
void agg_rewrite_indicators(IndicatorSet *set, uint32_t *col_flags, char *col_type, int p, int q, WorkCounter *wc,
                            double a, double b, double c);

// ---- Dependent rows (dependent_rows.cpp)
// Removes the equality rows that the factorization finds linearly dependent on
// the other equality rows with a negligible residual; a residual above 100
// times the feasibility tolerance gives 1117.  0, 1117, 1001 or a status of
// the dependency finder or of the problem build.
int pre_dependent_rows(Environment *env, vrnlp *lp, int at_start);

// ---- Implied bounds (implied_bounds.cpp)
// Implied bounds of column j from its active rows, with the column's own
// bounds read from lbv[j], ubv[j] (the row activity bounds must have been
// computed with them); -inf / +inf where no row implies one.  A type other
// than 'C' / 'c' rounds them to integers (tolerance 1e-5); with the lattice
// flag they are rounded onto the column's lattice of reachable values (the
// var-GCD step and offset, when the record has them).  With the optimality
// flag a column whose cost pushes it down (up) is also limited above (below)
// where every row it helps by moving that way is satisfied whatever the other
// columns do; protected columns are left out of that part.
void pre_column_implied_bounds(const PresolveRecord *rec, int j, char type, int lattice, const double *lbv,
                               const double *ubv, double *ilo, double *ihi, int optimality, WorkCounter *counter);
// The columns a bound-based reduction must revisit: with the second queue set
// (the end of a pass) the columns of its queued rows (and, with
// include_columns, its queued columns first), each once; *use_queue 0 (scan
// everything) when there are no queues, when the queued rows number a fifth
// of the rows or more, or when their entries reach a third of the columns.
void pre_collect_queued_columns(PresolveRecord *rec, int include_columns, int *use_queue, int *list, int *count,
                                WorkCounter *counter);
// Implied bounds of the columns (from their rows, starting from their own
// bounds) into iup, ilo.  With *use_queue the columns of the second set's
// queued rows are collected into cols (room for every column), their implied
// bounds computed and the rows to revisit listed in rows (room for every row:
// the queued rows, then the rows of collected columns whose implied bounds
// are tighter than their bounds), *row_count of them; the columns of those
// rows get implied bounds too.  Without queues (or when the collection falls
// back) *use_queue is 0 and every column gets its implied bounds.  src_lo,
// src_up receive the row that gave each implied bound (-1: the column's own).
void pre_compute_implied_bounds(PresolveRecord *rec, double *iup, double *ilo, int *src_up, int *src_lo,
                                int *use_queue, int *cols, int *rows, int *row_count, WorkCounter *counter);

// Strengthened bounds of every column into out_ub, out_lb: infinite bounds are
// first given finite values by propagation over the rows, then each column's
// implied bounds replace looser ones.  Leaves the row activity bounds changed
// (the caller recomputes them).  0 or 1001.
int pre_strengthen_bounds(Environment *env, PresolveRecord *rec, double *out_ub, double *out_lb);
// The end-phase step: strengthened bounds tighter than the column's bounds by
// more than the relaxation become its bounds, kept that relaxation away from
// the implied ones; tags in rec->strengthened_cols.  0, 1001 or 1117.
int pre_apply_bound_strengthening(Environment *env, vrnlp *lp, PresolveRecord *rec);
// Inequality rows that the columns' implied bounds make redundant are removed;
// rows they make infeasible give 1117.  0, 1117 or a column-check status.
int pre_implied_bound_rows(Environment *env, vrnlp *lp);
// Attaches to the presolved problem copies of its bounds in which every bound
// that its rows imply is infinite (alt_lb, alt_ub of its data).  0 or 1001.
int pre_relax_implied_bounds(Environment *env, vrnlp *red);

// ---- The dual handed to the optimizer (dual_form.cpp)
// Sets dual_mode to 1 (form the dual) or -1 from the active sizes and the
// method: the simplex methods get the dual of a reduced LP with at least 5000
// rows and at most a quarter as many columns.  0.
int pre_decide_dual(Environment *env, PresolveRecord *rec);
// Whether the working model can be handed over as its dual: at least one
// active row and column, and no ranged row.
bool pre_dual_formable(const PresolveRecord *rec);
// The row-dual-bound step's removal of a half-bounded cost singleton column j
// at its zero bound (dual formed): a record of kind PK_DUAL_BOUND_COLUMN when
// the column tightened its row's dual bound, else a fixing record.  0 or 1001.
int pre_remove_dual_bound_column(Environment *env, PresolveRecord *rec, int j, bool tightened);
// Builds the dual of the working model as the presolved problem (a
// maximisation; rec->dual_formed = 1) and sets the maps to the reduced
// primal's indices.  0, 1001 or 1012.
int pre_form_dual(Environment *env, vrnlp *lp, PresolveRecord *rec);
