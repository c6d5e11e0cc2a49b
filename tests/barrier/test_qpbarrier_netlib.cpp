// The augmented-system barrier on the shared Netlib LPs of at most 1,000 rows:
// routed there by hidden parameter 3027 = 0 through VRNbaropt, each reaches
// its optimum of optima.tsv to 1e-6 with either numeric engine of the factor; and with a generated positive
// semi-definite Q added (a diagonal on some columns plus a low-rank V·Vᵀ),
// each is solved to status 1 by the barrier straight on the problem, the test
// judging the point by its own KKT residuals (the models of more than
// kMaxQpNonzeros nonzeros, whose runs take most of the time, in a long case).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "barrier/barrier.h"
#include "qpbarrier_fixture.h"

namespace {

using qpfix::QpCase;

constexpr int kMaxRows = 1000;
constexpr int kMaxQpNonzeros = 12000;

// The models listed in optima.tsv whose row count is at most kMaxRows and
// whose nonzero count lies in [min_nz, max_nz].
std::vector<vtest::KnownOptimum> small_models(int min_nz = 0, int max_nz = INT32_MAX) {
  std::vector<vtest::KnownOptimum> out;
  for (const vtest::KnownOptimum &o : vtest::known_optima("netlib")) {
    vtest::ReadModel rm(o.name, {{VRN_PARAM_BARDISPLAY, 0}}, true);
    if (!rm.lp || VRNgetnumrows(rm.env, rm.lp) > kMaxRows) continue;
    const int nz = VRNgetnumnz(rm.env, rm.lp);
    if (nz >= min_nz && nz <= max_nz) out.push_back(o);
  }
  return out;
}

TEST(QpBarrierNetlib, LpsOnTheAugmentedSystemReachTheirOptima) {
  const auto models = small_models();
  ASSERT_GT(models.size(), 20u);
  for (const vtest::KnownOptimum &o : models)
    for (int engine : {1, 0}) {
      SCOPED_TRACE(o.name + (engine ? " IndefFactor" : " own factor"));
      vtest::ReadModel rm(o.name, {{VRN_PARAM_BARDISPLAY, 0}});
      ASSERT_TRUE(rm.lp);
      ASSERT_EQ(prm_set_int(env_from_handle(rm.env), PRM_STANDARD_FORM_BARRIER, 0), 0);
      ASSERT_EQ(prm_set_int(env_from_handle(rm.env), PRM_INDEFINITE_FACTOR, engine), 0);
      ASSERT_EQ(VRNbaropt(rm.env, rm.lp), 0);
      int stat = 0;
      double z = 0;
      ASSERT_EQ(VRNsolution(rm.env, rm.lp, &stat, &z, nullptr, nullptr, nullptr, nullptr), 0);
      EXPECT_EQ(stat, VRN_STAT_OPTIMAL);
      EXPECT_NEAR(z, o.value, 1e-6 * (1 + std::fabs(o.value)));
    }
}

// Adds ½x'Px to a copy of the problem: P = diag(d) over every third column
// plus V·Vᵀ of two sparse columns, scaled to the objective's size.
QpCase with_generated_q(const QpCase &lp, unsigned seed) {
  QpCase c = lp;
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  double cmax = 1;
  for (double v : c.obj) cmax = std::max(cmax, std::fabs(v));
  const double scale = 1e-2 * cmax;
  std::vector<std::map<int, double>> q(c.n);
  for (int j = 0; j < c.n; j += 3) q[j][j] += scale * u(g);
  for (int r = 0; r < 2; ++r) {
    std::vector<std::pair<int, double>> v;
    for (int j = r; j < c.n; j += 7) v.emplace_back(j, (g() & 1 ? 1 : -1) * u(g));
    for (auto [i, a] : v)
      for (auto [j, b] : v) q[j][i] += scale * (a * b);
  }
  for (int j = 0; j < c.n; ++j) {
    c.q[j].clear();
    for (auto [i, v] : q[j]) c.q[j].emplace_back(i, c.objsen * v);
  }
  c.name += "+q";
  c.has_optimum = false;
  return c;
}

// Solves each model with a generated Q by the augmented-system barrier and
// checks the point; returns how many passed.
int solve_with_generated_q(const std::vector<vtest::KnownOptimum> &models) {
  int solved = 0;
  for (const vtest::KnownOptimum &o : models) {
    SCOPED_TRACE(o.name);
    QpCase lp;
    {
      vtest::ReadModel rm(o.name, {{VRN_PARAM_BARDISPLAY, 0}});
      EXPECT_TRUE(rm.lp);
      if (!rm.lp || qpfix::from_problem(rm.env, rm.lp, &lp) != 0) {
        ADD_FAILURE() << "not read";
        continue;
      }
    }
    lp.name = o.name;
    const QpCase c = with_generated_q(lp, 7);
    qpbar::Loaded p(c);
    // The convergence test reads 1-norms over the whole problem; the row-wise
    // and column-wise tests of the checker hold at 1e-6 once it is tighter.
    VRNsetdblparam(p.env, VRN_PARAM_BAREPCOMP, 1e-10);
    Environment *env = p.engine();
    if (lp_prepare_query(env, p.lp) != 0) {
      ADD_FAILURE() << "not prepared";
      continue;
    }
    const ProblemData *d = p.lp->data;
    const int n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols, m = d->nrows;
    std::vector<double> x(n + 1), slack(m + 1), dj(n + 1), pi(m + 1);
    int pf = 0, df = 0, nf = 0;
    int64_t it = 0;
    double obj = 0;
    const int outcome =
        bar_run_augmented_barrier(env, p.lp, x.data(), slack.data(), dj.data(), pi.data(), &obj, &pf, &df, &it, &nf);
    EXPECT_EQ(outcome, 1);
    qpfix::Solution s;
    s.objval = obj;
    s.x.assign(x.begin(), x.begin() + c.n);
    s.dj.resize(c.n);
    for (int j = 0; j < c.n; ++j) s.dj[j] = c.objsen * dj[j];
    s.pi.resize(std::max(c.m, 1));
    for (int i = 0; i < c.m; ++i) s.pi[i] = c.objsen * pi[i];
    const qpbar::InteriorReport k = qpbar::check_interior(c, s);
    EXPECT_TRUE(k.ok) << k.first;
    EXPECT_NEAR(obj, c.objective(s.x), 1e-9 * (1 + std::fabs(obj)));
    if (outcome == 1 && k.ok) ++solved;
  }
  return solved;
}

TEST(QpBarrierNetlib, LpsWithAGeneratedQSatisfyTheirKktConditions) {
  const auto models = small_models(0, kMaxQpNonzeros);
  ASSERT_GT(models.size(), 20u);
  EXPECT_EQ(solve_with_generated_q(models), static_cast<int>(models.size()));
}

TEST(LongQpBarrierNetlib, LargerLpsWithAGeneratedQSatisfyTheirKktConditions) {
  const auto models = small_models(kMaxQpNonzeros + 1);
  ASSERT_FALSE(models.empty());
  EXPECT_EQ(solve_with_generated_q(models), static_cast<int>(models.size()));
}

// The convex QPs of the Maros–Meszaros set in ../shared/models/qp, solved by
// VRNbaropt with the default settings (no crossover for a QP): each ends
// optimal, its answer satisfies the KKT conditions on the model's own data
// (rows and bounds, stationarity c + Qx − Aᵀπ − d = 0, the multipliers' signs
// and the duality gap, qpfix::check_answer) and its objective is the
// published optimum of the set's optima.tsv to 1e-6.  Before, QGFRDXPN and
// STADAT1 ended with status 5, their interior point missing rows by up to
// 4e-4 once mapped back to the user's model.  (CVXQP1_L is left out: its
// columns-first ordering of the augmented system fills the rows' Schur
// complement to 15.7 million entries, some 25 s a factorization.)
double maros_meszaros_optimum(const std::string &model) {
  std::ifstream f(vtest::shared_model("qp/optima.tsv"));
  std::string line;
  std::getline(f, line);  // model rows columns q_nonzeros optimum
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string name;
    double rows = 0, cols = 0, qnz = 0, optimum = 0;
    if (is >> name >> rows >> cols >> qnz >> optimum && name == model) return optimum;
  }
  ADD_FAILURE() << model << " is not listed";
  return 0;
}

void solve_maros_meszaros(const std::string &model, int threads) {
  SCOPED_TRACE(model + " on " + std::to_string(threads) + " threads");
  const double optimum = maros_meszaros_optimum(model);
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, model.c_str());
  ASSERT_NE(lp, nullptr);
  ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("qp/" + model + ".mps.gz").c_str(), nullptr), 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
  QpCase c;
  ASSERT_EQ(qpfix::from_problem(env, lp, &c), 0);
  ASSERT_EQ(VRNbaropt(env, lp), 0);
  qpfix::Solution s;
  ASSERT_EQ(qpfix::read_solution(env, lp, c, &s), 0);
  EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
  const qpfix::KktReport k = qpfix::check_answer(c, s);
  EXPECT_TRUE(k.ok) << k.first;
  EXPECT_NEAR(s.objval, optimum, 1e-6 * (1 + std::fabs(optimum)));
  EXPECT_NEAR(s.objval, c.objective(s.x), 1e-9 * (1 + std::fabs(s.objval)));
  VRNfreeprob(env, &lp);
}

TEST(QpBarrierNetlib, MarosMeszarosQpsReachTheirOptima) {
  for (const char *model : {"QGFRDXPN", "STADAT1"})
    for (int threads : {1, 4}) solve_maros_meszaros(model, threads);
}


}  // namespace
