// qp_neutral: the answers of the quadratic-objective services for a build
// without a quadratic-objective store.  A file's QUADOBJ or QMATRIX section is
// passed over and counted, so that the rest of the file is still checked, and
// its loading then fails naming the section; a QCMATRIX section fails at once.
// Nothing is ever dropped silently.  Each definition is weak: the owner's
// definition replaces it at link time.
#include "files/mpsutil.h"
#include "problem/qpload.h"
#include "files/qprw.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/message.h"
#include "runtime/util.h"

#define NEUTRAL __attribute__((weak))

namespace {

int refuse_objective(Environment *env) {
  msg_printf(env, env->channel_ptr[0],
             "VIRNO Error %5d: QUADOBJ/QMATRIX section: quadratic objectives are not supported by this build.\n",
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

NEUTRAL void qp_coef_extremes(const vrnlp *, double *, int *min_row, int *min_col, double *, int *max_row,
                              int *max_col, WorkCounter *) {
  *min_row = *min_col = *max_row = *max_col = -1;
}
