// before_lp: trivial points, the violation walk, the partition greedy, the
// shared steps of the before-LP jobs and the before-LP phase (see
// before_lp.h).
#include "mip/heur/before_lp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <pthread.h>

#include "mip/records/threads.h"
#include "mip/cuts/combinatorial.h"
#include "mip/heur/common.h"
#include "mip/heur/dive_propagate.h"
#include "mip/heur/local_search.h"
#include "mip/heur/rounding.h"
#include "mip/heur/submip.h"
#include "mip/heur/fix_propagate.h"
#include "mip/heur/dependency_graph.h"
#include "mip/heur/rapid_search.h"
#include "mip/heur/set_cover.h"
#include "mip/cuts/sep_tighten.h"
#include "mip/node/callback_invoke.h"
#include "mip/structure/cliques.h"
#include "mip/node/feasibility.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/structure/propagation.h"
#include "mip/records/node_log.h"
#include "mip/structure/lp_bounds.h"
#include "mip/node/node_lp.h"
#include "mip/records/object.h"
#include "mip/tree/pack.h"
#include "mip/presolve/road.h"
#include "mip/records/search_record.h"
#include "mip/subsolve/subsolve.h"
#include "mip/records/row_view.h"
#include "mip/node/lazy.h"
#include "lpopt/lpopt.h"
#include "mip/structure/lp_bounds.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "mip/node/incumbent_sync.h"
#include "mip/node/offer.h"

namespace {

// The hook and its data are shared by the whole process and read by whichever thread makes an
// offer. The source label below is kept per thread, so jobs running side by side do not overwrite
// each other's label.
std::atomic<HeurOfferCheckHook> g_offer_hook{nullptr};
std::atomic<void *> g_offer_hook_data{nullptr};
thread_local int t_offer_source = HEUR_SOURCE_OTHER;
// Set when heur_offer_solution printed the incumbent line of an offer.
thread_local bool t_offer_printed = false;

// The source of the calling thread's offers for one scope.
struct OfferSource {
  // The replaced label is kept so that scopes can nest: a job sets its id, an inner scope such as
  // the partition greedy's sets its own, and the job's id returns when the inner one ends. Copying
  // is deleted because a copy's destructor would restore the label a second time.
  explicit OfferSource(int source) : previous(heur_set_offer_source(source)) {}
  ~OfferSource() { heur_set_offer_source(previous); }
  OfferSource(const OfferSource &) = delete;
  OfferSource &operator=(const OfferSource &) = delete;
  int previous;
};

MipObject *mip_of(vrnlp *problem) { return problem && problem->mip ? problem->mip->mip_object : nullptr; }

// The termination poll in the MIP form of its status.
int poll_termination(Environment *env) { return env_map_stop_status_to_mip(env_check_termination(env)); }

bool has_incumbent(const MipObject *mip) { return mip && mip->incumbent && mip_incumbent_exists(mip->incumbent, nullptr); }

}  // namespace

void heur_set_offer_check_hook(HeurOfferCheckHook hook, void *data) {
  // The data is stored before the hook. An offering thread loads the hook first and the data after
  // it, so a thread that sees the new hook also finds its data in place.
  g_offer_hook_data.store(data);
  g_offer_hook.store(hook);
}

int heur_set_offer_source(int source) {
  const int previous = t_offer_source;
  t_offer_source = source;
  return previous;
}

namespace {

// The one way a complete point reaches an incumbent holder from this unit: x
// checked against the problem, offered with its objective in the
// minimisation form (kind flag 1), seen by the test hook.  check_original 1
// asks the holder to check it on the original model as well.
int offer_checked_point(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip, const double *x,
                        int check_original, int *feasible_out, int *accepted, double *value) {
  *feasible_out = 0;
  *accepted = 0;
  *value = 1e75;
  // A missing MIP object or holder is no error. The outputs keep their presets (not feasible, not
  // accepted, 1e75) and the caller sees status 0.
  if (!mip || !mip->incumbent) return 0;
  const ProblemData *d = problem->data;
  int feasible = 0;
  int st = brn_check_solution_feasible(env, problem, d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                       d->gconstrs, x, &feasible);
  if (st || !feasible) return st;
  *feasible_out = 1;
  const double sense = d->objsen < 0 ? -1.0 : 1.0;
  // All comparisons below are in minimisation form: a maximisation point worth 12 becomes v = -12.
  // The hook record multiplies by the sense again to give back 12.
  const double v = sense * pre_compute_objective_value(problem, x, env_counter(env));
  int ok = 0;
  // The incumbent callback sees the heuristic's point first; its rejection
  // keeps the point out.
  if (env->mip_params->callbacks.incumbent && v <= mip_incumbent_limit(mip->incumbent)) {
    // The callback is asked only for points within the holder's limit. A rejection returns status
    // 0 with *feasible_out 1 and *accepted 0, so callers must read acceptance and not infer it
    // from the status or from feasibility.
    int user_accepted = 1;
    st = brn_call_candidate_incumbent_callback(env, problem, VRN_CALLBACK_MIP_INCUMBENT_HEURSOLN, x, v,
                                               &user_accepted);
    if (st || !user_accepted) return st;
  }
  st = mip_offer_incumbent(mip->incumbent, env, original, problem, mip->working_pool, 0, v, 0, 0, 0, 0, 1, x, 0, 0,
                           nullptr, 0, nullptr, nullptr, 0, check_original, &ok);
  if (st) return st;
  if (ok) {
    // Before the search prints its log the incumbent keeps its message and
    // gets its file at once (the run's own log only: a copy's incumbents get
    // theirs when they are handed to it).
    if (mip->node_log && mip->node_log->id == 0 &&
        (st = mip_log_write_incumbent_file(env, mip->node_log, problem, x, d->ncols)))
      return st;
    // The heuristics' offer hook sees the point in the user's columns.
    HeurSourceScope scope(t_offer_source);
    MipCallbackData data{};
    data.original = original;
    heur_report_accepted(env, problem, &data, x, v);
  }
  // The hook is called for points the holder turned down too, with ok telling the two apart.
  // Infeasible points and points rejected by the callback have returned earlier and are not seen
  // here.
  if (HeurOfferCheckHook hook = g_offer_hook.load()) {
    const HeurOfferRecord r{t_offer_source, problem, x, d->ncols, sense * v, ok,
                            clk_ticks_from_units(env_counter(env)->count)};
    hook(g_offer_hook_data.load(), &r);
  }
  *accepted = ok;
  if (ok) *value = v;
  return 0;
}

}  // namespace

// Wraps offer_checked_point for a point on the problem itself, so no second check on an original
// model is asked for. A feasible point, accepted or not, is followed by the termination check, so
// a limit reached by this offer comes back as the status. Callers therefore have to stop on
// nonzero even when *accepted is 1. *objective stays at 1e75 unless the point was accepted.
int heur_offer_solution(Environment *env, vrnlp *problem, MipObject *mip, const double *x, int *accepted,
                        double *objective, const Stopwatch *stopwatch) {
  if (accepted) *accepted = 0;
  if (objective) *objective = 1e75;
  int feasible = 0, ok = 0;
  double v = 1e75;
  const int st = offer_checked_point(env, problem, problem, mip, x, 0, &feasible, &ok, &v);
  if (st || !feasible) return st;
  const double sense = problem->data->objsen < 0 ? -1.0 : 1.0;
  if (ok) {
    if (accepted) *accepted = 1;
    if (objective) *objective = v;
    if (env->mip_params->mipdisplay > 1) {
      mip_log_found_incumbent_message(env, nullptr, stopwatch, sense, v);
      // Tells heur_beforelp_run_job that the line for this incumbent is already out, so that it
      // does not print it a second time after the job.
      t_offer_printed = true;
    }
  }
  return heur_check_termination(env, problem, mip, env->mip_params->intsollim);
}

// ---------------------------------------------------------------------------
// Trivial points

int heur_trivial_solutions(Environment *env, vrnlp *problem, const Stopwatch *stopwatch) {
  const MipParams *M = env->mip_params;
  MipObject *mip = mip_of(problem);
  if (M->heurfreq < 0 || M->trivial_solutions == 0 || !mip) return 0;
  // Meant for a problem that has neither been presolved nor been given a point; with either, the
  // quick candidates are skipped.
  if (problem->presolve || has_incumbent(mip)) return 0;
  // Before MIP presolve the problem is the user's own.
  if (cut_solution_check_required(env, problem, problem)) return 0;
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  // Which points lie within the bounds.
  bool lower_finite = true, upper_finite = true, zero_inside = true, lower_nonneg = true, upper_nonpos = true;
  int j = 0;
  // The loop ends once no candidate point is left. The two sign flags may then be incomplete,
  // which does no harm: they are only used together with zero_inside, and while that holds the
  // loop runs through all columns.
  for (; j < n && (lower_finite || upper_finite || zero_inside); ++j) {
    const double l = d->lb[j], u = d->ub[j];
    if (!(std::fabs(l) < 1e20)) lower_finite = false;
    if (!(std::fabs(u) < 1e20)) upper_finite = false;
    if (!(l <= 0 && 0 <= u)) zero_inside = false;
    if (!(l >= -1e-6)) lower_nonneg = false;
    if (!(u <= 1e-6)) upper_nonpos = false;
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(j));
  int st = 0;
  // Zero is offered separately only when it is neither the lower nor the upper point. With bounds
  // [0,5] and [0,3] it equals the lower point and is skipped; with [-2,5] and [-1,3] it is a third
  // candidate.
  if (zero_inside && !lower_nonneg && !upper_nonpos) {
    double *zero = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)),
                                                    sizeof(double)));
    if (!zero) return VRNERR_NO_MEMORY;
    OfferSource src(HEUR_SOURCE_ZERO_POINT);
    st = heur_offer_solution(env, problem, mip, zero, nullptr, nullptr, stopwatch);
    mem_free(env->allocator, &zero);
    if (st) return st;
  }
  if (lower_finite) {
    OfferSource src(HEUR_SOURCE_LOWER_POINT);
    // The bound array itself serves as the point, without a copy. lower_finite has made sure that
    // each entry is below 1e20 in magnitude.
    if ((st = heur_offer_solution(env, problem, mip, d->lb, nullptr, nullptr, stopwatch))) return st;
  }
  if (upper_finite) {
    OfferSource src(HEUR_SOURCE_UPPER_POINT);
    if ((st = heur_offer_solution(env, problem, mip, d->ub, nullptr, nullptr, stopwatch))) return st;
  }
  // The walk costs more than the bound points and is run only when none of them became the
  // incumbent. The greedy after it runs in any case, in mode 2 (cost per entry) and standalone,
  // and compares its point with the cutoff itself.
  if (!has_incumbent(mip) && (st = heur_violation_walk(env, problem, stopwatch))) return st;
  MipHolder *holder = problem->mip;
  return heur_partition_greedy(env, mip, problem, problem->relaxation_lp, holder, nullptr, 1, nullptr, nullptr, 0,
                               stopwatch, 2);
}

// ---------------------------------------------------------------------------
// The violation walk

namespace {

// State of the walk. Two things hold between moves: s[i] is the activity of row i at x minus its
// right-hand side, and v is the number of rows violated by s. Once s is set up, x must change
// through move only, or both go stale.
struct Walk {
  Environment *env;
  const ProblemData *d;
  double tol;
  double *x = nullptr;     // [n]
  double *s = nullptr;     // [m] activity minus right-hand side
  // Each entry of a column adds at most two breakpoints (an 'E' or a ranged row does), so 2m
  // places are enough for a column with one entry per row.
  double *step = nullptr;  // [2m] breakpoint steps
  int *dir = nullptr;      // [2m] breakpoint directions
  int v = 0;               // violated rows
  uint64_t work = 0;

  // The interval of activity minus right-hand side that a ranged row allows.
  double range_low(int i) const { return d->rngval ? std::min(0.0, d->rngval[i]) : 0.0; }
  // The sign of the range value decides on which side of the right-hand side the interval lies: -3
  // allows s from -3 to 0, and 4 allows s from 0 to 4. Without range values both ends are 0.
  double range_high(int i) const { return d->rngval ? std::max(0.0, d->rngval[i]) : 0.0; }
  bool violated(int i, double value) const {
    const char sense = d->sense[i];
    if (sense == 'L') return value > tol;
    if (sense == 'G') return value < -tol;
    if (sense == 'R') return value < range_low(i) - tol || value > range_high(i) + tol;
    // What is left is an 'E' row, since heur_violation_walk turns away problems with any other
    // sense before it builds this state.
    return std::fabs(value) > tol;
  }
  // Moves column k by delta, keeping s and v.
  void move(int k, double delta) {
    x[k] += delta;
    const int64_t b = d->matbeg[k], e = b + d->matcnt[k];
    for (int64_t p = b; p < e; ++p) {
      const int i = d->matind[p];
      // Testing each touched row before and after the change moves v by -1, 0 or 1 per entry, so a
      // move costs the length of the column and not a recount of all rows.
      const bool before = violated(i, s[i]);
      s[i] += d->matval[p] * delta;
      const bool after = violated(i, s[i]);
      v += static_cast<int>(after) - static_cast<int>(before);
    }
    work += 4 * static_cast<uint64_t>(e - b);
  }
};

}  // namespace

// Looks for a point without violated rows, moving one column at a time. It starts near zero, and
// for each column gathers the steps at which a row changes between satisfied and violated, sweeps
// over them in order, and takes the step with the fewest violated rows. It ends after at most five
// passes, or earlier when a pass brings nothing. The costs play no part.
int heur_violation_walk(Environment *env, vrnlp *problem, const Stopwatch *stopwatch) {
  const ProblemData *d = problem->data;
  const int m = d->nrows, n = d->ncols;
  MipObject *mip = mip_of(problem);
  // The walk counts 'L', 'G', 'E' and ranged rows; a row of another sense
  // leaves it out.
  for (int i = 0; i < m; ++i)
    if (d->sense[i] != 'L' && d->sense[i] != 'G' && d->sense[i] != 'E' && d->sense[i] != 'R') return 0;
  Walk w{env, d, env->lp_params->eprhs};
  Allocator *a = env->allocator;
  w.x = static_cast<double *>(mem_calloc(a, static_cast<size_t>(std::max(n, 1)), sizeof(double)));
  w.s = mem_alloc_n<double>(env, std::max(m, 1));
  w.step = mem_alloc_n<double>(env, std::max(2 * m, 1));
  w.dir = mem_alloc_n<int>(env, std::max(2 * m, 1));
  WorkCounter *wc = env_counter(env);
  // Every exit after the allocations goes through here, so work not yet charged is charged and the
  // four arrays are released whichever step ends the walk.
  auto finish = [&](int st) {
    clk_charge(wc, w.work);
    mem_free(a, &w.x);
    mem_free(a, &w.s);
    mem_free(a, &w.step);
    mem_free(a, &w.dir);
    return st;
  };
  if (!w.x || !w.s || !w.step || !w.dir) return finish(VRNERR_NO_MEMORY);
  // 1. s := -b.
  for (int i = 0; i < m; ++i) {
    // x is all zero from mem_calloc, so the activity is 0 and s is just the negated right-hand
    // side. A row x1 >= 4 starts with s = -4 and counts as violated.
    w.s[i] = -d->rhs[i];
    w.v += w.violated(i, w.s[i]);
  }
  w.work += 3 * static_cast<uint64_t>(m);
  // 2. The start point: zero, or the bound of smaller magnitude.
  for (int k = 0; k < n; ++k) {
    const double l = d->lb[k], u = d->ub[k];
    w.work += 2;
    // A column that can be zero stays there and costs no move.
    if (l <= 1e-13 && u >= -1e-13) continue;
    // Crossed bounds leave no point to find, so the walk ends with status 0 and offers nothing.
    if (l - u > 1e-13) return finish(0);
    // Picks the end nearer to zero: [3,8] starts at 3 and [-9,-2] at -2. When one bound is
    // infinite the finite one wins, as it is smaller in magnitude.
    w.move(k, std::fabs(u) >= std::fabs(l) ? l : u);
  }
  // 3. The passes.
  uint64_t since_check = 0;
  int st = 0;
  // Pass 0 settles ties between equally good steps by the shorter step, later passes by the longer
  // one. That lets a later pass leave a point where the cautious choice got stuck.
  for (int pass = 0; pass < 5 && w.v > 0; ++pass) {
    if ((st = poll_termination(env))) return finish(st);
    const int v_start = w.v;
    for (int k = 0; k < n && w.v > 0; ++k) {
      const double l = d->lb[k], u = d->ub[k];
      // A fixed column has no room to move and is passed over.
      if (u - l <= 1e-13) continue;
      const bool continuous = !d->ctype || d->ctype[k] == 'C';
      // The breakpoints of the column.
      int nb = 0;
      const int64_t b = d->matbeg[k], e = b + d->matcnt[k];
      for (int64_t p = b; p < e; ++p) {
        const int i = d->matind[p];
        const double coef = d->matval[p];
        if (coef == 0) continue;
        const int up = coef > 0 ? 1 : -1;
        const char sense = d->sense[i];
        if (sense == 'R') {
          // A ranged row: a 'G' side at its low end and an 'L' side at its
          // high end, each a breakpoint when within the column's bounds.
          const double Klow = (w.range_low(i) - w.s[i]) / coef, Khigh = (w.range_high(i) - w.s[i]) / coef;
          if (l - 1e-13 <= w.x[k] + Klow && w.x[k] + Klow <= u + 1e-13) {
            w.step[nb] = Klow;
            w.dir[nb++] = -up;
          }
          if (l - 1e-13 <= w.x[k] + Khigh && w.x[k] + Khigh <= u + 1e-13) {
            w.step[nb] = Khigh;
            w.dir[nb++] = up;
          }
          continue;
        }
        // K is the step that brings the row exactly to its right-hand side. Take 2x <= 6 at x = 1:
        // s is -4 and K is 2. Direction +1 means the row becomes violated beyond K, -1 that it
        // stops being violated there. Steps that would leave the column's bounds are dropped.
        const double K = -w.s[i] / coef;
        if (!(l - 1e-13 <= w.x[k] + K && w.x[k] + K <= u + 1e-13)) continue;
        if (sense == 'L') {
          w.step[nb] = K;
          w.dir[nb++] = up;
        } else if (sense == 'G') {
          w.step[nb] = K;
          w.dir[nb++] = -up;
        } else {
          // An equality holds at K only, so it gets both directions: violated before, satisfied at
          // the step itself, violated again after.
          w.step[nb] = K;
          w.dir[nb++] = up;
          w.step[nb] = K;
          w.dir[nb++] = -up;
        }
      }
      w.work += 4 * static_cast<uint64_t>(e - b);
      if (nb == 0) continue;
      util_sort_double_int(nb, w.step, w.dir, wc);
      // The sweep over the groups of equal steps.
      double best_step = 0;
      // Higher than any count the sweep can produce, so the first candidate is always taken and
      // best_step = 0 survives only when no candidate comes up.
      int best_score = m + 1;
      auto consider = [&](double candidate, int score) {
        bool better = score < best_score;
        if (!better && score == best_score)
          better = pass == 0 ? std::fabs(candidate) < std::fabs(best_step)
                             : std::fabs(candidate) > std::fabs(best_step);
        if (better) {
          best_step = candidate;
          best_score = score;
        }
      };
      // c counts violated rows relative to the far left of the sweep, so scores can be negative;
      // only their order matters. With direction -1 at step 1 and +1 at step 3, both steps score
      // -1. Pass 0 then takes 1, the shorter, and later passes take 3.
      int c = 0;
      for (int g = 0; g < nb;) {
        const double K0 = w.step[g];
        int h = g, minus = 0, plus = 0;
        // Breakpoints within 1e-10 of the first one form one group, so that rows meeting at the
        // same step are counted together and rounding does not split them.
        while (h < nb && w.step[h] <= K0 + 1e-10) {
          (w.dir[h] < 0 ? minus : plus) += 1;
          ++h;
        }
        // At the step itself the -1 rows of the group are already satisfied and the +1 rows not
        // yet violated, which gives the score at. Beyond the step the +1 rows count as well, which
        // gives c.
        const int at = c - minus;
        c = at + plus;
        // The floor is taken with a small allowance, so a step of 1.99999999999 counts as the
        // integer 2 and not as 1 with a fraction.
        const double f = std::floor(K0 + 1e-10);
        const bool integral = K0 - f <= 1e-10;
        if (continuous || integral) {
          consider(integral ? f : K0, at);
        } else if (h == nb || w.step[h] > f + 1 + 1e-10) {
          // An integer column cannot stop at a fractional step and tries the next integer instead.
          // For K0 = 1.4 that is 2, scored with c, and only if no other breakpoint lies at or
          // before 2. If one does, its own group decides about 2 with the right count.
          consider(f + 1, c);
        }
        g = h;
      }
      w.work += 2 * static_cast<uint64_t>(nb);
      since_check += 2 * static_cast<uint64_t>(nb) + 4 * static_cast<uint64_t>(e - b);
      if (std::fabs(best_step) > 1e-13) w.move(k, best_step);
      // Long walks are polled about every ten million units. The work held back is charged before
      // the poll and then cleared, so finish does not charge it again.
      if (since_check > 10000000) {
        since_check = 0;
        clk_charge(wc, w.work);
        w.work = 0;
        if ((st = poll_termination(env))) return finish(st);
      }
    }
    // A later pass that did not lower the number of violated rows ends the walk. The first pass is
    // exempt, because the next one breaks ties differently and may still get further.
    if (pass > 0 && w.v >= v_start) break;
  }
  // 4. A point without violated rows is offered.
  if (w.v == 0) {
    // The walk has looked at the rows only. heur_offer_solution runs the full feasibility check,
    // column types included, before the point can become the incumbent.
    OfferSource src(HEUR_SOURCE_WALK);
    st = heur_offer_solution(env, problem, mip, w.x, nullptr, nullptr, stopwatch);
  }
  return finish(st);
}

// ---------------------------------------------------------------------------
// The set-partitioning greedy

int heur_partition_greedy(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                          MipCallbackData *callback, int standalone, int *found, double *objective, int pass,
                          const Stopwatch *stopwatch, int mode) {
  // Builds a point for a problem whose columns are all binary and whose rows are all equalities:
  // it sets the columns fixed at one, then adds candidates in score order as long as no row
  // overshoots. It does not take a column back. Both outputs are preset first, so each early
  // return reads as nothing found.
  if (found) *found = 0;
  if (objective) *objective = 1e75;
  // 2. Applicability.
  if (mip_num_sos(env, problem) > 0 || mip_num_indicators(env, problem) > 0 || qc_get_num_qconstrs(env, problem) > 0)
    return 0;
  const ProblemData *d = problem->data;
  const int m = d->nrows, n = d->ncols;
  WorkCounter *wc = env_counter(env);
  // When the MIP object has its counts, they decide whether the problem fits. Otherwise the senses
  // are scanned up to the first row that is not an equality. Whether every column is binary is
  // tested later, while the candidates are gathered.
  if (mip && mip->binary_count >= 0 && mip->equality_row_count >= 0) {
    if (mip->binary_count < mip->slack_base || mip->equality_row_count < mip->row_count) return 0;
  } else {
    int i = 0;
    while (i < m && d->sense[i] == 'E') ++i;
    clk_charge(wc, static_cast<uint64_t>(std::min(i + 1, m)));
    if (i < m) return 0;
  }
  if (!d->ctype || m == 0) return 0;
  // 3.
  Allocator *a = env->allocator;
  int *cand = mem_alloc_n<int>(env, std::max(n, 1));
  double *score = mem_alloc_n<double>(env, std::max(n, 1));
  double *second = mode == 3 ? mem_alloc_n<double>(env, std::max(n, 1)) : nullptr;
  // The first half holds the permutation being sorted, the second half receives the reordered
  // candidates. Only mode 3 sorts by two keys and needs it.
  int *order = mode == 3 ? mem_alloc_n<int>(env, std::max(2 * n, 1)) : nullptr;
  double *x = static_cast<double *>(mem_calloc(a, static_cast<size_t>(std::max(n, 1)), sizeof(double)));
  double *r = static_cast<double *>(mem_calloc(a, static_cast<size_t>(std::max(m, 1)), sizeof(double)));
  uint64_t work = 0;
  auto finish = [&](int st) {
    clk_charge(wc, work);
    mem_free(a, &cand);
    mem_free(a, &score);
    mem_free(a, &second);
    mem_free(a, &order);
    mem_free(a, &x);
    mem_free(a, &r);
    return st;
  };
  if (!cand || !score || (mode == 3 && (!second || !order)) || !x || !r) return finish(VRNERR_NO_MEMORY);
  const double tol = env->lp_params->eprhs;
  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  // 4. Counts at r = 0.
  int over = 0, met = 0;
  // State before any column is set. A right-hand side of 1 makes the row neither over nor met, 0
  // makes it met at once, and -1 makes it over from the start.
  for (int i = 0; i < m; ++i) {
    over += d->rhs[i] < -tol;
    met += d->rhs[i] >= -tol && d->rhs[i] <= tol;
  }
  // Adds column j at one to r and the counts.
  auto add = [&](int j) {
    // Keeps over and met in step with r, entry by entry. With right-hand side 1 and coefficient 1,
    // the difference goes from -1 to 0 and met grows by one. The number of entries is returned so
    // that the caller can charge the work.
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t p = b; p < e; ++p) {
      const int i = d->matind[p];
      const double before = r[i] - d->rhs[i];
      r[i] += d->matval[p];
      const double after = r[i] - d->rhs[i];
      over += static_cast<int>(after > tol) - static_cast<int>(before > tol);
      met += static_cast<int>(after >= -tol && after <= tol) - static_cast<int>(before >= -tol && before <= tol);
    }
    x[j] = 1;
    return static_cast<uint64_t>(e - b);
  };
  // 5. The columns fixed at one and the candidates.
  double cost = 0;
  int nc = 0;
  int j = 0;
  for (; j < n && d->ctype[j] == 'B'; ++j) {
    // A lower bound above 0.5 means the column is fixed at one and is set right away. An upper
    // bound below 0.5 fixes it at zero, and it is left out of the candidates.
    if (d->lb[j] > 0.5) {
      cost += d->obj[j];
      work += 4 * add(j);
    } else if (d->ub[j] >= 0.5) {
      cand[nc++] = j;
    }
  }
  work += 7 * static_cast<uint64_t>(j);
  // 6.
  if (j < n || over >= 1) return finish(0);
  int st = poll_termination(env);
  if (st) return finish(st);
  // 8. The scores.
  if (met < m && mode != 0) {
    for (int k = 0; k < nc; ++k) {
      const int c = cand[k];
      const double entries = d->matcnt[c];
      if (entries < 1) {
        // A column without entries helps no row. The large score puts it at the end and avoids the
        // division by zero.
        score[k] = 1e75;
        if (second) second[k] = 1e75;
        continue;
      }
      if (mode == 1) score[k] = sigma * d->obj[c];
      else if (mode == 2) score[k] = sigma * d->obj[c] / entries;
      else {
        score[k] = 1 / entries;
        second[k] = sigma * d->obj[c];
      }
    }
    if (mode == 3) {
      // By the score, then by the second key; the candidates carried along.
      for (int k = 0; k < nc; ++k) order[k] = k;
      // The sort is stable, so candidates equal in both keys keep their column order and the same
      // problem gives the same point each time.
      std::stable_sort(order, order + nc, [&](int p, int q) {
        return score[p] != score[q] ? score[p] < score[q] : second[p] < second[q];
      });
      int *sorted = order + nc;
      for (int k = 0; k < nc; ++k) sorted[k] = cand[order[k]];
      std::memcpy(cand, sorted, sizeof(int) * static_cast<size_t>(nc));
      // lg becomes the smallest power with 2^lg at least nc, giving a charge of nc log nc for the
      // sort: 100 candidates give lg = 7 and a charge of 700.
      uint64_t lg = 1;
      while ((1ull << lg) < static_cast<uint64_t>(std::max(nc, 2))) ++lg;
      clk_charge(wc, static_cast<uint64_t>(nc) * lg);
    } else {
      util_sort_double_int(nc, score, cand, wc);
    }
    work += 3 * static_cast<uint64_t>(nc);
  }
  if ((st = poll_termination(env))) return finish(st);
  // 10. The greedy pass.
  uint64_t since = 0;
  // Ends as soon as all rows are met, so later candidates stay at zero even if they would fit.
  for (int k = 0; k < nc && met < m; ++k) {
    const int c = cand[k];
    const int64_t b = d->matbeg[c], e = b + d->matcnt[c];
    bool accept = true;
    int64_t p = b;
    for (; p < e && accept; ++p) {
      const double v = d->matval[p];
      const int i = d->matind[p];
      // A column is refused if it has a negative coefficient or would lift any of its rows above
      // the right-hand side. A row that already stands at 1 = 1 refuses each further column with
      // coefficient 1. The test runs over the whole column before r is touched, so a refusal needs
      // no undoing.
      if (v < 0 || r[i] - d->rhs[i] + v > tol) accept = false;
    }
    uint64_t here = 5 * static_cast<uint64_t>(p - b) + 5;
    if (accept) {
      cost += d->obj[c];
      here += 3 * add(c);
    }
    work += here;
    since += here;
    if (since > 10000000) {
      since = 0;
      clk_charge(wc, work);
      work = 0;
      if ((st = poll_termination(env))) return finish(st);
    }
  }
  // 11. A point that meets every row and beats the cutoff.
  if (met >= m && (!mip || !mip->incumbent || sigma * cost < mip_get_cutoff(env, mip->incumbent))) {
    if (standalone) {
      OfferSource src(HEUR_SOURCE_PARTITION);
      int ok = 0;
      double z = 1e75;
      st = heur_offer_solution(env, problem, mip, x, &ok, &z, stopwatch);
      if (found) *found = ok;
      if (objective) *objective = z;
    } else {
      int ok = 0;
      double z = 1e75;
      // Inside the search or a job, x is not offered directly but passed on as a set of fixings
      // for the node LP.
      st = heur_solve_with_fixings(env, mip, problem, node_lp, holder, callback, x, 0, 0, nullptr, 0, nullptr,
                                   nullptr, nullptr, &ok, nullptr, &z, pass);
      // The node bounds are put back even after a failure, because the node LP is used again by
      // others. The first error is the one reported.
      const int reset = heur_reset_node_bounds(env, problem, node_lp, mip);
      if (!st) st = reset;
      if (found) *found = ok;
      if (objective) *objective = z;
    }
  }
  return finish(st);
}

// ---------------------------------------------------------------------------
// The search data of the jobs

int heur_prepare_search_data(Environment *env, vrnlp *problem, MipObject *mip) {
  int st = 0;
  // Builds only what is missing, so each job can call this at its start and later calls cost
  // little. The order matters: the MIP object, the search record and the pack layout all hang on
  // problem->mip, so that comes first.
  if (!problem->mip) {
    if ((st = mip_reset_problem_mip_data(env, problem))) return st;
  }
  // The given object is attached only when the holder has none; one already in place is kept.
  if (!problem->mip->mip_object) problem->mip->mip_object = mip;
  if (!problem->relaxation_lp) {
    if ((st = mip_create_node_lp(env, problem))) return st;
    if ((st = heur_reset_node_bounds(env, problem, problem->relaxation_lp, mip))) return st;
  }
  if (!problem->mip->search && (st = mip_create_search_record(env, problem))) return st;
  if (!problem->mip->pack_layout) {
    if ((st = mip_create_node_pack_layout(env, problem))) return st;
    if ((st = mip_build_node_pack_layout(env, problem, problem->mip->pack_layout))) return st;
  }
  // Indicator constraints are not held by the problems of this build, so no
  // big-M rows are added.
  return 0;
}

int heur_reset_node_bounds(Environment *env, vrnlp *, vrnlp *node_lp, MipObject *mip) {
  // With no node LP or no stored bounds there is nothing to put back, and that counts as success.
  if (!node_lp || !mip || !mip->lower_bounds || !mip->upper_bounds) return 0;
  return mip_load_node_bounds(env, node_lp, mip->row_count, mip->lower_bounds, mip->upper_bounds, nullptr);
}

// ---------------------------------------------------------------------------
// The lock-fixing sub-MIP

namespace {

// Column states. kUndecided has to stay 0, because the state array starts from mem_calloc.
// kPending marks columns that wait to be fixed, kFree those left open because nothing stops them
// in an unbounded direction.
constexpr unsigned char kUndecided = 0, kAtLower = 1, kAtUpper = 2, kAtZero = 3, kPending = 254, kFree = 255;

// Row activity bounds over the columns added so far: the maximum and minimum
// activity minus b, and the number of infinite terms in each.
struct RowGaps {
  // Infinite terms are counted apart and not summed, so a column can be taken out again and the
  // finite part is intact. maxgap is a true bound only while maxinf is 0, and mingap only while
  // mininf is 0.
  double *maxgap, *mingap;
  int *maxinf, *mininf;
  char *state;   // the row sense, or 'N' for a row that is never violated

  // sign 1 adds a column's share and -1 removes it, which must be done with the same bounds it was
  // added with. For a = -3 and a column in [1,4], the maximum grows by -3 (at the lower bound) and
  // the minimum by -12 (at the upper bound).
  void add(double a, double l, double u, int i, double sign) {
    const bool linf = l <= -1e20, uinf = u >= 1e20;
    if (a > 0) {
      if (uinf) maxinf[i] += static_cast<int>(sign); else maxgap[i] += sign * a * u;
      if (linf) mininf[i] += static_cast<int>(sign); else mingap[i] += sign * a * l;
    } else if (a < 0) {
      if (linf) maxinf[i] += static_cast<int>(sign); else maxgap[i] += sign * a * l;
      if (uinf) mininf[i] += static_cast<int>(sign); else mingap[i] += sign * a * u;
    }
  }
  // Rows hold as far as the activity bounds show.
  bool rows_hold(int m, double tol) const {
    // A row fails only when even its most favourable activity misses the right-hand side. True
    // therefore means not shown to be violated, and becomes exact for a row once all its columns
    // are fixed, as both bounds then agree.
    for (int i = 0; i < m; ++i) {
      const char s = state[i];
      if (s == 'N') continue;
      if ((s == 'L' || s == 'E') && mininf[i] == 0 && mingap[i] > tol) return false;
      if ((s == 'G' || s == 'E') && maxinf[i] == 0 && maxgap[i] < -tol) return false;
    }
    return true;
  }
};

}  // namespace

// Fixes integer columns at the bound that fewer rows object to, watching the row activity bounds
// as it goes, and solves what is left as a sub-MIP without objective. The result is checked on the
// problem and offered. If the fixings do not work out, the sub-MIP gets the problem's own bounds.
// Finding nothing is status 0.
int heur_lock_fixing_submip(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip, int64_t node_limit) {
  const ProblemData *d = problem->data;
  const int m = d->nrows, n = d->ncols;
  if (!mip || !d->ctype || n == 0) return 0;
  const char *ctype = d->ctype;
  Allocator *a = env->allocator;
  WorkCounter *wc = env_counter(env);
  uint64_t work = 0;
  RowGaps g{};
  g.maxgap = mem_alloc_n<double>(env, std::max(m, 1));
  g.mingap = mem_alloc_n<double>(env, std::max(m, 1));
  g.maxinf = static_cast<int *>(mem_calloc(a, static_cast<size_t>(std::max(m, 1)), sizeof(int)));
  g.mininf = static_cast<int *>(mem_calloc(a, static_cast<size_t>(std::max(m, 1)), sizeof(int)));
  g.state = mem_alloc_n<char>(env, std::max(m, 1));
  auto *cstate = static_cast<unsigned char *>(mem_calloc(a, static_cast<size_t>(std::max(n, 1)), 1));
  double *lo = mem_alloc_n<double>(env, std::max(n, 1));
  double *hi = mem_alloc_n<double>(env, std::max(n, 1));
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  int *colmap = mem_alloc_n<int>(env, std::max(2 * n, 1));
  Environment *child = nullptr;
  vrnlp *sub = nullptr;
  auto finish = [&](int st) {
    // sub belongs to the child environment, so it goes first, while the child still exists.
    if (sub) lp_free_problem(child, &sub);
    if (child) mip_free_sub_env(env, &child);
    clk_charge(wc, work);
    mem_free(a, &g.maxgap);
    mem_free(a, &g.mingap);
    mem_free(a, &g.maxinf);
    mem_free(a, &g.mininf);
    mem_free(a, &g.state);
    mem_free(a, &cstate);
    mem_free(a, &lo);
    mem_free(a, &hi);
    mem_free(a, &x);
    mem_free(a, &colmap);
    return st;
  };
  if (!g.maxgap || !g.mingap || !g.maxinf || !g.mininf || !g.state || !cstate || !lo || !hi || !x || !colmap)
    return finish(VRNERR_NO_MEMORY);
  // 1.
  lp_unscale_temporarily(env, problem);
  const double tol = env->lp_params->eprhs;
  const double sigma = d->objsen < 0 ? -1.0 : 1.0;
  for (int i = 0; i < m; ++i) {
    g.state[i] = d->sense[i];
    g.maxgap[i] = g.mingap[i] = -d->rhs[i];
  }
  work += 4 * static_cast<uint64_t>(m);
  // 2. Column classes.
  int nonzero_lower = 0;
  for (int j = 0; j < n; ++j) {
    const char t = ctype[j];
    // Columns of these two types are not handled, and one of them ends the heuristic without a
    // point.
    if (t == 'N' || t == 'S') return finish(0);
    // Only integer columns with at least two entries are fixed. Continuous columns and those in a
    // single row stay undecided and are left for the sub-MIP to set.
    if (t != 'C' && d->matcnt[j] >= 2) {
      cstate[j] = kPending;
      nonzero_lower += d->lb[j] != 0;
    }
  }
  work += 2 * static_cast<uint64_t>(n);
  // Adds column j (state 0) to its rows; a column free in a direction where
  // nothing opposes it makes its rows never violated.
  auto add_column = [&](int j) {
    const double l = d->lb[j], u = d->ub[j];
    int up = 0, down = 0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t p = b; p < e; ++p) {
      const int i = d->matind[p];
      const double v = d->matval[p];
      g.add(v, l, u, i, 1.0);
      const char s = d->sense[i];
      // up counts the rows that raising the column brings closer to violation, down those that
      // lowering it does. An 'E' row counts in both.
      if ((v > 0 && (s == 'L' || s == 'E')) || (v < 0 && (s == 'G' || s == 'E'))) ++up;
      if ((v < 0 && (s == 'L' || s == 'E')) || (v > 0 && (s == 'G' || s == 'E'))) ++down;
    }
    work += 4 * static_cast<uint64_t>(e - b) + 2;
    // If the column may grow without limit and no counted row objects, it can satisfy its rows by
    // itself, and likewise downward. Those rows are then marked 'N', so they no longer hold back
    // the fixing of other columns.
    if ((u >= 1e20 && up == 0) || (l <= -1e20 && down == 0)) {
      cstate[j] = kFree;
      for (int64_t p = b; p < e; ++p) g.state[d->matind[p]] = 'N';
    }
  };
  // 3.
  for (int j = 0; j < n; ++j)
    if (cstate[j] == kUndecided) add_column(j);
  // 4. Every pending column at its lower bound 0.
  bool complete = false;
  // With all pending lower bounds at 0, fixing the columns there adds nothing to any activity. The
  // gaps of the undecided columns alone are then already the final ones, and this one test settles
  // all the fixings at once.
  if (nonzero_lower == 0 && g.rows_hold(m, tol)) {
    for (int j = 0; j < n; ++j)
      if (cstate[j] == kPending) cstate[j] = kAtLower;
    complete = true;
  }
  work += static_cast<uint64_t>(m);
  if (!complete) {
    // 5.
    for (int j = 0; j < n; ++j)
      if (cstate[j] == kPending) {
        // The quick way failed, so the pending columns join the activity bounds with their full
        // ranges. The fixings below then narrow these ranges one column at a time.
        cstate[j] = kUndecided;
        add_column(j);
      }
    // 6. Lock counts and the fixings one column at a time.
    bool abandoned = false;
    for (int j = 0; j < n && !abandoned; ++j) {
      // Skips the columns that were not pending and those that add_column found to be free.
      if (ctype[j] == 'C' || d->matcnt[j] < 2 || cstate[j] == kFree) continue;
      const double l = d->lb[j], u = d->ub[j];
      const bool linf = l <= -1e20, uinf = u >= 1e20;
      // R turns the gap with the column at one end into the gap at the other end. If one side is
      // infinite, its term was counted and not summed, so R holds just the finite bound that is to
      // be added: u for an infinite lower bound, -l for an infinite upper one.
      const double R = linf && uinf ? 0 : linf ? u : uinf ? -l : u - l;
      int64_t up = 0, down = 0;
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (int64_t p = b; p < e; ++p) {
        const int i = d->matind[p];
        const double v = d->matval[p];
        const char s = g.state[i];
        if (s == 'L' || s == 'E') {
          // Even the largest activity satisfies this row, so it can no longer be violated. As 'N'
          // it stops locking this column and the ones after it.
          if (s == 'L' && g.maxinf[i] == 0 && g.maxgap[i] <= tol) {
            g.state[i] = 'N';
          } else if (v > 0) {
            ++up;
            // With the column at its upper end, even the lowest activity would exceed the
            // right-hand side, so going up is ruled out. Example: mingap -3, coefficient 2, range
            // 5 gives 7. The infinite count must be exactly the column's own share, or the gap
            // says nothing.
            if (g.mininf[i] == (linf ? 1 : 0) && g.mingap[i] + R * v > tol) up = 2100000000;
          } else if (v < 0) {
            ++down;
            if (g.mininf[i] == (uinf ? 1 : 0) && g.mingap[i] - R * v > tol) down = 2100000000;
          }
        }
        // The state is read again because the block above may just have turned the row into 'N'.
        // An 'E' row passes through both blocks and so locks both directions.
        const char s2 = g.state[i];
        if (s2 == 'G' || s2 == 'E') {
          if (s2 == 'G' && g.mininf[i] == 0 && g.mingap[i] >= -tol) {
            g.state[i] = 'N';
          } else if (v > 0) {
            ++down;
            if (g.maxinf[i] == (uinf ? 1 : 0) && g.maxgap[i] - R * v < -tol) down = 2100000000;
          } else if (v < 0) {
            ++up;
            if (g.maxinf[i] == (linf ? 1 : 0) && g.maxgap[i] + R * v < -tol) up = 2100000000;
          }
        }
      }
      work += 6 * static_cast<uint64_t>(e - b) + 3;
      const bool down_blocked = down >= 2100000000, up_blocked = up >= 2100000000;
      unsigned char choice;
      if (down_blocked) {
        // Going down is ruled out. If going up is too, or has no finite end, no value is left for
        // the column and the whole set of fixings is given up.
        if (up_blocked || uinf) {
          abandoned = true;
          break;
        }
        choice = kAtUpper;
      } else if (up_blocked) {
        if (linf) {
          abandoned = true;
          break;
        }
        choice = kAtLower;
      } else {
        // No row objects either way, so the cost decides: a positive cost in minimisation form
        // counts as one lock upward and sends the column to its lower bound.
        if (up == 0 && down == 0) {
          const double v = sigma * d->obj[j];
          if (v > 1e-10) ++up;
          else if (v < -1e-10) ++down;
        }
        // The side with fewer locks wins, and a tie goes to the lower bound. One lock up and three
        // down on [0,1] fixes at 1. If the wanted bound is infinite the other one is taken, and 0
        // when both are.
        if (up < down) choice = uinf ? (linf ? kAtZero : kAtLower) : kAtUpper;
        else choice = linf ? (uinf ? kAtZero : kAtUpper) : kAtLower;
      }
      cstate[j] = choice;
      const double h = choice == kAtLower ? l : choice == kAtUpper ? u : 0.0;
      // The column's terms now those of the fixed value h.
      for (int64_t p = b; p < e; ++p) {
        // The column's range is taken out with the same bounds it went in with, and the fixed
        // value put in as a range of width zero. Later columns thus see this decision in the gaps.
        const int i = d->matind[p];
        const double v = d->matval[p];
        g.add(v, l, u, i, -1.0);
        g.add(v, h, h, i, 1.0);
      }
      work += 4 * static_cast<uint64_t>(e - b);
    }
    // 7.
    complete = !abandoned && g.rows_hold(m, tol);
    work += static_cast<uint64_t>(m);
  }
  // 8. The bounds of the sub-MIP.
  bool keep_all = !complete;
  for (int j = 0; j < n; ++j) {
    lo[j] = d->lb[j];
    hi[j] = d->ub[j];
    if (!complete) continue;
    const unsigned char c = cstate[j];
    if (c == kAtLower || c == kAtUpper || c == kAtZero) {
      const double h = c == kAtLower ? d->lb[j] : c == kAtUpper ? d->ub[j] : 0.0;
      // One fixed value of this size is enough to drop all the fixings, and the sub-MIP then runs
      // on the problem's own bounds.
      if (std::fabs(h) >= 2.1e9) keep_all = true;
      lo[j] = hi[j] = h;
    }
  }
  if (keep_all) {
    std::memcpy(lo, d->lb, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(hi, d->ub, sizeof(double) * static_cast<size_t>(n));
  }
  work += 3 * static_cast<uint64_t>(n);
  // 9. The feasibility sub-environment.
  int st = 0;
  child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
  // Without a child environment the heuristic ends quietly; the status is not passed on.
  if (!child) return finish(0);
  prm_set_long(child, VRN_PARAM_NODELIM, node_limit);
  prm_set_int(child, VRN_PARAM_MIPEMPHASIS, 1);
  prm_set_long(child, 2074, 9223372036800000000LL);
  prm_set_int(child, 2076, -1);
  prm_set_int(child, 2014, 1);
  // Switching heuristics off also keeps the sub-MIP from entering this phase again, as
  // beforelp_applies and heur_trivial_solutions both turn back on a negative frequency.
  prm_set_long(child, VRN_PARAM_HEURFREQ, -1);
  // The sub-MIP has no objective, so a cutoff taken from the real one would mean nothing there.
  // Both limits are opened wide.
  prm_set_double(child, VRN_PARAM_CUTUP, 1e75);
  prm_set_double(child, VRN_PARAM_CUTLO, -1e75);
  heur_set_submip_params(child);
  // 10. The sub-MIP on the fixings, with no objective.
  if ((st = heur_prepare_search_data(env, problem, mip))) return finish(st);
  int infeasible = 0;
  st = heur_build_submip(env, child, problem, problem->relaxation_lp, &sub, nullptr, 0, nullptr, ctype, nullptr, lo,
                         hi, nullptr, nullptr, 0, 0, 1, 0, colmap, nullptr, nullptr, &infeasible);
  if (st) return finish(st);
  if (infeasible) return finish(0);
  // 11. Its solution on the problem's columns.
  if (!sub) {
    // No sub-problem and no infeasibility means that nothing is left to solve, so the lower bounds
    // in lo are the point.
    std::memcpy(x, lo, sizeof(double) * static_cast<size_t>(n));
  } else {
    // Only a sub-MIP that presolve makes at most half the problem's size is
    // solved; the solve presolves it again on its own road.
    int ps = pre_mip_presolve(child, sub, 0, nullptr);
    if (ps || !sub->presolve) return finish(0);
    vrnlp *reduced = nullptr;
    pre_get_presolved_problem(child, sub, &reduced);
    if (reduced) {
      int nz_status = 0;
      const int64_t reduced_nz = lp_get_numnz(child, reduced, &nz_status);
      const int64_t problem_nz = lp_get_numnz(env, problem, &nz_status);
      // A problem with 1000 nonzeros goes on with 500 left after presolve and stops at 501. Above
      // that the sub-MIP is judged too close to the full problem to be worth a solve.
      if (2 * reduced_nz > problem_nz) return finish(0);
    }
    pre_discard_presolve(child, sub);
    SubSolveResult res;
    if ((st = mip_sub_solve(child, sub, MIP_SUB_SOLVE_MIP, &res))) return finish(st);
    if (!mip_problem_has_incumbent(sub)) return finish(0);
    const int nsub = sub->data->ncols;
    double *xs = mem_alloc_n<double>(env, std::max(nsub, 1));
    if (!xs) return finish(VRNERR_NO_MEMORY);
    st = lp_get_x(child, sub, xs, 0, nsub - 1);
    // colmap gives each column's place in the sub-MIP. A negative entry means that the column was
    // not carried over, so its value comes from lo.
    for (int j = 0; j < n && !st; ++j) x[j] = colmap[j] >= 0 ? xs[colmap[j]] : lo[j];
    mem_free(a, &xs);
    if (st) return finish(st);
  }
  // 12. Checked and offered.
  int feasible = 0, ok = 0;
  double v = 1e75;
  // The point is built from fixings and a separate solve, so it is checked afresh on the problem.
  // The 1 asks the holder to check it on the original model too.
  st = offer_checked_point(env, original, problem, mip, x, 1, &feasible, &ok, &v);
  return finish(st);
}

// ---------------------------------------------------------------------------
// The signature-group fixing sub-MIP

int heur_signature_group_submip(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                                MipCallbackData *callback, int *found, double *objective, int pass) {
  *found = 0;
  *objective = 1e75;
  // Groups the free binary columns by length and by the classes of their rows, then tries one
  // group at a time: its columns are set to one with propagation after each, and the rest is
  // solved at the root. The first group that yields a complete point ends the run.
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  const auto *classes = static_cast<const int32_t *>(mip ? mip->row_classes.current : nullptr);
  MipSearchRecord *search = holder ? holder->search : nullptr;
  if (n < 100 || !classes || !search || !d->ctype || !node_lp) return 0;
  Allocator *a = env->allocator;
  WorkCounter *wc = env_counter(env);
  uint64_t work = 0;
  int *cols = mem_alloc_n<int>(env, n);
  int *keys = mem_alloc_n<int>(env, n);
  int *starts = mem_alloc_n<int>(env, n + 1);
  double *slb = mem_alloc_n<double>(env, n), *sub_ = mem_alloc_n<double>(env, n);
  double *wlb = mem_alloc_n<double>(env, n), *wub = mem_alloc_n<double>(env, n);
  double *x = mem_alloc_n<double>(env, n);
  int *colmap = mem_alloc_n<int>(env, 2 * n);
  Environment *child = nullptr;
  vrnlp *sub = nullptr;
  auto finish = [&](int st) {
    if (sub) lp_free_problem(child, &sub);
    if (child) mip_free_sub_env(env, &child);
    clk_charge(wc, work);
    mem_free(a, &cols);
    mem_free(a, &keys);
    mem_free(a, &starts);
    mem_free(a, &slb);
    mem_free(a, &sub_);
    mem_free(a, &wlb);
    mem_free(a, &wub);
    mem_free(a, &x);
    mem_free(a, &colmap);
    return st;
  };
  if (!cols || !keys || !starts || !slb || !sub_ || !wlb || !wub || !x || !colmap) return finish(VRNERR_NO_MEMORY);
  for (int j = 0; j < 2 * n; ++j) colmap[j] = -1;
  // 3. The signatures of the free binary columns.
  int recorded = 0;
  for (int j = 0; j < n; ++j) {
    if (d->ctype[j] != 'B' || !(d->ub[j] - d->lb[j] > 1e-10)) continue;
    const int k = d->matcnt[j];
    int signature;
    if (k < 1000) {
      // The column length sits above bit 17 and the row classes are set as single bits below it.
      // Three entries in rows of classes 1 and 4 give 393216 + 2 + 16 = 393234. The mask with 31
      // keeps the shift within an int.
      signature = k << 17;
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + k; ++p)
        signature |= 1 << (classes[d->matind[p]] & 31);
      work += static_cast<uint64_t>(k);
    } else {
      // Equal to 1000 shifted by 17. All columns with 1000 entries or more share this key, which
      // saves scanning them.
      signature = 131072000;
    }
    cols[recorded] = j;
    // The key is negated so that the ascending sort puts the groups with the longest columns
    // first.
    keys[recorded++] = -signature;
    work += 3;
  }
  work += 2 * static_cast<uint64_t>(n);
  if (recorded <= 100) return finish(0);
  util_sort_int_int(recorded, keys, cols, wc);
  int groups = 0;
  for (int t = 0; t < recorded; ++t)
    if (t == 0 || keys[t] != keys[t - 1]) starts[groups++] = t;
  // The end mark lets each group read its size as starts[g + 1] - starts[g], the last one
  // included. It is why starts has n + 1 places.
  starts[groups] = recorded;
  if (groups < 2 || groups > 99) return finish(0);
  // 5.
  lp_unscale_temporarily(env, node_lp);
  PropagationView view{};
  mip_fill_propagation_view(&view, problem, mip, search, nullptr, nullptr, d->sense, nullptr);
  // The view is pointed at the working bounds, so propagation tightens these two arrays and leaves
  // the problem's own bounds alone.
  view.lower = wlb;
  view.upper = wub;
  int processed = 0;
  int st = 0;
  const char up = 'U', down = 'D';
  for (int g = 0; g < groups; ++g) {
    const int size = starts[g + 1] - starts[g];
    // Only groups of 11 to 999 columns are tried, and at most six of them. Groups skipped for
    // their size do not count towards the six.
    if (size < 11 || size > 999) continue;
    if ((st = env_map_stop_status_to_mip(env_check_termination(env)))) return finish(st);
    if (processed >= 6) break;
    // Each group starts from the problem's bounds again, so nothing carries over from a group that
    // failed.
    std::memcpy(wlb, d->lb, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(wub, d->ub, sizeof(double) * static_cast<size_t>(n));
    bool stopped = false;
    for (int t = starts[g]; t < starts[g + 1] && !stopped; ++t) {
      const int j = cols[t];
      // Propagation of an earlier column may already have fixed this one.
      if (!(wub[j] - wlb[j] > 1e-10)) continue;
      // Propagation may have tightened many bounds before it reports a conflict, so both arrays
      // are saved before each attempt and restored as a whole.
      std::memcpy(slb, wlb, sizeof(double) * static_cast<size_t>(n));
      std::memcpy(sub_, wub, sizeof(double) * static_cast<size_t>(n));
      int64_t tightened = 0;
      wlb[j] = wub[j];
      if (mip_propagate_bounds(env, env, mip, search, &view, 2, 0, 0, 0, 0, &j, &up, 1, nullptr, nullptr,
                               &tightened, nullptr, nullptr, nullptr, nullptr)) {
        std::memcpy(wlb, slb, sizeof(double) * static_cast<size_t>(n));
        std::memcpy(wub, sub_, sizeof(double) * static_cast<size_t>(n));
        // The column could not be one, so it is fixed at zero from the saved bounds. If that fails
        // as well, the group has no completion and the next one is tried.
        wub[j] = wlb[j];
        if (mip_propagate_bounds(env, env, mip, search, &view, 2, 0, 0, 0, 0, &j, &down, 1, nullptr, nullptr,
                                 &tightened, nullptr, nullptr, nullptr, nullptr))
          stopped = true;
      }
    }
    ++processed;
    if (stopped) continue;
    // The rest as a root-only sub-MIP with the real objective.
    child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
    if (!child) return finish(st);
    int infeasible = 0;
    st = heur_build_submip(env, child, problem, node_lp, &sub, nullptr, search->integrality_tolerance, nullptr,
                           d->ctype, d->obj, wlb, wub, nullptr, nullptr, 0, 0, 0, 0, colmap, nullptr, nullptr,
                           &infeasible);
    if (st || infeasible) return finish(st);
    bool have_x = false;
    if (!sub) {
      std::memcpy(x, wlb, sizeof(double) * static_cast<size_t>(n));
      have_x = true;
    } else {
      int nz_status = 0;
      const int64_t problem_nz = lp_get_numnz(env, problem, &nz_status);
      const int64_t sub_nz = lp_get_numnz(child, sub, &nz_status);
      // The sub-MIP must have at most a fifth of the problem's nonzeros: for 1000, that is 200 or
      // fewer. Otherwise the group is left without a point.
      if (problem_nz >= 5 * sub_nz) {
        heur_set_submip_params(child);
        prm_set_long(child, VRN_PARAM_NODELIM, 0);
        SubSolveResult res;
        if ((st = mip_sub_solve(child, sub, MIP_SUB_SOLVE_MIP, &res))) return finish(st);
        if (mip_problem_has_incumbent(sub)) {
          const int ns = sub->data->ncols;
          double *xs = mem_alloc_n<double>(env, std::max(ns, 1));
          if (!xs) return finish(VRNERR_NO_MEMORY);
          st = lp_get_x(child, sub, xs, 0, ns - 1);
          // Columns carried into the sub-MIP take its values; the others take their working lower
          // bound.
          for (int j = 0; !st && j < n; ++j) x[j] = colmap[j] >= 0 ? xs[colmap[j]] : wlb[j];
          mem_free(a, &xs);
          if (st) return finish(st);
          have_x = true;
        }
      }
    }
    // Released here and not only in finish, because the next group makes its own child and
    // sub-problem in the same variables.
    if (sub) lp_free_problem(child, &sub);
    mip_free_sub_env(env, &child);
    if (have_x) {
      int ok = 0;
      double z = 1e75;
      // The complete point goes through the shared fixing solve instead of being offered directly.
      // The run ends here whether or not that accepts it.
      st = heur_solve_with_fixings(env, mip, problem, node_lp, holder, callback, x, 0, 0, nullptr, 0, nullptr, nullptr,
                                   nullptr, &ok, nullptr, &z, pass);
      *found = ok;
      *objective = z;
      return finish(st);
    }
  }
  return finish(0);
}

// ---------------------------------------------------------------------------
// The before-LP phase

namespace {

// The before-LP level: hidden MIP parameter 2149, 0 read as 3.
int beforelp_level(const Environment *env) {
  const int level = env->mip_params->unassigned_2149;
  return level == 0 ? 3 : level;
}

// Whether neither the problem's nor the original's MIP object holds an
// incumbent.
bool no_incumbent_yet(vrnlp *original, vrnlp *problem) {
  return !has_incumbent(mip_of(problem)) && !has_incumbent(mip_of(original));
}

// The phase applies to this problem (tested in this order).
bool beforelp_applies(Environment *env, vrnlp *original, vrnlp *problem) {
  if (env->mip_params->heurfreq < 0 || beforelp_level(env) < 0) return false;
  if (cut_solution_check_required(env, original, problem)) return false;
  const ProblemData *d = problem->data;
  if (d->sos || d->nnoncont <= 0 || !d->ctype) return false;
  if (!lp_is_milp_type(problem)) return false;
  if (problem->presolve) return false;
  MipObject *mip = mip_of(problem);
  if (!mip || !mip->incumbent || mip_incumbent_limit(mip->incumbent) < 1e75) return false;
  // An incumbent with the kind flag unset, in either MIP object, stops the phase. The points of
  // this unit are offered with the flag set to 1, so they do not stop it here.
  for (vrnlp *p : {original, problem}) {
    MipObject *m = mip_of(p);
    if (m && m->incumbent && mip_incumbent_exists(m->incumbent, nullptr) &&
        !mip_incumbent_kind_flag(m->incumbent, nullptr))
      return false;
  }
  return true;
}

// The serial jobs: 1 at level 2 and above, 6 and 11 at level 3 and above,
// each followed by the termination check.
int beforelp_serial(Environment *env, vrnlp *original, vrnlp *problem, const Stopwatch *stopwatch) {
  const int level = beforelp_level(env);
  const int jobs[] = {1, 6, 11};
  const int needed[] = {2, 3, 3};
  MipObject *mip = mip_of(problem);
  for (int k = 0; k < 3; ++k) {
    // Tested anew before each job, so a point found by one job makes the rest of the list be
    // skipped. jobs and needed are read side by side and must keep the same length and order.
    if (level < needed[k] || !no_incumbent_yet(original, problem)) continue;
    double value = 0;
    int st = heur_beforelp_run_job(env, original, problem, mip, jobs[k], &value, stopwatch);
    if (!st) st = heur_check_termination(env, problem, mip, env->mip_params->intsollim);
    if (st) return st;
  }
  return 0;
}

// The clique table of the MIP object (it stands in for the conflict graph
// of the search), built from the rows when the object has none yet; the root
// structure passes go on from it.
int clique_table_of(Environment *env, vrnlp *problem, MipObject *mip) {
  if (mip->cliques) return 0;
  MipRowView view;
  int st = 0;
  if (!mip_row_view_get(mip, &view) && (st = mip_build_row_view(env, problem, mip))) return st;
  // Without a row view or bounds no table can be built. That is not an error, and the heuristic
  // then runs without one.
  if (!mip_row_view_get(mip, &view) || !mip->lower_bounds || !mip->upper_bounds) return 0;
  if ((st = mip_clique_table_create(env, &mip->cliques, view.columns, 0, nullptr))) return st;
  if ((st = cut_build_clique_table(env, problem, mip))) return st;
  return mip_clique_table_rebuild(env, mip->cliques, mip->lower_bounds, mip->upper_bounds);
}

// The callback data of a job's heuristic.
struct JobCallback {
  MipCallbackData data{};
  Environment *env;
  // Needs heur_prepare_search_data to have succeeded first: the holder, its search record and the
  // node LP are read here without a test. The destructor releases the data on every way out of the
  // job.
  JobCallback(Environment *e, vrnlp *original, vrnlp *problem, MipObject *mip) : env(e) {
    MipHolder *holder = problem->mip;
    mip_init_callback_data(&data, mip, holder->search, holder, e, problem->relaxation_lp, problem, original,
                           problem->data->ctype, problem->data->sos, 0, 0);
  }
  ~JobCallback() { mip_release_callback_data(env, &data); }
  JobCallback(const JobCallback &) = delete;
  JobCallback &operator=(const JobCallback &) = delete;
};

// The heuristic's status first, then the reset's.
int with_reset(Environment *env, vrnlp *problem, MipObject *mip, int st) {
  // Runs even when the heuristic failed. The node LP is shared by the jobs on this problem, and
  // fixings left in it would narrow the next one.
  const int reset = heur_reset_node_bounds(env, problem, problem->relaxation_lp, mip);
  return st ? st : reset;
}

// An int parameter changed for one job and put back through its setter.
struct IntParamGuard {
  Environment *env;
  int number;
  int32_t saved = 0;
  IntParamGuard(Environment *e, int n) : env(e), number(n) { prm_get_int(e, n, &saved); }
  ~IntParamGuard() { prm_set_int(env, number, saved); }
  IntParamGuard(const IntParamGuard &) = delete;
  IntParamGuard &operator=(const IntParamGuard &) = delete;
};

}  // namespace

// Job 6: the fix-and-propagate variants from -1 upward with a zero
// objective, until one finds a point or its completion LP fails.
int heur_beforelp_fixprop_rounds(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip) {
  if (has_incumbent(mip)) return 0;
  int st = heur_prepare_search_data(env, problem, mip);
  if (st) return st;
  const ProblemData *d = problem->data;
  const int level = env->mip_params->unassigned_2149;
  // k is the last variant tried. Of 1000 columns, up to 10 continuous ones give variants -1 to 2,
  // and more give -1 to 1; above 950 the job does nothing. A level above 3 skips this test and
  // goes up to 2.
  int k = 2;
  if (level <= 3) {
    const int continuous = d->ncols - d->nnoncont;
    if (continuous > 0.95 * d->ncols) return 0;
    k = continuous <= 0.01 * d->ncols ? 2 : 1;
  }
  JobCallback cb(env, original, problem, mip);
  st = clique_table_of(env, problem, mip);
  for (int variant = -1; variant <= k && !st; ++variant) {
    int found = 0, failed = 0;
    double z = 1e75;
    st = heur_fixprop_heuristic(env, mip, problem, problem->relaxation_lp, problem->mip, &cb.data, nullptr, variant,
                                10, 10, 1, 0, level < 4, &found, &z, &failed, 0);
    if (st || found || failed) break;
  }
  return with_reset(env, problem, mip, st);
}

// Job 12: the signature-group fixing sub-MIP.
int heur_beforelp_signature_run(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip) {
  if (has_incumbent(mip)) return 0;
  int st = heur_prepare_search_data(env, problem, mip);
  if (st) return st;
  JobCallback cb(env, original, problem, mip);
  st = clique_table_of(env, problem, mip);
  if (!st) {
    int found = 0;
    double z = 1e75;
    st = heur_signature_group_submip(env, mip, problem, problem->relaxation_lp, problem->mip, &cb.data, &found, &z, 0);
  }
  return with_reset(env, problem, mip, st);
}

// Polishes the incumbent: its integer columns are fixed, the LP over the rest is solved starting
// from its values, the result is improved further, and the final LP point is offered if it beats
// the cutoff read at the start.
int heur_improve_incumbent_lp(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip) {
  IncumbentHolder *h = mip->incumbent;
  const double cutoff = mip_get_cutoff(env, h);
  int st = heur_prepare_search_data(env, problem, mip);
  if (st) return st;
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  MipHolder *holder = problem->mip;
  MipSearchRecord *search = holder->search;
  vrnlp *node_lp = problem->relaxation_lp;
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  if (!x) return VRNERR_NO_MEMORY;
  // The incumbent's values.
  mip_incumbent_read_lock(env, h);
  const IncumbentRecord *r = h->current;
  const bool have = r->has_values && r->x;
  if (have) std::memcpy(x, r->x, sizeof(double) * static_cast<size_t>(n));
  mip_incumbent_unlock(h);
  if (!have) {
    mem_free(env->allocator, &x);
    return 3023;
  }
  // The integer columns fixed at it, the LP solved from it by the primal.
  int count = 0;
  int32_t *cols = mem_alloc_n<int32_t>(env, std::max(n, 1));
  double *vals = mem_alloc_n<double>(env, std::max(n, 1));
  char *codes = mem_alloc_n<char>(env, std::max(n, 1));
  if (!cols || !vals || !codes) st = VRNERR_NO_MEMORY;
  for (int j = 0; !st && j < n; ++j) {
    if (!d->ctype || d->ctype[j] == 'C') continue;
    cols[count] = j;
    // Rounds to the integer the value stands for: with a tolerance of 1e-5, 2.999999 and 3.000001
    // both become 3. A plain floor would turn the first into 2.
    vals[count] = std::floor(x[j] + search->integrality_tolerance);
    codes[count++] = 'B';
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(n / 4));
  if (!st) st = mip_apply_bound_changes(env, node_lp, count, cols, codes, vals, nullptr, nullptr, nullptr);
  if (!st) st = lp_copy_start(env, node_lp, nullptr, nullptr, x, nullptr, nullptr, nullptr);
  if (!st) {
    env->lp_params->advind = 2;
    st = opt_primal_internal(env, node_lp, nullptr);
  }
  double z = 1e75;
  if (!st) st = heur_improve_solution(env, mip, problem, node_lp, holder, nullptr, &z);
  if (!st && lp_is_optimal(node_lp)) {
    double value = 0;
    if (!lp_get_objval(env, node_lp, &value)) {
      // The node LP reports in its own sense while the cutoff is in minimisation form, so the
      // value is converted before the comparison.
      value *= node_lp->data->objsen < 0 ? -1.0 : 1.0;
      if (cutoff > value && !lp_get_x(env, node_lp, search->lp_x, 0, n - 1)) {
        int feasible = 0, ok = 0;
        double v = 1e75;
        st = offer_checked_point(env, original, problem, mip, search->lp_x, 1, &feasible, &ok, &v);
      }
    }
  }
  mem_free(env->allocator, &x);
  mem_free(env->allocator, &cols);
  mem_free(env->allocator, &vals);
  mem_free(env->allocator, &codes);
  return with_reset(env, problem, mip, st);
}

int heur_beforelp_bound_point(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip, int direction) {
  int st = heur_prepare_search_data(env, problem, mip);
  if (st) return st;
  if ((st = clique_table_of(env, problem, mip))) return st;
  JobCallback cb(env, original, problem, mip);
  int found = 0;
  double z = 1e75;
  st = heur_fix_and_propagate_from_bounds(env, mip, problem, problem->relaxation_lp, problem->mip, &cb.data, nullptr,
                                          direction, &found, &z, 0, -1);
  return with_reset(env, problem, mip, st);
}

// Only for problems with all columns binary and no costs. The scan stops at the first column that
// breaks this, and only the columns looked at are charged.
int heur_beforelp_binary_feasibility(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip) {
  const ProblemData *d = problem->data;
  if (has_incumbent(mip) || !d->ctype) return 0;
  int j = 0;
  while (j < d->ncols && d->ctype[j] == 'B' && std::fabs(d->obj[j]) <= 1e-10) ++j;
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(std::min(j + 1, d->ncols)));
  if (j < d->ncols) return 0;
  int st = heur_prepare_search_data(env, problem, mip);
  if (st) return st;
  JobCallback cb(env, original, problem, mip);
  int found = 0;
  double z = 1e75;
  st = heur_impact_dive(env, mip, problem, problem->relaxation_lp, problem->mip, &cb.data, nullptr, &found, &z, 0);
  return with_reset(env, problem, mip, st);
}

int heur_beforelp_local_search(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip, int mode,
                               int first, double target, int switch_flag) {
  // Created before anything can fail, so parameter 2185 gets its old value back on each return.
  // The settings below last for this one job.
  IntParamGuard mode_param(env, 2185);
  int st = heur_prepare_search_data(env, problem, mip);
  if (st) return st;
  if (switch_flag) prm_set_int(env, 2185, 2);
  // Comes second on purpose: with both a target and the switch given, the value 3 replaces the 2.
  if (target != 0) prm_set_int(env, 2185, 3);
  JobCallback cb(env, original, problem, mip);
  int found = 0;
  double z = 1e75;
  st = heur_local_search(env, mip, problem, problem->relaxation_lp, problem->mip, &cb.data, target, nullptr, first,
                         mode, first, 0, &found, &z, 0);
  return with_reset(env, problem, mip, st);
}

// Runs one job by its id and leaves finding nothing as status 0. Nonzero means an error or a stop,
// and the callers end on it. value is read and also written by the local-search jobs, so the
// caller must pass a variable of its own.
int heur_beforelp_run_job(Environment *env, vrnlp *original, vrnlp *problem, MipObject *mip, int id, double *value,
                          const Stopwatch *stopwatch) {
  (void)original;
  (void)value;
  const bool display = env->mip_params->mipdisplay > 1;
  double before = 1e75;
  if (display && mip && mip->incumbent) {
    mip_incumbent_read_lock(env, mip->incumbent);
    before = mip_incumbent_objective(mip->incumbent);
    mip_incumbent_unlock(mip->incumbent);
  }
  OfferSource source(id);
  HeurSourceScope shared_source(id);   // the points the job finds through the shared tries
  // Cleared at the start so that only offers made during this job keep the line at the end from
  // being printed.
  t_offer_printed = false;
  int st = 0;
  switch (id) {
    case 0:
      st = heur_improve_incumbent_lp(env, original, problem, mip);
      break;
    case 1:
      st = heur_lock_fixing_submip(env, original, problem, mip, 1);
      break;
    case 2:
    case 3:
      st = heur_beforelp_bound_point(env, original, problem, mip, id == 2 ? 1 : -1);
      break;
    case 5:
      st = heur_beforelp_binary_feasibility(env, original, problem, mip);
      break;
    case 9:
    case 18:
    case 20:
      st = heur_beforelp_local_search(env, original, problem, mip, 0, 1, *value, id == 18);
      break;
    case 10:
    case 19:
      // A value below -1 is a coded target: -3 - p stands for target p with mode 1. For p = 0.5
      // the queue holds -3.5, which decodes to 0.5. The decoded value is written back, so a worker
      // that queues the job again doubles or halves 0.5, and the repeat takes the other branch
      // with mode 0.
      if (*value < -1) {
        *value = -3 - *value;
        st = heur_beforelp_local_search(env, original, problem, mip, 1, 0, *value, id == 19);
      } else {
        st = heur_beforelp_local_search(env, original, problem, mip, 0, 0, *value, id == 19);
      }
      break;
    case 4:
      // The same heuristic as job 1, which gets a limit of one node; here the limit is far out of
      // reach.
      st = heur_lock_fixing_submip(env, original, problem, mip, 9223372036800000000LL);
      break;
    case 6:
      st = heur_beforelp_fixprop_rounds(env, original, problem, mip);
      break;
    case 12:
      st = heur_beforelp_signature_run(env, original, problem, mip);
      break;
    case 7:
    case 8: {
      if ((st = heur_prepare_search_data(env, problem, mip))) return st;
      JobCallback cb(env, original, problem, mip);
      st = id == 7 ? heur_setcover_greedy_run(env, mip, problem, problem->relaxation_lp, problem->mip, &cb.data)
                   : heur_setcover_lagrangian_run(env, mip, problem, problem->relaxation_lp, problem->mip, &cb.data);
      break;
    }
    case 13: {
      if (has_incumbent(mip)) break;
      if ((st = heur_prepare_search_data(env, problem, mip))) return st;
      if ((st = clique_table_of(env, problem, mip))) return st;
      JobCallback cb(env, original, problem, mip);
      int found = 0;
      double z = 1e75;
      st = heur_depgraph_run(env, mip, problem, problem->relaxation_lp, problem->mip, &cb.data, &found, &z);
      st = with_reset(env, problem, mip, st);
      break;
    }
    case 14: {
      if (has_incumbent(mip)) break;
      const ProblemData *d = problem->data;
      int j = 0;
      while (j < d->ncols && !(std::fabs(d->obj[j]) > 1e-10)) ++j;
      clk_charge(env_counter(env), 2 * static_cast<uint64_t>(std::min(j + 1, d->ncols)));
      // A problem without any cost is left out here. Job 5 is the counterpart, taking only
      // problems whose costs are all zero.
      if (j == d->ncols) break;
      if ((st = heur_prepare_search_data(env, problem, mip))) return st;
      JobCallback cb(env, original, problem, mip);
      int found = 0;
      double z = 1e75;
      st = heur_run_feasibility_submip(env, problem, problem->mip, mip, problem->mip->search, problem->relaxation_lp,
                                       &cb.data, nullptr, -1, 1, 0, 0, &found, &z);
      st = with_reset(env, problem, mip, st);
      break;
    }
    case 11: {
      if (has_incumbent(mip)) break;
      if ((st = heur_prepare_search_data(env, problem, mip))) return st;
      if ((st = clique_table_of(env, problem, mip))) return st;
      JobCallback cb(env, original, problem, mip);
      int infeasible = 0;
      st = heur_rapid_clique_run(env, mip, problem, problem->relaxation_lp, problem->mip, &cb.data, nullptr, 0,
                                 nullptr, nullptr, &infeasible, 0);
      st = with_reset(env, problem, mip, st);
      // A proof that no solution exists is turned into a status, so that it ends the caller's loop
      // and is not taken for a job that found nothing.
      if (!st && infeasible) st = 103;
      break;
    }
    case 15:
    case 16:
    case 17: {
      if ((st = heur_prepare_search_data(env, problem, mip))) return st;
      JobCallback cb(env, original, problem, mip);
      // Three orderings for the same greedy: job 15 by cost per entry, job 16 by cost, job 17 by
      // longest column and then cost.
      const int mode = id == 15 ? 2 : id == 16 ? 1 : 3;
      st = heur_partition_greedy(env, mip, problem, problem->relaxation_lp, problem->mip, &cb.data, 0, nullptr, nullptr,
                                 0, stopwatch, mode);
      break;
    }
    default:
      // The heuristics of the other jobs are not part of this build: the job
      // finds nothing.
      break;
  }
  if (st) return st;
  if (display && mip && mip->incumbent) {
    const double after = mip_incumbent_objective(mip->incumbent);
    // Points that arrived through the shared routines have no line yet and get it here; the ones
    // heur_offer_solution printed are left out.
    if (after < before && !t_offer_printed)
      mip_log_found_incumbent_message(env, nullptr, stopwatch, problem->data->objsen < 0 ? -1.0 : 1.0, after);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The race: worker threads taking jobs from one queue beside the root
// preparation.

struct BeforeLpJob {
  int32_t id;
  double value;
};

// A ring in which head and tail keep counting and the slot is the count modulo capacity; equal
// counts mean empty. running is the number of jobs taken and not yet finished, and an empty queue
// is final only when it is 0. queued allows one waiting entry per id, so the 21 ids cannot fill
// the 23 slots.
struct BeforeLpJobQueue {
  int running;
  int head;
  int tail;
  int workers;
  int capacity;
  BeforeLpJob entries[23];
  int queued[22];
};

// Two locks are in use. winner, winner_status and the queue belong to the race lock, which is a
// team lock; the fields named below belong to mc. A thread may take mc while holding the race
// lock, as the workers do, but must not do it the other way round.
struct BeforeLpRaceState {
  ThreadTeam *handles[5];        // the workers' tasks (the root runs on the caller's thread)
  int go;                        // 0 wait, 1 run, negative quit
  int winner;                    // -1; a worker's index, or n for the root
  int winner_status;
  int starting;                  // workers not past their set-up
  uint64_t largest;              // largest work count after a set-up
  uint64_t queue_changes;        // changes of the queue, its running count or the claim so far
  ThrMutexCond mc;               // guards go, starting, largest and queue_changes
};

// One per worker, in an array. The race, queue and shared pointers are the same in each record,
// and heur_beforelp_join releases them once, through record 0. The environment is the worker's
// own.
struct BeforeLpThreadRecord {
  BeforeLpRaceState *race;
  ThreadTeam *caller_team;       // the team whose lock is the race lock
  ThreadTeam *team;              // the worker's own team
  int index;
  int workers;
  int race_mode;
  BeforeLpJobQueue *queue;
  Environment *env;              // the worker's child environment
  vrnlp *original;
  vrnlp *problem;
  IncumbentHolder *shared;       // the incumbents the workers share
  Stopwatch stopwatch;
  int result;
  int64_t solution_limit;
  int stop_allowed;
  int reached_rendezvous;
};

namespace {

int race_lock(Environment *env, const BeforeLpThreadRecord *r) { return thr_lock_team(env, r->caller_team); }

// The incumbent file of a race's incumbent handed to the run's MIP object,
// in the order the race's incumbents are taken.
int race_file(Environment *env, MipObject *mip, vrnlp *problem, const double *x) {
  // Only the main run's log, with id 0, writes files.
  if (!mip->node_log || mip->node_log->id != 0 || !x) return 0;
  return mip_log_write_incumbent_file(env, mip->node_log, problem, x, problem->data->ncols);
}
void race_unlock(Environment *env, const BeforeLpThreadRecord *r) { thr_unlock_team(env, r->caller_team); }

// Inserts a job by id, ties first-come first-served (the race lock held).
void queue_insert(BeforeLpJobQueue *q, int id, double value) {
  if (id < 0 || id > 20 || q->queued[id]) return;
  if (q->tail < q->capacity + q->head) {
    ++q->tail;
    // Taking a whole capacity off both counts keeps them small and leaves the slots unchanged:
    // with capacity 23, head 47 becomes 24, and both point to slot 1.
    if (q->head > 2 * q->capacity) {
      q->head -= q->capacity;
      q->tail -= q->capacity;
    }
  }
  int p = q->tail - 1;
  // Larger ids move back one place until the new job fits, so lower ids run first. Inserting 5
  // into 3, 12 gives 3, 5, 12, and job 0 goes ahead of everything that waits.
  while (p > q->head && static_cast<unsigned>(q->entries[(p - 1) % q->capacity].id) > static_cast<unsigned>(id)) {
    q->entries[p % q->capacity] = q->entries[(p - 1) % q->capacity];
    --p;
  }
  q->entries[p % q->capacity] = BeforeLpJob{id, value};
  q->queued[id] = 1;
}

// Both incumbent holders end with the better incumbent and the merged
// history (the race lock held).
void sync_holders(Environment *env, IncumbentHolder *mine, IncumbentHolder *shared) {
  mip_incumbent_rebase_count(env, mine, shared);
  thr_rwlock_write(env, shared->lock);
  mip_incumbent_merge_into(mine, shared, env);
  thr_rwlock_unlock(shared->lock);
  mip_incumbent_refresh_from(mine, shared, env);
}

// After a change of the queue, of its running count or of the claim (made
// under the race lock, announced after it): the opportunistic workers waiting
// for work look at the queue again.
void queue_changed(BeforeLpRaceState *race) {
  pthread_mutex_lock(&race->mc.mutex);
  // A count and not a flag: a worker that read 7 goes on as soon as it sees 8, even if the
  // broadcast came before it fell asleep.
  ++race->queue_changes;
  pthread_cond_broadcast(&race->mc.cond);
  pthread_mutex_unlock(&race->mc.mutex);
}

uint64_t queue_change_count(BeforeLpRaceState *race) {
  pthread_mutex_lock(&race->mc.mutex);
  const uint64_t n = race->queue_changes;
  pthread_mutex_unlock(&race->mc.mutex);
  return n;
}

// An opportunistic worker that found the queue empty while jobs run sleeps
// until the change count moves on from seen (read under the race lock with
// that view of the queue, so no change after it is missed) or a millisecond
// passes: a cancellation of the caller's chain announces nothing here and is
// seen at the next look.
void wait_for_queue_change(BeforeLpRaceState *race, uint64_t seen) {
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_nsec += 1000000;
  // The wait takes an absolute time whose nanoseconds must stay below one second. 999500000 plus
  // one millisecond is carried over to 500000 and one more second.
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_nsec -= 1000000000;
    ++deadline.tv_sec;
  }
  pthread_mutex_lock(&race->mc.mutex);
  // The loop covers wake-ups without a change. Any nonzero result, the timeout included, ends the
  // wait, and the caller then looks at the queue itself.
  while (race->queue_changes == seen) {
    if (pthread_cond_timedwait(&race->mc.cond, &race->mc.mutex, &deadline) != 0) break;
  }
  pthread_mutex_unlock(&race->mc.mutex);
}

void rendezvous(BeforeLpThreadRecord *r) {
  BeforeLpRaceState *race = r->race;
  pthread_mutex_lock(&race->mc.mutex);
  // The largest count lets the caller move its own work count past all set-ups before the race
  // starts. The last worker to arrive wakes the caller.
  race->largest = std::max<uint64_t>(race->largest, env_counter(r->env)->count);
  if (--race->starting <= 0) pthread_cond_broadcast(&race->mc.cond);
  r->reached_rendezvous = 1;
  pthread_mutex_unlock(&race->mc.mutex);
}

}  // namespace

void heur_beforelp_push(Environment *env, BeforeLpThreadRecord *record, int id, const double *value) {
  if (race_lock(env, record)) return;
  queue_insert(record->queue, id, value ? *value : 0.0);
  race_unlock(env, record);
  queue_changed(record->race);
}

void heur_beforelp_push_incumbent_jobs(Environment *env, BeforeLpThreadRecord *record, int pure_binary) {
  heur_beforelp_push(env, record, 0, nullptr);
  if (record->workers > 1 && pure_binary) {
    const double first = 0.01, second = -0.05;
    heur_beforelp_push(env, record, 20, &first);
    heur_beforelp_push(env, record, 20, &second);
  }
}

void heur_beforelp_release(BeforeLpThreadRecord *record, int value) {
  BeforeLpRaceState *race = record->race;
  pthread_mutex_lock(&race->mc.mutex);
  race->go = value;
  pthread_cond_broadcast(&race->mc.cond);
  pthread_mutex_unlock(&race->mc.mutex);
}

int heur_beforelp_root_done(Environment *env, BeforeLpThreadRecord *record) {
  const int st = race_lock(env, record);
  if (st) return st;
  BeforeLpRaceState *race = record->race;
  const int n = record->workers;
  if (race->winner == -1) race->winner = n;
  // The first to claim under the race lock wins. If the root wins, winner equals n, which the
  // workers' own claim test does not recognise, so they have to be cancelled. If a worker won
  // earlier, the others see its claim and end by themselves.
  const bool root_won = race->winner == n;
  race_unlock(env, record);
  // Waiting workers wake to meet the cancellation at once.
  queue_changed(race);
  // The workers still running are stopped; the caller started them, so none
  // of their teams is freed meanwhile (finished ones are passed over).
  if (root_won) thr_cancel_tasks(env, n, race->handles);
  return 0;
}

// Body of one worker. It copies the problem, meets the caller at the rendezvous, and then takes
// jobs until the queue is empty with none running, a worker has claimed the race, or something
// fails. Incumbents move between its own holder and the shared one around each job.
int heur_beforelp_worker(Environment *wenv, void *data) {
  auto *r = static_cast<BeforeLpThreadRecord *>(data);
  BeforeLpRaceState *race = r->race;
  BeforeLpJobQueue *q = r->queue;
  int st = 0;
  vrnlp *clone = nullptr;
  MipObject *mine = nullptr;
  // 1. The worker's own copy of the problem and its MIP object.
  clone = lp_clone_prob(wenv, r->problem, &st);
  if (clone && !st) st = mip_reset_problem_mip_data(wenv, clone);
  if (clone && !st) st = mip_prepare_mip_object(wenv, clone, 0, 0, nullptr);
  if (clone && !st) {
    mine = clone->mip->mip_object;
    st = mip_setup_search_structures(wenv, clone, mine);
  }
  if (!clone && !st) st = VRNERR_NO_MEMORY;
  // 2. The rendezvous, then the go.
  rendezvous(r);
  // The status is tested only after the rendezvous. A worker whose set-up failed must still arrive
  // there, or the caller would wait for it without end.
  if (!st) {
    pthread_mutex_lock(&race->mc.mutex);
    while (race->go == 0) pthread_cond_wait(&race->mc.cond, &race->mc.mutex);
    const int go = race->go;
    pthread_mutex_unlock(&race->mc.mutex);
    if (go < 0) st = -1;
  }
  // 3. Jobs until the queue is drained.
  const bool deterministic = thr_current_team_deterministic(wenv);
  while (!st) {
    const double before = mip_incumbent_objective(mine->incumbent);
    if ((st = race_lock(wenv, r))) break;
    uint64_t backoff = 1;
    // A race a worker has claimed takes no more jobs: the others end at their
    // next look at the queue, waiting ones included.
    auto claimed = [&] { return race->winner >= 0 && race->winner < r->workers; };
    // The queue is read under the race lock only.  A deterministic worker
    // charges a doubling backoff between its looks (the team lock orders the
    // looks by work); an opportunistic one sleeps until the queue changes.
    while (q->head == q->tail && q->running > 0 && !claimed()) {
      // Read while the race lock is held, so the number belongs to exactly this view of the queue.
      // Any later change raises it and ends the wait.
      const uint64_t seen = deterministic ? 0 : queue_change_count(race);
      race_unlock(wenv, r);
      if (deterministic) {
        clk_charge(env_counter(wenv), backoff);
        // The charge goes 1, 2, 4 and so on and stops growing at 2^31, so long waits need few
        // looks.
        if (backoff < (1ull << 31)) backoff *= 2;
      } else if (!thr_team_chain_cancelled(wenv)) {
        wait_for_queue_change(race, seen);
      }
      if ((st = race_lock(wenv, r))) break;
    }
    // A failed relock leaves the inner loop without the race lock, so the worker has to get out
    // here before it reaches the unlock below.
    if (st) break;
    // 21 means no job, since valid ids end at 20.
    int id = 21;
    double value = 0;
    if (q->head != q->tail && !claimed()) {
      const BeforeLpJob job = q->entries[q->head % q->capacity];
      id = job.id;
      value = job.value;
      ++q->head;
      // Raised under the same lock that takes the job out. Otherwise another worker could see an
      // empty queue with nothing running and leave too early.
      ++q->running;
      q->queued[id] = 0;
    }
    race_unlock(wenv, r);
    if (id == 21) break;
    // 4. The shared incumbents first.
    if ((st = race_lock(wenv, r))) break;
    double shared = mip_incumbent_objective(r->shared);
    // The job starts from the best point known to all workers, which gives it the tightest cutoff.
    // The two holders are merged only when their objectives differ.
    if (shared != before) sync_holders(wenv, mine->incumbent, r->shared);
    race_unlock(wenv, r);
    // 5.
    const double start_value = mip_incumbent_objective(mine->incumbent);
    st = heur_beforelp_run_job(wenv, r->original, clone, mine, id, &value, &r->stopwatch);
    const double after = mip_incumbent_objective(mine->incumbent);
    if (st) {
      // A failed job ends this worker; it no longer runs a job, so the others
      // do not wait for its requeues.
      if (!race_lock(wenv, r)) {
        --q->running;
        race_unlock(wenv, r);
        queue_changed(race);
      }
      break;
    }
    // 6. A better point goes to the shared holder.
    if (after < start_value) {
      if ((st = race_lock(wenv, r))) break;
      shared = mip_incumbent_objective(r->shared);
      sync_holders(wenv, mine->incumbent, r->shared);
      const int check = heur_check_termination(wenv, clone, mine, r->solution_limit);
      // This worker's point ends the solve. It may claim the race only when the caller allows it,
      // in race mode 0, and when nobody has claimed yet. running is lowered here because the break
      // skips the common step at the end of the loop.
      if ((check == 101 || check == 102 || check == 104) && r->stop_allowed && r->race_mode == 0 &&
          race->winner == -1) {
        race->winner = r->index;
        race->winner_status = check;
        --q->running;
        race_unlock(wenv, r);
        queue_changed(race);
        break;
      }
      race_unlock(wenv, r);
    }
    // 7. Requeues.
    if ((st = race_lock(wenv, r))) break;
    const ProblemData *d = clone->data;
    const bool pure_binary = mine->binary_count >= d->ncols;
    // shared still holds the value from before this worker's point was merged, so the test asks
    // whether the job improved on all workers. If so, job 0 is queued to polish the new incumbent.
    if (after < shared) {
      queue_insert(q, 0, 0);
      if (r->workers > 1 && pure_binary && !lp_has_qp_data(clone) && !lp_is_qcp(clone)) queue_insert(q, 20, 0.01);
    }
    if ((id == 10 || id == 19) && pure_binary && after < 1e75) {
      if (after < shared) {
        // A target that worked is doubled up to the configured one, and one that failed is halved.
        // From 0.04 the failures lead to 0.02, 0.01 and 0.005, and then stop, as 0.005 is below
        // 0.01. The job can queue itself because its queued mark was cleared when it was taken.
        queue_insert(q, id, std::min(wenv->mip_params->local_search_target, 2 * value));
      } else if (value >= 0.01) {
        queue_insert(q, id, value * 0.5);
      }
    }
    // 8.
    --q->running;
    race_unlock(wenv, r);
    queue_changed(race);
  }
  // -1 is this worker's own mark for being told to quit and is not an error.
  if (st == -1) st = 0;
  // 4. The end.
  if (!r->reached_rendezvous) rendezvous(r);
  if (clone) lp_free_problem(wenv, &clone);
  r->result = st;
  return st;
}

int heur_beforelp_join(Environment *env, vrnlp *original, vrnlp *problem, BeforeLpThreadRecord **records_p) {
  BeforeLpThreadRecord *records = *records_p;
  if (!records) return 0;
  BeforeLpRaceState *race = records[0].race;
  const int n = records[0].workers;
  // 1. Every worker ends.
  for (int i = 0; i < n; ++i) {
    // All workers must have ended before anything below is read or released, as they use the
    // records, the queue and the shared holder up to their last step.
    if (race->handles[i]) thr_wait_tasks(env, race->handles[i]);
    race->handles[i] = nullptr;
  }
  // 2, 3. The workers' incumbents offered to the problem's MIP object.
  int result = 0;
  MipObject *mip = problem->mip ? problem->mip->mip_object : nullptr;
  IncumbentHolder *shared = records[0].shared;
  if (mip && mip->incumbent && shared && mip_incumbent_or_history_exists(shared)) {
    thr_rwlock_read(env, shared->lock);
    const IncumbentRecord *sr = shared->current;
    const int kind = sr->kind;
    // The earlier incumbents are offered before the current one, so the history and the incumbent
    // files of the run's own MIP object are filled from the race as well.
    for (int i = sr->history_count - 1; i >= 0 && !result; --i) {
      int ok = 0;
      result = mip_offer_incumbent(mip->incumbent, env, original, problem, mip->working_pool, 0,
                                   sr->history[i].objective, 0, 0, 0, 0, kind, sr->history[i].x, 0, 0, nullptr, 0,
                                   nullptr, nullptr, 0, 0, &ok);
      if (!result && ok) result = race_file(env, mip, problem, sr->history[i].x);
    }
    if (!result && sr->has_values && sr->x) {
      int ok = 0;
      result = mip_offer_incumbent(mip->incumbent, env, original, problem, mip->working_pool, 0, sr->objective, 0,
                                   0, 0, 0, kind, sr->x, 0, 0, nullptr, 0, nullptr, nullptr, 0, 0, &ok);
      if (!result && ok) result = race_file(env, mip, problem, sr->x);
    }
    thr_rwlock_unlock(shared->lock);
  }
  // An error while offering takes precedence. If the root won, winner is n and the result stays 0,
  // leaving the outcome to the root's own status.
  if (!result && race->winner >= 0 && race->winner < n) result = race->winner_status;
  // 5. The race freed.
  for (int i = 0; i < n; ++i)
    if (records[i].env) env_free_child(env, &records[i].env);
  if (shared) mip_incumbent_free(env, &records[0].shared);
  thr_destroy_mutex_cond(&race->mc);
  mem_free(env->allocator, &records[0].queue);
  mem_free(env->allocator, &race);
  mem_free(env->allocator, records_p);
  return result;
}

namespace {

int beforelp_race(Environment *env, vrnlp *original, vrnlp *problem, const Stopwatch *stopwatch, int threads_allowed,
                  BeforeLpRootCallback callback, BeforeLpRootRecord *record, int *started) {
  const MipParams *M = env->mip_params;
  const int race_mode = M->root_race_mode;
  const int mask = M->root_worker_mask;
  // The race is skipped in mode 3, without permission for threads, with a negative or a nonzero
  // even mask, or without a root callback to run beside it. started then stays 0, and
  // heur_beforelp_start calls the callback itself.
  if (race_mode == 3 || !threads_allowed || mask < 0 || (mask > 0 && mask % 2 == 0) || !callback || !record)
    return 0;
  const int n = std::min(4, mip_aux_root_thread_count(env, problem, M->startalg, 1));
  if (n < 1 || !env->thread_context) return 0;
  MipObject *mip = mip_of(problem);
  if (!mip || !mip->incumbent) return 0;
  Allocator *a = env->allocator;
  // 3. The shared incumbents.
  IncumbentHolder *shared = nullptr;
  int st = mip_incumbent_clone(env, mip->incumbent, &shared);
  if (!st) st = mip_resize_incumbent_history(env, shared, 8);
  if (st) {
    if (shared) mip_incumbent_free(env, &shared);
    return st;
  }
  // 4. The queue, the race state and the records.
  auto *queue = static_cast<BeforeLpJobQueue *>(mem_calloc(a, 1, sizeof(BeforeLpJobQueue)));
  auto *race = static_cast<BeforeLpRaceState *>(mem_calloc(a, 1, sizeof(BeforeLpRaceState)));
  auto *records = static_cast<BeforeLpThreadRecord *>(mem_calloc(a, static_cast<size_t>(n),
                                                                  sizeof(BeforeLpThreadRecord)));
  // The lock is set up only after all three blocks have been obtained, since the tests stop at the
  // first failure. With all three present, the failure must therefore be the lock's, which gets
  // its own status.
  if (!queue || !race || !records || thr_init_mutex_cond(&race->mc)) {
    const int fail = queue && race && records ? 1809 : VRNERR_NO_MEMORY;
    mem_free(a, &queue);
    mem_free(a, &race);
    mem_free(a, &records);
    mip_incumbent_free(env, &shared);
    return fail;
  }
  queue->capacity = 23;
  queue->head = queue->tail = 23;
  queue->workers = n;
  race->winner = -1;
  const bool stop_allowed = !(M->polishtime > 0);
  for (int i = 0; i < n; ++i) {
    BeforeLpThreadRecord &r = records[i];
    r.race = race;
    r.caller_team = thr_get_current_team(env->thread_context);
    r.index = i;
    r.workers = n;
    r.race_mode = race_mode;
    r.queue = queue;
    r.original = original;
    r.problem = problem;
    r.shared = shared;
    if (stopwatch) r.stopwatch = *stopwatch;
    r.solution_limit = M->intsollim;
    r.stop_allowed = stop_allowed;
  }
  BeforeLpThreadRecord *rec0 = &records[0];
  // 5. The initial jobs.
  const ProblemData *d = problem->data;
  // No worker exists yet, and the queue sorts by id, so the order of these pushes does not decide
  // the order in which the jobs run.
  if (M->beforelp_job_12) heur_beforelp_push(env, rec0, 12, nullptr);
  if (mip_incumbent_exists(mip->incumbent, nullptr)) {
    int binary = 0;
    for (int j = 0; j < d->ncols; ++j) binary += d->ctype[j] == 'B';
    heur_beforelp_push_incumbent_jobs(env, rec0, binary == d->ncols && !lp_has_qp_data(problem) && !lp_is_qcp(problem));
  }
  heur_beforelp_push(env, rec0, 3, nullptr);
  heur_beforelp_push(env, rec0, 2, nullptr);
  if (M->impact_dive) heur_beforelp_push(env, rec0, 5, nullptr);
  const double p = M->local_search_target;
  if (M->local_search_bits & 1) {
    // Codes the target for mode 1 as heur_beforelp_run_job expects: 0.5 becomes -3.5. Job 9 gets
    // the target itself.
    const double encoded = -3 - p;
    heur_beforelp_push(env, rec0, 9, &p);
    heur_beforelp_push(env, rec0, 10, &encoded);
  }
  heur_beforelp_push(env, rec0, 14, nullptr);
  {
    int binary = 0, equality = 0;
    for (int j = 0; j < d->ncols; ++j) binary += d->ctype[j] == 'B';
    for (int i = 0; i < d->nrows; ++i) equality += d->sense[i] == 'E';
    // The partition greedy gives up on any other kind of problem, so its three orderings are
    // queued only when every column is binary and every row an equality.
    if (binary == d->ncols && equality == d->nrows) {
      heur_beforelp_push(env, rec0, 15, nullptr);
      heur_beforelp_push(env, rec0, 16, nullptr);
      heur_beforelp_push(env, rec0, 17, nullptr);
    }
  }
  if (M->beforelp_jobs_7_8) {
    heur_beforelp_push(env, rec0, 7, nullptr);
    heur_beforelp_push(env, rec0, 8, nullptr);
  }
  heur_beforelp_push(env, rec0, 13, nullptr);
  if ((M->local_search_bits & 1) && (M->local_search_mode == 0 || M->local_search_mode == 1) && !lp_is_qcp(problem)) {
    const double encoded = -3 - p;
    heur_beforelp_push(env, rec0, 18, &p);
    heur_beforelp_push(env, rec0, 19, &encoded);
  }
  // 6. The workers' environments.
  for (int i = 0; i < n && !st; ++i) {
    Environment *w = env_create_child(env, 1, &st);
    if (!w) break;
    records[i].env = w;
    // In race mode 0 the workers use the caller's tolerances, so they judge feasibility and gaps
    // as the run itself does.
    if (race_mode == 0) {
      w->lp_params->eprhs = env->lp_params->eprhs;
      w->lp_params->epopt = env->lp_params->epopt;
      w->mip_params->epint = env->mip_params->epint;
      w->mip_params->epgap = env->mip_params->epgap;
      w->mip_params->epagap = env->mip_params->epagap;
    }
    prm_set_int(w, VRN_PARAM_SCRIND, 0);
    prm_set_int(w, VRN_PARAM_MIPDISPLAY, 0);
    prm_set_double(w, VRN_PARAM_CUTLO, M->cutlo);
    prm_set_double(w, VRN_PARAM_CUTUP, M->cutup);
    if (M->local_search_bits & 1) {
      prm_set_long(w, 2183, M->local_search_rounds);
      prm_set_double(w, 2184, M->local_search_target);
      prm_set_int(w, 2185, M->local_search_mode);
      prm_set_int(w, 2192, M->integer_bit_limit);
      prm_set_int(w, 2193, M->continuous_bit_limit);
    }
  }
  if (st) {
    // No task has been started and all handles are still null from mem_calloc, so the join waits
    // for nobody and only releases what was built.
    race->starting = 0;
    heur_beforelp_join(env, original, problem, &records);
    return st;
  }
  // Start and rendezvous.
  race->starting = n;
  for (int i = 0; i < n; ++i) {
    if (thr_start_task(env, heur_beforelp_worker, records[i].env, &records[i], 1, 0, 0, &race->handles[i])) {
      race->handles[i] = nullptr;
      pthread_mutex_lock(&race->mc.mutex);
      // A task that did not start cannot arrive at the rendezvous, so it is taken off the count
      // here. Otherwise the wait below would not end.
      --race->starting;
      pthread_mutex_unlock(&race->mc.mutex);
    }
  }
  pthread_mutex_lock(&race->mc.mutex);
  while (race->starting > 0) pthread_cond_wait(&race->mc.cond, &race->mc.mutex);
  const uint64_t largest = race->largest;
  pthread_mutex_unlock(&race->mc.mutex);
  // The caller's count passes the largest set-up count.  Team threads read
  // the count while it changes: it is loaded and stored as a relaxed atomic,
  // as every charge does.
  WorkCounter *wc = env_counter(env);
  std::atomic_ref<uint64_t> count(wc->count);
  const uint64_t now = count.load(std::memory_order_relaxed);
  // Example: with now = 100, largest = 150 and shift 0, the count becomes 151, just past the
  // largest. The gap is shifted like a charge, so with shift 2 it becomes 304.
  if (largest >= now) count.store(now + ((largest - now + 1) << (wc->shift & 63)), std::memory_order_relaxed);
  // The root preparation beside the workers, on the caller's thread.
  record->race = rec0;
  *started = 1;
  // The workers have waited since the rendezvous and start only now, after the caller's count has
  // been raised and the record holds the race for the callback.
  heur_beforelp_release(rec0, 1);
  callback(env, record);
  heur_beforelp_root_done(env, rec0);
  // Cleared before the join, which releases the race the pointer leads to.
  record->race = nullptr;
  return heur_beforelp_join(env, original, problem, &records);
}

}  // namespace

int heur_beforelp_run(Environment *env, vrnlp *original, vrnlp *problem, const Stopwatch *stopwatch,
                      int threads_allowed, BeforeLpRootCallback callback, BeforeLpRootRecord *record, int *started,
                      int *aborted) {
  if (started) *started = 0;
  if (aborted) *aborted = 0;
  if (!beforelp_applies(env, original, problem)) return 0;
  int st = beforelp_serial(env, original, problem, stopwatch);
  if (st) return st;
  // Later starts in this solve read level 1 and run no serial jobs; the
  // optimizer puts the caller's parameters back when the solve ends.
  int changed = 0;
  prm_set_int_if_default(env, 2149, nullptr, 1, &changed);
  int ran = 0;
  st = beforelp_race(env, original, problem, stopwatch, threads_allowed, callback, record, &ran);
  if (started) *started = ran;
  // An abort by the callback is told apart from an error of the phase: it sets *aborted, and the
  // returned status remains that of the race.
  if (aborted && record && (record->status == 9034 || record->status == -9034)) *aborted = 1;
  return st;
}

int heur_beforelp_start(Environment *env, vrnlp *original, vrnlp *problem, const Stopwatch *stopwatch,
                        int threads_allowed, BeforeLpRootCallback callback, BeforeLpRootRecord *record,
                        int *aborted) {
  int started = 0;
  // The node LP a job builds on the problem belongs to the phase.
  const bool had_relaxation = problem->relaxation_lp != nullptr;
  int st = heur_beforelp_run(env, original, problem, stopwatch, threads_allowed, callback, record, &started, aborted);
  // A node LP that existed before the phase is kept; one that a job built is removed, so the
  // caller finds the problem as it was in this respect.
  if (!had_relaxation && problem->relaxation_lp) lp_free_relaxation(env, problem);
  if (st || !callback || !record) return st;
  // The root callback has to run once: beside the race when that started, otherwise here. An error
  // from the phase returns before this point.
  if (!started) {
    record->race = nullptr;
    callback(env, record);
  }
  return record->status;
}
