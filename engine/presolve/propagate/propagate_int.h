// propagate_int: the records of the bound-propagation engine, shared by the
// engine (propagate.cpp), its kinds (sos_sets.cpp) and the computations
// under directed rounding (directed_rounding.cpp).
#pragma once

#include <cstdint>

#include "presolve/propagate/propagate.h"

struct Environment;
struct vrnlp;
struct WorkCounter;
struct BoundPropagator;
struct Propagator;

constexpr int PROP_STATE_ROW = 3;  // linear row
constexpr int PROP_STATE_QC = 4;   // quadratic constraint
constexpr int PROP_STATE_SOS = 5;  // SOS set

// A linear row lhs <= a.x <= rhs with its activity bounds.
struct RowPropagator {
  Propagator head;      // kind and state (3 / -3)
  double lhs;           // row lower limit, -1e20 for none
  double rhs;           // row upper limit, 1e20 for none
  double min_activity;  // finite part of the smallest activity (rounded down)
  double max_activity;  // finite part of the largest activity (rounded up)
  double max_range;     // largest |a| (u - l) over the entries (rounded up)
  int32_t min_inf;      // entries whose smallest contribution is minus infinity
  int32_t max_inf;      // entries whose largest contribution is plus infinity
  int32_t count;        // entries
  RowWatch *entries;    // [count] the row's entries, in the same block
};

// An SOS set: once a member cannot be zero, the members its type forbids to
// be nonzero are fixed to zero.
struct SosPropagator {
  Propagator head;      // kind (type 1 or type 2 table) and state (5 / -5)
  int32_t forced;       // a member (variable) that cannot be zero, -1 none
  int32_t set_index;    // position in the problem's SOS store
  int32_t count;        // members
  WatchEntry *entries;  // [count] short-form entries, one per member in set order
};

// Indices in a stack with constant-time idempotent push: i is in the stack
// exactly when next[i] != -2; last in, first out.
struct IndexStack {
  int64_t count;     // entries
  int64_t head;      // top entry, -1 when empty
  int64_t capacity;  // indices 0 .. capacity - 1
  int64_t *next;     // [capacity] link to the entry below, -1 last, -2 not in
};

// Bounds saved before the first change of each variable.
struct ChangeLog {
  int32_t count;        // variables logged
  int32_t *vars;        // [num_vars] logged variables
  double *saved_lower;  // [num_vars] reference lower before the first change; 1e20 not saved
  double *saved_upper;  // [num_vars] reference upper before the first change
};

struct BoundPropagator {
  Environment *env;           // owning environment (allocator, counter, parameters)
  vrnlp *problem;             // problem the built-in kinds read; null until loaded
  int32_t needs_reset;        // next propagation starts with a reset
  int32_t singleton_rule;     // single-watcher and fixed-activity rules on
  int32_t soft_infeasibility; // an infeasible tightening sets the current propagator aside
  int32_t max_passes;         // pass limit
  int32_t finite_count;       // bounds turned from infinite to finite
  double min_improvement;     // a bound is stored only when it improves by more than this
  double tolerance;           // feasibility tolerance (VRN_PARAM_EPRHS)
  double int_tolerance;       // max(1e-9, VRN_PARAM_EPINT)
  int32_t directed_rounding;  // 1: rounding-mode computations; 0: safety factors
  int32_t widen_rounding;     // 1: the rounding mode proved unusable; results widened by one ulp per operation
  int32_t num_vars;           // variables added
  int64_t num_props;          // propagators added
  int64_t num_aside;          // entries of the aside list
  int32_t var_capacity;       // capacity of the per-variable arrays
  int64_t prop_capacity;      // capacity of the propagator array, aside list and propagator stack
  int64_t current_prop;       // propagator whose propagate operation runs, -1 otherwise
  IndexStack *var_stack;      // variables whose watchers have not been told yet
  IndexStack *prop_stack;     // propagators waiting to run
  ChangeLog *change_log;      // optional log of first changes
  char *types;                // [var_capacity] column types, or null: no type rules
  double *lower, *upper;      // [var_capacity] current bounds
  double *ref_lower, *ref_upper;      // [var_capacity] bounds the watchers were last told
  double *model_lower, *model_upper;  // [var_capacity] bounds a reset restores
  int64_t *aside;             // [prop_capacity] propagators set aside
  int32_t *watch_counts;      // [var_capacity] scratch counters, zero between operations
  WatchEntry **watch_heads;   // [var_capacity] head of each variable's watch list
  Propagator **props;         // [prop_capacity] propagators in the order added
  void *blocks;               // chain of record blocks (each begins with the next link)
  void *array_block;          // the one allocation of the per-variable and propagator arrays
  double *scratch;            // six per-variable arrays for kinds that need them, or null
  double *row_scratch;        // [longest row] candidate bounds of one row
  int32_t row_scratch_len;    // its length
};

// ---- Engine services for the kinds
void pre_prop_clear_stack(IndexStack *stack, WorkCounter *counter);
int pre_prop_notify(BoundPropagator *engine, int var, WorkCounter *counter);

// Six per-variable scratch arrays (zero between uses), made on first demand;
// *arrays (when given) receives the first.  0 or 1001.
int pre_prop_scratch_arrays(Environment *env, BoundPropagator *engine, double **arrays);
// The quadratic-constraint kind: builder and interval routine.  entry_vars
// points at the variable of the first of count entries, stride bytes apart.
int pre_prop_add_qconstrs(Environment *env, BoundPropagator *engine, vrnlp *lp);
int pre_qc_propagate_bounds(BoundPropagator *engine, int count, const int32_t *entry_vars, int stride, char sense,
                            int lin_count, const int32_t *lin_ind, double rhs, const double *lin_val, int quad_count,
                            const int32_t *quad_row, const int32_t *quad_col, const double *quad_val,
                            const double *lower, const double *upper, WorkCounter *counter);

// ---- The row kind
int pre_row_attach(Propagator *p, BoundPropagator *e, WorkCounter *wc);
int pre_row_scan(Propagator *p, BoundPropagator *e, WorkCounter *wc);
int pre_row_propagate(Propagator *p, BoundPropagator *e, int64_t self, WorkCounter *wc);
extern const PropagatorKind pre_row_kind;

// ---- Computations under directed rounding (directed_rounding.cpp).  Each switches
// the rounding mode for its own arithmetic only and restores the caller's mode
// before it returns; with widen set it computes in round-to-nearest and moves
// every result one ulp outward instead.
// Row scan: the finite parts of the smallest (down) and largest (up) activity,
// the infinity counts and the largest entry range (up).
void prnd_row_scan(const RowWatch *entries, int count, const double *lower, const double *upper, int widen,
                   double *min_activity, double *max_activity, double *max_range, int *min_inf, int *max_inf);
// acc + x*a + (-x0)*a rounded down (dir < 0) or up (dir > 0): the activity
// after a finite bound x0 of an entry with coefficient a moved to x; x0 may be
// given as 0 for an entry whose old bound was infinite.
double prnd_update_activity(double acc, double x, double x0, double a, int dir, int widen);
// Candidate bounds of one row side.  side +1 (upper limit rhs, slack s = rhs -
// min_activity up) or -1 (lower limit lhs, slack s = max_activity - lhs up).
// With one_entry < 0: for every entry k with |a| > 1e-10, cand[k] receives the
// bound the row gives its column (an upper bound when a * side > 0, a lower
// bound otherwise): side +1: (a l + s) / a for a > 0, (a u + s) / a for a < 0;
// side -1: (a u - s) / a for a > 0, (a l - s) / a for a < 0; numerators and
// quotients each rounded in the direction that keeps the bound valid.  With
// one_entry >= 0 only that entry: side * s / a.  *slack receives s; the range
// of each entry after the caller tightens is not computed here.
void prnd_row_candidates(const RowWatch *entries, int count, const double *lower, const double *upper,
                         double limit, double activity, int side, int one_entry, int widen, double *cand,
                         double *slack);
// Largest |a| (u - l) over the entries with |a| > 1e-10, rounded up.
double prnd_row_max_range(const RowWatch *entries, int count, const double *lower, const double *upper, int widen);
// 1/3 rounded down and up (self-test).
void prnd_third(double *down, double *up, int widen);
