// task_share: the thread team's share a presolve step runs its tasks on, and
// the reductions switched off for a Benders subproblem.
#pragma once

#include <cstddef>
#include <cstdint>

struct Environment;
struct WorkCounter;

struct LimitFrame;
struct PresolveTaskSync;
struct PresolveTask {
  void (*fn)(void *);      // the task
  void *data;              // its user data
};
// The per-worker state of a presolve step that runs tasks on the thread team:
// one block holding the header and its arrays.
struct PresolveTaskShare {
  int worker_count;        // workers (0 for the shared share without workers)
  int use_count;           // task batches open
  int active_count;        // tasks started in the current batch
  PresolveTask *tasks;     // [worker_count]
  WorkCounter **counters;  // [worker_count] one counter per worker
  LimitFrame *limits;      // [worker_count] copies of the environment's run-limit frame
  PresolveTaskSync *sync;  // mutex and condition variable of the share
};
// A share for n workers; for n < 2, or when anything fails, the shared
// share without workers (nothing to release).
PresolveTaskShare *pre_build_task_share(Environment *env, int n);
// Releases a share with workers (counters, lock, block) and nulls *share.
void pre_release_task_share(Environment *env, PresolveTaskShare **share);
// Opens a batch and prepares min(workers, limit) tasks: worker i gets fn with
// user_data + i * stride, its counter set to the environment's count and a
// copy of the current run-limit frame.  The number prepared (0 without workers).
int pre_start_tasks(Environment *env, PresolveTaskShare *share, void (*fn)(void *), void *user_data, size_t stride,
                    int limit);
// Closes the batch.
void pre_end_tasks(Environment *env, PresolveTaskShare *share);
// The reductions switched off for a Benders subproblem: ORs the fixed sets
// into the first and second mask word, or into one word of flags.
void pre_set_benders_reduction_bits(uint64_t *mask_pair);
void pre_set_benders_reduction_flags(uint64_t *mask);
