// sep_implied_bound: the implied-bound separator.
#include "mip/cuts/sep_implied_bound.h"
#include "mip/pools/cut_pool.h"

#include <algorithm>
#include <cmath>

#include "mip/structure/implications.h"
#include "mip/structure/implied_bounds.h"
#include "mip/tree/node_lists.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Turns stored implications into cuts that the node LP solution violates. It first computes the
// slacks of the rows the implications mention, then a column pass and a row pass ask
// mip_best_implied_bound for the strongest implied bound on a column or a row slack. Bounds
// resting on the global bounds become cut rows in the pool slot, while those resting on node
// bounds are only noted in the search record's pending implications. Both outlets feed the same
// two counters, which stop the passes at the caller's limits.
const ImplicationStore *store_of(const MipObject *mip) {
  return static_cast<const ImplicationStore *>(mip->implications.current);
}

}  // namespace

// The limits are tested between columns and between rows, so a column that yields something in
// both directions can carry the counts past them. A missing store, search record or LP solution
// gives status 0 with both counts at zero.
int cut_separate_implied_bounds(Environment *env, vrnlp *problem, vrnlp *lp, MipObject *mip, void *,
                                MipSearchRecord *search, int cut_limit, int64_t nonzero_limit, int round_flags,
                                int slot, int *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  const ImplicationStore *s = store_of(mip);
  if (!s || !search || !search->lp_x) return 0;
  const ProblemData *d = problem->data;
  const int n = d->ncols, m = d->nrows;
  const auto *rb = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *re = static_cast<const int64_t *>(mip->row_end.current);
  const auto *ri = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rv = static_cast<const double *>(mip->row_value.current);
  const double *glb = mip->lower_bounds, *gub = mip->upper_bounds;
  // Implication nodes below n are columns and node n + r is row r, so a store built for another
  // column count would be misread here.
  if (!rb || !glb || !gub || s->column_count != n) return 0;
  const double *x = search->lp_x;
  WorkCounter *wc = env_counter(env);
  uint64_t units = 0;
  // 1-2. Slacks of the rows that take part in implications.
  double *slack = mem_alloc_n<double>(env, m + 1);
  if (!slack) return VRNERR_NO_MEMORY;
  std::fill(slack, slack + m, 0.0);
  const int64_t entries = mip_implications_count(s);
  const int32_t *sources = s->source, *targets = s->target;
  for (int64_t e = 0; e < entries; ++e) {
    for (int32_t node : {sources[e], targets[e]})
      if (node >= n && node - n < m) slack[node - n] = 1.0;  // marked
  }
  units += 3 * static_cast<uint64_t>(entries);
  for (int r = 0; r < m; ++r) {
    units += 2;
    // The mark is overwritten by the real slack; unmarked rows keep 0 and cost no row scan.
    if (slack[r] != 0.0) slack[r] = mip_row_slack(mip, r, d->sense[r], x, wc, d->rhs[r]);
  }
  const bool local = (round_flags & IMPLBD_ROUND_LOCAL) != 0;
  const bool global = (round_flags & IMPLBD_ROUND_GLOBAL) != 0;
  const double tau = mip->cut_switches.local_implied_fraction;
  const int local_level = mip->cut_switches.local_implied;
  int status = 0;
  // The list belongs to the search record and is created once, then reused by later local rounds.
  if (local && !search->pending_implications) status = mip_pendimp_create(env, &search->pending_implications);
  // The node bounds as the model states them (the node LP may be scaled).
  double *node_bounds = local ? mem_alloc_n<double>(env, 2 * static_cast<int64_t>(n) + 2) : nullptr;
  if (local && !status) {
    status = node_bounds ? lp_get_lb(env, lp, node_bounds, 0, n - 1) : VRNERR_NO_MEMORY;
    if (!status) status = lp_get_ub(env, lp, node_bounds + n, 0, n - 1);
  }
  // One array holds both sides: lower bounds in the first n entries, upper bounds in the next n.
  const double *nlb = node_bounds, *nub = node_bounds ? node_bounds + n : nullptr;
  // Cut buffers and the dense row sum, made when the first row-based cut is formed.
  int32_t *cut_index = nullptr;
  double *cut_coef = nullptr, *dense = nullptr;
  // The row pass relies on dense being all zero when a row starts; the zeroed allocation provides
  // that for the first one.
  auto buffers = [&]() {
    if (!cut_index) {
      cut_index = mem_alloc_n<int32_t>(env, 2 * static_cast<int64_t>(n) + 2);
      cut_coef = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(n) + 2);
      dense = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(n) + 1, sizeof(double)));
    }
    return cut_index && cut_coef && dense ? 0 : VRNERR_NO_MEMORY;
  };
  auto add_cut = [&](int count, int32_t *idx, double *coef, double rhs) {
    int duplicate = 0, rejected = 0;
    const int st = cut_add_to_slot(env, mip->transformed_cuts, slot, CUT_TYPE_IMPLIED_BOUND, 0, count, 'L', rhs, 1e6,
                                   idx, coef, &duplicate, nullptr, &rejected);
    // A duplicate or rejected row leaves the status at 0 and uses up none of the limits.
    if (!st && !duplicate && !rejected) {
      ++*cuts;
      *nonzeros += count;
    }
    return st;
  };
  // 4. Column pass.
  for (int k = 0; k < n && !status && *cuts < cut_limit && *nonzeros < nonzero_limit; ++k) {
    units += 5;
    if (d->ctype && d->ctype[k] == 'B') continue;
    if (!(gub[k] - glb[k] > 1e-10)) continue;
    if (local && !(nub[k] - nlb[k] > 1e-10)) continue;
    for (char dir : {'L', 'U'}) {
      bool use_node = false;
      if (local) {
        // A node bound counts only if it moved far enough from the global one. With a global lower
        // bound of 10 and tau 0.5, the node bound must exceed 15; the 0.01 floor keeps the test
        // meaningful for bounds near 0.
        if (dir == 'L') use_node = nlb[k] - glb[k] > std::max(0.01, std::fabs(glb[k])) * tau;
        else use_node = gub[k] - nub[k] > std::max(0.01, std::fabs(gub[k])) * tau;
      }
      if (!use_node && !global) continue;
      // Both sides come from the same source, so a result using node bounds holds only below this
      // node and must not reach the pool as a global cut.
      const double *lo = use_node ? nlb : glb, *hi = use_node ? nub : gub;
      int64_t e = -1;
      double value = 0;
      mip_best_implied_bound(mip, k, dir, lo, hi, x, slack, &e, &value, 0, wc);
      if (e < 0) continue;

      const double violation = dir == 'L' ? value - x[k] : x[k] - value;
      if (!(violation > 0)) continue;
      bool significant;
      // With two finite bounds the violation must exceed 1% of the range: for a column in [0, 50],
      // more than 0.5. With one finite bound, that bound's size plus 1 sets the scale.
      if (lo[k] > -1e20 && hi[k] < 1e20) significant = violation > 0.01 * (hi[k] - lo[k]);
      else if (hi[k] < 1e20) significant = violation > 0.01 * std::fabs(hi[k] + 1);
      else significant = violation > 0.01 * std::fabs(lo[k] + 1);
      // Smaller violations above 0.01 still pass when they rest on node bounds and the local level
      // is 2 or more.
      if (!significant && !(use_node && local_level > 1 && violation > 0.01)) continue;
      int32_t src = 0, g = 0;
      double h = 0;
      mip_implication_get(s, e, &src, &g, nullptr, nullptr, &h, nullptr);
      const double D = dir == 'U' ? hi[k] : lo[k];
      int32_t idx[2];
      double coef[2], rhs = 0;
      mip_implied_bound_row(src, g, k, dir, idx, coef, D, h, &rhs);
      if (std::fabs(coef[0]) < 1e-6 || std::fabs(coef[1]) < 1e-6) continue;
      if (src < n) {
        if (use_node) {
          // Only the implication's index and the bound D are stored, yet the entry counts as a cut
          // of two nonzeros at once. The break leaves the direction loop; the nonzero status then
          // ends the column loop.
          if ((status = mip_pendimp_add(env, search->pending_implications, e, D))) break;
          ++*cuts;
          *nonzeros += 2;
        } else if ((status = add_cut(2, idx, coef, rhs))) {
          break;
        }
      } else {
        const int r = src - n;
        const int64_t len = re[r] - rb[r];
        if (use_node) {
          if ((status = mip_pendimp_add(env, search->pending_implications, e, D))) break;
          ++*cuts;
          *nonzeros += len + 1;
        } else {
          if ((status = buffers())) break;
          int count = 0;
          // The source is a row's slack, which is no column of the problem, so the row itself is
          // substituted to express the cut in columns alone.
          mip_substitute_row_source(len, ri + rb[r], rv + rb[r], d->sense[r], idx, coef, d->rhs[r], &count,
                                    cut_index, cut_coef, &rhs, wc);
          if ((status = add_cut(count, cut_index, cut_coef, rhs))) break;
        }
      }
    }
  }
  // 5. Row pass.
  for (int r = 0; global && r < m && !status && *cuts < cut_limit && *nonzeros < nonzero_limit; ++r) {
    units += 6;
    int64_t e = -1;
    double value = 0;
    mip_best_implied_bound(mip, n + r, 'L', glb, gub, x, slack, &e, &value, 0, wc);
    // The row slack must fall short of its implied lower bound by more than 5% of value + 1: for
    // value 3 a slack of 2.7 passes (0.3 > 0.2) and 2.9 does not.
    if (e < 0 || !(value - slack[r] > 0.05 * (value + 1))) continue;
    int32_t src = 0, g = 0;
    double h = 0;
    mip_implication_get(s, e, &src, &g, nullptr, nullptr, &h, nullptr);
    const double sigma = d->sense[r] == 'L' ? 1.0 : -1.0;
    // sigma a_r x + ... <= sigma rhs_r - ..., summed densely; a sum that
    // cancels is held as 1e-100 so that its column stays listed.
    if ((status = buffers())) break;
    int listed = 0;
    double rhs = sigma * d->rhs[r];
    auto add_term = [&](int col, double c) {
      // A zero entry means the column is not listed yet, so each column enters cut_index once and
      // the list cannot outgrow n entries.
      if (dense[col] == 0.0) cut_index[listed++] = col;
      const double v = dense[col] + c;
      dense[col] = v == 0.0 ? 1e-100 : v;
    };
    for (int64_t q = rb[r]; q < re[r]; ++q) add_term(ri[q], sigma * rv[q]);
    units += 4 * static_cast<uint64_t>(re[r] - rb[r]);
    if (src < n) {
      // With h = 5 and g = 1 the cut says slack_r >= 5 x_src, so the slack is at least 5 when the
      // source is 1. With g = 0 it says slack_r >= 5 (1 - x_src), which moves the constant 5 to
      // the right-hand side.
      const double q = g == 1 ? h : -h, p = g == 1 ? 0.0 : h;
      add_term(src, q);
      rhs -= p;
    } else {
      const int r2 = src - n;
      const double s2 = d->sense[r2] == 'G' ? -1.0 : 1.0;
      // For a source row of sense 'L' with g = 1 and h = 4, mult is -4: subtracting four times row
      // r2 from both sides states slack_r >= 4 slack_r2.
      const double E = s2 * h, mult = g == 1 ? -E : E;
      for (int64_t q = rb[r2]; q < re[r2]; ++q) add_term(ri[q], mult * rv[q]);
      units += 4 * static_cast<uint64_t>(re[r2] - rb[r2]);
      rhs += g == 1 ? mult * d->rhs[r2] : mult * (d->rhs[r2] - 1.0);
    }
    // Read and clear the dense array; keep entries above 1e-13 in magnitude.
    int count = 0;
    for (int i = 0; i < listed; ++i) {
      const int col = cut_index[i];
      const double v = dense[col];
      // Clearing just the listed columns restores the all-zero state for the next row without a
      // sweep over n entries.
      dense[col] = 0.0;
      if (std::fabs(v) > 1e-13) {
        // Compaction in place is possible because count never runs ahead of i.
        cut_index[count] = col;
        cut_coef[count++] = v;
      }
    }
    status = add_cut(count, cut_index, cut_coef, rhs);
  }
  // Failures after the slack allocation end the loops through status instead of returning, so the
  // work is charged and the arrays are released on this single path.
  clk_charge(wc, units);
  mem_release(env->allocator, slack);
  mem_free(env->allocator, &cut_index);
  mem_free(env->allocator, &cut_coef);
  mem_free(env->allocator, &dense);
  mem_free(env->allocator, &node_bounds);
  return status;
}
