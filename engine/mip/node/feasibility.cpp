// feasibility: the re-offer of a solution of the original problem (see
// feasibility.h).
#include "mip/node/feasibility.h"

#include <algorithm>
#include <cmath>

#include "mip/records/incumbent.h"
#include "problem/problem.h"
#include "mip/records/object.h"
#include "mip/node/presolved_values.h"
#include "mip/records/solution_check.h"
#include "mip/node/lazy.h"
#include "presolve/presolve.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"
#include "mip/node/offer.h"

int brn_reoffer_solution(Environment *env, vrnlp *original, vrnlp *lp, int source, int detail, void *record,
                         double objective, int64_t word_a, int64_t word_b, const double *x, int thread) {
  MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
  IncumbentHolder *h = mip ? mip->incumbent : nullptr;
  if (!h) return 0;
  const ProblemData *d = lp->data;
  bool verified = false, rejected = false, lost = false;
  int st = 0;
  double *crushed = nullptr;
  double value = objective;
  // A point of a quadratically constrained problem is offered only when it
  // meets the presolved problem's rows and cones, checked here (the added
  // columns of its cone form and disaggregation take their values in the
  // crush); when the offer would have to check more, only its objective is.
  const bool cones = lp_is_qcp(original) || lp_is_qcp(lp);
  {
    crushed = static_cast<double *>(mem_alloc_array(env, std::max(d->ncols, 1), sizeof(double)));
    if (!crushed) {
      st = VRNERR_NO_MEMORY;
    } else if (lp_has_presolve_data(original)) {
      st = post_crush_x(env, original, x, crushed);
      // A point the crush cannot carry into the cone form is not offered.
      if (cones && st && st != VRNERR_NO_MEMORY) st = 0, lost = true;
    } else {
      for (int j = 0; j < d->ncols; ++j) crushed[j] = x[j];
    }
    const bool elsewhere =
        cones ? cut_solution_check_beyond_cones(env, original, lp) : cut_solution_check_required(env, original, lp);
    if (!st && !lost && !elsewhere) {
      int feasible = 0;
      st = brn_check_solution_feasible(env, lp, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                       d->gconstrs, crushed, &feasible);
      if (!st && feasible && cones) feasible = qc_point_satisfies_cones(env, lp, crushed);
      if (!st && feasible) {
        verified = true;
        value = d->objsen * pre_compute_objective_value(lp, crushed, env_counter(env));
        const double scale = std::max({std::fabs(value), std::fabs(objective), 1.0});
        if (value - objective > 1e-8 * scale) rejected = true;
      } else if (!st) {
        rejected = true;
      }
    }
    // The crushed point stands for x only when it comes back as a point of
    // the original with the value offered: a column presolve fixed where only
    // better points remain (a root reduced-cost fixing) takes its fixed value
    // back, and the point would be a solution nobody has, its value perhaps
    // better than any.  Such a point is not offered; its objective is.
    if (!st && !lost && lp_has_presolve_data(original)) {
      double *back = static_cast<double *>(mem_alloc_array(env, std::max(original->data->ncols, 1), sizeof(double)));
      int fits = 0;
      double zb = 0;
      st = back ? post_uncrush_checked_mip(env, original, crushed, back, &fits, &zb) : VRNERR_NO_MEMORY;
      mem_free(env->allocator, &back);
      const double offered = verified ? value : objective;
      if (!st && (!fits || std::fabs(zb - offered) > 1e-6 * std::max({std::fabs(zb), std::fabs(offered), 1.0})))
        lost = true;
    }
    if (!st && !lost && (verified || !cones)) {
      const int64_t saved = mip_incumbent_update_count(h);
      int accepted = 0;
      mip_offer_incumbent(h, env, original, lp, mip->working_pool, 0, verified ? value : objective, source, detail,
                          word_a, word_b, thread, crushed, 0, 0, nullptr, 0, nullptr,
                          static_cast<const WarmStart *>(record), 0, !verified || rejected ? 1 : 0, &accepted);
      mip_set_incumbent_update_count(h, saved);
      if (!accepted && verified && !rejected) mip_insert_history_solution(h, crushed, 0, env_counter(env), value);
      if (!verified) rejected = true;
    }
  }
  if (st || rejected || lost || (cones && !verified)) mip_record_objective_incumbent(env, lp, mip, 0, objective);
  mem_free(env->allocator, &crushed);
  return st;
}
