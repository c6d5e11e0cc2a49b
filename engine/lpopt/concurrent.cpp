// concurrent: the thread split of a concurrent run and the concurrent
// optimizer (see concurrent.h).
//
// The race: the problem is presolved once (for the dual simplex, unless a
// start is to be used); each method runs in its own clone environment, on its
// own thread, on a copy of the presolved problem (or of the problem itself);
// the first task that ends with a basic solution wins and stops the tasks
// still running.  In an opportunistic race the first is decided under the
// team lock; in a deterministic one it is the least work: a task that ends
// waits until no task still running can end with less, and the tasks left
// without a thread run afterwards on the caller's thread; the caller's own
// task (task 0, which writes to the caller's channels) has its log held back
// and printed up to the winner's finishing work, so that the winner stops it
// and the printed log still repeats.  The winner's basis
// is installed on the presolved problem, which is solved from it by the
// simplex of the winner's solution and mapped back; the LP solve driver then
// finishes the problem itself from that start.
#include "lpopt/concurrent.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "io/io.h"
#include "lpopt/lpdriver.h"
#include "lpopt/lpsymagg.h"
#include "lpopt/methodchoice.h"
#include "lpopt/front.h"
#include "lpopt/sifting.h"
#include "runtime/runtime.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "simplex/simplex.h"
#include "virnolib.h"

namespace {

// The threads a race may count on: in a deterministic team its size (how many
// of its members are idle at this moment depends on when other tasks of the
// team started or ended in wall time, so a split by them would not repeat),
// elsewhere the idle threads of the team plus the caller's.
int race_threads(Environment *env) {
  if (env->thread_context && thr_current_team_deterministic(env)) return thr_get_team_thread_count(env);
  return thr_get_idle_thread_count(env) + 1;
}

}  // namespace

int opt_split_threads(Environment *env, vrnlp *lp, int *task_count) {
  return opt_split_threads_for(env, lp, race_threads(env), task_count);
}

int opt_split_threads_for(Environment *env, vrnlp *lp, int t, int *task_count) {
  int c = 2;
  if (t >= 6) {
    c = 3;
    if (lp && lp_is_valid(lp) && !lp_is_qp(lp) && !lp_is_qcp(lp) && t >= 10 && lp->data->ncols / 16 >= lp->data->nrows)
      c = 4;
  }
  int total = t;
  const int bar = env->bar_params->barrier_threads;
  if (bar > 0 && c + bar - 1 < t) total = c + bar - 1;
  if (task_count) *task_count = c < total ? c : total;
  return total;
}

int opt_clone_thread_need(Environment *clone) {
  if (clone->lp_params->lpmethod == 4) return clone->bar_params->barrier_threads;
  return 1;
}

namespace {

constexpr int kDual = 2, kPrimal = 1, kBarrier = 4, kSifting = 5;
// Work a method other than the dual simplex starts behind in deterministic mode.
constexpr uint64_t kDeterministicHandicap = 100000000;
// How far above the caller's count the tasks of a deterministic race start.
constexpr uint64_t kRaceBaseStep = 1024;
constexpr int64_t kNoIterationLimit = 9223372036800000000LL;

// Whether the barrier optimizer takes part in races: the one place that
// could leave it out.  Every method list passes through here.
constexpr bool kBarrierAvailable = true;

// The finishing solve of the copy-back with the simplex method given: the LP
// solve driver, or on a problem with a quadratic objective the QP simplex of
// that kind (the LP driver does not take one).
int finish_with_simplex(Environment *env, vrnlp *lp, int method, Stopwatch *sw) {
  if (!lp_is_qp(lp)) return opt_solve_lp(env, lp, method, sw);
  return method == kDual ? opt_dual_internal(env, lp, sw) : opt_primal_internal(env, lp, sw);
}

// The methods of the clones for a task count and whether the barrier takes
// part; `automatic` is the automatic simplex choice.  Returns the number of
// methods that race.
int concurrent_methods(Environment *env, int tasks, bool barrier, int automatic, int *methods) {
  int n = 0;
  if (barrier && !kBarrierAvailable) {
    if (env->lp_params->simdisplay != 0)
      msg_printf(env, env->channel_ptr[2],
                 "Barrier optimizer not available: concurrent optimization runs without it.\n");
    barrier = false;
    if (tasks == 4) {
      methods[n++] = kDual;
      methods[n++] = kPrimal;
      methods[n++] = kSifting;
      return n;
    }
    tasks = 2;
  }
  if (!barrier) {
    methods[n++] = kDual;
    methods[n++] = kPrimal;
    return n;
  }
  if (tasks == 2) {
    methods[n++] = automatic;
    methods[n++] = kBarrier;
    return n;
  }
  methods[n++] = kDual;
  methods[n++] = kBarrier;
  methods[n++] = kPrimal;
  if (tasks == 4) methods[n++] = kSifting;
  return n;
}

// Where a task of a deterministic race stands (ConcurrentTask::state).
constexpr int kTaskWaiting = 0;   // no thread yet: the caller runs it after the tasks on threads
constexpr int kTaskHanded = 1;    // handed to a thread, not yet solving
constexpr int kTaskSolving = 2;   // solving: its progress is readable
constexpr int kTaskEnded = 3;     // its finish (or none) is known
constexpr uint64_t kNoFinish = ~0ULL;

struct ConcurrentTask;

// The log of task 0 in a deterministic race while it reaches a destination.
// Task 0 writes to the caller's channels, and how far past the winner's
// finish it gets before it sees the stop depends on timing.  Its clone writes
// to channels of its own instead, each with one destination that keeps every
// text with the work the task had done when it wrote it; when the race has
// ended, the texts written up to the winner's finishing work go to the
// caller's channels in order and the rest is dropped (all of them when task 0
// won or no task did).  A text written after a finish that has already won
// is dropped at once, so that the held texts stop growing once the race is
// decided.
struct HeldLog {
  Environment *env;                 // whose allocator holds the texts
  vrnchannel channels[4];           // what task 0's clone writes to meanwhile
  vrnchannel *real[4];              // the caller's channels task 0 wrote to before
  IoStream *streams[4];             // the function streams of the destinations
  struct Sink {
    HeldLog *log;
    int channel;
  } sinks[4];
  // Task 0's work at a write is count of `counter` - base: from the task's
  // start count, and from its race offset once it solves (the team lock's
  // steps are no part of its work).  Both are written and read on task 0's
  // thread only.
  const WorkCounter *counter;
  uint64_t base;
  uint64_t dropped_after;           // best finish so far (atomic access); ~0: none yet
  unsigned char *bytes;             // records: a HeldText, its text and a NUL, padded to 8 bytes
  size_t used, capacity;
};

struct HeldText {
  uint64_t work;
  int32_t channel;
  int32_t length;
};

constexpr size_t kHeldTextBytes = (sizeof(HeldText) + 7) & ~size_t{7};

// The destination function of a held channel: keeps the text with task 0's
// work at this moment.
void held_log_put(void *handle, const char *text) {
  auto *sink = static_cast<HeldLog::Sink *>(handle);
  HeldLog *L = sink->log;
  const uint64_t c = L->counter ? thr_count_load(L->counter) : 0;
  const uint64_t work = c >= L->base ? c - L->base : 0;
  if (work > std::atomic_ref<uint64_t>(L->dropped_after).load(std::memory_order_acquire)) return;
  const size_t length = std::strlen(text);
  const size_t need = kHeldTextBytes + ((length + 1 + 7) & ~size_t{7});
  if (L->capacity - L->used < need) {
    size_t capacity = L->capacity ? 2 * L->capacity : 4096;
    while (capacity - L->used < need) capacity *= 2;
    Allocator *a = L->env->allocator;
    auto *grown = static_cast<unsigned char *>(L->bytes ? mem_realloc(a, L->bytes, capacity) : mem_alloc(a, capacity));
    if (!grown) return;  // out of memory: the text is not kept
    L->bytes = grown;
    L->capacity = capacity;
  }
  HeldText h{work, sink->channel, static_cast<int32_t>(length)};
  std::memcpy(L->bytes + L->used, &h, sizeof h);
  std::memcpy(L->bytes + L->used + kHeldTextBytes, text, length + 1);
  L->used += need;
}

// Gives task 0's clone the held channels in place of the caller's ones that
// have a destination.  On failure the clone keeps the caller's channels.
int hold_log(Environment *env, Environment *clone, HeldLog *L) {
  L->env = env;
  L->dropped_after = ~0ULL;
  for (int k = 0; k < 4; ++k) {
    L->real[k] = clone->channel_ptr[k];
    L->sinks[k] = HeldLog::Sink{L, k};
    msg_init_channel(env, &L->channels[k]);
  }
  int st = 0;
  for (int k = 0; k < 4 && !st; ++k) {
    if (!L->real[k] || !L->real[k]->destinations) continue;
    st = io_open_stream(env->allocator, env, nullptr, nullptr, nullptr, held_log_put, nullptr, "w", nullptr, 0,
                        &L->sinks[k], "UTF-8", IO_COMPRESS_NONE, &L->streams[k]);
    if (!st) st = msg_add_stream_dest(env, &L->channels[k], L->streams[k]);
  }
  if (st) return st;
  for (int k = 0; k < 4; ++k)
    if (L->streams[k]) clone->channel_ptr[k] = &L->channels[k];
  return 0;
}

// Gives the clone the caller's channels back and writes the texts kept up to
// `work` (all of them for ~0) to them, in the order they were written.
void release_log(Environment *clone, HeldLog *L, uint64_t work) {
  for (int k = 0; k < 4; ++k) clone->channel_ptr[k] = L->real[k];
  for (size_t at = 0; at < L->used;) {
    HeldText h;
    std::memcpy(&h, L->bytes + at, sizeof h);
    const char *text = reinterpret_cast<const char *>(L->bytes + at + kHeldTextBytes);
    if (h.work <= work && L->real[h.channel]) msg_write_string(clone, L->real[h.channel], text);
    at += kHeldTextBytes + ((static_cast<size_t>(h.length) + 1 + 7) & ~size_t{7});
  }
  L->used = 0;
}

// Frees the held channels, their streams and the texts.
void free_held_log(HeldLog *L) {
  if (!L->env) return;
  for (int k = 0; k < 4; ++k) {
    msg_disconnect_channel(L->env, &L->channels[k]);
    if (L->streams[k]) io_close_stream(L->env->allocator, &L->streams[k]);
  }
  mem_free(L->env->allocator, &L->bytes);
  L->env = nullptr;
}

// What the tasks of one race share.  The slots are written and left under the
// team lock of the team that started the tasks.  In an opportunistic race the
// winner's task number is decided under that lock too; in a deterministic race
// the winner fields are written under the race mutex.
struct RaceShared {
  ThreadTeam *team;        // the team that started the tasks
  ThreadTeam **slots;      // per task: the sub-team it runs in while it solves
  int winner;              // the winner's task number, -1 while none
  int winner_method;       // the method code of the winner
  int winner_solnstat;     // the solution status the winner reached
  int winner_solmethod;    // the method recorded in the winner's solution
  int64_t winner_it, winner_ph1, winner_third, winner_sift_it, winner_sift_ph1;
  int64_t winner_bar_it, winner_ppush, winner_pexch, winner_dpush, winner_dexch;
  uint64_t winner_work;    // work units the winner charged to reach its result
  int *cstat, *rstat;      // the winner's basis on the target
  // The deterministic race: the winner is the task that reaches a basic
  // solution with the least work (its start handicap included), of equal work
  // the lower task number, however the tasks are spread over threads.
  bool by_work;
  pthread_mutex_t mutex;   // guards the states, finishes and winner fields
  uint64_t base;           // the count every task's work starts from
  ConcurrentTask *tasks;   // all tasks, for reading each other's progress
  HeldLog *held;           // task 0's held log, or null when it writes through
};

// One task.
struct ConcurrentTask {
  Environment *parent;     // the environment of the call
  Environment *clone;      // the task's clone environment
  vrnlp *target;           // the problem that races (presolved or the problem itself)
  vrnlp *copy;             // the task's copy of the target
  int number, count;       // task number and task count
  Stopwatch *stopwatch;    // the parent's stopwatch
  int dual_flag;           // 1 when the target is the dual of the problem
  int start_flag;          // 1 when the target's start is carried into the copy
  int status;              // the task's status
  int solnstat;            // the solution status it reached
  RaceShared *shared;
  ThreadTeam **slot;       // &shared->slots[number]
  // Deterministic race.  progress = count of `counter` - offset while the task
  // solves; its work at a basic finish, kNoFinish without one.
  int state;               // kTask* (atomic access)
  WorkCounter *counter;    // the counter the task charges while it solves
  uint64_t offset;
  uint64_t finish;
  uint64_t budget;         // work beyond which it cannot win (kNoFinish: none)
};

bool deterministic_run(Environment *env) {
  return env->thread_context && thr_current_team_deterministic(env);
}

int task_state(ConcurrentTask &t) { return std::atomic_ref<int>(t.state).load(std::memory_order_acquire); }
// A new state wakes the tasks that wait on it: blocked on the state word
// while the task is handed, on its counter's word while it solves.
void set_task_state(ConcurrentTask &t, int v) {
  std::atomic_ref<int>(t.state).store(v, std::memory_order_release);
  rt_word_wake_all(&t.state);
  if (v == kTaskEnded && t.counter) thr_note_count_progress(t.counter);
}

// Whether work w of task i comes before work v of task j in the race.
bool earlier(uint64_t w, int i, uint64_t v, int j) { return w < v || (w == v && i < j); }

// Task i finished with work w: it waits until no other task can still finish
// before it, that is until each has ended, is left for the caller to run
// later (the caller then holds it to the winner's work), or has done more
// work than w (as much, when its number is higher).  The waiter leaves the
// team's tick ordering meanwhile, so that no thread waits for its count.
// It never burns a processor: on a handed task it blocks on the task's state
// word; on a solving one, after a short spin, it blocks on the word of the
// task's counter, woken when the task ends and at the latest after a nap that
// doubles up to a millisecond (work charged to a counter wakes nobody).
void wait_until_no_task_can_come_first(Environment *E, RaceShared *S, int i, uint64_t w) {
  constexpr long kFirstNapNs = 20000, kLongestNapNs = 1000000;
  WorkCounter *wc = env_counter(E);
  const uint64_t count = thr_count_load(wc);
  thr_suspend_env_ticks(E);
  for (int j = 0; j < S->tasks[i].count; ++j) {
    if (j == i) continue;
    ConcurrentTask &t = S->tasks[j];
    int spins = 0;
    long nap = kFirstNapNs;
    for (;;) {
      const int st = task_state(t);
      if (st == kTaskWaiting || st == kTaskEnded) break;
      if (st != kTaskSolving) {
        rt_word_wait_change(&t.state, st, kRtWordSpins);
        continue;
      }
      const uint32_t seen = thr_count_wake_word(t.counter);
      const uint64_t c = thr_count_load(t.counter);
      // A count read while the task still solves is at most its finish.
      if (task_state(t) != kTaskSolving) continue;
      if (c != kNoFinish && c >= t.offset && earlier(w, i, c - t.offset, j)) break;
      if (spins < kRtWordSpins) {
        ++spins;
        rt_cpu_pause();
        continue;
      }
      thr_block_on_count(t.counter, seen, nap);
      nap = std::min(2 * nap, kLongestNapNs);
    }
  }
  thr_resume_env_ticks(E, count);
}

// The team lock for a task's slot.  In a deterministic race it is taken
// outside the team's tick ordering: the race is decided by work alone (a
// task's begin and finish are read under the race mutex, and the winner is
// only known once every task on a thread has begun or ended), so nothing
// taken under this lock depends on the order of the takers.  Taken in tick
// order, a task that starts behind by the non-dual handicap would wait at
// its begin until every other task had done that much work, and run its
// solve after theirs instead of beside them.  The task's count is put back
// as it was, so the lock adds no work.
int lock_slot_team(Environment *E, RaceShared *S, uint64_t *count) {
  if (!S->by_work) return thr_lock_team(E, S->team);
  *count = thr_count_load(env_counter(E));
  thr_suspend_env_ticks(E);
  const int rc = thr_lock_team(E, S->team);
  if (rc) thr_resume_env_ticks(E, *count);
  return rc;
}

// Releases the lock of lock_slot_team; count is what that call kept.
void unlock_slot_team(Environment *E, RaceShared *S, uint64_t count) {
  thr_unlock_team(E, S->team);
  if (S->by_work) thr_resume_env_ticks(E, count);
}

// A task's own read of its slot, outside the team lock: a canceller may leave
// the slot for it meanwhile.
ThreadTeam *slot_of(const ConcurrentTask *R) {
  return std::atomic_ref<ThreadTeam *>(*R->slot).load(std::memory_order_acquire);
}
void set_slot(ThreadTeam **slot, ThreadTeam *team) {
  std::atomic_ref<ThreadTeam *>(*slot).store(team, std::memory_order_release);
}

// Stops the tasks whose slots are held.  A stopped task cannot take the team
// lock any more to leave its slot, and its master frees its sub-team once the
// stop has let it go on; so the canceller leaves the slots of the teams it
// stopped for them, under the team lock, while those teams are still held for
// it (between marking them and letting their masters go on).  A slot held
// under the team lock therefore always names a live team, and a later
// canceller of the same race never reaches a freed one.
struct SlotLeave {
  Environment *E;
  RaceShared *S;
  int count;
};

void leave_stopped_slots(void *data) {
  auto *L = static_cast<SlotLeave *>(data);
  uint64_t kept = 0;
  // Refused only when the race's own chain is being cancelled: then every
  // later taker of the lock is refused too and no one reads the slots again.
  if (lock_slot_team(L->E, L->S, &kept) != 0) return;
  for (int i = 0; i < L->count; ++i) {
    ThreadTeam *t = L->S->slots[i];
    if (t && thr_team_cancelled(t)) set_slot(&L->S->slots[i], nullptr);
  }
  unlock_slot_team(L->E, L->S, kept);
}

void stop_other_tasks(Environment *E, RaceShared *S, int count) {
  SlotLeave leave{E, S, count};
  thr_cancel_sub_teams_status(E->thread_context, S->slots, count, leave_stopped_slots, &leave);
}

// Whether the log a clone writes reaches a destination: its display is on
// and one of its channels has a destination.
bool log_shows(const Environment *clone) {
  if (clone->lp_params->simdisplay == 0) return false;
  for (int k = 0; k < 4; ++k)
    if (clone->channel_ptr[k] && clone->channel_ptr[k]->destinations) return true;
  return false;
}

// Copies the winner's figures and basis from the task's copy.
void record_winner(RaceShared *S, ConcurrentTask *R, Environment *E, int method, uint64_t work) {
  const SolutionInfo *si = R->copy->solinfo;
  S->winner_method = method;
  S->winner_solnstat = R->copy->solnstat;
  S->winner_solmethod = si ? si->method : method;
  S->winner_it = si ? si->itcnt : 0;
  S->winner_ph1 = si ? si->phase1_cnt : 0;
  S->winner_third = si ? si->degenerate_cnt : 0;
  S->winner_sift_it = si ? si->sift_itcnt : 0;
  S->winner_sift_ph1 = si ? si->sift_phase1_cnt : 0;
  S->winner_bar_it = si ? si->barrier_itcnt : 0;
  S->winner_ppush = si ? si->cross_ppush : 0;
  S->winner_pexch = si ? si->cross_pexch : 0;
  S->winner_dpush = si ? si->cross_dpush : 0;
  S->winner_dexch = si ? si->cross_dexch : 0;
  S->winner_work = work;
  if (lp_get_basis(E, R->copy, S->cstat, S->rstat)) S->winner_method = -1;
}

int concurrent_task(Environment *E, void *data) {
  auto *R = static_cast<ConcurrentTask *>(data);
  RaceShared *S = R->shared;
  LpParams *P = E->lp_params;
  const int method = P->lpmethod;
  WorkCounter *wc = env_counter(E);
  // In a deterministic race every task counts its work from the same count,
  // wherever and whenever it runs.
  if (S->by_work && !clk_is_uncounted(wc)) thr_count_store(wc, S->base);
  const uint64_t start_units = thr_count_load(wc);
  HeldLog *held = R->number == 0 ? S->held : nullptr;
  if (held) {
    held->counter = wc;
    held->base = start_units;
  }
  if (deterministic_run(E) && method != kDual) clk_charge(wc, kDeterministicHandicap);
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  if (P->simdisplay != 0) {
    clk_start_stopwatch(E, &sw);
    if (R->stopwatch && clk_is_stopwatch_valid(R->stopwatch)) clk_add_stopwatch(E, &sw, R->stopwatch);
  }
  const int advind = P->advind, preind = P->preind, predual = P->predual;
  const int feasibility_first = P->feasibility_first_start;
  const int crossalg = E->bar_params->barcrossalg;
  if (E->bar_params->barcrossalg == 0) E->bar_params->barcrossalg = 1;
  // The clones never presolve again.
  P->advind = 1;
  P->preind = 0;
  P->predual = -1;
  int st = 0;
  R->copy = lp_is_qp(R->target) ? lp_clone_problem(E, R->target, &st) : lp_clone_core(E, R->target, &st);
  if (R->copy) {
    if (R->start_flag && R->target->start) {
      st = lp_transfer_basis(E, R->target, R->copy);
      if (st == ISTAT_NO_START_RECORD) st = 0;
    } else if ((method == kPrimal || method == kDual) && P->reduce == 3 && feasibility_first >= 0) {
      P->feasibility_first_start = 2;
    }
  } else if (!st) {
    st = 1001;
  }
  if (R->dual_flag == 1) {
    if (P->lpmethod == kPrimal) P->lpmethod = kDual;
    else if (P->lpmethod == kDual) P->lpmethod = kPrimal;
    int &x = E->bar_params->barcrossalg;
    if (x == 1) x = 2;
    else if (x == 2) x = 1;
  }
  // Begin: record the sub-team the task runs in, unless a winner is already
  // known (then there is nothing left to race for; in a deterministic race,
  // unless the task can no longer come first).  The team lock's own steps are
  // no part of a deterministic task's work.
  bool race = st == 0;
  if (race) {
    const uint64_t done = thr_count_load(wc) - start_units;
    uint64_t kept = 0;
    int lk = lock_slot_team(E, S, &kept);
    if (lk == 0) {
      if (S->by_work) {
        pthread_mutex_lock(&S->mutex);
        if (S->winner >= 0 && !earlier(done, R->number, S->winner_work, S->winner)) race = false;
        else set_slot(R->slot, thr_get_current_team(E->thread_context));
        pthread_mutex_unlock(&S->mutex);
      } else if (S->winner >= 0) {
        race = false;
      } else {
        set_slot(R->slot, thr_get_current_team(E->thread_context));
      }
      unlock_slot_team(E, S, kept);
      if (S->by_work && race) {
        // Its progress from here on continues from the work done before the
        // lock.
        pthread_mutex_lock(&S->mutex);
        R->counter = wc;
        R->offset = thr_count_load(wc) - done;
        if (held) held->base = R->offset;
        set_task_state(*R, kTaskSolving);
        pthread_mutex_unlock(&S->mutex);
      }
    } else {
      race = false;
      st = lk;
    }
  }
  bool basic = false;
  if (race) {
    // A task the caller runs after a finish holds to the work that finish
    // took: beyond it the task cannot come first.
    const bool capped = S->by_work && R->budget != kNoFinish;
    if (capped) {
      st = env_push_limits_with(E, 1e75, 1e75);
      const uint64_t deadline = R->offset + R->budget;
      if (!st && env_get_work_deadline(E) > deadline) env_set_work_deadline(E, deadline);
    }
    if (!st) st = opt_lp_optimize(E, R->copy, &sw);
    int m = -1, type = 0;
    if (st == 0) {
      lp_get_solninfo(E, R->copy, &m, &type, nullptr, nullptr);
      // A barrier that proved infeasibility or unboundedness without a basis
      // hands its verdict to the simplex of the other side for one.
      if (type != 1 && E->lp_params->lpmethod == kBarrier) {
        const int bs = R->copy->solnstat;
        if (bs == 3 || bs == 22) st = opt_primal_internal(E, R->copy, &sw);
        else if (bs == 2 || bs == 21) st = opt_dual_internal(E, R->copy, &sw);
        if (st == 0) lp_get_solninfo(E, R->copy, &m, &type, nullptr, nullptr);
      }
    }
    if (st == 0) {
      R->solnstat = R->copy->solnstat;
      basic = type == 1 && lp_has_basis(R->copy) && !thr_team_chain_cancelled(E);
    }
    if (capped) env_pop_limits(E);
  }
  if (S->by_work) {
    // Deterministic: publish the finish, leave the slot, wait until no task
    // can come first, then keep the result when it is the best so far and
    // stop the tasks still solving (none of them can come first any more).
    const uint64_t c = thr_count_load(wc);
    const uint64_t w = basic && race && c >= R->offset ? c - R->offset : kNoFinish;
    pthread_mutex_lock(&S->mutex);
    R->finish = w;
    set_task_state(*R, kTaskEnded);
    pthread_mutex_unlock(&S->mutex);
    uint64_t kept = 0;
    if (slot_of(R) && lock_slot_team(E, S, &kept) == 0) {
      set_slot(R->slot, nullptr);
      unlock_slot_team(E, S, kept);
    }
    if (w != kNoFinish) {
      wait_until_no_task_can_come_first(E, S, R->number, w);
      bool best = false;
      pthread_mutex_lock(&S->mutex);
      if (S->winner < 0 || earlier(w, R->number, S->winner_work, S->winner)) {
        S->winner = R->number;
        record_winner(S, R, E, method, w);
        best = true;
        // Task 0's texts past this finish will not be printed.
        if (S->held && R->number != 0)
          std::atomic_ref<uint64_t>(S->held->dropped_after).store(w, std::memory_order_release);
      }
      pthread_mutex_unlock(&S->mutex);
      if (best && !thr_team_chain_cancelled(E)) stop_other_tasks(E, S, R->count);
    }
  } else {
    // Winner: the first task to find no winner yet, under the team lock; it
    // leaves its slot, then stops the tasks whose slots are still held.  A
    // slot is only left under the team lock, and a task's sub-team lives
    // until its task, or the canceller that stopped it, has left the slot,
    // so every team the stop reaches is alive.
    if (basic) {
      bool won = false;
      if (thr_lock_team(E, S->team) == 0) {
        if (S->winner < 0) {
          S->winner = R->number;
          set_slot(R->slot, nullptr);
          won = true;
        }
        thr_unlock_team(E, S->team);
      }
      if (won) {
        stop_other_tasks(E, S, R->count);
        record_winner(S, R, E, method, thr_count_load(wc) - start_units);
      }
    }
    // The slot is left under the team lock.  A stopped task cannot take the
    // lock; the winner has left its slot for it.
    if (slot_of(R) && thr_lock_team(E, S->team) == 0) {
      set_slot(R->slot, nullptr);
      thr_unlock_team(E, S->team);
    }
  }
  P->advind = advind;
  P->preind = preind;
  P->predual = predual;
  P->feasibility_first_start = feasibility_first;
  P->lpmethod = method;
  E->bar_params->barcrossalg = crossalg;
  if (R->copy) lp_free_problem(E, &R->copy);
  R->status = st;
  return st;
}

// Whether some column of the problem has an upper bound below its lower bound
// by more than the feasibility tolerance (2 units per column scanned).
bool has_crossed_bounds(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const double tol = env->lp_params->eprhs;
  int j = 0;
  for (; j < d->ncols_ext; ++j)
    if (d->ub[j] < d->lb[j] - tol) break;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(j < d->ncols_ext ? j + 1 : j));
  return j < d->ncols_ext;
}

const char *method_line(int code) {
  switch (code) {
    case kPrimal: return "\nPrimal simplex";
    case kDual: return "\nDual simplex";
    case kBarrier: return "\nBarrier";
    case kSifting: return "\nSifting";
    default: return nullptr;
  }
}

}  // namespace

namespace {

// The locals of opt_run_concurrent_clones that the race shares (by reference).
struct RaceFrame {
  Environment *&env;
  Environment *const *&clones;
  int &count;
  ConcurrentTask *&tasks;
  ThreadTeam **&subs;
  RaceShared &shared;
  const bool &deterministic;
  void run_race();
};

// The race of opt_run_concurrent_clones, outside the caller's work count: in
// a deterministic run tasks 1 and above on idle threads of the team, task 0
// on this thread and the tasks left without a thread here one after another,
// each held to the work of the best finish so far; otherwise tasks 1 and
// above on idle threads and task 0 on this thread.
void RaceFrame::run_race() {
  clk_push_counter(env->counters, clk_get_default_counter());
  if (deterministic) {
    // Tasks 1 and above on idle threads of the team while there are any,
    // task 0 on this thread; the tasks left without a thread then run here
    // one after another, each held to the work of the best finish so far.
    // Which thread runs a task, and when, changes nothing: the winner is
    // the least work.
    int on_threads = count;
    for (int i = 1; i < count; ++i) {
      if (thr_start_task(env, concurrent_task, clones[i], &tasks[i], 1, 0, 0, &subs[i]) != 0) {
        on_threads = i;
        pthread_mutex_lock(&shared.mutex);
        for (int k = i; k < count; ++k) set_task_state(tasks[k], kTaskWaiting);
        pthread_mutex_unlock(&shared.mutex);
        break;
      }
    }
    int rc = thr_start_task(env, concurrent_task, clones[0], &tasks[0], 1, 0, 1, nullptr);
    if (rc && !tasks[0].status) tasks[0].status = rc;
    // A task that never ran is ended too: the others wait for nothing.
    set_task_state(tasks[0], kTaskEnded);
    for (int i = 1; i < on_threads; ++i) thr_wait_tasks(env, subs[i]);
    // Every slot has been left by its task or by the canceller that stopped
    // it; cleared again before the tasks that run here one after another.
    for (int i = 0; i < count; ++i) shared.slots[i] = nullptr;
    for (int i = on_threads; i < count; ++i) {
      if (shared.winner >= 0) {
        const uint64_t handicap = clones[i]->lp_params->lpmethod != kDual ? kDeterministicHandicap : 0;
        if (!earlier(handicap, i, shared.winner_work, shared.winner)) {
          set_task_state(tasks[i], kTaskEnded);
          continue;
        }
        tasks[i].budget = shared.winner_work + (i < shared.winner ? 1 : 0);
      }
      set_task_state(tasks[i], kTaskHanded);
      rc = thr_start_task(env, concurrent_task, clones[i], &tasks[i], 1, 0, 1, nullptr);
      if (rc && !tasks[i].status) tasks[i].status = rc;
      set_task_state(tasks[i], kTaskEnded);
    }
  } else {
    // Tasks 1 and above on idle threads of the team, task 0 on this thread.
    int started = count;
    for (int i = 1; i < count; ++i) {
      int rc = thr_start_task(env, concurrent_task, clones[i], &tasks[i], 1, 0, 0, &subs[i]);
      if (rc) {
        tasks[i].status = rc;
        started = i;
        break;
      }
    }
    if (started == count) {
      int rc = thr_start_task(env, concurrent_task, clones[0], &tasks[0], 1, 0, 1, nullptr);
      if (rc && !tasks[0].status) tasks[0].status = rc;
    } else {
      tasks[0].status = tasks[started].status;
    }
    for (int i = 1; i < started; ++i) thr_wait_tasks(env, subs[i]);
  }
  clk_pop_counter(env->counters);
}

}  // namespace

int opt_run_concurrent_clones(Environment *env, Environment *const *clones, vrnlp *lp, Stopwatch *caller, int count,
                              int thread_total) {
  (void)thread_total;
  LpParams *P = env->lp_params;
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  if (P->simdisplay != 0 && caller && clk_is_stopwatch_valid(caller)) {
    clk_start_stopwatch(env, &sw);
    clk_add_stopwatch(env, &sw, caller);
  }
  int st = env_check(env, lp);
  for (int i = 0; i < count && !st; ++i) st = env_check(clones[i], lp);
  if (st) return st;
  int threads = race_threads(env);
  for (int i = 0; i < count; ++i) {
    int need = opt_clone_thread_need(clones[i]);
    threads -= need < 1 ? 1 : need;
  }
  if (threads < 0) return 1020;
  vrnlp *r = lp;
  if (!lp_resolve_fixed(lp, &r) || !r) return 1009;
  lp = r;
  if ((st = lp_prepare_query(env, lp))) return st;

  const int advind = P->advind, outcome_messages = P->presolve_outcome_messages, stop_poll = P->factor_stop_poll;
  const int64_t itlim = P->itlim;
  const int lpmethod = P->lpmethod, preind = P->preind;
  if (P->simdisplay == 0) P->presolve_outcome_messages = 0;
  if (P->advind == 0) {
    pre_discard_presolve(env, lp);
    lp_free_start_record(env, lp);
  }
  const int start_flag = P->advind != 0 && (lp_has_basis(lp) || lp_has_dual_start(lp)) ? 1 : 0;

  RaceShared shared{};
  HeldLog held{};
  bool race_mutex = false;
  ConcurrentTask *tasks = nullptr;
  ThreadTeam **subs = nullptr;
  vrnlp *target = lp;
  int dual_flag = -1;
  do {
    // Presolve once, for the dual simplex, unless a start is to be used.  A
    // record left from an earlier run is not reused.
    pre_discard_presolve(env, lp);
    if (P->preind && !start_flag) {
      lp_unscale_temporarily(env, lp);
      // A QP is presolved as the QP simplex presolves it, without the LP
      // solve driver for the pieces presolve may solve.
      st = pre_run_presolve(env, lp, kDual, lp_is_qp(lp) ? nullptr : opt_solve_lp);
      if (st) {
        st = pre_status_from_presolve_error(env, lp, st);
        break;
      }
      if (lp->presolve && !lp->presolve->reduced) {
        // Everything was removed: the dual simplex finishes the problem.
        pre_discard_presolve(env, lp);
        st = opt_dual_internal(env, lp, &sw);
        break;
      }
    }
    if (lp->presolve && lp->presolve->reduced) {
      target = lp->presolve->reduced;
      dual_flag = lp->presolve->dual_mode == 1 ? 1 : -1;
      if ((st = lp_prepare_query(env, target))) break;
      pre_discard_presolve(env, target);
    } else {
      lp_unscale_temporarily(env, lp);
    }
    // The LP symmetry step's budget, computed once on the problem this
    // presolve reduced (0 otherwise), is every clone's; the barrier clone
    // marks its symmetry level as handed down.
    const double symmetry_budget = target != lp ? opt_lp_symmetry_budget(env, lp) : 0.0;
    const int symmetry = env->mip_params->symmetry;
    for (int i = 0; i < count; ++i) {
      clones[i]->mip_params->lp_symmetry_budget = symmetry_budget;
      if (clones[i]->lp_params->lpmethod == kBarrier && symmetry != 0 && P->preind && P->reduce == 3)
        clones[i]->mip_params->symmetry = symmetry + 100;
    }
    if (has_crossed_bounds(env, target)) {
      pre_discard_presolve(env, lp);
      st = opt_primal_internal(env, lp, &sw);
      break;
    }

    // The task records and the winner's basis arrays.
    const int m = target->data->nrows, n = target->data->ncols;
    tasks = static_cast<ConcurrentTask *>(mem_calloc(env->allocator, static_cast<size_t>(count), sizeof(ConcurrentTask)));
    subs = static_cast<ThreadTeam **>(mem_calloc(env->allocator, static_cast<size_t>(2 * count), sizeof(ThreadTeam *)));
    shared.cstat = mem_alloc_n<int>(env, n > 0 ? n : 1);
    shared.rstat = mem_alloc_n<int>(env, m > 0 ? m : 1);
    if (!tasks || !subs || !shared.cstat || !shared.rstat) {
      st = 1001;
      break;
    }
    shared.team = thr_get_current_team(env->thread_context);
    shared.slots = subs + count;
    shared.winner = -1;
    shared.winner_method = -1;
    shared.winner_solnstat = -1;
    for (int i = 0; i < count; ++i) {
      ConcurrentTask &t = tasks[i];
      t.parent = env;
      t.clone = clones[i];
      t.target = target;
      t.number = i;
      t.count = count;
      t.stopwatch = &sw;
      t.dual_flag = dual_flag;
      t.start_flag = start_flag;
      t.shared = &shared;
      t.slot = &shared.slots[i];
      clk_charge(env_counter(env), 3);
    }

    // The race runs outside the caller's work count; its deterministic share
    // (the winner's work) is charged afterwards.
    WorkCounter *pc = env_counter(env);
    const uint64_t before = thr_count_load(pc);
    const bool deterministic = deterministic_run(env);
    if (deterministic) {
      if (pthread_mutex_init(&shared.mutex, nullptr) != 0) {
        st = 1234;
        break;
      }
      race_mutex = true;
      shared.by_work = true;
      // Every task counts from the same count, a little above the caller's
      // (the task starts add their lock steps to the caller's count first).
      shared.base = before + kRaceBaseStep;
      shared.tasks = tasks;
      for (int i = 0; i < count; ++i) {
        tasks[i].finish = kNoFinish;
        tasks[i].budget = kNoFinish;
        tasks[i].state = kTaskHanded;
      }
      // Task 0's log is held back while it reaches anyone, so that the
      // winner can stop task 0 and the printed log still repeats.
      if (log_shows(clones[0])) {
        if ((st = hold_log(env, clones[0], &held))) break;
        shared.held = &held;
      }
    }
    RaceFrame race{env, clones, count, tasks, subs, shared, deterministic};
    race.run_race();
    // A deterministic run continues at the count it had plus the winner's
    // work, whatever the stopped tasks did meanwhile.
    if (!clk_is_uncounted(pc)) {
      if (deterministic) thr_count_store(pc, before + (shared.winner >= 0 ? shared.winner_work : 0));
      else if (shared.winner >= 0) clk_charge(pc, shared.winner_work);
    }
    // Task 0's texts up to the winner's finish, all of them when task 0 won
    // or no task did.
    if (shared.held) release_log(clones[0], &held, shared.winner > 0 ? shared.winner_work : ~0ULL);

    // The call's status is task 0's unless a later task has a better one.
    st = tasks[0].status;
    int solnstat = tasks[0].solnstat;
    for (int i = 1; i < count; ++i) {
      if (st == 0) break;
      if (tasks[i].status == ISTAT_THREAD_ABORT && st != ISTAT_THREAD_ABORT) continue;
      st = tasks[i].status;
      solnstat = tasks[i].solnstat;
    }
    if (shared.winner >= 0 && shared.winner_method >= 0) {
      st = 0;
    } else {
      if (st == 0) {
        int ts = env_check_termination(env);
        if (ts >= 1000) st = ts;
      }
      if (st == 0) {
        // No method reached a basic solution: the problem keeps the status.
        pre_discard_presolve(env, lp);
        lp->solnstat = solnstat;
      }
      break;
    }

    // Copy back: the winner's basis on the target, then the problem finished
    // from it in the parent environment.
    const int solm = shared.winner_solmethod;
    const int target_method = solm == kDual ? kDual : kPrimal;
    int orig_method = target_method;
    if (dual_flag == 1) orig_method = target_method == kDual ? kPrimal : kDual;
    const int ws = shared.winner_solnstat;
    P->advind = 1;
    P->itlim = ws >= 1 && ws <= 5 ? kNoIterationLimit : 0;
    if (P->factor_stop_poll == 0) P->factor_stop_poll = -1;
    if ((st = lp_copy_basis(env, target, shared.cstat, shared.rstat))) break;
    if (target != lp) {
      // The presolved problem is installed with the winner's basis and its
      // basis mapped back as the problem's start.
      P->preind = 0;
      P->lpmethod = target_method;
      st = finish_with_simplex(env, target, target_method, &sw);
      P->preind = preind;
      if (st) break;
      if (post_unpresolve(env, lp, 0) != 0) lp_free_start_record(env, lp);
      pre_discard_presolve(env, lp);
    }
    P->lpmethod = orig_method;
    st = finish_with_simplex(env, lp, orig_method, &sw);
    if (st) break;
    if (P->itlim == 0 && lp->solnstat == 10) lp->solnstat = ws;
    if (lp->solinfo) {
      SolutionInfo *si = lp->solinfo;
      si->itcnt += shared.winner_it;
      si->phase1_cnt += shared.winner_ph1;
      si->degenerate_cnt += shared.winner_third;
      si->sift_itcnt += shared.winner_sift_it;
      si->sift_phase1_cnt += shared.winner_sift_ph1;
      // A barrier winner's iterations and its crossover's moves count too.
      si->barrier_itcnt += shared.winner_bar_it;
      si->cross_ppush += shared.winner_ppush;
      si->cross_pexch += shared.winner_pexch;
      si->cross_dpush += shared.winner_dpush;
      si->cross_dexch += shared.winner_dexch;
    }
    if (P->simdisplay != 0 && ws >= 1 && ws <= 5) {
      // The line names the simplex that made the last iterations: a dual
      // task whose run ended unbounded hands over to the primal, which then
      // gives the answer.
      const int finished =
          shared.winner_method == kDual && shared.winner_solmethod == kPrimal ? kPrimal : shared.winner_method;
      const char *line = method_line(finished);
      if (line) {
        for (int i = 0; i < count; ++i) {
          Environment *c = clones[i];
          if (c->channel_ptr[2]) msg_printf(c, c->channel_ptr[2], "%s solved model.\n\n", line);
        }
      }
    }
  } while (false);

  pre_discard_presolve(env, lp);
  P->advind = advind;
  P->presolve_outcome_messages = outcome_messages;
  P->factor_stop_poll = stop_poll;
  P->itlim = itlim;
  P->lpmethod = lpmethod;
  P->preind = preind;
  free_held_log(&held);
  if (race_mutex) pthread_mutex_destroy(&shared.mutex);
  mem_free(env->allocator, &shared.cstat);
  mem_free(env->allocator, &shared.rstat);
  mem_free(env->allocator, &tasks);
  mem_free(env->allocator, &subs);
  if (st) st = pre_status_from_presolve_error(env, lp, st);
  return st;
}

int opt_concurrent_optimize(Environment *env, vrnlp *lp, Stopwatch *caller, int barrier_allowed) {
  if (!lp_env_is_valid(env)) return -1002;
  LpParams *P = env->lp_params;
  const int lpmethod = P->lpmethod, barrier_threads = env->bar_params->barrier_threads, threads = P->threads;
  int st = env_push_limits(env);
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  if (P->simdisplay != 0) {
    clk_start_stopwatch(env, &sw);
    if (caller && clk_is_stopwatch_valid(caller)) clk_add_stopwatch(env, &sw, caller);
  }
  vrnchannel *own_channels[4] = {nullptr, nullptr, nullptr, nullptr};
  Environment *first = nullptr;
  do {
    if (st) break;
    int tasks = 0;
    const int total = opt_split_threads(env, lp, &tasks);
    // The automatic simplex choice.
    vrnlp *r = lp;
    if (!lp_resolve_fixed(lp, &r) || !r) {
      st = 1009;
      break;
    }
    lp = r;
    if ((st = lp_prepare_query(env, lp))) break;
    int automatic = kDual;
    P->lpmethod = 0;
    st = opt_choose_lp_method(env, lp, 0, &automatic);
    P->lpmethod = lpmethod;
    if (st) break;
    if (automatic != kPrimal) automatic = kDual;
    if (tasks < 2) {
      // One task: the automatic simplex, or on a QP the barrier with
      // crossover.
      if (lp_is_qp(lp)) {
        st = opt_hybbar_internal(env, lp, &sw, 1);
        break;
      }
      P->lpmethod = automatic;
      st = opt_lp_optimize(env, lp, &sw);
      P->lpmethod = lpmethod;
      break;
    }
    bool barrier = barrier_allowed != 0 && env->bar_params->barcrossalg != -1;
    if (!barrier && tasks > 2) tasks = 2;
    if (env->bar_params->barcrossalg == -1 && P->simdisplay != 0) {
      msg_printf(env, env->channel_ptr[1], "Warning: concurrent optimization will not use barrier because\n");
      msg_printf(env, env->channel_ptr[1], "crossover was disabled.\n");
    }
    int methods[4];
    const int count = concurrent_methods(env, tasks, barrier, automatic, methods);
    if ((st = brn_create_clones(env, count))) break;
    for (int i = 0; i < count; ++i)
      if (!lp_env_is_valid(env->clones[i])) st = 1002;
    if (st) break;
    for (int i = 1; i < count; ++i) {
      LpParams *C = env->clones[i]->lp_params;
      C->callbacks.lp = CallbackPair{};
      C->callbacks.prof = CallbackPair{};
      C->callbacks.tuning = CallbackPair{};
      C->callbacks.aux_lp = CallbackPair{};
      C->factor_stop_poll = 1;
    }
    first = env->clones[0];
    first->lp_params->scrind = P->scrind;
    for (int k = 0; k < 4; ++k) {
      own_channels[k] = first->channel_ptr[k];
      first->channel_ptr[k] = env->channel_ptr[k];
    }
    for (int i = 1; i < count && !st; ++i) st = brn_open_clone_log(env, env->clones[i], lp->data->name, i, 1);
    if (st) break;
    for (int i = 0; i < count; ++i) env->clones[i]->lp_params->lpmethod = methods[i];
    if (P->simdisplay != 0)
      msg_printf(env, env->channel_ptr[2], "Parallel mode: %s, using up to %d threads for concurrent optimization.\n",
                 deterministic_run(env) ? "deterministic" : "opportunistic", total);
    st = opt_run_concurrent_clones(env, env->clones, lp, &sw, count, total);
  } while (false);
  if (first)
    for (int k = 0; k < 4; ++k) first->channel_ptr[k] = own_channels[k];
  if (env->clone_count > 0) {
    clk_push_counter(env->counters, clk_get_default_counter());
    brn_free_clones(env);
    clk_pop_counter(env->counters);
  }
  env->bar_params->barrier_threads = barrier_threads;
  P->threads = threads;
  P->lpmethod = lpmethod;
  if (st) err_report(env, &st);
  env_pop_limits(env);
  return -st;
}
