// cone_postsolve: the cone barrier's solution of the presolved problem mapped
// back to the problem as the user gave it — x, the row slacks and the
// objective value, and, when the presolve record can be undone for them, the
// row duals, the reduced costs and one dual vector per quadratic row — into
// the problem's SolutionInfo.
//
// VIRNO_OLDSTYLE_UNCRUSH set to exactly "yes" selects the older mapping: x
// through the generic uncrush and slacks from it, no duals.  The reduced
// costs stored are by default the bound part alone (without the quadratic
// rows' dual terms); hidden parameter 1140 stores them with those terms.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/cone_presolve.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Quadratic rows whose duals the postsolve rebuilds: the constraints the
// presolve recorded at set-up, or the problem's own count when that is larger,
// and one more for an objective that became a cone.
int postsolve_quadratic_rows(const vrnlp *lp) {
  const PresolveRecord *rec = lp->presolve;
  const ConeRecord *cr = rec ? rec->cones : nullptr;
  int n = cr ? cr->num_qconstrs_at_setup : 0;
  n = std::max(n, qc_count_quadratic_rows(lp));
  if (cr && cr->objective_cone_flag) ++n;
  return n;
}

// Range columns take the slack of their row, which then reads 0; a 'G' row's
// slack is stored negated.
void fold_range_columns(const ProblemData *d, double *x, double *slack) {
  const int total = std::max(d->ncols_ext, d->ncols);
  for (int k = d->ncols; k < total; ++k) {
    const int i = d->matind[d->matbeg[k]];
    x[k] = slack[i];
    slack[i] = 0;
  }
  for (int i = 0; i < d->nrows; ++i)
    if (d->sense[i] == 'G') slack[i] = -slack[i];
}

void free_vectors(Environment *env, PackedVector **v, int count) {
  if (!*v) return;
  for (int q = 0; q < count; ++q) util_free_packed_vector(env, &(*v)[q]);
  mem_free(env->allocator, v);
}

// Whether x_j lies inside its bounds by a margin (its bound part then is 0).
// The barrier stops with a column at a priced bound off it by as much as the
// gap over the price, which the margin (1e-4 relative) leaves out.
bool strictly_inside(const ProblemData *d, const double *x, int j) {
  const double l = d->lb[j], u = d->ub[j];
  const bool above = l <= -kInf || x[j] - l > 1e-4 * (1.0 + std::fabs(l));
  const bool below = u >= kInf || u - x[j] > 1e-4 * (1.0 + std::fabs(u));
  return above && below;
}

// Adds the gradient of constraint c at x into g, listing each column it
// touches once (mark); returns the entries walked.
uint64_t add_gradient(const Qconstr *c, const double *x, double *g, char *mark, int *touched, int *count) {
  auto touch = [&](int j) {
    if (!mark[j]) {
      mark[j] = 1;
      touched[(*count)++] = j;
    }
  };
  for (int t = 0; t < c->linnz; ++t) {
    touch(c->linind[t]);
    g[c->linind[t]] += c->linval[t];
  }
  for (int64_t t = 0; t < c->qnz; ++t) {
    touch(c->qrow[t]);
    touch(c->qcol[t]);
    g[c->qrow[t]] += c->qval[t] * x[c->qcol[t]];
    g[c->qcol[t]] += c->qval[t] * x[c->qrow[t]];
  }
  return static_cast<uint64_t>(c->linnz) + 2u * static_cast<uint64_t>(c->qnz);
}

// The dual vector of a quadratic constraint is μ ∇q(x) for one multiplier μ.
// The replay rebuilds it over the members the presolved cones kept; each
// vector becomes μ ∇q(x), μ fitted over the entries the replay gave (those
// of columns that are not fixed).  The
// barrier's duals meet their tolerance on the dual residual and the gap,
// which leaves μ off by about the square root of the gap, while x is often
// far more accurate: where a constraint has columns of its own strictly
// inside their bounds (their reduced costs are 0), μ is refitted there to
// the stationarity at x, σ(c + Qx) − Aᵀπ = μ ∇q(x), when that keeps the
// replay's sign.  The reduced costs (minimisation form, the constraints'
// terms left out) follow from π and the vectors:
// d = σ(c + Qx) − Aᵀπ − Σ_q μ_q ∇q(x).  0 or a status.
int rebuild_constraint_duals(Environment *env, vrnlp *lp, double sense, const double *x, const double *pi,
                             double *dj_plain, double *dj, PackedVector *grad, int nq) {
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows;
  const QconstrSet *set = lp->qconstrs;
  const int count = set ? std::min(set->count, nq) : 0;
  double *g = mem_alloc_n<double>(env, std::max(n, 1));
  double *r = mem_alloc_n<double>(env, std::max(n, 1));
  double *spi = mem_alloc_n<double>(env, std::max(m, 1));
  double *sum = mem_alloc_n<double>(env, std::max(n, 1));
  int *touched = mem_alloc_n<int>(env, std::max(n, 1));
  int *users = mem_alloc_n<int>(env, std::max(n, 1));
  char *mark = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), 1));
  auto release = [&] {
    mem_free(env->allocator, &g);
    mem_free(env->allocator, &r);
    mem_free(env->allocator, &spi);
    mem_free(env->allocator, &sum);
    mem_free(env->allocator, &touched);
    mem_free(env->allocator, &users);
    mem_free(env->allocator, &mark);
  };
  if (!g || !r || !spi || !sum || !touched || !users || !mark) {
    release();
    return VRNERR_NO_MEMORY;
  }
  // c + Qx − Aᵀ(σπ) in the problem's sense, times σ: the minimisation form.
  for (int i = 0; i < m; ++i) spi[i] = sense * pi[i];
  int st = pre_compute_qp_dj_from_pi(env, lp, spi, x, r);
  if (st) {
    release();
    return st;
  }
  for (int j = 0; j < n; ++j) {
    r[j] *= sense;
    g[j] = sum[j] = 0.0;
    users[j] = 0;
  }
  uint64_t work = 5u * static_cast<uint64_t>(n);
  // How many constraints each column's gradient entry belongs to.
  for (int q = 0; q < count; ++q) {
    int touches = 0;
    work += add_gradient(set->items[q], x, g, mark, touched, &touches);
    for (int t = 0; t < touches; ++t) {
      const int j = touched[t];
      if (g[j] != 0.0) ++users[j];
      g[j] = 0.0;
      mark[j] = 0;
    }
    work += 3u * static_cast<uint64_t>(touches);
  }
  for (int q = 0; q < count; ++q) {
    int touches = 0;
    work += add_gradient(set->items[q], x, g, mark, touched, &touches);
    std::sort(touched, touched + touches);
    PackedVector &v = grad[q];
    // μ is read off the replay's entries of the columns that are not fixed:
    // the presolve may have moved a fixed column's terms into the
    // constraint's side, so that its entry lacks their share.
    double vg = 0, gg = 0;
    for (int k = 0; k < v.count; ++k) {
      const int j = v.indices[k];
      if (j < 0 || j >= n || d->ub[j] - d->lb[j] < 1e-10) continue;
      vg += v.values[k] * g[j];
      gg += g[j] * g[j];
    }
    double rg = 0, own = 0, full = 0;
    int nz = 0;
    for (int t = 0; t < touches; ++t) {
      const int j = touched[t];
      if (g[j] == 0.0) continue;
      ++nz;
      full += g[j] * g[j];
      if (users[j] != 1 || !strictly_inside(d, x, j)) continue;
      rg += r[j] * g[j];
      own += g[j] * g[j];
    }
    // Each fit divides by the share of the gradient its entries hold: where
    // that share nearly vanishes at x (the replay's entries are members at 0
    // beside a fixed column's term; an own column is a rotated cone's head
    // beside a zero partner), the noise over it would outweigh what it fits.
    // Without a share to read μ from, μ is 0 (the fixed columns, whose
    // reduced costs take any sign, hold the rest).
    double mu = gg > 1e-12 * full ? vg / gg : 0.0;
    if (mu != 0.0 && own > 1e-4 * full && rg / own * mu > 0.0) mu = rg / own;
    if (mu == 0.0) nz = 0;
    if (!mem_resize_n(env->allocator, &v.indices, std::max(nz, 1)) ||
        !mem_resize_n(env->allocator, &v.values, std::max(nz, 1))) {
      release();
      return VRNERR_NO_MEMORY;
    }
    v.count = 0;
    for (int t = 0; t < touches; ++t) {
      const int j = touched[t];
      if (nz > 0 && g[j] != 0.0) {
        v.indices[v.count] = j;
        v.values[v.count] = mu * g[j];
        sum[j] += mu * g[j];
        ++v.count;
      }
      g[j] = 0.0;
      mark[j] = 0;
    }
    work += 8u * static_cast<uint64_t>(touches) + 2u * static_cast<uint64_t>(v.count);
  }
  for (int j = 0; j < n; ++j) {
    dj_plain[j] = r[j] - sum[j];
    dj[j] = r[j];
  }
  clk_charge(env_counter(env), work + 3u * static_cast<uint64_t>(n) + static_cast<uint64_t>(m));
  release();
  return 0;
}

}  // namespace

int qc_uncrush_solution(Environment *env, vrnlp *lp) {
  PresolveRecord *rec = lp ? lp->presolve : nullptr;
  if (!rec) return VRNERR_NO_PROBLEM;
  const ProblemData *d = lp->data;
  vrnlp *red = rec->reduced;
  const int m = d->nrows, n = d->ncols, total = std::max(d->ncols_ext, d->ncols);
  const char *style = std::getenv("VIRNO_OLDSTYLE_UNCRUSH");
  const bool older = style && std::strcmp(style, "yes") == 0;
  const bool duals = !older && !rec->irreversible && rec->qc_duals != 0;
  // The record's space covers every column and row of the problem.
  const int cols = std::max({total, rec->orig_cols, red ? red->data->ncols : 0});
  const int rows = std::max({m, rec->orig_rows, red ? red->data->nrows : 0});
  const int nq = duals ? postsolve_quadratic_rows(lp) : 0;
  Allocator *al = env->allocator;
  double *x = mem_alloc_n<double>(env, std::max(cols, 1)), *slack = mem_alloc_n<double>(env, std::max(rows, 1));
  double *prex = older ? mem_alloc_n<double>(env, std::max(red ? red->data->ncols : 0, 1)) : nullptr;
  double *pi = duals ? mem_alloc_n<double>(env, std::max(rows, 1)) : nullptr;
  double *dj = duals ? mem_alloc_n<double>(env, std::max(cols, 1)) : nullptr;
  double *dj_plain = duals ? mem_alloc_n<double>(env, std::max(cols, 1)) : nullptr;
  PackedVector *grad = nq > 0 ? static_cast<PackedVector *>(mem_calloc(al, static_cast<size_t>(nq), sizeof(PackedVector)))
                              : nullptr;
  auto release = [&] {
    mem_free(al, &x); mem_free(al, &slack); mem_free(al, &prex);
    mem_free(al, &pi); mem_free(al, &dj); mem_free(al, &dj_plain);
    free_vectors(env, &grad, nq);
  };
  if (!x || !slack || (older && !prex) || (duals && (!pi || !dj || !dj_plain)) || (nq > 0 && !grad)) {
    release();
    return VRNERR_NO_MEMORY;
  }
  std::fill(x, x + cols, 0.0);
  int st = 0;
  if (older) {
    if (red) st = lp_get_solution(env, red, nullptr, nullptr, prex, nullptr, nullptr, nullptr);
    if (!st) st = post_uncrush_x(env, lp, x, red ? prex : nullptr, n);
  } else {
    st = post_map_cone_solution(env, lp, duals ? 1 : 0, x, pi, dj, dj_plain, grad, nq);
    if (!st && duals) st = rebuild_constraint_duals(env, lp, rec->obj_sense, x, pi, dj_plain, dj, grad, nq);
  }
  if (!st) {
    for (int k = n; k < total; ++k) x[k] = 0;
    st = pre_compute_slack_from_x(env, lp, x, slack, 1);
  }
  if (st) {
    release();
    return st;
  }
  fold_range_columns(d, x, slack);
  SolutionInfo *si = lp->solinfo;
  if (si) {
    si->objval = pre_compute_objective_value(lp, x, env_counter(env));
    if (si->slack) std::memcpy(si->slack, slack, static_cast<size_t>(m) * sizeof(double));
    if (si->x) std::memcpy(si->x, x, static_cast<size_t>(total) * sizeof(double));
    if (!red) si->pfeas = si->dfeas = 1;
    else if (red->solinfo) si->pfeas = red->solinfo->pfeas, si->dfeas = red->solinfo->dfeas;
    else si->pfeas = si->dfeas = 0;
    if (duals && si->pi && si->dj) {
      // The replay works in minimisation form, the form the solution keeps
      // its duals in (the queries apply the problem's sense).
      const double *out = env->qp_params->qc_duals_with_quadratic_terms ? dj : dj_plain;
      for (int j = 0; j < n; ++j) si->dj[j] = out[j];
      for (int k = n; k < total; ++k) si->dj[k] = 0;
      for (int i = 0; i < m; ++i) si->pi[i] = pi[i];
    }
    if (duals && nq > 0) {
      // The new dual vectors replace the old ones (minimisation form too).
      free_vectors(env, &si->cone_duals, si->ncone_duals);
      si->cone_duals = grad;
      si->ncone_duals = nq;
      grad = nullptr;
    }
    if (!duals) {
      // Primal values only: no row duals, reduced costs or dual vectors.
      si->pi = nullptr;
      si->dj = nullptr;
      free_vectors(env, &si->cone_duals, si->ncone_duals);
      si->ncone_duals = 0;
    }
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(cols) + 2u * static_cast<uint64_t>(rows));
  release();
  return 0;
}
