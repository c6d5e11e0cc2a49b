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

#include "gc/gc.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/cone_presolve.h"
#include "qcp/qcp.h"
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

// The reduced costs (0 on the range columns) and row duals into the
// SolutionInfo; minimisation form, the form it keeps them in (the queries
// apply the problem's sense).
void store_duals(SolutionInfo *si, const double *dj, const double *pi, int n, int total, int m) {
  for (int j = 0; j < n; ++j) si->dj[j] = dj[j];
  for (int k = n; k < total; ++k) si->dj[k] = 0;
  for (int i = 0; i < m; ++i) si->pi[i] = pi[i];
}

// The new dual vectors replace the SolutionInfo's (*grad is taken).
void store_dual_vectors(Environment *env, SolutionInfo *si, PackedVector **grad, int nq) {
  free_vectors(env, &si->cone_duals, si->ncone_duals);
  si->cone_duals = *grad;
  si->ncone_duals = nq;
  *grad = nullptr;
}

// Primal values only: no row duals, reduced costs or dual vectors.
void drop_duals(Environment *env, SolutionInfo *si) {
  si->pi = nullptr;
  si->dj = nullptr;
  free_vectors(env, &si->cone_duals, si->ncone_duals);
  si->ncone_duals = 0;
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

// How far off its side, against its size, a constraint may lie at the
// barrier's x and still be refitted to the stationarity there: about the
// square root of the barrier's relative gap, the accuracy of x at a flat
// optimum.
constexpr double kRefitSide = 1e-4;

// Whether constraint c holds at its side at x, within eps of its size there
// (the largest of its side and its terms); an equality always does.
bool held_at_side(const Qconstr *c, const double *x, double eps) {
  double size = 0.0;
  const double a = qc_activity_at(c, x, &size);
  if (c->sense == 'L') return a >= c->rhs - eps * size;
  if (c->sense == 'G') return a <= c->rhs + eps * size;
  return true;
}

// The size of what makes up c's gradient at x on the columns that are not
// fixed: the magnitudes of its linear terms and of each product's share there.
double gradient_parts(const Qconstr *c, const ProblemData *d, const double *x) {
  auto loose = [d](int j) { return d->ub[j] - d->lb[j] >= 1e-10; };
  double p = 0.0;
  for (int t = 0; t < c->linnz; ++t)
    if (loose(c->linind[t])) p += std::fabs(c->linval[t]);
  for (int64_t t = 0; t < c->qnz; ++t) {
    const double q = std::fabs(c->qval[t]);
    if (loose(c->qrow[t])) p += q * std::fabs(x[c->qcol[t]]);
    if (loose(c->qcol[t])) p += q * std::fabs(x[c->qrow[t]]);
  }
  return p;
}

// Whether constraint c, at x, holds at its side with its gradient vanishing
// on the columns of d that are not fixed (against the gradient's share on the
// fixed ones and against the terms that make it up): x then minimises c's
// form over those columns (a square of a form held at 0) or sits at a cone's
// apex, and c has no multiplier μ with μ ∇c(x) in its dual vector's place —
// its dual vector is a normal of its set at x.  g and mark come in clear and
// go out clear.
bool normal_at_side(const Qconstr *c, const ProblemData *d, const double *x, double eps, double *g, char *mark,
                    int *touched, uint64_t *work) {
  int touches = 0;
  *work += add_gradient(c, x, g, mark, touched, &touches);
  double loose = 0, full = 0;
  for (int t = 0; t < touches; ++t) {
    const int j = touched[t];
    full += g[j] * g[j];
    if (d->ub[j] - d->lb[j] >= 1e-10) loose += g[j] * g[j];
    g[j] = 0.0;
    mark[j] = 0;
  }
  const double parts = gradient_parts(c, d, x);
  *work += 4u * static_cast<uint64_t>(touches) + 2u * static_cast<uint64_t>(c->linnz) + 5u * static_cast<uint64_t>(c->qnz);
  return loose <= 1e-12 * std::max(full, parts * parts) && held_at_side(c, x, eps);
}

// The size below which an entry of c's gradient at x (added into g over
// touched) counts as vanishing: the share of the gradient's size, over all
// its entries and the terms that make it up, below which normal_at_side
// takes the whole gradient as vanishing.  A member a tangent cone pins at 0
// keeps, from the barrier, a value a hair off 0 and with it such an entry.
double vanishing_entry(const Qconstr *c, const ProblemData *d, const double *x, const double *g, const int *touched,
                       int touches, uint64_t *work) {
  double full = 0;
  for (int t = 0; t < touches; ++t) full += g[touched[t]] * g[touched[t]];
  const double parts = gradient_parts(c, d, x);
  *work += 2u * static_cast<uint64_t>(touches) + 2u * static_cast<uint64_t>(c->linnz) + 5u * static_cast<uint64_t>(c->qnz);
  return 1e-6 * std::max(std::sqrt(full), parts);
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
// replay's sign and the constraint holds at its side (off it by more than
// the barrier's primal accuracy it keeps the replay's μ, which the
// barrier's complementarity holds near 0: a refit would hand it the
// stationarity residual of x at its own columns).  A column is a
// constraint's own when no other constraint's gradient reaches it: the
// entry, a hair off 0, of a member that a cone tangent to its fixed part
// pins at 0 does not (the barrier may have priced that member through the
// cone's implied bounds, a price that belongs to the constraint that holds
// it with a gradient).  A column inside its bounds shared only with
// constraints off their sides joins the fit where x is no more accurate
// than the replay's μ (the refit over the own columns would leave the
// error of x there).  A constraint held at its side with its gradient
// vanishing on the columns that are not fixed (a square of a form held at
// 0, a cone at its apex) has no such μ: x minimises its form there, and its
// dual vector is a normal of its set at x, not a multiple of the gradient.
// The replay's vector is that normal (the duals of the rows that define the cone's
// members, spread over their columns) and stays as the replay gave it; its
// columns are that constraint's too, so that no other constraint refits its
// μ over them.  The reduced costs (minimisation form, the constraints' terms
// left out) follow from π and the vectors: d = σ(c + Qx) − Aᵀπ − Σ_q v_q,
// v_q = μ_q ∇q(x) or the kept normal.  0 or a status.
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
  int *held_users = mem_alloc_n<int>(env, std::max(n, 1));
  char *mark = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(n, 1)), 1));
  char *normal = static_cast<char *>(mem_calloc(env->allocator, static_cast<size_t>(std::max(count, 1)), 1));
  auto release = [&] {
    mem_free(env->allocator, &g);
    mem_free(env->allocator, &r);
    mem_free(env->allocator, &spi);
    mem_free(env->allocator, &sum);
    mem_free(env->allocator, &touched);
    mem_free(env->allocator, &users);
    mem_free(env->allocator, &held_users);
    mem_free(env->allocator, &mark);
    mem_free(env->allocator, &normal);
  };
  if (!g || !r || !spi || !sum || !touched || !users || !held_users || !mark || !normal) {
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
    users[j] = held_users[j] = 0;
  }
  uint64_t work = 5u * static_cast<uint64_t>(n);
  const double eps = env->lp_params->eprhs;
  // Which constraints keep the replay's vector as their normal, and how many
  // constraints each column's entry belongs to (a gradient entry that does
  // not vanish against the gradient's size, or an entry of a kept normal).
  // held_users counts only the constraints held at their side (or kept as
  // normals): a constraint off its side keeps the replay's multiplier, which
  // the barrier's complementarity holds near 0.
  for (int q = 0; q < count; ++q) {
    normal[q] = normal_at_side(set->items[q], d, x, eps, g, mark, touched, &work);
    const int held = normal[q] || held_at_side(set->items[q], x, kRefitSide) ? 1 : 0;
    int touches = 0;
    work += add_gradient(set->items[q], x, g, mark, touched, &touches);
    const double tiny = vanishing_entry(set->items[q], d, x, g, touched, touches, &work);
    for (int t = 0; t < touches; ++t) {
      const int j = touched[t];
      if (std::fabs(g[j]) > tiny) {
        ++users[j];
        held_users[j] += held;
        mark[j] = 2;  // counted
      }
      g[j] = 0.0;
    }
    const PackedVector &v = grad[q];
    for (int k = 0; normal[q] && k < v.count; ++k) {
      const int j = v.indices[k];
      if (j >= 0 && j < n && v.values[k] != 0.0 && mark[j] != 2) {
        ++users[j];
        ++held_users[j];
        mark[j] = 2;
      }
    }
    for (int t = 0; t < touches; ++t) mark[touched[t]] = 0;
    for (int k = 0; normal[q] && k < v.count; ++k)
      if (v.indices[k] >= 0 && v.indices[k] < n) mark[v.indices[k]] = 0;
    work += 3u * static_cast<uint64_t>(touches) + 2u * static_cast<uint64_t>(v.count);
  }
  for (int q = 0; q < count; ++q) {
    int touches = 0;
    work += add_gradient(set->items[q], x, g, mark, touched, &touches);
    PackedVector &v = grad[q];
    if (normal[q]) {
      for (int k = 0; k < v.count; ++k)
        if (v.indices[k] >= 0 && v.indices[k] < n) sum[v.indices[k]] += v.values[k];
      for (int t = 0; t < touches; ++t) {
        g[touched[t]] = 0.0;
        mark[touched[t]] = 0;
      }
      work += 3u * static_cast<uint64_t>(touches) + 2u * static_cast<uint64_t>(v.count);
      continue;
    }
    std::sort(touched, touched + touches);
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
    const double tiny = vanishing_entry(set->items[q], d, x, g, touched, touches, &work);
    // Own columns (users 1) and shared ones: inside their bounds and shared
    // only with constraints off their sides (held_users 1).
    double rg = 0, own = 0, full = 0, rs = 0, ss = 0;
    int nz = 0;
    for (int t = 0; t < touches; ++t) {
      const int j = touched[t];
      if (g[j] == 0.0) continue;
      ++nz;
      full += g[j] * g[j];
      if (held_users[j] != 1 || std::fabs(g[j]) <= tiny || !strictly_inside(d, x, j)) continue;
      (users[j] == 1 ? rg : rs) += r[j] * g[j];
      (users[j] == 1 ? own : ss) += g[j] * g[j];
    }
    // Each fit divides by the share of the gradient its entries hold: where
    // that share nearly vanishes at x (the replay's entries are members at 0
    // beside a fixed column's term; an own column is a rotated cone's head
    // beside a zero partner), the noise over it would outweigh what it fits.
    // Without a share to read μ from, μ is 0 (the fixed columns, whose
    // reduced costs take any sign, hold the rest).
    double mu = gg > 1e-12 * full ? vg / gg : 0.0;
    if (mu != 0.0 && own > 1e-4 * full && rg / own * mu > 0.0 && held_at_side(set->items[q], x, kRefitSide)) {
      // Where x is no more accurate than the replay's μ, the refit over the
      // own columns alone lands the error of x on the shared ones.  Of the
      // refit and the fit over own and shared columns together, μ is the
      // one whose stationarity residual at those columns, each weighed by
      // the room to its nearest bound (at most 1 + |x|: the product
      // complementarity asks of a reduced cost there), is the smaller.
      const double refit = rg / own, both = ss > 0.0 ? (rg + rs) / (own + ss) : 0.0;
      mu = refit;
      if (both * mu > 0.0) {
        double off_refit = 0, off_both = 0;
        for (int t = 0; t < touches; ++t) {
          const int j = touched[t];
          if (held_users[j] != 1 || g[j] == 0.0 || std::fabs(g[j]) <= tiny || !strictly_inside(d, x, j)) continue;
          const double room = std::min({x[j] - d->lb[j], d->ub[j] - x[j], 1.0 + std::fabs(x[j])});
          off_refit = std::max(off_refit, room * std::fabs(r[j] - refit * g[j]));
          off_both = std::max(off_both, room * std::fabs(r[j] - both * g[j]));
        }
        work += 6u * static_cast<uint64_t>(touches);
        if (off_both < off_refit) mu = both;
      }
    }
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
    // The replay works in minimisation form, the solution's own.
    if (duals && si->pi && si->dj)
      store_duals(si, env->qp_params->qc_duals_with_quadratic_terms ? dj : dj_plain, pi, n, total, m);
    if (duals && nq > 0) store_dual_vectors(env, si, &grad, nq);
    if (!duals) drop_duals(env, si);
  }
  clk_charge(env_counter(env), 3u * static_cast<uint64_t>(cols) + 2u * static_cast<uint64_t>(rows));
  release();
  return 0;
}

namespace {

// Solves the k x k system a y = b (a by rows, overwritten) by elimination
// with partial pivoting; false when a pivot vanishes against the matrix's
// size.
bool solve_dense(double *a, double *b, int k, uint64_t *work) {
  double size = 0;
  for (int64_t t = 0; t < static_cast<int64_t>(k) * k; ++t) size = std::max(size, std::fabs(a[t]));
  for (int c = 0; c < k; ++c) {
    int p = c;
    for (int r = c + 1; r < k; ++r)
      if (std::fabs(a[static_cast<int64_t>(r) * k + c]) > std::fabs(a[static_cast<int64_t>(p) * k + c])) p = r;
    if (!(std::fabs(a[static_cast<int64_t>(p) * k + c]) > 1e-12 * size)) return false;
    if (p != c) {
      for (int t = 0; t < k; ++t) std::swap(a[static_cast<int64_t>(p) * k + t], a[static_cast<int64_t>(c) * k + t]);
      std::swap(b[p], b[c]);
    }
    const double piv = a[static_cast<int64_t>(c) * k + c];
    for (int r = c + 1; r < k; ++r) {
      const double f = a[static_cast<int64_t>(r) * k + c] / piv;
      if (f == 0.0) continue;
      for (int t = c; t < k; ++t) a[static_cast<int64_t>(r) * k + t] -= f * a[static_cast<int64_t>(c) * k + t];
      b[r] -= f * b[c];
    }
    *work += static_cast<uint64_t>(k - c) * static_cast<uint64_t>(k - c + 1);
  }
  for (int c = k - 1; c >= 0; --c) {
    double v = b[c];
    for (int t = c + 1; t < k; ++t) v -= a[static_cast<int64_t>(c) * k + t] * b[t];
    b[c] = v / a[static_cast<int64_t>(c) * k + c];
  }
  return true;
}

// The multiplier of the constraint whose dual vector dv (dense over the
// columns, minimisation form) is μ ∇c(x): μ fitted over c's gradient, 0 where
// the gradient vanishes.
double fitted_multiplier(const Qconstr *c, const double *x, const double *dv, double *g, char *mark, int *touched,
                         uint64_t *work) {
  int count = 0;
  *work += add_gradient(c, x, g, mark, touched, &count);
  double vg = 0, gg = 0;
  for (int t = 0; t < count; ++t) {
    const int j = touched[t];
    vg += dv[j] * g[j];
    gg += g[j] * g[j];
    g[j] = 0;
    mark[j] = 0;
  }
  *work += 4u * static_cast<uint64_t>(count);
  return gg > 0 ? vg / gg : 0.0;
}

// The eliminations whose dual system is solved densely: beyond this many the
// duals are left out.
constexpr int kMaxDenseEliminations = 256;

}  // namespace

int qc_map_aggregated_solution(Environment *env, vrnlp *lp, vrnlp *copy, const AggOrigins *o) {
  const ProblemData *d = lp->data;
  const int n = d->ncols, m = d->nrows, total = std::max(d->ncols_ext, d->ncols);
  const int nc = copy->data->ncols, mc = copy->data->nrows;
  const QconstrSet *set = lp->qconstrs, *cset = copy->qconstrs;
  const int nq = set ? set->count : 0, nqc = cset ? cset->count : 0;
  const double sense = d->objsen < 0 ? -1.0 : 1.0;
  lp->solnstat = copy->solnstat;
  if (!lp_has_solution(copy)) {
    lp_free_solution_info(env, lp);
    return 0;
  }
  int st = lp_init_solution_info(env, lp, VRN_ALG_BARRIER);
  if (st) return st;
  SolutionInfo *si = lp->solinfo;
  Allocator *al = env->allocator;
  const int cols = std::max({nc, total, 1}), rows = std::max({m, mc, 1});
  double *x = mem_alloc_n<double>(env, cols), *slack = mem_alloc_n<double>(env, rows);
  double *pi = mem_alloc_n<double>(env, rows), *cpi = mem_alloc_n<double>(env, rows);
  double *r = mem_alloc_n<double>(env, cols);
  double *g = mem_alloc_n<double>(env, cols), *dv = mem_alloc_n<double>(env, cols);
  double *mu = mem_alloc_n<double>(env, std::max({nq, nqc, 1}));
  double *cmu = mem_alloc_n<double>(env, std::max(nqc, 1));
  int *touched = mem_alloc_n<int>(env, cols), *slot = mem_alloc_n<int>(env, cols);
  char *mark = static_cast<char *>(mem_calloc(al, static_cast<size_t>(cols), 1));
  PackedVector *grad = nq > 0 ? static_cast<PackedVector *>(mem_calloc(al, static_cast<size_t>(nq), sizeof(PackedVector)))
                              : nullptr;
  // The copy's dual vectors of its constraints that are normals (held with
  // their gradients vanishing), kept whole; empty for the others.
  PackedVector *kept = nqc > 0 ? static_cast<PackedVector *>(mem_calloc(al, static_cast<size_t>(nqc), sizeof(PackedVector)))
                               : nullptr;
  double *sys = nullptr, *rhs = nullptr;
  int *zcol = nullptr, *enode = nullptr, *node_slot = nullptr;
  auto release = [&] {
    mem_free(al, &x); mem_free(al, &slack); mem_free(al, &pi); mem_free(al, &cpi); mem_free(al, &r); mem_free(al, &g);
    mem_free(al, &dv); mem_free(al, &mu); mem_free(al, &cmu); mem_free(al, &touched); mem_free(al, &slot);
    mem_free(al, &mark); mem_free(al, &sys); mem_free(al, &rhs);
    mem_free(al, &zcol); mem_free(al, &enode); mem_free(al, &node_slot);
    free_vectors(env, &grad, nq);
    free_vectors(env, &kept, nqc);
  };
  if (!x || !slack || !pi || !cpi || !r || !g || !dv || !mu || !cmu || !touched || !slot || !mark ||
      (nq > 0 && !grad) || (nqc > 0 && !kept)) {
    release();
    return VRNERR_NO_MEMORY;
  }
  uint64_t work = 4u * static_cast<uint64_t>(cols) + 2u * static_cast<uint64_t>(rows);
  // x: the copy's values, the eliminated columns at their definitions.
  std::fill(x, x + cols, 0.0);
  std::fill(g, g + cols, 0.0);  // the gradients' accumulator, kept clear between uses
  st = lp_get_x(env, copy, x, 0, nc - 1);
  if (!st) st = gcagg_recompute_definitions(env, copy, x);
  if (!st) {
    for (int k = n; k < cols; ++k) x[k] = 0;
    st = pre_compute_slack_from_x(env, lp, x, slack, 1);
  }
  if (st) {
    release();
    return st;
  }
  fold_range_columns(d, x, slack);
  si->objval = pre_compute_objective_value(lp, x, env_counter(env));
  std::memcpy(si->x, x, static_cast<size_t>(total) * sizeof(double));
  if (m > 0) std::memcpy(si->slack, slack, static_cast<size_t>(m) * sizeof(double));
  si->pfeas = copy->solinfo ? copy->solinfo->pfeas : 0;
  si->dfeas = copy->solinfo ? copy->solinfo->dfeas : 0;
  si->barrier_itcnt = copy->solinfo ? copy->solinfo->barrier_itcnt : 0;
  si->available = 1;

  // The duals, in minimisation form: the copy's rows' duals and multipliers
  // are those of the rows and constraints they were written back from; the
  // multipliers of the eliminated nodes follow from the stationarity at the
  // eliminated columns (free columns, whose reduced costs are 0):
  //   Σ_e μ_e ∂_z g_e(x) = σ ∂_z f(x) − Σ_r a_rz π_r − Σ_q μ_q ∂_z q(x),
  // one equation per eliminated column, every term read off the problem as
  // it stands; the reduced costs then are the stationarity residual
  // d = σ(c + Qx) − Aᵀπ − Σ_q μ_q ∇q(x) over all constraints.
  // Without the quadratic constraints' duals asked for (VRN_PARAM_CALCQCPDUALS
  // 0) the problem gets none, whatever the copy has.
  bool duals = env->qp_params->calcqcpduals != 0 && lp_has_dual_solution(copy) && si->pi && si->dj;
  int elim = 0;
  for (int k = 0; duals && k < o->count; ++k) elim += o->dest[o->elim_node[k]] == kAggNodeEliminated ? 1 : 0;
  if (elim > kMaxDenseEliminations) duals = false;
  if (duals && mc > 0) duals = lp_get_pi(env, copy, cpi, 0, mc - 1) == 0;
  const double eps = env->lp_params->eprhs;
  for (int q = 0; duals && q < nqc; ++q) {
    const bool normal = normal_at_side(cset->items[q], copy->data, x, eps, g, mark, touched, &work);
    int nz = 0, surplus = 0;
    std::fill(dv, dv + nc, 0.0);
    duals = lp_get_qconstr_dslack(env, copy, q, &nz, touched, g, nc, &surplus) == 0;
    for (int t = 0; duals && t < nz; ++t) dv[touched[t]] += sense * g[t];
    if (duals && normal && nz > 0) {
      // A normal has no multiplier to fit: it goes on as the copy gave it
      // to the constraint written back as this one (the fitted multiplier
      // serves where none is).
      PackedVector &v = kept[q];
      v.indices = mem_alloc_n<int>(env, nz);
      v.values = mem_alloc_n<double>(env, nz);
      if (!v.indices || !v.values) {
        release();
        return VRNERR_NO_MEMORY;
      }
      for (int t = 0; t < nz; ++t) {
        const int j = touched[t];
        if (j >= n || mark[j] || dv[j] == 0.0) continue;
        mark[j] = 1;  // each column once
        v.indices[v.count] = j;
        v.values[v.count++] = dv[j];
      }
      for (int k = 0; k < v.count; ++k) mark[v.indices[k]] = 0;
      work += 3u * static_cast<uint64_t>(nz) + static_cast<uint64_t>(v.count);
    }
    std::fill(g, g + nc, 0.0);
    work += 3u * static_cast<uint64_t>(nc);
    // A constraint off its side by more than the accuracy of x has
    // multiplier 0 (complementarity): its vector is at the barrier's noise,
    // which a fit over a gradient vanishing at x (a row the elimination made
    // quadratic, at the centre of its form) would turn into a multiplier.
    if (duals)
      cmu[q] = held_at_side(cset->items[q], x, kRefitSide) ? fitted_multiplier(cset->items[q], x, dv, g, mark, touched, &work)
                                                          : 0.0;
  }
  if (duals) {
    for (int i = 0; i < mc; ++i) cpi[i] *= sense;  // the copy's row duals, minimisation form
    auto from_copy = [&](int node) {
      const int dest = o->dest[node];
      if (dest >= 0) return cpi[dest];
      return o->ranged[node] ? cmu[~dest] + cmu[~dest + 1] : cmu[~dest];
    };
    for (int i = 0; i < m; ++i) pi[i] = o->dest[1 + i] == kAggNodeEliminated ? 0.0 : from_copy(1 + i);
    for (int q = 0; q < nq; ++q) mu[q] = o->dest[1 + o->rows + q] == kAggNodeEliminated ? 0.0 : from_copy(1 + o->rows + q);
    // The eliminated columns and nodes, numbered in elimination order.
    sys = static_cast<double *>(mem_calloc(al, static_cast<size_t>(std::max(elim * elim, 1)), sizeof(double)));
    rhs = mem_alloc_n<double>(env, std::max(elim, 1));
    zcol = mem_alloc_n<int>(env, std::max(elim, 1));
    enode = mem_alloc_n<int>(env, std::max(elim, 1));
    node_slot = mem_alloc_n<int>(env, std::max(o->nodes, 1));
    if (!sys || !rhs || !zcol || !enode || !node_slot) {
      release();
      return VRNERR_NO_MEMORY;
    }
    std::fill(slot, slot + cols, -1);
    std::fill(node_slot, node_slot + o->nodes, -1);
    for (int k = 0, e = 0; k < o->count; ++k) {
      if (o->dest[o->elim_node[k]] != kAggNodeEliminated) continue;
      slot[o->elim_col[k]] = e;
      node_slot[o->elim_node[k]] = e;
      zcol[e] = o->elim_col[k];
      enode[e++] = o->elim_node[k];
    }
    work += 2u * static_cast<uint64_t>(o->nodes) + 4u * static_cast<uint64_t>(o->count);
    // σ(c + Qx) − Aᵀπ with the eliminated rows' duals at 0.
    for (int i = 0; i < m; ++i) slack[i] = sense * pi[i];
    st = pre_compute_qp_dj_from_pi(env, lp, slack, x, r);
    if (st) {
      release();
      return st;
    }
    for (int j = 0; j < n; ++j) r[j] *= sense;
    for (int k = 0; k < elim; ++k) rhs[k] = r[zcol[k]];
    // Each eliminated node's column of the system, and the surviving
    // constraints' terms at the eliminated columns.
    for (int k = 0; k < elim; ++k) {
      const int z = zcol[k];
      for (int64_t e = d->matbeg[z]; e < d->matbeg[z] + d->matcnt[z]; ++e) {
        const int s = node_slot[1 + d->matind[e]];
        if (s >= 0) sys[static_cast<int64_t>(k) * elim + s] += d->matval[e];
      }
      work += 2u * static_cast<uint64_t>(d->matcnt[z]);
    }
    for (int q = 0; q < nq; ++q) {
      const Qconstr *c = set->items[q];
      int count = 0;
      work += add_gradient(c, x, g, mark, touched, &count);
      const int s = node_slot[1 + o->rows + q];
      for (int t = 0; t < count; ++t) {
        const int j = touched[t];
        if (slot[j] >= 0) {
          if (s >= 0) sys[static_cast<int64_t>(slot[j]) * elim + s] += g[j];
          else rhs[slot[j]] -= mu[q] * g[j];
        }
        g[j] = 0;
        mark[j] = 0;
      }
      work += 3u * static_cast<uint64_t>(count);
    }
    duals = elim == 0 || solve_dense(sys, rhs, elim, &work);
    if (duals) {
      for (int k = 0; k < elim; ++k) {
        const int node = enode[k];
        if (node >= 1 && node <= o->rows) pi[node - 1] = rhs[k];
        else if (node > o->rows) mu[node - 1 - o->rows] = rhs[k];
      }
      // The reduced costs from every dual, and each constraint's vector.
      for (int i = 0; i < m; ++i) slack[i] = sense * pi[i];
      st = pre_compute_qp_dj_from_pi(env, lp, slack, x, r);
      if (st) {
        release();
        return st;
      }
      for (int j = 0; j < n; ++j) {
        r[j] *= sense;
        dv[j] = r[j];
      }
      for (int q = 0; q < nq && !st; ++q) {
        const Qconstr *c = set->items[q];
        int count = 0;
        work += add_gradient(c, x, g, mark, touched, &count);
        std::sort(touched, touched + count);
        PackedVector &v = grad[q];
        // A constraint written back as one of the copy's whose vector is a
        // normal, with no term on an eliminated column (it then is that
        // constraint as it stands), takes that normal.
        const int node = 1 + o->rows + q, dest = o->dest[node];
        const PackedVector *normal =
            dest != kAggNodeEliminated && dest < 0 && !o->ranged[node] && ~dest < nqc && kept[~dest].count > 0
                ? &kept[~dest]
                : nullptr;
        for (int t = 0; normal && t < count; ++t)
          if (slot[touched[t]] >= 0) normal = nullptr;
        if (normal) {
          for (int t = 0; t < count; ++t) {
            g[touched[t]] = 0;
            mark[touched[t]] = 0;
          }
          v.indices = mem_alloc_n<int>(env, normal->count);
          v.values = mem_alloc_n<double>(env, normal->count);
          if (!v.indices || !v.values) {
            st = VRNERR_NO_MEMORY;
            break;
          }
          for (int k = 0; k < normal->count; ++k) {
            v.indices[k] = normal->indices[k];
            v.values[k] = normal->values[k];
            r[normal->indices[k]] -= normal->values[k];
          }
          v.count = normal->count;
          work += 3u * static_cast<uint64_t>(count) + 3u * static_cast<uint64_t>(normal->count);
          continue;
        }
        int nz = 0;
        for (int t = 0; t < count; ++t) nz += mu[q] != 0.0 && g[touched[t]] != 0.0 ? 1 : 0;
        v.indices = mem_alloc_n<int>(env, std::max(nz, 1));
        v.values = mem_alloc_n<double>(env, std::max(nz, 1));
        if (!v.indices || !v.values) st = VRNERR_NO_MEMORY;
        v.count = 0;
        for (int t = 0; t < count; ++t) {
          const int j = touched[t];
          if (!st && mu[q] != 0.0 && g[j] != 0.0) {
            v.indices[v.count] = j;
            v.values[v.count++] = mu[q] * g[j];
            r[j] -= mu[q] * g[j];
          }
          g[j] = 0;
          mark[j] = 0;
        }
        work += 6u * static_cast<uint64_t>(count);
      }
      if (st) {
        release();
        return st;
      }
      store_duals(si, env->qp_params->qc_duals_with_quadratic_terms ? dv : r, pi, n, total, m);
      store_dual_vectors(env, si, &grad, nq);
    }
  }
  if (!duals) drop_duals(env, si);
  clk_charge(env_counter(env), work);
  release();
  return 0;
}
