// engine: the bound-propagation engine, its linear-row kind, the loading of
// a problem and basic presolve.
//
// The engine keeps, per variable, the current bounds, the reference bounds at
// which the variable's watchers were last told, and the model bounds a reset
// restores.  A tightening stores a bound only when it improves the reference
// bound by more than min_improvement and pushes the variable; a pass runs the
// queued propagators, then tells the watchers of every pushed variable, which
// queues them again.  Rows keep their activity bounds incrementally: a bound
// change updates each watching row in constant time.  All arithmetic that
// feeds a derived bound is done in directed_rounding.cpp under directed rounding, or
// here with the safety factors 1 +- 3e-14 when directed rounding is off.
#include "presolve/propagate/propagate.h"
#include "presolve/propagate/propagate_int.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <mutex>

#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Coefficients of at most this size are not divided by, and bounds that cross by no more than this
// are treated as meeting.
constexpr double kTiny = 1e-10;
// Relative margins that stand in for directed rounding: multiplying by them moves a result by
// about 3e-14 of its size, well beyond the rounding error of the few operations behind it.
constexpr double kSafeUp = 1 + 3e-14, kSafeDn = 1 - 3e-14;
constexpr double kInfScale = 1.00000000000003;

inline size_t round16(size_t b) { return (b + 15) & ~static_cast<size_t>(15); }

// Allocates the header and the link array as one piece, so a single free releases both. In next,
// -2 marks an index that is not on the stack, -1 the bottom element, and any other value the index
// beneath; head is -1 when the stack is empty.
IndexStack *stack_create(Environment *env, int64_t capacity) {
  if (capacity < 1) capacity = 1;
  size_t bytes = round16(sizeof(IndexStack)) + sizeof(int64_t) * static_cast<size_t>(capacity);
  auto *s = static_cast<IndexStack *>(mem_alloc(env->allocator, bytes));
  if (!s) return nullptr;
  s->count = 0;
  s->head = -1;
  s->capacity = capacity;
  s->next = reinterpret_cast<int64_t *>(reinterpret_cast<char *>(s) + round16(sizeof(IndexStack)));
  for (int64_t i = 0; i < capacity; ++i) s->next[i] = -2;
  return s;
}

// Pushing an index that is already on the stack does nothing, so count never exceeds capacity.
// Pushing 3 and then 5 onto an empty stack gives head 5, next[5] = 3 and next[3] = -1.
inline void stack_push(IndexStack *s, int64_t i) {
  if (s->next[i] < -1) {
    s->next[i] = s->head;
    s->head = i;
    ++s->count;
  }
}

// The stack must not be empty, because head -1 would index before the array. Setting the mark back
// to -2 is what lets the index be pushed again.
inline int64_t stack_pop(IndexStack *s) {
  int64_t i = s->head;
  s->head = s->next[i];
  s->next[i] = -2;
  --s->count;
  return i;
}

// Infinity tests of the engine: plain limits under directed rounding, the
// bound scaled by 1 + 3e-14 first with the safety factors.
inline bool lower_infinite(const BoundPropagator *e, double l) {
  // With the safety factors, a bound that is within about 3e-14 relative of the limit already
  // counts as infinite, so a slightly shrunken infinity is not taken for a real bound.
  return e->directed_rounding ? l <= -kInf : l * kInfScale <= -kInf;
}
inline bool upper_infinite(const BoundPropagator *e, double u) {
  return e->directed_rounding ? u >= kInf : u * kInfScale >= kInf;
}

// A product that moves an activity bound, made safe by the factors: down
// (dir < 0) or up.
inline double safe(double v, int dir) {
  // The factor depends on the sign of v: going down, 2 is shrunk but -2 is enlarged in size, and
  // both end up smaller than before.
  if (dir < 0) return v * (v > 0 ? kSafeDn : kSafeUp);
  return v * (v > 0 ? kSafeUp : kSafeDn);
}

// Guards the one run of the rounding test per process; engines created later, on whichever thread,
// read the stored result.
std::once_flag g_selftest_once;
int g_selftest_result = 0;

// Records a variable at its first change, with the reference bounds and not the current ones. A
// saved lower bound of kInf means not logged yet, so a variable normally enters vars once and the
// array of var_capacity entries suffices.
void log_change(BoundPropagator *e, int v) {
  ChangeLog *log = e->change_log;
  if (!log || log->saved_lower[v] != kInf) return;
  log->vars[log->count++] = v;
  log->saved_lower[v] = e->ref_lower[v];
  log->saved_upper[v] = e->ref_upper[v];
}

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle

BoundPropagator *pre_prop_create(Environment *env, int num_vars, int64_t num_props, int *status) {
  *status = 0;
  // The zeroed record matters: pre_prop_init frees the stacks and the array block before it
  // allocates them, and a null change_log means that nothing is logged.
  auto *e = static_cast<BoundPropagator *>(mem_calloc(env->allocator, 1, sizeof(BoundPropagator)));
  if (!e) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  e->env = env;
  // Smaller gains are dropped, which stops long chains of tiny tightenings: a lower bound going
  // from 5 to 5.0000005 is not stored.
  e->min_improvement = 1e-6;
  e->tolerance = env->lp_params ? env->lp_params->eprhs : 1e-6;
  double epint = env->mip_params ? env->mip_params->epint : 1e-5;
  // The floor keeps rounding noise from pushing a bound to the next integer even when the
  // parameter is 0: for 3.0000000001, the ceiling of x - 1e-9 is still 3, not 4.
  e->int_tolerance = epint > 1e-9 ? epint : 1e-9;
  // The lowest bit of the parameter alone decides; without LP parameters directed rounding is on.
  e->directed_rounding = env->lp_params ? (env->lp_params->directed_rounding & 1) : 1;
  // Where switching the mode proves ineffective, every result is widened by
  // one ulp instead.
  e->widen_rounding = e->directed_rounding && pre_prop_rounding_selftest() != 0;
  int passes = env->lp_params ? env->lp_params->prepass : -1;
  // A negative setting means 128 passes. Zero stays zero, and then pre_prop_propagate stops before
  // its first pass.
  e->max_passes = passes < 0 ? 128 : passes;
  e->current_prop = -1;
  int st = pre_prop_init(env, e, num_vars, num_props);
  if (st) {
    pre_prop_free(env, &e);
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  return e;
}

// Sets the engine up for new sizes and empties it: the variable and propagator counts return to
// zero, and both must be filled again through pre_prop_add_variables and pre_prop_append. The
// settings made by pre_prop_create, such as the tolerances and the pass limit, stay.
int pre_prop_init(Environment *env, BoundPropagator *e, int num_vars, int64_t num_props) {
  Allocator *a = env->allocator;
  mem_free(a, &e->var_stack);
  mem_free(a, &e->prop_stack);
  mem_free(a, &e->array_block);
  // At least one element of each kind is allocated, so an empty problem still gets valid arrays.
  int nv = num_vars > 0 ? num_vars : 1;
  int64_t np = num_props > 0 ? num_props : 1;
  e->var_stack = stack_create(env, nv);
  e->prop_stack = stack_create(env, np);
  if (!e->var_stack || !e->prop_stack) return VRNERR_NO_MEMORY;
  const size_t szn = static_cast<size_t>(nv), szp = static_cast<size_t>(np);
  // The per-variable and per-propagator arrays share one block. The pieces are carved off below in
  // the order of this list, so list and carving must change together. With 5 variables, types
  // takes 16 bytes and each bound array 48 (40 rounded up).
  const size_t parts[] = {round16(szn),                          // types
                          round16(szn * sizeof(double)) * 6,     // six bound arrays
                          round16(szp * sizeof(int64_t)),        // aside
                          round16(szn * sizeof(int32_t)),        // watch counts
                          round16(szn * sizeof(WatchEntry *)),   // watch heads
                          round16(szp * sizeof(Propagator *))};  // propagators
  size_t total = 0;
  for (size_t p : parts) total += p;
  char *b = static_cast<char *>(mem_calloc(a, 1, total));
  if (!b) return VRNERR_NO_MEMORY;
  e->array_block = b;
  e->types = b;
  b += parts[0];
  double **arrays[] = {&e->lower, &e->upper, &e->ref_lower, &e->ref_upper, &e->model_lower, &e->model_upper};
  for (double **p : arrays) {
    *p = reinterpret_cast<double *>(b);
    b += round16(szn * sizeof(double));
  }
  e->aside = reinterpret_cast<int64_t *>(b);
  b += parts[2];
  e->watch_counts = reinterpret_cast<int32_t *>(b);
  b += parts[3];
  e->watch_heads = reinterpret_cast<WatchEntry **>(b);
  b += parts[4];
  e->props = reinterpret_cast<Propagator **>(b);
  e->var_capacity = nv;
  e->prop_capacity = np;
  e->num_vars = 0;
  e->num_props = 0;
  e->num_aside = 0;
  e->singleton_rule = 1;
  e->soft_infeasibility = 0;
  // Forces the first pre_prop_propagate to start from the model bounds and to compute the
  // activities, which hold placeholders until a scan.
  e->needs_reset = 1;
  e->current_prop = -1;
  e->blocks = nullptr;
  e->scratch = nullptr;
  e->row_scratch = nullptr;
  e->row_scratch_len = 0;
  return 0;
}

// Does nothing for a null engine. The propagators and watch entries that live in blocks go with
// it, so pointers into them must not be used afterwards.
void pre_prop_free(Environment *env, BoundPropagator **engine_p) {
  BoundPropagator *e = *engine_p;
  if (!e) return;
  Allocator *a = env->allocator;
  if (e->change_log) {
    mem_free(a, &e->change_log->vars);
    mem_free(a, &e->change_log->saved_lower);
    mem_free(a, &e->change_log->saved_upper);
    mem_free(a, &e->change_log);
  }
  mem_free(a, &e->var_stack);
  mem_free(a, &e->prop_stack);
  uint64_t blocks = 0;
  while (e->blocks) {
    // The first word of a block links to the next one, so it must be read before the block is
    // released.
    void *next = *static_cast<void **>(e->blocks);
    mem_release(a, e->blocks);
    e->blocks = next;
    ++blocks;
  }
  clk_charge(env_counter(env), blocks);
  mem_free(a, &e->array_block);
  mem_free(a, engine_p);
}

// Unlike a negative parameter in pre_prop_create, a negative count here becomes 0, which means no
// passes.
void pre_prop_set_max_passes(BoundPropagator *e, int passes) { e->max_passes = passes > 0 ? passes : 0; }

// Gives zeroed memory that the engine owns and releases in pre_prop_free. A link word, padded to
// 16 bytes, precedes the record the caller receives, so the caller must not free that pointer
// itself. A negative size is refused before the cast would turn it into a huge one.
int pre_prop_alloc_block(Environment *env, BoundPropagator *e, int64_t bytes, void **record) {
  *record = nullptr;
  if (bytes < 0) return VRNERR_NO_MEMORY;
  void *b = mem_calloc(env->allocator, 1, round16(sizeof(void *)) + static_cast<size_t>(bytes));
  if (!b) return VRNERR_NO_MEMORY;
  *static_cast<void **>(b) = e->blocks;
  e->blocks = b;
  *record = static_cast<char *>(b) + round16(sizeof(void *));
  return 0;
}

// There is no capacity check: the caller must have counted the propagator when it sized the
// engine, or ask pre_prop_room first. The propagator's index is the value of num_props before the
// call, and its watch entries must carry that index.
void pre_prop_append(BoundPropagator *e, Propagator *p) { e->props[e->num_props++] = p; }
int64_t pre_prop_room(const BoundPropagator *e) { return e->prop_capacity - e->num_props; }
int64_t pre_prop_count(const BoundPropagator *e) { return e->num_props; }
const double *pre_prop_lower(const BoundPropagator *e) { return e->lower; }
const double *pre_prop_upper(const BoundPropagator *e) { return e->upper; }
// Null when the variables were added without types.
const char *pre_prop_types(const BoundPropagator *e) { return e->types; }
double pre_prop_tolerance(const BoundPropagator *e) { return e->tolerance; }

// Puts the entry at the front of the variable's list without copying it. The entry must stay at
// its address while it is linked, and must not be on a list already, or the list would close into
// a ring.
void pre_prop_link_watch(BoundPropagator *e, int var, WatchEntry *entry) {
  entry->next = e->watch_heads[var];
  e->watch_heads[var] = entry;
}

// Pops one by one because each pop resets its mark to -2. Zeroing just the count would leave old
// marks behind, and later pushes of those indices would be ignored.
void pre_prop_clear_stack(IndexStack *s, WorkCounter *counter) {
  uint64_t n = 0;
  while (s->count > 0) {
    stack_pop(s);
    ++n;
  }
  if (counter) clk_charge(counter, n);
}

void pre_prop_add_variables(BoundPropagator *e, int n, const double *lower, const double *upper, const char *types,
                            WorkCounter *counter) {
  const int p = e->num_vars;
  // Null types turn off the type rules for the whole engine, also for variables added earlier.
  if (!types) e->types = nullptr;
  for (int k = 0; k < n; ++k) {
    double l = lower[k], u = upper[k];
    if (types) {
      e->types[p + k] = types[k];
      // A binary's bounds are cut to the unit interval: [-3, 5] becomes [0, 1]. A bound that
      // contradicts it, such as a lower bound of 2, is kept and shows up later as crossing bounds.
      if (types[k] == 'B') {
        if (l <= 0) l = 0;
        if (u >= 1) u = 1;
      }
    }
    // Current, reference and model bounds start equal, so there is no change that the watchers
    // have yet to hear of.
    e->lower[p + k] = e->ref_lower[p + k] = e->model_lower[p + k] = l;
    e->upper[p + k] = e->ref_upper[p + k] = e->model_upper[p + k] = u;
    e->watch_heads[p + k] = nullptr;
  }
  e->num_vars += n;
  // With both stacks empty the next propagation begins with a full scan of the active propagators,
  // which takes in the new variables.
  pre_prop_clear_stack(e->var_stack, counter);
  pre_prop_clear_stack(e->prop_stack, counter);
  if (counter) clk_charge(counter, 3u * static_cast<uint64_t>(n > 0 ? n : 0));
}

int pre_prop_create_change_log(Environment *env, BoundPropagator *e) {
  Allocator *a = env->allocator;
  if (e->change_log) {
    mem_free(a, &e->change_log->vars);
    mem_free(a, &e->change_log->saved_lower);
    mem_free(a, &e->change_log->saved_upper);
    mem_free(a, &e->change_log);
  }
  auto *log = static_cast<ChangeLog *>(mem_calloc(a, 1, sizeof(ChangeLog)));
  if (!log) return VRNERR_NO_MEMORY;
  // Sized by capacity and not by the present count, so variables added after the log was created
  // fit too.
  size_t n = static_cast<size_t>(e->var_capacity);
  log->vars = static_cast<int32_t *>(mem_alloc(a, n * sizeof(int32_t)));
  log->saved_lower = static_cast<double *>(mem_alloc(a, n * sizeof(double)));
  log->saved_upper = static_cast<double *>(mem_alloc(a, n * sizeof(double)));
  if (!log->vars || !log->saved_lower || !log->saved_upper) {
    mem_free(a, &log->vars);
    mem_free(a, &log->saved_lower);
    mem_free(a, &log->saved_upper);
    mem_free(a, &log);
    return VRNERR_NO_MEMORY;
  }
  // kInf is the mark by which log_change recognizes a variable that is not yet logged.
  for (size_t i = 0; i < n; ++i) log->saved_lower[i] = kInf;
  e->change_log = log;
  return 0;
}

// ---------------------------------------------------------------------------
// Tightening

void pre_prop_tighten_lower(BoundPropagator *e, int v, double x) {
  if (e->types && e->types[v] != 'C') {
    const char t = e->types[v];
    const double it = e->int_tolerance;
    // Rounds up to an integer: with tolerance 1e-5, 2.3 becomes 3. For 2.000001 the ceiling gives
    // 2, and fmax keeps the larger 2.000001, so rounding never weakens the bound.
    if (t == 'I' || t == 'N') x = std::fmax(x, std::ceil(x - it));
    // A binary has two possible values: 0.3 becomes 1, and anything above 1 plus the tolerance
    // becomes kInf, which makes the bounds cross.
    if (t == 'B') {
      if (x <= it) x = std::fmax(0.0, x);
      else if (x <= 1 + it) x = std::fmax(1.0, x);
      else x = kInf;
    }
    // These types may be zero or at least their model lower bound, so a positive lower bound rules
    // out zero: with model bound 5, x = 0.1 jumps to 5.
    if ((t == 'S' || t == 'N') && x > e->tolerance) x = std::fmax(x, e->model_lower[v]);
  }
  const double u = e->upper[v];
  if (x >= u - kTiny) {
    // In this mode a contradiction is held at the tolerance, and the propagator that caused it is
    // set aside, so the run can go on. It needs current_prop, so tightenings made from outside a
    // propagator are not softened.
    if (e->soft_infeasibility && e->current_prop >= 0 && x > u + e->tolerance) {
      x = u + e->tolerance;
      pre_prop_set_aside(e, e->current_prop);
    } else if (u < x && x <= u + kTiny) {
      // An overlap of at most 1e-10 is taken as rounding noise, and the variable becomes fixed at
      // u.
      x = u;
    }
  }
  // The gain is measured against the bound the watchers were last told, so small steps within one
  // pass add up. The caller must itself check that x beats the current bound, as apply_candidate
  // does: with reference 0 and current 5, x = 3 would pass here and replace the 5.
  if (x - e->ref_lower[v] > e->min_improvement) {
    log_change(e, v);
    stack_push(e->var_stack, v);
    // Must be tested before the bound is overwritten. finite_count is the measure of progress that
    // lets pre_prop_propagate run beyond its pass limit.
    if (lower_infinite(e, e->lower[v])) ++e->finite_count;
    e->lower[v] = x;
  }
}

// Mirror image of pre_prop_tighten_lower, with the same demand on the caller: x must be below the
// current upper bound.
void pre_prop_tighten_upper(BoundPropagator *e, int v, double x) {
  if (e->types && e->types[v] != 'C') {
    const char t = e->types[v];
    const double it = e->int_tolerance;
    if (t == 'I' || t == 'N') x = std::fmin(x, std::floor(x + it));
    // A binary below 1 can only be 0, so 0.7 becomes 0; a value below zero by more than the
    // tolerance becomes -kInf and makes the bounds cross.
    if (t == 'B') {
      if (x < -it) x = -kInf;
      else if (x < 1 - it) x = std::fmin(0.0, x);
      else x = std::fmin(1.0, x);
    }
    // An upper bound below the model lower bound leaves zero as the one possible value: with model
    // bound 5, x = 3 becomes 0. A clearly negative x excludes zero as well and gives a
    // contradiction.
    if (t == 'S' || t == 'N') {
      if (x < -e->tolerance) x = -kInf;
      else if (x < e->model_lower[v] - e->tolerance) x = 0;
    }
  }
  const double l = e->lower[v];
  if (x <= l + kTiny) {
    if (e->soft_infeasibility && e->current_prop >= 0 && x < l - e->tolerance) {
      x = l - e->tolerance;
      pre_prop_set_aside(e, e->current_prop);
    } else if (l - kTiny <= x && x < l) {
      x = l;
    }
  }
  if (e->ref_upper[v] - x > e->min_improvement) {
    log_change(e, v);
    stack_push(e->var_stack, v);
    if (upper_infinite(e, e->upper[v])) ++e->finite_count;
    e->upper[v] = x;
  }
}

// Takes a propagator out of the run by negating its state; its watch entries stay linked. Returns
// 1 if it was active and 0 if it was already out. That test also keeps an index from entering the
// aside list twice, so prop_capacity entries are enough.
int pre_prop_set_aside(BoundPropagator *e, int64_t idx) {
  Propagator *p = e->props[idx];
  if (p->state < 0) return 0;
  p->state = -p->state;
  e->aside[e->num_aside++] = idx;
  return 1;
}

// ---------------------------------------------------------------------------
// Notification: rows update their activities here, other kinds through their
// slots 2 and 3.

namespace {

// Moves one activity bound of a row for a bound of one entry that went from
// `before` to `now`; dir -1 the smallest activity (min_inf), +1 the largest.
void row_move(BoundPropagator *e, RowPropagator *r, double a, double now, double before, bool before_inf, int dir) {
  double &acc = dir < 0 ? r->min_activity : r->max_activity;
  int &inf = dir < 0 ? r->min_inf : r->max_inf;
  // An infinite bound was counted and never added to the activity, so its old share is taken as 0.
  // With a = 2 and a lower bound going from minus infinity to 3, min_inf drops by one and the
  // smallest activity grows by 6.
  if (before_inf) --inf;
  if (e->directed_rounding) {
    acc = prnd_update_activity(acc, now, before_inf ? 0.0 : before, a, dir, e->widen_rounding);
  } else {
    const double change = before_inf ? now * a : (now - before) * a;
    acc += safe(change, dir);
  }
}

}  // namespace

// Tells the watchers of v about its changed bounds and queues them for the next pass. A row is
// updated from the difference between new and reference bound, so the reference bound must not
// move before its whole list has been walked.
int pre_prop_notify(BoundPropagator *e, int v, WorkCounter *counter) {
  uint64_t work = 0;
  int told = 0;
  for (int side = 0; side < 2; ++side) {
    const bool low = side == 0;
    const double now = low ? e->lower[v] : e->upper[v];
    const double before = low ? e->ref_lower[v] : e->ref_upper[v];
    if (now == before) continue;
    const bool before_inf = low ? lower_infinite(e, before) : upper_infinite(e, before);
    for (WatchEntry *w = e->watch_heads[v]; w; w = w->next) {
      ++work;
      Propagator *p = e->props[w->prop];
      // A propagator that is set aside misses this update; its values go stale until a scan
      // computes them afresh.
      if (p->state < 0) continue;
      // Rows must take this branch, because the two change slots of pre_row_kind are null.
      if (p->state == PROP_STATE_ROW) {
        auto *r = reinterpret_cast<RowPropagator *>(p);
        const double a = reinterpret_cast<RowWatch *>(w)->coef;
        // A lower bound feeds the smallest activity for a > 0 and the largest
        // for a <= 0; an upper bound the other way round.
        const int dir = (low == (a > 0)) ? -1 : +1;
        // For a = -2 and an upper bound falling from 10 to 4, low is false and a > 0 is false, so
        // dir is -1: the smallest activity rises by 12, from a share of -20 to -8.
        row_move(e, r, a, now, before, before_inf, dir);
      } else {
        int st = low ? p->kind->lower_changed(p, e, w, v, now, before) : p->kind->upper_changed(p, e, w, v, now, before);
        if (st) {
          clk_charge(counter, work);
          return st;
        }
      }
      stack_push(e->prop_stack, w->prop);
      ++told;
    }
    if (low) e->ref_lower[v] = now;
    else e->ref_upper[v] = now;
  }
  // Applies when one single notification went out over both sides and neither model bound is as
  // tight as the working bound. The first active row on the list is then set aside.
  // pre_basic_presolve turns the rule off, since it reports rows set aside as redundant.
  if (told == 1 && e->singleton_rule &&
      (lower_infinite(e, e->model_lower[v]) || e->model_lower[v] < e->lower[v]) &&
      (upper_infinite(e, e->model_upper[v]) || e->model_upper[v] > e->upper[v])) {
    for (WatchEntry *w = e->watch_heads[v]; w; w = w->next) {
      ++work;
      if (e->props[w->prop]->state == PROP_STATE_ROW) {
        pre_prop_set_aside(e, w->prop);
        break;
      }
    }
  }
  clk_charge(counter, work);
  return 0;
}

// ---------------------------------------------------------------------------
// Propagation, reset, model bounds, deactivation

int pre_prop_propagate(BoundPropagator *e, WorkCounter *counter) {
  // Each pass first empties the propagator stack, which moves bounds, and then the variable stack,
  // which moves activities and refills the propagator stack. In between, a row's activities still
  // belong to the reference bounds and are at worst too loose.
  int status = 0;
  uint64_t work = 0;
  if (e->needs_reset) pre_prop_reset(e, counter);
  // Nothing is pending, as after a reset: check the bounds, scan the active propagators and queue
  // them. If the caller has tightened a bound since the reset, this is skipped and the run starts
  // from that variable.
  if (e->var_stack->count == 0 && e->prop_stack->count == 0) {
    for (int v = 0; v < e->num_vars; ++v) {
      work += 2;
      if (e->lower[v] > e->upper[v] + e->tolerance) {
        status = VRNERR_PRESLV_INF;
        break;
      }
    }
    for (int64_t i = 0; !status && i < e->num_props; ++i) {
      Propagator *p = e->props[i];
      if (p->state < 0) continue;
      ++work;
      if (p->kind->scan(p, e, counter)) status = VRNERR_PRESLV_INF;
      else stack_push(e->prop_stack, i);
    }
  }
  if (!status) {
    int older = e->finite_count, newer = e->finite_count;
    int pass = 0;
    // Pending variables start a pass at once. Otherwise the first turn of the loop just checks
    // whether a propagator is queued.
    bool run = e->var_stack->count > 0 ? true : false;
    for (;;) {
      if (run) {
        ++pass;
        // Beyond the limit a pass runs only if the previous one made some infinite bound finite.
        // With a limit of 32, pass 33 needs such a gain in pass 32; equal counts end the run with
        // the bounds reached so far.
        if (pass > e->max_passes && older == newer) break;
        while (e->prop_stack->count > 0) {
          int64_t i = stack_pop(e->prop_stack);
          ++work;
          Propagator *p = e->props[i];
          if (p->state < 0) continue;
          // Lets the tightening functions know whom to set aside in the soft mode; it is -1
          // whenever no propagator is running.
          e->current_prop = i;
          status = p->kind->propagate(p, e, i, counter);
          if (status) break;
        }
        e->current_prop = -1;
        if (status) break;
        while (e->var_stack->count > 0) {
          int v = static_cast<int>(stack_pop(e->var_stack));
          work += 2;
          // Crossing by no more than the tolerance is accepted; beyond it the problem is
          // infeasible.
          if (e->upper[v] < e->lower[v] - e->tolerance) {
            status = VRNERR_PRESLV_INF;
            break;
          }
          status = pre_prop_notify(e, v, counter);
          if (status) break;
        }
        if (status) break;
        older = newer;
      }
      if (e->prop_stack->count == 0) break;
      newer = e->finite_count;
      run = true;
    }
  }
  // After an error or at the pass limit entries may remain; they must not leak into the next run.
  pre_prop_clear_stack(e->var_stack, counter);
  pre_prop_clear_stack(e->prop_stack, counter);
  // Bounds may have moved after a propagator was set aside, and it was not told, so each one is
  // scanned once more against the final bounds.
  if (!status) {
    for (int64_t k = 0; k < e->num_aside; ++k) {
      work += 2;
      Propagator *p = e->props[e->aside[k]];
      if (p->kind->scan(p, e, counter)) {
        status = VRNERR_PRESLV_INF;
        break;
      }
    }
  }
  e->current_prop = -1;
  clk_charge(counter, work);
  return status;
}

// Reactivates what was set aside, but not what pre_prop_deactivate took out: both have a negative
// state, and only the former are on the aside list. Derived bounds are lost, and activities are
// rebuilt from the model bounds.
void pre_prop_reset(BoundPropagator *e, WorkCounter *counter) {
  for (int64_t k = 0; k < e->num_aside; ++k) {
    Propagator *p = e->props[e->aside[k]];
    if (p->state < 0) p->state = -p->state;
  }
  e->num_aside = 0;
  for (int v = 0; v < e->num_vars; ++v) {
    double l = e->model_lower[v];
    // The working range must include zero, which these types may take: a variable with model
    // bounds [5, 10] starts as [0, 10], and the 5 returns once a positive lower bound is derived.
    if (e->types && (e->types[v] == 'S' || e->types[v] == 'N')) l = std::fmin(0.0, l);
    e->lower[v] = e->ref_lower[v] = l;
    e->upper[v] = e->ref_upper[v] = e->model_upper[v];
  }
  pre_prop_clear_stack(e->var_stack, counter);
  pre_prop_clear_stack(e->prop_stack, counter);
  for (int64_t i = 0; i < e->num_props; ++i) {
    Propagator *p = e->props[i];
    if (p->state >= 0) p->kind->scan(p, e, counter);
  }
  e->needs_reset = 0;
  clk_charge(counter, 3u * static_cast<uint64_t>(e->num_vars) + static_cast<uint64_t>(e->num_props));
}

// Changes just the model bounds. The working bounds follow at the reset that the next propagation
// performs, which also discards whatever was derived before.
void pre_prop_set_model_lower(BoundPropagator *e, int n, const int *idx, const double *val, WorkCounter *counter) {
  for (int k = 0; k < n; ++k) e->model_lower[idx[k]] = val[k];
  e->needs_reset = 1;
  clk_charge(counter, 3u * static_cast<uint64_t>(n > 0 ? n : 0));
}

void pre_prop_set_model_upper(BoundPropagator *e, int n, const int *idx, const double *val, WorkCounter *counter) {
  for (int k = 0; k < n; ++k) e->model_upper[idx[k]] = val[k];
  e->needs_reset = 1;
  clk_charge(counter, 3u * static_cast<uint64_t>(n > 0 ? n : 0));
}

void pre_prop_deactivate(BoundPropagator *e, int64_t n, const int64_t *idx, WorkCounter *counter) {
  if (n <= 0) return;
  // Propagators set aside must become active first: the unlinking below goes by the negative state
  // alone and would remove them from the lists too.
  for (int64_t k = 0; k < e->num_aside; ++k) {
    Propagator *p = e->props[e->aside[k]];
    if (p->state < 0) p->state = -p->state;
  }
  e->num_aside = 0;
  for (int64_t k = 0; k < n; ++k) {
    Propagator *p = e->props[idx[k]];
    if (p->state > 0) p->state = -p->state;
  }
  // Unlink every entry of an inactive propagator from every list.
  uint64_t work = 0;
  for (int v = 0; v < e->num_vars; ++v) {
    WatchEntry **link = &e->watch_heads[v];
    while (*link) {
      ++work;
      // Unlinks in place through the address of the link, so the head needs no special case. The
      // entry itself survives in its record, from which attach can link it again.
      if (e->props[(*link)->prop]->state < 0) *link = (*link)->next;
      else link = &(*link)->next;
    }
    e->watch_counts[v] = 0;
  }
  e->needs_reset = 1;
  clk_charge(counter, work);
}

void pre_prop_activate(BoundPropagator *e, int64_t n, const int64_t *idx, WorkCounter *counter) {
  for (int64_t k = 0; k < n; ++k) {
    Propagator *p = e->props[idx[k]];
    if (p->state >= 0) continue;
    // Puts the entries back on the watch lists, from which pre_prop_deactivate removed them.
    p->kind->attach(p, e, counter);
    p->state = -p->state;
    // With a reset pending, the scan and the queueing are left to the next propagation. Otherwise
    // both are needed here: the activities are stale, and the bounds already reached must be kept.
    if (!e->needs_reset) {
      p->kind->scan(p, e, counter);
      stack_push(e->prop_stack, idx[k]);
    }
  }
  if (!e->needs_reset) {
    int64_t kept = 0;
    for (int64_t k = 0; k < e->num_aside; ++k)
      if (e->props[e->aside[k]]->state < 0) e->aside[kept++] = e->aside[k];
    e->num_aside = kept;
  }
}

// ---------------------------------------------------------------------------
// The linear-row kind

const PropagatorKind pre_row_kind = {pre_row_attach, pre_row_scan, nullptr, nullptr, pre_row_propagate};

// Turns the column-wise matrix into rows in two sweeps: the first counts the entries per row, the
// second places each one and links it to its column. Row i gets the propagator index base + i.
int pre_prop_add_rows(Environment *env, BoundPropagator *e, vrnlp *lp) {
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  WorkCounter *wc = env_counter(env);
  int32_t *counts = mem_alloc_n<int32_t>(env, m > 0 ? m : 1);
  if (!counts) return VRNERR_NO_MEMORY;
  for (int i = 0; i < m; ++i) counts[i] = 0;
  int64_t nz = 0;
  for (int j = 0; j < n; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      ++counts[d->matind[p]];
      ++nz;
    }
  int longest = 0;
  for (int i = 0; i < m; ++i) longest = counts[i] > longest ? counts[i] : longest;
  // One block holds the row records, then the entries of the rows back to back, then a scratch
  // array long enough for the candidates of the longest row.
  const size_t bytes = round16(sizeof(RowPropagator) * static_cast<size_t>(m)) +
                       sizeof(RowWatch) * static_cast<size_t>(nz) + sizeof(double) * static_cast<size_t>(longest + 1);
  void *block = nullptr;
  int st = pre_prop_alloc_block(env, e, static_cast<int64_t>(bytes), &block);
  if (st) {
    mem_free(env->allocator, &counts);
    return st;
  }
  auto *rows = static_cast<RowPropagator *>(block);
  auto *entries = reinterpret_cast<RowWatch *>(static_cast<char *>(block) +
                                               round16(sizeof(RowPropagator) * static_cast<size_t>(m)));
  e->row_scratch = reinterpret_cast<double *>(entries + nz);
  e->row_scratch_len = longest + 1;
  const int64_t base = e->num_props;
  RowWatch *at = entries;
  for (int i = 0; i < m; ++i) {
    RowPropagator *r = &rows[i];
    const double rhs = d->rhs[i];
    switch (d->sense[i]) {
      case 'E': r->lhs = r->rhs = rhs; break;
      case 'L': r->lhs = -kInf; r->rhs = rhs; break;
      case 'G': r->lhs = rhs; r->rhs = kInf; break;
      default: {
        // The sign of the range value decides on which side of rhs the interval lies: rhs 10 gives
        // [10, 13] for a range of 3 and [7, 10] for -3.
        const double rg = d->rngval ? d->rngval[i] : 0.0;
        if (rg >= 0) { r->lhs = rhs; r->rhs = rhs + rg; }
        else { r->lhs = rhs + rg; r->rhs = rhs; }
      }
    }
    // Placeholders, with smallest above largest, until pre_row_scan computes the real values.
    r->min_activity = kInf;
    r->max_activity = -kInf;
    r->max_range = 0;
    r->min_inf = r->max_inf = 0;
    // Serves as the fill position in the second sweep and has reached counts[i] at its end.
    r->count = 0;
    r->entries = at;
    at += counts[i];
    r->head.kind = &pre_row_kind;
    r->head.state = PROP_STATE_ROW;
    // The row functions cast this pointer back to RowPropagator, so head must stay the first
    // member; the same goes for link in RowWatch.
    pre_prop_append(e, &r->head);
  }
  for (int j = 0; j < n; ++j)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
      RowPropagator *r = &rows[d->matind[p]];
      RowWatch *w = &r->entries[r->count++];
      w->link.prop = base + d->matind[p];
      w->coef = d->matval[p];
      w->col = j;
      pre_prop_link_watch(e, j, &w->link);
    }
  mem_free(env->allocator, &counts);
  clk_charge(wc, 2u * static_cast<uint64_t>(m) * 2 + 4u * static_cast<uint64_t>(nz) + 2u * static_cast<uint64_t>(n));
  return 0;
}

int pre_row_attach(Propagator *p, BoundPropagator *e, WorkCounter *wc) {
  auto *r = reinterpret_cast<RowPropagator *>(p);
  for (int k = 0; k < r->count; ++k) pre_prop_link_watch(e, r->entries[k].col, &r->entries[k].link);
  clk_charge(wc, static_cast<uint64_t>(r->count));
  return 0;
}

// Computes the row's activities from the current bounds, independent of earlier updates. For 2x -
// 3y with x in [1, 4] and y in [0, 5] the smallest activity is 2 - 15 = -13, the largest 8 and the
// largest range 15. Callers test the result for zero or nonzero only.
int pre_row_scan(Propagator *p, BoundPropagator *e, WorkCounter *wc) {
  auto *r = reinterpret_cast<RowPropagator *>(p);
  int result = r->rhs - r->lhs < -e->tolerance ? VRNERR_PRESLV_INF : 0;
  double mn = 0, mx = 0, range = 0;
  int mi = 0, xi = 0;
  if (e->directed_rounding) {
    prnd_row_scan(r->entries, r->count, e->lower, e->upper, e->widen_rounding, &mn, &mx, &range, &mi, &xi);
  } else {
    for (int k = 0; k < r->count; ++k) {
      const double a = r->entries[k].coef, l = e->lower[r->entries[k].col], u = e->upper[r->entries[k].col];
      if (!lower_infinite(e, l)) {
        // The one factor moves a*l down for a > 0 and up for a <= 0.
        const double v = a * l * (l >= 0 ? kSafeDn : kSafeUp);
        if (a > 0) mn += v;
        else mx += v;
      } else if (a <= 0) {
        // Infinite shares are counted and left out of the sum, so the sum stays usable when a
        // single one is missing.
        ++xi;
      } else {
        ++mi;
      }
      if (!upper_infinite(e, u)) {
        if (a <= 0) mn += a * u * (u < 0 ? kSafeDn : kSafeUp);
        else mx += a * u * (u < 0 ? kSafeDn : kSafeUp);
      } else if (a <= 0) {
        ++mi;
      } else {
        ++xi;
      }
      const double rg = (u - l) * std::fabs(a);
      if (rg > range) range = rg;
    }
  }
  r->min_activity = mn;
  r->max_activity = mx;
  r->max_range = range;
  r->min_inf = mi;
  r->max_inf = xi;
  // Crossed variable bounds can make the largest activity fall below the smallest; the comparison
  // has a meaning only if no infinite share was left out.
  if (!result && mi == 0 && xi == 0 && mx - mn < -e->tolerance) result = 1;
  clk_charge(wc, 4u * static_cast<uint64_t>(r->count));
  return result;
}

namespace {

// Recomputes the largest entry range after tightenings.
void row_recompute_range(BoundPropagator *e, RowPropagator *r) {
  // Notifications do not touch max_range. An old value can only be too large as bounds tighten,
  // which costs needless work in row_side but no valid bound.
  if (e->directed_rounding) {
    r->max_range = prnd_row_max_range(r->entries, r->count, e->lower, e->upper, e->widen_rounding);
    return;
  }
  double range = 0;
  for (int k = 0; k < r->count; ++k) {
    const double a = r->entries[k].coef;
    if (std::fabs(a) <= kTiny) continue;
    const double rg = (e->upper[r->entries[k].col] - e->lower[r->entries[k].col]) * std::fabs(a);
    if (rg > range) range = rg;
  }
  r->max_range = range;
}

// Applies candidate k of a row side: an upper bound when a * side > 0.
inline void apply_candidate(BoundPropagator *e, const RowWatch &w, int side, double c) {
  // Side and sign of the coefficient decide together: -2x <= 6 gives x >= -3, a lower bound.
  const bool upper = (side > 0) == (w.coef > 0);
  if (upper) {
    if (c < e->upper[w.col]) pre_prop_tighten_upper(e, w.col, c);
  } else {
    if (c > e->lower[w.col]) pre_prop_tighten_lower(e, w.col, c);
  }
}

// One side of a row: side +1 the upper limit with the smallest activity, -1
// the lower limit with the largest.  Returns the work done.
uint64_t row_side(BoundPropagator *e, RowPropagator *r, int side) {
  // With no infinite share in the activity, each entry can get a bound from the slack the others
  // leave; with exactly one, just the entry that causes it; with more, none.
  const double limit = side > 0 ? r->rhs : r->lhs;
  const double act = side > 0 ? r->min_activity : r->max_activity;
  const int inf = side > 0 ? r->min_inf : r->max_inf;
  const double margin = 0.01 * e->min_improvement;
  uint64_t work = 0;
  if (inf == 0) {
    const double s_plain = side > 0 ? limit - act : act - limit;
    if (e->directed_rounding) {
      double s = 0;
      // The slack test first, with the slack rounded up.
      prnd_row_candidates(r->entries, 0, e->lower, e->upper, limit, act, side, -1, e->widen_rounding, nullptr, &s);
      // An entry can improve only if the slack is less than its range |a|(u - l). For x + y <= 8
      // with both in [0, 10] the slack 8 is below 10 and x <= 8 follows; with both in [0, 5] there
      // is nothing to gain.
      if (!(s < r->max_range)) return 0;
      double *cand = e->row_scratch;
      prnd_row_candidates(r->entries, r->count, e->lower, e->upper, limit, act, side, -1, e->widen_rounding, cand,
                          &s);
      for (int k = 0; k < r->count; ++k) {
        ++work;
        // For tiny coefficients no candidate is written, so cand[k] may be left from another row
        // and must not be read.
        if (std::fabs(r->entries[k].coef) > kTiny) apply_candidate(e, r->entries[k], side, cand[k]);
      }
    } else {
      if (!(s_plain + margin < r->max_range)) return 0;
      for (int k = 0; k < r->count; ++k) {
        ++work;
        const RowWatch &w = r->entries[k];
        const double a = w.coef;
        if (std::fabs(a) <= kTiny) continue;
        const double l = e->lower[w.col], u = e->upper[w.col];
        const double bound = side > 0 ? (a > 0 ? l : u) : (a > 0 ? u : l);
        // Takes the entry's own share out of the activity and divides what is left of the limit:
        // 2x + 3y <= 12 with x, y >= 0 gives x <= 6 and y <= 4.
        apply_candidate(e, w, side, (limit - (act - a * bound)) / a);
      }
    }
    work += static_cast<uint64_t>(r->count);
    row_recompute_range(e, r);
  } else if (inf == 1) {
    for (int k = 0; k < r->count; ++k) {
      ++work;
      const RowWatch &w = r->entries[k];
      const double a = w.coef;
      const double l = e->lower[w.col], u = e->upper[w.col];
      // The entry whose bound makes this side's activity infinite.
      const bool cause = side > 0 ? ((a > kTiny && lower_infinite(e, l)) || (a < -kTiny && upper_infinite(e, u)))
                                  : ((a < -kTiny && lower_infinite(e, l)) || (a > kTiny && upper_infinite(e, u)));
      // Looks for the one entry responsible. If its bound became finite earlier in this pass, the
      // count is not updated yet, no entry matches, and nothing is derived until the row has been
      // notified.
      if (!cause) continue;
      double c;
      if (e->directed_rounding) {
        double s = 0;
        prnd_row_candidates(r->entries, r->count, e->lower, e->upper, limit, act, side, k, e->widen_rounding,
                            e->row_scratch, &s);
        c = e->row_scratch[k];
      } else {
        // The activity already excludes this entry, so nothing is taken out. For x - y <= 4 with x
        // >= 1 and y unbounded above, the activity is 1 and y >= (4 - 1) / -1 = -3.
        c = (limit - act) / a;
      }
      apply_candidate(e, w, side, c);
      break;
    }
  }
  return work;
}

}  // namespace

int pre_row_propagate(Propagator *p, BoundPropagator *e, int64_t self, WorkCounter *wc) {
  auto *r = reinterpret_cast<RowPropagator *>(p);
  // With two or more infinite shares on both sides no entry can be bounded.
  if (r->min_inf > 1 && r->max_inf > 1) return 0;
  uint64_t work = 0;
  // Limits of 1e16 and beyond count as absent, here and in the redundancy test below.
  if (r->rhs < 1e16) work += row_side(e, r, +1);
  if (r->lhs > -1e16) work += row_side(e, r, -1);
  const bool low_ok = r->lhs <= -1e16 || (r->min_inf == 0 && r->lhs < r->min_activity);
  const bool up_ok = r->rhs >= 1e16 || (r->max_inf == 0 && r->max_activity < r->rhs);
  // The row cannot be violated within the bounds: -5 <= x + y <= 20 with both in [0, 5] has
  // activities from 0 to 10. The comparison is strict, so a row whose activity just reaches a
  // limit stays active.
  if (low_ok && up_ok) {
    pre_prop_set_aside(e, self);
  } else if (e->singleton_rule && r->min_inf == 0 && r->max_inf == 0 &&
             r->max_activity - r->min_activity <= e->tolerance) {
    // The activity is practically fixed, so the row has nothing more to give, but it is not proved
    // redundant. This is why the case depends on singleton_rule, which pre_basic_presolve switches
    // off.
    pre_prop_set_aside(e, self);
  }
  clk_charge(wc, 3u * work);
  // A contradiction is not reported here; it appears as crossed bounds when the variable is taken
  // from the stack.
  return 0;
}

// Tightens bounds once from a row that is not part of the engine. The sense must be L or G, and
// scratch needs room for count values. The row is not watched, so later bound changes do not bring
// it back.
void pre_prop_linear_row(BoundPropagator *e, const RowWatch *entries, int count, char sense, double rhs,
                         double *scratch, WorkCounter *wc) {
  // A row record of the moment over the caller's entries; the row side
  // computes its candidates into the caller's scratch.
  RowPropagator r{};
  r.head.kind = &pre_row_kind;
  r.head.state = PROP_STATE_ROW;
  r.lhs = sense == 'G' ? rhs : -kInf;
  r.rhs = sense == 'L' ? rhs : kInf;
  r.count = count;
  r.entries = const_cast<RowWatch *>(entries);
  pre_row_scan(&r.head, e, wc);
  double *saved = e->row_scratch;
  // The engine's own scratch is sized for the loaded rows and is null if there are none, so the
  // caller's replaces it for this call.
  e->row_scratch = scratch;
  const uint64_t work = row_side(e, &r, sense == 'L' ? +1 : -1);
  e->row_scratch = saved;
  clk_charge(wc, 3u * work);
}

// ---------------------------------------------------------------------------
// Loading and basic presolve

int pre_prop_load_problem(Environment *env, BoundPropagator *e, vrnlp *lp) {
  lp_unscale_temporarily(env, lp);
  ProblemData *d = lp->data;
  pre_prop_add_variables(e, d->ncols, d->lb, d->ub, d->ctype, env_counter(env));
  e->problem = lp;
  // Rows must come first in a fresh engine: then propagator i is row i, on which the row status in
  // pre_basic_presolve relies. The first failing loader ends the chain.
  int st = pre_prop_add_rows(env, e, lp);
  if (!st) st = pre_prop_add_qconstrs(env, e, lp);
  if (!st) st = pre_prop_add_sos(env, e, lp);
  if (!st) st = gc_attach_propagation(env, lp, e);
  return st;
}

int pre_basic_presolve(Environment *env, vrnlp *lp, double *redlb, double *redub, int *rstat) {
  // A scaled problem keeps its scaling, and with it its solution, basis and
  // factor: its model arrays are unscaled in place for the engine and given
  // back afterwards as they were, bit for bit.
  ProblemData *pd = lp->data;
  double *saved = nullptr;
  double *row_applied = pd->rowscale_applied, *col_applied = pd->colscale_applied;
  const bool scaled = lp_is_scaled(lp) != 0;
  // The saved lengths are the allocated spaces, not just the used parts, so the copies cover
  // whatever the unscaling may touch in these arrays.
  const size_t nv = static_cast<size_t>(pd->nzspace), nr = static_cast<size_t>(pd->rowspace),
               nc = static_cast<size_t>(pd->colspace);
  const bool alt = pd->alt_lb && pd->alt_ub;
  if (scaled) {
    saved = mem_alloc_n<double>(env, static_cast<int64_t>(nv + nr + (alt ? 5 : 3) * nc));
    if (!saved) return VRNERR_NO_MEMORY;
    double *p = saved;
    std::memcpy(p, pd->matval, nv * sizeof(double)), p += nv;
    std::memcpy(p, pd->rhs, nr * sizeof(double)), p += nr;
    std::memcpy(p, pd->obj, nc * sizeof(double)), p += nc;
    std::memcpy(p, pd->lb, nc * sizeof(double)), p += nc;
    std::memcpy(p, pd->ub, nc * sizeof(double)), p += nc;
    if (alt) {
      std::memcpy(p, pd->alt_lb, nc * sizeof(double)), p += nc;
      std::memcpy(p, pd->alt_ub, nc * sizeof(double));
    }
    lp_unscale_lp_data(lp, env_counter(env));
    // The arrays hold unscaled values from here on, so the applied factors are hidden until
    // give_back restores both.
    pd->rowscale_applied = pd->colscale_applied = nullptr;
  }
  // Each return below must pass through this, or a scaled problem would stay unscaled and the copy
  // would leak. The order of the pieces must match the saving above.
  auto give_back = [&](int status) {
    if (!scaled) return status;
    const double *p = saved;
    std::memcpy(pd->matval, p, nv * sizeof(double)), p += nv;
    std::memcpy(pd->rhs, p, nr * sizeof(double)), p += nr;
    std::memcpy(pd->obj, p, nc * sizeof(double)), p += nc;
    std::memcpy(pd->lb, p, nc * sizeof(double)), p += nc;
    std::memcpy(pd->ub, p, nc * sizeof(double)), p += nc;
    if (alt) {
      std::memcpy(pd->alt_lb, p, nc * sizeof(double)), p += nc;
      std::memcpy(pd->alt_ub, p, nc * sizeof(double));
    }
    pd->rowscale_applied = row_applied;
    pd->colscale_applied = col_applied;
    mem_free(env->allocator, &saved);
    clk_charge(env_counter(env), 2u * static_cast<uint64_t>(nv + nr + 5 * nc));
    return status;
  };
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  const int64_t nsos = d->sos ? d->sos->count : 0;
  const int64_t nqc = lp->qconstrs ? lp->qconstrs->count : 0;
  int st = 0;
  const int64_t ngc = gc_total_count(env, lp);
  // Capacity for linear rows, quadratic constraints, SOS sets and general constraints; appending
  // does not check it.
  BoundPropagator *e = pre_prop_create(env, n, static_cast<int64_t>(m) + nqc + nsos + ngc, &st);
  if (!e) return give_back(VRNERR_NO_MEMORY);
  st = pre_prop_load_problem(env, e, lp);
  if (st) {
    pre_prop_free(env, &e);
    return give_back(st);
  }
  // Leaves proven redundancy as the reason for a row to be set aside, so that rstat can be read
  // from the aside list.
  e->singleton_rule = 0;
  e->max_passes = 32;
  WorkCounter *wc = env_counter(env);
  st = pre_prop_propagate(e, wc);
  // An infeasible result still fills the output arrays, with the bounds reached at that point;
  // other failures leave them untouched.
  if (st != 0 && st != VRNERR_PRESLV_INF) {
    pre_prop_free(env, &e);
    return give_back(st);
  }
  const double tol = e->tolerance;
  uint64_t work = 0;
  if (redlb) {
    for (int j = 0; j < n; ++j) {
      double l = e->lower[j];
      // Replaces a huge crossing pair by moderate numbers that still cross: a lower bound of kInf
      // is reported as 2.1e9 and the upper one as just under 2099999999. The upper value is stored
      // in the engine, from where the next loop copies it.
      if (l > 2.1e9 && l > e->upper[j] + tol) {
        l = 2.1e9;
        e->upper[j] = 2099999999 - tol;
      }
      redlb[j] = l;
    }
    work += 3u * static_cast<uint64_t>(n);
  }
  if (redub) {
    for (int j = 0; j < n; ++j) {
      double u = e->upper[j];
      if (u < -2.1e9 && u < e->lower[j] - tol) {
        u = -2.1e9;
        // redlb has already been written, so its entry is corrected directly.
        if (redlb) redlb[j] = tol - 2099999999;
      }
      redub[j] = u;
    }
    work += 3u * static_cast<uint64_t>(n);
  }
  if (rstat) {
    for (int i = 0; i < m; ++i) rstat[i] = 0;
    for (int64_t k = 0; k < e->num_aside; ++k)
      if (e->aside[k] < m) rstat[e->aside[k]] = 1;
    work += static_cast<uint64_t>(m) + 2u * static_cast<uint64_t>(e->num_aside);
  }
  clk_charge(wc, work);
  pre_prop_free(env, &e);
  return give_back(st);
}

// ---------------------------------------------------------------------------
// Rounding self-test

namespace {

// Runs one single-row system through the rounding computations and checks
// the bounds against the exact ones: a x <= rhs with x in [0, 100] (a > 0
// gives x <= rhs / a) and -a x <= -rhs (gives x >= rhs / a).  Exactness is
// checked with a fused multiply-add, whose sign is that of the exact residual.
bool rational_case(double a, double rhs, int widen) {
  RowWatch w{};
  w.col = 0;
  double lower[1] = {0}, upper[1] = {100};
  double cand[1] = {0}, s = 0;
  w.coef = a;
  // With x at its lower bound 0 the activity is 0 and the candidate is rhs / a rounded up. For a =
  // 3 and rhs = 1 it must not lie below one third.
  prnd_row_candidates(&w, 1, lower, upper, rhs, 0.0, +1, -1, widen, cand, &s);
  if (!(std::fma(a, cand[0], -rhs) >= 0)) return false;  // upper bound not below rhs / a
  w.coef = -a;
  lower[0] = -100;
  upper[0] = 0;
  prnd_row_candidates(&w, 1, lower, upper, -rhs, 0.0, +1, -1, widen, cand, &s);
  // The lower bound from -a x <= -rhs with the activity's minimum 0 taken at
  // u = 0: x >= rhs / a.
  if (!(std::fma(a, cand[0], -rhs) <= 0)) return false;
  return true;
}

int run_selftest(int widen) {
  double dn = 0, up = 0;
  prnd_third(&dn, &up, widen);
  // Equal results would mean that switching the mode had no effect.
  if (!(dn < up)) return 1;
  if (!(std::fma(3.0, dn, -1.0) < 0) || !(std::fma(3.0, up, -1.0) > 0)) return 1;
  const double cases[][2] = {{3, 1}, {7, 5}, {3, 2}, {11, 1}, {49, 3}, {0.1, 0.7}, {3, 1e-300}};
  for (const auto &c : cases)
    if (!rational_case(c[0], c[1], widen)) return 1;
  // The computations must have restored the caller's mode; the comparison works because
  // pre_prop_rounding_selftest sets round-to-nearest first.
  if (std::fegetround() != FE_TONEAREST) return 1;
  return 0;
}

}  // namespace

int pre_prop_rounding_selftest() {
  // Runs the test in round-to-nearest whatever mode the caller had, and puts that mode back. A
  // nonzero result makes pre_prop_create choose widening by one ulp.
  std::call_once(g_selftest_once, [] {
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    g_selftest_result = run_selftest(0);
    std::fesetround(saved);
  });
  return g_selftest_result;
}
