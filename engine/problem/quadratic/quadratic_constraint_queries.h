// quadratic_constraint_queries: the read side of the quadratic constraints —
// counts, one constraint's data, names, slacks and activities, coefficient
// statistics — and the two name edits.
#pragma once

#include <cstdint>

struct Environment;
struct Qconstr;
struct WorkCounter;
struct vrnlp;

// ---- Predicates on the quadratic constraints of a problem
// 1 when the problem's set of quadratic constraints holds at least one (a
// problem of a quadratically constrained type may hold an empty set).
int lp_has_qconstrs(const vrnlp *lp);
// 1 when some quadratic constraint has sense 'E'; one unit per constraint read.
int lp_has_equality_qconstr(const vrnlp *lp, WorkCounter *counter);
// 1 when some quadratic constraint has a sense not among the letters of
// senses (the storage keeps any letter): "LG" for the optimizers, "LGE" for
// the model files; one unit per constraint read.
int lp_has_qconstr_sense_outside(const vrnlp *lp, const char *senses, WorkCounter *counter);
// 1 when the problem has no quadratic objective, exactly one quadratic
// constraint, and its objective is a single free column that appears in no
// linear row and in no quadratic term, only linearly in the constraint with
// the coefficient that makes the constraint its epigraph: -a = objsen c for
// sense 'L' or 'E', a = objsen c for 'G' (exact comparisons; any other sense
// accepts).  One unit per column, linear term and quadratic term read.
int lp_is_qcp_epigraph(const vrnlp *lp, WorkCounter *counter);

// Number of quadratic constraints (0 for a problem that is not valid or has no set).
int qc_get_num_qconstrs(Environment *env, vrnlp *lp);
// 1 when the problem is valid and its constraints have names.
int qc_has_qconstr_names(const vrnlp *lp);
// Index of the constraint with that name; 1210 when there is none.
int qc_get_qconstr_index(Environment *env, vrnlp *lp, const char *name, int *index);
// Constraint i (validated by the caller); with both rooms 0 the surpluses are
// the negated linear and quadratic counts and the status is 1207 when either
// is negative; short rooms are filled and give 1207; 1004 for a missing output
// with a nonzero room.
int qc_get_qconstr(Environment *env, vrnlp *lp, int *linnz, int64_t *qnz, double *rhs, char *sense, int *linind,
                   double *linval, int linspace, int *linsurplus, int *qrow, int *qcol, double *qval,
                   int64_t qspace, int64_t *qsurplus, int i);
// Names of constraints begin..end into names/store; 1219 without names, 1200, 1207.
int qc_get_qconstr_names(Environment *env, vrnlp *lp, char **names, char *store, int64_t space, int64_t *surplus,
                         int begin, int end);
// The stored name of constraint i into buf (never a default name); 1200, 1219, 1207.
int qc_copy_qconstr_name(Environment *env, vrnlp *lp, char *buf, int64_t space, int64_t *surplus, int i);
// Name of constraint i, or its default "q<i+1>" written into buffer (at least
// 24 bytes) and returned.
const char *qc_get_qconstr_name(vrnlp *lp, int i, char *buffer);
// Slack rhs - activity of one constraint at x into *slack; returns the activity.
double qc_compute_qconstr_slack(const Qconstr *c, const double *x, double *slack, WorkCounter *counter);
// Slacks of constraints begin..end at the current solution.
int qc_get_qconstr_slack(Environment *env, vrnlp *lp, double *out, int begin, int end);
// Slacks of every constraint at the caller's x; 0.
int qc_compute_qconstr_slack_from_x(Environment *env, vrnlp *lp, const double *x, double *out);
// Infeasibilities of constraints begin..end at x (null: the current solution).
int qc_get_qconstr_infeas(Environment *env, vrnlp *lp, const double *x, double *out, int begin, int end);
// Activities of constraints begin..end at the current solution; 1217 without one.
int qc_get_xqxax(Environment *env, vrnlp *lp, double *out, int begin, int end);
// Smallest and largest nonzero magnitudes over all constraints of the
// quadratic coefficients (with constraint, qrow and qcol), of the linear
// coefficients (with constraint and column) and of the right-hand sides (with
// constraint): 1e75, 0 and indices -1 when none.  Null outputs are skipped.
void qc_quad_coef_stats(const vrnlp *lp, double *min, int *min_q, int *min_qrow, int *min_qcol, double *max,
                        int *max_q, int *max_qrow, int *max_qcol, WorkCounter *counter);
void qc_linear_coef_stats(const vrnlp *lp, double *min, int *min_q, int *min_col, double *max, int *max_q,
                          int *max_col, WorkCounter *counter);
void qc_rhs_stats(const vrnlp *lp, double *min, int *min_q, double *max, int *max_q, WorkCounter *counter);
// Body of VRNEchgqcname: the names of the n listed constraints.
int qc_change_qconstr_names(Environment *env, vrnlp *lp, int n, const int *indices, const char *const *names);
// Drops the constraints' names (they read as defaults again).
int qc_delete_qconstr_names(Environment *env, vrnlp *lp);
// Quadratic constraints a continuous solution carries dual vectors for.
int qc_count_quadratic_rows(const vrnlp *lp);

