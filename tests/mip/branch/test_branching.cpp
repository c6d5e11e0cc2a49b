// The judgement of a solved node LP and the branching of a node, on small
// relaxations solved here: an integral LP solution is a candidate unless the
// search record forces a branching or reports a violated product term (either
// flag alone suffices), and an integral node that must be branched makes two
// children that share out the node's integer points, or, with nothing to
// branch on at its point, is branched on what its bounds leave open or kept
// open with its bound (never a failure of the search, never closed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "mip/records/bound_changes.h"
#include "mip/branch/branching.h"
#include "mip/node/classify.h"
#include "mip/tree/node.h"
#include "mip/node/node_lp.h"
#include "mip/node/offer.h"
#include "mip/node/solve.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/param.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// A minimisation model with its node relaxation solved by dual simplex.
struct Node {
  vtest::DenseModel model;
  vrnlp *node = nullptr;
  MipObject *mip = nullptr;
  MipSearchRecord *search = nullptr;
  double objective = 0;
  ChildBranch *children = nullptr;
  int capacity = 0;
  int nchildren = 0;

  Node(std::vector<double> obj, std::vector<double> ub, std::vector<std::vector<double>> rows, std::string sense,
       std::vector<double> rhs, const std::string &ctype)
      : model(1, obj, std::vector<double>(obj.size(), 0.0), ub, rows, sense, rhs) {
    Environment *env = E(model.env);
    vrnlp *lp = L(model.lp);
    EXPECT_EQ(VRNcopyctype(model.env, model.lp, ctype.c_str()), 0);
    if (!lp->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(env, lp), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(env, lp, 0, 0, nullptr), 0);
    mip = lp->mip->mip_object;
    EXPECT_EQ(mip_create_search_record(env, lp), 0);
    search = lp->mip->search;
    EXPECT_EQ(mip_create_node_lp(env, lp), 0);
    node = lp->relaxation_lp;
    EXPECT_NE(node, nullptr);
    auto *nlp = reinterpret_cast<VRNLPptr>(node);
    EXPECT_EQ(VRNsetintparam(model.env, VRN_PARAM_LPMETHOD, VRN_ALG_DUAL), 0);
    EXPECT_EQ(VRNsetintparam(model.env, VRN_PARAM_SIMDISPLAY, 0), 0);
    EXPECT_EQ(VRNlpopt(model.env, nlp), 0);
    if (VRNgetstat(model.env, nlp) == VRN_STAT_OPTIMAL) {
      EXPECT_EQ(VRNgetobjval(model.env, nlp, &objective), 0);
    }
    search->lp_objective = objective;
  }
  ~Node() {
    if (children) brn_free_child_branches(E(model.env), &children, capacity);
  }
  int classify(double cutoff) {
    int state = MIP_STATE_UNJUDGED;
    vrnlp *lp = L(model.lp);
    EXPECT_EQ(mip_classify_node_lp(E(model.env), mip, node, lp->mip, nullptr, lp->data->ctype, cutoff, nullptr,
                                   nullptr, &state),
              0);
    return state;
  }
  int branch(int *state) {
    vrnlp *lp = L(model.lp);
    int variable = -1;
    nchildren = -1;
    return mip_branch_node(E(model.env), mip, node, lp->mip, lp->data->ctype, nullptr, nullptr, 0, 1, state,
                           &variable, &children, &capacity, &nchildren, 0);
  }
  // The bounds of column j in child k: the node's bounds with the child's
  // changes applied.
  void child_bounds(int k, int j, double *lo, double *hi) const {
    double l = 0, u = 0;
    EXPECT_EQ(VRNgetlb(model.env, model.lp, &l, j, j), 0);
    EXPECT_EQ(VRNgetub(model.env, model.lp, &u, j, j), 0);
    const BoundChangeList *b = children[k].bound_changes;
    for (int i = 0; b && i < b->count; ++i) {
      if (b->column[i] != j) continue;
      if (b->sense[i] == 'L' || b->sense[i] == 'B') l = std::max(l, b->value[i]);
      if (b->sense[i] == 'U' || b->sense[i] == 'B') u = std::min(u, b->value[i]);
    }
    *lo = l;
    *hi = u;
  }
};

// min -x0 - x1, x0 + x1 <= 2, both binary: the LP optimum (1, 1) is integral.
Node *all_binary() { return new Node({-1, -1}, {1, 1}, {{1, 1}}, "L", {2}, "BB"); }

TEST(NodeClassify, IntegralSolutionIsACandidate) {
  std::unique_ptr<Node> n(all_binary());
  ASSERT_EQ(VRNgetstat(n->model.env, reinterpret_cast<VRNLPptr>(n->node)), VRN_STAT_OPTIMAL);
  ASSERT_NEAR(n->objective, -2, 1e-9);
  EXPECT_EQ(n->classify(1e75), MIP_STATE_INTEGRAL);
  EXPECT_EQ(n->search->fractional_count, 0);
  // A cutoff above the objective keeps it; one at the objective closes it.
  EXPECT_EQ(n->classify(-1.5), MIP_STATE_INTEGRAL);
  EXPECT_EQ(n->classify(-2), MIP_STATE_CUTOFF);
  EXPECT_EQ(n->classify(-3), MIP_STATE_CUTOFF);
}

TEST(NodeClassify, EitherFlagTurnsAnIntegralSolutionIntoABranching) {
  for (int which = 0; which < 3; ++which) {
    std::unique_ptr<Node> n(all_binary());
    n->search->forced_branch = which == 0 || which == 2;
    n->search->product_violation = which == 1 || which == 2;
    EXPECT_EQ(n->classify(1e75), MIP_STATE_FRACTIONAL) << which;
    // The flags do not reopen a node that the cutoff closes.
    EXPECT_EQ(n->classify(-2), MIP_STATE_CUTOFF) << which;
  }
}

TEST(NodeClassify, FractionalAndInfeasibleRelaxations) {
  {
    // 2 x0 + 2 x1 <= 3 over binaries: the LP optimum has one column at 1/2.
    Node n({-1, -1}, {1, 1}, {{2, 2}}, "L", {3}, "BB");
    EXPECT_EQ(n.classify(1e75), MIP_STATE_FRACTIONAL);
    EXPECT_EQ(n.search->fractional_count, 1);
    EXPECT_NEAR(n.search->infeasibility_sum, 0.5, 1e-9);
  }
  {
    // x0 + x1 >= 3 over binaries: no LP solution.
    Node n({1, 1}, {1, 1}, {{1, 1}}, "G", {3}, "BB");
    ASSERT_EQ(VRNgetstat(n.model.env, reinterpret_cast<VRNLPptr>(n.node)), VRN_STAT_INFEASIBLE);
    n.search->forced_branch = 1;
    EXPECT_EQ(n.classify(1e75), MIP_STATE_INFEASIBLE);
  }
}

// Child k of the node admits the integer point x: its bound changes and its
// branching rows hold there.
bool admits(const Node &n, int k, const std::vector<int> &x) {
  for (int j = 0; j < static_cast<int>(x.size()); ++j) {
    double lo = 0, hi = 0;
    n.child_bounds(k, j, &lo, &hi);
    if (x[j] < lo - 1e-9 || x[j] > hi + 1e-9) return false;
  }
  const CutSet *rows = n.children[k].constraints;
  for (int p = 0; rows && p < rows->count; ++p) {
    const Cut *c = rows->cuts[p];
    if (!c || c->rank < 0) continue;
    double a = 0;
    for (int e = 0; e < c->nnz; ++e) a += c->val[e] * x[c->ind[e]];
    if (c->sense == 'L' ? a > c->rhs + 1e-9 : std::fabs(a - c->rhs) > 1e-9) return false;
  }
  return true;
}

// An integral node to branch: every integer point of the node's box lies in
// exactly one of the two children of kind 'A', the node's own LP solution in
// the first.  Cases: binaries at their bounds and a general integer at one of
// its bounds (the first child fixes them, the second carries the row that
// excludes that assignment), and a general integer inside its range (split at
// its value).
TEST(NodeBranch, IntegralNodeChildrenPartitionTheNodesIntegerPoints) {
  struct Case {
    const char *name;
    std::vector<double> obj, ub;
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs;
    std::string ctype;
    std::vector<int> solution;
    bool row_child;
  };
  const Case cases[] = {
      {"binaries", {-1, -1}, {1, 1}, {{1, 1}}, "L", {2}, "BB", {1, 1}, true},
      {"integer at its upper bound", {-1, -1, 1}, {3, 1, 1}, {{1, 1, 0}}, "L", {4}, "IBB", {3, 1, 0}, true},
      {"integer at its lower bound", {1, -1}, {3, 1}, {{1, 1}}, "L", {4}, "IB", {0, 1}, true},
      {"integer inside", {-1}, {5}, {{1}}, "L", {2}, "I", {2}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Node n(c.obj, c.ub, c.rows, c.sense, c.rhs, c.ctype);
    n.search->product_violation = 1;
    int state = n.classify(1e75);
    ASSERT_EQ(state, MIP_STATE_FRACTIONAL);
    ASSERT_EQ(n.search->fractional_count, 0);
    ASSERT_EQ(n.branch(&state), 0);
    ASSERT_EQ(n.nchildren, 2);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(n.children[k].kind, 'A') << k;
    EXPECT_EQ(cut_cutset_live_count(n.children[1].constraints) > 0, c.row_child);
    EXPECT_TRUE(admits(n, 0, c.solution));
    // Every point of the box, by enumeration.
    const int cols = static_cast<int>(c.ub.size());
    std::vector<int> x(static_cast<size_t>(cols), 0);
    for (;;) {
      EXPECT_EQ(admits(n, 0, x) + admits(n, 1, x), 1) << x[0];
      int j = 0;
      while (j < cols && x[j] == static_cast<int>(c.ub[j])) x[j++] = 0;
      if (j == cols) break;
      ++x[j];
    }
  }
}

// Nothing to branch on at the node's point: with every integer column fixed
// the node is kept open with its bound (state 3, unsettled: neither a
// failure of the search nor a close), never given two unchanged children; a
// forced branching that integral-node branching must not serve is made on a
// column the bounds leave open, the two children splitting its range.
TEST(NodeBranch, IntegralNodeWithNothingToBranchOnKeepsItsBound) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    std::unique_ptr<Node> n(all_binary());
    auto *nlp = reinterpret_cast<VRNLPptr>(n->node);
    if (which == 0) {
      const int ind[] = {0, 1};
      const char lu[] = {'L', 'L'};
      const double one[] = {1, 1};
      ASSERT_EQ(VRNchgbds(n->model.env, nlp, 2, ind, lu, one), 0);
      ASSERT_EQ(VRNlpopt(n->model.env, nlp), 0);
      n->search->product_violation = 1;
    } else {
      n->search->forced_branch = 1;
    }
    int state = n->classify(1e75);
    ASSERT_EQ(state, MIP_STATE_FRACTIONAL);
    ASSERT_EQ(n->branch(&state), 0);
    if (which == 0) {
      EXPECT_EQ(n->nchildren, 0);
      EXPECT_EQ(state, MIP_STATE_UNSOLVED);
      EXPECT_EQ(n->search->node_unsettled, 1);
      continue;
    }
    ASSERT_EQ(n->nchildren, 2);
    // Each point of the box lies in exactly one child.
    for (int x0 = 0; x0 <= 1; ++x0)
      for (int x1 = 0; x1 <= 1; ++x1) {
        int in = 0;
        for (int k = 0; k < 2; ++k) {
          const int col = n->children[k].column;
          ASSERT_GE(col, 0);
          const double v = col == 0 ? x0 : x1;
          in += n->children[k].kind == 'U' ? v >= n->children[k].value : v <= n->children[k].value;
        }
        EXPECT_EQ(in, 1) << x0 << x1;
      }
  }
}

// A node with nothing to split (both columns of all_binary fixed at 1):
// closed only by a proof.  A refused node closes when its refusal proved that
// no better point has its integer values; any other refusal leaves it open:
// with its LP as it was, it is kept open unsettled (never counted as proven
// infeasible, never the run's end), and when the LP solved again from its
// basis (its unscaled check) reaches its optimum at another point, that
// point is the node's, copied into the search record to be offered.  A node
// whose LP ended without a verdict is solved again: an optimum is the node's
// point to offer, a solve that still gives no verdict keeps the node open
// unsettled (its bound kept), and an iteration limit leaves it to be taken up
// again from its basis.
int g_forced_status = 0;   // the node LP's status after each solve (0: the solve's own)

TEST(NodeBranch, ANodeWithNothingToSplitClosesOnlyOnAProof) {
  struct Case {
    const char *what;
    int state;        // the node's state on entry
    int proven;       // the refusal proved the integer values
    bool recheck;     // the LP ended without its unscaled check (solved again)
    int forced;       // g_forced_status of the solve again
    int state_after, unsettled, resolved;
  };
  const Case cases[] = {
      {"refused by a proof", MIP_STATE_REFUSED, 1, false, 0, MIP_STATE_INFEASIBLE, 0, 0},
      {"refused without a proof", MIP_STATE_REFUSED, 0, false, 0, MIP_STATE_REFUSED, 1, 0},
      {"refused without a proof, solved again to another point", MIP_STATE_REFUSED, 0, true, 0, MIP_STATE_REFUSED, 0,
       1},
      {"unsolved, solved again to its optimum", MIP_STATE_UNSOLVED, 0, false, 0, MIP_STATE_UNSOLVED, 0, 1},
      {"unsolved, solved again without a verdict", MIP_STATE_UNSOLVED, 0, false, VRN_STAT_NUM_BEST,
       MIP_STATE_UNSOLVED, 1, 0},
      {"unsolved, solved again to the iteration limit", MIP_STATE_UNSOLVED, 0, false, VRN_STAT_ABORT_IT_LIM,
       MIP_STATE_UNSOLVED, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Node> n(all_binary());
    auto *nlp = reinterpret_cast<VRNLPptr>(n->node);
    const int ind[] = {0, 1};
    const char lu[] = {'L', 'L'};
    const double one[] = {1, 1};
    ASSERT_EQ(VRNchgbds(n->model.env, nlp, 2, ind, lu, one), 0);
    if (c.state == MIP_STATE_REFUSED) {
      ASSERT_EQ(VRNlpopt(n->model.env, nlp), 0);
      ASSERT_EQ(n->classify(1e75), MIP_STATE_INTEGRAL);
      // The refused point: the node's with the noise the unscaled check finds.
      n->search->lp_x[0] = 1 - 1e-7;
      n->search->lp_x[1] = 1;
    } else {
      n->search->fractional_count = 1;
    }
    n->search->refusal_proven = c.proven;
    if (c.recheck) {
      ASSERT_EQ(VRNsetintparam(n->model.env, 1017, 1), 0);
    }
    g_forced_status = c.forced;
    mip_set_node_lp_status_hook([](int, int status, int) { return g_forced_status ? g_forced_status : status; });
    int state = c.state;
    const int st = n->branch(&state);
    mip_set_node_lp_status_hook(nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(n->nchildren, 0);
    EXPECT_EQ(state, c.state_after);
    EXPECT_EQ(n->search->node_unsettled, c.unsettled);
    EXPECT_EQ(n->search->resolved_point, c.resolved);
    if (c.resolved) {
      EXPECT_EQ(n->search->lp_x[0], 1);
      EXPECT_EQ(n->search->lp_x[1], 1);
      EXPECT_NEAR(n->search->lp_objective, -2, 1e-12);
    }
  }
}

// min 2b + 3y + c, 1e6 b + c >= 1, 1e6 y - c >= -0.5, b binary, y integer in
// [0, 10], c in [0, 10].  At the node b = 0, y = 1 (so c = 1, objective 4),
// its point offered with the integer noise b = 1e-6 and c = 0, which only the
// noise holds: the point it stands for is b = 0, y = 1, c = 1.  When the LP
// that completes that rounding stops at its iteration limit, or the completed
// point fails the model's check, the refusal proves nothing and the node with
// nothing to split stays open (unsettled).  When the completion is found it
// is taken, with its own objective, also when an incumbent already has those
// integer values with a worse continuous part.  At the node y = 0 (b open) no
// point completes the rounding b = 0, y = 0 (c >= 1 and c <= 0.5): the
// refusal is a proof, and the node is branched on b all the same.
TEST(NodeBranch, ANodeRefusedOnARepairWithoutAVerdictIsNotClosed) {
  struct Case {
    const char *what;
    double y;            // the node's fixing of y (b fixed at 0 when y is 1)
    int itlim;           // of the repair's LP, -1 the default
    bool check_rejects;  // the model's check refuses the completed point
    bool incumbent;      // an incumbent b = 0, y = 1, c = 4 (objective 7) exists
    int accepted, proven, state, unsettled, children;
  };
  const Case cases[] = {
      {"the repair completes the point", 1, -1, false, false, 1, 0, MIP_STATE_INTEGRAL, 0, 0},
      {"the repair completes the incumbent's integer values better", 1, -1, false, true, 1, 0, MIP_STATE_INTEGRAL, 0,
       0},
      {"the repair stops at its iteration limit", 1, 0, false, false, 0, 0, MIP_STATE_REFUSED, 1, 0},
      {"the completed point fails the model's check", 1, -1, true, false, 0, 0, MIP_STATE_REFUSED, 1, 0},
      {"no point completes the rounding", 0, -1, false, false, 0, 1, MIP_STATE_REFUSED, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Node n({2, 3, 1}, {1, 10, 10}, {{1e6, 0, 1}, {0, 1e6, -1}}, "GG", {1, -0.5}, "BIC");
    Environment *env = E(n.model.env);
    vrnlp *lp = L(n.model.lp);
    auto *nlp = reinterpret_cast<VRNLPptr>(n.node);
    if (c.y == 1) {
      const int ind[] = {0, 1, 1};
      const char lu[] = {'U', 'L', 'U'};
      const double at[] = {0, 1, 1};
      ASSERT_EQ(VRNchgbds(n.model.env, nlp, 3, ind, lu, at), 0);
    } else {
      const int ind[] = {1};
      const char lu[] = {'B'};
      const double at[] = {0};
      ASSERT_EQ(VRNchgbds(n.model.env, nlp, 1, ind, lu, at), 0);
    }
    ASSERT_EQ(VRNlpopt(n.model.env, nlp), 0);
    ASSERT_EQ(VRNgetstat(n.model.env, nlp), VRN_STAT_OPTIMAL);
    ASSERT_EQ(VRNsetintparam(n.model.env, VRN_PARAM_PREIND, 0), 0);
    IncumbentHolder *h = n.mip->incumbent;
    ASSERT_NE(h, nullptr);
    if (c.incumbent) {
      const double worse[] = {0, 1, 4};
      int taken = 0;
      ASSERT_EQ(mip_offer_incumbent(h, env, nullptr, lp, nullptr, 0, 7, 0, 0, 0, 0, 0, worse, 0, 0, nullptr, 0,
                                    nullptr, nullptr, 0, 0, &taken),
                0);
      ASSERT_EQ(taken, 1);
    }
    const double noisy[] = {1e-6, c.y, 0};
    std::copy(noisy, noisy + 3, n.search->lp_x);
    const double z = 2e-6 + 3 * c.y;
    if (c.itlim >= 0) {
      ASSERT_EQ(VRNsetlongparam(n.model.env, VRN_PARAM_ITLIM, c.itlim), 0);
    }
    if (c.check_rejects) mip_set_incumbent_check_hook([](const double *, int) { return 1; });
    double stored = 0;
    int accepted = -1, code = 0;
    ASSERT_EQ(mip_accept_node_incumbent(n.mip, h, lp, n.search, nullptr, 0, z, 0, 0, 0, 0, nullptr, 0, &stored,
                                        nullptr, 0, 0, env, n.node, nullptr, &accepted, nullptr, &code),
              0);
    mip_set_incumbent_check_hook(nullptr);
    ASSERT_EQ(VRNsetlongparam(n.model.env, VRN_PARAM_ITLIM, 9223372036800000000LL), 0);
    EXPECT_EQ(accepted, c.accepted);
    if (accepted) {
      // The stored point is the completion, at its own objective.
      EXPECT_NEAR(stored, 4, 1e-9);
      EXPECT_NEAR(mip_incumbent_objective(h), 4, 1e-9);
      // The node's point, which the search reports as the accepted one,
      // is the completion too, not the noisy point.
      EXPECT_EQ(n.search->lp_x[0], 0);
      EXPECT_EQ(n.search->lp_x[1], 1);
      EXPECT_NEAR(n.search->lp_x[2], 1, 1e-9);
      continue;
    }
    ASSERT_EQ(code, 5);
    EXPECT_EQ(n.search->refusal_proven, c.proven);
    int state = MIP_STATE_REFUSED;
    EXPECT_EQ(n.branch(&state), 0);
    EXPECT_EQ(n.nchildren, c.children);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(n.search->node_unsettled, c.unsettled);
  }
}

// The special branching of a node whose LP ended unsolved solves it once
// more from its basis, within the node's own iteration limit: here the
// basis of x = 2 no longer holds after the upper bound fell to 1.5, and the
// dual simplex needs an iteration to reach x = 1.5 (objective -1.5); the
// column is then split within its new range.
TEST(NodeBranch, TheReSolveOfAnUnsolvedNodeReachesItsOptimum) {
  Node n({-1}, {5}, {{1}}, "L", {2}, "I");
  auto *nlp = reinterpret_cast<VRNLPptr>(n.node);
  ASSERT_EQ(VRNgetstat(n.model.env, nlp), VRN_STAT_OPTIMAL);
  const int j = 0;
  const double half = 1.5;
  ASSERT_EQ(VRNchgbds(n.model.env, nlp, 1, &j, "U", &half), 0);
  int state = MIP_STATE_UNSOLVED;
  n.search->fractional_count = 1;
  ASSERT_EQ(n.branch(&state), 0);
  EXPECT_EQ(VRNgetstat(n.model.env, nlp), VRN_STAT_OPTIMAL);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(n.model.env, nlp, &z), 0);
  EXPECT_NEAR(z, -1.5, 1e-9);
  ASSERT_EQ(n.nchildren, 2);
  // The two children split the column within its new bounds [0, 1.5].
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(n.children[k].column, 0) << k;
    EXPECT_GT(n.children[k].value, 0) << k;
    EXPECT_LT(n.children[k].value, 1.5) << k;
  }
}

}  // namespace
