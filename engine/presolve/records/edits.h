// edits: the mixed-integer side of the presolve record — the record services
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

// True for a column on the user's protected list (mark 1): the integer
// reductions leave it in place.  Integer columns the driver marks 2 stay
// open to them.
inline bool pre_column_user_protected(const PresolveRecord *rec, int j) {
  // Members of SOS sets and the columns of indicators are kept in place as
  // well, and so are cone members: their reduced costs carry the cones'
  // multipliers, which the dual arguments of these reductions do not see (a
  // cone member that looks like a free column singleton of a row would fix
  // the row's dual at its cost).
  if (!rec->col_protected) return false;
  const char mark = rec->col_protected[j];
  return mark == PRE_MARK_USER || mark == PRE_MARK_SOS || mark == PRE_MARK_INDICATOR || mark == PRE_MARK_CONE;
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
