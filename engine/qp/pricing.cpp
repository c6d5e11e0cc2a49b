// pricing: pricing of the entering column of the QP simplex, the choice
// with its end-of-phase decisions, single and complementary pivots and the
// basis change on the KKT problem.
//
// Candidates.  In primal mode the entering column is a nonbasic primal pair
// column k whose basic reduced cost has the wrong sign for k's place (at
// lower: d < 0, at upper: d > 0, free: d != 0); in dual mode it is the
// reduced-cost column D + k of a basic primal pair column k outside its
// working bounds.  Either way the violation sits in the basic partner, whose
// basis position is the entering partner position.
//
// Complementary pivots.  When the leaving column is the entering column's
// partner the pivot keeps one basic member per pair.  Otherwise the entering
// column's pair becomes pending (both members basic) and the leaving column's
// pair has none basic: the next entering column is the partner of the column
// that just left, and the sequence goes on until a pivot lets a member of the
// pending pair leave.  While a pair is pending its partner keeps a one-sided
// bound that makes it leave when it reaches its complementary value.
//
// Heap pricing.  The infeasibility array holds one pricing value per pair; a
// pivot reprices only the pairs whose basic member moved (the positions of the
// updated column) and the pairs of the entering and leaving columns, and the
// candidate heap is fed with those changes, so that no iteration passes over
// all KKT columns.  The full pricing (pricing mode 1) scans the basis
// positions instead.
#include <algorithm>
#include <cmath>

#include "lu/lu.h"
#include "qp/pricing.h"
#include "runtime/runtime.h"

namespace {

constexpr double kBig = 1e75;

bool display(Environment *env) { return env && env->lp_params->simdisplay != 0; }

// The other member of pair column h (h < P or h >= D); -1 for a row dual.
int partner_of(const QpSimplexState *st, int h) {
  if (h < 0) return -1;
  if (h < st->pairs) return st->dual_offset + h;
  if (h >= st->dual_offset) return h - st->dual_offset;
  return -1;
}

// The pair of column h, -1 for a row dual.
int pair_of(const QpSimplexState *st, int h) {
  if (h < 0) return -1;
  if (h < st->pairs) return h;
  if (h >= st->dual_offset) return h - st->dual_offset;
  return -1;
}

// Value of KKT column h: basic value, working bound of its status, listed
// superbasic value, else 0.
double column_value(const QpSimplexState *st, const SolutionInfo *si, int h) {
  const int p = st->basis_pos[h];
  if (p >= 0) return si->xbasic[p];
  switch (si->cstat[h]) {
    case 0: return st->work_lb[h];
    case 2: return st->work_ub[h];
    default: {
      const int q = spx_superbasic_find(&si->primal_superbasics, h);
      return q >= 0 ? si->primal_superbasics.values[q] : 0.0;
    }
  }
}

// The Markowitz threshold one step up: 0.1 from below, else 0.1 more, at
// most 0.99999; returns the old value.
double raise_markowitz(double *threshold) {
  const double old = *threshold;
  *threshold = old < 0.1 ? 0.1 : std::min(0.99999, old + 0.1);
  return old;
}

// Raises tau to the residual of the basic solution (counted in the
// BasisHeader); from the third raise on a gain of at most 1e-10 grows tau by
// one step instead.  The working shift tolerance grows with tau.
void raise_tau(vrnlp *kkt, WorkCounter *wc) {
  QpSimplexState *st = qp_state_of(kkt);
  BasisHeader *bh = kkt->basis_header;
  bh->counter_a += 1;
  const double old = st->feas_tol;
  double tau = old;
  qp_compute_basic_rhs(kkt, bh->xb, wc);
  spx_raise_feasibility_tolerance(kkt, &tau, wc);
  if (bh->counter_a > 2 && tau - old <= 1e-10) {
    // The residual does not call for a larger tau: it grows one step, but
    // not past 1e-4.  Growth without a residual behind it only makes more
    // candidates fall below tau and more pivots fail, which raises tau again;
    // unchecked, tau reaches the size of the values themselves and the pass
    // ends on a basis that violates its rows by that much.
    tau = old;
    if (tau < 1e-4) spx_loosen_tolerance(&tau);
  }
  if (tau > old && old > 0) st->work_shift_tol *= tau / old;
  st->feas_tol = tau;
}


void rebuild_if_heap(vrnlp *kkt, WorkCounter *wc) {
  if (qp_state_of(kkt)->pricing_mode < 1.0) qp_rebuild_infeasibilities(kkt, wc);
}

// Takes back the shift of flagged pair k whose member at position p is basic
// while its shifted member is not in the way: the cost of the pair's row when
// the reduced cost is basic (its value moves with it), the bounds of the
// primal column when it is basic.
void restore_directly(Environment *env, QpSimplexState *st, vrnlp *kkt, bool primal, int k, int p) {
  SolutionInfo *si = kkt->solinfo;
  const ProblemData *d = kkt->data;
  WorkCounter *wc = env_counter(env);
  if (primal) {
    const int row = st->m + k;
    si->xbasic[p] += d->rhs[row] - st->work_rhs[row];
    st->work_rhs[row] = d->rhs[row];
    st->dual_flags[k] = 0;
    if (st->unremoved_dual > 0) st->unremoved_dual -= 1;
  } else {
    st->work_lb[k] = d->lb[k];
    st->work_ub[k] = d->ub[k];
    st->primal_flags[k] = 0;
    if (st->unremoved_primal > 0) st->unremoved_primal -= 1;
    qp_set_relaxed_basic_bounds(kkt, p, p, wc);
  }
  const int32_t pair[2] = {k, st->dual_offset + k};
  qp_price_variables(env, kkt, 2, pair);
}

// The entering column of the next removal pivot, from the end of the removal
// list: the member of a flagged pair that the iteration type enters (primal
// mode the reduced cost of a basic primal column, dual mode the primal column
// of a basic reduced cost), its partner's position the entering partner
// position.  A flagged pair whose other member became basic meanwhile is
// restored at once.  When the list runs out while pairs are still counted, it
// is made again once from the flags; what is left then is no longer counted.
// 1 with *entering set, or 0.
int removal_candidate(Environment *env, QpSimplexState *st, vrnlp *kkt, bool primal, int *entering) {
  const SolutionInfo *si = kkt->solinfo;
  const int P = st->pairs, D = st->dual_offset, rows = kkt->data->nrows;
  const uint8_t *flags = primal ? st->dual_flags : st->primal_flags;
  int32_t &count = primal ? st->unremoved_dual : st->unremoved_primal;
  for (int round = 0; round < 2 && count > 0; ++round) {
    while (st->removal_count > 0 && count > 0) {
      const int p = st->removal_list[--st->removal_count];
      if (p < 0 || p >= rows) continue;
      const int h = si->head[p];
      const int k = pair_of(st, h);
      if (k < 0 || !flags[k]) continue;
      if (primal ? h < P : h >= D) {
        *entering = primal ? D + h : h - D;
        st->entering_partner_pos = p;
        st->removal_pivot = 1;
        return 1;
      }
      restore_directly(env, st, kkt, primal, k, p);
    }
    if (count == 0 || round == 1) break;
    // The list again, from the flags: the position of each flagged pair's
    // basic member.
    st->removal_count = 0;
    for (int k = 0; k < P; ++k) {
      if (!flags[k]) continue;
      const int p = st->basis_pos[k] >= 0 ? st->basis_pos[k] : st->basis_pos[D + k];
      if (p >= 0) st->removal_list[st->removal_count++] = p;
    }
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(P));
  }
  count = 0;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pricing

void qp_rebuild_infeasibilities(vrnlp *kkt, WorkCounter *counter) {
  QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  const int32_t *mark = kkt->basis_header->colmark;
  const int P = st->pairs, D = st->dual_offset;
  const double omega = 10 * st->feas_tol;
  const bool primal = qp_in_primal_mode(kkt) != 0;
  for (int k = 0; k < P; ++k) {
    double v = 1e37;
    if (primal) {
      const int q = st->basis_pos[D + k];
      if (mark[k] == 0 && q >= 0) {
        const double d = si->xbasic[q];
        switch (si->cstat[k]) {
          case 0: v = d; break;
          case 2: v = -d; break;
          case 3: v = -std::fabs(d) >= -omega ? -std::fabs(d) : -1e37; break;
          default: break;
        }
      }
    } else if (k != st->pending_pair) {
      const int q = st->basis_pos[k];
      if (q >= 0 && mark[D + k] == 0) {
        const double x = si->xbasic[q], l = st->work_lb[k], u = st->work_ub[k];
        if (l > -kInf && x < l)
          v = x - l;
        else if (u < kInf && x > u)
          v = u - x;
      }
    }
    st->infeas[k] = v;
  }
  clk_charge(counter, 3 * static_cast<uint64_t>(P));
  util_reset_candidate_heap(&st->heap);
}

int qp_price(Environment *env, QpSimplexState *st, vrnlp *kkt, int *entering) {
  SolutionInfo *si = kkt->solinfo;
  const int32_t *mark = kkt->basis_header->colmark;
  WorkCounter *wc = env_counter(env);
  const int P = st->pairs, D = st->dual_offset;
  const bool primal = qp_in_primal_mode(kkt) != 0;
  const double tau = st->feas_tol;
  *entering = -1;
  st->entering_partner_pos = -1;

  // 1. A complementary pivot sequence goes on.
  if (st->pending_pair >= 0) {
    int j = -1;
    if (st->last_leaving < 0) {
      int k = 0;
      for (; k < P; ++k)
        if (st->basis_pos[k] < 0 && st->basis_pos[D + k] < 0) break;
      clk_charge(wc, static_cast<uint64_t>(k) + 1);
      if (k < P) j = primal ? D + k : k;
    } else {
      j = partner_of(st, st->last_leaving);
    }
    *entering = j;
    return j >= 0 ? 1 : 0;
  }

  // 2. Removal pivots of the pairs whose shift could not be taken back.
  if (primal ? st->unremoved_dual > 0 : st->unremoved_primal > 0) {
    const int found = removal_candidate(env, st, kkt, primal, entering);
    if (found) return 1;
    if (primal) si->objval = qp_objective_value(kkt, wc);
  }

  // 3. Full pricing over the basis positions.
  if (st->pricing_mode >= 1.0) {
    const int rows = kkt->data->nrows;
    double best = tau;
    int bj = -1, bp = -1;
    for (int p = 0; p < rows; ++p) {
      const int h = si->head[p];
      if (primal) {
        if (h < D) continue;
        const int k = h - D;
        if (mark[k] != 0) continue;
        const double d = si->xbasic[p];
        double v;
        switch (si->cstat[k]) {
          case 0: v = -d; break;
          case 2: v = d; break;
          case 3:
            v = std::fabs(d);
            if (v > 10 * tau) {
              bj = k;
              bp = p;
              best = kBig;
            }
            break;
          default: continue;
        }
        if (best == kBig) break;
        if (v > best) {
          best = v;
          bj = k;
          bp = p;
        }
      } else {
        if (h >= P) continue;
        if (mark[D + h] != 0) continue;
        const double x = si->xbasic[p], l = st->work_lb[h], u = st->work_ub[h];
        double v = 0.0;
        if (l > -kInf && x < l)
          v = l - x;
        else if (u < kInf && x > u)
          v = x - u;
        if (v > best) {
          best = v;
          bj = D + h;
          bp = p;
        }
      }
    }
    clk_charge(wc, 2 * static_cast<uint64_t>(rows));
    if (bj < 0) return 0;
    *entering = bj;
    st->entering_partner_pos = bp;
    return 1;
  }

  // 4. Heap pricing.
  const int k = util_select_candidate(env, &st->heap, st->infeas);
  if (k < 0 || !(st->infeas[k] < -tau)) return 0;
  if (primal) {
    *entering = k;
    st->entering_partner_pos = st->basis_pos[D + k];
  } else {
    *entering = D + k;
    st->entering_partner_pos = st->basis_pos[k];
  }
  return 1;
}

int qp_choose_entering(Environment *env, vrnlp *kkt, int *entering) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  WorkCounter *wc = env_counter(env);
  *entering = -1;
  if (qp_price(env, st, kkt, entering)) return 0;

  // 2. Before the phase ends, the basic solution is computed anew from a
  // fresh factorization, unless a clean state is trusted as it stands.
  bool refactored = false;
  const bool trusted = env->lp_params->pi_dense_recompute != 0 && qp_tolerances_unraised(env, kkt) &&
                       st->rejected_count == 0 && st->phase == 2;
  if (!trusted && kkt->factor && lu_update_count_of_variant(kkt->factor) != 0) {
    const int status = qp_refactor_basis(env, kkt);
    if (status) return status;
    refactored = true;
  }
  // 3. Rejected candidates get another chance.
  bool cleared = false;
  if (st->rejected_count > 0) {
    spx_clear_rejected_marks(kkt, wc);
    st->rejected_count = 0;
    cleared = true;
  }
  // 4. A phase-2 basis that is no longer feasible for its phase goes back.
  if (st->phase == 2 && !lp_is_perturbed(kkt) && bh->nrepairs == 0 && !qp_is_phase_feasible(kkt, wc, st->feas_tol)) {
    raise_tau(kkt, wc);
    qp_select_phase(env, kkt, 0, st->feas_tol);
    rebuild_if_heap(kkt, wc);
    if (qp_price(env, st, kkt, entering)) return 0;
  } else if (refactored || cleared) {
    // 5. Price again on the fresh values or with the rejected columns back
    // (a refactorization has rebuilt the infeasibility array itself, but
    // before the rejected columns came back).
    if (!refactored || cleared) rebuild_if_heap(kkt, wc);
    if (qp_price(env, st, kkt, entering)) {
      raise_tau(kkt, wc);
      return 0;
    }
  }
  // 6. No column.
  if (st->phase == 2) {
    kkt->solnstat = VRN_STAT_OPTIMAL;
    qp_set_feasible_flags(si, 1, 1);
    *entering = -1;
    return 0;
  }
  qp_select_phase(env, kkt, 0, st->feas_tol);
  rebuild_if_heap(kkt, wc);
  if (st->phase == 1) {
    kkt->solnstat = VRN_STAT_UNBOUNDED;  // phase 1 cannot proceed
    qp_set_feasible_flags(si, 0, 0);
    *entering = -1;
    return 0;
  }
  if (qp_price(env, st, kkt, entering)) return 0;
  kkt->solnstat = VRN_STAT_OPTIMAL;
  qp_set_feasible_flags(si, 1, 1);
  *entering = -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Pivots

double qp_entering_gap(vrnlp *kkt, int entering, int partner_pos, int *direction) {
  const QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  const ProblemData *d = kkt->data;
  const int P = st->pairs, D = st->dual_offset;
  const bool primal = qp_in_primal_mode(kkt) != 0;
  int dir = 0;
  double gap = 0.0;
  const int j = entering;
  if (st->pending_pair >= 0) {
    const int c = j >= D ? j - D : j;
    const int s = si->cstat[c];
    if (j < D && s == 3)
      dir = 0;
    else
      dir = s == 0 ? 1 : -1;
  } else if (!st->removal_pivot) {
    if (partner_pos >= 0) {
      const double v = si->xbasic[partner_pos];
      if (primal) {
        switch (si->cstat[j]) {
          case 0: gap = -v; dir = 1; break;
          case 2: gap = v; dir = -1; break;
          default:
            gap = std::fabs(v);
            dir = v <= 0 ? 1 : -1;
            break;
        }
      } else {
        const int k = j - D;
        const double l = st->work_lb[k], u = st->work_ub[k];
        if (v < l) {
          gap = l - v;
          dir = 1;
        } else if (v > u) {
          gap = v - u;
          dir = -1;
        }
      }
    }
  } else if (primal) {
    const int row = st->m + pair_of(st, j);
    const double g = d->rhs[row] - st->work_rhs[row];
    gap = std::fabs(g);
    dir = g <= 0 ? 1 : -1;
  } else {
    const double v = partner_pos >= 0 ? si->xbasic[partner_pos] : 0.0;
    if (j < P && si->cstat[j] == 0) {
      gap = -v;
      dir = 1;
    } else {
      gap = v;
      dir = -1;
    }
  }
  if (direction) *direction = dir;
  return gap;
}

int qp_pivot(Environment *env, vrnlp *kkt, int force, double *step) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  const ProblemData *d = kkt->data;
  RatioTestData *R = st->ratio;
  WorkCounter *wc = env_counter(env);
  const int j = bh->entering;
  const int D = st->dual_offset;
  const bool primal = qp_in_primal_mode(kkt) != 0;
  if (step) *step = 0.0;

  int dir = 0;
  const double gap = qp_entering_gap(kkt, j, st->entering_partner_pos, &dir);
  if (st->pending_pair < 0 && !st->removal_pivot && (gap < st->feas_tol || gap < bh->error_primal))
    return ISTAT_PIVOT_REJECTED;

  qp_ftran_column(kkt, j, wc);
  WorkVector *col = &bh->work;

  // The entering variable's own distance to a bound.
  double c = kBig;
  const int pj = pair_of(st, j);
  if (!st->removal_pivot) {
    if (primal && st->work_lb[j] > -kInf && st->work_ub[j] < kInf) c = st->work_ub[j] - st->work_lb[j];
  } else if (!primal) {
    c = si->cstat[j] == 0 ? d->lb[j] - st->work_lb[j] : st->work_ub[j] - d->ub[j];
  } else if (pj >= 0) {
    c = std::fabs(d->rhs[st->m + pj] - st->work_rhs[st->m + pj]);
  }

  R->work_tol = st->work_shift_tol;
  double b = 0.0;
  if (st->pending_pair >= 0) {
    b = column_value(st, si, D + st->pending_pair);
  } else if (!st->removal_pivot) {
    b = primal && st->entering_partner_pos >= 0 ? si->xbasic[st->entering_partner_pos] : 0.0;
  } else if (!primal) {
    b = st->entering_partner_pos >= 0 ? si->xbasic[st->entering_partner_pos] : 0.0;
  } else if (pj >= 0) {
    b = d->rhs[st->m + pj] - st->work_rhs[st->m + pj];
  }

  int status = qp_ratio_test(env, R, kkt, dir, col, j, b, c);
  bh->pivot_row = R->leaving;
  if (step) *step = R->objective_change;
  if (status == 2) {
    kkt->solnstat = VRN_STAT_UNBOUNDED;
    qp_set_feasible_flags(si, 1, 0);
    si->diverging_index = j;
    qp_drop_update_vectors(kkt);
    return 0;
  }
  if (status == ISTAT_PIVOT_REJECTED) {
    if (!force) {
      qp_drop_update_vectors(kkt);
      return status;
    }
    status = 0;
  } else if (status) {
    qp_drop_update_vectors(kkt);
    return status;
  }
  const int r = R->leaving;
  double dz = R->objective_change;
  if (r < 0 && R->step >= kBig) {
    // Nothing blocks and the entering variable has no bound of its own.
    qp_drop_update_vectors(kkt);
    if (!force) return ISTAT_PIVOT_REJECTED;
    kkt->solnstat = VRN_STAT_UNBOUNDED;
    qp_set_feasible_flags(si, 1, 0);
    si->diverging_index = j;
    return 0;
  }
  if (r < 0) {
    status = qp_update_basis(env, kkt, -1, R->leave_kind, j, &dz, col);
  } else if (force) {
    status = qp_update_basis(env, kkt, r, R->leave_kind, j, &dz, col);
  } else {
    int chk = 0;
    lu_check_pivot_stability_of_variant(kkt, 0, &chk, wc, std::fabs(col->values[r]));
    if (chk) {
      qp_drop_update_vectors(kkt);
      return ISTAT_PIVOT_REJECTED;
    }
    if (env->lp_params->pi_dense_recompute >= 3 && qp_tolerances_unraised(env, kkt) && st->phase == 2 &&
        st->pending_pair < 0 && st->perturbation.shift_count == 0 && !st->perturbation.perturbed) {
      const double z = d->objsen * dz + si->objval;
      const bool crosses = primal ? (st->unremoved_dual == 0 && z < bh->objlim) : z > bh->objlim;
      if (crosses) {
        si->objval = z;
        qp_drop_update_vectors(kkt);
        return 0;
      }
    }
    status = qp_update_basis(env, kkt, r, R->leave_kind, j, &dz, col);
  }
  if (status) qp_drop_update_vectors(kkt);
  return status;
}

namespace {

// An unbounded end right after factor updates is doubtful: it is tested once
// more on a fresh factorization, pivoting the same column again (or the one
// pricing finds when the entering column has no partner position).  0, 9003
// after a return to the checkpoint, or an error.
int recheck_unbounded(Environment *env, vrnlp *kkt) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  if (kkt->solnstat != VRN_STAT_UNBOUNDED || !kkt->factor || lu_update_count_of_variant(kkt->factor) == 0) return 0;
  const int partner_pos = st->entering_partner_pos;
  int dir = 0;
  const double gap = bh->entering >= 0 ? qp_entering_gap(kkt, bh->entering, partner_pos, &dir) : 0.0;
  const bool doubtful = st->phase == 1 || partner_pos < 0 || env->lp_params->pi_dense_recompute == 0 ||
                        !qp_tolerances_unraised(env, kkt) || gap < 5e-4;
  if (!doubtful) return 0;
  int again = -1;
  if (partner_pos < 0 && !qp_price(env, st, kkt, &again)) return 0;
  const int entering = again >= 0 ? again : bh->entering;
  const int entering_partner = st->entering_partner_pos;
  kkt->solnstat = 0;
  qp_set_feasible_flags(si, 0, 0);
  const int64_t resets = st->reset_count;
  const int status = qp_refactor_basis(env, kkt);
  if (status) return status;
  if (st->reset_count != resets) return ISTAT_PIVOT_REJECTED;
  bh->entering = entering;
  st->entering_partner_pos = entering_partner;
  return qp_pivot(env, kkt, 0, nullptr);
}

}  // namespace

int qp_pivot_safeguarded(Environment *env, vrnlp *kkt, int entering) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  RatioTestData *R = st->ratio;
  WorkCounter *wc = env_counter(env);
  int32_t *mark = bh->colmark;
  R->pivot_tol = 1e-8;
  const int tries = st->pending_pair < 0 ? std::max(st->cand_len, 1) : 1;

  int j = entering;
  int best = -1, best_pos = -1;
  bool acceptable = false;
  double best_ratio = -1.0, best_step = kBig;
  int rejected = 0;
  for (int attempt = 0; attempt < tries && j >= 0; ++attempt) {
    bh->entering = j;
    const int partner_pos = st->entering_partner_pos;
    R->leaving = -1;
    const int status = qp_pivot(env, kkt, 0, nullptr);
    if (status != ISTAT_PIVOT_REJECTED) return status ? status : recheck_unbounded(env, kkt);
    // The candidate is rejected for this round.
    if (mark[j] != 33) {
      mark[j] = 33;
      st->rejected_count += 1;
    }
    if (rejected < st->cand_len + 1) {
      st->rejected_cands[rejected] = j;
      st->rejected_partner_pos[rejected] = partner_pos;
      ++rejected;
    }
    if (st->pricing_mode < 1.0) {
      const int32_t one = j;
      qp_price_variables(env, kkt, 1, &one);
    }
    const int r = R->leaving;
    if (r >= 0) {
      const double alpha = std::fabs(bh->work.values[r]);
      const double ratio = R->largest_pivot > 0 ? alpha / R->largest_pivot : 0.0;
      const bool ok = alpha >= 1e-8 && ratio >= 1e-8;
      if (ok && (!acceptable || R->step < best_step)) {
        acceptable = true;
        best = j;
        best_pos = partner_pos;
        best_step = R->step;
      } else if (!acceptable && ratio > best_ratio) {
        best = j;
        best_pos = partner_pos;
        best_ratio = ratio;
      }
    }
    if (!qp_price(env, st, kkt, &j)) j = -1;
  }

  // 3. Every candidate was rejected.
  if (bh->markowitz < 0.1 && !acceptable) {
    const double old = raise_markowitz(&bh->markowitz);
    if (display(env) && bh->markowitz - old > 0.01)
      msg_printf(env, env->channel_ptr[1], "Markowitz threshold set to %g\n", bh->markowitz);
  }
  // 4. A fresh factorization may make the pivots usable.  Not so for the one
  // step of a complementary sequence whose pivot is of a usable size: it
  // was turned down for its objective change alone, the sequence has no other
  // column to offer, and after a refactorization it is forced all the same;
  // so it is forced at once (a factorization per such step was the time of
  // the long sequences).
  const int updates = kkt->factor ? lu_update_count_of_variant(kkt->factor) : 0;
  const bool sequence_step = st->pending_pair >= 0 && acceptable;
  if (!sequence_step && (updates >= 2 || (updates == 1 && util_random_double(env) > 0.5))) {
    const int status = qp_refactor_basis(env, kkt);
    if (status) return status;
    raise_tau(kkt, wc);
    return ISTAT_PIVOT_REJECTED;
  }
  // 5. A basis that lost its phase feasibility is shifted back into it.
  if (st->pending_pair < 0 && st->phase == 2 && si->itcnt > bh->shift_mark &&
      !qp_is_phase_feasible(kkt, wc, st->feas_tol)) {
    if (si->method == 2)
      qp_shift_dual_infeasibilities(&st->perturbation, env, kkt, QP_MODE_FORCED);
    else
      qp_shift_primal_infeasibilities(&st->perturbation, env, kkt, QP_MODE_FORCED);
    qp_select_phase(env, kkt, 0, st->feas_tol);
    rebuild_if_heap(kkt, wc);
    if (st->phase == 1) {
      bh->shift_mark = si->itcnt;
      return ISTAT_PIVOT_REJECTED;
    }
  }
  // 6. The best candidate, forced.
  int status = 0;
  if (best < 0) {
    kkt->solnstat = VRN_STAT_UNBOUNDED;
    qp_set_feasible_flags(si, 1, 0);
  } else if (st->basis_pos[best] < 0) {
    if (st->pricing_mode != 0.0) {
      const int32_t one = best;
      qp_price_variables(env, kkt, 1, &one);
    }
    bh->entering = best;
    st->entering_partner_pos = best_pos;
    status = qp_pivot(env, kkt, 1, nullptr);
  }
  if (status) return status;
  return recheck_unbounded(env, kkt);
}

// ---------------------------------------------------------------------------
// Basis change

void qp_exchange_basic(vrnlp *kkt, int r, int leaving, int leaving_status, int entering) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  int32_t *mark = kkt->basis_header->colmark;
  const int h = leaving;
  if (mark[entering] == 33) {
    mark[entering] = 0;
    if (st->rejected_count > 0) st->rejected_count -= 1;
  }
  si->cstat[h] = leaving_status;
  si->cstat[entering] = 1;
  si->head[r] = entering;
  st->basis_pos[entering] = r;
  st->basis_pos[h] = -1;
  st->last_leaving = h;
}

int qp_update_basis(Environment *env, vrnlp *kkt, int r, int leaving_status, int entering, double *step,
                    WorkVector *column) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  const ProblemData *d = kkt->data;
  WorkCounter *wc = env_counter(env);
  int32_t *mark = bh->colmark;
  const int D = st->dual_offset;
  const int j = entering;
  const bool primal = qp_in_primal_mode(kkt) != 0;
  int h = r >= 0 ? si->head[r] : -1;
  // A leaving column sent to an infinite bound (a pending member's one-sided
  // bound at an infinite upper bound) would carry 1e20 into the basic
  // values: the pivot is rejected and another entering column chosen.
  if (h >= 0 && h < D &&
      ((leaving_status == 0 && st->work_lb[h] <= -kInf) || (leaving_status == 2 && st->work_ub[h] >= kInf)))
    return ISTAT_PIVOT_REJECTED;

  // 1. Checkpoint of the basis.
  if (si->itcnt > st->checkpoint_iteration + st->checkpoint_window && st->pending_pair < 0 && r >= 0 &&
      h != partner_of(st, j)) {
    if (si->itcnt > 0) {
      const int S = st->entering_partner_pos;
      auto side = [&](void) -> int {
        if (S < 0) return 0;
        const double v = si->xbasic[S];
        if (j < D) return v < 0 ? -1 : 1;
        return v < st->work_lb[si->head[S]] ? -1 : 1;
      };
      const int before = side();
      const int status = qp_refactor_basis(env, kkt);
      if (status) return status;
      if (si->head[r] != h || side() != before) return ISTAT_PIVOT_REJECTED;
      // The refactorization emptied the kept spike: solve for it again.
      qp_ftran_column(kkt, j, wc);
      column = &bh->work;
    }
    qp_store_checkpoint(kkt, j);
  } else if (si->itcnt <= st->checkpoint_iteration + 1 && st->checkpoint_entering < 0 && st->pending_pair < 0) {
    st->checkpoint_entering = j;
  }

  // 2. The pivot as the basis factor reads it.
  bh->leaving = h;
  bh->pivot_row = r;
  bh->entering = j;

  // 3. The step theta: the entering value falls by theta, every basic value
  // rises by theta times its entry of the updated column.
  const int old_status = si->cstat[j];
  const double old_value = column_value(st, si, j);
  double theta;
  double alpha = 0.0;
  if (r < 0 && st->removal_pivot && primal && j >= D) {
    // The shifted cost of j's row goes back to the true one while j stays
    // nonbasic at 0: the basic values move as if j stepped by the shift.
    const int row = st->m + pair_of(st, j);
    theta = d->rhs[row] - st->work_rhs[row];
  } else if (r < 0) {
    double target;
    if (leaving_status == 0)
      target = st->removal_pivot ? d->lb[j] : st->work_lb[j];
    else if (leaving_status == 2)
      target = st->removal_pivot ? d->ub[j] : st->work_ub[j];
    else
      target = 0.0;
    theta = old_value - target;
  } else {
    alpha = column->values[r];
    const double target = leaving_status == 0 ? st->work_lb[h] : leaving_status == 2 ? st->work_ub[h] : 0.0;
    theta = (target - si->xbasic[r]) / alpha;
  }
  double new_value = old_value - theta;

  // 4. A perturbed primal run widens the entering column's true bounds.
  if (si->method == 1 && st->perturbation.perturbed && j < st->pairs && r >= 0)
    qp_perturb_column_bounds(&st->perturbation, env, kkt, j);

  // 5. Error estimate and FTRAN total.
  bh->error_primal += std::fabs(theta * 1e-13 * alpha);
  st->ftran_total += column->listed >= 0 ? column->listed : column->dimension;

  // 6. Statuses and head.
  if (r < 0) {
    si->cstat[j] = leaving_status;
    st->last_leaving = j;
  } else {
    qp_exchange_basic(kkt, r, h, leaving_status, j);
  }

  // 7, 8. Complementarity of the pairs (the bounds are set below, on the new
  // values).
  int one_sided = -1;      // position of the basic partner that gets a one-sided bound
  bool removal_restored = false;
  if (!st->removal_pivot && r >= 0) {
    if (st->pending_pair < 0) {
      if (h != partner_of(st, j)) {
        st->pending_pair = pair_of(st, j);
        one_sided = st->entering_partner_pos;
      }
    } else if (h == st->pending_pair || h == D + st->pending_pair) {
      st->pending_pair = -1;
    }
  } else if (st->removal_pivot && r >= 0) {
    const int k = pair_of(st, j);
    if (primal) {
      // j is the unit column of its pair's row and now basic at r: the true
      // cost of the row moves j's value alone, by the shift taken back.
      new_value += d->rhs[st->m + k] - st->work_rhs[st->m + k];
      st->work_rhs[st->m + k] = d->rhs[st->m + k];
      if (st->dual_flags[k]) {
        st->dual_flags[k] = 0;
        if (st->unremoved_dual > 0) st->unremoved_dual -= 1;
      }
    } else {
      if (old_status == 0)
        st->work_lb[j] = d->lb[j];
      else if (old_status == 2)
        st->work_ub[j] = d->ub[j];
      if (st->work_ub[j] - st->work_lb[j] < 1e-10) mark[j] = 2;
      if (st->primal_flags[k]) {
        st->primal_flags[k] = 0;
        if (st->unremoved_primal > 0) st->unremoved_primal -= 1;
      }
    }
    removal_restored = true;
    if (h != partner_of(st, j)) {
      st->pending_pair = k;
      one_sided = r;
    }
  }

  // 9. A perturbed dual run perturbs the new basic reduced cost.
  if (r >= 0 && si->method == 2 && st->perturbation.perturbed && j >= D) {
    const double before = si->xbasic[r];
    qp_perturb_basic_dual(&st->perturbation, env, kkt, r);
    new_value += si->xbasic[r] - before;
  }

  // 10. The factor update (a refactorization recomputes every basic value).
  bool refactored = false;
  if (r >= 0) {
    bh->pivot_values[r] = alpha;
    const int64_t resets = st->reset_count;
    const int status = qp_update_factor(env, kkt);
    if (status) return status;
    refactored = lu_update_count_of_variant(kkt->factor) == 0;
    if (refactored && st->reset_count != resets) {
      // The basis went back to the checkpoint: its phase, bounds and pricing
      // data are set anew.
      if (step) si->objval = qp_objective_value(kkt, wc);
      qp_drop_update_vectors(kkt);
      return 0;
    }
  }

  // 11. Basic values.
  if (!refactored) {
    if (r < 0 && st->removal_pivot) {
      const int k = pair_of(st, j);
      if (primal) {
        st->work_rhs[st->m + k] = d->rhs[st->m + k];
        if (st->dual_flags[k]) {
          st->dual_flags[k] = 0;
          if (st->unremoved_dual > 0) st->unremoved_dual -= 1;
        }
      } else {
        if (leaving_status == 0) st->work_lb[j] = d->lb[j];
        if (leaving_status == 2) st->work_ub[j] = d->ub[j];
        if (old_status == 0) st->work_lb[j] = d->lb[j];
        if (old_status == 2) st->work_ub[j] = d->ub[j];
        if (st->primal_flags[k]) {
          st->primal_flags[k] = 0;
          if (st->unremoved_primal > 0) st->unremoved_primal -= 1;
        }
      }
    }
    util_axpy_work_vector(si->xbasic, column, wc, theta);
    if (r >= 0) si->xbasic[r] = new_value;
  }

  // Bounds of the changed positions for the iteration type.
  if (r >= 0) {
    if (primal)
      qp_set_basic_bounds(kkt, r, r, wc);
    else
      qp_set_relaxed_basic_bounds(kkt, r, r, wc);
  }
  if (one_sided >= 0) {
    const int p = one_sided;
    const double v = si->xbasic[p];
    const int hp = si->head[p];
    if (removal_restored && p == r) {
      // The removal pivot's entering column is pushed to its true target.
      if (j >= D) {
        if (v >= 0) si->work_b[p] = 0.0, si->work_c[p] = kInf;
        else si->work_c[p] = 0.0, si->work_b[p] = -kInf;
      } else {
        const double target = old_status == 2 ? d->ub[j] : d->lb[j];
        if (v >= target) si->work_b[p] = target, si->work_c[p] = kInf;
        else si->work_c[p] = target, si->work_b[p] = -kInf;
      }
    } else if (hp >= D) {
      if (v >= 0) si->work_b[p] = 0.0;
      else si->work_c[p] = 0.0;
    } else {
      if (v >= st->work_lb[hp]) si->work_b[p] = st->work_ub[hp];
      else si->work_c[p] = st->work_lb[hp];
    }
  }
  st->removal_pivot = 0;

  // 12. Pricing values of the pairs that moved.
  if (st->pricing_mode < 1.0) {
    if (!refactored) {
      if (column->listed >= 0) {
        qp_price_positions(env, kkt, column->listed, column->positions);
      } else {
        qp_rebuild_infeasibilities(kkt, wc);
      }
      const int32_t moved[2] = {j, h};
      const int32_t duals[2] = {partner_of(st, j), partner_of(st, h)};
      const int n_moved = h >= 0 ? 2 : 1;
      // The pairs of the entering and leaving columns, whichever member the
      // iteration type prices.
      qp_price_variables(env, kkt, n_moved, moved);
      qp_price_variables(env, kkt, n_moved, duals);
    }
  }

  // 13. Objective: the step's change is added while it goes the expected way
  // and the sum keeps at least 1e-4 of the old magnitude (little lost to
  // cancellation); otherwise the objective is evaluated anew.
  if (step) {
    const double dz = *step;
    const double old = si->objval;
    const bool same_sign = primal ? dz <= 1e-6 : dz >= -1e-6;
    if (same_sign && !refactored) {
      const double z = old + (d->objsen == 1 ? dz : -dz);
      if (std::fabs(old) <= 1e-4 || std::fabs(z) >= 1e-4 * std::fabs(old))
        si->objval = z;
      else
        si->objval = qp_objective_value(kkt, wc);
    } else {
      si->objval = qp_objective_value(kkt, wc);
    }
  }

  // 14. The kept update vectors are used up.
  qp_drop_update_vectors(kkt);
  return 0;
}

// Empties the kept U-row and spike of the basis factor.
void qp_drop_update_vectors(vrnlp *kkt) {
  if (kkt->factor) lu_drop_update_vectors_of_variant(kkt->factor);
}

// FTRAN of KKT column j into the BasisHeader's work vector (the spike kept).
void qp_ftran_column(vrnlp *kkt, int j, WorkCounter *wc) {
  PackedVector a;
  util_get_matrix_column(kkt, j, &a);
  lu_ftran_entering_of_variant(kkt->factor, &kkt->basis_header->work, &a, wc);
}
