// special_tasks: the special heuristic tasks of the search (see special_tasks.h).
#include "mip/heur/special_tasks.h"

#include <atomic>

#include "mip/heur/common.h"
#include "mip/heur/dispatch.h"
#include "mip/heur/node_submip.h"
#include "mip/heur/submip.h"
#include "mip/records/incumbent.h"
#include "mip/records/search_record.h"
#include "mip/records/object.h"
#include "runtime/runtime.h"

namespace {

// Stored with release order and read with acquire order, so a search thread that sees a new hook
// also sees what the installing thread wrote before it. Null, the initial value, means that nobody
// is told.
std::atomic<HeurSpecialTaskHook> g_hook{nullptr};

void announce(const Environment *env, int task) {
  if (HeurSpecialTaskHook hook = g_hook.load(std::memory_order_acquire)) {
    const Environment *owner = brn_clone_parent(env);
    hook(owner ? owner : env, task);
  }
}

// One heuristic of the dispatcher at the node, within the budget the
// dispatcher gives it.
int run_by_id(Environment *env, int id, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *holder,
              MipCallbackData *callback, MipNode *node, int *found, double *objective) {
  return heur_run_heuristic(env, mip->heuristic_stats, id, mip, problem, nullptr, node_lp, holder, callback, node,
                            nullptr, 0, 1, 1, 0, found, objective, -1);
}

}  // namespace

void heur_set_special_task_hook(HeurSpecialTaskHook hook) { g_hook.store(hook, std::memory_order_release); }

int heur_run_first_special_task(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *holder,
                                MipCallbackData *callback, MipNode *node, int *found, double *objective) {
  // The announcement comes before the checks below, so the hook also hears of a task that then
  // returns without doing anything.
  announce(env, 1);
  *found = 0;
  *objective = 1e75;
  if (!mip || !mip->incumbent || !holder || !holder->search) return 0;
  // The whole problem with a zero objective as a sub-MIP (the pump on in it),
  // its point completed on the node LP; the node LP is put back afterwards.
  auto incumbent_value = [&]() {
    return mip_incumbent_exists(mip->incumbent, nullptr) ? mip_incumbent_objective(mip->incumbent) : 1e75;
  };
  // This is 1e75 when there is no incumbent, so a first solution of value 12 passes the test 12 <
  // 1e75 further down.
  const double before = incumbent_value();
  int st = 0;
  {
    // finish takes the task's status and returns the one to go on with, so it is called after a
    // failed sub-MIP too.
    HeurNodeGuard guard(env, mip, problem, node_lp, holder, callback);
    st = guard.status();
    if (!st) st = heur_tree_feasibility_submip(env, problem, holder, mip, holder->search, node_lp, callback, node, 0, 0);
    st = guard.finish(st);
  }
  if (st) return st;
  // heur_tree_feasibility_submip hands no result back, because it passes null for found and
  // objective; the incumbent before and after is the evidence of success.
  if (incumbent_value() < before) {
    *found = 1;
    *objective = incumbent_value();
    // The sub-MIP routine returns just 0 or VRNERR_NO_MEMORY, so a stop that the new incumbent
    // causes, such as a reached solution limit, has to be asked for here.
    st = heur_check_termination(env, problem, mip, holder->search->solution_limit);
  }
  return st;
}

int heur_run_second_special_task(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *holder,
                                 MipCallbackData *callback, MipNode *node, int *found, double *objective) {
  announce(env, 2);
  return run_by_id(env, 34, problem, node_lp, mip, holder, callback, node, found, objective);
}

int heur_run_third_special_task(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *holder,
                                MipCallbackData *callback, MipNode *node, int *found, double *objective) {
  announce(env, 3);
  *found = 0;
  *objective = 1e75;
  if (!mip || !mip->incumbent) return 0;
  return heur_node_submip_solve(mip_get_cutoff(env, mip->incumbent), env, mip, problem, node_lp, holder, callback,
                                node, found, objective, 2, 0);
}
