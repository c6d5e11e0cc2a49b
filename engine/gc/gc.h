// gc: the face of the general-constraint area: the kind tables with their
// linearizations, the reformulation of general constraints and
// semi-continuous columns into rows, columns and binaries for the search (set
// variables and set constraints included).  The records themselves are model data of the problem
// (problem/mip_data/general_constraints.h, problem/mip_data/set_variables.h).
#pragma once

#include <cstdint>

#include "gc/aggregation.h"
#include "gc/propagators.h"

struct Environment;
struct GcEntry;
struct PwlConstraint;
struct vrnlp;

// Mode bits of gc_reformulate_constraints: keep indicator constraints (and
// skip their linearization), keep piecewise-linear constraints.
constexpr int GC_KEEP_INDICATORS = 1;
constexpr int GC_KEEP_PWL = 2;

// Reformulates the general constraints of a working problem (a copy the
// caller owns): semi-continuous columns become binaries and rows (mode 0),
// every kind with a linearize slot is linearized in passes, and (unless
// GC_KEEP_INDICATORS) indicator constraints become the problem's compact
// indicator set, which the search enforces.  When x_p
// holds an array, it is resized to the new column count and the auxiliary
// columns are filled.  A second call on a reformulated problem does nothing.
// After a failure the problem holds nothing the passes added.
int gc_reformulate_constraints(Environment *env, vrnlp *lp, double **x_p, int mode, const uint64_t *switches);

// True when the search has to run on a reformulated copy of lp: lp holds
// general constraints or semi-continuous / semi-integer columns and is no
// reformulated problem itself (the MIP driver then searches a reformulated copy,
// mip/driver/reformulated.h).
bool gc_search_needs_reformulation(const vrnlp *lp);

// How a resultant column may move in the rest of the model: 1 it may rise
// freely, -1 fall freely, 0 neither (held from both sides, used by another
// general constraint, in the objective, in an SOS or a quadratic term, or in a
// row that is not 'L' or 'G').
int gc_resultant_direction(Environment *env, vrnlp *lp, int yc);

// Registers the kind tables of set variables and set constraints (kinds 12
// to 26) with their linearize slots.
int gc_register_set_kinds(Environment *env);

// Registers the kind tables of every kind the area builds with their linearize
// and propagation slots (called once when an environment is made).
int gc_register_kind_tables(Environment *env);

// The problem a writer writes: a clone in which every general constraint other
// than indicator and piecewise-linear constraints is reformulated into rows,
// columns and SOS, or the problem itself when it holds none.  Freed with
// gc_free_reformulated_copy.  The writers reach both through
// gc_copy_services (problem/model/services.h).
int gc_reformulated_copy(Environment *env, vrnlp *lp, vrnlp **out);
void gc_free_reformulated_copy(Environment *env, vrnlp *lp, vrnlp **copy_p);

// The linearize slot of piecewise-linear constraints.
int gc_pwl_linearize(Environment *env, vrnlp *lp, void *record, GcEntry **entries, GcEntry *entry);

// Semi-continuous reformulation: every 'S' / 'N' column gets a binary switch
// and linking rows (or a complemented indicator when its upper bound is too
// large for a big-M); the lower bound is kept in the row, negative ones too.
int semi_reformulate(Environment *env, vrnlp *lp);
int semi_fill_switch(Environment *env, void *data, double *x, int *state);
void semi_release_handler(Environment *env, void **data_p);
