// integer: the mixed-integer reductions of presolve on the record, the
// indicator passes, and the indicator constraints of a problem prepared for
// the search.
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
// The record-level reductions the mixed-integer road calls
// Parallel integer columns (parallel_integers.cpp): equal pairs fixed where one can
// take the other's units, groups of integral ratios aggregated into a new
// integer column with its linking equality (and, with hidden parameter 2145
// at 2 and up, rows rewritten onto it; mask bit 52 switches the aggregation
// off).  0, 1001 or a fixing's status.
int pre_parallel_integer_columns(Environment *env, PresolveRecord *rec);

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
// Binary-switched equality aggregation.
int pre_switch_aggregate(Environment *env, PresolveRecord *rec);
// Row-subset dominance (row substitution) and sparsification by contained
// equality rows (column substitution), each adding to its effort cell.
int pre_row_subset_dominance(Environment *env, vrnlp *lp, PresolveRecord *rec, double *effort);
// Row strengthening by the cliques other rows imply (hidden 1091).
int pre_strengthen_by_cliques(Environment *env, PresolveRecord *rec);

// ---------------------------------------------------------------------------
// ---- Indicators (indicators.cpp)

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

// ---------------------------------------------------------------------------
// Indicator constraints of a problem prepared for the search (indicator_reformulation.cpp,
// indicator_merge.cpp).  All work in place on lp: rows and columns are appended
// through the change cache, handlers registered for the columns added.

struct GcLinearExpr;
struct IndicatorConstraint;

// Analysis (when presolve is on, the indicator level nonzero and dual
// reductions allowed) and linearization of the indicator constraints into
// lp's IndicatorSet.  excluded: per row, nonzero keeps the row out of the
// lock count (null: none).  Nothing without a general-constraint store.
int pre_ind_reformulate(Environment *env, vrnlp *lp, const int *excluded);
// Moves, in x (lp's columns), the indicator column of every constraint whose
// directions the analysis dropped to the value that satisfies them.  0.
int pre_ind_repair_solution(Environment *env, vrnlp *lp, double *x);
// The analysis: indicator columns binary, sides settled by activity bounds,
// fixed indicator columns and single binary terms turned into rows, and the
// directions no lock needs dropped (mask: per constraint bit 1 "->" and bit
// 2 "<-" still needed).  0, 1001 or a problem change's status.
int pre_ind_analyze(Environment *env, vrnlp *lp, int *mask, const int *excluded);
// Adds (multiplier +1) or removes (-1) the locks the given directions of c
// (sense as given) put on the columns of its linear part.
void pre_ind_add_expression_locks(const IndicatorConstraint *c, int directions, char sense, int64_t *up,
                                  int64_t *down, int multiplier, WorkCounter *counter);
// The row linking indicator column z at its trigger value to the implied
// value of binary y (one entry when y is z).
int pre_ind_add_binary_link_row(Environment *env, vrnlp *lp, int z, char row_sense, int y, int trigger, int implied);
// The linearization with the live-direction mask (null: the type bits).
// On failure lp's IndicatorSet is freed.
int pre_ind_linearize(Environment *env, vrnlp *lp, const int *mask);
// One direction: z at its active value (1, or 0 when complemented) implies
// a'x (sense) rhs; lz and uz are the bounds of z.
int pre_ind_add_implication(Environment *env, vrnlp *lp, int z, int complemented, const GcLinearExpr *a, char sense,
                            const char *name, double lz, double uz, double rhs);
// A continuous column e = a'x / scale defined by a new row ("%s_row").
int pre_ind_add_expression_column(Environment *env, vrnlp *lp, const GcLinearExpr *a, const char *name, double scale,
                                  int *column);
// Indicator columns identified with another binary column or its complement
// through a two-entry row move their entries onto that column, and the
// identity is added as an equality row (when VRN_PARAM_AGGIND is not 0).
// Failures end the pass quietly.
void agg_indicator_columns(Environment *env, vrnlp *lp);
// One merge of entry onto column other (complement: entry's column equals
// 1 - other); *merged 1 when the entry moved.  scratch is the pass's state.
int agg_indicator_merge(Environment *env, vrnlp *lp, void *scratch, int entry, int other, int complement,
                        int *merged);
