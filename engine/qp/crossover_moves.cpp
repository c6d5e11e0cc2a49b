// crossover_moves: the moves of QP crossover on the KKT problem.
//
// A push moves one nonbasic superbasic e towards its target (a bound, or zero
// for a reduced cost or a free variable) along its FTRAN'd column α: the basic
// values move as x_B ← x_B + θ·α with θ = −Δ for an increase Δ.  The ratio
// test stops e where a basic variable reaches the bound of its position; the
// partner of e, whose position carries the one-sided bound at zero that the
// crossover set, is preferred, so that the pair stays complementary.  When
// another basic variable blocks, it leaves and e enters: the pair of e becomes
// pending (both members basic) and the pair of the leaving variable has none
// basic, until the complementary pivots of the crossover let a member of the
// pending pair leave.  The basis update counts the move (pushes and exchanges,
// primal for e below Y, dual above), keeps a checkpoint basis, updates the
// factor, the basic values, the pricing data and the objective.
//
// The ratio test is the QP simplex's with fixed special positions, unscaled
// thresholds, shifts by the block of the blocking variable in any mode and a
// leave kind given by the direction alone.
#include <algorithm>
#include <cmath>

#include "lu/lu.h"
#include "qp/crossover.h"
#include "qp/pricing.h"
#include "qp/state.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

namespace {

constexpr double kBig = 1e75;

double entry(const WorkVector *column, int r) { return r >= 0 && r < column->dimension ? column->values[r] : 0.0; }

// The status of a pivot the ratio test accepts at position r: 2 where the
// column is too small against its largest entry, ISTAT_PIVOT_REJECTED where
// the pivot is unstable or the step too negative, 0 otherwise. *Pmax gets the
// column's largest magnitude (Q unless a scan was needed).
int accepted_pivot_status(const WorkVector *column, int r, double F, double Q, double t, double eps, double delta,
                          double *Pmax, WorkCounter *wc) {
  const double U = std::fabs(column->values[r]);
  *Pmax = Q;
  if (F > 100 || U < 0.1 || Q < 0.1) *Pmax = util_max_abs_work_vector(column, wc);
  if (*Pmax > 0 && Q / *Pmax < 1e-13) return 2;
  if (U < eps || (*Pmax > 0 && U / *Pmax < eps) || t < -10 * delta) return ISTAT_PIVOT_REJECTED;
  return 0;
}

int partner_of(const QpSimplexState *st, int h) {
  if (h < st->pairs) return st->dual_offset + h;
  if (h >= st->dual_offset) return h - st->dual_offset;
  return -1;
}

// Refactors the basis (repairs allowed), recomputes the basic values from the
// working data and refreshes the pricing data.  0, 1256 or the factorization's
// status.
int refactor_crossover_basis(Environment *env, vrnlp *kkt) {
  QpSimplexState *st = qp_state_of(kkt);
  BasisHeader *bh = kkt->basis_header;
  SolutionInfo *si = kkt->solinfo;
  WorkCounter *wc = env_counter(env);
  const int status = spx_factor_basis(env, kkt, &bh->markowitz, 1, nullptr, bh->singtol);
  if (status == ISTAT_BASIS_REPAIRED) return VRNERR_SINGULAR;
  if (status) return status;
  for (int p = 0; p < kkt->data->nrows; ++p) st->basis_pos[si->head[p]] = p;
  qp_compute_basic_rhs(kkt, bh->xb, wc);
  lu_ftran_dense_of_variant(kkt->factor, si->xbasic, bh->xb, wc);
  if (st->pricing_mode < 1.0) {
    const double limit = 0.15 * static_cast<double>(si->itcnt) * static_cast<double>(kkt->data->nrows);
    if (static_cast<double>(st->ftran_total) > limit) st->pricing_mode = 1.0;
    else qp_rebuild_infeasibilities(kkt, wc);
  }
  return 0;
}

}  // namespace

int qp_xover_refactor(Environment *env, vrnlp *kkt) { return refactor_crossover_basis(env, kkt); }

// ---------------------------------------------------------------------------
// Ratio test

int qp_xover_ratio_test(Environment *env, RatioTestData *R, vrnlp *kkt, int d, const WorkVector *column, int entering,
                        double b, double c) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  const ProblemData *pd = kkt->data;
  WorkCounter *wc = env_counter(env);
  const int Y = st->dual_offset;
  const bool primal = qp_in_primal_mode(kkt) != 0;
  const double delta = R->work_tol, eps = R->pivot_tol;
  PerturbationRecord *pr = &st->perturbation;

  // 1. Special positions and curvature.
  double L = 0, K = 0;
  int ell = -1, mp = -1, preferred = -1;
  if (st->pending_pair >= 0) {
    const int p = st->pending_pair;
    ell = st->basis_pos[p];
    mp = st->basis_pos[Y + p];
    L = entry(column, ell);
    K = entry(column, mp);
    preferred = mp >= 0 && primal ? mp : ell;
  } else {
    const int S = st->entering_partner_pos;
    const double aS = entry(column, S);
    if (primal) {
      L = -1;
      ell = -2;
      if (S >= 0) {
        K = aS;
        mp = S;
      }
      preferred = mp;
    } else {
      K = -1;
      mp = -2;
      if (S >= 0) {
        L = aS;
        ell = S;
      }
      preferred = ell;
    }
  }

  // 2. Candidates.
  double Q = 0;
  R->count = qp_collect_ratio_candidates(d, column, kkt, R->positions, R->steps, R->pivots, &Q, wc);
  clk_charge(wc, 4u * static_cast<uint64_t>(column->listed >= 0 ? column->listed : column->dimension));

  int status = 0, r = -1;
  double t = kBig, H = kBig, F = 0, Pmax = 0;
  if (Q < 1e-9) {
    // 4. Nothing blocks.
    if (c < kBig) {
      t = c;
      F = qp_step_objective_change(L, K, d, b, c);
    } else {
      status = 2;
    }
  } else {
    int prev_r = -1;
    double prev_t = kBig, prev_F = kBig;
    bool decided = false;
    const int max_passes = 2 * R->count + 4;
    for (int pass = 0; pass < max_passes && !decided; ++pass) {
      R->leaving = -1;
      R->step = kBig;
      R->harris_bound = kBig;
      R->objective_change = 0;
      R->leave_kind = QP_LEAVE_UNDECIDED;
      const int idx = qp_harris_choose(R, kkt, &H, preferred, wc, c);
      if (idx < 0) {
        if (c < H) {
          r = -1;
          t = c;
          F = qp_step_objective_change(L, K, d, b, c);
        } else {
          r = prev_r;
          t = prev_t;
          F = prev_F;
        }
        Pmax = 0;
        decided = true;
        break;
      }
      r = R->positions[idx];
      t = R->steps[idx];
      const int i = si->head[r];
      if (r != ell && r != mp && c < H) {
        r = -1;
        t = c;
        F = qp_step_objective_change(L, K, d, b, c);
        decided = true;
        break;
      }
      F = qp_step_objective_change(L, K, d, b, t);
      prev_r = r;
      prev_t = t;
      prev_F = F;
      if (!(pr->enabled && pr->shift_count < pr->shift_limit && (t < -10 * delta || F > 10 * delta || F > 1e-6))) {
        // Accepted as it is.
        status = accepted_pivot_status(column, r, F, Q, t, eps, delta, &Pmax, wc);
        decided = true;
        break;
      }
      const double x = si->xbasic[r];
      int side = 0;
      if (x < si->work_b[r] && si->work_b[r] > -kInf) side = 1;
      else if (x > si->work_c[r] && si->work_c[r] < kInf) side = -1;
      int shifted = 0;
      if (side != 0) {
        if (i < Y) shifted = qp_shift_basic_bound(pr, env, kkt, r, st->phase);
        else shifted = qp_shift_dual_value(pr, env, kkt, r, st->phase);
        clk_charge(wc, 7);
      }
      if (!shifted) {
        status = accepted_pivot_status(column, r, F, Q, t, eps, delta, &Pmax, wc);
        decided = true;
        break;
      }
      const double xr = si->xbasic[r];
      R->steps[idx] = side > 0 ? (xr - si->work_b[r]) / R->pivots[idx] : (si->work_c[r] - xr) / R->pivots[idx];
    }
    if (!decided) {
      // Every pass shifted: the last candidate stands.
      Pmax = Q;
    }
  }
  clk_charge(wc, 7);

  // 7. The record.
  R->leaving = r;
  R->step = t;
  R->harris_bound = H;
  R->objective_change = F;
  R->largest_pivot = Pmax;
  if (r >= 0) {
    const int i = si->head[r];
    R->leave_kind = i >= Y ? QP_LEAVE_FREE : (d * column->values[r] > 0 ? QP_LEAVE_LOWER : QP_LEAVE_UPPER);
  } else if (entering >= 0 && pd->lb[entering] <= -kInf && pd->ub[entering] >= kInf) {
    R->leave_kind = QP_LEAVE_FREE;
  } else {
    R->leave_kind = d > 0 ? QP_LEAVE_UPPER : QP_LEAVE_LOWER;
  }
  return status;
}

// ---------------------------------------------------------------------------
// Push and pivot

int qp_xover_push(Environment *env, vrnlp *kkt, char direction, double *step, double v) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  RatioTestData *R = st->ratio;
  const int e = bh->entering, P = st->pairs;
  const int d = direction == 'I' ? 1 : -1;
  double g;
  if (e < P) {
    const double l = st->work_lb[e], u = st->work_ub[e];
    if (l <= -kInf && u >= kInf) {
      if (d < 0 && v > 0) g = v;
      else if (d > 0 && v < 0) g = -v;
      else g = d < 0 ? v - l : u - v;
    } else {
      g = d < 0 ? v - l : u - v;
    }
  } else {
    g = std::fabs(v);
  }
  R->work_tol = st->work_shift_tol;
  const int S = st->entering_partner_pos;
  const double b = S >= 0 ? si->xbasic[S] : 0.0;
  const int status = qp_xover_ratio_test(env, R, kkt, d, &bh->work, e, b, g);
  bh->pivot_row = R->leaving;
  if (status == 0) {
    if (step) *step = R->step;
    const double dz = R->objective_change;
    return qp_xover_update_basis(env, kkt, R->leaving, R->leave_kind, e, &dz, g, v, &bh->work, direction);
  }
  if (status == 2) {
    kkt->solnstat = VRN_STAT_UNBOUNDED;
    qp_set_feasible_flags(si, 1, 0);
  }
  qp_drop_update_vectors(kkt);
  return status;
}

int qp_xover_pivot(Environment *env, vrnlp *kkt, int forced, double *objective_change) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  RatioTestData *R = st->ratio;
  WorkCounter *wc = env_counter(env);
  const int e = bh->entering, Y = st->dual_offset;
  if (objective_change) *objective_change = 0;
  int d = 0;
  qp_entering_gap(kkt, e, st->entering_partner_pos, &d);
  const SuperbasicList *sb = &si->primal_superbasics;
  const int listed = si->cstat[e] == 3 ? spx_superbasic_find(sb, e) : -1;
  const double v = listed >= 0 ? sb->values[listed] : 0.0;
  const double l = st->work_lb[e], u = st->work_ub[e];
  const bool superbasic = e < Y && si->cstat[e] == 3;
  if (superbasic) {
    if (l <= -kInf && u >= kInf) d = v < 0 ? 1 : -1;
    else d = u - v <= v - l ? 1 : -1;
  }
  if (d == 0) d = 1;
  qp_ftran_column(kkt, e, wc);
  double c;
  if (superbasic) c = d > 0 ? u - v : v - l;
  else c = l > -kInf && u < kInf ? u - l : kBig;
  if (c >= kInf) c = kBig;
  R->work_tol = st->work_shift_tol;
  const double b = st->pending_pair >= 0 && st->basis_pos[Y + st->pending_pair] >= 0
                       ? si->xbasic[st->basis_pos[Y + st->pending_pair]]
                       : 0.0;
  int status = qp_xover_ratio_test(env, R, kkt, d, &bh->work, e, b, c);
  bh->pivot_row = R->leaving;
  const double dz = R->objective_change;
  if (objective_change) *objective_change = dz;
  if (status == 2) {
    kkt->solnstat = VRN_STAT_UNBOUNDED;
    qp_set_feasible_flags(si, 1, 0);
    qp_drop_update_vectors(kkt);
    return 2;
  }
  if (status == ISTAT_PIVOT_REJECTED && forced) status = 0;
  if (status) {
    qp_drop_update_vectors(kkt);
    return status;
  }
  const int r = R->leaving;
  const double value = listed >= 0 ? v : 0.0;
  if (r < 0) {
    if (R->step >= kBig) {
      // Nothing blocks and nothing bounds the step.
      kkt->solnstat = VRN_STAT_UNBOUNDED;
      qp_set_feasible_flags(si, 1, 0);
      qp_drop_update_vectors(kkt);
      return 2;
    }
    return qp_xover_update_basis(env, kkt, -1, R->leave_kind, e, &dz, c, value, &bh->work, d > 0 ? 'I' : 'D');
  }
  if (!forced) {
    bh->pivot_row = r;
    bh->entering = e;
    int chk = 0;
    lu_check_pivot_stability_of_variant(kkt, 0, &chk, wc, std::fabs(bh->work.values[r]));
    if (chk) {
      qp_drop_update_vectors(kkt);
      return ISTAT_PIVOT_REJECTED;
    }
  }
  if (superbasic && listed >= 0)
    return qp_xover_update_basis(env, kkt, r, R->leave_kind, e, &dz, c, v, &bh->work, d > 0 ? 'I' : 'D');
  return qp_xover_update_basis(env, kkt, r, R->leave_kind, e, &dz, c, 0.0, &bh->work, 'E');
}

// ---------------------------------------------------------------------------
// Basis update

int qp_xover_update_basis(Environment *env, vrnlp *kkt, int w, int leave_kind, int e, const double *objective_change,
                          double O, double v, WorkVector *column, char direction) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  WorkCounter *wc = env_counter(env);
  const int Y = st->dual_offset;
  const bool push = w < 0;
  const int u = push ? -1 : si->head[w];

  // 1. Count the move.
  if (e < Y) (push ? si->cross_ppush : si->cross_pexch) += 1;
  else (push ? si->cross_dpush : si->cross_dexch) += 1;

  // 2. Checkpoint.
  if (si->itcnt > st->checkpoint_iteration + st->checkpoint_window && st->pending_pair < 0 && !push &&
      u != partner_of(st, e)) {
    const int S = st->entering_partner_pos;
    auto side = [&]() -> int {
      if (S < 0) return 0;
      const double x = si->xbasic[S];
      if (e < Y) return x < 0 ? 1 : -1;
      return x < st->work_lb[e - Y] ? 1 : -1;
    };
    const int before = side();
    int status = refactor_crossover_basis(env, kkt);
    if (status) {
      qp_drop_update_vectors(kkt);
      return status;
    }
    if (side() != before || si->head[w] != u) {
      qp_drop_update_vectors(kkt);
      return ISTAT_PIVOT_REJECTED;
    }
    qp_store_checkpoint(kkt, e);
    clk_charge(wc, 2u * static_cast<uint64_t>(st->pairs));
    // The refactorization emptied the kept spike.
    qp_ftran_column(kkt, e, wc);
    column = &bh->work;
  }
  // 3.
  if (si->itcnt <= st->checkpoint_iteration + 1 && st->checkpoint_entering < 0 && st->pending_pair < 0)
    st->checkpoint_entering = e;

  // 4. The pivot as the factor reads it.
  bh->leaving = u;
  bh->pivot_row = w;
  bh->entering = e;

  // 5. The old value of e.
  double old;
  switch (si->cstat[e]) {
    case 0: old = st->work_lb[e]; break;
    case 2: old = st->work_ub[e]; break;
    case 3: old = v; break;
    default: old = 0; break;
  }
  double theta = 0, alpha = 0, new_value = 0;
  st->ftran_total += column->listed >= 0 ? column->listed : column->dimension;
  if (push) {
    // 6. Push.
    const double H = st->ratio->harris_bound;
    if (H > O) {
      theta = direction == 'I' ? -O : O;
    } else if (leave_kind == QP_LEAVE_LOWER) {
      theta = old - st->work_lb[e];
    } else if (leave_kind == QP_LEAVE_UPPER) {
      theta = old - st->work_ub[e];
    } else {
      theta = old;
    }
    si->cstat[e] = leave_kind;
    st->last_leaving = e;
    // A listed entry follows e to its target, so that basic values computed
    // before the entry leaves the list see e where it now is.
    const int q = spx_superbasic_find(&si->primal_superbasics, e);
    if (q >= 0) si->primal_superbasics.values[q] = old - theta;
  } else {
    // 7. Exchange.
    alpha = column->values[w];
    const double target = leave_kind == QP_LEAVE_LOWER ? st->work_lb[u] : leave_kind == QP_LEAVE_UPPER ? st->work_ub[u]
                                                                                                       : 0.0;
    theta = (target - si->xbasic[w]) / alpha;
    new_value = old - theta;
    qp_exchange_basic(kkt, w, u, leave_kind, e);
    // 8. The pending pair.
    if (st->pending_pair < 0 && u != partner_of(st, e)) {
      st->pending_pair = e < Y ? e : e - Y;
      const int S = st->entering_partner_pos;
      if (e < Y && S >= 0) {
        if (si->xbasic[S] < 0) si->work_c[S] = 0;
        else si->work_b[S] = 0;
      }
    } else if (st->pending_pair >= 0 && (u == st->pending_pair || u == Y + st->pending_pair)) {
      st->pending_pair = -1;
    }
  }

  // 10. The factor update (it may refactor and recompute the basic values).
  bool refactored = false;
  if (!push) {
    bh->pivot_values[w] = alpha;
    const int status = qp_update_factor(env, kkt);
    if (status) {
      qp_drop_update_vectors(kkt);
      return status;
    }
    refactored = lu_update_count_of_variant(kkt->factor) == 0;
  }

  // 11. Basic values and prices.
  const int entries = column->listed >= 0 ? column->listed : column->dimension;
  if (!refactored && entries > 0) {
    util_axpy_work_vector(si->xbasic, column, wc, theta);
    if (!push) si->xbasic[w] = new_value;
  }
  if (!push) qp_xover_set_basic_bounds(kkt, w, w, wc);
  else if (e < Y && st->basis_pos[Y + e] >= 0)
    qp_xover_set_basic_bounds(kkt, st->basis_pos[Y + e], st->basis_pos[Y + e], wc);
  if (st->pricing_mode < 1.0 && !refactored && entries > 0) {
    if (column->listed >= 0) qp_price_positions(env, kkt, column->listed, column->positions);
    else qp_rebuild_infeasibilities(kkt, wc);
    const int32_t one = e;
    qp_price_variables(env, kkt, 1, &one);
  }

  // 12. A reduced cost that entered outside its position's bounds is free.
  if (!push && e >= Y) {
    const double x = si->xbasic[w];
    const double tol = env->lp_params->epopt;
    if (x <= si->work_b[w] - tol || x >= si->work_c[w] + tol) {
      si->work_b[w] = -kInf;
      si->work_c[w] = kInf;
    }
  }

  // 13. Objective.
  const bool primal = qp_in_primal_mode(kkt) != 0;
  if (!objective_change || (primal && *objective_change > 1e-6) || (!primal && *objective_change < -1e-6) ||
      refactored) {
    si->objval = qp_objective_value(kkt, wc);
  } else {
    si->objval += kkt->data->objsen == 1 ? *objective_change : -*objective_change;
  }

  // 14.
  clk_charge(wc, 9);
  qp_drop_update_vectors(kkt);
  return 0;
}
