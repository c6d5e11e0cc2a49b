// gen_cmir: the complemented mixed-integer rounding generator.
//
// From a base inequality  sum a_j v_j <= beta  over the extended space the
// generator substitutes variable upper bounds (x_j = ub_j x_k - y_j), measures
// every variable from one of its bounds (xbar >= 0), chooses a divisor delta
// among the coefficients of the fractional integer terms, complements integer
// terms greedily, and applies the MIR function
//     F(a) = floor(a) + max(0, (frac(a) - f0) / (1 - f0)),  f0 = frac(beta/delta),
// to  sum (a/delta) xbar <= beta/delta,  the continuous terms (all with a
// negative coefficient after the substitution) entering as a/(delta(1 - f0)).
// The rounded inequality is written back into the row's own variables, its
// slacks are substituted by their rows and it is cleaned.
#include <algorithm>
#include <cmath>

#include "mip/cuts/kernel.h"
#include "runtime/runtime.h"

namespace {

constexpr double kBig = 1e7;

inline double frac(double v) { return v - std::floor(v); }

inline double mir_f(double a, double f) {
  const double fl = std::floor(a);
  return fl + std::max(0.0, (a - fl - f) / (1.0 - f));
}

// The terms of one call, in the context's work arrays.
struct Terms {
  int32_t *col;      // [n] column of each term
  int32_t *status;   // [n] +1 lower, -1 upper, +2/-2 through the variable upper bound
  double *coef;      // [n] coefficient
  double *xp;        // [dim] transformed LP value per column
  int32_t *where;    // [dim] term of a column, -1 (reset on the touched columns at entry)
  int n;
};

inline bool is_int(const SeparationContext *ctx, const Terms &t, int k) {
  const int j = t.col[k];
  const char ty = ctx->ctype[j];
  if (ty == 'C') return false;
  if (t.status[k] == 2 || t.status[k] == -2) return ctx->ub[j] == std::floor(ctx->ub[j]);
  return true;
}

// Lower and upper bound of the term's variable (the column, or y of a VUB).
inline double tlb(const SeparationContext *ctx, const Terms &t, int k) { return ctx->lb[t.col[k]]; }
inline double tub(const SeparationContext *ctx, const Terms &t, int k) { return ctx->ub[t.col[k]]; }

}  // namespace

namespace {

// The locals of cut_gen_cmir that its bound substitution shares (by reference).
struct CmirBoundsFrame {
  SeparationContext *&ctx;
  const double *&x;
  double &theta;
  Terms &t;
  double &beta;
  bool &nocut;
  int64_t &units;
  void cmir_substitute_bounds();
};

// The terms of cut_gen_cmir over their bounds: variable upper bounds
// substituted where the point lies on them, then every term taken to its
// nearer bound (complemented at the upper one); continuous terms of
// nonnegative coefficient leave.  nocut when a term has no finite bound.
void CmirBoundsFrame::cmir_substitute_bounds() {
  // Variable upper bounds.
  if (ctx->vub_partner) {
    const int n0 = t.n;
    for (int k = 0; k < n0; ++k) {
      const int j = t.col[k];
      const int p = ctx->vub_partner[j];
      if (p < 0 || ctx->ctype[j] == 'B' || ctx->lb[j] >= 1e-10 || ctx->ub[j] >= kBig) continue;
      if (!(theta * ctx->ub[j] * x[p] - x[j] < 1e-6)) continue;
      const double c = t.coef[k];
      // where[] is read as a sparse set: valid only when it points back.
      int q = t.where[p];
      if (q < 0 || q >= t.n || t.col[q] != p) {
        q = t.n++;
        t.col[q] = p;
        t.status[q] = 1;
        t.coef[q] = 0.0;
        t.xp[p] = x[p];
        t.where[p] = q;
      }
      t.coef[q] += c * ctx->ub[j];
      t.status[k] = 2;
      t.coef[k] = -c;
      t.xp[j] = ctx->ub[j] * x[p] - x[j];
    }
    int w = 0;
    for (int k = 0; k < t.n; ++k) {
      if (t.coef[k] == 0.0) continue;
      t.col[w] = t.col[k], t.status[w] = t.status[k], t.coef[w] = t.coef[k];
      ++w;
    }
    t.n = w;
    units += 12 * static_cast<int64_t>(t.n);
  }
  // Bound substitution.
  {
    int w = 0;
    for (int k = 0; k < t.n && !nocut; ++k) {
      const double c = t.coef[k];
      if (std::fabs(c) <= 1e-13) continue;
      const double l = tlb(ctx, t, k), u = tub(ctx, t, k);
      const bool linf = l <= -kBig, uinf = u >= kBig;
      if (linf && uinf) { nocut = true; break; }
      const double xv = t.xp[t.col[k]];
      int status = t.status[k];
      double nc = c;
      if (linf || (!uinf && xv >= (1.0 - theta) * l + theta * u)) {
        beta -= c * u;
        nc = -c;
        status = -status;
      } else {
        beta -= c * l;
      }
      const bool integer = ctx->ctype[t.col[k]] != 'C' &&
                           ((t.status[k] != 2) || u == std::floor(u));
      if (!integer && nc >= 0) continue;
      t.col[w] = t.col[k], t.status[w] = status, t.coef[w] = nc;
      ++w;
    }
    units += 6 * static_cast<int64_t>(t.n);
    t.n = w;
  }
}

}  // namespace

int cut_gen_cmir(Environment *env, SeparationContext *ctx, const SparseInequality *base, const double *x,
                 SparseInequality *cut, double *out_delta, double theta, double min_frac, double min_viol,
                 double *out_violation, WorkCounter *counter) {
  if (out_delta) *out_delta = 0.0;
  if (out_violation) *out_violation = 0.0;
  cut_clear_inequality(cut, counter);
  if (int st = cut_ensure_work_arrays(env, ctx, 0, 0, CUT_WS_MIR)) return st;
  int64_t units = 4 * static_cast<int64_t>(base->nnz);
  Terms t{ctx->ws_int[0], ctx->ws_int[1], ctx->ws_dbl[0], ctx->ws_dbl[1], ctx->ws_int[5], 0};
  int32_t *epos = ctx->ws_int[2];    // term -> evaluation entry, -1
  int32_t *flist = ctx->ws_int[3];   // fractional list (terms)
  int32_t *clist = ctx->ws_int[4];   // complementation list (terms)
  double *ce = ctx->ws_dbl[2];       // evaluation coefficients
  double *xe = ctx->ws_dbl[3];       // evaluation distances
  double *key = ctx->ws_dbl[4];      // sort keys, then divisors
  double beta = base->rhs;
  // The column-to-term map is reset on the columns this call can touch.
  for (int k = 0; k < base->nnz; ++k) {
    const int j = base->ind[k];
    t.where[j] = -1;
    if (ctx->vub_partner && ctx->vub_partner[j] >= 0) t.where[ctx->vub_partner[j]] = -1;
  }
  for (int k = 0; k < base->nnz; ++k) {
    const int j = base->ind[k];
    t.col[t.n] = j;
    t.status[t.n] = 1;
    t.coef[t.n] = base->val[k];
    t.where[j] = t.n;
    t.xp[j] = x[j];
    ++t.n;
  }
  bool nocut = false;
  CmirBoundsFrame bf{ctx, x, theta, t, beta, nocut, units};
  bf.cmir_substitute_bounds();
  auto xbar = [&](int k) {
    const int j = t.col[k];
    return t.status[k] < 0 ? tub(ctx, t, k) - t.xp[j] : t.xp[j] - tlb(ctx, t, k);
  };
  double sstar = 0.0;
  int nf = 0, nc = 0, ne = 0;
  if (!nocut) {
    for (int k = 0; k < t.n; ++k) {
      if (!is_int(ctx, t, k)) sstar += -t.coef[k] * xbar(k);
      epos[k] = -1;
    }
    // Fractional list.
    for (int k = 0; k < t.n; ++k) {
      if (!is_int(ctx, t, k)) continue;
      const double l = tlb(ctx, t, k), u = tub(ctx, t, k), xv = t.xp[t.col[k]];
      if (!(l + 1e-5 < xv && xv < u - 1e-5)) continue;
      key[nf] = (l <= -kBig || u >= kBig) ? 3e20 : std::fabs(l + u - 2 * xv);
      flist[nf++] = k;
    }
    units += 8 * static_cast<int64_t>(t.n);
    if (nf == 0) nocut = true;
  }
  if (!nocut) {
    util_sort_double_int(nf, key, flist, counter);
    for (int e = 0; e < nf; ++e) {
      const int k = flist[e];
      ce[e] = t.coef[k];
      xe[e] = xbar(k);
      epos[k] = e;
    }
    ne = nf;
    // Complementation list: groups of near-equal (ub - lb) c, one representative each.
    for (int k = 0; k < t.n; ++k) {
      if (!is_int(ctx, t, k)) continue;
      const double l = tlb(ctx, t, k), u = tub(ctx, t, k);
      if (l <= -kBig || u >= kBig) continue;
      key[nc] = (u - l) * t.coef[k];
      clist[nc++] = k;
    }
    util_sort_double_int(nc, key, clist, counter);
    int nrep = 0;
    for (int a = 0; a < nc;) {
      const double first = key[a];
      int best = clist[a];
      double bd = 1e300;
      int b = a;
      for (; b < nc && key[b] < first + 0.1 * min_frac; ++b) {
        const int k = clist[b];
        const double d = std::fabs(tlb(ctx, t, k) + tub(ctx, t, k) - 2 * t.xp[t.col[k]]);
        if (d < bd) bd = d, best = k;
      }
      if (b == a) ++b;
      clist[nrep] = best;
      key[nrep] = bd;
      ++nrep;
      a = b;
    }
    nc = nrep;
    util_sort_double_int(nc, key, clist, counter);
    units += 5 * static_cast<int64_t>(t.n) + 6 * static_cast<int64_t>(nc);
  }
  int ndiv = 0;
  double *div = key;
  if (!nocut) {
    for (int e = 0; e < nf; ++e) div[e] = std::fabs(ce[e]);
    util_sort_double_desc(nf, div, counter);
    int kept = 0;
    int e = 0;
    for (; e < nf && kept < 100; ++e) {
      if (div[e] < 1e-6) break;
      if (e == 0 || div[e] < div[e - 1] - 1e-4) div[kept++] = div[e];
    }
    ndiv = kept;
    units += 12 * static_cast<int64_t>(nf) + e;
    if (ndiv == 0) nocut = true;
  }
  // Evaluation of a divisor with the current entries.
  auto evaluate = [&](double delta, double b, double *w_out, double *n_out) {
    const double q = b / delta;
    const double f = frac(q);
    double w = -std::floor(q) - sstar / (delta * (1.0 - f));
    double nn = 0.0;
    for (int e = 0; e < ne; ++e) {
      const double F = mir_f(ce[e] / delta, f);
      w += F * xe[e];
      nn += F * F;
    }
    units += 2 * static_cast<int64_t>(ne);
    *w_out = w;
    *n_out = nn;
  };
  auto sigma_of = [](double w, double nn) { return nn > 0 ? w * w / nn : 1e300; };
  auto inside = [&](double f) { return min_frac < f && f < 1.0 - min_frac; };
  double sigma = 0.0, bdelta = 0.0;
  int g = -1;
  if (!nocut) {
    for (int di = 0; di < ndiv; ++di) {
      units += 4;
      for (int factor = 1; factor <= 8; factor *= 2) {
        const double delta = div[di] / factor;
        if (delta < 1e-6) break;
        const double f0 = frac(beta / delta);
        double w = 0, nn = 0;
        int tcomp = -1;
        if (inside(f0)) {
          evaluate(delta, beta, &w, &nn);
        } else {
          bool found = false;
          for (int r = 0; r < nc; ++r) {
            const int k = clist[r];
            units += 6;
            const double span = tub(ctx, t, k) - tlb(ctx, t, k);
            const double b2 = beta - span * t.coef[k];
            if (!inside(frac(b2 / delta))) continue;
            tcomp = k;
            const int e = epos[k];
            if (e >= 0) {
              ce[e] = -ce[e];
              xe[e] = span - xe[e];
            } else {
              ce[ne] = -t.coef[k];
              xe[ne] = span;
              ++ne;
            }
            evaluate(delta, b2, &w, &nn);
            if (e >= 0) {
              ce[e] = -ce[e];
              xe[e] = span - xe[e];
            } else {
              --ne;
            }
            found = true;
            break;
          }
          if (!found) continue;
        }
        if (w >= std::fabs(min_viol) && w * w + 1e-10 * delta > sigma * nn + 1e-10 * bdelta) {
          sigma = sigma_of(w, nn);
          bdelta = delta;
          g = tcomp;
        }
      }
    }
    if (bdelta == 0.0) nocut = true;
  }
  if (!nocut) {
    if (out_delta) *out_delta = bdelta;
    if (g >= 0) {
      const double span = tub(ctx, t, g) - tlb(ctx, t, g);
      beta -= span * t.coef[g];
      t.coef[g] = -t.coef[g];
      t.status[g] = -t.status[g];
      const int e = epos[g];
      if (e >= 0) {
        ce[e] = -ce[e];
        xe[e] = span - xe[e];
      } else {
        ce[ne] = t.coef[g];
        xe[ne] = span;
        epos[g] = ne++;
      }
    }
    // Greedy complementation along the fractional list.
    for (int r = 0; r < nf; ++r) {
      const int k = flist[r];
      const double l = tlb(ctx, t, k), u = tub(ctx, t, k);
      if (l <= -kBig || u >= kBig) break;
      units += 7;
      const int e = epos[k];
      const double span = u - l;
      ce[e] = -ce[e];
      xe[e] = span - xe[e];
      const double b2 = beta - span * t.coef[k];
      bool keep = false;
      if (inside(frac(b2 / bdelta))) {
        double w = 0, nn = 0;
        evaluate(bdelta, b2, &w, &nn);
        if (w > 0 && w * w > sigma * nn + 1e-10) {
          keep = true;
          sigma = sigma_of(w, nn);
        }
      }
      if (keep) {
        beta = b2;
        t.coef[k] = -t.coef[k];
        t.status[k] = -t.status[k];
      } else {
        ce[e] = -ce[e];
        xe[e] = span - xe[e];
      }
    }
    // Rounding, written back into the row's own variables.
    const double q = beta / bdelta;
    const double f0 = frac(q);
    double r = std::floor(q);
    for (int k = 0; k < t.n; ++k) {
      const double c = t.coef[k];
      const double K = is_int(ctx, t, k) ? mir_f(c / bdelta, f0) : c / (bdelta * (1.0 - f0));
      units += 8;
      if (std::fabs(K) <= 1e-10) continue;
      const int j = t.col[k];
      cut_add_substituted_term(cut, j, ctx->vub_partner ? ctx->vub_partner[j] : -1, t.status[k], K, ctx->lb[j],
                               ctx->ub[j], ctx->ub[j], &r, counter);
      units += 3;
    }
    cut_add_rhs(cut, r);
    cut_raise_rank(cut, base->rank + 1);
  }
  clk_charge(counter, static_cast<uint64_t>(units));
  if (nocut) {
    cut_clear_inequality(cut, counter);
    return 0;
  }
  // Finishing.
  double largest = 0, v = 0;
  if (cut_finish_generated_cut(cut, ctx, x, 1e6, CUT_RANGE_DROP_SMALL, min_viol, &largest, &v, counter) &&
      out_violation)
    *out_violation = largest * v;
  return 0;
}
