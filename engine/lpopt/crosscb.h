// crosscb: what the crossovers tell the LP callback (where-from 4 and 5).
#pragma once

struct Environment;
struct CallbackInfoData;

// The answerer of the crossovers' callback record: 8 primal pushes, 9 primal
// exchanges, 10 dual pushes, 11 dual exchanges, 12 the superbasic variables
// left in the running crossover's list (primal for where-from 4, dual for 5);
// 21 to 24 the four counts in 64 bits.  1006 without a solution record, 1003
// for any other item.
int opt_cross_callback_info(Environment *env, CallbackInfoData *data, int wherefrom, int which, void *result);
