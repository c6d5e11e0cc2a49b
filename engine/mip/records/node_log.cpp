// node_log: the node log, the incumbent message and the run summary (see node_log.h).
#include "mip/records/node_log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mip/records/best_bound.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/benders_services.h"
#include "mip/records/incumbent.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "xml/xml.h"

namespace {

// The largest double below 1e36: bounds at or above it show as blank.
const double kBoundShown = std::nextafter(1e36, 0.0);

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }

// The log channel: the traditional search's columns of the node log.
vrnchannel *log_channel(Environment *env) { return env->channel_ptr[3]; }

// The columns of the traditional branch and cut after a node line: the
// branching variable and direction, the node, its parent and its depth.
void print_node_columns(Environment *env, const vrnlp *problem, const NodeLogEntry *e) {
  const int64_t depth = e->has_node ? e->depth : 0;
  const int64_t id = e->has_node ? e->node_id : 0;
  const int column = e->has_node ? e->branch_column : -1;
  if (id == 0) {
    msg_printf(env, log_channel(env), "%-16s %c %6lld %6s %6lld", "", ' ', 0LL, "", static_cast<long long>(depth));
    return;
  }
  const long long parent = static_cast<long long>(e->parent_id);
  const ProblemData *d = problem ? problem->data : nullptr;
  if (column < 0 || !d || column >= d->ncols) {
    const char kind = e->has_node && (e->direction == 'C' || e->direction == 'A') ? e->direction : 'X';
    msg_printf(env, log_channel(env), "%-16s %c %6lld %6lld %6lld", "", kind, static_cast<long long>(id), parent,
               static_cast<long long>(depth));
    return;
  }
  char buffer[32];
  const char *name = d->colname && d->colname[column] ? d->colname[column] : nullptr;
  if (!name) {
    std::snprintf(buffer, sizeof buffer, "x%lld", static_cast<long long>(column) + 1);
    name = buffer;
  }
  const char dir = static_cast<char>(std::toupper(static_cast<unsigned char>(e->direction)));
  msg_printf(env, log_channel(env), "%16.16s %c %6lld %6lld %6lld", name, dir, static_cast<long long>(id), parent,
             static_cast<long long>(depth));
}

uint64_t work_now(Environment *env) { return env_counter(env)->count; }


// A number in a field of 13: fixed below 1e7 in magnitude, else exponent form.
void format13(char *out, size_t size, double v) {
  if (std::fabs(v) < 1e7) std::snprintf(out, size, "%13.4f", v);
  else std::snprintf(out, size, "%13.5e", v);
}

// The spacing of lines at interval v <= 0, in work units.
double line_step(int64_t interval, int64_t lines) {
  double step = interval < 0 ? static_cast<double>(-interval) : 1000.0;
  if (lines < 10) step *= 0.25;
  else if (lines < 100) step *= 1.0;
  else if (lines < 1000) step *= 4.0;
  else if (lines < 10000) step *= 16.0;
  else step *= 64.0;
  return step * 1e6;
}

}  // namespace

double mip_relative_gap(double z, double b) {
  const double d = z - b;
  if (std::fabs(d) <= 1e-8) return 0.0;
  const double g = d / (std::fabs(z) + 1e-10);
  return std::fabs(g) <= 1e-10 ? 0.0 : g;
}

namespace {

// The print settings and run values of a new log.
void init_log(Environment *env, NodeLog *log, const vrnlp *problem, const Stopwatch *clock) {
  const MipParams *p = env->mip_params;
  log->display = p->mipdisplay;
  log->interval = p->mipdisplay == 5 ? 1 : p->mipinterval;
  log->sense = problem && problem->data->objsen < 0 ? -1.0 : 1.0;
  log->header_printed = 0;
  log->lines_printed = 0;
  log->last_work = 0;
  log->best_integer = 1e75;
  log->clock = clock;
  log->problem = problem;
  log->handle_count = 0;
  log->mip = nullptr;
  log->printing_env = env;
  log->node_entries = 0;
  log->open_nodes = 0;
  log->carried_nodes = 0;
  log->carried_bytes = 0.0;
  log->iterations = 0;
  log->incumbent_files = 0;
  log->file_objective = 1e75;
  log->file_failed = 0;
  log->files_enabled = 0;
  log->incumbent_known = 0;
  log->best_bound = -1e75;
  log->shown_iterations = -1.0;
  log->cut_type = -2;
  log->cut_count = 0;
  log->incumbents_shown = 0;
  log->solutions_shown = 0;
}

// Frees the entry pool (with the incumbents its pending entries saved), its
// free stack, the group scratch and the heap.
void free_pool(Environment *env, NodeLog *log) {
  for (int64_t slot = 0; log->pool && slot < log->capacity; ++slot) mem_free(env->allocator, &log->pool[slot].saved_x);
  mem_free(env->allocator, &log->pool);
  mem_free(env->allocator, &log->free_slots);
  mem_free(env->allocator, &log->group);
  util_free_indexed_heap64(env, &log->pending);
  log->capacity = 0;
  log->free_count = 0;
}

// Grows the pool by at least its capacity: pool, free stack and group
// scratch reallocated, the heap grown, the new slots zeroed and pushed on the
// free stack (the lowest on top).  0 or 1001 (the pool as it was, arrays
// obtained kept).
int grow_pool(Environment *env, NodeLog *log, int64_t needed) {
  const int64_t add = std::max(log->capacity, needed - log->free_count);
  const int64_t capacity = log->capacity + add;
  Allocator *a = env->allocator;
  if (!mem_resize_n(a, &log->pool, capacity) || !mem_resize_n(a, &log->free_slots, capacity) ||
      !mem_resize_n(a, &log->group, capacity))
    return VRNERR_NO_MEMORY;
  if (util_grow_indexed_heap64(env, log->pending, capacity)) return VRNERR_NO_MEMORY;
  std::memset(static_cast<void *>(log->pool + log->capacity), 0, static_cast<size_t>(add) * sizeof(NodeLogEntry));
  for (int64_t slot = capacity - 1; slot >= log->capacity; --slot) log->free_slots[log->free_count++] = slot;
  log->capacity = capacity;
  return 0;
}

}  // namespace

int mip_log_create(Environment *env, vrnlp *lp, MipObject *mip, NodeLogHandle **out, NodeLogHandle *previous) {
  *out = nullptr;
  NodeLog *log = static_cast<NodeLog *>(mem_calloc(env->allocator, 1, sizeof(NodeLog)));
  NodeLogHandle *handle = static_cast<NodeLogHandle *>(mem_calloc(env->allocator, 1, sizeof(NodeLogHandle)));
  int st = 0;
  if (log) log->pending = util_create_indexed_heap64(env, 128, &st);
  if (!log || !handle || !log->pending || grow_pool(env, log, 128) || thr_init_rwlock(env, &log->lock)) {
    if (log) free_pool(env, log);
    mem_free(env->allocator, &log);
    mem_free(env->allocator, &handle);
    return VRNERR_NO_MEMORY;
  }
  init_log(env, log, lp, nullptr);
  log->mip = mip;
  log->printing_env = env;
  // A Benders master prints its header itself.
  log->header_printed = lp && mip_is_benders_master(lp) ? 1 : 0;
  if (previous && previous->log) {
    log->last_work = previous->log->last_work;
    log->lines_printed = previous->log->lines_printed;
  }
  thr_rwlock_write(env, &log->lock);
  handle->log = log;
  handle->id = 0;
  log->handle_count = 1;
  thr_rwlock_unlock(&log->lock);
  *out = handle;
  return 0;
}

void mip_log_release(Environment *env, NodeLogHandle **handle_p) {
  if (!handle_p || !*handle_p) return;
  NodeLogHandle *handle = *handle_p;
  NodeLog *log = handle->log;
  if (log) {
    thr_rwlock_write(env, &log->lock);
    const int32_t left = --log->handle_count;
    thr_rwlock_unlock(&log->lock);
    if (left <= 0) {
      thr_destroy_rwlock(&log->lock);
      free_pool(env, log);
      mem_free(env->allocator, &log);
    }
  }
  mem_free(env->allocator, handle_p);
}

int mip_log_copy_state(Environment *env, NodeLogHandle *destination, NodeLogHandle *source) {
  if (!destination || !source || !destination->log || !source->log || destination->log == source->log) return 0;
  NodeLog *to = destination->log;
  const NodeLog *from = source->log;
  thr_rwlock_write(env, &to->lock);
  to->node_entries = from->node_entries;
  to->open_nodes = from->open_nodes;
  to->carried_nodes = from->carried_nodes;
  to->carried_bytes = from->carried_bytes;
  to->iterations = from->iterations;
  to->incumbent_files = from->incumbent_files;
  to->file_objective = from->file_objective;
  to->file_failed = from->file_failed;
  to->incumbent_known = from->incumbent_known;
  to->best_integer = from->best_integer;
  to->best_bound = from->best_bound;
  to->incumbents_shown = from->incumbents_shown;
  to->solutions_shown = from->solutions_shown;
  thr_rwlock_unlock(&to->lock);
  return 0;
}

int mip_log_share(Environment *env, NodeLogHandle **out, NodeLogHandle *handle) {
  *out = nullptr;
  if (!handle || !handle->log) return 0;
  NodeLogHandle *h = static_cast<NodeLogHandle *>(mem_calloc(env->allocator, 1, sizeof(NodeLogHandle)));
  if (!h) return VRNERR_NO_MEMORY;
  NodeLog *log = handle->log;
  thr_rwlock_write(env, &log->lock);
  h->log = log;
  h->id = log->handle_count++;
  thr_rwlock_unlock(&log->lock);
  *out = h;
  return 0;
}

void mip_log_begin_search(NodeLogHandle *handle, const vrnlp *problem, int reset, int pass) {
  if (!handle || !handle->log) return;
  NodeLog *log = handle->log;
  MipObject *mip = log->mip;
  if (mip && mip->incumbent && mip_incumbent_exists(mip->incumbent, nullptr)) log->incumbent_known = 1;
  if (reset) {
    const vrnlp *lp = problem ? problem : log->problem;
    log->header_printed = lp && mip_is_benders_master(lp) ? 1 : 0;
    log->lines_printed = 0;
    log->last_work = 0;
  } else if (pass > 0) {
    if (mip) {
      log->carried_nodes = mip->carried_open_nodes;
      log->carried_bytes = mip->carried_tree_bytes;
    }
    log->header_printed = 1;
  }
}

int mip_log_reset_values(Environment *env, NodeLogHandle *handle) {
  if (!handle || !handle->log) return 0;
  NodeLog *log = handle->log;
  thr_rwlock_write(env, &log->lock);
  log->node_entries = 0;
  log->open_nodes = 0;
  log->carried_nodes = 0;
  log->carried_bytes = 0.0;
  log->iterations = 0;
  log->incumbent_files = 0;
  log->incumbent_known = 0;
  log->best_integer = 1e75;
  log->best_bound = -1e75;
  log->incumbents_shown = 0;
  log->solutions_shown = 0;
  thr_rwlock_unlock(&log->lock);
  return 0;
}

int64_t mip_log_incumbent_file_count(const NodeLogHandle *handle) {
  return handle && handle->log ? handle->log->incumbent_files : 0;
}

void mip_log_enable_files(NodeLogHandle *handle) {
  if (handle && handle->log) handle->log->files_enabled = 1;
}

void mip_log_carry_files(Environment *env, MipObject *to, const MipObject *from) {
  if (!to || !from || to == from || !to->node_log || !from->node_log) return;
  NodeLog *dst = to->node_log->log;
  const NodeLog *src = from->node_log->log;
  if (!dst || !src || dst == src) return;
  thr_rwlock_write(env, &dst->lock);
  to->incumbent_file_base = from->incumbent_file_base + src->incumbent_files - dst->incumbent_files;
  dst->file_objective = src->file_objective;
  dst->file_failed = src->file_failed;
  // The new incumbents and solutions shown count on over the passes too.
  dst->incumbents_shown = std::max(dst->incumbents_shown, src->incumbents_shown);
  dst->solutions_shown = std::max(dst->solutions_shown, src->solutions_shown);
  thr_rwlock_unlock(&dst->lock);
}

namespace {

// The incumbent-file prefix (empty: no files), of the log's printing
// environment: a worker's clone environment need not carry it.
bool file_prefix(Environment *env, const NodeLog *log, char (&prefix)[PRM_STR_BYTES]) {
  Environment *from = log->printing_env ? log->printing_env : env;
  return prm_get_str(from, VRN_PARAM_INTSOLFILEPREFIX, prefix) == 0 && prefix[0] != '\0';
}

// Writes the incumbent file of x (count values of problem, the log's
// problem or a copy with its columns); the caller holds the log's write lock
// or is its only user.  0, or 1001 when the values cannot be mapped back for
// lack of memory; a file that cannot be written is reported once, with its
// path, and no later one is tried.
int write_file_locked(Environment *env, NodeLog *log, vrnlp *problem, const double *x, int count) {
  char prefix[PRM_STR_BYTES];
  if (!x || !file_prefix(env, log, prefix)) return 0;
  if (!log->files_enabled || log->file_failed) return 0;
  // The log's problem is the search's; a worker's copy has the same columns.
  vrnlp *search_lp = log->problem ? const_cast<vrnlp *>(log->problem) : problem;
  // Values of another column space (a copy that a heuristic extended) are
  // no incumbent of the log's problem.
  if (!search_lp || !lp_is_valid(search_lp) || count != search_lp->data->ncols) return 0;
  ClkUncountedScope uncounted(env);
  WorkCounter *counter = env_counter(env);
  // Values of a presolved problem go to the problem it was presolved from.
  vrnlp *target = search_lp;
  vrnlp *from = search_lp->pool_holder;
  if (from && from != search_lp && lp_is_valid(from) && lp_has_presolve_data(from)) target = from;
  const int n = target->data->ncols;
  double *values = nullptr;
  if (target != search_lp) {
    values = static_cast<double *>(mem_alloc_array(env, std::max(n, 1), sizeof(double)));
    if (!values) return VRNERR_NO_MEMORY;
    if (post_uncrush_x(env, target, values, x, n)) {
      mem_free(env->allocator, &values);
      return 0;
    }
  }
  const double *written = values ? values : x;
  const double z = target->data->objsen * pre_compute_objective_value(target, written, counter);
  int st = 0;
  // An incumbent carried into a later presolved problem of the run was
  // written when it was found.
  const double margin = 1e-9 * (1.0 + std::fabs(z));
  if (!(log->file_objective < 1e75) || z < log->file_objective - margin) {
    const int64_t base = log->mip ? log->mip->incumbent_file_base : 0;
    log->incumbent_files += 1;
    char name[PRM_STR_BYTES + 32];
    std::snprintf(name, sizeof name, "%s-%05lld.sol", prefix, static_cast<long long>(base + log->incumbent_files));
    const int ws = xml_write_given_solution(env, target, name, written);
    // The messages go to the channels of the log's environment, also from a
    // worker of a parallel search.
    Environment *out = log->printing_env ? log->printing_env : env;
    if (ws == 0) {
      log->file_objective = z;
      msg_printf(out, results(out), "New incumbent written to file '%s'.\n", name);
    } else if (ws == VRNERR_NO_MEMORY) {
      st = ws;
    } else {
      // The search goes on; the path is reported once.
      log->file_failed = 1;
      msg_printf(out, out->channel_ptr[0], "Unable to write new incumbent to file '%s'.\n", name);
    }
  }
  mem_free(env->allocator, &values);
  return st;
}

// The incumbent of mip's holder copied into the entry's saved values, when
// the entry announces a new incumbent and the log writes files.  0 or 1001
// (nothing saved).
int capture_incumbent(Environment *env, NodeLog *log, MipObject *mip, NodeLogEntry *e) {
  e->saved_x = nullptr;
  e->saved_count = 0;
  char prefix[PRM_STR_BYTES];
  if (!e->new_incumbent || !log->files_enabled || log->file_failed || !file_prefix(env, log, prefix)) return 0;
  if (!mip) mip = log->mip;
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  if (!h || !mip_incumbent_exists(h, nullptr) || mip_incumbent_values_missing(h, nullptr)) return 0;
  const int n = mip_incumbent_column_count(h);
  if (n <= 0) return 0;
  double *x = static_cast<double *>(mem_alloc_array(env, n, sizeof(double)));
  if (!x) return VRNERR_NO_MEMORY;
  if (mip_read_incumbent_x(env, h, x)) {
    mem_free(env->allocator, &x);
    return 0;
  }
  e->saved_x = x;
  e->saved_count = n;
  return 0;
}

// The file step of a new incumbent's print step: the saved values, else the
// incumbent the log's MIP object holds now; the saved values are freed.
int file_step(Environment *env, NodeLog *log, NodeLogEntry *e) {
  int st = 0;
  if (!e->saved_x) st = capture_incumbent(env, log, nullptr, e);
  if (!st && e->saved_x) st = write_file_locked(env, log, nullptr, e->saved_x, e->saved_count);
  mem_free(env->allocator, &e->saved_x);
  e->saved_count = 0;
  return st;
}

// The solutions the working pool of mip has seen (held, replaced and
// inherited), read under its lock; -1 without a pool.
int64_t pool_solutions(Environment *env, const MipObject *mip) {
  SolutionPool *pool = mip ? mip->working_pool : nullptr;
  if (!pool) return -1;
  thr_rwlock_read(env, &pool->lock);
  const int64_t n = static_cast<int64_t>(pool->count) + pool->replaced_count + pool->inherited_count;
  thr_rwlock_unlock(&pool->lock);
  return n;
}

}  // namespace

int mip_log_write_incumbent_file(Environment *env, NodeLogHandle *handle, vrnlp *problem, const double *x,
                                 int count) {
  if (!handle || !handle->log || !x) return 0;
  NodeLog *log = handle->log;
  thr_rwlock_write(env, &log->lock);
  const int st = write_file_locked(env, log, problem, x, count);
  thr_rwlock_unlock(&log->lock);
  return st;
}

namespace {
int post_locked(Environment *env, NodeLogHandle *handle, MipObject *mip, NodeLogEntry *entry);
}  // namespace

int mip_log_post_incumbent(Environment *env, NodeLogHandle *handle, MipObject *mip, MipSearchRecord *search,
                           vrnlp *problem, double objective, int64_t held_open, int64_t tree_open, int64_t iterations,
                           int found_elsewhere) {
  if (!handle || !handle->log || thr_team_chain_cancelled(env)) return 0;
  NodeLog *log = handle->log;
  if (!mip) mip = log->mip;
  // Open nodes and the best bound, read before the lock.
  const int64_t open = held_open - 1 + tree_open;
  double bound = -1e75;
  if (mip) {
    bound = mip->lower_bound_value;
    if (mip->best_bound) bound = std::max(bound, mip_best_bound(mip->best_bound));
    bound = std::max(bound, mip->restart_bound);
  }
  // The work count is read before logging suspends the counter.
  const uint64_t work = std::max<uint64_t>(thr_count_load(env_counter(env)), 1);
  ClkUncountedScope uncounted(env);
  thr_rwlock_write(env, &log->lock);
  // Display settings of the poster's search, else of the parameters.  The
  // elapsed time is the run's: the creator's search clock, never a worker's,
  // whose search record goes when the worker leaves while the log still
  // prints what the worker posted.
  if (search) {
    log->display = search->display;
    log->interval = search->display_interval;
    if (handle->id == 0) log->clock = &search->clock;
  } else {
    log->display = env->mip_params->mipdisplay;
    log->interval = log->display == 5 ? 1 : env->mip_params->mipinterval;
  }
  // The log keeps its own problem: a poster's may be a worker's copy, which
  // goes before the log prints the entry.
  if (problem && !log->problem) {
    log->problem = problem;
    log->sense = problem->data->objsen < 0 ? -1.0 : 1.0;
  }
  // A queued entry shows the poster's own bound: the log's, which the other
  // threads' entries move, depends on their arrival.
  if (handle->id == 0) log->best_bound = std::max(log->best_bound, bound);
  // Left counts the open nodes and the node in progress; the print step adds
  // those carried from an earlier pass.
  int64_t left = open + (mip && mip->search_in_progress ? 1 : 0);
  NodeLogEntry e{};
  e.node = (mip ? mip->counters[0] + mip->summary.carried_nodes : 0) + log->node_entries;
  e.left = std::max<int64_t>(left, 0);
  e.objective = -1e75;
  e.state = MIP_LOG_SHOW_OBJECTIVE;
  e.iinf = 0;
  e.best_integer = objective;
  e.best_bound = handle->id == 0 ? log->best_bound : bound;
  e.iterations =
      (mip ? static_cast<double>(mip_run_iteration_count(mip)) : 0.0) +
      static_cast<double>(iterations);
  e.new_incumbent = 1;
  e.node_line = 0;
  e.found_elsewhere = found_elsewhere ? 1 : 0;
  e.iteration_count = iterations;
  e.incumbent_known = 1;
  e.work = work;
  e.handle_id = handle->id;
  const int st = post_locked(env, handle, mip, &e);
  if (log->best_integer < 1e75) log->incumbent_known = 1;
  thr_rwlock_unlock(&log->lock);
  return st;
}

const char *const CutTypeNames[MIP_LOG_CUT_TYPES] = {
    "Covers",   "GUBcuts",   "Flowcuts", "Cliques",    "Fract",      "MIRcuts", "Flowpaths", "Disjcuts",
    "Impl Bds", "ZeroHalf",  "MCF",      "Local Cov",  "Tighten",    "ObjDisj", "LiftProj",  "User",
    "Table",    "Pool",      "Local Imp", "BQP",       "RLT",        "Benders", "Discard",   "Local Cut",
    "GCS",      "EnumCover", "UserPurge1", "UserPurge2", "Cone",     "McCormick", "Node Cut"};
const char CutTypeLetters[MIP_LOG_CUT_TYPES + 1] = "vgfqrmpdizFanoLutsIBRExjtvuucMN";

void mip_log_print_header(Environment *env) {
  if (env->mip_params->mipdisplay <= 1) {
    msg_printf(env, results(env), "\nNode log . . .\n");
    return;
  }
  msg_printf(env, results(env), "\n        Nodes                                         Cuts/\n");
  msg_printf(env, results(env), "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap");
  if (env->mip_params->mipsearch == 1) msg_printf(env, log_channel(env), "         Variable B NodeID Parent  Depth");
  msg_printf(env, results(env), "\n\n");
}

namespace {

// The incumbent message with the ticks of the work count `work`.
void found_message(Environment *env, const Stopwatch *clock, double sense, double objective, uint64_t work) {
  const double v = sense * objective;
  const double secs = clock ? clk_stopwatch_seconds(env, clock) : 0.0;
  const double ticks = clk_ticks_from_units(work);
  if (std::fabs(v) < 1e7)
    msg_printf(env, results(env), "Found incumbent of value %.6f after %.2f sec. (%.2f ticks)\n", v, secs, ticks);
  else
    msg_printf(env, results(env), "Found incumbent of value %.7e after %.2f sec. (%.2f ticks)\n", v, secs, ticks);
}

// The fold of 31 per-type cut counts: no positive count gives type -2, one
// positive type that type, several -1; the count sums the positive ones.
void fold_cuts(const int64_t *counts, int32_t *type, int64_t *count) {
  *type = -2;
  *count = 0;
  if (!counts) return;
  for (int k = 0; k < MIP_LOG_CUT_TYPES; ++k) {
    if (counts[k] <= 0) continue;
    *type = *type == -2 ? k : -1;
    *count += counts[k];
  }
}

// Adds a folded cut count to the log's accumulation.
void accumulate_cuts(NodeLog *log, int32_t type, int64_t count) {
  if (type == -2) return;
  log->cut_type = log->cut_type == -2 || log->cut_type == type ? type : -1;
  log->cut_count += count;
}

// The estimate of the open nodes held outside the tree (carried from an
// earlier pass) follows the entry: a node entry whose open nodes n fell below
// the last entry's p scales it by n/p, else it loses one at every seventh
// node and whenever iterations + n is a multiple of 3; a new incumbent drops
// it when its bound meets the incumbent, else keeps two thirds of it.  The
// carried bytes follow the count.
void follow_carried(NodeLog *log, const NodeLogEntry *e, int64_t open, int64_t previous) {
  const int64_t old = log->carried_nodes;
  if (old <= 0) return;
  int64_t c = old;
  if (e->node_line) {
    if (open < previous && previous > 0)
      c = static_cast<int64_t>(static_cast<double>(c) * static_cast<double>(open) / static_cast<double>(previous));
    else if (e->node % 7 == 1 || (e->iteration_count + open) % 3 == 0)
      c -= 1;
  }
  if (e->new_incumbent) {
    if (e->best_bound >= 0.9999999999 * e->best_integer) {
      c = 0;
    } else {
      const int64_t h = c / 2;
      c = h + h / 3;
    }
  }
  c = std::max<int64_t>(c, 0);
  log->carried_bytes = std::floor(log->carried_bytes * static_cast<double>(c) / static_cast<double>(old));
  log->carried_nodes = c;
}

void print_lines(Environment *env, NodeLog *log, const NodeLogEntry *e, uint64_t work, bool improved);

// The print step of one entry; work is the entry's work count, read before
// logging suspended the counter.  The lines, then for a new incumbent that
// improves on the log's its incumbent file; the entry's saved values are
// freed.  0 or the status of the file step.
int print_entry(Environment *env, NodeLog *log, NodeLogEntry *e, uint64_t work) {
  const bool improved = e->best_integer < log->best_integer;
  print_lines(env, log, e, work, improved);
  int st = 0;
  if (e->new_incumbent && improved) st = file_step(env, log, e);
  mem_free(env->allocator, &e->saved_x);
  e->saved_count = 0;
  return st;
}

// The lines of one entry's print step (the node line, the cut line, the
// progress block and the incumbent message) and the log's bookkeeping.
void print_lines(Environment *env, NodeLog *log, const NodeLogEntry *e, uint64_t work, bool improved) {
  const bool incumbent_line = e->new_incumbent && improved;
  const bool elsewhere = incumbent_line && e->found_elsewhere;
  if (improved) log->best_integer = e->best_integer;
  if (incumbent_line) ++log->incumbents_shown;
  // The best integer shown: the log's, where the entry's is worse (a worker
  // posts the incumbent of its last exchange, which a line printed before
  // may have improved on).
  const double best_integer = std::min(e->best_integer, log->best_integer);
  accumulate_cuts(log, e->cut_type, e->cut_count);
  // Open nodes and iterations become the entry's; Left adds the open nodes
  // carried from an earlier pass, as the entry leaves them.
  const int64_t previous_open = log->open_nodes;
  const int64_t open = std::max<int64_t>(e->left, 0);
  log->open_nodes = open;
  log->iterations = e->iteration_count;
  follow_carried(log, e, open, previous_open);
  const int64_t left = open + log->carried_nodes;
  const double s = log->sense;
  if (log->display <= 1) {
    if (log->display == 1 && incumbent_line) {
      if (!log->header_printed || env->mip_params->mipdisplay == 5) {
        mip_log_print_header(env);
        log->header_printed = 1;
      }
      msg_printf(env, results(env), "Best integer = %14.6e  Node = %7lld  Best node = ", s * e->best_integer,
                 static_cast<long long>(e->node));
      if (e->best_bound < 1e74) msg_printf(env, results(env), "%14.6e\n", s * e->best_bound);
      else msg_printf(env, results(env), s < 0 ? "-inf\n" : "+inf\n");
    }
    return;
  }
  // A non-node incumbent entry that does not improve on the log's best
  // integer prints nothing (it has no objective of its own to show); every
  // other entry that is no incumbent line (node lines, the root's cut
  // rounds) prints when it is due.
  const bool permitted = incumbent_line || e->node_line || !e->new_incumbent;
  bool due = incumbent_line;
  if (!due && permitted) {
    if (log->interval > 0) {
      due = e->node % log->interval == 0;
    } else {
      due = e->node == 0 || log->last_work == 0 ||
            static_cast<double>(work) >= static_cast<double>(log->last_work) + line_step(log->interval, log->lines_printed);
    }
  }
  if (!due) return;
  if (e->node_line) {
    ++log->lines_printed;
    log->last_work = work ? work : 1;
  }
  if (!log->header_printed || env->mip_params->mipdisplay == 5) {
    mip_log_print_header(env);
    log->header_printed = 1;
  }
  // A worker's line shows the iterations as far as that worker has seen
  // them, which may lie below a line printed before: the column shows the
  // largest count shown so far.
  const double iterations = std::max(e->iterations, log->shown_iterations);
  if (!elsewhere) log->shown_iterations = iterations;
  // An entry of state "not solved" whose LP ended optimal shows its
  // objective.
  const int state = e->state == MIP_LOG_UNSOLVED && e->lp_optimal ? MIP_LOG_SHOW_OBJECTIVE : e->state;
  // The root line shows the accumulated cuts in the bound column; at later
  // nodes they get a line of their own from display 3 on.
  const bool root_cuts = e->node == 0 && log->cut_type >= -1;
  mip_log_format_line(env, e, log->problem, e->node, iterations, left, e->objective, e->best_bound,
                      best_integer, e->lp_status, state, e->iinf, elsewhere, root_cuts ? log->cut_type : -2,
                      log->cut_count, incumbent_line, best_integer < 1e75, e->node_line);
  if (!root_cuts && log->cut_type >= -1 && log->display >= 3) {
    char cuts[64];
    if (log->cut_type == -1) std::snprintf(cuts, sizeof cuts, "Cuts: %lld", static_cast<long long>(log->cut_count));
    else std::snprintf(cuts, sizeof cuts, "%s: %lld", CutTypeNames[log->cut_type], static_cast<long long>(log->cut_count));
    msg_printf(env, results(env), "%c%6s%c%5s %19s %13s %13s %8s %8s\n", ' ', "", ' ', "", "", "", cuts, "", "");
    msg_flush_channel(results(env));
    msg_flush_channel(log_channel(env));
  }
  log->cut_type = -2;
  log->cut_count = 0;
  if (e->node_line && log->lines_printed % 10 == 1) {
    const double secs = log->clock ? clk_stopwatch_seconds(env, log->clock) : 0.0;
    // The tree: the open nodes in memory, those carried from an earlier pass
    // and those in node files (raw bytes).
    const double tree = (e->tree_bytes + log->carried_bytes + e->file_bytes) / 1048576.0;
    msg_printf(env, results(env), "Elapsed time = %.2f sec. (%.2f ticks, tree = %.2f MB", secs,
               clk_ticks_from_units(work), tree);
    // The solutions found: those the poster's working pool had seen when it
    // posted, never fewer than a count shown before (a worker's pool holds
    // what it had at its last exchange, and a restart's pool starts again)
    // nor than the new incumbents shown.
    if (e->solutions >= 0)
      log->solutions_shown = std::max({e->solutions, log->solutions_shown, log->incumbents_shown});
    const int64_t solutions = e->solutions >= 0 ? log->solutions_shown : -1;
    if (solutions >= 99999)
      msg_printf(env, results(env), ", solutions = %.1e", static_cast<double>(solutions));
    else if (solutions >= 0)
      msg_printf(env, results(env), ", solutions = %d", static_cast<int>(solutions));
    msg_printf(env, results(env), ")\n");
    if (e->file_bytes > 0) {
      if (e->file_bytes_stored != e->file_bytes)
        msg_printf(env, results(env), "Nodefile size = %.2f MB (%.2f MB after compression)\n",
                   e->file_bytes / 1048576.0, e->file_bytes_stored / 1048576.0);
      else
        msg_printf(env, results(env), "Nodefile size = %.2f MB\n", e->file_bytes / 1048576.0);
    }
    msg_flush_channel(results(env));
  }
  if (incumbent_line && log->display >= 3) found_message(env, log->clock, s, e->best_integer, work);
}

}  // namespace

void mip_log_format_line(Environment *env, const NodeLogEntry *entry, const vrnlp *problem, int64_t node,
                         double iterations, int64_t open_nodes, double objective, double best_bound,
                         double best_integer, int lp_status, int node_state, int64_t iinf, int found_elsewhere,
                         int cut_type, int64_t cut_count, int new_incumbent, int incumbent_known, int node_line) {
  const double s = problem && problem->data->objsen < 0 ? -1.0 : 1.0;
  char obj[64], best[32], bound[64], it[32], gap[32];
  const bool known = incumbent_known && best_integer < 1e75;
  const bool elsewhere = new_incumbent && found_elsewhere;
  if (elsewhere) {
    std::snprintf(obj, sizeof obj, "%19s", "");
  } else if (new_incumbent) {
    std::snprintf(obj, sizeof obj, "%-13s %5d", "     integral", 0);
  } else if (node_state == MIP_LOG_INFEASIBLE) {
    std::snprintf(obj, sizeof obj, "%-19s", "   infeasible");
  } else if (node_state == MIP_LOG_CUTOFF) {
    std::snprintf(obj, sizeof obj, "%-19s", "       cutoff");
  } else if (objective >= 1e75) {
    std::snprintf(obj, sizeof obj, "%-19s", known ? "       cutoff" : "   infeasible");
  } else if (node_state == MIP_LOG_UNSOLVED) {
    const char *text = lp_status == 0 ? "no solution"
                       : (lp_status == 12 || lp_status == 22) ? "cutoff"
                       : lp_status == 11 ? "time lim exceeded" : "unsolved";
    if (std::strlen(text) <= 13) std::snprintf(obj, sizeof obj, "%13s      ", text);
    else std::snprintf(obj, sizeof obj, "  %-17s", text);
  } else {
    char inf[32];
    if (iinf < 0) std::snprintf(inf, sizeof inf, "     ");
    else std::snprintf(inf, sizeof inf, "%5lld", static_cast<long long>(iinf));
    if (std::fabs(objective) < 1e7) std::snprintf(obj, sizeof obj, "%13.4f %5s", s * objective, inf);
    else std::snprintf(obj, sizeof obj, "%13.5e %5s", s * objective, inf);
  }
  if (known) format13(best, sizeof best, s * best_integer);
  else std::snprintf(best, sizeof best, "%13s", "");
  if (cut_type == -1) {
    char text[48];
    std::snprintf(text, sizeof text, "Cuts: %lld", static_cast<long long>(cut_count));
    std::snprintf(bound, sizeof bound, "%13s", text);
  } else if (cut_type >= 0 && cut_type < MIP_LOG_CUT_TYPES) {
    char text[48];
    std::snprintf(text, sizeof text, "%s: %lld", CutTypeNames[cut_type], static_cast<long long>(cut_count));
    std::snprintf(bound, sizeof bound, "%13s", text);
  } else if (std::fabs(best_bound) < kBoundShown) {
    format13(bound, sizeof bound, s * best_bound);
  } else {
    std::snprintf(bound, sizeof bound, "%13s", "");
  }
  if (elsewhere) std::snprintf(it, sizeof it, "%8s", "");
  else if (iterations < 1e8) std::snprintf(it, sizeof it, "%8.0f", iterations);
  else std::snprintf(it, sizeof it, "%8.2e", iterations);
  if (!known) {
    std::snprintf(gap, sizeof gap, "%8s", "");
  } else if (std::fabs(best_bound) < kBoundShown) {
    const double g = 100.0 * mip_relative_gap(best_integer, best_bound);
    if (std::fabs(g) < 999.99) std::snprintf(gap, sizeof gap, "%7.2f%%", g);
    else std::snprintf(gap, sizeof gap, "%8s", "--- ");
  } else if (node_state == MIP_LOG_UNSOLVED) {
    std::snprintf(gap, sizeof gap, "%8s", "");
  } else {
    std::snprintf(gap, sizeof gap, "%7.2f%%", 0.0);
  }
  // The traditional search's columns go to the log channel between the line
  // and its newline.
  const bool columns = node_line && env->mip_params->mipsearch == 1;
  const char *format = columns ? "%c%6lld%c%5lld %19s %13s %13s %8s %8s" : "%c%6lld%c%5lld %19s %13s %13s %8s %8s\n";
  msg_printf(env, results(env), format, new_incumbent ? '*' : ' ', static_cast<long long>(node),
             elsewhere ? '+' : ' ', static_cast<long long>(open_nodes), obj, best, bound, it, gap);
  if (columns) {
    NodeLogEntry none{};
    print_node_columns(env, problem, entry ? entry : &none);
    msg_printf(env, results(env), "\n");
    msg_flush_channel(results(env));
    msg_flush_channel(log_channel(env));
  }
}

void mip_log_found_incumbent_message(Environment *env, NodeLogHandle *handle, const Stopwatch *clock, double sense,
                                     double objective) {
  const uint64_t work = work_now(env);
  ClkUncountedScope uncounted(env);
  // The log's printing environment gets the message, also from a worker.
  Environment *out = handle && handle->log && handle->log->printing_env ? handle->log->printing_env : env;
  found_message(out, clock, sense, objective, work);
}

namespace {

std::atomic<NodeLogQueueHook> g_queue_hook{nullptr};

// The order of printing: work count, thread index, the posting order.
bool entry_before(const NodeLogEntry &a, const NodeLogEntry &b) {
  if (a.work != b.work) return a.work < b.work;
  if (a.worker != b.worker) return static_cast<uint32_t>(a.worker) < static_cast<uint32_t>(b.worker);
  return a.sequence < b.sequence;
}

// The heap key of an entry: its work count plus its thread index over the
// handle count (a fraction below 1, so that keys order by work count first).
double entry_key(const NodeLog *log, const NodeLogEntry &e) {
  return static_cast<double>(e.work) + static_cast<double>(e.worker) / static_cast<double>(std::max(log->handle_count, 1));
}

// The team's minimum as the thread of env reads it: no thread of the team can
// post an entry before (work, number) any more.
struct DuePoint {
  uint64_t work;
  int number;
};

DuePoint due_point(const NodeLog *log, Environment *env) {
  DuePoint d{THR_COUNT_IDLE, -1};
  if (log->team) d.work = thr_min_stamp_thread(env ? env->thread_context : nullptr, log->team, &d.number);
  return d;
}

// An entry (w, k) is due when the minimum is above w, or equals w with a
// thread index of at least k (both compared unsigned: an empty team names
// thread -1, above every index).
bool is_due(const DuePoint &d, const NodeLogEntry &e) {
  return d.work > e.work ||
         (d.work == e.work && static_cast<uint32_t>(d.number) >= static_cast<uint32_t>(e.worker));
}

// Prints one queued entry (lock held or the posters ended) through the
// log's printing environment: its node number is the next of the queued
// node lines.
// The entry's saved values move with it into the print step.
int print_queued(NodeLog *log, NodeLogEntry *source) {
  NodeLogEntry e = *source;
  source->saved_x = nullptr;
  source->saved_count = 0;
  // Outside a parallel search (no team) an entry keeps the number it was
  // posted with.
  if (log->team) e.node = log->queue_node_base + log->node_entries;
  if (e.node_line) ++log->node_entries;
  if (const NodeLogQueueHook hook = g_queue_hook.load(std::memory_order_acquire)) hook(&e);
  // The entry carries its work count: printing reads no counter and charges
  // none.
  Environment *out = log->printing_env;
  ClkUncountedScope uncounted(out);
  return print_entry(out, log, &e, e.work);
}

// Prints the pending entries in key order while they are due (every one with
// `all`).  The entries of the top key leave the heap together and are
// printed in (work, thread, posting) order; those of them that are not due
// go back.  Stops at the first nonzero status of the print step, the entry
// that failed and the later ones kept.
int drain(NodeLog *log, const DuePoint &d, bool all, Environment *env) {
  IndexedHeap64 *h = log->pending;
  while (h->count > 0) {
    const int64_t top = h->heap[0];
    if (!all && !is_due(d, log->pool[top])) return 0;
    const double key = h->key[top];
    int64_t m = 0;
    while (h->count > 0 && h->key[h->heap[0]] == key) {
      const int64_t slot = h->heap[0];
      util_remove_indexed_heap64(h, slot, key);
      log->group[m++] = slot;
    }
    const NodeLogEntry *pool = log->pool;
    std::sort(log->group, log->group + m, [pool](int64_t x, int64_t y) { return entry_before(pool[x], pool[y]); });
    int64_t i = 0;
    int st = 0;
    for (; i < m && (all || is_due(d, log->pool[log->group[i]])); ++i) {
      if ((st = print_queued(log, &log->pool[log->group[i]]))) break;
      log->free_slots[log->free_count++] = log->group[i];
    }
    // Kept: the heap has room for every slot of the pool.
    for (int64_t j = i; j < m; ++j) (void)util_insert_indexed_heap64(env, h, log->group[j], key);
    if (st) return st;
    if (i < m) return 0;
  }
  return 0;
}

}  // namespace

void mip_log_set_queue_hook(NodeLogQueueHook hook) { g_queue_hook.store(hook, std::memory_order_release); }

namespace {

// Posts a completed entry under the log's write lock (work count and handle
// id set): its thread index and posting order now, and for a new incumbent
// the poster's incumbent values.  Handle id 0 prints it at once; any other id
// drains what is due and then prints the entry when it is due, else queues
// it.  0, 1001 (a queued entry that could not be stored is not logged) or
// the status of a print step.
int post_locked(Environment *env, NodeLogHandle *handle, MipObject *mip, NodeLogEntry *entry) {
  NodeLog *log = handle->log;
  ThreadContext *ctx = env ? env->thread_context : nullptr;
  entry->worker = log->team ? std::max(thr_member_number(ctx, log->team), 0) : 0;
  entry->sequence = handle->posted++;
  int st = capture_incumbent(env, log, mip, entry);
  if (st) return st;
  if (handle->id == 0) return print_entry(env, log, entry, entry->work);
  const DuePoint d = due_point(log, env);
  // A drain that stopped at an entry whose print step failed leaves it and
  // the later entries pending: the new entry waits behind them even when it
  // is due, and the failed status goes to the poster.
  const int drained = drain(log, d, false, env);
  if (!drained && is_due(d, *entry)) return print_queued(log, entry);
  if (log->free_count == 0 && grow_pool(env, log, 1)) {
    // A queued entry that cannot be stored is not logged.
    log->post_status = VRNERR_NO_MEMORY;
    mem_free(env->allocator, &entry->saved_x);
    entry->saved_count = 0;
    return drained ? drained : VRNERR_NO_MEMORY;
  }
  const int64_t slot = log->free_slots[--log->free_count];
  log->pool[slot] = *entry;
  entry->saved_x = nullptr;
  entry->saved_count = 0;
  (void)util_insert_indexed_heap64(env, log->pending, slot, entry_key(log, log->pool[slot]));
  return drained;
}

}  // namespace

int mip_log_post_node(Environment *env, NodeLogHandle *handle, MipObject *mip, const vrnlp *,
                      const MipSearchRecord *, NodeLogEntry *entry, double best_bound, double best_integer,
                      int incumbent_known, const int64_t *cut_counts, int64_t open_nodes, int64_t iterations) {
  if (!handle || !handle->log) return 0;
  NodeLog *log = handle->log;
  // The work count is read before logging suspends the counter.
  entry->work = std::max<uint64_t>(thr_count_load(env_counter(env)), 1);
  ClkUncountedScope uncounted(env);
  // The solutions of the progress block, as the poster sees them.
  entry->solutions = pool_solutions(env, mip ? mip : log->mip);
  entry->saved_x = nullptr;
  entry->saved_count = 0;
  thr_rwlock_write(env, &log->lock);
  entry->incumbent_known = incumbent_known;
  // The bound carried across a restart is proven for this pass too (never
  // shown past the incumbent).
  const MipObject *owner = mip ? mip : log->mip;
  if (owner && owner->restart_bound > best_bound) best_bound = std::min(owner->restart_bound, best_integer);
  entry->best_bound = best_bound;
  entry->best_integer = best_integer;
  if (cut_counts) fold_cuts(cut_counts, &entry->cut_type, &entry->cut_count);
  entry->left = open_nodes;
  entry->iterations = static_cast<double>(iterations);
  entry->iteration_count = iterations;
  entry->handle_id = handle->id;
  const int st = post_locked(env, handle, mip, entry);
  thr_rwlock_unlock(&log->lock);
  return st;
}

int mip_log_add_cut_counts(Environment *env, NodeLogHandle *handle, const vrnlp *, const MipSearchRecord *,
                           const int64_t *cut_counts) {
  if (!handle || !handle->log) return 0;
  NodeLog *log = handle->log;
  ClkUncountedScope uncounted(env);
  thr_rwlock_write(env, &log->lock);
  const int st = drain(log, due_point(log, env), false, env);
  if (!st && cut_counts) {
    int32_t type = -2;
    int64_t count = 0;
    fold_cuts(cut_counts, &type, &count);
    accumulate_cuts(log, type, count);
  }
  thr_rwlock_unlock(&log->lock);
  return st;
}

int mip_log_flush_all(Environment *env, NodeLogHandle *handle, const vrnlp *, const MipSearchRecord *) {
  if (!handle || !handle->log) return 0;
  NodeLog *log = handle->log;
  ClkUncountedScope uncounted(env);
  const int st = drain(log, DuePoint{THR_COUNT_IDLE, -1}, true, env);
  const int kept = log->post_status;
  log->post_status = 0;
  return st ? st : kept;
}

void mip_log_attach_team(NodeLogHandle *handle, ThreadTeam *team, int64_t node_base) {
  if (!handle || !handle->log) return;
  NodeLog *log = handle->log;
  log->team = team;
  log->queue_node_base = node_base;
  log->node_entries = 0;
}

void mip_log_printf(Environment *env, NodeLogHandle *handle, const char *format, ...) {
  if (!handle || !handle->log) return;
  NodeLog *log = handle->log;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  buffer[sizeof buffer - 1] = '\0';
  ClkUncountedScope uncounted(env);
  thr_rwlock_write(env, &log->lock);
  Environment *out = log->printing_env ? log->printing_env : env;
  msg_printf(out, results(out), "%s", buffer);
  thr_rwlock_unlock(&log->lock);
}

void mip_log_get_carried(const NodeLogHandle *handle, int64_t *count, double *bytes) {
  const NodeLog *log = handle ? handle->log : nullptr;
  if (count) *count = log ? log->carried_nodes : 0;
  if (bytes) *bytes = log ? log->carried_bytes : 0.0;
}

void mip_log_clear_carried(vrnlp *problem) {
  MipObject *mip = problem && problem->mip ? problem->mip->mip_object : nullptr;
  if (!mip || mip->open_node_count != 0 || !mip->node_log || !mip->node_log->log) return;
  mip->node_log->log->carried_nodes = 0;
  mip->node_log->log->carried_bytes = 0.0;
}

void mip_print_run_summary(Environment *env, const Stopwatch *run, const Stopwatch *search, int threads,
                           double sync_seconds, double wait_seconds) {
  double a = clk_stopwatch_seconds(env, run), b = clk_stopwatch_ticks(env, run);
  double f = 0, e = 0;
  if (search && clk_is_stopwatch_valid(search)) {
    f = clk_stopwatch_seconds(env, search);
    e = clk_stopwatch_ticks(env, search);
  }
  a -= f;
  b -= e;
  if (threads < 1) threads = thr_get_thread_count(env, PAR_KIND_MIP, nullptr);
  vrnchannel *c = results(env);
  msg_printf(env, c, "\nRoot node processing (before b&c):\n");
  msg_printf(env, c, "  Real time             = %7.2f sec. (%.2f ticks)\n", a, b);
  if (threads < 2) msg_printf(env, c, "Sequential b&c:\n");
  else msg_printf(env, c, "Parallel b&c, %d threads:\n", threads);
  msg_printf(env, c, "  Real time             = %7.2f sec. (%.2f ticks)\n", f, e);
  if (threads > 1) {
    msg_printf(env, c, "  Sync time (average)   = %7.2f sec.\n", sync_seconds);
    msg_printf(env, c, "  Wait time (average)   = %7.2f sec.\n", wait_seconds);
  }
  msg_printf(env, c, "                          ------------\n");
  msg_printf(env, c, "Total (root+branch&cut) = %7.2f sec. (%.2f ticks)\n", f + a, e + b);
}
