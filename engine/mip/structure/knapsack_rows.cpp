// knapsack_rows: the binary knapsack of a row side and the root classification of
// the rows by their knapsack sides (see knapsack_rows.h for the construction).
#include "mip/structure/knapsack_rows.h"

#include <algorithm>
#include <cmath>

#include "mip/structure/row_strengthen.h"
#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The bounds are compared exactly, so a binary column already fixed at 0 or 1 does not qualify.
bool is_unit_binary(const char *types, const double *lower, const double *upper, int j) {
  return types[j] == 'B' && lower[j] == 0.0 && upper[j] == 1.0;
}

// Each row keeps a three-bit strengthening state per side in its flag word. A row without flags
// reads as state 3.
int side_state(const MipObject *mip, int row, char side) {
  if (!mip->row_flags || row < 0 || row >= mip->row_count) return 3;
  const int shift = side == 'L' ? KNAP_LE_STATE_SHIFT : KNAP_GE_STATE_SHIFT;
  return (mip->row_flags[row] >> shift) & 7;
}

void store_state(MipObject *mip, int row, char side, int state) {
  if (!mip->row_flags || row < 0 || row >= mip->row_count) return;
  const int shift = side == 'L' ? KNAP_LE_STATE_SHIFT : KNAP_GE_STATE_SHIFT;
  // The old three bits are cleared first; or-ing alone would mix the two states. The other side's
  // bits and the class flags stay untouched.
  mip->row_flags[row] = (mip->row_flags[row] & ~(7 << shift)) | ((state & 7) << shift);
}

}  // namespace

// Rewrites one row side as a knapsack over 0/1 columns, plain or complemented, with positive
// weights. The array dense must be zero on entry and is zero again on return. A count of -1 means
// that the side yields no useful knapsack.
void mip_row_to_knapsack(Environment *env, const int32_t *partner, const char *types, const double *lower,
                         const double *upper, double rhs, int n, int entries, const int32_t *columns,
                         const double *values, int negate, int equal_test, int *state, double *dense, int *count,
                         int32_t *items, double *weights, int32_t *complemented, double *capacity) {
  const double s = negate ? -1.0 : 1.0;
  // An at-least side is negated as a whole, so everything below deals with an at-most row.
  double cap = s * rhs;
  int recorded = 0;
  bool pure = true;
  uint64_t charge = 4 * static_cast<uint64_t>(std::max(entries, 0));
  for (int e = 0; e < entries; ++e) {
    const int j = columns[e];
    const double c = s * values[e];
    if (j < n && types[j] == 'B') {
      if (lower[j] == 0.0 && upper[j] == 1.0) {
        if (dense[j] == 0.0) items[recorded++] = j;
        // Weights are summed, not assigned, because a column can receive its own coefficient and
        // also that of a column it is the partner of.
        dense[j] += c;
      } else {
        // A binary column whose bounds are not exactly 0 and 1 contributes its lower bound as a
        // constant.
        cap -= c * lower[j];
      }
      continue;
    }
    pure = false;
    const int k = (partner && j < n) ? partner[j] : -1;
    if (k >= 0 && k < n && c < 0 && is_unit_binary(types, lower, upper, k) && upper[j] < 1e20) {
      // x_j <= u_j x_k, so c x_j >= c u_j x_k: the row is relaxed.
      if (dense[k] == 0.0) items[recorded++] = k;
      // With coefficient -3 and upper bound 5, the partner receives -15. If nothing else is added,
      // it later becomes a complemented item of weight 15 and raises the capacity by 15.
      dense[k] += c * upper[j];
      continue;
    }
    // The bound that gives the smallest contribution.
    const double bound = c > 0 ? (j < n ? lower[j] : 0.0) : (j < n ? upper[j] : 1e20);
    // Columns numbered n or above are taken as lying between 0 and infinity, so a negative
    // coefficient on one of them ends up here.
    if (std::fabs(bound) >= 1e20) {
      cap = 1e75;  // an unbounded term: the side never binds
    } else {
      cap -= c * bound;
    }
  }
  int k = 0;
  for (int r = 0; r < recorded; ++r) {
    // The list is compacted in place; k never passes r, so no unread item is overwritten.
    const int j = items[r];
    const double w = dense[j];
    dense[j] = 0.0;
    if (w > 1e-10) {
      items[k] = j;
      weights[k] = w;
      complemented[k++] = 0;
    } else if (w < -1e-10) {
      items[k] = j;
      weights[k] = -w;
      complemented[k++] = 1;
      // Since -2y equals 2(1 - y) - 2, the constant moves to the right. The row 3x - 2y <= 1
      // becomes 3x + 2(1 - y) <= 3.
      cap += -w;
    }
  }
  charge += 4 * static_cast<uint64_t>(recorded);
  // The threshold lies below the 1e75 marker because later terms may still have been subtracted
  // from it. The test waits until the loop above has cleared dense, and this exit leaves the state
  // as it was.
  if (cap >= 1e74) {
    *count = -1;
    *capacity = cap;
    clk_charge(env_counter(env), charge);
    return;
  }
  int next = 0;
  // Item count and capacity are passed by address, so the total weight is summed only after this
  // call.
  heur_strengthen_inequality(env, types, lower, upper, *state, &k, &cap, items, weights, complemented, &next);
  *state = next;
  double total = 0.0;
  for (int i = 0; i < k; ++i) total += weights[i];
  charge += static_cast<uint64_t>(k);
  *count = k;
  *capacity = cap;
  // If all items together exceed the capacity by less than ten feasibility tolerances, no 0/1
  // point violates the side noticeably. Weights 3 and 2 with capacity 5 are dropped; with capacity
  // 3 they stay.
  if (10.0 * env->lp_params->eprhs > total - cap) {
    *count = -1;
  } else if (equal_test && pure && next == 0 && k > 0) {
    // Equal weights, as in x + y + z <= 2, only limit how many items are chosen. Such a side is
    // dropped on request, but only if no other kind of column took part and strengthening returned
    // state 0.
    bool equal = true;
    for (int i = 1; i < k && equal; ++i) equal = std::fabs(weights[i] - weights[0]) <= 1e-10;
    charge += static_cast<uint64_t>(k);
    if (equal) *count = -1;
  }
  clk_charge(env_counter(env), charge);
}

void mip_row_to_knapsack_stored(Environment *env, MipObject *mip, const int32_t *partner, const char *types,
                                const double *lower, const double *upper, double rhs, int n, int row, char side,
                                int entries, const int32_t *columns, const double *values, int negate,
                                int equal_test, double *dense, int *count, int32_t *items, double *weights,
                                int32_t *complemented, double *capacity) {
  int state = side_state(mip, row, side);
  mip_row_to_knapsack(env, partner, types, lower, upper, rhs, n, entries, columns, values, negate, equal_test,
                      &state, dense, count, items, weights, complemented, capacity);
  // The state is written back even when no knapsack came out, so the next call for this side
  // continues from it.
  store_state(mip, row, side, state);
}

int mip_init_row_knapsack_flags(Environment *env, vrnlp *lp, MipObject *mip) {
  mem_free(env->allocator, &mip->row_flags);
  const int m = std::max(lp->data->nrows, 0);
  mip->row_flags = mem_alloc_n<int32_t>(env, std::max(m, 1));
  if (!mip->row_flags) return VRNERR_NO_MEMORY;
  // Every row starts from the same flags, so classes and states from an earlier run are lost.
  std::fill(mip->row_flags, mip->row_flags + std::max(m, 1), KNAP_INITIAL_FLAGS);
  mip->row_count = m;
  return 0;
}

int mip_classify_knapsack_rows(Environment *env, vrnlp *lp, MipObject *mip, int64_t *knapsacks,
                               int64_t *small_knapsacks, int64_t *small_items) {
  *knapsacks = *small_knapsacks = *small_items = 0;
  MipRowView v;
  // Without a row view the counts stay zero and the call still succeeds; missing types or bounds
  // are treated the same way.
  if (!mip_row_view_get(mip, &v)) return 0;
  const ProblemData *d = lp->data;
  const int n = v.columns;
  // The object's extended types take precedence over the problem's own, so columns retyped there
  // are seen as such.
  const char *types = static_cast<const char *>(mip->extended_types.current);
  if (!types) types = d->ctype;
  if (!types || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const int32_t *partner = mip_implications_partner_array(static_cast<const ImplicationStore *>(mip->implications.current));
  // This array has to start zeroed. Each conversion clears the entries it used, so one allocation
  // serves all rows.
  double *dense = static_cast<double *>(mem_calloc(env->allocator, std::max(n, 1), sizeof(double)));
  int32_t *items = mem_alloc_n<int32_t>(env, std::max(n, 1));
  int32_t *comp = mem_alloc_n<int32_t>(env, std::max(n, 1));
  double *weights = mem_alloc_n<double>(env, std::max(n, 1));
  int st = 0;
  if (!dense || !items || !comp || !weights) {
    st = VRNERR_NO_MEMORY;
  } else {
    const int small_limit = env->mip_params->small_knapsack_items;
    const int rows = std::min(v.rows, d->nrows);
    for (int i = 0; i < rows; ++i) {
      const char sense = d->sense[i];
      const int64_t b = v.row_begin[i];
      const int len = static_cast<int>(v.structural_end[i] - b);
      // An equality row passes through both sides and can count as two knapsacks.
      for (int side = 0; side < 2; ++side) {
        const char letter = side == 0 ? 'L' : 'G';
        if (side == 0 && sense != 'L' && sense != 'E') continue;
        if (side == 1 && sense != 'G' && sense != 'E') continue;
        int count = 0;
        double capacity = 0.0;
        // The side index doubles as the negate argument, and the equal-weight test is on, so pure
        // cardinality rows are not counted.
        mip_row_to_knapsack_stored(env, mip, partner, types, mip->lower_bounds, mip->upper_bounds, d->rhs[i], n, i,
                                   letter, len, v.column + b, v.value + b, side, 1, dense, &count, items, weights,
                                   comp, &capacity);
        // A single item makes no knapsack. Where flags are missing for the row, the knapsack is
        // still counted but gets no class and does not enter the small totals.
        if (count < 2 || !mip->row_flags || i >= mip->row_count) {
          if (count >= 2) ++*knapsacks;
          continue;
        }
        ++*knapsacks;
        // Class bits are only added here, never removed; clearing them is left to the flag
        // initialization.
        mip->row_flags[i] |= side == 0 ? KNAP_LE : KNAP_GE;
        if (count <= small_limit) {
          mip->row_flags[i] |= side == 0 ? KNAP_LE_SMALL : KNAP_GE_SMALL;
          ++*small_knapsacks;
          *small_items += count;
        }
      }
    }
    clk_charge(env_counter(env), 9 * static_cast<uint64_t>(rows));
  }
  mem_free(env->allocator, &dense);
  mem_free(env->allocator, &items);
  mem_free(env->allocator, &comp);
  mem_free(env->allocator, &weights);
  return st;
}
