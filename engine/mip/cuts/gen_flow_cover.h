// gen_flow_cover: the flow cover generator of the cut kernel.
//
// A base inequality  a.v <= beta  is read as a single-node flow set: every
// term is a flow  xbar_j = |a_j| v_j  bounded by a capacity u_j times an
// on/off indicator y_j (the binary itself, the variable-upper-bound partner
// of a column, or the constant 1).  Terms with a_j > 0 form N+, the others
// N-.  A flow cover C+ u C- with excess lambda gives the lifted flow cover
// inequality: cover terms with (u_j - lambda)^+ (1 - y_j), lifted terms
// outside the cover through a superadditive function over the sorted large
// capacities.
#pragma once

#include <cstdint>

struct Environment;
struct SeparationContext;
struct SparseInequality;
struct WorkCounter;

// Generator kind 6: clears cut and *out_violation, and on success leaves the
// cut in cut with *out_violation = its violation a.x - rhs at x.  min_viol is
// the dispatcher's violation tolerance.  0, or the work-array status.
int cut_gen_flow_cover(Environment *env, SeparationContext *ctx, const SparseInequality *base, const double *x,
                       SparseInequality *cut, double *out_violation, double min_viol, WorkCounter *counter);

// The lifting function of the flow cover generator at value a: b the lifting
// bound, lambda the excess, M[0..r-1] the prefix sums of the large
// capacities sorted descending, rho[0..r-1] the corrections (zero unless the
// generator fills them).  One work unit per bisection step.
double cut_flow_lift(double a, double b, double lambda, const double *M, const double *rho, int r,
                     WorkCounter *counter);
