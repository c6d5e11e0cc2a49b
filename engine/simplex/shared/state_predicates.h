// state_predicates: predicates on the simplex state a problem holds (its BasisHeader,
// PrimalState and DualState): whether the stored solution still meets the
// current tolerances, whether a simplex runs perturbed, and whether the dual
// steepest-edge weights are usable.  Each is side-effect free.
#pragma once

struct Environment;
struct vrnlp;

// True when the BasisHeader's recorded tolerances and Markowitz threshold and
// the simplex state's tolerances are no looser than EPRHS, EPOPT and EPMRK.
int lp_tolerances_still_met(Environment *env, const vrnlp *lp);
// True when the primal, dual or QP simplex state is in perturbation mode.
int lp_is_perturbed(const vrnlp *lp);
// True when the DualState holds its dual steepest-edge record with usable norms.
int lp_has_dual_steep_norms(const vrnlp *lp);
