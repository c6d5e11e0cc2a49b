// dominated_binaries: fixing of dominated binaries.  Binary k is fixed at 0 when
// another binary j dominates it (moving a 1 from k to j never worsens the
// objective nor any row: in every row the change a_j - a_k has the sign the
// row allows) and some row forbids j = k = 1: any solution with k = 1 has
// j = 0, and moving the 1 to j gives one at least as good.  Candidates k come
// from the shortest row in which j is up-locked, narrowed by an equality
// signature and lock counts before the exact row-by-row test.  The test reads
// rows only: neither column may be one the reductions must leave in place (a
// cone member or a column of the quadratic objective among them), since the
// move of the 1 changes j as much as k, and j's cone may have no room for it.
#include "presolve/integer/integer.h"
#include "presolve/integer/link_forest.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/linear/linear.h"
#include "presolve/linear/sifting_bounds.h"
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>
#include <cmath>

#include "runtime/runtime.h"

namespace {

// Row kinds of the test: 'L' (a'x <= row_hi), 'G' (a'x >= row_lo), 'E' (both
// sides, also for a ranged row), 0 for a row without sides.
char row_kind(const PresolveRecord *rec, int i) {
  const bool lo = !pre_is_inf(rec->row_lo[i]), hi = !pre_is_inf(rec->row_hi[i]);
  if (lo && hi) return 'E';
  if (hi) return 'L';
  if (lo) return 'G';
  return 0;
}

}  // namespace

int pre_fix_dominated_binaries(Environment *env, PresolveRecord *rec) {
  if (!rec->col_type) return 0;
  const int n = rec->orig_cols, m = rec->orig_rows;
  const double eps = rec->eprhs;
  int *tag = pre_alloc<int>(env, n), *up = pre_alloc<int>(env, n), *down = pre_alloc<int>(env, n);
  double *sig = pre_alloc<double>(env, n);
  // The exact test's view of j's rows: its coefficient per row, stamped.
  double *aj = pre_alloc<double>(env, m);
  int *mark = pre_alloc<int>(env, m);
  auto release = [&]() {
    mem_free(env->allocator, &tag);
    mem_free(env->allocator, &up);
    mem_free(env->allocator, &down);
    mem_free(env->allocator, &sig);
    mem_free(env->allocator, &aj);
    mem_free(env->allocator, &mark);
  };
  if (!tag || !up || !down || !sig || !aj || !mark) {
    release();
    return VRNERR_NO_MEMORY;
  }
  // A column the reductions leave in place, or one whose value enters
  // squares or products.
  auto held = [rec](int c) { return pre_column_user_protected(rec, c) || pre_col_in_quadratic_terms(rec, c); };
  uint64_t work = 0;
  int64_t N = 0;
  bool all_binary = true, has_inequality = false;
  // 1. Locks and equality signatures.
  for (int j = 0; j < n; ++j) {
    up[j] = down[j] = 0;
    sig[j] = 0;
    tag[j] = -1;
    work += 4;
    if (rec->col_active[j] < 0) continue;
    N += rec->col_active[j];
    if (rec->col_type[j] != 'B') {
      all_binary = false;
      continue;
    }
    for (int64_t e = rec->col_beg[j]; e < rec->col_beg[j + 1]; ++e) {
      const int r = rec->col_ind[e];
      if (rec->row_active[r] < 0) continue;
      work += 4;
      const double a = rec->col_val[e];
      const char kind = row_kind(rec, r);
      if (kind == 'E') {
        sig[j] += ((r + 1) + 1.0 / (r + 1)) * a;
      } else if (kind) {
        has_inequality = true;
        const double s = kind == 'L' ? 1.0 : -1.0;
        if (a * s > 0) ++up[j];
        else ++down[j];
      }
    }
  }
  for (int i = 0; i < m; ++i) mark[i] = -1;
  // 2. Limits.
  double f1 = 1, f2 = 1, f3 = 1;
  if (all_binary && has_inequality) {
    const int v = env->mip_params->probing_limit_factors;
    f1 = v & 1023;
    f2 = (v >> 10) & 1023;
    f3 = (v >> 20) & 1023;
  }
  const int bits = env->lp_params->presolve_aggressive_bits;
  const double W = (bits & 2) ? 1e75 : (10.0 * n + 100000.0 + static_cast<double>(N)) * f1;
  const int64_t C1 = (bits & 4) ? 2100000000 : static_cast<int64_t>(std::ceil(500 * f2));
  const int64_t C2 = (bits & 4) ? 2100000000 : static_cast<int64_t>(std::ceil(20 * f3));
  double w = 0;
  int st = 0;
  // 3. Every binary j with upper bound 1 as the dominating column.
  for (int j = 0; j < n && w < W && !st; ++j) {
    if (rec->col_active[j] < 0 || rec->col_type[j] != 'B' || rec->ub[j] != 1) continue;
    if (held(j)) continue;
    w += rec->col_active[j];
    double ilo = 0, ihi = 0;
    pre_column_implied_bounds(rec, j, 'C', 0, rec->lb, rec->ub, &ilo, &ihi, 1, rec->counter);
    if (ihi > 1 + eps) continue;
    // 3.2 The pivot row: the shortest row in which j is up-locked.
    int pivot = -1, best = n;
    for (int64_t e = rec->col_beg[j]; e < rec->col_beg[j + 1]; ++e) {
      const int r = rec->col_ind[e];
      if (rec->row_active[r] < 0) continue;
      work += 4;
      const char kind = row_kind(rec, r);
      const double a = rec->col_val[e];
      const bool locked = kind == 'E' || (kind == 'L' && a > 0) || (kind == 'G' && a < 0);
      if (locked && rec->row_active[r] < best) {
        best = rec->row_active[r];
        pivot = r;
      }
    }
    if (pivot < 0 || best > C1) continue;
    // 3.3 Candidates of the pivot row.
    int count = 0;
    for (int64_t e = rec->row_beg[pivot]; e < rec->row_beg[pivot + 1]; ++e) {
      const int k = rec->row_ind[e];
      work += 3;
      if (k == j || rec->col_active[k] < 0 || rec->col_type[k] != 'B' || rec->lb[k] != 0) continue;
      if (!(std::fabs(sig[k] - sig[j]) < eps) || !(rec->obj[j] - rec->obj[k] < 1e-10)) continue;
      if (up[j] > up[k] || down[k] > down[j]) continue;
      if (tag[k] != 0) ++count;
      tag[k] = 0;
    }
    w += rec->row_active[pivot];
    // 3.4 Narrowing over j's inequality rows where j is up-locked.
    int round = 0;
    for (int64_t e = rec->col_beg[j]; e < rec->col_beg[j + 1] && count > C2; ++e) {
      const int r = rec->col_ind[e];
      if (rec->row_active[r] < 0) continue;
      const char kind = row_kind(rec, r);
      const double a = rec->col_val[e];
      double s;
      if (kind == 'L' && a > 0) s = 1;
      else if (kind == 'G' && a < 0) s = -1;
      else continue;
      count = 0;
      for (int64_t t = rec->row_beg[r]; t < rec->row_beg[r + 1]; ++t) {
        const int k = rec->row_ind[t];
        work += 6;
        if (rec->col_active[k] < 0 || tag[k] != round) continue;
        if ((a - rec->row_val[t]) * s < eps) {
          tag[k] = round + 1;
          ++count;
        }
      }
      ++round;
      w += rec->row_active[r];
    }
    // 3.5 The exact test for the candidates that reached the last round.
    for (int64_t e = rec->col_beg[j]; e < rec->col_beg[j + 1]; ++e) {
      const int r = rec->col_ind[e];
      if (rec->row_active[r] < 0) continue;
      mark[r] = j;
      aj[r] = rec->col_val[e];
    }
    const bool jflag = rec->col_flags && (rec->col_flags[j] & 0x3ffff);
    for (int64_t e = rec->row_beg[pivot]; e < rec->row_beg[pivot + 1] && !st; ++e) {
      const int k = rec->row_ind[e];
      if (k == j || rec->col_active[k] < 0 || tag[k] != round) continue;
      tag[k] = -2;  // examined once
      if (jflag || (rec->col_flags && (rec->col_flags[k] & 0x3ffff)) || held(k)) continue;
      if (!(rec->obj[j] - rec->obj[k] <= 1e-10)) continue;
      bool pass = true, conflict = false;
      auto row_ok = [&](int r, double v) {
        const char kind = row_kind(rec, r);
        if (kind == 'L') return v <= eps / 100;
        if (kind == 'G') return v >= -eps / 100;
        if (kind == 'E') return std::fabs(v) <= eps / 100;
        return true;
      };
      for (int64_t t = rec->col_beg[k]; t < rec->col_beg[k + 1] && pass; ++t) {
        const int r = rec->col_ind[t];
        if (rec->row_active[r] < 0) continue;
        work += 2;
        const double ak = rec->col_val[t];
        if (mark[r] == j) {
          const double a = aj[r];
          pass = row_ok(r, a - ak);
          if (!pass) break;
          const bool has_hi = !pre_is_inf(rec->row_hi[r]), has_lo = !pre_is_inf(rec->row_lo[r]);
          if (has_hi && rec->row_min_inf[r] == 0 && rec->row_hi[r] + eps - rec->row_min_act[r] < a + ak)
            conflict = true;
          if (has_lo && rec->row_max_inf[r] == 0 && rec->row_max_act[r] + eps - rec->row_lo[r] < -(a + ak))
            conflict = true;
        } else {
          pass = row_ok(r, -ak);
        }
      }
      // Rows of j alone: the change is a_j.
      if (pass && conflict) {
        // k's shared rows are told apart from j's own rows for the walk.
        for (int64_t t = rec->col_beg[k]; t < rec->col_beg[k + 1]; ++t)
          if (rec->row_active[rec->col_ind[t]] >= 0 && mark[rec->col_ind[t]] == j) mark[rec->col_ind[t]] = -2 - j;
        for (int64_t t = rec->col_beg[j]; t < rec->col_beg[j + 1] && pass; ++t) {
          const int r = rec->col_ind[t];
          if (rec->row_active[r] < 0) continue;
          work += 2;
          if (mark[r] == j) pass = row_ok(r, aj[r]);
        }
        for (int64_t t = rec->col_beg[j]; t < rec->col_beg[j + 1]; ++t)
          if (rec->row_active[rec->col_ind[t]] >= 0) mark[rec->col_ind[t]] = j;
      }
      if (pass && conflict) {
        st = pre_fix_column(env, rec, k, 0.0);
        if (!st) st = pre_fix_column_at_bound(env, rec, k, 0);
      }
    }
    // 3.6 Tags of the pivot row back to none.
    for (int64_t e = rec->row_beg[pivot]; e < rec->row_beg[pivot + 1]; ++e) tag[rec->row_ind[e]] = -1;
    work += 3u * static_cast<uint64_t>(rec->row_beg[pivot + 1] - rec->row_beg[pivot]);
  }
  clk_charge(rec->counter, work);
  release();
  return st;
}
