// parallel_root: the parallel root (see parallel_root.h).
#include "mip/root/parallel_root.h"

#include <algorithm>
#include <cmath>
#include <atomic>

#include "mip/pools/cut_pool.h"
#include "lpopt/lpopt.h"
#include "mip/search/parallel.h"
#include "mip/node/callback_invoke.h"
#include "mip/records/best_bound.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/driver/optimize.h"
#include "mip/records/last_run.h"
#include "mip/root/root_sync.h"
#include "mip/records/search_record.h"
#include "mip/records/status.h"
#include "mip/records/threads.h"
#include "mip/subsolve/sub_order.h"
#include "mip/records/benders_services.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "mip/node/offer.h"

namespace {

std::atomic<RootStartHook> g_root_start_hook{nullptr};
std::atomic<RootPhaseHook> g_root_phase_hook{nullptr};

// The root team whose body runs on this thread: the master's environment,
// the team's thread context and the context the search had before the team
// (null env outside such a body).
struct RootTeamFrame {
  Environment *env;
  ThreadContext *team;
  ThreadContext *outer;
};
thread_local RootTeamFrame t_root_team{nullptr, nullptr, nullptr};

// The capacity of the hub's cut set.
constexpr int kHubCuts = 50;

bool is_error(int st) { return (st < 0 ? -st : st) >= 1000; }

void free_task(Environment *env, RootWorkerTask **task_p) {
  RootWorkerTask *t = *task_p;
  if (!t) return;
  if (t->env) {
    if (t->mip) mip_free_mip_object(t->env, &t->mip);
    if (t->problem) lp_free_problem(t->env, &t->problem);
    mip_free_root_sync_settings(t->env, &t->settings);
    env_free_child(env, &t->env);
  }
  mem_free(env->allocator, task_p);
}

// The cut families a worker could use: the switches at -1 (the first group)
// or below 1 (the second) are off.
constexpr int kFamiliesOffAtMinusOne[] = {VRN_PARAM_CLIQUES,   VRN_PARAM_COVERS,   VRN_PARAM_FLOWCOVERS,
                                          VRN_PARAM_FRACCUTS,  VRN_PARAM_GUBCOVERS, VRN_PARAM_IMPLBD,
                                          VRN_PARAM_MCFCUTS,   VRN_PARAM_LANDPCUTS, VRN_PARAM_MIRCUTS,
                                          VRN_PARAM_FLOWPATHS, VRN_PARAM_ZEROHALFCUTS};
constexpr int kFamiliesOffBelowOne[] = {VRN_PARAM_DISJCUTS, 2075, 2080, 2081};
// Every cut family a sub-MIP worker switches off.
constexpr int kSubMipFamilies[] = {VRN_PARAM_CLIQUES,      VRN_PARAM_COVERS,    VRN_PARAM_DISJCUTS,
                                   VRN_PARAM_FLOWCOVERS,   VRN_PARAM_FRACCUTS,  VRN_PARAM_GUBCOVERS,
                                   VRN_PARAM_IMPLBD,       VRN_PARAM_LOCALIMPLBD, 2075,
                                   VRN_PARAM_MCFCUTS,      VRN_PARAM_LANDPCUTS, VRN_PARAM_MIRCUTS,
                                   2081,                   VRN_PARAM_FLOWPATHS, 2080,
                                   VRN_PARAM_ZEROHALFCUTS, VRN_PARAM_BQPCUTS,   VRN_PARAM_RLTCUTS};

bool every_cut_family_off(Environment *env) {
  for (int p : kFamiliesOffAtMinusOne) {
    int32_t v = 0;
    if (prm_get_int(env, p, &v) == 0 && v != -1) return false;
  }
  for (int p : kFamiliesOffBelowOne) {
    int32_t v = 0;
    if (prm_get_int(env, p, &v) == 0 && v >= 1) return false;
  }
  return true;
}

// VRN_PARAM_REDUCE of a worker: 1 for the master's 3, unchanged for 0 and 1,
// else 0.
int worker_reduce(int master) { return master == 3 ? 1 : master == 0 || master == 1 ? master : 0; }

// The settings every worker's child environment (default parameters, its
// own channels) takes: the master's cutoffs, one thread, nothing printed, no
// solution pool, no parallel root of its own.
void quiet_worker_env(Environment *env, Environment *w) {
  const MipParams *M = env->mip_params;
  prm_set_double(w, VRN_PARAM_CUTLO, M->cutlo);
  prm_set_double(w, VRN_PARAM_CUTUP, M->cutup);
  prm_set_int(w, VRN_PARAM_THREADS, 1);
  prm_set_int(w, VRN_PARAM_SCRIND, 0);
  prm_set_int(w, VRN_PARAM_MIPDISPLAY, 0);
  prm_set_int(w, VRN_PARAM_SIMDISPLAY, 0);
  prm_set_int(w, VRN_PARAM_SOLNPOOLCAPACITY, 0);
  prm_set_int(w, VRN_PARAM_AUXROOTTHREADS, -1);
}

// A worker's own seed: the master's + 1 + the workers created before it.
void set_worker_seed(Environment *env, Environment *w, int created) {
  prm_set_int(w, VRN_PARAM_RANDOMSEED,
              static_cast<int32_t>((static_cast<int64_t>(env->lp_params->randomseed) + 1 + created) % 2100000000));
}

// A new task with its child environment (the settings above); null with
// *status on failure.
RootWorkerTask *new_task(Environment *env, int *status) {
  int st = 0;
  auto *t = static_cast<RootWorkerTask *>(mem_calloc(env->allocator, 1, sizeof(RootWorkerTask)));
  if (!t) st = VRNERR_NO_MEMORY;
  if (!st && !(t->env = env_create_child(env, 1, &st)) && !st) st = VRNERR_NO_MEMORY;
  if (!st) quiet_worker_env(env, t->env);
  if (st && t) free_task(env, &t);
  *status = st;
  return t;
}

// The task record with its hub, settings and clone of the working problem in
// the child environment t->env (made by the caller) and its own private copy
// of the master's MIP object.
int finish_task_setup(RootWorkerTask *t, vrnlp *working, MipObject *mip, RootSyncHub *hub) {
  int st = 0;
  t->hub = hub;
  t->settings = mip_create_root_sync_settings(t->env, &st);
  if (!st && !(t->problem = lp_clone_core(t->env, working, &st)) && !st) st = VRNERR_NO_MEMORY;
  // A scaled working problem's clone carries its factors, applied as they are
  // there: its data, points and bounds then mean what the master's do.
  if (!st && lp_is_scaled(working)) st = lp_copy_scale_factors(t->env, t->problem, working);
  // The clone's search branches by the user's priority order as the master's
  // does: the master's arrays of the order become the clone's order.
  if (!st) st = mip_copy_search_order(t->env, mip, t->env, t->problem, working->data->ncols, nullptr);
  if (!st && !(t->mip = mip_clone_mip_object(t->env, working, mip,
                                             MIP_CLONE_PRIVATE | MIP_CLONE_CUTS_OFF | MIP_CLONE_EMPTY_CLIQUES |
                                                 MIP_CLONE_EMPTY_IMPLICATIONS,
                                             &st)) &&
      !st)
    st = VRNERR_NO_MEMORY;
  if (!st) mip_incumbent_set_problem_link(t->mip->incumbent, nullptr, 1);
  return st;
}

std::atomic<SubMipSetupHook> g_submip_setup_hook{nullptr};

// The sub-MIP worker's task: a child environment one sub-MIP level down with
// every display off, the master's branching and node selection rules, every
// cut family off, traditional branch and cut, no pool and no presolve (the clone keeps
// the columns of the hub), its progress hook installed.
RootWorkerTask *make_submip_task(Environment *env, vrnlp *working, MipObject *mip, RootSyncHub *hub, int *status) {
  int st = 0;
  RootWorkerTask *t = new_task(env, &st);
  if (!st) {
    Environment *w = t->env;
    w->sub_mip_depth = env->sub_mip_depth + 1;
    prm_set_int(w, VRN_PARAM_REDUCE, worker_reduce(env->lp_params->reduce));
    for (int p : {VRN_PARAM_BARDISPLAY, VRN_PARAM_NETDISPLAY, VRN_PARAM_SIFTDISPLAY, 1043}) prm_set_int(w, p, 0);
    // The rules the master's search runs with, as its search record holds
    // them (the automatic choice and the emphasis resolved); its parameters
    // before the record exists.
    const MipSearchRecord *rec = working->mip ? working->mip->search : nullptr;
    prm_set_int(w, VRN_PARAM_VARSEL, rec ? rec->variable_select : env->mip_params->varsel);
    prm_set_int(w, VRN_PARAM_NODESEL, rec ? rec->node_select : env->mip_params->nodesel);
    prm_set_int(w, VRN_PARAM_PREIND, 0);
    prm_set_int(w, VRN_PARAM_MIPSEARCH, 1);
    prm_set_long(w, 2116, -1);
    prm_set_long(w, VRN_PARAM_STRONGITLIM, 1);
    prm_set_long(w, VRN_PARAM_CUTPASS, -1);
    for (int p : kSubMipFamilies) prm_set_int(w, p, -1);
    prm_set_double(w, 2158, 64);
    st = finish_task_setup(t, working, mip, hub);
  }
  if (!st) {
    // Incumbents and the best bound; the bound arrays stay the nested search's.
    mip_sync_set_contents(t->settings, ROOT_SYNC_INCUMBENTS | ROOT_SYNC_BEST_BOUND);
    t->last_objective = mip_incumbent_objective(mip->incumbent);
    t->last_bound = mip->best_bound ? mip_best_bound(mip->best_bound) : -1e75;
    t->thread_limit = env->mip_params->root_sync_thread_limit;
    st = env_set_mip_aux_callback(t->env, reinterpret_cast<CallbackFn>(mip_root_worker_progress), t);
  }
  if (!st) {
    const SubMipSetupHook hook = g_submip_setup_hook.load(std::memory_order_acquire);
    if (hook) hook(t);
  }
  if (st && t) free_task(env, &t);
  *status = st;
  return t;
}

// Whether the bound a clone solve left proves anything: not after a solve
// that failed or was aborted (the open nodes it lost or never processed are
// not in it).
bool bound_proven(const vrnlp *clone) {
  const int s = lp_get_stat(clone);
  return s != MIPST_FAIL_FEAS && s != MIPST_FAIL_INFEAS && s != MIPST_ABORT_FEAS && s != MIPST_ABORT_INFEAS;
}

// The last exchange of a worker whose clone solve ended: the clone's point
// (objective on the clone) and its final bound go to the worker's own MIP
// object, then to the hub.  A worker the master has stopped exchanges
// nothing: its solve ended wherever the stop met it.
int final_exchange(Environment *wenv, RootWorkerTask *t) {
  if (thr_team_chain_cancelled(wenv)) return ISTAT_THREAD_ABORT;
  vrnlp *clone = t->problem;
  const int n = clone->data->ncols;
  const double sense = clone->data->objsen < 0 ? -1.0 : 1.0;
  int st = 0;
  double *x = mem_alloc_n<double>(wenv, std::max(n, 1));
  if (!x) return VRNERR_NO_MEMORY;
  double z = 0;
  if (n > 0 && lp_get_x(wenv, clone, x, 0, n - 1) == 0 && lp_get_objval(wenv, clone, &z) == 0) {
    int accepted = 0;
    st = mip_offer_incumbent(t->mip->incumbent, wenv, nullptr, nullptr, nullptr, 0, sense * z, 0, 0, -1, -1, 0, x, 0,
                             0, nullptr, 0, nullptr, nullptr, 1, 0, &accepted);
  }
  mem_free(wenv->allocator, &x);
  double b = -1e75;
  if (!st && !t->zero_objective && t->mip->best_bound && bound_proven(clone) &&
      mip_get_best_objective(wenv, clone, &b) == 0 &&
      std::fabs(b) < 1e74 && sense * b > mip_best_bound(t->mip->best_bound))
    mip_set_best_bound(t->mip->best_bound, sense * b);
  if (!st) st = mip_root_sync(wenv, t->hub, t->mip, nullptr, nullptr, t->settings, nullptr);
  return st;
}

// Starts the task's body on `threads` idle threads (or the test hook's
// answer); false when it did not start (the task is then freed).
bool start_task(Environment *env, TaskFn body, RootWorkerTask **task_p, int threads) {
  RootWorkerTask *t = *task_p;
  const RootStartHook hook = g_root_start_hook.load(std::memory_order_acquire);
  int rc = hook ? hook(threads) : 0;
  if (!rc) rc = thr_start_task(env, body, t->env, t, threads, 0, 0, &t->team);
  if (rc) free_task(env, task_p);
  return rc == 0;
}

// The feasibility worker's task: its child environment (display off, no pool,
// primal start, no cuts, its own seed), its clone of the working problem and
// its own copy of the master's MIP object.
RootWorkerTask *make_feasibility_task(Environment *env, vrnlp *working, MipObject *mip, RootSyncHub *hub,
                                      int created, int *status) {
  int st = 0;
  RootWorkerTask *t = new_task(env, &st);
  if (!st) {
    Environment *w = t->env;
    set_worker_seed(env, w, created);
    prm_set_int(w, VRN_PARAM_REDUCE, env->lp_params->reduce);
    prm_set_int(w, VRN_PARAM_STARTALG, 1);
    prm_set_long(w, VRN_PARAM_CUTPASS, -1);
    t->stop_after_first = 1;
    t->zero_objective = 1;
    st = finish_task_setup(t, working, mip, hub);
  }
  if (st && t) free_task(env, &t);
  *status = st;
  return t;
}

// The master's settings a cut-loop worker copies: every cut family, the cut
// limits and rounds, probing, the heuristic frequency and the hidden
// settings of the root cut loop.
constexpr int kCutLoopCopied[] = {
    VRN_PARAM_CLIQUES,   VRN_PARAM_COVERS,     VRN_PARAM_BQPCUTS,    VRN_PARAM_RLTCUTS,      VRN_PARAM_DISJCUTS,
    VRN_PARAM_FLOWCOVERS, VRN_PARAM_FRACCUTS,  VRN_PARAM_GUBCOVERS,  VRN_PARAM_IMPLBD,       VRN_PARAM_LOCALIMPLBD,
    VRN_PARAM_LANDPCUTS, VRN_PARAM_MCFCUTS,    VRN_PARAM_MIRCUTS,    VRN_PARAM_FLOWPATHS,    VRN_PARAM_ZEROHALFCUTS,
    2075,                2080,                 2081,                 VRN_PARAM_AGGCUTLIM,    VRN_PARAM_CUTPASS,
    VRN_PARAM_CUTSFACTOR, VRN_PARAM_EACHCUTLIM, VRN_PARAM_FRACCAND,  VRN_PARAM_FRACPASS,     VRN_PARAM_PROBE,
    VRN_PARAM_HEURFREQ,  VRN_PARAM_VARSEL,     VRN_PARAM_NODESEL,    2082,                   2083,
    2084,                2091,                 2095,                 2112,                   2124,
    2125,                2131,                 2132,                 2135,                   2141,
    2178};

// The cut-loop worker's task: a child environment with the master's cut
// settings, its own seed, the optimal-face search and the basis purge of the
// cut loop on when the master leaves them to the default, no presolve (the
// clone keeps the columns of the hub) and no search beyond the root.
RootWorkerTask *make_cutloop_task(Environment *env, vrnlp *working, MipObject *mip, RootSyncHub *hub, int created,
                                  int *status) {
  int st = 0;
  RootWorkerTask *t = new_task(env, &st);
  if (!st) {
    Environment *w = t->env;
    set_worker_seed(env, w, created);
    prm_set_int(w, VRN_PARAM_REDUCE, worker_reduce(env->lp_params->reduce));
    for (int p : kCutLoopCopied) prm_copy_value(w, env, p);
    for (int p : {2132, 2141}) {
      int32_t v = 0;
      if (prm_get_int(w, p, &v) == 0 && v == 0) prm_set_int(w, p, 2);
    }
    prm_set_int(w, VRN_PARAM_PREIND, 0);
    prm_set_long(w, VRN_PARAM_NODELIM, 1);
    st = finish_task_setup(t, working, mip, hub);
  }
  if (!st) {
    // Everything, cuts included, after each of its rounds.  It hands over as
    // many cuts as the master's pool holds, and at least a hub cut set's
    // worth (the master's pool is still empty before its first round).
    mip_sync_set_supplier(t->settings, 1);
    mip_sync_set_contents(t->settings, ROOT_SYNC_INCUMBENTS | ROOT_SYNC_BOUNDS | ROOT_SYNC_BEST_BOUND |
                                           ROOT_SYNC_LP_STATS | ROOT_SYNC_CUTS);
    mip_sync_set_cut_quota(t->settings, std::max(cut_pool_live_count(mip->transformed_cuts), kHubCuts));
  }
  if (st && t) free_task(env, &t);
  *status = st;
  return t;
}

// The cut-loop worker whose body runs on this thread (its own search runs in
// its environment); null elsewhere.
thread_local RootWorkerTask *t_cutloop_task = nullptr;

// True when the worker's search runs over the hub's columns (its cuts, bounds
// and points mean the same there).
bool over_hub_columns(const MipObject *m, const RootSyncHub *hub) {
  const MipObject *h = hub->mip;
  return m && m->incumbent && m->best_bound && m->slack_base == h->slack_base &&
         mip_incumbent_column_count(m->incumbent) == mip_incumbent_column_count(h->incumbent);
}

// Everything the team body of mip_run_parallel_root needs.
struct ParallelRootArgs {
  vrnlp *calling;
  vrnlp *working;
  MipObject *mip;
  RootBody body;
  void *data;
  ThreadContext *outer;   // the search's thread context before the team
  int ran;   // 1 once the body has run
};

int parallel_root_body(Environment *env, OptimizerJob *job) {
  auto *a = static_cast<ParallelRootArgs *>(job->data);
  ThreadTeam *team = thr_get_current_team(env->thread_context);
  ParallelRootRecord *record = nullptr;
  // A worker that cannot be set up or started leaves the master alone.
  mip_start_root_workers(env, team, a->calling, a->working, a->mip, 1, &record);
  // While the cut loop runs, the master meets the hub at most once per
  // interval of its own ticks.
  if (record) mip_sync_set_interval(record->settings, 100000000);
  // The root's work: the cut loop, then (aside from the team) what follows
  // up to the branching, the workers beside it throughout.
  const RootTeamFrame saved = t_root_team;
  t_root_team = RootTeamFrame{env, env->thread_context, a->outer};
  const int st = a->body(env, record, a->data);
  t_root_team = saved;
  a->ran = 1;
  const int finish = mip_finish_root_workers(env, a->working, a->mip, &record);
  return st ? st : finish;
}

// The threads of the team the calling task holds: itself and every member
// that is not idle (the tasks it started); 0 without a team.
int held_threads(const ThreadTeam *team) { return team ? thr_team_size(team) - thr_idle_count(team) : 0; }

// The search record of the working problem's search, or null.
MipSearchRecord *search_record_of(vrnlp *working) { return working && working->mip ? working->mip->search : nullptr; }

// Starts a worker on `threads` threads; once it runs, the record holds it in
// `slot`, counts it, and its threads are no longer the search's nor among the
// auxiliary threads left (`left`).
void launch_worker(Environment *env, TaskFn body, RootWorkerTask *t, int threads, RootWorkerTask **slot,
                   ParallelRootRecord *r, int *left, MipSearchRecord *search) {
  if (!start_task(env, body, &t, threads)) return;
  *slot = t;
  r->created += 1;
  *left -= threads;
  if (search) search->mip_threads = std::max(search->mip_threads - threads, 1);
}

// The threads of the sub-MIP worker with n auxiliary threads left: one under
// memory emphasis or on a model above 100000 nonzeros (or of unknown size),
// else n, but at most four above 10000 nonzeros; never more than the
// search's thread count.
int submip_threads(int n, int memory_emphasis, int64_t nonzeros, bool nonzeros_known, int search_threads) {
  int k = 1;
  if (memory_emphasis == 0 && nonzeros_known && nonzeros <= 100000) k = nonzeros > 10000 ? std::min(n, 4) : n;
  return std::max(1, std::min(k, search_threads));
}

// The master's exchange with every result due, the cut-loop worker's last
// cuts whatever the two bounds: after its cut loop and when the workers stop.
int master_last_exchange(Environment *env, vrnlp *working, MipObject *mip, ParallelRootRecord *r) {
  mip_sync_set_interval(r->settings, 0);
  if (r->cutloop) mip_sync_set_contents(r->settings, mip_sync_get_contents(r->settings) | ROOT_SYNC_CUTS);
  return mip_root_sync(env, r->hub, mip, working, nullptr, r->settings, r->calling);
}

}  // namespace


int mip_start_root_workers(Environment *env, ThreadTeam *team, vrnlp *calling, vrnlp *working, MipObject *mip,
                           int cuts_expected, ParallelRootRecord **record) {
  *record = nullptr;
  if (!team || !env->thread_context || !mip || !working) return 0;
  const MipParams *M = env->mip_params;
  // 1, 2. No workers beside an auxiliary relaxation, an incumbent callback or
  // a mask that forbids them (bit 4 the feasibility worker, 2 the sub-MIP
  // worker; 0 allows every worker).  Quadratic constraints count as such a
  // relaxation whether the node LP carries them in its node QCP or is the QCP
  // itself: the points the workers send are not checked on the cones at the
  // hub, so a worker beside them could hand the master an infeasible incumbent.
  const vrnlp *node_lp = working->relaxation_lp;
  if (working->node_qcp || working->indef_qp || M->callbacks.incumbent) return 0;
  if (lp_is_qcp(working) || (node_lp && (node_lp->node_qcp || node_lp->indef_qp || lp_is_qcp(node_lp)))) return 0;
  // A worker's clone carries the working problem's lazy constraints, and its
  // own search enforces them.  Those of a calling problem that presolve
  // reduced live only in the master's cut sets, and a lazy callback stays
  // with the master's environment: a worker would not see them and its
  // points could violate them, so none starts beside them.
  if ((calling && calling != working && cut_num_lazy_constraints(calling) > 0) || M->callbacks.lazy) return 0;
  // The workers use threads the calling task does not hold: it must run alone
  // on its team (every member not idle works for it).
  if (held_threads(team) != 1) return 0;
  const int mask = M->root_worker_mask;
  if (mask < 0) return 0;
  const bool allow_feasibility = mask == 0 || (mask & 4);
  const bool allow_submip = mask == 0 || (mask & 2);
  const bool allow_cutloop = mask == 0 || (mask & 8);
  if (!allow_feasibility && !allow_submip && !allow_cutloop) return 0;
  // 3. The threads: from the team size and the parameters, never from a
  // momentary idle count (the team was made for this root).
  const int team_threads = thr_team_size(team);
  int n = mip_aux_root_thread_count(env, working, M->subalg, 0);
  n = std::min(n, team_threads - 1);
  if (n < 1 || !cuts_expected) return 0;
  const bool dual_reductions = env->lp_params->reduce == 2 || env->lp_params->reduce == 3;
  if (M->heurfreq < 0 || !dual_reductions) return 0;
  // None of the three workers runs on a Benders master.
  if (mip_is_benders_master(working)) return 0;
  // 4. The record, the hub and the master's settings.
  int st = 0;
  auto *r = static_cast<ParallelRootRecord *>(mem_calloc(env->allocator, 1, sizeof(ParallelRootRecord)));
  if (!r) return VRNERR_NO_MEMORY;
  // The search's thread count and parallel mode, put back when the workers
  // stop; meanwhile each started worker's thread is taken off the count.
  MipSearchRecord *search = search_record_of(working);
  int pm = 1;
  prm_get_int(env, PAR_PARAM_PARALLELMODE, &pm);
  r->threads = search ? search->mip_threads : team_threads;
  r->parallel_mode = search ? search->parallel_mode : pm;
  r->calling = calling;
  r->hub = mip_create_root_sync_hub(env, working, team, mip, &st);
  if (!st) r->settings = mip_create_root_sync_settings(env, &st);
  if (!st) mip_sync_set_receiver(r->settings, 1);
  // 5. The feasibility worker, without an incumbent (it needs a second
  // thread when the sub-MIP worker may start too).
  if (!st && allow_feasibility && M->feasibility_submip_switch >= 0 && n >= (allow_submip ? 2 : 1) &&
      !mip_incumbent_exists(mip->incumbent, nullptr)) {
    RootWorkerTask *t = make_feasibility_task(env, working, mip, r->hub, r->created, &st);
    if (!st) launch_worker(env, mip_root_feasibility_worker, t, 1, &r->feasibility, r, &n, search);
  }
  // 6. The cut-loop worker, on a model of at most 100000 nonzeros (200000
  // after a restart) without memory emphasis, when some cut family is on (it
  // needs a second thread when the sub-MIP worker may start too).
  int32_t memory_emphasis = 0;
  prm_get_int(env, VRN_PARAM_MEMORYEMPHASIS, &memory_emphasis);
  int nnz_status = 0;
  const int64_t nonzeros = lp_get_numnz(env, working, &nnz_status);
  const int64_t nonzero_limit = mip->summary.restart_count >= 1 ? 200000 : 100000;
  if (!st && allow_cutloop && memory_emphasis == 0 && n >= (allow_submip ? 2 : 1) && !nnz_status &&
      nonzeros <= nonzero_limit && M->cutpass >= 0 && !every_cut_family_off(env)) {
    RootWorkerTask *t = make_cutloop_task(env, working, mip, r->hub, r->created, &st);
    if (!st) launch_worker(env, mip_root_cutloop_worker, t, 1, &r->cutloop, r, &n, search);
  }
  // 7. The sub-MIP worker, when some cut family is on (its race is with the
  // master's cut loop), on the threads left: its search's workers and its
  // root's strong-branching trials run on them.
  if (!st && allow_submip && n >= 1 && M->cutpass >= 0 && !every_cut_family_off(env)) {
    RootWorkerTask *t = make_submip_task(env, working, mip, r->hub, &st);
    const int threads = submip_threads(n, memory_emphasis, nonzeros, !nnz_status,
                                       search ? search->mip_threads : team_threads);
    if (!st) launch_worker(env, mip_root_submip_worker, t, threads, &r->submip, r, &n, search);
  }
  // A worker that cannot be set up or started leaves the master alone.
  if (st || r->created == 0) {
    mip_finish_root_workers(env, working, mip, &r);
    return st;
  }
  *record = r;
  return 0;
}

int mip_finish_root_workers(Environment *env, vrnlp *working, MipObject *mip, ParallelRootRecord **record) {
  if (!record || !*record) return 0;
  ParallelRootRecord *r = *record;
  if (const RootPhaseHook hook = g_root_phase_hook.load(std::memory_order_acquire)) hook(1, env, working, mip, r);
  int st = 0;
  // The search's thread count and parallel mode as they were at the start.
  if (MipSearchRecord *search = search_record_of(working)) {
    search->mip_threads = r->threads;
    search->parallel_mode = r->parallel_mode;
  }
  // Every worker is told to abort at once, at the master's deterministic
  // point: a worker's exchange that came earlier in tick order is in the
  // hub, a later one is refused.  Then the master takes the hub's results
  // (the sub-MIP worker's, then the feasibility worker's: one exchange holds
  // both) and the workers' threads come back.
  ThreadTeam *teams[3];
  int count = 0;
  for (RootWorkerTask *t : {r->submip, r->feasibility, r->cutloop})
    if (t && t->team) teams[count++] = t->team;
  if (count > 0) thr_cancel_tasks(env, count, teams);
  if (r->submip || r->feasibility || r->cutloop) st = master_last_exchange(env, working, mip, r);
  // The join would lift the master's ticks to those a worker reached when it
  // saw the abort, which depend on timing: the master keeps its own.
  WorkCounter *own = env_counter(env);
  const uint64_t before = thr_count_load(own);
  for (int k = 0; k < count; ++k) thr_wait_tasks(env, teams[k]);
  if (count > 0) thr_count_store(own, before + 2);
  for (RootWorkerTask *t : {r->submip, r->feasibility, r->cutloop})
    if (t) t->team = nullptr;
  // The clean-up is no work of the search.
  WorkCounter *saved = env->counters->current;
  env->counters->current = clk_get_default_counter();
  free_task(env, &r->submip);
  free_task(env, &r->feasibility);
  free_task(env, &r->cutloop);
  mip_free_root_sync_settings(env, &r->settings);
  mip_free_root_sync_hub(env, &r->hub);
  env->counters->current = saved;
  mem_free(env->allocator, record);
  return st;
}

int mip_root_sync_workers(Environment *env, vrnlp *working, MipObject *mip, ParallelRootRecord *record) {
  if (!record) return 0;
  // A cut-loop worker's own view: its search's MIP object meets the hub as
  // the task's supplier (no problem: the hub's points fit its columns).
  if (record->worker) return mip_root_sync(env, record->hub, mip, nullptr, nullptr, record->settings, nullptr);
  return mip_root_sync(env, record->hub, mip, working, nullptr, record->settings, record->calling);
}

int mip_root_cut_loop_done(Environment *env, vrnlp *working, MipObject *mip, ParallelRootRecord *record,
                           int status) {
  if (!record || is_error(status)) return status;
  // A cut-loop worker's own search supplies what its last round left.
  if (record->worker) {
    const int st = mip_root_sync_workers(env, working, mip, record);
    return status ? status : st;
  }
  const int st = master_last_exchange(env, working, mip, record);
  if (const RootPhaseHook hook = g_root_phase_hook.load(std::memory_order_acquire)) hook(0, env, working, mip, record);
  return status ? status : st;
}

RootTeamAside::RootTeamAside(Environment *env) : env_(env), team_(nullptr) {
  const RootTeamFrame &f = t_root_team;
  if (!env || f.env != env || env->thread_context != f.team) return;
  team_ = f.team;
  env->thread_context = f.outer;
}

RootTeamAside::~RootTeamAside() {
  if (team_) env_->thread_context = team_;
}

int mip_root_cutloop_worker(Environment *wenv, void *data) {
  auto *t = static_cast<RootWorkerTask *>(data);
  // The root of the clone; its cut loop meets the hub (mip_run_parallel_root
  // knows the task by this thread's mark).
  t_cutloop_task = t;
  int st = mip_optimize(wenv, t->problem, nullptr, nullptr);
  t_cutloop_task = nullptr;
  // The incumbent its root heuristics found after the cut loop and its final
  // bound; the cuts in the hub stay as the last round left them.
  // A worker the master has stopped exchanges nothing more; a solve that
  // failed or was aborted hands over its incumbent but not its bound.
  MipObject *m = t->problem->mip ? t->problem->mip->mip_object : nullptr;
  if (!is_error(st) && !thr_team_chain_cancelled(wenv) && over_hub_columns(m, t->hub)) {
    const int contents = mip_sync_get_contents(t->settings);
    mip_sync_set_contents(t->settings,
                          ROOT_SYNC_INCUMBENTS | (bound_proven(t->problem) ? ROOT_SYNC_BEST_BOUND : 0));
    st = mip_root_sync(wenv, t->hub, m, nullptr, nullptr, t->settings, nullptr);
    mip_sync_set_contents(t->settings, contents);
  }
  t->status = st;
  return 0;
}

int mip_root_feasibility_worker(Environment *wenv, void *data) {
  auto *t = static_cast<RootWorkerTask *>(data);
  vrnlp *clone = t->problem;
  const int n = clone->data->ncols;
  int st = 0;
  // 1. Any integer-feasible point: no objective, no cutoffs.
  if (t->zero_objective) {
    mip_sync_set_contents(t->settings, ROOT_SYNC_INCUMBENTS);
    mip_sync_set_force_incumbents(t->settings, -1);
    int *ind = mem_alloc_n<int>(wenv, std::max(n, 1));
    double *zero = mem_alloc_n<double>(wenv, std::max(n, 1));
    if (!ind || !zero) st = VRNERR_NO_MEMORY;
    for (int j = 0; !st && j < n; ++j) {
      ind[j] = j;
      zero[j] = 0;
    }
    if (!st) st = lp_chg_obj(wenv, clone, n, ind, zero);
    mem_free(wenv->allocator, &ind);
    mem_free(wenv->allocator, &zero);
    prm_set_double(wenv, VRN_PARAM_CUTLO, -1e75);
    prm_set_double(wenv, VRN_PARAM_CUTUP, 1e75);
  }
  // 2. One solve up to the first solution.
  if (!st) {
    prm_set_long(wenv, VRN_PARAM_INTSOLLIM, 1);
    st = mip_optimize(wenv, clone, nullptr, nullptr);
  }
  // 3. Its point to the hub (the objective taken there).
  if (!is_error(st)) st = final_exchange(wenv, t);
  t->status = st;
  return 0;
}

int mip_root_submip_worker(Environment *wenv, void *data) {
  auto *t = static_cast<RootWorkerTask *>(data);
  // Its search's thread count, from the size of the team it was started on
  // (never from a momentary idle count), at most its limit: the search's
  // workers run on that team (mip_search_thread_count asks here), and so do
  // the strong-branching trials of its root.
  const int team = thr_get_team_thread_count(wenv);
  wenv->mip_params->mip_threads = std::min(std::max(team, 1), std::max(t->thread_limit, 1));
  t->search_team = thr_get_current_team(wenv->thread_context);
  mip_set_submip_search_allowance(wenv, t->thread_limit);
  int st = mip_optimize(wenv, t->problem, nullptr, nullptr);
  mip_set_submip_search_allowance(nullptr, 0);
  if (!is_error(st)) st = final_exchange(wenv, t);
  t->status = st;
  return 0;
}


namespace {

// The exchange decision and the exchange of mip_root_worker_progress.
int submip_progress(Environment *wenv, RootWorkerTask *t, MipCallbackData *d) {
  MipObject *m = d->mip;
  // Only a search over the hub's columns exchanges.
  if (!over_hub_columns(m, t->hub)) return 0;
  const double z = mip_incumbent_objective(m->incumbent);
  const double b = std::max(m->root_proven_bound, mip_best_bound(m->best_bound));
  if (!(z < t->last_objective - 1e-10 || b > t->last_bound + 0.1 * (z - b) + 1e-10)) return 0;
  const int st = mip_root_sync(wenv, t->hub, m, d->problem, nullptr, t->settings, nullptr);
  if (!st) {
    t->last_objective = mip_incumbent_objective(m->incumbent);
    t->last_bound = std::max(m->root_proven_bound, mip_best_bound(m->best_bound));
  }
  return st;
}

}  // namespace

int mip_root_worker_progress(Environment *wenv, void *callback_data, int wherefrom, void *task) {
  if (wherefrom != VRN_CALLBACK_MIP || !callback_data || !task) return 0;
  auto *t = static_cast<RootWorkerTask *>(task);
  auto *d = static_cast<MipCallbackData *>(callback_data);
  // The worker's own environment: its search runs on this thread alone.
  if (wenv == t->env || !t->search_team) return submip_progress(wenv, t, d);
  // A worker of its parallel search (a clone environment): the workers share
  // the values last sent, and take turns in the order of their work counts.
  // A lock refused (the search is being stopped) skips the exchange.
  if (thr_lock_team(wenv, t->search_team) != 0) return 0;
  const int st = submip_progress(wenv, t, d);
  thr_unlock_team(wenv, t->search_team);
  return st;
}

int mip_run_parallel_root(Environment *env, vrnlp *calling, vrnlp *working, MipObject *mip, int cuts_expected,
                          RootBody body, void *data) {
  // The root cut loop of a cut-loop worker's own search: it meets the hub
  // after every round and once more at its end.
  RootWorkerTask *self = t_cutloop_task;
  if (self && self->env == env) {
    if (!over_hub_columns(mip, self->hub)) return body(env, nullptr, data);
    ParallelRootRecord view{};
    view.calling = calling;
    view.hub = self->hub;
    view.settings = self->settings;
    view.worker = self;
    return body(env, &view, data);
  }
  int mode = -1;
  int n = cuts_expected ? mip_search_thread_count(env, working, &mode) : 1;
  // Auxiliary root threads asked for explicitly make a team of their own for
  // the outermost search.
  const int aux = env->mip_params->auxrootthreads;
  if (cuts_expected && aux > 0 && n < 1 + aux && !env->parent && !env->thread_context &&
      !env->mip_params->callbacks.incumbent) {
    int32_t pm = 0;
    prm_get_int(env, PAR_PARAM_PARALLELMODE, &pm);
    n = 1 + aux;
    mode = pm == -1 ? -1 : 1;
  }
  if (n < 2) return body(env, nullptr, data);
  ParallelRootArgs args{calling, working, mip, body, data, env->thread_context, 0};
  OptimizerJob job{nullptr, 0, &args};
  const int st = thr_run_on_new_team(env, &job, parallel_root_body, n, mode != -1);
  // A team that could not be made: the root runs alone.
  if (!args.ran) return body(env, nullptr, data);
  return st;
}

void mip_set_root_start_hook(RootStartHook hook) { g_root_start_hook.store(hook, std::memory_order_release); }

void mip_set_submip_setup_hook(SubMipSetupHook hook) { g_submip_setup_hook.store(hook, std::memory_order_release); }
void mip_set_root_phase_hook(RootPhaseHook hook) { g_root_phase_hook.store(hook, std::memory_order_release); }
