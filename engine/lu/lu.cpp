// lu: the variant-neutral entries of the basis factorization.
//
// Every operation on an existing factor dispatches on its two words; a problem
// without a factor gets the variant the hidden parameters select (double values
// with 32-bit positions by default).  The extended-precision variants are not
// built yet: a request for them is served by the double variant of the same
// position width.
#include "lu/lu.h"

#include "problem/load.h"
#include "lu/lu_driver_impl.h"
#include "lu/lu_ftran_impl.h"
#include "lu/lu_object_impl.h"
#include "runtime/param.h"

void lu_select_variant(Environment *env, vrnlp *lp, int *extended, int *positions32) {
  int e, p;
  if (lp && lp->factor) {
    e = lp->factor->extended;
    p = lp->factor->positions32;
  } else {
    e = env->lp_params->hidden_1093 > 0;
    p = env->lp_params->hidden_1133 <= 0;
  }
  if (extended) *extended = e;
  if (positions32) *positions32 = p;
}

int lu_alloc_factor(Environment *env, vrnlp *lp) {
  int positions32 = 1;
  lu_select_variant(env, lp, nullptr, &positions32);
  return positions32 ? lu_alloc_factor_d_dim(env, lp) : lu_alloc_factor_d_nnz(env, lp);
}

void lu_free_factor_of_variant(Environment *env, vrnlp *lp) {
  if (!lp || !lp->factor) return;
  if (lp->factor->positions32)
    lu_free_factor_d_dim(env, lp);
  else
    lu_free_factor(env, lp);
}

void lu_reset_factor_of_variant(Environment *env, vrnlp *lp) {
  if (!lp || !lp->factor) return;
  if (lp->factor->positions32)
    lu_reset_factor_d_dim(env, lp);
  else
    lu_reset_factor(env, lp);
}

int lu_update_count_of_variant(const LuFactor *factor) {
  return factor->positions32 ? lu_update_count_d_dim(factor) : lu_update_count(factor);
}

void lu_btran_dense_of_variant(LuFactor *factor, double *y, const double *c, WorkCounter *counter) {
  if (factor->positions32)
    lu_btran_dense_d_dim(factor, y, c, counter);
  else
    lu_btran_dense(factor, y, c, counter);
}

int lu_count_triangular_pivots_of_variant(const LuFactor *factor) {
  return factor->positions32 ? lu_count_triangular_pivots_d_dim(factor) : lu_count_triangular_pivots(factor);
}

void lu_dispatch_ftran_dense(LuFactor *factor, double *x, const double *a, WorkCounter *counter) {
  if (factor->positions32)
    lu_ftran_dense_d_dim(factor, x, a, counter);
  else
    lu_ftran_dense(factor, x, a, counter);
}

int lu_alloc_factor_wide(Environment *env, vrnlp *lp) {
  if (lp->factor && !lp->factor->positions32 && !lp->factor->extended) return 0;
  lu_free_factor_of_variant(env, lp);
  return lu_alloc_factor_d_nnz(env, lp);
}

int lu_alloc_factor_double(Environment *env, vrnlp *lp) {
  int positions32 = 1;
  if (lp->factor) {
    positions32 = lp->factor->positions32;
    if (lp->factor->extended) lu_free_factor_of_variant(env, lp);
  } else {
    lu_select_variant(env, lp, nullptr, &positions32);
  }
  return positions32 ? lu_alloc_factor_d_dim(env, lp) : lu_alloc_factor_d_nnz(env, lp);
}

int lu_alloc_factor_narrow(Environment *env, vrnlp *lp) {
  if (lp->factor && !lp->factor->positions32) lu_free_factor_of_variant(env, lp);
  return lu_alloc_factor_d_dim(env, lp);
}

int lu_factor_basis(Environment *env, vrnlp *lp, double *markowitz, int repair, double *ratio_out,
                    double tolerance) {
  return luk::factor_basis_front<luk::TraitsDDim, luk::TraitsDNnz>(env, lp, markowitz, repair, ratio_out,
                                                                   tolerance);
}
