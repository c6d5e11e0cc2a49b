// mip_start_conflict: the conflict refiner on a problem with one of its MIP
// starts (see conflict_refiner.h).  The problem's start store is set aside and
// replaced by a store holding only that start, at an effort level the root
// tries to solve, and the refiner runs in its MIP-start mode; the store and
// the two parameters the mode sets come back on every path.
#include <cstdint>

#include "analysis/conflict_refiner.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The refiner on lp with only start index of its store, in the MIP-start mode.
template <typename Refine>
int refine_with_start(Environment *env, vrnlp *lp, int index, Refine refine) {
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  if (!lp_is_mip(lp) && !lp->data->ctype) return VRNERR_NOT_MIP;
  const int count = mip_start_store_count(mip_start_store(lp));
  if (!util_check_begin_end(env, "VRNrefinemipstartconflict", index, index, 0, count)) return VRNERR_INDEX_RANGE;
  MipStartStore *kept = lp->mip->starts;
  lp->mip->starts = nullptr;
  int st = mip_reset_mip_start_store(env, lp);
  if (st) {
    lp->mip->starts = kept;
    return st;
  }
  int level = kept->effort[index];
  if (level == 0 || level == -1) level = index == 0 ? VRN_MIPSTART_REPAIR : VRN_MIPSTART_SOLVEFIXED;
  else if (level == VRN_MIPSTART_CHECKFEAS) level = VRN_MIPSTART_SOLVEFIXED;
  const int64_t zero = 0;
  st = mip_add_mip_starts(env, lp, 1, kept->entry_count[index], &zero, kept->indices[index], kept->values[index],
                          &level, nullptr);
  if (!st) {
    const int32_t alg = env->lp_params->conflictalg, advind = env->lp_params->advind;
    env->lp_params->conflictalg = 7;
    env->lp_params->advind = 1;
    st = refine();
    env->lp_params->conflictalg = alg;
    env->lp_params->advind = advind;
  }
  if (lp->mip) {
    mip_free_mip_starts(env, &lp->mip->starts);
    lp->mip->starts = kept;
  } else {
    mip_free_mip_starts(env, &kept);
  }
  return st;
}

}  // namespace

int mip_refine_mip_start_conflict(Environment *env, vrnlp *lp, int index, int *rows, int *columns) {
  return refine_with_start(env, lp, index, [&] { return conf_refine_conflict(env, lp, rows, columns); });
}

int mip_refine_mip_start_conflict_ext(Environment *env, vrnlp *lp, int index, int64_t groups, int64_t members,
                                      const double *preferences, const int64_t *begins, const int *indices,
                                      const char *types) {
  return refine_with_start(env, lp, index, [&] {
    return conf_refine_conflict_ext(env, lp, groups, members, preferences, begins, indices, types);
  });
}

int opt_refinemipstartconflict_body(Environment *env, vrnlp *lp, int index, int *rows, int *columns) {
  env_add_run_depth(env, 1);
  const int st = mip_refine_mip_start_conflict(env, lp, index, rows, columns);
  env_add_run_depth(env, -1);
  return st;
}

int opt_refinemipstartconflictext_body(Environment *env, vrnlp *lp, int index, int64_t groups, int64_t members,
                                       const double *preferences, const int64_t *begins, const int *indices,
                                       const char *types) {
  env_add_run_depth(env, 1);
  const int st = mip_refine_mip_start_conflict_ext(env, lp, index, groups, members, preferences, begins, indices,
                                                   types);
  env_add_run_depth(env, -1);
  return st;
}
