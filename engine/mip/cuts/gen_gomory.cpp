// gen_gomory: the Gomory mixed-integer generator.
//
// The base is a row of the extended space read as an equation (a tableau row
// or a combination of rows with their slacks).  Columns on a lattice
// (x = step y + offset) are rewritten in y, variables at their variable upper
// bound are replaced by the bound's slack ub x_p - x, every other variable is
// measured from a bound (xbar >= 0), and with f0 = frac(beta) the cut
//     sum g_j xbar_j <= -1,
//     g = (f - 1)/(1 - f0) (f >= f0) or -f/f0 (f < f0) for an integer term, f = frac(a),
//     g = a/(1 - f0) (a <= 0) or -a/f0 (a > 0) for a continuous one,
// is written back into the row's variables, the lattice rewriting undone.
#include <algorithm>
#include <cmath>

#include "mip/cuts/kernel.h"
#include "presolve/presolve.h"
#include "runtime/runtime.h"

namespace {
constexpr double kBig = 1e7;
}

int cut_gen_gomory(Environment *env, SeparationContext *ctx, const SparseInequality *base, const double *x,
                   const int32_t *basis, const int32_t *status_override, double min_frac, double min_viol,
                   SparseInequality *cut, double *out_violation, WorkCounter *counter) {
  if (out_violation) *out_violation = 0.0;
  cut_clear_inequality(cut, counter);
  if (int st = cut_ensure_work_arrays(env, ctx, 0, 0, CUT_WS_MIR)) return st;
  int32_t *col = ctx->ws_int[0], *status = ctx->ws_int[1], *where = ctx->ws_int[5];
  double *coef = ctx->ws_dbl[0], *llb = ctx->ws_dbl[1], *lub = ctx->ws_dbl[2];
  char *ltype = ctx->ws_char;
  const VarGcdPair *pairs = ctx->gcd_maps ? pre_vargcd_pairs(ctx->gcd_maps) : nullptr;
  int64_t units = 13 * static_cast<int64_t>(base->nnz);
  double beta = base->rhs;
  // The column-to-term map is reset on the columns this call can touch.
  for (int k = 0; k < base->nnz; ++k) {
    const int j = base->ind[k];
    where[j] = -1;
    if (ctx->vub_partner && ctx->vub_partner[j] >= 0) where[ctx->vub_partner[j]] = -1;
  }
  int n = 0;
  auto offset_of = [&](int j) { return (pairs && j < ctx->ncols) ? pairs[j].offset : 0.0; };
  // Lattice terms of every column of the base (bounds, type, coefficient).
  auto set_lattice = [&](int j, double a, double *a_out) {
    double f = 0.0, e = 0.0;
    if (pairs && j < ctx->ncols) f = pairs[j].step, e = pairs[j].offset;
    if (f != 0.0 && !(f == 1.0 && e == 0.0)) {
      llb[j] = ctx->lb[j] > -1e20 ? std::ceil(ctx->lb[j] / f - 1e-6 - e / f) : -1e20;
      lub[j] = ctx->ub[j] < 1e20 ? std::floor(ctx->ub[j] / f + 1e-6 - e / f) : 1e20;
      ltype[j] = ctx->ctype[j] == 'B' ? 'B' : 'I';
      *a_out = f * a;
      beta -= a * e;
    } else {
      llb[j] = ctx->lb[j];
      lub[j] = ctx->ub[j];
      ltype[j] = ctx->ctype[j];
      *a_out = a;
    }
  };
  auto add_term = [&](int j, double a, int s) {
    int q = where[j];
    if (q >= 0 && q < n && col[q] == j) {
      coef[q] += a;
      return q;
    }
    q = n++;
    col[q] = j, coef[q] = a, status[q] = s, where[j] = q;
    return q;
  };
  for (int k = 0; k < base->nnz; ++k) {
    const int j = base->ind[k];
    double a = 0;
    set_lattice(j, base->val[k], &a);
    const int p = ctx->vub_partner ? ctx->vub_partner[j] : -1;
    const bool replace = p >= 0 && ctx->ctype[j] != 'B' && ctx->lb[j] < 1e-10 && llb[j] < 1e-10 &&
                         ctx->ub[j] < kBig && lub[j] < kBig && !(status_override && status_override[j] == 0) &&
                         offset_of(j) == 0.0 && !(basis && basis[p] == 1) && ctx->ub[j] * x[p] - x[j] < 1e-6;
    if (replace) {
      const int q = where[p];
      if (!(q >= 0 && q < n && col[q] == p)) {
        llb[p] = ctx->lb[p], lub[p] = ctx->ub[p], ltype[p] = ctx->ctype[p];
      }
      add_term(p, a * lub[j], 1);
      const int r = add_term(j, -a, -2);
      status[r] = -2;
    } else {
      add_term(j, a, 1);
    }
  }
  {
    const int w = cut_compact_terms(n, col, coef, status, where);
    units += 11 * static_cast<int64_t>(n) + 4 * w;
    n = w;
  }
  // Bound substitution.
  bool nocut = false;
  for (int k = 0; k < n && !nocut; ++k) {
    if (status[k] != 1) continue;
    const int j = col[k];
    const double a = coef[k];
    const int ov = status_override ? status_override[j] : 1;
    bool upper;
    if (ov == 0) upper = false;
    else if (ov != 1) upper = true;
    else if (ctx->lb[j] <= -kBig || llb[j] <= -kBig) {
      if (ctx->ub[j] >= kBig || lub[j] >= kBig) { nocut = true; break; }
      upper = true;
    } else {
      upper = !(ctx->ub[j] >= kBig || lub[j] >= kBig || x[j] < ctx->ub[j] - 1e-10);
    }
    if (upper) {
      if (lub[j] >= 1e20) { nocut = true; break; }
      beta -= a * lub[j];
      coef[k] = -a;
      status[k] = -1;
    } else {
      if (llb[j] <= -1e20) { nocut = true; break; }
      beta -= a * llb[j];
    }
  }
  units += 4 * static_cast<int64_t>(n);
  const double f0 = beta - std::floor(beta);
  if (nocut || f0 < min_frac || 1.0 - f0 < min_frac) {
    clk_charge(counter, static_cast<uint64_t>(units));
    return 0;
  }
  double r = -1.0;
  for (int k = 0; k < n; ++k) {
    const int j = col[k];
    const double a = coef[k];
    double g;
    const bool cont = status[k] == -2 ? (ltype[j] == 'C' || lub[j] != std::floor(lub[j])) : ltype[j] == 'C';
    if (cont) {
      g = a <= 0 ? a / (1.0 - f0) : -a / f0;
    } else {
      const double f = a - std::floor(a);
      g = f >= f0 ? (f - 1.0) / (1.0 - f0) : -f / f0;
    }
    if (!(g < -1e-10)) continue;
    // A variable-bound term is measured from 0 (its lattice lower bound).
    cut_add_substituted_term(cut, j, status[k] == -2 ? ctx->vub_partner[j] : -1, status[k] == -2 ? 2 : status[k],
                             g, status[k] == -2 ? 0.0 : llb[j], lub[j], lub[j], &r, counter);
  }
  units += 4 * static_cast<int64_t>(n);
  clk_charge(counter, static_cast<uint64_t>(units));
  cut_set_rhs(cut, r);
  cut_raise_rank(cut, base->rank + 1);
  cut_unscale_gcd_columns(cut, ctx->gcd_maps, counter);
  double largest = 0, v = 0;
  if (!cut_finish_generated_cut(cut, ctx, x, base->rank == 0 ? 1e8 : 1e4, CUT_RANGE_REJECT, min_viol, &largest, &v,
                                counter))
    return 0;
  cut_scale_inequality(cut, counter, 1.0 / largest);
  if (out_violation) *out_violation = v;
  return 0;
}
