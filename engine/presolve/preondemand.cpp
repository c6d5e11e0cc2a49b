// preondemand: presolve run on the caller's request, without an optimization.
// The record it leaves stays on the problem (the presolved problem, its maps
// and the crush operations stay available) until VRNfreepresolve, a model
// change or the problem's end.
#include "presolve/preadv.h"
#include "presolve/preint.h"
#include "presolve/presolve.h"
#include "problem/cache.h"
#include "problem/load.h"
#include "runtime/env.h"

int pre_presolve_problem(Environment *env, vrnlp *lp, int method) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // Presolve reads the problem's own (unscaled) data.
  lp_unscale_temporarily(env, lp);
  st = pre_run_presolve(env, lp, method);
  if (!st && lp->presolve) lp->presolve->keep_state = 1;
  return st;
}
