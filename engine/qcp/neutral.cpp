// neutral: the neutral answers of the quadratic-constraint services, for a
// build without the quadratically constrained optimizer: no problem has
// quadratic constraints, so every count is 0, every scan finds nothing, an
// unnamed constraint i is "q<i+1>", and a model that brings quadratic
// constraints cannot be loaded (the failure names them and the file sections
// they come from).  Presolve set-up plans a reformulation that adds nothing
// (set-up still refuses to presolve quadratic constraints), and the postsolve
// after the quadratic-constraint presolve is unsupported (1811).  Each
// definition is a weak stand-in (runtime/neutral.h).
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
NEUTRAL int qc_del_qconstrs(Environment *, vrnlp *, int, int) { return VRNERR_INDEX_RANGE; }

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

// ---- What presolve asks of quadratic constraints (presolve/records/optimizer_services.h)

NEUTRAL int qc_plan_reformulation(Environment *env, vrnlp *, int, int, int, QcReformulation **out, int,
                                  const double *, const double *, PresolveRecord *) {
  *out = static_cast<QcReformulation *>(mem_calloc(env->allocator, 1, sizeof(QcReformulation)));
  if (!*out) return VRNERR_NO_MEMORY;
  (*out)->third = -1;
  return 0;
}

NEUTRAL int qc_size_reformulation(Environment *, vrnlp *, const double *, const double *, int, QcReformulation *,
                                  PresolveRecord *, int *) {
  return 0;
}

NEUTRAL void qc_free_reformulation(Environment *env, QcReformulation **plan) { mem_free(env->allocator, plan); }

NEUTRAL int qc_uncrush_solution(Environment *, vrnlp *) { return VRNERR_UNSUPPORTED_OPERATION; }

// The quadratic-constraint data of a MIP: none, so a copy has nothing to take
// over, and a source that holds some (which the loaders refuse) cannot be
// copied.
NEUTRAL int qc_copy_qconstrs(Environment *env, vrnlp *src, vrnlp *) {
  if (!src || !src->qconstrs) return 0;
  msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: quadratic constraints are not supported by this build.\n",
             VRNERR_UNSUPPORTED_OPERATION);
  return -VRNERR_UNSUPPORTED_OPERATION;
}
NEUTRAL int qc_has_mip_quadratic_matrix(const vrnlp *) { return 0; }
NEUTRAL int64_t qc_mip_quadratic_entry_count(const vrnlp *) { return 0; }

// No problem holds quadratic constraints: the cone barrier is unsupported.
NEUTRAL int qc_optimize_barrier(Environment *, vrnlp *) { return VRNERR_UNSUPPORTED_OPERATION; }
