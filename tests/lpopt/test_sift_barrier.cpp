// Sifting with the barrier as working method (VRN_PARAM_SIFTALG 0, the
// automatic choice, and 4): wide Netlib models reach the known optima of
// optima.tsv with a basis the test checks itself, the working solves' logs
// show the barrier, repeated runs agree in every count and tick; without a
// crossover method (VRN_PARAM_BARCROSSALG -1) the working values reach the
// model as a barrier solution, which the quality queries measure and a
// second call starts its working set from.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "optimality.h"
#include "runtime/env.h"
#include "runtime/message.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The final solution's check: the rows within 1e-6 relative to their sides.
const vtest::OptimalityCheck kRowsBySide{.rows_by_terms = false};

struct Case {
  const char *model;
  int siftalg;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.model << " SIFTALG " << c.siftalg; }

class SiftBarrierNetlib : public ::testing::TestWithParam<Case> {};

// The barrier's iteration header, which no simplex prints.
const char kBarrierHeader[] = " Itn      Primal Obj        Dual Obj";

TEST_P(SiftBarrierNetlib, ReachesTheKnownOptimumWithACheckedBasis) {
  const Case &c = GetParam();
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", c.model, &known)) << c.model;
  // Display 2 keeps the working solves' own logs.
  vtest::ReadModel M(c.model, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_SIFTDISPLAY, 2}, {VRN_PARAM_THREADS, 1},
                               {VRN_PARAM_SIFTALG, c.siftalg}});
  vtest::Sink sink;
  Environment *env = reinterpret_cast<Environment *>(M.env);
  msg_add_func_dest(env, env->channel_ptr[2], &sink, &vtest::Sink::put);
  ASSERT_EQ(VRNsiftopt(M.env, M.lp), 0);
  ASSERT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(M.env, M.lp, &z), 0);
  EXPECT_TRUE(vtest::near_optimum(z, known, 1e-6)) << z << " against " << known;
  // The default selection hands the working problem that nearly prices out
  // to the crossover method (primal under the automatic setting): the model
  // ends with a basis, checked here with its values, duals and signs.
  int method = -1, type = -1;
  ASSERT_EQ(VRNsolninfo(M.env, M.lp, &method, &type, nullptr, nullptr), 0);
  EXPECT_EQ(type, 1) << "a basic solution";
  EXPECT_EQ(vtest::solution_fault(M.env, M.lp, true, kRowsBySide), "");
  const std::string log = sink.all();
  EXPECT_NE(log.find(kBarrierHeader), std::string::npos) << "the barrier solved working problems";
  EXPECT_NE(log.find("Sifting iteration "), std::string::npos);
  EXPECT_GT(VRNgetsiftitcnt(M.env, M.lp), 0);
}

INSTANTIATE_TEST_SUITE_P(Wide, SiftBarrierNetlib,
                         ::testing::Values(Case{"share2b", 0}, Case{"sctap1", 0}, Case{"scsd8", 0}, Case{"fit1d", 0},
                                           Case{"sctap1", 4}, Case{"scsd8", 4}),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return std::string(info.param.model) + "_siftalg" + std::to_string(info.param.siftalg);
                         });

// The counts and the ticks of a run from the model read afresh.
struct RunRecord {
  long long sift = -1, sift1 = -1, simplex = -1;
  double ticks = -1, objective = 0;
  int status = -1;
  bool operator==(const RunRecord &o) const {
    return sift == o.sift && sift1 == o.sift1 && simplex == o.simplex && ticks == o.ticks &&
           objective == o.objective && status == o.status;
  }
};

RunRecord barrier_sifting_run(const char *model, int threads) {
  vtest::ReadModel M(model, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_SIFTDISPLAY, 0}, {VRN_PARAM_THREADS, threads}});
  RunRecord r;
  double t0 = 0, t1 = 0;
  EXPECT_EQ(VRNgetdettime(M.env, &t0), 0);
  EXPECT_EQ(VRNsiftopt(M.env, M.lp), 0);
  EXPECT_EQ(VRNgetdettime(M.env, &t1), 0);
  r.ticks = t1 - t0;
  r.status = VRNgetstat(M.env, M.lp);
  VRNgetobjval(M.env, M.lp, &r.objective);
  r.sift = VRNgetsiftitcnt(M.env, M.lp);
  r.sift1 = VRNgetsiftphase1cnt(M.env, M.lp);
  r.simplex = VRNgetitcnt(M.env, M.lp);
  return r;
}

// The barrier's passes charge their work deterministically: the same run
// twice gives the same counts, ticks and objective at each thread count.
TEST(SiftBarrier, RepeatedRunsAgreeInCountsAndTicks) {
  for (const char *model : {"sctap1", "fit1d"})
    for (int threads : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << model << " on " << threads << " threads");
      const RunRecord a = barrier_sifting_run(model, threads), b = barrier_sifting_run(model, threads);
      EXPECT_EQ(a.status, VRN_STAT_OPTIMAL);
      EXPECT_GT(a.ticks, 0.0);
      EXPECT_TRUE(a == b) << a.sift << "/" << b.sift << " sifting iterations, " << a.simplex << "/" << b.simplex
                          << " simplex, " << a.ticks << "/" << b.ticks << " ticks";
    }
}

// Without a crossover method the working problem stays with the barrier to
// the end, and its values, duals and priced reduced costs become the model's
// barrier solution: at the known optimum, within the rows and bounds, its
// reduced costs c - A'pi of the model's own data, and the quality queries
// measure it as a barrier solution.  A second call (advanced start on) sifts
// from it: the columns it holds at a bound stay outside.
TEST(SiftBarrier, WithoutCrossoverTheWorkingValuesBecomeABarrierSolution) {
  for (const char *model : {"sctap1", "scsd8", "fit1d"}) {
    SCOPED_TRACE(model);
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", model, &known));
    vtest::ReadModel M(model, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_SIFTDISPLAY, 0}, {VRN_PARAM_BARCROSSALG, -1}});
    for (int call = 0; call < 2; ++call) {
      SCOPED_TRACE(call == 0 ? "first call" : "second call");
      ASSERT_EQ(VRNsiftopt(M.env, M.lp), 0);
      ASSERT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
      int method = -1, type = -1;
      ASSERT_EQ(VRNsolninfo(M.env, M.lp, &method, &type, nullptr, nullptr), 0);
      EXPECT_EQ(method, VRN_ALG_BARRIER);
      EXPECT_EQ(type, 2) << "values and duals, no basis";
      double z = 0;
      ASSERT_EQ(VRNgetobjval(M.env, M.lp, &z), 0);
      EXPECT_TRUE(vtest::near_optimum(z, known, 1e-6)) << z << " against " << known;
      vtest::LpModel lp;
      ASSERT_TRUE(vtest::read_lp_model(M.env, M.lp, &lp));
      vtest::LpSolution s;
      s.x.resize(lp.n);
      s.dj.resize(lp.n);
      s.pi.resize(lp.m);
      ASSERT_EQ(VRNsolution(M.env, M.lp, nullptr, nullptr, s.x.data(), s.pi.data(), nullptr, s.dj.data()), 0);
      // The values: within bounds and rows; the objective they give.
      vtest::LpSolution primal;
      primal.x = s.x;
      EXPECT_EQ(vtest::optimality_fault(lp, primal, kRowsBySide), "");
      EXPECT_TRUE(vtest::near_optimum(vtest::objective_of(lp, s.x, lp.objoffset), z, 1e-9));
      // The reduced costs are priced with the duals on the model's data.
      double worst = 0;
      for (int j = 0; j < lp.n; ++j) {
        double d = lp.obj[j], size = std::fabs(lp.obj[j]);
        for (int q = lp.beg[j]; q < lp.beg[j + 1]; ++q) {
          d -= s.pi[lp.ind[q]] * lp.val[q];
          size = std::max(size, std::fabs(s.pi[lp.ind[q]] * lp.val[q]));
        }
        worst = std::max(worst, std::fabs(d - s.dj[j]) / (1 + size));
      }
      EXPECT_LT(worst, 1e-9);
      // The barrier measures answer for it; its primal objective is the
      // test's own c'x.
      double primal_obj = 0, gap = 0;
      EXPECT_EQ(VRNgetdblquality(M.env, M.lp, &primal_obj, VRN_PRIMAL_OBJ), 0);
      EXPECT_EQ(VRNgetdblquality(M.env, M.lp, &gap, VRN_OBJ_GAP), 0);
      EXPECT_TRUE(vtest::near_optimum(primal_obj, vtest::objective_of(lp, s.x), 1e-9));
    }
  }
}

}  // namespace
