// clk: deterministic work counters, the counter stack of an environment, the CPU
// and wall clocks chosen by the clock-type parameter, and stopwatches.
//
// Ticks = units * 2^-20.  A stopwatch keeps, while running, what it accumulated
// minus the reading at its last start or resume, so the elapsed value is the
// stored value plus a fresh reading.
#include "runtime/clk.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include "runtime/env.h"
#include "runtime/message.h"
#include "runtime/par.h"
#include "runtime/param.h"

namespace {
WorkCounter detclock_dummy = {0, 0};

// The discard counters: one slot per live thread that has asked for one, each
// on its own cache line.  A thread takes a slot on first use and gives it back
// when it ends; one range test tells any thread's discard counter from a
// counted one, whichever thread asks.  Beyond the slots a thread falls back to
// the static default counter.
constexpr int kDiscardSlots = 1024;
// The alignment also rounds the size up to 128 bytes, so neighbouring array elements never share a
// line.
struct alignas(128) DiscardSlot {
  WorkCounter counter;
};
DiscardSlot discard_slots[kDiscardSlots];
int discard_free[kDiscardSlots];   // slots given back, a stack
int discard_free_count = 0;
int discard_next = 0;              // slots never taken start here
pthread_mutex_t discard_mutex = PTHREAD_MUTEX_INITIALIZER;

// The thread's claim on a slot. The destructor runs at thread end and puts the index back on the
// free stack; -1 means nothing was taken. A slot has one holder at a time, so the stack never
// needs more than kDiscardSlots entries.
struct DiscardHolder {
  int slot = -1;
  ~DiscardHolder() {
    if (slot < 0) return;
    pthread_mutex_lock(&discard_mutex);
    discard_free[discard_free_count++] = slot;
    pthread_mutex_unlock(&discard_mutex);
  }
};
thread_local DiscardHolder discard_holder;

// Prefers returned slots over fresh ones. A reused slot keeps its old count and is not zeroed,
// which does no harm because clk_get_dettime refuses to report uncounted counters.
WorkCounter *take_discard_counter() {
  int slot = -1;
  pthread_mutex_lock(&discard_mutex);
  if (discard_free_count > 0) slot = discard_free[--discard_free_count];
  else if (discard_next < kDiscardSlots) slot = discard_next++;
  pthread_mutex_unlock(&discard_mutex);
  // The holder stays at -1 here, so the thread's next request tries again and may get a slot that
  // was given back meanwhile.
  if (slot < 0) return &detclock_dummy;
  discard_holder.slot = slot;
  return &discard_slots[slot].counter;
}
long clk_tck = 0;  // clock ticks per second of times(); read once

constexpr double kTicksPerUnit = 9.5367431640625e-7;  // 2^-20
// Marks ticks as unavailable. It is only assigned and compared for equality, never used in
// arithmetic, so the exact comparison holds.
constexpr double kNoTicks = 1e100;
constexpr int32_t kStopwatchTag = 19790420;
constexpr int kParamClockType = 1006;
constexpr int kParamThreads = 1067;
}  // namespace

WorkCounter *clk_get_default_counter() { return &detclock_dummy; }

WorkCounter *clk_get_discard_counter() {
  const int slot = discard_holder.slot;
  return slot >= 0 ? &discard_slots[slot].counter : take_discard_counter();
}

bool clk_is_uncounted(const WorkCounter *c) {
  // Compared as integers because ordering pointers into unrelated objects is unspecified in C++. A
  // null pointer gives false.
  const auto p = reinterpret_cast<uintptr_t>(c);
  const auto first = reinterpret_cast<uintptr_t>(&discard_slots[0]);
  return c == &detclock_dummy || (p >= first && p < first + sizeof discard_slots);
}

ClkUncountedScope::ClkUncountedScope(Environment *env) : stack_(nullptr) {
  WorkCounterStack *st = env ? env->counters : nullptr;
  // Repeats the conditions under which clk_push_counter does nothing. Without this test a full
  // stack would skip the push, yet the destructor would pop a level that belongs to an outer
  // caller.
  if (!st || !st->current || st->depth >= 128) return;
  clk_push_counter(st, clk_get_discard_counter());
  stack_ = st;
}

ClkUncountedScope::~ClkUncountedScope() {
  if (stack_) clk_pop_counter(stack_);
}

// The result is never null, so callers can charge it without a test. For uncounted work it depends
// on the calling thread and should not be handed to another one.
WorkCounter *env_counter(Environment *env) {
  WorkCounter *c = env && env->counters ? env->counters->current : nullptr;
  // Uncounted work (no environment or counter, the static default counter
  // that marks an environment's work as uncounted, or another thread's
  // discard counter) goes to the calling thread's own discard counter: threads
  // never charge one count or one cache line together.
  if (!c || clk_is_uncounted(c)) return clk_get_discard_counter();
  return c;
}

WorkCounter *thr_alloc_counter(Allocator *a, const WorkCounter *copy) {
  // The block fills the whole 128 bytes, not just the struct, so no other allocation lands on the
  // counter's line.
  auto *c = static_cast<WorkCounter *>(mem_alloc_aligned(a, 128, 128));
  if (!c) return nullptr;
  std::memset(static_cast<void *>(c), 0, 128);
  if (copy) {
    c->count = copy->count;
    c->shift = copy->shift;
  }
  return c;
}

void thr_free_counter(Allocator *a, WorkCounter **counter_p) { mem_free(a, counter_p); }

int clk_init_counter_stack(Environment *env, WorkCounterStack *stack, WorkCounterStack *parent) {
  std::memset(static_cast<void *>(stack), 0, sizeof(*stack));
  if (parent) {
    // A child charges its parent's counter. Slot 0 stays null, which tells clk_free_counter_stack
    // that there is nothing of its own to free.
    stack->current = parent->current;
    return 0;
  }
  WorkCounter *c = thr_alloc_counter(env->allocator, nullptr);
  if (!c) return 1001;
  stack->slots[0] = c;
  stack->current = c;
  return 0;
}

void clk_free_counter_stack(Environment *env, WorkCounterStack *stack) {
  if (!stack) return;
  if (stack->slots[0]) thr_free_counter(env->allocator, &stack->slots[0]);
  // Clearing the stack makes a second call harmless and turns later pushes and pops into no-ops,
  // since current is null.
  std::memset(static_cast<void *>(stack), 0, sizeof(*stack));
}

// The depth is raised before saving, so the first push writes slots[1] and the owned counter in
// slot 0 is never overwritten. The 128th push fills slots[128], the last element.
void clk_push_counter(WorkCounterStack *stack, WorkCounter *counter) {
  if (!stack || !stack->current || stack->depth >= 128) return;
  stack->depth++;
  stack->slots[stack->depth] = stack->current;
  stack->current = counter;
}

void clk_pop_counter(WorkCounterStack *stack) {
  // At depth 0 nothing is popped, so the base counter stays current.
  if (!stack || !stack->current || stack->depth <= 0) return;
  stack->current = stack->slots[stack->depth];
  stack->slots[stack->depth] = nullptr;
  stack->depth--;
}

WorkCounter *clk_new_counter(Environment *env, const WorkCounter *copy) {
  return thr_alloc_counter(env->allocator, copy);
}

void clk_free_counter(Environment *env, WorkCounter **counter_p) { thr_free_counter(env->allocator, counter_p); }

double clk_ticks_from_units(uint64_t units) {
  if (units == UINT64_MAX) return 1e75;
  return static_cast<double>(units) * kTicksPerUnit;
}

// Fractions of a unit are cut off: 1.5 ticks give 1572864 units. The range tests come before the
// cast because converting an out-of-range double to an integer is undefined.
uint64_t clk_units_from_ticks(double ticks) {
  double u = ticks * 1048576.0;
  if (!(u < 18446744073709551616.0)) return UINT64_MAX;  // 2^64 or more (or NaN)
  if (u <= 0) return 0;
  return static_cast<uint64_t>(u);
}

int clk_get_dettime(Environment *env, double *ticks) {
  WorkCounter *c = env_counter(env);
  // A null environment also ends here, because env_counter gives it a discard counter; env is
  // therefore not dereferenced below.
  if (clk_is_uncounted(c)) {
    *ticks = 0.0;
    return 1003;
  }
  *ticks = clk_ticks_from_units(c->count) + clk_ticks_from_units(static_cast<uint64_t>(env->base_work_units));
  return 0;
}

void clk_trace_point(Environment *, const char *, const void *) {}

double clk_cpu_seconds() {
  if (clk_tck == 0) clk_tck = sysconf(_SC_CLK_TCK);
  struct tms t;
  times(&t);
  // Only user time of the process is counted, summed over its threads; system time is left out.
  return static_cast<double>(t.tms_utime) / static_cast<double>(clk_tck > 0 ? clk_tck : 100);
}

double clk_wall_seconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

double clk_wall_elapsed_since(double start) {
  double e = clk_wall_seconds() - start;
  return e < 0 ? 0 : e;
}

// Type 1 selects CPU time and 2 wall time. Other values select CPU time only when one thread is
// set or one core is available. A null environment or a failed lookup means wall time.
bool clk_uses_cpu_time(Environment *env) {
  int32_t type = 2;
  if (!env || prm_get_int(env, kParamClockType, &type) != 0) return false;
  if (type == 1) return true;
  if (type == 2) return false;
  int32_t threads = 0;
  prm_get_int(env, kParamThreads, &threads);
  return threads == 1 || thr_available_cores(env) == 1;
}

double clk_now(Environment *env) { return clk_uses_cpu_time(env) ? clk_cpu_seconds() : clk_wall_seconds(); }

int clk_get_time(Environment *env, double *seconds) {
  *seconds = clk_now(env);
  return 0;
}

double clk_elapsed_between(bool cpu, double reading, double start) {
  double e = reading - start;
  // The wall clock can be set back, so a negative difference becomes 0; CPU differences are passed
  // on unchanged.
  if (!cpu && e < 0) e = 0;
  return e;
}

double clk_elapsed_since(Environment *env, double start) {
  // The choice is made once so that the reading and the clamping agree. The start value must come
  // from the same clock.
  bool cpu = clk_uses_cpu_time(env);
  return clk_elapsed_between(cpu, cpu ? clk_cpu_seconds() : clk_wall_seconds(), start);
}

// --- stopwatches ---------------------------------------------------------------
void clk_init_stopwatch(Stopwatch *sw) {
  *sw = Stopwatch{};
  sw->tag = kStopwatchTag;
}

void clk_clear_stopwatch(Stopwatch *sw) { *sw = Stopwatch{}; }

void clk_start_stopwatch(Environment *env, Stopwatch *sw) {
  *sw = Stopwatch{};
  sw->tag = kStopwatchTag;
  // Example: started at reading 100, the field holds -100; stopping at 103.5 leaves 3.5; resuming
  // at 110 gives -106.5, and a read at 112 yields 5.5.
  sw->seconds = -clk_now(env);
  double t;
  sw->ticks = clk_get_dettime(env, &t) == 0 ? -t : kNoTicks;
  sw->running = 1;
}

// Expects a running stopwatch, as the flag is not tested here. Once ticks are unavailable they
// stay so through stop and resume, until the stopwatch is started or initialised again.
void clk_stop_stopwatch(Environment *env, Stopwatch *sw) {
  sw->seconds += clk_now(env);
  if (sw->ticks != kNoTicks) {
    double t;
    if (clk_get_dettime(env, &t) == 0) sw->ticks += t;
    else sw->ticks = kNoTicks;
  }
  sw->running = 0;
}

void clk_resume_stopwatch(Environment *env, Stopwatch *sw) {
  sw->seconds -= clk_now(env);
  if (sw->ticks != kNoTicks) {
    double t;
    if (clk_get_dettime(env, &t) == 0) sw->ticks -= t;
    else sw->ticks = kNoTicks;
  }
  sw->running = 1;
}

bool clk_is_stopwatch_valid(const Stopwatch *sw) { return sw && sw->tag == kStopwatchTag; }
bool clk_is_stopwatch_running(const Stopwatch *sw) { return sw->running != 0; }

double clk_stopwatch_seconds(Environment *env, const Stopwatch *sw) {
  double s = sw->seconds;
  if (sw->running) s += clk_now(env);
  return s < 0 ? 0 : s;
}

double clk_stopwatch_ticks(Environment *env, const Stopwatch *sw) {
  if (sw->ticks == kNoTicks) return 0;
  double t = sw->ticks;
  if (sw->running) {
    double now;
    if (clk_get_dettime(env, &now) != 0) return 0;
    t += now;
  }
  return t < 0 ? 0 : t;
}

double clk_mark_stopwatch_ticks(Environment *env, Stopwatch *sw) {
  double t = clk_stopwatch_ticks(env, sw);
  sw->tick_mark = t;
  return t;
}

double clk_stopwatch_mark(const Stopwatch *sw) { return sw->tick_mark; }
// For a resumed stopwatch this is a virtual start, moved later by the pauses; it is a clock
// reading only while the stopwatch runs.
double clk_stopwatch_start_seconds(const Stopwatch *sw) { return -sw->seconds; }
double clk_stopwatch_start_ticks(const Stopwatch *sw) { return sw->ticks == kNoTicks ? 0 : -sw->ticks; }

bool clk_ticks_interval_passed(Environment *env, Stopwatch *sw, double interval) {
  if (!clk_is_stopwatch_valid(sw)) return false;
  double e = clk_stopwatch_ticks(env, sw);
  // A negative interval selects the default of 10000 ticks.
  if (interval < 0) interval = 10000;
  if (e - sw->tick_mark >= interval) {
    // The mark moves to the current value, not by one interval: with mark 0, interval 10 and 25
    // elapsed, the next true comes at 35.
    sw->tick_mark = e;
    return true;
  }
  return false;
}

// The destination may be running, since adding to its stored value raises the elapsed value
// equally. Seconds are added even when the status is nonzero; ticks then add 0.
int clk_add_stopwatch(Environment *env, Stopwatch *dst, const Stopwatch *src) {
  int status = 0;
  double s = clk_stopwatch_seconds(env, src);
  dst->seconds += s;
  double t = 0;
  if (src->ticks != kNoTicks) {
    t = src->ticks;
    if (src->running) {
      double now;
      status = clk_get_dettime(env, &now);
      t = status == 0 ? t + now : 0;
    }
    if (t < 0) t = 0;
  }
  if (dst->ticks != kNoTicks) dst->ticks += t;
  return status;
}

// The result is a stopped stopwatch with its mark at 0, and unavailable ticks become 0. It is
// built in a local first, so out and sw may be the same object.
int clk_snapshot_stopwatch(Environment *env, Stopwatch *out, const Stopwatch *sw) {
  int status = 0;
  if (sw->running && sw->ticks != kNoTicks) {
    double now;
    status = clk_get_dettime(env, &now);
  }
  Stopwatch r{};
  r.tag = kStopwatchTag;
  r.seconds = clk_stopwatch_seconds(env, sw);
  r.ticks = clk_stopwatch_ticks(env, sw);
  *out = r;
  return status;
}

void clk_copy_stopwatch(Stopwatch *dst, const Stopwatch *src) { *dst = *src; }

void clk_print_elapsed(Environment *env, vrnchannel *channel, const char *label, const Stopwatch *sw,
                       long long count, const char *unit) {
  double s = clk_stopwatch_seconds(env, sw);
  double t = clk_stopwatch_ticks(env, sw);
  // A negative count leaves out the count and its unit.
  if (count < 0) msg_printf(env, channel, "%s%.2f sec. (%.2f ticks)\n", label, s, t);
  else msg_printf(env, channel, "%s%.2f sec. (%.2f ticks, %lld %s)\n", label, s, t, count, unit);
  msg_flush_channel(env, channel);
}

void clk_print_dettime(Environment *env, vrnchannel *channel, const Stopwatch *sw) {
  double s = clk_stopwatch_seconds(env, sw);
  double t = clk_stopwatch_ticks(env, sw);
  // The divisor is at least 0.001 s, so 5 ticks in 0 s print as 5000 ticks/sec rather than
  // dividing by zero.
  msg_printf(env, channel, "Deterministic time = %.2f ticks  (%.2f ticks/sec)\n", t, t / (s > 0.001 ? s : 0.001));
}
