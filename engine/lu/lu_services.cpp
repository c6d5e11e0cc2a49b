// lu_services: the neutral answer of the QP service that the basis
// factorization calls, kept in this one place until the QP optimizer defines it
// (declared in qpfactor.h).  The definition is weak, so that the owner's own
// definition replaces it.  It factors the basis with repairs allowed at the
// BasisHeader's threshold and, after a repaired basis, switches the factor to
// extended precision while hidden parameter 1093 is 0 (above 0 factors are
// extended from the start, below 0 they never are); the second
// factorization's 0 is reported as 9002: the basis was changed.
#include "lu/lu.h"
#include "problem/load.h"
#include "qp/qpfactor.h"
#include "runtime/env.h"
#include "runtime/param.h"
#include "simplex/factor_repair.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int qp_refactor_basis(Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  int st = spx_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
  if (st == LU_STATUS_REPAIRED && env && env->lp_params->hidden_1093 == 0 && lp->factor && !lp->factor->extended) {
    int as = lu_alloc_factor_extended(env, lp);
    if (as) return as;
    st = spx_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
    if (st == 0) st = LU_STATUS_REPAIRED;
  }
  return st;
}

