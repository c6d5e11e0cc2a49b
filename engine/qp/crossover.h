// crossover: QP crossover, from primal and dual start values (a barrier point)
// to a basis of the QP's KKT problem on which the QP simplex finishes.
//
// Notation of the KKT problem (qp/state.h): n QP columns, m QP rows,
// P = n + m primal pair columns (x, then the row slacks s), Y = n + 2m the
// dual offset (row duals y in [P, Y), reduced costs d of x and t of s from Y
// on); the partner of k < P is Y + k.
//
// The start (crossover_start.cpp) ranks the QP's columns by how clearly the
// point makes them basic, installs a complementary basis (one member of every
// pair basic, every y basic) whose primal part spans the QP rows, gives the
// nonbasic variables the statuses the point suggests and lists those whose
// point value is not their nonbasic value as primal superbasics.  The
// crossover (crossover.cpp) removes the superbasics one at a time from the
// end of the list: a push moves one towards its target (a bound, or zero) until
// it gets there or a basic variable blocks it; a blocking variable other than
// the partner leaves the basis out of complementarity, and complementary
// pivots follow until a member of the pending pair leaves again
// (crossover_moves.cpp).  A superbasic that cannot be removed moves to the front
// of the list and is left to the QP simplex.
//
// Statuses of the routines: 0; 1001; 1256 singular basis; 9001 the basis does
// not fit the point; 9003 a doubtful pivot; 9022 a severely infeasible start
// variable; 2 an unbounded direction; the statuses of the factorization.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct WorkCounter;
struct WorkVector;
struct RatioTestData;

// ---- Starting basis and start point

// Prepares the crossover start on the KKT problem of the QP: on 0 the KKT
// problem holds a factored complementary basis (statuses, head, basic values,
// per-position bounds), its primal superbasic list and the four crossover
// counters of its SolutionInfo at 0.  Any other status: the caller starts the
// QP simplex from its own starting basis.
int qp_build_crossover_basis(Environment *env, vrnlp *qp, vrnlp *kkt);
// The start values of the QP in KKT column space (one entry per KKT column),
// scaled as the KKT problem is; fixed structural columns get 0.
void qp_xover_point_to_kkt(const vrnlp *qp, double *vector, WorkCounter *counter);
// Installs the complementary basis of the flags (one per primal pair column,
// 1 for a basic one): statuses, head in column order, basis positions, no
// pending pair.  0 or 1001.
int qp_xover_install_basis(Environment *env, vrnlp *qp, vrnlp *kkt, const int32_t *basic);
// The flags of the slack basis: every row slack basic, nothing else.  0, or
// VRNERR_NO_BASIS when a slack is out of reach.
int qp_xover_slack_basis(Environment *env, vrnlp *qp, vrnlp *kkt, int32_t *basic);
// Nonbasic statuses and the superbasic list from the point, then the check of
// the basic values against it.  0, 1001, 9001 or 9022.
int qp_xover_init_point(Environment *env, vrnlp *qp, vrnlp *kkt);
// Basic values B⁻¹(b − N x_N − superbasics) into the SolutionInfo and their
// measures against the point values of the basic positions: relative
// distance, largest primal and dual infeasibility (tolerance 1e-6) and the
// relative residual of the KKT rows.  work has one entry per KKT row.  0 or
// 1001.
int qp_xover_check_basic_solution(Environment *env, vrnlp *kkt, const double *point_basic, double *work,
                                  double *distance, double *primal, double point_norm, double *dual,
                                  double *residual);
// Per-position bounds of the basic variables at positions first .. last.
void qp_xover_set_basic_bounds(vrnlp *kkt, int first, int last, WorkCounter *counter);
// The largest bound violation of a basic primal pair column and the largest
// sign violation of a basic reduced cost (against its partner's status),
// beyond the tolerance, on the working bounds; counter may be null (the
// environment's).
void qp_max_infeasibilities(Environment *env, vrnlp *kkt, double *primal, double *dual, double tolerance,
                            WorkCounter *counter = nullptr);
// ‖r‖ / ‖b‖ (‖r‖ when ‖b‖ <= 1) of the KKT rows at the current basic
// solution, r = b − K v.  0 or 1001.
int qp_kkt_residual(Environment *env, vrnlp *kkt, double *residual);
// The Euclidean norm of count values, without overflow.
double qp_norm2(int count, const double *values, WorkCounter *counter);

// ---- Push, pivot and ratio test

// Pushes the BasisHeader's entering column (nonbasic, value v, its partner
// basic, its column FTRAN'd with the spike kept) in direction 'D' or 'I'
// towards its target; *step gets the ratio test's step.
int qp_xover_push(Environment *env, vrnlp *kkt, char direction, double *step, double v);
// Pivots the BasisHeader's entering column while a pair is pending; forced
// accepts a doubtful step without the stability test.  *objective_change gets
// the step's objective change.
int qp_xover_pivot(Environment *env, vrnlp *kkt, int forced, double *objective_change);
// The crossover ratio test on the FTRAN'd column of the entering column e,
// direction d = ±1, partner value b, step bound c; the outcome is left in the
// record.  0, 2 or 9003.
int qp_xover_ratio_test(Environment *env, RatioTestData *record, vrnlp *kkt, int d, const WorkVector *column,
                        int entering, double b, double c);

// ---- Basis update

// Applies a push (w = -1) or an exchange at basis position w: leave kind of
// the ratio test, entering column e, objective change (may be null), step
// bound, entering value v, FTRAN'd column, direction 'I', 'D' or 'E'.
int qp_xover_update_basis(Environment *env, vrnlp *kkt, int w, int leave_kind, int entering,
                          const double *objective_change, double step_bound, double v, WorkVector *column,
                          char direction);

// Refactors the crossover basis (repairs allowed) and recomputes the basic
// values and the pricing data.  0, 1256 or the factorization's status.
int qp_xover_refactor(Environment *env, vrnlp *kkt);

// ---- Crossover

// Gives up the pending pair p of a complementary pivot sequence: d_p leaves
// the basis at its value, the first pair with neither member basic gets its
// reduced cost basic in d_p's place, and the basis is refactored.  The
// superbasic list entry at `position` then names d_p with that value (d_p's
// own entry elsewhere takes the value, and an entry naming a basic column is
// removed: *dropped 1); a position outside the list appends d_p.  0 or the
// status of the refactorization (1256 for a singular basis).
int qp_xover_release_pending_pair(Environment *env, vrnlp *kkt, int position, int *dropped);

// Removes the primal superbasics of the KKT problem's start (see the top).
// *stopped is 1 when a stop (callback, limit) was recorded in the KKT
// problem's status: the QP simplex then takes the start values as the
// solution.  0 or an error status; the working bounds and right-hand sides
// equal the KKT problem's own again on every return.
int qp_run_crossover(Environment *env, vrnlp *qp, vrnlp *kkt, int *stopped);
