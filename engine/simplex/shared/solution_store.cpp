// solution_store: the solution a simplex run leaves (see solution_store.h).
//
// The basis is stored as the problem's start: the column statuses as they
// are, a row basic (1) when its slack, artificial or range column is basic,
// at its upper bound (2) when its range column is, else 0; the values of
// columns and row activities when there are superbasic variables or values
// are to be kept; the primal steepest-edge norms of the pricing in force; the
// dual norms by basis position with the head they belong to.  The measures
// are the largest bound violation of a basic variable and the largest wrong
// sign of a reduced cost (|d_j| for a free or superbasic variable), each in
// the working (scaled) units and in the user's.
#include "simplex/shared/solution_store.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "files/files.h"
#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/shared/column_scans.h"
#include "simplex/primal/state.h"
#include "simplex/primal/pricing.h"

namespace {


template <class T> T *alloc_n(Environment *env, int64_t n) {
  return static_cast<T *>(mem_alloc(env->allocator, sizeof(T) * static_cast<size_t>(n > 0 ? n : 1)));
}
template <class T> void free_p(Environment *env, T **p) { mem_free(env->allocator, reinterpret_cast<void **>(p)); }

// The row of a range column (its single entry).
inline int range_row(const ProblemData *d, int k) { return d->matind[d->matbeg[k]]; }

bool simplex_method(int m) { return m == 1 || m == 2 || m == 8 || m == 9 || m == 10; }

}  // namespace

int spx_store_dual_norms(Environment *env, vrnlp *lp, const double *norms) {
  StartRecord *sr = lp->start;
  const ProblemData *d = lp->data;
  if (!sr->dnorm || !sr->dnorm_head) {
    free_p(env, &sr->dnorm);
    free_p(env, &sr->dnorm_head);
    sr->dnorm = alloc_n<double>(env, d->rowspace);
    sr->dnorm_head = alloc_n<int32_t>(env, d->rowspace);
    if (!sr->dnorm || !sr->dnorm_head) {
      free_p(env, &sr->dnorm);
      free_p(env, &sr->dnorm_head);
      sr->ndnorm = 0;
      return 1001;
    }
  }
  sr->ndnorm = d->nrows;
  const int32_t *head = lp->solinfo->head;
  for (int i = 0; i < d->nrows; ++i) {
    int j = head[i];
    sr->dnorm_head[i] = j < d->ncols ? j : ~(j < d->ncols_ext ? range_row(d, j) : d->slackrow[j - d->ncols_ext]);
    sr->dnorm[i] = norms ? norms[i] : 1.0;
  }
  return 0;
}

int spx_store_basis_start(Environment *env, vrnlp *lp, const double *dual_norms, int keep_values) {
  if (!lp->start) {
    int st = lp_alloc_start_record(env, lp);
    if (st) return st;
  }
  StartRecord *sr = lp->start;
  const ProblemData *d = lp->data;
  const SolutionInfo *si = lp->solinfo;
  WorkCounter *wc = env_counter(env);
  const int m = d->nrows, nu = d->ncols, n = d->ncols_ext;
  sr->npnorm = 0;
  sr->ndnorm = 0;
  if (!sr->cstat || !sr->rstat) {
    free_p(env, &sr->cstat);
    free_p(env, &sr->rstat);
    sr->cstat = alloc_n<int32_t>(env, d->colspace);
    sr->rstat = alloc_n<int32_t>(env, d->rowspace);
    if (!sr->cstat || !sr->rstat) {
      lp_free_start_record(env, lp);
      return 1001;
    }
  }
  for (int j = 0; j < nu; ++j) sr->cstat[j] = si->cstat[j];
  for (int i = 0; i < m; ++i) sr->rstat[i] = 0;
  for (int i = 0; i < m; ++i) {
    int j = si->head[i];
    if (j >= n)
      sr->rstat[d->slackrow[j - n]] = 1;
    else if (j >= nu)
      sr->rstat[range_row(d, j)] = 1;
  }
  for (int k = nu; k < n; ++k)
    if (si->cstat[k] == 2 && sr->rstat[range_row(d, k)] != 1) sr->rstat[range_row(d, k)] = 2;
  clk_charge(wc, 2 * static_cast<uint64_t>(nu) + 4 * static_cast<uint64_t>(m));
  if (si->primal_superbasics.count > 0 || keep_values) {
    bool ok = true;
    if (!sr->x || !sr->rowact) {
      free_p(env, &sr->x);
      free_p(env, &sr->rowact);
      sr->x = alloc_n<double>(env, d->colspace);
      sr->rowact = alloc_n<double>(env, d->rowspace);
      if (!sr->x || !sr->rowact) {
        free_p(env, &sr->x);
        free_p(env, &sr->rowact);
        ok = false;
      }
    }
    if (ok) {
      for (int j = 0; j < nu; ++j) sr->x[j] = si->cstat[j] == 0 ? d->lb[j] : si->cstat[j] == 2 ? d->ub[j] : 0.0;
      for (int i = 0; i < m; ++i) sr->rowact[i] = 0;
      for (int k = nu; k < n; ++k)
        if (si->cstat[k] == 0 || si->cstat[k] == 2) sr->rowact[range_row(d, k)] = si->cstat[k] == 0 ? d->lb[k] : d->ub[k];
      auto place = [&](int j, double v) {
        if (j < nu)
          sr->x[j] = v;
        else if (j < n)
          sr->rowact[range_row(d, j)] = v;
        else if (j < d->ncols_total)
          sr->rowact[d->slackrow[j - n]] = v;
      };
      for (int i = 0; i < m; ++i) place(si->head[i], si->xbasic[i]);
      for (int e = 0; e < si->primal_superbasics.count; ++e)
        place(si->primal_superbasics.columns[e], si->primal_superbasics.values[e]);
    }
  } else {
    free_p(env, &sr->x);
    free_p(env, &sr->rowact);
  }
  free_p(env, &sr->dj);
  free_p(env, &sr->pi);
  const PrimalState *ps = lp->primal_state;
  if (ps && ps->steepest_pricing) {
    if (!sr->cnorm || !sr->rnorm) {
      free_p(env, &sr->cnorm);
      free_p(env, &sr->rnorm);
      sr->cnorm = alloc_n<double>(env, d->colspace);
      sr->rnorm = alloc_n<double>(env, d->rowspace);
    }
    if (sr->cnorm && sr->rnorm) {
      const double *g = ps->steepest_pricing->norms;
      for (int j = 0; j < nu; ++j) sr->cnorm[j] = g[j];
      for (int i = 0; i < m; ++i) sr->rnorm[i] = 1.0;
      for (int k = nu; k < n; ++k) sr->rnorm[range_row(d, k)] = g[k];
      for (int j = n; j < d->nlogical_end; ++j) sr->rnorm[d->slackrow[j - n]] = g[j];
      sr->npnorm = nu;
    } else {
      free_p(env, &sr->cnorm);
      free_p(env, &sr->rnorm);
    }
  } else {
    free_p(env, &sr->cnorm);
    free_p(env, &sr->rnorm);
  }
  if (!dual_norms || spx_store_dual_norms(env, lp, dual_norms)) {
    free_p(env, &sr->dnorm);
    free_p(env, &sr->dnorm_head);
    sr->ndnorm = 0;
  }
  return 0;
}

int spx_store_solution(Environment *env, vrnlp *lp, const double *dual_norms) {
  const SolutionInfo *si = lp->solinfo;
  if (!si) return 0;
  if (simplex_method(si->method) && !lp_is_qp(lp))
    return spx_store_basis_start(env, lp, dual_norms, env->lp_params->presolve_retry_mode == 2);
  if (si->method == 4 && si->available && si->x && si->slack) {
    // A barrier solution: its values (and duals) become the start of the
    // next run, the crossover's interior point.  Both records keep the
    // stored conventions (duals of the minimisation form, a 'G' row's
    // logical negated), so the values copy as they are.
    lp_free_start_record(env, lp);
    int st = lp_alloc_start_record(env, lp);
    if (st) return st;
    StartRecord *sr = lp->start;
    const ProblemData *d = lp->data;
    const int m = d->nrows, nu = d->ncols, n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols;
    sr->x = alloc_n<double>(env, d->colspace);
    sr->rowact = alloc_n<double>(env, d->rowspace);
    const bool duals = si->pi && si->dj;
    if (duals) {
      sr->dj = alloc_n<double>(env, d->colspace);
      sr->pi = alloc_n<double>(env, d->rowspace);
    }
    if (!sr->x || !sr->rowact || (duals && (!sr->dj || !sr->pi))) {
      lp_free_start_record(env, lp);
      return VRNERR_NO_MEMORY;
    }
    for (int j = 0; j < nu; ++j) sr->x[j] = si->x[j];
    for (int i = 0; i < m; ++i) sr->rowact[i] = si->slack[i];
    for (int k = nu; k < n; ++k) sr->rowact[range_row(d, k)] = si->x[k];
    if (duals) {
      for (int j = 0; j < nu; ++j) sr->dj[j] = si->dj[j];
      for (int i = 0; i < m; ++i) sr->pi[i] = si->pi[i];
    }
    clk_charge(env_counter(env), 2 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m));
    // The barrier's crossover ratios go with its values: the two sides of the
    // user columns, and each row's, a range row taking its column's two sides.
    sr->barrier_flag = si->barrier_flag && si->extra ? 1u : 0u;
    if (sr->barrier_flag) {
      const double *lo = static_cast<const double *>(si->extra), *up = lo + d->colspace, *rows = up + d->colspace;
      sr->bar_lower = alloc_n<double>(env, d->colspace);
      sr->bar_upper = alloc_n<double>(env, d->colspace);
      sr->bar_rows = alloc_n<double>(env, d->rowspace);
      if (!sr->bar_lower || !sr->bar_upper || !sr->bar_rows) return VRNERR_NO_MEMORY;
      for (int j = 0; j < nu; ++j) {
        sr->bar_lower[j] = lo[j];
        sr->bar_upper[j] = up[j];
      }
      for (int i = 0; i < m; ++i) sr->bar_rows[i] = rows[i];
      for (int k = nu; k < n; ++k) sr->bar_rows[range_row(d, k)] = lo[k] + up[k];
      clk_charge(env_counter(env), 4 * static_cast<uint64_t>(nu) + 2 * static_cast<uint64_t>(m) +
                                       3 * static_cast<uint64_t>(n - nu));
    }
    return 0;
  }
  return 0;
}

void spx_measure_infeasibilities(Environment *env, vrnlp *lp) {
  SolutionInfo *si = lp->solinfo;
  if (lp_is_qp(lp) || !si || !simplex_method(si->method) || !si->available || lp->solnstat == 0) return;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols_ext, N = d->nlogical_end;
  const bool scaled = lp_is_scaled(lp);
  const double *cs = d->colscale_applied, *rs = d->rowscale_applied;
  double pu = 0, ps = 0, du = 0, dsc = 0;
  for (int i = 0; i < m; ++i) {
    int j = si->head[i];
    double x = si->xbasic[i], vu = 0, vs = 0;
    if (j >= N) {
      vu = std::fabs(x);
      vs = scaled ? std::fabs(x * rs[d->slackrow[j - n]]) : vu;
    } else if (j < n) {
      if (d->lb[j] > -kInf && d->lb[j] - x > vu) vu = d->lb[j] - x;
      if (d->ub[j] < kInf && x - d->ub[j] > vu) vu = x - d->ub[j];
      vs = scaled ? vu / cs[j] : vu;
    } else if (x < 0) {
      vu = -x;
      vs = scaled ? -x * rs[d->slackrow[j - n]] : vu;
    }
    // The working values are scaled; unscaled is measured in the user's units.
    if (scaled) std::swap(vu, vs);
    pu = std::max(pu, vu);
    ps = std::max(ps, vs);
  }
  // The structural columns with a negative reduced cost, then the slacks,
  // then the two-sided columns, each in increasing order.
  const int32_t *st = si->cstat;
  const double *dj = si->dj;
  auto take = [&](double v, double vsc) {
    du = std::max(du, v);
    dsc = std::max(dsc, vsc);
  };
  spx_scan_blocks(0, n, [&](int j) {
    const double e = dj[j];
    return static_cast<bool>(static_cast<int>(st[j] != 1) & static_cast<int>(e < 0));
  }, [&](int j) {
    const double v = -dj[j];
    take(scaled ? v * cs[j] : v, v);
    return false;
  });
  for (int j = n; j < N; ++j) {
    if (st[j] == 1) continue;
    int i = d->slackrow[j - n];
    double v = si->pi[i] * d->slackcoef[j - n];
    if (st[j] == 2) v = -v;
    double vsc = v;
    if (scaled) v = v / rs[i];
    take(v, vsc);
  }
  // Free and superbasic columns (status 3) are dual infeasible by |d|.
  spx_scan_blocks(0, N, [&](int j) { return st[j] == 3; }, [&](int j) {
    double e = j < n ? dj[j] : si->pi[d->slackrow[j - n]];
    double v = std::fabs(e < 1e37 ? e : 0.0), vsc = v;
    if (scaled) v = j < n ? v * cs[j] : v / rs[d->slackrow[j - n]];
    take(v, vsc);
    return false;
  });
  si->max_pinfeas = pu;
  si->max_pinfeas_scaled = ps;
  si->max_dinfeas = du;
  si->max_dinfeas_scaled = dsc;
  const LpParams *p = env->lp_params;
  if (lp->solnstat == 1 && (pu > p->eprhs || ps > p->eprhs || du > p->epopt || dsc > p->epopt)) {
    lp->solnstat = 5;
    si->pfeas = si->dfeas = 1;
  }
}

int spx_install_start_solution(Environment *env, vrnlp *lp) {
  StartRecord *sr = lp->start;
  if (!sr || !sr->x || !sr->rowact || !sr->pi || !sr->dj) return 0;
  lp_free_solution_info(env, lp);
  lu_reset_factor_of_variant(env, lp);
  int st = lp_init_solution_info(env, lp, 4);
  if (st) return st;
  SolutionInfo *si = lp->solinfo;
  const ProblemData *d = lp->data;
  for (int j = 0; j < d->ncols; ++j) {
    si->x[j] = sr->x[j];
    si->dj[j] = sr->dj[j];
  }
  for (int i = 0; i < d->nrows; ++i) {
    si->slack[i] = sr->rowact[i];
    si->pi[i] = sr->pi[i];
  }
  double z = d->objoffset;
  for (int j = 0; j < d->ncols; ++j) z += si->x[j] * d->obj[j];
  si->objval = z;
  si->available = 1;
  return 0;
}

int spx_write_basis_snapshot(Environment *env, vrnlp *lp, int mode) {
  char file[1024];
  spx_restart_file_name(lp, file, static_cast<int>(sizeof(file)));
  int st;
  if (mode == 'X') {
    st = io_write_recovery_file(env, lp, file);
    if (st == 0) msg_printf(env, env->channel_ptr[2], "Basis recovery file written to '%s'.\n", file);
  } else {
    st = io_write_named_basis_file(env, lp, file);
    if (st == 0)
      msg_printf(env, env->channel_ptr[2],
                 lp->solinfo && lp->solinfo->primal_superbasics.count > 0 ? "Superbasis written to file '%s'.\n"
                                                                          : "Basis written to file '%s'.\n",
                 file);
  }
  return st;
}
