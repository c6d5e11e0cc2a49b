// The shared fixtures solved end to end through the barrier's entry, under
// every run setting (presolve on and off, without the constraints' duals, the
// older uncrush): status, primal answer, and — where the duals are kept — the
// conic KKT conditions and the dual vectors, all judged from the model's data;
// and, with presolve on and off, the checker's whole judgement (status, x and
// the objective against the optimum derived by hand, rows, bounds, cones, row
// duals, reduced costs and each constraint's dual vector).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "qcp_fixtures.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// A fixture loaded into a fresh environment set up for a run mode (one
// thread, no log); freed with the object.
struct FixtureRun {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int load_status = -1;
  FixtureRun(const qcfix::QcpModel &m, const qcfix::RunMode &mode) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    qcfix::apply_mode(env, mode);
    lp = VRNcreateprob(env, &st, "fixture");
    load_status = qcfix::load(env, lp, m);
  }
  ~FixtureRun() {
    VRNfreeprob(env, &lp);
    qcfix::clear_mode(env);
    VRNcloseVIRNO(&env);
  }
  FixtureRun(const FixtureRun &) = delete;
  FixtureRun &operator=(const FixtureRun &) = delete;
};

qcfix::QcpReport solve(const qcfix::QcpModel &m, const qcfix::RunMode &mode, int *status) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  qcfix::apply_mode(env, mode);
  VRNLPptr lp = VRNcreateprob(env, &st, "fixture");
  qcfix::QcpReport r;
  *status = qcfix::load(env, lp, m);
  if (!*status) *status = VRNbaropt(env, lp);
  if (!*status) {
    qcfix::CheckOptions o;
    o.duals = mode.duals;
    o.xtol = 1e-3;
    r = qcfix::check(env, lp, m, o);
  }
  VRNfreeprob(env, &lp);
  qcfix::clear_mode(env);
  VRNcloseVIRNO(&env);
  return r;
}

// The primal answer in every mode, the duals mapped back where kept (the
// mapping of the constraints' duals runs, within bounds, and frees what it
// made).
TEST(QcpSolve, OptimalFixturesReachTheirOptimumInEveryMode) {
  for (const qcfix::RunMode &mode : qcfix::run_modes()) {
    for (const qcfix::QcpModel &m : qcfix::optimal_models()) {
      int st = 0;
      const qcfix::QcpReport r = solve(m, mode, &st);
      EXPECT_EQ(st, 0) << m.name << " / " << mode.name;
      EXPECT_LE(r.primal, 1e-7) << m.name << " / " << mode.name;
      EXPECT_LE(r.cone, 1e-7) << m.name << " / " << mode.name;
      // The default tolerance leaves x within about the gap, not its square
      // root: the cones stay on the central path to the end.
      EXPECT_LE(r.distance, 1e-6) << m.name << " / " << mode.name;
    }
  }
}

// Where the duals are kept, every quadratic constraint has its dual vector,
// over the model's columns (a constraint with a linear part among them).
TEST(QcpSolve, EveryConstraintHasItsDualVector) {
  for (const qcfix::RunMode &mode : qcfix::run_modes()) {
    if (!mode.duals) continue;
    for (const qcfix::QcpModel &m : qcfix::optimal_models()) {
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
      qcfix::apply_mode(env, mode);
      VRNLPptr lp = VRNcreateprob(env, &st, "fixture");
      ASSERT_EQ(qcfix::load(env, lp, m), 0) << m.name;
      ASSERT_EQ(VRNbaropt(env, lp), 0) << m.name;
      qcfix::QcpData d;
      qcfix::QcpSolution s;
      ASSERT_EQ(qcfix::read_model(env, lp, &d), 0) << m.name;
      ASSERT_EQ(qcfix::read_solution(env, lp, &s), 0) << m.name;
      EXPECT_EQ(s.qdual_status, 0) << m.name << " / " << mode.name;
      EXPECT_EQ(s.qdual.size(), d.qc.size()) << m.name << " / " << mode.name;
      for (const std::vector<double> &v : s.qdual) EXPECT_EQ(static_cast<int>(v.size()), d.c.n) << m.name;
      VRNfreeprob(env, &lp);
      qcfix::clear_mode(env);
      VRNcloseVIRNO(&env);
    }
  }
}

// Where the duals are kept: the conic KKT conditions and the dual vectors,
// with the gap closed to 1e-11 (hidden parameter 3020), judged as strictly
// as at the default tolerance.
TEST(QcpSolve, OptimalFixturesMeetTheirConditionsInEveryMode) {
  for (const qcfix::RunMode &mode : qcfix::run_modes()) {
    for (const qcfix::QcpModel &m : qcfix::optimal_models()) {
      FixtureRun run(m, mode);
      ASSERT_EQ(run.load_status, 0) << m.name;
      ASSERT_EQ(VRNsetdblparam(run.env, 3020, 1e-11), 0);
      ASSERT_EQ(VRNbaropt(run.env, run.lp), 0) << m.name << " / " << mode.name;
      qcfix::CheckOptions o;
      o.duals = mode.duals;
      const qcfix::QcpReport r = qcfix::check(run.env, run.lp, m, o);
      EXPECT_TRUE(r.ok) << mode.name << ": " << r.first;
    }
  }
}

// A time limit that has passed before the first iteration: every fixture, in
// every mode, stops with the time-limit status and no error, and a second
// run on the same problem without the limit reaches the optimum (nothing the
// stopped run left behind is taken for a start).
TEST(QcpSolve, TimeLimitBeforeTheFirstIterationStopsEveryFixture) {
  for (const qcfix::RunMode &mode : qcfix::run_modes()) {
    for (const qcfix::QcpModel &m : qcfix::optimal_models()) {
      FixtureRun run(m, mode);
      ASSERT_EQ(run.load_status, 0) << m.name;
      VRNENVptr env = run.env;
      VRNLPptr lp = run.lp;
      ASSERT_EQ(VRNsetdblparam(env, VRN_PARAM_TILIM, 0.0), 0);
      EXPECT_EQ(VRNbaropt(env, lp), 0) << m.name << " / " << mode.name;
      EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_ABORT_TIME_LIM) << m.name << " / " << mode.name;
      ASSERT_EQ(VRNsetdblparam(env, VRN_PARAM_TILIM, 1e75), 0);
      ASSERT_EQ(VRNbaropt(env, lp), 0) << m.name << " / " << mode.name;
      qcfix::CheckOptions o;
      o.duals = mode.duals;
      o.xtol = 1e-3;
      o.opt = 1e-3;
      const qcfix::QcpReport r = qcfix::check(env, lp, m, o);
      EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL) << m.name << " / " << mode.name;
      EXPECT_LE(r.objective, 1e-7) << m.name << " / " << mode.name;
      EXPECT_LE(r.distance, 1e-3) << m.name << " / " << mode.name;
    }
  }
}

// ---- The whole judgement, presolve on and off


struct Outcome {
  int rc = -1;
  int status = -1;
  bool ok = false;
  std::string why;
};

Outcome judge_run(const qcfix::QcpModel &m, const qcfix::RunMode &mode) {
  Outcome o;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (st) {
    o.why = "open " + std::to_string(st);
    return o;
  }
  qcfix::apply_mode(env, mode);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNLPptr lp = VRNcreateprob(env, &st, m.name);
  if (!st) st = qcfix::load(env, lp, m);
  if (st) {
    o.why = "load " + std::to_string(st);
  } else {
    o.rc = VRNbaropt(env, lp);
    o.status = VRNgetstat(env, lp);
    if (o.rc) {
      o.why = "VRNbaropt " + std::to_string(o.rc);
    } else if (o.status != m.expected_status) {
      o.why = "status " + std::to_string(o.status);
    } else if (m.expected_status != VRN_STAT_OPTIMAL) {
      o.ok = true;
    } else {
      qcfix::CheckOptions opt;
      opt.duals = mode.duals;
      const qcfix::QcpReport r = qcfix::check(env, lp, m, opt);
      o.ok = r.ok;
      o.why = r.first;
    }
  }
  VRNfreeprob(env, &lp);
  qcfix::clear_mode(env);
  VRNcloseVIRNO(&env);
  return o;
}

struct Case {
  qcfix::QcpModel model;
  qcfix::RunMode mode;
};

std::vector<Case> cases() {
  std::vector<qcfix::QcpModel> models = qcfix::optimal_models();
  models.push_back(qcfix::infeasible());
  models.push_back(qcfix::unbounded());
  models.push_back(qcfix::unbounded_ray());
  models.push_back(qcfix::infeasible_cone());
  models.push_back(qcfix::weakly_infeasible());
  const std::vector<qcfix::RunMode> modes = qcfix::run_modes();
  std::vector<Case> out;
  for (const qcfix::QcpModel &m : models)
    for (const qcfix::RunMode &mode : modes) out.push_back({m, mode});
  return out;
}

class QcpSolveJudged : public ::testing::TestWithParam<Case> {};

TEST_P(QcpSolveJudged, BarrierReachesTheOptimumWithItsDuals) {
  const Case &c = GetParam();
  const Outcome o = judge_run(c.model, c.mode);
  EXPECT_TRUE(o.ok) << c.model.name << " / " << c.mode.name << ": " << o.why;
}

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  std::string s = std::string(info.param.model.name) + "_" + info.param.mode.name;
  for (char &ch : s)
    if (ch == '-') ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, QcpSolveJudged, ::testing::ValuesIn(cases()), case_name);

}  // namespace

namespace {

// A time or deterministic-time limit of 0 stops the quadratic-constraint path
// at once, presolve on or off (the cones are always brought to standard form
// by presolve, which polls first): the call succeeds with the limit's status
// and no solution.
TEST(QcpSolve, LimitsHitAtOnceGiveTheirStatusAndNoSolution) {
  const struct {
    int param, status;
  } limits[] = {{VRN_PARAM_TILIM, VRN_STAT_ABORT_TIME_LIM}, {VRN_PARAM_DETTILIM, VRN_STAT_ABORT_DETTIME_LIM}};
  for (const auto &l : limits) {
    for (int presolve : {1, 0}) {
      SCOPED_TRACE(std::to_string(l.param) + " presolve " + std::to_string(presolve));
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
      VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
      ASSERT_EQ(VRNsetdblparam(env, l.param, 0.0), 0);
      VRNLPptr lp = VRNcreateprob(env, &st, "fixture");
      ASSERT_EQ(qcfix::load(env, lp, qcfix::portfolio()), 0);
      EXPECT_EQ(VRNbaropt(env, lp), 0);
      EXPECT_EQ(VRNgetstat(env, lp), l.status);
      EXPECT_EQ(VRNgetbaritcnt(env, lp), 0);
      int method = 0, type = -1, pfeas = -1, dfeas = -1;
      ASSERT_EQ(VRNsolninfo(env, lp, &method, &type, &pfeas, &dfeas), 0);
      EXPECT_EQ(type, VRN_NO_SOLN);
      double x[3];
      EXPECT_EQ(VRNgetx(env, lp, x, 0, 2), VRNERR_NO_SOLN);
      // Without the limit the same problem solves.
      ASSERT_EQ(VRNsetdblparam(env, l.param, 1e75), 0);
      ASSERT_EQ(VRNbaropt(env, lp), 0);
      EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
}


// A convex form whose columns are fixed but one, written without a linear
// part:  5 x1^2 - 4 x1 x2 + 4 x2^2 + 8 x2 x3 + 5 x3^2 <= 20 (positive
// semi-definite: its principal minors are 5, 4, 5, 16, 25, 4 and 0), x1 and
// x2 fixed.  What is left is 5 x3^2 + b x3 + c <= 20 with b = 8 x2 and
// c = 5 x1^2 - 4 x1 x2 + 4 x2^2, whose ends are the roots of the quadratic; an
// optimum of min or max x3 is its root (in the bounds of x3), and the
// constraint has no point when the discriminant is negative.  Presolve takes
// the fixed columns out of the form; it must not leave a term on a fixed
// column whose square it has moved into the right-hand side (an indefinite
// form that refuses the convex constraint with 5002).
TEST(QcpSolve, FixedColumnsOfAConvexFormLeaveItConvex) {
  const struct {
    double x1, x2;
    int objsen;
  } cases[] = {{-1, 1, 1}, {-1, 1, -1}, {0, 1, 1}, {1, 0, -1}, {-2, 1, 1}};
  for (const auto &c : cases) {
    for (int presolve : {1, 0}) {
      SCOPED_TRACE("x1 " + std::to_string(c.x1) + " x2 " + std::to_string(c.x2) + " sense " +
                   std::to_string(c.objsen) + " presolve " + std::to_string(presolve));
      const double b = 8 * c.x2, k = 5 * c.x1 * c.x1 - 4 * c.x1 * c.x2 + 4 * c.x2 * c.x2 - 20;
      const double disc = b * b - 20 * k;
      char text[512];
      std::snprintf(text, sizeof text,
                    "%s\n obj: x3\nsubject to\n q: [ 5 x1 ^ 2 - 4 x2 * x1 + 4 x2 ^ 2 + 8 x3 * x2 + 5 x3 ^ 2 ] <= 20\n"
                    "bounds\n x1 = %g\n x2 = %g\n -3 <= x3 <= 2\nend\n",
                    c.objsen == 1 ? "minimize" : "maximize", c.x1, c.x2);
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
      VRNsetintparam(env, VRN_PARAM_THREADS, 1);
      VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
      VRNLPptr lp = VRNcreateprob(env, &st, "fixed");
      ASSERT_EQ(VRNEreadcopyprob(env, lp, "fixed.lp", text, static_cast<VRNLONG>(std::strlen(text)), nullptr), 0);
      ASSERT_EQ(VRNbaropt(env, lp), 0);
      const int stat = VRNgetstat(env, lp);
      if (disc < 0) {
        EXPECT_TRUE(stat == VRN_STAT_INFEASIBLE || stat == VRN_STAT_INForUNBD) << stat;
      } else {
        ASSERT_EQ(stat, VRN_STAT_OPTIMAL);
        const double root = (c.objsen == 1 ? -b - std::sqrt(disc) : -b + std::sqrt(disc)) / 10;
        const double best = std::min(2.0, std::max(-3.0, root));
        // The columns by name (the reader numbers them as it meets them).
        double x[3];
        const char *names[3] = {"x1", "x2", "x3"};
        for (int k = 0; k < 3; ++k) {
          int j = -1;
          ASSERT_EQ(VRNgetcolindex(env, lp, names[k], &j), 0);
          ASSERT_EQ(VRNgetx(env, lp, &x[k], j, j), 0);
        }
        EXPECT_NEAR(x[0], c.x1, 1e-9);
        EXPECT_NEAR(x[1], c.x2, 1e-9);
        EXPECT_NEAR(x[2], best, 1e-5);
        const double q = 5 * x[0] * x[0] - 4 * x[0] * x[1] + 4 * x[1] * x[1] + 8 * x[1] * x[2] + 5 * x[2] * x[2];
        EXPECT_LE(q, 20 + 1e-5);
      }
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
}

// A quadratic objective whose every term sits on a fixed column beside a
// quadratic constraint:  min x + y + (a z^2 + b z w)  s.t.  x^2 + y^2 <= 2,
// z and w fixed.  The objective's quadratic part is the constant a z^2 + b z w
// and x = y = -1 is the point of the disc with the least x + y, so the optimum
// is -2 + a z^2 + b z w.  Presolve folds the terms into the constant; the
// problem is a QCP with a linear objective then, not one to refuse (1031).
TEST(QcpSolve, QuadraticObjectiveOnFixedColumnsFoldsIntoItsConstant) {
  const struct {
    double z, w, a, b;
  } cases[] = {{1, 2, 1, 0}, {-1, 2, 3, 1}, {2, -1, 0.5, -2}};
  for (const auto &c : cases) {
    for (int presolve : {1, 0}) {
      SCOPED_TRACE("z " + std::to_string(c.z) + " w " + std::to_string(c.w) + " presolve " + std::to_string(presolve));
      char text[512];
      std::snprintf(text, sizeof text,
                    "minimize\n obj: x + y + [ %g z ^ 2 + %g z * w ] / 2\nsubject to\n q: [ x ^ 2 + y ^ 2 ] <= 2\n"
                    "bounds\n x free\n y free\n z = %g\n w = %g\nend\n",
                    2 * c.a, 2 * c.b, c.z, c.w);
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
      VRNsetintparam(env, VRN_PARAM_THREADS, 1);
      VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
      VRNLPptr lp = VRNcreateprob(env, &st, "fixedobj");
      EXPECT_EQ(VRNEreadcopyprob(env, lp, "fixedobj.lp", text, static_cast<VRNLONG>(std::strlen(text)), nullptr), 0);
      EXPECT_EQ(VRNbaropt(env, lp), 0);
      EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_OPTIMAL);
      const char *names[2] = {"x", "y"};
      double x[2] = {0, 0}, z = 0;
      for (int k = 0; k < 2; ++k) {
        int j = -1;
        EXPECT_EQ(VRNgetcolindex(env, lp, names[k], &j), 0);
        if (j >= 0) {
          EXPECT_EQ(VRNgetx(env, lp, &x[k], j, j), 0);
        }
      }
      EXPECT_NEAR(x[0], -1, 1e-5);
      EXPECT_NEAR(x[1], -1, 1e-5);
      EXPECT_LE(x[0] * x[0] + x[1] * x[1], 2 + 1e-6);
      EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
      EXPECT_NEAR(z, -2 + c.a * c.z * c.z + c.b * c.z * c.w, 1e-5);
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
  }
}

}  // namespace

namespace {

// An environment without log lines for one problem read from text (LP or
// MPS by the file name), freed with the object.
struct TextRun {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int read_status = -1;
  TextRun(const char *file, const std::string &text, int presolve) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
    lp = VRNcreateprob(env, &st, "text");
    read_status = VRNEreadcopyprob(env, lp, file, text.data(), static_cast<VRNLONG>(text.size()), nullptr);
  }
  ~TextRun() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  TextRun(const TextRun &) = delete;
  TextRun &operator=(const TextRun &) = delete;
};

// min t  s.t.  x² + y² − t <= 0 and x² + y² (sense) 1: as '<=' the optimum
// would be t = 0 at x = y = 0, which is no point of x² + y² = 1.  No sense but
// '<=' and '>=' has a cone form, so the optimizers refuse such a constraint
// with 6002 rather than solve it as another one, presolve on or off: whether
// it came through the API (any letter), from an LP or MPS file ('E'), or from
// a SAV file ('E', the one other letter its reader takes).  A quadratic
// equality goes through the aggregation, the barrier's as the MIP search's,
// which finds no column to eliminate here (5002); every other letter is
// refused by both.
TEST(QcpSolve, SensesWithoutAConeFormAreRefused) {
  const std::string lp_text =
      "minimize\n obj: t\nsubject to\n q1: - t + [ x ^ 2 + y ^ 2 ] <= 0\n q2: [ x ^ 2 + y ^ 2 ] = 1\n"
      "bounds\n x free\n y free\nend\n";
  const std::string mps_text =
      "NAME\nROWS\n N  obj\n L  q1\n E  q2\nCOLUMNS\n    t  obj  1  q1  -1\n    x  q1  0\n    y  q1  0\n"
      "RHS\n    rhs  q2  1\nBOUNDS\n FR bnd  x\n FR bnd  y\n"
      "QCMATRIX   q1\n    x  x  1\n    y  y  1\nQCMATRIX   q2\n    x  x  1\n    y  y  1\nENDATA\n";
  const char senses[] = {'E', 'R', 'N', '?', 'l', 'g', ' '};
  struct Source {
    std::string what;
    char sense;
  };
  std::vector<Source> sources = {{"lp file", 'E'}, {"mps file", 'E'}};
  for (char s : senses) sources.push_back({std::string("api '") + s + "'", s});
  sources.push_back({"sav file 'E'", 'E'});
  for (const Source &src : sources) {
    for (int presolve : {1, 0}) {
      for (bool mip : {false, true}) {
        SCOPED_TRACE(src.what + " presolve " + std::to_string(presolve) + (mip ? " mip" : ""));
        const bool api = src.what.rfind("api", 0) == 0 || src.what.rfind("sav", 0) == 0;
        const bool from_mps = src.what == "mps file";
        TextRun run(from_mps ? "m.mps" : "m.lp", api ? "minimize\n obj: t + 0 x + 0 y\nbounds\n x free\n y free\nend\n"
                                                     : from_mps ? mps_text : lp_text,
                    presolve);
        ASSERT_EQ(run.read_status, 0);
        VRNENVptr env = run.env;
        VRNLPptr lp = run.lp;
        if (api) {
          // Columns t, x, y as the text named them.
          int t = -1, x = -1, y = -1;
          ASSERT_EQ(VRNgetcolindex(env, lp, "t", &t), 0);
          ASSERT_EQ(VRNgetcolindex(env, lp, "x", &x), 0);
          ASSERT_EQ(VRNgetcolindex(env, lp, "y", &y), 0);
          const int li[] = {t}, qi[] = {x, y};
          const double lv[] = {-1}, qv[] = {1, 1};
          ASSERT_EQ(VRNaddqconstr(env, lp, 1, 2, 0, 'L', li, lv, qi, qi, qv, "q1"), 0);
          ASSERT_EQ(VRNaddqconstr(env, lp, 0, 2, 1, src.sense, nullptr, nullptr, qi, qi, qv, "q2"), 0);
        }
        if (src.what.rfind("sav", 0) == 0) {
          vtest::TempDir dir;
          const std::string path = dir.file("m.sav");
          ASSERT_EQ(VRNwriteprob(env, lp, path.c_str(), nullptr), 0);
          ASSERT_EQ(VRNreadcopyprob(env, lp, path.c_str(), nullptr), 0);
        }
        ASSERT_EQ(VRNgetnumqconstrs(env, lp), 2);
        char sense = 0;
        int linnz = 0, qnz = 0, ls = 0, qs = 0;
        double rhs = 0;
        ASSERT_EQ(VRNgetqconstr(env, lp, &linnz, &qnz, &rhs, &sense, nullptr, nullptr, 0, &ls, nullptr, nullptr,
                                nullptr, 0, &qs, 1),
                  VRNERR_NEGATIVE_SURPLUS);
        EXPECT_EQ(sense, src.sense);
        int expected = VRNERR_QCP_SENSE;
        if (mip) {
          const char type = 'I';
          int t = -1;
          ASSERT_EQ(VRNgetcolindex(env, lp, "t", &t), 0);
          ASSERT_EQ(VRNchgctype(env, lp, 1, &t, &type), 0);
        }
        if (src.sense == 'E') expected = VRNERR_Q_NOT_POS_DEF;
        EXPECT_EQ(mip ? VRNmipopt(env, lp) : VRNbaropt(env, lp), expected);
        double xs[3];
        EXPECT_EQ(VRNgetx(env, lp, xs, 0, 2), VRNERR_NO_SOLN);
      }
    }
  }
}

// min −x − y with y >= 0 in no quadratic constraint: x = y = 0 is feasible
// and y grows without end, beside a bounded disc x² <= 1, a cone x² − t² <= 0,
// a quadratic constraint without terms (x <= 1 with no quadratic part, from
// the API and from an MPS file with an empty QCMATRIX section).  The
// barrier's answer is unbounded: presolve's dual argument (y's cost points
// to its infinite bound, where no row resists) says only infeasible or
// unbounded, and the barrier settles which.  The MIP search's is unbounded,
// or at worst infeasible or unbounded, never infeasible.  Presolve on and
// off, and the same with y integer for the MIP search.
TEST(QcpSolve, UnboundedColumnBesideQuadraticConstraintsIsNotInfeasible) {
  struct Case {
    const char *what;
    const char *file;
    std::string text;
    bool add_empty;  // x <= 1 added through the API as a constraint without terms
  };
  const Case cases[] = {
      {"disc", "m.lp", "minimize\n obj: - x - y\nsubject to\n q: [ x ^ 2 ] <= 1\nbounds\n x free\nend\n", false},
      {"cone", "m.lp", "minimize\n obj: - x - y\nsubject to\n q: [ x ^ 2 - t ^ 2 ] <= 0\nbounds\n x free\nend\n",
       false},
      {"no terms", "m.lp", "minimize\n obj: - x - y\nbounds\n x free\nend\n", true},
      {"empty QCMATRIX", "m.mps",
       "NAME\nROWS\n N  obj\n L  q\nCOLUMNS\n    x  obj  -1  q  1\n    y  obj  -1\nRHS\n    rhs  q  1\n"
       "BOUNDS\n FR bnd  x\nQCMATRIX   q\nENDATA\n",
       false},
  };
  for (const Case &c : cases) {
    for (int presolve : {1, 0}) {
      for (bool mip : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + " presolve " + std::to_string(presolve) + (mip ? " mip" : ""));
        TextRun run(c.file, c.text, presolve);
        ASSERT_EQ(run.read_status, 0);
        VRNENVptr env = run.env;
        VRNLPptr lp = run.lp;
        int x = -1, y = -1;
        ASSERT_EQ(VRNgetcolindex(env, lp, "x", &x), 0);
        ASSERT_EQ(VRNgetcolindex(env, lp, "y", &y), 0);
        if (c.add_empty) {
          const int li[] = {x}, none[] = {0};
          const double lv[] = {1}, zero[] = {0};
          ASSERT_EQ(VRNaddqconstr(env, lp, 1, 0, 1, 'L', li, lv, none, none, zero, "q"), 0);
        }
        ASSERT_EQ(VRNgetnumqconstrs(env, lp), 1);
        if (mip) {
          const char type = 'I';
          ASSERT_EQ(VRNchgctype(env, lp, 1, &y, &type), 0);
          ASSERT_EQ(VRNmipopt(env, lp), 0);
          const int stat = VRNgetstat(env, lp);
          EXPECT_TRUE(stat == VRNMIP_UNBOUNDED || stat == VRNMIP_INForUNBD) << stat;
        } else {
          ASSERT_EQ(VRNbaropt(env, lp), 0);
          const int stat = VRNgetstat(env, lp);
          EXPECT_TRUE(stat == VRN_STAT_UNBOUNDED) << stat;
        }
      }
    }
  }
}

}  // namespace

namespace {

// The largest miss of x on the model m as loaded, as the feasibility
// tolerance reads it: a bound by its distance, a row and a quadratic
// constraint by their distance over the larger of 1, the side and the
// largest term at x.
double largest_miss(const qcfix::QcpData &d, const std::vector<double> &x) {
  const qpfix::QpCase &c = d.c;
  double miss = 0;
  for (int j = 0; j < c.n; ++j) miss = std::max({miss, c.lb[j] - x[j], x[j] - c.ub[j]});
  std::vector<double> act(c.m, 0.0), size(c.m, 1.0);
  for (int i = 0; i < c.m; ++i) size[i] = std::max(1.0, std::fabs(c.rhs[i]));
  for (int j = 0; j < c.n; ++j)
    for (const auto &e : c.a[j]) {
      act[e.first] += e.second * x[j];
      size[e.first] = std::max(size[e.first], std::fabs(e.second * x[j]));
    }
  for (int i = 0; i < c.m; ++i) {
    const auto [lo, hi] = qpfix::row_ends(c, i);
    miss = std::max({miss, (lo - act[i]) / size[i], (act[i] - hi) / size[i]});
  }
  for (const qcfix::QcRow &q : d.qc) {
    double size_q = std::max(1.0, std::fabs(q.rhs));
    for (size_t k = 0; k < q.linind.size(); ++k) size_q = std::max(size_q, std::fabs(q.linval[k] * x[q.linind[k]]));
    for (size_t k = 0; k < q.qval.size(); ++k)
      size_q = std::max(size_q, std::fabs(q.qval[k] * x[q.qrow[k]] * x[q.qcol[k]]));
    const double a = q.activity(x);
    const double over = q.sense == 'E' ? std::fabs(a - q.rhs) : q.sense == 'L' ? a - q.rhs : q.rhs - a;
    miss = std::max(miss, over / size_q);
  }
  return miss;
}

// Solves run's problem by the barrier (with VRN_PARAM_CALCQCPDUALS duals
// unless negative), its status into *stat (-1 when the call fails): the
// largest miss of its point on the model as loaded, infinite without one.
double barrier_miss(const TextRun &run, int duals, int *stat) {
  *stat = -1;
  if (duals >= 0) VRNsetintparam(run.env, VRN_PARAM_CALCQCPDUALS, duals);
  if (VRNbaropt(run.env, run.lp) != 0) return HUGE_VAL;
  *stat = VRNgetstat(run.env, run.lp);
  qcfix::QcpData d;
  if (qcfix::read_model(run.env, run.lp, &d) != 0) return HUGE_VAL;
  std::vector<double> x(d.c.n);
  if (VRNgetx(run.env, run.lp, x.data(), 0, d.c.n - 1) != 0) return HUGE_VAL;
  return largest_miss(d, x);
}

// One barrier run of m, read from its LP text, presolve on or off and with
// VRN_PARAM_CALCQCPDUALS duals unless negative: optimal, within 1e-6 of the
// model as loaded and, with the duals kept (2), meeting the KKT conditions
// (and m's hand optimum when it has one).  *z its objective value.
void expect_optimum_keeps_model(const qcfix::QcpModel &m, int presolve, int duals, double *z) {
  SCOPED_TRACE(std::string(m.name) + " presolve " + std::to_string(presolve) + " duals " + std::to_string(duals));
  TextRun run("m.lp", m.lp, presolve);
  ASSERT_EQ(run.read_status, 0);
  int stat = -1;
  const double miss = barrier_miss(run, duals, &stat);
  ASSERT_EQ(stat, VRN_STAT_OPTIMAL);
  EXPECT_LE(miss, 1e-6);
  ASSERT_EQ(VRNgetobjval(run.env, run.lp, z), 0);
  if (duals != 2) return;
  qcfix::CheckOptions o;
  o.hand_optimum = !m.xstar.empty();
  o.feas = 1e-6;
  o.opt = 1e-4;
  o.obj = 1e-6;
  const qcfix::QcpReport r = qcfix::check(run.env, run.lp, m, o);
  EXPECT_TRUE(r.ok) << r.first;
}

}  // namespace

// Optima of QCPs that a sweep of random models found off their model as
// loaded by more than the feasibility tolerance (presolve on), the causes in
// the comments; each must keep its bounds within VRN_PARAM_EPRHS (1e-6) and
// its rows and quadratic constraints within 1e-6 of the larger of 1, the
// side and the largest term, presolve on and off, and meet the KKT
// conditions (qcfix, with the duals of VRN_PARAM_CALCQCPDUALS 2), which
// certify the optimum where no hand optimum is given.
TEST(QcpSolve, OptimaKeepTheModelAsLoaded) {
  std::vector<qcfix::QcpModel> models;
  // The linear part -0.06 x3 of q2 goes into a cone through a row whose head
  // has coefficient 1 and x3 about 0.018: x3 eliminated there came back from
  // a head whose bounds encode [0, 3] as a range of 0.05 at 40, missing 3 by
  // 2.4e-6.
  models.push_back({"bound-through-a-cone-head",
                    "minimize\n obj: 1.2 x1 + 7.28 x2 - 1.18 x3 - 7.16 x4\n"
                    "subject to\n c1: 3 x1 - 4 x2 - 5.25 x3 <= -31.75\n q1: [ - x2 ^ 2 + x4 ^ 2 ] >= 0\n"
                    " q2: - 0.06 x3 + [ - 5 x1 ^ 2 + 8 x2 * x1 + 2 x3 * x1 - 4 x2 ^ 2 - 4 x3 * x2 - 2 x3 ^ 2 ]"
                    " >= -132.18\n"
                    "bounds\n -2 <= x1 <= 5\n -1 <= x2 <= 4\n 0 <= x3 <= 3\n 0 <= x4 <= 5\nend\n",
                    {}, VRN_STAT_OPTIMAL, {}, 0});
  // The same through 0.11 x3 of q2, with x3 also in c1: c1 missed by 6.3e-5.
  models.push_back({"row-through-a-cone-head",
                    "minimize\n obj: - 2.36 x1 + 7.72 x2 + 8.78 x3 + 3.09 x4 + 1.67 x5\n"
                    "subject to\n c1: - 3.09 x1 - 2.54 x2 - 3.02 x3 + 2.9 x4 = 1.842\n c2: - 1.95 x4 - x6 = -4.875\n"
                    " q1: [ 1.25 x2 ^ 2 - x3 * x2 + 2 x4 * x2 + 2 x3 ^ 2 + x4 * x3 + 1.25 x4 ^ 2 ] <= 8.205\n"
                    " q2: 0.11 x3 + [ 2.25 x4 ^ 2 - 3 x5 * x4 + x5 ^ 2 ] <= 47.2985\n"
                    "bounds\n x1 = 5\n -2 <= x2 <= -1\n -3 <= x3 <= -1\n -inf <= x4 <= 4\n -3 <= x5 <= 0\n"
                    " 0 <= x6 <= 2\nend\n",
                    {}, VRN_STAT_OPTIMAL, {}, 0});
  // -0.02 x1 of q1 the same way, x1 then in every cone row 144 times over:
  // an objective constant of 48506 beside an optimum of -16.9, q1 missed by
  // 6e-3.
  models.push_back({"quadratic-row-through-a-cone-head",
                    "minimize\n obj: - 6.99 x1 + 1.72 x2\n"
                    "subject to\n q1: - 0.02 x1 + [ 1.25 x1 ^ 2 + 5 x2 * x1 + 5 x2 ^ 2 ] <= 137.8425\n"
                    " q2: - 0.7 x2 + [ 1.25 x1 ^ 2 - 1.5 x2 * x1 + 2.25 x2 ^ 2 ] <= 93.6125\n"
                    "bounds\n -inf <= x1 <= 1\n -inf <= x2 <= 7\nend\n",
                    {}, VRN_STAT_OPTIMAL, {}, 0});
  // The product x4 x2 = 25 of q1 as a difference of squares of about 222 and
  // 196: the rows met to 1e-8 miss q1 by 3e-5 (1.2e-6 of its terms) until
  // the rows are met more closely.
  models.push_back({"product-term-cancelling",
                    "minimize\n obj: 7.27 x1 - 2.29 x2 + 1.93 x3 - 4.12 x4 + [ 3 x1 ^ 2 + x2 ^ 2 + 2 x4 ^ 2 ] / 2\n"
                    "subject to\n c1: - 0.88 x1 + 1.13 x2 - 2.67 x4 = -73.22\n c2: - 2.31 x1 = 8.085\n"
                    " c3: 2.38 x1 - 2.14 x2 + 3.37 x3 - 0.92 x4 <= -42.89\n c5: 1.95 x2 >= -0.05\n"
                    " q1: [ x1 ^ 2 - x4 * x2 + 4 x3 ^ 2 ] <= 0\n q2: [ 0.25 x1 ^ 2 - 2 x3 * x1 + 4 x3 ^ 2 ] <= 7.0625\n"
                    "bounds\n -inf <= x1 <= -1\n x3 >= -2\nend\n",
                    {}, VRN_STAT_OPTIMAL, {}, 0});
  // x1 from the doubleton c2 through x2 (pivot 0.16 against 2.51): x2's 1e-8
  // comes back 16 times over, x1 above 7 by 1.4e-6.
  models.push_back({"bound-through-a-doubleton",
                    "minimize\n obj: 8.07 x1 + 4.78 x2 - 6.57 x3 + [ x1 ^ 2 + 2 x2 ^ 2 + 3 x3 ^ 2 ] / 2\n"
                    "subject to\n c2: 0.16 x1 + 2.51 x2 = 13.965\n c3: 3.12 x1 - 0.5 x2 + 1.34 x3 = 42.245\n"
                    " q1: [ - x3 * x1 + x2 ^ 2 ] <= 0\n q2: [ - 1.25 x2 ^ 2 ] >= -39.8125\n"
                    "bounds\n 1 <= x1 <= 7\n 1 <= x2 <= 6\nend\n",
                    {}, VRN_STAT_OPTIMAL, {}, 0});
  // A single feasible point: q2 reads x3² <= x1 x7 <= 16 and c1 x3 >= 4 -
  // (2.49/2.08) x5 with x5 <= 0 (c3), so x1 = 1, x7 = 16, x3 = 4, x5 = 0, and
  // c4 gives x6 = -1.5; x2 = 2, x4 = 5 fixed.  z* = 2.61.  With the duals
  // kept (2) presolve leaves an objective constant of 1408, a gap of 1e-8 of
  // it is 5e-6 of z*, and x6, which c4 holds with 0.04 against 1.14 on x7,
  // was 1.8e-5 off: z 2.609887.
  models.push_back({"single-point-beside-a-large-constant",
                    "minimize\n obj: - 1.34 x1 + 1.21 x2 + 6.46 x3 - 0.98 x4 + 1.32 x5 + 6.22 x6 - 0.63 x7\n"
                    "subject to\n c1: - 1.25 x1 - 0.46 x2 - 2.08 x3 - 0.74 x4 - 2.49 x5 <= -14.19\n"
                    " c2: - 3.54 x1 + 2.41 x6 - 3.03 x7 <= -53.635\n c3: 2.06 x5 <= 0\n"
                    " c4: 0.52 x1 - 1.83 x5 - 0.04 x6 + 1.14 x7 = 18.82\n"
                    " q1: 2.21 x3 + [ - 3.25 x2 ^ 2 + 2 x6 * x2 - 1.25 x6 ^ 2 ] >= -13.4725\n"
                    " q2: [ x7 * x1 - x3 ^ 2 ] >= 0\n"
                    " q3: 0.43 x6 + [ 5 x2 ^ 2 + 3 x4 * x2 - 2 x6 * x2 + 1.25 x4 ^ 2 - x6 * x4 + 0.25 x6 ^ 2 ]"
                    " <= 95.1675\n"
                    "bounds\n 0 <= x1 <= 1\n x2 = 2\n x3 >= 1\n x4 = 5\n -inf <= x5 <= 0\n x6 >= -2\n"
                    " 5 <= x7 <= 16\nend\n",
                    {}, VRN_STAT_OPTIMAL,
                    {{"x1", 1}, {"x2", 2}, {"x3", 4}, {"x4", 5}, {"x5", 0}, {"x6", -1.5}, {"x7", 16}},
                    2.61});
  // q4 defines x5 through terms of 16217; q1 holds x3 >= 59.2 and c1
  // (x5 >= -2 through q4) x3 <= 59.2: the one feasible point x3 = 59.2,
  // x5 = -2.  x3 off by 1.6e-5, well within q4's terms (the
  // copy's row from c1 carries them), moved x5 by 4.4e-3 and c1 missed its
  // side -3.35 by 2.2e-3; met to a hundredth of the tolerance it still
  // missed by 2.2e-5.
  models.push_back({"row-through-a-large-definition",
                    "minimize\n obj: 3.71 x1 - 2.92 x2 + 0.15 x3 + 8.74 x4 - 0.14 x5\n"
                    "subject to\n c1: - 0.87 x4 - 0.5 x5 <= -3.35\n q1: [ 4 x1 ^ 2 - x3 * x2 + 4 x4 ^ 2 ] <= 0\n"
                    " q2: [ x1 ^ 2 ] <= 50\n q3: - 2.91 x4 + [ 1.25 x4 ^ 2 ] <= 18.2\n"
                    " q4: 2 x5 + [ 4.5 x3 ^ 2 + 1.5 x4 * x3 + 0.25 x4 ^ 2 ] = 16217.13\n"
                    "bounds\n x1 = 7\n x2 = 5\n 2 <= x3 <= 61\n x4 = 5\n x5 free\nend\n",
                    {}, VRN_STAT_OPTIMAL, {}, 0});
  // x2 >= 0 with no upper bound, the optimum at x2 = 0 through the
  // quadratic equality q2: x2 came back at -2.2e-6, and the check took the
  // infinite upper bound as the size of the lower one's tolerance.
  models.push_back({"bound-beside-an-infinite-one",
                    "minimize\n obj: 4.22 x1 - 2.41 x2 - 1.84 x3\n"
                    "subject to\n c1: - 2.74 x1 + 0.58 x2 = -10.96\n c2: 0.1 x1 >= -0.6\n"
                    " c3: - 0.46 x1 + 2.5 x2 <= 0.16\n q1: - 0.39 x1 + [ 5 x1 ^ 2 ] <= 78.94\n"
                    " q2: 3 x3 + [ 4 x1 ^ 2 + 2 x2 * x1 + 0.25 x2 ^ 2 ] = 65.5\n"
                    "bounds\n x1 >= 2\n x3 free\nend\n",
                    {}, VRN_STAT_OPTIMAL, {}, 0});
  for (const qcfix::QcpModel &m : models)
    for (int presolve : {1, 0})
      for (int duals : {-1, 0, 2}) {
        double z = 0;
        expect_optimum_keeps_model(m, presolve, duals, &z);
      }
}

// Optima of QCPs with a quadratic equality whose definition, substituted into
// the objective, leaves a constant and a quadratic term of some 14,000 beside
// an optimum of 76 (and of 12,900 beside -354): presolve's aggregation gave
// the copy right-hand sides in the thousands, the barrier met its rows to a
// tolerance relative to them, and the residuals it left, times duals of 100
// to 240, put the objective of the point postsolve rebuilt 1.3e-3 (1.8e-5 of
// the optimum) above the value the barrier reached, presolve on, while it
// was reported optimal.  Every run — presolve on and off, with and without
// the constraints' duals — must end optimal within 1e-6 of the model as
// loaded, with the same objective to 1e-6 of its size, and meet the KKT
// conditions with the duals kept.
TEST(QcpSolve, OptimaBesideACancellingDefinitionAgreeAcrossPresolve) {
  const std::vector<qcfix::QcpModel> models = {
      {"definition-of-14000-beside-76",
       "minimize\n obj: - 8.07 x1 + 5.65 x2 + 6.68 x3 + 0.67 x4 - 0.09 x5 + 1.25 x6\n"
       "subject to\n c1: 1.07 x1 + 3.8 x2 = 19.616\n c2: 3.82 x1 + 3.2 x2 >= 12.016\n"
       " c3: 1.03 x1 - 0.73 x3 + 2.02 x4 - 2.6 x5 >= 151.7992\n c4: - 3.58 x4 - 0.5 x6 >= -259.9408\n"
       " c5: - 0.79 x2 - 1.45 x3 + 2.8 x4 = 196.533\n"
       " q1: [ 4 x1 ^ 2 + x2 ^ 2 - x4 * x3 + 4 x5 ^ 2 ] <= 0\n q2: - x6 + [ 2.25 x4 ^ 2 ] = 11747.8921\n"
       "bounds\n -3 <= x1 <= -1\n -inf <= x2 <= 6\n 0 <= x3 <= 2\n 0 <= x4 <= 74\n x5 free\n x6 free\nend\n",
       {}, VRN_STAT_OPTIMAL, {}, 0},
      {"definition-of-12900-beside-354",
       "minimize\n obj: 0.17 x1 - 0.25 x2 + 4.9 x3 - 8.11 x4 + 1.62 x5 - 1.77 x6\n"
       "  + [ 2 x2 ^ 2 + x3 ^ 2 + x4 ^ 2 + x5 ^ 2 ] / 2\n"
       "subject to\n c1: - 1.49 x2 - 0.5 x6 <= -108.6325\n c2: - 2.35 x4 = 0\n"
       " c3: - 0.21 x2 + 0.2 x5 - x7 = -17.3925\n"
       " q1: - 0.62 x3 + [ - 1.25 x3 ^ 2 - 0.5 x4 * x3 - 3.25 x4 ^ 2 ] >= -19.4825\n"
       " q2: [ 4 x1 ^ 2 - x5 * x2 + 4 x3 ^ 2 ] <= 0\n q3: 1.33 x4 + 2.74 x3 + [ 5 x3 ^ 2 ] <= 70.84\n"
       " q4: x6 + [ 3.25 x1 ^ 2 + 3 x2 * x1 + 1.5 x5 * x1 + 2.25 x2 ^ 2 + 0.25 x5 ^ 2 ] = 12985.578125\n"
       "bounds\n x1 free\n x3 >= 1\n x4 free\n x6 free\n 0 <= x7 <= 3\nend\n",
       {}, VRN_STAT_OPTIMAL, {}, 0},
  };
  for (const qcfix::QcpModel &m : models) {
    double lowest = HUGE_VAL, highest = -HUGE_VAL;
    for (int presolve : {1, 0})
      for (int duals : {-1, 2}) {
        double z = HUGE_VAL;
        expect_optimum_keeps_model(m, presolve, duals, &z);
        lowest = std::min(lowest, z);
        highest = std::max(highest, z);
      }
    EXPECT_LE(highest - lowest, 1e-6 * std::max(1.0, std::fabs(lowest))) << m.name << ": " << lowest << " to "
                                                                         << highest;
  }
}

namespace {

// A small QCP held as data, so that the test can write it as LP text and
// judge a ray on it by its own recession test.  Columns x1 .. xn; the
// objective c'x + ½ Σ qobj_j x_j²; linear rows as dense coefficients;
// quadratic rows with dense linear parts and (i, j, v) terms v x_i x_j.
struct RayModel {
  const char *what;
  int objsen;  // 1 minimise, -1 maximise
  std::vector<double> lb, ub, c, qobj;
  struct Row {
    std::vector<double> a;
    char sense;
    double rhs;
  };
  struct QRow {
    std::vector<double> a;
    std::vector<std::tuple<int, int, double>> q;
    char sense;
    double rhs;
  };
  std::vector<Row> rows;
  std::vector<QRow> qrows;
};

constexpr double kNoBound = 1e20;

std::string lp_text(const RayModel &m) {
  const int n = static_cast<int>(m.c.size());
  auto term = [](double v, const std::string &x) {
    char b[64];
    std::snprintf(b, sizeof b, " %c %.17g %s", v < 0 ? '-' : '+', std::fabs(v), x.c_str());
    return std::string(b);
  };
  auto col = [](int j) { return "x" + std::to_string(j + 1); };
  auto sense = [](char s) { return std::string(s == 'L' ? " <= " : s == 'G' ? " >= " : " = "); };
  std::string t = m.objsen > 0 ? "minimize\n obj:" : "maximize\n obj:";
  for (int j = 0; j < n; ++j) t += term(m.c[j], col(j));
  if (!m.qobj.empty()) {
    t += " + [";
    for (int j = 0; j < n; ++j)
      if (m.qobj[j] != 0) t += term(m.qobj[j], col(j) + " ^ 2");
    t += " ] / 2";
  }
  t += "\nsubject to\n";
  for (size_t i = 0; i < m.rows.size(); ++i) {
    t += " c" + std::to_string(i + 1) + ":";
    for (int j = 0; j < n; ++j)
      if (m.rows[i].a[j] != 0) t += term(m.rows[i].a[j], col(j));
    t += sense(m.rows[i].sense) + std::to_string(m.rows[i].rhs) + "\n";
  }
  for (size_t k = 0; k < m.qrows.size(); ++k) {
    const RayModel::QRow &q = m.qrows[k];
    t += " q" + std::to_string(k + 1) + ":";
    for (int j = 0; j < n; ++j)
      if (q.a[j] != 0) t += term(q.a[j], col(j));
    t += " + [";
    for (const auto &[i, j, v] : q.q) t += term(v, i == j ? col(i) + " ^ 2" : col(i) + " * " + col(j));
    t += " ]" + sense(q.sense) + std::to_string(q.rhs) + "\n";
  }
  t += "bounds\n";
  for (int j = 0; j < n; ++j) {
    const bool lo = m.lb[j] > -kNoBound, hi = m.ub[j] < kNoBound;
    if (!lo && !hi) t += " " + col(j) + " free\n";
    else if (!lo) t += " -inf <= " + col(j) + " <= " + std::to_string(m.ub[j]) + "\n";
    else if (!hi) t += " " + col(j) + " >= " + std::to_string(m.lb[j]) + "\n";
    else t += " " + std::to_string(m.lb[j]) + " <= " + col(j) + " <= " + std::to_string(m.ub[j]) + "\n";
  }
  return t + "end\n";
}

// Why d (scaled to a largest entry of 1) is no ray that proves m unbounded,
// or "" when it is one: each bound's recession, each row's sense, each
// quadratic row's recession cone (d'Qd < 0 inside a cone, else d'Qd = 0 and
// the linear part not growing; both 0 for an equality), no growth of the
// objective's quadratic part and a falling objective, each to 1e-6.
std::string ray_fault(const RayModel &m, std::vector<double> d) {
  const int n = static_cast<int>(m.c.size());
  double size = 0;
  for (double v : d) size = std::max(size, std::fabs(v));
  if (!(size > 0)) return "zero ray";
  for (double &v : d) v /= size;
  const double tol = 1e-6;
  for (int j = 0; j < n; ++j)
    if ((m.lb[j] > -kNoBound && d[j] < -tol) || (m.ub[j] < kNoBound && d[j] > tol))
      return "column " + std::to_string(j) + " leaves its bound";
  for (size_t i = 0; i < m.rows.size(); ++i) {
    double a = 0;
    for (int j = 0; j < n; ++j) a += m.rows[i].a[j] * d[j];
    const char s = m.rows[i].sense;
    if ((s != 'G' && a > tol) || (s != 'L' && a < -tol)) return "row " + std::to_string(i) + " leaves its sense";
  }
  for (size_t k = 0; k < m.qrows.size(); ++k) {
    const RayModel::QRow &q = m.qrows[k];
    const double sg = q.sense == 'G' ? -1.0 : 1.0;
    double dqd = 0, ad = 0;
    for (const auto &[i, j, v] : q.q) dqd += sg * v * d[i] * d[j];
    for (int j = 0; j < n; ++j) ad += sg * q.a[j] * d[j];
    const bool fault = q.sense == 'E' ? (std::fabs(dqd) > tol || std::fabs(ad) > tol)
                                      : (dqd > tol || (dqd >= -tol && ad > tol));
    if (fault) return "quadratic row " + std::to_string(k) + " leaves its recession cone";
  }
  double cd = 0;
  for (int j = 0; j < n; ++j) {
    cd += m.objsen * m.c[j] * d[j];
    if (!m.qobj.empty() && m.qobj[j] != 0 && std::fabs(d[j]) > tol)
      return "column " + std::to_string(j) + " grows the quadratic objective";
  }
  return cd < -tol ? "" : "the objective does not fall";
}

}  // namespace

// Unbounded QCPs of a sweep of random models whose barrier answers were
// "unbounded" with the direction of a far-out iterate as the ray: it kept a
// finite part on columns of the quadratic objective (so the objective grows
// along it), moved a quadratic equality's linear part, or barely improved the
// objective.  An unbounded answer must come with a ray that proves it on the
// model as loaded; otherwise the answer is undecided (status 6), never an
// unbounded verdict on a ray that is none.  The first case's true ray (x5
// alone) is found, presolve on and off.
TEST(QcpSolve, UnboundedAnswersComeWithARayOfTheModel) {
  const double I = kNoBound;
  const RayModel cases[] = {
      {"cone beside a quadratic objective",
       1,
       {-I, -I, 1, 2, 2},
       {-3, I, I, I, I},
       {7.89, 2.8, -6.66, 3.75, -2.78},
       {1, 3, 1, 1, 0},
       {{{0, 0, 0, 0, 0.77}, 'G', 1.31}, {{-1.12, 1.56, 2.27, 0, 0.78}, 'G', 11.105}},
       {{{0, 0, 0, 0, 0}, {{3, 3, 1}, {4, 4, -1}}, 'L', 0}}},
      {"concave maximisation with an ellipsoid",
       -1,
       {0, 1, -I, -I, -1, -I},
       {0, I, -2, I, I, 3},
       {-5.17, -7.69, 4.79, 0.95, -7.89, 2.99},
       {-1, -2, 0, 0, 0, -2},
       {{{2.51, -2.31, 2.01, 0, 1.95, 0}, 'L', -13.05}, {{0, 0.95, 0, -1.51, 0, 0}, 'L', 3.605}},
       {{{0, 0, 0.93, 0, 0, 0}, {{0, 0, 3.25}, {5, 0, -0.5}, {5, 5, 1.25}}, 'L', -2.435}}},
      {"rotated cone beside a quadratic objective",
       1,
       {-I, 0, -I, -2, -I, 0, -4},
       {8, I, I, I, I, I, I},
       {3.04, 0.39, 6.53, -3.17, -5.98, 4.49, -4.86},
       {0, 0, 3, 0, 0, 0, 1},
       {{{0, 2.24, 3.59, 0, 0, 0, 0}, 'L', 15.25}},
       {{{0, 0, 0, 0, 0, 0, 0}, {{0, 0, 1}, {5, 1, -1}}, 'L', 0}}},
      {"quadratic equalities",
       1,
       {1, 0, -I, -I, -I, 2, -I},
       {I, I, 4, 2, I, 42, I},
       {-5.67, 1.94, -8.46, 6.79, -4.07, 2.32, 0},
       {},
       {{{0, 0, -1.63, 0, 0, 0, 0}, 'E', -4.075}},
       {{{0, 0, 0, -0.41, 0, 0, 0}, {{2, 2, 0.25}, {3, 2, -1}, {3, 3, 1.25}}, 'L', 1.5625},
        {{0, 0, 0, 0, 0, 0, 0}, {{0, 0, -4}, {5, 1, 1}, {2, 2, -4}}, 'G', 0},
        {{2.67, 0, 0, 0, 0, 0, 0}, {{0, 0, 4}}, 'L', 46.01},
        {{0, 0, 0, 0, 0, 0, -2}, {{1, 1, 1.25}, {3, 3, 1.25}}, 'E', 4.8125}}},
  };
  for (const RayModel &m : cases) {
    for (int presolve : {1, 0}) {
      SCOPED_TRACE(std::string(m.what) + " presolve " + std::to_string(presolve));
      TextRun run("ray.lp", lp_text(m), presolve);
      ASSERT_EQ(run.read_status, 0) << lp_text(m);
      ASSERT_EQ(VRNbaropt(run.env, run.lp), 0);
      const int stat = VRNgetstat(run.env, run.lp);
      ASSERT_TRUE(stat == VRN_STAT_UNBOUNDED || stat == VRN_STAT_NUM_BEST) << stat;
      if (&m == &cases[0]) {
        EXPECT_EQ(stat, VRN_STAT_UNBOUNDED);
      }
      if (stat != VRN_STAT_UNBOUNDED) continue;
      std::vector<double> ray(m.c.size(), 0.0);
      ASSERT_EQ(VRNgetray(run.env, run.lp, ray.data()), 0);
      EXPECT_EQ(ray_fault(m, ray), "");
    }
  }
}

// QCPs whose fixed columns leave each quadratic constraint on one column, so
// that presolve turns it into bounds and hands the barrier a linear copy:
//   min: x1 = 1 in x1 + x11^2 <= 8.84 leaves x11 in [-2.8, 2.8];
//   max: x2 = x6 = -1 leave x8^2 >= 5 (x8 >= sqrt 5, x8 >= 0) and
//        8 x7^2 + 12 x7 + 17 <= 67, x7 between the roots (-12 -+ sqrt 1744)/16.
// The barrier's optimum of such a copy once missed one of its bounds by a
// little more than VRN_PARAM_EPRHS and ended at its best point (6), where a
// solve to a tighter tolerance reaches the optimum.  Each ends optimal at the
// optimum of the linear program with those bounds written out (solved by the
// dual simplex), its point on the model's bounds, rows and constraints.
TEST(QcpSolve, QuadraticConstraintsPresolvedToBoundsEndOptimal) {
  const std::string head109 =
      "minimize\n obj: - 9 x1 - 9 x2 + 4 x3 - 4 x4 + 3 x5 + 7.95 x6 + 3.6 x7 - 4.26 x8 + 8.21 x9 - 3.56 x10"
      " + 7.54 x11\nsubject to\n"
      " c1: - 3 x1 - 6 x2 - 6 x4 - 4 x5 - 4.11 x7 + 3.53 x9 + 4.7 x10 >= 6.438\n"
      " c2: 5 x3 + 0.82 x6 - 5.1 x9 + 5.04 x10 - 5.09 x11 >= 43.6\n"
      " c3: - 3 x1 - 5 x2 + x3 + 2.9 x6 - 3.83 x7 - 3.67 x9 - 4.11 x10 - 1.51 x11 >= -5.668\n";
  const std::string bounds109 =
      " x1 = 1\n x2 = 0\n x3 = 0\n x4 = -1\n x5 = 0\n -2 <= x6 <= 6\n -2 <= x7 <= 2\n -1 <= x8 <= 1\n"
      " -3 <= x9 <= 0\n -1 <= x10 <= 5\n";
  const std::string head563 =
      "maximize\n obj: 7 x1 - 5 x2 + 8 x3 + 3 x4 - 5 x5 + 7 x6 + 7.46 x7 + 6.03 x8 + 6.16 x9 + 4.06 x10 + 1.55 x11"
      " - 7.88 x12\nsubject to\n"
      " c1: - 5 x2 + 2 x3 - 6 x4 + x5 + 4 x6 + 4.27 x7 - 3.69 x9 - 0.47 x10 + 5.86 x11 <= -3.697\n";
  const std::string bounds563 =
      " x1 = 0\n x2 = -1\n x3 = 0\n x4 = 0\n x5 = 1\n x6 = -1\n -3 <= x9 <= 5\n 0 <= x10 <= 6\n"
      " -4 <= x11 <= 3\n 0 <= x12 <= 4\n";
  char x7_bounds[96], x8_bounds[64];
  std::snprintf(x7_bounds, sizeof x7_bounds, " %.17g <= x7 <= %.17g\n", std::max(-3.0, (-12 - std::sqrt(1744.0)) / 16),
                std::min(2.0, (-12 + std::sqrt(1744.0)) / 16));
  std::snprintf(x8_bounds, sizeof x8_bounds, " %.17g <= x8 <= 4\n", std::sqrt(5.0));
  const struct {
    const char *name;
    std::string qcp, lp;
  } cases[] = {
      {"one column left in x1 + x11^2", head109 + " q1: x1 + [ x11 ^ 2 ] <= 8.84\nbounds\n" + bounds109 +
                                            " -4 <= x11 <= 2\nend\n",
       head109 + "bounds\n" + bounds109 + " -2.8 <= x11 <= 2\nend\n"},
      {"one column left in two forms",
       head563 + " q1: [ 4 x2 ^ 2 + x6 ^ 2 - x8 ^ 2 ] <= 0\n"
                 " q2: [ 5 x2 ^ 2 + 8 x6 * x2 - 4 x7 * x2 + 4 x6 ^ 2 - 8 x7 * x6 + 8 x7 ^ 2 ] <= 67\nbounds\n" +
           bounds563 + " -3 <= x7 <= 2\n 0 <= x8 <= 4\nend\n",
       head563 + "bounds\n" + bounds563 + x7_bounds + x8_bounds + "end\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TextRun lin("lin.lp", c.lp, 1);
    ASSERT_EQ(lin.read_status, 0);
    ASSERT_EQ(VRNsetintparam(lin.env, VRN_PARAM_LPMETHOD, 2), 0);
    ASSERT_EQ(VRNlpopt(lin.env, lin.lp), 0);
    ASSERT_EQ(VRNgetstat(lin.env, lin.lp), VRN_STAT_OPTIMAL);
    double z_lin = 0;
    ASSERT_EQ(VRNgetobjval(lin.env, lin.lp, &z_lin), 0);
    TextRun run("qcp.lp", c.qcp, 1);
    ASSERT_EQ(run.read_status, 0);
    ASSERT_EQ(VRNbaropt(run.env, run.lp), 0);
    EXPECT_EQ(VRNgetstat(run.env, run.lp), VRN_STAT_OPTIMAL);
    if (VRNgetstat(run.env, run.lp) != VRN_STAT_OPTIMAL) continue;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(run.env, run.lp, &z), 0);
    EXPECT_NEAR(z, z_lin, 1e-6 * (1 + std::fabs(z_lin)));
    // The point on the linear program's rows and bounds, which are the QCP's
    // rows with its constraints as bounds: the columns by name.
    const int n = VRNgetnumcols(lin.env, lin.lp), m = VRNgetnumrows(lin.env, lin.lp);
    std::vector<double> x(n), lb(n), ub(n), rhs(m), act(m, 0.0);
    std::vector<char> sense(m);
    for (int j = 0; j < n; ++j) {
      char name[16];
      std::snprintf(name, sizeof name, "x%d", j + 1);
      int jl = -1, jq = -1;
      ASSERT_EQ(VRNgetcolindex(lin.env, lin.lp, name, &jl), 0) << name;
      ASSERT_EQ(VRNgetcolindex(run.env, run.lp, name, &jq), 0) << name;
      ASSERT_EQ(VRNgetx(run.env, run.lp, &x[jl], jq, jq), 0);
    }
    ASSERT_EQ(VRNgetlb(lin.env, lin.lp, lb.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetub(lin.env, lin.lp, ub.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetrhs(lin.env, lin.lp, rhs.data(), 0, m - 1), 0);
    ASSERT_EQ(VRNgetsense(lin.env, lin.lp, sense.data(), 0, m - 1), 0);
    for (int j = 0; j < n; ++j) {
      EXPECT_GE(x[j], lb[j] - 1e-6) << j;
      EXPECT_LE(x[j], ub[j] + 1e-6) << j;
      for (int i = 0; i < m; ++i) {
        double a = 0;
        ASSERT_EQ(VRNgetcoef(lin.env, lin.lp, i, j, &a), 0);
        act[i] += a * x[j];
      }
    }
    for (int i = 0; i < m; ++i) {
      const double tol = 1e-6 * (1 + std::fabs(rhs[i]));
      if (sense[i] != 'G') {
        EXPECT_LE(act[i], rhs[i] + tol) << "row " << i;
      }
      if (sense[i] != 'L') {
        EXPECT_GE(act[i], rhs[i] - tol) << "row " << i;
      }
    }
  }
}
