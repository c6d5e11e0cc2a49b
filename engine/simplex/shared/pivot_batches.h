// pivot_batches: pivot batches of the simplex on tall, very sparse LPs.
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

// Sets the basis header's batch phase to -1 (no batch yet in this run).
void opt_reset_batch_phase(Environment *env, vrnlp *lp);
// 1 when a batch pass must stop: the LP callback asked for it (called when
// the iteration count moved past *last_count), the iteration limit is
// reached, or a termination request is pending; 0 to go on.
int opt_batch_should_stop(Environment *env, vrnlp *lp, int64_t *last_count);
// The size gate of both batches: rows / (nonzeros / (columns + 1) + 1) >= 500.
bool opt_batch_size_gate(Environment *env, vrnlp *lp);

// The dual batch on the dual simplex's records (DualState, SolutionInfo,
// basis header, row copy; pricing types 0, 1, 4 and 5): passes while a pass
// asks for another, bound flipping off in phase 1.  0 or a status (1001, a
// refactorization failure, 25 work limit, a progress-check status).
int opt_dual_pivot_batch(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
int opt_dual_pivot_batch_pass(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int *repeat);

// The primal batch on the primal simplex's current basis (tall, very sparse
// LPs; pricing rules -1, 0, 1, 3 and 4): passes while a pass asks for
// another, the row copy rebuilt and the reduced costs recomputed after them.
// 0 or a status (1001, a refactorization failure, 25 work limit).
int opt_primal_pivot_batch(Environment *env, vrnlp *lp, Stopwatch *stopwatch);
int opt_primal_pivot_batch_pass(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int *repeat);
