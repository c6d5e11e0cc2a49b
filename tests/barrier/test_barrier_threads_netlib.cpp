// The barrier optimizer at 1, 2, 3, 4 and 8 threads on models whose factor
// is large enough to be factored and solved as several tasks on the threads
// (dfl001, pds-20) and on pilot, whose factor allows central corrections:
// the same iterations and the barrier's own answer (no crossover) to the last
// bit at every thread count, the one-thread run at the known optimum.  Before,
// the panels of the factor narrowed with the threads and the parallel
// backward solve took a panel's rows in another order than the serial one, so
// dfl001 and pds-20 left the one-thread run after a few iterations; and the
// limit of central corrections fell with the threads (pilot: 28 iterations at
// one thread, 41 at four).  Heavy: the CTest label netlib, Release only.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "barrier_threads.h"

namespace {

struct Case {
  const char *set;     // the folder of ../shared/models
  const char *model;
};

class BarrierThreadsLarge : public ::testing::TestWithParam<Case> {};

TEST_P(BarrierThreadsLarge, SameIterationsAndAnswerBitsAtEveryThreadCount) {
  const Case &c = GetParam();
  const barthreads::Answer one = barthreads::expect_same_at_every_thread_count(
      barthreads::model_file(std::string(c.set) + "/" + c.model + ".mps.gz"), 0, -1, true);
  ASSERT_EQ(one.status, VRN_STAT_OPTIMAL);
  double want = 0.0;
  ASSERT_TRUE(vtest::known_optimum(c.set, c.model, &want));
  EXPECT_TRUE(vtest::near_optimum(one.objective, want, 1e-6)) << one.objective << " against " << want;
}

INSTANTIATE_TEST_SUITE_P(Models, BarrierThreadsLarge,
                         ::testing::Values(Case{"netlib", "pilot"}, Case{"netlib", "dfl001"},
                                           Case{"biglp", "pds-20"}),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           std::string s = i.param.model;
                           for (char &ch : s)
                             if (ch == '-') ch = '_';
                           return s;
                         });

}  // namespace
