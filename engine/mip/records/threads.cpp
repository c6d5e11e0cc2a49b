// threads: the thread counts of the MIP search and the parallel root (see
// threads.h).
#include "mip/records/threads.h"

#include <algorithm>

#include "gc/gc.h"
#include "lpopt/lpopt.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The sub-MIP worker's search registered on this thread; empty elsewhere.
struct SubmipAllowance {
  Environment *env;
  int thread_limit;
};
thread_local SubmipAllowance t_submip_allowance{nullptr, 0};

}  // namespace

void mip_set_submip_search_allowance(Environment *env, int thread_limit) {
  t_submip_allowance = SubmipAllowance{env, env ? thread_limit : 0};
}

int mip_root_submip_search_threads(Environment *env) {
  const SubmipAllowance &a = t_submip_allowance;
  if (!a.env || !env || a.env != env || !env->thread_context) return 0;
  return std::min(thr_get_team_thread_count(env), std::max(a.thread_limit, 1));
}

int mip_search_thread_count(Environment *env, vrnlp *lp, int *mode) {
  if (mode) *mode = -1;
  // Only the outermost search: not a sub-MIP of a child environment, not a
  // search inside a thread team; except the parallel root's sub-MIP worker,
  // whose search runs on the team it was started on.
  const int nested = env->parent || env->thread_context ? mip_root_submip_search_threads(env) : 0;
  if ((env->parent || env->thread_context) && nested < 2) return 1;
  // Workers branch on special ordered sets, enforce indicators and check
  // lazy constraints as this thread does, each with its copy of the user cuts
  // and lazy constraints; general constraints reach the search reformulated
  // (as rows, sets and indicators), a store not yet reformulated keeps it here.
  // Quadratic constraints are searched on the workers too: each has its own
  // node LP with its node QCP, cuts its cones into its own cut slot and checks
  // and repairs its candidates on its own copies.
  const GcStore *g = gc_store_of(lp);
  if ((g && !g->reformulated) || lp->qp) return 1;
  // Gathering solutions for the pool (populate's holding and no incumbent
  // pruning) stays on this thread: the workers' pools are not merged back.
  if (env->mip_params->pool_hold || !env->mip_params->incumbent_reductions) return 1;
  if (nested >= 2) {
    if (mode) *mode = thr_current_team_deterministic(env) ? 1 : -1;
    return nested;
  }
  // MIP callbacks run on the workers under the search's callback lock; with
  // one installed the thread count is 1 unless the threads parameter says
  // otherwise (thr_get_thread_count).
  int pm = 1;
  const int n = thr_get_thread_count(env, PAR_KIND_MIP, &pm);
  if (n < 2) return 1;
  if (mode) *mode = pm == -1 ? -1 : 1;
  return n;
}

int mip_threads_beside_caller(Environment *env) {
  if (!env || !env->thread_context) return 0;
  // The members of a deterministic team that are idle at this moment are
  // those whose earlier tasks happen to have reported back: the size of the
  // team is the count that repeats.
  if (thr_current_team_deterministic(env)) return std::max(thr_get_team_thread_count(env) - 1, 0);
  return thr_get_idle_thread_count(env);
}

int mip_aux_root_thread_count(Environment *env, vrnlp *problem, int kind, int flag) {
  const int a = env->mip_params->auxrootthreads;
  const int i = mip_threads_beside_caller(env);
  if (a > 0) return std::min(a, i);
  if (a < 0 || i == 0) return 0;
  int n = i;
  const bool qcp = problem && lp_is_qcp(problem);
  if (kind == 4 || (kind == 0 && qcp)) {
    int32_t b = 0;
    prm_get_int(env, 3016, &b);
    n = b == 0 ? 1 : std::max(1, i - b + 1);
  } else if (kind == 6 || (kind == 0 && flag)) {
    const int t = problem ? opt_split_threads_for(env, problem, i + 1, nullptr) : i + 1;
    n = std::max(1, i - t + 1) + t / 8;
  }
  return std::min(n, i);
}
