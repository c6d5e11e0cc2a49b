// The augmented-system barrier end to end below presolve: small members of
// the Maros–Meszaros set written from their textbook definitions, the
// generated QPs of the QP tests and the shared sample QP solved to status 1
// and judged by the test's own KKT residuals; the optimum of a problem whose
// rows are all equalities derived by the test's own KKT solve; the outcome and
// flags of limit stops; a non-convex Q under the non-convex target; the log;
// and runs that repeat their iterations and ticks at 1, 2 and 4 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "barrier/barrier.h"
#include "qpbarrier_cases.h"
#include "qpbarrier_fixture.h"
#include "text_pattern.h"

namespace {

using qpbar::Loaded;
using qpfix::QpCase;
using qpbarcases::equality_optimum;
using qpbarcases::genhs28;
using qpbarcases::hs118;
using qpbarcases::hs35;
using qpbarcases::make_case;
using qpbarcases::textbook_cases;

// One run of the augmented barrier straight on the loaded problem.
struct Outcome {
  int outcome = -1;
  int primal_feasible = -1, dual_feasible = -1, near_feasible = -1;
  int64_t iterations = 0;
  uint64_t ticks = 0;
  qpfix::Solution s;
};

Outcome run_barrier(Loaded &p, const QpCase &c, int use_indef, int threads = 1) {
  Environment *env = p.engine();
  EXPECT_EQ(prm_set_int(env, PRM_INDEFINITE_FACTOR, use_indef), 0);
  VRNsetintparam(p.env, VRN_PARAM_THREADS, threads);
  EXPECT_EQ(lp_prepare_query(env, p.lp), 0);
  const ProblemData *d = p.lp->data;
  const int n = d->ncols_ext > d->ncols ? d->ncols_ext : d->ncols, m = d->nrows;
  std::vector<double> x(n + 1), slack(m + 1), dj(n + 1), pi(m + 1);
  Outcome o;
  double obj = 0;
  const uint64_t before = env_counter(env)->count;
  o.outcome = bar_run_augmented_barrier(env, p.lp, x.data(), slack.data(), dj.data(), pi.data(), &obj,
                                        &o.primal_feasible, &o.dual_feasible, &o.iterations, &o.near_feasible);
  o.ticks = env_counter(env)->count - before;
  // Into the API's conventions: multipliers of the problem's sense, slack b − a x.
  const double s = c.objsen;
  o.s.status = o.outcome;
  o.s.objval = obj;
  o.s.x.assign(x.begin(), x.begin() + c.n);
  o.s.dj.resize(c.n);
  for (int j = 0; j < c.n; ++j) o.s.dj[j] = s * dj[j];
  o.s.pi.assign(std::max(c.m, 1), 0);
  o.s.slack.assign(std::max(c.m, 1), 0);
  for (int i = 0; i < c.m; ++i) {
    o.s.pi[i] = s * pi[i];
    o.s.slack[i] = c.sense[i] == 'G' ? -slack[i] : slack[i];
  }
  return o;
}

void expect_kkt(const QpCase &c, const Outcome &o) {
  EXPECT_EQ(o.outcome, 1) << c.name;
  const qpbar::InteriorReport k = qpbar::check_interior(c, o.s);
  EXPECT_TRUE(k.ok) << k.first;
  EXPECT_NEAR(o.s.objval, c.objective(o.s.x), 1e-9 * (1 + std::fabs(o.s.objval))) << c.name;
  if (c.has_optimum) {
    EXPECT_NEAR(o.s.objval, c.zstar, 1e-6 * (1 + std::fabs(c.zstar))) << c.name;
  }
}


// The two numeric engines behind the augmented factor: the IndefFactor (1)
// and the factor's own L·D·Lᵀ (0).
constexpr int kEngines[] = {1, 0};

TEST(QpBarrier, TextbookProblemsReachTheirOptima) {
  for (const QpCase &c : textbook_cases())
    for (int engine : kEngines) {
      SCOPED_TRACE(c.name + (engine ? " IndefFactor" : " own factor"));
      // The known optima hold the KKT conditions the checker tests.
      Loaded p(c);
      const Outcome o = run_barrier(p, c, engine);
      expect_kkt(c, o);
      if (c.has_optimum) {
        EXPECT_NEAR(c.objective(c.xstar), c.zstar, 1e-9 * (1 + std::fabs(c.zstar)));
        EXPECT_NEAR(o.s.objval, c.zstar, 1e-6 * (1 + std::fabs(c.zstar)));
      }
      if (c.name == "genhs28") {
        std::vector<double> xs;
        const double z = equality_optimum(c, &xs);
        EXPECT_NEAR(o.s.objval, z, 1e-6 * (1 + std::fabs(z)));
        for (int j = 0; j < c.n; ++j) EXPECT_NEAR(o.s.x[j], xs[j], 1e-5 * (1 + std::fabs(xs[j])));
      }
    }
}

TEST(QpBarrier, GeneratedQpsSatisfyTheirKktConditions) {
  for (const QpCase &c : qpfix::case_table())
    for (int engine : kEngines) {
      SCOPED_TRACE(c.name + (engine ? " IndefFactor" : " own factor"));
      Loaded p(c);
      const Outcome o = run_barrier(p, c, engine);
      expect_kkt(c, o);
      EXPECT_EQ(o.primal_feasible, 1);
      EXPECT_EQ(o.dual_feasible, 1);
    }
}

TEST(QpBarrier, SampleModel) {
  const std::string text = vtest::slurp(vtest::shared_model("sample/share2qp.mps"));
  ASSERT_FALSE(text.empty());
  const std::string fixed = vtest::TextPattern("\nQUADOBJ").replace(text, "\nQMATRIX");
  vtest::TempDir dir;
  const std::string path = dir.path + "/share2qp-qmatrix.mps";
  vtest::spill(path, fixed);
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "share2qp");
  ASSERT_EQ(VRNreadcopyprob(api.env, lp, path.c_str(), nullptr), 0);
  QpCase c;
  c.name = "share2qp";
  ASSERT_EQ(qpfix::from_problem(api.env, lp, &c), 0);
  VRNfreeprob(api.env, &lp);
  for (int engine : kEngines) {
    SCOPED_TRACE(engine);
    Loaded p(c);
    const Outcome o = run_barrier(p, c, engine);
    expect_kkt(c, o);
  }
}

// A value that is not a number ends the run at once with outcome 0, whatever
// the display; the message appears only with the display on.
TEST(QpBarrier, NotANumberEndsTheRunWhateverTheDisplay) {
  const QpCase c = hs35();
  int64_t iterations[2] = {-1, -1};
  int outcome[2] = {-1, -1};
  for (int display : {0, 1}) {
    SCOPED_TRACE(display);
    Loaded p(c);
    p.capture();
    VRNsetintparam(p.env, VRN_PARAM_BARDISPLAY, display);
    VRNsetlongparam(p.env, VRN_PARAM_BARITLIM, 30);
    p.lp->data->obj[0] = std::nan("");
    const Outcome o = run_barrier(p, c, 1);
    outcome[display] = o.outcome;
    iterations[display] = o.iterations;
    const bool printed = p.results.text.find("Numerical difficulties encountered.\n") != std::string::npos;
    EXPECT_EQ(printed, display == 1);
  }
  EXPECT_EQ(outcome[0], 0);
  EXPECT_EQ(outcome[1], 0);
  EXPECT_EQ(iterations[0], 0);
  EXPECT_EQ(iterations[1], 0);
}

// The feasibility flags tell whether the iterate that stopped is feasible:
// a stop at the iteration limit from the start reports what the start is,
// a converged run reports both.
TEST(QpBarrier, FeasibilityFlagsFollowTheStoppingIterate) {
  for (const QpCase &c : {hs35(), hs118(), qpfix::case_table()[1]}) {
    SCOPED_TRACE(c.name);
    {
      Loaded p(c);
      VRNsetlongparam(p.env, VRN_PARAM_BARITLIM, 0);
      const Outcome o = run_barrier(p, c, 1);
      EXPECT_EQ(o.outcome, 10);
      EXPECT_EQ(o.iterations, 0);
      // The start pushed into the bounds leaves the rows: the test's own
      // residual of the returned point against the flag.
      const std::vector<double> act = c.activity(o.s.x);
      double viol = 0;
      for (int i = 0; i < c.m; ++i) {
        const double b = c.rhs[i], v = act[i];
        if (c.sense[i] == 'E') viol = std::max(viol, std::fabs(v - b));
        if (c.sense[i] == 'L') viol = std::max(viol, v - b);
        if (c.sense[i] == 'G') viol = std::max(viol, b - v);
        if (c.sense[i] == 'R') viol = std::max(viol, std::max(b - v, v - b - c.rng[i]));
      }
      ASSERT_GT(viol, 1e-3);
      EXPECT_EQ(o.primal_feasible, 0);
      EXPECT_EQ(o.near_feasible, 0);
    }
    Loaded p(c);
    const Outcome o = run_barrier(p, c, 1);
    EXPECT_EQ(o.outcome, 1);
    EXPECT_EQ(o.primal_feasible, 1);
    EXPECT_EQ(o.dual_feasible, 1);
    EXPECT_EQ(o.near_feasible, 1);
  }
}

// The log: the header with "Comple", one line per iteration, the statistics
// of the factor with Q printed once (not for the start's factor without Q).
TEST(QpBarrier, LogLines) {
  const QpCase c = hs118();
  Loaded p(c);
  p.capture();
  VRNsetintparam(p.env, VRN_PARAM_BARDISPLAY, 1);
  const Outcome o = run_barrier(p, c, 1);
  EXPECT_EQ(o.outcome, 1);
  const std::string &t = p.results.text;
  EXPECT_NE(t.find("\n Itn      Primal Obj        Dual Obj  Prim Inf  Dual Inf    Comple          \n"),
            std::string::npos)
      << t;
  size_t count = 0;
  for (size_t at = t.find("Summary statistics for factor of Augmented system:\n"); at != std::string::npos;
       at = t.find("Summary statistics for factor of Augmented system:\n", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
  // n + m with a range column per ranged row.
  const int ranged = static_cast<int>(std::count(c.sense.begin(), c.sense.end(), 'R'));
  EXPECT_NE(t.find("  Rows in Factor            = " + std::to_string(c.n + ranged + c.m) + "\n"), std::string::npos)
      << t;
  // Lines "  k ..." for k = 0 .. iterations.
  for (int64_t k = 0; k <= o.iterations; ++k) {
    char head[40];
    std::snprintf(head, sizeof head, "\n %3lld ", static_cast<long long>(k));
    EXPECT_NE(t.find(head), std::string::npos) << k;
  }
  EXPECT_EQ(t.find("Max number of central corrections"), std::string::npos);
}

// An LP on the augmented system with BARMAXCOR 3 takes central corrections
// and says so at display 2; with BARMAXCOR 0 (L = 1) neither the limit line
// nor the per-iteration line appears.
TEST(QpBarrier, CorrectionLimitLines) {
  qpfix::GenOptions g;
  g.q = qpfix::QKind::Zero;
  g.n = 30;
  g.m = 20;
  g.seed = 41;
  const QpCase c = qpfix::generate(g).without_q();
  for (int64_t maxcor : {int64_t{0}, int64_t{3}}) {
    SCOPED_TRACE(maxcor);
    Loaded p(c);
    p.capture();
    VRNsetintparam(p.env, VRN_PARAM_BARDISPLAY, 2);
    VRNsetlongparam(p.env, VRN_PARAM_BARMAXCOR, maxcor);
    const Outcome o = run_barrier(p, c, 1);
    EXPECT_EQ(o.outcome, 1);
    const qpbar::InteriorReport k = qpbar::check_interior(c, o.s);
    EXPECT_TRUE(k.ok) << k.first;
    const std::string &t = p.results.text;
    EXPECT_EQ(t.find("Max number of central corrections is " + std::to_string(maxcor) + "\n") != std::string::npos,
              maxcor > 0)
        << t;
    EXPECT_EQ(t.find("Iteration 0 did ") != std::string::npos, maxcor > 0);
  }
}

// Under the non-convex target an indefinite Q converges to a first-order
// point (24): feasible, stationary, complementary.
TEST(QpBarrier, IndefiniteQUnderTheNonConvexTarget) {
  // min −x1² − x2² + x1·x2 + 0.3 x1 + 0.2 x2 − x3²  s.t. x1 + x2 + x3 ≤ 1.5,
  // x1 − x2 ≥ −0.8, 0 ≤ x ≤ 1.
  const QpCase c = make_case("concave", 1, {0.3, 0.2, 0}, {{1, 1, 1}, {1, -1, 0}}, "LG", {1.5, -0.8}, {},
                             {0, 0, 0}, {1, 1, 1}, {{-2, 1, 0}, {1, -2, 0}, {0, 0, -2}});
  Loaded p(c);
  VRNsetintparam(p.env, VRN_PARAM_OPTIMALITYTARGET, 2);
  const Outcome o = run_barrier(p, c, 1);
  EXPECT_EQ(o.outcome, 24);  // a first-order point
  const qpbar::InteriorReport k = qpbar::check_interior(c, o.s);
  EXPECT_TRUE(k.ok) << k.first;
}

// At 1, 2 and 4 threads a run of c repeats its iterations, ticks and
// solution, with the same solution at every thread count.
void expect_repeats_at_each_thread_count(const QpCase &c) {
  std::vector<double> first;
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    Outcome runs[2];
    for (Outcome &o : runs) {
      Loaded p(c);
      o = run_barrier(p, c, 1, threads);
      EXPECT_EQ(o.outcome, 1);
    }
    EXPECT_EQ(runs[0].iterations, runs[1].iterations);
    EXPECT_EQ(runs[0].ticks, runs[1].ticks);
    EXPECT_EQ(runs[0].s.x, runs[1].s.x);
    if (first.empty()) first = runs[0].s.x;
    EXPECT_EQ(runs[0].s.x, first);
  }
}

TEST(QpBarrier, RepeatsAtEachThreadCount) {
  expect_repeats_at_each_thread_count(qpfix::case_table()[9]);  // "medium"
}

// The quasi-definite road (the choice forced, whatever the operations of the
// columns-first order): the textbook problems and the generated QPs reach
// status 1 and their KKT conditions, and at 1, 2 and 4 threads a run repeats
// its iterations and ticks, with the same solution at every thread count.
TEST(QpBarrier, QuasiDefiniteRoadSatisfiesTheKktConditions) {
  struct ByWork {
    ~ByWork() { chol_set_quasi_definite_choice(0); }
  } by_work;
  chol_set_quasi_definite_choice(1);
  std::vector<QpCase> cases = textbook_cases();
  for (const QpCase &c : qpfix::case_table()) cases.push_back(c);
  for (const QpCase &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded p(c);
    expect_kkt(c, run_barrier(p, c, 1));
  }
  expect_repeats_at_each_thread_count(qpfix::case_table()[9]);  // "medium"
}

// The optimizer entries run the barrier on a QP: VRNqpopt with QP method 0
// (the default) and 4, VRNbaropt and VRNlpopt with the barrier method, through
// the QP presolve; the interior solution (no crossover for a QP by default)
// meets the test's KKT residuals on the original problem.
TEST(QpBarrier, OptimizerEntriesRunTheBarrierOnAQp) {
  struct Entry {
    const char *name;
    int (*call)(VRNCENVptr, VRNLPptr);
    int qpmethod, lpmethod;
  };
  const std::vector<Entry> entries = {{"qpopt-auto", VRNqpopt, 0, 0},
                                      {"qpopt-barrier", VRNqpopt, 4, 0},
                                      {"baropt", VRNbaropt, 0, 0},
                                      {"lpopt-barrier", VRNlpopt, 0, 4}};
  for (const QpCase &c : {hs35(), hs118(), qpfix::case_table()[1], qpfix::case_table()[7]})
    for (const Entry &e : entries) {
      SCOPED_TRACE(c.name + " " + e.name);
      Loaded p(c);
      VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, e.qpmethod);
      VRNsetintparam(p.env, VRN_PARAM_LPMETHOD, e.lpmethod);
      ASSERT_EQ(e.call(p.env, p.lp), 0);
      qpfix::Solution s;
      ASSERT_EQ(qpfix::read_solution(p.env, p.lp, c, &s), 0);
      EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
      EXPECT_GT(VRNgetbaritcnt(p.env, p.lp), 0);
      const qpbar::InteriorReport k = qpbar::check_interior(c, s);
      EXPECT_TRUE(k.ok) << k.first;
      EXPECT_NEAR(s.objval, c.objective(s.x), 1e-7 * (1 + std::fabs(s.objval)));
      if (c.has_optimum) {
        EXPECT_NEAR(s.objval, c.zstar, 1e-6 * (1 + std::fabs(c.zstar)));
      }
    }
}

// A non-convex Q through VRNqpopt with the barrier: refused with the message
// and 5002 under the default target; a first-order point (24) under target 2.
TEST(QpBarrier, IndefiniteQThroughTheEntry) {
  const QpCase c = make_case("concave", 1, {0.3, 0.2, 0}, {{1, 1, 1}, {1, -1, 0}}, "LG", {1.5, -0.8}, {},
                             {0, 0, 0}, {1, 1, 1}, {{-2, 1, 0}, {1, -2, 0}, {0, 0, -2}});
  {
    Loaded p(c);
    vtest::TextCapture errors;
    VRNCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    ASSERT_EQ(VRNgetchannels(p.env, &res, &warn, &err, &log), 0);
    ASSERT_EQ(VRNaddfuncdest(p.env, err, &errors, &vtest::TextCapture::put), 0);
    VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, 4);
    EXPECT_EQ(VRNqpopt(p.env, p.lp), 5002);
    EXPECT_NE(errors.text.find("Q in 'objective' is not positive semi-definite"), std::string::npos) << errors.text;
    VRNdelfuncdest(p.env, err, &errors, &vtest::TextCapture::put);
  }
  Loaded p(c);
  VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, 4);
  VRNsetintparam(p.env, VRN_PARAM_OPTIMALITYTARGET, 2);
  ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
  qpfix::Solution s;
  ASSERT_EQ(qpfix::read_solution(p.env, p.lp, c, &s), 0);
  EXPECT_EQ(s.status, 24);  // a first-order point
  const qpbar::InteriorReport k = qpbar::check_interior(c, s);
  EXPECT_TRUE(k.ok) << k.first;
}

// A separable Q runs on the normal equations (the separable diagonal), and on
// the augmented system with hidden parameter 3027 = 0; both reach the same
// objective to 1e-6, each meeting the test's KKT residuals.
TEST(QpBarrier, SeparableQOnBothSystemsAgrees) {
  qpfix::GenOptions g;
  g.q = qpfix::QKind::Diagonal;
  g.n = 14;
  g.m = 8;
  std::vector<QpCase> cases = {qpfix::case_table()[0], qpfix::case_table()[5]};
  for (int sense : {1, -1}) {
    g.objsen = sense;
    g.seed = 50 + sense;
    g.name = sense > 0 ? "separable-min" : "separable-max";
    cases.push_back(qpfix::generate(g));
  }
  for (const QpCase &c : cases) {
    SCOPED_TRACE(c.name);
    qpfix::Solution s[2];
    for (int standard : {1, 0}) {
      Loaded p(c);
      p.capture();
      VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, 4);
      VRNsetintparam(p.env, VRN_PARAM_BARDISPLAY, 1);
      ASSERT_EQ(prm_set_int(p.engine(), PRM_STANDARD_FORM_BARRIER, standard), 0);
      ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
      // The augmented system's log has the "Comple" column; the normal equations' has not.
      EXPECT_EQ(p.results.text.find("Comple") != std::string::npos, standard == 0) << p.results.text;
      ASSERT_EQ(qpfix::read_solution(p.env, p.lp, c, &s[standard]), 0);
      EXPECT_EQ(s[standard].status, VRN_STAT_OPTIMAL);
      const qpbar::InteriorReport k = qpbar::check_interior(c, s[standard]);
      EXPECT_TRUE(k.ok) << k.first;
    }
    // The objectives agree; the points only as far as the stopping tolerance
    // lets two interior methods meet on an optimal face (Q has zero entries
    // on its diagonal).
    EXPECT_NEAR(s[0].objval, s[1].objval, 1e-6 * (1 + std::fabs(s[1].objval)));
    for (int j = 0; j < c.n; ++j) EXPECT_NEAR(s[0].x[j], s[1].x[j], 1e-4 * (1 + std::fabs(s[1].x[j]))) << j;
  }
}

// With a crossover method the barrier's point is handed to the QP simplex on
// the QP's KKT problem: a basic solution that meets the checker's KKT
// conditions (complementarity in the strict sense of a basis) and the
// barrier's objective.
TEST(QpBarrier, CrossoverEndsWithABasis) {
  for (const QpCase &c : {hs118(), qpfix::case_table()[1], qpfix::case_table()[7]})
    for (int method : {1, 2}) {
      SCOPED_TRACE(c.name + " crossover " + std::to_string(method));
      Loaded p(c);
      VRNsetintparam(p.env, VRN_PARAM_QPMETHOD, 4);
      VRNsetintparam(p.env, VRN_PARAM_BARCROSSALG, method);
      ASSERT_EQ(VRNqpopt(p.env, p.lp), 0);
      qpfix::Solution s;
      ASSERT_EQ(qpfix::read_solution(p.env, p.lp, c, &s), 0);
      EXPECT_EQ(s.status, VRN_STAT_OPTIMAL);
      const qpfix::KktReport k = qpfix::check_kkt(c, s);
      EXPECT_TRUE(k.ok) << k.first;
      std::vector<int> cstat(c.n), rstat(std::max(c.m, 1));
      EXPECT_EQ(VRNgetbase(p.env, p.lp, cstat.data(), rstat.data()), 0);
    }
}

}  // namespace
