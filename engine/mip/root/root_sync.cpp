// root_sync: the exchange point of the parallel root (see root_sync.h).
#include "mip/root/root_sync.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "mip/pools/cut_pool.h"
#include "mip/records/best_bound.h"
#include "mip/pools/cut_index_list.h"
#include "mip/node/feasibility.h"
#include "mip/records/incumbent.h"
#include "mip/tree/node_log_entry.h"
#include "mip/records/object.h"
#include "mip/records/run_record.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "mip/node/offer.h"

namespace {

constexpr RootSyncSettings kDefaultSettings{3, 15, 0, 0, 0, 0, 0, 0};

std::atomic<RootCutHook> g_root_cut_hook{nullptr};


// The objective of x on lp in the minimisation form.
double objective_on(vrnlp *lp, const double *x, WorkCounter *counter) {
  const double sense = lp->data->objsen < 0 ? -1.0 : 1.0;
  return sense * pre_compute_objective_value(lp, x, counter);
}

// The incumbent of a holder with its values: x (holder's column count) and z;
// false when the holder has none with values.
bool read_values(Environment *env, IncumbentHolder *h, double **x, double *z, int *st) {
  *x = nullptr;
  IncumbentRecord *r = nullptr;
  if (!h || !mip_incumbent_exists(h, &r) || !r || !r->has_values || r->values_missing) return false;
  const int n = std::max(mip_incumbent_column_count(h), 1);
  *x = mem_alloc_n<double>(env, n);
  if (!*x) {
    *st = VRNERR_NO_MEMORY;
    return false;
  }
  const int rc = mip_read_incumbent(env, h, z, *x, nullptr, nullptr, nullptr, nullptr);
  if (rc && rc != VRNERR_NEGATIVE_SURPLUS) {
    mem_free(env->allocator, x);
    if (rc != VRNERR_NO_INT_X) *st = rc;
    return false;
  }
  return true;
}

// Offers x with objective z to holder h of problem lp; *accepted 1 when it
// became the incumbent.
int offer(Environment *env, IncumbentHolder *h, vrnlp *lp, SolutionPool *pool, double z, const double *x,
          int *accepted) {
  return mip_offer_incumbent(h, env, lp, lp, pool, 0, z, 0, 0, -1, -1, 0, x, 0, 0, nullptr, 0, nullptr, nullptr, 0,
                             0, accepted);
}

// Step 1 of the incumbent exchange: the hub's incumbent to the worker.
// *took 1 when the worker took it (it is then not sent back).  With the
// participant's user problem given, the values meet the check of new
// incumbents on it as every candidate of that problem's search does.
int hub_to_worker(Environment *env, RootSyncHub *hub, MipObject *W, vrnlp *wlp, vrnlp *user,
                  const RootSyncSettings *S, int *took) {
  *took = 0;
  IncumbentHolder *hh = hub->mip->incumbent;
  const double w = mip_incumbent_pruning_objective(W->incumbent);
  const double h = mip_incumbent_pruning_objective(hh);
  if (!S->force_incumbents && !(w > h)) return 0;
  double *x = nullptr, z = 1e75;
  int st = 0;
  if (!read_values(env, hh, &x, &z, &st)) return st;
  if (wlp) {
    // The values are tested on the worker's problem before it sees them.
    const ProblemData *d = wlp->data;
    int feasible = 0;
    st = brn_check_solution_feasible(env, wlp, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                     d->gconstrs, x, &feasible);
    if (!st && feasible) {
      const double zw = objective_on(wlp, x, env_counter(env));
      st = user ? mip_offer_incumbent(W->incumbent, env, user, wlp, W->working_pool, 0, zw, 0, 0, -1, -1, 0, x, 0, 0,
                                      nullptr, 0, nullptr, nullptr, 0, 1, took)
                : offer(env, W->incumbent, wlp, W->working_pool, zw, x, took);
    }
  } else {
    st = offer(env, W->incumbent, nullptr, W->working_pool, h, x, took);
  }
  mem_free(env->allocator, &x);
  // The master's new incumbent from a worker: its line and file through the
  // run's log (the workers' copies post none).
  if (!st && *took)
    st = mip_log_new_incumbent(env, W->node_log, W, nullptr, wlp, nullptr, mip_incumbent_objective(W->incumbent), 1,
                               0, 1);
  return st;
}

// Step 2: the worker's incumbent to the hub.
int worker_to_hub(Environment *env, RootSyncHub *hub, MipObject *W, const RootSyncSettings *S) {
  IncumbentHolder *hh = hub->mip->incumbent;
  const double w = mip_incumbent_pruning_objective(W->incumbent);
  const double h = mip_incumbent_pruning_objective(hh);
  if (!S->force_incumbents && !(h > w)) return 0;
  double *x = nullptr, z = 1e75;
  int st = 0;
  if (!read_values(env, W->incumbent, &x, &z, &st)) return st;
  // A forced incumbent may come from another objective: its value is taken
  // on the hub's problem.
  if (S->force_incumbents) z = objective_on(hub->problem, x, env_counter(env));
  int accepted = 0;
  if (z < h) st = offer(env, hh, hub->problem, nullptr, z, x, &accepted);
  mem_free(env->allocator, &x);
  return st;
}

// The directions in which what a side derived under its cutoff may travel:
// only towards the side whose cutoff is not smaller.  Fixings and cuts made
// with a smaller cutoff may cut off points that the other side still needs
// (a hub incumbent that the master's check refused leaves the hub's cutoff
// below the master's).
int directions_by_cutoff(Environment *env, RootSyncHub *hub, MipObject *W, int directions) {
  const double cw = mip_get_cutoff(env, W->incumbent), ch = mip_get_cutoff(env, hub->mip->incumbent);
  if (cw > ch) directions &= ~ROOT_SYNC_FROM_HUB;
  if (ch > cw) directions &= ~ROOT_SYNC_TO_HUB;
  return directions;
}

// Step 5: global column bounds (and the slacks' bounds) towards the side
// whose cutoff is not smaller.
void exchange_bounds(Environment *env, RootSyncHub *hub, MipObject *W, int directions) {
  MipObject *H = hub->mip;
  if (!W->lower_bounds || !W->upper_bounds || !H->lower_bounds || !H->upper_bounds) return;
  directions = directions_by_cutoff(env, hub, W, directions);
  if (!directions) return;
  const int64_t nw = static_cast<int64_t>(W->slack_base) + W->row_count;
  const int64_t nh = static_cast<int64_t>(H->slack_base) + H->row_count;
  const int64_t n = W->slack_base == H->slack_base ? std::min(nw, nh) : std::min(W->slack_base, H->slack_base);
  for (int64_t j = 0; j < n; ++j) {
    const double l = std::max(W->lower_bounds[j], H->lower_bounds[j]);
    const double u = std::min(W->upper_bounds[j], H->upper_bounds[j]);
    if (directions & ROOT_SYNC_FROM_HUB) {
      W->lower_bounds[j] = l;
      W->upper_bounds[j] = u;
    }
    if (directions & ROOT_SYNC_TO_HUB) {
      H->lower_bounds[j] = l;
      H->upper_bounds[j] = u;
    }
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(std::max<int64_t>(n, 0)));
}

// Step 6: node-LP configuration statistics.  Both objects count from the
// same copy of the master, so a merge keeps the larger count of each kind.
void merge_lp_stats(MipObject *to, const MipObject *from) {
  for (int k = 0; k < MIP_NODE_LP_KINDS; ++k) {
    if (from->lp_solves[k] <= to->lp_solves[k]) continue;
    to->lp_solves[k] = from->lp_solves[k];
    to->lp_iterations[k] = from->lp_iterations[k];
    to->lp_work[k] = from->lp_work[k];
  }
}

// Scratch arrays for copying cuts: insertion normalises the arrays it gets,
// so a stored cut is copied first.
struct CutScratch {
  int32_t *ind = nullptr;
  double *val = nullptr;
  int capacity = 0;
};

void free_scratch(Environment *env, CutScratch *s) {
  mem_free(env->allocator, &s->ind);
  mem_free(env->allocator, &s->val);
}

// Adds a copy of cut c to `to`.
int copy_cut(Environment *env, CutSet *to, const Cut *c, CutScratch *s) {
  if (c->nnz > s->capacity) {
    free_scratch(env, s);
    s->capacity = c->nnz;
    s->ind = mem_alloc_n<int32_t>(env, s->capacity);
    s->val = mem_alloc_n<double>(env, s->capacity);
    if (!s->ind || !s->val) {
      s->capacity = 0;
      return VRNERR_NO_MEMORY;
    }
  }
  std::memcpy(s->ind, c->ind, sizeof(int32_t) * static_cast<size_t>(c->nnz));
  std::memcpy(s->val, c->val, sizeof(double) * static_cast<size_t>(c->nnz));
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(c->nnz));
  return cut_add_to_cutset(env, to, c->type, c->rank, c->nnz, c->sense, c->rhs, 1e75, s->ind, s->val, nullptr,
                           nullptr, nullptr);
}

// Copies up to `limit` live cuts of `from` into `to` (negative: all).
int copy_cuts(Environment *env, CutSet *to, CutSet *from, int limit, CutScratch *scratch) {
  if (!to || !from) return 0;
  int st = 0, copied = 0;
  thr_rwlock_read(env, &from->lock);
  const int count = from->count;
  for (int p = 0; p < count && !st && (limit < 0 || copied < limit); ++p) {
    const Cut *c = from->cuts[p];
    if (!c || c->rank < 0) continue;
    st = copy_cut(env, to, c, scratch);
    ++copied;
  }
  thr_rwlock_unlock(&from->lock);
  return st;
}

// A supplier's cuts: the newest installed cuts of W's pool (its active list,
// which the purge of slack rows keeps to cuts that bound its LP), then its
// first cut set, up to the quota in all.
int supply_cuts(Environment *env, RootSyncHub *hub, MipObject *W, int quota) {
  int st = 0;
  int sent = 0;
  CutScratch scratch;
  const CutPool *pool = W->transformed_cuts;
  if (pool && pool->shared && pool->active && pool->active->count > 0) {
    const CutIndexList *active = pool->active;
    CutSet *shared = pool->shared;
    thr_rwlock_read(env, &shared->lock);
    for (int k = active->count - 1; k >= 0 && sent < quota && !st; --k) {
      const int p = active->index[k];
      const Cut *c = p >= 0 && p < shared->count ? shared->cuts[p] : nullptr;
      if (!c || c->rank < 0 || c->type == CUT_USER || c->type == CUT_TABLE) continue;
      st = copy_cut(env, hub->cuts, c, &scratch);
      ++sent;
    }
    thr_rwlock_unlock(&shared->lock);
  }
  if (!st && sent < quota) st = copy_cuts(env, hub->cuts, W->cut_set_1, quota - sent, &scratch);
  free_scratch(env, &scratch);
  const RootCutHook hook = g_root_cut_hook.load(std::memory_order_acquire);
  if (!st && hook) hook(hub->cuts);
  return st;
}

}  // namespace

void mip_set_root_cut_hook(RootCutHook hook) { g_root_cut_hook.store(hook, std::memory_order_release); }

RootSyncHub *mip_create_root_sync_hub(Environment *env, vrnlp *problem, ThreadTeam *team, MipObject *mip,
                                      int *status) {
  int st = 0;
  auto *hub = static_cast<RootSyncHub *>(mem_calloc(env->allocator, 1, sizeof(RootSyncHub)));
  if (!hub) st = VRNERR_NO_MEMORY;
  if (!st) {
    hub->env = env;
    hub->problem = problem;
    hub->team = team;
    hub->first_bound = -1e75;
    hub->second_bound = -1e75;
    hub->mip = mip_clone_mip_object(env, problem, mip, MIP_CLONE_PRIVATE | MIP_CLONE_CUTS_OFF |
                                                           MIP_CLONE_EMPTY_CLIQUES | MIP_CLONE_EMPTY_IMPLICATIONS,
                                    &st);
    if (!hub->mip && !st) st = VRNERR_NO_MEMORY;
  }
  if (!st) {
    // The hub's holder touches no problem and no tree when it improves.
    mip_incumbent_set_problem_link(hub->mip->incumbent, nullptr, 1);
    hub->mip->run_record = nullptr;
    if (mip->run_record) st = mip_clone_run_record(env, mip->run_record, &hub->run_record);
    hub->mip->run_record = hub->run_record;
  }
  if (!st) st = cut_create_cutset(env, 50, 500, -2, 1, nullptr, &hub->cuts);
  if (st) mip_free_root_sync_hub(env, &hub);
  if (status) *status = st;
  return hub;
}

void mip_free_root_sync_hub(Environment *env, RootSyncHub **hub_p) {
  if (!hub_p || !*hub_p) return;
  RootSyncHub *hub = *hub_p;
  mip_free_run_record(env, &hub->run_record);
  if (hub->mip) {
    hub->mip->run_record = nullptr;
    mip_free_mip_object(env, &hub->mip);
  }
  cut_free_cutset(&hub->cuts);
  mem_free(env->allocator, hub_p);
}

int mip_root_sync(Environment *env, RootSyncHub *hub, MipObject *W, vrnlp *wlp, void *,
                  RootSyncSettings *S, vrnlp *user) {
  // 1. Nothing due.
  if (!hub || !W || !S || S->directions == 0 || S->contents == 0) return 0;
  const int64_t now = static_cast<int64_t>(thr_count_load(env_counter(env)));
  if (S->interval > 0 && S->last_exchange + S->interval > now) return 0;
  // 2. The lock.
  int st = thr_lock_team(env, hub->team);
  if (st) return st;
  MipObject *H = hub->mip;
  const int dir = S->directions, what = S->contents;
  // 3. Incumbents.
  if (what & ROOT_SYNC_INCUMBENTS) {
    int took = 0;
    if (dir & ROOT_SYNC_FROM_HUB) st = hub_to_worker(env, hub, W, wlp, user, S, &took);
    if (!st && !took && (dir & ROOT_SYNC_TO_HUB)) st = worker_to_hub(env, hub, W, S);
  }
  // 4. Best bound.  A side's bound above its incumbent's value says only
  // that this incumbent prunes what is left (a root it cuts off holds the
  // bound 1e75).  The other side may not hold that incumbent (the check on
  // its problem refused it): a bound travels no further than the value of
  // the incumbent it rests on, which holds whoever has the point.
  if (!st && (what & ROOT_SYNC_BEST_BOUND) && W->best_bound && H->best_bound) {
    const double bh = std::min(mip_best_bound(H->best_bound), mip_incumbent_pruning_objective(H->incumbent));
    const double bw = std::min(mip_best_bound(W->best_bound), mip_incumbent_pruning_objective(W->incumbent));
    if (dir & ROOT_SYNC_FROM_HUB) {
      if (bh > bw) mip_set_best_bound(W->best_bound, bh);
      W->root_proven_bound = std::max(W->root_proven_bound, bh);
      if (S->receiver) W->root_other_bound = hub->second_bound;
      else if (S->supplier) W->root_other_bound = hub->first_bound;
    }
    if (dir & ROOT_SYNC_TO_HUB) {
      if (bw > bh) mip_set_best_bound(H->best_bound, bw);
      if (S->receiver) hub->first_bound = W->root_own_bound;
      else if (S->supplier) hub->second_bound = W->root_own_bound;
    }
  }
  // 5. Global column bounds.
  if (!st && (what & ROOT_SYNC_BOUNDS)) exchange_bounds(env, hub, W, dir);
  // 6. Node-LP configuration statistics.
  if (!st && (what & ROOT_SYNC_LP_STATS)) {
    if (dir & ROOT_SYNC_TO_HUB) merge_lp_stats(H, W);
    if (dir & ROOT_SYNC_FROM_HUB) merge_lp_stats(W, H);
  }
  // 7. A receiver whose partner's bound lies clearly above its own takes cuts.
  const double own = W->root_own_bound;
  const bool cut_flag =
      S->receiver && W->root_other_bound > own + (std::fabs(own) + 1) * 1e-5 + 1e-10 && own > -1e75;
  // 8. Cuts, towards the side whose cutoff is not smaller as the bounds.
  if (!st && ((what & ROOT_SYNC_CUTS) || cut_flag)) {
    const int cut_dir = directions_by_cutoff(env, hub, W, dir);
    if (S->receiver && (cut_dir & ROOT_SYNC_FROM_HUB)) {
      CutScratch scratch;
      st = copy_cuts(env, W->cut_set_1, hub->cuts, -1, &scratch);
      free_scratch(env, &scratch);
      cut_clear_cutset(env, hub->cuts);
    }
    if (!st && S->supplier && (cut_dir & ROOT_SYNC_TO_HUB)) {
      cut_clear_cutset(env, hub->cuts);
      if (S->cut_quota > 0) st = supply_cuts(env, hub, W, S->cut_quota);
    }
  }
  // 9. The exchange is done.
  if (!st) S->last_exchange = static_cast<int64_t>(thr_count_load(env_counter(env)));
  // 10.
  thr_unlock_team(env, hub->team);
  return st;
}

RootSyncSettings *mip_create_root_sync_settings(Environment *env, int *status) {
  auto *s = static_cast<RootSyncSettings *>(mem_calloc(env->allocator, 1, sizeof(RootSyncSettings)));
  if (status) *status = s ? 0 : VRNERR_NO_MEMORY;
  if (s) {
    *s = kDefaultSettings;
    // The interval counts from the record's creation: the count a run stands
    // at when its root begins depends on what the environment ran before.
    const WorkCounter *c = env_counter(env);
    if (!clk_is_uncounted(c)) s->last_exchange = static_cast<int64_t>(thr_count_load(c));
  }
  return s;
}

void mip_free_root_sync_settings(Environment *env, RootSyncSettings **settings_p) {
  if (settings_p && *settings_p) mem_free(env->allocator, settings_p);
}

void mip_sync_set_directions(RootSyncSettings *s, int value) { s->directions = value; }
void mip_sync_set_contents(RootSyncSettings *s, int value) { s->contents = value; }
void mip_sync_set_interval(RootSyncSettings *s, int64_t value) { s->interval = value; }
void mip_sync_set_force_incumbents(RootSyncSettings *s, int value) { s->force_incumbents = value; }
void mip_sync_set_supplier(RootSyncSettings *s, int value) { s->supplier = value; }
void mip_sync_set_receiver(RootSyncSettings *s, int value) { s->receiver = value; }
void mip_sync_set_cut_quota(RootSyncSettings *s, int value) { s->cut_quota = value; }
int mip_sync_get_directions(const RootSyncSettings *s) { return s->directions; }
int mip_sync_get_contents(const RootSyncSettings *s) { return s->contents; }
int64_t mip_sync_get_interval(const RootSyncSettings *s) { return s->interval; }
