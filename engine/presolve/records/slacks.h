// slacks: row slacks, objective values and reduced costs of vectors a
// caller gives, computed on the problem's own data in its unscaled terms.
#pragma once

struct Environment;
struct vrnlp;
struct WorkCounter;

// slack[i] = rhs_i - a_i x over the first N (flag set: structural and range
// columns) or n columns of x; with the flag clear the slack of a ranged row is
// negated (activity - rhs).  A status of lp_prepare_query, else 0.
int pre_compute_slack_from_x(Environment *env, vrnlp *lp, const double *x, double *slack, int include_range);
// c'x + x'Qx/2 + the objective constant, charging counter.
double pre_compute_objective_value(vrnlp *lp, const double *x, WorkCounter *counter);
// The same on the static default counter; *status (may be null) receives 0.
double pre_objective_from_x(Environment *env, vrnlp *lp, const double *x, int *status);
// dj_j = c_j - pi'A_j over the structural columns; a status.
int pre_compute_dj_from_pi(Environment *env, vrnlp *lp, const double *pi, double *dj);
// As pre_compute_dj_from_pi plus (Qx)_j; a status.
int pre_compute_qp_dj_from_pi(Environment *env, vrnlp *lp, const double *pi, const double *x, double *dj);
