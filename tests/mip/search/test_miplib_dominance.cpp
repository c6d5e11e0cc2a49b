// Column dominance in the tree on a MIPLIB model whose presolved form keeps
// dominating pairs (p2756): the search reaches the known optimum with an
// incumbent that holds on the model as read, and repeats its ticks, nodes and
// iterations exactly at one and at four threads (deterministic mode).
#include <gtest/gtest.h>

#include <string>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct SolveRun {
  double ticks = 0;
  long long nodes = 0, iterations = 0;
};

SolveRun p2756_run(int threads) {
  miptest::MiplibModel m("p2756", [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
  });
  miptest::expect_known_optimum(m, "p2756");
  SolveRun r;
  VRNgetdettime(m.env, &r.ticks);
  r.nodes = VRNgetnodecnt(m.env, m.lp);
  r.iterations = VRNgetmipitcnt(m.env, m.lp);
  return r;
}

TEST(MiplibDominance, P2756RepeatsAtOneAndFourThreads) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const SolveRun a = p2756_run(threads), b = p2756_run(threads);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.iterations, b.iterations);
  }
}

}  // namespace
