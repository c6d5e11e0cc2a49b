// mipquery: queries of the MIP side of a problem.
#pragma once

struct vrnlp;

// Name of the i-th indicator constraint, SOS, pool solution, pool filter or MIP
// start of the problem: the stored name, or the default written into buffer
// (at least 24 bytes) and returned.
const char *mip_indicator_name(vrnlp *lp, int i, char *buffer);
const char *mip_sos_name(vrnlp *lp, int i, char *buffer);
const char *mip_pool_solution_name(vrnlp *lp, int i, char *buffer);
const char *mip_filter_name(vrnlp *lp, int i, char *buffer);
const char *mip_start_name(vrnlp *lp, int i, char *buffer);

struct Environment;

// Objective (sense times the record value), x over columns cb..ce and slacks
// over rows rb..re of the incumbent; outputs may be null.  3023 when the
// incumbent holds no values, 1001 when a work array cannot be had.
int mip_get_incumbent_values(Environment *env, vrnlp *lp, double *obj, double *x, double *slack, int rb, int re,
                             int cb, int ce);
// A new array (freed by the caller) of one slack per row computed from x; 1001.
int mip_slack_from_x(Environment *env, vrnlp *lp, const double *x, double **slack);
