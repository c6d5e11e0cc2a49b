// optimize: the optimize entry of a mixed-integer problem (see optimize.h).
#include "mip/driver/optimize.h"
#include "mip/driver/async_progress.h"
#include "lpopt/lpopt.h"
#include "mip/records/benders_services.h"
#include "mip/records/status.h"
#include "mip/driver/reformulated.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mip/records/threads.h"
#include "checks/checks.h"
#include "gc/gc.h"
#include "mip/heur/before_lp.h"
#include "mip/search/parallel.h"
#include "mip/records/best_bound.h"
#include "mip/search/sequential.h"
#include "mip/records/incumbent.h"
#include "mip/records/node_log.h"
#include "mip/records/object.h"
#include "mip/records/run_record.h"
#include "mip/records/search_record.h"
#include "mip/root/cut_loop.h"
#include "mip/root/represolve.h"
#include "mip/driver/polish.h"
#include "mip/driver/priority_order.h"
#include "mip/presolve/road.h"
#include "mip/driver/populate.h"
#include "mip/driver/run_budget.h"
#include "mip/records/kappa_stats.h"
#include "mip/records/last_run.h"
#include "qp/qp.h"
#include "mip/records/solution_pool.h"
#include "mip/root/starts.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "mip/node/offer.h"
#include "mip/node/incumbent_sync.h"

namespace {

// The parameter guard of a run: both parameter blocks the run writes, copied at
// entry and put back whole on every exit, so that no value the run changes
// (tolerance floor, advanced start, displays, objective limits) outlives it.
struct ParamGuard {
  LpParams lp;
  MipParams mip;
  bool armed = false;
};

void guard_save(Environment *env, ParamGuard *g) {
  std::memcpy(&g->lp, env->lp_params, sizeof(LpParams));
  std::memcpy(&g->mip, env->mip_params, sizeof(MipParams));
  g->armed = true;
}

void guard_restore(Environment *env, ParamGuard *g) {
  if (!g->armed) return;
  std::memcpy(env->lp_params, &g->lp, sizeof(LpParams));
  std::memcpy(env->mip_params, &g->mip, sizeof(MipParams));
  g->armed = false;
}

// The bound arrays of the problem while a run uses copies with binary bounds
// clamped to [-0.5, 1.5].
struct BoundSwap {
  double *lb = nullptr, *ub = nullptr;   // the problem's own arrays while the copies are in use
  double *copy_lb = nullptr, *copy_ub = nullptr;
};

int clamp_binary_bounds(Environment *env, vrnlp *lp, BoundSwap *swap) {
  ProblemData *d = lp->data;
  if (!d->ctype) return 0;
  int first = -1;
  for (int j = 0; j < d->ncols && first < 0; ++j)
    if (d->ctype[j] == 'B' && (d->lb[j] < 0 || d->ub[j] > 1)) first = j;
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(std::max(d->ncols, 0)));
  if (first < 0) return 0;
  const int all = std::max(d->ncols_ext, d->ncols);
  const int space = std::max(all, 1);
  swap->copy_lb = static_cast<double *>(mem_alloc_array(env, space, sizeof(double)));
  swap->copy_ub = static_cast<double *>(mem_alloc_array(env, space, sizeof(double)));
  if (!swap->copy_lb || !swap->copy_ub) {
    mem_free(env->allocator, &swap->copy_lb);
    mem_free(env->allocator, &swap->copy_ub);
    return VRNERR_NO_MEMORY;
  }
  std::memcpy(swap->copy_lb, d->lb, static_cast<size_t>(all) * sizeof(double));
  std::memcpy(swap->copy_ub, d->ub, static_cast<size_t>(all) * sizeof(double));
  for (int j = first; j < d->ncols; ++j) {
    if (d->ctype[j] != 'B') continue;
    swap->copy_lb[j] = std::max(swap->copy_lb[j], -0.5);
    swap->copy_ub[j] = std::min(swap->copy_ub[j], 1.5);
  }
  swap->lb = d->lb;
  swap->ub = d->ub;
  d->lb = swap->copy_lb;
  d->ub = swap->copy_ub;
  clk_charge(env_counter(env), 4 * static_cast<uint64_t>(all));
  return 0;
}

// A ranged row reads lo <= a x <= hi through its range column r: a x - r =
// rhs.  With a negative range (rhs = hi, r in [lo - hi, 0]) the slack of the
// row, a x - rhs, is not >= 0, which the MIP code assumes of every row but 'L'
// ones (a ranged row is read as a 'G' row of its right-hand side plus the
// range on its slack).  For the run such a row is written with its lower side
// as right-hand side and the positive range hi - lo (r shifted into
// [0, hi - lo]): the same row, both sides kept.  The problem's own values come
// back at the end.
struct RangeFlip {
  int32_t count = 0;     // rows written the other way
  int32_t *rows = nullptr;     // [count] the rows
  int32_t *columns = nullptr;  // [count] their range columns
  double *values = nullptr;    // [4 count] per row: rhs, range, range column's lower and upper bound
};

void free_range_flip(Environment *env, RangeFlip *f) {
  mem_free(env->allocator, &f->rows);
  mem_free(env->allocator, &f->columns);
  mem_free(env->allocator, &f->values);
  f->count = 0;
}

int flip_negative_ranges(Environment *env, vrnlp *lp, RangeFlip *f) {
  ProblemData *d = lp->data;
  f->count = 0;
  if (!d->rngval) return 0;
  int count = 0;
  for (int p = d->ncols; p < d->ncols_ext; ++p) {
    if (d->matcnt[p] != 1) continue;
    const int i = d->matind[d->matbeg[p]];
    count += d->sense[i] == 'R' && d->rngval[i] < 0;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(std::max(d->ncols_ext - d->ncols, 0)));
  if (count == 0) return 0;
  f->rows = mem_alloc_n<int32_t>(env, count);
  f->columns = mem_alloc_n<int32_t>(env, count);
  f->values = mem_alloc_n<double>(env, 4 * static_cast<int64_t>(count));
  if (!f->rows || !f->columns || !f->values) {
    free_range_flip(env, f);
    return VRNERR_NO_MEMORY;
  }
  for (int p = d->ncols; p < d->ncols_ext; ++p) {
    if (d->matcnt[p] != 1) continue;
    const int i = d->matind[d->matbeg[p]];
    if (d->sense[i] != 'R' || !(d->rngval[i] < 0)) continue;
    const int k = f->count++;
    f->rows[k] = i;
    f->columns[k] = p;
    double *v = f->values + 4 * k;
    v[0] = d->rhs[i];
    v[1] = d->rngval[i];
    v[2] = d->lb[p];
    v[3] = d->ub[p];
    // rhs, range and the range column's bounds are all in the row's stored
    // units: the shift by the range is one in every one of them.
    const double r = d->rngval[i];
    d->rhs[i] = v[0] + r;
    d->rngval[i] = -r;
    d->lb[p] = v[2] - r;
    d->ub[p] = v[3] - r;
  }
  lp_clear_solution_available(lp);
  clk_charge(env_counter(env), 6 * static_cast<uint64_t>(count));
  return 0;
}

void restore_ranges(Environment *env, vrnlp *lp, RangeFlip *f) {
  if (f->count == 0) return;
  ProblemData *d = lp->data;
  for (int k = 0; k < f->count; ++k) {
    const int i = f->rows[k], p = f->columns[k];
    const double *v = f->values + 4 * k;
    if (i >= d->nrows || p >= d->ncols_ext) continue;
    d->rhs[i] = v[0];
    d->rngval[i] = v[1];
    d->lb[p] = v[2];
    d->ub[p] = v[3];
  }
  lp_clear_solution_available(lp);
  free_range_flip(env, f);
}

void restore_bounds(Environment *env, vrnlp *lp, BoundSwap *swap) {
  if (!swap->lb) return;
  lp->data->lb = swap->lb;
  lp->data->ub = swap->ub;
  swap->lb = swap->ub = nullptr;
  mem_free(env->allocator, &swap->copy_lb);
  mem_free(env->allocator, &swap->copy_ub);
}

const char *column_name(vrnlp *lp, int j, char *buffer, size_t size) {
  const ProblemData *d = lp->data;
  if (d->colname && d->colname[j]) return d->colname[j];
  std::snprintf(buffer, size, "x%d", j + 1);
  return buffer;
}

// A general-integer column that holds no value within the integer limit: a
// lower bound above 2100000000 or an upper bound below -2100000000.  A column
// with a huge bound on one side only (or on both sides of 0) still holds
// representable values and is taken as it is; binaries are clamped to [0, 1]
// before this check.
int check_integer_magnitudes(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  constexpr double kLimit = 2100000000.0;
  for (int j = 0; j < d->ncols; ++j) {
    if (d->ctype[j] != 'I') continue;
    double v = 0;
    if (d->lb[j] > kLimit) v = d->lb[j];
    else if (d->ub[j] < -kLimit) v = d->ub[j];
    if (v == 0) continue;
    char buffer[32];
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_INT_TOO_BIG),
               column_name(lp, j, buffer, sizeof buffer), v, 2100000000);
    return -VRNERR_INT_TOO_BIG;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(std::max(d->ncols, 0)));
  return 0;
}

// The objective step of the incumbent holder: when only integer columns carry
// objective terms and all are integral, every feasible objective is the
// constant plus a multiple of their greatest common divisor.  The terms of a
// quadratic objective ½ x'Qx over integer columns are q_ij x_i x_j (i < j,
// the pair counted once) and ½ q_jj x_j², so their coefficients q_ij and
// ½ q_jj join the divisor; a quadratic term on a continuous column or with a
// coefficient that is not integral leaves the step unknown.
void set_objective_step(Environment *env, vrnlp *lp, IncumbentHolder *h) {
  const ProblemData *d = lp->data;
  double g = 0;
  // Joins |c| on column j into the divisor; false when no step exists.
  auto join = [&](int j, double c) {
    c = std::fabs(c);
    if (c == 0) return true;
    const char t = d->ctype[j];
    if ((t != 'B' && t != 'I') || c != std::floor(c) || c > 1e9) return false;
    double a = g, b = c;
    while (b > 0) {
      const double r = std::fmod(a, b);
      a = b;
      b = r;
    }
    g = a;
    return true;
  };
  for (int j = 0; j < d->ncols; ++j)
    if (!join(j, d->obj[j])) {
      clk_charge(env_counter(env), static_cast<uint64_t>(j) + 1);
      return;
    }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(std::max(d->ncols, 0)));
  bool lattice = true;
  if (lp_has_qp_data(lp)) {
    uint64_t work = 0;
    const QMatrix *q = lp->qp->q;
    const double *s = lp_is_scaled(lp) ? d->colscale_applied : nullptr;
    for (int32_t t = 0; t < q->nquad && lattice; ++t) {
      const int j = q->list[t];
      if (q->separable) {
        lattice = join(j, 0.5 * q->diag[j] * (s ? s[j] * s[j] : 1.0));
        work += 2;
        continue;
      }
      const int64_t end = q->beg[j] + q->cnt[j];
      for (int64_t p = q->beg[j]; p < end && lattice; ++p) {
        const int i = q->ind[p];
        const double v = q->val[p] * (s ? s[i] * s[j] : 1.0);
        // Q is stored whole: the partner i is judged on its own column.
        lattice = join(j, i == j ? 0.5 * v : v);
      }
      work += 2 + 2 * static_cast<uint64_t>(q->cnt[j]);
    }
    clk_charge(env_counter(env), work);
  }
  if (lattice && g >= 1) {
    // Feasible objectives (minimisation form) are sense * offset + k g.
    const double sense = d->objsen < 0 ? -1.0 : 1.0;
    mip_incumbent_set_objective_step(h, g, sense * d->objoffset - h->objective_constant);
  }
}

// Columns presolve must keep because rows it does not see may need them: those
// of the lazy constraints and, with a lazy-constraint callback (whose rows are
// unknown), every column without a model entry.  Presolve would otherwise fix
// such a column at the bound its cost prefers, which a lazy row can forbid.
// The list is lp's own protected list with these added; null when nothing is
// added (the caller keeps lp's list).  *status 1001 when out of memory.
ProtectedList *lazy_protected_columns(Environment *env, vrnlp *lp, int *status) {
  *status = 0;
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  const bool callback = env->mip_params->callbacks.lazy != nullptr;
  int count = 0;
  int64_t nz = 0;
  const double *rhs = nullptr;
  const char *sense = nullptr;
  const int64_t *beg = nullptr;
  const int *ind = nullptr;
  const double *val = nullptr;
  if (cut_get_lazy_constraints(env, lp, &count, &nz, &rhs, &sense, &beg, &ind, &val) != 0) count = 0;
  if ((count == 0 || nz == 0) && !callback) return nullptr;
  const ProtectedList *user = lp->protected_cols;
  const int user_count = user && user->cols ? user->count : 0;
  // Columns to add; freed on every way out below.
  char *mark = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), 1));
  if (!mark) {
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  for (int64_t k = 0; k < nz; ++k)
    if (ind[k] >= 0 && ind[k] < n) mark[ind[k]] = 1;
  if (callback)
    for (int j = 0; j < n; ++j)
      if (d->matcnt[j] == 0) mark[j] = 1;
  for (int k = 0; k < user_count; ++k)
    if (user->cols[k] >= 0 && user->cols[k] < n) mark[user->cols[k]] = 0;   // listed once
  clk_charge(env_counter(env), static_cast<uint64_t>(nz) + 2 * static_cast<uint64_t>(n));
  int added = 0;
  for (int j = 0; j < n; ++j) added += mark[j];
  if (added == 0) {
    mem_free(env->allocator, &mark);
    return nullptr;
  }
  auto *list = mem_alloc_n<ProtectedList>(env, 1);
  int32_t *cols = mem_alloc_n<int32_t>(env, user_count + added);
  if (!list || !cols) {
    mem_free(env->allocator, &list);
    mem_free(env->allocator, &cols);
    mem_free(env->allocator, &mark);
    *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  int k = 0;
  for (int q = 0; q < user_count; ++q) cols[k++] = user->cols[q];
  for (int j = 0; j < n; ++j)
    if (mark[j]) cols[k++] = j;
  mem_free(env->allocator, &mark);
  list->count = k;
  list->cols = cols;
  return list;
}

void free_protected_list(Environment *env, ProtectedList **list) {
  if (!*list) return;
  mem_free(env->allocator, &(*list)->cols);
  mem_free(env->allocator, list);
}

// The gathering switches of the search from the pool's intensity and
// populate's phase: whether the incumbent prunes (hidden 2112), whether
// integral nodes are held and branched further (2113), whether node LPs are
// bounded by the limit only (2114) and heuristics by the pool-gap bound
// (2115); intensity 4 keeps presolve to reductions that keep every feasible
// point.  A search state gathered at a lower intensity is dropped.
void apply_pool_intensity(Environment *env, vrnlp *lp) {
  MipParams *M = env->mip_params;
  PoolFilterSet *filters = mip_problem_pool_filters(lp, nullptr);
  if (!filters) {
    M->incumbent_reductions = 1;
    M->pool_hold = 0;
    M->pool_heuristic_bound = 0;
    return;
  }
  const int phase = filters->current_phase;
  if (M->solnpoolintensity == 0 && phase == 0) M->solnpoolintensity = 1;
  const int intensity = M->solnpoolintensity;
  if (intensity > 1) M->pool_limit_only = 2;
  if (intensity > 2) M->incumbent_reductions = 0;
  // Intensity 4 wants every solution: presolve keeps every feasible point (no
  // dual reductions, and no merging of columns into their sum).
  if (intensity == 4) {
    env->lp_params->reduce = 1;
    env->lp_params->prelinear = 0;
  }
  if (phase == 2) {
    M->incumbent_reductions = 0;
    M->pool_hold = 1;
    if (intensity != 4) M->pool_heuristic_bound = 1;
  }
  if (M->pool_heuristic_bound) {
    M->incumbent_reductions = 0;
    if (M->pool_hold == 0) M->pool_hold = 1;
  }
  if (filters->last_phase != -1 && filters->last_intensity < intensity)
    lp_invalidate(env, lp, LPCHG_MIP_RUN, env_counter(env));
}

// The problem's solution pool around a run: what the run found last time
// comes out of slot 0, the pool is frozen against the run's own changes of
// the problem and refreshed from the parameters.  *level receives the
// model-change level found, *adapted whether the pool followed the columns.
int pool_before_run(Environment *env, vrnlp *lp, int advind, int *level, int *adapted) {
  *level = 0;
  *adapted = 0;
  if (env->mip_params->solnpoolcapacity <= 0) return 0;
  SolutionPool *pool = mip_problem_pool(lp, nullptr);
  PoolFilterSet *filters = mip_problem_pool_filters(lp, nullptr);
  const bool phase2 = mip_pool_filters_current_phase(lp) == 2;
  auto clear = [&]() {
    mip_pool_clear(env, pool, filters, 1);
    mip_pool_reset_counters(pool);
    if (filters) mip_pool_filters_reset_run(filters);
  };
  if (advind == 0 && !phase2) clear();
  *level = mip_pool_model_change_level(lp);
  int st = 0;
  if (*level != 0) {
    clear();
    if ((st = mip_pool_adapt_to_columns(env, lp, adapted))) return st;
    if (*adapted) mip_pool_note_model_change(env, lp, 0);
  }
  const bool existed = pool != nullptr;
  SolutionPool *made = nullptr;
  if ((st = mip_create_working_pool(&made, env, lp, 1))) return st;
  // The filter set carries the run record (intensity and phase of this run).
  if (!filters && (st = mip_pool_filters_create(&filters, env, lp))) return st;
  pool = mip_problem_pool(lp, nullptr);
  filters = mip_problem_pool_filters(lp, nullptr);
  if (!pool) return 0;
  mip_pool_drop_front_incumbent(env, pool, filters);
  pool->frozen = 1;
  return existed ? mip_pool_apply_parameters(pool, filters, env) : 0;
}

// The end of a run: the incumbent in front of the pool, the pool open to
// model changes again with its level as it was, the run record updated.
int pool_after_run(Environment *env, vrnlp *lp, int level, int adapted) {
  SolutionPool *pool = mip_problem_pool(lp, nullptr);
  PoolFilterSet *filters = mip_problem_pool_filters(lp, nullptr);
  int st = 0;
  if (pool) {
    st = mip_pool_merge_search_solutions(env, lp, 1);
    if (!st) st = mip_pool_add_incumbent(env, lp, pool);
    pool->frozen = 0;
    mip_pool_note_model_change(env, lp, 0);
    if (level && !adapted) mip_pool_note_model_change(env, lp, level);
  }
  if (filters) {
    filters->last_intensity = env->mip_params->solnpoolintensity;
    filters->last_phase = filters->current_phase;
    filters->deleted_count = 0;
  }
  return st;
}

// The restarts of the search that the progress check may ask for: armed when
// the user's checkpoint step (hidden parameter 2116) is not negative, the
// repeated presolve is allowed and VRN_PARAM_MIPSEARCH is 2.  A step of 0
// takes the default of the problem solved (its rows and columns) and the MIP
// thread count; the parameter holds it for the run.
struct CheckpointPlan {
  int64_t step = 0;        // the checkpoint step of the run
  bool user_step = false;  // the user gave the step
  int restarts = 0;        // restarts the progress check asked for so far in the run (a search
                           // taken up again counts those of the calls before)
  bool first_restart_here = false;  // the run's first restart came in this call
  bool pass2 = false;      // the second restart of the run follows a first one of this call
  int64_t next = -1;       // first checkpoint of the next pass; -1 none
  int64_t carried_open = 0;  // open nodes the pass before the last restart left
  int64_t carried_nodes = 0;       // nodes the earlier passes of the run processed
  int64_t carried_iterations = 0;  // and their iterations
  int64_t carried_trial_iterations = 0;  // and their strong-branching trial iterations
  // What the node-LP configuration choice measured in the passes so far, per
  // configuration (solves, simplex iterations, work units): the measurements
  // hold for the whole solve, so a later pass goes on choosing from them.
  bool lp_measures_carried = false;  // a pass before this one left them
  int64_t carried_lp_solves[MIP_NODE_LP_KINDS] = {};
  int64_t carried_lp_iterations[MIP_NODE_LP_KINDS] = {};
  int64_t carried_lp_work[MIP_NODE_LP_KINDS] = {};
  int64_t node_base = 0;           // nodes and iterations of the run when this call took it up
  int64_t iteration_base = 0;
  // The best bound the passes before the last restart proved: every pass's
  // problem has the user's objective in minimisation form (presolve keeps
  // the objective constant in it), so it holds as it is for the next pass.
  double carried_bound = -1e75;
  // The represolve mode of the run: -1 automatic, 0 off, 1 the cuts dropped
  // before a repeated presolve, 2 the root after one runs no cut loop, 3 the
  // cuts kept and the root cutting again.
  int represolve_mode = 0;
  bool root_cuts_off = false;  // this pass follows a repeated presolve of mode 2
};

// The settings a pass records in its MIP object and a later call that takes
// its search up after a restart applies again, each where the user kept the
// default (VRN_PARAM_RINSHEUR only while VRN_PARAM_HEURFREQ then reads other
// than -1).
struct RecordedInt {
  int number;
  int32_t MipParams::*field;
  bool cut_switch = false;  // one of the cut switches, applied again also before any restart
};
struct RecordedLong {
  int number;
  int64_t MipParams::*field;
};
struct RecordedDouble {
  int number;
  double MipParams::*field;
};
constexpr RecordedInt kRecordedInts[] = {
    {VRN_PARAM_PROBE, &MipParams::probe},
    {PRM_CUT_ROW_FACTOR, &MipParams::cut_row_factor},
    {PRM_UNASSIGNED_2157, &MipParams::unassigned_2157},
    {VRN_PARAM_AGGCUTLIM, &MipParams::aggcutlim},
    {VRN_PARAM_PRESLVND, &MipParams::preslvnd},
    {PRM_UNASSIGNED_2132, &MipParams::unassigned_2132},
    {PRM_BENDERS_PRESOLVE_MODE, &MipParams::benders_presolve_mode},
    {PRM_IMPLIED_INTEGERS, &MipParams::implied_integers},
    {PRM_MIP_COMPRESSION, &MipParams::mip_compression},
    {VRN_PARAM_STARTALG, &MipParams::startalg},
    {PRM_UNASSIGNED_2141, &MipParams::unassigned_2141},
    {VRN_PARAM_COEREDIND, &MipParams::coeredind},
    {VRN_PARAM_CLIQUES, &MipParams::cliques, true},
    {VRN_PARAM_COVERS, &MipParams::covers, true},
    {VRN_PARAM_BQPCUTS, &MipParams::bqpcuts, true},
    {VRN_PARAM_RLTCUTS, &MipParams::rltcuts, true},
    {VRN_PARAM_IMPLBD, &MipParams::implbd, true},
    {VRN_PARAM_LOCALIMPLBD, &MipParams::localimplbd, true},
    {VRN_PARAM_FLOWCOVERS, &MipParams::flowcovers, true},
    {VRN_PARAM_MIRCUTS, &MipParams::mircuts, true},
    {VRN_PARAM_FLOWPATHS, &MipParams::flowpaths, true},
    {VRN_PARAM_GUBCOVERS, &MipParams::gubcovers, true},
    {VRN_PARAM_FRACCUTS, &MipParams::fraccuts, true},
    {VRN_PARAM_ZEROHALFCUTS, &MipParams::zerohalfcuts, true},
    {VRN_PARAM_MCFCUTS, &MipParams::mcfcuts, true},
    {VRN_PARAM_LANDPCUTS, &MipParams::landpcuts, true},
};
constexpr RecordedLong kRecordedLongs[] = {
    {VRN_PARAM_HEURFREQ, &MipParams::heurfreq},
    {VRN_PARAM_RINSHEUR, &MipParams::rinsheur},
    {VRN_PARAM_CUTPASS, &MipParams::cutpass},
};
constexpr RecordedDouble kRecordedDoubles[] = {
    {VRN_PARAM_CUTSFACTOR, &MipParams::cutsfactor},
    {PRM_CUT_NONZERO_FACTOR, &MipParams::cut_nonzero_factor},
    {PRM_HEURISTIC_WORK_FACTOR, &MipParams::heuristic_work_factor},
    {PRM_NODE_PROBING_EFFORT, &MipParams::node_probing_effort},
};
static_assert(std::size(kRecordedInts) <= std::size(MipObject{}.recorded_ints));
static_assert(std::size(kRecordedLongs) == std::size(MipObject{}.recorded_longs));
static_assert(std::size(kRecordedDoubles) == std::size(MipObject{}.recorded_doubles));

void record_settings(const Environment *env, MipObject *mip) {
  const MipParams &M = *env->mip_params;
  for (size_t i = 0; i < std::size(kRecordedInts); ++i) mip->recorded_ints[i] = M.*kRecordedInts[i].field;
  for (size_t i = 0; i < std::size(kRecordedLongs); ++i) mip->recorded_longs[i] = M.*kRecordedLongs[i].field;
  for (size_t i = 0; i < std::size(kRecordedDoubles); ++i) mip->recorded_doubles[i] = M.*kRecordedDoubles[i].field;
  mip->settings_recorded = 1;
}

// cut_switches_only: a search taken up before any restart of its run gets its
// cut switches back (the settings its tree and cut pools were built with);
// the other settings are the ones a restart taught and apply only after one.
int reapply_recorded_settings(Environment *env, const ParamGuard &guard, const MipObject *mip,
                              bool cut_switches_only) {
  if (!mip->settings_recorded) return 0;
  int st = 0;
  for (size_t i = 0; i < std::size(kRecordedInts) && !st; ++i)
    if (!cut_switches_only || kRecordedInts[i].cut_switch)
      st = prm_set_int_if_default(env, kRecordedInts[i].number, &(guard.mip.*kRecordedInts[i].field),
                                  mip->recorded_ints[i], nullptr);
  if (cut_switches_only) return st;
  for (size_t i = 0; i < std::size(kRecordedLongs) && !st; ++i) {
    if (kRecordedLongs[i].number == VRN_PARAM_RINSHEUR && env->mip_params->heurfreq == -1) continue;
    st = prm_set_long_if_default(env, kRecordedLongs[i].number, &(guard.mip.*kRecordedLongs[i].field),
                                 mip->recorded_longs[i], nullptr);
  }
  for (size_t i = 0; i < std::size(kRecordedDoubles) && !st; ++i)
    st = prm_set_double_if_default(env, kRecordedDoubles[i].number, &(guard.mip.*kRecordedDoubles[i].field),
                                   mip->recorded_doubles[i], nullptr);
  return st;
}

// The length of the incumbent history the search keeps (earlier incumbents,
// best first, which the solution-combination and agreement heuristics read):
// 9 when the population heuristic is not switched off or a polish is due, 3
// when only the three-solution agreement is on, else 0 (the length stays).
int incumbent_history_length(Environment *env) {
  const MipParams *M = env->mip_params;
  if (M->population_submip_frequency >= 0 || M->polishtime > 0 || mip_polish_after_active(env)) return 9;
  return M->agreement_submip_frequency >= 0 ? 3 : 0;
}

// Gives the incumbent holder of problem's MIP object its history length
// before any incumbent of the pass is offered to it.
int size_incumbent_history(Environment *env, vrnlp *problem) {
  MipObject *mip = problem->mip ? problem->mip->mip_object : nullptr;
  const int n = incumbent_history_length(env);
  if (!mip || !mip->incumbent || n <= 0) return 0;
  return mip_resize_incumbent_history(env, mip->incumbent, n);
}

// Runs the search on problem (the user's problem, or its presolved problem
// when original is the user's problem and differs): the problem's MIP data
// and object, the incumbent holder's settings, the search, its figures in the
// MIP object and the status in the problem.
// plan: the checkpoints of the search's progress check (null: the search does
// not restart).
int solve_problem(Environment *env, vrnlp *problem, vrnlp *original, Stopwatch *own, Stopwatch *search,
                  int *status_out, int restart_allowed = 0, int reuse = 0, const CheckpointPlan *plan = nullptr) {
  MipParams *M = env->mip_params;
  int st = 0;
  *status_out = 0;
  if (!problem->mip && (st = mip_reset_problem_mip_data(env, problem))) return st;
  // The presolved problem's solutions go to the user's pool, in its columns.
  if (problem != original) problem->pool_holder = original;
  // The presolved problem is the run's own: its ranged rows keep the form
  // with the lower side as right-hand side.
  if (problem != original) {
    RangeFlip flip;
    if ((st = flip_negative_ranges(env, problem, &flip))) return st;
    free_range_flip(env, &flip);
  }
  if (problem != original && (st = mip_prepare_mip_object(env, problem, 0, reuse ? 1 : 0, nullptr))) return st;
  // The search on a Benders master's presolved problem separates on the
  // master's subproblem set.
  if (problem != original && problem->mip->mip_object && mip_is_benders_master(original))
    problem->mip->mip_object->benders_master = original;
  if ((st = size_incumbent_history(env, problem))) return st;
  // The incumbent files of the search number on from those of the run so far
  // (an incumbent replayed below was written when it was found).
  MipObject *user_mip = problem != original && original->mip ? original->mip->mip_object : nullptr;
  if (problem->mip->mip_object) mip_log_enable_files(problem->mip->mip_object->node_log);
  if (user_mip) mip_log_carry_files(env, problem->mip->mip_object, user_mip);
  // The incumbents found before (MIP starts) bound the search from its root.
  if (problem != original && (st = mip_replay_incumbents(env, original, problem))) return st;
  // The pass takes over the user's count of incumbent improvements with its
  // incumbents: the solution limit counts the run's improvements, and the
  // three-solution agreement sees the incumbents a pass before a restart found
  // as new to it.
  if (user_mip && user_mip->incumbent && problem->mip->mip_object && problem->mip->mip_object->incumbent &&
      mip_incumbent_exists(user_mip->incumbent, nullptr))
    mip_set_incumbent_update_count(problem->mip->mip_object->incumbent,
                                   std::max(mip_incumbent_update_count(problem->mip->mip_object->incumbent),
                                            mip_incumbent_update_count(user_mip->incumbent)));
  // The values of the MIP starts kept for the repair heuristic, in the
  // presolved columns.
  if (problem != original && (st = mip_crush_retained_starts(env, original, problem))) return st;
  MipObject *mip = problem->mip->mip_object;
  mip->restart_allowed = restart_allowed;
  mip->root_cuts_off = plan && plan->root_cuts_off ? 1 : 0;
  // The progress check starts at the pass's first checkpoint with its
  // checkpoint memory at 0.3; a search taken up again keeps the checkpoint it
  // had reached.
  const int64_t checkpoint = plan ? plan->next : -1;
  if (!(checkpoint > 0 && mip->suspended_search && mip->summary.restart_node_limit > 0)) {
    mip->summary.restart_node_limit = checkpoint;
    mip->summary.restart_threshold = 0.3;
  }
  mip->restart_reason = 0;
  mip->carried_open_nodes = plan ? plan->carried_open : 0;
  mip->restart_bound = plan ? plan->carried_bound : -1e75;
  mip->call_node_base = plan ? plan->node_base : 0;
  mip->call_iteration_base = plan ? plan->iteration_base : 0;
  // A fresh pass counts on from the nodes and iterations of the earlier
  // passes (node log, node count, node limit); a search taken up again holds
  // its own.
  if (plan && !mip->suspended_search) {
    mip->summary.carried_nodes = plan->carried_nodes;
    mip->summary.carried_words[RUN_SUMMARY_CARRIED_ITERATIONS] = plan->carried_iterations;
    // The strong-branching iteration total is the run's: the dynamic
    // reliability of a later pass weighs the trials of the passes before it.
    mip->counters[5] = plan->carried_trial_iterations;
  }
  if (plan && plan->lp_measures_carried && !mip->suspended_search) {
    std::memcpy(mip->lp_solves, plan->carried_lp_solves, sizeof mip->lp_solves);
    std::memcpy(mip->lp_iterations, plan->carried_lp_iterations, sizeof mip->lp_iterations);
    std::memcpy(mip->lp_work, plan->carried_lp_work, sizeof mip->lp_work);
  }
  // A search that a limit stopped goes on: its working pool takes the
  // problem's pool again below, as a fresh one would.
  if (mip->suspended_search && mip->working_pool) mip_pool_clear(env, mip->working_pool, nullptr, 0);
  // A pass after a restart knows how many restarts came before it: its
  // search record takes the dynamic reliability setting from it.
  if (problem != original && original->mip && original->mip->mip_object)
    mip->summary.restart_count = original->mip->mip_object->summary.restart_count;
  // The solutions kept from earlier runs pass the current gap and filters again.
  if (mip_problem_pool(original, nullptr) && (st = mip_pool_move_into_working_pool(env, original, mip->working_pool)))
    return st;
  IncumbentHolder *h = mip->incumbent;
  if (problem != original) {
    mip_incumbent_refresh_params(env, h);
    set_objective_step(env, problem, h);
    // The presolved problem is in minimisation form, its objective the
    // original one times the sense: the limit carries over as it is.
    const double limit = original->data->objsen < 0 ? -M->cutlo : M->cutup;
    if (limit < 1e75) mip_incumbent_lower_limit(env, h, limit);
    // A search taken up under a cutoff that its incumbent does not beat
    // searches under that cutoff without it.
    if (mip->suspended_search) mip_incumbent_drop_cut_off(env, h);
    // An incumbent the holder took before the objective step was known (one
    // replayed above from the user's problem, the best solution a repeated
    // presolve carried into its problem) gets the cutoff the step gives it:
    // nodes that cannot reach the next objective level below it are pruned.
    mip_incumbent_tighten_cutoff(env, h, 1e75);
    // The incumbents found before presolve (trivial points) carry over.
    if ((st = mip_replay_incumbents(env, original, problem))) return st;
  }
  // Nor are the first run's pool solutions that the cutoff now excludes: no
  // offer above it enters the pool.
  if (mip->suspended_search) (void)mip_pool_drop_above_limit(env, original, mip->working_pool, mip_incumbent_limit(h));
  // The node log begins the pass; a pass after a restart goes on from the
  // one before it (header printed, the open nodes it left carried).
  mip_log_begin_search(mip->node_log, problem, mip->summary.restart_count == 0 ? 1 : 0, mip->summary.restart_count);
  MipSearchOutcome outcome;
  // Another thread may watch the tree search (VRNEgetasyncmipprogress)
  // through the user's problem while it runs.
  mip_publish_node_count(mip, mip_run_node_count(mip));
  mip_publish_best_bound(mip, mip->restart_bound);
  MipAsyncEntry async_entry{};
  mip_async_register(&async_entry, original, problem, mip);
  mip->search_in_progress = 1;
  st = mip_branch_and_bound(env, problem, mip, original, own, search, &outcome);
  mip->search_in_progress = 0;
  mip_async_unregister(&async_entry);
  mip->root_cuts_off = 0;
  record_settings(env, mip);
  if (!st && (M->polishtime > 0 || mip_polish_after_active(env)))
    st = mip_polish_solution(env, original, problem, mip, own, search, &outcome);
  // The condition-number statistics are the user's problem's.
  if (problem != original) mip_kappa_copy_between(env, original, problem);
  // And so is the incumbent-file sequence (the incumbent mapped back to the
  // user's problem is the file written last).
  if (user_mip) mip_log_carry_files(env, user_mip, mip);
  mip->counters[0] = outcome.nodes;
  mip->counters[4] = outcome.iterations;
  mip->open_node_count = outcome.nodes_left;
  // A pass that stopped below the bound carried from the passes before it
  // (a limit met in its root) reports that bound: it is proven for the model.
  double bound = outcome.best_bound;
  if (mip->restart_bound > bound && bound < 1e75)
    bound = std::min(mip->restart_bound, std::max(mip_incumbent_objective(h), bound));
  mip->summary.final_bound = bound;
  mip->best_bound->shared_value = bound;
  mip->lower_bound_value = bound;
  mip->summary.worker_count = outcome.workers > 1 ? outcome.workers : 1;
  int status = outcome.mip_status;
  if (status == MIPST_INForUNBD && mip_incumbent_objective(h) < 1e75) status = MIPST_UNBOUNDED;
  problem->solnstat = status;
  *status_out = status;
  return st;
}

// The parameter regime of the search, set once the problem to search is known
// and put back when the search ends, before the result is mapped back to the
// user's problem: the basis head keeps its order in the factorizations (hidden
// 1120 at -1 when 0), column dominance only for a linear objective and rows
// with presolve on (hidden 2038), no basis snapshots (hidden 1004) and no
// restart basis (hidden 1041), a request for solutions without a basis read as
// barrier solves without crossover, and the node LPs end without a confirming
// refactorization while their tolerances hold (hidden 1017: 3 with the
// infeasibility analysis at -1, 2 otherwise, and 0 under numerical emphasis).
struct SearchRegime {
  int32_t head_sort, dominated, restart_basis, dense_recompute, solution_type, crossover;
  int64_t snapshot_interval;
};

SearchRegime set_search_regime(Environment *env, const vrnlp *lp) {
  LpParams *P = env->lp_params;
  MipParams *M = env->mip_params;
  const SearchRegime saved = {P->basis_head_sort,    M->dominated_binaries,
                              P->load_restart_basis, P->pi_dense_recompute,
                              P->solutiontype,       env->bar_params->barcrossalg,
                              P->basis_snapshot_interval};
  if (P->basis_head_sort == 0) P->basis_head_sort = -1;
  if (lp_has_qp_data(lp) || lp_is_qcp(lp) || P->preind == 0) M->dominated_binaries = 0;
  P->basis_snapshot_interval = 0;
  P->load_restart_basis = 0;
  if (P->solutiontype == 2) {
    P->solutiontype = 0;
    env->bar_params->barcrossalg = -1;
  }
  if (P->numericalemphasis == 0)
    P->pi_dense_recompute = M->infeasibility_analysis_level == -1 ? 3 : 2;
  else
    P->pi_dense_recompute = 0;
  return saved;
}

void restore_search_regime(Environment *env, const SearchRegime &saved) {
  LpParams *P = env->lp_params;
  P->basis_head_sort = saved.head_sort;
  env->mip_params->dominated_binaries = saved.dominated;
  P->load_restart_basis = saved.restart_basis;
  P->pi_dense_recompute = saved.dense_recompute;
  P->solutiontype = saved.solution_type;
  env->bar_params->barcrossalg = saved.crossover;
  P->basis_snapshot_interval = saved.snapshot_interval;
}

// The search of the run: VRN_PARAM_MIPSEARCH 0 becomes the dynamic search (2),
// or the traditional branch and cut (1) with a warning when a callback that
// takes part in the search is installed and hidden parameter 2121 does not ask
// for the dynamic search anyway; 2 with such a callback is refused (1805).
// The run's guard gives the user's value back.
int choose_search(Environment *env) {
  MipParams *M = env->mip_params;
  const bool callbacks = lp_callbacks_installed(env) != 0;
  if (M->mipsearch == 0) {
    if (callbacks && M->dynamic_search_with_callbacks == 0) {
      msg_printf(env, env->channel_ptr[1], "Warning: Control callbacks may disable some MIP features.\n");
      M->mipsearch = 1;
    } else {
      M->mipsearch = 2;
    }
  } else if (M->mipsearch == 2 && callbacks) {
    return VRNERR_MIPSEARCH_WITH_CALLBACKS;
  }
  return 0;
}

// The repeated presolve maps the incumbent into a new presolved problem and
// searches again, which a lazy-constraint or incumbent callback would see as
// solutions it never judged: with either installed (and presolve on) it is
// switched off for the run (the guard gives the user's value back).
void disable_repeat_presolve_for_callbacks(Environment *env, const ParamGuard &guard) {
  MipParams *M = env->mip_params;
  if (guard.lp.preind == 0 || M->repeatpresolve == 0) return;
  if (!M->callbacks.lazy && !M->callbacks.incumbent) return;
  M->repeatpresolve = 0;
  msg_printf(env, env->channel_ptr[3],
             "         Disabling repeat represolve because of lazy constraint/incumbent callback.\n");
}

bool has_suspended_search(const vrnlp *lp) {
  return lp && lp->mip && lp->mip->mip_object && lp->mip->mip_object->suspended_search;
}

// The MIP object of the search a limit left on the problem or on its
// presolved problem, or null.
const MipObject *kept_search(Environment *env, vrnlp *lp) {
  if (has_suspended_search(lp)) return lp->mip->mip_object;
  if (!lp->presolve) return nullptr;
  vrnlp *pp = nullptr;
  pre_get_presolved_problem(env, lp, &pp);
  return has_suspended_search(pp) ? pp->mip->mip_object : nullptr;
}

// A search a limit left is taken up only by a run of the search method it
// was made with (its MIP object records the method): a tree of the dynamic
// search is not continued by the traditional branch and cut, nor the other
// way round; that run starts from a new root instead.
void drop_search_of_other_method(Environment *env, vrnlp *lp) {
  const MipObject *kept = kept_search(env, lp);
  if (!kept) return;
  const int recorded = kept->summary.search_strategy;
  if (recorded != 0 && recorded != env->mip_params->mipsearch) mip_drop_kept_search(env, lp);
}

// A presolved problem a run kept (a search a limit left on it) carries the
// form its run gave Q: as a matrix, through its factor or its indefinite
// decomposition, or linearized with product columns, as the optimality
// target, VRN_PARAM_QTOLININD and the hidden switches 1125 and 1126 chose
// then.  Under other values of these the run presolves anew, and the kept
// search goes with its presolved problem: the answer of a run does not
// depend on the settings an earlier one ran under.  (The other presolve
// settings the record compares may differ by the run's own changes, the
// reductions it switches off for lazy constraints.)
void drop_presolve_of_other_q_form(Environment *env, vrnlp *lp) {
  const PresolveRecord *r = lp->presolve;
  if (!r || !lp_has_qp_data(lp)) return;
  const LpParams *P = env->lp_params;
  const int qtolinind = env->qp_params ? env->qp_params->qtolinind : -1;
  const int reformulation = env->qp_params ? env->qp_params->qp_reformulation : 1;
  if (r->optimality_target == P->optimalitytarget && r->qtolinind == qtolinind && r->param_1126 == reformulation &&
      r->param_1125 == P->forbid_nonconvex)
    return;
  mip_drop_kept_search(env, lp);
  pre_discard_presolve(env, lp);
}

// A search a limit left was pruned under the cutoff of its runs (the
// holder's limit, which only goes down while the tree lives): when the cutoff
// has been raised since (VRN_PARAM_CUTUP, or VRN_PARAM_CUTLO of a
// maximisation), the nodes it cut away may hold solutions the new cutoff lets
// through, so the run starts from a new root instead.
void drop_search_under_lower_cutoff(Environment *env, vrnlp *lp) {
  const MipObject *kept = kept_search(env, lp);
  const IncumbentHolder *h = kept ? kept->incumbent : nullptr;
  if (!h) return;
  const double searched = mip_incumbent_limit(h);
  if (searched >= 1e75) return;
  const MipParams *M = env->mip_params;
  const double v = lp->data->objsen < 0 ? -M->cutlo : M->cutup;
  const double limit = v < 1e75 ? mip_cutoff_for_objective(env, h, 1, v) : 1e75;
  if (limit > searched + 1e-9 * (std::fabs(searched) + 1.0)) mip_drop_kept_search(env, lp);
}

// True when some column could improve the objective without end on its own:
// a nonzero cost in the minimisation form whose improving direction has an
// infinite bound.  Without one the objective is bounded below, so a problem
// that is infeasible or unbounded is infeasible.
bool improving_column_unbounded(Environment *env, const vrnlp *lp) {
  const ProblemData *d = lp->data;
  const double sense = d->objsen < 0 ? -1.0 : 1.0;
  int j = 0;
  bool found = false;
  for (; j < d->ncols && !found; ++j) {
    const double c = sense * d->obj[j];
    found = (c > 0 && d->lb[j] <= -VRN_INFBOUND) || (c < 0 && d->ub[j] >= VRN_INFBOUND);
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(j) + 1);
  return found;
}

// The MIP status of a problem proven infeasible or unbounded (1101): with an
// unbounded improving column 118 with an incumbent, else 119; without one the
// problem cannot be unbounded, 101 with an incumbent, else 103.
int status_of_infeasible_or_unbounded(Environment *env, const vrnlp *lp, bool incumbent) {
  if (improving_column_unbounded(env, lp)) return incumbent ? MIPST_UNBOUNDED : MIPST_INForUNBD;
  return incumbent ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
}

// A limit or an abort a presolve step reports in another form (a probing or
// clique pass answers with the search's stop statuses) as the presolve
// outcome it stands for: 1123, 1124 or 1106; other outcomes unchanged.
int presolve_stop_outcome(int st) {
  if (env_is_time_limit_status(st)) return 1123;
  if (env_is_dettime_limit_status(st)) return 1124;
  if (st == 13 || st == MIPST_ABORT_FEAS || st == MIPST_ABORT_INFEAS) return 1106;
  return st;
}

// The status of a presolve outcome on the user's problem (0: none of them).
int status_of_presolve_outcome(Environment *env, const vrnlp *lp, int outcome, bool incumbent) {
  switch (outcome) {
    case VRNERR_PRESLV_INF: return incumbent ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
    case 1118: return MIPST_UNBOUNDED;
    case 1101: return status_of_infeasible_or_unbounded(env, lp, incumbent);
    case 1106: return incumbent ? MIPST_ABORT_FEAS : MIPST_ABORT_INFEAS;
    case 1123: return incumbent ? MIPST_TIME_LIM_FEAS : MIPST_TIME_LIM_INFEAS;
    case 1124: return incumbent ? MIPST_DETTIME_LIM_FEAS : MIPST_DETTIME_LIM_INFEAS;
    default: return 0;
  }
}

// The end status of a search on the presolved problem, read with the
// reductions presolve made (its VRN_PARAM_REDUCE copy `reduce`): dual
// reductions may have cut off every point of an unbounded problem, so an
// infeasible end proves only infeasible or unbounded; primal reductions may
// have removed the constraints that made an unbounded end infeasible.  An
// undecided end becomes unbounded with an incumbent; without one it is settled
// by the problem's improving columns.
int status_after_reductions(Environment *env, const vrnlp *lp, int reduce, int status, bool incumbent) {
  if (status == MIPST_INFEASIBLE && reduce > 1) status = MIPST_INForUNBD;
  if (status == MIPST_UNBOUNDED && (reduce & 1)) status = MIPST_INForUNBD;
  if (status != MIPST_INForUNBD) return status;
  if (incumbent) return MIPST_UNBOUNDED;
  return status_of_infeasible_or_unbounded(env, lp, false);
}

// A status of the presolved problem whose incumbent did not come back: the
// form without incumbent (an optimality claim becomes a failure).
int status_without_incumbent(int s) {
  switch (s) {
    case MIPST_OPTIMAL:
    case MIPST_OPTIMAL_TOL:
    case MIPST_SOL_LIM:
    case MIPST_UNBOUNDED:
    case MIPST_FAIL_FEAS: return MIPST_FAIL_INFEAS;
    case MIPST_NODE_LIM_FEAS: return MIPST_NODE_LIM_INFEAS;
    case MIPST_TIME_LIM_FEAS: return MIPST_TIME_LIM_INFEAS;
    case MIPST_ABORT_FEAS: return MIPST_ABORT_INFEAS;
    case MIPST_DETTIME_LIM_FEAS: return MIPST_DETTIME_LIM_INFEAS;
    case 111: return 112;
    case 203: return 204;
    default: return s;
  }
}

// A stop status in the member of its pair (with / without a solution) that
// matches whether the run holds an incumbent: a stop that some earlier step
// (trivial points, the root, a worker) reported before the incumbent reached
// the problem still answers as the objective, x and the pool do.  Other
// statuses are returned unchanged.
int stop_status_for_incumbent(int s, bool incumbent) {
  static constexpr int kPairs[][2] = {
      {MIPST_NODE_LIM_FEAS, MIPST_NODE_LIM_INFEAS}, {MIPST_TIME_LIM_FEAS, MIPST_TIME_LIM_INFEAS},
      {MIPST_FAIL_FEAS, MIPST_FAIL_INFEAS},         {111, 112},
      {MIPST_ABORT_FEAS, MIPST_ABORT_INFEAS},       {116, 117},
      {MIPST_DETTIME_LIM_FEAS, MIPST_DETTIME_LIM_INFEAS}, {203, 204},
  };
  for (const auto &pair : kPairs)
    if (s == pair[0] || s == pair[1]) return incumbent ? pair[0] : pair[1];
  return s;
}

// The reductions of the MIP presolve read a linear objective (dual fixings,
// dominance, probing by the cost's sign): a problem whose objective has
// quadratic terms is searched unpresolved.
// The MIP presolve carries a quadratic objective (its binary terms may leave
// Q on the way; beside quadratic constraints the cone presolve makes it a
// cone of its own, so the search sees a linear objective); a MIP quadratic
// record keeps the problem as it is.  Under the global target it carries
// only a nonconvex Q that it linearises exactly with product columns.
bool presolve_keeps_q(Environment *env, vrnlp *lp) {
  if (!lp_has_qp_data(lp) || qp_matrix_of(lp)->nquad == 0) return true;
  if (lp_has_mip_quad_data(lp)) return false;
  return env->lp_params->optimalitytarget != 3 || pre_objective_linearizes(env, lp) != 0;
}

// Under the global target, a nonconvex objective that presolve linearises
// exactly with product columns.
bool objective_linearized(Environment *env, vrnlp *lp) {
  return env->lp_params->optimalitytarget == 3 && lp_has_qp_data(lp) && !lp_is_qcp(lp) &&
         !lp_has_mip_quad_data(lp) && pre_objective_linearizes(env, lp) != 0;
}

// The convexity of a quadratic objective that the search takes as it is: when
// some quadratic term has all its columns free to move and the optimality
// target is not global, s·Q must be positive semi-definite.  With
// VRN_PARAM_QPMAKEPSDIND on, a Q over binary columns is first made convex
// (x² = x on a binary column moves diagonal weight into the linear
// objective, the objective keeping its value at every 0/1 point).  The
// repair rewrites the objective of the problem it is given, so it is made
// only on a problem the search owns: for the user's problem (repair false)
// *wanted is set where it would be made, and the caller searches a copy.
// When every quadratic term has a fixed column Q is only linear terms and a
// constant there, and the search takes it whatever its sign: the test still
// runs, so that the factor it leaves held tells the search's cutoff row
// whether x'Qx >= 0 holds.  0, a status of the factorization or of the
// repair, or -5002 (printed).
int check_objective_convexity(Environment *env, vrnlp *lp, const ParamGuard &guard, bool repair = true,
                              bool *wanted = nullptr) {
  if (wanted) *wanted = false;
  if (!lp_has_qp_data(lp) || env->lp_params->optimalitytarget == 3) return 0;
  WorkCounter *counter = env_counter(env);
  const bool vanishes = qp_quad_terms_fixed(lp, counter) != 0;
  auto convex = [&](int *status) {
    QpData *q = lp->qp;
    if (!qp_matrix_of(lp)->separable && !q->factor && (*status = qp_factor_q(env, q, lp->data->objsen))) return false;
    return qp_check_q_psd(lp, 1, counter) != 0;
  };
  int st = 0;
  if (convex(&st)) return 0;
  if (st) return st;
  if (vanishes) return 0;
  if (env->qp_params->qpmakepsdind && !repair && wanted && qp_quadratic_columns_binary(lp, counter)) {
    *wanted = true;
    return 0;
  }
  if (env->qp_params->qpmakepsdind && repair) {
    // The repair's message follows the caller's presolve message switch.
    LpParams *P = env->lp_params;
    const int32_t messages = P->presolve_outcome_messages;
    P->presolve_outcome_messages = guard.lp.presolve_outcome_messages;
    st = qp_ensure_convex_q(env, lp);
    P->presolve_outcome_messages = messages;
    if (st && st != VRNERR_Q_NOT_POS_DEF) return st;
    st = 0;
    if (convex(&st)) return 0;
    if (st) return st;
  }
  if (env->channel_ptr[0])
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_Q_NOT_POS_DEF), "objective");
  return -VRNERR_Q_NOT_POS_DEF;
}

// A restart of the search on the presolved problem is allowed when presolve
// may reduce it again as it reduced the problem: primal reductions on, the
// repeated presolve not switched off, no rows presolve does not see (lazy
// constraints or their callback) and no quadratic data.
bool represolve_allowed(Environment *env, vrnlp *lp, const ParamGuard &guard) {
  const MipParams *M = env->mip_params;
  if (!(env->lp_params->reduce & 1) || guard.lp.preind == 0 || M->repeatpresolve == 0) return false;
  if (M->bigm_indicator_limit <= 5e74 || lp_has_mip_quad_data(lp) || lp_is_qcp(lp)) return false;
  return !M->callbacks.lazy && cut_num_lazy_constraints(lp) <= 0;
}

// Whether the restarts of the search are armed: the user's checkpoint step
// not negative, the dynamic search, and a repeated presolve allowed.
bool restarts_armed(const ParamGuard &guard, const MipParams *M, bool represolve) {
  return guard.mip.restart_checkpoint_step >= 0 && represolve && M->mipsearch == 2;
}

CheckpointPlan plan_checkpoints(Environment *env, vrnlp *problem, const ParamGuard &guard, bool allowed) {
  MipParams *M = env->mip_params;
  CheckpointPlan plan;
  if (M->restart_checkpoint_step == 0)
    M->restart_checkpoint_step =
        mip_default_checkpoint_step(mip_search_thread_count(env, problem, nullptr), problem->data->nrows,
                                    problem->data->ncols);
  plan.step = M->restart_checkpoint_step;
  plan.user_step = guard.mip.restart_checkpoint_step != 0;
  const bool armed = restarts_armed(guard, M, allowed);
  plan.next = armed ? plan.step : -1;
  // The mode: the user's, and under the automatic setting 3 for the
  // emphasis on the best bound, 2 for the emphasis on optimality.
  plan.represolve_mode = guard.lp.preind != 0 ? M->repeatpresolve : 0;
  if (allowed && plan.represolve_mode == -1) {
    if (M->mipemphasis == 3) plan.represolve_mode = 3;
    else if (M->mipemphasis == 2) plan.represolve_mode = 2;
  }
  return plan;
}

// After a pass that ended in a restart: the nodes and iterations of the passes
// so far, and, when the progress check stopped it (its MIP object holds the
// stop reason), the first checkpoint of the next pass.
void plan_after_restart(CheckpointPlan *plan, const MipObject *mip) {
  if (!mip) return;
  // The next pass counts on from all nodes and iterations so far.
  plan->carried_nodes = mip->counters[0] + mip->summary.carried_nodes;
  // The bound the pass proved (its carried bound included): a restart leaves
  // the search unfinished, so an infinite bound carries nothing.
  const double proven = mip_best_objective_min(mip);
  if (proven < 1e75) plan->carried_bound = std::max(plan->carried_bound, proven);
  plan->carried_iterations = mip_run_iteration_count(mip);
  plan->carried_trial_iterations = mip->counters[5];
  // The pass's object started from the measurements carried into it.
  plan->lp_measures_carried = true;
  std::memcpy(plan->carried_lp_solves, mip->lp_solves, sizeof plan->carried_lp_solves);
  std::memcpy(plan->carried_lp_iterations, mip->lp_iterations, sizeof plan->carried_lp_iterations);
  std::memcpy(plan->carried_lp_work, mip->lp_work, sizeof plan->carried_lp_work);
  if (mip->restart_reason <= 0 || plan->next <= 0) return;
  plan->restarts += 1;
  const bool incumbent = mip_incumbent_exists(mip->incumbent, nullptr);
  plan->pass2 = plan->restarts == 2 && plan->first_restart_here;
  plan->first_restart_here = plan->restarts == 1;
  plan->carried_open = mip->open_node_count;
  plan->next = mip_checkpoint_after_restart(plan->step, plan->restarts, incumbent, mip->counters[0], plan->user_step);
}

// What a restart of the search teaches the passes after it, each setting
// taken only where the user left the parameter at its default (as saved at
// the run's entry; the run's guard gives every value back at its end).
// restarts: the restarts of the search so far in this run (1 or 2); mip: the
// object of the pass that restarted, searched: its problem; *mode: the mode of
// the repeated presolve that follows (3 on entry: the cuts kept, the next root
// cuts again), which the measures may change to 1 (the cuts dropped before the
// presolve) or 2 (the next root runs no cut loop); pass2: the first restart
// of the run came in this call.
int learn_after_restart(Environment *env, const ParamGuard &guard, int restarts, bool pass2, const MipObject *mip,
                        vrnlp *searched, int *mode) {
  MipParams *M = env->mip_params;
  const MipParams &U = guard.mip;
  const bool incumbent = mip_incumbent_exists(mip->incumbent, nullptr);
  int st = 0;
  auto set_int = [&](int number, const int32_t &user, int32_t value) {
    if (!st) st = prm_set_int_if_default(env, number, &user, value, nullptr);
  };
  auto set_long = [&](int number, const int64_t &user, int64_t value) {
    if (!st) st = prm_set_long_if_default(env, number, &user, value, nullptr);
  };
  auto set_double = [&](int number, const double &user, double value) {
    if (!st) st = prm_set_double_if_default(env, number, &user, value, nullptr);
  };
  // The settings of a harder search: more probing, Gomory, flow-cover and
  // MIR cuts where not switched off, longer aggregations for the cuts, more
  // cut rows, the face and compression modes, the dual simplex at the node
  // LPs of a linear objective, the restrictive node cuts, coefficient
  // reduction and more node probing.
  set_int(VRN_PARAM_PROBE, U.probe, restarts >= 2 ? 3 : 2);
  if (M->fraccuts != -1) set_int(VRN_PARAM_FRACCUTS, U.fraccuts, 2);
  if (M->flowcovers != -1) set_int(VRN_PARAM_FLOWCOVERS, U.flowcovers, 1);
  if (M->mircuts != -1) set_int(VRN_PARAM_MIRCUTS, U.mircuts, 1);
  set_int(VRN_PARAM_AGGCUTLIM, U.aggcutlim, 10);
  set_int(PRM_CUT_ROW_FACTOR, U.cut_row_factor, 2);
  set_int(PRM_UNASSIGNED_2132, U.unassigned_2132, 2);
  set_int(PRM_MIP_COMPRESSION, U.mip_compression, 2);
  if (!lp_has_qp_data(searched)) set_int(VRN_PARAM_STARTALG, U.startalg, 2);
  set_int(PRM_UNASSIGNED_2141, U.unassigned_2141, 2);
  set_int(VRN_PARAM_COEREDIND, U.coeredind, 3);
  set_double(PRM_NODE_PROBING_EFFORT, U.node_probing_effort, 5.0);
  // A second restart whose first came in an earlier call (the search taken
  // up after it): node presolve at its second level.  One whose first came in
  // this call leaves it as set.
  if (restarts >= 2 && !pass2) set_int(VRN_PARAM_PRESLVND, U.preslvnd, 2);
  // The second restart finds no incumbent yet: the last pass starts without
  // the cuts of the passes before it and searches without cutting passes at
  // its root.
  if (restarts >= 2 && !incumbent) {
    *mode = 1;
    set_long(VRN_PARAM_CUTPASS, U.cutpass, -1);
  }
  if (!st) M->heuristic_work_factor = U.heuristic_work_factor;
  if (st) return st;

  // What the run record of the pass measured: F the bound of the first root
  // LP, L the last root bound, c the root reports, N the best bound at the
  // last node report.
  RunRecord *record = mip->run_record;
  if (!record) return 0;
  int64_t c = 0, root_iterations = 0;
  int root_cuts = 0;
  double F = 1e75, L = 1e75;
  mip_get_root_progress(env, record, &c, &root_cuts, &root_iterations, &F, &L);
  if (F >= 1e75) return 0;
  int64_t last_iterations = 0, node_count = 0, last_open = 0, max_open = 0;
  int incumbents = 0;
  double N = 0, last_incumbent = 0;
  mip_get_node_progress(env, record, &last_iterations, &node_count, &last_open, &max_open, &incumbents, &N,
                        &last_incumbent);
  if (node_count <= 0) N = L;
  const double tol = 1e-6 * std::max({std::fabs(N), std::fabs(F), 1.0});
  // The search moved no bound past the root's: RINS at every node instead.
  const MipSearchRecord *rec = searched->mip ? searched->mip->search : nullptr;
  const int64_t heuristic_frequency = rec ? rec->heuristic_frequency : M->heurfreq;
  if (std::fabs(N - L) < tol && U.rinsheur == 0 && heuristic_frequency != -1) M->rinsheur = -2;
  // The root's cuts moved nothing: implied integers as far as they go.
  if (std::fabs(L - F) < tol) set_int(PRM_IMPLIED_INTEGERS, U.implied_integers, 3);
  // The share r of the gap to N the root's cuts closed decides the next
  // presolve's mode.  On a model with few integer columns among many
  // continuous ones, a small share drops the cuts (and, at the user's
  // default, the cut passes), a small share after several root reports
  // leaves the next root without a cut loop; on a small model of mostly
  // general integers over equality rows, a small share drops the cuts and
  // makes the node cuts restrictive.
  if (!st && *mode == 3 && std::fabs(N - F) > tol) {
    const double r = (L - F) / (N - F);
    const ProblemData *d = searched->data;
    const int n = d->ncols;
    int k = 0, integers = 0, binaries = 0;
    for (int j = 0; d->ctype && j < n; ++j) {
      const char t = d->ctype[j];
      if (t == 'C') continue;
      ++k;
      if (t == 'B') ++binaries;
      else if (t == 'I') ++integers;
    }
    if ((10 * k < n && k < 50) || (7 * k < n && k < 65 && integers == 0)) {
      if (r < 0.15 * std::sqrt(static_cast<double>(c) + 1.0)) {
        *mode = 1;
        if (U.cutpass == 0) M->cutpass = -1;
      } else if (c >= 2 && r < 0.3) {
        *mode = 2;
      }
    } else if (n < 5 * integers && 2 * integers > binaries && n <= 1000 && r < 0.3) {
      int equalities = 0;
      for (int i = 0; i < d->nrows; ++i)
        if (d->sense[i] == 'E') ++equalities;
      // One unit per row counted.
      clk_charge(env_counter(env), static_cast<uint64_t>(std::max(d->nrows, 0)));
      if (10 * equalities >= 9 * d->nrows) {
        *mode = 1;
        set_int(PRM_UNASSIGNED_2141, U.unassigned_2141, 3);
      }
    }
  }
  // Cuts at the nodes: the families of level 3 after a first restart whose
  // root closed a share of the gap to the bound the search reached; back to
  // level 2 after a second one the progress check asked for by its node or
  // tree measures.
  const int64_t size = mip->transformed_nonzeros;
  if (restarts == 1) {
    if (M->cutpass != -1 && M->unassigned_2141 < 3 && incumbent && size < 400000 && N - F >= tol &&
        (L - F) / (N - F) >= 0.001)
      set_int(PRM_UNASSIGNED_2157, U.unassigned_2157, 3);
  } else if (restarts == 2 && M->unassigned_2157 > 2) {
    const int reason = mip->restart_reason;
    if (reason == 1 || reason == 2 || reason == 4) set_int(PRM_UNASSIGNED_2157, U.unassigned_2157, 2);
  }
  // Lift-and-project cuts after a first restart: on when the root reported
  // once, off when its cuts closed no more than 30% of the gap to N, on when
  // they closed no more than half of it.
  if (U.landpcuts == 0 && M->landpcuts != -1 && restarts == 1) {
    const double d = N - F;
    const double r = (L - F) / std::max(d, 1e-10);
    if (c < 2) set_int(VRN_PARAM_LANDPCUTS, U.landpcuts, 1);
    else if (d <= 5e-7 * (std::fabs(F) + 1 + std::fabs(N)) || r <= 0.3) set_int(VRN_PARAM_LANDPCUTS, U.landpcuts, -1);
    else if (r <= 0.5) set_int(VRN_PARAM_LANDPCUTS, U.landpcuts, 1);
  }
  return st;
}

// The repeated presolve after a restart request of the root: "Repeating
// presolve." and the time line when the presolve messages are on, unless the
// search restarted earlier in this run (quiet: a restart asked for by the
// progress check, and every repeated presolve after one, prints neither, nor
// the presolve's own lines); *pp the
// newest presolved problem (null when presolve settled every column: the
// problem's own incumbent, carried back, is then the answer).  A repeated
// presolve that proves infeasibility leaves the first presolve and ends the
// run on what was found: 101 with an incumbent, 103 without.
int repeat_presolve(Environment *env, vrnlp *lp, const ParamGuard &guard, bool quiet, int mode, vrnlp **pp,
                    int *status) {
  const MipParams *M = env->mip_params;
  const bool show = !quiet && guard.lp.presolve_outcome_messages != 0 && M->mipdisplay >= 1 && env->channel_ptr[2];
  Stopwatch clock;
  clk_init_stopwatch(&clock);
  if (show) {
    msg_printf(env, env->channel_ptr[2], "\n");
    msg_printf(env, env->channel_ptr[2], "Repeating presolve.\n");
    clk_start_stopwatch(env, &clock);
  }
  int changed = 0;
  // The passes probe a problem far wider than tall again, which changes what a
  // search kept at the restart rests on: that search is not taken up.
  vrnlp *searched = nullptr;
  pre_get_presolved_problem(env, lp, &searched);
  if (has_suspended_search(searched) && mip_classify_presolved(searched, 0, nullptr) < 0)
    mip_free_suspended_search(env, searched->mip->mip_object);
  // The repeated presolve reports as the first one did; after a restart of
  // the search it runs with the MIP display off (no work charged for the
  // change), so it prints neither its heading nor its lines.
  MipParams *W = env->mip_params;
  const int32_t display_field = W->aux_word, mip_display = W->mipdisplay;
  W->aux_word = guard.lp.presolve_outcome_messages;
  if (quiet) W->mipdisplay = 0;
  // The passes probe at level 1 when probing is asked for (the level a
  // restart learned included, whether the pass keeps the MIP object or makes
  // a new one), else at the parameter's value.
  const int probe_level = M->probe > 0 ? 1 : M->probe;
  int st = mip_represolve_on_restart(env, lp, &changed, mode, probe_level);
  W->mipdisplay = mip_display;
  W->aux_word = display_field;
  if (show) {
    clk_stop_stopwatch(env, &clock);
    clk_print_elapsed(env, env->channel_ptr[2], "Represolve time = ", &clock, -1, "");
  }
  MipObject *mip = lp->mip->mip_object;
  if (st == 1101 || st == VRNERR_PRESLV_INF || st == 1118) {
    // The bounds the root proved leave no better point.
    st = 0;
    *status = mip_incumbent_exists(mip->incumbent, nullptr) ? MIPST_OPTIMAL : MIPST_INFEASIBLE;
    *pp = nullptr;
    return 0;
  }
  // A limit or an abort met while presolving again stops the run as it would
  // stop the search: with the stop status of the incumbent the problem holds,
  // never as a failure of the run.  The probing and clique passes of the
  // repeated root report their stops as search statuses.
  st = presolve_stop_outcome(st);
  if (st == 1106 || st == 1123 || st == 1124) {
    *status = status_of_presolve_outcome(env, lp, st, mip_incumbent_exists(mip->incumbent, nullptr));
    *pp = nullptr;
    return 0;
  }
  if (st) return st;
  *pp = nullptr;
  pre_get_presolved_problem(env, lp, pp);
  // With nothing more reduced (changed 0) the search goes on on the same
  // problem, its MIP object (and incumbent) kept.
  *status = MIPST_OPTIMAL;
  return 0;
}

// The order of type VRN_PARAM_MIPORDTYPE installed in the problem's holder
// when the type is positive and the problem has no order of its own; *made
// tells that the caller must free it at the end of the run.
int mip_build_generated_order(Environment *env, vrnlp *lp, bool *made) {
  *made = false;
  const int type = env->mip_params->mipordtype;
  if (type <= 0 || !lp->mip || (lp->mip->order && lp->mip->order->count > 0)) return 0;
  int count = 0;
  int *indices = nullptr, *priorities = nullptr, *directions = nullptr;
  int st = mip_generate_order(env, lp, type, &count, &indices, &priorities, &directions);
  PriorityOrder *order = nullptr;
  if (!st) st = mip_create_empty_order(env, &order);
  if (st) {
    mem_free(env->allocator, &indices);
    mem_free(env->allocator, &priorities);
    mem_free(env->allocator, &directions);
    return st;
  }
  mip_free_order(env, &lp->mip->order);
  order->count = count;
  order->indices = indices;
  order->priorities = priorities;
  order->directions = directions;
  lp->mip->order = order;
  *made = true;
  return 0;
}

}  // namespace

int64_t mip_default_checkpoint_step(int threads, int rows, int columns) {
  const double t = std::max(threads, 1);
  return static_cast<int64_t>(500.0 * std::log2(t + 1.0)) - 50 + std::max(rows, 0) % 40 + std::max(columns, 0) % 55;
}

int64_t mip_checkpoint_after_restart(int64_t step, int restarts, bool incumbent, int64_t nodes, bool user_step) {
  // A second restart, or the first after a step the user gave, is the last.
  if (restarts != 1 || user_step) return -1;
  const uint64_t c = static_cast<uint64_t>(step) * (incumbent ? 20u : 2u);
  const int64_t cap = static_cast<int64_t>(std::floor(1.2 * static_cast<double>(nodes)));
  return std::min(static_cast<int64_t>(c), cap);
}

bool mip_is_final_status(int s) {
  const int k = s - 101;
  return k >= 0 && k < 64 && ((0x64005ull >> k) & 1) != 0;
}

int mip_check_bound_infeasibility(Environment *env, vrnlp *lp, double x) {
  const ProblemData *d = lp->data;
  if (!d->ctype) return 0;
  for (int j = 0; j < d->ncols; ++j) {
    const char c = d->ctype[j];
    if (c == 'N' || c == 'S') continue;
    const double l = d->lb[j], u = d->ub[j];
    bool bad = false;
    const bool integral = c == 'I' || c == 'B';
    if (integral && l > -1e20 && u < 1e20 && u - l < 1e-10) {
      const double f = u - std::floor(u);
      bad = x < f && f < 1 - x;
      if (c == 'B' && (u > 1 + x || u < -x)) bad = true;
    } else {
      bad = l > u + 1e-10;
      if (c == 'B' && (l > 1 + x || u < -x)) bad = true;
    }
    if (bad) {
      if (env->mip_params->mipdisplay != 0) {
        char buffer[32];
        msg_printf(env, env->channel_ptr[1], "Warning:  Bound infeasibility column '%s'.\n",
                   column_name(lp, j, buffer, sizeof buffer));
      }
      return 9022;
    }
  }
  clk_charge(env_counter(env), 5 * static_cast<uint64_t>(std::max(d->ncols, 0)));
  return 0;
}

namespace {

// The locals of mip_optimize that its stages share: its own (by reference) and
// those one stage sets for the next.
struct RunFrame {
  ParamGuard &guard;
  BoundSwap &swap;
  RangeFlip &flip;
  Stopwatch &own;
  Stopwatch &search;
  int &st;
  bool &frame;
  bool &print_summary;
  bool &pool_open;
  bool &generated_order;
  int &pool_level;
  int &pool_adapted;
  LpParams *P;
  MipParams *M;
  int display;
  uint64_t caller_random_state;
  bool resume_here = false;
  MipObject *mip = nullptr;
  IncumbentHolder *h = nullptr;
  bool presolve_road = false;
  bool repair_q = false;   // Q is repaired on the search's copy (the user's stays)
  bool setup_run(Environment *env, vrnlp *lp);
  bool process_starts(Environment *env, vrnlp *lp);
  bool run_presolve_road(Environment *env, vrnlp *lp);
  void search_with_restarts(Environment *env, vrnlp *lp);
  int finish_run(Environment *env, vrnlp *lp, Stopwatch *caller_search);
};

// The run's set-up: the entry checks, the pool switches, the clamped bounds,
// the convexity of Q without presolve and the MIP object with its carried
// bound.  false where the run ends (st holds its status).
bool RunFrame::setup_run(Environment *env, vrnlp *lp) {
  // The LP displays are silent during the run.
  P->presolve_outcome_messages = 0;
  P->simdisplay = 0;
  P->siftdisplay = 0;
  st = choose_search(env);
  if (st) {
    print_summary = false;
    return false;
  }
  // The global target searches a continuous QP as the MIQP without integer
  // columns it then is (VRNqpopt sends it here).
  if (P->optimalitytarget == 3 && !lp_is_mip(lp) && lp_is_qp(lp) && !lp_is_qcp(lp)) {
    if (env->channel_ptr[1])
      msg_printf(env, env->channel_ptr[1], "Warning: global optimality target changes problem type to MIQP.\n");
    st = lp->data->ctype ? 0 : mip_create_ctypes(env, lp);
    if (!st) st = mip_change_problem_type(env, lp, LP_PROB_MIQP, nullptr);
    if (st) {
      print_summary = false;
      return false;
    }
  } else if (P->optimalitytarget == 2) {
    // A local optimum is no answer of the search.
    if (env->channel_ptr[1])
      msg_printf(env, env->channel_ptr[1],
                 "Warning: Value VRN_OPTIMALITYTARGET_FIRSTORDER for VRNPARAM_OptimalityTarget is only available "
                 "for continuous QP.\n");
    st = VRNERR_NOT_FOR_MIP;
    print_summary = false;
    return false;
  } else if (P->optimalitytarget == 3 && (!lp_is_qp(lp) || lp_is_qcp(lp))) {
    // Without a quadratic objective (or beside quadratic constraints) the
    // search is global whatever the target says.
    if (env->channel_ptr[1])
      msg_printf(env, env->channel_ptr[1],
                 "Warning: Value VRN_OPTIMALITYTARGET_OPTIMALGLOBAL for VRNPARAM_OptimalityTarget is only "
                 "available for QP and MIQP.\n");
  }
  if (!lp->data->ctype) {
    st = VRNERR_NOT_MIP;
    print_summary = false;
    return false;
  }
  st = lp_prepare_query(env, lp);
  if (st) {
    print_summary = false;
    return false;
  }
  lp_unscale_temporarily(env, lp);
  disable_repeat_presolve_for_callbacks(env, guard);
  // Models this search does not handle yet: semi-continuous and
  // semi-integer columns.  A quadratic objective is searched with node QPs,
  // quadratic constraints with the outer approximation of their cones.
  {
    const ProblemData *d = lp->data;
    bool special = false;
    for (int j = 0; j < d->ncols && !special; ++j) special = d->ctype[j] == 'S' || d->ctype[j] == 'N';
    if (special) {
      st = VRNERR_UNSUPPORTED_OPERATION;
      print_summary = false;
      return false;
    }
  }
  if (guard.lp.advind == 0) lp_invalidate(env, lp, LPCHG_MIP_RUN, env_counter(env));
  // A problem whose last run ended with a final status is not solved again.
  if (lp->mip && lp->mip->mip_object && lp->mip->mip_object->final_status != 0) {
    lp->solnstat = lp->mip->mip_object->final_status;
    return false;
  }
  if (!lp->mip) {
    st = mip_reset_problem_mip_data(env, lp);
    if (st) {
      lp->solnstat = 0;
      return false;
    }
  }
  lp->solnstat = 0;
  if (guard.mip.epint < 1e-10) M->epint = 1e-9;
  st = pool_before_run(env, lp, guard.lp.advind, &pool_level, &pool_adapted);
  pool_open = true;
  if (st) return false;
  // The pool's intensity sets the search's switches for gathering
  // solutions; the guard puts them back.
  apply_pool_intensity(env, lp);
  st = clamp_binary_bounds(env, lp, &swap);
  if (!st) st = flip_negative_ranges(env, lp, &flip);
  if (st) return false;
  // A search that a limit stopped on the problem itself goes on in its MIP
  // object, incumbent included: no MIP starts, trivial points or presolve
  // run again.
  // A quadratic objective searched without presolve must be convex (the
  // node QPs are convex QPs); presolve makes its own test.  A repair of Q
  // changes the objective: it is made on the presolved copy the presolve
  // road then gives the search (repair_q), the user's Q staying as it is.
  drop_presolve_of_other_q_form(env, lp);
  if (!lp->presolve && !(guard.lp.preind != 0 && presolve_keeps_q(env, lp))) {
    st = check_objective_convexity(env, lp, guard, false, &repair_q);
    if (st) {
      print_summary = false;
      return false;
    }
  }
  drop_search_of_other_method(env, lp);
  drop_search_under_lower_cutoff(env, lp);
  resume_here = has_suspended_search(lp);
  st = resume_here ? mip_prepare_mip_object(env, lp, 0, 1, nullptr) : mip_populate_prepare_mip_object(env, lp);
  if (st) return false;
  mip = lp->mip->mip_object;
  // No bound is carried into a call but that of a search it takes up.
  mip->restart_bound = -1e75;
  return true;
}

// The starts of the run: the incumbent files, the generated priority order,
// the cutoff of a search taken up, the MIP starts and their rebuild, the
// trivial points, the start basis of the node LPs and the run's limits.
// false where the run ends.
bool RunFrame::process_starts(Environment *env, vrnlp *lp) {
  // Incumbents of the user's problem (MIP starts, the incumbent mapped
  // back) and of the searches below go to the incumbent files.
  mip_log_enable_files(mip->node_log);
  const int infeasible = mip_check_bound_infeasibility(env, lp, std::max(guard.mip.epint, 1e-10));
  if (infeasible == 9022) {
    lp->solnstat = MIPST_INFEASIBLE;
    mip->final_status = MIPST_INFEASIBLE;
    mip_set_best_bound(mip->best_bound, -1e75);
    return false;
  }
  st = check_integer_magnitudes(env, lp);
  if (st) return false;
  // Without the user's order, the order of VRN_PARAM_MIPORDTYPE steers the
  // run; it is not kept past it.
  if ((st = mip_build_generated_order(env, lp, &generated_order))) return false;
  h = mip->incumbent;
  mip_incumbent_refresh_params(env, h);
  set_objective_step(env, lp, h);
  const double limit = lp->data->objsen < 0 ? -M->cutlo : M->cutup;
  if (limit < 1e75) mip_incumbent_lower_limit(env, h, limit);
  // A search taken up under a cutoff that its incumbent does not beat
  // searches under that cutoff without it.
  if (resume_here) mip_incumbent_drop_cut_off(env, h);
  // The MIP starts give the first incumbents; the starts are then rebuilt
  // from the solutions.
  if (!resume_here && mip_problem_has_mip_starts(lp) &&
      (guard.lp.advind != 0 || mip_pool_filters_phase2_started(lp))) {
    const int ms = mip_process_mip_starts(env, lp, &own, 0, nullptr, 1, guard.mip.epint);
    if (ms < 0 || ms >= 1000) {
      st = ms;
      return false;
    }
    if ((st = mip_starts_from_solutions(env, lp))) return false;
    mip->starts_rebuilt = 1;
    if (ms && mip_polish_start_test(env, lp, ms)) {
      lp->solnstat = ms;
      if (mip_is_final_status(ms)) mip->final_status = ms;
      return false;
    }
  }
  // The trivial points before presolve; a stop status ends the run with it.
  st = resume_here ? 0 : heur_trivial_solutions(env, lp, &own);
  if (st > 100 && st < 200) st = mip_polish_start_test(env, lp, st);
  if (st > 100 && st < 200) {
    lp->solnstat = st;
    if (mip_is_final_status(st)) mip->final_status = st;
    st = 0;
    return false;
  }
  if (st) return false;
  // A nonconvex objective searched for its global optimum takes the road for
  // its product columns with presolve off too.
  presolve_road = !lp->presolve && !resume_here &&
                  (guard.lp.preind != 0 ? presolve_keeps_q(env, lp) : objective_linearized(env, lp) || repair_q);
  // Node LPs start from the basis the previous solve left.
  P->advind = 1;
  st = env_push_limits(env);
  frame = true;
  if (st) return false;
  return true;
}

// The presolve road and the quadratic objective the search takes.  false
// where the run ends.
bool RunFrame::run_presolve_road(Environment *env, vrnlp *lp) {
  // The presolve road: the search runs on the presolved problem and its
  // incumbent comes back through the postsolve step.
  if (presolve_road) {
    // The presolve messages follow the caller's presolve message switch.
    const int32_t display_field = M->aux_word;
    M->aux_word = guard.lp.presolve_outcome_messages;
    // Rows presolve does not see (lazy constraints): only reductions valid
    // for every row set; the parameters come back with the run's guard.
    pre_disable_reductions_for_lazy(env, lp, P->reduce, P->prelinear);
    int ps = 0;
    ProtectedList *keep = lazy_protected_columns(env, lp, &ps);
    if (ps) {
      st = ps;
      return false;
    }
    ProtectedList *user_list = lp->protected_cols;
    if (keep) lp->protected_cols = keep;
    int outcome = presolve_stop_outcome(pre_mip_presolve(env, lp, 0, nullptr));
    // A problem the presolve leaves as it is (no record kept) is searched
    // on an unreduced presolved copy, without messages, when its search
    // may restart: the root may then presolve again with what it fixed,
    // and the search restart into passes with the learned settings, as on
    // a problem the presolve reduced.
    if (!outcome && !lp->presolve && restarts_armed(guard, M, represolve_allowed(env, lp, guard))) {
      M->aux_word = 0;
      outcome = presolve_stop_outcome(pre_mip_presolve(env, lp, 2, nullptr));
    }
    lp->protected_cols = user_list;
    free_protected_list(env, &keep);
    M->aux_word = display_field;
    const int s = status_of_presolve_outcome(env, lp, outcome, mip_incumbent_exists(h, nullptr));
    if (s) {
      lp->solnstat = s;
      mip->counters[0] = mip->counters[4] = mip->counters[MIP_OTHER_ITERATIONS] = 0;
      mip->open_node_count = 0;
      mip_set_best_bound(mip->best_bound, -1e75);
      mip->summary.final_bound = -1e75;
      if (mip_is_final_status(s)) mip->final_status = s;
      return false;
    }
    if (outcome) {
      st = outcome;
      return false;
    }
  }
  // The quadratic objective the search takes: the presolved one (its
  // binary squares and products already linear), or the problem's own
  // when presolve changed nothing; convex, or repaired, or -5002.
  // A repair of Q is made on a presolved problem: where presolve left none,
  // the search takes an unreduced copy that carries the repaired objective,
  // and the user's problem keeps its own.
  if (presolve_road && lp_has_qp_data(lp)) {
    vrnlp *target = lp;
    if (lp->presolve) pre_get_presolved_problem(env, lp, &target);
    bool wanted = false;
    if (target && lp_has_qp_data(target)) st = check_objective_convexity(env, target, guard, target != lp, &wanted);
    if (!st && wanted) {
      // The copy is made without messages: nothing is reduced.
      const int32_t display_field = M->aux_word;
      M->aux_word = 0;
      st = presolve_stop_outcome(pre_mip_presolve(env, lp, 2, nullptr));
      M->aux_word = display_field;
      target = nullptr;
      if (!st && lp->presolve) pre_get_presolved_problem(env, lp, &target);
      if (!st && !target) st = VRNERR_PRESLV_NO_PROB;
      if (!st && lp_has_qp_data(target)) st = check_objective_convexity(env, target, guard);
    }
    if (st) {
      print_summary = false;
      pre_discard_presolve(env, lp);
      return false;
    }
  }
  return true;
}

// The search: on the presolved problem with its restart loop and the
// postsolve step, or on the problem itself.
void RunFrame::search_with_restarts(Environment *env, vrnlp *lp) {
  const SearchRegime regime = set_search_regime(env, lp);
  int status = 0;
  if (lp->presolve) {
    vrnlp *pp = nullptr;
    pre_get_presolved_problem(env, lp, &pp);
    status = MIPST_OPTIMAL;
    // Restarts: the root may ask to presolve again (the search then goes
    // on on the newest presolved problem, with its MIP object as the
    // repeated presolve left it).
    // A search kept from the last run (a limit stopped it) goes on in its
    // MIP object.
    int allowed = represolve_allowed(env, lp, guard) ? 1 : 0, reuse = has_suspended_search(pp) ? 1 : 0;
    CheckpointPlan plan;
    if (pp) plan = plan_checkpoints(env, pp, guard, allowed != 0);
    // A search taken up again: the call's limits count from the nodes and
    // iterations the run had then, in every pass of this call.
    // It also goes on with the restarts of its run (its MIP object counts
    // them): its next restart is the run's next one, and after two there
    // is none.  Its next checkpoint is the one it had reached (none after
    // the last restart its run allows), the step only where it had none.
    if (reuse) {
      const MipObject *kept = pp->mip->mip_object;
      plan.node_base = mip_run_node_count(kept);
      plan.iteration_base = mip_run_iteration_count(kept);
      plan.carried_bound = kept->restart_bound;
      plan.restarts = kept->summary.restart_count;
      if (plan.next > 0 && kept->summary.restart_node_limit != 0) plan.next = kept->summary.restart_node_limit;
      if (plan.restarts > 1) plan.next = -1;
    }
    mip->restart_bound = plan.carried_bound;
    // A run whose search may restart spends a quarter of the heuristics'
    // work before its first restart (the learned settings give the user's
    // value back after it).
    // A search taken up after a restart goes on with the settings its
    // passes learned; one taken up before any restart with its cut
    // switches.
    if (plan.next > 0 && plan.restarts == 0 &&
        (st = prm_set_double_if_default(env, PRM_HEURISTIC_WORK_FACTOR, &guard.mip.heuristic_work_factor, 0.25,
                                        nullptr)))
      return;
    if (reuse && (st = reapply_recorded_settings(env, guard, pp->mip->mip_object, plan.restarts == 0))) return;
    bool search_restarted = false, restarted = false;
    vrnlp *last_searched = nullptr;
    while (pp) {
      // Every pass starts from the user's simplex pricing rules: the rules
      // the node-LP configuration choice wrote in an earlier pass are its
      // own, and the search record of this pass reads a rule left at 0 as
      // one it may choose.
      env->lp_params->ppriind = guard.lp.ppriind;
      env->lp_params->dpriind = guard.lp.dpriind;
      st = solve_problem(env, pp, lp, &own, &search, &status, allowed, reuse, &plan);
      if (st || status != MIPST_RESTART) break;
      const int64_t open_carried = plan.carried_open;
      const int restarts_before = plan.restarts;
      plan_after_restart(&plan, pp->mip ? pp->mip->mip_object : nullptr);
      // The bound proven so far is also the user's problem's.
      mip->restart_bound = plan.carried_bound;
      const bool from_search = pp->mip && pp->mip->mip_object && pp->mip->mip_object->restart_reason > 0;
      if (from_search) search_restarted = true;
      restarted = true;
      // A restart of the search presolves again with the cuts kept; the
      // passes after it search harder.  The automatic mode asked for a
      // repeated presolve keeps the cuts too.
      if (plan.restarts > restarts_before || plan.represolve_mode <= 0) plan.represolve_mode = 3;
      if (plan.restarts > restarts_before &&
          (st = learn_after_restart(env, guard, plan.restarts, plan.pass2, pp->mip->mip_object, pp,
                                    &plan.represolve_mode)))
        break;
      const int cols = pp->data->ncols;
      vrnlp *searched = pp;
      last_searched = pp;
      st = repeat_presolve(env, lp, guard, search_restarted, plan.represolve_mode, &pp, &status);
      plan.root_cuts_off = plan.represolve_mode == 2;
      // A restart of the search whose repeated presolve reduced nothing
      // goes on with the tree the search left (kept at the restart): a new
      // root on the same problem would only repeat the work of the first.
      // A parallel search starts from a new root still (measured: its new
      // root closes sooner than the kept tree).
      // Its next checkpoint counts from the nodes it has processed; its own
      // open nodes are in its tree, so the open nodes carried are those the
      // node log still carried from an earlier pass.
      if (!st && pp == searched && has_suspended_search(pp) && pp->mip->mip_object->summary.worker_count <= 1) {
        MipObject *kept = pp->mip->mip_object;
        // The new checkpoint is also the horizon of the kept run record.
        mip_set_restart_node_limit(env, kept, plan.next > 0 ? kept->counters[0] + plan.next : -1);
        int64_t shown = 0;
        mip_log_get_carried(kept->node_log, &shown, nullptr);
        plan.carried_open = std::min(open_carried, shown);
      } else if (searched->mip && searched->mip->mip_object) {
        mip_free_suspended_search(env, searched->mip->mip_object);
      }
      if (st) break;
      // The newest presolved problem's quadratic objective is the search's.
      if (pp && lp_has_qp_data(pp) && (st = check_objective_convexity(env, pp, guard))) break;
      // The restart count counts the search's restarts, not the repeated
      // presolves the root asks for.
      if (from_search) ++mip->summary.restart_count;
      // The root of the next pass may ask to presolve again when the search
      // restarted (its root is a new one), or when this presolve halved the
      // columns.
      allowed = pp && (from_search || 2 * pp->data->ncols < cols) ? 1 : 0;
      reuse = 1;
    }
    restore_search_regime(env, regime);
    if (!st && status == MIPST_RESTART) status = MIPST_OPTIMAL;
    // After a restart the problem's holder keeps what earlier passes found:
    // a later pass that finds nothing better proves it optimal.
    if (!st && restarted && status == MIPST_INFEASIBLE && mip_incumbent_exists(h, nullptr))
      status = MIPST_OPTIMAL;
    // The problem whose counts the postsolve step copies: the newest
    // presolved one, or, when a limit stopped the repeated presolve before
    // it reduced anything (pp null), the one the last pass searched, which
    // the record still holds.
    vrnlp *searched =
        pp ? pp : lp->presolve && lp->presolve->reduced == last_searched ? last_searched : nullptr;
    // The cut counts of the search on the presolved problem are the run's.
    if (searched && searched->mip && searched->mip->mip_object && searched->mip->mip_object != mip)
      std::memcpy(mip->applied_cuts, searched->mip->mip_object->applied_cuts, sizeof mip->applied_cuts);
    // So are its node and iteration counts, the earlier passes' included
    // (the passes before it as it carried them); when the repeated presolve
    // settled the problem, those of the passes.
    if (searched && searched->mip && searched->mip->mip_object && searched->mip->mip_object != mip) {
      const RunSummary &last = searched->mip->mip_object->summary;
      mip->summary.carried_nodes = last.carried_nodes;
      mip->summary.carried_words[RUN_SUMMARY_CARRIED_ITERATIONS] = last.carried_words[RUN_SUMMARY_CARRIED_ITERATIONS];
    } else if (!pp && restarted) {
      mip->counters[0] = mip->counters[4] = mip->counters[MIP_OTHER_ITERATIONS] = 0;
      mip->summary.carried_nodes = plan.carried_nodes;
      mip->summary.carried_words[RUN_SUMMARY_CARRIED_ITERATIONS] = plan.carried_iterations;
    }
    // A failed search leaves its threads and their times to the summary too.
    if (st && pp && pp->mip && pp->mip->mip_object && pp->mip->mip_object != mip) {
      const RunSummary &searched = pp->mip->mip_object->summary;
      mip->summary.worker_count = searched.worker_count;
      mip->summary.sync_time = searched.sync_time;
      mip->summary.wait_time = searched.wait_time;
    }
    if (!st) {
      // The presolved incumbent goes back to the original problem.
      const int ps = !lp->presolve ? VRNERR_NO_PROBLEM : post_unpresolve_mip(env, lp);
      if (ps == VRNERR_PRESLV_INF) status = MIPST_INFEASIBLE;
      else if (ps) st = ps;
    }
    if (!mip_incumbent_exists(h, nullptr)) status = status_without_incumbent(status);
    if (!st && pp && lp->presolve)
      status = status_after_reductions(env, lp, lp->presolve->reduce, status, mip_incumbent_exists(h, nullptr));
    if (!st && !pp && status == MIPST_INFEASIBLE) mip_set_best_bound(mip->best_bound, -1e75);
    if (!st && pp) st = mip_pool_merge_search_solutions(env, lp, 0);
    // The presolved problem stays while it holds a search to take up.
    // The searches' run records stay on the presolved problem while it
    // lives; when it goes, the user's problem keeps them for the queries
    // after the run.
    if (st || !has_suspended_search(pp)) {
      if (pp && lp->presolve && pp == lp->presolve->reduced) mip_move_run_records(env, pp, lp);
      pre_discard_presolve(env, lp);
    }
    lp->solnstat = status;
  } else {
    // A search kept on the problem itself (no restarts without presolve)
    // goes on with its cut switches.
    if (has_suspended_search(lp)) st = reapply_recorded_settings(env, guard, lp->mip->mip_object, true);
    if (!st) st = solve_problem(env, lp, lp, &own, &search, &status);
    // The user's incumbent with its integer noise rounded away.
    if (!st && lp->mip && lp->mip->mip_object) st = mip_settle_incumbent(env, lp, lp->mip->mip_object->incumbent);
    restore_search_regime(env, regime);
  }
  if (!st && mip_is_final_status(status)) mip->final_status = status;
}

// After the run: the pool closing, the limits, order, ranges, bounds and
// parameters put back, the summary; the run's status.
int RunFrame::finish_run(Environment *env, vrnlp *lp, Stopwatch *caller_search) {
  if (lp->mip && lp->mip->mip_object)
    lp->solnstat = stop_status_for_incumbent(lp->solnstat, mip_problem_has_incumbent(lp) != 0);
  if (print_summary && display != 0 && !st && lp->mip && lp->mip->mip_object)
    mip_print_applied_cuts(env, lp->mip->mip_object);
  if (frame) env_pop_limits(env);
  if (generated_order && lp->mip) mip_free_order(env, &lp->mip->order);
  restore_ranges(env, lp, &flip);
  restore_bounds(env, lp, &swap);
  if (pool_open) {
    const int ps = pool_after_run(env, lp, pool_level, pool_adapted);
    if (!st) st = ps;
  }
  guard_restore(env, &guard);
  util_set_random_state(env, caller_random_state);
  if (print_summary && display >= 2 && !(caller_search && clk_is_stopwatch_valid(caller_search)))
    mip_print_run_summary(env, &own, &search,
                          lp->mip && lp->mip->mip_object ? lp->mip->mip_object->summary.worker_count : 0,
                          lp->mip && lp->mip->mip_object ? lp->mip->mip_object->summary.sync_time : 0.0,
                          lp->mip && lp->mip->mip_object ? lp->mip->mip_object->summary.wait_time : 0.0);
  if (caller_search && clk_is_stopwatch_valid(caller_search)) clk_add_stopwatch(env, caller_search, &search);
  return st;
}

}  // namespace

int mip_optimize(Environment *env, vrnlp *lp, Stopwatch *caller_total, Stopwatch *caller_search) {
  Stopwatch total, own, search;
  clk_init_stopwatch(&total);
  clk_start_stopwatch(env, &total);
  if (caller_total && clk_is_stopwatch_valid(caller_total)) clk_add_stopwatch(env, &total, caller_total);
  clk_init_stopwatch(&own);
  clk_start_stopwatch(env, &own);
  clk_init_stopwatch(&search);
  if (!lp_is_valid(lp)) return VRNERR_NO_PROBLEM;
  // General constraints and semi-continuous columns: the search runs on a
  // copy in which they are rows, columns and binaries.
  if (gc_search_needs_reformulation(lp)) return gc_optimize_reformulated(env, lp, caller_total, caller_search);
  // A quadratic constraint the aggregation left with a sense other than '<='
  // and '>=' has no cone form: the search (presolve on or off) refuses it
  // rather than relax it as another one.
  if (lp_has_qconstr_sense_outside(lp, "LG", env_counter(env))) return VRNERR_QCP_SENSE;

  ParamGuard guard;
  guard_save(env, &guard);
  // With modeling assistance on, every node LP's basis is estimated, so that
  // the condition-number check after the solve sees them all; the guard puts
  // the setting back.
  if (chk_is_enabled(env)) env->mip_params->mipkappastats = 2;
  // The run draws from the generator as seeded, so that a solve repeats in
  // an environment that solved before; the caller's state comes back at exit.
  const uint64_t caller_random_state = util_get_random_state(env);
  util_reset_random(env);
  BoundSwap swap;
  RangeFlip flip;
  LpParams *P = env->lp_params;
  MipParams *M = env->mip_params;
  const int display = M->mipdisplay;
  int st = 0;
  bool frame = false;
  bool print_summary = true;
  bool pool_open = false;
  bool generated_order = false;
  int pool_level = 0, pool_adapted = 0;
  RunFrame f{guard, swap, flip, own, search, st, frame, print_summary, pool_open, generated_order,
             pool_level, pool_adapted, P, M, display, caller_random_state};
  // The stages in order; a stage that ends the run leaves out those after it.
  if (f.setup_run(env, lp) && f.process_starts(env, lp) && f.run_presolve_road(env, lp))
    f.search_with_restarts(env, lp);
  return f.finish_run(env, lp, caller_search);
}

