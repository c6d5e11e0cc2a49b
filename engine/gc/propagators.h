// propagators: bound propagators of piecewise-linear (kind 9) and indicator
// (kind 6) constraints for the bound-propagation engine of presolve.  The
// attach operations are the attach-propagation slots of the two kind tables;
// the others are the five operations of the propagators' kind tables
// (relink, initialise, lower-bound change, upper-bound change, propagate).
#pragma once

#include <cstdint>

struct BoundPropagator;
struct Environment;
struct GcStore;
struct Propagator;
struct vrnlp;
struct WorkCounter;

// y = f(x) with one column on each side: a propagator watching x.  0, 1001.
int gc_pwl_attach_propagator(Environment *env, vrnlp *lp, void *engine, void *record, GcStore *store);
// A propagator watching every column of the linear part (none without an
// indicator column).  0, 1001.
int gc_indicator_attach_propagator(Environment *env, vrnlp *lp, void *engine, void *record, GcStore *store);

int gc_prop_noop(Propagator *p, BoundPropagator *engine, WorkCounter *counter);
int gc_pwl_prop_relink(Propagator *p, BoundPropagator *engine, WorkCounter *counter);
int gc_pwl_propagate(Propagator *p, BoundPropagator *engine, int64_t self, WorkCounter *counter);
int gc_indicator_prop_relink(Propagator *p, BoundPropagator *engine, WorkCounter *counter);
int gc_indicator_prop_init(Propagator *p, BoundPropagator *engine, WorkCounter *counter);
int gc_indicator_propagate(Propagator *p, BoundPropagator *engine, int64_t self, WorkCounter *counter);
