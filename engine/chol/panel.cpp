// panel: the per-panel pieces of the left-looking factorization: assembly of
// the matrix columns into a panel block, the pivot rule, the dense L·D·Lᵀ of the
// block (row-oriented, or column by column with a pivot shift), the solve that
// turns the rows below the diagonal block into L, and the update of a target
// panel by a finished source panel (the target receives −L·D·Lᵀ restricted to its
// rows and columns) through own loops, the vector kernels or dgemm.
#include <cmath>
#include <cstring>

#include "chol/cholint.h"
#include "chol/dot_lanes.h"
#include "runtime/runtime.h"

namespace {

inline int64_t tri(int64_t i) { return i * (i + 1) / 2; }
// Offset of entry (i, j), j <= i, in a panel block of width w.
inline int64_t at(int32_t w, int32_t i, int32_t j) {
  return i < w ? tri(i) + j : tri(w) + int64_t{i - w} * w + j;
}

}  // namespace

void chol_assemble_supernode(const FactorSource *src, int32_t f, int32_t c, int32_t w, const int32_t *rows,
                             double *diag_ref, double *pivots, double *block, double *x, WorkCounter *counter) {
  for (int32_t i = 0; i < w; ++i) {
    for (int32_t j = i; j < c; ++j) x[rows[j]] = 0.0;
    src->column(src, f + i, x, counter);
    if (x[f + i] == 0.0 && src->aux_kind == 1) x[f + i] = 1e-8;
    pivots[i] = x[f + i];
    if (diag_ref) diag_ref[i] = x[f + i];
    for (int32_t j = i; j < c; ++j) block[at(w, j, i)] += x[rows[j]];
  }
  const uint64_t uw = static_cast<uint64_t>(w);
  clk_charge(counter, uw * (2 * static_cast<uint64_t>(c > w ? c - w : 0) + 5) + uw * (uw + 1) + 3 * uw * (uw + 1) / 2);
}

namespace {

// Pivots of the factor of s·Q within this fraction of their column's diagonal
// are zero.  Q's entries come from model files written at a few significant
// digits; a singular positive semidefinite Q then leaves pivots of that
// relative size and either sign where the exact ones are 0, and the sign of
// such a pivot says nothing about convexity.
constexpr double kQZeroPivot = 1e-6;
// The least pivot, relative to Q's unit, that a zero pivot of the factor of
// s·Q with a significant entry below it is raised to: three orders below the
// zero level, so that a raise changes s·Q far less than the zero test does.
constexpr double kQRaisedPivot = 1e-9;

// The size the levels of the factor of s·Q are relative to (the source's
// unit of Q, 1 when it gives none), so that Q and any multiple of it factor
// alike.
double q_unit_of(const FactorSource *src) { return src->q_unit > 0.0 ? src->q_unit : 1.0; }

// The factor of s·Q notes the largest magnitude by which L·D·Lᵀ leaves s·Q:
// a zero pivot's candidate and the entries below it, or a raise.
void note_dropped(FactorWorkerState *ws, double v) {
  if (std::fabs(v) > ws->dropped) ws->dropped = std::fabs(v);
}

}  // namespace

double chol_pivot_rule(FactorWorkerState *ws, int32_t k, double p, double a, WorkCounter *counter) {
  if (ws->source && ws->source->q_part) {
    // The factor of s·Q: no regularisation, and the statistics see the pivot
    // after the zero test, so a rounding-level pivot is neither the smallest
    // nor negative.  Every pivot tiny by the general rule is zero as well.
    // The negative level is relative to Q's unit where the barrier's is
    // absolute.
    if (std::fabs(p) <= kQZeroPivot * std::fabs(a) || std::fabs(a + 1e-10) * 1.84e-15 > std::fabs(p)) {
      p = 0.0;
      ++ws->zeroed;
    }
    if (p < ws->smallest) ws->smallest = p;
    if (p < -(std::fabs(a) + q_unit_of(ws->source)) * 1e-6) ++ws->negative;
    return p;
  }
  if (p < ws->smallest) ws->smallest = p;
  if (p < -(std::fabs(a) + 1.0) * 1e-6) ++ws->negative;
  if (std::fabs(a + 1e-10) * 1.84e-15 > std::fabs(p)) {
    bool regularise = false;
    const FactorSource *src = ws->source;
    const CholMatrixView *view = src ? src->matrix : nullptr;
    if (src && src->factor && !src->q_part && view && view->dense_extension) {
      const SupernodalFactor *fac = src->factor;
      const int32_t f = chol_first_of(fac->panel_map, k);
      const int32_t *rows = fac->col_rows[f];
      const int32_t c = fac->col_count[f];
      uint64_t examined = 0;
      for (int32_t i = 0; i < c && !regularise; ++i) {
        ++examined;
        if (fac->perm[rows[i]] >= view->num_rows) regularise = true;
      }
      clk_charge(counter, 2 * examined);
    }
    if (regularise) {
      p = 1e-10 + 1e-10 * a;
    } else {
      p = 0.0;
      ++ws->zeroed;
    }
  }
  return p;
}

void chol_solve_diagonal_block(int32_t r, int32_t w, double *rows, const double *diag, const double *recip,
                               double *temp, int32_t kernel_flags, WorkCounter *counter) {
  if (r <= 0) return;
  if (w == 1) {
    for (int32_t i = 0; i < r; ++i) rows[i] *= recip[0];
    clk_charge(counter, static_cast<uint64_t>(r));
    return;
  }
  if (w == 2) {
    const double l10 = diag[1];
    for (int32_t i = 0; i < r; ++i) {
      double *x = rows + 2 * int64_t{i};
      const double x0 = x[0];
      x[0] = x0 * recip[0];
      x[1] = (x[1] - l10 * x0) * recip[1];
    }
    clk_charge(counter, 3 * static_cast<uint64_t>(r));
    return;
  }
  const uint64_t ur = static_cast<uint64_t>(r), uw = static_cast<uint64_t>(w);
  const uint64_t base = static_cast<uint64_t>(0.5 * static_cast<double>(2 * ur * uw + ur * uw * (uw + 1) / 4));
  if (kernel_flags & CHOL_KERNEL_BLAS) {
    // Unit lower triangle unpacked column-major, the rows as columns of B.
    for (int32_t j = 0; j < w; ++j)
      for (int32_t i = 0; i < w; ++i) temp[i + int64_t{w} * j] = i > j ? diag[tri(i) + j] : (i == j ? 1.0 : 0.0);
    chol_blas_dtrsm_llnu(w, r, temp, w, rows, w);
    for (int32_t i = 0; i < r; ++i) {
      double *x = rows + int64_t{i} * w;
      for (int32_t j = 0; j < w; ++j) x[j] *= recip[j];
    }
    clk_charge(counter, uw * (uw + 1) + 2 * uw * ur + base);
    return;
  }
  // Forward substitution, two rows at a time: each entry is reduced by the
  // already solved (unscaled) entries of its row, kept unscaled until the end.
  int32_t i = 0;
  for (; i + 2 <= r; i += 2) {
    double *x = rows + int64_t{i} * w, *y = x + w;
    for (int32_t j = 1; j < w; ++j) {
      const double *lj = diag + tri(j);
      double sx = 0, sy = 0;
      for (int32_t l = 0; l < j; ++l) {
        sx += lj[l] * x[l];
        sy += lj[l] * y[l];
      }
      x[j] -= sx;
      y[j] -= sy;
    }
    for (int32_t j = 0; j < w; ++j) {
      x[j] *= recip[j];
      y[j] *= recip[j];
    }
  }
  for (; i < r; ++i) {
    double *x = rows + int64_t{i} * w;
    for (int32_t j = 1; j < w; ++j) {
      const double *lj = diag + tri(j);
      double s = 0;
      for (int32_t l = 0; l < j; ++l) s += lj[l] * x[l];
      x[j] -= s;
    }
    for (int32_t j = 0; j < w; ++j) x[j] *= recip[j];
  }
  clk_charge(counter, base);
}

void chol_factor_block(int32_t f, int32_t c, int32_t w, double *block, double *pivots, double *recip,
                       double *temp, FactorWorkerState *ws, WorkCounter *counter) {
  // The factor of s·Q measures what its zero pivots leave out: the
  // candidate, the entries of the column within the block, and for the rows
  // below it, which the solve drops unmeasured, an unknown amount.
  const bool q_rule = ws->source && ws->source->q_part;
  if (w == 1) {
    const double cand = block[0];
    const double p = chol_pivot_rule(ws, f, cand, pivots[0], counter);
    pivots[0] = p;
    block[0] = p;
    recip[0] = p != 0.0 ? 1.0 / p : 0.0;
    if (q_rule && p == 0.0) {
      note_dropped(ws, cand);
      for (int32_t i = 1; i < c; ++i) note_dropped(ws, block[i]);
    }
    for (int32_t i = 1; i < c; ++i) block[i] = p != 0.0 ? block[i] * recip[0] : 0.0;
    clk_charge(counter, static_cast<uint64_t>(c > 0 ? c - 1 : 0));
    return;
  }
  for (int32_t r = 0; r < w; ++r) {
    double *row = block + tri(r);
    for (int32_t k = 0; k <= r; ++k) {
      const double *lk = block + tri(k);
      double s = 0;
      for (int32_t j = 0; j < k; ++j) s += temp[j] * lk[j];
      const double v = row[k] - s;
      if (k < r) {
        if (pivots[k] != 0.0) {
          temp[k] = v;
          row[k] = v * recip[k];
        } else {
          if (q_rule) note_dropped(ws, v);
          temp[k] = 0.0;
          row[k] = 0.0;
        }
      } else {
        const double p = chol_pivot_rule(ws, f + r, v, pivots[r], counter);
        pivots[r] = p;
        row[r] = p;
        recip[r] = p != 0.0 ? 1.0 / p : 0.0;
        if (q_rule && p == 0.0) note_dropped(ws, v);
      }
    }
  }
  if (q_rule && c > w)
    for (int32_t k = 0; k < w; ++k)
      if (pivots[k] == 0.0) note_dropped(ws, 1e300);
  chol_solve_diagonal_block(c - w, w, block + tri(w), block, recip, temp, ws->kernel_flags, counter);
  const uint64_t uw = static_cast<uint64_t>(w);
  clk_charge(counter, uw + uw * (uw + 1) * (2 * uw + 1) / 3 + 7 * uw * (uw + 1) / 2);
}

void chol_factor_block_shifted(int32_t f, int32_t c, int32_t w, double *block, double *pivots, double *recip,
                               double *temp, FactorWorkerState *ws, WorkCounter *counter) {
  const double shift = ws->env && ws->env->bar_params ? ws->env->bar_params->block_pivot_shift : 0.0;
  const bool q_rule = ws->source && ws->source->q_part;
  const double unit = q_rule ? q_unit_of(ws->source) : 1.0;
  uint64_t units = 0;
  for (int32_t k = 0; k < w; ++k) {
    for (int32_t j = 0; j < k; ++j) temp[j] = block[at(w, k, j)] * pivots[j];
    double s = 0;
    for (int32_t j = 0; j < k; ++j) s += block[at(w, k, j)] * temp[j];
    units += 2 * static_cast<uint64_t>(k);
    const double a = pivots[k];
    const double cand = block[at(w, k, k)] - s + shift;
    double p = chol_pivot_rule(ws, f + k, cand, a, counter);
    pivots[k] = p;
    block[at(w, k, k)] = p;
    recip[k] = p != 0.0 ? 1.0 / p : 0.0;
    if (q_rule) {
      // The factor of s·Q treats a column as a whole: its entries are
      // reduced first, and a zero pivot under a significant entry is raised
      // before any entry is scaled, so that the column is either dropped or
      // kept entire.  Scaling the rows after the first significant one by the
      // raised pivot while the rows before it were dropped would subtract a
      // part of the column's outer product only: not a Schur complement of
      // s·Q, and a singular positive semidefinite Q then factors with large
      // negative pivots.  A raised pivot is the candidate itself when that
      // lies above kQRaisedPivot of the unit: L·D·Lᵀ then differs from s·Q
      // only by the raise on the diagonal, which the factor's users (the
      // reformulation of Q by its factor) see as a change of Q.
      double largest = 0.0;
      for (int32_t i = k + 1; i < c; ++i) {
        double v = block[at(w, i, k)];
        for (int32_t j = 0; j < k; ++j) v -= block[at(w, i, j)] * temp[j];
        units += 2 * static_cast<uint64_t>(k) + 3;
        block[at(w, i, k)] = v;
        if (std::fabs(v) > largest) largest = std::fabs(v);
      }
      if (pivots[k] == 0.0 && largest > 1e-6 * (std::fabs(a) + unit)) {
        p = cand > kQRaisedPivot * unit ? cand : kQRaisedPivot * unit;
        pivots[k] = p;
        block[at(w, k, k)] = p;
        recip[k] = 1.0 / p;
        note_dropped(ws, p - cand);
      } else if (pivots[k] == 0.0) {
        note_dropped(ws, cand);
        note_dropped(ws, largest);
      }
      for (int32_t i = k + 1; i < c; ++i) block[at(w, i, k)] = pivots[k] != 0.0 ? block[at(w, i, k)] * recip[k] : 0.0;
      continue;
    }
    for (int32_t i = k + 1; i < c; ++i) {
      double v = block[at(w, i, k)];
      for (int32_t j = 0; j < k; ++j) v -= block[at(w, i, j)] * temp[j];
      units += 2 * static_cast<uint64_t>(k) + 3;
      if (pivots[k] != 0.0 || std::fabs(v) <= 1e-10) {
        block[at(w, i, k)] = pivots[k] != 0.0 ? v * recip[k] : 0.0;
      } else if (std::fabs(v) > 1e-6 * (std::fabs(a) + 1.0)) {
        p = cand > 1e-6 ? cand : 1e-6;
        pivots[k] = p;
        block[at(w, k, k)] = p;
        recip[k] = 1.0 / p;
        block[at(w, i, k)] = v * recip[k];
      } else {
        block[at(w, i, k)] = 0.0;
      }
    }
  }
  const uint64_t uw = static_cast<uint64_t>(w);
  clk_charge(counter, units + 6 * uw + uw * (uw + 1) + 3 * uw * (uw + 1) / 2);
}

// ---------------------------------------------------------------------------
// Updates

namespace {

// Adds the 2x2 tile of dot products of source rows v0, v1 against the rows w0,
// w1 of W into target rows t0, t1 at columns c0, c1.
template <class Dots>
inline void add_tile(const double *v0, const double *v1, const double *w0, const double *w1, int32_t width,
                     double *t0, double *t1, int32_t c0, int32_t c1) {
  double t[4];
  Dots::tile(v0, v1, w0, w1, width, t);
  t0[c0] += t[0];
  t0[c1] += t[1];
  t1[c0] += t[2];
  t1[c1] += t[3];
}

// The own triangle update for widths 3 to 55: two target rows at a time
// against two columns at a time; every entry gets the one dot product of its
// row and column.
template <class Dots>
inline void triangle_own(int32_t k, int32_t width, const double *v, const double *wm, int32_t ld, double *tri_block,
                         const int32_t *pos) {
  int32_t i = 0;
  for (; i + 2 <= k; i += 2) {
    const double *v0 = v + int64_t{i} * width, *v1 = v0 + width;
    double *r0 = tri_block + tri(pos[i]), *r1 = tri_block + tri(pos[i + 1]);
    int32_t j = 0;
    for (; j + 2 <= i + 1; j += 2) {
      const double *w0 = wm + int64_t{j} * ld;
      add_tile<Dots>(v0, v1, w0, w0 + ld, width, r0, r1, pos[j], pos[j + 1]);
    }
    for (; j <= i + 1; ++j) {   // column i (when i is even) and column i + 1
      const double *wj = wm + int64_t{j} * ld;
      if (j <= i) r0[pos[j]] += Dots::dot(v0, wj, width);
      r1[pos[j]] += Dots::dot(v1, wj, width);
    }
  }
  if (i < k) {
    const double *vi = v + int64_t{i} * width;
    double *row = tri_block + tri(pos[i]);
    for (int32_t j = 0; j <= i; ++j) row[pos[j]] += Dots::dot(vi, wm + int64_t{j} * ld, width);
  }
}

// The own rectangle update: source rows two at a time against target columns
// two at a time, then the odd row and column left over.
template <class Dots>
inline void rectangle_own(int32_t r, int32_t k, int32_t width, const double *v, const double *wm, double *target_rows,
                          int32_t ld, int32_t target_width, const int32_t *row_pos, const int32_t *col_pos) {
  int32_t i = 0;
  for (; i + 2 <= r; i += 2) {
    const double *v0 = v + int64_t{i} * width, *v1 = v0 + width;
    double *t0 = target_rows + int64_t{row_pos[i]} * target_width;
    double *t1 = target_rows + int64_t{row_pos[i + 1]} * target_width;
    int32_t j = 0;
    for (; j + 2 <= k; j += 2) {
      const double *w0 = wm + int64_t{j} * ld;
      add_tile<Dots>(v0, v1, w0, w0 + ld, width, t0, t1, col_pos[j], col_pos[j + 1]);
    }
    if (j < k) {
      const double *wj = wm + int64_t{j} * ld;
      t0[col_pos[j]] += Dots::dot(v0, wj, width);
      t1[col_pos[j]] += Dots::dot(v1, wj, width);
    }
  }
  for (; i < r; ++i) {
    const double *v0 = v + int64_t{i} * width;
    double *t0 = target_rows + int64_t{row_pos[i]} * target_width;
    for (int32_t j = 0; j < k; ++j) t0[col_pos[j]] += Dots::dot(v0, wm + int64_t{j} * ld, width);
  }
}

#if defined(CHOL_WIDE_LANES)
CHOL_WIDE_FLAT void triangle_own_wide(int32_t k, int32_t width, const double *v, const double *wm, int32_t ld,
                                 double *tri_block, const int32_t *pos) {
  triangle_own<chol_lanes::WideDots>(k, width, v, wm, ld, tri_block, pos);
}

CHOL_WIDE_FLAT void rectangle_own_wide(int32_t r, int32_t k, int32_t width, const double *v, const double *wm,
                                  double *target_rows, int32_t ld, int32_t target_width, const int32_t *row_pos,
                                  const int32_t *col_pos) {
  rectangle_own<chol_lanes::WideDots>(r, k, width, v, wm, target_rows, ld, target_width, row_pos, col_pos);
}
#endif

}  // namespace

void chol_update_packed_triangle(int32_t k, int32_t width, const double *v, const double *wm, int32_t ld,
                                 double *tri_block, const int32_t *pos, double *spare, double *block,
                                 int32_t kernel_flags, WorkCounter *counter) {
  const uint64_t uk = static_cast<uint64_t>(k);
  if (width >= 56 && (kernel_flags & CHOL_KERNEL_PAIRED)) {
    chol_kernel_update_diag(k, width, v, wm, tri_block, ld, pos, spare, block, (ld % 2) == 0, counter);
    return;
  }
  if (width <= 2) {
    for (int32_t i = 0; i < k; ++i) {
      const double *vi = v + int64_t{i} * width;
      double *row = tri_block + tri(pos[i]);
      for (int32_t j = 0; j <= i; ++j) {
        const double *wj = wm + int64_t{j} * ld;
        row[pos[j]] += width == 1 ? vi[0] * wj[0] : vi[0] * wj[0] + vi[1] * wj[1];
      }
    }
  } else {
    // Two target rows at a time against two columns at a time; every entry
    // gets the one dot product of its row and column.
#if defined(CHOL_WIDE_LANES)
    if (chol_lanes::wide_lanes())
      triangle_own_wide(k, width, v, wm, ld, tri_block, pos);
    else
#endif
      triangle_own<chol_lanes::NarrowDots>(k, width, v, wm, ld, tri_block, pos);
  }
  if (width == 1)
    clk_charge(counter, 2 * uk + 3 * (uk + 1) * (uk + 2) / 2);
  else if (width == 2)
    clk_charge(counter, (2 * uk + 2) * (uk + 2) + 3 * uk);
  else
    clk_charge(counter, 3 * uk / 2 + 2 * uk * (uk + 1) / 8 + static_cast<uint64_t>(width) * uk * (uk + 1) / 8);
}

void chol_update_rectangle_own(int32_t r, int32_t k, int32_t width, const double *v, const double *wm,
                               double *target_rows, int32_t ld, int32_t target_width, const int32_t *row_pos,
                               const int32_t *col_pos, WorkCounter *counter) {
#if defined(CHOL_WIDE_LANES)
  if (chol_lanes::wide_lanes())
    rectangle_own_wide(r, k, width, v, wm, target_rows, ld, target_width, row_pos, col_pos);
  else
#endif
    rectangle_own<chol_lanes::NarrowDots>(r, k, width, v, wm, target_rows, ld, target_width, row_pos, col_pos);
  const uint64_t ur = static_cast<uint64_t>(r), uk = static_cast<uint64_t>(k);
  clk_charge(counter, ur / 2 + ur * uk / 2 + ur * static_cast<uint64_t>(width) * uk / 2);
}

void chol_update_supernode(int32_t kernel_choice, int32_t r, int32_t k, int32_t width, const double *v,
                           const double *wm, double *target_rows, int32_t ld, int32_t target_width,
                           const int32_t *row_pos, const int32_t *col_pos, double *spare, double *block,
                           int32_t kernel_flags, WorkCounter *counter) {
  if (r <= 0 || k <= 0) return;
  const uint64_t ur = static_cast<uint64_t>(r), uk = static_cast<uint64_t>(k);
  if (width <= 2) {
    for (int32_t i = 0; i < r; ++i) {
      const double *vi = v + int64_t{i} * width;
      double *t = target_rows + int64_t{row_pos[i]} * target_width;
      for (int32_t j = 0; j < k; ++j) {
        const double *wj = wm + int64_t{j} * ld;
        t[col_pos[j]] += width == 1 ? vi[0] * wj[0] : vi[0] * wj[0] + vi[1] * wj[1];
      }
    }
    clk_charge(counter, ur * ((width == 1 ? 3 : 4) * uk + 2));
    return;
  }
  int path = 1;   // 1 own, 2 dgemm, 3 vector kernel
  if (kernel_choice == 0) {
    if (width < CHOL_BLAS_MIN_UPDATE || k < CHOL_BLAS_MIN_UPDATE)
      path = 1;
    else
      path = (kernel_flags & CHOL_KERNEL_BLAS) ? 2 : 3;
  } else if (kernel_choice == 2) {
    path = 2;
  } else if (kernel_choice == 3) {
    path = 3;
  }
  if (path == 1) {
    chol_update_rectangle_own(r, k, width, v, wm, target_rows, ld, target_width, row_pos, col_pos, counter);
    return;
  }
  const bool cols_contiguous = col_pos[k - 1] - col_pos[0] + 1 == k;
  if (path == 2) {
    if (cols_contiguous && row_pos[r - 1] - row_pos[0] + 1 == r) {
      chol_blas_dgemm_tn(k, r, width, wm, ld, v, width,
                         target_rows + int64_t{row_pos[0]} * target_width + col_pos[0], target_width);
    } else {
      for (int32_t r0 = 0; r0 < r; r0 += 28) {
        const int32_t rb = r - r0 < 28 ? r - r0 : 28;
        const double *vb = v + int64_t{r0} * width;
        if (cols_contiguous && row_pos[r0 + rb - 1] - row_pos[r0] + 1 == rb) {
          chol_blas_dgemm_tn(k, rb, width, wm, ld, vb, width,
                             target_rows + int64_t{row_pos[r0]} * target_width + col_pos[0], target_width);
          continue;
        }
        std::memset(block, 0, sizeof(double) * static_cast<size_t>(k) * static_cast<size_t>(rb));
        chol_blas_dgemm_tn(k, rb, width, wm, ld, vb, width, block, k);
        for (int32_t i = 0; i < rb; ++i) {
          double *t = target_rows + int64_t{row_pos[r0 + i]} * target_width;
          const double *s = block + int64_t{i} * k;
          for (int32_t j = 0; j < k; ++j) t[col_pos[j]] += s[j];
        }
      }
    }
  } else {
    chol_kernel_update_offdiag(r, k, width, v, wm, target_rows, ld, target_width, row_pos, col_pos, spare, block,
                              (kernel_flags & CHOL_KERNEL_PAIRED) && (ld % 2) == 0);
  }
  const uint64_t uw = static_cast<uint64_t>(width);
  const uint64_t big = ur * (1 + 3 * uk) + 28 * uk * (ur / 28) + ur * uk * uw / 112 + ur * uk * uw / 4 +
                       (width > 28 ? 2 * ur * uw : 0);
  clk_charge(counter, static_cast<uint64_t>(0.8 * static_cast<double>(big)));
}

void chol_apply_update(int32_t kernel_choice, int32_t cs, int32_t ws, const int32_t *rs, const double *src_rows,
                       int32_t wt, double *target, const double *d, int32_t p, int32_t q, const int32_t *rel,
                       int32_t *pos, double *scratch, double *block, int32_t kernel_flags, WorkCounter *counter) {
  const int32_t k = q - p, nrows = cs - p;
  for (int32_t i = 0; i < nrows; ++i) pos[i] = i < k ? rel[rs[p + i]] : rel[rs[p + i]] - wt;
  int32_t ld = ws;
  if (ws >= 28 && (kernel_flags & CHOL_KERNEL_BLAS)) {
    ld = ws + (ws & 1);
    if (ld % 4 == 2) ld += 2;
  }
  double *wm = scratch;
  for (int32_t i = 0; i < k; ++i) {
    const double *vi = src_rows + int64_t{i} * ws;
    double *wi = wm + int64_t{i} * ld;
    for (int32_t l = 0; l < ws; ++l) wi[l] = -vi[l] * d[l];
  }
  double *spare = scratch + int64_t{k} * ld;
  chol_update_packed_triangle(k, ws, src_rows, wm, ld, target, pos, spare, block, kernel_flags, counter);
  chol_update_supernode(kernel_choice, nrows - k, k, ws, src_rows + int64_t{k} * ws, wm, target + tri(wt), ld, wt,
                        pos + k, pos, spare, block, kernel_flags, counter);
  clk_charge(counter, 3 * (static_cast<uint64_t>(nrows) + static_cast<uint64_t>(ws) * static_cast<uint64_t>(k)));
}

void chol_get_factor_column(const SupernodalFactor *factor, int32_t j, int32_t *count, int32_t *rows,
                            double *values, WorkCounter *counter) {
  const int32_t f = chol_first_of(factor->panel_map, j);
  const int32_t w = factor->panel_map[f] - f + 1, c = factor->col_count[f], k = j - f;
  const int32_t *r = factor->col_rows[f];
  const double *b = factor->values ? factor->values + factor->col_start[f] : nullptr;
  if (!b && factor->workers && factor->workers->ooc) {
    // Out of core: the panel's block from the files (or the resident window).
    int st = 0;
    b = chol_ooc_fetch_block(factor->workers, f, 0, 0, &st, counter);
  }
  if (!b) {
    *count = 0;
    return;
  }
  for (int32_t i = k; i < c; ++i) {
    rows[i - k] = r[i];
    values[i - k] = b[at(w, i, k)];
  }
  *count = c - k;
  clk_charge(counter, 4 * static_cast<uint64_t>(c - k));
}
