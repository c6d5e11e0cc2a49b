// pricing: one iteration of the QP simplex on its KKT problem: the pricing
// of the entering column, the ratio test that decides how far it moves and
// which basic variable leaves, the pivot that changes the basis, and the
// incremental updates of the pricing values.
//
// Pricing values.  The state's infeasibility array holds one value per pair:
// a negative value marks a candidate (the more negative, the more attractive),
// 1e37 excludes the pair and -1e37 marks it as taken first.  In primal mode the
// value of pair k comes from its basic reduced cost d (k at lower: d, at upper:
// -d, free: -|d|); in dual mode from its basic primal value x (below its
// working lower bound l: x - l, above its working upper bound u: u - x).  The
// state's CandidateHeap keeps the best entry, fed only with the pairs whose
// values changed, so that no iteration scans all KKT columns.
//
// Ratio test.  The entering column moves in direction d (+1 up, -1 down) along
// its updated column alpha; basic value x_r changes by -d*alpha_r*t.  The
// two-pass (Harris) choice bounds the step by the smallest blocking step
// widened by the work tolerance delta, and among the candidates within that
// bound takes the largest weighted pivot |alpha_r| * weight (the column's entry
// count); the complementary partner of the entering column is preferred.  A
// blocking variable already beyond its bound (a negative step) is removed from
// the test by shifting its bound (primal mode) or the cost behind its reduced
// cost (dual mode).  Along the step the QP objective changes by
// F(t) = (-L*d*t) * (b - K*d*t/2), L and K the entries of the updated column at
// the partner positions and b the value handed over by the pivot.
#pragma once

#include <cstdint>

#include "qp/state.h"

struct Environment;
struct vrnlp;
struct WorkCounter;
struct WorkVector;

// ---- Ratio test and pricing updates

// Basic positions that block the entering column moving in direction d along
// its updated column (listed WorkVector over the basis positions), with their
// steps and pivot magnitudes |alpha|; *largest gets the largest |alpha| among
// them (0 when none).  Returns the candidate count.
int qp_collect_ratio_candidates(int d, const WorkVector *column, vrnlp *kkt, int32_t *positions, double *steps,
                                double *pivots, double *largest, WorkCounter *counter);
// The two-pass choice among the record's candidates: *harris gets max(0, H),
// H the smallest step widened by delta/|alpha|; the candidate at `preferred`
// is taken at once when its pivot is acceptable.  Returns the index into the
// candidate arrays, or -1; *best_score (may be null) gets the best weighted
// pivot.
int qp_harris_choose(RatioTestData *record, vrnlp *kkt, double *harris, int preferred, WorkCounter *counter,
                     double step_bound, double *best_score = nullptr);
// Moves the basic reduced cost at a basis position to its sign bound by a
// change of the working right-hand side of its pair's row; 1 when it shifted.
int qp_shift_dual_value(PerturbationRecord *record, Environment *env, vrnlp *kkt, int position, int phase);
// The ratio test of one iteration: entering column `entering` (updated column
// `column`) moves in direction d (0: decided here for a pending pair), b the
// value the pivot hands over, step_bound the entering variable's own distance
// to its bound (1e75 none).  0 done, 2 unbounded, 9003 a doubtful step; the
// outcome is in the record's leaving .. leave_kind fields.
int qp_ratio_test(Environment *env, RatioTestData *record, vrnlp *kkt, int d, const WorkVector *column,
                  int entering, double b, double step_bound);
// Recompute the pricing values of the pairs at the listed basis positions, or
// of the listed KKT columns, and feed the changes to the candidate heap.
void qp_price_positions(Environment *env, vrnlp *kkt, int count, const int32_t *positions);
void qp_price_variables(Environment *env, vrnlp *kkt, int count, const int32_t *variables);
// The objective change of forcing QP column j (basic) to the new bound v in one
// step of the column of its reduced cost D + j (updated column `column`),
// direction d (-1: v is a new lower bound, +1 a new upper bound).  1e75 when
// no step is possible.  The estimate is also stored in *estimate (may be null).
double qp_bound_change_estimate(Environment *env, RatioTestData *record, vrnlp *kkt, int d, const WorkVector *column,
                                int entering, double v, double *estimate);

// ---- Pricing and pivots

// Prices an entering column into *entering: 1 when one was found, else 0
// (*entering -1).  Sets the state's entering partner position.
int qp_price(Environment *env, QpSimplexState *state, vrnlp *kkt, int *entering);
// Refills the infeasibility array for the current iteration type and resets
// the candidate heap.
void qp_rebuild_infeasibilities(vrnlp *kkt, WorkCounter *counter);
// Prices with the end-of-phase decisions: a column in *entering, or -1 with
// the KKT status set (optimal, or 2 when phase 1 cannot proceed).  0 or an
// error of a refactorization.
int qp_choose_entering(Environment *env, vrnlp *kkt, int *entering);
// Pivots the entering column, rejecting unstable pivots and trying further
// candidates.  0, 9003 (choose again) or an error.
int qp_pivot_safeguarded(Environment *env, vrnlp *kkt, int entering);

// Exchanges column `leaving`, basic at position r, for column `entering`; the
// leaving column takes `leaving_status`. A rejected mark on the entering
// column is lifted.
void qp_exchange_basic(vrnlp *kkt, int r, int leaving, int leaving_status, int entering);

// F(t) = (-L d t) (b - K d t / 2): the objective change of a step t along the
// entering column (L its rate, K its curvature, d the direction, b the slope).
double qp_step_objective_change(double L, double K, int d, double b, double t);

// FTRAN of KKT column j into the BasisHeader's work vector (the spike kept),
// and the drop of the factor's kept U-row and spike.
void qp_ftran_column(vrnlp *kkt, int j, WorkCounter *wc);
void qp_drop_update_vectors(vrnlp *kkt);
// The single pivot of the entering column recorded in the BasisHeader; with
// force set no stability test.  *step (may be null) gets the step.  0, 9003 or
// an error.
int qp_pivot(Environment *env, vrnlp *kkt, int force, double *step);
// The violation that pivoting the entering column removes; *direction (may be
// null) gets +1, -1 or 0.
double qp_entering_gap(vrnlp *kkt, int entering, int partner_pos, int *direction);
// The basis change: the column at leaving position r (-1 for a bound flip of
// the entering column) leaves with status leaving_status, the entering column
// becomes basic at r; step (may be null) the ratio test's step, column the
// updated entering column.  0, 9003 or an error.
int qp_update_basis(Environment *env, vrnlp *kkt, int r, int leaving_status, int entering, double *step,
                    WorkVector *column);
