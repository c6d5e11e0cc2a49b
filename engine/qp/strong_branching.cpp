// strong_branching: strong-branching trials of a node problem with a quadratic
// objective, by the dual QP simplex.
//
// The trials never touch the node problem: they run on a working copy of it
// (its stored data, scale factors, quadratic objective and basis), which the
// dual QP simplex solves once from the node's basis and then once per child
// with the child's bounds and VRN_PARAM_ITLIM at the call's iteration limit.
// The node's basis, factor, KKT problem, bounds and solution are therefore
// left exactly as they were, and so are the parameters the trials set (the
// objective limits, the iteration and refactorization limits, the start and
// scaling switches, presolve, the dense-price switch): one guard puts them
// back on every way out.  The copy's KKT problem keeps its basis from child
// to child, so each child starts from the basis the previous one left.
//
// Results (objective values in the problem's sense s, +1 minimise):
//   infeasible child                           s · 1e75    count 2147483647
//   child stopped at the objective limit C     C           2147483647
//   column at a bound in the node solution     −s · 1e20   2147483647 (both)
//   child that did not reach dual feasibility  z           2147483647
//   optimal child                              its value   fractional integer
//                                                          columns (else, with
//                                                          SOS sets, violated
//                                                          sets)
//   any other end                              its value   2147483647
// with z the node's objective and C = s·1e5·P (P the smallest power of ten not
// below |z|, 1 when |z| <= 1), lowered to the objective limit when that is
// tighter.  Candidates an early stop leaves out keep z and count −1.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "problem/problem.h"
#include "qp/qp.h"
#include "qp/driver.h"
#include "runtime/runtime.h"

namespace {

constexpr double kSbInf = 1e75;
constexpr int kOther = 2147483647;      // count of a child that is not an optimal trial
constexpr int kNoLookAhead = 2100000000;  // look-ahead value that switches its stop off

// The parameters the trials set, put back on every way out.
struct SavedParams {
  int32_t scaind, advind, dpriind, reinv, h1017, preind;
  int64_t itlim;
  double objllim, objulim;
  explicit SavedParams(const LpParams *P)
      : scaind(P->scaind), advind(P->advind), dpriind(P->dpriind), reinv(P->reinv), h1017(P->pi_dense_recompute),
        preind(P->preind), itlim(P->itlim), objllim(P->objllim), objulim(P->objulim) {}
  void restore(LpParams *P) const {
    P->scaind = scaind;
    P->advind = advind;
    P->dpriind = dpriind;
    P->reinv = reinv;
    P->pi_dense_recompute = h1017;
    P->preind = preind;
    P->itlim = itlim;
    P->objllim = objllim;
    P->objulim = objulim;
  }
};

double column_scale(const vrnlp *lp, int j) {
  const double *s = lp->data->colscale_applied;
  return s ? s[j] : 1.0;
}

// The working copy: the node's stored data with its scale factors, its
// quadratic objective and its basis.  0 or a status (the copy freed).
int make_copy(Environment *env, vrnlp *lp, vrnlp **out) {
  int st = 0;
  vrnlp *c = lp_create_problem(env, &st, "qpsbcopy");
  if (!c) return st ? st : VRNERR_NO_MEMORY;
  LpParams *P = env->lp_params;
  const int32_t scaind = P->scaind, r46 = P->row_growth_reserve, r47 = P->col_growth_reserve;
  const int64_t r48 = P->nz_growth_reserve;
  P->scaind = -1;
  P->row_growth_reserve = P->col_growth_reserve = 0;
  P->nz_growth_reserve = 0;
  const ProblemData *d = lp->data;
  st = lp_copy_lp(env, c, d->ncols, d->nrows, d->objsen, d->obj, d->rhs, d->sense, d->matbeg, d->matcnt, d->matind,
                  d->matval, d->lb, d->ub, d->rngval, nullptr, nullptr);
  if (!st) st = lp_copy_scale_factors(env, c, lp);
  if (!st) st = qp_copy_quadratic_objective(env, lp, c);
  if (!st) c->data->objoffset = d->objoffset;
  P->scaind = scaind;
  P->row_growth_reserve = r46;
  P->col_growth_reserve = r47;
  P->nz_growth_reserve = r48;
  if (!st && lp->start) st = lp_transfer_basis(env, lp, c);
  if (st) {
    lp_free_problem(env, &c);
    return st;
  }
  *out = c;
  return 0;
}

// The stop a child solve ends the trials with: the solver's status, else 1263
// for a user abort, else the termination poll (1266 time, 1270 deterministic
// time, 1263 abort).
int trial_status(int solver_status, Environment *env, const vrnlp *lp) {
  if (solver_status) return solver_status;
  if (lp->solnstat == VRN_STAT_ABORT_USER) return VRNERR_ABORT_STRONGBRANCH;
  const int t = env_check_termination(env);
  if (t == VRN_STAT_ABORT_TIME_LIM) return VRNERR_TILIM_STRONGBRANCH;
  if (t == VRN_STAT_ABORT_DETTIME_LIM) return VRNERR_DETTILIM_STRONGBRANCH;
  if (t == VRN_STAT_ABORT_USER) return VRNERR_ABORT_STRONGBRANCH;
  return t;
}

struct Trials {
  Environment *env;
  vrnlp *copy;
  const SosSetStore *sos;
  const char *ctype;
  double tolerance;
  double sigma;   // objective sense
  double z;       // node objective
  double cutoff;  // C
  int no_cutoff;
  int64_t *iterations;
  double *x;      // [ncols] a child's unscaled values
};

// One dual QP simplex run of the copy inside a limit frame; its iterations
// counted.
int run(Trials &T) {
  vrnlp *c = T.copy;
  int st = env_push_limits(T.env);
  if (!st) st = trial_status(qp_run_simplex_driver(T.env, c, nullptr, 2, 0), T.env, c);
  env_pop_limits(T.env);
  if (c->solinfo && T.iterations) *T.iterations += c->solinfo->itcnt;
  return st;
}

// Fractional integer columns of x, else (with SOS sets) violated sets.
int count_infeasible(const Trials &T, const double *x, int n) {
  int k = 0;
  if (T.ctype)
    for (int j = 0; j < n; ++j) {
      if (T.ctype[j] != 'B' && T.ctype[j] != 'I') continue;
      double f = x[j] - std::floor(x[j] + T.tolerance);
      if (f > T.tolerance) f = std::min(f, 1 - f);
      if (f > T.tolerance) ++k;
    }
  if (k == 0 && T.sos)
    for (int s = 0; s < T.sos->count; ++s) {
      int64_t first = -1, last = -1, nonzero = 0;
      for (int64_t q = T.sos->begins[s]; q < T.sos->begins[s + 1]; ++q)
        if (std::fabs(x[T.sos->members[q]]) > T.tolerance) {
          if (first < 0) first = q;
          last = q;
          ++nonzero;
        }
      const bool ok = T.sos->types[s] == '2' ? last - first <= 1 : nonzero <= 1;
      if (!ok) ++k;
    }
  clk_charge(env_counter(T.env), 3 * static_cast<uint64_t>(std::max(n, 0)));
  return k;
}

// The child of the copy's current bounds: its value and count.
int solve_child(Trials &T, bool want_count, double *value, int *count) {
  Environment *env = T.env;
  vrnlp *c = T.copy;
  LpParams *P = env->lp_params;
  *count = kOther;
  lp_invalidate(env, c, LPCHG_BOUNDS, env_counter(env));
  const double llim = P->objllim, ulim = P->objulim;
  if (T.no_cutoff) {
    P->objllim = -kSbInf;
    P->objulim = kSbInf;
  }
  int st = run(T);
  P->objllim = llim;
  P->objulim = ulim;
  if (st) return st;
  const int ls = c->solnstat;
  double z = T.z;
  if (ls == VRN_STAT_INFEASIBLE) {
    z = T.sigma * kSbInf;
  } else if (ls == VRN_STAT_ABORT_OBJ_LIM) {
    z = T.cutoff;
  } else if (c->solinfo && lp_is_dual_feasible(c)) {
    const int n = c->data->ncols;
    int stat = 0;
    if ((st = lp_read_lp_solution(env, c, &stat, &z, T.x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1))) return st;
    if ((ls == VRN_STAT_OPTIMAL || ls == VRN_STAT_OPTIMAL_INFEAS) && want_count) *count = count_infeasible(T, T.x, n);
  }
  *value = z;
  return 0;
}

}  // namespace

int qp_strong_branch(Environment *env, vrnlp *lp, const SosSetStore *sos, const IndicatorSet *, const char *ctype,
                     const int *columns, double tolerance, int n1, double *down, double *up, int *down_status,
                     int *up_status, const char *, const int *sets, const int64_t *splits, int n2, double *left,
                     double *right, int *left_status, int *right_status, int64_t iteration_limit, int look_ahead,
                     int no_cutoff, int64_t *iterations) {
  if (iterations) *iterations = 0;
  if (!lp_is_valid(lp) || !lp->solinfo) return VRNERR_NEED_OPT_SOLN;
  if (lp->solnstat != VRN_STAT_OPTIMAL && lp->solnstat != VRN_STAT_OPTIMAL_INFEAS) return VRNERR_NEED_OPT_SOLN;
  LpParams *P = env->lp_params;
  const SavedParams saved(P);
  const int n = lp->data->ncols;
  WorkCounter *wc = env_counter(env);
  double z = 0;
  double *node_x = mem_alloc_n<double>(env, std::max(n, 1));
  double *x = mem_alloc_n<double>(env, std::max(n, 1));
  vrnlp *copy = nullptr;
  int st = (!node_x || !x) ? VRNERR_NO_MEMORY : 0;
  if (!st) st = lp_read_lp_solution(env, lp, nullptr, &z, node_x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1);
  // The copy solved from the node's basis: every child starts from a basis
  // the node's own solve left.
  if (!st) st = make_copy(env, lp, &copy);
  Trials T{env, copy, sos, ctype, tolerance, static_cast<double>(lp->data->objsen), z, 0.0, no_cutoff, iterations, x};
  if (!st) {
    P->advind = 1;
    P->preind = 0;
    P->scaind = lp_is_scaled(lp) ? 1 : -1;
    P->pi_dense_recompute = 0;
    st = run(T);
    if (!st && copy->solnstat != VRN_STAT_OPTIMAL && copy->solnstat != VRN_STAT_OPTIMAL_INFEAS)
      st = VRNERR_NEED_OPT_SOLN;
  }
  if (!st) {
    for (int i = 0; i < n1; ++i) {
      down[i] = up[i] = z;
      if (down_status) down_status[i] = -1;
      if (up_status) up_status[i] = -1;
    }
    for (int b = 0; b < n2; ++b) {
      left[b] = right[b] = z;
      if (left_status) left_status[b] = -1;
      if (right_status) right_status[b] = -1;
    }
    // The cutoff C and the children's iteration limit.
    const double s = T.sigma;
    double p = 1;
    while (p < std::fabs(z)) p *= 10;
    T.cutoff = s * 1e5 * p;
    if (s > 0 && P->objulim < T.cutoff) T.cutoff = P->objulim + std::fabs(P->objulim) * 1e-10;
    if (s < 0 && T.cutoff < P->objllim) T.cutoff = P->objllim - std::fabs(P->objllim) * 1e-10;
    int interval = 0, automatic = 0;
    lp_get_refactor_interval(env, &interval, &automatic);
    if (interval < iteration_limit && iteration_limit <= 200)
      P->reinv = static_cast<int32_t>(iteration_limit + 1);
    P->itlim = iteration_limit;
    P->pi_dense_recompute = 3;
    clk_charge(wc, 2 * static_cast<uint64_t>(std::max(n, 0)) + 2 * static_cast<uint64_t>(n1 + n2));
  }
  ProblemData *d = copy ? copy->data : nullptr;
  const bool col_status = down_status && up_status, sos_status = left_status && right_status;
  double best = -kSbInf;
  int best_index = -1;
  bool stop = false;
  // The early stops after both children of candidate t: look-ahead past the
  // best product score, or both children cut off.
  auto after = [&](int t, double dv, double uv) {
    const double s = T.sigma;
    if (look_ahead < n1 && look_ahead != kNoLookAhead && s * dv < s * T.cutoff && s * uv < s * T.cutoff) {
      const double score = (std::max(0.0, s * (dv - z)) + 1e-6) * (std::max(0.0, s * (uv - z)) + 1e-6);
      if (score > best + 1e-10) {
        best = score;
        best_index = t;
      }
    }
    if (look_ahead < n1 && best_index >= 0 && t >= best_index + look_ahead) stop = true;
    if (s * dv >= s * T.cutoff && s * uv >= s * T.cutoff) stop = true;
    clk_charge(wc, 16);
  };
  // One side of column candidate i (dir 0 down, 1 up), on the copy.
  auto column_side = [&](int i, int dir, double *value, int *count) -> int {
    const int j = columns[i];
    const double lo = d->lb[j], hi = d->ub[j];
    const double sc = column_scale(copy, j);
    const double f = std::floor(node_x[j] + tolerance);
    if (dir == 0) d->ub[j] = std::max(sc * f, lo);
    else d->lb[j] = std::min(sc * (f + 1), hi);
    const int r = solve_child(T, col_status, value, count);
    d->lb[j] = lo;
    d->ub[j] = hi;
    return r;
  };
  for (int i = 0; i < n1 && !st && !stop; ++i) {
    const int j = columns[i];
    if (j < 0 || j >= n) {
      msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_COL_INDEX_RANGE), static_cast<long long>(j));
      st = -VRNERR_COL_INDEX_RANGE;
      break;
    }
    // A column at a bound of the node solution is not branched on.
    const int cs = lp->solinfo->cstat ? lp->solinfo->cstat[j] : 1;
    if (cs == 0 || cs == 2) {
      down[i] = up[i] = -T.sigma * 1e20;
      if (col_status) down_status[i] = up_status[i] = kOther;
      after(i, down[i], up[i]);
      continue;
    }
    int cd = kOther, cu = kOther;
    st = column_side(i, 0, &down[i], &cd);
    if (!st) st = column_side(i, 1, &up[i], &cu);
    if (st) break;
    if (col_status) {
      down_status[i] = cd;
      up_status[i] = cu;
    }
    after(i, down[i], up[i]);
  }
  // SOS candidates: the left child fixes the members before the split at 0
  // (for a type-2 set the last of them stays free), the right child the
  // members from the split on.
  auto sos_side = [&](int b, char kind, double *value, int *count) -> int {
    const int s = sets[b];
    const int64_t beg = sos->begins[s], end = sos->begins[s + 1], t = splits[b];
    int64_t first = kind == 'L' ? beg : t, last = kind == 'L' ? (sos->types[s] == '2' ? t - 1 : t) : end;
    first = std::max(first, beg);
    last = std::min(last, end);
    bool crossed = false;
    for (int64_t q = first; q < last; ++q) {
      const int j = sos->members[q];
      if (d->lb[j] > 0 || d->ub[j] < 0) crossed = true;
    }
    if (crossed) {
      *value = T.sigma * kSbInf;
      *count = kOther;
      return 0;
    }
    double *lo = mem_alloc_n<double>(env, std::max<int64_t>(last - first, 1));
    double *hi = mem_alloc_n<double>(env, std::max<int64_t>(last - first, 1));
    int r = (!lo || !hi) ? VRNERR_NO_MEMORY : 0;
    if (!r) {
      for (int64_t q = first; q < last; ++q) {
        const int j = sos->members[q];
        lo[q - first] = d->lb[j];
        hi[q - first] = d->ub[j];
        d->lb[j] = d->ub[j] = 0.0;
      }
      r = solve_child(T, sos_status, value, count);
      for (int64_t q = first; q < last; ++q) {
        const int j = sos->members[q];
        d->lb[j] = lo[q - first];
        d->ub[j] = hi[q - first];
      }
    }
    mem_free(env->allocator, &lo);
    mem_free(env->allocator, &hi);
    return r;
  };
  for (int b = 0; b < n2 && !st && !stop && sos; ++b) {
    int cl = kOther, cr = kOther;
    st = sos_side(b, 'L', &left[b], &cl);
    if (!st) st = sos_side(b, 'R', &right[b], &cr);
    if (st) break;
    if (sos_status) {
      left_status[b] = cl;
      right_status[b] = cr;
    }
    after(n1 + b, left[b], right[b]);
  }
  saved.restore(P);
  lp_free_problem(env, &copy);
  mem_free(env->allocator, &node_x);
  mem_free(env->allocator, &x);
  return st;
}
