// The entry of the tree search after the root on MIPLIB 3 models: the
// profiling callback sees the phase begin (12) and end (13) once per search
// call, and the tree-memory soft limit (hidden parameter 2158) switches a
// search that reaches it to depth-first search, once announced per solve,
// with the user's tree-memory limit and node selection back afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip_check.h"
#include "parallel_run.h"
#include "virnolib.h"

namespace {

using miptest::MiplibModel;

constexpr int kSoftLimit = 2158;
constexpr const char *kModel = "stein27";
const std::string kSwitchLines = "\nReached tree memory soft limit of 0.01 MB.\nSwitching to depth first search.\n\n";

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The phase codes of the branch-and-cut entry the profiling callback saw.
struct Phases {
  static void record(VRNCENVptr, int code, void *handle) {
    if (code == 12 || code == 13) static_cast<Phases *>(handle)->codes.push_back(code);
  }
  std::vector<int> codes;
};

// A run of the model under the settings, the display at 2, the known optimum
// checked when `optimal`; the phases the profiling callback saw and the
// tree-memory limit and node selection as they stand afterwards.
struct EntryRun {
  miptest::RunOutcome run;
  std::vector<int> phases;
  double trelim_after = 0;
  int nodesel_after = -1;
};

EntryRun entry_run(int threads, const std::function<void(VRNENVptr)> &set, bool optimal = true) {
  const miptest::HangGuard guard(900, std::string("the tree entry run of ") + kModel);
  MiplibModel m(kModel, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    set(e);
  });
  Phases phases;
  EXPECT_EQ(VRNsetprofcallbackfunc(m.env, &Phases::record, &phases), 0);
  EntryRun r;
  r.run = miptest::capture_run(m, [&] {
    if (optimal) {
      miptest::expect_known_optimum(m, kModel);
    } else {
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    }
  });
  r.phases = phases.codes;
  VRNgetdblparam(m.env, VRN_PARAM_TRELIM, &r.trelim_after);
  VRNgetintparam(m.env, VRN_PARAM_NODESEL, &r.nodesel_after);
  return r;
}

class TreeEntry : public ::testing::TestWithParam<int> {};

// A soft limit far below the tree: the search announces the switch once,
// ends at the known optimum, leaves the user's limit and node selection as
// they were set, and repeats exactly; without the soft limit nothing is said.
TEST_P(TreeEntry, SoftLimitSwitchesToDepthFirstOnce) {
  const int threads = GetParam();
  for (const double user_limit : {1e75, 500.0}) {
    SCOPED_TRACE(user_limit);
    const auto soft = [&](VRNENVptr e) {
      VRNsetdblparam(e, VRN_PARAM_TRELIM, user_limit);
      VRNsetdblparam(e, kSoftLimit, 0.01);
    };
    const EntryRun first = entry_run(threads, soft);
    EXPECT_EQ(count_of(first.run.log, kSwitchLines), 1u) << first.run.log;
    EXPECT_EQ(first.trelim_after, user_limit);
    EXPECT_EQ(first.nodesel_after, 1);
    const EntryRun again = entry_run(threads, soft);
    miptest::expect_same_run(again.run, first.run);
  }
  const EntryRun plain = entry_run(threads, [](VRNENVptr) {});
  EXPECT_EQ(plain.run.log.find("tree memory soft limit"), std::string::npos) << plain.run.log;
}

// The soft limit is ignored under depth-first search and when it does not lie
// below the user's limit; with the display at 1 the search switches without
// the lines, to the same search as with them.
TEST_P(TreeEntry, SoftLimitOnlyBelowTheLimitAndNotUnderDepthFirst) {
  const int threads = GetParam();
  const EntryRun depth_first = entry_run(threads, [](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_NODESEL, 0);
    VRNsetdblparam(e, kSoftLimit, 0.01);
  });
  EXPECT_EQ(depth_first.run.log.find("tree memory soft limit"), std::string::npos) << depth_first.run.log;
  EXPECT_EQ(depth_first.nodesel_after, 0);
  const EntryRun above = entry_run(threads, [](VRNENVptr e) {
    VRNsetdblparam(e, VRN_PARAM_TRELIM, 500.0);
    VRNsetdblparam(e, kSoftLimit, 600.0);
  });
  EXPECT_EQ(above.run.log.find("tree memory soft limit"), std::string::npos) << above.run.log;
  const auto soft = [](VRNENVptr e) { VRNsetdblparam(e, kSoftLimit, 0.01); };
  const EntryRun shown = entry_run(threads, soft);
  const EntryRun quiet = entry_run(threads, [&](VRNENVptr e) {
    soft(e);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 1);
  });
  EXPECT_EQ(count_of(shown.run.log, kSwitchLines), 1u) << shown.run.log;
  EXPECT_EQ(quiet.run.log.find("tree memory soft limit"), std::string::npos) << quiet.run.log;
  EXPECT_EQ(quiet.run.nodes, shown.run.nodes);
  EXPECT_EQ(quiet.run.objective, shown.run.objective);
}

// The profiling callback sees 12 then 13 once per call of the tree search: a
// search run to its end, one a node limit stops, and polishing, which takes
// the stopped search up again (two calls), the soft limit announced at most
// once although each call lowers the limit again.
TEST_P(TreeEntry, ProfilingSeesEachCallOfTheTreeSearch) {
  const int threads = GetParam();
  const EntryRun plain = entry_run(threads, [](VRNENVptr) {});
  EXPECT_EQ(plain.phases, (std::vector<int>{12, 13}));
  const EntryRun limited = entry_run(threads, [](VRNENVptr e) { VRNsetlongparam(e, VRN_PARAM_NODELIM, 30); }, false);
  EXPECT_EQ(limited.run.status, 105);
  EXPECT_EQ(limited.phases, (std::vector<int>{12, 13}));
  const EntryRun polished = entry_run(threads, [](VRNENVptr e) {
    VRNsetlongparam(e, VRN_PARAM_POLISHAFTERNODE, 20);
    VRNsetdblparam(e, kSoftLimit, 0.01);
  });
  EXPECT_NE(polished.run.log.find("Starting solution polishing."), std::string::npos) << polished.run.log;
  EXPECT_EQ(polished.phases, (std::vector<int>{12, 13, 12, 13}));
  // On four threads the workers' stores may stay below the limit in the
  // short polishing search; one thread reaches it before and in polishing.
  EXPECT_LE(count_of(polished.run.log, kSwitchLines), 1u) << polished.run.log;
  if (threads == 1) {
    EXPECT_EQ(count_of(polished.run.log, kSwitchLines), 1u) << polished.run.log;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, TreeEntry, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param) + "threads"; });

}  // namespace
