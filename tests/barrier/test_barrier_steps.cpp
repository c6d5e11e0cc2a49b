// The LP barrier's records and numeric steps against the test's own algebra:
// the state's modes and vectors and their out-of-memory paths, the
// least-squares start's identities, directions that satisfy the Newton
// equations they solve, step lengths from the test's own ratio test, the tau
// step's equation, residuals after a step, and the same results and work at
// 1, 2 and 4 threads.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "barrier_fixture.h"

namespace {

using bartest::BarSetup;
using bartest::norm_inf;
using bartest::Original;

// The public handle and the internal Environment are the same object, so the tests can reach its
// allocator and work counter through this cast.
Environment *env_of(VRNENVptr e) { return reinterpret_cast<Environment *>(e); }
// Bounds of this size or larger count as infinite. The comparisons in fl and fu are strict, so a
// lower bound of exactly -1e20 is already no bound.
constexpr double kBig = 1e20;

// The problem as the barrier holds it during a run (rows at factor positions),
// read from the workspace's model arrays, with the test's own products.
struct Model {
  // Vectors over columns and logicals have n + m entries: column j sits at j and the logical of
  // row i at n + i. Here n is num_cols, so it includes the range columns appended behind the
  // structural ones.
  int32_t m = 0, n = 0;
  double sgn = 1;
  std::vector<std::vector<std::pair<int32_t, double>>> col;
  std::vector<char> sense;
  std::vector<double> rhs, obj, lb, ub;
  // Everything is copied, so a Model keeps the row order of the moment it was built. Rows can move
  // in bar_drop_dependent_rows, so a test that compares row positions after that call needs a
  // Model built after it.
  explicit Model(const BarrierProblemData *d) {
    m = d->num_rows;
    n = d->num_cols;
    sgn = d->obj_sense;
    col.resize(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) col[j].push_back({d->matind[k], d->matval[k]});
    sense.assign(d->sense, d->sense + m);
    rhs.assign(d->rhs, d->rhs + m);
    obj.assign(d->obj, d->obj + n);
    lb.assign(d->lb, d->lb + n);
    ub.assign(d->ub, d->ub + n);
  }
  // Coefficient of the row's logical in [A | S]. Senses other than 'L' and 'G' give 0, so the
  // logical of an 'E' row adds nothing to ax, atx or normal, whatever value it holds.
  double sign(int32_t i) const { return sense[i] == 'L' ? 1.0 : (sense[i] == 'G' ? -1.0 : 0.0); }
  bool fl(int32_t j) const { return lb[j] > -kBig; }
  bool fu(int32_t j) const { return ub[j] < kBig; }
  // Computes [A | S]·x, so x must have n + m entries. A row 2·x0 of sense 'G' with x0 = 5 and
  // logical 3 gives 10 - 3 = 7.
  std::vector<double> ax(const double *x) const {
    std::vector<double> r(static_cast<size_t>(m), 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (auto [i, a] : col[j]) r[i] += a * x[j];
    for (int32_t i = 0; i < m; ++i) r[i] += sign(i) * x[n + i];
    return r;
  }
  // The transpose product has n + m entries. The tail holds sign(i)·y[i], which is -y[i] for a 'G'
  // row and 0 for an 'E' row.
  std::vector<double> atx(const double *y) const {
    std::vector<double> t(static_cast<size_t>(n) + m, 0.0);
    for (int32_t j = 0; j < n; ++j)
      for (auto [i, a] : col[j]) t[j] += a * y[i];
    for (int32_t i = 0; i < m; ++i) t[n + i] = sign(i) * y[i];
    return t;
  }
  // (A·Θ·Aᵀ + diag(Θ logicals)) v over the rows.
  std::vector<double> normal(const double *theta, const double *v) const {
    // The matrix is never formed: the transpose product, the scaling by theta and the forward
    // product are applied in turn. theta needs n + m entries, and those of the logicals supply the
    // diagonal part.
    std::vector<double> t = atx(v);
    for (size_t k = 0; k < t.size(); ++k) t[k] *= theta[k];
    return ax(t.data());
  }
  // Largest absolute coefficient, but at least 1, so a tolerance multiplied by it can only grow.
  double abs_scale() const {
    double s = 1;
    for (const auto &c : col)
      for (auto [i, a] : c) s = std::max(s, std::fabs(a));
    return s;
  }
};

// Largest absolute difference over the first len entries, divided by the largest magnitude in
// either vector. The divisor starts at 1, so small vectors are compared absolutely. For {3, -4}
// and {3, -4.4} the result is 0.4 / 4.4, about 0.09, and for len 0 it is 0.
double rel_diff(const std::vector<double> &a, const std::vector<double> &b, size_t len) {
  double d = 0, s = 1;
  for (size_t k = 0; k < len; ++k) {
    d = std::max(d, std::fabs(a[k] - b[k]));
    s = std::max(s, std::max(std::fabs(a[k]), std::fabs(b[k])));
  }
  return d / s;
}

// A workspace set up as a run does, with the full iterate and solver state,
// the ranged rows set to 'E'.
struct BarRun {
  // Members are destroyed in reverse order of declaration, so the BarSetup goes before the
  // Original and the model that it was built from. Keep s below rm and o.
  vtest::ReadModel rm;
  Environment *env = nullptr;
  Original o;
  std::unique_ptr<BarSetup> s;
  BarrierWorkspace *ws = nullptr;
  int status = 0;
  // A failing step stores its code in status and returns at once, which can leave ws, the state or
  // the iterate unset. Callers must therefore check status before they use the accessors below.
  BarRun(const std::string &name, int threads, std::initializer_list<std::pair<int, int>> params)
      : rm(name, params) {
    env = env_of(rm.env);
    // Ranged rows get their range columns, as the barrier's set-up has them.
    if ((status = lp_build_range_columns(env, rm.lp))) return;
    o.read(rm.lp, 7);
    s = std::make_unique<BarSetup>(env, rm.lp, threads, o);
    if ((status = s->status)) return;
    ws = s->ws;
    // BarSetup brings a solver state of its own. It is released first, so that the slot is empty
    // when the new state is created and attached.
    bar_free_solver_state(env, &ws->state);
    if ((status = bar_create_solver_state(env, ws, 0))) return;
    if ((status = bar_create_iterate(env, ws))) return;
    // Each ranged row now has a range column, so the row itself can be held as an equality. A
    // Model built after this sees 'E' there and gives the row's logical the coefficient 0.
    bar_set_ranged_row_senses(ws, 'E', env_counter(env));
  }
  BarrierProblemData *d() const { return ws->data; }
  BarrierIterate *it() const { return ws->iterate; }
  BarrierSolverState *st() const { return ws->state; }
};

// The start and the first predictor direction, as the loop runs them.
int start_and_predict(Environment *e, BarrierWorkspace *ws, int *start_status) {
  BarrierProblemData *d = ws->data;
  BarrierIterate *it = ws->iterate;
  BarrierSolverState *st = ws->state;
  // Two results come back: the return value is an error code, while start_status reports how the
  // start itself ended. A nonzero start_status ends the sequence early with return value 0, so
  // success needs both to be 0.
  int rc = bar_compute_start(e, ws, start_status);
  if (rc || *start_status) return rc;
  // This must follow the start, whose factorization supplies the pivots that show dependence, and
  // precede the residuals, because it can move rows to other positions.
  if ((rc = bar_drop_dependent_rows(e, ws))) return rc;
  bar_compute_residuals(e, ws, d, it, st);
  // The weights go to normal_weights, which the factorization below reads. The residuals come
  // first because the right-hand side is built from them.
  bar_compute_theta(e, d, it, st);
  bar_build_predictor_rhs(e, ws, st->reduced_rhs, st->normal_rhs);
  if ((rc = bar_factor_normal_matrix(e, ws))) return rc;
  if ((rc = bar_solve_normal(e, ws, st->dy, st->normal_rhs))) return rc;
  // Back substitution: dx needs dy, and the slack directions need both. The closing arguments 0
  // and 0.0 ask for the pure predictor with complementarity target 0, while the corrector test
  // passes 1 and its mu.
  bar_primal_direction(e, ws, d, st, st->reduced_rhs, st->dx, st->dy);
  bar_dual_slack_directions(e, ws, d, it, st, 0, 0.0);
  bar_upper_slack_direction(d, st, env_counter(e));
  return 0;
}

// ---------------------------------------------------------------------------
// Records

struct ModeCase {
  // The first three fields are inputs and the last two the expected modes. In the table BARALG 0
  // and 1 give self_dual 1, 2 gives 2 and 3 gives 0.
  const char *model;
  int baralg, scale;
  int self_dual, scale_residuals;
};

TEST(BarrierState, ModesVectorsAndFreshCopies) {
  const ModeCase cases[] = {{"afiro", 0, 0, 1, 1}, {"afiro", 3, 1, 0, 0}, {"afiro", 2, -1, 2, 0},
                            {"boeing2", 1, 0, 1, 1}, {"boeing2", 0, -1, 1, 0}};
  for (const ModeCase &c : cases) {
    BarRun r(c.model, 1, {{VRN_PARAM_BARDISPLAY, 0}, {BAR_PARAM_BARALG, c.baralg}, {BAR_PARAM_SCALE_RESIDUALS, c.scale}});
    ASSERT_EQ(r.status, 0) << c.model;
    const std::string where = std::string(c.model) + " BARALG " + std::to_string(c.baralg);
    BarrierSolverState *st = r.st();
    EXPECT_EQ(st->self_dual, c.self_dual) << where;
    EXPECT_EQ(st->scale_residuals, c.scale_residuals) << where;
    // Bit 0 of bound_flags says that upper bounds are handled. Without it the vectors listed below
    // stay null, which is why other tests check it->s, it->w or the bit before reading them.
    const bool upper = (r.d()->bound_flags & 1) != 0;
    EXPECT_EQ(upper, std::string(c.model) == "boeing2");
    for (const void *v : {static_cast<const void *>(r.it()->s), static_cast<const void *>(r.it()->w),
                          static_cast<const void *>(st->ds), static_cast<const void *>(st->dw),
                          static_cast<const void *>(st->upper_residual), static_cast<const void *>(st->upper_correction),
                          static_cast<const void *>(st->best_correction.ds)})
      EXPECT_EQ(v != nullptr, upper) << where;
    for (const IterateCopy *cp : {&st->previous_copy, &st->best_copy}) {
      ASSERT_TRUE(cp->iterate);
      EXPECT_EQ(cp->merit, 1e75);
      EXPECT_EQ(cp->iterate->iteration, -1);
      EXPECT_EQ(cp->iterate->dual_infeas, 1e75);
    }
    EXPECT_EQ(r.it()->primal_infeas, 1e75);
    EXPECT_EQ(r.it()->rel_dual_infeas, 1e75);
    EXPECT_EQ(r.it()->step_flag, 0);
  }
}

// The budget rises by one per round until all records can be created, so the failure moves on
// through the allocations one at a time. Each failing round must report out of memory and leave
// the workspace's two record pointers null for the next round.
TEST(BarrierState, FailingAllocatorGivesOutOfMemoryAndLeavesNothing) {
  for (int cone : {0, 1}) {
    BarRun r("boeing2", 1, {{VRN_PARAM_BARDISPLAY, 0}});
    ASSERT_EQ(r.status, 0);
    BarrierWorkspace *ws = r.ws;
    // The run's own records were made with the normal allocator, so they are released before the
    // allocator is exchanged.
    bar_free_solver_state(r.env, &ws->state);
    bar_free_iterate(r.env, &ws->iterate);
    Allocator *saved = r.env->allocator;
    bool succeeded = false;
    for (int budget = 0; budget < 200 && !succeeded; ++budget) {
      vtest::FailingAllocator fa(budget);
      r.env->allocator = &fa.base;
      int st = bar_create_iterate(r.env, ws);
      if (!st) st = bar_create_solver_state(r.env, ws, cone);
      IterateCopy extra{};
      if (!st) {
        // The copy is not attached to the workspace, so the frees at the end of the round would
        // miss it. On success it is released here, and on failure the creating call must already
        // have reset its pointer.
        st = bar_create_iterate_copy(r.env, ws, &extra);
        if (st) {
          EXPECT_EQ(extra.iterate, nullptr) << "a failed copy slot is undone";
        } else {
          bar_free_iterate(r.env, &extra.iterate);
        }
      }
      if (st)
        EXPECT_EQ(st, VRNERR_NO_MEMORY) << "budget " << budget;
      else
        succeeded = true;
      // Partly built records stay attached and are freed with the workspace's parts.
      bar_free_solver_state(r.env, &ws->state);
      bar_free_iterate(r.env, &ws->iterate);
      EXPECT_EQ(ws->state, nullptr);
      EXPECT_EQ(ws->iterate, nullptr);
      r.env->allocator = saved;
    }
    // Guards against a loop that ran through all 200 budgets without one complete creation, in
    // which case the success path would never have been tested.
    EXPECT_TRUE(succeeded);
    // The run's own records again for the workspace release.
    ASSERT_EQ(bar_create_solver_state(r.env, ws, 0), 0);
  }
}

// ---------------------------------------------------------------------------
// Starting point

TEST(BarrierStart, LeastSquaresIdentities) {
  for (const char *name : {"afiro", "adlittle", "boeing2", "sc50b", "capri", "kb2", "bore3d"}) {
    for (int alg : {1, 2, 3, 4}) {
      // BARALG 0 runs with the self-dual variables tau and kappa and BARALG 3 without them, so
      // both branches at the end of the loop body are reached.
      for (int baralg : {0, 3}) {
        BarRun r(name, 1, {{VRN_PARAM_BARDISPLAY, 0}, {BAR_PARAM_BARSTARTALG, alg}, {BAR_PARAM_BARALG, baralg}});
        ASSERT_EQ(r.status, 0) << name;
        const std::string where = std::string(name) + " start " + std::to_string(alg) + " BARALG " +
                                  std::to_string(baralg);
        BarrierWorkspace *ws = r.ws;
        BarrierIterate *it = r.it();
        BarrierSolverState *st = r.st();
        const Model md(r.d());
        const int32_t n = md.n, m = md.m;
        int start_status = 0;
        ASSERT_EQ(bar_compute_start(r.env, ws, &start_status), 0) << where;
        ASSERT_EQ(start_status, 0) << where;
        const int flags = r.d()->bound_flags & 3;
        // The two shifts are the smallest distance and the smallest dual value that the start
        // allows. The expectations below take them from the state instead of recomputing them.
        const double dp = st->primal_shift, dd = st->dual_shift;
        ASSERT_GE(dp, 0.0);
        ASSERT_GT(dd, 0.0);
        // The primal least squares: M v = b - [A | S] x0 with Θ = 1 (0 for 'E' logicals).
        std::vector<double> theta(static_cast<size_t>(n) + m, 1.0), x0(static_cast<size_t>(n) + m, 0.0);
        for (int32_t i = 0; i < m; ++i) theta[n + i] = md.sense[i] == 'E' ? 0.0 : 1.0;
        double b_inf = 0;
        for (double b : md.rhs) b_inf = std::max(b_inf, std::fabs(b));
        if (b_inf == 0.0) {
          // All right-hand sides zero: half weights on upper-bounded columns, x0 inside the bounds.
          for (int32_t j = 0; j < n; ++j) {
            const bool l = md.fl(j), u = md.fu(j);
            // For flags 1 and an upper bound of 8, x0 is 4 and the weight 0.5. The step x0 +
            // 0.5·xp is then the same as the halfway point (xp + 8) / 2 expected further down.
            if ((flags & 1) && u && !(flags == 3 && !l)) theta[j] = 0.5;
            if (flags == 1) x0[j] = u ? md.ub[j] / 2 : 0.0;
            if (flags == 2) x0[j] = l ? md.lb[j] : 0.0;
            if (flags == 3) x0[j] = l && u ? (md.ub[j] - md.lb[j]) / 2 : (u ? md.ub[j] : (l ? md.lb[j] : 0.0));
          }
        } else if (flags & 2) {
          for (int32_t j = 0; j < n; ++j) {
            // With a nonzero right-hand side x0 sits on the lower bound, or on the upper bound if
            // that is the only one. Other columns stay at 0, so the solve only has to cover what
            // these bounds leave of b.
            if (md.fl(j) && md.lb[j] != 0.0) x0[j] = md.lb[j];
            else if (flags == 3 && !md.fl(j) && md.fu(j)) x0[j] = md.ub[j];
          }
        }
        std::vector<double> rhs = md.ax(x0.data());
        for (int32_t i = 0; i < m; ++i) rhs[i] = md.rhs[i] - rhs[i];
        // The start leaves the multipliers v of its primal least-squares solve in dy, and the test
        // reads them from there.
        const std::vector<double> v(st->dy, st->dy + m);
        // A zero pivot means that the factor left a direction out, so M v = r need not hold for
        // every row. The identity is therefore checked only without zero pivots and without the
        // dense part.
        if (ws->factor->num_zero_pivots == 0 && !ws->dense) {
          const std::vector<double> mv = md.normal(theta.data(), v.data());
          EXPECT_LT(rel_diff(mv, rhs, m), 1e-8 * md.abs_scale()) << where << ": M v = r";
        }
        const std::vector<double> xp = md.atx(v.data());
        // The duals' estimate: y = 0, or the least-squares y.
        std::vector<double> t(static_cast<size_t>(n) + m, 0.0);
        const std::vector<double> aty = md.atx(it->y);
        // Reduced costs sgn·c - Aᵀy. Columns without any finite bound get 0 because they carry no
        // bound duals, and logicals have no cost, so only -sign(i)·y[i] remains for them.
        for (int32_t j = 0; j < n; ++j) t[j] = (md.fl(j) || md.fu(j)) ? md.sgn * md.obj[j] - aty[j] : 0.0;
        for (int32_t i = 0; i < m; ++i) t[n + i] = -aty[n + i];
        if (alg == 1 || alg == 3) {
          for (int32_t i = 0; i < m; ++i) ASSERT_EQ(it->y[i], 0.0) << where;
        }
        const double tol = 1e-9;
        // The tolerance is absolute for small b and relative for large b.
        auto near = [&](double a, double b) { return std::fabs(a - b) <= tol * (1 + std::fabs(b)); };
        for (int32_t j = 0; j < n; ++j) {
          const bool l = md.fl(j), u = md.fu(j);
          if (l) {
            // x = [A | S]ᵀ v (+ l), halfway to a finite u when b = 0, then at least dp from l.
            const double lj = (flags & 2) ? md.lb[j] : 0.0;
            double x8 = xp[j] + lj;
            if (b_inf == 0.0 && (flags & 1) && u) x8 = (x8 + md.ub[j]) / 2;
            // The distance from the lower bound is made positive by its absolute value and then
            // raised to dp. With lj = 2 and dp = 0.5, x8 = -1 gives distance 3 and x = 5, while x8
            // = 2.1 gives distance 0.1, raised to 0.5, and x = 2.5.
            EXPECT_TRUE(near(it->x[j], lj + std::max(std::fabs(x8 - lj), dp))) << where << " x col " << j;
          }
          if (u) {
            EXPECT_GE(it->s[j], dp * (1 - 1e-12)) << where << " s col " << j;
            EXPECT_GE(it->w[j], dd * (1 - 1e-12)) << where;
          }
          if (l && u) {
            // With both bounds the reduced cost is split so that z - w = t. For t = 3 and dd = 1
            // that is z = 4 with w = 1. For positive t, z = t + dd is also accepted by itself,
            // since w may be larger than dd.
            EXPECT_TRUE(near(it->z[j] - it->w[j], t[j]) || (t[j] > 0 && near(it->z[j], t[j] + dd)))
                << where << " z - w = t, col " << j;
          } else if (l) {
            // A single bound has one dual to take the reduced cost, so its magnitude is used and
            // raised to dd: t = -3 with dd = 1 gives 3.
            EXPECT_TRUE(near(it->z[j], std::max(std::fabs(t[j]), dd))) << where << " z col " << j;
          } else if (u) {
            EXPECT_EQ(it->z[j], 0.0);
            EXPECT_TRUE(near(it->w[j], std::max(std::fabs(t[j]), dd))) << where;
          } else {
            EXPECT_EQ(it->z[j], 0.0) << where << " free column";
          }
        }
        for (int32_t i = 0; i < m; ++i) {
          if (md.sense[i] == 'E') {
            EXPECT_EQ(it->x[n + i], 0.0) << where;
            EXPECT_EQ(it->z[n + i], 0.0) << where;
          } else {
            EXPECT_TRUE(near(it->x[n + i], std::max(std::fabs(xp[n + i]), dp))) << where << " logical " << i;
            EXPECT_TRUE(near(it->z[n + i], std::max(std::fabs(t[n + i]), dd))) << where;
          }
        }
        EXPECT_EQ(it->tau, 1.0);
        if (st->self_dual) {
          // The gap is cᵀx + uᵀw - lᵀz - bᵀy at the starting point. A negative gap of -4 gives
          // kappa = 4, and a gap of zero or more gives 1, so kappa is positive in either case.
          double gap = 0;
          for (int32_t j = 0; j < n; ++j) {
            gap += md.sgn * md.obj[j] * it->x[j];
            if ((flags & 1) && md.fu(j)) gap += md.ub[j] * it->w[j];
            if ((flags & 2) && md.fl(j)) gap -= md.lb[j] * it->z[j];
          }
          for (int32_t i = 0; i < m; ++i) gap -= md.rhs[i] * it->y[i];
          EXPECT_NEAR(it->kappa, gap < 0 ? -gap : 1.0, 1e-9 * (1 + std::fabs(gap))) << where;
          EXPECT_EQ(st->inf_ratio_scale, it->tau / it->kappa);
        } else {
          EXPECT_EQ(it->kappa, 0.0);
        }
      }
    }
  }
}

TEST(BarrierStart, ConstantStartSitsInsideEveryBound) {
  for (const char *name : {"afiro", "boeing2"}) {
    BarRun r(name, 1, {{VRN_PARAM_BARDISPLAY, 0}, {BAR_PARAM_BARALG, 2}});
    ASSERT_EQ(r.status, 0);
    const Model md(r.d());
    // The returned value is tau / kappa of the iterate just filled, and the last check compares it
    // exactly.
    const double ratio = bar_constant_start(r.env, r.ws);
    BarrierIterate *it = r.it();
    const bool lower = (r.d()->bound_flags & 2) != 0;
    for (int32_t j = 0; j < md.n; ++j) {
      if (lower) {
        // One unit inside the nearest usable bound: a lower bound of 3 gives 4, an upper bound of
        // 10 alone gives 9, and a free column gives 0. Only a column with a finite lower bound
        // gets the dual value 1.
        const double want = md.fl(j) ? md.lb[j] + 1 : (md.fu(j) ? md.ub[j] - 1 : 0.0);
        EXPECT_EQ(it->x[j], want) << name << " col " << j;
        EXPECT_EQ(it->z[j], md.fl(j) ? 1.0 : 0.0);
      } else {
        EXPECT_EQ(it->x[j], 1.0);
        EXPECT_EQ(it->z[j], 1.0);
      }
      if (it->s) {
        EXPECT_EQ(it->s[j], md.fu(j) ? 1.0 : 0.0);
      }
    }
    for (int32_t i = 0; i < md.m; ++i) EXPECT_EQ(it->x[md.n + i], md.sense[i] == 'E' ? 0.0 : 1.0);
    EXPECT_EQ(ratio, it->tau / it->kappa);
  }
}

// ---------------------------------------------------------------------------
// Directions, steps, tau, residuals

TEST(BarrierDirections, SatisfyTheNewtonEquationsAndStepsAreMaximal) {
  for (const char *name : {"afiro", "adlittle", "boeing2", "sc50b", "scsd8", "kb2", "bore3d", "capri"}) {
    // BARALG 3 runs without tau and kappa, so the Newton equations below have no tau column.
    BarRun r(name, 1, {{VRN_PARAM_BARDISPLAY, 0}, {BAR_PARAM_BARALG, 3}});
    ASSERT_EQ(r.status, 0) << name;
    int start_status = 0;
    ASSERT_EQ(start_and_predict(r.env, r.ws, &start_status), 0) << name;
    ASSERT_EQ(start_status, 0) << name;
    // Built only after the predictor sequence, because dropping dependent rows there may have
    // changed the positions that st's row vectors refer to.
    const Model md(r.d());
    const BarrierIterate *it = r.it();
    BarrierSolverState *st = r.st();
    const int32_t n = md.n, m = md.m;
    // With bit 1 clear the lower bounds are taken as 0 for all columns and x itself is the
    // distance to the bound. With it set, lb must be subtracted, and columns without a finite
    // lower bound have no lower pair.
    const bool upper = (r.d()->bound_flags & 1) != 0, lower = (r.d()->bound_flags & 2) != 0;
    // dx = Θ [A | S]ᵀ dy - p.
    std::vector<double> want = md.atx(st->dy);
    // Only one formula is re-evaluated here, so the tolerance is close to rounding. The primal
    // equation below also depends on the accuracy of the linear solve and gets 1e-7.
    for (int32_t k = 0; k < n + m; ++k) want[k] = st->normal_weights[k] * want[k] - st->reduced_rhs[k];
    EXPECT_LT(rel_diff(std::vector<double>(st->dx, st->dx + n + m), want, n + m), 1e-12) << name;
    // Primal Newton equation: [A | S] dx = b - [A | S] x (relative to the terms' size).
    const std::vector<double> adx = md.ax(st->dx);
    const std::vector<double> rp(st->row_residual, st->row_residual + m);
    EXPECT_LT(rel_diff(adx, rp, m), 1e-7) << name << ": A dx = r_p";
    // Dual Newton equation over bounded columns and inequality logicals.
    const std::vector<double> atdy = md.atx(st->dy);
    double worst = 0, scale = 1;
    for (int32_t j = 0; j < n; ++j) {
      const bool l = md.fl(j) || !lower, u = upper && md.fu(j);
      // Free columns are left out because their weight is a finite regularised value. The
      // direction then leaves a remainder dx/Θ in their dual equation, so it does not hold exactly
      // for them.
      if (!l && !u) continue;
      const double lhs = atdy[j] + st->dz[j] - (u ? st->dw[j] : 0.0);
      worst = std::max(worst, std::fabs(lhs - st->dual_residual[j]));
      scale = std::max(scale, std::fabs(atdy[j]) + std::fabs(st->dz[j]));
      // Complementarity of the affine direction.
      if (l) {
        const double xt = lower ? it->x[j] - md.lb[j] : it->x[j];
        // Linearised product with target 0: z·dx + xt·dz = -xt·z. With xt = 2, z = 3 and dx = -1,
        // dz must be -1.5, since -3 - 3 = -6.
        EXPECT_NEAR(it->z[j] * st->dx[j] + xt * st->dz[j], -xt * it->z[j], 1e-9 * (1 + xt * it->z[j]));
      }
      if (u) {
        // A full step makes x + s equal to the upper bound. With u = 10, x = 4, s = 5 and dx =
        // 0.5, ds is 0.5 and the new values 4.5 and 5.5 add up to 10.
        EXPECT_NEAR(st->ds[j], md.ub[j] - it->x[j] - it->s[j] - st->dx[j], 1e-9 * (1 + std::fabs(md.ub[j])));
        EXPECT_NEAR(it->w[j] * st->ds[j] + it->s[j] * st->dw[j], -it->s[j] * it->w[j],
                    1e-9 * (1 + it->s[j] * it->w[j]));
      }
    }
    for (int32_t i = 0; i < m; ++i) {
      if (md.sense[i] == 'E') {
        EXPECT_EQ(st->dz[n + i], 0.0);
        continue;
      }
      worst = std::max(worst, std::fabs(atdy[n + i] + st->dz[n + i] - st->dual_residual[n + i]));
    }
    EXPECT_LT(worst / scale, 1e-9) << name << ": Aᵀdy + dz - dw = r_d";

    // Step lengths: the test's own ratio test.
    double ap = 0, ad = 0;
    bar_ratio_test(r.env, r.ws, r.d(), it, st, &ap, &ad);
    // 1.05 is the step length when nothing blocks, so the result is capped there even if no
    // variable decreases.
    double own_p = 1.05, own_d = 1.05;
    auto pair = [&](double v, double dv, double *a) {
      // Only a decreasing variable can block. With v = 2 and dv = -4 it reaches zero at step 0.5,
      // which becomes the limit if it is the smallest so far.
      if (dv < 0) *a = std::min(*a, -v / dv);
    };
    for (int32_t j = 0; j < n; ++j) {
      if (!lower || md.fl(j)) {
        pair(lower ? it->x[j] - md.lb[j] : it->x[j], st->dx[j], &own_p);
        pair(it->z[j], st->dz[j], &own_d);
      }
      if (upper && md.fu(j)) {
        pair(it->s[j], st->ds[j], &own_p);
        pair(it->w[j], st->dw[j], &own_d);
      }
    }
    for (int32_t i = 0; i < m; ++i)
      if (md.sense[i] != 'E') {
        pair(it->x[n + i], st->dx[n + i], &own_p);
        pair(it->z[n + i], st->dz[n + i], &own_d);
      }
    EXPECT_NEAR(ap, own_p, 1e-14 * own_p) << name;
    EXPECT_NEAR(ad, own_d, 1e-14 * own_d) << name;
    EXPECT_EQ(st->max_primal_step, ap);
    EXPECT_EQ(st->max_dual_step, ad);

    // A damped step keeps every pair positive; the residuals after it equal the test's own.
    std::vector<double> x0(it->x, it->x + n + m);
    // At 0.99 of the maximal step a blocking variable v ends at 0.01·v, so the bounded pairs stay
    // strictly positive and the checks below can ask for more than 0.
    bar_take_step(r.env, r.d(), r.it(), st, 0.99 * ap, 0.99 * ad);
    bar_compute_residuals(r.env, r.ws, r.d(), r.it(), st);
    for (int32_t j = 0; j < n; ++j) {
      if (!lower || md.fl(j)) {
        EXPECT_GT(lower ? it->x[j] - md.lb[j] : it->x[j], 0.0) << name;
        EXPECT_GT(it->z[j], 0.0);
      }
      if (upper && md.fu(j)) {
        EXPECT_GT(it->s[j], 0.0);
        EXPECT_GT(it->w[j], 0.0);
      }
    }
    const std::vector<double> ax = md.ax(it->x), aty = md.atx(it->y);
    std::vector<double> own_rp(static_cast<size_t>(m)), own_rd(static_cast<size_t>(n) + m);
    for (int32_t i = 0; i < m; ++i) own_rp[i] = md.rhs[i] - ax[i];
    for (int32_t j = 0; j < n; ++j) {
      // Dual residual sgn·c - Aᵀy - z + w. A term appears only where the column has that bound,
      // and w may be read only when bit 0 is set.
      double v = md.sgn * md.obj[j] - aty[j];
      if (!lower || md.fl(j)) v -= it->z[j];
      if (upper && md.fu(j)) v += it->w[j];
      own_rd[j] = v;
    }
    for (int32_t i = 0; i < m; ++i) own_rd[n + i] = -aty[n + i] - it->z[n + i];
    EXPECT_LT(rel_diff(std::vector<double>(st->row_residual, st->row_residual + m), own_rp, m), 1e-12) << name;
    EXPECT_LT(rel_diff(std::vector<double>(st->dual_residual, st->dual_residual + n + m), own_rd, n + m), 1e-12);
    double l1 = 0, lmax = 0;
    for (double v : own_rp) {
      l1 += std::fabs(v);
      lmax = std::max(lmax, std::fabs(v));
    }
    EXPECT_NEAR(it->primal_infeas, l1, 1e-9 * (1 + l1)) << name;
    EXPECT_NEAR(it->primal_infeas_max, lmax, 1e-9 * (1 + lmax)) << name;
    // The state keeps a running minimum over the residual computations, so it cannot lie above the
    // value just computed.
    EXPECT_LE(st->min_primal_infeas, it->primal_infeas);
    // The step moved x by 0.99·ap·dx.
    for (int32_t k = 0; k < n + m; ++k) ASSERT_NEAR(it->x[k], x0[k] + 0.99 * ap * st->dx[k], 1e-9 * (1 + std::fabs(x0[k])));
  }
}

TEST(BarrierTau, StepSolvesItsEquationAndUndoes) {
  for (const char *name : {"afiro", "boeing2"}) {
    // BARALG 1 selects the self-dual form, in which the tau direction below has a meaning.
    BarRun r(name, 1, {{VRN_PARAM_BARDISPLAY, 0}, {BAR_PARAM_BARALG, 1}});
    ASSERT_EQ(r.status, 0);
    int start_status = 0;
    ASSERT_EQ(start_and_predict(r.env, r.ws, &start_status), 0);
    const Model md(r.d());
    BarrierIterate *it = r.it();
    BarrierSolverState *st = r.st();
    const int32_t n = md.n, m = md.m;
    const bool upper = (r.d()->bound_flags & 1) != 0, lower = (r.d()->bound_flags & 2) != 0;
    // The tau column's direction: its right-hand side and a solve.
    bar_build_tau_column(r.env, r.ws, st->work_vector);
    for (int32_t i = 0; i < m; ++i) EXPECT_EQ(st->work_vector[n + i], 0.0);
    const std::vector<double> tr = md.ax(st->work_vector);
    // The solve for the tau column uses b plus [A | S] times the column in work_vector. That
    // column is 0 on the logicals, so only the structural part contributes.
    for (int32_t i = 0; i < m; ++i) st->tau_rhs[i] = md.rhs[i] + tr[i];
    ASSERT_EQ(bar_solve_normal(r.env, r.ws, st->dy_tau, st->tau_rhs), 0);
    bar_primal_direction(r.env, r.ws, r.d(), st, st->work_vector, st->dx_tau, st->dy_tau);
    // A fixed nonzero gap makes the gap·tau term take part in the numerator.
    it->gap = 0.25;
    bar_compute_tau_step(r.ws, r.d(), it, st, 0, env_counter(r.env), 0.0);
    // The test's own sums.
    double h = 0, e = 0;
    // h collects what the tau direction adds to the gap equation per unit of dtau, including the
    // reaction of the bound duals. e collects the gap change of the predictor direction alone:
    // cᵀdx + uᵀdw - lᵀdz - bᵀdy.
    for (int32_t j = 0; j < n; ++j) {
      h += md.sgn * md.obj[j] * st->dx_tau[j];
      e += md.sgn * md.obj[j] * st->dx[j];
      if (upper && md.fu(j)) {
        h += it->w[j] * md.ub[j] * (st->dx_tau[j] + md.ub[j]) / it->s[j];
        e += md.ub[j] * st->dw[j];
      }
      if (lower && md.fl(j)) {
        // In the homogeneous form the lower bound scales with tau, so the distance is x - lb·tau.
        // While tau is 1 this equals the plain distance x - lb.
        h += it->z[j] * md.lb[j] * (st->dx_tau[j] + md.lb[j]) / (it->x[j] - md.lb[j] * it->tau);
        e -= md.lb[j] * st->dz[j];
      }
    }
    for (int32_t i = 0; i < m; ++i) {
      h -= md.rhs[i] * st->dy_tau[i];
      e -= md.rhs[i] * st->dy[i];
    }
    const double den = it->kappa / it->tau + h, num = it->gap * it->tau + e;
    // Checked as a product, so the comparison stays meaningful when the denominator is small.
    EXPECT_NEAR(st->dtau * den, num, 1e-9 * (1 + std::fabs(num))) << name;
    // This is tau·dkappa + kappa·dtau = -tau·kappa solved for dkappa. With tau = 1, kappa = 2 and
    // dtau = 0.5 it gives -3, and indeed -3 + 1 = -2.
    EXPECT_NEAR(st->dkappa, -(it->tau + st->dtau) * it->kappa / it->tau, 1e-12 * (1 + std::fabs(st->dkappa)));
    EXPECT_EQ(st->pred_dtau, st->dtau);
    EXPECT_EQ(st->pred_dkappa, st->dkappa);
    EXPECT_EQ(st->tau_trouble, 0.0);
    // Applying the step and its negative restores the direction.
    const std::vector<double> dx(st->dx, st->dx + n + m), dz(st->dz, st->dz + n + m), dy(st->dy, st->dy + m);
    bar_apply_tau_step(r.ws, r.d(), it, st, env_counter(r.env), st->dtau);
    bool changed = false;
    for (int32_t k = 0; k < n + m; ++k) changed |= st->dx[k] != dx[k];
    EXPECT_TRUE(changed || st->dtau == 0.0);
    for (int32_t i = 0; i < m; ++i)
      if (md.sense[i] == 'E') {
        EXPECT_EQ(st->dz[n + i], 0.0);
      }
    bar_apply_tau_step(r.ws, r.d(), it, st, env_counter(r.env), -st->dtau);
    EXPECT_LT(rel_diff(std::vector<double>(st->dx, st->dx + n + m), dx, n + m), 1e-12) << name;
    EXPECT_LT(rel_diff(std::vector<double>(st->dz, st->dz + n + m), dz, n + m), 1e-12) << name;
    EXPECT_LT(rel_diff(std::vector<double>(st->dy, st->dy + m), dy, m), 1e-12) << name;
    // A zero denominator is trouble and no step.
    it->kappa = 0.0;
    std::fill(st->dx_tau, st->dx_tau + n + m, 0.0);
    std::fill(st->dy_tau, st->dy_tau + m, 0.0);
    // Bound terms such as w·u²/s would keep the denominator away from zero even with a zero tau
    // direction. The case is therefore run only without bound flags, which leaves out boeing2.
    if (!upper && !lower) {
      bar_compute_tau_step(r.ws, r.d(), it, st, 0, env_counter(r.env), 0.0);
      EXPECT_EQ(st->dtau, 0.0);
      EXPECT_EQ(st->tau_trouble, 1.0);
    }
  }
}

TEST(BarrierSteps, MeritAndRangedRows) {
  BarRun r("boeing2", 1, {{VRN_PARAM_BARDISPLAY, 0}});
  ASSERT_EQ(r.status, 0);
  BarrierIterate *it = r.it();
  const double cap = 1.000050002500125;
  struct {
    // The step length on the side with the larger infeasibility counts twice. For 1 against 0.5
    // with steps 0.5 and 0.25 the merit is 2·0.5 + 0.25 = 1.25. On a tie the dual step is doubled,
    // 0.5 + 2·0.25 = 1, and steps of 2 are both cut to cap, giving 3·cap.
    double rp, rd, ap, ad, want;
  } cases[] = {{1, 0.5, 2, 2, 3 * cap}, {1, 0.5, 0.5, 0.25, 1.25}, {0.5, 0.5, 0.5, 0.25, 1.0}, {0.1, 1, 0.3, 0.9, 2.1}};
  for (auto &c : cases) {
    it->rel_primal_infeas = c.rp;
    it->rel_dual_infeas = c.rd;
    EXPECT_DOUBLE_EQ(bar_step_merit(r.d(), it, c.ap, c.ad), c.want);
  }
  // Norms: empty counts give 0; the pair takes its second vector only with bit 0.
  const double a[] = {1, -7, 2}, b[] = {-9, 3};
  WorkCounter *ctr = env_counter(r.env);
  EXPECT_EQ(bar_norm1(a, 3, ctr), 10.0);
  EXPECT_EQ(bar_norm_inf(a, 3, ctr), 7.0);
  EXPECT_EQ(bar_norm1(a, 0, ctr), 0.0);
  // Mode 1 has bit 0 set, so the -9 in b counts. Mode 2 has it clear and only the 7 from a
  // remains.
  EXPECT_EQ(bar_norm_inf_pair(3, 2, 1, a, b, ctr), 9.0);
  EXPECT_EQ(bar_norm_inf_pair(3, 2, 2, a, b, ctr), 7.0);
  // The range is half-open: entries 1 and 2 give 7 + 2 = 9, and the range from 2 to 2 is empty and
  // gives 0.
  EXPECT_EQ(bar_norm1_range(a, 1, 3), 9.0);
  EXPECT_EQ(bar_norm_inf_range(a, 2, 2), 0.0);
  // Ranged rows: 'E' during the run (done by BarRun), 'R' after, the count restored.
  BarrierProblemData *d = r.d();
  // Range columns occupy the positions from num_struct_cols up to num_cols, and the first entry of
  // each names its ranged row. Without such columns the sense loop below would check nothing.
  ASSERT_GT(d->num_cols, d->num_struct_cols) << "boeing2 has ranged rows";
  uint32_t ineq = 0;
  for (int32_t i = 0; i < d->num_rows; ++i) ineq += d->sense[i] != 'E';
  EXPECT_EQ(d->num_inequality_rows, ineq);
  bar_set_ranged_row_senses(r.ws, 'R', env_counter(r.env));
  for (int32_t j = d->num_struct_cols; j < d->num_cols; ++j) EXPECT_EQ(d->sense[d->matind[d->matbeg[j]]], 'R');
  // 'R' rows are not 'E', so they enter the inequality count again once the senses are put back.
  uint32_t after = 0;
  for (int32_t i = 0; i < d->num_rows; ++i) after += d->sense[i] != 'E';
  EXPECT_EQ(d->num_inequality_rows, after);
}

// ---------------------------------------------------------------------------
// Weights, corrector terms, dependent rows, clean-up

// A seeded interior point: every bounded distance and dual in [0.1, 10].
void seed_interior(const Model &md, BarrierIterate *it, unsigned seed) {
  // The values depend on the order of the draws, so an added or moved call to u(g) changes the
  // point for all later entries. s is drawn independently of x, so x + s generally differs from
  // the upper bound and the point is not feasible.
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0.1, 10.0);
  for (int32_t j = 0; j < md.n; ++j) {
    // A free column lies in about [-4.9, 5], while a bounded one keeps a distance of at least 0.1
    // from the bound it is measured from.
    it->x[j] = md.fl(j) ? md.lb[j] + u(g) : (md.fu(j) ? md.ub[j] - u(g) : u(g) - 5.0);
    // A column without a finite lower bound has no lower dual.
    it->z[j] = md.fl(j) ? u(g) : 0.0;
    if (it->s) {
      it->s[j] = md.fu(j) ? u(g) : 0.0;
      it->w[j] = md.fu(j) ? u(g) : 0.0;
    }
  }
  for (int32_t i = 0; i < md.m; ++i) {
    const bool eq = md.sense[i] == 'E';
    it->x[md.n + i] = eq ? 0.0 : u(g);
    it->z[md.n + i] = eq ? 0.0 : u(g);
    it->y[i] = u(g) - 5.0;
  }
  it->tau = it->dual_tau = 1.0;
}

TEST(BarrierWeights, ThetaByBoundKindAndTheFreeColumnsRegularised) {
  for (const char *name : {"afiro", "kb2", "capri", "bore3d"}) {
    for (bool quad : {false, true}) {
      BarRun r(name, 1, {{VRN_PARAM_BARDISPLAY, 0}});
      ASSERT_EQ(r.status, 0) << name;
      const Model md(r.d());
      BarrierIterate *it = r.it();
      seed_interior(md, it, 21);
      const int32_t n = md.n, m = md.m;
      std::vector<double> q(static_cast<size_t>(n), 0.0);
      // Each third column gets no quadratic term, so the quadratic routine also meets columns with
      // q = 0. The others get values from 0.5 to 4.5.
      for (int32_t j = 0; j < n; ++j) q[j] = j % 3 == 0 ? 0.0 : 0.5 + (j % 5);
      // No weight can be negative, so an entry that the routine fails to write shows up as -7.
      std::fill(r.st()->normal_weights, r.st()->normal_weights + n + m, -7.0);
      if (quad) {
        // qdiag borrows the test's vector only for this call. It is set back to null so that the
        // problem data does not keep a pointer to memory that q owns.
        r.d()->qdiag = q.data();
        bar_compute_theta_qdiag(r.env, r.d(), it, r.st());
        r.d()->qdiag = nullptr;
      } else {
        bar_compute_theta(r.env, r.d(), it, r.st());
      }
      const bool upper = (r.d()->bound_flags & 1) != 0, lower = (r.d()->bound_flags & 2) != 0;
      const double *th = r.st()->normal_weights;
      std::vector<double> want(static_cast<size_t>(n) + m, 0.0);
      std::vector<bool> free_reg(static_cast<size_t>(n), false);
      for (int32_t j = 0; j < n; ++j) {
        const double qq = quad ? q[j] * md.sgn : 0.0;
        const bool l = !lower || md.fl(j), u = upper && md.fu(j);
        const double xt = lower && md.fl(j) ? it->x[j] - md.lb[j] : it->x[j];
        // 1/θ = (q + z/xt) + w/s over the pairs the column has.
        double inv = 0;
        // The quadratic term enters once, with the lower pair if there is one and otherwise with
        // the upper pair. For q = 0, z/xt = 2/4 and w/s = 3/1 the inverse is 3.5 and the weight
        // about 0.286.
        if (l) inv += qq + it->z[j] / xt;
        if (u) inv += (l ? 0.0 : qq) + it->w[j] / it->s[j];
        if (l || u) {
          want[j] = 1.0 / inv;
        } else if (quad && q[j] != 0.0) {
          // A free column with curvature has a finite weight already and needs no regularisation.
          want[j] = 1.0 / qq;
        } else {
          free_reg[j] = true;
        }
      }
      double tmax = 0, h = 0, xmax = 0;
      int k = 0;
      for (int32_t i = 0; i < m; ++i) want[n + i] = md.sense[i] == 'E' ? 0.0 : it->x[n + i] / it->z[n + i];
      // Only bounded columns and inequality logicals set the scale for the free ones. tmax is
      // their largest weight, and h / k is the mean reciprocal of the weights that are at least 1.
      for (int32_t t = 0; t < n + m; ++t) {
        const bool bounded = t < n ? (md.fl(t) || md.fu(t)) : md.sense[t - n] != 'E';
        if (!bounded) continue;
        tmax = std::max(tmax, want[t]);
        if (want[t] >= 1) {
          ++k;
          h += 1 / want[t];
        }
      }
      int nfree = 0;
      for (int32_t j = 0; j < n; ++j)
        if (free_reg[j]) {
          xmax = std::max(xmax, std::fabs(it->x[j]));
          ++nfree;
        }
      // 1e8 serves when no weight reaches 1. Otherwise the base is the largest weight, lowered to
      // a geometric mean if wv is not above it: weights 1 and 1e8 give h / k of about 0.5, wv of
      // about 2e6 and v of about 1.4e7.
      double v = 1e8;
      if (k > 0) {
        v = std::min(tmax, 1e37);
        const double wv = 1e6 / (h / k);
        if (wv <= v) v = std::sqrt(v * wv);
      }
      // Prevents a division by zero when all free columns are at 0. Each of them then gets 1e-6·v.
      if (xmax == 0) xmax = 1;
      for (int32_t j = 0; j < n; ++j)
        if (free_reg[j]) want[j] = std::max(1e-6 * xmax, std::fabs(it->x[j])) / xmax * v;
      const std::string where = std::string(name) + (quad ? " quadratic" : " linear");
      // capri is the model here that reaches the regularisation, so this check keeps that branch
      // from going untested unnoticed.
      EXPECT_EQ(nfree > 0, std::string(name) == "capri") << where;
      for (int32_t t = 0; t < n + m; ++t)
        ASSERT_NEAR(th[t], want[t], 1e-12 * (1 + std::fabs(want[t]))) << where << " entry " << t;
    }
  }
}

TEST(BarrierWeights, CorrectorGivesTheCenteredComplementarity) {
  for (const char *name : {"afiro", "kb2", "bore3d", "capri"}) {
    BarRun r(name, 1, {{VRN_PARAM_BARDISPLAY, 0}, {BAR_PARAM_BARALG, 3}});
    ASSERT_EQ(r.status, 0) << name;
    int start_status = 0;
    ASSERT_EQ(start_and_predict(r.env, r.ws, &start_status), 0) << name;
    const Model md(r.d());
    BarrierIterate *it = r.it();
    BarrierSolverState *st = r.st();
    const int32_t n = md.n, m = md.m;
    const bool upper = (r.d()->bound_flags & 1) != 0, lower = (r.d()->bound_flags & 2) != 0;
    // Second-order terms of the predictor, then the corrector with target mu.
    bar_second_order_terms(r.env, r.d(), it, st);
    for (int32_t j = 0; j < n; ++j) {
      if (lower && !md.fl(j)) {
        EXPECT_EQ(st->lower_correction[j], 0.0);
        continue;
      }
      const double xt = lower ? it->x[j] - md.lb[j] : it->x[j];
      EXPECT_NEAR(st->lower_correction[j], -st->dx[j] * st->dz[j] / xt, 1e-12 * (1 + std::fabs(st->lower_correction[j])));
      if (upper && md.fu(j)) {
        EXPECT_NEAR(st->upper_correction[j], -st->dw[j] * st->ds[j] / it->s[j],
                    1e-9 * (1 + std::fabs(st->upper_correction[j])));
      }
    }
    const double mu = 0.37;
    // The centering terms are added to the reduced right-hand side p before it is multiplied by A.
    // Since dx = Θ·Aᵀdy - p and A·dx must equal r_p, the normal system's right-hand side is A·p +
    // r_p. The predictor's factor still fits because the weights have not changed.
    bar_build_reduced_rhs(r.env, r.ws, st->reduced_rhs);
    bar_add_centering_terms(r.env, r.ws, mu);
    bar_mult_ax(r.env, r.ws, st->normal_rhs, st->reduced_rhs);
    for (int32_t i = 0; i < m; ++i) st->normal_rhs[i] += st->row_residual[i];
    ASSERT_EQ(bar_solve_normal(r.env, r.ws, st->dy, st->normal_rhs), 0);
    bar_primal_direction(r.env, r.ws, r.d(), st, st->reduced_rhs, st->dx, st->dy);
    bar_dual_slack_directions(r.env, r.ws, r.d(), it, st, 1, mu);
    bar_upper_slack_direction(r.d(), st, env_counter(r.env));
    const std::vector<double> adx = md.ax(st->dx);
    EXPECT_LT(rel_diff(adx, std::vector<double>(st->row_residual, st->row_residual + m), m), 1e-7) << name;
    const std::vector<double> atdy = md.atx(st->dy);
    for (int32_t j = 0; j < n; ++j) {
      const bool l = !lower || md.fl(j), u = upper && md.fu(j);
      if (!l && !u) continue;
      const double lhs = atdy[j] + st->dz[j] - (u ? st->dw[j] : 0.0);
      EXPECT_NEAR(lhs, st->dual_residual[j], 1e-8 * (1 + std::fabs(atdy[j]) + std::fabs(st->dz[j]))) << name << " col " << j;
      if (l) {
        const double xt = lower ? it->x[j] - md.lb[j] : it->x[j];
        // Multiplying the correction by xt gives back minus the predictor's product dx·dz. With xt
        // = 4, z = 0.5 and a correction of 1.5 the target is 0.37 - 2 + 6 = 4.37.
        const double want = mu - xt * it->z[j] + xt * st->lower_correction[j];
        EXPECT_NEAR(st->dz[j] * xt + it->z[j] * st->dx[j], want, 1e-9 * (1 + std::fabs(want) + xt * it->z[j]));
      }
      if (u) {
        const double want = mu - it->s[j] * it->w[j] + it->s[j] * st->upper_correction[j];
        EXPECT_NEAR(st->dw[j] * it->s[j] + it->w[j] * st->ds[j], want, 1e-9 * (1 + std::fabs(want) + it->s[j] * it->w[j]));
      }
    }
    for (int32_t i = 0; i < m; ++i) {
      const int32_t k = n + i;
      if (md.sense[i] == 'E') {
        EXPECT_EQ(st->dz[k], 0.0);
        continue;
      }
      const double want = mu - it->x[k] * it->z[k] + it->x[k] * st->lower_correction[k];
      EXPECT_NEAR(st->dz[k] * it->x[k] + it->z[k] * st->dx[k], want, 1e-9 * (1 + std::fabs(want)));
    }
  }
}

// A row's content: right-hand side, sense and its entries by column.
std::vector<double> row_key(const Model &md, int32_t i) {
  // Entries follow in ascending column order as pairs of column and coefficient, so a row has the
  // same key at any position. A row with right-hand side 5, sense 'E' and a 2 in column 3 gives
  // {5, 'E' as a number, 3, 2}.
  std::vector<double> key{md.rhs[i], static_cast<double>(md.sense[i])};
  for (int32_t j = 0; j < md.n; ++j)
    for (auto [r, a] : md.col[j])
      if (r == i) {
        key.push_back(j);
        key.push_back(a);
      }
  return key;
}

TEST(BarrierDependentRows, GoBehindTheFactorInReverseOrder) {
  for (const char *name : {"bore3d", "afiro"}) {
    BarRun r(name, 1, {{VRN_PARAM_BARDISPLAY, 0}, {BAR_PARAM_BARALG, 3}});
    ASSERT_EQ(r.status, 0);
    int start_status = 0;
    ASSERT_EQ(bar_compute_start(r.env, r.ws, &start_status), 0);
    const Model before(r.d());
    const int32_t m = before.m, n = before.n;
    std::vector<int32_t> dependent;
    // A row counts as dependent if its pivot from the start's factorization is tiny and it is an
    // equality. Positions are collected in ascending order, and the expected places below rely on
    // that.
    for (int32_t p = 0; p < m; ++p)
      if (std::fabs(r.ws->factor->pivots[p]) < 1e-10 && before.sense[p] == 'E') dependent.push_back(p);
    std::vector<std::vector<double>> keys;
    for (int32_t i = 0; i < m; ++i) keys.push_back(row_key(before, i));
    std::vector<double> xl(r.it()->x + n, r.it()->x + n + m);
    ASSERT_EQ(bar_drop_dependent_rows(r.env, r.ws), 0);
    const Model after(r.d());
    const int32_t g = m - static_cast<int32_t>(dependent.size());
    EXPECT_EQ(r.ws->factor->dim, g) << name;
    // bore3d has dependent rows and afiro none, so both the moving and the unchanged case are
    // covered.
    EXPECT_EQ(!dependent.empty(), std::string(name) == "bore3d");
    // The dependent rows last, the first one found in the last place; their duals 0.
    for (size_t t = 0; t < dependent.size(); ++t) {
      // With m = 10 and dependent rows at 3 and 7, row 3 ends at position 9 and row 7 at position
      // 8, which leaves 8 rows in the factor.
      const int32_t p = m - 1 - static_cast<int32_t>(t);
      EXPECT_EQ(row_key(after, p), keys[dependent[t]]) << name << " position " << p;
      EXPECT_EQ(r.it()->y[p], 0.0);
      EXPECT_EQ(r.it()->x[n + p], xl[dependent[t]]) << "the row's logical moves with it";
    }
    // Every row is still there once, and the factor solves the kept rows' system.
    std::vector<std::vector<double>> now;
    for (int32_t i = 0; i < m; ++i) now.push_back(row_key(after, i));
    // Sorting makes this a comparison of contents regardless of position, so a lost or doubled row
    // would show. It has to come after the loop above, which still looks up keys by the old
    // positions.
    std::sort(keys.begin(), keys.end());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, keys) << name;
    if (dependent.empty()) {
      for (int32_t i = 0; i < m; ++i) EXPECT_EQ(row_key(after, i), row_key(before, i));
    }
    // The start's weights again for the rows as they stand now.
    for (int32_t i = 0; i < m; ++i) r.st()->normal_weights[n + i] = after.sense[i] == 'E' ? 0.0 : 1.0;
    ASSERT_EQ(bar_factor_normal_matrix(r.env, r.ws), 0);
    std::vector<double> b(static_cast<size_t>(m), 0.0), v(static_cast<size_t>(n) + m, 0.0);
    // Rows behind the factor get a zero right-hand side and must come back with v = 0. They then
    // add nothing to the full product, and its first g entries are those of the kept system.
    for (int32_t i = 0; i < g; ++i) b[i] = std::sin(i + 1.0);
    ASSERT_EQ(bar_solve_normal(r.env, r.ws, v.data(), b.data()), 0);
    const std::vector<double> mv = after.normal(r.st()->normal_weights, v.data());
    EXPECT_LT(rel_diff(std::vector<double>(mv.begin(), mv.begin() + g), b, g), 1e-9) << name;
    for (int32_t i = g; i < m; ++i) EXPECT_EQ(v[i], 0.0);
  }
}

TEST(BarrierSteps, FinalCleanUpLeavesResidualsItsRecomputationAgrees) {
  for (const char *name : {"afiro", "kb2", "bore3d", "capri"}) {
    BarRun r(name, 1, {{VRN_PARAM_BARDISPLAY, 0}, {BAR_PARAM_BARALG, 3}});
    ASSERT_EQ(r.status, 0);
    const Model md(r.d());
    BarrierIterate *it = r.it();
    BarrierSolverState *st = r.st();
    seed_interior(md, it, 5);
    const int32_t n = md.n, m = md.m;
    bar_compute_residuals(r.env, r.ws, r.d(), it, st);
    bar_clean_final_residuals(r.ws, env_counter(r.env));
    // The copies hold the residuals as the final pass left them. The recomputation below starts
    // from the changed iterate, so agreement shows that both were changed consistently.
    const std::vector<double> rp(st->row_residual, st->row_residual + m), rd(st->dual_residual, st->dual_residual + n + m);
    std::vector<double> ru;
    if (st->upper_residual) ru.assign(st->upper_residual, st->upper_residual + n);
    for (int32_t j = 0; j < n; ++j) {
      EXPECT_GE(it->z[j], 0.0) << name;
      if (it->w) {
        EXPECT_GE(it->w[j], 0.0) << name;
        EXPECT_GE(it->s[j], 0.0) << name;
      }
    }
    for (int32_t i = 0; i < m; ++i) {
      EXPECT_GE(it->x[n + i], 0.0) << name;
      if (md.sense[i] != 'E') {
        // With this value the logical's dual residual -sign(i)·y[i] - z is exactly 0.
        EXPECT_EQ(it->z[n + i], md.sense[i] == 'L' ? -it->y[i] : it->y[i]);
      }
    }
    for (int32_t i = 0; i < m; ++i)
      if (md.sense[i] == 'E') {
        EXPECT_EQ(it->x[n + i], 0.0);
      }
    bar_compute_residuals(r.env, r.ws, r.d(), it, st);
    EXPECT_LT(rel_diff(std::vector<double>(st->row_residual, st->row_residual + m), rp, m), 1e-12) << name;
    EXPECT_LT(rel_diff(std::vector<double>(st->dual_residual, st->dual_residual + n + m), rd, n + m), 1e-12) << name;
    if (!ru.empty()) {
      EXPECT_LT(rel_diff(std::vector<double>(st->upper_residual, st->upper_residual + n), ru, n), 1e-12);
    }
    // The scaling to the homogeneous form and back restores the iterate.
    const std::vector<double> x(it->x, it->x + n + m), z(it->z, it->z + n + m);
    // Both scale factors are set to 3 so that the round trip does real work. A multiplication and
    // a division may each round, hence a tolerance near machine precision instead of equality.
    it->tau = it->dual_tau = 3.0;
    bar_scale_iterate(r.ws, 0, env_counter(r.env));
    EXPECT_EQ(it->z[n + m - 1], z[n + m - 1]) << "row logicals' z not scaled";
    bar_scale_iterate(r.ws, 1, env_counter(r.env));
    EXPECT_LT(rel_diff(std::vector<double>(it->x, it->x + n + m), x, n + m), 1e-15);
    EXPECT_LT(rel_diff(std::vector<double>(it->z, it->z + n + m), z, n + m), 1e-15);
  }
}

// ---------------------------------------------------------------------------
// Product-form updates

TEST(BarrierUpdates, ApplicationsSolveTheUnitLowerFactorAndItsTranspose) {
  // Each case gives positions in ascending order with one w and one beta per position. A single
  // position has nothing below its diagonal, so both solves must return the input, and the zero
  // beta covers a column that has no effect.
  struct Case {
    std::vector<int32_t> pos;
    std::vector<double> w, beta;
  } cases[] = {{{0, 2, 3, 5}, {1.5, -2, 0.25, 3}, {0.5, 1, -4, 2}}, {{4}, {2}, {7}}, {{1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}, {-1, 0.5, 0, 2, 1}}};
  for (const Case &c : cases) {
    const int dim = 6;
    // L̂ = I + strictly lower part of w·βᵀ over the positions.
    std::vector<std::vector<double>> l(dim, std::vector<double>(dim, 0.0));
    for (int i = 0; i < dim; ++i) l[i][i] = 1;
    for (size_t a = 0; a < c.pos.size(); ++a)
      for (size_t b = 0; b < a; ++b) l[c.pos[a]][c.pos[b]] += c.w[a] * c.beta[b];
    const std::vector<double> y0{0.3, -1, 2, 0.5, -0.75, 4};
    std::vector<double> fwd = y0, bwd = y0;
    bar_apply_update_forward(static_cast<int64_t>(c.pos.size()), c.pos.data(), c.w.data(), c.beta.data(), fwd.data(),
                             clk_get_default_counter());
    bar_apply_update_backward(static_cast<int64_t>(c.pos.size()), c.pos.data(), c.w.data(), c.beta.data(), bwd.data(),
                              clk_get_default_counter());
    for (int i = 0; i < dim; ++i) {
      double lf = 0, lb = 0;
      for (int j = 0; j < dim; ++j) {
        // The solution is multiplied back by the explicit matrix, with the indices swapped for the
        // transpose, so no second solver is needed as a reference.
        lf += l[i][j] * fwd[j];
        lb += l[j][i] * bwd[j];
      }
      EXPECT_NEAR(lf, y0[i], 1e-12) << "L̂ z = y at " << i;
      EXPECT_NEAR(lb, y0[i], 1e-12) << "L̂ᵀ z = y at " << i;
    }
  }
}

TEST(BarrierUpdates, DroppedAndNegligiblePivotsAndSlotReuse) {
  BarRun r("afiro", 1, {{VRN_PARAM_BARDISPLAY, 0}, {BAR_PARAM_BARALG, 3}});
  ASSERT_EQ(r.status, 0);
  const int32_t n = r.d()->num_cols, m = r.d()->num_rows;
  // Positive and slightly different weights on all columns and logicals give the factor a
  // well-defined matrix to start from.
  for (int32_t k = 0; k < n + m; ++k) r.st()->normal_weights[k] = 1.0 + 0.01 * k;
  ASSERT_EQ(bar_factor_normal_matrix(r.env, r.ws), 0);
  SupernodalFactor *f = r.ws->factor;
  ASSERT_EQ(bar_reserve_update_slots(r.env, f, 1), 0);
  const int32_t p0 = m / 2;
  // A unit vector at p0: w = L⁻¹e has w_p0 = 1 and nothing before p0.
  std::vector<double> v(static_cast<size_t>(m), 0.0);
  const std::vector<double> piv(f->pivots, f->pivots + m);
  f->pivots[p0] = 0.0;   // dropped earlier
  v[p0] = 1.0;
  ASSERT_EQ(bar_update_factor_vector(r.env, r.ws, v.data(), 2.0), 0);
  ASSERT_EQ(f->num_updates, 1);
  ASSERT_GE(f->update_len[0], 1);
  EXPECT_EQ(f->update_index[0][0], p0);
  EXPECT_EQ(f->update_beta[0][0], 1.0 / f->update_w[0][0]);
  // Starting from a zero pivot the new one is θ·w² and beta is θ·w / (θ·w²) = 1/w. The old pivot
  // also scales what is passed on to later positions, so nothing is left for them and their pivots
  // must stay as saved.
  EXPECT_EQ(f->pivots[p0], 2.0 * f->update_w[0][0] * f->update_w[0][0]);
  for (int64_t i = 1; i < f->update_len[0]; ++i) EXPECT_EQ(f->pivots[f->update_index[0][i]], piv[f->update_index[0][i]]);
  // The same slot again: large enough, nothing allocated.
  const int32_t *held = f->update_index[0];
  const int64_t cap = f->update_capacity[0];
  // Resetting the count makes the next update use slot 0 again while the slot keeps its arrays.
  f->num_updates = 0;
  std::fill(v.begin(), v.end(), 0.0);
  v[m - 1] = 1.0;
  // Read after the first update, which may have changed this pivot, because the cancellation below
  // needs the current value.
  const double d_last = f->pivots[m - 1];
  // θ·w² = −d: the new pivot is negligible and dropped with β = 0.
  ASSERT_EQ(bar_update_factor_vector(r.env, r.ws, v.data(), -d_last), 0);
  EXPECT_EQ(f->update_index[0], held);
  EXPECT_EQ(f->update_capacity[0], cap);
  EXPECT_EQ(f->update_len[0], 1);
  EXPECT_EQ(f->pivots[m - 1], 0.0);
  EXPECT_EQ(f->update_beta[0][0], 0.0);
  // A longer vector reallocates the slot to exactly its entries.
  f->num_updates = 0;
  std::fill(v.begin(), v.end(), 1.0);
  ASSERT_EQ(bar_update_factor_vector(r.env, r.ws, v.data(), 1.0), 0);
  EXPECT_EQ(f->update_capacity[0], f->update_len[0]);
  EXPECT_GT(f->update_len[0], cap);
}

// ---------------------------------------------------------------------------
// Threads

struct Outcome {
  // Holds copies, because the run that owns the arrays is destroyed when pipeline returns.
  std::vector<double> x, z, dx, dz, rp, rd;
  double ap = 0, ad = 0, dtau = 0;
  uint64_t work = 0;
};

Outcome pipeline(const std::string &name, int threads, int baralg) {
  BarRun r(name, threads, {{VRN_PARAM_BARDISPLAY, 0}, {BAR_PARAM_BARALG, baralg}});
  Outcome out;
  // ASSERT macros need a function returning void, so failure is recorded with EXPECT and the
  // function returns by hand.
  EXPECT_EQ(r.status, 0);
  if (r.status) return out;
  // Taken after the set-up, so the difference covers the numeric steps alone.
  const uint64_t before = env_counter(r.env)->count;
  const int st = bartest::on_team(r.env, threads, [&](Environment *e) {
    int start_status = 0;
    int rc = start_and_predict(e, r.ws, &start_status);
    if (rc) return rc;
    BarrierSolverState *s = r.st();
    // BARALG 1 takes this branch and BARALG 3 skips it. The tau step is applied before the ratio
    // test, so the step lengths belong to the combined direction.
    if (s->self_dual) {
      bar_build_tau_column(e, r.ws, s->work_vector);
      bar_mult_ax(e, r.ws, s->tau_rhs, s->work_vector);
      for (int32_t i = 0; i < r.d()->num_rows; ++i) s->tau_rhs[i] += r.d()->rhs[i];
      rc = bar_solve_normal(e, r.ws, s->dy_tau, s->tau_rhs);
      if (rc) return rc;
      bar_primal_direction(e, r.ws, r.d(), s, s->work_vector, s->dx_tau, s->dy_tau);
      r.it()->gap = 0.5;
      bar_compute_tau_step(r.ws, r.d(), r.it(), s, 0, env_counter(e), 0.0);
      bar_apply_tau_step(r.ws, r.d(), r.it(), s, env_counter(e), s->dtau);
    }
    bar_ratio_test(e, r.ws, r.d(), r.it(), s, &out.ap, &out.ad);
    bar_take_step(e, r.d(), r.it(), s, 0.9 * out.ap, 0.9 * out.ad);
    bar_compute_residuals(e, r.ws, r.d(), r.it(), s);
    return 0;
  });
  EXPECT_EQ(st, 0);
  const int32_t n = r.d()->num_cols, m = r.d()->num_rows;
  const BarrierIterate *it = r.it();
  const BarrierSolverState *s = r.st();
  out.x.assign(it->x, it->x + n + m);
  out.z.assign(it->z, it->z + n + m);
  out.dx.assign(s->dx, s->dx + n + m);
  out.dz.assign(s->dz, s->dz + n + m);
  out.rp.assign(s->row_residual, s->row_residual + m);
  out.rd.assign(s->dual_residual, s->dual_residual + n + m);
  out.dtau = s->dtau;
  out.work = env_counter(r.env)->count - before;
  return out;
}

TEST(BarrierThreads, SameResultsAndRepeatableWorkAtOneTwoAndFourThreads) {
  // scsd8 and sctap1 are large enough for every threaded pass at four threads.
  for (const char *name : {"scsd8", "sctap1"}) {
    for (int baralg : {3, 1}) {
      // The single-threaded run is the common reference for all thread counts.
      const Outcome one = pipeline(name, 1, baralg);
      for (int threads : {1, 2, 4}) {
        const Outcome a = pipeline(name, threads, baralg), b = pipeline(name, threads, baralg);
        const std::string where = std::string(name) + " T=" + std::to_string(threads) + " BARALG " +
                                  std::to_string(baralg);
        // Two runs with the same thread count must agree bit for bit, in the work count too.
        // Between different thread counts sums may be formed in another order, so those results
        // are compared with a tolerance, and the work counts are not compared.
        EXPECT_EQ(a.work, b.work) << where;
        EXPECT_EQ(a.x, b.x) << where;
        EXPECT_EQ(a.rd, b.rd) << where;
        EXPECT_EQ(a.ap, b.ap) << where;
        EXPECT_EQ(a.dtau, b.dtau) << where;
        EXPECT_LT(rel_diff(a.x, one.x, one.x.size()), 1e-9) << where;
        EXPECT_LT(rel_diff(a.dx, one.dx, one.dx.size()), 1e-9) << where;
        EXPECT_LT(rel_diff(a.dz, one.dz, one.dz.size()), 1e-9) << where;
        EXPECT_LT(rel_diff(a.rp, one.rp, one.rp.size()), 1e-9) << where;
        EXPECT_NEAR(a.ap, one.ap, 1e-9 * one.ap) << where;
        EXPECT_NEAR(a.ad, one.ad, 1e-9 * one.ad) << where;
      }
    }
  }
}

}  // namespace
