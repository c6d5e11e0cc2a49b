// qp_transfer: bounds, solutions and bases between a QP and its KKT problem.
#include "qp/qpkkt.h"

#include "problem/problem.h"

void qp_refresh_kkt_bounds(Environment *, vrnlp *) {}
int qp_store_solution(Environment *, vrnlp *) { return 0; }
int qp_store_basis(Environment *, vrnlp *, int) { return 0; }
int qp_install_start_solution(Environment *, vrnlp *, vrnlp *) { return 0; }
