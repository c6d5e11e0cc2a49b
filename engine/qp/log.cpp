// log: the iteration log of the QP simplex, the checks of an optimal end
// against the feasibility tolerance and against the KKT rows, and the value
// of ½ x'Qx of a vector.
//
// The log reads the KKT problem: the iteration count and the objective value
// of its SolutionInfo, the phase of its QpSimplexState, the entering and the
// leaving column of the last pivot (BasisHeader) and the column statuses.
// The KKT problem carries no names, so columns print by their default names
// "x<k+1>".  Printing charges no deterministic work: the static default
// counter is made current while a line is written.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qp/driver.h"
#include "qp/state.h"
#include "runtime/runtime.h"

namespace {

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }

// Runs f with the default counter current, so that printing adds no work.
template <class F> void untimed(Environment *env, F f) {
  if (env->counters) clk_push_counter(env->counters, clk_get_default_counter());
  f();
  if (env->counters) clk_pop_counter(env->counters);
}

int phase_of(const vrnlp *kkt) {
  const auto *s = static_cast<const QpSimplexState *>(kkt->qp_simplex_state);
  return s ? s->phase : 0;
}

// Writes the name of KKT column j (blank for j < 0) right-aligned in a field
// of 23 characters at out, then a terminator: blanks when the name is
// shorter, none when it is longer (a longer name, at most 255 characters,
// runs into the next field, which cuts it).
void name_field(const vrnlp *kkt, int j, char *out) {
  char buf[UTIL_DEFAULT_NAME_BYTES];
  const ProblemData *d = kkt->data;
  const char *name = j >= 0 ? util_col_name_or_default(d->colname, d->ncols, j, buf) : "";
  size_t len = std::strlen(name);
  if (len > 255) len = 255;
  if (len < 23) {
    std::memset(out, ' ', 23 - len);
    out += 23 - len;
  }
  std::memcpy(out, name, len);
  out[len] = '\0';
}

}  // namespace

void qp_log_iteration(Environment *env, vrnlp *kkt) {
  const SolutionInfo *si = kkt->solinfo;
  if (!si) return;
  const long long t = static_cast<long long>(si->itcnt);
  const double z = si->objval;
  untimed(env, [&] {
    vrnchannel *ch = results(env);
    if (t == 1) msg_printf(env, ch, "\nIteration log . . .\n");
    if (phase_of(kkt) == 1)
      msg_printf(env, ch, "Iteration: %5lld    Phase I obj   = %20.6f\n", t, z);
    else
      msg_printf(env, ch, "Iteration: %5lld    Objective     = %20.6f\n", t, z);
    msg_flush_channel(ch);
  });
}

void qp_log_iteration_detail(Environment *env, vrnlp *kkt) {
  const SolutionInfo *si = kkt->solinfo;
  const BasisHeader *bh = kkt->basis_header;
  if (!si || !bh) return;
  const long long t = static_cast<long long>(si->itcnt);
  const double z = si->objval;
  const int j = bh->entering, h = bh->leaving;
  // The line is assembled at fixed offsets, each field written over the
  // terminator of the one before: 0 the iteration (a seventh digit pushes
  // the phase mark to offset 9, where the objective overwrites it), 9 the
  // objective, 29 the entering name, 52 the leaving name or the bound the
  // entering column went to, 75 the line end.
  char line[640];
  std::snprintf(line, 32, phase_of(kkt) == 1 ? "%6lld  I" : "%6lld   ", t);
  std::snprintf(line + 9, 40, std::fabs(z) >= 1e11 ? "%20.6e" : "%20.6f", z);
  if (j < 0) {
    std::strcpy(line + 29, "\n");
  } else if (si->cstat && si->cstat[j] == 1) {
    name_field(kkt, j, line + 29);
    name_field(kkt, h, line + 52);
    std::strcpy(line + 75, "\n");
  } else {
    name_field(kkt, j, line + 29);
    std::strcpy(line + 52, si->cstat && si->cstat[j] == 2 ? "    goes to upper bound\n" : "    goes to lower bound\n");
  }
  untimed(env, [&] {
    vrnchannel *ch = results(env);
    if (t == 1)
      msg_printf(env, ch, "%s",
                 "\nIteration           Objective     "
                 "       In Variable           Out Variable\n");
    msg_printf(env, ch, "%s", line);
  });
}

void qp_check_solution_quality(Environment *env, vrnlp *kkt) {
  if (!lp_has_qp_simplex_status(kkt)) return;
  const SolutionInfo *si = kkt->solinfo;
  const auto *layout = static_cast<const KktLayout *>(kkt->qp_aux);
  if (!si || !layout || !si->head || !si->xbasic) return;
  WorkCounter *counter = env ? env_counter(env) : clk_get_default_counter();
  const ProblemData *d = kkt->data;
  const int rows = d->nrows, pairs = layout->pairs, offset = layout->dual_offset;
  const double *lb = d->lb, *ub = d->ub;
  const double eprhs = env ? env->lp_params->eprhs : 1e-6;
  // The violation of the basic column at a position; 0 for row duals and
  // for reduced costs of fixed pairs.
  auto violation = [&](int p, bool primal) -> double {
    const int h = si->head[p];
    const double v = si->xbasic[p];
    if (primal) {
      if (h >= pairs) return 0.0;
      double w = 0.0;
      if (lb[h] > -1e20) w = std::fmax(w, lb[h] - v);
      if (ub[h] < 1e20) w = std::fmax(w, v - ub[h]);
      return w;
    }
    if (h < offset) return 0.0;
    const int k = h - offset;
    if (ub[k] < lb[k] + 1e-10) return 0.0;
    const int status = si->cstat ? si->cstat[k] : 1;
    if (status == 0) return -v;
    if (status == 2) return v;
    return std::fabs(v);
  };
  double worst = 0.0;
  const double *cs = lp_is_scaled(kkt) ? d->colscale_applied : nullptr;
  if (cs) {
    double p_max = 0.0, d_max = 0.0;
    for (int p = 0; p < rows; ++p) {
      const int h = si->head[p];
      p_max = std::fmax(p_max, violation(p, true) / cs[h]);
      d_max = std::fmax(d_max, violation(p, false) / cs[h]);
    }
    clk_charge(counter, 4u * static_cast<uint64_t>(rows));
    worst = std::fmax(p_max, d_max);
  }
  double p_max = 0.0, d_max = 0.0;
  for (int p = 0; p < rows; ++p) {
    p_max = std::fmax(p_max, violation(p, true));
    d_max = std::fmax(d_max, violation(p, false));
  }
  clk_charge(counter, 4u * static_cast<uint64_t>(rows));
  worst = std::fmax(worst, std::fmax(p_max, d_max));
  if (kkt->solnstat == VRN_STAT_OPTIMAL && worst > eprhs) kkt->solnstat = VRN_STAT_OPTIMAL_INFEAS;
}

void qp_check_kkt_residuals(Environment *env, vrnlp *kkt) {
  if (!env || !lp_has_qp_simplex_status(kkt) || kkt->solnstat != VRN_STAT_OPTIMAL) return;
  const SolutionInfo *si = kkt->solinfo;
  const auto *layout = static_cast<const KktLayout *>(kkt->qp_aux);
  if (!si || !layout || !si->head || !si->xbasic || !si->cstat) return;
  const ProblemData *d = kkt->data;
  const int rows = d->nrows, cols = d->ncols, m = layout->m;
  double *v = mem_alloc_n<double>(env, static_cast<int64_t>(cols) + 2 * static_cast<int64_t>(rows));
  if (!v) return;
  double *residual = v + cols, *size = residual + rows;
  // The value of every column: basic values, nonbasic columns at their
  // bounds (0 at an infinite one), listed superbasics at their values.
  for (int j = 0; j < cols; ++j) {
    const int st = si->cstat[j];
    double x = 0.0;
    if (st == 0 && d->lb[j] > -1e20) {
      x = d->lb[j];
    } else if (st == 2 && d->ub[j] < 1e20) {
      x = d->ub[j];
    } else if (st == 3) {
      const int q = spx_superbasic_find(&si->primal_superbasics, j);
      if (q >= 0) x = si->primal_superbasics.values[q];
    }
    v[j] = x;
  }
  for (int p = 0; p < rows; ++p) v[si->head[p]] = si->xbasic[p];
  for (int i = 0; i < rows; ++i) {
    residual[i] = d->rhs[i];
    size[i] = std::fabs(d->rhs[i]);
  }
  uint64_t entries = 0;
  for (int j = 0; j < cols; ++j) {
    if (v[j] == 0.0) continue;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t t = b; t < e; ++t) {
      const double term = d->matval[t] * v[j];
      residual[d->matind[t]] -= term;
      size[d->matind[t]] += std::fabs(term);
    }
    entries += static_cast<uint64_t>(e - b);
  }
  // In the units of the unscaled problem: a primal row within EPRHS times
  // 1 + |its right-hand side|, a stationarity row within EPOPT times 1 + the
  // size of its terms.
  const double *R = lp_is_scaled(kkt) ? d->rowscale_applied : nullptr;
  const double eprhs = env->lp_params->eprhs, epopt = env->lp_params->epopt;
  bool violated = false;
  for (int i = 0; i < rows && !violated; ++i) {
    // A scaled row is the unscaled one divided by its factor.
    const double f = R ? R[i] : 1.0;
    const double r = std::fabs(residual[i]) * f;
    if (i < m)
      violated = r > eprhs * (1.0 + std::fabs(d->rhs[i]) * f);
    else
      violated = r > epopt * (1.0 + size[i] * f);
  }
  clk_charge(env_counter(env), 4u * entries + 3u * static_cast<uint64_t>(cols) + 4u * static_cast<uint64_t>(rows));
  mem_free_env(env, &v);
  if (violated) kkt->solnstat = VRN_STAT_OPTIMAL_INFEAS;
}

int qp_check_stored_solution(Environment *env, vrnlp *lp) {
  if (!env || !lp_is_valid(lp) || !lp_is_qp(lp) || lp->solnstat != VRN_STAT_OPTIMAL || lp_is_scaled(lp)) return 0;
  if (!lp_has_solution(lp) || !lp_has_dual_solution(lp)) return 0;
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  if (n == 0) return 0;
  double *x = mem_alloc_n<double>(env, 3 * static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m));
  if (!x) return VRNERR_NO_MEMORY;
  double *dj = x + n, *w = dj + n, *pi = w + n, *act = pi + m;
  int st = lp_read_lp_solution(env, lp, nullptr, nullptr, x, m > 0 ? pi : nullptr, nullptr, dj, 0, m - 1, 0, n - 1);
  if (st) {
    mem_free_env(env, &x);
    return st;
  }
  const double eprhs = env->lp_params->eprhs, epopt = env->lp_params->epopt;
  bool violated = false;
  uint64_t work = 6u * static_cast<uint64_t>(n) + 4u * static_cast<uint64_t>(m);
  // Bounds and rows, relative to 1 + |the bound or right-hand side|.
  for (int j = 0; j < n && !violated; ++j) {
    if (d->lb[j] > -1e20 && d->lb[j] - x[j] > eprhs * (1.0 + std::fabs(d->lb[j]))) violated = true;
    if (d->ub[j] < 1e20 && x[j] - d->ub[j] > eprhs * (1.0 + std::fabs(d->ub[j]))) violated = true;
  }
  for (int i = 0; i < m; ++i) act[i] = 0.0;
  for (int j = 0; j < n; ++j) {
    w[j] = 0.0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    for (int64_t t = b; t < e; ++t) act[d->matind[t]] += d->matval[t] * x[j];
    work += 2u * static_cast<uint64_t>(e - b);
  }
  for (int i = 0; i < m && !violated; ++i) {
    const double b = d->rhs[i], tol = eprhs * (1.0 + std::fabs(b));
    switch (d->sense[i]) {
      case 'L': violated = act[i] - b > tol; break;
      case 'G': violated = b - act[i] > tol; break;
      case 'E': violated = std::fabs(act[i] - b) > tol; break;
      default: {
        const double r = d->rngval ? d->rngval[i] : 0.0;
        violated = std::fmin(b, b + r) - act[i] > tol || act[i] - std::fmax(b, b + r) > tol;
        break;
      }
    }
  }
  // Stationarity c + Qx − Aᵀπ − d = 0, relative to 1 + the size of its terms.
  if (!violated) {
    const QMatrix *q = qp_matrix_of(lp);
    if (q && q->separable) {
      for (int j = 0; j < n; ++j) w[j] = q->diag[j] * x[j];
    } else if (q) {
      for (int32_t t = 0; t < q->nquad; ++t) {
        const int j = q->list[t];
        if (j >= n) continue;
        for (int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) w[q->ind[p]] += q->val[p] * x[j];
        work += 2u * static_cast<uint64_t>(q->cnt[j]);
      }
    }
    for (int j = 0; j < n && !violated; ++j) {
      double r = d->obj[j] + w[j] - dj[j], size = std::fabs(d->obj[j]) + std::fabs(w[j]) + std::fabs(dj[j]);
      const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
      for (int64_t t = b; t < e; ++t) {
        const double term = d->matval[t] * pi[d->matind[t]];
        r -= term;
        size += std::fabs(term);
      }
      work += 3u * static_cast<uint64_t>(e - b);
      violated = std::fabs(r) > epopt * (1.0 + size);
    }
  }
  clk_charge(env_counter(env), work);
  mem_free_env(env, &x);
  if (violated) lp->solnstat = VRN_STAT_OPTIMAL_INFEAS;
  return 0;
}
