// The cut-loop worker of the parallel root on MIPLIB 3 models whose root cuts
// matter: at 2 threads (the cut-loop worker alone) and 4 threads (every root
// worker) in deterministic mode, three runs give the same node log (seconds
// removed), nodes, ticks, incumbent and cut counts of each type, the worker
// hands cuts over, and the run reaches the optimum of optima.tsv with an
// incumbent feasible in the model as read.  Without presolve the cuts the
// worker hands over are in the model's own columns: a known optimal solution
// satisfies every one of them.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "mip/root/root_sync.h"
#include "parallel_run.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Outcome = miptest::RunOutcome;

// Hidden parameter of the root workers that may start: 8 the cut-loop worker
// only, 0 every worker.
constexpr int kRootWorkerMask = 2138;

struct HandedCut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};

// What the hub received from suppliers during one solve.
std::mutex g_mutex;
std::vector<HandedCut> g_cuts;
long long g_fills = 0;

void collect(const CutSet *hub_cuts) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_fills;
  for (int p = 0; p < hub_cuts->count; ++p) {
    const Cut *c = hub_cuts->cuts[p];
    if (!c || c->rank < 0) continue;
    g_cuts.push_back({std::vector<int32_t>(c->ind, c->ind + c->nnz), std::vector<double>(c->val, c->val + c->nnz),
                      c->sense, c->rhs});
  }
}

void start_collecting() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cuts.clear();
  g_fills = 0;
  mip_set_root_cut_hook(collect);
}

void stop_collecting() { mip_set_root_cut_hook(nullptr); }

struct Case {
  std::string model;
  int threads;
  int mask;
};

void apply(VRNENVptr e, const Case &c, int presolve) {
  VRNsetintparam(e, VRN_PARAM_THREADS, c.threads);
  VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
  VRNsetintparam(e, kRootWorkerMask, c.mask);
  VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
  VRNsetintparam(e, VRN_PARAM_PREIND, presolve);
}

class RootCutWorker : public ::testing::TestWithParam<Case> {};

TEST_P(RootCutWorker, DeterministicRunsRepeatAndReachTheOptimum) {
  const Case &c = GetParam();
  std::vector<int> first_cuts;
  Outcome first;
  long long first_fills = 0;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    miptest::MiplibModel m(c.model, [&](VRNENVptr e) { apply(e, c, 1); });
    ASSERT_EQ(m.read, 0);
    vtest::TextCapture out;
    VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
    VRNgetchannels(m.env, &results, &warning, &error, &log);
    VRNaddfuncdest(m.env, results, &out, &vtest::TextCapture::put);
    start_collecting();
    Outcome o;
    miptest::expect_known_optimum(m, c.model, &o.status);
    stop_collecting();
    VRNdelfuncdest(m.env, results, &out, &vtest::TextCapture::put);
    o.nodes = VRNgetnodecnt(m.env, m.lp);
    VRNgetdettime(m.env, &o.ticks);
    VRNgetobjval(m.env, m.lp, &o.objective);
    o.x = miptest::incumbent_x(m.env, m.lp);
    o.log = miptest::without_seconds(out.text);
    std::vector<int> cuts(22, 0);
    for (int t = 0; t < 22; ++t) EXPECT_EQ(VRNgetnumcuts(m.env, m.lp, t, &cuts[t]), 0);
    // The worker ran and handed cuts over.
    EXPECT_GT(g_fills, 0);
    EXPECT_FALSE(g_cuts.empty());
    if (run == 0) {
      first = o;
      first_cuts = cuts;
      first_fills = g_fills;
      ASSERT_FALSE(::testing::Test::HasFailure());
    } else {
      miptest::expect_same_run(o, first);
      EXPECT_EQ(cuts, first_cuts);
      EXPECT_EQ(g_fills, first_fills);
    }
  }
}

// Without presolve the worker's cuts are in the model's columns: the known
// optimal solution satisfies each (1e-6 relative to the right-hand side).
TEST_P(RootCutWorker, HandedCutsKeepAKnownOptimalSolution) {
  const Case &c = GetParam();
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) { apply(e, c, 0); });
  ASSERT_EQ(m.read, 0);
  const std::vector<double> x = miptest::known_solution(m.env, m.lp, c.model);
  ASSERT_FALSE(x.empty());
  start_collecting();
  miptest::expect_known_optimum(m, c.model);
  stop_collecting();
  ASSERT_FALSE(g_cuts.empty());
  const int n = static_cast<int>(x.size());
  for (size_t k = 0; k < g_cuts.size(); ++k) {
    const HandedCut &cut = g_cuts[k];
    double activity = 0;
    bool in_columns = true;
    for (size_t e = 0; e < cut.ind.size(); ++e) {
      if (cut.ind[e] < 0 || cut.ind[e] >= n) in_columns = false;
      else activity += cut.val[e] * x[cut.ind[e]];
    }
    EXPECT_TRUE(in_columns) << "cut " << k;
    const double tol = 1e-6 * (1 + std::fabs(cut.rhs));
    if (cut.sense == 'E') EXPECT_NEAR(activity, cut.rhs, tol) << "cut " << k;
    else if (cut.sense == 'G') EXPECT_GE(activity, cut.rhs - tol) << "cut " << k;
    else EXPECT_LE(activity, cut.rhs + tol) << "cut " << k;
  }
}

// The models and, for each, the cut-loop worker alone at 2 threads and every
// worker at 4.
std::vector<Case> cases(const std::vector<std::string> &models) {
  std::vector<Case> v;
  for (const std::string &m : models) {
    v.push_back({m, 2, 8});
    v.push_back({m, 4, 0});
  }
  return v;
}

std::string case_name(const ::testing::TestParamInfo<Case> &i) {
  return i.param.model + "_" + std::to_string(i.param.threads) + "_" + std::to_string(i.param.mask);
}

// gesa2_o, qnet1_o and p2756 take from three to six seconds a case: their rows
// run by hand.
INSTANTIATE_TEST_SUITE_P(Models, RootCutWorker, ::testing::ValuesIn(cases({"fixnet6", "pp08aCUTS"})), case_name);
INSTANTIATE_TEST_SUITE_P(Long, RootCutWorker, ::testing::ValuesIn(cases({"gesa2_o", "qnet1_o", "p2756"})), case_name);

}  // namespace
