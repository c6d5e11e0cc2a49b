// objective: the quadratic objective inside the presolve record.
//
// A continuous QP is presolved by the LP passes with Q carried along in
// minimisation form (σQ): by columns, or as its diagonal when Q is separable.
// A column with a quadratic term (flag group 0x38) is kept away from the
// reductions whose argument holds only for a linear objective — empty-column
// fixing by the sign of the cost, singleton substitutions, duplicate columns,
// the aggregator's eliminations, dual bounds — while the primal reductions
// (bounds from rows, forcing rows, fixing at equal bounds) treat it as any
// column: fixing column j at g moves g·q_pj into the cost of every partner p
// and ½ q_jj g² into the objective constant.  The dominated-column test
// reads the range of j's objective gradient over the current bounds.
//
// Postsolve learns the quadratic part of a fixed column's reduced cost from a
// side record (kind 24: the partners still in the problem and their
// coefficients, replayed just before the column's own record); a column in no
// row with only a diagonal term, fixed at its interior minimiser, gets a
// record of kind 23 (value and reduced cost 0).
#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/quadratic/quadratic.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "chol/chol.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Writes "<prefix><k>" for k = 0 .. c - 1 into slots n .. n + c - 1, packed
// after the name in slot n - 1.
void name_side(char **names, char *store, int n, int c, const char *format) {
  if (!names || !store) return;
  char *at = store;
  if (n > 0 && names[n - 1]) at = names[n - 1] + std::strlen(names[n - 1]) + 1;
  for (int k = 0; k < c; ++k) {
    const int len = std::snprintf(at, 17, format, static_cast<long long>(k));
    names[n + k] = at;
    at += len + 1;
  }
}

}  // namespace

void qp_name_presolve_aux(char **colname, char *colstore, int n, char **rowname, char *rowstore, int m, int c) {
  name_side(colname, colstore, n, c, "QY%lld");
  name_side(rowname, rowstore, m, c, "QR%lld");
}

int pre_load_quadratic_objective(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  const QMatrix *q = qp_matrix_of(lp);
  if (!q) return 0;
  const int n = rec->orig_cols, cap = std::max(rec->col_cap, 1);
  const double s = rec->obj_sense;
  if (!rec->col_flags) {
    rec->col_flags = static_cast<uint32_t *>(mem_calloc(env->allocator, static_cast<size_t>(cap), sizeof(uint32_t)));
    if (!rec->col_flags) return VRNERR_NO_MEMORY;
  }
  uint64_t work = static_cast<uint64_t>(n);
  if (q->separable || !q->beg) {
    rec->q_diag = pre_alloc<double>(env, cap);
    if (!rec->q_diag) return VRNERR_NO_MEMORY;
    for (int j = 0; j < cap; ++j) rec->q_diag[j] = 0.0;
    for (int j = 0; j < n && j < lp->data->ncols; ++j) {
      rec->q_diag[j] = s * q->diag[j];
      if (rec->q_diag[j] != 0.0) rec->col_flags[j] |= kPreQuadraticFlags;
    }
  } else {
    int64_t nz = 0;
    for (int j = 0; j < n && j < lp->data->ncols; ++j)
      for (int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k) nz += q->val[k] != 0.0;
    rec->q_beg = pre_alloc<int64_t>(env, static_cast<int64_t>(n) + 1);
    rec->q_cnt = pre_alloc<int>(env, cap);
    rec->q_ind = pre_alloc<int>(env, nz);
    rec->q_val = pre_alloc<double>(env, nz);
    if (!rec->q_beg || !rec->q_cnt || !rec->q_ind || !rec->q_val) return VRNERR_NO_MEMORY;
    rec->q_nonzeros = nz;
    int64_t p = 0;
    for (int j = 0; j < cap; ++j) rec->q_cnt[j] = 0;
    for (int j = 0; j < n; ++j) {
      rec->q_beg[j] = p;
      if (j < lp->data->ncols)
        for (int64_t k = q->beg[j]; k < q->beg[j] + q->cnt[j]; ++k) {
          if (q->val[k] == 0.0) continue;
          rec->q_ind[p] = q->ind[k];
          rec->q_val[p] = s * q->val[k];
          ++p;
        }
      rec->q_cnt[j] = static_cast<int>(p - rec->q_beg[j]);
      if (rec->q_cnt[j] > 0) rec->col_flags[j] |= kPreQuadraticFlags;
    }
    rec->q_beg[n] = p;
    work += 3u * static_cast<uint64_t>(nz);
  }
  clk_charge(rec->counter, work);
  return 0;
}

int qp_fix_empty_quadratic_columns(Environment *env, vrnlp *, PresolveRecord *rec) {
  if ((rec->reduce != 2 && rec->reduce != 3) || (!rec->q_diag && !rec->q_cnt)) return 0;
  uint64_t work = 0;
  for (int i = 0; i < rec->orig_cols; ++i) {
    ++work;
    if (rec->col_active[i] < 0) continue;
    const double l = rec->lb[i], u = rec->ub[i];
    if (!pre_is_inf(l) && !pre_is_inf(u) && u - l < 1e-10) continue;
    if (rec->col_active[i] != 0) continue;
    double q = 0;
    if (rec->q_diag) {
      q = rec->q_diag[i];
    } else {
      if (rec->q_cnt[i] != 1 || rec->q_ind[rec->q_beg[i]] != i) continue;
      q = rec->q_val[rec->q_beg[i]];
    }
    if (q == 0.0 || pre_column_protected(rec, i)) continue;
    // In minimisation form f(x) = x (½ q x + c).
    const double c = rec->obj[i];
    auto f = [&](double x) { return x * (0.5 * q * x + c); };
    double v, F;
    if (pre_is_inf(l) && pre_is_inf(u)) {
      if (q < 0) continue;  // unbounded both ways: left to the optimizer
      v = -c / q;
      F = f(v);
    } else if (pre_is_inf(l) || pre_is_inf(u)) {
      // One infinite side: only a convex term has a minimiser to go to.
      if (q < 0) continue;
      const double fin = pre_is_inf(l) ? u : l;
      v = fin;
      F = f(fin);
    } else {
      v = f(u) >= f(l) ? l : u;
      F = std::min(f(l), f(u));
    }
    const double w = -c / q;
    bool interior = false;
    const bool w_inside = (pre_is_inf(l) || l <= w) && (pre_is_inf(u) || w <= u);
    const bool integer = rec->col_type && rec->col_type[i] != 'C' && rec->col_type[i] != 'c';
    if (integer && w_inside) {
      // The best integer is one of the two around the stationary point; with
      // both ends infinite no bound competes.
      if (pre_is_inf(l) && pre_is_inf(u)) F = HUGE_VAL;
      const double w0 = std::floor(w), f0 = f(w0);
      if (F >= f0) v = w0;
      if ((pre_is_inf(u) || u > w0 + 1) && f(w0 + 1) <= std::min(F, f0)) v = w0 + 1;
    } else if (!integer && q > 0 && w_inside && F >= f(w)) {
      v = w;
      interior = true;
    }
    if (pre_is_inf(v)) continue;
    // A column another owner restricts keeps its direction.
    const uint32_t other = rec->col_flags ? (rec->col_flags[i] & 0x3ffffu & ~kPreQuadraticFlags) : 0u;
    const bool no_up = (other & 0x12492u) != 0, no_down = (other & 0x24924u) != 0;
    if (no_up && no_down) continue;
    if (no_up && v > l) continue;
    if (no_down && v < u) continue;
    pre_set_column_bounds(rec, i, v, v);
    if (interior) {
      if (int st = pre_push_quadratic_fix_record(env, rec, i, v, 0.0)) return st;
    }
    // The column check removes it at its value.
    if (int st = pre_check_column(env, rec, i)) return st;
  }
  clk_charge(rec->counter, 3u * work);
  return 0;
}

int pre_install_reduced_quadratic(Environment *env, PresolveRecord *rec, vrnlp *red) {
  if (!rec->q_diag && !rec->q_cnt) return 0;
  const int rn = red->data->ncols;
  int st = 0;
  if (rec->q_diag) {
    double *diag = pre_alloc<double>(env, rn);
    if (!diag) return VRNERR_NO_MEMORY;
    bool any = false;
    for (int k = 0; k < rn; ++k) diag[k] = 0.0;
    for (int j = 0; j < rec->orig_cols; ++j) {
      const int c = rec->maps.col_map[j];
      if (rec->col_active[j] < 0 || c < 0 || c >= rn) continue;
      diag[c] = rec->q_diag[j];
      any = any || diag[c] != 0.0;
    }
    if (any) st = qp_copy_qpsep(env, red, diag);
    mem_free(env->allocator, &diag);
    clk_charge(rec->counter, 2u * static_cast<uint64_t>(rec->orig_cols));
    return st;
  }
  int64_t nz = 0;
  for (int j = 0; j < rec->orig_cols; ++j)
    if (rec->col_active[j] >= 0 && rec->maps.col_map[j] >= 0) nz += rec->q_cnt[j];
  if (nz == 0) return 0;
  int64_t *beg = pre_alloc<int64_t>(env, rn);
  int32_t *cnt = pre_alloc<int32_t>(env, rn), *ind = pre_alloc<int32_t>(env, nz);
  double *val = pre_alloc<double>(env, nz);
  if (!beg || !cnt || !ind || !val) st = VRNERR_NO_MEMORY;
  int64_t p = 0;
  for (int k = 0; !st && k < rn; ++k) beg[k] = 0, cnt[k] = 0;
  for (int j = 0; !st && j < rec->orig_cols; ++j) {
    const int c = rec->maps.col_map[j];
    if (rec->col_active[j] < 0 || c < 0 || c >= rn) continue;
    beg[c] = p;
    for (int64_t k = rec->q_beg[j]; k < rec->q_beg[j] + rec->q_cnt[j]; ++k) {
      const int i = rec->q_ind[k];
      const int r = rec->col_active[i] >= 0 ? rec->maps.col_map[i] : -1;
      if (r < 0 || r >= rn || rec->q_val[k] == 0.0) continue;
      ind[p] = r;
      val[p] = rec->q_val[k];
      ++p;
    }
    cnt[c] = static_cast<int32_t>(p - beg[c]);
  }
  if (!st && p > 0) st = qp_copy_quad(env, red, beg, cnt, ind, val);
  mem_free(env->allocator, &beg);
  mem_free(env->allocator, &cnt);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(nz) + 2u * static_cast<uint64_t>(rec->orig_cols));
  return st;
}

namespace {

// The new rows and columns of a rewritten objective: k equality rows and k
// free columns after those of the record (the presolved problem names them
// "QR%lld" and "QY%lld" from their k), and the record's diagonal Q, zero,
// with the column flags.  0 or a status of the growth, 1001.
int open_aux_block(Environment *env, PresolveRecord *rec, int k) {
  const int m0 = rec->orig_rows, n0 = rec->orig_cols;
  int st = k > 0 ? pre_add_rows(env, rec, k, 'E', 0.0) : 0;
  if (!st && k > 0) st = pre_add_columns(env, rec, k, 'C', 0.0, -kInf, kInf);
  if (st) return st;
  rec->q_aux_count = k;
  rec->q_aux_row0 = m0;
  rec->q_aux_col0 = n0;
  const int cap = std::max(rec->col_cap, 1);
  rec->q_diag = pre_alloc<double>(env, cap);
  if (!rec->col_flags)
    rec->col_flags = static_cast<uint32_t *>(mem_calloc(env->allocator, static_cast<size_t>(cap), sizeof(uint32_t)));
  if (!rec->q_diag || !rec->col_flags) return VRNERR_NO_MEMORY;
  for (int j = 0; j < cap; ++j) rec->q_diag[j] = 0.0;
  clk_charge(rec->counter, 2u * static_cast<uint64_t>(cap));
  return 0;
}

// The rows as they stood with the new rows after them (rb, ri, rv, which the
// record takes) installed; the column-wise copy follows from the rows, the
// active counts from both.  0 or 1001.
int install_aux_rows(Environment *env, PresolveRecord *rec, int64_t *rb, int *ri, double *rv) {
  if (int st = pre_install_rows(env, rec, rb, ri, rv)) return st;
  for (int i = 0; i < rec->orig_rows; ++i) rec->row_active[i] = static_cast<int>(rec->row_beg[i + 1] - rec->row_beg[i]);
  for (int j = 0; j < rec->orig_cols; ++j) rec->col_active[j] = static_cast<int>(rec->col_beg[j + 1] - rec->col_beg[j]);
  return 0;
}

}  // namespace

int pre_load_quadratic_factor_form(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  QpSummary qs;
  pre_qp_services.q_summary ? pre_qp_services.q_summary(lp, &qs) : void(qs = QpSummary{});
  // Without the factor's columns Q goes as it is.
  if (!pre_qp_services.factor_column || !qs.has_factor || qs.factor_dim <= 0)
    return pre_load_quadratic_objective(env, lp, rec);
  const int nq = qs.factor_dim, m0 = rec->orig_rows, n0 = rec->orig_cols;
  WorkCounter *wc = rec->counter;
  if (int st = open_aux_block(env, rec, nq)) return st;
  int *cols = pre_alloc<int>(env, nq + 1);
  double *vals = pre_alloc<double>(env, nq + 1);
  // The rows as they stand, then the new rows.
  const int64_t old_nz = rec->row_beg[m0];
  const int64_t room = old_nz + static_cast<int64_t>(nq) + qs.factor_nz + 1;
  int64_t *rb = pre_alloc<int64_t>(env, static_cast<int64_t>(m0) + nq + 1);
  int *ri = pre_alloc<int>(env, room);
  double *rv = pre_alloc<double>(env, room);
  if (!cols || !vals || !rb || !ri || !rv) {
    mem_free(env->allocator, &cols);
    mem_free(env->allocator, &vals);
    mem_free(env->allocator, &rb);
    mem_free(env->allocator, &ri);
    mem_free(env->allocator, &rv);
    return VRNERR_NO_MEMORY;
  }
  uint64_t work = 0;
  int64_t p = pre_copy_active_rows(rec, m0, rb, ri, rv, &work);
  for (int j = 0; j < nq; ++j) {
    const int r = m0 + j, y = n0 + j;
    rb[r] = p;
    int count = 0;
    pre_qp_services.factor_column(lp, j, &count, cols, vals, wc);
    const double d = count > 0 ? vals[0] : 0.0;
    const double g = d >= 0 ? std::sqrt(d) : 0.0;
    work += 3u + 2u * static_cast<uint64_t>(count);
    // In minimisation form the objective of y_j is ½ y_j².
    rec->q_diag[y] = 1.0;
    rec->col_flags[y] |= kPreQuadraticFlags;
    if (g > 1e-13) {
      for (int e = 0; e < count && p < room - 1; ++e) {
        const double v = e == 0 ? g : g * vals[e];
        if (e > 0 && std::fabs(v) <= 1e-13) continue;
        ri[p] = cols[e];
        rv[p] = v;
        ++p;
      }
    } else {
      rec->lb[y] = rec->ub[y] = 0.0;
    }
    ri[p] = y;
    rv[p] = -1.0;
    ++p;
  }
  rb[m0 + nq] = p;
  mem_free(env->allocator, &cols);
  mem_free(env->allocator, &vals);
  clk_charge(wc, work);
  return install_aux_rows(env, rec, rb, ri, rv);
}

namespace {

constexpr double kSignificant = 1e-13;  // pivots (√|d|), eigenvector components and entries below it are left out
// A pivot (or a 2×2 block's eigenvalue) at most this times Q's largest entry
// is a zero pivot that the factorization's rounding left: its term, some
// 1e-17·y² for a singular Q, would only make the rewritten objective
// singular where Q is not, so it is left out as the negligible pivots are.
constexpr double kZeroPivotLevel = 1e-12;

// One new column of the indefinite form: its term ½ d·y² (minimisation form)
// and the entries of its defining row besides its own −1: (column, value)
// pairs, a column below n0 being the problem's own, from n0 on a new column.
struct AuxSink {
  int count = 0;         // new columns (and rows) so far
  int64_t entries = 0;   // entries of their rows, the −1 of each included
  double *diag = nullptr;  // when filling: per new column its term
  int64_t *beg = nullptr;  // when filling: start of each new row in ind/val
  int *ind = nullptr;
  double *val = nullptr;
  int n0 = 0;
  int open(double d) {
    if (diag) {
      diag[count] = d;
      beg[count] = entries;
    }
    return n0 + count++;
  }
  void add(int col, double v) {
    if (ind) {
      ind[entries] = col;
      val[entries] = v;
    }
    ++entries;
  }
  void close(int self) { add(self, -1.0); }
};

// Walks the pivots of the factor of σQ, giving each term of the rewritten
// objective to the sink: a 1×1 pivot d its column y = (Lᵀx)_j with d·y², a
// 2×2 pivot B = [[a, b], [b, c]] the columns u1, u2 = (Lᵀx) at its two rows
// (L below the pair is (L·B)·B⁻¹) and z1, z2 = w·u through B's unit
// eigenvectors with λ·z², each where it carries a significant term.
void walk_indefinite_terms(const AugmentedFactor *f, const QMatrix *q, double zero, AuxSink *sink, uint64_t *work) {
  auto significant = [zero](double d) { return std::sqrt(std::fabs(d)) > kSignificant && std::fabs(d) > zero; };
  for (int32_t s = 0; s < f->num_supernodes; ++s) {
    const int32_t *kind = f->sn_pivot_kind ? f->sn_pivot_kind[s] : nullptr;
    const double *block = f->sn_values ? f->sn_values[s] : nullptr;
    if (!kind || !block) continue;
    const int32_t rows = f->sn_rows[s], cols = f->sn_cols[s];
    const int32_t *idx = f->sn_rowind[s];
    auto column = [&](int32_t r) { return q->list[idx[r]]; };
    for (int32_t j = 0; j < cols;) {
      const double *c1 = block + int64_t{j} * rows;
      *work += 2u + 2u * static_cast<uint64_t>(rows - j);
      if (kind[j] == AUG_PIVOT_1X1) {
        const double d = c1[j];
        if (significant(d)) {
          const int y = sink->open(d);
          sink->add(column(j), 1.0);
          for (int32_t k = j + 1; k < rows; ++k)
            if (std::fabs(c1[k]) > kSignificant) sink->add(column(k), c1[k]);
          sink->close(y);
        }
        ++j;
        continue;
      }
      if (kind[j] != AUG_PIVOT_2X2 || j + 1 >= cols) {
        ++j;
        continue;
      }
      const double *c2 = c1 + rows;
      const double a = c1[j], b = c1[j + 1], c = c2[j + 1], g = a * c - b * b;
      double l1 = 0, l2 = 0, p = 0, pq = 0, r = 0, rs = 0;
      chol_eigen_2x2(&l1, &l2, &p, &pq, &r, &rs, a, b, c);
      const bool s1 = significant(l1), s2 = significant(l2);
      int u1 = -1, u2 = -1;
      if ((s1 && std::fabs(p) > kSignificant) || (s2 && std::fabs(r) > kSignificant)) {
        u1 = sink->open(0.0);
        sink->add(column(j), 1.0);
        for (int32_t k = j + 2; k < rows; ++k) {
          const double v = (c1[k] * c - c2[k] * b) / g;
          if (std::fabs(v) > kSignificant) sink->add(column(k), v);
        }
        sink->close(u1);
      }
      if ((s1 && std::fabs(pq) > kSignificant) || (s2 && std::fabs(rs) > kSignificant)) {
        u2 = sink->open(0.0);
        sink->add(column(j + 1), 1.0);
        for (int32_t k = j + 2; k < rows; ++k) {
          const double v = (c2[k] * a - c1[k] * b) / g;
          if (std::fabs(v) > kSignificant) sink->add(column(k), v);
        }
        sink->close(u2);
      }
      const double lambda[2] = {l1, l2}, w0[2] = {p, r}, w1[2] = {pq, rs};
      const bool sig[2] = {s1, s2};
      for (int e = 0; e < 2; ++e) {
        if (!sig[e]) continue;
        const int z = sink->open(lambda[e]);
        if (u1 >= 0 && std::fabs(w0[e]) > kSignificant) sink->add(u1, w0[e]);
        if (u2 >= 0 && std::fabs(w1[e]) > kSignificant) sink->add(u2, w1[e]);
        sink->close(z);
      }
      *work += 2u * static_cast<uint64_t>(rows - j) + 20u;
      j += 2;
    }
  }
}

}  // namespace

int pre_load_quadratic_indefinite_form(Environment *env, vrnlp *lp, PresolveRecord *rec) {
  const QMatrix *q = qp_matrix_of(lp);
  const AugmentedFactor *f = lp->qp ? lp->qp->augmented : nullptr;
  // Without the factor's pivots Q goes as it is.
  if (!q || q->separable || !q->beg || !f || !f->sn_values || !f->sn_pivot_kind)
    return pre_load_quadratic_objective(env, lp, rec);
  const int m0 = rec->orig_rows, n0 = rec->orig_cols;
  WorkCounter *wc = rec->counter;
  uint64_t work = 0;
  // The level of a zero pivot, from Q's largest entry.
  double largest = 0;
  for (int32_t t = 0; t < q->nquad; ++t) {
    const int c = q->list[t];
    for (int64_t k = q->beg[c]; k < q->beg[c] + q->cnt[c]; ++k) largest = std::max(largest, std::fabs(q->val[k]));
    work += 1u + static_cast<uint64_t>(q->cnt[c]);
  }
  const double zero = kZeroPivotLevel * largest;
  AuxSink counting;
  counting.n0 = n0;
  walk_indefinite_terms(f, q, zero, &counting, &work);
  const int A = counting.count;
  if (int st = open_aux_block(env, rec, A)) return st;
  AuxSink fill;
  fill.n0 = n0;
  fill.diag = pre_alloc<double>(env, std::max(A, 1));
  fill.beg = pre_alloc<int64_t>(env, static_cast<int64_t>(A) + 1);
  fill.ind = pre_alloc<int>(env, std::max<int64_t>(counting.entries, 1));
  fill.val = pre_alloc<double>(env, std::max<int64_t>(counting.entries, 1));
  const int64_t old_nz = rec->row_beg[m0];
  const int64_t room = old_nz + counting.entries + 1;
  int64_t *rb = pre_alloc<int64_t>(env, static_cast<int64_t>(m0) + A + 1);
  int *ri = pre_alloc<int>(env, room);
  double *rv = pre_alloc<double>(env, room);
  auto release = [&] {
    mem_free(env->allocator, &fill.diag);
    mem_free(env->allocator, &fill.beg);
    mem_free(env->allocator, &fill.ind);
    mem_free(env->allocator, &fill.val);
  };
  if (!fill.diag || !fill.beg || !fill.ind || !fill.val || !rb || !ri || !rv) {
    release();
    mem_free(env->allocator, &rb);
    mem_free(env->allocator, &ri);
    mem_free(env->allocator, &rv);
    return VRNERR_NO_MEMORY;
  }
  walk_indefinite_terms(f, q, zero, &fill, &work);
  fill.beg[A] = fill.entries;
  int64_t p = pre_copy_active_rows(rec, m0, rb, ri, rv, &work);
  for (int t = 0; t < A; ++t) {
    const int y = n0 + t;
    rb[m0 + t] = p;
    // In minimisation form the objective of the new column is ½ d y².
    rec->q_diag[y] = fill.diag[t];
    rec->col_flags[y] |= kPreQuadraticFlags;
    for (int64_t e = fill.beg[t]; e < fill.beg[t + 1]; ++e) {
      ri[p] = fill.ind[e];
      rv[p] = fill.val[e];
      ++p;
    }
  }
  rb[m0 + A] = p;
  work += 3u * static_cast<uint64_t>(fill.entries);
  release();
  clk_charge(wc, work);
  return install_aux_rows(env, rec, rb, ri, rv);
}
