// driver: the primal simplex driver and its iteration.
#pragma once

#include <cstdint>

#include "simplex/shared/starting_basis.h"

struct Environment;
struct vrnlp;
struct Stopwatch;

// The primal simplex on the problem: counters carried in, the caller's
// stopwatch, the pricing rule (-1..4), the Markowitz threshold (in/out), a stop
// word, the unscaled-retry permission (in/out), the extended-precision flag and
// the crossover (or null) that turns a start of values without basis statuses
// into a basis (see SimplexCrossover).  0 with the problem's solution status
// set, or an error status.
int spx_primal_simplex(Environment *env, vrnlp *lp, int64_t iterations_in, int64_t phase1_in, int64_t third_in,
                       Stopwatch *stopwatch, int rule, double *markowitz, int stop, int *unscaled_retry,
                       int extended, SimplexCrossover crossover);
// One pricing step: the entering column or -1 with the status set.
int spx_primal_price(Environment *env, vrnlp *lp, int *entering);
// One iteration with a priced column: 0, 9003 (price again) or an error.
int spx_primal_iterate(Environment *env, vrnlp *lp, int entering);
// The pivot itself.
int spx_primal_pivot(Environment *env, vrnlp *lp, int forced, int direction, double *objective_change, double d);
// The short primal loop the dual driver runs after its own iterations.
int spx_primal_cleanup_iterations(Environment *env, vrnlp *lp, Stopwatch *stopwatch, int *stop);
