// envlimits: run-limit frames and the stop poll.
//
// Tightening with T seconds and D ticks: units := clk_units_from_ticks(D); when
// T < 1e75 the candidate deadline is start + T, taken when it lies below the
// current one by more than 1e-10 (the next clock check is then due at once); when
// units is not all ones and start + units does not overflow, the work deadline is
// min(start + units, deadline).
//
// Deterministic time check of the poll: with h the current units, nothing is read
// before h reaches the next checkpoint; at a checkpoint the clock is read, the
// seconds and units since the last reading are accumulated, and with the rate
// r = (0.1 + seconds) / units the next checkpoint is placed at h + R/4 (at most
// 10^9 ahead), R = (deadline - now) / r the units estimated to remain.
#include "runtime/envlimits.h"

#include <cstring>

#include "runtime/callback.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/intstatus.h"
#include "runtime/mem.h"
#include "mt/mt.h"
#include "runtime/param.h"

namespace {

// Keeps a stack of limit frames for an environment and decides whether a run has to stop. A push
// copies the deadlines of the enclosing frame, notes the clock and work count at opening and then
// tightens; pops must come in the reverse order. The polls combine the innermost frame with the
// user hooks and flags found along the parent chain, and the first nonzero status ends the poll
// and is handed up unchanged. Work deadlines are compared only when the counter is a counted one.
// The callback wrappers bracket user code with a lock and put the work counter back afterwards.
constexpr double kNoDeadline = 1e75;
constexpr uint64_t kNoWorkDeadline = UINT64_MAX;
constexpr int kParamTimeLimit = 1039;
constexpr int kParamDetTimeLimit = 1127;

// Null when the environment has no LP parameters; any_terminate_flag then answers that no flag is
// raised.
inline LpCallbackSlots *lp_slots(Environment *env) {
  return env && env->lp_params ? &env->lp_params->callbacks : nullptr;
}

// A user's terminate flag is an int another thread may set at any time while
// the solve's threads poll it: it is read as an atomic load, so the read is
// neither torn nor a data race.
inline bool flag_set(volatile int *flag) {
  // Relaxed order is enough because only the flag's own value is used. A null pointer means that
  // no flag is installed.
  return flag && __atomic_load_n(const_cast<int *>(flag), __ATOMIC_RELAXED) != 0;
}

// The three terminate flags, in the order Python, classic, asynchronous.
bool any_terminate_flag(Environment *env) {
  LpCallbackSlots *s = lp_slots(env);
  if (!s) return false;
  return flag_set(s->py_terminate_flag) || flag_set(s->terminate_flag) || flag_set(s->async_terminate_flag);
}

inline int64_t current_units(Environment *env) { return static_cast<int64_t>(env_counter(env)->count); }

// Brings the frame onto the clock kind the environment uses now and returns the
// current reading of that clock.
double read_clock(Environment *env, LimitFrame *f) {
  // When the clock kind has changed since the last reading, all absolute times of the frame are
  // shifted by the difference of the two clocks. Example: CPU reads 40, wall reads 1000 and the
  // deadline is CPU 100; after a switch to wall time diff is 960 and the deadline becomes 1060, so
  // 60 seconds are left either way.
  bool cpu = clk_uses_cpu_time(env);
  double now = cpu ? clk_cpu_seconds() : clk_wall_seconds();
  if ((cpu ? 1 : 0) != f->clock_kind) {
    double other = cpu ? clk_wall_seconds() : clk_cpu_seconds();
    double diff = now - other;
    if (f->time_deadline < kNoDeadline) f->time_deadline += diff;
    f->start_time += diff;
    f->last_time += diff;
    f->clock_kind = cpu ? 1 : 0;
  }
  return now;
}

// The user hooks and flags of one environment (steps pause, terminate function,
// flags); *pause is switched off once the pause callback was called.
int check_user_hooks(Environment *env, int *pause, int terminate, WorkCounter *counter) {
  // The pause callback needs a running problem because the address of that pointer is passed to
  // it. The switch is shared through the pointer, so once one environment's callback has run, no
  // parent's callback runs in the same poll.
  if (*pause && env->pause_func && env->running_problem) {
    int64_t units = clk_is_uncounted(counter) ? 0 : static_cast<int64_t>(counter->count);
    int r = env->pause_func(static_cast<vrnenv *>(env), &env->running_problem, units, env->pause_handle);
    *pause = 0;
    if (r != 0) return VRN_STAT_ABORT_USER;
  }
  // With terminate 0 only the function is skipped; the flags below are tested all the same.
  if (terminate && env->terminate_func) {
    if (env->terminate_func(static_cast<vrnenv *>(env), env->terminate_handle) != 0) return VRN_STAT_ABORT_USER;
  }
  if (any_terminate_flag(env)) return VRN_STAT_ABORT_USER;
  return 0;
}

// The work and time tests of one frame with the given counter.
int check_frame(Environment *env, LimitFrame *f, WorkCounter *counter) {
  // Tested ahead of the limits, so a thread of a cancelled team reports the abort even when a
  // deadline has passed too.
  if (thr_team_chain_cancelled(env->thread_context)) return ISTAT_THREAD_ABORT;
  bool deterministic = !clk_is_uncounted(counter);
  uint64_t h = counter->count;
  // Compared on each call, before the checkpoint test, so the deterministic limit never waits for
  // a clock reading. Reaching the deadline exactly already stops the run, whereas the time tests
  // stop only once the clock is past theirs.
  if (f->work_deadline != kNoWorkDeadline && deterministic && h >= f->work_deadline)
    return VRN_STAT_ABORT_DETTIME_LIM;
  if (!(f->time_deadline < kNoDeadline)) return 0;
  // Without a usable work count no checkpoint can be placed, so the clock is read on each poll.
  if (!deterministic) {
    double now = read_clock(env, f);
    return f->time_deadline < now ? VRN_STAT_ABORT_TIME_LIM : 0;
  }
  if (static_cast<int64_t>(h) < f->next_check) return 0;
  double now = read_clock(env, f);
  double elapsed = clk_elapsed_between(f->clock_kind != 0, now, f->last_time);
  // An interval in which the clock did not advance adds neither seconds nor units to the totals
  // behind the rate.
  if (elapsed > 0) {
    f->time_used += elapsed;
    f->work_counted += static_cast<int64_t>(h) - f->last_units;
  }
  f->last_time = now;
  f->last_units = static_cast<int64_t>(h);
  if (now > f->time_deadline) return VRN_STAT_ABORT_TIME_LIM;
  // Example: 1.9 seconds used for 1000000 units give a rate of 2e-6 seconds per unit; with 8
  // seconds left, 4000000 units remain and the next checkpoint lies 1000000 units ahead. With no
  // units counted the huge rate makes the remainder practically zero, so the next poll reads the
  // clock again.
  double rate = f->work_counted > 0 ? (0.1 + f->time_used) / static_cast<double>(f->work_counted) : kNoDeadline;
  double remaining = (f->time_deadline - now) / rate;
  uint64_t r = kNoWorkDeadline;
  // The estimate is converted only when it fits between h and the largest count; a larger one
  // keeps r at all ones, and the cap below then applies.
  if (remaining < static_cast<double>(kNoWorkDeadline - h)) r = remaining > 0 ? static_cast<uint64_t>(remaining) : 0;
  // The cap continues the quarter rule without a jump: r = 3999999999 gives 999999999, and
  // anything larger gives 1000000000.
  uint64_t step = r > 3999999999ull ? 1000000000ull : r / 4;
  f->next_check = static_cast<int64_t>(h + step);
  return 0;
}

// Both limits count from the opening of the frame, not from the moment of the call. Example: with
// start 1000 and deadline 1050, a limit of 30 moves the deadline to 1030, while a limit of 80
// would give 1080 and changes nothing.
void tighten(Environment *env, LimitFrame *f, double time_limit, double dettime_limit) {
  uint64_t units = clk_units_from_ticks(dettime_limit);
  if (time_limit < kNoDeadline) {
    double candidate = f->start_time + time_limit;
    if (f->time_deadline - 1e-10 > candidate) {
      f->time_deadline = candidate;
      // The old checkpoint was placed for a later deadline and could lie beyond the new one.
      f->next_check = 0;
    }
  }
  uint64_t start = static_cast<uint64_t>(f->start_units);
  // Comparing against the difference keeps the sum from wrapping around; a limit too large to add
  // leaves the work deadline as it was.
  if (units != kNoWorkDeadline && start < kNoWorkDeadline - units) {
    uint64_t d = start + units;
    if (d < f->work_deadline) f->work_deadline = d;
  }
}

// A parameter that cannot be read counts as no limit.
void param_limits(Environment *env, double *time_limit, double *dettime_limit) {
  *time_limit = kNoDeadline;
  *dettime_limit = kNoDeadline;
  if (prm_get_double(env, kParamTimeLimit, time_limit) != 0) *time_limit = kNoDeadline;
  if (prm_get_double(env, kParamDetTimeLimit, dettime_limit) != 0) *dettime_limit = kNoDeadline;
}

int push_frame(Environment *env, double time_limit, double dettime_limit) {
  LimitFrame *old = env->limit_frame;
  void *block = nullptr;
  int status = env->scratch ? mem_take_scratch_block(env, env->scratch, &block, sizeof(LimitFrame), 0) : 1001;
  if (status != 0 || !block) {
    // The enclosing frame stays innermost after a failed push. Counting the failure lets the pop
    // paired with this push lower the count instead of closing a frame that belongs to an outer
    // call.
    if (old) old->reuse_count++;
    return status ? status : 1001;
  }
  auto *f = static_cast<LimitFrame *>(block);
  std::memset(static_cast<void *>(f), 0, sizeof *f);
  f->time_deadline = old ? old->time_deadline : kNoDeadline;
  f->time_used = old ? old->time_used : 0;
  f->work_deadline = old ? old->work_deadline : kNoWorkDeadline;
  // Together with time_used this hands the measured rate to the inner frame, so its estimates do
  // not start from nothing.
  f->work_counted = old ? old->work_counted : 0;
  f->next_check = old ? old->next_check : 0;
  f->budget_work_deadline = old ? old->budget_work_deadline : kNoWorkDeadline;
  f->budget_time_deadline = old ? old->budget_time_deadline : kNoDeadline;
  f->budget_owner = old ? old->budget_owner : nullptr;
  f->enclosing = old;
  env->limit_frame = f;
  f->clock_kind = clk_uses_cpu_time(env) ? 1 : 0;
  f->start_units = current_units(env);
  f->start_time = clk_now(env);
  f->last_time = f->start_time;
  f->last_units = f->start_units;
  f->reuse_count = 0;
  // Has to follow the assignments above: it measures from start_time and start_units, and it can
  // only move the inherited deadlines earlier.
  tighten(env, f, time_limit, dettime_limit);
  return 0;
}

}  // namespace

// The frame belongs to env alone; parents contribute only hooks and flags. The same counter goes
// along the whole chain, so a parent's pause callback is given the units of the polling
// environment.
int env_check_termination_chain(Environment *env, const LimitFrame *frame, int pause, int terminate,
                                WorkCounter *counter) {
  for (Environment *e = env; e; e = e->parent) {
    int s = check_user_hooks(e, &pause, terminate, counter);
    if (s) return s;
    if (e == env && frame) {
      s = check_frame(e, const_cast<LimitFrame *>(frame), counter);
      if (s) return s;
    }
    // The caller's switch covers the first environment only; each parent's terminate function is
    // called whatever was passed.
    terminate = 1;
  }
  return 0;
}

int env_check_termination(Environment *env) {
  if (!env) return 0;
  // Within a thread team only thread 0 may call the pause callback.
  int pause = (!env->thread_context || thr_thread_number(env->thread_context) == 0) ? 1 : 0;
  WorkCounter *counter = env_counter(env);
  int s = check_user_hooks(env, &pause, 1, counter);
  if (s) return s;
  if (env->limit_frame) {
    s = check_frame(env, env->limit_frame, counter);
    if (s) return s;
  }
  // Parent deadlines are not tested here, as the frame is null. The pause switch is passed on as
  // it stands, zero if this environment's callback has already run.
  if (env->parent) return env_check_termination_chain(env->parent, nullptr, pause, 1, counter);
  return 0;
}

int env_check_termination_flags(Environment *env, WorkCounter *counter, LimitFrame *frame) {
  if (!env) return 0;
  if (any_terminate_flag(env)) return VRN_STAT_ABORT_USER;
  if (frame) {
    int s = check_frame(env, frame, counter);
    if (s) return s;
  }
  for (Environment *p = env->parent; p; p = p->parent) {
    int pause = 0;
    // Both switches are zero, which reduces the hook test to the parent's three flags.
    int s = check_user_hooks(p, &pause, 0, counter);
    if (s) return s;
  }
  return 0;
}

int env_push_limits(Environment *env) {
  double t, d;
  param_limits(env, &t, &d);
  return push_frame(env, t, d);
}

int env_push_limits_with(Environment *env, double time_limit, double dettime_limit) {
  return push_frame(env, time_limit, dettime_limit);
}

void env_pop_limits(Environment *env) {
  if (!env || !env->limit_frame) return;
  LimitFrame *f = env->limit_frame;
  // Undoes one failed push; the frame itself stays open.
  if (f->reuse_count > 0) {
    f->reuse_count--;
    return;
  }
  env->limit_frame = f->enclosing;
  void *block = f;
  if (env->scratch) mem_return_scratch_block(env->scratch, &block);
}

void env_pop_limits_with(Environment *env) { env_pop_limits(env); }

void env_tighten_limits(Environment *env, double time_limit, double dettime_limit) {
  if (env && env->limit_frame) tighten(env, env->limit_frame, time_limit, dettime_limit);
}

// Unlike tightening, this can move a deadline later, even beyond that of the enclosing frame. The
// new limits still count from the opening of the frame.
void env_set_limits(Environment *env, double time_limit, double dettime_limit) {
  if (!env || !env->limit_frame) return;
  env->limit_frame->time_deadline = kNoDeadline;
  env->limit_frame->work_deadline = kNoWorkDeadline;
  tighten(env, env->limit_frame, time_limit, dettime_limit);
}

// The values are absolute and copied without a shift, so both environments should measure on the
// same clock and on comparable work counts.
void env_copy_limit_deadlines(Environment *to, const Environment *from) {
  if (!to || !from || !to->limit_frame || !from->limit_frame) return;
  to->limit_frame->time_deadline = from->limit_frame->time_deadline;
  to->limit_frame->work_deadline = from->limit_frame->work_deadline;
}

void env_copy_limit_start(Environment *to, const Environment *from) {
  if (!to || !from || !to->limit_frame || !from->limit_frame) return;
  to->limit_frame->start_time = from->limit_frame->start_time;
  to->limit_frame->start_units = from->limit_frame->start_units;
}

void env_copy_limit_frame(const Environment *env, LimitFrame *out) {
  if (!env || !env->limit_frame || !out) return;
  LimitFrame *keep = out->enclosing;
  *out = *env->limit_frame;
  out->enclosing = keep;
}

// The whole span granted since the frame opened, not the time that is left.
double env_limit_time_budget(const Environment *env) {
  const LimitFrame *f = env ? env->limit_frame : nullptr;
  if (!f || f->time_deadline >= kNoDeadline) return kNoDeadline;
  return f->time_deadline - f->start_time;
}

double env_limit_ticks_budget(const Environment *env) {
  const LimitFrame *f = env ? env->limit_frame : nullptr;
  if (!f || f->work_deadline == kNoWorkDeadline) return kNoDeadline;
  return clk_ticks_from_units(f->work_deadline - static_cast<uint64_t>(f->start_units));
}

// Counts from the opening of the innermost frame, so it starts again at zero after a successful
// push.
int64_t env_limit_work_used(Environment *env) {
  const LimitFrame *f = env ? env->limit_frame : nullptr;
  if (!f) return 0;
  return current_units(env) - f->start_units;
}

// Reads no clock and calls no user function, unlike the full poll.
int env_check_work_limit(Environment *env) {
  if (!env) return 0;
  if (thr_team_chain_cancelled(env->thread_context)) return ISTAT_THREAD_ABORT;
  const LimitFrame *f = env->limit_frame;
  WorkCounter *c = env_counter(env);
  if (f && f->work_deadline != kNoWorkDeadline && !clk_is_uncounted(c) && c->count >= f->work_deadline)
    return VRN_STAT_ABORT_DETTIME_LIM;
  return 0;
}

void env_arm_run_budget(Environment *env, Environment *owner, int64_t work_units, double seconds) {
  LimitFrame *f = env ? env->limit_frame : nullptr;
  if (!f) return;
  f->budget_owner = owner;
  f->budget_work_deadline = kNoWorkDeadline;
  f->budget_time_deadline = kNoDeadline;
  const uint64_t start = static_cast<uint64_t>(f->start_units);
  // A work budget that would overflow when added to the start leaves the work part without a
  // deadline.
  if (work_units > 0 && start < kNoWorkDeadline - static_cast<uint64_t>(work_units))
    f->budget_work_deadline = start + static_cast<uint64_t>(work_units);
  if (seconds < kNoDeadline) f->budget_time_deadline = clk_wall_seconds() + seconds;
}

int env_check_run_budget(Environment *env) {
  const LimitFrame *f = env ? env->limit_frame : nullptr;
  if (!f || !f->budget_owner) return 0;
  int s = 0;
  WorkCounter *c = env_counter(env);
  // Work is tested first, so a budget spent in both respects reports the deterministic status.
  if (f->budget_work_deadline != kNoWorkDeadline && !clk_is_uncounted(c) && thr_count_load(c) >= f->budget_work_deadline)
    s = VRN_STAT_ABORT_DETTIME_LIM;
  else if (f->budget_time_deadline < kNoDeadline && clk_wall_seconds() >= f->budget_time_deadline)
    s = VRN_STAT_ABORT_TIME_LIM;
  if (s) __atomic_store_n(&f->budget_owner->run_budget_hit, 1, __ATOMIC_RELAXED);
  return s;
}

void env_copy_run_budget(Environment *clone, const Environment *from, uint64_t from_units, uint64_t units) {
  LimitFrame *t = clone ? clone->limit_frame : nullptr;
  const LimitFrame *f = from ? from->limit_frame : nullptr;
  if (!t) return;
  t->budget_owner = f ? f->budget_owner : nullptr;
  t->budget_time_deadline = f ? f->budget_time_deadline : kNoDeadline;
  t->budget_work_deadline = kNoWorkDeadline;
  // Example: a deadline of 1000 with from_units 400 and units 50 becomes 650, keeping 600 units to
  // go. A deadline already reached becomes units itself, so a clone whose count stands there is
  // over budget at its first check.
  if (f && f->budget_work_deadline != kNoWorkDeadline)
    t->budget_work_deadline = f->budget_work_deadline > from_units ? f->budget_work_deadline - from_units + units : units;
}

void env_set_work_deadline(Environment *env, uint64_t units) {
  if (env && env->limit_frame) env->limit_frame->work_deadline = units;
}

uint64_t env_get_work_deadline(const Environment *env) {
  return env && env->limit_frame ? env->limit_frame->work_deadline : kNoWorkDeadline;
}

void env_set_terminate_func(Environment *env, EnvTerminateFunc func, void *user_handle) {
  if (!env) return;
  env->terminate_func = func;
  env->terminate_handle = user_handle;
}

void env_set_pause_callback(Environment *env, EnvPauseFunc func, void *user_handle) {
  if (!env) return;
  env->pause_func = func;
  env->pause_handle = user_handle;
}

// The pointer is kept, not the value, so the int has to outlive its use by the polls; null removes
// the flag. The validity test comes first because lp_params is dereferenced.
int env_set_terminate_flag(Environment *env, volatile int *flag) {
  if (!lp_env_is_valid(env)) return 1002;
  env->lp_params->callbacks.terminate_flag = flag;
  return 0;
}

int env_set_async_terminate_flag(Environment *env, volatile int *flag) {
  if (!lp_env_is_valid(env)) return 1002;
  env->lp_params->callbacks.async_terminate_flag = flag;
  return 0;
}

int env_set_py_terminate_flag(Environment *env, volatile int *flag) {
  if (!lp_env_is_valid(env)) return 1002;
  env->lp_params->callbacks.py_terminate_flag = flag;
  return 0;
}

void env_lock_for_callback(CallbackGuard *guard, Environment *env) {
  guard->env = env;
  if (!env) {
    guard->counter = clk_get_default_counter();
    // Marks that nothing was locked, so the exit can be called without a test for a null
    // environment.
    guard->unlocked = 1;
    return;
  }
  // The counter current at entry, as installed (the default counter stays the
  // default counter): the exit puts it back whatever the user code did.
  guard->counter = env->counters && env->counters->current ? env->counters->current : clk_get_default_counter();
  if (env->callback_lock) {
    pthread_mutex_lock(env->callback_lock);
    guard->unlocked = 0;
  } else {
    guard->unlocked = 1;
  }
  // The caller's counter stays current inside the section, so the user code
  // reads the run's deterministic time (`VRNgetdettime` from an informational
  // callback) and the engine work it asks for is counted as the run's own.
}

int env_call_lp_callback(Environment *env, vrnlp *lp, int wherefrom, CallbackInfoAnswer answer, void *state) {
  CallbackPair &cb = env->lp_params->callbacks.lp;
  if (!cb.func) return 0;
  vrnlp *user = env_api_problem(env);
  // The record lives on this stack frame, so user code may use it only until the callback returns.
  CallbackInfoData data = cb_info_data(user ? user : lp, lp, answer, state);
  CallbackGuard g;
  env_lock_for_callback(&g, env);
  int r = reinterpret_cast<int (*)(Environment *, void *, int, void *)>(cb.func)(env, &data, wherefrom, cb.handle);
  env_unlock_after_callback(&g);
  return r;
}

void env_call_profile_callback(Environment *env, int phase) {
  CallbackPair &cb = env->lp_params->callbacks.prof;
  if (!cb.func) return;
  CallbackGuard g;
  env_lock_for_callback(&g, env);
  reinterpret_cast<int (*)(Environment *, int, void *)>(cb.func)(env, phase, cb.handle);
  env_unlock_after_callback(&g);
}

void env_unlock_after_callback(CallbackGuard *guard) {
  Environment *env = guard->env;
  if (!guard->unlocked && env && env->callback_lock) pthread_mutex_unlock(env->callback_lock);
  // The counter is put back only where one is installed; an environment without one is left alone.
  if (env && env->counters && env->counters->current) env->counters->current = guard->counter;
}

bool env_is_time_limit_status(int s) {
  return s == 11 || s == 33 || s == 107 || s == 108 || s == 1123 || s == 1712;
}

bool env_is_dettime_limit_status(int s) {
  return s == 25 || s == 39 || s == 131 || s == 132 || s == 1124 || s == 1715;
}

// Other codes pass through, including the results themselves, so mapping a status twice gives the
// same answer as mapping it once.
int env_map_stop_status_to_mip(int s) {
  switch (s) {
    case 11: return 108;
    case 25: return 132;
    case 13: return 114;
    default: return s;
  }
}
