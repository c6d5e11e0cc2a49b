// strong: strong-branching trial solves and their entry points (see strong.h).
#include "mip/branch/strong.h"
#include "mip/structure/indicator_bounds.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "lpopt/lpopt.h"
#include "lu/lu.h"
#include "mip/branch/sos_branch.h"
#include "mip/branch/variable_select.h"
#include "mip/records/bound_changes.h"
#include "mip/node/fractional.h"
#include "mip/records/pseudocosts.h"
#include "mip/records/threads.h"
#include "mip/records/sos_pseudocosts.h"
#include "mip/node/worker_copy.h"
#include "problem/problem.h"
#include "qp/qp.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"
#include "virnolib.h"

namespace {

constexpr double kTrialInf = 1e75;

bool status_optimal(int s) { return s == VRN_STAT_OPTIMAL || s == VRN_STAT_OPTIMAL_INFEAS; }

// The binary column of an indicator: a column with a non-empty range in the
// set's index by indicator column.
bool indicator_binary(const IndicatorSet *set, int j) {
  return set && set->by_indicator_start && set->by_indicator_start[j] != set->by_indicator_start[j + 1];
}

double column_scale(const vrnlp *lp, int j) {
  const double *s = lp->data->colscale_applied;
  return s ? s[j] : 1.0;
}

// The parameters of the LP block that the trials change.
// Presolve is among them: a trial starts from the node's own basis and
// factor, which a presolved solve would set aside.  So is the scaling, which
// the solves keep as the node was solved in (keep_found_scaling).  The
// Markowitz tolerance is the value the dual simplex of every solve of the call
// reads.
struct TrialParams {
  int32_t advind, dpriind, reinv, h1017, preind, scaind;
  int64_t itlim;
  double objllim, objulim, epmrk;

  explicit TrialParams(const LpParams *P)
      : advind(P->advind), dpriind(P->dpriind), reinv(P->reinv), h1017(P->pi_dense_recompute), preind(P->preind),
        scaind(P->scaind), itlim(P->itlim), objllim(P->objllim), objulim(P->objulim), epmrk(P->epmrk) {}
  void restore(LpParams *P) const {
    P->epmrk = epmrk;
    P->preind = preind;
    P->scaind = scaind;
    P->advind = advind;
    P->dpriind = dpriind;
    P->reinv = reinv;
    P->pi_dense_recompute = h1017;
    P->itlim = itlim;
    P->objllim = objllim;
    P->objulim = objulim;
  }
};

// The solves of a strong-branching call keep the scaling the problem is in.
// The node's basis, factor, solution and norms are in the units of that
// scaling; a solve asked for another one (the problem left unscaled by the
// unscaled re-solve of a solve that ended optimal with infeasibilities, the
// parameter asking for scaling) would rescale the matrix, bounds and right-hand
// sides in place, and every later trial would copy the node's factor onto a
// basis matrix it no longer factors, and the call would leave it so.  A
// problem without a simplex solution (nothing to keep yet) and one found to
// need no scaling (mode -2) solve with the parameter's scaling.
void keep_found_scaling(LpParams *P, const vrnlp *lp) {
  const int mode = lp->data->scalemode;
  if (mode >= -1 && lp_has_lp_simplex_solution(lp)) P->scaind = mode;
}

// The one guard of a trial call.  While attached it holds the problem's own
// records (solution record, factor, basis header, row copy, start record with
// the pricing norms, simplex states); the problem works on records of its own,
// which every trial refills from the held ones.  The destructor frees the
// working records, puts the held ones back with the problem's status and
// restores the parameters, whatever path the call leaves by.
class TrialGuard {
 public:
  TrialGuard(Environment *env, vrnlp *lp) : env_(env), lp_(lp), params_(env->lp_params) {}
  TrialGuard(const TrialGuard &) = delete;
  TrialGuard &operator=(const TrialGuard &) = delete;
  ~TrialGuard() {
    release();
    params_.restore(env_->lp_params);
  }

  // Takes the problem's records aside; the problem gets a fresh dual solution
  // record.  0 or 1001.
  int detach() {
    vrnlp *lp = lp_;
    solnstat_ = lp->solnstat;
    si_ = lp->solinfo;
    factor_ = lp->factor;
    header_ = lp->basis_header;
    row_copy_ = lp->row_copy;
    start_ = lp->start;
    dual_ = lp->dual_state;
    primal_ = lp->primal_state;
    lp->solinfo = nullptr;
    lp->factor = nullptr;
    lp->basis_header = nullptr;
    lp->row_copy = nullptr;
    lp->start = nullptr;
    lp->dual_state = nullptr;
    lp->primal_state = nullptr;
    attached_ = true;
    // The held row copy serves as the snapshot the trials start from when it
    // describes the held basis in the incremental layout (nonbasic columns
    // only, no blocks): every trial then copies it instead of rebuilding it.
    const NonbasicRowCopy *rc = row_copy_;
    copy_rows_ = rc && rc->valid && rc->block_count == 0 && !rc->block_starts && !rc->unit_rows &&
                 rc->row_count == lp->data->nrows && header_ && header_->scan_valid;
    const StartRecord *s = start_;
    if (s && s->ndnorm > 0 && s->dnorm && s->dnorm_head) {
      norm_count_ = s->ndnorm;
      norms_ = mem_alloc_n<double>(env_, norm_count_);
      heads_ = mem_alloc_n<int>(env_, norm_count_);
      if (!norms_ || !heads_) return VRNERR_NO_MEMORY;
      std::memcpy(norms_, s->dnorm, sizeof(double) * static_cast<size_t>(norm_count_));
      std::memcpy(heads_, s->dnorm_head, sizeof(int) * static_cast<size_t>(norm_count_));
    }
    return lp_init_solution_info(env_, lp, 2);
  }

  // The working records before a trial: the held solution record's contents,
  // a copy of the held factor, the held dual norms and the held row copy.
  // 0 or a copy's status.
  int restore_trial_state() {
    vrnlp *lp = lp_;
    WorkCounter *wc = env_counter(env_);
    SolutionInfo *w = lp->solinfo;
    if (!w) {
      int st = lp_init_solution_info(env_, lp, 2);
      if (st) return st;
      w = lp->solinfo;
    }
    const SolutionInfo *s = si_;
    const ProblemData *d = lp->data;
    const size_t m = static_cast<size_t>(d->nrows);
    const size_t ext = static_cast<size_t>(d->colspace) + 3 * m;
    w->bounds_modified = s->bounds_modified;
    w->available = s->available;
    w->status_word = s->status_word;
    w->method = s->method;
    w->pfeas = s->pfeas;
    w->dfeas = s->dfeas;
    w->itcnt = 0;
    w->degenerate_cnt = w->phase1_cnt = w->sift_itcnt = w->sift_phase1_cnt = 0;
    w->cross_ppush = w->cross_pexch = w->cross_dpush = w->cross_dexch = 0;
    w->diverging_index = s->diverging_index;
    w->objval = s->objval;
    w->max_pinfeas_scaled = s->max_pinfeas_scaled;
    w->max_pinfeas = s->max_pinfeas;
    w->max_dinfeas_scaled = s->max_dinfeas_scaled;
    w->max_dinfeas = s->max_dinfeas;
    spx_superbasic_clear(&w->primal_superbasics, wc);
    spx_superbasic_clear(&w->dual_superbasics, wc);
    auto copy = [](auto *dst, const auto *src, size_t count) {
      if (dst && src && count > 0) std::memcpy(dst, src, sizeof(*src) * count);
    };
    copy(w->head, s->head, m);
    copy(w->xbasic, s->xbasic, m);
    copy(w->work_a, s->work_a, m);
    copy(w->work_b, s->work_b, m);
    copy(w->work_c, s->work_c, m);
    copy(w->pi, s->pi, m);
    copy(w->cstat, s->cstat, ext);
    copy(w->dj, s->dj, ext);
    clk_charge(wc, 4 * ext + 6 * m);
    lp->solnstat = solnstat_;
    int st = lu_copy_factor_of_variant(env_, lp, factor_);
    if (st) {
      lp_invalidate(env_, lp, LPCHG_STRONG_BRANCH, wc);
      return st;
    }
    if ((st = restore_row_copy())) return st;
    if (lp->start) lp_free_start_record(env_, lp);
    if (norm_count_ > 0 && (st = lp_copy_dual_norms(env_, lp, norms_, heads_, norm_count_))) return st;
    return 0;
  }

  // The working row copy for a trial: the held copy's rows copied into it
  // (the working copy is made with the held one's shape when it has another),
  // or, when the held copy cannot serve, marked stale for the simplex to
  // rebuild.  0 or 1001.
  int restore_row_copy() {
    vrnlp *lp = lp_;
    if (!copy_rows_) {
      if (lp->row_copy) lp->row_copy->valid = 0;
      return 0;
    }
    const NonbasicRowCopy *h = row_copy_;
    NonbasicRowCopy *w = lp->row_copy;
    if (w && (w->entry_capacity < h->entry_capacity || w->row_count != h->row_count || w->block_count != 0 ||
              w->block_starts || w->unit_rows))
      spx_free_row_copy(env_, lp);
    if (!lp->row_copy) {
      int st = 0;
      lp->row_copy = spx_create_row_copy(env_, h->row_count, h->entry_capacity, &st);
      if (!lp->row_copy) return st ? st : VRNERR_NO_MEMORY;
    }
    w = lp->row_copy;
    const int m = h->row_count;
    int64_t entries = 0;
    for (int i = 0; i < m; ++i) {
      const int64_t b = h->row_begin[i], e = h->row_end[i];
      w->row_begin[i] = b;
      w->row_end[i] = e;
      if (e > b) {
        std::memcpy(w->entry_column + b, h->entry_column + b, sizeof(int32_t) * static_cast<size_t>(e - b));
        std::memcpy(w->entry_value + b, h->entry_value + b, sizeof(double) * static_cast<size_t>(e - b));
        entries += e - b;
      }
    }
    w->valid = 1;
    clk_charge(env_counter(env_), 2 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(entries));
    return 0;
  }

  // The held records' basic position of each column (-1 nonbasic).
  const SolutionInfo *held_solution() const { return si_; }
  int held_status() const { return solnstat_; }

 private:
  void release() {
    vrnlp *lp = lp_;
    if (attached_) {
      if (lp->dual_state) opt_free_dual_state(env_, lp);
      lp_invalidate(env_, lp, LPCHG_STRONG_BRANCH, env_counter(env_));
      if (lp->solinfo) lp_free_solution_info(env_, lp);
      if (lp->factor) lu_free_factor_of_variant(env_, lp);
      if (lp->basis_header) lp_free_basis_header(env_, lp);
      if (lp->start) lp_free_start_record(env_, lp);
      lp->solinfo = si_;
      lp->factor = factor_;
      lp->basis_header = header_;
      lp->row_copy = row_copy_;
      lp->start = start_;
      lp->dual_state = dual_;
      lp->primal_state = primal_;
      lp->solnstat = solnstat_;
      attached_ = false;
    }
    mem_free(env_->allocator, &norms_);
    mem_free(env_->allocator, &heads_);
  }

  Environment *env_;
  vrnlp *lp_;
  TrialParams params_;
  bool attached_ = false;
  int solnstat_ = 0;
  SolutionInfo *si_ = nullptr;
  LuFactor *factor_ = nullptr;
  BasisHeader *header_ = nullptr;
  NonbasicRowCopy *row_copy_ = nullptr;
  StartRecord *start_ = nullptr;
  DualState *dual_ = nullptr;
  PrimalState *primal_ = nullptr;
  double *norms_ = nullptr;
  int *heads_ = nullptr;
  int norm_count_ = 0;
  bool copy_rows_ = false;
};

std::atomic<TrialSolveHook> g_trial_solve_hook{nullptr};

// One dual simplex run from the working records.
int run_dual(Environment *env, vrnlp *lp, int64_t *iterations) {
  const int st = opt_dual_internal(env, lp, nullptr);
  if (lp->solinfo && iterations) *iterations += lp->solinfo->itcnt;
  return st;
}

// The per-call state of the trials.
struct Trials {
  Environment *env;
  vrnlp *lp;
  const SosSetStore *sos;
  const IndicatorSet *indicators;  // null, or a set indexed by indicator column
  const char *ctype;
  double tolerance;
  double sigma;
  double z0;
  double limit;          // objective limit L
  int no_cutoff;
  int64_t *iterations;
  int32_t *position;     // [ncols] basic position of each column, -1 nonbasic
  double *x;             // [ncols] unscaled values of a trial's solution
  double *down_threshold, *up_threshold;  // [n1] implied-result thresholds
  BoundChangeList *changes;
  double *saved_lower, *saved_upper;      // [changes capacity]
  int32_t *column_flags;  // [ncols] zeroed work flags of the indicator extension
  double skip_score;     // B of the skip rule
};

// The value and fractional count of a solved trial; stop statuses come back.
int solve_side(Trials &T, TrialGuard &guard, bool status_wanted, double *value, int *count) {
  Environment *env = T.env;
  vrnlp *lp = T.lp;
  LpParams *P = env->lp_params;
  *count = BRN_TRIAL_OTHER;
  const double llim = P->objllim, ulim = P->objulim;
  if (T.no_cutoff) {
    P->objllim = -kTrialInf;
    P->objulim = kTrialInf;
  }
  int restore = 0;
  TrialSolveHook hook = g_trial_solve_hook.load(std::memory_order_acquire);
  if (hook) hook(env, lp);
  int st = brn_trial_status(run_dual(env, lp, T.iterations), env, lp, &restore);
  P->objllim = llim;
  P->objulim = ulim;
  if (st) return st;
  const int first_status = lp->solnstat;
  if (!lp_is_dual_feasible(lp) && first_status != VRN_STAT_INFEASIBLE) {
    // A run that stopped before reaching a dual-feasible basis: once more
    // until the first dual-feasible basis (the inverted limits end it there).
    P->objllim = kTrialInf;
    P->objulim = -kTrialInf;
    if (hook) hook(env, lp);
    st = brn_trial_status(run_dual(env, lp, T.iterations), env, lp, &restore);
    P->objllim = llim;
    P->objulim = ulim;
    if (st) return st;
  }
  const int ls = lp->solnstat;
  double z = lp->solinfo ? lp->solinfo->objval : T.z0;
  if (ls == VRN_STAT_INFEASIBLE) {
    z = T.sigma * kTrialInf;
  } else if (first_status == VRN_STAT_ABORT_OBJ_LIM && ls == first_status) {
    z = T.limit;
  } else if (ls == VRN_STAT_OPTIMAL && status_wanted) {
    int k = 0;
    double sum = 0;
    // Without column types no column is integer.
    if (T.ctype && (st = mip_find_fractional_vars(env, lp, T.ctype, 0, &k, &sum, T.tolerance, nullptr, nullptr)))
      return st;
    if (k == 0 && T.sos && T.sos->count > 0) {
      const int n = lp->data->ncols;
      if ((st = lp_read_lp_solution(env, lp, nullptr, nullptr, T.x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1)))
        return st;
      double ssum = 0;
      brn_sos_infeasibility(lp, T.sos, T.x, 1, &k, &ssum, T.tolerance, env_counter(env));
    }
    // An integral trial solution still counts the indicators it breaks.
    if (k == 0 && T.indicators && T.indicators->count > 0) {
      const int n = lp->data->ncols;
      if ((st = lp_read_lp_solution(env, lp, nullptr, nullptr, T.x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1)) ||
          (st = mip_count_violated_indicators(env, lp, T.indicators, T.x, &k)))
        return st;
    }
    *count = k;
  }
  if (ls != VRN_STAT_INFEASIBLE && !lp_is_dual_feasible(lp)) z = T.z0;
  // A trial that solved: its change stays below the mark of an infeasible side.
  if (ls != VRN_STAT_INFEASIBLE && T.sigma * (z - T.z0) > kLargestFiniteDegradation)
    z = T.z0 + T.sigma * kLargestFiniteDegradation;
  *value = z;
  (void)guard;
  return 0;
}

// Implied results of an optimal column trial (its solution read into T.x):
// later entries whose branch the solution already satisfies.
void implied_results(Trials &T, int from, int n1, const int *columns, double z, int count, double *down, double *up,
                     int *down_status, int *up_status) {
  const double epopt = T.env->lp_params->epopt;
  const bool settle = T.sigma * (z - T.z0) <= epopt;
  for (int i = from; i < n1; ++i) {
    const double v = T.x[columns[i]];
    if (down_status[i] == -1 && v <= T.down_threshold[i]) {
      down[i] = T.sigma * std::min(T.sigma * z, T.sigma * down[i]);
      if (settle) {
        down[i] = T.z0;
        down_status[i] = count;
      }
    }
    if (up_status[i] == -1 && v >= T.up_threshold[i]) {
      up[i] = T.sigma * std::min(T.sigma * z, T.sigma * up[i]);
      if (settle) {
        up[i] = T.z0;
        up_status[i] = count;
      }
    }
  }
  for (int i = from; i < n1; ++i) {
    if (down_status[i] < 0 || up_status[i] < 0) continue;
    if (T.sigma * down[i] >= kTrialInf || T.sigma * up[i] >= kTrialInf) continue;
    T.skip_score = std::max(T.skip_score, brn_score_product(T.sigma * (down[i] - T.z0), T.sigma * (up[i] - T.z0)));
  }
  clk_charge(env_counter(T.env), 3 * static_cast<uint64_t>(n1 - from));
}

// The bound changes of a list applied to the problem's bounds (scaled), with
// the old bounds saved; 1 when some column's bounds cross.
bool apply_list(vrnlp *lp, const BoundChangeList *list, double *saved_lower, double *saved_upper) {
  ProblemData *d = lp->data;
  int32_t *col = nullptr;
  char *sense = nullptr;
  double *val = nullptr;
  mip_bdchg_arrays(list, &col, &sense, &val);
  bool crossed = false;
  const int k = mip_bdchg_count(list);
  for (int e = 0; e < k; ++e) {
    const int j = col[e];
    saved_lower[e] = d->lb[j];
    saved_upper[e] = d->ub[j];
    const double v = val[e] * column_scale(lp, j);
    if (sense[e] == 'L' || sense[e] == 'B') d->lb[j] = std::max(d->lb[j], v);
    if (sense[e] == 'U' || sense[e] == 'B') d->ub[j] = std::min(d->ub[j], v);
    if (d->lb[j] > d->ub[j] + 1e-10) crossed = true;
  }
  return crossed;
}

void undo_list(vrnlp *lp, const BoundChangeList *list, const double *saved_lower, const double *saved_upper) {
  ProblemData *d = lp->data;
  int32_t *col = nullptr;
  char *sense = nullptr;
  double *val = nullptr;
  mip_bdchg_arrays(list, &col, &sense, &val);
  for (int e = mip_bdchg_count(list) - 1; e >= 0; --e) {
    d->lb[col[e]] = saved_lower[e];
    d->ub[col[e]] = saved_upper[e];
  }
}

// Bounds set in place: the working bound scan (fixed and free columns, the
// fixed columns' saved bounds) is stale and is made again by the next run.
void bounds_changed(vrnlp *lp) {
  if (BasisHeader *bh = lp->basis_header) {
    bh->scan_valid = 0;
    bh->mark = 0;
  }
}

// The basic bounds by position follow the bounds of a basic column.
void sync_basic_bounds(vrnlp *lp, const int32_t *position, int j) {
  bounds_changed(lp);
  SolutionInfo *w = lp->solinfo;
  const int p = position[j];
  if (p < 0 || !w || !w->work_b || !w->work_c || w->head[p] != j) return;
  w->work_b[p] = lp->data->lb[j];
  w->work_c[p] = lp->data->ub[j];
}

// A list applied to the trial's bounds (old bounds saved), the basic bounds
// by position following each listed column.
void apply_list_to_trial(vrnlp *lp, const BoundChangeList *list, double *saved_lower, double *saved_upper,
                         const int32_t *position) {
  apply_list(lp, list, saved_lower, saved_upper);
  int32_t *col = nullptr;
  char *sense = nullptr;
  double *val = nullptr;
  mip_bdchg_arrays(list, &col, &sense, &val);
  for (int e = 0; e < mip_bdchg_count(list); ++e) sync_basic_bounds(lp, position, col[e]);
}

}  // namespace

void brn_set_trial_solve_hook(TrialSolveHook hook) { g_trial_solve_hook.store(hook, std::memory_order_release); }

int brn_trial_status(int solver_status, Environment *env, vrnlp *lp, int *restore) {
  int st = solver_status;
  if (!st && lp->solnstat == VRN_STAT_ABORT_USER) st = VRNERR_ABORT_STRONGBRANCH;
  if (!st) {
    const int t = env_check_termination(env);
    if (t == VRN_STAT_ABORT_TIME_LIM) st = VRNERR_TILIM_STRONGBRANCH;
    else if (t == VRN_STAT_ABORT_DETTIME_LIM) st = VRNERR_DETTILIM_STRONGBRANCH;
    else if (t == VRN_STAT_ABORT_USER) st = VRNERR_ABORT_STRONGBRANCH;
    else st = t;
  }
  if (st && restore) *restore = 1;
  return st;
}

namespace {

// The locals of brn_strong_branch_trials that its initial results share (by
// reference).
struct InitialResultsFrame {
  Environment *&env;
  vrnlp *&lp;
  const SosSetStore *&sos;
  const int *&columns;
  int &n1;
  double *&down;
  double *&up;
  const int *&sets;
  int &n2;
  double *&left;
  double *&right;
  WorkCounter *&wc;
  const bool &col_status;
  const int &n;
  LpParams *&P;
  Trials &T;
  int &st;
  const double &z0;
  double *&x;
  template <class Release>
  int strong_initial_results(const Release &release);
};

// The initial results of brn_strong_branch_trials (the node's objective on
// every side) and, with column statuses, the thresholds of the implied
// results from the node solution; indicator columns and members of the
// listed SOS sets never get implied results.  0, or a status after release.
template <class Release>
int InitialResultsFrame::strong_initial_results(const Release &release) {
  // Initial results; the implied-result thresholds from the node solution.
  for (int i = 0; i < n2; ++i) left[i] = right[i] = z0;
  for (int i = 0; i < n1; ++i) down[i] = up[i] = z0;
  if (n1 > 0 && (st = lp_read_lp_solution(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1))) {
    release();
    return st;
  }
  if (col_status) {
    const double eps = P->eprhs;
    for (int i = 0; i < n1; ++i) {
      const int j = columns[i];
      const bool never = j < 0 || j >= n;
      const double f = never ? 0 : std::floor(x[j]);
      T.down_threshold[i] = never ? -1e20 : f + eps;
      T.up_threshold[i] = never ? 1e20 : f + 1 - eps;
      down[i] = up[i] = T.sigma * kTrialInf;
    }
    // Indicator columns and members of the listed SOS sets never get implied
    // results.
    for (int i = 0; i < n1; ++i)
      if (columns[i] >= 0 && columns[i] < n && indicator_binary(T.indicators, columns[i])) {
        T.down_threshold[i] = -1e20;
        T.up_threshold[i] = 1e20;
      }
    for (int b = 0; sos && b < n2; ++b) {
      const int s = sets[b];
      if (s < 0 || s >= sos->count) continue;
      for (int64_t q = sos->begins[s]; q < sos->begins[s + 1]; ++q)
        for (int i = 0; i < n1; ++i)
          if (columns[i] == sos->members[q]) {
            T.down_threshold[i] = -1e20;
            T.up_threshold[i] = 1e20;
          }
    }
    clk_charge(wc, 4 * static_cast<uint64_t>(n1));
  }
  return 0;
}

}  // namespace

int brn_strong_branch_trials(Environment *env, vrnlp *lp, const SosSetStore *sos, const IndicatorSet *indicators,
                             const char *ctype, const int *columns, double tolerance, int n1, double *down,
                             double *up, int *down_status, int *up_status, const char *side_codes, const int *sets,
                             const int64_t *splits, int n2, double *left, double *right, int *left_status,
                             int *right_status, int64_t iteration_limit, int look_ahead, int no_cutoff,
                             int64_t *iterations) {
  WorkCounter *wc = env_counter(env);
  const bool col_status = down_status && up_status;
  const bool sos_status = left_status && right_status;
  for (int i = 0; col_status && i < n1; ++i) down_status[i] = up_status[i] = -1;
  for (int i = 0; sos_status && i < n2; ++i) left_status[i] = right_status[i] = -1;
  if (!status_optimal(lp->solnstat)) return VRNERR_NEED_OPT_SOLN;
  ProblemData *d = lp->data;
  const int n = d->ncols;
  LpParams *P = env->lp_params;
  TrialGuard guard(env, lp);

  // Dual pricing, refactorization interval and the re-solve.
  const bool have_norms = lp->start && lp->start->ndnorm > 0;
  if (have_norms) {
    if (P->dpriind != 2 && P->dpriind != 3 && P->dpriind != 4) P->dpriind = 4;
  } else {
    P->dpriind = 5;
  }
  int interval = 0;
  lp_get_refactor_interval(env, &interval, nullptr);
  if (interval < iteration_limit && iteration_limit <= 200) P->reinv = static_cast<int32_t>(iteration_limit + 1);
  P->advind = 1;
  P->preind = 0;
  keep_found_scaling(P, lp);
  P->pi_dense_recompute = 0;
  Trials T{};
  T.env = env;
  T.lp = lp;
  T.sos = sos;
  // Indicators take part through their index by indicator column only.
  T.indicators = indicators && indicators->count > 0 && indicators->by_indicator_start ? indicators : nullptr;
  T.ctype = ctype;
  T.tolerance = tolerance;
  T.sigma = d->objsen < 0 ? -1.0 : 1.0;
  // The Markowitz tolerance of the call's solves: 0.9 under numerical
  // emphasis when the user left the default 0.01.
  if (P->numericalemphasis && P->epmrk == 0.01) P->epmrk = 0.9;
  T.no_cutoff = no_cutoff;
  T.iterations = iterations;
  T.skip_score = -kTrialInf;
  int restore = 0;
  int st = brn_trial_status(run_dual(env, lp, iterations), env, lp, &restore);
  if (st) return st;
  if (!status_optimal(lp->solnstat) || !lp->solinfo) return VRNERR_NEED_OPT_SOLN;
  if (lp->solinfo->primal_superbasics.count > 0 || lp->solinfo->dual_superbasics.count > 0)
    return VRNERR_NO_BASIC_SOLN;
  const double z0 = lp->solinfo->objval;
  T.z0 = z0;

  // Work arrays: positions, a solution, the implied thresholds, the SOS list.
  const int space = std::max(n, 1);
  int32_t *position = mem_alloc_n<int32_t>(env, space);
  double *x = mem_alloc_n<double>(env, space);
  double *thresholds = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(std::max(n1, 1)));
  int max_set = 0;
  for (int b = 0; sos && b < n2; ++b) {
    const int s = sets[b];
    if (s >= 0 && s < sos->count) max_set = std::max<int>(max_set, static_cast<int>(sos->begins[s + 1] - sos->begins[s]));
  }
  // The list holds an SOS side's changes, or the bounds a branch on an
  // indicator column implies (at most one 'L' and one 'U' entry per
  // constrained column).
  const int64_t implied_space = T.indicators && n1 > 0 ? 2 * static_cast<int64_t>(T.indicators->count) + 2 : 0;
  const int saved_space = static_cast<int>(std::min<int64_t>(std::max<int64_t>(2 * max_set + 2, implied_space), 2147483647));
  BoundChangeList *changes = n2 > 0 || implied_space > 0 ? mip_bdchg_create(env, &st) : nullptr;
  if (!st && changes) st = mip_bdchg_reserve(env, changes, saved_space);
  double *saved = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(saved_space));
  int32_t *column_flags =
      implied_space > 0 ? static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(space), 4)) : nullptr;
  auto release = [&]() {
    mem_free(env->allocator, &position);
    mem_free(env->allocator, &x);
    mem_free(env->allocator, &thresholds);
    mem_free(env->allocator, &saved);
    mem_free(env->allocator, &column_flags);
    mip_bdchg_free(env, &changes);
  };
  if (st || !position || !x || !thresholds || !saved || (implied_space > 0 && !column_flags)) {
    release();
    return st ? st : VRNERR_NO_MEMORY;
  }
  T.position = position;
  T.x = x;
  T.down_threshold = thresholds;
  T.up_threshold = thresholds + std::max(n1, 1);
  T.changes = changes;
  T.saved_lower = saved;
  T.saved_upper = saved + saved_space;
  T.column_flags = column_flags;

  InitialResultsFrame ir{env, lp, sos, columns, n1, down, up, sets, n2, left, right, wc, col_status, n, P, T, st, z0,
                         x};
  if (int rs = ir.strong_initial_results(release)) return rs;

  // The objective limit L.
  double scale = 1;
  while (scale < std::fabs(z0)) scale *= 10;
  double L = T.sigma * 1e5 * scale;
  if (T.sigma > 0 && L > P->objulim) L = P->objulim + std::fabs(P->objulim) * 1e-10;
  if (T.sigma < 0 && P->objllim > L) L = P->objllim - std::fabs(P->objllim) * 1e-10;
  T.limit = L;
  P->itlim = iteration_limit;
  P->pi_dense_recompute = 3;

  // The held records go aside; basic positions from their basis head.
  if ((st = guard.detach())) {
    release();
    return st;
  }
  const SolutionInfo *held = guard.held_solution();
  for (int j = 0; j < n; ++j) position[j] = -1;
  for (int p = 0; p < d->nrows; ++p)
    if (held->head[p] >= 0 && held->head[p] < n) position[held->head[p]] = p;
  clk_charge(wc, static_cast<uint64_t>(n + d->nrows));

  double best_score = -kTrialInf;
  int best_index = -1;
  const int total = n1 + n2;
  bool stop = false;
  auto reached_limit = [&](double v) { return T.sigma > 0 ? v >= L : L >= v; };
  // The stopping rules after both sides of branch `index` are known.
  auto after_branch = [&](int index, double a, double b) {
    if (look_ahead < total) {
      if (reached_limit(a) || reached_limit(b)) {
        best_index = index;
      } else {
        const double s = brn_score_product(T.sigma * (a - z0), T.sigma * (b - z0));
        if (s > best_score + 1e-10) {
          best_score = s;
          best_index = index;
        }
      }
      if (best_index >= 0 && index >= best_index + static_cast<int64_t>(look_ahead)) stop = true;
    }
    if (reached_limit(a) && reached_limit(b)) stop = true;
  };

  // One column side: dir 0 down, 1 up.
  auto column_side = [&](int i, int dir) -> int {
    const int j = columns[i];
    if (j < 0 || j >= n) {
      msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_COL_INDEX_RANGE),
                 static_cast<long long>(j));
      return -VRNERR_COL_INDEX_RANGE;
    }
    const double lo = d->lb[j], hi = d->ub[j];
    // The binary column of an indicator is branched on even when nonbasic:
    // its two values switch indicators on and off.
    const bool indicator = indicator_binary(T.indicators, j) && hi - lo >= 1e-10;
    if (position[j] < 0 && !indicator) {
      down[i] = up[i] = -T.sigma * 1e20;
      if (col_status) down_status[i] = up_status[i] = BRN_TRIAL_OTHER;
      return 0;
    }
    double nlo = lo, nhi = hi;
    if (indicator) {
      if (dir == 0) nhi = std::max(0.0, lo);
      else nlo = std::min(1.0, hi);
    } else {
      const double s = column_scale(lp, j);
      const double xv = held->xbasic[position[j]];
      if (dir == 0) nhi = std::max(s * std::floor(xv / s), lo);
      else nlo = std::min(s * (std::floor(xv / s) + 1), hi);
    }
    double value = 0;
    int count = BRN_TRIAL_OTHER;
    // The bounds the branch implies through the indicators of the column:
    // crossing ones make the side infeasible without a solve, the others are
    // part of the trial.
    bool implied = false;
    if (indicator) {
      mip_bdchg_clear(changes);
      const int32_t col = j;
      const char sense = dir == 0 ? 'U' : 'L';
      const double v = dir == 0 ? 0.0 : 1.0;
      mip_extend_bound_changes_by_indicators(lp, T.indicators, 1, &col, &sense, &v, T.column_flags, changes, wc);
      implied = mip_bdchg_count(changes) > 0;
      if (implied) {
        d->lb[j] = nlo;
        d->ub[j] = nhi;
        const bool crossed = apply_list(lp, changes, T.saved_lower, T.saved_upper);
        undo_list(lp, changes, T.saved_lower, T.saved_upper);
        d->lb[j] = lo;
        d->ub[j] = hi;
        if (crossed) {
          (dir == 0 ? down : up)[i] = T.sigma * kTrialInf;
          if (col_status) (dir == 0 ? down_status : up_status)[i] = BRN_TRIAL_OTHER;
          return 0;
        }
      }
    }
    int r = guard.restore_trial_state();
    if (r) return r;
    d->lb[j] = nlo;
    d->ub[j] = nhi;
    sync_basic_bounds(lp, position, j);
    if (implied) apply_list_to_trial(lp, changes, T.saved_lower, T.saved_upper, position);
    r = solve_side(T, guard, col_status, &value, &count);
    const bool optimal_trial = !r && lp->solnstat == VRN_STAT_OPTIMAL && col_status;
    if (optimal_trial)
      r = lp_read_lp_solution(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1);
    if (implied) undo_list(lp, changes, T.saved_lower, T.saved_upper);
    d->lb[j] = lo;
    d->ub[j] = hi;
    bounds_changed(lp);
    if (r) return r;
    (dir == 0 ? down : up)[i] = value;
    if (col_status) (dir == 0 ? down_status : up_status)[i] = count;
    if (optimal_trial) implied_results(T, i, n1, columns, value, count, down, up, down_status, up_status);
    return 0;
  };

  // One SOS side: kind 'L' or 'R'.
  auto sos_side = [&](int b, char kind) -> int {
    mip_bdchg_clear(changes);
    int r = brn_sos_child_bound_changes(env, lp, sos, nullptr, sets[b], static_cast<int>(splits[b]), kind, changes);
    if (r) return r;
    double value = 0;
    int count = BRN_TRIAL_OTHER;
    const bool crossed = apply_list(lp, changes, T.saved_lower, T.saved_upper);
    undo_list(lp, changes, T.saved_lower, T.saved_upper);
    if (crossed) {
      value = T.sigma * kTrialInf;
    } else {
      if ((r = guard.restore_trial_state())) return r;
      apply_list_to_trial(lp, changes, T.saved_lower, T.saved_upper, position);
      r = solve_side(T, guard, sos_status, &value, &count);
      undo_list(lp, changes, T.saved_lower, T.saved_upper);
      bounds_changed(lp);
      if (r) return r;
    }
    (kind == 'L' ? left : right)[b] = value;
    if (sos_status) (kind == 'L' ? left_status : right_status)[b] = count;
    return 0;
  };

  if (!col_status) {
    for (int i = 0; i < n1 && !st && !stop; ++i) {
      st = column_side(i, 0);
      const int j = columns[i];
      if (!st && (position[j] >= 0 || (indicator_binary(T.indicators, j) && d->ub[j] - d->lb[j] >= 1e-10)))
        st = column_side(i, 1);
      if (!st) after_branch(i, down[i], up[i]);
    }
  } else {
    int cur = 0;
    while (!st && !stop) {
      int e = -1;
      for (int i = cur; i < n1 && e < 0; ++i) {
        if (down_status[i] != -1 && up_status[i] != -1) continue;
        const bool b_settled = side_codes && side_codes[i] == 'B' && (down_status[i] != -1 || up_status[i] != -1);
        const bool finite = T.sigma * down[i] < kTrialInf && T.sigma * up[i] < kTrialInf;
        if (!b_settled && finite &&
            brn_score_product(T.sigma * (down[i] - z0), T.sigma * (up[i] - z0)) < brn_score_shrink(T.skip_score))
          continue;
        e = i;
      }
      if (e < 0) break;
      cur = e;
      int dir;
      if (down_status[e] != -1) dir = 1;
      else if (up_status[e] != -1) dir = 0;
      else if (side_codes && side_codes[e] == 'D') dir = 0;
      else if (side_codes && side_codes[e] == 'U') dir = 1;
      else dir = T.sigma * up[e] > T.sigma * down[e] ? 1 : 0;
      st = column_side(e, dir);
      if (!st && down_status[e] != -1 && up_status[e] != -1) after_branch(e, down[e], up[e]);
    }
  }
  for (int b = 0; b < n2 && !st && !stop; ++b) {
    st = sos_side(b, 'L');
    if (!st) st = sos_side(b, 'R');
    if (!st) after_branch(n1 + b, left[b], right[b]);
  }
  if (col_status)
    for (int i = 0; i < n1; ++i) {
      if (down_status[i] == -1) down[i] = z0;
      if (up_status[i] == -1) up[i] = z0;
    }
  release();
  return st;
}

namespace {

// What the common preparation of the entries changes.
struct EntryState {
  int32_t h1093 = 0;
  int32_t scaind = 0;
  bool suspended = false;
  SavedBias bias{};
};

// The strong-branching stop of a solve that a limit or an abort ended before
// its optimum (the solve itself returns 0 then), else 0.
int stopped_solve_status(const vrnlp *lp) {
  if (lp->solnstat == VRN_STAT_ABORT_TIME_LIM) return VRNERR_TILIM_STRONGBRANCH;
  if (lp->solnstat == VRN_STAT_ABORT_DETTIME_LIM) return VRNERR_DETTILIM_STRONGBRANCH;
  if (lp->solnstat == VRN_STAT_ABORT_USER) return VRNERR_ABORT_STRONGBRANCH;
  return 0;
}

// Factor precision and scaling as the node's, the re-solve, the pricing bias
// suspended.
int prepare_entry(Environment *env, vrnlp *lp, EntryState *e) {
  LpParams *P = env->lp_params;
  e->h1093 = P->extended_factor;
  e->scaind = P->scaind;
  keep_found_scaling(P, lp);
  P->extended_factor = lp->factor && lp->factor->extended ? 1 : -1;
  const int32_t h1017 = P->pi_dense_recompute;
  P->pi_dense_recompute = 0;
  int st = opt_dual_internal(env, lp, nullptr);
  P->pi_dense_recompute = h1017;
  // A re-solve that a limit stopped is the limit's stop, as in a trial: the
  // caller must not take it for a failed trial and branch on the stopped
  // solution.
  if (!st) st = stopped_solve_status(lp);
  if (st) return st;
  if (lp->dual_state) {
    if ((st = spx_save_bias(env, &lp->dual_state->bias, &e->bias))) return st;
    e->suspended = true;
  }
  return 0;
}

void restore_entry(Environment *env, vrnlp *lp, EntryState *e) {
  env->lp_params->extended_factor = e->h1093;
  env->lp_params->scaind = e->scaind;
  if (e->suspended && lp->dual_state) spx_restore_bias(env, &lp->dual_state->bias, &e->bias);
  e->suspended = false;
}

// The trials of the calling thread: the QP protocol for a quadratic objective.
int serial_trials(Environment *env, vrnlp *lp, const SosSetStore *sos, const IndicatorSet *indicators,
                  const char *ctype, const int *columns, double tolerance, int n1, double *down, double *up,
                  int *down_status, int *up_status, const char *side_codes, const int *sets, const int64_t *splits,
                  int n2, double *left, double *right, int *left_status, int *right_status, int64_t iteration_limit,
                  int look_ahead, int no_cutoff, int64_t *iterations) {
  if (lp_has_qp_data(lp))
    return qp_strong_branch(env, lp, sos, indicators, ctype, columns, tolerance, n1, down, up, down_status,
                            up_status, side_codes, sets, splits, n2, left, right, left_status, right_status,
                            iteration_limit, look_ahead, no_cutoff, iterations);
  return brn_strong_branch_trials(env, lp, sos, indicators, ctype, columns, tolerance, n1, down, up, down_status,
                                  up_status, side_codes, sets, splits, n2, left, right, left_status, right_status,
                                  iteration_limit, look_ahead, no_cutoff, iterations);
}

// The workers of a split asked for `threads`: at most the threads of the
// caller's team (its own and the others), 1 without a team.
int split_threads(Environment *env, int threads) {
  return env->thread_context ? std::max(1, std::min(threads, thr_get_team_thread_count(env))) : 1;
}

// The arguments of a split over `threads` workers run as the body of a team.
struct SplitJob {
  vrnlp *lp;
  const SosSetStore *sos;
  const IndicatorSet *indicators;
  const char *ctype;
  const int *columns;
  double tolerance;
  int count;
  double *down, *up;
  int *down_status, *up_status;
  const char *side_codes;
  const int *sets;
  const int64_t *splits;
  int set_count;
  double *left, *right;
  int *left_status, *right_status;
  int64_t iteration_limit;
  int no_cutoff;
  int64_t *iterations;
  int threads;
};

// One worker's share of a parallel split.
struct WorkerTask {
  Environment *env;          // the worker environment
  const SplitJob *job;       // what the split solves
  int workers;
  int index;
  int status;
  int64_t iterations;
};

int worker_body(Environment *wenv, void *data) {
  auto *t = static_cast<WorkerTask *>(data);
  const SplitJob &j = *t->job;
  t->status = 0;
  t->iterations = 0;
  vrnlp *copy = nullptr;
  int st = brn_create_solution_clone(wenv, j.lp, &copy);
  if (!copy) {
    t->status = st ? st : VRNERR_NO_MEMORY;
    return 0;
  }
  if (!st) st = stopped_solve_status(copy);
  if (!st && copy->dual_state) spx_set_bias_type(&copy->dual_state->bias, 4, env_counter(wenv));
  int first = 0, length = 0;
  brn_strong_branch_block(j.count, t->workers, t->index, &first, &length);
  if (!st && length > 0) {
    auto at = [first](auto *a) { return a ? a + first : a; };
    st = serial_trials(wenv, copy, j.sos, j.indicators, j.ctype, j.columns + first, j.tolerance, length,
                       j.down + first, j.up + first, at(j.down_status), at(j.up_status), at(j.side_codes),
                       nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, j.iteration_limit,
                       BRN_NO_LOOK_AHEAD, j.no_cutoff, &t->iterations);
  }
  brn_strong_branch_block(j.set_count, t->workers, t->workers - 1 - t->index, &first, &length);
  if (!st && length > 0) {
    auto at = [first](auto *a) { return a ? a + first : a; };
    st = serial_trials(wenv, copy, j.sos, j.indicators, j.ctype, nullptr, j.tolerance, 0, nullptr, nullptr,
                       nullptr, nullptr, nullptr, j.sets + first, j.splits + first, length, j.left + first,
                       j.right + first, at(j.left_status), at(j.right_status), j.iteration_limit,
                       BRN_NO_LOOK_AHEAD, j.no_cutoff, &t->iterations);
  }
  lp_free_problem(wenv, &copy);
  t->status = st;
  return 0;
}

}  // namespace

void brn_strong_branch_block(int n, int workers, int block, int *first, int *length) {
  const int q = workers > 0 ? n / workers : 0, r = workers > 0 ? n % workers : 0;
  const int b = block * q + std::min(block, r);
  const int e = (block + 1) * q + std::min(block + 1, r);
  *first = b;
  *length = std::max(0, e - b);
}

int brn_strong_branch_parallel(Environment *env, vrnlp *lp, const SosSetStore *sos, const IndicatorSet *indicators,
                               const char *ctype, const int *columns, double tolerance, int count, double *down,
                               double *up, int *down_status, int *up_status, const char *side_codes, const int *sets,
                               const int64_t *splits, int set_count, double *left, double *right, int *left_status,
                               int *right_status, int64_t iteration_limit, int no_cutoff, int64_t *iterations,
                               int threads) {
  if (iterations) *iterations = 0;
  int st = 0;
  if (env->clone_count <= 0 && (st = brn_create_clones(env, threads))) return st;
  const int T = std::min(env->clone_count, threads);
  auto *tasks = static_cast<WorkerTask *>(mem_calloc(env->allocator, static_cast<size_t>(T), sizeof(WorkerTask)));
  void **datas = static_cast<void **>(mem_calloc(env->allocator, static_cast<size_t>(T), sizeof(void *)));
  if (!tasks || !datas) {
    mem_free(env->allocator, &tasks);
    mem_free(env->allocator, &datas);
    return VRNERR_NO_MEMORY;
  }
  // Every worker reads the same arguments; each takes its own block of them.
  const SplitJob job{lp, sos, indicators, ctype, columns, tolerance, count, down, up, down_status, up_status,
                     side_codes, sets, splits, set_count, left, right, left_status, right_status, iteration_limit,
                     no_cutoff, iterations, threads};
  for (int k = 0; k < T; ++k) {
    tasks[k] = WorkerTask{env->clones[k], &job, T, k, 0, 0};
    datas[k] = &tasks[k];
  }
  WorkCounter *previous = env->counters->current;
  env->counters->current = clk_get_default_counter();
  bool in_turn = true;
  if (env->thread_context && T > 1) {
    // The calling thread runs worker 0 itself and waits for the others: the
    // split takes the caller and T - 1 idle threads of its team.
    st = thr_run_task_set_env(env, worker_body, env->clones, datas, T, 0, 1, nullptr);
    in_turn = st == ISTAT_NO_THREADS;
    if (in_turn) st = 0;
  }
  // Without a thread team, or when other tasks of the team hold the threads
  // the split needs, the workers run one after the other: each works on its
  // own copy of its own block, so the results are those of the parallel run.
  if (in_turn)
    for (int k = 0; k < T; ++k) worker_body(env->clones[k], &tasks[k]);
  env->counters->current = previous;
  if (!st) {
    for (int k = 0; k < T; ++k) {
      if (tasks[k].status) st = tasks[k].status;
      if (iterations) *iterations += tasks[k].iterations;
    }
  }
  mem_free(env->allocator, &tasks);
  mem_free(env->allocator, &datas);
  return st;
}

namespace {

int split_body(Environment *env, OptimizerJob *job) {
  const auto *a = static_cast<const SplitJob *>(job->data);
  return brn_strong_branch_parallel(env, a->lp, a->sos, a->indicators, a->ctype, a->columns, a->tolerance, a->count,
                                    a->down, a->up, a->down_status, a->up_status, a->side_codes, a->sets, a->splits,
                                    a->set_count, a->left, a->right, a->left_status, a->right_status,
                                    a->iteration_limit, a->no_cutoff, a->iterations, a->threads);
}

// The split of `a.threads` (above 1) workers.  In a deterministic team it runs
// on a deterministic team of its own of that size: the workers then always run
// on threads and the caller continues at the count their join gives, whatever
// other tasks of the caller's team hold at this moment (workers run in turn
// for want of idle threads would charge their work to their own counters
// instead, so the work charged, and with it the search, would follow the
// load).  Elsewhere the split runs on the caller's team as it finds it.
int run_split(Environment *env, SplitJob &a) {
  if (env->thread_context && thr_current_team_deterministic(env)) {
    if (a.iterations) *a.iterations = 0;
    OptimizerJob job{a.lp, 1, &a};
    return thr_run_on_new_team(env, &job, split_body, a.threads, 1);
  }
  return brn_strong_branch_parallel(env, a.lp, a.sos, a.indicators, a.ctype, a.columns, a.tolerance, a.count, a.down,
                                    a.up, a.down_status, a.up_status, a.side_codes, a.sets, a.splits, a.set_count,
                                    a.left, a.right, a.left_status, a.right_status, a.iteration_limit, a.no_cutoff,
                                    a.iterations, a.threads);
}

}  // namespace

int brn_strong_branch_api(Environment *env, vrnlp *lp, const int *columns, int count, double *down, double *up,
                          int64_t iteration_limit) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  if (!lp) return VRNERR_NO_PROBLEM;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  vrnlp *effective = lp;
  if (!lp_resolve_fixed(lp, &effective) || !effective) return VRNERR_NO_PROBLEM;
  if (lp_is_mip(effective)) return VRNERR_NOT_FOR_MIP;
  if (lp_is_qp(effective)) return VRNERR_NOT_FOR_QP;
  if (lp_is_qcp(effective)) return VRNERR_NOT_FOR_QCP;
  if (count < 0) return VRNERR_BAD_ARGUMENT;
  if (count == 0) {
    msg_printf(env, env->channel_ptr[1], "Warning:  Variable list empty.\n");
    return 0;
  }
  if (!columns || !down || !up) return VRNERR_NULL_POINTER;
  // The caller and the threads beside it: in a deterministic team the team's
  // size, not the members idle at this moment (the split decides how the
  // trials' work is charged, so it must not follow what other tasks of the
  // team hold).
  const int threads = std::min(mip_threads_beside_caller(env) + 1, 2100000000);
  EntryState e;
  st = prepare_entry(env, effective, &e);
  if (!st) {
    if (threads > 1) {
      SplitJob split{effective, nullptr, nullptr, nullptr, columns, 0.0, count, down, up, nullptr, nullptr, nullptr,
                     nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, iteration_limit, 0, nullptr, threads};
      st = run_split(env, split);
    } else
      st = serial_trials(env, effective, nullptr, nullptr, nullptr, columns, 0.0, count, down, up, nullptr, nullptr,
                         nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, iteration_limit,
                         BRN_NO_LOOK_AHEAD, 0, nullptr);
  }
  restore_entry(env, effective, &e);
  return st;
}

int brn_strong_branch_columns(Environment *env, vrnlp *lp, const SosSetStore *sos, const IndicatorSet *indicators,
                              const char *ctype, const int *columns, double tolerance, int count, double *down,
                              double *up, int *down_status, int *up_status, const char *side_codes,
                              int64_t iteration_limit, int look_ahead, int no_cutoff, int threads,
                              int64_t *iterations) {
  // The split count is the caller's (from the parameters), at most the size of
  // the caller's team, never the number of idle threads at this moment: the
  // trials, and so the tree, must not depend on timing.  A split needs a
  // thread team to run on; without one (a search on the calling thread) the
  // trials stay on the calling thread.  In a deterministic team the split
  // runs on a team of its own (run_split), so that what the other tasks of
  // the caller's team hold changes neither the work charged nor the tree.
  if (iterations) *iterations = 0;
  threads = split_threads(env, threads);
  EntryState e;
  int st = prepare_entry(env, lp, &e);
  if (!st) {
    if (threads > 1) {
      SplitJob split{lp, sos, indicators, ctype, columns, tolerance, count, down, up, down_status, up_status,
                     side_codes, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, iteration_limit, no_cutoff,
                     iterations, threads};
      st = run_split(env, split);
    } else
      st = serial_trials(env, lp, sos, indicators, ctype, columns, tolerance, count, down, up, down_status,
                         up_status, side_codes, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                         iteration_limit, look_ahead, no_cutoff, iterations);
  }
  restore_entry(env, lp, &e);
  return st;
}

int brn_strong_branch_sets(Environment *env, vrnlp *lp, const SosSetStore *sos, const IndicatorSet *indicators,
                           const char *ctype, const int *sets, double tolerance, const int64_t *splits, int count,
                           double *left, double *right, int *left_status, int *right_status, int64_t iteration_limit,
                           int no_cutoff, int threads) {
  threads = split_threads(env, threads);
  EntryState e;
  int st = prepare_entry(env, lp, &e);
  if (!st) {
    if (threads > 1) {
      SplitJob split{lp, sos, indicators, ctype, nullptr, tolerance, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                     sets, splits, count, left, right, left_status, right_status, iteration_limit, no_cutoff,
                     nullptr, threads};
      st = run_split(env, split);
    } else
      st = serial_trials(env, lp, sos, indicators, ctype, nullptr, tolerance, 0, nullptr, nullptr, nullptr, nullptr,
                         nullptr, sets, splits, count, left, right, left_status, right_status, iteration_limit,
                         BRN_NO_LOOK_AHEAD, no_cutoff, nullptr);
  }
  restore_entry(env, lp, &e);
  return st;
}
