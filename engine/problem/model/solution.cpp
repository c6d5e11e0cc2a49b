// solution: the current solution of a problem handed to the caller, converted
// from the optimizers' scaled, minimizing, extended-column form.
#include "problem/model/solution.h"

#include <cstring>

#include "problem/model/change_cache.h"
#include "runtime/runtime.h"
#include "problem/model/problem_record.h"
#include "problem/model/predicates.h"
#include "problem/model/services.h"

namespace {

// Sign of dual values and reduced costs: the objective sense, or 1 when the
// simplex stopped before reaching its own feasibility.
double dual_sign(const vrnlp *lp) {
  if (lp_simplex_solution_infeasible(lp)) return 1.0;
  return lp->data->objsen < 0 ? -1.0 : 1.0;
}

const double *row_factors(const vrnlp *lp) { return lp_is_scaled(lp) ? lp->data->rowscale_applied : nullptr; }
const double *col_factors(const vrnlp *lp) { return lp_is_scaled(lp) ? lp->data->colscale_applied : nullptr; }

// Row of range column k (ncols <= k < ncols_ext): the row of its single entry.
int range_row(const ProblemData *d, int k) { return d->matind[d->matbeg[k]]; }

// The MIP optimizer answers a MIP problem's readers through its service table
// (services.h); without it a problem holds no MIP solution.
bool has_incumbent(const vrnlp *lp) {
  return mip_data_services.has_incumbent && mip_data_services.has_incumbent(lp, 0, nullptr) != 0;
}

bool incumbent_has_values(const vrnlp *lp) {
  IncumbentHolder *h = nullptr;
  return mip_data_services.has_incumbent && mip_data_services.has_incumbent(lp, 0, &h) &&
         mip_data_services.incumbent_has_values(h);
}

int incumbent_values(Environment *env, vrnlp *lp, double *obj, double *x, double *slack, int rb, int re, int cb,
                     int ce) {
  if (!mip_data_services.incumbent_values) return VRNERR_NO_SOLN;
  return mip_data_services.incumbent_values(env, lp, obj, x, slack, rb, re, cb, ce);
}

int mip_flag(int (*entry)(const vrnlp *), const vrnlp *lp) { return entry ? entry(lp) : 0; }

// Column values of the simplex result over [cb, ce]: bounds for nonbasic
// columns, the basic values, then the superbasic values; still scaled.
void simplex_x(const vrnlp *lp, double *x, int cb, int ce) {
  const ProblemData *d = lp->data;
  const SolutionInfo *s = lp->solinfo;
  // Both bounds read for every column, so that the choice is a select
  // rather than a branch on the status.
  const int32_t *cstat = s->cstat;
  const double *lb = d->lb, *ub = d->ub;
  for (int j = cb; j <= ce; ++j) {
    const int st = cstat[j];
    const double l = lb[j], u = ub[j];
    x[j - cb] = st == 0 ? l : st == 2 ? u : 0.0;
  }
  for (int k = 0; k < d->nrows; ++k) {
    int h = s->head[k];
    if (h >= cb && h <= ce) x[h - cb] = s->xbasic[k];
  }
  if (lp_has_primal_superbasics(lp)) {
    const SuperbasicList &sb = s->primal_superbasics;
    for (int e = 0; e < sb.count; ++e) {
      int h = sb.columns[e];
      if (h >= cb && h <= ce) x[h - cb] = sb.values[e];
    }
  }
}

// Row slacks of a non-simplex result (the SolutionInfo holds x and slack).
int stored_slack(const vrnlp *lp, double *slack, int rb, int re) {
  const ProblemData *d = lp->data;
  const SolutionInfo *s = lp->solinfo;
  for (int i = rb; i <= re; ++i) slack[i - rb] = d->sense[i] == 'G' ? -s->slack[i] : s->slack[i];
  if (d->ncols_ext > d->ncols) {
    if (!s->x) return VRNERR_NULL_POINTER;
    for (int k = d->ncols; k < d->ncols_ext; ++k) {
      int i = range_row(d, k);
      if (i >= rb && i <= re) slack[i - rb] = s->x[k];
    }
  }
  if (const double *r = row_factors(lp))
    for (int i = rb; i <= re; ++i) slack[i - rb] *= r[i];
  return 0;
}

// Row slacks of a simplex result, from the range columns, the basic slack and
// range columns and the superbasic ones.
void simplex_slack(const vrnlp *lp, double *slack, int rb, int re) {
  const ProblemData *d = lp->data;
  const SolutionInfo *s = lp->solinfo;
  const double *c = col_factors(lp);
  for (int i = rb; i <= re; ++i) slack[i - rb] = 0.0;
  for (int k = d->ncols; k < d->ncols_ext; ++k) {
    int i = range_row(d, k);
    if (i < rb || i > re) continue;
    int st = s->cstat[k];
    double v = st == 0 ? d->lb[k] : st == 2 ? d->ub[k] : 0.0;
    if (st == 0 || st == 2) slack[i - rb] = c ? v / c[k] : v;
  }
  // Places the value of logical column h (range, slack or artificial) into
  // its row.  An artificial column (coefficient a in a row without a logical
  // of its own, put into the basis by a factor repair) adds a v to b - a'x,
  // so that the slack agrees with the column values also when it stays basic
  // at a value inside the feasibility tolerance; an 'R' row counts its slack
  // the other way (a'x - b) and is not scaled below.
  const double *r = row_factors(lp);
  auto place = [&](int h, double v, bool unscale_range) {
    if (h < d->ncols) return;
    if (h < d->ncols_ext) {
      int i = range_row(d, h);
      if (i >= rb && i <= re) slack[i - rb] = (unscale_range && c) ? v / c[h] : v;
    } else if (h < d->nlogical_end) {
      int i = d->slackrow[h - d->ncols_ext];
      if (i >= rb && i <= re) slack[i - rb] = d->sense[i] == 'G' ? -v : v;
    } else if (h < d->ncols_total) {
      int i = d->slackrow[h - d->ncols_ext];
      if (i < rb || i > re) return;
      const double a = d->slackcoef[h - d->ncols_ext] * v;
      if (d->sense[i] == 'R')
        slack[i - rb] -= r ? a * r[i] : a;
      else
        slack[i - rb] += a;
    }
  };
  for (int k = 0; k < d->nrows; ++k) place(s->head[k], s->xbasic[k], true);
  if (lp_has_primal_superbasics(lp)) {
    const SuperbasicList &sb = s->primal_superbasics;
    for (int e = 0; e < sb.count; ++e) place(sb.columns[e], sb.values[e], false);
  }
  if (r)
    for (int i = rb; i <= re; ++i)
      if (d->sense[i] != 'R') slack[i - rb] *= r[i];
}

// The checks that lp_get_x, lp_get_pi and lp_get_dj share: environment, the
// effective problem, the array, the preparation and the index range.
int frame(Environment *env, vrnlp **lp, const void *out, const char *name, int begin, int end, bool rows) {
  int st = env_check(env, *lp);
  if (st) return st;
  vrnlp *r = *lp;
  if (!lp_resolve_fixed_b(*lp, &r) || !r) return VRNERR_NO_PROBLEM;
  *lp = r;
  if (!out) return VRNERR_NULL_POINTER;
  st = lp_prepare_query(env, r);
  if (st) return st;
  int limit = rows ? r->data->nrows : r->data->ncols;
  if (!util_check_begin_end(env, name, begin, end, 0, limit)) return VRNERR_INDEX_RANGE;
  return 0;
}

}  // namespace

// On request of internal parameter 1017 (3: always, 2: unless the status is 12)
// the stored duals are recomputed from the basic costs by a backward solve with
// the current factor, when that factor has seen basis updates since it was
// computed (the updated duals may have drifted).
static void recompute_duals(Environment *env, vrnlp *lp) {
  SolutionInfo *s = lp->solinfo;
  int mode = env && env->lp_params ? env->lp_params->pi_dense_recompute : 0;
  if (!(mode == 3 || (mode == 2 && lp->solnstat != 12))) return;
  if (!lp_has_factor(lp) || !s->head || !s->work_a) return;
  if (lp_factor_services.update_count(lp->factor) <= 0) return;
  lp_factor_services.btran_dense(lp->factor, s->pi, s->work_a, env_counter(env));
}

int lp_read_lp_solution(Environment *env, vrnlp *lp, int *stat, double *obj, double *x, double *pi, double *slack,
                        double *dj, int rb, int re, int cb, int ce) {
  if (stat) *stat = lp->solnstat;
  if (lp_is_mip(lp)) return incumbent_values(env, lp, obj, x, slack, rb, re, cb, ce);
  const SolutionInfo *s = lp->solinfo;
  if (!s) return VRNERR_NULL_POINTER;
  const ProblemData *d = lp->data;
  const double *r = row_factors(lp);
  const double *c = col_factors(lp);
  bool simplex_arrays = s->cstat && s->head && s->xbasic;
  if (obj) *obj = s->objval;
  if (x && ce >= cb) {
    if (s->x) {
      std::memcpy(x, s->x + cb, sizeof(double) * static_cast<size_t>(ce - cb + 1));
    } else {
      if (!simplex_arrays) return VRNERR_NULL_POINTER;
      simplex_x(lp, x, cb, ce);
    }
    if (c)
      for (int j = cb; j <= ce; ++j) x[j - cb] /= c[j];
  }
  if (pi && re >= rb) {
    if (!s->pi) return VRNERR_NULL_POINTER;
    recompute_duals(env, lp);
    double sigma = dual_sign(lp);
    for (int i = rb; i <= re; ++i) pi[i - rb] = r ? sigma * s->pi[i] / r[i] : sigma * s->pi[i];
  }
  if (slack && re >= rb) {
    if (s->slack) {
      int st = stored_slack(lp, slack, rb, re);
      if (st) return st;
    } else {
      if (!simplex_arrays) return VRNERR_NULL_POINTER;
      simplex_slack(lp, slack, rb, re);
    }
  }
  if (dj && ce >= cb) {
    if (!s->dj) return VRNERR_NULL_POINTER;
    double sigma = dual_sign(lp);
    for (int j = cb; j <= ce; ++j) {
      double v = sigma * s->dj[j];
      if (c) v *= c[j];
      if (s->cstat && s->cstat[j] == 2) v = -v;
      dj[j - cb] = v;
    }
  }
  (void)d;
  return 0;
}

int lp_get_solution(Environment *env, vrnlp *lp, int *stat, double *obj, double *x, double *pi, double *slack,
                    double *dj) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  const ProblemData *d = lp->data;
  if (lp_is_mip(lp)) {
    if (pi || dj) return VRNERR_NOT_FOR_MIP;
    if (!has_incumbent(lp)) return VRNERR_NO_SOLN;
    if ((x || slack) && !incumbent_has_values(lp)) return VRNERR_NO_INT_X;
    if (stat) *stat = lp->solnstat;
    return incumbent_values(env, lp, obj, x, slack, 0, d->nrows - 1, 0, d->ncols - 1);
  }
  if (!lp_has_solution(lp)) return VRNERR_NO_SOLN;
  if ((pi || dj) && !lp_has_dual_solution(lp)) return VRNERR_NO_DUAL_SOLN;
  return lp_read_lp_solution(env, lp, stat, obj, x, pi, slack, dj, 0, d->nrows - 1, 0, d->ncols - 1);
}

int lp_get_solninfo(Environment *env, vrnlp *lp, int *method, int *soltype, int *pfeas, int *dfeas) {
  int m = -1, t = 0, p = 0, q = 0;
  int st = lp_prepare_query(env, lp);
  if (!st) {
    if (lp_is_mip(lp)) {
      if (has_incumbent(lp)) {
        t = 3;
        if (mip_flag(mip_data_services.solution_primal_feasible, lp)) {
          p = 1;
          q = mip_flag(mip_data_services.solution_dual_feasible, lp);
        }
      }
      m = mip_flag(mip_data_services.status_is_relaxed, lp)  ? 11
          : mip_flag(mip_data_services.has_mip_solution, lp) ? 12
                                                              : -1;
    } else if (lp_has_solution(lp)) {
      const SolutionInfo *s = lp->solinfo;
      p = s->pfeas;
      q = s->dfeas;
      m = s->method;
      t = 3;
      if (lp_has_dual_solution(lp)) t = lp_has_basis(lp) ? 1 : 2;
    }
  }
  if (method) *method = m;
  if (soltype) *soltype = t;
  if (pfeas) *pfeas = p;
  if (dfeas) *dfeas = q;
  return st;
}

int lp_get_objval(Environment *env, vrnlp *lp, double *obj) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!obj) return VRNERR_NULL_POINTER;
  if (lp_is_mip(lp)) {
    if (!has_incumbent(lp)) return VRNERR_NO_SOLN;
    return incumbent_values(env, lp, obj, nullptr, nullptr, 0, -1, 0, -1);
  }
  if (!lp_has_solution(lp)) return VRNERR_NO_SOLN;
  *obj = lp->solinfo->objval;
  return 0;
}

int lp_get_x(Environment *env, vrnlp *lp, double *x, int begin, int end) {
  int st = frame(env, &lp, x, "VRNgetx", begin, end, false);
  if (st) return st;
  if (lp_is_mip(lp)) {
    if (!has_incumbent(lp)) return VRNERR_NO_SOLN;
    if (!incumbent_has_values(lp)) return VRNERR_NO_INT_X;
    return incumbent_values(env, lp, nullptr, x, nullptr, 0, -1, begin, end);
  }
  if (!lp_has_solution(lp)) return VRNERR_NO_SOLN;
  return lp_read_lp_solution(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, begin, end);
}

int lp_get_pi(Environment *env, vrnlp *lp, double *pi, int begin, int end) {
  int st = frame(env, &lp, pi, "VRNgetpi", begin, end, true);
  if (st) return st;
  if (lp_is_mip(lp)) return VRNERR_NOT_FOR_MIP;
  if (!lp_has_solution(lp)) return VRNERR_NO_SOLN;
  if (!lp_has_dual_solution(lp)) return VRNERR_NO_DUAL_SOLN;
  return lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, pi, nullptr, nullptr, begin, end, 0, -1);
}

int lp_get_dj(Environment *env, vrnlp *lp, double *dj, int begin, int end) {
  int st = frame(env, &lp, dj, "VRNgetdj", begin, end, false);
  if (st) return st;
  if (lp_is_mip(lp)) return VRNERR_NOT_FOR_MIP;
  if (!lp_has_solution(lp)) return VRNERR_NO_SOLN;
  if (!lp_has_dual_solution(lp)) return VRNERR_NO_DUAL_SOLN;
  return lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, dj, 0, -1, begin, end);
}

int lp_get_slack(Environment *env, vrnlp *lp, double *slack, int begin, int end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) {
    if (!has_incumbent(lp)) return VRNERR_NO_SOLN;
    if (!incumbent_has_values(lp)) return VRNERR_NO_INT_X;
    return incumbent_values(env, lp, nullptr, nullptr, slack, begin, end, 0, -1);
  }
  if (!lp_has_solution(lp)) return VRNERR_NO_SOLN;
  return lp_read_lp_solution(env, lp, nullptr, nullptr, nullptr, nullptr, slack, nullptr, begin, end, 0, -1);
}

int lp_get_method(Environment *, vrnlp *lp, int *status) {
  int st = 0, m = 0;
  if (lp_is_mip(lp)) {
    if (mip_flag(mip_data_services.has_mip_solution, lp))
      m = (lp->solnstat >= 120 && lp->solnstat <= 127) ? 11 : 12;
    else
      st = VRNERR_NO_SOLN;
  } else if (lp && lp->solinfo) {
    m = lp->solinfo->method;
  } else {
    st = VRNERR_NO_SOLN;
  }
  if (status) *status = st;
  return m;
}

int lp_get_col_infeas(Environment *env, vrnlp *lp, const double *x, double *infeas, int begin, int end) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (end < begin) return 0;
  const ProblemData *d = lp->data;
  int n = end - begin + 1;
  double *v = static_cast<double *>(mem_alloc(env->allocator, sizeof(double) * static_cast<size_t>(n)));
  if (!v) return VRNERR_NO_MEMORY;
  if (x) {
    std::memcpy(v, x + begin, sizeof(double) * static_cast<size_t>(n));
  } else {
    st = lp_get_x(env, lp, v, begin, end);
    if (st) {
      mem_free(env->allocator, &v);
      return st;
    }
  }
  const double *c = col_factors(lp);
  for (int j = begin; j <= end; ++j) {
    double l = d->lb[j], u = d->ub[j];
    if (c) {
      if (l > -1e20) l /= c[j];
      if (u < 1e20) u /= c[j];
    }
    double xv = v[j - begin], r = 0.0;
    char t = d->ctype ? d->ctype[j] : 'C';
    if (t == 'S' || t == 'N')
      r = ((xv >= l && xv <= u) || xv <= 0) ? 0.0 : xv > u ? xv - u : xv - l;
    else
      r = xv < l ? xv - l : xv > u ? xv - u : 0.0;
    infeas[j - begin] = r;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(n) * (x ? 9 : 7));
  mem_free(env->allocator, &v);
  return 0;
}

int lp_get_ax(Environment *env, vrnlp *lp, double *ax, int begin, int end) {
  if (!lp_has_solution(lp) && !has_incumbent(lp)) return VRNERR_NO_SOLN;
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (lp_is_mip(lp) && !incumbent_has_values(lp)) return VRNERR_NO_INT_X;
  if (end < begin) return 0;
  st = lp_get_slack(env, lp, ax, begin, end);
  if (st) return st;
  const ProblemData *d = lp->data;
  const double *r = row_factors(lp);
  for (int i = begin; i <= end; ++i) {
    double b = r ? d->rhs[i] * r[i] : d->rhs[i];
    double s = ax[i - begin];
    ax[i - begin] = d->sense[i] == 'R' ? b + s : b - s;
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(end - begin + 1) * 4);
  return 0;
}

int lp_get_qconstr_dslack(Environment *env, vrnlp *lp, int q, int *nz, int *ind, double *val, int space,
                          int *surplus) {
  int prep = lp_prepare_query(env, lp);
  if (lp_is_mip(lp)) return VRNERR_NOT_FOR_MIP;
  if (!lp_has_solution(lp)) return VRNERR_NO_SOLN;
  const SolutionInfo *s = lp->solinfo;
  if (!s->cone_duals || !s->pi || !s->dj) return VRNERR_NO_DUAL_SOLN;
  if (q < 0 || q >= s->ncone_duals) return VRNERR_INDEX_RANGE;
  if (space > 0 && (!ind || !val)) return VRNERR_NULL_POINTER;
  const PackedVector &v = s->cone_duals[q];
  int e = v.count;
  int n = space <= 0 ? 0 : (space < e ? space : e);
  double sigma = dual_sign(lp);
  for (int k = 0; k < n; ++k) {
    ind[k] = v.indices[k];
    val[k] = sigma * v.values[k];
  }
  if (nz) *nz = n;
  if (surplus) *surplus = space < e ? space - e : 0;
  return space < e ? VRNERR_NEGATIVE_SURPLUS : prep;
}
