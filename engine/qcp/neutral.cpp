// neutral: the neutral answers of the quadratic-constraint services, for a
// build without the quadratically constrained optimizer: no problem has
// quadratic constraints, so every count is 0, every scan finds nothing, an
// unnamed constraint i is "q<i+1>", and a model that brings quadratic
// constraints cannot be loaded (the failure names them and the file sections
// they come from).  Presolve reaches the cone presolve through its services
// table, which stays empty here (nothing is analysed, the postsolve of a cone
// solution is unsupported).  Each definition is a weak stand-in
// (runtime/neutral.h).
#include <cstdio>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

NEUTRAL int qc_add_qconstr(Environment *env, vrnlp *, int, int64_t, double, char, const int *, const double *,
                           const int *, const int *, const double *, const char *) {
  msg_printf(env, env->channel_ptr[0],
             "VIRNO Error %5d: quadratic constraints (the QCMATRIX sections of MPS files, rows with brackets in LP "
             "files) are not supported by this build.\n",
             VRNERR_UNSUPPORTED_OPERATION);
  return -VRNERR_UNSUPPORTED_OPERATION;
}

// No problem holds quadratic constraints: every range lies outside them.
NEUTRAL int qc_del_qconstrs(Environment *, vrnlp *, int, int, int) { return VRNERR_INDEX_RANGE; }

NEUTRAL const char *qc_get_qconstr_name(vrnlp *, int i, char *buffer) {
  std::snprintf(buffer, 24, "q%lld", static_cast<long long>(i) + 1);
  return buffer;
}

NEUTRAL int qc_get_num_qconstrs(Environment *, vrnlp *) { return 0; }

NEUTRAL int qc_get_qconstr(Environment *, vrnlp *, int *, int64_t *, double *, char *, int *, double *, int, int *,
                           int *, int *, double *, int64_t, int64_t *, int) {
  return VRNERR_INDEX_RANGE;
}

NEUTRAL void qc_quad_coef_stats(const vrnlp *, double *min, int *min_q, int *min_qrow, int *min_qcol, double *max,
                                int *max_q, int *max_qrow, int *max_qcol, WorkCounter *) {
  if (min) *min = 1e75;
  if (max) *max = 0;
  for (int *p : {min_q, min_qrow, min_qcol, max_q, max_qrow, max_qcol})
    if (p) *p = -1;
}

NEUTRAL void qc_linear_coef_stats(const vrnlp *, double *min, int *min_q, int *min_col, double *max, int *max_q,
                                  int *max_col, WorkCounter *) {
  if (min) *min = 1e75;
  if (max) *max = 0;
  for (int *p : {min_q, min_col, max_q, max_col})
    if (p) *p = -1;
}

NEUTRAL void qc_rhs_stats(const vrnlp *, double *min, int *min_q, double *max, int *max_q, WorkCounter *) {
  if (min) *min = 1e75;
  if (max) *max = 0;
  for (int *p : {min_q, max_q})
    if (p) *p = -1;
}

// The quadratic-constraint data of a MIP: none, so a copy has nothing to take
// over, and a source that holds some (which the loaders refuse) cannot be
// copied.
NEUTRAL int qc_copy_qconstrs(Environment *env, vrnlp *, vrnlp *src, int) {
  if (!src || !src->qconstrs) return 0;
  msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: quadratic constraints are not supported by this build.\n",
             VRNERR_UNSUPPORTED_OPERATION);
  return -VRNERR_UNSUPPORTED_OPERATION;
}
NEUTRAL int qc_has_mip_quadratic_matrix(const vrnlp *) { return 0; }
NEUTRAL int64_t qc_mip_quadratic_entry_count(const vrnlp *) { return 0; }

