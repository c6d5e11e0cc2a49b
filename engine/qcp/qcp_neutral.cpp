// qcp_neutral: the answers of the quadratic-constraint services for a build
// without a quadratic-constraint store: no problem has quadratic constraints, so
// every count is 0, every scan finds nothing, and an unnamed constraint i is
// "q<i+1>".  Each definition is weak: the owner's definition replaces it at link
// time.
#include <cstdio>

#include "problem/socpqry.h"
#include "runtime/error.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL const char *qc_get_qconstr_name(vrnlp *, int i, char *buffer) {
  std::snprintf(buffer, 24, "q%lld", static_cast<long long>(i) + 1);
  return buffer;
}

NEUTRAL int qc_get_num_qconstrs(Environment *, vrnlp *) { return 0; }

NEUTRAL int qc_get_qconstr(Environment *, vrnlp *, int *, int64_t *, double *, char *, int *, double *, int, int *,
                           int *, int *, double *, int64_t, int64_t *, int) {
  return VRNERR_INDEX_RANGE;
}

NEUTRAL void qc_quad_coef_extremes(const vrnlp *, double *, int *min_at, int *min_col, double *, int *max_at,
                                   int *max_col, WorkCounter *) {
  *min_at = *min_col = *max_at = *max_col = -1;
}

NEUTRAL void qc_lin_coef_extremes(const vrnlp *, double *, int *min_at, int *min_col, double *, int *max_at,
                                  int *max_col, WorkCounter *) {
  *min_at = *min_col = *max_at = *max_col = -1;
}

NEUTRAL void qc_rhs_extremes(const vrnlp *, double *, int *min_at, double *, int *max_at, WorkCounter *) {
  *min_at = *max_at = -1;
}
