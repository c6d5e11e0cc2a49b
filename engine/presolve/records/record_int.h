// record_int: the inside of the LP presolve — the postsolve records with their
// chunked pool, and the services the reductions share.  Only presolve's own
// files include it; the presolve record itself is in record.h.
//
// The working model of a presolve run is held in the record as
//     min  c'x + offset   s.t.  row_lo <= A x <= row_hi,  lb <= x <= ub
// with c' = objsen * c (minimisation form); a bound of magnitude 1e20 or more
// is infinite.  The matrix is kept twice (column-wise and row-wise).  The
// reductions never change coefficients, they only deactivate entries by
// removing rows and columns; the aggregator alone rewrites both copies (rows
// combined with pivot rows), after which each copy holds exactly the active
// entries, rows still in column order.  row_active[i] / col_active[j] count the
// active entries of a row / column; a negative count marks a removed row or
// column.
//
// Every reduction that removes something pushes a postsolve record on a stack
// (newest first) holding what it needs to undo itself: the entries of the row
// or column among the items active at the time of the removal, and the values
// that changed.  Postsolve walks the stack newest first.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <atomic>
#include <cstdint>

#include "presolve/records/cone_record.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/record.h"
#include "runtime/runtime.h"

struct Environment;
struct vrnlp;

// Magnitudes at or above the engine's infinity are infinite.
inline bool pre_is_inf(double v) { return v >= kInf || v <= -kInf; }
// Tolerance on a side of magnitude v.
inline double pre_side_tolerance(double tol, double v) { return tol * std::max(1.0, std::fabs(v)); }

// Kinds of the postsolve records written by the LP reductions.
enum PostsolveKind : int {
  PK_TWO_VALUE = 1,       // two-value column made binary: x = value + doubles[0] * b, b the column's new value
  PK_FIX_BY_DJ = 3,       // column fixed (lb == ub); its status follows the sign of its reduced cost
  PK_FIX_LOWER = 4,       // column dominated, empty or forced: nonbasic at its lower bound
  PK_FIX_UPPER = 5,       // the same at its upper bound
  PK_SROW_LOWER = 6,      // singleton row turned into a lower bound of its column
  PK_SROW_UPPER = 7,      // singleton row turned into an upper bound
  PK_SROW_BOTH = 8,       // singleton row turned into both bounds
  PK_FORCING_MIN = 9,     // forcing row at its minimum activity (row at its upper side)
  PK_FORCING_MAX = 10,    // forcing row at its maximum activity (row at its lower side)
  PK_FREE_SINGLETON = 11, // implied-free column singleton of an equality row substituted out
  PK_FIX_ZERO = 12,       // free empty column fixed at zero (superbasic)
  PK_SLACK_COLUMN = 13,   // column singleton without cost absorbed into its row's sides
  PK_DUP_COLUMN = 19,     // parallel column merged into another one
  PK_PARALLEL_ROW = 22,   // row parallel to a kept row removed (its sides merged into the kept row)
  PK_AGG_EQUALITY = 15,   // aggregator: column substituted out through an equality row
  PK_AGG_BOUND_LOWER = 16,  // aggregator: doubleton equation, lower bound of the kept column raised
  PK_AGG_BOUND_UPPER = 17,  // aggregator: doubleton equation, upper bound of the kept column lowered
  PK_AGG_BOUND_BOTH = 18,   // aggregator: doubleton equation, both bounds of the kept column moved
  PK_AGG_INEQUALITY = 27, // aggregator: column substituted through an inequality row, staying as its scaled slack
  PK_DUAL_BOUND_COLUMN = 20,  // half-bounded cost singleton removed at 0; its cost bounds its row's dual (dual formed)
  PK_DEFINING_ROW = 25,   // column added in place of a row side: x_c = value + sum_e doubles[e] x_ints[e] (e >= 1)
  PK_QUAD_INTERIOR = 23,  // QP: column in no row fixed at the interior minimiser of its diagonal term
  PK_QUAD_COLUMN = 24,    // QP: the quadratic part of a fixed column's reduced cost (its partners, coefficients)
  PK_ROW_COMBINATION = 43,  // row `index` replaced by itself plus doubles[0] times equality row ints[0] (duals only)
  PK_PRODUCT_COLUMN = 44,   // added column standing for the product x_ints[0] * x_ints[1] of its factors
};

// One postsolve record (full form).  Payload: `count` pairs (ints[k], doubles[k]).
struct PostsolveRecord {
  int kind;                // PostsolveKind
  int index;               // the row or column the reduction concerns
  int count;               // payload entries
  double value;            // kind's main value (fixed value, right-hand side, ...)
  double lower;            // second value (lower bound at removal, ...)
  double upper;            // third value (upper bound at removal, ...)
  PostsolveRecord *next;   // the record pushed before this one
  int *ints;               // payload indices (owned by the pool)
  double *doubles;         // payload values (owned by the pool)
};

// A block obtained by the pool, chained for freeing.
struct PoolChunkLink {
  void *block;             // the chunk
  PoolChunkLink *next;     // the chunk obtained before it
};

// The chunked pool of postsolve records and their payloads.  Record chunks
// always hold full-size slots; payload chunks are abandoned when a request does
// not fit their rest.
struct PostsolvePool {
  int record_capacity;          // records per record chunk
  int64_t double_capacity;      // doubles per payload chunk
  int64_t int_capacity;         // ints per payload chunk
  int records_used;             // records taken from the current record chunk
  int64_t doubles_used;         // doubles taken from the current double chunk
  int64_t ints_used;            // ints taken from the current int chunk
  PostsolveRecord *record_chunk;  // current record chunk (null: open a new one)
  double *double_chunk;         // current double chunk
  int *int_chunk;               // current int chunk
};

// n elements of T from the environment's allocator, one at least so that an
// empty size still gives a block; null on failure.
template <class T> inline T *pre_alloc(Environment *env, int64_t n) { return mem_alloc_n<T>(env, n > 1 ? n : 1); }

// The share of its size that a working cost's rounding, or that of a value
// formed from such costs, may take: a sign or a contradiction proves the
// problem unbounded only beyond it (and beyond the tolerance).
constexpr double kPreRounding = 1e-9;

// Adds delta to the working cost of column j.  size is the size of the terms
// delta was formed from (the cost it was taken from may itself carry the
// rounding of a cancellation): the cost's size grows by it, so that a test on
// the cost's sign knows how much of the cost may be rounding.
inline void pre_shift_cost(PresolveRecord *rec, int j, double delta, double size) {
  rec->obj[j] += delta;
  rec->obj_mag[j] += size;
}

// Whether the working cost of column j exceeds tol and its own rounding in
// magnitude: a cost within them has no sign that proves an unbounded ray.
inline bool pre_cost_exceeds(const PresolveRecord *rec, int j, double tol) {
  return std::fabs(rec->obj[j]) > tol + kPreRounding * rec->obj_mag[j];
}

// After a reduction set row i's sides to new values (not formed by adding
// terms to the old ones): the row's size covers at least their magnitudes.
inline void pre_cover_row_sides(PresolveRecord *rec, int i) {
  double &mag = rec->row_mag[i];
  if (!pre_is_inf(rec->row_lo[i])) mag = std::max(mag, std::fabs(rec->row_lo[i]));
  if (!pre_is_inf(rec->row_hi[i])) mag = std::max(mag, std::fabs(rec->row_hi[i]));
}

// The first entry of column j in an active row: its row (-1 when there is
// none) and, through a, its coefficient.  Singleton reductions use it to find
// the one entry left.
inline int pre_first_active_row(const PresolveRecord *rec, int j, double *a) {
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k)
    if (rec->row_active[rec->col_ind[k]] >= 0) {
      *a = rec->col_val[k];
      return rec->col_ind[k];
    }
  *a = 0;
  return -1;
}
// The same along row i: its first entry in an active column.
inline int pre_first_active_col(const PresolveRecord *rec, int i, double *a) {
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
    if (rec->col_active[rec->row_ind[k]] >= 0) {
      *a = rec->row_val[k];
      return rec->row_ind[k];
    }
  *a = 0;
  return -1;
}
// The list a reduction of the MIP passes visits, of `total` rows or columns:
// with the change queues on, the later stages (change mode 2) take the second
// set's queue (what changed since the last pass ended; everything in the first
// pass), the primal stage the list the last stage closing queued.  Null, with
// *count the total, when every one is to be visited.
inline const int *pre_stage_list(const PresolveRecord *rec, const int *queue2, int queue2_len, const int *current,
                                 int current_len, int total, int *count) {
  *count = total;
  if (!rec->queue_mode) return nullptr;
  const int *list = rec->change_mode == 2 && queue2 ? queue2 : current;
  const int len = rec->change_mode == 2 && queue2 ? queue2_len : current_len;
  if (!list || len >= total) return nullptr;
  *count = len;
  return list;
}
// The rows a row reduction of the MIP passes visits.
inline const int *pre_stage_rows(const PresolveRecord *rec, int *count) {
  return pre_stage_list(rec, rec->row_queue2, rec->row_queue2_len, rec->cur_rows, rec->cur_rows_len, rec->orig_rows,
                        count);
}
// The columns a column reduction of the MIP passes visits.
inline const int *pre_stage_cols(const PresolveRecord *rec, int *count) {
  return pre_stage_list(rec, rec->col_queue2, rec->col_queue2_len, rec->cur_cols, rec->cur_cols_len, rec->orig_cols,
                        count);
}

// True for a column that presolve must keep in place (the problem's protected
// list): no reduction fixes, substitutes, merges or removes it.
inline bool pre_column_protected(const PresolveRecord *rec, int j) {
  return rec->col_protected && rec->col_protected[j];
}
// The flag group a column with a quadratic objective term carries.
constexpr uint32_t kPreQuadraticFlags = 0x38u;
// True for a column with a quadratic objective term in the record.
inline bool pre_col_is_quadratic(const PresolveRecord *rec, int j) {
  if (rec->q_diag) return rec->q_diag[j] != 0.0;
  return rec->q_cnt && rec->q_cnt[j] > 0;
}
// True when column j has terms in the quadratic objective or is a member of
// a cone: its value enters squares and products, so a reduction that trades
// units between columns, or fixes columns by their linear costs alone, does
// not hold for it.
inline bool pre_col_in_quadratic_terms(const PresolveRecord *rec, int j) {
  if (pre_col_is_quadratic(rec, j)) return true;
  if (rec->col_protected && rec->col_protected[j] == PRE_MARK_CONE) return true;
  const ConeRecord *cr = rec->cones;
  return cr && cr->col_cnt && j < cr->col_count && cr->col_cnt[j] != 0;
}
// True when the record carries a quadratic objective.
inline bool pre_has_quadratic(const PresolveRecord *rec) { return rec->q_diag || rec->q_cnt; }
// pre_column_user_protected (edits.h): the user's list only (mark 1).
// Gives column j the indicator mark unless the caller's protection or an SOS
// membership holds it already (those stay: they keep it from the aggregator too).
inline void pre_mark_indicator_column(PresolveRecord *rec, int j) {
  char &mark = rec->col_protected[j];
  if (mark != PRE_MARK_USER && mark != PRE_MARK_SOS) mark = PRE_MARK_INDICATOR;
}

// ---- Pool and records (stack_pool.cpp)
// Creates the pool with capacities from the problem size and factor f; 1001.
int pre_create_pool(Environment *env, PresolveRecord *rec, int rows, int cols, int64_t nz, double f);
// Frees every chunk, the links and the pool header.
void pre_free_pool(Environment *env, PresolveRecord *rec);
// A record slot with n ints and doubles of payload (null pointers when n <= 0),
// not linked; null when an allocation fails.
PostsolveRecord *pre_new_postsolve_record(Environment *env, PresolveRecord *rec, int64_t n);
// Takes a record with n payload entries and pushes it on the stack; 0 or 1001
// (nothing linked on failure).
int pre_push_stack_record(Environment *env, PresolveRecord *rec, int64_t n, PostsolveRecord **out);
// As pre_push_stack_record, and fills kind, index, value, lower, upper, count.
int pre_push_stack_record_filled(Environment *env, PresolveRecord *rec, int64_t n, PostsolveRecord **out, int kind,
                                 int index, double value, double lower, double upper, int count);

// ---- Services (record.cpp)
// pre_compute_row_activity_bounds: presolve/records/edits.h.
// Implied range of column j from row i: the row's activity bounds without j's
// contribution, solved for x_j.  *lo / *hi are -inf / +inf when more than the
// one contribution of j is infinite.
void pre_row_implied_bounds(const PresolveRecord *rec, int i, int j, double a, double *lo, double *hi);
// The same for bounds [l, u] of column j that the row activity bounds were
// computed with (a caller's working copies of the column's bounds).
void pre_row_implied_bounds(const PresolveRecord *rec, int i, int j, double a, double l, double u, double *lo,
                            double *hi);
// pre_queue_neighbours: presolve/records/edits.h.
// Adds (sign +1) or removes (sign -1) the contribution of coefficient a of a
// column with bounds [l, u] to row i's activity bounds.
void pre_activity_term(PresolveRecord *rec, int i, double a, double l, double u, int sign);
// Fills the record of a column singleton j leaving row i: the row's index and
// sides in entries 0 and 1, then the row's other active entries; sets count.
void pre_record_singleton_row(const PresolveRecord *rec, int i, int j, PostsolveRecord *ps);
// Changes the bounds of column j, updating the activity bounds of its rows.
void pre_set_column_bounds(PresolveRecord *rec, int j, double lo, double hi);
// pre_remove_row: presolve/records/edits.h.
// Pushes the postsolve record of `kind` for column (or row) j: count n,
// value, lower and upper as given, and as payload the entries
// begins[j] .. ends[j]-1 whose index is not removed (marks >= 0), index and
// value in order; the record's count is the number copied (at most n).  Fix
// choice d: the column leaves at its lower bound (d = 0), its upper bound
// (d = 1) or 0 (any other d >= 0); its map code becomes -6 when that value is
// its lower bound at setup, -7 when it is its upper bound at setup (a column
// of the problem as loaded, strictly within 1e-10), else -3.  d < 0 and a
// column with code -5 keep their map code.  0 or 1001.
int pre_remove_with_record(Environment *env, PresolveRecord *rec, int j, int kind, int64_t n, const int *marks,
                           double value, double lower, double upper, const int64_t *begins, const int64_t *ends,
                           const int *indices, const double *values, int d);
// pre_message: presolve/records/edits.h.
// Termination and callback check: 0 or 1106, 1123, 1124.
int pre_report_progress(Environment *env, vrnlp *lp, PresolveRecord *rec);
// Reference solution for hidden parameter 1085: 2 the primal start, 3 the
// optimum that solve (the caller's LP solve driver, see pre_run_presolve)
// finds on a copy of lp without presolve; none for 3 without solve.
int pre_build_reference_solution(Environment *env, vrnlp *lp, PresolveRecord *rec, int method, PresolveLpSolve solve);
// Reference check over the rows and columns queued in this pass: 0 or 1117.
int pre_check_reference(PresolveRecord *rec);

// Growable arrays: the entries from `used` up to the old capacity are
// zeroed, then the block is resized to the new capacity (at least one
// element).  A null array is left alone.  0, or 1001 when the capacity is
// negative or too large or the resize fails (the old block then stays).
int pre_grow_doubles(Environment *env, double **arr, int64_t used, int64_t old_cap, int64_t new_cap);
int pre_grow_longs(Environment *env, int64_t **arr, int64_t used, int64_t old_cap, int64_t new_cap);
int pre_grow_ints(Environment *env, int **arr, int64_t used, int64_t old_cap, int64_t new_cap);
int pre_grow_bytes(Environment *env, char **arr, int64_t used, int64_t old_cap, int64_t new_cap);
// Installs rb, ri, rv (rows + 1, then nonzeros, entries; ownership passes
// to the record) as the record's row-wise copy.  The copy as loaded stays
// with the record, since the postsolve computes the original rows'
// activities from it; a later working copy is freed.
void pre_replace_row_copy(Environment *env, PresolveRecord *rec, int64_t *rb, int *ri, double *rv);
// Installs cb, ci, cv (columns + 1, then nonzeros, entries; ownership passes
// to the record) as the record's column-wise copy, freeing the old one.
void pre_replace_col_copy(Environment *env, PresolveRecord *rec, int64_t *cb, int *ci, double *cv);

// ---- Growth and definitions (grow.cpp, definitions.cpp)
// Room for k further columns in every per-column array of the record (the
// new slots are the caller's to fill; col_beg gets orig_cols + k + 1 entries).
// 0, 1001, or 1012 when the column count would pass 2147483647.
int pre_reserve_columns(Environment *env, PresolveRecord *rec, int k);
// Pushes the record that defines column k by row i with multiplier x:
// x_k = x * (rhs_i - sum over i's other active columns g of a_ig x_g), where
// rhs_i is the value given (i < 0: no row, x_k = 0).  0 or 1001.
int pre_push_defining_row_record(Environment *env, PresolveRecord *rec, int i, int k, double x, double rhs);

// ---- The change queues (queues.cpp)
// End of an inner iteration: the reference check over what changed (1117),
// one step counted (-1 once the step limit is reached), then the queued rows
// and columns become the next visit lists.
int pre_queue_turnover(PresolveRecord *rec);
// The change queues (when hidden 1104 is on and the record has at least 10
// rows and columns; 0 or 1001), the second set's release and their end.
int pre_start_change_queues(Environment *env, PresolveRecord *rec);
void pre_close_second_set(Environment *env, PresolveRecord *rec);
void pre_stop_change_queues(Environment *env, PresolveRecord *rec);
// End of a pass: what changed since becomes the second queue set.
void pre_hand_over_second_set(PresolveRecord *rec);
// Loads the visit lists from the queues (everything without queues).
void pre_load_visit_lists(PresolveRecord *rec);
// Process-wide count of reference-solution violations found at turnovers
// (pre_reference_violation_count reads it).
extern std::atomic<long long> g_reference_violations;

// ---- Postsolve (postsolve.cpp)
// Undoes the stack over original-space arrays (minimisation form): x, dj [cols],
// pi [rows], column statuses (0 lower, 1 basic, 2 upper, 3 free) and row
// statuses (1 basic, PST_ROW_LO, PST_ROW_HI).  With cone given (the duals of
// the quadratic constraints mapped back), dj must be cone->d1: the reduced
// costs are held as a bound part (dj) and a cone part (cone->d2), the cone
// presolve's records are replayed, and the statuses only steer the choices of
// the other linear records: the forcing rows, singleton rows and doubletons
// go by the signs of the bound parts (an interior solution's statuses say
// nothing sure), and the forcing rows set no status.
constexpr int PST_ROW_LO = 0, PST_ROW_HI = 2;
struct ConeDualReplay;
int post_replay_reductions(Environment *env, PresolveRecord *rec, double *x, double *dj, double *pi, int *cstat,
                           int *rstat, ConeDualReplay *cone = nullptr);

// ---- Settling a column (column_check.cpp)
// Settles column j from its bounds, objective and active count (infeasible
// bounds, fixed, empty): 0, 1117, 1101 or the status of its fixing.
int pre_check_column(Environment *env, PresolveRecord *rec, int j);
// The same with the dual level given (pre_dual_level's): 0, 1117, 1101 or
// the status of its fixing.
int pre_settle_column(Environment *env, PresolveRecord *rec, int j, int dual_level);
// Every column of the visit list settled; the first status that is not 0.
int pre_check_all_columns(Environment *env, PresolveRecord *rec);
// The level of dual reductions the record's settings allow: 0 none, 1, 2
// with the linear reductions on.
int pre_dual_level(const PresolveRecord *rec);
// Records column j leaving at value v: the mixed-integer presolve (a record
// with column types) fixes it with pre_fix_column; otherwise a stack record
// of `kind` with the column's active entries, its cost and upper bound and
// the fix choice d.  0 or 1001.
int pre_record_column_fix(Environment *env, PresolveRecord *rec, int j, int kind, double v, int d);

// ---- The formed dual's solution read back (dual_postsolve.cpp)
// The reduced primal's x, dj, pi (minimisation form) and statuses read from
// the formed dual's solution and basis (rc, rr; have_basis false: statuses
// free / basic).  0 or 1001.
int post_gather_dual_formed(Environment *env, PresolveRecord *rec, const int *rc, const int *rr, bool have_basis,
                            double *x, double *dj, double *pi, int *cstat, int *rstat);

// ---- The quadratic objective the record holds (quadratic_terms.cpp)
// Column j leaves at value g: its terms move into the partners' costs and the
// objective constant, and j leaves the partners' lists.
void pre_fold_quadratic_fix(PresolveRecord *rec, int j, double g);
// The diagonal entry of column j in the record (0 without one).
double pre_quadratic_diagonal(const PresolveRecord *rec, int j);
// (σQx)_j over the record's Q for the values x of the record's columns.
double pre_quadratic_row_times(const PresolveRecord *rec, int j, const double *x);
// For column j leaving at f through the record `main` (its cost in `lower`):
// adds the diagonal's share to that cost and pushes the kind-24 record of
// j's partners still in the problem.  0 or 1001.
int pre_push_quadratic_side_record(Environment *env, PresolveRecord *rec, int j, double f, PostsolveRecord *main);
// The range [lo, hi] of column j's objective gradient (cost plus its row of
// Q times the other columns) over the current bounds; ±1e75 for an unbounded end.
bool pre_quadratic_gradient_range(const PresolveRecord *rec, int j, double *lo, double *hi);
// A kind-23 record: column j fixed at v with reduced cost w.  0 or 1001.
int pre_push_quadratic_fix_record(Environment *env, PresolveRecord *rec, int j, double v, double w);
