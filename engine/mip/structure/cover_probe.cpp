// cover_probe: cover probing over knapsack rows and the common consequences
// of a disjunction.
#include "mip/structure/cover_probe.h"
#include "mip/records/status.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/structure/cliques.h"
#include "mip/structure/implications.h"
#include "mip/records/incumbent.h"
#include "mip/structure/knapsack_rows.h"
#include "mip/structure/propagation.h"
#include "mip/records/object.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Rounds a byte count up to the next multiple of 16, so 40 becomes 48 and 48 stays 48. The
// addition can wrap for counts close to the top of size_t.
constexpr size_t round16(size_t bytes) { return (bytes + 15) & ~static_cast<size_t>(15); }

// The first entry of a node's source list for value v (-1 when the list is a
// target list or empty), skipping nothing.
int64_t source_first(const ImplicationStore *store, int node, int v, int32_t *target, char *sense, double *bound) {
  // Starting at -1 means that a list which leaves src or sv unset fails the test below instead of
  // passing by accident.
  int32_t src = -1, sv = -1;
  const int64_t e = mip_implication_first(store, node, v, &src, &sv, target, sense, bound);
  // A non-binary column keeps its implications as a target, so its first entry names another node
  // as source. Comparing both node and value keeps such a list from being walked as if it belonged
  // to this source.
  if (e < 0 || src != node || sv != v) return -1;
  return e;
}

// Adds w to an accumulator, keeping a touched entry away from exactly zero.
void accumulate(double *acc, int32_t *touched, int *touched_count, int c, double w) {
  // Zero is the sign of an entry not touched yet, so a column enters the touched list at its first
  // change only, and the list cannot outgrow the number of columns.
  if (acc[c] == 0.0) touched[(*touched_count)++] = c;
  const double v = acc[c] + w;
  // With -5 stored and 5 added the sum is exactly zero; storing 1e-75 keeps the entry marked as
  // touched without any effect on the comparisons against C or D.
  acc[c] = v == 0.0 ? 1e-75 : v;
}

// Counts of bound changes: fixed when the new bound meets the opposite one, tightened otherwise.
// One record is passed to both sides of an equality row, so the counts add up.
struct SideResult {
  int64_t fixed = 0, tightened = 0;
};

// One side of a row (negate: the >= side read as a <= side).
int probe_side(Environment *env, double rhs, const char *ptypes, const char *otypes, double *lower, double *upper,
               int length, const int32_t *columns, const double *values, int negate, const CliqueTable *cliques,
               ImplicationStore *store, const VarGcdPair *pairs, int n, CoverProbeWorkspace *w, double *dense,
               SideResult *out, uint64_t *units) {
  // The row becomes sum of w_i * y_i <= cap with positive items, where y_i is x for a plain item
  // and 1 - x for a complemented one. All later reasoning is in terms of y_i.
  const int32_t *partner = store ? mip_implications_partner_array(store) : nullptr;
  int count = 0, state = 3;
  double cap = 0;
  mip_row_to_knapsack(env, partner, ptypes, lower, upper, rhs, n, length, columns, values, negate, 0, &state, dense,
                      &count, w->items, w->weights, w->complemented, &cap);
  // Leaving here is possible without clean-up because no accumulator has been touched. It also
  // keeps the division by cap in the scores away from zero.
  if (count <= 0 || cap <= 1e-10) return 0;
  *units += 5 * static_cast<uint64_t>(count);
  const bool have_implications = mip_implications_count(store) > 0;
  // Clique mode walks all members of all cliques of an item, so it is limited to rows of at most
  // 100 items. Longer rows can still use the implications.
  const bool clique_mode = cliques && mip_clique_count(cliques) > 0 && count <= 100;
  WorkCounter *wc = env_counter(env);
  if (clique_mode) {
    for (int i = 0; i < count; ++i) {
      const CliquePolarity opposite = w->complemented[i] ? CLIQUE_POSITIVE : CLIQUE_NEGATIVE;
      // The score rises with the number of cliques that could force the item and falls with its
      // relative weight: 3 cliques and weight 5 under cap 10 give 0.3 - 0.5 = -0.2. The sort moves
      // items, complement flags and weights together, since they are read by the same index
      // afterwards.
      w->scores[i] = 0.1 * mip_clique_literal_count(cliques, w->items[i], opposite) - w->weights[i] / cap;
    }
    *units += 4 * static_cast<uint64_t>(count);
    util_sort_double_int_int_double(count, w->scores, w->items, w->complemented, w->weights, wc);
  } else {
    if (!have_implications) return 0;
    util_sort_double_int_int_desc(count, w->weights, w->items, w->complemented, wc);
  }
  const double eps = env->lp_params->eprhs;
  // Every contradiction test uses the capacity plus the feasibility tolerance, so a set of items
  // counts as too heavy only when it exceeds the capacity by more than that tolerance.
  const double C = cap + eps;
  double W = 0;
  for (int i = 0; i < count; ++i) W += w->weights[i];
  int t0 = 0, t1 = 0;
  // A0[c] collects the weight of items forced to 1 when the lower-bound statement on column c is
  // violated (for a binary, when x_c = 0); A1[c] does the same for the upper-bound statement. Once
  // such a weight exceeds C the violation is impossible and the statement holds.
  double *A0 = w->acc0, *A1 = w->acc1;
  for (int i = 0; i < count; ++i) {
    // The literal of the item's column that makes the item false.
    if (w->complemented[i]) accumulate(A1, w->touched1, &t1, w->items[i], -w->weights[i]);
    else accumulate(A0, w->touched0, &t0, w->items[i], -w->weights[i]);
  }
  double maxA = 0, maxT = 0, R = W;
  w->candidate_count = 0;
  int status = 0;
  for (int h = 0; h < count && !status; ++h) {
    // R still includes item h here, so A > D means A + R > C: the target can still pass the
    // capacity if all remaining items are forced. With weights 6, 5, 4 and C about 10, D is -5,
    // then 1, then 6.
    const double D = C - R;
    R -= w->weights[h];
    const bool clique_step = clique_mode && D < maxA;
    const bool impl_step = have_implications && D < maxT;
    // When the best accumulator of neither kind can still get past C, no later item changes that,
    // because D only grows. A row whose total weight fits into C stops here at the first item.
    if (!clique_step && !impl_step) break;
    *units += 10;
    const int ch = w->items[h];
    const double wh = w->weights[h];
    const bool comp = w->complemented[h] != 0;
    int nlo = 0, nup = 0;
    if (clique_step) {
      // One value of the column makes the item 0 and the other makes it 1. After both additions
      // the first accumulator is back at about zero and the second has gained the item's weight.
      accumulate(A0, w->touched0, &t0, ch, wh);
      accumulate(A1, w->touched1, &t1, ch, wh);
      // Cliques holding the complement of the item's literal: each other member
      // at 1 forces that complement to 0, the item's literal to 1.
      const CliquePolarity opposite = comp ? CLIQUE_POSITIVE : CLIQUE_NEGATIVE;
      const int32_t lc = mip_clique_literal_count(cliques, ch, opposite);
      const int32_t *list = mip_clique_literal_list(cliques, ch, opposite);
      for (int32_t z = 0; list && z < lc; ++z) {
        const int q = list[z];
        const int32_t sz = mip_clique_size(cliques, q);
        const int32_t *mem = mip_clique_members(cliques, q);
        for (int32_t r = 0; r < sz; ++r) {
          *units += 3;
          const int32_t mu = mem[r];
          const int c = clique_literal_column(mu);
          if (c >= n || c == ch) continue;
          const bool positive = mu > 0;
          // A positive member is x_c itself, so assuming x_c = 1 forces the item and the weight
          // goes to A1, which argues for x_c = 0. A negative member is the complement and works
          // towards x_c = 1 in the same way.
          uint8_t *mark = positive ? w->mark_upper : w->mark_lower;
          // The same column can share several cliques with this item. The mark lets the item's
          // weight count once per target, since counting it twice would prove fixings that do not
          // hold.
          if (mark[c]) continue;
          double *A = positive ? A1 : A0;
          // Skips targets that can no longer reach C with the remaining weight, and those already
          // past C, whose fixing is decided and needs no more weight.
          if (!(D < A[c] && A[c] <= C)) continue;
          if (positive ? !(upper[c] > 0.5) : !(lower[c] < 0.5)) continue;
          accumulate(A, positive ? w->touched1 : w->touched0, positive ? &t1 : &t0, c, wh);
          mark[c] = 1;
          if (positive) w->marked_upper[nup++] = c;
          else w->marked_lower[nlo++] = c;
          maxA = std::max(maxA, A[c]);
        }
      }
      // The marks belong to one item and one kind of step. They are cleared through the short
      // lists, so the cost depends on what was marked and not on the number of columns.
      for (int i = 0; i < nlo; ++i) w->mark_lower[w->marked_lower[i]] = 0;
      for (int i = 0; i < nup; ++i) w->mark_upper[w->marked_upper[i]] = 0;
      nlo = nup = 0;
    }
    if (impl_step) {
      // Implications of the item's complement: the item at 0 implies a bound.
      int32_t t = -1;
      char s = 0;
      double b = 0;
      // A plain item is 0 when its column is 0, a complemented one when its column is 1, which
      // selects the source value of the list.
      for (int64_t e = source_first(store, ch, comp ? 1 : 0, &t, &s, &b); e >= 0 && !status;
           e = mip_implication_next_by_source(store, e, nullptr, nullptr, &t, &s, &b)) {
        *units += 6;
        if (t < 0 || t >= n || std::fabs(b) >= 1e75) continue;
        if (s == 'L') {
          // An entry is used once per item and target, only while the target can still reach C,
          // and only if its bound beats the current one by more than 1e-6.
          if (w->mark_lower[t] || !(A0[t] > D) || !(b > lower[t] + 1e-6)) continue;
          // Targets are stored as t + 1 for a lower bound and -(t + 1) for an upper bound. The
          // shift by one is needed because column 0 would otherwise have no sign.
          if ((status = mip_cover_add_candidate(env, w, h, t + 1, b))) break;
          w->mark_lower[t] = 1;
          w->marked_lower[nlo++] = t;
          accumulate(A0, w->touched0, &t0, t, wh);
          maxT = std::max(maxT, A0[t]);
        } else {
          if (w->mark_upper[t] || !(A1[t] > D) || !(b < upper[t] - 1e-6)) continue;
          if ((status = mip_cover_add_candidate(env, w, h, -(t + 1), b))) break;
          w->mark_upper[t] = 1;
          w->marked_upper[nup++] = t;
          accumulate(A1, w->touched1, &t1, t, wh);
          maxT = std::max(maxT, A1[t]);
        }
      }
      for (int i = 0; i < nlo; ++i) w->mark_lower[w->marked_lower[i]] = 0;
      for (int i = 0; i < nup; ++i) w->mark_upper[w->marked_upper[i]] = 0;
    }
  }
  // Bounds on targets: within each target's candidates (by bound, strongest
  // first), the first prefix weighing more than C holds one true complement.
  if (!status && maxT > C && w->candidate_count > 0) {
    // Candidates whose target never gathered more than C cannot prove a bound. They are squeezed
    // out in place, which works because kept never runs ahead of i.
    int64_t kept = 0;
    for (int64_t i = 0; i < w->candidate_count; ++i) {
      const int id = w->candidate_targets[i];
      const double acc = id > 0 ? A0[id - 1] : A1[-id - 1];
      if (acc > C) {
        w->candidate_items[kept] = w->candidate_items[i];
        w->candidate_targets[kept] = id;
        w->candidate_bounds[kept] = w->candidate_bounds[i];
        ++kept;
      }
      *units += 3;
    }
    // Sorting by the signed target id makes each target's candidates contiguous, with lower and
    // upper statements in separate groups.
    util_sort_int_int_double(kept, w->candidate_targets, w->candidate_items, w->candidate_bounds, wc);
    for (int64_t g = 0; g < kept && !status;) {
      const int id = w->candidate_targets[g];
      int64_t e = g;
      while (e < kept && w->candidate_targets[e] == id) ++e;
      const int64_t len = e - g;
      // Upper targets ascending by bound, lower targets descending.
      if (id < 0) {
        // The smallest upper bound is the strongest, so the values are negated for the descending
        // sort and turned back right after it.
        for (int64_t i = g; i < e; ++i) w->candidate_bounds[i] = -w->candidate_bounds[i];
        util_sort_double_int_int_desc(len, w->candidate_bounds + g, w->candidate_items + g, w->candidate_targets + g,
                                      wc);
        for (int64_t i = g; i < e; ++i) w->candidate_bounds[i] = -w->candidate_bounds[i];
      } else {
        util_sort_double_int_int_desc(len, w->candidate_bounds + g, w->candidate_items + g, w->candidate_targets + g,
                                      wc);
      }
      double sum = 0;
      int64_t p = e - 1;
      for (int64_t i = g; i < e; ++i) {
        *units += 2;
        sum += w->weights[w->candidate_items[i]];
        // The items of this prefix cannot all be 1, so at least one is 0 and its implied bound
        // holds. Which one is unknown, so only the weakest bound of the prefix, the one at p, is
        // certain. With C about 10, weights 4, 5, 6 and lower bounds 8, 7, 3, the sums 4, 9, 15
        // stop at the third and prove a lower bound of 3.
        if (sum > C) {
          p = i;
          break;
        }
      }
      const int t = id > 0 ? id - 1 : -id - 1;
      const int item = w->candidate_items[p];
      const int source = w->items[item];
      if (id < 0) {
        // A proven upper bound may be rounded down to a value the column can take, and a lower
        // bound further below is rounded up for the same reason.
        const double B = pre_vargcd_round_down(pairs, t, w->candidate_bounds[p], 1e-5);
        if (B < upper[t] - 1e-10) {
          if (B <= lower[t] + 1e-10) ++out->fixed;
          else ++out->tightened;
          upper[t] = B;
        }
        // If item p is 1, the item at 0 must be among the stronger ones before it, so the bound at
        // p - 1 holds. In the example above, the third item at 1 implies a lower bound of 7. This
        // is stored only when it beats the unconditional bound by more than 1e-4.
        if (p > g && w->candidate_bounds[p - 1] < B - 1e-4) {
          const double b = pre_vargcd_round_down(pairs, t, w->candidate_bounds[p - 1], 1e-5);
          status = mip_add_implication(env, store, lower, upper, source, t, b, otypes ? otypes[t] : 'C', 'U',
                                       w->complemented[item] ? 0 : 1, 0);
        }
      } else {
        const double B = pre_vargcd_round_up(pairs, t, w->candidate_bounds[p], 1e-5);
        if (B > lower[t] + 1e-10) {
          if (B >= upper[t] - 1e-10) ++out->fixed;
          else ++out->tightened;
          lower[t] = B;
        }
        if (p > g && w->candidate_bounds[p - 1] > B + 1e-4) {
          const double b = pre_vargcd_round_up(pairs, t, w->candidate_bounds[p - 1], 1e-5);
          // The source value is the one that makes the item 1: column at 1 for a plain item, at 0
          // for a complemented one.
          status = mip_add_implication(env, store, lower, upper, source, t, b, otypes ? otypes[t] : 'C', 'L',
                                       w->complemented[item] ? 0 : 1, 0);
        }
      }
      g = e;
    }
  }
  // Literal fixings, and the accumulators back to zero.
  for (int i = 0; i < t0; ++i) {
    const int c = w->touched0[i];
    // Only binaries are fixed here, because exceeding C rules out one of exactly two values. For
    // other columns the accumulator refers to implied bounds, which the candidate groups have
    // dealt with.
    if (!status && A0[c] > C && ptypes[c] == 'B' && lower[c] < 0.5) {
      lower[c] = 1.0;
      ++out->fixed;
    }
    // The reset also runs after an error. The workspace is reused for the next row, and accumulate
    // relies on finding zeros there.
    A0[c] = 0.0;
  }
  for (int i = 0; i < t1; ++i) {
    const int c = w->touched1[i];
    if (!status && A1[c] > C && ptypes[c] == 'B' && upper[c] > 0.5) {
      upper[c] = 0.0;
      ++out->fixed;
    }
    A1[c] = 0.0;
  }
  *units += 2 * static_cast<uint64_t>(t0 + t1);
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Workspace

CoverProbeWorkspace *mip_cover_workspace_create(Environment *env) {
  // The record starts zeroed, so the null block and zero capacities make the first reserve and the
  // first candidate allocate, and freeing an unused workspace works.
  return static_cast<CoverProbeWorkspace *>(mem_calloc(env->allocator, 1, sizeof(CoverProbeWorkspace)));
}

int mip_cover_workspace_reserve(Environment *env, CoverProbeWorkspace *w, int n) {
  // Room is never given back: a smaller request keeps the block as it is. A larger one replaces
  // the block without copying, so it must not happen while a row is being probed.
  if (w->capacity >= n && w->block) return 0;
  if (n < 1) n = 1;
  size_t bytes = 0;
  const auto N = static_cast<size_t>(n);
  if (!mem_add_size(&bytes, 3, sizeof(int32_t), 6 * N, sizeof(double), 5 * N, sizeof(uint8_t), 2 * N))
    return VRNERR_NO_MEMORY;
  // Each array on its own 16-byte boundary.
  bytes = 6 * round16(N * 4) + 5 * round16(N * 8) + 2 * round16(N);
  auto *block = static_cast<unsigned char *>(mem_alloc(env->allocator, bytes));
  if (!block) return VRNERR_NO_MEMORY;
  // The old block is released only once the new one exists, so a failed allocation leaves the
  // workspace usable at its former capacity.
  if (w->block) mem_release(env->allocator, w->block);
  w->block = block;
  unsigned char *p = block;
  int32_t **ints[6] = {&w->items, &w->complemented, &w->touched0, &w->touched1, &w->marked_lower, &w->marked_upper};
  for (int32_t **a : ints) {
    *a = reinterpret_cast<int32_t *>(p);
    p += round16(N * 4);
  }
  double **dbl[5] = {&w->scores, &w->weights, &w->acc0, &w->acc1, &w->dense};
  for (double **a : dbl) {
    *a = reinterpret_cast<double *>(p);
    p += round16(N * 8);
  }
  w->mark_lower = p;
  p += round16(N);
  w->mark_upper = p;
  // The accumulators and marks have to be zero at the start of each row. They are cleared here
  // once, and probe_side restores the zeros at its end, so no row pays for a full clear.
  std::memset(w->acc0, 0, N * sizeof(double));
  std::memset(w->acc1, 0, N * sizeof(double));
  std::memset(w->dense, 0, N * sizeof(double));
  std::memset(w->mark_lower, 0, N);
  std::memset(w->mark_upper, 0, N);
  w->capacity = n;
  clk_charge(env_counter(env), 2 * (3 * N / 8) + 2 * (2 * N / 8));
  return 0;
}

int mip_cover_add_candidate(Environment *env, CoverProbeWorkspace *w, int item, int target, double bound) {
  if (w->candidate_count >= w->candidate_capacity) {
    // The capacity goes 1024, 2048, 4096 and so on, which keeps the cost of growing small per
    // candidate.
    const int64_t cap = w->candidate_capacity == 0 ? 1024 : std::max(2 * w->candidate_capacity, w->candidate_count + 1);
    if (!mem_resize_n(env->allocator, &w->candidate_items, cap) ||
        !mem_resize_n(env->allocator, &w->candidate_targets, cap) ||
        !mem_resize_n(env->allocator, &w->candidate_bounds, cap))
      return VRNERR_NO_MEMORY;
    // The capacity is raised after all three arrays have grown. If one of them fails, the old
    // value still fits every array.
    w->candidate_capacity = cap;
  }
  w->candidate_items[w->candidate_count] = item;
  w->candidate_targets[w->candidate_count] = target;
  w->candidate_bounds[w->candidate_count] = bound;
  ++w->candidate_count;
  return 0;
}

void mip_cover_workspace_free(Environment *env, CoverProbeWorkspace **work_p) {
  if (!work_p || !*work_p) return;
  CoverProbeWorkspace *w = *work_p;
  // The candidate arrays grow on their own and are separate allocations, whereas the thirteen
  // column arrays go with the block. The record is released last because the others are reached
  // through it.
  mem_free(env->allocator, &w->candidate_items);
  mem_free(env->allocator, &w->candidate_targets);
  mem_free(env->allocator, &w->candidate_bounds);
  mem_free(env->allocator, &w->block);
  mem_free(env->allocator, work_p);
}

// ---------------------------------------------------------------------------
// One row

int mip_cover_probe_row(Environment *env, double rhs, const char *problem_types, const char *object_types,
                        double *lower, double *upper, int length, char sense, const int32_t *columns,
                        const double *values, const CliqueTable *cliques, ImplicationStore *store,
                        const VarGcdRecord *var_gcd, int node_count, int column_count, CoverProbeWorkspace *work,
                        int64_t *fixed, int64_t *tightened) {
  // A caller that probes many rows passes its own workspace to avoid an allocation per row; with
  // null a temporary one is made and freed before returning.
  CoverProbeWorkspace *w = work;
  CoverProbeWorkspace *own = nullptr;
  if (!w) {
    own = mip_cover_workspace_create(env);
    if (!own) return VRNERR_NO_MEMORY;
    w = own;
  }
  int status = mip_cover_workspace_reserve(env, w, std::max(node_count, column_count));
  double *dense = w->dense;
  const VarGcdPair *pairs = var_gcd ? pre_vargcd_pairs(var_gcd) : nullptr;
  SideResult r;
  uint64_t units = 0;
  if (!status && length > 0) {
    // An equality is probed as two knapsacks. The second run already sees the bounds the first one
    // tightened, since both write into the same arrays. Rows with any other sense are left alone.
    if (sense == 'L' || sense == 'E')
      status = probe_side(env, rhs, problem_types, object_types, lower, upper, length, columns, values, 0, cliques,
                          store, pairs, column_count, w, dense, &r, &units);
    if (!status && (sense == 'G' || sense == 'E'))
      status = probe_side(env, rhs, problem_types, object_types, lower, upper, length, columns, values, 1, cliques,
                          store, pairs, column_count, w, dense, &r, &units);
  }
  clk_charge(env_counter(env), units);
  // The counts are added to the caller's totals and not set, also after an error, because the
  // bounds changed up to then stay changed.
  if (fixed) *fixed += r.fixed;
  if (tightened) *tightened += r.tightened;
  if (own) mip_cover_workspace_free(env, &own);
  return status;
}

// ---------------------------------------------------------------------------
// The driver

int mip_cover_probing(Environment *env, vrnlp *lp, MipObject *mip, MipSearchRecord *search, int level,
                      Stopwatch *stopwatch, int64_t *fixed_out, int64_t *tightened_out) {
  if (fixed_out) *fixed_out = 0;
  if (tightened_out) *tightened_out = 0;
  const ProblemData *d = lp->data;
  const auto *row_begin = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *row_end = static_cast<const int64_t *>(mip->row_end.current);
  const auto *row_index = static_cast<const int32_t *>(mip->row_index.current);
  const auto *row_value = static_cast<const double *>(mip->row_value.current);
  double *lower = mip->lower_bounds, *upper = mip->upper_bounds;
  if (!row_begin || !row_end || !row_index || !row_value || !lower || !upper || !d->ctype) return 0;
  // The stopwatch is stopped at the end only if it was started here, so a caller that is already
  // timing keeps its measurement running.
  const bool started = stopwatch && !clk_is_stopwatch_running(stopwatch);
  if (started) clk_resume_stopwatch(env, stopwatch);
  const int n = d->ncols, m = d->nrows;
  const char *ptypes = d->ctype;
  const char *otypes = mip->column_types.current ? static_cast<const char *>(mip->column_types.current) : ptypes;
  bool all_binary = true;
  for (int j = 0; j < n && all_binary; ++j) all_binary = ptypes[j] == 'B';
  auto *store = static_cast<ImplicationStore *>(mip->implications.owned);
  const auto *gcd = static_cast<const VarGcdRecord *>(mip->var_gcd.current);
  WorkCounter *wc = env_counter(env);
  int status = 0;
  int64_t fixed = 0, tightened = 0;
  CoverProbeWorkspace *w = mip_cover_workspace_create(env);
  // The extra entry keeps the request above zero bytes for a problem without rows.
  int *lengths = mem_alloc_n<int>(env, m + 1);
  int *order = mem_alloc_n<int>(env, m + 1);
  if (!w || !lengths || !order) status = VRNERR_NO_MEMORY;
  if (!status) status = mip_cover_workspace_reserve(env, w, n + m);
  if (!status) {
    for (int i = 0; i < m; ++i) {
      lengths[i] = static_cast<int>(row_end[i] - row_begin[i]);
      order[i] = i;
    }
    // The row numbers travel with the lengths, so short rows come first. They are cheap to probe,
    // and their tighter bounds help the longer rows after them.
    util_sort_int_int(m, lengths, order, wc);
    double Y;
    // Y is the unit of the work budget. For 1000 columns it is about 1.01e7 up to level 0, 1.01e8
    // for levels 1 and 2, and 1.01e9 above.
    if (level <= 0) Y = (1000.0 * n + 1e8) / 10.0;
    else if (level <= 2) Y = 1000.0 * n + 1e8;
    else Y = 10000.0 * n + 1e9;
    const int shift = wc->shift & 63;
    const uint64_t start = wc->count;
    uint64_t time_mark = start;
    const double probetime = env->mip_params->probetime, probedettime = env->mip_params->probedettime;
    uint64_t units = 2 * static_cast<uint64_t>(m);
    for (int j = 1; j <= m && !status; ++j) {
      const int i = order[j - 1];
      const int len = lengths[j - 1];
      // Because the rows are ordered by length, the first one over 100 entries ends the loop
      // instead of being skipped.
      if (all_binary && len > 100) break;
      const double used = static_cast<double>((wc->count - start) >> shift);
      // The allowed work follows the success per row. Without any finding the factor is 1.1 at row
      // 1 and 0.11 at row 100; with 10 fixings by row 100 it is 201 / 100 + 0.1 = 2.11. It is
      // capped at 100 times Y.
      const double rate = (20.0 * static_cast<double>(fixed) + 1.0 + 5.0 * static_cast<double>(tightened)) / j + 0.1;
      if (used > std::min(100.0, rate) * Y) break;
      // The seconds are read only after enough counted work has passed since the last reading. The
      // limit on ticks below is tested for every row. A limit of 1e75 or more means none.
      if (probetime < 1e75 && wc->count - time_mark > (static_cast<uint64_t>(10000000) << shift)) {
        if (stopwatch && clk_stopwatch_seconds(env, stopwatch) > probetime) break;
        time_mark = wc->count;
      }
      if (probedettime < 1e75 && stopwatch && clk_stopwatch_ticks(env, stopwatch) > probedettime) break;
      units += 4;
      status = mip_cover_probe_row(env, d->rhs[i], ptypes, otypes, lower, upper, len, d->sense[i],
                                   row_index + row_begin[i], row_value + row_begin[i], mip->cliques, store, gcd,
                                   n + m, n, w, &fixed, &tightened);
    }
    clk_charge(wc, units);
  }
  if (!status && fixed + tightened > 0) {
    mip_implications_compact(env, store);
    PropagationView view{};
    mip_fill_propagation_view(&view, lp, mip, search, nullptr, nullptr, d->sense, nullptr);
    view.lower = lower;
    view.upper = upper;
    int64_t changed = 0;
    const int infeasible = mip_propagate_bounds(env, env, mip, search, &view, 2, 0, 1, 0, 0, nullptr, nullptr, 0,
                                                nullptr, nullptr, &changed, nullptr, nullptr, nullptr, nullptr);
    tightened += changed;
    // An empty domain with an incumbent means nothing better is left, so the incumbent is optimal.
    // Without one the problem itself is infeasible.
    if (infeasible)
      status = mip->incumbent && mip_incumbent_exists(mip->incumbent, nullptr) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
  }
  if ((status == 0 || status == MIPST_OPTIMAL || status == MIPST_INFEASIBLE) && env->mip_params->mipdisplay != 0 &&
      fixed + tightened > 0)
    msg_printf(env, env->channel_ptr[2], "Cover probing fixed %lld vars, tightened %lld bounds.\n",
               static_cast<long long>(fixed), static_cast<long long>(tightened));
  // This also covers the case without bound changes, as a row can add an implication while its
  // unconditional bound improves nothing.
  if (store) mip_implications_compact(env, store);
  mip_cover_workspace_free(env, &w);
  if (lengths) mem_release(env->allocator, lengths);
  if (order) mem_release(env->allocator, order);
  if (started) clk_stop_stopwatch(env, stopwatch);
  if (fixed_out) *fixed_out = fixed;
  if (tightened_out) *tightened_out = tightened;
  return status;
}

// ---------------------------------------------------------------------------
// Common consequences of a disjunction

namespace {

// Intersects the bounds implied by the terms. A mark equal to P says that all terms before P
// recorded a bound for the column, so after n terms only the columns marked n have one in every
// term. The marks must be all zero before term 0.
struct Disjunction {
  int32_t *lower_list, *upper_list, *lower_marks, *upper_marks;
  double *lower_values, *upper_values;
  int nlower = 0, nupper = 0;
  int P = 0;  // current term
  // Records a lower bound on c from term P; true when recorded.
  bool lower(int c, double b) {
    // Refuses a column that an earlier term missed, which can never catch up, and also a second
    // bound from the same term, so the first one recorded in a term is the one that counts.
    if (lower_marks[c] != P) return false;
    lower_marks[c] = P + 1;
    if (P == 0) {
      // Only the first term adds columns to the list, since a column it does not bound cannot be
      // common to all terms.
      lower_list[nlower++] = c;
      lower_values[c] = b;
    } else {
      // Whichever term holds, only the weakest bound is certain: 5 from one term and 3 from
      // another leave a lower bound of 3. Upper bounds take the maximum for the same reason.
      lower_values[c] = std::min(lower_values[c], b);
    }
    return true;
  }
  bool upper(int c, double b) {
    if (upper_marks[c] != P) return false;
    upper_marks[c] = P + 1;
    if (P == 0) {
      upper_list[nupper++] = c;
      upper_values[c] = b;
    } else {
      upper_values[c] = std::max(upper_values[c], b);
    }
    return true;
  }
};

}  // namespace

int mip_disjunction_consequences(Environment *env, vrnlp *lp, MipObject *mip, int n, const int32_t *columns,
                                 const double *values, const char *kinds, int check, int32_t *lower_list,
                                 int32_t *upper_list, int32_t *lower_marks, int32_t *upper_marks,
                                 double *lower_values, double *upper_values, int64_t *fixed_out,
                                 int64_t *tightened_out) {
  if (fixed_out) *fixed_out = 0;
  if (tightened_out) *tightened_out = 0;
  const ProblemData *d = lp->data;
  const int ncols = d->ncols;
  double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  if (!lb || !ub || n <= 0 || !d->ctype) return 0;
  const char *types = d->ctype;
  const double tau = env->lp_params->eprhs;
  uint64_t units = 0;
  // If one term already holds under the current bounds, the disjunction is satisfied and says
  // nothing new, so nothing is derived from it.
  if (check) {
    for (int t = 0; t < n; ++t) {
      units += 5;
      const int c = columns[t];
      const char k = kinds[t];
      const bool holds = (k == '0' && ub[c] <= 0.5) || (k == '1' && lb[c] >= 0.5) ||
                         (k == 'L' && ub[c] <= values[t] + tau) || (k == 'G' && lb[c] >= values[t] - tau);
      if (holds) {
        clk_charge(env_counter(env), units);
        return 0;
      }
    }
  }
  // Work arrays the caller did not lend.
  void *owned[6] = {};
  auto take_int = [&](int32_t *lent, int slot, bool zero) -> int32_t * {
    if (lent) return lent;
    owned[slot] = zero ? mem_calloc(env->allocator, static_cast<size_t>(ncols) + 1, sizeof(int32_t))
                       : mem_alloc(env->allocator, (static_cast<size_t>(ncols) + 1) * sizeof(int32_t));
    return static_cast<int32_t *>(owned[slot]);
  };
  auto take_double = [&](double *lent, int slot) -> double * {
    if (lent) return lent;
    owned[slot] = mem_alloc(env->allocator, (static_cast<size_t>(ncols) + 1) * sizeof(double));
    return static_cast<double *>(owned[slot]);
  };
  Disjunction s;
  s.lower_list = take_int(lower_list, 0, false);
  s.upper_list = take_int(upper_list, 1, false);
  // Lent marks have to arrive zeroed; they are handed back zeroed as well.
  s.lower_marks = take_int(lower_marks, 2, true);
  s.upper_marks = take_int(upper_marks, 3, true);
  s.lower_values = take_double(lower_values, 4);
  s.upper_values = take_double(upper_values, 5);
  if (!s.lower_list || !s.upper_list || !s.lower_marks || !s.upper_marks || !s.lower_values || !s.upper_values) {
    for (void *p : owned)
      if (p) mem_release(env->allocator, p);
    return VRNERR_NO_MEMORY;
  }
  const CliqueTable *cliques = mip->cliques;
  const bool have_cliques = cliques && mip_clique_count(cliques) > 0;
  const auto *store = static_cast<const ImplicationStore *>(mip->implications.current);
  const bool have_implications = mip_implications_count(store) > 0;
  // A kind of deduction that recorded nothing for one term is skipped for the next. That can lose
  // a common bound but never creates a wrong one, because unrecorded columns simply drop out of
  // the intersection.
  bool clique_switch = true, implication_switch = true;
  int t = 0;
  for (; t < n; ++t) {
    s.P = t;
    units += 3;
    const int c = columns[t];
    const char k = kinds[t];
    const double v = values[t];
    bool part = false;  // direct and clique recording (binary), reverse pass (other)
    if (types[c] == 'B') {
      const bool one = k == '1' || k == 'G';
      if (one) {
        // The call stands on the left of the or, so the bound is recorded even when part is
        // already true. Bounds that hold anyway are not recorded, as they bring no gain.
        if (lb[c] < 0.5) part = s.lower(c, 1.0) || part;
      } else if (ub[c] > 0.5) {
        part = s.upper(c, 0.0) || part;
      }
      // The term's literal: x_c when one, else its complement.
      const CliquePolarity pol = one ? CLIQUE_POSITIVE : CLIQUE_NEGATIVE;
      if (clique_switch && have_cliques) {
        const int32_t lc = mip_clique_literal_count(cliques, c, pol);
        const int32_t *list = mip_clique_literal_list(cliques, c, pol);
        for (int32_t z = 0; list && z < lc; ++z) {
          const int q = list[z];
          const int32_t sz = mip_clique_size(cliques, q);
          const int32_t *mem = mip_clique_members(cliques, q);
          for (int32_t r = 0; r < sz; ++r) {
            units += 2;
            const int dcol = clique_literal_column(mem[r]);
            if (dcol == c || dcol >= ncols) continue;
            // The term's literal is 1, so every other member of the clique is 0. A complemented
            // member at 0 means its column is 1, a plain one means its column is 0.
            if (mem[r] < 0) {
              if (lb[dcol] < 0.5) part = s.lower(dcol, 1.0) || part;
            } else if (ub[dcol] > 0.5) {
              part = s.upper(dcol, 0.0) || part;
            }
          }
        }
      }
      bool ran = false, recorded = false;
      if (implication_switch && have_implications) {
        ran = true;
        int32_t tg = -1;
        char sn = 0;
        double f = 0;
        for (int64_t e = source_first(store, c, one ? 1 : 0, &tg, &sn, &f); e >= 0;
             e = mip_implication_next_by_source(store, e, nullptr, nullptr, &tg, &sn, &f)) {
          units += 4;
          if (tg < 0 || tg >= ncols || std::fabs(f) >= 1e75) continue;
          if (sn == 'L') {
            // Only implied bounds that beat the current one by more than the tolerance take part
            // in the intersection.
            if (lb[tg] < f - tau) recorded = s.lower(tg, f) || recorded;
          } else if (ub[tg] > f + tau) {
            recorded = s.upper(tg, f) || recorded;
          }
        }
      }
      implication_switch = ran && recorded;
      if (!ran && !part) {
        ++t;
        break;
      }
    } else {
      bool direct = false;
      const bool ge = k == '1' || k == 'G';
      if (ge) {
        if (lb[c] < v - tau) direct = s.lower(c, v);
      } else if (ub[c] > v + tau) {
        direct = s.upper(c, v);
      }
      if (clique_switch && have_implications) {
        // Sources whose implications on c contradict the term are impossible.
        int32_t src = -1, sv = -1;
        char sn = 0;
        double f = 0;
        const int list = ge ? 0 : 1;  // the 'U' list for a >= term, the 'L' list for a <= term
        for (int64_t e = mip_implication_first(store, c, list, &src, &sv, nullptr, &sn, &f); e >= 0;
             e = mip_implication_next(store, e, &src, &sv, nullptr, &sn, &f)) {
          units += 4;
          if (std::fabs(f) >= 1e75) continue;
          // Reads an implication backwards. If x_s = 1 implies x_c <= 3 and the term says x_c >=
          // 5, then x_s must be 0 within this term, which is recorded as an upper bound of 0 on
          // x_s.
          const bool contradicts = ge ? f < v - tau : f > v + tau;
          if (!contradicts || src < 0 || src >= ncols) continue;
          if (sv == 1) {
            if (ub[src] > 0.5) part = s.upper(src, 0.0) || part;
          } else if (lb[src] < 0.5) {
            part = s.lower(src, 1.0) || part;
          }
        }
      }
      implication_switch = direct;
    }
    // A term that recorded nothing leaves no column common to all terms, so the remaining ones are
    // not looked at. Should this be the last term, t still reaches n, but no mark does, and so no
    // bound is applied.
    if (!part && !implication_switch) {
      ++t;
      break;
    }
    clique_switch = part;
  }
  // Apply the bounds every term recorded; reset every mark.
  int64_t fixed = 0, tightened = 0;
  const VarGcdPair *pairs =
      mip->var_gcd.current ? pre_vargcd_pairs(static_cast<const VarGcdRecord *>(mip->var_gcd.current)) : nullptr;
  const bool complete = t == n;
  for (int i = 0; i < s.nlower; ++i) {
    units += 4;
    const int c = s.lower_list[i];
    // Both tests are needed: all terms were processed, and each of them bounded this column. The
    // mark is reset either way, and the list covers every column whose mark was raised.
    if (complete && s.lower_marks[c] == n) {
      const bool binary = types[c] == 'B';
      const double b = binary ? 1.0 : pre_vargcd_round_up(pairs, c, s.lower_values[c], 1e-5);
      if (b > lb[c] + 1e-10) {
        if (binary || b >= ub[c] - 1e-10) ++fixed;
        else ++tightened;
        lb[c] = b;
      }
    }
    s.lower_marks[c] = 0;
  }
  for (int i = 0; i < s.nupper; ++i) {
    units += 4;
    const int c = s.upper_list[i];
    if (complete && s.upper_marks[c] == n) {
      const bool binary = types[c] == 'B';
      const double b = binary ? 0.0 : pre_vargcd_round_down(pairs, c, s.upper_values[c], 1e-5);
      if (b < ub[c] - 1e-10) {
        // The lower bounds were applied first, so a column whose two bounds now meet is counted as
        // fixed here.
        if (binary || b <= lb[c] + 1e-10) ++fixed;
        else ++tightened;
        ub[c] = b;
      }
    }
    s.upper_marks[c] = 0;
  }
  for (void *p : owned)
    if (p) mem_release(env->allocator, p);
  clk_charge(env_counter(env), units);
  if (fixed_out) *fixed_out = fixed;
  if (tightened_out) *tightened_out = tightened;
  return 0;
}
