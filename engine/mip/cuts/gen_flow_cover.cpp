// gen_flow_cover: the flow cover generator (see gen_flow_cover.h).
//
// The N- terms are complemented for the cover choice (xbar' = u - xbar with
// indicator 1 - y), so the transformed set has only positive flows and the
// right-hand side beta' = beta + sum of the finite N- capacities.  A cover of
// the transformed set with excess lambda = F - beta' > 0 is turned back: C+
// the N+ terms in it, C- the N- terms not in it.  Then
//     sum_{C+} (xbar_j + (u_j - lambda)^+ (1 - y_j))
//       - sum_{N- \ C-} (xbar_j or lambda y_j) + lifted terms
//     <= beta + sum_{C-} u_j  (+ lifted C- terms)
// is the lifted flow cover inequality written into the row's own variables.
#include "mip/cuts/gen_flow_cover.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/kernel.h"
#include "runtime/runtime.h"

namespace {

constexpr double kInfCap = 9.99999e19;  // a capacity beyond this is infinite
constexpr double kBig = 1e7;            // bounds at or beyond this count as infinite here

// Cover states of a term.
enum : int32_t { FC_OUT = 0, FC_CANDIDATE = 1, FC_CHOSEN = 2, FC_FINAL = 3 };

inline void charge(WorkCounter *c, int64_t units) {
  if (c && units > 0) clk_charge(c, static_cast<uint64_t>(units));
}

// Smallest h in [0, r) with M[h] >= v (r - 1 when none); one unit per step.
int first_prefix_at_least(const double *M, int r, double v, WorkCounter *counter) {
  int lo = 0, hi = r - 1;
  int64_t steps = 0;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    ++steps;
    if (M[mid] >= v) hi = mid;
    else lo = mid + 1;
  }
  charge(counter, steps);
  return lo;
}

}  // namespace

double cut_flow_lift(double a, double b, double lambda, const double *M, const double *rho, int r,
                     WorkCounter *counter) {
  if (r <= 0) return 0.0;
  const double top = M[r - 1];
  if (a > b) return top - b - r * lambda;
  if (a > top - lambda) return top - a - r * lambda;
  // Smallest i with a < M_i + 1e-10 - rho_i, by bisection over 0 .. r-2.
  int lo = 0, hi = r - 1;
  int64_t steps = 0;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    ++steps;
    if (a < M[mid] + 1e-10 - rho[mid]) hi = mid;
    else lo = mid + 1;
  }
  charge(counter, steps);
  const int i = lo;
  if (a > M[i] - lambda) return M[i] - a - (i + 1) * lambda;
  return -i * lambda;
}

namespace {

// The locals of cut_gen_flow_cover that its lifting stage shares (by reference).
struct FlowLiftFrame {
  const int &n;
  const int &r;
  int32_t *&cls;
  int32_t *&large;
  double *&u;
  double *&y;
  double *&xb;
  double *&alpha;
  double *&gamma;
  double *&M;
  double *&rho;
  int64_t &units;
  const double &lambda;
  double &rhs;
  double &b;
  double &L;
  double &uC;
  double &uL;
  const bool &unbounded;
  WorkCounter *&counter;
  template <class InCover>
  void flow_lift_outside_cover(const InCover &in_cover);
};

// Steps 7 to 9 of cut_gen_flow_cover: the corrections when a small N-
// capacity lies below the cover's, the prefix sums of the large set, and the
// lifting of the terms outside the cover.
template <class InCover>
void FlowLiftFrame::flow_lift_outside_cover(const InCover &in_cover) {
  // 7. Corrections, when a small N- capacity lies below the cover's.
  for (int i = 0; i < r; ++i) rho[i] = 0.0;
  double T = b;
  if (!unbounded && uL < uC && L < lambda) {
    int k0 = 0;
    while (k0 < r && !(u[large[k0]] < uC)) ++k0;
    if (k0 < r - 1) {
      if (k0 > 0) rho[k0 - 1] = std::min({lambda, uC - u[large[k0]], lambda - L});
      for (int i = k0; i <= r - 2; ++i) {
        const double prev = i > 0 ? rho[i - 1] : 0.0;
        rho[i] = std::min({u[large[i]] - u[large[i + 1]] + prev, lambda, lambda - L});
      }
      if (L == 0.0) {
        T = -lambda;
        for (int i = 0; i < k0; ++i) T += u[large[i]];
      }
    }
  }
  // 8. Prefix sums.
  {
    double s = 0.0;
    for (int i = 0; i < r; ++i) M[i] = unbounded ? 0.0 : (s += u[large[i]]);
  }
  units += 2 * static_cast<int64_t>(r);
  const double Mtop = M[r - 1];

  // 9. Lifting of the terms outside the cover.
  for (int k = 0; k < n && !unbounded; ++k) {
    if (cls[k] == 1 && !in_cover(k)) {
      double c = 0.0;
      bool have = false, first_case = false;
      if (u[k] > Mtop - lambda + 1e-6) {
        if (u[k] < T - 1e-6) {
          c = Mtop - r * lambda;
          have = first_case = true;
        }
      } else {
        const int h = first_prefix_at_least(M, r, u[k], counter);
        if (M[h] - lambda < u[k]) {
          c = M[h] - (h + 1) * lambda;
          have = true;
        }
      }
      if (have && (first_case ? xb[k] - y[k] * c > 0 : xb[k] - c > 0)) {
        alpha[k] = 1.0;
        gamma[k] = -c;
      }
    } else if (cls[k] == 2 && !in_cover(k)) {
      alpha[k] = 0.0;
      const double g = -cut_flow_lift(u[k], b, lambda, M, rho, r, counter);
      gamma[k] = g >= 1e-6 ? g : 0.0;
    } else if (cls[k] < 0 && in_cover(k)) {
      alpha[k] = 0.0;
      const double g = cut_flow_lift(u[k], b, lambda, M, rho, r, counter);
      if (-g >= 1e-6) {
        gamma[k] = g;
        rhs += g;
      } else {
        gamma[k] = 0.0;
      }
    }
  }
  units += 2 * static_cast<int64_t>(n);
}

}  // namespace

int cut_gen_flow_cover(Environment *env, SeparationContext *ctx, const SparseInequality *base, const double *x,
                       SparseInequality *cut, double *out_violation, double min_viol, WorkCounter *counter) {
  if (out_violation) *out_violation = 0.0;
  cut_clear_inequality(cut, counter);
  if (int st = cut_ensure_work_arrays(env, ctx, 0, 0, CUT_WS_FLOW)) return st;
  const int n = base->nnz;
  if (n <= 0) return 0;
  // Work arrays, one entry per term (n <= the context's dimension).
  int32_t *cls = ctx->ws_int[0];    // +2/-2 binary, +1/-1 other
  int32_t *state = ctx->ws_int[1];  // cover state
  int32_t *order = ctx->ws_int[2];  // sort index
  int32_t *large = ctx->ws_int[3];  // terms of the large set, sorted by descending capacity
  double *u = ctx->ws_dbl[0], *y = ctx->ws_dbl[1], *xb = ctx->ws_dbl[2], *key = ctx->ws_dbl[3];
  double *alpha = ctx->ws_dbl[4], *gamma = ctx->ws_dbl[5], *M = ctx->ws_dbl[6], *rho = ctx->ws_dbl[7];
  const int32_t *partner = ctx->vub_partner;
  int64_t units = 0;
  auto partner_of = [&](int k) -> int {
    const int c = base->ind[k];
    if (!partner || cls[k] == 2 || cls[k] == -2) return -1;
    const int p = partner[c];
    return (p >= 0 && ctx->lb[p] < 0.5) ? p : -1;
  };

  // 1. The flow set.
  bool fractional = false;
  for (int k = 0; k < n; ++k) {
    const int c = base->ind[k];
    const double a = base->val[k];
    if (ctx->lb[c] < 0.0) {
      charge(counter, units + 7 * static_cast<int64_t>(k + 1));
      return 0;
    }
    const bool bin = ctx->ctype[c] == 'B';
    cls[k] = bin ? (a > 0 ? 2 : -2) : (a > 0 ? 1 : -1);
    const double aa = std::fabs(a);
    if (bin) {
      u[k] = aa;
      y[k] = x[c];
    } else {
      if (ctx->ub[c] < 1e-10) {
        charge(counter, units + 7 * static_cast<int64_t>(k + 1));
        return 0;
      }
      u[k] = (ctx->ub[c] >= kBig || aa * ctx->ub[c] >= kBig) ? 1e20 : aa * ctx->ub[c];
      const int p = partner_of(k);
      y[k] = p >= 0 ? x[p] : 1.0;
    }
    xb[k] = aa * x[c];
    state[k] = FC_OUT;
    key[k] = 0.0;
    alpha[k] = gamma[k] = 0.0;
    if (y[k] > 1e-6 && y[k] < 0.999999) fractional = true;
  }
  units += 7 * static_cast<int64_t>(n);
  // 2. Some indicator must be fractional.
  if (!fractional) {
    charge(counter, units);
    return 0;
  }

  // 3. Initial cover of the complemented set.
  double beta_p = base->rhs;
  for (int k = 0; k < n; ++k)
    if (cls[k] < 0 && u[k] <= kInfCap) beta_p += u[k];
  double S = 0.0;
  int ncand = 0;
  for (int k = 0; k < n; ++k) {
    if (cls[k] > 0) {
      if (xb[k] > 1e-6 && u[k] < kInfCap) {
        key[k] = (1.0 - y[k]) / u[k];
        if (xb[k] > u[k] * y[k] - 1e-6) {
          state[k] = FC_CHOSEN;
          S += u[k];
        } else {
          state[k] = FC_CANDIDATE;
          order[ncand++] = k;
        }
      }
    } else if (u[k] > kInfCap) {
      state[k] = FC_FINAL;  // carries no capacity in the complemented set
    } else if (xb[k] < u[k]) {
      state[k] = FC_CHOSEN;
      key[k] = y[k] / u[k];
      S += u[k];
    }
  }
  units += 7 * static_cast<int64_t>(n);
  const double target = beta_p + 1e-6;
  if (S < target) {
    // Candidates by ascending u y* - xbar, chosen until the target is reached.
    double *slackkey = M;  // M is free until step 8
    for (int q = 0; q < ncand; ++q) slackkey[order[q]] = u[order[q]] * y[order[q]] - xb[order[q]];
    util_sort_index_by_double(ncand, slackkey, order, counter);
    for (int q = 0; q < ncand && S < target; ++q) {
      state[order[q]] = FC_CHOSEN;
      S += u[order[q]];
      units += 3;
    }
    if (S < target) {
      charge(counter, units);
      return 0;
    }
  }

  // 4. Final cover: the chosen terms of key below 1e-6 first, then the others
  // by ascending key until the target is reached; then two clean-up passes.
  double F = 0.0;
  int nother = 0;
  for (int k = 0; k < n; ++k) {
    if (state[k] != FC_CHOSEN) continue;
    if (key[k] < 1e-6) {
      state[k] = FC_FINAL;
      F += u[k];
      units += 3;
    } else {
      order[nother++] = k;
    }
  }
  units += 2 * static_cast<int64_t>(n);
  if (F < target) {
    util_sort_index_by_double(nother, key, order, counter);
    for (int q = 0; q < nother && F < target; ++q) {
      state[order[q]] = FC_FINAL;
      F += u[order[q]];
      units += 3;
    }
    if (F < target) {
      charge(counter, units);
      return 0;
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < n; ++k) {
      if (state[k] != FC_FINAL || u[k] > kInfCap) continue;
      if ((pass == 0) != (key[k] > 1e-6)) continue;
      if (F - u[k] > target) {
        state[k] = FC_CHOSEN;
        F -= u[k];
      }
    }
    units += 2 * static_cast<int64_t>(n);
  }
  // Back to the original set: in_cover marks C+ and C-.
  auto in_cover = [&](int k) { return cls[k] > 0 ? state[k] == FC_FINAL : state[k] != FC_FINAL; };
  const double lambda = F - beta_p;

  // 5. Right-hand side and the coefficients of the cover and of N- \ C-.
  double rhs = base->rhs;
  for (int k = 0; k < n; ++k)
    if (cls[k] < 0 && in_cover(k)) rhs += u[k];
  double b = rhs, L = 0.0, uC = 1e300, uL = 1e300;
  int nlarge = 0;
  for (int k = 0; k < n; ++k) {
    if (cls[k] > 0 && in_cover(k)) {
      alpha[k] = 1.0;
      if (u[k] <= lambda + 1e-6) {
        gamma[k] = 0.0;
        L += u[k];
      } else {
        gamma[k] = lambda - u[k];
        uC = std::min(uC, u[k]);
        large[nlarge++] = k;
      }
      rhs += gamma[k];
    } else if (cls[k] < 0 && !in_cover(k)) {
      b += u[k];
      // Whichever of x_j and lambda y_j is smaller at the point stands for the
      // outflow; an unbounded one too, then through lambda y_j.
      if (xb[k] < y[k] * lambda) {
        alpha[k] = -1.0;
        gamma[k] = 0.0;
        L += u[k];
      } else {
        alpha[k] = 0.0;
        gamma[k] = -lambda;
        uL = std::min(uL, u[k]);
        if (u[k] > lambda + 1e-6) large[nlarge++] = k;
      }
    }
  }
  units += 2 * static_cast<int64_t>(n);
  // 6. The large set by descending capacity.
  const int r = nlarge;
  if (r == 0) {
    charge(counter, units);
    return 0;
  }
  util_sort_index_by_double_desc(r, u, large, counter);
  // An unbounded outflow of the large set absorbs any inflow at the price
  // lambda: the lifting function is zero on every finite capacity, so the
  // terms outside the cover get nothing.  Neither the corrections nor the
  // prefix sums are formed over it: they would hold the capacity 1e20 and
  // lose the finite ones.
  const bool unbounded = u[large[0]] > kInfCap;
  FlowLiftFrame lf{n, r, cls, large, u, y, xb, alpha, gamma, M, rho, units, lambda, rhs, b, L, uC, uL, unbounded,
                   counter};
  lf.flow_lift_outside_cover(in_cover);

  // 10. The estimate at the point.
  double est = -rhs;
  for (int k = 0; k < n; ++k) est += alpha[k] * xb[k] + gamma[k] * y[k];
  units += 2 * static_cast<int64_t>(n);
  if (!(est > 0)) {
    charge(counter, units);
    return 0;
  }

  // 11. Assembly into the row's own variables.
  auto doubtful = [](double v) { return v < -1e-10 && !(v < -1e-6); };
  double crhs = rhs;
  bool discard = false;
  for (int k = 0; k < n && !discard; ++k) {
    const int c = base->ind[k];
    const double aa = std::fabs(base->val[k]);
    units += 4;
    if (doubtful(alpha[k]) || doubtful(gamma[k])) {
      discard = true;
      break;
    }
    if (cls[k] == 2 || cls[k] == -2) {
      const double v = gamma[k] + alpha[k] * aa;
      if (std::fabs(gamma[k]) > 1e-6 || std::fabs(alpha[k] * aa) > 1e-6) {
        cut_add_coefficient(cut, c, counter, v);
        units += 3;
      }
    } else {
      if (std::fabs(alpha[k]) > 1e-6) {
        cut_add_coefficient(cut, c, counter, alpha[k] * aa);
        units += 3;
      }
      if (std::fabs(gamma[k]) > 1e-6) {
        const int p = partner_of(k);
        if (p >= 0) {
          cut_add_coefficient(cut, p, counter, gamma[k]);
          units += 3;
        } else {
          crhs -= gamma[k];
        }
      }
    }
  }
  if (!discard)
    for (int q = 0; q < cut->nnz; ++q)
      if (doubtful(cut->val[q])) discard = true;
  charge(counter, units);
  if (discard) {
    cut_clear_inequality(cut, counter);
    return 0;
  }
  cut_add_rhs(cut, crhs);

  // 12-13. Finishing and the violation test.
  cut_raise_rank(cut, base->rank + 1);
  double largest = 0.0, v = 0.0;
  const double ratio = base->rank > 0 ? 1e6 : 1e8;
  if (cut_finish_generated_cut(cut, ctx, x, ratio, CUT_RANGE_DROP_SMALL, min_viol, &largest, &v, counter) &&
      out_violation)
    *out_violation = largest * v;
  return 0;
}
