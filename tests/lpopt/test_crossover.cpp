// The crossovers from start values without a basis, on small shared Netlib
// models: from an optimum moved into the interior, the primal and the dual
// simplex reach an optimal basis that the test checks itself (feasibility,
// basis size, nonbasic columns at their bounds, signs of reduced costs and
// duals, d = c - A'pi, the known optimum), with the move counts in the log and
// in the counters; then the log lines, the callback cadence, a stop by the
// callback, and the cost shifts of the pushes' reduced costs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "crossover_check.h"
#include "lpopt/crossoverint.h"
#include "lpopt/dualopt.h"
#include "problem/load.h"
#include "runtime/callback.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

const std::vector<std::string> kSmall = {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105"};

class CrossoverSmall : public ::testing::TestWithParam<std::string> {};

TEST_P(CrossoverSmall, PrimalCrossoverFromAnInteriorPointEndsAtAnOptimalBasis) {
  xcheck::run_from_interior(GetParam(), 1);
}

TEST_P(CrossoverSmall, DualCrossoverFromAnInteriorPointEndsAtAnOptimalBasis) {
  xcheck::run_from_interior(GetParam(), 2);
}

INSTANTIATE_TEST_SUITE_P(Netlib, CrossoverSmall, ::testing::ValuesIn(kSmall));

// The average of two different optimal vertices is an interior optimum: the
// crossover starts from it on a small LP with a face of optima and ends at a
// vertex with the optimal objective.
TEST(Crossover, AverageOfTwoOptimaOfADegenerateLp) {
  // min -x - y  s.t.  x + y <= 4, x <= 3, y <= 3 (optima (3,1) and (1,3)).
  const double kInf = VRN_INFBOUND;
  vtest::DenseLp t{"face", 1, {-1, -1}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, 0}, {0, 1}}, "LLL", {4, 3, 3}, {}, 1, -4};
  for (int method : {1, 2}) {
    vtest::LoadedLp L(t, false);
    VRNsetintparam(L.env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(L.env, VRN_PARAM_ADVIND, 1);
    VRNCHANNELptr res = nullptr, w = nullptr, e = nullptr, lg = nullptr;
    ASSERT_EQ(VRNgetchannels(L.env, &res, &w, &e, &lg), 0);
    vtest::TextCapture cap;
    VRNaddfuncdest(L.env, res, &cap, &vtest::TextCapture::put);
    std::vector<double> x = {2, 2}, pi = {-1, 0, 0};
    ASSERT_EQ(VRNcopystart(L.env, L.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
    ASSERT_EQ(method == 1 ? VRNprimopt(L.env, L.lp) : VRNdualopt(L.env, L.lp), 0);
    int stat = 0;
    double z = 0;
    std::vector<double> xs(2), ps(3), sl(3), dj(2);
    ASSERT_EQ(VRNsolution(L.env, L.lp, &stat, &z, xs.data(), ps.data(), sl.data(), dj.data()), 0);
    EXPECT_EQ(stat, VRN_STAT_OPTIMAL);
    EXPECT_NEAR(z, -4, 1e-9);
    // A vertex: one of the two optima.
    bool vertex = (std::fabs(xs[0] - 3) < 1e-9 && std::fabs(xs[1] - 1) < 1e-9) ||
                  (std::fabs(xs[0] - 1) < 1e-9 && std::fabs(xs[1] - 3) < 1e-9);
    EXPECT_TRUE(vertex) << xs[0] << " " << xs[1];
    EXPECT_NE(cap.text.find(method == 1 ? "Primal crossover." : "Dual crossover."), std::string::npos) << cap.text;
    xcheck::Moves mv = xcheck::moves_in_log(cap.text);
    EXPECT_EQ(VRNgetcrossppushcnt(L.env, L.lp), mv.ppush);
    EXPECT_EQ(VRNgetcrosspexchcnt(L.env, L.lp), mv.pexch);
    EXPECT_EQ(VRNgetcrossdpushcnt(L.env, L.lp), mv.dpush);
    EXPECT_EQ(VRNgetcrossdexchcnt(L.env, L.lp), mv.dexch);
    VRNdelfuncdest(L.env, res, &cap, &vtest::TextCapture::put);
  }
}

// The log of the primal crossover: the heading, the "Fixing" line with the
// superbasic count, a "PMoves" line, and the end lines of both halves.
TEST(Crossover, PrimalLogLines) {
  xcheck::Reference r = xcheck::reference("afiro");
  ASSERT_TRUE(r.ok);
  std::vector<double> x, pi;
  xcheck::interior_point(r, &x, &pi);
  vtest::ReadModel S("afiro", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}});
  VRNCHANNELptr res = nullptr, w = nullptr, e = nullptr, lg = nullptr;
  ASSERT_EQ(VRNgetchannels(S.env, &res, &w, &e, &lg), 0);
  vtest::TextCapture cap;
  VRNaddfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
  ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
  ASSERT_EQ(VRNprimopt(S.env, S.lp), 0);
  const std::string &log = cap.text;
  EXPECT_NE(log.find("\nPrimal crossover.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  Primal:  Fixing "), std::string::npos) << log;
  EXPECT_NE(log.find(" PMoves:  Infeasibility "), std::string::npos) << log;
  bool primal_end = log.find("  Primal:  Pushed ") != std::string::npos ||
                    log.find("  Primal:  Fixed no variables.\n") != std::string::npos;
  bool dual_end = log.find("  Dual:  Pushed ") != std::string::npos ||
                  log.find("  Dual:  Fixed no variables.\n") != std::string::npos;
  EXPECT_TRUE(primal_end) << log;
  EXPECT_TRUE(dual_end) << log;
  VRNdelfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
}

// Started at an optimal vertex, the primal superbasis has no superbasics: the
// primal phase prints no "Fixing" line, only "Fixed no variables.", and the
// simplex needs no iteration after the crossover.
TEST(Crossover, VertexStartHasNothingToFix) {
  xcheck::Reference r = xcheck::reference("afiro");
  ASSERT_TRUE(r.ok);
  vtest::ReadModel S("afiro", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}});
  VRNCHANNELptr res = nullptr, w = nullptr, e = nullptr, lg = nullptr;
  ASSERT_EQ(VRNgetchannels(S.env, &res, &w, &e, &lg), 0);
  vtest::TextCapture cap;
  VRNaddfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
  ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, r.x.data(), nullptr, nullptr, r.pi.data()), 0);
  ASSERT_EQ(VRNprimopt(S.env, S.lp), 0);
  const std::string &log = cap.text;
  EXPECT_NE(log.find("\nPrimal crossover.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("  Primal:  Fixing"), std::string::npos) << log;
  EXPECT_NE(log.find("  Primal:  Fixed no variables.\n"), std::string::npos) << log;
  EXPECT_EQ(VRNgetcrossppushcnt(S.env, S.lp) + VRNgetcrosspexchcnt(S.env, S.lp), 0);
  EXPECT_EQ(VRNgetstat(S.env, S.lp), VRN_STAT_OPTIMAL);
  EXPECT_EQ(VRNgetitcnt(S.env, S.lp), 0);
  xcheck::check_basic_optimum(S.env, S.lp, r.model, "afiro");
  VRNdelfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
}

// A display of 0 prints nothing of the crossover, and the counters still count.
TEST(Crossover, QuietRunStillCounts) {
  xcheck::Reference r = xcheck::reference("sc50a");
  ASSERT_TRUE(r.ok);
  std::vector<double> x, pi;
  xcheck::interior_point(r, &x, &pi);
  vtest::ReadModel S("sc50a", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}, {VRN_PARAM_SIMDISPLAY, 0}});
  VRNCHANNELptr res = nullptr, w = nullptr, e = nullptr, lg = nullptr;
  ASSERT_EQ(VRNgetchannels(S.env, &res, &w, &e, &lg), 0);
  vtest::TextCapture cap;
  VRNaddfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
  ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
  ASSERT_EQ(VRNprimopt(S.env, S.lp), 0);
  EXPECT_EQ(cap.text.find("crossover"), std::string::npos) << cap.text;
  long long moves = VRNgetcrossppushcnt(S.env, S.lp) + VRNgetcrosspexchcnt(S.env, S.lp) +
                    VRNgetcrossdpushcnt(S.env, S.lp) + VRNgetcrossdexchcnt(S.env, S.lp);
  EXPECT_GT(moves, 0);
  EXPECT_EQ(VRNgetstat(S.env, S.lp), VRN_STAT_OPTIMAL);
  VRNdelfuncdest(S.env, res, &cap, &vtest::TextCapture::put);
}

// The LP callback is called from the crossovers with their wherefrom codes,
// before the first attempt and then every 100 attempts; a nonzero answer
// stops the run with VRN_STAT_ABORT_USER.
struct CallbackLog {
  std::vector<int> where;
  int stop_at = -1;  // answer nonzero on this call (0-based), -1 never
};
int record_callback(VRNCENVptr, void *, int wherefrom, void *handle) {
  auto *c = static_cast<CallbackLog *>(handle);
  c->where.push_back(wherefrom);
  return c->stop_at >= 0 && static_cast<int>(c->where.size()) - 1 == c->stop_at &&
         (wherefrom == VRN_CALLBACK_PRIMAL_CROSSOVER || wherefrom == VRN_CALLBACK_DUAL_CROSSOVER);
}

TEST(Crossover, CallbackSeesBothHalvesAndCanStop) {
  xcheck::Reference r = xcheck::reference("sc105");
  ASSERT_TRUE(r.ok);
  std::vector<double> x, pi;
  xcheck::interior_point(r, &x, &pi);
  {
    vtest::ReadModel S("sc105", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}, {VRN_PARAM_SIMDISPLAY, 0}});
    CallbackLog cb;
    ASSERT_EQ(VRNsetlpcallbackfunc(S.env, record_callback, &cb), 0);
    ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
    ASSERT_EQ(VRNprimopt(S.env, S.lp), 0);
    int p = 0;
    for (int w : cb.where) p += w == VRN_CALLBACK_PRIMAL_CROSSOVER;
    long long attempts_bound = VRNgetcrossppushcnt(S.env, S.lp) + VRNgetcrosspexchcnt(S.env, S.lp);
    EXPECT_GE(p, 1);
    EXPECT_LE(p, 1 + attempts_bound / 100 + 1);
    EXPECT_EQ(VRNgetstat(S.env, S.lp), VRN_STAT_OPTIMAL);
  }
  {
    vtest::ReadModel S("sc105", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}, {VRN_PARAM_SIMDISPLAY, 0}});
    CallbackLog cb;
    cb.stop_at = 0;
    ASSERT_EQ(VRNsetlpcallbackfunc(S.env, record_callback, &cb), 0);
    ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
    ASSERT_EQ(VRNprimopt(S.env, S.lp), 0);
    ASSERT_FALSE(cb.where.empty());
    EXPECT_EQ(cb.where[0], VRN_CALLBACK_PRIMAL_CROSSOVER);
    EXPECT_EQ(VRNgetstat(S.env, S.lp), VRN_STAT_ABORT_USER);
    // One attempt was made before the callback said stop.
    EXPECT_EQ(VRNgetcrossppushcnt(S.env, S.lp) + VRNgetcrosspexchcnt(S.env, S.lp) <= 1, true);
  }
  {
    vtest::ReadModel S("sc105", {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_ADVIND, 1}, {VRN_PARAM_SIMDISPLAY, 0}});
    CallbackLog cb;
    ASSERT_EQ(VRNsetlpcallbackfunc(S.env, record_callback, &cb), 0);
    ASSERT_EQ(VRNcopystart(S.env, S.lp, nullptr, nullptr, x.data(), nullptr, nullptr, pi.data()), 0);
    ASSERT_EQ(VRNdualopt(S.env, S.lp), 0);
    int dual = 0;
    for (int w : cb.where) dual += w == VRN_CALLBACK_DUAL_CROSSOVER;
    EXPECT_GE(dual, 1);
    EXPECT_EQ(VRNgetstat(S.env, S.lp), VRN_STAT_OPTIMAL);
  }
}

// A repeated run gives the same counts and the same deterministic ticks.
TEST(Crossover, RepeatedRunsAreIdentical) {
  xcheck::Moves a, b;
  xcheck::run_from_interior("adlittle", 1, &a);
  xcheck::run_from_interior("adlittle", 1, &b);
  EXPECT_EQ(a.ppush, b.ppush);
  EXPECT_EQ(a.pexch, b.pexch);
  EXPECT_EQ(a.dpush, b.dpush);
  EXPECT_EQ(a.dexch, b.dexch);
}

// The reduced costs of the pushes after the dual simplex: a reduced cost on
// the wrong side of its target is replaced by 0 and the column's working cost
// takes the replaced amount as a shift; a column whose reduced cost is kept,
// or is already 0, records no shift.
TEST(Crossover, PushCostsShiftOnlyByTheReplacedAmount) {
  vtest::TestEnv env;
  ASSERT_EQ(env.status, 0);
  // Four structural columns, no rows: statuses and targets chosen per case.
  ProblemData d{};
  d.nrows = 0;
  d.ncols = d.ncols_ext = d.nlogical_end = d.ncols_total = 4;
  d.objsen = 1;
  int32_t cstat[4] = {0, 2, 3, 0}, colmark[4] = {0, 0, 0, 0};
  int32_t head[1] = {0};
  SolutionInfo si{};
  si.cstat = cstat;
  si.head = head;
  spx_superbasic_init(&si.primal_superbasics, 4);
  spx_superbasic_init(&si.dual_superbasics, 1);
  BasisHeader bh{};
  bh.colmark = colmark;
  DualState ds{};
  double working[4] = {1, 2, 3, 4};
  ds.working_costs = working;
  vrnlp lp{};
  lp.data = &d;
  lp.solinfo = &si;
  lp.basis_header = &bh;
  lp.dual_state = &ds;
  CrossData x{};
  x.env = env.env;
  x.lp = &lp;
  x.wc = env_counter(env.env);
  double dv[4] = {-0.5, 0.25, 1e-12, 0.0};  // wrong side, wrong side, kept (tiny), kept (zero)
  int32_t target[4] = {0, 2, 3, 0};
  x.d = dv;
  x.target = target;
  int shifts = opt_cross_primal_push_costs(&x);
  EXPECT_EQ(shifts, 2);
  EXPECT_EQ(ds.perturbation.shift_count, 2);
  EXPECT_EQ(dv[0], 0.0);
  EXPECT_EQ(dv[1], 0.0);
  EXPECT_EQ(dv[2], 1e-12);
  EXPECT_EQ(dv[3], 0.0);
  // The working costs absorb the replaced reduced costs.
  EXPECT_DOUBLE_EQ(working[0], 1.5);
  EXPECT_DOUBLE_EQ(working[1], 1.75);
  EXPECT_DOUBLE_EQ(working[2], 3.0);
  EXPECT_DOUBLE_EQ(working[3], 4.0);
}

}  // namespace
