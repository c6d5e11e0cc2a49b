// The judgement of a solved node LP and the branching of a node, on small
// relaxations solved here: an integral LP solution is a candidate unless the
// search record forces a branching or reports a violated product term (either
// flag alone suffices), and an integral node that must be branched makes two
// children that share out the node's integer points, or ends the search with
// 3019 when there is nothing to branch on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mip/records/cut_pool.h"
#include "mip/records/bound_changes.h"
#include "mip/branch/branching.h"
#include "mip/node/classify.h"
#include "mip/tree/node.h"
#include "mip/node/node_lp.h"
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

// Nothing to branch on: every integer column fixed (or a forced branching
// that integral-node branching must not serve) ends with 3019 and no child,
// never two unchanged children.
TEST(NodeBranch, IntegralNodeWithNothingToBranchOnEndsWith3019) {
  for (int which = 0; which < 2; ++which) {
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
    EXPECT_EQ(n->branch(&state), VRNERR_SUBPROB_SOLVE) << which;
    EXPECT_EQ(n->nchildren, 0) << which;
  }
}

}  // namespace
