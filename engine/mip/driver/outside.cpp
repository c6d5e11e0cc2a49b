// outside: publishing the figures of an outside tree search in the problem's
// MIP object and asking the informational callbacks on its behalf.
#include "mip/driver/outside.h"

#include <algorithm>

#include "mip/node/callback_invoke.h"
#include "mip/records/best_bound.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

// Follows problem, holder and MIP object in turn and returns at the first null. The counts are
// clamped at 0, so a caller's -1 is stored as 0, while the bound is stored as given.
void mip_publish_outside_progress(Environment *env, vrnlp *lp, double best_bound, int64_t nodes,
                                  int64_t iterations, int64_t nodes_left) {
  (void)env;
  MipHolder *holder = lp ? lp->mip : nullptr;
  MipObject *mip = holder ? holder->mip_object : nullptr;
  if (!mip) return;
  if (mip->best_bound) mip->best_bound->shared_value = best_bound;
  mip->counters[0] = std::max<int64_t>(nodes, 0);
  mip->counters[4] = std::max<int64_t>(iterations, 0);
  // Cleared because the total just stored in counter 4 covers the whole search; an amount left
  // from before would otherwise stand beside it.
  mip->counters[MIP_OTHER_ITERATIONS] = 0;
  mip->open_node_count = std::max<int64_t>(nodes_left, 0);
}

int mip_call_outside_info_callback(Environment *env, vrnlp *lp) {
  MipHolder *holder = lp ? lp->mip : nullptr;
  MipObject *mip = holder ? holder->mip_object : nullptr;
  if (!mip || !lp_info_callback_installed(env)) return 0;
  MipCallbackData data;
  // The same problem fills both problem arguments. From here the data must be released before
  // returning, whatever the callbacks answer.
  mip_init_callback_data(&data, mip, holder->search, holder, env, nullptr, lp, lp, nullptr, nullptr, 0, 0);
  const int answer = brn_call_mip_callbacks(env, &data, holder->search, 101, 1, 1);
  mip_release_callback_data(env, &data);
  return answer;
}
