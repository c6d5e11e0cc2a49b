// aggregator_int: the inside of the aggregator — its working state, the line stores
// of the two matrix copies it updates in place, and the substitution of one
// column through one row.
//
// A line store keeps lines (rows of the row-wise copy, columns of the
// column-wise copy) in one index and one value array of capacity `cap`.  Line
// k occupies start[k] .. start[k] + count[k] - 1 and owns `space[k]` slots, the
// distance to the start of the next line in storage order (for the last line:
// cap minus its start).  The lines with space form a chain in storage order
// (prev, next; -1 at the ends).  Rows keep their entries sorted by column;
// column lists are unordered and may hold free slots (row -1, value 0).
//
// During an aggregator call the record's row_active[i] is the entry count of
// row i in the row store (every entry valid) and col_active[j] the number of
// valid entries of column j (its store count may be larger by free slots).
#pragma once

#include <cstdint>

#include "presolve/records/record_int.h"

struct Environment;

struct AggLineStore {
  int lines;        // number of lines
  int64_t cap;      // capacity of ind / val
  int64_t *start;   // [lines]
  int *count;       // [lines] stored entries (free slots included for columns)
  int64_t *space;   // [lines] slots owned; 0 for a line outside the chain
  int *prev, *next; // [lines] chain links in storage order, -1 at the ends
  int last;         // last line of the chain, -1 when empty
  int *ind;         // [cap] partner index (-1: a free slot of a column list)
  double *val;      // [cap]
};

struct AggregatorState {
  AggLineStore rows, cols;
  int *pos_count;    // [rows] entries with a positive coefficient
  int *neg_count;    // [rows] entries with a coefficient <= 0
  int *free_count;   // [rows] entries of free columns
  char *dirty;       // [rows] activities and counts to be recomputed
  int *merges;       // [rows] general updates received
  double *work_val;  // [cols] merged row being written
  int *work_ind;     // [cols]
  int *list;         // [max(rows, cols) + 2] candidates of the current pass
  int *order;        // [max(rows, cols) + 2] candidates sorted into buckets
  int *bucket;       // [max(rows, cols) + 2] counting-sort buckets
  int *keys;         // [max(rows, cols) + 2] sort keys of the candidates
  unsigned char *row_mark, *col_mark;  // queue marks of the phases
  double *lo_list_val, *hi_list_val;   // [4] column phase: values the bound rows gave
  int *lo_list, *hi_list;              // [4] rows that gave the implied bounds
};

// Bounds of the substitution.
constexpr double AGG_TINY = 1e-13;   // coefficient or right-hand side taken as zero

// Creates the state and its stores from the record's compact copies (entries
// of removed rows and columns dropped), and the record's growth values when
// growth_limit < 5e74 and the record has none.  0 or 1001.
int agg_create_state(Environment *env, PresolveRecord *rec, double growth_limit, AggregatorState **out);
void agg_free_state(Environment *env, AggregatorState **st);
// Writes the stores back into the record's compact copies (new arrays; the
// row-wise copy as loaded is kept for the postsolve) and recounts the active
// entries.  0 or 1001.
int agg_write_back_matrix(Environment *env, PresolveRecord *rec, AggregatorState *st);

// Activities (finite parts widened outward, infinite counts) and the sign and
// free counts of row i from the row store; clears its dirty flag.
void agg_row_activity(PresolveRecord *rec, AggregatorState *st, int i);

// Substitutes column j out through row i with pivot p = a_ij: the objective,
// the offset, every other row of j combined with row i, the column lists, row
// i removed and, for an equality row, column j removed; for an inequality row
// j stays as the row's scaled slack.  0, 1001 or 1012.
int agg_substitute_column(Environment *env, PresolveRecord *rec, AggregatorState *st, int i, int j, double p);

// The doubleton update of row r (coefficient q of j) by the equality pivot
// row i = {j, f} (f's coefficient g, pivot p).  0, 1001 or 1012.
int agg_doubleton_update(Environment *env, PresolveRecord *rec, AggregatorState *st, int i, int j, int f, double g,
                         int r, double q, double p);

// Replaces row R by R + lam e, e's ce active entries given sorted by column
// in e_ind, e_val: the column lists first, then a PK_ROW_COMBINATION record
// (for the duals), then the row and its sides (an equality stays one), so
// that a failure leaves the row as it was.  Combined coefficients below 1e-10
// and sides below 1e-13 in magnitude become 0.  The coefficient-change
// counter grows by ce; *work grows by the entries of e and R and the new
// lengths of e's columns.  0, 1001 or 1012.
int agg_add_row_multiple(Environment *env, PresolveRecord *rec, AggregatorState *st, int e, int ce,
                         const int *e_ind, const double *e_val, int R, double lam, double *work);

// Equality-row reductions over the line stores (equality_pairs.cpp, contained_rows.cpp).
// Replaces row target by target + x * source (source's count entries in
// ind, val, sorted by column); 0, 1001 or 1012.
int pre_replace_row_by_difference(Environment *env, PresolveRecord *rec, AggregatorState *st, int source, int target,
                                  double x, int count, const int *ind, const double *val);
// Row R, which holds every active column of equality row e (its ce entries
// in e_ind, e_val), takes the multiple of e shared by the most of its
// columns (ties: the smallest magnitude; multiples below 1 / ratio in
// magnitude); dense (zero on entry and exit), lam and order have a slot per
// column.  *work grows as the combination counts.  0, 1001 or 1012.
int pre_subtract_contained_row(Environment *env, PresolveRecord *rec, AggregatorState *st, int e, int ce,
                               const int *e_ind, const double *e_val, int R, double *dense, double *lam, int *order,
                               double ratio, double *work);

// Storage operations (exposed for the tests).
bool agg_is_cancelled(double old_value, double new_value);
// First position in [from, to] of the sorted row store whose column >= key, or to + 1.
int64_t agg_search_line(const AggLineStore *s, int64_t from, int64_t to, int key, WorkCounter *wc);
void agg_unlink_line(AggLineStore *s, int k);
// Moves line k into the free tail of its predecessor when the two together
// give it `needed` slots; false (nothing changed) otherwise.
bool agg_borrow_space(AggLineStore *s, int k, int64_t needed, WorkCounter *wc);
// Moves line k behind the last line (growing the store when needed) with at
// least `needed` slots.  0, 1001 or 1012.
int agg_move_line_to_end(Environment *env, AggLineStore *s, int k, int64_t needed, WorkCounter *wc);
// Gives line k room for `needed` entries: borrow, else move to the end.
int agg_reserve_line(Environment *env, AggLineStore *s, int k, int64_t needed, WorkCounter *wc);
// Builds a store from compact lines (beg[k] .. beg[k+1]) keeping the entries
// whose partner is active (partner_active >= 0) of the lines that are
// active; capacity at least cap.  0 or 1001.
int agg_build_store(Environment *env, AggLineStore *s, int lines, const int64_t *beg, const int *ind,
                    const double *val, const int *line_active, const int *partner_active, int64_t cap);
void agg_free_store(Environment *env, AggLineStore *s);
// Sets the entry of row K in column c's list to v, clearing the entries of
// pivot row i on the way (new_entry: the entry is new and takes a free slot
// or one of row i's).  A value of magnitude <= 1e-13 leaves a free slot.
// Keeps the record's valid counts.  0, 1001 or 1012.
int agg_set_column_entry(Environment *env, PresolveRecord *rec, AggregatorState *st, int K, bool new_entry, int i,
                         int c, double v);
