// ratio: the ratio test of the QP simplex with its bound and value shifts,
// the incremental pricing updates and the bound-change estimate for branching.
//
// The entering variable moves by t >= 0 in direction d; the basic value at
// position r moves as x_r(t) = x_r - d * alpha_r * t and blocks when it reaches
// the bound of its position (SolutionInfo work_b, work_c) that it moves
// towards.  The two-pass choice first bounds the step by
// H = min_r (t_r + delta / |alpha_r|), then takes, among the candidates with
// t_r <= min(delta + c, H), the one with the largest weighted pivot; so a
// slightly smaller step is traded for a much larger pivot, and the bound
// violation this costs is at most delta.  A candidate already violating its
// bound by more than the allowance (t_r < -10 delta) is not pivoted on as it
// stands: its bound (primal mode) or the cost behind its reduced cost (dual
// mode) is shifted so that it lies within, and the choice is repeated.
//
// A pricing value of pair k is read from the member that the iteration type
// prices: the basic reduced cost in primal mode, the basic primal value in
// dual mode (see pricing.h for the values).
#include <algorithm>
#include <cmath>

#include "lu/lu.h"
#include "qp/pricing.h"
#include "runtime/runtime.h"

namespace {

constexpr double kBig = 1e75;      // no step, no estimate
constexpr double kExcluded = 1e37;  // pricing value of a pair that is no candidate
constexpr double kFirst = -1e37;    // pricing value of a pair taken before all others

// Primal scale of the KKT problem's layout (1.0 when none is attached).
double primal_scale(const vrnlp *kkt) {
  const KktLayout *layout = static_cast<const KktLayout *>(kkt->qp_aux);
  return layout ? layout->primal_scale : 1.0;
}

// Visits the positions an updated column may hold nonzeros at: its list, or
// every position when it has none.
template <class F>
void for_each_listed(const WorkVector *column, F &&f) {
  if (column->listed >= 0) {
    for (int e = 0; e < column->listed; ++e) f(column->positions[e]);
  } else {
    for (int r = 0; r < column->dimension; ++r) f(r);
  }
}

// The value of column entry r, 0 for a negative position.
double entry(const WorkVector *column, int r) { return r >= 0 && r < column->dimension ? column->values[r] : 0.0; }

// Multiplier of the scaled tolerances: tau / EPRHS once tau was raised above it.
double tolerance_scale(const Environment *env, const QpSimplexState *st) {
  const double eprhs = env ? env->lp_params->eprhs : st->feas_tol;
  return eprhs < st->feas_tol ? st->feas_tol / eprhs : 1.0;
}

// The pricing value of pair k for the given iteration type.
double pair_price(const QpSimplexState *st, const vrnlp *kkt, int k, bool primal) {
  const SolutionInfo *si = kkt->solinfo;
  const int32_t *mark = kkt->basis_header->colmark;
  const int D = st->dual_offset;
  if (primal) {
    if (mark[k] != 0) return kExcluded;
    const int q = st->basis_pos[D + k];
    if (q < 0) return kExcluded;
    const double y = si->xbasic[q];
    switch (si->cstat[k]) {
      case 0: return y;
      case 2: return -y;
      case 3: return std::fabs(y) > 10 * st->feas_tol ? kFirst : -std::fabs(y);
      default: return kExcluded;
    }
  }
  if (mark[D + k] != 0 || k == st->pending_pair) return kExcluded;
  const int q = st->basis_pos[k];
  if (q < 0) return kExcluded;
  const double x = si->xbasic[q], l = st->work_lb[k], u = st->work_ub[k];
  if (l > -kInf && x < l) return x - l;
  if (u < kInf && x > u) return u - x;
  return kExcluded;
}

// Stores the prices of the pairs in the state's change list and feeds them to
// the candidate heap.
void flush_changes(Environment *env, QpSimplexState *st) {
  if (st->change_count > 0) util_update_candidate_heap(env, &st->heap, st->infeas, st->change_count, st->change_list);
  st->change_count = 0;
}

void note_pair(QpSimplexState *st, const vrnlp *kkt, int k, bool primal) {
  st->infeas[k] = pair_price(st, kkt, k, primal);
  st->change_list[st->change_count++] = k;
}

}  // namespace

// ---------------------------------------------------------------------------
// Candidates and the two-pass choice

int qp_collect_ratio_candidates(int d, const WorkVector *column, vrnlp *kkt, int32_t *positions, double *steps,
                                double *pivots, double *largest, WorkCounter *counter) {
  const SolutionInfo *si = kkt->solinfo;
  const double *x = si->xbasic, *lo = si->work_b, *hi = si->work_c;
  int count = 0;
  double big = 0.0;
  int64_t scanned = 0;
  for_each_listed(column, [&](int r) {
    ++scanned;
    const double a = column->values[r];
    double t;
    if (d > 0) {
      if (a > 1e-13 && lo[r] > -kInf)
        t = (x[r] - lo[r]) / a;
      else if (a < -1e-13 && hi[r] < kInf)
        t = (x[r] - hi[r]) / a;
      else
        return;
    } else {
      if (a > 1e-13 && hi[r] < kInf)
        t = (hi[r] - x[r]) / a;
      else if (a < -1e-13 && lo[r] > -kInf)
        t = (lo[r] - x[r]) / a;
      else
        return;
    }
    positions[count] = r;
    steps[count] = t;
    pivots[count] = std::fabs(a);
    big = std::max(big, std::fabs(a));
    ++count;
  });
  clk_charge(counter, 6 * static_cast<uint64_t>(count) + 2 * static_cast<uint64_t>(scanned));
  if (largest) *largest = big;
  return count;
}

int qp_harris_choose(RatioTestData *record, vrnlp *kkt, double *harris, int preferred, WorkCounter *counter,
                     double step_bound, double *best_score) {
  const int n = record->count;
  const double delta = record->work_tol, eps = record->pivot_tol;
  const int32_t *head = kkt->solinfo->head;
  double H = kBig;
  for (int i = 0; i < n; ++i) H = std::min(H, record->steps[i] + delta / record->pivots[i]);
  H = std::max(0.0, H);
  if (harris) *harris = H;
  const double limit = std::min(delta + step_bound, H);
  int best = -1;
  double score = 0.0;
  double M = -1.0;  // the largest pivot of all candidates, found when first asked for
  uint64_t work = 2 * static_cast<uint64_t>(n);
  for (int i = 0; i < n; ++i) {
    if (!(record->steps[i] <= limit)) continue;
    work += 3;
    const double a = record->pivots[i];
    const int r = record->positions[i];
    if (r == preferred && a >= eps) {
      if (M < 0) {
        M = 0.0;
        for (int k = 0; k < n; ++k) M = std::max(M, record->pivots[k]);
        work += static_cast<uint64_t>(n);
      }
      if (a >= M * eps) {
        best = i;
        score = a * record->weights[head[r]];
        break;
      }
    }
    const double s = a * record->weights[head[r]];
    if (s > score) {
      score = s;
      best = i;
    }
  }
  clk_charge(counter, work);
  if (best_score) *best_score = score;
  return best;
}

// ---------------------------------------------------------------------------
// Dual shift

int qp_shift_dual_value(PerturbationRecord *record, Environment *env, vrnlp *kkt, int position, int phase) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  BasisHeader *bh = kkt->basis_header;
  const int e = si->head[position];
  const int Y = st->dual_offset;
  if (e < Y) return 0;
  const int k = e - Y, row = st->m + k;
  double &x = si->xbasic[position];
  double g = std::max(10 * st->work_shift_tol, std::fabs(x));
  if (phase == 1)
    g *= 1 + 0.2 * util_random_double(env);
  else if (g > 1000)
    return 0;
  if (si->cstat[k] == 3) {
    st->work_rhs[row] -= x;
    x = 0.0;
  } else if (x < si->work_b[position]) {
    st->work_rhs[row] += g;
    x += g;
    bh->saved_objoffset -= g * st->work_lb[k] / 2;
  } else if (x > si->work_c[position]) {
    st->work_rhs[row] -= g;
    x -= g;
    bh->saved_objoffset += g * st->work_ub[k] / 2;
  } else {
    if (x == 0.0) return 0;
    st->work_rhs[row] -= x;
    x = 0.0;
  }
  if (phase != 1) record->shift_count += 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Ratio test

int qp_ratio_test(Environment *env, RatioTestData *R, vrnlp *kkt, int d, const WorkVector *column, int entering,
                  double b, double c) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  const int32_t *mark = kkt->basis_header->colmark;
  WorkCounter *wc = env ? env_counter(env) : clk_get_default_counter();
  const int Y = st->dual_offset, P = st->pairs;
  const bool primal = qp_in_primal_mode(kkt) != 0;
  const double scale = tolerance_scale(env, st);
  const double usable = 1e-9 * scale, relative = 1e-13 * scale;
  const double delta = R->work_tol, eps = R->pivot_tol;
  PerturbationRecord *pr = &st->perturbation;

  // Special positions, curvature and the loosened bound of the partner.
  double L = 0.0, K = 0.0;
  int ell = -1, mp = -1, special = -1;
  int loosened = -1;          // position whose bound is loosened for the test
  bool loosened_lower = false;
  double saved_bound = 0.0;
  if (st->pending_pair < 0) {
    const int S = st->entering_partner_pos;
    const double aS = entry(column, S);
    const bool found = S >= 0 && aS != 0.0;
    if (st->removal_pivot == (primal ? 1 : 0)) {
      K = -1.0;
      mp = -2;
      if (found) {
        L = aS;
        ell = S;
      }
    } else {
      L = -1.0;
      ell = -2;
      if (found) {
        K = aS;
        mp = S;
      }
    }
    if (found) special = S;
    if (found && st->removal_pivot == 0) {
      const double xS = si->xbasic[S];
      if (entering < Y) {
        loosened_lower = xS >= 0;
      } else {
        const int k = si->head[S];
        loosened_lower = xS >= st->work_lb[k];
      }
      loosened = S;
      saved_bound = loosened_lower ? si->work_b[S] : si->work_c[S];
      double nb;
      if (entering < Y) {
        nb = 0.0;
      } else {
        const int k = si->head[S];
        nb = loosened_lower ? st->work_ub[k] : st->work_lb[k];
      }
      (loosened_lower ? si->work_b[S] : si->work_c[S]) = nb;
    }
  } else {
    const int k = st->pending_pair;
    const int S1 = st->basis_pos[k], S2 = st->basis_pos[Y + k];
    const double a1 = entry(column, S1), a2 = entry(column, S2);
    if (S1 >= 0 && a1 != 0.0) {
      L = a1;
      ell = S1;
    }
    if (S2 >= 0 && a2 != 0.0) {
      K = a2;
      mp = S2;
    }
    if (primal) {
      special = mp >= 0 ? mp : ell;
    } else {
      special = ell;
      if (ell >= 0 && d == 0)
        d = ((L > 0 && si->work_b[S1] > -kInf) || (L < 0 && si->work_c[S1] < kInf)) ? 1 : -1;
    }
  }

  int status = 0;
  int r = -1;        // leaving position
  double t = kBig;   // step
  double H = kBig;   // Harris bound
  double F = 0.0;    // objective change
  double J = 0.0;    // objective change against the direction of the optimization
  double Pmax = 0.0;
  bool done = false;

  if (d == 0) {
    if (kkt->factor && lu_update_count_of_variant(kkt->factor) > 0)
      status = ISTAT_PIVOT_REJECTED;
    else
      d = 1;
    F = kBig;
    done = true;
  }

  double cand_largest = 0.0;
  if (!done) {
    R->count = qp_collect_ratio_candidates(d, column, kkt, R->positions, R->steps, R->pivots, &cand_largest, wc);
    // A step of a complementary sequence that leaves the pending pair's
    // primal member where it is (L = 0) changes the objective by nothing in
    // either direction: F(t) = 0.  When the entering variable is one whose
    // sign the iteration type does not keep (a reduced cost in primal mode, a
    // primal pair column in dual mode) and nothing blocks its direction, the
    // step is no ray of the QP but a move among multipliers that are not
    // unique; the other direction, which takes the pending member towards its
    // target, is taken instead.
    const bool sign_free = primal ? entering >= Y : entering < P;
    if (cand_largest < usable && c >= kBig && st->pending_pair >= 0 && std::fabs(L) < usable && sign_free) {
      double other = 0.0;
      const int count = qp_collect_ratio_candidates(-d, column, kkt, R->positions, R->steps, R->pivots, &other, wc);
      if (other >= usable) {
        d = -d;
        cand_largest = other;
        R->count = count;
      } else {
        R->count = qp_collect_ratio_candidates(d, column, kkt, R->positions, R->steps, R->pivots, &cand_largest, wc);
      }
    }
    if (cand_largest < usable) {
      if (c < kBig) {
        t = c;
        F = qp_step_objective_change(L, K, d, b, c);
      } else {
        status = 2;
      }
      done = true;
    }
  }

  if (!done) {
    int prev_r = -1;
    double prev_t = kBig, prev_F = 0.0;
    bool accepted = false;
    bool moved_by_c = false;
    // Each pass either accepts or removes one violation; a candidate once
    // shifted lies within its bound, so the passes are bounded.
    const int max_passes = 2 * R->count + 4;
    for (int pass = 0; pass < max_passes && !accepted; ++pass) {
      R->leaving = -1;
      R->step = kBig;
      R->harris_bound = kBig;
      R->objective_change = 0.0;
      R->leave_kind = QP_LEAVE_UNDECIDED;
      clk_charge(wc, 4);
      const int idx = qp_harris_choose(R, kkt, &H, special, wc, c);
      if (idx < 0) {
        if (c < H) {
          r = -1;
          t = c;
          F = qp_step_objective_change(L, K, d, b, c);
          moved_by_c = true;
        } else {
          r = prev_r;
          t = prev_t;
          F = prev_F;
          Pmax = 0.0;
          status = 0;
          done = true;
        }
        accepted = true;
        break;
      }
      r = R->positions[idx];
      t = R->steps[idx];
      const int i = si->head[r];
      if (r != ell && r != mp && c < H) {
        r = -1;
        t = c;
        F = qp_step_objective_change(L, K, d, b, c);
        moved_by_c = true;
        accepted = true;
        break;
      }
      F = qp_step_objective_change(L, K, d, b, t);
      J = primal ? F : -F;
      prev_r = r;
      prev_t = t;
      prev_F = F;
      if (!pr->enabled || pr->shift_count >= pr->shift_limit || mark[i] == 2 ||
          (t >= -10 * delta && J <= 10 * delta && J <= 1e-6)) {
        accepted = true;
        break;
      }
      // Remove the cause by a shift.
      const double x = si->xbasic[r];
      double &lo = si->work_b[r], &hi = si->work_c[r];
      int side = 0;
      if (x < lo && lo > -kInf)
        side = 1;
      else if (x > hi && hi < kInf)
        side = -1;
      if (side == 0) {
        accepted = true;
        break;
      }
      if (primal) {
        if (i >= P) {
          accepted = true;
          break;
        }
        const double v = side > 0 ? lo - x : x - hi;
        double shift = std::max(10 * delta, v);
        if (st->phase == 1) {
          shift *= 1 + 0.2 * util_random_double(env);
        } else if (shift > 1000) {
          accepted = true;
          break;
        }
        if (side > 0) {
          lo -= shift;
          st->work_lb[i] -= shift;
        } else {
          hi += shift;
          st->work_ub[i] += shift;
        }
        kkt->basis_header->colmark[i] = 0;
        if (st->phase != 1) pr->shift_count += 1;
      } else if (!qp_shift_dual_value(pr, env, kkt, r, st->phase)) {
        accepted = true;
        break;
      }
      const double xr = si->xbasic[r];
      R->steps[idx] = side > 0 ? (xr - si->work_b[r]) / R->pivots[idx] : (si->work_c[r] - xr) / R->pivots[idx];
    }
    if (!done) {
      if (r >= 0 && !moved_by_c) {
        const double U = std::fabs(column->values[r]);
        // The value b the objective change is linear in is known only to
        // within the feasibility tolerance (a value within 10 tau of its
        // bound counts as at it): a step of length t with rate L may seem to
        // move the objective the wrong way by up to |L| t 10 tau from that
        // alone.  Such a change is no sign of a doubtful step.  (A pending
        // step on a reduced cost within tolerance of 0 was rejected for it
        // again and again, each time with a refactorization and a larger
        // tau.)
        const double noise = 10 * st->feas_tol * std::fabs(L) * std::max(t, 0.0);
        Pmax = cand_largest;
        if (J > 100 || U < 0.1 || Pmax < 0.1) Pmax = util_max_abs_work_vector(column, wc);
        if (Pmax > 0 && cand_largest / Pmax < relative) {
          status = 2;
        } else if (U < eps || U / Pmax < eps || J - noise > 1e-6 || J - noise > 10 * delta || t < -10 * delta) {
          status = ISTAT_PIVOT_REJECTED;
        } else {
          status = 0;
        }
      } else {
        Pmax = cand_largest;
      }
    }
  }

  // The outcome.
  R->leaving = r;
  R->step = t;
  R->harris_bound = H;
  R->objective_change = F * primal_scale(kkt);
  R->largest_pivot = Pmax;
  if (r >= 0) {
    const int i = si->head[r];
    if (i >= Y)
      R->leave_kind = QP_LEAVE_FREE;
    else
      R->leave_kind = ((d * column->values[r] > 0) != primal) ? QP_LEAVE_UPPER : QP_LEAVE_LOWER;
  } else if (entering >= 0 && st->work_lb[entering] <= -kInf && st->work_ub[entering] >= kInf) {
    R->leave_kind = QP_LEAVE_FREE;
  } else {
    R->leave_kind = ((d == 1) == (st->removal_pivot == 0)) ? QP_LEAVE_UPPER : QP_LEAVE_LOWER;
  }
  if (loosened >= 0) (loosened_lower ? si->work_b[loosened] : si->work_c[loosened]) = saved_bound;
  return status;
}

// ---------------------------------------------------------------------------
// Pricing updates

void qp_price_positions(Environment *env, vrnlp *kkt, int count, const int32_t *positions) {
  QpSimplexState *st = qp_state_of(kkt);
  const SolutionInfo *si = kkt->solinfo;
  const bool primal = qp_in_primal_mode(kkt) != 0;
  const int P = st->pairs, D = st->dual_offset;
  st->change_count = 0;
  for (int e = 0; e < count; ++e) {
    const int h = si->head[positions[e]];
    if (primal) {
      if (h >= D) note_pair(st, kkt, h - D, true);
    } else if (h < P) {
      note_pair(st, kkt, h, false);
    }
  }
  clk_charge(env_counter(env), 2 * static_cast<uint64_t>(count));
  flush_changes(env, st);
}

void qp_price_variables(Environment *env, vrnlp *kkt, int count, const int32_t *variables) {
  QpSimplexState *st = qp_state_of(kkt);
  const bool primal = qp_in_primal_mode(kkt) != 0;
  const int P = st->pairs, D = st->dual_offset;
  st->change_count = 0;
  for (int e = 0; e < count; ++e) {
    const int v = variables[e];
    if (primal) {
      if (v >= 0 && v < P) note_pair(st, kkt, v, true);
    } else if (v >= D && v < D + P) {
      note_pair(st, kkt, v - D, false);
    }
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(count));
  flush_changes(env, st);
}

// ---------------------------------------------------------------------------
// Bound-change estimate

double qp_bound_change_estimate(Environment *env, RatioTestData *R, vrnlp *kkt, int d, const WorkVector *column,
                                int entering, double v, double *estimate) {
  QpSimplexState *st = qp_state_of(kkt);
  SolutionInfo *si = kkt->solinfo;
  WorkCounter *wc = env ? env_counter(env) : clk_get_default_counter();
  const int j = entering - st->dual_offset;
  const int bpos = j >= 0 && j < st->pairs ? st->basis_pos[j] : -1;
  const double ab = entry(column, bpos);
  const bool listed = bpos >= 0 && ab != 0.0;
  double saved = 0.0;
  if (listed) {
    double &bound = d < 0 ? si->work_b[bpos] : si->work_c[bpos];
    saved = bound;
    bound = v;
  }
  const double scale = tolerance_scale(env, st);
  double largest = 0.0;
  double result;
  R->count = qp_collect_ratio_candidates(d, column, kkt, R->positions, R->steps, R->pivots, &largest, wc);
  if (largest < 1e-9 * scale) {
    result = kBig;
  } else {
    R->leaving = -1;
    R->step = kBig;
    R->harris_bound = kBig;
    R->objective_change = 0.0;
    R->leave_kind = QP_LEAVE_UNDECIDED;
    double H = kBig;
    const int idx = qp_harris_choose(R, kkt, &H, bpos, wc, kBig);
    if (idx < 0) {
      result = kBig;
    } else if (R->steps[idx] < 0) {
      result = 0.0;
    } else {
      const double t = R->steps[idx];
      const double xb = bpos >= 0 ? si->xbasic[bpos] : 0.0;
      result = d * t * (v - xb + ab * d * t / 2);
    }
  }
  if (listed) (d < 0 ? si->work_b[bpos] : si->work_c[bpos]) = saved;
  if (estimate) *estimate = result;
  return result;
}

// F(t) = (-L d t) (b - K d t / 2): the objective change of a step t.
double qp_step_objective_change(double L, double K, int d, double b, double t) {
  return (-L * d * t) * (b - K * d * t / 2);
}
