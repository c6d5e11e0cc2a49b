// lpcbinfo: what the dual simplex and the crossovers tell the LP callback
// (where-from 2, 4 and 5).
#pragma once

struct Environment;
struct CallbackInfoData;

// The answerer of the dual simplex's callback record (the record's problem is
// the problem being iterated): 2 the dual objective (in phase 1 the sum of the
// dual infeasibilities), 3 the sum of the bound violations of the basic
// variables, 4 the sum of the dual infeasibilities, 6 dual feasible (phase 2),
// 7 and 20 the iteration count; the sums in the user's (unscaled) units.  1006
// without the simplex state, 1003 for any other item.  Reads the state only.
int opt_dual_callback_info(Environment *env, CallbackInfoData *data, int wherefrom, int which, void *result);

// The answerer of the crossovers' callback record: 8 primal pushes, 9 primal
// exchanges, 10 dual pushes, 11 dual exchanges, 12 the superbasic variables
// left in the running crossover's list (primal for where-from 4, dual for 5);
// 21 to 24 the four counts in 64 bits.  1006 without a solution record, 1003
// for any other item.
int opt_cross_callback_info(Environment *env, CallbackInfoData *data, int wherefrom, int which, void *result);
