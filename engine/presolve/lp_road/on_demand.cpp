// preondemand: presolve run on the caller's request, without an optimization.
// The record it leaves stays on the problem (the presolved problem, its maps
// and the crush operations stay available) until VRNfreepresolve, a model
// change or the problem's end.
#include <cstring>

#include "problem/problem.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "runtime/runtime.h"

int pre_presolve_problem(Environment *env, vrnlp *lp, int method) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // Presolve reads the problem's own (unscaled) data.
  lp_unscale_temporarily(env, lp);
  // A continuous QP is presolved by the LP presolve for the simplex methods,
  // by the QP presolve for the others.
  if (lp_is_qp(lp) && !lp_is_mip(lp) && !lp_is_qcp(lp) && method != 1 && method != 2 && method != 3)
    st = qp_run_presolve(env, lp);
  else
    st = pre_run_presolve(env, lp, method, nullptr);
  if (!st && !lp->presolve) {
    // Nothing was reduced, and the driver left no record.  The caller asked
    // for one: its presolved problem is a copy of the problem itself, the
    // maps are the identity and the reduction stack is empty, so crushing
    // and uncrushing give back what they are given.
    st = pre_setup_presolve(env, lp, method, nullptr);
    if (st) return st;
    PresolveRecord *rec = lp->presolve;
    rec->dual_mode = -1;
    clk_stop_stopwatch(env, &rec->clock);
    st = pre_build_reduced_problem(env, lp, rec);
    if (st) {
      pre_discard_presolve(env, lp);
      return st;
    }
  }
  if (!st && lp->presolve) lp->presolve->keep_state = 1;
  return st;
}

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
