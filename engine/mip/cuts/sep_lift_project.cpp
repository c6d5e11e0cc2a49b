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
#include "mip/pools/cut_pool.h"
#include "mip/cuts/sep_gomory_frac.h"
#include "mip/cuts/tableau.h"
#include "mip/records/cone_list.h"
#include "mip/structure/cone_cuts.h"
#include "mip/structure/propagation.h"
#include "mip/subsolve/subsolve.h"
#include "lpopt/lpopt.h"
#include "mip/branch/variable_select.h"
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

namespace {

// The reduction itself; conic: the conic variant's work rate (8 per row, 7
// per column, 3 per entry of a projected or free column and 4 per entry of
// another kept column, 2 per bounded kept column) instead of the linear one.
int reduce_support(Environment *env, const SeparationContext *ctx, const double *x, const double *lb,
                   const double *ub, double tau, int ctx_rows, bool conic, LandpSupport *s) {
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
  int64_t nz = 0, plain_entries = 0, kept_entries = 0;
  for (int i = 0; i < m; ++i) {
    double b = ctx->row_rhs[i], lo = 0, hi = 0;
    int flags = 0;   // 1 infinite minimum, 2 infinite maximum
    for (int64_t k = ctx->row_beg[i]; k < ctx->row_end[i]; ++k) {
      const int j = ctx->row_ind[k];
      if (j >= n) continue;
      const double a = ctx->row_val[k];
      ++nz;
      if (s->col_map[j] < 0) {
        ++plain_entries;
        b -= a * s->projected[j];
        continue;
      }
      if (is_finite_bound(lb[j]) || is_finite_bound(ub[j])) ++kept_entries;
      else ++plain_entries;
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
  if (conic)
    clk_charge(env_counter(env), static_cast<uint64_t>(8 * static_cast<int64_t>(std::max(ctx_rows, m)) +
                                                       7 * static_cast<int64_t>(n) + 3 * plain_entries +
                                                       4 * kept_entries + 2 * s->bounded));
  else
    clk_charge(env_counter(env), static_cast<uint64_t>(15 * static_cast<int64_t>(m) + 2 * (m / 2) +
                                                       7 * static_cast<int64_t>(n) + 2 * s->bounded + 2 * nz));
  return done(0);
}

}  // namespace

int cut_landp_reduce_support(Environment *env, const SeparationContext *ctx, const double *x, const double *lb,
                             const double *ub, double tau, int ctx_rows, LandpSupport *s) {
  return reduce_support(env, ctx, x, lb, ub, tau, ctx_rows, false, s);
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
  double *mlb = nullptr, *mub = nullptr;  // [n'] the membership columns' bounds of the current candidate
  // The conic variant's refinement (allocated once per call).
  double *z = nullptr;          // [n'] the membership solution
  double *p_comp = nullptr;     // [n] (x* - p1) / (1 - lambda)
  double *p_z = nullptr;        // [n] p1 / lambda
  int32_t *eind = nullptr;      // [n + 1] entries of one membership row or one cut
  double *eval = nullptr;       // [n + 1]
  SeparationContext *own_ctx = nullptr;  // private context over the node LP's rows, or null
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
  mem_free_ptr(a, &c->mlb);
  mem_free_ptr(a, &c->mub);
  mem_free_ptr(a, &c->z);
  mem_free_ptr(a, &c->p_comp);
  mem_free_ptr(a, &c->p_z);
  mem_free_ptr(a, &c->eind);
  mem_free_ptr(a, &c->eval);
  if (c->own_ctx) cut_free_sep_context(env, &c->own_ctx);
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
  c->mlb = mem_alloc_n<double>(env, NP);
  c->mub = mem_alloc_n<double>(env, NP);
  double *rng = mem_alloc_n<double>(env, MP), *rhs0 = mem_alloc_n<double>(env, MP);
  int64_t *cbeg = mem_alloc_n<int64_t>(env, NP + 1);
  double *zero = mem_alloc_n<double>(env, NP);
  int32_t *cind = nullptr;
  double *cval = nullptr;
  auto done = [&](int st) {
    Allocator *a = env->allocator;
    mem_free_ptr(a, &rng);
    mem_free_ptr(a, &rhs0);
    mem_free_ptr(a, &cbeg);
    mem_free_ptr(a, &zero);
    mem_free_ptr(a, &cind);
    mem_free_ptr(a, &cval);
    return st;
  };
  if (!c->slack || !c->msense || !c->scaled || !c->pi || !c->cstat || !c->rstat || !c->low_comp || !c->up_z ||
      !c->bidx || !c->blet || !c->bval || !c->ridx || !c->rval || !c->mlb || !c->mub || !rng || !rhs0 || !cbeg ||
      !zero)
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
    c->mlb[q] = is_finite_bound(ctx->lb[j]) ? ctx->lb[j] : -kInf;
    c->mub[q] = is_finite_bound(ctx->ub[j]) ? ctx->ub[j] : kInf;
  }
  if (int st = lp_add_cols(c->aux.child, c->aux.lp, np, nz, zero, cbeg, cind, cval, c->mlb, c->mub, nullptr))
    return done(st);
  if (int st = lp_prepare_query(c->aux.child, c->aux.lp)) return done(st);
  int64_t not_e = 0;
  for (int r = 0; r < mp; ++r) not_e += c->msense[r] != 'E';
  clk_charge(wc, static_cast<uint64_t>(7 * static_cast<int64_t>(np) + 7 * static_cast<int64_t>(mp) + 4 * mp + not_e +
                                       c->nscaled + 2 * static_cast<int64_t>(mp) + 3 * nz + 3 * np));
  return done(0);
}

// The membership LP of candidate k (membership column q, lambda): objective
// -z_q, the scaled right-hand sides and the bounds of the bounded columns
// (upper first), recording which side gave each bound.  0 or the status of a
// failing change (the objective entry is then already set).  *units gets the
// work of the set-up.
int set_candidate_lp(Environment *env, const SeparationContext *ctx, LandpCall *c, int q, double lam, double tau,
                     int64_t *units) {
  (void)env;
  LandpSupport &s = c->sup;
  Environment *ch = c->aux.child;
  vrnlp *mlp = c->aux.lp;
  double minus_one = -1.0;
  if (int st = lp_chg_obj(ch, mlp, 1, &q, &minus_one)) return st;
  int st = 0;
  *units += 2 * (s.kept_cols / 2) + 3 * static_cast<int64_t>(c->nscaled);
  // Right-hand sides of the scaled rows.
  for (int t = 0; t < c->nscaled; ++t) {
    const int r = c->scaled[t];
    const int i = s.kept_row[r];
    double b = lam * s.rhs[i];
    if (ctx->row_sense[i] == 'L' && c->slack[r] > tau) b -= c->slack[r], ++*units;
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
        ++*units;
        if (xj - l > tau && lam * l + (xj - l) > lam * u) hi = lam * u, uz = 1;
        else hi = xj - l > tau ? lam * l + (xj - l) : lam * l;
        if (u - xj > tau && lam * u - (u - xj) > lam * l) lo = lam * u - (u - xj), lc = 1;
        else if (u - xj > tau) lo = lam * l;
        else lo = lam * u, lc = 1;
        break;
    }
    c->low_comp[p] = lc;
    c->up_z[p] = uz;
    c->mlb[p] = lo;
    c->mub[p] = hi;
    c->bidx[nb] = p, c->blet[nb] = 'U', c->bval[nb++] = hi;
    c->bidx[nb] = p, c->blet[nb] = 'L', c->bval[nb++] = lo;
  }
  *units += 6 * static_cast<int64_t>(s.bounded);
  if (!st && nb > 0) st = lp_chg_bounds(ch, mlp, nb, c->bidx, c->blet, c->bval);
  return st;
}

// The objective value of a solved membership LP: the solve was optimal
// (status 1 or 5), or stopped at its deterministic time limit (25) holding a
// basic solution (*limited set).  false otherwise.
bool membership_objective(Environment *ch, vrnlp *mlp, double *o, bool *optimal, bool *limited) {
  const int stat = lp_get_stat(mlp);
  *optimal = *limited = false;
  if (stat == 1 || stat == 5) {
    *optimal = true;
  } else if (stat == 25) {
    int method = 0, soltype = 0, pf = 0, df = 0;
    lp_get_solninfo(ch, mlp, &method, &soltype, &pf, &df);
    *limited = soltype == 1;
  }
  if (!*optimal && !*limited) return false;
  return lp_get_objval(ch, mlp, o) == 0;
}

// The bound side of kept column p after a solve: status 0 (at lower) gives 2
// when its lower bound came from the complement side, status 2 (at upper) 2
// when its upper bound came from the z side, else 0; a basic column 1.
inline int32_t bound_side(const LandpCall *c, int p, int status) {
  if (status == 0) return c->low_comp[p] ? 2 : 0;
  if (status == 2) return c->up_z[p] ? 2 : 0;
  return 1;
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
  double zero = 0.0;
  int64_t units = 0;
  int st = set_candidate_lp(env, ctx, c, q, lam, tau, &units);
  bool separated = false;
  if (!st) st = opt_lp_optimize(ch, mlp, nullptr);
  if (!st) {
    double o = 0;
    bool optimal = false, limited = false;
    separated = membership_objective(ch, mlp, &o, &optimal, &limited) && lam * ce + o > 1e-6;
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
        s.side[j] = bound_side(c, p, c->cstat[p]);
        at_bound += c->cstat[p] == 0 || c->cstat[p] == 2;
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

// The lift-and-project setting of the call: the MIP object's copy (the
// parameter without one), automatic becoming aggressive under MIP emphasis 3.
int landp_setting(const Environment *env, const MipObject *mip) {
  const MipParamValues *P = env->mip_params;
  int setting = mip ? mip->cut_switches.liftproj_cuts : P->landpcuts;
  if (setting == 0 && P->mipemphasis == 3) setting = 2;
  return setting;
}

// The candidate list of a call: the handed-on columns as they stand, or the
// fractional basic integer columns of the optimal node LP scored by their
// dual penalties (100 min + max), best first in c->order, with a fractional
// part in [fmin, fmax].  A branch whose penalty reaches the cutoff gap
// tightens the column's bound instead (in the context and the MIP object's
// global bounds; *produced counts it).  *count is 0 when the node LP is not
// optimal with a simplex basis.  0 or a status.
int build_candidates(Environment *env, vrnlp *lp, MipObject *mip, SeparationContext *ctx, double tau, double fmin,
                     double fmax, const int32_t *columns, int column_count, LandpCall *c, int *count_out,
                     int *produced) {
  const MipParamValues *P = env->mip_params;
  WorkCounter *wc = env_counter(env);
  const int n = ctx->ncols;
  int count = 0;
  *count_out = 0;
  const int lpm = lp_get_numrows(env, lp);
  const int64_t cap = std::max({n, lpm, column_count, 1});
  c->cand = mem_alloc_n<int32_t>(env, cap);
  c->score = mem_alloc_n<double>(env, cap);
  c->order = mem_alloc_n<int32_t>(env, cap);
  if (!c->cand || !c->score || !c->order) return 1001;
  if (columns) {
    for (int k = 0; k < column_count; ++k) c->cand[count] = columns[k], c->order[count] = count, ++count;
    *count_out = count;
    return 0;
  }
  if (!lp_is_optimal(lp) || !lp_has_lp_simplex_status(lp)) return 0;
  if (int st = spx_setup_from_basis(env, lp, 1, 1)) return st;
  const int64_t M = std::max(lpm, 1);
  c->head = mem_alloc_n<int32_t>(env, M);
  c->pos = mem_alloc_n<int32_t>(env, M);
  c->col = mem_alloc_n<int32_t>(env, M);
  c->frac = mem_alloc_n<double>(env, M);
  c->down = mem_alloc_n<double>(env, M);
  c->up = mem_alloc_n<double>(env, M);
  if (!c->head || !c->pos || !c->col || !c->frac || !c->down || !c->up) return 1001;
  int nf = 0;
  if (int st = cut_tableau_fractional_basics(env, lp, ctx, std::max(P->epint, 1e-9), c->head, c->pos, c->col,
                                             c->frac, &nf))
    return st;
  IncumbentHolder *holder = mip ? mip_get_incumbent_holder(mip) : nullptr;
  const double cutoff = holder ? mip_get_cutoff(env, holder) : 1e75;
  double obj = 0;
  lp_get_objval(env, lp, &obj);
  obj *= lp_get_objsen(lp) < 0 ? -1.0 : 1.0;
  double gap = cutoff - obj, t = P->epint;
  if (gap > 1e37) gap = 1e37, t = std::max(1e-4, t);
  // A node LP whose bound reaches the cutoff closes the node by itself:
  // only the sides no column can reach (infinite penalties) move bounds.
  if (gap <= 0) gap = 1e75;
  for (int k = 0; k < nf; ++k) c->down[k] = c->up[k] = 0;
  if (int st = brn_degradation_estimates(env, lp, nullptr, nf, c->pos, c->frac, c->down, P->epint, c->up)) return st;
  // The separator runs in the root cut loop: a bound it proves is global.
  double *glb = mip ? mip->lower_bounds : nullptr, *gub = mip ? mip->upper_bounds : nullptr;
  if (glb && gub) thr_rwlock_write(env, &mip->lock);
  for (int i = 0; i < nf; ++i) {
    const int k = c->col[i];
    const double x = ctx->x[k], fl = std::floor(x), ce = std::ceil(x);
    if (!(ctx->lb[k] <= fl && ce <= ctx->ub[k] && fl != ce)) continue;
    // A penalty of 0 carries no information.
    bool up_cut = c->up[i] > 0 && c->up[i] >= gap, down_cut = c->down[i] > 0 && c->down[i] >= gap;
    if (up_cut) {
      if (gap == 1e37 && x >= ctx->ub[k] - t) c->up[i] = 0.9999 * gap, up_cut = false;
      else cut_lower_upper_bound(ctx, gub, k, fl), ++*produced;
    }
    if (down_cut) {
      if (gap == 1e37 && ctx->lb[k] + t >= x) c->down[i] = 0.9999 * gap, down_cut = false;
      else cut_raise_lower_bound(ctx, glb, k, ce), ++*produced;
    }
    const double f = x - fl;
    if (!(c->down[i] >= gap && c->down[i] > 0) && !(c->up[i] >= gap && c->up[i] > 0) && f >= fmin && f <= fmax) {
      c->cand[count] = k;
      c->score[count] = 100.0 * std::min(c->down[i], c->up[i]) + std::max(c->down[i], c->up[i]);
      c->order[count] = count;
      ++count;
    }
  }
  if (glb && gub) thr_rwlock_unlock(&mip->lock);
  clk_charge(wc, static_cast<uint64_t>(7 * static_cast<int64_t>(nf) + 2 * count));
  std::stable_sort(c->order, c->order + count, [&](int a, int b) { return c->score[a] > c->score[b]; });
  *count_out = count;
  return 0;
}

// The ticks of the membership LPs, fixed on the first call from the work of
// the root LP solves.
void set_lp_time_limit(const MipObject *mip, LandpState *state) {
  if (state->calls != 0) return;
  const int64_t root_work = mip ? std::max<int64_t>(mip->timing_words[2], 0) : 0;
  state->lp_time_limit = clk_ticks_from_units(static_cast<uint64_t>(root_work / 50 + 5000000));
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

int cut_landp_linear(Environment *env, vrnlp *, vrnlp *problem, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                     SeparationContext *ctx, CutPool *pool, int slot, int max_cuts, int64_t max_nnz,
                     LandpState *state, const int32_t *columns, int column_count, int *out_cuts, int64_t *out_nnz) {
  int produced = 0, tried = 0, status = 0;
  int64_t nnz_added = 0;
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  const MipParamValues *P = env->mip_params;
  const int setting = landp_setting(env, mip);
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
  int count = 0;
  if ((status = build_candidates(env, lp, mip, ctx, tau, 0.1, 0.9, columns, column_count, &c, &count, &produced)))
    return finish(status);
  if (count == 0) return finish(0);
  // --- the membership LP ---------------------------------------------------------------
  set_lp_time_limit(mip, state);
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

// ============================================================================
// The conic variant
// ============================================================================

void cut_landp_release_scratch(Environment *env, LandpState *state) {
  if (!state) return;
  Allocator *a = env->allocator;
  cut_free_inequality(env, &state->row);
  mem_free_ptr(a, &state->status);
  mem_free_ptr(a, &state->side);
  mem_free_ptr(a, &state->row_status);
  mem_free_ptr(a, &state->row_mult);
  mem_free_ptr(a, &state->row_list);
  for (CutSet *&set : state->cone_cuts) cut_free_cutset(&set);
  state->row_capacity = state->kept_capacity = state->loaded_rows = state->kept_rows = 0;
  state->cone_used[0] = state->cone_used[1] = 0;
}

int cut_landp_prepare_state(Environment *env, const SeparationContext *ctx, LandpState *state, int columns, int rows,
                            int kept, int with_sets) {
  if (rows > 0) {
    const int64_t dim = static_cast<int64_t>(columns) + rows;
    if (!mem_resize_n(env->allocator, &state->status, dim) || !mem_resize_n(env->allocator, &state->side, dim) ||
        !mem_resize_n(env->allocator, &state->row_list, rows))
      return 1001;
    state->row_capacity = state->loaded_rows = rows;
  }
  if (kept > 0) {
    if (!mem_resize_n(env->allocator, &state->row_status, kept) ||
        !mem_resize_n(env->allocator, &state->row_mult, kept) ||
        !mem_resize_n(env->allocator, &state->row_list, kept))
      return 1001;
    state->kept_capacity = state->kept_rows = kept;
  }
  if (with_sets) {
    for (CutSet *&set : state->cone_cuts)
      if (!set) {
        if (int st = cut_create_cutset(env, 100, 1000, 0, 0, nullptr, &set)) return st;
      }
  }
  if (!state->row) {
    if (int st = cut_create_inequality(env, &state->row, ctx)) return st;
  }
  return 0;
}

int cut_landp_reduce_support_ctx(Environment *env, const SeparationContext *ctx, double tau, LandpState *state,
                                 LandpSupport *s) {
  if (int st = reduce_support(env, ctx, ctx->x, ctx->lb, ctx->ub, tau, ctx->nrows, true, s)) return st;
  // The statuses and bound sides go to the state's vectors (context rows
  // beyond the model rows: status 1, side 0, as the reduction leaves them).
  const int64_t dim = static_cast<int64_t>(ctx->ncols) + ctx->nrows;
  if (state->status && state->side && dim <= static_cast<int64_t>(ctx->ncols) + state->row_capacity) {
    std::memcpy(state->status, s->status, sizeof(int32_t) * static_cast<size_t>(dim));
    std::memcpy(state->side, s->side, sizeof(int32_t) * static_cast<size_t>(dim));
  }
  return 0;
}

namespace {

// What one call of the conic variant counts.
struct ConicTally {
  int produced = 0;          // cuts and bound tightenings
  int64_t nnz = 0;
  int64_t derived = 0;       // cuts the kernel derived from base rows that used conic rows
  int64_t cone_added = 0;    // conic cuts added to the slot's cut set as they are
};

// The per-candidate facts that the refinement reads.
struct ConicCandidate {
  int k;            // problem column
  int q;            // membership column
  double lam, fl, ce;
  double tau, eps;  // feasibility and integrality tolerances
  int rows_now;     // membership rows (m' at the start)
};

// Grows the state's vectors for `more` further context rows and membership
// rows (three times as many as asked once they run short).  0 or 1001.
int grow_state(Environment *env, const SeparationContext *ctx, LandpState *state, int rows_now, int more) {
  const int n = ctx->ncols;
  if (state->row_capacity < ctx->nrows + more) {
    const double want = static_cast<double>(n) + ctx->nrows + 3.0 * more;
    if (want >= 2.1e9) return 1001;
    const int R = ctx->nrows + 3 * more;
    const int64_t old_dim = static_cast<int64_t>(n) + state->row_capacity, dim = static_cast<int64_t>(n) + R;
    if (!mem_resize_n(env->allocator, &state->status, dim) || !mem_resize_n(env->allocator, &state->side, dim))
      return 1001;
    for (int64_t j = old_dim; j < dim; ++j) state->status[j] = 1, state->side[j] = 0;
    state->row_capacity = R;
  }
  if (state->kept_capacity < rows_now + more) {
    const double want = static_cast<double>(rows_now) + 3.0 * more;
    if (want >= 2.1e9) return 1001;
    const int K = rows_now + 3 * more;
    if (!mem_resize_n(env->allocator, &state->row_status, K) || !mem_resize_n(env->allocator, &state->row_mult, K) ||
        !mem_resize_n(env->allocator, &state->row_list, K))
      return 1001;
    state->kept_capacity = K;
  }
  return 0;
}

// Turns the cuts of one side's set (side 0: valid at the complement half,
// side 1: at the z half) not yet used into membership rows, homogenised in
// the candidate's column so that at z_c = lambda ceil(x*_K) each row is the
// cut applied to its half of the split, lifted on the candidate when x*
// violates it.  A cut on the candidate alone may settle it by a bound
// (*settled).  *added counts the membership rows added.  0 or a status.
int cut_landp_add_cut_rows(Environment *env, MipObject *mip, SeparationContext *ctx, CutSet *slot_set,
                           LandpState *state, LandpCall *c, const ConicCandidate &cc, int side, int *rows_now,
                           int *added, int *settled, ConicTally *tally) {
  WorkCounter *wc = env_counter(env);
  const LandpSupport &s = c->sup;
  CutSet *set = state->cone_cuts[side];
  Environment *ch = c->aux.child;
  vrnlp *mlp = c->aux.lp;
  int64_t units = 0;
  int st = 0;
  for (int pos = state->cone_used[side]; pos < set->count && !st; ++pos) {
    state->cone_used[side] = pos + 1;
    Cut *cut = nullptr;
    if (cut_cutset_get(set, pos, &cut) || !cut || cut->rank < 0) continue;
    ++units;
    if (cut->sense == 'E') continue;
    const double beta = cut->rhs;
    if (cut->nnz == 1 && cut->ind[0] == cc.k) {
      const double a = cut->val[0];
      double *gub = mip ? mip->upper_bounds : nullptr, *glb = mip ? mip->lower_bounds : nullptr;
      if (a > 0) {
        const double u = std::floor(beta / a + cc.eps);
        if (u <= cc.fl + cc.tau) {
          if (mip) thr_rwlock_write(env, &mip->lock);
          cut_lower_upper_bound(ctx, gub, cc.k, u);
          if (mip) thr_rwlock_unlock(&mip->lock);
          *settled = 1;
          break;
        }
      } else if (a < 0) {
        const double l = std::ceil(beta / a - cc.eps);
        if (l >= cc.ce - cc.tau) {
          if (mip) thr_rwlock_write(env, &mip->lock);
          cut_raise_lower_bound(ctx, glb, cc.k, l);
          if (mip) thr_rwlock_unlock(&mip->lock);
          *settled = 1;
          break;
        }
      }
      continue;
    }
    // The row over the membership columns and the cut's values at x*.
    double viol = -beta, w = 0, beta_r = beta;
    int nr = 0, at_c = -1;
    for (int t = 0; t < cut->nnz; ++t) {
      const int j = cut->ind[t];
      const double a = cut->val[t];
      viol += a * ctx->x[j];
      const int p = j < s.n ? s.col_map[j] : -1;
      if (p >= 0) {
        if (p == cc.q) at_c = nr;
        c->eind[nr] = p;
        c->eval[nr++] = a;
        w += a * ctx->x[j];
      } else if (j < s.n) {
        beta_r -= a * s.projected[j];
      }
    }
    w -= beta_r;
    units += 5 * static_cast<int64_t>(cut->nnz) + nr;
    if (viol > 100) {
      int dup = 0;
      if (slot_set && (st = cut_cutset_insert_locked(env, slot_set, cut, &dup, nullptr))) break;
      if (slot_set && !dup) ++tally->cone_added;
      continue;
    }
    // Largest value of the row over the membership bounds: a row that can
    // never exceed its right-hand side cuts nothing.
    double neg_min = 0;
    int infinite = 0;
    mip_row_min_activity(-1, nr, c->eind, c->eval, c->mlb, c->mub, 1, &neg_min, &infinite, wc);
    if (infinite == 0 && -neg_min - beta_r <= cc.tau) continue;
    const double d = std::max(w, viol);
    double e = 0, g = 0;
    if (d > cc.tau) {
      if (side == 0) g = -d / cc.lam, beta_r += g * cc.fl;
      else g = d / (1.0 - cc.lam), beta_r += g * cc.ce;
    } else if (std::fabs(viol) > cc.tau) {
      e = std::fabs(viol);
    }
    // The candidate's entry: the lifting and the homogenising term.
    const double h = side == 0 ? -1.0 : 1.0;
    if (at_c < 0) {
      at_c = nr;
      c->eind[nr] = cc.q;
      c->eval[nr++] = 0;
    }
    double cv = c->eval[at_c] + g;
    if (std::fabs(cv) <= 1e-10) cv = 0;
    cv += h;
    if (std::fabs(cv) <= 1e-10) cv = 0;
    c->eval[at_c] = cv;
    const char sense = side == 0 ? 'G' : 'L';
    const double rhs = side == 0 ? cc.lam * beta_r - e - cc.lam * cc.ce : cc.lam * beta_r + cc.lam * cc.ce;
    units += 3 * static_cast<int64_t>(nr);
    // Added only when the current membership solution violates it.
    double act = 0;
    for (int t = 0; t < nr; ++t) act += c->eval[t] * c->z[c->eind[t]];
    const double excess = side == 0 ? rhs - act : act - rhs;
    if (!(excess > cc.tau)) continue;
    const int64_t beg = 0;
    if ((st = lp_add_rows(ch, mlp, 0, 1, nr, &rhs, &sense, &beg, c->eind, c->eval, nullptr, nullptr))) break;
    if ((st = cut_append_row(env, ctx, cut->nnz, cut->ind, cut->val, 'L', cut->rank, cut->rhs, wc))) break;
    state->row_list[*rows_now] = ctx->nrows - 1;
    ++*rows_now;
    ++*added;
  }
  clk_charge(wc, static_cast<uint64_t>(units));
  return st;
}

// One candidate of the conic variant.  0 or a status.
int cut_landp_conic_candidate(Environment *env, MipObject *mip, vrnlp *problem, SeparationContext *ctx,
                              CutSet *slot_set, LandpState *state, LandpCall *c, int k, double tau, int per_piece,
                              ConicTally *tally) {
  LandpSupport &s = c->sup;
  Environment *ch = c->aux.child;
  vrnlp *mlp = c->aux.lp;
  WorkCounter *wc = env_counter(env);
  const int n = ctx->ncols, np = s.kept_cols, mp = s.kept_rows;
  ConicCandidate cc;
  cc.k = k;
  cc.q = s.col_map[k];
  if (cc.q < 0) return 0;
  const double v = ctx->x[k];
  cc.fl = std::floor(v), cc.ce = std::ceil(v), cc.lam = v - cc.fl;
  cc.tau = tau;
  cc.eps = env->mip_params->epint;
  cc.rows_now = mp;
  int64_t units = 0;
  int st = set_candidate_lp(env, ctx, c, cc.q, cc.lam, tau, &units);
  bool recorded = false, settled = false;
  double v0 = 0;
  int rec_rows = 0, refinements = 0;
  int rows_now = mp;
  // The inner loop of solves.
  while (!st) {
    if ((st = opt_lp_optimize(ch, mlp, nullptr))) break;
    double o = 0;
    bool optimal = false, limited = false;
    if (!membership_objective(ch, mlp, &o, &optimal, &limited)) break;
    if (limited && recorded) break;
    const double viol = o + cc.lam * cc.ce;
    bool refine;
    if (viol > 1e-6) {
      refine = optimal && cc.lam * (1.0 - cc.lam) - viol > 1e-5 && (!recorded || viol - v0 > 1e-5);
      // Record this solve: its duals and basis.
      if ((st = lp_get_pi(ch, mlp, state->row_mult, 0, rows_now - 1))) break;
      if ((st = lp_get_basis(ch, mlp, c->cstat, state->row_status))) break;
      recorded = true;
      v0 = viol;
      rec_rows = rows_now;
    } else {
      refine = optimal;
    }
    if (!refine) break;
    // At most 20 solves: the 20th refinement is not made.
    if (++refinements >= 20) break;
    if ((st = lp_get_x(ch, mlp, c->z, 0, np - 1))) break;
    for (CutSet *set : state->cone_cuts) cut_clear_cutset(env, set);
    state->cone_used[0] = state->cone_used[1] = 0;
    if (c->z[cc.q] - cc.lam * v <= std::max(10 * tau, 1e-5)) break;
    // The two halves of the split point over the context's columns.
    for (int j = 0; j < n; ++j) {
      const double p1 = s.col_map[j] >= 0 ? c->z[s.col_map[j]] : cc.lam * ctx->x[j];
      c->p_comp[j] = (ctx->x[j] - p1) / (1.0 - cc.lam);
      c->p_z[j] = p1 / cc.lam;
    }
    units += 9 * static_cast<int64_t>(n);
    int found_a = 0, found_b = 0;
    if ((st = qc_oa_separate(env, mip, problem, state->cone_cuts[0], c->p_comp, &found_a, 1e10, nullptr, nullptr,
                             nullptr, 3, per_piece)))
      break;
    if ((st = qc_oa_separate(env, mip, problem, state->cone_cuts[1], c->p_z, &found_b, 1e10, nullptr, nullptr,
                             nullptr, 3, per_piece)))
      break;
    const int found = cut_cutset_live_count(state->cone_cuts[0]) + cut_cutset_live_count(state->cone_cuts[1]);
    if (found == 0) break;
    int64_t entries = 0;
    for (CutSet *set : state->cone_cuts)
      for (int p = 0; p < set->count; ++p) {
        Cut *cut = nullptr;
        if (!cut_cutset_get(set, p, &cut) && cut && cut->rank >= 0) entries += cut->nnz + 1;
      }
    if ((st = grow_state(env, ctx, state, rows_now, found))) break;
    cut_free_inequality(env, &state->row);
    if ((st = cut_grow_rows(env, ctx, found, entries))) break;
    const int before = rows_now;
    int added = 0, settled_flag = 0;
    for (int side = 0; side < 2 && !st && !settled_flag; ++side)
      st = cut_landp_add_cut_rows(env, mip, ctx, slot_set, state, c, cc, side, &rows_now, &added, &settled_flag,
                                  tally);
    if (st) break;
    if (settled_flag) {
      settled = true;
      ++tally->produced;
      break;
    }
    if (added == 0) break;
    if ((st = lp_prepare_query(ch, mlp))) break;
    for (int r = before; r < rows_now; ++r) state->side[n + state->row_list[r]] = 0;
  }
  // The base row from the recorded solve.
  if (!st && recorded && !settled) {
    int64_t kept = 0, at_bound = 0;
    for (int r = rec_rows; r < rows_now; ++r) state->status[n + state->row_list[r]] = 1;
    for (int p = 0; p < np; ++p) {
      const int j = s.kept_col[p];
      state->status[j] = c->cstat[p];
      state->side[j] = bound_side(c, p, c->cstat[p]);
      at_bound += c->cstat[p] == 0 || c->cstat[p] == 2;
    }
    for (int r = 0; r < rec_rows; ++r) {
      state->status[n + state->row_list[r]] = state->row_status[r];
      if (std::fabs(state->row_mult[r]) > 1e-10) ++kept;
    }
    units += 2 * kept + rec_rows + 4 * static_cast<int64_t>(np) + at_bound + 3 * static_cast<int64_t>(rec_rows);
    if (!state->row) st = cut_create_inequality(env, &state->row, ctx);
    bool conic_rows = false, abandoned = false;
    if (!st) {
      cut_clear_inequality(state->row, wc);
      for (int r = 0; r < rec_rows && !abandoned; ++r) {
        const double pi = state->row_mult[r];
        if (!(std::fabs(pi) > 1e-10)) continue;
        if (r < mp) {
          cut_add_row_multiple(state->row, ctx, state->row_list[r], wc, -pi);
        } else {
          conic_rows = true;
          if (cut_add_row_multiple_relaxed(state->row, ctx, state->row_list[r], wc, -pi)) abandoned = true;
        }
      }
    }
    bool used = false;
    if (!st && !abandoned) {
      double coef = cut_get_coefficient(state->row, k, wc);
      if (coef > 1e-8 && coef < 0.9999999999) {
        cut_scale_inequality(state->row, wc, 1.0 / coef);
        coef = cut_get_coefficient(state->row, k, wc);
      }
      if (std::fabs(coef - 1.0) <= 1e-10 &&
          (!conic_rows || cut_row_basic_value_fractional(state->row, k, ctx->lb, ctx->ub, state->status, wc, 1e7,
                                                         1e-4, nullptr))) {
        used = true;
        const int before = tally->produced;
        int kind = -1;
        double delta = 0, best = 0;
        st = cut_separate_base_row(env, mip, ctx, slot_set, state->row, 0, 0.9999, 1e101, ctx->x,
                                   ctx->x_incumbent, ctx->lb, ctx->ub, ctx->dual, state->status, state->side,
                                   1 << CUT_GEN_GOMORY, CUT_LANDP, &kind, &delta, &best, &tally->produced,
                                   &tally->nnz);
        if (conic_rows && tally->produced > before) ++tally->derived;
      }
    }
    // Otherwise the recorded conic rows that the LP point violates go to the
    // slot's set as they are.
    if (!st && !used && conic_rows && slot_set) {
      for (int r = mp; r < rec_rows && !st; ++r) {
        if (!(std::fabs(state->row_mult[r]) > 1e-10)) continue;
        const int i = state->row_list[r];
        if (!(ctx->x[n + i] < -0.1)) continue;
        int nz = 0;
        for (int64_t e = ctx->row_beg[i]; e < ctx->row_end[i]; ++e)
          if (ctx->row_ind[e] < n) c->eind[nz] = ctx->row_ind[e], c->eval[nz++] = ctx->row_val[e];
        int dup = 0, rejected = 0;
        st = cut_add_to_cutset(env, slot_set, CUT_CONE, ctx->row_rank[i], nz, ctx->row_sense[i], ctx->row_rhs[i],
                               1e75, c->eind, c->eval, &dup, nullptr, &rejected);
        if (!st && !dup && !rejected) ++tally->cone_added;
      }
    }
  }
  // Always: the objective entry back to 0, the membership LP and the context
  // back to their rows.
  double zero = 0.0;
  const int reset = lp_chg_obj(ch, mlp, 1, &cc.q, &zero);
  if (rows_now > mp) {
    const int del = lp_del_rows(ch, mlp, mp, rows_now - 1);
    if (!st) st = del;
  }
  if (ctx->nrows > state->loaded_rows) cut_free_inequality(env, &state->row);
  for (CutSet *set : state->cone_cuts) cut_clear_cutset(env, set);
  state->cone_used[0] = state->cone_used[1] = 0;
  cut_restore_rows(env, ctx);
  clk_charge(wc, static_cast<uint64_t>(units));
  return st ? st : reset;
}

}  // namespace

int cut_landp_conic(Environment *env, vrnlp *, vrnlp *problem, vrnlp *lp, MipObject *mip, MipSearchRecord *search,
                    SeparationContext *given_ctx, CutPool *pool, int slot, int max_cuts, int64_t max_nnz,
                    LandpState *state, const int32_t *columns, int column_count, int *out_cuts, int64_t *out_nnz) {
  ConicTally tally;
  int tried = 0, status = 0;
  if (out_cuts) *out_cuts = 0;
  if (out_nnz) *out_nnz = 0;
  const MipParamValues *P = env->mip_params;
  const int setting = landp_setting(env, mip);
  LandpCall c;
  WorkCounter *wc = env_counter(env);
  auto finish = [&](int st) {
    if (out_cuts) *out_cuts = tally.produced;
    if (out_nnz) *out_nnz = tally.nnz;
    free_call(env, &c);
    if (state) {
      cut_landp_release_scratch(env, state);
      ++state->calls;
      if (state->calls >= state->call_limit) {
        state->disabled = 1;
      } else if ((state->calls > 1 || P->fracpass >= 0) && tried > 0 && setting < 2) {
        if (tally.derived > 0 || tally.cone_added > 0) state->idle_calls = 0;
        else if (++state->idle_calls >= 2) state->disabled = 1;
      }
    }
    return st;
  };
  if ((columns && column_count <= 0) || max_cuts < 1 || max_nnz < 1 || !problem || !lp || !given_ctx || !state ||
      state->disabled || lp_get_numrows(env, problem) < 1)
    return finish(0);
  if (lp_is_qp(problem) || lp_is_qcp(lp) || (mip && !mip->no_quadratic)) return finish(0);
  if ((status = cut_load_sep_context(env, given_ctx, problem, lp, mip, search))) return finish(status);
  // Conic cuts join the context as rows: a context that borrows the model's
  // rows gives way to a private one over the node LP's rows (model rows
  // first, then the LP's cut rows).
  SeparationContext *ctx = given_ctx;
  if (!ctx->owns_rows) {
    if ((status = cut_create_sep_context(env, &c.own_ctx, problem, lp, mip, 1, 0))) return finish(status);
    if ((status = cut_load_sep_context(env, c.own_ctx, problem, lp, mip, search))) return finish(status);
    ctx = c.own_ctx;
  }
  const int n = ctx->ncols;
  const double tau = std::max(env->lp_params->eprhs, 1e-6);
  int count = 0;
  if ((status = build_candidates(env, lp, mip, ctx, tau, 0.001, 0.999, columns, column_count, &c, &count,
                                 &tally.produced)))
    return finish(status);
  if (ctx != given_ctx)
    for (int j = 0; j < n; ++j) {
      cut_raise_lower_bound(given_ctx, nullptr, j, ctx->lb[j]);
      cut_lower_upper_bound(given_ctx, nullptr, j, ctx->ub[j]);
    }
  if (count == 0) return finish(0);
  if (state->calls == 0 && setting < 3) {
    const double root = mip ? static_cast<double>(std::max<int64_t>(mip->timing_words[2], 0)) : 0.0;
    const double limit = std::floor(20.0 * (root + 100000000.0));
    if (limit < 18446744073709551616.0) state->work_limit = static_cast<uint64_t>(limit);
  }
  set_lp_time_limit(mip, state);
  // The scratch, the membership LP's environment and the support.
  if ((status = cut_landp_prepare_state(env, ctx, state, n, ctx->nrows, 0, 1))) return finish(status);
  for (int i = 0; i < ctx->nrows; ++i) state->side[n + i] = 0;
  if ((status = cut_open_aux_lp(env, MIP_SUB_ENV_DEFAULTS, state->lp_time_limit, "", &c.aux))) return finish(status);
  if ((status = cut_landp_reduce_support_ctx(env, ctx, tau, state, &c.sup))) return finish(status);
  if (c.sup.kept_cols == 0 || c.sup.kept_rows == 0) return finish(0);
  if ((status = cut_landp_prepare_state(env, ctx, state, n, 0, c.sup.kept_rows, 1))) return finish(status);
  for (int r = 0; r < c.sup.kept_rows; ++r) state->row_list[r] = c.sup.kept_row[r];
  if ((status = build_membership_lp(env, ctx, tau, &c))) return finish(status);
  const int64_t NP = std::max(c.sup.kept_cols, 1), N = std::max(n, 1) + 1;
  c.z = mem_alloc_n<double>(env, NP);
  c.p_comp = mem_alloc_n<double>(env, N);
  c.p_z = mem_alloc_n<double>(env, N);
  c.eind = mem_alloc_n<int32_t>(env, N);
  c.eval = mem_alloc_n<double>(env, N);
  if (!c.z || !c.p_comp || !c.p_z || !c.eind || !c.eval) return finish(1001);
  const int limit = setting == 3 ? 2100000000 : setting == 1 ? 50 : 200;
  const MipConeList *cones = mip ? static_cast<const MipConeList *>(mip->cone_data.current) : nullptr;
  const int per_piece = static_cast<int>(qc_mip_cones_per_piece(cones));
  CutSet *cutset = pool ? cut_slot_cutset(pool, slot) : nullptr;
  for (int t = 0; t < count; ++t) {
    clk_charge(wc, 2);
    if (tally.produced >= max_cuts || tally.nnz >= max_nnz || tried >= limit) break;
    if (state->work_limit != 0 && state->work_limit < state->work_used) {
      state->disabled = 1;
      break;
    }
    if (int st = env_check_termination(env)) {
      status = env_map_stop_status_to_mip(st);
      break;
    }
    const int k = c.cand[c.order[t]];
    if (k < 0 || k >= n) continue;
    const double x = ctx->x[k], fl = std::floor(x), f = x - fl;
    if (f < 0.001 || f > 0.999) continue;
    if (c.sup.col_map[k] < 0 || !(ctx->lb[k] <= fl && fl + 1 <= ctx->ub[k])) continue;
    ++tried;
    const uint64_t before = wc->count;
    status = cut_landp_conic_candidate(env, mip, problem, ctx, cutset, state, &c, k, tau, per_piece, &tally);
    state->work_used += (wc->count - before) >> (wc->shift & 63);
    if (status) break;
  }
  if (ctx != given_ctx)
    for (int j = 0; j < n; ++j) {
      cut_raise_lower_bound(given_ctx, nullptr, j, ctx->lb[j]);
      cut_lower_upper_bound(given_ctx, nullptr, j, ctx->ub[j]);
    }
  return finish(status);
}
