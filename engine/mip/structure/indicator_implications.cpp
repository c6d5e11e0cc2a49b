// indicator_implications: implications from indicators.  Each live indicator
// "z at its active value implies s (sense) r" enters the MIP object's
// implication store directly, and one step of propagation through the rows of
// s gives the tightest bound each other column of those rows takes under the
// indicator's literal.
//
// Literals: a nonnegative column z stands for z = 1, its complement ~z for
// z = 0.
#include "mip/structure/indicator_implications.h"

#include <algorithm>
#include <cmath>

#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Serves two purposes below: the tie margin when bounds are compared, and the width under which an
// indicator column counts as fixed.
constexpr double kTiny = 1e-10;

bool is_binary(const char *ctype, int j) { return ctype && ctype[j] == 'B'; }

// Activity of the at-most side (c = +1: the minimum of a'x) or of the
// at-least side (c = -1: the maximum, negated) of row i over the bounds:
// the finite part of the minimum of c a'x and its infinite contributions.
void side_activity(const int64_t *rb, const int64_t *re, const int32_t *ri, const double *rv, int i, double c,
                   const double *lo, const double *hi, double *finite, int *infinite, int *inf_column,
                   double *inf_coef, WorkCounter *counter) {
  *finite = 0;
  *infinite = 0;
  *inf_column = -1;
  *inf_coef = 0;
  for (int64_t k = rb[i]; k < re[i]; ++k) {
    const int j = ri[k];
    const double a = c * rv[k];
    // A positive coefficient is smallest at the lower bound and a negative one at the upper. Since
    // c has already flipped the sign for the at-least side, the same choice serves both sides.
    const double b = a > 0 ? lo[j] : hi[j];
    if (std::fabs(b) >= 1e20) {
      // Only the last infinite column is remembered. That is enough, because the caller uses it
      // only when the count is exactly one.
      ++*infinite;
      *inf_column = j;
      *inf_coef = a;
    } else {
      *finite += a * b;
    }
  }
  clk_charge(counter, 3u * static_cast<uint64_t>(re[i] - rb[i]));
}

}  // namespace

int mip_indicator_implications(Environment *env, vrnlp *presolved, MipObject *mip, const IndicatorSet *set) {
  // The store is written to below, so the const of the current pointer is cast away when the
  // object owns no store.
  auto *store = static_cast<ImplicationStore *>(mip->implications.owned
                                                    ? mip->implications.owned
                                                    : const_cast<void *>(mip->implications.current));
  if (!set || !store || set->count == 0) return 0;
  const ProblemData *d = presolved->data;
  const char *ctype = d->ctype;
  double *lower = mip->lower_bounds, *upper = mip->upper_bounds;
  if (!lower || !upper) return 0;
  const double eprhs = env->lp_params->eprhs;
  const double tol = std::max(1e-6, eprhs), itol = std::max(1e-5, env->mip_params->epint);
  WorkCounter *counter = env_counter(env);
  const int n = d->ncols;
  auto type_of = [&](int j) { return ctype ? ctype[j] : 'C'; };
  // Direct implications.
  clk_charge(counter, 3u * static_cast<uint64_t>(set->count));
  for (int i = 0; i < set->count; ++i) {
    if ((set->skip && set->skip[i]) || (set->state[i] != 1 && set->state[i] != -1)) continue;
    const int z = set->indicator_column[i], s = set->constrained_column[i];
    // Without an indicator column there is no literal to attach the bound to, and binary
    // constrained columns get no bound implication.
    if (z < 0 || is_binary(ctype, s)) continue;
    const int value = set->state[i] == 1 ? 1 : 0;
    const char sense = set->sense[i];
    const double r = set->rhs[i];
    int st = 0;
    // A direct bound is stored only where the column already has an upper bound below 1e10; the
    // lower side mirrors this.
    if ((sense == 'L' || sense == 'E') && upper[s] < 1e10)
      st = mip_add_implication(env, store, lower, upper, z, s, r, type_of(s), 'U', value, 1);
    if (!st && (sense == 'G' || sense == 'E') && lower[s] > -1e10)
      st = mip_add_implication(env, store, lower, upper, z, s, r, type_of(s), 'L', value, 1);
    // Nothing has been allocated yet, so leaving here needs no cleanup.
    if (st) return st;
  }
  // Derived implications: one propagation step through the rows of s.
  const auto *rb = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *re = static_cast<const int64_t *>(mip->row_end.current);
  const auto *ri = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rv = static_cast<const double *>(mip->row_value.current);
  if (!rb || !re || !ri || !rv) return 0;
  // Row numbers come from the presolved column view but are looked up in the object's row view, so
  // only rows present in both may be used.
  const int rows = std::min(mip->transformed_rows, d->nrows);
  double *lo = mem_alloc_n<double>(env, std::max(n, 1)), *hi = mem_alloc_n<double>(env, std::max(n, 1));
  double *best_lo = mem_alloc_n<double>(env, std::max(n, 1)), *best_hi = mem_alloc_n<double>(env, std::max(n, 1));
  int32_t *src_lo = mem_alloc_n<int32_t>(env, std::max(n, 1)), *src_hi = mem_alloc_n<int32_t>(env, std::max(n, 1));
  int st = 0;
  if (!lo || !hi || !best_lo || !best_hi || !src_lo || !src_hi) st = VRNERR_NO_MEMORY;
  if (!st) {
    for (int j = 0; j < n; ++j) {
      // Working copies: each indicator overwrites the bounds of its constrained column for a
      // moment, and the object's own bounds must stay as they are.
      lo[j] = lower[j];
      hi[j] = upper[j];
      best_lo[j] = -1e75;
      best_hi[j] = 1e75;
      // Literals run from -n to n - 1, so n cannot clash with a real one.
      src_lo[j] = src_hi[j] = n;  // none
    }
    clk_charge(counter, 6u * static_cast<uint64_t>(set->count) * 1u + 4u * static_cast<uint64_t>(n));
    // Records bound b (upper when up) of column k under the literal.
    auto record = [&](int k, bool up, double b, int literal) {
      // Columns that are not continuous take the rounded bound. The margin keeps noise from
      // costing a whole unit: with itol 1e-5, an upper bound of 2.999995 becomes 3, not 2.
      if (type_of(k) != 'C') b = up ? std::floor(b + itol) : std::ceil(b - itol);
      if (up) {
        if (b < best_hi[k] + kTiny) {
          best_hi[k] = b;
          src_hi[k] = literal;
        }
      } else if (b > best_lo[k] - kTiny) {
        best_lo[k] = b;
        src_lo[k] = literal;
      }
    };
    for (int i = 0; i < set->count; ++i) {
      if ((set->skip && set->skip[i]) || (set->state[i] != 1 && set->state[i] != -1)) continue;
      const int z = set->indicator_column[i], s = set->constrained_column[i];
      // A fixed indicator column has no implication left to offer.
      if (z < 0 || upper[z] - lower[z] < kTiny) continue;
      // The complement ~z equals -z - 1, so even column 0 has a distinct negative complement, -1.
      const int literal = set->state[i] == 1 ? z : ~z;
      const char sense = set->sense[i];
      const double r = set->rhs[i];
      const double save_lo = lo[s], save_hi = hi[s];
      // Both comparisons must come before the assignments below, which replace the bounds they are
      // measured against.
      const bool raised = sense != 'L' && r > lo[s];
      const bool lowered = sense != 'G' && r < hi[s];
      if (sense != 'L') lo[s] = r;
      if (sense != 'G') hi[s] = r;
      for (int64_t k = d->matbeg[s]; k < d->matbeg[s] + d->matcnt[s]; ++k) {
        const int row = d->matind[k];
        const double a = d->matval[k];
        if (row >= rows || std::fabs(a) < 1e-4) continue;
        const char rs = d->sense[row];
        // c = +1 the at-most side, -1 the at-least side.
        for (double c : {1.0, -1.0}) {
          const bool side_ok = c > 0 ? (rs == 'L' || rs == 'E') : (rs == 'G' || rs == 'E');
          // The minimum activity rises only if s moved at the bound it uses: the lower for a
          // positive signed coefficient, the upper for a negative one. Otherwise the indicator
          // adds nothing to what the row says anyway.
          const bool tightens = c > 0 ? ((a > 0 && raised) || (a < 0 && lowered))
                                      : ((a > 0 && lowered) || (a < 0 && raised));
          if (!side_ok || !tightens) continue;
          double finite = 0, inf_coef = 0;
          int infinite = 0, inf_column = -1;
          side_activity(rb, re, ri, rv, row, c, lo, hi, &finite, &infinite, &inf_column, &inf_coef, counter);
          // What the side leaves over once the finite terms sit at their minimum. For an at-least
          // row both the right-hand side and the activity are negated, so the rest reads as an
          // at-most row.
          double dslack = c * d->rhs[row] - finite;
          if (infinite > 1) continue;
          if (infinite == 1) {
            // With a single infinite term only that column can be bounded, since every other
            // column would still face an infinite activity. The finite part already leaves it out,
            // so the slack divided by its coefficient is the bound itself.
            if (inf_column != s && std::fabs(inf_coef) > tol)
              record(inf_column, inf_coef > 0, dslack / inf_coef, literal);
            continue;
          }
          // Clearly negative slack means the literal contradicts the row; no bounds are drawn from
          // it. Smaller negative values are treated as noise and become zero, so that the derived
          // bounds do not cross the opposite ones.
          if (dslack < -1e3 * tol) continue;
          if (dslack < 1e-10) dslack = 0;
          for (int64_t q = rb[row]; q < re[row]; ++q) {
            const int col = ri[q];
            if (col == s) continue;
            const double m = c * rv[q];
            // Column col may move from its cheapest bound by slack over coefficient. If z = 1
            // implies s >= 4 and the row is s + 2x <= 10 with x in [0, 9], the minimum is 4, the
            // slack 6, and x <= 3 holds under z.
            if (m > tol) record(col, true, dslack / m + lo[col], literal);
            else if (m < -tol) record(col, false, dslack / m + hi[col], literal);
          }
        }
      }
      // The next indicator must start from the global bounds, not from the ones this literal
      // implied.
      lo[s] = save_lo;
      hi[s] = save_hi;
    }
    clk_charge(counter, 4u * static_cast<uint64_t>(n));
    for (int j = 0; j < n && !st; ++j) {
      // Bounds on binary columns are recorded above like the others but are not entered in the
      // store.
      if (is_binary(ctype, j)) continue;
      for (int up = 0; up < 2 && !st; ++up) {
        const int literal = up ? src_hi[j] : src_lo[j];
        if (literal == n) continue;
        const double b = up ? best_hi[j] : best_lo[j];
        const int z = literal >= 0 ? literal : ~literal;
        // The sign of the literal gives the value of z under which the bound holds: 1 for a
        // nonnegative literal, 0 for a complement.
        st = mip_add_implication(env, store, lower, upper, z, j, b, type_of(j), up ? 'U' : 'L', literal >= 0 ? 1 : 0,
                                 0);
      }
    }
  }
  // A failed allocation also ends up here, so all six arrays are released on one path.
  mem_free(env->allocator, &lo);
  mem_free(env->allocator, &hi);
  mem_free(env->allocator, &best_lo);
  mem_free(env->allocator, &best_hi);
  mem_free(env->allocator, &src_lo);
  mem_free(env->allocator, &src_hi);
  return st;
}
