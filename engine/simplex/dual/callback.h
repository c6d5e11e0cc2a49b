// callback: what the dual simplex tells its LP callback (where-from 2).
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
