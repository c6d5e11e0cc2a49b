// fractional: the fractionality scan of a node LP's solution (see
// fractional.h).
#include "mip/node/fractional.h"

#include <algorithm>
#include <cmath>

#include "problem/problem.h"
#include "mip/tree/pack.h"
#include "mip/records/search_record.h"
#include "mip/records/sos_pseudocosts.h"
#include "mip/records/work_arrays.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"
#include "virnolib.h"

namespace {

// The column scale factor of a scaled LP (1 when it is not scaled).
double scale_of(const vrnlp *lp, int j) {
  const double *s = lp->data->colscale_applied;
  return s ? s[j] : 1.0;
}

}  // namespace

// Reads whichever solution form the LP offers: basic values through the basis head, else the full
// x. With neither, nothing is visited and it returns count 0 and sum 0, so a zero count alone does
// not prove an integral solution. The index and fraction arrays go together: fraction is written
// only when index is given, and both need room for every hit.
int mip_find_fractional_vars(Environment *env, vrnlp *lp, const char *ctype, int check_bounds, int *count,
                             double *sum, double tolerance, int32_t *index, double *fraction) {
  const double t = std::max(tolerance, std::ldexp(1.0, -51));
  const double eps51 = std::ldexp(1.0, -51);
  int found = 0;
  double total = 0.0;
  const ProblemData *d = lp->data;
  int n = d->ncols;
  auto visit = [&](int j, double x, int at) {
    // Adding t before the floor makes values just below an integer count as integral. With t =
    // 1e-5, x = 2.9999999 gives floor 3 and f = -1e-7, which is dropped, while x = 2.4 gives f =
    // 0.4 and stays.
    double f = x - std::floor(x + t);
    // The second test grows with the size of x, because rounding error in a large general integer
    // can exceed a tiny absolute tolerance.
    if (f <= t || (ctype[j] == 'I' && f <= (std::fabs(x) + 1.0) * eps51)) return;
    if (check_bounds) {
      double s = scale_of(lp, j);
      // Bounds are divided by the same factor as x so both sides compare in unscaled units; an
      // infinite bound is left as it is.
      double lo = std::fabs(d->lb[j]) < kInf ? d->lb[j] / s : d->lb[j];
      double up = std::fabs(d->ub[j]) < kInf ? d->ub[j] / s : d->ub[j];
      // A value outside its own bounds is left out of both count and sum.
      if (x < lo || x > up) return;
    }
    // Distance to the nearer integer: f = 0.7 adds 0.3, though the stored fraction stays 0.7.
    total += std::min(f, 1.0 - f);
    if (index) {
      index[found] = at;
      fraction[found] = f;
    }
    ++found;
  };
  const SolutionInfo *s = lp->solinfo;
  if (s != nullptr && s->available && s->head != nullptr && s->xbasic != nullptr && (s->method == 1 || s->method == 2)) {
    int m = d->nrows;
    for (int p = 0; p < m; ++p) {
      int j = s->head[p];
      // Basis entries outside 0..n-1 are not structural columns, so ctype must not be read for
      // them.
      if (j < 0 || j >= n || (ctype[j] != 'B' && ctype[j] != 'I')) continue;
      // Passes the basis position p, not the column, so a caller maps it back through the head.
      visit(j, s->xbasic[p] / scale_of(lp, j), p);
    }
    clk_charge(env_counter(env), 4 * static_cast<uint64_t>(m));
  } else if (s != nullptr && s->available && s->x != nullptr) {
    // The packing layout lists the non-continuous columns (classes 1 to 11):
    // with it only those are visited, else every column's type is looked at.
    const NodePackLayout *L = lp->mip ? lp->mip->pack_layout : nullptr;
    // A layout built for another column count is ignored, as its order would not match the columns
    // of this LP.
    if (L != nullptr && L->column_count == n && L->class_start != nullptr && L->column_order != nullptr) {
      int first = L->class_start[1], end = L->class_start[NODE_PACK_CLASSES];
      for (int p = first; p < end; ++p) {
        int j = L->column_order[p];
        if (ctype[j] != 'B' && ctype[j] != 'I') continue;
        visit(j, s->x[j] / scale_of(lp, j), j);
      }
      clk_charge(env_counter(env), 3 * static_cast<uint64_t>(end - first) + 1);
    } else {
      for (int j = 0; j < n; ++j) {
        if (ctype[j] != 'B' && ctype[j] != 'I') continue;
        visit(j, s->x[j] / scale_of(lp, j), j);
      }
      clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
    }
  }
  *count = found;
  *sum = total;
  return 0;
}

int mip_count_fractional(Environment *env, vrnlp *lp, MipHolder *holder, const char *ctype, const SosSetStore *,
                         const IndicatorSet *, double tolerance, int check_bounds, int *count) {
  // Without an optimal solution there are no values to scan, so the count last stored in the
  // search record is returned, or 0 without a record.
  if (lp->solnstat != VRN_STAT_OPTIMAL) {
    *count = holder && holder->search ? holder->search->infeasibility_count : 0;
    return 0;
  }
  double sum = 0.0;
  return mip_find_fractional_vars(env, lp, ctype, check_bounds, count, &sum, tolerance, nullptr, nullptr);
}

// Fills the record's index and fraction arrays first and its totals last. An early error return
// therefore leaves the old totals beside newly written arrays.
int mip_collect_fractional(Environment *env, vrnlp *lp, MipSearchRecord *search, const char *ctype,
                           const SosSetStore *sos, const IndicatorSet *indicators, int check_bounds) {
  int count = 0;
  double sum = 0.0;
  int st = mip_find_fractional_vars(env, lp, ctype, check_bounds, &count, &sum, search->integrality_tolerance,
                                    search->fractional_index, search->fractional_value);
  if (st != 0) return st;
  // The violated special ordered sets count as further infeasibilities, and
  // so do the indicators an LP integral in its columns still breaks (the node
  // LP does not hold them as rows).  Both read the node LP's column values
  // into a work array of the search record, which stays between nodes.
  const bool check_sos = sos && sos->count > 0;
  // Indicators are looked at only when no column is fractional; violated sets do not prevent that
  // check.
  const bool check_ind =
      indicators && indicators->count > 0 && count == 0 && lp->solnstat == VRN_STAT_OPTIMAL;
  int sos_count = 0, ind_count = 0;
  double sos_sum = 0.0;
  if (check_sos || check_ind) {
    const int n = lp->data->ncols;
    double *x = mip_work_doubles(env, search, MIP_WORK_NODE_X, std::max(n, 1));
    if (!x) return VRNERR_NO_MEMORY;
    // The guard avoids asking for the empty column range 0 to -1.
    if (n > 0 && (st = lp_read_lp_solution(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1)))
      return st;
    if (check_sos)
      brn_sos_infeasibility(lp, sos, x, 1, &sos_count, &sos_sum, search->integrality_tolerance, env_counter(env));
    if (check_ind && (st = mip_count_violated_indicators(env, lp, indicators, x, &ind_count))) return st;
  }
  search->fractional_count = count;
  // Three fractional columns and one violated set give 4 here, while fractional_count stays 3.
  // Indicators add to the count but nothing to the sum.
  search->infeasibility_count = count + sos_count + ind_count;
  search->infeasibility_sum = sum + sos_sum;
  search->sos_infeasibility_count = sos_count;
  search->sos_infeasibility_sum = sos_sum;
  search->indicator_infeasibility_count = ind_count;
  search->indicator_infeasibility_sum = 0.0;
  search->lazy_check_ok = 1;
  return 0;
}

// Any direction other than 'D' is taken as up. For a general integer at x = 2.3, down gives upper
// bound 2 and up gives lower bound 3, so the children share no integer value.
double mip_branch_bound_value(char direction, char ctype, char *sense, double x) {
  bool down = direction == 'D';
  *sense = down ? 'U' : 'L';
  if (ctype == 'B') return down ? 0.0 : 1.0;
  // A continuous column is split at x itself, so both children keep that point.
  if (ctype == 'C') return x;
  // The 1e-10 shift treats a value a hair below an integer as that integer: 2.99999999995 gives 3
  // down and 4 up.
  return down ? std::floor(x + 1e-10) : std::floor(x + 1e-10) + 1.0;
}
