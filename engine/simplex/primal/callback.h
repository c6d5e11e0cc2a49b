// callback: what the primal simplex tells its LP callback (where-from 1).
#pragma once

struct Environment;
struct CallbackInfoData;

// The answerer of the primal simplex's callback record (the record's problem is
// the problem being iterated): 1 the objective (in phase 1 the sum of the
// infeasibilities), 3 the sum of the primal infeasibilities, 4 the sum of the
// dual infeasibilities of the nonbasic variables, 5 primal feasible (phase 2),
// 7 and 20 the iteration count; both sums in the user's (unscaled) units.
// 1006 without the simplex state, 1003 for any other item.  Reads the state
// only.
int spx_primal_callback_info(Environment *env, CallbackInfoData *data, int wherefrom, int which, void *result);
