// qp_start: the starting basis of the QP simplex on a KKT problem.
#include "qp/qpkkt.h"

#include "problem/problem.h"

void qp_compute_start_basis(Environment *, vrnlp *, vrnlp *, int *, int *, int, int) {}
