// mip_road: the mixed-integer presolve's record road (pre_run_mip_presolve),
// the steps its caller hands down, and the statistics of its steps.
#pragma once

#include <cstdint>

#include "presolve/records/record.h"

struct Environment;
struct vrnlp;
struct Stopwatch;

// The reductions of the mixed-integer presolve that work on the MIP structure
// records (cliques, probing, implications, sub-problems) live above presolve;
// the caller hands them down.  A null entry skips its step.
struct PresolveMipSteps {
  int (*probe)(Environment *env, vrnlp *lp, int incremental, double *effort);   // probing
  int (*clique_presolve)(Environment *env, vrnlp *lp);                          // clique reduction
  int (*strengthen_by_cliques)(Environment *env, PresolveRecord *rec);           // final substitution
  int (*hydraulic_lifting)(Environment *env, PresolveRecord *rec);               // lifting by sub-problems
  int (*coef_reduce_lp)(Environment *env, PresolveRecord *rec);                  // coefficient LP
  int (*bound_aggregation)(Environment *env, vrnlp *lp, PresolveRecord *rec, Stopwatch *sw);   // links substituted
  int (*parity_links)(Environment *env, vrnlp *lp);                             // parity-link reduction
  int (*symmetry)(Environment *env, vrnlp *lp, PresolveRecord *rec, Stopwatch *sw);   // symmetry step
};
// 1 when remaining < (1 - fraction) original: the presolve removed the
// fraction of the columns.
int pre_reduced_enough(int original, int remaining, double fraction);
// 1 when the mixed-integer presolve in this mode copies lp unreduced at once:
// mode 2 on a problem with range columns and without indicator or general
// constraints or semi-continuous or semi-integer columns (the presolved
// problem then takes lp's basis when VRN_PARAM_ADVIND is on).
int pre_mip_unreduced_copy(const vrnlp *lp, int mode, WorkCounter *counter);
// The mixed-integer presolve of lp (mode 0 or 1 ordinary, 2 the record and
// presolved problem without reductions; fraction: the bound-aggregation cell
// or null).  0 with the record on lp (its presolved problem null when
// everything was eliminated, or when a presolve of mode 0 or 1 changed
// nothing and left no record), or a status with no record left.
int pre_run_mip_presolve(Environment *env, vrnlp *lp, int mode, double *fraction, const PresolveMipSteps *steps);

// How the global search (optimality target 3) takes lp's Q, which is not
// convex: through its indefinite form (kPreIndefiniteForm: Q not diagonal,
// VRN_PARAM_QTOLININD 0, or at -1 where the factor's statistics choose it
// for products that are not all exact at integral binaries), whose concave
// squares then take product columns made exact by branching; otherwise
// through product columns: 1 when each product is exact under its McCormick
// inequalities at integral binaries (every cross term has a binary factor and
// a partner of finite bounds, every concave diagonal term is on a binary), 2
// when some product needs branching on its factors (a cross term of two
// columns that are not binary or with a factor of infinite range, a concave
// square of a column that is not binary); 0 otherwise.
int pre_objective_linearizes(Environment *env, vrnlp *lp);
constexpr int kPreIndefiniteForm = 3;

// Statistics of the driver's steps for a benchmark: per step its name, calls,
// seconds and the rows, columns, bounds and coefficients it changed.  A table
// given here (capacity entries, *count filled) collects every later run in
// the process until it is taken back with a null table; not for concurrent
// presolves.
struct PresolveMipStepStat {
  const char *name;
  int64_t calls;
  double seconds;
  int64_t rows, cols, bounds, coefs;
};
void pre_mip_collect_stats(PresolveMipStepStat *table, int capacity, int *count);
