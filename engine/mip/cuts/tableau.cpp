// tableau: the fractional basic columns, the tableau row as a base row, the
// auxiliary LP of a separator and the scoped restore of a parameter.
#include "mip/cuts/tableau.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/kernel.h"
#include "lpopt/lpopt.h"
#include "mip/subsolve/subsolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// Packs the accepted columns into the first *count entries of position, column and fraction, while
// head stays indexed by basis position. Both head and fraction therefore need room for all m rows,
// not just for the kept entries. A failed basis query leaves *count at 0.
int cut_tableau_fractional_basics(Environment *env, vrnlp *lp, const SeparationContext *ctx, double tol,
                                  int32_t *head, int32_t *position, int32_t *column, double *fraction, int *count) {
  *count = 0;
  const int m = lp_get_numrows(env, lp);
  if (m <= 0) return 0;
  // The basic values go through the fraction array first; the kept entries
  // are written at or before the position they are read from.
  if (int st = opt_get_basis_head(env, lp, head, fraction)) return st;
  int k = 0;
  for (int p = 0; p < m; ++p) {
    const int j = head[p];
    if (j < 0 || j >= ctx->ncols || ctx->ctype[j] == 'C') continue;
    const double v = fraction[p];
    // Since floor rounds down, negative values also give a fraction in [0, 1): -2.3 yields 0.7.
    // Testing both ends drops values just below an integer too; with tol 0.01, 4.995 has fraction
    // 0.995 and is skipped.
    const double f = v - std::floor(v);
    if (f <= tol || f >= 1.0 - tol) continue;
    position[k] = p;
    column[k] = j;
    fraction[k] = f;
    ++k;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(m));
  *count = k;
  return 0;
}

// Solves the transposed basis system for the unit vector of position, which leaves in y the row
// multipliers of that tableau row, then sums the context rows with them into base. A return of 0
// does not mean a row was built: callers must also test *usable.
int cut_tableau_base_row(Environment *env, vrnlp *lp, const SeparationContext *ctx, int position, int column,
                         double *y, SparseInequality *base, int *rank, int *usable, int64_t *used_rows) {
  WorkCounter *wc = env_counter(env);
  *usable = 0;
  *rank = 1;
  if (used_rows) *used_rows = 0;
  cut_clear_inequality(base, wc);
  const int m = lp_get_numrows(env, lp);
  for (int i = 0; i < m; ++i) y[i] = 0.0;
  y[position] = 1.0;
  if (int st = opt_btran(env, lp, y)) return st;
  int top = 0;
  int64_t used = 0;
  // All multipliers are checked before any row is added, so a rejected row leaves base empty and
  // *rank at 1.
  for (int i = 0; i < m; ++i) {
    if (!(std::fabs(y[i]) > 1e-10)) continue;
    if (i >= ctx->nrows || ctx->row_rank[i] >= CUT_RANK_LOCAL) {
      clk_charge(wc, 2 * static_cast<uint64_t>(m));
      return 0;
    }
    top = std::max(top, ctx->row_rank[i]);
  }
  for (int i = 0; i < m; ++i) {
    if (!(std::fabs(y[i]) > 1e-10)) continue;
    cut_add_row_multiple(base, ctx, i, wc, y[i]);
    ++used;
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(m));
  if (used_rows) *used_rows = used;
  *rank = top + 1;
  // A basic column has coefficient 1 in its own tableau row, so a deviation above 1e-10 marks the
  // aggregated row as numerically unreliable.
  const double a = cut_get_coefficient(base, column, wc);
  *usable = std::fabs(a - 1.0) <= 1e-10 ? 1 : 0;
  return 0;
}

// The caller works with *use and must free *own when it is not null; *own is set only after the
// new context has loaded.
int cut_tableau_context(Environment *env, vrnlp *problem, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                        SeparationContext *ctx, SeparationContext **use, SeparationContext **own) {
  *own = nullptr;
  *use = ctx;
  if (int st = cut_load_sep_context(env, ctx, problem, lp, mip, search)) return st;
  const int m = lp_get_numrows(env, lp);
  if (ctx->at_node || ctx->nrows >= m) return 0;
  SeparationContext *c = nullptr;
  if (int st = cut_create_sep_context(env, &c, problem, lp, mip, 1, ctx->in_node_rounds)) return st;
  if (int st = cut_load_sep_context(env, c, problem, lp, mip, search)) {
    cut_free_sep_context(env, &c);
    return st;
  }
  *own = c;
  *use = c;
  return 0;
}

int cut_open_aux_lp(Environment *env, int env_mode, double det_limit, const char *name, CutAuxLp *aux) {
  aux->child = nullptr;
  aux->lp = nullptr;
  int st = 0;
  aux->child = mip_create_sub_env(env, env_mode, &st);
  if (!aux->child) return st ? st : 1001;
  // The limit is clamped to [0, 1e75], so a negative det_limit becomes 0.
  if ((st = prm_set_int(aux->child, VRN_PARAM_THREADS, 1)) ||
      (st = prm_set_double(aux->child, VRN_PARAM_DETTILIM, std::min(std::max(det_limit, 0.0), 1e75)))) {
    cut_close_aux_lp(env, aux);
    return st;
  }
  aux->lp = lp_create_problem(aux->child, &st, name);
  if (!aux->lp) {
    cut_close_aux_lp(env, aux);
    return st ? st : 1001;
  }
  return 0;
}

void cut_close_aux_lp(Environment *env, CutAuxLp *aux) {
  // The problem was created in the child environment, so it must be freed before that environment.
  // Nulling both pointers makes a repeated close harmless.
  if (aux->lp) lp_free_problem(aux->child, &aux->lp);
  aux->lp = nullptr;
  if (aux->child) mip_free_sub_env(env, &aux->child);
  aux->child = nullptr;
}

CutIntParamRestore::CutIntParamRestore(Environment *e, int param) : env(e), number(param), saved(0), ok(0) {
  // If the read fails, ok stays 0 and the destructor leaves the parameter alone instead of writing
  // the placeholder 0.
  ok = prm_get_int(env, number, &saved) == 0 ? 1 : 0;
}
CutIntParamRestore::~CutIntParamRestore() {
  if (ok) prm_set_int(env, number, saved);
}
CutDoubleParamRestore::CutDoubleParamRestore(Environment *e, int param) : env(e), number(param), saved(0), ok(0) {
  ok = prm_get_double(env, number, &saved) == 0 ? 1 : 0;
}
CutDoubleParamRestore::~CutDoubleParamRestore() {
  if (ok) prm_set_double(env, number, saved);
}
