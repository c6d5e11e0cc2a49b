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
// a SAV file ('E', the one other letter its reader takes).  The MIP search
// takes a quadratic equality through its aggregation, which finds no column
// to eliminate here (5002); every other letter is refused there too.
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
          if (src.sense == 'E') expected = VRNERR_Q_NOT_POS_DEF;
        }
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
// the API and from an MPS file with an empty QCMATRIX section).  The answer
// is unbounded, or at worst infeasible or unbounded, never infeasible;
// presolve on and off, and the same with y integer for the MIP search.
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
          EXPECT_TRUE(stat == VRN_STAT_UNBOUNDED || stat == VRN_STAT_INForUNBD) << stat;
        }
      }
    }
  }
}

}  // namespace
