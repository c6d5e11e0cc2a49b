// row_infeasibility: the infeasibility of a problem's rows at a point, the
// current solution or given column values; the row activities of given values
// come from the MIP data's slack computation (mip_row_slacks_from_x), the
// reason this function stands above the folders of the problem's kinds.
#include "problem/row_infeasibility.h"

#include <cstring>

#include "runtime/runtime.h"
#include "problem/model/problem_record.h"
#include "problem/model/change_cache.h"
#include "problem/model/solution.h"
#include "problem/mip_data/queries.h"

int lp_get_row_infeas(Environment *env, vrnlp *lp, const double *x, double *infeas, int begin, int end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (end < begin) return 0;
  const ProblemData *d = lp->data;
  int n = end - begin + 1;
  double *s = nullptr;
  if (x) {
    st = mip_row_slacks_from_x(env, lp, x, &s);
    if (st) return st;
    if (!s) return VRNERR_NO_MEMORY;
    std::memmove(s, s + begin, sizeof(double) * static_cast<size_t>(n));
  } else {
    s = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(n)));
    if (!s) return VRNERR_NO_MEMORY;
    st = lp_get_slack(env, lp, s, begin, end);
    if (st) {
      mem_free(env->allocator, &s);
      return st;
    }
  }
  for (int i = begin; i <= end; ++i) {
    double v = s[i - begin], r = 0.0;
    switch (d->sense[i]) {
      case 'E': r = -v; break;
      case 'L': r = v > 0 ? 0.0 : -v; break;
      case 'G': r = v < 0 ? 0.0 : -v; break;
      case 'R': {
        double w = d->rngval ? d->rngval[i] : 0.0;
        if (w > 0)
          r = (v >= 0 && v <= w) ? 0.0 : v > w ? v - w : v;
        else
          r = (v >= w && v <= 0) ? 0.0 : v < w ? v - w : v;
        break;
      }
      default: r = 0.0;
    }
    infeas[i - begin] = r;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(n) * (x ? 7 : 5));
  mem_free(env->allocator, &s);
  return 0;
}
