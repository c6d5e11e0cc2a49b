// The settings a restart of the search teaches the passes after it: misc03 at
// checkpoint step 20 (hidden 2116; one thread, symmetry off) restarts once
// past its root.  The engine's progress hook reads the parameters while the
// search runs: the pass after the restart runs with the harder settings
// (probing 2, Gomory cuts 2, MIR cuts 1, aggregation limit 10, coefficient
// reduction 3) wherever the user left the parameter at its default, never
// where the user set it; after the run every parameter reads the user's
// value again.  The run reaches the optimum of optima.tsv with its incumbent
// checked on the model as read.  Problems the presolve leaves unreduced
// restart the same way (they are searched on an unreduced presolved copy).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "mip_check.h"
#include "parallel_run.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// The values each watched parameter had at the calls of the engine's
// progress hook in the run's own environment (sub-MIPs run in their own).
struct Seen {
  const Environment *env = nullptr;
  std::set<int> probe, fraccuts, mircuts, aggcutlim, coeredind;
};

int watch(Environment *env, void *, int, void *handle) {
  Seen *s = static_cast<Seen *>(handle);
  if (env != s->env) return 0;
  const MipParams *M = env->mip_params;
  s->probe.insert(M->probe);
  s->fraccuts.insert(M->fraccuts);
  s->mircuts.insert(M->mircuts);
  s->aggcutlim.insert(M->aggcutlim);
  s->coeredind.insert(M->coeredind);
  return 0;
}

// A user value (-2: the default is kept) and the set of values the search
// runs with.
struct Watched {
  int number;
  int user;
  std::set<int> Seen::*seen;
  std::set<int> expected;
};

struct Case {
  const char *what;
  std::vector<Watched> params;
};

TEST(MiplibLearnedSettings, PassAfterRestartRunsWithTheLearnedSettingsWhereTheUserKeptTheDefault) {
  const Case cases[] = {
      {"defaults",
       {{VRN_PARAM_PROBE, -2, &Seen::probe, {0, 2}},
        {VRN_PARAM_FRACCUTS, -2, &Seen::fraccuts, {0, 2}},
        {VRN_PARAM_MIRCUTS, -2, &Seen::mircuts, {0, 1}},
        {VRN_PARAM_AGGCUTLIM, -2, &Seen::aggcutlim, {3, 10}},
        {VRN_PARAM_COEREDIND, -2, &Seen::coeredind, {-1, 3}}}},
      {"user values",
       {{VRN_PARAM_PROBE, 1, &Seen::probe, {1}},
        {VRN_PARAM_FRACCUTS, -1, &Seen::fraccuts, {-1}},
        {VRN_PARAM_MIRCUTS, 2, &Seen::mircuts, {2}},
        {VRN_PARAM_AGGCUTLIM, 5, &Seen::aggcutlim, {5}},
        {VRN_PARAM_COEREDIND, 0, &Seen::coeredind, {0}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Seen seen;
    miptest::MiplibModel m("misc03", [&](VRNENVptr e) {
      VRNsetlongparam(e, 2116, 20);
      VRNsetintparam(e, VRN_PARAM_SYMMETRY, 0);
      VRNsetintparam(e, VRN_PARAM_MIPSEARCH, 2);
      for (const Watched &w : c.params)
        if (w.user != -2) VRNsetintparam(e, w.number, w.user);
    });
    ASSERT_EQ(m.read, 0);
    Environment *env = reinterpret_cast<Environment *>(m.env);
    seen.env = env;
    env_set_mip_aux_callback(env, reinterpret_cast<CallbackFn>(watch), &seen);
    std::vector<int> before;
    for (const Watched &w : c.params) {
      int v = 0;
      VRNgetintparam(m.env, w.number, &v);
      before.push_back(v);
    }
    miptest::expect_known_optimum(m, "misc03");
    for (size_t i = 0; i < c.params.size(); ++i) {
      const Watched &w = c.params[i];
      EXPECT_EQ(seen.*w.seen, w.expected) << "parameter " << w.number;
      int after = 0;
      VRNgetintparam(m.env, w.number, &after);
      EXPECT_EQ(after, before[i]) << "parameter " << w.number;
    }
  }
}

}  // namespace

namespace {

// A call that takes up the search a node limit stopped after the restart goes
// on with the settings the pass after the restart learned, where the user
// kept the default: every value the progress hook reads during the second
// call is the learned one.  The first call stops one node before the end of
// the uninterrupted run, in the pass after the restart.
TEST(MiplibLearnedSettings, ACallThatTakesTheSearchUpAfterARestartKeepsTheLearnedSettings) {
  auto configure = [](VRNENVptr e) {
    VRNsetlongparam(e, 2116, 20);
    VRNsetintparam(e, VRN_PARAM_SYMMETRY, 0);
    VRNsetintparam(e, VRN_PARAM_MIPSEARCH, 2);
  };
  long long total = 0;
  {
    miptest::MiplibModel whole("misc03", configure);
    miptest::expect_known_optimum(whole, "misc03");
    total = VRNgetnodecnt(whole.env, whole.lp);
  }
  ASSERT_GE(total, 2);
  Seen seen;
  miptest::MiplibModel m("misc03", configure);
  ASSERT_EQ(m.read, 0);
  Environment *env = reinterpret_cast<Environment *>(m.env);
  seen.env = env;
  env_set_mip_aux_callback(env, reinterpret_cast<CallbackFn>(watch), &seen);
  ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_NODELIM, total - 1), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), 105);
  // The first call restarted: its search ran with the learned settings.
  ASSERT_EQ(seen.probe, (std::set<int>{0, 2}));
  seen = Seen{};
  seen.env = env;
  ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 9223372036800000000LL), 0);
  miptest::expect_known_optimum(m, "misc03");
  EXPECT_EQ(seen.probe, (std::set<int>{2}));
  EXPECT_EQ(seen.fraccuts, (std::set<int>{2}));
  EXPECT_EQ(seen.mircuts, (std::set<int>{1}));
  EXPECT_EQ(seen.aggcutlim, (std::set<int>{10}));
  EXPECT_EQ(seen.coeredind, (std::set<int>{3}));
  int probe = -9;
  VRNgetintparam(m.env, VRN_PARAM_PROBE, &probe);
  EXPECT_EQ(probe, 0);
}

}  // namespace

namespace {

// The values of the parameters a later restart or call changes, at the calls
// of the progress hook in the run's own environment.
struct Settings {
  const Environment *env = nullptr;
  std::set<int> probe, preslvnd, mircuts;
};

int watch_settings(Environment *env, void *, int, void *handle) {
  Settings *s = static_cast<Settings *>(handle);
  if (env != s->env) return 0;
  s->probe.insert(env->mip_params->probe);
  s->preslvnd.insert(env->mip_params->preslvnd);
  s->mircuts.insert(env->mip_params->mircuts);
  return 0;
}

// mas74 with the dynamic search (one thread, the default checkpoint step)
// restarts twice within its first 2,200 nodes, the first time before node
// 600.  A call stopped by a node limit of 1,200 between the two restarts
// leaves a search that has restarted once; the call that takes it up goes on
// with that count: its restart is the run's second (probing 3), and, its first
// having come in an earlier call, node presolve goes to its second level.
// The uninterrupted run makes both restarts in one call and leaves node
// presolve as set.  Every parameter reads the user's value after each call.
TEST(MiplibLearnedSettings, ACallThatTakesUpASearchAfterItsFirstRestartCountsItsNextRestartAsTheSecond) {
  auto configure = [](VRNENVptr e) { VRNsetintparam(e, VRN_PARAM_MIPSEARCH, 2); };
  struct Call {
    long long node_limit;
    std::set<int> probe, preslvnd;
  };
  struct Run {
    const char *what;
    std::vector<Call> calls;
  };
  const Run runs[] = {
      {"one call", {{2600, {0, 2, 3}, {0}}}},
      {"taken up between the restarts", {{1200, {0, 2}, {0}}, {1400, {2, 3}, {0, 2}}}},
  };
  for (const Run &run : runs) {
    SCOPED_TRACE(run.what);
    miptest::MiplibModel m("mas74", configure);
    ASSERT_EQ(m.read, 0);
    Environment *env = reinterpret_cast<Environment *>(m.env);
    for (const Call &call : run.calls) {
      Settings seen;
      seen.env = env;
      env_set_mip_aux_callback(env, reinterpret_cast<CallbackFn>(watch_settings), &seen);
      ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_NODELIM, call.node_limit), 0);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
      ASSERT_EQ(VRNgetstat(m.env, m.lp), 105);
      EXPECT_EQ(seen.probe, call.probe);
      EXPECT_EQ(seen.preslvnd, call.preslvnd);
      int probe = -9, preslvnd = -9;
      VRNgetintparam(m.env, VRN_PARAM_PROBE, &probe);
      VRNgetintparam(m.env, VRN_PARAM_PRESLVND, &preslvnd);
      EXPECT_EQ(probe, 0);
      EXPECT_EQ(preslvnd, 0);
    }
    // Both runs made the same nodes in all.
    long long nodes_limit = 0;
    for (const Call &call : run.calls) nodes_limit += call.node_limit;
    EXPECT_EQ(VRNgetnodecnt(m.env, m.lp), nodes_limit);
    // Whatever stopped it, the incumbent is a point of the model no better
    // than its optimum.
    double optimum = 0, z = 0, epint = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", "mas74", &optimum));
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_GE(z, optimum - 1e-6 * std::max(1.0, std::fabs(optimum)));
    VRNgetdblparam(m.env, VRN_PARAM_EPINT, &epint);
    const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), epint);
    EXPECT_TRUE(check.feasible) << check.why;
  }
}

// A search taken up before any restart of its run gets its cut switches back
// where the user has the default again, and only them: misc03 without
// restarts (checkpoint step -1) stopped at 100 nodes under MIR cuts off and
// probing 3, then taken up with both back at the default, goes on with MIR
// cuts off and the default probing, with presolve and without (the search
// kept on the model itself).
TEST(MiplibLearnedSettings, ASearchTakenUpBeforeAnyRestartGetsItsCutSwitchesBackOnly) {
  for (const int preind : {1, 0}) {
    SCOPED_TRACE(preind ? "presolve" : "no presolve");
    miptest::MiplibModel m("misc03", [&](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_PREIND, preind);
      VRNsetlongparam(e, 2116, -1);
      VRNsetintparam(e, VRN_PARAM_SYMMETRY, 0);
      VRNsetintparam(e, VRN_PARAM_MIRCUTS, -1);
      VRNsetintparam(e, VRN_PARAM_PROBE, 3);
      VRNsetlongparam(e, VRN_PARAM_NODELIM, 100);
    });
    ASSERT_EQ(m.read, 0);
    Environment *env = reinterpret_cast<Environment *>(m.env);
    Settings seen;
    seen.env = env;
    env_set_mip_aux_callback(env, reinterpret_cast<CallbackFn>(watch_settings), &seen);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    ASSERT_EQ(VRNgetstat(m.env, m.lp), 105);
    ASSERT_EQ(seen.mircuts, (std::set<int>{-1}));
    ASSERT_EQ(seen.probe, (std::set<int>{3}));
    seen = Settings{};
    seen.env = env;
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIRCUTS, 0), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_PROBE, 0), 0);
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 9223372036800000000LL), 0);
    miptest::expect_known_optimum(m, "misc03");
    EXPECT_GT(VRNgetnodecnt(m.env, m.lp), 100);
    EXPECT_EQ(seen.mircuts, (std::set<int>{-1}));
    EXPECT_EQ(seen.probe, (std::set<int>{0}));
    int mircuts = -9;
    VRNgetintparam(m.env, VRN_PARAM_MIRCUTS, &mircuts);
    EXPECT_EQ(mircuts, 0);
  }
}

}  // namespace

namespace {

size_t searches_in(const std::string &log) {
  size_t n = 0;
  for (size_t at = log.find("MIP search method: "); at != std::string::npos; at = log.find("MIP search method: ", at + 1))
    ++n;
  return n;
}

// A checkpoint step the user gives allows one restart of the run.  misc03 at
// step 20 restarts once early; a call stopped by a node limit after that
// restart leaves a search that a later call takes up without restarting it
// again: the node log of that call names one search method (every pass's
// search names its own), and the run reaches the optimum.
TEST(MiplibLearnedSettings, ASearchTakenUpAfterTheOnlyRestartAUserStepAllowsRestartsNoMore) {
  auto configure = [](VRNENVptr e) {
    VRNsetlongparam(e, 2116, 20);
    VRNsetintparam(e, VRN_PARAM_SYMMETRY, 0);
    VRNsetintparam(e, VRN_PARAM_MIPSEARCH, 2);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
  };
  for (const long long limit : {160LL, 230LL}) {
    SCOPED_TRACE("node limit " + std::to_string(limit));
    miptest::MiplibModel m("misc03", configure);
    ASSERT_EQ(m.read, 0);
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_NODELIM, limit), 0);
    const miptest::RunOutcome first = miptest::capture_run(m, [&] { ASSERT_EQ(VRNmipopt(m.env, m.lp), 0); });
    ASSERT_EQ(first.status, 105);
    ASSERT_EQ(searches_in(first.log), 2u) << first.log;
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 9223372036800000000LL), 0);
    const miptest::RunOutcome second = miptest::capture_run(m, [&] { miptest::expect_known_optimum(m, "misc03"); });
    EXPECT_GT(second.nodes, limit);
    EXPECT_EQ(searches_in(second.log), 1u) << second.log;
  }
}

// A problem the presolve leaves as it is (stein27 and rgn: "No MIP presolve
// or aggregator reductions") is searched on an unreduced presolved copy, so
// its search restarts as on a reduced problem: at checkpoint step 20 (one
// thread, symmetry off) the pass after the restart runs with the learned
// settings (probing 2, aggregation limit 10); the run ends at the optimum of
// optima.tsv with its incumbent checked on the model as read.  Without the
// copy neither search restarted (the progress hook read the user's settings
// only).
TEST(MiplibLearnedSettings, AProblemThePresolveLeavesAsItIsRestartsToo) {
  for (const char *model : {"stein27", "rgn"}) {
    SCOPED_TRACE(model);
    Seen seen;
    miptest::MiplibModel m(model, [](VRNENVptr e) {
      VRNsetlongparam(e, 2116, 20);
      VRNsetintparam(e, VRN_PARAM_SYMMETRY, 0);
      VRNsetintparam(e, VRN_PARAM_MIPSEARCH, 2);
    });
    ASSERT_EQ(m.read, 0);
    Environment *env = reinterpret_cast<Environment *>(m.env);
    seen.env = env;
    env_set_mip_aux_callback(env, reinterpret_cast<CallbackFn>(watch), &seen);
    miptest::expect_known_optimum(m, model);
    EXPECT_EQ(seen.probe, (std::set<int>{0, 2}));
    EXPECT_EQ(seen.aggcutlim, (std::set<int>{3, 10}));
  }
}

// neos-911970 (MIPLIB 2017, 35 items in 24 bins; the presolve leaves it as
// it is) at the default settings on one thread: with its search restarting
// into the learned settings it closes within 1,000,000 ticks at the optimum of
// optima.tsv, its bound never beyond it and its incumbent checked on the
// model as read.  (The optimum comes early; most of the work is the proof of
// a 0.03 % gap, whose length follows the search's path: the root's
// optimal-face fixings, the node cut rounds given in full only near the bound
// and the heuristics' packs that keep their pricing norms each move it, from
// about 130,000 to about 810,000 ticks.)
TEST(LongMiplibLearnedSettings, AnUnreducedBinAssignmentModelClosesAfterItsRestart) {
  const char *model = "neos-911970";
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib2017", model, &optimum));
  miptest::MiplibModel m(model, [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_DETTILIM, 1000000); }, "miplib2017");
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int st = VRNgetstat(m.env, m.lp);
  double bound = 0, z = 0, epgap = 0;
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  EXPECT_LE(bound, optimum + 1e-6 * optimum) << st;
  ASSERT_TRUE(st == 101 || st == 102) << st;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  VRNgetdblparam(m.env, VRN_PARAM_EPGAP, &epgap);
  EXPECT_GE(z, optimum - 1e-6 * optimum);
  EXPECT_LE(z - bound, epgap * z + 1e-9);
  const auto x = miptest::incumbent_x(m.env, m.lp);
  ASSERT_FALSE(x.empty());
  double epint = 0;
  VRNgetdblparam(m.env, VRN_PARAM_EPINT, &epint);
  const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, x, epint);
  EXPECT_TRUE(check.feasible) << check.why;
  EXPECT_NEAR(check.objective, z, 1e-6 * optimum);
}

}  // namespace
