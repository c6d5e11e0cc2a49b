// partial_pricing: primal partial pricing (rules -1 and 0).
//
// No reduced costs are stored for the nonbasic columns: the duals are kept
// current and reduced costs are computed on demand for a short candidate list
// and for one section of the columns at a time (every stride-th column from a
// section number).  Every listed column carries the basis-header mark 1.
#include <cmath>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/pricing_bias.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"
#include "simplex/primal/pricing_impl.h"
#include "simplex/shared/row_copy.h"

using namespace spx;

namespace {

// Admission of column j with reduced cost d: its direction and key.
inline bool admit(int status, double d, double b, double tol, char *dir, double *key) {
  // Keys are signed so that a smaller key is a better candidate, whichever way the column moves.
  // With b = 1, d = -3 at status 0 and d = 3 at status 2 both give key -3. A status without a case
  // here, such as 1 for basic, is refused.
  switch (status) {
    case 0:
      if (d < -tol) {
        *dir = 'I';
        *key = d * b;
        return true;
      }
      return false;
    case 2:
      if (d > tol) {
        *dir = 'D';
        *key = -d * b;
        return true;
      }
      return false;
    case 3:
      // A free column may move either way, so only |d| is tested. With b = 1, |d| = 2 gives key
      // -1e10 - 2, which sorts ahead of bounded columns with ordinary keys, while |d| = 5e-6 gives
      // -5e-6 and competes on equal terms.
      if (std::fabs(d) > tol) {
        *dir = d <= 0 ? 'I' : 'D';
        double a = std::fabs(d * b);
        *key = std::fabs(d) <= 1e-5 ? -a : -1e10 - a;
        return true;
      }
      return false;
    default: return false;
  }
}

inline double weight(const PartialPricingData *rec, int j) {
  return rec->bias && rec->bias->weights && j < rec->bias->count ? rec->bias->weights[j] : 1.0;
}

// A nonzero pricelim wins, clamped to 1..N. Otherwise the table depends on the shape: n = 1500
// with m = 50 has n >= 20m and gives 10, while m = 200 gives 20. The result is at least 1, so the
// caller can divide by it.
int kept_count_for(Environment *env, int n, int m, int N) {
  int lim = env->lp_params->pricelim;
  if (lim != 0) return std::max(1, std::min(lim, N));
  if (static_cast<int64_t>(n) >= 20 * static_cast<int64_t>(m)) {
    return n < 1000 ? 5 : n < 10000 ? 10 : n < 20000 ? 20 : n < 30000 ? 25 : n < 40000 ? 30 : n < 60000 ? 35
           : n < 80000 ? 40 : n < 120000 ? 45 : n < 160000 ? 50 : n < 200000 ? 55 : 60;
  }
  return n < 100 ? 5 : n < 500 ? 10 : n < 1000 ? 15 : n < 2000 ? 20 : n < 5000 ? 30 : 60;
}

}  // namespace

int spx_init_partial_pricing(Environment *env, vrnlp *lp) {
  PrimalState *ps = lp->primal_state;
  const ProblemData *d = lp->data;
  const int n = d->ncols_ext, N = d->nlogical_end, m = d->nrows;
  // Reduced costs are formed here from columns and duals, so the row copy is not needed; it is
  // kept while a dual state exists.
  if (!lp->dual_state) spx_free_row_copy(env, lp);
  spx_free_full_pricing(env, lp);
  spx_free_devex_pricing(env, lp);
  spx_free_steepest_edge(env, lp);
  int k = kept_count_for(env, n, m, N);
  int s = n / k;
  if (s == 0) s = 1;
  // Before a section is scanned the list holds at most k columns, and a section adds at most N / s
  // + 1, so L is never reached. With n = 1500, N = 1700 and k = 20, s is 75 and L is 20 + 2 + 22 =
  // 44, against at most 43 listed.
  int L = k + 2 + N / s;
  PartialPricingData *rec = ps->partial_pricing;
  // A record with enough room is reused; its arrays are refilled or emptied below.
  if (rec && rec->list_capacity < L) spx_free_partial_pricing(env, lp), rec = nullptr;
  if (!rec) {
    BlockLayout B;
    int64_t o_hdr = B.add(1, sizeof(PartialPricingData));
    int64_t o_rej = B.add(35, 4);
    int64_t o_costs = B.add(N, 8);
    int64_t o_order = B.add(L, 4);
    int64_t o_dir = B.add(L, 1);
    int64_t o_cols = B.add(L, 4);
    int64_t o_keys = B.add(L, 8);
    if (!B.ok) return 1001;
    char *b = static_cast<char *>(mem_calloc(env->allocator, 1, static_cast<size_t>(B.bytes)));
    if (!b) return 1001;
    rec = carve<PartialPricingData>(b, o_hdr);
    rec->rejection_area = carve<int32_t>(b, o_rej);
    rec->costs = carve<double>(b, o_costs);
    rec->order = carve<int32_t>(b, o_order);
    rec->directions = carve<char>(b, o_dir);
    rec->list_columns = carve<int32_t>(b, o_cols);
    rec->list_keys = carve<double>(b, o_keys);
    rec->list_capacity = L;
    ps->partial_pricing = rec;
  }
  lend_rejection_list(lp, rec->rejection_area);
  rec->kept_count = k;
  rec->target_count = k;
  rec->stride = s;
  rec->next_section = 0;
  rec->list_count = 0;
  rec->lead_a = rec->lead_b = 0;
  rec->chosen_value = 0;
  rec->bias = &ps->bias;
  rec->stale = 1;
  // Phase costs: the phase test keeps them current.
  for (int j = 0; j < N; ++j) rec->costs[j] = (ps->phase == 2 && j < n) ? d->obj[j] * d->objsen : 0.0;
  return 0;
}

void spx_free_partial_pricing(Environment *env, vrnlp *lp) {
  PrimalState *ps = lp && lp->primal_state ? lp->primal_state : nullptr;
  if (!ps || !ps->partial_pricing) return;
  // The PrimalState may still point into this block, so the loan must end before the memory goes.
  detach_rejection_list(ps, ps->partial_pricing->rejection_area, ps->partial_pricing->rejection_area + 35);
  mem_free(env->allocator, reinterpret_cast<void **>(&ps->partial_pricing));
}

double spx_partial_chosen_value(const PartialPricingData *rec) { return rec->chosen_value; }

// Only the duals are brought up to date. There is no vector of reduced costs to refresh, so
// marking the list stale is enough to have its keys formed again at the next price call.
void spx_partial_recompute(PartialPricingData *rec, vrnlp *lp, double *y, WorkCounter *counter) {
  lu_btran_dense_of_variant(lp->factor, y, lp->solinfo->work_a, counter);
  rec->stale = 1;
}

namespace spx {

int partial_price(PartialPricingData *rec, vrnlp *lp, const int32_t *marks_in, WorkCounter *counter, double tol) {
  int32_t *marks = lp->basis_header->colmark;
  (void)marks_in;
  const ProblemData *d = lp->data;
  const int32_t *st = lp->solinfo->cstat;
  const double *y = lp->solinfo->pi;
  const int N = d->nlogical_end;
  int64_t work = 0;
  // Trim the candidates beyond the best k of the last sort.
  for (int t = rec->kept_count; t < rec->list_count; ++t) {
    int p = rec->order[t];
    if (p < rec->list_count && marks[rec->list_columns[p]] == 1) marks[rec->list_columns[p]] = 0;
  }
  work += 2 * static_cast<int64_t>(rec->list_count);
  // Refresh the list.
  int kept = 0;
  // Old keys hold only if the duals have not moved, which partial_after_pivot signals by clearing
  // stale after a plain bound flip. The list is then just compacted.
  if (!rec->stale && rec->list_count > 0) {
    for (int t = 0; t < rec->list_count; ++t) {
      int j = rec->list_columns[t];
      if (marks[j] != 1) continue;
      rec->list_columns[kept] = j;
      rec->list_keys[kept] = rec->list_keys[t];
      rec->directions[kept] = rec->directions[t];
      ++kept;
    }
  } else {
    for (int t = 0; t < rec->list_count; ++t) {
      int j = rec->list_columns[t];
      if (marks[j] != 1) continue;
      double dj = column_reduced_cost(lp, j, rec->costs, y);
      work += 10 + (j < d->ncols_ext && d->matcnt[j] > 5 ? 3 * d->matcnt[j] : 0);
      char dir;
      double key;
      if (st[j] == 1 || !admit(st[j], dj, weight(rec, j), tol, &dir, &key)) {
        // The mark must go with the entry, or the section scan would pass over this column from
        // now on.
        marks[j] = 0;
        continue;
      }
      rec->list_columns[kept] = j;
      rec->list_keys[kept] = key;
      rec->directions[kept] = dir;
      ++kept;
    }
  }
  rec->list_count = kept;
  rec->stale = 1;
  // Section scan.
  int s = rec->stride;
  int g = rec->next_section;
  bool stopped = false;
  for (int sec = 0; sec < s; ++sec) {
    for (int j = g; j < N; j += s) {
      work += 10;
      if (st[j] == 1 || marks[j] != 0) continue;
      double dj = column_reduced_cost(lp, j, rec->costs, y);
      if (j < d->ncols_ext && d->matcnt[j] > 5) work += 3 * d->matcnt[j];
      char dir;
      double key;
      if (!admit(st[j], dj, weight(rec, j), tol, &dir, &key)) continue;
      if (rec->list_count >= rec->list_capacity) continue;
      int p = rec->list_count++;
      rec->list_columns[p] = j;
      rec->list_keys[p] = key;
      rec->directions[p] = dir;
      marks[j] = 1;
    }
    g = (g + 1) % s;
    // The test comes after a whole section, so the list can exceed the target by several columns.
    // The next call resumes at the section after this one.
    if (rec->list_count > rec->target_count) {
      rec->next_section = g;
      stopped = true;
      break;
    }
  }
  // All sections were scanned without filling the list, so later scans settle for one candidate
  // fewer, down to 2.
  if (!stopped && rec->target_count > 2) rec->target_count -= 1;
  // Choice.
  int result = -1;
  while (rec->list_count > 0) {
    for (int i = 0; i < rec->list_count; ++i) rec->order[i] = i;
    util_sort_index_by_double(rec->list_count, rec->list_keys, rec->order, counter);
    work += 10 + rec->list_count;
    int p = rec->order[0];
    int j = rec->list_columns[p];
    bool biased = rec->bias && (rec->bias->type == BIAS_PRIMAL || rec->bias->type == BIAS_PRIMAL_STALE);
    // An unbiased key of a bounded column serves as its reduced cost. A free column's key may
    // carry the -1e10 offset and a biased key is weighted, so both need the reduced cost computed
    // afresh.
    if (st[j] != 3 && !biased) {
      rec->chosen_value = rec->list_keys[p];
      result = j;
      break;
    }
    double dj = column_reduced_cost(lp, j, rec->costs, y);
    work += j < d->ncols_ext ? d->matcnt[j] : 1;
    if (std::fabs(dj) > tol) {
      rec->chosen_value = st[j] == 2 ? -dj : dj;
      result = j;
      break;
    }
    // The last entry fills the gap, which changes list positions, so the loop rebuilds and sorts
    // the order again.
    marks[j] = 0;
    int last = --rec->list_count;
    rec->list_columns[p] = rec->list_columns[last];
    rec->list_keys[p] = rec->list_keys[last];
    rec->directions[p] = rec->directions[last];
  }
  if (work > 0) clk_charge(counter, static_cast<uint64_t>(work));
  return result;
}

void partial_after_pivot(PartialPricingData *rec, Environment *env, int q, int r, int l, PackedVector *rho,
                         vrnlp *lp, double dual_step, double row_step, double *y, PackedVector *dual_change,
                         WorkCounter *counter) {
  (void)env;
  bool have_rho = rho && rho->count > 0;
  if (q >= 0) {
    if (l < 0 && r < 0) {
      // A bound flip without a row to apply leaves the duals alone, so the list keys stay valid.
      // Unmarking q makes the next refresh drop it.
      if (!have_rho) {
        if (lp->basis_header->colmark[q] == 1) lp->basis_header->colmark[q] = 0;
        rec->stale = 0;
        return;
      }
    } else {
      if (dual_change) {
        for (int t = 0; t < dual_change->count; ++t) y[dual_change->indices[t]] += dual_step * dual_change->values[t];
        clk_charge(counter, 2 * static_cast<uint64_t>(dual_change->count));
      } else if (have_rho) {
        // Adding the pivot step to the pending row lets the single transpose solve below handle
        // both.
        util_append_packed_vector(rho, r, row_step);
      } else {
        lu_add_binv_row_of_variant(lp->factor, r, row_step, y, counter);
      }
      rec->stale = 1;
    }
  }
  if (rho && rho->count > 0) {
    lu_btran_of_variant(lp->factor, rho, rho, counter);
    for (int t = 0; t < rho->count; ++t) y[rho->indices[t]] += rho->values[t];
    // Emptying the vector keeps the same correction from being added to the duals twice.
    rho->count = 0;
    rec->stale = 1;
  }
}

}  // namespace spx
