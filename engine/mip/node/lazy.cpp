// lazy: lazy constraints in the search (see lazy.h).
#include "mip/node/lazy.h"
#include "mip/tree/node_lists.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/pools/cut_pool.h"
#include "lpopt/lpopt.h"
#include "mip/node/callback_invoke.h"
#include "mip/node/classify.h"
#include "mip/records/incumbent.h"
#include "mip/node/fractional.h"
#include "mip/node/solve.h"
#include "mip/node/purge.h"
#include "mip/pools/cut_index_list.h"
#include "mip/records/warm_start.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "mip/records/cone_list.h"
#include "mip/structure/cone_cuts.h"
#include "qcp/qcp.h"
#include "mip/records/search_record.h"
#include "mip/records/benders_services.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int kLazyCopyLimit = 500;                         // lazy cuts copied per check
constexpr int64_t kNoNonzeroBudget = INT64_C(9223372036800000000);

int live_count(const CutSet *set) { return set ? cut_cutset_live_count(set) : 0; }
int duplicates(const CutSet *set) { return set ? cut_cutset_duplicates(set) : 0; }

// The lazy-constraint callback step of a check: x into the search record's
// point buffer, the fractional count into the callback data, the call (115).
int call_lazy_callback(Environment *env, vrnlp *problem, vrnlp *lp, MipSearchRecord *search, MipCallbackData *data,
                       const double *x, LazyCheckReport *r) {
  const int n = lp->data->ncols;
  if (search->lp_x && x != search->lp_x) {
    std::memcpy(search->lp_x, x, sizeof(double) * static_cast<size_t>(n));
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
  }
  int count = 0;
  double sum = 0;
  int st = mip_find_fractional_vars(env, lp, problem->data->ctype, 0, &count, &sum, search->integrality_tolerance,
                                    nullptr, nullptr);
  if (st) return st;
  data->infeasibility_count = count;
  data->infeasibility_sum = sum;
  const bool from_start = data->lazy_source == VRN_CALLBACK_MIP_INCUMBENT_MIPSTART;
  if (!from_start) data->lazy_source = VRN_CALLBACK_MIP_INCUMBENT_NODESOLN;
  int slot_cuts = 0, local_cuts = 0, abort = 0;
  int64_t nnz = 0;
  r->growth -= duplicates(search->local_cut_set);
  st = brn_call_cut_callback(env, VRN_CALLBACK_MIP_CUT_FEAS, data, &slot_cuts, &local_cuts, &nnz, &abort);
  if (!from_start) data->lazy_source = -1;
  r->growth += duplicates(search->local_cut_set);
  r->callback_slot_cuts = slot_cuts;
  r->callback_local_cuts = local_cuts;
  return st;
}

void finish_report(LazyCheckReport *r) {
  r->accepted = r->lazy_copied == 0 && r->lazy_violated == 0 && r->callback_slot_cuts == 0 &&
                r->callback_local_cuts == 0 && r->growth <= 0;
}

double feasibility_tolerance(const Environment *env) { return env->lp_params->eprhs; }

// The cones of a quadratically constrained MIP are enforced like lazy
// constraints: a point that violates one (the cone test on lp's node QCP) is
// no candidate, and the tangent cuts of every cone at it go to the target set
// (when there is one).
bool has_cones(MipObject *mip) {
  return mip && qc_mip_cone_count(static_cast<const MipConeList *>(mip->cone_data.current)) > 0;
}

int check_cones(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, const double *x, CutSet *target,
                LazyCheckReport *r) {
  if (!has_cones(mip) || qc_point_satisfies_cones(env, lp, x)) return 0;
  r->lazy_violated = 1;
  if (!target) return 0;
  int cuts = 0;
  const int st = qc_oa_separate(env, mip, problem, target, x, &cuts, 1e10, nullptr, nullptr, nullptr, 3,
                                qc_mip_cones_per_piece(static_cast<const MipConeList *>(mip->cone_data.current)));
  r->lazy_copied += cuts;
  return st;
}

bool benders_work_exists(const MipObject *mip) {
  return mip && mip->benders_master && mip_benders_services.separate_cuts && mip_benders_services.copy_subproblem_set;
}

// The cuts of the MIP object's cut set (the cuts a purge took from the node
// LP among them) that x, the solution of lp (or a candidate from outside the
// LP when lp is null), breaks by more than the LP's own infeasibility and
// max(VRN_PARAM_EPRHS, 1e-6), into target: they refuse x.  *refused: x breaks
// one (with no target the scan only detects).
int refuse_by_cut_set(Environment *env, MipObject *mip, vrnlp *lp, const double *x, CutSet *target,
                      LazyCheckReport *r, bool *refused) {
  *refused = false;
  CutSet *set = mip->cut_set_1;
  if (live_count(set) == 0) return 0;
  // The LP's point meets its own rows within its infeasibility: a cut that is
  // a row already is never refusing.  Without that measure the LP's point is
  // left to the subproblems' word.
  double infeasibility = 0.0;
  if (lp && lp_get_quality(env, lp, &infeasibility, VRN_MAX_PRIMAL_INFEAS, nullptr) != 0) return 0;
  const double tolerance = std::max(infeasibility, std::max(feasibility_tolerance(env), 1e-6)) + 1e-10;
  int copied = 0, found = 0;
  const int st = cut_separate_from_cutset(env, set, x, live_count(set), kNoNonzeroBudget, target, tolerance, &copied,
                                          nullptr, &found);
  if (st || !(copied > 0 || (found && !target))) return st;
  r->lazy_copied += copied;
  r->lazy_violated = 1;
  *refused = true;
  return 0;
}

// The Benders cuts of a candidate x of the search's problem: the subproblems
// are solved at the master point x stands for, on the search record's own
// copy of the subproblem set (a search without a record uses a copy for the
// call).  Violated cuts go to target; without a target a set for the call
// takes them, so that the check only detects.  A candidate the subproblems
// accept still meets the cuts of the MIP object's cut set, where the cuts a
// purge took from the node LP wait: one it breaks refuses it and comes back.
int separate_benders(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipSearchRecord *search,
                     const double *x, CutSet *target, LazyCheckReport *r) {
  if (!benders_work_exists(mip) || !problem) return 0;
  int st = 0;
  void *own = nullptr;
  void **set = search ? &search->benders : &own;
  if (!*set) {
    *set = mip_benders_services.copy_subproblem_set(env, mip->benders_master, &st);
    if (st || !*set) return st;
  }
  CutSet *local = nullptr;
  CutSet *cuts = target;
  if (!cuts && (st = cut_create_cutset(env, 1, 20, -2, 0, nullptr, &local))) cuts = nullptr;
  if (!cuts) cuts = local;
  bool accepted = false;
  if (!st && cuts) {
    int added = 0, violated = 0, flag = 0;
    int64_t nonzeros = 0;
    st = mip_benders_services.separate_cuts(env, problem, mip, *set, 1, 1, 0.0, 2100000000, kNoNonzeroBudget, x,
                                            cuts, 0, &added, &nonzeros, &violated, &flag);
    if (!st) {
      r->lazy_copied += added;
      if (violated || flag) r->lazy_violated = 1;
      accepted = added == 0 && !violated && !flag;
      // Refused without a cut: a subproblem could not be solved at x.
      if (flag && !violated && added == 0) r->benders_unsettled = 1;
    }
  }
  if (local) cut_free_cutset(&local);
  if (own) mip_benders_services.free_subproblem_set(env, &own);
  bool refused = false;
  if (!st && accepted) st = refuse_by_cut_set(env, mip, lp, x, target, r, &refused);
  if (search) search->cut_set_peak = std::max(search->cut_set_peak, live_count(mip->cut_set_1));
  return st;
}

// Marks the moved rows in the MIP object's record and lists the ones new to
// it, adding to an earlier move; a new record takes its marks from *fresh and
// its list from *fresh_list (which are then null).
void record_moved_rows(MipObject *mip, const char *mark, int m, char **fresh, int32_t **fresh_list) {
  const size_t rows = static_cast<size_t>(std::max(mip->row_count, 1));
  if (!mip->lazy_moved_rows) {
    mip->lazy_moved_rows = *fresh;
    *fresh = nullptr;
    std::memset(mip->lazy_moved_rows, 0, rows);
    mip->lazy_moved_list = *fresh_list;
    *fresh_list = nullptr;
    std::memset(mip->lazy_moved_list, 0, rows * sizeof(int32_t));
    mip->lazy_moved_count = 0;
  }
  const int count = std::min(m, mip->row_count);
  for (int i = 0; i < count; ++i)
    if (mark[i] && !mip->lazy_moved_rows[i]) {
      mip->lazy_moved_rows[i] = 1;
      mip->lazy_moved_list[mip->lazy_moved_count++] = i;
    }
}

// The rows the root moved into the lazy set, checked at x in the model's
// units: the set holds them scaled to a largest coefficient of 1, so a row
// with large coefficients can pass there and still break the model row by
// more than the feasibility tolerance, the measure the check of the model
// applies to a solution.  A violated row is added to dst (when given) as the
// set holds it, made from the MIP object's row view and the MIP problem's
// sides the way the move made it, so that a point rejected here brings the row
// back into the LP.  A row whose scaled copy breaks scan_tolerance is left to
// the scan of the set at that tolerance: the same copy and the same arithmetic
// make the two judge it alike, so the scan copied it.  The walk follows the
// list of moved rows.  *added counts the rows new to dst, *found is 1 when a
// row is violated, *scale (may be null) is the largest of the largest
// coefficients of the rows added here (1 when none).  With model_units the
// rows go to dst in the model's units instead of the set's scale.
int separate_moved_rows(Environment *env, MipObject *mip, vrnlp *problem, const double *x, double tolerance,
                        double scan_tolerance, int limit, CutSet *dst, int *added, int *found, double *scale,
                        bool model_units = false) {
  *added = 0;
  *found = 0;
  if (scale) *scale = 1.0;
  MipRowView view;
  if (!mip->lazy_moved_rows || !mip->lazy_moved_list || !problem || !mip_row_view_get(mip, &view)) return 0;
  const ProblemData *pd = problem->data;
  if (pd->ncols != view.columns) return 0;
  const int m = std::min({mip->row_count, pd->nrows, view.rows});
  WorkCounter *counter = env_counter(env);
  uint64_t units = 0;
  int32_t *ind = nullptr;
  double *val = nullptr;
  int st = 0;
  for (int k = 0; k < mip->lazy_moved_count && *added < limit; ++k) {
    ++units;
    const int i = mip->lazy_moved_list[k];
    if (i < 0 || i >= m) continue;
    const int64_t b = view.row_begin[i], e = std::min<int64_t>(view.structural_end[i], b + view.columns);
    double activity = 0.0;
    for (int64_t q = b; q < e; ++q) activity += view.value[q] * x[view.column[q]];
    units += 3 * static_cast<uint64_t>(e - b);
    const double gap = activity - pd->rhs[i];
    const char sense = pd->sense[i];
    const double violation = sense == 'E' ? std::fabs(gap) : sense == 'G' ? -gap : gap;
    if (!(violation > tolerance)) continue;
    *found = 1;
    if (!dst) break;
    if (!ind) {
      ind = mem_alloc_n<int32_t>(env, std::max(view.columns, 1));
      val = mem_alloc_n<double>(env, std::max(view.columns, 1));
      if (!ind || !val) {
        st = VRNERR_NO_MEMORY;
        break;
      }
    }
    int len = static_cast<int>(e - b);
    std::copy(view.column + b, view.column + e, ind);
    std::copy(view.value + b, view.value + e, val);
    units += 2 * static_cast<uint64_t>(len);
    double largest = 0.0;
    for (int q = 0; q < len; ++q) largest = std::max(largest, std::fabs(val[q]));
    double rhs = pd->rhs[i];
    char stored_sense = sense;
    if (cut_normalize(&rhs, &len, &stored_sense, ind, val, counter, 1e75)) continue;
    Cut probe{rhs, 1, len, ind, val, 0, static_cast<int8_t>(CUT_TABLE), stored_sense};
    // Broken also in the set's scale: the scan of the set copied it already.
    if (cut_violation(&probe, x, counter) > scan_tolerance) continue;
    if (model_units && largest != 1.0) {
      // The same row in the model's units: its sorted entries and side times
      // the largest coefficient the scaling divided out.
      for (int q = 0; q < len; ++q) val[q] *= largest;
      probe.rhs *= largest;
      units += static_cast<uint64_t>(len);
    }
    int duplicate = 0;
    if ((st = cut_cutset_insert_locked(env, dst, &probe, &duplicate, nullptr))) break;
    if (duplicate) continue;
    ++*added;
    if (scale) *scale = std::max(*scale, largest);
  }
  clk_charge(counter, units);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}

}  // namespace

CutSet *cut_lazy_constraint_set(MipObject *mip) { return mip ? mip->cut_set_3 : nullptr; }

int cut_lazy_work_exists(MipObject *mip, const MipSearchRecord *search) {
  return live_count(cut_lazy_constraint_set(mip)) > 0 || (search && search->lazy_callback) || has_cones(mip) ||
         benders_work_exists(mip);
}

int cut_separate_benders(Environment *env, MipObject *mip, vrnlp *problem, MipSearchRecord *search, const double *x,
                         CutSet *target, int cut_budget, int64_t nonzero_budget, int *added, int64_t *nonzeros) {
  *added = 0;
  *nonzeros = 0;
  if (!benders_work_exists(mip) || !problem || !search || !target || !x) return 0;
  int st = 0;
  if (!search->benders) {
    search->benders = mip_benders_services.copy_subproblem_set(env, mip->benders_master, &st);
    if (st || !search->benders) return st;
  }
  int violated = 0, flag = 0;
  return mip_benders_services.separate_cuts(env, problem, mip, search->benders, 0, 0, 0.0, cut_budget,
                                            nonzero_budget, x, target, 0, added, nonzeros, &violated, &flag);
}

int cut_solution_check_beyond_cones(Environment *env, vrnlp *original, vrnlp *problem) {
  if ((original && cut_num_lazy_constraints(original) > 0) || (problem && cut_num_lazy_constraints(problem) > 0))
    return 1;
  if ((original && mip_is_benders_master(original)) || (problem && mip_is_benders_master(problem))) return 1;
  const MipCallbackSlots &cb = env->mip_params->callbacks;
  return cb.lazy || cb.incumbent ? 1 : 0;
}

int cut_solution_check_required(Environment *env, vrnlp *original, vrnlp *problem) {
  if (cut_solution_check_beyond_cones(env, original, problem)) return 1;
  return problem ? lp_is_qcp(problem) : 0;
}

int cut_lazy_set_satisfied(Environment *env, CutSet *set, const double *x) {
  if (!set) return 1;
  return cut_cutset_all_satisfied(env, set, x, feasibility_tolerance(env));
}

int cut_check_node_solution_lazy(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp,
                                 MipSearchRecord *search, MipCallbackData *data, const double *x, CutSet *slot_set,
                                 int mode, LazyCheckReport *report) {
  LazyCheckReport r{};
  r.accepted = 1;
  *report = r;
  const double eprhs = feasibility_tolerance(env);
  // 1. The gate: a live slot cut already violated rejects at once.
  if (mode != 2 && live_count(slot_set) > 0 && !cut_cutset_all_satisfied(env, slot_set, x, eprhs)) {
    report->accepted = 0;
    return 0;
  }
  int st = 0;
  r.growth = -duplicates(slot_set);
  // 3. The lazy-constraint set.
  CutSet *lazy = cut_lazy_constraint_set(mip);
  if (live_count(lazy) > 0) {
    int copied = 0, found = 0, moved = 0, broken = 0;
    st = cut_separate_from_cutset(env, lazy, x, kLazyCopyLimit, kNoNonzeroBudget, slot_set, eprhs + 1e-10, &copied,
                                  nullptr, &found);
    if (!st)
      st = separate_moved_rows(env, mip, problem, x, eprhs, eprhs + 1e-10, kLazyCopyLimit - copied, slot_set, &moved,
                               &broken, &r.moved_scale);
    r.lazy_copied = copied + moved;
    r.lazy_violated = found | broken;
  }
  // A node LP that holds the quadratic constraints itself (QCP relaxations
  // at the nodes) was solved with its cones.
  if (!st && !lp_is_qcp(lp)) st = check_cones(env, mip, problem, lp, x, slot_set, &r);
  // The Benders cuts of a master; the branching reads whether the node's
  // point was refused without a cut.
  if (!st) st = separate_benders(env, mip, problem, lp, search, x, slot_set, &r);
  if (search) search->benders_unsettled = r.benders_unsettled;
  // 4. The lazy-constraint callback.
  if (!st && search && search->lazy_callback && data) st = call_lazy_callback(env, problem, lp, search, data, x, &r);
  // 7, 8.
  r.growth += duplicates(slot_set);
  finish_report(&r);
  *report = r;
  return st;
}

int cut_check_candidate_lazy(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipSearchRecord *search,
                             MipCallbackData *data, const double *x, CutSet *target, int mode,
                             LazyCheckReport *report) {
  LazyCheckReport r{};
  r.accepted = 1;
  const double eprhs = feasibility_tolerance(env);
  if (mode != 2 && live_count(target) > 0 && !cut_cutset_all_satisfied(env, target, x, eprhs)) {
    r.accepted = 0;
    if (report) *report = r;
    return 0;
  }
  int st = 0;
  r.growth = -duplicates(target);
  CutSet *lazy = cut_lazy_constraint_set(mip);
  if (live_count(lazy) > 0) {
    // Without a target the scan only detects a violation.
    int copied = 0, found = 0, moved = 0, broken = 0;
    st = cut_separate_from_cutset(env, lazy, x, kLazyCopyLimit, kNoNonzeroBudget, target, eprhs + 1e-10, &copied,
                                  nullptr, &found);
    if (!st)
      st = separate_moved_rows(env, mip, problem, x, eprhs, eprhs + 1e-10, kLazyCopyLimit - copied, target, &moved,
                               &broken, &r.moved_scale);
    r.lazy_copied = copied + moved;
    r.lazy_violated = found | broken;
  }
  if (!st) st = check_cones(env, mip, problem, lp ? lp : problem, x, target, &r);
  if (!st) st = separate_benders(env, mip, problem, lp, search, x, target, &r);
  // The callback reads the LP's columns: it needs the LP and the callback data.
  if (!st && search && search->lazy_callback && data && lp)
    st = call_lazy_callback(env, problem, lp, search, data, x, &r);
  r.growth += duplicates(target);
  finish_report(&r);
  if (report) *report = r;
  return st;
}

namespace {

// One re-solve of the loop, with hidden parameter 1017 at 0 when asked.
int resolve(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder, MipCallbackData *data,
            int method, bool dense_off, int64_t *iterations) {
  LpParams *P = env->lp_params;
  const int32_t saved = P->pi_dense_recompute;
  if (dense_off) P->pi_dense_recompute = 0;
  MipSearchRecord *rec = holder->search;
  NodeLpFailure failure;
  mip_reset_lp_failure(&failure);
  int64_t work = 0;
  const int st = mip_solve_node_lp(env, mip, lp, holder, data, problem->data->ctype, method,
                                   &failure, iterations, &work, &rec->lp_objective, rec->lp_x);
  P->pi_dense_recompute = saved;
  return st;
}

// The class of the LP after a re-solve: nonzero when it closes the node
// (infeasible, or at the cutoff).
int classify(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder, MipCallbackData *data,
             int *closing) {
  *closing = 0;
  int state = MIP_STATE_UNJUDGED;
  const double cutoff = mip_get_cutoff(env, mip->incumbent);
  const int st =
      mip_classify_node_lp(env, mip, lp, holder, data, problem->data->ctype, cutoff, nullptr, nullptr, &state);
  if (st) return st;
  *closing = state == MIP_STATE_INFEASIBLE || state == MIP_STATE_CUTOFF;
  return 0;
}

// A search worker's pool has no shared set: the cuts of its slot become rows
// of its own LP at once and wait in the held slot for the worker's next
// exchange, which hands them to the shared pool (as the worker's node cut
// rounds do).  *installed keeps the cuts this loop made rows: one found again
// (the LP met its row within its own tolerance only) is not added twice, so
// that a round adding nothing new ends the loop.
bool worker_slot(const CutPool *pool, int slot) {
  return pool && cut_pool_is_worker(pool) && pool->slot_count > MIP_WORKER_HELD_SLOT && slot != MIP_WORKER_HELD_SLOT;
}

// The rows of a search worker's node LP from `first` on, as a loop that may
// delete slack rows between its rounds knows them: per row, the position in
// the loop's set of installed cuts of the cut it holds, or -1 for a row of
// another source (the exchange's cuts, local rows, rows from before the
// loop).  A row deleted takes its cut out of that set, so that the cut, when
// a later point breaks it, becomes a row again.  valid turns false when the
// rows cannot be told (the purge then leaves the loop's rows alone).
struct LoopRows {
  Environment *env;
  int32_t *entry = nullptr;  // [capacity] positions in the installed set
  int count = 0;             // rows known: first .. first + count - 1
  int capacity = 0;
  int first = 0;
  bool valid = false;
  explicit LoopRows(Environment *e) : env(e) {}
  ~LoopRows() { mem_free(env->allocator, &entry); }
  LoopRows(const LoopRows &) = delete;
  LoopRows &operator=(const LoopRows &) = delete;
  bool reserve(int more) {
    if (count + more <= capacity) return true;
    const int want = std::max(2 * capacity, count + more + 16);
    if (!mem_resize_n(env->allocator, &entry, want)) return false;
    capacity = want;
    return true;
  }
  // Rows the LP gained beyond the known ones (appended at its end) are of
  // other sources.
  void follow(const vrnlp *lp) {
    if (!valid) return;
    const int rows = lp->data->nrows - first;
    if (rows < count || !reserve(rows - count)) {
      valid = false;
      return;
    }
    while (count < rows) entry[count++] = -1;
  }
};

int install_worker_slot(Environment *env, vrnlp *lp, CutPool *pool, int slot, bool keep_scaling,
                        CutSet **installed, LoopRows *rows) {
  CutSet *set = cut_slot_cutset(pool, slot);
  int st = 0;
  // Compared in mode 0: an equal cut is found through the set's index.
  if (!*installed && (st = cut_create_cutset(env, 8, 64, 0, 0, nullptr, installed))) return st;
  if (rows) rows->follow(lp);
  const bool known = rows && rows->valid && rows->reserve(set->count);
  int fresh = 0;
  for (int p = 0; p < set->count && !st; ++p) {
    Cut *c = set->cuts[p];
    if (!c || c->rank < 0) continue;
    int duplicate = 0, position = -1;
    st = cut_cutset_insert_locked(env, *installed, c, &duplicate, &position);
    if (!st && duplicate) st = cut_cutset_remove(env, set, p);
    // The cuts left become rows in this order.
    if (!st && !duplicate && known) rows->entry[rows->count + fresh++] = position;
  }
  const int before = lp->data->nrows;
  if (!st)
    st = keep_scaling ? cut_install_range_keeping_scaling(env, lp, pool, slot, 0)
                      : cut_install_range_as_rows(env, lp, pool, slot, 0);
  if (!st && known) {
    if (lp->data->nrows - before == fresh)
      rows->count += fresh;
    else
      rows->valid = false;
  }
  if (!st) st = cut_copy_into_slot(env, pool, MIP_WORKER_HELD_SLOT, set, nullptr, nullptr);
  cut_pool_clear_slot(env, pool, slot);
  // The shared cuts the last exchange left for this LP.
  if (!st)
    st = keep_scaling ? cut_install_cuts_keeping_scaling(env, lp, pool, slot)
                      : cut_install_cuts_as_rows(env, lp, pool, slot);
  if (!st && rows) rows->follow(lp);
  return st;
}

// A search worker's purge within the loop's rounds (the worker purge of
// mip_purge_worker_slack_rows): the cuts of the loop's rows it deletes leave
// the installed set.  *purged: the rows deleted.
int purge_worker_rows(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *rec, CutSet *installed,
                      LoopRows *rows, int *purged) {
  *purged = 0;
  rows->follow(lp);
  if (!rows->valid) return 0;
  int *map = nullptr;
  const int base = std::max(mip->row_count, 0);
  int st = mip_purge_worker_slack_rows(env, lp, rec, base, purged, &map);
  if (st || !map) return st;
  // Rows before the loop's first that went.
  int gone = 0;
  for (int i = base; i < rows->first; ++i) gone += map[i] < 0 ? 1 : 0;
  int kept = 0;
  for (int k = 0; k < rows->count && !st; ++k) {
    if (map[rows->first + k] >= 0) {
      rows->entry[kept++] = rows->entry[k];
    } else if (rows->entry[k] >= 0 && installed) {
      st = cut_cutset_remove(env, installed, rows->entry[k]);
    }
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(rows->count + rows->first - base) + 1);
  rows->count = kept;
  rows->first -= gone;
  mem_free(env->allocator, &map);
  return st;
}

// Installs the slot's cuts into the LP through the pool (normal mode), or in
// a search worker as install_worker_slot says.  With keep_scaling a scaled LP
// keeps its scaling: the check-and-resolve rounds add a few rows each time,
// and removing the scaling would have every re-solve compute and apply the
// factors of the whole LP again.
int install_slot(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *rec, int slot,
                 bool keep_scaling = false, CutSet **installed = nullptr, LoopRows *rows = nullptr) {
  CutPool *pool = mip->transformed_cuts;
  if (!pool) return 0;
  int st = 0;
  if (live_count(cut_slot_cutset(pool, slot)) > 0) {
    if (installed && worker_slot(pool, slot)) {
      st = install_worker_slot(env, lp, pool, slot, keep_scaling, installed, rows);
    } else {
      int position = rec->cut_active_position;
      st = cut_merge_slot_into_pool(env, pool, slot, &position, nullptr);
      if (!st) rec->cut_active_position = position;
      if (!st)
        st = keep_scaling ? cut_install_cuts_keeping_scaling(env, lp, pool, slot)
                          : cut_install_cuts_as_rows(env, lp, pool, slot);
    }
  }
  // The callback's local cuts: rows of the node LP that hold in its subtree.
  if (!st && rec->local_cut_set && live_count(rec->local_cut_set) > 0) {
    st = mip_install_local_cuts(env, mip, rec, lp, rec->local_cut_set, nullptr);
    cut_clear_cutset(env, rec->local_cut_set);
  }
  return st;
}

// The moved rows x breaks in the model's units alone, as local rows of the
// node LP in the model's units (through the search record's local set).
int install_in_model_units(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipSearchRecord *rec) {
  if (!rec->local_cut_set && cut_create_cutset(env, 1, 20, -2, 0, nullptr, &rec->local_cut_set))
    return VRNERR_NO_MEMORY;
  const double eprhs = feasibility_tolerance(env);
  int added = 0, found = 0;
  int st = separate_moved_rows(env, mip, problem, rec->lp_x, eprhs, eprhs + 1e-10, kLazyCopyLimit, rec->local_cut_set,
                               &added, &found, nullptr, true);
  if (!st && added > 0) st = mip_install_local_cuts(env, mip, rec, lp, rec->local_cut_set, nullptr);
  cut_clear_cutset(env, rec->local_cut_set);
  return st;
}

}  // namespace

int cut_lazy_constraint_loop(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                             MipCallbackData *data, int method, double *objective, int slot, int *accepted) {
  if (accepted) *accepted = 1;
  MipSearchRecord *rec = holder->search;
  rec->benders_stalled = 0;
  const bool work = cut_lazy_work_exists(mip, rec) != 0;
  const MipParams *M = env->mip_params;
  const bool dense_off = M->lazy_resolve_mode >= 0 && env->lp_params->pi_dense_recompute != 0;
  bool initial = false;
  bool closed = false;
  int st = 0;
  WorkCounter *counter = env_counter(env);
  if (work && dense_off) {
    // 2. The initial re-solve with 1017 at 0.
    initial = true;
    int64_t its = 0;
    lp->solnstat = 0;
    st = resolve(env, mip, problem, lp, holder, data, method, true, &its);
    if (st) return st;
  }
  if (work) {
    // 4. Preparation.
    if (initial) {
      if (!lp_is_optimal(lp)) return 0;
      int closing = 0;
      if ((st = classify(env, mip, problem, lp, holder, data, &closing))) return st;
      *objective = rec->lp_objective;
      if (closing) return 0;
    } else if (lp_get_x(env, lp, rec->lp_x, 0, lp->data->ncols - 1) != 0) {
      return 0;
    }
    CutPool *pool = mip->transformed_cuts;
    CutSet *slot_set = cut_slot_cutset(pool, slot);
    if (!slot_set) return 0;
    // 6. The rounds.
    // A worker installs the rows at once when lazy constraints, a callback or
    // Benders cuts are checked; cone cuts alone (the outer approximation's
    // node step) stay in its slot for the node step's own cut rounds.
    CutSet *installed = nullptr;   // a worker's rows of this loop
    const bool worker_rows = live_count(cut_lazy_constraint_set(mip)) > 0 || rec->lazy_callback ||
                             benders_work_exists(mip);
    // A Benders master's search worker deletes slack rows between the rounds
    // on its node LP, as the one-thread search does with its pool rows.
    LoopRows loop_rows(env);
    const bool worker_purge = rec->tree_purge_lp == lp && !rec->tree_purge_pool && worker_rows &&
                              worker_slot(pool, slot) && benders_work_exists(mip);
    if (worker_purge) {
      loop_rows.first = lp->data->nrows;
      loop_rows.valid = true;
    }
    for (int64_t round = 0;; ++round) {
      LazyCheckReport r{};
      st = cut_check_node_solution_lazy(env, mip, problem, lp, rec, data, rec->lp_x, slot_set, 2, &r);
      if (st) break;
      if (accepted) *accepted = r.accepted;
      if (r.accepted) break;
      const int rows = lp->data->nrows;
      if ((st = install_slot(env, mip, lp, rec, slot, true, worker_rows ? &installed : nullptr,
                             worker_purge ? &loop_rows : nullptr)))
        break;
      int64_t its = 0;
      if (lp->data->nrows == rows) {
        // Nothing new for the LP.  When moved rows refused the point only in
        // the model's units, the LP holds them already and met them within its
        // tolerance on their scaled copies (largest coefficient 1), which lets
        // the model row be broken by up to that coefficient times as much.
        // They go in again as local rows of the node in the model's units
        // (valid everywhere), where the LP's tolerance is the model's: the
        // node is then judged on its LP rather than refused (and pruned when
        // it cannot branch) over a point the LP's tolerance let through, which
        // could lose a subtree holding feasible points.  A row the node holds
        // so already is not added twice: the rounds end when none is new.
        if (!(r.moved_scale > 1.0) || r.callback_slot_cuts || r.callback_local_cuts) {
          // A master whose refusal brought no new row has stalled.
          if (benders_work_exists(mip)) rec->benders_stalled = 1;
          break;
        }
        if ((st = install_in_model_units(env, mip, problem, lp, rec))) break;
        if (lp->data->nrows == rows) break;
        if ((st = resolve(env, mip, problem, lp, holder, data, method, initial, &its))) break;
      } else if ((st = resolve(env, mip, problem, lp, holder, data, method, initial, &its))) {
        break;
      }
      clk_charge(counter, 2);
      if (!lp_is_optimal(lp)) {
        // Infeasible with the added rows closes the node; the caller judges the LP.
        *objective = rec->lp_objective;
        break;
      }
      // A Benders master's rounds add rows at every refused point, and one
      // node (the root too) may take thousands of rounds: the slack ones leave
      // the search's node LP as they do in the tree, and the LP is solved again.
      if (rec->tree_purge_lp == lp && (rec->tree_purge_pool || worker_purge)) {
        int purged = 0;
        if (rec->tree_purge_pool) {
          if ((st = mip_purge_tree_slack_cuts(env, problem, mip, lp, holder, data, &purged))) break;
        } else {
          if ((st = purge_worker_rows(env, mip, lp, rec, installed, &loop_rows, &purged))) break;
          if (purged > 0 && (st = resolve(env, mip, problem, lp, holder, data, method, initial, &its))) break;
        }
        if (purged > 0 && !lp_is_optimal(lp)) {
          *objective = rec->lp_objective;
          break;
        }
      }
      int closing = 0;
      if ((st = classify(env, mip, problem, lp, holder, data, &closing))) break;
      *objective = rec->lp_objective;
      if (closing) {
        closed = true;
        break;
      }
    }
    if (installed) cut_free_cutset(&installed);
    if (st) return st;
  }
  // 8. The final re-solve.
  if (!initial && !closed && M->lazy_resolve_mode >= 0 && env->lp_params->pi_dense_recompute != 0) {
    int64_t its = 0;
    lp->solnstat = 0;
    st = resolve(env, mip, problem, lp, holder, data, method, true, &its);
    if (!st) *objective = rec->lp_objective;
  }
  return st;
}

int cut_lazy_constraint_ray_loop(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                                 MipCallbackData *data, int method, double *objective) {
  MipSearchRecord *rec = holder->search;
  CutSet *lazy = cut_lazy_constraint_set(mip);
  if (live_count(lazy) == 0 && !rec->lazy_callback && !has_cones(mip)) return 0;
  CutPool *pool = mip->transformed_cuts;
  CutSet *slot_set = cut_slot_cutset(pool, 0);
  if (!slot_set) return 0;
  CutSet *rejected = mip->cut_set_1;
  WorkCounter *counter = env_counter(env);
  int st = 0;
  const int n = lp->data->ncols;
  for (;;) {
    const int dup_slot = duplicates(slot_set), dup_local = duplicates(rec->local_cut_set);
    int used_method = -1, soltype = 0;
    if (lp_get_solninfo(env, lp, &used_method, &soltype, nullptr, nullptr) != 0) break;
    if (lp->solnstat != VRN_STAT_UNBOUNDED || (used_method != 1 && used_method != 2)) break;
    if (n <= 0 || opt_get_ray(env, lp, rec->lp_x) != 0) break;
    for (int j = 0; j < n; ++j) rec->lp_x[j] *= 1e20;
    clk_charge(counter, static_cast<uint64_t>(n));
    int copied_rejected = 0, copied_lazy = 0, found = 0;
    if (live_count(rejected) > 0 &&
        (st = cut_separate_from_cutset(env, rejected, rec->lp_x, live_count(rejected), kNoNonzeroBudget, slot_set,
                                       1e-10, &copied_rejected, nullptr, &found)))
      break;
    if (live_count(lazy) > 0) {
      if ((st = cut_separate_from_cutset(env, lazy, rec->lp_x, live_count(lazy), kNoNonzeroBudget, slot_set, 1e-10,
                                         &copied_lazy, nullptr, &found)))
        break;
      // The rows the root moved there, judged in the model's units as well.
      int moved = 0, broken = 0;
      if ((st = separate_moved_rows(env, mip, problem, rec->lp_x, 1e-10, 1e-10, live_count(lazy), slot_set, &moved,
                                    &broken, nullptr)))
        break;
      copied_lazy += moved;
      const bool special = problem->data->sos != nullptr || mip_num_indicators(env, problem) > 0;
      if (copied_lazy == 0 && special &&
          (st = cut_separate_from_cutset(env, lazy, rec->lp_x, live_count(lazy), kNoNonzeroBudget, slot_set, -1e75,
                                         &copied_lazy, nullptr, &found)))
        break;
    }
    // A ray that leaves a cone gets the cone's tangent along it.
    if (has_cones(mip)) {
      LazyCheckReport r{};
      if ((st = check_cones(env, mip, problem, lp, rec->lp_x, slot_set, &r))) break;
      copied_lazy += r.lazy_copied;
    }
    int callback_cuts = 0, local_cuts = 0;
    if (rec->lazy_callback && data) {
      int count = 0;
      double sum = 0;
      if ((st = mip_find_fractional_vars(env, lp, problem->data->ctype, 0, &count, &sum, rec->integrality_tolerance,
                                         nullptr, nullptr)))
        break;
      data->infeasibility_count = count;
      data->infeasibility_sum = sum;
      const bool from_start = data->lazy_source == VRN_CALLBACK_MIP_INCUMBENT_MIPSTART;
      if (!from_start) data->lazy_source = VRN_CALLBACK_MIP_INCUMBENT_NODESOLN;
      int abort = 0;
      int64_t nnz = 0;
      st = brn_call_cut_callback(env, VRN_CALLBACK_MIP_CUT_UNBD, data, &callback_cuts, &local_cuts, &nnz, &abort);
      if (!from_start) data->lazy_source = -1;
      if (st) break;
    }
    if (callback_cuts == 0 && local_cuts == 0 && copied_lazy == 0 && copied_rejected == 0 &&
        duplicates(slot_set) == dup_slot && duplicates(rec->local_cut_set) == dup_local)
      break;
    const int rows = lp->data->nrows;
    if ((st = install_slot(env, mip, lp, rec, 0))) break;
    clk_charge(counter, 2);
    if (lp->data->nrows == rows) break;
    int64_t its = 0;
    st = resolve(env, mip, problem, lp, holder, data, method, false, &its);
    *objective = rec->lp_objective;
    if (st && lp->solnstat != VRN_STAT_UNBOUNDED) break;
    st = 0;
  }
  return st;
}

int cut_add_cone_bound_rows(Environment *env, MipObject *mip, vrnlp *lp, MipSearchRecord *search) {
  if (!has_cones(mip) || !mip->transformed_cuts) return 0;
  CutSet *slot_set = cut_slot_cutset(mip->transformed_cuts, 0);
  if (!slot_set) return 0;
  int fresh = 0;
  int st = qc_oa_add_bound_cuts(env, static_cast<const MipConeList *>(mip->cone_data.current), slot_set, &fresh);
  if (!st && fresh > 0) st = install_slot(env, mip, lp, search, 0);
  return st;
}

int cut_move_slack_rows_to_lazy(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lp, MipHolder *holder,
                                MipCallbackData *data) {
  CutSet *lazy = cut_lazy_constraint_set(mip);
  if (!lp_has_solution(lp) || !lp_has_basis(lp) || !lazy) return 0;
  // The moved rows' coefficients come from the MIP object's row view, which
  // holds them in the model's units: the LP keeps its scaling, and its matrix
  // only loses the moved rows' entries.
  MipRowView view;
  if (!mip_row_view_get(mip, &view)) return 0;
  const ProblemData *pd = problem->data;
  const int m = std::min({pd->nrows, lp->data->nrows, view.rows});
  const int n = lp->data->ncols;
  const int lp_rows = lp->data->nrows;
  if (m <= 0) return 0;
  WorkCounter *counter = env_counter(env);
  int st = 0;
  // Scratch: marks, statuses, slacks, one row's entries.
  char *mark = mem_alloc_n<char>(env, std::max(lp_rows, 1));
  int *cstat = mem_alloc_n<int>(env, std::max(n, 1));
  int *rstat = mem_alloc_n<int>(env, std::max(lp_rows, 1));
  double *slack = mem_alloc_n<double>(env, m);
  int32_t *ind = mem_alloc_n<int32_t>(env, std::max(n, 1));
  double *val = mem_alloc_n<double>(env, std::max(n, 1));
  // The record of the moved rows, ready before anything changes.
  char *owned_record = mip->lazy_moved_rows ? nullptr : mem_alloc_n<char>(env, std::max(mip->row_count, 1));
  int32_t *owned_list = mip->lazy_moved_rows ? nullptr : mem_alloc_n<int32_t>(env, std::max(mip->row_count, 1));
  if (!mark || !cstat || !rstat || !slack || !ind || !val ||
      (!mip->lazy_moved_rows && (!owned_record || !owned_list)))
    st = VRNERR_NO_MEMORY;
  int moved = 0;
  int64_t nz_before = 0, nz_after = 0;
  if (!st) {
    std::memset(mark, 0, static_cast<size_t>(lp_rows));
    clk_charge(counter, static_cast<uint64_t>(lp_rows) / 2);
    st = lp_get_slack(env, lp, slack, 0, m - 1);
  }
  // 3. Each row with slack into the lazy-constraint set, from the row view's
  // structural entries and the MIP problem's sides.
  for (int i = 0; i < m && !st; ++i) {
    if (std::fabs(slack[i]) <= 1e-5 || pd->sense[i] == 'R') continue;
    const int64_t b = view.row_begin[i];
    const int len = static_cast<int>(std::min<int64_t>(view.structural_end[i] - b, n));
    std::copy(view.column + b, view.column + b + len, ind);
    std::copy(view.value + b, view.value + b + len, val);
    clk_charge(counter, 3 * static_cast<uint64_t>(len));
    int rejected = 0;
    st = cut_add_to_cutset(env, lazy, CUT_TABLE, 1, len, pd->sense[i], pd->rhs[i], 1e75, ind, val, nullptr, nullptr,
                           &rejected);
    mark[i] = 1;
    ++moved;
  }
  if (!st) clk_charge(counter, 4 * static_cast<uint64_t>(m));
  // 5. The basis, while the LP still holds its solution.
  if (!st && moved > 0) st = lp_get_basis(env, lp, cstat, rstat);
  ProblemData *d = lp->data;
  if (!st && moved > 0) {
    // 6. The entries of the moved rows out of the columns.
    for (int j = 0; j < n; ++j) {
      const int64_t b = d->matbeg[j];
      const int32_t c = d->matcnt[j];
      int32_t kept = 0;
      for (int32_t k = 0; k < c; ++k) {
        const int i = d->matind[b + k];
        if (i < m && mark[i]) continue;
        d->matind[b + kept] = i;
        d->matval[b + kept] = d->matval[b + k];
        ++kept;
      }
      nz_before += c;
      nz_after += kept;
      d->matcnt[j] = kept;
      if (d->matend) d->matend[j] = b + kept;
    }
    clk_charge(counter, 4 * static_cast<uint64_t>(nz_before) + 4 * static_cast<uint64_t>(n));
    // 7. The moved rows become empty 'L' rows with right-hand side 0.
    for (int i = 0; i < m; ++i)
      if (mark[i]) {
        d->sense[i] = 'L';
        d->rhs[i] = 0;
        if (d->rngval) d->rngval[i] = 0;
      }
    clk_charge(counter, 2 * static_cast<uint64_t>(m));
    // The MIP object records which model rows are empty in the LP now: the
    // LP's slack bounds of such a row are those of the empty row, not of the
    // model row, and must not tighten the model row's.
    record_moved_rows(mip, mark, m, &owned_record, &owned_list);
    // 8. The LP is told, the basis restored and the LP re-solved.
    lp_invalidate(env, lp, LPCHG_DEL_ROWS, counter);
    st = lp_copy_basis(env, lp, cstat, rstat);
    if (!st) {
      MipSearchRecord *rec = holder->search;
      NodeLpFailure failure;
      mip_reset_lp_failure(&failure);
      int64_t its = 0, work = 0;
      st = mip_solve_node_lp(env, mip, lp, holder, data, pd->ctype, 2, &failure, &its, &work, &rec->lp_objective,
                             rec->lp_x);
    }
    if (!st && env->mip_params->mipdisplay > 0) {
      vrnchannel *out = env->channel_ptr[2];
      msg_printf(env, out, "Lazy constraints: %lld of %lld ", static_cast<long long>(moved),
                 static_cast<long long>(m));
      msg_printf(env, out, "(NZ in A from %lld to %lld)\n", static_cast<long long>(nz_before),
                 static_cast<long long>(nz_after));
    }
  }
  mem_free(env->allocator, &owned_record);
  mem_free(env->allocator, &owned_list);
  mem_free(env->allocator, &mark);
  mem_free(env->allocator, &cstat);
  mem_free(env->allocator, &rstat);
  mem_free(env->allocator, &slack);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}

int cut_check_product_values(Environment *env, const vrnlp *problem, MipSearchRecord *search) {
  const MipQuadData *q = problem ? problem->quad_data : nullptr;
  if (!q || !search || !search->lp_x) return 1;
  const double tol = env->mip_params->branching_min_range;
  const double *x = search->lp_x;
  if (!q->prod_beg) return cut_check_square_columns(env, q->nsq, q->sq_col, q->sq_var, x, tol);
  return cut_check_product_columns(env, q->ncols, q->prod_beg, q->prod_cnt, q->prod_col, q->prod_ind, x, tol);
}

int cut_check_product_columns(Environment *env, int factor_columns, const int64_t *begin, const int *count,
                              const int *product, const int *partner, const double *x, double tolerance) {
  WorkCounter *counter = env_counter(env);
  uint64_t units = 0;
  int ok = 1;
  for (int i = 0; i < factor_columns && ok; ++i) {
    units += 2;
    for (int64_t e = begin[i]; e < begin[i] + count[i]; ++e) {
      units += 3;
      const int k = partner[e], p = product[e];
      if (k < i || p == -1) continue;
      if (std::fabs(x[i] * x[k] - x[p]) > tolerance) {
        ok = 0;
        break;
      }
    }
  }
  clk_charge(counter, units);
  return ok;
}

namespace {

// The relation columns of x made the products of their factors.
void recompute_relation_columns(Environment *env, const MipQuadData *q, double *x) {
  uint64_t units = 0;
  if (q->prod_beg) {
    for (int i = 0; i < q->ncols; ++i) {
      units += 2;
      for (int64_t e = q->prod_beg[i]; e < q->prod_beg[i] + q->prod_cnt[i]; ++e) {
        const int k = q->prod_ind[e], p = q->prod_col[e];
        units += 3;
        if (k >= i && p != -1) x[p] = x[i] * x[k];
      }
    }
  } else {
    for (int t = 0; t < q->nsq; ++t) x[q->sq_col[t]] = x[q->sq_var[t]] * x[q->sq_var[t]];
    units += 4 * static_cast<uint64_t>(q->nsq);
  }
  clk_charge(env_counter(env), units);
}

constexpr int kStatFirstOrder = 24;  // a first-order optimum of a nonconvex QP

// The continuous QP behind the linearised objective solved with the integer
// columns of x fixed (at their rounded value when that is within the
// integrality tolerance, else at x), the continuous members of the SOS at
// zero fixed there, the bounds the indicators active at x imply, and the
// other columns in lin's bounds; x takes its point when that is better than
// *value (sigma times lin's objective).  The work goes to the MIP object's
// polish work.
int polish_solve(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *lin, const MipQuadData *q,
                 MipSearchRecord *search, double sigma, double *x, double *value, int *improved) {
  *improved = 0;
  const int n = q->ncols, total = lin->data->ncols;
  const char *ctype = lin->data->ctype;
  const double tol = env->mip_params->epint;
  double *lb = mem_alloc_n<double>(env, std::max(n, 1));
  double *ub = mem_alloc_n<double>(env, std::max(n, 1));
  double *source = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  int *index = mem_alloc_n<int>(env, std::max(n, 1));
  double *point = mem_alloc_n<double>(env, std::max(total, 1));
  int st = lb && ub && source && index && point ? 0 : VRNERR_NO_MEMORY;
  // lin's bounds as the user sees them (no column scales), as x is.
  if (!st) st = lp_get_lb(env, lin, source, 0, n - 1);
  if (!st) st = lp_get_ub(env, lin, source + n, 0, n - 1);
  int fixed = 0;
  if (!st) {
    for (int j = 0; j < n; ++j) index[j] = j;
    cut_build_fixed_bounds(n, lb, ub, ctype, lin->data->sos, mip_indicator_set_of(lin), source, source + n, tol, x,
                           nullptr, &fixed, env_counter(env));
  }
  vrnlp *clone = nullptr;
  int64_t lp_work = 0;
  for (int k = 0; k < MIP_NODE_LP_KINDS; ++k) lp_work += mip->lp_work[k];
  const bool allowed = !st && (fixed > 0 || mip->polish_gate == 0) &&
                       static_cast<double>(mip->polish_work) <=
                           static_cast<double>(lp_work) * env->qp_params->polish_budget_ratio;
  if (allowed) {
    // The source QP is shared by the threads: the fixed bounds go into a copy.
    clone = lp_clone_problem(env, q->source, &st);
    if (!clone && !st) st = VRNERR_NO_MEMORY;
    char *letters = st ? nullptr : mem_alloc_n<char>(env, 2 * static_cast<int64_t>(n));
    if (!st && !letters) st = VRNERR_NO_MEMORY;
    if (!st) {
      std::memset(letters, 'L', static_cast<size_t>(n));
      std::memset(letters + n, 'U', static_cast<size_t>(n));
      st = lp_chg_bounds(env, clone, n, index, letters, lb);
      if (!st) st = lp_chg_bounds(env, clone, n, index, letters + n, ub);
    }
    mem_free(env->allocator, &letters);
    if (!st) {
      LpParams *P = env->lp_params;
      const int32_t target = P->optimalitytarget, advind = P->advind, preind = P->preind, reduce = P->reduce,
                    aggind = P->aggind, prepass = P->prepass;
      P->optimalitytarget = 2;
      P->advind = 0;
      P->preind = 1;
      P->reduce = 3;
      P->aggind = 1;
      P->prepass = 1;
      const uint64_t before = env_counter(env)->count;
      st = opt_hybbar_internal(env, clone, nullptr, 0);
      const uint64_t work = env_counter(env)->count - before;
      P->optimalitytarget = target;
      P->advind = advind;
      P->preind = preind;
      P->reduce = reduce;
      P->aggind = aggind;
      P->prepass = prepass;
      const int stat = lp_get_stat(clone);
      if (!st && (stat == VRN_STAT_OPTIMAL || stat == kStatFirstOrder)) {
        std::memcpy(point, x, sizeof(double) * static_cast<size_t>(total));
        st = lp_get_x(env, clone, point, 0, n - 1);
        for (int j = 0; !st && j < n; ++j)
          if (ctype && (ctype[j] == 'B' || ctype[j] == 'I')) point[j] = lb[j];
        if (!st) {
          recompute_relation_columns(env, q, point);
          const double v = sigma * pre_compute_objective_value(lin, point, env_counter(env));
          if (v < *value) {
            *value = v;
            std::memcpy(x, point, sizeof(double) * static_cast<size_t>(total));
            *improved = 1;
          }
        }
      }
      thr_rwlock_write(env, &mip->lock);
      mip->polish_work += static_cast<int64_t>(work);
      // Without an integer column the solve had nothing of the candidate's
      // own: the same QP over the same bounds from the same start, so every
      // later one would repeat this point.  The gate closes behind it.
      if (fixed == 0) mip->polish_gate = 1;
      thr_rwlock_unlock(&mip->lock);
    }
  }
  (void)problem;
  (void)search;
  if (clone) lp_free_problem(env, &clone);
  mem_free(env->allocator, &lb);
  mem_free(env->allocator, &ub);
  mem_free(env->allocator, &source);
  mem_free(env->allocator, &index);
  mem_free(env->allocator, &point);
  return st;
}

}  // namespace

int cut_polish_quadratic_incumbent(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *linearized,
                                   MipSearchRecord *search, double *x, double *objective, int *first, int *second,
                                   int *unchanged) {
  *first = 0;
  *second = 1;
  *unchanged = 1;
  vrnlp *objective_of = linearized ? linearized : problem;
  const MipQuadData *q = linearized ? linearized->quad_data : nullptr;
  const double sigma = objective_of && objective_of->data->objsen < 0 ? -1.0 : 1.0;
  auto value = [&] {
    if (objective && objective_of) *objective = sigma * pre_compute_objective_value(objective_of, x, env_counter(env));
  };
  if (!q || !x) {
    value();
    return 0;
  }
  const double tol = env->mip_params->branching_min_range;
  const int holds = q->prod_beg
                        ? cut_check_product_columns(env, q->ncols, q->prod_beg, q->prod_cnt, q->prod_col, q->prod_ind,
                                                    x, tol)
                        : cut_check_square_columns(env, q->nsq, q->sq_col, q->sq_var, x, tol);
  if (!holds) {
    // Each relation column takes the value of its factors' product; the
    // point stays within the relations' inequalities over the global
    // bounds, which hold the product itself.
    *unchanged = 0;
    recompute_relation_columns(env, q, x);
    // The continuous part solved with the integer columns fixed, when the
    // candidate may be checked as it is and the polish work allows.
    if (mip && q->source && objective_of == linearized && !cut_solution_check_required(env, problem, linearized)) {
      double v = sigma * pre_compute_objective_value(objective_of, x, env_counter(env));
      int improved = 0;
      // A failing solve leaves the recomputed candidate.
      polish_solve(env, mip, problem, linearized, q, search, sigma, x, &v, &improved);
    }
  }
  value();
  return 0;
}

void cut_apply_indicator_bounds(const IndicatorSet *ind, int n, double *lb, double *ub, const double *lb_source,
                                const double *ub_source, const double *x, double tolerance, const double *scale,
                                int *count, WorkCounter *counter) {
  if (!ind || ind->count <= 0) return;
  auto unscaled = [scale](double b, int j) { return scale && std::fabs(b) < 1e20 ? b / scale[j] : b; };
  for (int i = 0; i < ind->count; ++i) {
    if (ind->skip && ind->skip[i]) continue;
    const int state = ind->state ? ind->state[i] : 1;
    const int b = ind->indicator_column[i], j = ind->constrained_column[i];
    if (j < 0 || j >= n || b < 0) continue;
    const bool at_one = std::fabs(x[b]) >= tolerance;
    if (!((state == 1 && at_one) || (state == -1 && !at_one))) continue;
    const double l = unscaled(lb_source[j], j), u = unscaled(ub_source[j], j), r = ind->rhs[i];
    const char sense = ind->sense[i];
    if ((sense == 'L' || sense == 'E') && u > r) ub[j] = r;
    if ((sense == 'G' || sense == 'E') && l < r) lb[j] = r;
  }
  *count += ind->count;
  clk_charge(counter, 4 * static_cast<uint64_t>(ind->count));
}

double cut_build_fixed_bounds(int n, double *lb, double *ub, const char *ctype, const SosSetStore *sos,
                              const IndicatorSet *indicators, const double *lb_source, const double *ub_source,
                              double tolerance, const double *x, const double *scale, int *count,
                              WorkCounter *counter) {
  auto unscaled = [scale](double v, int j) { return scale && std::fabs(v) < 1e20 ? v / scale[j] : v; };
  for (int j = 0; j < n; ++j) {
    if (ctype && (ctype[j] == 'B' || ctype[j] == 'I')) {
      const double v = unscaled(x[j], j), r = std::floor(v + 0.5);
      lb[j] = ub[j] = std::fabs(r - v) <= tolerance ? r : v;
      ++*count;
    } else {
      lb[j] = unscaled(lb_source[j], j);
      ub[j] = unscaled(ub_source[j], j);
    }
  }
  uint64_t units = 2 * static_cast<uint64_t>(std::max(n, 0));
  // A continuous set member at zero stays there: moving it could break the
  // set the fixed members satisfy.
  if (sos && sos->count > 0) {
    const int64_t members = sos->begins[sos->count];
    for (int64_t e = 0; e < members; ++e) {
      const int j = sos->members[e];
      if (j < 0 || j >= n || (ctype && ctype[j] != 'C')) continue;
      const double v = unscaled(x[j], j);
      if (std::fabs(v) < tolerance) lb[j] = ub[j] = v;
    }
    units += static_cast<uint64_t>(members);
  }
  clk_charge(counter, units);
  int scanned = 0;
  cut_apply_indicator_bounds(indicators, n, lb, ub, lb_source, ub_source, x, tolerance, scale, &scanned, counter);
  return tolerance;
}

int cut_check_square_columns(Environment *env, int count, const int *square, const int *factor, const double *x,
                             double tolerance) {
  int q = 0;
  int ok = 1;
  for (; q < count; ++q)
    if (x[square[q]] - x[factor[q]] * x[factor[q]] > tolerance) {
      ok = 0;
      ++q;
      break;
    }
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(q));
  return ok;
}

int cut_cuts_need_shared_pool(Environment *env, MipObject *mip, int insist) {
  if (!mip || !mip->transformed_cuts || !cut_pool_is_worker(mip->transformed_cuts)) return 0;
  const bool dual_off = (env->lp_params->reduce & 2) == 0;
  return insist || dual_off || live_count(cut_lazy_constraint_set(mip)) > 0 ? 1 : 0;
}

int cut_drop_added_rows(Environment *env, MipObject *mip, vrnlp *lp, MipHolder *holder, MipCallbackData *data,
                        const char *ctype, int first, const int *cstat, const int *rstat, WarmStart **norms,
                        int64_t *iterations) {
  const int m = lp->data->nrows;
  first = std::max(first, 0);
  if (m <= first) return 0;
  MipSearchRecord *rec = holder ? holder->search : nullptr;
  uint8_t *local = nullptr;
  int st = mip_mark_local_rows(env, rec, m, &local);
  int *flags = st ? nullptr : static_cast<int *>(mem_calloc(env->allocator, static_cast<size_t>(m) + 1, sizeof(int)));
  int *entries = st ? nullptr : mem_alloc_n<int>(env, m - first);
  int *rows = nullptr;
  if (!st && (!flags || !entries)) st = VRNERR_NO_MEMORY;
  int deleted = 0, staying = 0, count = 0;
  if (!st) {
    // The rows from the MIP object's row count on that are not local stand,
    // in row order, for the entries of the pool's active list.
    CutPool *pool = mip->transformed_cuts;
    const CutIndexList *active = pool && pool->shared ? pool->active : nullptr;
    const int r0 = std::max(mip->row_count, 0);
    int entry = 0;
    for (int i = r0; i < first; ++i)
      if (!local[i]) ++entry;
    for (int i = first; i < m; ++i) {
      if (local[i]) {
        ++staying;
        continue;
      }
      flags[i] = 1;
      ++deleted;
      const int k = i >= r0 ? entry++ : -1;
      if (active && k >= 0 && k < active->count) entries[count++] = k;
    }
    clk_charge(env_counter(env), static_cast<uint64_t>(m - first));
  }
  if (!st && deleted > 0) {
    CutPool *pool = mip->transformed_cuts;
    for (int e = 0; e < count; ++e) {
      const Cut *c = pool->shared->cuts[pool->active->index[entries[e]]];
      if (c) cut_type_count_add(pool, c->type, -1);
    }
    st = lp_del_set_rows(env, lp, flags);
    if (!st && rec && staying > 0) mip_renumber_local_rows(rec, flags, m, env_counter(env));
    if (!st && count > 0) st = cut_active_remove_positions(env, pool, count, entries);
    if (!st && rec && count > 0) rec->cut_active_position = std::max(rec->cut_active_position - count, 0);
    // The saved basis, the staying rows basic; the norms only when the LP is
    // back to the rows they were taken with.
    if (!st && cstat && rstat) {
      const int now = lp->data->nrows;
      rows = mem_alloc_n<int>(env, std::max(now, 1));
      if (!rows) st = VRNERR_NO_MEMORY;
      for (int i = 0; i < now && !st; ++i) rows[i] = i < first ? rstat[i] : 1;
      if (!st) st = lp_copy_basis(env, lp, cstat, rows);
      if (!st && staying == 0 && norms && *norms) st = mip_restore_warmstart(env, lp, norms);
    }
    if (!st && rec) {
      NodeLpFailure failure;
      mip_reset_lp_failure(&failure);
      int64_t its = 0, work = 0;
      st = mip_solve_node_lp(env, mip, lp, holder, data, ctype, 2, &failure, &its, &work, &rec->lp_objective,
                             rec->lp_x);
      if (iterations) *iterations += its;
    }
  }
  if (norms) mip_free_warmstart(env, norms);
  mem_free(env->allocator, &local);
  mem_free(env->allocator, &flags);
  mem_free(env->allocator, &entries);
  mem_free(env->allocator, &rows);
  return st;
}
