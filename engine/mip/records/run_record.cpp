// run_record: the run record of the branch-and-cut search.
#include "mip/records/run_record.h"

#include <algorithm>
#include <cmath>

#include "problem/problem.h"
#include "mip/records/object.h"
#include "param_blocks.h"
#include "presolve/presolve.h"
#include "runtime/runtime.h"

namespace {

// The default decay is 1 - 1/512, so one new sample enters a running average with weight 1/512,
// about 0.00195.
constexpr double kDecay = 0.998046875;
// A fractional change of this size or more means there is no usable value, and mip_report_node
// then leaves count_average as it was.
constexpr int64_t kUnknownChange = 2100000000;

// Scoped write lock: the destructor unlocks on every return path, so a method that declares one
// may return early without its own unlock.
struct Write {
  RunRecord *r;
  Write(Environment *env, RunRecord *rec) : r(rec) { thr_rwlock_write(env, &r->lock); }
  ~Write() { thr_rwlock_unlock(&r->lock); }
};
struct Read {
  RunRecord *r;
  Read(Environment *env, RunRecord *rec) : r(rec) { thr_rwlock_read(env, &r->lock); }
  ~Read() { thr_rwlock_unlock(&r->lock); }
};

// Expects a zeroed record and sets only the fields whose start is not zero. The 1e75 in
// first_bound is also the mark for "no bound reported yet" that the reports and the summary test
// by exact comparison.
void start_values(RunRecord *r, int columns, int rows) {
  r->columns = columns;
  r->rows = rows;
  r->first_bound = 1e75;
  r->last_root_bound = 1e75;
  r->last_best_bound = -1e75;
  r->last_incumbent = 1e75;
  r->test_incumbent = 1e75;
  r->test_bound = -1e75;
  r->test_found_at = -1;
  r->balance_decay = kDecay;
  r->count_decay = kDecay;
}

// Gives null both for a null problem and for a problem that has no list yet, so callers need one
// test only.
RunRecordList *list_of(vrnlp *lp) { return lp ? static_cast<RunRecordList *>(lp->run_record) : nullptr; }

// The MIP object only borrows its pointer to the current record. It has to be cleared before the
// list frees that record, or later reports would write to freed memory.
void forget_current(vrnlp *lp) {
  if (lp && lp->mip && lp->mip->mip_object) lp->mip->mip_object->run_record = nullptr;
}

}  // namespace

int mip_create_run_record_list(Environment *env, RunRecordList **out, int capacity) {
  *out = nullptr;
  auto *list = static_cast<RunRecordList *>(mem_calloc(env->allocator, 1, sizeof(RunRecordList)));
  if (list == nullptr) return VRNERR_NO_MEMORY;
  // Capacities of zero or less become 1, so the array is never requested with no elements.
  int cap = std::max(capacity, 1);
  list->records = static_cast<RunRecord **>(mem_calloc(env->allocator, static_cast<size_t>(cap), sizeof(RunRecord *)));
  if (list->records == nullptr) {
    mem_free(env->allocator, &list);
    return VRNERR_NO_MEMORY;
  }
  list->capacity = cap;
  *out = list;
  return 0;
}

// Appends the record of a new run and makes it the current one of the MIP object. The list owns
// the record and is created on first use with room for 8.
int mip_add_run_record(Environment *env, vrnlp *lp, MipObject *mip, int columns, int rows) {
  RunRecordList *list = list_of(lp);
  if (list == nullptr) {
    int st = mip_create_run_record_list(env, &list, 8);
    if (st != 0) {
      // With a null record the reports do nothing, so the search does not keep reporting into the
      // record of an earlier run.
      if (mip) mip->run_record = nullptr;
      return st;
    }
    lp->run_record = list;
  }
  if (list->count >= list->capacity) {
    // Rounds up to a multiple of 8 above count + 1: a full list of 8 grows to 9 / 8 * 8 + 8 = 16,
    // and a full list of 1 grows to 8.
    int cap = (list->count + 1) / 8 * 8 + 8;
    auto *a = static_cast<RunRecord **>(
        list->records ? mem_realloc(env->allocator, list->records, sizeof(RunRecord *) * static_cast<size_t>(cap))
                      : mem_alloc(env->allocator, sizeof(RunRecord *) * static_cast<size_t>(cap)));
    if (a == nullptr) {
      if (mip) mip->run_record = nullptr;
      return VRNERR_NO_MEMORY;
    }
    list->records = a;
    list->capacity = cap;
  }
  auto *r = static_cast<RunRecord *>(mem_calloc(env->allocator, 1, sizeof(RunRecord)));
  if (r == nullptr) {
    if (mip) mip->run_record = nullptr;
    return VRNERR_NO_MEMORY;
  }
  // The lock must work before the record is published below, since every locked report and read
  // uses it.
  int st = thr_init_rwlock(env, &r->lock);
  if (st != 0) {
    // The record is not in the list yet, so nobody else would free it.
    mem_free(env->allocator, &r);
    return st;
  }
  start_values(r, columns, rows);
  if (mip) mip->run_record = r;
  list->records[list->count++] = r;
  return 0;
}

// Makes a worker's copy that belongs to no list, so its holder must release it with
// mip_free_run_record. The source is copied without taking its lock and must not change meanwhile.
int mip_clone_run_record(Environment *env, const RunRecord *source, RunRecord **out) {
  *out = nullptr;
  auto *r = static_cast<RunRecord *>(mem_alloc(env->allocator, sizeof(RunRecord)));
  if (r == nullptr) return VRNERR_NO_MEMORY;
  *r = *source;
  // The structure copy also took over the bytes of the source's lock; the copy needs a lock of its
  // own.
  int st = thr_init_rwlock(env, &r->lock);
  if (st != 0) {
    mem_free(env->allocator, &r);
    return st;
  }
  // Baselines equal to the copied counters make the worker's deltas start at zero. If 40 nodes are
  // open at the copy and the worker then adds 3 and removes 1, the merge sees 42 - 40 = 2.
  r->open_node_baseline = r->open_nodes;
  r->root_report_baseline = r->root_reports;
  r->root_cut_baseline = r->root_cuts;
  r->incumbent_baseline = r->incumbents;
  r->incumbent_report_baseline = r->incumbent_reports;
  *out = r;
  return 0;
}

void mip_free_run_record(Environment *env, RunRecord **record_p) {
  if (record_p == nullptr || *record_p == nullptr) return;
  thr_destroy_rwlock(&(*record_p)->lock);
  mem_free(env->allocator, record_p);
}

// Frees each record, then the pointer array, then the list, since each step needs the next one
// still in place.
void mip_free_run_record_list(Environment *env, vrnlp *lp) {
  RunRecordList *list = list_of(lp);
  // Both borrowed pointers are cleared before the list is tested, so they are reset even when this
  // problem owns no records. The MIP object of the presolved problem may point into the same list.
  forget_current(lp);
  if (lp && lp->presolve) forget_current(lp->presolve->reduced);
  if (list == nullptr) return;
  for (int i = 0; i < list->count; ++i) mip_free_run_record(env, &list->records[i]);
  mem_free(env->allocator, &list->records);
  mem_free(env->allocator, &list);
  lp->run_record = nullptr;
}

void mip_move_run_records(Environment *env, vrnlp *from, vrnlp *to) {
  // With from equal to to, the next step would free the very list that is to be handed over.
  if (from == nullptr || to == nullptr || from == to || from->run_record == nullptr) return;
  mip_free_run_record_list(env, to);
  to->run_record = from->run_record;
  // Leaves one owner only, so freeing `from` later does not free the moved records.
  from->run_record = nullptr;
}

void mip_report_root(Environment *env, RunRecord *r, int64_t iterations, int cuts_added, double bound) {
  if (r == nullptr) return;
  Write w(env, r);
  ++r->root_reports;
  // Only the first report of a run passes this test. The last_ fields below are overwritten by
  // each report, and root_cuts adds up over all of them.
  if (r->first_bound == 1e75) {
    r->first_bound = bound;
    r->first_iterations = iterations;
  }
  r->last_root_bound = bound;
  r->last_root_iterations = iterations;
  r->root_cuts += cuts_added;
  r->last_iterations = iterations;
}

// Phase 0 stores the root times and phase 1 those of the cut loop; other phases are ignored. The
// values replace the earlier ones, so the caller passes totals and not increments.
void mip_report_root_times(RunRecord *r, int phase, double seconds, double ticks) {
  if (r == nullptr) return;
  if (phase == 0) {
    r->root_seconds = seconds;
    r->root_ticks = ticks;
  } else if (phase == 1) {
    r->cut_loop_seconds = seconds;
    r->cut_loop_ticks = ticks;
  }
}

void mip_report_node(Environment *env, RunRecord *r, int64_t iterations, int64_t node_count, int64_t open_nodes,
                     int64_t fractional_change, double best_bound) {
  if (r == nullptr) return;
  Write w(env, r);
  // The caller supplies the node count; it is stored as given and not counted here.
  r->node_count = node_count;
  // A run without a usable root bound takes its first bound from the first node report.
  if (r->first_bound == 1e75) {
    r->first_bound = best_bound;
    r->first_iterations = iterations;
  }
  // The flag stays set once raised, even when the queue empties later; mip_summarise_runs uses it
  // to find runs that got past the root.
  if (open_nodes > 0) r->nodes_seen = 1;
  r->max_open_nodes = std::max(r->max_open_nodes, open_nodes);
  r->last_iterations = iterations;
  r->last_best_bound = best_bound;
  r->last_open_nodes = open_nodes;
  // Exponential average: with the default decay and an average of 0, a change of 8 gives 8 / 512 =
  // 0.015625.
  if (fractional_change < kUnknownChange)
    r->count_average = r->count_average * r->count_decay + (1.0 - r->count_decay) * static_cast<double>(fractional_change);
}

// The latest objective is stored without comparing it to the earlier one. The minimum is taken
// only when records are merged.
void mip_report_incumbent(Environment *env, RunRecord *r, int64_t iterations, double objective) {
  if (r == nullptr) return;
  Write w(env, r);
  r->last_incumbent = objective;
  ++r->incumbents;
  r->last_iterations = iterations;
  ++r->incumbent_reports;
}

// Each counted addition pulls node_balance towards +1 and each counted removal towards -1, so a
// positive value means that the tree has been growing lately. The node itself is only tested for
// null.
void mip_node_added(Environment *env, RunRecord *r, const MipNode *node, int kind) {
  if (r == nullptr || node == nullptr) return;
  Write w(env, r);
  ++r->open_nodes;
  // A node put back with a new bound is no growth: it restores the open count but leaves the
  // balance alone, as its removal did.
  if (kind != MIP_NODE_REBOUND) r->node_balance = r->node_balance * r->balance_decay + 1.0 - r->balance_decay;
}

void mip_node_removed(Environment *env, RunRecord *r, const MipNode *node, int kind) {
  if (r == nullptr || node == nullptr) return;
  Write w(env, r);
  --r->open_nodes;
  // Pruning in the queue by bound lowers the open count but does not count as progress in the
  // balance.
  if (kind != MIP_NODE_PRUNED_BOUND && kind != MIP_NODE_REBOUND)
    r->node_balance = r->node_balance * r->balance_decay - 1.0 + r->balance_decay;
}

// Bulk removal corrects the open count only; the balance does not move.
void mip_nodes_removed(Environment *env, RunRecord *r, int64_t n) {
  if (r == nullptr) return;
  Write w(env, r);
  r->open_nodes -= n;
}

void mip_set_run_horizon(Environment *env, RunRecord *r, double h) {
  if (r == nullptr) return;
  Write w(env, r);
  // After h / 5 updates an old value keeps a fifth of its weight, as 0.2^(5/h) to the power h/5 is
  // 0.2. For h = 100 the decay is about 0.923, and 20 updates bring the weight to 0.2. The cap of
  // 0.9999 applies from a horizon of roughly 80,000.
  double d = h <= 0 ? 0.9999 : std::min(std::pow(0.2, 5.0 / h), 0.9999);
  r->balance_decay = d;
  r->count_decay = d;
}

double mip_get_node_balance(Environment *env, RunRecord *r) {
  if (r == nullptr) return 1e75;
  Read g(env, r);
  // Below 5 reported nodes the average says too little, and callers get 1e75 as "unknown", the
  // same answer as for a null record.
  return r->node_count >= 5 ? r->node_balance : 1e75;
}

double mip_get_count_average(Environment *env, RunRecord *r) {
  if (r == nullptr) return 1e75;
  Read g(env, r);
  return r->node_count >= 5 ? r->count_average : 1e75;
}

void mip_get_root_progress(Environment *env, RunRecord *r, int64_t *root_reports, int *root_cuts,
                           int64_t *last_root_iterations, double *first_bound, double *last_root_bound) {
  *root_reports = 0;
  *root_cuts = 0;
  *last_root_iterations = 0;
  *first_bound = 1e75;
  *last_root_bound = 1e75;
  if (r == nullptr) return;
  Read g(env, r);
  // Without a first bound the outputs keep the defaults set above, so the caller sees zero reports
  // and bounds of 1e75.
  if (r->first_bound == 1e75) return;
  *root_reports = r->root_reports;
  *root_cuts = r->root_cuts;
  *last_root_iterations = r->last_root_iterations;
  *first_bound = r->first_bound;
  *last_root_bound = r->last_root_bound;
}

void mip_get_node_progress(Environment *env, RunRecord *r, int64_t *last_iterations, int64_t *node_count,
                           int64_t *last_open_nodes, int64_t *max_open_nodes, int *incumbents,
                           double *last_best_bound, double *last_incumbent) {
  *last_iterations = 0;
  *node_count = 0;
  *last_open_nodes = 0;
  *max_open_nodes = 0;
  *incumbents = 0;
  *last_best_bound = 0;
  *last_incumbent = 0;
  if (r == nullptr) return;
  Read g(env, r);
  // Before the first counted node everything stays 0, the bounds included. A caller must look at
  // node_count to tell a true bound of 0 from no data.
  if (r->node_count <= 0) return;
  *last_iterations = r->last_iterations;
  *node_count = r->node_count;
  *last_open_nodes = r->last_open_nodes;
  *max_open_nodes = r->max_open_nodes;
  *incumbents = r->incumbents;
  *last_best_bound = r->last_best_bound;
  *last_incumbent = r->last_incumbent;
}

int mip_get_incumbent_reports(Environment *env, RunRecord *r) {
  // -1 tells a missing record from one without reports, which gives 0.
  if (r == nullptr) return -1;
  Read g(env, r);
  return r->incumbent_reports;
}

int64_t mip_get_open_nodes(Environment *env, RunRecord *r) {
  if (r == nullptr) return 0;
  Read g(env, r);
  return r->open_nodes;
}

int mip_get_run_count(const RunRecordList *list) { return list ? list->count : -1; }

int64_t mip_get_fixing_count(Environment *env, RunRecord *r) {
  if (r == nullptr) return 0;
  Read g(env, r);
  return r->fixing_node_count;
}

void mip_set_fixing_count(Environment *env, RunRecord *r, int64_t value) {
  if (r == nullptr) return;
  Write w(env, r);
  r->fixing_node_count = value;
}

// Compares the search with its state at the previous call and returns 1 when the bound has stalled
// and the gap is still worth closing. It changes the record at each call, so calling it twice in a
// row is not neutral.
int mip_stall_test(Environment *env, RunRecord *r, int a, int64_t b, double c, double d) {
  if (r == nullptr) return 0;
  Write w(env, r);
  double e = r->last_best_bound;
  // A first call has nothing to compare with and cannot be slow. Later ones need a growing tree,
  // values a and b that did not fall, and a finite d that did not improve on the stored one.
  bool slow = r->stall_tests > 0 && r->node_balance > 0.2 && r->test_count >= a && r->test_found_at >= b &&
              d < 1e75 && d - r->test_incumbent >= -1e-10;
  // Slow means that less than a quarter of the earlier gap was closed. With d = 100 and the bound
  // going from 80 to 84 the ratio is 16 / 20 = 0.8, which is slow; at 86 it is 0.7. The 1e-13
  // prevents a division by zero.
  if (slow) slow = (d - e > 1e-5) && (d - e) / std::max(1e-13, d - r->test_bound) > 0.75;
  r->stall_streak = slow ? r->stall_streak + 1 : 0;
  ++r->stall_tests;
  // The values for the next comparison are stored only now, after the tests above have read the
  // old ones.
  r->test_count = a;
  r->test_balance = r->node_balance;
  r->test_incumbent = d;
  r->test_bound = e;
  r->test_found_at = b;
  // The bound must also have risen measurably since the start of the run; otherwise the flag is
  // cleared even during a streak.
  if (r->stall_streak > 0 &&
      e - r->first_bound >= 1e-6 * std::max({std::fabs(e), std::fabs(r->first_bound), 1.0})) {
    r->stall_flag = 1;
    const MipParams *P = env ? env->mip_params : nullptr;
    double agap = P ? P->epagap : 1e-6, rgap = P ? P->epgap : 1e-4;
    // The gap must exceed both floors, whatever smaller tolerances are set. For d = 100 and a
    // relative tolerance of 1e-4 the second floor is 0.001 * 100 = 0.1. If it fails, stall_flag
    // stays 1 although the result is 0.
    if (d - c > std::max(agap, 1e-4) * 1.0000000000001 && d - c > std::max(rgap, 0.001) * (std::fabs(d) + 1e-10))
      return 1;
    return 0;
  }
  r->stall_flag = 0;
  return 0;
}

// Adds what the worker W did since its last merge to S, then brings W level with S. It takes
// neither lock, so the caller must keep other threads away from both records. The stall test
// fields are not merged.
void mip_merge_run_record(RunRecord *S, RunRecord *W, int n) {
  if (S == nullptr || W == nullptr || S == W) return;
  // 1. The worker's counters as deltas.
  int incumbent_reports = W->incumbent_reports - W->incumbent_report_baseline;
  int64_t root_reports = W->root_reports - W->root_report_baseline;
  int root_cuts = W->root_cuts - W->root_cut_baseline;
  int incumbents = W->incumbents - W->incumbent_baseline;
  // 2. Averages.
  S->balance_weight = n;
  S->count_weight = n;
  // The worker's change enters with weight 1/n. With n = 4, a shared average of 0.5 and a worker
  // going from 0.4 to 0.6, the result is (2.0 + 0.2) / 4 = 0.55.
  S->balance_sum = S->node_balance * n + W->node_balance - W->balance_baseline;
  S->count_sum = S->count_average * n + W->count_average - W->count_baseline;
  // 3. Counters.
  S->open_nodes += W->open_nodes - W->open_node_baseline;
  S->root_reports += root_reports;
  S->root_cuts += root_cuts;
  S->incumbents += incumbents;
  S->incumbent_reports += incumbent_reports;
  // 4. Maxima and minimum.
  S->node_count = std::max(S->node_count, W->node_count);
  // These are absolute values and not increments; adding them up would count the same work again
  // at each merge.
  S->fixing_node_count = std::max(S->fixing_node_count, W->fixing_node_count);
  S->last_root_iterations = std::max(S->last_root_iterations, W->last_root_iterations);
  S->last_root_bound = std::max(S->last_root_bound, W->last_root_bound);
  S->last_iterations = std::max(S->last_iterations, W->last_iterations);
  S->max_open_nodes = std::max(S->max_open_nodes, W->max_open_nodes);
  // A record without an incumbent holds 1e75 and so loses to one that has found a solution.
  S->last_incumbent = std::min(S->last_incumbent, W->last_incumbent);
  S->nodes_seen = S->nodes_seen || W->nodes_seen;
  // 5. First and last bounds.
  if (S->first_bound > W->first_bound) {
    S->first_bound = W->first_bound;
    // The iteration count belongs to the bound and moves with it.
    S->first_iterations = W->first_iterations;
  }
  // On equal bounds the worker merging now wins, so the open node count is the more recently
  // merged one.
  if (W->last_best_bound >= S->last_best_bound) {
    S->last_best_bound = W->last_best_bound;
    S->last_open_nodes = W->last_open_nodes;
  }
  // 6. Averages back.
  if (S->balance_weight > 0) S->node_balance = S->balance_sum / S->balance_weight;
  // With n = 0 there is no weight to divide by, and the old averages stay.
  if (S->count_weight > 0) S->count_average = S->count_sum / S->count_weight;
  S->balance_sum = S->balance_weight = S->count_sum = S->count_weight = 0.0;
  // 7. The worker takes the merged values and new baselines.
  W->node_count = S->node_count;
  W->open_nodes = S->open_nodes;
  W->fixing_node_count = S->fixing_node_count;
  W->first_bound = S->first_bound;
  W->first_iterations = S->first_iterations;
  W->last_root_bound = S->last_root_bound;
  W->last_root_iterations = S->last_root_iterations;
  W->last_iterations = S->last_iterations;
  W->last_best_bound = S->last_best_bound;
  W->last_open_nodes = S->last_open_nodes;
  W->last_incumbent = S->last_incumbent;
  W->root_reports = S->root_reports;
  W->root_cuts = S->root_cuts;
  W->nodes_seen = S->nodes_seen;
  W->max_open_nodes = S->max_open_nodes;
  W->incumbents = S->incumbents;
  W->incumbent_reports = S->incumbent_reports;
  W->node_balance = S->node_balance;
  W->count_average = S->count_average;
  // A horizon set on the shared record reaches the worker here, at its next merge.
  W->balance_decay = S->balance_decay;
  W->count_decay = S->count_decay;
  // The baselines equal the totals just copied, so a second merge without new reports has deltas
  // of zero.
  W->open_node_baseline = S->open_nodes;
  W->balance_baseline = S->node_balance;
  W->count_baseline = S->count_average;
  W->root_report_baseline = S->root_reports;
  W->root_cut_baseline = S->root_cuts;
  W->incumbent_baseline = S->incumbents;
  W->incumbent_report_baseline = S->incumbent_reports;
}

void mip_summarise_runs(const RunRecordList *list, RunSummaryValues *out) {
  *out = RunSummaryValues{};
  out->first_bound = 1e75;
  out->last_root_bound = 1e75;
  if (list == nullptr) return;
  int runs = 0;
  const RunRecord *first = nullptr, *last_seen = nullptr;
  for (int i = 0; i < list->count; ++i) {
    const RunRecord *r = list->records[i];
    // A run that never reported a bound counts neither as a run nor as a restart.
    if (r == nullptr || r->first_bound == 1e75) continue;
    ++runs;
    // The starting figures come from record 0 alone; if it was skipped, they keep their defaults.
    if (i == 0) first = r;
    out->root_reports += r->root_reports;
    out->cut_loop_ticks += r->cut_loop_ticks;
    out->cut_loop_seconds += r->cut_loop_seconds;
    // The last run that saw open nodes wins, so a later run that ended at the root does not
    // replace its root bound.
    if (r->nodes_seen) last_seen = r;
  }
  // Three counted runs mean two restarts; no run at all gives 0 and not -1.
  out->restarts = runs > 0 ? runs - 1 : 0;
  if (first != nullptr) {
    out->columns = first->columns;
    out->rows = first->rows;
    out->first_bound = first->first_bound;
    out->first_iterations = first->first_iterations;
    out->root_seconds = first->root_seconds;
    out->root_ticks = first->root_ticks;
  }
  if (last_seen != nullptr) {
    out->last_root_bound = last_seen->last_root_bound;
    out->last_root_iterations = last_seen->last_root_iterations;
  }
}
