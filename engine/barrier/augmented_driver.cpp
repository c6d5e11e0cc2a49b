// augmented_driver: the run of the augmented-system barrier.
//
// One call owns the whole run: the vectors, the row-wise copy of A, the
// AugmentedFactor (analysed without Q for the starting point, then again with
// Q), the iterations and the copy of the solution into the caller's arrays.
// An iteration measures the iterate, logs it, tests termination, factors K
// (under a non-convex target with an inertia-controlled regularisation that
// shifts the quadratic columns and the 'E' rows until K has n negative and m
// positive pivots), takes a predictor, a Mehrotra corrector aimed at the
// target τ and, when the factorization is costly against a solve, central
// corrections, and steps.  A convergence is optimal (1) unless the problem's
// Q failed the convexity test under a non-convex target, where the point is
// only first-order (24).
#include <climits>
#include <cmath>

#include "barrier/augmented.h"
#include "barrier/barrier.h"
#include "barrier/run.h"
#include "barrier/state.h"
#include "problem/problem.h"
#include "qp/qp.h"
#include "runtime/runtime.h"

namespace {

uint64_t u64(int64_t v) { return static_cast<uint64_t>(v); }

vrnchannel *results(Environment *env) { return env->channel_ptr[2]; }

// Internal result of the termination test; the end of the run turns it into 1 unless the point is
// only first-order.
constexpr int kOutcomeConverged = 24;

}  // namespace

// Carves every double vector out of one block. The total must match the calls of take below:
// sixteen vectors of length n+m and four of length m, so n = 3 and m = 2 give 16·5 + 4·2 = 88
// doubles. A new vector needs both a take and a larger total. On failure the pieces already
// obtained stay in st, and the caller must still call bar_free_augmented_vectors.
int bar_alloc_augmented_vectors(Environment *env, AugmentedIterate *it, AugmentedState *st, int32_t m, int32_t n) {
  const int64_t dim = int64_t{n} + m;
  const int64_t total = 16 * dim + 4 * int64_t{m};
  double *b = mem_alloc_n<double>(env, total);
  st->block = b;
  st->quad_col = mem_alloc_n<int32_t>(env, dim);
  st->row_beg = mem_alloc_n<int64_t>(env, int64_t{m} + 1);
  // Scratch, left unfilled here; row_beg is likewise first written by
  // bar_build_augmented_row_copy.
  st->work = mem_alloc_n<double>(env, 8 * dim);
  if (!b || !st->quad_col || !st->row_beg || !st->work) return VRNERR_NO_MEMORY;
  for (int64_t k = 0; k < total; ++k) b[k] = 0.0;
  for (int64_t k = 0; k < dim; ++k) st->quad_col[k] = 0;
  double *next = b;
  auto take = [&](int64_t len) {
    double *v = next;
    next += len;
    return v;
  };
  it->x = take(dim);
  it->y = take(m);
  it->z = take(dim);
  it->s = take(dim);
  it->w = take(dim);
  st->dx = take(dim);
  st->dy = take(m);
  st->dz = take(dim);
  st->ds = take(dim);
  st->dw = take(dim);
  st->saved_dx = take(dim);
  st->saved_dy = take(m);
  st->saved_dz = take(dim);
  st->saved_ds = take(dim);
  st->saved_dw = take(dim);
  st->primal_residual = take(m);
  st->dual_residual = take(dim);
  st->compl_rhs = take(dim);
  st->compl_rhs_upper = take(dim);
  st->diag = take(dim);
  st->num_cols = n;
  st->num_rows = m;
  st->corrections_done = -1;
  st->col_shift = st->row_shift = 0.0;
  clk_charge(env_counter(env), u64(total));
  return 0;
}

// Releases what st owns. The pointers in the iterate and the other vectors of st point into block,
// so they dangle afterwards; the scalars of both structs stay readable.
void bar_free_augmented_vectors(Environment *env, AugmentedState *st) {
  Allocator *a = env->allocator;
  mem_free(a, &st->block);
  mem_free(a, &st->work);
  mem_free(a, &st->quad_col);
  mem_free(a, &st->row_beg);
  mem_free(a, &st->row_col);
  mem_free(a, &st->row_val);
}

// Transposes the column form of A by a counting sort: count the entries of each row, turn the
// counts into starts, then place the entries. Needs row_beg from bar_alloc_augmented_vectors, and
// allocates row_col and row_val itself.
int bar_build_augmented_row_copy(Environment *env, const vrnlp *lp, AugmentedState *st) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  int64_t nnz = 0;
  for (int32_t j = 0; j < p.n; ++j) nnz += p.cnt[j];
  st->row_nnz = nnz;
  st->row_col = mem_alloc_n<int32_t>(env, nnz);
  st->row_val = mem_alloc_n<double>(env, nnz);
  if (!st->row_col || !st->row_val) return VRNERR_NO_MEMORY;
  int64_t *beg = st->row_beg;
  for (int32_t i = 0; i <= p.m; ++i) beg[i] = 0;
  // Row i is counted in beg[i + 1], so that the running sum leaves the start of row i in beg[i].
  // Rows with 2 and 1 entries give 0, 2, 1 and then 0, 2, 3.
  for (int32_t j = 0; j < p.n; ++j)
    for (int64_t e = p.beg[j]; e < p.beg[j] + p.cnt[j]; ++e) ++beg[p.ind[e] + 1];
  for (int32_t i = 0; i < p.m; ++i) beg[i + 1] += beg[i];
  // Fill by columns in order, so each row's columns ascend; beg[i] runs ahead
  // and is moved back afterwards.
  for (int32_t j = 0; j < p.n; ++j)
    for (int64_t e = p.beg[j]; e < p.beg[j] + p.cnt[j]; ++e) {
      const int64_t at = beg[p.ind[e]]++;
      st->row_col[at] = j;
      st->row_val[at] = p.val[e];
    }
  // After the fill beg[i] holds the start of row i + 1, as in 2, 3, 3 for the counts 2 and 1.
  // Moving down from m reads each value before it is overwritten and gives back 0, 2, 3.
  for (int32_t i = p.m; i > 0; --i) beg[i] = beg[i - 1];
  beg[0] = 0;
  clk_charge(env_counter(env), 3 * u64(nnz) + 2 * u64(p.n) + 3 * u64(p.m));
  return 0;
}

// Changes the problem's own sense array, not a copy. The run writes 'E' before it reads the rows
// and must write 'R' back before it returns. The range columns are those from ncols up to
// ncols_ext; without them n equals ncols and the range of columns is empty.
void bar_set_range_row_sense(vrnlp *lp, char sense, WorkCounter *counter) {
  ProblemData *d = lp->data;
  const int32_t n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols;
  bar_write_range_row_senses(d->sense, d->matbeg, d->matind, d->ncols, n, sense);
  if (n > d->ncols) clk_charge(counter, 2 * u64(n - d->ncols));
}

// Tries the tests in order of precedence, each only while no outcome is set: convergence, stall,
// residuals that dominate the complementarity, objective range, iteration limit, overflow. The
// callback and the environment's own check come last and replace whatever was found. Expects the
// norms and the history of this iteration to be filled already.
int bar_augmented_check_termination(Environment *env, vrnlp *lp, const AugmentedIterate *it, AugmentedState *st,
                                    int64_t iteration, int primal_feasible, int dual_feasible) {
  const AugmentedProblem p = bar_augmented_problem(lp);
  WorkCounter *counter = env_counter(env);
  const double eps = st->tolerance;
  const double P = it->primal_obj, D = it->dual_obj, C = it->complementarity, G = it->gap;
  // The size the gap of the optimality test is measured against: the dual
  // objective with or without the offset (the reported value is σ times the
  // objective plus the offset), whichever is smaller, so that an offset that
  // cancels the objective's terms tightens the test and one that adds to
  // them never loosens it.
  const double size_d = std::fmin(std::fabs(D), std::fabs(D + p.sigma * p.offset));
  // The caller has just written slot iteration mod 20, so the next slot is the oldest one: at
  // iteration 500 it is slot 1, written at iteration 481.
  const int slot = static_cast<int>((iteration + 1) % 20);
  int outcome = 0;
  // The gap and both residuals must pass together, each relative to its own size. With ε = 1e-6
  // and a dual objective of 999 without offset, the gap must be below 1e-3.
  if ((1.0 + size_d) * eps > std::fabs(G) && st->primal_infeas < (1.0 + st->x_norm) * eps &&
      st->dual_infeas < (1.0 + st->y_norm + st->z_norm) * eps)
    outcome = kOutcomeConverged;
  if (!outcome) {
    int64_t stall = 50;
    prm_get_long(env, BAR_PARAM_STALL_START, &stall);
    // The parameter can only delay the stall test: 50 or 300 still means iteration 500, while 700
    // means 700.
    if (iteration >= (stall > 500 ? stall : 500)) {
      auto ratio = [&](double now, int row) {
        const double old = st->history[row][slot];
        return old == 0.0 ? 1.0 : now / old;
      };
      // Ratios of now to 19 iterations ago; close to 1 means no progress. Only the measures that
      // are still open count: with a feasible primal and an infeasible dual, the dual
      // infeasibility alone decides.
      const double rc = ratio(C, 0), rg = std::fabs(ratio(G, 1)), rp = ratio(st->primal_infeas, 2),
                   rd = ratio(st->dual_infeas, 3);
      if ((primal_feasible && dual_feasible && rc > 0.9 && rg > 0.9) ||
          (primal_feasible && !dual_feasible && rd > 0.99) || (!primal_feasible && dual_feasible && rp > 0.99) ||
          (!primal_feasible && !dual_feasible && rp > 0.99 && rd > 0.99))
        outcome = 6;
    }
  }
  // The complementarity is already small but the convergence test failed. The gap differs from the
  // complementarity by products of the residuals with the iterate, so these products show whether
  // infeasibility is what keeps the gap open.
  if (!outcome && (1.0 + std::fmax(std::fabs(P), std::fabs(D))) * eps > std::fabs(C)) {
    const int64_t dim = int64_t{p.n} + p.m;
    double X = 0.0, Y = 0.0, U = 0.0;
    for (int64_t k = 0; k < dim; ++k) X += it->x[k] * st->dual_residual[k];
    for (int32_t i = 0; i < p.m; ++i) Y += it->y[i] * st->primal_residual[i];
    // The part of the upper bounds, where x + s = u may not hold yet. Fixed columns are left out
    // because they form no pair.
    for (int32_t j = 0; j < p.n; ++j)
      if (bar_augmented_finite_upper(p.ub[j]) && !bar_augmented_fixed(p.lb[j], p.ub[j]))
        U += (p.ub[j] - it->x[j] - it->s[j]) * it->w[j];
    clk_charge(counter, 2 * u64(dim) + 2 * u64(p.m) + 4 * u64(p.n));
    if (std::fabs(X) >= 100.0 * std::fabs(C) || std::fabs(Y) + std::fabs(U) >= 100.0 * std::fabs(C)) {
      if (std::fabs(P) < std::fabs(C))
        outcome = 3;
      else if (std::fabs(D) < std::fabs(C))
        outcome = 2;
    }
  }
  if (!outcome) {
    // primal_obj and dual_obj carry the factor σ and lack the offset. σ·P + offset is the
    // objective as reported, and the outer σ turns it into minimising form. When maximising with
    // an objective of 5 and an offset of 1, P is -5 and the tested value is -6, so a range of 5
    // gives 21.
    const double R = st->objective_range;
    if (-R > p.sigma * (p.sigma * P + p.offset))
      outcome = 21;
    else if (p.sigma * (p.offset + p.sigma * D) > R)
      outcome = 22;
  }
  // The count comes in from the caller, so iterations made before this call use up the limit too.
  if (!outcome && iteration >= st->iteration_limit) outcome = 10;
  // 42 stays internal: the run reports it as 6 after printing its message.
  if (!outcome && (std::fabs(D) >= 1e76 || std::fabs(P) >= 1e76 || C > 1e75 || st->x_norm > 1e75 ||
                   st->y_norm > 1e75 || st->z_norm > 1e75 || st->primal_infeas > 1e75 || st->dual_infeas > 1e75))
    outcome = 42;
  // Called on each test, even when an outcome is already set, and a nonzero return replaces even a
  // convergence.
  if (env_call_lp_callback(env, lp, VRN_CALLBACK_BARRIER, nullptr, nullptr) != 0) outcome = 13;
  const int code = env_check_termination(env);
  if (code != 0) outcome = code;
  return outcome;
}

namespace {

// The merit of the current direction: the primal step counts twice when the
// primal side is the less feasible one, else the dual step.
double direction_merit(const AugmentedState *st, double cap) {
  // A step beyond the cap earns nothing, since the update would cut it to 1 anyway. With steps 0.5
  // (primal) and 0.9 (dual) the merit is 1.9 when the primal side is worse, else 2.3.
  const double a = std::fmin(cap, st->primal_step), d = std::fmin(cap, st->dual_step);
  return st->primal_infeas / (st->x_norm + 1.0) > st->dual_infeas / (st->y_norm + 1.0 + st->z_norm) ? 2 * a + d
                                                                                                    : a + 2 * d;
}

// Copies the direction together with its two step lengths, out to the saved set or back from it.
// The two belong together: a restored direction with the step lengths of the rejected one could
// leave the bounds. ds and dw are copied over their n used entries only.
void copy_direction(AugmentedState *st, bool save, int64_t n, int64_t m, WorkCounter *counter) {
  const int64_t dim = n + m;
  double *from[5] = {st->dx, st->dy, st->dz, st->ds, st->dw};
  double *to[5] = {st->saved_dx, st->saved_dy, st->saved_dz, st->saved_ds, st->saved_dw};
  const int64_t len[5] = {dim, m, dim, n, n};
  for (int v = 0; v < 5; ++v) {
    double *src = save ? from[v] : to[v], *dst = save ? to[v] : from[v];
    for (int64_t k = 0; k < len[v]; ++k) dst[k] = src[k];
  }
  if (save) {
    st->saved_primal_step = st->primal_step;
    st->saved_dual_step = st->dual_step;
  } else {
    st->primal_step = st->saved_primal_step;
    st->dual_step = st->saved_dual_step;
  }
  clk_charge(counter, 4 * u64(n) + 3 * u64(m));
}

// The next trial value of a shift: ×8 from a remembered base, ×100 without
// one, starting at `first` (or `floor_first` without a base).
double grow_shift(double v, double remembered, double first, double floor_first, double lo, double hi,
                  double at_least) {
  // Without a remembered shift the trials from 1e-20 run 1e-20, 1e-18, 1e-16. With 3e-3 remembered
  // they start near 1e-3 and go on to 8e-3 and 6.4e-2.
  if (v != 0.0 && remembered != 0.0)
    v *= 8.0;
  else if (v == 0.0 && remembered != 0.0)
    v = first;
  else if (v != 0.0)
    v *= 100.0;
  else
    v = floor_first;
  v = std::fmin(hi, std::fmax(lo, v));
  // Applied after the clamp, so at_least wins over hi.
  return std::fmax(v, at_least);
}

// The solution's reduced cost of a fixed column: σ(c + Qx)_j − (Aᵀy)_j.
double fixed_reduced_cost(const AugmentedProblem &p, const AugmentedIterate *it, int32_t j) {
  // A fixed column has no complementary pair, so z and w say nothing about it and its reduced cost
  // is computed from the stationarity condition instead.
  double d = p.sigma * p.obj[j];
  for (int64_t e = p.beg[j]; e < p.beg[j] + p.cnt[j]; ++e) d -= p.val[e] * it->y[p.ind[e]];
  // Range columns lie past num_struct and have no entry in Q. The column form holds both
  // triangles, so column j alone gives the whole of (Qx)_j.
  if (p.quadratic && j < p.num_struct) {
    if (p.q_separable) {
      d += p.sigma * p.q_diag[j] * it->x[j];
    } else {
      for (int64_t e = p.q_beg[j]; e < p.q_beg[j] + p.q_cnt[j]; ++e) d += p.sigma * p.q_val[e] * it->x[p.q_ind[e]];
    }
  }
  return d;
}

}  // namespace

// Failures set outcome and fall through to one common end, which copies the solution, restores the
// senses and frees the storage. An early return would leave the ranged rows marked 'E' and leak
// the factor and the vectors.
int bar_run_augmented_barrier(Environment *env, vrnlp *lp, double *x, double *slack, double *dj, double *pi,
                              double *objective, int *primal_feasible, int *dual_feasible, int64_t *iterations,
                              int *near_feasible) {
  WorkCounter *counter = env_counter(env);
  *primal_feasible = *dual_feasible = *near_feasible = 0;
  const ProblemData *pd = lp->data;
  const int32_t m = pd->nrows;
  const int32_t n = pd->ncols_ext > pd->ncols ? pd->ncols_ext : pd->ncols;
  const bool quadratic = lp_is_qp(lp) && lp->qp && lp->qp->q;
  int display = 1;
  prm_get_int(env, BAR_PARAM_BARDISPLAY, &display);
  // Zero-filled because the cleanup at the end runs on every path, including those where some of
  // the pointers were never allocated.
  AugmentedIterate it{};
  AugmentedState st{};
  prm_get_long(env, BAR_PARAM_BARITLIM, &st.iteration_limit);
  prm_get_double(env, BAR_PARAM_BAREPCOMP, &st.tolerance);
  prm_get_double(env, BAR_PARAM_BAROBJRNG, &st.objective_range);
  // The huge start value makes an unwritten slot look like great progress. This matters when the
  // caller enters with a high iteration count: the stall test may then run before all 20 slots are
  // written.
  for (auto &row : st.history)
    for (double &v : row) v = 1e75;
  AugmentedFactor *f = nullptr;
  bool senses_changed = false;
  int outcome = 0;
  int64_t done = 0;  // iterations of this call
  // The order of the factor is a 32-bit number, so n + m is checked in 64 bits before it is formed
  // as an int below.
  if (int64_t{n} + m > INT_MAX) outcome = 1810;
  if (!outcome) outcome = bar_alloc_augmented_vectors(env, &it, &st, m, n);
  if (!outcome) outcome = chol_create_augmented_factor(env, &f, n + m);
  if (!outcome) {
    int32_t indef = 1;
    prm_get_int(env, PRM_INDEFINITE_FACTOR, &indef);
    f->use_indef = indef ? 1 : 0;
    bar_set_range_row_sense(lp, 'E', counter);
    // Set as soon as the senses are changed, so that a failure of the row copy still restores
    // them.
    senses_changed = true;
    outcome = bar_build_augmented_row_copy(env, lp, &st);
  }
  // The view borrows these arrays, so it is filled only after the row copy has allocated its part
  // and before the first ordering reads it.
  st.view.diag = st.diag;
  st.view.row_beg = m > 0 ? st.row_beg : nullptr;
  st.view.row_col = st.row_col;
  st.view.row_val = st.row_val;
  st.view.quad_col = st.quad_col;
  if (!outcome) it.num_pairs = bar_augmented_count_pairs(lp, counter);
  // Where the columns-first ordering makes the factor far costlier than a
  // one-class ordering, the IndefFactor takes K as quasi-definite (its
  // inertia is then n negative and m positive by construction, so not under
  // a non-convex target, whose regularisation reads the inertia).
  const bool nonconvex_target = lp_nonconvex_target_set(env) != 0;
  const int allow_qd = f && f->use_indef && !nonconvex_target ? 1 : 0;
  // This first analysis leaves Q out and serves the starting point. For a linear objective it also
  // serves every iteration.
  if (!outcome) outcome = chol_order_augmented_least_work(env, lp, &st.view, f, 0, quadratic ? 0 : 1, allow_qd);
  if (!outcome && f->use_indef) outcome = chol_setup_augmented_factor(env, lp, &st.view, f, 0);
  if (!outcome) outcome = bar_augmented_start_point(env, lp, &it, &st, f);
  // Q changes the pattern of K, so both the numeric and the symbolic part are dropped and the
  // analysis is repeated with Q. This also marks the quadratic columns in quad_col, which the
  // regularisation relies on.
  if (!outcome && quadratic) {
    chol_free_augmented_numeric(env, f);
    chol_free_augmented_symbolic(env, f);
    outcome = chol_order_augmented_least_work(env, lp, &st.view, f, 1, 1, allow_qd);
    if (!outcome && f->use_indef) outcome = chol_setup_augmented_factor(env, lp, &st.view, f, 1);
  }
  // The correction limit L: at most L − 1 central corrections per iteration.
  int64_t limit = 1;
  if (!outcome) {
    int64_t maxcor = -1;
    prm_get_long(env, BAR_PARAM_BARMAXCOR, &maxcor);
    if (maxcor >= 0) {
      limit = maxcor + 1;
    } else if (!quadratic) {
      // Compares the cost of a factorization with an estimate of the cost of a solve. With 1e8
      // factor operations, n + m = 10000, 50000 entries in A and 500000 in the factor, r is 1e8 /
      // 1.4e6, about 71, so the limit is 1 + 3 = 4, which allows three corrections. Below 50 there
      // are none, and there are never more than 20.
      const double r = f->factor_flops / (30.0 * (double(n) + m) + 2.0 * double(st.row_nnz) + 2.0 * f->factor_nonzeros);
      limit = r >= 50.0 ? std::min<int64_t>(static_cast<int64_t>(r / 50.0) + 3, 21) : 1;
    }
    // Without corrections (L = 1) neither this line nor the per-iteration one.
    if (display >= 2 && limit >= 2)
      msg_printf(env, results(env), "Max number of central corrections is %lld\n", static_cast<long long>(limit - 1));
    if (display >= 1)
      msg_printf(env, results(env), " %3s %15s %15s %9s %9s %9s %9s\n", "Itn", "Primal Obj", "Dual Obj", "Prim Inf",
                 "Dual Inf", "Comple", "");
  }
  // The reciprocal of damp: a step length of at least this much still gives a full step of 1 after
  // damping.
  const double cap = quadratic ? 1.0005002501250624 : 1.000050002500125;
  const double damp = quadratic ? 0.9995 : 0.99995;
  // The shifts that last repaired the inertia, kept across iterations as the starting point of the
  // next repair.
  double remembered_col = 0.0, remembered_row = 0.0;
  int64_t last_pairs = 0;
  uint64_t kept_units = 0;
  while (!outcome) {
    const int64_t k = *iterations;
    bar_augmented_residuals(lp, &it, &st, counter);
    bar_augmented_norms(lp, &it, &st, primal_feasible, dual_feasible, counter);
    // bar_augmented_check_termination finds the oldest entry from this same slot rule, so the two
    // must change together.
    const int slot = static_cast<int>(k % 20);
    st.history[0][slot] = it.complementarity;
    st.history[1][slot] = it.gap;
    st.history[2][slot] = st.primal_infeas;
    st.history[3][slot] = st.dual_infeas;
    const double sigma = pd->objsen < 0 ? -1.0 : 1.0;
    const double P = sigma * it.primal_obj + pd->objoffset, D = pd->objoffset + sigma * it.dual_obj;
    const double mu = it.num_pairs > 0 ? it.complementarity / static_cast<double>(it.num_pairs) : 0.0;
    // A value that is not a number ends the run whatever the display.
    if (std::isnan(P) || std::isnan(D) || std::isnan(st.primal_infeas) || std::isnan(st.dual_infeas) ||
        std::isnan(mu)) {
      if (display >= 1) msg_printf(env, results(env), "Numerical difficulties encountered.\n");
      outcome = 0;
      break;
    }
    if (display >= 1)
      msg_printf(env, results(env), " %3lld %15.7e %15.7e %9.2e %9.2e %9.2e\n", static_cast<long long>(k), P, D,
                 st.primal_infeas, st.dual_infeas, mu);
    outcome = bar_augmented_check_termination(env, lp, &it, &st, k, *primal_feasible, *dual_feasible);
    // Set for any outcome that stops the run here, not just for convergence, as long as the point
    // passes both feasibility tests.
    if (outcome) {
      if (*primal_feasible && *dual_feasible) *near_feasible = 1;
      break;
    }
    if ((outcome = bar_augmented_diagonal(env, lp, &it, &st))) break;
    if ((outcome = chol_factor_augmented(env, lp, &st.view, f, 1, AUG_KIND_SYSTEM))) break;
    st.col_shift = st.row_shift = 0.0;
    if (nonconvex_target) {
      int32_t pos = 0, neg = 0, zero = 0;
      chol_augmented_inertia(env, f, &pos, &neg, &zero);
      // No repair is needed, so the memory fades: 4e-3 becomes 1e-3, and a later repair starts at
      // a third of that.
      if (!quadratic || (pos == m && neg == n && zero == 0)) {
        remembered_col *= 0.25;
        remembered_row *= 0.25;
      } else {
        double c = 0.0, r = 0.0;
        const double c0 = 0.333333 * remembered_col, r0 = 0.333333 * remembered_row;
        const double c1 = c0 > 1e-20 ? c0 : 1e-20, r1 = r0 > 1e-12 ? r0 : 1e-12;
        for (int attempt = 1; attempt <= 20; ++attempt) {
          // Too few positive pivots or a zero one calls for the row shift, too many positive ones
          // for the column shift. With n = 3 and m = 2, three positive and two negative pivots
          // raise only c, while one positive and four negative raise only r.
          if (neg > n || pos + zero < m || zero > 0) r = grow_shift(r, remembered_row, r1, 1e-12, 1e-12, 1e10, r0);
          if (pos > m || neg + zero < n) c = grow_shift(c, remembered_col, c1, 1e-20, 1e-20, 1e20, c0);
          // Ties the row shift to the complementarity so that it fades near the solution: at μ =
          // 1e-8 the factor is 0.01.
          const double row_shift = std::pow(mu, 0.25) * r;
          // c and r are total shifts, not increments, so the diagonal is rebuilt before each
          // attempt; otherwise the shifts of earlier attempts would add up.
          if ((outcome = bar_augmented_diagonal(env, lp, &it, &st))) break;
          for (int32_t j = 0; j < n; ++j)
            if (st.quad_col[j]) st.diag[j] -= c;
          // Ranged rows are included, since their sense reads 'E' during the run.
          for (int32_t i = 0; i < m; ++i)
            if (pd->sense[i] != 'L' && pd->sense[i] != 'G') st.diag[n + i] += row_shift;
          clk_charge(counter, u64(n) + u64(m));
          if ((outcome = chol_factor_augmented(env, lp, &st.view, f, 1, AUG_KIND_SYSTEM))) break;
          chol_augmented_inertia(env, f, &pos, &neg, &zero);
          // Also ends when the attempts or the range of c are used up, and the run then goes on
          // with the last factor whatever its inertia. r is remembered without the μ factor, so a
          // later iteration applies its own.
          if ((pos == m && neg == n && zero == 0) || attempt == 20 || c >= 1e20) {
            remembered_col = c;
            remembered_row = r;
            st.col_shift = c;
            st.row_shift = row_shift;
            break;
          }
        }
        // The breaks above leave only the loop over the attempts; this one ends the run.
        if (outcome) break;
      }
    }
    // Predictor.
    bar_augmented_compl_rhs(lp, &it, &st, 0, counter, 0.0);
    if ((outcome = bar_augmented_direction(env, lp, &it, &st, f, 0))) break;
    bar_augmented_step_lengths(env, lp, &it, &st);
    // Centering target.
    double tau = 0.0;
    // The target follows from how far the predictor alone would reduce the complementarity. From
    // 100 down to 10 over 50 pairs the ratio is 0.1 and τ = 0.01·0.2 = 0.002, against a current
    // average of 2. A poor predictor gives a ratio near 1 and so strong centering.
    if (it.num_pairs > 0 && it.complementarity != 0.0) {
      const double ap = std::fmin(1.0, st.primal_step), ad = std::fmin(1.0, st.dual_step);
      const double caff = bar_augmented_complementarity(lp, &it, &st, counter, ap, ad);
      const double ratio = caff / it.complementarity;
      tau = std::fmax(1e-6 * st.tolerance * (std::fabs(it.dual_obj) + 1.0),
                      ratio * ratio * (caff / static_cast<double>(it.num_pairs)));
    }
    // Corrector.
    bar_augmented_compl_rhs(lp, &it, &st, 1, counter, tau);
    // Reuses the factor of this iteration. The right-hand side just built reads the predictor
    // direction, which this solve then overwrites, so the two calls cannot be swapped.
    if ((outcome = bar_augmented_direction(env, lp, &it, &st, f, 1))) break;
    bar_augmented_step_lengths(env, lp, &it, &st);
    // Central corrections.
    int64_t kept = 0;
    if (limit >= 2) {
      int64_t report = last_pairs;
      for (int64_t j = 1; j < limit; ++j) {
        // The next solve overwrites the direction, so it is saved first, with its merit, to have
        // something to fall back on.
        copy_direction(&st, true, n, m, counter);
        st.saved_merit = direction_merit(&st, cap);
        st.corrections_done = j;
        // Taken before last_pairs is updated, so the message shows the count of the pass before
        // the last one: after passes with 12 and then 0 pairs it prints 12.
        report = last_pairs;
        const int64_t corrected = bar_augmented_center_correction(env, lp, &it, &st, tau, nullptr);
        last_pairs = corrected;
        // Nothing was corrected, so the current direction and its step lengths are still the valid
        // ones and need no restoring.
        if (corrected == 0) break;
        if ((outcome = bar_augmented_direction(env, lp, &it, &st, f, 1))) break;
        bar_augmented_step_lengths(env, lp, &it, &st);
        // A correction that lowers the merit is undone and ends the passes; an equal merit is
        // kept.
        if (direction_merit(&st, cap) < st.saved_merit) {
          copy_direction(&st, false, n, m, counter);
          break;
        }
        ++kept;
      }
      if (outcome) break;
      if (display >= 2)
        msg_printf(env, results(env), "Iteration %lld did %lld central corrections %lld vars\n",
                   static_cast<long long>(k), static_cast<long long>(st.corrections_done),
                   static_cast<long long>(report));
    }
    // Update.
    const double ap = std::fmin(1.0, damp * st.primal_step), ad = std::fmin(1.0, damp * st.dual_step);
    const int64_t dim = int64_t{n} + m;
    // Runs over n + m because the tails of x and z hold the row slacks and their duals.
    for (int64_t q = 0; q < dim; ++q) {
      it.x[q] += ap * st.dx[q];
      it.z[q] += ad * st.dz[q];
    }
    for (int32_t j = 0; j < n; ++j) {
      it.s[j] += ap * st.ds[j];
      it.w[j] += ad * st.dw[j];
    }
    for (int32_t i = 0; i < m; ++i) it.y[i] += ad * st.dy[i];
    clk_charge(counter, 8 * u64(n) + 6 * u64(m));
    // Counted only after the whole update, so a run that breaks off earlier reports completed
    // steps only.
    ++*iterations;
    ++done;
    kept_units += 1 + u64(kept);
  }
  // End of the run.
  if (outcome == 42) {
    outcome = 6;
    if (display != 0) msg_printf(env, results(env), "Numerical difficulties encountered.\n");
  }
  // The convexity check runs only for a quadratic objective under a non-convex target; in the
  // other cases the outcome becomes 1 directly.
  if (outcome == kOutcomeConverged) {
    // Optimal unless Q failed the convexity test under a non-convex target.
    const bool first_order = quadratic && nonconvex_target && !qp_check_q_convex(lp, 1, counter);
    if (!first_order) outcome = 1;
  }
  // The last iterate is handed out for nearly all outcomes, such as the iteration limit or
  // numerical trouble. The values refer to the stored problem data, and no scaling is undone here.
  if (outcome != VRNERR_NO_MEMORY && outcome != 1810 && st.block) {
    const AugmentedProblem p = bar_augmented_problem(lp);
    for (int32_t j = 0; j < n; ++j) {
      x[j] = it.x[j];
      dj[j] = bar_augmented_fixed(p.lb[j], p.ub[j]) ? fixed_reduced_cost(p, &it, j) : it.z[j] - it.w[j];
    }
    for (int32_t i = 0; i < m; ++i) {
      // The slack is the distance to the right-hand side, not a signed difference: a 'G' row with
      // activity 7 and right-hand side 5 has slack 2. For a ranged row the entry is 0, as its
      // range column carries the difference.
      slack[i] = it.x[n + i];
      pi[i] = it.y[i];
    }
    clk_charge(counter, 4 * u64(n) + 3 * u64(m));
  }
  // Must run on each path that changed the senses, or later users of the problem would see its
  // ranged rows as equations.
  if (senses_changed) bar_set_range_row_sense(lp, 'R', counter);
  if (f) chol_free_augmented_factor(env, &f);
  bar_free_augmented_vectors(env, &st);
  // Reads a scalar of the iterate, which outlives the freed vectors. A run that failed before
  // computing an objective reports the offset alone.
  const double sigma = pd->objsen < 0 ? -1.0 : 1.0;
  *objective = sigma * it.primal_obj + pd->objoffset;
  clk_charge(counter, 80 + kept_units + u64(done));
  return outcome;
}
