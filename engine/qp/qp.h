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

// What the barrier asks of the quadratic objective.  The diagonal of a
// separable Q (null without a quadratic objective or when Q is not diagonal).
const double *qp_separable_diagonal(const vrnlp *lp);
// The presolve of a problem with a quadratic objective: 0 or a presolve
// outcome, as pre_run_presolve.
int qp_run_presolve(Environment *env, vrnlp *lp);
// The QP crossover from the barrier's point: the QP simplex on the problem's
// auxiliary KKT problem (made and prepared as needed), the KKT problem's
// status copied to the problem.  0 or an error.
struct Stopwatch;
int qp_run_simplex(Environment *env, vrnlp *lp, Stopwatch *stopwatch, double tolerance, int stop, int method);
// Frees the QP simplex state a KKT problem holds and nulls its slot; nothing
// when the problem is not valid or holds none.
void qp_free_simplex_state(Environment *env, vrnlp *lp);
