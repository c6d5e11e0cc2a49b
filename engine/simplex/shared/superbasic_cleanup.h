// superbasic_cleanup: the clean-up of superbasic columns and of dual superbasics.
#pragma once

struct Environment;
struct vrnlp;

// Pushes every primal superbasic column to a bound or into the basis with
// primal ratio tests; min_step is the smallest step accepted (-1e75 none).
// Without a primal state (the dual simplex, whose iteration puts every
// nonbasic column at a bound, a free one at zero) the list is emptied.
int spx_clean_primal_superbasics(Environment *env, vrnlp *lp, double min_step);
// The clean-up as the MIP search calls it on a problem whose basis it moved
// (slack rounding passes min_step -1e75): every primal superbasic is pushed
// to a bound or into the basis, through the problem's PrimalState, or through
// one built for the call from the factor of the current basis (and freed
// again) when the problem holds none; with dual_too nonzero the dual
// superbasics are cleaned afterwards.  0, 1262 when the problem holds no
// factored simplex basis to push in, or the clean-up's status.
int spx_clean_superbasics(double min_step, Environment *env, vrnlp *lp, int dual_too);
// Removes every dual superbasic from its list (basic costs back to the basic
// variables' own costs).
int spx_clean_dual_superbasics(Environment *env, vrnlp *lp, double min_step);
