// kept_norms: the dual steepest-edge norms kept beyond one run.
//
// The norms a dual run leaves in its pricing record and those stored with the
// problem's start are dropped together by VRNkilldnorms, so that the next dual
// start computes them anew.
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/dual/pricing.h"
#include "simplex/dual/driver.h"

int spx_kill_dual_norms(Environment *env, vrnlp *lp) {
  if (!lp_is_single_problem(lp)) return 1023;
  if (lp->dual_state && lp->dual_state->dual_norms) lp->dual_state->dual_norms->norms_valid = 0;
  StartRecord *sr = lp->start;
  if (sr && sr->ndnorm > 0) {
    mem_free(env->allocator, reinterpret_cast<void **>(&sr->dnorm));
    mem_free(env->allocator, reinterpret_cast<void **>(&sr->dnorm_head));
    sr->ndnorm = 0;
  }
  return 0;
}
