// dopivot: pivot batches of the simplex on tall, very sparse LPs.
//
// Right after a fresh factorization, once per phase, a batch prices every
// candidate once against that factorization, sorts the candidates by a merit
// value and then makes as many of them as it can, in that order, without
// re-pricing and without updating the factor: each pivot goes straight into
// the basis head, the statuses and the reduced costs, provided it does not
// interfere with the pivots already made (a marked basis position).  At the
// end the basis is refactored and the simplex data recomputed.  A batch that
// made at least 2000 pivots and used up its candidate list runs again.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct Stopwatch;
struct PackedVector;
struct WorkVector;

// The dual iteration's working data as the dual batch reads and writes it,
// with the iteration's own pivot-row, ratio-test, flip, refresh and log steps
// (the dual keeps this data in its own working record, not in the problem).
// Arrays by column cover the simplex column space (structural, logical,
// artificial); arrays by position cover the basis positions.
struct DualBatchWork {
  void *owner;                 // the dual iteration's record, handed to the steps below
  int phase;                   // 1 or 2 (phase 1: the working bounds are the auxiliary box)
  int unit_weights;            // the leaving-row weights stay 1 (largest infeasibility)
  double feas_tol;             // primal feasibility tolerance of the leaving rows
  double *lo, *up;             // by column: working bounds
  double *cost;                // by column: working costs (minimisation form)
  double *d;                   // by column: reduced costs
  double *xb;                  // by position: basic values
  double *w;                   // by position: dual steepest-edge weights
  int *shifts;                 // count of cost shifts made
  PackedVector *rho;           // row of B^-1 of the candidate
  WorkVector *col;             // entering column B^-1 a_q
  const double *alpha;         // by column: pivot row, over alist[0 .. *nalpha)
  const int *alist;            // columns of the pivot row
  const int *nalpha;           // their count
  // The pivot row from rho over the nonbasic, non-fixed columns.
  void (*pivot_row)(void *owner);
  // The bound-flipping ratio test for a leaving variable moving up (s = 1) or
  // down (s = -1) with infeasibility delta: the entering column, -1 none (the
  // dual is unbounded along this row, its flips are dropped), -2 unusable.
  int (*ratio_test)(void *owner, int s, double delta);
  void (*clear_pivot_row)(void *owner);
  // The bound flips of the last ratio test into the statuses and basic values.
  void (*apply_flips)(void *owner);
  // Refactor and recompute the duals, sides and basic values; 0 or a status.
  int (*refresh)(void *owner);
  // The short iteration log line.
  void (*log_line)(void *owner);
};

// Sets the basis header's batch phase to -1 (no batch yet in this run).
void opt_reset_batch_phase(Environment *env, vrnlp *lp);
// 1 when a batch pass must stop: the LP callback asked for it (called when
// the iteration count moved past *last_count), the iteration limit is
// reached, or a termination request is pending; 0 to go on.
int opt_batch_should_stop(Environment *env, vrnlp *lp, int64_t *last_count);
// The size gate of both batches: rows / (nonzeros / (columns + 1) + 1) >= 500.
bool opt_batch_size_gate(Environment *env, vrnlp *lp);

// The dual batch on the dual iteration's data: passes while a pass asks for
// another.  0 or a status (1001, a refactorization failure, 25 work limit).
int opt_dual_pivot_batch(Environment *env, vrnlp *lp, Stopwatch *stopwatch, DualBatchWork *work);
int opt_dual_pivot_batch_pass(Environment *env, vrnlp *lp, Stopwatch *stopwatch, DualBatchWork *work, int *repeat);


// The primal batch on the primal simplex's current basis (tall, very sparse
// LPs; pricing rules -1, 0, 1, 3 and 4): passes while a pass asks for
// another, the row copy rebuilt and the reduced costs recomputed after them.
// 0 or a status (1001, a refactorization failure, 25 work limit).
int opt_primal_pivot_batch(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
int opt_primal_pivot_batch_pass(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int *repeat);
