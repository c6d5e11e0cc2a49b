// row_strengthen: the strengthening of single inequalities and the bound
// tightening from one row (see row_strengthen.h).
#include "mip/structure/row_strengthen.h"

#include <algorithm>
#include <cmath>

#include "mip/structure/lifting.h"
#include "mip/structure/propagation.h"
#include "presolve/presolve.h"
#include "runtime/runtime.h"

namespace {

bool is_integer(const char *ctype, int j) { return ctype[j] != 'C'; }

// v - floor(v + 1e-10): the fractional part with a small upward allowance.
double frac(double v) { return v - std::floor(v + 1e-10); }

// The row as the strengthener sees it: the caller's arrays.
struct Row {
  int *count;
  double *rhs;
  int32_t *ind;
  double *val;
  int32_t *comp;

  int n() const { return *count; }
  // Keeps the entries for which keep(k) holds, in order.
  template <class Keep>
  void compact(Keep keep) {
    int w = 0;
    for (int k = 0; k < *count; ++k) {
      if (!keep(k)) continue;
      ind[w] = ind[k];
      val[w] = val[k];
      if (comp) comp[w] = comp[k];
      ++w;
    }
    *count = w;
  }
};

// Maximum activity of the row over lb/ub; false when a term needs an
// infinite bound.
bool max_activity(const Row &r, const double *lb, const double *ub, WorkCounter *wc, double *M) {
  double s = 0;
  int inf = 0;
  mip_row_min_activity(-1, r.n(), r.ind, r.val, lb, ub, 1, &s, &inf, wc);
  *M = -s;
  return inf == 0;
}

bool min_activity(const Row &r, const double *lb, const double *ub, WorkCounter *wc, double *m) {
  double s = 0;
  int inf = 0;
  mip_row_min_activity(-1, r.n(), r.ind, r.val, lb, ub, 0, &s, &inf, wc);
  *m = s;
  return inf == 0;
}

// Smallest coefficient magnitude; 0 when an entry is continuous (the scan
// stops there).  2 units per entry scanned.
double smallest_magnitude(const Row &r, const char *ctype, uint64_t *work) {
  double e = 1e300;
  int k = 0;
  for (; k < r.n(); ++k) {
    if (!is_integer(ctype, r.ind[k])) {
      e = 0;
      ++k;
      break;
    }
    e = std::min(e, std::fabs(r.val[k]));
  }
  *work += 2 * static_cast<uint64_t>(k);
  return r.n() == 0 ? 0 : e;
}

// b := g floor(b / g) when b / g lies clearly inside an open unit interval.
bool round_rhs_by_divisor(double g, double *b) {
  if (g == 0) return false;
  const double q = *b / g;
  const double phi = q - std::floor(q);
  if (phi > 1e-10 && 1 - phi > 1e-5 && 1 - phi > 1e-6 * std::fabs(q)) {
    *b = g * std::floor(q);
    return true;
  }
  return false;
}

// Pass 1: a row whose coefficients all lie above half the excess becomes a
// row of ones and twos.
bool two_level_rewrite(Row &r, const char *ctype, const double *lb, const double *ub, double tol, WorkCounter *wc,
                       uint64_t *work) {
  double M = 0;
  if (!max_activity(r, lb, ub, wc, &M)) return false;
  const double S = M - *r.rhs;
  if (S < tol) return false;
  const double big = 100 * tol, tiny = tol / 100;
  const double E = smallest_magnitude(r, ctype, work);
  if (!(E < S - big && E > S / 2 - tiny && std::fabs(E - 1) > 1e-10)) return false;
  const double first = std::fabs(r.val[0]);
  bool differ = false;
  int k = 1;
  for (; k < r.n() && !differ; ++k) differ = std::fabs(std::fabs(r.val[k]) - first) > 1e-10;
  *work += static_cast<uint64_t>(k);
  if (!differ) return false;
  for (int q = 0; q < r.n(); ++q) {
    const double w = std::fabs(r.val[q]) >= S - tol ? 2.0 : 1.0;
    r.val[q] = r.val[q] > 0 ? w : -w;
  }
  *work += 2 * static_cast<uint64_t>(r.n());
  max_activity(r, lb, ub, wc, &M);
  *r.rhs = M - 2;
  return true;
}

// Pass 2: coefficients beyond the excess are cut down to it.
bool coefficient_tightening(Row &r, const char *ctype, const double *lb, const double *ub, double tol,
                            WorkCounter *wc, uint64_t *work) {
  double M = 0;
  if (!max_activity(r, lb, ub, wc, &M)) return false;
  const double S = M - *r.rhs;
  const double ctol = std::max(0.01, tol), big = 100 * tol;
  if (S < ctol) return false;
  double D = smallest_magnitude(r, ctype, work);
  if (D > S / 2 + 1e-10) D = 0;
  bool moved = false;
  for (int q = 0; q < r.n(); ++q) {
    const int j = r.ind[q];
    if (!is_integer(ctype, j)) continue;
    const double a = r.val[q], m = std::fabs(a);
    double w;
    if (m > S + tol) w = S;
    else if (m < S - big && m + D > S + big) w = S - D;
    else continue;
    if (a > 0) {
      r.val[q] = w;
      *r.rhs += (w - a) * ub[j];
    } else {
      r.val[q] = -w;
      *r.rhs += (-w - a) * lb[j];
    }
    moved = true;
  }
  *work += 3 * static_cast<uint64_t>(r.n());
  return moved;
}

// Pass 3: small coefficients next to the gap above the minimum activity are
// raised to it.
bool coefficient_raising(Row &r, const char *ctype, const double *lb, const double *ub, double tol, WorkCounter *wc,
                         uint64_t *work) {
  double m = 0;
  if (!min_activity(r, lb, ub, wc, &m)) return false;
  const double D = smallest_magnitude(r, ctype, work);
  if (!(D > 0)) return false;
  const double T = *r.rhs - m, big = 100 * tol;
  bool moved = false;
  for (int q = 0; q < r.n(); ++q) {
    const int j = r.ind[q];
    const double a = r.val[q], mag = std::fabs(a);
    if (!(mag < T - tol && mag + D > T + big)) continue;
    if (a > 0) {
      r.val[q] = T;
      *r.rhs += (T - a) * lb[j];
    } else {
      r.val[q] = -T;
      *r.rhs += (-T - a) * ub[j];
    }
    moved = true;
  }
  *work += 3 * static_cast<uint64_t>(r.n());
  return moved;
}

// Pass 4: when the small entries together cannot make up the excess, one of
// the large ones must leave its maximizing bound: a cardinality row.
bool cardinality_reduction(Row &r, const char *ctype, const double *lb, const double *ub, double tol,
                           WorkCounter *wc, uint64_t *work) {
  double M = 0;
  if (!max_activity(r, lb, ub, wc, &M)) return false;
  const double S = M - *r.rhs, big = 100 * tol;
  *work += 3 * static_cast<uint64_t>(r.n());
  if (S < tol) {
    *r.count = 0;
    *r.rhs = 0;
    return true;
  }
  double sigma = 0;
  int small = 0, large = 0;
  for (int q = 0; q < r.n(); ++q) {
    const int j = r.ind[q];
    const double mag = std::fabs(r.val[q]);
    if (!is_integer(ctype, j) || mag < S - tol) {
      ++small;
      sigma += std::fabs(r.val[q] * (ub[j] - lb[j]));
    } else if (mag > S + tol) {
      ++large;
    }
  }
  if (!(sigma < S - big && (small > 0 || large > 0))) return false;
  r.compact([&](int q) { return is_integer(ctype, r.ind[q]) && std::fabs(r.val[q]) >= S - tol; });
  for (int q = 0; q < r.n(); ++q) r.val[q] = r.val[q] > 0 ? 1.0 : -1.0;
  *work += 4 * static_cast<uint64_t>(r.n());
  max_activity(r, lb, ub, wc, &M);
  *r.rhs = M - 1;
  return true;
}

// Pass 5: the entries that cannot leave their minimizing bound without
// violating the row move towards zero together with the right-hand side.
bool uniform_reduction(Row &r, const char *ctype, const double *lb, const double *ub, double tol, WorkCounter *wc,
                       uint64_t *work) {
  double m = 0;
  if (!min_activity(r, lb, ub, wc, &m)) return false;
  const double T = *r.rhs - m, big = 100 * tol;
  double sigma = 0;
  for (int q = 0; q < r.n(); ++q) {
    const int j = r.ind[q];
    if (!is_integer(ctype, j) || std::fabs(r.val[q]) < T - tol) sigma += (ub[j] - lb[j]) * std::fabs(r.val[q]);
  }
  *work += 3 * static_cast<uint64_t>(r.n());
  const double u = sigma == 0 ? 0 : T - std::max(sigma, 0.1);
  if (!(u > big)) return false;
  for (int q = 0; q < r.n(); ++q) {
    const int j = r.ind[q];
    if (!is_integer(ctype, j) || std::fabs(r.val[q]) < T - tol) continue;
    if (r.val[q] > 0) {
      r.val[q] -= u;
      *r.rhs -= lb[j] * u;
    } else {
      r.val[q] += u;
      *r.rhs += ub[j] * u;
    }
  }
  *r.rhs -= u;
  *work += 4 * static_cast<uint64_t>(r.n());
  return true;
}

// Scans the row scaled by lam for the rounding of one multiplier; false when
// the multiplier must be given up (a scaled value too large, or a fractional
// scaled coefficient on a general-integer column).  On success the callback
// has seen every entry with a fractional scaled coefficient (s, d).
template <class Visit>
bool scan_scaled(const Row &r, const char *ctype, double lam, uint64_t *work, Visit visit) {
  int k = 0;
  bool ok = true;
  for (; k < r.n(); ++k) {
    const double s = lam * r.val[k];
    if (std::fabs(s) > 2.1e9) {
      ok = false;
      ++k;
      break;
    }
    const double d = frac(s);
    if (std::fabs(d) <= 1e-10) continue;
    if (ctype[r.ind[k]] == 'I') {
      ok = false;
      ++k;
      break;
    }
    visit(d);
  }
  *work += 2 * static_cast<uint64_t>(k);
  return ok;
}

}  // namespace

void heur_round_by_multipliers(double tol, int *count, double *rhs, int32_t *ind, double *val, int32_t *companion,
                               const char *ctype, int *changed, WorkCounter *counter) {
  if (*count < 2) return;
  Row r{count, rhs, ind, val, companion};
  uint64_t work = 0;
  // 1. Candidate multipliers.
  double cand[15];
  int nc = 0;
  for (int base = 1; base <= 5; ++base) {
    const double beta = 1.0 / base;
    cand[nc++] = beta;
    const double phi = frac(beta * *rhs);
    if (phi > tol) {
      if (phi < 1.0 / 3 - tol) cand[nc++] = beta * std::min(std::trunc(0.5 / phi + 0.5), 20.0);
      if (phi < 0.5 - tol) cand[nc++] = beta * std::min(std::floor((1 - 10 * tol) / phi), 20.0);
    }
  }
  // 2. Ascending, duplicates removed.
  util_sort_double(nc, cand, counter);
  for (int i = 0; i + 1 < nc; ++i)
    if (std::fabs(cand[i + 1] - cand[i]) <= 1e-10) cand[i] = 0;
  int nm = 0;
  for (int i = 0; i < nc; ++i)
    if (cand[i] > 0) cand[nm++] = cand[i];
  work += static_cast<uint64_t>(nc) + static_cast<uint64_t>(std::max(nc - 1, 0)) + static_cast<uint64_t>(nm);
  // Rewrites the row scaled by lam with each fractional coefficient replaced
  // by rounded(s, d); the right-hand side becomes floor(lam b).
  auto apply = [&](double lam, auto rounded) {
    for (int k = 0; k < r.n(); ++k) {
      const double s = lam * r.val[k];
      const double d = frac(s);
      r.val[k] = std::fabs(d) <= 1e-10 ? s : rounded(s, d);
    }
    *r.rhs = std::floor(lam * *r.rhs + 1e-10);
    const int before = r.n();
    r.compact([&](int k) { return std::fabs(r.val[k]) > 1e-10; });
    work += 3 * static_cast<uint64_t>(before) + static_cast<uint64_t>(before) + 4 * static_cast<uint64_t>(r.n());
    *changed = 1;
  };
  // 3. Up/down rounding.
  for (int i = 0; i < nm && r.n() >= 1; ++i) {
    const double lam = cand[i];
    const double f0 = frac(lam * *r.rhs);
    double J = 0, U = 0;
    const bool ok = scan_scaled(r, ctype, lam, &work, [&](double d) {
      if (f0 + 1 - d > 0.999) {
        J += d;
      } else {
        U += 1 - d;
        J += 1 - d;
      }
    });
    if (!ok || !(std::fabs(lam * *r.rhs) < 2.1e9) || !(J > 0.001) || !(U + f0 < 0.999) || !(J - 1e-10 < U + f0))
      continue;
    apply(lam, [&](double s, double d) { return f0 + 1 - d > 0.999 ? s - d : s - d + 1; });
  }
  // 4. Half rounding.
  for (int k = 1; k <= 5 && r.n() >= 1; ++k) {
    double lam = 1.0 / k;
    double phi = frac(lam * *r.rhs);
    if (phi > tol && phi < 0.5 - tol) {
      lam *= std::min(std::ceil((0.5 + 10 * tol) / phi), 20.0);
      phi = frac(lam * *r.rhs);
    }
    if (!(phi >= 0.5)) continue;
    double J = 0;
    const bool ok = scan_scaled(r, ctype, lam, &work, [&](double d) { J += d < phi + tol ? d : d - 0.5; });
    if (!ok || !(std::fabs(lam * *r.rhs) < 2.1e9) || !(J > 0.001) || !(phi < 0.999) || !(J - 1e-10 < phi)) continue;
    apply(lam, [&](double s, double d) { return d < phi + tol ? s - d : s - d + 0.5; });
  }
  clk_charge(counter, work);
}

void heur_strengthen_inequality(Environment *env, const char *ctype, const double *lb, const double *ub, int mode,
                                int *count, double *rhs, int32_t *ind, double *val, int32_t *companion,
                                int *status) {
  int result = HEUR_STRENGTHEN_NONE;
  if (status) *status = result;
  // 1. Switched off, or nothing asked.
  if (env->mip_params->row_strengthening == 0 || mode <= 0) return;
  if (mode == 5) mode = 3;
  WorkCounter *wc = env_counter(env);
  const double tol = env->lp_params->eprhs;
  Row r{count, rhs, ind, val, companion};
  uint64_t work = 0;
  // 2. Fixed columns move into the right-hand side.
  work += 5 * static_cast<uint64_t>(r.n());
  for (int k = 0; k < r.n(); ++k) {
    const int j = r.ind[k];
    if (ub[j] - lb[j] < 1e-10) *r.rhs -= lb[j] * r.val[k];
  }
  r.compact([&](int k) { return !(ub[r.ind[k]] - lb[r.ind[k]] < 1e-10); });
  auto finish = [&]() {
    clk_charge(wc, work);
    if (status) *status = result;
  };
  // 3. A row that can never be violated.
  double M = 0;
  if (max_activity(r, lb, ub, wc, &M) && M < *r.rhs + tol) {
    *r.count = 0;
    *r.rhs = 0;
    result = HEUR_STRENGTHEN_BASIC;
    return finish();
  }
  // 4. A single column: its right-hand side rounded by its coefficient.
  if (r.n() == 1) {
    if (is_integer(ctype, r.ind[0])) {
      const double g = mip_coef_gcd(1, r.val, wc, 1e-10);
      if (round_rhs_by_divisor(g, r.rhs)) result = HEUR_STRENGTHEN_BASIC;
    }
    return finish();
  }
  // 5.
  if (mode == 1 || r.n() < 2) return finish();
  // 6. Already as tight as the divisor of equal magnitudes makes it.
  {
    int first = -1, k = 0;
    bool equal = true;
    double F = 0;
    for (; k < r.n() && equal; ++k) {
      if (!is_integer(ctype, r.ind[k])) continue;
      if (first < 0) {
        first = k;
        F = std::fabs(r.val[k]);
      } else if (std::fabs(std::fabs(r.val[k]) - F) > 1e-10) {
        equal = false;
      }
    }
    work += 2 * static_cast<uint64_t>(k);
    if (first < 0) return finish();
    if (equal && std::fabs(*r.rhs / F) < 2.1e9 && std::fabs(*r.rhs - F * std::floor(*r.rhs / F + 1e-10)) < 1e-10)
      return finish();
  }
  // 7. The sweeps.
  for (int sweep = 0; sweep < 20; ++sweep) {
    bool changed = false;
    if (r.n() > 0) changed |= two_level_rewrite(r, ctype, lb, ub, tol, wc, &work);
    if (r.n() > 0) changed |= coefficient_tightening(r, ctype, lb, ub, tol, wc, &work);
    if (r.n() > 0) changed |= coefficient_raising(r, ctype, lb, ub, tol, wc, &work);
    if (r.n() > 0) changed |= cardinality_reduction(r, ctype, lb, ub, tol, wc, &work);
    if (r.n() == 0) {
      // Found redundant inside the sweep: the empty row 0 <= 0.
      result = std::max(result, static_cast<int>(HEUR_STRENGTHEN_SWEEP));
      break;
    }
    changed |= uniform_reduction(r, ctype, lb, ub, tol, wc, &work);
    bool continuous = false;
    int k = 0;
    for (; k < r.n() && !continuous; ++k) continuous = !is_integer(ctype, r.ind[k]);
    work += 2 * static_cast<uint64_t>(k);
    bool divided = false;
    if (!continuous && r.n() > 0) {
      if (mode >= 3) {
        int flag = 0;
        heur_round_by_multipliers(tol, r.count, r.rhs, r.ind, r.val, r.comp, ctype, &flag, wc);
        if (flag) {
          result = HEUR_STRENGTHEN_MULTIPLIER;
          changed = true;
        }
      }
      if (r.n() > 0) divided = round_rhs_by_divisor(mip_coef_gcd(r.n(), r.val, wc, 1e-10), r.rhs);
    }
    if (!changed && !divided) break;
    result = std::max(result, static_cast<int>(HEUR_STRENGTHEN_SWEEP));
  }
  // 8.
  if (std::fabs(*r.rhs) < 1e-13) *r.rhs = 0;
  // 9. The row lifted against itself (not inside a sub-MIP: the lifting's
  // own sub-MIPs would lift again without end).
  if (mode == 4 && r.n() > 0 && env->sub_mip_depth == 0) {
    int lifted = 0;
    const int st = mip_lift_inequality_exact(env, ctype, lb, ub, r.count, r.rhs, r.ind, r.val, *r.rhs, r.n(), r.ind,
                                             r.val, &lifted);
    if (st == 0 && lifted) {
      result = HEUR_STRENGTHEN_LIFTED;
      // The lifting rewrites the entries by column: the companion no longer
      // lines up with them and is cleared.
      if (r.comp)
        for (int k = 0; k < r.n(); ++k) r.comp[k] = 0;
    }
  }
  finish();
}

void heur_tighten_bounds_from_row(Environment *env, double *lb, double *ub, const char *ctype, int count,
                                  const int32_t *ind, double inttol, double rhs, const double *val,
                                  int *changed_count, int32_t *changed_cols) {
  if (changed_count) *changed_count = 0;
  WorkCounter *wc = env_counter(env);
  double m = 0;
  int inf = 0;
  mip_row_min_activity(-1, count, ind, val, lb, ub, 0, &m, &inf, wc);
  if (inf != 0) return;
  const double r = rhs - m + 10 * env->lp_params->eprhs;
  int changed = 0;
  for (int k = 0; k < count; ++k) {
    const int j = ind[k];
    const double a = val[k], mag = std::fabs(a);
    if (mag < 1e-10 || !((ub[j] - lb[j]) * mag > r)) continue;
    const double delta = r / (mag - 1e-10);
    const bool integer = ctype && is_integer(ctype, j);
    if (a > 0) {
      const double c = integer ? std::floor(lb[j] + delta + inttol) : lb[j] + delta;
      if (!(c < ub[j] - 1e-10 && c < 1e10)) continue;
      ub[j] = c;
    } else {
      const double c = integer ? std::ceil(ub[j] - delta - inttol) : ub[j] - delta;
      if (!(c > lb[j] + 1e-10 && c > -1e10)) continue;
      lb[j] = c;
    }
    if (changed_cols) changed_cols[changed] = j;
    ++changed;
  }
  if (changed_count) *changed_count = changed;
  clk_charge(wc, 4 * static_cast<uint64_t>(count) + static_cast<uint64_t>(changed));
}
