// subproblem: one subproblem LP at a master point (its bounds, its guarded
// solve, the raw Benders cut from its duals, phase-one duals or Farkas
// certificate), the pass over a subproblem set with the cut acceptance, and
// the eta scaling of the cuts.
#include <atomic>
#include <cmath>
#include <cstring>

#include "benders/internal.h"
#include "lpopt/lpopt.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

uint64_t work_now(Environment *env) { return env_counter(env)->count; }

// The solves a test asks to fail, and the candidate separation under way on
// this thread (only its solves are failed).
std::atomic<int64_t> g_failed_candidate_solves{0};
// Thread local, so a candidate separation on one thread does not make solves on other threads
// fail.
thread_local bool t_in_candidate = false;

// True when this solve is to fail as an optimizer failure would.
bool injected_failure() {
  if (!t_in_candidate) return false;
  // The counter is read three ways: 0 fails nothing, a negative value fails each candidate solve
  // without being used up, and a positive value fails that many. With 2 stored, the next two
  // candidate solves fail and the third runs.
  int64_t left = g_failed_candidate_solves.load(std::memory_order_relaxed);
  while (left != 0) {
    if (left < 0) return true;
    // A failed exchange reloads left and the loop tests it again, so two threads cannot use up the
    // same count. Relaxed order is enough because the counter guards no other data.
    if (g_failed_candidate_solves.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

}  // namespace

void bd_fail_candidate_solves(int64_t count) { g_failed_candidate_solves.store(count, std::memory_order_relaxed); }

// The outer value is saved before the flag changes, so scopes can nest, and an inner inactive
// scope can switch failures off for a while.
BendersCandidateScope::BendersCandidateScope(bool active) : outer_(t_in_candidate) { t_in_candidate = active; }
BendersCandidateScope::~BendersCandidateScope() { t_in_candidate = outer_; }

// Guarded solves inside this scope save and restore preind themselves; what they save is the 0 set
// here, so presolve stays off until the scope ends.
BendersRobustSettings::BendersRobustSettings(Environment *env) : env_(env) {
  LpParams *L = env->lp_params;
  scaind_ = L->scaind;
  numerical_ = L->numericalemphasis;
  preind_ = L->preind;
  L->scaind = -1;
  L->numericalemphasis = 1;
  L->preind = 0;
}

BendersRobustSettings::~BendersRobustSettings() {
  LpParams *L = env_->lp_params;
  L->scaind = scaind_;
  L->numericalemphasis = numerical_;
  L->preind = preind_;
}

// ---- Cut store

int bd_cutset_add(Environment *env, BendersCutSet *cs, int count, const int *index, const double *value, double rhs,
                  int feasibility) {
  if (cs->count == cs->capacity) {
    int cap = cs->capacity ? 2 * cs->capacity : 50;
    // Capacity goes 50, 100, 200 and so on. Growing may move the array, so a pointer to a stored
    // cut must not be kept across an add.
    if (!mem_resize_n(env->allocator, &cs->cuts, cap)) return VRNERR_NO_MEMORY;
    cs->capacity = cap;
  }
  BendersCut &c = cs->cuts[cs->count];
  c.index = mem_alloc_n<int>(env, count);
  c.value = mem_alloc_n<double>(env, count);
  // count is raised only at the end, so a failed allocation leaves the stored cuts as they were
  // and bd_cutset_clear never meets a half-built one.
  if (!c.index || !c.value) {
    if (c.index) mem_free(env->allocator, &c.index);
    if (c.value) mem_free(env->allocator, &c.value);
    return VRNERR_NO_MEMORY;
  }
  std::memcpy(c.index, index, sizeof(int) * static_cast<size_t>(count));
  std::memcpy(c.value, value, sizeof(double) * static_cast<size_t>(count));
  c.count = count;
  c.rhs = rhs;
  c.feasibility = feasibility;
  ++cs->count;
  return 0;
}

void bd_cutset_clear(Environment *env, BendersCutSet *cs) {
  for (int i = 0; i < cs->count; ++i) {
    mem_free(env->allocator, &cs->cuts[i].index);
    mem_free(env->allocator, &cs->cuts[i].value);
  }
  // The cut array and its capacity are kept, so the next cycle can fill them again without
  // allocating.
  cs->count = 0;
}

// ---- Eta scaling

void bd_init_eta_scaling(EtaScaleArray *e) {
  e->scale = nullptr;
  e->count = 0;
}

void bd_free_eta_scaling(Environment *env, EtaScaleArray *e) {
  if (e->scale) mem_free(env->allocator, &e->scale);
  e->count = 0;
}

// True once some row of the master uses the column. The cut pass then leaves the eta scale alone,
// since the stored rows were written for the current scale.
bool bd_eta_has_entries(const vrnlp *master, int column) { return master->data->matcnt[column] > 0; }

// Records a pending scale and returns it through value, which must be positive. The array is
// allocated on first use for all count subproblems, with -1 meaning nothing pending.
int bd_set_eta_scale(Environment *env, EtaScaleArray *e, double *value, int subproblem, int count) {
  if (!e->scale) {
    e->scale = mem_alloc_n<double>(env, count);
    if (!e->scale) return VRNERR_NO_MEMORY;
    for (int i = 0; i < count; ++i) e->scale[i] = -1.0;
    e->count = count;
    clk_charge(env_counter(env), static_cast<uint64_t>(count));
  }
  // Rounds up to a power of two, which lets later products and quotients avoid mantissa rounding
  // in the normal range: 50 gives ceil(5.64) = 6 and so 64.
  double s = std::pow(2.0, std::ceil(std::log(*value) / std::log(2.0)));
  e->scale[subproblem] = s;
  *value = s;
  return 0;
}

// Accepts a null array, because passes without eta scaling call it too.
void bd_clear_eta_scale(EtaScaleArray *e, int subproblem) {
  if (e && e->scale) e->scale[subproblem] = -1.0;
}

// Puts a pending scale into force. The column is replaced by one holding eta * old / s, so scale
// times eta keeps its value: from scale 1 to 8, a core value of 16 becomes 2 and 8 * 2 is still
// 16. Objective, core point and bounds must change together, and a pending scale must exist.
int bd_apply_eta_scale(Environment *env, vrnlp *master, BendersSubproblemSet *set, EtaScaleArray *e,
                       int subproblem) {
  BendersSubproblem *sp = set->subproblems[subproblem];
  const double s = e->scale[subproblem], old = sp->etaScale;
  const int col = sp->etaColumn;
  const double obj = lp_get_objsen(master) * s;
  int st = lp_chg_obj(env, master, 1, &col, &obj);
  if (st) return st;
  set->masterObjective[col] = obj;
  if (set->core) set->core[col] = set->core[col] * old / s;
  double lb = 0, ub = 0;
  // Only finite bounds are rescaled; an infinite one has to stay infinite. The set's own copy of a
  // bound follows only when the LP accepted the change.
  if (lp_get_lb(env, master, &lb, col, col) == 0 && lb > -5e19) {
    lb *= old / s;
    char c = 'L';
    if (lp_chg_bounds(env, master, 1, &col, &c, &lb) == 0) set->masterLower[col] = lb;
  }
  if (lp_get_ub(env, master, &ub, col, col) == 0 && ub < 1e20) {
    ub *= old / s;
    char c = 'U';
    if (lp_chg_bounds(env, master, 1, &col, &c, &ub) == 0) set->masterUpper[col] = ub;
  }
  // From here on the violation test and the cut coefficients use the new scale. The master is then
  // solved again, since its earlier solution belongs to the old column.
  sp->etaScale = s;
  st = lp_prepare_query(env, master);
  if (st == 0) {
    ThreadCounts threads;
    bd_use_one_thread(env, &threads);
    st = opt_lp_optimize(env, master, nullptr);
    bd_restore_threads(env, &threads);
  }
  return st;
}

// ---- Display levels

void bd_save_display_params(Environment *env, DisplayLevels *d) {
  const LpParams *L = env->lp_params;
  *d = {L->presolve_outcome_messages, L->simdisplay, env->bar_params->bardisplay, env->net_params->netdisplay,
        L->siftdisplay};
}

void bd_restore_display_params(Environment *env, const DisplayLevels *d) {
  LpParams *L = env->lp_params;
  L->presolve_outcome_messages = d->outcome;
  L->simdisplay = d->simplex;
  env->bar_params->bardisplay = d->barrier;
  env->net_params->netdisplay = d->network;
  L->siftdisplay = d->sifting;
}

void bd_set_display_params(Environment *env, int value) {
  const DisplayLevels d{value, value, value, value, value};
  bd_restore_display_params(env, &d);
}

// The saved counts must go back through bd_restore_threads on every path, error paths included,
// because the parameters belong to the whole environment.
void bd_use_one_thread(Environment *env, ThreadCounts *saved) {
  *saved = {env->lp_params->threads, env->bar_params->barrier_threads};
  env->lp_params->threads = 1;
  env->bar_params->barrier_threads = 1;
}

void bd_restore_threads(Environment *env, const ThreadCounts *saved) {
  env->lp_params->threads = saved->threads;
  env->bar_params->barrier_threads = saved->barrierThreads;
}

// ---- One subproblem

bool bd_status_is_conclusive(int status) { return status == 1 || status == 2 || status == 3 || status == 5; }

bool bd_is_stop_status(int status) {
  return env_is_time_limit_status(status) || env_is_dettime_limit_status(status) || status == 13;
}

// Moves the subproblem LP to master point x. The columns are laid out as copies of master columns
// (0 to m-1) followed by own columns (m to n-1). The order of the steps matters: leaving
// homogeneous form restores true data first, linked bounds come next, and entering homogeneous
// form comes last.
int bd_set_subproblem_bounds(Environment *env, BendersSubproblem *sp, const double *x, int homogeneous) {
  vrnlp *lp = sp->lp;
  const int m = sp->masterCount, n = sp->structCount;
  // The copies take the master point; the links read it through them.
  const double *xc = sp->copyValue;
  for (int q = 0; q < m; ++q) sp->copyValue[q] = x[sp->copyMaster[q]];
  uint64_t work = 2 * static_cast<uint64_t>(m);
  // One entry per copy: fixChars holds the bound characters and xc the master values. indexList
  // also serves below as the list of row numbers.
  int st = m > 0 ? lp_chg_bounds(env, lp, m, sp->indexList, sp->fixChars, xc) : 0;
  if (st) return st;
  const int own = n - m;
  // The last solve was homogeneous and this one is not: the zeroed right-hand sides and own bounds
  // get their true values back. This block stores all lowers and then all uppers; the linked step
  // overwrites that layout with pairs.
  if (sp->homogeneous && !homogeneous) {
    const int rows = lp_get_numrows(env, lp);
    if (rows > 0) st = lp_chg_rhs(env, lp, rows, sp->indexList, sp->rowRhs);
    for (int q = 0; st == 0 && q < own; ++q) {
      sp->boundIndex[q] = m + q;
      sp->boundChar[q] = 'L';
      sp->boundValue[q] = sp->ownLower[m + q];
      sp->boundIndex[own + q] = m + q;
      sp->boundChar[own + q] = 'U';
      sp->boundValue[own + q] = sp->ownUpper[m + q];
    }
    if (st == 0 && own > 0) st = lp_chg_bounds(env, lp, 2 * own, sp->boundIndex, sp->boundChar, sp->boundValue);
    work += 2 * static_cast<uint64_t>(own);
    if (st) return st;
  }
  if (sp->linkCount > 0) {
    // The linked bounds at x, all in one bulk change; boundValue keeps the
    // (lower, upper) pair of each own column in order.
    for (int j = m; j < n; ++j) {
      // An own column starts from its own bounds and takes the tightest bound its links give. With
      // own lower 0, coefficient 5 and copy value 0.4, the lower bound becomes 2 and that link is
      // remembered for the cut.
      double lower = sp->ownLower[j], upper = sp->ownUpper[j];
      int lowUsed = -1, upUsed = -1;
      for (int64_t l = sp->lowerLinkHead[j]; l >= 0; l = sp->linkNext[l]) {
        double v = sp->linkCoef[l] * xc[sp->linkColumn[l]];
        // A tie goes to the link: with the copy at 0 the link's bound equals an own lower bound of
        // 0, yet it is the link that is recorded, so the cut term moves with the master column.
        if (lower <= v) {
          lower = v;
          lowUsed = static_cast<int>(l);
        }
        work += 9;
      }
      for (int64_t l = sp->upperLinkHead[j]; l >= 0; l = sp->linkNext[l]) {
        double v = sp->linkCoef[l] * xc[sp->linkColumn[l]];
        if (upper >= v) {
          upper = v;
          upUsed = static_cast<int>(l);
        }
        work += 9;
      }
      if (homogeneous) {
        // Finite bounds become 0 in homogeneous form, but the links found at x stay recorded,
        // because the cut is built from them and not from these zeros.
        if (lower > -1e20) lower = 0.0;
        if (upper < 1e20) upper = 0.0;
      }
      sp->lowerLinkUsed[j] = lowUsed;
      sp->upperLinkUsed[j] = upUsed;
      // Column j has its lower bound at 2(j-m) and its upper right after: with m = 3 and j = 5,
      // places 4 and 5. The crossing test in bd_solve_one_subproblem reads these pairs.
      const int q = 2 * (j - m);
      sp->boundIndex[q] = j;
      sp->boundChar[q] = 'L';
      sp->boundValue[q] = lower;
      sp->boundIndex[q + 1] = j;
      sp->boundChar[q + 1] = 'U';
      sp->boundValue[q + 1] = upper;
    }
    if (own > 0) st = lp_chg_bounds(env, lp, 2 * own, sp->boundIndex, sp->boundChar, sp->boundValue);
    if (st) return st;
  }
  // First homogeneous solve after an ordinary one: right-hand sides and finite own bounds go to
  // zero. Later homogeneous solves find them so already and skip this.
  if (!sp->homogeneous && homogeneous) {
    const int rows = lp_get_numrows(env, lp);
    if (rows > 0) {
      double *zero = static_cast<double *>(mem_calloc(env->allocator, rows, sizeof(double)));
      if (!zero) return VRNERR_NO_MEMORY;
      st = lp_chg_rhs(env, lp, rows, sp->indexList, zero);
      mem_free(env->allocator, &zero);
      if (st) return st;
    }
    int c = 0;
    for (int j = m; j < n; ++j) {
      if (sp->ownLower[j] > -1e20) {
        sp->boundIndex[c] = j;
        sp->boundChar[c] = 'L';
        sp->boundValue[c++] = 0.0;
      }
      if (sp->ownUpper[j] < 1e20) {
        sp->boundIndex[c] = j;
        sp->boundChar[c] = 'U';
        sp->boundValue[c++] = 0.0;
      }
    }
    work += 2 * static_cast<uint64_t>(own) + 3 * static_cast<uint64_t>(c);
    if (c > 0) st = lp_chg_bounds(env, lp, c, sp->boundIndex, sp->boundChar, sp->boundValue);
    if (st) return st;
  }
  clk_charge(env_counter(env), work);
  sp->homogeneous = homogeneous;
  // State 1 says the bounds are set and a solve is due. A guarded solve moves it to 2 and, once
  // settled, to 3; the pass sets bounds only for state 0.
  sp->state = 1;
  return 0;
}

namespace {

// The parameters of a subproblem solve, saved and restored around it.
struct SolveParams {
  int preind;
  DisplayLevels levels;
  int lpmethod, solutiontype, prelinear, reduce, pidense, threads;
  double objllim, objulim;
  // True when the display levels were silenced, so that restore puts them back only in that case.
  bool display;
};

void save_and_set(Environment *env, SolveParams *p) {
  LpParams *L = env->lp_params;
  p->preind = L->preind;
  p->display = env->benders_params->benders_display < 3;
  bd_save_display_params(env, &p->levels);
  if (p->display) bd_set_display_params(env, 0);
  p->lpmethod = L->lpmethod;
  p->solutiontype = L->solutiontype;
  p->prelinear = L->prelinear;
  p->reduce = L->reduce;
  p->pidense = L->pi_dense_recompute;
  p->threads = L->threads;
  p->objllim = L->objllim;
  p->objulim = L->objulim;
  L->solutiontype = 1;
  L->prelinear = 1;
  L->reduce = 3;
  L->pi_dense_recompute = 0;
  L->threads = 1;
  // The caller's objective limits are lifted; with them a solve could stop early, without the
  // final duals a cut needs.
  L->objllim = -1e75;
  L->objulim = 1e75;
  L->lpmethod = env->benders_params->workeralg;
}

void restore(Environment *env, const SolveParams *p) {
  LpParams *L = env->lp_params;
  if (p->display) bd_restore_display_params(env, &p->levels);
  L->lpmethod = p->lpmethod;
  L->solutiontype = p->solutiontype;
  L->prelinear = p->prelinear;
  L->reduce = p->reduce;
  L->pi_dense_recompute = p->pidense;
  L->threads = p->threads;
  L->objllim = p->objllim;
  L->objulim = p->objulim;
  L->preind = p->preind;
}

// One optimizer call on the subproblem LP, its work charged to the subproblem;
// the presolve's infeasible and infeasible-or-unbounded outcomes read as
// statuses 3 and 4.
int run_once(Environment *env, BendersSubproblem *sp, int (*solve)(Environment *, vrnlp *, Stopwatch *),
             int *status) {
  const uint64_t before = work_now(env);
  int st = solve(env, sp->lp, nullptr);
  // Work is measured as the growth of the environment's counter, so it includes solves that fail.
  sp->workSpent += static_cast<int64_t>(work_now(env) - before);
  if (st == 1101) {
    *status = 4;
    return 0;
  }
  if (st == 1117) {
    *status = 3;
    return 0;
  }
  *status = st ? 0 : lp_get_stat(sp->lp);
  return st;
}

}  // namespace

// One guarded solve of the subproblem LP: up to two attempts with a method
// switch, a presolve-free retry on an infeasible-or-unbounded answer, and for
// a phase-one solve an infeasibility proved by the dual simplex on the LP
// itself (the Farkas certificate needs it).
int bd_optimize_subproblem_lp(Environment *env, BendersSubproblem *sp, int phase, int noRetry, int *lpStatus) {
  SolveParams saved;
  save_and_set(env, &saved);
  LpParams *L = env->lp_params;
  sp->state = 2;
  int st = 0, status = 0;
  // An injected failure skips the loop: the call then returns 0 with state 2 and one more failed
  // solve, as an unsettled solve would.
  bool ok = false, failed = injected_failure();
  for (int attempt = 0; attempt < 2 && !failed && !ok; ++attempt) {
    st = run_once(env, sp, opt_lp_optimize, &status);
    // After a time limit or stop another attempt is pointless, so the loop ends and the status
    // goes back to the caller.
    if (st || bd_is_stop_status(status)) {
      failed = true;
      break;
    }
    if (status == 4) {
      // Without presolve the optimizer has to decide between infeasible and unbounded itself.
      // restore puts preind back afterwards.
      L->preind = 0;
      if (phase) L->lpmethod = 2;
      st = run_once(env, sp, opt_lp_optimize, &status);
      if (st || bd_is_stop_status(status)) {
        failed = true;
        break;
      }
    }
    if (bd_status_is_conclusive(status)) {
      ok = true;
      break;
    }
    // With noRetry the first inconclusive answer ends the call; the pass can return to this
    // subproblem later with kind 2, which allows the second attempt.
    if (noRetry) {
      failed = true;
      break;
    }
    int ms = 0;
    int method = lp_get_method(env, sp->lp, &ms);
    // The second attempt uses another method: 2 changes to 1, and anything else to 2.
    if (sp->lp->solinfo) L->lpmethod = method == 2 ? 1 : 2;
  }
  if (ok && phase && status == 3) {
    int ms = 0;
    int method = lp_get_method(env, sp->lp, &ms);
    // A certificate is needed from the LP itself, so an infeasibility found with presolve on or by
    // another method is proved again by the dual simplex. If that run is not conclusive, the solve
    // counts as failed.
    if (L->preind || method != 2) {
      L->preind = 0;
      st = run_once(env, sp, opt_dual_internal, &status);
      if (st || bd_is_stop_status(status) || !bd_status_is_conclusive(status)) ok = false;
    }
  }
  // Counts guarded calls, not optimizer calls: a call with retries adds one here and at most one
  // failure.
  ++sp->solves;
  if (ok) sp->state = 3;
  else ++sp->failedSolves;
  *lpStatus = status;
  restore(env, &saved);
  // A zero return does not mean the subproblem was settled; callers must also look for state 2.
  return st;
}

// Solves one subproblem at x and, when x violates it and cutsetPresent is set, leaves a raw cut in
// cutIndex, cutValue and cutRhs. Crossed linked bounds are handled without a solve, then comes the
// ordinary solve, then phase one if that was infeasible. bd_set_subproblem_bounds must have run
// for the same x.
int bd_solve_one_subproblem(Environment *env, const double *x, BendersSubproblem *sp, int cutsetPresent,
                            double *full, double *objective, int *infeasible, int *violated, int noRetry,
                            int *lpStatus, int *problemInfeasible) {
  vrnlp *lp = sp->lp;
  const int m = sp->masterCount, n = sp->structCount;
  // Columns from n up to total are the extra phase-one columns. Their upper bound is opened for
  // phase one and set back to 0 at the end.
  const int total = lp_get_numcols(env, lp);
  *problemInfeasible = 0;
  sp->cutCount = 0;
  const double epsRhs = env->lp_params->eprhs;
  const double feasTol = env->benders_params->bendersfeascuttol;
  const double optTol = env->benders_params->bendersoptcuttol;
  int st = 0, status = 0;
  int isInfeasible = 0, isViolated = 0;
  double z = 0.0;
  bool phaseChanged = false;
  bool feasMode = sp->etaColumn < 0;
  bool crossed = false;
  uint64_t work = 0;
  // Crossing bounds: the cut follows from the links alone; a column whose own
  // bounds cross makes the subproblem infeasible at every master point.
  if (sp->linkCount > 0) {
    for (int j = m; j < n; ++j) {
      const double lower = sp->boundValue[2 * (j - m)], upper = sp->boundValue[2 * (j - m) + 1];
      work += 2;
      if (upper - lower >= -1e-10) continue;
      crossed = true;
      const int l = sp->lowerLinkUsed[j], u = sp->upperLinkUsed[j];
      if (l < 0 && u < 0) {
        *problemInfeasible = 1;
      } else if (l < 0) {
        const double a = sp->linkCoef[u];
        const int k = sp->copyMaster[sp->linkColumn[u]];
        // Only the upper bound comes from a link, so the master column has to reach lower / a.
        // With lower 4, a = 2 and x[k] = 1, the cut is -x[k] <= -2.
        if (lower / a - x[k] > 1e-6) {
          sp->cutIndex[0] = k;
          sp->cutValue[0] = -1.0;
          sp->cutRhs = -(lower / a);
          sp->cutCount = 1;
        }
      } else if (u < 0) {
        const double a = sp->linkCoef[l];
        const int k = sp->copyMaster[sp->linkColumn[l]];
        if (x[k] - upper / a > 1e-6) {
          sp->cutIndex[0] = k;
          sp->cutValue[0] = 1.0;
          sp->cutRhs = upper / a;
          sp->cutCount = 1;
        }
      } else {
        const double al = sp->linkCoef[l], au = sp->linkCoef[u];
        const int kl = sp->copyMaster[sp->linkColumn[l]], ku = sp->copyMaster[sp->linkColumn[u]];
        // Both bounds come from links, so the cut is al * x[kl] - au * x[ku] <= 0. With al = 1, au
        // = 2 and values 3 and 1, the left side is 1 and the point is cut off.
        if (al * x[kl] - au * x[ku] > 1e-6) {
          // When both links lead to the same master column the two terms are merged, so the cut
          // does not name a column twice.
          if (kl == ku) {
            sp->cutIndex[0] = kl;
            sp->cutValue[0] = al - au;
            sp->cutCount = 1;
          } else {
            sp->cutIndex[0] = kl < ku ? kl : ku;
            sp->cutValue[0] = kl < ku ? al : -au;
            sp->cutIndex[1] = kl < ku ? ku : kl;
            sp->cutValue[1] = kl < ku ? -au : al;
            sp->cutCount = 2;
          }
          sp->cutRhs = 0.0;
        }
      }
      break;
    }
  }
  if (crossed) {
    clk_charge(env_counter(env), work);
    // Counts as settled although no LP was solved, so the pass will use the cut; solves is not
    // raised.
    sp->state = 3;
    isInfeasible = 1;
    isViolated = 1;
    ++sp->violations;
    *objective = 1e20;
    *infeasible = 1;
    *violated = 1;
    *lpStatus = 0;
    return 0;
  }
  clk_charge(env_counter(env), work);
  // Phase one opens the extra columns and exchanges the own columns' objective. phaseChanged tells
  // the end of the method to undo both.
  auto enter_phase_one = [&]() -> int {
    for (int j = n; j < total; ++j) {
      const char c = 'U';
      const double big = 1e20;
      int s2 = lp_chg_bounds(env, lp, 1, &j, &c, &big);
      if (s2) return s2;
    }
    phaseChanged = true;
    return n > m ? lp_chg_obj(env, lp, n - m, sp->indexList + m, sp->phaseObjective + m) : 0;
  };
  bool failedSolve = false;
  if (sp->etaColumn >= 0) {
    st = bd_optimize_subproblem_lp(env, sp, 0, noRetry, &status);
    if (st || sp->state == 2) failedSolve = true;
    else if (status == 3) {
      st = enter_phase_one();
      feasMode = true;
      isInfeasible = 1;
      // Status 0 is not conclusive, so the block below runs the phase-one solve. A subproblem
      // without an eta column arrives there with the same status, having skipped the ordinary
      // solve.
      status = 0;
      if (st) failedSolve = true;
    }
  } else {
    isInfeasible = 0;
  }
  if (!failedSolve && !bd_status_is_conclusive(status)) {
    st = bd_optimize_subproblem_lp(env, sp, 1, noRetry, &status);
    if (st || sp->state == 2) failedSolve = true;
  }
  bool derive = false;
  if (!failedSolve) {
    if (status == 1 || status == 5 || status == 6) {
      st = lp_get_objval(env, lp, &z);
      if (st == 0) {
        // In feasibility mode the phase-one objective is compared with the tolerance; otherwise
        // the master's estimate is compared with the true cost. With eta 3, scale 2 and z = 7, the
        // estimate 6 is too low and the point is violated.
        isViolated = feasMode ? (z > feasTol) : (x[sp->etaColumn] * sp->etaScale < z - optTol);
        if (feasMode) isInfeasible = isViolated;
        const int rows = lp_get_numrows(env, lp);
        if (rows > 0) st = lp_get_pi(env, lp, sp->rowDual, 0, rows - 1);
        // colValue holds reduced costs from here until the cut is built, and primal values only
        // after that, so the two uses must keep this order.
        if (st == 0 && n > 0) st = lp_get_dj(env, lp, sp->colValue, 0, n - 1);
      }
      derive = st == 0;
    } else if (status == 3) {
      if (sp->linkCount == 0) *problemInfeasible = 1;
      st = opt_dual_farkas(env, lp, sp->rowDual, nullptr);
      if (st == VRNERR_NOT_DUAL_UNBOUNDED) {
        // The LP was proved infeasible without a certificate (its dual
        // simplex ended in the primal one): no cut, and no proof about the
        // point either; the solve counts as failed.
        st = 0;
        sp->state = 2;
        ++sp->failedSolves;
        status = 0;
      } else if (st == 0) {
        const ProblemData *d = lp->data;
        const double *rs = d->rowscale_applied, *cs = d->colscale_applied;
        uint64_t w = 0;
        for (int j = 0; j < n; ++j) {
          double s = 0.0;
          for (int64_t e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e) {
            double t = sp->rowDual[d->matind[e]] * d->matval[e];
            if (rs && cs) t *= rs[d->matind[e]] * cs[j];
            s += t;
          }
          // The sign matches a reduced cost with zero objective, so the cut code below can treat a
          // certificate and ordinary duals alike.
          sp->colValue[j] = -s;
          w += 3 * static_cast<uint64_t>(d->matcnt[j]) + 3;
        }
        clk_charge(env_counter(env), w);
        isViolated = 1;
        isInfeasible = 1;
        feasMode = true;
        derive = true;
      }
    }
  }
  if (derive) {
    // Status 0 tells the caller that a usable result was derived; other values report why there is
    // none.
    status = 0;
    if (isViolated) ++sp->violations;
    else {
      isInfeasible = 0;
      feasMode = false;
    }
    if (isViolated && cutsetPresent) {
      double *c = sp->cutValue;  // dense over the copy columns first
      // Several links can refer to the same copy column, so the coefficients are summed in a dense
      // array before the nonzeros are packed.
      double *dense = static_cast<double *>(mem_calloc(env->allocator, m > 0 ? m : 1, sizeof(double)));
      if (!dense) st = VRNERR_NO_MEMORY;
      if (st == 0) {
        for (int k = 0; k < m; ++k) dense[k] = sp->colValue[k];
        const int rows = lp_get_numrows(env, lp);
        double rhs = 0.0;
        // The true right-hand sides are used, even when the LP was solved in homogeneous form. For
        // min y with y + x >= 3, dual 1 and reduced cost -1 on x give -x - eta <= -3 at scale 1,
        // that is eta >= 3 - x.
        for (int r = 0; r < rows; ++r) rhs += sp->rowDual[r] * sp->rowRhs[r];
        rhs = -rhs;
        for (int j = m; j < n; ++j) {
          const double dj = sp->colValue[j];
          if (dj > epsRhs) {
            int l = sp->linkCount > 0 ? sp->lowerLinkUsed[j] : -1;
            // A positive reduced cost prices the lower bound. If a link set that bound, the term
            // moves to the master column: 2 times coefficient 5 adds 10. Otherwise it is constant:
            // 2 times own lower 3 takes 6 off rhs. Negative reduced costs do the same with the
            // upper bound.
            if (l >= 0) dense[sp->linkColumn[l]] += dj * sp->linkCoef[l];
            else rhs -= dj * sp->ownLower[j];
          } else if (dj < -epsRhs) {
            int u = sp->linkCount > 0 ? sp->upperLinkUsed[j] : -1;
            if (u >= 0) dense[sp->linkColumn[u]] += dj * sp->linkCoef[u];
            else rhs -= dj * sp->ownUpper[j];
          }
        }
        int cnt = 0;
        for (int k = 0; k < m; ++k)
          if (std::fabs(dense[k]) > 1e-13) {
            sp->cutIndex[cnt] = sp->copyMaster[k];
            c[cnt++] = dense[k];
          }
        if (!feasMode) {
          // The eta entry must come last; the pass recognises an optimality cut by looking at the
          // final index.
          sp->cutIndex[cnt] = sp->etaColumn;
          c[cnt++] = -sp->etaScale;
        }
        sp->cutCount = cnt;
        sp->cutRhs = rhs;
        // A cut without entries reads 0 <= rhs. If rhs is clearly negative, no master point can
        // satisfy it.
        if (cnt == 0 && rhs < -feasTol) *problemInfeasible = 1;
        clk_charge(env_counter(env), 5 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(rows) +
                                         6 * static_cast<uint64_t>(n - m));
      }
      if (dense) mem_free(env->allocator, &dense);
    }
    if (st == 0 && !feasMode && full && n > 0) {
      // Runs after the cut is built, since it overwrites the reduced costs. Only the subproblem's
      // own columns are written to full.
      st = lp_get_x(env, lp, sp->colValue, 0, n - 1);
      if (st == 0)
        for (int j = m; j < n; ++j) full[sp->origColumn[j]] = sp->colValue[j];
      clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
    }
  }
  // Outputs, then the phase-one changes undone.
  *objective = 1e20;
  *infeasible = 0;
  *violated = 0;
  *lpStatus = status;
  // An unsettled or unbounded solve reports objective 1e20 and neither infeasible nor violated, so
  // a caller has to check the state before trusting those zeros.
  if (sp->state == 3 && status != 2) {
    *violated = isViolated;
    *infeasible = isInfeasible;
    if (!isInfeasible) *objective = z;
  }
  if (phaseChanged || sp->etaColumn >= 0) {
    int s2 = 0;
    if (phaseChanged) {
      // The LP outlives this call, so the extra columns are closed and the own objective is
      // restored before the next solve.
      for (int j = n; j < total && s2 == 0; ++j) {
        const char cc = 'U';
        const double zero = 0.0;
        s2 = lp_chg_bounds(env, lp, 1, &j, &cc, &zero);
      }
      if (s2 == 0 && n > m) s2 = lp_chg_obj(env, lp, n - m, sp->indexList + m, sp->ownObjective + m);
    }
    if (st == 0) st = s2;
  }
  return st;
}

// ---- The pass

int bd_solve_subproblem(Environment *env, vrnlp *master, BendersCutSet *cs, BendersSubproblemSet *set,
                        EtaScaleArray *scales, double minViolation, double *x, const double *y, int homogeneous,
                        int writeBack, double *full, int kind, BendersPassResult *res) {
  const bool large = set->count >= 10 && set->sizeMeasure >= 1000000;
  // The added 1 keeps the quotient defined before the first solve; the per-subproblem ratio below
  // does the same.
  const double t = env->benders_params->benders_pass_over_factor * static_cast<double>(set->totalViolations) /
                   static_cast<double>(set->totalSolves + 1);
  int64_t netPassed = 0;
  int st = 0;
  bool metInfeasible = false;
  const int mc = set->masterColumns;
  int *ind = mem_alloc_n<int>(env, mc + 1);
  double *val = mem_alloc_n<double>(env, mc + 1);
  if (!ind || !val) {
    if (ind) mem_free(env->allocator, &ind);
    if (val) mem_free(env->allocator, &val);
    return VRNERR_NO_MEMORY;
  }
  for (int i = 0; i < set->count; ++i) {
    clk_charge(env_counter(env), 3);
    BendersSubproblem *sp = set->subproblems[i];
    bool setBounds = false;
    if (kind == 0) {
      if (static_cast<double>(sp->violations) / static_cast<double>(sp->solves + 1) > t) {
        ++sp->passedOver;
        ++netPassed;
        continue;
      }
      setBounds = sp->state == 0;
      if (sp->state >= 2) continue;
    } else if (kind == 1) {
      // Kind 1 takes up the subproblems that kind 0 passed over, withdrawing their passed-over
      // count. States 2 and 3 have been tried at this point already.
      if (sp->state >= 2) continue;
      if (sp->state == 0) {
        --sp->passedOver;
        --netPassed;
        setBounds = true;
      }
    } else {
      // Kind 2 also returns to state 2, the failed ones, and calls the solve with retries allowed.
      if (sp->state == 3) continue;
      if (sp->state == 0) {
        --sp->passedOver;
        --netPassed;
        setBounds = true;
      }
    }
    if (setBounds) {
      st = bd_set_subproblem_bounds(env, sp, x, homogeneous);
      if (st) break;
    }
    // The subproblem's counters run on over its whole life, so the set's totals receive only the
    // differences made by this call.
    const int64_t f0 = sp->failedSolves, s0 = sp->solves, w0 = sp->workSpent, v0 = sp->violations,
                  p0 = sp->passedOver;
    double objective = 0;
    int infeasible = 0, violated = 0, lpStatus = 0, probInf = 0;
    st = bd_solve_one_subproblem(env, x, sp, cs != nullptr, full, &objective, &infeasible, &violated, kind != 2,
                                 &lpStatus, &probInf);
    // Leaves by break, not return, so that the two work arrays are freed below.
    if (st) break;
    sp->lpStatus = lp_get_stat(sp->lp);
    if (large) lp_invalidate(env, sp->lp, 35, env_counter(env));
    set->totalFailed += sp->failedSolves - f0;
    set->totalSolves += sp->solves - s0;
    set->totalWork += sp->workSpent - w0;
    set->totalViolations += sp->violations - v0;
    set->totalPassedOver += sp->passedOver - p0;
    if (probInf) res->problemInfeasible = 1;
    if (bd_is_stop_status(lpStatus)) {
      res->status = lpStatus;
      break;
    }
    if (lpStatus == 2) res->unbounded = 1;
    else if (lpStatus != 0 && res->status == 0) res->status = lpStatus;
    // An unsettled subproblem gives no result in this pass and keeps state 2 for a later one.
    if (sp->state != 3) continue;
    ++res->solved;
    if (infeasible) res->infeasible = 1;
    if (violated) res->violated = 1;
    if (writeBack) {
      if (infeasible) metInfeasible = true;
      // Writes the true cost into the eta column in its own units: objective 12 at scale 4 gives
      // 3. After the first infeasible subproblem no more are written, as x can no longer be
      // completed.
      if (!metInfeasible && sp->etaColumn >= 0) x[sp->etaColumn] = objective / sp->etaScale;
      if (!cs) {
        if (metInfeasible) break;
        continue;
      }
    } else if (!cs) {
      // With neither cuts nor write-back wanted, the caller needs only a yes or no, so the first
      // violation ends the pass.
      if (res->infeasible || res->violated) break;
      continue;
    }
    if (!cs || sp->cutCount <= 0) continue;
    // Cut acceptance: clean tiny coefficients against the master bounds, scale
    // the eta column when its coefficient is too small for the cut's range,
    // and add the cut when it is violated enough and well ranged.
    const bool optimality = !infeasible && sp->etaColumn >= 0 && sp->cutIndex[sp->cutCount - 1] == sp->etaColumn;
    const bool scaling = scales && optimality && !bd_eta_has_entries(master, sp->etaColumn);
    int cnt = sp->cutCount;
    double rhs = sp->cutRhs;
    std::memcpy(ind, sp->cutIndex, sizeof(int) * static_cast<size_t>(cnt));
    std::memcpy(val, sp->cutValue, sizeof(double) * static_cast<size_t>(cnt));
    // When eta may be rescaled its coefficient is kept out of the cleaning loop and added
    // afterwards, once the size of the others is known.
    int cleanEnd = scaling ? cnt - 1 : cnt;
    double N = 0.0;
    for (int q = 0; q < cnt; ++q) N = std::fmax(N, std::fabs(val[q]));
    double X = 0.0, Y = 1e300, W = 0.0;
    bool discard = false;
    int kept = 0;
    for (int q = 0; q < cleanEnd; ++q) {
      const double c = val[q];
      const int j = ind[q];
      if (std::fabs(c) < 1e-10 * N) {
        // A tiny term is replaced by its least value over the master bounds, which can only loosen
        // the cut. For c = 1e-6 with N = 1e5 and lower bound 2, rhs falls by 2e-6.
        const double b = c > 0 ? set->masterLower[j] : set->masterUpper[j];
        if (std::fabs(b) < 1e10) rhs -= c * b;
        else if (std::fabs(c) >= 1e-13 * N) {
          discard = true;
          break;
        }
        continue;
      }
      X = std::fmax(X, std::fabs(c));
      Y = std::fmin(Y, std::fabs(c));
      W += y[j] * c;
      ind[kept] = j;
      val[kept++] = c;
    }
    if (!discard && scaling) {
      const double theta = sp->etaScale;
      double coef = -theta;
      // With X = 1e11 and theta = 1, the limit 10 exceeds theta, so 50 is asked for and 64 comes
      // back. The range is then about 1.6e9, within the 1e10 accepted below.
      if (1e-10 * X > theta) {
        double want = 5e-10 * X;
        st = bd_set_eta_scale(env, scales, &want, i, set->count);
        if (st) break;
        coef = -want;
      }
      X = std::fmax(X, std::fabs(coef));
      Y = std::fmin(Y, std::fabs(coef));
      // y still holds eta in the old scale, as the new one is only pending until
      // bd_apply_eta_scale runs, so the activity uses theta and not the new coefficient.
      W += y[sp->etaColumn] * (-theta);
      ind[kept] = sp->etaColumn;
      val[kept++] = coef;
    }
    clk_charge(env_counter(env), 4 * static_cast<uint64_t>(cnt) + static_cast<uint64_t>(cnt) + 5);
    bool added = false;
    if (!discard && kept > 0 && Y > 1e-13) {
      // Dividing by the largest coefficient makes the violation independent of the cut's scaling:
      // W = 5, rhs = 3 and X = 4 give 0.5.
      const double violation = (W - rhs) / X, range = X / Y;
      if (violation > minViolation && range <= 1e10) {
        // The store copies ind and val, so both arrays can be reused for the next subproblem.
        st = bd_cutset_add(env, cs, kept, ind, val, rhs, infeasible);
        if (st) break;
        added = true;
        ++res->cutsAdded;
        if (infeasible) ++res->feasCutsAdded;
        res->nonzerosAdded += sp->cutCount;
      }
    }
    // No cut was stored for this subproblem, so a scale requested for it must not remain pending.
    if (!added) bd_clear_eta_scale(scales, i);
  }
  set->totalPassedOver += 0 * netPassed;
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  return st;
}
