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

// One dispatch per entry: the reference member for 64-bit positions, the
// default member for 32-bit ones.
#define LU_BY_VARIANT(f, name, ...) ((f)->positions32 ? name##_d_dim(__VA_ARGS__) : name(__VA_ARGS__))

void lu_ftran_dense_of_variant(LuFactor *f, double *x, const double *a, WorkCounter *c) {
  LU_BY_VARIANT(f, lu_ftran_dense, f, x, a, c);
}
void lu_ftran_of_variant(LuFactor *f, WorkVector *x, const PackedVector *a, WorkCounter *c) {
  LU_BY_VARIANT(f, lu_ftran, f, x, a, c);
}
int lu_ftran_entering_of_variant(LuFactor *f, WorkVector *x, const PackedVector *a, WorkCounter *c) {
  return LU_BY_VARIANT(f, lu_ftran_entering, f, x, a, c);
}
int lu_ftran_entering_counted_of_variant(LuFactor *f, WorkVector *x, const PackedVector *a, int64_t *n,
                                         WorkCounter *c) {
  return LU_BY_VARIANT(f, lu_ftran_entering_counted, f, x, a, n, c);
}
void lu_btran_of_variant(LuFactor *f, PackedVector *y, const PackedVector *r, WorkCounter *c) {
  LU_BY_VARIANT(f, lu_btran, f, y, r, c);
}
void lu_btran_unit_of_variant(LuFactor *f, PackedVector *y, int p, WorkCounter *c) {
  LU_BY_VARIANT(f, lu_btran_unit, f, y, p, c);
}
void lu_btran_leaving_row_of_variant(LuFactor *f, PackedVector *y, int p, WorkCounter *c) {
  LU_BY_VARIANT(f, lu_btran_leaving_row, f, y, p, c);
}
void lu_btran_leaving_row_counted_of_variant(LuFactor *f, PackedVector *y, int p, int64_t *n, WorkCounter *c) {
  LU_BY_VARIANT(f, lu_btran_leaving_row_counted, f, y, p, n, c);
}
void lu_btran_row_pair_of_variant(LuFactor *f, PackedVector *r, int p, double *w, const WorkVector *d,
                                  WorkCounter *c) {
  LU_BY_VARIANT(f, lu_btran_row_pair, f, r, p, w, d, c);
}
void lu_add_binv_row_of_variant(LuFactor *f, int p, double t, double *y, WorkCounter *c) {
  LU_BY_VARIANT(f, lu_add_binv_row, f, p, t, y, c);
}
void lu_ftran_reach_counts_of_variant(LuFactor *f, double *out, const double *in, WorkCounter *c) {
  LU_BY_VARIANT(f, lu_ftran_reach_counts, f, out, in, c);
}
int lu_update_factor_of_variant(Environment *env, vrnlp *lp) {
  return LU_BY_VARIANT(lp->factor, lu_update_factor, env, lp);
}
void lu_check_pivot_stability_of_variant(vrnlp *lp, int drop, int *status, WorkCounter *c, double pivot) {
  LU_BY_VARIANT(lp->factor, lu_check_pivot_stability, lp, drop, status, c, pivot);
}
int lu_should_refactor_of_variant(Environment *env, vrnlp *lp) {
  return LU_BY_VARIANT(lp->factor, lu_should_refactor, env, lp);
}
int64_t lu_basis_nnz_of_variant(const LuFactor *f) { return LU_BY_VARIANT(f, lu_basis_nnz, f); }
int64_t lu_factor_nnz_of_variant(const LuFactor *f) { return LU_BY_VARIANT(f, lu_factor_nnz, f); }
int lu_estimate_condition_of_variant(Environment *env, vrnlp *lp, double *estimate, double cap) {
  return LU_BY_VARIANT(lp->factor, lu_estimate_condition, env, lp, lp->factor, estimate, cap);
}
void lu_drop_update_vectors_of_variant(LuFactor *f) { LU_BY_VARIANT(f, lu_drop_update_vectors, f); }

int lu_count_triangular_pivots_of_variant(const LuFactor *factor) {
  return factor->positions32 ? lu_count_triangular_pivots_d_dim(factor) : lu_count_triangular_pivots(factor);
}


// Neutral until the extended-precision variants are built: the double factor
// serves (weak, so that their definition replaces it).
__attribute__((weak)) int lu_alloc_factor_extended(Environment *env, vrnlp *lp) {
  if (!lp->factor) return lu_alloc_factor(env, lp);
  return 0;
}

__attribute__((weak)) int lu_select_independent_columns(Environment *, vrnlp *, int, const int *, int *, int *,
                                                       double, double, void *) {
  return 1811;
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
