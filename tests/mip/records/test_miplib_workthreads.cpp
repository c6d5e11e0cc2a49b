// A MIP solve inside a deterministic thread team repeats whatever other tasks
// of the team hold: its splits of work (probing, clique growth, the search
// record's thread count) follow the parameters and the team's size, not the
// threads idle at that moment.  Root only (node limit 0) on models large
// enough for a split probing (10000 nonzeros and more).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "busy_thread.h"
#include "mip_check.h"
#include "parallel_run.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

struct RootRun {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int busy = 0;
  bool busy_started = true;
  int status = -1;
  double ticks = 0;
  double bound = 0;
  int nodes = -1;
};

int root_body(Environment *env, OptimizerJob *job) {
  auto *r = static_cast<RootRun *>(job->data);
  std::optional<miptest::BusyTeamThread> busy;
  if (r->busy > 0 && !busy.emplace(env, r->busy).started()) r->busy_started = false;
  double before = 0, after = 0;
  VRNgetdettime(r->env, &before);
  r->status = VRNmipopt(r->env, r->lp);
  VRNgetdettime(r->env, &after);
  r->ticks = after - before;
  VRNgetbestobjval(r->env, r->lp, &r->bound);
  r->nodes = VRNgetnodecnt(r->env, r->lp);
  return 0;
}

// startalg: the root LP's method (6, the concurrent optimizer, races its
// methods on the team's threads).
RootRun root_in_team(const std::string &name, int busy, int startalg = 0) {
  miptest::MiplibModel m(name, [startalg](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 4);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_STARTALG, startalg);
    // The root without its cut loop.
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 0);
    VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
    // No race of heuristics before the root LP: its racers run beside the
    // root on threads of their own, so threads held elsewhere do limit them.
    VRNsetintparam(e, 2138, 2);
  });
  RootRun r;
  EXPECT_EQ(m.read, 0);
  if (m.read) return r;
  r.env = m.env;
  r.lp = m.lp;
  r.busy = busy;
  OptimizerJob job{nullptr, 0, &r};
  miptest::HangGuard guard(600, name + " root in a team");
  EXPECT_EQ(thr_run_on_new_team(reinterpret_cast<Environment *>(m.env), &job, root_body, 4, 1), 0);
  EXPECT_TRUE(r.busy_started);
  return r;
}

TEST(WorkThreadsInATeam, ARootSolveRepeatsWhateverTheTeamHolds) {
  for (const char *name : {"10teams", "air03"}) {
    SCOPED_TRACE(name);
    const RootRun free_team = root_in_team(name, 0);
    ASSERT_EQ(free_team.nodes, 0);
    // The root bound is a valid bound: never beyond the known optimum.
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
    EXPECT_LE(free_team.bound, optimum + 1e-6 * (1 + std::fabs(optimum)));
    for (int busy : {1, 3}) {
      SCOPED_TRACE(std::to_string(busy) + " threads held");
      const RootRun held = root_in_team(name, busy);
      EXPECT_EQ(held.status, free_team.status);
      // The same work: the clock's two readings around the solve start from
      // other counts (the held threads' start is counted), so they may differ
      // in their last bits.
      EXPECT_NEAR(held.ticks, free_team.ticks, 1e-4);
      EXPECT_EQ(held.bound, free_team.bound);
    }
  }
}

// The root LP by the concurrent optimizer: the race splits by the team's size
// and its winner is the least work, so the runs with threads held agree
// exactly with each other, and with a free team within the last units (the
// clock's readings see the holding task's start).
TEST(WorkThreadsInATeam, AConcurrentRootLpRepeatsWhateverTheTeamHolds) {
  for (const char *name : {"10teams", "air03"}) {
    SCOPED_TRACE(name);
    const RootRun free_team = root_in_team(name, 0, 6);
    ASSERT_EQ(free_team.nodes, 0);
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
    EXPECT_LE(free_team.bound, optimum + 1e-6 * (1 + std::fabs(optimum)));
    std::optional<RootRun> first_held;
    for (int busy : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(busy) + " threads held");
      const RootRun r = root_in_team(name, busy, 6);
      EXPECT_EQ(r.status, free_team.status);
      EXPECT_EQ(r.nodes, free_team.nodes);
      EXPECT_EQ(r.bound, free_team.bound);
      EXPECT_NEAR(r.ticks, free_team.ticks, 1e-4);
      if (first_held) EXPECT_EQ(r.ticks, first_held->ticks);
      else first_held = r;
    }
  }
}

}  // namespace
