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

// ---- Engine lifecycle
// A new engine for num_vars variables and num_props propagators; null with
// *status 1001 on failure.
BoundPropagator *pre_prop_create(Environment *env, int num_vars, int64_t num_props, int *status);
int pre_prop_init(Environment *env, BoundPropagator *engine, int num_vars, int64_t num_props);
void pre_prop_free(Environment *env, BoundPropagator **engine_p);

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
