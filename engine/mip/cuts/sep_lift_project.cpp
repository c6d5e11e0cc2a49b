// sep_lift_project: lift-and-project cuts through the membership LP.
//
// The membership LP (built once per call in a child environment, in the
// space of the columns that are off their bounds at x*):
//   rows      lambda b'_i - s_i <= a_i z <= lambda b'_i   ('L' row, slack s_i at x*),
//             lambda b'_i <= a_i z <= lambda b'_i + s_i   ('G' row),  a_i z = lambda b'_i ('E' row, or s_i <= tau),
//   bounds    max(lambda l, lambda u - (u - x)) <= z_j <= min(lambda u, lambda l + (x - l)),
//   objective min -z_k,
// b' being the right-hand sides with the columns at their bounds moved over.
// Each candidate changes only the objective entry of k, the right-hand sides
// of the rows with b'_i != 0 and the bounds of the bounded columns, and
// re-solves from the previous basis.  x* is separated when the largest z_k
// stays below lambda ceil(x*_k).
#include "mip/cuts/sep_lift_project.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "mip/cuts/cuts.h"
#include "mip/cuts/kernel.h"
#include "mip/records/cut_pool.h"
#include "mip/cuts/sep_gomory_frac.h"
#include "mip/cuts/tableau.h"
#include "mip/subsolve/subsolve.h"
#include "lpopt/lpopt.h"
#include "mip/branch/branching.h"
#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "simplex/simplex.h"

namespace {

constexpr double kInf = 1e20;

inline bool is_finite_bound(double v) { return std::fabs(v) < kInf; }

}  // namespace

void cut_landp_free_support(Environment *env, LandpSupport *s) {
  Allocator *a = env->allocator;
  mem_free_ptr(a, &s->col_map);
  mem_free_ptr(a, &s->kept_col);
  mem_free_ptr(a, &s->bounded_pos);
  mem_free_ptr(a, &s->bounded_type);
  mem_free_ptr(a, &s->projected);
  mem_free_ptr(a, &s->rhs);
  mem_free_ptr(a, &s->row_map);
  mem_free_ptr(a, &s->kept_row);
  mem_free_ptr(a, &s->status);
  mem_free_ptr(a, &s->side);
}

int cut_landp_reduce_support(Environment *env, const SeparationContext *ctx, const double *x, const double *lb,
                             const double *ub, double tau, int ctx_rows, LandpSupport *s) {
  std::memset(static_cast<void *>(s), 0, sizeof(*s));
  const int n = ctx->ncols, m = std::min(ctx->model_rows, ctx->nrows);
  s->n = n;
  s->m = m;
  const int64_t N = std::max(n, 1), M = std::max(m, 1), D = std::max(n + ctx_rows, 1);
  s->col_map = mem_alloc_n<int32_t>(env, N);
  s->kept_col = mem_alloc_n<int32_t>(env, N);
  s->bounded_pos = mem_alloc_n<int32_t>(env, N);
  s->bounded_type = mem_alloc_n<char>(env, N);
  s->projected = mem_alloc_n<double>(env, N);
  s->rhs = mem_alloc_n<double>(env, M);
  s->row_map = mem_alloc_n<int32_t>(env, M);
  s->kept_row = mem_alloc_n<int32_t>(env, M);
  s->status = mem_alloc_n<int32_t>(env, D);
  s->side = mem_alloc_n<int32_t>(env, D);
  double *amin = mem_alloc_n<double>(env, M), *amax = mem_alloc_n<double>(env, M);
  char *inf = mem_alloc_n<char>(env, M);
  auto done = [&](int st) {
    mem_free_ptr(env->allocator, &amin);
    mem_free_ptr(env->allocator, &amax);
    mem_free_ptr(env->allocator, &inf);
    if (st) cut_landp_free_support(env, s);
    return st;
  };
  if (!s->col_map || !s->kept_col || !s->bounded_pos || !s->bounded_type || !s->projected || !s->rhs ||
      !s->row_map || !s->kept_row || !s->status || !s->side || !amin || !amax || !inf)
    return done(1001);
  for (int j = 0; j < n + ctx_rows; ++j) s->status[j] = 1, s->side[j] = 0;
  // Columns: projected at a bound, or kept (bounded on both sides, one, or free).
  for (int j = 0; j < n; ++j) {
    const double l = lb[j], u = ub[j], v = x[j];
    int map = 0, side = 0;
    double val = 0;
    char type = 0;
    if (is_finite_bound(l) && is_finite_bound(u)) {
      if (u - l <= tau) map = -1, side = 1, val = (l > v + tau || v > u + tau) ? v : l;
      else if (v - l <= tau) map = -1, side = 0, val = l > v + tau ? v : l;
      else if (u - v <= tau) map = -2, side = 2, val = v > u + tau ? v : u;
      else type = 'B';
    } else if (is_finite_bound(l)) {
      if (v - l <= tau) map = -1, side = 0, val = l > v + tau ? v : l;
      else type = 'L';
    } else if (is_finite_bound(u)) {
      if (u - v <= tau) map = -2, side = 2, val = v > u + tau ? v : u;
      else type = 'U';
    } else {
      type = 'F';
    }
    if (map < 0) {
      s->col_map[j] = map;
      s->projected[j] = val;
      s->status[j] = map == -1 ? 0 : 2;
      s->side[j] = side;
    } else {
      s->col_map[j] = s->kept_cols;
      s->kept_col[s->kept_cols++] = j;
      s->projected[j] = 0;
      if (type != 'F') {
        s->bounded_pos[s->bounded] = s->col_map[j];
        s->bounded_type[s->bounded++] = type;
      }
    }
  }
  // Rows: reduced right-hand sides and the activity range over the kept columns.
  int64_t nz = 0;
  for (int i = 0; i < m; ++i) {
    double b = ctx->row_rhs[i], lo = 0, hi = 0;
    int flags = 0;   // 1 infinite minimum, 2 infinite maximum
    for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k) {
      const int j = ctx->row_ind[k];
      if (j >= n) continue;
      const double a = ctx->row_val[k];
      ++nz;
      if (s->col_map[j] < 0) {
        b -= a * s->projected[j];
        continue;
      }
      const double l = lb[j], u = ub[j];
      const double for_min = a > 0 ? l : u, for_max = a > 0 ? u : l;
      if (is_finite_bound(for_min)) lo += a * for_min;
      else flags |= 1;
      if (is_finite_bound(for_max)) hi += a * for_max;
      else flags |= 2;
    }
    s->rhs[i] = b;
    const char sense = ctx->row_sense[i];
    const bool can_max = (flags & 2) || hi - b > tau, can_min = (flags & 1) || lo - b < -tau;
    const bool keep = sense == 'L' ? can_max : sense == 'G' ? can_min : (can_max || can_min);
    if (keep) {
      s->row_map[i] = s->kept_rows;
      s->kept_row[s->kept_rows++] = i;
    } else {
      s->row_map[i] = -1;
      s->status[n + i] = 1;
    }
  }
  clk_charge(env_counter(env), static_cast<uint64_t>(15 * static_cast<int64_t>(m) + 2 * (m / 2) + 7 *
                                                         static_cast<int64_t>(n) + 2 * s->bounded + 2 * nz));
  return done(0);
}

namespace {

// One call's working state.
struct LandpCall {
  LandpSupport sup{};
  CutAuxLp aux{};
  SparseInequality *base = nullptr;
  int32_t *cand = nullptr;      // candidate columns
  double *score = nullptr;      // their scores
  int32_t *order = nullptr;     // candidate order
  int32_t *head = nullptr;      // [lp rows] work for the fractional scan
  int32_t *pos = nullptr, *col = nullptr;
  double *frac = nullptr, *down = nullptr, *up = nullptr;
  // Membership LP data.
  double *slack = nullptr;      // [m'] |slack| of each kept row at x*
  char *msense = nullptr;       // [m'] sense of each kept row in the membership LP
  int32_t *scaled = nullptr;    // [m'] kept rows with b' != 0
  int nscaled = 0;
  double *pi = nullptr;         // [m']
  int32_t *cstat = nullptr, *rstat = nullptr;   // [n'], [m']
  uint8_t *low_comp = nullptr;  // [n'] the lower bound came from the complement side
  uint8_t *up_z = nullptr;      // [n'] the upper bound came from the z side
  int32_t *bidx = nullptr;      // [2 b'] bound change indices
  char *blet = nullptr;         // [2 b']
  double *bval = nullptr;       // [2 b'] and right-hand side values
  int32_t *ridx = nullptr;
  double *rval = nullptr;
};

void free_call(Environment *env, LandpCall *c) {
  Allocator *a = env->allocator;
  cut_landp_free_support(env, &c->sup);
  cut_close_aux_lp(env, &c->aux);
  cut_free_inequality(env, &c->base);
  mem_free_ptr(a, &c->cand);
  mem_free_ptr(a, &c->score);
  mem_free_ptr(a, &c->order);
  mem_free_ptr(a, &c->head);
  mem_free_ptr(a, &c->pos);
  mem_free_ptr(a, &c->col);
  mem_free_ptr(a, &c->frac);
  mem_free_ptr(a, &c->down);
  mem_free_ptr(a, &c->up);
  mem_free_ptr(a, &c->slack);
  mem_free_ptr(a, &c->msense);
  mem_free_ptr(a, &c->scaled);
  mem_free_ptr(a, &c->pi);
  mem_free_ptr(a, &c->cstat);
  mem_free_ptr(a, &c->rstat);
  mem_free_ptr(a, &c->low_comp);
  mem_free_ptr(a, &c->up_z);
  mem_free_ptr(a, &c->bidx);
  mem_free_ptr(a, &c->blet);
  mem_free_ptr(a, &c->bval);
  mem_free_ptr(a, &c->ridx);
  mem_free_ptr(a, &c->rval);
}

// The membership LP over the support (once per call).
int build_membership_lp(Environment *env, const SeparationContext *ctx, double tau, LandpCall *c) {
  LandpSupport &s = c->sup;
  const int n = s.n, np = s.kept_cols, mp = s.kept_rows;
  const int64_t NP = std::max(np, 1), MP = std::max(mp, 1), BP = std::max(2 * s.bounded, 1);
  c->slack = mem_alloc_n<double>(env, MP);
  c->msense = mem_alloc_n<char>(env, MP);
  c->scaled = mem_alloc_n<int32_t>(env, MP);
  c->pi = mem_alloc_n<double>(env, MP);
  c->cstat = mem_alloc_n<int32_t>(env, NP);
  c->rstat = mem_alloc_n<int32_t>(env, MP);
  c->low_comp = mem_alloc_n<uint8_t>(env, NP);
  c->up_z = mem_alloc_n<uint8_t>(env, NP);
  c->bidx = mem_alloc_n<int32_t>(env, BP);
  c->blet = mem_alloc_n<char>(env, BP);
  c->bval = mem_alloc_n<double>(env, std::max<int64_t>(BP, MP));
  c->ridx = mem_alloc_n<int32_t>(env, MP);
  c->rval = mem_alloc_n<double>(env, MP);
  double *rng = mem_alloc_n<double>(env, MP), *rhs0 = mem_alloc_n<double>(env, MP);
  int64_t *cbeg = mem_alloc_n<int64_t>(env, NP + 1);
  double *zero = mem_alloc_n<double>(env, NP), *cl = mem_alloc_n<double>(env, NP), *cu = mem_alloc_n<double>(env, NP);
  int32_t *cind = nullptr;
  double *cval = nullptr;
  auto done = [&](int st) {
    Allocator *a = env->allocator;
    mem_free_ptr(a, &rng);
    mem_free_ptr(a, &rhs0);
    mem_free_ptr(a, &cbeg);
    mem_free_ptr(a, &zero);
    mem_free_ptr(a, &cl);
    mem_free_ptr(a, &cu);
    mem_free_ptr(a, &cind);
    mem_free_ptr(a, &cval);
    return st;
  };
  if (!c->slack || !c->msense || !c->scaled || !c->pi || !c->cstat || !c->rstat || !c->low_comp || !c->up_z ||
      !c->bidx || !c->blet || !c->bval || !c->ridx || !c->rval || !rng || !rhs0 || !cbeg || !zero || !cl || !cu)
    return done(1001);
  WorkCounter *wc = env_counter(env);
  // Rows.
  c->nscaled = 0;
  int64_t nz = 0;
  for (int r = 0; r < mp; ++r) {
    const int i = s.kept_row[r];
    double act = 0;
    for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k)
      if (ctx->row_ind[k] < n) act += ctx->row_val[k] * ctx->x[ctx->row_ind[k]];
    const char sense = ctx->row_sense[i];
    const double sl = std::fabs(ctx->row_rhs[i] - act);
    c->slack[r] = sl;
    rng[r] = 0;
    if (sense == 'E' || sl <= tau) {
      c->msense[r] = 'E';
    } else {
      c->msense[r] = 'R';
      rng[r] = sl;
    }
    rhs0[r] = 0;
    if (s.rhs[i] != 0) c->scaled[c->nscaled++] = r;
    else if (c->msense[r] == 'R' && sense == 'L') rhs0[r] = -sl;
  }
  if (int st = lp_new_rows(c->aux.child, c->aux.lp, mp, rhs0, c->msense, rng, nullptr)) return done(st);
  // Columns, with their entries in the kept rows.
  for (int q = 0; q <= np; ++q) cbeg[q] = 0;
  for (int r = 0; r < mp; ++r) {
    const int i = s.kept_row[r];
    for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k) {
      const int j = ctx->row_ind[k];
      if (j < n && s.col_map[j] >= 0) ++cbeg[s.col_map[j] + 1], ++nz;
    }
  }
  for (int q = 0; q < np; ++q) cbeg[q + 1] += cbeg[q];
  cind = mem_alloc_n<int32_t>(env, std::max<int64_t>(nz, 1));
  cval = mem_alloc_n<double>(env, std::max<int64_t>(nz, 1));
  if (!cind || !cval) return done(1001);
  {
    int64_t *fill = mem_alloc_n<int64_t>(env, NP);
    if (!fill) return done(1001);
    for (int q = 0; q < np; ++q) fill[q] = cbeg[q];
    for (int r = 0; r < mp; ++r) {
      const int i = s.kept_row[r];
      for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k) {
        const int j = ctx->row_ind[k];
        if (j >= n || s.col_map[j] < 0) continue;
        const int64_t p = fill[s.col_map[j]]++;
        cind[p] = r;
        cval[p] = ctx->row_val[k];
      }
    }
    mem_free_ptr(env->allocator, &fill);
  }
  for (int q = 0; q < np; ++q) {
    const int j = s.kept_col[q];
    zero[q] = 0;
    cl[q] = is_finite_bound(ctx->lb[j]) ? ctx->lb[j] : -kInf;
    cu[q] = is_finite_bound(ctx->ub[j]) ? ctx->ub[j] : kInf;
  }
  if (int st = lp_add_cols(c->aux.child, c->aux.lp, np, nz, zero, cbeg, cind, cval, cl, cu, nullptr)) return done(st);
  if (int st = lp_prepare_query(c->aux.child, c->aux.lp)) return done(st);
  int64_t not_e = 0;
  for (int r = 0; r < mp; ++r) not_e += c->msense[r] != 'E';
  clk_charge(wc, static_cast<uint64_t>(7 * static_cast<int64_t>(np) + 7 * static_cast<int64_t>(mp) + 4 * mp + not_e +
                                       c->nscaled + 2 * static_cast<int64_t>(mp) + 3 * nz + 3 * np));
  return done(0);
}

// One candidate (column k, value v): 0 or a status; *separated_cut set when
// the kernel added a cut.
int landp_candidate(Environment *env, MipObject *mip, SeparationContext *ctx, CutSet *cutset, LandpCall *c, int k,
                    double tau, double quality, int *produced, int64_t *nnz_added) {
  LandpSupport &s = c->sup;
  Environment *ch = c->aux.child;
  vrnlp *mlp = c->aux.lp;
  WorkCounter *wc = env_counter(env);
  const int q = s.col_map[k];
  if (q < 0) return 0;
  const double v = ctx->x[k], lam = v - std::floor(v), ce = std::ceil(v);
  double minus_one = -1.0, zero = 0.0;
  if (int st = lp_chg_obj(ch, mlp, 1, &q, &minus_one)) return st;
  int st = 0;
  bool separated = false;
  int64_t units = 2 * (s.kept_cols / 2) + 3 * static_cast<int64_t>(c->nscaled);
  // Right-hand sides of the scaled rows.
  for (int t = 0; t < c->nscaled; ++t) {
    const int r = c->scaled[t];
    const int i = s.kept_row[r];
    double b = lam * s.rhs[i];
    if (ctx->row_sense[i] == 'L' && c->slack[r] > tau) b -= c->slack[r], ++units;
    c->ridx[t] = r;
    c->rval[t] = b;
  }
  if (c->nscaled > 0) st = lp_chg_rhs(ch, mlp, c->nscaled, c->ridx, c->rval);
  // Bounds of the bounded columns, upper first.
  int nb = 0;
  for (int t = 0; !st && t < s.bounded; ++t) {
    const int p = s.bounded_pos[t];
    const int j = s.kept_col[p];
    const double l = ctx->lb[j], u = ctx->ub[j], xj = ctx->x[j];
    double lo = 0, hi = 0;
    uint8_t lc = 0, uz = 0;
    switch (s.bounded_type[t]) {
      case 'L':
        lo = lam * l;
        hi = xj - l > tau ? lam * l + (xj - l) : lam * l;
        break;
      case 'U':
        hi = lam * u, uz = 1;
        lo = u - xj > tau ? lam * u - (u - xj) : lam * u;
        lc = 1;
        break;
      default:   // 'B'
        ++units;
        if (xj - l > tau && lam * l + (xj - l) > lam * u) hi = lam * u, uz = 1;
        else hi = xj - l > tau ? lam * l + (xj - l) : lam * l;
        if (u - xj > tau && lam * u - (u - xj) > lam * l) lo = lam * u - (u - xj), lc = 1;
        else if (u - xj > tau) lo = lam * l;
        else lo = lam * u, lc = 1;
        break;
    }
    c->low_comp[p] = lc;
    c->up_z[p] = uz;
    c->bidx[nb] = p, c->blet[nb] = 'U', c->bval[nb++] = hi;
    c->bidx[nb] = p, c->blet[nb] = 'L', c->bval[nb++] = lo;
  }
  units += 6 * static_cast<int64_t>(s.bounded);
  if (!st && nb > 0) st = lp_chg_bounds(ch, mlp, nb, c->bidx, c->blet, c->bval);
  if (!st) st = opt_lp_optimize(ch, mlp, nullptr);
  if (!st) {
    const int stat = lp_get_stat(mlp);
    double o = 0;
    bool have = false;
    if (stat == 1 || stat == 5) {
      have = lp_get_objval(ch, mlp, &o) == 0;
    } else if (stat == 25) {
      int method = 0, soltype = 0, pf = 0, df = 0;
      lp_get_solninfo(ch, mlp, &method, &soltype, &pf, &df);
      have = soltype == 1 && lp_get_objval(ch, mlp, &o) == 0;
    }
    separated = have && lam * ce + o > 1e-6;
  }
  if (!st && separated) {
    const int np = s.kept_cols, mp = s.kept_rows;
    st = lp_get_pi(ch, mlp, c->pi, 0, mp - 1);
    if (!st) st = lp_get_basis(ch, mlp, c->cstat, c->rstat);
    if (!st) {
      int64_t kept = 0, at_bound = 0;
      for (int r = 0; r < mp; ++r) {
        s.status[s.n + s.kept_row[r]] = c->rstat[r];
        if (std::fabs(c->pi[r]) > 1e-6) ++kept;
      }
      for (int p = 0; p < np; ++p) {
        const int j = s.kept_col[p];
        s.status[j] = c->cstat[p];
        if (c->cstat[p] == 0) s.side[j] = c->low_comp[p] ? 2 : 0, ++at_bound;
        else if (c->cstat[p] == 2) s.side[j] = c->up_z[p] ? 2 : 0, ++at_bound;
        else s.side[j] = 1;
      }
      units += 2 * kept + mp + 4 * static_cast<int64_t>(np) + at_bound + 3 * static_cast<int64_t>(mp);
    }
  }
  // The objective entry returns to 0 whatever happened.
  const int reset = lp_chg_obj(ch, mlp, 1, &q, &zero);
  clk_charge(wc, static_cast<uint64_t>(units));
  if (st) return st;
  if (reset) return reset;
  if (!separated) return 0;
  cut_clear_inequality(c->base, wc);
  for (int r = 0; r < s.kept_rows; ++r)
    if (std::fabs(c->pi[r]) > 1e-6) cut_add_row_multiple(c->base, ctx, s.kept_row[r], wc, -c->pi[r]);
  if (!(std::fabs(cut_get_coefficient(c->base, k, wc) - 1.0) <= 1e-10)) return 0;
  int kind = -1;
  double delta = 0, viol = 0;
  return cut_separate_base_row(env, mip, ctx, cutset, c->base, 0, 0.9999, quality, ctx->x, ctx->x_incumbent, ctx->lb,
                               ctx->ub, ctx->dual, s.status, s.side, 1 << CUT_GEN_GOMORY, CUT_LANDP, &kind, &delta,
                               &viol, produced, nnz_added);
}

}  // namespace

int cut_separate_landp(Environment *env, vrnlp *user_problem, vrnlp *problem, vrnlp *node_lp, MipObject *mip,
                       MipSearchRecord *search, SeparationContext *ctx, CutPool *pool, int slot, int max_cuts,
                       int64_t max_nnz, LandpState *state, const int32_t *columns, int column_count, int *out_cuts,
                       int64_t *out_nnz) {
  if (problem && lp_is_qcp(problem))
    return cut_landp_conic(env, user_problem, problem, node_lp, mip, search, ctx, pool, slot, max_cuts, max_nnz,
                           state, columns, column_count, out_cuts, out_nnz);
  return cut_landp_linear(env, user_problem, problem, node_lp, mip, search, ctx, pool, slot, max_cuts, max_nnz, state,
                          columns, column_count, out_cuts, out_nnz);
}

int cut_landp_conic(Environment *, vrnlp *, vrnlp *, vrnlp *, MipObject *, MipSearchRecord *, SeparationContext *,
                    CutPool *, int, int, int64_t, LandpState *, const int32_t *, int, int *out_cuts,
                    int64_t *out_nnz) {
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  return 0;
}

int cut_landp_linear(Environment *env, vrnlp *, vrnlp *problem, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                     SeparationContext *ctx, CutPool *pool, int slot, int max_cuts, int64_t max_nnz,
                     LandpState *state, const int32_t *columns, int column_count, int *out_cuts, int64_t *out_nnz) {
  int produced = 0, tried = 0, status = 0;
  int64_t nnz_added = 0;
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  const MipParamValues *P = env->mip_params;
  int setting = mip ? mip->cut_switches.liftproj_cuts : P->landpcuts;
  if (setting == 0 && P->mipemphasis == 3) setting = 2;
  LandpCall c;
  WorkCounter *wc = env_counter(env);
  auto finish = [&](int st) {
    if (out_cuts) *out_cuts = produced;
    if (out_nnz) *out_nnz = nnz_added;
    free_call(env, &c);
    if (state) {
      ++state->calls;
      if (state->calls >= state->call_limit) {
        state->disabled = 1;
      } else if ((state->calls > 1 || P->fracpass >= 0) && tried > 0 && setting < 2) {
        const int need = std::max(1, static_cast<int>(std::floor(0.1 * tried + 0.5)));
        if (produced < need) state->disabled = 1;
      }
    }
    return st;
  };
  if ((columns && column_count <= 0) || max_cuts < 1 || max_nnz < 1 || !problem || !lp || !ctx || !state ||
      state->disabled || lp_get_numrows(env, problem) < 1)
    return finish(0);
  if (lp_is_qcp(problem) || lp_is_qp(problem) || lp_is_qcp(lp) || (mip && !mip->no_quadratic)) return finish(0);
  if ((status = cut_load_sep_context(env, ctx, problem, lp, mip, search))) return finish(status);
  const int n = ctx->ncols;
  const double tau = std::max(env->lp_params->eprhs, 1e-6);
  // --- the candidate list ------------------------------------------------------------
  int count = 0;
  const int lpm = lp_get_numrows(env, lp);
  const int64_t cap = std::max({n, lpm, column_count, 1});
  c.cand = mem_alloc_n<int32_t>(env, cap);
  c.score = mem_alloc_n<double>(env, cap);
  c.order = mem_alloc_n<int32_t>(env, cap);
  if (!c.cand || !c.score || !c.order) return finish(1001);
  if (columns) {
    for (int k = 0; k < column_count; ++k) c.cand[count] = columns[k], c.order[count] = count, ++count;
  } else {
    if (!lp_is_optimal(lp) || !lp_has_lp_simplex_status(lp)) return finish(0);
    if ((status = spx_setup_from_basis(env, lp, 1, 1))) return finish(status);
    const int64_t M = std::max(lpm, 1);
    c.head = mem_alloc_n<int32_t>(env, M);
    c.pos = mem_alloc_n<int32_t>(env, M);
    c.col = mem_alloc_n<int32_t>(env, M);
    c.frac = mem_alloc_n<double>(env, M);
    c.down = mem_alloc_n<double>(env, M);
    c.up = mem_alloc_n<double>(env, M);
    if (!c.head || !c.pos || !c.col || !c.frac || !c.down || !c.up) return finish(1001);
    int nf = 0;
    if ((status = cut_tableau_fractional_basics(env, lp, ctx, std::max(P->epint, 1e-9), c.head, c.pos, c.col, c.frac,
                                                &nf)))
      return finish(status);
    IncumbentHolder *holder = mip ? mip_get_incumbent_holder(mip) : nullptr;
    const double cutoff = holder ? mip_get_cutoff(env, holder) : 1e75;
    double obj = 0;
    lp_get_objval(env, lp, &obj);
    obj *= lp_get_objsen(lp) < 0 ? -1.0 : 1.0;
    double gap = cutoff - obj, t = P->epint;
    if (gap > 1e37) gap = 1e37, t = std::max(1e-4, t);
    for (int k = 0; k < nf; ++k) c.down[k] = c.up[k] = 0;
    brn_dual_penalties(env, lp, nf, c.pos, c.frac, c.down, c.up, P->epint, tau, gap);
    // The separator runs in the root cut loop: a bound it proves is global.
    double *glb = mip ? mip->lower_bounds : nullptr, *gub = mip ? mip->upper_bounds : nullptr;
    if (glb && gub) thr_rwlock_write(env, &mip->lock);
    for (int i = 0; i < nf; ++i) {
      const int k = c.col[i];
      const double x = ctx->x[k], fl = std::floor(x), ce = std::ceil(x);
      if (!(ctx->lb[k] <= fl && ce <= ctx->ub[k] && fl != ce)) continue;
      // A penalty of 0 carries no information.
      bool up_cut = c.up[i] > 0 && c.up[i] >= gap, down_cut = c.down[i] > 0 && c.down[i] >= gap;
      if (up_cut) {
        if (gap == 1e37 && x >= ctx->ub[k] - t) c.up[i] = 0.9999 * gap, up_cut = false;
        else cut_lower_upper_bound(ctx, gub, k, fl), ++produced;
      }
      if (down_cut) {
        if (gap == 1e37 && ctx->lb[k] + t >= x) c.down[i] = 0.9999 * gap, down_cut = false;
        else cut_raise_lower_bound(ctx, glb, k, ce), ++produced;
      }
      const double f = x - fl;
      if (!(c.down[i] >= gap && c.down[i] > 0) && !(c.up[i] >= gap && c.up[i] > 0) && f >= 0.1 && f <= 0.9) {
        c.cand[count] = k;
        c.score[count] = 100.0 * std::min(c.down[i], c.up[i]) + std::max(c.down[i], c.up[i]);
        c.order[count] = count;
        ++count;
      }
    }
    if (glb && gub) thr_rwlock_unlock(&mip->lock);
    clk_charge(wc, static_cast<uint64_t>(7 * static_cast<int64_t>(nf) + 2 * count));
    std::stable_sort(c.order, c.order + count, [&](int a, int b) { return c.score[a] > c.score[b]; });
  }
  if (count == 0) return finish(0);
  // --- the membership LP ---------------------------------------------------------------
  if (state->calls == 0) {
    const int64_t root_work = mip ? std::max<int64_t>(mip->timing_words[2], 0) : 0;
    state->lp_time_limit = clk_ticks_from_units(static_cast<uint64_t>(root_work / 50 + 5000000));
  }
  if ((status = cut_create_inequality(env, &c.base, ctx))) return finish(status);
  if ((status = cut_open_aux_lp(env, MIP_SUB_ENV_DEFAULTS, state->lp_time_limit, "", &c.aux))) return finish(status);
  if ((status = cut_landp_reduce_support(env, ctx, ctx->x, ctx->lb, ctx->ub, tau, ctx->nrows, &c.sup)))
    return finish(status);
  if (c.sup.kept_cols == 0 || c.sup.kept_rows == 0) return finish(0);
  if ((status = build_membership_lp(env, ctx, tau, &c))) return finish(status);
  const int limit = setting == 3 ? 2100000000 : setting == 2 ? 100 : 50;
  const double quality = (setting >= 2 || P->cut_row_factor >= 2) ? 1e101 : 1e100;
  CutSet *cutset = pool ? cut_slot_cutset(pool, slot) : nullptr;
  for (int t = 0; t < count; ++t) {
    clk_charge(wc, 2);
    if (produced >= max_cuts || nnz_added >= max_nnz || tried >= limit) break;
    if (int st = env_check_termination(env)) {
      status = env_map_stop_status_to_mip(st);
      break;
    }
    const int k = c.cand[c.order[t]];
    if (k < 0 || k >= n) continue;
    const double f = ctx->x[k] - std::floor(ctx->x[k]);
    if (f < 0.1 || f > 0.9) continue;
    ++tried;
    if ((status = landp_candidate(env, mip, ctx, cutset, &c, k, tau, quality, &produced, &nnz_added))) break;
  }
  return finish(status);
}
