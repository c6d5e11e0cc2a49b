// The settings a restart of the search teaches the passes after it: misc03 at
// checkpoint step 20 (hidden 2116; one thread, symmetry off) restarts once
// past its root.  The engine's progress hook reads the parameters while the
// search runs: the pass after the restart runs with the harder settings
// (probing 2, Gomory cuts 2, MIR cuts 1, aggregation limit 10, coefficient
// reduction 3) wherever the user left the parameter at its default, never
// where the user set it; after the run every parameter reads the user's
// value again.  The run reaches the optimum of optima.tsv with its incumbent
// checked on the model as read.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../mipcheck.h"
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
