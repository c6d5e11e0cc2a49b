// product_columns: a nonconvex quadratic objective of a mixed-integer
// problem linearised with product columns for global optimality.
//
// Under optimality target 3 a MIQP whose Q is not convex is searched on a
// linear model: every cross term q x_k x_j (k < j, in the record's
// minimisation form) becomes a continuous column w, named "QU%lld", with
// cost q and bounds from the four corner products, tied to its factors by
// the four McCormick inequalities
//   w >= l_j x_k + l_k x_j - l_k l_j,   w >= u_j x_k + u_k x_j - u_k u_j,
//   w <= l_j x_k + u_k x_j - u_k l_j,   w <= u_j x_k + l_k x_j - l_k u_j,
// and the diagonal term ½ d x² of a binary column moves into its linear
// cost (x² = x).  A convex diagonal term of another column stays in Q.
//
// The McCormick inequalities of a product are its convex hull over the box,
// and they meet in the product itself wherever one factor sits at a bound.
// When every product has a binary factor, every point with integral binaries
// therefore has w = x_k x_j exactly, and the linear model has the optimum of
// the quadratic one: that is the case the MIP road gives this step
// (pre_objective_linearizes, mip_road.h).
// A product of two columns that are not binary is a relaxation here: the
// search makes it exact by branching on its factors' ranges (each child
// tightens the McCormick inequalities by its new bound).  A concave square
// ½ d x² (d < 0) of a column that is not binary becomes a column w = x² with
// cost ½ d and the secant w <= (l + u) x - l u over the bounds of x (the
// objective pushes w up, so the secant is the side that matters; the search
// branches on x where w is above x²).
//
// Postsolve restores w as the product of its factors (kind 44); the presolved
// problem carries the products in its MipQuadData.
#include <algorithm>
#include <cmath>

#include "presolve/integer/integer.h"
#include "presolve/quadratic/quadratic.h"
#include "presolve/records/edits.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

bool binary_at(const char *ctype, const double *lb, const double *ub, int j) {
  return ctype && ctype[j] != 'C' && ctype[j] != 'S' && ctype[j] != 'N' && lb[j] >= 0.0 && ub[j] <= 1.0;
}

bool finite_bound(double v) { return v > -1e20 && v < 1e20; }

// The product of two bounds, an infinite one taken as infinite (0 times
// anything is 0), within [-1e20, 1e20].
double bound_product(double a, double b) {
  if (a == 0.0 || b == 0.0) return 0.0;
  if (!finite_bound(a) || !finite_bound(b)) return (a > 0) == (b > 0) ? 1e20 : -1e20;
  return std::max(-1e20, std::min(1e20, a * b));
}

// Which of the four McCormick inequalities of x_k x_j (in the order of the
// rows below) have finite coefficients.
void finite_rows(double lk, double uk, double lj, double uj, bool *row) {
  row[0] = finite_bound(lj) && finite_bound(lk);
  row[1] = finite_bound(uj) && finite_bound(uk);
  row[2] = finite_bound(lj) && finite_bound(uk);
  row[3] = finite_bound(uj) && finite_bound(lk);
}

}  // namespace

int pre_linearize_nonconvex_objective(Environment *env, PresolveRecord *rec) {
  if (!rec->col_type || !pre_has_quadratic(rec)) return 0;
  WorkCounter *counter = rec->counter;
  const int n0 = rec->orig_cols, m0 = rec->orig_rows;
  auto binary = [&](int j) { return binary_at(rec->col_type, rec->lb, rec->ub, j); };
  // A concave square of a column that is not binary gets a square column.
  auto concave_square = [&](int j, double d) { return d < 0.0 && !binary(j); };
  uint64_t work = 0;
  // Diagonal terms of binaries go into the linear cost.
  auto shift = [&](int j, double d) {
    pre_shift_cost(rec, j, 0.5 * d, std::fabs(0.5 * d));
    ++rec->coefs_changed;
  };
  // The cross terms k < j (four rows each) and the concave squares (one row).
  // Inequalities need the bounds they are built from: a factor of infinite
  // range leaves out those that use its infinite bound.
  int64_t pairs = 0, squares = 0, rows = 0;
  auto secant = [&](int k) { return finite_bound(rec->lb[k]) && finite_bound(rec->ub[k]); };
  if (rec->q_diag) {
    for (int k = 0; k < n0; ++k)
      if (rec->col_active[k] >= 0 && concave_square(k, rec->q_diag[k])) {
        ++squares;
        rows += secant(k);
      }
    work += static_cast<uint64_t>(n0);
  } else {
    for (int k = 0; k < n0; ++k) {
      if (rec->col_active[k] < 0) continue;
      for (int64_t t = rec->q_beg[k]; t < rec->q_beg[k] + rec->q_cnt[k]; ++t) {
        const int j = rec->q_ind[t];
        if (rec->q_val[t] == 0.0 || rec->col_active[j] < 0) continue;
        if (j > k) {
          ++pairs;
          bool row[4];
          finite_rows(rec->lb[k], rec->ub[k], rec->lb[j], rec->ub[j], row);
          rows += row[0] + row[1] + row[2] + row[3];
        } else if (j == k && concave_square(k, rec->q_val[t])) {
          ++squares;
          rows += secant(k);
        }
      }
      work += 2u + static_cast<uint64_t>(rec->q_cnt[k]);
    }
  }
  if (12 * (pairs + squares) > 2147483647) return VRNERR_LIMITS_TOO_BIG;
  const int D = static_cast<int>(pairs + squares);
  const int R = static_cast<int>(rows);
  int st = 0;
  if (D > 0) {
    st = pre_add_columns(env, rec, D, 'C', 0.0, 0.0, 0.0);
    if (!st) st = pre_add_rows(env, rec, R, 'L', 0.0);
    if (st) return st;
  }
  int64_t *rb = nullptr;
  int *ri = nullptr;
  double *rv = nullptr;
  if (D > 0) {
    if ((st = pre_alloc_product_rows(env, rec, R, &rb, &ri, &rv))) return st;
    rec->lin_factor = pre_alloc<int>(env, 2 * static_cast<int64_t>(D));
    rec->lin_coef = pre_alloc<double>(env, D);
    if (!rec->lin_factor || !rec->lin_coef) return pre_finish_product_rows(env, rec, VRNERR_NO_MEMORY, rb, ri, rv, true);
    rec->lin_col0 = n0;
    rec->lin_count = D;
  }
  int64_t p = D > 0 ? pre_copy_active_rows(rec, m0, rb, ri, rv, &work) : 0;
  int w = n0, row = m0;
  // Column w standing for x_k x_j (k = j: the square) with cost q, its bounds
  // the range of the product over the box.
  auto product_column = [&](int k, int j, double q) {
    const double lk = rec->lb[k], uk = rec->ub[k], lj = rec->lb[j], uj = rec->ub[j];
    double lo, hi;
    if (k == j) {
      lo = lk <= 0.0 && uk >= 0.0 ? 0.0 : std::min(bound_product(lk, lk), bound_product(uk, uk));
      hi = std::max(bound_product(lk, lk), bound_product(uk, uk));
    } else {
      const double corner[4] = {bound_product(lk, lj), bound_product(lk, uj), bound_product(uk, lj),
                                bound_product(uk, uj)};
      lo = *std::min_element(corner, corner + 4);
      hi = *std::max_element(corner, corner + 4);
    }
    rec->obj[w] = q;
    rec->obj_mag[w] = std::fabs(q);
    rec->lb[w] = std::max(-1e20, lo);
    rec->ub[w] = std::min(1e20, hi);
    rec->col_type[w] = 'C';
    const int t0 = w - n0;
    rec->lin_factor[2 * t0] = k;
    rec->lin_factor[2 * t0 + 1] = j;
    rec->lin_coef[t0] = q;
    return pre_record_product_column(env, rec, w, k, j);
  };
  // The secant of a concave square over [l, u]: w - (l + u) x <= -l u (w is
  // below it wherever w = x²).
  auto secant_row = [&](int k) {
    if (!secant(k)) return;
    const double l = rec->lb[k], u = rec->ub[k];
    rb[row] = p;
    ri[p] = k, rv[p] = -(l + u), ++p;
    ri[p] = w, rv[p] = 1.0, ++p;
    rec->orig_sense[row] = 'L';
    rec->row_lo[row] = -kInf;
    rec->row_hi[row] = -l * u;
    rec->row_mag[row] = std::fabs(l * u);
    ++row;
  };
  if (rec->q_diag) {
    for (int k = 0; !st && k < n0; ++k) {
      if (rec->col_active[k] < 0 || rec->q_diag[k] == 0.0) continue;
      const double d = rec->q_diag[k];
      if (binary(k)) {
        shift(k, d);
      } else if (concave_square(k, d)) {
        if ((st = product_column(k, k, 0.5 * d))) break;
        secant_row(k);
        ++w;
      } else {
        continue;  // a convex square stays
      }
      rec->q_diag[k] = 0.0;
      if (rec->col_flags) rec->col_flags[k] &= ~kPreQuadraticFlags;
    }
    work += 3u * static_cast<uint64_t>(n0) + 20u * static_cast<uint64_t>(squares);
    if (!st && D > 0) rb[m0 + R] = p;
    clk_charge(counter, work);
    if (D == 0) return st;
    if ((st = pre_finish_product_rows(env, rec, st, rb, ri, rv, true))) return st;
    st = pre_compact_matrix(env, rec);
    if (!st) pre_compute_row_activity_bounds(rec);
    return st;
  }
  bool any_kept = false;
  for (int k = 0; !st && k < n0; ++k) {
    work += 3u;
    if (rec->col_active[k] < 0) continue;
    const int64_t b = rec->q_beg[k], e = b + rec->q_cnt[k];
    int64_t out = b;
    bool kept = false;
    for (int64_t t = b; t < e; ++t) {
      const int j = rec->q_ind[t];
      const double q = rec->q_val[t];
      work += 3u;
      if (q == 0.0 || rec->col_active[j] < 0) continue;
      if (j == k) {
        if (binary(k)) {
          shift(k, q);
        } else if (concave_square(k, q)) {
          if ((st = product_column(k, k, 0.5 * q))) break;
          secant_row(k);
          ++w;
          work += 20u;
        } else {
          rec->q_ind[out] = j;
          rec->q_val[out] = q;
          ++out;
          kept = any_kept = true;
        }
        continue;
      }
      if (j < k) continue;  // the mirror (j, k) made the column
      const double lk = rec->lb[k], uk = rec->ub[k], lj = rec->lb[j], uj = rec->ub[j];
      if ((st = product_column(k, j, q))) break;
      // a x_k + b x_j + c w <= r for the four inequalities.
      const double coef[4][4] = {{lj, lk, -1.0, lk * lj},
                                 {uj, uk, -1.0, uk * uj},
                                 {-lj, -uk, 1.0, -uk * lj},
                                 {-uj, -lk, 1.0, -lk * uj}};
      bool finite_row[4];
      finite_rows(lk, uk, lj, uj, finite_row);
      for (int r = 0; r < 4; ++r)
        if (finite_row[r])
          pre_put_product_row(rec, row++, rb, ri, rv, &p, k, coef[r][0], j, coef[r][1], w, coef[r][2], 'L',
                              coef[r][3]);
      ++w;
      work += 40u;
    }
    if (st) break;
    rec->q_cnt[k] = static_cast<int>(out - b);
    if (!kept && rec->col_flags) rec->col_flags[k] &= ~kPreQuadraticFlags;
  }
  if (!st && D > 0) rb[m0 + R] = p;
  clk_charge(counter, work);
  if ((st = pre_finish_product_rows(env, rec, st, rb, ri, rv, any_kept))) return st;
  st = pre_compact_matrix(env, rec);
  if (!st) pre_compute_row_activity_bounds(rec);
  return st;
}

int pre_install_product_columns(Environment *env, PresolveRecord *rec, vrnlp *red) {
  if (rec->lin_count <= 0) return 0;
  const int rn = red->data->ncols;
  const int *map = rec->maps.col_map;
  auto kept = [&](int j) { return rec->col_active[j] >= 0 && map[j] >= 0 && map[j] < rn ? map[j] : -1; };
  // The products whose three columns the presolved problem keeps, each in the
  // column of both its factors.
  int32_t *cnt = pre_alloc<int32_t>(env, rn);
  int64_t *beg = pre_alloc<int64_t>(env, static_cast<int64_t>(rn) + 1);
  if (!cnt || !beg) {
    mem_free(env->allocator, &cnt);
    mem_free(env->allocator, &beg);
    return VRNERR_NO_MEMORY;
  }
  std::fill(cnt, cnt + rn, 0);
  int64_t nnz = 0;
  int first_added = rn;
  for (int t = 0; t < rec->lin_count; ++t) {
    const int w = kept(rec->lin_col0 + t), a = kept(rec->lin_factor[2 * t]), b = kept(rec->lin_factor[2 * t + 1]);
    if (w >= 0) first_added = std::min(first_added, w);
    if (w < 0 || a < 0 || b < 0) continue;
    ++cnt[a];
    ++nnz;
    if (b == a) continue;  // a square: one entry
    ++cnt[b];
    ++nnz;
  }
  int st = qc_create_mip_quad_data(env, red);
  MipQuadData *r = st ? nullptr : red->quad_data;
  if (r) {
    r->ncols = first_added;
    r->nadded = rn - first_added;
    r->obj_diag = mem_alloc_n<double>(env, std::max(first_added, 1));
    if (!r->obj_diag) st = VRNERR_NO_MEMORY;
    for (int c = 0; !st && c < first_added; ++c) r->obj_diag[c] = 0.0;
    // The convex diagonal terms left in Q.
    for (int j = 0; !st && rec->q_cnt && j < rec->orig_cols; ++j) {
      const int c = kept(j);
      if (c < 0 || c >= first_added) continue;
      for (int64_t t = rec->q_beg[j]; t < rec->q_beg[j] + rec->q_cnt[j]; ++t)
        if (rec->q_ind[t] == j) r->obj_diag[c] = rec->q_val[t];
    }
  }
  if (!st && r && nnz > 0) {
    r->prod_nnz = nnz;
    r->prod_cnt = mem_alloc_n<int32_t>(env, std::max(first_added, 1));
    r->prod_col = mem_alloc_n<int32_t>(env, nnz);
    r->prod_ind = mem_alloc_n<int32_t>(env, nnz);
    r->prod_val = mem_alloc_n<double>(env, nnz);
    if (!r->prod_cnt || !r->prod_col || !r->prod_ind || !r->prod_val) st = VRNERR_NO_MEMORY;
    if (!st) {
      // beg over the first_added factor columns (+1), then filled by a cursor.
      beg[0] = 0;
      for (int c = 0; c < first_added; ++c) beg[c + 1] = beg[c] + cnt[c];
      for (int c = 0; c < first_added; ++c) r->prod_cnt[c] = 0;
      for (int t = 0; t < rec->lin_count; ++t) {
        const int w = kept(rec->lin_col0 + t), a = kept(rec->lin_factor[2 * t]), b = kept(rec->lin_factor[2 * t + 1]);
        if (w < 0 || a < 0 || b < 0) continue;
        const int ends[2][2] = {{a, b}, {b, a}};
        for (int side = 0; side < (a == b ? 1 : 2); ++side) {
          const int *e = ends[side];
          const int64_t s = beg[e[0]] + r->prod_cnt[e[0]]++;
          r->prod_col[s] = w;
          r->prod_ind[s] = e[1];
          r->prod_val[s] = rec->lin_coef[t];
        }
      }
      r->prod_beg = beg;
      beg = nullptr;
    }
  }
  mem_free(env->allocator, &cnt);
  mem_free(env->allocator, &beg);
  clk_charge(rec->counter, 4u * static_cast<uint64_t>(rec->lin_count) + 2u * static_cast<uint64_t>(rn));
  if (st) qc_free_mip_quad_data(env, red);
  return st;
}
