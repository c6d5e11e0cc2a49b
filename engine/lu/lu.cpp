// lu: the variant-neutral entries of the basis factorization.
//
// Every operation on an existing factor dispatches on its two words; a problem
// without a factor gets the variant the hidden parameters select (double values
// with 32-bit positions by default, extended values when hidden parameter 1093
// is above 0, 64-bit positions when hidden parameter 1133 is above 0).
#include "lu/lu.h"

#include "problem/problem.h"
#include "lu/driver_impl.h"
#include "lu/ftran_impl.h"
#include "lu/object_impl.h"
#include "lu/partial_impl.h"
#include "runtime/runtime.h"

// Both words are taken from one source, the factor when there is one and the hidden parameters
// otherwise, and are never mixed. A change of the parameters therefore has no effect on a problem
// that already holds a factor. The allocation entries and the two fronts below ask here first, so
// that they agree on the variant. A null problem counts as one without a factor, and env is read
// only in that case.
void lu_select_variant(Environment *env, vrnlp *lp, int *extended, int *positions32) {
  int e, p;
  if (lp && lp->factor) {
    e = lp->factor->extended;
    p = lp->factor->positions32;
  } else {
    // The comparison yields exactly 0 or 1. switch_variant compares these words with != against
    // those of the factor, so a raw parameter value such as 2 would look like another variant.
    e = env->lp_params->extended_factor > 0;
    // The sense is inverted here: the parameter asks for wide positions while the word says
    // narrow. A value of 0 or below gives positions32 = 1, a value of 1 gives 0.
    p = env->lp_params->factor_wide_positions <= 0;
  }
  if (extended) *extended = e;
  if (positions32) *positions32 = p;
}

double lu_raise_markowitz_threshold(double *threshold) {
  double old = *threshold;
  // A threshold of 0.05 becomes 0.1 and not 0.15; one of exactly 0.1 takes the other branch and
  // becomes about 0.2. From 0.95 the sum 1.05 passes the cap, so 0.99999 is stored. At the cap the
  // value no longer moves, and the returned old value then equals the stored one.
  if (old < 0.1)
    *threshold = 0.1;
  else
    *threshold = old + 0.1 > 0.99999 ? 0.99999 : old + 0.1;
  return old;
}

namespace {

// The constructor of the variant (extended, positions32).
int alloc_variant(Environment *env, vrnlp *lp, int extended, int positions32) {
  // The words (extended 0, positions32 1) lead to the _d_dim constructor, and (1, 0) falls through
  // to _q_nnz below. The pairing has to match the dispatch rule on the factor's words, or later
  // calls would run the code of another variant on the object.
  if (positions32) return extended ? lu_alloc_factor_q_dim(env, lp) : lu_alloc_factor_d_dim(env, lp);
  return extended ? lu_alloc_factor_q_nnz(env, lp) : lu_alloc_factor_d_nnz(env, lp);
}

// Frees a factor whose variant differs from (extended, positions32), then
// creates or reinitialises that variant.
int switch_variant(Environment *env, vrnlp *lp, int extended, int positions32) {
  // One differing word is enough to free: a (0, 1) factor asked to become (1, 1) goes through the
  // _d_dim free before the _q_dim constructor runs. The free has to come first because it
  // dispatches on the old words. With both words equal, the object is kept and the constructor
  // reinitialises it.
  if (lp->factor && (lp->factor->extended != extended || lp->factor->positions32 != positions32))
    lu_free_factor_of_variant(env, lp);
  return alloc_variant(env, lp, extended, positions32);
}

}  // namespace

// No free is needed before the constructor: for an existing factor the selection returns that
// factor's own words, so the variant cannot change here.
int lu_alloc_factor(Environment *env, vrnlp *lp) {
  int extended = 0, positions32 = 1;
  lu_select_variant(env, lp, &extended, &positions32);
  return alloc_variant(env, lp, extended, positions32);
}

// Only the position width is asked for, since the value type is fixed at 1: a _d_nnz factor
// becomes _q_nnz and a _d_dim factor _q_dim.
int lu_alloc_factor_extended(Environment *env, vrnlp *lp) {
  int positions32 = 1;
  lu_select_variant(env, lp, nullptr, &positions32);
  return switch_variant(env, lp, 1, positions32);
}

int lu_alloc_factor_double(Environment *env, vrnlp *lp) {
  int positions32 = 1;
  lu_select_variant(env, lp, nullptr, &positions32);
  return switch_variant(env, lp, 0, positions32);
}

// The value type is kept while the positions become 64-bit, so _d_dim turns into _d_nnz. When the
// variant changes, the old object is freed, and a pointer to it saved before the call must be read
// again from lp->factor.
int lu_alloc_factor_wide(Environment *env, vrnlp *lp) {
  int extended = 0;
  lu_select_variant(env, lp, &extended, nullptr);
  return switch_variant(env, lp, extended, 0);
}

int lu_alloc_factor_narrow(Environment *env, vrnlp *lp) {
  int extended = 0;
  lu_select_variant(env, lp, &extended, nullptr);
  return switch_variant(env, lp, extended, 1);
}

// The null tests come before the dispatch because the variant is read from the factor itself. A
// second call after the slot was nulled does nothing.
void lu_free_factor_of_variant(Environment *env, vrnlp *lp) {
  if (!lp || !lp->factor) return;
  LU_BY_VARIANT_REF(lp->factor, lu_free_factor, env, lp);
}

void lu_reset_factor_of_variant(Environment *env, vrnlp *lp) {
  if (!lp || !lp->factor) return;
  LU_BY_VARIANT_REF(lp->factor, lu_reset_factor, env, lp);
}

void lu_reset_factor_unless_kept_of_variant(Environment *env, vrnlp *lp) {
  if (!lp || !lp->factor) return;
  LU_BY_VARIANT_REF(lp->factor, lu_reset_factor_unless_kept, env, lp);
}

int lu_update_count_of_variant(const LuFactor *factor) { return LU_BY_VARIANT_REF(factor, lu_update_count, factor); }

void lu_btran_dense_of_variant(LuFactor *factor, double *y, const double *c, WorkCounter *counter) {
  LU_BY_VARIANT_REF(factor, lu_btran_dense, factor, y, c, counter);
}

void lu_ftran_dense_of_variant(LuFactor *factor, double *x, const double *a, WorkCounter *counter) {
  LU_BY_VARIANT_REF(factor, lu_ftran_dense, factor, x, a, counter);
}

int lu_count_triangular_pivots_of_variant(const LuFactor *factor) {
  return LU_BY_VARIANT_REF(factor, lu_count_triangular_pivots, factor);
}

// The variant follows src alone; neither the destination's present factor nor the hidden
// parameters have a say.
int lu_copy_factor_of_variant(Environment *env, vrnlp *dst, const LuFactor *src) {
  if (!src) return 1003;
  return LU_BY_VARIANT_REF(src, lu_copy_factor, env, dst, src);
}

// Only the value type is chosen here. The front receives the 32-bit and the 64-bit traits of that
// type together, because a factorization that begins with 32-bit positions may have to go on with
// 64-bit ones when they overflow.
int lu_factor_basis(Environment *env, vrnlp *lp, double *markowitz, int repair, double *ratio_out,
                    double tolerance, LuReport *report) {
  int extended = 0;
  lu_select_variant(env, lp, &extended, nullptr);
  if (extended)
    return luk::factor_basis_front<luk::TraitsQDim, luk::TraitsQNnz>(env, lp, markowitz, repair, ratio_out,
                                                                     tolerance, report);
  return luk::factor_basis_front<luk::TraitsDDim, luk::TraitsDNnz>(env, lp, markowitz, repair, ratio_out, tolerance,
                                                                   report);
}

int lu_find_dependent_rows(Environment *env, vrnlp *lp, int *count, int *row_flags, double *values,
                           double tolerance) {
  int extended = 0;
  lu_select_variant(env, lp, &extended, nullptr);
  if (extended)
    return luk::dependent_rows_front<luk::TraitsQDim, luk::TraitsQNnz>(env, lp, count, row_flags, values, tolerance);
  return luk::dependent_rows_front<luk::TraitsDDim, luk::TraitsDNnz>(env, lp, count, row_flags, values, tolerance);
}

// The member is named directly, so neither an existing factor nor the hidden parameters influence
// the choice.
int lu_find_dependent_rows_reference(Environment *env, vrnlp *lp, int *count, int *row_flags, double *values,
                                     double tolerance) {
  return lu_find_dependent_rows_d_nnz(env, lp, count, row_flags, values, tolerance);
}

int lu_factor_columns_partial_of_variant(Environment *env, vrnlp *lp, int n, const int *columns, int *col_marks,
                                         int *row_marks, double markowitz, double tolerance, const int *row_mask) {
  // This call works on the problem's own factor, so a missing one is an error and the hidden
  // parameters are not consulted as a substitute.
  if (!lp || !lp->factor) return luk::kNoFactor;
  if (lp->factor->extended)
    return luk::columns_partial_front<luk::TraitsQDim, luk::TraitsQNnz>(env, lp, n, columns, col_marks, row_marks,
                                                                        markowitz, tolerance, row_mask);
  return luk::columns_partial_front<luk::TraitsDDim, luk::TraitsDNnz>(env, lp, n, columns, col_marks, row_marks,
                                                                      markowitz, tolerance, row_mask);
}

// ---- The entries the simplex calls, one dispatch each.

void lu_ftran_of_variant(LuFactor *f, WorkVector *x, const PackedVector *a, WorkCounter *c) {
  LU_BY_VARIANT_REF(f, lu_ftran, f, x, a, c);
}
int lu_ftran_entering_of_variant(LuFactor *f, WorkVector *x, const PackedVector *a, WorkCounter *c) {
  return LU_BY_VARIANT_REF(f, lu_ftran_entering, f, x, a, c);
}
int lu_ftran_entering_counted_of_variant(LuFactor *f, WorkVector *x, const PackedVector *a, int64_t *n,
                                         WorkCounter *c) {
  return LU_BY_VARIANT_REF(f, lu_ftran_entering_counted, f, x, a, n, c);
}
void lu_ftran_pair_of_variant(LuFactor *f, WorkVector *x, const PackedVector *a, double *t, const PackedVector *w,
                              WorkCounter *c) {
  LU_BY_VARIANT_REF(f, lu_ftran_pair, f, x, a, t, w, c);
}
// c1 and c2 are added to, not set, so a caller that wants the counts of a single solve clears them
// beforehand.
void lu_ftran_pair_counted_of_variant(LuFactor *f, WorkVector *x, const PackedVector *a, double *t,
                                      const PackedVector *w, int64_t *c1, int64_t *c2, WorkCounter *c) {
  LU_BY_VARIANT_REF(f, lu_ftran_pair_counted, f, x, a, t, w, c1, c2, c);
}
void lu_ftran_pair_inplace_of_variant(LuFactor *f, WorkVector *x, const PackedVector *a, double *t, WorkCounter *c) {
  // t is passed twice, as the dense right-hand side and as the place of its solution, so w is
  // overwritten. The member takes both before x and a, unlike the entry's own order.
  LU_BY_VARIANT_REF(f, lu_ftran_pair_from_dense, f, t, t, x, a, c);
}
void lu_ftran_pair_dense_of_variant(LuFactor *f, WorkVector *x, const PackedVector *a, double *t, WorkCounter *c) {
  LU_BY_VARIANT_REF(f, lu_ftran_pair_dense, f, t, t, x, a, c);
}
void lu_btran_of_variant(LuFactor *f, PackedVector *y, const PackedVector *r, WorkCounter *c) {
  LU_BY_VARIANT_REF(f, lu_btran, f, y, r, c);
}
void lu_btran_unit_of_variant(LuFactor *f, PackedVector *y, int p, WorkCounter *c) {
  LU_BY_VARIANT_REF(f, lu_btran_unit, f, y, p, c);
}
void lu_btran_leaving_row_of_variant(LuFactor *f, PackedVector *y, int p, WorkCounter *c) {
  LU_BY_VARIANT_REF(f, lu_btran_leaving_row, f, y, p, c);
}
void lu_btran_leaving_row_counted_of_variant(LuFactor *f, PackedVector *y, int p, int64_t *n, WorkCounter *c) {
  LU_BY_VARIANT_REF(f, lu_btran_leaving_row_counted, f, y, p, n, c);
}
void lu_btran_row_pair_of_variant(LuFactor *f, PackedVector *r, int p, double *w, const WorkVector *d,
                                  WorkCounter *c) {
  LU_BY_VARIANT_REF(f, lu_btran_row_pair, f, r, p, w, d, c);
}
void lu_add_binv_row_of_variant(LuFactor *f, int p, double t, double *y, WorkCounter *c) {
  LU_BY_VARIANT_REF(f, lu_add_binv_row, f, p, t, y, c);
}
void lu_ftran_reach_counts_of_variant(LuFactor *f, double *out, const double *in, WorkCounter *c) {
  LU_BY_VARIANT_REF(f, lu_ftran_reach_counts, f, out, in, c);
}
// The variant is read from lp->factor while the member receives the whole problem, so lp must not
// be null here.
int lu_update_factor_of_variant(Environment *env, vrnlp *lp, double pricing_weight, LuReport *report) {
  return LU_BY_VARIANT_REF(lp->factor, lu_update_factor, env, lp, pricing_weight, report);
}
void lu_check_pivot_stability_of_variant(vrnlp *lp, int drop, int *status, WorkCounter *c, double pivot) {
  LU_BY_VARIANT_REF(lp->factor, lu_check_pivot_stability, lp, drop, status, c, pivot);
}
int lu_should_refactor_of_variant(Environment *env, vrnlp *lp) {
  return LU_BY_VARIANT_REF(lp->factor, lu_should_refactor, env, lp);
}
int64_t lu_basis_nnz_of_variant(const LuFactor *f) { return LU_BY_VARIANT_REF(f, lu_basis_nnz, f); }
int64_t lu_factor_nnz_of_variant(const LuFactor *f) { return LU_BY_VARIANT_REF(f, lu_factor_nnz, f); }
// The member takes the factor as an argument of its own; this entry always hands it the problem's
// current one.
int lu_estimate_condition_of_variant(Environment *env, vrnlp *lp, double *estimate, double cap) {
  return LU_BY_VARIANT_REF(lp->factor, lu_estimate_condition, env, lp, lp->factor, estimate, cap);
}
void lu_drop_update_vectors_of_variant(LuFactor *f) { LU_BY_VARIANT_REF(f, lu_drop_update_vectors, f); }
void lu_set_unit_row_vector_of_variant(LuFactor *f, int p) { LU_BY_VARIANT_REF(f, lu_set_unit_row_vector, f, p); }

// The problem reaches these entries through its table of factorization
// services (problem/model/services.h), filled once when the library is loaded.
namespace {
// The lambda runs as the initialiser of a namespace-scope constant, and its assignments are the
// purpose; the flag's value is not read. Initialisers in other source files have no fixed order
// relative to this one, so they must not rely on the tables being filled.
[[maybe_unused]] const bool kProblemServicesInstalled = [] {
  // The four entries are matched by position, so their order must follow the member order of the
  // table's type.
  lp_factor_services = {lu_update_count_of_variant, lu_btran_dense_of_variant, lu_ftran_of_variant,
                        lu_estimate_condition_of_variant};
  // These two slots are set by name, which leaves any other members of the release table as they
  // are.
  lp_release_services.free_factor = lu_free_factor_of_variant;
  lp_release_services.empty_factor = lu_reset_factor_of_variant;
  return true;
}();
}  // namespace
