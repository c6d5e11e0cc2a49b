// qp: the services of the QP optimizer that other areas call.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct SosSetStore;
struct IndicatorSet;

// Strong-branching trials of a problem with a quadratic objective: the
// protocol of brn_strong_branch_trials (mip/strong.h) with the QP simplex, the
// same arguments and results.
int qp_strong_branch(Environment *env, vrnlp *lp, const SosSetStore *sos, const IndicatorSet *indicators,
                     const char *ctype, const int *columns, double tolerance, int n1, double *down, double *up,
                     int *down_status, int *up_status, const char *side_codes, const int *sets, const int64_t *splits,
                     int n2, double *left, double *right, int *left_status, int *right_status,
                     int64_t iteration_limit, int look_ahead, int no_cutoff, int64_t *iterations);

// True when the problem carries MIP quadratic data.
int lp_has_mip_quad_data(const vrnlp *lp);
