// task_share: the parallel task share of a presolve record and the fixed sets
// of reductions switched off for a Benders subproblem.
//
// A share holds, per worker, the task to run, a work counter of its own and a
// copy of the environment's run-limit frame, so that tasks never charge the
// environment's counter or read its frame; a mutex and a condition variable
// serve what the tasks coordinate.  The tasks themselves run on the thread
// team; the share only prepares their state.  A record without workers points
// to the shared static share, which has none: callers always find a share and
// start no task.
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "runtime/runtime.h"

struct PresolveTaskSync {
  std::mutex mutex;
  std::condition_variable cond;
};

namespace {

PresolveTaskShare sequential{};

size_t round16(size_t v) { return (v + 15) & ~static_cast<size_t>(15); }

}  // namespace

PresolveTaskShare *pre_build_task_share(Environment *env, int n) {
  if (n < 2) return &sequential;
  size_t total = 0;
  const size_t un = static_cast<size_t>(n);
  if (!mem_add_size(&total, 5, sizeof(PresolveTaskShare), size_t{1}, sizeof(PresolveTask), un,
                    sizeof(WorkCounter *), un, sizeof(LimitFrame), un, sizeof(PresolveTaskSync), size_t{1}))
    return &sequential;
  char *block = static_cast<char *>(mem_calloc(env->allocator, 1, total));
  if (!block) return &sequential;
  size_t at = round16(sizeof(PresolveTaskShare));
  PresolveTaskShare *s = reinterpret_cast<PresolveTaskShare *>(block);
  s->tasks = reinterpret_cast<PresolveTask *>(block + at);
  at += round16(sizeof(PresolveTask) * un);
  s->counters = reinterpret_cast<WorkCounter **>(block + at);
  at += round16(sizeof(WorkCounter *) * un);
  s->limits = reinterpret_cast<LimitFrame *>(block + at);
  at += round16(sizeof(LimitFrame) * un);
  s->sync = new (block + at) PresolveTaskSync();
  for (int i = 0; i < n; ++i) {
    s->counters[i] = clk_new_counter(env, env_counter(env));
    if (!s->counters[i]) {
      // Release what was made, newest first, and fall back to no workers.
      for (int k = i - 1; k >= 0; --k) clk_free_counter(env, &s->counters[k]);
      s->sync->~PresolveTaskSync();
      mem_free(env->allocator, &block);
      return &sequential;
    }
  }
  s->worker_count = n;
  s->use_count = 0;
  s->active_count = 0;
  return s;
}

void pre_release_task_share(Environment *env, PresolveTaskShare **share) {
  PresolveTaskShare *s = *share;
  *share = nullptr;
  if (!s || s == &sequential || s->worker_count < 2) return;
  for (int i = 0; i < s->worker_count; ++i) clk_free_counter(env, &s->counters[i]);
  s->sync->~PresolveTaskSync();
  void *block = s;
  mem_free(env->allocator, &block);
}

int pre_start_tasks(Environment *env, PresolveTaskShare *share, void (*fn)(void *), void *user_data, size_t stride,
                    int limit) {
  if (!share || share == &sequential || share->worker_count < 2) return 0;
  ++share->use_count;
  const int n = std::min(share->worker_count, std::max(limit, 0));
  const WorkCounter *now = env_counter(env);
  for (int i = 0; i < n; ++i) {
    share->tasks[i].fn = fn;
    share->tasks[i].data = static_cast<char *>(user_data) + static_cast<size_t>(i) * stride;
    share->counters[i]->count = now ? now->count : 0;
    env_copy_limit_frame(env, &share->limits[i]);
  }
  share->active_count = n;
  return n;
}

void pre_end_tasks(Environment *, PresolveTaskShare *share) {
  if (!share || share == &sequential || share->worker_count < 2) return;
  share->active_count = 0;
  --share->use_count;
}

void pre_set_benders_reduction_bits(uint64_t *mask_pair) {
  mask_pair[0] |= 0xdf1cb09f010f9003ull;
  mask_pair[1] |= ~static_cast<uint64_t>(0x1020);
}

void pre_set_benders_reduction_flags(uint64_t *mask) { *mask |= ~static_cast<uint64_t>(0x76ffc); }
