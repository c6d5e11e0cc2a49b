// feasibility: the feasibility test of a candidate solution of a mixed-integer
// problem, and the re-offer of a solution known for the original problem.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct SosSetStore;
struct IndicatorSet;

// Integrality, bounds, semi-continuity, SOS, indicators, general constraints
// and rows at x, with VRN_PARAM_EPRHS and VRN_PARAM_EPINT; *feasible is always
// written.  0, or 1001 when the row slacks cannot be computed.
int brn_check_solution_feasible(Environment *env, vrnlp *lp, const char *ctype, const SosSetStore *sos,
                                const IndicatorSet *indicators, const void *general, const double *x, int *feasible);
// Maps x of the original problem into the problem being solved, tests it and
// offers it to the incumbent holder of that problem's MIP object.
int brn_reoffer_solution(Environment *env, vrnlp *original, vrnlp *lp, int source, int detail, void *record,
                         double objective, int64_t word_a, int64_t word_b, const double *x, int thread);
