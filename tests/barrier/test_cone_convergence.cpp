// The cone barrier reaches the optimum of small second-order-cone problems in
// the standard form it takes directly (ordinary columns nonnegative, cone
// bodies free, heads nonnegative, each cone −t² + Σ x² <= 0 with unit
// coefficients), with optima derived by hand, in few iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "barrier/barrier.h"
#include "barrier/cone/cone.h"
#include "cone_run.h"
#include "problem/problem.h"
#include "qcp/qcp.h"
#include "runtime/runtime.h"
#include "../qcp/qcp_fixtures.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr double kInf = 1e20;

struct Socp {
  const char *name;
  int objsen;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::vector<std::vector<int>> cones;  // head first
  std::vector<double> x;                // the optimum, derived by hand
};

// Each cone as −t² + Σ x² <= 0.
void add_cones(vtest::DenseModel &dm, const Socp &t) {
  for (const std::vector<int> &c : t.cones) {
    std::vector<int> ind(c);
    std::vector<double> val(c.size(), 1.0);
    val[0] = -1.0;
    EXPECT_EQ(VRNaddqconstr(dm.env, dm.lp, 0, static_cast<int>(ind.size()), 0.0, 'L', nullptr, nullptr, ind.data(),
                            ind.data(), val.data(), nullptr),
              0);
  }
}

ConeRun solve(const Socp &t, int display, int colnz = 0) {
  vtest::DenseModel dm(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {},
                       {{VRN_PARAM_BARDISPLAY, display}, {VRN_PARAM_BARCOLNZ, colnz}});
  add_cones(dm, t);
  ConeRun r = run_cone_barrier(dm.env, dm.lp);
  r.log = dm.out.text;
  return r;
}

// Conic KKT from the model's data: rows kept, x in its cones (ordinary
// columns nonnegative), σc − Aᵀπ = d with d in the dual cones (the same
// cones), row duals signed by their senses and zero where slack, and
// complementarity xᵀd ≈ 0.
void expect_conic_kkt(const Socp &t, const ConeRun &r) {
  const size_t n = t.obj.size(), m = t.rows.size();
  std::vector<int> in_cone(n, 0);
  for (const std::vector<int> &c : t.cones)
    for (int j : c) in_cone[static_cast<size_t>(j)] = 1;
  for (size_t i = 0; i < m; ++i) {
    double act = 0.0;
    for (size_t j = 0; j < n; ++j) act += t.rows[i][j] * r.x[j];
    const char s = t.sense[i];
    if (s == 'E') {
      EXPECT_NEAR(act, t.rhs[i], 1e-7) << t.name << " row " << i;
    }
    if (s == 'L') {
      EXPECT_LE(act, t.rhs[i] + 1e-7) << t.name << " row " << i;
    }
    if (s == 'G') {
      EXPECT_GE(act, t.rhs[i] - 1e-7) << t.name << " row " << i;
    }
    if (s == 'L') {
      EXPECT_LE(r.pi[i], 1e-6) << t.name << " row " << i;
    }
    if (s == 'G') {
      EXPECT_GE(r.pi[i], -1e-6) << t.name << " row " << i;
    }
    if (std::fabs(act - t.rhs[i]) > 1e-4) {
      EXPECT_NEAR(r.pi[i], 0.0, 1e-6) << t.name << " row " << i;
    }
  }
  double compl_sum = 0.0;
  for (size_t j = 0; j < n; ++j) {
    double d = t.objsen * t.obj[j];
    for (size_t i = 0; i < m; ++i) d -= t.rows[i][j] * r.pi[i];
    EXPECT_NEAR(d, r.dj[j], 1e-6) << t.name << " reduced cost " << j;
    if (!in_cone[j]) {
      EXPECT_GE(r.x[j], -1e-9) << t.name << " x" << j;
      EXPECT_GE(d, -1e-6) << t.name << " reduced cost " << j;
    }
    compl_sum += d * r.x[j];
  }
  EXPECT_NEAR(compl_sum, 0.0, 1e-6) << t.name;
  for (const std::vector<int> &c : t.cones) {
    double xb = 0.0, db = 0.0;
    for (size_t q = 1; q < c.size(); ++q) {
      xb += r.x[static_cast<size_t>(c[q])] * r.x[static_cast<size_t>(c[q])];
      db += r.dj[static_cast<size_t>(c[q])] * r.dj[static_cast<size_t>(c[q])];
    }
    EXPECT_GE(r.x[static_cast<size_t>(c[0])], std::sqrt(xb) - 1e-7) << t.name << " primal cone";
    EXPECT_GE(r.dj[static_cast<size_t>(c[0])], std::sqrt(db) - 1e-6) << t.name << " dual cone";
  }
}

const std::vector<Socp> &cases() {
  static const std::vector<Socp> c = {
      // min t, ‖u‖ <= t, u = (3, 4): t* = 5.
      {"distance", 1, {1, 0, 0}, {0, -kInf, -kInf}, {kInf, kInf, kInf}, {{0, 1, 0}, {0, 0, 1}}, "EE", {3, 4},
       {{0, 1, 2}}, {5, 3, 4}},
      // min −x − 2y, x + y <= 4, x + 3y <= 6 (vertex (3, 1)) with a trivial
      // cone |z| <= t on two fresh columns, z + t <= 2: the LP's optimum.
      {"lp-and-trivial-cone", 1, {-1, -2, 0, 0}, {0, 0, -kInf, 0}, {kInf, kInf, kInf, kInf},
       {{1, 1, 0, 0}, {1, 3, 0, 0}, {0, 0, 1, 1}}, "LLL", {4, 6, 2}, {{3, 2}}, {3, 1, NAN, NAN}},
      // The risk-capped portfolio max w1 + 2 w2 + 3 w3, Σ w = 1,
      // w1² + 2 w2² + 4 w3² <= 50/81 as ‖(w1, √2 w2, 2 w3)‖ <= t with the head
      // held at √50/9 by a 'G' and an 'L' row.  Lagrange (w_i ∝ (μ_i + 1)/σ_i)
      // gives w* = (4, 3, 2)/9, whose risk meets the cap.
      {"portfolio", -1, {1, 2, 3, 0, 0, 0, 0}, {0, 0, 0, -kInf, -kInf, -kInf, 0}, std::vector<double>(7, kInf),
       {{1, 1, 1, 0, 0, 0, 0},
        {-1, 0, 0, 1, 0, 0, 0},
        {0, -std::sqrt(2.0), 0, 0, 1, 0, 0},
        {0, 0, -2, 0, 0, 1, 0},
        {0, 0, 0, 0, 0, 0, 1},
        {0, 0, 0, 0, 0, 0, 1}},
       "EEEEGL", {1, 0, 0, 0, std::sqrt(50.0) / 9, std::sqrt(50.0) / 9}, {{6, 3, 4, 5}},
       {4.0 / 9, 3.0 / 9, 2.0 / 9, NAN, NAN, NAN, std::sqrt(50.0) / 9}},
  };
  return c;
}

TEST(ConeBarrierConvergence, SmallConesReachTheirOptimum) {
  for (const Socp &t : cases()) {
    const ConeRun r = solve(t, 1);
    ASSERT_EQ(r.rc, 0) << t.name;
    EXPECT_EQ(r.stat, 1) << t.name << "\n" << r.log;
    EXPECT_LE(r.iters, 40) << t.name;
    for (size_t j = 0; j < t.x.size(); ++j)
      if (!std::isnan(t.x[j])) {
        EXPECT_NEAR(r.x[j], t.x[j], 1e-6) << t.name << " x" << j;
      }
    expect_conic_kkt(t, r);
  }
}

// A cone over every row: the portfolio max Σ μ_i w_i with ‖(σ_i w_i)‖ <= ρ,
// held as y_i = σ_i w_i (rows 0..N−1), the head t <= ρ (row N) and ‖y‖ <= t.
// Lagrange gives w_i = ρ (μ_i / σ_i²) / S with S = √(Σ μ_i² / σ_i²) and the
// objective ρ S.  The cone's block would fill the whole normal matrix; kept
// out of the factor as a dense cone (its head is the one column whose merged
// rows, all N + 1, make it long; every other column has one entry), the
// factor holds only the diagonal of the other columns and the slack: N + 1
// entries, none below the diagonal, in a matrix with no off-diagonal entry.
struct EveryRowCone {
  Socp t;
  double optimum;
};
EveryRowCone every_row_cone(int N) {
  const double rho = 0.05;
  std::mt19937 g(17);
  std::uniform_real_distribution<double> mu_of(0.05, 0.15), sigma_of(0.1, 0.3);
  std::vector<double> mu(N), sigma(N);
  double S = 0.0;
  for (int i = 0; i < N; ++i) {
    mu[i] = mu_of(g);
    sigma[i] = sigma_of(g);
    S += mu[i] * mu[i] / (sigma[i] * sigma[i]);
  }
  S = std::sqrt(S);
  const int n = 2 * N + 1, head = 2 * N;
  Socp t{"dense-cone", -1, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0), std::vector<double>(n, kInf),
         std::vector<std::vector<double>>(N + 1, std::vector<double>(n, 0.0)), std::string(N, 'E') + "L",
         std::vector<double>(N + 1, 0.0), {{head}}, std::vector<double>(n, NAN)};
  for (int i = 0; i < N; ++i) {
    t.obj[i] = mu[i];
    t.lb[N + i] = -kInf;
    t.rows[i][N + i] = 1.0;
    t.rows[i][i] = -sigma[i];
    t.cones[0].push_back(N + i);
    t.x[i] = rho * mu[i] / (sigma[i] * sigma[i]) / S;
    t.x[N + i] = sigma[i] * t.x[i];
  }
  t.rows[N][head] = 1.0;
  t.rhs[N] = rho;
  t.x[head] = rho;
  return {t, rho * S};
}

// Every run is checked against the closed form and the conic KKT conditions,
// and its log against what the structure implies.
TEST(ConeBarrierConvergence, AConeOverEveryRowStaysOutOfTheFactor) {
  const int N = 150, n = 2 * N + 1;
  const EveryRowCone e = every_row_cone(N);
  const Socp &t = e.t;
  // The automatic choice; a user threshold at the head's N + 1 merged rows
  // (the head alone); one at 1 (every column: all of M through updates, the
  // equality rows' pivots zero in the sparse factor).
  const struct {
    int colnz, dense;
  } runs[] = {{0, 1}, {N + 1, 1}, {1, n}};
  for (const auto &run : runs) {
    const ConeRun r = solve(t, 1, run.colnz);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.stat, 1) << run.colnz << "\n" << r.log;
    EXPECT_LE(r.iters, 40) << run.colnz;
    EXPECT_NEAR(r.obj, e.optimum, 1e-7 * e.optimum) << run.colnz;
    for (int j = 0; j < n; ++j) EXPECT_NEAR(r.x[j], t.x[j], 1e-6) << run.colnz << " x" << j;
    expect_conic_kkt(t, r);
    // The dense path, as the structure implies it.
    const std::string rows = std::to_string(N + 1);
    EXPECT_NE(r.log.find("***NOTE: Found " + std::to_string(run.dense) + " dense columns."), std::string::npos)
        << run.colnz << "\n" << r.log;
    EXPECT_NE(r.log.find("Number of nonzeros in lower triangle of Q = 0\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("Summary statistics for factor of Q:\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("  Rows in Factor            = " + rows + "\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("  Total non-zeros in factor = " + rows + "\n"), std::string::npos) << r.log;
  }
}

// A stop at the iteration limit keeps the workspace with its dense cone: the
// second call continues on it (no new search, no new factor analysis) and
// reaches the closed-form optimum.
TEST(ConeBarrierConvergence, AConeOverEveryRowContinuesAfterTheIterationLimit) {
  const EveryRowCone e = every_row_cone(150);
  const Socp &t = e.t;
  vtest::DenseModel dm(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {}, {{VRN_PARAM_BARDISPLAY, 1}});
  add_cones(dm, t);
  ASSERT_EQ(VRNsetlongparam(dm.env, VRN_PARAM_BARITLIM, 4), 0);
  const ConeRun first = run_cone_barrier(dm.env, dm.lp);
  ASSERT_EQ(first.rc, 0);
  EXPECT_EQ(first.iters, 4);
  ASSERT_TRUE(first.cached);
  EXPECT_NE(dm.out.text.find("***NOTE: Found 1 dense columns."), std::string::npos) << dm.out.text;
  dm.out.text.clear();
  ASSERT_EQ(VRNsetlongparam(dm.env, VRN_PARAM_BARITLIM, 9223372036800000000LL), 0);
  ConeRun second = run_cone_barrier(dm.env, dm.lp);
  second.log = dm.out.text;
  ASSERT_EQ(second.rc, 0);
  EXPECT_EQ(second.stat, 1) << second.log;
  EXPECT_GT(second.iters, 4);
  EXPECT_LE(second.iters, 40);
  EXPECT_FALSE(second.cached);
  EXPECT_EQ(second.log.find("dense columns"), std::string::npos) << second.log;
  EXPECT_EQ(second.log.find("Summary statistics"), std::string::npos) << second.log;
  EXPECT_NEAR(second.obj, e.optimum, 1e-7 * e.optimum);
  for (size_t j = 0; j < t.x.size(); ++j) EXPECT_NEAR(second.x[j], t.x[j], 1e-6) << "x" << j;
  expect_conic_kkt(t, second);
}

// ---------------------------------------------------------------------------
// The normal matrix and the Newton solve agree: at an interior iterate of a
// run (seen from the LP callback) the matrix is factorized for the current
// scaling, and for random right-hand sides z, p the solve's answer satisfies
// dx̄ = W Āᵀ dy − z and Ā W dx̄ = p, with W formed densely by applying it to
// unit vectors and Ā = [A | Σ] formed from the workspace's own matrix.
// (relative to the largest term: the factor of late iterates is ill-conditioned)

struct NewtonCheck {
  vrnlp *lp = nullptr;
  int calls = 0;
  double worst_x = 0.0, worst_p = 0.0;
};

int newton_check(VRNCENVptr cenv, void *, int, void *handle) {
  auto *nc = static_cast<NewtonCheck *>(handle);
  if (++nc->calls < 3 || nc->calls > 6) return 0;  // a few interior iterates
  Environment *env = reinterpret_cast<Environment *>(const_cast<VRNENVptr>(cenv));
  auto *ws = static_cast<BarrierWorkspace *>(nc->lp->barrier_ws);
  if (!ws || !ws->state || !ws->state->cone) return 1;
  const BarrierProblemData *d = ws->data;
  const BarrierConeState *c = ws->state->cone;
  const int64_t n = d->num_cols, m = d->num_rows, nm = n + m;
  // The factor of the current scaling (the loop does the same at the next step).
  if (qc_refresh_cone_vectors(env, ws)) return 1;
  for (int64_t i = 0; i < nm; ++i)
    ws->state->normal_weights[i] = i < n && c->member_of[i] < 0 ? c->theta2[i] : c->weight[i];
  if (bar_factor_normal_matrix(env, ws)) return 1;
  // Ā densely.
  std::vector<std::vector<double>> A(static_cast<size_t>(m), std::vector<double>(static_cast<size_t>(nm), 0.0));
  for (int64_t j = 0; j < n; ++j)
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
      A[static_cast<size_t>(d->matind[q])][static_cast<size_t>(j)] += d->matval[q];
  for (int64_t i = 0; i < m; ++i)
    A[static_cast<size_t>(i)][static_cast<size_t>(n + i)] = d->sense[i] == 'L' ? 1.0 : (d->sense[i] == 'G' ? -1.0 : 0.0);
  // W densely, column by column.
  std::vector<std::vector<double>> W(static_cast<size_t>(nm), std::vector<double>(static_cast<size_t>(nm), 0.0));
  std::vector<double> e(static_cast<size_t>(nm)), col(static_cast<size_t>(nm));
  for (int64_t j = 0; j < nm; ++j) {
    std::fill(e.begin(), e.end(), 0.0);
    e[static_cast<size_t>(j)] = 1.0;
    qc_apply_scaling(ws, e.data(), col.data());
    for (int64_t i = 0; i < nm; ++i) W[static_cast<size_t>(i)][static_cast<size_t>(j)] = col[static_cast<size_t>(i)];
  }
  std::mt19937 g(static_cast<unsigned>(nc->calls));
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> z(static_cast<size_t>(nm)), p(static_cast<size_t>(m)), dx(static_cast<size_t>(nm)),
      dy(static_cast<size_t>(m));
  for (int64_t i = 0; i < nm; ++i) z[static_cast<size_t>(i)] = i >= n && d->sense[i - n] == 'E' ? 0.0 : u(g);
  for (double &v : p) v = u(g);
  if (qc_solve_newton(env, ws, dx.data(), dy.data(), z.data(), p.data())) return 1;
  // dx̄ = W Āᵀ dy − z, away from equality slacks.
  std::vector<double> aty(static_cast<size_t>(nm), 0.0);
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < nm; ++j) aty[static_cast<size_t>(j)] += A[static_cast<size_t>(i)][static_cast<size_t>(j)] * dy[static_cast<size_t>(i)];
  double scale = 1.0;
  for (int64_t i = 0; i < nm; ++i) {
    if (i >= n && d->sense[i - n] == 'E') continue;
    double w = 0.0;
    for (int64_t j = 0; j < nm; ++j) w += W[static_cast<size_t>(i)][static_cast<size_t>(j)] * aty[static_cast<size_t>(j)];
    scale = std::fmax(scale, std::fabs(w));
    nc->worst_x = std::fmax(nc->worst_x, std::fabs(dx[static_cast<size_t>(i)] - (w - z[static_cast<size_t>(i)])) / scale);
  }
  // Ā W dx̄ = p.
  std::vector<double> wdx(static_cast<size_t>(nm), 0.0);
  for (int64_t i = 0; i < nm; ++i)
    for (int64_t j = 0; j < nm; ++j) wdx[static_cast<size_t>(i)] += W[static_cast<size_t>(i)][static_cast<size_t>(j)] * dx[static_cast<size_t>(j)];
  for (int64_t i = 0; i < m; ++i) {
    double r = 0.0, size = 1.0;
    for (int64_t j = 0; j < nm; ++j) {
      const double term = A[static_cast<size_t>(i)][static_cast<size_t>(j)] * wdx[static_cast<size_t>(j)];
      r += term;
      size = std::fmax(size, std::fabs(term));
    }
    nc->worst_p = std::fmax(nc->worst_p, std::fabs(r - p[static_cast<size_t>(i)]) / size);
  }
  return 0;
}

TEST(ConeBarrierConvergence, NewtonSolveMatchesTheDenseScaledSystem) {
  for (const Socp &t : cases()) {
    vtest::DenseModel dm(t.objsen, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {}, {{VRN_PARAM_BARDISPLAY, 0}});
    add_cones(dm, t);
    NewtonCheck nc;
    nc.lp = reinterpret_cast<vrnlp *>(dm.lp);
    ASSERT_EQ(VRNsetlpcallbackfunc(dm.env, newton_check, &nc), 0);
    ASSERT_EQ(qc_optimize_barrier(reinterpret_cast<Environment *>(dm.env), nc.lp), 0) << t.name;
    EXPECT_EQ(nc.lp->solnstat, 1) << t.name;
    EXPECT_GE(nc.calls, 4) << t.name;
    EXPECT_LE(nc.worst_x, 1e-7) << t.name;
    EXPECT_LE(nc.worst_p, 1e-7) << t.name;
  }
}

// A column with a finite upper bound cannot be held by the cone barrier,
// which runs every column as nonnegative or free: handed one directly, the
// problem is refused instead of answered without the bound.  (Through the
// barrier's entry presolve turns bounds and ranged rows into rows; the
// fixture with a ranged row is among those below.)
TEST(ConeBarrierConvergence, FiniteUpperBoundsAreRefused) {
  // min −x − y, x² + y² <= t², t <= 2 as a row, x <= 1: without the bound
  // the answer would be (√2, √2).
  Socp bounded = {"bounded", 1, {-1, -1, 0}, {0, 0, 0}, {1, kInf, kInf}, {{0, 0, 1}}, "L", {2}, {{2, 0, 1}}, {}};
  const ConeRun r = solve(bounded, 0);
  EXPECT_EQ(r.rc, VRNERR_NOT_FOR_QCP);
}

// The shared fixtures through the barrier's entry (presolve brings them into
// the cone barrier's form; one has nothing to reduce): each ends optimal at
// its hand optimum, inside its cones, within 40 iterations.  Only the primal
// answer is judged (no dual vectors asked for).
TEST(ConeBarrierConvergence, FixturesReachTheirOptimumThroughTheBarrierEntry) {
  for (const qcfix::QcpModel &m : qcfix::optimal_models()) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    // The primal answer is judged here; the duals' postsolve is not.
    VRNsetintparam(env, VRN_PARAM_CALCQCPDUALS, 0);
    VRNLPptr lp = VRNcreateprob(env, &st, "fixture");
    ASSERT_EQ(qcfix::load(env, lp, m), 0) << m.name;
    ASSERT_EQ(VRNbaropt(env, lp), 0) << m.name;
    EXPECT_EQ(VRNgetstat(env, lp), m.expected_status) << m.name;
    EXPECT_LE(VRNgetbaritcnt(env, lp), 40) << m.name;
    double z = 0.0;
    ASSERT_EQ(VRNgetobjval(env, lp, &z), 0) << m.name;
    EXPECT_NEAR(z, m.zstar, 1e-6 * (1.0 + std::fabs(m.zstar))) << m.name;
    qcfix::QcpData d;
    qcfix::QcpSolution sol;
    ASSERT_EQ(qcfix::read_model(env, lp, &d), 0) << m.name;
    ASSERT_EQ(qcfix::read_solution(env, lp, &sol), 0) << m.name;
    qcfix::CheckOptions o;
    o.xtol = 1e-4;
    o.duals = false;
    const qcfix::QcpReport rep = qcfix::judge(m, d, sol, o);
    EXPECT_LE(rep.primal, o.feas) << m.name;
    EXPECT_LE(rep.cone, o.feas) << m.name;
    EXPECT_LE(rep.distance, o.xtol) << m.name;
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

}  // namespace
