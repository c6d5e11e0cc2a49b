// qconstr_factor: the Cholesky factor of one quadratic constraint's form, and
// the reading of its columns.
//
// The form Σ q x_r x_c is factored over its distinct columns (local indices
// 0..factor_dim-1 in the order in which the terms first touch them, the
// smaller column of a term before the larger).  A form with off-diagonal terms
// is expanded first: one entry per diagonal term, two halves per off-diagonal
// term, grouped by key column.  In the expansion a column whose only entry is a
// nonpositive square is turned into a positive square (it marks itself in
// factor_pos), and two columns whose only entries are one nonpositive product
// of the two are turned into two positive squares (each marks the other); so
// the factor sees the form with its isolated negative directions turned
// around, and the cone analysis reads them back as the cone's heads.
//
// The factorization is the supernodal Cholesky code's, ordered by the barrier
// ordering parameter, on one thread (its work charge is then the same at every
// thread count).  It runs with the rule of a factor of a quadratic form: a
// pivot within rounding of its column's diagonal is zero, and a zero pivot
// above a significant entry is raised instead of dropping the column, so that a
// form that is not positive semidefinite always shows a negative pivot (a zero
// diagonal under a nonzero off-diagonal entry, as in x·y, would otherwise be
// dropped and the form read as convex).
#include "qcp/qconstr_factor.h"

#include <cmath>
#include <cstring>

#include "chol/chol.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// What the column provider reads: the entries of local column l are
// run_beg[l] .. run_beg[l+1]-1 of partner/val.
struct FormSource {
  const int32_t *partner;   // problem column of each entry's partner
  const double *val;        // value of each entry
  const int64_t *run_beg;   // [factor_dim + 1] runs of the local columns
  const int *colmap;        // problem column -> local index
};

void free_work(Environment *env, int64_t **run_beg, int **run_len, int32_t **col_ind) {
  mem_free_env(env, run_beg);
  mem_free_env(env, run_len);
  mem_free_env(env, col_ind);
}

// Order, analyse and factor the local form; 0 or the first failing status.
int factor_form(Environment *env, Qconstr *qc, const FormSource &form, int64_t nentries, double unit,
                int64_t *run_beg, int *run_len, int32_t *col_ind) {
  const int32_t dim = qc->factor_dim;
  WorkCounter *counter = env_counter(env);
  int st = chol_create_factor(env, &qc->factor, dim, dim, 1);
  if (st) return st;
  SupernodalFactor *f = qc->factor;
  for (int32_t l = 0; l < dim; ++l) run_len[l] = static_cast<int>(run_beg[l + 1] - run_beg[l]);
  st = chol_order_q_columns(env, dim, run_beg, run_len, form.partner, form.colmap, f->perm);
  if (st) return st;
  for (int64_t e = 0; e < nentries; ++e) col_ind[e] = form.colmap[form.partner[e]];
  clk_charge(counter, 2 * static_cast<uint64_t>(dim) + 2 * static_cast<uint64_t>(nentries));
  CholMatrixView view{};
  view.num_rows = dim;
  view.num_cols = dim;
  view.col_beg = run_beg;
  view.col_ind = col_ind;
  st = chol_analyze_factor(env, f, &view, CHOL_KIND_Q, 1, nullptr);
  if (st) return st;
  FactorSource src{};
  src.factor = f;
  src.q_part = qc;
  src.scale = qc->factor_scale;
  src.q_unit = unit;
  src.column = qc_qconstr_column_values;
  src.user = const_cast<FormSource *>(&form);
  return chol_factor_prepared(&src, counter);
}

}  // namespace

void qc_qconstr_column_values(const FactorSource *src, int32_t j, double *x, WorkCounter *counter) {
  const auto *form = static_cast<const FormSource *>(src->user);
  const SupernodalFactor *f = src->factor;
  const int32_t l = f->perm[j];
  const int64_t b = form->run_beg[l], e = form->run_beg[l + 1];
  x[j] = 0.0;
  for (int64_t k = b; k < e; ++k) x[f->iperm[form->colmap[form->partner[k]]]] = src->scale * form->val[k];
  clk_charge(counter, 2 + 4 * static_cast<uint64_t>(e - b));
}

int qc_factor_qconstr(Environment *env, Qconstr *qc, int ncols, int *colmap, double scale) {
  if (qc->factor) return 0;
  qc->factor_ncols = ncols;
  qc->factor_scale = scale;
  WorkCounter *counter = env_counter(env);
  const int64_t n = qc->qnz;
  const int32_t *qrow = qc->qrow, *qcol = qc->qcol;
  // Local indices in first-touch order, and the entries of each local column.
  for (int64_t k = 0; k < n; ++k) colmap[qrow[k]] = colmap[qcol[k]] = -1;
  qc->quad_vars = mem_alloc_n<int32_t>(env, n > 0 ? 2 * n : 1);
  int64_t *run_beg = mem_alloc_n<int64_t>(env, 2 * n + 1);
  int *run_len = mem_alloc_n<int>(env, n > 0 ? 2 * n : 1);
  int32_t *col_ind = nullptr;
  if (!qc->quad_vars || !run_beg || !run_len) {
    free_work(env, &run_beg, &run_len, &col_ind);
    return VRNERR_NO_MEMORY;
  }
  int32_t dim = 0;
  int64_t total = 0;
  auto touch = [&](int32_t c) {
    if (colmap[c] < 0) {
      colmap[c] = dim;
      run_beg[dim + 1] = 0;
      qc->quad_vars[dim++] = c;
    }
    ++run_beg[colmap[c] + 1];
    ++total;
  };
  run_beg[0] = 0;
  for (int64_t k = 0; k < n; ++k) {
    touch(qcol[k]);
    if (qrow[k] != qcol[k]) touch(qrow[k]);
  }
  for (int32_t l = 0; l < dim; ++l) run_beg[l + 1] += run_beg[l];
  clk_charge(counter, 4 * static_cast<uint64_t>(n) + static_cast<uint64_t>(dim));
  qc->factor_dim = dim;
  FormSource form{qrow, qc->qval, run_beg, colmap};
  if (total != n) {
    // The symmetric expansion, grouped by key column.
    qc->full_nnz = total;
    qc->full_col = mem_alloc_n<int32_t>(env, total);
    qc->full_row = mem_alloc_n<int32_t>(env, total);
    qc->full_val = mem_alloc_n<double>(env, total);
    qc->factor_pos = mem_alloc_n<int64_t>(env, dim);
    if (!qc->full_col || !qc->full_row || !qc->full_val || !qc->factor_pos) {
      free_work(env, &run_beg, &run_len, &col_ind);
      return VRNERR_NO_MEMORY;
    }
    for (int32_t l = 0; l < dim; ++l) run_len[l] = 0;
    auto put = [&](int32_t key, int32_t partner, double v) {
      const int32_t l = colmap[key];
      const int64_t e = run_beg[l] + run_len[l]++;
      qc->full_col[e] = key;
      qc->full_row[e] = partner;
      qc->full_val[e] = v;
    };
    for (int64_t k = 0; k < n; ++k) {
      if (qrow[k] == qcol[k]) {
        put(qcol[k], qrow[k], qc->qval[k]);
      } else {
        put(qcol[k], qrow[k], 0.5 * qc->qval[k]);
        put(qrow[k], qcol[k], 0.5 * qc->qval[k]);
      }
    }
    // Negative pairing: factor_pos[c] is first the one entry of a column whose
    // only entry is nonpositive, total for every other column.
    int64_t *fp = qc->factor_pos;
    for (int32_t l = 0; l < dim; ++l) fp[l] = -1;
    for (int64_t e = 0; e < total; ++e) {
      const int32_t c = colmap[qc->full_col[e]];
      fp[c] = (qc->full_val[e] <= 0.0 && fp[c] == -1) ? e : total;
    }
    for (int32_t l = 0; l < dim; ++l) {
      const int64_t e = fp[l];
      if (e == total) {
        fp[l] = dim;
        continue;
      }
      const int32_t p = colmap[qc->full_row[e]];
      if (p == l) {
        fp[l] = l;
        qc->full_val[e] = -qc->full_val[e];
      } else if ((p < l && fp[p] != dim) || (p > l && fp[p] != total)) {
        fp[l] = p;
        qc->full_row[e] = qc->full_col[e];
        qc->full_val[e] = -qc->full_val[e];
      } else {
        fp[l] = dim;
      }
    }
    clk_charge(counter, 8 * static_cast<uint64_t>(total) + 4 * static_cast<uint64_t>(dim));
    form.partner = qc->full_row;
    form.val = qc->full_val;
  }
  if (dim == 0) {
    free_work(env, &run_beg, &run_len, &col_ind);
    qc_release_qconstr_factor_work(env, qc);
    return 0;
  }
  // The levels of the factor are relative to the form's largest entry.
  double unit = 0.0;
  for (int64_t e = 0; e < total; ++e) unit = std::fmax(unit, std::fabs(form.val[e]));
  unit *= std::fabs(scale);
  col_ind = mem_alloc_n<int32_t>(env, total);
  if (!col_ind) {
    free_work(env, &run_beg, &run_len, &col_ind);
    return VRNERR_NO_MEMORY;
  }
  LpParams *P = env->lp_params;
  const int32_t saved = P->memoryemphasis;
  P->memoryemphasis = 0;
  int st = factor_form(env, qc, form, total, unit, run_beg, run_len, col_ind);
  P->memoryemphasis = saved;
  free_work(env, &run_beg, &run_len, &col_ind);
  if (st) return st;
  qc->factor_var = mem_alloc_n<int32_t>(env, dim);
  if (!qc->factor_var) return VRNERR_NO_MEMORY;
  for (int32_t c = 0; c < dim; ++c) qc->factor_var[c] = qc->quad_vars[qc->factor->perm[c]];
  clk_charge(counter, 2 * static_cast<uint64_t>(dim));
  qc_release_qconstr_factor_work(env, qc);
  return 0;
}

int qc_get_factor_column(const Qconstr *c, int j, int *count, int *rows, double *vals, WorkCounter *counter) {
  const SupernodalFactor *f = c->factor;
  chol_get_factor_column(f, j, count, rows, vals, counter);
  const int32_t local = f->perm[j];
  if (!c->factor_pos || c->factor_pos[local] == c->factor_dim) return c->factor_dim;
  if (*count > 0) vals[0] = -vals[0];
  return f->iperm[c->factor_pos[local]];
}

void qc_free_qconstr_factor(Environment *env, Qconstr *c) {
  if (!c) return;
  if (c->factor) chol_free_factor(env, &c->factor);
  Allocator *a = env ? env->allocator : mem_default_allocator();
  mem_free(a, &c->factor_pos);
  mem_free(a, &c->factor_var);
  c->factor_dim = -1;
  c->factor_ncols = -1;
  c->factor_scale = 0;
}

void qc_release_qconstr_factor_work(Environment *env, Qconstr *c) {
  if (!c) return;
  if (c->factor && c->factor->workers) chol_free_factor_structure(env, &c->factor->workers);
  Allocator *a = env ? env->allocator : mem_default_allocator();
  mem_free(a, &c->quad_vars);
  mem_free(a, &c->full_row);
  mem_free(a, &c->full_col);
  mem_free(a, &c->full_val);
  c->full_nnz = 0;
}
