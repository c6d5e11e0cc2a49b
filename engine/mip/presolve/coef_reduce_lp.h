// coef_reduce_lp: coefficient reduction of all-integer inequality rows with an
// auxiliary LP (pre_coef_reduce_lp, declared with the other MIP presolve
// reductions in mip/presolve/road.h), and the two steps that build that LP.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;

// Builds the LP of G groups (coefficients ascending, sizes) for side b in lp
// (a problem of child): G + 1 rows and one column per maximal feasible and per
// minimal infeasible count vector.  Scratch: gflag, k (G + 1 each), ind, val
// (G + 2 each).  *giveup is set when a vector lies too close to the side or
// the LP would pass 2500 columns.  0 or the status of a problem change.
int pre_coeflp_build(double b, Environment *env, int G, const double *gcoef, const double *gsize, int integral,
                     Environment *child, vrnlp *lp, int *gflag, int *k, int *ind, double *val, int *giveup,
                     uint64_t *work);
// One mode of the enumeration (1 feasible, 0 infeasible vectors).
int pre_coeflp_enumerate(Environment *env, int G, const double *gcoef, const double *gsize, int integral,
                         Environment *child, double b, vrnlp *lp, int *k, int *ind, double *val, int *gflag,
                         int *giveup, int mode, uint64_t *work);
