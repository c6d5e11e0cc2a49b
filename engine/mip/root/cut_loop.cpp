// cut_loop: the root cut loop (see cut_loop.h).
#include "mip/root/cut_loop.h"
#include "mip/records/status.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/cut_selection.h"
#include "mip/cuts/combinatorial.h"
#include "mip/cuts/sep_gomory_frac.h"
#include "mip/cuts/sep_pair_cover.h"
#include "mip/heur/dive_propagate.h"
#include "mip/node/callback_invoke.h"
#include "mip/records/best_bound.h"
#include "mip/branch/branching.h"
#include "mip/node/purge.h"
#include "mip/pools/cut_index_list.h"
#include "mip/records/incumbent.h"
#include "mip/structure/propagation.h"
#include "mip/tree/node_store.h"
#include "mip/tree/node_log_entry.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "mip/root/represolve.h"
#include "mip/root/cone_cut_step.h"
#include "mip/branch/spatial.h"
#include "mip/structure/probe.h"
#include "mip/structure/symmetry_detect.h"
#include "mip/node/redcost_fixing.h"
#include "mip/node/slack_rounding.h"
#include "mip/records/run_record.h"
#include "mip/records/search_record.h"
#include "mip/root/cut_switch.h"
#include "mip/root/parallel_root.h"
#include "mip/cuts/round.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"

namespace {

constexpr int64_t kUnlimited = INT64_C(9223372036800000000);
constexpr int64_t kStalled = INT64_C(1) << 40;   // a stall count that every limit reads as reached

// Under the search's iteration budget the iterations of each LP solve of the
// loop count in the MIP object as soon as the solve returns: the next solve
// lowers its iteration limit to what is left of the budget and the loop's
// limit checks stop the search once it is spent.  Without a budget the loop's
// total reaches the object when the loop ends (a separator seeds its start
// row from that count).
void count_loop_iterations(MipObject *mip, const MipHolder *holder, int64_t iterations) {
  const MipSearchRecord *search = holder ? holder->search : nullptr;
  if (mip && search && search->search_iteration_budget < kUnlimited && iterations > 0) mip->counters[4] += iterations;
}

// Solves the node LP again (dual simplex from the current basis).
int resolve(Environment *env, const RootCutLoopArgs *a, MipSearchRecord *rec, NodeLpFailure *failure,
            int64_t *iterations, int64_t *lp_work = nullptr) {
  int64_t its = 0, work = 0;
  const int st = mip_solve_node_lp(env, a->mip, a->node_lp, a->holder, nullptr, a->ctype, 2, failure, &its, &work,
                                   &rec->lp_objective, rec->lp_x);
  count_loop_iterations(a->mip, a->holder, its);
  *iterations += its;
  if (lp_work) *lp_work += work;
  a->mip->subproblem_status = a->node_lp->solnstat;
  // The bound the root publishes follows every solve of the loop.
  a->mip->root_own_bound = rec->lp_objective;
  return st;
}

int classify(Environment *env, const RootCutLoopArgs *a, int *state) {
  const double cutoff = mip_get_cutoff(env, a->mip->incumbent);
  return mip_classify_node_lp(env, a->mip, a->node_lp, a->holder, nullptr, a->ctype, cutoff, nullptr, nullptr, state);
}

// The form in which the node LP stores a bound v of column j (its column
// scale applied, values below 1e-10 in magnitude stored as 0, infinite ones
// as they are): the object's bounds are compared with the LP's in that form,
// so that a bound the LP already holds is not taken for a tighter one and a
// tighter one is not missed on a scaled column.
// scale: the LP's applied column scales, null on an unscaled LP.
double stored_bound(const double *scale, int j, double v) {
  if (v <= -kInf || v >= kInf) return v;
  if (std::fabs(v) < 1e-10) return 0.0;
  return scale ? v * scale[j] : v;
}
bool lower_tighter(const vrnlp *lp, const double *scale, int j, double v) {
  return v < kInf && stored_bound(scale, j, v) > lp->data->lb[j];
}
bool upper_tighter(const vrnlp *lp, const double *scale, int j, double v) {
  return v > -kInf && stored_bound(scale, j, v) < lp->data->ub[j];
}

}  // namespace

int mip_root_load_object_bounds(Environment *env, const RootCutLoopArgs *a, int *tightened) {
  *tightened = 0;
  MipObject *mip = a->mip;
  if (!mip->lower_bounds || !mip->upper_bounds) return 0;
  const vrnlp *lp = a->node_lp;
  const double *scale = lp_is_scaled(lp) ? lp->data->colscale_applied : nullptr;
  const int n = std::min(lp->data->ncols, mip->slack_base);
  int count = 0;
  for (int j = 0; j < n; ++j)
    count += lower_tighter(lp, scale, j, mip->lower_bounds[j]) + upper_tighter(lp, scale, j, mip->upper_bounds[j]);
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(std::max(n, 0)));
  if (count == 0) return 0;
  int *index = mem_alloc_n<int>(env, count);
  char *letter = mem_alloc_n<char>(env, count);
  double *value = mem_alloc_n<double>(env, count);
  int st = index && letter && value ? 0 : VRNERR_NO_MEMORY;
  if (!st) {
    int k = 0;
    for (int j = 0; j < n; ++j) {
      if (lower_tighter(lp, scale, j, mip->lower_bounds[j])) {
        index[k] = j;
        letter[k] = 'L';
        value[k++] = mip->lower_bounds[j];
        if (a->global_lower) a->global_lower[j] = std::max(a->global_lower[j], mip->lower_bounds[j]);
      }
      if (upper_tighter(lp, scale, j, mip->upper_bounds[j])) {
        index[k] = j;
        letter[k] = 'U';
        value[k++] = mip->upper_bounds[j];
        if (a->global_upper) a->global_upper[j] = std::min(a->global_upper[j], mip->upper_bounds[j]);
      }
    }
    st = lp_chg_bounds(env, a->node_lp, count, index, letter, value);
    if (!st) *tightened = count;
  }
  mem_free(env->allocator, &index);
  mem_free(env->allocator, &letter);
  mem_free(env->allocator, &value);
  return st;
}

namespace {

// The reference point of the reference check: the primal start of the
// problem handed to the optimizer when hidden parameter 1085 is 2, on the
// columns of the search: as it is without presolve, crushed into the
// presolved space otherwise (no point when it cannot be crushed).
int set_reference_point(Environment *env, const RootCutLoopArgs *a, bool *set) {
  *set = false;
  if (env->lp_params->presolve_retry_mode != 2) return 0;
  vrnlp *up = a->user_problem;
  if (!up || !lp_has_primal_start(up) || !up->start || !up->start->x) return 0;
  int st = 0;
  if (up == a->problem) {
    st = cut_reference_set(env, up->start->x, up->data->ncols);
  } else {
    if (!up->presolve) return 0;
    const int n = a->problem->data->ncols;
    double *crushed = mem_alloc_n<double>(env, std::max(n, 1));
    if (!crushed) return VRNERR_NO_MEMORY;
    if (post_crush_x(env, up, up->start->x, crushed) == 0) st = cut_reference_set(env, crushed, n);
    mem_free(env->allocator, &crushed);
    if (st) return st;
    *set = cut_reference_active() != 0;
    return 0;
  }
  *set = st == 0;
  return st;
}

// The user-cut callback of a round: where-from 106 before the separators, 114
// when the round found nothing new.  Its rows go into slot 0 and count against
// the round's room; *abort is set when the callback asks to leave the loop.
int call_user_cut_callback(Environment *env, const RootCutLoopArgs *a, int wherefrom, int *remaining,
                           int64_t *nnz_room, int *added, int *abort) {
  *added = 0;
  *abort = 0;
  MipCallbackData *data = a->callback;
  if (!data || !data->search || !data->search->usercut_callback) return 0;
  int local = 0;
  int64_t nnz = 0;
  const int st = brn_call_cut_callback(env, wherefrom, data, added, &local, &nnz, abort);
  if (remaining) *remaining = std::max(*remaining - *added, 0);
  if (nnz_room) *nnz_room = std::max<int64_t>(*nnz_room - nnz, 0);
  // A callback's FAIL (113 with an incumbent, 114 without) stops the search as an abort.
  return st == 113 ? 114 : st;
}

// The running maxima of |reduced cost| (columns) and |dual| (rows) of the
// root LP between rounds: overwritten when the objective moved by more than
// 1e-10 since the last fill, else raised element-wise.
int keep_dual_maxima(Environment *env, vrnlp *node_lp, MipSearchRecord *rec) {
  if (!lp_is_dual_feasible(node_lp) || !lp_has_dual_solution(node_lp)) return 0;
  const int n = node_lp->data->ncols, m = node_lp->data->nrows;
  const int size = n + m;
  if (size <= 0) return 0;
  bool fresh = false;
  if (rec->root_dual_maxima_size < size) {
    mem_free(env->allocator, &rec->root_dual_maxima);
    rec->root_dual_maxima = mem_alloc_n<double>(env, size);
    if (!rec->root_dual_maxima) {
      rec->root_dual_maxima_size = 0;
      return VRNERR_NO_MEMORY;
    }
    rec->root_dual_maxima_size = size;
    fresh = true;
  }
  double *v = mem_alloc_n<double>(env, size);
  if (!v) return VRNERR_NO_MEMORY;
  int st = n > 0 ? lp_get_dj(env, node_lp, v, 0, n - 1) : 0;
  if (!st && m > 0) st = lp_get_pi(env, node_lp, v + n, 0, m - 1);
  if (!st) {
    const double z = rec->lp_objective;
    fresh = fresh || std::fabs(z - rec->root_dual_maxima_objective) > 1e-10;
    double *keep = rec->root_dual_maxima;
    for (int k = 0; k < size; ++k) keep[k] = fresh ? std::fabs(v[k]) : std::max(keep[k], std::fabs(v[k]));
    // Entries beyond this LP's rows (rows purged since a larger fill) are dropped.
    for (int k = size; k < rec->root_dual_maxima_size; ++k) keep[k] = 0.0;
    rec->root_dual_maxima_objective = z;
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(size));
  }
  mem_free(env->allocator, &v);
  return st;
}

// With a reference point set: the global column bounds checked when a step of
// the loop (fixing, probing, strengthening) made more of them exclude the
// point than `before` (the count before the step; -1 without a point).
int reference_violations(const MipObject *mip) {
  if (!cut_reference_active() || !mip->lower_bounds || !mip->upper_bounds) return -1;
  return cut_reference_bound_violations(mip->lower_bounds, mip->upper_bounds, mip->slack_base);
}
void reference_check(Environment *env, const MipObject *mip, int before) {
  if (before >= 0 && reference_violations(mip) > before)
    cut_reference_check_bounds(env, -1, mip->lower_bounds, mip->upper_bounds, mip->slack_base);
}

// The MIP object's global bounds into the node LP; with a bound tightened,
// the LP solved and classified again.  *tightened: bounds changed.
int load_and_resolve(Environment *env, const RootCutLoopArgs *a, MipSearchRecord *rec, NodeLpFailure *failure,
                     int64_t *iterations, int64_t *lp_work, int *state, int *tightened) {
  int st = mip_root_load_object_bounds(env, a, tightened);
  if (!st && *tightened) st = resolve(env, a, rec, failure, iterations, lp_work);
  if (!st && *tightened) st = classify(env, a, state);
  return st;
}

// Probing between rounds: up to 20 passes of probing on the binaries that are
// fractional in the root LP, each followed by loading the bounds it derived
// and a re-solve, while a pass fixes or tightens something and the re-solves'
// work stays within budget.  A pass that proves no (better) solution exists
// gives *closed its status (101 or 103).
int probe_between_rounds(Environment *env, const RootCutLoopArgs *a, MipSearchRecord *rec, NodeLpFailure *failure,
                         Stopwatch *clock, int64_t budget, int64_t *iterations, int64_t *lp_work, int *state,
                         int *closed) {
  *closed = 0;
  MipObject *mip = a->mip;
  const int64_t start = *lp_work;
  int productive = 0;
  int st = 0;
  const uint64_t mask = static_cast<uint64_t>(env->mip_params->reduction_mask_mip2);
  for (int pass = 0; pass < 20 && *state == MIP_STATE_FRACTIONAL; ++pass) {
    int count = 0, orbit_count = 0;
    if (mip->probe_level >= 0 && !(mask & 1))
      st = prb_probe(env, a->problem, mip, rec, rec->lp_x, 0, 1, 1, clock, &count);
    // Then over the symmetry orbits of the columns fractional in the LP.
    if (!st && mip->switch_2156 >= 0 && !((mask >> 11) & 1))
      st = prb_orbit_probe(env, a->problem, mip, rec, rec->lp_x, 1, clock, &orbit_count);
    if (st == MIPST_OPTIMAL || st == MIPST_INFEASIBLE) {
      *closed = st;
      return 0;
    }
    count += orbit_count;
    if (st || count == 0) break;
    ++productive;
    int tightened = 0;
    if ((st = mip_root_load_object_bounds(env, a, &tightened))) break;
    if (!tightened) break;
    if ((st = resolve(env, a, rec, failure, iterations, lp_work))) break;
    if (!lp_is_optimal(a->node_lp) || *lp_work - start > budget) break;
    // The next pass probes the binaries fractional at the new solution.
    if ((st = classify(env, a, state))) break;
  }
  if (!st && productive > 0) st = classify(env, a, state);
  return st;
}

}  // namespace

double mip_root_progress_threshold(int64_t r, double z, double z_prev, double proven, double other) {
  double t = static_cast<double>(r) * (std::fabs(z) + std::fabs(z_prev) + 1) * 5e-6 + 1e-10;
  if (z_prev < proven && proven > other) t = std::max(t, 0.1 * (proven - z_prev));
  return t;
}

int mip_root_final_purge_basis(int mode, double z, double root_start, double scale, double best_bound, double proven) {
  if (mode < 2) return 0;
  const double gain = z - root_start;
  return scale * 1e-5 + 1e-10 >= gain || 0.7 * (std::max(best_bound, proven) - root_start) >= gain ? 1 : 0;
}

int64_t mip_root_progress_round(int64_t r, int32_t restarts) {
  return restarts <= 0 ? r : std::max<int64_t>(r - 10, 0);
}

int64_t mip_root_stall_limit(int32_t restarts) { return 2 * static_cast<int64_t>(std::max(restarts, 0)) + 2; }

int64_t mip_root_stall_count(bool *progress, bool lp_unchanged, int64_t s) {
  // An LP that no re-solve changed since the last separation would give the
  // separators the same point again: the count reaches every limit, whether
  // the bound moved or not.
  if (lp_unchanged) {
    *progress = false;
    return kStalled + 1;
  }
  return *progress ? s : s + 1;
}

int mip_classify_root_lp(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *holder, const char *ctype,
                         int *state, int *mip_status) {
  *mip_status = 0;
  const double cutoff = mip_get_cutoff(env, mip->incumbent);
  const int st = mip_classify_node_lp(env, mip, node_lp, holder, nullptr, ctype, cutoff, nullptr, nullptr, state);
  if (st) return st;
  if (*state == MIP_STATE_INFEASIBLE || *state == MIP_STATE_CUTOFF) {
    mip->root_objective = 1e75;
    mip_set_best_bound(mip->best_bound, 1e75);
    *mip_status = mip_incumbent_exists(mip->incumbent, nullptr) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
  }
  return 0;
}

int mip_root_select_cuts(Environment *env, vrnlp *problem, vrnlp *node_lp, MipObject *mip, MipSearchRecord *rec) {
  const int mode = env->mip_params->root_cut_filter;
  if (mode < 0 || !mip->transformed_cuts) return 0;
  CutSet *slot = cut_slot_cutset(mip->transformed_cuts, 0);
  if (!slot || cut_cutset_live_count(slot) == 0) return 0;
  const ProblemData *d = problem->data;
  const int64_t mq = std::max<int64_t>(mip->transformed_rows, 1);
  const int64_t zq = std::max<int64_t>(mip->transformed_nonzeros, 0);
  const int64_t mp = d->nrows, np = d->ncols;
  int st = 0;
  const int64_t zp = lp_get_numnz(env, problem, &st);
  if (st) return st;
  const int64_t base = mp / 4 + 100;
  const int64_t total = std::min<int64_t>(np / 5 + 100 * zq / mq + 100, 2100000000);
  int64_t keep = mp / 4 < 50 ? 150 : base;
  int64_t nnz_limit = kUnlimited;
  double first = 0.001, second = 0.001, ratio = 0.1;
  if (mode == 2) {
    keep = base;
    nnz_limit = zp / 2 + 10000;
    first = 0.005;
    second = 0.01;
    ratio = 0.5;
  }
  const int n = node_lp->data->ncols;
  double *dj = nullptr;
  if (lp_has_dual_solution(node_lp)) {
    dj = mem_alloc_n<double>(env, std::max(n, 1));
    if (!dj) return VRNERR_NO_MEMORY;
    if (lp_get_dj(env, node_lp, dj, 0, n - 1)) mem_free(env->allocator, &dj);
  }
  // The incumbent's values, when it holds them and was offered as a solution.
  IncumbentHolder *inc = mip->incumbent;
  mip_incumbent_read_lock(env, inc);
  double cutoff = 1e75;
  IncumbentRecord *r = mip_incumbent_exists(inc, nullptr) ? mip_incumbent_record(inc, &cutoff) : nullptr;
  const double *incumbent = r && r->has_values && r->kind == 0 ? r->x : nullptr;
  // Parallel cuts are told by their sign patterns: two cuts on the same
  // columns with the same signs count as parallel whatever their coefficients.
  st = cut_select_slot_cuts(env, mip->transformed_cuts, 0, rec->lp_x, incumbent, mip->lower_bounds, mip->upper_bounds,
                            first, second, -1e75, ratio, dj, mip->cut_set_1, static_cast<int>(np),
                            static_cast<int>(std::min<int64_t>(base, 2100000000)), nnz_limit,
                            static_cast<int>(total), static_cast<int>(std::min<int64_t>(keep, 2100000000)), 1);
  mip_incumbent_unlock(inc);
  mem_free(env->allocator, &dj);
  return st;
}

int mip_purge_slack_cuts(Environment *env, MipObject *mip, vrnlp *node_lp, MipHolder *holder, const char *ctype,
                         MipSearchRecord *rec, NodeLpFailure *failure, int use_basis, int *deleted,
                         int64_t *iterations, int64_t *lp_work) {
  *deleted = 0;
  CutPool *pool = mip->transformed_cuts;
  const int r0 = mip->row_count;
  const int m = node_lp->data->nrows;
  if (!pool || m <= r0 || !pool->active || !pool->shared) {
    if (rec) rec->active_cuts = std::max(m - r0, 0);
    return 0;
  }
  const CutIndexList *active = pool->active;
  CutSet *shared = pool->shared;
  const int rows = m - r0;
  double *slack = mem_alloc_n<double>(env, rows);
  int *rstat = use_basis && lp_has_basis(node_lp) ? mem_alloc_n<int>(env, m) : nullptr;
  int *delstat = mem_alloc_n<int>(env, m);
  int *entries = mem_alloc_n<int>(env, rows);
  int st = slack && delstat && entries && (!use_basis || !lp_has_basis(node_lp) || rstat) ? 0 : VRNERR_NO_MEMORY;
  if (!st) st = rstat ? lp_get_basis(env, node_lp, nullptr, rstat) : lp_get_slack(env, node_lp, slack, r0, m - 1);
  // Rows of local cuts and implications the node LP holds (a callback's local
  // cuts, moved rows put back in the model's units) stay, and the other rows
  // stand, in row order, for the entries of the active list.
  uint8_t *local = nullptr;
  if (!st) st = mip_mark_local_rows(env, rec, m, &local);
  bool any_local = false;
  for (int i = r0; i < m && !st && !any_local; ++i) any_local = local[i] != 0;
  int count = 0, single_row = -1;
  if (!st) {
    std::memset(delstat, 0, sizeof(int) * static_cast<size_t>(m));
    int entry = 0;
    for (int i = r0; i < m; ++i) {
      if (local[i]) continue;
      const int k = entry++;
      if (k >= active->count) continue;   // a row without an entry of the active list
      const Cut *c = shared->cuts[active->index[k]];
      if (!c) continue;
      const int type = c->type;
      const bool slack_row = rstat ? rstat[i] == 1 : slack[i - r0] > 1e-5;
      if (!slack_row || type == CUT_USER || (!rstat && type == CUT_MCCORMICK)) continue;
      delstat[i] = 1;
      if (count == 0) single_row = i;
      entries[count++] = k;
    }
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(rows));
  }
  if (!st && count > 0) {
    // The purged cuts go back to the rejected-cut set (implied-bound, BQP and
    // RLT cuts are found again from their sources) before they leave the list.
    int32_t *ind = nullptr;
    double *val = nullptr;
    int cap = 0;
    for (int e = 0; e < count && !st; ++e) {
      const Cut *c = shared->cuts[active->index[entries[e]]];
      cut_type_count_add(pool, c->type, -1);
      if (c->type == CUT_IMPLBD || c->type == CUT_BQP || c->type == CUT_RLT || !mip->cut_set_1) continue;
      if (c->nnz > cap) {
        mem_free(env->allocator, &ind);
        mem_free(env->allocator, &val);
        cap = std::max(c->nnz, 2 * cap);
        ind = mem_alloc_n<int32_t>(env, cap);
        val = mem_alloc_n<double>(env, cap);
        if (!ind || !val) {
          st = VRNERR_NO_MEMORY;
          break;
        }
      }
      std::copy(c->ind, c->ind + c->nnz, ind);
      std::copy(c->val, c->val + c->nnz, val);
      st = cut_add_to_cutset(env, mip->cut_set_1, c->type, c->rank, c->nnz, c->sense, c->rhs, 1e75, ind, val,
                             nullptr, nullptr, nullptr);
    }
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &val);
    if (!st) st = count == 1 ? lp_del_rows(env, node_lp, single_row, single_row) : lp_del_set_rows(env, node_lp, delstat);
    // The local rows after a deleted row move up in the node's lists.
    if (!st && any_local && rec) {
      if (count == 1)
        for (int i = 0; i < m; ++i) delstat[i] = i < single_row ? i : i == single_row ? -1 : i - 1;
      mip_renumber_local_rows(rec, delstat, m, env_counter(env));
    }
    if (!st) st = cut_active_remove_positions(env, pool, count, entries);
    if (!st && rec) rec->cut_active_position = std::max(rec->cut_active_position - count, 0);
    if (!st) *deleted = count;
    if (!st && rec) {
      int64_t its = 0, work = 0;
      st = mip_solve_node_lp(env, mip, node_lp, holder, nullptr, ctype, 2, failure, &its, &work, &rec->lp_objective,
                             rec->lp_x);
      count_loop_iterations(mip, holder, its);
      if (iterations) *iterations += its;
      if (lp_work) *lp_work += work;
    }
  }
  if (!st && rec) rec->active_cuts = node_lp->data->nrows - r0;
  mem_free(env->allocator, &slack);
  mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &delstat);
  mem_free(env->allocator, &entries);
  mem_free(env->allocator, &local);
  return st;
}

int mip_root_strengthen_bounds(Environment *env, const RootCutLoopArgs *a, MipSearchRecord *rec,
                               NodeLpFailure *failure, int64_t *iterations, int *strengthened, int64_t *lp_work) {
  *strengthened = 0;
  int64_t tightened = 0;
  int infeasible = 0;
  int st = mip_root_propagate(env, a->problem, a->mip, rec, &tightened, &infeasible);
  if (st) return st;
  int loaded = 0;
  if ((st = mip_root_load_object_bounds(env, a, &loaded))) return st;
  // Propagation only decides whether to solve again; an infeasible verdict
  // leaves the bounds alone, and the LP then speaks for itself.
  if (loaded || infeasible) {
    if ((st = resolve(env, a, rec, failure, iterations, lp_work))) return st;
    *strengthened = 1;
  }
  return 0;
}

// The cuts a round put into the pool's active list, by type: the growth of
// the pool's per-type counts since *seen, added to counts; *seen follows.
// True when a count grew.
bool take_round_cuts(const CutPool *pool, int32_t *seen, int64_t *counts) {
  bool any = false;
  for (int t = 0; t < CUT_TYPE_COUNT; ++t) {
    const int32_t now = pool->type_count[t];
    if (now > seen[t]) {
      counts[t] += now - seen[t];
      any = true;
    }
    seen[t] = now;
  }
  return any;
}

// The node-log line of a round that installed cuts, on the first pass at
// display 2 and above: node 0 with the root objective, its fractional count
// and the round's cuts by type in the bound column.  0 or the log's status.
int post_round_line(Environment *env, const RootCutLoopArgs *a, const MipSearchRecord *rec, const int64_t *counts,
                    int64_t iterations, int state) {
  MipObject *mip = a->mip;
  if (!a->log || mip->summary.restart_count != 0 || rec->display < 2) return 0;
  const double best_integer = mip->incumbent ? mip_incumbent_objective(mip->incumbent) : 1e75;
  double bound = std::max(mip->best_bound ? mip_best_bound(mip->best_bound) : -1e75, mip->root_proven_bound);
  if (state == MIP_STATE_FRACTIONAL && lp_is_optimal(a->node_lp)) bound = std::max(bound, rec->lp_objective);
  bound = std::min(bound, best_integer);
  const int log_state = state == MIP_STATE_INFEASIBLE ? MIP_LOG_INFEASIBLE
                        : state == MIP_STATE_CUTOFF   ? MIP_LOG_CUTOFF
                        : state == MIP_STATE_UNSOLVED ? MIP_LOG_UNSOLVED
                                                      : MIP_LOG_SHOW_OBJECTIVE;
  const int64_t open = mip->node_store ? mip_tree_open_count(mip->node_store) : 0;
  return mip_log_post_entry(env, a->log, mip, a->problem, rec, nullptr, rec->lp_objective, bound, best_integer, 'N',
                            log_state, best_integer < 1e75 ? 1 : 0, counts, open, a->log_iterations + iterations,
                            std::max<int64_t>(rec->fractional_count, 0), 0, 0, 0);
}

namespace {

// The limits check at the start of a round.  A callback argument of 0 or more
// calls the MIP informational callbacks first (where-from 101) with the
// loop's callback data, as the tree's limits check does at every node: a
// nonzero answer stops the search as an abort.  The limits follow.
int round_limits_check(Environment *env, const RootCutLoopArgs *a, MipSearchRecord *rec, int callback_arg) {
  MipObject *mip = a->mip;
  if (callback_arg >= 0 && a->callback &&
      brn_call_mip_callbacks(env, a->callback, rec, VRN_CALLBACK_MIP, 1, 1) != 0)
    return mip_incumbent_exists(mip->incumbent, nullptr) ? MIPST_ABORT_FEAS : MIPST_ABORT_INFEAS;
  return mip_check_limits(env, a->problem, mip, a->callback, callback_arg, 0.0);
}

// What a stage of a round of root_cut_rounds does next: go on with the
// round's next stage, begin the next round, or leave the loop.
enum class RoundStep { kGoOn, kNextRound, kEnd };

// The locals of root_cut_rounds that its stages share: the loop's arguments
// and first locals by reference, and what the loop keeps across its rounds
// and a round's stages (each set where root_cut_rounds declared it).
struct RoundFrame {
  Environment *&env;
  const RootCutLoopArgs *&a;
  MipSearchRecord *&rec;
  NodeLpFailure *&failure;
  int *&state;
  RootCutLoopResult *&result;
  const MipParams *&mp;
  MipObject *&mip;
  CutPool *&pool;
  vrnlp *&node_lp;
  int &st;
  const MipCutSwitches &sw;
  int64_t &its_total;
  uint32_t F;
  int mir_mode;
  int signed_integers;
  int64_t G0;
  int64_t L0;
  int64_t D0;
  int64_t T;
  int32_t restarts;
  int64_t S_max;
  int64_t S_row;
  bool P2;
  int64_t G;
  int64_t L;
  int64_t D;
  PairCoverData *pair_covers;
  LandpState *landp;
  bool reference;
  int64_t R_stop;
  int64_t R_cap;
  int64_t Z_cap;
  double z_prev;
  int64_t f_prev;
  int64_t s;
  int64_t i_sep;
  int64_t i_slack;
  int face_mode;
  int gomory_last;
  int cone_round;   // the round of the cones' last step
  int64_t lp_work;
  HeurRoundRepair repair;
  Stopwatch probe_clock;
  int64_t probe_budget;
  double root_start;
  double scale;
  int32_t seen[CUT_TYPE_COUNT];
  int64_t round_cuts[CUT_TYPE_COUNT] = {};
  bool round_pending;
  int last_cuts;
  int64_t r;
  int lim;
  bool progress;
  int tightened;
  void plan_round_families();
  RoundStep open_round();
  RoundStep between_rounds();
  RoundStep separate_round();
  RoundStep install_round();
  int finish_rounds();
  int run_rounds();
};

// Before the first round: the flag word of the main families, the MIR/flow
// mode, and the rounds the tableau families get (Gomory, lift-and-project,
// disjunctive), the round limit and the stall limits.
void RoundFrame::plan_round_families() {
  // The flag word of the main families.
  F = SEP_USER_CUTS | SEP_REJECTED_CUTS;
  if (sw.gub_covers >= 0) F |= SEP_GUB_COVERS;
  if (sw.covers >= 0) {
    F |= SEP_COVERS;
    if (sw.covers != 1 && sw.mir_cuts != -1 && sw.flow_covers != -1) F |= SEP_GCS;
  }
  if (sw.cliques_cuts >= 0) F |= SEP_CLIQUES;
  if (sw.implied_bounds >= 0) F |= SEP_IMPLIED_BOUNDS;
  if (sw.flow_covers >= 0 || sw.mir_cuts >= 0) F |= SEP_MIR_FLOW;
  if (sw.flow_paths >= 0) F |= SEP_FLOW_PATHS;
  if (sw.zerohalf_cuts >= 0) F |= SEP_ZEROHALF;
  if (sw.mcf_cuts >= 0) F |= SEP_MCF;
  if (sw.switch_2080 >= 0) F |= SEP_TIGHTEN;
  // A problem whose products have columns: BQP cuts (from the centre of their
  // in-out steps on) and RLT cuts.
  vrnlp *quad = mip->quad_problem ? mip->quad_problem : a->problem;
  if (lp_has_mip_quad_data(quad) && qc_has_mip_quadratic_matrix(quad)) {
    if (sw.bqp_cuts >= 0) {
      F |= SEP_BQP;
      rec->bqp_state = -1;
    }
    if (sw.rlt_cuts >= 0) F |= SEP_RLT;
  }
  // MIR/flow mode: bit 1 flow covers, bit 2 MIR, 0 the separator's choice.
  mir_mode = 2;
  if (sw.flow_covers == 0) mir_mode = sw.mir_cuts < 0 ? 1 : sw.mir_cuts == 0 ? 0 : 2;
  else if (sw.flow_covers > 0) mir_mode = sw.mir_cuts <= 0 ? 1 : 3;

  // Rounds of the tableau families.
  const ProblemData *d = a->problem->data;
  const int m = d->nrows, n = d->ncols;
  const int hidden_2135 = mp->cut_row_factor;
  int binaries = 0, integers = 0, continuous = 0, equalities = 0;
  signed_integers = 0;
  for (int j = 0; j < n; ++j) {
    const char t = d->ctype ? d->ctype[j] : 'C';
    signed_integers += cut_pair_cover_signed_column(t, d->lb[j], d->ub[j]);
    binaries += t == 'B';
    integers += t == 'B' || t == 'I';
    continuous += t == 'C';
  }
  for (int i = 0; i < m; ++i) equalities += d->sense[i] == 'E';
  clk_charge(env_counter(env), static_cast<uint64_t>(n) + static_cast<uint64_t>(m));
  bool wide_a = false, wide_b = false;
  if (hidden_2135 >= 2 && n >= 10 * static_cast<int64_t>(m) && binaries < n) {
    wide_a = wide_b = true;
  } else if (m >= 1 && n >= 10 * static_cast<int64_t>(m) && binaries == n) {
    const auto *classes = static_cast<const int32_t *>(mip->row_class_counts.current);
    const int64_t partitioning = classes ? static_cast<int64_t>(classes[1]) + classes[4] + classes[7] : 0;
    if (partitioning == m) wide_a = wide_b = true;
    else if (n / m >= 100) wide_a = wide_b = static_cast<double>(partitioning) / m >= 0.9;
    if (hidden_2135 < 2) wide_b = true;
  }
  G0 = 0;
  switch (sw.gomory_cuts) {
    case 1: G0 = 2; break;
    case 2: G0 = wide_a ? 2 : 10; break;
    case 0: G0 = mp->fracpass > 0 ? mp->fracpass : wide_a ? 0 : 2; break;
    default: G0 = 0;
  }
  L0 = 0;
  switch (sw.liftproj_cuts) {
    case 1: L0 = 2; break;
    case 2: L0 = 10; break;
    case 3: L0 = kUnlimited; break;
    case 0: L0 = hidden_2135 >= 2 ? (wide_b ? 2 : 10) : (wide_b ? 0 : 2); break;
    default: L0 = 0;
  }
  if (sw.liftproj_cuts <= 1 && L0 > 0 && continuous <= 0.1 * n) {
    const int inequalities = m - equalities;
    if ((binaries == 0 && equalities > 0) || (binaries < integers && equalities == m) ||
        (binaries <= 0.3 * integers && inequalities <= 0.3 * m))
      L0 = 0;
  }
  D0 = sw.disjunctive_cuts > 2 ? 5 : 0;
  T = mp->cutpass;
  if (T == 0) T = mp->mipemphasis == 1 ? 3 : kUnlimited;
  restarts = mip->summary.restart_count;
  S_max = mip_root_stall_limit(restarts);
  S_row = 1;
  P2 = true;
  G = G0;
  L = L0;
  D = D0;
  if (mp->plain_root_cut_loop == 1) {
    D = G = L = 0;
    P2 = false;
  } else {
    P2 = sw.switch_2081 < 0;
  }
}

// A round's opening: the limits, the purge of slack cut rows after the first
// round, the bound the root's LP proves, the line of the last round's cuts,
// the progress of the bound or of the fractional count and what a stall
// switches off; kEnd when the loop is over.
RoundStep RoundFrame::open_round() {
  lim = round_limits_check(env, a, rec, mip->summary.restart_count == 0 ? 1 : 0);
  if (lim == -5) lim = 0;
  if (lim) {
    result->stop_status = lim;
    return RoundStep::kEnd;
  }
  // The round's LP is the one the last round left solved: its objective is
  // the bound the root publishes (after the purge's re-solve, that one's).
  mip->root_own_bound = rec->lp_objective;
  if (r >= 1) {
    mip_report_root(env, mip->run_record, a->log_iterations + its_total, last_cuts, rec->lp_objective);
    last_cuts = 0;
    int deleted = 0;
    if (lp_has_solution(node_lp) &&
        (st = mip_purge_slack_cuts(env, mip, node_lp, a->holder, a->ctype, rec, failure, 0, &deleted, &its_total,
                                      &lp_work)))
      return RoundStep::kEnd;
    if (deleted > 0) mip->root_own_bound = rec->lp_objective;
    if ((st = classify(env, a, state))) return RoundStep::kEnd;
  }
  mip->root_infeasibility_count = std::max(rec->fractional_count, 0);
  mip->root_infeasibility_sum = rec->infeasibility_sum;
  // The root is the only open node: its solved LP bounds the search (the
  // incumbent's pruning objective when that is lower), so the round's
  // line, the limits check and the root heuristics read the bound the cuts
  // proved.  An LP not solved to optimality proves nothing.
  if ((*state == MIP_STATE_INTEGRAL || *state == MIP_STATE_FRACTIONAL || *state == MIP_STATE_REFUSED) &&
      lp_is_optimal(node_lp) && rec->lp_objective < 1e75) {
    double b = std::min(mip_incumbent_pruning_objective(mip->incumbent), rec->lp_objective);
    if (mip->node_store) b = std::min(b, mip->node_store->best_bound);
    mip_set_best_bound(mip->best_bound, b);
    result->proven_bound = std::max(result->proven_bound, rec->lp_objective);
  }
  // The line of the last round's cuts, on the LP they made.
  if (round_pending) {
    round_pending = false;
    st = post_round_line(env, a, rec, round_cuts, its_total, *state);
    std::memset(round_cuts, 0, sizeof round_cuts);
    if (st) return RoundStep::kEnd;
  }
  // Progress of the bound or of the fractional count.
  const double z = rec->lp_objective;
  const int64_t fr = rec->fractional_count;
  const double t =
      mip_root_progress_threshold(mip_root_progress_round(r, restarts), z, z_prev, mip->root_proven_bound,
                                  mip->root_other_bound);
  progress = mp->cutpass >= 1 || r == 0 || z - z_prev > t || fr - f_prev <= -r ||
                  (mp->fracpass > 0 && G > 0 && gomory_last > 0) ||
                  ((F & SEP_BQP) && rec->bqp_state == 0);
  s = mip_root_stall_count(&progress, its_total == i_sep, s);
  if (!progress) {
    if (s >= S_max) {
      if (P2) {
        D = L = G = 0;
        F = 0;
      } else {
        D = D0;
        G = G0;
        L = L0;
        P2 = true;
        if (sw.switch_2081 >= 0) {
          F |= SEP_OBJ_DISJUNCTION;
          s = 0;
        }
      }
    }
  }
  if (node_lp->data->nrows >= R_stop && s >= S_row) {
    D = L = G = 0;
    F = 0;
  }
  z_prev = z;
  f_prev = fr;
  if (*state != MIP_STATE_FRACTIONAL || r >= T || !lp_is_optimal(node_lp)) return RoundStep::kEnd;
  return RoundStep::kGoOn;
}

// Between rounds: reduced-cost fixing, the running maxima of the duals, the
// limits, the user's heuristic callback, the round's heuristics, the
// symmetry of the sixth round, probing, the restart test and the parity
// link cuts of the first round.
RoundStep RoundFrame::between_rounds() {
  // Between rounds: reduced-cost fixing on the global bounds (from the
  // second round on), the running maxima of the duals, the limits.
  if (r >= 1 && mp->root_reduced_cost_fixing >= 1 && mp->incumbent_reductions) {
    const int before = reference_violations(mip);
    if ((st = brn_root_reduced_cost_fixing(env, a->problem, node_lp, mip, rec))) return RoundStep::kEnd;
    reference_check(env, mip, before);
    int fixed = 0;
    if ((st = load_and_resolve(env, a, rec, failure, &its_total, &lp_work, state, &fixed))) return RoundStep::kEnd;
    if (*state != MIP_STATE_FRACTIONAL || !lp_is_optimal(node_lp))
      return RoundStep::kNextRound;   // the next round ends the loop
  }
  if (mp->keep_reduced_cost_maxima && (st = keep_dual_maxima(env, node_lp, rec))) return RoundStep::kEnd;
  lim = mip_check_limits(env, a->problem, mip, nullptr, -1, 0.0);
  if (lim != 0 && lim != -5) {
    result->stop_status = lim;
    return RoundStep::kEnd;
  }
  // The user's heuristic callback on the round's LP, shown its fractional
  // count and sum.  A solution it gives becomes the incumbent (and is
  // logged by the call); the LP is solved and classified again.
  if (a->callback && a->callback->search && a->callback->search->heuristic_callback) {
    a->callback->infeasibility_count = std::max(rec->fractional_count, 0);
    a->callback->infeasibility_sum = rec->infeasibility_sum;
    int found = 0, stop = 0;
    double found_z = 1e75;
    st = heur_split_stop_status(brn_call_heuristic_callback(env, a->callback, &found, &found_z, 0),
                                mip_incumbent_exists(mip->incumbent, nullptr), &stop);
    if (st || stop) {
      if (stop) result->stop_status = stop;
      return RoundStep::kEnd;
    }
    if ((st = resolve(env, a, rec, failure, &its_total, &lp_work)) || (st = classify(env, a, state)))
      return RoundStep::kEnd;
    if (found) {
      lim = mip_check_limits(env, a->problem, mip, nullptr, -1, 0.0);
      if (lim != 0 && lim != -5) {
        result->stop_status = lim;
        return RoundStep::kEnd;
      }
    }
    if (*state != MIP_STATE_FRACTIONAL || !lp_is_optimal(node_lp))
      return RoundStep::kNextRound;   // the next round ends the loop
  }
  // The heuristics of the round, then its sub-MIP schedule once the loop
  // has worked and the incumbent improved.  A new incumbent tightens the
  // bounds and the LP is solved again.
  int after = 0;   // 1: the loop ends; 2: the LP is no longer fractional
  for (int step = 0; step < 2 && !after; ++step) {
    int found = 0, stop = 0;
    st = step == 0 ? heur_root_round(env, a->problem, node_lp, mip, a->holder, a->callback, r, &found, &stop)
                   : heur_root_round_repair(env, a->problem, a->user_problem, node_lp, mip, a->holder, a->callback, r,
                                            lp_work, &repair, &found, &stop);
    if (st || stop) {
      if (stop) result->stop_status = stop;
      after = 1;
    } else if (found) {
      // The new incumbent may close the gap or reach a limit: checked at
      // once, before the next heuristic or separator runs.
      int tightened = 0;
      if ((st = mip_root_load_object_bounds(env, a, &tightened)) ||
          (st = resolve(env, a, rec, failure, &its_total, &lp_work)) || (st = classify(env, a, state))) {
        after = 1;
      } else if ((lim = mip_check_limits(env, a->problem, mip, nullptr, -1, 0.0)) != 0 && lim != -5) {
        result->stop_status = lim;
        after = 1;
      } else if (*state != MIP_STATE_FRACTIONAL) {
        after = 2;
      }
    }
  }
  if (after == 1) return RoundStep::kEnd;
  if (after == 2) return RoundStep::kNextRound;   // the next round ends the loop
  // The sixth round: the symmetry of the bounds the rounds have fixed,
  // when the problem has no group yet; when a new presolve would identify
  // enough symmetric copies under these bounds, the caller presolves again.
  if (r == 5 && a->restart_allowed) {
    int64_t fixed = 0;
    const SymmetryGroup *found = nullptr;
    if ((st = sym_round_symmetry(env, a->problem, a->user_problem, mip, lp_is_optimal(node_lp) ? rec->lp_x : nullptr,
                                 &fixed, &found)))
      return RoundStep::kEnd;
    int tightened = 0;
    if (fixed > 0 && (st = load_and_resolve(env, a, rec, failure, &its_total, &lp_work, state, &tightened)))
      return RoundStep::kEnd;
    if (*state != MIP_STATE_FRACTIONAL || !lp_is_optimal(node_lp))
      return RoundStep::kNextRound;   // the next round ends the loop
    const int64_t copies =
        found && !(mp->reduction_mask_mip2 & 0x400) ? pre_symmetry_reduction_count(env, a->problem, found) : 0;
    const int extra = static_cast<int>(std::min<int64_t>(copies, INT32_MAX));
    if (copies > 0 && mip_root_fixed_share_test(env, a->problem, mip, extra, 0, env_counter(env))) {
      result->restart_request = 1;
      return RoundStep::kEnd;
    }
  }
  // Probing on the binaries fractional in the LP, while it finds something.
  if ((mip->probe_level >= 0 && !(mp->reduction_mask_mip2 & 1)) || mip->switch_2156 >= 1) {
    int closed = 0;
    const int before = reference_violations(mip);
    st = probe_between_rounds(env, a, rec, failure, &probe_clock, probe_budget, &its_total, &lp_work, state,
                              &closed);
    reference_check(env, mip, before);
    if (st) return RoundStep::kEnd;
    if (closed) {
      result->stop_status = closed;
      return RoundStep::kEnd;
    }
    lim = mip_check_limits(env, a->problem, mip, nullptr, -1, 0.0);
    if (lim != 0 && lim != -5) {
      result->stop_status = lim;
      return RoundStep::kEnd;
    }
    if (*state != MIP_STATE_FRACTIONAL || !lp_is_optimal(node_lp))
      return RoundStep::kNextRound;   // the next round ends the loop
  }
  // The restart test (from the third round on, after the fixings of the
  // round): when enough columns are fixed at the root, the caller presolves
  // again instead.
  if (a->restart_allowed && r >= 2 && mip_root_fixed_share_test(env, a->problem, mip, 0, 1, env_counter(env))) {
    result->restart_request = 1;
    return RoundStep::kEnd;
  }
  // Once, in the first round: the parity link cuts of odd link triangles
  // join the slot (under the lift-and-project type); a round that holds
  // them installs them even when no separator is left to run.
  if (r == 0 && sw.liftproj_cuts >= 0 && !(mp->reduction_mask_mip2 & 0x10000) &&
      (st = par_separate_link_cuts(env, a->problem, cut_slot_cutset(pool, 0), CUT_LANDP)))
    return RoundStep::kEnd;
  const bool pending = r == 0 && cut_cutset_live_count(cut_slot_cutset(pool, 0)) > 0;
  if (F == 0 && D == 0 && G == 0 && L == 0 && !pending) return RoundStep::kEnd;   // separation has ended
  return RoundStep::kGoOn;
}

// The round's separation: the user-cut callback, the main families, the
// disjunctive, Gomory and lift-and-project rounds, and the bounds a new
// incumbent tightened.
RoundStep RoundFrame::separate_round() {
  // Separation.
  i_sep = its_total;
  int remaining = static_cast<int>(std::clamp<int64_t>(R_cap - node_lp->data->nrows, 0, 2100000000));
  int64_t nnz_room = Z_cap - lp_get_numnz(env, node_lp, &st);
  if (st) return RoundStep::kEnd;
  nnz_room = std::max<int64_t>(nnz_room, 0);
  // The context borrows the model's rows (the tableau families work on a
  // copy of the LP's own rows of their own), unless the LP holds rows of
  // the model that stand beside the cuts: lazy constraints some point
  // violated and the user's cuts.  The separators then see the LP's rows.
  SeparationContext *ctx = nullptr;
  const int model_beside = cut_pool_type_count(pool, CUT_TABLE) + cut_pool_type_count(pool, CUT_USER);
  const int lp_rows = node_lp->data->nrows > mip->row_count && model_beside > 0 ? 1 : 0;
  if ((st = cut_create_sep_context(env, &ctx, a->problem, node_lp, mip, lp_rows, 0))) return RoundStep::kEnd;
  SeparationRound round{a->user_problem, a->problem, node_lp, mip, rec, ctx, 0, 0, 1, 0, mp->aggcutlim, mir_mode,
                        pair_covers};
  int user_added = 0, user_abort = 0;
  st = call_user_cut_callback(env, a, 106, &remaining, &nnz_room, &user_added, &user_abort);
  if (st || user_abort) {
    // Leaving the loop: the callback's rows of this round still go in.
    cut_free_sep_context(env, &ctx);
    if (st) return RoundStep::kEnd;
    const int rows_before = node_lp->data->nrows;
    if ((st = cut_merge_slot_into_pool(env, pool, 0, &rec->cut_active_position, nullptr))) return RoundStep::kEnd;
    if ((st = cut_install_cuts_as_rows(env, node_lp, pool, 0))) return RoundStep::kEnd;
    if (take_round_cuts(pool, seen, round_cuts)) round_pending = true;
    result->cuts_installed += node_lp->data->nrows - rows_before;
    if (node_lp->data->nrows > rows_before && ((st = resolve(env, a, rec, failure, &its_total, &lp_work)) ||
                                               (st = classify(env, a, state))))
      return RoundStep::kEnd;
    return RoundStep::kEnd;
  }
  st = mip_run_separators(env, &round, F, mp->eachcutlim, &remaining, &nnz_room, nullptr);
  if (!st && D >= 1) {
    --D;
    st = mip_run_separators(env, &round, SEP_DISJUNCTIVE, mp->eachcutlim, &remaining, &nnz_room, nullptr);
  }
  if (!st && (G >= 1 || L >= 1)) {
    uint32_t F2 = 0;
    if (G >= 1) {
      --G;
      F2 = SEP_GOMORY;
      if (L >= 1) {
        --L;
        F2 |= SEP_LANDP;
      }
    } else {
      --L;
      F2 = SEP_LANDP;
    }
    st = mip_run_separators(env, &round, F2, mp->fraccand, &remaining, &nnz_room, landp);
  }
  cut_free_sep_context(env, &ctx);
  if (st) return RoundStep::kEnd;
  // Every fourth round, while the root's outer approximation trusts the LP:
  // the cones cut at the root's QCP relaxation.
  if (node_lp->node_qcp && r - cone_round >= 4) {
    cone_round = r;
    int accepted = 0, done = 0, cone_cuts = 0;
    if ((st = qc_oa_root_cut_step(env, mip, a->user_problem, a->problem, node_lp, a->holder, a->ctype, rec, 1,
                                  &accepted, &done, &cone_cuts)))
      return RoundStep::kEnd;
  }
  gomory_last = cut_slot_type_count(pool, 0, CUT_FRAC);
  tightened = 0;
  if ((st = mip_root_load_object_bounds(env, a, &tightened))) return RoundStep::kEnd;
  if (tightened &&
      ((st = resolve(env, a, rec, failure, &its_total, &lp_work)) || (st = classify(env, a, state))))
    return RoundStep::kEnd;
  if (*state != MIP_STATE_FRACTIONAL) {
    cut_pool_clear_slot(env, pool, 0);
    ++result->rounds;
    return RoundStep::kNextRound;   // the next round's classification ends the loop
  }
  return RoundStep::kGoOn;
}

// The round's end: the optimal-face search, the cuts selected and installed,
// the last round's user cuts, bound strengthening and the exchange with
// the parallel root's workers.
RoundStep RoundFrame::install_round() {
  // The optimal-face search: a vertex of the optimal face with fewer
  // fractional columns (after the first round, while the bound moves, only
  // when it barely moved and enough iterations passed since the last one).
  if (face_mode != -1 && its_total != i_slack && lp_has_basis(node_lp) && lp_is_optimal(node_lp)) {
    bool run = true;
    if (r >= 1 && face_mode < 3 && progress) {
      const double z = rec->lp_objective;
      run = its_total - i_slack > 0.5 * node_lp->data->nrows + 10 &&
            z - root_start < (std::fabs(z) + scale) * 1e-8;
    }
    if (run) {
      if ((st = mip_face_search(env, mip, node_lp, a->ctype))) return RoundStep::kEnd;
      if ((st = resolve(env, a, rec, failure, &its_total, &lp_work)) || (st = classify(env, a, state)))
        return RoundStep::kEnd;
      i_slack = its_total;
      if (*state != MIP_STATE_FRACTIONAL) {
        cut_pool_clear_slot(env, pool, 0);
        ++result->rounds;
        return RoundStep::kNextRound;   // the next round's classification ends the loop
      }
    }
  }
  if ((st = mip_root_select_cuts(env, a->problem, node_lp, mip, rec))) return RoundStep::kEnd;
  const int c_last = cut_cutset_live_count(cut_slot_cutset(pool, 0));
  last_cuts = c_last;
  const bool chg = tightened > 0 || c_last >= 1;
  const int rows_before = node_lp->data->nrows;
  if ((st = cut_merge_slot_into_pool(env, pool, 0, &rec->cut_active_position, nullptr))) return RoundStep::kEnd;
  if ((st = cut_install_cuts_as_rows(env, node_lp, pool, 0))) return RoundStep::kEnd;
  if (take_round_cuts(pool, seen, round_cuts)) round_pending = true;
  result->cuts_installed += node_lp->data->nrows - rows_before;
  ++result->rounds;
  if (node_lp->data->nrows > rows_before && (st = resolve(env, a, rec, failure, &its_total, &lp_work)))
    return RoundStep::kEnd;
  if (!chg) {
    // The last round: the user-cut callback may still add rows.
    int last_added = 0, last_abort = 0;
    if ((st = call_user_cut_callback(env, a, 114, nullptr, nullptr, &last_added, &last_abort))) return RoundStep::kEnd;
    if (last_added > 0) {
      const int rows_last = node_lp->data->nrows;
      if ((st = cut_merge_slot_into_pool(env, pool, 0, &rec->cut_active_position, nullptr))) return RoundStep::kEnd;
      if ((st = cut_install_cuts_as_rows(env, node_lp, pool, 0))) return RoundStep::kEnd;
      if (take_round_cuts(pool, seen, round_cuts)) round_pending = true;
      result->cuts_installed += node_lp->data->nrows - rows_last;
      if (node_lp->data->nrows > rows_last) {
        if ((st = resolve(env, a, rec, failure, &its_total, &lp_work)) || (st = classify(env, a, state)))
          return RoundStep::kEnd;
        if (last_abort) return RoundStep::kEnd;
        return RoundStep::kNextRound;
      }
    }
    if (last_abort) {
      if ((st = classify(env, a, state))) return RoundStep::kEnd;
      return RoundStep::kEnd;
    }
    if (P2) {
      // Nothing new: the next round's classification is that of this LP.
      if ((st = classify(env, a, state))) return RoundStep::kEnd;
      return RoundStep::kEnd;
    }
    s = kStalled;
  }
  // Bound strengthening by propagation over the global bounds.
  if (mp->bndstrenind != 0) {
    int strengthened = 0;
    const int before = reference_violations(mip);
    st = mip_root_strengthen_bounds(env, a, rec, failure, &its_total, &strengthened, &lp_work);
    reference_check(env, mip, before);
    if (st) return RoundStep::kEnd;
    if (strengthened && (st = classify(env, a, state))) return RoundStep::kEnd;
  }
  // The exchange with the parallel root's workers, when its interval is over
  // (the root objective is the bound this loop publishes).
  mip->root_own_bound = rec->lp_objective;
  if (a->parallel_root && (st = mip_root_sync_workers(env, a->problem, mip, a->parallel_root))) return RoundStep::kEnd;
  return RoundStep::kGoOn;
}

// After the rounds: the last purge and optimal-face search, the records
// freed, the cuts of the last round to the log, the applied cuts.
int RoundFrame::finish_rounds() {
  // Finish: the slack cut rows go, and the LP is classified once more (not
  // after a stop: the re-solve would meet the same limit).  With hidden
  // parameter 2141 at 2 or more the rows whose slack is basic go instead when
  // the loop closed little of the gap to the best bound or to the bound the
  // root participants proved.
  if (!st && !result->stop_status && lp_has_solution(node_lp) && lp_is_optimal(node_lp)) {
    int deleted = 0;
    const int use_basis = mip_root_final_purge_basis(mp->unassigned_2141, rec->lp_objective, root_start, scale,
                                                     mip->best_bound ? mip_best_bound(mip->best_bound) : -1e75,
                                                     mip->root_proven_bound);
    st = mip_purge_slack_cuts(env, mip, node_lp, a->holder, a->ctype, rec, failure, use_basis, &deleted,
                              &its_total, &lp_work);
    if (!st && deleted > 0) mip->root_own_bound = rec->lp_objective;
    if (!st && deleted > 0) st = classify(env, a, state);
    // The optimal-face search once more (below mode 2 only when the loop
    // barely moved the bound).
    const double z = rec->lp_objective;
    if (!st && *state == MIP_STATE_FRACTIONAL && face_mode != -1 && its_total != i_slack &&
        lp_has_basis(node_lp) && lp_is_optimal(node_lp) &&
        (face_mode >= 2 || z - root_start < (std::fabs(z) + scale) * 1e-8)) {
      st = mip_face_search(env, mip, node_lp, a->ctype);
      if (!st) st = resolve(env, a, rec, failure, &its_total, &lp_work);
      if (!st) st = classify(env, a, state);
    }
  }
  cut_pool_clear_slot(env, pool, 0);
  cut_free_landp_state(env, &landp);
  cut_pair_cover_free(env, &pair_covers);
  // Cuts whose round line the loop did not reach (it ended after installing
  // them) go to the log's accumulation: the next line shows them.
  if (round_pending && a->log && mip->summary.restart_count == 0 && rec->display >= 2) {
    const int ls = mip_log_add_cut_counts(env, a->log, a->problem, rec, round_cuts);
    if (!st) st = ls;
  }
  if (reference) cut_reference_clear();
  mip_record_applied_cuts(mip);
  if (!st && lp_is_optimal(node_lp)) mip->root_own_bound = rec->lp_objective;
  return st;
}

// The rounds of the root cut loop (mip_root_cut_loop without its node-limit
// handling).
int root_cut_rounds(Environment *env, const RootCutLoopArgs *a, MipSearchRecord *rec, NodeLpFailure *failure,
                    int *state, RootCutLoopResult *result) {
  *result = RootCutLoopResult{};
  const MipParams *mp = env->mip_params;
  MipObject *mip = a->mip;
  CutPool *pool = mip->transformed_cuts;
  vrnlp *node_lp = a->node_lp;
  if (mp->cutpass < 0 || mip->root_cuts_off || !pool || !pool->shared || *state != MIP_STATE_FRACTIONAL) return 0;
  // Before the first round: a root held up by big-M links switches the
  // automatic families off (for the tree too).
  int st = 0;
  if (mp->root_cut_switch_test == 1 &&
      (st = mip_root_cut_switch_test(env, a->problem, node_lp, mip, rec->fractional_count, nullptr)))
    return st;
  const MipCutSwitches &sw = mip->cut_switches;

  // A fresh node LP holds none of the pool's cuts: the pool starts empty too
  // (cuts of an earlier solve of the object may not fit this problem).  An
  // LP that already holds rows of the pool (lazy constraints the root LP
  // violated, user cuts) keeps them and their entries of the active list.
  if (node_lp->data->nrows <= mip->row_count) {
    if ((st = cut_pool_clear_shared(env, pool, &rec->cut_active_position))) return st;
    std::memset(pool->type_count, 0, sizeof pool->type_count);
    rec->cut_active_position = 0;
  }
  cut_pool_clear_slot(env, pool, 0);
  // The McCormick inequalities of a linearised objective's products at the
  // root's bounds come first.
  if (mip->quad_problem) {
    const int rows = node_lp->data->nrows;
    if ((st = brn_quadratic_root_cuts(env, mip, node_lp, rec, 0))) return st;
    result->cuts_installed += node_lp->data->nrows - rows;
    if (node_lp->data->nrows > rows &&
        ((st = resolve(env, a, rec, failure, &result->iterations)) || (st = classify(env, a, state))))
      return st;
    if (*state != MIP_STATE_FRACTIONAL) return 0;
  }

  RoundFrame rf{env, a, rec, failure, state, result, mp, mip, pool, node_lp, st, sw, result->iterations};
  rf.plan_round_families();
  return rf.run_rounds();
}

// The loop's own records before the first round (the pair rows, the
// lift-and-project state, the reference point), its limits and counters,
// then the rounds and what follows them.
int RoundFrame::run_rounds() {
  // The pair rows over signed linked columns, once for this root (with the
  // MIR family; a problem without signed integer columns is not read).
  pair_covers = nullptr;
  if ((F & SEP_MIR_FLOW) && sw.mir_cuts >= 0 && signed_integers > 0 &&
      (st = cut_pair_cover_detect(env, a->problem, mip, &pair_covers)))
    return st;
  landp = nullptr;
  if (L0 > 0 && (st = cut_create_landp_state(env, &landp, L0))) {
    cut_pair_cover_free(env, &pair_covers);
    return st;
  }
  reference = false;
  if ((st = set_reference_point(env, a, &reference))) {
    cut_free_landp_state(env, &landp);
    cut_pair_cover_free(env, &pair_covers);
    return st;
  }

  R_stop = mip->cut_row_limit;
  R_cap = mip->cut_row_limit_2;
  Z_cap = mip->cut_nonzero_limit;
  z_prev = rec->lp_objective;
  f_prev = rec->fractional_count;
  s = 0;
  i_sep = -1;
  i_slack = -1;
  face_mode = mp->unassigned_2132 == 0 ? 1 : mp->unassigned_2132;
  gomory_last = 0;
  cone_round = -4;
  lp_work = 0;   // work of every LP solve of the loop
  // The repair's memory: as if it had run at round 0 with the work at the
  // start, so that its first run waits three rounds and 1e8 units of LP work.
  repair.round = 0;
  repair.lp_work = 0;
  // Probing between rounds: its own stop watch (probing runs while it stays
  // within the probing time limits) and the budget of its LP re-solves.
  clk_init_stopwatch(&probe_clock);
  clk_start_stopwatch(env, &probe_clock);
  clk_stop_stopwatch(env, &probe_clock);
  probe_budget = 2 * std::max<int64_t>(mip->timing_words[2], 0) + 1000000000;
  root_start = rec->lp_objective;
  scale = std::fabs(root_start) + 1;
  // The cuts of the last round by type, for its node-log line.
  std::memcpy(seen, pool->type_count, sizeof seen);
  round_pending = false;
  // The cuts the last round's cut pass added, which the round after it
  // reports to the run record with the bound they gave.
  last_cuts = 0;
  for (r = 0;; ++r) {
    RoundStep step = open_round();
    if (step == RoundStep::kGoOn) step = between_rounds();
    if (step == RoundStep::kGoOn) step = separate_round();
    if (step == RoundStep::kGoOn) step = install_round();
    if (step == RoundStep::kEnd) break;
  }
  return finish_rounds();
}

}  // namespace

int mip_root_cut_loop(Environment *env, const RootCutLoopArgs *a, MipSearchRecord *rec, NodeLpFailure *failure,
                      int *state, RootCutLoopResult *result) {
  // A node limit of 0 asks for the root alone: the loop runs fully with a
  // limit of 1 (so that its limit checks let the rounds go on), and then the
  // search stops with the node limit's status.  A root the loop proved
  // (integral, cut off, infeasible) goes on as usual: its outcome is final.
  const bool root_only = rec->node_limit == 0;
  if (root_only) rec->node_limit = 1;
  const int st = root_cut_rounds(env, a, rec, failure, state, result);
  // Under hidden parameter 2114 (a search that gathers solutions for the
  // pool) a root the cutoff closed reads as one infeasibility of sum 1, never
  // as integral.
  if (env->mip_params->pool_limit_only != 0 && *state == MIP_STATE_CUTOFF) {
    rec->fractional_count = 1;
    rec->infeasibility_sum = 1.0;
  }
  if (root_only) {
    rec->node_limit = 0;
    if (!st && !result->stop_status && *state == MIP_STATE_FRACTIONAL)
      result->stop_status = mip_incumbent_exists(a->mip->incumbent, nullptr) ? MIPST_NODE_LIM_FEAS
                                                                              : MIPST_NODE_LIM_INFEAS;
  }
  return st;
}

void mip_record_applied_cuts(MipObject *mip) {
  const CutPool *pool = mip->transformed_cuts;
  if (!pool) return;
  static_assert(sizeof mip->applied_cuts / sizeof mip->applied_cuts[0] == CUT_TYPE_COUNT);
  for (int t = 0; t < CUT_TYPE_COUNT; ++t) mip->applied_cuts[t] = pool->type_count[t];
}

void mip_print_applied_cuts(Environment *env, const MipObject *mip) {
  const MipParams *p = env->mip_params;
  const int32_t *c = mip->applied_cuts;
  struct Line {
    const char *text;
    long long count;
    bool asked;
  };
  const Line lines[] = {
      {"Benders cuts applied:  %lld\n", c[CUT_BENDERS], false},
      {"GUB cover cuts applied:  %lld\n", c[CUT_GUBCOVER], p->gubcovers > 0},
      {"Clique cuts applied:  %lld\n", c[CUT_CLIQUE], p->cliques > 0},
      {"Cover cuts applied:  %lld\n", static_cast<long long>(c[CUT_COVER]) + c[25], p->covers > 0 || c[25] != 0},
      {"Implied bound cuts applied:  %lld\n", c[CUT_IMPLBD], p->implbd > 0},
      {"Flow cuts applied:  %lld\n", c[CUT_FLOWCOVER], p->flowcovers > 0},
      {"Mixed integer rounding cuts applied:  %lld\n", c[CUT_MIR], p->mircuts > 0},
      {"Flow path cuts applied:  %lld\n", c[CUT_FLOWPATH], p->flowpaths > 0},
      {"Zero-half cuts applied:  %lld\n", c[CUT_ZEROHALF], p->zerohalfcuts > 0},
      {"Multi commodity flow cuts applied:  %lld\n", c[CUT_MCF], p->mcfcuts > 0},
      {"Lift and project cuts applied:  %lld\n", c[CUT_LANDP], p->landpcuts > 0},
      {"Gomory fractional cuts applied:  %lld\n", c[CUT_FRAC], p->fraccuts > 0},
      {"Disjunctive cuts applied:  %lld\n", c[CUT_DISJ], p->disjcuts > 0},
      {"Cone linearizations applied:  %lld\n", c[CUT_CONE], p->disjcuts > 0},
      {"Tightening cuts applied:  %lld\n", c[CUT_TIGHTEN], p->tightening_cuts > 0},
      {"Objective disjunction cuts applied:  %lld\n", c[CUT_OBJDISJ], p->objective_disjunction_cuts > 0},
      {"Solution pool cuts applied:  %lld\n", c[CUT_SOLNPOOL], false},
      {"User cuts applied:  %lld\n", static_cast<long long>(c[CUT_USER]) + c[26] + c[27], c[26] != 0 || c[27] != 0},
      {"Lazy constraints applied:  %lld\n", c[CUT_TABLE], false},
  };
  bool first = true;
  for (const Line &line : lines) {
    if (line.count == 0 && !line.asked) continue;
    if (first) msg_printf(env, env->channel_ptr[2], "\n");
    first = false;
    msg_printf(env, env->channel_ptr[2], line.text, line.count);
  }
}
