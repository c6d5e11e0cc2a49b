// sifting: the sifting optimizer for LPs with many more columns than rows.
//
// A working problem keeps all rows of the sifted problem but only a subset of
// its columns (the working set) plus one artificial column per row; every
// column outside the working set is held at a bound (or at zero when free)
// and its contribution is moved into the working right-hand sides.  The
// working problem is solved with an ordinary LP method, the outside columns
// are priced with the working duals, attractive ones enter and useless ones
// leave, until nothing prices out.  A feasibility phase on the artificial
// columns comes first when the working problem is infeasible.  The working
// problem grows and shrinks by columns: it is never rebuilt.
//
// The state of a run stays on the problem (its sifting link) for the next
// call, which then starts from the kept working problem when
// VRN_PARAM_ADVIND is on; every change of the model and every other
// optimizer's run on the problem releases it.  While a run is under way the
// state is off the problem, so that the run's own changes (the bound of the
// dense-objective-column tightening, the final simplex) leave it alone.
//
// Presolve runs first unless a start of the problem itself is to be used;
// the presolved problem is sifted and its basis carried back as the start of
// the run on the problem.  A presolve record that may be kept (or one whose
// run did not finish) stays on the problem: a later call with the advanced
// start on sifts the kept presolved problem again from its own start while
// the presolve parameters still match, instead of presolving afresh.  The
// record is off the problem while the problem itself is sifted.
//
// Every step charges the work counter by the counts it visits, and the
// sifting steps themselves are charged, so a repeated run gives identical
// ticks.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct Stopwatch;
struct SiftState;
struct WorkCounter;

// The pricing callback: (environment, state, reserved 0, data) -> status.
using SiftPricing = int (*)(Environment *env, SiftState *state, int reserved, void *data);

// Stall counting and bound perturbation of the working problem (siftpert).
struct SiftPerturbation {
  SiftState *owner;
  int64_t stall_limit;
  double magnitude;
  int64_t stall_count;
  int last_phase;
  double last_value;
};

struct SiftState {
  vrnlp *problem;        // the sifted problem (not owned)
  vrnlp *work;           // the working problem (owned)
  int scale_mode;        // VRN_PARAM_SCAIND when the pass began
  int protected_count;   // working positions below it are never deleted by pricing
  int work_count;        // columns of the working problem, artificial columns included
  int map_capacity;      // length of the maps
  int *origin;           // per working position: problem column, or -1-k for row k's artificial
  int *position;         // per problem column: working position or -1
  int *outside_status;   // per problem column: 0 at lower, 1 in the set, 2 at upper, 3 free at zero
  SiftPerturbation perturbation;
  double *pert_lower, *pert_upper;  // perturbed bounds (one block) while a perturbation is in force
  SiftPricing pricing;
  void *pricing_data;
  double shift_magnitude;   // right-hand-side shift magnitude since the last full reset
  double objective_offset;  // objective contribution of the outside columns
  int saved_crossover;
  int method;               // LP method of the working solves; -1 stops the pass
  int phase;                // 0 before the first solve, 1 feasibility, 2 optimality
  int64_t phase1_iterations, iterations, simplex_iterations, simplex_extra_count, simplex_phase1_iterations;
  int changed, added, deleted;
  int tightened_column;
  double saved_lower, saved_upper;
  int start_kind;  // 0 none, 1 start values, 2 basis
  int result;      // 0 optimal, 1 infeasible, 2 unbounded, 3 stopped, 4 solved directly
  // The sifted problem read once: sizes, costs, bounds, rows and the columns.
  int n, m, objsen;
  double *obj, *lb, *ub, *rhs, *rng, *work_rhs;
  char *sense;
  int64_t *cbeg;
  int *cind;
  double *cval;
  unsigned char *mark;  // scratch per problem column (duplicate checks)
  int64_t *row_begin;  // row-wise pattern of the matrix (built on demand): row i at row_begin[i] .. row_begin[i + 1]
  int *row_columns;    // column indices of the row-wise pattern
};

// The sifting optimizer on a problem: 0 with the problem's solution status
// set, or a status.  The caller's stopwatch may be absent or not started.
int opt_sift_optimize(Environment *env, vrnlp *lp, Stopwatch *stopwatch);

// State and working problem.
SiftState *opt_sift_create_state(Environment *env, vrnlp *lp, int start_kind, int *status);
void opt_sift_free_state(Environment *env, SiftState **state);
void opt_free_sifting_state(Environment *env, vrnlp *lp);
int opt_sift_reset_rhs(Environment *env, SiftState *s);
// Entries: problem columns or -1-k for row k's artificial column.  Entries out
// of range, already in the working set or listed twice are refused (1200).
int opt_sift_add_columns(Environment *env, SiftState *s, const int *entries, int count);
// Problem columns at working positions from protected_count on; others are refused (1200).
int opt_sift_delete_columns(Environment *env, SiftState *s, const int *cols, int count);
int opt_sift_restore_work(Environment *env, SiftState *s);
double opt_sift_objective(Environment *env, SiftState *s, int *status);

// Start, phases and solution transfer.
int opt_sift_initial_set(Environment *env, SiftState *s);
int opt_sift_enter_phase1(Environment *env, SiftState *s);
int opt_sift_enter_phase2(Environment *env, SiftState *s);
int opt_sift_store_solution(Environment *env, SiftState *s);
// Whether the point x satisfies every row within t: 'L' r <= b + t, 'G'
// r >= b - t, 'E' |r - b| <= t, 'R' within the range widened by t.  The work
// is charged to the counter when one is given.
bool opt_sift_rows_hold(const SiftState *s, const double *x, double t, WorkCounter *counter = nullptr);
// A problem whose only objective coefficient sits on a column with more than
// half the rows as nonzeros, and whose zero-nearest point satisfies every
// row, first runs with that column's bound tightened to the point's value
// (0.001 further when room is left); the bounds come back after the pass.
int opt_sift_tighten_dense_column(Environment *env, SiftState *s);

int opt_sift_solve(Environment *env, SiftState *s);
int opt_sift_price_and_solve(Environment *env, SiftState *s);
int opt_sift_solve_work(Environment *env, SiftState *s);
// The row-wise pattern of the sifted problem's matrix, built once (1001 when out of memory).
int opt_sift_build_row_copy(Environment *env, SiftState *s);

// Perturbation.
void opt_siftpert_init(Environment *env, SiftPerturbation *p, SiftState *s);
int opt_siftpert_track(Environment *env, SiftPerturbation *p);
int opt_siftpert_start(Environment *env, SiftPerturbation *p);
void opt_siftpert_new_bounds(Environment *env, SiftPerturbation *p, int count, const int *entries, double *lower,
                             double *upper);
int opt_siftpert_remove(Environment *env, SiftPerturbation *p);
void opt_siftpert_free(Environment *env, SiftPerturbation *p);
bool opt_siftpert_active(const SiftPerturbation *p);

// Sifting counts stored in the problem's SolutionInfo by the last sifting run
// (0 and *status 1217 without one).
int64_t opt_sift_iteration_count(Environment *env, vrnlp *lp, int *status);
int64_t opt_sift_phase1_count(Environment *env, vrnlp *lp);
