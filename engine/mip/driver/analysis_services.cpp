// analysis_services: the MIP services the analysis tools below the MIP side
// call through their table (analysis/vrnmodelasst.h): offering a solution
// found outside the search as an incumbent of the problem.
#include "analysis/vrnmodelasst.h"
#include "mip/node/offer.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/solution_pool.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The robust solution of a MIP: the problem's MIP object is prepared and x
// offered to its incumbent holder with the objective in minimization form.
int offer_incumbent(Environment *env, vrnlp *lp, const double *x, double objval) {
  int st = mip_prepare_mip_object(env, lp, 0, 0, nullptr);
  if (st) return st;
  MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
  if (!mip) return 0;
  const double sense = lp->data->objsen < 0 ? -1.0 : 1.0;
  int accepted = 0;
  return mip_offer_incumbent(mip->incumbent, env, lp, lp, mip->working_pool, 0, sense * objval, 0, 0, 0, -1, 0, x, 0,
                             0, nullptr, 0, nullptr, nullptr, 0, 0, &accepted);
}

[[maybe_unused]] const bool kAnalysisServicesInstalled = [] {
  mip_analysis_services.offer_incumbent = offer_incumbent;
  return true;
}();

}  // namespace
