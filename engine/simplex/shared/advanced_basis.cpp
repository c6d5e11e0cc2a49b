// advanced_basis: the advanced basis from the statuses stored in the problem's start.
//
// Every stored status is tested against the current bounds (the problem may
// have changed since it was stored), at most m columns become basic, equality
// rows stored basic get artificial columns, a short basis keeps its
// independent columns and is completed by the triangular crash over the other
// columns in bucket order, then by artificial columns, and the basis is
// factored, with safer thresholds when
// the stored basis was inconsistent or the factorization failed.  With a
// primal start for the primal simplex, a column the basis leaves out keeps
// its start value as a superbasic where that lies inside its bounds.
#include <algorithm>
#include <cmath>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/advanced_basis.h"
#include "simplex/shared/starting_basis.h"
#include "simplex/shared/factor_repair.h"

namespace {

// The stored status s applied to column j where it fits the current bounds.
void apply_status(const ProblemData *d, int j, int s, int m, int *nb, bool *inconsistent, bool mark,
                  int32_t *status) {
  opt_slack_status(d, j, status);
  double l = d->lb[j], u = d->ub[j];
  if (s == 0 && l > -kInf) {
    status[j] = 0;
  } else if (s == 1) {
    if (*nb < m) {
      status[j] = 1;
      *nb += 1;
    } else if (mark) {
      *inconsistent = true;
    }
  } else if (s == 2 && u < kInf) {
    status[j] = 2;
  } else if (s == 3 && l <= -kInf && u >= kInf) {
    status[j] = 3;
  }
}

// The completion's candidates: every column below the artificial ones that
// is not basic, in the four buckets of the crash builders (0 free, 1 and 2 by
// the side of zero of the finite bound, logical columns in bucket 2, 3 boxed),
// each sorted by its bound term plus the objective term of CRAIND.  The count
// of candidates, or -1 when memory ran out.
int order_candidates(Environment *env, vrnlp *lp, const int32_t *status, int *cand, double *key) {
  const ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  const int f = d->ncols_ext, e = d->nlogical_end;
  auto bucket = [&](int j) { return j >= f ? 2 : opt_crash_bound_bucket(d, j); };
  int size[4] = {0, 0, 0, 0};
  for (int j = 0; j < e; ++j)
    if (status[j] != 1) ++size[bucket(j)];
  int start[5] = {0, size[0], size[0] + size[1], size[0] + size[1] + size[2], size[0] + size[1] + size[2] + size[3]};
  int pos[4] = {start[0], start[1], start[2], start[3]};
  const int craind = env->lp_params->craind;
  double M = 0;
  if (craind != 0)
    for (int j = 0; j < f; ++j)
      if (status[j] != 1) M = std::max(M, std::fabs(d->obj[j]));
  const double w = craind != 0 && M > 1e-10 ? (craind == 1 ? 1.0 : -1.0) * d->objsen / (100 * M) : 0.0;
  for (int j = 0; j < e; ++j) {
    if (status[j] == 1) continue;
    const int b = bucket(j);
    const int p = pos[b]++;
    cand[p] = j;
    double k = 0;
    if (j < f) {
      const double l = d->lb[j], u = d->ub[j];
      if (b == 1 || b == 2) k = l > -kInf ? l : -u;
      if (b == 3) k = l - u;
      k += w * d->obj[j];
    }
    key[p] = k;
  }
  clk_charge(wc, 4 * static_cast<uint64_t>(e));
  const int count = start[4];
  int longest = 0;
  for (int b = 0; b < 4; ++b) longest = std::max(longest, size[b]);
  if (longest < 2) return count;
  int *idx = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(longest)));
  int *cc = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(longest)));
  double *kk = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(longest)));
  int result = count;
  if (!idx || !cc || !kk) {
    result = -1;
  } else {
    for (int b = 0; b < 4; ++b) {
      const int s0 = start[b], len = size[b];
      if (len < 2) continue;
      opt_sort_crash_bucket(len, cand + s0, key + s0, idx, cc, kk, wc);
    }
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&idx));
  mem_free(env->allocator, reinterpret_cast<void **>(&cc));
  mem_free(env->allocator, reinterpret_cast<void **>(&kk));
  return result;
}

int failed(Environment *env, int st) {
  msg_printf(env, env->channel_ptr[1], "Advanced basis not built.\n");
  return st;
}

}  // namespace

int opt_build_advanced_basis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  BasisHeader *bh = lp->basis_header;
  WorkCounter *wc = env_counter(env);
  if (!sr || !sr->cstat || !sr->rstat) return ISTAT_NO_START_BASIS;
  const int m = d->nrows, nu = d->ncols, f = d->ncols_ext, e = d->nlogical_end;
  int nb = 0;
  bool inconsistent = false, changed = false, completed = false;
  // Problem columns.
  for (int j = 0; j < nu; ++j) apply_status(d, j, sr->cstat[j], m, &nb, &inconsistent, true, status);
  clk_charge(wc, 3 * static_cast<uint64_t>(nu));
  // Basic columns and basic rows must add up to m.
  if (!inconsistent) {
    int rows = 0;
    for (int i = 0; i < m; ++i) rows += sr->rstat[i] == 1;
    clk_charge(wc, static_cast<uint64_t>(m));
    if (nb + rows != m) inconsistent = true;
  }
  // Thresholds of the factorizations of this call.
  double mk = bh->markowitz, tol = bh->singtol;
  if (inconsistent) {
    mk = std::max(0.1, mk);
    tol = std::max(0.01, tol);
  }
  // Range columns take the status of their row.
  for (int j = nu; j < f; ++j) {
    int r = d->matind[d->matbeg[j]];
    apply_status(d, j, sr->rstat[r], m, &nb, &inconsistent, false, status);
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(f - nu));
  // Logical and artificial columns at their lower bound, then the
  // logical columns of the rows stored basic.
  for (int j = f; j < d->ncols_total; ++j) status[j] = 0;
  clk_charge(wc, static_cast<uint64_t>(d->ncols_total - f));
  int scanned = 0;
  for (int j = f; j < e && nb < m; ++j, ++scanned)
    if (sr->rstat[d->slackrow[j - f]] == 1) {
      status[j] = 1;
      ++nb;
    }
  clk_charge(wc, 2 * static_cast<uint64_t>(scanned));
  // The head in index order.
  nb = 0;
  for (int j = 0; j < e; ++j)
    if (status[j] == 1) head[nb++] = j;
  clk_charge(wc, static_cast<uint64_t>(e));
  lp_remove_artificial_columns(lp);
  // Equality rows stored basic get an artificial basic column.
  for (int i = 0; i < m && nb < m; ++i) {
    if (d->sense[i] != 'E' || sr->rstat[i] != 1) continue;
    int a = lp_add_artificial_column(lp, i);
    if (a < 0) break;
    status[a] = 1;
    head[nb++] = a;
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(m));
  // Completion: the head columns that are independent stay, the
  // triangular crash adds columns over the rows they leave uncovered, in
  // bucket order, and artificial columns close the rows left.
  if (nb < m) {
    completed = true;
    const size_t me = static_cast<size_t>(m > 0 ? m : 1), ee = static_cast<size_t>(e > 0 ? e : 1);
    int *acc = static_cast<int *>(mem_calloc(env->allocator, me, sizeof(int)));
    int *rowf = static_cast<int *>(mem_calloc(env->allocator, me, sizeof(int)));
    CrashRowRecord *rows = static_cast<CrashRowRecord *>(mem_calloc(env->allocator, me, sizeof(CrashRowRecord)));
    int *excluded = static_cast<int *>(mem_calloc(env->allocator, ee, sizeof(int)));
    int *cand = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * ee));
    double *key = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * ee));
    auto release = [&]() {
      mem_free(env->allocator, reinterpret_cast<void **>(&acc));
      mem_free(env->allocator, reinterpret_cast<void **>(&rowf));
      mem_free(env->allocator, reinterpret_cast<void **>(&rows));
      mem_free(env->allocator, reinterpret_cast<void **>(&excluded));
      mem_free(env->allocator, reinterpret_cast<void **>(&cand));
      mem_free(env->allocator, reinterpret_cast<void **>(&key));
    };
    if (!acc || !rowf || !rows || !excluded || !cand || !key) {
      release();
      return failed(env, 1001);
    }
    int st = nb > 0 ? lu_factor_columns_partial_of_variant(env, lp, nb, head, acc, rowf, mk, tol, nullptr) : 0;
    if (st != 0 && st != ISTAT_BASIS_REPAIRED) {
      release();
      return failed(env, ISTAT_NO_START_BASIS);
    }
    for (int i = 0; i < m; ++i) rows[i] = CrashRowRecord{1.0, 0, rowf[i] ? 1 : 0};
    int kept = 0;
    uint64_t work = 4 * static_cast<uint64_t>(nb) + 2 * static_cast<uint64_t>(m);
    for (int k = 0; k < nb; ++k) {
      int j = head[k];
      if (acc[k]) {
        head[kept++] = j;
        if (j < f) {
          for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) rows[d->matind[q]].touch_count += 1;
          work += 2 * static_cast<uint64_t>(d->matcnt[j]);
        } else if (j < e) {
          const int r = d->slackrow[j - f];
          rows[r].pivot_threshold = 1e75;
          rows[r].touch_count += 1;
        }
      } else {
        if (j < f)
          opt_slack_status(d, j, status);
        else
          status[j] = 0;
        if (j < e) excluded[j] = 1;
        changed = true;
      }
    }
    clk_charge(wc, work);
    nb = kept;
    const int count = order_candidates(env, lp, status, cand, key);
    if (count < 0) {
      release();
      return failed(env, 1001);
    }
    opt_triangular_crash(lp, status, head, &nb, cand, count, rows, excluded, wc);
    // Rows still uncovered: an artificial column each, while the logical and
    // the added artificial columns stay below m.
    int logicals = 0;
    for (int k = 0; k < nb; ++k) logicals += head[k] >= f;
    for (int i = 0; i < m && nb < m && logicals < m; ++i) {
      if (rows[i].covered) continue;
      int a = lp_add_artificial_column(lp, i);
      if (a < 0) break;
      status[a] = 1;
      head[nb++] = a;
      rows[i].covered = 1;
      ++logicals;
    }
    clk_charge(wc, 2 * static_cast<uint64_t>(m) + static_cast<uint64_t>(nb));
    release();
  }
  if (nb < m) return failed(env, ISTAT_NO_START_BASIS);
  // Factorization.
  int st = spx_factor_basis(env, lp, &mk, 0, nullptr, tol);
  if (st) changed = true;
  if (!inconsistent && !completed && st == 0) bh->markowitz = mk;
  if (((st == ISTAT_BASIS_REPAIRED && !inconsistent) || st == 1256) && (mk < 0.1 || tol < 0.01)) {
    mk = std::max(0.1, mk);
    tol = std::max(0.01, tol);
    st = spx_factor_basis(env, lp, &mk, 0, nullptr, tol);
    if (st) return failed(env, st);
  }
  if (sr->x && sr->rowact && lp_solved_by_primal(lp)) {
    // A primal start for the primal simplex: a column that the stored
    // statuses and the basis built disagree on keeps its start value where
    // that lies inside its bounds, as a superbasic, so that the first basic
    // solution stays near the start.
    constexpr double kTol = 1e-13;
    for (int j = 0; j < f; ++j) {
      const int u = j < nu ? sr->cstat[j] : sr->rstat[d->matind[d->matbeg[j]]];
      if (bh->colmark[j] == 2 || status[j] == 1 || status[j] == u) continue;
      const double x = j < nu ? sr->x[j] : sr->rowact[d->matind[d->matbeg[j]]];
      const double l = d->lb[j], ub = d->ub[j];
      if (u == 1) {
        if (l + kTol < x && x < ub - kTol) status[j] = 3;
        else status[j] = ub - x <= x - l ? 2 : 0;
      } else if (u == 0) {
        if (l > -kInf) status[j] = 0;
        else if (x < ub - kTol) status[j] = 3;
      } else if (u == 2) {
        if (ub < kInf) status[j] = 2;
        else if (x > l + kTol) status[j] = 3;
      } else if (u == 3) {
        status[j] = 3;
      }
    }
    for (int j = f; j < e; ++j) {
      if (status[j] == 1) continue;
      const int r = d->slackrow[j - f], u = sr->rstat[r];
      if (u != status[j] && (u == 3 || sr->rowact[r] > kTol)) status[j] = 3;
    }
    clk_charge(wc, 4 * static_cast<uint64_t>(f) + 3 * static_cast<uint64_t>(e - f));
    if (opt_build_primal_superbasic_list(env, lp) != 0) {
      // Without the list the superbasics go back to a bound.
      for (int j = 0; j < e; ++j) {
        if (status[j] != 3) continue;
        if (j < f) opt_slack_status(d, j, status);
        else status[j] = 0;
      }
    }
  } else if (changed) {
    // Bound statuses restored where the basis changed.
    for (int j = 0; j < f; ++j) {
      if (bh->colmark[j] == 2 || status[j] == 1) continue;
      int u = j < nu ? sr->cstat[j] : sr->rstat[d->matind[d->matbeg[j]]];
      if (u == status[j]) continue;
      if (u == 0 && d->lb[j] > -kInf) status[j] = 0;
      else if (u == 2 && d->ub[j] < kInf) status[j] = 2;
    }
    clk_charge(wc, 4 * static_cast<uint64_t>(f));
  }
  return 0;
}

// ===========================================================================
// Bases from start values.
//
// The candidate columns are the ones the start places away from their bounds
// (primal) or at a zero reduced cost (dual), both measured against the
// residuals of the start itself; the basis-choosing factorization picks m of
// them, completing with logical or artificial columns, and drops unstable
// problem columns while the basis is badly conditioned.  A threshold search
// then decides which nonbasic columns stay strictly inside their bounds at
// their start values (primal superbasics) or which basic columns keep the
// start's nonzero reduced cost (dual superbasics), so that the basic solution
// comes as near feasibility as the start allows.  A failure drops the start,
// says so and lets the dispatcher go on to the next starting basis.

#include <cstring>

#include "simplex/shared/advanced_basis.h"
#include "simplex/dual/services.h"
#include "simplex/dual/driver.h"
#include "simplex/shared/perturbation.h"
#include "simplex/primal/state.h"

namespace {

constexpr double kHuge = 1e75;

// Start value of a column of the column space: its own for a problem column,
// its row's value for a range or logical column, 0 for an artificial one.
double start_value(const ProblemData *d, const StartRecord *sr, int j) {
  if (j < d->ncols) return sr->x[j];
  if (j < d->ncols_ext) return sr->rowact[d->matind[d->matbeg[j]]];
  if (j < d->nlogical_end) return sr->rowact[d->slackrow[j - d->ncols_ext]];
  return 0.0;
}

// Start reduced cost of a column: its own for a problem column, minus its
// coefficient times the row's dual for the other columns.
double start_reduced_cost(const ProblemData *d, const StartRecord *sr, int j) {
  if (j < d->ncols) return sr->dj[j];
  if (j < d->ncols_ext) {
    int64_t p = d->matbeg[j];
    return -d->matval[p] * sr->pi[d->matind[p]];
  }
  int k = j - d->ncols_ext;
  return -d->slackcoef[k] * sr->pi[d->slackrow[k]];
}

bool is_fixed(const vrnlp *lp, int j) {
  const BasisHeader *bh = lp->basis_header;
  return j < lp->data->ncols_ext && bh && bh->colmark && bh->colmark[j] == 2;
}

// Distance of the start value to the nearer finite bound (never negative):
// 1e20 for a free column, 0 for a fixed one, |x_r| for a logical column.
double start_distance(const vrnlp *lp, const StartRecord *sr, int j) {
  const ProblemData *d = lp->data;
  double x = start_value(d, sr, j);
  if (j >= d->ncols_ext) return std::fabs(x);
  if (is_fixed(lp, j)) return 0.0;
  double l = d->lb[j], u = d->ub[j];
  if (l <= -kInf && u >= kInf) return 1e20;
  double a = l > -kInf ? x - l : 1e20, b = u < kInf ? u - x : 1e20;
  return std::max(0.0, std::min(a, b));
}

double start_abs_reduced_cost(const vrnlp *lp, const StartRecord *sr, int j) {
  if (j < lp->data->ncols && is_fixed(lp, j)) return 0.0;
  return std::fabs(start_reduced_cost(lp->data, sr, j));
}

// The row of a range or logical column, -1 for a problem column.
int column_row(const ProblemData *d, int j) {
  if (j < d->ncols) return -1;
  if (j < d->ncols_ext) return d->matind[d->matbeg[j]];
  return d->slackrow[j - d->ncols_ext];
}

int superbasis_failed(Environment *env, vrnlp *lp, bool primal, int st) {
  SolutionInfo *si = lp->solinfo;
  lp_free_start_record(env, lp);
  if (si) spx_superbasic_clear(primal ? &si->primal_superbasics : &si->dual_superbasics, env_counter(env));
  msg_printf(env, env->channel_ptr[1], primal ? "Primal superbasis not built.\n" : "Dual superbasis not built.\n");
  return st;
}

// Tolerances of the candidate lists.
struct StartTolerances {
  double eps_p, eps_d, t0;
};

// The two candidate lists and the weights of the candidate factorization:
// with both starts the columns whose value-to-reduced-cost ratio exceeds 1.5,
// those off their bounds first; with one start the columns off their bounds
// (primal) or at a zero reduced cost (dual).  The row and column values are
// the same ratios (a missing start counting as zero).
void candidate_lists(vrnlp *lp, bool primal, const StartTolerances &t, int *list, int *count, int *list2,
                     int *count2, double *row_values, double *col_values, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  const int m = d->nrows, e = d->nlogical_end;
  const bool hp = lp_has_primal_start(lp), hd = lp_has_dual_start(lp), both = hp && hd;
  *count = *count2 = 0;
  // A row prefers its range or logical column when the primal start puts that
  // column away from its bound; a row without one never prefers its
  // artificial, and without a primal start no row is given its logical
  // column in advance (on a degenerate optimum the logical columns of zero
  // dual need not fit together with the other columns of zero reduced cost).
  for (int i = 0; i < m; ++i) row_values[i] = 0.0;
  for (int j = 0; j < e; ++j) {
    const double delta = hp ? start_distance(lp, sr, j) : 0.0;
    // A fixed column counts with its own start reduced cost: basic, a fixed
    // column with a nonzero one would carry it as a dual superbasic and take
    // the place of a column of zero reduced cost.
    const double dj = hd ? std::fabs(start_reduced_cost(lp->data, sr, j)) : 0.0;
    const double rho = (delta + t.eps_p) / (dj + t.eps_d);
    col_values[j] = rho;
    if (hp && j >= d->ncols) row_values[column_row(d, j)] = rho;
    if (both) {
      if (rho > 1.5) {
        if (delta > t.eps_p)
          list[(*count)++] = j;
        else
          list2[(*count2)++] = j;
      }
    } else if (primal ? delta > t.eps_p : dj < t.eps_d) {
      list[(*count)++] = j;
    }
  }
  clk_charge(wc, 7 * static_cast<uint64_t>(e) + static_cast<uint64_t>(m));
}


}  // namespace

int opt_build_primal_superbasic_list(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  spx_superbasic_clear(&si->primal_superbasics, wc);
  if (!sr || !sr->x || !sr->rowact) return 0;
  const double eprhs = env->lp_params->eprhs;
  int32_t *status = si->cstat;
  const int nu = d->ncols, e = d->nlogical_end;
  for (int j = 0; j < nu; ++j) {
    if (status[j] != 3) continue;
    const double x = sr->x[j], l = d->lb[j], u = d->ub[j];
    const bool free_col = l <= -kInf && u >= kInf;
    if (free_col && std::fabs(x) <= eprhs) continue;
    double v = x;
    if (std::fabs(x) > 1e17) {
      if (l >= 0) {
        status[j] = 0;
        continue;
      }
      if (u <= 0) {
        status[j] = 2;
        continue;
      }
      v = 0.0;
    }
    int st = spx_superbasic_set(env, &si->primal_superbasics, j, v);
    if (st) return st;
  }
  for (int j = nu; j < e; ++j) {
    if (status[j] != 3) continue;
    const double x = start_value(d, sr, j);
    if (std::fabs(x) > 1e17) continue;
    int st = spx_superbasic_set(env, &si->primal_superbasics, j, x);
    if (st) return st;
  }
  clk_charge(wc, 2 * static_cast<uint64_t>(e));
  return 0;
}

int opt_primal_start_residual(Environment *env, vrnlp *lp, double *residual, double *violation) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  WorkCounter *wc = env_counter(env);
  const int m = d->nrows, f = d->ncols_ext;
  double *act = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(m > 0 ? m : 1), sizeof(double)));
  if (!act) return 1001;
  uint64_t work = 2 * static_cast<uint64_t>(m);
  double v = 0;
  for (int j = 0; j < f; ++j) {
    // A fixed column stands at its working bound (0 once the simplex has
    // moved fixed columns into the right-hand side).
    const double x = is_fixed(lp, j) ? d->lb[j] : start_value(d, sr, j);
    if (!is_fixed(lp, j)) {
      if (d->lb[j] > -kInf && x < d->lb[j]) v += d->lb[j] - x;
      if (d->ub[j] < kInf && x > d->ub[j]) v += x - d->ub[j];
    }
    if (x == 0) continue;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) act[d->matind[q]] += d->matval[q] * x;
    work += 3 * static_cast<uint64_t>(d->matcnt[j]) + 2;
  }
  double r = 0;
  for (int i = 0; i < m; ++i) {
    const char s = d->sense[i];
    const double xr = sr->rowact[i];
    const double sigma = s == 'L' ? 1.0 : s == 'G' ? -1.0 : 0.0;
    r += std::fabs(d->rhs[i] - act[i] - sigma * xr);
    if ((s == 'L' || s == 'G') && xr < 0) v -= xr;
  }
  clk_charge(wc, work + 3 * static_cast<uint64_t>(m));
  mem_free(env->allocator, reinterpret_cast<void **>(&act));
  *residual = r;
  *violation = v;
  return 0;
}

void opt_dual_start_residual(vrnlp *lp, double *residual, double *infeasibility, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  const int nu = d->ncols, f = d->ncols_ext, e = d->nlogical_end;
  uint64_t work = 0;
  double r = 0, v = 0;
  for (int j = 0; j < nu; ++j) {
    work += 2;
    if (is_fixed(lp, j)) continue;
    double dot = 0;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) dot += sr->pi[d->matind[q]] * d->matval[q];
    work += 3 * static_cast<uint64_t>(d->matcnt[j]);
    r += std::fabs(sr->dj[j] - d->objsen * d->obj[j] + dot);
  }
  for (int j = 0; j < e; ++j) {
    const double dj = start_reduced_cost(d, sr, j);
    if (j >= f) {
      if (dj < 0) v -= dj;
      continue;
    }
    const bool lf = d->lb[j] > -kInf, uf = d->ub[j] < kInf;
    if (lf && !uf && dj < 0) v -= dj;
    if (!lf && uf && dj > 0) v += dj;
    if (!lf && !uf) v += std::fabs(dj);
  }
  clk_charge(counter, work + 2 * static_cast<uint64_t>(e));
  *residual = r;
  *infeasibility = v;
}

void opt_start_distances(vrnlp *lp, double *row_values, double *row_duals, double *distances, double *reduced,
                         WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  const int m = d->nrows, e = d->nlogical_end;
  for (int i = 0; i < m; ++i) row_values[i] = row_duals[i] = 0.0;
  for (int j = 0; j < e; ++j) {
    distances[j] = start_distance(lp, sr, j);
    reduced[j] = start_abs_reduced_cost(lp, sr, j);
    const int r = column_row(d, j);
    if (r >= 0) {
      row_values[r] = distances[j];
      row_duals[r] = reduced[j];
    }
  }
  clk_charge(counter, 5 * static_cast<uint64_t>(e) + 2 * static_cast<uint64_t>(m));
}

void opt_start_ratios(vrnlp *lp, double *ratios, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  const int m = d->nrows, e = d->nlogical_end;
  for (int i = 0; i < m; ++i) ratios[e + i] = 0.0;
  for (int j = 0; j < e; ++j) {
    const double delta = start_distance(lp, sr, j), dj = start_abs_reduced_cost(lp, sr, j);
    const double rho = delta == 0 ? 0.0 : dj == 0 ? kHuge : delta / dj;
    ratios[j] = rho;
    const int r = column_row(d, j);
    if (r >= 0) ratios[e + r] = rho;
  }
  clk_charge(counter, 5 * static_cast<uint64_t>(e) + static_cast<uint64_t>(m));
}

void opt_start_reduced_costs(vrnlp *lp, double *values, WorkCounter *counter) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  const int t = d->ncols_total;
  for (int j = 0; j < t; ++j) values[j] = start_reduced_cost(d, sr, j);
  clk_charge(counter, 2 * static_cast<uint64_t>(t));
}

int opt_factor_candidate_basis(Environment *env, vrnlp *lp, int *count, int *list, int count2, int *list2, double t0,
                               const double *row_values, double *col_values) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, nu = d->ncols, f = d->ncols_ext, e = d->nlogical_end;
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  int32_t *status = si->cstat;
  const PrimalState *ps = lp->primal_state;
  const double *lo = ps ? ps->lower : d->lb, *up = ps ? ps->upper : d->ub;
  // No column arrives basic.
  for (int j = 0; j < e; ++j) {
    if (status[j] != 1) continue;
    if (j >= f) {
      status[j] = 0;
    } else {
      const bool lf = lo[j] > -kInf, uf = up[j] < kInf;
      status[j] = lf && !uf ? 0 : !lf && uf ? 2 : !lf && !uf ? 3 : 0;
    }
  }
  const size_t cap = static_cast<size_t>(f) + static_cast<size_t>(d->rowspace) + 1;
  double *w = mem_alloc_n<double>(env, static_cast<int64_t>(cap));
  int *mark = static_cast<int *>(mem_calloc(env->allocator, cap, sizeof(int)));
  double *key = mem_alloc_n<double>(env, m);
  int *pos = mem_alloc_n<int>(env, m);
  int st = 0;
  if (!w || !mark || !key || !pos) st = 1001;
  if (!st) {
    for (size_t j = 0; j < cap; ++j) w[j] = 1.0;
    clk_charge(wc, 2 * static_cast<uint64_t>(e) + cap);
    double mu = 0.01, t2 = 1e-4;
    const double K = std::max(1e8, 1e10 / std::max(t0, 1e-6));
    int first = 1;
    const bool empty_on_entry = *count == 0;
    for (;;) {
      // Duplicates of the second list and its columns already in the first.
      for (int k = 0; k < *count; ++k) mark[list[k]] = 1;
      int n2 = 0;
      for (int k = 0; k < count2; ++k) {
        const int j = list2[k];
        if (mark[j]) continue;
        mark[j] = 1;
        list2[n2++] = j;
      }
      for (int k = 0; k < *count; ++k) mark[list[k]] = 0;
      for (int k = 0; k < n2; ++k) mark[list2[k]] = 0;
      clk_charge(wc, 2 * static_cast<uint64_t>(*count) + 3 * static_cast<uint64_t>(count2));
      count2 = n2;
      int pivots = 0;
      LuReport report{};
      st = lu_factor_candidate_basis(env, lp, count, list, &count2, list2, 1.5, t2, 0.0, 0, nullptr, w, &pivots,
                                     row_values, col_values, &mu, 0, nullptr, first, &report);
      spx_follow_lu_report(env, lp, &report);
      if (st == ISTAT_BASIS_REPAIRED) st = 0;
      if (st) break;
      if (*count < m) {
        st = ISTAT_NO_START_BASIS;
        break;
      }
      *count = m;
      double kappa = 0;
      st = lu_estimate_condition_of_variant(env, lp, &kappa, 1e16);
      if (st) break;
      int problem_cols = 0;
      for (int k = 0; k < m; ++k) problem_cols += list[k] < nu;
      if (kappa <= K || problem_cols == 0 || (first && empty_on_entry)) break;
      // Unstable problem columns leave: by growth (the triangular pivots
      // last), the longer columns first on ties.
      const int P = lu_count_triangular_pivots_of_variant(lp->factor);
      for (int k = 0; k < m; ++k) {
        const int j = list[k];
        const double len = j < f ? static_cast<double>(d->matcnt[j]) : 1.0;
        const double wj = j < static_cast<int>(cap) ? w[j] : 1.0;
        key[k] = len * 1e-13 + wj;
        if (k < P) key[k] = -key[k];
        pos[k] = k;
      }
      util_sort_double_int_desc(m, key, pos, wc);
      const int target = static_cast<int>(0.9 * problem_cols);
      int left = problem_cols;
      for (int k = 0; k < m && left > target && key[k] > 0; ++k) {
        const int j = list[pos[k]];
        if (j >= nu) continue;
        w[j] = kHuge;
        mark[j] = 2;
        --left;
      }
      for (int k = m - 1; k >= 0 && left > target && key[k] < 0; --k) {
        const int j = list[pos[k]];
        if (j >= nu || mark[j] == 2) continue;
        w[j] = kHuge;
        mark[j] = 2;
        --left;
      }
      int kept = 0;
      for (int k = 0; k < m; ++k) {
        const int j = list[k];
        if (j >= e) continue;  // artificial columns are made again as needed
        if (mark[j] == 2) {
          mark[j] = 0;
          continue;
        }
        list[kept++] = j;
      }
      clk_charge(wc, 6 * static_cast<uint64_t>(m));
      *count = kept;
      count2 = 0;
      t2 = std::max(0.01, 10 * t2);
      mu = std::max(0.4, 1.5 * mu);
      first = 0;
    }
  }
  mem_free_ptr(env->allocator, &w);
  mem_free_ptr(env->allocator, &mark);
  mem_free_ptr(env->allocator, &key);
  mem_free_ptr(env->allocator, &pos);
  return st;
}

int opt_factor_slack_basis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head) {
  const ProblemData *d = lp->data;
  BasisHeader *bh = lp->basis_header;
  WorkCounter *wc = env_counter(env);
  const int m = d->nrows, f = d->ncols_ext, e = d->nlogical_end;
  for (int j = 0; j < e; ++j) status[j] = 0;
  lp_remove_artificial_columns(lp);
  int *logical = mem_alloc_n<int>(env, m);
  if (!logical) return 1001;
  for (int i = 0; i < m; ++i) logical[i] = -1;
  for (int j = f; j < e; ++j) logical[d->slackrow[j - f]] = j;
  int st = 0;
  for (int i = 0; i < m && !st; ++i) {
    int j = logical[i];
    if (j < 0 || (d->sense[i] != 'L' && d->sense[i] != 'G')) j = lp_add_artificial_column(lp, i);
    if (j < 0) st = 1001;
    else head[i] = j;
  }
  mem_free_ptr(env->allocator, &logical);
  clk_charge(wc, static_cast<uint64_t>(e) + 3 * static_cast<uint64_t>(m));
  if (st) return st;
  if (lp->solinfo && lp->solinfo->head != head)
    std::memcpy(lp->solinfo->head, head, sizeof(int32_t) * static_cast<size_t>(m));
  double mk = bh->markowitz;
  st = spx_factor_basis(env, lp, &mk, 1, nullptr, bh->singtol);
  if (st == ISTAT_BASIS_REPAIRED) st = 0;
  if (st) return st;
  bh->markowitz = mk;
  for (int i = 0; i < m; ++i) status[lp->solinfo->head[i]] = 1;
  if (lp->solinfo->head != head)
    std::memcpy(head, lp->solinfo->head, sizeof(int32_t) * static_cast<size_t>(m));
  return 0;
}

int opt_set_primal_superbasics(Environment *env, vrnlp *lp, int *feasible, double *measure, const double *weights,
                               double threshold) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  const PrimalState *ps = lp->primal_state;
  const int m = d->nrows, f = d->ncols_ext, e = d->nlogical_end;
  const double tol = ps && ps->feas_tol > 0 ? ps->feas_tol : env->lp_params->eprhs;
  int32_t *status = si->cstat;
  *feasible = 1;
  *measure = kHuge;
  for (int j = 0; j < e; ++j) {
    if (status[j] == 1) continue;
    const double x = start_value(d, sr, j);
    if (j >= f) {
      status[j] = weights[j] > threshold && x > tol ? 3 : 0;
      continue;
    }
    if (is_fixed(lp, j)) {
      status[j] = 0;
      continue;
    }
    const double l = d->lb[j], u = d->ub[j];
    const bool lf = l > -kInf, uf = u < kInf;
    if ((!lf && !uf) || (weights[j] > threshold && start_distance(lp, sr, j) > tol))
      status[j] = 3;
    else
      status[j] = !uf || (lf && x - l < u - x) ? 0 : 2;
  }
  clk_charge(wc, 4 * static_cast<uint64_t>(e));
  int st = opt_build_primal_superbasic_list(env, lp);
  if (st) return st;
  double *rhs = mem_alloc_n<double>(env, m);
  if (!rhs) return 1001;
  spx_compute_basic_rhs(lp, rhs, wc);
  lu_ftran_dense_of_variant(lp->factor, si->xbasic, rhs, wc);
  mem_free_ptr(env->allocator, &rhs);
  *feasible = spx_basis_within_bounds(lp, wc, tol) ? 2 : 1;
  *measure = spx_compute_phase_objective(lp, 1, 1, wc);
  return 0;
}

int opt_set_dual_superbasics(Environment *env, vrnlp *lp, int *feasible, double *measure, const double *weights,
                             const double *reduced, double threshold, int mode) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  const int m = d->nrows, f = d->ncols_ext, e = d->nlogical_end;
  const bool hp = lp_has_primal_start(lp);
  int32_t *status = si->cstat;
  SuperbasicList *ds = &si->dual_superbasics;
  *feasible = 1;
  *measure = kHuge;
  // The dual superbasics of this threshold.
  spx_superbasic_clear(ds, wc);
  for (int p = 0; p < m; ++p) {
    const int j = si->head[p];
    const double r = reduced[j], a = std::fabs(r);
    double wt;
    if (mode == 1)
      wt = weights[p];
    else if (!hp)
      wt = a == 0 ? kHuge : 1.0 / a;
    else
      wt = j < e ? weights[j] : (a == 0 ? 1.0 : 1e-13 / a);
    if (threshold > wt && a > 1e-8 && a <= 1e17) {
      int st = spx_superbasic_set(env, ds, p, r);
      if (st) {
        spx_superbasic_clear(ds, wc);
        return st;
      }
    }
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(m));
  // Duals from the basic costs less the dual superbasic values.
  double *c = mem_alloc_n<double>(env, m);
  if (!c) return 1001;
  for (int p = 0; p < m; ++p) {
    const int j = si->head[p];
    c[p] = j < f ? d->objsen * d->obj[j] : 0.0;
  }
  for (int k = 0; k < ds->count; ++k) c[ds->columns[k]] -= ds->values[k];
  lu_btran_dense_of_variant(lp->factor, si->pi, c, wc);
  mem_free_ptr(env->allocator, &c);
  double *dj = si->dj;
  uint64_t work = 2 * static_cast<uint64_t>(m);
  for (int j = 0; j < f; ++j) {
    double dot = 0;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) dot += si->pi[d->matind[q]] * d->matval[q];
    dj[j] = d->objsen * d->obj[j] - dot;
    work += 3 * static_cast<uint64_t>(d->matcnt[j]) + 2;
  }
  for (int j = f; j < d->ncols_total; ++j) dj[j] = -d->slackcoef[j - f] * si->pi[d->slackrow[j - f]];
  // Nonbasic statuses by the start's reduced costs.
  for (int j = 0; j < d->ncols_total; ++j) status[j] = 0;
  for (int p = 0; p < m; ++p) {
    status[si->head[p]] = 1;
    dj[si->head[p]] = 0.0;
  }
  for (int j = 0; j < f; ++j) {
    if (status[j] == 1) continue;
    const double l = d->lb[j], u = d->ub[j], r = reduced[j];
    if (hp && l > -kInf && u < kInf) {
      const double x = start_value(d, sr, j);
      status[j] = r < -1e-10 || (std::fabs(r) <= 1e-10 && u - x <= x - l) ? 2 : 0;
    } else {
      opt_reduced_cost_status(d, j, status, reduced);
    }
    if (status[j] == 2) dj[j] = -dj[j];
  }
  work += 4 * static_cast<uint64_t>(d->ncols_total);
  // Measure and feasibility.
  double z = 0;
  for (int j = 0; j < e; ++j) {
    if (status[j] == 1) continue;
    if (j < f) {
      if (is_fixed(lp, j)) continue;
      if (status[j] == 3)
        z += std::fabs(dj[j]);
      else if (dj[j] < 0)
        z -= dj[j];
    } else if (dj[j] < 0) {
      z -= dj[j];
    }
  }
  clk_charge(wc, work + 2 * static_cast<uint64_t>(e));
  const DualState *dst = lp->dual_state;
  const double tol = dst && dst->opt_tol > 0 ? dst->opt_tol : env->lp_params->epopt;
  *feasible = opt_is_dual_feasible(lp, wc, tol) ? 2 : 1;
  *measure = z;
  return 0;
}

namespace {

// Reduced costs of the dual start with the wrong-signed ones cleared.
void signed_start_reduced_costs(vrnlp *lp, double *rc, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  opt_start_reduced_costs(lp, rc, wc);
  for (int j = 0; j < d->ncols_ext; ++j) {
    if ((rc[j] < 0 && d->ub[j] >= kInf) || (rc[j] > 0 && d->lb[j] <= -kInf)) rc[j] = 0.0;
  }
  for (int j = d->ncols_ext; j < d->nlogical_end; ++j)
    if (rc[j] < 0) rc[j] = 0.0;
  clk_charge(wc, 2 * static_cast<uint64_t>(d->ncols_total));
}

// Weights of the dual side without a primal start: 1/|d| by column (1e75 for
// a zero reduced cost), also stored per row.
void dual_weights(vrnlp *lp, double *w, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  const int m = d->nrows, nu = d->ncols, e = d->nlogical_end;
  for (int i = 0; i < m; ++i) w[e + i] = kHuge;
  for (int j = 0; j < e; ++j) {
    const double a = std::fabs(start_reduced_cost(d, sr, j));
    double v = a == 0 ? kHuge : 1.0 / a;
    if (is_fixed(lp, j)) v = j < nu ? 0.0 : kHuge;
    w[j] = v;
    const int r = column_row(d, j);
    if (r >= 0) w[e + r] = v;
  }
  clk_charge(wc, 4 * static_cast<uint64_t>(e) + static_cast<uint64_t>(m));
}

}  // namespace

int opt_dual_superbasis_search(Environment *env, vrnlp *lp, int32_t *status, int32_t *head, int *first_count,
                               int *final_count, double residual, double infeasibility) {
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  const LpParams *P = env->lp_params;
  const int m = d->nrows, e = d->nlogical_end;
  const bool hp = lp_has_primal_start(lp);
  const double t0 = std::max(std::max(infeasibility, residual), std::max(P->eprhs, P->epopt));
  const int64_t wn = static_cast<int64_t>(e) + m;
  double *w = mem_alloc_n<double>(env, wn);
  double *rc = mem_alloc_n<double>(env, static_cast<int64_t>(d->ncols_ext) + d->rowspace);
  double *pw = mem_alloc_n<double>(env, m);
  int *list = mem_alloc_n<int>(env, wn);
  auto release = [&]() {
    mem_free_ptr(env->allocator, &w);
    mem_free_ptr(env->allocator, &rc);
    mem_free_ptr(env->allocator, &pw);
    mem_free_ptr(env->allocator, &list);
  };
  if (!w || !rc || !pw || !list) {
    release();
    return 1001;
  }
  if (hp)
    opt_start_ratios(lp, w, wc);
  else
    dual_weights(lp, w, wc);
  signed_start_reduced_costs(lp, rc, wc);
  int feas = 1, st = 0;
  double z = kHuge;
  st = opt_set_dual_superbasics(env, lp, &feas, &z, w, rc, kHuge, 0);
  if (st) {
    release();
    return st;
  }
  *first_count = si->dual_superbasics.count;
  double best = kHuge, best_x = 0, last_x = 0;
  auto search = [&]() -> int {
    double x = hp ? 0.01 : 1000.0;
    const double top = hp ? 1e7 : 1e9;
    best = kHuge;
    for (;;) {
      int s = opt_set_dual_superbasics(env, lp, &feas, &z, w, rc, x, 0);
      if (s) return s;
      last_x = x;
      if (z < best) {
        best = z;
        best_x = x;
      }
      x *= 10;
      if (!(feas != 2 && (z > residual || z > infeasibility) && z > 1e-5 && x < top)) break;
    }
    return 0;
  };
  st = search();
  // The slack basis is tried only when the candidate basis does worse than
  // the start's own dual infeasibility: a start that is itself far from dual
  // feasible is no reason to give up a basis that improves on it.
  if (!st && best > 1 && best > 1e6 * residual && best > infeasibility) {
    // The candidate basis cannot carry the start: the slack basis, chosen
    // again by the candidate factorization with the weights as its values.
    st = opt_factor_slack_basis(env, lp, status, head);
    if (!st) {
      int count = m;
      for (int i = 0; i < m; ++i) list[i] = si->head[i];
      for (int j = 0; j < e; ++j) status[j] = 0;
      lp_remove_artificial_columns(lp);
      int n = 0;
      for (int i = 0; i < count; ++i)
        if (list[i] < e) list[n++] = list[i];
      count = n;
      st = opt_factor_candidate_basis(env, lp, &count, list, 0, nullptr, t0, w + e, w);
      if (!st) {
        for (int i = 0; i < m; ++i) {
          head[i] = list[i];
          status[list[i]] = 1;
        }
        signed_start_reduced_costs(lp, rc, wc);
        st = search();
      }
    }
  }
  if (!st && last_x != best_x) st = opt_set_dual_superbasics(env, lp, &feas, &z, w, rc, best_x, 0);
  if (!st && si->dual_superbasics.count > 100) {
    // Fewer dual superbasics by bisection on their weights, keeping the
    // measure within 1% of the best.
    const SuperbasicList *ds = &si->dual_superbasics;
    for (int p = 0; p < m; ++p) pw[p] = kHuge;
    double lo = kHuge, hi = 0;
    for (int k = 0; k < ds->count; ++k) {
      const int p = ds->columns[k];
      const double a = std::fabs(rc[si->head[p]]);
      pw[p] = a == 0 ? kHuge : 1.0 / a;
      lo = std::min(lo, pw[p]);
      hi = std::max(hi, pw[p]);
    }
    hi += 1e-10;
    if (feas == 2) best = 0;
    int accepted = ds->count, rejected = 0;
    bool last_rejected = false;
    while (!st && hi / lo > 2 && accepted - rejected > 100) {
      const double x = std::sqrt(hi * lo);
      st = opt_set_dual_superbasics(env, lp, &feas, &z, pw, rc, x, 1);
      if (st) break;
      if (feas == 2 || z <= 1.01 * best) {
        if (feas == 2) best = 0;
        hi = x;
        accepted = si->dual_superbasics.count;
        last_rejected = false;
      } else {
        lo = x;
        rejected = si->dual_superbasics.count;
        last_rejected = true;
      }
    }
    if (!st && last_rejected) st = opt_set_dual_superbasics(env, lp, &feas, &z, pw, rc, hi, 1);
  }
  *final_count = si->dual_superbasics.count;
  release();
  return st;
}

namespace {

// The shared frame of the two builders: measures, tolerances, candidate lists
// and the candidate factorization.  On success the head and its statuses are
// set.  t_out receives the tolerances.
int build_candidate_basis(Environment *env, vrnlp *lp, bool primal, int32_t *status, int32_t *head, double *rp,
                          double *vp, double *rd, double *vd) {
  const ProblemData *d = lp->data;
  const LpParams *P = env->lp_params;
  WorkCounter *wc = env_counter(env);
  const int m = d->nrows, e = d->nlogical_end;
  const bool hp = lp_has_primal_start(lp), hd = lp_has_dual_start(lp);
  *rp = *vp = *rd = *vd = 0;
  if (hp) {
    int st = opt_primal_start_residual(env, lp, rp, vp);
    if (st) return st;
  }
  if (hd) opt_dual_start_residual(lp, rd, vd, wc);
  StartTolerances t;
  if (primal) {
    t.eps_p = std::max(1e-10, std::min(std::min(*rp, *vp), std::min(P->eprhs, 1e-8)));
    t.eps_d = hd ? std::max(1e-10, std::min(std::max(*rd, *vd), std::min(P->epopt, 1e-8)))
                 : std::max(1e-10, std::min(P->epopt, 1e-8));
    t.t0 = std::max(std::max(*vp, *rp), std::max(P->eprhs, P->epopt));
  } else {
    t.eps_p = hp ? std::max(1e-10, std::min(std::max(*rp, *vp), std::min(P->eprhs, 1e-8)))
                 : std::max(1e-10, std::min(P->eprhs, 1e-8));
    t.eps_d = std::max(1e-10, std::min(std::min(*rd, *vd), std::min(P->epopt, 1e-8)));
    t.t0 = std::max(std::max(*vd, *rd), std::max(P->eprhs, P->epopt));
  }
  for (int j = 0; j < d->ncols_total; ++j) status[j] = 0;
  lp_remove_artificial_columns(lp);
  const int64_t cap = static_cast<int64_t>(e) + m;
  int *list = mem_alloc_n<int>(env, cap);
  int *list2 = mem_alloc_n<int>(env, cap);
  double *colv = mem_alloc_n<double>(env, cap);
  double *rowv = mem_alloc_n<double>(env, m);
  int st = 0;
  if (!list || !list2 || !colv || !rowv) st = 1001;
  if (!st) {
    int count = 0, count2 = 0;
    candidate_lists(lp, primal, t, list, &count, list2, &count2, rowv, colv, wc);
    st = opt_factor_candidate_basis(env, lp, &count, list, count2, list2, t.t0, rowv, colv);
    if (!st) {
      for (int i = 0; i < m; ++i) {
        head[i] = list[i];
        status[list[i]] = 1;
      }
      clk_charge(wc, 2 * static_cast<uint64_t>(m));
    }
  }
  mem_free_ptr(env->allocator, &list);
  mem_free_ptr(env->allocator, &list2);
  mem_free_ptr(env->allocator, &colv);
  mem_free_ptr(env->allocator, &rowv);
  return st;
}

// Weights of the primal threshold search without a dual start: the distance
// of each column's start value to its nearer bound (|x| for a free column, 0
// for a fixed one), also stored per row.
void primal_weights(vrnlp *lp, double *w, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  const int m = d->nrows, f = d->ncols_ext, e = d->nlogical_end;
  for (int i = 0; i < m; ++i) w[e + i] = 0.0;
  for (int j = 0; j < e; ++j) {
    double v;
    if (j < f && !is_fixed(lp, j) && d->lb[j] <= -kInf && d->ub[j] >= kInf)
      v = std::fabs(start_value(d, sr, j));
    else
      v = start_distance(lp, sr, j);
    w[j] = v;
    const int r = column_row(d, j);
    if (r >= 0) w[e + r] = v;
  }
  clk_charge(wc, 4 * static_cast<uint64_t>(e) + static_cast<uint64_t>(m));
}

}  // namespace

int opt_build_primal_superbasis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head) {
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  if (!lp_has_primal_start(lp) || !si) return ISTAT_NO_START_BASIS;
  double rp, vp, rd, vd;
  int st = build_candidate_basis(env, lp, true, status, head, &rp, &vp, &rd, &vd);
  if (st) return superbasis_failed(env, lp, true, st);
  const bool hd = lp_has_dual_start(lp);
  const int e = d->nlogical_end, m = d->nrows;
  double *w = mem_alloc_n<double>(env, static_cast<int64_t>(e) + m);
  if (!w) return superbasis_failed(env, lp, true, 1001);
  if (hd)
    opt_start_ratios(lp, w, wc);
  else
    primal_weights(lp, w, wc);
  int feas = 1;
  double z = kHuge;
  st = opt_set_primal_superbasics(env, lp, &feas, &z, w, -kHuge);
  double best = kHuge, best_v = 0, last_v = 0;
  auto search = [&]() -> int {
    double v = hd ? 100.0 : 1e-4;
    best = kHuge;
    for (;;) {
      int s = opt_set_primal_superbasics(env, lp, &feas, &z, w, v);
      if (s) return s;
      last_v = v;
      if (z < best) {
        best = z;
        best_v = v;
      }
      v /= 10;
      if (!(feas != 2 && (z > rp || z > vp) && z > 0.001 && v > 1e-6)) break;
    }
    return 0;
  };
  // With a dual start too the crossover follows and makes its own choice of
  // the superbasics it pushes: it is handed every column the start puts
  // inside its bounds (the evaluation above), and no threshold is searched.
  if (!st && !hd) st = search();
  // As on the dual side, the slack basis is tried only when the candidate
  // basis leaves the basic values further from feasible than the start is.
  if (!st && !hd && best > 1 && best > 1e6 * rp && best > vp) {
    st = opt_factor_slack_basis(env, lp, status, head);
    if (!st) st = search();
  }
  if (!st && last_v != best_v) {
    st = opt_set_primal_superbasics(env, lp, &feas, &z, w, best_v);
    if (st) st = ISTAT_NO_START_BASIS;
  }
  mem_free_ptr(env->allocator, &w);
  if (st) return superbasis_failed(env, lp, true, st);
  // Superbasics outside their bounds move the bound to their values.
  if (si->primal_superbasics.count > 0 && lp->primal_state) spx_shift_superbasics(&lp->primal_state->shift, lp, wc);
  return 0;
}

int opt_build_dual_superbasis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head) {
  SolutionInfo *si = lp->solinfo;
  if (!lp_has_dual_start(lp) || !si) return ISTAT_NO_START_BASIS;
  double rp, vp, rd, vd;
  int st = build_candidate_basis(env, lp, false, status, head, &rp, &vp, &rd, &vd);
  if (st) return superbasis_failed(env, lp, false, st);
  int first = 0, last = 0;
  st = opt_dual_superbasis_search(env, lp, status, head, &first, &last, rd, vd);
  if (st) return superbasis_failed(env, lp, false, st);
  return 0;
}
