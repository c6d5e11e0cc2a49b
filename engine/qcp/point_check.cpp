// point_check: whether a point keeps a problem with quadratic constraints as
// the problem stands (its bounds, linear rows and quadratic constraints), the
// test an optimum of the cone barrier must pass once it is mapped back.
#include <algorithm>
#include <cmath>

#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"

namespace {

constexpr double kInfBound = 1e20;

// Whether activity a keeps the sides [lo, hi] within tol.
bool within(double a, double lo, double hi, double tol) {
  return !(lo > -kInfBound && a < lo - tol) && !(hi < kInfBound && a > hi + tol);
}

}  // namespace

double qc_activity_at(const Qconstr *c, const double *x, double *size) {
  double a = 0.0;
  *size = std::max(1.0, std::fabs(c->rhs));
  for (int32_t t = 0; t < c->linnz; ++t) {
    const double v = c->linval[t] * x[c->linind[t]];
    a += v;
    *size = std::max(*size, std::fabs(v));
  }
  for (int64_t t = 0; t < c->qnz; ++t) {
    const double v = c->qval[t] * x[c->qrow[t]] * x[c->qcol[t]];
    a += v;
    *size = std::max(*size, std::fabs(v));
  }
  return a;
}

int qc_point_meets_model(Environment *env, const vrnlp *lp, const double *x, bool *meets) {
  *meets = true;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  if (!x || n <= 0) return 0;
  const double eps = env->lp_params->eprhs;
  WorkCounter *counter = env_counter(env);
  uint64_t work = 2 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m);
  // Each bound is kept within the tolerance and 1e-9 of its own size (an
  // infinite bound on the other side lends it none).
  for (int j = 0; j < n && *meets; ++j) {
    if (!std::isfinite(x[j])) *meets = false;
    if (!within(x[j], d->lb[j], kInfBound, eps + 1e-9 * std::fabs(d->lb[j])) ||
        !within(x[j], -kInfBound, d->ub[j], eps + 1e-9 * std::fabs(d->ub[j])))
      *meets = false;
  }
  if (*meets && m > 0) {
    double *act = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(m));
    if (!act) return VRNERR_NO_MEMORY;
    double *size = act + m;
    for (int i = 0; i < m; ++i) {
      act[i] = 0.0;
      size[i] = std::max(1.0, std::fabs(d->rhs[i]));
    }
    for (int j = 0; j < n; ++j) {
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
        const double t = d->matval[e] * x[j];
        act[d->matind[e]] += t;
        size[d->matind[e]] = std::max(size[d->matind[e]], std::fabs(t));
      }
      work += 3 * static_cast<uint64_t>(d->matcnt[j]);
    }
    for (int i = 0; i < m && *meets; ++i) {
      const double b = d->rhs[i];
      double lo = b, hi = b;
      if (d->sense[i] == 'L') lo = -kInfBound;
      else if (d->sense[i] == 'G') hi = kInfBound;
      else if (d->sense[i] == 'R') {
        const double r = d->rngval ? d->rngval[i] : 0.0;
        lo = std::min(b, b + r);
        hi = std::max(b, b + r);
        size[i] = std::max(size[i], std::fabs(b + r));
      }
      if (!within(act[i], lo, hi, eps * size[i])) *meets = false;
    }
    mem_free_env(env, &act);
  }
  const QconstrSet *set = lp->qconstrs;
  for (int k = 0; set && k < set->count && *meets; ++k) {
    const Qconstr *c = set->items[k];
    double size = 0.0;
    const double a = qc_activity_at(c, x, &size);
    work += 2 * static_cast<uint64_t>(c->linnz) + 3 * static_cast<uint64_t>(c->qnz);
    const double lo = c->sense == 'L' ? -kInfBound : c->rhs, hi = c->sense == 'G' ? kInfBound : c->rhs;
    if (!within(a, lo, hi, eps * size)) *meets = false;
  }
  clk_charge(counter, work);
  return 0;
}

namespace {

// d'Qd of the objective's Q at d (0 without one), *scale its largest entry.
double objective_curvature(const vrnlp *lp, const double *d, double *scale, uint64_t *work) {
  const QMatrix *q = qp_matrix_of(lp);
  const int n = lp->data->ncols;
  double f = 0.0;
  *scale = 0.0;
  if (!q) return 0.0;
  if (q->separable) {
    for (int j = 0; j < n; ++j) {
      f += q->diag[j] * d[j] * d[j];
      *scale = std::max(*scale, std::fabs(q->diag[j]));
    }
    *work += 2 * static_cast<uint64_t>(n);
    return f;
  }
  for (int32_t t = 0; t < q->nquad; ++t) {
    const int j = q->list[t];
    if (j >= n) continue;
    for (int64_t p = q->beg[j]; p < q->beg[j] + q->cnt[j]; ++p) {
      f += q->val[p] * d[q->ind[p]] * d[j];
      *scale = std::max(*scale, std::fabs(q->val[p]));
    }
    *work += 2 * static_cast<uint64_t>(q->cnt[j]);
  }
  return f;
}

}  // namespace

int qc_ray_proves_unbounded(Environment *env, const vrnlp *lp, const double *z, bool *proves) {
  *proves = false;
  const ProblemData *pd = lp->data;
  const int m = pd->nrows, n = pd->ncols;
  if (!z || n <= 0) return 0;
  double size = 0.0;
  for (int j = 0; j < n; ++j) size = std::max(size, std::fabs(z[j]));
  WorkCounter *counter = env_counter(env);
  uint64_t work = 2 * static_cast<uint64_t>(n);
  if (!(size > 0.0) || !std::isfinite(size)) {
    clk_charge(counter, work);
    return 0;
  }
  double *d = mem_alloc_n<double>(env, n + 2 * static_cast<int64_t>(m));
  if (!d) return VRNERR_NO_MEMORY;
  double *act = d + n, *terms = act + m;
  bool holds = true;
  // The ray at a largest entry of 1; an entry toward a finite bound of its
  // column by more than the rounding of a zero leaves the bound behind.
  double cd = 0.0, cmax = 0.0;
  for (int j = 0; j < n; ++j) {
    d[j] = z[j] / size;
    if ((d[j] < 0.0 && pd->lb[j] > -kInfBound) || (d[j] > 0.0 && pd->ub[j] < kInfBound)) {
      if (std::fabs(d[j]) > 1e-9) holds = false;
      d[j] = 0.0;
    }
    cd += pd->objsen * pd->obj[j] * d[j];
    cmax = std::max(cmax, std::fabs(pd->obj[j]));
  }
  // The objective falls along d, linearly, without a quadratic part that
  // grows: d'Qd = 0 (to the square of the rounding of d's entries).
  double qscale = 0.0;
  const double curv = pd->objsen * objective_curvature(lp, d, &qscale, &work);
  if (!(cd < -1e-6 * std::max(1.0, cmax)) || curv > 1e-14 * qscale) holds = false;
  // Each linear row keeps its sense along d, within the rounding of its
  // terms at d's size.
  for (int i = 0; holds && i < m; ++i) act[i] = terms[i] = 0.0;
  for (int j = 0; holds && j < n; ++j) {
    if (d[j] == 0.0) continue;
    for (int64_t e = pd->matbeg[j]; e < pd->matbeg[j] + pd->matcnt[j]; ++e) {
      const double t = pd->matval[e] * d[j];
      act[pd->matind[e]] += t;
      terms[pd->matind[e]] = std::max(terms[pd->matind[e]], std::fabs(t));
    }
    work += 3 * static_cast<uint64_t>(pd->matcnt[j]);
  }
  for (int i = 0; holds && i < m; ++i) {
    const double a = act[i], tol = 1e-7 * std::max(1.0, terms[i]);
    const char s = pd->sense[i];
    if ((s == 'L' && a > tol) || (s == 'G' && a < -tol) || ((s == 'E' || s == 'R') && std::fabs(a) > tol))
      holds = false;
  }
  // Each quadratic row, read as q(x) + a'x <= b (a 'G' row negated), holds
  // along d as it grows: d'Qd < 0 (inside a cone), or d'Qd = 0 with a'd <= 0;
  // an equality wants d'Qd = 0 and a'd = 0.
  const QconstrSet *set = lp->qconstrs;
  for (int k = 0; holds && set && k < set->count; ++k) {
    const Qconstr *c = set->items[k];
    const double sg = c->sense == 'G' ? -1.0 : 1.0;
    double dqd = 0.0, ad = 0.0, qs = 0.0, as = 0.0;
    for (int64_t t = 0; t < c->qnz; ++t) {
      dqd += sg * c->qval[t] * d[c->qrow[t]] * d[c->qcol[t]];
      qs = std::max(qs, std::fabs(c->qval[t]));
    }
    for (int32_t t = 0; t < c->linnz; ++t) {
      const double v = c->linval[t] * d[c->linind[t]];
      ad += sg * v;
      as = std::max(as, std::fabs(v));
    }
    work += 3 * static_cast<uint64_t>(c->qnz) + 2 * static_cast<uint64_t>(c->linnz);
    const double tq = 1e-14 * qs, ta = 1e-7 * std::max(1.0, as);
    if (c->sense == 'E') {
      if (std::fabs(dqd) > tq || std::fabs(ad) > ta) holds = false;
    } else if (dqd > tq || (dqd >= -tq && ad > ta)) {
      holds = false;
    }
  }
  mem_free_env(env, &d);
  clk_charge(counter, work);
  *proves = holds;
  return 0;
}

namespace {

// (u'Qv + v'Qu)/2 over a quadratic row's terms.
double row_form(const Qconstr *c, const double *u, const double *v) {
  double f = 0.0;
  for (int64_t t = 0; t < c->qnz; ++t)
    f += c->qval[t] * 0.5 * (u[c->qrow[t]] * v[c->qcol[t]] + u[c->qcol[t]] * v[c->qrow[t]]);
  return f;
}

// Whether v (a largest entry of 1) keeps every bound's recession and every
// linear row's sense as qc_ray_proves_unbounded reads them; act: m doubles.
bool keeps_linear_part(const ProblemData *pd, const double *v, double *act, double *terms, uint64_t *work) {
  const int m = pd->nrows, n = pd->ncols;
  for (int j = 0; j < n; ++j)
    if ((v[j] < -1e-9 && pd->lb[j] > -kInfBound) || (v[j] > 1e-9 && pd->ub[j] < kInfBound)) return false;
  for (int i = 0; i < m; ++i) act[i] = terms[i] = 0.0;
  for (int j = 0; j < n; ++j) {
    for (int64_t e = pd->matbeg[j]; e < pd->matbeg[j] + pd->matcnt[j]; ++e) {
      const double t = pd->matval[e] * v[j];
      act[pd->matind[e]] += t;
      terms[pd->matind[e]] = std::max(terms[pd->matind[e]], std::fabs(t));
    }
    *work += 3 * static_cast<uint64_t>(pd->matcnt[j]);
  }
  for (int i = 0; i < m; ++i) {
    const double a = act[i], tol = 1e-7 * std::max(1.0, terms[i]);
    const char s = pd->sense[i];
    if ((s == 'L' && a > tol) || (s == 'G' && a < -tol) || ((s == 'E' || s == 'R') && std::fabs(a) > tol)) return false;
  }
  return true;
}

double largest_entry(const double *v, int n) {
  double size = 0.0;
  for (int j = 0; j < n; ++j) size = std::max(size, std::fabs(v[j]));
  return size;
}

}  // namespace

int qc_curve_proves_unbounded(Environment *env, const vrnlp *lp, const double *dz, const double *ez, bool *proves) {
  *proves = false;
  const ProblemData *pd = lp->data;
  const int m = pd->nrows, n = pd->ncols;
  if (!dz || !ez || n <= 0) return 0;
  const double ds = largest_entry(dz, n), es = largest_entry(ez, n);
  if (!(ds > 0.0) || !(es > 0.0) || !std::isfinite(ds) || !std::isfinite(es)) return 0;
  double *d = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m));
  if (!d) return VRNERR_NO_MEMORY;
  double *e = d + n, *act = e + n, *terms = act + m;
  uint64_t work = 4 * static_cast<uint64_t>(n);
  double cd = 0.0, ce = 0.0, cmax = 0.0;
  for (int j = 0; j < n; ++j) {
    d[j] = dz[j] / ds;
    e[j] = ez[j] / es;
    cd += pd->objsen * pd->obj[j] * d[j];
    ce += pd->objsen * pd->obj[j] * e[j];
    cmax = std::max(cmax, std::fabs(pd->obj[j]));
  }
  double qs = 0.0, qe = 0.0;
  const double qd = pd->objsen * objective_curvature(lp, d, &qs, &work);
  qe = pd->objsen * objective_curvature(lp, e, &qs, &work);
  bool holds = cd <= 1e-12 * std::max(1.0, cmax) && ce < -1e-6 * std::max(1.0, cmax) && qd <= 1e-14 * qs &&
               qe <= 1e-14 * qs && keeps_linear_part(pd, d, act, terms, &work) &&
               keeps_linear_part(pd, e, act, terms, &work);
  const QconstrSet *set = lp->qconstrs;
  for (int k = 0; holds && set && k < set->count; ++k) {
    const Qconstr *c = set->items[k];
    const double sg = c->sense == 'G' ? -1.0 : 1.0;
    double ad = 0.0, ae = 0.0, as = 0.0, cq = 0.0;
    for (int64_t t = 0; t < c->qnz; ++t) cq = std::max(cq, std::fabs(c->qval[t]));
    for (int32_t t = 0; t < c->linnz; ++t) {
      ad += sg * c->linval[t] * d[c->linind[t]];
      ae += sg * c->linval[t] * e[c->linind[t]];
      as = std::max({as, std::fabs(c->linval[t] * d[c->linind[t]]), std::fabs(c->linval[t] * e[c->linind[t]])});
    }
    const double dqd = sg * row_form(c, d, d), dqe = sg * row_form(c, d, e), eqe = sg * row_form(c, e, e);
    work += 9 * static_cast<uint64_t>(c->qnz) + 4 * static_cast<uint64_t>(c->linnz);
    const double tq = 1e-14 * cq, ta = 1e-7 * std::max(1.0, as);
    if (c->sense == 'E') {
      holds = std::fabs(dqd) <= tq && std::fabs(dqe) <= tq && std::fabs(eqe) <= tq && std::fabs(ad) <= ta &&
              std::fabs(ae) <= ta;
    } else if (dqd > tq) {
      holds = false;
    } else if (dqd >= -tq) {
      // On the cone's boundary along d: the row's growth along t d + √t e is
      // t^1.5 2 d'Qe + t (a'd + e'Qe) + √t a'e, held by d alone when e keeps
      // the row, else by a'd < 0 (e scaled down until e'Qe is beaten).
      const bool e_keeps = eqe <= tq && ae <= ta;
      holds = dqe <= tq && ad <= ta && (e_keeps || ad < -ta);
    }
  }
  mem_free_env(env, &d);
  clk_charge(env_counter(env), work);
  *proves = holds;
  return 0;
}
