// special_tasks: the special heuristic tasks of the search (see special_tasks.h).
#include "mip/heur/special_tasks.h"

#include <atomic>

#include "mip/heur/dispatch.h"
#include "mip/heur/node_submip.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"

namespace {

std::atomic<HeurSpecialTaskHook> g_hook{nullptr};

void announce(int task) {
  if (HeurSpecialTaskHook hook = g_hook.load(std::memory_order_acquire)) hook(task);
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
  announce(1);
  return run_by_id(env, 10, problem, node_lp, mip, holder, callback, node, found, objective);
}

int heur_run_second_special_task(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *holder,
                                 MipCallbackData *callback, MipNode *node, int *found, double *objective) {
  announce(2);
  return run_by_id(env, 34, problem, node_lp, mip, holder, callback, node, found, objective);
}

int heur_run_third_special_task(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipHolder *holder,
                                MipCallbackData *callback, MipNode *node, int *found, double *objective) {
  announce(3);
  *found = 0;
  *objective = 1e75;
  if (!mip || !mip->incumbent) return 0;
  return heur_node_submip_solve(mip_get_cutoff(env, mip->incumbent), env, mip, problem, node_lp, holder, callback,
                                node, found, objective, 2, 0);
}
