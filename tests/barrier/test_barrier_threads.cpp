// The barrier optimizer gives the same run at every thread count: at 1, 2, 3,
// 4 and 8 threads the same number of barrier iterations, the same central
// corrections and the same answer to the last bit (x, duals, reduced costs,
// slacks), with and without crossover, in the self-dual and the standard form,
// on Netlib models small enough to run serially and large enough to split
// every pass over the threads, and on STADAT1, a QP with a diagonal Q that
// runs on the normal equations.  The run at one thread is checked against the
// known optimum and the test's own optimality conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "barrier_threads.h"
#include "qpbarrier_fixture.h"

namespace {

using barthreads::Answer;
using barthreads::expect_same_at_every_thread_count;
using barthreads::kThreads;
using barthreads::line_of;
using barthreads::model_file;

struct NetlibCase {
  const char *model;
  int baralg;      // 0 automatic (self-dual), 3 the standard form
  int crossover;   // 1 the primal crossover, 0 the default one, -1 none (the barrier's own answer)
};

class BarrierThreadsNetlib : public ::testing::TestWithParam<NetlibCase> {};

// afiro and sc50a run every pass serially at every thread count; ship04s and
// 25fv47 split them over up to 8 threads.
TEST_P(BarrierThreadsNetlib, SameIterationsAndAnswerBitsAtEveryThreadCount) {
  const NetlibCase &c = GetParam();
  const std::string file = "netlib/" + std::string(c.model) + ".mps.gz";
  const Answer one = expect_same_at_every_thread_count(model_file(file), c.baralg, c.crossover, true);
  ASSERT_EQ(one.status, VRN_STAT_OPTIMAL);
  EXPECT_TRUE(vtest::near_optimum(one.objective, vtest::netlib_optimum(c.model), 1e-6)) << one.objective;
  EXPECT_EQ(one.fault, "");
}

INSTANTIATE_TEST_SUITE_P(Models, BarrierThreadsNetlib,
                         ::testing::Values(NetlibCase{"afiro", 0, 1}, NetlibCase{"sc50a", 3, 1},
                                           NetlibCase{"ship04s", 0, 0}, NetlibCase{"ship04s", 3, -1},
                                           NetlibCase{"25fv47", 0, -1}, NetlibCase{"25fv47", 3, 1},
                                           NetlibCase{"25fv47", 3, 0}),
                         [](const ::testing::TestParamInfo<NetlibCase> &i) {
                           return std::string(i.param.model) + (i.param.baralg == 3 ? "_standard" : "_selfdual") +
                                  (i.param.crossover < 0   ? "_nocrossover"
                                   : i.param.crossover ? "_primalcrossover"
                                                       : "_defaultcrossover");
                         });

// The limit of central corrections, printed at the set-up of a run (one
// iteration is enough), is the same at every thread count.  pilot's factor
// allows three: before, the limit's threshold grew with the threads (30 per
// thread beyond the first), and 2 or more threads allowed none, which cost
// pilot 41 iterations at 4 threads against 28 at one.
TEST(BarrierThreadsCorrections, TheLimitDoesNotDependOnTheThreadCount) {
  std::string at_one;
  for (int T : kThreads) {
    SCOPED_TRACE("on " + std::to_string(T) + " threads");
    vtest::ReadModel rm("pilot", {{VRN_PARAM_THREADS, T}, {VRN_PARAM_BARDISPLAY, 2}, {VRN_PARAM_SIMDISPLAY, 0}});
    ASSERT_TRUE(rm.lp);
    rm.capture_results();
    ASSERT_EQ(VRNsetlongparam(rm.env, VRN_PARAM_BARITLIM, 1), 0);
    ASSERT_EQ(VRNsetintparam(rm.env, VRN_PARAM_BARCROSSALG, -1), 0);
    ASSERT_EQ(VRNbaropt(rm.env, rm.lp), 0);
    const std::string line = line_of(rm.out.text, "Max number of central corrections is ");
    if (T == 1) {
      at_one = line;
      EXPECT_NE(line, "Max number of central corrections is 0");
      EXPECT_NE(line, "");
    }
    EXPECT_EQ(line, at_one);
  }
}

// STADAT1 (diagonal Q: the barrier on the normal equations, no crossover):
// before, the runs at 2 and more threads left the one-thread run from about
// the fourteenth iteration on.
TEST(BarrierThreadsQp, StadatSameIterationsAndAnswerBitsAtEveryThreadCount) {
  const Answer one = expect_same_at_every_thread_count(model_file("qp/STADAT1.mps.gz"), 0, 0, false);
  ASSERT_EQ(one.status, VRN_STAT_OPTIMAL);
  const double want = qpbar::maros_meszaros_optimum("STADAT1");
  EXPECT_NEAR(one.objective, want, 1e-6 * (1 + std::fabs(want)));
}

}  // namespace
