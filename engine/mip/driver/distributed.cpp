// distributed: the problem's MIP data before and after a distributed MIP run
// (see distributed.h).
#include "mip/driver/distributed.h"

#include "mip/driver/optimize.h"
#include "mip/node/offer.h"
#include "mip/presolve/road.h"
#include "mip/records/best_bound.h"
#include "mip/records/incumbent.h"
#include "mip/records/last_run.h"
#include "mip/records/node_log.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/records/solution_pool.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The accessors below reach the MIP object through this lookup. A null problem, a problem without
// MIP data and MIP data without an object all give null, which each caller turns into a no-op, a
// default value or an error status.
MipObject *object_of(const vrnlp *lp) { return lp && lp->mip ? lp->mip->mip_object : nullptr; }

}  // namespace

int mip_dist_final_status(const vrnlp *lp) {
  const MipObject *mip = object_of(lp);
  return mip ? mip->final_status : 0;
}

void mip_dist_store_final_status(vrnlp *lp, int status) {
  MipObject *mip = object_of(lp);
  // A status that is not final leaves the one stored earlier in place; it does not clear it.
  if (mip && mip_is_final_status(status)) mip->final_status = status;
}

bool mip_dist_has_mip_object(const vrnlp *lp) { return object_of(lp) != nullptr; }

void mip_dist_store_bound(vrnlp *lp, double best_bound) {
  MipObject *mip = object_of(lp);
  if (!mip) return;
  // The bound lives in two places: the best-bound record, which may be absent, and the run
  // summary, which is written either way.
  if (mip->best_bound) mip_set_best_bound(mip->best_bound, best_bound);
  mip->summary.final_bound = best_bound;
}

void mip_dist_store_counts(vrnlp *lp, double best_bound, int64_t nodes, int64_t iterations, int64_t nodes_left) {
  MipObject *mip = object_of(lp);
  if (!mip) return;
  mip_dist_store_bound(lp, best_bound);
  // Negative counts become 0, so nodes = -1 is stored as 0. The carried and other-iteration parts
  // are zeroed too, so that no figure of an earlier run stays beside the new ones.
  mip->counters[0] = nodes < 0 ? 0 : nodes;
  mip->summary.carried_nodes = 0;
  mip->counters[4] = iterations < 0 ? 0 : iterations;
  mip->counters[MIP_OTHER_ITERATIONS] = 0;
  mip->summary.carried_words[RUN_SUMMARY_CARRIED_ITERATIONS] = 0;
  mip->open_node_count = nodes_left < 0 ? 0 : nodes_left;
}

void mip_dist_print_summary(Environment *env, vrnlp *lp, const Stopwatch *summary, const Stopwatch *search,
                            int workers, double wait_seconds, double sync_seconds) {
  MipObject *mip = object_of(lp);
  if (!mip) return;
  // Only the worker count is put back after printing; the wait and sync times stay in the summary.
  const int32_t threads = mip->summary.worker_count;
  mip->summary.worker_count = workers;
  mip->summary.wait_time = wait_seconds;
  mip->summary.sync_time = sync_seconds;
  // Here the sync seconds come before the wait seconds, the reverse of this function's own
  // parameters.
  mip_print_run_summary(env, summary, search, workers, sync_seconds, wait_seconds);
  mip->summary.worker_count = threads;
}

int mip_dist_prepare(Environment *env, vrnlp *lp) {
  int st = 0;
  // With a pool capacity of 0 no pool is made and preparation goes on without one.
  if (!mip_problem_pool(lp, nullptr) && env->mip_params->solnpoolcapacity > 0) {
    SolutionPool *made = nullptr;
    if ((st = mip_create_working_pool(&made, env, lp, 1))) return st;
  }
  // Existing MIP data is kept; the reset runs only when the problem has none.
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) return st;
  return mip_prepare_mip_object(env, lp, 1, 1, nullptr);
}

bool mip_dist_has_starts(Environment *env, vrnlp *lp) { return mip_num_mip_starts(env, lp) > 0; }

int mip_dist_read_incumbent(Environment *env, vrnlp *lp, double *x) {
  MipObject *mip = object_of(lp);
  if (!mip || !mip->incumbent) return VRNERR_NO_INT_X;
  return mip_read_incumbent_x(env, mip->incumbent, x);
}

bool mip_dist_incumbent_has_values(const vrnlp *lp) {
  const MipObject *mip = object_of(lp);
  return mip && mip->incumbent && mip_incumbent_has_values(mip->incumbent);
}

int mip_dist_offer_incumbent(Environment *env, vrnlp *lp, const double *x, double objective) {
  MipObject *mip = object_of(lp);
  if (!mip) return VRNERR_NULL_POINTER;
  // Turns the objective into minimisation form: for a maximisation problem (objsen below 0) a
  // value of 50 is offered as -50.
  const double sense = lp->data->objsen < 0 ? -1.0 : 1.0;
  // This flag is not handed to the caller, so a 0 status alone does not tell whether x became the
  // incumbent.
  int accepted = 0;
  return mip_offer_incumbent(mip->incumbent, env, lp, lp, mip->working_pool, 0, sense * objective, 0, 0, 0, -1, 0, x,
                             0, 0, nullptr, 0, nullptr, nullptr, 0, 0, &accepted);
}

void mip_dist_read_counts(const vrnlp *lp, double *best_bound, int64_t *nodes, int64_t *iterations,
                          int64_t *nodes_left) {
  // All four outputs are written without a null test, so the caller must pass valid pointers even
  // when there is no MIP object.
  const MipObject *mip = object_of(lp);
  *best_bound = mip ? mip_best_objective_min(mip) : -1e75;
  *nodes = mip ? mip_run_node_count(mip) : 0;
  *iterations = mip ? mip_run_iteration_count(mip) : 0;
  *nodes_left = mip ? mip->open_node_count : 0;
}

int mip_dist_presolve(Environment *env, vrnlp *lp) { return pre_mip_presolve(env, lp, 0, nullptr); }

int mip_dist_create_search_record(Environment *env, vrnlp *lp) { return mip_create_search_record(env, lp); }
