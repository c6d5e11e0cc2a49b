// lpsymagg: LP symmetry aggregation.  A linear program whose rows and columns
// can be permuted without changing it has an optimal solution constant on the
// orbits of that symmetry.  Before a simplex run on a problem without status
// and start, the orbits of columns and rows are looked for (the symmetry
// area's detection in LP mode); when enough fall together, the aggregated LP
// (one column per column orbit, one row per row orbit: objective, right-hand
// sides and coefficients summed over the orbits) is solved, and its solution,
// spread back over the orbits, becomes the problem's start.
//
// The orbit partition (OrbitPartition, with its class iterators) and the
// detection belong to the symmetry area below this one.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// ---- the aggregation ------------------------------------------------------------------
// The classes of an orbit search.
struct SymmetryClasses {
  int32_t row_total;          // rows m of the problem
  int32_t col_total;          // columns n of the problem
  int32_t row_class_count;    // row classes E
  int32_t col_class_count;    // column classes K
  int32_t *col_class;         // [n] class 0 .. K-1 of each column
  int32_t *row_class;         // [m] class 0 .. E-1 of each row
};

// Before a simplex run (method 1 primal, 2 dual): under the symmetry parameter
// (a value of 100 or more is a level set internally, reverted after the
// call), finds the orbits, solves the aggregated LP and stores its solution,
// spread over the orbits, as the problem's start; *iterations and *phase1
// receive the aggregated solve's counts.  0 or a failure status.
int opt_lp_symmetry_aggregate(Environment *env, vrnlp *lp, int method, int64_t *iterations, int64_t *phase1);
// The column and row classes when the merges exceed threshold times the
// columns or the rows; null otherwise (*status 0) or after a failure.
SymmetryClasses *opt_lp_symmetry_classes(Environment *env, vrnlp *lp, double budget, int *status, double threshold);
void opt_free_symmetry_classes(Environment *env, SymmetryClasses **classes);
// The aggregated LP of the classes in *out (null after a failure).
int opt_build_aggregated_lp(Environment *env, vrnlp *lp, vrnlp **out, const SymmetryClasses *classes);
// The work budget of the orbit search in ticks.
double opt_lp_symmetry_budget(Environment *env, vrnlp *lp);
