// Shared helpers of the tests of the LP barrier's run: one run of
// bar_run_lp_barrier on a loaded problem (on a team of threads when asked), and
// the test's own measures of the returned solution on the problem as the run
// leaves it: relative primal residual (rows and bounds), relative dual residual
// (c - A'pi - dj, with the signs the bounds allow) and relative gap.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "barrier/barrier.h"
#include "../chol/chol_fixture.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace barrun {

struct RunOut {
  int status = -1;
  double obj = 0.0;
  int pfeas = 0, dfeas = 0, near = 0, ratio_flag = 0;
  int64_t iters = 0;
  std::vector<double> x, slack, dj, pi, lower_ratio, upper_ratio, row_ratio;
  uint64_t ticks = 0;
};

// One run on lp (its cached workspace, if any), on `threads` threads.
inline RunOut run(VRNENVptr e, VRNLPptr p, int threads = 1, bool ratios = false) {
  Environment *env = reinterpret_cast<Environment *>(e);
  vrnlp *lp = reinterpret_cast<vrnlp *>(p);
  RunOut r;
  // As the optimizer's entry does: pending changes and range columns in place.
  r.status = lp_prepare_query(env, lp);
  if (r.status) return r;
  const ProblemData *d = lp->data;
  const int32_t n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols, m = d->nrows;
  r.x.assign(static_cast<size_t>(n), 0.0);
  r.dj.assign(static_cast<size_t>(n), 0.0);
  r.slack.assign(static_cast<size_t>(m), 0.0);
  r.pi.assign(static_cast<size_t>(m), 0.0);
  if (ratios) {
    r.lower_ratio.assign(static_cast<size_t>(n), 7.0);
    r.upper_ratio.assign(static_cast<size_t>(n), 7.0);
    r.row_ratio.assign(static_cast<size_t>(m), 7.0);
  }
  r.status = choltest::on_team(env, threads, [&](Environment *te) {
    WorkCounter *c = env_counter(te);
    const uint64_t before = c->count;
    const int s = bar_run_lp_barrier(te, lp, static_cast<BarrierWorkspace *>(lp->barrier_ws), r.x.data(),
                                     r.slack.data(), r.dj.data(), r.pi.data(), &r.obj, &r.pfeas, &r.dfeas, &r.iters,
                                     &r.near, &r.ratio_flag, ratios ? r.lower_ratio.data() : nullptr,
                                     ratios ? r.upper_ratio.data() : nullptr, ratios ? r.row_ratio.data() : nullptr);
    r.ticks = env_counter(te)->count - before;
    return s;
  });
  return r;
}

struct Measures {
  double primal = 0.0, dual = 0.0, gap = 0.0, obj = 0.0;
};

// The test's own measures of a run's solution on the problem's data as the run
// leaves it (rows in problem order, range rows 'R' with their range columns).
inline Measures measure(VRNLPptr p, const RunOut &r) {
  const ProblemData *d = reinterpret_cast<vrnlp *>(p)->data;
  const int32_t n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols, m = d->nrows;
  const double sigma = d->objsen;
  std::vector<double> act(static_cast<size_t>(m), 0.0), aty(static_cast<size_t>(n), 0.0);
  double cmax = 0.0, bmax = 0.0, xmax = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      act[d->matind[k]] += d->matval[k] * r.x[j];
      aty[j] += d->matval[k] * r.pi[d->matind[k]];
    }
    cmax = std::max(cmax, std::fabs(d->obj[j]));
    xmax = std::max(xmax, std::fabs(r.x[j]));
  }
  Measures out;
  double pres = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    bmax = std::max(bmax, std::fabs(d->rhs[i]));
    const char s = d->sense[i];
    const double sign = s == 'L' ? 1.0 : (s == 'G' ? -1.0 : 0.0);
    pres = std::max(pres, std::fabs(d->rhs[i] - act[i] - sign * r.slack[i]));
    if (s == 'L' || s == 'G') pres = std::max(pres, -r.slack[i]);
  }
  for (int32_t j = 0; j < n; ++j) {
    if (d->lb[j] > -1e20) pres = std::max(pres, d->lb[j] - r.x[j]);
    if (d->ub[j] < 1e20) pres = std::max(pres, r.x[j] - d->ub[j]);
  }
  out.primal = pres / (1.0 + std::max(bmax, xmax));
  double dres = 0.0, pv = 0.0, dv = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    dres = std::max(dres, std::fabs(sigma * d->obj[j] - aty[j] - r.dj[j]));
    const bool lo = d->lb[j] > -1e20, up = d->ub[j] < 1e20;
    if (!lo) dres = std::max(dres, r.dj[j]);    // no lower bound: dj <= 0
    if (!up) dres = std::max(dres, -r.dj[j]);   // no upper bound: dj >= 0
    pv += d->obj[j] * r.x[j];
    if (r.dj[j] > 0.0 && lo) dv += d->lb[j] * r.dj[j];
    if (r.dj[j] < 0.0 && up) dv += d->ub[j] * r.dj[j];
  }
  for (int32_t i = 0; i < m; ++i) {
    dv += d->rhs[i] * r.pi[i];
    if (d->sense[i] == 'L') dres = std::max(dres, r.pi[i]);    // the logical's dual -pi >= 0
    if (d->sense[i] == 'G') dres = std::max(dres, -r.pi[i]);   // pi >= 0
  }
  double ymax = 0.0;
  for (double v : r.pi) ymax = std::max(ymax, std::fabs(v));
  out.dual = dres / (1.0 + std::max(cmax, ymax));
  dv *= sigma;
  out.obj = pv + d->objoffset;
  out.gap = std::fabs(pv - dv) / (1.0 + std::fabs(pv));
  return out;
}

// Failure text when the measures miss tol; empty otherwise.
inline std::string fault(const Measures &ms, double tol) {
  std::string f;
  if (!(ms.primal <= tol)) f += " primal residual " + std::to_string(ms.primal);
  if (!(ms.dual <= tol)) f += " dual residual " + std::to_string(ms.dual);
  if (!(ms.gap <= tol)) f += " gap " + std::to_string(ms.gap);
  return f;
}

}  // namespace barrun
