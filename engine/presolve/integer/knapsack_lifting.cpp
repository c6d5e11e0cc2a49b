// knapsack_lifting: lifting of binary knapsack rows.  An inequality row over binary
// columns only becomes, after complementing the columns of negative
// coefficient, a knapsack sum_k w_k y_k <= u with w > 0.  From the exact list
// of attainable subset sums the capacity falls to the largest attainable sum,
// and each weight is raised as far as the other items allow (sequential
// lifting, last item first); every 0/1 point of the row stays feasible.
// Equality rows are left alone: raising a weight of an equality row admits
// points the row did not.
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

constexpr int kCap = 10000;  // entries of a sum list; a list that needs more skips the row

// A sorted list of attainable sums, each tagged with the index of the last
// item that formed it (-1 for the empty sum).
struct SumList {
  double *sum;
  int *tag;
  int len;
};

// out = merge of in and in + w (the shifted copy tagged item), sums up to
// limit, sums within 1e-10 of each other merged (the first one kept).  False
// when the result would exceed the cap.
bool merge_shifted(const SumList &in, double w, int item, double limit, SumList *out, uint64_t *work) {
  int a = 0, b = 0, n = 0;
  const int len = in.len;
  double last = -1e300;
  while (a < len || b < len) {
    double va = a < len ? in.sum[a] : 1e300;
    double vb = b < len ? in.sum[b] + w : 1e300;
    double v;
    int t;
    if (va <= vb) {
      v = va;
      t = in.tag[a++];
    } else {
      v = vb;
      t = item;
      ++b;
    }
    if (v > limit) break;  // both sequences ascend
    if (n > 0 && v - last <= 1e-10) continue;
    if (n >= kCap - 1) return false;
    out->sum[n] = v;
    out->tag[n] = t;
    last = v;
    ++n;
  }
  *work += static_cast<uint64_t>(2 * len);
  out->len = n;
  return true;
}

// The largest p + t <= limit with p from the sums of `pre` tagged below
// `below` and t from `suf`; -1e300 when none.
double best_pair(const SumList &pre, int below, const SumList &suf, double limit, uint64_t *work) {
  double best = -1e300;
  int t = suf.len - 1;
  for (int p = 0; p < pre.len; ++p) {
    if (pre.tag[p] >= below) continue;
    const double v = pre.sum[p];
    if (v > limit) break;
    while (t >= 0 && v + suf.sum[t] > limit) --t;
    if (t < 0) break;
    best = std::max(best, v + suf.sum[t]);
  }
  *work += static_cast<uint64_t>(pre.len + suf.len);
  return best;
}

}  // namespace

int pre_lift_binary_knapsacks(Environment *env, PresolveRecord *rec) {
  if (!rec->col_type) return 0;
  const int n = rec->orig_cols, m = rec->orig_rows;
  // Scratch: two sum lists with their tags and a spare, and per item its
  // weight, its original coefficient and its column.
  double *dbl = pre_alloc<double>(env, 3 * static_cast<int64_t>(kCap) + 2 * static_cast<int64_t>(n));
  int *ints = pre_alloc<int>(env, 3 * static_cast<int64_t>(kCap) + n);
  if (!dbl || !ints) {
    mem_free(env->allocator, &dbl);
    mem_free(env->allocator, &ints);
    return VRNERR_NO_MEMORY;
  }
  SumList all{dbl, ints, 0}, tmp{dbl + kCap, ints + kCap, 0}, suf{dbl + 2 * kCap, ints + 2 * kCap, 0};
  double *w = dbl + 3 * kCap, *coef = w + n;
  int *col = ints + 3 * kCap;
  uint64_t work = 0;
  int st = 0;
  for (int i = 0; i < m && !st; ++i) {
    if (rec->row_active[i] <= 0) continue;
    work += 4;
    double rhs = 0;
    const char sense = pre_row_sense_rhs(rec, i, &rhs, nullptr);
    if (sense != 'L' && sense != 'G') continue;
    const double f = sense == 'L' ? 1.0 : -1.0;
    // 1-2. Items, weights and capacity.
    int cnt = 0;
    bool all_binary = true;
    double u = f * rhs;
    for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k) {
      const int j = rec->row_ind[k];
      work += 3;
      if (rec->col_active[j] < 0 || rec->row_val[k] == 0) continue;
      if (rec->col_type[j] != 'B') {
        all_binary = false;
        break;
      }
      const double v = f * rec->row_val[k];
      coef[cnt] = rec->row_val[k];
      if (v > 0) {
        w[cnt] = v;
        col[cnt] = j;
      } else {
        w[cnt] = -v;
        col[cnt] = ~j;
        u += -v;
      }
      ++cnt;
    }
    if (!all_binary || cnt == 0) continue;
    work += 2u * static_cast<uint64_t>(cnt);
    // 3. A weight beyond the capacity: not a knapsack this step handles.
    bool too_heavy = false;
    for (int q = 0; q < cnt; ++q) too_heavy |= w[q] > u + 1e-7;
    if (too_heavy) continue;
    // 4. Attainable sums.
    all.sum[0] = 0;
    all.tag[0] = -1;
    all.len = 1;
    bool ok = true;
    for (int q = 0; q < cnt && ok; ++q) {
      ok = merge_shifted(all, w[q], q, u + 1e-6, &tmp, &work);
      if (ok) std::swap(all, tmp);
    }
    if (!ok) continue;
    int changes = 0;
    // 5. The capacity falls to the largest attainable sum.
    const double smax = all.sum[all.len - 1];
    bool rhs_changed = false;
    if (smax < u - 1e-6) {
      u = smax;
      ++changes;
      rhs_changed = true;
    }
    // 6. Lifting from the last item to the second.
    suf.sum[0] = 0;
    suf.tag[0] = -1;
    suf.len = 1;
    for (int q = cnt - 1; q >= 1 && ok; --q) {
      const double b = best_pair(all, q, suf, u + 1e-6 - w[q], &work);
      if (u - w[q] - 1e-6 > b) {
        w[q] = u - b;
        ++changes;
      }
      ok = merge_shifted(suf, w[q], q, u + 1e-6, &tmp, &work);
      if (ok) std::swap(suf, tmp);
    }
    if (!ok) continue;
    // 7. The first item against the lifted others.
    {
      const double lim = u + 1e-6 - w[0];
      double y = -1e300;
      for (int t = 0; t < suf.len && suf.sum[t] <= lim; ++t) y = suf.sum[t];
      work += static_cast<uint64_t>(suf.len);
      if (y > -1e300 && y < lim - 2e-6) {
        w[0] = u - y;
        ++changes;
      }
    }
    if (changes == 0) continue;
    // 8. Back to the row's own columns and sense.
    st = pre_keep_loaded_rows(env, rec);
    if (st) break;
    double r = u;
    for (int q = 0; q < cnt; ++q)
      if (col[q] < 0) r -= w[q];
    for (int q = 0; q < cnt; ++q) {
      const int j = col[q] < 0 ? ~col[q] : col[q];
      const double a = col[q] < 0 ? -f * w[q] : f * w[q];
      if (a != coef[q]) pre_chg_row_coef(rec, i, j, coef[q], a, rec->counter);
      work += 5;
    }
    r *= f;
    if (rhs_changed || r != rhs) {
      if (sense == 'L') rec->row_hi[i] = r;
      else rec->row_lo[i] = r;
      pre_cover_row_sides(rec, i);
      if (rhs_changed) ++rec->coefs_changed;
      pre_queue_neighbours(rec, i, 0, 0);
    }
  }
  clk_charge(rec->counter, work);
  mem_free(env->allocator, &dbl);
  mem_free(env->allocator, &ints);
  return st;
}
