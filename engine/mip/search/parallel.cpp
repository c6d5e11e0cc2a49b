// parallel: the parallel branch-and-cut search (see parallel.h).
#include "mip/search/parallel.h"
#include "mip/records/bound_changes.h"
#include "mip/structure/cliques.h"
#include "mip/structure/conflicts.h"
#include "mip/records/status.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/pools/cut_pool.h"
#include "mip/records/best_bound.h"
#include "mip/pools/cut_index_list.h"
#include "mip/records/incumbent.h"
#include "mip/records/node_log.h"
#include "mip/records/search_limits.h"
#include "mip/tree/node.h"
#include "mip/tree/node_lists.h"
#include "mip/structure/lp_bounds.h"
#include "mip/search/node_cuts.h"
#include "mip/tree/node_file.h"
#include "mip/node/node_lp.h"
#include "mip/records/object.h"
#include "mip/records/probing_stats.h"
#include "mip/records/pseudocosts.h"
#include "mip/tree/node_queue.h"
#include "mip/records/sos_pseudocosts.h"
#include "mip/root/cut_loop.h"
#include "mip/root/parallel_root.h"
#include "mip/records/run_record.h"
#include "mip/records/search_record.h"
#include "mip/records/stats.h"
#include "mip/node/worker_copy.h"
#include "mip/tree/node_store.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "mip/node/offer.h"

namespace {

constexpr uint64_t kNoTickLimit = ~0ULL;
constexpr int64_t kInt64Max = 0x7fffffffffffffffLL;

uint64_t ticks_of(Environment *env) { return thr_count_load(env_counter(env)); }

// The merge of two statuses: the first nonzero stays, an error code (1000 or
// more in absolute value) replaces a plain status.
int merge_status(int a, int b) {
  if (a == 0) return b;
  if (b != 0 && (a < 0 ? -a : a) < 1000 && (b < 0 ? -b : b) >= 1000) return b;
  return a;
}

double incumbent_value(IncumbentHolder *h, IncumbentRecord **record) {
  *record = nullptr;
  if (!h || !mip_incumbent_exists(h, record) || !*record) return 1e75;
  return (*record)->objective;
}

// Offers the incumbent of `from` to `to` when it is better (values present).
int offer_better(Environment *wenv, IncumbentHolder *from, IncumbentHolder *to, vrnlp *lp, SolutionPool *pool,
                 int *accepted) {
  *accepted = 0;
  IncumbentRecord *rf = nullptr, *rt = nullptr;
  const double zf = incumbent_value(from, &rf), zt = incumbent_value(to, &rt);
  if (!rf || zf >= zt || !rf->has_values || rf->values_missing || !rf->x) return 0;
  return mip_offer_incumbent(to, wenv, lp, lp, pool, 0, zf, rf->presolve_pass, rf->found_at, rf->node_number,
                             rf->aux_counter, rf->kind, rf->x, 0, 0, nullptr, 0, nullptr, nullptr, 0, 0, accepted);
}

}  // namespace

static_assert(sizeof(SearchWorker::base_lp[0]) == sizeof(MipObject::lp_solves), "one base per solve kind");

void mip_report_worker_counts(SearchWorker *w) {
  MipObject *S = w->mip, *W = w->wmip;
  SearchShared *sh = w->shared;
  S->counters[0] += W->counters[0] - w->base_nodes;
  W->counters[0] = S->counters[0];
  w->base_nodes = S->counters[0];
  mip_publish_node_count(S, mip_run_node_count(S));
  if (S->best_bound) mip_publish_best_bound(S, std::max({S->root_proven_bound, S->restart_bound, mip_best_bound(S->best_bound)}));
  sh->iterations += w->iterations - w->base_iterations;
  w->base_iterations = w->iterations;
  w->seen_iterations = sh->iterations;
  // The copy's iteration count becomes the search's, as its node count did.
  W->counters[4] = mip_worker_iteration_view(w, w->iterations);
  // Its other counted iterations since its last exchange reach the search's
  // object and the budget once; the copy takes the search's total back, as
  // its node count did (a grant made at this exchange counts from it).
  const int64_t other = W->counters[MIP_OTHER_ITERATIONS] - w->base_other_iterations;
  mip_count_other_iterations(S, other);
  sh->other_iterations += other;
  W->counters[MIP_OTHER_ITERATIONS] = w->base_other_iterations = sh->other_iterations;
  // The strong-branching iterations of the copy since its last exchange
  // reach the search's total, and the copy takes the total back: every
  // thread's dynamic reliability weighs the trials of the whole search.
  S->counters[5] += W->counters[5] - w->base_trial_iterations;
  W->counters[5] = w->base_trial_iterations = S->counters[5];
  // The node-LP counters likewise: their averages (iterations and work a
  // node LP takes) size budgets of the search, which then weigh every
  // thread's solves.
  int64_t *const own[3] = {W->lp_solves, W->lp_iterations, W->lp_work};
  int64_t *const all[3] = {S->lp_solves, S->lp_iterations, S->lp_work};
  for (int a = 0; a < 3; ++a)
    for (int k = 0; k < MIP_NODE_LP_KINDS; ++k) {
      all[a][k] += own[a][k] - w->base_lp[a][k];
      own[a][k] = w->base_lp[a][k] = all[a][k];
    }
  // The node-probing and node-propagation statistics likewise: their budgets
  // weigh the work spent in them against the search's node-LP work, which
  // every copy now sees whole, so each copy must see the whole search's
  // spending too (else every worker spends the share of the whole search).
  ProbingStats *const own_stats[2] = {W->probing_stats, W->probing_stats_2};
  ProbingStats *const all_stats[2] = {S->probing_stats, S->probing_stats_2};
  for (int r = 0; r < 2; ++r) {
    if (!own_stats[r] || !all_stats[r] || own_stats[r] == all_stats[r]) continue;
    for (int k = 0; k < 7; ++k) {
      all_stats[r]->counters[k] += own_stats[r]->counters[k] - w->base_probing[r][k];
      own_stats[r]->counters[k] = w->base_probing[r][k] = all_stats[r]->counters[k];
    }
  }
  sh->incumbents += w->incumbents - w->base_incumbents;
  w->base_incumbents = w->incumbents;
  sh->gap_bound = std::min(sh->gap_bound, w->gap_bound);
  sh->unsettled_bound = std::min(sh->unsettled_bound, w->unsettled_bound);
  // The run statistics of the worker into the shared run record (deltas
  // against the baselines of the last merge).
  mip_merge_run_record(S->run_record, W->run_record, sh->count);
}

namespace {

// Incumbents both ways: the better of the two holders reaches the other.
int exchange_incumbents(SearchWorker *w) {
  int accepted = 0;
  int st = offer_better(w->wenv, w->wmip->incumbent, w->mip->incumbent, w->lp, w->mip->working_pool, &accepted);
  if (!st) st = offer_better(w->wenv, w->mip->incumbent, w->wmip->incumbent, w->wlp, nullptr, &accepted);
  return st;
}


// The lower bound of the open nodes outside worker k's store; worker k's own
// bound is recorded first.  The shared tracker takes the bound of everything.
double exchange_bounds(SearchWorker *w) {
  SearchShared *sh = w->shared;
  const int k = w->index;
  // Nodes the incumbent pruned leave the stores' best bounds behind.
  WorkCounter *counter = env_counter(w->wenv);
  mip_tree_refresh_best_bound(w->mip->node_store, counter);
  mip_tree_refresh_best_bound(w->wmip->node_store, counter);
  sh->bounds[k] = w->wmip->node_store ? w->wmip->node_store->best_bound : 1e75;
  double floor = std::min(w->mip->node_store->best_bound, std::min(sh->gap_bound, sh->unsettled_bound));
  double all = floor;
  for (int j = 0; j < sh->count; ++j) {
    all = std::min(all, sh->bounds[j]);
    if (j != k) floor = std::min(floor, sh->bounds[j]);
  }
  if (w->mip->best_bound)
    mip_set_best_bound(w->mip->best_bound, std::min(all, mip_incumbent_pruning_objective(w->mip->incumbent)));
  clk_charge(env_counter(w->wenv), static_cast<uint64_t>(sh->count));
  return floor;
}

// The thread-team lock; the wait counts into the worker's sync seconds.
int lock_team(SearchWorker *w) {
  const double start = clk_wall_seconds();
  const int st = thr_lock_team(w->wenv, w->team);
  w->sync_seconds += clk_wall_elapsed_since(start);
  // The lines of the workers that every thread of the team has passed.
  if (!st && w->log) (void)mip_log_add_cut_counts(w->wenv, w->log, w->wlp, nullptr, nullptr);
  return st;
}

void unlock_team(SearchWorker *w) {
  // The shared store's node directory, made by the exchange that wrote its
  // first file, is named once in the search's log, still under the lock.
  const NodeStore *store = w->mip->node_store;
  if (!w->shared->directory_shown && store && store->node_directory[0] != '\0') {
    w->shared->directory_shown = 1;
    mip_nodefile_print_directory(w->env, store);
  }
  thr_unlock_team(w->wenv, w->team);
}

bool deterministic(const SearchWorker *w) { return thr_team_is_deterministic(w->team); }

// Wakes the sleepers of the rendezvous (a worker goes on working, or leaves):
// they rejoin the tick ordering above this worker's ticks before it goes on.
void leave_rendezvous(SearchWorker *w) {
  IdleRendezvous *rv = w->rendezvous;
  pthread_mutex_lock(&rv->mc.mutex);
  while (rv->publishing) pthread_cond_wait(&rv->mc.cond, &rv->mc.mutex);
  if (rv->waiting > 0) {
    rv->published = static_cast<int64_t>(ticks_of(w->wenv));
    rv->publishing = 1;
    pthread_cond_broadcast(&rv->mc.cond);
    while (rv->waiting > 0) pthread_cond_wait(&rv->mc.cond, &rv->mc.mutex);
    rv->publishing = 0;
    pthread_cond_broadcast(&rv->mc.cond);
  }
  pthread_mutex_unlock(&rv->mc.mutex);
}

// Sleeps until some worker publishes (the team lock is held on entry and
// released; the caller takes it again).  In a deterministic team the worker
// leaves the tick ordering meanwhile and rejoins it at max(own, published + 1).
void sleep_until_published(SearchWorker *w) {
  IdleRendezvous *rv = w->rendezvous;
  const uint64_t T = ticks_of(w->wenv);
  const bool det = deterministic(w);
  pthread_mutex_lock(&rv->mc.mutex);
  if (w->stop->load(std::memory_order_acquire)) {
    pthread_mutex_unlock(&rv->mc.mutex);
    unlock_team(w);
    return;
  }
  rv->waiting += 1;
  // The release for the wait counts one raw unit, so that the worker's next
  // request comes after this one.
  WorkCounter *c = env_counter(w->wenv);
  thr_count_store(c, thr_count_load(c) + 1);
  unlock_team(w);
  if (det) thr_suspend_env_ticks(w->wenv);
  while (!rv->publishing) pthread_cond_wait(&rv->mc.cond, &rv->mc.mutex);
  if (det) {
    const uint64_t p = static_cast<uint64_t>(rv->published) + 1;
    thr_resume_env_ticks(w->wenv, std::max(T + 1, p));
  }
  rv->waiting -= 1;
  if (rv->waiting == 0) pthread_cond_broadcast(&rv->mc.cond);
  while (rv->publishing) pthread_cond_wait(&rv->mc.cond, &rv->mc.mutex);
  pthread_mutex_unlock(&rv->mc.mutex);
}

// The sleep of an idle worker; its seconds count into the sync seconds.
void sleep_in_rendezvous(SearchWorker *w) {
  const double start = clk_wall_seconds();
  sleep_until_published(w);
  w->sync_seconds += clk_wall_elapsed_since(start);
}

// The cutoff a batch compares with: the worker's incumbent pruning objective.
double worker_cutoff(const SearchWorker *w) { return mip_incumbent_pruning_objective(w->wmip->incumbent); }

// A node bound that cannot beat the shared incumbent (its gap test, its
// cutoff, or an infinite bound).
bool unpromising(Environment *wenv, MipObject *S, double bound) { return mip_node_keep_test(wenv, S, bound) == 0; }

// The head of a store without taking it: its slot, key and node.
int peek_head(Environment *env, MipObject *mip, int64_t *slot, double *key, MipNode **node) {
  *node = nullptr;
  *slot = -1;
  *key = 1e75;
  if (!mip->node_store || mip_tree_open_count(mip->node_store) == 0) return 0;
  return mip_select_node_ex(env, mip, 0, 0, 0, slot, key, node);
}

int insert_node(Environment *env, MipObject *mip, MipNode **node) {
  const double key = std::min(mip_node_selection_key(env, mip, *node), 1e74);
  int st = mip_store_add_node(env, mip, node, key);
  if (st) brn_free_node(env, node);
  return st == VRNERR_NO_MEMORY ? ISTAT_SEARCH_NO_MEMORY : st;
}

// Setup of one worker: the copies it works on.  Runs under the setup mutex.
// The master record's local-cut and implication lists (the rows of its
// current node, which the worker's LP copy has too) copied into the worker's
// record.  Without them the worker would take those rows for rows of the
// root: a row valid only inside that node's box (a McCormick inequality of a
// spatial branching, a branching row) would stay in every node the worker
// solves and cut off points of the others.  0 or 1001.
int take_current_node_lists(Environment *env, const MipSearchRecord *master, MipSearchRecord *rec, MipObject *wmip) {
  int st = 0;
  if (const int nc = mip_nodecuts_count(master->local_cuts); nc > 0) {
    if (!rec->local_cuts) st = mip_nodecuts_create(env, nc, wmip ? wmip->row_cuts : nullptr, &rec->local_cuts);
    if (!st) st = mip_nodecuts_copy(env, rec->local_cuts, master->local_cuts);
  }
  if (!st && mip_implist_count(master->implications) > 0) {
    if (!rec->implications) st = mip_implist_create(env, &rec->implications);
    if (!st) st = mip_implist_copy(env, rec->implications, master->implications);
  }
  return st;
}

int setup_worker(SearchWorker *w, pthread_mutex_t *setup_mutex) {
  Environment *wenv = w->wenv;
  vrnlp *lp = w->lp;
  pthread_mutex_lock(setup_mutex);
  // The node LP copy and the holder copy (search record, packing layout).
  vrnlp *saved = lp->relaxation_lp;
  lp->relaxation_lp = w->node_lp;
  int st = brn_create_worker_copy(w->env, lp, wenv, &w->wnode, &w->wholder, w->index, 1);
  lp->relaxation_lp = saved;
  if (w->wnode) w->columns = w->wnode->data->ncols_ext;
  // The problem copy with the worker's holder attached.
  if (!st && !(w->wlp = lp_clone_problem(wenv, lp, &st)) && !st) st = VRNERR_NO_MEMORY;
  // Its record of the product columns, which the BQP and RLT cuts at its
  // nodes read as the master's read the searched problem's.
  if (!st && lp_has_mip_quad_data(lp) && !lp_has_mip_quad_data(w->wlp))
    st = qc_copy_mip_quad_arrays(wenv, w->wlp, lp);
  if (!st) {
    if (w->wlp->mip) mip_free_problem_mip_data(wenv, w->wlp);
    w->wlp->mip = w->wholder;
    if (lp->mip) mip_slot_borrow(&w->wholder->symmetry, &lp->mip->symmetry);
    w->wmip = mip_clone_mip_object(wenv, w->wlp, w->mip, MIP_CLONE_SHARE_IMPLICATIONS, &st);
    // The copy's last node LP is the worker's own, none yet.
    if (w->wmip) w->wmip->subproblem_status = w->wmip->subproblem_method = 0;
  }
  // The worker's cut pool: the thread's slot and the slot that holds its node
  // cuts until its next exchange.
  if (!st && w->wmip->transformed_cuts && cut_pool_is_worker(w->wmip->transformed_cuts))
    st = cut_pool_set_slots(wenv, w->wmip->transformed_cuts, MIP_WORKER_HELD_SLOT + 1);
  if (!st && w->wmip->transformed_cuts) w->node_cut_rows = cut_type_counts(w->wmip->transformed_cuts)[CUT_NODE];
  if (!st) {
    w->wholder->mip_object = w->wmip;
    if (auto *link = static_cast<NodeMipLink *>(w->wnode->mip_aux)) {
      link->mip_object = w->wmip;
      link->ctypes = w->wlp->data->ctype;
    }
    mip_incumbent_set_mip_object(w->wmip->incumbent, w->wmip);
    if (w->wmip->best_bound && w->mip->best_bound)
      mip_set_best_bound(w->wmip->best_bound, mip_best_bound(w->mip->best_bound));
    if (w->mip->run_record) st = mip_clone_run_record(wenv, w->mip->run_record, &w->wmip->run_record);
  }
  // The worker's numbering: sequence numbers k, k + n, ... above the common
  // base, and node counters rising by n per node taken up from the search's
  // counter + k (less n for k > 0): worker k > 0 gives its first node the
  // counter base + k, worker 0 base + n, and no two workers share a value.
  if (!st) {
    MipSearchRecord *rec = w->wholder->search;
    const MipSearchRecord *master = lp->mip->search;
    // A worker runs on one thread: its strong-branching trials too.
    rec->mip_threads = 1;
    // The record's watch graph of learned clauses was copied from the
    // master's, which watches the clauses of the search's own pool; the
    // worker's copy of the MIP object starts with a pool of its own (filled
    // at its exchanges), so the graph starts over on that pool.  A tree the
    // master worked on alone before handing it over has learned clauses.
    if (rec->conflict_graph && w->wmip->conflict_record)
      mip_conflict_graph_reset(wenv, rec->conflict_graph, static_cast<const ConflictPool *>(w->wmip->conflict_record));
    rec->seqnum_stride = w->count;
    rec->next_seqnum = master->next_seqnum + w->index;
    rec->node_counter = master->node_counter + w->index - (w->index > 0 ? w->count : 0);
    rec->current_node = nullptr;
    rec->has_node = 0;
    // The LP copy holds the local-cut and implication rows of the master's
    // current node: the worker's record lists them as its own, so that its
    // first switch to a node deletes those the node does not have.
    st = take_current_node_lists(wenv, master, rec, w->wmip);
    // The LP copy starts at the root bounds with empty bound-change lists.
    mip_bdchg_clear(rec->changes);
    mip_bdchg_clear(rec->changes_b);
    mip_bdchg_clear(rec->changes2);
    mip_bdchg_clear(rec->changes2_b);
    if (!st) st = mip_load_node_bounds(wenv, w->wnode, 0, w->global_lb, w->global_ub, nullptr);
  }
  w->base_nodes = w->mip->counters[0];
  if (w->wmip) w->wmip->counters[0] = w->base_nodes;
  w->base_trial_iterations = w->mip->counters[5];
  if (w->wmip) w->wmip->counters[5] = w->base_trial_iterations;
  for (int k = 0; k < MIP_NODE_LP_KINDS; ++k) {
    w->base_lp[0][k] = w->mip->lp_solves[k];
    w->base_lp[1][k] = w->mip->lp_iterations[k];
    w->base_lp[2][k] = w->mip->lp_work[k];
    if (w->wmip) {
      w->wmip->lp_solves[k] = w->base_lp[0][k];
      w->wmip->lp_iterations[k] = w->base_lp[1][k];
      w->wmip->lp_work[k] = w->base_lp[2][k];
    }
  }
  // The copy's probing statistics start from the search's.
  ProbingStats *const own_stats[2] = {w->wmip ? w->wmip->probing_stats : nullptr,
                                      w->wmip ? w->wmip->probing_stats_2 : nullptr};
  const ProbingStats *const all_stats[2] = {w->mip->probing_stats, w->mip->probing_stats_2};
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 7; ++k) {
      w->base_probing[r][k] = all_stats[r] ? all_stats[r]->counters[k] : 0;
      if (own_stats[r] && own_stats[r] != all_stats[r]) own_stats[r]->counters[k] = w->base_probing[r][k];
    }
  // The base of the merges of the copy's condition-number statistics and
  // cut-type pairs into the search's: the copy as made, equal to the search's.
  if (!st && w->wmip && w->wmip != w->mip) {
    w->snapshot = mip_take_stats_snapshot(wenv, wenv, w->wmip, &st);
    clk_charge(env_counter(wenv), 1);
  }
  w->start_bttol = wenv->mip_params->bttol;
  if (w->wholder && w->wholder->search) w->start_backtrack = w->wholder->search->backtrack;
  // The copy counts the search's other counted iterations: those before the
  // workers, none of its own yet.
  if (w->wmip) w->wmip->counters[MIP_OTHER_ITERATIONS] = w->base_other_iterations = w->shared->other_iterations;
  pthread_mutex_unlock(setup_mutex);
  return st;
}

void free_worker(SearchWorker *w) {
  Environment *wenv = w->wenv;
  mip_free_stats_snapshot(wenv, &w->snapshot);
  if (w->wmip) {
    mip_free_run_record(wenv, &w->wmip->run_record);
    if (w->wmip->node_store) mip_free_node_store(wenv, w->wmip);
    mip_free_mip_object(wenv, &w->wmip);
  }
  if (w->wholder) {
    w->wholder->mip_object = nullptr;
    mip_release_symmetry_group(wenv, w->wholder);
  }
  if (w->wlp) {
    w->wlp->mip = nullptr;
    lp_free_problem(wenv, &w->wlp);
  }
  if (w->wholder) brn_free_worker_holder(wenv, &w->wholder, w->columns);
  if (w->wnode) lp_free_problem(wenv, &w->wnode);
}

int worker_task(Environment *, void *data) {
  auto *w = static_cast<SearchWorker *>(data);
  int st = w->stop->load(std::memory_order_acquire) ? 0 : setup_worker(w, w->setup_mutex);
  if (st) w->stop->store(1, std::memory_order_release);
  // The start gate: every worker finishes its setup before any searches.  A
  // waiting worker leaves the tick ordering, so that it holds back neither the
  // start of the others nor their lock requests.
  // Every waiter is back in the ordering, at its own ticks, before any worker
  // goes on.
  const uint64_t T = ticks_of(w->wenv);
  const bool det = deterministic(w);
  pthread_mutex_lock(&w->gate->mutex);
  *w->gate_count -= 1;
  if (*w->gate_count > 0) {
    *w->gate_waiting += 1;
    if (det) thr_suspend_env_ticks(w->wenv);
    while (*w->gate_count > 0) pthread_cond_wait(&w->gate->cond, &w->gate->mutex);
    if (det) thr_resume_env_ticks(w->wenv, T);
    *w->gate_waiting -= 1;
  }
  pthread_cond_broadcast(&w->gate->cond);
  while (*w->gate_waiting > 0) pthread_cond_wait(&w->gate->cond, &w->gate->mutex);
  pthread_mutex_unlock(&w->gate->mutex);
  if (!st && !w->stop->load(std::memory_order_acquire)) {
    st = w->search(w);
    w->wnode = nullptr;   // the worker's search freed its node LP
  } else {
    // A worker that does not search still leaves the rendezvous for the others.
    leave_rendezvous(w);
  }
  w->status = merge_status(w->status, st);
  w->end_ticks = ticks_of(w->wenv);
  if (w->wholder && w->wholder->search) {
    w->end_seqnum = w->wholder->search->next_seqnum;
    w->end_node_counter = w->wholder->search->node_counter;
    const MipSearchRecord *rec = w->wholder->search;
    w->end_peak_rows = rec->node_lp_peak_rows;
    w->end_cut_set_peak = rec->cut_set_peak;
    w->end_lp_solves = rec->node_lp_solve_calls;
    w->end_purged_rows = rec->tree_purged_rows;
  }
  if (w->wmip) {
    w->sub_status = w->wmip->subproblem_status;
    w->sub_method = w->wmip->subproblem_method;
  }
  free_worker(w);
  return 0;
}

std::atomic<SearchStartHook> g_start_hook{nullptr};
std::atomic<SearchTeamHook> g_team_hook{nullptr};

// Everything the team job of the launcher needs.
struct Launch {
  SearchWorker *workers;
  int64_t log_node_base;        // node number of the workers' first node line
  ThreadTeam **subs;
  int n;
  int start_status;
  int32_t gate_count;
  int32_t gate_waiting;
  ThrMutexCond gate;
  pthread_mutex_t setup_mutex;
  IdleRendezvous rendezvous;
  std::atomic<int32_t> stop;
  uint64_t launch_units;   // the launching environment's work count before the team started
};

// The search team counts its work on counters of its own, which start anew
// where the launching environment's count stood (the team's work is added to
// it afterwards).  The clone environments took their limit frames in the
// launching counter's units; this moves them into the team's, so that each
// worker's stop poll sees the deterministic deadline (and the tightenings of
// its frame count) where the launching environment would.  units: the count
// of the team's counter that corresponds to the launching count.
void shift_clone_limit_frames(Environment *env, int n, uint64_t launch_units, uint64_t units) {
  for (int k = 0; k < n; ++k) {
    LimitFrame *f = env->clones[k] ? env->clones[k]->limit_frame : nullptr;
    if (!f) continue;
    if (f->work_deadline != UINT64_MAX)
      f->work_deadline = f->work_deadline > launch_units ? f->work_deadline - launch_units + units : units;
    f->start_units = f->start_units - static_cast<int64_t>(launch_units) + static_cast<int64_t>(units);
    f->last_units = static_cast<int64_t>(units);
    f->work_counted = 0;
    f->next_check = 0;
    // The run budget moves the same way; the workers check it between nodes.
    env_copy_run_budget(env->clones[k], env, launch_units, units);
  }
}

// Thread 0 of the search team: starts workers n-1 .. 1 on idle threads, runs
// worker 0 itself and waits for the others.
int launch_body(Environment *env, OptimizerJob *job) {
  auto *L = static_cast<Launch *>(job->data);
  ThreadTeam *team = thr_get_current_team(env->thread_context);
  for (int k = 0; k < L->n; ++k) L->workers[k].team = team;
  // The workers' lines are ordered by their thread numbers in this team.
  if (L->n > 0 && L->workers[0].log) mip_log_attach_team(L->workers[0].log, team, L->log_node_base);
  const uint64_t units = thr_count_load(env_counter(env));
  shift_clone_limit_frames(env, L->n, L->launch_units, units);
  // The first batch of every worker counts from the team's start.
  for (int k = 0; k < L->n; ++k) L->workers[k].batch_ticks = units;
  ClkUncountedScope uncounted(env);   // starting and waiting for the workers is not counted
  // Workers n-1 .. 1 start on idle threads (each start takes the team lock
  // itself); worker 0 runs on this thread.
  for (int k = L->n - 1; k >= 0; --k) {
    SearchWorker *w = &L->workers[k];
    const SearchStartHook hook = g_start_hook.load(std::memory_order_acquire);
    int rc = hook ? hook(k) : 0;
    if (!rc) rc = thr_start_task(env, worker_task, w->wenv, w, 1, 0, k == 0 ? 1 : 0, k == 0 ? nullptr : &L->subs[k]);
    if (rc) {
      // A worker that cannot start: the others stop at their first check and
      // the gate no longer waits for it.
      L->start_status = merge_status(L->start_status, rc);
      L->stop.store(1, std::memory_order_release);
      pthread_mutex_lock(&L->gate.mutex);
      L->gate_count -= 1;
      if (L->gate_count <= 0) pthread_cond_broadcast(&L->gate.cond);
      pthread_mutex_unlock(&L->gate.mutex);
      L->subs[k] = nullptr;
    }
  }
  for (int k = 1; k < L->n; ++k)
    if (L->subs[k]) thr_wait_tasks(env, L->subs[k]);
  if (const SearchTeamHook hook = g_team_hook.load(std::memory_order_acquire)) hook(L->n, thr_team_started_threads(team));
  return 0;
}

// Destroys the search's callback lock and gives the environment its own back.
void restore_callback_lock(Environment *env, pthread_mutex_t *saved, pthread_mutex_t **lock) {
  env->callback_lock = saved;
  if (!*lock) return;
  pthread_mutex_destroy(*lock);
  mem_free(env->allocator, lock);
}

}  // namespace

void mip_size_batch(const SearchShared *shared, BatchBudget *b, int64_t N, uint64_t t, int n, int64_t open_nodes,
                    double cutoff) {
  b->node_limit = -1;
  if (shared->batch_nodes == 0 || (N <= 10 * static_cast<int64_t>(n) && open_nodes <= shared->idle)) {
    b->node_quota = 1;
    b->open_node_limit = 1;
    b->tick_limit = kNoTickLimit;
  } else {
    const int64_t a = N / n;
    int64_t q = a < 100 ? a / 10 + 1 : a < 5000 ? a / 50 + 9 : a / 500 + 99;
    q = std::min<int64_t>(q, 1000);
    const uint64_t per_node =
        static_cast<uint64_t>(shared->batch_ticks) / static_cast<uint64_t>(shared->batch_nodes) + 1000000;
    uint64_t limit = static_cast<uint64_t>(q) * per_node;
    b->node_quota = q + 10;
    b->open_node_limit = -1;
    // The batch ends at the latest announced batch end, so that workers meet
    // at about the same ticks.
    auto *sh = const_cast<SearchShared *>(shared);
    if (static_cast<uint64_t>(sh->batch_deadline) < t + limit) sh->batch_deadline = static_cast<int64_t>(t + limit);
    else limit = static_cast<uint64_t>(sh->batch_deadline) - t;
    if (N > 10 * static_cast<int64_t>(n) && limit < static_cast<uint64_t>(kInt64Max)) limit += 1000000;
    b->tick_limit = limit;
  }
  b->cutoff_at_start = cutoff;
}

bool mip_batch_over(const SearchWorker *w, int64_t nodes, uint64_t ticks, int64_t open_nodes, double cutoff,
                    double next_key) {
  const BatchBudget &b = w->budget;
  if (mip_iteration_grant_used(w)) return true;
  if (nodes < 1) return false;
  if (b.node_limit >= 0 && nodes >= b.node_limit) return true;
  if (b.open_node_limit >= 0 && open_nodes >= b.open_node_limit) return true;
  if (ticks - w->batch_ticks >= b.tick_limit) return true;
  // After a dive, a worker whose next node lies well above the best node it
  // left in the shared store goes back to the exchange.
  if (b.shared_bound < 1e75 && next_key > b.shared_bound + 1e-10 + 0.1 * (b.cutoff_at_start - b.shared_bound))
    return true;
  return cutoff < b.cutoff_at_start;
}

void mip_add_idle_workers(SearchShared *shared, int delta) {
  if (shared) shared->idle += delta;
}

int mip_sync_with_shared_object(SearchWorker *w) {
  MipObject *S = w->mip, *W = w->wmip;
  if (S == W) return 0;
  WorkCounter *counter = env_counter(w->wenv);
  thr_rwlock_write(w->wenv, &S->lock);
  if (S->pseudocosts && W->pseudocosts && S->pseudocosts != W->pseudocosts) {
    brn_pseudocost_to_delta(S->pseudocosts, W->pseudocosts, counter);
    brn_pseudocost_merge(S->pseudocosts, W->pseudocosts, counter);
    brn_pseudocost_resync(S->pseudocosts, W->pseudocosts, counter);
  }
  if (S->sos_pseudocosts && W->sos_pseudocosts && S->sos_pseudocosts != W->sos_pseudocosts)
    brn_merge_sos_pseudocosts(S->sos_pseudocosts, W->sos_pseudocosts, counter);
  // The condition-number statistics are the search's report (the quality
  // queries read the search's object).
  mip_stats_merge_worker_tables(w->snapshot, S, W);
  if (S->lower_bounds && W->lower_bounds && S->upper_bounds && W->upper_bounds && S->slack_base == W->slack_base &&
      S->row_count == W->row_count) {
    const int64_t n = S->slack_base, all = n + S->row_count;
    for (int64_t j = 0; j < n; ++j)
      S->lower_bounds[j] = W->lower_bounds[j] = std::max(S->lower_bounds[j], W->lower_bounds[j]);
    for (int64_t j = 0; j < all; ++j)
      S->upper_bounds[j] = W->upper_bounds[j] = std::min(S->upper_bounds[j], W->upper_bounds[j]);
    clk_charge(counter, 2 * static_cast<uint64_t>(n + all));
  }
  thr_rwlock_unlock(&S->lock);
  return exchange_incumbents(w);
}

int mip_exchange_worker_cuts(SearchWorker *w, int install) {
  CutPool *W = w->wmip ? w->wmip->transformed_cuts : nullptr;
  CutPool *M = w->mip->transformed_cuts;
  CutSet *held = cut_slot_cutset(W, MIP_WORKER_HELD_SLOT);
  if (!W || !M || !held || !cut_pool_is_worker(W) || cut_pool_is_worker(M) || !M->active || !w->wholder) return 0;
  Environment *wenv = w->wenv;
  MipSearchRecord *rec = w->wholder->search;
  CutIndexList *active = M->active;
  CutSet *shared = M->shared;
  const int first = std::clamp(rec->cut_active_position, 0, active->count);
  const int before = active->count;
  // The worker's node cuts into the shared pool, their positions noted: they
  // are rows of its LP already.
  CutIndexList *own = nullptr;
  int st = cut_cutlist_create(wenv, std::max(cut_cutset_live_count(held), 1), M, &own);
  if (!st) st = cut_merge_range_into_pool(wenv, M, held, 0, 2100000000, 1, own, nullptr, nullptr, nullptr);
  // The cuts the others added to the active list since this worker's last
  // exchange wait in its slot until they become rows (the worker's own, and
  // cuts equal to them, stay out).  On a Benders master the others' lazy
  // rounds add thousands of Benders cuts between two exchanges, mostly slack
  // at this worker's nodes, which its purge would delete again: only the
  // newest four times the purge's row bound max(100, 2 x the LP's columns)
  // come.  The others stay in the shared pool; a candidate that breaks one
  // meets the subproblems, which find it (or an equal cut) again.
  uint64_t units = 0;
  int from = first;
  if (w->mip->benders_master && w->wnode) {
    const int newest = 4 * std::max(100, 2 * w->wnode->data->ncols);
    from = std::max(first, before - newest);
  }
  if (!st && before > from) {
    int32_t *mine = own->index;
    const int nown = own->count;
    std::sort(mine, mine + nown);
    CutSet *pending = W->slot_pending[0];
    CutIndexList *ids = W->slot_pending_ids[0];
    thr_rwlock_read(wenv, &shared->lock);
    for (int k = from; k < before && !st; ++k) {
      const int32_t p = active->index[k];
      ++units;
      if (p < 0 || p >= shared->count || std::binary_search(mine, mine + nown, p)) continue;
      st = cut_cutset_insert_locked(wenv, pending, shared->cuts[p], nullptr, nullptr);
      if (!st) st = cut_cutlist_append(wenv, ids, p);
    }
    thr_rwlock_unlock(&shared->lock);
  }
  cut_cutlist_free(wenv, &own);
  if (!st) rec->cut_active_position = active->count;
  // The worker's view of the active list (the ranks its separators read).
  if (!st) st = cut_snapshot_refresh(wenv, W, active, 0);
  // The node-cut rows the worker counted go to the shared count.
  int32_t *wt = cut_type_counts(W);
  if (wt[CUT_NODE] > w->node_cut_rows) cut_type_count_add(M, CUT_NODE, wt[CUT_NODE] - w->node_cut_rows);
  w->node_cut_rows = wt[CUT_NODE];
  if (!st && install && w->wnode) st = cut_install_cuts_as_rows(wenv, w->wnode, W, 0);
  clk_charge(env_counter(wenv), units);
  return st;
}

int mip_return_worker_nodes(Environment *wenv, MipObject *shared, MipObject *worker) {
  if (!worker->node_store || shared->node_store == worker->node_store) return 0;
  int st = 0;
  int64_t moved = 0;
  while (mip_tree_open_count(worker->node_store) > 0) {
    if ((st = mip_transfer_node(wenv, shared, worker))) break;
    ++moved;
  }
  clk_charge(env_counter(wenv), static_cast<uint64_t>(moved));
  return st;
}

int mip_exchange_nodes(Environment *wenv, SearchShared *sh, BatchBudget *b, MipObject *W, int k) {
  MipObject *S = sh->mip;
  const int n = sh->count;
  if (W->node_store == S->node_store) return 0;
  int st = 0;
  const int64_t own_before = mip_tree_open_count(W->node_store);
  const int64_t q = static_cast<int64_t>(n) * std::max<int64_t>(b->node_quota, 1);
  int64_t loops = 0;
  if (!sh->status && sh->capacity < q + 2) {
    mem_free(wenv->allocator, &sh->buffer);
    sh->capacity = 0;
    if (!(sh->buffer = mem_alloc_n<MipNode *>(wenv, static_cast<size_t>(q + 2)))) sh->status = VRNERR_NO_MEMORY;
    else sh->capacity = q + 2;
  }
  if (!sh->status) {
    // The merge of the two stores' heads by selection key (ties to the worker).
    int64_t count = 0;
    int64_t sw = -1, ss = -1;
    double kw = 1e75, ks = 1e75;
    MipNode *hw = nullptr, *hs = nullptr;
    st = peek_head(wenv, W, &sw, &kw, &hw);
    if (!st) st = peek_head(wenv, S, &ss, &ks, &hs);
    // The node of the smallest bound never waits in the shared store behind
    // nodes of better key: when it lies below the worker's own nodes, the
    // worker takes it first (the bound of the search must move).
    if (!st && hs && S->node_store->best_bound < (hw ? W->node_store->best_bound : 1e75)) {
      const int64_t slot = mip_queue_top_by_bound(S->node_store->queue);
      if (slot >= 0) {
        MipNode *node = mip_store_take_slot(S->node_store, slot, env_counter(wenv));
        if (node) sh->buffer[count++] = node;
        st = peek_head(wenv, S, &ss, &ks, &hs);
      }
    }
    while (!st && count < q && (hw || hs)) {
      const bool take_w = hw && (!hs || kw <= ks);
      MipObject *from = take_w ? W : S;
      MipNode *node = mip_store_take_slot(from->node_store, take_w ? sw : ss, env_counter(wenv));
      sh->buffer[count++] = node;
      st = take_w ? peek_head(wenv, W, &sw, &kw, &hw) : peek_head(wenv, S, &ss, &ks, &hs);
      ++loops;
    }
    // The rest of the worker's store goes to the shared store.
    if (!st) st = mip_return_worker_nodes(wenv, S, W);
    sh->exchange_count = count;
    // Distribution: positions z, z + n, ... stay with the worker, z being the
    // workers that had no node at their last exchange (when this one had work,
    // so that the best nodes stay in the shared store for them).
    int z = 0;
    if (own_before > 0)
      for (int j = 0; j < n; ++j) z += j != k && sh->node_counts[j] == 0;
    z = std::min(z, n - 1);
    int kept = 0;
    b->shared_bound = 1e75;
    for (int64_t f = 0; f < count; ++f) {
      MipNode *node = sh->buffer[f];
      sh->buffer[f] = nullptr;
      int r;
      if (f % n == z && !unpromising(wenv, S, node->bound)) {
        r = insert_node(wenv, W, &node);
        ++kept;
      } else {
        if (kept == 2 && b->shared_bound >= 1e75) b->shared_bound = mip_node_selection_key(wenv, S, node);
        r = insert_node(wenv, S, &node);
      }
      st = merge_status(st, r);
    }
    loops += count;
    // Nodes left for starving workers do not leave this one empty: while the
    // shared store has a promising node, it takes the best.
    if (!st && mip_tree_open_count(W->node_store) == 0 && mip_tree_open_count(S->node_store) > 0 &&
        !unpromising(wenv, S, S->node_store->best_bound)) {
      st = mip_transfer_node(wenv, W, S);
      ++loops;
    }
  }
  sh->tree_memory[k] = mip_tree_memory(W->node_store);
  sh->node_counts[k] = mip_tree_open_count(W->node_store);
  int64_t others = 0;
  for (int j = 0; j < n; ++j) others += sh->node_counts[j];
  S->open_node_count = mip_tree_open_count(S->node_store) + others;
  mip_publish_open_nodes(S, S->open_node_count);
  clk_charge(env_counter(wenv), static_cast<uint64_t>(loops + n));
  return st;
}

void mip_press_task_heuristics(MipSearchRecord *rec, int32_t flags) {
  if (flags & 0x1) {
    rec->rins_frequency = 1;
    rec->backtrack = 0;
  }
  if (flags & 0x2) rec->population_submip_frequency = 1;
  if (flags & 0x4) rec->random_fix_submip_frequency = 1;
  if (flags & 0x8) rec->submip_node_limit = 1;
}

namespace {

// The trigger of the second special task: a pure 0-1 problem with a relative
// gap above 1% whose set-partitioning and set-packing rows (a clique table
// that is not empty required) are more than half of its rows, and whose
// partitioning rows with the packing rows whose slack is fixed are too.
bool packing_heavy_with_gap(Environment *env, vrnlp *lp, MipObject *mip) {
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  const auto *counts = static_cast<const int32_t *>(mip->row_class_counts.current);
  const auto *classes = static_cast<const int32_t *>(mip->row_classes.current);
  if (!d->ctype || !counts || !classes || !mip->cliques || mip->cliques->count <= 0 || m <= 0) return false;
  for (int j = 0; j < n; ++j)
    if (d->ctype[j] != 'B') return false;
  const double z = mip_incumbent_pruning_objective(mip->incumbent);
  const double b = std::max(mip->root_proven_bound, mip_best_bound(mip->best_bound));
  const int64_t s = int64_t{counts[1]} + counts[2] + counts[4] + counts[5] + counts[7] + counts[8];
  if (!(mip_relative_gap(z, b) > 0.01) || !(static_cast<double>(s) > 0.5 * m)) return false;
  int64_t t = 0;
  const int rows = std::min(m, mip->row_count);
  const int64_t base = mip->slack_base;
  for (int i = 0; i < rows; ++i) {
    const int c = classes[i];
    if (c == 1 || c == 4 || c == 7) {
      ++t;
    } else if ((c == 2 || c == 5 || c == 8) && mip->lower_bounds && mip->upper_bounds &&
               mip->upper_bounds[base + i] - mip->lower_bounds[base + i] < 1e-10) {
      ++t;
    }
  }
  clk_charge(env_counter(env), 5 * static_cast<uint64_t>(rows));
  return static_cast<double>(t) > 0.5 * m;
}

}  // namespace

int mip_progress_check(Environment *env, vrnlp *lp, SearchShared *sh, const MipSearchRecord *rec,
                       int64_t open_nodes, int workers) {
  MipObject *mip = sh->mip;
  RunSummary &sum = mip->summary;
  const int64_t N = mip->counters[0];
  const int64_t C = sum.restart_node_limit;
  const int64_t f = env->mip_params->restart_checkpoint_step;
  RunRecord *R = mip->run_record;
  const auto restart = [&](int reason) {
    sh->stop_reason = reason;
    mip->restart_reason = reason;
    return MIPST_RESTART;
  };
  // A special heuristic task, run once at the next node taken up.
  const auto schedule = [&](int32_t task) {
    sh->task_flags |= task;
    sh->pending_tasks = 1;
    return 0;
  };
  if (C <= 0) return 0;
  const int64_t M = mip_get_fixing_count(env, R);
  if (M > 0 && N >= M + 50) return restart(1);
  if (N < C) return 0;
  // A forced checkpoint: a restart when the proven bound lies well above the
  // last node objective while the tree grew beyond what the previous pass
  // left; else the check looks again at the forced node count.
  if (mip->forced_checkpoint > 0) {
    int64_t li = 0, nc = 0, lo = 0, mo = 0;
    int inc = 0;
    double g = 1e75, li_inc = 1e75;
    if (R) mip_get_node_progress(env, R, &li, &nc, &lo, &mo, &inc, &g, &li_inc);
    if (R && nc > 0 && mip->root_proven_bound - g > std::max(1.0, std::fabs(g)) * 0.01 &&
        mip->open_node_count > mip->carried_open_nodes && mip_incumbent_exists(mip->incumbent, nullptr))
      return restart(2);
    if (N < mip->forced_checkpoint) {
      mip_set_restart_node_limit(env, mip, mip->forced_checkpoint);
      mip->forced_checkpoint = 0;
      return 0;
    }
    mip->forced_checkpoint = 0;
  }
  if (open_nodes == 0) {
    mip_set_restart_node_limit(env, mip, N + 1);
    return 0;
  }
  const bool incumbent = mip_incumbent_exists(mip->incumbent, nullptr) != 0;
  if (incumbent && N - mip_incumbent_found_at(mip->incumbent) < 110 && rec->rins_frequency != 1) {
    mip_set_restart_node_limit(env, mip, mip_incumbent_found_at(mip->incumbent) + 110);
    return 0;
  }
  const int h = std::max(workers / 2, 2);
  int64_t last_iterations = 0, node_count = 0, last_open = 0, max_open = 0;
  int incumbents = 0;
  double w = 1e75, last_incumbent = 1e75, v = -1e75, u = -1e75;
  int64_t root_reports = 0, root_iterations = 0;
  int root_cuts = 0;
  if (R) {
    mip_get_node_progress(env, R, &last_iterations, &node_count, &last_open, &max_open, &incumbents, &w,
                          &last_incumbent);
    mip_get_root_progress(env, R, &root_reports, &root_cuts, &root_iterations, &v, &u);
  }
  const MipParams *P = env->mip_params;
  const bool heuristics_on = P->rinsheur != -1 && rec->rins_frequency != 1 && rec->heuristic_frequency != -1 &&
                             rec->population_submip_frequency != -1 && rec->random_fix_submip_frequency != -1;
  if (sum.restart_count <= 0) {
    const double o = R ? mip_get_node_balance(env, R) : 1e75, l = R ? mip_get_count_average(env, R) : 1e75;
    const double m = R ? sum.restart_threshold : 0.0, t = R ? -0.1 : 0.0;
    if (o < m || (!incumbent && l < t)) {
      mip_set_restart_node_limit(env, mip, N + f);
      sum.restart_threshold = std::max(0.0, m - 0.1);
      return 0;
    }
    if (heuristics_on && !(sh->finished_tasks & 0xd) && incumbent) {
      const double D = std::max({std::fabs(v), std::fabs(w), 1.0}) * 1e-5;
      int pending = 0;
      if (std::fabs(w - v) < D) pending = std::max(workers / 2, 3);
      else if (std::fabs(w - u) < D) pending = h;
      if (pending > 0) {
        sh->pending_tasks = pending;
        sh->task_flags |= 0xd;
        mip_set_restart_node_limit(env, mip, N + pending);
        return 0;
      }
    }
    return restart(6);
  }
  // Later passes: the special heuristic tasks, each once.
  const ProblemData *d = lp ? lp->data : nullptr;
  const bool plain = d && !lp_is_qcp(lp) && !(d->sos && d->sos->count > 0);
  const bool no_user_rows = !P->callbacks.incumbent && !P->callbacks.lazy && cut_num_lazy_constraints(lp) <= 0;
  if (plain && no_user_rows && P->fpheur == 0 && !(sh->finished_tasks & 0x10) && !incumbent && open_nodes > 0)
    return schedule(0x10);
  if (plain && rec->heuristic_frequency != -1 && !(sh->finished_tasks & 0x20) && open_nodes > 0 && no_user_rows &&
      packing_heavy_with_gap(env, lp, mip))
    return schedule(0x20);
  if (plain && no_user_rows && P->third_special_task && rec->heuristic_frequency != -1 &&
      !(sh->finished_tasks & 0x40) && open_nodes > 0 && d->ncols <= 60 && d->nrows <= 10)
    return schedule(0x40);
  if (incumbent && heuristics_on && !(sh->finished_tasks & 0x3)) {
    sh->task_flags |= 0x1;
    sh->pending_tasks = h;
    const double scale = std::max({std::fabs(v), std::fabs(w), 1.0});
    if (rec->population_submip_frequency == 0 && R && std::fabs(w - u) < 0.1 * scale) sh->task_flags |= 0x2;
    mip_set_restart_node_limit(env, mip, N + h);
    return 0;
  }
  const double o = R ? mip_get_node_balance(env, R) : 1e75;
  int fixed = -1;
  if (o >= 0 && mip->lower_bounds && mip->upper_bounds) {
    fixed = 0;
    const int64_t n = mip->slack_base;
    for (int64_t j = 0; j < n; ++j) fixed += mip->upper_bounds[j] - mip->lower_bounds[j] < 1e-10;
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(std::max<int64_t>(n, 0)));
    if (fixed > 0.01 * static_cast<double>(n) + 3) return restart(3);
  }
  if (incumbent) {
    double cutoff = 1e75;
    mip_incumbent_record(mip->incumbent, &cutoff);
    const double bound = std::max(mip->root_proven_bound, mip_best_bound(mip->best_bound));
    const int64_t found_at = mip_incumbent_found_at(mip->incumbent);
    if (!(lp && lp->qp) && R && mip_stall_test(env, R, fixed, found_at, bound, cutoff) > 0) return restart(5);
    mip_set_restart_node_limit(env, mip, 2 * C);
    return 0;
  }
  if (o >= 0) return restart(4);
  mip_set_restart_node_limit(env, mip, N + f);
  return 0;
}

void mip_set_batch_backtrack(SearchWorker *w) {
  const bool others_idle = w->shared->idle - (w->counted_idle ? 1 : 0) > 0;
  w->wenv->mip_params->bttol = others_idle ? 0.0 : w->start_bttol;
  if (w->wholder && w->wholder->search) w->wholder->search->backtrack = others_idle ? 0.0 : w->start_backtrack;
}

int64_t mip_worker_iteration_view(const SearchWorker *w, int64_t own) {
  return w->shared->iteration_base + w->seen_iterations + (own - w->base_iterations);
}

namespace {

// The shared node count the workers' grants share out (see
// mip_grant_batch_nodes).
int64_t granted_node_limit(const SearchShared *sh) {
  const int64_t p = sh->polish_node_limit;
  if (p >= sh->node_limit) return sh->node_limit;
  if (sh->mip->counters[0] < p || mip_incumbent_or_history_exists(sh->mip->incumbent)) return p;
  return sh->node_limit;
}

}  // namespace

int64_t mip_grant_batch_nodes(SearchWorker *w) {
  const SearchShared *sh = w->shared;
  const int64_t limit = granted_node_limit(sh);
  if (limit == kInt64Max) return -1;
  const int64_t r = limit - w->mip->counters[0] - sh->granted_nodes;
  return r > 0 ? std::max<int64_t>(1, r / sh->count) : 0;
}

int64_t mip_grant_batch_iterations(SearchWorker *w) {
  const SearchShared *sh = w->shared;
  if (sh->iteration_limit == kInt64Max) return -1;
  const int64_t r =
      sh->iteration_limit - (sh->iteration_base + sh->iterations + sh->other_iterations) - sh->granted_iterations;
  return r > 0 ? std::max<int64_t>(1, r / sh->count) : 0;
}

void mip_worker_start_iterations(SearchWorker *w) {
  // The copy counts the search's iterations: those before the workers, none
  // of its own yet.
  w->wmip->counters[4] = mip_worker_iteration_view(w, 0);
  if (w->shared->iteration_limit == kInt64Max) return;
  MipSearchRecord *rec = w->wholder->search;
  rec->iteration_base = w->wmip->counters[MIP_OTHER_ITERATIONS];
  rec->search_iteration_budget = w->wmip->counters[4] + std::max<int64_t>(w->iteration_grant, 0);
}

bool mip_iteration_grant_used(const SearchWorker *w) {
  // A grant held is positive (an exhausted budget grants nothing and parks the
  // worker); a zeroed worker record holds none.
  if (w->iteration_grant <= 0) return false;
  const MipSearchRecord *rec = w->wholder->search;
  return mip_search_iteration_count(w->wmip) - rec->iteration_base >= rec->search_iteration_budget;
}

namespace {

// What the worker did not use of its grants goes back to the others.
void release_grant(SearchWorker *w) {
  if (w->node_grant > 0) w->shared->granted_nodes -= w->node_grant;
  w->node_grant = -1;
  if (w->iteration_grant > 0) w->shared->granted_iterations -= w->iteration_grant;
  w->iteration_grant = -1;
}

// A worker without a grant keeps no node: its store goes to the shared one.
int park_worker_nodes(SearchWorker *w) {
  SearchShared *sh = w->shared;
  const int st = mip_return_worker_nodes(w->wenv, sh->mip, w->wmip);
  sh->tree_memory[w->index] = mip_tree_memory(w->wmip->node_store);
  sh->node_counts[w->index] = mip_tree_open_count(w->wmip->node_store);
  int64_t others = 0;
  for (int j = 0; j < sh->count; ++j) others += sh->node_counts[j];
  sh->mip->open_node_count = mip_tree_open_count(sh->mip->node_store) + others;
  mip_publish_open_nodes(sh->mip, sh->mip->open_node_count);
  clk_charge(env_counter(w->wenv), static_cast<uint64_t>(sh->count));
  return st;
}

// A task batch presses the node heuristics of the worker's search record:
// 0x1 RINS at every node and no backtracking, 0x2 the population sub-MIP and
// 0x4 the random-fixing sub-MIP at every node, 0x8 sub-MIPs of one node.
void start_task_batch(SearchWorker *w, int32_t flags) {
  MipSearchRecord *rec = w->wholder->search;
  w->task_flags = flags;
  w->saved_rins_frequency = rec->rins_frequency;
  w->saved_backtrack = rec->backtrack;
  w->saved_population_frequency = rec->population_submip_frequency;
  w->saved_random_fix_frequency = rec->random_fix_submip_frequency;
  w->saved_submip_node_limit = rec->submip_node_limit;
  mip_press_task_heuristics(rec, flags);
}

// The task batch is over: the record's fields back, the running count down,
// and the tasks finished once no batch of them runs or waits.
void end_task_batch(SearchWorker *w) {
  if (!w->task_flags) return;
  MipSearchRecord *rec = w->wholder->search;
  rec->rins_frequency = w->saved_rins_frequency;
  rec->backtrack = w->saved_backtrack;
  rec->population_submip_frequency = w->saved_population_frequency;
  rec->random_fix_submip_frequency = w->saved_random_fix_frequency;
  rec->submip_node_limit = w->saved_submip_node_limit;
  w->task_flags = 0;
  SearchShared *sh = w->shared;
  sh->running_tasks -= 1;
  if (sh->running_tasks <= 0 && sh->pending_tasks <= 0) {
    sh->finished_tasks |= sh->task_flags;
    sh->task_flags = 0;
  }
}

// The stop statuses of the time and deterministic-time limits.
bool time_limit_status(int status) {
  return status == MIPST_TIME_LIM_FEAS || status == MIPST_TIME_LIM_INFEAS || status == MIPST_DETTIME_LIM_FEAS ||
         status == MIPST_DETTIME_LIM_INFEAS;
}

// The progress check at an exchange while no task waits or runs; a restart
// request stops the search with 201.
int run_progress_check(SearchWorker *w) {
  SearchShared *sh = w->shared;
  MipObject *S = w->mip;
  if (S->summary.restart_node_limit <= 0 || sh->pending_tasks > 0 || sh->running_tasks > 0 ||
      w->stop->load(std::memory_order_acquire))
    return 0;
  return mip_progress_check(w->wenv, w->lp, sh, w->wholder->search, S->open_node_count, w->count);
}

}  // namespace

int mip_worker_exchange_point(SearchWorker *w, int *stop, int *stop_status, double *floor) {
  Environment *wenv = w->wenv;
  SearchShared *sh = w->shared;
  const int n = w->count;
  *stop = 0;
  *stop_status = 0;
  int st = lock_team(w);
  if (st) {
    w->stop->store(1, std::memory_order_release);
    *stop = 1;
    leave_rendezvous(w);
    return st;
  }
  // The batch that just ended counts into the sizing of the next ones.
  const int64_t batch = w->wmip->counters[0] - w->batch_nodes;
  if (batch > 0) {
    sh->batch_nodes += batch;
    sh->batch_ticks += static_cast<int64_t>(ticks_of(wenv) - w->batch_ticks);
  }
  mip_report_worker_counts(w);
  release_grant(w);
  end_task_batch(w);
  st = mip_sync_with_shared_object(w);
  if (!st) st = mip_exchange_worker_cuts(w, 1);
  if (!st) {
    const int progress = run_progress_check(w);
    if (progress) {
      if (!sh->stop_status) sh->stop_status = progress;
      w->stop->store(1, std::memory_order_release);
    }
  }
  for (;;) {
    if (st) w->stop->store(1, std::memory_order_release);
    if (w->stop->load(std::memory_order_acquire)) {
      *stop = 1;
      break;
    }
    const int64_t grant = mip_grant_batch_nodes(w);
    const int64_t iteration_grant = mip_grant_batch_iterations(w);
    const int64_t node_limit = granted_node_limit(sh);
    const bool nodes_spent = grant == 0 && w->mip->counters[0] >= node_limit;
    const bool iterations_spent =
        iteration_grant == 0 && sh->iteration_base + sh->iterations + sh->other_iterations >= sh->iteration_limit;
    // A limit reached with no open node left anywhere and every other worker
    // idle stops nothing: the tree is closed, and the search ends as
    // exhausted with its final status.
    int64_t open_anywhere = mip_tree_open_count(w->mip->node_store) + mip_tree_open_count(w->wmip->node_store);
    for (int j = 0; j < n; ++j)
      if (j != w->index) open_anywhere += sh->node_counts[j];
    const bool closed = open_anywhere == 0 && sh->idle + (w->counted_idle ? 0 : 1) >= n;
    if ((nodes_spent || iterations_spent) && !closed) {
      // The search has processed as many nodes, or spent as many iterations,
      // as the limit allows.
      // The polish-after node count stops with a solution known (105).
      const bool incumbent = mip_incumbent_exists(w->mip->incumbent, nullptr) || node_limit != sh->node_limit;
      if (!sh->stop_status)
        sh->stop_status = iterations_spent ? (mip_incumbent_exists(w->mip->incumbent, nullptr) ? 203 : 204)
                                           : incumbent ? MIPST_NODE_LIM_FEAS : MIPST_NODE_LIM_INFEAS;
      w->stop->store(1, std::memory_order_release);
      *stop = 1;
      leave_rendezvous(w);
      break;
    }
    const double cutoff = worker_cutoff(w);
    const uint64_t t = ticks_of(wenv);
    const int64_t open = mip_tree_open_count(w->wmip->node_store) + mip_tree_open_count(w->mip->node_store);
    mip_size_batch(sh, &w->budget, w->mip->counters[0], t, n, open, cutoff);
    // A scheduled task runs in batches of one node.
    const int32_t task = sh->pending_tasks > 0 ? sh->task_flags : 0;
    if (task & 0x77) {
      w->budget.node_quota = 1;
      w->budget.node_limit = 1;
    }
    // Without a grant (the others' batches hold what is left of the node
    // limit) the worker waits with the idle ones.
    st = grant == 0 || iteration_grant == 0 ? park_worker_nodes(w)
                                            : mip_exchange_nodes(wenv, sh, &w->budget, w->wmip, w->index);
    if (st) continue;
    if (grant > 0) w->budget.node_limit = w->budget.node_limit >= 0 ? std::min(w->budget.node_limit, grant) : grant;
    *floor = exchange_bounds(w);
    // The tree-memory limit holds for the tree of all workers: their stores
    // as their last exchanges left them.  A worker's own check at its nodes
    // sees only its share of the tree, so the whole tree is checked here.
    double tree_memory = 0.0;
    for (int j = 0; j < n; ++j) tree_memory += sh->tree_memory[j];
    clk_charge(env_counter(wenv), static_cast<uint64_t>(n));
    if (mip_tree_memory_limit_reached(w->wmip->node_store, tree_memory)) {
      if (!sh->stop_status) sh->stop_status = mip_incumbent_exists(w->mip->incumbent, nullptr) ? 111 : 112;
      w->stop->store(1, std::memory_order_release);
      *stop = 1;
      leave_rendezvous(w);
      break;
    }
    if (mip_tree_open_count(w->wmip->node_store) > 0) {
      // While other workers wait for nodes the batch backtracks at once, so
      // that the children it makes reach the stores the idle ones draw from;
      // otherwise it dives as the worker started.  A task batch presses its
      // own tolerance over this one.
      mip_set_batch_backtrack(w);
      if (task) {
        sh->pending_tasks -= 1;
        sh->running_tasks += 1;
        start_task_batch(w, task);
      }
      if (grant > 0) {
        w->node_grant = grant;
        sh->granted_nodes += grant;
      }
      if (iteration_grant > 0) {
        // The grant becomes the budget of the worker's own count.
        MipSearchRecord *rec = w->wholder->search;
        w->iteration_grant = iteration_grant;
        sh->granted_iterations += iteration_grant;
        rec->iteration_base = w->wmip->counters[MIP_OTHER_ITERATIONS];
        rec->search_iteration_budget = w->wmip->counters[4] + iteration_grant;
      }
      // Work: the worker goes on, and the sleepers try again.
      if (w->counted_idle) {
        mip_add_idle_workers(sh, -1);
        w->counted_idle = 0;
      }
      leave_rendezvous(w);
      break;
    }
    if (!w->counted_idle) {
      mip_add_idle_workers(sh, 1);
      w->counted_idle = 1;
    }
    if (sh->idle >= n) {
      // Every worker idle and nothing left for any: the search is exhausted.
      // Nodes still in the shared store lie within the gap (no worker takes
      // them): the search ends as one within the gap, their bound its bound.
      sh->exhausted = 1;
      NodeStore *store = w->mip->node_store;
      if (store && mip_tree_open_count(store) > 0) {
        mip_tree_refresh_best_bound(store, env_counter(wenv));
        sh->gap_bound = std::min(sh->gap_bound, store->best_bound);
      }
      w->stop->store(1, std::memory_order_release);
      *stop = 1;
      leave_rendezvous(w);
      break;
    }
    sleep_in_rendezvous(w);
    if ((st = lock_team(w))) {
      w->stop->store(1, std::memory_order_release);
      *stop = 1;
      leave_rendezvous(w);
      return st;
    }
    mip_report_worker_counts(w);
    st = mip_sync_with_shared_object(w);
    if (!st) st = mip_exchange_worker_cuts(w, 1);
  }
  if (*stop) *stop_status = sh->stop_status;
  w->batch_ticks = ticks_of(wenv);
  w->batch_nodes = w->wmip->counters[0];
  // The copy's open-node count becomes the search's: the nodes of the shared
  // store and of the other workers' stores as this exchange left them, its own
  // added as its batch goes on.
  int64_t others = mip_tree_open_count(w->mip->node_store);
  for (int j = 0; j < n; ++j)
    if (j != w->index) others += sh->node_counts[j];
  w->others_open = others;
  w->wmip->open_node_count = others + mip_tree_open_count(w->wmip->node_store);
  unlock_team(w);
  return st;
}

int mip_worker_leave(SearchWorker *w, int status) {
  SearchShared *sh = w->shared;
  int st = lock_team(w);
  if (st) {
    w->stop->store(1, std::memory_order_release);
    leave_rendezvous(w);
    return st;
  }
  mip_report_worker_counts(w);
  release_grant(w);
  end_task_batch(w);
  // The worker environment leaves with the tolerance it came with.
  w->wenv->mip_params->bttol = w->start_bttol;
  st = mip_sync_with_shared_object(w);
  st = merge_status(st, mip_exchange_worker_cuts(w, 0));
  st = merge_status(st, mip_return_worker_nodes(w->wenv, w->mip, w->wmip));
  sh->node_counts[w->index] = 0;
  sh->bounds[w->index] = 1e75;
  // A time limit met as the last open node was processed, with no node left
  // anywhere and every other worker idle, stops nothing: the tree is closed
  // and the search ends as exhausted with its final status.
  if (time_limit_status(status)) {
    int64_t open_anywhere = mip_tree_open_count(w->mip->node_store) + mip_tree_open_count(w->wmip->node_store);
    for (int j = 0; j < w->count; ++j)
      if (j != w->index) open_anywhere += sh->node_counts[j];
    if (open_anywhere == 0 && sh->idle + (w->counted_idle ? 0 : 1) >= w->count) status = 0;
  }
  if (status && !sh->exhausted && sh->stop_status == 0) sh->stop_status = status;
  if (status || st) w->stop->store(1, std::memory_order_release);
  if (!w->counted_idle) {
    mip_add_idle_workers(sh, 1);
    w->counted_idle = 1;
  }
  leave_rendezvous(w);
  unlock_team(w);
  return st;
}

int mip_launch_search_threads(Environment *env, vrnlp *lp, vrnlp *original, vrnlp *node_lp, MipObject *mip,
                              const double *global_lb, const double *global_ub, int n, int mode, WorkerSearchFn search,
                              int64_t *iterations, int64_t *incumbents, int *mip_status, double *gap_bound,
                              double *unsettled_bound, int64_t *unsettled_nodes, NodeLogHandle *log) {
  *mip_status = 0;
  *gap_bound = 1e75;
  *unsettled_bound = 1e75;
  *unsettled_nodes = 0;
  // User code called from the workers (the LP, terminate and pause callbacks
  // the clone environments inherit, the MIP callbacks) runs under a callback
  // lock of the search, one caller at a time; the opportunistic search runs
  // without one unless MIP callbacks are installed.  The clones take the lock
  // over when they are made.
  pthread_mutex_t *const saved_lock = env->callback_lock;
  pthread_mutex_t *lock = nullptr;
  int st = 0;
  const MipCallbackSlots &cb = env->mip_params->callbacks;
  const bool mip_callbacks = cb.info || cb.mip || cb.branch || cb.branch_nosoln || cb.lazy || cb.usercut ||
                             cb.heuristic || cb.incumbent || cb.solve || cb.node.called || cb.deletenode.called;
  if (mode != -1 || mip_callbacks) {
    if (!(lock = mem_alloc_n<pthread_mutex_t>(env, 1))) return VRNERR_NO_MEMORY;
    if (pthread_mutex_init(lock, nullptr) != 0) {
      mem_free(env->allocator, &lock);
      return VRNERR_THREAD_FAILED;
    }
  }
  env->callback_lock = lock;
  if ((st = brn_create_clones(env, n))) {
    restore_callback_lock(env, saved_lock, &lock);
    return st;
  }
  // The node logs of the workers go to their clone logs; display 5 is lowered
  // to 3 for the search.
  MipParams *M = env->mip_params;
  const int32_t display = M->mipdisplay;
  if (display == 5) {
    M->mipdisplay = 3;
    msg_printf(env, env->channel_ptr[1], "Subproblem optimization logging appears only in clone logs.\n");
    if (!env->lp_params->log_file)
      msg_printf(env, env->channel_ptr[1],
                 "Enable log file output (e.g., call VRNsetlogfile() in C API) to get clone logs.\n");
  }
  auto *L = static_cast<Launch *>(mem_calloc(env->allocator, 1, sizeof(Launch)));
  auto *workers = static_cast<SearchWorker *>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(SearchWorker)));
  auto *subs = static_cast<ThreadTeam **>(mem_calloc(env->allocator, static_cast<size_t>(n), sizeof(ThreadTeam *)));
  auto *sh = static_cast<SearchShared *>(mem_calloc(env->allocator, 1, sizeof(SearchShared)));
  auto *arrays = static_cast<double *>(mem_calloc(env->allocator, 3 * static_cast<size_t>(n), sizeof(double)));
  if (!L || !workers || !subs || !sh || !arrays) st = VRNERR_NO_MEMORY;
  int initialised = 0;
  // The search's log shows the workers' lines at the lowered display too.
  NodeLog *const search_log = log ? log->log : nullptr;
  const int32_t log_display = search_log ? search_log->display : 0;
  const int64_t log_interval = search_log ? search_log->interval : 0;
  if (search_log && display == 5) {
    search_log->display = M->mipdisplay;
    search_log->interval = M->mipinterval;
  }
  // Each worker posts its lines through a handle of its own on the search's
  // log: they wait in the log's pool until the team has passed them.
  if (!st && search_log) {
    initialised |= 8;
    for (int k = 0; k < n && !st; ++k) st = mip_log_share(env, &workers[k].log, log);
    L->log_node_base = mip->counters[0] + mip->summary.carried_nodes;
  }
  if (!st) {
    new (&L->stop) std::atomic<int32_t>(0);
    if ((st = thr_init_mutex_cond(&L->gate)) == 0) initialised |= 1;
    if (!st && (st = thr_init_mutex_cond(&L->rendezvous.mc)) == 0) initialised |= 2;
    if (!st && pthread_mutex_init(&L->setup_mutex, nullptr) == 0) initialised |= 4;
    else if (!st) st = VRNERR_THREAD_FAILED;
  }
  if (!st) {
    sh->count = n;
    sh->mip = mip;
    sh->node_counts = reinterpret_cast<int64_t *>(arrays);
    sh->tree_memory = arrays + n;
    sh->bounds = arrays + 2 * n;
    for (int k = 0; k < n; ++k) sh->bounds[k] = 1e75;
    sh->gap_bound = 1e75;
    sh->unsettled_bound = 1e75;
    sh->directory_shown = mip->node_store && mip->node_store->node_directory[0] != '\0';
    // The node limits in the shared object's count: nodes of earlier passes
    // count toward them, and a resumed search counts from where it took the
    // tree up (its record's node base), as the limit check does.
    const MipSearchRecord *rec = lp->mip ? lp->mip->search : nullptr;
    const int64_t limit = rec ? rec->node_limit : env->mip_params->nodelim;
    const int64_t node_offset = (rec ? rec->node_base : 0) - mip->summary.carried_nodes;
    sh->node_limit = limit >= 9223372036800000000LL ? kInt64Max : limit + node_offset;
    const int64_t polish = env->mip_params->polishafternode;
    sh->polish_node_limit = polish >= 9223372036800000000LL ? kInt64Max : polish + node_offset;
    // The node-LP iterations before the workers are the base of the copies'
    // node-LP counts (the counts the search's steps read); the other counted
    // iterations before them start the search's total of those.
    sh->iteration_base = mip->counters[4];
    sh->other_iterations = mip->counters[MIP_OTHER_ITERATIONS];
    // The search's iteration budget counts from the baseline of its record.
    const int64_t budget = rec ? rec->search_iteration_budget : env->mip_params->search_iteration_budget;
    const int64_t budget_base = rec ? rec->iteration_base : 0;
    sh->iteration_limit = budget >= 9223372036800000000LL ? kInt64Max : budget_base + budget;
    L->workers = workers;
    L->subs = subs;
    L->n = n;
    L->gate_count = n;
    L->rendezvous.count = n;
    L->rendezvous.published = -1;
    for (int k = 0; k < n; ++k) {
      SearchWorker *w = &workers[k];
      w->env = env;
      w->wenv = env->clones[k];
      w->lp = lp;
      w->original = original;
      w->node_lp = node_lp;
      w->mip = mip;
      w->global_lb = global_lb;
      w->global_ub = global_ub;
      w->stop = &L->stop;
      w->index = k;
      w->count = n;
      w->shared = sh;
      w->rendezvous = &L->rendezvous;
      w->gate = &L->gate;
      w->gate_count = &L->gate_count;
      w->gate_waiting = &L->gate_waiting;
      w->setup_mutex = &L->setup_mutex;
      w->search = search;
      w->budget = BatchBudget{-1, -1, -1, kNoTickLimit, -1e75, 1e75};
      w->gap_bound = 1e75;
      w->unsettled_bound = 1e75;
      w->unsettled_nodes = 0;
      w->node_grant = -1;
      w->iteration_grant = -1;
    }
    // Under an iteration budget worker 0's start node spends its share first.
    if (sh->iteration_limit != kInt64Max) {
      const int64_t g = mip_grant_batch_iterations(&workers[0]);
      if (g > 0) {
        workers[0].iteration_grant = g;
        sh->granted_iterations = g;
      }
    }
    clk_charge(env_counter(env), 4 * static_cast<uint64_t>(n));
    // The search runs on a team of its own; the launching thread is worker 0.
    // A search inside a thread team (the parallel root's sub-MIP worker, given
    // the threads of its team) starts its workers on that team.
    OptimizerJob job{nullptr, 0, L};
    L->launch_units = thr_count_load(env_counter(env));
    st = env->thread_context ? launch_body(env, &job) : thr_run_on_new_team(env, &job, launch_body, n, mode != -1);
    if (st < 0) st = -st;
    st = merge_status(L->start_status, st);
    for (int k = 0; k < n; ++k) st = merge_status(st, workers[k].status);
    // The average seconds a worker waited for the others (team lock and
    // rendezvous) and for guarded locks, for the run summary.
    double sync = 0, wait = 0;
    for (int k = 0; k < n; ++k) {
      sync += workers[k].sync_seconds;
      wait += thr_get_lock_wait(env->clones[k]);
    }
    // The workers' lines still pending, now that all have ended.
    if (initialised & 8) st = merge_status(st, mip_log_flush_all(env, log, lp, lp->mip ? lp->mip->search : nullptr));
    mip_accumulate_thread_stats(&mip->summary, n, sync / n, wait / n);
    // The sub-problem queries answer for the node LP of the worker that left
    // last (by its ticks) among those that solved one.
    int last = -1;
    for (int k = 0; k < n; ++k)
      if (workers[k].sub_method && (last < 0 || workers[k].end_ticks > workers[last].end_ticks)) last = k;
    if (last >= 0) {
      mip->subproblem_status = workers[last].sub_status;
      mip->subproblem_method = workers[last].sub_method;
    }
    // The next numbers of the search lie above every number a worker gave:
    // the nodes left in the store keep their parents' numbers, and a number
    // given again would stand for two nodes (the node propagation takes a
    // node's starting bounds from the cache of the node its parent number
    // names).
    // The search's node counter likewise: a later launch (after the tree's
    // soft memory limit, or a search taken up again) starts its workers above
    // every counter value given, so that no earlier incumbent's found-at
    // counter names a node of the new workers.
    if (MipSearchRecord *master = lp->mip ? lp->mip->search : nullptr)
      for (int k = 0; k < n; ++k) {
        master->next_seqnum = std::max(master->next_seqnum, workers[k].end_seqnum);
        master->node_counter = std::max(master->node_counter, workers[k].end_node_counter);
        // The row figures of the search (reported, never read by it) take in the workers'.
        master->node_lp_peak_rows = std::max(master->node_lp_peak_rows, workers[k].end_peak_rows);
        master->cut_set_peak = std::max(master->cut_set_peak, workers[k].end_cut_set_peak);
        master->node_lp_solve_calls += workers[k].end_lp_solves;
        master->tree_purged_rows += workers[k].end_purged_rows;
      }
    // The cuts the workers handed to the shared pool count as applied.
    mip_record_applied_cuts(mip);
    // A time limit met while the last nodes were processed: when every worker
    // has left and no node is open, the tree is closed and the search complete.
    int stop = sh->exhausted ? 0 : sh->stop_status;
    if (!st && time_limit_status(stop) && mip->node_store && mip_tree_open_count(mip->node_store) == 0) stop = 0;
    *mip_status = stop;
    *iterations = sh->iterations;
    *incumbents = sh->incumbents;
    *gap_bound = sh->gap_bound;
    *unsettled_bound = sh->unsettled_bound;
    for (int k = 0; k < n; ++k) {
      *unsettled_bound = std::min(*unsettled_bound, workers[k].unsettled_bound);
      *unsettled_nodes += workers[k].unsettled_nodes;
    }
    if (st && (st < 0 ? -st : st) >= 1000)
      msg_printf(env, env->channel_ptr[2], "\nThere may be further error information in the clone logs.\n");
  }
  if (initialised & 8) {
    // A search that did not run still prints what its workers posted; then
    // the workers' handles go and the log leaves the team.
    (void)mip_log_flush_all(env, log, lp, nullptr);
    for (int k = 0; k < n; ++k) mip_log_release(env, &workers[k].log);
    mip_log_attach_team(log, nullptr, 0);
  }
  if (initialised & 1) thr_destroy_mutex_cond(&L->gate);
  if (initialised & 2) thr_destroy_mutex_cond(&L->rendezvous.mc);
  if (initialised & 4) pthread_mutex_destroy(&L->setup_mutex);
  if (sh) mem_free(env->allocator, &sh->buffer);
  mem_free(env->allocator, &arrays);
  mem_free(env->allocator, &sh);
  mem_free(env->allocator, &subs);
  mem_free(env->allocator, &workers);
  mem_free(env->allocator, &L);
  brn_free_clones(env);
  restore_callback_lock(env, saved_lock, &lock);
  M->mipdisplay = display;
  if (search_log) {
    search_log->display = log_display;
    search_log->interval = log_interval;
  }
  return st;
}

void mip_set_search_start_hook(SearchStartHook hook) { g_start_hook.store(hook, std::memory_order_release); }
void mip_set_search_team_hook(SearchTeamHook hook) { g_team_hook.store(hook, std::memory_order_release); }


void mip_print_parallel_mode(Environment *env, int threads, int mode) {
  if (threads < 2) {
    msg_printf(env, env->channel_ptr[2], "Parallel mode: none, using 1 thread.\n");
  } else if (mode == -1) {
    msg_printf(env, env->channel_ptr[2], "Parallel mode: opportunistic, using up to %d threads.\n", threads);
  } else {
    msg_printf(env, env->channel_ptr[2], "Parallel mode: deterministic, using up to %d threads.\n", threads);
  }
}

// ---------------------------------------------------------------------------
// The entry of the tree search: profiling phases and the tree-memory soft limit

namespace {

// The store under the node selection `rule` and tree-memory limit of the
// parameters; the store keeps its best-bound interval.
int reconfigure_store(Environment *env, MipObject *mip, const MipSearchRecord *rec, int rule) {
  NodeStore *store = mip->node_store;
  if (!store) return 0;
  const LpParams *P = env->lp_params;
  return mip_update_node_store(env, mip, rule, rec->variable_select, rec->node_file, P->workdir, P->workmem,
                               env->mip_params->trelim, store->best_bound_interval);
}

}  // namespace

int mip_enter_branch_and_cut(Environment *env, vrnlp *lp, MipObject *mip, TreeEntry *entry) {
  MipParams *M = env->mip_params;
  MipSearchRecord *rec = lp->mip ? lp->mip->search : nullptr;
  *entry = TreeEntry{M->trelim, M->tree_memory_soft_limit, rec ? rec->node_select : 0, 0, 1};
  env_call_profile_callback(env, 12);
  if (!rec || !(entry->user_limit > entry->soft_limit) || entry->entry_rule == 0) return 0;
  entry->soft = 1;
  M->trelim = entry->soft_limit;
  return reconfigure_store(env, mip, rec, entry->entry_rule);
}

int mip_tree_soft_limit_switch(Environment *env, vrnlp *lp, vrnlp *original, MipObject *mip, TreeEntry *entry) {
  MipParams *M = env->mip_params;
  MipSearchRecord *rec = lp->mip ? lp->mip->search : nullptr;
  if (!rec || !entry->soft) return 0;
  // The flag lives in the user's problem's MIP object too, so that the lines
  // come once per solve over the passes of a restarting search.
  MipObject *user = original && original != lp && original->mip ? original->mip->mip_object : nullptr;
  const bool switched = mip->tree_soft_limit_switched || (user && user->tree_soft_limit_switched);
  if (!switched && M->mipdisplay >= 2) {
    ClkUncountedScope uncounted(env);   // messages charge no ticks
    msg_printf(env, env->channel_ptr[2], "\nReached tree memory soft limit of %.2f MB.\n", entry->soft_limit);
    msg_printf(env, env->channel_ptr[2], "Switching to depth first search.\n\n");
  }
  mip->tree_soft_limit_switched = 1;
  if (user) user->tree_soft_limit_switched = 1;
  entry->soft = 0;
  M->trelim = entry->user_limit;
  rec->node_select = 0;
  return reconfigure_store(env, mip, rec, 0);
}

int mip_leave_branch_and_cut(Environment *env, vrnlp *lp, MipObject *mip, TreeEntry *entry) {
  if (!entry->entered) return 0;
  entry->entered = 0;
  MipParams *M = env->mip_params;
  MipSearchRecord *rec = lp->mip ? lp->mip->search : nullptr;
  int st = 0;
  if (rec && (M->trelim != entry->user_limit || rec->node_select != entry->entry_rule)) {
    M->trelim = entry->user_limit;
    rec->node_select = entry->entry_rule;
    st = reconfigure_store(env, mip, rec, entry->entry_rule);
  }
  entry->soft = 0;
  env_call_profile_callback(env, 13);
  return st;
}
