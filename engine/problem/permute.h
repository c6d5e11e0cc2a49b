// permute: reloads a problem with its rows and columns in a new random order.
//
// The model stays the same problem: rows, columns, names, column types, bounds,
// ranges, the objective name and constant, the quadratic objective, the
// quadratic constraints (in their order, with their names), the indicator
// constraints, the special ordered sets, lazy constraints and user cuts are
// carried over; only positions change.  The order depends only on internal
// parameter 1088 and on the numbers of rows and columns (the environment's
// generator is seeded from the parameter and restored afterwards), so the same
// value applies the same permutation.  Every derived datum goes with the
// whole-model copy.
#pragma once

struct Environment;
struct vrnlp;

// 0 on success and when nothing is done (no rows or no columns; general
// constraints other than indicators present: a warning is printed); 1001 when
// memory runs out; otherwise the first failing status of a fetch or reload.
int lp_permute_problem(Environment *env, vrnlp *lp);
