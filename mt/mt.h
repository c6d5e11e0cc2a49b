// mt: the multi-threading package, the only place where the engine creates threads.
//
// It wraps the POSIX primitives the engine uses (mutex with condition, events,
// reader-writer locks, thread creation), keeps the process-wide processor
// information and binds threads to processors, and runs the ThreadTeam: a set of
// worker threads that an optimizer call creates for its duration, hands jobs to,
// joins and destroys.
//
// Logical clocks.  Every thread of a team charges its own WorkCounter; the count
// of that counter is the thread's logical clock s.  In a deterministic team the
// team lock is granted to the thread whose pair (s, thread number) is the smallest
// of the team, so the sequence of grants depends only on the work the threads
// charge, never on their timing.  A thread that is idle or whose ticks are
// suspended holds the largest 64-bit count and never holds the others back.  A
// thread joining the ordering (a job hand-over, a resume) always gets a count
// above that of the thread that lets it in, and raises the pool's generation
// count so that a grant decision taken meanwhile is taken again.
//
// Record layouts are in mtint.h; other areas use the operations below only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <pthread.h>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/intstatus.h"

struct Allocator;
struct ThreadContext;   // a thread's membership in one team (member record)
struct ThreadTeam;      // a team of threads, top level or a sub-team
struct ThreadPool;      // the threads of a top-level team and its sub-teams
struct PoolThread;      // a thread of a pool (pool record)

// ---------------------------------------------------------------------------
// Statuses of this package besides 1001, 1234, 1809 and 3700: ISTAT_NO_THREADS,
// ISTAT_IN_FORK_JOIN, ISTAT_THREAD_ABORT (a team on the caller's chain is being
// cancelled) and ISTAT_NO_PARENT_TEAM.

constexpr int THR_CACHE_SIZE = 128;           // cache line of counters and member records
constexpr int THR_MAX_CPUS = 4096;            // size of the processor sets
constexpr uint64_t THR_COUNT_IDLE = ~0ULL;    // count of an idle or suspended thread

// Team modes (bit 2 of a team's flags: deterministic).
constexpr int THR_MODE_OPPORTUNISTIC = 1;
constexpr int THR_MODE_DETERMINISTIC = 3;
constexpr int THR_TEAM_DETERMINISTIC = 2;

// State bits of a member record.
constexpr int32_t THR_STATE_FORK_JOIN = 1;        // inside a fork-join section
constexpr int32_t THR_STATE_SUSPENDED = 8;        // ticks suspended
constexpr int32_t THR_STATE_DETERMINISTIC = 16;   // member of a deterministic team
constexpr int32_t THR_STATE_OPPORTUNISTIC = 32;   // member of an opportunistic team

// Synchronisation settings of a team (hidden parameters 1149, 1150, 1151).
constexpr int32_t THR_SYNC_BLOCK = 1;       // block on the wait event when far behind
constexpr int32_t THR_SYNC_SLEEP = 2;       // sleep 1000 ns when behind
constexpr int32_t THR_SYNC_OWN_START = 4;   // start the scan at the thread's own number
struct ThrSyncSettings {
  int32_t mode;             // THR_SYNC_* bits
  int32_t block_distance;   // work units behind the slowest competitor before blocking
  int32_t sleep_distance;   // work units behind the slowest competitor before sleeping
};

// ---------------------------------------------------------------------------
// Primitives.  Every status except 0 is final; nothing is retried.

// A mutex with default attributes and the condition variable next to it.
struct ThrMutexCond {
  pthread_mutex_t mutex;   // guards what the owner of the pair decides
  pthread_cond_t cond;     // signalled under the mutex
};
int thr_init_mutex_cond(ThrMutexCond *mc);      // 0 or 1809
void thr_destroy_mutex_cond(ThrMutexCond *mc);

// An event: a mutex, a condition and a flag word.  Signalling sets the signalled
// bit under the mutex and signals the condition; waiting waits until the bit is set
// and clears it.  The flag word is only touched under the mutex.
constexpr int32_t THR_EVENT_MUTEX = 1;       // mutex created
constexpr int32_t THR_EVENT_COND = 2;        // condition created
constexpr int32_t THR_EVENT_SIGNALLED = 4;   // signalled, not yet consumed
struct ThrEvent {
  pthread_mutex_t mutex;   // guards flags
  pthread_cond_t cond;     // signalled when THR_EVENT_SIGNALLED is set
  int32_t flags;           // THR_EVENT_* bits
};
int thr_init_event(ThrEvent *e);           // 0 or 1809 (nothing left created)
void thr_destroy_event(ThrEvent *e);       // destroys what was created
void thr_signal_event(ThrEvent *e);
void thr_wait_event(ThrEvent *e);
bool thr_test_clear_event(ThrEvent *e);    // whether it was signalled; clears it
void thr_clear_event(ThrEvent *e);

// A reader-writer lock of the writer-preferring kind; 0 or 1809.
int thr_init_rwlock_plain(pthread_rwlock_t *lock);

// A thread with system contention scope; 0 or 1234.
using ThrStartFn = void *(*)(void *);
int thr_create_thread(pthread_t *thread, ThrStartFn start, void *arg);
void thr_join_thread(pthread_t thread);
pthread_t thr_self();
uint64_t thr_self_id();   // kernel thread id of the caller

// Processor information: fills a record (online processors from sysconf, -1, and
// the usable processors); thr_cpu_config returns the process-wide record, filled
// on first use.
void thr_read_cpu_config(ProcessorInfo *info);
const ProcessorInfo *thr_cpu_config();

// The processors the process may use, at least 1: the count of the calling
// thread's affinity mask (the online count when it cannot be read), capped by
// the CPU quota of the process's control group or of a group above it.  Every
// thread count that follows the machine starts from this count.
int thr_usable_processors();

// The processors a CPU quota allows, from the text "QUOTA PERIOD" of len bytes
// (a control group's cpu.max, or its cpu.cfs_quota_us and cpu.cfs_period_us
// joined by a blank): QUOTA / PERIOD rounded up, at least 1; 0 when the text sets
// no quota ("max", -1) or is not two such numbers.
int thr_quota_processors(const char *text, size_t len);

// The path of the process's group in the text of /proc/self/cgroup (len bytes):
// of the unified hierarchy (version 2) or of the one holding the "cpu"
// controller (version 1).  Writes it to out (cap bytes, terminated) and returns
// true; false when no line names a sound path ('/' first, no ".." component, no
// control character) that fits.
bool thr_cgroup_path(const char *text, size_t len, int version, char *out, size_t cap);

// The processor of each of n threads for a CPU mask (hexadecimal digits, "auto" or
// "off") on a machine of `online` processors: *list_out receives n entries from the
// allocator (-1: leave unbound).  1001; 3700 when the mask names no processor below
// `online`.  n must be at least 1.
int thr_cpu_list_from_mask(Allocator *a, const char *mask, int n, int online, int32_t **list_out);

// Binds the calling thread to the first processor of the mask, remembering its
// previous affinity in *binding; thr_restore_binding puts it back and frees what
// was remembered.  A mask that binds nothing ("auto", "off") leaves the thread as it
// is.  1001, 3700 (affinity cannot be read or set).
struct ThrBinding {
  void *saved;        // previous affinity (a processor set of 4096), or null
  Allocator *alloc;   // allocator of `saved`
};
int thr_bind_current_thread(Allocator *a, const char *mask, const ProcessorInfo *info, ThrBinding *binding);
int thr_restore_binding(ThrBinding *binding);

// Binds the calling thread to one processor (0..4095); 0 or 3700.
int thr_bind_to_cpu(int cpu);

// Prints the configuration box of the package.
void thr_print_config(FILE *f);
void thr_noop();
int thr_noop_status();

// ---------------------------------------------------------------------------
// Jobs

// A job runs on the thread of `ctx` (its membership in the team it was handed in)
// with its data and its index (0..n-1 in a fork-join, the member number in a task
// set).
using ThrJobFn = void (*)(ThreadContext *ctx, void *data, int index);
struct ThrTask {
  ThrJobFn fn;    // the task's job
  void *data;     // its data
};

// ---------------------------------------------------------------------------
// Team life cycle

// Builds a top-level team of n threads with the caller as thread 0 (mode 1
// opportunistic, 3 deterministic), runs `job` on thread 0 (index 0), waits until
// the team's jobs have ended, destroys the team and restores the caller's affinity.
// 9031 for n < 1; 1001; 1234; 1809; 3700.
int thr_run_job_on_new_team(Allocator *a, ThrJobFn job, void *data, int n, int mode,
                            const ProcessorInfo *info, const char *mask, const ThrSyncSettings *settings);

// Creates a team.  Top level (parent null): n threads, the caller adopted as
// thread 0, workers bound by the mask, `settings` copied.  With a parent (whose
// lock the caller holds): the members are taken from the parent's idle list, the
// caller becoming member 0 when take_part is set; the shift is the parent's plus
// `shift`, capped at 4, and the settings are the parent's.  9031, 1001, 1234, 1809,
// 3700; on failure nothing is left built.
int thr_create_team(Allocator *a, ThreadTeam **team_out, ThreadTeam *parent, const ProcessorInfo *info,
                    const char *mask, int take_part, int n, int mode, int shift,
                    const ThrSyncSettings *settings, ThreadContext *caller);
// Destroys a team: a top-level team stops and joins its threads; a sub-team only
// frees its member records.  Null is ignored; *team_p is nulled.
void thr_destroy_team(Allocator *a, ThreadTeam **team_p);

// Queries (safe on null: 0, or the stated value).
ThreadTeam *thr_get_current_team(const ThreadContext *ctx);
WorkCounter *thr_get_thread_counter(const ThreadContext *ctx);   // the counter charged now
int thr_thread_number(const ThreadContext *ctx);                 // 0 without a context
bool thr_team_is_deterministic(const ThreadTeam *team);
int thr_idle_count(const ThreadTeam *team);
int thr_active_count(const ThreadTeam *team);
int thr_team_size(const ThreadTeam *team);                       // requested size
int thr_team_started_threads(const ThreadTeam *team);            // worker threads its pool has started
int thr_team_flags(const ThreadTeam *team);                      // mode flags without bits 8-15
bool thr_team_cancelled(const ThreadTeam *team);
ThreadTeam *thr_parent_team(const ThreadTeam *team);
int thr_team_tag(const ThreadTeam *team);                        // serial number of the team, -1 for null
uint64_t thr_team_pool_word(const ThreadTeam *team);             // the pool's generation count
pthread_cond_t *thr_get_thread_condition(ThreadContext *ctx);    // the condition of the wait event
// Whether a team on the chain of ctx (its team and the enclosing ones) is being cancelled.
bool thr_team_chain_cancelled(const ThreadContext *ctx);
// The count of ctx's thread (its own counter); THR_COUNT_IDLE for null.
uint64_t thr_context_count(const ThreadContext *ctx);
// Reading and setting a count that other threads may read or set meanwhile.
uint64_t thr_count_load(const WorkCounter *c);
void thr_count_store(WorkCounter *c, uint64_t v);

// Waiting for another thread's count.  A thread that waits in the ordering of a
// deterministic team spins a short while and then blocks on the futex word of
// the counter it waits for, woken when that count is set by the synchronisation
// (lock steps, hand-overs, reports, idle), when the thread it waits for asks
// for a team lock itself and, at the latest, after a bounded nap (work charged
// to a counter wakes nobody).  thr_note_count_progress raises the word of a
// counter and wakes its blocked waiters (null: every word with waiters);
// thr_wait_block_count is the number of blocking waits since the process
// started (a waiting thread that blocks costs no processor).
void thr_note_count_progress(const WorkCounter *c);
uint64_t thr_wait_block_count();
// The same wait for a count outside the ordering: thr_count_wake_word reads
// the futex word of counter c (before the caller reads the count), and
// thr_block_on_count blocks until that word moves from `seen` (a count set of
// c or thr_note_count_progress) or `nap_ns` passes.
uint32_t thr_count_wake_word(const WorkCounter *c);
void thr_block_on_count(const WorkCounter *c, uint32_t seen, long nap_ns);

// ---------------------------------------------------------------------------
// Team synchronisation

// Starts `task_count` tasks on a sub-team of `threads` idle threads of the caller's
// team, task i on member i (flags bit 1: the caller takes part as member 0, runs task
// 0 itself and waits for the sub-team; *team_out then receives null).  Otherwise the
// sub-team is returned for thr_wait_sub_team.  `shift` is added to the team's shift.
// 9031 when threads < task_count or too few are idle; 9032 inside a fork-join
// section; 9034; 1001.
constexpr int THR_TASKS_TAKE_PART = 1;
int thr_run_task_set(ThreadContext *caller, const ThrTask *tasks, int task_count, int threads, int flags,
                     int shift, ThreadTeam **team_out);
int thr_run_tasks_entry(ThreadContext *caller, const ThrTask *tasks, int task_count, int threads, int flags,
                        int shift, ThreadTeam **team_out);
// Waits for the tasks of a sub-team started by `caller`, returns its threads to the
// caller's team (in member-number order) and destroys the sub-team.
void thr_wait_sub_team(ThreadContext *caller, ThreadTeam *sub);

// Runs job on n threads of the caller's team at once, the caller as index 0, and
// waits for all.  Deterministic hand-over gives each worker the caller's count plus
// 1; otherwise the workers charge a private counter.  9031 (n < 1 or too few idle),
// 9032 (already inside a fork-join section).
int thr_fork_join(ThreadContext *caller, ThrJobFn job, void *data, int n, int deterministic);

// The team lock.  ctx may be a record of an inner team: the lock is taken with the
// thread's membership in `team`.  9034 when a team on the chain is being cancelled.
int thr_wait_deterministic(ThreadContext *ctx, ThreadTeam *team);
int thr_lock_current_ctx(ThreadContext *ctx);
int thr_lock_team_of(ThreadContext *ctx, ThreadTeam *team);
void thr_unlock_team_ctx(ThreadContext *ctx, ThreadTeam *team);
void thr_unlock_current_ctx(ThreadContext *ctx);

// The smallest count among the team's threads and its thread number: the
// smallest pair (count, thread number), so that of threads with equal counts
// the one with the smaller number is named.  Whatever a thread does next it
// does at a pair no smaller than its own, so nothing of the team can happen
// any more before the returned pair: a consumer that acts on the events
// (count w, thread k) with (w, k) <= the pair acts on them in the same order
// on every run.  THR_COUNT_IDLE and -1 for a null team.  ctx is the caller's
// record (any of its teams); the answer does not depend on it.
uint64_t thr_min_stamp_thread(ThreadContext *ctx, ThreadTeam *team, int *number_out);
// The thread number of ctx's thread in `team` (ctx or one of its outer
// records), -1 when it is no member or either is null.
int thr_member_number(ThreadContext *ctx, const ThreadTeam *team);

// Leave and re-enter the deterministic ordering.
void thr_suspend_ticks(ThreadContext *ctx);
void thr_resume_ticks(ThreadContext *ctx, uint64_t count);

// Cancels the listed sub-teams and waits until they have wound down; members that
// ask for a team lock meanwhile get 9034.  The caller holds its own team's lock,
// which is released (callback: called after the release, before the wait).  The
// status variant first takes the lock of the parent of the caller's team (9036
// without one) and returns that lock's status.
using ThrCancelCallback = void (*)(void *data);
void thr_cancel_sub_teams(ThreadContext *ctx, ThreadTeam *const *teams, int count, ThrCancelCallback callback,
                          void *callback_data);
int thr_cancel_sub_teams_status(ThreadContext *ctx, ThreadTeam *const *teams, int count,
                                ThrCancelCallback callback, void *callback_data);

// Event trace for tests and diagnostics: when set, called on every team-lock grant
// (kind 0: under the lock) and every deterministic hand-over (kind 1: thread number
// of the receiving member, the count it receives).  Null by default.
using ThrTraceHook = void (*)(int kind, const ThreadTeam *team, int thread_number, uint64_t count);
void thr_set_trace_hook(ThrTraceHook hook);
