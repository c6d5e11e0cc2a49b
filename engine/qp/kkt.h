// kkt: the KKT problem of a QP and what moves between the two problems.
//
// The QP simplex pivots on an auxiliary linear problem "qpkkt" that holds the
// first-order conditions of the QP min/max c'x + ½ x'Qx, Ax ~ b, l <= x <= u:
//   columns (2n + 3m): x (n), row slacks s (m), row duals y (m, free),
//                      reduced costs d of x (n, free), reduced costs t of s (m, free);
//   rows (n + 2m, all equalities):
//     primal rows        i:         a_i x + rho_i s_i                  = b_i
//     stationarity rows  m + j:     -sigma (Q x)_j + (A'y)_j + d_j     = sigma c_j
//     slack rows         m + n + i: rho_i y_i + t_i                    = 0
// with rho_i = -1 for a 'G' row and for an 'R' row whose range column has a
// value that is not positive, +1 otherwise, and sigma the objective sense.
// KKT column k < n + m and column n + 2m + k form a complementary pair; the
// QP simplex keeps exactly one member of each pair basic (KktLayout in
// problem/quadratic/q_data.h).  The QpData of the QP owns the KKT problem.
#pragma once

struct Environment;
struct vrnlp;

// ---- The KKT problem (kkt.cpp)

// Replaces the KKT problem of qp (which must hold QpData) by a freshly built
// one, built from the unscaled QP, with its KktLayout; when the hidden QP
// string parameter 4011 names a file, the KKT problem is also written there,
// off the deterministic count.  0; 1001 when a size does not fit or memory
// runs out (a failed size check keeps the old KKT problem, a later failure
// leaves none); a status of the problem constructor or of the file writer
// (the built problem is kept after a failed write).
int qp_build_kkt_problem(Environment *env, vrnlp *qp);

// ---- Transfers between the QP and its KKT problem (kkt_transfer.cpp)

// Copies the QP's current column bounds (and the bounds of its range columns
// onto the slacks of ranged rows) into the KKT problem, scaled when the KKT
// problem is, repairs the statuses of a QP simplex solution against the new
// bounds and sets the bounds-current flag.  The QP must hold a KKT problem.
void qp_refresh_kkt_bounds(Environment *env, vrnlp *qp);
// The KKT solution as the QP's solution (values, slacks, duals, reduced
// costs, the counters and flags of the run).  0, 1001 or the error of
// creating the QP's SolutionInfo.
int qp_store_solution(Environment *env, vrnlp *qp);
// The KKT basis as the QP's basis statuses (flag 0 or 1), and with flag 1 or 2
// the KKT basis made complementary again when a pending pair is open.  0,
// 1001 or the error of creating the StartRecord.
int qp_store_basis(Environment *env, vrnlp *qp, int flag);
// When the QP holds primal and dual start values, installs them as the QP's
// solution with its objective value c'x + ½ x'Qx + offset; else nothing.
// 0, 1001 or the error of creating the QP's SolutionInfo.
int qp_install_start_solution(Environment *env, vrnlp *qp, vrnlp *kkt);

// ---- Starting basis (start.cpp)

// A complementary starting basis of the KKT problem: the basis the KKT
// problem still holds (with `advanced`), the QP's own basis (with
// `advanced`), the basis of the auxiliary LP "qstart" (kind 1), or a crash
// from the bounds and, for the dual kind, the diagonal of Q.  Fills cstat
// (one status per KKT column) and head (one basic column per KKT row), which
// are those of the KKT problem's SolutionInfo, sets the basis positions of the
// QpSimplexState and records the first checkpoint.  qp may be null (no
// advanced basis, no auxiliary LP).  A network start falls to the crash.
void qp_compute_start_basis(Environment *env, vrnlp *qp, vrnlp *kkt, int *cstat, int *head, int advanced,
                            int network);
