// indef_solve: K·x = b with the exported factor K = L·D·Lᵀ: a forward solve
// with the unit lower L, the block-diagonal D⁻¹ (1×1 and 2×2 blocks, 0 for a
// zero pivot), a backward solve with Lᵀ, all on vectors ordered by elimination
// position; and iterative refinement whose residual b − K·x is formed in long
// double, since near convergence it cancels almost completely.
#include <cmath>

#include "chol/indef.h"
#include "runtime/runtime.h"

namespace {

// Blocks are stored column by column with stride rows: for rows = 5, entry (3, 2) is block[3 +
// 2·5] = block[13]. The product is formed in 64 bits because it can exceed int32_t in a large
// block.
inline double at(const double *block, int32_t rows, int32_t i, int32_t j) { return block[i + int64_t{j} * rows]; }

}  // namespace

// Supernodes run in ascending order: the triangle of a supernode is solved first, then its
// finished values are pushed into the rows below, which belong to later supernodes. b and y must
// not overlap, since y is filled in permuted order.
void chol_indef_forward_solve(const IndefFactor *f, const double *b, double *y, WorkCounter *counter) {
  uint64_t units = 3 * static_cast<uint64_t>(f->n);
  for (int32_t i = 0; i < f->n; ++i) y[f->col_pos[i]] = b[i];
  for (int32_t s = 0; s < f->nsuper; ++s) {
    const int32_t c = f->sn_cols[s], r = f->sn_rows[s], first = f->sn_first[s];
    const double *blk = f->sn_block[s];
    const uint8_t *type = f->pivot_type + f->sn_type_off[s];
    const int32_t *rows = f->off_rows + f->sn_row_off[s];
    for (int32_t k = 1; k < c; ++k) {
      if (type[k] == 3) continue;
      double v = y[first + k];
      // The type of column j is not tested here, so the block must hold 0 between the two columns
      // of a 2×2 pivot; their coupling is applied through dinv_offdiag.
      for (int32_t j = 0; j < k; ++j) v -= at(blk, r, k, j) * y[first + j];
      y[first + k] = v;
      units += 3 * static_cast<uint64_t>(k);
    }
    for (int32_t j = 0; j < c; ++j) {
      if (type[j] == 3) continue;
      const double yj = y[first + j];
      for (int32_t l = 0; l < r - c; ++l) y[f->col_pos[rows[l]]] -= yj * at(blk, r, c + l, j);
      units += 5 * static_cast<uint64_t>(r - c);
    }
  }
  clk_charge(counter, units);
}

void chol_indef_diagonal_solve(const IndefFactor *f, double *y, WorkCounter *counter) {
  int64_t pair = 0;
  uint64_t units = 3 * static_cast<uint64_t>(f->n) + 4 * static_cast<uint64_t>(f->nsuper);
  for (int32_t k = 0; k < f->n; ++k) {
    if (f->pivot_type[k] == 1) {
      // dinv_offdiag has one entry per 2×2 block, packed in elimination order, so pair advances
      // just here. Both old values are saved before y[k] is overwritten: with dinv 2 and 3, delta
      // 1, a = 1, b = 4 the result is 6 and 13.
      const double delta = f->dinv_offdiag[pair++];
      const double a = y[k], b = y[k + 1];
      y[k] = f->dinv[k] * a + delta * b;
      y[k + 1] = f->dinv[k + 1] * b + delta * a;
      ++k;
      units += 2;
    } else {
      y[k] *= f->dinv[k];
    }
  }
  clk_charge(counter, units);
}

// Mirror of the forward solve: descending supernodes, so the rows below a block are final when
// they are subtracted. That must precede the triangle loop, which in turn runs from the last
// column up because column j needs the final values of j+1 to c−1.
void chol_indef_backward_solve(const IndefFactor *f, double *y, double *x, WorkCounter *counter) {
  uint64_t units = 3 * static_cast<uint64_t>(f->n);
  for (int32_t s = f->nsuper - 1; s >= 0; --s) {
    const int32_t c = f->sn_cols[s], r = f->sn_rows[s], first = f->sn_first[s];
    const double *blk = f->sn_block[s];
    const uint8_t *type = f->pivot_type + f->sn_type_off[s];
    const int32_t *rows = f->off_rows + f->sn_row_off[s];
    for (int32_t j = 0; j < c; ++j) {
      if (type[j] == 3) continue;
      double v = y[first + j];
      for (int32_t l = 0; l < r - c; ++l) v -= y[f->col_pos[rows[l]]] * at(blk, r, c + l, j);
      y[first + j] = v;
      units += 5 * static_cast<uint64_t>(r - c);
    }
    for (int32_t j = c - 1; j >= 0; --j) {
      if (type[j] == 3) continue;
      double v = y[first + j];
      for (int32_t k = j + 1; k < c; ++k) v -= at(blk, r, k, j) * y[first + k];
      y[first + j] = v;
      units += 3 * static_cast<uint64_t>(c - j - 1);
    }
  }
  for (int32_t i = 0; i < f->n; ++i) x[i] = y[f->col_pos[i]];
  clk_charge(counter, units);
}

int chol_indef_solve_scratch(Environment *env, IndefFactor *factor) {
  // The buffers are sized once from n and kept on the factor. chol_indef_solve works in the first
  // n doubles; the refined solve uses the second n for the residual and the third n for y.
  if (factor->solve_work) return 0;
  const int64_t n = factor->n > 0 ? factor->n : 1;
  factor->solve_work = mem_alloc_n<double>(env, 4 * n);
  factor->solve_work_ld = static_cast<long double *>(mem_alloc_array(env, n, sizeof(long double)));
  if (factor->solve_work && factor->solve_work_ld) return 0;
  mem_free(env->allocator, &factor->solve_work);
  mem_free(env->allocator, &factor->solve_work_ld);
  return VRNERR_NO_MEMORY;
}

// Solves in place: v may serve as input and output because the forward solve copies it fully into
// y before the backward solve writes it.
int chol_indef_solve(Environment *env, IndefFactor *factor, double *v) {
  if (chol_indef_solve_scratch(env, factor)) return VRNERR_NO_MEMORY;
  double *y = factor->solve_work;
  WorkCounter *counter = env_counter(env);
  chol_indef_forward_solve(factor, v, y, counter);
  chol_indef_diagonal_solve(factor, y, counter);
  chol_indef_backward_solve(factor, y, v, counter);
  return 0;
}

// Starting from x = 0 and r = b makes the first pass the plain solve and later passes corrections.
// b is read again after x changes, so the two must be separate arrays. A zero b returns x = 0 with
// zero residuals.
int chol_indef_solve_refined(Environment *env, IndefFactor *factor, const double *b, double *x, double *res_inf,
                             double *res_one, double *rel_res) {
  const int32_t n = factor->n;
  *res_inf = *res_one = *rel_res = 0;
  if (chol_indef_solve_scratch(env, factor)) return VRNERR_NO_MEMORY;
  double *r = factor->solve_work + n;
  long double *kx = factor->solve_work_ld;
  double *y = r + n;
  WorkCounter *counter = env_counter(env);
  double b1 = 0, binf = 0;
  for (int32_t i = 0; i < n; ++i) {
    x[i] = 0;
    r[i] = b[i];
    b1 += std::fabs(b[i]);
    binf = std::fmax(binf, std::fabs(b[i]));
  }
  int st = 0;
  if (binf > 0) {
    double prev_inf = binf, prev_one = b1;
    for (int32_t step = 0;; ++step) {
      chol_indef_forward_solve(factor, r, y, counter);
      chol_indef_diagonal_solve(factor, y, counter);
      chol_indef_backward_solve(factor, y, r, counter);
      for (int32_t i = 0; i < n; ++i) x[i] += r[i];
      st = chol_augmented_matvec_extended(env, factor->source, n, x, kx, factor->with_q);
      if (st) break;
      double r1 = 0, rinf = 0, xinf = 0;
      for (int32_t i = 0; i < n; ++i) {
        r[i] = static_cast<double>(static_cast<long double>(b[i]) - kx[i]);
        r1 += std::fabs(r[i]);
        rinf = std::fmax(rinf, std::fabs(r[i]));
        xinf = std::fmax(xinf, std::fabs(x[i]));
      }
      clk_charge(counter, 4 * static_cast<uint64_t>(n));
      // Residual relative to ‖K‖·‖x‖ + ‖b‖, so norm_inf must have been computed before. For rinf =
      // 1e-12, norm 100, xinf = 2 and binf = 50 it is 4e-15, which ends the loop. The denominator
      // is positive because binf > 0.
      const double rho = rinf / (factor->norm_inf * xinf + binf);
      *res_inf = rinf;
      *res_one = r1;
      *rel_res = rho;
      if (rho < 1e-14) break;
      if (rinf > std::fmin(prev_inf, binf) || r1 > std::fmin(prev_one, b1)) break;
      prev_inf = rinf;
      prev_one = r1;
      // Reached with step = 10, so there are at most eleven solves: the initial one and ten
      // corrections.
      if (step + 1 > 10) break;
    }
  }
  return st;
}
