// qp_neutral: the answers of the quadratic-objective services for a build
// without a quadratic-objective store.  A file's QUADOBJ or QMATRIX section is
// passed over and counted, so that the rest of the file is still checked, and
// its loading then fails naming the section; a QCMATRIX section fails at once.
// Nothing is ever dropped silently.  The refactorization of the QP simplex's
// basis factors it with repairs allowed at the BasisHeader's threshold and,
// after a repaired basis, switches the factor to extended precision while
// hidden parameter 1093 is 0 (above 0 factors are extended from the start,
// below 0 they never are); the second factorization's 0 is reported as 9002:
// the basis was changed.  Each definition is weak: the owner's definition
// replaces it at link time.
#include "files/mpsutil.h"
#include "files/qprw.h"
#include "lu/lu.h"
#include "problem/load.h"
#include "problem/qpload.h"
#include "qp/qpfactor.h"
#include "runtime/env.h"
#include "runtime/intstatus.h"
#include "runtime/error.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "runtime/util.h"
#include "simplex/factor_repair.h"

#define NEUTRAL __attribute__((weak))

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

NEUTRAL int qp_refactor_basis(Environment *env, vrnlp *lp) {
  BasisHeader *bh = lp->basis_header;
  int st = spx_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
  if (st == ISTAT_BASIS_REPAIRED && env && env->lp_params->extended_factor == 0 && lp->factor &&
      !lp->factor->extended) {
    int as = lu_alloc_factor_extended(env, lp);
    if (as) return as;
    st = spx_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
    if (st == 0) st = ISTAT_BASIS_REPAIRED;
  }
  return st;
}
