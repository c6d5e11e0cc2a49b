// integer_dive: integer diving (see integer_dive.h).
#include "mip/heur/integer_dive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/heur/common.h"
#include "lpopt/lpopt.h"
#include "mip/branch/variable_select.h"
#include "mip/node/fractional.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/tree/pack.h"
#include "mip/records/search_record.h"
#include "mip/structure/locks.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The node LP counts as optimal with status 1 or 5.
bool node_optimal(const vrnlp *lp) { return lp->solnstat == 1 || lp->solnstat == 5; }

double clamp01(double v) { return std::min(std::max(v, 0.0), 1.0); }

}  // namespace

int heur_integer_dive(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *holder,
                      MipCallbackData *callback, MipNode *node, int *found, double *objective, int pass) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *search = holder ? holder->search : nullptr;
  // 1.
  if (!search || !mip || !node_lp || lp_is_qcp(node_lp) || !lp_has_lp_simplex_solution(node_lp)) return 0;
  const ProblemData *d = problem->data;
  const ProblemData *ld = node_lp->data;
  // Pushes, fixings and rounding stay below n, the columns both problems have, while the solution
  // and objective arrays span all nlp columns of the node LP.
  const int n = std::min(d->ncols, ld->ncols);
  const char *types = static_cast<const char *>(mip->column_types.current);
  if (!types) types = d->ctype;
  if (!types || n == 0) return 0;
  const auto *locks = static_cast<const VariableLocks *>(mip->variable_locks.current);
  auto down_free = [&](int j) { return locks && mip_locks_can_decrease(locks, j); };
  auto up_free = [&](int j) { return locks && mip_locks_can_increase(locks, j); };
  auto one_side_free = [&](int j) { return locks && mip_locks_roundable(locks, j); };
  const double inttol = search->integrality_tolerance;
  WorkCounter *wc = env_counter(env);
  Allocator *a = env->allocator;
  LpParams *P = env->lp_params;
  const int nlp = ld->ncols, m = ld->nrows;
  double *x = mem_alloc_n<double>(env, std::max(nlp, 1));
  double *fobj = static_cast<double *>(mem_calloc(a, static_cast<size_t>(std::max(nlp, 1)), sizeof(double)));
  double *saved_obj = mem_alloc_n<double>(env, std::max(nlp, 1));
  int *index = mem_alloc_n<int>(env, std::max(nlp, 1));
  int *cstat = mem_alloc_n<int>(env, std::max(nlp, 1));
  int *rstat = mem_alloc_n<int>(env, std::max(m, 1));
  int32_t *pos = mem_alloc_n<int32_t>(env, std::max(nlp, 1));
  double *frac = mem_alloc_n<double>(env, std::max(nlp, 1));
  double *down = mem_alloc_n<double>(env, std::max(nlp, 1));
  double *up = mem_alloc_n<double>(env, std::max(nlp, 1));
  const int saved_sense = ld->objsen;
  const double saved_llim = P->objllim, saved_ulim = P->objulim;
  bool objective_changed = false, limits_changed = false, packed = false, succeeded = false;
  uint64_t work = 0;
  int st = 0;
  // Single exit once the arrays are requested, and its order matters: the true objective goes back
  // first because the completion is solved on this node LP, the completion runs while the limits
  // are still open, and the packed node comes back last, receiving the status so far. The flags
  // tell which steps are due, so a failure halfway undoes just what was done.
  auto finish = [&](int status) {
    // 6. The objective, the limits and the node LP come back.
    if (objective_changed) {
      int r = lp_chg_obj(env, node_lp, nlp, index, saved_obj);
      if (!r) r = lp_chg_objsen(env, node_lp, saved_sense);
      work += static_cast<uint64_t>(nlp);
      if (!status) status = r;
    }
    if (!status && succeeded) {
      int ok = 0;
      double z = 1e75;
      status = heur_solve_with_fixings(env, mip, problem, node_lp, holder, callback, x, 0, 1, nullptr, 0, nullptr,
                                       nullptr, nullptr, &ok, nullptr, &z, pass);
      *found = ok;
      *objective = z;
    }
    if (limits_changed) {
      P->objllim = saved_llim;
      P->objulim = saved_ulim;
    }
    // The dive adds no rows of its own, so the restore deletes none: rows
    // the candidate's lazy-constraint check installed from the cut pool are
    // entries of the pool's active list and stay in the node LP with them.
    if (packed)
      status = heur_restore_node_lp(env, problem, mip, node_lp, holder, callback,
                                    d->ctype, d->sos, static_cast<const IndicatorSet *>(d->indicators),
                                    node, 0, status);
    clk_charge(wc, work);
    mem_free(a, &x);
    mem_free(a, &fobj);
    mem_free(a, &saved_obj);
    mem_free(a, &index);
    mem_free(a, &cstat);
    mem_free(a, &rstat);
    mem_free(a, &pos);
    mem_free(a, &frac);
    mem_free(a, &down);
    mem_free(a, &up);
    return status;
  };
  if (!x || !fobj || !saved_obj || !index || !cstat || !rstat || !pos || !frac || !down || !up)
    return finish(VRNERR_NO_MEMORY);
  for (int j = 0; j < nlp; ++j) index[j] = j;
  // 2. The first LP and its fractional sum.
  double z0 = 0;
  if ((st = mip_solve_node_lp(env, mip, node_lp, holder, callback, types, search->node_algorithm, nullptr, nullptr,
                              nullptr, &z0, search->lp_x)))
    return finish(st);
  if (!node_optimal(node_lp)) return finish(0);
  auto fractional_sum = [&](double *sum) {
    int count = 0;
    *sum = 0;
    return mip_find_fractional_vars(env, node_lp, types, 0, &count, sum, inttol, nullptr, nullptr);
  };
  double F0 = 0;
  if ((st = fractional_sum(&F0))) return finish(st);
  // F0 divides every later fractional sum, so a value near zero cannot be used. Such an LP point
  // is integral already and leaves the dive nothing to do.
  if (F0 < 1e-13) return finish(0);
  if (node) {
    // The node is packed before the first objective or bound change, and packed is set only after
    // success, so finish restores from a complete copy.
    if ((st = mip_pack_node(env, node_lp, search, d->ctype, node, 1))) return finish(st);
    packed = true;
  }
  // 3.
  if ((st = lp_get_obj(env, node_lp, saved_obj, 0, nlp - 1))) return finish(st);
  Stopwatch sw;
  clk_init_stopwatch(&sw);
  clk_start_stopwatch(env, &sw);
  // The pushes replace the objective, so limits meant for the real one would cut these solves off
  // at unrelated values. They are parameters of the environment and stay open until finish puts
  // the saved pair back.
  P->objllim = -1e75;
  P->objulim = 1e75;
  limits_changed = true;
  // Work allowance in counter units. The tests use it as 0.5 * W / used, so the tolerated share of
  // fractionality shrinks as work is spent.
  const double W = static_cast<double>(mip->timing_words[2]) + 200000000.0;
  const uint64_t start = wc->count;
  double A = -1;
  auto used = [&]() { return static_cast<double>(wc->count - start); };
  auto still_looking = [&]() {
    if (mip->mode == 0 && search->display > 0 && clk_ticks_interval_passed(env, &sw, -1)) {
      msg_printf(env, env->channel_ptr[2], "Heuristic still looking.\n");
      msg_flush_channel(env->channel_ptr[2]);
      msg_flush_channel(env->channel_ptr[3]);
    }
  };
  auto read_x = [&]() { return lp_get_x(env, node_lp, x, 0, nlp - 1); };
  for (int k = 0; k < 1000; ++k) {
    double damping = 10;
    // The tolerated share also falls with the pass number: 15/14 = 1.07 at k = 0, 0.5 at k = 16,
    // 0.1 at k = 136. Later passes need a smaller fractional sum to go on.
    const double w = std::max(1e-13, 15.0 / (k + 14));
    bool stop = false;
    double F = 0;
    // 4.1, 4.2 The pushes.
    for (;;) {
      if ((st = read_x())) return finish(st);
      if (lp_get_basis(env, node_lp, cstat, rstat)) return finish(1262);
      for (int j = 0; j < nlp; ++j) {
        fobj[j] = 0;
        // No push for columns that are continuous, nearly fixed or free of locks on one side; the
        // last kind can be settled by the rounding step.
        if (j >= n || types[j] == 'C' || one_side_free(j) || !(ld->lb[j] < ld->ub[j] - 0.5)) continue;
        // The push is minimized, so 1 drives a column down and -1 up. A column at a bound is held
        // there, any other goes to the nearer bound: with bounds 0 and 1 and x = 0.7, the midpoint
        // 0.5 is below x and the coefficient is -1.
        if (cstat[j] == 0) fobj[j] = 1;
        else if (cstat[j] == 2) fobj[j] = -1;
        else fobj[j] = (ld->lb[j] + ld->ub[j]) / 2 <= x[j] ? -1 : 1;
      }
      work += 4 * static_cast<uint64_t>(nlp);
      if ((st = lp_chg_objsen(env, node_lp, 1))) return finish(st);
      objective_changed = true;
      if ((st = lp_chg_obj(env, node_lp, nlp, index, fobj))) return finish(st);
      if ((st = env_map_stop_status_to_mip(env_check_termination(env)))) return finish(st);
      still_looking();
      if ((st = opt_primal_internal(env, node_lp, nullptr))) return finish(st);
      if ((st = fractional_sum(&F))) return finish(st);
      damping *= 0.9;
      // Damping falls by a tenth per push, so the same sum weighs more each time: with F = F0, r
      // is 1/10 after the first push and 1/9.1 after the second. Pushes without progress therefore
      // raise r until the ramps end them.
      const double r = (F / (damping + 1)) / F0;
      const double u = used();
      const double Pv = clamp01(r / w - 0.5);
      const double s = std::max(1e-13, 0.5 * W / std::max(1.0, u));
      const double Q = clamp01(r / s - 0.5);
      // Pushing is repeated while the two ramps sum below 1 and the last simplex call still made
      // an iteration; a call without iterations means the push has settled, and the pass moves on
      // to a fixing. The other outcome ends the dive after one last rounding attempt.
      if (Pv + Q < 1 && u < 1e10) {
        int itst = 0;
        if (lp_is_optimal(node_lp) && lp_get_itcnt(env, node_lp, &itst) >= 1) continue;
        stop = false;
      } else {
        stop = true;
      }
      break;
    }
    // 4.3 The moving average of the fractional sum.
    A = A < 0 ? F : 0.8 * A + 0.19999999999999996 * F;
    if (!stop) {
      const double u = used();
      const double Pv = clamp01((A / F0) / w - 0.5);
      const double s = std::max(1e-13, 0.5 * W / std::max(1.0, u));
      const double Q = clamp01((A / F0) / s - 0.5);
      if (Pv + Q >= 1 || u >= 1e10) stop = true;
    }
    // 4.4
    if (!lp_is_optimal(node_lp)) return finish(0);
    if ((st = read_x())) return finish(st);
    bool changed = false;
    if (!stop) {
      // 4.6 One fixing by the penalties.
      if ((st = opt_dual_internal(env, node_lp, nullptr))) return finish(st);
      if ((st = read_x())) return finish(st);
      int count = 0;
      double sum = 0;
      if ((st = mip_find_fractional_vars(env, node_lp, types, 1, &count, &sum, inttol, pos, frac))) return finish(st);
      if ((st = brn_degradation_estimates(env, node_lp, nullptr, count, pos, frac, down, inttol, up)))
        return finish(st);
      // Basis positions name their columns through the solution's basis head.
      const SolutionInfo *info = node_lp->solinfo;
      // When this test holds, the returned positions index the basis head, not the columns, and
      // must be translated before they are used on x, fobj or the bounds.
      const bool by_position = info && info->available && info->head && info->xbasic &&
                               (info->method == 1 || info->method == 2);
      int best = -1;
      double best_score = -1;
      bool best_up = false;
      for (int t = 0; t < count; ++t) {
        const int j = by_position ? info->head[pos[t]] : pos[t];
        if (j < 0 || j >= n) continue;
        const double c = fobj[j];
        // The size of the push coefficient is taken off the side that the push itself makes
        // dearer: with c = -1 a down estimate of 3 becomes 2, with c = 1 the up estimate is
        // lowered.
        if (c <= 0) down[t] += c;
        else up[t] -= c;
        const double f = std::floor(x[j] + inttol);
        // An estimate of 1e20 or more rules its direction out, so the bound moves past it: x = 2.3
        // with such a down side gets lower bound 3. These tightenings take the place of the scored
        // fixing in this pass.
        if (down[t] >= 1e20) {
          const char L = 'L';
          const double v = f + 1;
          if ((st = lp_chg_bounds(env, node_lp, 1, &j, &L, &v))) return finish(st);
          changed = true;
        }
        if (up[t] >= 1e20) {
          const char U = 'U';
          if ((st = lp_chg_bounds(env, node_lp, 1, &j, &U, &f))) return finish(st);
          changed = true;
        }
        if (!one_side_free(j)) {
          // The bonus puts a binary ahead of general integers unless their penalty gap is larger
          // by that much. The comparison is strict, so among equal scores the first candidate
          // stays.
          const double score = std::fabs(down[t] - up[t]) + (types[j] == 'B' ? 1000000.0 : 0.0);
          if (score > best_score) {
            best_score = score;
            best = j;
            best_up = up[t] <= down[t];
          }
        }
        work += 10;
      }
      if (!changed && best >= 0) {
        const double f = std::floor(x[best] + inttol);
        const char kind = best_up ? 'L' : 'U';
        const double v = best_up ? f + 1 : f;
        if ((st = lp_chg_bounds(env, node_lp, 1, &best, &kind, &v))) return finish(st);
        changed = true;
      }
      if (changed) {
        if ((st = env_map_stop_status_to_mip(env_check_termination(env)))) return finish(st);
        still_looking();
        // A bound change leaves the basis dual feasible, hence the dual simplex. An LP that is no
        // longer optimal ends the dive, since no fixing is taken back here.
        if ((st = opt_dual_internal(env, node_lp, nullptr))) return finish(st);
        if (!lp_is_optimal(node_lp)) return finish(0);
        if ((st = read_x())) return finish(st);
      }
    }
    // 5. Rounding in the lock-free directions.
    bool rounded = true;
    for (int j = 0; j < n && rounded; ++j) {
      if (types[j] == 'C') continue;
      work += 2;
      const double f = std::floor(x[j] + inttol);
      if (!(inttol + f < x[j])) continue;
      // Down is tried before up, each only without locks that way and inside the node LP's current
      // bounds. A column that can go neither way spoils the whole rounding, and the next pass
      // overwrites the half-rounded x.
      if (down_free(j) && f >= ld->lb[j]) x[j] = f;
      else if (up_free(j) && f + 1 <= ld->ub[j]) x[j] = f + 1;
      else rounded = false;
    }
    if (rounded) {
      succeeded = true;
      break;
    }
    // Without a bound change another pass would start from the same LP, so the dive ends. This is
    // also how stop takes effect, since it skips the fixing.
    if (!changed || k + 1 >= 1000) break;
  }
  return finish(0);
}
