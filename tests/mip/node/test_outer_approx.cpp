// The verdict of the root outer approximation of the cones, from what its
// loop saw: a table of traces, each with the verdict, stop flag and
// no-progress flag the rules give; and the node step's judgement of a node
// QCP's answer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "mip/node/classify.h"
#include "mip/node/outer_approx.h"
#include "mip/node/lazy.h"
#include "mip/node/solve.h"
#include "mip/records/cone_list.h"
#include "mip/pools/cut_pool.h"
#include "qcp/qcp.h"
#include "runtime/env.h"
#include "search_state.h"
#include "virnolib.h"

namespace {

struct VerdictCase {
  std::string name;
  QcOaRootTrace trace;
  int verdict, stop, no_progress;
};

QcOaRootTrace base() {
  QcOaRootTrace t{};
  t.pass_limit = 7;
  t.max_violation = 1.0;
  t.start_objective = 1.0;
  t.end_objective = 2.0;
  return t;
}

TEST(RootOuterApproximation, VerdictTable) {
  std::vector<VerdictCase> cases;
  {
    // The first separation adds no cut: converged at once, no QCP step, and
    // with fewer than 16 plain passes that counts as no progress.
    QcOaRootTrace t = base();
    t.verdict = 1;
    cases.push_back({"no cut at the first pass", t, 1, 0, -1});
  }
  {
    // Hidden 2186 at 1: no plain passes, QCP step, then converged with the
    // bound moved.
    QcOaRootTrace t = base();
    t.pass_limit = 0;
    t.qcp_reached = 1;
    t.qcp_status = VRN_STAT_OPTIMAL;
    t.verdict = 1;
    cases.push_back({"2186 at 1, converged after the QCP step", t, 1, 0, 0});
  }
  {
    // The LP bound above the QCP value: the LP outer approximation is not to
    // be trusted beyond the root cuts.
    QcOaRootTrace t = base();
    t.qcp_reached = 1;
    t.qcp_status = VRN_STAT_OPTIMAL;
    t.inconsistent = 1;
    cases.push_back({"inconsistency sets the stop flag", t, 1, 1, 0});
  }
  {
    QcOaRootTrace t = base();
    t.qcp_reached = 1;
    t.qcp_status = VRN_STAT_OPTIMAL;
    t.bound_drop = 1;
    cases.push_back({"bound drop", t, -1, 0, 0});
  }
  {
    // The QCP relaxation left unsolved: its value stays 1e75, a bound drop.
    QcOaRootTrace t = base();
    t.qcp_reached = 1;
    t.qcp_status = 0;
    t.bound_drop = 1;
    cases.push_back({"unsolved QCP is a bound drop", t, -1, 0, 0});
  }
  {
    // The passes ran out with violations still large: not converged.
    QcOaRootTrace t = base();
    t.qcp_reached = 1;
    t.qcp_status = VRN_STAT_OPTIMAL;
    cases.push_back({"passes ended without convergence", t, -1, 0, 0});
  }
  {
    // ... but with every scaled violation below 0.005 it converged.
    QcOaRootTrace t = base();
    t.qcp_reached = 1;
    t.qcp_status = VRN_STAT_OPTIMAL;
    t.max_violation = 0.004;
    cases.push_back({"small violations converge", t, 1, 0, 0});
  }
  {
    // Start and end objectives equal within 1e-6 relative: no progress.
    QcOaRootTrace t = base();
    t.pass_limit = 16;
    t.verdict = 1;
    t.start_objective = 1000.0;
    t.end_objective = 1000.0 + 5e-4;
    cases.push_back({"no bound progress", t, 1, 0, -1});
    t.end_objective = 1000.0 + 5e-3;
    cases.push_back({"bound progress", t, 1, 0, 0});
  }
  {
    // An LP lost in a re-solve stays -1, even with small violations.
    QcOaRootTrace t = base();
    t.verdict = -1;
    t.max_violation = 0.0;
    cases.push_back({"LP lost", t, -1, 0, 0});
  }
  {
    // A QCP step whose relaxation ended neither solved nor infeasible, with
    // nothing else settled.
    QcOaRootTrace t = base();
    t.qcp_reached = 1;
    t.qcp_status = VRN_STAT_NUM_BEST;
    t.max_violation = 0.5;
    cases.push_back({"QCP numerical trouble", t, 1, 1, 0});
  }
  for (const VerdictCase &c : cases) {
    SCOPED_TRACE(c.name);
    int stop = -7, no_progress = -7;
    EXPECT_EQ(qc_oa_root_verdict(&c.trace, &stop, &no_progress), c.verdict);
    EXPECT_EQ(stop, c.stop);
    EXPECT_EQ(no_progress, c.no_progress);
  }
}


// The node step's judgement of its node QCP's answer: which answers decide the
// node (it then goes on with the QCP's class) and which leave it to the cut
// loop, for an integral and a fractional node LP point the cones refuse.
TEST(NodeOuterApproximation, VerdictTable) {
  constexpr int kOptimal = 1, kInfeasible = 3, kIntegral = 0, kInfeasibleNode = 1, kCutoff = 2,
                kFractional = 4, kRefused = 5;
  struct Case {
    std::string name;
    int qcp_status;
    double z, cutoff;
    int qcp_integral, lp_state;
    int switched, state;
  };
  const std::vector<Case> cases = {
      {"infeasible QCP closes an integral node", kInfeasible, 1e75, 10, 0, kIntegral, 1, kInfeasibleNode},
      {"infeasible QCP closes a fractional node", kInfeasible, 1e75, 10, 0, kFractional, 1, kInfeasibleNode},
      {"QCP optimum at the cutoff", kOptimal, 10, 10, 1, kIntegral, 1, kCutoff},
      {"QCP optimum above the cutoff", kOptimal, 12, 10, 0, kFractional, 1, kCutoff},
      {"integral QCP optimum below the cutoff", kOptimal, 5, 10, 1, kFractional, 1, kIntegral},
      {"integral QCP optimum, integral LP point", kOptimal, 5, 10, 1, kIntegral, 1, kIntegral},
      {"fractional QCP optimum, fractional LP point", kOptimal, 5, 10, 0, kFractional, 1, kFractional},
      {"fractional QCP optimum, integral LP point: a refused candidate", kOptimal, 5, 10, 0, kIntegral, 1, kRefused},
      {"integral QCP optimum, no incumbent yet", kOptimal, 5, 1e75, 1, kFractional, 1, kIntegral},
      {"optimal status without a value: the cut loop", kOptimal, 1e75, 1e75, 1, kFractional, 0, kFractional},
      {"QCP at a limit: the cut loop", 108, 1e75, 10, 0, kIntegral, 0, kIntegral},
      {"QCP numerical trouble: the cut loop", 6, 1e75, 10, 0, kFractional, 0, kFractional},
      {"QCP not solved: the cut loop", 0, 1e75, 10, 0, kFractional, 0, kFractional},
      {"QCP unbounded: the cut loop", 2, 1e75, 10, 0, kFractional, 0, kFractional},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int state = -7;
    EXPECT_EQ(qc_oa_node_verdict(c.qcp_status, c.z, c.cutoff, c.qcp_integral, c.lp_state, &state), c.switched);
    EXPECT_EQ(state, c.state);
  }
}

}  // namespace

namespace {

std::atomic<int> g_restores{0};
void count_restore() { g_restores.fetch_add(1); }

std::atomic<int> g_loop_events[4] = {0, 0, 0, 0};
void count_loop_event(int event) { g_loop_events[event].fetch_add(1); }

}  // namespace

// The node step of a worker whose cut pool has no shared set of its own (the
// direct mode, where cuts go straight into the node LP): at a fractional
// node whose point leaves the cone  x^2 + y^2 <= t^2  of
//   min t + x / 100 + y / 50  s.t.  x + y >= 1.5,  x, y integers in [0, 3],  t in [0, 10],
// and whose QCP relaxation decides nothing (the barrier stopped after one
// iteration), the cone cuts of the lazy-constraint loop lift the LP to a
// point still fractional; the node LP then goes back to its entry rows and
// basis, the node keeps its class, the cuts stay in the worker's slot for
// its next exchange, and the call answers QC_OA_NODE_RESTORED.  With the
// master's pool (shared set) the same node keeps its cut rows.
TEST(NodeOuterApproximation, DirectModeGivesTheNodeLpBackAsItCame) {
  qc_set_oa_node_loop_hook(count_loop_event);
  const std::string text =
      "minimize\n obj: t + 0.01 x + 0.02 y\nsubject to\n s: x + y >= 1.5\n c: [ x ^ 2 + y ^ 2 - t ^ 2 ] <= 0\nbounds\n"
      " 0 <= x <= 3\n 0 <= y <= 3\n 0 <= t <= 10\ngeneral\n x y\nend\n";
  qc_set_oa_node_restore_hook(count_restore);
  // The worker's node step with hidden parameter 1017 set: its cut loop
  // solves the node LP once more from a fresh factorization where a round
  // moves no integer column (or a re-solve takes no iteration), and goes on
  // or ends as before; 1017 is as it was afterwards.
  struct Run {
    bool worker;
    int dense;
  };
  for (const Run run : {Run{true, 0}, Run{false, 0}, Run{true, 1}}) {
    const bool worker = run.worker;
    SCOPED_TRACE(std::string(worker ? "worker's pool" : "master's pool") + " 1017 " + std::to_string(run.dense));
    for (auto &e : g_loop_events) e = 0;
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    ASSERT_NE(env, nullptr);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_MIQCPSTRAT, 2);
    VRNsetlongparam(env, VRN_PARAM_BARITLIM, 1);
    VRNLPptr handle = VRNcreateprob(env, &st, "direct");
    ASSERT_EQ(VRNEreadcopyprob(env, handle, "m.lp", text.data(), static_cast<VRNLONG>(text.size()), nullptr), 0);
    Environment *E = env_from_handle(env);
    vrnlp *p = reinterpret_cast<vrnlp *>(handle);
    miptest::prepare_search_state(E, p);
    ASSERT_FALSE(HasFatalFailure());
    vrnlp *node_lp = p->relaxation_lp;
    ASSERT_NE(node_lp->node_qcp, nullptr);
    MipObject *mip = p->mip->mip_object;
    MipHolder *holder = p->mip;
    MipSearchRecord *rec = holder->search;
    ASSERT_EQ(qc_setup_mip_cones(E, node_lp->node_qcp, mip), 0);
    CutPool *master = mip->transformed_cuts, *copy = nullptr;
    ASSERT_NE(master, nullptr);
    if (worker) {
      ASSERT_EQ(cut_clone_pool(E, master, 0, 0, 1, &copy), 0);
      mip->transformed_cuts = copy;
    }
    EXPECT_EQ(cut_cuts_need_shared_pool(E, mip, 1), worker ? 1 : 0);
    const char *ctype = p->data->ctype;
    NodeLpFailure failure;
    mip_reset_lp_failure(&failure);
    int64_t its = 0, work = 0;
    ASSERT_EQ(mip_solve_node_lp(E, mip, node_lp, holder, nullptr, ctype, 2, &failure, &its, &work, &rec->lp_objective,
                                rec->lp_x),
              0);
    int state = -1;
    ASSERT_EQ(mip_classify_node_lp(E, mip, node_lp, holder, nullptr, ctype, 1e75, nullptr, nullptr, &state), 0);
    ASSERT_EQ(state, MIP_STATE_FRACTIONAL);
    const int rows0 = node_lp->data->nrows, n = node_lp->data->ncols;
    const double z0 = rec->lp_objective;
    std::vector<int> c0(n), r0(rows0);
    ASSERT_EQ(lp_get_basis(E, node_lp, c0.data(), r0.data()), 0);
    g_restores = 0;
    int out_state = -1, switched = -1, lazy_ok = -1;
    int64_t iterations = 0;
    E->lp_params->pi_dense_recompute = run.dense;
    const int r = qc_oa_node(E, mip, p, node_lp, holder, nullptr, ctype, nullptr, nullptr, 1e75, state, &out_state,
                             &switched, &lazy_ok, &iterations, nullptr);
    EXPECT_EQ(E->lp_params->pi_dense_recompute, run.dense);
    EXPECT_EQ(g_loop_events[0].load(), worker ? 1 : 0);
    EXPECT_EQ(g_loop_events[1].load() + g_loop_events[2].load() > 0, run.dense != 0);
    EXPECT_EQ(switched, 0);
    EXPECT_EQ(out_state, MIP_STATE_FRACTIONAL);
    if (worker) {
      EXPECT_EQ(r, QC_OA_NODE_RESTORED);
      EXPECT_EQ(g_restores.load(), 1);
      ASSERT_EQ(node_lp->data->nrows, rows0);
      std::vector<int> c1(n), r1(rows0);
      ASSERT_EQ(lp_get_basis(E, node_lp, c1.data(), r1.data()), 0);
      EXPECT_EQ(c1, c0);
      EXPECT_EQ(r1, r0);
      EXPECT_TRUE(lp_is_optimal(node_lp));
      EXPECT_NEAR(rec->lp_objective, z0, 1e-9);
      EXPECT_GT(cut_cutset_live_count(cut_slot_cutset(copy, 0)), 0);
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(g_restores.load(), 0);
      EXPECT_GT(node_lp->data->nrows, rows0);
      EXPECT_GT(rec->lp_objective, z0 + 0.1);
    }
    mip->transformed_cuts = master;
    cut_free_pool(&copy);
    VRNfreeprob(env, &handle);
    VRNcloseVIRNO(&env);
  }
  qc_set_oa_node_restore_hook(nullptr);
  qc_set_oa_node_loop_hook(nullptr);
}

