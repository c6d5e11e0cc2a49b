// The restarts of the search that the progress check asks for at its
// checkpoints: armed by the dynamic search (VRN_PARAM_MIPSEARCH 2, and 0,
// which runs the dynamic search when no control callback is installed) with
// the default checkpoint step (hidden parameter 2116 at 0) or a given one,
// never in the traditional search (MIPSEARCH 1, or 0 under a control callback).  The runs
// reach the optimum of optima.tsv with the incumbent checked on the model as
// read, and repeat.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mip_check.h"
#include "parallel_run.h"
#include "virnolib.h"
#include "text_pattern.h"

namespace {

using Outcome = miptest::RunOutcome;

// An incumbent callback that accepts every solution: a control callback.
int accept_incumbent(VRNCENVptr, void *, int, void *, double, double *, int *isfeas, int *action) {
  *isfeas = 1;
  *action = 0;
  return 0;
}

// The checkpoint step (hidden 2116) 0 is the default one.
Outcome solve(const std::string &name, int threads, int search, bool callback = false, long long checkpoint = 0) {
  return miptest::solve_and_capture(name, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_MIPSEARCH, search);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    VRNsetlongparam(e, VRN_PARAM_MIPINTERVAL, 1);
    if (checkpoint > 0) {
      VRNsetlongparam(e, 2116, checkpoint);
      // Symmetry off at the small step: orbital branching on misc03's integer
      // orbits closes its tree at four threads before the step is reached.
      VRNsetintparam(e, VRN_PARAM_SYMMETRY, 0);
    }
    if (callback) VRNsetincumbentcallbackfunc(e, accept_incumbent, nullptr);
  });
}

// A pass of the log, from one search's "MIP search method" line to the next
// (a later pass's node log prints no header of its own): the reduced
// problem's size printed before its search, and the numbers of the first and
// the last node line of the search (-1 when none; node numbers count on over
// the passes).
struct Pass {
  int rows = -1, columns = -1;
  long long first_node = -1, last_node = -1;
  bool repeated = false;   // another pass follows
  bool announced = false;  // "Repeating presolve." or its time line after a node past the root
  bool presolve_lines = false;  // a line of the presolve's report after a node past the root
  // The search went past its root.
  bool searched() const { return last_node > first_node; }
};

std::vector<Pass> passes(const std::string &log) {
  static const std::string marker = "MIP search method: ";
  static const vtest::TextPattern reduced(R"(^Reduced MIP has ([0-9]+) rows, ([0-9]+) columns)");
  static const vtest::TextPattern node(R"(^[ *]+([0-9]+)\+? +[0-9]+ )");
  std::vector<Pass> out(1);
  // The size printed first since the last search: the next pass's problem.
  int rows = -1, columns = -1;
  bool opened = false;  // the first search seen (it opens the first pass)
  std::istringstream in(log);
  std::string line;
  std::vector<std::string> m;
  while (std::getline(in, line)) {
    if (out.back().searched())
      for (const char *head : {"Tried aggregator", "MIP Presolve ", "Reduced MIP has", "Presolve time = "})
        if (line.rfind(head, 0) == 0) out.back().presolve_lines = true;
    if (line.rfind(marker, 0) == 0) {
      if (opened) {
        out.back().repeated = true;
        out.emplace_back();
      }
      opened = true;
      if (rows >= 0) {
        out.back().rows = rows;
        out.back().columns = columns;
      }
      rows = columns = -1;
    } else if (reduced.search(line, &m)) {
      if (rows < 0) {
        rows = std::stoi(m[1]);
        columns = std::stoi(m[2]);
      }
    } else if (node.search(line, &m)) {
      out.back().last_node = std::stoll(m[1]);
      if (out.back().first_node < 0) out.back().first_node = out.back().last_node;
    } else if ((line == "Repeating presolve." || line.rfind("Represolve time = ", 0) == 0) &&
               out.back().searched()) {
      out.back().announced = true;
    }
  }
  return out;
}

// At MIPSEARCH 2 the default checkpoint (one thread: 450 + m mod 40 + n mod
// 55 for the reduced problem's m rows and n columns) arms the progress check:
// some pass of the search goes past its root, reaches the checkpoint and
// restarts, presolving again without the "Repeating presolve." line, its
// time line or any line of the presolve's report; no more than two passes
// restart after their root.  Reruns
// repeat.
TEST(SearchCheckpoints, DynamicSearchRestartsPastTheDefaultCheckpoint) {
  for (const std::string name : {"bell3a"}) {
    const Outcome first = solve(name, 1, 2);
    ASSERT_FALSE(::testing::Test::HasFailure()) << name;
    const std::vector<Pass> p = passes(first.log);
    int search_restarts = 0;
    for (const Pass &pass : p) {
      if (!pass.repeated || !pass.searched()) continue;
      ++search_restarts;
      // A restart of the search presolves again quietly: no heading, no
      // time line and none of the presolve's lines.
      EXPECT_FALSE(pass.announced) << name << "\n" << first.log;
      EXPECT_FALSE(pass.presolve_lines) << name << "\n" << first.log;
      ASSERT_GE(pass.rows, 0) << name << "\n" << first.log;
      if (search_restarts == 1) {
        const long long step = 450 + pass.rows % 40 + pass.columns % 55;
        EXPECT_GE(pass.last_node - pass.first_node + 1, step) << name << "\n" << first.log;
      }
    }
    EXPECT_GE(search_restarts, 1) << name << "\n" << first.log;
    EXPECT_LE(search_restarts, 2) << name << "\n" << first.log;
    miptest::expect_same_run(solve(name, 1, 2), first);
  }
}

// A model whose dynamic search restarts past its root at a checkpoint step:
// bell3a at the default step (on one thread), misc03 at step 20 (on one
// thread and on four).
struct Checkpointed {
  std::string model;
  long long checkpoint;   // hidden 2116; 0 the default step
  bool restarts_on_four_threads;
};

class SearchCheckpointSettings : public ::testing::TestWithParam<Checkpointed> {};

// The default MIPSEARCH 0 without callbacks is the dynamic search: the run
// of MIPSEARCH 2, restarts included, at one and at four threads (the log of
// the run at 2 lists that setting among the changed parameters first).
TEST_P(SearchCheckpointSettings, DefaultSearchIsTheDynamicSearch) {
  const Checkpointed &c = GetParam();
  for (int threads : {1, 4}) {
    Outcome dynamic = solve(c.model, threads, 2, false, c.checkpoint);
    ASSERT_FALSE(::testing::Test::HasFailure()) << threads;
    const vtest::TextPattern setting("VRNPARAM_MIP_Strategy_Search +2\n");
    ASSERT_TRUE(setting.search(dynamic.log)) << dynamic.log;
    dynamic.log = setting.replace(dynamic.log, "");
    const Outcome chosen = solve(c.model, threads, 0, false, c.checkpoint);
    miptest::expect_same_run(chosen, dynamic);
    EXPECT_NE(chosen.log.find("MIP search method: dynamic search.\n"), std::string::npos);
    // One thread reaches the default checkpoint (four threads search past
    // the root less far than theirs).
    int restarts = 0;
    for (const Pass &pass : passes(chosen.log)) restarts += pass.repeated && pass.searched();
    if (threads == 1 || c.restarts_on_four_threads) {
      EXPECT_GE(restarts, 1) << chosen.log;
    }
  }
}

// The traditional search (MIPSEARCH 1, or 0 with a control callback) never
// restarts past its root, at one and at four threads.
TEST_P(SearchCheckpointSettings, NoRestartOfTheTraditionalSearch) {
  const Checkpointed &c = GetParam();
  struct Row {
    int search;
    bool callback;
  };
  for (const Row row : {Row{1, false}, Row{0, true}}) {
    for (int threads : {1, 4}) {
      const std::string what = "search " + std::to_string(row.search) + (row.callback ? " with callback" : "") +
                               " at " + std::to_string(threads);
      const Outcome r = solve(c.model, threads, row.search, row.callback, c.checkpoint);
      ASSERT_FALSE(::testing::Test::HasFailure()) << what;
      EXPECT_NE(r.log.find("MIP search method: traditional branch-and-cut.\n"), std::string::npos) << what;
      for (const Pass &pass : passes(r.log)) EXPECT_FALSE(pass.repeated && pass.searched()) << what << "\n" << r.log;
    }
  }
}

std::string checkpointed_name(const ::testing::TestParamInfo<Checkpointed> &i) {
  return i.param.model + (i.param.checkpoint > 0 ? "_step" + std::to_string(i.param.checkpoint) : "");
}

// bell3a takes about two seconds a run: its row runs by hand.
INSTANTIATE_TEST_SUITE_P(Miplib, SearchCheckpointSettings, ::testing::Values(Checkpointed{"misc03", 20, true}),
                         checkpointed_name);
INSTANTIATE_TEST_SUITE_P(Long, SearchCheckpointSettings, ::testing::Values(Checkpointed{"bell3a", 0, false}),
                         checkpointed_name);

}  // namespace
