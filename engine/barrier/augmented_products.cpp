// augmented_products: products with K = [ diag(d_x) − σQ   Aᵀ ; A   diag(d_r) ],
// the solves with its L·D·Lᵀ factor and the refinement of a solution.
//
// The own factor's fronts (AugmentedFactor) hold, per pivot position p of a
// supernode, a 1x1 pivot d with l = entry/d below it, a 2x2 block
// D = [D11 D21; D21 D22] with the unscaled products L·D of both columns below
// it, or a zero pivot (a zero column, whose solution entry is 0).  With the
// IndefFactor the vectors between the three solves live in its elimination
// order; the refinement only forms inner products there.
//
// The refinement is the symmetric QMR method on B = L⁻¹·K·L⁻ᵀ·D⁻¹ with the
// bilinear form ⟨u, v⟩_D = uᵀ·D⁻¹·v, under which B is symmetric; it adds the
// smoothed sum of its steps, mapped back by L⁻ᵀ·D⁻¹, to the solution.
#include <cmath>

#include "barrier/augmented.h"
#include "chol/chol.h"
#include "problem/problem.h"
#include "qp/qp.h"
#include "runtime/runtime.h"

namespace {

uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

}  // namespace

AugmentedProblem bar_augmented_problem(const vrnlp *lp) {
  const ProblemData *d = lp->data;
  AugmentedProblem p{};
  p.n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols;
  p.m = d->nrows;
  p.num_struct = d->ncols;
  p.sigma = d->objsen < 0 ? -1.0 : 1.0;
  p.offset = d->objoffset;
  p.obj = d->obj;
  p.rhs = d->rhs;
  p.lb = d->lb;
  p.ub = d->ub;
  p.sense = d->sense;
  p.beg = d->matbeg;
  p.cnt = d->matcnt;
  p.ind = d->matind;
  p.val = d->matval;
  const QMatrix *q = lp_is_qp(lp) && lp->qp ? lp->qp->q : nullptr;
  if (q) {
    p.quadratic = 1;
    p.q_separable = q->separable;
    p.q_diag = q->diag;
    if (!q->separable) {
      p.q_beg = q->beg;
      p.q_cnt = q->cnt;
      p.q_ind = q->ind;
      p.q_val = q->val;
    }
  }
  return p;
}

void bar_augmented_mult_atx(const vrnlp *lp, const double *v, double *out, WorkCounter *counter) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  for (int32_t j = 0; j < p.n; ++j) {
    double sum = 0.0;
    for (int64_t e = p.beg[j]; e < p.beg[j] + p.cnt[j]; ++e) sum += p.val[e] * v[p.ind[e]];
    out[j] = sum;
  }
  for (int32_t i = 0; i < p.m; ++i) out[p.n + i] = bar_augmented_row_sign(p.sense[i]) * v[i];
  int64_t nnz = 0;
  for (int32_t j = 0; j < p.n; ++j) nnz += p.cnt[j];
  clk_charge(counter, 4 * u64(nnz) + 3 * u64(p.n) + 2 * u64(p.m));
}

void bar_augmented_mult_ax(const vrnlp *lp, const double *x, double *out, WorkCounter *counter) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  for (int32_t i = 0; i < p.m; ++i) out[i] = 0.0;
  int64_t nnz = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    const double xj = x[j];
    for (int64_t e = p.beg[j]; e < p.beg[j] + p.cnt[j]; ++e) out[p.ind[e]] += xj * p.val[e];
    nnz += p.cnt[j];
  }
  clk_charge(counter, 4 * u64(nnz) + 2 * u64(p.n) + u64(p.m));
}

void bar_augmented_mult_k(const vrnlp *lp, const AugmentedState *st, const double *v, double *out,
                          WorkCounter *counter) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  const int32_t n = p.n, m = p.m;
  const double *d = st->diag;
  int64_t nnz = 0;
  for (int32_t i = 0; i < m; ++i) out[n + i] = d[n + i] * v[n + i];
  for (int32_t j = 0; j < n; ++j) {
    double sum = d[j] * v[j];
    const double vj = v[j];
    for (int64_t e = p.beg[j]; e < p.beg[j] + p.cnt[j]; ++e) {
      const int32_t r = p.ind[e];
      sum += p.val[e] * v[n + r];
      out[n + r] += p.val[e] * vj;
    }
    nnz += p.cnt[j];
    out[j] = sum;
  }
  uint64_t units = 3 * u64(n + m) + 4 * u64(nnz);
  if (p.quadratic) {
    if (p.q_separable) {
      for (int32_t j = 0; j < p.num_struct; ++j) out[j] -= p.sigma * p.q_diag[j] * v[j];
      units += 3 * u64(p.num_struct);
    } else {
      int64_t qn = 0;
      for (int32_t c = 0; c < p.num_struct; ++c) {
        const double vc = v[c];
        for (int64_t e = p.q_beg[c]; e < p.q_beg[c] + p.q_cnt[c]; ++e) out[p.q_ind[e]] -= p.sigma * p.q_val[e] * vc;
        qn += p.q_cnt[c];
      }
      units += 3 * u64(qn) + 2 * u64(p.num_struct);
    }
  }
  clk_charge(counter, units);
}

// ---------------------------------------------------------------------------
// The own factor's solves

namespace {

// The pivot block entries of a 2x2 pivot at positions p, p+1 of a front.
struct Pair {
  double d11, d21, d22, delta;
};

Pair pair_at(const double *blk, int32_t rows, int32_t p) {
  Pair b;
  b.d11 = blk[int64_t{p} * rows + p];
  b.d21 = blk[int64_t{p} * rows + p + 1];
  b.d22 = blk[int64_t{p + 1} * rows + p + 1];
  b.delta = b.d11 * b.d22 - b.d21 * b.d21;
  return b;
}

// One front of the own factor: its column and row counts, pivot kinds, row
// indices and value block. False where the front holds no factored pivots.
struct Front {
  int32_t cols, rows;
  const int32_t *kind;
  const int32_t *idx;
  const double *blk;
};

bool front_at(const AugmentedFactor *f, int32_t s, Front *fr) {
  fr->cols = f->sn_cols[s];
  fr->rows = f->sn_rows[s];
  fr->kind = f->sn_pivot_kind[s];
  fr->idx = f->sn_rowind[s];
  fr->blk = f->sn_values[s];
  return fr->kind && fr->blk;
}

// Solves the 2x2 pivot block b in place on x1 (first) and x2 (second).
void solve_pair(const Pair &b, double *x1, double *x2) {
  const double v1 = *x1, v2 = *x2;
  *x1 = (b.d22 * v1 - b.d21 * v2) / b.delta;
  *x2 = (b.d11 * v2 - b.d21 * v1) / b.delta;
}

// x_pair = D·x_pair for every 2x2 pivot (the restore sweep of the forward
// solve, and the first step of the backward solve).
void multiply_pairs(const AugmentedFactor *f, double *x, WorkCounter *counter) {
  uint64_t units = 0;
  for (int32_t s = 0; s < f->num_supernodes; ++s) {
    Front fr;
    if (!front_at(f, s, &fr)) continue;
    for (int32_t p = 0; p < fr.cols; ++p) {
      if (fr.kind[p] != 2) continue;
      const Pair b = pair_at(fr.blk, fr.rows, p);
      const double a = x[fr.idx[p]], c = x[fr.idx[p + 1]];
      x[fr.idx[p]] = b.d11 * a + b.d21 * c;
      x[fr.idx[p + 1]] = b.d22 * c + b.d21 * a;
    }
    units += 3 * u64(fr.cols);
  }
  clk_charge(counter, units);
}

}  // namespace

void bar_augmented_forward_solve(const AugmentedFactor *f, double *x, WorkCounter *counter) {
  uint64_t units = 0;
  for (int32_t s = 0; s < f->num_supernodes; ++s) {
    Front fr;
    if (!front_at(f, s, &fr)) continue;
    for (int32_t p = 0; p < fr.cols; ++p) {
      const double *col = fr.blk + int64_t{p} * fr.rows;
      if (fr.kind[p] == 1) {
        const double xp = x[fr.idx[p]];
        if (xp != 0.0)
          for (int32_t r = p + 1; r < fr.rows; ++r) x[fr.idx[r]] -= col[r] * xp;
        units += 2 * u64(fr.rows - p - 1);
      } else if (fr.kind[p] == 2) {
        const Pair b = pair_at(fr.blk, fr.rows, p);
        solve_pair(b, &x[fr.idx[p]], &x[fr.idx[p + 1]]);
        const double a = x[fr.idx[p]], c = x[fr.idx[p + 1]];
        const double *col2 = col + fr.rows;
        for (int32_t r = p + 2; r < fr.rows; ++r) x[fr.idx[r]] -= col[r] * a + col2[r] * c;
        units += 3 * u64(fr.rows - p - 2);
        ++p;
      }
    }
    units += 3 * u64(fr.cols);
  }
  clk_charge(counter, units);
  multiply_pairs(f, x, counter);
}

void bar_augmented_diagonal_solve(const AugmentedFactor *f, double *x, WorkCounter *counter) {
  uint64_t units = 0;
  for (int32_t s = 0; s < f->num_supernodes; ++s) {
    Front fr;
    if (!front_at(f, s, &fr)) continue;
    for (int32_t p = 0; p < fr.cols; ++p) {
      if (fr.kind[p] == 1) {
        x[fr.idx[p]] /= fr.blk[int64_t{p} * fr.rows + p];
      } else if (fr.kind[p] == 2) {
        const Pair b = pair_at(fr.blk, fr.rows, p);
        solve_pair(b, &x[fr.idx[p]], &x[fr.idx[p + 1]]);
        ++p;
      } else if (fr.kind[p] != -1) {
        x[fr.idx[p]] = 0.0;
      }
    }
    units += 3 * u64(fr.cols);
  }
  clk_charge(counter, units);
}

void bar_augmented_backward_solve(const AugmentedFactor *f, double *x, WorkCounter *counter) {
  multiply_pairs(f, x, counter);
  uint64_t units = 0;
  for (int32_t s = f->num_supernodes - 1; s >= 0; --s) {
    Front fr;
    if (!front_at(f, s, &fr)) continue;
    for (int32_t p = fr.cols - 1; p >= 0; --p) {
      const double *col = fr.blk + int64_t{p} * fr.rows;
      if (fr.kind[p] == 1) {
        double sum = 0.0;
        for (int32_t r = p + 1; r < fr.rows; ++r) sum += col[r] * x[fr.idx[r]];
        x[fr.idx[p]] -= sum;
        units += 2 * u64(fr.rows - p - 1);
      } else if (fr.kind[p] == -1 && p > 0) {
        const double *col1 = col - fr.rows;
        double e2 = x[fr.idx[p]], e1 = x[fr.idx[p - 1]];
        for (int32_t r = p + 1; r < fr.rows; ++r) {
          e2 -= col[r] * x[fr.idx[r]];
          e1 -= col1[r] * x[fr.idx[r]];
        }
        const Pair b = pair_at(fr.blk, fr.rows, p - 1);
        x[fr.idx[p]] = (b.d11 * e2 - b.d21 * e1) / b.delta;
        x[fr.idx[p - 1]] = (b.d22 * e1 - b.d21 * e2) / b.delta;
        units += 3 * u64(fr.rows - p - 1);
        --p;
      }
    }
    units += 3 * u64(fr.cols);
  }
  clk_charge(counter, units);
}

int bar_augmented_solve(Environment *env, AugmentedFactor *f, double *x) {
  if (f->use_indef) return chol_solve_augmented_system(env, f, x);
  WorkCounter *counter = env_counter(env);
  bar_augmented_forward_solve(f, x, counter);
  bar_augmented_diagonal_solve(f, x, counter);
  bar_augmented_backward_solve(f, x, counter);
  return 0;
}

void bar_augmented_apply_dinv(const AugmentedFactor *f, double *x, WorkCounter *counter) {
  if (f->use_indef)
    chol_indef_diagonal_solve(f->indef, x, counter);
  else
    bar_augmented_diagonal_solve(f, x, counter);
}

// ---------------------------------------------------------------------------
// Vector operations

double bar_augmented_dot(int64_t count, const double *x, const double *y, WorkCounter *counter) {
  if (count <= 0) return 0.0;
  double sum = 0.0;
  for (int64_t i = 0; i < count; ++i) sum += x[i] * y[i];
  clk_charge(counter, 2 * u64(count));
  return sum;
}

void bar_augmented_axpy(int64_t count, double a, const double *x, const double *y, double *out,
                        WorkCounter *counter) {
  if (count <= 0) return;
  for (int64_t i = 0; i < count; ++i) out[i] = a * x[i] + y[i];
  clk_charge(counter, 3 * u64(count));
}

double bar_augmented_norm1(int64_t count, const double *x, WorkCounter *counter) {
  if (count <= 0) return 0.0;
  double sum = 0.0;
  for (int64_t i = 0; i < count; ++i) sum += std::fabs(x[i]);
  clk_charge(counter, u64(count));
  return sum;
}

// ---------------------------------------------------------------------------
// Preconditioned operator and refinement

namespace {

// v = L⁻¹·v: global order in; the own factor keeps the global order, the
// IndefFactor leaves its elimination order (work: n+m doubles).
void lower_solve(const AugmentedFactor *f, double *v, double *work, WorkCounter *counter) {
  if (f->use_indef) {
    chol_gather_to_internal(f->indef, v, work, counter);
    chol_indef_forward_solve(f->indef, work, v, counter);
  } else {
    bar_augmented_forward_solve(f, v, counter);
  }
}

// v = L⁻ᵀ·v, back to the global order (work: n+m doubles).
void upper_solve(const AugmentedFactor *f, double *v, double *work, WorkCounter *counter) {
  if (f->use_indef) {
    chol_indef_backward_solve(f->indef, v, work, counter);
    chol_scatter_to_system(f->indef, work, v, counter);
  } else {
    bar_augmented_backward_solve(f, v, counter);
  }
}

}  // namespace

void bar_augmented_precond_operator(const vrnlp *lp, const AugmentedState *st, const AugmentedFactor *f,
                                    const double *in, double *out, double *work, WorkCounter *counter) {
  const int64_t dim = int64_t{st->num_cols} + st->num_rows;
  for (int64_t i = 0; i < dim; ++i) work[i] = in[i];
  bar_augmented_apply_dinv(f, work, counter);
  upper_solve(f, work, out, counter);
  bar_augmented_mult_k(lp, st, work, out, counter);
  lower_solve(f, out, work, counter);
}

int bar_augmented_refine(Environment *env, const vrnlp *lp, const AugmentedState *st, const AugmentedFactor *f,
                         double *x, const double *b) {
  WorkCounter *counter = env_counter(env);
  const int64_t dim = int64_t{st->num_cols} + st->num_rows;
  if (bar_augmented_norm1(dim, b, counter) >= 1e75 || bar_augmented_norm1(dim, x, counter) >= 1e75) return 0;
  if (dim > 2147483647) return VRNERR_NO_MEMORY;
  // The state's scratch past its first n+m entries (the direction's
  // right-hand side), else a block of this call.
  double *own = st->work ? nullptr : mem_alloc_n<double>(env, 7 * dim);
  double *block = st->work ? st->work + dim : own;
  if (!block) return VRNERR_NO_MEMORY;
  double *R = block, *Q = R + dim, *P = Q + dim, *Z = P + dim, *T = Z + dim, *Dv = T + dim, *S = Dv + dim;
  for (int64_t i = 0; i < dim; ++i) Dv[i] = S[i] = 0.0;
  clk_charge(counter, 6 * u64(dim));
  bar_augmented_mult_k(lp, st, x, R, counter);
  bar_augmented_axpy(dim, -1.0, R, b, R, counter);
  lower_solve(f, R, T, counter);
  for (int64_t i = 0; i < dim; ++i) P[i] = Z[i] = R[i];
  bar_augmented_apply_dinv(f, Z, counter);
  double tau = bar_augmented_dot(dim, R, R, counter);
  double rho = bar_augmented_dot(dim, R, Z, counter);
  double theta2_prev = 0.0;
  for (int step = 0; step < 20; ++step) {
    if (tau >= 1e75 || theta2_prev >= 1e75) break;
    bar_augmented_precond_operator(lp, st, f, P, Q, T, counter);
    const double s = bar_augmented_dot(dim, Z, Q, counter);
    if (s == 0.0) break;
    const double alpha = rho / s;
    bar_augmented_axpy(dim, -alpha, Q, R, R, counter);
    const double theta2 = bar_augmented_dot(dim, R, R, counter) / tau;
    const double c2 = 1.0 / (1.0 + theta2);
    tau = tau * theta2 * c2;
    if (tau < 1e-75) break;
    for (int64_t i = 0; i < dim; ++i) {
      Dv[i] = c2 * alpha * P[i] + c2 * theta2_prev * Dv[i];
      S[i] += Dv[i];
    }
    if (rho == 0.0) {
      clk_charge(counter, 2 * u64(dim));
      break;
    }
    for (int64_t i = 0; i < dim; ++i) Z[i] = R[i];
    bar_augmented_apply_dinv(f, Z, counter);
    const double rho_new = bar_augmented_dot(dim, R, Z, counter);
    const double beta = rho_new / rho;
    for (int64_t i = 0; i < dim; ++i) Z[i] = P[i] = R[i] + beta * P[i];
    bar_augmented_apply_dinv(f, Z, counter);
    rho = rho_new;
    theta2_prev = theta2;
    clk_charge(counter, 6 * u64(dim));
  }
  for (int64_t i = 0; i < dim; ++i) T[i] = S[i];
  bar_augmented_apply_dinv(f, T, counter);
  upper_solve(f, T, Z, counter);
  for (int64_t i = 0; i < dim; ++i) x[i] += T[i];
  clk_charge(counter, 2 * u64(dim));
  mem_free(env->allocator, &own);
  return 0;
}
