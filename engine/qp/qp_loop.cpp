// qp_loop: the QP simplex main loop on the KKT problem of a QP: passes,
// starting basis, stopping rules and limits, the end-of-pass treatments
// (perturbation removal, tolerance resets, the KKT check of dropped columns)
// and the transfer of the result to the QP.
#include "qp/qpdriver.h"
#include "runtime/runtime.h"

int qp_run_simplex(Environment *, vrnlp *, vrnlp *, int64_t, int64_t, int64_t, Stopwatch *, double *, int, int,
                   int, int) {
  return VRNERR_UNSUPPORTED_OPERATION;
}
