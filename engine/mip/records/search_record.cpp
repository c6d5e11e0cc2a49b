// search_record: creation and release of the search record of a branch-and-cut
// search, built once per search from the MIP parameters.
#include "mip/records/search_record.h"

#include <algorithm>
#include <cstring>

#include "mip/pools/cut_pool.h"
#include "mip/records/bound_changes.h"
#include "problem/problem.h"
#include "mip/tree/node.h"
#include "mip/tree/node_lists.h"
#include "mip/records/object.h"
#include "mip/tree/pack.h"
#include "mip/records/run_record.h"
#include "mip/structure/row_clauses.h"
#include "mip/structure/conflicts.h"
#include "mip/records/benders_services.h"
#include "mip/records/node_work.h"
#include "mip/records/work_arrays.h"
#include "runtime/runtime.h"

namespace {

constexpr double kDefaultBacktrack = 0.9999;

}  // namespace

// Copies the settings that can be refreshed without rebuilding the record; no array depends on
// them. mip_check_search_limits reads the limits from the record when there is one, so a changed
// parameter counts only after this copy.
void mip_search_copy_run_settings(Environment *env, MipSearchRecord *s) {
  const MipParams *p = env->mip_params;
  s->display = p->mipdisplay;
  // Display level 5 forces an interval of 1, whatever interval is set.
  s->display_interval = p->mipdisplay == 5 ? 1 : p->mipinterval;
  s->search_iteration_budget = p->search_iteration_budget;
  s->node_limit = p->nodelim;
  s->solution_limit = p->intsollim;
  const MipCallbackSlots &cb = p->callbacks;
  s->branch_callback = cb.branch;
  s->branch_nosoln_callback = cb.branch_nosoln;
  s->lazy_callback = cb.lazy;
  s->usercut_callback = cb.usercut;
  s->node_callback = cb.node.called;
  s->heuristic_callback = cb.heuristic;
  s->incumbent_callback = cb.incumbent;
  s->solve_callback = cb.solve;
}

namespace {

// Fields 1 to 46: the parameter copies and the adjustments by the problem kind,
// the emphasis settings and memory emphasis.
void copy_parameters(Environment *env, vrnlp *lp, MipSearchRecord *s) {
  const MipParams *p = env->mip_params;
  const ProblemData *d = lp->data;
  const MipObject *mip = lp->mip->mip_object;
  // The strategy held by the MIP object takes precedence; the parameter serves only when there is
  // no object.
  const int miqcp_strategy = mip ? mip->miqcp_strategy : p->miqcpstrat;
  const bool qcp = lp_is_qcp(lp) != 0;

  s->dynamic_search = p->mipsearch == 2;
  s->branch_direction = p->brdir;
  s->dive_type = p->divetype;
  s->heuristic_frequency = p->heurfreq;
  mip_search_copy_run_settings(env, s);
  s->node_file = p->nodefileind;
  s->use_order = p->mipordind;
  s->node_select = p->nodesel;
  s->kappa_stats = p->mipkappastats;
  s->strong_iteration_limit = p->strongitlim;
  s->branch_reliability = p->branch_reliability;
  // After a restart, and with quadratic constraints, the default reliability
  // becomes the dynamic one for this search; the parameter stays as set.
  if (s->branch_reliability == -1 && (qcp || (mip && mip->summary.restart_count >= 1))) s->branch_reliability = -2;
  s->repair_tries = p->repairtries;
  // A parameter of 0 becomes -1 and -2 becomes 100; other values are taken as frequencies
  // unchanged. The emphasis switch below may still replace the -1.
  s->rins_frequency = p->rinsheur == 0 ? -1 : p->rinsheur == -2 ? 100 : p->rinsheur;
  s->population_submip_frequency = p->population_submip_frequency;
  s->random_fix_submip_frequency = p->random_fix_submip_frequency;
  s->submip_node_limit = p->submipnodelim;
  s->submip_node_limit_2 = p->submipnodelim;
  // The three auto flags remember that the user left the choice open, since the chosen values
  // stored elsewhere no longer show it.
  s->auto_node_algorithm = p->subalg == 0;
  s->auto_primal_pricing = env->lp_params->ppriind == 0;
  s->auto_dual_pricing = env->lp_params->dpriind == 0;
  s->skip_submip_schedules = p->skip_submip_schedules;
  s->integrality_tolerance = p->epint;
  s->integrality_tolerance_2 = p->epint;
  s->backtrack = p->bttol;

  // Node algorithm and presolve of the node relaxations.
  if (p->subalg != 0) {
    // An explicit algorithm wins, also for quadratic constraints.
    s->node_algorithm = p->subalg;
  } else if (qcp && miqcp_strategy == 1) {
    s->node_algorithm = 4;
    // Here the choice is fixed by the strategy, so the automatic flag is taken back.
    s->auto_node_algorithm = 0;
  } else {
    s->node_algorithm = qcp ? 0 : 2;
  }
  if (p->relaxpreind != -1) {
    s->relax_presolve = p->relaxpreind;
  } else {
    int64_t integers = 0;
    if (d->ctype)
      for (int j = 0; j < d->ncols; ++j) integers += d->ctype[j] == 'B' || d->ctype[j] == 'I';
    // Switches presolve on when more than a tenth of the columns are binary or integer: with 100
    // columns, 10 are not enough and 11 are. Without column types the count is 0 and it stays off.
    // The 64-bit count keeps the product from overflowing.
    s->relax_presolve = 10 * integers > d->ncols;
  }

  // Branching rule: the QCP-relaxation strategy knows only maximum infeasibility.
  int v = p->varsel;
  // Any odd strategy value counts here. The warning is given only when the user asked for a rule;
  // the automatic choice moves to rule 1 silently.
  if (qcp && (miqcp_strategy & 1) && (v == 0 || v == 2 || v == 3 || v == 4)) {
    if (v != 0)
      msg_printf(env, env->channel_ptr[1],
                 "Warning: Variable selection %d not available for solving MIQCP\n"
                 "   problems using QCP relaxation.\n",
                 v);
    v = 1;
  } else if (v == 0) {
    // The automatic choice is rule 2 from here on. Code that must know whether the user chose it
    // has to look at varsel, as the first emphasis case does.
    v = 2;
  }
  s->variable_select = v;

  // Runs after the plain copies, because each case changes a setting only where it still has its
  // default or automatic value.
  switch (p->mipemphasis) {
    case 1:
      // Testing varsel as well keeps an explicit rule 2 from being replaced.
      if (s->variable_select == 2 && p->varsel == 0) s->variable_select = 4;
      if (s->node_select == 1) s->node_select = 2;
      if (s->backtrack == kDefaultBacktrack) s->backtrack = 1.0;
      break;
    case 2:
      if (s->backtrack == kDefaultBacktrack) s->backtrack = 0.01;
      // A limit other than 0 also stops mip_search_set_trial_iteration_limit from computing its
      // own later.
      if (s->strong_iteration_limit == 0) s->strong_iteration_limit = 100;
      break;
    case 3:
      if (s->backtrack == kDefaultBacktrack) s->backtrack = 0.0;
      if (s->strong_iteration_limit == 0) s->strong_iteration_limit = 100000;
      break;
    case 4:
      // The frequency of -1 copied for a parameter of 0 is raised to 100, unless the heuristics
      // are switched off altogether.
      if (p->rinsheur == 0 && s->heuristic_frequency != -1) s->rins_frequency = 100;
      if (p->divetype == 0) s->dive_type = 3;
      if (p->population_submip_frequency == 0 && s->heuristic_frequency != -1) s->population_submip_frequency = 20000;
      if (p->repairtries == 0) s->repair_tries = 10;
      break;
    default: break;
  }

  // Comes after the emphasis switch. Presolve of the relaxations is turned off unless the user set
  // it, and node file mode 1 becomes 3.
  if (env->lp_params->memoryemphasis) {
    if (p->relaxpreind == -1) s->relax_presolve = 0;
    if (s->node_file == 1) s->node_file = 3;
  }
  // Left at 0, the statistics follow the numerical emphasis: 1 when it is on, -1 when it is off.
  if (p->mipkappastats == 0) s->kappa_stats = env->lp_params->numericalemphasis ? 1 : -1;
  clk_start_stopwatch(env, &s->clock);
}

// Asks for at least one element, so a null result means failure and not an empty problem.
template <typename T>
T *alloc_n(Environment *env, int64_t n) {
  return static_cast<T *>(mem_alloc_array(env, n < 1 ? 1 : n, sizeof(T)));
}

// Step 7: the lists and work arrays, in the order of the fields they fill.
int allocate_arrays(Environment *env, vrnlp *lp, MipSearchRecord *s) {
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  const int m = d->nrows;
  const int sos = mip_num_sos(env, lp);
  // The compact set may hold more entries than the constraints it came from.
  const IndicatorSet *iset = mip_indicator_set_of(lp);
  const int indicators = std::max(mip_num_indicators(env, lp), iset ? iset->count : 0);
  const int qconstrs = lp->qconstrs ? lp->qconstrs->count : 0;
  // An error returns at once and leaves the arrays made so far in the record;
  // mip_create_search_record then frees the whole record.
  int st = 0;

  if ((st = mip_tmp_create(env, s, m, d->ncols_ext, sos))) return st;
  if (!(s->changes = mip_bdchg_create(env, &st))) return st;
  if (!(s->changes2 = mip_bdchg_create(env, &st))) return st;
  s->mip_threads = mip_work_thread_count(env, PAR_KIND_MIP, &s->parallel_mode);

  // Sized by the columns, not by the non-continuous ones: root preparation
  // may give implied-integer columns an integer type after the record is made.
  s->max_special_count = d->ncols > sos ? d->ncols : sos;
  // An empty problem still gets size 1, so the reservation and the arrays below are never sized
  // zero.
  if (s->max_special_count < 1) s->max_special_count = 1;
  const int k = s->max_special_count;

  if (indicators > 0) {
    if (!(s->indicator_changes = mip_bdchg_create(env, &st))) return st;
    // Reserves two changes for each indicator, so 3 indicators need room for 6.
    if ((st = mip_bdchg_reserve(env, s->indicator_changes, 2 * indicators))) return st;
    if (!(s->indicator_column_work = alloc_n<int32_t>(env, n))) return VRNERR_NO_MEMORY;
    // Clears max(n, 1) entries, which matches the minimum size that alloc_n gives.
    std::fill(s->indicator_column_work, s->indicator_column_work + std::max(n, 1), 0);
  }
  if ((st = mip_bdchg_reserve(env, s->changes, k))) return st;

  // With 10 rows, 1 special ordered set, 3 indicators and 2 quadratic constraints this is 20 + 2 +
  // 1 + 6 + 2 = 31.
  s->row_work_size = 2 * m + 2 + sos + 2 * indicators + qconstrs;
  s->column_work_size = 2 * n;
  if (!(s->column_work = alloc_n<double>(env, n))) return VRNERR_NO_MEMORY;
  if (!(s->fractional_index = alloc_n<int32_t>(env, k))) return VRNERR_NO_MEMORY;
  if (!(s->fractional_value = alloc_n<double>(env, k))) return VRNERR_NO_MEMORY;
  if (!(s->special_work_a = alloc_n<double>(env, k))) return VRNERR_NO_MEMORY;
  if (!(s->special_work_b = alloc_n<double>(env, k))) return VRNERR_NO_MEMORY;
  if (!(s->reduced_cost_max = alloc_n<double>(env, n))) return VRNERR_NO_MEMORY;
  if (!(s->column_work_b = alloc_n<double>(env, n))) return VRNERR_NO_MEMORY;
  if (!(s->column_work_c = alloc_n<double>(env, n))) return VRNERR_NO_MEMORY;
  if (!(s->lp_x = alloc_n<double>(env, n))) return VRNERR_NO_MEMORY;
  // The strong-branching record of every column starts empty: stamp 0, node
  // -1, no per-unit values.  The reliability test reads the stamp of a column
  // whose node entry matches, so every entry is defined from the start.
  for (int j = 0; j < n; ++j) {
    s->column_work[j] = 0.0;
    s->reduced_cost_max[j] = -1.0;
    s->column_work_b[j] = 0.0;
    s->column_work_c[j] = 0.0;
    s->lp_x[j] = 0.0;
  }
  // The sum is formed in 64 bits, so large column and row counts cannot overflow an int.
  if (!(s->index_map = alloc_n<int32_t>(env, static_cast<int64_t>(n) + m))) return VRNERR_NO_MEMORY;
  if (!(s->column_map = alloc_n<int32_t>(env, n))) return VRNERR_NO_MEMORY;
  if (!(s->row_work_a = alloc_n<int32_t>(env, s->row_work_size))) return VRNERR_NO_MEMORY;
  if (!(s->row_work_b = alloc_n<int32_t>(env, s->row_work_size))) return VRNERR_NO_MEMORY;
  for (int32_t *&w : s->column_work_ints)
    if (!(w = alloc_n<int32_t>(env, s->column_work_size))) return VRNERR_NO_MEMORY;

  // Only rules 2 to 4 get these arrays, so the rule must be final before this method runs. With
  // other rules the pointers stay null. The first two follow the row space of the problem and not
  // its current row count.
  if (s->variable_select >= 2 && s->variable_select <= 4) {
    s->selection_row_count = d->rowspace;
    if (!(s->selection_a = alloc_n<double>(env, s->selection_row_count))) return VRNERR_NO_MEMORY;
    if (!(s->selection_b = alloc_n<double>(env, s->selection_row_count))) return VRNERR_NO_MEMORY;
    if (!(s->selection_c = alloc_n<double>(env, k))) return VRNERR_NO_MEMORY;
    if (!(s->selection_d = alloc_n<double>(env, k))) return VRNERR_NO_MEMORY;
  }

  if ((st = mip_conflict_graph_create(env, &s->conflict_graph, n, 1, 0))) return st;
  // The second graph needs the row clauses of the MIP object; without an object it stays null.
  if (lp->mip->mip_object && (st = mip_refresh_search_conflict_graph(env, lp->mip->mip_object, s))) return st;
  return 0;
}

}  // namespace

// Gives each heuristic the same starting estimates, success 0.8 and effort 0.15, except that slots
// 19 to 22 start with a success of 0.
void mip_reset_heuristic_priors(MipSearchRecord *search) {
  for (int i = 0; i < MIP_HEURISTIC_SLOTS; ++i) {
    search->heuristic_success_prior[i] = i >= 19 && i <= 22 ? 0.0 : 0.8;
    search->heuristic_effort_prior[i] = 0.15;
  }
}

int mip_work_thread_count(Environment *env, int kind, int *mode) {
  if (!env || !env->thread_context || !thr_current_team_deterministic(env))
    return thr_get_thread_count(env, kind, mode);
  // The count of the parameters and the limit: asked with the team set aside.
  ThreadContext *ctx = env->thread_context;
  // The context must be back in place before the team is asked for its size below, so nothing may
  // return between these steps.
  env->thread_context = nullptr;
  const int wanted = thr_get_thread_count(env, kind, mode);
  env->thread_context = ctx;
  // The team size caps the request and the result is at least 1: 8 wanted in a team of 4 gives 4.
  const int n = std::max(1, std::min(wanted, thr_get_team_thread_count(env)));
  // A single thread has no parallel mode, which -1 reports.
  if (n == 1 && mode) *mode = -1;
  return n;
}

// Replaces the problem's search record with a fresh one. On failure after the allocation the
// partly built record is freed again, so the caller has nothing to clean up.
int mip_create_search_record(Environment *env, vrnlp *lp) {
  if (!lp_is_valid(lp) || !lp->mip) return VRNERR_NULL_POINTER;
  MipHolder *h = lp->mip;
  mip_free_search_record(env, &h->search, lp->data->ncols_ext);
  auto *s = static_cast<MipSearchRecord *>(mem_calloc(env->allocator, 1, sizeof(MipSearchRecord)));
  if (!s) return VRNERR_NO_MEMORY;
  // Attached before it is filled, so the failure path below can free it through the same slot.
  h->search = s;

  // The allocation zeroed every field, so only those with another start value are set here.
  s->column_count = lp->data->ncols;
  s->lp_objective = -1e37;
  s->seqnum_stride = 1;
  s->word_82 = -1;
  heur_init_schedule_state(env, &s->heuristic_schedule);
  s->statistics_94[1] = s->statistics_94[2] = s->statistics_94[3] = -1;
  mip_reset_heuristic_priors(s);
  s->value_104 = -1e75;
  s->cached_node[0] = s->cached_node[1] = -1;
  s->propagated_key = -1;
  // Must come before the arrays, whose allocation depends on the branching rule chosen in it.
  copy_parameters(env, lp, s);

  int st = allocate_arrays(env, lp, s);
  if (st) {
    mip_free_search_record(env, &h->search, lp->data->ncols_ext);
    return st;
  }
  // Charges work in proportion to the number of columns, and only after a successful setup.
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(lp->data->ncols));
  return 0;
}

// Computes the iteration limit of a strong branching trial from the shape of the problem and the
// infeasibility count at the root. The result is at least 1, so it cannot be mistaken for the 0
// that means automatic.
int64_t mip_search_automatic_trial_limit(const vrnlp *lp, const MipObject *mip, const MipSearchRecord *search) {
  if (search->variable_select == 3) return 50;
  const int64_t m = lp->data->nrows, n_all = lp->data->ncols_ext;
  // With 200 rows and 999 columns this is 20000 / 1000 = 20. The + 1 prevents a division by zero,
  // and the factor is applied in 64 bits.
  const int64_t v = std::min<int64_t>(100 * m / (n_all + 1), 50);
  const int64_t k = mip ? mip->root_infeasibility_count : -1;
  // Without a count from the root only the shape decides, with a minimum of 10.
  if (k < 1) return std::max<int64_t>(v, 10);
  if (k > 1000) return 1;
  // More candidates leave fewer iterations for each: with v = 20 and 400 infeasibilities, 5000 /
  // 400 = 12 is used; with 1000 the quotient 5 is raised to 10.
  return std::max<int64_t>(std::min<int64_t>(v, 5000 / k), 10);
}

// Fills in the limit only while it is 0. A limit set by the user or an emphasis stays, and a
// second call changes nothing.
void mip_search_set_trial_iteration_limit(const vrnlp *lp, const MipObject *mip, MipSearchRecord *search) {
  if (search->strong_iteration_limit != 0) return;
  search->strong_iteration_limit = mip_search_automatic_trial_limit(lp, mip, search);
}

// Returns the current number and steps on by the stride. From 0 with a stride of 4 it gives 0, 4,
// 8. It takes no lock, so the record must not be shared between threads here.
int64_t mip_next_node_seqnum(MipSearchRecord *search) {
  const int64_t k = search->next_seqnum;
  search->next_seqnum += search->seqnum_stride;
  return k;
}

// Also accepts a record that was only partly built: it was zeroed at creation, so members never
// filled are null. The last parameter is not used.
void mip_free_search_record(Environment *env, MipSearchRecord **slot, int) {
  if (!slot || !*slot) return;
  MipSearchRecord *s = *slot;
  mip_tmp_free(env, &s->temp_arrays);
  mip_work_free(env, &s->work);
  mip_bdchg_free(env, &s->changes);
  mip_bdchg_free(env, &s->changes_b);
  mip_bdchg_free(env, &s->changes2);
  mip_bdchg_free(env, &s->changes2_b);
  mip_bdchg_free(env, &s->indicator_changes);
  mip_nodecuts_free(env, &s->local_cuts);
  cut_free_cutset(&s->local_cut_set);
  if (s->kkt_problem) lp_free_problem(env, &s->kkt_problem);
  // Needs the capacity stored in the record, so it must run before the record itself is freed.
  brn_free_child_branches(env, &s->user_branches, s->user_branch_capacity);
  mip_nodecuts_free(env, &s->local_cuts2);
  mip_implist_free(env, &s->implications);
  mip_implist_free(env, &s->implications2);
  mip_pendimp_free(env, &s->pending_implications);
  mem_free(env->allocator, &s->implication_map);
  mem_free(env->allocator, &s->column_work);
  mem_free(env->allocator, &s->fractional_index);
  mem_free(env->allocator, &s->fractional_value);
  mem_free(env->allocator, &s->special_work_a);
  mem_free(env->allocator, &s->special_work_b);
  mem_free(env->allocator, &s->reduced_cost_max);
  mem_free(env->allocator, &s->root_dual_maxima);
  mem_free(env->allocator, &s->trial_column_status);
  mem_free(env->allocator, &s->trial_row_status);
  mem_free(env->allocator, &s->bqp_centre);
  mem_free(env->allocator, &s->cut_row_age);
  mem_free(env->allocator, &s->cut_row_lookup);
  mem_free(env->allocator, &s->column_work_b);
  mem_free(env->allocator, &s->column_work_c);
  mem_free(env->allocator, &s->lp_x);
  mem_free(env->allocator, &s->selection_a);
  mem_free(env->allocator, &s->selection_b);
  mem_free(env->allocator, &s->selection_c);
  mem_free(env->allocator, &s->selection_d);
  mem_free(env->allocator, &s->indicator_column_work);
  mem_free(env->allocator, &s->row_work_a);
  mem_free(env->allocator, &s->row_work_b);
  for (int32_t *&w : s->column_work_ints) mem_free(env->allocator, &w);
  mem_free(env->allocator, &s->index_map);
  mem_free(env->allocator, &s->column_map);
  for (int i = 0; i < 2; ++i) {
    mem_free(env->allocator, &s->cached_lower[i]);
    mem_free(env->allocator, &s->cached_upper[i]);
    mem_free(env->allocator, &s->cached_heads[i][0]);
    mem_free(env->allocator, &s->cached_heads[i][1]);
  }
  mip_bdchg_free(env, &s->deferred_changes);
  mip_conflict_graph_free(env, &s->conflict_graph);
  mip_conflict_graph_free(env, &s->clique_graph);
  // The release goes through a table of services and is skipped when no function has been
  // installed there.
  if (s->benders && mip_benders_services.free_subproblem_set)
    mip_benders_services.free_subproblem_set(env, &s->benders);
  // Comes last, because every call above reads its pointer from the record.
  mem_free(env->allocator, slot);
}

// Keeps the clique graph in step with the row clause pool and may be called repeatedly; an
// existing graph is reused and fitted to the pool.
int mip_refresh_search_conflict_graph(Environment *env, MipObject *mip, MipSearchRecord *search) {
  ConflictPool *rows = mip ? mip_row_clause_pool(mip) : nullptr;
  if (!rows) {
    // Without a pool an old graph would describe clauses that are gone, so it is dropped, and this
    // counts as success.
    mip_conflict_graph_free(env, &search->clique_graph);
    return 0;
  }
  if (!search->clique_graph) {
    if (int st = mip_conflict_graph_create(env, &search->clique_graph, rows->ncols, 0, 1)) return st;
  }
  return mip_conflict_graph_fit_pool(env, search->clique_graph, rows);
}

// The problem's MIP data reaches this entry through its table of MIP services
// (problem/model/services.h), filled once when the library is loaded.
namespace {
// The value is of no interest; the assignments in the initialiser are the purpose, and they run
// once during static initialisation.
[[maybe_unused]] const bool kMipDataServiceInstalled = [] {
  mip_data_services.free_search_record = mip_free_search_record;
  mip_data_services.free_pack_layout = mip_free_node_pack_layout;
  mip_data_services.free_run_records = mip_free_run_record_list;
  return true;
}();
}  // namespace
