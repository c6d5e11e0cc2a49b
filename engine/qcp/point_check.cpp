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

int qc_point_meets_model(Environment *env, const vrnlp *lp, const double *x, bool *meets) {
  *meets = true;
  const ProblemData *d = lp->data;
  const int m = d->nrows, n = d->ncols;
  if (!x || n <= 0) return 0;
  const double eps = env->lp_params->eprhs;
  WorkCounter *counter = env_counter(env);
  uint64_t work = 2 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m);
  for (int j = 0; j < n && *meets; ++j) {
    if (!std::isfinite(x[j])) *meets = false;
    if (!within(x[j], d->lb[j], d->ub[j], eps + 1e-9 * std::max(std::fabs(d->lb[j]), std::fabs(d->ub[j]))))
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
    double size = std::max(1.0, std::fabs(c->rhs)), a = 0.0;
    for (int32_t t = 0; t < c->linnz; ++t) {
      const double v = c->linval[t] * x[c->linind[t]];
      a += v;
      size = std::max(size, std::fabs(v));
    }
    for (int64_t t = 0; t < c->qnz; ++t) {
      const double v = c->qval[t] * x[c->qrow[t]] * x[c->qcol[t]];
      a += v;
      size = std::max(size, std::fabs(v));
    }
    work += 2 * static_cast<uint64_t>(c->linnz) + 3 * static_cast<uint64_t>(c->qnz);
    const double lo = c->sense == 'L' ? -kInfBound : c->rhs, hi = c->sense == 'G' ? kInfBound : c->rhs;
    if (!within(a, lo, hi, eps * size)) *meets = false;
  }
  clk_charge(counter, work);
  return 0;
}
