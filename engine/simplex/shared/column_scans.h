// column_scans: the dense scans of the simplex over its column arrays, written so
// that the data steers no branch per entry.
//
// Along the column space the statuses (basic, at a bound, free) and the signs
// of the reduced costs follow no pattern, so a scan that branches on them
// mispredicts at about every other basic column.  These scans test a block of
// entries at a time without branches and look at single entries only in a
// block that holds a hit; their results (values, indices, order of any
// summation) are those of the plain loop.  Only the simplex area includes
// this header.
#pragma once

#include <cstdint>

// Calls act(j) for every j in [begin, end) with hit(j), in increasing order,
// and stops at the first j for which act returns true: that j, else end.
// hit must be a test without side effects, cheap enough to be evaluated twice
// and free of branches (written with & and |).  It may read what act
// changes, provided act never turns a later entry of its block from no hit
// into a hit: the test of a whole block before any act then finds every
// block the plain loop acts in.
template <class Hit, class Act>
inline int spx_scan_blocks(int begin, int end, Hit hit, Act act) {
  constexpr int kBlock = 64;
  for (int b = begin; b < end;) {
    const int t = end - b < kBlock ? end : b + kBlock;
    int any = 0;
    for (int j = b; j < t; ++j) any |= static_cast<int>(hit(j));
    if (any) {
      for (int j = b; j < t; ++j)
        if (hit(j) && act(j)) return j;
    }
    b = t;
  }
  return end;
}

// The first column j in [begin, end) that misses dual feasibility with
// tolerance tol, or end: a basic column (status 1) and, when mark is given,
// a column with mark[j] == 2 are passed over; with two_sided a column of
// status 3 (free or superbasic) needs |d_j| <= tol, every other column (and
// status 3 without two_sided) d_j >= -tol.  A NaN reduced cost misses.
int spx_first_dual_infeasible(const int32_t *status, const int32_t *mark, const double *dj, int begin, int end,
                              double tol, bool two_sided);

// The dual pricing keys of columns [0, count): 1e37 for a basic column
// (status 1) or, when mark is given, a column with a nonzero mark; else
// sense * cost[j], negated for a column at its upper bound (status 2).
void spx_fill_dual_keys(const int32_t *status, const int32_t *mark, const double *cost, double sense, int count,
                        double *keys);
