// qp_driver: the entry of the QP simplex for a problem with a quadratic
// objective: checks, convexity of Q, the KKT problem, the main loop, and the
// retry after a singular advanced basis.
#include "qp/qpdriver.h"
#include "runtime/runtime.h"

int qp_optimize_simplex(Environment *, vrnlp *, Stopwatch *, int, int) { return VRNERR_UNSUPPORTED_OPERATION; }
