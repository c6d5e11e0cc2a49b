// qcp: the services of the quadratically constrained optimizer that other
// areas call.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// The barrier for problems with quadratic constraints (the cone barrier).
// 0 or a status.
int qc_optimize_barrier(Environment *env, vrnlp *lp);

struct Qconstr;

// The head of a constraint in cone form: the one square term whose
// coefficient has the sign opposite to the sense (negative for 'L', positive
// otherwise).  -1 when no term or more than one term has that sign.
int64_t qc_cone_head_term(const Qconstr *c);
// 1 when c is a cone: square terms only, no linear part, right-hand side 0,
// and at most one term of the sign opposite to the sense.
int qc_in_cone_form(const Qconstr *c);
// 1 when x satisfies every quadratic constraint of lp's node QCP (lp's own
// constraints when it carries no node QCP) within VRN_PARAM_EPRHS / 100, else
// 0.  A constraint in cone form  sum q x^2 <= |q_h| x_h^2  is met when
// sqrt(sum q x^2) - sqrt(|q_h|) x_h <= eps; any other constraint when its
// activity exceeds its right-hand side by at most eps in its sense.  1 for a
// problem without quadratic constraints.
int qc_point_satisfies_cones(Environment *env, vrnlp *lp, const double *x);
