// state: the LP barrier's iterate and solver state, their allocation, and
// the numeric steps of one iteration: the starting point and the vector norms,
// the dependent equality rows after the start, the weights Θ and right-hand
// sides of the normal equations, the directions, the step lengths, the tau and
// kappa steps of the self-dual form, the step itself, the residuals and the
// bookkeeping of the best correction.
//
// Threaded passes run one share per worker of the factor through
// bar_run_slot_jobs: worker t of T takes the columns [t·c, min((t+1)·c, n))
// with c = ⌊n/T⌋ + 1 and the rows split the same way (the primal direction
// takes its slot's nonzero-balanced columns); every share writes only its own
// slices and its own slot.  A pass that sums or takes extrema works on the
// fixed blocks of bar_block_slices instead, which depend on n + m only: each
// share fills the result records of its blocks, and the caller combines the
// records in block order, on the serial path as on the threads, so every sum
// and every step is the same at any thread count.  Charged work repeats for a
// thread count.  A pass runs serially below 100·T entries.  Nothing here
// allocates after the set-up.
//
// Included by barrier.h; other areas reach it through that face.
#pragma once

#include <cstdint>

struct Environment;
struct WorkCounter;
struct ThreadContext;
struct BarrierWorkspace;
struct BarrierProblemData;
struct SupernodalFactor;

// Hidden parameters read here.
constexpr int BAR_PARAM_DUAL_START = 3001;     // double, the dual start value (> 0 overrides)
constexpr int BAR_PARAM_PRIMAL_START = 3005;   // double, the primal start value (> 0 overrides)
constexpr int BAR_PARAM_BARSTARTALG = 3017;    // start algorithm 1..4
constexpr int BAR_PARAM_SCALE_RESIDUALS = 3034;   // -1 never, 1 always, 0 without a quadratic diagonal

// The current point of the LP barrier and its measures; saved copies use the
// same record.  Vectors over n+m hold the columns, then the row logicals.
struct BarrierIterate {
  double *x;                  // [n+m] primal values
  double *y;                  // [n+m] (m used) row duals
  double *z;                  // [n+m] duals of the lower bounds
  double *s;                  // [n] upper-bound slacks, null without a finite upper bound
  double *w;                  // [n] duals of the upper bounds, null likewise
  double x_norm_cols;         // 1-norm of x over the columns
  double x_norm;              // 1-norm of x over n+m
  double y_norm;              // 1-norm of y over the rows
  double z_norm;              // 1-norm of z over n+m
  double complementarity;     // total complementarity (with tau·kappa in the self-dual form)
  double primal_infeas;       // 1-norm of row_residual / tau
  double primal_infeas_max;   // max-norm of row_residual / tau
  double rel_primal_infeas;   // (primal_infeas + upper_infeas) / (x_norm + 1)
  double upper_infeas;        // 1-norm of upper_residual / tau
  double upper_infeas_max;    // max-norm of upper_residual / tau
  double dual_infeas;         // 1-norm of dual_residual / tau
  double dual_infeas_max;     // max-norm of dual_residual / tau
  double rel_dual_infeas;     // dual_infeas / (y_norm + 1 + z_norm)
  int32_t infeas_falling;     // both relative infeasibilities fell below 2/3 of their last values
  int32_t primal_state;       // 2 primal feasible, else 1
  int32_t dual_state;         // 2 dual feasible, else 1
  double primal_obj;          // primal objective / tau
  double dual_obj;            // dual objective / tau
  double gap;                 // sense · (primal_obj − dual_obj)
  int64_t iteration;          // iteration of the measures; −1 in a fresh copy
  int64_t cone_words[2];      // used by the cone barrier only
  int32_t step_flag;          // cleared at creation and at the end of every iteration
  double tau;                 // homogeneous variable (1 outside the self-dual form)
  double dual_tau;            // the scale of y, z and w
  double kappa;               // homogeneous complementary variable
};

// A saved iterate with its merit.
struct IterateCopy {
  BarrierIterate *iterate;
  double merit;
};

// The recorded best direction of an iteration.
struct BarrierCorrection {
  double *dx;                 // [n+m]
  double *ds;                 // [n] with a finite upper bound
  double *dy;                 // [m]
  double *dz;                 // [n+m]
  double *dw;                 // [n] with a finite upper bound
  double *lower_correction;   // [n+m]
  double *upper_correction;   // [n] with a finite upper bound
  double *reduced_rhs;        // [n+m]
  double dtau, max_primal_step, dkappa, max_dual_step;
};

// The cone barrier's state beside the LP barrier's (created with the cone flag
// of bar_create_solver_state): its scaled point and directions, the scaling
// weights, its residuals and normalisers, and the per-cone lists and rank-one
// vectors of the normal matrix.  Vectors of n+m entries run over the columns
// and the rows' slacks; per-cone vectors have num_cones entries.
struct BarrierConeState {
  double *lambda;          // [n+m] the scaled point λ = W⁻¹x = W s
  double *scaled_dx;       // [n+m] the scaled primal direction
  double *scaled_ds;       // [n+m] the scaled dual direction
  double *theta2;          // [n] the squared scaling weights per column
  double *cone_w;          // [num_cones] each cone's scaling vector head
  double *cone_eta;        // [num_cones] each cone's scaling factor
  double *cone_e;          // [num_cones] the cone identity's weight
  double *cone_f;          // [num_cones] the rank-one weight of each cone's block
  double *x_bar;           // [n+m] the unscaled primal point of the direction's right-hand side
  double *s_bar;           // [n+m] its dual counterpart
  double *weight;          // [n+m] the scaling vectors (w, g) of the cones' members
  double *r_c;             // [n+m] the complementarity residual
  double *r_g;             // [n+m] the corrector's second-order term
  double rings[3][20];     // the last residual reductions (primal, dual, gap)
  double norm_p, norm_d, norm_c, norm_g;   // the residual normalisers
  double beta, gamma;      // the neighbourhood and centring parameters
  double tau0, kappa0;     // the homogeneous variables at the start
  double r_tk;             // the τκ residual
  double r_gap;            // the gap equation's residual
  int32_t *member_of;      // [n] a column's own index, or −head − 1 for a cone member (head included)
  double *new_weight;      // [n+m] the scaling update's new weights before they replace `weight`
  int32_t limit_stop;      // the last run ended on the iteration limit (whatever status it became)
  // The normal matrix's cone blocks: per cone the rows its members meet and
  // the rank-one vector over them; per row the cones it meets.
  int64_t *cone_row_beg;   // [num_cones + 1]
  int32_t *cone_rows;      // rows of each cone
  double *cone_vec;        // the rank-one vector of each cone over its rows
  int64_t *row_cone_beg;   // [m + 1]
  int32_t *row_cones;      // cones of each row
  double *cone_scratch;    // [m] zeroed scratch of the rank-one vectors' refresh
};

// Directions, residuals, solve vectors, history and modes of the LP barrier.
struct BarrierSolverState {
  int32_t primal_feasible;        // latched once the iterate was primal feasible; cleared by a start
  int32_t dual_feasible;          // the same for dual feasibility
  double start_scale;             // 1 + the largest start magnitude of x and s
  double primal_shift;            // the start's primal magnitude
  double dual_shift;              // the start's dual magnitude
  double *dx;                     // [n+m]
  double *ds;                     // [n] with a finite upper bound
  double *dy;                     // [n+m] (m plus one per split dense column)
  double *dz;                     // [n+m]
  double *dw;                     // [n] with a finite upper bound
  double *lower_correction;       // [n+m] corrector term of the lower-bound products
  double *upper_correction;       // [n] corrector term of the upper-bound products
  double start_primal_infeas;     // max(1, (primal_infeas + upper_infeas)·tau) at a cold start
  double start_dual_infeas;       // max(1, dual_infeas·tau) at a cold start
  double start_complementarity;   // max(1, complementarity) at a cold start
  double start_gap;               // max(1, |gap·tau + kappa|) at a cold start
  int64_t corrections_done;       // index of the recorded direction (0 predictor)
  int64_t correction_vars;        // variable count reported for it
  double primal_step, dual_step;  // its step lengths
  double best_merit;              // its merit
  BarrierCorrection best_correction;
  IterateCopy previous_copy;      // the iterate before the last guarded step
  IterateCopy best_copy;          // the best iterate of the run
  double *refine_dx;              // [n+m] refinement candidates
  double *refine_dy;              // [n+m]
  double *row_residual;           // [m] b·tau − [A | S] x
  double *dual_residual;          // [n+m] sense·c·tau (+ sense·Q x) − [A | S]ᵀ y − z + w
  double *upper_residual;         // [n] u·tau − x − s (0 where u is infinite)
  double centering;               // centering weight of the residual-scaling variant
  double min_primal_infeas, min_primal_infeas_max, min_dual_infeas, min_dual_infeas_max;
  double history[4][20];          // per iteration k, slot k mod 20: complementarity, gap, primal, dual
  double *normal_weights;         // [n+m] the diagonal Θ
  double *normal_rhs;             // [n+m] right-hand side and solution of a normal solve
  double *tau_rhs;                // [n+m] row right-hand side of the tau column
  double *reduced_rhs;            // [n+m] p in dx = Θ·[A | S]ᵀ dy − p
  double *work_vector;            // [n+m] scratch
  double *dx_tau;                 // [n+m] direction of the tau column
  double *dy_tau;                 // [n+m]
  int32_t self_dual;              // 0 standard; 1 self-dual, least-squares start; 2 constant start
  int32_t scale_residuals;        // the residual vectors are scaled by (1 − centering)
  double dtau, dkappa;            // directions of tau and kappa
  double tau_trouble;             // 1.0 once a tau step failed
  double max_primal_step, max_dual_step;   // ratio-test steps (after damping: the tau/kappa steps)
  double pred_dtau, pred_dkappa;  // the predictor's tau and kappa directions
  double inf_ratio_scale;         // tau/kappa of the start
  double inf_ratio_history[10];   // the last ten tau/kappa ratios
  uint32_t threads;               // the barrier thread count
  double last_primal_step, last_dual_step;   // steps applied in the last iteration
  int32_t ratios_ready;           // the crossover ratios may be computed
  // Beyond the LP barrier's fields.
  Environment *run_env;           // the environment of the call in progress, for the threaded passes of
                                  // the routines without one (set by the start, the weights and the residuals)
  BarrierConeState *cone;         // the cone barrier's state, or null (freed by its clean-up)
  double *extra_owned;            // an array later steps may hang on the state (freed with it)
  int32_t num_split_pairs;        // pairs of opposite columns (a free variable split in two)
  int32_t *split_pairs;           // [2·num_split_pairs] their columns j, k (freed with the state)
};

// One worker's record of the threaded passes, one per worker of the factor.
struct BarrierProductSlot {
  int32_t col_first, col_end;   // the worker's columns [first, end), balanced by nonzeros
  int32_t row_first, row_end;   // the worker's rows [first, end) (row-wise activities)
  int32_t done;                 // 1 once the worker's share of the current pass is done
  int64_t tally;                // the share's work, for the charge after the join
  // Range passes.
  void *job;                    // the caller's shared job
  int32_t index, threads;       // k and T
  double result[6];             // the share's sums or steps
  double step;                  // the tau step t
  WorkCounter *counter;         // the caller's counter
};

// The fixed partition of the summing passes: at most kBarMaxBlocks blocks
// (a number with balanced shares at 1 to 6, 8, 10, 12, 15 and 16 workers),
// each of at least kBarBlockEntries columns and rows together, with a result
// record of kBarBlockWidth doubles each.
constexpr int32_t kBarMaxBlocks = 240;
constexpr int32_t kBarBlockEntries = 512;
constexpr int32_t kBarBlockWidth = 8;

// The result records of one summing pass, on the caller's stack.
struct BarrierBlockResults {
  double v[kBarMaxBlocks][kBarBlockWidth];
};

// The shared job of the range passes.
struct BarrierRangeJob {
  BarrierWorkspace *ws;
  const BarrierProblemData *data;
  BarrierIterate *it;
  BarrierSolverState *st;
  const double *p;     // primal direction: subtrahend (n+m)
  double *q;           // primal direction: output (n+m)
  const double *r;     // primal direction: row vector (m)
  int32_t with_target; // dual slack directions
  double mu;
  double ap, ad;       // step balancing: the two steps
  BarrierBlockResults *blocks;  // summing passes: one record per block
};

// One worker's share of a pass.
using BarrierSlotJob = void (*)(ThreadContext *ctx, BarrierProductSlot *slot);

// ---------------------------------------------------------------------------
// The range workers

// The factor's worker count usable by the threaded passes (1 without one).
int32_t bar_worker_count(const BarrierWorkspace *ws);
// Slice t of T over count entries: [t·(⌊count/T⌋+1), min(count, (t+1)·(⌊count/T⌋+1))).
void bar_equal_slice(int32_t count, int32_t T, int32_t t, int32_t *first, int32_t *end);
// The slot's slices of the columns [c0, c1) and of the rows [r0, r1).
void bar_slot_slices(const BarrierProductSlot *slot, const BarrierProblemData *d, int32_t *c0, int32_t *c1,
                     int32_t *r0, int32_t *r1);
// Runs job once per worker slot 0..T-1 (slot fields job, index, threads, step,
// counter set, done and tally cleared): a fork-join on the current team, then
// the calling thread runs every share the team did not (all of them when the
// team refused or env is null).
void bar_run_slot_jobs(Environment *env, BarrierWorkspace *ws, int32_t T, BarrierSlotJob job, void *shared,
                       double step, WorkCounter *counter);
// The number of blocks B of the summing passes: ⌊(n + m)/kBarBlockEntries⌋
// within [1, kBarMaxBlocks].
int32_t bar_block_count(const BarrierProblemData *data);
// Block b of B: the columns [⌊b·n/B⌋, ⌊(b+1)·n/B⌋) and the rows
// [⌊b·m/B⌋, ⌊(b+1)·m/B⌋).
void bar_block_slices(const BarrierProblemData *data, int32_t B, int32_t b, int32_t *c0, int32_t *c1, int32_t *r0,
                      int32_t *r1);
// The slot's blocks [⌊k·B/T⌋, ⌊(k+1)·B/T⌋).
void bar_slot_blocks(const BarrierProductSlot *slot, int32_t B, int32_t *first, int32_t *end);
// Calls f(c0, c1, r0, r1, record) for each of the slot's blocks of the
// problem, in block order, with the block's columns [c0, c1), rows [r0, r1)
// and result record.
template <class F>
void bar_for_slot_blocks(const BarrierProductSlot *slot, const BarrierProblemData *data, BarrierBlockResults *blocks,
                         F &&f) {
  const int32_t B = bar_block_count(data);
  int32_t b0, b1;
  bar_slot_blocks(slot, B, &b0, &b1);
  for (int32_t b = b0; b < b1; ++b) {
    int32_t c0, c1, r0, r1;
    bar_block_slices(data, B, b, &c0, &c1, &r0, &r1);
    f(c0, c1, r0, r1, blocks->v[b]);
  }
}
// The sum of entry k of the records of all blocks, in block order.
double bar_block_sum(const BarrierProblemData *data, const BarrierBlockResults *blocks, int k);
// The shared job of a summing pass over the iterate and the solver state.
BarrierRangeJob bar_block_job(BarrierWorkspace *ws, const BarrierProblemData *data, BarrierIterate *it,
                              BarrierSolverState *st, BarrierBlockResults *blocks);
// Runs a summing pass: job on the T worker slots when threaded, else one share
// of all blocks on the calling thread (a slot of its own, so no worker slot is
// needed).  Returns the sum of the shares' tallies.
uint64_t bar_run_block_pass(Environment *env, BarrierWorkspace *ws, bool threaded, int32_t T, BarrierSlotJob job,
                            void *shared, WorkCounter *counter);

void bar_residual_worker(ThreadContext *ctx, BarrierProductSlot *slot);
// The residuals over columns [c0, c1) and rows [r0, r1) and their norms over
// the range; the dual max-norm comes in two parts, over the columns and over
// the row logicals.
void bar_finish_residuals(const BarrierProblemData *data, const BarrierIterate *it, BarrierSolverState *st,
                          int32_t c0, int32_t c1, int32_t r0, int32_t r1, double *row1, double *row_max,
                          double *dual1, double *dual_max, double *logical_max, double *upper1, double *upper_max,
                          int64_t *work);
void bar_tau_sums_worker(ThreadContext *ctx, BarrierProductSlot *slot);
void bar_tau_step_worker(ThreadContext *ctx, BarrierProductSlot *slot);

// ---------------------------------------------------------------------------
// Iterate and solver state

int bar_create_iterate(Environment *env, BarrierWorkspace *ws);
int bar_alloc_iterate_vectors(Environment *env, BarrierIterate *it, int32_t n, int64_t n_plus_m, int has_upper);
// Frees the iterate's vectors and the record; clears the caller's pointer.
void bar_free_iterate(Environment *env, BarrierIterate **it);
int bar_create_iterate_copy(Environment *env, BarrierWorkspace *ws, IterateCopy *slot);
int bar_create_solver_state(Environment *env, BarrierWorkspace *ws, int cone);
void bar_free_solver_state(Environment *env, BarrierSolverState **state);

// ---------------------------------------------------------------------------
// Starting point and norms

int bar_compute_start(Environment *env, BarrierWorkspace *ws, int *start_status);
double bar_constant_start(Environment *env, BarrierWorkspace *ws);
double bar_cone_constant_start(Environment *env, BarrierWorkspace *ws);
double bar_start_gap_ratio(const BarrierProblemData *data, BarrierIterate *it, BarrierSolverState *st,
                           WorkCounter *counter);
double bar_norm1(const double *v, int64_t count, WorkCounter *counter);
double bar_norm_inf(const double *v, int64_t count, WorkCounter *counter);
double bar_norm_inf_pair(int64_t count1, int64_t count2, int32_t bound_flags, const double *v1, const double *v2,
                         WorkCounter *counter);
double bar_norm1_range(const double *v, int64_t first, int64_t last);
double bar_norm_inf_range(const double *v, int64_t first, int64_t last);

// Takes the dependent equality rows of the start's factor out of the normal
// equations.  0, 1001 or the factor set-up's status.
int bar_drop_dependent_rows(Environment *env, BarrierWorkspace *ws);

// ---------------------------------------------------------------------------
// Weights and right-hand sides

void bar_compute_theta(Environment *env, const BarrierProblemData *data, const BarrierIterate *it,
                       BarrierSolverState *st);
void bar_compute_theta_qdiag(Environment *env, const BarrierProblemData *data, const BarrierIterate *it,
                             BarrierSolverState *st);
void bar_build_predictor_rhs(Environment *env, BarrierWorkspace *ws, double *reduced_rhs, double *normal_rhs);
void bar_build_reduced_rhs(Environment *env, BarrierWorkspace *ws, double *reduced_rhs);
void bar_second_order_terms(Environment *env, const BarrierProblemData *data, const BarrierIterate *it,
                            BarrierSolverState *st);
void bar_add_centering_terms(Environment *env, BarrierWorkspace *ws, double mu);

// ---------------------------------------------------------------------------
// Directions and step lengths

// q = Θ·([A | S]ᵀ r) − p over n+m.
void bar_primal_direction(Environment *env, BarrierWorkspace *ws, const BarrierProblemData *data,
                          const BarrierSolverState *st, const double *p, double *q, const double *r);
void bar_dual_slack_directions(Environment *env, BarrierWorkspace *ws, const BarrierProblemData *data,
                               const BarrierIterate *it, BarrierSolverState *st, int with_target, double mu);
void bar_upper_slack_direction(const BarrierProblemData *data, BarrierSolverState *st, WorkCounter *counter);
void bar_primal_direction_worker(ThreadContext *ctx, BarrierProductSlot *slot);
void bar_dual_slack_directions_worker(ThreadContext *ctx, BarrierProductSlot *slot);

void bar_ratio_test(Environment *env, BarrierWorkspace *ws, const BarrierProblemData *data, const BarrierIterate *it,
                    BarrierSolverState *st, double *primal_step, double *dual_step);
void bar_ratio_test_worker(ThreadContext *ctx, BarrierProductSlot *slot);
void bar_step_balance_worker(ThreadContext *ctx, BarrierProductSlot *slot);

// ---------------------------------------------------------------------------
// Tau and kappa

void bar_build_tau_column(Environment *env, BarrierWorkspace *ws, double *v);
void bar_compute_tau_step(BarrierWorkspace *ws, const BarrierProblemData *data, BarrierIterate *it,
                          BarrierSolverState *st, int k, WorkCounter *counter, double mu);
void bar_apply_tau_step_range(const BarrierProblemData *data, const BarrierIterate *it, BarrierSolverState *st,
                              int32_t c0, int32_t c1, int32_t r0, int32_t r1, double t, int64_t *work);
void bar_apply_tau_step(BarrierWorkspace *ws, const BarrierProblemData *data, const BarrierIterate *it,
                        BarrierSolverState *st, WorkCounter *counter, double t);
// divide 0 multiplies x by tau and y, z (columns), w by dual_tau; 1 divides.
void bar_scale_iterate(BarrierWorkspace *ws, int divide, WorkCounter *counter);

// ---------------------------------------------------------------------------
// Pairs of opposite columns

// Finds the pairs of structural columns j, k with a_k = −a_j and c_k = −c_j
// exactly, both with a finite lower bound and no upper bound (a free variable
// split in two), for the standard form of an LP; none in the self-dual form
// or with a quadratic objective.  0 or 1001.
int bar_find_split_pairs(Environment *env, BarrierWorkspace *ws);
// After a step: moves both columns of every pair down by the same amount,
// which leaves [A | S] x, cᵀx and the residuals as they are.  The amount is
// the larger of the most that keeps both products x·z at or above a tenth of
// the mean and the most that brings the nearer column back to the start's
// largest magnitude; a pair below both limits is left alone.  Refreshes the
// norms when a pair moved.
void bar_shrink_split_pairs(Environment *env, BarrierWorkspace *ws);

// ---------------------------------------------------------------------------
// Step, residuals, correction bookkeeping

void bar_take_step(Environment *env, const BarrierProblemData *data, BarrierIterate *it, BarrierSolverState *st,
                   double ap, double ad);
void bar_iterate_norms(Environment *env, const BarrierProblemData *data, BarrierIterate *it);
void bar_compute_residuals(Environment *env, BarrierWorkspace *ws, const BarrierProblemData *data,
                           BarrierIterate *it, BarrierSolverState *st);
double bar_step_merit(const BarrierProblemData *data, const BarrierIterate *it, double ap, double ad);
void bar_save_best_correction(Environment *env, const BarrierProblemData *data, BarrierSolverState *st,
                              int64_t count, int64_t vars, int copy, double ap, double ad, double merit);
void bar_restore_best_correction(Environment *env, const BarrierProblemData *data, BarrierSolverState *st);
void bar_clean_final_residuals(BarrierWorkspace *ws, WorkCounter *counter);
// Multiplies the dual, row and upper residuals by f; returns the entries scaled.
uint64_t bar_scale_residuals(const BarrierProblemData *data, BarrierSolverState *st, double f);
// Writes `sense` into the row of the first entry of each range column first ..
// end − 1 (column starts beg, row indices ind); the change in the number of
// rows whose sense is not 'E'.  The LP barrier and the augmented barrier both
// run a ranged row as an 'E' row and give it 'R' back at the end.
int32_t bar_write_range_row_senses(char *row_sense, const int64_t *beg, const int32_t *ind, int32_t first,
                                   int32_t end, char sense);
void bar_set_ranged_row_senses(BarrierWorkspace *ws, char sense, WorkCounter *counter);

// ---------------------------------------------------------------------------
// Rank-one updates of the factor (dense columns kept out of the sparse matrix)

// Makes room for count update slots (the slots held move over).  0 or 1001.
int bar_reserve_update_slots(Environment *env, SupernodalFactor *factor, int32_t count);
// Adds θ·v·vᵀ to the factored matrix; v (dim entries) receives L⁻¹v.  0 or 1001.
int bar_update_factor_vector(Environment *env, BarrierWorkspace *ws, double *v, double theta);
// The same for column `column` of the matrix, scattered into work (dim entries).
int bar_update_factor_column(Environment *env, BarrierWorkspace *ws, int32_t column, double *work, double theta);
// The cone barrier's pair of updates for index a (1811 until that barrier exists).
int bar_update_factor_pair(Environment *env, BarrierWorkspace *ws, int32_t a);
// (I + lower(w·βᵀ)) z = y and its transpose, in place over the update's positions.
void bar_apply_update_forward(int64_t count, const int32_t *positions, const double *w, const double *beta,
                              double *y, WorkCounter *counter);
void bar_apply_update_backward(int64_t count, const int32_t *positions, const double *w, const double *beta,
                               double *y, WorkCounter *counter);
// Every held update, in order (forward) or in reverse order (backward).
void bar_apply_updates_forward(const SupernodalFactor *factor, double *y, WorkCounter *counter);
void bar_apply_updates_backward(const SupernodalFactor *factor, double *y, WorkCounter *counter);
