// sep_tighten: inequality strengthening, bound tightening from one row and the
// "Tighten" separator (see sep_tighten.h).
#include "mip/cuts/sep_tighten.h"

#include <algorithm>
#include <cmath>

#include "mip/records/cut_pool.h"
#include "mip/records/incumbent.h"
#include "mip/structure/lifting.h"
#include "mip/structure/propagation.h"
#include "mip/structure/lp_bounds.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/node_work.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kInf = 1e20;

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

int heur_separate_tighten_cuts(Environment *env, vrnlp *problem, MipSearchRecord *search, MipObject *mip,
                               int max_cuts, int64_t max_nnz, CutPool *pool, int slot, int *out_cuts,
                               int64_t *out_nnz) {
  *out_cuts = 0;
  *out_nnz = 0;
  const ProblemData *d = problem->data;
  const int nrows = std::min(d->nrows, mip->row_count);
  if (max_cuts < 1 || max_nnz < 1 || nrows <= 0) return 0;
  const auto *rbeg = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *rend = static_cast<const int64_t *>(mip->row_end.current);
  const auto *rind = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rval = static_cast<const double *>(mip->row_value.current);
  const double *x = search ? search->lp_x : nullptr;
  if (!rbeg || !rend || !rind || !rval || !x || !d->ctype) return 0;
  // The pool's blocks cover the columns and the range columns.
  TempArrayPool *tmp = search->temp_arrays;
  const int n = tmp && tmp->columns >= d->ncols ? tmp->columns : d->ncols;
  int32_t *cind = mip_tmp_get_col_ints(env, tmp, n);
  int32_t *find = mip_tmp_get_col_ints(env, tmp, n);
  double *cval = mip_tmp_get_col_doubles(env, tmp, n);
  double *fval = mip_tmp_get_col_doubles(env, tmp, n);
  const char *ctype = d->ctype;
  const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  uint64_t work = 0;
  int st = 0;
  if (!cind || !find || !cval || !fval) {
    st = VRNERR_NO_MEMORY;
  } else {
    for (int i = 0; i < nrows && !st && *out_cuts < max_cuts && *out_nnz < max_nnz; ++i) {
      work += 8;
      const char sense = d->sense[i];
      // Rows of the three senses; a ranged row (two sides with their own
      // right-hand sides) is left out.
      if (sense != 'L' && sense != 'G' && sense != 'E') continue;
      const int first_side = sense == 'G' ? 1 : 0;
      const int last_side = sense == 'L' ? 0 : 1;
      const int64_t b0 = rbeg[i], e0 = rend[i];
      const uint64_t len = static_cast<uint64_t>(std::max<int64_t>(e0 - b0, 0));
      bool structural = true;
      for (int64_t p = b0; p < e0 && structural; ++p) structural = rind[p] >= 0 && rind[p] < d->ncols;
      if (!structural) continue;
      for (int side = first_side; side <= last_side && !st; ++side) {
        const double sigma = side == 0 ? 1.0 : -1.0;
        // 1. The largest free integer coefficient.
        double h = 0;
        for (int64_t p = b0; p < e0; ++p) {
          const int j = rind[p];
          if (is_integer(ctype, j) && ub[j] - lb[j] > 1e-10) h = std::max(h, std::fabs(rval[p]));
        }
        work += 3 * len;
        // 2. Terms at their minimizing bound are relaxed into the right-hand side.
        double b = sigma * d->rhs[i];
        int cnt = 0, integers = 0;
        for (int64_t p = b0; p < e0; ++p) {
          const int j = rind[p];
          const double a = sigma * rval[p];
          if (ub[j] - lb[j] < 1e-10) {
            b -= a * lb[j];
            continue;
          }
          const double bound = a > 0 ? lb[j] : ub[j];
          if (std::fabs(a * x[j] - a * bound) < 0.01 * h) {
            b -= a * bound;
            continue;
          }
          cind[cnt] = j;
          cval[cnt++] = a;
          integers += is_integer(ctype, j);
        }
        work += 4 * len;
        // 3.
        if (integers == 0 || cnt < 2) continue;
        // 4.
        int strengthened = 0;
        heur_strengthen_inequality(env, ctype, lb, ub, 3, &cnt, &b, cind, cval, nullptr, &strengthened);
        if (strengthened == 0) continue;
        // 5. Clearly violated by the point.
        double g = 0, act = 0;
        for (int k = 0; k < cnt; ++k) {
          if (is_integer(ctype, cind[k])) g = std::max(g, std::fabs(cval[k]));
          act += cval[k] * x[cind[k]];
        }
        work += 4 * static_cast<uint64_t>(cnt);
        if (!(act - b > 0.1 * std::max(0.1, g))) continue;
        // 6.
        if (cnt < 2) continue;
        // 7. Lifted against the unrelaxed side.  The lifting solves sub-MIPs
        // whose own cut loops would run this separator again: inside a
        // sub-MIP the candidate is added as strengthened.
        double fb = sigma * d->rhs[i];
        int fcnt = 0;
        for (int64_t p = b0; p < e0; ++p) {
          const int j = rind[p];
          const double a = sigma * rval[p];
          if (ub[j] - lb[j] < 1e-10) {
            fb -= a * lb[j];
          } else {
            find[fcnt] = j;
            fval[fcnt++] = a;
          }
        }
        work += 5 * len;
        int lifted = 0;
        if (env->sub_mip_depth == 0)
          st = mip_lift_inequality_exact(env, ctype, lb, ub, &cnt, &b, cind, cval, fb, fcnt, find, fval, &lifted);
        if (st) break;
        // 8.
        int position = -1, duplicate = 0;
        const int added = cnt;
        st = cut_add_to_slot(env, pool, slot, CUT_TIGHTEN, 0, cnt, 'L', b, 1e75, cind, cval, &duplicate, &position,
                             nullptr);
        if (!st && position >= 0 && !duplicate) {
          ++*out_cuts;
          *out_nnz += added;
        }
      }
    }
  }
  clk_charge(env_counter(env), work);
  mip_tmp_put_col_ints(tmp, &cind, n);
  mip_tmp_put_col_ints(tmp, &find, n);
  mip_tmp_put_col_doubles(tmp, &cval, n);
  mip_tmp_put_col_doubles(tmp, &fval, n);
  return st;
}

// ---------------------------------------------------------------------------
// Solution improvement

namespace {

// The signed coefficient of a row as the slack sees it: slack = b - a x for
// 'L' and 'E' rows, a x - b for 'G' rows, so a change of the activity by a
// moves the slack by -a', a' = -a for 'G' rows.
double slack_coef(char sense, double a) { return sense == 'G' ? -a : a; }

}  // namespace

int heur_shift_with_slack_columns(double inttol, double feastol, Environment *env, const ProblemData *d,
                                  MipObject *mip, double *x, double *s, int64_t *moves, double *z) {
  const int m = d->nrows, n = d->ncols;
  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  Allocator *a = env->allocator;
  int *head = mem_alloc_n<int>(env, std::max(m, 1));
  int *cursor = mem_alloc_n<int>(env, std::max(m, 1));
  int *next = mem_alloc_n<int>(env, std::max(n, 1));
  int *list_col = mem_alloc_n<int>(env, std::max(n, 1) + 1);
  double *list_step = mem_alloc_n<double>(env, std::max(n, 1) + 1);
  auto finish = [&](int st) {
    mem_free(a, &head);
    mem_free(a, &cursor);
    mem_free(a, &next);
    mem_free(a, &list_col);
    mem_free(a, &list_step);
    return st;
  };
  if (!head || !cursor || !next || !list_col || !list_step) return finish(VRNERR_NO_MEMORY);
  uint64_t work = 2 * static_cast<uint64_t>(m) + 3 * static_cast<uint64_t>(n);
  // 1. Single-row columns chained per row, newest first.
  for (int i = 0; i < m; ++i) head[i] = -1;
  for (int q = 0; q < n; ++q) {
    next[q] = -1;
    if (d->matcnt[q] != 1) continue;
    const int r = d->matind[d->matbeg[q]];
    next[q] = head[r];
    head[r] = q;
  }
  for (int i = 0; i < m; ++i) cursor[i] = head[i];
  auto in_bounds = [&](int q, double v) { return lb[q] - feastol <= v && v <= ub[q] + feastol; };
  auto apply_column = [&](int q, double step) {
    x[q] += step;
    for (int64_t p = d->matbeg[q]; p < d->matbeg[q] + d->matcnt[q]; ++p) {
      const int r = d->matind[p];
      s[r] -= slack_coef(d->sense[r], d->matval[p]) * step;
    }
    work += 5 * static_cast<uint64_t>(d->matcnt[q]) + 5;
  };
  // 2. Unit shifts of each integer column.
  for (int i = 0; i < n; ++i) {
    if (!is_integer(d->ctype, i)) continue;
    work += 5;
    for (int k : {-1, 1}) {
      if (!in_bounds(i, x[i] + k)) continue;
      int count = 0;
      list_col[count] = i;
      list_step[count++] = k;
      double H = sigma * d->obj[i] * k;
      bool abandoned = false;
      for (int64_t p = d->matbeg[i]; p < d->matbeg[i] + d->matcnt[i] && !abandoned; ++p) {
        const int r = d->matind[p];
        const char sense = d->sense[r];
        const double K = s[r] - slack_coef(sense, d->matval[p]) * k;
        work += 4;
        const bool spare = sense != 'E' && K > feastol;
        const bool satisfied = sense != 'E' && K >= -feastol && K <= feastol;
        if (satisfied) continue;
        // A walk of at most 20 chain columns from the row's cursor.
        int best = -1;
        double best_gain = 0, best_step = 0;
        int q = cursor[r] >= 0 ? cursor[r] : head[r];
        int steps = 0;
        for (; q >= 0 && steps < 20; q = next[q], ++steps) {
          work += 4;
          if (q == i) continue;
          const double pc = slack_coef(sense, d->matval[d->matbeg[q]]);
          if (pc == 0) continue;
          double t = K / pc;
          if (is_integer(d->ctype, q)) {
            if (spare) t = t > 0 ? std::floor(t + inttol) : std::ceil(t - inttol);
            else t = t > 0 ? std::ceil(t - inttol) : std::floor(t + inttol);
          }
          const double g = sigma * d->obj[q] * t;
          const double left = K - pc * t;
          if (!in_bounds(q, x[q] + t) || left < -feastol || (sense == 'E' && left > feastol)) continue;
          if (spare && !(g < 0)) continue;
          if (best < 0 || g < best_gain) {
            best = q;
            best_gain = g;
            best_step = t;
          }
        }
        cursor[r] = q >= 0 ? q : head[r];
        if (spare) {
          if (best >= 0 && best_gain < -feastol) {
            list_col[count] = best;
            list_step[count++] = best_step;
            H += best_gain;
          }
        } else if (best < 0) {
          abandoned = true;
        } else {
          list_col[count] = best;
          list_step[count++] = best_step;
          H += best_gain;
        }
      }
      if (abandoned || !(H < -feastol)) continue;
      for (int t = 0; t < count; ++t) apply_column(list_col[t], list_step[t]);
      *z += H;
      ++*moves;
    }
  }
  clk_charge(env_counter(env), work + static_cast<uint64_t>(n));
  return finish(0);
}

int heur_improve_solution(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                          MipCallbackData *callback, double *objective) {
  WorkCounter *wc = env_counter(env);
  // 1.
  if (lp_objective_is_zero(lp, wc) || !lp_is_optimal(lp)) return 0;
  const ProblemData *d = problem->data;
  const int m = d->nrows, n = d->ncols;
  if (!mip || !mip->lower_bounds || !mip->upper_bounds || !d->ctype || n == 0) return 0;
  const auto *rbeg = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *rend = static_cast<const int64_t *>(mip->row_end.current);
  const auto *rind = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rval = static_cast<const double *>(mip->row_value.current);
  MipSearchRecord *search = holder ? holder->search : nullptr;
  const double feastol = env->lp_params->eprhs;
  const double inttol = search ? search->integrality_tolerance : env->mip_params->epint;
  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  const double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  Allocator *a = env->allocator;
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  double *s = mem_alloc_n<double>(env, std::max(m, 1));
  double *delta = static_cast<double *>(mem_calloc(a, static_cast<size_t>(std::max(m, 1)), sizeof(double)));
  int *key = mem_alloc_n<int>(env, std::max(n, 1));
  int *bucket_head = mem_alloc_n<int>(env, n + 2);
  int *bucket_next = mem_alloc_n<int>(env, std::max(n, 1));
  int64_t *bucket_nz = static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(n + 2), sizeof(int64_t)));
  int *cand = mem_alloc_n<int>(env, 2 * std::max(n, 1));
  int *cand_type = mem_alloc_n<int>(env, 2 * std::max(n, 1));
  int *counter[2] = {static_cast<int *>(mem_calloc(a, static_cast<size_t>(std::max(n, 1)), sizeof(int))),
                     static_cast<int *>(mem_calloc(a, static_cast<size_t>(std::max(n, 1)), sizeof(int)))};
  int *touched = mem_alloc_n<int>(env, std::max(m, 1) + 2 * std::max(n, 1));
  uint64_t work = 0;
  auto finish = [&](int st) {
    clk_charge(wc, work);
    mem_free(a, &x);
    mem_free(a, &s);
    mem_free(a, &delta);
    mem_free(a, &key);
    mem_free(a, &bucket_head);
    mem_free(a, &bucket_next);
    mem_free(a, &bucket_nz);
    mem_free(a, &cand);
    mem_free(a, &cand_type);
    mem_free(a, &counter[0]);
    mem_free(a, &counter[1]);
    mem_free(a, &touched);
    return st;
  };
  if (!x || !s || !delta || !key || !bucket_head || !bucket_next || !bucket_nz || !cand || !cand_type || !counter[0] ||
      !counter[1] || !touched)
    return finish(VRNERR_NO_MEMORY);
  // 2. The point, its objective and the row slacks.
  double lpz = 0;
  int st = lp_get_objval(env, lp, &lpz);
  if (!st) st = lp_get_x(env, lp, x, 0, n - 1);
  if (!st) st = pre_compute_slack_from_x(env, problem, x, s, 0);
  if (st) return finish(st);
  double z = sigma * lpz;
  for (int i = 0; i < m; ++i)
    if (d->sense[i] == 'G') s[i] = -s[i];
  // 3. Only a point that holds on every row.
  for (int i = 0; i < m; ++i) {
    if (s[i] < -feastol) return finish(0);
    if (d->sense[i] == 'E' && std::fabs(s[i]) > feastol) return finish(0);
  }
  // 4. Unit shifts.
  int64_t moves = 0;
  for (int sweep = 0; sweep < 10; ++sweep) {
    const int64_t before = moves;
    if ((st = heur_shift_with_slack_columns(inttol, feastol, env, d, mip, x, s, &moves, &z))) return finish(st);
    if (moves == before) break;
  }
  // 5. Columns by the signature of their equality rows.
  for (int b = 0; b < n + 2; ++b) bucket_head[b] = -1;
  work += 4 * static_cast<uint64_t>(n + 2);
  for (int j = 0; j < n; ++j) {
    key[j] = 0;
    work += 1;
    if (!is_integer(d->ctype, j)) continue;
    uint32_t sum = 0;
    bool any = false;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      const int r = d->matind[p];
      if (d->sense[r] != 'E') continue;
      any = true;
      const double golden = 1.6180339887 * r;
      sum += static_cast<uint32_t>(std::floor(11.0 * n / (r + 1) + inttol + n * (golden - std::floor(golden))));
    }
    work += 7 + 2 * static_cast<uint64_t>(d->matcnt[j]);
    if (any) key[j] = 1 + static_cast<int>(sum % static_cast<uint32_t>(n));
    bucket_next[j] = bucket_head[key[j]];
    bucket_head[key[j]] = j;
    bucket_nz[key[j]] += d->matcnt[j];
  }
  // Tries the move x_j += dj, x_k += sk on the rows of both columns.
  int ntouched = 0;
  auto try_move = [&](int j, double dj, int k, double sk) {
    ntouched = 0;
    for (int col : {j, k}) {
      if (col < 0) continue;
      const double step = col == j ? dj : sk;
      if (step == 0) continue;
      for (int64_t p = d->matbeg[col]; p < d->matbeg[col] + d->matcnt[col]; ++p) {
        const int r = d->matind[p];
        if (delta[r] == 0) touched[ntouched++] = r;
        delta[r] += slack_coef(d->sense[r], d->matval[p]) * step;
        if (delta[r] == 0) delta[r] = 1e-300;   // keeps the row listed once
      }
    }
    bool ok = true;
    for (int t = 0; t < ntouched; ++t) {
      const int r = touched[t];
      double dl = delta[r];
      if (std::fabs(dl) < 1e-10) dl = 0;
      const double left = s[r] - dl;
      if (left < -feastol || (d->sense[r] == 'E' && std::fabs(left) > feastol)) ok = false;
    }
    work += 7 * static_cast<uint64_t>(ntouched);
    if (ok) {
      for (int t = 0; t < ntouched; ++t) {
        const int r = touched[t];
        s[r] -= std::fabs(delta[r]) < 1e-10 ? 0 : delta[r];
      }
      work += 3 * static_cast<uint64_t>(ntouched);
      x[j] += dj;
      if (k >= 0) x[k] += sk;
    }
    for (int t = 0; t < ntouched; ++t) delta[touched[t]] = 0;
    return ok;
  };
  // 6. The pair passes.
  const int64_t try_cap = 20 * static_cast<int64_t>(n) + 10000;
  int64_t tries = 0;
  int64_t pair_moves = 0;
  for (int pass = 0; pass < 3; ++pass) {
    int64_t pass_moves = 0;
    bool stop = false;
    for (int j = 0; j < n && !stop; ++j) {
      if (!is_integer(d->ctype, j)) continue;
      work += 3;
      const double cj = sigma * d->obj[j];
      double dj = 0;
      if (cj < 0 && x[j] < ub[j] - inttol) dj = 1;
      else if (cj >= 0 && x[j] > lb[j] + inttol) dj = -1;
      else continue;
      work += 2;
      // Candidate partners.
      int nc = 0;
      int repair_rows = 0;
      int ncounted = 0;   // columns whose counters were raised
      if (key[j] != 0 && bucket_nz[key[j]] <= 10000) {
        for (int k = bucket_head[key[j]]; k >= 0; k = bucket_next[k]) {
          work += 1;
          if (k == j) continue;
          cand[nc] = k;
          cand_type[nc++] = k > j ? 1 : 0;
          work += 2;
        }
      } else {
        int64_t total = 0;
        bool first_done = false;
        int first_count = 0;
        for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
          const int r = d->matind[p];
          const char sense = d->sense[r];
          const double ar = d->matval[p];
          work += 5;
          if (std::fabs(dj * ar) <= 1e-10) continue;
          const double delta_r = slack_coef(sense, dj * ar);
          const double v = delta_r - s[r];
          if (sense != 'E' && v <= feastol) continue;
          ++repair_rows;
          work += 2;
          total += rbeg && rend ? rend[r] - rbeg[r] : 0;
          if (total > 5000 || !rbeg) break;
          for (int64_t q = rbeg[r]; q < rend[r]; ++q) {
            const int k = rind[q];
            if (k == j || k >= n || !is_integer(d->ctype, k)) continue;
            work += 6;
            const double s0 = sigma * d->obj[k] < 0 ? -1.0 : 1.0;
            const double e = slack_coef(sense, s0 * rval[q]);
            const bool type0 = sense == 'E' ? std::fabs(delta_r + e) < feastol : v + e < feastol;
            const bool type2 = k > j && (sense == 'E' ? std::fabs(delta_r - e) < feastol : v - e < feastol);
            for (int t : {0, 2}) {
              if (!(t == 0 ? type0 : type2)) continue;
              if (!first_done) {
                cand[nc] = k;
                cand_type[nc++] = t;
              }
              int &c = counter[t == 0 ? 0 : 1][k];
              if (c == 0) touched[ncounted++] = k;
              ++c;
            }
          }
          if (!first_done) {
            first_done = true;
            first_count = nc;
            if (first_count <= 10) break;
          }
        }
        if (repair_rows == 0) {
          if (dj * cj < -1e-10) {
            cand[nc] = j;
            cand_type[nc++] = 3;
          }
        } else {
          // Only the candidates that repair every repair row seen.
          for (int t = 0; t < nc;) {
            const int c = counter[cand_type[t] == 0 ? 0 : 1][cand[t]];
            work += 4;
            if (c != repair_rows) {
              cand[t] = cand[nc - 1];
              cand_type[t] = cand_type[nc - 1];
              --nc;
            } else {
              ++t;
            }
          }
          if (nc > 10) {
            int64_t len = 0;
            int keep = 0;
            while (keep < nc && len + d->matcnt[cand[keep]] <= 5000) len += d->matcnt[cand[keep++]];
            work += 3 * static_cast<uint64_t>(keep);
            nc = keep;
          }
        }
        for (int t = 0; t < ncounted; ++t) counter[0][touched[t]] = counter[1][touched[t]] = 0;
      }
      // The moves, first feasible one applied.
      for (int t = 0; t < nc; ++t) {
        ++tries;
        work += 4;
        const int k = cand[t], type = cand_type[t];
        if (type == 3) {
          if (try_move(j, dj, -1, 0)) {
            z += sigma * dj * d->obj[j];
            ++pass_moves;
            break;
          }
          continue;
        }
        const double s0 = sigma * d->obj[k] < 0 ? -1.0 : 1.0;
        bool applied = false;
        for (double sk : {s0, -s0}) {
          if (sk == s0 && type == 2) continue;
          if (sk == -s0 && type == 0) continue;
          if (!((dj * d->obj[j] + sk * d->obj[k]) * sigma <= -1e-10)) continue;
          if (!(lb[k] <= x[k] + sk + inttol && x[k] + sk - inttol <= ub[k])) continue;
          if (try_move(j, dj, k, sk)) {
            z += sigma * (dj * d->obj[j] + sk * d->obj[k]);
            ++pass_moves;
            applied = true;
            break;
          }
        }
        if (applied) break;
      }
      if ((pass_moves == 0 && pair_moves == 0 && tries > try_cap) || tries > 4 * try_cap) stop = true;
    }
    work += 3 * static_cast<uint64_t>(n);
    pair_moves += pass_moves;
    if (pass_moves == 0) break;
  }
  // 7. Fixed at the improved point and solved again.
  if ((moves == 0 && pair_moves == 0) || !(z < mip_get_cutoff(env, mip->incumbent)) || !search) return finish(0);
  int count = 0;
  int32_t *cols = reinterpret_cast<int32_t *>(cand);
  char *senses = reinterpret_cast<char *>(cand_type);
  for (int j = 0; j < n; ++j) {
    if (!is_integer(d->ctype, j)) continue;
    cols[count] = j;
    x[count] = std::floor(x[j] + inttol);
    senses[count++] = 'B';
  }
  if ((st = mip_apply_bound_changes(env, lp, count, cols, senses, x, nullptr, nullptr, nullptr))) return finish(st);
  double value = 0;
  st = mip_solve_node_lp(env, mip, lp, holder, callback, d->ctype, search->node_algorithm, nullptr, nullptr, nullptr,
                         &value, search->lp_x);
  if (!st && objective) *objective = value;
  return finish(st);
}
