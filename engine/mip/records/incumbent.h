// incumbent: the incumbent holder of a MIP object.
//
// The holder keeps the best integer-feasible solution found so far with the
// cutoff it implies, a bounded history of earlier incumbents (best first), and
// the tolerances and switches that turn objective values into cutoffs.  Objective
// values are in the internal minimisation sense.  Readers take the read lock and
// writers the write lock of the holder's GuardedRwLock (trying first; a blocking
// wait is timed and added to the asking environment's lock-wait total); the
// accessors marked lock-free read single fields that other threads may write,
// through atomic loads.
#pragma once

#include <cstdint>

#include "problem/problem.h"

struct Environment;
struct vrnlp;
struct MipObject;
struct WarmStart;
struct GuardedRwLock;
struct SolutionPool;
struct MipSearchRecord;
struct MipNode;
struct WorkCounter;

// An earlier incumbent.
struct IncumbentHistoryEntry {
  double *x;              // [column count] owned; moved, not copied, when entries shift
  double objective;       // 1e75 when empty
  int32_t from_master;    // 1: copied from the master holder; 0: added by this holder since
};

struct IncumbentRecord {
  int32_t presolve_pass;          // pass of repeated presolve of the find; -1
  int64_t found_at;               // node counter of the finding worker; negative: no incumbent
  int64_t node_number;            // global node number of the find; -1
  int64_t aux_counter;            // second counter of the finding worker, kept unchanged; -1
  int32_t has_values;             // 1 when x holds the incumbent's column values; 0
  int32_t values_missing;         // 1 when the objective was stored without (current) values; 0
  int32_t kind;                   // 0/1 tag of the offering code; 0
  double objective;               // incumbent objective; 1e75 = none
  double cutoff;                  // an improvement must lie below it; never above limit
  double limit;                   // user cutoff limit, only ever lowered
  double *x;                      // [column count] column values
  int32_t column_status_count;    // 0
  int32_t *column_status;         // basis statuses of the columns at the find; null
  int32_t row_status_count;       // 0
  int32_t *row_status;            // basis statuses of the rows; null
  WarmStart *warm_start;          // warm start of the node LP of the find; owned; null
  int32_t history_count;          // entries in use; 0
  int32_t history_capacity;       // entries allocated; 0
  IncumbentHistoryEntry *history; // earlier incumbents, best first; null
  int32_t history_version;        // changes of the history since the last refresh; 0
  int32_t master_version_seen;    // master's history version at the last refresh; 0
};

struct IncumbentHolder {
  GuardedRwLock *lock;            // separately allocated; guards current and its history
  IncumbentRecord *current;       // the incumbent; always present
  int32_t hold_switch;            // hidden MIP parameter 2113
  int32_t prune_by_incumbent;     // hidden MIP parameter 2112: 1 the incumbent cutoff prunes, 0 only the limit
  int32_t limit_only;             // hidden MIP parameter 2114: nonzero bounds node LP solves by the limit only
  int32_t heuristic_pool_bound;   // hidden MIP parameter 2115: 1 bounds heuristics by the pool-gap bound
  double pool_relative_gap;       // VRN_PARAM_SOLNPOOLGAP
  double pool_absolute_gap;       // VRN_PARAM_SOLNPOOLAGAP
  int64_t improvement_count;      // stored improvements since last set or reset
  double step_tolerance;          // max(VRN_PARAM_EPINT, 1e-10)
  double objective_step;          // 0 when unknown; else feasible objectives are offset + constant + k step
  double step_offset;             // 0 until set
  double objective_constant;      // the problem's objective constant at creation
  double objective_difference;    // VRN_PARAM_OBJDIF
  double relative_objective_difference;  // VRN_PARAM_RELOBJDIF
  double node_tolerance;          // 0, or the barrier tolerance when node relaxations are solved inexactly
  int32_t column_count;           // columns of every x array of the holder
  vrnlp *problem_link;            // problem of the reduced-cost fixing of improvement updates; null
  int32_t skip_symmetry;          // 1: that fixing gets no symmetry data
  MipObject *mip_link;            // MIP object whose statistics and node store the updates touch; null
};

// --- life cycle -------------------------------------------------------------
int mip_incumbent_create(Environment *env, vrnlp *lp, IncumbentHolder **out);            // 0, 1001, lock status
int mip_incumbent_clone(Environment *env, IncumbentHolder *master, IncumbentHolder **out); // 0 or 1001
void mip_incumbent_free(Environment *env, IncumbentHolder **holder_p);
// The record writer of every operation that changes a record (no locking of its
// own); x may be null; the record takes ownership of warm_start.
void mip_incumbent_store_record(Environment *env, IncumbentRecord *record, int column_count, int presolve_pass,
                                int64_t found_at, int64_t node_number, double objective, double cutoff,
                                int64_t aux_counter, int kind, const double *x, int values_missing,
                                int column_status_count, const int32_t *column_status, int row_status_count,
                                const int32_t *row_status, WarmStart *warm_start);
// Re-reads the objective differences, the four switches and the pool gaps (write lock).
void mip_incumbent_refresh_params(Environment *env, IncumbentHolder *holder);

// --- cutoff rule and queries -----------------------------------------------
// The cutoff for objective z: keep_equal nonzero for limits and proven bounds,
// 0 for a new incumbent (the improvement form).
double mip_cutoff_for_objective(Environment *env, const IncumbentHolder *holder, int keep_equal, double z);
double mip_get_cutoff(Environment *env, IncumbentHolder *holder);              // read lock, timed
double mip_incumbent_cutoff_unlocked(const IncumbentHolder *holder);
// Each (record, value) query returns the value and hands out the record when asked.
double mip_incumbent_lp_cutoff(const IncumbentHolder *holder, IncumbentRecord **record);
IncumbentRecord *mip_incumbent_record(const IncumbentHolder *holder, double *cutoff);
double mip_incumbent_pruning_objective(const IncumbentHolder *holder);
double mip_incumbent_pruning_bound(const IncumbentHolder *holder);
double mip_incumbent_heuristic_cutoff(const IncumbentHolder *holder, IncumbentRecord **record);
double mip_incumbent_limit(const IncumbentHolder *holder);
// The gap test of the bound: returns the flag (0: closed), *threshold the gap compared.
int mip_incumbent_gap_closed(Environment *env, const IncumbentHolder *holder, double bound, double *threshold);

// --- accessors (no lock) -----------------------------------------------------
double mip_incumbent_objective(const IncumbentHolder *holder);
double mip_incumbent_slot_objective(const IncumbentHolder *holder, int slot);
int mip_incumbent_exists(const IncumbentHolder *holder, IncumbentRecord **record);
int mip_problem_has_incumbent(const vrnlp *lp);
// The problem-side state predicates (the problem area reaches them through
// mip_data_services): each first resolves a problem of a fixed mixed-integer
// type to the MIP it was fixed from.
// True when the problem holds a MIP object with a solution status other than 0.
int mip_has_mip_solution(const vrnlp *lp);
// True when the problem has a MIP solution and its incumbent holder holds an
// incumbent; the holder is handed out through *holder when holder is given.
int mip_has_incumbent(const vrnlp *lp, int flag, IncumbentHolder **holder);
// True when the incumbent record of the holder holds x values.
int mip_incumbent_has_values(const IncumbentHolder *holder);
int mip_incumbent_values_missing(const IncumbentHolder *holder, IncumbentRecord **record);
int mip_incumbent_or_history_exists(const IncumbentHolder *holder);
int mip_incumbent_kind_flag(const IncumbentHolder *holder, IncumbentRecord **record);
int mip_incumbent_presolve_pass(const IncumbentHolder *holder);
int64_t mip_incumbent_found_at(const IncumbentHolder *holder);
int64_t mip_incumbent_node(const IncumbentHolder *holder, IncumbentRecord **record);
int64_t mip_incumbent_aux_counter(const IncumbentHolder *holder);
int64_t mip_incumbent_update_count(const IncumbentHolder *holder);
void mip_set_incumbent_update_count(IncumbentHolder *holder, int64_t count);
void mip_reset_incumbent_update_count(IncumbentHolder *holder);
int mip_incumbent_history_count(const IncumbentHolder *holder);
int mip_incumbent_history_capacity(const IncumbentHolder *holder);
int mip_incumbent_prune_flag(const IncumbentHolder *holder);
void mip_incumbent_set_limit_only_mode(IncumbentHolder *holder, int mode);
void mip_incumbent_set_heuristic_pool_mode(IncumbentHolder *holder, int mode);
double mip_incumbent_pool_relgap(const IncumbentHolder *holder);
double mip_incumbent_pool_absgap(const IncumbentHolder *holder);
void mip_incumbent_set_objective_step(IncumbentHolder *holder, double step, double offset);
void mip_incumbent_get_objective_step(const IncumbentHolder *holder, double *step, double *offset);
void mip_incumbent_set_node_tolerance(IncumbentHolder *holder, double tolerance);
void mip_incumbent_set_problem_link(IncumbentHolder *holder, vrnlp *lp, int skip_symmetry);
void mip_incumbent_set_mip_object(IncumbentHolder *holder, MipObject *mip);
int mip_incumbent_column_count(const IncumbentHolder *holder);
double mip_incumbent_step_tolerance(const IncumbentHolder *holder);
int mip_incumbent_slot_count(const IncumbentHolder *holder);                  // 1
void mip_incumbent_read_lock(Environment *env, IncumbentHolder *holder);       // timed
void mip_incumbent_unlock(IncumbentHolder *holder);

// --- offering and accepting -----------------------------------------------------
// The problems of the search a node candidate comes from: the original problem
// (the user's, before presolve), the presolved problem the search solves, the
// where-from of the heuristic that found it (119 a MIP start) and the
// callback data of the incumbent callback.
struct IncumbentSearchContext {
  vrnlp *original;
  vrnlp *presolved;
  int32_t wherefrom;
  void *callback_data;
};


// --- history and worker synchronisation -------------------------------------------
int mip_resize_incumbent_history(Environment *env, IncumbentHolder *holder, int n);
void mip_push_incumbent_history(IncumbentRecord *record, WorkCounter *counter);
double mip_insert_history_solution(IncumbentHolder *holder, const double *x, int slot, WorkCounter *counter,
                                   double z);
void mip_clear_incumbent_history(IncumbentHolder *holder);
void mip_read_history_entry(Environment *env, IncumbentHolder *holder, int index, double *x, double *objective);
void mip_incumbent_rebase_count(Environment *env, IncumbentHolder *worker, IncumbentHolder *master);
void mip_incumbent_copy_summary(Environment *env, IncumbentHolder *holder, const IncumbentHolder *other);
void mip_set_incumbent_slots(Environment *env, IncumbentHolder *holder, int slots);
int mip_promote_incumbent_slot(IncumbentHolder *holder, Environment *env, int slot);

// --- readers and basis edits --------------------------------------------------------
// Every output optional; a list output comes with an in/out count (capacity
// in; the count when it fits, else capacity - count with 1207).  x is readable
// only when the record has values (3023).  Two work units per double or
// status copied.
int mip_read_incumbent(Environment *env, IncumbentHolder *holder, double *objective, double *x, int *column_capacity,
                       int *column_status, int *row_capacity, int *row_status);
int mip_read_incumbent_unlocked(IncumbentHolder *holder, double *objective, double *x, int *column_capacity,
                                int *column_status, int *row_capacity, int *row_status, WorkCounter *counter);
int mip_read_incumbent_x(Environment *env, IncumbentHolder *holder, double *x);
int mip_read_incumbent_x_range(Environment *env, IncumbentHolder *holder, double *out, int first, int last);
// x of the record, else of history entry 0, else 3023.
int mip_read_incumbent_or_last_x(Environment *env, IncumbentHolder *holder, double *out);
// x[j] of the record, else of history entry 0, else 0.
double mip_incumbent_value_of(Environment *env, IncumbentHolder *holder, int j);
// The largest distance of an 'I' or 'B' column of the record from an integer.
double mip_incumbent_max_int_violation(Environment *env, IncumbentHolder *holder, const char *ctype,
                                       double tolerance);
// Removes rows first..last and columns first..last from the record's basis
// lists and warm start (a range starting past a list removes nothing there).
void mip_incumbent_delete_basis_ranges(Environment *env, IncumbentHolder *holder, int first_row, int last_row,
                                       int first_column, int last_column);
