// implications_from_rows: implications from the rows of the MIP object's row view.
#include "mip/structure/implications_from_rows.h"

#include <cmath>

#include "mip/structure/implications.h"
#include "mip/structure/propagation.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Any type but 'C' is rounded to an integer, and the 1e-5 keeps numerical noise from costing a
// whole unit: 2.000004 becomes 2, not 3, while 2.3 becomes 3.
double round_up_bound(double v, char type) { return type != 'C' ? std::ceil(v - 1e-5) : v; }
double round_down_bound(double v, char type) { return type != 'C' ? std::floor(v + 1e-5) : v; }

}  // namespace

int mip_implications_from_rows(Environment *env, vrnlp *lp, MipObject *mip) {
  auto *store = static_cast<ImplicationStore *>(mip->implications.owned);
  const auto *row_begin = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *row_end = static_cast<const int64_t *>(mip->row_end.current);
  const auto *row_index = static_cast<const int32_t *>(mip->row_index.current);
  const auto *row_value = static_cast<const double *>(mip->row_value.current);
  const ProblemData *d = lp->data;
  const char *ptypes = d->ctype;
  // The leading run of binaries is tested against the problem's types, while rounding and the
  // exclusion of targets go by these.
  const char *mtypes = mip->column_types.current ? static_cast<const char *>(mip->column_types.current) : ptypes;
  double *lb = mip->lower_bounds, *ub = mip->upper_bounds;
  if (!store || !row_begin || !row_end || !row_index || !row_value || !ptypes || !lb || !ub) return 0;
  WorkCounter *wc = env_counter(env);
  uint64_t units = 0;
  int status = 0;
  const int m = d->nrows;
  // The right-hand sides in the model's units, as the row view's coefficients.
  const double *rs = lp_is_scaled(lp) ? d->rowscale_applied : nullptr;
  auto rhs_of = [&](int i) { return rs ? d->rhs[i] * rs[i] : d->rhs[i]; };
  for (int i = 0; i < m && !status; ++i) {
    const int64_t b = row_begin[i], len = row_end[i] - b;
    units += 6;
    if (len <= 0) continue;
    const int32_t *col = row_index + b;
    const double *w = row_value + b;
    if (ptypes[col[0]] != 'B') continue;
    int64_t c = 0;
    while (c < len && ptypes[col[c]] == 'B') ++c;
    units += 2 * static_cast<uint64_t>(c);
    // The work grows with sources times targets, so a row of 1000 binaries and 1000 other entries
    // is passed over, as is a row without targets.
    if (c == len || static_cast<double>(c) * static_cast<double>(len - c) >= 1e6) continue;
    const char sense = d->sense[i];
    int sides[2], nsides = 0;
    // Each side is handled as a "<=" row: -1 flips a 'G' row, and an 'E' row is read both ways,
    // the second time from the bounds the first pass tightened.
    if (sense == 'L') sides[nsides++] = 1;
    else if (sense == 'G') sides[nsides++] = -1;
    else if (sense == 'E') sides[nsides++] = 1, sides[nsides++] = -1;
    for (int s = 0; s < nsides && !status; ++s) {
      const int l = sides[s];
      double a = 0;
      int t = 0;
      mip_row_min_activity(i, len, col, w, lb, ub, l < 0 ? 1 : 0, &a, &t, wc);
      // What the right-hand side leaves once the finite terms are at their minimum. For 6x + 2y <=
      // 10 with x binary and y in [0, 10], a is 0 and u is 10: the row alone gives y <= 5, and x =
      // 1 leaves (10 - 6) / 2, so y <= 2.
      const double u = l * rhs_of(i) - a;
      if (t == 0) {
        for (int64_t j = c; j < len && !status; ++j) {
          const int D = col[j];
          const double E = l * w[j];
          // A column the search holds binary is no target (nor tightened
          // here), though the problem's types call it continuous: cover
          // probing would count its implications on top of its cliques.
          if (E == 0.0 || mtypes[D] == 'B') continue;
          // The row alone bounds D.
          if (E > 0) {
            // The activity already holds E * lb[D], so lb[D] is added back. Only the bound that
            // the activity does not use moves, so u stays valid for the targets that follow.
            const double v = round_down_bound(u / E + lb[D], mtypes[D]);
            if (v < ub[D] - 1e-6) ub[D] = v;
          } else {
            const double v = round_up_bound(u / E + ub[D], mtypes[D]);
            if (v > lb[D] + 1e-6) lb[D] = v;
          }
          // |K| > T is the test range < 0.9 * (ub - lb) without the division. With u = 10, E = 2
          // and D in [0, 5], T is 1, so a binary needs a coefficient above 1.
          const double T = len == 2 ? 0.0 : u - 0.9 * (ub[D] - lb[D]) * std::fabs(E);
          for (int64_t k = 0; k < c && !status; ++k) {
            units += 4;
            const double K = w[k];
            const int src = col[k];
            if (!(std::fabs(K) > T) || !(ub[src] - lb[src] > 1e-10)) continue;
            const double range = (u - std::fabs(K)) / std::fabs(E);
            char dir;
            double bound;
            if (E > 0) {
              dir = 'U';
              bound = round_down_bound(lb[D] + range, mtypes[D]);
            } else {
              dir = 'L';
              bound = round_up_bound(ub[D] - range, mtypes[D]);
            }
            // In the "<=" form a positive coefficient uses up slack at 1; a negative one does so
            // at 0, because the minimum activity has that binary at 1.
            status = mip_add_implication(env, store, lb, ub, src, D, bound, mtypes[D], dir, l * K > 0 ? 1 : 0, 0);
          }
        }
      } else if (t == 1) {
        // The one infinite term belongs to a non-binary column.
        int64_t j = c;
        for (; j < len; ++j) {
          units += 3;
          const double f = l * w[j];
          if ((f > 0 && lb[col[j]] <= -1e20) || (f < 0 && ub[col[j]] >= 1e20)) break;
        }
        if (j == len) continue;
        const int D = col[j];
        // The infinite term is not in a, so u / F bounds D with nothing added back: 3x + y <= 7
        // with y unbounded below gives y <= 7, and y <= 4 at x = 1.
        const double F = l * w[j];
        if (F > 0) {
          const double v = round_down_bound(u / F, mtypes[D]);
          if (v < ub[D] - 1e-6) ub[D] = v;
        } else {
          const double v = round_up_bound(u / F, mtypes[D]);
          if (v > lb[D] + 1e-6) lb[D] = v;
        }
        for (int64_t k = 0; k < c && !status; ++k) {
          units += 4;
          const int src = col[k];
          if (!(ub[src] - lb[src] > 1e-10)) continue;
          const double raw = (u - std::fabs(w[k])) / F;
          if (F > 0) {
            const double bound = round_down_bound(raw, mtypes[D]);
            // With an infinite range the tenth rule has no meaning; instead the bound must beat a
            // global bound that is itself below 1e10.
            if (bound < ub[D] - 1e-6 && ub[D] < 1e10)
              status = mip_add_implication(env, store, lb, ub, src, D, bound, mtypes[D], 'U', l * w[k] > 0 ? 1 : 0, 0);
          } else {
            const double bound = round_up_bound(raw, mtypes[D]);
            if (bound > lb[D] + 1e-6 && lb[D] > -1e10)
              status = mip_add_implication(env, store, lb, ub, src, D, bound, mtypes[D], 'L', l * w[k] > 0 ? 1 : 0, 0);
          }
        }
      }
    }
  }
  clk_charge(wc, units);
  return status;
}
