// qcp_neutral: the answer of the quadratic-constraint appender for a build
// without the quadratically constrained optimizer: a model that brings
// quadratic constraints cannot be loaded, and the failure names them and the
// file sections they come from.  The definition is weak: the owner's
// definition replaces it at link time.
#include "problem/qcdata.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/message.h"

#define NEUTRAL __attribute__((weak))

NEUTRAL int qc_add_qconstr(Environment *env, vrnlp *, int, int64_t, double, char, const int *, const double *,
                           const int *, const int *, const double *, const char *) {
  msg_printf(env, env->channel_ptr[0],
             "VIRNO Error %5d: quadratic constraints (the QCMATRIX sections of MPS files, rows with brackets in LP "
             "files) are not supported by this build.\n",
             VRNERR_UNSUPPORTED_OPERATION);
  return -VRNERR_UNSUPPORTED_OPERATION;
}
