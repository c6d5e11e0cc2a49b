// sep_indicator_cover: cover cuts from indicators.  The separator reads rows
// of the mixed class: when a row side cannot hold while a set of binary
// literals is false (binary columns of the row, or the negated premises of
// implications that bound its other columns, those of the indicators
// included), at least one of the literals must be true.
//
// Literals: a nonnegative column z stands for z = 1, its complement ~z for
// z = 0.
#include "mip/cuts/sep_indicator_cover.h"

#include <algorithm>
#include <cmath>

#include "mip/pools/cut_pool.h"
#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kTiny = 1e-10;
constexpr int kMixedRowClass = 15;

bool is_binary(const char *ctype, int j) { return ctype && ctype[j] == 'B'; }

}  // namespace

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
