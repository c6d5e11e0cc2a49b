// linearized_bounds: the bounds of the factors of a linearised quadratic
// objective, tightened over its LP relaxation before the search (see qcp.h).
//
// The McCormick inequalities and the secants of a product column need finite
// bounds on its factors.  Each factor of a square, and each factor of a
// product that has an infinite bound, is minimised and maximised over the LP
// relaxation of the searched problem (its rows with the product columns'
// inequalities, a zero objective otherwise); a finite optimum is a valid
// bound, since every feasible point of the problem lies in the relaxation.
// A relaxation that is unbounded in such a direction decides the run: along
// the ray the quadratic objective falls without limit when its curvature
// there is negative (the problem is unbounded, 118); otherwise the
// relaxation cannot be bounded (133).  An infeasible relaxation is 103.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "lpopt/lpopt.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

constexpr int kInfeasible = 103, kUnbounded = 118, kRelaxationUnbounded = 133;

bool infinite_lower(double v) { return v <= -1e20; }
bool infinite_upper(double v) { return v >= 1e20; }

// The sign class of a bound value: 2 +infinite, 1 positive, 0 zero, -1
// negative, -2 -infinite.
int sign_class(double v) {
  if (v >= 1e20) return 2;
  if (v <= -1e20) return -2;
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// The outcome of optimising one column over the relaxation.
enum class Extreme { kOptimal, kUnbounded, kInfeasible };

struct Tightener {
  Environment *env;
  vrnlp *clone;
  const MipQuadData *quad;
  double *direction;
  LpParams *params;

  // Solves the clone with the primal simplex; the retries of a solve that
  // ends neither primal nor dual feasible run without presolve, then without
  // an advanced start.  *value the objective when optimal.
  int solve(Extreme *out, double *value) {
    int pfeas = 0, dfeas = 0;
    auto once = [&]() {
      int st = opt_primal_internal(env, clone, nullptr);
      if (!st) st = lp_get_solninfo(env, clone, nullptr, nullptr, &pfeas, &dfeas);
      if (!st) st = env_check_termination(env);
      return st;
    };
    int st = once();
    if (!st && !pfeas && !dfeas) {
      const int32_t preind = params->preind;
      params->preind = 0;
      st = once();
      params->preind = preind;
    }
    if (!st && !pfeas) {
      const int32_t preind = params->preind, advind = params->advind;
      params->preind = 0;
      params->advind = 0;
      st = once();
      params->preind = preind;
      params->advind = advind;
    }
    if (st) return st;
    if (!pfeas) *out = Extreme::kInfeasible;
    else if (!dfeas) *out = Extreme::kUnbounded;
    else *out = Extreme::kOptimal;
    if (*out == Extreme::kOptimal) st = lp_get_objval(env, clone, value);
    return st;
  }

  // The sign of the quadratic objective's curvature along the clone's ray.
  int ray_curvature(double *c) {
    int st = opt_get_ray(env, clone, direction);
    if (st) return st;
    *c = qc_ray_curvature(quad, clone, direction, env_counter(env));
    return 0;
  }
};

}  // namespace

double qc_ray_curvature(const MipQuadData *q, const vrnlp *lp, const double *d, WorkCounter *counter) {
  if (!q || !d) return 0.0;
  double c = 0.0;
  uint64_t units = 0;
  if (q->obj_diag)
    for (int i = 0; i < q->ncols; ++i) c += 0.5 * q->obj_diag[i] * d[i] * d[i];
  units += 2 * static_cast<uint64_t>(q->ncols);
  if (q->prod_beg) {
    for (int i = 0; i < q->ncols; ++i)
      for (int64_t e = q->prod_beg[i]; e < q->prod_beg[i] + q->prod_cnt[i]; ++e) {
        const int k = q->prod_ind[e];
        units += 3;
        if (k >= i && q->prod_col[e] >= 0) c += q->prod_val[e] * d[i] * d[k];
      }
  } else if (lp && lp->data) {
    for (int t = 0; t < q->nsq; ++t) c += lp->data->obj[q->sq_col[t]] * d[q->sq_var[t]] * d[q->sq_var[t]];
    units += 3 * static_cast<uint64_t>(q->nsq);
  }
  clk_charge(counter, units);
  return c;
}

int qc_tighten_quad_bounds(Environment *env, vrnlp *p, const MipQuadData *r, double *lb, double *ub, int *mip_status,
                           const char *ctype) {
  *mip_status = 0;
  if (!p || !p->data || !r || !lb || !ub) return 0;
  const int n = p->data->ncols;
  const int model_columns = std::max(0, std::min(n - r->nadded, r->ncols));
  WorkCounter *counter = env_counter(env);
  int *ind = mem_alloc_n<int>(env, static_cast<int64_t>(n) + 1);
  double *zero = mem_alloc_n<double>(env, static_cast<int64_t>(n) + 1);
  double *direction = mem_alloc_n<double>(env, std::max(n, 1));
  char *letters = mem_alloc_n<char>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  int *bound_index = mem_alloc_n<int>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  double *bound_value = mem_alloc_n<double>(env, 2 * static_cast<int64_t>(std::max(n, 1)));
  auto release = [&]() {
    mem_free(env->allocator, &ind);
    mem_free(env->allocator, &zero);
    mem_free(env->allocator, &direction);
    mem_free(env->allocator, &letters);
    mem_free(env->allocator, &bound_index);
    mem_free(env->allocator, &bound_value);
  };
  if (!ind || !zero || !direction || !letters || !bound_index || !bound_value) {
    release();
    return VRNERR_NO_MEMORY;
  }
  for (int j = 0; j <= n; ++j) {
    ind[j] = j;
    zero[j] = 0.0;
  }
  clk_charge(counter, 2 * static_cast<uint64_t>(n));
  // 2. The relaxation, in a child environment of its own (default
  // parameters: the search's limits and settings are not the relaxation's):
  // the problem as an LP with a zero objective and the given bounds, solved
  // once by the dual simplex; then, with its column types back, the bounds
  // propagated through its rows (integer columns rounded) tighten lb and ub
  // before any column is optimised.
  int st = 0;
  Environment *child = env_create_child(env, 0, &st);
  if (!child && !st) st = VRNERR_NO_MEMORY;
  if (child) {
    // One thread, and the caller's simplex pricing rules: the relaxation's
    // solves (and their work) do not depend on the machine.
    child->lp_params->threads = 1;
    child->lp_params->dpriind = env->lp_params->dpriind;
    child->lp_params->ppriind = env->lp_params->ppriind;
  }
  vrnlp *clone = st ? nullptr : lp_clone_problem(child, p, &st);
  if (!clone && !st) st = VRNERR_NO_MEMORY;
  if (!st) st = mip_change_problem_type(child, clone, LP_PROB_LP, nullptr);
  if (!st) {
    clone->data->objoffset = 0.0;
    st = lp_chg_obj(child, clone, n, ind, zero);
  }
  if (!st) {
    int k = 0;
    for (int j = 0; j < n; ++j) {
      letters[k] = 'L', bound_index[k] = j, bound_value[k++] = lb[j];
      letters[k] = 'U', bound_index[k] = j, bound_value[k++] = ub[j];
    }
    st = lp_chg_bounds(child, clone, k, bound_index, letters, bound_value);
  }
  if (!st) st = opt_dual_internal(child, clone, nullptr);
  if (!st && ctype) st = mip_copy_ctypes(child, clone, ctype);
  if (!st) st = lp_prepare_query(child, clone);
  if (!st) {
    // The propagated bounds go into the two halves of bound_value.
    double *plb = bound_value, *pub = bound_value + n;
    const int pst = pre_basic_presolve(child, clone, plb, pub, nullptr);
    if (pst == VRNERR_PRESLV_INF) {
      // Bounds that contradict the rows: the relaxation, and so the
      // problem, has no point.
      *mip_status = kInfeasible;
    } else if (pst) {
      st = pst;
    } else {
      for (int j = 0; j < n; ++j) {
        lb[j] = std::max(lb[j], plb[j]);
        ub[j] = std::min(ub[j], pub[j]);
      }
      clk_charge(counter, 2 * static_cast<uint64_t>(n));
    }
  }
  if (!st && ctype) st = mip_change_problem_type(child, clone, LP_PROB_LP, nullptr);
  Tightener t{child, clone, r, direction, child ? child->lp_params : env->lp_params};
  // One bound of column j: minimised (sense 1) or maximised (-1).
  // *unbounded_ray the curvature class when the relaxation is unbounded.
  auto extreme = [&](int j, int sense, bool infeasible_decides, bool *unbounded, double *curvature) {
    *unbounded = false;
    int s = lp_chg_objsen(child, clone, sense);
    Extreme e = Extreme::kOptimal;
    double v = 0.0;
    if (!s) s = t.solve(&e, &v);
    if (s) return s;
    if (e == Extreme::kInfeasible) {
      if (infeasible_decides) *mip_status = kInfeasible;
      return 0;
    }
    if (e == Extreme::kUnbounded) {
      *unbounded = true;
      if ((s = t.ray_curvature(curvature))) return s;
      *curvature *= p->data->objsen < 0 ? -1.0 : 1.0;
      return 0;
    }
    if (sense > 0) lb[j] = std::max(lb[j], std::min(ub[j], v));
    else ub[j] = std::min(ub[j], std::max(lb[j], v));
    return 0;
  };
  auto set_cost = [&](int j, double c) { return lp_chg_obj(child, clone, 1, &ind[j], &c); };
  // 3. Squares: both bounds of each factor, and the square column's upper
  // bound from them.
  for (int i = 0; !st && !*mip_status && !r->prod_beg && i < r->nsq; ++i) {
    const int x = r->sq_var[i], w = r->sq_col[i];
    clk_charge(counter, 8);
    if (!(ub[x] - lb[x] > 1e-10)) continue;
    if ((st = set_cost(x, 1.0))) break;
    for (int sense : {1, -1}) {
      bool unbounded = false;
      double c = 0.0;
      if ((st = extreme(x, sense, i == 0 && sense < 0, &unbounded, &c)) || *mip_status) break;
      if (unbounded) {
        *mip_status = c < 0 ? kUnbounded : kRelaxationUnbounded;
        break;
      }
    }
    if (st || *mip_status) break;
    if ((st = set_cost(x, 0.0))) break;
    ub[w] = std::min(ub[w], std::min(1e20, std::max(lb[x] * lb[x], ub[x] * ub[x])));
  }
  // 4. Factors of products with an infinite bound.
  bool stayed_unbounded = false;
  for (int j = 0; !st && !*mip_status && r->prod_beg && j < model_columns; ++j) {
    clk_charge(counter, 3);
    if (r->prod_cnt[j] == 0 || (!infinite_lower(lb[j]) && !infinite_upper(ub[j]))) continue;
    if ((st = set_cost(j, 1.0))) break;
    for (int sense : {1, -1}) {
      if (sense > 0 ? !infinite_lower(lb[j]) : !infinite_upper(ub[j])) continue;
      bool unbounded = false;
      double c = 0.0;
      if ((st = extreme(j, sense, r->nsq == 0 && sense < 0, &unbounded, &c)) || *mip_status) break;
      if (unbounded && c < 0) {
        *mip_status = kUnbounded;
        break;
      }
      if (unbounded) stayed_unbounded = true;
    }
    if (st || *mip_status) break;
    if ((st = set_cost(j, 0.0))) break;
    if (infinite_lower(lb[j]) && infinite_upper(ub[j])) *mip_status = kRelaxationUnbounded;
  }
  // 5. A product term that falls without limit towards a corner of the box
  // with an infinite coordinate.
  if (!st && !*mip_status && stayed_unbounded) {
    const double sigma = p->data->objsen < 0 ? -1.0 : 1.0;
    uint64_t units = 0;
    for (int j = 0; j < model_columns && !*mip_status; ++j) {
      units += 2;
      for (int64_t e = r->prod_beg[j]; e < r->prod_beg[j] + r->prod_cnt[j] && !*mip_status; ++e) {
        units += 6;
        const int m = r->prod_ind[e];
        if (m >= j) continue;
        const int a = sign_class(sigma * r->prod_val[e]);
        const int corners[4] = {sign_class(lb[m]) * sign_class(lb[j]) * a, sign_class(lb[j]) * a * sign_class(ub[m]),
                                sign_class(lb[m]) * a * sign_class(ub[j]), sign_class(ub[m]) * a * sign_class(ub[j])};
        for (int v : corners)
          if (v < -1) *mip_status = kRelaxationUnbounded;
      }
    }
    clk_charge(counter, units);
  }
  // The product columns take the range of their products over the factors'
  // bounds, so that the relaxation is bounded before the root adds their
  // inequalities at those bounds.
  if (!st && !*mip_status && r->prod_beg) {
    auto product = [](double a, double b) {
      if (a == 0.0 || b == 0.0) return 0.0;
      if (a <= -1e20 || a >= 1e20 || b <= -1e20 || b >= 1e20) return (a > 0) == (b > 0) ? 1e20 : -1e20;
      return std::max(-1e20, std::min(1e20, a * b));
    };
    uint64_t units = 0;
    for (int i = 0; i < model_columns; ++i)
      for (int64_t e = r->prod_beg[i]; e < r->prod_beg[i] + r->prod_cnt[i]; ++e) {
        const int k = r->prod_ind[e], w = r->prod_col[e];
        units += 6;
        if (k < i || w < 0 || w >= n) continue;
        const double c[4] = {product(lb[i], lb[k]), product(lb[i], ub[k]), product(ub[i], lb[k]),
                             product(ub[i], ub[k])};
        double lo = *std::min_element(c, c + 4), hi = *std::max_element(c, c + 4);
        if (k == i && lb[i] <= 0 && ub[i] >= 0) lo = 0.0;
        lb[w] = std::max(lb[w], lo);
        ub[w] = std::min(ub[w], hi);
      }
    clk_charge(counter, units);
  }
  // 6. Integer columns keep integral bounds.
  if (clone && ctype) {
    const double eps = env->mip_params->epint;
    for (int k = 0; k < model_columns; ++k) {
      if (ctype[k] == 'C' || ctype[k] == 'S') continue;
      if (ub[k] < 1e20) ub[k] = std::floor(ub[k] + eps);
      if (lb[k] > -1e20) lb[k] = std::ceil(lb[k] - eps);
    }
    clk_charge(counter, 3 * static_cast<uint64_t>(model_columns));
  }
  if (clone) lp_free_problem(child, &clone);
  if (child) {
    const int cst = env_free_child(env, &child);
    if (!st) st = cst;
  }
  release();
  return st;
}
