// Infeasibility-proof inequalities: node LPs of tiny binary MIPs made
// infeasible by node bounds; the proof inequality must hold at every feasible
// point of the MIP (enumerated) and be violated everywhere in the node's box.
// The node LPs are solved by the dual simplex without presolve, as the search
// solves them, so that a certificate exists.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip_fixture.h"
#include "miproot.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/sep_farkas.h"
#include "mip/records/object.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

struct InfCase {
  const char *name;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::vector<double> node_lb, node_ub;  // the node's box
};

const InfCase kCases[] = {
    {"knapsack", {{3, 2, 2}}, "L", {4}, {1, 1, 0}, {1, 1, 1}},
    {"two senses", {{1, 1, 0}, {1, 0, 1}}, "GL", {1, 0}, {0, 0, 0}, {1, 0, 1}},
    {"equation", {{1, 1, 1, 0}, {1, 1, 0, 1}}, "EL", {1, 0.5}, {0, 0, 0, 0}, {1, 1, 0, 1}},
    {"three rows", {{1, 1, 1, 1}, {1, -1, 0, 0}, {0, 0, 1, -1}}, "GLL", {3, 0, 0}, {0, 0, 0, 0}, {1, 0, 1, 1}},
};

TEST(FarkasInequality, ValidEverywhereAndViolatedInTheNodeBox) {
  for (const InfCase &c : kCases) {
    const size_t n = c.node_lb.size();
    miptest::DenseMip m(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), std::string(n, 'B').c_str(),
                        c.rows, c.sense, c.rhs, std::vector<double>(n, 1.0), {{VRN_PARAM_PREIND, 0}});
    m.prepare();
    Environment *env = m.environment();
    VRNLPptr node = nullptr;
    ASSERT_NO_FATAL_FAILURE(
        cuttest::relaxation_on_bounds(m.env, m.lp, static_cast<int>(n), c.node_lb.data(), c.node_ub.data(), &node));
    ASSERT_EQ(VRNdualopt(m.env, node), 0);
    ASSERT_EQ(VRNgetstat(m.env, node), 3) << c.name;
    std::vector<int32_t> ind(n);
    std::vector<double> val(n);
    int rank = -1, count = -1;
    double rhs = 0;
    ASSERT_EQ(cut_farkas_inequality(env, m.record(), reinterpret_cast<vrnlp *>(node), nullptr, m.object(), &rank,
                                    &count, &rhs, ind.data(), val.data()),
              0);
    ASSERT_GT(count, 0) << c.name;
    EXPECT_EQ(rank, 1) << c.name;
    // Violated at every point of the node's box.
    double least = 0;
    for (int k = 0; k < count; ++k) {
      const size_t j = static_cast<size_t>(ind[static_cast<size_t>(k)]);
      const double a = val[static_cast<size_t>(k)];
      least += a > 0 ? a * c.node_lb[j] : a * c.node_ub[j];
    }
    EXPECT_GT(least, rhs + 1e-9) << c.name << ": the proof does not exclude the node";
    // Valid at every feasible point of the MIP.
    int feasible = 0;
    for (unsigned mask = 0; mask < (1u << n); ++mask) {
      std::vector<double> x(n);
      for (size_t j = 0; j < n; ++j) x[j] = (mask >> j) & 1u;
      bool ok = true;
      for (size_t i = 0; i < c.rows.size() && ok; ++i) {
        double a = 0;
        for (size_t j = 0; j < n; ++j) a += c.rows[i][j] * x[j];
        const char s = c.sense[i];
        ok = s == 'L' ? a <= c.rhs[i] + 1e-9 : s == 'G' ? a >= c.rhs[i] - 1e-9 : std::fabs(a - c.rhs[i]) <= 1e-9;
      }
      if (!ok) continue;
      ++feasible;
      double a = 0;
      for (int k = 0; k < count; ++k) a += val[static_cast<size_t>(k)] * x[static_cast<size_t>(ind[static_cast<size_t>(k)])];
      EXPECT_LE(a, rhs + 1e-9) << c.name << ": the proof removes a feasible point";
    }
    EXPECT_GT(feasible, 0) << c.name;
    // The separator takes the proof without failing (the strengthening of
    // this build leaves the row as it is, so nothing is stored).
    EXPECT_EQ(cut_separate_farkas(env, m.record(), reinterpret_cast<vrnlp *>(node), nullptr, nullptr, m.object(),
                                  m.object()->transformed_cuts, 0, 0),
              0);
    VRNfreeprob(m.env, &node);
  }
}

// With a point the proof row goes the cover route: 2(x0 + x1 + x2 + x3) <= 5
// and x0 + x1 >= 1 with x2 = x3 = 1 at the node leave x2 + x3 <= 1.5, whose
// cover x2 + x3 <= 1 the point (0, 0, 1, 1) violates.  The cover enters the
// rejected-cut set as a cover cut, holds at every feasible point of the MIP
// and cuts the point off.
TEST(FarkasInequality, CoverRouteAtAPoint) {
  const std::vector<std::vector<double>> rows = {{2, 2, 2, 2}, {1, 1, 0, 0}};
  const std::vector<double> rhs = {5, 1};
  // MIR cuts off: the strengthened proof row does not go the MIR route.
  miptest::DenseMip m({0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB", rows, "LG", rhs, {1, 1, 1, 1},
                      {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_MIRCUTS, -1}});
  m.prepare();
  MipObject *mip = m.object();
  ASSERT_NE(mip->cut_set_1, nullptr);
  const double lb[] = {0, 0, 1, 1}, ub[] = {1, 1, 1, 1};
  VRNLPptr node = nullptr;
  ASSERT_NO_FATAL_FAILURE(cuttest::relaxation_on_bounds(m.env, m.lp, 4, lb, ub, &node));
  ASSERT_EQ(VRNdualopt(m.env, node), 0);
  ASSERT_EQ(VRNgetstat(m.env, node), 3);
  const double point[] = {0, 0, 1, 1};
  ASSERT_EQ(cut_separate_farkas(m.environment(), m.record(), reinterpret_cast<vrnlp *>(node), point, nullptr, mip,
                                mip->transformed_cuts, 0, 0),
            0);
  int covers = 0;
  CutSet *set = mip->cut_set_1;
  for (int i = 0; i < set->count; ++i) {
    Cut *c = nullptr;
    if (cut_cutset_get(set, i, &c) || !c || c->rank < 0) continue;
    EXPECT_EQ(c->type, CUT_COVER);
    ++covers;
    auto lhs = [&](const double *x) {
      double a = 0;
      for (int k = 0; k < c->nnz; ++k) a += c->val[k] * x[c->ind[k]];
      return a;
    };
    EXPECT_GT(lhs(point), c->rhs + 1e-6) << "the cover does not cut the point off";
    for (unsigned mask = 0; mask < 16; ++mask) {
      double x[4];
      for (int j = 0; j < 4; ++j) x[j] = (mask >> j) & 1u;
      if (2 * (x[0] + x[1] + x[2] + x[3]) > 5 || x[0] + x[1] < 1) continue;
      EXPECT_LE(lhs(x), c->rhs + 1e-9) << "the cover removes feasible point " << mask;
    }
  }
  EXPECT_GE(covers, 1);
  VRNfreeprob(m.env, &node);
}

// An optimal LP gives no proof.
TEST(FarkasInequality, OptimalLpGivesNone) {
  const InfCase &c = kCases[0];
  miptest::DenseMip m({0, 0, 0}, {1, 1, 1}, "BBB", c.rows, c.sense, c.rhs, {1, 1, 1});
  m.prepare();
  int st = 0;
  VRNLPptr node = VRNcloneprob(m.env, m.lp, &st);
  ASSERT_EQ(VRNchgprobtype(m.env, node, 0), 0);
  ASSERT_EQ(VRNdualopt(m.env, node), 0);
  ASSERT_EQ(VRNgetstat(m.env, node), 1);
  std::vector<int32_t> ind(3);
  std::vector<double> val(3);
  int rank = -1, count = -1;
  double rhs = 0;
  ASSERT_EQ(cut_farkas_inequality(m.environment(), m.record(), reinterpret_cast<vrnlp *>(node), nullptr, m.object(),
                                  &rank, &count, &rhs, ind.data(), val.data()),
            0);
  EXPECT_EQ(count, 0);
  VRNfreeprob(m.env, &node);
}

}  // namespace
