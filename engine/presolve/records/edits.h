// premip: the mixed-integer side of the presolve record — the record services
// the integer reductions share (column types, integer counts per row, the
// progress test, coefficient changes that keep both matrix copies in step,
// the sense and right-hand side of a two-sided row, bound tightening and
// fixing, the row routines) and the declarations of every record-level
// reduction the mixed-integer presolve driver (mip/presolve/road.cpp) calls.
//
// A reduction takes the environment first, then the problem or its record,
// and answers 0 to go on or a status that ends the presolve (1001, 1117,
// 1118, 1101, or a status of a routine it calls).  Reductions whose work is
// measured against the problem size add their share of the budget used (at
// most 1 per call) to the caller's effort cell.
#pragma once

#include <cstdint>

#include "presolve/records/record.h"

struct Environment;
struct vrnlp;
struct Stopwatch;
struct WorkCounter;
struct IndicatorSet;

// ---------------------------------------------------------------------------
// Mask bits of the mixed-integer reductions: word 0 (hidden MIP parameter
// 2189), word 1 (hidden MIP parameter 2200).  A set bit switches the step off.
enum PresolveMipBit : int {
  PMB_DEPENDENT = 0, PMB_FREE_QUAD = 1, PMB_COLUMNS = 2, PMB_ROWS = 3, PMB_LP_LOOP = 4, PMB_FREE_SINGLETONS = 5,
  PMB_INTEGRALITY = 6, PMB_DUAL_COLUMNS = 7, PMB_COL_SINGLETONS = 8, PMB_FORCING = 9, PMB_LP_LOOP_ROWS = 10,
  PMB_SPARSIFY_EQ = 12, PMB_DUAL_BOUNDS = 13, PMB_AGGREGATOR = 14, PMB_QC = 15, PMB_ROW_BOUNDS = 20,
  PMB_LATTICE_ROUND = 21, PMB_COEF_STRENGTHEN = 22, PMB_MAKE_BINARY = 23, PMB_BINARY_SQUARES = 24,
  PMB_ROW_SCALING = 25, PMB_LATTICE_EQ = 26, PMB_LATTICE_LOCKED = 27, PMB_SINGLETON_INT_ROWS = 28,
  PMB_COEF_TIGHTEN = 29, PMB_COEF_LP = 30, PMB_SWITCHED_ROWS = 31, PMB_SOS = 32, PMB_INDICATORS = 33,
  PMB_PROBE = 34, PMB_CONTAINED_ROWS = 35, PMB_SUBSET_ROWS = 36, PMB_CLIQUE_BOUNDS = 37,
  PMB_DOMINATED_COLUMNS = 38, PMB_SINGLETON_DUAL_BOUNDS = 39, PMB_SWITCH_AGGREGATE = 40, PMB_PAIR_ROWS = 41,
  PMB_TWO_VALUE = 42, PMB_CLIQUES = 43, PMB_CLIQUE_ROWS = 44, PMB_DOMINATED_BINARIES = 45, PMB_KNAPSACK_LIFT = 46,
  PMB_HYDRAULIC = 47, PMB_IMPLIED_TIGHTEN = 48, PMB_SNAP = 49, PMB_INDICATOR_PRESOLVE = 50,
  PMB_BINARY_PRODUCTS = 51, PMB_PARALLEL_INT_AGG = 52,
  // Second word.
  PMB2_TRANSITIVE = 12, PMB2_SINGLETON_DUAL_FIX = 14, PMB2_PARITY = 15,
};
// True when bit b of mask word w (0 or 1) switches its step off.
inline bool pre_mip_masked(const PresolveRecord *rec, int w, int b) { return (rec->mask_mip[w] >> b) & 1u; }

// ---------------------------------------------------------------------------
// Column types and counts

// True for a column whose values must be integral ('B', 'I', and the other
// letters except 'C' and 'c'); false for every column of a continuous record.
inline bool pre_col_is_integer(const PresolveRecord *rec, int j) {
  return rec->col_type && rec->col_type[j] != 'C' && rec->col_type[j] != 'c';
}
// Column-flag bits of the indicator group: the column is named by an
// indicator, raising it can break one, lowering it can.
constexpr uint32_t PRE_FLAG_INDICATOR_BITS = 0x7000u;

// After a reduction has expressed column p through column q by
// a x_p + b x_q = c, moves the indicators from p to q: a binary p hands its
// indicator role (and type 'B') to q, the sign of each turning over when
// x_q falls as x_p rises; an indicator bounding p now bounds q, its bound
// mapped through x_q = c/b - (a/b) x_p and its sense turned over when that
// slope is negative.  The flags of q get the indicator bits of what moved.
// Charges 2 units per indicator scanned.
void agg_rewrite_indicators(IndicatorSet *set, uint32_t *col_flags, char *col_type, int p, int q, WorkCounter *wc,
                            double a, double b, double c);

// True for a column on the user's protected list (mark 1): the integer
// reductions leave it in place.  Integer columns the driver marks 2 stay
// open to them.
inline bool pre_column_user_protected(const PresolveRecord *rec, int j) {
  // Members of SOS sets and the columns of indicators are kept in place as well.
  if (!rec->col_protected) return false;
  const char mark = rec->col_protected[j];
  return mark == PRE_MARK_USER || mark == PRE_MARK_SOS || mark == PRE_MARK_INDICATOR;
}
// Rebuilds row_int_count: per active row the number of its active columns
// that are not continuous.  Work 1 per two rows, 3 per entry, 2 per column.
void pre_count_integer_columns_per_row(PresolveRecord *rec, WorkCounter *counter);

// The progress counters of the record at one moment.
struct PresolveSnapshot {
  int64_t rows_removed, cols_removed, other_major;  // the major counters (other: their sum)
  int64_t bound_changes, coefs_changed, substitutions;
};
// The sum of the record's further structural counters (major_counts).
inline int64_t pre_other_major(const PresolveRecord *rec) {
  return static_cast<int64_t>(rec->major_counts[0]) + rec->major_counts[1] + rec->major_counts[2];
}
void pre_take_snapshot(const PresolveRecord *rec, PresolveSnapshot *snap);
// 1 when the substitutions or bound improvements grew past the snapshot, or
// the rows removed, columns removed or further structural counts differ.
int pre_changed_since(const PresolveRecord *rec, const PresolveSnapshot *snap);
// The stall test of the driver's loops: a major change resets *stall and
// answers 0; nothing changed at all answers 1; only bounds or coefficients
// changed counts one more stall and answers 1 once the count exceeds limit.
int pre_progress_stalled(const PresolveRecord *rec, int64_t rows_removed, int64_t cols_removed, int64_t other_major,
                         int64_t bound_changes, int64_t coefs_changed, int limit, int *stall);

// ---------------------------------------------------------------------------
// Rows

// The one-sided view of a two-sided row: 'L' (rhs the upper side), 'G' (rhs
// the lower side), 'E' (both sides equal) or 'R' (ranged: rhs the lower side,
// *range the width; other senses give 0 there).  range may be null.
char pre_row_sense_rhs(const PresolveRecord *rec, int i, double *rhs, double *range);

// Changes the coefficient of column j in row i from old_value to new_value in
// both matrix copies, moving the row's activity bounds with it.  A new value 0
// stays in both copies as a zero entry (the active counts unchanged, no
// activity contribution) and sets rec->zero_entries: the caller compacts the
// copies (pre_compact_matrix) before other reductions run.  Counts one
// coefficient change and queues the row and the column with their neighbours.
// The entry must exist.
void pre_chg_row_coef(PresolveRecord *rec, int i, int j, double old_value, double new_value, WorkCounter *counter);
// Compacts the column-wise copy in place (drops entries of magnitude 1e-13
// or less) and rebuilds the row-wise copy from it over the active columns;
// the active counts and the integer counts per row are recounted.  0 or 1001.
int pre_compact_matrix(Environment *env, PresolveRecord *rec);

// Parallel integer columns (preparint.cpp): equal pairs fixed where one can
// take the other's units, groups of integral ratios aggregated into a new
// integer column with its linking equality (and, with hidden parameter 2145
// at 2 and up, rows rewritten onto it; mask bit 52 switches the aggregation
// off).  0, 1001 or a fixing's status.
int pre_parallel_integer_columns(Environment *env, PresolveRecord *rec);
// Keeps the row-wise copy as loaded with the record before the first change
// of a coefficient (postsolve computes the original rows' activities from
// it).  0 or 1001.
int pre_keep_loaded_rows(Environment *env, PresolveRecord *rec);

// Appends k empty rows of the given sense ('L', 'G' or 'E') and right-hand
// side (the new rows orig_rows .. orig_rows + k - 1, active with no entries;
// the per-row arrays grow to exactly the rows used).  The rows as loaded are
// kept first.  0 or 1001.
int pre_add_rows(Environment *env, PresolveRecord *rec, int k, char sense, double rhs);
// Appends k empty columns of the given type, objective (minimisation form)
// and bounds.  0, 1001, 1012 (too many columns) or 1003 (an integer type on
// a record without column types).
int pre_add_columns(Environment *env, PresolveRecord *rec, int k, char type, double objective, double lower,
                    double upper);
// Room for k more entries beyond the end of both matrix copies.  0 or 1001.
int pre_reserve_nonzeros(Environment *env, PresolveRecord *rec, int64_t k);

// Whether substituting an integer column out through a row keeps it
// integral: with pivot a (the column's coefficient) and right-hand side b,
// b / a and every other coefficient divided by a are integral (tolerance
// 1e-10, divided by |a| when |a| > 1) and every column of the row with a
// positive count is integer.  types null: every column continuous.  2 work
// units per entry examined.
bool pre_row_integral_for_column(int count, const int *cols, const double *vals, const int *col_counts,
                                 const char *types, WorkCounter *counter, double a, double b);

// The presolve message gate: prints on the results channel when messages are on.
void pre_message(Environment *env, const PresolveRecord *rec, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Queues row i (or column j) and its neighbours.
void pre_queue_neighbours(PresolveRecord *rec, int index, int is_column, int skip_self);
// Removes row i (no record: a removed row is basic with dual 0 in postsolve
// unless a record says otherwise).
void pre_remove_row(PresolveRecord *rec, int i);
// The common clean-up of row i after its coefficients changed: its count
// over the active nonzero entries, an empty row removed when its sides hold
// within the feasibility tolerance (a violated one keeps count 0), its
// activity bounds recomputed without outward rounding.  4 units per entry.
void pre_refresh_row(PresolveRecord *rec, int i, WorkCounter *counter);
// The transpose of a matrix given by major begin and end arrays: minor
// counts, begin = their prefix sums (minor_beg_out holds minors + 1
// entries), entries scattered in major order (each minor line lists its
// majors in increasing order).  With minor_counts, every minor whose count
// is 0 or more gets its number of entries; with count_copy_out the counts
// are copied there.  vals and vals_out may be null together.
void pre_transpose_counted(int majors, int minors, const int64_t *major_beg, const int64_t *major_end,
                           const int *minor_ind, const double *vals, int *minor_counts, int64_t *minor_beg_out,
                           int64_t *minor_end_out, int *count_copy_out, int *major_out, double *vals_out,
                           WorkCounter *counter);
// Activity bounds of every active row from scratch.
void pre_compute_row_activity_bounds(PresolveRecord *rec);
// Rebuilds the column-wise copy from the row-wise one (entries of rows
// i in row_beg[i] .. row_end[i], row_end null for row_beg[i + 1]), then the
// row-wise copy from it through pre_compact_matrix.  0 or 1001.
int pre_rebuild_from_rows(Environment *env, PresolveRecord *rec, const int64_t *row_end);

// Installs new compact rows rb (rows + 1), ri, rv (ownership passes to the
// record, also on failure) as the row-wise copy, the column-wise copy built
// from them; the copy as loaded stays with the record.  0 or 1001.
int pre_install_rows(Environment *env, PresolveRecord *rec, int64_t *rb, int *ri, double *rv);
// Copies rows 0 .. m-1 as they stand (the nonzero entries of active columns;
// an inactive row keeps no entries) into the compact arrays rb, ri, rv that
// pre_install_rows takes; returns the entry count written and adds the work
// of the copy to *work.  rb[m] is left to the caller, who may append rows.
int64_t pre_copy_active_rows(const PresolveRecord *rec, int m, int64_t *rb, int *ri, double *rv, uint64_t *work);

// The values of the removed columns that the record fixed, read from its
// own records while it is still changing (the fixing records of its stack,
// then the fixings of the definition list), 1e75 for every other column;
// out has a slot per working column.
void pre_removed_column_values(const PresolveRecord *rec, double *out, WorkCounter *counter);

// Row routines of the integer reductions.
// Compacts row i (drops inactive columns and zero entries; the column-wise
// copy keeps them until the next pre_compact_matrix), recounts its integer
// columns and stably sorts its entries by decreasing |(ub - lb) * a|.
void pre_sort_row_by_range(PresolveRecord *rec, int i, WorkCounter *counter);
// Row i's activity bounds from the current column bounds as plain values:
// 1e20 / -1e20 when a term is infinite.
void pre_row_activity_from_bounds(const PresolveRecord *rec, int i, double *maximum, double *minimum,
                                  WorkCounter *counter);
// Recomputes row i's four activity fields with every bound rounded outward.
void pre_recompute_row_activity(PresolveRecord *rec, int i, WorkCounter *counter);

// ---------------------------------------------------------------------------
// Columns

// Tightens column j's bounds to lo, hi where they are tighter (clamped to
// +-1e20, never loosened), rounded onto the column's lattice and, for an
// integer column, to integers; moves the activity bounds and queues the
// neighbours; each bound moved adds 1 to *count (may be null) and to the
// bound improvements.  row: the implying row or -1 (informational); flag 0.
// Crossing bounds give 1117 with "Bound infeasibility column '%.255s'.\n".
int pre_tighten_column_bounds(Environment *env, PresolveRecord *rec, int j, int row, int flag, int64_t *count,
                              double lo, double hi);
// Sets one bound ('L' lower, 'U' upper) of column j, moving the activity
// bounds and queueing the neighbours; one bound improvement.
void pre_set_column_bound(PresolveRecord *rec, int j, char which, WorkCounter *counter, double value);
// Removes column j fixed at its lower bound (mode 0), upper bound (mode 1) or
// 0 (mode 2) from its rows: the value moves into the row sides and the
// objective constant and the column leaves the activity bounds.  The
// postsolve record goes first (pre_remove_with_record, or pre_fix_column).
// A column already removed is left alone.
// 1101 for an infinite bound ("Column '%.255s' set to infinite %s bound."),
// else 0.
int pre_fix_column_at_bound(Environment *env, PresolveRecord *rec, int j, int mode);
// Records that column j is fixed at x.  A column of the problem as loaded
// (root record) whose value is within 1e-10 of its lower bound at setup gets
// map code -1 and that exact lower bound, else within 1e-10 of its upper
// bound -2 and that upper bound, and no record; any other column or value
// gets -3 and a compact record {j, x} on the definition list.  Codes -5 and
// -8 stay, with the record.  0 or 1001 (code -3 may already be written).
int pre_fix_column(Environment *env, PresolveRecord *rec, int j, double x);
// The largest absolute coefficient of column j over its active rows.
double pre_max_column_coefficient(const PresolveRecord *rec, int j, WorkCounter *counter);

// ---------------------------------------------------------------------------
// The record-level reductions the driver calls (owners in engine/presolve/).

// Row bound strengthening; may switch the record's bound strengthening off.
int pre_strengthen_bounds_from_rows(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
// Coefficient strengthening of rows with integer columns.
void pre_strengthen_coefficients(PresolveRecord *rec, WorkCounter *counter);
// Integer columns taking only two values become binaries (0 or 1001).
int pre_two_value_columns_to_binary(Environment *env, PresolveRecord *rec);
// Lifting of all-binary knapsack inequality rows (0 or 1001).
int pre_lift_binary_knapsacks(Environment *env, PresolveRecord *rec);
// Removal of implication rows implied transitively by two others.
int pre_remove_transitive_implications(Environment *env, PresolveRecord *rec);
// Scaling of all-integer rows to integral coefficients, rhs rounding (0, 1117).
int pre_scale_integer_rows(Environment *env, vrnlp *lp);
// Dual fixing of singleton columns.
int pre_fix_singleton_columns_by_dual(Environment *env, vrnlp *lp);
// SOS reductions.
int pre_reduce_sos(Environment *env, vrnlp *lp, PresolveRecord *rec);
// Clique-aware implied bounds; protect keeps the bounds of short columns in
// equality rows; effort: the caller's accumulator.
int pre_clique_implied_bounds(Environment *env, vrnlp *lp, int protect, double *effort);
// Records a changed matrix entry (row, column) in the record's change queues.
void pre_note_coefficient_change(PresolveRecord *rec, int row, int column);
// Fixing of rows over singleton integer columns.
int pre_fix_singleton_integer_rows(Environment *env, vrnlp *lp);
// Disaggregation of rows switched by a binary; rows added go to
// major_counts[1].
int pre_disaggregate_switched_rows(Environment *env, PresolveRecord *rec, int row_length_limit, int objective_test,
                                   int strict);
// Dual bound tightening from singleton columns: *count bounds moved, or -1
// when there are too few singleton columns to try.
int pre_dual_bounds_from_singletons(Environment *env, PresolveRecord *rec, int *count);
// Lattice detection from equality rows and for locked columns.
int pre_vargcd_detect_equalities(Environment *env, PresolveRecord *rec, int all_rows);
int pre_vargcd_detect_inequalities(Environment *env, PresolveRecord *rec, int all_rows);
// Every lattice pair of the record set from its column types.
void pre_vargcd_reset_from_types(Environment *env, PresolveRecord *rec);
// Coefficient tightening of inequality rows.
void pre_coef_tighten(PresolveRecord *rec, WorkCounter *counter);
// Dominated binaries (closing) and dominated columns (first pass of a series).
int pre_fix_dominated_binaries(Environment *env, PresolveRecord *rec);
int pre_fix_dominated_columns(Environment *env, PresolveRecord *rec);
// The weak locks of the dominated-column test: a <= side (>= side) stays
// satisfied after giving up a column's coefficient magnitude abs_a; false
// whenever the activity bound has an infinite term.
bool pre_weak_le_lock(int max_inf, double max_act, double rhs, double abs_a);
bool pre_weak_ge_lock(int min_inf, double min_act, double rhs, double abs_a);
// Binary terms of a quadratic objective (prebinterms.cpp).  The diagonal
// term of a binary column whose Q column holds nothing else (with the
// separable form: every binary's) moves into its linear cost (x² = x).
void pre_linearize_binary_squares(vrnlp *lp, PresolveRecord *rec, WorkCounter *counter);
// Every product of a binary with a column of finite bounds becomes a new
// column tied to its factors by the two McCormick rows on the side the
// objective pushes against; diagonal terms of those binaries move into the
// linear cost.  0, 1001 or a status of the record's growth or compaction.
int pre_linearize_binary_products(Environment *env, vrnlp *lp, PresolveRecord *rec);
// The postsolve record of product column w = x_k x_j.  0 or 1001.
int pre_record_product_column(Environment *env, PresolveRecord *rec, int w, int k, int j);
// Binary-switched equality aggregation.
int pre_switch_aggregate(Environment *env, PresolveRecord *rec);
// Row-subset dominance (row substitution) and sparsification by contained
// equality rows (column substitution), each adding to its effort cell.
int pre_row_subset_dominance(Environment *env, vrnlp *lp, PresolveRecord *rec, double *effort);
int pre_sparsify_contained_rows(Environment *env, vrnlp *lp, PresolveRecord *rec, double *effort);
// Equality-row pair reduction.
int pre_pair_equality_rows(Environment *env, PresolveRecord *rec);
// Row strengthening by the cliques other rows imply (hidden 1091).
int pre_strengthen_by_cliques(Environment *env, PresolveRecord *rec);

// ---------------------------------------------------------------------------
// The driver

// The reductions of the mixed-integer presolve that work on the MIP structure
// records (cliques, probing, implications, sub-problems) live above presolve;
// the caller hands them down.  A null entry skips its step.
struct PresolveMipSteps {
  int (*probe)(Environment *env, vrnlp *lp, int incremental, double *effort);   // probing
  int (*clique_presolve)(Environment *env, vrnlp *lp);                          // clique reduction
  int (*strengthen_by_cliques)(Environment *env, PresolveRecord *rec);           // final substitution
  int (*hydraulic_lifting)(Environment *env, PresolveRecord *rec);               // lifting by sub-problems
  int (*coef_reduce_lp)(Environment *env, PresolveRecord *rec);                  // coefficient LP
  int (*bound_aggregation)(Environment *env, vrnlp *lp, PresolveRecord *rec, Stopwatch *sw);   // links substituted
  int (*parity_links)(Environment *env, vrnlp *lp);                             // parity-link reduction
  int (*symmetry)(Environment *env, vrnlp *lp, PresolveRecord *rec, Stopwatch *sw);   // symmetry step
};
// 1 when remaining < (1 - fraction) original: the presolve removed the
// fraction of the columns.
int pre_reduced_enough(int original, int remaining, double fraction);
// 1 when the mixed-integer presolve in this mode copies lp unreduced at once:
// mode 2 on a problem with range columns and without indicator or general
// constraints or semi-continuous or semi-integer columns (the presolved
// problem then takes lp's basis when VRN_PARAM_ADVIND is on).
int pre_mip_unreduced_copy(const vrnlp *lp, int mode, WorkCounter *counter);
// The mixed-integer presolve of lp (mode 0 or 1 ordinary, 2 the record and
// presolved problem without reductions; fraction: the bound-aggregation cell
// or null).  0 with the record on lp (its presolved problem null when
// everything was eliminated, or when a presolve of mode 0 or 1 changed
// nothing and left no record), or a status with no record left.
int pre_run_mip_presolve(Environment *env, vrnlp *lp, int mode, double *fraction, const PresolveMipSteps *steps);

// Statistics of the driver's steps for a benchmark: per step its name, calls,
// seconds and the rows, columns, bounds and coefficients it changed.  A table
// given here (capacity entries, *count filled) collects every later run in
// the process until it is taken back with a null table; not for concurrent
// presolves.
struct PresolveMipStepStat {
  const char *name;
  int64_t calls;
  double seconds;
  int64_t rows, cols, bounds, coefs;
};
void pre_mip_collect_stats(PresolveMipStepStat *table, int capacity, int *count);

// ---------------------------------------------------------------------------
// Indicators (presolve/preivar.cpp)

// Copies the problem's set into the record (entries with a skip flag
// dropped), indexes it, makes every indicator column binary when make_binary
// is set, and sets the indicator bits of the column flag words.  0 or 1001.
int pre_setup_indicators(Environment *env, PresolveRecord *rec, const IndicatorSet *source, int make_binary);
// The indicator reduction loop: passes until one fixes no indicator column.
// 0, 1117 ("Infeasible indicator constraint" when messages are on), or the
// status of a fixing.
int pre_indicator_loop(Environment *env, PresolveRecord *rec);
// The indicator pass of the mixed-integer presolve on lp's record: entries
// settled by the bounds of their columns, state-4 entries turned into bounds,
// then the reduction loop and the column bits again.
int pre_mip_indicator_pass(Environment *env, vrnlp *lp);
// The presolved problem's set from the record's live entries (columns and
// rows mapped by col_map and row_map): small big-M entries and pairs become
// rows of the presolved problem, enforced entries bound rows; a linearized
// entry that stays in the set is linked to its own row.  0, 1001 or the
// status of the row adder or of making the presolved problem consistent.
int pre_build_presolved_indicators(Environment *env, vrnlp *lp, vrnlp *presolved, const int *col_map,
                                   const int *row_map);
// Big-M rows to indicators (when hidden parameter 2096 is at most 5e74): in a
// one-sided row with an integer column whose binary entry a z exceeds the
// larger of that limit and the row's redundancy, a z becomes a new
// continuous column s on [min(a, 0), max(a, 0)] with an indicator that
// forces s = a z.  0, 1001 or a status of the record's growth.
int pre_bigm_rows_to_indicators(Environment *env, vrnlp *lp, PresolveRecord *rec);
