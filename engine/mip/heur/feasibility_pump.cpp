// feasibility_pump: the feasibility pump (see feasibility_pump.h).
//
// Rounds of the pump alternate between rounding the node LP point and
// re-solving the node LP with an objective that measures the distance to the
// rounding (blended with the true objective by a weight that decays by 0.9 a
// round); phase 1 works on the binaries, phase 2 on every integer column.  An
// integral pump point is fixed and re-solved with the true objective; without
// one, a sub-MIP minimises the distance to the best pump point.
#include "mip/heur/feasibility_pump.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/heur/common.h"
#include "mip/heur/node_submip.h"
#include "mip/heur/submip.h"
#include "lpopt/lpopt.h"
#include "mip/node/callback_invoke.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/subsolve/subsolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr int kSignatures = 10000;



}  // namespace

// One phase of the pump on node_lp from the start point `point` (replaced by
// the best LP point found).  In phase 2 a general integer strictly inside its
// bounds at the rounding is drawn to it by a distance column d >= |x_j - x~_j|
// (two rows on the node LP, added for the round's solve and deleted after it);
// at a bound the objective alone draws it there.
int heur_pump_rounds(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                     MipCallbackData *, int phase, Stopwatch *clock, double *point, HeurPumpResult *out) {
  MipSearchRecord *rec = node_ctx->search;
  WorkCounter *counter = env_counter(env);
  const ProblemData *d = problem->data;
  ProblemData *nd = node_lp->data;
  const int n = d->ncols;
  const double eps = rec->integrality_tolerance;
  const char *mtype = static_cast<const char *>(mip->column_types.current);
  if (!mtype) mtype = d->ctype;
  const double *glb = mip->lower_bounds, *gub = mip->upper_bounds;
  out->best = 1e75;
  out->restarts = 0;
  HeurParamScope objllim(env, VRN_PARAM_OBJLLIM, -1e75), objulim(env, VRN_PARAM_OBJULIM, 1e75);
  HeurArray<double> xt(env, n), sigma(env, n), saved_obj(env, n), coef(env, n), sig(env, kSignatures),
      sig_alpha(env, kSignatures);
  HeurArray<int> cand(env, n), list(env, n), all(env, n);
  if (!xt.ok() || !sigma.ok() || !saved_obj.ok() || !coef.ok() || !sig.ok() || !sig_alpha.ok() || !cand.ok() ||
      !list.ok() || !all.ok())
    return VRNERR_NO_MEMORY;
  // The stored objective and the column factors it carries (a solve may
  // scale the LP anew).
  HeurArray<double> saved_scale(env, n);
  if (!saved_scale.ok()) return VRNERR_NO_MEMORY;
  auto factor = [&](int j) { return lp_is_scaled(node_lp) && nd->colscale_applied ? nd->colscale_applied[j] : 1.0; };
  // Phase 2: the general integers that may need a distance column, and the
  // basis arrays that start each round's solve with those columns in place.
  const int m = nd->nrows;
  int G = 0;
  if (phase == 2)
    for (int j = 0; j < n; ++j) G += mtype[j] == 'I' && gub[j] - glb[j] > 1.5;
  if (static_cast<int64_t>(n) + G > 2147483647 || static_cast<int64_t>(m) + 2 * static_cast<int64_t>(G) > 2147483647)
    return VRNERR_OVERFLOW;
  const bool warm = G > 0 && lp_has_basis(node_lp);
  HeurArray<int> cstat(env, warm ? n + G : 0), rstat(env, warm ? m + 2 * G : 0), dcol(env, G > 0 ? G : 0),
      dind(env, G > 0 ? 4 * G : 0), dall(env, G > 0 ? G : 0);
  HeurArray<double> drhs(env, G > 0 ? 2 * G : 0), dval(env, G > 0 ? 4 * G : 0), dobj(env, G > 0 ? G : 0);
  HeurArray<int64_t> dbeg(env, G > 0 ? 2 * G : 0);
  HeurArray<char> dsense(env, G > 0 ? 2 * G : 0);
  if (G > 0 && (!dcol.ok() || !dind.ok() || !dall.ok() || !drhs.ok() || !dval.ok() || !dobj.ok() || !dbeg.ok() ||
                !dsense.ok() || (warm && (!cstat.ok() || !rstat.ok()))))
    return VRNERR_NO_MEMORY;
  std::memcpy(saved_obj.p, nd->obj, sizeof(double) * static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) saved_scale[j] = factor(j);
  int K = 0;
  double T = 0;
  for (int j = 0; j < n; ++j) {
    all[j] = j;
    T += d->obj[j] * d->obj[j];
    if (phase == 1 ? mtype[j] == 'B' : mtype[j] != 'C') cand[K++] = j;
  }
  uint64_t work = 5 * static_cast<uint64_t>(n);
  double alpha = out->alpha, scale = 1;
  if (T < 1e-10) alpha = 0;
  else scale = std::sqrt(K / T);
  double *x = rec->lp_x;
  std::memcpy(x, point, sizeof(double) * static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) xt[j] = 1e75;
  int improved_at = -1, signatures = 0;
  HeurLcg rng(&rec->heuristic_schedule.rng_state);
  int st = 0;
  int k = 0;
  const int limit = phase == 1 ? 10000 : 2000;
  const double sense = d->objsen < 0 ? -1.0 : 1.0;
  auto finish = [&]() {
    out->rounds = k;
    out->alpha = alpha;
  };
  for (;; ++k) {
    clk_charge(counter, work);
    work = 0;
    if (const int stop = env_check_termination(env)) {
      st = env_map_stop_status_to_mip(stop);
      break;
    }
    if (k >= limit) {
      finish();
      break;
    }
    alpha *= 0.9;
    bool huge = false;
    for (int q = 0; q < K && !huge; ++q) huge = std::fabs(x[cand[q]]) > 2.1e9;
    work += static_cast<uint64_t>(K);
    if (huge) {
      finish();
      break;
    }
    // Randomised rounding.
    int changed = 0;
    for (int q = 0; q < K; ++q) {
      const int j = cand[q];
      if (!(std::fabs(x[j] - xt[j]) > eps)) continue;
      const double u = rng.next();
      const double tau = u <= 0.5 ? 2 * u * (1 - u) : 1 - 2 * u * (1 - u);
      const double v = std::floor(x[j] + tau);
      if (v != xt[j]) ++changed;
      xt[j] = v;
    }
    work += 2 * static_cast<uint64_t>(K);
    int F = 0;
    if (changed == 0) {
      int L = 0;
      for (int q = 0; q < K; ++q) {
        const int j = cand[q];
        const double s = std::fabs(x[j] - xt[j]);
        if (s > eps) {
          list[L] = j;
          sigma[L++] = s;
        }
      }
      util_sort_double_int_desc(L, sigma.p, list.p, counter);
      if (L > 20) F = std::min(static_cast<int>(rng.next_bits() % 21) + 10, L);
      else if (L >= 1) F = static_cast<int>(rng.next_bits() % static_cast<uint32_t>(L)) + 1;
      for (int q = 0; q < F; ++q) {
        const int j = list[q];
        xt[j] += x[j] > xt[j] ? 1 : -1;
      }
      work += 2 * static_cast<uint64_t>(K) + 3 * static_cast<uint64_t>(F);
    }
    // The signature of the LP point and the cycle test.
    double S = 0;
    for (int q = 0; q < K; ++q) {
      const int j = cand[q];
      S += (std::floor(x[j] + 0.5) + 0.5) / (j + 1);
    }
    bool cycle = false;
    int e = 0;
    for (; e < signatures; ++e)
      if (std::fabs(S - sig[e]) < 1e-13) break;
    work += static_cast<uint64_t>(K) + 2 * static_cast<uint64_t>(e);
    if (e == signatures) {
      if (signatures < kSignatures) {
        sig[signatures] = S;
        sig_alpha[signatures++] = alpha;
      }
    } else if (std::fabs(sig_alpha[e] - alpha) < 0.005) {
      cycle = true;
    } else {
      sig_alpha[e] = alpha;
    }
    if (cycle && F == 0) {
      for (int q = 0; q < K; ++q) {
        const int j = cand[q];
        const double u = rng.next();
        if (!(std::fabs(x[j] - xt[j]) + 0.03 > u) || glb[j] == gub[j]) continue;
        if (xt[j] == glb[j]) xt[j] += 1;
        else if (xt[j] == gub[j]) xt[j] -= 1;
        else xt[j] += x[j] > xt[j] + 1e-10 ? 1 : -1;
      }
      ++out->restarts;
      work += 3 * static_cast<uint64_t>(K);
    }
    // Phase 2: a distance column and its two rows per general integer
    // strictly inside its bounds at the rounding, x_j - d <= x~_j and
    // -x_j - d <= -x~_j, with the basis that holds at the LP point.
    int D = 0;
    if (G > 0) {
      for (int j = 0; j < n && D < G; ++j) {
        if (mtype[j] != 'I' || !(glb[j] < xt[j] && xt[j] < gub[j])) continue;
        const int col = n + D, r = 2 * D;
        dcol[D] = j;
        dbeg[r] = 4 * static_cast<int64_t>(D);
        dbeg[r + 1] = dbeg[r] + 2;
        dind[4 * D] = j;
        dind[4 * D + 1] = col;
        dind[4 * D + 2] = j;
        dind[4 * D + 3] = col;
        dval[4 * D] = 1;
        dval[4 * D + 1] = -1;
        dval[4 * D + 2] = -1;
        dval[4 * D + 3] = -1;
        drhs[r] = xt[j];
        drhs[r + 1] = -xt[j];
        dsense[r] = dsense[r + 1] = 'L';
        ++D;
      }
      work += 8 * static_cast<uint64_t>(n);
    }
    bool with_basis = false;
    if (D > 0) {
      if (warm && lp_has_basis(node_lp)) with_basis = lp_get_basis(env, node_lp, cstat.p, rstat.p) == 0;
      if ((st = lp_add_rows(env, node_lp, D, 2 * D, 4 * static_cast<int64_t>(D), drhs.p, dsense.p, dbeg.p, dind.p,
                            dval.p, nullptr, nullptr)))
        break;
      nd = node_lp->data;
      if (with_basis) {
        // The distance rows follow the entry rows, which keep their
        // statuses.
        for (int q = 0; q < D; ++q) {
          const int j = dcol[q];
          int *rs = rstat.p + m + 2 * q;
          if (std::fabs(x[j] - xt[j]) < 1e-10) {
            cstat[n + q] = 0;
            rs[0] = 1;
            rs[1] = 0;
          } else {
            cstat[n + q] = 1;
            rs[0] = x[j] > xt[j] ? 0 : 1;
            rs[1] = x[j] > xt[j] ? 1 : 0;
          }
        }
        for (int j = 0; j < n; ++j) {
          if (x[j] < glb[j] + 1e-10) cstat[j] = 0;
          else if (x[j] > gub[j] - 1e-10) cstat[j] = 2;
        }
        // A status array the LP does not accept only costs the warm start.
        (void)lp_copy_basis(env, node_lp, cstat.p, rstat.p);
        work += 4 * static_cast<uint64_t>(n);
      }
    }
    // The distance objective blended with the true one.
    for (int j = 0; j < n; ++j) coef[j] = sense * d->obj[j] * scale * alpha;
    for (int q = 0; q < K; ++q) {
      const int j = cand[q];
      if (xt[j] == glb[j]) coef[j] += 1 - alpha;
      else if (xt[j] == gub[j]) coef[j] -= 1 - alpha;
    }
    if (nd->objsen < 0)
      for (int j = 0; j < n; ++j) coef[j] = -coef[j];
    work += 6 * static_cast<uint64_t>(n);
    if ((st = lp_chg_obj(env, node_lp, n, all.p, coef.p))) break;
    if (D > 0) {
      for (int q = 0; q < D; ++q) {
        dall[q] = n + q;
        dobj[q] = nd->objsen < 0 ? -(1 - alpha) : 1 - alpha;
      }
      work += 2 * static_cast<uint64_t>(D);
      if ((st = lp_chg_obj(env, node_lp, D, dall.p, dobj.p))) break;
    }
    if (k == 0) {
      HeurParamScope advind(env, VRN_PARAM_ADVIND, static_cast<int32_t>(0));
      HeurParamScope preind(env, VRN_PARAM_PREIND, static_cast<int32_t>(1));
      st = opt_dual_internal(env, node_lp, nullptr);
    } else {
      st = opt_primal_internal(env, node_lp, nullptr);
    }
    if (st) break;
    const int ls = node_lp->solnstat;
    if (ls == VRN_STAT_ABORT_IT_LIM || ls == VRN_STAT_ABORT_TIME_LIM || ls == VRN_STAT_ABORT_USER ||
        ls == VRN_STAT_ABORT_DETTIME_LIM)
      out->stop = 1;
    if (ls != VRN_STAT_OPTIMAL && ls != VRN_STAT_OPTIMAL_INFEAS) {
      finish();
      break;
    }
    if ((st = lp_get_x(env, node_lp, x, 0, n - 1))) break;
    if (D > 0) {
      if ((st = lp_del_rows(env, node_lp, m, lp_get_numrows(env, node_lp) - 1))) break;
      if ((st = lp_del_cols(env, node_lp, n, node_lp->data->ncols - 1))) break;
      nd = node_lp->data;
    }
    double delta = 0;
    for (int q = 0; q < K; ++q) {
      const double f = x[cand[q]] - std::floor(x[cand[q]] + eps);
      if (eps < f && f < 1 - eps) delta += std::min(f, 1 - f);
    }
    work += 4 * static_cast<uint64_t>(K);
    if (delta < 0.9 * out->best) improved_at = k;
    if (delta < out->best) {
      out->best = delta;
      std::memcpy(point, x, sizeof(double) * static_cast<size_t>(n));
      work += 2 * static_cast<uint64_t>(n);
    } else if (k - improved_at > (phase == 1 ? 70 : 600)) {
      finish();
      break;
    }
    if (!(mip->mode != 0) && rec->display >= 1 && clock && clk_ticks_interval_passed(env, clock, -1))
      msg_printf(env, env->channel_ptr[2],
                 "Feasibility pump: elapsed %.2f sec., %.2f ticks, phase %d, iter %d, best infeas %.2f\n",
                 clk_stopwatch_seconds(env, clock), clk_stopwatch_ticks(env, clock), phase, k, out->best);
    if (delta < 1e-10) {
      finish();
      break;
    }
  }
  // The distance rows and columns of a round that ended early go too.
  if (G > 0) {
    int s2 = 0;
    if (lp_get_numrows(env, node_lp) > m) s2 = lp_del_rows(env, node_lp, m, lp_get_numrows(env, node_lp) - 1);
    if (!s2 && node_lp->data->ncols > n) s2 = lp_del_cols(env, node_lp, n, node_lp->data->ncols - 1);
    if (!st) st = s2;
  }
  nd = node_lp->data;
  // The node LP's own objective back, exactly as stored under an unchanged
  // scaling, else rescaled.
  for (int j = 0; j < n; ++j) {
    const double f = factor(j);
    nd->obj[j] = f == saved_scale[j] ? saved_obj[j] : saved_obj[j] * saved_scale[j] / f;
  }
  lp_invalidate(env, node_lp, LPCHG_OBJ, counter);
  clk_charge(counter, work + 1);
  return st;
}

double heur_pump_target(double p) { return std::floor(p + 0.5); }

int heur_pump_distance_problem(Environment *env, Environment *child, vrnlp *problem, const MipObject *mip,
                               const double *P, vrnlp **out) {
  *out = nullptr;
  const ProblemData *d = problem->data;
  const int n = d->ncols;
  const int m = d->nrows;
  int D = 0;
  for (int j = 0; j < n; ++j)
    if (d->ctype[j] == 'I' && mip->lower_bounds[j] + 0.5 < P[j] && P[j] < mip->upper_bounds[j] - 0.5) ++D;
  const int64_t cols = static_cast<int64_t>(n) + D, rows = static_cast<int64_t>(m) + 2 * static_cast<int64_t>(D);
  int64_t nz = 4 * static_cast<int64_t>(D);
  for (int j = 0; j < n; ++j) nz += d->matcnt[j];
  if (cols > 2147483647 || rows > 2147483647 || nz < 0) return VRNERR_OVERFLOW;
  HeurArray<double> obj(env, cols), lb(env, cols), ub(env, cols), rhs(env, rows), val(env, nz), rng(env, rows);
  HeurArray<char> sense(env, rows), ctype(env, cols + 1);
  HeurArray<int64_t> beg(env, cols + 1);
  HeurArray<int> cnt(env, cols), ind(env, nz);
  if (!obj.ok() || !lb.ok() || !ub.ok() || !rhs.ok() || !val.ok() || !sense.ok() || !ctype.ok() || !beg.ok() ||
      !cnt.ok() || !ind.ok() || !rng.ok())
    return VRNERR_NO_MEMORY;
  // Columns: the problem's (each with its distance rows appended), then
  // the distance columns.
  int64_t at = 0;
  int next = 0;
  std::memcpy(rhs.p, d->rhs, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(sense.p, d->sense, static_cast<size_t>(m));
  // A ranged row keeps its range: without it the row would hold at its
  // right-hand side alone, and the copy could be infeasible where the
  // problem is not.  The distance rows have none.
  for (int64_t i = 0; i < rows; ++i) rng[i] = i < m && d->rngval && d->sense[i] == 'R' ? d->rngval[i] : 0.0;
  for (int j = 0; j < n; ++j) {
    beg[j] = at;
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
      ind[at] = d->matind[q];
      val[at++] = d->matval[q];
    }
    lb[j] = mip->lower_bounds[j];
    ub[j] = mip->upper_bounds[j];
    ctype[j] = d->ctype[j];
    double c = 0;
    if (d->ctype[j] != 'C') {
      if (P[j] <= lb[j] + 0.5) c = 1;
      else if (P[j] >= ub[j] - 0.5) c = -1;
    }
    obj[j] = c;
    if (d->ctype[j] == 'I' && lb[j] + 0.5 < P[j] && P[j] < ub[j] - 0.5) {
      // x_j - d <= g and -x_j - d <= -g, g the nearest integer to P_j.
      const double g = heur_pump_target(P[j]);
      const int r0 = m + 2 * next;
      rhs[r0] = g;
      rhs[r0 + 1] = -g;
      sense[r0] = sense[r0 + 1] = 'L';
      ind[at] = r0;
      val[at++] = 1;
      ind[at] = r0 + 1;
      val[at++] = -1;
      ++next;
    }
    cnt[j] = static_cast<int>(at - beg[j]);
  }
  for (int q = 0; q < D; ++q) {
    const int j = n + q;
    beg[j] = at;
    ind[at] = m + 2 * q;
    val[at++] = -1;
    ind[at] = m + 2 * q + 1;
    val[at++] = -1;
    cnt[j] = 2;
    lb[j] = 0;
    ub[j] = 1e20;
    obj[j] = 1;
    ctype[j] = 'C';
  }
  ctype[cols] = 0;
  clk_charge(env_counter(env), 11 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(D));
  int st = 0;
  vrnlp *q = lp_create_problem(child, &st, "");
  if (!q) return st ? st : VRNERR_NO_MEMORY;
  st = lp_copy_lp(child, q, static_cast<int>(cols), static_cast<int>(rows), 1, obj.p, rhs.p, sense.p, beg.p, cnt.p,
                  ind.p, val.p, lb.p, ub.p, rng.p, nullptr, nullptr);
  if (!st) st = mip_copy_ctypes(child, q, ctype.p);
  if (!st) st = heur_add_indicator_rows(child, problem, q);
  if (st) {
    lp_free_problem(child, &q);
    return st;
  }
  *out = q;
  return 0;
}

int heur_feasibility_pump(Environment *env, MipObject *mip, vrnlp *problem, vrnlp *node_lp, MipHolder *node_ctx,
                          MipCallbackData *lp_ctx, MipNode *node, int *found, double *objective, int thread_slot) {
  *found = 0;
  *objective = 1e75;
  MipSearchRecord *rec = node_ctx ? node_ctx->search : nullptr;
  if (!rec || !mip || !mip->incumbent || !mip->lower_bounds || !mip->upper_bounds) return 0;
  const ProblemData *d = problem->data;
  if (!d->ctype || node_lp->data->ncols < d->ncols) return 0;
  const int fp = env->mip_params->fpheur;
  if (fp == 0 && d->sos && d->sos->count > 0) return 0;
  const int n = d->ncols;
  const double eps = rec->integrality_tolerance;
  HeurArray<double> P(env, n);
  if (!P.ok()) return VRNERR_NO_MEMORY;
  double z = 1e75;
  int st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, rec->lp_x);
  if (st || !lp_is_optimal(node_lp)) return st;
  HeurNodeGuard guard(env, mip, problem, node_lp, node_ctx, lp_ctx);
  if ((st = guard.status())) return st;
  // The node LP knows no indicator logic: the indicators join it as capped
  // big-M rows over the node's bounds for the pump's rounds (and the fixing
  // step after them), so that an integral pump point respects them.  They go
  // again with the rows up to row_end when the node LP is put back.
  int row_end = 0;
  const auto *indicators = static_cast<const IndicatorSet *>(d->indicators);
  if (indicators && indicators->count > 0) {
    st = heur_add_indicator_rows(env, problem, node_lp);
    row_end = node_lp->data->nrows;
    if (!st) st = heur_solve_node_lp(env, mip, problem, node_lp, node_ctx, lp_ctx, &z, rec->lp_x);
    if (st || !lp_is_optimal(node_lp)) {
      st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos, indicators, node,
                                row_end, st);
      return guard.finish(st);
    }
  }
  Stopwatch clock;
  clk_init_stopwatch(&clock);
  clk_start_stopwatch(env, &clock);
  const char *mtype = static_cast<const char *>(mip->column_types.current);
  if (!mtype) mtype = d->ctype;
  int general = 0;
  for (int j = 0; j < n; ++j) general += mtype[j] == 'I';
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(n));
  std::memcpy(P.p, rec->lp_x, sizeof(double) * static_cast<size_t>(n));
  HeurPumpResult r{fp == 2 ? 1.0 : 0.0, 1e75, 0, 0, 0};
  do {
    if ((st = heur_pump_rounds(env, mip, problem, node_lp, node_ctx, lp_ctx, 1, &clock, P.p, &r))) break;
    if (general > 0) {
      if (r.stop) break;
      if ((st = heur_pump_rounds(env, mip, problem, node_lp, node_ctx, lp_ctx, 2, &clock, P.p, &r))) break;
    }
    if (r.stop) break;
    if (eps > r.best) {
      bool integral = true;
      for (int j = 0; j < n && integral; ++j)
        if (d->ctype[j] != 'C') integral = std::fabs(P[j] - std::floor(P[j] + eps)) <= eps;
      clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n));
      if (integral)
        st = heur_solve_with_fixings(env, mip, problem, node_lp, node_ctx, lp_ctx, P.p, 0, 1, nullptr, 0, nullptr,
                                     nullptr, nullptr, found, nullptr, objective, thread_slot);
      break;
    }
    // The final stage: a sub-MIP over the problem with one distance column
    // per general integer strictly inside its bounds, minimising the
    // distance to P, stopped at its first solution.
    Environment *child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
    if (!child) break;
    prm_set_int(child, VRN_PARAM_SCRIND, 0);
    prm_set_long(child, VRN_PARAM_INTSOLLIM, 1);
    prm_set_long(child, VRN_PARAM_NODELIM, rec->submip_node_limit);
    heur_set_submip_params(child);
    child->mip_params->solnpoolcapacity = -1;
    prm_set_int(child, VRN_PARAM_MIPKAPPASTATS, -1);
    // No pump inside the pump's own sub-MIP (its final stage would nest
    // without end).
    prm_set_int(child, VRN_PARAM_FPHEUR, -1);
    vrnlp *q = nullptr;
    st = heur_pump_distance_problem(env, child, problem, mip, P.p, &q);
    if (q) {
      HeurArray<double> x(env, q->data->ncols);
      HeurChildProblem sub{child, q};
      int stat = 0, have = 0;
      if (!x.ok()) st = VRNERR_NO_MEMORY;
      if (!st) st = heur_solve_child_problem(&sub, &stat, &have, x.p);
      if (!st && have && (stat == 101 || stat == 102 || stat == 104)) {
        std::memcpy(P.p, x.p, sizeof(double) * static_cast<size_t>(n));
        int got = 0;
        st = heur_solve_with_fixings(env, mip, problem, node_lp, node_ctx, lp_ctx, P.p, 0, 1, nullptr, 0, nullptr,
                                     nullptr, nullptr, &got, nullptr, objective, thread_slot);
        if (got) *found = 1;
      }
      lp_free_problem(child, &q);
    }
    mip_free_sub_env(env, &child);
  } while (false);
  st = heur_restore_node_lp(env, problem, mip, node_lp, node_ctx, lp_ctx, d->ctype, d->sos, indicators, node,
                            row_end, st);
  return guard.finish(st);
}
