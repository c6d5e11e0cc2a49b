// presolved_values: the crush and uncrush of primal values between a
// mixed-integer problem and its presolved problem (see presolved_values.h).
#include "mip/node/presolved_values.h"

#include <cmath>
#include <cstring>

#include "mip/records/solution_check.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

int post_build_crush_map_mip(Environment *env, vrnlp *lp, int *crush) {
  if (!lp || !lp->presolve) return VRNERR_PRESLV_NO_PROB;
  const int *linear = nullptr;
  int st = post_get_index_maps(env, lp, &linear, nullptr);
  if (st) return st;
  const PresolveRecord *rec = lp->presolve;
  const int I = rec->orig_struct_cols, W = rec->orig_cols;
  // The record's own reductions give the codes of the structural columns;
  // every column presolve added is not carried over linearly.
  for (int j = 0; j < W; ++j) crush[j] = j < I ? linear[j] : -5;
  clk_charge(env_counter(env), static_cast<uint64_t>(W));
  return 0;
}

int post_crush_x_mip(Environment *env, vrnlp *lp, const double *x, double *prex) {
  if (!lp || !lp->presolve || !lp->presolve->reduced) return VRNERR_PRESLV_NO_PROB;
  return post_crush_x(env, lp, x, prex);
}

int post_uncrush_x_mip(Environment *env, vrnlp *lp, double *x, const double *prex, int length) {
  if (!lp || !lp->presolve) return VRNERR_PRESLV_NO_PROB;
  return post_uncrush_x(env, lp, x, prex, length);
}

int post_uncrush_checked_mip(Environment *env, vrnlp *lp, const double *prex, double *x, int *fits, double *z) {
  *fits = 0;
  int st = post_uncrush_x_mip(env, lp, x, prex, lp->data->ncols);
  if (st) return st;
  const ProblemData *d = lp->data;
  st = brn_check_solution_feasible(env, lp, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                   d->gconstrs, x, fits);
  if (!st && z) *z = lp->presolve->obj_sense * pre_compute_objective_value(lp, x, env_counter(env));
  return st;
}

int post_uncrush_rounded_mip(Environment *env, vrnlp *lp, const double *prex, double *x, int *fits, double *z) {
  *fits = 0;
  const vrnlp *red = lp && lp->presolve ? lp->presolve->reduced : nullptr;
  if (!red || !red->data || !prex) return VRNERR_PRESLV_NO_PROB;
  const int rn = red->data->ncols;
  const char *ctype = red->data->ctype;
  if (!ctype) return 0;
  double *rounded = mem_alloc_n<double>(env, rn > 0 ? rn : 1);
  if (!rounded) return VRNERR_NO_MEMORY;
  std::memcpy(rounded, prex, sizeof(double) * static_cast<size_t>(rn));
  const double e = env->mip_params->epint;
  int moved = 0;
  for (int k = 0; k < rn; ++k) {
    const char c = ctype[k];
    if (c != 'B' && c != 'I' && c != 'N') continue;
    const double r = std::round(rounded[k]);
    if (r != rounded[k] && std::fabs(rounded[k] - r) <= e) {
      rounded[k] = r;
      ++moved;
    }
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(rn));
  // Nothing to round: the point is the one already refused.
  int st = moved ? post_uncrush_checked_mip(env, lp, rounded, x, fits, z) : 0;
  mem_free(env->allocator, &rounded);
  return st;
}
