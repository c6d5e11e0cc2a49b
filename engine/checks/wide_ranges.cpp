// wide_ranges: the model check of rows whose coefficient magnitudes lie
// too far apart.  Over the columns that are not fixed (|u - l| >= 1e-10), each
// row keeps its largest and smallest coefficient magnitude (magnitudes below
// 1e-10 count as zero and are left out); a row whose ratio reaches
// min(VRN_PARAM_EPOPT, VRN_PARAM_EPRHS) x 1e14 (1e8 at the defaults) is
// reported with code 1048.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "checks/checks_int.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

int chk_check_wide_ranges(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  if (m <= 0) return 0;
  double *largest = mem_alloc_n<double>(env, m);
  double *smallest = mem_alloc_n<double>(env, m);
  if (!largest || !smallest) {
    mem_free(env->allocator, &largest);
    mem_free(env->allocator, &smallest);
    return VRNERR_NO_MEMORY;
  }
  const double threshold = std::min(env->lp_params->epopt, env->lp_params->eprhs) * 1e14;
  for (int i = 0; i < m; ++i) {
    largest[i] = 0;
    smallest[i] = DBL_MAX;
  }
  const ChkUnscaled u = chk_unscaled(lp);
  for (int j = 0; j < n; ++j) {
    if (std::fabs(u.bound(d->ub[j], j) - u.bound(d->lb[j], j)) < 1e-10) continue;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      const int i = d->matind[q];
      const double c = std::fabs(u.coef(d->matval[q], i, j));
      if (c < 1e-10) continue;
      largest[i] = std::max(largest[i], c);
      smallest[i] = std::min(smallest[i], c);
    }
  }
  for (int i = 0; i < m; ++i) {
    if (largest[i] == 0 || largest[i] / smallest[i] < threshold) continue;
    RangeIssueData data{i, largest[i], smallest[i]};
    chk_report(env, VRNMI_WIDE_COEFF_RANGE, &data);
  }
  mem_free(env->allocator, &largest);
  mem_free(env->allocator, &smallest);
  return 0;
}
