// The augmented barrier's steps against the test's own algebra: the products
// with K, the own factor's solves on a hand-made L·D·Lᵀ with 1x1, 2x2 and zero
// pivots, the refinement that repairs a solve with an inexact factor, a Newton
// direction that satisfies the linearized equations it solves, the measures
// of an iterate, the ratio test and the central correction's band.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "qpbarrier_fixture.h"

namespace {

using qpbar::Dense;
using qpbar::HandFactor;
using qpbar::Loaded;
using qpbar::Vectors;
using qpfix::QpCase;

// Cases without ranged rows (the steps run on the rows as loaded), with Q
// general or diagonal, minimised or maximised.
std::vector<QpCase> step_cases() {
  std::vector<QpCase> t;
  qpfix::GenOptions o;
  o.p_ranged = 0;
  o.p_fixed = 0;
  o.n = 9;
  o.m = 5;
  for (auto [name, kind, sense, seed] : {std::tuple{"llt-min", qpfix::QKind::LLt, 1, 31u},
                                          std::tuple{"llt-max", qpfix::QKind::LLt, -1, 32u},
                                          std::tuple{"diag-min", qpfix::QKind::Diagonal, 1, 33u},
                                          std::tuple{"lp", qpfix::QKind::Zero, 1, 34u}}) {
    o.name = name;
    o.q = kind;
    o.objsen = sense;
    o.seed = seed;
    t.push_back(qpfix::generate(o));
  }
  return t;
}

TEST(QpBarrierSteps, ProductsMatchTheDenseMatrix) {
  for (const QpCase &c : step_cases()) {
    SCOPED_TRACE(c.name);
    Loaded p(c);
    Environment *env = p.engine();
    Vectors r(env, p.lp);
    const int n = c.n, m = c.m, dim = n + m;
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int k = 0; k < dim; ++k) r.st.diag[k] = k < n ? -1 - std::fabs(u(g)) : std::fabs(u(g));
    const Dense k = qpbar::dense_k(c, r.diag());
    std::vector<double> v(dim), out(dim);
    for (double &x : v) x = u(g);
    bar_augmented_mult_k(p.lp, &r.st, v.data(), out.data(), env_counter(env));
    const std::vector<double> want = qpbar::times(k, v);
    for (int i = 0; i < dim; ++i) EXPECT_NEAR(out[i], want[i], 1e-12 * (1 + std::fabs(want[i]))) << i;
    // Aᵀv with the row signs, and A·x.
    std::vector<double> atx(dim), ax(m);
    bar_augmented_mult_atx(p.lp, v.data() + n, atx.data(), env_counter(env));
    bar_augmented_mult_ax(p.lp, v.data(), ax.data(), env_counter(env));
    std::vector<double> at(dim, 0.0), a(m, 0.0);
    for (int j = 0; j < n; ++j)
      for (const auto &e : c.a[j]) {
        at[j] += e.second * v[n + e.first];
        a[e.first] += e.second * v[j];
      }
    for (int i = 0; i < m; ++i) at[n + i] = qpbar::sign_of(c.sense[i]) * v[n + i];
    for (int i = 0; i < dim; ++i) EXPECT_NEAR(atx[i], at[i], 1e-12 * (1 + std::fabs(at[i])));
    for (int i = 0; i < m; ++i) EXPECT_NEAR(ax[i], a[i], 1e-12 * (1 + std::fabs(a[i])));
  }
}

// A hand-made factor: supernode 0 holds the indices 5, 1, 6 as pivots (a 1x1,
// then a 2x2) with update rows 0 and 3; supernode 1 the indices 0, 4, 3, 2 (a
// zero pivot or a 1x1, then a 1x1 and a 2x2).  The test forms L and D in the
// pivot order and checks x = L⁻ᵀ·D⁺·L⁻¹·b, D⁺ giving 0 at a zero pivot.
TEST(QpBarrierSteps, OwnSolvesInvertTheHandMadeFactor) {
  for (bool zero_pivot : {false, true}) {
    SCOPED_TRACE(zero_pivot ? "with a zero pivot" : "nonsingular");
    HandFactor h;
    const std::vector<int32_t> order = {5, 1, 6, 0, 4, 3, 2};  // pivot order → index
    const int dim = 7;
    // L in pivot order (unit lower; the 2x2 blocks' own L part is I) and D.
    Dense L(dim, std::vector<double>(dim, 0.0)), D(dim, std::vector<double>(dim, 0.0));
    for (int i = 0; i < dim; ++i) L[i][i] = 1;
    std::mt19937 g(11);
    std::uniform_real_distribution<double> u(-1, 1);
    // Front rows of supernode 0: positions 0..2 pivots, then pivot-order 3 (index 0) and 5 (index 3).
    const std::vector<int> front0 = {0, 1, 2, 3, 5};
    for (int pc = 0; pc < 3; ++pc)
      for (int fr = 0; fr < 5; ++fr) {
        const int r = front0[fr];
        if (r > pc && !(pc == 1 && r == 2)) L[r][pc] = u(g);
      }
    for (int pc = 3; pc < dim; ++pc)
      for (int r = pc + 1; r < dim; ++r)
        if (!(pc == 5 && r == 6)) L[r][pc] = u(g);
    D[0][0] = 2.5;
    D[1][1] = 0.3, D[2][1] = D[1][2] = 1.7, D[2][2] = -0.4;  // a 2x2 block of mixed sign
    D[3][3] = zero_pivot ? 0.0 : -1.3;
    if (zero_pivot)
      for (int r = 4; r < dim; ++r) L[r][3] = 0;  // a zero pivot's column of L is 0
    D[4][4] = 0.8;
    D[5][5] = -2.0, D[6][5] = D[5][6] = 0.5, D[6][6] = 1.5;
    const int s0 = h.add({5, 1, 6, 0, 3}, 3);
    const int s1 = h.add({0, 4, 3, 2}, 4);
    h.kind[s0] = {AUG_PIVOT_1X1, AUG_PIVOT_2X2, AUG_PIVOT_2X2_SECOND};
    h.kind[s1] = {zero_pivot ? AUG_PIVOT_ZERO : AUG_PIVOT_1X1, AUG_PIVOT_1X1, AUG_PIVOT_2X2, AUG_PIVOT_2X2_SECOND};
    // Pack: a 1x1 column holds d and l below; a 2x2 pair D11, D21, D22 and L·D below.
    auto pack = [&](int s, const std::vector<int> &front, int first_pc) {
      const int cols = h.cols[s];
      for (int c = 0; c < cols; ++c) {
        const int pc = first_pc + c;
        const int kd = h.kind[s][c];
        if (kd == AUG_PIVOT_ZERO) continue;
        if (kd == AUG_PIVOT_1X1) {
          h.at(s, c, c) = D[pc][pc];
          for (size_t fr = c + 1; fr < front.size(); ++fr) h.at(s, fr, c) = L[front[fr]][pc];
        } else if (kd == AUG_PIVOT_2X2) {
          h.at(s, c, c) = D[pc][pc];
          h.at(s, c + 1, c) = D[pc + 1][pc];
          h.at(s, c + 1, c + 1) = D[pc + 1][pc + 1];
          for (size_t fr = c + 2; fr < front.size(); ++fr) {
            const int r = front[fr];
            h.at(s, fr, c) = L[r][pc] * D[pc][pc] + L[r][pc + 1] * D[pc + 1][pc];
            h.at(s, fr, c + 1) = L[r][pc] * D[pc][pc + 1] + L[r][pc + 1] * D[pc + 1][pc + 1];
          }
        }
      }
    };
    pack(s0, front0, 0);
    pack(s1, {3, 4, 5, 6}, 3);
    AugmentedFactor *f = h.record();
    // Expected: y = L⁻¹ b', y = D⁺ y, x = L⁻ᵀ y in pivot order.
    std::vector<double> b(dim);
    for (double &v : b) v = u(g);
    std::vector<double> y(dim);
    for (int p = 0; p < dim; ++p) {
      y[p] = b[order[p]];
      for (int q = 0; q < p; ++q) y[p] -= L[p][q] * y[q];
    }
    std::vector<double> w(dim, 0.0);
    for (int p = 0; p < dim; ++p) {
      if (p == 1 || p == 5) {
        const double a = D[p][p], c = D[p + 1][p], e = D[p + 1][p + 1], det = a * e - c * c;
        w[p] = (e * y[p] - c * y[p + 1]) / det;
        w[p + 1] = (a * y[p + 1] - c * y[p]) / det;
        ++p;
      } else {
        w[p] = D[p][p] == 0 ? 0 : y[p] / D[p][p];
      }
    }
    std::vector<double> xp(dim);
    for (int p = dim - 1; p >= 0; --p) {
      xp[p] = w[p];
      for (int q = p + 1; q < dim; ++q) xp[p] -= L[q][p] * xp[q];
    }
    std::vector<double> x = b;
    vtest::TestEnv te;
    WorkCounter *ctr = env_counter(te);
    bar_augmented_forward_solve(f, x.data(), ctr);
    bar_augmented_diagonal_solve(f, x.data(), ctr);
    bar_augmented_backward_solve(f, x.data(), ctr);
    for (int p = 0; p < dim; ++p) EXPECT_NEAR(x[order[p]], xp[p], 1e-12 * (1 + std::fabs(xp[p]))) << "position " << p;
    if (zero_pivot) {
      EXPECT_EQ(w[3], 0.0);
    }
    // Without a zero pivot the three solves give K⁻¹·b for K = L·D·Lᵀ.
    if (!zero_pivot) {
      Dense k(dim, std::vector<double>(dim, 0.0));
      for (int i = 0; i < dim; ++i)
        for (int j = 0; j < dim; ++j) {
          double s = 0;
          for (int p = 0; p < dim; ++p)
            for (int q = 0; q < dim; ++q) s += L[i][p] * D[p][q] * L[j][q];
          k[order[i]][order[j]] = s;
        }
      EXPECT_LT(qpbar::relative_residual(k, x, b), 1e-14);
    }
  }
}

// The refinement turns the solve with a factor of a perturbed K into a solve
// with K itself, leaves an exact solve exact, and adds nothing for b = 0.
TEST(QpBarrierSteps, RefinementRepairsAnInexactFactor) {
  const QpCase c = step_cases()[0];
  Loaded p(c);
  Environment *env = p.engine();
  Vectors r(env, p.lp);
  const int n = c.n, m = c.m, dim = n + m;
  std::mt19937 g(3);
  std::uniform_real_distribution<double> u(0.5, 3);
  for (int k = 0; k < dim; ++k) r.st.diag[k] = k < n ? -u(g) : u(g);
  const Dense k = qpbar::dense_k(c, r.diag());
  std::vector<double> b(dim);
  for (double &v : b) v = u(g) - 1.5;
  struct Row {
    double perturbation;  // relative change of the factored diagonal
    double unrefined_at_least, refined_below;
  };
  for (const Row &row : {Row{0.0, 0.0, 1e-14}, Row{0.05, 1e-4, 1e-12}}) {
    SCOPED_TRACE(row.perturbation);
    std::vector<double> d = r.diag();
    for (double &v : d) v *= 1 + row.perturbation;
    HandFactor h;
    qpbar::pack_ldlt(qpbar::dense_k(c, d), n, &h);
    AugmentedFactor *f = h.record();
    std::vector<double> x = b;
    ASSERT_EQ(bar_augmented_solve(env, f, x.data()), 0);
    EXPECT_GE(qpbar::relative_residual(k, x, b), row.unrefined_at_least);
    ASSERT_EQ(bar_augmented_refine(env, p.lp, &r.st, f, x.data(), b.data()), 0);
    EXPECT_LT(qpbar::relative_residual(k, x, b), row.refined_below);
    std::vector<double> zero(dim, 0.0), x0(dim, 0.0);
    ASSERT_EQ(bar_augmented_refine(env, p.lp, &r.st, f, x0.data(), zero.data()), 0);
    EXPECT_EQ(qpbar::norm_inf(x0), 0.0);
  }
}

// Predictor and corrector directions at an interior point, with the exact
// factor of K: every linearized equation of the Newton system holds.
TEST(QpBarrierSteps, DirectionSolvesTheNewtonSystem) {
  for (const QpCase &c : step_cases()) {
    SCOPED_TRACE(c.name);
    Loaded p(c);
    Environment *env = p.engine();
    Vectors r(env, p.lp);
    const int n = c.n, m = c.m;
    AugmentedIterate &it = r.it;
    AugmentedState &st = r.st;
    qpbar::interior_iterate(c, &it, 5);
    bar_augmented_residuals(p.lp, &it, &st, env_counter(env));
    ASSERT_EQ(bar_augmented_diagonal(env, p.lp, &it, &st), 0);
    HandFactor h;
    qpbar::pack_ldlt(qpbar::dense_k(c, r.diag()), n, &h);
    AugmentedFactor *f = h.record();
    for (int form : {0, 1}) {
      SCOPED_TRACE(form);
      bar_augmented_compl_rhs(p.lp, &it, &st, form, env_counter(env), 0.3);
      ASSERT_EQ(bar_augmented_direction(env, p.lp, &it, &st, f, form), 0);
      const double s = c.objsen;
      const std::vector<double> qdx = c.q_times(std::vector<double>(st.dx, st.dx + n));
      double worst = 0;
      auto check = [&](double v) { worst = std::max(worst, std::fabs(v)); };
      for (int i = 0; i < m; ++i) {
        double ax = 0, ax0 = 0;
        for (int j = 0; j < n; ++j)
          for (const auto &e : c.a[j])
            if (e.first == i) {
              ax += e.second * st.dx[j];
              ax0 += e.second * it.x[j];
            }
        const double W = qpbar::sign_of(c.sense[i]);
        check(ax + W * st.dx[n + i] - (c.rhs[i] - ax0 - W * it.x[n + i]));
        check(-W * st.dy[i] - st.dz[n + i] + st.dual_residual[n + i]);
        if (W != 0) check(it.z[n + i] * st.dx[n + i] + it.x[n + i] * st.dz[n + i] - st.compl_rhs[n + i]);
      }
      for (int j = 0; j < n; ++j) {
        double aty = 0;
        for (const auto &e : c.a[j]) aty += e.second * st.dy[e.first];
        check(s * qdx[j] - aty - st.dz[j] + st.dw[j] + st.dual_residual[j]);
        if (c.lb[j] > -1e20) check(it.z[j] * st.dx[j] + (it.x[j] - c.lb[j]) * st.dz[j] - st.compl_rhs[j]);
        if (c.ub[j] < 1e20) {
          check(st.dx[j] + st.ds[j] - (c.ub[j] - it.x[j] - it.s[j]));
          check(it.w[j] * st.ds[j] + it.s[j] * st.dw[j] - st.compl_rhs_upper[j]);
        }
      }
      EXPECT_LT(worst, 1e-9);
    }
  }
}

// The measures against the test's own evaluation, and the feasibility flags.
TEST(QpBarrierSteps, MeasuresOfAnIterate) {
  for (const QpCase &c : step_cases()) {
    SCOPED_TRACE(c.name);
    Loaded p(c);
    Environment *env = p.engine();
    Vectors r(env, p.lp);
    const int n = c.n, m = c.m;
    AugmentedIterate &it = r.it;
    qpbar::interior_iterate(c, &it, 9);
    bar_augmented_residuals(p.lp, &it, &r.st, env_counter(env));
    const double s = c.objsen;
    const std::vector<double> x(it.x, it.x + n);
    const std::vector<double> qx = c.q_times(x);
    const std::vector<double> act = c.activity(x);
    double h = 0, cx = 0, dual = 0, compl_sum = 0;
    for (int j = 0; j < n; ++j) {
      h += 0.5 * x[j] * qx[j];
      cx += c.obj[j] * x[j];
      double aty = 0;
      for (const auto &e : c.a[j]) aty += e.second * it.y[e.first];
      EXPECT_NEAR(r.st.dual_residual[j], s * (c.obj[j] + qx[j]) - aty - it.z[j] + it.w[j], 1e-12 * (1 + std::fabs(aty)));
      if (c.lb[j] > -1e20) {
        dual += c.lb[j] * it.z[j];
        compl_sum += (x[j] - c.lb[j]) * it.z[j];
      }
      if (c.ub[j] < 1e20) {
        dual -= c.ub[j] * it.w[j];
        compl_sum += it.s[j] * it.w[j];
      }
    }
    for (int i = 0; i < m; ++i) {
      const double W = qpbar::sign_of(c.sense[i]);
      EXPECT_NEAR(r.st.primal_residual[i], c.rhs[i] - act[i] - W * it.x[n + i], 1e-12 * (1 + std::fabs(c.rhs[i])));
      EXPECT_NEAR(r.st.dual_residual[n + i], -W * it.y[i] - it.z[n + i], 1e-14);
      dual += c.rhs[i] * it.y[i];
      if (W != 0) compl_sum += it.x[n + i] * it.z[n + i];
    }
    EXPECT_NEAR(it.primal_obj, s * (cx + h), 1e-12 * (1 + std::fabs(cx + h)));
    EXPECT_NEAR(it.dual_obj, dual - s * h, 1e-12 * (1 + std::fabs(dual)));
    EXPECT_NEAR(it.complementarity, compl_sum, 1e-12 * (1 + compl_sum));
    EXPECT_NEAR(it.gap, s * (it.primal_obj - it.dual_obj), 1e-12 * (1 + std::fabs(it.gap)));
    // Flags: set from the norms, never reset.
    int pf = 0, df = 0;
    bar_augmented_norms(p.lp, &it, &r.st, &pf, &df, env_counter(env));
    EXPECT_EQ(pf, r.st.primal_infeas < (r.st.x_norm + 1) * r.st.tolerance ? 1 : 0);
    EXPECT_EQ(df, r.st.dual_infeas < (r.st.y_norm + 1 + r.st.z_norm) * r.st.tolerance ? 1 : 0);
    pf = df = 1;
    bar_augmented_norms(p.lp, &it, &r.st, &pf, &df, env_counter(env));
    EXPECT_EQ(pf + df, 2);
  }
}

// The ratio test keeps every damped quantity positive, caps at 1.05, and for
// a quadratic objective takes one step for both sides.
TEST(QpBarrierSteps, StepLengthsKeepTheIterateInterior) {
  for (const QpCase &c : step_cases()) {
    SCOPED_TRACE(c.name);
    Loaded p(c);
    Environment *env = p.engine();
    Vectors r(env, p.lp);
    const int n = c.n, m = c.m;
    AugmentedIterate &it = r.it;
    AugmentedState &st = r.st;
    qpbar::interior_iterate(c, &it, 21);
    std::mt19937 g(4);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int k = 0; k < n + m; ++k) {
      st.dx[k] = u(g);
      st.dz[k] = u(g);
      st.ds[k] = k < n ? u(g) : 0;
      st.dw[k] = k < n ? u(g) : 0;
    }
    bar_augmented_step_lengths(env, p.lp, &it, &st);
    const bool quad = c.q_nonzeros() > 0;
    const double f = quad ? 0.9995 : 0.99995;
    EXPECT_LE(st.primal_step, 1.05);
    EXPECT_LE(st.dual_step, 1.05);
    EXPECT_GT(st.primal_step, 0);
    EXPECT_GT(st.dual_step, 0);
    if (quad) {
      EXPECT_EQ(st.primal_step, st.dual_step);
    }
    const double ap = std::min(1.0, f * st.primal_step), ad = std::min(1.0, f * st.dual_step);
    for (int j = 0; j < n; ++j) {
      if (c.lb[j] > -1e20) {
        EXPECT_GT(it.x[j] + ap * st.dx[j] - c.lb[j], 0) << j;
        EXPECT_GT(it.z[j] + ad * st.dz[j], 0) << j;
      }
      if (c.ub[j] < 1e20) {
        EXPECT_GT(it.s[j] + ap * st.ds[j], 0) << j;
        EXPECT_GT(it.w[j] + ad * st.dw[j], 0) << j;
      }
    }
    for (int i = 0; i < m; ++i)
      if (c.sense[i] != 'E') {
        EXPECT_GT(it.x[n + i] + ap * st.dx[n + i], 0);
        EXPECT_GT(it.z[n + i] + ad * st.dz[n + i], 0);
      }
    // Directions that only move inward leave the cap.
    for (int k = 0; k < n + m; ++k) {
      st.dx[k] = std::fabs(st.dx[k]);
      st.dz[k] = std::fabs(st.dz[k]);
      st.ds[k] = std::fabs(st.ds[k]);
      st.dw[k] = std::fabs(st.dw[k]);
    }
    bool boxed = false;
    for (int j = 0; j < n; ++j) boxed |= c.lb[j] > -1e20 && c.ub[j] < 1e20;
    if (!boxed) {
      bar_augmented_step_lengths(env, p.lp, &it, &st);
      EXPECT_EQ(st.primal_step, 1.05);
      EXPECT_EQ(st.dual_step, 1.05);
    }
  }
}

// The central correction moves each trial product into [0.1μ, 10μ] through
// the right-hand side, counts the pairs it moved, and leaves a trial point
// inside the band alone.
TEST(QpBarrierSteps, CentralCorrectionBand) {
  const QpCase c = step_cases()[0];
  Loaded p(c);
  Environment *env = p.engine();
  Vectors r(env, p.lp);
  const int n = c.n, m = c.m;
  AugmentedIterate &it = r.it;
  AugmentedState &st = r.st;
  qpbar::interior_iterate(c, &it, 13);
  for (int k = 0; k < n + m; ++k) st.dx[k] = st.dz[k] = st.ds[k] = st.dw[k] = 0;
  st.primal_step = st.dual_step = 1;
  // Products all 1: inside the band of their mean.
  for (int j = 0; j < n; ++j) {
    if (c.lb[j] > -1e20) it.z[j] = 1 / (it.x[j] - c.lb[j]);
    if (c.ub[j] < 1e20) it.w[j] = 1 / it.s[j];
  }
  for (int i = 0; i < m; ++i)
    if (c.sense[i] != 'E') it.z[n + i] = 1 / it.x[n + i];
  std::vector<double> rc(st.compl_rhs, st.compl_rhs + n + m), rcu(st.compl_rhs_upper, st.compl_rhs_upper + n);
  double band = 0;
  EXPECT_EQ(bar_augmented_center_correction(env, p.lp, &it, &st, 0.5, &band), 0);
  EXPECT_NEAR(band, 10.0, 1e-12);
  for (int k = 0; k < n + m; ++k) EXPECT_EQ(st.compl_rhs[k], rc[k]);
  // One product far below the band: it alone is moved, up to 0.1μ.
  int j0 = -1;
  for (int j = 0; j < n && j0 < 0; ++j)
    if (c.lb[j] > -1e20) j0 = j;
  ASSERT_GE(j0, 0);
  ASSERT_GE(it.num_pairs, 2);
  it.z[j0] *= 1e-6;
  const double product = (it.x[j0] - c.lb[j0]) * it.z[j0];
  const double mu = bar_augmented_complementarity(p.lp, &it, &st, env_counter(env), 1, 1) / it.num_pairs;
  const double before = st.compl_rhs[j0];
  EXPECT_EQ(bar_augmented_center_correction(env, p.lp, &it, &st, 0.5, &band), 1);
  EXPECT_NEAR(st.compl_rhs[j0] - before, 0.1 * mu - product, 1e-12);
}

}  // namespace
