// last_run: the frame of the queries on the last MIP optimization (see
// last_run.h).
#include "mip/records/last_run.h"

#include <algorithm>

#include "mip/records/best_bound.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/records/status.h"
#include "checks/checks.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

MipObject *mip_result_object(const vrnlp *lp) { return lp && lp->mip ? lp->mip->mip_object : nullptr; }

double mip_result_sense(const vrnlp *lp) { return lp->data->objsen < 0 ? -1.0 : 1.0; }

vrnlp *mip_result_problem(const vrnlp *lp) {
  vrnlp *r = const_cast<vrnlp *>(lp);
  if (!lp_resolve_fixed(const_cast<vrnlp *>(lp), &r) || !r) return nullptr;
  return r;
}

int mip_last_run_frame(Environment *env, vrnlp **lp_p) {
  vrnlp *lp = mip_result_problem(*lp_p);
  if (!lp) return VRNERR_NO_PROBLEM;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp_is_mip(lp)) return VRNERR_NOT_MIP;
  if (!mip_has_mip_solution(lp)) return VRNERR_NO_SOLN;
  *lp_p = lp;
  return 0;
}

namespace {

// "No bound yet": the value each record of the bound starts at.
constexpr double kNoBound = -1e75;

// The larger of two records of the bound, where a record still at its start
// value holds no bound: an objective that reaches past the engine's infinite
// value (a huge objective constant) gives real bounds below that value.
double larger_bound(double a, double b) {
  if (a == kNoBound) return b;
  if (b == kNoBound) return a;
  return std::max(a, b);
}

// A bound capped by the incumbent's objective: no bound lies above a point the
// search holds (where the objective reaches past the infinite value, the "no
// bound yet" value itself lies above the incumbent).
double capped_by_incumbent(const MipObject *mip, double bound) {
  if (!mip->incumbent || !mip_incumbent_exists(mip->incumbent, nullptr)) return bound;
  return std::min(bound, mip_incumbent_objective(mip->incumbent));
}

}  // namespace

double mip_best_objective_min(const MipObject *mip) {
  const double b = mip->best_bound ? mip_best_bound(mip->best_bound) : kNoBound;
  return capped_by_incumbent(mip, larger_bound(larger_bound(b, mip->summary.final_bound), mip->restart_bound));
}

int64_t mip_get_node_count(Environment *env, vrnlp *lp, int *status) {
  *status = mip_last_run_frame(env, &lp);
  if (*status) return 0;
  return mip_run_node_count(mip_result_object(lp));
}

int mip_get_best_objective(Environment *env, vrnlp *lp, double *objval) {
  vrnlp *r = mip_result_problem(lp);
  if (!r) return VRNERR_NO_PROBLEM;
  int st = lp_prepare_query(env, r);
  if (st) return st;
  if (!lp_is_mip(r)) return VRNERR_NO_SOLN;
  if (!mip_has_mip_solution(r)) {
    *objval = mip_result_sense(r) * -1e75;
    return 0;
  }
  *objval = mip_result_sense(r) * mip_reported_bound_min(r);
  return 0;
}

double mip_reported_bound_min(const vrnlp *r) {
  // A search that proved the problem infeasible (against its cutoff too) left
  // nothing open: no objective value is reachable, so the bound is the
  // infinite one on the far side, never the "no bound yet" of an unsolved MIP.
  if (r->solnstat == MIPST_INFEASIBLE) return 1e75;
  // One that proved it unbounded found values past every bound: whatever
  // incumbent it holds, the tracker's bound (closed at that incumbent when
  // the search stopped) proves nothing.
  if (r->solnstat == MIPST_UNBOUNDED) return -1e75;
  return mip_best_objective_min(mip_result_object(r));
}

namespace {
// The best bound as the problem's MIP data reaches it (the modeling-assistance
// check of the gap tolerances after a MIP solve).
[[maybe_unused]] const bool kBestObjectiveInstalled = [] {
  mip_analysis_services.best_objective = mip_get_best_objective;
  return true;
}();
}  // namespace
