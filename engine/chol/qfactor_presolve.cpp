// qfactor_presolve: the L·D·Lᵀ factor of σ·Q that presolve rewrites an
// indefinite Q through, and the counts that size the rewritten form.
//
// The factor is rebuilt from scratch on the problem's QpData with the
// augmented factor's own engine (kind 'q'): ordering of Q's graph over its
// quadratic columns, symbolic analysis with its statistics, then the numeric
// L·D·Lᵀ with 1×1, 2×2 and zero pivots.  A 1×1 pivot d becomes one new term
// d·y² with y = row of Lᵀ·x; a 2×2 pivot B = V·Λ·Vᵀ becomes up to two terms
// λ·z² through the eigenvectors of B, so each of its positions is needed only
// where a significant eigenvalue's eigenvector has a significant component.
#include <cmath>

#include "chol/augfactor.h"
#include "chol/q_factor.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kSignificant = 1e-13;

}  // namespace

int chol_refactor_q_for_presolve(Environment *env, vrnlp *lp) {
  QpData *qp = lp ? lp->qp : nullptr;
  if (!qp || !qp->q) return 0;
  chol_free_augmented_factor(env, &qp->augmented);
  const int32_t nq = qp->q->nquad;
  int st = chol_create_augmented_factor(env, &qp->augmented, nq);
  if (st) return st;
  AugmentedFactor *f = qp->augmented;
  f->use_indef = 0;
  f->dim = nq;
  f->entry_counts = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(nq > 0 ? nq : 1),
                                                      sizeof(int32_t)));
  if (!f->entry_counts) return VRNERR_NO_MEMORY;
  st = chol_order_q_matrix(env, qp);
  if (!st) st = chol_analyze_augmented_factor(env, lp, nullptr, f, 0, 1, AUG_KIND_Q);
  if (!st) st = chol_factor_augmented(env, lp, nullptr, f, 0, AUG_KIND_Q);
  return st;
}

void chol_count_factor_entries(AugmentedFactor *factor, WorkCounter *counter, int *n_2x2, int *n_negative) {
  *n_2x2 = 0;
  *n_negative = 0;
  int32_t *counts = factor->entry_counts;
  if (counts)
    for (int32_t i = 0; i < factor->dim; ++i) counts[i] = 0;
  int64_t total = 0;
  uint64_t units = static_cast<uint64_t>(factor->dim > 0 ? factor->dim : 0);
  auto count_at = [counts](int32_t index) {
    if (counts) ++counts[index];
  };
  for (int32_t s = 0; s < factor->num_supernodes; ++s) {
    const int32_t *kind = factor->sn_pivot_kind ? factor->sn_pivot_kind[s] : nullptr;
    const double *block = factor->sn_values ? factor->sn_values[s] : nullptr;
    if (!kind || !block) continue;
    const int32_t rows = factor->sn_rows[s], cols = factor->sn_cols[s];
    const int32_t *idx = factor->sn_rowind[s];
    for (int32_t j = 0; j < cols;) {
      const double *c1 = block + int64_t{j} * rows;
      if (kind[j] == AUG_PIVOT_1X1) {
        const double d = c1[j];
        if (std::sqrt(std::fabs(d)) > kSignificant) {
          count_at(idx[j]);
          int64_t below = 0;
          for (int32_t k = j + 1; k < rows; ++k)
            if (std::fabs(c1[k]) > kSignificant) {
              count_at(idx[k]);
              ++below;
            }
          total += 1 + below;
          if (d < 0) ++*n_negative;
        }
        units += 2 * static_cast<uint64_t>(rows - j);
        ++j;
      } else if (kind[j] == AUG_PIVOT_2X2 && j + 1 < cols) {
        const double *c2 = c1 + rows;
        const double t = c1[j], u = c1[j + 1], v = c2[j + 1];
        const double w = std::sqrt(4 * u * u + (t - v) * (t - v));
        const double plus = (t + v + w) / 2, minus = (t + v - w) / 2;
        // Eigenvector (F, E) of λ₊ and (C, D) of λ₋.
        double C, D, E, F;
        if (t > v) {
          C = u;
          D = (v - w - t) / 2;
          E = u;
          F = (t + w - v) / 2;
        } else {
          C = (t - w - v) / 2;
          D = u;
          E = -C;
          F = u;
        }
        const double H = std::sqrt(C * C + D * D), I = std::sqrt(F * F + E * E);
        const double G = t * v - u * u;
        const bool plus_counts = std::sqrt(std::fabs(plus)) > kSignificant;
        const bool minus_counts = std::sqrt(std::fabs(minus)) > kSignificant;
        if ((plus_counts && std::fabs(F / I) > kSignificant) || (minus_counts && std::fabs(C / H) > kSignificant)) {
          count_at(idx[j]);
          int64_t below = 0;
          for (int32_t k = j + 2; k < rows; ++k)
            if (std::fabs(c1[k] * v - c2[k] * u) / std::fabs(G) > kSignificant) {
              count_at(idx[k]);
              ++below;
            }
          total += 1 + below;
        }
        if ((plus_counts && std::fabs(E / I) > kSignificant) || (minus_counts && std::fabs(D / H) > kSignificant)) {
          count_at(idx[j + 1]);
          int64_t below = 0;
          for (int32_t k = j + 2; k < rows; ++k)
            if (std::fabs(t * c2[k] - u * c1[k]) / std::fabs(G) > kSignificant) {
              count_at(idx[k]);
              ++below;
            }
          total += 1 + below;
        }
        ++*n_2x2;
        units += 6 * static_cast<uint64_t>(rows - j) + 20;
        j += 2;
      } else {
        ++units;
        ++j;
      }
    }
  }
  factor->entry_total = total;
  clk_charge(counter, units);
}
