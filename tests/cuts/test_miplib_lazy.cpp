// MIPLIB 3 models with half of their rows turned into lazy constraints reach
// the optimum of the full model, with an incumbent feasible for every row; and
// the root's move of slack rows into the lazy set keeps the optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipcheck.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Moves every second row (odd positions, ranged rows kept) of lp into its
// lazy-constraint set; the number moved.
int move_half_of_the_rows(VRNENVptr env, VRNLPptr lp) {
  const int m = VRNgetnumrows(env, lp);
  std::vector<char> sense(std::max(m, 1));
  std::vector<double> rhs(std::max(m, 1));
  VRNgetsense(env, lp, sense.data(), 0, m - 1);
  VRNgetrhs(env, lp, rhs.data(), 0, m - 1);
  std::vector<int> delstat(m, 0);
  int moved = 0;
  for (int i = 1; i < m; i += 2) {
    if (sense[i] == 'R') continue;
    int nz = 0, beg = 0, surplus = 0;
    VRNgetrows(env, lp, &nz, &beg, nullptr, nullptr, 0, &surplus, i, i);
    const int len = -surplus;
    std::vector<int> ind(std::max(len, 1));
    std::vector<double> val(std::max(len, 1));
    if (len == 0 || VRNgetrows(env, lp, &nz, &beg, ind.data(), val.data(), len, &surplus, i, i) != 0) continue;
    const int b = 0;
    if (VRNaddlazyconstraints(env, lp, 1, nz, &rhs[i], &sense[i], &b, ind.data(), val.data(), nullptr) != 0) continue;
    delstat[i] = 1;
    ++moved;
  }
  VRNdelsetrows(env, lp, delstat.data());
  return moved;
}

struct HalfCase {
  const char *model;
  int presolve;
};

class HalfLazy : public ::testing::TestWithParam<HalfCase> {};

TEST_P(HalfLazy, ReachesTheOptimumOfTheFullModel) {
  const HalfCase c = GetParam();
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
  miptest::MiplibModel full(c.model);
  ASSERT_EQ(full.read, 0);
  miptest::MiplibModel half(c.model, [&](VRNENVptr env) { VRNsetintparam(env, VRN_PARAM_PREIND, c.presolve); });
  ASSERT_EQ(half.read, 0);
  const int m = VRNgetnumrows(half.env, half.lp);
  const int moved = move_half_of_the_rows(half.env, half.lp);
  ASSERT_GT(moved, 0);
  ASSERT_EQ(VRNgetnumrows(half.env, half.lp), m - moved);
  ASSERT_EQ(VRNgetnumlazyconstraints(half.env, half.lp), moved);
  ASSERT_EQ(VRNmipopt(half.env, half.lp), 0);
  const int st = VRNgetstat(half.env, half.lp);
  ASSERT_TRUE(st == 101 || st == 102) << st;
  double z = 0, bound = 0;
  ASSERT_EQ(VRNgetobjval(half.env, half.lp, &z), 0);
  ASSERT_EQ(VRNgetbestobjval(half.env, half.lp, &bound), 0);
  const double scale = std::max(1.0, std::fabs(optimum));
  EXPECT_LE(bound, optimum + 1e-6 * scale);   // minimisation models
  EXPECT_GE(z, optimum - 1e-6 * scale);
  double epgap = 0;
  VRNgetdblparam(half.env, VRN_PARAM_EPGAP, &epgap);
  EXPECT_LE(z - optimum, epgap * std::max(std::fabs(z), 1e-10) + 1e-6 * scale);
  // The incumbent holds on the full model, lazy rows included.
  const auto x = miptest::incumbent_x(half.env, half.lp);
  ASSERT_EQ(static_cast<int>(x.size()), VRNgetnumcols(full.env, full.lp));
  const miptest::IncumbentCheck check = miptest::check_incumbent(full.env, full.lp, x, 1e-5);
  EXPECT_TRUE(check.feasible) << check.why;
  EXPECT_NEAR(check.objective, z, 1e-6 * scale);
}

INSTANTIATE_TEST_SUITE_P(Models, HalfLazy,
                         ::testing::Values(HalfCase{"p0033", 1}, HalfCase{"p0033", 0}, HalfCase{"misc03", 1},
                                           HalfCase{"misc03", 0}),
                         [](const ::testing::TestParamInfo<HalfCase> &i) {
                           return std::string(i.param.model) + (i.param.presolve ? "_presolve" : "_no_presolve");
                         });

// fixnet6 with half of its rows lazy, root only: the lazy rows the root LP
// violates enter the LP before the cut loop and stay there with their pool
// entries (counted as lazy constraints applied), and the separators combine
// them with the model's rows: flow covers come out and the root bound closes
// a good part of the gap between the root LP and the known optimum.
TEST(HalfLazyRoot, CutsUseTheLazyRowsInTheLp) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "fixnet6", &optimum));
  auto root = [&](long long cutpass, double *bound, int *lazy, int *flow) {
    miptest::MiplibModel half("fixnet6", [&](VRNENVptr env) {
      VRNsetlongparam(env, VRN_PARAM_NODELIM, 1);
      VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
      VRNsetlongparam(env, VRN_PARAM_CUTPASS, cutpass);
    });
    ASSERT_EQ(half.read, 0);
    ASSERT_GT(move_half_of_the_rows(half.env, half.lp), 0);
    ASSERT_EQ(VRNmipopt(half.env, half.lp), 0);
    ASSERT_EQ(VRNgetbestobjval(half.env, half.lp, bound), 0);
    ASSERT_EQ(VRNgetnumcuts(half.env, half.lp, 16, lazy), 0);
    ASSERT_EQ(VRNgetnumcuts(half.env, half.lp, 2, flow), 0);
  };
  double lp = 0, cut = 0;
  int lazy_lp = 0, flow_lp = 0, lazy = 0, flow = 0;
  ASSERT_NO_FATAL_FAILURE(root(-1, &lp, &lazy_lp, &flow_lp));
  ASSERT_NO_FATAL_FAILURE(root(0, &cut, &lazy, &flow));
  EXPECT_GT(lazy, 0);
  EXPECT_GT(flow, 0);
  EXPECT_LE(cut, optimum + 1e-6 * optimum);
  EXPECT_GE((cut - lp) / (optimum - lp), 0.25) << "root " << cut << ", root LP " << lp;
}

// Hidden parameter 2057 at 1: the root moves its slack rows into the lazy set
// and says so; the search still reaches the optimum.
TEST(RootSlackRows, MoveIntoTheLazySetAndKeepTheOptimum) {
  vtest::TextCapture results;
  miptest::MiplibModel m("p0033", [&](VRNENVptr env) {
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(env, 2057, 1);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 1);
    VRNCHANNELptr channel = nullptr;
    VRNgetchannels(env, &channel, nullptr, nullptr, nullptr);
    VRNaddfuncdest(env, channel, &results, &vtest::TextCapture::put);
  });
  const int rows = VRNgetnumrows(m.env, m.lp);
  const int nonzeros = VRNgetnumnz(m.env, m.lp);
  miptest::expect_known_optimum(m, "p0033");
  const size_t at = results.text.find("Lazy constraints: ");
  ASSERT_NE(at, std::string::npos) << results.text;
  long long moved = 0, of = 0, before = 0, after = 0;
  ASSERT_EQ(std::sscanf(results.text.c_str() + at, "Lazy constraints: %lld of %lld (NZ in A from %lld to %lld)", &moved,
                        &of, &before, &after),
            4);
  EXPECT_EQ(of, rows);
  EXPECT_GT(moved, 0);
  EXPECT_LE(moved, rows);
  EXPECT_EQ(before, nonzeros);
  EXPECT_LT(after, before);
}

}  // namespace
