// The run summary's thread times: the first branch and cut of a run gives
// the thread count and both averages, a later one (the depth-first switch
// runs the search a second time) adds its averages and keeps the count.
#include <gtest/gtest.h>

#include <vector>

#include "mip/records/stats.h"

namespace {

TEST(RunSummary, ThreadTimesAccumulateOverTheSearchesOfARun) {
  struct Call {
    int threads;
    double sync, wait;
  };
  const struct {
    const char *name;
    std::vector<Call> calls;
    int threads;
    double sync, wait;
  } cases[] = {
      {"none", {}, 0, 0, 0},
      {"one search", {{4, 0.5, 0.25}}, 4, 0.5, 0.25},
      {"two searches", {{4, 0.5, 0.25}, {2, 1.0, 0.5}}, 4, 1.5, 0.75},
      {"a first search on one thread", {{1, 0, 0}, {8, 2.0, 1.0}}, 1, 2.0, 1.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RunSummary s;
    mip_init_run_summary(&s);
    EXPECT_EQ(s.worker_count, 0);
    EXPECT_EQ(s.final_bound, -1e75);
    for (const Call &k : c.calls) mip_accumulate_thread_stats(&s, k.threads, k.sync, k.wait);
    EXPECT_EQ(s.worker_count, c.threads);
    EXPECT_DOUBLE_EQ(s.sync_time, c.sync);
    EXPECT_DOUBLE_EQ(s.wait_time, c.wait);
  }
}

}  // namespace
