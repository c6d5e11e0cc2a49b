// A MIP root whose LP runs the concurrent optimizer (start algorithm 6) inside
// a deterministic thread team of four threads repeats whatever other tasks of
// the team hold: the race splits by the team's size and its winner is the
// least work, so the root's status, bound, node count and ticks are those of a
// free team.  Root only (node limit 0, no cut passes).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "../mip/mipbusythread.h"
#include "../mip/mipcheck.h"
#include "runtime/runtime.h"
#include "thread_support.h"
#include "virnolib.h"

namespace {

struct RootRun {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int held = 0;
  bool held_started = true;
  int status = -1;
  double ticks = 0;
  double bound = 0;
  long long nodes = -1;
};

int root_body(Environment *env, OptimizerJob *job) {
  auto *r = static_cast<RootRun *>(job->data);
  std::optional<miptest::BusyTeamThread> busy;
  if (r->held > 0 && !busy.emplace(env, r->held).started()) r->held_started = false;
  double before = 0, after = 0;
  VRNgetdettime(r->env, &before);
  r->status = VRNmipopt(r->env, r->lp);
  VRNgetdettime(r->env, &after);
  r->ticks = after - before;
  VRNgetbestobjval(r->env, r->lp, &r->bound);
  r->nodes = VRNgetnodecnt(r->env, r->lp);
  return 0;
}

RootRun root_in_team(const std::string &name, int held) {
  miptest::MiplibModel m(name, [](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 4);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_STARTALG, 6);
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 0);
    VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
    // No race of heuristics before the root LP (its racers want threads of
    // their own).
    VRNsetintparam(e, 2138, 2);
  });
  RootRun r;
  EXPECT_EQ(m.read, 0);
  if (m.read) return r;
  r.env = m.env;
  r.lp = m.lp;
  r.held = held;
  OptimizerJob job{nullptr, 0, &r};
  vtest::RunBounded(600, [&] {
    EXPECT_EQ(thr_run_on_new_team(reinterpret_cast<Environment *>(m.env), &job, root_body, 4, 1), 0);
  });
  EXPECT_TRUE(r.held_started);
  return r;
}

}  // namespace

// The two readings of the clock around the solve see the holding task's
// start, and the solve's work then differs from a free team's in its last
// units whatever the method, so a free team is compared within 1e-4 ticks;
// runs with threads held are compared exactly.
TEST(ConcurrentRootInATeam, RepeatsWhateverTheTeamHolds) {
  for (const char *name : {"10teams", "air03"}) {
    SCOPED_TRACE(name);
    const RootRun free_team = root_in_team(name, 0);
    ASSERT_EQ(free_team.nodes, 0);
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
    EXPECT_LE(free_team.bound, optimum + 1e-6 * (1 + std::fabs(optimum)));
    std::optional<RootRun> first_held;
    for (int held : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(held) + " threads held");
      const RootRun r = root_in_team(name, held);
      EXPECT_EQ(r.status, free_team.status);
      EXPECT_EQ(r.nodes, free_team.nodes);
      EXPECT_EQ(r.bound, free_team.bound);
      EXPECT_NEAR(r.ticks, free_team.ticks, 1e-4);
      if (first_held) EXPECT_EQ(r.ticks, first_held->ticks);
      else first_held = r;
    }
  }
}
