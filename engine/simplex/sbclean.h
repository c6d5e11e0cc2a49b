// sbclean: the clean-up of superbasic columns and of dual superbasics.
#pragma once

struct Environment;
struct vrnlp;

// Pushes every primal superbasic column to a bound or into the basis with
// primal ratio tests; min_step is the smallest step accepted (-1e75 none).
// Without a primal state (the dual simplex, whose iteration puts every
// nonbasic column at a bound, a free one at zero) the list is emptied.
int spx_clean_primal_superbasics(Environment *env, vrnlp *lp, double min_step);
// Removes every dual superbasic from its list (basic costs back to the basic
// variables' own costs).
int spx_clean_dual_superbasics(Environment *env, vrnlp *lp, double min_step);
