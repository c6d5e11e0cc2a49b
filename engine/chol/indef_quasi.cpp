// indef_quasi: the factorization of one supernode in quasi-definite mode.
//
// With K's column block negative definite and its row block positive definite
// (the barrier's K after a small regularisation of both), every symmetric
// order of K has an L·D·Lᵀ factor with a diagonal D whose signs are known:
// negative on the columns, positive on the rows.  No pivot is searched for,
// interchanged or delayed: the pivots are taken in the block's order, and one
// whose sign is wrong or whose magnitude is below the regularisation (the
// factor of a K that is only semi-definite, or rounding) becomes ±the
// regularisation, so the factor is that of K plus a small diagonal; the
// refined solves recover the solution of K itself.
//
// The block is factored in panels of kPanel pivot columns: a panel's columns
// are eliminated one after the other over the panel alone, then the later
// pivot columns (all their rows down to the block's last) lose the panel's
// L·D·Lᵀ through dgemm, a column strip at a time (the strip's triangle
// through a small product of its own).  The rows below the pivot block are
// left for the supernodes that hold them (the descendant updates).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "chol/cholint.h"
#include "chol/indef.h"
#include "runtime/runtime.h"

namespace {

constexpr int32_t kPanel = 48;  // pivot columns eliminated before a blocked update
constexpr int32_t kStrip = 96;  // later pivot columns updated per dgemm

}  // namespace

void chol_set_quasi_definite(IndefFactor *factor, int32_t columns, double reg_primal, double reg_dual) {
  factor->quasi_definite = 1;
  factor->qd_columns = columns;
  factor->qd_reg_primal = reg_primal;
  factor->qd_reg_dual = reg_dual;
}

bool chol_indef_factor_finite(Environment *env, const IndefFactor *f) {
  // A sum is finite only when every term is (an infinity or a NaN stays).
  double sum = 0;
  uint64_t units = 0;
  for (int32_t s = 0; s < f->nsuper; ++s) {
    const double *block = f->sn_block[s];
    const int64_t size = int64_t{f->sn_rows[s]} * f->sn_cols[s];
    for (int64_t k = 0; k < size; ++k) sum += block[k] * 0.0;
    const IndefSupernode *node = f->supers[s];
    if (node->ncols > 0 && node->d)
      for (int32_t j = 0; j < node->ncols; ++j) sum += node->d->diag[j] * 0.0;
    units += static_cast<uint64_t>(size) + static_cast<uint64_t>(node->ncols);
  }
  for (int32_t i = 0; i < f->n; ++i) sum += f->dinv[i] * 0.0;
  clk_charge(env_counter(env), units + static_cast<uint64_t>(f->n));
  return sum == 0.0;
}

int chol_factor_quasi_definite_front(Environment *env, IndefSupernode *node, IndefFactor *f, int32_t thread,
                                     int32_t *perturbed) {
  const int32_t e = node->ncols, m = node->nrows;
  if (e == 0) return 0;
  // Scratch: the panel's columns times their pivots (rows below the panel ×
  // panel width) and one strip's triangle.
  const int32_t width = std::min(kPanel, e);
  const int64_t wsize = int64_t{m} * width, tsize = int64_t{kStrip} * kStrip;
  double *scratch = nullptr;
  if (chol_pool_alloc(env, f, &scratch, wsize + tsize, thread)) return VRNERR_NO_MEMORY;
  double *w = scratch, *tri = scratch + wsize;
  double *a = node->front;
  const int32_t *ci = node->col_ind;
  double *dd = node->d->diag, *di = node->d_inv->diag;
  uint64_t units = 0;
  for (int32_t p = 0; p < e; p += kPanel) {
    const int32_t b = std::min(kPanel, e - p), pe = p + b;
    // The panel's columns, each eliminated over the panel's later columns.
    for (int32_t j = p; j < pe; ++j) {
      double *cj = a + int64_t{j} * m;
      const bool column = f->to_system[ci[j]] < f->qd_columns;
      const double reg = column ? f->qd_reg_primal : f->qd_reg_dual;
      const double sign = column ? -1.0 : 1.0;
      double d = cj[j];
      if (!(sign * d >= reg)) {
        d = sign * reg;
        ++*perturbed;
      }
      dd[j] = d;
      di[j] = 1.0 / d;
      cj[j] = 0;
      for (int32_t k = j + 1; k < pe; ++k) {
        const double l = cj[k] / d;
        if (l == 0) continue;
        double *ck = a + int64_t{k} * m;
        for (int32_t i = k; i < m; ++i) ck[i] -= cj[i] * l;
      }
      for (int32_t i = j + 1; i < m; ++i) cj[i] /= d;
      units += 2 * static_cast<uint64_t>(pe - j) * static_cast<uint64_t>(m - j) + static_cast<uint64_t>(m - j) + 8;
    }
    if (pe >= e) break;
    // W = L(pe.., panel)·D(panel); the later pivot columns k ≥ pe lose
    // L(k.., panel)·W(k, panel)ᵀ, strip by strip.
    const int32_t rows = m - pe;
    for (int32_t j = 0; j < b; ++j) {
      const double *lj = a + int64_t{p + j} * m + pe;
      double *wj = w + int64_t{j} * rows;
      const double d = dd[p + j];
      for (int32_t i = 0; i < rows; ++i) wj[i] = lj[i] * d;
    }
    units += static_cast<uint64_t>(rows) * static_cast<uint64_t>(b);
    const double *lp = a + int64_t{p} * m;  // the panel's columns, leading dimension m
    for (int32_t k0 = pe; k0 < e; k0 += kStrip) {
      const int32_t sw = std::min(kStrip, e - k0), k1 = k0 + sw;
      // The strip's triangle.
      chol_blas_dgemm_nt(sw, sw, b, 1.0, lp + k0, m, w + (k0 - pe), rows, 0.0, tri, sw);
      for (int32_t c = 0; c < sw; ++c) {
        double *col = a + int64_t{k0 + c} * m + k0;
        const double *t = tri + int64_t{c} * sw;
        for (int32_t r = c; r < sw; ++r) col[r] -= t[r];
      }
      // The rows below the strip.
      if (k1 < m)
        chol_blas_dgemm_nt(m - k1, sw, b, -1.0, lp + k1, m, w + (k0 - pe), rows, 1.0, a + int64_t{k0} * m + k1, m);
      units += 2 * static_cast<uint64_t>(b) * static_cast<uint64_t>(sw) *
               (static_cast<uint64_t>(m - k1) + static_cast<uint64_t>(sw + 1) / 2 + 1);
    }
  }
  chol_pool_release(f, wsize + tsize, thread);
  node->d->num_pairs = node->d_inv->num_pairs = 0;
  units += 8 * static_cast<uint64_t>(e);
  clk_charge(chol_indef_counter(env, f, thread), units);
  return 0;
}
