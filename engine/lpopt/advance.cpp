// advance: the advanced basis from the statuses stored in the problem's start.
//
// Every stored status is tested against the current bounds (the problem may
// have changed since it was stored), at most m columns become basic, equality
// rows stored basic get artificial columns, a short basis keeps its
// independent columns and is completed by the triangular crash over the other
// columns in bucket order, then by artificial columns, and the basis is
// factored, with safer thresholds when
// the stored basis was inconsistent or the factorization failed.
#include <algorithm>
#include <cmath>

#include "lpopt/build.h"
#include "lu/lu.h"
#include "problem/load.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "runtime/sort.h"
#include "simplex/simputil.h"

namespace {

constexpr double kInf = 1e20;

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
  if (!sr || !sr->cstat || !sr->rstat) return 9001;
  const int m = d->nrows, nu = d->ncols, f = d->ncols_ext, e = d->nlogical_end;
  int nb = 0;
  bool inconsistent = false, changed = false, completed = false;
  // 1. Problem columns.
  for (int j = 0; j < nu; ++j) apply_status(d, j, sr->cstat[j], m, &nb, &inconsistent, true, status);
  clk_charge(wc, 3 * static_cast<uint64_t>(nu));
  // 2. Basic columns and basic rows must add up to m.
  if (!inconsistent) {
    int rows = 0;
    for (int i = 0; i < m; ++i) rows += sr->rstat[i] == 1;
    clk_charge(wc, static_cast<uint64_t>(m));
    if (nb + rows != m) inconsistent = true;
  }
  // 3. Thresholds of the factorizations of this call.
  double mk = bh->markowitz, tol = bh->singtol;
  if (inconsistent) {
    mk = std::max(0.1, mk);
    tol = std::max(0.01, tol);
  }
  // 4. Range columns take the status of their row.
  for (int j = nu; j < f; ++j) {
    int r = d->matind[d->matbeg[j]];
    apply_status(d, j, sr->rstat[r], m, &nb, &inconsistent, false, status);
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(f - nu));
  // 5. - 6. Logical and artificial columns at their lower bound, then the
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
  // 7. The head in index order.
  nb = 0;
  for (int j = 0; j < e; ++j)
    if (status[j] == 1) head[nb++] = j;
  clk_charge(wc, static_cast<uint64_t>(e));
  spx_remove_artificial_columns(lp);
  // 8. Equality rows stored basic get an artificial basic column.
  for (int i = 0; i < m && nb < m; ++i) {
    if (d->sense[i] != 'E' || sr->rstat[i] != 1) continue;
    int a = spx_add_artificial_column(lp, i);
    if (a < 0) break;
    status[a] = 1;
    head[nb++] = a;
  }
  clk_charge(wc, 3 * static_cast<uint64_t>(m));
  // 9. Completion: the head columns that are independent stay, the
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
    if (st != 0 && st != 9002) {
      release();
      return failed(env, 9001);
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
      int a = spx_add_artificial_column(lp, i);
      if (a < 0) break;
      status[a] = 1;
      head[nb++] = a;
      rows[i].covered = 1;
      ++logicals;
    }
    clk_charge(wc, 2 * static_cast<uint64_t>(m) + static_cast<uint64_t>(nb));
    release();
  }
  if (nb < m) return failed(env, 9001);
  // 10. Factorization.
  int st = lu_factor_basis(env, lp, &mk, 0, nullptr, tol);
  if (st) changed = true;
  if (!inconsistent && !completed && st == 0) bh->markowitz = mk;
  if (((st == 9002 && !inconsistent) || st == 1256) && (mk < 0.1 || tol < 0.01)) {
    mk = std::max(0.1, mk);
    tol = std::max(0.01, tol);
    st = lu_factor_basis(env, lp, &mk, 0, nullptr, tol);
    if (st) return failed(env, st);
  }
  // 11. Bound statuses restored where the basis changed.
  if (changed) {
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
// (primal) or at a zero reduced cost (dual); the basis-choosing factorization
// picks m of them, completing with logical or artificial columns, and the
// other columns take the side the start gives them: strictly inside their
// bounds they become primal superbasics at their start values, otherwise
// they go to the nearer bound (primal) or to the bound their reduced cost
// asks for (dual).  A failure drops the start, says so and lets the
// dispatcher go on to the next starting basis.

#include <cmath>

#include "problem/ouris.h"
#include "problem/quality.h"
#include "runtime/param.h"
#include "simplex/superbas.h"

namespace {

// Start value of a column of the column space: its own for a problem column,
// its row's value for a range or logical column.
double start_value(const ProblemData *d, const StartRecord *sr, int j) {
  if (j < d->ncols) return sr->x[j];
  if (j < d->ncols_ext) return sr->rowact[d->matind[d->matbeg[j]]];
  if (j < d->nlogical_end) return sr->rowact[d->slackrow[j - d->ncols_ext]];
  return 0.0;
}

// Start reduced cost of a column: its own for a problem column, minus its
// coefficient times the row's dual for a range or logical column.
double start_reduced_cost(const ProblemData *d, const StartRecord *sr, int j) {
  if (j < d->ncols) return sr->dj[j];
  if (j < d->ncols_ext) {
    int64_t p = d->matbeg[j];
    return -d->matval[p] * sr->pi[d->matind[p]];
  }
  if (j < d->nlogical_end) {
    int k = j - d->ncols_ext;
    return -d->slackcoef[k] * sr->pi[d->slackrow[k]];
  }
  return 0.0;
}

// Distance of the start value to the nearer bound (1e20 for a free column, 0
// for a fixed one); a logical column's bounds are 0 and infinity.
double start_distance(const ProblemData *d, const BasisHeader *bh, const StartRecord *sr, int j) {
  double x = start_value(d, sr, j);
  if (j >= d->ncols_ext) return std::fabs(x);
  if (bh->colmark[j] == 2) return 0.0;
  double l = d->lb[j], u = d->ub[j];
  if (l <= -kInf && u >= kInf) return 1e20;
  double a = l > -kInf ? x - l : 1e20, b = u < kInf ? u - x : 1e20;
  return a < b ? a : b;
}

int superbasis_failed(Environment *env, vrnlp *lp, bool primal, int st) {
  SolutionInfo *si = lp->solinfo;
  lp_free_start_record(env, lp);
  if (si) spx_superbasic_clear(primal ? &si->primal_superbasics : &si->dual_superbasics, env_counter(env));
  msg_printf(env, env->channel_ptr[1], primal ? "Primal superbasis not built.\n" : "Dual superbasis not built.\n");
  return st;
}

// The candidate factorization and the statuses of the chosen basis; the
// nonbasic statuses are left to the caller.
int factor_candidates(Environment *env, vrnlp *lp, bool primal, int32_t *status, int32_t *head) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  BasisHeader *bh = lp->basis_header;
  WorkCounter *wc = env_counter(env);
  const LpParams *P = env->lp_params;
  const int m = d->nrows, e = d->nlogical_end;
  const double eps_p = std::max(1e-10, std::min(P->eprhs, 1e-8));
  const double eps_d = std::max(1e-10, std::min(P->epopt, 1e-8));
  const bool both = sr->x && sr->rowact && sr->dj && sr->pi;
  for (int j = 0; j < d->ncols_total; ++j) status[j] = 0;
  spx_remove_artificial_columns(lp);
  const int cap = e + m;
  int *list = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(cap)));
  int *res2 = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(cap)));
  double *colw = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(cap), sizeof(double)));
  double *roww = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(m > 0 ? m : 1), sizeof(double)));
  int st = 0;
  if (!list || !res2 || !colw || !roww) st = 1001;
  int count = 0, count2 = 0;
  if (!st) {
    for (int j = 0; j < e; ++j) {
      double delta = primal || both ? start_distance(d, bh, sr, j) : 0.0;
      double dj = !primal || both ? std::fabs(start_reduced_cost(d, sr, j)) : 0.0;
      double w;
      bool take;
      if (both) {
        w = (delta + eps_p) / (dj + eps_d);
        take = w > 1.5;
        if (take && delta <= eps_p) {
          res2[count2++] = j;
          take = false;
        }
      } else if (primal) {
        w = delta;
        take = delta > eps_p;
      } else {
        w = dj > 0 ? 1.0 / dj : 1e75;
        take = dj < eps_d;
      }
      colw[j] = w;
      if (take) list[count++] = j;
    }
    for (int i = 0; i < m; ++i) roww[i] = primal || both ? std::fabs(sr->rowact ? sr->rowact[i] : 0.0) : 0.0;
    clk_charge(wc, 7 * static_cast<uint64_t>(e) + static_cast<uint64_t>(m));
    double mu = 0.01;
    st = lu_factor_candidate_basis(env, lp, &count, list, &count2, res2, 1.5, 1e-4, 0.0, 0, nullptr, nullptr,
                                   nullptr, roww, colw, &mu, 1, nullptr, 1);
    if (st == 9002) st = 0;
    if (!st && count < m) st = 9001;
    if (!st) {
      for (int i = 0; i < m; ++i) {
        head[i] = list[i];
        status[list[i]] = 1;
      }
      clk_charge(wc, 2 * static_cast<uint64_t>(m));
    }
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&list));
  mem_free(env->allocator, reinterpret_cast<void **>(&res2));
  mem_free(env->allocator, reinterpret_cast<void **>(&colw));
  mem_free(env->allocator, reinterpret_cast<void **>(&roww));
  return st;
}

}  // namespace

int opt_build_primal_superbasis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  BasisHeader *bh = lp->basis_header;
  SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  if (!sr || !sr->x || !sr->rowact) return 9001;
  int st = factor_candidates(env, lp, true, status, head);
  if (st) return superbasis_failed(env, lp, true, st);
  // Nonbasic columns strictly inside their bounds stay at their start values.
  const double tol = env->lp_params->eprhs;
  spx_superbasic_clear(&si->primal_superbasics, wc);
  for (int j = 0; j < d->nlogical_end; ++j) {
    if (status[j] == 1) continue;
    double x = start_value(d, sr, j);
    if (j >= d->ncols_ext) {
      status[j] = 0;
      if (x > tol) status[j] = 3;
    } else if (bh->colmark[j] == 2) {
      status[j] = 0;
      continue;
    } else {
      double l = d->lb[j], u = d->ub[j];
      opt_slack_status(d, j, status);
      bool inside = (l <= -kInf || x > l + tol) && (u >= kInf || x < u - tol);
      if (inside && !(l <= -kInf && u >= kInf && std::fabs(x) <= tol))
        status[j] = 3;
      else if (l > -kInf && u < kInf)
        status[j] = (u - x <= x - l) ? 2 : 0;
    }
    if (status[j] == 3 && std::fabs(x) <= 1e17) {
      st = spx_superbasic_set(env, &si->primal_superbasics, j, x);
      if (st) return superbasis_failed(env, lp, true, st);
    } else if (status[j] == 3 && !(j < d->ncols_ext && d->lb[j] <= -kInf && d->ub[j] >= kInf)) {
      status[j] = j < d->ncols_ext ? (d->lb[j] > -kInf ? 0 : 2) : 0;
    }
  }
  clk_charge(wc, 4 * static_cast<uint64_t>(d->nlogical_end));
  return 0;
}

int opt_build_dual_superbasis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head) {
  const ProblemData *d = lp->data;
  const StartRecord *sr = lp->start;
  BasisHeader *bh = lp->basis_header;
  WorkCounter *wc = env_counter(env);
  if (!sr || !sr->dj || !sr->pi) return 9001;
  int st = factor_candidates(env, lp, false, status, head);
  if (st) return superbasis_failed(env, lp, false, st);
  // Nonbasic columns go to the bound their start reduced cost asks for.
  for (int j = 0; j < d->ncols_ext; ++j) {
    if (status[j] == 1) continue;
    if (bh->colmark[j] == 2) {
      status[j] = 0;
      continue;
    }
    double r = start_reduced_cost(d, sr, j) * d->objsen;
    double l = d->lb[j], u = d->ub[j];
    if (l <= -kInf)
      status[j] = u >= kInf ? 3 : 2;
    else if (u >= kInf)
      status[j] = 0;
    else
      status[j] = r < 0 ? 2 : 0;
  }
  for (int j = d->ncols_ext; j < d->nlogical_end; ++j)
    if (status[j] != 1) status[j] = 0;
  clk_charge(wc, 3 * static_cast<uint64_t>(d->nlogical_end));
  return 0;
}
