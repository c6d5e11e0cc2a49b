// crossover_primal: the primal push phase of both crossovers, the batch pass
// over many primal superbasics, and the crossover inside the primal simplex.
//
// A primal move takes the superbasic e at the list's end with value x_e,
// solves B alpha = a_e and moves x_e up or down: the basic values follow as
// x_B - t alpha.  The Harris ratio test against the phase bounds either lets
// e reach its own bound (a push: e becomes nonbasic there) or stops at the
// basic variable that reaches a phase bound first (an exchange: e enters the
// basis in its place, which leaves at the bound it reached).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lpopt/crossover.h"
#include "lpopt/crossoverint.h"
#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

namespace {

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }
vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }

// The plan a ratio test makes for one direction.
struct Plan {
  int push;       // 1: e reaches its own bound
  double step;    // step length (>= 0 up to the Harris band)
  // An index into head and xbasic for an exchange; ratio_trial sets it to -1 for a push.
  int position;   // leaving position of an exchange
};

// Recomputes the basic values from the statuses after a factorization and the
// phase-1 data (and phase-2 costs) of every position.
void refresh_after_factor(CrossData *x) {
  vrnlp *lp = x->lp;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const ProblemData *d = lp->data;
  opt_cross_basic_rhs(x, bh->xb);
  lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, x->wc);
  for (int p = 0; p < d->nrows; ++p) {
    opt_cross_set_basic_phase1(x, p);
    int j = si->head[p];
    // Columns at or past ncols_ext count with cost 0, and the index test keeps x->cost from being
    // read for them.
    if (x->version == CROSS_AFTER_PRIMAL) x->c2[p] = j < d->ncols_ext ? x->cost[j] : 0.0;
  }
  clk_charge(x->wc, 2 * static_cast<uint64_t>(d->nrows));
}

// Ratio test of direction dir for the entering column e at value xe over the
// FTRAN image in the basis header; 0 with the plan or 9003.
int ratio_trial(CrossData *x, int e, double xe, int dir, bool stability, Plan *plan) {
  vrnlp *lp = x->lp;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const WorkVector *alpha = &bh->work;
  int c = 0;
  double T = kCrossNone;
  spx_primal_ratio_candidates(alpha, si->xbasic, si->work_b, si->work_c, dir, &c, 1e-6, &T, x->cand, x->ratio,
                              x->mag, x->wc);
  x->ncand = c;
  x->nties = 0;
  double l, u;
  opt_cross_bounds(x, e, &l, &u);
  // Room of e towards its own bound: with bounds 0 and 10 and xe = 3 it is 7 for 'I' and 3 for
  // 'D'. A missing bound gives kCrossNone, the same value T starts from, so the strict test below
  // does not take an unbounded column with no candidate for a push.
  double dist = dir == 'I' ? (u < kInf ? u - xe : kCrossNone) : (l > -kInf ? xe - l : kCrossNone);
  if (T > dist) {
    plan->push = 1;
    plan->step = dist;
    plan->position = -1;
    return 0;
  }
  if (c == 0) return ISTAT_PIVOT_REJECTED;
  // Second pass: the largest pivot inside the Harris bound.
  const int best = opt_cross_harris_choice(x, c, T);
  if (best < 0) return ISTAT_PIVOT_REJECTED;
  int p = x->cand[best];
  double a = std::fabs(alpha->values[p]);
  double M = a;
  // A pivot of at least 0.1 is compared with itself and passes the relative test. A smaller one is
  // held against the largest candidate: a = 1e-7 with M = 50 gives 2e-9 and is rejected, although
  // 1e-7 alone passes the absolute limit of 1e-8.
  if (a < 0.1) {
    M = 0;
    for (int k = 0; k < c; ++k) M = std::max(M, x->mag[k]);
  }
  if (a < 1e-8 || a / M < 1e-8) return ISTAT_PIVOT_REJECTED;
  if (stability) {
    // The stability check takes no row argument, so the row goes into the header before the call.
    bh->pivot_row = p;
    int chk = 0;
    lu_check_pivot_stability_of_variant(lp, 0, &chk, x->wc, a);
    if (chk) return ISTAT_PIVOT_REJECTED;
  }
  plan->push = 0;
  // The step is the ratio of the chosen candidate, not the Harris bound T, so that the leaving
  // variable lands on its phase bound. It can be slightly negative when that variable already lies
  // a little beyond the bound.
  plan->step = x->ratio[best];
  plan->position = p;
  return 0;
}

// The move itself; 0 or the status of the factor update.
int primal_move(CrossData *x, int e, double xe, int dir, const Plan &plan, int *exchanged) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  SuperbasicList *sb = &si->primal_superbasics;
  WorkVector *alpha = &bh->work;
  const int R = d->ncols_ext, S = d->nlogical_end;
  if (plan.push) {
    // Status 0 means at the lower bound, 1 basic, 2 at the upper bound, and 3 nonbasic at neither,
    // which start_statuses reads as value 0.
    si->cstat[e] = dir == 'I' ? 2 : 0;
    spx_superbasic_remove_at(sb, sb->count - 1);
    // Basic values move against e: with alpha_i = 2 and a step of 3 upwards, s is -3 and xbasic[i]
    // changes by -6.
    double s = dir == 'I' ? -plan.step : plan.step;
    for (int t = 0; t < alpha->listed; ++t) {
      int i = alpha->positions[t];
      si->xbasic[i] += s * alpha->values[i];
    }
    // Candidates whose ratio exceeds the step by more than 1e-6 have not reached their phase
    // bound, so their phase-1 data stays valid.
    for (int k = 0; k < x->ncand; ++k)
      if (x->ratio[k] <= plan.step + 1e-6) opt_cross_set_basic_phase1(x, x->cand[k]);
    clk_charge(x->wc, 2 * static_cast<uint64_t>(alpha->listed) + 2 * static_cast<uint64_t>(x->ncand));
    // The head is unchanged after a push, so what the entering FTRAN kept for a factor update must
    // not reach the next one.
    lu_drop_update_vectors_of_variant(lp->factor);
    *exchanged = 0;
    return 0;
  }
  const int p = plan.position;
  const int k = si->head[p];
  const double step = plan.step;
  const double s = dir == 'I' ? -step : step;
  const double ap = alpha->values[p];
  // The value at which the leaving variable ends, worked out before xbasic[p] is given to e.
  const double vk = si->xbasic[p] + s * ap;
  if (k < R) {
    double lk, uk;
    opt_cross_bounds(x, k, &lk, &uk);
    // The leaving variable takes the finite bound nearer to vk, and the upper one on a tie. With
    // bounds 0 and 10 and vk = 9.999 it leaves with status 2.
    si->cstat[k] = uk >= kInf ? 0 : (lk <= -kInf || uk - vk <= vk - lk) ? 2 : 0;
  } else if (k < S) {
    si->cstat[k] = 0;
  }
  // s is minus the step for a move up, so xe - s is xe + step there and xe - step for a move down.
  const double xnew = xe - s;
  si->xbasic[p] = xnew;
  si->head[p] = e;
  if (x->version == CROSS_AFTER_PRIMAL) x->c2[p] = e < R ? x->cost[e] : 0.0;
  // Position p must already hold e and its new value here, so that the phase-1 data written is
  // that of e and not of the variable that left.
  opt_cross_set_basic_phase1(x, p);
  si->cstat[e] = 1;
  spx_superbasic_remove_at(sb, sb->count - 1);
  // A nonzero status returns with head, cstat and the list already changed, so the caller cannot
  // simply try e again.
  int st = opt_cross_update_factor(x, e, p, k, ap);
  if (st) return st;
  // A positive update count means the factor was extended in place, and the basic values can
  // follow alpha. A count of zero means it was built anew, and they are solved for from scratch.
  if (lu_update_count_of_variant(lp->factor) > 0) {
    if (step != 0) {
      for (int t = 0; t < alpha->listed; ++t) {
        int i = alpha->positions[t];
        si->xbasic[i] += s * alpha->values[i];
      }
      // Position p is itself listed in alpha, so the loop has altered the value just stored for e.
      si->xbasic[p] = xnew;
    }
    // A forward step brings only the tied candidates to a phase bound. A negative step moves
    // against the tested direction, where no ratio was checked, so every listed position is
    // classified again.
    if (step > 0) {
      for (int t = 0; t < x->nties; ++t) opt_cross_set_basic_phase1(x, x->ties[t]);
    } else if (step < 0) {
      for (int t = 0; t < alpha->listed; ++t) opt_cross_set_basic_phase1(x, alpha->positions[t]);
    }
    clk_charge(x->wc, 3 * static_cast<uint64_t>(alpha->listed));
  } else {
    refresh_after_factor(x);
  }
  *exchanged = 1;
  return 0;
}

// Tries the list's last entry: price it, choose a direction, run the ratio test, move. Returns 0
// with *exchanged telling push from exchange, CROSS_SKIPPED, or an error status. On a rejected
// pivot the entry stays in the list, and the caller decides what to do with it.
int primal_attempt(CrossData *x, int *exchanged) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  SuperbasicList *sb = &si->primal_superbasics;
  const int last = sb->count - 1;
  const int e = sb->columns[last];
  const double xe = sb->values[last];
  const int R = d->ncols_ext;
  // Skipping comes before the FTRAN, so there are no update vectors to drop on this path.
  if (e < d->ncols && bh->colmark[e] == 32) return CROSS_SKIPPED;
  PackedVector a;
  util_get_matrix_column(lp, e, &a);
  lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, x->wc);
  WorkVector *alpha = &bh->work;
  // A negative count means that the image has no index list, and the loops here and in primal_move
  // run over that list.
  if (alpha->listed < 0) util_relist_work_vector(alpha, x->wc);
  // Reduced costs of e: phase 1 and phase 2.
  double d1 = 0, d2 = 0;
  // After the primal simplex both reduced costs are priced from the current basis as c_e - c_B
  // alpha. After the dual simplex the phase-2 one is taken from the start reduced costs in x->d.
  if (x->version == CROSS_AFTER_PRIMAL) {
    d2 = e < R ? x->cost[e] : 0.0;
    for (int t = 0; t < alpha->listed; ++t) {
      int i = alpha->positions[t];
      d1 -= alpha->values[i] * si->work_a[i];
      d2 -= alpha->values[i] * x->c2[i];
    }
    clk_charge(x->wc, 5 * static_cast<uint64_t>(alpha->listed));
  } else {
    d1 = -util_dot_work_vector(alpha, si->work_a, x->wc);
    d2 = x->d[e];
  }
  bh->entering = e;
  bh->leaving = -1;
  // Direction.
  const double tau = x->env->lp_params->epopt;
  const double F = x->d[e];
  double l, u;
  opt_cross_bounds(x, e, &l, &u);
  int dir;
  bool retry = false, both = false;
  // With both reduced costs below the tolerance either direction will do. A bounded column goes to
  // its nearer bound, a free one towards zero and a logical one down. Since neither way costs
  // anything, the other may be tried if the pivot is rejected.
  if (std::fabs(d1) < tau && std::fabs(d2) < tau) {
    if (e < R && (l > -kInf || u < kInf))
      dir = xe - l < u - xe ? 'D' : 'I';
    else if (e < R)
      dir = xe >= 0 ? 'D' : 'I';
    else
      dir = 'D';
    retry = true;
  } else {
    // Distance to the bound favoured by the sign of the start reduced cost, the lower for positive
    // and the upper for negative. It stays kCrossNone for a structural column when the other bound
    // is at least as near.
    double h = kCrossNone;
    if (F > 1e-5) {
      if (e >= R)
        h = xe;
      else if (xe - l < u - xe)
        h = xe - l;
    } else if (F < -1e-5 && e < R && u - xe < xe - l) {
      h = u - xe;
    }
    if (std::fabs(d1) < tau) d1 = 0;
    // Phase 1 outweighs phase 2, and two weights show whether the choice depends on the weighting.
    // With d1 = 0.001 and d2 = -5 the first sum is -0.004, so 'I', while the second stays
    // positive, so 'D'.
    dir = d2 / 1000 + d1 < 0 ? 'I' : 'D';
    int other = d2 / 1e10 + d1 < 0 ? 'I' : 'D';
    if (other != dir) {
      // On disagreement, an entry within 1e-4 of the bound its start reduced cost favours goes
      // there. Otherwise both directions are tried and the shorter step wins.
      if (F > 1e-5 && h < 1e-4)
        dir = 'D';
      else if (F < -1e-5 && h < 1e-4)
        dir = 'I';
      else
        both = true;
    }
  }
  if (both) {
    Plan up{}, down{};
    int su = ratio_trial(x, e, xe, 'I', true, &up);
    int sd = ratio_trial(x, e, xe, 'D', true, &down);
    // If both trials fail, 'D' is kept and the final trial below reports the rejection.
    if (su)
      dir = 'D';
    else if (sd)
      dir = 'I';
    else
      dir = std::fabs(up.step) < std::fabs(down.step) ? 'I' : 'D';
  }
  Plan plan{};
  // Repeated even after the two trials above, because the candidates and ties in x belong to the
  // last direction tried.
  int st = ratio_trial(x, e, xe, dir, true, &plan);
  // Only an entry with two negligible reduced costs may turn round; for others the opposite
  // direction would worsen the weighted sum that chose dir.
  if (st == ISTAT_PIVOT_REJECTED && retry) {
    bh->leaving = -1;
    dir = dir == 'I' ? 'D' : 'I';
    st = ratio_trial(x, e, xe, dir, true, &plan);
  }
  if (st) {
    lu_drop_update_vectors_of_variant(lp->factor);
    return st;
  }
  return primal_move(x, e, xe, dir, plan, exchanged);
}

// A repair replaces basic columns, so basic values and start reduced costs are both out of date.
// With 10 entries in the list and 2 failed, the pass resumes at index 7.
int primal_after_repair(CrossData *x, int *restart, int64_t *r, int64_t *mark, int *failed) {
  int st = opt_cross_basic_solution(x, 1);
  if (st) return st;
  opt_cross_start_reduced_costs(x->lp, x->d, x->wc);
  // The pass goes on from the list's last entry over the entries not failed.
  *restart = 1;
  *r = x->lp->solinfo->primal_superbasics.count - 1 - *failed;
  *mark = *r;
  return 0;
}

// Kind 1 is the infeasibility and kind 2 the objective, as the batch pass prints them.
void primal_measures(CrossData *x, double *a, double *b) {
  *a = opt_cross_primal_measure(x, 1);
  *b = opt_cross_primal_measure(x, 2);
}

// After the dual simplex: the entries left in the list take their targets.
void primal_at_end(CrossData *x) {
  // After the primal simplex the remaining entries keep their values in the list, and
  // start_statuses later scatters them into the start record.
  if (x->version != CROSS_AFTER_DUAL) return;
  SolutionInfo *si = x->lp->solinfo;
  const SuperbasicList &sb = si->primal_superbasics;
  for (int e = 0; e < sb.count; ++e) {
    int j = sb.columns[e];
    if (j < x->lp->data->nlogical_end) si->cstat[j] = x->target[j];
  }
}

}  // namespace

namespace {

// Preparation by hidden parameter 1054 (after the primal simplex): 2 sorts
// the list, 3 first runs batch passes while they make at least 2000
// exchanges on a list of more than 4000 entries, then sorts.
int primal_prepare(CrossData *x) {
  SolutionInfo *si = x->lp->solinfo;
  const int mode = x->env->lp_params->pricing_bias_level;
  if (mode == 3) {
    while (si->primal_superbasics.count > 4000) {
      int64_t before = si->cross_pexch;
      int st = opt_cross_primal_batch_pass(x);
      if (st) return st;
      // Each pass ends with a full refactorization, which a small number of exchanges does not
      // repay; the one-by-one pushes take the rest.
      if (si->cross_pexch - before < 2000) break;
    }
  }
  return mode >= 2 ? opt_cross_sort_superbasics(x, 1) : 0;
}

}  // namespace

// Only fills in the primal callbacks; the loop over the list, shared with the dual pushes, is
// opt_cross_run_pushes. The preparation step runs only after the primal simplex.
int opt_cross_primal_pushes(CrossData *x, int *stop) {
  vrnlp *lp = x->lp;
  if (x->version == CROSS_AFTER_DUAL) util_clear_work_vector(&lp->basis_header->work, x->wc);
  CrossPushPolicy pol{};
  pol.dual = 0;
  pol.prepare = x->version == CROSS_AFTER_PRIMAL ? primal_prepare : nullptr;
  pol.attempt = primal_attempt;
  pol.after_repair = primal_after_repair;
  pol.measures = primal_measures;
  pol.at_end = primal_at_end;
  pol.store_start = opt_cross_store_start_primals;
  pol.refactor = spx_refactor_primal;
  return opt_cross_run_pushes(x, &pol, stop);
}

// ---------------------------------------------------------------- batch pass

int opt_cross_primal_batch_pass(CrossData *x) {
  Environment *env = x->env;
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  SuperbasicList *sb = &si->primal_superbasics;
  const int m = d->nrows, R = d->ncols_ext, S = d->nlogical_end, A = d->ncols_total;
  int st = opt_cross_sort_superbasics(x, 1);
  if (st) return st;
  const int n = sb->count;
  int32_t *order = static_cast<int32_t *>(mem_alloc(env->allocator, sizeof(int32_t) * static_cast<size_t>(n > 0 ? n : 1)));
  int32_t *stat = static_cast<int32_t *>(mem_alloc(env->allocator, sizeof(int32_t) * static_cast<size_t>(A > 0 ? A : 1)));
  int32_t *head = static_cast<int32_t *>(mem_alloc(env->allocator, sizeof(int32_t) * static_cast<size_t>(m > 0 ? m : 1)));
  int32_t *touched = static_cast<int32_t *>(mem_calloc(env->allocator, static_cast<size_t>(m > 0 ? m : 1), sizeof(int32_t)));
  PackedVector row{};
  int pst = util_alloc_packed_vector(env, &row, m > 0 ? m : 1);
  auto release = [&]() {
    mem_free(env->allocator, reinterpret_cast<void **>(&order));
    mem_free(env->allocator, reinterpret_cast<void **>(&stat));
    mem_free(env->allocator, reinterpret_cast<void **>(&head));
    mem_free(env->allocator, reinterpret_cast<void **>(&touched));
    // pst is nonzero when the packed vector was not allocated, and then it must not be freed.
    if (!pst) util_free_packed_vector(env, &row);
  };
  if (!order || !stat || !head || !touched || pst) {
    release();
    return 1001;
  }
  // The columns are copied, last entry first, because removals during the pass shift the list. For
  // the same reason each column's present place is looked up again below.
  for (int e = 0; e < n; ++e) order[e] = sb->columns[n - 1 - e];
  // Columns at or past nlogical_end have no entry in cstat, so they count as basic in the copy.
  for (int j = 0; j < A; ++j) stat[j] = j < S ? si->cstat[j] : 1;
  std::memcpy(head, si->head, sizeof(int32_t) * static_cast<size_t>(m));
  clk_charge(x->wc, static_cast<uint64_t>(n + A + m));
  const double tau = env->lp_params->epopt;
  double P1 = opt_cross_primal_measure(x, 1), P2 = opt_cross_primal_measure(x, 2);
  // Each accepted move may worsen a measure by less than this. With an infeasibility of 1e6 and a
  // tolerance of 1e-6, t1 is 1e-4.
  const double t1 = std::max(1e-10 * P1, tau), t2 = std::max(1e-10 * std::fabs(P2), tau);
  if (env->lp_params->simdisplay != 0) {
    msg_printf(env, results(env), "   %6lld PMoves:  Infeasibility %15.8e  Objective %15.8e\n",
               static_cast<long long>(sb->count - 1), P1, P2);
    msg_flush_channel(results(env));
  }
  WorkVector *alpha = &bh->work;
  for (int t = 0; t < n; ++t) {
    const int e = order[t];
    const int at = spx_superbasic_find(sb, e);
    if (at < 0) continue;
    const double xe = sb->values[at];
    // a. A column meeting a touched row waits for the next pass.
    bool skip = false;
    if (e < R) {
      for (int64_t q = d->matbeg[e]; q < d->matbeg[e] + d->matcnt[e] && !skip; ++q) skip = touched[d->matind[q]] != 0;
      clk_charge(x->wc, 2 * static_cast<uint64_t>(d->matcnt[e]));
    } else {
      // A logical column has its single entry in its slack row, so one lookup is enough.
      skip = touched[d->slackrow[e - R]] != 0;
    }
    clk_charge(x->wc, 7);
    if (skip) continue;
    // b. Its image under the factor of the pass.
    PackedVector a;
    util_get_matrix_column(lp, e, &a);
    lu_ftran_of_variant(lp->factor, alpha, &a, x->wc);
    if (alpha->listed < 0) util_relist_work_vector(alpha, x->wc);
    for (int k = 0; k < alpha->listed && !skip; ++k) skip = stat[head[alpha->positions[k]]] != 1;
    clk_charge(x->wc, 3 * static_cast<uint64_t>(alpha->listed));
    if (skip) continue;
    // c. Both reduced costs.
    double d1 = 0, d2 = e < R ? x->cost[e] : 0.0;
    for (int k = 0; k < alpha->listed; ++k) {
      int i = alpha->positions[k];
      d1 -= alpha->values[i] * si->work_a[i];
      d2 -= alpha->values[i] * x->c2[i];
    }
    // d. - e. Own room and the plain ratio test.
    double l, u;
    opt_cross_bounds(x, e, &l, &u);
    // Room upwards and downwards, kept 1e-10 short of the bounds of e. The loop below shrinks
    // both, and P and Q end as the positions that block last, or stay -1 when e is limited only by
    // its own room.
    double up = (u - 1e-10) - xe, down = (xe - 1e-10) - l;
    int P = -1, Q = -1;
    for (int k = 0; k < alpha->listed; ++k) {
      int i = alpha->positions[k];
      double ai = alpha->values[i];
      // Entries this small neither block nor become a pivot.
      if (std::fabs(ai) < 1e-8) continue;
      double xb = si->xbasic[i], lb = si->work_b[i], ub = si->work_c[i];
      // Where basic i would land under the room left so far. With xb = 5, lb = 0, ai = 2 and up =
      // 4 it is -3, below the bound, so up shrinks to 2.5 and i becomes the blocker.
      double yv = xb - up * ai;
      if (yv < lb) {
        up = (xb - lb) / ai;
        P = i;
      } else if (yv > ub) {
        up = (xb - ub) / ai;
        P = i;
      }
      yv = xb + down * ai;
      if (yv < lb) {
        down = (xb - lb) / (-ai);
        Q = i;
      } else if (yv > ub) {
        down = (xb - ub) / (-ai);
        Q = i;
      }
    }
    clk_charge(x->wc, 5 * static_cast<uint64_t>(alpha->listed));
    // f. Acceptance.
    bool inc = up * d1 < t1 && up * d2 < t2 && std::fabs(up) < 1e19;
    bool dec = -down * d1 < t1 && -down * d2 < t2 && std::fabs(down) < 1e19;
    double step;
    int blk;
    // When both directions qualify the shorter wins, and a tie goes up. When neither does, the
    // entry stays in the list.
    if (dec && (!inc || down < up)) {
      step = -down;
      blk = Q;
    } else if (inc) {
      step = up;
      blk = P;
    } else {
      continue;
    }
    // g. Apply on the copies.
    for (int k = 0; k < alpha->listed; ++k) {
      int i = alpha->positions[k];
      // Here the step carries its sign, negative for a move down, unlike the step in Plan.
      si->xbasic[i] -= step * alpha->values[i];
    }
    const double ve = xe + step;
    // Without a blocker e becomes nonbasic at the nearer bound. The head does not change, so no
    // rows are marked as touched.
    if (blk < 0) {
      if (e < R)
        stat[e] = u - ve <= ve - l ? 2 : 0;
      else
        stat[e] = 0;
      si->cross_ppush += 1;
      spx_superbasic_remove_column(sb, e);
      continue;
    }
    const int p = blk, k = head[p];
    if (k < R) {
      double lk, uk;
      opt_cross_bounds(x, k, &lk, &uk);
      // xbasic[p] still holds the final value of the leaving variable, so this must come before
      // e's value is stored there.
      stat[k] = uk - si->xbasic[p] <= si->xbasic[p] - lk ? 2 : 0;
    } else if (k < A) {
      stat[k] = 0;
    }
    stat[e] = 1;
    head[p] = e;
    si->xbasic[p] = ve;
    // e enters within its own bounds, so it has no phase-1 cost and its phase bounds are its own.
    // Later columns in this pass price and test against these entries.
    si->work_a[p] = 0;
    si->work_b[p] = e < R ? l : 0.0;
    si->work_c[p] = e < R ? u : kInf;
    x->c2[p] = e < R ? x->cost[e] : 0.0;
    si->cross_pexch += 1;
    spx_superbasic_remove_column(sb, e);
    // The nonzeros of row p of the basis inverse are the rows through which a column gets an entry
    // at position p. A later column that misses them all has alpha_p = 0, so this exchange leaves
    // its image unchanged and the old factor still gives the right one.
    lu_btran_unit_of_variant(lp->factor, &row, p, x->wc);
    for (int q = 0; q < row.count; ++q)
      if (row.values[q] != 0) touched[row.indices[q]] = 1;
    clk_charge(x->wc, 2 * static_cast<uint64_t>(row.count));
  }
  // From here until the refactorization the factor does not match the head, so no solve may come
  // between.
  std::memcpy(si->head, head, sizeof(int32_t) * static_cast<size_t>(m));
  std::memcpy(si->cstat, stat, sizeof(int32_t) * static_cast<size_t>(S));
  clk_charge(x->wc, static_cast<uint64_t>(m + S));
  release();
  st = spx_refactor_primal(env, lp);
  if (!st) refresh_after_factor(x);
  return st;
}

// ---------------------------------------------------------------- driver

namespace {

// The start statuses and the target statuses from the basic solution after
// the primal pushes; basic variables outside their bounds by more than 1e-10
// get their bound shifted to their value.
void start_statuses(CrossData *x, PrimalState *ps) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  StartRecord *sr = lp->start;
  const int n = d->ncols, R = d->ncols_ext, S = d->nlogical_end;
  const double f = x->env->lp_params->eprhs / 10;
  // These are the arrays x->lower, x->upper and x->rhs point to, so the dual half sees every shift
  // made here.
  double *lo = ps->lower, *up = ps->upper, *rhs = ps->rhs;
  for (int j = 0; j < n; ++j) {
    int s = si->cstat[j];
    if (s == 0 || s == 2 || s == 3) {
      sr->x[j] = s == 0 ? lo[j] : s == 2 ? up[j] : 0.0;
      x->target[j] = s;
    }
  }
  for (int i = 0; i < d->nrows; ++i) sr->rowact[i] = 0;
  for (int j = n; j < R; ++j) {
    int s = si->cstat[j];
    if (s == 0 || s == 2 || s == 3) {
      // A column from ncols up to ncols_ext stands for a row through its first matrix entry, so
      // its value goes to rowact rather than to x.
      sr->rowact[d->matind[d->matbeg[j]]] = s == 0 ? lo[j] : s == 2 ? up[j] : 0.0;
      x->target[j] = s;
    }
  }
  // Default for the logicals; the loop over the basis replaces it for the basic ones.
  for (int j = R; j < S; ++j) x->target[j] = 0;
  for (int p = 0; p < d->nrows; ++p) {
    int j = si->head[p];
    double v = si->xbasic[p];
    double w = x->d[j];
    if (j < R) {
      if (j < n)
        sr->x[j] = v;
      else
        sr->rowact[d->matind[d->matbeg[j]]] = v;
      double l = lo[j], u = up[j];
      if (l > -kInf && v < l - 1e-10) {
        // The clamp at 1e17 keeps the shifted bound finite. With a lower bound of 0 and v = -0.002
        // the bound becomes -0.002, and the variable sits exactly on it with target 0.
        si->xbasic[p] = std::max(v, -1e17);
        x->target[j] = 0;
        lo[j] = si->xbasic[p];
        ps->shift.shift_count += 1;
      } else if (u < kInf && v > u + 1e-10) {
        si->xbasic[p] = std::min(v, 1e17);
        x->target[j] = 2;
        up[j] = si->xbasic[p];
        ps->shift.shift_count += 1;
      } else if (l <= -kInf && u >= kInf) {
        x->target[j] = 3;
      } else {
        double a = v - l, b = u - v;
        bool lower_side = a <= b;
        // The nearer bound is the first choice, but a start reduced cost at least as large as the
        // smaller distance decides by its sign: positive for lower, negative for upper. The target
        // is a bound only if v is within f of it, otherwise 3.
        if (w > 0 && w >= std::min(a, b)) lower_side = true;
        if (w < 0 && -w >= std::min(a, b)) lower_side = false;
        if (lower_side)
          x->target[j] = a < f ? 0 : 3;
        else
          x->target[j] = b < f ? 2 : 3;
      }
    } else if (j < S) {
      int k = j - R;
      int row = d->slackrow[k];
      sr->rowact[row] = v;
      if (v < -1e-10) {
        x->target[j] = 0;
        ps->shift.shift_count += 1;
        sr->rowact[row] = 0;
        // The right-hand side takes over the negative slack, so the row still holds with the slack
        // at 0: v = -0.5 with coefficient 1 raises it by 0.5.
        rhs[row] += -v * d->slackcoef[k];
      } else {
        x->target[j] = v < f ? 0 : 3;
      }
    } else {
      int k = j - R;
      int row = d->slackrow[k];
      sr->rowact[row] = v;
      // These columns have to be zero, so a deviation of either sign goes into the right-hand
      // side.
      if (std::fabs(v) > 1e-10) {
        sr->rowact[row] = 0;
        ps->shift.shift_count += 1;
        rhs[row] -= d->slackcoef[k] * v;
      }
    }
  }
  // Superbasic columns are neither basic nor at a bound, so their values come from the list.
  spx_superbasic_scatter_solution(&si->primal_superbasics, lp, sr->x, sr->rowact, x->wc);
  clk_charge(x->wc, 3 * static_cast<uint64_t>(n) + 4 * static_cast<uint64_t>(R - n) +
                        static_cast<uint64_t>(S - R) + 7 * static_cast<uint64_t>(d->nrows));
}

// One trial of the threshold search: the dual list for a threshold on a key,
// the basic costs and bounds, the duals and signed reduced costs under it,
// and the infeasibility it leaves.
int dual_trial(CrossData *x, const double *key, double threshold, double *L) {
  int st = opt_cross_select_dual_superbasics(x, key, threshold, x->env->lp_params->epopt);
  if (st) return st;
  vrnlp *lp = x->lp;
  opt_load_basic_costs_bounds(lp, x->lower, x->upper, x->wc);
  opt_recompute_reduced_costs(lp, lp->solinfo->dj, lp->solinfo->pi, x->wc);
  *L = opt_cross_dual_measure(x, 1);
  return 0;
}

// The dual superbasics for the dual half: a search over thresholds on the
// ratio of each basic variable's distance to a bound and its start reduced
// cost, then (with many entries) a bisection on the reduced costs alone.
int search_dual_superbasics(CrossData *x) {
  Environment *env = x->env;
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const int m = d->nrows, R = d->ncols_ext, S = d->nlogical_end;
  const double tol = env->lp_params->epopt;
  double *key = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(m > 0 ? m : 1), sizeof(double)));
  if (!key) return 1001;
  for (int p = 0; p < m; ++p) {
    int j = si->head[p];
    double v = si->xbasic[p];
    double dist;
    if (j >= R) {
      dist = v;
    } else {
      double l = x->lower[j], u = x->upper[j];
      if (l > -kInf || u < kInf)
        dist = std::min(u - v, v - l);
      else
        dist = 1e20;
    }
    double dj = j < S ? x->d[j] : 0.0;
    // The key is minus the distance over the size of the reduced cost, so a distance of 0.5 with a
    // reduced cost of 0.01 gives -50. The clamps avoid division by zero and bound the ratio.
    key[p] = -std::min(std::max(std::fabs(dist), 1e-13), 1e20) / std::min(std::max(std::fabs(dj), 1e-13), 1e20);
  }
  clk_charge(x->wc, 5 * static_cast<uint64_t>(m));
  double J = -1, Lbest = kCrossNone, Jbest = -1, L = 0;
  bool last_best = false;
  int st = 0;
  for (;;) {
    st = dual_trial(x, key, J, &L);
    if (st) break;
    // Strictly smaller, so on equal infeasibility the earlier threshold is kept.
    last_best = L < Lbest;
    if (last_best) {
      Jbest = J;
      Lbest = L;
    }
    if (J <= -999999.9999999999) break;
    // The thresholds run -1, -3.17, -10.05, -100.5 and on by tens to about -1004890, at most eight
    // trials; a dual feasible one ends the search early.
    J = J <= -10 ? 10 * J : 3.17 * J;
    if (opt_is_dual_feasible(lp, x->wc, tol)) break;
  }
  SuperbasicList *db = &si->dual_superbasics;
  // The state must be that of the best threshold, not of the last one tried.
  if (!st && !last_best) st = dual_trial(x, key, Jbest, &L);
  if (!st && db->count > 100) {
    // Refinement on the reduced costs alone.
    double P = kCrossNone, Q = 0;
    // Keys are rebuilt from the chosen list before the first new trial replaces it. Positions
    // outside the list keep key 0.
    for (int p = 0; p < m; ++p) key[p] = 0;
    for (int e = 0; e < db->count; ++e) {
      int p = db->columns[e];
      key[p] = std::fabs(x->d[si->head[p]]);
      P = std::min(P, key[p]);
      Q = std::max(Q, key[p]);
    }
    int Acnt = db->count, Bcnt = 0;
    bool rejected = false;
    double Lstar = Lbest;
    do {
      // The geometric mean halves the range in orders of magnitude: between 1e-4 and 1 the next
      // trial is at 0.01.
      double W = std::sqrt(P * Q);
      st = dual_trial(x, key, W, &L);
      if (st) break;
      bool accept;
      if (opt_is_dual_feasible(lp, x->wc, tol)) {
        Lstar = 0;
        accept = true;
      } else {
        // A trial may leave up to 1% more infeasibility than the reference. Once a feasible trial
        // has set the reference to 0, only trials with no infeasibility pass.
        accept = L <= 1.01 * Lstar;
      }
      if (accept) {
        P = W;
        Acnt = db->count;
      } else {
        Q = W;
        Bcnt = db->count;
      }
      rejected = !accept;
    } while (2 * P < Q && Bcnt + 100 < Acnt);
    // The last trial was turned down, so the state is rebuilt for P, the highest accepted
    // threshold.
    if (!st && rejected) st = dual_trial(x, key, P, &L);
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&key));
  // On failure the dual list is emptied, so that no half-made selection is left in it.
  if (st) {
    spx_superbasic_clear(db, x->wc);
    db->change_count = 0;
  }
  return st;
}

}  // namespace

// Runs the primal pushes, shifts bounds so that the resulting point fits them, then selects dual
// superbasics and pushes those on a temporary DualState. The caller gets back its PrimalState and
// method, whatever the outcome.
int opt_primal_crossover(Environment *env, vrnlp *lp, int *stop) {
  LpParams *P = env->lp_params;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  PrimalState *ps = lp->primal_state;
  WorkCounter *wc = env_counter(env);
  // Without these structures there is nothing to cross over from, and the call returns 0 with no
  // change.
  if (!si || !bh || !ps || !lp->start || !lp->start->x || !lp->start->dj) return 0;
  const int kind0 = si->method;
  const bool show = P->simdisplay != 0;
  if (show) msg_printf(env, results(env), "\nPrimal crossover.\n");
  // The pivot tolerance is only raised here, to at least 0.1, or 0.9 under numerical emphasis.
  bh->markowitz = std::max(bh->markowitz, P->numericalemphasis ? 0.9 : 0.1);
  CrossData x;
  bool dual_half = false;
  int st = opt_cross_alloc(env, lp, &x, CROSS_AFTER_PRIMAL);
  // Too little memory for the work arrays gives a warning, not an error: the crossover is left out
  // and 0 is returned.
  if (st) {
    msg_printf(env, warnings(env), "Not enough memory for standard crossover.\n");
    st = 0;
  } else {
    x.lower = ps->lower;
    x.upper = ps->upper;
    x.rhs = ps->rhs;
    const int R0 = bh->nrepairs;
    if (lp->row_copy) spx_invalidate_row_copy(lp);
    opt_cross_start_reduced_costs(lp, x.d, wc);
    st = opt_cross_basic_solution(&x, 0);
    if (!st) st = opt_cross_primal_pushes(&x, stop);
    if (!st && lp->solnstat == 0) {
      if (lu_update_count_of_variant(lp->factor) > 0) st = spx_refactor_primal(env, lp);
      // A repair since the start changed the basis, so the reduced costs are renewed as well;
      // otherwise fresh basic values are enough.
      if (!st && bh->nrepairs > R0) {
        st = opt_cross_basic_solution(&x, 1);
        opt_cross_start_reduced_costs(lp, x.d, wc);
      } else if (!st) {
        opt_cross_basic_rhs(&x, bh->xb);
        lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, wc);
      }
      if (!st) start_statuses(&x, ps);
      // The dual half works on a DualState in place of the PrimalState.
      if (!st) {
        dual_half = true;
        // ps keeps the only pointer to the state from here on, and the cleanup puts it back.
        lp->primal_state = nullptr;
        st = opt_init_dual_state(env, lp);
      }
      if (!st) st = spx_build_row_copy(env, lp);
      const int R1 = bh->nrepairs;
      if (!st && (!lp_has_factor(lp) || (si->itcnt != 0 && lu_update_count_of_variant(lp->factor) > 0))) {
        st = spx_factor_basis(env, lp, &bh->markowitz, 1, nullptr, bh->singtol);
        // A repaired basis is still usable, so the status is cleared; the repair count compared
        // with R1 then decides whether the dual pushes run.
        if (st == ISTAT_BASIS_REPAIRED) st = 0;
      }
      if (!st) {
        spx_refresh_dual_keys(lp, wc);
        st = search_dual_superbasics(&x);
      }
      if (!st) {
        // Dual phase 1 on the reduced costs of the chosen list.
        DualState *ds = lp->dual_state;
        opt_reset_phase1_columns(lp, 0.0, 3, wc);
        ds->phase = 1;
        spx_set_bias_type(&ds->bias, 0, wc);
        spx_init_dual_bias(&ds->bias, lp, wc);
      }
      // The targets were set for the basis before this factorization, so after a repair the dual
      // pushes are left out.
      if (!st && bh->nrepairs <= R1) {
        st = opt_cross_dual_pushes(&x, stop);
        if (!st && lp->solnstat == 0 && lu_update_count_of_variant(lp->factor) > 0) {
          st = opt_refactor_and_recompute(env, lp);
          if (st == ISTAT_BASIS_REPAIRED) st = 0;
        }
      }
    }
  }
  // The flag is set before the DualState is created, so a failure at any later step still restores
  // the PrimalState.
  if (dual_half) {
    lp->primal_state = ps;
    spx_free_row_copy(env, lp);
    opt_free_dual_state(env, lp);
  }
  opt_cross_free(&x);
  spx_superbasic_clear(&si->dual_superbasics, wc);
  si->dual_superbasics.change_count = 0;
  msg_flush_channel(results(env));
  if (*stop == 1) lu_reset_factor_of_variant(env, lp);
  si->method = kind0;
  return st;
}
