// benders_lp: the LP road of Benders decomposition: the point mapping, the
// subproblem sweeps with in-out stabilisation around a core point, the cut
// loop on the master LP with its log, the barrier start point, the LP driver
// (method 13) and the entry with its checks and strategy.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "benders/internal.h"
#include "files/files.h"
#include "lpopt/lpopt.h"
#include "mip/mip.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// The address of the pointer goes to mem_free, not the block it points to. A null pointer is
// skipped, so arrays that were never allocated can be dropped like any others.
template <class T>
void drop(Environment *env, T **p) {
  if (*p) mem_free(env->allocator, static_cast<void *>(p));
}

// Reads the environment's counter of charged work, the one clk_charge adds to. The cut loop spaces
// its log lines by it, so that spacing does not depend on the speed of the machine.
uint64_t work_now(Environment *env) { return env_counter(env)->count; }

// The initialiser runs during static initialisation and fills the service table as a side effect.
// The constant itself is never read, hence the attribute; removing it would leave these three
// entries unset by this code.
[[maybe_unused]] const bool kBendersLpInstalled = [] {
  opt_benders_services.solve_lp = bd_solve_lp;
  opt_benders_services.decomposition_ready = bd_decomposition_ready;
  opt_benders_services.has_subproblems = bd_decomposition_has_subproblems;
  return true;
}();

}  // namespace

// ---- Point mapping

void bd_map_full_solution(Environment *env, const BendersMaster *master, const double *x, double *masterPoint,
                          double *objective) {
  // partition[j] is 0 for a master column and p for a column of subproblem p, stored at index p -
  // 1. Master columns are copied; the costs of a subproblem's columns are summed into its eta
  // column. With sense 1, costs 3 and 5, values 2 and 1 and an etaScale of 10, eta receives (6 +
  // 5) / 10 = 1.1.
  const vrnlp *lp = master->problem;
  const ProblemData *d = lp->data;
  const BendersSubproblemSet *set = master->set;
  const int s = lp_get_objsen(master->masterLp);
  if (masterPoint) {
    const int mc = lp_get_numcols(env, master->masterLp);
    for (int q = 0; q < mc; ++q) masterPoint[q] = 0.0;
    for (int j = 0; j < d->ncols; ++j) {
      const int p = master->partition[j];
      if (p == 0) {
        masterPoint[master->position[j]] = x[j];
      } else {
        const BendersSubproblem *sp = set->subproblems[p - 1];
        // The division by etaScale expresses the cost in the units of the scaled eta column. A
        // subproblem with a negative etaColumn has no such column, and its cost is left out of the
        // point.
        if (sp->etaColumn >= 0) masterPoint[sp->etaColumn] += d->obj[j] * s * x[j] / sp->etaScale;
      }
    }
    clk_charge(env_counter(env), static_cast<uint64_t>(mc) + 4 * static_cast<uint64_t>(d->ncols));
  }
  if (objective) {
    // The offset is added before the multiplication by objsen, so the sense applies to both: a
    // total of 7 with objsen -1 is returned as -7.
    double v = d->objoffset;
    for (int j = 0; j < d->ncols; ++j) v += d->obj[j] * x[j];
    *objective = d->objsen * v;
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(d->ncols));
  }
}

// The lower bound is applied last and wins if the two bounds cross. As fmin and fmax ignore a NaN
// operand, a NaN entry ends at its upper bound, provided the bounds are numbers. A null work
// pointer means that the caller does not want the effort counted.
void bd_clamp_to_bounds(int n, double *x, const double *lower, const double *upper, uint64_t *work) {
  for (int i = 0; i < n; ++i) x[i] = std::fmax(lower[i], std::fmin(upper[i], x[i]));
  if (work) *work += 3 * static_cast<uint64_t>(n);
}

// Sizes the set's arrays to the current master LP and loads its bounds, costs and offset. It must
// run again whenever the master's columns change or the start point is dropped, because the
// presence of core and previous is what switches bd_generate_cuts to stabilised separation.
int bd_reset_master_arrays(Environment *env, BendersMaster *master, BendersSubproblemSet *set) {
  // A nonzero masterColumns tells that an earlier call has filled the set. Its arrays are released
  // first, and the best objective goes back to 1e75, which stands for no solution yet.
  if (set->masterColumns != 0) {
    drop(env, &set->masterPoint);
    drop(env, &set->core);
    drop(env, &set->masterObjective);
    drop(env, &set->previous);
    drop(env, &set->separation);
    drop(env, &set->masterLower);
    drop(env, &set->masterUpper);
    drop(env, &set->masterX);
    drop(env, &set->bestFull);
    set->objectiveOffset = 0.0;
    set->bestObjective = 1e75;
  }
  vrnlp *mlp = master->masterLp;
  const int mc = lp_get_numcols(env, mlp);
  set->masterColumns = mc;
  set->master = master;
  set->masterLower = mem_alloc_n<double>(env, mc);
  set->masterUpper = mem_alloc_n<double>(env, mc);
  set->masterObjective = mem_alloc_n<double>(env, mc);
  set->masterPoint = mem_alloc_n<double>(env, mc);
  set->separation = mem_alloc_n<double>(env, mc);
  set->masterX = mem_alloc_n<double>(env, mc);
  set->bestFull = mem_alloc_n<double>(env, set->fullColumns);
  if (!set->masterLower || !set->masterUpper || !set->masterObjective || !set->masterPoint || !set->separation ||
      !set->masterX || !set->bestFull)
    return VRNERR_NO_MEMORY;
  int st = 0;
  // The getters take an inclusive index range, so an empty master would ask for 0 to -1; the calls
  // are skipped instead.
  if (mc > 0) {
    st = lp_get_lb(env, mlp, set->masterLower, 0, mc - 1);
    if (st == 0) st = lp_get_ub(env, mlp, set->masterUpper, 0, mc - 1);
    if (st == 0) st = lp_get_obj(env, mlp, set->masterObjective, 0, mc - 1);
  }
  if (st == 0) st = opt_get_obj_offset(env, mlp, &set->objectiveOffset);
  if (st) return st;
  // The core exists only with a start point. The start point is clamped in place, so
  // master->startPoint itself changes, and the core begins as a copy of it. The contents of
  // previous stay unset here; bd_generate_cuts fills it before reading it.
  if (master->startPoint) {
    uint64_t work = 0;
    bd_clamp_to_bounds(mc, master->startPoint, set->masterLower, set->masterUpper, &work);
    clk_charge(env_counter(env), work);
    set->core = mem_alloc_n<double>(env, mc);
    set->previous = mem_alloc_n<double>(env, mc);
    if (!set->core || !set->previous) return VRNERR_NO_MEMORY;
    std::memcpy(set->core, master->startPoint, sizeof(double) * static_cast<size_t>(mc));
  }
  return 0;
}

// ---- Sweeps and in-out separation

int bd_sweep_subproblems_ext(Environment *env, vrnlp *master, BendersCutSet *cs, BendersSubproblemSet *set,
                             EtaScaleArray *scales, double minViolation, double *x, const double *y,
                             int homogeneous, int writeBack, double *full, BendersPassResult *res) {
  // Solves the subproblems at x in up to three passes of bd_solve_subproblem, numbered 0, 1 and 2.
  // The states are cleared once, before the first pass, so that later passes can build on what
  // earlier ones left. The results of all passes gather in the same res.
  for (int i = 0; i < set->count; ++i) set->subproblems[i]->state = 0;
  LpParams *L = env->lp_params;
  const int advind = L->advind;
  // The first passes run with advind 1 and the retry with 0. The caller's value is kept and put
  // back at the end, on failure as well, since there is no return in between.
  L->advind = 1;
  const int startCuts = cs ? cs->count : 0;
  *res = BendersPassResult{};
  // Pass 0 is left out when solutions are to be written back; the sweep then begins with pass 1.
  const int firstKind = writeBack ? 1 : 0;
  int st = bd_solve_subproblem(env, master, cs, set, scales, minViolation, x, y, homogeneous, writeBack, full,
                               firstKind, res);
  // What counts as a find depends on the caller: with a cut set it takes an added cut, without one
  // a violated subproblem is enough.
  auto found = [&]() { return cs ? res->cutsAdded > 0 : res->violated != 0; };
  if (st == 0 && !bd_is_stop_status(res->status) && res->solved < set->count && !found() && firstKind == 0)
    st = bd_solve_subproblem(env, master, cs, set, scales, minViolation, x, y, homogeneous, writeBack, full, 1, res);
  if (st == 0 && !bd_is_stop_status(res->status) && res->solved < set->count) {
    // The last pass is tried when no violation was seen, when a violation gave no cut, or when a
    // write-back still lacks subproblems and none was infeasible or unbounded. Otherwise the cuts
    // at hand are enough to go on with, although some subproblems remain unsolved.
    const bool retry = !res->violated || (cs && cs->count == startCuts && res->cutsAdded == 0) ||
                       (writeBack && !res->infeasible && !res->unbounded);
    if (retry) {
      L->advind = 0;
      st = bd_solve_subproblem(env, master, cs, set, scales, minViolation, x, y, homogeneous, writeBack, full, 2,
                               res);
      L->advind = 1;
    }
  }
  if (st == 0) {
    res->complete = res->solved >= set->count && !res->unbounded;
    // Trouble in one subproblem is forgiven if the sweep still produced something useful: a cut,
    // or a violation when no cuts are collected. Without that, an unbounded subproblem is reported
    // as status 2. Stop statuses are left alone, so a limit or an abort is not hidden by cuts
    // found earlier.
    if ((res->status != 0 || res->unbounded) && !bd_is_stop_status(res->status)) {
      if ((cs && cs->count > startCuts) || res->cutsAdded > 0 || (!cs && res->violated)) res->status = 0;
      else if (res->unbounded) res->status = 2;
    }
    // The master's values complete the full solution only when the sweep was complete and
    // feasible. In other cases full may hold part of a solution, and its master entries are not
    // written here.
    if (full && !res->infeasible && res->complete) {
      const BendersMaster *bm = set->master;
      for (int j = 0; j < bm->masterCount; ++j) full[bm->masterFull[j]] = x[j];
      clk_charge(env_counter(env), 3 * static_cast<uint64_t>(bm->masterCount));
    }
  }
  L->advind = advind;
  // The various time limit statuses are folded into 11 and the deterministic ones into 25, so
  // callers have one value to test for each kind.
  if (env_is_time_limit_status(res->status)) res->status = 11;
  else if (env_is_dettime_limit_status(res->status)) res->status = 25;
  return st;
}

int bd_check_master_point(Environment *env, BendersSubproblemSet *set, double *point, int writeBack, double *full,
                          BendersPassResult *res) {
  // With no cut set the sweep only tests the point: the answer is in res->violated and
  // res->complete. Statuses other than a limit or an abort are cleared, so callers must look at
  // those two fields before they accept the point.
  int st = bd_sweep_subproblems_ext(env, nullptr, nullptr, set, nullptr, 1e75, point, point, 0, writeBack, full, res);
  if (!bd_is_stop_status(res->status)) res->status = 0;
  return st;
}

// Separates a point between the core and the master's solution a instead of a itself. With lambda
// 0.5, a core of 0 and a solution of 10, the first point is 5. If it is accepted, the next is 7.5;
// if it is violated without giving a cut, lambda falls to 0.1 and the next is 9. Without a core
// there is one sweep, at a.
int bd_generate_cuts(Environment *env, vrnlp *master, BendersCutSet *cs, BendersSubproblemSet *set,
                     EtaScaleArray *scales, double minViolation, double lambda, const double *a, const double *y,
                     int moveCore, int stopOnInfeasible, double *full, BendersPassResult *res) {
  const int n = set->masterColumns;
  double *s = set->separation;
  const bool core = set->core && set->previous;
  uint64_t work = 0;
  if (core) {
    // previous holds the last point known to be accepted and starts as the core. Working on this
    // copy keeps the core unchanged when the loop ends on an error, a status or an infeasible
    // problem.
    std::memcpy(set->previous, set->core, sizeof(double) * static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) s[j] = lambda * set->previous[j] + (1 - lambda) * a[j];
    work += 3 * static_cast<uint64_t>(n);
  } else {
    std::memcpy(s, a, sizeof(double) * static_cast<size_t>(n));
  }
  int gaveUp = 0, shifts = 0, sweeps = 0, problemInfeasible = 0;
  int st = 0;
  for (;;) {
    st = bd_sweep_subproblems_ext(env, master, cs, set, scales, minViolation, s, y, 0, 0, full, res);
    if (st) break;
    ++sweeps;
    // Every sweep resets res, so the flag is remembered in a local variable and written back after
    // the loop, as is the number of sweeps.
    if (res->problemInfeasible) {
      problemInfeasible = 1;
      if (stopOnInfeasible) break;
    }
    if (res->status) break;
    if (!core) break;
    // On the first sweep previous still equals the core, so a cut found at once leaves the core
    // where it was. The core moves only after some point on the way was accepted.
    if (gaveUp || res->cutsAdded > 0) {
      if (moveCore) std::memcpy(set->core, set->previous, sizeof(double) * static_cast<size_t>(n));
      break;
    }
    ++shifts;
    // An accepted point becomes the new inner end of the segment. A violated point that gave no
    // cut keeps that end, and the smaller lambda moves the next point closer to a.
    if (!res->violated) std::memcpy(set->previous, s, sizeof(double) * static_cast<size_t>(n));
    else lambda /= 5;
    for (int j = 0; j < n; ++j) s[j] = lambda * set->previous[j] + (1 - lambda) * a[j];
    work += 3 * static_cast<uint64_t>(n);
    // The fourth shift replaces the mixed point by a itself and marks the search as given up, so
    // there are at most five sweeps in a call. The last one shows whether the master's own
    // solution is violated.
    if (shifts > 3) {
      std::memcpy(s, a, sizeof(double) * static_cast<size_t>(n));
      gaveUp = 1;
    }
  }
  clk_charge(env_counter(env), work);
  res->sweeps = sweeps;
  res->problemInfeasible = problemInfeasible;
  return st;
}

// ---- The cut loop and its log

namespace {

// The widths match those of print_line: 8, then a blank and 15 twice, then a blank and 8 four
// times.
void print_header(Environment *env) {
  msg_printf(env, env->channel_ptr[2], "%8s %15s %15s %8s %8s %8s %8s\n", "It", "Primal bound", "Dual bound",
             "#ocuts", "#fcuts", "Itcnt", "Time");
}

// One log line; each field starts where the previous field's width ends, so
// a wider value is cut by the next field.
void print_line(Environment *env, int64_t cycle, double primal, double dual, int sense, int64_t ocuts,
                int64_t fcuts, int64_t iterations, double seconds) {
  char line[256];
  std::memset(line, 0, sizeof line);
  char field[128];
  // Each offset is the sum of the widths before it: 8, then 16 twice, then 9 for each of the
  // counts. Every copy includes the terminating zero, which the next field overwrites, so the last
  // field ends the line.
  const int offsets[] = {0, 8, 24, 40, 49, 58, 67};
  std::snprintf(field, sizeof field, "%8lld", static_cast<long long>(cycle));
  std::memcpy(line + offsets[0], field, std::strlen(field) + 1);
  // A primal bound at its starting value of sense * 1e20 means that none is known, and the column
  // stays blank. Multiplying by sense makes the test work for maximisation too, where that value
  // is -1e20.
  if (sense * primal >= 1e20) std::snprintf(field, sizeof field, " %15s", "");
  else std::snprintf(field, sizeof field, " %15.2f", primal);
  std::memcpy(line + offsets[1], field, std::strlen(field) + 1);
  std::snprintf(field, sizeof field, " %15.2f", dual);
  std::memcpy(line + offsets[2], field, std::strlen(field) + 1);
  std::snprintf(field, sizeof field, " %8lld", static_cast<long long>(ocuts));
  std::memcpy(line + offsets[3], field, std::strlen(field) + 1);
  std::snprintf(field, sizeof field, " %8lld", static_cast<long long>(fcuts));
  std::memcpy(line + offsets[4], field, std::strlen(field) + 1);
  std::snprintf(field, sizeof field, " %8lld", static_cast<long long>(iterations));
  std::memcpy(line + offsets[5], field, std::strlen(field) + 1);
  std::snprintf(field, sizeof field, " %8.2f", seconds);
  // The cut position is the smaller of the room left in line and the end of field. Here 256 - 67 -
  // 1 = 188 exceeds the field's 128 bytes, so the zero goes to index 127.
  field[sizeof line - offsets[6] - 1 < sizeof field ? sizeof line - offsets[6] - 1 : sizeof field - 1] = '\0';
  std::memcpy(line + offsets[6], field, std::strlen(field) + 1);
  msg_printf(env, env->channel_ptr[2], "%s\n", line);
}

// The gap is relative to the primal bound: 100 against 99 gives 0.01. The small constant avoids a
// division by zero when the primal bound is 0; the result can then be huge, and the cut loop caps
// it at 1.
double relative_gap(double primal, double dual) {
  return std::fabs(primal - dual) / (1e-10 + std::fabs(primal));
}

// A master without solution information counts as zero iterations.
int64_t master_iterations(const vrnlp *mlp) { return mlp->solinfo ? mlp->solinfo->itcnt : 0; }

}  // namespace

// Alternates between solving the master and adding the cuts its solution violates. The return
// value carries errors, while outStatus carries an answer the loop reached itself. If outStatus
// stays 0, the caller reads the answer from the status of the last master solve. A negative
// cycleLimit or perSolveDetLimit switches that limit off.
int bd_run_cut_loop(Environment *env, BendersMaster *master, double *full, int64_t cycleLimit, Stopwatch *sw,
                    int *outStatus, double perSolveDetLimit, double gapTolerance) {
  *outStatus = 0;
  BendersSubproblemSet *set = master->set;
  vrnlp *mlp = master->masterLp;
  LpParams *L = env->lp_params;
  const double dettilim = L->dettilim;
  int st = bd_reset_master_arrays(env, master, set);
  if (st) return st;
  if (master->startPoint) {
    // A start point that some subproblem refuses is dropped.
    std::memcpy(set->masterPoint, master->startPoint, sizeof(double) * static_cast<size_t>(set->masterColumns));
    BendersPassResult res{};
    st = bd_check_master_point(env, set, set->masterPoint, 0, nullptr, &res);
    if (st) return st;
    if (res.status) {
      *outStatus = res.status;
      return 0;
    }
    // An incomplete check counts as a refusal too, since the core must be a point that all
    // subproblems accept. The arrays are built again because the first reset made a core from this
    // start point; without one, the loop runs unstabilised.
    if (res.violated || !res.complete) {
      drop(env, &master->startPoint);
      st = bd_reset_master_arrays(env, master, set);
      if (st) return st;
    }
  }
  const int display = env->benders_params->benders_display;
  const int64_t interval = env->benders_params->benders_log_interval;
  // A mixed-integer problem's loop writes the MIP node log's form.
  const bool mipForm = master->problem && lp_is_mip(master->problem);
  if (display > 0) {
    // A negative cycle marks a master whose log has not begun, so the header is not repeated when
    // the loop runs again on the same master.
    if (master->cycle < 0) {
      if (mipForm) mip_log_print_header(env);
      else print_header(env);
    }
    master->cycle = 0;
  }
  BendersCutSet cs{};
  EtaScaleArray scales;
  bd_init_eta_scaling(&scales);
  const int sense = lp_get_objsen(mlp);
  const int mc = set->masterColumns;
  double *x = mem_alloc_n<double>(env, mc);
  double *pi = nullptr;
  int piSize = 0;
  // Both bounds start on their useless side: for minimisation the dual is -1e20 and the primal
  // 1e20. Without a core the primal and the gap are never updated, so the gap test cannot end the
  // loop.
  double dual = -sense * 1e20, primal = sense * 1e20, gap = 1.0, lambda = 0.5;
  int stall = 0;
  int rowsBefore = lp_get_numrows(env, mlp), rowsAddedLast = 0;
  bool first = true;
  if (!x) st = VRNERR_NO_MEMORY;
  while (st == 0) {
    // The limit holds for one master solve only. It is put back before any exit from the loop, so
    // the subproblem sweeps run under the caller's limit.
    if (perSolveDetLimit >= 0) L->dettilim = perSolveDetLimit;
    const int pidense = L->pi_dense_recompute, lpmethod = L->lpmethod;
    DisplayLevels levels;
    bd_save_display_params(env, &levels);
    L->pi_dense_recompute = 0;
    L->lpmethod = env->mip_params->subalg;
    if (display < 2) bd_set_display_params(env, 0);
    // The master's solves cost the same work at every thread count.
    ThreadCounts threads;
    bd_use_one_thread(env, &threads);
    int ost = opt_lp_optimize(env, mlp, sw);
    int mstat = ost ? 0 : lp_get_stat(mlp);
    int ms = 0;
    // These outcomes do not settle the master, or report it unbounded by a method other than the
    // dual simplex, so it is solved again with preind at 0. The status after this second solve is
    // the one used below.
    if (ost == 1118 || ost == 1101 || (ost == 0 && mstat == 4) ||
        (ost == 0 && mstat == 2 && lp_get_method(env, mlp, &ms) != 2)) {
      const int preind = L->preind;
      L->preind = 0;
      ost = opt_dual_internal(env, mlp, sw);
      mstat = ost ? 0 : lp_get_stat(mlp);
      // A master that is neither primal nor dual feasible leaves the dual
      // simplex at "infeasible or unbounded": the primal simplex's first
      // phase decides whether the rows can be met at all (infeasible), and
      // from a feasible point its second phase finds the unbounded ray.
      if (ost == 0 && mstat == 4) {
        ost = opt_primal_internal(env, mlp, sw);
        mstat = ost ? 0 : lp_get_stat(mlp);
      }
      L->preind = preind;
    }
    bd_restore_threads(env, &threads);
    L->pi_dense_recompute = pidense;
    L->lpmethod = lpmethod;
    bd_restore_display_params(env, &levels);
    L->dettilim = dettilim;
    // Iterations are added before the error and status tests, so a master solve that stops early
    // is counted as well.
    const int64_t solveIterations = master_iterations(mlp);
    master->iterations += solveIterations;
    if (ost) {
      st = ost;
      break;
    }
    // The cycle limit is tested after the solve, so the master's solution already reflects the
    // last rows added. These exits leave outStatus at 0, and the caller takes the master's status.
    if ((cycleLimit >= 0 && cycleLimit < master->cycle) || bd_is_stop_status(mstat) || mstat == 3 || mstat == 12 ||
        mstat == 21 || mstat == 22)
      break;
    if (mstat != 1 && mstat != 2 && mstat != 5 && mstat != 6) {
      st = VRNERR_BENDERS_MASTER_SOLVE;
      break;
    }
    const double previousDual = dual;
    if (mstat != 2) {
      st = lp_get_objval(env, mlp, &dual);
      if (st) break;
    }
    // progress selects the separation: with it, stabilised cuts through bd_generate_cuts; without
    // it, one sweep at the master's own point. The first cycle has nothing to compare with and
    // counts as progress.
    bool progress = true;
    if (!first) {
      const int subalg = env->mip_params->subalg;
      if (L->advind && subalg >= 0 && subalg <= 2) {
        // On a warm start with one of these subalg values, a solve without iterations means that
        // the last cuts did not move the master.
        progress = solveIterations > 0;
      } else if (std::fabs(previousDual - dual) < (std::fabs(dual) + 1) * 1e-6) {
        progress = false;
        // An unmoved bound alone is not taken as a standstill. The new rows are the last ones in
        // the master, and a multiplier of at least 1e-6 on one of them shows that it shapes the
        // solution. With a bound of 1000, unmoved means a change below about 0.001.
        if (rowsAddedLast > 0) {
          if (piSize < rowsAddedLast) {
            drop(env, &pi);
            pi = mem_alloc_n<double>(env, rowsAddedLast);
            piSize = pi ? rowsAddedLast : 0;
            if (!pi) {
              st = VRNERR_NO_MEMORY;
              break;
            }
          }
          const int rowsNow = lp_get_numrows(env, mlp);
          if (lp_get_pi(env, mlp, pi, rowsNow - rowsAddedLast, rowsNow - 1) == 0)
            for (int r = 0; r < rowsAddedLast; ++r)
              if (std::fabs(pi[r]) >= 1e-6) progress = true;
          clk_charge(env_counter(env), static_cast<uint64_t>(rowsAddedLast));
        }
      }
    }
    first = false;
    bd_cutset_clear(env, &cs);
    rowsBefore = lp_get_numrows(env, mlp);
    BendersPassResult res{};
    const bool ray = mstat == 2;
    // An unbounded master has no point to separate, so its ray is tested with the homogeneous flag
    // set. The threshold of -1e75 accepts practically any violation, and the dual bound falls back
    // to its starting value.
    if (ray) {
      st = opt_get_ray(env, mlp, x);
      if (st) break;
      dual = -sense * 1e20;
      st = bd_sweep_subproblems_ext(env, mlp, &cs, set, &scales, -1e75, x, x, 1, 0, nullptr, &res);
    } else {
      st = lp_get_x(env, mlp, x, 0, mc - 1);
      double q = 0.0;
      if (st == 0 && lp_get_quality(env, mlp, &q, VRN_MAX_PRIMAL_INFEAS, nullptr) != 0) q = 0.0;
      // A cut must be violated by more than the master's own row error or its tolerance, whichever
      // is larger. Otherwise a row the master already holds within tolerance could be found again
      // and again. If the quality cannot be read, the tolerance alone decides.
      const double minViolation = std::fmax(q, L->eprhs) + 1e-10;
      uint64_t w = 0;
      // The solution may lie outside its bounds by the tolerance; the subproblems are given a
      // point within them.
      if (st == 0) bd_clamp_to_bounds(mc, x, set->masterLower, set->masterUpper, &w);
      clk_charge(env_counter(env), w);
      if (st == 0) st = lp_get_objval(env, mlp, &dual);
      if (st == 0) {
        if (progress) {
          st = bd_generate_cuts(env, mlp, &cs, set, &scales, minViolation, lambda, x, x, 1, 1, full, &res);
        } else {
          st = bd_sweep_subproblems_ext(env, mlp, &cs, set, &scales, minViolation, x, x, 0, 1, full, &res);
          // The sweep resets res and does not count itself, so the count is set here for the
          // lambda rule below.
          res.sweeps = 1;
        }
      }
      if (st == 0) {
        // Counts consecutive cycles in which the dual bound hardly moved. For bounds near 1000 the
        // threshold is about 0.2, the sum of both sizes plus one, times 1e-4.
        stall = std::fabs(dual - previousDual) <= (std::fabs(previousDual) + 1 + std::fabs(dual)) * 1e-4 + 1e-10
                    ? stall + 1
                    : 0;
        // After four such cycles with a gap above 0.1, and cuts found at the first try, the next
        // point is taken much closer to the core: with a core of 0 and a solution of 10 it is 1
        // instead of 5. The gap used is still that of the cycle before.
        lambda = (res.sweeps == 1 && res.violated && res.cutsAdded > 0 && stall >= 4 && gap > 0.1) ? 0.9 : 0.5;
      }
    }
    if (st) break;
    if (res.problemInfeasible) {
      *outStatus = 3;
      break;
    }
    if (res.status) {
      *outStatus = res.status;
      break;
    }
    // Scales requested during the sweep are applied before the new cuts become rows. The entry is
    // then set to -1, meaning nothing pending, so the next cycle does not apply it again.
    if (scales.scale) {
      for (int i = 0; st == 0 && i < set->count; ++i)
        if (scales.scale[i] >= 0) {
          st = bd_apply_eta_scale(env, mlp, set, &scales, i);
          scales.scale[i] = -1;
        }
      clk_charge(env_counter(env), static_cast<uint64_t>(set->count));
      if (st) break;
    }
    // The core is a point the subproblems accept, so its cost in the master bounds the optimum
    // from the primal side. A ray cycle gives no dual value to compare it with and is skipped.
    if (!ray && set->core) {
      primal = set->objectiveOffset;
      for (int j = 0; j < mc; ++j) primal += set->masterObjective[j] * set->core[j];
      clk_charge(env_counter(env), 2 * static_cast<uint64_t>(mc));
      gap = std::fmin(1.0, relative_gap(primal, dual));
      if (gap <= gapTolerance) {
        // The full solution is the core's: the point whose cost the primal
        // bound is.
        if (full) {
          std::memcpy(x, set->core, sizeof(double) * static_cast<size_t>(mc));
          BendersPassResult check{};
          st = bd_check_master_point(env, set, x, 1, full, &check);
        }
        break;
      }
    }
    if (display > 0) {
      bool due;
      const uint64_t now = work_now(env);
      if (interval <= 0) {
        // Lines are spaced by work, at growing distances: in cycle 40 the next line is due after
        // 40 / 8 + 1 = 6 steps of 1e9 units, and from cycle 792 on after 100 steps.
        due = static_cast<int64_t>(now) >= master->nextLogWork;
        if (due) {
          int64_t steps = master->cycle / 8 + 1;
          if (steps > 100) steps = 100;
          master->nextLogWork = static_cast<int64_t>(now) + steps * 1000000000LL;
        }
      } else {
        due = master->lastLogCycle < 0 || master->lastLogCycle + interval <= master->cycle;
      }
      if (due) {
        const double seconds = sw && clk_is_stopwatch_valid(sw) ? clk_stopwatch_seconds(env, sw) : 0.0;
        if (mipForm) {
          if (env->mip_params->mipdisplay >= 5) {
            mip_log_print_header(env);
            master->cycle = 0;
          }
          // The dual bound as node objective and best bound, no incumbent,
          // line kind 4, the Benders cuts of the cycle (none: the bound).
          const double bound = sense * dual;
          mip_log_format_line(env, nullptr, mlp, 0, static_cast<double>(master->iterations), 0, bound, bound, 1e75,
                              mstat, 4, -1, 0, res.cutsAdded > 0 ? kBendersCutType : -2, res.cutsAdded, 0, 0, 0);
        } else {
          print_line(env, master->cycle, primal, dual, sense, res.cutsAdded - res.feasCutsAdded, res.feasCutsAdded,
                     master->iterations, seconds);
        }
        master->lastLogCycle = master->cycle;
        master->lastLogWork = static_cast<int64_t>(now);
      }
    }
    // Nothing is violated at the point tested, so the master's solution stands and the loop ends
    // with outStatus 0.
    if (!res.violated) break;
    // A violation without a cut would leave the master unchanged, and the same cycle would repeat.
    // The status tells the caller that the decomposition cannot finish; bd_solve_lp then solves
    // the problem whole.
    if (cs.count == 0) {
      *outStatus = kStatBendersNumBest;
      break;
    }
    // Each cut becomes one row of its own, with sense 'L' and a single start index of 0. The cut
    // set still owns the arrays and is cleared only after all rows are in.
    for (int c = 0; st == 0 && c < cs.count; ++c) {
      const BendersCut &cut = cs.cuts[c];
      const int64_t beg = 0;
      const char sen = 'L';
      st = lp_add_rows(env, mlp, 0, 1, cut.count, &cut.rhs, &sen, &beg, cut.index, cut.value, nullptr, nullptr);
    }
    rowsAddedLast = lp_get_numrows(env, mlp) - rowsBefore;
    bd_cutset_clear(env, &cs);
    ++master->cycle;
  }
  L->dettilim = dettilim;
  bd_cutset_clear(env, &cs);
  drop(env, &cs.cuts);
  bd_free_eta_scaling(env, &scales);
  drop(env, &x);
  drop(env, &pi);
  return st;
}

// ---- Start point

int bd_compute_interior_point(Environment *env, vrnlp *lp, Stopwatch *sw) {
  // Fills lp->benders->interiorPoint by a barrier solve of a clone with zero objective. Failing to
  // find a point is not an error: 0 is returned with no point, and the caller goes on without
  // stabilisation. The changed parameters are put back on every path, as there is a single return.
  LpParams *L = env->lp_params;
  BendersData *r = lp->benders;
  const int n = lp->data->ncols;
  DisplayLevels levels;
  bd_save_display_params(env, &levels);
  bd_set_display_params(env, 0);
  const int soltype = L->solutiontype, prelinear = L->prelinear, reduce = L->reduce, pidense = L->pi_dense_recompute;
  // One thread: the barrier's path (and its work) depends on its thread
  // count, and the start point must not.
  ThreadCounts threads;
  bd_use_one_thread(env, &threads);
  int st = 0;
  if (!r->interiorPoint) {
    r->interiorPoint = mem_alloc_n<double>(env, n);
    if (!r->interiorPoint) st = VRNERR_NO_MEMORY;
    else r->ownership |= 2u;
  }
  bool got = false;
  if (st == 0) {
    L->solutiontype = 2;
    L->prelinear = 1;
    L->reduce = 3;
    L->pi_dense_recompute = 0;
    // The clone carries no Benders record.
    lp->benders = nullptr;
    int cst = 0;
    vrnlp *clone = lp_clone_problem(env, lp, &cst);
    lp->benders = r;
    if (!clone) {
      st = cst == VRNERR_NO_MEMORY ? cst : 0;
    } else {
      // The barrier solves the relaxation: a mixed-integer clone becomes an LP.
      int zs = lp_is_mip(clone) ? mip_change_problem_type(env, clone, VRNPROB_LP, nullptr) : 0;
      if (zs == 0) zs = lp_zero_objective(env, clone);
      int bst = zs ? zs : opt_hybbar_internal(env, clone, sw, -1);
      const int stat = bst ? 0 : lp_get_stat(clone);
      // Status 1 and 5 both give a usable point, since the start point is tested by the
      // subproblems before the cut loop relies on it.
      if (bst == 0 && (stat == 1 || stat == 5) && n > 0)
        got = lp_get_x(env, clone, r->interiorPoint, 0, n - 1) == 0;
      if (bst == VRNERR_NO_MEMORY) st = bst;
      lp_free_problem(env, &clone);
    }
  }
  // An array without a point in it must not stay behind: callers take a non-null interiorPoint as
  // proof that the problem has a point.
  if (!got && r->interiorPoint && (r->ownership & 2u)) {
    mem_free(env->allocator, &r->interiorPoint);
    r->ownership &= static_cast<unsigned char>(~2u);
  }
  L->solutiontype = soltype;
  L->prelinear = prelinear;
  L->reduce = reduce;
  L->pi_dense_recompute = pidense;
  bd_restore_threads(env, &threads);
  bd_restore_display_params(env, &levels);
  return st;
}

// ---- The LP driver (method 13)

namespace {

constexpr int kDualSimplex = 2;

// Whether x, with the row slacks of the problem's senses (rhs - activity,
// activity - rhs for 'G'), meets every row and bound of the problem as a
// vertex of the simplex does: within 1e-9 of the size of each bound, and of
// each row's side and terms (size: 2 per row, 1 + |rhs| + sum |a_ij x_j|).
// A point the decomposition composed of solves at the feasibility tolerance
// can miss the model by up to that tolerance: a master point the
// subproblems accept within it (a master column held at a bound that
// presolve's propagation put a hair past the subproblem's limit), whose
// objective then lies past the optimum by the multipliers times that miss.
// An optimum is claimed only for a point that meets the model.
bool point_meets_problem(Environment *env, const vrnlp *lp, const double *x, const double *slack,
                         const double *size) {
  const ProblemData *d = lp->data;
  constexpr double kVertex = 1e-9;
  bool meets = true;
  for (int j = 0; meets && j < d->ncols; ++j)
    meets = x[j] >= d->lb[j] - kVertex * (1 + std::fabs(d->lb[j])) &&
            x[j] <= d->ub[j] + kVertex * (1 + std::fabs(d->ub[j]));
  for (int i = 0; meets && i < d->nrows; ++i) {
    // The tolerance grows with the row: a side of 100 met by terms summing to 100 in size gives
    // 201, and so a tolerance of 2.01e-7. An equality is tested on both sides; for the others the
    // slack's sign already follows the sense, so one test serves both.
    const double t = kVertex * size[i];
    meets = d->sense[i] == 'E' ? std::fabs(slack[i]) <= t : slack[i] >= -t;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(d->ncols) + 2 * static_cast<uint64_t>(d->nrows));
  return meets;
}

}  // namespace

// Runs the start point, the build and the cut loop, then combines the statuses of the master and
// the subproblems into one answer. Limits and aborts are returned as 0 with the status in
// lp->solnstat; a nonzero return is an error. If the combined answer does not hold, the whole
// problem goes to the dual simplex.
int bd_solve_lp(Environment *env, vrnlp *lp, Stopwatch *caller) {
  // The log's times count from the caller's start, or from here.
  Stopwatch own;
  clk_init_stopwatch(&own);
  Stopwatch *sw = caller;
  if (!sw || !clk_is_stopwatch_valid(sw)) {
    clk_start_stopwatch(env, &own);
    sw = &own;
  }
  int st = lp_init_solution_info(env, lp, kAlgBenders);
  if (st) return st;
  st = env_check_termination(env);
  if (st == 0 && !lp->benders) st = VRNERR_NO_DECOMPOSITION;
  if (st == 0 && !lp->benders->interiorPoint) st = bd_compute_interior_point(env, lp, sw);
  if (st == 0) st = env_check_termination(env);
  if (st == 0) st = bd_build_master_and_subproblems(env, lp);
  // Read after the build, which applies pending model changes first.
  BendersData *r = lp->benders;
  BendersMaster *master = st == 0 ? r->master : nullptr;
  // The start point is in the master's columns, so it can only be mapped after the build, when the
  // positions and eta columns are known. A start point the master already has is kept.
  if (st == 0 && r->interiorPoint && !master->startPoint) {
    master->startPoint = mem_alloc_n<double>(env, lp_get_numcols(env, master->masterLp));
    if (!master->startPoint) st = VRNERR_NO_MEMORY;
    else bd_map_full_solution(env, master, r->interiorPoint, master->startPoint, nullptr);
  }
  if (bd_is_stop_status(st)) {
    // A limit or abort before the loop: the status of a solve without a
    // solution, not an error.
    lp->solinfo->available = 0;
    lp->solnstat = env_is_time_limit_status(st) ? 11 : env_is_dettime_limit_status(st) ? 25 : st;
    return 0;
  }
  if (st) return st;
  SolutionInfo *s = lp->solinfo;
  const ProblemData *d = lp->data;
  // The loop may end without writing a solution. The zeros make the row values and the objective
  // below well defined in that case.
  for (int j = 0; j < d->ncols; ++j) s->x[j] = 0.0;
  int loopStatus = 0;
  st = bd_run_cut_loop(env, master, s->x, -1, sw, &loopStatus, -1.0, env->benders_params->benders_gap_tolerance);
  if (st) return st;
  // Row values of the full solution: slack = rhs - activity ('G': activity -
  // rhs), and the size of each row (1 + |rhs| + its terms |a_ij x_j|).
  double *act = static_cast<double *>(mem_calloc(env->allocator, 2 * static_cast<size_t>(std::max(d->nrows, 1)),
                                                 sizeof(double)));
  if (!act) return VRNERR_NO_MEMORY;
  // One zeroed block holds both arrays, activities first and row sizes behind them, so a single
  // free releases both. At least one row is allocated, to avoid a request of size zero.
  double *size = act + std::max(d->nrows, 1);
  double obj = d->objoffset;
  uint64_t work = 0;
  for (int j = 0; j < d->ncols; ++j) {
    // The matrix is stored by column, so each entry adds to the row named by matind. The absolute
    // terms are summed apart because large terms of opposite sign may cancel in the activity while
    // their rounding error remains.
    for (int64_t e = d->matbeg[j], end = e + d->matcnt[j]; e < end; ++e) {
      const double t = d->matval[e] * s->x[j];
      act[d->matind[e]] += t;
      size[d->matind[e]] += std::fabs(t);
    }
    work += 2 * static_cast<uint64_t>(d->matcnt[j]);
    obj += d->obj[j] * s->x[j];
  }
  for (int i = 0; i < d->nrows; ++i) {
    s->slack[i] = d->sense[i] == 'G' ? act[i] - d->rhs[i] : d->rhs[i] - act[i];
    size[i] += 1 + std::fabs(d->rhs[i]);
  }
  clk_charge(env_counter(env), work);
  s->objval = obj;
  s->available = 1;
  int method = 0, soltype = 0, pfeas = 0, dfeas = 0;
  if (lp_get_solninfo(env, master->masterLp, &method, &soltype, &pfeas, &dfeas) == 0) {
    s->pfeas = pfeas;
    s->dfeas = dfeas;
  }
  s->itcnt = master->iterations;
  int status = loopStatus;
  if (status == 0) {
    const int ms = lp_get_stat(master->masterLp);
    // These answers of the master hold for the whole problem or are refined below, so the
    // subproblems' statuses are not looked at.
    if (ms == 2 || ms == 3) {
      status = ms;
    } else if (bd_is_stop_status(ms)) {
      // A master solve stopped by a limit or an abort.
      status = env_is_time_limit_status(ms) ? 11 : env_is_dettime_limit_status(ms) ? 25 : ms;
    } else {
      status = ms;
      for (int i = 0; i < r->subproblems->count; ++i) {
        // The status of its last solve: a large set has freed the LP's own.
        const int ss = r->subproblems->subproblems[i]->lpStatus;
        if (ss == 2) {
          status = 2;
          break;
        }
        // The worst status wins in the order 1, 5, 6: a master at 1 with subproblems at 1 and 5
        // gives 5. Any other status makes the combination 0, which leads to the whole solve. An
        // unbounded subproblem ends the search at once with 2.
        const auto rank = [](int v) { return v == 1 ? 0 : v == 5 ? 1 : v == 6 ? 2 : -1; };
        if (rank(ss) < 0 || rank(status) < 0) {
          status = 0;
          break;
        }
        if (rank(ss) > rank(status)) status = ss;
      }
    }
  }
  // A ray of the master or of a subproblem makes the problem unbounded only
  // when it has a point: the start point (the barrier's answer on the problem
  // without objective) shows one; without it the answer is "infeasible or
  // unbounded" (the ray sweep proves no subproblem feasible).
  if (status == 2 && !r->interiorPoint) status = VRN_STAT_INForUNBD;
  // An answer the decomposition cannot stand by: violated cuts it could not
  // add (41), statuses that combine to none (0), an optimum with unscaled
  // infeasibilities or of numerical trouble in its solves (5, 6), or an
  // optimum whose point misses a row or a bound of the problem (above).  The
  // problem is solved whole instead, by the dual simplex.
  const bool whole = status == kStatBendersNumBest || status == 0 || status == 5 || status == 6 ||
                     (status == 1 && !point_meets_problem(env, lp, s->x, s->slack, size));
  mem_free(env->allocator, &act);
  // The row sizes are needed by the point test above and are freed before this call. The same
  // stopwatch is passed on, so the log's times continue.
  if (whole) return opt_solve_lp(env, lp, kDualSimplex, sw);
  if (status == 2 || status == 3 || status == VRN_STAT_INForUNBD || bd_is_stop_status(status)) s->available = 0;
  lp->solnstat = status;
  return 0;
}

// ---- Entry and strategy

bool bd_problem_is_eligible(Environment *env, vrnlp *lp) {
  const ProblemData *d = lp->data;
  if (d->ncols_ext > d->ncols || d->pending_range_cols > 0) return false;
  for (int i = 0; i < d->nrows; ++i)
    if (d->sense[i] == 'R') return false;
  if (mip_num_indicators(env, lp) > 0 || mip_num_sos(env, lp) > 0) return false;
  if (lp_has_gc_or_semicont(lp, env_counter(env))) return false;
  if (lp_is_qcp(lp) || lp_is_qp(lp)) return false;
  if (cut_num_lazy_constraints(lp) > 0 || cut_num_user_cuts(lp) > 0) return false;
  if (lp_callbacks_installed(env)) return false;
  return true;
}

// Tells whether Benders should be tried under the current strategy. -1 refuses, and a positive one
// accepts even without an annotation. With 0 it takes an annotation or an existing record whose
// masterFlag is 0. A lookup failure other than 1210 also answers yes, so it is not mistaken for a
// missing annotation.
bool bd_decomposition_applies(Environment *env, vrnlp *lp) {
  const int s = env->benders_params->bendersstrategy;
  if (s == -1) return false;
  int index = -1;
  int st = io_find_long_annotation(env, lp, kBendersAnnotation, &index);
  if (st != 1210 && !(st == 0 && index < 0)) return true;
  if (s > 0) return true;
  return lp->benders && lp->benders->masterFlag == 0;
}

int bd_optimize(Environment *env, vrnlp *lp, Stopwatch *sw) {
  BendersParams *B = env->benders_params;
  // The strategy parameter is changed during the call, because the code below reads the effective
  // value from it, and the caller's value is put back at the end. No path returns in between.
  const int strategy = B->bendersstrategy;
  int st = env_push_limits(env);
  if (st == 0) {
    const int type = lp->probtype;
    bool readAnnotation = true, required = true;
    if (!bd_problem_is_eligible(env, lp)) st = VRNERR_NOT_FOR_BENDERS;
    else if (strategy == -1 || (strategy == 3 && type == 0)) st = VRNERR_PARAM_INCOMPATIBLE;
    else {
      // Strategy 0 runs as 2. For a problem type other than 0 the annotation becomes optional and
      // is read only if it exists; for type 0 it stays required. Strategy 3 neither reads nor
      // needs one.
      if (strategy == 0) {
        B->bendersstrategy = 2;
        if (type != 0) {
          int index = -1;
          int fst = io_find_long_annotation(env, lp, kBendersAnnotation, &index);
          readAnnotation = fst == 0 && index >= 0;
          required = false;
        }
      } else if (strategy == 3) {
        readAnnotation = false;
        required = false;
      }
      if (required) {
        int index = -1;
        int fst = io_find_long_annotation(env, lp, kBendersAnnotation, &index);
        if (fst == 1210 || (fst == 0 && index < 0)) st = VRNERR_NO_DECOMPOSITION;
        else st = fst;
      }
    }
    // With advind 0 nothing of an earlier solve is reused, so the old decomposition is discarded
    // and built again.
    if (st == 0 && env->lp_params->advind == 0 && lp->benders) bd_free_benders_data(env, &lp->benders);
    const int now = B->bendersstrategy;
    bool skipRead = false;
    // With the split deferred under strategy 3, no partition is made here: the old record is
    // freed, and the solve below starts without one.
    if (st == 0 && B->benders_defer_split == 1 && now == 3) {
      if (lp->benders) bd_free_benders_data(env, &lp->benders);
      skipRead = true;
    }
    if (st == 0 && !skipRead) {
      if (!lp->benders) lp_invalidate(env, lp, 53, env_counter(env));
      st = bd_read_partition(env, lp, readAnnotation, required);
      // Strategies 2 and 3 divide the partition just read into further subproblems, updating the
      // count and the partition in place. Under strategy 1 the partition is used as it was read.
      if (st == 0 && B->benders_defer_split != 1 && (now == 2 || now == 3))
        st = bd_split_subproblems(env, lp, &lp->benders->subproblemCount, lp->benders->partition);
    }
    if (st == 0) {
      if (type == 0) st = opt_solve_lp(env, lp, kAlgBenders, sw);
      else if (type == 1) st = bd_solve_mip(env, lp, sw);
      else st = VRNERR_NOT_FOR_BENDERS;
    }
  }
  env_pop_limits(env);
  B->bendersstrategy = strategy;
  return st;
}
