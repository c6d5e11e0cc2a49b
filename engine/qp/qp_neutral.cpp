// qp_neutral: the neutral answers of the quadratic-objective services, for a
// build without the QP optimizer and its quadratic-objective store: no problem
// has Q.  A file's QUADOBJ or QMATRIX section is passed over and counted, so
// that the rest of the file is still checked, and its loading then fails
// naming the section; a QCMATRIX section fails at once.  Nothing is ever
// dropped silently.  Presolve set-up reads Q as empty (separable, convex,
// nothing to factor), the quadratic part of every objective value and reduced
// cost is zero, and the postsolve of a QP presolved for the barrier is
// unsupported (1811).  Each definition is a weak stand-in (runtime/neutral.h).
#include <cstring>

#include "files/files.h"
#include "lu/lu.h"
#include "presolve/presolve.h"
#include "qp/qp.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

#define NEUTRAL __attribute__((weak))
#include "simplex/simplex.h"

namespace {

int refuse_objective(Environment *env) {
  msg_printf(env, env->channel_ptr[0],
             "VIRNO Error %5d: quadratic objectives (the QUADOBJ/QMATRIX section of MPS files, the bracket of an "
             "LP objective) are not supported by this build.\n",
             VRNERR_UNSUPPORTED_OPERATION);
  return -VRNERR_UNSUPPORTED_OPERATION;
}

}  // namespace

NEUTRAL int qp_read_mps_section(Environment *env, IoStream *stream, int, const NameSet *, const NameSet *, int,
                                int64_t *qnz, int64_t **, int32_t **, int32_t **, double **, QconstrSet **,
                                const unsigned char *classes, char *line, int64_t *line_number, bool *) {
  if (util_is_prefix_nocase("QCMATRIX", line)) {
    msg_printf(env, env->channel_ptr[0],
               "VIRNO Error %5d: Line %lld: QCMATRIX section: quadratic constraints are not supported by this "
               "build.\n",
               VRNERR_UNSUPPORTED_OPERATION, static_cast<long long>(*line_number));
    return -VRNERR_UNSUPPORTED_OPERATION;
  }
  int status = 0;
  int64_t entries = 0;
  while (mps_read_data_line(env, stream, line, classes, line_number, &status) && mps_is_blank(line[0])) ++entries;
  if (status) return status;
  *qnz = (qnz ? *qnz : 0) + (entries > 0 ? entries : 1);
  return 0;
}

NEUTRAL int qp_copy_quad(Environment *env, vrnlp *, const int64_t *, const int32_t *, const int32_t *,
                         const double *) {
  return refuse_objective(env);
}

// No problem of this build holds Q: a copy has nothing to take over.
NEUTRAL int qp_copy_quadratic_objective(Environment *, vrnlp *, vrnlp *) { return 0; }

NEUTRAL int qp_copy_qpsep(Environment *env, vrnlp *, const double *) { return refuse_objective(env); }

// Without a quadratic-objective store no problem has Q.
NEUTRAL int qp_get_num_quad(Environment *, vrnlp *, int *status) {
  if (status) *status = 0;
  return 0;
}

NEUTRAL int64_t qp_get_num_qpnz(Environment *, vrnlp *, int *status) {
  if (status) *status = 0;
  return 0;
}

NEUTRAL int qp_get_quad(Environment *, vrnlp *, int64_t *nzcnt, int64_t *qmatbeg, int32_t *, double *,
                        int64_t qmatspace, int64_t *surplus, int begin, int end) {
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = qmatspace;
  for (int k = 0; qmatbeg && k <= end - begin; ++k) qmatbeg[k] = 0;
  return 0;
}

NEUTRAL void qp_coef_extremes(const vrnlp *, double *, int *min_row, int *min_col, double *, int *max_row,
                              int *max_col, WorkCounter *) {
  *min_row = *min_col = *max_row = *max_col = -1;
}

// ---- What presolve asks of Q (presolve/preservices.h)

NEUTRAL void qp_q_summary(const vrnlp *, QpSummary *out) {
  std::memset(out, 0, sizeof *out);
  out->separable = 1;
}

NEUTRAL int qp_factor_q(Environment *, QpData *, int) { return 0; }

NEUTRAL int qp_check_q_convex(const vrnlp *, int, WorkCounter *) { return 1; }

NEUTRAL int qp_q_vanishes_on_free_columns(const vrnlp *, WorkCounter *) { return 1; }

NEUTRAL double qp_objective_quadratic_part(const vrnlp *, const double *, WorkCounter *) { return 0.0; }

NEUTRAL void qp_add_qx_to_dj(const vrnlp *, const double *, double *, WorkCounter *) {}

NEUTRAL int qp_uncrush_solution(Environment *, vrnlp *) { return VRNERR_UNSUPPORTED_OPERATION; }

// No problem of this build holds a quadratic objective, so the QP strong
// branching is never asked for; should it be, it is unsupported.
NEUTRAL int qp_strong_branch(Environment *, vrnlp *, const SosSetStore *, const IndicatorSet *, const char *,
                             const int *, double, int, double *, double *, int *, int *, const char *, const int *,
                             const int64_t *, int, double *, double *, int *, int *, int64_t, int, int, int64_t *) {
  return VRNERR_UNSUPPORTED_OPERATION;
}

// No problem carries MIP quadratic data.
NEUTRAL int lp_has_mip_quad_data(const vrnlp *) { return 0; }

// No problem holds a quadratic objective: no diagonal, no QP presolve or
// crossover.
NEUTRAL const double *qp_separable_diagonal(const vrnlp *) { return nullptr; }
NEUTRAL int qp_run_presolve(Environment *, vrnlp *) { return VRNERR_UNSUPPORTED_OPERATION; }
NEUTRAL int qp_run_simplex(Environment *, vrnlp *, Stopwatch *, double, int, int) {
  return VRNERR_UNSUPPORTED_OPERATION;
}
