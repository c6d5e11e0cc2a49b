// indef_update: the dense kernels of the indefinite factorization and the
// update of a target supernode t by a factored descendant u: t's block loses
// L_u·D_u·L_uᵀ restricted to t's rows and columns.  Rows of u that t does not
// hold are either carried through the product and skipped when scattering, or
// squeezed out first, whichever an operation-count estimate finds cheaper.
// The diagonal changes are summed per column into the positive and negative
// parts, against which the pivot tests judge a pivot.  The products' buffers
// come from the thread's pool and are given back at once, so an update makes
// no allocator call while the pool lasts.
#include <cstring>

#include "chol/cholint.h"
#include "chol/indef.h"
#include "runtime/runtime.h"

void chol_indef_gemmt(int32_t k, int32_t n, const double *a, int32_t lda, const double *b, int32_t ldb, double alpha,
                      double beta, double *c, int32_t ldc, WorkCounter *counter) {
  if (k == 0 || (n == 0 && beta != 0)) return;
  for (int32_t col = 0; col < k; ++col) {
    double *cc = c + int64_t{col} * ldc;
    if (beta == 0)
      for (int32_t r = col; r < k; ++r) cc[r] = 0;
    for (int32_t j = 0; j < n; ++j) {
      const double s = alpha * b[col + int64_t{j} * ldb];
      if (s == 0) continue;
      const double *aj = a + int64_t{j} * lda;
      for (int32_t r = col; r < k; ++r) cc[r] += s * aj[r];
    }
  }
  const uint64_t kk = static_cast<uint64_t>(k), nn = static_cast<uint64_t>(n);
  clk_charge(counter, kk * (kk + 1) / 2 + nn * kk * (kk + 1) + nn * kk);
}

void chol_indef_gemm(int32_t r, int32_t k, int32_t n, const double *a, int32_t lda, const double *b, int32_t ldb,
                     double *c, int32_t ldc, WorkCounter *counter) {
  if (r == 0 || k == 0) return;
  for (int32_t col = 0; col < k; ++col) {
    double *cc = c + int64_t{col} * ldc;
    for (int32_t i = 0; i < r; ++i) cc[i] = 0;
    for (int32_t j = 0; j < n; ++j) {
      const double s = b[col + int64_t{j} * ldb];
      if (s == 0) continue;
      const double *aj = a + int64_t{j} * lda;
      for (int32_t i = 0; i < r; ++i) cc[i] += s * aj[i];
    }
  }
  const uint64_t rr = static_cast<uint64_t>(r), kk = static_cast<uint64_t>(k), nn = static_cast<uint64_t>(n);
  clk_charge(counter, rr * kk + nn * (2 * rr * kk + kk));
}

void chol_indef_axpy(int32_t count, const double *x, double *y, WorkCounter *counter, double a) {
  if (count <= 0 || a == 0) return;
  for (int32_t i = 0; i < count; ++i) y[i] += a * x[i];
  clk_charge(counter, 2 * static_cast<uint64_t>(count));
}

void chol_indef_apply_block_diagonal(const BlockDiagonal *d, int32_t r, const double *a, int32_t lda, double *w,
                                     WorkCounter *counter) {
  const int32_t n = d->n;
  for (int32_t c = 0; c < n; ++c) {
    const double *ac = a + int64_t{c} * lda;
    double *wc = w + int64_t{c} * r;
    const double dc = d->diag[c];
    for (int32_t i = 0; i < r; ++i) wc[i] = ac[i] * dc;
  }
  for (int32_t p = 0; p < d->num_pairs; ++p) {
    const int32_t f = d->first[p], s = d->second[p];
    const double e = d->offdiag[p];
    const double *af = a + int64_t{f} * lda, *as = a + int64_t{s} * lda;
    double *wf = w + int64_t{f} * r, *ws = w + int64_t{s} * r;
    for (int32_t i = 0; i < r; ++i) {
      wf[i] += e * as[i];
      ws[i] += e * af[i];
    }
  }
  const uint64_t rr = r > 0 ? static_cast<uint64_t>(r) : 0;
  clk_charge(counter, 3 * rr * static_cast<uint64_t>(n) + static_cast<uint64_t>(n) +
                          static_cast<uint64_t>(d->num_pairs) * (4 * rr + 3));
}

namespace {

// Records the change −z of a diagonal entry on its side.
inline void note_diagonal(double z, double *pos_part, double *neg_part, int32_t col) {
  if (z < 0)
    pos_part[col] -= z;
  else
    neg_part[col] -= z;
}

// Copies the rows of u's block whose out index is not −1 into a compact buffer
// (leading dimension = the kept count) and compacts the out indices alike.
int32_t squeeze_rows(const double *rows, int32_t ld, int32_t count, int32_t width, int32_t *out, double *buffer,
                     int32_t kept, uint64_t *units) {
  int32_t k = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (out[i] == -1) continue;
    for (int32_t j = 0; j < width; ++j) buffer[k + int64_t{j} * kept] = rows[i + int64_t{j} * ld];
    out[k++] = out[i];
  }
  *units += static_cast<uint64_t>(count) + static_cast<uint64_t>(k) * static_cast<uint64_t>(width);
  return k;
}

// The lower triangle of C (k×k) = A·Bᵀ (A and B k×n) through dgemm, a strip
// of kStrip columns at a time (the strips' upper triangles are computed too
// and never read); charged as chol_indef_gemmt.
constexpr int32_t kStrip = 96;
void blas_lower_product(int32_t k, int32_t n, const double *a, int32_t lda, const double *b, int32_t ldb, double *c,
                        int32_t ldc, WorkCounter *counter) {
  if (k == 0) return;
  for (int32_t c0 = 0; c0 < k; c0 += kStrip) {
    const int32_t w = k - c0 < kStrip ? k - c0 : kStrip;
    chol_blas_dgemm_nt(k - c0, w, n, 1.0, a + c0, lda, b + c0, ldb, 0.0, c + c0 + int64_t{c0} * ldc, ldc);
  }
  const uint64_t kk = static_cast<uint64_t>(k), nn = static_cast<uint64_t>(n);
  clk_charge(counter, kk * (kk + 1) / 2 + nn * kk * (kk + 1) + nn * kk);
}

}  // namespace

int chol_apply_descendant_update(Environment *env, const IndefSupernode *u, int32_t n, int32_t t_cols,
                                 int32_t t_rows, const int32_t *t_col_list, int32_t first, int32_t last,
                                 double *t_block, int32_t *out_cols, int32_t *out_rows, const int32_t *colmap,
                                 const int32_t *rowmap, double *pos_part, double *neg_part, int32_t *empty_count,
                                 IndefFactor *factor, int32_t thread) {
  WorkCounter *counter = chol_indef_counter(env, factor, thread);
  const int32_t nb = u->ncols, nr = u->nrows, below = nr - nb;
  const double *lrows = u->front + nb;  // u's rows below its pivot block, leading dimension nr
  int nf = 0;
  const int32_t start = chol_binary_search(first, u->row_ind, below, &nf, counter);
  const int32_t nu = below - start;
  const int32_t *rows = u->row_ind + start;
  const double *lu = lrows + start;
  uint64_t units = 0;

  if (last == n - 1) {
    // The root: t holds every remaining row as a column and its block is square.
    int32_t e = 0;
    for (int32_t i = 0; i < nu; ++i) {
      out_cols[i] = colmap[rows[i]];
      if (out_cols[i] == -1) ++e;
    }
    units += 3 * static_cast<uint64_t>(nu);
    if (nu == e) {
      ++*empty_count;
      clk_charge(counter, units);
      return 0;
    }
    const int32_t kept = nu - e;
    const int64_t lbuf = e > 0 ? int64_t{kept} * nb : 0, wbuf = int64_t{kept} * nb, pbuf = int64_t{kept} * kept;
    if (kept > 0 && (nb > INT64_MAX / 8 / kept || kept > INT64_MAX / 8 / kept)) return VRNERR_NO_MEMORY;
    double *buf = nullptr;
    const int64_t total = lbuf + wbuf + pbuf;
    if (chol_pool_alloc(env, factor, &buf, total, thread)) return VRNERR_NO_MEMORY;
    double *lc = buf, *w = buf + lbuf, *p = w + wbuf;
    const double *l = lu;
    int32_t ld = nr;
    if (e > 0) {
      squeeze_rows(lu, nr, nu, nb, out_cols, lc, kept, &units);
      l = lc;
      ld = kept;
    }
    chol_indef_apply_block_diagonal(u->d, kept, l, ld, w, counter);
    if (factor->quasi_definite)
      blas_lower_product(kept, nb, l, ld, w, kept, p, kept, counter);
    else
      chol_indef_gemmt(kept, nb, l, ld, w, kept, 1.0, 0.0, p, kept, counter);
    for (int32_t i = 0; i < kept; ++i) {
      const int32_t m = out_cols[i];
      const double *pc = p + int64_t{i} * kept;
      const double z = pc[i];
      note_diagonal(z, pos_part, neg_part, t_col_list[m]);
      t_block[int64_t{m} * t_cols + m] -= z;
      for (int32_t j = i + 1; j < kept; ++j) t_block[int64_t{m} * t_cols + out_cols[j]] -= pc[j];
    }
    units += static_cast<uint64_t>(kept) * static_cast<uint64_t>(kept + 1) / 2;
    chol_pool_release(factor, total, thread);
    clk_charge(counter, units);
    return 0;
  }

  // The general case: m update rows lie in t's column range.
  const int32_t m = chol_binary_search(last + 1, rows, nu, &nf, counter);
  int32_t h = 0, l = 0;
  for (int32_t i = 0; i < nu; ++i) {
    const int32_t cm = colmap[rows[i]];
    if (i < m) {
      out_cols[i] = cm;
      if (cm == -1) ++h;
    }
    out_rows[i] = cm != -1 ? cm : rowmap[rows[i]];
    if (out_rows[i] == -1) ++l;
  }
  units += 3 * static_cast<uint64_t>(nu);
  if (m == h) {
    ++*empty_count;
    clk_charge(counter, units);
    return 0;
  }
  bool sq_cols = false, sq_rows = false;
  if (h + l > 0) {
    const double dm = m, dn = nu, dh = h, dl = l;
    const double c1 = dm * dn, c2 = dn * (2 * dm - 2 * dh), c3 = dm * (2 * dn - 2 * dl),
                 c4 = (dm - dh) * (dm + 2 * dn - dh - 2 * dl);
    int best = 0;
    double cost = 0;
    if (c1 < 1e75) {
      best = 1;
      cost = c1;
    }
    if (best == 0 || c2 < cost) {
      best = 2;
      cost = c2;
    }
    if (c3 < cost) {
      best = 3;
      cost = c3;
    }
    if (c4 < cost) best = 4;
    sq_cols = best == 2 || best == 4;
    sq_rows = best == 3 || best == 4;
    units += 12;
  }
  const int32_t mc = sq_cols ? m - h : m, nrw = sq_rows ? nu - l : nu;
  if ((mc > 0 && nb > INT64_MAX / 8 / mc) || (nrw > 0 && mc > INT64_MAX / 8 / nrw) ||
      (nrw > 0 && nb > INT64_MAX / 8 / nrw))
    return VRNERR_NO_MEMORY;
  const int64_t wsz = int64_t{mc} * nb, psz = int64_t{nrw} * mc, csz = sq_cols ? wsz : 0,
                rsz = sq_rows ? int64_t{nrw} * nb : 0;
  double *buf = nullptr;
  const int64_t total = wsz + psz + csz + rsz;
  if (chol_pool_alloc(env, factor, &buf, total, thread)) return VRNERR_NO_MEMORY;
  double *w = buf, *p = w + wsz, *cbuf = p + psz, *rbuf = cbuf + csz;
  const double *lc = lu, *lr = lu;
  int32_t ldc = nr, ldr = nr;
  if (sq_cols) {
    squeeze_rows(lu, nr, m, nb, out_cols, cbuf, mc, &units);
    lc = cbuf;
    ldc = mc;
  }
  if (sq_rows) {
    squeeze_rows(lu, nr, nu, nb, out_rows, rbuf, nrw, &units);
    lr = rbuf;
    ldr = nrw;
  }
  chol_indef_apply_block_diagonal(u->d, mc, lc, ldc, w, counter);
  if (factor->quasi_definite) {
    chol_blas_dgemm_nt(nrw, mc, nb, 1.0, lr, ldr, w, mc, 0.0, p, nrw);
    const uint64_t rr = static_cast<uint64_t>(nrw), kk = static_cast<uint64_t>(mc), bb = static_cast<uint64_t>(nb);
    clk_charge(counter, rr * kk + bb * (2 * rr * kk + kk));
  } else {
    chol_indef_gemm(nrw, mc, nb, lr, ldr, w, mc, p, nrw, counter);
  }
  for (int32_t i = 0; i < mc; ++i) {
    const int32_t mm = out_cols[i];
    if (mm == -1) continue;
    const double *pc = p + int64_t{i} * nrw;
    double *tc = t_block + int64_t{mm} * t_rows;
    for (int32_t j = 0; j < nrw; ++j) {
      const int32_t nn = out_rows[j];
      if (nn < mm) continue;  // −1 or the upper triangle
      tc[nn] -= pc[j];
      if (nn == mm) note_diagonal(pc[j], pos_part, neg_part, t_col_list[mm]);
    }
    units += static_cast<uint64_t>(nrw);
  }
  chol_pool_release(factor, total, thread);
  clk_charge(counter, units);
  return 0;
}
