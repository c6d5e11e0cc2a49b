// crossover_dual: the dual push phase of both crossovers, the choice of the
// primal superbasics and the crossover inside the dual simplex.
//
// A dual move takes the dual superbasic (position p, value H) at the list's
// end: k = head[p] is basic with reduced cost H because its basic cost is
// c_k - H.  With rho the row p of the basis inverse and the pivot row
// alpha_j = -(rho'a_j) s_j over the nonbasic columns (s_j = -1 at the upper
// bound), a change t of k's reduced cost (increase 'I': H + t, decrease 'D':
// H - t) moves every signed reduced cost by -t alpha_j ('I') or +t alpha_j
// ('D').  When H reaches zero before a nonbasic reduced cost blocks (Harris
// ratio test on the pivot row) the move is a push: k keeps its place with its
// true cost.  Otherwise the blocking column q enters at p and k leaves the
// basis with its new reduced cost (an exchange).  The moves keep the
// problem's records current: the signed reduced costs, the basic costs and
// bounds, the NonbasicRowCopy and the cost keys, the dual phase-1 flags with
// the dual phase-1 vector v, and the factor (one update per exchange).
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

// out += v * column j.
void add_scaled_column(const ProblemData *d, int j, double v, double *out, int64_t *work) {
  if (j < d->ncols_ext) {
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) out[d->matind[q]] += v * d->matval[q];
    *work += 3 * static_cast<int64_t>(d->matcnt[j]);
  } else if (j < d->ncols_total) {
    int k = j - d->ncols_ext;
    out[d->slackrow[k]] += v * d->slackcoef[k];
    *work += 3;
  }
}

// The bound a nonbasic column sits at by its status (0 when superbasic or
// free).
double bound_of_status(const CrossData *x, int j) {
  const int s = x->lp->solinfo->cstat[j];
  double l, u;
  opt_cross_bounds(x, j, &l, &u);
  if (s == 0) return l > -kInf ? l : 0.0;
  if (s == 2) return u < kInf ? u : 0.0;
  return 0.0;
}

// The plan of the dual ratio test in one direction.
struct DualPlan {
  int push;      // 1: H reaches zero within the Harris bound
  int entering;  // entering column of an exchange, -1 for a push
  double step;   // |H| for a push, the entering column's ratio for an exchange
  int count;     // first-pass candidates
};

// The ratio test on the pivot row in direction dir: 0 with the plan, or 9003
// (no candidate, or a pivot too small absolutely or against the row).
int dual_trial(CrossData *x, double H, int dir, DualPlan *plan) {
  vrnlp *lp = x->lp;
  BasisHeader *bh = lp->basis_header;
  bh->entering = -1;
  int c = 0;
  double T = kCrossNone;
  opt_cross_dual_ratio_candidates(x, dir, x->harris_dual, &c, &T);
  plan->count = c;
  const double K = dir == 'I' ? H + T : H - T;
  if ((H >= 0 && K <= 0) || (H <= 0 && K >= 0)) {
    plan->push = 1;
    plan->entering = -1;
    plan->step = std::fabs(H);
    return 0;
  }
  if (c == 0) return ISTAT_PIVOT_REJECTED;
  // The largest pivot inside the Harris bound (the first candidate when none
  // lies inside it).
  int best = opt_cross_harris_choice(x, c, T);
  if (best < 0) best = 0;
  const double step = x->ratio[best], size = x->mag[best];
  bh->entering = x->cand[best];
  const double M = size < 0.1 ? util_max_abs_work_vector(&lp->dual_state->pivot_row, x->wc) : size;
  if (!(size >= 1e-8) || !(size / M >= 1e-8)) {
    bh->entering = -1;
    return ISTAT_PIVOT_REJECTED;
  }
  plan->push = 0;
  plan->entering = bh->entering;
  plan->step = step;
  return 0;
}

// rho'w over the entries of the leaving row.
double rho_dot(const PackedVector *rho, const double *w) {
  double s = 0;
  for (int e = 0; e < rho->count; ++e) s += rho->values[e] * w[rho->indices[e]];
  return s;
}

// The direction of the move on (p, H) with basic variable k; *retry set when
// the other direction may be tried after a failure.
int direction(CrossData *x, int p, int k, double H, bool *retry) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  const PackedVector *rho = &lp->dual_state->leaving_row;
  const double t = x->env->lp_params->eprhs;
  double sigma = rho_dot(rho, lp->basis_header->xb);
  if (x->version == CROSS_AFTER_PRIMAL) {
    clk_charge(x->wc, 2 * static_cast<uint64_t>(rho->count));
    if (k < d->nlogical_end) {
      const int g = x->target[k];
      if (g == 0 && H < 0) sigma -= 1;
      if (g == 2 && H > 0) sigma += 1;
      if (g == 3) sigma += H < 0 ? -1 : (H > 0 ? 1 : 0);
    }
    if (std::fabs(sigma) > t) {
      *retry = false;
      return sigma <= 0 ? 'I' : 'D';
    }
    *retry = true;
    return H > 0 ? 'D' : 'I';
  }
  // After the dual simplex: the slope of the dual phase-1 objective and k's
  // primal value against the bound it would leave at.
  double w = rho_dot(rho, x->bprime) - (H < 0 ? si->work_c[p] : si->work_b[p]);
  clk_charge(x->wc, 4 * static_cast<uint64_t>(rho->count));
  if (std::fabs(sigma) <= t && std::fabs(w) <= t) {
    *retry = true;
    return H > 0 ? 'D' : 'I';
  }
  *retry = false;
  double D;
  const double v = opt_cross_start_value(lp, k);
  if (k >= d->ncols_ext) {
    D = v;
  } else {
    const double l = x->lower[k], u = x->upper[k];
    if (l <= -kInf && u >= kInf)
      D = kCrossNone;
    else
      D = std::min(l > -kInf ? std::fabs(v - l) : kCrossNone, u < kInf ? std::fabs(u - v) : kCrossNone);
  }
  if (std::fabs(sigma) < t) sigma = 0;
  const int dir = w / 10000 + sigma > 0 ? 'D' : 'I';
  const int alt = w / 1e10 + sigma > 0 ? 'D' : 'I';
  if (alt == dir) return dir;
  if (D > 1e-5 && H > 0 && H < 1e-4) return 'D';
  if (D > 1e-5 && H < 0 && H > -1e-4) return 'I';
  // Both directions tried without moving: the one that succeeds, the
  // smaller step when both do.
  DualPlan up{}, down{};
  const int su = dual_trial(x, H, 'I', &up);
  const int sd = dual_trial(x, H, 'D', &down);
  if (su) return 'D';
  if (sd) return 'I';
  return std::fabs(up.step) < std::fabs(down.step) ? 'I' : 'D';
}

// The status k takes when it leaves the basis (k below S).
void leaving_status(CrossData *x, int k, double H) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const int R = d->ncols_ext;
  double l, u;
  opt_cross_bounds(x, k, &l, &u);
  if (x->version == CROSS_AFTER_PRIMAL) {
    const int g = x->target[k];
    if (g != 3) {
      si->cstat[k] = g;
      return;
    }
    const double v = opt_cross_start_value(lp, k);
    if (spx_superbasic_set(x->env, &si->primal_superbasics, k, v) == 0) {
      si->cstat[k] = 3;
      return;
    }
    si->cstat[k] = (k >= R || v - l < u - v) ? 0 : 2;
    return;
  }
  // After the dual simplex: the bound the sign of H asks for (the upper one
  // for a negative reduced cost), the other one when that bound is infinite,
  // free when both are.
  int g = H < 0 ? 2 : 0;
  if (g == 2 && u >= kInf) g = l > -kInf ? 0 : 3;
  if (g == 0 && l <= -kInf) g = u < kInf ? 2 : 3;
  si->cstat[k] = g;
}

// The push: the signed reduced costs follow the removal of H from k's basic
// cost, k keeps its true cost.
void dual_push(CrossData *x, int last, int p, int k, double H, const DualPlan &plan) {
  vrnlp *lp = x->lp;
  SolutionInfo *si = lp->solinfo;
  DualState *ds = lp->dual_state;
  const ProblemData *d = lp->data;
  const WorkVector *row = &ds->pivot_row;
  const int listed = row->listed > 0 ? row->listed : 0;
  // d - |H| alpha when increasing (H <= 0), d + |H| alpha when decreasing
  // (H >= 0): in both cases d + H alpha.
  if (H != 0)
    for (int t = 0; t < listed; ++t) {
      const int j = row->positions[t];
      si->dj[j] += H * row->values[j];
    }
  clk_charge(x->wc, 2 * static_cast<uint64_t>(listed));
  si->work_a[p] = k < d->nlogical_end ? d->objsen * ds->working_costs[k] : 0.0;
  spx_superbasic_remove_at(&si->dual_superbasics, last);
  opt_cross_refresh_dual_flags(x, plan.count, plan.step, x->flag_tol);
}

// The exchange: q enters at p, k leaves with its new reduced cost; 0 or the
// status of the factor update or of the re-sort.
int dual_exchange(CrossData *x, int last, int p, int k, double H, int dir, const DualPlan &plan) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  DualState *ds = lp->dual_state;
  const int R = d->ncols_ext, S = d->nlogical_end;
  const WorkVector *row = &ds->pivot_row;
  const int q = plan.entering;
  const double theta = plan.step;
  const int q_status = si->cstat[q];
  // The pivot of the update: (B^-1 a_q)_p = rho'a_q.
  const double pivot = q_status == 2 ? row->values[q] : -row->values[q];
  const double g = dir == 'I' ? H + theta : H - theta;
  if (k < S) leaving_status(x, k, H);
  int64_t work = 0;
  if (q_status == 3) {
    // An entering primal superbasic leaves its list (and its value leaves
    // the basic rhs).
    const int at = spx_superbasic_find(&si->primal_superbasics, q);
    if (at >= 0) {
      if (x->version == CROSS_AFTER_DUAL && si->primal_superbasics.values[at] != 0)
        add_scaled_column(d, q, si->primal_superbasics.values[at], x->bprime, &work);
      spx_superbasic_remove_at(&si->primal_superbasics, at);
    }
  }
  const double q_bound = (q_status == 0 || q_status == 2) ? bound_of_status(x, q) : 0.0;
  si->cstat[q] = 1;
  si->head[p] = q;
  double l, u;
  opt_cross_bounds(x, q, &l, &u);
  si->work_b[p] = l;
  si->work_c[p] = u;
  si->work_a[p] = d->objsen * ds->working_costs[q];
  spx_row_copy_remove_column(lp, q, x->wc);
  spx_row_copy_add_column(lp, k, x->wc);
  spx_refresh_column_keys(lp, q);
  spx_refresh_column_keys(lp, k);
  spx_superbasic_remove_at(&si->dual_superbasics, last);
  if (x->singleton) lu_set_unit_row_vector_of_variant(lp->factor, p);
  int st = opt_cross_update_factor(x, q, p, k, pivot);
  if (st) return st;
  const int listed = row->listed > 0 ? row->listed : 0;
  if (lu_update_count_of_variant(lp->factor) > 0 && theta != 0) {
    const double t = dir == 'I' ? -theta : theta;
    for (int e = 0; e < listed; ++e) {
      const int j = row->positions[e];
      si->dj[j] += t * row->values[j];
    }
    work += 2 * static_cast<int64_t>(listed);
  }
  if (x->version == CROSS_AFTER_PRIMAL) {
    if (x->env->lp_params->pricing_bias_level > 1 && lu_update_count_of_variant(lp->factor) == 0) {
      st = opt_cross_sort_superbasics(x, 0);
      if (st) return st;
    }
  } else {
    // The basic rhs: k now sits at its bound, q left the one it sat at.
    const double k_bound = k < S ? bound_of_status(x, k) : 0.0;
    if (k_bound != 0) add_scaled_column(d, k, -k_bound, x->bprime, &work);
    if (q_bound != 0) add_scaled_column(d, q, q_bound, x->bprime, &work);
  }
  if (k < S) {
    const bool marked = k < R && bh->colmark[k] == 2;
    si->dj[k] = marked ? 1e37 : si->cstat[k] == 2 ? -g : g;
  }
  si->dj[q] = 1e37;
  clk_charge(x->wc, static_cast<uint64_t>(work));
  opt_cross_refresh_dual_flags(x, plan.count, theta, x->flag_tol);
  return 0;
}

int dual_attempt(CrossData *x, int *exchanged) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  DualState *ds = lp->dual_state;
  SuperbasicList *db = &si->dual_superbasics;
  const int last = db->count - 1;
  const int p = db->columns[last];
  const double H = db->values[last];
  const int k = si->head[p];
  const int64_t factors0 = bh->factor_count;
  bh->pivot_row = p;
  bh->leaving = k;
  bh->entering = -1;
  // rho: the unit row of a singleton row of p, else row p of the inverse
  // (kept in the factor for the update).
  PackedVector *rho = &ds->leaving_row;
  const int i = x->sing_row[p];
  if (i >= 0 && std::fabs(x->sing_coef[i]) > 1e-13) {
    rho->count = 1;
    rho->indices[0] = i;
    rho->values[0] = 1.0 / x->sing_coef[i];
    x->singleton = 1;
  } else {
    lu_btran_leaving_row_of_variant(lp->factor, rho, p, x->wc);
    x->singleton = 0;
  }
  spx_compute_pivot_row(&ds->pivot_row, rho, lp->row_copy, si->cstat, nullptr, x->wc);
  bool retry = false;
  int dir = direction(x, p, k, H, &retry);
  DualPlan plan{};
  int st = dual_trial(x, H, dir, &plan);
  if (st == ISTAT_PIVOT_REJECTED && retry) {
    dir = dir == 'I' ? 'D' : 'I';
    st = dual_trial(x, H, dir, &plan);
  }
  if (st) {
    bh->entering = -1;
    lu_drop_update_vectors_of_variant(lp->factor);
    return st;
  }
  if (plan.push) {
    dual_push(x, last, p, k, H, plan);
    lu_drop_update_vectors_of_variant(lp->factor);
    *exchanged = 0;
  } else {
    st = dual_exchange(x, last, p, k, H, dir, plan);
    if (st) return st;
    // The singleton rows of q's column are lost.
    const int q = plan.entering;
    if (q < d->ncols_ext) {
      for (int64_t r = d->matbeg[q]; r < d->matbeg[q] + d->matcnt[q]; ++r) x->sing_coef[d->matind[r]] = 0;
    } else {
      x->sing_coef[d->slackrow[q - d->ncols_ext]] = 0;
    }
    *exchanged = 1;
  }
  if (x->version == CROSS_AFTER_DUAL && bh->factor_count != factors0) {
    // A factorization recomputed the reduced costs: the phase-1 flags, v and
    // the basic rhs afresh.
    opt_reset_phase1_columns(lp, ds->phase1_dual_tol, 3, x->wc);
    spx_compute_basic_rhs(lp, x->bprime, x->wc);
  }
  return 0;
}

int dual_after_repair(CrossData *x, int *restart, int64_t *r, int64_t *mark, int *failed) {
  vrnlp *lp = x->lp;
  opt_cross_find_singleton_rows(x);
  const int64_t F = lp->solinfo->dual_superbasics.count;
  const int64_t G = F - 1;
  if (lp->basis_header->nrepairs - x->phase_repairs > std::max(0.2 * static_cast<double>(G), 100.0)) {
    msg_printf(x->env, results(x->env), "Dual singularity.\n");
    return CROSS_END_PHASE;
  }
  // The pass starts over at the list's last entry: G attempts remain.
  clk_charge(x->wc, 6 * static_cast<uint64_t>(F > 0 ? F : 0));
  *restart = 1;
  *r = G - 1;
  *mark = G;
  *failed = 0;
  return 0;
}

void dual_measures(CrossData *x, double *a, double *b) {
  if (x->version == CROSS_AFTER_PRIMAL) {
    *a = opt_cross_dual_measure(x, 1);
    *b = opt_cross_dual_measure(x, 2);
    return;
  }
  *a = opt_dual_objective(x->lp, 1, 1, x->wc);
  *b = opt_dual_objective(x->lp, 1, 2, x->wc);
}

// After the primal simplex the dual list is sorted by the age of its positions.
int dual_prepare(CrossData *x) { return opt_cross_sort_superbasics(x, 0); }

// Start value distance of column j to the bound of its status.
double start_distance(const CrossData *x, int j) {
  const vrnlp *lp = x->lp;
  double v = opt_cross_start_value(lp, j);
  if (j >= lp->data->ncols_ext) return std::fabs(v);
  int s = lp->solinfo->cstat[j];
  if (s == 0) return std::fabs(v - x->lower[j]);
  if (s == 2) return std::fabs(x->upper[j] - v);
  return std::fabs(v);
}

// Every nonbasic column below S: status 3 where the rule says so, else its
// target; the primal list rebuilt from the status-3 columns with their start
// values; the basic values by FTRAN; 0 or a status; *L the infeasibility and
// *feasible whether the basic solution is within 1e-6 of its bounds.
template <class Rule> int primal_trial(CrossData *x, Rule rule, double *L, bool *feasible) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const int R = d->ncols_ext, S = d->nlogical_end;
  SuperbasicList *sb = &si->primal_superbasics;
  spx_superbasic_clear(sb, x->wc);
  for (int j = 0; j < S; ++j) {
    if (si->cstat[j] == 1) continue;
    si->cstat[j] = rule(j) ? 3 : x->target[j];
    if (si->cstat[j] != 3) continue;
    double v = opt_cross_start_value(lp, j);
    if (std::fabs(v) > 1e17) {
      if (j < R)
        si->cstat[j] = x->lower[j] > -kInf ? 0 : (x->upper[j] < kInf ? 2 : 3);
      else
        si->cstat[j] = 0;
      if (si->cstat[j] == 3) v = 0;
      else continue;
    }
    int st = spx_superbasic_set(x->env, sb, j, v);
    if (st) return st;
  }
  clk_charge(x->wc, 2 * static_cast<uint64_t>(S) + 1);
  opt_cross_basic_rhs(x, bh->xb);
  lu_ftran_dense_of_variant(lp->factor, si->xbasic, bh->xb, x->wc);
  bool ok = true;
  for (int p = 0; p < d->nrows && ok; ++p) {
    int j = si->head[p];
    double v = si->xbasic[p];
    double l, u;
    opt_cross_bounds(x, j, &l, &u);
    ok = v >= l - 1e-6 && v <= u + 1e-6;
  }
  *feasible = ok;
  *L = opt_cross_primal_measure(x, 1);
  return 0;
}

// The primal superbasics for the primal half: a search over thresholds on the
// ratio of each nonbasic column's start distance to its bound and its reduced
// cost, then (with many entries) a bisection on the distances alone; then the
// phase-1 data and the reduced costs the pushes use.
int select_primal_superbasics(CrossData *x) {
  Environment *env = x->env;
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  const int R = d->ncols_ext, S = d->nlogical_end;
  if (!lp_has_factor(lp) || (si->itcnt != 0 && lu_update_count_of_variant(lp->factor) > 0)) {
    int st = spx_factor_basis(env, lp, &bh->markowitz, 0, nullptr, bh->singtol);
    if (st && st != ISTAT_BASIS_REPAIRED) return st;
  }
  double *key = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(S > 0 ? S : 1), sizeof(double)));
  double *dist = static_cast<double *>(mem_calloc(env->allocator, static_cast<size_t>(S > 0 ? S : 1), sizeof(double)));
  if (!key || !dist) {
    mem_free(env->allocator, reinterpret_cast<void **>(&key));
    mem_free(env->allocator, reinterpret_cast<void **>(&dist));
    return 1001;
  }
  for (int j = 0; j < S; ++j) {
    int s = si->cstat[j];
    if (s == 3)
      x->target[j] = (j >= R || x->lower[j] > -1e17) ? 0 : (x->upper[j] < 1e17 ? 2 : 3);
    else
      x->target[j] = s;
  }
  for (int j = 0; j < S; ++j) dist[j] = start_distance(x, j);
  for (int j = 0; j < S; ++j) {
    if (si->cstat[j] == 1 || (j < R && bh->colmark[j] == 2)) {
      key[j] = 0;
      continue;
    }
    key[j] = -std::min(std::max(dist[j], 1e-13), 1e20) / std::min(std::max(std::fabs(x->d[j]), 1e-13), 1e20);
  }
  clk_charge(x->wc, 2 * static_cast<uint64_t>(S) + 4 * static_cast<uint64_t>(R) + 3 * static_cast<uint64_t>(S - R) +
                        4 * static_cast<uint64_t>(S));
  const double eprhs = env->lp_params->eprhs;
  double K = -100, Kbest = -100, Lbest = kCrossNone, L = 0;
  bool feasible = false, last_best = false;
  int st = 0;
  auto by_key = [&](double threshold) {
    return [&, threshold](int j) { return key[j] <= threshold && dist[j] >= eprhs; };
  };
  for (;;) {
    st = primal_trial(x, by_key(K), &L, &feasible);
    if (st) break;
    last_best = L < Lbest;
    if (last_best) {
      Kbest = K;
      Lbest = L;
    }
    K /= 10;
    if (feasible || L <= 1e-5 || !(K < -1e-6)) break;
  }
  if (!st && !last_best) st = primal_trial(x, by_key(Kbest), &L, &feasible);
  SuperbasicList *sb = &si->primal_superbasics;
  if (!st && sb->count > 100) {
    double *k2 = key;  // reused: distance of the listed columns, 0 for others
    for (int j = 0; j < S; ++j) k2[j] = 0;
    double P = kCrossNone, Q = 0;
    for (int e = 0; e < sb->count; ++e) {
      int j = sb->columns[e];
      if (j >= S) continue;
      k2[j] = dist[j];
      P = std::min(P, dist[j]);
      Q = std::max(Q, dist[j]);
    }
    P -= 1e-10;
    int Acnt = sb->count, Bcnt = 0;
    bool rejected = false;
    double Lstar = Lbest;
    auto by_dist = [&](double W) { return [&, W](int j) { return k2[j] >= W && k2[j] > 0; }; };
    while (!(Q <= 2 * P) && Bcnt + 100 < Acnt) {
      double W = std::sqrt(Q * std::max(P, 1e-300));
      st = primal_trial(x, by_dist(W), &L, &feasible);
      if (st) break;
      bool accept;
      if (feasible) {
        Lstar = 0;
        accept = true;
      } else {
        accept = L <= 1.01 * Lstar;
      }
      if (accept) {
        P = W;
        Acnt = sb->count;
      } else {
        Q = W;
        Bcnt = sb->count;
      }
      rejected = !accept;
    }
    if (!st && rejected) st = primal_trial(x, by_dist(P), &L, &feasible);
  }
  mem_free(env->allocator, reinterpret_cast<void **>(&key));
  mem_free(env->allocator, reinterpret_cast<void **>(&dist));
  if (st) return st;
  for (int p = 0; p < d->nrows; ++p) opt_cross_set_basic_phase1(x, p);
  clk_charge(x->wc, static_cast<uint64_t>(d->nrows));
  opt_cross_primal_push_costs(x);
  return 0;
}

}  // namespace

int opt_cross_dual_pushes(CrossData *x, int *stop) {
  vrnlp *lp = x->lp;
  Environment *env = x->env;
  DualState *ds = lp->dual_state;
  if (!ds || !lp->row_copy || !lp->factor || !lp->basis_header || !lp->basis_header->xb) return 1009;
  const ProblemData *d = lp->data;
  const int m = d->nrows;
  const int rows = std::max(m, d->nlogical_end);
  x->sing_row = static_cast<int32_t *>(mem_alloc(env->allocator, sizeof(int32_t) * static_cast<size_t>(m > 0 ? m : 1)));
  x->sing_coef = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(m > 0 ? m : 1)));
  x->row_count =
      static_cast<int32_t *>(mem_alloc(env->allocator, sizeof(int32_t) * static_cast<size_t>(rows > 0 ? rows : 1)));
  auto release = [&]() {
    mem_free(env->allocator, reinterpret_cast<void **>(&x->sing_row));
    mem_free(env->allocator, reinterpret_cast<void **>(&x->sing_coef));
    mem_free(env->allocator, reinterpret_cast<void **>(&x->row_count));
  };
  if (!x->sing_row || !x->sing_coef || !x->row_count) {
    release();
    return 1001;
  }
  opt_cross_find_singleton_rows(x);
  x->phase_repairs = lp->basis_header->nrepairs;
  util_clear_work_vector(&lp->basis_header->work, x->wc);
  util_clear_work_vector(&ds->pivot_row, x->wc);
  lu_drop_update_vectors_of_variant(lp->factor);
  // The Harris tolerance and the tolerance of the flags the moves refresh.
  x->harris_dual = x->version == CROSS_AFTER_PRIMAL ? 1e-6 : ds->phase1_dual_tol;
  x->flag_tol = x->version == CROSS_AFTER_PRIMAL ? 0.0 : ds->phase1_dual_tol;
  CrossPushPolicy pol{};
  pol.dual = 1;
  pol.prepare = x->version == CROSS_AFTER_PRIMAL && env->lp_params->pricing_bias_level > 1 ? dual_prepare : nullptr;
  pol.attempt = dual_attempt;
  pol.after_repair = dual_after_repair;
  pol.repair_after_log = 1;
  pol.measures = dual_measures;
  pol.at_end = nullptr;
  pol.store_start = x->version == CROSS_AFTER_PRIMAL ? opt_cross_store_start_duals : nullptr;
  pol.refactor = opt_refactor_and_recompute;
  int st = opt_cross_run_pushes(x, &pol, stop);
  lu_drop_update_vectors_of_variant(lp->factor);
  release();
  return st;
}

void opt_cross_prepare_dual_moves(CrossData *x) {
  vrnlp *lp = x->lp;
  SolutionInfo *si = lp->solinfo;
  DualState *ds = lp->dual_state;
  WorkCounter *wc = x->wc;
  spx_refresh_dual_keys(lp, wc);
  opt_load_basic_costs_bounds(lp, x->lower, x->upper, wc);
  opt_recompute_reduced_costs(lp, si->dj, si->pi, wc);
  opt_reset_phase1_columns(lp, x->flag_tol, 3, wc);
  if (x->version == CROSS_AFTER_DUAL) spx_compute_basic_rhs(lp, x->bprime, wc);
  ds->phase = 1;
}

int opt_cross_primal_push_costs(CrossData *x) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const BasisHeader *bh = lp->basis_header;
  DualState *ds = lp->dual_state;
  const int R = d->ncols_ext, S = d->nlogical_end;
  int shifts = 0;
  for (int j = 0; j < S; ++j) {
    if (j < R && bh->colmark[j] == 2) {
      x->d[j] = 0;
      continue;
    }
    if (si->cstat[j] == 1) continue;
    const double z = x->d[j];
    const int g = x->target[j];
    bool keep = g == 0 ? z >= -1e-10 : g == 2 ? z <= 1e-10 : std::fabs(z) <= 1e-10;
    if (keep) continue;
    x->d[j] = 0;
    // The working cost absorbs the replaced reduced cost, so that the column's
    // reduced cost under the working costs is the 0 the pushes use; a zero
    // amount would change nothing and is not a shift.
    const double amount = -d->objsen * z;
    if (amount != 0 && ds && ds->working_costs) {
      spx_shift_cost(&ds->perturbation, lp, j, amount);
      ++shifts;
    }
  }
  for (int p = 0; p < d->nrows; ++p) {
    int j = si->head[p];
    if (j < S) x->d[j] = 0;
  }
  const SuperbasicList &db = si->dual_superbasics;
  for (int e = 0; e < db.count; ++e) {
    int j = si->head[db.columns[e]];
    if (j < S) x->d[j] = db.values[e];
  }
  clk_charge(x->wc, 3 * static_cast<uint64_t>(S) + 2 * static_cast<uint64_t>(d->nrows));
  return shifts;
}

namespace {

// Rule of the dual superbasics the dual simplex is left with: a basic
// variable's reduced cost v counts where a finite bound allows its sign.
double listed_value(const CrossData *x, int j, double v) {
  const ProblemData *d = x->lp->data;
  if (j >= d->ncols_ext) return std::max(v, 0.0);
  if ((v < 0 && x->upper[j] >= kInf) || (v > 0 && x->lower[j] <= -kInf)) return 0;
  return v;
}

int list_dual_superbasics(CrossData *x) {
  vrnlp *lp = x->lp;
  SolutionInfo *si = lp->solinfo;
  SuperbasicList *db = &si->dual_superbasics;
  const ProblemData *d = lp->data;
  spx_superbasic_clear(db, x->wc);
  for (int p = 0; p < d->nrows; ++p) {
    int j = si->head[p];
    if (j >= d->nlogical_end) continue;
    double v = listed_value(x, j, x->d[j]);
    if (std::fabs(v) > 2e-10) {
      int st = spx_superbasic_set(x->env, db, p, std::max(-1e17, std::min(1e17, v)));
      if (st) {
        spx_superbasic_clear(db, x->wc);
        db->change_count = 0;
        return 1001;
      }
    }
  }
  clk_charge(x->wc, 3 * static_cast<uint64_t>(d->nrows));
  return 0;
}

}  // namespace

int opt_dual_crossover(Environment *env, vrnlp *lp, int *stop) {
  LpParams *P = env->lp_params;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  StartRecord *sr = lp->start;
  DualState *ds = lp->dual_state;
  WorkCounter *wc = env_counter(env);
  if (!si || !bh || !ds || !sr || !sr->x || !sr->rowact || !sr->dj || !sr->pi) return 0;
  const ProblemData *d = lp->data;
  const int kind0 = si->method;
  const bool show = P->simdisplay != 0;
  if (show) msg_printf(env, results(env), "\nDual crossover.\n");
  // The dual moves work to a tighter dual phase-1 tolerance.
  spx_tighten_tolerance(&ds->phase1_dual_tol_base);
  ds->phase1_dual_tol = ds->phase1_dual_tol_base;
  bh->markowitz = std::max(bh->markowitz, P->numericalemphasis ? 0.9 : 0.1);
  CrossData x;
  int st = opt_cross_alloc(env, lp, &x, CROSS_AFTER_DUAL);
  if (st) {
    msg_printf(env, warnings(env), "Not enough memory for standard crossover.\n");
    st = 0;
  } else {
    x.lower = d->lb;
    x.upper = d->ub;
    x.rhs = d->rhs;
    x.flag_tol = ds->phase1_dual_tol;
    opt_cross_start_reduced_costs(lp, x.d, wc);
    st = spx_build_row_copy(env, lp);
    const int R0 = bh->nrepairs;
    if (!st && (!lp_has_factor(lp) || (si->itcnt != 0 && lu_update_count_of_variant(lp->factor) > 0))) {
      st = spx_factor_basis(env, lp, &bh->markowitz, 0, nullptr, bh->singtol);
      if (st == ISTAT_BASIS_REPAIRED) st = 0;
    }
    // The basic variables whose start reduced cost a finite bound allows are
    // the dual superbasics (when the starting basis left none listed).
    if (!st && si->dual_superbasics.count == 0) st = list_dual_superbasics(&x);
    if (!st) {
      opt_cross_prepare_dual_moves(&x);
      st = opt_cross_dual_pushes(&x, stop);
    }
    if (!st && lp->solnstat == 0) {
      if (lu_update_count_of_variant(lp->factor) > 0) {
        st = opt_refactor_and_recompute(env, lp);
        if (st == ISTAT_BASIS_REPAIRED) st = 0;
      }
      if (!st) {
        opt_cross_store_start_duals(&x);
        opt_cross_start_reduced_costs(lp, x.d, wc);
        // The primal moves change the basis without the row copy.
        spx_free_row_copy(env, lp);
        st = select_primal_superbasics(&x);
      }
      if (!st) {
        lp->dual_state = nullptr;
        spx_superbasic_clear(&si->dual_superbasics, wc);
        si->dual_superbasics.change_count = 0;
        st = opt_cross_primal_pushes(&x, stop);
      }
      if (!st && lp->solnstat == 0) {
        if (lu_update_count_of_variant(lp->factor) > 0) st = spx_refactor_primal(env, lp);
        if (!st && bh->nrepairs > R0) opt_cross_start_reduced_costs(lp, x.d, wc);
        if (!st) st = list_dual_superbasics(&x);
        if (!st)
          for (int i = 0; i < d->nrows; ++i) si->pi[i] = sr->pi[i];
      }
    }
  }
  lp->dual_state = ds;
  spx_free_row_copy(env, lp);
  opt_cross_free(&x);
  spx_superbasic_clear(&si->primal_superbasics, wc);
  si->primal_superbasics.change_count = 0;
  msg_flush_channel(results(env));
  if (*stop == 1) lu_reset_factor_of_variant(env, lp);
  si->method = kind0;
  return st;
}
