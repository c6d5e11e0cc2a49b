// The barrier optimizer's entry, presolve-and-solve wrapper and dispatcher:
// the refusals that leave a problem untouched, the closed forms of problems
// without rows or columns against hand optima, problems that presolve removes,
// the full-reduction route under other presolve settings, the outcome mapping
// and its messages, the timing lines, the parameters after every exit, and the
// release of a problem's cached workspace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "barrier/barrier.h"
#include "barrier/state.h"
#include "barrier_residuals.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }

// Every LP and barrier parameter value, for the comparison after a call.
struct ParamSnapshot {
  LpParamValues lp;
  BarrierParamValues bar;
  explicit ParamSnapshot(VRNENVptr env) {
    std::memcpy(&lp, static_cast<LpParamValues *>(E(env)->lp_params), sizeof lp);
    std::memcpy(&bar, static_cast<BarrierParamValues *>(E(env)->bar_params), sizeof bar);
  }
  bool same(VRNENVptr env) const {
    return std::memcmp(&lp, static_cast<LpParamValues *>(E(env)->lp_params), sizeof lp) == 0 &&
           std::memcmp(&bar, static_cast<BarrierParamValues *>(E(env)->bar_params), sizeof bar) == 0;
  }
};

// The warning and error channels' texts.
struct Channels {
  vtest::TextCapture warning, error;
  explicit Channels(VRNENVptr env) {
    VRNCHANNELptr w = nullptr, e = nullptr;
    VRNgetchannels(env, nullptr, &w, &e, nullptr);
    VRNaddfuncdest(env, w, &warning, &vtest::TextCapture::put);
    VRNaddfuncdest(env, e, &error, &vtest::TextCapture::put);
  }
};

// A small LP whose optimum needs rows: max 3x + 2y, x + y <= 4, x + 3y <= 6,
// 0 <= x <= 3, y >= 0; optimum x = 3, y = 1, objective 11.
vtest::DenseModel *small_lp(std::initializer_list<std::pair<int, int>> params = {}) {
  return new vtest::DenseModel(-1, {3, 2}, {0, 0}, {3, 1e20}, {{1, 1}, {1, 3}}, "LL", {4, 6}, {}, params);
}

// ---------------------------------------------------------------------------
// Refusals

TEST(BarrierEntry, RefusalsLeaveTheProblemUntouched) {
  struct Case {
    const char *what;
    int crossover;   // the VRNhybbaropt method
    bool mip;        // make a column integer first
    int expected;
  };
  const Case cases[] = {
      {"network method", 3, false, VRNERR_BAD_METHOD},
      {"letter x", 'x', false, VRNERR_BAD_METHOD},
      {"unknown code", 7, false, VRNERR_BAD_METHOD},
      {"mixed-integer, automatic crossover", 0, true, VRNERR_NOT_FOR_MIP},
      {"mixed-integer, no crossover", -1, true, VRNERR_NOT_FOR_MIP},
  };
  for (const Case &c : cases) {
    std::unique_ptr<vtest::DenseModel> m(small_lp({{VRN_PARAM_SIMDISPLAY, 0}}));
    if (c.mip) {
      const int idx = 0;
      const char type = 'I';
      ASSERT_EQ(VRNchgctype(m->env, m->lp, 1, &idx, &type), 0);
    }
    const ParamSnapshot before(m->env);
    EXPECT_EQ(VRNhybbaropt(m->env, m->lp, c.crossover), c.expected) << c.what;
    EXPECT_EQ(VRNgetstat(m->env, m->lp), 0) << c.what;
    EXPECT_EQ(E(m->env)->lp_params->advind, 1) << c.what;
    EXPECT_TRUE(before.same(m->env)) << c.what;
    double z = 0;
    EXPECT_NE(VRNgetobjval(m->env, m->lp, &z), 0) << c.what << ": no solution";
  }
  std::unique_ptr<vtest::DenseModel> m(small_lp());
  EXPECT_EQ(VRNbaropt(nullptr, m->lp), VRNERR_NO_ENVIRONMENT);
  EXPECT_EQ(VRNhybbaropt(nullptr, m->lp, 1), VRNERR_NO_ENVIRONMENT);
  EXPECT_EQ(bar_optimize(nullptr, reinterpret_cast<vrnlp *>(m->lp), nullptr, 1), VRNERR_NO_ENVIRONMENT);
  EXPECT_EQ(VRNgetstat(m->env, m->lp), 0);
}

// ---------------------------------------------------------------------------
// Closed forms

TEST(BarrierClosedForm, ColumnsAgainstHandOptima) {
  struct Case {
    const char *what;
    int sense;
    double c, q, l, u;
    bool quadratic;
    int outcome;
    double x, dj, obj;   // checked for outcomes 1 and 2 (x and dj of a finite bound only for 1)
  };
  const Case cases[] = {
      {"cost to the lower bound", 1, 3, 0, -1, 4, false, 1, -1, 3, -3},
      {"cost to an infinite lower bound", 1, 3, 0, -1e20, 4, false, 2, 0, 0, 0},
      {"negative cost to the upper bound", 1, -2, 0, 0, 5, false, 1, 5, -2, -10},
      {"maximising to an infinite upper bound", -1, 1, 0, 0, 1e20, false, 2, 0, 0, 0},
      {"maximising to the upper bound", -1, 1, 0, -3, 7, false, 1, 7, -1, 7},
      {"no cost, 0 inside the bounds", 1, 0, 0, -2, 2, false, 1, 0, 0, 0},
      {"no cost, positive box", 1, 0, 0, 2, 5, false, 1, 2, 0, 0},
      {"convex term inside the box", 1, -2, 2, 0, 10, true, 1, 1, 0, -1},
      {"convex term beyond the upper bound", 1, -20, 2, 0, 3, true, 1, 3, -14, -51},
      {"convex term below the lower bound", 1, 8, 2, -1, 10, true, 1, -1, 6, -7},
  };
  for (const Case &c : cases) {
    double x = NAN, dj = NAN, z = NAN;
    const double *q = c.quadratic ? &c.q : nullptr;
    WorkCounter wc{};
    const int out = bar_solve_columns_closed_form(nullptr, 1, c.sense, &c.c, q, &c.l, &c.u, nullptr, &x, &dj, &z, &wc);
    EXPECT_EQ(out, c.outcome) << c.what;
    if (c.outcome != 1) continue;
    EXPECT_DOUBLE_EQ(x, c.x) << c.what;
    EXPECT_DOUBLE_EQ(dj, c.dj) << c.what;
    EXPECT_DOUBLE_EQ(z, c.obj) << c.what;
    EXPECT_GT(wc.count, 0u) << c.what;
  }
}

TEST(BarrierClosedForm, ConcaveColumnFailsOutsideANonconvexTarget) {
  vtest::ApiEnv api;
  Environment *env = E(api.env);
  const double c = 1, q = -2, l = 0, u = 4;
  double x = 0, dj = 0, z = 0;
  // Minimising x - x² over [0, 4] has no interior stationary minimiser: the
  // closed form must not report the maximiser x = 0.5 optimal.
  EXPECT_EQ(bar_solve_columns_closed_form(env, 1, 1, &c, &q, &l, &u, nullptr, &x, &dj, &z, env_counter(env)), -5002);
  EXPECT_NE(api.take().find("Q in 'objective' is not positive semi-definite"), std::string::npos);
  // Maximising the same concave term is a convex problem.
  EXPECT_EQ(bar_solve_columns_closed_form(env, 1, -1, &c, &q, &l, &u, nullptr, &x, &dj, &z, env_counter(env)), 1);
  EXPECT_DOUBLE_EQ(x, 0.5);
  EXPECT_DOUBLE_EQ(z, 0.25);
}

TEST(BarrierClosedForm, RowsAgainstTheTolerance) {
  struct Case {
    const char *what;
    char sense;
    double rhs;
    int outcome;
    double slack;   // the stored slack ('G' negated)
  };
  const Case cases[] = {
      {"E within the tolerance", 'E', 1e-7, 1, 1e-7},
      {"E beyond it", 'E', 1e-5, 3, 1e-5},
      {"G below zero", 'G', -5, 1, 5},
      {"G above zero", 'G', 1e-5, 3, -1e-5},
      {"L above zero", 'L', 2, 1, 2},
      {"L below zero", 'L', -1e-5, 3, -1e-5},
  };
  for (const Case &c : cases) {
    double slack = NAN, pi = NAN;
    WorkCounter wc{};
    EXPECT_EQ(bar_solve_rows_closed_form(1, &c.sense, &c.rhs, 1e-6, &slack, &pi, &wc), c.outcome) << c.what;
    EXPECT_DOUBLE_EQ(slack, c.slack) << c.what;
    EXPECT_EQ(pi, 0.0) << c.what;
  }
}

TEST(BarrierClosedForm, ProblemsWithoutRowsOrColumnsThroughTheApi) {
  // No rows, presolve off: min 3x - 2y + 0z, x in [-1, 4], y in [0, 5], z in [2, 6].
  {
    vtest::DenseModel m(1, {3, -2, 0}, {-1, 0, 2}, {4, 5, 6}, {}, "", {}, {},
                        {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_SIMDISPLAY, 0}});
    ASSERT_EQ(VRNbaropt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 1);
    double z = 0, x[3], dj[3];
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_DOUBLE_EQ(z, -13);
    ASSERT_EQ(VRNgetx(m.env, m.lp, x, 0, 2), 0);
    EXPECT_DOUBLE_EQ(x[0], -1);
    EXPECT_DOUBLE_EQ(x[1], 5);
    EXPECT_DOUBLE_EQ(x[2], 2);
    ASSERT_EQ(VRNgetdj(m.env, m.lp, dj, 0, 2), 0);
    EXPECT_DOUBLE_EQ(dj[0], 3);
    EXPECT_DOUBLE_EQ(dj[1], -2);
    EXPECT_EQ(VRNgetbaritcnt(m.env, m.lp), 0);
  }
}

// The dispatcher itself on problems without rows or without columns: the
// closed forms write the SolutionInfo arrays and the outcome.
TEST(BarrierClosedForm, DispatcherOnProblemsWithoutRowsOrColumns) {
  struct Case {
    const char *what;
    int objsen;
    std::vector<double> obj, lb, ub;
    std::string sense;
    std::vector<double> rhs;
    int outcome;
    double objval;   // checked when the outcome is 1
  };
  const std::vector<Case> cases = {
      {"rows only, all feasible", 1, {}, {}, {}, "EGL", {1e-7, -5, 2}, 1, 0},
      {"rows only, an equation off zero", 1, {}, {}, {}, "EL", {1e-5, 2}, 3, 0},
      {"columns only, bounded", -1, {1, -1}, {-3, -2}, {7, 4}, "", {}, 1, 9},
      {"columns only, maximising without upper bound", -1, {1}, {0}, {1e20}, "", {}, 2, 0},
      {"columns only, minimising without lower bound", 1, {1}, {-1e20}, {4}, "", {}, 2, 0},
      {"neither rows nor columns", 1, {}, {}, {}, "", {}, 1, 0},
  };
  for (const Case &c : cases) {
    std::vector<std::vector<double>> rows(c.sense.size());
    vtest::DenseModel m(c.objsen, c.obj, c.lb, c.ub, rows, c.sense, c.rhs, {}, {{VRN_PARAM_SIMDISPLAY, 0}});
    Environment *env = E(m.env);
    vrnlp *lp = reinterpret_cast<vrnlp *>(m.lp);
    ASSERT_EQ(lp_prepare_query(env, lp), 0) << c.what;
    ASSERT_EQ(lp_init_solution_info(env, lp, 4), 0) << c.what;
    SolutionInfo *si = lp->solinfo;
    double z = NAN;
    int pf = 0, df = 0, nf = 0, rf = 0;
    int64_t it = -1;
    EXPECT_EQ(bar_dispatch(env, lp, si->x, si->slack, si->dj, si->pi, &z, &pf, &df, &it, &nf, &rf, nullptr, nullptr,
                           nullptr),
              c.outcome)
        << c.what;
    EXPECT_EQ(it, -1) << c.what << ": the closed forms leave the iteration count alone";
    if (c.outcome != 1) continue;
    EXPECT_DOUBLE_EQ(z, c.objval) << c.what;
    EXPECT_EQ(pf, 1) << c.what;
    EXPECT_EQ(df, 1) << c.what;
    for (size_t i = 0; i < c.sense.size(); ++i) {
      EXPECT_EQ(si->pi[i], 0.0) << c.what;
      EXPECT_DOUBLE_EQ(si->slack[i], c.sense[i] == 'G' ? -c.rhs[i] : c.rhs[i]) << c.what;
    }
  }
}

// ---------------------------------------------------------------------------
// Presolve that removes everything, and the full-reduction route

// min x + 2y, x >= 1 (a singleton row), x + y <= 10, 0 <= x, y <= 10: presolve
// fixes everything; the optimum is x = 1, y = 0, objective 1.
vtest::DenseModel *removable_lp(std::initializer_list<std::pair<int, int>> params) {
  return new vtest::DenseModel(1, {1, 2}, {0, 0}, {10, 10}, {{1, 0}, {1, 1}}, "GL", {1, 10}, {}, params);
}

TEST(BarrierPresolve, RemovedProblemsAreSolvedByPostsolve) {
  struct Case {
    const char *what;
    int reduce, prelinear;
    int entry;   // -2 VRNbaropt, -3 VRNlpopt with the barrier method, else VRNhybbaropt's method
  };
  const Case cases[] = {
      {"no crossover", 3, 1, -2},
      {"automatic crossover", 3, 1, 0},
      {"primal crossover", 3, 1, 1},
      {"dual crossover", 3, 1, 'd'},
      {"barrier method of the LP optimizer", 3, 1, -3},
      {"primal reductions only, no crossover", 1, 1, -2},
      {"primal reductions only, crossover", 1, 1, 2},
      {"nonlinear-safe presolve, no crossover", 3, 0, -2},
  };
  for (const Case &c : cases) {
    std::unique_ptr<vtest::DenseModel> m(removable_lp(
        {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_REDUCE, c.reduce}, {VRN_PARAM_PRELINEAR, c.prelinear},
         {VRN_PARAM_LPMETHOD, 4}}));
    const ParamSnapshot before(m->env);
    int st;
    if (c.entry == -2) st = VRNbaropt(m->env, m->lp);
    else if (c.entry == -3) st = VRNlpopt(m->env, m->lp);
    else st = VRNhybbaropt(m->env, m->lp, c.entry);
    ASSERT_EQ(st, 0) << c.what;
    EXPECT_EQ(VRNgetstat(m->env, m->lp), 1) << c.what;
    double z = 0, x[2] = {0, 0};
    ASSERT_EQ(VRNgetobjval(m->env, m->lp, &z), 0) << c.what;
    EXPECT_NEAR(z, 1.0, 1e-9) << c.what;
    ASSERT_EQ(VRNgetx(m->env, m->lp, x, 0, 1), 0) << c.what;
    EXPECT_NEAR(x[0], 1.0, 1e-9) << c.what;
    EXPECT_NEAR(x[1], 0.0, 1e-9) << c.what;
    EXPECT_EQ(VRNgetbaritcnt(m->env, m->lp), 0) << c.what;
    EXPECT_TRUE(before.same(m->env)) << c.what << ": every parameter back";
    EXPECT_EQ(E(m->env)->lp_params->reduce, c.reduce) << c.what;
    int method = -1, type = -1;
    ASSERT_EQ(VRNsolninfo(m->env, m->lp, &method, &type, nullptr, nullptr), 0) << c.what;
    if (c.entry == -2) {
      EXPECT_EQ(method, VRN_ALG_BARRIER) << c.what;
    } else {
      // Crossover leaves a basis.
      EXPECT_EQ(type, 1) << c.what;
    }
  }
}

// ---------------------------------------------------------------------------
// Parameters after every exit

TEST(BarrierEntry, ParametersUnchangedAfterEveryExit) {
  struct Case {
    const char *what;
    std::vector<std::pair<int, int>> params;
    int crossover;
  };
  const std::vector<Case> cases = {
      {"optimal, display off", {{VRN_PARAM_BARDISPLAY, 0}}, 1},
      {"nonbasic solution type asked", {{VRN_PARAM_SOLUTIONTYPE, 2}}, 0},
      {"advanced start off", {{VRN_PARAM_ADVIND, 0}}, 2},
      {"invalid method", {}, 3},
  };
  for (const Case &c : cases) {
    std::unique_ptr<vtest::DenseModel> m(removable_lp({{VRN_PARAM_SIMDISPLAY, 1}}));
    for (const auto &p : c.params) ASSERT_EQ(VRNsetintparam(m->env, p.first, p.second), 0);
    const ParamSnapshot before(m->env);
    VRNhybbaropt(m->env, m->lp, c.crossover);
    EXPECT_TRUE(before.same(m->env)) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Outcomes and messages

TEST(BarrierOutcome, MappingAndMessages) {
  struct Case {
    int outcome, near, display;
    int expected;
    const char *results, *warning, *error;   // texts expected on the channels ("" none)
  };
  const Case cases[] = {
      {1, 0, 1, 1, "", "", ""},
      {3, 0, 1, 3, "", "", ""},
      {3, 1, 1, 6, "", "", ""},
      {2, 1, 1, 6, "", "", ""},
      {20, 0, 1, 20, " Barrier detects unbounded optimal face.\n", "", ""},
      {20, 0, 0, 20, "", "", ""},
      {20, 1, 1, 6, "", "", ""},
      {21, 0, 1, 21,
       " Barrier limit on primal objective exceeded.\n Unbounded barrier solution (dependent on objective limit).\n",
       "", ""},
      {22, 0, 1, 22,
       " Barrier limit on dual objective exceeded.\n Infeasible barrier solution (dependent on objective limit).\n",
       "", ""},
      {22, 1, 1, 6, "", "", ""},
      {10, 1, 1, 10, "", "", ""},
      {42, 0, 0, -42, "", "Numerical difficulties in barrier algorithm.\n", ""},
      {42, 0, 1, -42, "", "Numerical difficulties in barrier algorithm.\n", ""},
      {1001, 0, 1, -1001, "", "", "VIRNO Error  1001: Out of memory.\n"},
      {1803, 0, 1, -1803, "", "", "VIRNO Error  1803: Failure on temporary file write.\n"},
      {-1422, 0, 1, -1422, "", "", ""},
      {9034, 0, 1, -9034, "", "", ""},
      {-7, 0, 1, -7, "", "", ""},
  };
  for (const Case &c : cases) {
    vtest::ApiEnv api;
    Channels ch(api.env);
    vtest::TextCapture res;
    VRNCHANNELptr r = nullptr;
    VRNgetchannels(api.env, &r, nullptr, nullptr, nullptr);
    VRNaddfuncdest(api.env, r, &res, &vtest::TextCapture::put);
    ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_BARDISPLAY, c.display), 0);
    EXPECT_EQ(bar_map_outcome(E(api.env), c.outcome, c.near), c.expected) << c.outcome;
    EXPECT_EQ(res.text, c.results) << c.outcome;
    EXPECT_EQ(ch.warning.text, c.warning) << c.outcome;
    EXPECT_EQ(api.take(), c.error) << c.outcome;
  }
}

TEST(BarrierOutcome, TimingLinesFollowTheSimplexDisplay) {
  for (int display : {0, 1}) {
    std::unique_ptr<vtest::DenseModel> m(removable_lp({{VRN_PARAM_SIMDISPLAY, display}}));
    ASSERT_EQ(VRNhybbaropt(m->env, m->lp, 1), 0);
    const std::string &t = m->out.text;
    const std::string total = "\nTotal time on " + std::to_string(thr_get_barrier_thread_count(E(m->env))) +
                              " threads = ";
    EXPECT_EQ(t.find(total) != std::string::npos, display != 0) << t;
    m->out.text.clear();
    ASSERT_EQ(VRNbaropt(m->env, m->lp), 0);
    EXPECT_EQ(m->out.text.find("Barrier time = ") != std::string::npos, display != 0) << m->out.text;
  }
}

// ---------------------------------------------------------------------------
// The cached workspace

TEST(BarrierWorkspaceLink, ReleasedByModelChangesAndDestruction) {
  std::unique_ptr<vtest::DenseModel> m(small_lp());
  Environment *env = E(m->env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(m->lp);
  EXPECT_EQ(bar_release_problem_workspace(env, lp), 0) << "nothing to release";
  EXPECT_EQ(bar_release_problem_workspace(env, nullptr), 0);
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  int st = 0;
  ASSERT_NE(bar_create_workspace(env, lp, &st), nullptr);
  ASSERT_EQ(st, 0);
  ASSERT_NE(lp->barrier_ws, nullptr);
  // A bound change makes the workspace stale.
  const int j = 0;
  const char lu = 'U';
  const double b = 2.5;
  ASSERT_EQ(VRNchgbds(m->env, m->lp, 1, &j, &lu, &b), 0);
  EXPECT_EQ(lp->barrier_ws, nullptr);
  // One more, freed with the problem (the leak check of the sanitizer build).
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  ASSERT_NE(bar_create_workspace(env, lp, &st), nullptr);
  EXPECT_EQ(bar_release_problem_workspace(env, lp), 0);
  EXPECT_EQ(lp->barrier_ws, nullptr);
  ASSERT_NE(bar_create_workspace(env, lp, &st), nullptr);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Symmetry: an assignment LP whose costs are all equal is one orbit of
// columns and two of rows; the barrier installs the aggregated solution, the
// point with every x = 1/k, as its own.
TEST(BarrierSymmetry, AggregatedSolutionInstalledForTheBarrier) {
  const int k = 6;
  std::vector<double> obj(k * k, 2.0), lb(k * k, 0.0), ub(k * k, 1e20), rhs(2 * k, 1.0);
  std::vector<std::vector<double>> rows(2 * k, std::vector<double>(k * k, 0.0));
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      rows[i][i * k + j] = 1;
      rows[k + j][i * k + j] = 1;
    }
  vtest::DenseModel m(1, obj, lb, ub, rows, std::string(2 * k, 'E'), rhs, {}, {{VRN_PARAM_SIMDISPLAY, 0}});
  const ParamSnapshot before(m.env);
  ASSERT_EQ(VRNbaropt(m.env, m.lp), 0);
  EXPECT_TRUE(before.same(m.env));
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 1);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, 2.0 * k, 1e-9);
  std::vector<double> x(k * k);
  ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, k * k - 1), 0);
  for (double v : x) EXPECT_NEAR(v, 1.0 / k, 1e-9);
  EXPECT_NE(m.out.text.find("Symmetry aggregator did"), std::string::npos) << m.out.text;
  // The aggregated LP (one column, two rows) is solved by its presolve: no
  // barrier iteration on the problem itself.
  EXPECT_EQ(VRNgetbaritcnt(m.env, m.lp), 0);
}


// The last iteration number of the barrier log lines in a captured output
// ("  NN  primal dual ..." lines), or -1 when there is none.
int last_logged_iteration(const std::string &text) {
  int last = -1;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    int itn = 0;
    double p = 0, d = 0;
    char rest = 0;
    if (std::sscanf(line.c_str(), " %d %lf %lf%c", &itn, &p, &d, &rest) == 4 && line.find("Itn") == std::string::npos)
      last = itn;
    at = end + 1;
  }
  return last;
}

// When the symmetry aggregator solves the problem, its barrier runs on the
// aggregated LP and its iterations are the call's: the iteration count the
// problem reports is the last one of that run's log.  Two blocks of columns
// with different costs keep the aggregated LP from being solved by its own
// presolve.
TEST(BarrierSymmetry, AggregatedRunReportsItsBarrierIterations) {
  const int k = 6, n = 2 * k * k;
  // Column (b, i, j) costs 1 + b and enters the shared 'E' row i (sum 1) and
  // the 'L' row j of its block b (sum at most 0.7).
  std::vector<double> obj(n), lb(n, 0.0), ub(n, 1e20), rhs(3 * k, 0.7);
  std::vector<std::vector<double>> rows(3 * k, std::vector<double>(n, 0.0));
  for (int b = 0; b < 2; ++b)
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) {
        const int c = (b * k + i) * k + j;
        obj[c] = 1.0 + b;
        rows[i][c] = 1;
        rows[(1 + b) * k + j][c] = 1;
      }
  for (int i = 0; i < k; ++i) rhs[i] = 1.0;
  vtest::DenseModel m(1, obj, lb, ub, rows, std::string(k, 'E') + std::string(2 * k, 'L'), rhs, {},
                      {{VRN_PARAM_SIMDISPLAY, 1}});
  ASSERT_EQ(VRNbaropt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 1);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, k * (0.7 * 1.0 + 0.3 * 2.0), 1e-7) << "0.7 of each row on the cheaper block";
  ASSERT_NE(m.out.text.find("Symmetry aggregator did"), std::string::npos) << m.out.text;
  const int logged = last_logged_iteration(m.out.text);
  ASSERT_GT(logged, 0) << "the aggregated LP is solved by the barrier\n" << m.out.text;
  EXPECT_EQ(VRNgetbaritcnt(m.env, m.lp), logged) << m.out.text;
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Stops of the whole optimizer: the iteration limit, the LP callback, the
// warm restart after a limit, and the parameters after each.

int g_callback_calls = 0;
int stop_at_third(VRNCENVptr, void *, int wherefrom, void *) {
  if (wherefrom != VRN_CALLBACK_BARRIER) return 0;
  return ++g_callback_calls >= 3 ? 1 : 0;
}

TEST(BarrierStops, LimitAndCallbackStopsKeepTheParametersAndTheStatus) {
  struct Case {
    const char *what;
    int crossover;     // -1 VRNbaropt, else the VRNhybbaropt method
    bool callback;     // stop by the LP callback, else BARITLIM 3
    int status;
  };
  const Case cases[] = {
      {"iteration limit, no crossover", -1, false, VRN_STAT_ABORT_IT_LIM},
      {"iteration limit, primal crossover asked", 1, false, VRN_STAT_ABORT_IT_LIM},
      {"callback, no crossover", -1, true, VRN_STAT_ABORT_USER},
      {"callback, dual crossover asked", 2, true, VRN_STAT_ABORT_USER},
  };
  for (const Case &c : cases) {
    vtest::ReadModel rm("sc50a", {{VRN_PARAM_SIMDISPLAY, 1}, {VRN_PARAM_THREADS, 1}});
    rm.capture_results();
    g_callback_calls = 0;
    if (c.callback) ASSERT_EQ(VRNsetlpcallbackfunc(rm.env, stop_at_third, nullptr), 0);
    else ASSERT_EQ(VRNsetlongparam(rm.env, VRN_PARAM_BARITLIM, 3), 0);
    const ParamSnapshot before(rm.env);
    const int st = c.crossover < 0 ? VRNbaropt(rm.env, rm.lp) : VRNhybbaropt(rm.env, rm.lp, c.crossover);
    EXPECT_EQ(st, 0) << c.what;
    EXPECT_EQ(VRNgetstat(rm.env, rm.lp), c.status) << c.what;
    EXPECT_TRUE(before.same(rm.env)) << c.what;
    EXPECT_GT(VRNgetbaritcnt(rm.env, rm.lp), 0) << c.what;
    if (!c.callback) {
      EXPECT_NE(rm.out.text.find(" Barrier iteration limit exceeded.\n"), std::string::npos) << c.what;
      EXPECT_LE(VRNgetbaritcnt(rm.env, rm.lp), 3) << c.what;
    }
    EXPECT_EQ(rm.out.text.find("Total crossover time = "), std::string::npos) << c.what << ": no crossover";
  }
}

TEST(BarrierStops, TheNextCallContinuesAfterTheIterationLimit) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "sc50a", &optimum));
  // The whole solve in one call, and its deterministic work.
  vtest::ReadModel cold("sc50a", {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_THREADS, 1}});
  double t0 = 0, t1 = 0;
  VRNgetdettime(cold.env, &t0);
  ASSERT_EQ(VRNhybbaropt(cold.env, cold.lp, 1), 0);
  VRNgetdettime(cold.env, &t1);
  ASSERT_EQ(VRNgetstat(cold.env, cold.lp), 1);
  const long long full = VRNgetbaritcnt(cold.env, cold.lp);
  ASSERT_GT(full, 4);
  const double cold_ticks = t1 - t0;

  vtest::ReadModel rm("sc50a", {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_THREADS, 1}});
  ASSERT_EQ(VRNsetlongparam(rm.env, VRN_PARAM_BARITLIM, 3), 0);
  ASSERT_EQ(VRNbaropt(rm.env, rm.lp), 0);
  ASSERT_EQ(VRNgetstat(rm.env, rm.lp), VRN_STAT_ABORT_IT_LIM);
  const vrnlp *q = reinterpret_cast<vrnlp *>(rm.lp);
  ASSERT_TRUE(q->presolve && q->presolve->reduced && q->presolve->reduced->barrier_ws)
      << "the presolved problem keeps its workspace";
  ASSERT_EQ(VRNsetlongparam(rm.env, VRN_PARAM_BARITLIM, 9223372036800000000LL), 0);
  VRNgetdettime(rm.env, &t0);
  ASSERT_EQ(VRNhybbaropt(rm.env, rm.lp, 1), 0);
  VRNgetdettime(rm.env, &t1);
  EXPECT_EQ(VRNgetstat(rm.env, rm.lp), 1);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(rm.env, rm.lp, &z), 0);
  EXPECT_TRUE(vtest::near_optimum(z, optimum, 1e-6)) << z;
  // The second call went on from the first one's iterate: its count goes on
  // from there, and it does less work than the whole solve.
  EXPECT_GT(VRNgetbaritcnt(rm.env, rm.lp), 3);
  EXPECT_LT(t1 - t0, cold_ticks);
  EXPECT_EQ(reinterpret_cast<vrnlp *>(rm.lp)->presolve, nullptr) << "a finished solve keeps no presolve";
}

TEST(BarrierStops, CrossoverTimeFollowsACrossoverFromTheBarrierPoint) {
  vtest::ReadModel rm("sc50a", {{VRN_PARAM_SIMDISPLAY, 1}, {VRN_PARAM_THREADS, 1}});
  rm.capture_results();
  ASSERT_EQ(VRNhybbaropt(rm.env, rm.lp, 2), 0);
  EXPECT_EQ(VRNgetstat(rm.env, rm.lp), 1);
  const std::string &t = rm.out.text;
  const size_t bar = t.rfind("Barrier time = "), cross = t.find("Total crossover time = "),
               total = t.find("\nTotal time on 1 threads = ");
  ASSERT_NE(bar, std::string::npos) << t;
  ASSERT_NE(cross, std::string::npos) << t;
  ASSERT_NE(total, std::string::npos) << t;
  EXPECT_LT(bar, cross);
  EXPECT_LT(cross, total);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The saved best iterate follows the problem's scaling: columns by the column
// factors (x, s times c; z, w divided), row logicals and row duals by the row
// factors, and back again.
TEST(BarrierWorkspaceLink, SavedIterateFollowsTheProblemScaling) {
  std::unique_ptr<vtest::DenseModel> m(small_lp());
  Environment *env = E(m->env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(m->lp);
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  ProblemData *d = lp->data;
  const int n = d->ncols, rows = d->nrows;
  ASSERT_EQ(d->ncols_ext, n) << "no range columns";
  d->colscale = mem_alloc_n<double>(env, d->colspace);
  d->rowscale = mem_alloc_n<double>(env, d->rowspace);
  ASSERT_TRUE(d->colscale && d->rowscale);
  for (int j = 0; j < n; ++j) d->colscale[j] = 2.0 * (j + 1);
  for (int i = 0; i < rows; ++i) d->rowscale[i] = 0.5 * (i + 1);
  int st = 0;
  BarrierWorkspace *ws = bar_create_workspace(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(bar_create_solver_state(env, ws, 0), 0);
  if (!ws->state->best_copy.iterate) {
    ASSERT_EQ(bar_create_iterate_copy(env, ws, &ws->state->best_copy), 0);
  }
  BarrierIterate *it = ws->state->best_copy.iterate;
  ASSERT_TRUE(it->s && it->w) << "the LP has a finite upper bound";
  for (int k = 0; k < n + rows; ++k) {
    it->x[k] = 1.0 + k;
    it->z[k] = 10.0 + k;
  }
  for (int i = 0; i < rows; ++i) it->y[i] = 100.0 + i;
  for (int j = 0; j < n; ++j) {
    it->s[j] = 20.0 + j;
    it->w[j] = 30.0 + j;
  }
  // Applying the scaling to the problem's start applies it to the iterate.
  lp_scale_start(lp, env_counter(env));
  for (int j = 0; j < n; ++j) {
    const double c = 2.0 * (j + 1);
    EXPECT_DOUBLE_EQ(it->x[j], (1.0 + j) * c);
    EXPECT_DOUBLE_EQ(it->z[j], (10.0 + j) / c);
    EXPECT_DOUBLE_EQ(it->s[j], (20.0 + j) * c);
    EXPECT_DOUBLE_EQ(it->w[j], (30.0 + j) / c);
  }
  for (int i = 0; i < rows; ++i) {
    const double r = 0.5 * (i + 1);
    EXPECT_DOUBLE_EQ(it->x[n + i], (1.0 + n + i) / r);
    EXPECT_DOUBLE_EQ(it->z[n + i], (10.0 + n + i) * r);
    EXPECT_DOUBLE_EQ(it->y[i], (100.0 + i) * r);
  }
  lp_unscale_start(lp, env_counter(env));
  for (int k = 0; k < n + rows; ++k) {
    EXPECT_DOUBLE_EQ(it->x[k], 1.0 + k);
    EXPECT_DOUBLE_EQ(it->z[k], 10.0 + k);
  }
  for (int i = 0; i < rows; ++i) EXPECT_DOUBLE_EQ(it->y[i], 100.0 + i);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The presolved dual: an LP with many rows and a few full columns has a dense
// A·Aᵀ and a small Aᵀ·A, so presolve hands the barrier its dual; the answer
// is the LP's own (the dual simplex's optimum); an infeasible one is
// reported infeasible.
struct TallLp {
  int m = 300, n = 40;
  std::vector<double> obj, lb, ub, rhs;
  std::vector<std::vector<double>> rows;
  std::string sense;
  enum Kind { kOptimal, kInfeasible, kUnbounded };
  // kInfeasible: one more row, sum x <= 5.
  // kUnbounded: c0 = -2 and one more row x0 - x1 <= 1, so that x0 = x1 = t
  // lowers the objective by t for every t >= 0 (neither column can be fixed
  // by its objective and locks alone).
  explicit TallLp(Kind kind) {
    const double upper = 1e20;
    std::mt19937 g(3);
    std::uniform_real_distribution<double> u(0.5, 1.5);
    obj.resize(n);
    for (double &c : obj) c = u(g);
    lb.assign(n, 0.0);
    ub.assign(n, upper);
    rows.assign(m, std::vector<double>(n));
    rhs.resize(m);
    for (int i = 0; i < m; ++i) {
      for (double &a : rows[i]) a = u(g);
      rhs[i] = 10 * u(g);
    }
    sense.assign(m, 'G');
    if (kind == kInfeasible) {
      // Every row a'x >= b has a <= 1.5, so a'x <= 7.5 with sum x <= 5;
      // rows with b > 7.5 (most) cannot hold.  No single row shows it.
      rows.push_back(std::vector<double>(n, 1.0));
      rhs.push_back(5);
      sense.push_back('L');
      m += 1;
    } else if (kind == kUnbounded) {
      obj[0] = -2;
      obj[1] = 1;
      std::vector<double> r(n, 0.0);
      r[0] = 1;
      r[1] = -1;
      rows.push_back(r);
      rhs.push_back(1);
      sense.push_back('L');
      m += 1;
    }
  }
};

TEST(BarrierPresolve, APresolvedDualGivesTheLpsAnswer) {
  struct Case {
    const char *what;
    TallLp::Kind kind;
    int entry;    // -1 VRNbaropt, else the VRNhybbaropt method
    int status;
  };
  // The barrier solves the dual: the LP's infeasibility is the dual's
  // unboundedness (2 there, 3 for the LP) and the other way round.
  const Case cases[] = {
      {"optimal, no crossover", TallLp::kOptimal, -1, 1},
      {"optimal, dual crossover", TallLp::kOptimal, 2, 1},
      {"infeasible, no crossover", TallLp::kInfeasible, -1, 3},
      {"unbounded, no crossover", TallLp::kUnbounded, -1, 2},
      {"infeasible, dual crossover", TallLp::kInfeasible, 2, 3},
      {"unbounded, primal crossover", TallLp::kUnbounded, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TallLp t(c.kind);
    vtest::DenseModel ref(1, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {}, {{VRN_PARAM_SIMDISPLAY, 0}});
    ASSERT_EQ(VRNdualopt(ref.env, ref.lp), 0);
    // With presolve's retry (hidden 1085) on: a presolve whose dual bounds
    // conclude infeasible or unbounded (they prove the unbounded LP so when
    // a crossover follows) runs again short of that conclusion, and the
    // barrier settles the question on the dual.
    vtest::DenseModel m(1, t.obj, t.lb, t.ub, t.rows, t.sense, t.rhs, {}, {{VRN_PARAM_SIMDISPLAY, 1}, {1085, 1}});
    const ParamSnapshot before(m.env);
    const int st = c.entry < 0 ? VRNbaropt(m.env, m.lp) : VRNhybbaropt(m.env, m.lp, c.entry);
    ASSERT_EQ(st, 0) << c.what;
    EXPECT_TRUE(before.same(m.env)) << c.what;
    EXPECT_NE(m.out.text.find("DUAL formed by presolve\n"), std::string::npos) << m.out.text;
    EXPECT_EQ(VRNgetstat(m.env, m.lp), c.status) << c.what;
    if (c.status != 1) continue;
    EXPECT_EQ(VRNgetstat(ref.env, ref.lp), 1);
    double z = 0, zr = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    ASSERT_EQ(VRNgetobjval(ref.env, ref.lp, &zr), 0);
    EXPECT_TRUE(vtest::near_optimum(z, zr, 1e-6)) << c.what << ": " << z << " against " << zr;
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The barrier's solution becomes the problem's start (the crossover's point):
// column values and reduced costs of the user columns, row values and duals
// of every row, a ranged row's value from its range column.
TEST(BarrierStart, TheSolutionIsStoredAsTheStart) {
  // max x + y, x + y <= 3, 1 <= x - y <= 2 (ranged), 0 <= x, y <= 2.
  vtest::DenseModel m(-1, {1, 1}, {0, 0}, {2, 2}, {{1, 1}, {1, -1}}, "LR", {3, 1}, {0, 1},
                      {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_SIMDISPLAY, 0}});
  ASSERT_EQ(VRNbaropt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), 1);
  const vrnlp *lp = reinterpret_cast<vrnlp *>(m.lp);
  const SolutionInfo *si = lp->solinfo;
  const StartRecord *sr = lp->start;
  ASSERT_TRUE(si && sr);
  ASSERT_TRUE(sr->x && sr->rowact && sr->pi && sr->dj);
  EXPECT_EQ(sr->cstat, nullptr) << "no basis statuses: values only";
  const ProblemData *d = lp->data;
  ASSERT_GT(d->ncols_ext, d->ncols) << "the ranged row has its range column";
  for (int j = 0; j < d->ncols; ++j) {
    EXPECT_EQ(sr->x[j], si->x[j]);
    EXPECT_EQ(sr->dj[j], si->dj[j]);
  }
  EXPECT_EQ(sr->rowact[0], si->slack[0]);
  EXPECT_EQ(sr->rowact[1], si->x[d->ncols]) << "the ranged row's value is its range column's";
  for (int i = 0; i < d->nrows; ++i) EXPECT_EQ(sr->pi[i], si->pi[i]);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, 3.0, 1e-7);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Postsolve of an interior solution: presolve turns singleton rows into column
// bounds (afiro's x0 <= 80, for one), the barrier prices such a bound with the
// column's reduced cost, and postsolve must hand that price to the row that
// gave the bound, also when the bounded column became the slack of a widened
// row (scagr7's column 12: row 6 widened by it, row 7 its bound).  Left on the
// column, the column's reduced cost has a sign its own bounds do not allow and
// the row's dual is missing: the test's own dual residual and gap show it.
TEST(BarrierPresolve, InteriorDualsMapBackThroughTheReductions) {
  for (const char *name : {"afiro", "adlittle", "kb2", "blend", "sc50a", "scagr7"}) {
    for (int baralg : {0, 3}) {
      SCOPED_TRACE(std::string(name) + " BARALG " + std::to_string(baralg));
      vtest::ReadModel rm(name, {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_BARALG, baralg},
                                 {VRN_PARAM_THREADS, 1}});
      ASSERT_TRUE(rm.lp);
      ASSERT_EQ(VRNbaropt(rm.env, rm.lp), 0);
      ASSERT_EQ(VRNgetstat(rm.env, rm.lp), 1);
      bartest::Residuals r;
      ASSERT_TRUE(bartest::solution_residuals(rm.env, rm.lp, &r));
      EXPECT_LT(r.primal, 1e-6);
      EXPECT_LT(r.dual, 1e-6);
      EXPECT_LT(r.gap, 1e-6);
    }
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The full-reduction route: with primal reductions only (REDUCE 1) or the
// nonlinear-safe presolve (PRELINEAR 0) the barrier solves the problem through
// the recursive no-crossover optimizer under full reductions (REDUCE 3,
// PRELINEAR 1 while its iterations run, as the LP callback sees), and the
// caller's settings are back afterwards, on every entry.
struct RouteSeen {
  int calls = 0, reduce = -1, prelinear = -1;
};

int note_presolve_settings(VRNCENVptr env, void *, int wherefrom, void *handle) {
  auto *seen = static_cast<RouteSeen *>(handle);
  if (wherefrom != VRN_CALLBACK_BARRIER) return 0;
  if (seen->calls++ == 0) {
    VRNgetintparam(env, VRN_PARAM_REDUCE, &seen->reduce);
    VRNgetintparam(env, VRN_PARAM_PRELINEAR, &seen->prelinear);
  }
  return 0;
}

TEST(BarrierPresolve, PrimalReductionsOnlyGoThroughTheRecursionAndStayAfter) {
  struct Case {
    const char *what;
    int reduce, prelinear, entry;   // entry -2 VRNbaropt, -3 VRNlpopt method 4, else VRNhybbaropt's method
  };
  const Case cases[] = {
      {"REDUCE 1, no crossover", 1, 1, -2},
      {"REDUCE 1, barrier method", 1, 1, -3},
      {"REDUCE 1, dual crossover", 1, 1, 2},
      {"REDUCE 0, primal crossover", 0, 1, 1},
      {"PRELINEAR 0, no crossover", 3, 0, -2},
  };
  double want = 0.0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "adlittle", &want));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vtest::ReadModel rm("adlittle", {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_REDUCE, c.reduce},
                                     {VRN_PARAM_PRELINEAR, c.prelinear}, {VRN_PARAM_LPMETHOD, 4},
                                     {VRN_PARAM_THREADS, 1}});
    ASSERT_TRUE(rm.lp);
    RouteSeen seen;
    ASSERT_EQ(VRNsetlpcallbackfunc(rm.env, note_presolve_settings, &seen), 0);
    const ParamSnapshot before(rm.env);
    int st;
    if (c.entry == -2) st = VRNbaropt(rm.env, rm.lp);
    else if (c.entry == -3) st = VRNlpopt(rm.env, rm.lp);
    else st = VRNhybbaropt(rm.env, rm.lp, c.entry);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(VRNgetstat(rm.env, rm.lp), 1);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(rm.env, rm.lp, &z), 0);
    EXPECT_TRUE(vtest::near_optimum(z, want, 1e-6)) << z << " against " << want;
    EXPECT_GT(VRNgetbaritcnt(rm.env, rm.lp), 0) << "the barrier ran";
    ASSERT_GT(seen.calls, 0);
    EXPECT_EQ(seen.reduce, 3) << "the recursion runs under full reductions";
    EXPECT_EQ(seen.prelinear, 1);
    EXPECT_TRUE(before.same(rm.env)) << "every parameter back";
    int reduce = -1, prelinear = -1;
    VRNgetintparam(rm.env, VRN_PARAM_REDUCE, &reduce);
    VRNgetintparam(rm.env, VRN_PARAM_PRELINEAR, &prelinear);
    EXPECT_EQ(reduce, c.reduce);
    EXPECT_EQ(prelinear, c.prelinear);
    VRNsetlpcallbackfunc(rm.env, nullptr, nullptr);
  }
}

}  // namespace
