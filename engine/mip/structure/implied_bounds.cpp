// implied_bounds: the inequalities of single implications and of local
// implied bounds (see implied_bounds.h).
#include "mip/structure/implied_bounds.h"

#include <algorithm>
#include <cmath>

#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

const ImplicationStore *store_of(const MipObject *mip) {
  return static_cast<const ImplicationStore *>(mip->implications.current);
}

// The first entry of node's target list of the sense ('U' list 0, 'L' list 1);
// -1 when that head is a source list or empty.
int64_t target_first(const ImplicationStore *s, int node, char sense) {
  const int64_t e = s->heads[sense == 'U' ? 0 : 1][node];
  if (e < 0 || s->target[e] != node) return -1;
  return e;
}

}  // namespace

void mip_best_implied_bound(const MipObject *mip, int node, char sense, const double *lower, const double *upper,
                            const double *x, const double *slacks, int64_t *entry, double *value, int min_tag,
                            WorkCounter *counter) {
  const ImplicationStore *s = store_of(mip);
  const int n = s ? s->column_count : 0;
  const bool row_target = node >= n;
  // A candidate must beat the current bound by 1e-6 to be taken. A row slack has 0 as its natural
  // lower bound, so its threshold is 1e-6 itself.
  double best = row_target ? 1e-6 : sense == 'U' ? upper[node] - 1e-6 : lower[node] + 1e-6;
  int64_t found = -1;
  uint64_t units = 0;
  if (s) {
    const int64_t *next = s->next_by_target;
    const double *bound = s->bound;
    const int32_t *tag = s->tag, *source = s->source, *source_value = s->source_value;
    const bool upper_sense = sense == 'U';
    const double limit = row_target ? 0.0 : upper_sense ? upper[node] : lower[node];
    // The value of one entry at the point, or false when it cannot count.
    auto value_at = [&](double h, int32_t entry_tag, int32_t src, int32_t g, double *v) {
      if (std::fabs(h) >= 1e75 || entry_tag < min_tag) return false;
      // The interpolated value lies between h and limit while the source is in [0, 1], so an h
      // that is no tighter than limit can be dropped before the source is read.
      if (!row_target && (upper_sense ? h >= limit - 1e-10 : h <= limit + 1e-10)) return false;  // cannot help
      if (src >= n && !slacks) return false;
      const double l = src < n ? x[src] : slacks[src - n];
      // w is how far the source is from the value g that triggers the implication. With U = 10, h
      // = 2, g = 1 and x = 0.75, w is 0.25 and the bound is 2 + 8 * 0.25 = 4. A row target
      // interpolates towards 0 instead: h = 8 gives 6.
      const double w = g == 1 ? 1.0 - l : l;
      *v = row_target ? h - h * w : h - (h - limit) * w;
      return true;
    };
    if (s->walk_ready) {
      // The list laid out in one array: the same entries in the same order.
      const int64_t nodes = static_cast<int64_t>(n) + s->row_count;
      // The 'U' lists of all columns and rows come first, then the 'L' lists. With 5 columns and 3
      // rows, node 6 has its 'U' list at 6 and its 'L' list at 14.
      const int64_t list = (upper_sense ? 0 : nodes) + node;
      const ImplicationWalkEntry *w = s->walk;
      const int64_t end = s->walk_begin[list + 1];
      for (int64_t k = s->walk_begin[list]; k < end; ++k) {
        units += 2;
        double v = 0;
        if (!value_at(w[k].bound, w[k].tag, w[k].source, w[k].source_value, &v)) continue;
        // The comparison is strict, so the first of several equal entries wins. The linked walk
        // below must use the same test and order, or the chosen entry would depend on whether the
        // array is ready.
        if (sense == 'L' ? v > best : v < best) {
          best = v;
          found = w[k].entry;
        }
      }
    } else {
      // Over the links, the source and its value read only for the entries
      // whose bound and tag can count.
      for (int64_t e = target_first(s, node, sense); e >= 0; e = next[e]) {
        units += 2;
        const double h = bound[e];
        if (std::fabs(h) >= 1e75 || tag[e] < min_tag) continue;
        double v = 0;
        if (!value_at(h, tag[e], source[e], source_value[e], &v)) continue;
        if (sense == 'L' ? v > best : v < best) {
          best = v;
          found = e;
        }
      }
    }
  }
  if (counter) clk_charge(counter, units);
  *entry = found;
  *value = best;
}

// Writes the interpolated bound with both variables on the left, negated for 'L' so that it is
// still a "<=" row. For 'U' with current 10 and implied 2, source_value 1 gives 8s + y <= 10 and
// source_value 0 gives -8s + y <= 2.
double mip_implied_bound_row(int source, int source_value, int target, char sense, int32_t *index, double *coef,
                             double current, double implied, double *rhs) {
  index[0] = source;
  index[1] = target;
  coef[1] = sense == 'U' ? 1.0 : -1.0;
  const double D = current, h = implied;
  if (source_value == 1) {
    coef[0] = sense == 'U' ? D - h : h - D;
    *rhs = sense == 'U' ? D : -D;
  } else {
    coef[0] = sense == 'U' ? h - D : D - h;
    *rhs = sense == 'U' ? h : -h;
  }
  // Dividing by the larger bound keeps the right-hand side within 1 and the source coefficient
  // within 2. A violation measured on the scaled row must be multiplied by the returned scale to
  // be in the target's units: 8s + y <= 10 becomes 0.8s + 0.1y <= 1 with scale 10.
  const double m = std::max(std::fabs(D), std::fabs(h));
  if (m > 1.0) {
    coef[0] /= m;
    coef[1] /= m;
    *rhs /= m;
    return m;
  }
  return 1.0;
}

double mip_row_slack(const MipObject *mip, int row, char sense, const double *x, WorkCounter *counter, double rhs) {
  const auto *rb = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *re = static_cast<const int64_t *>(mip->row_end.current);
  const auto *ri = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rv = static_cast<const double *>(mip->row_value.current);
  double a = 0;
  for (int64_t q = rb[row]; q < re[row]; ++q) a += rv[q] * x[ri[q]];
  if (counter) clk_charge(counter, 3 * static_cast<uint64_t>(re[row] - rb[row]));
  const double s = rhs - a;
  // The sign makes the slack of a satisfied 'L' or 'G' row nonnegative: x >= 3 at x = 5 gives s =
  // -2 and returns 2.
  return sense == 'G' ? -s : s;
}

void mip_substitute_row_source(int64_t length, const int32_t *row_index, const double *row_value, char row_sense,
                               const int32_t *pair_index, const double *pair_coef, double row_rhs, int *count,
                               int32_t *out_index, double *out_coef, double *rhs, WorkCounter *counter) {
  const double sigma = row_sense == 'L' ? 1.0 : -1.0;
  const double cs = pair_coef[0], ct = pair_coef[1];
  const int t = pair_index[1];
  int k = 0;
  bool merged = false;
  for (int64_t q = 0; q < length; ++q) {
    out_index[k] = row_index[q];
    // The slack is sigma * (row_rhs - a x), so its columns enter with the opposite sign and its
    // constant moves to the right. For 0.5s + t <= 1 with s the slack of x + 2t <= 4, the result
    // is -0.5x + 0t <= -1; the cancelled entry for t is kept as an explicit zero.
    out_coef[k] = -sigma * cs * row_value[q];
    if (row_index[q] == t) {
      out_coef[k] += ct;
      merged = true;
    }
    ++k;
  }
  // A target that the row does not hold takes the extra place, which is why the output needs
  // length + 1 entries.
  if (!merged) {
    out_index[k] = t;
    out_coef[k++] = ct;
  }
  *rhs -= sigma * cs * row_rhs;
  *count = k;
  if (counter) clk_charge(counter, 4 * static_cast<uint64_t>(length));
}

int mip_local_implication_row(const MipObject *mip, const vrnlp *problem, int64_t entry, double current,
                              int32_t *index, double *coef, double *rhs, WorkCounter *counter) {
  const ImplicationStore *s = store_of(mip);
  if (!s || entry < 0 || entry >= mip_implications_count(s)) return 0;
  const ProblemData *d = problem->data;
  // Nodes are split into columns and rows by this count, while the store uses its own
  // column_count, so the two must agree.
  const int n = d->ncols;
  int32_t src = 0, g = 0, tgt = 0;
  char sense = 0;
  double h = 0;
  mip_implication_get(s, entry, &src, &g, &tgt, &sense, &h, nullptr);
  // Only column targets with a finite implied bound can become a node row; a row target returns 0
  // here.
  if (tgt < 0 || tgt >= n || (sense != 'L' && sense != 'U') || std::fabs(h) >= 1e75) return 0;
  int32_t idx[2];
  double pair[2];
  // This writes *rhs even if a later test returns 0, so a caller must go by the returned count.
  mip_implied_bound_row(src, g, tgt, sense, idx, pair, current, h, rhs);
  if (src < n) {
    for (int k = 0; k < 2; ++k) {
      index[k] = idx[k];
      coef[k] = pair[k];
    }
    return 2;
  }
  const int r = src - n;
  const auto *rb = static_cast<const int64_t *>(mip->row_begin.current);
  const auto *re = static_cast<const int64_t *>(mip->row_end.current);
  const auto *ri = static_cast<const int32_t *>(mip->row_index.current);
  const auto *rv = static_cast<const double *>(mip->row_value.current);
  if (!rb || r >= d->nrows) return 0;
  int count = 0;
  mip_substitute_row_source(re[r] - rb[r], ri + rb[r], rv + rb[r], d->sense[r], idx, pair, d->rhs[r], &count, index,
                            coef, rhs, counter);
  return count;
}
