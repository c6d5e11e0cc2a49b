// crossover_dual: the dual push phase of both crossovers, the choice of the
// primal superbasics and the crossover inside the dual simplex.
//
// A dual move takes the dual superbasic (position p, value H) at the list's
// end: k = head[p] is basic with reduced cost d_k = H because its basic cost
// is c_k - H.  Raising that basic cost by t moves the duals by t rho (rho the
// row p of the basis inverse) and every nonbasic reduced cost by -t alpha_j
// (alpha the pivot row rho' A), and leaves H - t to k.  When H reaches zero
// before a nonbasic reduced cost reaches the wrong side, the move is a push
// (k stays basic with its true cost); otherwise the blocking column q enters
// at p and k leaves the basis with reduced cost H - t (an exchange).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lpopt/crossover.h"
#include "lpopt/crossoverint.h"
#include "lpopt/doptutil.h"
#include "lpopt/dualopt.h"
#include "lu/lu.h"
#include "problem/load.h"
#include "problem/ouris.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/param.h"
#include "simplex/perturb.h"
#include "simplex/poptutil.h"
#include "simplex/simputil.h"
#include "simplex/superbas.h"

namespace {

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }
vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }

// Columns that take no part in the dual ratio test.
inline bool excluded(const CrossData *x, int j) {
  const vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  return lp->solinfo->cstat[j] == 1 || j >= d->nlogical_end || (j < d->ncols_ext && lp->basis_header->colmark[j] == 2);
}

// Value of a nonbasic column: its bound by its status, its list value when
// superbasic, else 0.
double nonbasic_value(const CrossData *x, int j) {
  const vrnlp *lp = x->lp;
  const SolutionInfo *si = lp->solinfo;
  int s = si->cstat[j];
  if (j < lp->data->ncols_ext) {
    if (s == 0) return x->lower[j] > -kCrossInf ? x->lower[j] : 0.0;
    if (s == 2) return x->upper[j] < kCrossInf ? x->upper[j] : 0.0;
  }
  if (s == 3) {
    int at = spx_superbasic_find(&si->primal_superbasics, j);
    if (at >= 0) return si->primal_superbasics.values[at];
  }
  return 0.0;
}

// out += v * column j.
void add_scaled_column(const ProblemData *d, int j, double v, double *out, int64_t *work) {
  if (j < d->ncols_ext) {
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) out[d->matind[q]] += v * d->matval[q];
    *work += 3 * static_cast<int64_t>(d->matcnt[j]);
  } else {
    int k = j - d->ncols_ext;
    out[d->slackrow[k]] += v * d->slackcoef[k];
  }
}

// The pivot row alpha_j = rho' a_j over the columns of the rows rho touches.
void form_pivot_row(CrossData *x) {
  const ProblemData *d = x->lp->data;
  for (int t = 0; t < x->nlisted; ++t) {
    int j = x->listed[t];
    x->arow[j] = 0;
    x->seen[j] = 0;
  }
  x->nlisted = 0;
  int64_t work = 0;
  auto add = [&](int j, double v) {
    if (!x->seen[j]) {
      x->seen[j] = 1;
      x->listed[x->nlisted++] = j;
    }
    x->arow[j] += v;
  };
  for (int e = 0; e < x->rho.count; ++e) {
    int i = x->rho.indices[e];
    double r = x->rho.values[e];
    if (r == 0) continue;
    for (int64_t q = x->rows.begin[i]; q < x->rows.begin[i + 1]; ++q) add(x->rows.column[q], r * x->rows.value[q]);
    work += 2 * (x->rows.begin[i + 1] - x->rows.begin[i]);
    int s = x->row_slack[i];
    if (s >= 0) add(s, r * d->slackcoef[s - d->ncols_ext]);
  }
  clk_charge(x->wc, static_cast<uint64_t>(work) + 4 * static_cast<uint64_t>(x->rho.count));
}

struct DualPlan {
  int push;        // 1: H reaches zero first
  int entering;    // entering column of an exchange
  double theta;    // step length
};

// Ratio test over the pivot row for a move that changes H by -sgn * theta;
// 0 with the plan or 9003.
int dual_trial(CrossData *x, double H, int sgn, DualPlan *plan) {
  const SolutionInfo *si = x->lp->solinfo;
  const double tol = x->harris_dual;
  double M = 0;
  int c = 0;
  for (int t = 0; t < x->nlisted; ++t) {
    int j = x->listed[t];
    if (excluded(x, j)) continue;
    double a = x->arow[j];
    if (std::fabs(a) <= 1e-13) {
      x->arow[j] = 0;
      continue;
    }
    M = std::max(M, std::fabs(a));
    double rate = -sgn * a;  // change of d_j per unit of theta
    double r = x->rc[j];
    int s = si->cstat[j];
    double ratio;
    if (s == 0) {
      if (!(rate < 0) || r < -tol) continue;
      ratio = std::max(r, 0.0) / std::fabs(a);
    } else if (s == 2) {
      if (!(rate > 0) || r > tol) continue;
      ratio = std::max(-r, 0.0) / std::fabs(a);
    } else {
      ratio = (r * rate >= 0) ? 0.0 : std::fabs(r) / std::fabs(a);
    }
    x->dcand[c] = j;
    x->dratio[c] = ratio;
    ++c;
  }
  double T = kCrossNone;
  for (int k = 0; k < c; ++k) {
    double a = std::fabs(x->arow[x->dcand[k]]);
    if (a >= (M + 1) * 1e-10) T = std::min(T, x->dratio[k] + tol / a);
  }
  clk_charge(x->wc, 4 * static_cast<uint64_t>(x->nlisted) + 3 * static_cast<uint64_t>(c));
  if (sgn * H >= 0 && std::fabs(H) <= T) {
    plan->push = 1;
    plan->entering = -1;
    plan->theta = std::fabs(H);
    return 0;
  }
  if (c == 0 || T >= kCrossNone) return 9003;
  int best = -1;
  double size = 0;
  for (int k = 0; k < c; ++k) {
    if (x->dratio[k] > T) continue;
    double a = std::fabs(x->arow[x->dcand[k]]);
    if (a > size) {
      size = a;
      best = k;
    }
  }
  clk_charge(x->wc, 2 * static_cast<uint64_t>(c));
  if (best < 0) return 9003;
  double M2 = size < 0.1 ? M : size;
  if (size < 1e-8 || size / M2 < 1e-8) return 9003;
  plan->push = 0;
  plan->entering = x->dcand[best];
  plan->theta = x->dratio[best];
  return 0;
}

// The status k takes when it leaves the basis.
void leaving_status(CrossData *x, int k, double H) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  SolutionInfo *si = lp->solinfo;
  const int R = d->ncols_ext, S = d->nlogical_end;
  if (k >= S) return;  // an artificial column keeps its status
  if (k >= R) {
    si->cstat[k] = 0;
    if (x->version == CROSS_AFTER_PRIMAL && x->target[k] == 3) {
      si->cstat[k] = 3;
      if (spx_superbasic_set(x->env, &si->primal_superbasics, k, opt_cross_start_value(lp, k))) si->cstat[k] = 0;
    }
    return;
  }
  double l = x->lower[k], u = x->upper[k];
  int g;
  if (x->version == CROSS_AFTER_PRIMAL)
    g = x->target[k];
  else
    g = H < 0 ? 2 : 0;
  if (g == 2 && u >= kCrossInf) g = l > -kCrossInf ? 0 : 3;
  if (g == 0 && l <= -kCrossInf) g = u < kCrossInf ? 2 : 3;
  if (g == 3) {
    double v = opt_cross_start_value(lp, k);
    if (spx_superbasic_set(x->env, &si->primal_superbasics, k, v) == 0) {
      si->cstat[k] = 3;
      return;
    }
    g = (l > -kCrossInf && (u >= kCrossInf || v - l < u - v)) ? 0 : (u < kCrossInf ? 2 : 0);
  }
  si->cstat[k] = g;
}

// The slope of the sum of dual infeasibilities along the move: sigma =
// rho' v with v = -sum of dir_j a_j over the nonbasic columns with a dual
// phase-1 direction (+1 for a reduced cost below -tol at the lower bound or
// of a free column, -1 at the upper bound or for a free column above tol).
double phase1_slope(const CrossData *x, double tol) {
  const SolutionInfo *si = x->lp->solinfo;
  double sigma = 0;
  for (int t = 0; t < x->nlisted; ++t) {
    int j = x->listed[t];
    if (excluded(x, j)) continue;
    double r = x->rc[j];
    int s = si->cstat[j];
    int dir = 0;
    if (s == 0)
      dir = r < -tol ? 1 : 0;
    else if (s == 2)
      dir = r > tol ? -1 : 0;
    else if (s == 3)
      dir = r < -tol ? 1 : (r > tol ? -1 : 0);
    if (dir) sigma -= dir * x->arow[j];
  }
  clk_charge(x->wc, 2 * static_cast<uint64_t>(x->nlisted));
  return sigma;
}

// The direction of a dual move on (p, H) with basic variable k; *retry set
// when the other direction may be tried after a failure.
int direction(CrossData *x, int p, int k, double H, bool *retry) {
  vrnlp *lp = x->lp;
  const ProblemData *d = lp->data;
  const double t = x->env->lp_params->eprhs;
  const int toward = H > 0 ? 1 : -1;
  if (x->version == CROSS_AFTER_PRIMAL) {
    double sigma = phase1_slope(x, 0.0);
    if (k < d->nlogical_end) {
      int g = x->target[k];
      if (g == 0 && H < 0) sigma -= 1;
      if (g == 2 && H > 0) sigma += 1;
      if (g == 3) sigma += H < 0 ? -1 : (H > 0 ? 1 : 0);
    }
    if (std::fabs(sigma) > t) {
      *retry = false;
      return sigma > 0 ? 1 : -1;
    }
    *retry = true;
    return toward;
  }
  // After the dual simplex: the slope and k's primal value against the bound
  // it would leave at.
  double sigma = phase1_slope(x, x->harris_dual);
  double w = 0;
  for (int e = 0; e < x->rho.count; ++e) w += x->rho.values[e] * x->bprime[x->rho.indices[e]];
  clk_charge(x->wc, 4 * static_cast<uint64_t>(x->rho.count));
  double lk, uk;
  opt_cross_bounds(x, k, &lk, &uk);
  w -= H < 0 ? uk : lk;
  (void)p;
  if (std::fabs(sigma) <= t && std::fabs(w) <= t) {
    *retry = true;
    return toward;
  }
  *retry = false;
  double D;
  double v = opt_cross_start_value(lp, k);
  if (k >= d->ncols_ext) {
    D = v;
  } else {
    double l = x->lower[k], u = x->upper[k];
    if (l <= -kCrossInf && u >= kCrossInf)
      D = kCrossNone;
    else
      D = std::min(l > -kCrossInf ? std::fabs(v - l) : kCrossNone, u < kCrossInf ? std::fabs(u - v) : kCrossNone);
  }
  if (std::fabs(sigma) < t) sigma = 0;
  int sgn = w / 10000 + sigma > 0 ? 1 : -1;
  int alt = w / 1e10 + sigma > 0 ? 1 : -1;
  if (alt == sgn) return sgn;
  if (D > 1e-5 && H > 0 && H < 1e-4) return 1;
  if (D > 1e-5 && H < 0 && H > -1e-4) return -1;
  DualPlan up{}, down{};
  int su = dual_trial(x, H, -1, &up);
  int sd = dual_trial(x, H, 1, &down);
  if (su) return 1;
  if (sd) return -1;
  return std::fabs(up.theta) < std::fabs(down.theta) ? -1 : 1;
}

int dual_attempt(CrossData *x, int *exchanged) {
  vrnlp *lp = x->lp;
  SolutionInfo *si = lp->solinfo;
  BasisHeader *bh = lp->basis_header;
  SuperbasicList *db = &si->dual_superbasics;
  const ProblemData *d = lp->data;
  const int last = db->count - 1;
  const int p = db->columns[last];
  const double H = db->values[last];
  const int k = si->head[p];
  if (bh->factor_count != x->factor_mark) opt_cross_recompute_duals(x);
  bh->pivot_row = p;
  bh->leaving = k;
  bh->entering = -1;
  // rho: the unit row of a singleton row of p, else row p of the inverse.
  const int si_row = x->sing_row ? x->sing_row[p] : -1;
  if (si_row >= 0 && std::fabs(x->sing_coef[si_row]) > 1e-13) {
    x->rho.count = 1;
    x->rho.indices[0] = si_row;
    x->rho.values[0] = 1.0 / x->sing_coef[si_row];
  } else {
    lu_btran_leaving_row_of_variant(lp->factor, &x->rho, p, x->wc);
  }
  form_pivot_row(x);
  // Direction: sgn +1 lowers H (raises the basic cost), -1 raises it.
  bool retry = false;
  int sgn = direction(x, p, k, H, &retry);
  DualPlan plan{};
  int st = dual_trial(x, H, sgn, &plan);
  if (st == 9003 && retry) {
    bh->entering = -1;
    sgn = -sgn;
    st = dual_trial(x, H, sgn, &plan);
  }
  if (st) {
    lu_drop_update_vectors_of_variant(lp->factor);
    return st;
  }
  if (plan.push) {
    for (int e = 0; e < x->rho.count; ++e) x->y[x->rho.indices[e]] += H * x->rho.values[e];
    for (int t = 0; t < x->nlisted; ++t) {
      int j = x->listed[t];
      if (!excluded(x, j)) x->rc[j] -= H * x->arow[j];
    }
    x->cb[p] += H;
    spx_superbasic_remove_at(db, last);
    clk_charge(x->wc, 2 * static_cast<uint64_t>(x->nlisted + x->rho.count));
    lu_drop_update_vectors_of_variant(lp->factor);
    *exchanged = 0;
    return 0;
  }
  const int q = plan.entering;
  // The step that brings q's reduced cost exactly to zero (the ratio test's
  // step is clamped at zero for a column slightly on the wrong side), so that
  // the duals moved by it are those of the new basis.
  double t = sgn * plan.theta;
  if (x->arow[q] != 0) t = x->rc[q] / x->arow[q];
  const int64_t factors_before = bh->factor_count;
  // The entering column's image: its entry at p is the update's pivot.
  PackedVector a;
  util_get_matrix_column(lp, q, &a);
  lu_ftran_entering_of_variant(lp->factor, &bh->work, &a, x->wc);
  const double ap = bh->work.values[p];
  if (!(std::fabs(ap) >= 1e-9) || std::fabs(ap - x->arow[q]) > 1e-6 * (1 + std::fabs(ap))) {
    lu_drop_update_vectors_of_variant(lp->factor);
    return 9003;
  }
  const int q_status = si->cstat[q];
  const double q_value = nonbasic_value(x, q);
  leaving_status(x, k, H - t);
  if (x->version == CROSS_AFTER_DUAL) {
    // The basic rhs follows the move: k leaves at its value, q's leaves it.
    double vk = nonbasic_value(x, k);
    int64_t work = 0;
    if (vk != 0) add_scaled_column(d, k, -vk, x->bprime, &work);
    if ((q_status == 0 || q_status == 2) && q_value != 0) add_scaled_column(d, q, q_value, x->bprime, &work);
    clk_charge(x->wc, static_cast<uint64_t>(work));
  }
  if (q_status == 3) spx_superbasic_remove_column(&si->primal_superbasics, q);
  si->cstat[q] = 1;
  si->head[p] = q;
  spx_superbasic_remove_at(db, last);
  st = opt_cross_update_factor(x, q, p, k, ap);
  if (st) return st;
  // The singleton rows of q's column are lost.
  if (x->sing_coef) {
    if (q < d->ncols_ext) {
      for (int64_t r = d->matbeg[q]; r < d->matbeg[q] + d->matcnt[q]; ++r) x->sing_coef[d->matind[r]] = 0;
    } else {
      x->sing_coef[d->slackrow[q - d->ncols_ext]] = 0;
    }
  }
  // Duals and reduced costs of the new basis.  While the factor carries the
  // update they follow the move: y + t rho, d - t alpha over the pivot row, k
  // left with H - t and q basic; after a refactorization they are computed
  // afresh (and the basic rhs with them).
  if (bh->factor_count == factors_before && x->factor_mark == factors_before &&
      lu_update_count_of_variant(lp->factor) > 0) {
    const int S = d->nlogical_end;
    for (int e = 0; e < x->rho.count; ++e) x->y[x->rho.indices[e]] += t * x->rho.values[e];
    for (int u = 0; u < x->nlisted; ++u) {
      int j = x->listed[u];
      if (j < S && si->cstat[j] != 1) x->rc[j] -= t * x->arow[j];
    }
    x->rc[q] = 0;
    if (k < S) x->rc[k] = H - t;
    x->cb[p] = q < S ? x->cost[q] : 0.0;
    clk_charge(x->wc, 2 * static_cast<uint64_t>(x->nlisted + x->rho.count));
  } else {
    opt_cross_recompute_duals(x);
  }
  if (x->version == CROSS_AFTER_DUAL && lu_update_count_of_variant(lp->factor) == 0) opt_cross_basic_rhs(x, x->bprime);
  *exchanged = 1;
  return 0;
}

int dual_after_repair(CrossData *x, int, int *restart, int *) {
  vrnlp *lp = x->lp;
  const SuperbasicList &db = lp->solinfo->dual_superbasics;
  double G = db.count - 1;
  if (lp->basis_header->nrepairs - x->phase_repairs > std::max(0.2 * G, 100.0)) {
    msg_printf(x->env, results(x->env), "Dual singularity.\n");
    return CROSS_END_PHASE;
  }
  opt_cross_find_singleton_rows(x);
  opt_cross_recompute_duals(x);
  if (x->version == CROSS_AFTER_DUAL) opt_cross_basic_rhs(x, x->bprime);
  *restart = 1;
  return 0;
}

void dual_measures(CrossData *x, double *a, double *b) {
  if (x->lp->basis_header->factor_count != x->factor_mark) opt_cross_recompute_duals(x);
  *a = opt_cross_dual_measure(x, 1);
  *b = opt_cross_dual_measure(x, 2);
}

int refactor_dual(Environment *env, vrnlp *lp) { return opt_refactor_and_recompute(env, lp); }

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
        si->cstat[j] = x->lower[j] > -kCrossInf ? 0 : (x->upper[j] < kCrossInf ? 2 : 3);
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
    int st = lu_factor_basis(env, lp, &bh->markowitz, 0, nullptr, bh->singtol);
    if (st && st != LU_STATUS_REPAIRED) return st;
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
  const int m = lp->data->nrows;
  x->nlisted = 0;
  x->sing_row = static_cast<int32_t *>(mem_alloc(env->allocator, sizeof(int32_t) * static_cast<size_t>(m > 0 ? m : 1)));
  x->sing_coef = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(m > 0 ? m : 1)));
  x->row_count = static_cast<int32_t *>(mem_alloc(env->allocator, sizeof(int32_t) * static_cast<size_t>(m > 0 ? m : 1)));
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
  opt_cross_recompute_duals(x);
  if (x->version == CROSS_AFTER_DUAL) opt_cross_basic_rhs(x, x->bprime);
  CrossPushPolicy pol{};
  pol.dual = 1;
  pol.prepare = x->version == CROSS_AFTER_PRIMAL && x->env->lp_params->hidden_1054 > 1 ? dual_prepare : nullptr;
  pol.attempt = dual_attempt;
  pol.after_repair = dual_after_repair;
  pol.measures = dual_measures;
  pol.at_end = nullptr;
  pol.store_start = x->version == CROSS_AFTER_PRIMAL ? opt_cross_store_start_duals : nullptr;
  pol.refactor = x->version == CROSS_AFTER_PRIMAL ? spx_refactor_primal : refactor_dual;
  int st = opt_cross_run_pushes(x, &pol, stop);
  lu_drop_update_vectors_of_variant(lp->factor);
  release();
  return st;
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
  if ((v < 0 && x->upper[j] >= kCrossInf) || (v > 0 && x->lower[j] <= -kCrossInf)) return 0;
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
  WorkCounter *wc = env_counter(env);
  if (!si || !bh || !sr || !sr->x || !sr->rowact || !sr->dj || !sr->pi) return 0;
  const ProblemData *d = lp->data;
  const int kind0 = si->method;
  DualState *ds0 = lp->dual_state;
  const bool show = P->simdisplay != 0;
  if (show) msg_printf(env, results(env), "\nDual crossover.\n");
  bh->markowitz = std::max(bh->markowitz, P->numericalemphasis ? 0.9 : 0.1);
  CrossData x;
  int st = opt_cross_alloc(env, lp, &x, CROSS_AFTER_DUAL);
  if (!st) st = opt_cross_alloc_dual(&x);
  if (st) {
    msg_printf(env, warnings(env), "Not enough memory for standard crossover.\n");
    st = 0;
  } else {
    x.lower = d->lb;
    x.upper = d->ub;
    x.rhs = d->rhs;
    double tol = P->epopt;
    spx_tighten_tolerance(&tol);
    x.harris_dual = tol;
    opt_cross_start_reduced_costs(lp, x.d, wc);
    const int R0 = bh->nrepairs;
    if (!lp_has_factor(lp) || (si->itcnt != 0 && lu_update_count_of_variant(lp->factor) > 0)) {
      st = lu_factor_basis(env, lp, &bh->markowitz, 0, nullptr, bh->singtol);
      if (st == LU_STATUS_REPAIRED) st = 0;
    }
    // The basic variables whose start reduced cost a finite bound allows are
    // the dual superbasics (when the starting basis left none listed).
    if (!st && si->dual_superbasics.count == 0) st = list_dual_superbasics(&x);
    if (!st) st = opt_cross_dual_pushes(&x, stop);
    if (!st && lp->solnstat == 0) {
      if (lu_update_count_of_variant(lp->factor) > 0) {
        st = opt_refactor_and_recompute(env, lp);
        if (st == LU_STATUS_REPAIRED) st = 0;
      }
      if (!st) {
        opt_cross_recompute_duals(&x);
        opt_cross_store_start_duals(&x);
        opt_cross_start_reduced_costs(lp, x.d, wc);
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
  lp->dual_state = ds0;
  opt_cross_free(&x);
  spx_superbasic_clear(&si->primal_superbasics, wc);
  si->primal_superbasics.change_count = 0;
  msg_flush_channel(results(env));
  if (*stop == 1) lu_reset_factor_of_variant(env, lp);
  si->method = kind0;
  return st;
}
