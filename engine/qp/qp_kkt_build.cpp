// qp_kkt_build: the KKT problem "qpkkt" of a QP (layout in qp/qpkkt.h).
#include "qp/qpkkt.h"

#include "problem/problem.h"

int qp_build_kkt_problem(Environment *, vrnlp *) { return VRNERR_UNSUPPORTED_OPERATION; }
