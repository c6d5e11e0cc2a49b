// mtint: record layouts of the thread package, for its own units and its tests.
//
// A thread is one PoolThread (pool record, lives as long as the thread) and one
// ThreadContext per team membership (member record): its record in the top-level
// team, and one more in each sub-team it works in.  All records of a thread share
// the thread's own WorkCounter, whose count is the thread's logical clock, so every
// team sees the same clock for the same thread.  That counter sits in the
// top-level member record, which exists from the team's creation on: a worker
// thread is started only when its member is first handed a job, and until then
// its member holds the largest count and has no pool record.
//
// Order of the deterministic team lock: pairs (count, key) compared first by the
// count, then by the key.  The key is the thread's number in the top-level team
// (the pool index), the same in every sub-team, so that locks of nested teams
// agree on one order and never wait for each other in a cycle; in the top-level
// team it is the thread number.
//
// Synchronisation of the fields: the job slot and the counters' shifts are written
// by the handing thread before it signals the wake event; idle lists, active
// counts and finish stamps change under the team lock; wait lists under their own
// mutex; free lists, the finished flag, the master's wait and the cancellation
// marks under the pool mutex.  Counts read by other threads are atomic.
//
// Lock order: a team mutex before the pool mutex; the pool mutex, a wait-list
// mutex or a slot lock's mutex before an event's mutex.  The deterministic
// acquisition of a team mutex only ever tries it, so no thread blocks on a team
// mutex while it holds another lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "mt.h"

// A deterministic fork-join section in progress (on the caller's stack).  Every
// participant leaves the ordering when its part ends, so that no one waits for a
// thread that is only waiting for the join; the caller continues with the largest
// final count of the section plus 1, set by the last participant to end before it
// leaves.  The fields change under the pool mutex.
struct ForkJoinSection {
  ThreadContext *caller;     // the thread that runs index 0 and waits for the others
  int32_t remaining;         // workers whose part has not ended
  int32_t caller_waiting;    // 1 once the caller waits (holding the largest count)
  uint64_t max_final;        // largest final count of the participants so far
};

// A thread of a pool.
struct PoolThread {
  pthread_t thread;            // the worker thread; for an adopted caller the caller's identity
  PoolThread *prev;            // previous in the pool's free list
  PoolThread *next;            // next in the pool's free list
  int32_t on_free_list;        // 1 while in the free list
  ThrEvent wake;               // signalled when a job has been placed in the job slot
  ThrEvent done;               // signalled after a job with the report flag, and once after start-up
  ThrEvent wait;               // signalled when the thread heads a wait list or its team is cancelled
  int32_t events_made;         // bits 1, 2, 4: wake, done, wait created
  ThrJobFn job_fn;             // job to run (null: leave the work loop)
  void *job_data;              // its data
  int32_t job_index;           // its index
  int32_t job_report;          // 1: signal the done event after the job instead of reporting back
  ThreadContext *job_ctx;      // the membership the job runs in
  ThreadContext *job_from;     // the context that handed the job
  ForkJoinSection *job_section;  // deterministic fork-join the job belongs to, or null
  int32_t error;               // 0, or the worker's start-up error (3700, 1001)
  int32_t cpu;                 // processor to bind to (0..4095), other: unbound
  int32_t index;               // number of the thread in its top-level team (order key)
  Allocator *allocator;        // allocator the record was made from
  int32_t running;             // 1 while a live worker thread belongs to the record
  uint64_t handovers;          // pool mutex: jobs handed to the thread so far
  int32_t adopted;             // 1 for a record of an adopted caller (no thread of its own)
};

// A thread's membership in one team; 128-byte aligned.
struct alignas(THR_CACHE_SIZE) ThreadContext {
  PoolThread *thread;            // the thread's pool record (null until the thread is started)
  ThreadContext *outer;          // the same thread's record in the enclosing team (null at top level)
  WorkCounter *own;              // the thread's own counter (shared by all its records)
  WorkCounter *cur;              // the counter the thread charges now
  ThreadTeam *team;              // the team of this membership
  std::atomic<int32_t> state;    // THR_STATE_* bits
  uint64_t saved_count;          // count remembered while ticks are suspended
  uint64_t lock_stamp;           // count + 1 at the last team-lock release
  int32_t number;                // index in the team (0 for the team's creator or master)
  int32_t key;                   // order key: the thread's top-level number
  int32_t shift_saved;           // caller taking part in a sub-team: its shift before
  ThreadContext *idle_prev;      // idle list of the team (under the team lock)
  ThreadContext *idle_next;
  int32_t on_idle;               // 1 while on the idle list
  ThreadContext *fj_next;        // workers of a fork-join, in index order
  ThreadContext *wait_prev;      // deterministic wait list (under the wait-list mutex)
  ThreadContext *wait_next;
  int32_t queued;                // 1 while on the wait list
  uint64_t wait_count;           // the count the record is sorted by in the wait list
  alignas(THR_CACHE_SIZE) WorkCounter own_counter;      // top level: the thread's own counter
  alignas(THR_CACHE_SIZE) WorkCounter private_counter;  // largest-value counter (idle, opportunistic fork-join)
};

// The threads of a top-level team and its sub-teams.
struct ThreadPool {
  pthread_mutex_t mutex;              // short updates: free list, generation, cancellation, master wait
  PoolThread *free_head;              // free pool records
  int32_t free_count;                 // their number
  int32_t created;                    // worker threads created
  int32_t max;                        // at most this many (team size minus 1)
  std::atomic<uint64_t> generation;   // raised whenever a thread joins the deterministic ordering
  std::atomic<int32_t> joining;       // threads in the middle of joining
  uint32_t departures;                // raised (and woken) when a member of one of its teams stops touching it
  Allocator *allocator;               // allocator of the pool and its records
};

struct ThreadTeam {
  ThreadPool *pool;                    // shared with the enclosing teams
  int32_t owns_pool;                   // 1 for a top-level team
  ThreadTeam *parent;                  // enclosing team, null at top level
  ThreadContext **threads;             // member records by thread number
  int32_t thread_count;                // their number
  Allocator *allocator;                // allocator of the team's blocks
  pthread_mutex_t mutex;               // the team lock
  std::atomic<ThreadContext *> owner;  // holder of the team lock
  std::atomic<uint64_t> last_release;  // count of the last releaser at its release (deterministic)
  pthread_mutex_t wait_mutex;          // guards the wait list
  ThreadContext *wait_head;            // wait list, sorted by (count, key)
  ThreadContext *wait_tail;
  int32_t wait_len;
  ThrSyncSettings sync;                // mode bits and distances
  ThreadContext *idle_head;            // idle members in the order they became idle
  ThreadContext *idle_tail;
  std::atomic<int32_t> idle_len;
  ThrEvent done;                       // signalled when the last member has reported back
  ThreadContext *master;               // the parent-team record that waits for the tasks
  int32_t finished;                    // pool mutex: the last member handed a task has reported back
  int32_t master_part;                 // pool mutex: 1 while a master that takes part runs its own task
                                       // (member 0); the team has wound down when finished and this is 0
  int32_t master_waiting;              // pool mutex: the master waits on the done event
  uint64_t master_count;               // pool mutex: the master's count at its wait
  std::atomic<uint64_t> finish_stamp;  // largest count reached by the members
  int32_t flags;                       // mode flags (THR_TEAM_DETERMINISTIC)
  int32_t shift;                       // shift given to the members' counters (0..4)
  int32_t requested;                   // threads asked for
  std::atomic<int32_t> active;         // members running jobs
  std::atomic<int32_t> departing;      // members reporting back that still touch the team or their records
  std::atomic<int32_t> cancelled;      // set while being cancelled
  ThreadContext *canceller;            // pool mutex: the context cancelling it
  int32_t cancel_wait;                 // pool mutex: the canceller still has to wait for it
  int32_t counts_void;                 // pool mutex: cancelled (also when its master cancelled it after
                                       // it finished): the members' final counts depend on timing
  ThrEvent barrier;                    // signalled when the last member has reported back
  int32_t tag;                         // serial number
  int32_t made;                        // bits: 1 mutex, 2 wait mutex, 4 done, 8 barrier
  ThrBinding caller_binding;           // top level: the caller's affinity before binding
  int32_t *cpus;                       // top level: processor of each thread number (-1: unbound)
};

// Pool operations of the team life cycle.
int thr_get_pool_thread(Allocator *a, ThreadPool *pool, const pthread_t *caller, PoolThread **out, int cpu,
                        int index);
void thr_reset_context(ThreadPool *pool, PoolThread *p);
// Starts the thread of member m when it has none yet (its first job is about to
// be handed to it): the pool record and the worker bound to the processor of its
// top-level number; every record of the thread gets it.  The caller holds the
// lock of m's team.  0, or the status of thr_get_pool_thread.
int thr_start_member_thread(ThreadContext *m);

// Internal steps shared by the units of the package.
void thr_handover(ThreadContext *from, ThreadContext *m, ThrJobFn fn, void *data, int index, int report,
                  bool counted, ForkJoinSection *section = nullptr);
void thr_report_back(ThreadContext *c);
// A member reporting back has made its last touch of team t: the team's
// departing count falls by 1 and a destroyer waiting for it is woken (through
// the pool's departure word: the team may be freed as soon as the count falls).
void thr_end_departure(ThreadTeam *t);
int thr_lock_for_cleanup(ThreadContext *ctx, ThreadTeam *team);
void thr_idle_append(ThreadTeam *team, ThreadContext *m);
ThreadContext *thr_idle_pop(ThreadTeam *team);
void thr_idle_remove(ThreadTeam *team, ThreadContext *m);
ThreadContext *thr_alloc_member(Allocator *a);
void thr_free_member(Allocator *a, ThreadContext **m);
int thr_init_team_sync(ThreadTeam *team);
void thr_free_team_record(ThreadTeam **team_p);
int thr_next_team_tag();
void thr_trace(int kind, const ThreadTeam *team, int number, uint64_t count);
