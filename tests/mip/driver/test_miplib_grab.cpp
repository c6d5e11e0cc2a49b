// The global bound tightenings a MIP solve found, taken out with
// VRNEgrabglobalinfo on MIPLIB 3 models, with presolve on and off: every entry
// names a column of the model, is tighter than the model's bound, and the
// known optimal solution satisfies it (the root's reduced-cost fixing off);
// too little space gives 1207 with the exact surplus; a problem never solved
// reports nothing.
//
// The open nodes of a stopped search, taken out with VRNEgrabnodes: every open
// node of a stopped p0033 search (no cuts, no heuristics: a tree of some
// size), each solved as a subproblem of the model as
// read, together with the search's incumbent hold the optimum of the known
// solution; no node's bound passes its subproblem's optimum; too little space
// gives 1207 with exact surpluses and leaves the tree as it was; with half of
// the nodes taken the search goes on with the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "mip/records/object.h"
#include "problem/model/problem_record.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Case {
  std::string model;
  int presolve;
};

class MiplibGrab : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibGrab, GlobalBoundsHoldForTheKnownOptimum) {
  const Case &c = GetParam();
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetintparam(e, VRN_PARAM_PREIND, c.presolve);
    // Without the root's reduced-cost fixing between cut rounds: once the
    // root holds an optimal incumbent, that fixing rightly leaves out every
    // solution of the optimal value, the known one among them.
    VRNsetintparam(e, 2091, 0);
  });
  ASSERT_EQ(m.read, 0);
  const int n = VRNgetnumcols(m.env, m.lp);
  const std::vector<double> known = miptest::known_solution(m.env, m.lp, c.model);
  ASSERT_EQ(static_cast<int>(known.size()), n);
  // Before any solve: nothing to report.
  int count = -1, surplus = -1, rows = -1, rsur = -1, nz = -1, nsur = -1;
  std::vector<int> ind(2 * n + 1);
  std::vector<double> val(2 * n + 1);
  std::vector<char> type(2 * n + 1);
  ASSERT_EQ(VRNEgrabglobalinfo(m.env, m.lp, &count, ind.data(), val.data(), type.data(), 2 * n + 1, &surplus, &rows,
                               nullptr, nullptr, 0, &rsur, &nz, nullptr, nullptr, nullptr, 0, &nsur),
            0);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNEgrabglobalinfo(m.env, m.lp, &count, ind.data(), val.data(), type.data(), 2 * n + 1, &surplus, &rows,
                               nullptr, nullptr, 0, &rsur, &nz, nullptr, nullptr, nullptr, 0, &nsur),
            0);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(nz, 0);
  RecordProperty("entries", count);
  EXPECT_EQ(surplus, 2 * n + 1 - count);
  std::vector<double> lb(n), ub(n);
  ASSERT_EQ(VRNgetlb(m.env, m.lp, lb.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetub(m.env, m.lp, ub.data(), 0, n - 1), 0);
  for (int k = 0; k < count; ++k) {
    const int j = ind[k];
    ASSERT_GE(j, 0);
    ASSERT_LT(j, n);
    SCOPED_TRACE("column " + std::to_string(j));
    if (type[k] == 'L') {
      EXPECT_GT(val[k], lb[j]);
      EXPECT_GE(known[j], val[k] - 1e-6);
    } else {
      ASSERT_EQ(type[k], 'U');
      EXPECT_LT(val[k], ub[j]);
      EXPECT_LE(known[j], val[k] + 1e-6);
    }
  }
  if (count > 0) {
    // One entry of space short: 1207 and the surplus -1.
    EXPECT_EQ(VRNEgrabglobalinfo(m.env, m.lp, &count, ind.data(), val.data(), type.data(), count - 1, &surplus, &rows,
                                 nullptr, nullptr, 0, &rsur, &nz, nullptr, nullptr, nullptr, 0, &nsur),
              1207);
    EXPECT_EQ(surplus, -1);
  }
}

std::vector<Case> cases() {
  std::vector<Case> v;
  for (const char *m : {"p0033", "p0282", "misc03", "khb05250", "enigma"})
    for (int p : {1, 0}) v.push_back({m, p});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Models, MiplibGrab, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return i.param.model + (i.param.presolve ? "_presolve" : "_direct");
                         });

// What a grab hands back, in arrays of the sizes the first call asked for.
struct Grabbed {
  int nodes = 0, bounds = 0, rows = 0, nz = 0;
  std::vector<double> nodebd;
  std::vector<int> bdbeg, noderowbeg, bdind, rowbeg, rowind;
  std::vector<double> bdval, rhs, rowval;
  std::vector<char> bdtype, sense;
};

// The subproblem of node k of g: the model as read with the node's bound
// entries and rows, solved by VRNmipopt; its status and objective.
void solve_node(const std::string &model, const Grabbed &g, int k, int *status, double *objective) {
  miptest::MiplibModel sub(model, [](VRNENVptr e) {
    VRNsetdblparam(e, VRN_PARAM_EPGAP, 0.0);
    VRNsetdblparam(e, VRN_PARAM_EPAGAP, 0.0);
  });
  ASSERT_EQ(sub.read, 0);
  const int b0 = g.bdbeg[k], b1 = k + 1 < g.nodes ? g.bdbeg[k + 1] : g.bounds;
  if (b1 > b0) {
    ASSERT_EQ(VRNchgbds(sub.env, sub.lp, b1 - b0, &g.bdind[b0], &g.bdtype[b0], &g.bdval[b0]), 0);
  }
  const int r0 = g.noderowbeg[k], r1 = k + 1 < g.nodes ? g.noderowbeg[k + 1] : g.rows;
  for (int r = r0; r < r1; ++r) {
    // Row r's coefficients end at rowbeg[r] (an end, not a begin).
    const int c0 = r == 0 ? 0 : g.rowbeg[r - 1], c1 = g.rowbeg[r];
    const int beg = 0;
    ASSERT_EQ(VRNaddrows(sub.env, sub.lp, 0, 1, c1 - c0, &g.rhs[r], &g.sense[r], &beg, &g.rowind[c0], &g.rowval[c0],
                         nullptr, nullptr),
              0);
  }
  ASSERT_EQ(VRNmipopt(sub.env, sub.lp), 0);
  *status = VRNgetstat(sub.env, sub.lp);
  *objective = 1e75;
  if (*status == 101 || *status == 102) {
    ASSERT_EQ(VRNgetobjval(sub.env, sub.lp, objective), 0);
  }
}

class MiplibGrabNodes : public ::testing::TestWithParam<int> {};

TEST_P(MiplibGrabNodes, EveryOpenNodeOfAStoppedSearchHoldsTheOptimum) {
  const std::string model = "p0033";
  miptest::MiplibModel m(model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_PREIND, GetParam());
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 20);
    VRNsetintparam(e, VRN_PARAM_CUTPASS, -1);
    VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
  });
  ASSERT_EQ(m.read, 0);
  const int n = VRNgetnumcols(m.env, m.lp);
  const std::vector<double> known = miptest::known_solution(m.env, m.lp, model);
  ASSERT_EQ(static_cast<int>(known.size()), n);
  const miptest::IncumbentCheck optimum = miptest::check_incumbent(m.env, m.lp, known, 1e-6);
  ASSERT_TRUE(optimum.feasible) << optimum.why;
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int stopped = VRNgetstat(m.env, m.lp);
  ASSERT_TRUE(stopped == 105 || stopped == 106) << stopped;
  const int left = VRNgetnodeleftcnt(m.env, m.lp);
  ASSERT_GT(left, 0);

  // Room for no node: nothing taken.
  Grabbed g;
  int surplus[3] = {0, 0, 0};
  ASSERT_EQ(VRNEgrabnodes(m.env, m.lp, &g.nodes, nullptr, &g.bounds, nullptr, nullptr, nullptr, nullptr, 0,
                          &surplus[0], &g.rows, nullptr, nullptr, nullptr, 0, &surplus[1], &g.nz, nullptr, nullptr,
                          nullptr, 0, &surplus[2], 0),
            0);
  EXPECT_EQ(g.nodes, 0);
  EXPECT_EQ(VRNgetnodeleftcnt(m.env, m.lp), left);
  // Room for every node but no space for entries: 1207, the needs as
  // surpluses, and the tree as it was.
  g.nodebd.resize(left);
  g.bdbeg.resize(left);
  g.noderowbeg.resize(left);
  const int first = VRNEgrabnodes(m.env, m.lp, &g.nodes, g.nodebd.data(), &g.bounds, g.bdbeg.data(), nullptr, nullptr,
                                  nullptr, 0, &surplus[0], &g.rows, g.noderowbeg.data(), nullptr, nullptr, 0,
                                  &surplus[1], &g.nz, nullptr, nullptr, nullptr, 0, &surplus[2], left);
  ASSERT_EQ(first, 1207);
  EXPECT_EQ(VRNgetnodeleftcnt(m.env, m.lp), left);
  EXPECT_EQ(g.bounds, 0);
  ASSERT_LT(surplus[0], 0);
  ASSERT_LE(surplus[1], 0);
  ASSERT_LE(surplus[2], 0);
  // Exactly the room asked for: every node taken, no surplus.
  const int need_b = -surplus[0], need_r = -surplus[1], need_z = -surplus[2];
  g.bdind.resize(need_b);
  g.bdval.resize(need_b);
  g.bdtype.resize(need_b);
  g.rhs.resize(need_r + 1);
  g.sense.resize(need_r + 1);
  g.rowbeg.resize(need_r + 1);
  g.rowind.resize(need_z + 1);
  g.rowval.resize(need_z + 1);
  ASSERT_EQ(VRNEgrabnodes(m.env, m.lp, &g.nodes, g.nodebd.data(), &g.bounds, g.bdbeg.data(), g.bdind.data(),
                          g.bdval.data(), g.bdtype.data(), need_b, &surplus[0], &g.rows, g.noderowbeg.data(),
                          g.rhs.data(), g.sense.data(), need_r, &surplus[1], &g.nz, g.rowbeg.data(), g.rowind.data(),
                          g.rowval.data(), need_z, &surplus[2], left),
            0);
  EXPECT_EQ(g.nodes, left);
  RecordProperty("nodes", g.nodes);
  EXPECT_EQ(g.bounds, need_b);
  EXPECT_EQ(g.rows, need_r);
  EXPECT_EQ(g.nz, need_z);
  EXPECT_EQ(surplus[0], 0);
  EXPECT_EQ(surplus[1], 0);
  EXPECT_EQ(surplus[2], 0);
  EXPECT_EQ(VRNgetnodeleftcnt(m.env, m.lp), 0);
  for (int e = 0; e < g.bounds; ++e) {
    ASSERT_GE(g.bdind[e], 0);
    ASSERT_LT(g.bdind[e], n);
    ASSERT_TRUE(g.bdtype[e] == 'L' || g.bdtype[e] == 'U' || g.bdtype[e] == 'B') << g.bdtype[e];
  }
  for (int r = 0; r < g.rows; ++r) ASSERT_LE(g.rowbeg[r], g.nz);

  // The better of the incumbent and the nodes' subproblems is the optimum,
  // and no node bound lies above its subproblem's optimum.
  const double tol = 1e-6 * std::max(1.0, std::fabs(optimum.objective));
  double best = 1e75;
  if (VRNgetobjval(m.env, m.lp, &best) != 0) best = 1e75;
  for (int k = 0; k < g.nodes; ++k) {
    SCOPED_TRACE("node " + std::to_string(k));
    int status = 0;
    double z = 1e75;
    ASSERT_NO_FATAL_FAILURE(solve_node(model, g, k, &status, &z));
    ASSERT_TRUE(status == 101 || status == 102 || status == 103) << status;
    if (status != 103) {
      EXPECT_LE(g.nodebd[k], z + tol);
    }
    best = std::min(best, z);
  }
  EXPECT_NEAR(best, optimum.objective, tol);
}

// Half of the open nodes taken out: the tree keeps the rest, the next run
// takes the search up on them, and the better of its answer and the taken
// nodes' subproblems is the optimum.
TEST_P(MiplibGrabNodes, TheSearchGoesOnWithTheNodesLeft) {
  const std::string model = "p0033";
  miptest::MiplibModel m(model, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_PREIND, GetParam());
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 20);
    VRNsetintparam(e, VRN_PARAM_CUTPASS, -1);
    VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
  });
  ASSERT_EQ(m.read, 0);
  const std::vector<double> known = miptest::known_solution(m.env, m.lp, model);
  const miptest::IncumbentCheck optimum = miptest::check_incumbent(m.env, m.lp, known, 1e-6);
  ASSERT_TRUE(optimum.feasible) << optimum.why;
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int left = VRNgetnodeleftcnt(m.env, m.lp);
  ASSERT_GE(left, 2);
  const int half = left / 2;
  Grabbed g;
  const int room = 100000;
  g.nodebd.resize(half);
  g.bdbeg.resize(half);
  g.noderowbeg.resize(half);
  g.bdind.resize(room);
  g.bdval.resize(room);
  g.bdtype.resize(room);
  g.rhs.resize(room);
  g.sense.resize(room);
  g.rowbeg.resize(room);
  g.rowind.resize(room);
  g.rowval.resize(room);
  int surplus[3] = {0, 0, 0};
  ASSERT_EQ(VRNEgrabnodes(m.env, m.lp, &g.nodes, g.nodebd.data(), &g.bounds, g.bdbeg.data(), g.bdind.data(),
                          g.bdval.data(), g.bdtype.data(), room, &surplus[0], &g.rows, g.noderowbeg.data(),
                          g.rhs.data(), g.sense.data(), room, &surplus[1], &g.nz, g.rowbeg.data(), g.rowind.data(),
                          g.rowval.data(), room, &surplus[2], half),
            0);
  ASSERT_EQ(g.nodes, half);
  EXPECT_EQ(surplus[0], room - g.bounds);
  EXPECT_EQ(VRNgetnodeleftcnt(m.env, m.lp), left - half);
  // The stopped search stays with the problem for the next run to take up.
  if (GetParam() == 0) {
    const vrnlp *L = reinterpret_cast<const vrnlp *>(m.lp);
    ASSERT_TRUE(L->mip && L->mip->mip_object);
    EXPECT_NE(L->mip->mip_object->suspended_search, nullptr);
  }
  ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 9223372036800000000LL), 0);
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_EPGAP, 0.0), 0);
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_EPAGAP, 0.0), 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int status = VRNgetstat(m.env, m.lp);
  ASSERT_TRUE(status == 101 || status == 102 || status == 103) << status;
  const double tol = 1e-6 * std::max(1.0, std::fabs(optimum.objective));
  double best = 1e75;
  if (VRNgetobjval(m.env, m.lp, &best) != 0) best = 1e75;
  // What the search found is a solution of the model.
  if (best < 1e75) {
    const miptest::IncumbentCheck found =
        miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
    EXPECT_TRUE(found.feasible) << found.why;
    EXPECT_GE(best, optimum.objective - tol);
  }
  for (int k = 0; k < g.nodes; ++k) {
    SCOPED_TRACE("node " + std::to_string(k));
    int st = 0;
    double z = 1e75;
    ASSERT_NO_FATAL_FAILURE(solve_node(model, g, k, &st, &z));
    best = std::min(best, z);
  }
  EXPECT_NEAR(best, optimum.objective, tol);
}

INSTANTIATE_TEST_SUITE_P(Presolve, MiplibGrabNodes, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) { return i.param ? "on" : "off"; });

}  // namespace
