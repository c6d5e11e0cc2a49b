// row_infeasibility: the infeasibility of a problem's rows at a point.
#pragma once

struct Environment;
struct vrnlp;

// Infeasibility of the rows begin..end at x (null: at the current solution).
int lp_get_row_infeas(Environment *env, vrnlp *lp, const double *x, double *infeas, int begin, int end);
