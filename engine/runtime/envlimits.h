// envlimits: run-limit frames, the stop poll and the guarded callback section.
//
// Each optimizer call opens a LimitFrame that inherits the deadlines of the
// enclosing frame and can only tighten them: the time deadline is an absolute
// clock value (CPU or wall seconds by the clock-type parameter; 1e75 = none), the
// work deadline an absolute count of work units of the environment's counter
// (all ones = none).  The stop poll env_check_termination answers, in order: the
// pause callback, the terminate function, the three terminate flags, the work
// deadline, the time deadline, then the same user hooks of every parent.
//
// With deterministic accounting (a counter other than the default one) the poll
// reads the clock only once the work count passes the next checkpoint, placed a
// quarter of the estimated units remaining before the deadline ahead (at most
// 10^9 units), so frequent polls cost a few comparisons.
#pragma once

#include <cstdint>

#include "runtime/env.h"
#include "runtime/intstatus.h"

// A run-limit frame, taken from the environment's scratch stack (tag 0).
struct LimitFrame {
  LimitFrame *enclosing;    // frame innermost before this one
  double time_deadline;     // absolute clock value when time runs out; 1e75 none
  double start_time;        // clock value when the frame opened
  double last_time;         // clock value of the poll's last reading
  double time_used;         // seconds accumulated between work checkpoints
  uint64_t work_deadline;   // absolute work units when deterministic time runs out; all ones none
  int64_t start_units;      // units of the environment's counter when the frame opened
  int64_t last_units;       // units at the last clock reading
  int64_t next_check;       // units at which the poll reads the clock again
  int64_t work_counted;     // units accumulated between clock readings
  int32_t clock_kind;       // 1 CPU time, 0 wall-clock time
  int32_t reuse_count;      // pushes that found no memory and reused this frame
  // The run budget of an optimization (env_arm_run_budget): deadlines that the
  // stop poll never reads, only env_check_run_budget at the points a search
  // chooses.  Inherited by inner frames.
  uint64_t budget_work_deadline;   // absolute work units; all ones none
  double budget_time_deadline;     // absolute wall-clock seconds; 1e75 none
  Environment *budget_owner;       // environment whose budget it is (its hit flag); null none
};

// The stop poll: 0 or 13, 11, 25, 9034.
int env_check_termination(Environment *env);
// The tests for one environment with the given frame and switches, then for its
// parents (user hooks only).
int env_check_termination_chain(Environment *env, const struct LimitFrame *frame, int pause, int terminate,
                                WorkCounter *counter);
// The poll without user functions: flags, the given frame with the given counter,
// then the flags of each parent.
int env_check_termination_flags(Environment *env, WorkCounter *counter, LimitFrame *frame);

// Opens a frame from the time limit (1039) and deterministic time limit (1127).
int env_push_limits(Environment *env);
// Opens a frame with the given limits in place of the parameters.
int env_push_limits_with(Environment *env, double time_limit, double dettime_limit);
// Closes the innermost frame (a reused frame only lowers its reuse count).
void env_pop_limits(Environment *env);
void env_pop_limits_with(Environment *env);
// Tightens the innermost frame with T seconds and D ticks.
void env_tighten_limits(Environment *env, double time_limit, double dettime_limit);
// Clears the innermost frame's deadlines, then tightens.
void env_set_limits(Environment *env, double time_limit, double dettime_limit);
void env_copy_limit_deadlines(Environment *to, const Environment *from);
void env_copy_limit_start(Environment *to, const Environment *from);
// Copies every field but the link of the innermost frame into *out.
void env_copy_limit_frame(const Environment *env, LimitFrame *out);
double env_limit_time_budget(const Environment *env);
double env_limit_ticks_budget(const Environment *env);
int64_t env_limit_work_used(Environment *env);
// Arms the run budget on the innermost frame: work_units (<= 0 none) counted
// from the frame's start units, seconds (>= 1e75 none) of wall clock from now;
// owner's run_budget_hit is raised when a check finds the budget spent.
void env_arm_run_budget(Environment *env, Environment *owner, int64_t work_units, double seconds);
// The run budget of the innermost frame: 25 when the work count reached its
// deadline (a counted counter only), 11 when the wall clock passed its time,
// else 0; a hit raises the owner's flag.
int env_check_run_budget(Environment *env);
// Gives the clone's innermost frame the budget of from's innermost frame, its
// work deadline moved from units `from_units` of from's counter to `units` of
// the clone's.
void env_copy_run_budget(Environment *clone, const Environment *from, uint64_t from_units, uint64_t units);

// 9034 when the thread team aborted; 25 when the work deadline is reached.
int env_check_work_limit(Environment *env);
void env_set_work_deadline(Environment *env, uint64_t units);
uint64_t env_get_work_deadline(const Environment *env);

// Terminate function and pause callback (bodies of VRNEsetterminatefunc and
// VRNEsetpausecallbackfunc for a local handle); a null environment is ignored.
void env_set_terminate_func(Environment *env, EnvTerminateFunc func, void *user_handle);
void env_set_pause_callback(Environment *env, EnvPauseFunc func, void *user_handle);
// Terminate flags (1002 for an invalid environment).
int env_set_terminate_flag(Environment *env, volatile int *flag);
int env_set_async_terminate_flag(Environment *env, volatile int *flag);
int env_set_py_terminate_flag(Environment *env, volatile int *flag);

// The guarded section around calls into user code.
struct CallbackGuard {
  Environment *env;         // environment whose lock was taken, or null
  WorkCounter *counter;     // current counter on entry, restored on exit
  int32_t unlocked;         // 1 when no lock was taken
};
void env_lock_for_callback(CallbackGuard *guard, Environment *env);
void env_unlock_after_callback(CallbackGuard *guard);
// Calls the environment's LP callback, if one is set, under the callback lock
// with the given where-from code and, as its callback data, a callback record
// (CallbackInfoData) of lp, the user's problem of the run and the optimizer's
// answerer with its state; its answer (nonzero asks to stop), 0 when there is
// no callback.
struct CallbackInfoData;
int env_call_lp_callback(Environment *env, struct vrnlp *lp, int wherefrom,
                         int (*answer)(Environment *, CallbackInfoData *, int, int, void *), void *state);

// Calls the environment's profiling callback, if one is set, under the
// callback lock with the phase code; its answer is ignored.
void env_call_profile_callback(Environment *env, int phase);

bool env_is_time_limit_status(int status);      // 11, 33, 107, 108, 1123, 1712
bool env_is_dettime_limit_status(int status);   // 25, 39, 131, 132, 1124, 1715
int env_map_stop_status_to_mip(int status);     // 11 -> 108, 25 -> 132, 13 -> 114
