// sync: how the threads of a team coordinate: the team lock (granted in the
// order of (count, key) in a deterministic team), the hand-over of jobs, reporting
// back after a job, fork-join sections, task sets on sub-teams and their end, and
// the cancellation of sub-teams.
//
// Why the order is reproducible.  A thread c asking for the lock of a
// deterministic team waits until every other member t has a count at or beyond its
// own (strictly beyond when t's key is smaller), so c proceeds only when its pair is
// the smallest of the team; it then takes the mutex only when the last release
// happened at a count below its own.  Counts grow only by work charged and by the
// fixed steps of this file, so whichever thread arrives first in wall time, the
// grants come in one order.  Threads entering the ordering (hand-over, resume, the
// master after a sub-team) get a count above that of the thread that lets them in,
// which a competitor must already have waited for, and they raise the pool's
// generation count so that a decision taken meanwhile is taken again.
#include <climits>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/mem.h"
#include "runtime/intstatus.h"
#include "mt.h"
#include "mtint.h"

namespace {

std::atomic<ThrTraceHook> g_trace_hook{nullptr};

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The futex words of the waits for counts.  A waiter blocks on the word of the
// counter it waits for (counters hashed onto a fixed table, so that a wake
// reaches only the waiters of that counter and the few that share its word);
// a count set by the synchronisation raises the word and wakes its sleepers.
struct alignas(64) WakeWord {
  std::atomic<uint32_t> word{0};      // raised at every count set of its counters
  std::atomic<int32_t> sleepers{0};   // waiters blocked on it
};
constexpr unsigned kWakeWords = 512;
WakeWord g_wake[kWakeWords];
std::atomic<uint64_t> g_blocks{0};

// Pauses before a waiter blocks, and the first and the longest nap of a
// blocked waiter.
constexpr unsigned kSpinPauses = 400;
constexpr long kFirstNapNs = 20000;
constexpr long kLongestNapNs = 1000000;

WakeWord &wake_word_of(const WorkCounter *c) {
  // Counters sit on their own 128-byte lines.
  const auto a = reinterpret_cast<uintptr_t>(c) >> 7;
  return g_wake[(a ^ (a >> 9)) % kWakeWords];
}

void wake_sleepers(WakeWord &w) {
  w.word.fetch_add(1);
  if (w.sleepers.load() > 0)
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&w.word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Blocks until the word differs from `seen` or `nap_ns` passes.
void block_on_word(WakeWord &w, uint32_t seen, long nap_ns) {
  w.sleepers.fetch_add(1);
  g_blocks.fetch_add(1, std::memory_order_relaxed);
  timespec ts = {0, nap_ns};
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&w.word), FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
  w.sleepers.fetch_sub(1);
}

inline bool det_team(const ThreadTeam *t) { return (t->flags & THR_TEAM_DETERMINISTIC) != 0; }

// The record of ctx's thread in `team`: ctx itself or one of its outer records.
ThreadContext *member_of(ThreadContext *ctx, const ThreadTeam *team) {
  for (ThreadContext *r = ctx; r; r = r->outer)
    if (r->team == team) return r;
  return nullptr;
}

// Whether a team on ctx's chain other than `except` is being cancelled.
bool chain_cancelled_except(const ThreadContext *ctx, const ThreadTeam *except) {
  if (!ctx) return false;
  for (const ThreadTeam *t = ctx->team; t; t = t->parent)
    if (t != except && t->cancelled.load()) return true;
  return false;
}

// (count a, key ka) before (count b, key kb)?
inline bool pair_less(uint64_t a, int ka, uint64_t b, int kb) { return a < b || (a == b && ka < kb); }

// Wait list of a team, sorted by (count, key).  Returns whether m heads it.
bool wait_list_enter(ThreadTeam *t, ThreadContext *m, uint64_t count) {
  pthread_mutex_lock(&t->wait_mutex);
  if (!m->queued) {
    m->wait_count = count;
    ThreadContext *after = nullptr;  // last entry before m
    for (ThreadContext *w = t->wait_head; w && pair_less(w->wait_count, w->key, count, m->key); w = w->wait_next)
      after = w;
    m->wait_prev = after;
    m->wait_next = after ? after->wait_next : t->wait_head;
    if (m->wait_next) m->wait_next->wait_prev = m;
    else t->wait_tail = m;
    if (after) after->wait_next = m;
    else t->wait_head = m;
    m->queued = 1;
    t->wait_len++;
  }
  bool head = t->wait_head == m;
  pthread_mutex_unlock(&t->wait_mutex);
  return head;
}

// Takes m off the wait list; when it headed it, the new head is woken.
void wait_list_leave(ThreadTeam *t, ThreadContext *m) {
  if (!m->queued) return;
  ThreadContext *wake = nullptr;
  pthread_mutex_lock(&t->wait_mutex);
  bool was_head = t->wait_head == m;
  if (m->wait_prev) m->wait_prev->wait_next = m->wait_next;
  else t->wait_head = m->wait_next;
  if (m->wait_next) m->wait_next->wait_prev = m->wait_prev;
  else t->wait_tail = m->wait_prev;
  m->wait_prev = m->wait_next = nullptr;
  m->queued = 0;
  t->wait_len--;
  if (was_head && t->wait_head) wake = t->wait_head;
  if (wake) thr_signal_event(&wake->thread->wait);
  pthread_mutex_unlock(&t->wait_mutex);
}

// Waits until other's count reaches `need`; c (count s) is the waiting record of
// team t, ctx its innermost record.  0, or 9034 when ctx's chain is cancelled.
//
// After a short spin the waiter blocks: a held thread leaves its processor to
// whatever else runs there.  A blocked waiter wakes when other's count is set by
// the synchronisation (lock steps, hand-overs, reports, idle), when other itself
// starts to wait (its count may have passed `need` by work alone), or after a
// nap that doubles up to the longest.  With the blocking mode, a waiter that had
// to block joins the team's wait list like one far behind: only the head of the
// list watches the counts, the others sleep on their wait events until they head
// it, so that a large team does not keep every waiter waking.  When a waiter
// proceeds is all that changes, never the order.
// How far one lock request has come in waiting: its pauses, its next nap and
// whether it had to block (kept over the waits for every other thread).
struct WaitProgress {
  unsigned spins = 0;
  long nap = kFirstNapNs;
  bool blocked = false;
};

int wait_for_count(ThreadContext *ctx, ThreadContext *c, ThreadTeam *t, const ThreadContext *other,
                   uint64_t need, uint64_t s, WaitProgress &w) {
  unsigned &spins = w.spins;
  long &nap = w.nap;
  bool &blocked = w.blocked;
  WakeWord &word = wake_word_of(other->own);
  for (;;) {
    const uint32_t seen = word.word.load();
    uint64_t v = thr_count_load(other->own);
    if (v >= need) return 0;
    uint64_t distance = s - v;
    if ((t->sync.mode & THR_SYNC_BLOCK) &&
        (blocked || distance > static_cast<uint64_t>(t->sync.block_distance))) {
      if (!wait_list_enter(t, c, s)) {
        thr_wait_event(&c->thread->wait);
        if (thr_team_chain_cancelled(ctx)) return ISTAT_THREAD_ABORT;
        continue;
      }
    }
    if (spins >= kSpinPauses) {
      if (thr_team_chain_cancelled(ctx)) return ISTAT_THREAD_ABORT;
      block_on_word(word, seen, nap);
      blocked = true;
      if (nap < kLongestNapNs) nap = nap * 2 < kLongestNapNs ? nap * 2 : kLongestNapNs;
      continue;
    }
    if ((t->sync.mode & THR_SYNC_SLEEP) && distance > static_cast<uint64_t>(t->sync.sleep_distance)) {
      timespec ts = {0, 1000};
      nanosleep(&ts, nullptr);
    } else {
      cpu_pause();
    }
    if (++spins % 100 == 0 && thr_team_chain_cancelled(ctx)) return ISTAT_THREAD_ABORT;
  }
}

// The deterministic acquisition of team t's mutex by record c.
int det_acquire(ThreadContext *ctx, ThreadContext *c, ThreadTeam *t) {
  ThreadPool *pool = t->pool;
  // Work charged since this thread last set its count may have carried it past
  // what blocked waiters wait for: they look again.
  wake_sleepers(wake_word_of(c->own));
  WaitProgress progress;
  for (;;) {
    uint64_t s = thr_count_load(c->own);
    uint64_t g = pool->generation.load();
    int n = t->thread_count;
    int k = c->number;
    int start = (t->sync.mode & THR_SYNC_OWN_START) ? k : 0;
    for (int step = 0; step < n; ++step) {
      int j = start + step;
      if (j >= n) j -= n;
      if (j == k) continue;
      const ThreadContext *other = t->threads[j];
      uint64_t need = other->key < c->key ? s + 1 : s;
      int rc = wait_for_count(ctx, c, t, other, need, s, progress);
      if (rc) {
        wait_list_leave(t, c);
        return rc;
      }
    }
    wait_list_leave(t, c);
    if (pool->generation.load() != g || pool->joining.load() != 0) continue;
    if (pthread_mutex_trylock(&t->mutex) == 0) {
      uint64_t last = t->last_release.load();
      if (last < s) break;
      thr_count_store(c->own, last);
      pthread_mutex_unlock(&t->mutex);
    }
    thr_count_store(c->own, thr_count_load(c->own) + 1);
  }
  thr_count_store(c->own, thr_count_load(c->own) + 1);
  return 0;
}

// Releases the team lock held by record c; advance: whether c's count rises by 1.
void release(ThreadContext *ctx, ThreadContext *c, ThreadTeam *t, bool advance) {
  uint64_t s = thr_count_load(c->own);
  bool counted = s != THR_COUNT_IDLE;
  if (counted) c->lock_stamp = s + 1;
  t->owner.store(nullptr);
  if (det_team(t) && counted && (ctx->team == t || !thr_team_chain_cancelled(ctx))) t->last_release.store(s);
  pthread_mutex_unlock(&t->mutex);
  if (counted && advance) thr_count_store(c->own, s + 1);
}

// Releases the team lock held by member c, which has gone back to the idle list,
// and then takes c out of the ordering.  The count stays finite until the mutex is
// free, so that no competitor passes c while c still holds the mutex (which would
// make the competitor's retries depend on timing); it becomes the largest value
// only when no new job has been handed to c meanwhile.
void release_to_idle(ThreadContext *c, ThreadTeam *t) {
  ThreadPool *pool = t->pool;
  pthread_mutex_lock(&pool->mutex);
  uint64_t handed = c->thread->handovers;
  pthread_mutex_unlock(&pool->mutex);
  release(c, c, t, true);
  pthread_mutex_lock(&pool->mutex);
  if (c->thread->handovers == handed) thr_count_store(c->own, THR_COUNT_IDLE);
  pthread_mutex_unlock(&pool->mutex);
}

}  // namespace

void thr_note_count_progress(const WorkCounter *c) {
  if (c) {
    wake_sleepers(wake_word_of(c));
    return;
  }
  for (WakeWord &w : g_wake)
    if (w.sleepers.load() > 0) wake_sleepers(w);
}

uint64_t thr_wait_block_count() { return g_blocks.load(std::memory_order_relaxed); }

uint32_t thr_count_wake_word(const WorkCounter *c) { return wake_word_of(c).word.load(); }

void thr_block_on_count(const WorkCounter *c, uint32_t seen, long nap_ns) {
  block_on_word(wake_word_of(c), seen, nap_ns);
}

void thr_set_trace_hook(ThrTraceHook hook) { g_trace_hook.store(hook); }

void thr_trace(int kind, const ThreadTeam *team, int number, uint64_t count) {
  ThrTraceHook h = g_trace_hook.load(std::memory_order_acquire);
  if (h) h(kind, team, number, count);
}

// ---------------------------------------------------------------------------
// Idle lists (under the team lock)

void thr_idle_append(ThreadTeam *team, ThreadContext *m) {
  if (m->on_idle) return;
  m->idle_next = nullptr;
  m->idle_prev = team->idle_tail;
  if (team->idle_tail) team->idle_tail->idle_next = m;
  else team->idle_head = m;
  team->idle_tail = m;
  m->on_idle = 1;
  team->idle_len.fetch_add(1);
}

void thr_idle_remove(ThreadTeam *team, ThreadContext *m) {
  if (!m->on_idle) return;
  if (m->idle_prev) m->idle_prev->idle_next = m->idle_next;
  else team->idle_head = m->idle_next;
  if (m->idle_next) m->idle_next->idle_prev = m->idle_prev;
  else team->idle_tail = m->idle_prev;
  m->idle_prev = m->idle_next = nullptr;
  m->on_idle = 0;
  team->idle_len.fetch_sub(1);
}

ThreadContext *thr_idle_pop(ThreadTeam *team) {
  ThreadContext *m = team->idle_head;
  if (m) thr_idle_remove(team, m);
  return m;
}

namespace {

// Starts the threads of the first `count` members of the team's idle list that
// have none yet (under the team lock); the list itself is left as it is.
int start_idle_threads(ThreadTeam *team, int count) {
  int k = 0;
  for (ThreadContext *m = team->idle_head; m && k < count; m = m->idle_next, ++k) {
    const int rc = thr_start_member_thread(m);
    if (rc) return rc;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The team lock

int thr_wait_deterministic(ThreadContext *ctx, ThreadTeam *team) {
  if (!ctx || !team) return 0;
  if (chain_cancelled_except(ctx, team)) return ISTAT_THREAD_ABORT;
  ThreadContext *c = member_of(ctx, team);
  bool ordered = c && det_team(team) && thr_count_load(c->own) != THR_COUNT_IDLE &&
                 !(c->state.load() & THR_STATE_SUSPENDED);
  if (ordered) {
    int rc = det_acquire(ctx, c, team);
    if (rc) return rc;
  } else {
    // Opportunistic team, or a thread outside the ordering (idle counter,
    // suspended ticks, not a member): the plain mutex.
    pthread_mutex_lock(&team->mutex);
    if (c && thr_count_load(c->own) != THR_COUNT_IDLE) thr_count_store(c->own, thr_count_load(c->own) + 1);
  }
  ThreadContext *holder = c ? c : ctx;
  team->owner.store(holder);
  thr_trace(0, team, c ? c->number : -1, c ? thr_count_load(c->own) : 0);
  if (thr_team_chain_cancelled(ctx)) {
    release(ctx, holder, team, true);
    return ISTAT_THREAD_ABORT;
  }
  return 0;
}

int thr_lock_current_ctx(ThreadContext *ctx) { return ctx ? thr_wait_deterministic(ctx, ctx->team) : 0; }

int thr_lock_team_of(ThreadContext *ctx, ThreadTeam *team) { return thr_wait_deterministic(ctx, team); }

void thr_unlock_team_ctx(ThreadContext *ctx, ThreadTeam *team) {
  if (!ctx || !team) return;
  ThreadContext *c = member_of(ctx, team);
  release(ctx, c ? c : ctx, team, true);
}

void thr_unlock_current_ctx(ThreadContext *ctx) {
  if (ctx) thr_unlock_team_ctx(ctx, ctx->team);
}

// The team lock for the bookkeeping that must happen even while a team on the
// chain is being cancelled (reporting back, returning threads): the ordered lock
// when it is granted, else the plain mutex.
int thr_lock_for_cleanup(ThreadContext *ctx, ThreadTeam *team) {
  if (thr_wait_deterministic(ctx, team) == 0) return 0;
  pthread_mutex_lock(&team->mutex);
  ThreadContext *c = member_of(ctx, team);
  team->owner.store(c ? c : ctx);
  return ISTAT_THREAD_ABORT;
}

uint64_t thr_min_stamp_thread(ThreadContext *ctx, ThreadTeam *team, int *number_out) {
  (void)ctx;
  if (number_out) *number_out = -1;
  if (!team) return THR_COUNT_IDLE;
  ThreadPool *pool = team->pool;
  uint64_t best;
  int best_number;
  for (;;) {
    uint64_t g = pool->generation.load();
    best = THR_COUNT_IDLE;
    best_number = -1;
    // The smallest pair (count, thread number): of equal counts the smaller
    // number is the one that may still act first.
    for (int i = 0; i < team->thread_count; ++i) {
      uint64_t v = thr_count_load(team->threads[i]->own);
      if (best_number < 0 || v < best) {
        best = v;
        best_number = i;
      }
    }
    if (pool->generation.load() == g && pool->joining.load() == 0) break;
  }
  if (number_out) *number_out = best_number;
  return best;
}

int thr_member_number(ThreadContext *ctx, const ThreadTeam *team) {
  ThreadContext *c = ctx && team ? member_of(ctx, team) : nullptr;
  return c ? c->number : -1;
}

void thr_suspend_ticks(ThreadContext *ctx) {
  if (!ctx || !ctx->own) return;
  ctx->state.fetch_or(THR_STATE_SUSPENDED);
  ctx->saved_count = thr_count_load(ctx->own);
  thr_count_store(ctx->own, THR_COUNT_IDLE);
}

void thr_resume_ticks(ThreadContext *ctx, uint64_t count) {
  if (!ctx || !ctx->own) return;
  ctx->state.fetch_and(~THR_STATE_SUSPENDED);
  ThreadPool *pool = ctx->team ? ctx->team->pool : nullptr;
  if (pool) pthread_mutex_lock(&pool->mutex);
  thr_count_store(ctx->own, count);
  if (pool) {
    pool->generation.fetch_add(1);
    pthread_mutex_unlock(&pool->mutex);
  }
}

// ---------------------------------------------------------------------------
// Jobs

// Hands a job to member m (already off the idle list, active count raised).
// counted: m charges its own counter, set to the handing thread's count plus 1
// with the team's shift; otherwise (opportunistic fork-join) its private counter.
void thr_handover(ThreadContext *from, ThreadContext *m, ThrJobFn fn, void *data, int index, int report,
                  bool counted, ForkJoinSection *section) {
  ThreadTeam *t = m->team;
  ThreadPool *pool = t->pool;
  m->state.fetch_or(det_team(t) ? THR_STATE_DETERMINISTIC : THR_STATE_OPPORTUNISTIC);
  pthread_mutex_lock(&pool->mutex);
  m->thread->handovers++;
  if (counted) {
    uint64_t base = from ? thr_count_load(from->own) : 0;
    if (base == THR_COUNT_IDLE) base = 0;
    pool->joining.fetch_add(1);
    m->own->shift = t->shift;
    thr_count_store(m->own, base + 1);
    m->cur = m->own;
    pool->generation.fetch_add(1);
    pool->joining.fetch_sub(1);
    thr_trace(1, t, m->number, base + 1);
  } else {
    m->private_counter.count = THR_COUNT_IDLE;
    m->private_counter.shift = 0;
    m->cur = &m->private_counter;
  }
  pthread_mutex_unlock(&pool->mutex);
  // A job handed to the calling thread itself is run by the caller directly.
  PoolThread *p = m->thread;
  if (pthread_equal(p->thread, pthread_self())) return;
  p->job_fn = fn;
  p->job_data = data;
  p->job_index = index;
  p->job_report = report;
  p->job_ctx = m;
  p->job_from = from;
  p->job_section = section;
  thr_signal_event(&p->wake);
}

// Reporting back after a job: under the team lock the member raises the finish
// stamp and goes idle; the last active member marks the team finished, gives a
// waiting master its continuation count and wakes it.  While a master that
// takes part still runs its own task the team has not wound down: the events
// are then left to the end of that task (master_part_ended).
void thr_report_back(ThreadContext *c) {
  ThreadTeam *t = c->team;
  ThreadPool *pool = t->pool;
  // Counted as departing until its last touch of the team and of its own
  // record: once the last member has reported back, the master may destroy
  // the team, and the destruction waits for this count to reach zero.
  t->departing.fetch_add(1);
  thr_lock_for_cleanup(c, t);
  uint64_t s = thr_count_load(c->own);
  if (s != THR_COUNT_IDLE && s > t->finish_stamp.load()) t->finish_stamp.store(s);
  thr_idle_append(t, c);
  c->state.fetch_and(~(THR_STATE_DETERMINISTIC | THR_STATE_OPPORTUNISTIC));
  if (t->active.load() > 1) {
    t->active.fetch_sub(1);
    release_to_idle(c, t);
    thr_end_departure(t);
    return;
  }
  t->active.store(0);
  bool cancelled;
  bool wound_down;
  pthread_mutex_lock(&pool->mutex);
  t->finished = 1;
  cancelled = t->cancelled.load() != 0;
  wound_down = t->master_part == 0;
  if (t->master_waiting) {
    // The master continues with the larger of the finish stamp and its own count,
    // plus 2 (it adds the last 1 when it wakes).  Its count is set before this
    // thread leaves the ordering, so no competitor passes both at once.
    uint64_t f = t->counts_void ? 0 : t->finish_stamp.load();
    uint64_t mc = t->master_count;
    pool->joining.fetch_add(1);
    thr_count_store(t->master->own, (f > mc ? f : mc) + 1);
    pool->generation.fetch_add(1);
    pool->joining.fetch_sub(1);
    t->master_waiting = 0;
  }
  pthread_mutex_unlock(&pool->mutex);
  release_to_idle(c, t);
  // The last touches of the team: after the done event its master may free it
  // (its destruction waits for the departing count).
  if (wound_down) {
    thr_signal_event(&t->barrier);
    if (!cancelled) thr_signal_event(&t->done);
  }
  thr_end_departure(t);
}

namespace {

// The own task of a master that takes part in its sub-team has ended.  When
// the members handed a task have all reported back, the sub-team has wound
// down now: a canceller's wait ends (barrier event) and, uncancelled, so does
// the master's own (done event; a cancelled team's canceller signals it after
// its wait).  Otherwise the last member to report back signals them.
void master_part_ended(ThreadTeam *sub) {
  ThreadPool *pool = sub->pool;
  pthread_mutex_lock(&pool->mutex);
  sub->master_part = 0;
  const bool wound_down = sub->finished != 0;
  const bool cancelled = sub->cancelled.load() != 0;
  pthread_mutex_unlock(&pool->mutex);
  if (!wound_down) return;
  thr_signal_event(&sub->barrier);
  if (!cancelled) thr_signal_event(&sub->done);
}

}  // namespace

// The end of a worker's part of a deterministic fork-join: it records its final
// count and leaves the ordering; the last one to end gives a waiting caller its
// continuation count first.
static void fork_join_part_ended(ForkJoinSection *fj, ThreadContext *w) {
  ThreadPool *pool = w->team->pool;
  pthread_mutex_lock(&pool->mutex);
  uint64_t f = thr_count_load(w->own);
  if (f != THR_COUNT_IDLE && f > fj->max_final) fj->max_final = f;
  if (--fj->remaining == 0 && fj->caller_waiting) {
    pool->joining.fetch_add(1);
    thr_count_store(fj->caller->own, fj->max_final + 1);
    pool->generation.fetch_add(1);
    pool->joining.fetch_sub(1);
  }
  thr_count_store(w->own, THR_COUNT_IDLE);
  pthread_mutex_unlock(&pool->mutex);
}

void thr_worker_loop(PoolThread *p) {
  for (;;) {
    thr_wait_event(&p->wake);
    ThrJobFn fn = p->job_fn;
    void *data = p->job_data;
    int index = p->job_index;
    int report = p->job_report;
    ThreadContext *ctx = p->job_ctx;
    ForkJoinSection *fj = p->job_section;
    if (fn) fn(ctx, data, index);
    if (fn && fj) fork_join_part_ended(fj, ctx);
    if (report) thr_signal_event(&p->done);
    else if (fn) thr_report_back(ctx);
    if (!fn) return;
  }
}

// ---------------------------------------------------------------------------
// Fork-join

int thr_fork_join(ThreadContext *caller, ThrJobFn job, void *data, int n, int deterministic) {
  if (n < 1) return ISTAT_NO_THREADS;
  if (!caller) {
    if (n > 1) return ISTAT_NO_THREADS;
    if (job) job(nullptr, data, 0);
    return 0;
  }
  if (caller->state.load() & THR_STATE_FORK_JOIN) return ISTAT_IN_FORK_JOIN;
  ThreadTeam *t = caller->team;
  bool owned = t->owner.load() == caller;
  if (!owned) {
    int rc = thr_wait_deterministic(caller, t);
    if (rc) return rc;
  }
  if (t->idle_len.load() < n - 1) {
    if (!owned) thr_unlock_team_ctx(caller, t);
    return ISTAT_NO_THREADS;
  }
  // The workers are the first n - 1 of the idle list; those that never had a
  // job get their threads now.
  int started = start_idle_threads(t, n - 1);
  if (started) {
    if (!owned) thr_unlock_team_ctx(caller, t);
    return started;
  }
  ThreadContext *first = nullptr;
  ThreadContext **tail = &first;
  for (int i = 1; i < n; ++i) {
    ThreadContext *w = thr_idle_pop(t);
    w->fj_next = nullptr;
    w->state.fetch_or(THR_STATE_FORK_JOIN);
    *tail = w;
    tail = &w->fj_next;
  }
  caller->state.fetch_or(THR_STATE_FORK_JOIN);
  t->active.fetch_add(n - 1);
  if (!owned) thr_unlock_team_ctx(caller, t);

  ForkJoinSection fj = {caller, n - 1, 0, 0};
  ForkJoinSection *section = deterministic ? &fj : nullptr;
  int index = 1;
  for (ThreadContext *w = first; w; w = w->fj_next)
    thr_handover(caller, w, job, data, index++, 1, deterministic != 0, section);
  if (job) job(caller, data, 0);
  if (section) {
    // The caller's part has ended: it continues after the largest final count of
    // the section, and holds the largest count while it waits for the others.
    ThreadPool *pool = t->pool;
    pthread_mutex_lock(&pool->mutex);
    uint64_t c = thr_count_load(caller->own);
    if (c > fj.max_final) fj.max_final = c;
    if (fj.remaining == 0) {
      thr_count_store(caller->own, fj.max_final + 1);
    } else {
      fj.caller_waiting = 1;
      thr_count_store(caller->own, THR_COUNT_IDLE);
    }
    pthread_mutex_unlock(&pool->mutex);
  }
  for (ThreadContext *w = first; w; w = w->fj_next) {
    thr_wait_event(&w->thread->done);
    thr_count_store(w->own, THR_COUNT_IDLE);
    w->private_counter.count = THR_COUNT_IDLE;
    w->cur = w->own;
    w->state.fetch_and(~(THR_STATE_FORK_JOIN | THR_STATE_DETERMINISTIC | THR_STATE_OPPORTUNISTIC));
  }
  caller->state.fetch_and(~THR_STATE_FORK_JOIN);

  if (!owned) thr_lock_for_cleanup(caller, t);
  for (ThreadContext *w = first; w; w = w->fj_next) thr_idle_append(t, w);
  t->active.fetch_sub(n - 1);
  if (!owned) thr_unlock_team_ctx(caller, t);
  return 0;
}

// ---------------------------------------------------------------------------
// Task sets

int thr_run_task_set(ThreadContext *caller, const ThrTask *tasks, int task_count, int threads, int flags,
                     int shift, ThreadTeam **team_out) {
  if (team_out) *team_out = nullptr;
  if (!caller || task_count < 1 || threads < task_count) return ISTAT_NO_THREADS;
  if (caller->state.load() & THR_STATE_FORK_JOIN) return ISTAT_IN_FORK_JOIN;
  bool take_part = (flags & THR_TASKS_TAKE_PART) != 0;
  ThreadTeam *parent = caller->team;
  int rc = thr_wait_deterministic(caller, parent);
  if (rc) return rc;
  // The members handed a task are the first of the parent's idle list; those
  // that never had a job get their threads before anything is taken.
  if ((rc = start_idle_threads(parent, take_part ? task_count - 1 : task_count))) {
    thr_unlock_team_ctx(caller, parent);
    return rc;
  }
  ThreadTeam *sub = nullptr;
  rc = thr_create_team(parent->allocator, &sub, parent, nullptr, nullptr, take_part ? 1 : 0, threads, parent->flags,
                       shift, nullptr, caller);
  if (rc) {
    thr_unlock_team_ctx(caller, parent);
    return rc;
  }
  // The members that run tasks leave the idle list; the caller's own task (when it
  // takes part) is not counted among the active ones, it waits as the master.
  int first_handed = take_part ? 1 : 0;
  for (int i = 0; i < task_count; ++i) thr_idle_remove(sub, sub->threads[i]);
  sub->active.store(task_count - first_handed);
  if (task_count - first_handed == 0) sub->finished = 1;
  // The caller's own task keeps the sub-team running (and cancellable) until
  // it ends, even when it is the only one.
  sub->master_part = take_part ? 1 : 0;
  thr_unlock_team_ctx(caller, parent);

  for (int i = first_handed; i < task_count; ++i)
    thr_handover(caller, sub->threads[i], tasks[i].fn, tasks[i].data, i, 0, true);
  if (!take_part) {
    if (team_out) *team_out = sub;
    return 0;
  }
  ThreadContext *self = sub->threads[0];
  caller->shift_saved = caller->own->shift;
  thr_handover(caller, self, tasks[0].fn, tasks[0].data, 0, 0, true);
  if (tasks[0].fn) tasks[0].fn(self, tasks[0].data, 0);
  self->state.fetch_and(~(THR_STATE_DETERMINISTIC | THR_STATE_OPPORTUNISTIC));
  master_part_ended(sub);
  thr_wait_sub_team(caller, sub);
  return 0;
}

int thr_run_tasks_entry(ThreadContext *caller, const ThrTask *tasks, int task_count, int threads, int flags,
                        int shift, ThreadTeam **team_out) {
  return thr_run_task_set(caller, tasks, task_count, threads, flags, shift, team_out);
}

void thr_wait_sub_team(ThreadContext *caller, ThreadTeam *sub) {
  if (!caller || !sub) return;
  ThreadTeam *parent = sub->parent;
  ThreadPool *pool = sub->pool;
  bool took_part = sub->threads[0]->outer == caller;
  ThreadContext *master = member_of(caller, parent);
  if (!master) master = caller;

  thr_lock_for_cleanup(caller, parent);
  uint64_t c = thr_count_load(master->own);
  bool after;
  pthread_mutex_lock(&pool->mutex);
  after = sub->finished != 0;
  if (!after) {
    sub->master_waiting = 1;
    sub->master_count = c;
  }
  const bool void_counts = sub->counts_void != 0;
  pthread_mutex_unlock(&pool->mutex);
  if (after) {
    release(caller, master, parent, true);
    uint64_t f = void_counts ? 0 : sub->finish_stamp.load();
    pthread_mutex_lock(&pool->mutex);
    thr_count_store(master->own, (f > c ? f : c) + 2);
    pool->generation.fetch_add(1);
    pthread_mutex_unlock(&pool->mutex);
  } else {
    // Released without advancing; then the master holds the largest count while
    // it waits, unless the last member has already given it its continuation.
    master->lock_stamp = c + 1;
    parent->owner.store(nullptr);
    if (det_team(parent)) parent->last_release.store(c);
    pthread_mutex_unlock(&parent->mutex);
    pthread_mutex_lock(&pool->mutex);
    if (sub->master_waiting) thr_count_store(master->own, THR_COUNT_IDLE);
    pthread_mutex_unlock(&pool->mutex);
  }
  thr_wait_event(&sub->done);
  if (!after) thr_count_store(master->own, thr_count_load(master->own) + 1);
  if (took_part) master->own->shift = caller->shift_saved;

  // Hand the threads back in member-number order.
  thr_lock_for_cleanup(caller, parent);
  for (int i = 0; i < sub->thread_count; ++i) {
    ThreadContext *m = sub->threads[i];
    if (m->outer == caller) continue;
    ThreadContext *p = m->outer;
    thr_count_store(p->own, THR_COUNT_IDLE);
    p->state.fetch_and(~(THR_STATE_DETERMINISTIC | THR_STATE_OPPORTUNISTIC));
    p->cur = p->own;
    thr_idle_append(parent, p);
  }
  thr_unlock_team_ctx(caller, parent);
  thr_destroy_team(sub->allocator, &sub);
}

// ---------------------------------------------------------------------------
// Cancellation

namespace {

void cancel_teams(ThreadContext *ctx, ThreadTeam *held, ThreadTeam *const *teams, int count,
                  ThrCancelCallback callback, void *callback_data) {
  // Which teams this call marked, and so must wait for, is decided under the pool
  // mutex; a team it did not mark may be freed by its master at any time and is not
  // touched again.  The teams it marked are kept here: once the caller's team lock
  // is released, the caller's list may change (the callback may clear its
  // entries), so it is not read again.  The list is handled in chunks so that no
  // memory is needed.
  constexpr int kChunk = 64;
  bool released = false;
  for (int base = 0; base < count; base += kChunk) {
    int nb = count - base < kChunk ? count - base : kChunk;
    ThreadTeam *marked[kChunk];
    for (int i = 0; i < nb; ++i) {
      ThreadTeam *s = teams[base + i];
      marked[i] = nullptr;
      if (!s) continue;
      pthread_mutex_lock(&s->pool->mutex);
      // Once cancelled, how far the members got depends on when they saw it,
      // so their final counts must not move their master's clock.  A team its
      // own master cancels is treated so even when it has just finished: the
      // master then continues at the same count whichever came first.
      // A team whose master takes part runs until the master's own task has
      // ended too, however many of its members have reported back.
      const bool wound_down = s->finished && !s->master_part;
      if (!wound_down || (s->master && s->master->thread == ctx->thread)) s->counts_void = 1;
      if (!wound_down && !s->cancelled.load()) {
        s->cancelled.store(1);
        s->canceller = ctx;
        s->cancel_wait = 1;
        marked[i] = s;
        // Members blocked in a deterministic wait see the cancellation.
        for (int j = 0; j < s->thread_count; ++j)
          if (PoolThread *p = s->threads[j]->thread) thr_signal_event(&p->wait);
      }
      pthread_mutex_unlock(&s->pool->mutex);
    }
    if (!released) {
      if (held) thr_unlock_team_ctx(ctx, held);
      if (callback) callback(callback_data);
      released = true;
    }
    for (int i = 0; i < nb; ++i) {
      ThreadTeam *s = marked[i];
      if (!s) continue;
      thr_wait_event(&s->barrier);
      thr_clear_event(&s->barrier);
      s->cancel_wait = 0;
      thr_signal_event(&s->done);   // the master may free the team from here on
    }
  }
  if (!released) {
    if (held) thr_unlock_team_ctx(ctx, held);
    if (callback) callback(callback_data);
  }
}

}  // namespace

void thr_cancel_sub_teams(ThreadContext *ctx, ThreadTeam *const *teams, int count, ThrCancelCallback callback,
                          void *callback_data) {
  if (!ctx || !teams || count < 0) return;
  ThreadTeam *held = ctx->team && ctx->team->owner.load() == member_of(ctx, ctx->team) ? ctx->team : nullptr;
  cancel_teams(ctx, held, teams, count, callback, callback_data);
}

int thr_cancel_sub_teams_status(ThreadContext *ctx, ThreadTeam *const *teams, int count,
                                ThrCancelCallback callback, void *callback_data) {
  if (!ctx || !ctx->team || !ctx->team->parent) return ISTAT_NO_PARENT_TEAM;
  ThreadTeam *parent = ctx->team->parent;
  int rc = thr_wait_deterministic(ctx, parent);
  if (rc) return rc;
  cancel_teams(ctx, parent, teams, count, callback, callback_data);
  return 0;
}
