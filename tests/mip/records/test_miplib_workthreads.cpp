// A MIP solve inside a deterministic thread team repeats whatever other tasks
// of the team hold: its splits of work (probing, clique growth, the search
// record's thread count) follow the parameters and the team's size, not the
// threads idle at that moment.  Root only (node limit 0) on models large
// enough for a split probing (10000 nonzeros and more).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "../mipbusythread.h"
#include "../mipcheck.h"
#include "../mipparallelrun.h"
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

RootRun root_in_team(const std::string &name, int busy) {
  miptest::MiplibModel m(name, [](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 4);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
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

}  // namespace
