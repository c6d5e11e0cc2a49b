// sep_indicator_cover: implications and cover cuts from indicators.  Each live
// indicator "z at its active value implies s (sense) r" enters the MIP
// object's implication store directly, and one step of propagation through
// the rows of s gives the tightest bound each other column of those rows
// takes under the indicator's literal.  The separator reads rows of the mixed
// class: when a row side cannot hold while a set of binary literals is false
// (binary columns of the row, or the negated premises of implications that
// bound its other columns), at least one of the literals must be true.
//
// Literals: a nonnegative column z stands for z = 1, its complement ~z for
// z = 0.
#include "mip/cuts/sep_indicator_cover.h"

#include <algorithm>
#include <cmath>

#include "mip/records/cut_pool.h"
#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kTiny = 1e-10;
constexpr int kMixedRowClass = 15;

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
    const double b = a > 0 ? lo[j] : hi[j];
    if (std::fabs(b) >= 1e20) {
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
    if (z < 0 || is_binary(ctype, s)) continue;
    const int value = set->state[i] == 1 ? 1 : 0;
    const char sense = set->sense[i];
    const double r = set->rhs[i];
    int st = 0;
    if ((sense == 'L' || sense == 'E') && upper[s] < 1e10)
      st = mip_add_implication(env, store, lower, upper, z, s, r, type_of(s), 'U', value, 1);
    if (!st && (sense == 'G' || sense == 'E') && lower[s] > -1e10)
      st = mip_add_implication(env, store, lower, upper, z, s, r, type_of(s), 'L', value, 1);
    if (st) return st;
  }
  // Derived implications: one propagation step through the rows of s.
  const auto *rb = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *re = static_cast<const int64_t *>(mip->row_end.current);
  const auto *ri = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rv = static_cast<const double *>(mip->row_value.current);
  if (!rb || !re || !ri || !rv) return 0;
  const int rows = std::min(mip->transformed_rows, d->nrows);
  double *lo = mem_alloc_n<double>(env, std::max(n, 1)), *hi = mem_alloc_n<double>(env, std::max(n, 1));
  double *best_lo = mem_alloc_n<double>(env, std::max(n, 1)), *best_hi = mem_alloc_n<double>(env, std::max(n, 1));
  int32_t *src_lo = mem_alloc_n<int32_t>(env, std::max(n, 1)), *src_hi = mem_alloc_n<int32_t>(env, std::max(n, 1));
  int st = 0;
  if (!lo || !hi || !best_lo || !best_hi || !src_lo || !src_hi) st = VRNERR_NO_MEMORY;
  if (!st) {
    for (int j = 0; j < n; ++j) {
      lo[j] = lower[j];
      hi[j] = upper[j];
      best_lo[j] = -1e75;
      best_hi[j] = 1e75;
      src_lo[j] = src_hi[j] = n;  // none
    }
    clk_charge(counter, 6u * static_cast<uint64_t>(set->count) * 1u + 4u * static_cast<uint64_t>(n));
    // Records bound b (upper when up) of column k under the literal.
    auto record = [&](int k, bool up, double b, int literal) {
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
      if (z < 0 || upper[z] - lower[z] < kTiny) continue;
      const int literal = set->state[i] == 1 ? z : ~z;
      const char sense = set->sense[i];
      const double r = set->rhs[i];
      const double save_lo = lo[s], save_hi = hi[s];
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
          const bool tightens = c > 0 ? ((a > 0 && raised) || (a < 0 && lowered))
                                      : ((a > 0 && lowered) || (a < 0 && raised));
          if (!side_ok || !tightens) continue;
          double finite = 0, inf_coef = 0;
          int infinite = 0, inf_column = -1;
          side_activity(rb, re, ri, rv, row, c, lo, hi, &finite, &infinite, &inf_column, &inf_coef, counter);
          double dslack = c * d->rhs[row] - finite;
          if (infinite > 1) continue;
          if (infinite == 1) {
            if (inf_column != s && std::fabs(inf_coef) > tol)
              record(inf_column, inf_coef > 0, dslack / inf_coef, literal);
            continue;
          }
          if (dslack < -1e3 * tol) continue;
          if (dslack < 1e-10) dslack = 0;
          for (int64_t q = rb[row]; q < re[row]; ++q) {
            const int col = ri[q];
            if (col == s) continue;
            const double m = c * rv[q];
            if (m > tol) record(col, true, dslack / m + lo[col], literal);
            else if (m < -tol) record(col, false, dslack / m + hi[col], literal);
          }
        }
      }
      lo[s] = save_lo;
      hi[s] = save_hi;
    }
    clk_charge(counter, 4u * static_cast<uint64_t>(n));
    for (int j = 0; j < n && !st; ++j) {
      if (is_binary(ctype, j)) continue;
      for (int up = 0; up < 2 && !st; ++up) {
        const int literal = up ? src_hi[j] : src_lo[j];
        if (literal == n) continue;
        const double b = up ? best_hi[j] : best_lo[j];
        const int z = literal >= 0 ? literal : ~literal;
        st = mip_add_implication(env, store, lower, upper, z, j, b, type_of(j), up ? 'U' : 'L', literal >= 0 ? 1 : 0,
                                 0);
      }
    }
  }
  mem_free(env->allocator, &lo);
  mem_free(env->allocator, &hi);
  mem_free(env->allocator, &best_lo);
  mem_free(env->allocator, &best_hi);
  mem_free(env->allocator, &src_lo);
  mem_free(env->allocator, &src_hi);
  return st;
}

int mip_separate_indicator_covers(Environment *env, vrnlp *problem, MipObject *mip, const double *x, int cut_limit,
                                  int64_t nz_limit, CutPool *manager, int slot, int *cuts_added,
                                  int64_t *nz_added) {
  *cuts_added = 0;
  *nz_added = 0;
  const auto *store = static_cast<const ImplicationStore *>(mip->implications.current);
  const auto *classes = static_cast<const int32_t *>(mip->row_classes.current);
  const auto *class_counts = static_cast<const int32_t *>(mip->row_class_counts.current);
  const auto *rb = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *re = static_cast<const int64_t *>(mip->row_end.current);
  const auto *ri = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rv = static_cast<const double *>(mip->row_value.current);
  if (!store || mip->transformed_rows <= 0 || cut_limit <= 0 || nz_limit <= 0 || !classes || !class_counts ||
      class_counts[kMixedRowClass] <= 0 || !rb || !re || !ri || !rv || !x)
    return 0;
  const ProblemData *d = problem->data;
  const char *ctype = d->ctype;
  const double *lower = mip->lower_bounds, *upper = mip->upper_bounds;
  const double eprhs = env->lp_params->eprhs;
  const int n = d->ncols;
  WorkCounter *counter = env_counter(env);
  // Per column: 1 once a literal of it is in the cut.
  int32_t *flags = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), 4));
  int32_t *lits = mem_alloc_n<int32_t>(env, std::max(n, 1));
  int32_t *ind = mem_alloc_n<int32_t>(env, std::max(n, 1));
  double *val = mem_alloc_n<double>(env, std::max(n, 1));
  int st = 0;
  if (!flags || !lits || !ind || !val) st = VRNERR_NO_MEMORY;
  const int rows = std::min(mip->transformed_rows, d->nrows);
  for (int row = 0; row < rows && !st && *cuts_added < cut_limit && *nz_added < nz_limit; ++row) {
    if (classes[row] != kMixedRowClass) continue;
    clk_charge(counter, 4);
    const char rs = d->sense[row];
    const int32_t side_flags = mip->row_flags ? mip->row_flags[row] : 0;
    for (int c : {1, -1}) {
      if (c > 0 && (rs == 'L' || (side_flags & 2))) continue;
      if (c < 0 && (rs == 'G' || (side_flags & 1))) continue;
      if (rs != 'L' && rs != 'G' && rs != 'E') continue;
      double I = 0, T = 0, S = 0;
      int nl = 0;
      bool complete = true;
      clk_charge(counter, 6u * static_cast<uint64_t>(re[row] - rb[row]));
      for (int64_t k = rb[row]; k < re[row] && complete; ++k) {
        const int j = ri[k];
        const double m = c * rv[k];
        T += std::fabs(m);
        if (upper[j] - lower[j] < kTiny) {
          I += m * lower[j];
          continue;
        }
        const bool up = m > 0;  // the side's activity grows with the column
        const double bound = up ? upper[j] : lower[j];
        if (std::fabs(m) < eprhs) {
          if (std::fabs(bound) >= 1e20) complete = false;
          else I += m * bound;
        } else if (is_binary(ctype, j)) {
          // False literal: z = 0 for m > 0 (contributes 0), z = 1 for m < 0 (contributes m).
          lits[nl++] = up ? j : ~j;
          S += up ? x[j] : 1 - x[j];
          if (!up) I += m;
        } else {
          // The tightest implied bound whose negated premise keeps S below 1.
          double b = bound;
          int chosen = 0;
          bool found = false;
          int32_t src = 0, sval = 0, tgt = 0;
          char sense = 0;
          double ib = 0;
          for (int64_t e = mip_implication_first(store, j, up ? 0 : 1, &src, &sval, &tgt, &sense, &ib); e >= 0;
               e = mip_implication_next(store, e, &src, &sval, &tgt, &sense, &ib)) {
            clk_charge(counter, 3);
            if (tgt != j || src < 0 || src >= n || std::fabs(ib) >= 1e75) continue;
            if (up ? !(ib < b) : !(ib > b)) continue;
            // The literal listed is the negated premise: z = 1 - sval.
            const double v = sval == 1 ? 1 - x[src] : x[src];
            if (S + v >= 1) continue;
            b = ib;
            chosen = sval == 1 ? ~src : src;
            found = true;
          }
          if (found) {
            lits[nl++] = chosen;
            S += chosen >= 0 ? x[chosen] : 1 - x[~chosen];
          }
          if (std::fabs(b) >= 1e20) complete = false;
          else I += m * b;
        }
        if (S > 0.99) complete = false;
      }
      if (!complete || nl == 0 || I > c * d->rhs[row] - (T + 100) * eprhs) continue;
      // At least one literal is true: -sum(z of z = 1) + sum(z of z = 0) <= -1 + #(z = 0).
      // (Both literals of one column cannot be listed: their values sum to 1,
      // which ends the walk.)
      int nnz = 0, negatives = 0;
      for (int q = 0; q < nl; ++q) {
        const int j = lits[q] >= 0 ? lits[q] : ~lits[q];
        if (flags[j]) continue;
        flags[j] = 1;
        ind[nnz] = j;
        val[nnz] = lits[q] >= 0 ? -1.0 : 1.0;
        if (lits[q] < 0) ++negatives;
        ++nnz;
      }
      for (int q = 0; q < nl; ++q) flags[lits[q] >= 0 ? lits[q] : ~lits[q]] = 0;
      clk_charge(counter, 4u + 6u * static_cast<uint64_t>(nl));
      int duplicate = 0, position = -1, rejected = 0;
      st = cut_add_to_slot(env, manager, slot, 0, 0, nnz, 'L', -1.0 + negatives, 1e75, ind, val, &duplicate,
                           &position, &rejected);
      if (st) break;
      if (!duplicate && !rejected) {
        ++*cuts_added;
        *nz_added += nnz;
      }
      if (*cuts_added >= cut_limit || *nz_added >= nz_limit) break;
    }
  }
  mem_free(env->allocator, &flags);
  mem_free(env->allocator, &lits);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}
