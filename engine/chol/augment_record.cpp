// augment_record: the AugmentedFactor record of the QP barrier's L·D·Lᵀ
// factor: its creation, the release of its numeric part, the inertia of the
// last factorization, and the one entry of the numeric factorization, which
// hands the work to the IndefFactor (use_indef 1) or to the record's own
// supernodal L·D·Lᵀ.
#include <cstring>

#include "chol/augfactor.h"
#include "chol/indef.h"
#include "runtime/runtime.h"

// A failure after the record is stored in *out returns an error with the partly built record still
// there, so the caller holds it and must release it; on the earlier failures *out is null.
int chol_create_augmented_factor(Environment *env, AugmentedFactor **out, int32_t h) {
  *out = nullptr;
  if (h < 0) return VRNERR_NO_MEMORY;
  Allocator *a = env->allocator;
  auto *f = static_cast<AugmentedFactor *>(mem_calloc(a, 1, sizeof(AugmentedFactor)));
  if (!f) return VRNERR_NO_MEMORY;
  *out = f;
  // Doubling in 64 bits matters: h = 1500000000 gives 3000000000, beyond int32_t.
  const int64_t two_h = 2 * int64_t{h};
  // One block serves both diagonals: with h = 3, pos_diag covers slots 0 to 2 and neg_diag slots 3
  // to 5, so neg_diag must not be freed by itself. For h = 0 one slot is still requested.
  f->pos_diag = static_cast<double *>(mem_calloc(a, static_cast<size_t>(two_h > 0 ? two_h : 1), sizeof(double)));
  if (!f->pos_diag) return VRNERR_NO_MEMORY;
  f->neg_diag = f->pos_diag + h;
  f->perm = static_cast<int32_t *>(mem_calloc(a, static_cast<size_t>(two_h > 0 ? two_h : 1), sizeof(int32_t)));
  if (!f->perm) return VRNERR_NO_MEMORY;
  // Points into perm's block and shares its lifetime.
  f->inv_perm = f->perm + h;
  f->use_indef = 0;
  f->indef = nullptr;
  clk_charge(env_counter(env), static_cast<uint64_t>(two_h));
  return 0;
}

// Must run before chol_free_augmented_symbolic, which frees the outer arrays and zeroes the
// num_supernodes this loop relies on.
void chol_free_augmented_numeric(Environment *env, AugmentedFactor *factor) {
  if (!factor) return;
  Allocator *a = env->allocator;
  const int32_t ns = factor->num_supernodes;
  for (int32_t s = 0; s < ns; ++s) {
    if (factor->sn_values) mem_free(a, &factor->sn_values[s]);
    if (factor->sn_pivot_kind) mem_free(a, &factor->sn_pivot_kind[s]);
  }
  if (factor->use_indef == 1) chol_release_indef_factor(env, &factor->indef);
  clk_charge(env_counter(env), static_cast<uint64_t>(ns > 0 ? ns : 0));
}

void chol_augmented_inertia(Environment *env, const AugmentedFactor *factor, int32_t *positive, int32_t *negative,
                           int32_t *zero) {
  *positive = *negative = *zero = 0;
  if (factor->use_indef == 1) {
    if (factor->indef) chol_indef_inertia(env, factor->indef, positive, negative, zero);
    return;
  }
  uint64_t units = 0;
  for (int32_t s = 0; s < factor->num_supernodes; ++s) {
    const int32_t *kind = factor->sn_pivot_kind ? factor->sn_pivot_kind[s] : nullptr;
    // A supernode without pivot kinds adds nothing, so the three counts can sum to less than the
    // dimension.
    if (!kind) continue;
    const int32_t c = factor->sn_cols[s], r = factor->sn_rows[s];
    const double *block = factor->sn_values ? factor->sn_values[s] : nullptr;
    for (int32_t j = 0; j < c; ++j) {
      ++units;
      if (kind[j] == AUG_PIVOT_1X1) {
        // Blocks are stored by column with r rows: for r = 5 and j = 2 the diagonal is entry 12.
        if (block && block[j + int64_t{j} * r] > 0)
          ++*positive;
        else
          ++*negative;
      } else if (kind[j] == AUG_PIVOT_2X2) {
        // A 2x2 pivot counts as one eigenvalue of each sign; the extra step of j passes over its
        // second column.
        ++*positive;
        ++*negative;
        ++j;
      } else if (kind[j] == AUG_PIVOT_ZERO) {
        ++*zero;
      }
    }
  }
  clk_charge(env_counter(env), units);
}

int chol_factor_augmented(Environment *env, vrnlp *lp, const AugmentedStateView *state, AugmentedFactor *factor,
                         int include_q, int kind) {
  if (factor->use_indef == 1) {
    const int st = chol_factor_augmented_system(env, state, factor);
    // Only a quasi-definite factorization that succeeded but left non-finite values is redone
    // columns first; an error status returns unchanged.
    if (st || !factor->quasi_definite || chol_indef_factor_finite(env, factor->indef)) return st;
    return chol_refactor_columns_first(env, lp, state, factor);
  }
  return chol_factor_augmented_own(env, lp, state, factor, include_q, kind);
}
