// column_scans: the branch-free column scans of the simplex (see column_scans.h).
#include "simplex/shared/column_scans.h"

#include <cmath>

namespace {

constexpr double kKeyExcluded = 1e37;

// The flags are fixed at compile time, so the loop does not test them; without kMarked, mark is
// never read and may be null.
template <bool kMarked, bool kTwoSided>
int first_dual_infeasible(const int32_t *st, const int32_t *mark, const double *dj, int begin, int end, double tol) {
  const double below = -tol;
  auto misses = [&](int j) {
    const int s = st[j];
    const double v = dj[j];
    int skip = static_cast<int>(s == 1);
    if constexpr (kMarked) skip |= static_cast<int>(mark[j] == 2);
    // A NaN compares false here and so counts as a miss; !(v < below) would let it pass.
    int ok = static_cast<int>(v >= below);
    if constexpr (kTwoSided) {
      const int both = static_cast<int>(std::fabs(v) <= tol);
      const int free_side = static_cast<int>(s == 3);
      // Selects by mask: with status 3, v = 0.5 and tol = 1e-6, both is 0, so ok drops from 1 to
      // 0.
      ok = (free_side & both) | (~free_side & 1 & ok);
    }
    // Only bit 0 counts: for skip = 1 and ok = 0, ~skip & ~ok is -2, which would convert to true
    // without the & 1.
    return static_cast<bool>(~skip & ~ok & 1);
  };
  return spx_scan_blocks(begin, end, misses, [](int) { return true; });
}

template <bool kMarked>
void fill_dual_keys(const int32_t *st, const int32_t *mark, const double *cost, double sense, int count,
                    double *keys) {
  for (int j = 0; j < count; ++j) {
    const int s = st[j];
    const double w = sense * cost[j];
    // With sense -1 and cost 4, w is -4: status 2 gives key 4, status 0 or 3 keeps -4.
    const double k = s == 2 ? -w : w;
    bool out = s == 1;
    // Any nonzero mark excludes a column here, whereas the feasibility scan passes over mark 2
    // alone.
    if constexpr (kMarked) out = out | (mark[j] != 0);
    keys[j] = out ? kKeyExcluded : k;
  }
}

}  // namespace

int spx_first_dual_infeasible(const int32_t *status, const int32_t *mark, const double *dj, int begin, int end,
                              double tol, bool two_sided) {
  if (mark)
    return two_sided ? first_dual_infeasible<true, true>(status, mark, dj, begin, end, tol)
                     : first_dual_infeasible<true, false>(status, mark, dj, begin, end, tol);
  return two_sided ? first_dual_infeasible<false, true>(status, mark, dj, begin, end, tol)
                   : first_dual_infeasible<false, false>(status, mark, dj, begin, end, tol);
}

void spx_fill_dual_keys(const int32_t *status, const int32_t *mark, const double *cost, double sense, int count,
                        double *keys) {
  if (mark)
    fill_dual_keys<true>(status, mark, cost, sense, count, keys);
  else
    fill_dual_keys<false>(status, mark, cost, sense, count, keys);
}
