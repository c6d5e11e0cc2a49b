// installed: a solution found outside the search made the problem's
// incumbent (see results.h).
#include "mip/driver/results.h"
#include "mip/node/offer.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// Offers a point found outside the search to the incumbent holder of the problem's MIP object; the
// first entry prepares that object on every call, the second only where the problem holds none.
int mip_install_solution(Environment *env, vrnlp *lp, const double *x, double objective) {
  int st = mip_prepare_mip_object(env, lp, 0, 0, nullptr);
  if (st) return st;
  MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
  if (!mip) return VRNERR_NULL_POINTER;
  const double sense = lp->data->objsen < 0 ? -1.0 : 1.0;
  int accepted = 0;
  return mip_offer_incumbent(mip->incumbent, env, lp, lp, mip->working_pool, 0, sense * objective, 0, 0, 0, -1, 0, x,
                             0, 0, nullptr, 0, nullptr, nullptr, 0, 0, &accepted);
}

// accepted may be null; the flag is cleared first, so a return before the offer leaves it 0.
int mip_offer_outside_incumbent(Environment *env, vrnlp *lp, const double *x, double objective, int *accepted) {
  int dummy = 0;
  int *acc = accepted ? accepted : &dummy;
  *acc = 0;
  // Missing MIP data is set up first because the next test reads through lp->mip; a failure here
  // skips that test.
  int st = lp->mip ? 0 : mip_reset_problem_mip_data(env, lp);
  // An object the problem holds keeps its incumbent: a worse offer is refused.
  if (!st && !lp->mip->mip_object) st = mip_prepare_mip_object(env, lp, 1, 1, nullptr);
  if (st) return st;
  MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
  if (!mip) return VRNERR_NULL_POINTER;
  // The holder compares in minimisation form: a maximisation objective of 10 is offered as -10.
  const double sense = lp->data->objsen < 0 ? -1.0 : 1.0;
  return mip_offer_incumbent(mip->incumbent, env, lp, lp, mip->working_pool, 0, sense * objective, 0, 0, 0, -1, 0, x,
                             0, 0, nullptr, 0, nullptr, nullptr, 0, 0, acc);
}
