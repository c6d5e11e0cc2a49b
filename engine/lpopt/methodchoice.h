// methodchoice: the automatic choice of the LP method.
#pragma once

struct Environment;
struct vrnlp;

// The LP method for a problem: VRN_PARAM_LPMETHOD, or the automatic choice for
// 0 (and 6 when concurrent is not allowed); 1009 without a problem.
int opt_choose_lp_method(Environment *env, vrnlp *lp, int concurrent_allowed, int *method);
