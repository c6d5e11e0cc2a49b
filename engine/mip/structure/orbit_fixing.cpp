// orbit_fixing: bound tightening by symmetric patterns (see orbit_fixing.h).
#include "mip/structure/orbit_fixing.h"

#include <algorithm>
#include <cmath>

#include "mip/records/object.h"
#include "mip/records/pseudocosts.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"

namespace {

// Also used for coefficients and for bound widths: a column whose bounds lie this close together
// counts as already fixed.
constexpr double kSame = 1e-10;   // values within this are equal
constexpr double kNone = 1e75;    // no value

// Scaling by a factor above 1 moves a positive number up but a negative one down, so each use
// below picks kUp or kDown by the sign of the product or amount to get the wanted direction.
constexpr double kUp = 1.0 + 2.220446049250313e-16;          // 1 + 2^-52
constexpr double kDown = 1.0 - 3.0 * 1.1102230246251565e-16;   // 1 - 3 * 2^-53

// Adds amount (rounded by the factor) of column j to the flagged rows'
// activities: positive coefficients to the first array, negative ones to the
// second.
void add_contribution(int32_t j, const int64_t *matbeg, const int32_t *matcnt, const int32_t *matind,
                      const double *matval, const int32_t *flags, double amount, double *positive, double *negative,
                      WorkCounter *counter) {
  for (int64_t k = matbeg[j]; k < matbeg[j] + matcnt[j]; ++k) {
    const int32_t i = matind[k];
    // The flags are the side codes of the caller; rows at 0 have no usable activity, so their
    // entries are left stale.
    if (flags[i] <= 0) continue;
    (matval[k] > 0 ? positive : negative)[i] += matval[k] * amount;
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(matcnt[j]));
}

}  // namespace

// An upper bound feeds the maximum activity where the coefficient is positive and the minimum
// where it is negative, hence the swapped arrays. The amount is rounded up, so after a tightening
// the maximum is never too small and the minimum never too large. Moving a bound from 1 to 0 gives
// amount -1: coefficient 2 lowers the maximum by about 2, coefficient -3 raises the minimum by
// about 3.
void sym_add_upper_contribution(int32_t j, const int64_t *matbeg, const int32_t *matcnt, const int32_t *matind,
                                const double *matval, const int32_t *flags, double amount, double *min_activity,
                                double *max_activity, WorkCounter *counter) {
  add_contribution(j, matbeg, matcnt, matind, matval, flags, amount > 0 ? amount * kUp : amount * kDown,
                   max_activity, min_activity, counter);
}

// The mirror case: a lower bound feeds the minimum through positive coefficients and the maximum
// through negative ones. The amount is rounded down, so a raised bound lifts the minimum by
// slightly less than the exact value and the activities stay valid outer limits.
void sym_add_lower_contribution(int32_t j, const int64_t *matbeg, const int32_t *matcnt, const int32_t *matind,
                                const double *matval, const int32_t *flags, double amount, double *min_activity,
                                double *max_activity, WorkCounter *counter) {
  add_contribution(j, matbeg, matcnt, matind, matval, flags, amount > 0 ? amount * kDown : amount * kUp,
                   min_activity, max_activity, counter);
}

// Works in two stages: it picks the constraints that touch more than one pattern row and computes
// their activities, then splits each pattern into runs of rows with equal bounds and fixes columns
// run by run. Bounds and activities change together, so later positions and patterns build on
// earlier fixings.
int sym_tighten_bounds_by_symmetry(Environment *env, vrnlp *lp, MipObject *mip, const SymmetryGroup *group,
                                   const double *x, int64_t *fixed) {
  if (fixed) *fixed = 0;
  if (!sym_has_group(group) || !mip || !mip->lower_bounds || !mip->upper_bounds) return 0;
  WorkCounter *counter = env_counter(env);
  const ProblemData *d = lp->data;
  const int32_t m = d->nrows;
  // Below n a column has bounds in the MIP object; pattern entries at or above n are never fixed.
  const int32_t n = std::min<int32_t>(group->column_count, std::min<int32_t>(d->ncols_ext, mip->slack_base));
  const char *types = d->ctype;
  // These alias the MIP object's arrays, so every fixing takes effect at once and is not undone on
  // a later contradiction.
  double *L = mip->lower_bounds, *U = mip->upper_bounds;
  const int64_t *mb = d->matbeg;
  const int32_t *mc = d->matcnt, *mi = d->matind;
  const double *mv = d->matval;
  auto *owner = mem_alloc_n<int64_t>(env, m);
  auto *minact = mem_alloc_n<double>(env, m), *maxact = mem_alloc_n<double>(env, m);
  auto *mininf = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 1, sizeof(int32_t)));
  auto *maxinf = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 1, sizeof(int32_t)));
  auto *side = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 1, sizeof(int32_t)));
  auto *coef = mem_alloc_n<double>(env, m);
  auto *count = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 1, sizeof(int32_t)));
  auto *stamp = static_cast<int64_t *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 1, sizeof(int64_t)));
  const int32_t R = group->largest_rows;
  auto *order = mem_alloc_n<int32_t>(env, R), *split = mem_alloc_n<int32_t>(env, R + 1);
  auto *key = mem_alloc_n<double>(env, R);
  int st = 0;
  if (!owner || !minact || !maxact || !mininf || !maxinf || !side || !coef || !count || !stamp || !order || !split ||
      !key)
    st = VRNERR_NO_MEMORY;
  int64_t fixings = 0;
  uint64_t work = 0;
  // Without a type array every column counts as continuous, so no constraint gets an owner and
  // nothing is fixed.
  auto is_c = [&](int32_t j) { return !types || types[j] == 'C'; };
  if (!st) {
    // Owners: the (pattern, row) pair of rows 0 and 1 whose non-continuous
    // columns a constraint holds; -2 for constraints of two pairs.
    for (int32_t i = 0; i < m; ++i) owner[i] = -1;
    // Two rows are enough as a sample: a constraint that treats all rows of a pattern alike holds
    // columns of both row 0 and row 1, so it meets two different pairs and ends at -2.
    for (int32_t p = 0; p < group->pattern_count; ++p)
      for (int32_t r = 0; r < 2 && r < group->pattern_rows[p]; ++r) {
        const int64_t pair = group->pattern_first_row[p] + r;
        const int32_t len = group->pattern_row_length[p];
        const int32_t *row = group->entries + group->pattern_start[p] + static_cast<int64_t>(r) * len;
        for (int32_t k = 0; k < len; ++k) {
          const int32_t j = row[k];
          if (j >= n || is_c(j)) continue;
          for (int64_t e = mb[j]; e < mb[j] + mc[j]; ++e) {
            int64_t &o = owner[mi[e]];
            if (o == -1) o = pair;
            else if (o != pair) o = -2;
          }
          work += 3 * static_cast<uint64_t>(mc[j]);
        }
      }
    // Activities of the shared constraints, rounded outward, and their sides.
    for (int32_t i = 0; i < m; ++i) {
      minact[i] = maxact[i] = 0;
      side[i] = owner[i] == -2 ? 1 : 0;   // 1 marks a row to compute
    }
    for (int32_t j = 0; j < d->ncols_ext; ++j) {
      // Columns from n on still add to the activities, with the bounds of the problem data.
      const double l = j < n ? L[j] : d->lb[j], u = j < n ? U[j] : d->ub[j];
      for (int64_t e = mb[j]; e < mb[j] + mc[j]; ++e) {
        const int32_t i = mi[e];
        if (!side[i]) continue;
        const double a = mv[e];
        const double lo = a > 0 ? l : u, hi = a > 0 ? u : l;
        // Infinite bounds are counted instead of summed; one of them makes that activity useless
        // for the row.
        if (std::fabs(lo) >= 1e20) ++mininf[i];
        else minact[i] += a * lo * (a * lo > 0 ? kDown : kUp);
        if (std::fabs(hi) >= 1e20) ++maxinf[i];
        else maxact[i] += a * hi * (a * hi > 0 ? kUp : kDown);
      }
      work += 4 * static_cast<uint64_t>(mc[j]);
    }
    for (int32_t i = 0; i < m; ++i) {
      if (!side[i]) continue;
      const char s = d->sense[i];
      int f = 0;
      // From here side is a bit mask: 1 means the minimum activity is finite and the row has an
      // upper limit, 2 means the maximum is finite and the row has a lower limit. An equality can
      // have both, and 0 drops the row.
      if (s == 'E') f = (mininf[i] == 0 ? 1 : 0) + (maxinf[i] == 0 ? 2 : 0);
      else if (s == 'L') f = mininf[i] == 0 ? 1 : 0;
      else if (s == 'G') f = maxinf[i] == 0 ? 2 : 0;
      side[i] = f;
    }
  }
  int64_t tick = 0;
  bool contradiction = false;
  for (int32_t p = 0; p < group->pattern_count && !st && !contradiction; ++p) {
    const int32_t rows = group->pattern_rows[p], len = group->pattern_row_length[p];
    const int32_t *ent = group->entries + group->pattern_start[p];
    auto col = [&](int32_t r, int32_t k) { return ent[static_cast<int64_t>(r) * len + k]; };
    // a. Every row's bounds equal to row 0's at every position.
    bool same = true;
    // Rows are interchangeable only while their bounds agree; a pattern with one differing bound,
    // or with a column outside the MIP range, is skipped whole.
    for (int32_t k = 0; k < len && same; ++k)
      for (int32_t r = 1; r < rows && same; ++r) {
        const int32_t a = col(0, k), b = col(r, k);
        same = a < n && b < n && std::fabs(L[a] - L[b]) <= kSame && std::fabs(U[a] - U[b]) <= kSame;
      }
    if (!same) continue;
    // order is the current arrangement of the rows and split[r] = 1 starts a new run at place r.
    // Within a run all rows have equal bounds at every position.
    for (int32_t r = 0; r < rows; ++r) {
      order[r] = r;
      split[r] = 0;
    }
    int32_t start = 0;
    while (start < rows && !contradiction) {
      // The first run of at least two rows from start.
      int32_t s0 = start;
      int32_t e0 = s0 + 1;
      while (e0 < rows && !split[e0]) ++e0;
      // A single row has no partner to be exchanged with, so it is passed over.
      if (e0 - s0 < 2) {
        start = e0;
        continue;
      }
      const int32_t a = e0 - s0;
      int32_t best_k = -1, best_b = 0, best_u = 0;
      double best_score = 0;
      int32_t best_sum = 0, best_changes = 0;
      for (int32_t k = 0; k < len && !contradiction; ++k) {
        // The first row's column stands for the whole run in the bound tests, since bounds agree
        // inside a run. Skipping fixed columns also ends the loop: a position fixed across the
        // whole run is not chosen again.
        const int32_t j0 = col(order[s0], k);
        if (j0 >= n || is_c(j0) || std::fabs(L[j0]) >= 1e20 || std::fabs(U[j0]) >= 1e20 || U[j0] - L[j0] <= kSame)
          continue;
        int32_t at_lower = 0, at_upper = 0;
        double down = 1, up = 1;
        if (x) {
          down = up = kNone;
          for (int32_t r = s0; r < e0; ++r) {
            const int32_t j = col(order[r], k);
            // Columns already at a bound in x cost nothing to fix there. The others contribute the
            // cheapest estimated move in each direction over the run.
            if (x[j] < L[j] + 1e-6) {
              ++at_lower;
            } else if (x[j] > U[j] - 1e-6) {
              ++at_upper;
            } else if (mip->pseudocosts) {
              down = std::min(down, brn_pseudocost_estimate(env, mip->pseudocosts, j, L[j] - x[j]));
              up = std::min(up, brn_pseudocost_estimate(env, mip->pseudocosts, j, U[j] - x[j]));
            }
          }
          // Without pseudocosts every move counts alike.
          if (!mip->pseudocosts) down = up = 1;
        }
        // The constraints holding every run column at k with one coefficient.
        ++tick;
        // The new tick invalidates the marks of earlier positions without clearing the arrays. A
        // constraint qualifies when its count reaches the run length a.
        for (int64_t e = mb[j0]; e < mb[j0] + mc[j0]; ++e)
          if (side[mi[e]]) {
            stamp[mi[e]] = tick;
            coef[mi[e]] = mv[e];
            count[mi[e]] = 1;
          }
        for (int32_t r = s0 + 1; r < e0; ++r) {
          const int32_t j = col(order[r], k);
          for (int64_t e = mb[j]; e < mb[j] + mc[j]; ++e) {
            const int32_t i = mi[e];
            if (stamp[i] == tick && std::fabs(mv[e] - coef[i]) <= kSame) ++count[i];
          }
          work += 3 * static_cast<uint64_t>(mc[j]);
        }
        int32_t b = 0, u = 0;
        for (int64_t e = mb[j0]; e < mb[j0] + mc[j0]; ++e) {
          const int32_t i = mi[e];
          if (stamp[i] != tick || count[i] != a) continue;
          const double c = coef[i], r = d->rhs[i];
          const int f = side[i];
          // Starting from the activity with all run columns at their lower bounds, the remaining
          // slack over c is the number of unit steps up the row allows, and the other columns must
          // stay down. For x1 + x2 + x3 <= 1 on binaries, A = 0 and the quotient is 1, so b = 3 -
          // 1 = 2. The 1e-6 keeps a quotient just under an integer from losing a step.
          if ((c > 0 && (f & 1)) || (c < 0 && (f & 2))) {
            const double A = c > 0 ? minact[i] : maxact[i];
            b = std::max<int32_t>(b, a - static_cast<int32_t>(std::floor((r - A) / c + 1e-6)));
          }
          // The same count from the upper bounds: x1 + x2 + x3 >= 2 has A = 3 and room for one
          // step down, so u = 3 - 1 = 2.
          if ((c > 0 && (f & 2)) || (c < 0 && (f & 1))) {
            const double A = c > 0 ? maxact[i] : minact[i];
            u = std::max<int32_t>(u, a - static_cast<int32_t>(std::floor((A - r) / c + 1e-6)));
          }
        }
        work += 5 * static_cast<uint64_t>(a);
        b = std::max(b, 0);
        u = std::max(u, 0);
        // Passing this test means b + u <= a, so the rows fixed up and the rows fixed down below
        // cannot overlap.
        if (a - u < b) {
          contradiction = true;   // the constraints cannot all hold: leave it to the search
          break;
        }
        double score = 0;
        // Only forced columns beyond those x already has at the bound count, each weighted by the
        // cheapest move. A direction still at kNone had no column strictly between its bounds and
        // adds nothing.
        if (b - at_lower > 0 && down < kNone) score += (b - at_lower) * down;
        if (u - at_upper > 0 && up < kNone) score += (u - at_upper) * up;
        const int32_t changes = std::max(b - at_lower, 0) + std::max(u - at_upper, 0);
        if (score > best_score || (score == best_score && b + u > best_sum)) {
          best_score = score;
          best_sum = b + u;
          best_k = k;
          best_b = b;
          best_u = u;
          best_changes = changes;
        }
      }
      if (contradiction) break;
      // No position forces anything, or x already meets what the chosen one forces, so the run is
      // finished.
      if (best_k < 0 || best_changes < 1) {
        start = e0;
        continue;
      }
      // Rows by x at that position, descending; the first u up, the last b down.
      if (x) {
        for (int32_t r = s0; r < e0; ++r) key[r - s0] = x[col(order[r], best_k)];
        // Insertion sort that moves keys and rows together. Reordering is allowed because the rows
        // of a run are interchangeable, and it gives the upper bound to the largest x values and
        // the lower bound to the smallest.
        for (int32_t r = s0 + 1; r < e0; ++r)
          for (int32_t q = r; q > s0 && key[q - s0] > key[q - 1 - s0]; --q) {
            std::swap(key[q - s0], key[q - 1 - s0]);
            std::swap(order[q], order[q - 1]);
          }
      }
      for (int32_t r = s0; r < s0 + best_u; ++r) {
        const int32_t j = col(order[r], best_k);
        if (L[j] < U[j]) {
          // The activity update comes before the assignment because its amount is the old width of
          // the bounds.
          sym_add_lower_contribution(j, mb, mc, mi, mv, side, U[j] - L[j], minact, maxact, counter);
          L[j] = U[j];
          ++fixings;
        }
      }
      for (int32_t r = e0 - best_b; r < e0; ++r) {
        const int32_t j = col(order[r], best_k);
        if (L[j] < U[j]) {
          sym_add_upper_contribution(j, mb, mc, mi, mv, side, L[j] - U[j], minact, maxact, counter);
          U[j] = L[j];
          ++fixings;
        }
      }
      // Rows that now differ at this position are no longer interchangeable. With a = 5, u = 1 and
      // b = 2 the run breaks into runs of 1, 2 and 2. start stays put, so the loop goes on with
      // the first of them.
      for (int32_t r = s0 + 1; r < e0; ++r) {
        const int32_t j = col(order[r], best_k), h = col(order[r - 1], best_k);
        if (L[j] != L[h] || U[j] != U[h]) split[r] = 1;
      }
    }
  }
  clk_charge(counter, work);
  mem_free(env->allocator, &owner);
  mem_free(env->allocator, &minact);
  mem_free(env->allocator, &maxact);
  mem_free(env->allocator, &mininf);
  mem_free(env->allocator, &maxinf);
  mem_free(env->allocator, &side);
  mem_free(env->allocator, &coef);
  mem_free(env->allocator, &count);
  mem_free(env->allocator, &stamp);
  mem_free(env->allocator, &order);
  mem_free(env->allocator, &split);
  mem_free(env->allocator, &key);
  // A contradiction still returns status 0, with the bounds fixed before it kept and counted.
  if (fixed) *fixed = fixings;
  return st;
}
