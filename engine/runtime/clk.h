// clk: deterministic work counters, clocks and stopwatches.
//
// Deterministic time is a count of abstract work units charged by every routine:
// a charge of n units adds n << (shift & 63) to the current WorkCounter (wrapping).
// Ticks = units * 2^-20; a count of 2^64-1 reads as 1e75 ticks.
#pragma once

#include <atomic>
#include <cstdint>

struct Environment;
struct Allocator;

// A work counter; engine-allocated ones sit on their own 128-byte cache line.
struct WorkCounter {
  uint64_t count;   // work units charged so far
  int32_t shift;    // charging scale: a charge of n adds n << (shift & 63)
};

// Charges n work units to a counter (one shift and one add, no lock).  Only the
// thread that runs with the counter charges it, but the team lock of a
// deterministic team reads other threads' counts while they charge: the count is
// accessed as a relaxed atomic (plain loads and stores on the machine).
inline void clk_charge(WorkCounter *c, uint64_t n) {
  std::atomic_ref<uint64_t> count(c->count);
  count.store(count.load(std::memory_order_relaxed) + (n << (c->shift & 63)), std::memory_order_relaxed);
}

// The counter stack of an environment: the current counter and up to 128 saved ones.
struct WorkCounterStack {
  WorkCounter *current;         // counter the environment's work is charged to now
  WorkCounter *slots[129];      // slot 0: owned counter (none for a child); 1..128 saved
  int32_t depth;                // number of saved counters
};

WorkCounter *clk_get_default_counter();
// The calling thread's discard counter: made current around work that must not
// be counted (messages, compression, estimates, bookkeeping).  Each thread has
// its own, on its own cache line, so uncounted work of one thread never touches
// a line or a count another thread reads (the static default counter when more
// than 1024 threads hold one at once).
WorkCounter *clk_get_discard_counter();
// Whether charges to c are not counted: the static default counter or any
// thread's discard counter.
bool clk_is_uncounted(const WorkCounter *c);
int clk_init_counter_stack(Environment *env, WorkCounterStack *stack, WorkCounterStack *parent);
void clk_free_counter_stack(Environment *env, WorkCounterStack *stack);
void clk_push_counter(WorkCounterStack *stack, WorkCounter *counter);
void clk_pop_counter(WorkCounterStack *stack);
WorkCounter *clk_new_counter(Environment *env, const WorkCounter *copy);
void clk_free_counter(Environment *env, WorkCounter **counter_p);
WorkCounter *thr_alloc_counter(Allocator *a, const WorkCounter *copy);
void thr_free_counter(Allocator *a, WorkCounter **counter_p);

// The counter the environment charges now.  Uncounted work (a null env, an
// environment on the static default counter or on a discard counter) charges
// the calling thread's discard counter.
WorkCounter *env_counter(Environment *env);

// For the rest of a scope the environment's work goes uncounted: the calling
// thread's discard counter is pushed on the environment's counter stack and
// popped at the end (nothing for a null environment, one without a counter
// stack or a full stack).
class ClkUncountedScope {
 public:
  explicit ClkUncountedScope(Environment *env);
  ~ClkUncountedScope();
  ClkUncountedScope(const ClkUncountedScope &) = delete;
  ClkUncountedScope &operator=(const ClkUncountedScope &) = delete;

 private:
  WorkCounterStack *stack_;   // the stack pushed on, null when nothing was pushed
};

double clk_ticks_from_units(uint64_t units);
uint64_t clk_units_from_ticks(double ticks);
int clk_get_dettime(Environment *env, double *ticks);
void clk_trace_point(Environment *env, const char *text, const void *data);

double clk_cpu_seconds();
double clk_wall_seconds();
double clk_wall_elapsed_since(double start);
bool clk_uses_cpu_time(Environment *env);
double clk_now(Environment *env);
int clk_get_time(Environment *env, double *seconds);
double clk_elapsed_between(bool cpu, double reading, double start);
double clk_elapsed_since(Environment *env, double start);

// A stopwatch of seconds and ticks.
struct Stopwatch {
  double seconds;     // accumulated seconds (minus the last start reading while running)
  double ticks;       // the same for ticks; 1e100 when ticks are unavailable
  double tick_mark;   // elapsed ticks at the last mark
  int32_t running;    // 1 while running
  int32_t tag;        // 19790420 while valid
};

struct vrnchannel;
void clk_init_stopwatch(Stopwatch *sw);
void clk_clear_stopwatch(Stopwatch *sw);
void clk_start_stopwatch(Environment *env, Stopwatch *sw);
void clk_stop_stopwatch(Environment *env, Stopwatch *sw);
void clk_resume_stopwatch(Environment *env, Stopwatch *sw);
bool clk_is_stopwatch_valid(const Stopwatch *sw);
bool clk_is_stopwatch_running(const Stopwatch *sw);
double clk_stopwatch_seconds(Environment *env, const Stopwatch *sw);
double clk_stopwatch_ticks(Environment *env, const Stopwatch *sw);
double clk_mark_stopwatch_ticks(Environment *env, Stopwatch *sw);
double clk_stopwatch_mark(const Stopwatch *sw);
double clk_stopwatch_start_seconds(const Stopwatch *sw);
double clk_stopwatch_start_ticks(const Stopwatch *sw);
bool clk_ticks_interval_passed(Environment *env, Stopwatch *sw, double interval);
int clk_add_stopwatch(Environment *env, Stopwatch *dst, const Stopwatch *src);
int clk_snapshot_stopwatch(Environment *env, Stopwatch *out, const Stopwatch *sw);
void clk_copy_stopwatch(Stopwatch *dst, const Stopwatch *src);
void clk_print_elapsed(Environment *env, vrnchannel *channel, const char *label, const Stopwatch *sw,
                       long long count, const char *unit);
void clk_print_dettime(Environment *env, vrnchannel *channel, const Stopwatch *sw);
