// sep_objective_disjunction: objective-disjunction cuts.
//
// For a binary x_l fractional at the LP point, strong branching gives lower
// bounds z* + d0 and z* + d1 (minimisation form) on every solution with
// x_l = 0 and with x_l = 1.  Since x_l is 0 or 1,
//   sigma c.x  >=  z* - offset + d0 + (d1 - d0) x_l
// holds for every integer solution (offset: the objective constant that the
// node value includes and c.x does not), and it is violated at the LP point
// when the interpolated degradation (d1 - d0) x*_l + d0 is positive.  A
// branch proved infeasible fixes x_l to the other value in the global bounds.
//
// The degradations come from the LP of the node; they bound the solutions of
// the whole problem only when the node's bounds are the global ones, so the
// separator works at nodes whose LP bounds are the MIP object's bounds (the
// root) and leaves other nodes alone.  Strong branching is run on at most
// twice VRN_PARAM_STRONGCANDLIM fractional binaries, the most fractional.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "mip/cuts/cuts.h"
#include "mip/pools/cut_pool.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/branch/strong.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// 1 when every column bound of the node LP is the MIP object's global bound.
bool at_global_bounds(const vrnlp *node_lp, const MipObject *mip, int n) {
  const ProblemData *d = node_lp->data;
  for (int j = 0; j < n; ++j)
    if (std::fabs(d->lb[j] - mip->lower_bounds[j]) > 1e-9 || std::fabs(d->ub[j] - mip->upper_bounds[j]) > 1e-9)
      return false;
  return true;
}

}  // namespace

int cut_separate_objective_disjunction(Environment *env, vrnlp *, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                                       MipSearchRecord *search, SeparationContext *, CutPool *pool, int slot,
                                       int max_cuts, int64_t max_nnz, int *out_cuts, int64_t *out_nnz) {
  *out_cuts = 0;
  *out_nnz = 0;
  if (max_cuts < 1 || max_nnz < 1 || !mip || !pool || !node_lp || !mip->lower_bounds) return 0;
  if (lp_is_qcp(node_lp) || !lp_has_lp_simplex_status(node_lp) || !lp_is_optimal(node_lp)) return 0;
  const ProblemData *d = node_lp->data;
  const int n = std::min(d->ncols, mip->slack_base);
  const auto *types = static_cast<const char *>(mip->column_types.current);
  if (!types || n < 1 || !at_global_bounds(node_lp, mip, n)) return 0;
  WorkCounter *wc = env_counter(env);
  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  double value = 0;
  int st = lp_get_objval(env, node_lp, &value);
  if (st) return 0;
  const double zstar = sigma * value;
  const double offset = sigma * d->objoffset;
  // Work arrays: candidates, their values, a permutation, down and up values,
  // then the cut's indices and coefficients.
  int *cand = mem_alloc_n<int>(env, n);
  double *xval = mem_alloc_n<double>(env, std::max(d->ncols, 1));
  int *perm = mem_alloc_n<int>(env, n);
  double *down = mem_alloc_n<double>(env, n);
  double *up = mem_alloc_n<double>(env, n);
  double *score = mem_alloc_n<double>(env, n);
  int32_t *ind = mem_alloc_n<int32_t>(env, n);
  double *val = mem_alloc_n<double>(env, n);
  auto finish = [&](int status) {
    mem_free(env->allocator, &cand);
    mem_free(env->allocator, &xval);
    mem_free(env->allocator, &perm);
    mem_free(env->allocator, &down);
    mem_free(env->allocator, &up);
    mem_free(env->allocator, &score);
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
    return status;
  };
  if (!cand || !xval || !perm || !down || !up || !score || !ind || !val) return finish(VRNERR_NO_MEMORY);
  if ((st = lp_get_x(env, node_lp, xval, 0, d->ncols - 1))) return finish(st);
  // Candidates: the fractional binaries in column order.
  const double epint = env->mip_params->epint;
  int B = 0;
  for (int j = 0; j < n; ++j) {
    if (types[j] != 'B') continue;
    const double f = xval[j] - std::floor(xval[j]);
    if (f > epint && f < 1.0 - epint) cand[B++] = j;
  }
  clk_charge(wc, 6 * static_cast<uint64_t>(n));
  // Strong branching is run on at most twice the strong-candidate limit of
  // them, the most fractional first (ties by column).
  const int strong_limit = static_cast<int>(std::min<int64_t>(2 * static_cast<int64_t>(env->mip_params->strongcandlim), n));
  if (B > strong_limit) {
    auto frac = [&](int j) { return std::fabs(xval[j] - std::floor(xval[j]) - 0.5); };
    std::stable_sort(cand, cand + B, [&](int a, int b) { return frac(a) < frac(b); });
    B = strong_limit;
    std::sort(cand, cand + B);
    clk_charge(wc, 3 * static_cast<uint64_t>(B));
  }
  MipHolder *holder = problem && problem->mip ? problem->mip : nullptr;
  // Before the root is processed the record's trial limit is still 0: the
  // trials then take the limit the automatic rule gives, not an unlimited LP.
  int64_t its = search ? search->strong_iteration_limit : 0;
  if (search && its == 0 && problem) its = mip_search_automatic_trial_limit(problem, mip, search);
  if (B > 0) {
    st = brn_strong_branch_columns(env, node_lp, nullptr, nullptr, types, cand, epint, B, down, up, nullptr, nullptr,
                                   nullptr, its > 0 ? its : env->lp_params->itlim, BRN_NO_LOOK_AHEAD, 0, 1, nullptr);
    if (st) {
      const int s = std::abs(st);
      return finish(s == 1263 ? 114 : s == 1266 ? 108 : s == 1270 ? 132 : 0);
    }
  }
  // Degradations; infeasible branches fix the column.
  const double tau = (std::fabs(zstar) + 1) * 1e-10;
  for (int k = 0; k < B; ++k) {
    const int j = cand[k];
    bool fix_up = false, fix_down = false;
    if (sigma * down[k] >= 1e75) {
      fix_up = true;
    } else {
      down[k] = sigma * down[k] - zstar;
      if (down[k] < tau) down[k] = 0.0;
    }
    if (sigma * up[k] >= 1e75) {
      fix_down = true;
    } else {
      up[k] = sigma * up[k] - zstar;
      if (up[k] < tau) up[k] = 0.0;
    }
    if (fix_up || fix_down) {
      thr_rwlock_write(env, &mip->lock);
      if (fix_up) mip->lower_bounds[j] = std::max(mip->lower_bounds[j], 1.0);
      if (fix_down) mip->upper_bounds[j] = std::min(mip->upper_bounds[j], 0.0);
      thr_rwlock_unlock(&mip->lock);
    }
    // A fixed branch gives no cut (its value stays infinite).
    score[k] = (fix_up || fix_down) ? -1e300 : 1e8 * std::min(down[k], up[k]) + std::max(down[k], up[k]);
    perm[k] = k;
  }
  clk_charge(wc, 6 * static_cast<uint64_t>(B));
  std::stable_sort(perm, perm + B, [&](int a, int b) { return score[a] > score[b]; });
  clk_charge(wc, 3 * static_cast<uint64_t>(B));
  const int limit = std::min(env->mip_params->strongcandlim, B);
  int status = 0;
  const double *glb = mip->lower_bounds, *gub = mip->upper_bounds;
  for (int q = 0; q < B && *out_cuts < limit && *out_cuts < max_cuts && *out_nnz < max_nnz && !status; ++q) {
    const int k = perm[q];
    if (score[k] <= -1e300) continue;
    const int l = cand[k];
    const double d0 = down[k], d1 = up[k], x = xval[l];
    if (!(gub[l] - glb[l] > 1e-10) || !((d1 - d0) * x + d0 > (std::fabs(zstar) + 1) * 1e-4)) continue;
    double r = -(d0 - offset + zstar);
    int cnt = 0;
    for (int i = 0; i < n; ++i) {
      const double c = d->obj[i];
      if (i == l) {
        const double v = -(sigma * c - d1 + d0);
        if (std::fabs(v) > 1e-10) {
          ind[cnt] = i;
          val[cnt++] = v;
        }
        continue;
      }
      if (!(std::fabs(c) > 1e-10)) continue;
      if (gub[i] - glb[i] < 1e-10) r += c * sigma * glb[i];
      else {
        ind[cnt] = i;
        val[cnt++] = -sigma * c;
      }
    }
    clk_charge(wc, 2 * static_cast<uint64_t>(n));
    if (cnt == 0) continue;
    int duplicate = 0, rejected = 0;
    status = cut_add_to_slot(env, pool, slot, CUT_OBJDISJ, 0, cnt, 'L', r, 1e75, ind, val, &duplicate, nullptr,
                             &rejected);
    if (!status && !duplicate && !rejected) {
      ++*out_cuts;
      *out_nnz += cnt;
    }
  }
  if (status) return finish(status);
  // The node LP again (strong branching left it changed).
  double objective = zstar;
  st = mip_solve_node_lp(env, mip, node_lp, holder, nullptr, types, 2, nullptr, nullptr, nullptr, &objective,
                         search && search->lp_x ? search->lp_x : nullptr);
  return finish(st);
}
