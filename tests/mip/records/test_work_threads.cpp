// The thread count that sizes a split of MIP work (the search record's thread
// count, the probing and clique splits): on a deterministic team it follows
// the parameters and the team's size whatever the other tasks of the team
// hold; on an opportunistic team the idle threads still cap it; outside a
// team the parameters and the thread limit give it.
#include <gtest/gtest.h>

#include <optional>

#include "mip/records/search_record.h"
#include "busy_thread.h"
#include "mip_fixture.h"
#include "parallel_run.h"
#include "runtime/runtime.h"

namespace {

struct Knapsack : miptest::DenseMip {
  explicit Knapsack(std::initializer_list<std::pair<int, int>> params)
      : miptest::DenseMip({0, 0, 0, 0}, {1, 1, 1, 3}, "BBBI", {{2, 3, 1, 1}, {1, 1, 0, 0}}, "LG", {4, 1},
                          {-5, -4, -3, -2}, params) {}
};

struct CountCase {
  const char *name;
  int threads;        // VRN_PARAM_THREADS
  int mip_threads;    // hidden MIP thread count (0: follow the threads parameter)
  int team;           // team size, 0 for no team
  bool deterministic; // team mode
  int busy;           // team threads held by other tasks
  int expected;       // the work thread count
  int expected_mode;  // its parallel mode
};

struct CountRun {
  const CountCase *c = nullptr;
  vrnlp *lp = nullptr;
  bool busy_started = true;
  int idle = -1;
  int count = -1, mode = 0;
  int record_threads = -1, record_mode = 0;
  int status = -1;
};

int count_body(Environment *env, OptimizerJob *job) {
  auto *r = static_cast<CountRun *>(job->data);
  std::optional<miptest::BusyTeamThread> busy;
  if (r->c->busy > 0 && !busy.emplace(env, r->c->busy).started()) r->busy_started = false;
  r->idle = thr_get_idle_thread_count(env);
  r->count = mip_work_thread_count(env, PAR_KIND_MIP, &r->mode);
  r->status = mip_create_search_record(env, r->lp);
  if (r->status == 0) {
    r->record_threads = r->lp->mip->search->mip_threads;
    r->record_mode = r->lp->mip->search->parallel_mode;
  }
  return 0;
}

TEST(WorkThreadCount, FromParametersAndTeamSizeOnADeterministicTeam) {
  const CountCase cases[] = {
      {"deterministic team of 4, nothing held", 4, 0, 4, true, 0, 4, 1},
      {"deterministic team of 4, one thread held", 4, 0, 4, true, 1, 4, 1},
      {"deterministic team of 4, two threads held", 4, 0, 4, true, 2, 4, 1},
      {"deterministic team of 4, threads parameter 2", 2, 0, 4, true, 2, 2, 1},
      {"deterministic team of 4, hidden MIP count 3", 8, 3, 4, true, 1, 3, 1},
      {"deterministic team of 4, threads parameter 8", 8, 0, 4, true, 1, 4, 1},
      {"deterministic team of 4, threads parameter 1", 1, 0, 4, true, 1, 1, -1},
      {"opportunistic team of 4, nothing held", 4, 0, 4, false, 0, 4, 1},
      {"opportunistic team of 4, one thread held", 4, 0, 4, false, 1, 3, 1},
      {"opportunistic team of 4, three threads held", 4, 0, 4, false, 3, 1, -1},
      {"no team, threads parameter 3", 3, 0, 0, true, 0, 3, 1},
  };
  for (const CountCase &c : cases) {
    SCOPED_TRACE(c.name);
    Knapsack m({{VRN_PARAM_THREADS, c.threads}, {VRN_PARAM_PARALLELMODE, 1}, {2014, c.mip_threads}});
    CountRun run;
    run.c = &c;
    run.lp = m.record();
    OptimizerJob job{nullptr, 0, &run};
    if (c.team > 0) {
      miptest::HangGuard guard(60, c.name);
      ASSERT_EQ(thr_run_on_new_team(m.environment(), &job, count_body, c.team, c.deterministic ? 1 : 0), 0);
      ASSERT_TRUE(run.busy_started);
      // The held threads are not idle: the momentary idle count differs from
      // the team's size.
      EXPECT_EQ(run.idle, c.team - 1 - c.busy);
    } else {
      ASSERT_EQ(count_body(m.environment(), &job), 0);
    }
    EXPECT_EQ(run.count, c.expected);
    EXPECT_EQ(run.mode, c.expected_mode);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.record_threads, c.expected);
    EXPECT_EQ(run.record_mode, c.expected_mode);
  }
}

}  // namespace
