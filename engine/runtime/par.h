// par: the parallel front, the engine's door into the thread team.
//
// It decides how many threads a kind of work gets and whether synchronisation is
// deterministic, runs an optimizer body on a new thread team (or inline when one
// thread is enough), starts and waits for tasks on the current team, wraps the
// team lock for environments, and attaches environments to team threads.  Every
// operation takes an Environment; its thread context says which ThreadContext it
// runs on, and an environment without one behaves as a team of one.
//
// Deterministic time across a parallel call: the body runs under a counter of its
// own (a fresh counter inline, thread 0's counter on a team); the caller's count is
// added to the environment's base work units meanwhile, and the work the body did
// is added to the caller's counter (with that counter's shift) when it returns.
#pragma once

#include <cstdint>

#include "mt/mt.h"
#include "virnolib.h"

struct Environment;

// Parameter numbers the front reads.
constexpr int PAR_PARAM_THREADS = 1067;        // VRN_PARAM_THREADS: 0 automatic
constexpr int PAR_PARAM_PARALLELMODE = 1109;   // -1 opportunistic, 0 automatic, 1 deterministic
constexpr int PAR_PARAM_CPUMASK = 1144;        // VRN_PARAM_CPUMASK
// The hidden ones by their role names (runtime/param.h): PRM_SYNC_MODE_BITS,
// PRM_SYNC_BLOCK_DISTANCE, PRM_SYNC_SLEEP_DISTANCE, PRM_MIP_THREADS, PRM_BARRIER_THREADS.

// Kinds of work for thr_get_thread_count.
constexpr int PAR_KIND_UPPER = 0;     // the larger of the thread parameter and the cores
constexpr int PAR_KIND_GENERAL = 1;   // LP and general work
constexpr int PAR_KIND_BARRIER = 2;   // barrier
constexpr int PAR_KIND_MIP = 3;       // MIP search

// ---------------------------------------------------------------------------
// Thread counts.  A = min(online processors, thread limit), at least 1; the cap C
// is the thread limit outside a team, min(idle threads + 1, limit) inside one
// (the team's size in a deterministic one), and never above a run's thread cap.

int thr_get_num_cores_api(Environment *env, int *count);   // body of VRNgetnumcores; 0
int thr_available_cores(Environment *env);                 // A
int thr_get_thread_limit(Environment *env);                // the environment's thread limit
// A cap on the thread counts of work for env and for the environments below it
// (children, clones) while it is set: cap 1 makes every count 1, as for a run
// on one thread; 0 lifts it.
void thr_set_run_thread_cap(Environment *env, int cap);
// min(C, the count of the kind); *mode (optional) receives -1 when the result is 1,
// else the parallel mode with 0 taken as 1.
int thr_get_thread_count(Environment *env, int kind, int *mode);
int thr_get_barrier_thread_count(Environment *env);
int thr_compute_team_size(Environment *env);               // 0 without an environment
bool thr_is_deterministic(Environment *env);

// ---------------------------------------------------------------------------
// Running work

// An optimizer job: the problem (kind 1 LP, 2 network, other none) and the body's data.
struct OptimizerJob {
  void *problem;    // the problem the body works on
  int32_t kind;     // 1: LP problem, 2: network problem, other: none
  void *data;       // the body's own data
};
using OptimizerBody = int (*)(Environment *env, OptimizerJob *job);

// Runs body on n threads (inline for n < 2), deterministic or not.  The body's
// status; 1002 without an environment; minus a printed team-creation status.
int thr_run_on_team(Environment *env, OptimizerJob *job, OptimizerBody body, int n, int deterministic);

// Runs body on thread 0 of a new team of n threads, the environment attached to
// it, inside a call that is already running (no optimizer-call bookkeeping: the
// caller's problem, run flags and scratch stack stay as they are).  Thread 0
// counts on from the caller's count (a counted caller's), so that counts taken
// before the team and on its threads belong to one count; its work is added
// to the caller's counter.  The body's status, or the team's creation status
// (9031, 1001, 1234, 1809, 3700).
int thr_run_on_new_team(Environment *env, OptimizerJob *job, OptimizerBody body, int n, int deterministic);

// A task: runs on a team thread with its environment attached to that thread.
using TaskFn = int (*)(Environment *env, void *data);

// Starts one task on a sub-team of `threads` threads of the current team; with
// take_part the caller is member 0, runs the task itself and waits (*team_out
// null), else *team_out receives the sub-team for thr_wait_tasks.  0, 1001, the team
// statuses, 9034 when the task run on the caller's own environment was cancelled.
int thr_start_task(Environment *env, TaskFn fn, Environment *task_env, void *data, int threads, int shift,
                   int take_part, ThreadTeam **team_out);
// One task per environment (fn(envs[i], datas[i])) started together on one
// sub-team; charges `count` units to the caller's counter.
int thr_run_task_set_env(Environment *env, TaskFn fn, Environment *const *envs, void *const *datas, int count,
                         int shift, int take_part, ThreadTeam **team_out);
void thr_wait_tasks(Environment *env, ThreadTeam *team);

// Fork-join on n threads of the current team: opportunistic hand-over with the
// default counter installed meanwhile, or deterministic hand-over.
int thr_run_on_threads(Environment *env, int n, ThrJobFn job, void *data);
int thr_run_on_threads_det(Environment *env, int n, ThrJobFn job, void *data);

// The team lock for environments (0 and no effect without a thread context).
int thr_lock_current_team(Environment *env);
void thr_unlock_current_team(Environment *env);
int thr_lock_team(Environment *env, ThreadTeam *team);
void thr_unlock_team(Environment *env, ThreadTeam *team);

// Cancel sub-teams and wait for them (nothing for count 0).
void thr_cancel_tasks(Environment *env, int count, ThreadTeam *const *teams);
int thr_cancel_tasks_status(Environment *env, int count, ThreadTeam *const *teams);

// Queries.
bool thr_current_team_deterministic(Environment *env);   // true without a context
int thr_get_team_thread_count(Environment *env);        // requested size; 1 without a context
int thr_get_active_thread_count(Environment *env);      // 1 without a context
int thr_get_idle_thread_count(Environment *env);        // 0 without a context
bool thr_team_chain_cancelled(Environment *env);        // false without a context
int thr_get_team_tag(Environment *env);                 // -1 without a context
int thr_get_thread_number(Environment *env);            // -1 without a context

void thr_suspend_env_ticks(Environment *env);
void thr_resume_env_ticks(Environment *env, uint64_t count);

// Attaching an environment to a team thread.  Entering saves the environment's
// current counter in *saved, makes ctx its thread context, installs the thread's
// counter and (hook set) calls the attach hook.  Leaving calls the detach hook
// (hook set), then, with a team, takes and releases its lock: refused (the team is
// being cancelled) installs the default counter and returns 1, otherwise the saved
// counter is reinstalled and 0 returned; the thread context is cleared.
void thr_enter_thread(Environment *env, ThreadContext *ctx, int hook, WorkCounter **saved);
int thr_leave_thread(Environment *env, ThreadTeam *team, int hook, WorkCounter *saved);

// Thread hooks of an outside language binding.  The foreign context an
// environment holds (stored by VRNEsetJNI) is read as this record; each hook, when
// set, is called with the record and five values.
using ThrThreadHook = void (*)(void *foreign_context, void *env, void *ctx, int64_t thread_number,
                               int64_t team_size, int64_t flag);
struct ThrForeignHooks {
  ThrThreadHook attach;   // a team thread starts work for an environment
  ThrThreadHook detach;   // it ends that work
};
void thr_call_attach_hook(Environment *env, void *v1, void *v2, int64_t v3, int64_t v4, int64_t v5);
void thr_call_detach_hook(Environment *env, void *v1, void *v2, int64_t v3, int64_t v4, int64_t v5);

// A spin lock on a caller's int word (for callers outside the engine).
// Lock: spins until the word changes from 0 to 1 (atomic compare-and-exchange);
// 0, or 1004 for a null word.  Unlock stores 0 atomically.
extern "C" {
VRN_API int VRNEgeneric_lock(int *word);
VRN_API void VRNEgeneric_unlock(int *word);
}
