// gen_strong_cg: the strong Chvatal-Gomory generator.
//
// After variable-upper-bound replacement and bound substitution the base reads
// sum a_t xbar_t <= beta with xbar >= 0 and every continuous coefficient
// positive (dropped, which relaxes the row).  With a multiplier 1/delta,
// q = beta/delta, f0 = frac(q) and k = ceil(1/f0) - 1, every integer
// coefficient is rounded with the strong Chvatal-Gomory function
//     F(a) = floor(a)                                   when frac(a) <= f0,
//            floor(a) + ceil(k (frac(a) - f0)/(1 - f0)) / (k + 1) otherwise,
// which is superadditive and gives the valid  sum F(a_t/delta) xbar_t <= floor(q).
#include <algorithm>
#include <cmath>

#include "mip/cuts/kernel.h"
#include "runtime/runtime.h"

namespace {
constexpr double kBig = 1e7;
}

double cut_scg_round(double f0, double a, int k, char type) {
  if (type == 'C') return 0.0;
  const double fl = std::floor(a + 1e-10);
  if (a - fl <= f0 + 1e-10) return fl;
  return fl + std::ceil((a - fl - f0) / (1.0 - f0) * k - 1e-6) / (k + 1);
}

int cut_gen_strong_cg(Environment *env, SeparationContext *ctx, const SparseInequality *base, const double *x,
                      SparseInequality *cut, double *out_violation, double theta, double min_frac, double min_viol,
                      WorkCounter *counter) {
  if (out_violation) *out_violation = 0.0;
  cut_clear_inequality(cut, counter);
  if (int st = cut_ensure_work_arrays(env, ctx, 0, 0, CUT_WS_MIR)) return st;
  int32_t *col = ctx->ws_int[0], *status = ctx->ws_int[1], *where = ctx->ws_int[5], *flist = ctx->ws_int[2];
  double *coef = ctx->ws_dbl[0], *xp = ctx->ws_dbl[1], *vals = ctx->ws_dbl[2];
  char *ttype = ctx->ws_char;   // per column: the type of the term's variable
  int64_t units = 6 * static_cast<int64_t>(base->nnz);
  double beta = base->rhs;
  // The column-to-term map is reset on the columns this call can touch.
  for (int k = 0; k < base->nnz; ++k) {
    const int j = base->ind[k];
    where[j] = -1;
    if (ctx->vub_partner && ctx->vub_partner[j] >= 0) where[ctx->vub_partner[j]] = -1;
  }
  int n = 0;
  auto add_term = [&](int j, double a, int s, double xv) {
    int q = where[j];
    if (q >= 0 && q < n && col[q] == j) {
      coef[q] += a;
      return q;
    }
    q = n++;
    col[q] = j, coef[q] = a, status[q] = s, where[j] = q, xp[j] = xv;
    ttype[j] = ctx->ctype[j];
    return q;
  };
  for (int k = 0; k < base->nnz; ++k) {
    const int j = base->ind[k];
    const double a = base->val[k];
    const int p = ctx->vub_partner ? ctx->vub_partner[j] : -1;
    if (a < 0 && p >= 0 && ctx->ctype[j] != 'B' && ctx->lb[j] < 1e-10 && ctx->ub[j] < kBig) {
      add_term(p, ctx->ub[j] * a, 1, x[p]);
      const int q = add_term(j, -a, -2, ctx->ub[j] * x[p] - x[j]);
      status[q] = -2;
      xp[j] = ctx->ub[j] * x[p] - x[j];
      // y = ub x_p - x is integral only for an integer column with integral ub.
      ttype[j] = (ctx->ctype[j] != 'C' && ctx->ub[j] == std::floor(ctx->ub[j])) ? 'I' : 'C';
    } else {
      add_term(j, a, 1, x[j]);
    }
  }
  {
    const int w = cut_compact_terms(n, col, coef, status, where);
    units += 3 * static_cast<int64_t>(n) + 4 * w;
    n = w;
  }
  // Bound substitution; xp becomes the distance from the chosen bound.
  bool nocut = false;
  for (int k = 0; k < n && !nocut; ++k) {
    if (status[k] != 1) continue;
    const int j = col[k];
    const double a = coef[k], l = ctx->lb[j], u = ctx->ub[j];
    bool upper;
    if (ttype[j] == 'C') {
      if (a > 0 && l <= -kBig) { nocut = true; break; }
      if (a < 0 && u >= kBig) { nocut = true; break; }
      upper = a < 0;
    } else if (l > -kBig) {
      upper = !(u >= kBig || xp[j] < (1.0 - theta) * l + theta * u);
    } else {
      if (u >= kBig) { nocut = true; break; }
      upper = true;
    }
    if (upper) {
      beta -= a * u;
      coef[k] = -a;
      status[k] = -1;
      xp[j] = u - xp[j];
    } else {
      beta -= a * l;
      xp[j] = xp[j] - l;
    }
  }
  // Fractional list and the divisor values.
  int nf = 0;
  if (!nocut) {
    for (int k = 0; k < n; ++k) {
      const int j = col[k];
      if (ttype[j] == 'C') continue;
      if (!(ctx->lb[j] + 1e-5 < xp[j] && xp[j] < ctx->ub[j] - 1e-5)) continue;
      flist[nf] = k;
      vals[nf] = std::fabs(coef[k]);
      ++nf;
    }
    if (nf == 0) nocut = true;
  }
  int nv = 0;
  double *cand = ctx->ws_dbl[3];
  if (!nocut) {
    util_sort_double(nf, vals, counter);
    double prev = 0;
    for (int e = 0; e < nf; ++e) {
      if (e == 0 || vals[e] > prev + 0.01) vals[nv++] = vals[e];
      prev = vals[e];
    }
    if (nv > 25) {
      int m = 0;
      const double c = nv;
      for (double tpos = 0; tpos < c - 0.5 && m < 25; tpos += c / 25) cand[m++] = vals[static_cast<int>(tpos + 0.5)];
      nv = m;
    } else {
      for (int e = 0; e < nv; ++e) cand[e] = vals[e];
    }
  }
  double best_e = std::max(1e-10, std::fabs(min_viol) - 1e-10), bdelta = -1;
  if (!nocut) {
    for (int m = 1; m <= 8; m *= 2) {
      for (int d = 0; d < nv; ++d) {
        const double delta = m * cand[d];
        const double q = beta / delta;
        const double f0 = q - std::floor(q);
        if (f0 < min_frac || 1.0 - f0 < min_frac) continue;
        const int k = static_cast<int>(std::ceil(1.0 / f0 - 1e-6)) - 1;
        double sum = 0, big = 1e-10;
        for (int e = 0; e < nf; ++e) {
          const int t = flist[e];
          const double F = cut_scg_round(f0, coef[t] / delta, k, ttype[col[t]]);
          if (std::fabs(F) <= 1e-10) continue;
          sum += F * xp[col[t]];
          big = std::max(big, std::fabs(F));
        }
        units += 4 * static_cast<int64_t>(nf);
        const double eff = (sum - std::floor(q)) / big;
        if (eff > best_e) best_e = eff, bdelta = delta;
      }
    }
    if (bdelta < 0) nocut = true;
  }
  if (nocut) {
    clk_charge(counter, static_cast<uint64_t>(units));
    return 0;
  }
  const double q = beta / bdelta;
  double r = std::floor(q);
  const double f0 = q - r;
  const int k = static_cast<int>(std::ceil(1.0 / f0 - 1e-6)) - 1;
  for (int t = 0; t < n; ++t) {
    const int j = col[t];
    const double F = cut_scg_round(f0, coef[t] / bdelta, k, ttype[j]);
    if (std::fabs(F) <= 1e-10) continue;
    cut_add_substituted_term(cut, j, status[t] == -2 ? ctx->vub_partner[j] : -1, status[t] == -2 ? 2 : status[t], F,
                             status[t] == -2 ? 0.0 : ctx->lb[j], ctx->ub[j], ctx->ub[j], &r, counter);
  }
  clk_charge(counter, static_cast<uint64_t>(units));
  cut_set_rhs(cut, r);
  cut_raise_rank(cut, base->rank + 1);
  double largest = 0, v = 0;
  if (cut_finish_generated_cut(cut, ctx, x, base->rank == 0 ? 1e8 : 1e4, CUT_RANGE_DROP_SMALL, min_viol, &largest, &v,
                               counter) &&
      out_violation)
    *out_violation = largest * v;
  return 0;
}
