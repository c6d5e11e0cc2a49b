// The barrier's termination test, run once per iteration after the iterate
// was evaluated and logged: optimality (with the optional tightened target),
// stall, infeasibility and unboundedness, growth of the iterate, the objective
// range, numerical trouble, the iteration limit, and the turn of the LP
// callback and of the environment's termination check.
#include <cmath>

#include "barrier/barrier.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Bounds of this size or larger count as infinite in the tests below.
constexpr double kBarInf = 1e20;

inline bool has_upper(const BarrierProblemData *d) { return (d->bound_flags & 1) != 0; }
inline bool has_lower(const BarrierProblemData *d) { return (d->bound_flags & 2) != 0; }
inline uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

// Negative so that it differs from the returned results; it is turned into 0 before the method
// returns.
constexpr int kRange = -1;   // continue with the range test

// The ratio of a measure to the one of 20 iterations before (an entry of 0 gives 1).
inline double progress(double now, double before) { return before == 0.0 ? 1.0 : now / before; }

// The state of the tightened target. first_pass and target point to the caller's variables, so
// what one iteration records is seen by the next; first_pass is -1 until the first pass.
struct TestState {
  bool tightened;
  int64_t it;
  int64_t *first_pass;
  double *target;
  double floor;   // the smallest target
  // Pass: in the tightened mode the first pass is recorded and the iterations
  // go on; otherwise optimal.
  int pass() {
    if (tightened && *first_pass == -1) {
      *first_pass = it;
      return kRange;
    }
    return 1;
  }
  // Lowers the target to v when v halves it and stays above the floor.
  bool lower(double v) {
    // Demanding a halving limits how often the end can be put off: with target 1e-8, 4e-9 is
    // accepted and 6e-9 refused.
    if (v < 0.5 * *target && v > floor) {
      *target = v;
      return true;
    }
    return false;
  }
};

}  // namespace

// Returns 0 to go on and a nonzero code to stop: 1 optimal, 2 or 3 for infeasibility or
// unboundedness, 6 stalled or undecided, 10 iteration limit, 20 growth, 21 or 22 objective range,
// 42 numerical trouble, 13 or the environment's code for a stop from outside. The tests run in a
// fixed order, and some later ones replace an earlier result.
int bar_check_termination(Environment *env, BarrierWorkspace *ws, double *complementarity_out, int64_t num_pairs,
                          int64_t iteration, double *primal_infeas_out, double *objval_out, int64_t start_iteration,
                          int64_t *first_pass, double *target, int64_t stall_start) {
  const BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  WorkCounter *ctr = env_counter(env);
  const int32_t n = d->num_cols, m = d->num_rows;
  int32_t display = 1;
  // If the setting cannot be read, messages stay on.
  if (prm_get_int(env, BAR_PARAM_BARDISPLAY, &display)) display = 1;
  double eps = 1e-8, objrange = 1e20, growth = 1e12, f = 0.0;
  int64_t itlim = 9223372036800000000LL;
  prm_get_double(env, BAR_PARAM_BAREPCOMP, &eps);
  prm_get_double(env, BAR_PARAM_BAROBJRNG, &objrange);
  prm_get_double(env, BAR_PARAM_BARGROWTH, &growth);
  prm_get_double(env, BAR_PARAM_TIGHTEN, &f);
  prm_get_long(env, BAR_PARAM_BARITLIM, &itlim);
  // A factor of 0 means no tightening and acts as 1.
  if (f == 0.0) f = 1.0;
  // Tightening is in force when the floor lies below eps: eps 1e-8 with factor 0.01 gives 1e-10,
  // with factor 1 it gives 1e-8 and the mode is off. The limit 1e-12 keeps the target from
  // becoming unreachably small.
  const double floor = std::fmax(f * eps, 1e-12);
  TestState ts{floor < eps, iteration, first_pass, target, floor};
  vrnchannel *results = env->channel_ptr[2];

  const double tau = it->tau;
  // The sizes the gap and the complementarity are measured against: each
  // objective with or without the offset, whichever is smaller, so that an
  // offset that cancels the objective's terms tightens the test to the value
  // reported, and one that adds to them never loosens it.
  const double O = d->obj_offset;
  // The added 1 keeps the divisors at 1 or more. An objective of 1000 with offset -990 is measured
  // as 11, with offset 500 as 1001.
  const double P = std::fmin(std::fabs(it->primal_obj), std::fabs(it->primal_obj + O)) + 1.0;
  const double D = std::fmin(std::fabs(it->dual_obj), std::fabs(it->dual_obj + O)) + 1.0;
  // In the self-dual form the primal and dual factors both carry tau, so their product is divided
  // by its square.
  const double c = st->self_dual ? it->complementarity / (tau * tau) : it->complementarity;
  const double g = std::fabs(it->gap);
  // The history is a ring of 20, so this slot holds the values of 20 iterations ago as long as it
  // is refilled after this test. A ratio near 1 means no progress, 0.5 a halving.
  const int k20 = static_cast<int>(iteration % 20);
  const double rc = progress(it->complementarity, st->history[0][k20]);
  const double rg = std::fabs(progress(it->gap, st->history[1][k20]));
  const double rp = progress(it->primal_infeas + it->upper_infeas, st->history[2][k20]);
  const double rd = progress(it->dual_infeas, st->history[3][k20]);
  const double rel_p = it->rel_primal_infeas, rel_d = it->rel_dual_infeas;
  const bool tiny_rel = rel_p < 1e-8 && rel_d < 1e-8;
  const bool p_set = *first_pass != -1;
  uint64_t units = 0;

  int result = 0;
  bool go_range = false;   // reached the range test with result 0
  bool done = false;       // the outcome is decided: the callback step follows

  // The limit counts from start_iteration and comes before all other tests, so even an iterate
  // that would pass as optimal ends with 10 here.
  if (iteration - start_iteration >= itlim) {
    if (display) msg_printf(env, results, " Barrier iteration limit exceeded.\n");
    result = 10;
    done = true;
  } else if (num_pairs == 0 && n == d->num_free_cols && !st->self_dual) {
    // Without complementarity pairs only the residuals and the gap count.
    if (ts.tightened && p_set) {
      // After the first pass the iterations go on while the target can still be lowered. With
      // target 1e-8, J = 3e-9 becomes the new target; if the next J is 2e-9, not below 1.5e-9, and
      // the gap does not help either, the result is 1.
      double J = std::fmax(std::fmax(rel_d, rel_p), std::fmax(c / D, 0.0));
      bool lowered = ts.lower(J);
      if (!lowered) J = 0.0;
      const double G = std::fmax(g / P, J);
      if (!lowered) lowered = tiny_rel && ts.lower(G);
      result = lowered ? kRange : 1;
    } else if (eps > c / D && eps > rel_p && eps > rel_d) {
      result = ts.pass();
    } else if (tiny_rel && eps > g / P) {
      result = ts.pass();
    } else if (iteration >= stall_start && rp > 0.99 && rd > 0.99) {
      result = 6;
      done = true;
    } else {
      result = kRange;
    }
    if (result == 1) done = true;
    if (result == kRange) go_range = true;
  } else {
    // Which ratios count depends on what is still to be gained: complementarity and gap once both
    // sides are feasible, otherwise the infeasibility of the sides that are not. Above 0.99 means
    // less than one percent gained in 20 iterations. A stall skips the optimality test below.
    if (iteration >= stall_start) {
      bool stalled;
      if (st->primal_feasible && st->dual_feasible)
        stalled = rc > 0.9 && rg > 0.9;
      else if (st->primal_feasible)
        stalled = rd > 0.99;
      else if (st->dual_feasible)
        stalled = rp > 0.99;
      else
        stalled = rp > 0.99 && rd > 0.99;
      if (stalled) {
        result = 6;
        done = true;
      }
    }
    if (!done && !st->self_dual) {
      // A side counts as feasible by its flag or by residuals below 1e-8 relative to the norms;
      // the added 1 keeps the test usable for a zero vector.
      const bool primal_side = st->primal_feasible ||
                               (it->primal_infeas / (it->x_norm + 1.0) < 1e-8 &&
                                it->upper_infeas / (it->x_norm_cols + 1.0) < 1e-8);
      const bool dual_side =
          st->dual_feasible || it->dual_infeas / (it->y_norm + 1.0 + it->z_norm) < 1e-8;
      const bool max_small = it->primal_infeas_max < 1e-6 && it->upper_infeas_max < 1e-6 && it->dual_infeas_max < 1e-6;
      bool infeas_test = false;
      if (ts.tightened && p_set) {
        // Each accepted lowering of the target goes on iterating.
        double K1 = std::fmax(std::fmax(g / (50.0 * D), c / D), 0.0);
        // Three measures are tried in turn, each under its own feasibility condition, and the
        // first that lowers the target ends the attempts. If none does, the earlier pass stands
        // and the result is optimal.
        bool lowered = tiny_rel && ts.lower(K1);
        if (!lowered) K1 = 0.0;
        double K2 = std::fmax(std::fmax(g / (50.0 * D), c / D), K1);
        if (!lowered) lowered = max_small && ts.lower(K2);
        if (!lowered) K2 = 0.0;
        const double K3 = std::fmax(std::fmax(g / P, g / D), K2);
        if (!lowered) lowered = primal_side && dual_side && ts.lower(K3);
        result = lowered ? kRange : 1;
      } else if (eps > c / D) {
        // The gap gets fifty times the tolerance here, 5e-7 for eps 1e-8, since the
        // complementarity has already passed.
        if (50.0 * eps > g / D) {
          if (tiny_rel || max_small)
            result = ts.pass();
          else if (it->infeas_falling)
            result = kRange;
          else
            infeas_test = true;
        } else {
          // Complementarity is small but the gap is not closing, which points to a problem without
          // a solution.
          infeas_test = true;
        }
      } else {
        // The gap has converged and the complementarity has not. An infeasible primal goes on
        // iterating, a feasible dual side passes, and the remaining cases fall through to the
        // growth test.
        bool skip_growth = false;
        if (eps > g / D && eps > g / P) {
          if (!st->primal_feasible &&
              !(it->primal_infeas / (it->x_norm + 1.0) < 1e-8 && it->upper_infeas / (it->x_norm_cols + 1.0) < 1e-8)) {
            skip_growth = true;
            result = kRange;
          } else if (dual_side) {
            skip_growth = true;
            result = ts.pass();
          }
        }
        if (!skip_growth) {
          result = kRange;
          if (st->primal_feasible && c / D < 1.0 && c / P < 1.0 && g / D < 1.0 && g / P < 1.0) {
            // Growth is measured against the starting scale: a largest entry near 1e13 with
            // start_scale 10 gives 1e12 and stops at the default limit.
            const double M = bar_norm_inf_pair(n + m, n, d->bound_flags, it->x, it->s, ctr);
            if ((M + 1.0) / st->start_scale >= growth) {
              result = 20;
              done = true;
            }
          }
        }
      }
      if (infeas_test) {
        // Early iterates are too far from converged for a verdict on infeasibility.
        if (iteration < 10) {
          result = kRange;
        } else {
          // Each residual is weighted with the variables of the other side and compared with 100
          // times the complementarity. With complementarity 0.01, a row and upper bound part of 1
          // or more gives 3; if that fails, a dual part of that size gives 2. The order decides
          // when both are large.
          double S1 = 0.0, S2 = 0.0, S3 = 0.0;
          for (int32_t j = 0; j < n + m; ++j) S1 += it->x[j] * st->dual_residual[j];
          S1 = -S1;
          for (int32_t i = 0; i < m; ++i) S2 += it->y[i] * st->row_residual[i];
          units += 2 * u64(int64_t{n} + 2 * int64_t{m});
          if (has_upper(d)) {
            for (int32_t j = 0; j < n; ++j)
              if (d->ub[j] < kBarInf) S3 += (d->ub[j] - it->s[j] - it->x[j]) * it->w[j];
            units += 3 * u64(d->num_finite_upper) + u64(n);
          }
          const double R = std::fabs(S2) + std::fabs(S3), C = it->complementarity;
          if (R >= 100.0 * C) {
            result = 3;
          } else if (std::fabs(S1) >= 100.0 * C) {
            result = 2;
          } else {
            // Neither side dominates, so the run ends as undecided.
            if (display) msg_printf(env, results, " Barrier cannot determine infeasibility.\n");
            result = 6;
          }
          done = true;
        }
      }
      if (result == 1) done = true;
      if (!done && result == kRange) go_range = true;
      if (!done && result == 0) go_range = true;
    } else if (!done) {
      // Self-dual form.
      bool decided = false;   // the tightened or plain optimality test gave result 0 or 1
      if (ts.tightened && p_set) {
        double K1 = std::fmax(std::fmax(g / (50.0 * D), c / D), 0.0);
        if (ts.lower(K1)) {
          result = 0;
        } else {
          K1 = 0.0;
          // The second attempt is looser, a third of the gap and a tenth of the complementarity,
          // like the looser test for the first pass below.
          const double K2 = std::fmax(std::fmax(g / (3.0 * D), c / (10.0 * D)), K1);
          result = ts.lower(K2) ? 0 : 1;
        }
        decided = true;
      } else if (eps > c / D) {
        if (50.0 * eps > g / D) {
          result = ts.pass();
          decided = true;
        }
      } else if (10.0 * eps > c / D && 3.0 * eps > g / D) {
        result = ts.pass();
        decided = true;
      }
      // The tests below read a nonzero result as a decision, so the marker has to become 0 first.
      if (decided && result == kRange) result = 0;
      // Infeasibility by tau and kappa.
      if (eps > (tau / it->kappa) / st->inf_ratio_scale && tau * it->primal_infeas < 1e-8 &&
          tau * it->upper_infeas < 1e-8 && tau * it->dual_infeas < 1e-8 && tau < 1e-8) {
        // The objectives are taken back to the homogeneous scale and to one sense. The sign and
        // the relative size of the two then choose between 2 and 3: pv = -0.5 and dv = 1e-6 have
        // ratio 5e5, and the negative primal value gives 2.
        const double pv = d->obj_sense * tau * it->primal_obj, dv = d->obj_sense * tau * it->dual_obj;
        if (std::fabs(pv) < 1e-10) {
          result = 3;
        } else if (std::fabs(dv) < 1e-10) {
          result = pv < 0.0 ? 2 : 3;
        } else {
          const double r = std::fabs(pv) / std::fabs(dv);
          if (std::fabs(dv) < 1.0 && r > 1e4)
            result = pv < 0.0 ? 2 : 3;
          else if (std::fabs(pv) < 1.0 && r < 1e-4)
            result = 3;
          else
            result = pv < 0.0 && dv <= 0.0 ? 2 : 3;
        }
        done = true;
      } else {
        const double N = tau / it->kappa;
        const int q = static_cast<int>(iteration % 10);
        // Before iteration 10 the ring of ten ratios holds no value to compare with.
        if (iteration >= 10) {
          // Exact equality is meant: the ratio has not changed at all in ten iterations.
          if (st->inf_ratio_history[q] == N) {
            if (display) msg_printf(env, results, " Barrier - no progress.\n");
            result = 42;
          } else if (N > 9.999999999999998e149) {
            result = 42;
          }
        }
        // Stored after the comparison, since it overwrites the value of ten iterations ago.
        st->inf_ratio_history[q] = N;
        if (result != 0) {
          done = true;
        } else {
          go_range = true;
        }
      }
    }
  }
  if (!done && result == kRange) go_range = true;
  if (result == kRange) result = 0;

  // Tested on the objectives with the offset, as they are reported. A positive obj_sense stops on
  // a primal value below -objrange (21) or a dual value above objrange (22); the other sense
  // mirrors the two.
  if (go_range && result == 0) {
    const double O = d->obj_offset;
    const double po = it->primal_obj + O, dob = it->dual_obj + O;
    if (d->obj_sense >= 1) {
      if (po < -objrange)
        result = 21;
      else if (dob > objrange)
        result = 22;
    } else {
      if (dob < -objrange)
        result = 22;
      else if (po > objrange)
        result = 21;
    }
    // Huge values or tau trouble replace a range result with 42, because an objective of such an
    // iterate means little.
    if (std::fabs(dob) > 9.999999999999999e75 || std::fabs(po) > 9.999999999999999e75 ||
        it->complementarity > 1e75 || it->x_norm_cols > 1e75 || it->x_norm > 1e75 || it->y_norm > 1e75 ||
        it->z_norm > 1e75 || (st->self_dual && st->tau_trouble != 0.0))
      result = 42;
  }

  // The callback's and the environment's turn.
  CallbackFn cb = nullptr;
  void *handle = nullptr;
  env_get_lp_callback(env, &cb, &handle);
  // A registered callback takes the place of the environment's check here. Either one can replace
  // any result found so far, optimality included.
  if (cb) {
    if (env_call_lp_callback(env, ws->problem, d->qdiag ? 8 : 6, nullptr, nullptr) != 0) result = 13;
  } else {
    const int code = env_check_termination(env);
    if (code != 0) {
      result = code;
      if (display) msg_printf(env, results, code == 11 ? " Barrier time limit exceeded.\n" : " Barrier aborted.\n");
    }
  }

  // Checked when the iterations are to go on: x has to lie strictly above its lower bound, because
  // the tau steps divide by x - lb * tau. In the self-dual form the bound is scaled, so lb 2 with
  // tau 0.5 requires x above 1.
  if (result == 0 && has_lower(d)) {
    int64_t scanned = 0;
    for (int32_t j = 0; j < n; ++j) {
      ++scanned;
      if (d->lb[j] > -kBarInf && it->x[j] <= (st->self_dual ? d->lb[j] * tau : d->lb[j])) {
        result = 42;
        break;
      }
    }
    // Charges the columns looked at, which can be fewer than n after an early exit.
    units += u64(scanned) + d->num_finite_lower;
  }
  // Warns when the offset cancels nearly all of the objective: with offset 1e6, a reported value
  // of 50 is below the limit of 100. Without an offset the right side is 0 and the warning cannot
  // appear.
  if (result == 1 && std::fabs(it->primal_obj + d->obj_offset) + 1e-4 < 1e-4 * std::fabs(d->obj_offset))
    msg_printf(env, env->channel_ptr[1], "\nWarning:  Barrier optimality criterion affected by large objective shift.\n");

  msg_flush_channel(results);
  *complementarity_out = it->complementarity;
  *primal_infeas_out = st->self_dual ? it->primal_infeas * tau : it->primal_infeas;
  *objval_out = it->primal_obj + d->obj_offset;
  clk_charge(ctr, units);
  return result;
}
