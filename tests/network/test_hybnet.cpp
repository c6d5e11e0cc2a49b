// The hybrid network optimizer: VRNhybnetopt and the network method of
// VRNlpopt (a network pass on the extracted network, then the LP simplex),
// its refusals, its log lines and its results against the dual simplex.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Rows = std::vector<std::vector<double>>;

// A transportation problem with a side constraint that is no network row.
const Rows kRows = {{1, 1, 1, 0, 0, 0},   {0, 0, 0, 1, 1, 1},   {-1, 0, 0, -1, 0, 0},
                    {0, -1, 0, 0, -1, 0}, {0, 0, -1, 0, 0, -1}, {1, 2, 0, 0, 3, 1}};
const std::vector<double> kCost = {4, 6, 9, 5, 3, 8};
const std::vector<double> kRhs = {30, 20, -10, -25, -15, 60};

double dual_simplex_optimum(int preind) {
  vtest::DenseModel m(VRN_MIN, kCost, std::vector<double>(6, 0), std::vector<double>(6, 1e20), kRows, "EEEEEL",
                      kRhs, {}, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_PREIND, preind}});
  EXPECT_EQ(VRNdualopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  double z = 0;
  VRNgetobjval(m.env, m.lp, &z);
  return z;
}

TEST(HybridNetwork, MethodsReachTheOptimumWithAnOptimalBasis) {
  const double z0 = dual_simplex_optimum(0);
  for (int preind : {0, 1})
    for (int method : std::vector<int>{'d', 'p', 'T', 'O', 1, 2}) {
      SCOPED_TRACE("preind " + std::to_string(preind) + " method " + std::to_string(method));
      vtest::DenseModel m(VRN_MIN, kCost, std::vector<double>(6, 0), std::vector<double>(6, 1e20), kRows, "EEEEEL",
                          kRhs, {},
                          {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_NETDISPLAY, 0}, {VRN_PARAM_PREIND, preind}});
      ASSERT_EQ(VRNhybnetopt(m.env, m.lp, method), 0);
      ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
      double z = 0;
      ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
      EXPECT_NEAR(z, z0, 1e-9 * std::fabs(z0));
      EXPECT_EQ(vtest::solution_fault(m.env, m.lp, true), "");
      int v = -1;
      ASSERT_EQ(VRNgetintparam(m.env, VRN_PARAM_NETPPRIIND, &v), 0);
      EXPECT_EQ(v, 0) << "the network pricing setting is restored";
      ASSERT_EQ(VRNgetintparam(m.env, VRN_PARAM_ADVIND, &v), 0);
      EXPECT_EQ(v, 1);
    }
}

TEST(HybridNetwork, LpMethodThreeAndItsLogLines) {
  vtest::DenseModel m(VRN_MIN, kCost, std::vector<double>(6, 0), std::vector<double>(6, 1e20), kRows, "EEEEEL", kRhs,
                      {},
                      {{VRN_PARAM_SIMDISPLAY, 1}, {VRN_PARAM_NETDISPLAY, 0}, {VRN_PARAM_LPMETHOD, 3},
                       {VRN_PARAM_PREIND, 0}});
  ASSERT_EQ(VRNlpopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  const std::string &out = m.out.text;
  // The side row cannot join: five nodes, one arc per column, no dummy.
  EXPECT_NE(out.find("Extracted network with 5 nodes and 6 arcs.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Extraction time = "), std::string::npos) << out;
  EXPECT_NE(out.find("Network - Optimal:  Objective = "), std::string::npos) << out;
  EXPECT_NE(out.find("Network time = "), std::string::npos) << out;
  EXPECT_NE(out.find(" Iterations = "), std::string::npos) << out;
  EXPECT_EQ(vtest::solution_fault(m.env, m.lp, true), "");
}

TEST(HybridNetwork, NoNetworkRowsMeansNoNetworkLine) {
  vtest::DenseModel m(VRN_MAX, {1, 1}, {0, 0}, {1e20, 1e20}, {{2, 3}, {3, 1.5}}, "LL", {12, 9}, {},
                      {{VRN_PARAM_SIMDISPLAY, 1}, {VRN_PARAM_PREIND, 0}});
  ASSERT_EQ(VRNhybnetopt(m.env, m.lp, 'd'), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  EXPECT_EQ(m.out.text.find("Network - "), std::string::npos) << m.out.text;
  EXPECT_EQ(vtest::solution_fault(m.env, m.lp, true), "");
}

TEST(HybridNetwork, InfeasibleNetworkPrintsItsInfeasibility) {
  // Supplies 30 + 20 against demands 60: the network and the LP are infeasible.
  vtest::DenseModel m(VRN_MIN, kCost, std::vector<double>(6, 0), std::vector<double>(6, 1e20),
                      Rows(kRows.begin(), kRows.begin() + 5), "EEEEE", {30, 20, -20, -25, -15}, {},
                      {{VRN_PARAM_SIMDISPLAY, 1}, {VRN_PARAM_NETDISPLAY, 0}, {VRN_PARAM_PREIND, 0}});
  ASSERT_EQ(VRNhybnetopt(m.env, m.lp, 'd'), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_INFEASIBLE);
  EXPECT_NE(m.out.text.find("Network - Infeasible:  Infeasibility = "), std::string::npos) << m.out.text;
}

TEST(HybridNetwork, RefusalsChangeNothing) {
  vtest::DenseModel m(VRN_MIN, kCost, std::vector<double>(6, 0), std::vector<double>(6, 1e20), kRows, "EEEEEL", kRhs,
                      {}, {{VRN_PARAM_SIMDISPLAY, 0}});
  EXPECT_EQ(VRNhybnetopt(m.env, m.lp, 'x'), 1292);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetitcnt(m.env, m.lp), 0);
  const int idx[] = {0};
  const char type[] = {'I'};
  ASSERT_EQ(VRNchgctype(m.env, m.lp, 1, idx, type), 0);
  EXPECT_EQ(VRNhybnetopt(m.env, m.lp, 'd'), 1017);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetnumcols(m.env, m.lp), 6);
  EXPECT_EQ(VRNgetprobtype(m.env, m.lp), 1);
}

// The two sample networks with bounds are infeasible: the network method
// ends with status 3 with presolve on and off.
TEST(HybridNetwork, SampleNetworksEndInfeasible) {
  for (const char *name : {"galenet", "galenetbnds"})
    for (int preind : {0, 1}) {
      SCOPED_TRACE(std::string(name) + " preind " + std::to_string(preind));
      int st = 0;
      VRNENVptr env = VRNopenVIRNO(&st);
      ASSERT_NE(env, nullptr);
      VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
      VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
      VRNsetintparam(env, VRN_PARAM_NETDISPLAY, 0);
      VRNsetintparam(env, VRN_PARAM_PREIND, preind);
      VRNsetintparam(env, VRN_PARAM_LPMETHOD, 3);
      VRNLPptr lp = VRNcreateprob(env, &st, name);
      ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model(std::string("sample/") + name + ".mps").c_str(), nullptr),
                0);
      ASSERT_EQ(VRNlpopt(env, lp), 0);
      EXPECT_EQ(VRNgetstat(env, lp), VRN_STAT_INFEASIBLE);
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
    }
}

// The network method charges deterministic work: two runs on fresh copies of
// a model, at one and at four threads, make the same iterations and ticks.
TEST(HybridNetwork, RepeatedRunsGiveTheSameIterationsAndTicks) {
  std::vector<long long> its;
  std::vector<double> ticks;
  for (int threads : {1, 4, 1}) {
    vtest::ReadModel model("bnl1", {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_NETDISPLAY, 0}, {VRN_PARAM_LPMETHOD, 3},
                                    {VRN_PARAM_THREADS, threads}});
    double t0 = 0, t1 = 0;
    ASSERT_EQ(VRNgetdettime(model.env, &t0), 0);
    ASSERT_EQ(VRNlpopt(model.env, model.lp), 0);
    ASSERT_EQ(VRNgetdettime(model.env, &t1), 0);
    ASSERT_EQ(VRNgetstat(model.env, model.lp), VRN_STAT_OPTIMAL);
    its.push_back(VRNgetitcnt(model.env, model.lp));
    ticks.push_back(t1 - t0);
  }
  EXPECT_EQ(its[0], its[1]);
  EXPECT_EQ(its[0], its[2]);
  EXPECT_EQ(ticks[0], ticks[1]);
  EXPECT_EQ(ticks[0], ticks[2]);
}

// A cost the network simplex takes for infinite (1e20 or more) is an ordinary
// objective coefficient of the LP: the hybrid optimizer leaves such a network
// to the LP simplex and ends at the dual simplex's optimum, with no error.
TEST(HybridNetwork, HugeCostsAreLeftToTheLpSimplex) {
  std::vector<double> cost = kCost;
  cost[2] = 1e25;
  vtest::DenseModel ref(VRN_MIN, cost, std::vector<double>(6, 0), std::vector<double>(6, 1e20), kRows, "EEEEEL",
                        kRhs, {}, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_PREIND, 0}});
  ASSERT_EQ(VRNdualopt(ref.env, ref.lp), 0);
  ASSERT_EQ(VRNgetstat(ref.env, ref.lp), VRN_STAT_OPTIMAL);
  double z0 = 0;
  ASSERT_EQ(VRNgetobjval(ref.env, ref.lp, &z0), 0);
  for (int preind : {0, 1}) {
    SCOPED_TRACE("preind " + std::to_string(preind));
    vtest::DenseModel m(VRN_MIN, cost, std::vector<double>(6, 0), std::vector<double>(6, 1e20), kRows, "EEEEEL",
                        kRhs, {},
                        {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_NETDISPLAY, 0}, {VRN_PARAM_PREIND, preind}});
    ASSERT_EQ(VRNhybnetopt(m.env, m.lp, 'd'), 0);
    ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, z0, 1e-9 * std::fabs(z0));
    EXPECT_EQ(vtest::solution_fault(m.env, m.lp, true), "");
  }
}

}  // namespace
