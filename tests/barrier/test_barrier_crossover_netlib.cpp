// Every shared Netlib model through the whole barrier optimizer with
// crossover: VRNlpopt with the barrier method, VRNhybbaropt with the primal
// and with the dual crossover.  Each ends optimal (status 1) with the
// objective of optima.tsv to 1e-6 relative and a basis that the test checks
// itself (rows, bounds, statuses, reduced-cost and dual signs to 1e-6), and
// the parameters as they were.  Heavy: the CTest label netlib, Release only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "barrier_residuals.h"
#include "optimality.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct CrossCase {
  vtest::KnownOptimum model;
  int entry;   // 0: VRNlpopt with LPMETHOD 4; else the VRNhybbaropt method
};

void PrintTo(const CrossCase &c, std::ostream *os) { *os << c.model.name << " entry " << c.entry; }
const std::string &row_model(const CrossCase &c) { return c.model.name; }

std::vector<CrossCase> cases() {
  std::vector<CrossCase> out;
  for (const auto &o : vtest::known_optima("netlib"))
    for (int entry : {0, 1, 2}) out.push_back({o, entry});
  return out;
}

class BarrierCrossoverNetlib : public ::testing::TestWithParam<CrossCase> {};

TEST_P(BarrierCrossoverNetlib, BasicOptimumCheckedByTheTest) {
  const CrossCase &c = GetParam();
  vtest::ReadModel rm(c.model.name,
                      {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_LPMETHOD, 4},
                       {VRN_PARAM_THREADS, 1}},
                      true);
  if (!rm.lp) GTEST_SKIP() << c.model.name << ": the MPS reader does not read this model";
  Environment *env = reinterpret_cast<Environment *>(rm.env);
  LpParamValues lp_before;
  BarrierParamValues bar_before;
  std::memcpy(&lp_before, static_cast<LpParamValues *>(env->lp_params), sizeof lp_before);
  std::memcpy(&bar_before, static_cast<BarrierParamValues *>(env->bar_params), sizeof bar_before);
  const int st = c.entry == 0 ? VRNlpopt(rm.env, rm.lp) : VRNhybbaropt(rm.env, rm.lp, c.entry);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(std::memcmp(&lp_before, static_cast<LpParamValues *>(env->lp_params), sizeof lp_before), 0);
  EXPECT_EQ(std::memcmp(&bar_before, static_cast<BarrierParamValues *>(env->bar_params), sizeof bar_before), 0);
  ASSERT_EQ(VRNgetstat(rm.env, rm.lp), 1);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(rm.env, rm.lp, &z), 0);
  EXPECT_TRUE(vtest::near_optimum(z, c.model.value, 1e-6)) << z << " against " << c.model.value;
  int method = -1, type = -1;
  ASSERT_EQ(VRNsolninfo(rm.env, rm.lp, &method, &type, nullptr, nullptr), 0);
  EXPECT_EQ(type, 1) << "a basic solution";
  EXPECT_GT(VRNgetbaritcnt(rm.env, rm.lp), 0) << "the barrier ran before the crossover";
  EXPECT_EQ(vtest::solution_fault(rm.env, rm.lp, true), "");
}

std::string name_of(const ::testing::TestParamInfo<CrossCase> &info) {
  std::string s = info.param.model.name + (info.param.entry == 0 ? "_lpopt" : info.param.entry == 1 ? "_primal" : "_dual");
  for (char &ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

// The models whose three solves take more than a few seconds.
const std::vector<std::string> kSlow = {"dfl001", "maros-r7", "fit2p", "greenbea", "greenbeb"};

INSTANTIATE_TEST_SUITE_P(Netlib, BarrierCrossoverNetlib, ::testing::ValuesIn(vtest::quick_rows(cases(), kSlow)),
                         name_of);
INSTANTIATE_TEST_SUITE_P(Long, BarrierCrossoverNetlib, ::testing::ValuesIn(vtest::slow_rows(cases(), kSlow)),
                         name_of);

}  // namespace

namespace {

// At 1, 2 and 4 threads two runs of the whole optimizer give the same
// iterations, crossover counts, ticks and log (times removed).
TEST(BarrierDeterminism, RepeatedRunsAgreeAtEachThreadCount) {
  for (const char *name : {"25fv47", "pilot"}) {
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(std::string(name) + " threads " + std::to_string(threads));
      struct Run {
        long long bar = 0, it = 0, pp = 0, pe = 0, dp = 0, de = 0;
        double ticks = 0, z = 0;
        std::string log;
      } runs[2];
      for (Run &r : runs) {
        vtest::ReadModel rm(name, {{VRN_PARAM_LPMETHOD, 4}, {VRN_PARAM_THREADS, threads}}, true);
        if (!rm.lp) GTEST_SKIP() << name << ": the MPS reader does not read this model";
        rm.capture_results();
        double t0 = 0, t1 = 0;
        VRNgetdettime(rm.env, &t0);
        ASSERT_EQ(VRNlpopt(rm.env, rm.lp), 0);
        VRNgetdettime(rm.env, &t1);
        ASSERT_EQ(VRNgetstat(rm.env, rm.lp), 1);
        r.bar = VRNgetbaritcnt(rm.env, rm.lp);
        r.it = VRNgetitcnt(rm.env, rm.lp);
        r.pp = VRNgetcrossppushcnt(rm.env, rm.lp);
        r.pe = VRNgetcrosspexchcnt(rm.env, rm.lp);
        r.dp = VRNgetcrossdpushcnt(rm.env, rm.lp);
        r.de = VRNgetcrossdexchcnt(rm.env, rm.lp);
        r.ticks = t1 - t0;
        VRNgetobjval(rm.env, rm.lp, &r.z);
        r.log = vtest::without_times(rm.out.text);
      }
      EXPECT_EQ(runs[0].bar, runs[1].bar);
      EXPECT_EQ(runs[0].it, runs[1].it);
      EXPECT_EQ(runs[0].pp, runs[1].pp);
      EXPECT_EQ(runs[0].pe, runs[1].pe);
      EXPECT_EQ(runs[0].dp, runs[1].dp);
      EXPECT_EQ(runs[0].de, runs[1].de);
      EXPECT_EQ(runs[0].ticks, runs[1].ticks);
      EXPECT_EQ(runs[0].z, runs[1].z);
      EXPECT_EQ(runs[0].log, runs[1].log);
    }
  }
}

}  // namespace

namespace {

// With two threads the automatic crossover is the concurrent optimizer; the
// winner's crossover moves and the barrier's iterations reach the problem.
TEST(BarrierConcurrentCrossover, CountsReachTheProblem) {
  for (const char *name : {"25fv47", "scfxm2"}) {
    SCOPED_TRACE(name);
    vtest::ReadModel rm(name, {{VRN_PARAM_LPMETHOD, 4}, {VRN_PARAM_THREADS, 2}, {VRN_PARAM_SIMDISPLAY, 0}});
    ASSERT_EQ(VRNlpopt(rm.env, rm.lp), 0);
    ASSERT_EQ(VRNgetstat(rm.env, rm.lp), 1);
    EXPECT_GT(VRNgetbaritcnt(rm.env, rm.lp), 0);
    const long long moves = VRNgetcrossppushcnt(rm.env, rm.lp) + VRNgetcrosspexchcnt(rm.env, rm.lp) +
                            VRNgetcrossdpushcnt(rm.env, rm.lp) + VRNgetcrossdexchcnt(rm.env, rm.lp);
    EXPECT_GT(moves, 0);
    EXPECT_EQ(vtest::solution_fault(rm.env, rm.lp, true), "");
  }
}

}  // namespace

namespace {

// Without crossover (VRNbaropt), in the self-dual and in the standard form:
// every model ends optimal (status 1) at the known objective.  The answer is
// the presolved problem's interior solution mapped back onto the model, or,
// where that point misses the model's rows or dual signs, the simplex's
// basic answer from it; either way the test's own measures hold on the
// model's data: each row, bound, dual sign and reduced-cost sign within the
// default tolerances (1e-6 plus 1e-9 of its terms), and the relative
// residuals and gap below 1e-6.  A basic answer is checked with its basis.
struct PlainCase {
  vtest::KnownOptimum model;
  int baralg;
};
void PrintTo(const PlainCase &c, std::ostream *os) { *os << c.model.name << " BARALG " << c.baralg; }
const std::string &row_model(const PlainCase &c) { return c.model.name; }

std::vector<PlainCase> plain_cases() {
  std::vector<PlainCase> out;
  for (const auto &o : vtest::known_optima("netlib"))
    for (int alg : {0, 3}) out.push_back({o, alg});
  return out;
}

class BarrierNoCrossoverNetlib : public ::testing::TestWithParam<PlainCase> {};

TEST_P(BarrierNoCrossoverNetlib, PostsolvedInteriorOptimum) {
  const PlainCase &c = GetParam();
  vtest::ReadModel rm(c.model.name,
                      {{VRN_PARAM_BARDISPLAY, 0}, {VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_BARALG, c.baralg},
                       {VRN_PARAM_THREADS, 1}},
                      true);
  if (!rm.lp) GTEST_SKIP() << c.model.name << ": the MPS reader does not read this model";
  ASSERT_EQ(VRNbaropt(rm.env, rm.lp), 0);
  ASSERT_EQ(VRNgetstat(rm.env, rm.lp), 1);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(rm.env, rm.lp, &z), 0);
  EXPECT_TRUE(vtest::near_optimum(z, c.model.value, 1e-6)) << z << " against " << c.model.value;
  int method = -1, type = -1;
  ASSERT_EQ(VRNsolninfo(rm.env, rm.lp, &method, &type, nullptr, nullptr), 0);
  EXPECT_GT(VRNgetbaritcnt(rm.env, rm.lp), 0) << "the barrier ran";
  if (method != VRN_ALG_BARRIER) {
    // Finished by the simplex from the barrier's point: a basic optimum.
    EXPECT_EQ(type, 1) << "method " << method;
    EXPECT_EQ(vtest::solution_fault(rm.env, rm.lp, true), "");
  }
  // The test's own measures: relative primal and dual residuals and gap to
  // 1e-6, each row to 1e-6 of the size its terms can have, each bound to the
  // barrier's tolerance of its size (an interior point lies inside them).
  bartest::Residuals r;
  ASSERT_TRUE(bartest::solution_residuals(rm.env, rm.lp, &r));
  EXPECT_LT(r.primal, 1e-6) << "relative primal residual";
  EXPECT_LT(r.dual, 1e-6) << "relative dual residual";
  EXPECT_LT(r.gap, 1e-6) << "relative gap";
  EXPECT_LT(r.rows, 1e-6) << "a row";
  EXPECT_LT(r.bounds, 1e-4) << "a bound";
  EXPECT_LE(r.primal_miss, 1.0) << "a row or bound beyond the feasibility tolerance";
  EXPECT_LE(r.dual_miss, 1.0) << "a dual or reduced cost of the wrong sign beyond the optimality tolerance";
}

std::string plain_name(const ::testing::TestParamInfo<PlainCase> &info) {
  std::string s = info.param.model.name + (info.param.baralg == 3 ? "_standard" : "_selfdual");
  for (char &ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Netlib, BarrierNoCrossoverNetlib,
                         ::testing::ValuesIn(vtest::quick_rows(plain_cases(), kSlow)), plain_name);
INSTANTIATE_TEST_SUITE_P(Long, BarrierNoCrossoverNetlib,
                         ::testing::ValuesIn(vtest::slow_rows(plain_cases(), kSlow)), plain_name);

}  // namespace
