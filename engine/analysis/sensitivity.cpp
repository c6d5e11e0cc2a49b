// sensitivity: sensitivity ranging (see sensitivity.h).
//
// Space and units.  The optimizer keeps A' = R^-1 A D^-1, b' = R^-1 b,
// x' = D x and c' = D^-1 c (R the row factors r_i, D the column factors s_j;
// both 1 on an unscaled problem) and its final basis B' over A'.  Every test
// below is made in that stored space and only the reported ends are converted
// back: a row datum is multiplied by r_i, a column datum divided by s_j (a
// cost multiplied by it).
//
// Right-hand sides and limits.  Moving b'_r by t moves the basic values by
// x_B(t) = x_B + t w with w = B'^-1 e_r; the basis stays primal feasible while
// every basic value stays in its interval [lo_k, hi_k], so the ratio test over
// w gives the largest increase (up) and decrease (down) of t.
//
// Bounds.  Moving a nonbasic column's value x_j (that is, its active bound) by
// t moves the basic values by -t w with w = B'^-1 a'_j.
//
// Objective.  Shifting the (internal, minimising) cost of the basic variable
// at position k by d changes every nonbasic reduced cost d_l by -d alpha_l,
// alpha_l = (B'^-1 a'_l)_k = rho_k a'_l with rho_k row k of B'^-1; the basis
// stays dual feasible while no d_l changes its sign, which bounds d by the
// ratios t_l = d_l / alpha_l.  A nonbasic column's own cost only has to keep
// its reduced cost's sign.
//
// Basic-variable intervals (per basis position): a bounded column (model or
// range column) keeps its bounds, a slack [0, inf), an artificial [0, 0];
// when the solution is not primal feasible each interval is the one on whose
// side the current value lies, so that the basis keeps its infeasibilities.
#include "analysis/sensitivity.h"

#include <cmath>
#include <cstring>

#include "lu/lu.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

constexpr double kOpen = 1e20;     // the reported open end
constexpr double kOpenPast = 1e19;    // a computed end beyond this is reported open
constexpr double kZero = 1e-10;   // smaller ends and steps are taken as 0

// Index classes of the stored column space: model columns [0, ncols), range
// columns [ncols, ncols_ext), slack columns [ncols_ext, nlogical_end),
// artificial columns beyond.
bool is_bounded(const ProblemData *d, int v) { return v < d->ncols_ext; }
bool is_slack(const ProblemData *d, int v) { return v >= d->ncols_ext && v < d->nlogical_end; }

// The row of a range, slack or artificial column.
int logical_row(const ProblemData *d, int v) {
  if (v < d->ncols_ext) return d->matind[d->matbeg[v]];
  return d->slackrow[v - d->ncols_ext];
}

// What every ranging operation reads from the resolved problem.
struct Frame {
  vrnlp *lp = nullptr;
  const ProblemData *d = nullptr;
  const SolutionInfo *si = nullptr;
  const double *r = nullptr;  // row factors in force, or null
  const double *s = nullptr;  // column factors in force, or null
  int m = 0;
  double row_factor(int i) const { return r ? r[i] : 1.0; }
  double col_factor(int j) const { return s ? s[j] : 1.0; }
};

enum class Datum { kConstraint, kObjective };

// The checks every operation makes before anything is read; on success the
// frame describes the (resolved) problem.  `arrays_ok` is the operation's own
// test of its result arrays, `count` the length of the index range (rows or
// model columns, known only after resolving).
int prepare(Environment *env, vrnlp *lp, bool arrays_ok, Datum datum, int begin, int end, bool by_rows,
            Frame *f) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  vrnlp *p = lp;
  if (!lp_resolve_fixed(lp, &p) || !p) return VRNERR_NO_PROBLEM;
  if (!arrays_ok) return VRNERR_NULL_POINTER;
  int st = lp_prepare_query(env, p);
  if (st) return st;
  if (!lp_has_lp_simplex_status(p)) return VRNERR_NO_SOLN;
  bool dual = lp_solved_by_dual(p) != 0;
  int stat = p->solnstat;
  bool ok = stat == VRN_STAT_OPTIMAL || stat == VRN_STAT_OPTIMAL_INFEAS ||
            (!dual && (stat == VRN_STAT_UNBOUNDED || (datum == Datum::kConstraint && stat == VRN_STAT_INFEASIBLE)));
  if (datum == Datum::kConstraint && !lp_has_factor(p)) return VRNERR_NO_LU_FACTOR;
  if (!ok) return VRNERR_NO_SENSIT;
  if (datum == Datum::kObjective && !lp_has_factor(p)) return VRNERR_NO_LU_FACTOR;
  const ProblemData *d = p->data;
  int count = by_rows ? d->nrows : d->ncols;
  if (begin < 0 || begin > end || end >= count) return VRNERR_INDEX_RANGE;
  if (!p->solinfo || !p->solinfo->head || !p->solinfo->cstat || !p->solinfo->xbasic) return VRNERR_NO_SOLN;
  f->lp = p;
  f->d = d;
  f->si = p->solinfo;
  f->m = d->nrows;
  if (lp_is_scaled(p)) {
    f->r = d->rowscale_applied;
    f->s = d->colscale_applied;
  }
  return 0;
}

// The interval of every basic variable (stored units), see the file comment.
void basic_intervals(const Frame &f, double *lo, double *hi, WorkCounter *wc) {
  const ProblemData *d = f.d;
  bool feasible = lp_is_primal_feasible(f.lp) != 0;
  for (int k = 0; k < f.m; ++k) {
    int v = f.si->head[k];
    double x = f.si->xbasic[k];
    double l, u;
    if (is_bounded(d, v)) {
      l = d->lb[v];
      u = d->ub[v];
      if (!feasible) {
        if (x < l) {
          u = l;
          l = -kOpen;
        } else if (x > u) {
          l = u;
          u = kOpen;
        }
      }
    } else if (is_slack(d, v)) {
      l = 0.0;
      u = kOpen;
      if (!feasible && x < 0.0) {
        l = -kOpen;
        u = 0.0;
      }
    } else {
      l = 0.0;
      u = 0.0;
      if (!feasible) {
        if (x < -kZero) l = -kOpen;
        else if (x > kZero) u = kOpen;
      }
    }
    lo[k] = l;
    hi[k] = u;
  }
  clk_charge(wc, 4u * static_cast<uint64_t>(f.m));
}

// Largest increase and decrease of a datum, from a solve w with the basis.
struct Steps {
  double up = kOpen;
  double down = -kOpen;
};

// Visits the listed (or, without a list, all) entries of a solve result.
template <class F>
int for_each_entry(const WorkVector &w, F &&visit) {
  if (w.listed >= 0) {
    for (int q = 0; q < w.listed; ++q) {
      int k = w.positions[q];
      if (w.values[k] != 0.0) visit(k, w.values[k]);
    }
    return w.listed;
  }
  for (int k = 0; k < w.dimension; ++k)
    if (w.values[k] != 0.0) visit(k, w.values[k]);
  return w.dimension;
}

// Right-hand-side form: the basic values move by +t w.
Steps ratio_rhs(const WorkVector &w, const double *x, const double *lo, const double *hi, int units,
                WorkCounter *wc) {
  Steps st;
  int n = for_each_entry(w, [&](int k, double wk) {
    if (wk > 0) {
      if (hi[k] < kOpen) st.up = std::fmin(st.up, (hi[k] - x[k]) / wk);
      if (lo[k] > -kOpen) st.down = std::fmax(st.down, (lo[k] - x[k]) / wk);
    } else {
      if (lo[k] > -kOpen) st.up = std::fmin(st.up, (lo[k] - x[k]) / wk);
      if (hi[k] < kOpen) st.down = std::fmax(st.down, (hi[k] - x[k]) / wk);
    }
  });
  clk_charge(wc, static_cast<uint64_t>(units) * static_cast<uint64_t>(n));
  return st;
}

// Bound form: the basic values move by -t w.
Steps ratio_bound(const WorkVector &w, const double *x, const double *lo, const double *hi, int units,
                  WorkCounter *wc) {
  Steps st;
  int n = for_each_entry(w, [&](int k, double wk) {
    if (wk > 0) {
      if (lo[k] > -kOpen) st.up = std::fmin(st.up, (x[k] - lo[k]) / wk);
      if (hi[k] < kOpen) st.down = std::fmax(st.down, (x[k] - hi[k]) / wk);
    } else {
      if (hi[k] < kOpen) st.up = std::fmin(st.up, (x[k] - hi[k]) / wk);
      if (lo[k] > -kOpen) st.down = std::fmax(st.down, (x[k] - lo[k]) / wk);
    }
  });
  clk_charge(wc, static_cast<uint64_t>(units) * static_cast<uint64_t>(n));
  return st;
}

// The working storage of one call: the basic intervals and a solve vector
// with its right-hand side, all freed by the destructor.
struct Work {
  Environment *env;
  double *lo = nullptr, *hi = nullptr;
  WorkVector w{};
  PackedVector a{};
  bool have_w = false, have_a = false;
  explicit Work(Environment *e) : env(e) {}
  ~Work() {
    mem_free_env(env, &lo);
    mem_free_env(env, &hi);
    if (have_w) util_free_work_vector(env, &w);
    if (have_a) util_free_packed_vector(env, &a);
  }
  int alloc(int m, int rhs_len) {
    lo = mem_alloc_n<double>(env, m > 0 ? m : 1);
    hi = mem_alloc_n<double>(env, m > 0 ? m : 1);
    if (!lo || !hi) return VRNERR_NO_MEMORY;
    if (util_alloc_work_vector(env, &w, m)) return VRNERR_NO_MEMORY;
    have_w = true;
    if (util_alloc_packed_vector(env, &a, rhs_len > 0 ? rhs_len : 1)) return VRNERR_NO_MEMORY;
    have_a = true;
    return 0;
  }
};

// w = B'^-1 e_r.
void solve_unit(const Frame &f, Work &k, int r, WorkCounter *wc) {
  util_set_unit_packed_vector(&k.a, r);
  lu_ftran_of_variant(f.lp->factor, &k.w, &k.a, wc);
}

// w = B'^-1 a'_j for a column of the stored matrix (model or range column).
void solve_column(const Frame &f, Work &k, int j, WorkCounter *wc) {
  const ProblemData *d = f.d;
  k.a.count = 0;
  for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
    util_append_packed_vector(&k.a, d->matind[e], d->matval[e]);
  clk_charge(wc, 2u * static_cast<uint64_t>(d->matcnt[j]));
  lu_ftran_of_variant(f.lp->factor, &k.w, &k.a, wc);
}

// The longest stored column (room for a column right-hand side).
int longest_column(const ProblemData *d) {
  int n = 1;
  for (int j = 0; j < d->ncols_ext; ++j) n = d->matcnt[j] > n ? d->matcnt[j] : n;
  return n;
}

}  // namespace

int sens_rhssa(Environment *env, vrnlp *lp, int begin, int end, double *lower, double *upper) {
  Frame f;
  int st = prepare(env, lp, lower && upper, Datum::kConstraint, begin, end, true, &f);
  if (st) return st;
  WorkCounter *wc = env_counter(env);
  Work k(env);
  if ((st = k.alloc(f.m, 1))) return st;
  basic_intervals(f, k.lo, k.hi, wc);
  const double *rhs = f.d->rhs;
  for (int r = begin; r <= end; ++r) {
    solve_unit(f, k, r, wc);
    Steps s = ratio_rhs(k.w, f.si->xbasic, k.lo, k.hi, 10, wc);
    double lo = rhs[r] + std::fmin(s.down, 0.0);
    double hi = rhs[r] + std::fmax(s.up, 0.0);
    if (std::fabs(lo) < kZero) lo = 0.0;
    if (std::fabs(hi) < kZero) hi = 0.0;
    lower[r - begin] = lo < -kOpenPast ? -kOpen : lo * f.row_factor(r);
    upper[r - begin] = hi > kOpenPast ? kOpen : hi * f.row_factor(r);
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(end - begin + 1));
  return 0;
}

int sens_boundsa(Environment *env, vrnlp *lp, int begin, int end, double *lblower, double *lbupper,
                 double *ublower, double *ubupper) {
  bool want_lb = lblower && lbupper, want_ub = ublower && ubupper;
  Frame f;
  int st = prepare(env, lp, want_lb || want_ub, Datum::kConstraint, begin, end, false, &f);
  if (st) return st;
  const ProblemData *d = f.d;
  WorkCounter *wc = env_counter(env);
  Work k(env);
  if ((st = k.alloc(f.m, longest_column(d)))) return st;
  double *x = mem_alloc_n<double>(env, d->ncols > 0 ? d->ncols : 1);
  if (!x) return VRNERR_NO_MEMORY;
  if ((st = lp_get_x(env, f.lp, x, 0, d->ncols - 1))) {
    mem_free_env(env, &x);
    return st;
  }
  bool feasible = lp_is_primal_feasible(f.lp) != 0;
  for (int j = 0; j < d->ncols; ++j) {
    x[j] *= f.col_factor(j);
    if (feasible) x[j] = std::fmin(std::fmax(x[j], d->lb[j]), d->ub[j]);
  }
  clk_charge(wc, 3u * static_cast<uint64_t>(d->ncols));
  basic_intervals(f, k.lo, k.hi, wc);
  const double tol = env->lp_params->eprhs;
  // The ratio steps of column j, clamped at 0 and with open ends past 1e19.
  auto steps_of = [&](int j) {
    solve_column(f, k, j, wc);
    Steps s = ratio_bound(k.w, f.si->xbasic, k.lo, k.hi, 8, wc);
    if (s.up < 0 || std::fabs(s.up) < kZero) s.up = 0;
    if (s.down > 0 || std::fabs(s.down) < kZero) s.down = 0;
    return s;
  };
  // base + step over the factor, open past 1e19.
  auto lo_end = [](double base, double down, double fj) { return down < -kOpenPast ? -kOpen : (base + down) / fj; };
  auto hi_end = [](double base, double up, double fj) { return up > kOpenPast ? kOpen : (base + up) / fj; };
  for (int j = begin; j <= end; ++j) {
    const int i = j - begin;
    const double fj = f.col_factor(j), lb = d->lb[j], ub = d->ub[j], xj = x[j];
    double L0 = -kOpen, L1 = kOpen, U0 = -kOpen, U1 = kOpen;
    bool clamp_lb = false, clamp_ub = false;
    switch (f.si->cstat[j]) {
      case 1:
        if (xj >= lb - tol) L1 = xj / fj;
        else L0 = xj / fj;
        if (xj <= ub + tol) U0 = xj / fj;
        else U1 = xj / fj;
        clamp_lb = clamp_ub = true;
        break;
      case 0:
        if (want_lb) {
          Steps s = steps_of(j);
          L0 = lo_end(lb, s.down, fj);
          L1 = hi_end(lb, s.up, fj);
          clamp_lb = true;
        }
        U0 = lb / fj;
        break;
      case 2:
        L1 = ub / fj;
        if (want_ub) {
          Steps s = steps_of(j);
          U0 = lo_end(ub, s.down, fj);
          U1 = hi_end(ub, s.up, fj);
          clamp_ub = true;
        }
        break;
      case 3: {
        Steps s = steps_of(j);
        L1 = hi_end(xj, s.up, fj);
        U0 = lo_end(xj, s.down, fj);
        clamp_lb = clamp_ub = true;
        break;
      }
      default:
        msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_BAD_STATUS),
                   VRNERR_BAD_STATUS, static_cast<long long>(j));
        mem_free_env(env, &x);
        return -VRNERR_BAD_STATUS;
    }
    // A lower bound never goes above the upper bound, nor the other way.
    if (clamp_lb && ub < kOpen && ub < fj * L1) L1 = ub / fj;
    if (clamp_ub && lb > -kOpen && fj * U0 < lb) U0 = lb / fj;
    if (want_lb) {
      lblower[i] = L0;
      lbupper[i] = L1;
    }
    if (want_ub) {
      ublower[i] = U0;
      ubupper[i] = U1;
    }
  }
  clk_charge(wc, 3u * static_cast<uint64_t>(end - begin + 1));
  mem_free_env(env, &x);
  return 0;
}

int sens_rangesa(Environment *env, vrnlp *lp, int begin, int end, double *lblower, double *lbupper,
                 double *ublower, double *ubupper) {
  Frame f;
  int st = prepare(env, lp, lblower && lbupper && ublower && ubupper, Datum::kConstraint, begin, end, true, &f);
  if (st) return st;
  const ProblemData *d = f.d;
  WorkCounter *wc = env_counter(env);
  Work k(env);
  if ((st = k.alloc(f.m, 1))) return st;
  const int n = end - begin + 1;
  // Per row: the position of its own basic logical column (-1 when
  // nonbasic); per requested row: its model slack (rhs - activity, activity
  // - rhs on a ranged row) when it is basic, and whether it sits at its
  // upper end (a ranged row whose range column is at its upper bound).
  int *pos = mem_alloc_n<int>(env, f.m > 0 ? f.m : 1);
  double *slack = mem_alloc_n<double>(env, n);
  int *at_upper = mem_alloc_n<int>(env, n);
  auto release = [&]() {
    mem_free_env(env, &pos);
    mem_free_env(env, &slack);
    mem_free_env(env, &at_upper);
  };
  if (!pos || !slack || !at_upper) {
    release();
    return VRNERR_NO_MEMORY;
  }
  for (int i = 0; i < n; ++i) at_upper[i] = 0;
  for (int l = d->ncols; l < d->ncols_ext; ++l) {
    int row = logical_row(d, l);
    if (row >= begin && row <= end && f.si->cstat[l] == 2) at_upper[row - begin] = 1;
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(d->ncols_ext - d->ncols) + static_cast<uint64_t>(n));
  for (int i = 0; i < f.m; ++i) pos[i] = -1;
  bool any_basic = false;
  for (int q = 0; q < f.m; ++q) {
    int v = f.si->head[q];
    if (v < d->ncols) continue;
    int row = logical_row(d, v);
    pos[row] = q;
    any_basic = any_basic || (row >= begin && row <= end);
  }
  clk_charge(wc, 3u * static_cast<uint64_t>(f.m));
  if (any_basic && (st = lp_get_slack(env, f.lp, slack, begin, end))) {
    release();
    return st;
  }
  basic_intervals(f, k.lo, k.hi, wc);
  const double tol = env->lp_params->eprhs;
  for (int r = begin; r <= end; ++r) {
    const int i = r - begin;
    const char sense = d->sense[r];
    const double fr = f.row_factor(r);
    const double b = fr * d->rhs[r];
    const double g = (sense == 'R' && d->rngval) ? d->rngval[r] : 0.0;
    double Rlo = -kOpen, Rhi = kOpen;
    switch (sense) {
      case 'L': Rhi = b; break;
      case 'G': Rlo = b; break;
      case 'E': Rlo = Rhi = b; break;
      default: Rlo = b; Rhi = b + g; break;
    }
    double L0, L1, U0, U1;
    if (pos[r] >= 0) {
      // Basic row: its limits may move freely up to its activity.
      const double a = sense == 'R' ? b + slack[i] : b - slack[i];
      if (a >= Rlo - tol) {
        L0 = -kOpen, L1 = a;
        if (a <= Rhi + tol) U0 = a, U1 = kOpen;
        else U0 = -kOpen, U1 = a;
      } else {
        L0 = a, L1 = kOpen, U0 = a, U1 = kOpen;
      }
    } else {
      solve_unit(f, k, r, wc);
      Steps s = ratio_rhs(k.w, f.si->xbasic, k.lo, k.hi, 6, wc);
      const bool other = at_upper[i] != 0;
      const double base = b + (other ? g : 0.0);
      const double D = s.down <= -kOpen ? -kOpen : base + fr * s.down;
      const double U = s.up >= kOpen ? kOpen : base + fr * s.up;
      switch (sense) {
        case 'L':
          L0 = -kOpen, L1 = b, U0 = D, U1 = U;
          break;
        case 'G':
          L0 = D, L1 = U, U0 = b, U1 = kOpen;
          break;
        case 'E':
          if (!other) L0 = D, L1 = b, U0 = b, U1 = kOpen;
          else L0 = -kOpen, L1 = b, U0 = b, U1 = U;
          break;
        default:
          L0 = other ? -kOpen : D;
          L1 = std::fmin(U, b + g);
          U0 = std::fmax(D, b);
          U1 = other ? U : kOpen;
          break;
      }
    }
    lblower[i] = L0;
    lbupper[i] = L1;
    ublower[i] = U0;
    ubupper[i] = U1;
  }
  clk_charge(wc, 3u * static_cast<uint64_t>(n));
  release();
  return 0;
}

// ---------------------------------------------------------------------------
// Objective ranging

namespace {

// What both methods share: the duals and reduced costs in model units, the
// requested columns' results, and the conversions of the file comment.
struct ObjFrame {
  Frame f;
  double sense = 1.0;        // 1 minimise, -1 maximise
  bool nonoptimal = false;   // the solution is not optimal (unbounded): no sign clamps
  double *pi = nullptr;      // [m] row duals, model units
  double *dj = nullptr;      // [ncols] reduced costs, model units
  double cost(int j) const { return f.d->obj[j] * f.col_factor(j); }
  // Internal (stored, minimising) reduced cost of a candidate column.
  double model_dj_internal(int l) const { return sense * dj[l] / f.col_factor(l); }
  double logical_dj_internal(int row, double coef) const { return -coef * sense * pi[row] * f.row_factor(row); }
};

// Whether a nonbasic column may enter as a ratio-test candidate: model and
// range columns with a proper bound range, every slack column; no artificial.
bool is_candidate(const ProblemData *d, const SolutionInfo *si, int l) {
  if (si->cstat[l] == 1) return false;
  if (l < d->ncols_ext) return std::fabs(d->ub[l] - d->lb[l]) >= kZero;
  return l < d->nlogical_end;
}

// The coefficient of a range or slack column in its row (stored units).
double logical_coef(const ProblemData *d, int l) {
  if (l < d->ncols_ext) return d->matval[d->matbeg[l]];
  return d->slackcoef[l - d->ncols_ext];
}

// One candidate's ratio t applied to a basic column's steps (alpha its entry).
void update_steps(Steps *s, int status, double alpha, double t) {
  if (std::fabs(alpha) < kZero) return;
  bool raise = status == 2 ? alpha < 0 : alpha > 0;
  if (raise) s->up = std::fmin(s->up, t);
  else s->down = std::fmax(s->down, t);
}

// The reported interval of a basic column j from its cost-shift steps.
void basic_result(const ObjFrame &o, int j, Steps s, double *lower, double *upper) {
  if (!o.nonoptimal) {
    if (s.up < 0) s.up = 0;
    if (s.down > 0) s.down = 0;
  }
  const double fj = o.f.col_factor(j);
  if (o.f.s) {
    if (s.down > -kOpenPast) s.down *= fj;
    if (s.up < kOpenPast) s.up *= fj;
  }
  if (o.nonoptimal && s.up + kZero < s.down) {
    *lower = kOpen;
    *upper = -kOpen;
    return;
  }
  const double c = o.cost(j);
  if (o.sense > 0) {
    *lower = s.down < -kOpenPast ? -kOpen : c + s.down;
    *upper = s.up > kOpenPast ? kOpen : c + s.up;
  } else {
    *lower = s.up > kOpenPast ? -kOpen : c - s.up;
    *upper = s.down < -kOpenPast ? kOpen : c - s.down;
  }
}

// The interval of a nonbasic column j: its reduced cost may shrink to 0.
void nonbasic_result(const ObjFrame &o, int j, double *lower, double *upper) {
  const ProblemData *d = o.f.d;
  const double lb = d->lb[j], ub = d->ub[j], c = o.cost(j);
  const bool lb_fin = lb > -kOpen, ub_fin = ub < kOpen;
  if (lb_fin && ub_fin && std::fabs(ub - lb) < kZero) {
    *lower = -kOpen;
    *upper = kOpen;
  } else if (lb_fin || ub_fin) {
    double g = o.f.si->cstat[j] == 2 ? -1.0 : 1.0;
    double v = c - o.dj[j];
    if (g * o.sense == 1.0) {
      *lower = v;
      *upper = kOpen;
    } else {
      *lower = -kOpen;
      *upper = v;
    }
  } else {
    *lower = c;
    *upper = c;
  }
}

// The duals and reduced costs of the solution, and the mode.
int load_duals(Environment *env, ObjFrame *o) {
  const ProblemData *d = o->f.d;
  o->sense = d->objsen == -1 ? -1.0 : 1.0;
  int stat = o->f.lp->solnstat;
  o->nonoptimal = !(stat == VRN_STAT_OPTIMAL || stat == VRN_STAT_INFEASIBLE || stat == VRN_STAT_OPTIMAL_INFEAS);
  o->pi = mem_alloc_n<double>(env, d->nrows > 0 ? d->nrows : 1);
  o->dj = mem_alloc_n<double>(env, d->ncols > 0 ? d->ncols : 1);
  if (!o->pi || !o->dj) return VRNERR_NO_MEMORY;
  return lp_get_solution(env, o->f.lp, nullptr, nullptr, nullptr, o->pi, nullptr, o->dj);
}

void free_duals(Environment *env, ObjFrame *o) {
  mem_free_env(env, &o->pi);
  mem_free_env(env, &o->dj);
}

// The preconditions of the objective ranging.
int prepare_objective(Environment *env, vrnlp *lp, int begin, int end, double *lower, double *upper, Frame *f) {
  return prepare(env, lp, lower && upper, Datum::kObjective, begin, end, false, f);
}

}  // namespace

int sens_objsa(Environment *env, vrnlp *lp, int begin, int end, double *lower, double *upper) {
  Frame f;
  int st = prepare_objective(env, lp, begin, end, lower, upper, &f);
  if (st) return st;
  int basic = 0;
  for (int j = begin; j <= end; ++j) basic += f.si->cstat[j] == 1;
  clk_charge(env_counter(env), static_cast<uint64_t>(end - begin + 1));
  if (basic > f.m / 4) return sens_objsa_by_columns(env, f.lp, begin, end, lower, upper);
  return sens_objsa_by_rows(env, f.lp, begin, end, lower, upper);
}

int sens_objsa_by_rows(Environment *env, vrnlp *lp, int begin, int end, double *lower, double *upper) {
  ObjFrame o;
  int st = prepare_objective(env, lp, begin, end, lower, upper, &o.f);
  if (st) return st;
  const ProblemData *d = o.f.d;
  const SolutionInfo *si = o.f.si;
  const int m = o.f.m;
  WorkCounter *wc = env_counter(env);
  PackedVector y{};
  double *row = mem_alloc_n<double>(env, m > 0 ? m : 1);
  int *position = mem_alloc_n<int>(env, d->ncols > 0 ? d->ncols : 1);
  bool have_y = util_alloc_packed_vector(env, &y, m > 0 ? m : 1) == 0;
  auto release = [&]() {
    free_duals(env, &o);
    mem_free_env(env, &row);
    mem_free_env(env, &position);
    if (have_y) util_free_packed_vector(env, &y);
  };
  if (!row || !position || !have_y) {
    release();
    return VRNERR_NO_MEMORY;
  }
  if ((st = load_duals(env, &o))) {
    release();
    return st;
  }
  for (int i = 0; i < m; ++i) row[i] = 0.0;
  for (int j = 0; j < d->ncols; ++j) position[j] = -1;
  for (int k = 0; k < m; ++k)
    if (si->head[k] < d->ncols) position[si->head[k]] = k;
  clk_charge(wc, static_cast<uint64_t>(m) + static_cast<uint64_t>(d->ncols));
  for (int j = begin; j <= end; ++j) {
    const int i = j - begin;
    if (si->cstat[j] != 1 || position[j] < 0) {
      nonbasic_result(o, j, &lower[i], &upper[i]);
      continue;
    }
    // Row k of B'^-1, scattered by row.
    lu_btran_unit_of_variant(o.f.lp->factor, &y, position[j], wc);
    for (int q = 0; q < y.count; ++q) row[y.indices[q]] = y.values[q];
    Steps s;
    uint64_t work = 0;
    for (int l = 0; l < d->ncols; ++l) {
      if (!is_candidate(d, si, l)) continue;
      double alpha = 0.0;
      for (int64_t e = d->matbeg[l]; e < d->matbeg[l] + d->matcnt[l]; ++e) alpha += row[d->matind[e]] * d->matval[e];
      work += 3u * static_cast<uint64_t>(d->matcnt[l]);
      if (std::fabs(alpha) >= kZero) update_steps(&s, si->cstat[l], alpha, o.model_dj_internal(l) / alpha);
    }
    for (int l = d->ncols; l < d->nlogical_end; ++l) {
      if (!is_candidate(d, si, l)) continue;
      const int r = logical_row(d, l);
      const double v = logical_coef(d, l);
      const double alpha = row[r] * v;
      if (std::fabs(alpha) >= kZero) update_steps(&s, si->cstat[l], alpha, o.logical_dj_internal(r, v) / alpha);
    }
    work += 2u * static_cast<uint64_t>(d->nlogical_end - d->ncols) + static_cast<uint64_t>(y.count);
    clk_charge(wc, work);
    for (int q = 0; q < y.count; ++q) row[y.indices[q]] = 0.0;
    basic_result(o, j, s, &lower[i], &upper[i]);
  }
  release();
  return 0;
}

int sens_objsa_by_columns(Environment *env, vrnlp *lp, int begin, int end, double *lower, double *upper) {
  ObjFrame o;
  int st = prepare_objective(env, lp, begin, end, lower, upper, &o.f);
  if (st) return st;
  const ProblemData *d = o.f.d;
  const SolutionInfo *si = o.f.si;
  const int m = o.f.m;
  WorkCounter *wc = env_counter(env);
  Work k(env);
  // Per basis position: the requested basic column there (-1 none); per
  // requested column: its steps.
  int *req = mem_alloc_n<int>(env, m > 0 ? m : 1);
  Steps *steps = mem_alloc_n<Steps>(env, end - begin + 1);
  auto release = [&]() {
    free_duals(env, &o);
    mem_free_env(env, &req);
    mem_free_env(env, &steps);
  };
  if (!req || !steps || k.alloc(m, longest_column(d))) {
    release();
    return VRNERR_NO_MEMORY;
  }
  if ((st = load_duals(env, &o))) {
    release();
    return st;
  }
  for (int q = 0; q < m; ++q) {
    int v = si->head[q];
    req[q] = (v >= begin && v <= end && si->cstat[v] == 1) ? v : -1;
  }
  clk_charge(wc, 2u * static_cast<uint64_t>(m));
  for (int j = begin; j <= end; ++j) {
    steps[j - begin] = Steps{};
    if (si->cstat[j] != 1) nonbasic_result(o, j, &lower[j - begin], &upper[j - begin]);
  }
  for (int l = 0; l < d->nlogical_end; ++l) {
    if (!is_candidate(d, si, l)) continue;
    double mult = 1.0, dl;
    if (l < d->ncols) {
      solve_column(o.f, k, l, wc);
      dl = o.model_dj_internal(l);
    } else {
      const int r = logical_row(d, l);
      mult = logical_coef(d, l);
      solve_unit(o.f, k, r, wc);
      dl = o.logical_dj_internal(r, mult);
    }
    int n = for_each_entry(k.w, [&](int q, double wq) {
      if (req[q] < 0) return;
      const double alpha = wq * mult;
      if (std::fabs(alpha) >= kZero) update_steps(&steps[req[q] - begin], si->cstat[l], alpha, dl / alpha);
    });
    clk_charge(wc, 3u * static_cast<uint64_t>(n));
  }
  for (int j = begin; j <= end; ++j)
    if (si->cstat[j] == 1) basic_result(o, j, steps[j - begin], &lower[j - begin], &upper[j - begin]);
  release();
  return 0;
}
