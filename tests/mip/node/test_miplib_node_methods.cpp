// The LP method of the root (VRN_PARAM_STARTALG) and of the nodes
// (VRN_PARAM_SUBALG): each value reaches the known optimum, with an incumbent
// that holds on the model as read, and the node LP that the run solved last
// was solved by the method asked for.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct MethodCase {
  const char *model;
  int startalg;
  int subalg;
};

std::string case_name(const ::testing::TestParamInfo<MethodCase> &info) {
  return std::string(info.param.model) + "_start" + std::to_string(info.param.startalg) + "_sub" +
         std::to_string(info.param.subalg);
}

class NodeLpMethods : public ::testing::TestWithParam<MethodCase> {};
class RootLpMethods : public ::testing::TestWithParam<MethodCase> {};

// The method a run reports for its last node LP when `method` was asked for:
// the automatic choice and the concurrent optimizer on one thread are the
// dual simplex, the network optimizer ends in the dual simplex, and the
// barrier (its automatic crossover on one thread) and sifting end in the
// primal simplex, where the dual simplex of the old mapping reported 2.
int reported(int method) {
  switch (method) {
    case 0: case 3: case 6: return 2;
    case 4: case 5: return 1;
    default: return method;
  }
}

}  // namespace

// The root alone (node limit 0, no cut rounds, no heuristics): the root LP's
// method is the start algorithm; the search still proves nothing past the
// optimum.
TEST_P(RootLpMethods, TheRootLpRunsTheStartAlgorithm) {
  const MethodCase c = GetParam();
  miptest::MiplibModel m(c.model, [&](VRNENVptr env) {
    VRNsetintparam(env, VRN_PARAM_STARTALG, c.startalg);
    VRNsetlongparam(env, VRN_PARAM_NODELIM, 0);
    VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
    VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
  EXPECT_EQ(VRNgetsubmethod(m.env, m.lp), reported(c.startalg));
}

// The whole search: the known optimum with every pair of methods.
TEST_P(NodeLpMethods, TheSearchReachesTheOptimum) {
  const MethodCase c = GetParam();
  miptest::MiplibModel m(c.model, [&](VRNENVptr env) {
    VRNsetintparam(env, VRN_PARAM_STARTALG, c.startalg);
    VRNsetintparam(env, VRN_PARAM_SUBALG, c.subalg);
  });
  miptest::expect_known_optimum(m, c.model);
  if (c.subalg != 0 && c.subalg != 4) {   // a barrier node may end in its one-iteration dual probe
    long long nodes = VRNgetnodecnt(m.env, m.lp);
    if (nodes > 0) {
      EXPECT_EQ(VRNgetsubmethod(m.env, m.lp), reported(c.subalg));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, RootLpMethods,
                         ::testing::Values(MethodCase{"p0033", 0, 0}, MethodCase{"p0033", 1, 0},
                                           MethodCase{"p0033", 2, 0}, MethodCase{"p0033", 3, 0},
                                           MethodCase{"p0033", 4, 0}, MethodCase{"p0033", 5, 0},
                                           MethodCase{"p0033", 6, 0}, MethodCase{"p0282", 4, 0},
                                           MethodCase{"p0282", 5, 0}),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Methods, NodeLpMethods,
                         ::testing::Values(MethodCase{"p0033", 0, 0}, MethodCase{"p0033", 1, 0},
                                           MethodCase{"p0033", 2, 0}, MethodCase{"p0033", 3, 0},
                                           MethodCase{"p0033", 4, 0}, MethodCase{"p0033", 5, 0},
                                           MethodCase{"p0033", 6, 0}, MethodCase{"p0033", 4, 4},
                                           MethodCase{"p0033", 0, 1}, MethodCase{"p0033", 0, 3},
                                           MethodCase{"p0033", 0, 5}, MethodCase{"p0282", 4, 0},
                                           MethodCase{"p0282", 0, 4}, MethodCase{"p0282", 5, 5},
                                           MethodCase{"stein27", 4, 1}, MethodCase{"stein27", 6, 2}),
                         case_name);

// A barrier root at the usual display level leaves the barrier's own log out
// of the run's log (as the simplex's is left out); the root line is there.
TEST(NodeLpMethodLog, ABarrierRootKeepsItsLogOutOfTheRunsLog) {
  vtest::TextCapture out;
  miptest::MiplibModel m("p0282", [&](VRNENVptr env) {
    VRNsetintparam(env, VRN_PARAM_STARTALG, 4);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 2);
    VRNsetlongparam(env, VRN_PARAM_NODELIM, 0);
    VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    ASSERT_EQ(VRNgetchannels(env, &results, &warning, &error, &log), 0);
    ASSERT_EQ(VRNaddfuncdest(env, results, &out, &vtest::TextCapture::put), 0);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_NE(out.text.find("Root relaxation solution time"), std::string::npos);
  EXPECT_EQ(out.text.find("for barrier"), std::string::npos) << out.text;
  int bardisplay = -1;
  ASSERT_EQ(VRNgetintparam(m.env, VRN_PARAM_BARDISPLAY, &bardisplay), 0);
  EXPECT_EQ(bardisplay, 1);   // the user's setting is back after the run
}

namespace {

// One run at the automatic root method (start algorithm 0) on `threads`
// threads, deterministic.  With `root_only` the run stops after the root LP
// (no cuts, no heuristics, no nodes) and writes its clone logs into a
// directory of its own: the text of clone1.log (empty when none was written)
// is kept.  Otherwise the whole search runs and must end at the known
// optimum.  The run's ticks and nodes are kept.
struct AutomaticRootRun {
  std::string clone_log;
  bool clone_log_written = false;
  double ticks = 0;
  long long nodes = 0;
};

AutomaticRootRun run_automatic_root(const char *model, int threads, bool root_only) {
  AutomaticRootRun r;
  vtest::TempDir dir;
  miptest::MiplibModel m(model, [&](VRNENVptr env) {
    VRNsetintparam(env, VRN_PARAM_THREADS, threads);
    VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
    if (root_only) {
      VRNsetlongparam(env, VRN_PARAM_NODELIM, 0);
      VRNsetlongparam(env, VRN_PARAM_CUTPASS, -1);
      VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
      VRNsetintparam(env, VRN_PARAM_CLONELOG, 1);
      EXPECT_EQ(VRNsetstrparam(env, VRN_PARAM_WORKDIR, dir.path.c_str()), 0);
    }
  });
  if (root_only) {
    EXPECT_EQ(m.read, 0);
    EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
    std::ifstream in(dir.file("clone1.log"));
    r.clone_log_written = in.good();
    std::stringstream ss;
    ss << in.rdbuf();
    r.clone_log = ss.str();
  } else {
    miptest::expect_known_optimum(m, model);
  }
  VRNgetdettime(m.env, &r.ticks);
  r.nodes = VRNgetnodecnt(m.env, m.lp);
  return r;
}

}  // namespace

// The automatic root method on two threads: a root LP of at least 1,000 rows
// or columns races the simplex against the barrier (the concurrent
// optimizer's second clone writes its log); on one thread it does not.
// Either way the search ends at the known optimum with an incumbent that
// holds on the model, and a repeated deterministic run repeats its ticks and
// nodes.
TEST(NodeLpMethodLog, TheAutomaticRootRacesOnTwoThreadsForALargeLp) {
  for (const char *model : {"air03", "p2756", "dsbmip"}) {
    SCOPED_TRACE(model);
    const AutomaticRootRun two = run_automatic_root(model, 2, true);
    EXPECT_TRUE(two.clone_log_written);
    EXPECT_NE(two.clone_log.find("Clone_1"), std::string::npos) << two.clone_log;
    const AutomaticRootRun one = run_automatic_root(model, 1, true);
    EXPECT_FALSE(one.clone_log_written) << one.clone_log;
    const AutomaticRootRun full = run_automatic_root(model, 2, false);
    const AutomaticRootRun again = run_automatic_root(model, 2, false);
    EXPECT_EQ(again.ticks, full.ticks);
    EXPECT_EQ(again.nodes, full.nodes);
  }
}

// A small root LP (fewer than 1,000 rows and columns) on two threads takes a
// simplex of its own: no race.
TEST(NodeLpMethodLog, ASmallAutomaticRootDoesNotRace) {
  const AutomaticRootRun two = run_automatic_root("p0033", 2, true);
  EXPECT_FALSE(two.clone_log_written) << two.clone_log;
}

// unitcal_7 on four threads, deterministic, to 60,000 ticks: the node LPs'
// primal trials stop at their work limit, some inside a pivot batch, and the
// node LP must come back with the bounds of its node (a trial that kept its
// fixed columns' shifted bounds closed nodes holding optimal solutions, and
// the run ended with a bound past the optimum).  The bound stays at or below
// the known optimum; an incumbent holds on the model.
TEST(LongNodeLpMethods, PrimalTrialsStoppedAtTheirLimitKeepTheBoundBelowTheOptimum) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib2017", "unitcal_7", &optimum));
  miptest::MiplibModel m(
      "unitcal_7",
      [&](VRNENVptr env) {
        VRNsetintparam(env, VRN_PARAM_THREADS, 4);
        VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
        VRNsetdblparam(env, VRN_PARAM_DETTILIM, 60000);
      },
      "miplib2017");
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
}
