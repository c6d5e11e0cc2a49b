// starting_basis: starting bases (see starting_basis.h).
//
// The dispatch keeps a simplex basis left by an earlier run, tries the
// advanced builders when the start may be used, then the crash of the method
// (the primal crash below: a triangular basis over the columns ordered by their
// bounds and costs, completed with artificial columns and accepted only when
// its factorization is well conditioned), and falls back to the slack basis.
// The feasibility-first start, which the primal simplex runs before, checks a
// trial point against the rows and, when a row is violated (or when hidden
// parameter 1097 asks for it), has the LP optimizer presolve the problem, run
// the primal simplex on the presolved problem with a zero objective and
// postsolve its basis into the problem's start.
#include "simplex/shared/starting_basis.h"

#include <cmath>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/factor_repair.h"

namespace {

// Slack basis: logical columns of the 'L' and 'G' rows, artificial columns for
// the others.
void slack_basis(vrnlp *lp, int32_t *status, int32_t *head, WorkCounter *wc) {
  // Position i of head belongs to row i. The 'L' and 'G' rows take the logical columns from index
  // f upwards in row order, so the k-th such row gets column f + k.
  ProblemData *d = lp->data;
  const int m = d->nrows, f = d->ncols_ext;
  for (int j = 0; j < f; ++j) opt_slack_status(d, j, status);
  int next = f;
  bool missing = false;
  for (int i = 0; i < m; ++i) {
    if (d->sense[i] != 'E' && d->sense[i] != 'R') {
      head[i] = next;
      status[next] = 1;
      ++next;
    } else {
      // The -1 marks a row whose artificial column is added later, once the old artificial columns
      // have been removed.
      head[i] = -1;
      missing = true;
    }
  }
  clk_charge(wc, static_cast<uint64_t>(f) + 3 * static_cast<uint64_t>(m));
  if (missing) {
    lp_remove_artificial_columns(lp);
    for (int i = 0; i < m; ++i)
      if (head[i] < 0) {
        int a = lp_add_artificial_column(lp, i);
        head[i] = a;
        if (a >= 0) status[a] = 1;
      }
    clk_charge(wc, 3 * static_cast<uint64_t>(m));
  }
}

}  // namespace

// Factors the basis held by lp and judges it. Returns 0 when it can be used, 1 when the
// factorization fails or its ratio exceeds 1000, and 2 when the condition estimate fails or
// exceeds 1e10. A refused basis has its factor reset. The primal crash tells the two refusals
// apart: after 1 it may try again, after 2 it gives up.
int opt_accept_crash_basis(Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  // The factorization gets the address of a local copy, so a change to the tolerance does not
  // reach the basis header.
  double mk = bh->markowitz, ratio = 0;
  int st = spx_factor_basis(env, lp, &mk, 0, &ratio, bh->singtol);
  if (st != 0 || ratio > 1000) {
    lu_reset_factor_of_variant(env, lp);
    return 1;
  }
  double kappa = 0;
  if (lp_estimate_kappa(env, lp, &kappa) != 0 || kappa > 1e10) {
    lu_reset_factor_of_variant(env, lp);
    return 2;
  }
  return 0;
}

// Nonbasic status from the bounds alone: 0 at lower, 2 at upper, 3 free. A single finite bound
// decides by itself; with two, a zero bound is preferred, then the one of smaller magnitude. So
// [2, 10] gives 0, [-5, 3] gives 2, [-4, 0] gives 2, and the tie [-3, 3] gives 2.
int opt_slack_status(const ProblemData *d, int j, int32_t *status) {
  double l = d->lb[j], u = d->ub[j];
  int s;
  if (l <= -kInf)
    s = u >= kInf ? 3 : 2;
  else if (u >= kInf || l == 0)
    s = 0;
  else if (u == 0)
    s = 2;
  else
    s = std::fabs(u) > std::fabs(l) ? 0 : 2;
  status[j] = s;
  return s;
}

// Differs from opt_slack_status only for a column with two finite bounds, where a negative reduced
// cost puts it at upper and zero or positive at lower. dj is read in that case alone.
int opt_reduced_cost_status(const ProblemData *d, int j, int32_t *status, const double *dj) {
  double l = d->lb[j], u = d->ub[j];
  int s;
  if (l <= -kInf)
    s = u >= kInf ? 3 : 2;
  else if (u >= kInf)
    s = 0;
  else
    s = dj[j] < 0 ? 2 : 0;
  status[j] = s;
  return s;
}

// Bucket 1 holds one-sided columns whose range has zero strictly inside, bucket 2 those where zero
// is the bound or lies outside. Thus [-3, inf) is 1, [0, inf) is 2 and (-inf, 7] is 1. Fixed
// columns have two finite bounds and land in bucket 3.
int opt_crash_bound_bucket(const ProblemData *d, int j) {
  const double l = d->lb[j], u = d->ub[j];
  const bool lf = l > -kInf, uf = u < kInf;
  if (!lf && !uf) return 0;
  if (lf && uf) return 3;
  if (!lf) return u > 0 ? 1 : 2;
  return l < 0 ? 1 : 2;
}

// Lays the buckets out in one candidate array with the logical block between buckets 2 and 3. With
// nb = {2, 3, 4, 5} and 6 logicals, start becomes 0, 2, 5, 15, 20 and the result is 9. Bucket 2
// therefore ends at the returned index, not at start[3].
int opt_crash_bucket_starts(const int nb[4], int logicals, int start[5]) {
  start[0] = 0;
  start[1] = nb[0];
  start[2] = start[1] + nb[1];
  const int logical0 = start[2] + nb[2];
  start[3] = logical0 + logicals;
  start[4] = start[3] + nb[3];
  return logical0;
}

// Sorts candidates and keys together through an index permutation. The copies in cc and kk are
// needed because writing cand and key in place would overwrite entries still to be read. idx, cc
// and kk each need room for len entries.
void opt_sort_crash_bucket(int len, int *cand, double *key, int *idx, int *cc, double *kk, WorkCounter *wc) {
  for (int t = 0; t < len; ++t) {
    idx[t] = t;
    kk[t] = key[t];
    cc[t] = cand[t];
  }
  util_sort_index_by_double(len, kk, idx, wc);
  for (int t = 0; t < len; ++t) {
    cand[t] = cc[idx[t]];
    key[t] = kk[idx[t]];
  }
}

// Takes candidates in order and appends the accepted ones to head from *basic on, updating rows as
// it goes. Because it continues from the given state, it can run again after columns have been
// dropped. A structural column gets two chances: a pivot above 0.99 in a row no basic column
// touches, else its largest entry in an uncovered row, provided its entries in covered rows are
// small.
void opt_triangular_crash(vrnlp *lp, int32_t *status, int32_t *head, int *basic, const int *cand, int count,
                          CrashRowRecord *rows, const int *excluded, WorkCounter *wc) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, f = d->ncols_ext;
  const int32_t *mk = lp->basis_header->colmark;
  int64_t work = 0;
  auto accept = [&](int j, int r, double mag) {
    status[j] = 1;
    rows[r].covered = 1;
    // The threshold is one percent of the pivot: after a pivot of 4, a later column needing the
    // second test is refused if its entry in this row exceeds 0.04.
    rows[r].pivot_threshold = 0.01 * mag;
    head[(*basic)++] = j;
    if (j < f) {
      // All rows of the column are counted, not just the pivot row, since an untouched row must
      // have no entry in any basic column.
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) rows[d->matind[q]].touch_count += 1;
      work += 2 * static_cast<int64_t>(d->matcnt[j]);
    } else {
      rows[r].touch_count += 1;
    }
  };
  for (int c = 0; c < count && *basic < m; ++c) {
    int j = cand[c];
    work += 5;
    // The marks are read only below nlogical_end, so an artificial index never reaches colmark.
    if (status[j] == 1 || (j < d->nlogical_end && mk[j] == 2) || (excluded && excluded[j])) continue;
    if (j >= f) {
      int r = d->slackrow[j - f];
      // The huge magnitude gives the row a threshold of 1e73, so in practice no entry there blocks
      // a later column.
      if (!rows[r].covered) accept(j, r, 1e75);
      continue;
    }
    int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    int best = -1;
    // First test: a row with touch_count 0 is zero in all columns accepted so far, so a pivot
    // there keeps the basis triangular whatever the column holds in covered rows. The strict
    // comparison lets an entry of 1 qualify and keeps the first of equal entries.
    double bv = 0.99;
    for (int64_t q = b; q < e; ++q) {
      int i = d->matind[q];
      double a = std::fabs(d->matval[q]);
      if (!rows[i].covered && rows[i].touch_count == 0 && a > bv) {
        bv = a;
        best = i;
      }
    }
    work += 3 * (e - b);
    if (best >= 0) {
      accept(j, best, bv);
      continue;
    }
    // Second test: the pivot row may already be touched, so triangular form is kept only
    // approximately. Entries up to 1e-10 are not accepted as pivots.
    bv = 1e-10;
    bool reject = false;
    for (int64_t q = b; q < e; ++q) {
      int i = d->matind[q];
      double a = std::fabs(d->matval[q]);
      if (!rows[i].covered) {
        if (a > bv) {
          bv = a;
          best = i;
        }
      } else if (a > rows[i].pivot_threshold) {
        // One large entry in a covered row is enough to drop the column, even if a good pivot was
        // already found.
        reject = true;
        break;
      }
    }
    work += 3 * (e - b);
    if (!reject && best >= 0) accept(j, best, bv);
  }
  if (work > 0) clk_charge(wc, static_cast<uint64_t>(work));
}

// Starts from the logical columns, adds structural ones with opt_triangular_crash in bucket order,
// fills the remaining rows with artificial columns and has the result checked. Returns 0,
// ISTAT_NO_START_BASIS or 1001. On failure status and head may be partly written, so the caller
// must rebuild them.
int opt_build_primal_crash_basis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head) {
  ProblemData *d = lp->data;
  WorkCounter *wc = env_counter(env);
  const int m = d->nrows, n = d->ncols, f = d->ncols_ext, e = d->nlogical_end;
  // cand and key hold one entry for each column up to nlogical_end and excl is indexed by column,
  // so cap must be at least e.
  const int cap = m > e ? m : e;
  int *cand = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(cap + 1)));
  int *excl = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(cap + 1), sizeof(int)));
  int *acc = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(m + 1)));
  int *rowf = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(m + 1)));
  CrashRowRecord *rows =
      static_cast<CrashRowRecord *>(mem_alloc(env->allocator, sizeof(CrashRowRecord) * static_cast<size_t>(m + 1)));
  double *key = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(cap + 1)));
  int st = ISTAT_NO_START_BASIS;
  if (!cand || !excl || !acc || !rowf || !rows || !key) {
    st = 1001;
  } else {
    int craind = env->lp_params->craind;
    int64_t nzfree = 0;
    for (int j = 0; j < n; ++j)
      if (d->ub[j] - d->lb[j] > 1e-10) nzfree += d->matcnt[j];
    // Density limit: 32 times the average entry count, with fixed columns adding no entries but
    // still counting in n. With 1000 such entries in 100 columns, a column of more than 320
    // entries is dense.
    int64_t L = n > 0 ? (32 * nzfree) / n : m + 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
      // The first attempt lets columns have entries of any practical size in the rows of logicals.
      // The second limits them to 0.01 for columns that need the second pivot test, giving fewer
      // but steadier columns.
      double T = attempt == 0 ? 1e75 : 0.01;
      for (int j = 0; j < f; ++j) opt_slack_status(d, j, status);
      for (int j = f; j < e; ++j) status[j] = 0;
      for (int i = 0; i < m; ++i) rows[i] = CrashRowRecord{0, 0, 0};
      int basic = 0;
      // Each logical covers its own row, so the crash has only the rows without one left to fill.
      for (int j = f; j < e; ++j) {
        status[j] = 1;
        head[basic++] = j;
        int r = d->slackrow[j - f];
        rows[r].covered = 1;
        rows[r].touch_count = 1;
        rows[r].pivot_threshold = T;
      }
      for (int j = 0; j < cap; ++j) excl[j] = 0;
      int count = 0;
      if (basic < m) {
        // Buckets: 0 free, 1 and 2 by the side of zero of the finite bound,
        // logical columns after bucket 2, 3 boxed and dense columns.
        int nb[4] = {0, 0, 0, 0};
        // Dense structural columns go to the last bucket whatever their bounds, so they are tried
        // only when the others have left rows uncovered.
        auto bucket = [&](int j) { return j < n && d->matcnt[j] > L ? 3 : opt_crash_bound_bucket(d, j); };
        for (int j = 0; j < f; ++j) ++nb[bucket(j)];
        int start[5];
        const int logical0 = opt_crash_bucket_starts(nb, e - f, start);
        int pos[4] = {start[0], start[1], start[2], start[3]};
        double M = -1e75;
        if (craind != 0)
          for (int j = 0; j < f; ++j) M = std::max(M, std::fabs(d->obj[j]));
        double w = 0;
        // The weight scales costs so that the largest adds 0.01 to a key in magnitude (for objsen
        // of 1 or -1): with M = 50, w is 1/5000. Bounds thus dominate and costs mostly separate
        // near ties. The sign of the term depends on craind; with craind 0 or negligible costs it
        // vanishes.
        if (craind != 0 && M > 1e-10) w = (craind == 1 ? 1.0 : -1.0) * d->objsen / (100 * M);
        for (int j = 0; j < f; ++j) {
          int b = bucket(j);
          int p = pos[b]++;
          cand[p] = j;
          double l = d->lb[j], u = d->ub[j], k = 0;
          bool dense = j < n && d->matcnt[j] > L;
          if (!dense) {
            // The key mirrors upper bounds onto lower ones: [-7, inf) and (-inf, 7] both get -7.
            if (b == 1 || b == 2) k = l > -kInf ? l : -u;
            // A wider box gets a smaller key: [0, 10] gives -10, a fixed column 0.
            if (b == 3) k = l - u;
          }
          key[p] = k + w * d->obj[j];
        }
        for (int j = f; j < e; ++j) {
          // These columns are already basic, so the first crash passes over them.
          cand[logical0 + (j - f)] = j;
          key[logical0 + (j - f)] = 0;
        }
        count = start[4];
        // Sort each bucket by its keys (the logical block stays in index order).
        int *order = acc;  // scratch of at least the bucket size is needed: sort in place by pairs
        (void)order;
        for (int b = 0; b < 4; ++b) {
          // Each bucket is sorted separately, which keeps the order between buckets. The end of
          // bucket 2 is logical0, because start[3] lies behind the logical block.
          int s0 = start[b], len = (b == 3 ? start[4] : (b == 2 ? logical0 : start[b + 1])) - s0;
          if (b == 3) len = start[4] - start[3], s0 = start[3];
          if (len > 1) {
            // Sort the indices of the bucket by key through an index permutation.
            int *idx = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(len)));
            double *kk = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(len)));
            int *cc = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(len)));
            if (!idx || !kk || !cc) {
              mem_free(env->allocator, reinterpret_cast<void **>(&idx));
              mem_free(env->allocator, reinterpret_cast<void **>(&kk));
              mem_free(env->allocator, reinterpret_cast<void **>(&cc));
              st = 1001;
              // Leaves only the bucket loop; the test after it ends the attempts so that the
              // common frees still run.
              break;
            }
            opt_sort_crash_bucket(len, cand + s0, key + s0, idx, cc, kk, wc);
            mem_free(env->allocator, reinterpret_cast<void **>(&idx));
            mem_free(env->allocator, reinterpret_cast<void **>(&kk));
            mem_free(env->allocator, reinterpret_cast<void **>(&cc));
          }
        }
        if (st == 1001) break;
        opt_triangular_crash(lp, status, head, &basic, cand, count, rows, nullptr, wc);
        // When at most 70 percent of the rows are covered, 70 of 100 but not 71, a partial
        // factorization finds which chosen columns hold up, and the crash gets a second pass for
        // the rest. Only the first attempt does this.
        if (attempt == 0 && 10 * static_cast<int64_t>(basic) <= 7 * static_cast<int64_t>(m)) {
          BasisHeader *bh = lp->basis_header;
          int s = lu_factor_columns_partial_of_variant(env, lp, basic, head, acc, rowf, bh->markowitz, bh->singtol, nullptr);
          if (s == 0 || s == ISTAT_BASIS_REPAIRED) {
            // The row records are rebuilt from the factorization: covered where it found a pivot,
            // with a threshold that blocks practically nothing. Touch counts start at zero and are
            // recounted from the kept columns below.
            for (int i = 0; i < m; ++i) rows[i] = CrashRowRecord{T, 0, rowf[i] ? 1 : 0};
            int kept = 0;
            for (int k = 0; k < basic; ++k) {
              int j = head[k];
              if (acc[k]) {
                // Compacting in place is possible because kept never exceeds k, so no unread entry
                // is overwritten.
                head[kept++] = j;
                if (j < f) {
                  for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) rows[d->matind[q]].touch_count += 1;
                } else {
                  rows[d->slackrow[j - f]].pivot_threshold = T;
                  rows[d->slackrow[j - f]].touch_count += 1;
                }
              } else {
                if (j < f)
                  opt_slack_status(d, j, status);
                else
                  status[j] = 0;
                // A dropped column is nonbasic again and would otherwise be picked by the second
                // pass, so it is excluded there.
                excl[j] = 1;
              }
            }
            basic = kept;
            opt_triangular_crash(lp, status, head, &basic, cand, count, rows, excl, wc);
          }
        }
      }
      // Completion with artificial columns.
      lp_remove_artificial_columns(lp);
      // Logical and artificial columns together may not exceed m: with 10 rows and 6 logicals, at
      // most 4 artificials are added.
      int logical_art = e - f;
      for (int i = 0; i < m && basic < m && logical_art < m; ++i) {
        if (rows[i].covered) continue;
        int a = lp_add_artificial_column(lp, i);
        if (a < 0) break;
        status[a] = 1;
        head[basic++] = a;
        rows[i].covered = 1;
        ++logical_art;
      }
      // A head with fewer than m columns cannot be factored as a basis, so no second attempt
      // follows.
      if (basic < m) {
        st = ISTAT_NO_START_BASIS;
        break;
      }
      int acc_st = opt_accept_crash_basis(env, lp);
      if (acc_st == 0) {
        st = 0;
        break;
      }
      st = ISTAT_NO_START_BASIS;
      // A poor condition estimate ends the search; only a refused factorization leads to the
      // second attempt with the tighter threshold.
      if (acc_st == 2) break;
    }
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&cand));
  mem_free(env->allocator, reinterpret_cast<void **>(&excl));
  mem_free(env->allocator, reinterpret_cast<void **>(&acc));
  mem_free(env->allocator, reinterpret_cast<void **>(&rowf));
  mem_free(env->allocator, reinterpret_cast<void **>(&rows));
  mem_free(env->allocator, reinterpret_cast<void **>(&key));
  return st;
}

// Fills status and head by the first builder that succeeds. It reports no error: a builder's
// failure, lack of memory included, just moves on to the next, and the slack basis comes last.
void opt_build_starting_basis(Environment *env, vrnlp *lp, int32_t *status, int32_t *head, int use_start) {
  LpParams *p = env->lp_params;
  WorkCounter *wc = env_counter(env);
  // basis_head_sort is held at -1 while the builders run, so each way out has to put the saved
  // value back.
  int saved1120 = p->basis_head_sort;
  p->basis_head_sort = -1;
  SolutionInfo *si = lp->solinfo;
  if (lp_has_lp_simplex_solution(lp)) {
    // With use_start the existing basis stays as it is, superbasic lists included; only the
    // solution is marked unavailable.
    si->available = 0;
    if (use_start) {
      p->basis_head_sort = saved1120;
      return;
    }
  }
  spx_superbasic_clear(&si->primal_superbasics, wc);
  spx_superbasic_clear(&si->dual_superbasics, wc);
  lp_invalidate(env, lp, LPCHG_START_BASIS, wc);
  bool done = false;
  if (use_start) {
    // Each test joins its condition with the builder's result, so when the advanced basis fails
    // the superbasis starts are still tried.
    if (lp_has_basis(lp) && opt_build_advanced_basis(env, lp, status, head) == 0)
      done = true;
    else if (lp_solved_by_primal(lp) && lp_has_primal_start(lp) && opt_build_primal_superbasis(env, lp, status, head) == 0)
      done = true;
    else if (lp_solved_by_dual(lp) && lp_has_dual_start(lp) && opt_build_dual_superbasis(env, lp, status, head) == 0)
      done = true;
  }
  // Both crashes overwrite status and head, so one is run only when no start was accepted, and
  // only for its own method.
  if (!done && si->method == 1) done = opt_build_primal_crash_basis(env, lp, status, head) == 0;
  if (!done && si->method == 2) done = opt_build_dual_crash_basis(env, lp, status, head) == 0;
  if (!done) slack_basis(lp, status, head, wc);
  p->basis_head_sort = saved1120;
}

namespace {

// Whether the trial point (single-entry columns over their range, the others
// at their finite bound nearest to zero) violates a row by more than EPRHS.
// 0 no violated row, 1 a violated row, 1001 no memory.
int trial_point_violates_rows(Environment *env, const ProblemData *d, WorkCounter *wc) {
  // lo and hi hold the smallest and largest activity of each row. Single-entry columns widen that
  // interval by their range, while the others shift both ends equally.
  const int m = d->nrows, n = d->ncols;
  if (m <= 0) return 0;
  double *lo = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(m), sizeof(double)));
  double *hi = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(m), sizeof(double)));
  if (!lo || !hi) {
    mem_free(env->allocator, reinterpret_cast<void **>(&lo));
    mem_free(env->allocator, reinterpret_cast<void **>(&hi));
    return 1001;
  }
  constexpr double kInf = 1e20;
  // Adds v to an activity sum; an infinite sum stays infinite.
  auto add = [](double *sum, int i, double v) {
    if (sum[i] > -kInf && sum[i] < kInf) sum[i] += v;
  };
  int singles = 0, signed_cols = 0;
  int64_t work = 0;
  for (int j = 0; j < n; ++j) {
    const int64_t b = d->matbeg[j], cnt = d->matcnt[j];
    const double lb = d->lb[j], ub = d->ub[j];
    work += cnt + 1;
    if (cnt == 1) {
      ++singles;
      const int i = d->matind[b];
      const double a = d->matval[b];
      // A negative coefficient swaps the bounds: a = -2 on [1, 3] adds -6 to lo and -2 to hi.
      const double first = a > 0 ? lb : ub, second = a > 0 ? ub : lb;
      // Its whole range: an infinite bound makes the sum infinite on that side.
      if (first <= -kInf || first >= kInf)
        lo[i] = -kInf;
      else
        add(lo, i, a * first);
      if (second <= -kInf || second >= kInf)
        hi[i] = kInf;
      else
        add(hi, i, a * second);
      continue;
    }
    double x;
    if (lb > -kInf) {
      // For a range around zero the bound of smaller magnitude is used, the upper on a tie: [-3,
      // 2] gives 2, [-3, 5] gives -3. A nonnegative lower bound is the nearest already, and a free
      // column stands at 0.
      if (lb >= 0)
        x = lb;
      else
        x = ub < kInf && ub <= -lb ? ub : lb;
    } else {
      x = ub < kInf ? ub : 0;
    }
    // pos and nonpos record which way raising the column moves its rows relative to their
    // right-hand sides, with 'G' rows counted in reverse. A column that does not mix the two and
    // meets only 'L' and 'G' rows counts as signed.
    bool pos = false, nonpos = false, other = false;
    for (int64_t k = b; k < b + cnt; ++k) {
      const int i = d->matind[k];
      const double a = d->matval[k];
      add(lo, i, a * x);
      add(hi, i, a * x);
      const char s = d->sense[i];
      if (s == 'L') {
        (a > 0 ? pos : nonpos) = true;
      } else if (s == 'G') {
        (a > 0 ? nonpos : pos) = true;
      } else {
        other = true;
      }
    }
    if (cnt > 0 && !other && !(pos && nonpos)) ++signed_cols;
  }
  int violated = 0;
  // With neither single-entry nor signed columns the rows are not checked and the answer is 0.
  if (singles > 0 || signed_cols > 0) {
    const double eps = env->lp_params->eprhs;
    for (int i = 0; i < m && !violated; ++i) {
      const char s = d->sense[i];
      // A row fails only if its whole interval misses: an 'L' row with rhs 10 fails at lo = 12,
      // but not at lo = 8 and hi = 12. An infinite end never fails on its side.
      const bool l_fails = lo[i] > d->rhs[i] + eps, g_fails = hi[i] < d->rhs[i] - eps;
      if ((s == 'L' && l_fails) || (s == 'G' && g_fails) || ((s == 'E' || s == 'R') && (l_fails || g_fails)))
        violated = 1;
    }
    work += m;
  }
  clk_charge(wc, static_cast<uint64_t>(work));
  mem_free(env->allocator, reinterpret_cast<void **>(&lo));
  mem_free(env->allocator, reinterpret_cast<void **>(&hi));
  return violated;
}

}  // namespace

// While presolved_run is null, opt_feasibility_start returns 0 with nothing produced.
SpxFeasibilityStartServices spx_feasibility_start_services = {nullptr};

// Zeroes the costs, runs the presolved primal simplex through the service and puts costs and
// parameters back. The outputs are cleared first, so a return without a run leaves *produced and
// *phase1 at 0.
int opt_feasibility_start(Environment *env, vrnlp *lp, int *rule, int *abort_flag, int64_t *phase1, double *markowitz,
                          int *produced) {
  *phase1 = 0;
  *produced = 0;
  const ProblemData *d = lp->data;
  LpParams *p = env->lp_params;
  if (!spx_feasibility_start_services.presolved_run) return 0;
  const int saved1043 = p->presolve_outcome_messages;
  // At setting 0 the start must earn its run: at least 2000 rows, some nonzero cost and a violated
  // row. Other values skip these tests.
  if (p->feasibility_first_start == 0) {
    if (d->nrows < 2000) return 0;
    bool nonzero = false;
    // With all costs zero the ordinary primal run already seeks feasibility alone.
    for (int j = 0; j < d->ncols && !nonzero; ++j) nonzero = d->obj[j] != 0;
    clk_charge(env_counter(env), static_cast<uint64_t>(d->ncols));
    if (!nonzero) return 0;
    const int v = trial_point_violates_rows(env, d, env_counter(env));
    if (v == 1001) return 1001;
    if (v == 0) return 0;
    p->presolve_outcome_messages = 0;
  }
  // The start solves for feasibility alone: the objective of the problem
  // columns is zero while the presolved problem runs the primal simplex.
  const int n = d->ncols;
  double *obj = nullptr;
  int *idx = nullptr;
  double *zero = nullptr;
  int st = 0;
  if (n > 0) {
    obj = mem_alloc_n<double>(env, n);
    zero = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(double)));
    idx = mem_alloc_n<int>(env, n);
    if (!obj || !zero || !idx) st = 1001;
    // The costs must be copied out before they are zeroed, as this copy is what restores them.
    if (!st) st = lp_get_obj(env, lp, obj, 0, n - 1);
    if (!st) {
      for (int j = 0; j < n; ++j) idx[j] = j;
      st = lp_chg_obj(env, lp, n, idx, zero);
    }
  }
  if (!st) {
    // These settings are changed for the nested run only and restored whatever status it returns.
    const int saved1097 = p->feasibility_first_start, savedpredual = p->predual, savedpreind = p->preind;
    p->feasibility_first_start = -1;
    p->predual = -1;
    p->preind = 1;
    st = spx_feasibility_start_services.presolved_run(env, lp, rule, abort_flag, phase1, markowitz, produced);
    p->feasibility_first_start = saved1097;
    p->predual = savedpredual;
    p->preind = savedpreind;
    if (n > 0) {
      // The costs go back even after a failed run, and an error here is reported only if the run
      // itself had none.
      const int rs = lp_chg_obj(env, lp, n, idx, obj);
      if (!st) st = rs;
    }
  }
  p->presolve_outcome_messages = saved1043;
  mem_free(env->allocator, reinterpret_cast<void **>(&obj));
  mem_free(env->allocator, reinterpret_cast<void **>(&zero));
  mem_free(env->allocator, reinterpret_cast<void **>(&idx));
  return st;
}
