// q_symbolic: the symbolic analysis of the factor of Q over its quadratic
// columns (matrix kind q).
//
// The vertices of the factored matrix are the places 0..nq-1 of Q's list of
// quadratic columns; a stored entry (r, c) of Q joins the places of r and c
// (pos, the QMatrix's position map).  The analysis reads the pattern as
// packed columns in place numbering, so the entries of the listed columns are
// copied once into that form; the ordering's positions are then renumbered by
// the supernodal post-order, and the caller's order arrays receive the final
// numbering.
#include "chol/chol.h"
#include "runtime/runtime.h"

int chol_analyze_q_factor(Environment *env, SupernodalFactor *factor, int32_t nq, const int32_t *list,
                         const int64_t *beg, const int32_t *cnt, const int32_t *ind, const int32_t *pos, int32_t *perm,
                         int32_t *iperm) {
  if (nq <= 0) return 0;
  Allocator *a = env->allocator;
  // Entries of the listed columns (none in separable form, beg null).
  int64_t total = 0;
  if (beg)
    for (int32_t k = 0; k < nq; ++k) total += cnt[list[k]];
  int64_t *col_beg = mem_alloc_n<int64_t>(env, int64_t{nq} + 1);
  int32_t *col_ind = mem_alloc_n<int32_t>(env, total);
  if (!col_beg || !col_ind) {
    mem_free(a, &col_beg);
    mem_free(a, &col_ind);
    return VRNERR_NO_MEMORY;
  }
  int64_t z = 0;
  for (int32_t k = 0; k < nq; ++k) {
    col_beg[k] = z;
    if (!beg) continue;
    const int32_t c = list[k];
    for (int64_t e = beg[c]; e < beg[c] + cnt[c]; ++e) {
      const int32_t p = pos[ind[e]];
      if (p >= 0) col_ind[z++] = p;
    }
  }
  col_beg[nq] = z;
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(nq) + 3 * static_cast<uint64_t>(total));
  CholMatrixView view{};
  view.num_rows = nq;
  view.num_cols = nq;
  view.col_beg = col_beg;
  view.col_ind = col_ind;
  for (int32_t k = 0; k < nq; ++k) factor->perm[k] = perm[k];
  // No formation counts: the factor's workers never see the packed copy.
  const int st = chol_analyze_factor(env, factor, &view, CHOL_KIND_Q, 1, nullptr);
  mem_free(a, &col_beg);
  mem_free(a, &col_ind);
  if (st) return st;
  for (int32_t k = 0; k < nq; ++k) {
    perm[k] = factor->perm[k];
    iperm[k] = factor->iperm[k];
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(nq));
  return 0;
}
