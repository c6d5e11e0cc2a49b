// stats: the search statistics of a MIP object: the run summary, the
// node-LP counters, the snapshots of the delta merge between a worker and the
// master, the maximum merge, the copy of run statistics between successive
// objects of one solve and the injection of an outside progress bound.
//
// The delta merge of worker W into master M over W's last snapshot S:
//   M -= S, W -= S, S += M, S += W, M := S, W := S
// leaves both with M's old values plus W's growth since S.  A cut type whose
// count grew in an object is carried as an absolute value: subtracting complements
// its value (-1 - v), adding takes the complemented value back as it is.
#include "mip/records/stats.h"

#include <algorithm>
#include <cstring>

#include "mip/records/best_bound.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/probing_stats.h"
#include "mip/records/heur_stats.h"
#include "mip/records/kappa_stats.h"
#include "mip/records/node_log.h"
#include "runtime/runtime.h"

namespace {

// The eight counter words without the third (index 2).
void subtract_counters(int64_t *target, double *target_tail, const int64_t *source, double source_tail) {
  // Word 2 stays out of the delta arithmetic, but the restore copies the whole array, so an object
  // then holds the snapshot's word 2.
  for (int k = 0; k < 7; ++k)
    if (k != 2) target[k] -= source[k];
  *target_tail -= source_tail;
}

void add_counters(int64_t *target, double *target_tail, const int64_t *source, double source_tail) {
  for (int k = 0; k < 7; ++k)
    if (k != 2) target[k] += source[k];
  *target_tail += source_tail;
}

bool best_pair_is_set(const int32_t *pair) { return pair[1] >= 0; }

// The cut-type pairs of an object lose the base's: a type whose count is still
// above 0 afterwards grew, and its value is carried as absolute (complemented).
void subtract_cut_types(int64_t *values, int64_t *counts, const int64_t *base_values, const int64_t *base_counts) {
  // Say the base holds value 4 with count 2. An object at value 7, count 3 ends with count 1 and
  // value -8; one still at 4 and 2 ends with 0 and 0. The -1 in the complement keeps a grown value
  // of 0 recognisable, as it becomes -1.
  for (int t = 0; t < MIP_CUT_TYPES; ++t) {
    counts[t] -= base_counts[t];
    if (counts[t] < 1)
      values[t] -= base_values[t];
    else
      values[t] = -1 - values[t];
  }
}

// The base gains an object's pairs: a complemented value replaces the sum.
void add_cut_types(int64_t *base_values, int64_t *base_counts, const int64_t *values, const int64_t *counts) {
  for (int t = 0; t < MIP_CUT_TYPES; ++t) {
    base_counts[t] += counts[t];
    // The sign alone tells a complemented value from a difference, so stored values must not be
    // negative, and a value must not fall while its count stands still. Continuing the example, -8
    // gives back 7 and the base count becomes 2 + 1 = 3.
    if (values[t] < 0)
      base_values[t] = -1 - values[t];
    else
      base_values[t] += values[t];
  }
}

}  // namespace

void mip_init_run_summary(RunSummary *summary) {
  std::memset(summary, 0, sizeof(*summary));
  // Zero could be a real bound, so the cleared field gets a value far below any objective instead.
  summary->final_bound = -1e75;
}

void mip_accumulate_thread_stats(RunSummary *summary, int threads, double sync_value, double wait_value) {
  // A zero worker count marks a summary without data. Calls with (4, 1.0, 0.5) and then (8, 2.0,
  // 0.25) leave 4 workers, 3.0 and 0.75: the thread count of the first call stays.
  if (summary->worker_count == 0) {
    summary->worker_count = threads;
    summary->sync_time = sync_value;
    summary->wait_time = wait_value;
  } else {
    summary->sync_time += sync_value;
    summary->wait_time += wait_value;
  }
}

// ---------------------------------------------------------------------------
// Snapshots

StatsSnapshot *mip_take_stats_snapshot(Environment *env, Environment *worker_env, MipObject *mip, int *status) {
  int st = 0;
  // The read lock covers the whole copy, so the scalars and the tables belong to the same moment.
  // It is taken with the worker's environment, while the memory comes from env, which must also be
  // the one used to free the snapshot.
  thr_rwlock_read(worker_env, &mip->lock);
  auto *s = static_cast<StatsSnapshot *>(mem_calloc(env->allocator, 1, sizeof(StatsSnapshot)));
  if (!s) {
    st = VRNERR_NO_MEMORY;
  } else {
    std::memcpy(s->counters, mip->counters, sizeof(s->counters));
    s->counters_tail = mip->counters_tail;
    std::memcpy(s->applied_cuts, mip->applied_cuts, sizeof(s->applied_cuts));
    s->snapshot_word = mip->snapshot_word;
    std::memcpy(s->lp_solves, mip->lp_solves, sizeof(s->lp_solves));
    std::memcpy(s->lp_iterations, mip->lp_iterations, sizeof(s->lp_iterations));
    std::memcpy(s->lp_work, mip->lp_work, sizeof(s->lp_work));
    s->best_pair[0] = mip->best_pair[0];
    s->best_pair[1] = mip->best_pair[1];
    s->summary = mip->summary;
    s->injected = mip->injected_value;
    std::memcpy(s->cut_values, mip->cut_type_values, sizeof(s->cut_values));
    std::memcpy(s->cut_counts, mip->cut_type_counts, sizeof(s->cut_counts));
    // From here on st carries the first failure, and each later table is tried only while it is 0.
    // Tables the object lacks stay null in the snapshot, and the merge steps skip them.
    if (mip->heuristic_stats && !(st = heur_create_stats(env, &s->heuristics)) && s->heuristics)
      heur_stats_copy(mip->heuristic_stats, s->heuristics);
    if (!st && mip->probing_stats) st = prb_stats_copy(env, &s->probing, mip->probing_stats);
    if (!st && mip->probing_stats_2) st = prb_stats_copy(env, &s->probing_2, mip->probing_stats_2);
    if (!st && mip->kappa && (s->kappa = mip_kappa_create(env, &st)) != nullptr) mip_kappa_copy(env, s->kappa, mip->kappa);
  }
  thr_rwlock_unlock(&mip->lock);
  // A failure gives up the whole snapshot, including the tables already built, so a caller does
  // not get a partial one to merge with.
  if (st) mip_free_stats_snapshot(env, &s);
  if (status) *status = st;
  return s;
}

void mip_free_stats_snapshot(Environment *env, StatsSnapshot **snapshot_p) {
  if (!snapshot_p || !*snapshot_p) return;
  // The snapshot may be half built when a failed creation ends here; the zeroed allocation left
  // the pointers of tables not yet made at null.
  StatsSnapshot *s = *snapshot_p;
  mip_kappa_free(env, &s->kappa);
  prb_stats_free(env, &s->probing);
  prb_stats_free(env, &s->probing_2);
  heur_free_stats(env, &s->heuristics);
  mem_free(env->allocator, snapshot_p);
}

// Turns the object's totals into its growth since the snapshot, which stays unchanged. Master and
// worker must both pass through here before either is added: with S = 10, M = 13 and W = 15 they
// become 3 and 5, and S then reaches 18. Adding M first would make W lose M's growth as well.
void mip_stats_subtract_snapshot(Environment *env, StatsSnapshot *s, MipObject *mip, MipNodeData *) {
  subtract_counters(mip->counters, &mip->counters_tail, s->counters, s->counters_tail);
  for (int k = 0; k < MIP_NODE_LP_KINDS; ++k) {
    mip->lp_solves[k] -= s->lp_solves[k];
    mip->lp_iterations[k] -= s->lp_iterations[k];
    mip->lp_work[k] -= s->lp_work[k];
  }
  subtract_cut_types(mip->cut_type_values, mip->cut_type_counts, s->cut_values, s->cut_counts);
  // In the subtract calls the second argument is the one reduced; in the add calls further down
  // the first one gains.
  if (s->heuristics && mip->heuristic_stats) heur_stats_subtract(s->heuristics, mip->heuristic_stats);
  if (s->kappa && mip->kappa) mip_kappa_subtract(s->kappa, mip->kappa);
  if (s->probing && mip->probing_stats) prb_stats_subtract(s->probing, mip->probing_stats);
  if (s->probing_2 && mip->probing_stats_2) prb_stats_subtract(s->probing_2, mip->probing_stats_2);
  // The node's share of the conflict record belongs to the conflict record's
  // owner; without a record there is nothing to take out.
  (void)env;
}

// Expects an object already reduced to its growth by the subtract step; adding full totals would
// count the old part twice.
void mip_stats_add_to_snapshot(Environment *, StatsSnapshot *s, MipObject *mip) {
  if (s->kappa && mip->kappa) mip_kappa_add(s->kappa, mip->kappa);
  if (s->heuristics && mip->heuristic_stats) heur_stats_add(s->heuristics, mip->heuristic_stats);
  add_counters(s->counters, &s->counters_tail, mip->counters, mip->counters_tail);
  for (int k = 0; k < MIP_NODE_LP_KINDS; ++k) {
    s->lp_solves[k] += mip->lp_solves[k];
    s->lp_iterations[k] += mip->lp_iterations[k];
    s->lp_work[k] += mip->lp_work[k];
  }
  // A pair counts as set when its second entry is not negative. An unset pair leaves the
  // snapshot's alone, and of two set pairs the one added last stays.
  if (best_pair_is_set(mip->best_pair)) {
    s->best_pair[0] = mip->best_pair[0];
    s->best_pair[1] = mip->best_pair[1];
  }
  // The restart limits are not differences: the snapshot keeps the largest node limit and the
  // smallest threshold, so the order of the adds does not matter for them.
  s->summary.restart_node_limit = std::max(s->summary.restart_node_limit, mip->summary.restart_node_limit);
  s->summary.restart_threshold = std::min(s->summary.restart_threshold, mip->summary.restart_threshold);
  add_cut_types(s->cut_values, s->cut_counts, mip->cut_type_values, mip->cut_type_counts);
  if (s->probing && mip->probing_stats) prb_stats_add(s->probing, mip->probing_stats);
  if (s->probing_2 && mip->probing_stats_2) prb_stats_add(s->probing_2, mip->probing_stats_2);
}

// Last step of the delta merge, run once the snapshot holds the growth of both objects. Afterwards
// object and snapshot agree on the counters, which makes the snapshot the base of the next round.
void mip_stats_restore_from_snapshot(Environment *env, StatsSnapshot *s, MipObject *mip, MipNodeData *) {
  // The injected value can only fall here: an object at 5 with a snapshot at 8 keeps 5.
  mip->injected_value = std::min(mip->injected_value, s->injected);
  if (s->heuristics && mip->heuristic_stats) heur_stats_copy(s->heuristics, mip->heuristic_stats);
  if (s->probing && mip->probing_stats) prb_stats_assign(s->probing, mip->probing_stats);
  if (s->probing_2 && mip->probing_stats_2) prb_stats_assign(s->probing_2, mip->probing_stats_2);
  // Only these two summary fields are shared; the rest of the summary remains the object's own.
  mip->summary.restart_node_limit = s->summary.restart_node_limit;
  mip->summary.restart_threshold = s->summary.restart_threshold;
  std::memcpy(mip->counters, s->counters, sizeof(s->counters));
  mip->counters_tail = s->counters_tail;
  std::memcpy(mip->lp_solves, s->lp_solves, sizeof(s->lp_solves));
  std::memcpy(mip->lp_iterations, s->lp_iterations, sizeof(s->lp_iterations));
  std::memcpy(mip->lp_work, s->lp_work, sizeof(s->lp_work));
  std::memcpy(mip->cut_type_values, s->cut_values, sizeof(s->cut_values));
  std::memcpy(mip->cut_type_counts, s->cut_counts, sizeof(s->cut_counts));
  // The kappa copy names its destination first, unlike the heuristic and probing calls above,
  // which name the source first.
  if (s->kappa && mip->kappa) mip_kappa_copy(env, mip->kappa, s->kappa);
}

void mip_stats_merge_worker_tables(StatsSnapshot *s, MipObject *master, MipObject *worker) {
  if (!s || !master || !worker || master == worker) return;
  // Master and worker give up the base, the base takes both, and both take
  // the base.
  KappaStats *const km = master->kappa, *const kw = worker->kappa;
  // If both objects used one kappa table, the base would be taken out of it twice, so that case is
  // left alone.
  if (s->kappa && km && kw && km != kw) {
    mip_kappa_subtract(s->kappa, km);
    mip_kappa_subtract(s->kappa, kw);
    mip_kappa_add(s->kappa, km);
    mip_kappa_add(s->kappa, kw);
    mip_kappa_copy_counts(s->kappa, km);
    mip_kappa_copy_counts(s->kappa, kw);
  }
  subtract_cut_types(master->cut_type_values, master->cut_type_counts, s->cut_values, s->cut_counts);
  subtract_cut_types(worker->cut_type_values, worker->cut_type_counts, s->cut_values, s->cut_counts);
  add_cut_types(s->cut_values, s->cut_counts, master->cut_type_values, master->cut_type_counts);
  // The worker is added last, so when both grew the same type its value wins while the counts add
  // up. From a base of value 4, count 2, a master at 7 and 3 and a worker at 9 and 4 give value 9
  // and count 2 + 1 + 2 = 5.
  add_cut_types(s->cut_values, s->cut_counts, worker->cut_type_values, worker->cut_type_counts);
  std::memcpy(master->cut_type_values, s->cut_values, sizeof(s->cut_values));
  std::memcpy(master->cut_type_counts, s->cut_counts, sizeof(s->cut_counts));
  std::memcpy(worker->cut_type_values, s->cut_values, sizeof(s->cut_values));
  std::memcpy(worker->cut_type_counts, s->cut_counts, sizeof(s->cut_counts));
}

// Only first is tested for null, so second must exist with the same length whenever first does.
void mip_merge_row_flag_bits(int count, int32_t *first, int32_t *second, WorkCounter *counter) {
  if (!first) return;
  for (int i = 0; i < count; ++i) {
    uint32_t a = static_cast<uint32_t>(first[i]), b = static_cast<uint32_t>(second[i]);
    // Bits 6 to 8 and bits 9 to 11 are two separate fields, each reduced to its own minimum. With
    // 0x540 (fields 5 and 2) and 0x8c0 (fields 3 and 4) the result is 0x4c0, fields 3 and 2.
    uint32_t lo = std::min((a >> 6) & 7u, (b >> 6) & 7u);
    uint32_t hi = std::min((a >> 9) & 7u, (b >> 9) & 7u);
    a = (a & ~(0x3fu << 6)) | (lo << 6) | (hi << 9);
    first[i] = static_cast<int32_t>(a);
  }
  // This also replaces the other bits of second with those of first. A negative count is clamped
  // so that it does not turn into a huge size.
  std::memcpy(second, first, static_cast<size_t>(count > 0 ? count : 0) * sizeof(int32_t));
  clk_charge(counter, 7u * static_cast<uint64_t>(count > 0 ? count : 0));
}

// Needs no snapshot, and repeating it changes nothing. Each counter takes its maximum separately,
// so 10 solves with 200 iterations against 20 with 150 give 20 and 200, a pair neither object had.
void mip_merge_stats_maximum(MipObject *mip, const MipObject *other) {
  for (int k = 0; k < MIP_NODE_LP_KINDS; ++k) {
    mip->lp_solves[k] = std::max(mip->lp_solves[k], other->lp_solves[k]);
    mip->lp_iterations[k] = std::max(mip->lp_iterations[k], other->lp_iterations[k]);
    mip->lp_work[k] = std::max(mip->lp_work[k], other->lp_work[k]);
  }
}

// Overwrites instead of merging, so the target's earlier counts are lost. Fields not named here
// keep the target's values, among them the restart threshold and the cut-type arrays.
int mip_copy_run_statistics(Environment *env, MipObject *target, MipObject *source, int incumbent_flag) {
  target->best_pair[0] = source->best_pair[0];
  target->best_pair[1] = source->best_pair[1];
  std::memcpy(target->counters, source->counters, sizeof(target->counters));
  target->counters_tail = source->counters_tail;
  std::memcpy(target->applied_cuts, source->applied_cuts, sizeof(target->applied_cuts));
  target->snapshot_word = source->snapshot_word;
  std::memcpy(target->lp_solves, source->lp_solves, sizeof(target->lp_solves));
  std::memcpy(target->lp_iterations, source->lp_iterations, sizeof(target->lp_iterations));
  std::memcpy(target->lp_work, source->lp_work, sizeof(target->lp_work));
  RunSummary &t = target->summary;
  const RunSummary &s = source->summary;
  t.restart_count = s.restart_count;
  t.restart_node_limit = s.restart_node_limit;
  t.carried_nodes = s.carried_nodes;
  // Word 2 is left out, so the target keeps its own.
  for (int k : {0, 1, 3, 4}) t.carried_words[k] = s.carried_words[k];
  t.final_bound = s.final_bound;
  t.search_strategy = s.search_strategy;
  t.worker_count = s.worker_count;
  t.sync_time = s.sync_time;
  t.wait_time = s.wait_time;
  target->value_index = source->value_index;
  target->value_a = source->value_a;
  target->root_objective = source->root_objective;
  target->value_c = source->value_c;
  target->value_d = source->value_d;
  target->value_e = source->value_e;
  std::memcpy(target->timing_words, source->timing_words, sizeof(target->timing_words));
  target->created_work = source->created_work;
  target->created_time = source->created_time;
  if (target->best_bound && source->best_bound)
    mip_set_best_bound(target->best_bound, mip_best_bound(source->best_bound));
  if (incumbent_flag && target->incumbent && source->incumbent)
    mip_incumbent_copy_summary(env, target->incumbent, source->incumbent);
  // The log comes last because it is the one step whose status is returned; when it fails,
  // everything above has already been copied.
  if (target->node_log && source->node_log) return mip_log_copy_state(env, target->node_log, source->node_log);
  return 0;
}

// ---------------------------------------------------------------------------
// Node-LP counters and progress injection

void mip_count_node_lp_solve(MipObject *mip, int kind, int64_t iterations, int64_t work) {
  // kind indexes the arrays unchecked and must lie in 0 .. MIP_NODE_LP_KINDS - 1.
  mip->lp_solves[kind] += 1;
  mip->lp_iterations[kind] += iterations;
  mip->lp_work[kind] += work;
}

double mip_avg_node_lp_iterations(const MipObject *mip, int kind, int64_t extra) {
  // extra enlarges only the divisor: 100 iterations over 4 solves average 25, and with extra = 1
  // they average 20. A sum of 0 or less yields 1e75 in place of a division.
  int64_t d = mip->lp_solves[kind] + extra;
  if (d <= 0) return 1e75;
  return static_cast<double>(mip->lp_iterations[kind]) / static_cast<double>(d);
}

double mip_avg_node_lp_work(const MipObject *mip, int kind) {
  // A kind without solves reports a huge average, so it does not look cheap in a comparison.
  if (mip->lp_solves[kind] <= 0) return 1e75;
  return static_cast<double>(mip->lp_work[kind]) / static_cast<double>(mip->lp_solves[kind]);
}

int mip_inject_progress_bound(Environment *env, MipObject *mip, double value) {
  // An environment that is null or whose self pointer does not match is passed to the lock as
  // null. The new value replaces the old one even when it is larger; only the snapshot restore
  // takes a minimum.
  thr_rwlock_write(env && env->self == env ? env : nullptr, &mip->lock);
  mip->injected_value = value;
  thr_rwlock_unlock(&mip->lock);
  return 0;
}
