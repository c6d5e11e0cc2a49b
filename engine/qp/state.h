// state: the working state of the QP simplex and the routines of its
// phases, perturbations, shifts, stall control and refactorization (the QP
// area's own header: other areas include only qp/qp.h).
//
// The QP simplex pivots on the KKT problem of a QP (n QP columns, m QP rows):
//   - pair count P = n + m: KKT column k < P is a primal pair column (x_j for
//     k = j < n, then the row slack s_i for k = n + i);
//   - dual offset D = n + 2m, also the KKT row count: columns P .. D-1 are the
//     free row duals y_i (column P + i), column D + k is the reduced cost of
//     pair k; the partner of k < P is D + k and the partner of D + k is k;
//   - rows 0 .. m-1 are the QP rows, row m + k (k < n) the stationarity row of
//     x_k and row m + n + i the slack row of s_i; the working right-hand side of
//     row m + k is the cost of pair k.
// A QP basis has one basic member per pair, except for the one pending pair of
// a complementary pivot sequence, whose two members are both basic (another
// pair then has neither basic).
//
// Iteration types.  Primal mode keeps the basic primal pair columns inside
// their working bounds and prices reduced-cost columns of the wrong sign; dual
// mode keeps the signs of the basic reduced costs and prices primal pair
// columns outside their bounds.  Kind 1 (primal) runs primal mode in phase 2
// and dual mode in phase 1; kind 2 (dual) the reverse.  Phase 1 runs the other
// kind's iteration type on shifted data until the basis is feasible for the
// kind's own type; phase 2 runs the kind's own type to optimality.
//
// Perturbations and shifts change only the state's working copies of the
// bounds and right-hand sides, never the KKT problem's own data.  Random
// numbers come from the environment's generator, which the QP simplex resets to
// its seed at entry, so that every perturbation repeats from run to run.
//
// Column marks of the BasisHeader during a run: 2 fixed column (range below
// 1e-10), 32 column dropped after a singular basis, 33 rejected entering
// candidate.  Column statuses of the SolutionInfo: 0 at lower bound, 1 basic,
// 2 at upper bound, 3 free or between its bounds (value 0 unless listed as a
// primal superbasic).
//
// Internal statuses: 9002 singular basis (1256 after one return to the
// checkpoint basis), 9003 try again (a rejected candidate, a refactorization,
// a phase change).
//
// What the QP simplex uses of the simplex and the factorization, by the
// engine's names (simplex/simplex.h, lu/lu.h):
//   - bounds of a run: spx_check_bounds (fixed columns mark 2, 9022 for
//     contradictory bounds), spx_restore_saved_bounds;
//   - rejection marks: spx_clear_rejected_marks (also resets the state's
//     rejected_count); lp_is_perturbed also reads the state's record;
//   - tolerance steps: spx_tighten_tolerance lowers the shift tolerance
//     (tenfold to 1e-6, then by smaller factors), spx_tighten_shift lowers a
//     tolerance tenfold to 1e-7, by 4.64 to 1e-9, halfway to 1e-11, then by
//     1.01; spx_loosen_tolerance grows one (doubled up to 1e-4, then +10%);
//     spx_raise_feasibility_tolerance; lu_raise_markowitz_threshold;
//   - the records: spx_init_shift_record (perturbation record reset),
//     spx_init_progress (stall record reset, window and interval by kind and
//     size), spx_bias_buffer_bytes and spx_init_bias (pricing bias);
//   - the adaptive tolerances around a run: spx_sync_tolerance_caps,
//     spx_mark_iteration (first pass), spx_adjust_tolerance_caps;
//   - the factor: spx_factor_basis (a QP state's singular basis answers 9002,
//     unrepaired), qp_update_factor below for the update after a pivot,
//     lu_ftran_dense_of_variant and the other *_of_variant entries.
#pragma once

#include <cstdint>

#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

struct Environment;
struct vrnlp;
struct WorkCounter;
struct SolutionInfo;

// The perturbation and shift record of the QP simplex is the simplex's own
// ShiftRecord (active flag `perturbed`, perturbation count, shifts-allowed flag
// `enabled`, shift count, shift limit, magnitude); its stall record is the
// simplex's ProgressMonitor (target `reference_objective`, start iteration
// `last_measured_iteration`, last-progress iteration `reference_iteration`,
// phase at the last progress `reference_phase`, window, interval
// `long_window`, rate).
using PerturbationRecord = ShiftRecord;
using ProgressRecord = ProgressMonitor;

// Shift limit of a reset perturbation record (no limit in practice).
constexpr int64_t QP_SHIFT_UNLIMITED = 9223372036800000000LL;

// Modes of the perturbation and shift routines.
constexpr int QP_MODE_FORCED = 1;    // no counting, no message, random factor on shifts
constexpr int QP_MODE_COUNTED = 2;   // counted, with its message

// Leave kinds of a ratio test.
constexpr int QP_LEAVE_LOWER = 0;      // the leaving variable goes to its lower side
constexpr int QP_LEAVE_UNDECIDED = 1;  // not decided
constexpr int QP_LEAVE_UPPER = 2;      // the leaving variable goes to its upper side
constexpr int QP_LEAVE_FREE = 3;       // a dual-block variable leaves, or a free entering variable is not stopped

// The outcome of one ratio test of the QP simplex, and its candidate arrays.
struct RatioTestData {
  const int32_t *weights;      // [KKT columns] entries of each KKT column (the problem's matcnt); an empty column is never chosen
  double pivot_tol;            // pivot tolerance, 1e-8 before each iteration
  double work_tol;             // work tolerance: the state's working shift tolerance, copied before each ratio test
  int32_t count;               // candidates collected
  int32_t *positions;          // [KKT rows] basis position of each candidate
  double *steps;               // [KKT rows] step at which each candidate blocks
  double *pivots;              // [KKT rows] pivot magnitude of each candidate
  int32_t leaving;             // leaving basis position, -1 none
  double step;                 // step of the entering variable
  double harris_bound;         // Harris bound of the two-pass choice
  double objective_change;     // objective change of the step
  double largest_pivot;        // largest pivot magnitude among the candidates
  int32_t leave_kind;          // QP_LEAVE_* kind
  int32_t capacity;            // rows the candidate arrays hold
};

// The working record of the QP simplex on one KKT problem (the problem's
// qp_simplex_state slot).  Per-pair arrays have P entries, per-column arrays E
// (the KKT columns with range columns), per-row arrays the KKT row count D.
struct QpSimplexState {
  int32_t phase;                   // 0 after a reset, then 1 or 2
  int64_t fallback_count;          // returns from phase 2 to phase 1 that lowered the shift tolerance
  int32_t rejected_count;          // columns currently marked 33 (rejected entering candidates)
  PerturbationRecord perturbation; // perturbation and shifts of the working bounds and costs
  double saved_objoffset;          // BasisHeader objective offset after the removal of fixed columns
  int32_t pending_pair;            // primal pair column whose pair is out of complementarity, -1 none
  int32_t last_leaving;            // column that left in the last pivot (entering column of a bound flip), -1 none
  int64_t reset_count;             // returns to the checkpoint basis since the last checkpoint
  int32_t checkpoint_entering;     // column that entered right after the checkpoint, -1 none
  int64_t checkpoint_window;       // iterations between checkpoints: floor(E^(2/3)) + 10
  int64_t checkpoint_iteration;    // iteration count at the checkpoint
  int32_t *checkpoint_status;      // [P] statuses of the primal pair columns at the checkpoint
  double feas_tol;                 // feasibility tolerance tau (VRN_PARAM_EPRHS after a reset)
  double shift_tol;                // shift tolerance
  double work_shift_tol;           // working shift tolerance omega
  ProgressRecord progress;         // stall control
  double *work_lb;                 // [E] working lower bounds of the KKT columns
  double *work_ub;                 // [E] working upper bounds of the KKT columns
  double *work_rhs;                // [D] working right-hand sides of the KKT rows
  int32_t *basis_pos;              // [E] basis position of a basic column, -1 for a nonbasic one
  int64_t ftran_total;             // sum of the nonzero counts of all updated entering columns
  double pricing_mode;             // 0 candidate-heap pricing, 1.0 full pricing
  double *infeas;                  // [P] pricing value of each pair (negative: candidate, 1e37 excluded)
  int32_t *change_list;            // [P] pairs whose pricing value changed
  int32_t change_count;            // entries of change_list in use
  CandidateHeap heap;              // candidate heap over the pairs, on the state's block
  PackedVector packed;             // [D] packed scratch vector over the rows (owned)
  int32_t cand_len;                // candidate-list length (BasisHeader rejection class, 5 to 35)
  int32_t *rejected_cands;         // [cand_len + 1] rejected entering candidates
  int32_t *rejected_partner_pos;   // [cand_len + 1] basis position of each rejected candidate's partner
  int32_t entering_partner_pos;    // basis position of the basic member of the entering column's pair, -1 none
  RatioTestData *ratio;            // the ratio-test record (owned)
  PricingBias bias;                // pricing bias over the P pairs, on the state's block
  int32_t removal_pivot;           // 1 when the entering column comes from the removal list
  int32_t unremoved_primal;        // nonbasic pairs whose working bound still differs from the true one
  int32_t unremoved_dual;          // nonbasic pairs whose working cost still differs from the true one
  uint8_t *primal_flags;           // [P] 1 for a pair counted in unremoved_primal
  uint8_t *dual_flags;             // [P] 1 for a pair counted in unremoved_dual
  int32_t *removal_list;           // [2P] basis positions to visit by removal pivots
  int32_t removal_count;           // entries of removal_list in use
  // The layout of the KKT problem the arrays were made for.
  int32_t n;                       // QP columns
  int32_t m;                       // QP rows
  int32_t pairs;                   // P = n + m
  int32_t dual_offset;             // D = n + 2m, the KKT row count
  int32_t ncols;                   // E, the KKT columns with range columns
  int32_t colspace;                // entries of the per-column arrays (at least E)
  void *block;                     // the one block of the record, bias buffer, candidate arrays and heap buffer
};

// The problem's QP simplex state, or null.
inline QpSimplexState *qp_state_of(const vrnlp *lp);

// ---- Working state and phases

// Creates the QP simplex state of the KKT problem at the first call and resets
// it at every call (arrays kept, values reinitialised).  0 or 1001 (the state
// is then freed and the slot nulled).
int qp_init_simplex_state(Environment *env, vrnlp *kkt);
// Decides the phase from the feasibility test of the kind with tolerance tau,
// removes the other side's perturbation on the way from phase 1 to 2, sets the
// basic bounds of the phase's iteration type at every position, shifts in
// phase 1 (forced), and stores the objective in the SolutionInfo.  With
// keep_tolerance 0 a fall from phase 2 to phase 1 lowers the shift tolerance.
void qp_select_phase(Environment *env, vrnlp *kkt, int keep_tolerance, double tau);
// The bounds (SolutionInfo work_b, work_c) of the basic variables at the basis
// positions first .. last (both included) for primal mode, and for dual mode.
void qp_set_basic_bounds(vrnlp *kkt, int first, int last, WorkCounter *counter);
void qp_set_relaxed_basic_bounds(vrnlp *kkt, int first, int last, WorkCounter *counter);
// Feasibility tests with tolerance tau; 1 or 0.  The phase test is the dual
// test for kind 2 and the primal test for kind 1.
int qp_is_dual_feasible(vrnlp *kkt, WorkCounter *counter, double tau);
int qp_is_primal_feasible(vrnlp *kkt, WorkCounter *counter, double tau);
int qp_is_phase_feasible(vrnlp *kkt, WorkCounter *counter, double tau);
// 1 when the current iteration type is primal mode (phase 2 of kind 1, phase 1
// of kind 2), else 0.
int qp_in_primal_mode(const vrnlp *kkt);
// The objective scale g of a KKT problem while its scaling is applied (the
// scaled KKT objective is the QP's divided by g); 1 while it is unscaled.
double qp_kkt_objective_scale(const vrnlp *kkt);
// The QP objective at the KKT basic solution on the working data, in QP
// units: the scaled KKT objective times the objective scale.  The basis
// header's objective offset is held in KKT units.
double qp_objective_value(vrnlp *kkt, WorkCounter *counter);
// rhs (one double per KKT row) := the right-hand side of the basic values: the
// working right-hand sides minus the nonbasic columns at their working bounds
// and the listed primal superbasics.
void qp_compute_basic_rhs(vrnlp *kkt, double *rhs, WorkCounter *counter);
// 1 when neither the Markowitz threshold nor tau has been raised above its
// parameter, else 0.
int qp_tolerances_unraised(Environment *env, vrnlp *kkt);
// Kind 1: primal-feasible flag := first, dual-feasible flag := second; any
// other kind the reverse.
void qp_set_feasible_flags(SolutionInfo *si, int first, int second);
// A ratio-test record for rows KKT rows (pivot tolerance 1e-8, results
// cleared); null with *status 1001 on failure, else *status 0.
RatioTestData *qp_alloc_ratio_test_data(Environment *env, int rows, int *status);
// Frees a ratio-test record and nulls the pointer.
void qp_free_ratio_test_data(Environment *env, RatioTestData **record);

// ---- Perturbation, shifts and stall control (mode QP_MODE_FORCED or QP_MODE_COUNTED)

// Starts or restarts a perturbation of the working bounds of the basic primal
// pair columns (counted), or applies a fixed one of 1e-6 (forced).
void qp_perturb_primal_bounds(PerturbationRecord *record, Environment *env, vrnlp *kkt, int mode);
// The same on the costs behind the basic reduced costs.
void qp_perturb_dual_costs(PerturbationRecord *record, Environment *env, vrnlp *kkt, int mode);
// Widens the working bounds of a primal pair column that still equal its
// finite true bounds by the record's magnitude times a random number.
void qp_perturb_column_bounds(PerturbationRecord *record, Environment *env, vrnlp *kkt, int column);
// Perturbs the cost behind the basic reduced cost at a basis position.
void qp_perturb_basic_dual(PerturbationRecord *record, Environment *env, vrnlp *kkt, int position);
// Shifts the bounds of the basic primal pair columns that violate them.
void qp_shift_primal_infeasibilities(PerturbationRecord *record, Environment *env, vrnlp *kkt, int mode);
// Shifts the costs behind the wrong-signed basic reduced costs.
void qp_shift_dual_infeasibilities(PerturbationRecord *record, Environment *env, vrnlp *kkt, int mode);
// Shifts one bound of the basic primal pair column at a position; 1 when shifted.
int qp_shift_basic_bound(PerturbationRecord *record, Environment *env, vrnlp *kkt, int position, int mode);
// Resets the progress record to the current phase, iteration and objective.
void qp_init_progress(ProgressRecord *progress, vrnlp *kkt);
// Stall control after each pivot: perturbs or shifts when the objective stops
// moving.  0 or the error of the refactorization a new perturbation makes.
int qp_check_progress(ProgressRecord *progress, Environment *env, vrnlp *kkt);
// Removes both sides' perturbations and shifts at the end of a pass and puts
// the objective limit back.
void qp_remove_perturbations(Environment *env, vrnlp *kkt);
// Removes one side's perturbation and shifts; pairs that cannot be restored
// without moving the basic values are flagged and counted as unremoved.
void qp_remove_primal_perturbation(PerturbationRecord *record, Environment *env, vrnlp *kkt, int mode);
void qp_remove_dual_perturbation(PerturbationRecord *record, Environment *env, vrnlp *kkt, int mode);

// ---- Refactorization and recovery from singular bases

// Refactors the basis during the iterations: basic values recomputed, after a
// singular basis a return to the checkpoint (phase selected anew, objective
// stored), and the pricing data brought up to date.  env may be null (the
// default counter is charged).  0; 1256 when the basis is still singular after
// the return to the checkpoint; otherwise the error of the factorization or of
// the switch to extended precision.
int qp_refactor_basis(Environment *env, vrnlp *kkt);
// Factors (when there is no factorization, or iterations were counted and the
// factor holds updates) and recomputes the basic values, the phase, the
// objective and the pricing data; never returns to the checkpoint.  0, 1256 for
// a singular basis, or the factorization's error.
int qp_refactor_and_recompute(Environment *env, vrnlp *kkt);
// Puts the checkpoint basis back (statuses, head, positions, working data,
// marks; the checkpoint entering column dropped with mark 32) and counts the
// return.  The phase is left to the caller.
void qp_return_to_checkpoint(Environment *env, vrnlp *kkt);
// Stores the current statuses of the P primal pair columns as the checkpoint,
// with the iteration count, the given entering column (-1 none) and a reset
// count of 0.
void qp_store_checkpoint(vrnlp *kkt, int entering);
// The basis-factor update for the pivot recorded in the BasisHeader: where the
// update leaves the column to a refactorization it refactors through
// qp_refactor_basis, whose result it returns (the update count is then 0).
// 0 or the error of the update or of the refactorization.
int qp_update_factor(Environment *env, vrnlp *kkt);

// ---- Inline

inline QpSimplexState *qp_state_of(const vrnlp *lp) {
  return lp ? static_cast<QpSimplexState *>(lp->qp_simplex_state) : nullptr;
}
