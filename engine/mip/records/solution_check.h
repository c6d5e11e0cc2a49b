// solution_check: the feasibility test of a candidate solution of a
// mixed-integer problem on the problem itself (its bounds and scaling, column
// types, SOS sets, indicators, general constraints and rows).
#pragma once

struct Environment;
struct vrnlp;
struct SosSetStore;
struct IndicatorSet;

// Integrality, bounds, semi-continuity, SOS, indicators, general constraints
// and rows at x, with VRN_PARAM_EPRHS and VRN_PARAM_EPINT; *feasible is always
// written.  0, or 1001 when the row slacks cannot be computed.
int brn_check_solution_feasible(Environment *env, vrnlp *lp, const char *ctype, const SosSetStore *sos,
                                const IndicatorSet *indicators, const void *general, const double *x, int *feasible);
