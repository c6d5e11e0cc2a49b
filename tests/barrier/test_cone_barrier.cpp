// The cone barrier: its cone arithmetic and scaling on hand-built workspaces
// (W = I at the cold start, the Jordan product and its inverse, the
// Nesterov–Todd property after an update, the longest step and the capped
// shortening into the neighbourhood), and its driver end to end on small
// problems whose optima are derived by hand: optimal, infeasible and
// unbounded outcomes, the iteration limit with the cached workspace and the
// continued numbering of a second call, a limit of 0 that stores the start
// point, the cold restart without the advanced start, MIPs refused, and
// repeatable runs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "barrier/barrier.h"
#include "barrier/cone/cone.h"
#include "cone_run.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------
// A workspace of n columns and m rows (senses given) with cones, holding only
// what the cone arithmetic reads.
struct ConeBench {
  vtest::TestEnv env;
  int32_t n, m;
  std::string sense;
  std::vector<int64_t> beg;
  std::vector<int32_t> ind, member;
  std::vector<double> lambda, dx, ds, theta2, eta, e, f, xbar, sbar, weight, neww;
  BarrierProblemData data{};
  BarrierIterate iterate{};
  BarrierSolverState state{};
  BarrierConeState cone{};
  BarrierWorkspace ws{};

  ConeBench(int32_t cols, const std::string &senses, const std::vector<std::vector<int32_t>> &cones)
      : n(cols), m(static_cast<int32_t>(senses.size())), sense(senses) {
    const size_t nm = static_cast<size_t>(n + m);
    beg.push_back(0);
    member.resize(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) member[j] = j;
    for (const auto &c : cones) {
      for (int32_t j : c) {
        ind.push_back(j);
        member[j] = -c[0] - 1;
      }
      beg.push_back(static_cast<int64_t>(ind.size()));
    }
    for (auto *v : {&lambda, &dx, &ds, &xbar, &sbar, &weight, &neww}) v->assign(nm, 0.0);
    theta2.assign(static_cast<size_t>(n), 1.0);
    const size_t K = cones.size();
    eta.assign(K + 1, 1.0);
    e.assign(K + 1, std::sqrt(2.0));
    f.assign(K + 1, 4.0);
    data.num_rows = m;
    data.num_cols = n;
    data.sense = sense.data();
    data.num_cones = static_cast<int32_t>(K);
    data.cone_beg = beg.data();
    data.cone_ind = ind.empty() ? nullptr : ind.data();
    data.num_compl_pairs = n + 1;
    for (char s : sense) data.num_compl_pairs += s != 'E';
    cone.lambda = lambda.data();
    cone.scaled_dx = dx.data();
    cone.scaled_ds = ds.data();
    cone.theta2 = theta2.data();
    cone.cone_eta = eta.data();
    cone.cone_e = e.data();
    cone.cone_f = f.data();
    cone.x_bar = xbar.data();
    cone.s_bar = sbar.data();
    cone.weight = weight.data();
    cone.new_weight = neww.data();
    cone.member_of = member.data();
    state.cone = &cone;
    state.run_env = env.env;
    state.self_dual = 1;
    iterate.tau = iterate.kappa = 1.0;
    ws.data = &data;
    ws.iterate = &iterate;
    ws.state = &state;
    identity();
  }
  // W = I.
  void identity() {
    for (int32_t i = 0; i < n + m; ++i) weight[i] = i < n ? 1.0 : (sense[i - n] == 'E' ? 0.0 : 1.0);
    for (int32_t k = 0; k < data.num_cones; ++k) {
      eta[k] = 1.0, e[k] = std::sqrt(2.0), f[k] = 4.0;
      for (int64_t q = beg[k]; q < beg[k + 1]; ++q) weight[ind[q]] = q == beg[k] ? std::sqrt(2.0) : 0.0;
    }
  }
  bool eq(int32_t i) const { return i >= n && sense[i - n] == 'E'; }
  // A random point strictly inside the product (0 at equality slacks).
  std::vector<double> inside(std::mt19937 &g) const {
    std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.2, 3.0);
    std::vector<double> x(static_cast<size_t>(n + m));
    for (int32_t i = 0; i < n + m; ++i) x[i] = eq(i) ? 0.0 : p(g);
    for (int32_t k = 0; k < data.num_cones; ++k) {
      double t2 = 0.0;
      for (int64_t q = beg[k] + 1; q < beg[k + 1]; ++q) {
        x[ind[q]] = u(g);
        t2 += x[ind[q]] * x[ind[q]];
      }
      x[ind[beg[k]]] = std::sqrt(t2) + p(g);
    }
    return x;
  }
  std::vector<double> W(const std::vector<double> &x) {
    std::vector<double> o(x.size(), 7.0);
    qc_apply_scaling(&ws, x.data(), o.data());
    return o;
  }
  std::vector<double> Winv(const std::vector<double> &x) {
    std::vector<double> o(x.size(), 7.0);
    qc_apply_inverse_scaling(&ws, x.data(), o.data());
    return o;
  }
};

// Three ordinary columns, a cone (3; 4, 5) and a one-member cone (6); rows L, E, G.
ConeBench bench() { return ConeBench(7, "LEG", {{3, 4, 5}, {6}}); }

void expect_close(const std::vector<double> &a, const std::vector<double> &b, double tol, const char *what) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol * (1.0 + std::fabs(b[i]))) << what << " at " << i;
}

TEST(ConeScaling, IdentityAtTheColdStartAndZeroAtEqualitySlacks) {
  ConeBench b = bench();
  std::vector<double> x = {1.5, -2.0, 3.0, 4.0, 0.5, -0.25, 2.0, 1.0, 9.0, 2.5};
  std::vector<double> want = x;
  want[7 + 1] = 0.0;   // the 'E' row's slack
  expect_close(b.W(x), want, 1e-15, "W x");
  expect_close(b.Winv(x), want, 1e-15, "W^-1 x");
}

TEST(ConeScaling, JordanSolveInvertsTheJordanProduct) {
  ConeBench b = bench();
  std::mt19937 g(5);
  for (int rep = 0; rep < 20; ++rep) {
    const std::vector<double> x = b.inside(g), zz = b.inside(g);
    std::vector<double> prod(x.size()), back(x.size());
    qc_jordan_product(&b.ws, x.data(), zz.data(), prod.data());
    qc_jordan_solve(&b.ws, x.data(), prod.data(), back.data());
    expect_close(back, zz, 1e-10, "x o^-1 (x o z)");
    // The product by hand on the cone (3; 4, 5).
    EXPECT_NEAR(prod[3], x[3] * zz[3] + x[4] * zz[4] + x[5] * zz[5], 1e-12);
    EXPECT_NEAR(prod[4], x[3] * zz[4] + zz[3] * x[4], 1e-12);
  }
}

TEST(ConeScaling, UpdateGivesTheNesterovToddScalingOfTheNewPoint) {
  ConeBench b = bench();
  std::mt19937 g(11);
  for (int rep = 0; rep < 3; ++rep) {
    // Scaled pair x̄, s̄ inside the cones; the unscaled point x = W_old x̄, s = W_old⁻¹ s̄.
    const std::vector<double> xb = b.inside(g), sb = b.inside(g);
    const std::vector<double> x = b.W(xb), s = b.Winv(sb);
    b.xbar = xb;
    b.sbar = sb;
    b.cone.x_bar = b.xbar.data();
    b.cone.s_bar = b.sbar.data();
    ASSERT_EQ(qc_update_scaling(b.env.env, &b.ws), 0);
    const std::vector<double> lam = b.lambda;
    expect_close(b.W(lam), x, 1e-9, "x = W lambda");
    expect_close(b.Winv(lam), s, 1e-9, "s = W^-1 lambda");
    expect_close(b.W(b.Winv(x)), x, 1e-9, "W W^-1 = I");
    // W is symmetric: uᵀ(W v) = vᵀ(W u).
    const std::vector<double> u1 = b.inside(g), v1 = b.inside(g);
    const std::vector<double> wu = b.W(u1), wv = b.W(v1);
    double a = 0.0, c = 0.0;
    for (size_t i = 0; i < u1.size(); ++i) a += u1[i] * wv[i], c += v1[i] * wu[i];
    EXPECT_NEAR(a, c, 1e-9 * (1.0 + std::fabs(a)));
  }
}

TEST(ConeScaling, UpdateRefusesAPointOutsideACone) {
  ConeBench b = bench();
  std::mt19937 g(3);
  b.xbar = b.inside(g);
  b.sbar = b.inside(g);
  b.xbar[3] = 0.1;   // head below the tail's norm
  b.cone.x_bar = b.xbar.data();
  b.cone.s_bar = b.sbar.data();
  EXPECT_EQ(qc_update_scaling(b.env.env, &b.ws), 42);
}

TEST(ConeScaling, LongestStepOfADirectionAwayFromTheBoundary) {
  for (bool with_cones : {false, true}) {
    ConeBench b = with_cones ? bench() : ConeBench(3, "LG", {});
    for (int32_t i = 0; i < b.n + b.m; ++i) {
      b.lambda[i] = 1.0;
      b.dx[i] = b.ds[i] = 0.5;
    }
    for (int32_t k = 0; k < b.data.num_cones; ++k) {
      b.lambda[b.ind[b.beg[k]]] = 2.0;
      for (int64_t q = b.beg[k] + 1; q < b.beg[k + 1]; ++q) b.lambda[b.ind[q]] = 0.1, b.dx[b.ind[q]] = b.ds[b.ind[q]] = 0.0;
    }
    b.state.dtau = b.state.dkappa = 1.0;
    double alpha = 0.0;
    qc_max_step(&b.ws, &alpha);
    EXPECT_EQ(alpha, with_cones ? 1.2 * 0.9999999999 : 1.2);
  }
}

TEST(ConeScaling, LongestStepStopsAtTheBoundaryOfAnOrdinaryColumn) {
  ConeBench b(2, "L", {});
  for (int i = 0; i < 3; ++i) b.lambda[i] = 1.0;
  b.dx[1] = -4.0;   // reaches 0 at α = 0.25
  double alpha = 0.0;
  qc_max_step(&b.ws, &alpha);
  EXPECT_DOUBLE_EQ(alpha, 0.25);
}

TEST(ConeScaling, NeighbourhoodShorteningStopsAfterFortyFiveReductions) {
  // One product far below β μ(α) whatever the step: every reduction is used.
  ConeBench b(2, "", {});
  b.lambda = {1e-8, 10.0};
  b.dx = {0.0, 0.0};
  b.ds = {0.0, 0.0};
  b.iterate.tau = b.iterate.kappa = 10.0;
  b.cone.beta = 0.5;
  double alpha = 1.0;
  qc_neighbourhood_step(&b.ws, &alpha);
  double want = 1.0, factor = 0.999;
  for (int i = 0; i < 45; ++i) want *= factor, factor *= 0.995;
  EXPECT_DOUBLE_EQ(alpha, want);
}

// ---------------------------------------------------------------------------
// The driver end to end

struct Lp {
  const char *name;
  int objsen;
  std::vector<double> obj;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::vector<double> x;   // the optimum, derived by hand
};

const std::vector<Lp> &optimal_lps() {
  static const std::vector<Lp> lps = {
      // min -x - 2y, x + y <= 4, x + 3y <= 6: vertex (3, 1).
      {"two-rows", 1, {-1, -2}, {{1, 1}, {1, 3}}, "LL", {4, 6}, {3, 1}},
      // max x + y, x + 2y <= 4, x - y = 1: x = 1 + y, 1 + 3y <= 4.
      {"equality-max", -1, {1, 1}, {{1, 2}, {1, -1}}, "LE", {4, 1}, {2, 1}},
      // min 2x + 3y, x + y >= 2, x <= 1.5: x = 1.5, y = 0.5.
      {"greater", 1, {2, 3}, {{1, 1}, {1, 0}}, "GL", {2, 1.5}, {1.5, 0.5}},
  };
  return lps;
}

ConeRun solve(vtest::DenseModel &dm) { return run_cone_barrier(dm.env, dm.lp); }

// Primal and dual feasibility and complementarity of an LP solution with x >= 0.
void expect_kkt(const Lp &t, const ConeRun &r) {
  const size_t n = t.obj.size(), m = t.rows.size();
  double objective = 0.0;
  for (size_t j = 0; j < n; ++j) {
    EXPECT_NEAR(r.x[j], t.x[j], 1e-6) << t.name << " x" << j;
    objective += t.obj[j] * r.x[j];
  }
  EXPECT_NEAR(r.obj, objective, 1e-6 * (1.0 + std::fabs(objective))) << t.name;
  for (size_t i = 0; i < m; ++i) {
    double act = 0.0;
    for (size_t j = 0; j < n; ++j) act += t.rows[i][j] * r.x[j];
    const double s = t.sense[i];
    if (s == 'E') {
      EXPECT_NEAR(act, t.rhs[i], 1e-7) << t.name << " row " << i;
    } else if (s == 'L') {
      EXPECT_LE(act, t.rhs[i] + 1e-7) << t.name << " row " << i;
    } else {
      EXPECT_GE(act, t.rhs[i] - 1e-7) << t.name << " row " << i;
    }
    // Row duals of the minimisation of sense·c, signed as the row allows, zero where slack.
    const double pi = r.pi[i];
    if (s == 'L') {
      EXPECT_LE(pi, 1e-6) << t.name;
    } else if (s == 'G') {
      EXPECT_GE(pi, -1e-6) << t.name;
    }
    if (std::fabs(act - t.rhs[i]) > 1e-4) {
      EXPECT_NEAR(pi, 0.0, 1e-6) << t.name << " row " << i;
    }
  }
  for (size_t j = 0; j < n; ++j) {
    double d = t.objsen * t.obj[j];
    for (size_t i = 0; i < m; ++i) d -= t.rows[i][j] * r.pi[i];
    EXPECT_NEAR(d, r.dj[j], 1e-6) << t.name << " reduced cost " << j;
    EXPECT_GE(d, -1e-6) << t.name << " reduced cost " << j;
    EXPECT_NEAR(d * r.x[j], 0.0, 1e-6) << t.name << " complementarity " << j;
  }
}

vtest::DenseModel load(const Lp &t, std::initializer_list<std::pair<int, int>> params = {}) {
  const size_t n = t.obj.size();
  return vtest::DenseModel(t.objsen, t.obj, std::vector<double>(n, 0.0), std::vector<double>(n, 1e20), t.rows,
                           t.sense, t.rhs, {}, params);
}

TEST(ConeBarrierDriver, ReachesTheOptimumOfSmallProblemsWithoutCones) {
  for (const Lp &t : optimal_lps()) {
    vtest::DenseModel dm = load(t, {{VRN_PARAM_BARDISPLAY, 0}});
    const ConeRun r = solve(dm);
    ASSERT_EQ(r.rc, 0) << t.name;
    EXPECT_EQ(r.stat, 1) << t.name;
    EXPECT_GT(r.iters, 0);
    EXPECT_LE(r.iters, 40) << t.name;
    EXPECT_FALSE(r.cached) << t.name << ": an optimal run keeps no workspace";
    expect_kkt(t, r);
    // The rows keep their senses and order.
    char s[2];
    ASSERT_EQ(VRNgetsense(dm.env, dm.lp, s, 0, 1), 0);
    EXPECT_EQ(std::string(s, 2), t.sense) << t.name;
  }
}

TEST(ConeBarrierDriver, InfeasibleAndUnboundedProblems) {
  const Lp infeasible = {"infeasible", 1, {1, 1}, {{1, 1}}, "L", {-1}, {}};
  const Lp unbounded = {"unbounded", 1, {-1, 0}, {{1, -1}}, "L", {1}, {}};
  for (const Lp *t : {&infeasible, &unbounded}) {
    vtest::DenseModel dm = load(*t, {{VRN_PARAM_BARDISPLAY, 0}});
    const ConeRun r = solve(dm);
    ASSERT_EQ(r.rc, 0) << t->name;
    EXPECT_EQ(r.stat, t == &infeasible ? 3 : 2) << t->name;
    EXPECT_FALSE(r.cached);
  }
}

TEST(ConeBarrierDriver, IterationLimitZeroStoresTheStartPoint) {
  const Lp &t = optimal_lps()[0];
  vtest::DenseModel dm = load(t, {{VRN_PARAM_BARDISPLAY, 0}});
  ASSERT_EQ(VRNsetlongparam(dm.env, VRN_PARAM_BARITLIM, 0), 0);
  const ConeRun r = solve(dm);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.stat, 10);
  EXPECT_EQ(r.iters, 0);
  EXPECT_FALSE(r.cached) << "nothing to continue from before the first iteration";
  // The cold start: x = s = 1 at every column and every inequality slack.
  for (double v : r.x) EXPECT_EQ(v, 1.0);
  for (double v : r.slack) EXPECT_EQ(v, 1.0);
  for (double v : r.dj) EXPECT_EQ(v, 1.0);
  for (double v : r.pi) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(reinterpret_cast<vrnlp *>(dm.lp)->solinfo->available, 1);
}

TEST(ConeBarrierDriver, IterationLimitKeepsTheWorkspaceAndASecondCallContinues) {
  const Lp &t = optimal_lps()[0];
  vtest::DenseModel dm = load(t);
  ASSERT_EQ(VRNsetlongparam(dm.env, VRN_PARAM_BARITLIM, 3), 0);
  const ConeRun first = solve(dm);
  ASSERT_EQ(first.rc, 0);
  EXPECT_TRUE(first.stat == 10 || first.stat == 6) << first.stat;
  EXPECT_EQ(first.iters, 3);
  EXPECT_TRUE(first.cached) << "an iteration-limit stop past iteration 0 keeps the workspace";
  EXPECT_NE(dm.out.text.find("Itn"), std::string::npos);
  EXPECT_NE(dm.out.text.find("Inf Ratio"), std::string::npos);
  EXPECT_NE(dm.out.text.find(" Barrier iteration limit exceeded.\n"), std::string::npos);
  dm.out.text.clear();
  ASSERT_EQ(VRNsetlongparam(dm.env, VRN_PARAM_BARITLIM, 9223372036800000000LL), 0);
  const ConeRun second = solve(dm);
  ASSERT_EQ(second.rc, 0);
  EXPECT_EQ(second.stat, 1);
  EXPECT_GT(second.iters, 3);
  EXPECT_EQ(dm.out.text.find("Itn"), std::string::npos) << "no header after a warm restart:\n" << dm.out.text;
  const size_t first_line = dm.out.text.find("\n   ");
  ASSERT_NE(first_line, std::string::npos) << dm.out.text;
  EXPECT_EQ(dm.out.text.compare(first_line, 6, "\n   3 "), 0) << "the numbering continues at 3:\n" << dm.out.text;
  EXPECT_FALSE(second.cached);
  expect_kkt(t, second);
}

TEST(ConeBarrierDriver, WithoutTheAdvancedStartASecondCallStartsCold) {
  const Lp &t = optimal_lps()[0];
  vtest::DenseModel dm = load(t, {{VRN_PARAM_ADVIND, 0}});
  ASSERT_EQ(VRNsetlongparam(dm.env, VRN_PARAM_BARITLIM, 3), 0);
  ASSERT_EQ(solve(dm).rc, 0);
  dm.out.text.clear();
  ASSERT_EQ(VRNsetlongparam(dm.env, VRN_PARAM_BARITLIM, 9223372036800000000LL), 0);
  const ConeRun r = solve(dm);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.stat, 1);
  EXPECT_NE(dm.out.text.find("Itn"), std::string::npos);
  EXPECT_EQ(dm.out.text.find("   0 ") != std::string::npos, true);
}

TEST(ConeBarrierDriver, MixedIntegerProblemsAreRefused) {
  const Lp &t = optimal_lps()[0];
  vtest::DenseModel dm = load(t, {{VRN_PARAM_BARDISPLAY, 0}});
  const int idx = 0;
  const char ct = 'I';
  ASSERT_EQ(VRNchgctype(dm.env, dm.lp, 1, &idx, &ct), 0);
  EXPECT_EQ(qc_optimize_barrier(reinterpret_cast<Environment *>(dm.env), reinterpret_cast<vrnlp *>(dm.lp)),
            VRNERR_NOT_FOR_MIP);
}

TEST(ConeBarrierDriver, RepeatedRunsGiveTheSameIterationsTicksAndLog) {
  const Lp &t = optimal_lps()[1];
  std::string log0;
  int64_t it0 = -1;
  uint64_t ticks0 = 0;
  for (int rep = 0; rep < 2; ++rep) {
    vtest::DenseModel dm = load(t);
    WorkCounter *c = env_counter(reinterpret_cast<Environment *>(dm.env));
    const uint64_t before = c->count;
    const ConeRun r = solve(dm);
    const uint64_t ticks = c->count - before;
    ASSERT_EQ(r.stat, 1);
    if (rep == 0) {
      log0 = dm.out.text, it0 = r.iters, ticks0 = ticks;
    } else {
      EXPECT_EQ(dm.out.text, log0);
      EXPECT_EQ(r.iters, it0);
      EXPECT_EQ(ticks, ticks0);
    }
  }
}

}  // namespace

namespace {

// A time limit hit at once stops the driver at its first termination poll,
// before any iteration: status 11 is stored with the iterate the workspace
// holds (its zeros: none was made yet), no workspace stays on the problem
// and the rows keep their senses.
TEST(ConeBarrierDriver, TimeLimitBeforeTheFirstIterationStoresStatusElevenAndNoWorkspace) {
  const Lp &t = optimal_lps()[2];
  vtest::DenseModel dm = load(t, {{VRN_PARAM_BARDISPLAY, 0}});
  ASSERT_EQ(VRNsetdblparam(dm.env, VRN_PARAM_TILIM, 0.0), 0);
  Environment *env = reinterpret_cast<Environment *>(dm.env);
  ASSERT_EQ(env_push_limits(env), 0);
  const ConeRun r = solve(dm);
  env_pop_limits(env);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.stat, VRN_STAT_ABORT_TIME_LIM);
  EXPECT_EQ(r.iters, 0);
  EXPECT_FALSE(r.cached) << "nothing to continue from before the first iteration";
  EXPECT_EQ(reinterpret_cast<vrnlp *>(dm.lp)->solinfo->available, 1);
  for (double v : r.x) EXPECT_EQ(v, 0.0);
  for (double v : r.pi) EXPECT_EQ(v, 0.0);
  char s[2];
  ASSERT_EQ(VRNgetsense(dm.env, dm.lp, s, 0, 1), 0);
  EXPECT_EQ(std::string(s, 2), t.sense);
  // A second call starts cold and solves.
  ASSERT_EQ(VRNsetdblparam(dm.env, VRN_PARAM_TILIM, 1e75), 0);
  const ConeRun again = solve(dm);
  ASSERT_EQ(again.rc, 0);
  EXPECT_EQ(again.stat, 1);
  expect_kkt(t, again);
}

}  // namespace
