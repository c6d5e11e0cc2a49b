// road: the presolve road of a mixed-integer problem and its postsolve step
// (see road.h).
#include "mip/presolve/road.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/structure/parity.h"
#include "mip/records/best_bound.h"
#include "presolve/presolve.h"
#include "mip/structure/implications.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/node/presolved_values.h"
#include "mip/records/benders_services.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"
#include "mip/node/offer.h"

namespace {

// The presolved problem takes the column types of the columns it keeps.
int give_column_types(Environment *env, vrnlp *lp) {
  PresolveRecord *rec = lp->presolve;
  vrnlp *red = rec ? rec->reduced : nullptr;
  if (!red) return 0;
  const int rn = red->data->ncols;
  char *types = mem_alloc_n<char>(env, std::max(rn, 1));
  if (!types) return VRNERR_NO_MEMORY;
  for (int k = 0; k < rn; ++k) types[k] = 'C';
  // The record's types: presolve may have made integer columns binary.
  const char *ctype = rec->col_type ? rec->col_type : lp->data->ctype;
  const int n = rec->col_type ? rec->orig_cols : std::min(rec->orig_struct_cols, lp->data->ncols);
  for (int j = 0; j < n; ++j) {
    const int k = rec->maps.col_map[j];
    if (k >= 0 && k < rn) types[k] = ctype[j];
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(n) + static_cast<uint64_t>(rn));
  int st = mip_copy_ctypes(env, red, types);
  mem_free(env->allocator, &types);
  return st;
}

}  // namespace

namespace {

// Links y = lb + (ub - lb) b (or ub + (lb - ub) b) for every column y of the
// record that is not binary and that one binary b of the record sends to its
// upper bound with one value and to its lower bound with the other, as the
// implication store says.  marks: zeroed, one per column; left zeroed.
void link_switched_columns(Environment *env, PresolveRecord *rec, const ImplicationStore *store, int *marks) {
  const int n = rec->orig_struct_cols;
  auto usable = [&](int j) {
    return rec->col_active[j] >= 0 && (!rec->col_flags || !(rec->col_flags[j] & 0x38fffu));
  };
  auto binary = [&](int j) {
    return j >= 0 && j < n && rec->col_type[j] == 'B' && rec->lb[j] == 0.0 && rec->ub[j] == 1.0 && usable(j);
  };
  int32_t *touched = marks + n;   // the second half of the scratch
  uint64_t work = 0;
  for (int y = 0; y < n; ++y) {
    ++work;
    if (!usable(y) || rec->col_type[y] == 'B') continue;
    const double l = rec->lb[y], u = rec->ub[y];
    if (!(u - l >= 1e-10) || std::fabs(l) >= 1e20 || std::fabs(u) >= 1e20) continue;
    int32_t src = 0, sv = 0, tgt = 0;
    char sense = 0;
    double bound = 0;
    int nt = 0;
    // The binaries that send y to its upper bound (y >= u when they hold).
    for (int64_t e = mip_implication_first(store, y, 1, &src, &sv, &tgt, &sense, &bound); e >= 0;
         e = mip_implication_next(store, e, &src, &sv, &tgt, &sense, &bound)) {
      work += 3;
      if (tgt != y || src == y) break;
      if (sense != 'L' || std::fabs(bound) >= 1e75 || bound < u - 1e-10 || !binary(src) || marks[src]) continue;
      marks[src] = sv ? -1 : 1;
      touched[nt++] = src;
    }
    // The first of them that sends y to its lower bound with its other value.
    for (int64_t e = nt ? mip_implication_first(store, y, 0, &src, &sv, &tgt, &sense, &bound) : -1; e >= 0;
         e = mip_implication_next(store, e, &src, &sv, &tgt, &sense, &bound)) {
      work += 3;
      if (tgt != y || src == y) break;
      if (sense != 'U' || std::fabs(bound) >= 1e75 || bound > l + 1e-10 || src < 0 || src >= n) continue;
      const int m = marks[src];
      if (!(sv ? m > 0 : m < 0)) continue;
      // m < 0: b = 1 gives u, b = 0 gives l.
      if (m < 0) mip_link_forest_link(env, rec->link_forest, nullptr, y, src, nullptr, u - l, l, nullptr, nullptr,
                                      nullptr, nullptr);
      else mip_link_forest_link(env, rec->link_forest, nullptr, y, src, nullptr, l - u, u, nullptr, nullptr, nullptr,
                                nullptr);
      break;
    }
    for (int t = 0; t < nt; ++t) marks[touched[t]] = 0;
    work += static_cast<uint64_t>(nt);
  }
  clk_charge(rec->counter, work);
}

}  // namespace

int pre_bound_aggregation(Environment *env, vrnlp *lp, PresolveRecord *rec, Stopwatch *sw) {
  (void)sw;
  // The sources of the problem's own MIP object (the problem as it stands):
  // probing's affine links, and the switches its implications show.
  const MipObject *mip = lp->mip ? lp->mip->mip_object : nullptr;
  if (!mip || !rec->col_type) return 0;
  const int n = rec->orig_struct_cols;
  const AffineLinkForest *forest = mip->link_forest;
  const bool own = forest && forest->link_count > 0 && forest->count == n;
  const auto *store = static_cast<const ImplicationStore *>(mip->implications.current);
  const bool switches = store && store->column_count == n && !pre_mip_masked(rec, 1, 8);
  if (!own && !switches) return 0;
  int st = pre_ensure_link_forest(env, rec, own ? forest : nullptr);
  if (st) return st;
  if (switches) {
    int *marks = static_cast<int *>(mem_calloc(env->allocator, 2 * static_cast<size_t>(std::max(n, 1)), sizeof(int)));
    if (!marks) st = VRNERR_NO_MEMORY;
    else link_switched_columns(env, rec, store, marks);
    mem_free(env->allocator, &marks);
  }
  int count = 0;
  if (!st && rec->link_forest->link_count > 0) st = pre_apply_link_forest(env, lp, rec, 1, &count);
  mip_link_forest_free(env, &rec->link_forest);
  return st;
}

int pre_mip_presolve(Environment *env, vrnlp *lp, int mode, double *fraction) {
  if (!lp_is_valid(lp) || !lp->data->ctype) return VRNERR_NOT_MIP;
  // The reductions over the MIP structure records, handed to the record road.
  static const PresolveMipSteps steps = {pre_probe,          pre_clique_presolve, pre_strengthen_by_cliques,
                                         pre_hydraulic_lifting, pre_coef_reduce_lp, pre_bound_aggregation,
                                         par_presolve_xor,   pre_symmetry_presolve};
  const bool unreduced_copy = pre_mip_unreduced_copy(lp, mode, env_counter(env)) != 0;
  int st = pre_run_mip_presolve(env, lp, mode, fraction, &steps);
  if (!st && lp->presolve) {
    // The Benders partition handed to the presolved problem stays through
    // the model changes below (its columns keep their places).
    vrnlp *made = lp->presolve->reduced;
    BendersData *partition = made ? made->benders : nullptr;
    if (made) made->benders = nullptr;
    st = give_column_types(env, lp);
    // The unreduced copy of a MIQP stays a MIQP when its Q is empty.
    vrnlp *red = lp->presolve->reduced;
    if (!st && unreduced_copy && red && lp_is_miqp(lp) && !lp_is_qp(red) && !lp_is_qcp(red))
      st = mip_change_problem_type(env, red, LP_PROB_MIQP, nullptr);
    // The SOS sets that survived and the priority order follow the columns.
    if (!st && lp->presolve->reduced)
      st = pre_transfer_sos_and_order(env, lp, lp->presolve->reduced, lp->presolve->maps.col_map);
    if (!st && lp->presolve->reduced && lp->presolve->indicators)
      st = pre_build_presolved_indicators(env, lp, lp->presolve->reduced, lp->presolve->maps.col_map,
                                          lp->presolve->maps.row_map);
    if (made) made->benders = partition;
    if (st) pre_discard_presolve(env, lp);
  }
  return st;
}

void pre_disable_reductions_for_lazy(Environment *env, vrnlp *lp, int reduce, int prelinear) {
  const bool callback = env->mip_params->callbacks.lazy != nullptr;
  int lazy_count = 0;
  int64_t nz = 0;
  const double *rhs = nullptr;
  const char *sense = nullptr;
  const int64_t *beg = nullptr;
  const int *ind = nullptr;
  const double *val = nullptr;
  if (!callback && cut_get_lazy_constraints(env, lp, &lazy_count, &nz, &rhs, &sense, &beg, &ind, &val) != 0)
    lazy_count = 0;
  const bool present = callback || lazy_count > 0;
  if (!present && !mip_is_benders_master(lp)) return;
  bool dual_off = false;
  if (reduce == 2 || reduce == 3) {
    prm_set_int(env, VRN_PARAM_REDUCE, reduce == 2 ? 0 : 1);
    dual_off = true;
  }
  prm_set_int(env, VRN_PARAM_PRELINEAR, 0);
  vrnchannel *log = env->channel_ptr[3];
  if (!present || !log) return;
  if (dual_off || prelinear != 0) msg_printf(env, log, "Lazy constraint(s) or lazy constraint callback is present.\n");
  if (dual_off) msg_printf(env, log, "    Disabling dual reductions (VRN_PARAM_REDUCE) in presolve.\n");
  if (prelinear != 0) msg_printf(env, log, "    Disabling non-linear reductions (VRN_PARAM_PRELINEAR) in presolve.\n");
}

int post_unpresolve_mip(Environment *env, vrnlp *lp) {
  PresolveRecord *rec = lp->presolve;
  if (!rec) return VRNERR_PRESLV_NO_PROB;
  vrnlp *red = rec->reduced;
  const int n = lp->data->ncols;
  double *prex = nullptr, *x = nullptr;
  int st = 0;
  auto out_of_memory = [&]() {
    if (rec->derived_level == 0) msg_printf(env, env->channel_ptr[0], "%s", err_format_message(env, 1110));
    mem_free(env->allocator, &prex);
    mem_free(env->allocator, &x);
    return VRNERR_NO_MEMORY;
  };
  // 1-3. The presolved incumbent in the original space.
  bool have = false;
  IncumbentHolder *hp = red && red->mip && red->mip->mip_object ? red->mip->mip_object->incumbent : nullptr;
  if (red) {
    if (hp && mip_incumbent_exists(hp, nullptr) && mip_incumbent_has_values(hp) &&
        !mip_incumbent_values_missing(hp, nullptr)) {
      prex = mem_alloc_n<double>(env, std::max(red->data->ncols, 1));
      if (!prex) return out_of_memory();
      thr_rwlock_read(env, hp->lock);
      std::memcpy(prex, hp->current->x, sizeof(double) * static_cast<size_t>(red->data->ncols));
      thr_rwlock_unlock(hp->lock);
      have = true;
    }
  } else {
    have = true;
  }
  // z: the objective of x in the minimisation form.  The point is checked on
  // the original model (bounds, integrality, rows): one that does not hold
  // there is never offered.
  double z = 0;
  int fits = 0;
  if (have) {
    x = mem_alloc_n<double>(env, std::max(n, 1));
    if (!x) return out_of_memory();
    // A presolved incumbent carries the noise off integer values that the
    // presolved rows accept; an original row (one presolve scaled, divided
    // or substituted into others) may refuse it, and its objective carries
    // the noise too (a point at the optimum reported a little off it).  The
    // user gets the point with its integer columns rounded; when that one
    // misses a row that the noise alone held, the original's continuous
    // columns are solved again with the integer columns fixed, and the
    // point is offered, with the objective it has, only when that gives a
    // point that holds (post_uncrush_settled_mip).  A point with nothing to
    // round is offered when it holds as found.
    st = post_uncrush_settled_mip(env, lp, prex, x, &fits, &z);
    if (st == VRNERR_NO_MEMORY) return out_of_memory();
    if (st) {
      mem_free(env->allocator, &prex);
      mem_free(env->allocator, &x);
      return st;
    }
  }
  // 4. The original problem's MIP object.
  if (!lp->mip && (st = mip_reset_problem_mip_data(env, lp))) {
    mem_free(env->allocator, &prex);
    mem_free(env->allocator, &x);
    return st;
  }
  if (!lp->mip->mip_object && (st = mip_prepare_mip_object(env, lp, 0, 0, nullptr))) {
    mem_free(env->allocator, &prex);
    mem_free(env->allocator, &x);
    return st;
  }
  MipObject *mip = lp->mip->mip_object;
  IncumbentHolder *h = mip->incumbent;
  // 5. Without a presolved problem: presolve's values must beat the cutoff
  // (this build loads no lazy constraints).
  if (!red && x && !(z < mip_get_cutoff(env, h)) && !mip_incumbent_exists(h, nullptr)) {
    mem_free(env->allocator, &prex);
    mem_free(env->allocator, &x);
    return VRNERR_PRESLV_INF;
  }
  // 6. The offer of a point that holds on the original model.
  if (x && fits) {
    const int64_t node = hp ? mip_incumbent_node(hp, nullptr) : 0;
    const int64_t found = hp ? mip_incumbent_found_at(hp) : 0;
    int accepted = 0;
    st = mip_offer_incumbent(h, env, lp, lp, mip->working_pool, 0, z, 0, std::max<int64_t>(found, 0), node,
                             -1, 0, x, 0, 0, nullptr, 0, nullptr, nullptr, 0, 0, &accepted);
    if (!st) st = mip_promote_incumbent_slot(h, env, 0);
  }
  // 7. The statistics.
  MipObject *pm = red && red->mip ? red->mip->mip_object : nullptr;
  if (!st && pm) {
    for (int k = 0; k < 7; ++k) mip->counters[k] = pm->counters[k];
    mip->open_node_count = pm->open_node_count;
    mip->root_objective = pm->root_objective;
    mip->summary.final_bound = pm->summary.final_bound;
    mip->summary.worker_count = pm->summary.worker_count;
    mip->summary.sync_time = pm->summary.sync_time;
    mip->summary.wait_time = pm->summary.wait_time;
    mip->lower_bound_value = pm->lower_bound_value;
    mip->subproblem_status = pm->subproblem_status;
    mip->subproblem_method = pm->subproblem_method;
    for (int k = 0; k < 4; ++k) mip->timing_words[k] = pm->timing_words[k];
    if (mip->best_bound && pm->best_bound) mip_set_best_bound(mip->best_bound, mip_best_bound(pm->best_bound));
    // No bound lies above a point that holds on the original model: a
    // search that proved its incumbent optimal took its noisy objective as
    // the bound, and the point offered here may be that one rounded.
    const double zi = mip_incumbent_objective(h);
    if (zi < 1e75) {
      mip->summary.final_bound = std::min(mip->summary.final_bound, zi);
      mip->lower_bound_value = std::min(mip->lower_bound_value, zi);
      if (mip->best_bound && mip_best_bound(mip->best_bound) > zi) mip_set_best_bound(mip->best_bound, zi);
    }
  } else if (!st && !red) {
    for (int64_t &c : mip->counters) c = 0;
    mip->open_node_count = 0;
    mip->subproblem_status = mip->subproblem_method = 0;
    // Presolve's point bounds the problem only where it is the best known: a
    // better incumbent (a MIP start, or one an earlier pass found before a
    // repeated presolve settled every column under its cutoff) leaves no
    // better point, and its value is then the bound.
    const double bound = std::min(z, mip_incumbent_objective(h));
    mip->summary.final_bound = bound;
    mip->lower_bound_value = bound;
    if (mip->best_bound) mip_set_best_bound(mip->best_bound, mip_incumbent_objective(h));
  }
  mem_free(env->allocator, &prex);
  mem_free(env->allocator, &x);
  return st;
}
