// par: the parallel front: thread counts, running optimizer bodies on a thread
// team or inline, tasks on sub-teams, fork-join for environments, the team lock for
// environments and the attachment of environments to team threads.
//
// Deterministic time continues across a parallel call: while the body runs under
// a counter of its own, the caller's count is added to the environment's base work
// units (so that absolute deterministic time stays right), and afterwards the work
// the body charged (its counter's count after minus before) is added to the
// caller's counter with that counter's shift and the base units are taken back.
#include "runtime/par.h"

#include <pthread.h>
#include <sched.h>

#include "runtime/callback.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/envlimits.h"
#include "runtime/intstatus.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "runtime/waitword.h"
#include "runtime/param.h"

namespace {

constexpr int kErrNoMemory = 1001;
constexpr int kErrNoEnvironment = 1002;
constexpr int kErrNullPointer = 1004;

// An int parameter, or `fallback` when it cannot be read.
int32_t int_param(Environment *env, int number, int32_t fallback) {
  int32_t v = fallback;
  if (prm_get_int(env, number, &v) != 0) return fallback;
  return v;
}

// The processors the process may use (the affinity mask capped by a CPU quota).
int usable_processors(Environment *env) {
  const ProcessorInfo *pi = env && env->processor_info ? env->processor_info : thr_cpu_config();
  return pi->usable < 1 ? 1 : pi->usable;
}

// The thread limit, at least 1.
int limit_of(Environment *env) { return env->thread_limit < 1 ? 1 : env->thread_limit; }

// The cap C: the limit outside a team, min(idle threads + 1, limit) inside an
// opportunistic one, min(team size, limit) inside a deterministic one.  How
// many members of a deterministic team are idle at a given moment depends on
// when the other tasks of the team started or ended in wall time, so a count
// that sizes work (how many pieces, whether to race) would repeat the load of
// the machine; the team's size is fixed when the team is made.
// A run's thread cap set on the environment or on one above it (a search
// that works its tree on one thread before it hands it to its workers) lowers
// it further.
int thread_cap(Environment *env) {
  int l = limit_of(env);
  for (const Environment *e = env; e; e = e->parent)
    if (e->run_thread_cap > 0 && e->run_thread_cap < l) l = e->run_thread_cap;
  if (!env->thread_context) return l;
  const ThreadTeam *team = thr_get_current_team(env->thread_context);
  int c = thr_team_is_deterministic(team) ? thr_team_size(team) : thr_idle_count(team) + 1;
  if (c > l) c = l;
  return c < 1 ? 1 : c;
}

// Whether a callback that keeps the MIP search on one thread is installed: the LP
// callback, the network callback or one of the ten MIP callback functions (the
// general MIP, branch, branch-without-solution, lazy-constraint, user-cut,
// heuristic, incumbent, solve, delete-node and node callbacks).  The
// informational callback and the search's own progress hook only observe: they
// leave the thread count, and with it the search, as it is without them.
bool callbacks_installed(Environment *env) {
  if (env->lp_params && env->lp_params->callbacks.lp.func) return true;
  if (env->net_params && env->net_params->callbacks.net.func) return true;
  if (env->mip_params) {
    const MipCallbackSlots &m = env->mip_params->callbacks;
    const CallbackFn fns[8] = {m.mip, m.branch, m.branch_nosoln, m.lazy, m.usercut, m.heuristic, m.incumbent, m.solve};
    for (CallbackFn f : fns)
      if (f) return true;
    if (m.deletenode.called || m.node.called) return true;
  }
  return false;
}

inline uint64_t load_count(const WorkCounter *c) { return thr_count_load(c); }

// The synchronisation settings and the CPU mask of new teams.
void team_settings(Environment *env, ThrSyncSettings *settings, char *mask) {
  settings->mode = int_param(env, PRM_SYNC_MODE_BITS, 5);
  settings->block_distance = int_param(env, PRM_SYNC_BLOCK_DISTANCE, 100000);
  settings->sleep_distance = int_param(env, PRM_SYNC_SLEEP_DISTANCE, 100000);
  if (prm_get_str(env, PAR_PARAM_CPUMASK, mask) != 0) {
    mask[0] = 'a';
    mask[1] = 'u';
    mask[2] = 't';
    mask[3] = 'o';
    mask[4] = '\0';
  }
}

// Adds `units` of work to a counter with the counter's shift.
void add_work(WorkCounter *c, uint64_t units) {
  thr_count_store(c, load_count(c) + (units << (c->shift & 63)));
}

// The limit frames of an environment count work in the units of the counter
// that was current when they opened; a team body (or a one-thread body on a
// fresh counter) charges another, which starts near 0.  This moves every
// frame of env onto the other counter: count `from` of the old one is count
// `to` of the new, so that the stop poll meets the deterministic deadline
// where the old counter would have, and not later by the work done before.
void move_limit_frames(Environment *env, uint64_t from, uint64_t to) {
  if (from == to) return;
  const int64_t delta = static_cast<int64_t>(to) - static_cast<int64_t>(from);
  for (LimitFrame *f = env->limit_frame; f; f = f->enclosing) {
    const uint64_t d = f->work_deadline;
    if (d != UINT64_MAX) {
      if (d <= from) f->work_deadline = to;   // already reached
      else if (d - from >= UINT64_MAX - to) f->work_deadline = UINT64_MAX - 1;
      else f->work_deadline = d - from + to;
    }
    f->start_units += delta;
    f->last_units += delta;
    f->next_check += delta;
  }
}

// What thread 0 of a new team runs for thr_run_on_team and thr_run_on_new_team.
struct TeamJobRecord {
  Environment *env;      // the environment of the call
  OptimizerJob *job;     // the optimizer job
  OptimizerBody body;    // the body to run
  pthread_t starter;     // the thread that started the team
  int status;            // the body's status
  int ran;               // 1 once the body has run
  int continues;         // 1: thread 0 counts on from the caller's count (a team inside a run)
};

void thr_run_team_job(ThreadContext *ctx, void *data, int) {
  auto *rec = static_cast<TeamJobRecord *>(data);
  Environment *env = rec->env;
  ThreadContext *prev_ctx = env->thread_context;
  WorkCounter *prev = env->counters->current;
  WorkCounter *mine = thr_get_thread_counter(ctx);
  env->thread_context = ctx;
  env->counters->current = mine;
  bool starter = pthread_equal(pthread_self(), rec->starter) != 0;
  if (!starter) thr_call_attach_hook(env, env, ctx, thr_thread_number(ctx), 0, 0);
  uint64_t prev_count = load_count(prev);
  // A team inside a run counts on from the caller's count, as a task handed
  // on the caller's own team would: a count taken before the team (a stamp of
  // the run) and one taken on its threads then measure the work between them.
  // Thread 0 is the team's only member in the ordering yet, so moving its
  // count up holds no one back.  An outermost run's team starts anew and the
  // caller's count goes into the base meanwhile.
  const bool continues = rec->continues && !clk_is_uncounted(prev) && prev_count != THR_COUNT_IDLE &&
                         prev->shift == 0 && load_count(mine) <= prev_count;
  if (continues) thr_count_store(mine, prev_count);
  const int64_t based = continues ? 0 : static_cast<int64_t>(prev_count);
  env->base_work_units += based;
  uint64_t before = load_count(mine);
  move_limit_frames(env, prev_count, before);
  rec->status = rec->body(env, rec->job);
  rec->ran = 1;
  const uint64_t end = load_count(mine);
  add_work(prev, end - before);
  move_limit_frames(env, end, load_count(prev));
  env->base_work_units -= based;
  if (!starter) thr_call_detach_hook(env, env, ctx, thr_thread_number(ctx), 0, 0);
  env->counters->current = prev;
  env->thread_context = prev_ctx;
}

// One started task.
struct TaskRecord {
  TaskFn fn;                // the task function
  Environment *env;         // the task's environment
  void *data;               // the task's data
  pthread_t starter;        // the thread that started it
  ThreadTeam *from_team;    // the team it was started from
  int *cancel_flag;         // set when the task was cancelled (the starter's own task only)
  int result;               // the task's status
  int64_t base_units;       // the starting environment's base work units
  Allocator *allocator;     // allocator of this record
};

// The task runner on a team thread.  The task counts on the thread's counter,
// which the hand-over started at the starting thread's count, so the task's
// environment reads its deterministic time on the starting environment's base
// while the task runs (a task environment made before the team began holds an
// older base); its own base is put back afterwards.
void thr_run_task(ThreadContext *ctx, void *data, int) {
  auto *t = static_cast<TaskRecord *>(data);
  Environment *e = t->env;
  ThreadContext *prev_ctx = e->thread_context;
  WorkCounter *saved = e->counters->current;
  const int64_t saved_base = e->base_work_units;
  e->thread_context = ctx;
  e->counters->current = thr_get_thread_counter(ctx);
  e->base_work_units = t->base_units;
  bool starter = pthread_equal(pthread_self(), t->starter) != 0;
  if (!starter) thr_call_attach_hook(e, e, ctx, thr_thread_number(ctx), 0, 0);
  env_add_run_depth(e, 1);
  t->result = t->fn(e, t->data);
  env_add_run_depth(e, -1);
  e->base_work_units = saved_base;
  if (!starter) thr_call_detach_hook(e, e, ctx, thr_thread_number(ctx), 0, 0);
  e->counters->current = saved;
  if (t->from_team) {
    if (thr_lock_team_of(ctx, t->from_team) != 0) {
      e->counters->current = clk_get_default_counter();
      if (t->cancel_flag) *t->cancel_flag = 1;
    } else {
      thr_unlock_team_ctx(ctx, t->from_team);
    }
  }
  e->thread_context = prev_ctx;
  Allocator *a = t->allocator;
  mem_free(a, &t);
}

TaskRecord *new_task_record(Environment *env, TaskFn fn, Environment *task_env, void *data) {
  auto *t = static_cast<TaskRecord *>(mem_calloc(env->allocator, 1, sizeof(TaskRecord)));
  if (!t) return nullptr;
  t->fn = fn;
  t->env = task_env ? task_env : env;
  t->data = data;
  t->starter = pthread_self();
  t->from_team = thr_get_current_team(env->thread_context);
  t->base_units = env->base_work_units;
  t->allocator = env->allocator;
  return t;
}

// A task run where there is no team: the caller is a team of one.
int run_task_inline(Environment *env, TaskFn fn, Environment *task_env, void *data) {
  Environment *e = task_env ? task_env : env;
  env_add_run_depth(e, 1);
  fn(e, data);
  env_add_run_depth(e, -1);
  return 0;
}

const ThrForeignHooks *hooks_of(Environment *env) {
  return env ? static_cast<const ThrForeignHooks *>(env->foreign_context) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Thread counts

int thr_get_num_cores_api(Environment *env, int *count) {
  if (count) *count = usable_processors(env);
  return 0;
}

int thr_available_cores(Environment *env) {
  int p = usable_processors(env);
  if (!env) return p;
  int l = limit_of(env);
  return p < l ? p : l;
}

int thr_get_thread_limit(Environment *env) { return env ? env->thread_limit : 0; }

void thr_set_run_thread_cap(Environment *env, int cap) {
  if (env) env->run_thread_cap = cap > 0 ? cap : 0;
}

int thr_get_thread_count(Environment *env, int kind, int *mode) {
  if (!env) {
    if (mode) *mode = -1;
    return 1;
  }
  int a = thr_available_cores(env);
  int auto_count = a < 32 ? a : 32;
  int threads = int_param(env, PAR_PARAM_THREADS, 0);
  int count;
  switch (kind) {
    case PAR_KIND_UPPER:
      count = threads > a ? threads : a;
      break;
    case PAR_KIND_GENERAL:
      count = threads ? threads : auto_count;
      break;
    case PAR_KIND_BARRIER: {
      int bar = int_param(env, PRM_BARRIER_THREADS, 0);
      count = bar ? bar : (threads ? threads : auto_count);
      break;
    }
    case PAR_KIND_MIP: {
      int mip = int_param(env, PRM_MIP_THREADS, 0);
      if (mip) count = mip;
      else if (threads) count = threads;
      else if (callbacks_installed(env)) count = 1;
      else count = auto_count;
      break;
    }
    default:
      count = 1;
      break;
  }
  int cap = thread_cap(env);
  int result = count < cap ? count : cap;
  if (result < 1) result = 1;
  if (mode) {
    if (result == 1) {
      *mode = -1;
    } else {
      int pm = int_param(env, PAR_PARAM_PARALLELMODE, 0);
      *mode = pm == 0 ? 1 : pm;
    }
  }
  return result;
}

int thr_get_barrier_thread_count(Environment *env) { return thr_get_thread_count(env, PAR_KIND_BARRIER, nullptr); }

int thr_compute_team_size(Environment *env) {
  if (!env) return 0;
  int n = thr_get_thread_count(env, PAR_KIND_GENERAL, nullptr);
  int m = thr_get_thread_count(env, PAR_KIND_MIP, nullptr);
  int b = thr_get_thread_count(env, PAR_KIND_BARRIER, nullptr);
  if (m > n) n = m;
  if (b > n) n = b;
  return n;
}

bool thr_is_deterministic(Environment *env) {
  if (!env) return false;
  int a = thr_available_cores(env);
  int threads = int_param(env, PAR_PARAM_THREADS, 0);
  int upper = threads > a ? threads : a;
  int l = limit_of(env);
  int n = l < upper ? l : upper;
  return n > 1 && int_param(env, PAR_PARAM_PARALLELMODE, 0) != -1;
}

// ---------------------------------------------------------------------------
// Running an optimizer body

int thr_run_on_team(Environment *env, OptimizerJob *job, OptimizerBody body, int n, int deterministic) {
  if (!env) return kErrNoEnvironment;
  void *prev_problem = env->running_problem;
  void *prev_network = env->running_network;
  if (job && job->kind == 1) env->running_problem = job->problem;
  else if (job && job->kind == 2) env->running_network = job->problem;
  env_add_run_depth(env, 1);
  mem_take_failure_count(env->allocator);
  env->run_flags = 0;

  char mask[PRM_STR_BYTES];
  ThrSyncSettings settings;
  team_settings(env, &settings, mask);
  int status = 0;
  if (n < 2) {
    WorkCounter *fresh = clk_new_counter(env, nullptr);
    if (!fresh) {
      int st = kErrNoMemory;
      err_report(env, &st);
      status = -st;
    } else {
      WorkCounter *prev = env->counters->current;
      env->counters->current = fresh;
      ThrBinding binding;
      status = thr_bind_current_thread(env->allocator, mask, env->processor_info, &binding);
      if (status == 0) {
        uint64_t prev_count = load_count(prev);
        env->base_work_units += static_cast<int64_t>(prev_count);
        move_limit_frames(env, prev_count, load_count(fresh));
        status = body(env, job);
        const uint64_t end = load_count(fresh);
        add_work(prev, end);
        move_limit_frames(env, end, load_count(prev));
        env->base_work_units -= static_cast<int64_t>(prev_count);
        int rc = thr_restore_binding(&binding);
        if (rc && status == 0) status = rc;
      }
      env->counters->current = prev;
      clk_free_counter(env, &fresh);
    }
  } else {
    TeamJobRecord rec = {env, job, body, pthread_self(), 0, 0, 0};
    int rc = thr_run_job_on_new_team(env->allocator, thr_run_team_job, &rec, n,
                                     deterministic ? THR_MODE_DETERMINISTIC : THR_MODE_OPPORTUNISTIC,
                                     env->processor_info, mask, &settings);
    if (rec.ran) {
      status = rec.status;
      if (rc && status == 0) status = rc;   // the caller's affinity could not be restored
    } else if (rc) {
      int st = rc;
      err_report(env, &st);
      status = -st;
    }
  }

  env_add_run_depth(env, -1);
  mem_clear_scratch_stack(env, env->scratch);
  if (mem_take_failure_count(env->allocator) > 0) env->run_flags |= 1;
  env->running_problem = prev_problem;
  env->running_network = prev_network;
  return status;
}

int thr_run_on_new_team(Environment *env, OptimizerJob *job, OptimizerBody body, int n, int deterministic) {
  if (!env) return kErrNoEnvironment;
  if (!body) return kErrNullPointer;
  char mask[PRM_STR_BYTES];
  ThrSyncSettings settings;
  team_settings(env, &settings, mask);
  TeamJobRecord rec = {env, job, body, pthread_self(), 0, 0, 1};
  int rc = thr_run_job_on_new_team(env->allocator, thr_run_team_job, &rec, n < 1 ? 1 : n,
                                   deterministic ? THR_MODE_DETERMINISTIC : THR_MODE_OPPORTUNISTIC,
                                   env->processor_info, mask, &settings);
  if (!rec.ran) return rc ? rc : ISTAT_NO_THREADS;
  return rec.status ? rec.status : rc;
}

// ---------------------------------------------------------------------------
// Tasks

int thr_start_task(Environment *env, TaskFn fn, Environment *task_env, void *data, int threads, int shift,
                   int take_part, ThreadTeam **team_out) {
  if (team_out) *team_out = nullptr;
  if (!env) return kErrNoEnvironment;
  if (!fn) return kErrNullPointer;
  ThreadContext *ctx = env->thread_context;
  if (!ctx) return take_part && threads <= 1 ? run_task_inline(env, fn, task_env, data) : ISTAT_NO_THREADS;
  TaskRecord *t = new_task_record(env, fn, task_env, data);
  if (!t) return kErrNoMemory;
  int cancelled = 0;
  if (take_part) t->cancel_flag = &cancelled;
  ThrTask task = {thr_run_task, t};
  ThreadTeam *sub = nullptr;
  int rc = thr_run_tasks_entry(ctx, &task, 1, threads, take_part ? THR_TASKS_TAKE_PART : 0, shift, &sub);
  if (rc) {
    mem_free(env->allocator, &t);
    return rc;
  }
  if (team_out) *team_out = sub;
  return cancelled ? ISTAT_THREAD_ABORT : 0;
}

int thr_run_task_set_env(Environment *env, TaskFn fn, Environment *const *envs, void *const *datas, int count,
                         int shift, int take_part, ThreadTeam **team_out) {
  if (team_out) *team_out = nullptr;
  if (!env) return kErrNoEnvironment;
  if (!fn || (count > 0 && !envs)) return kErrNullPointer;
  if (count < 1) return ISTAT_NO_THREADS;
  ThreadContext *ctx = env->thread_context;
  if (!ctx) {
    if (!take_part || count > 1) return ISTAT_NO_THREADS;
    return run_task_inline(env, fn, envs[0], datas ? datas[0] : nullptr);
  }
  auto *tasks = static_cast<ThrTask *>(mem_calloc(env->allocator, static_cast<size_t>(count), sizeof(ThrTask)));
  if (!tasks) return kErrNoMemory;
  int cancelled = 0;
  int rc = 0;
  for (int i = 0; i < count && rc == 0; ++i) {
    TaskRecord *t = new_task_record(env, fn, envs[i], datas ? datas[i] : nullptr);
    if (!t) {
      rc = kErrNoMemory;
      break;
    }
    if (take_part && envs[i] == env) t->cancel_flag = &cancelled;
    tasks[i].fn = thr_run_task;
    tasks[i].data = t;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(count));
  if (rc == 0) {
    ThreadTeam *sub = nullptr;
    rc = thr_run_tasks_entry(ctx, tasks, count, count, take_part ? THR_TASKS_TAKE_PART : 0, shift, &sub);
    if (rc == 0 && team_out) *team_out = sub;
  }
  if (rc) {
    for (int i = 0; i < count; ++i) {
      auto *t = static_cast<TaskRecord *>(tasks[i].data);
      if (t) mem_free(env->allocator, &t);
    }
  }
  mem_free(env->allocator, &tasks);
  if (rc) return rc;
  return cancelled ? ISTAT_THREAD_ABORT : 0;
}

void thr_wait_tasks(Environment *env, ThreadTeam *team) {
  if (!env || !team || !env->thread_context) return;
  thr_wait_sub_team(env->thread_context, team);
}

int thr_run_on_threads(Environment *env, int n, ThrJobFn job, void *data) {
  if (!env) return kErrNoEnvironment;
  if (!env->thread_context) return thr_fork_join(nullptr, job, data, n, 0);
  WorkCounter *prev = env->counters->current;
  env->counters->current = clk_get_default_counter();
  int rc = thr_fork_join(env->thread_context, job, data, n, 0);
  env->counters->current = prev;
  return rc;
}

int thr_run_on_threads_det(Environment *env, int n, ThrJobFn job, void *data) {
  if (!env) return kErrNoEnvironment;
  return thr_fork_join(env->thread_context, job, data, n, 1);
}

// ---------------------------------------------------------------------------
// The team lock for environments

int thr_lock_current_team(Environment *env) {
  return env && env->thread_context ? thr_lock_current_ctx(env->thread_context) : 0;
}

void thr_unlock_current_team(Environment *env) {
  if (env && env->thread_context) thr_unlock_current_ctx(env->thread_context);
}

int thr_lock_team(Environment *env, ThreadTeam *team) {
  return env && env->thread_context ? thr_lock_team_of(env->thread_context, team) : 0;
}

void thr_unlock_team(Environment *env, ThreadTeam *team) {
  if (env && env->thread_context) thr_unlock_team_ctx(env->thread_context, team);
}

void thr_cancel_tasks(Environment *env, int count, ThreadTeam *const *teams) {
  if (!env || !env->thread_context || count <= 0 || !teams) return;
  ThreadContext *ctx = env->thread_context;
  // With the team lock held the cancellation releases it; when the lock is
  // refused (the caller's own chain is being cancelled) the sub-teams are still
  // cancelled and waited for.
  thr_lock_current_ctx(ctx);
  thr_cancel_sub_teams(ctx, teams, count, nullptr, nullptr);
}

int thr_cancel_tasks_status(Environment *env, int count, ThreadTeam *const *teams) {
  if (!env || count <= 0 || !teams) return 0;
  if (!env->thread_context) return ISTAT_NO_PARENT_TEAM;
  return thr_cancel_sub_teams_status(env->thread_context, teams, count, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Queries

bool thr_current_team_deterministic(Environment *env) {
  if (!env || !env->thread_context) return true;
  return thr_team_is_deterministic(thr_get_current_team(env->thread_context));
}

int thr_get_team_thread_count(Environment *env) {
  if (!env || !env->thread_context) return 1;
  return thr_team_size(thr_get_current_team(env->thread_context));
}

int thr_get_active_thread_count(Environment *env) {
  if (!env || !env->thread_context) return 1;
  return thr_active_count(thr_get_current_team(env->thread_context));
}

int thr_get_idle_thread_count(Environment *env) {
  if (!env || !env->thread_context) return 0;
  return thr_idle_count(thr_get_current_team(env->thread_context));
}

bool thr_team_chain_cancelled(Environment *env) {
  return env && env->thread_context && thr_team_chain_cancelled(env->thread_context);
}

int thr_get_team_tag(Environment *env) {
  if (!env || !env->thread_context) return -1;
  return thr_team_tag(thr_get_current_team(env->thread_context));
}

int thr_get_thread_number(Environment *env) {
  if (!env || !env->thread_context) return -1;
  return thr_thread_number(env->thread_context);
}

void thr_suspend_env_ticks(Environment *env) {
  if (env && env->thread_context) thr_suspend_ticks(env->thread_context);
}

void thr_resume_env_ticks(Environment *env, uint64_t count) {
  if (env && env->thread_context) thr_resume_ticks(env->thread_context, count);
}

// ---------------------------------------------------------------------------
// Attaching environments to team threads

void thr_enter_thread(Environment *env, ThreadContext *ctx, int hook, WorkCounter **saved) {
  if (!env) return;
  if (saved) *saved = env->counters->current;
  env->thread_context = ctx;
  WorkCounter *c = thr_get_thread_counter(ctx);
  if (c) env->counters->current = c;
  if (hook) thr_call_attach_hook(env, env, ctx, thr_thread_number(ctx), 0, 0);
}

int thr_leave_thread(Environment *env, ThreadTeam *team, int hook, WorkCounter *saved) {
  if (!env) return 0;
  ThreadContext *ctx = env->thread_context;
  if (hook) thr_call_detach_hook(env, env, ctx, thr_thread_number(ctx), 0, 0);
  int cancelled = 0;
  if (team && ctx) {
    if (thr_lock_team_of(ctx, team) != 0) {
      env->counters->current = clk_get_default_counter();
      cancelled = 1;
    } else {
      thr_unlock_team_ctx(ctx, team);
    }
  }
  if (!cancelled && saved) env->counters->current = saved;
  env->thread_context = nullptr;
  return cancelled;
}

void thr_call_attach_hook(Environment *env, void *v1, void *v2, int64_t v3, int64_t v4, int64_t v5) {
  const ThrForeignHooks *h = hooks_of(env);
  if (h && h->attach) h->attach(env->foreign_context, v1, v2, v3, v4, v5);
}

void thr_call_detach_hook(Environment *env, void *v1, void *v2, int64_t v3, int64_t v4, int64_t v5) {
  const ThrForeignHooks *h = hooks_of(env);
  if (h && h->detach) h->detach(env->foreign_context, v1, v2, v3, v4, v5);
}

// ---------------------------------------------------------------------------
// The generic spin lock

// A holder may have lost its processor: a locker spins a few tries and then
// blocks on the word until a release wakes it, instead of burning its core.
constexpr int kGenericLockTries = 64;

extern "C" int VRNEgeneric_lock(int *word) {
  if (!word) return kErrNullPointer;
  rt_word_lock(word, kGenericLockTries);
  return 0;
}

extern "C" void VRNEgeneric_unlock(int *word) {
  if (word) rt_word_unlock(word);
}
