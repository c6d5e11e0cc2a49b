// propagate: the bound-propagation engine (face).  An engine holds working
// bounds of all variables of a problem and one propagator per constraint
// (linear rows, SOS sets of type 1 and 2, further kinds registered by their
// owners), and tightens the bounds to a fixed point, a pass limit or a
// contradiction.  It never changes the problem.  Derived bounds are safe: with
// directed rounding (hidden parameter 1155, default on) every quantity is
// rounded in the direction that keeps it valid, otherwise safety factors
// widen them.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;
struct BoundPropagator;
struct Propagator;

// ---- Engine lifecycle
// A new engine for num_vars variables and num_props propagators; null with
// *status 1001 on failure.
BoundPropagator *pre_prop_create(Environment *env, int num_vars, int64_t num_props, int *status);
int pre_prop_init(Environment *env, BoundPropagator *engine, int num_vars, int64_t num_props);
void pre_prop_free(Environment *env, BoundPropagator **engine_p);
// Overwrites the pass limit the engine took from VRN_PARAM_PREPASS (a negative
// value counts as 0).
void pre_prop_set_max_passes(BoundPropagator *engine, int passes);

// Appends n variables with their bounds and types (types null: no type rules).
void pre_prop_add_variables(BoundPropagator *engine, int n, const double *lower, const double *upper,
                            const char *types, WorkCounter *counter);
// Loads the columns, rows and SOS sets of a problem into an engine created for
// its sizes; a status.
int pre_prop_load_problem(Environment *env, BoundPropagator *engine, vrnlp *lp);
// The row and SOS builders.
int pre_prop_add_rows(Environment *env, BoundPropagator *engine, vrnlp *lp);
int pre_prop_add_sos(Environment *env, BoundPropagator *engine, vrnlp *lp);

// ---- Propagation
// 0, 1117 (infeasible) or a kind's status.
int pre_prop_propagate(BoundPropagator *engine, WorkCounter *counter);
void pre_prop_reset(BoundPropagator *engine, WorkCounter *counter);
void pre_prop_tighten_lower(BoundPropagator *engine, int var, double value);
void pre_prop_tighten_upper(BoundPropagator *engine, int var, double value);
int pre_prop_set_aside(BoundPropagator *engine, int64_t prop_index);
void pre_prop_set_model_lower(BoundPropagator *engine, int n, const int *indices, const double *values,
                              WorkCounter *counter);
void pre_prop_set_model_upper(BoundPropagator *engine, int n, const int *indices, const double *values,
                              WorkCounter *counter);
void pre_prop_deactivate(BoundPropagator *engine, int64_t n, const int64_t *indices, WorkCounter *counter);
void pre_prop_activate(BoundPropagator *engine, int64_t n, const int64_t *indices, WorkCounter *counter);
int pre_prop_create_change_log(Environment *env, BoundPropagator *engine);

// ---- Propagators of other kinds
// The general-constraint kinds of the areas above build their propagators on
// these records and services.

// A node of a variable's watch list; every form begins with these fields.
struct WatchEntry {
  WatchEntry *next;  // next entry watching the same variable, null at the end
  int64_t prop;      // index of the owning propagator in the engine
};

// Row form: the entry of one column in a linear row.
struct RowWatch {
  WatchEntry link;  // list link and owning row
  double coef;      // coefficient of the column in the row
  int32_t col;      // the column (variable index)
};

// The five operations of a propagator kind, in slot order.
struct PropagatorKind {
  int (*attach)(Propagator *p, BoundPropagator *e, WorkCounter *wc);
  int (*scan)(Propagator *p, BoundPropagator *e, WorkCounter *wc);
  int (*lower_changed)(Propagator *p, BoundPropagator *e, WatchEntry *w, int var, double now, double before);
  int (*upper_changed)(Propagator *p, BoundPropagator *e, WatchEntry *w, int var, double now, double before);
  int (*propagate)(Propagator *p, BoundPropagator *e, int64_t self, WorkCounter *wc);
};

// Header of every propagator record.
struct Propagator {
  const PropagatorKind *kind;  // operation table
  int32_t state;               // the kind's code when active, its negation when inactive
};

// A block of `bytes` zeroed bytes freed with the engine; 1001.
int pre_prop_alloc_block(Environment *env, BoundPropagator *engine, int64_t bytes, void **record);
// Appends a propagator (its index is the count before); the caller checks
// that pre_prop_room is positive.
void pre_prop_append(BoundPropagator *engine, Propagator *p);
int64_t pre_prop_room(const BoundPropagator *engine);
int64_t pre_prop_count(const BoundPropagator *engine);
// Pushes a watch entry onto the variable's watch list.
void pre_prop_link_watch(BoundPropagator *engine, int var, WatchEntry *entry);
// The engine's current bounds, column types (null without type rules) and
// feasibility tolerance.
const double *pre_prop_lower(const BoundPropagator *engine);
const double *pre_prop_upper(const BoundPropagator *engine);
const char *pre_prop_types(const BoundPropagator *engine);
double pre_prop_tolerance(const BoundPropagator *engine);
// Propagates the one inequality sum coef x (sense 'L' or 'G') rhs over the
// count entries (their coef and col fields) with the current bounds, as a
// row of the engine does (directed rounding); scratch holds count doubles.
void pre_prop_linear_row(BoundPropagator *engine, const RowWatch *entries, int count, char sense, double rhs,
                         double *scratch, WorkCounter *counter);

// ---- Basic presolve (body of VRNbasicpresolve)
// Propagates the bounds of lp through all its constraints without changing
// it: redlb/redub (column count) receive the bounds, rstat (row count) 1 for
// every row found redundant; each may be null.  0, 1117, 1001 or a loading
// status (then nothing is written).
int pre_basic_presolve(Environment *env, vrnlp *lp, double *redlb, double *redub, int *rstat);

// ---- Directed rounding
// Checks once per process that the directed-rounding computations round as
// they must (1/3 rounded down below 1/3 rounded up, and bounds of a small
// rational system never tighter than the exact ones); 0 when they do.  An
// engine whose check fails computes with outward widening instead.
int pre_prop_rounding_selftest();
