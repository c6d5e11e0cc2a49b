// lu_services: the neutral answer of the QP service that the basis
// factorization calls, kept in this one place until the QP optimizer defines it
// (declared in qpfactor.h).  The definition is weak, so that the owner's own
// definition replaces it: it factors the basis with repairs allowed at the
// BasisHeader's threshold.
#include "lu/lu.h"
#include "problem/load.h"
#include "qp/qpfactor.h"
#include "runtime/env.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int qp_refactor_basis(Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  return lu_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
}
