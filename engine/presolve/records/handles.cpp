// handles: the presolved problem's handle as the API gives it out (its owner,
// freeing it through the owner's record) and the list of columns presolve
// must keep in place (VRNcopyprotected, VRNgetprotected).
#include "presolve/propagate/propagate.h"
#include "presolve/records/coef_lp_store.h"
#include "presolve/records/compress.h"
#include "presolve/records/compressed_original.h"
#include "presolve/records/crush.h"
#include "presolve/records/crush_start.h"
#include "presolve/records/definitions.h"
#include "presolve/records/edits.h"
#include "presolve/records/lattice.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/optimizer_services.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/real_gcd.h"
#include "presolve/records/record.h"
#include "presolve/records/record_int.h"
#include "presolve/records/slacks.h"
#include "presolve/records/task_share.h"

#include <cstring>

#include "problem/problem.h"
#include "runtime/runtime.h"

vrnlp *pre_presolved_problem_owner(Environment *env, const vrnlp *lp) {
  if (!lp || lp->copy_kind != 1) return nullptr;
  for (Environment *e = env; e; e = e->parent)
    for (EnvObjectEntry *o = e->objects; o; o = o->next) {
      if (o->kind != ENV_OBJ_PROBLEM) continue;
      auto *owner = static_cast<vrnlp *>(o->object);
      if (owner != lp && lp_is_valid(owner) && owner->presolve && owner->presolve->reduced == lp) return owner;
    }
  return nullptr;
}

int pre_free_problem_handle(Environment *env, vrnlp **lp_p) {
  if (!lp_p || !*lp_p) return 0;
  // The node LP lent to a running callback stays with the search, which
  // reads it again when the callback returns: refused (and the callback's
  // answer becomes the callback error).
  if (lp_refuse_free_if_held(*lp_p)) return VRNERR_CALLBACK;
  if (vrnlp *owner = pre_presolved_problem_owner(env, *lp_p)) {
    pre_free_presolve(env, owner);
    *lp_p = nullptr;
    return 0;
  }
  lp_free_problem(env, lp_p);
  return 0;
}

int pre_store_protected(Environment *env, vrnlp *lp, int count, const int *indices) {
  lp_free_protected(env, lp);
  if (count <= 0) return 0;
  ProtectedList *pl = static_cast<ProtectedList *>(mem_calloc(env->allocator, 1, sizeof(ProtectedList)));
  if (!pl) return VRNERR_NO_MEMORY;
  pl->cols = mem_alloc_n<int32_t>(env, count);
  if (!pl->cols) {
    mem_free(env->allocator, &pl);
    return VRNERR_NO_MEMORY;
  }
  std::memcpy(pl->cols, indices, sizeof(int32_t) * static_cast<size_t>(count));
  pl->count = count;
  lp->protected_cols = pl;
  clk_charge(env_counter(env), static_cast<uint64_t>(count));
  return 0;
}

int pre_copy_protected(Environment *env, vrnlp *lp, int count, const int *indices) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // The old list goes whatever happens: a failed call leaves no list.
  lp_free_protected(env, lp);
  if (count == 0) return 0;
  if (!indices) return VRNERR_NULL_POINTER;
  if (count < 0) return VRNERR_BAD_ARGUMENT;
  if (env->lp_params->datacheck) {
    st = api_check_index_array(env, 'c', lp->data->ncols, count, indices);
    if (st) return st;
  }
  return pre_store_protected(env, lp, count, indices);
}

int pre_get_protected(Environment *env, vrnlp *lp, int *count, int *indices, int space, int *surplus) {
  if (surplus) *surplus = 0;
  if (count) *count = 0;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!surplus) return VRNERR_NULL_POINTER;
  const ProtectedList *pl = lp->protected_cols;
  const int c = pl && pl->cols ? pl->count : 0;
  *surplus = space - c;
  if (*surplus < 0) return VRNERR_NEGATIVE_SURPLUS;
  if (space > 0) {
    if (!indices || !count) return VRNERR_NULL_POINTER;
    if (c > 0) std::memcpy(indices, pl->cols, sizeof(int) * static_cast<size_t>(c));
    clk_charge(env_counter(env), static_cast<uint64_t>(c));
  }
  if (count) *count = c;
  return 0;
}
