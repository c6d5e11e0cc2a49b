// equality_pairs: equality rows combined in pairs.
//
// Two equality rows P and Q of the same length whose supports differ in one
// column each (P's private column u, Q's private column v) and whose
// coefficients on the common columns are proportional (b = -M a) are combined:
// Q + M P (or P + Q / M when |M| >= 1, so the multiple stays at most 1 in
// magnitude) cancels every common column and leaves the two-column equation
// in u and v, which the aggregator can then use.  Identical rows leave an
// empty row.  The feasible set does not change; each combination pushes the
// same dual record as the other row combinations.
//
// Candidates are grouped by length (and, in the restricted mode, by a key
// that mixes the columns they share with other rows), and only rows of one
// group are compared pairwise.  The restricted mode serves the indicator
// linearization and runs only when the record has indicator data; the
// unrestricted mode compares every group under a work budget of
// 50 (nonzeros) + 100000 units (unlimited with bit 2 of hidden parameter
// 1159), charged g (g + 1) per group of size g plus 2 per entry compared.
#include "presolve/linear/aggregator_int.h"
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
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/runtime.h"

namespace {

bool is_equality(const PresolveRecord *rec, int i) {
  return rec->row_active[i] >= 0 && rec->row_lo[i] == rec->row_hi[i] && !pre_is_inf(rec->row_lo[i]);
}

constexpr double kUnitMultiple = 1.0000000001;  // multiples below it combine Q + M P
constexpr double kProportional = 1e-10;

struct PairWork {
  int *cand;       // candidate rows, ordered by length then index
  int *len;        // [rows] active length of each candidate
  int *bucket;     // [cols + 1] counting-sort buckets by length
  int *colcount;   // [cols] group rows holding the column
  char *gone;      // [rows] row left its group
  int *pi, *qi;    // [cols] entries of the two rows compared
  double *pv, *qv;
  int *changed;    // [rows] rows replaced
};

void free_work(Environment *env, PairWork *w) {
  mem_free(env->allocator, &w->cand);
  mem_free(env->allocator, &w->len);
  mem_free(env->allocator, &w->bucket);
  mem_free(env->allocator, &w->colcount);
  mem_free(env->allocator, &w->gone);
  mem_free(env->allocator, &w->pi);
  mem_free(env->allocator, &w->qi);
  mem_free(env->allocator, &w->pv);
  mem_free(env->allocator, &w->qv);
  mem_free(env->allocator, &w->changed);
}

// The active entries of row i in column order (from the line store once it
// exists).
int gather(const PresolveRecord *rec, const AggregatorState *st, int i, int *ind, double *val) {
  int c = 0;
  if (st) {
    const AggLineStore &S = st->rows;
    for (int t = 0; t < S.count[i]; ++t) {
      const int j = S.ind[S.start[i] + t];
      if (rec->col_active[j] < 0) continue;
      ind[c] = j;
      val[c++] = S.val[S.start[i] + t];
    }
  } else {
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      if (rec->col_active[j] < 0) continue;
      ind[c] = j;
      val[c++] = rec->row_val[k];
    }
  }
  return c;
}

// Compares P (np entries) and Q (nq entries): true with the multiple M when
// they have at most one private column each and proportional common
// coefficients (b = -M a); *up and *uq give the private columns (-1 none).
bool pair_matches(const int *pi, const double *pv, int np, const int *qi, const double *qv, int nq, double *M,
                  int *up, int *uq) {
  int a = 0, b = 0, only_p = 0, only_q = 0;
  *up = *uq = -1;
  bool have = false;
  double m = 0;
  while (a < np || b < nq) {
    const int gp = a < np ? pi[a] : -1, gq = b < nq ? qi[b] : -1;
    if (gq < 0 || (gp >= 0 && gp < gq)) {
      if (++only_p > 1) return false;
      *up = gp;
      ++a;
    } else if (gp < 0 || gq < gp) {
      if (++only_q > 1) return false;
      *uq = gq;
      ++b;
    } else {
      const double x = pv[a], y = qv[b];
      if (!have) {
        m = -y / x;
        have = true;
      } else if (std::fabs(m) < kUnitMultiple ? std::fabs(m * x + y) >= kProportional
                                              : std::fabs(y / m + x) >= kProportional) {
        return false;
      }
      ++a;
      ++b;
    }
  }
  if (!have || m == 0 || !std::isfinite(m)) return false;
  *M = m;
  return true;
}

}  // namespace

int pre_replace_row_by_difference(Environment *env, PresolveRecord *rec, AggregatorState *st, int source, int target,
                                  double x, int count, const int *ind, const double *val) {
  double work = 0;
  const int64_t changed = rec->coefs_changed;
  const int status = agg_add_row_multiple(env, rec, st, source, count, ind, val, target, x, &work);
  rec->coefs_changed = changed;
  return status;
}

int pre_pair_equality_rows(Environment *env, PresolveRecord *rec) {
  const int mode = rec->pair_mode;
  // The restricted mode serves indicator rows; the record holds none.
  if (mode == 0 || mode == -1) return 0;
  const int m = rec->orig_rows, n = rec->orig_cols;
  if (m == 0 || n < 4) return 0;
  bool any = false;
  for (int i = 0; i < m && !any; ++i) any = is_equality(rec, i) && rec->row_active[i] >= 3;
  clk_charge(rec->counter, static_cast<uint64_t>(m) + 1u);
  if (!any) return 0;
  // Coefficients changed to 0 leave the copies first.
  if (rec->zero_entries) {
    const int st0 = pre_compact_matrix(env, rec);
    if (st0) return st0;
  }

  PairWork w{};
  w.cand = mem_alloc_n<int>(env, std::max(m, 1));
  w.len = mem_alloc_n<int>(env, std::max(m, 1));
  w.bucket = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(n) + 2, sizeof(int)));
  w.colcount = static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(int)));
  w.gone = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(m, 1)), 1));
  w.pi = mem_alloc_n<int>(env, n);
  w.qi = mem_alloc_n<int>(env, n);
  w.pv = mem_alloc_n<double>(env, n);
  w.qv = mem_alloc_n<double>(env, n);
  w.changed = mem_alloc_n<int>(env, std::max(m, 1));
  if (!w.changed || !w.cand || !w.len || !w.bucket || !w.colcount || !w.gone || !w.pi || !w.qi || !w.pv || !w.qv) {
    free_work(env, &w);
    return 1001;
  }
  // Candidates: equality rows of length 3 .. n - 1, bucketed by length.
  int ncand = 0;
  for (int i = 0; i < m; ++i) {
    const int L = rec->row_active[i];
    if (!is_equality(rec, i) || L < 3 || L > n - 1) continue;
    w.len[i] = L;
    ++w.bucket[L + 1];
  }
  for (int L = 0; L <= n; ++L)
    if (w.bucket[L + 1] < 2) w.bucket[L + 1] = 0;
  for (int L = 0; L <= n; ++L) w.bucket[L + 1] += w.bucket[L];
  for (int i = 0; i < m; ++i) {
    const int L = rec->row_active[i];
    if (!is_equality(rec, i) || L < 3 || L > n - 1) continue;
    if (w.bucket[L + 1] - w.bucket[L] == 0) continue;  // a length held by one row only
    w.cand[w.bucket[L]++] = i;
    ++ncand;
  }
  clk_charge(rec->counter, 3u * static_cast<uint64_t>(m) + 2u * static_cast<uint64_t>(n));
  // bucket[L] now ends length L's run; the list is in length order, rows in
  // index order within a length.
  double nnz = 0;
  for (int j = 0; j < n; ++j) nnz += std::max(rec->col_active[j], 0);
  const bool unlimited = (env->lp_params->presolve_aggressive_bits & 2) != 0;
  const double budget = unlimited ? 1e75 : 50.0 * nnz + 100000.0;
  double spent = 0;

  AggregatorState *st = nullptr;
  int status = 0, combos = 0;
  const int64_t changed_before = rec->coefs_changed;
  int *changed_rows = w.changed;
  int nchanged = 0;
  for (int g0 = 0; g0 < ncand && !status && spent < budget;) {
    const int L = w.len[w.cand[g0]];
    int g1 = g0 + 1;
    while (g1 < ncand && w.len[w.cand[g1]] == L) ++g1;
    const int gsize = g1 - g0;
    spent += static_cast<double>(gsize) * (gsize + 1);
    clk_charge(rec->counter, static_cast<uint64_t>(gsize) * static_cast<uint64_t>(gsize + 1));
    // A row with more than one column that no other group row holds has no
    // partner in the group.
    for (int t = g0; t < g1; ++t) {
      const int c = gather(rec, st, w.cand[t], w.pi, w.pv);
      for (int k = 0; k < c; ++k) ++w.colcount[w.pi[k]];
      spent += c;
    }
    for (int t = g0; t < g1; ++t) {
      const int c = gather(rec, st, w.cand[t], w.pi, w.pv);
      int lonely = 0;
      for (int k = 0; k < c; ++k) lonely += w.colcount[w.pi[k]] == 1;
      if (lonely > 1) w.gone[w.cand[t]] = 1;
    }
    for (int t = g0; t < g1; ++t) {
      const int c = gather(rec, st, w.cand[t], w.pi, w.pv);
      for (int k = 0; k < c; ++k) w.colcount[w.pi[k]] = 0;
    }
    clk_charge(rec->counter, 6u * static_cast<uint64_t>(gsize) * static_cast<uint64_t>(L));
    for (int a = g0; a < g1 && !status && spent < budget; ++a) {
      const int P = w.cand[a];
      if (w.gone[P]) continue;
      for (int b = a + 1; b < g1 && !status && !w.gone[P]; ++b) {
        const int Q = w.cand[b];
        if (w.gone[Q]) continue;
        const int np = gather(rec, st, P, w.pi, w.pv);
        const int nq = gather(rec, st, Q, w.qi, w.qv);
        spent += 2.0 * (np + nq);
        clk_charge(rec->counter, 2u * static_cast<uint64_t>(np + nq));
        double M = 0;
        int up = -1, uq = -1;
        if (!pair_matches(w.pi, w.pv, np, w.qi, w.qv, nq, &M, &up, &uq)) continue;
        // Under a Benders partition the combined row holds the two private
        // columns only: they must exist and lie in one block.
        if (rec->benders_part && (up < 0 || uq < 0 || pre_benders_block(rec, up) != pre_benders_block(rec, uq)))
          continue;
        if (!st && (status = agg_create_state(env, rec, 1e75, &st))) break;
        int target = Q;
        if (std::fabs(M) < kUnitMultiple) {
          status = pre_replace_row_by_difference(env, rec, st, P, Q, M, np, w.pi, w.pv);
        } else {
          target = P;
          status = pre_replace_row_by_difference(env, rec, st, Q, P, 1.0 / M, nq, w.qi, w.qv);
        }
        if (status) break;
        w.gone[target] = 1;
        changed_rows[nchanged++] = target;
        ++combos;
      }
    }
    g0 = g1;
  }
  if (!status && combos > 0) {
    rec->coefs_changed = changed_before + combos;
    status = agg_write_back_matrix(env, rec, st);
    for (int k = 0; !status && k < nchanged; ++k) {
      pre_refresh_row(rec, changed_rows[k], rec->counter);
      pre_queue_neighbours(rec, changed_rows[k], 0, 0);
    }
  }
  if (st) agg_free_state(env, &st);
  free_work(env, &w);
  return status;
}
