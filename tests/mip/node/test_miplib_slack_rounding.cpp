// Slack rounding on MIPLIB 3 models whose node LPs have fractional basic
// binaries of objective 0 with room in their rows.  On the root LP it moves
// some of them to 0 or 1: the LP stays optimal at the same objective, the
// point stays within the model's rows and bounds, and fewer zero-cost
// binaries are fractional.  The MIP solve, which rounds every optimal node
// LP, ends at the known optimum with an incumbent feasible on the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/node/slack_rounding.h"
#include "mip_check.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// The fractional binaries of objective 0 at x (tolerance t).
int fractional_free_binaries(const std::vector<char> &ctype, const std::vector<double> &obj,
                             const std::vector<double> &x, double t) {
  int k = 0;
  for (size_t j = 0; j < x.size(); ++j)
    k += ctype[j] == 'B' && obj[j] == 0.0 && x[j] > t && x[j] < 1 - t;
  return k;
}

// The largest violation at x of the LP's rows (ranged rows between rhs and
// rhs + range) and bounds, each relative to 1 + |its right-hand side|.
double violation(VRNENVptr env, VRNLPptr lp, const std::vector<double> &x) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> rhs(m), rng(m), lb(n), ub(n), act(m, 0.0);
  std::vector<char> sense(m);
  VRNgetrhs(env, lp, rhs.data(), 0, m - 1);
  VRNgetrngval(env, lp, rng.data(), 0, m - 1);
  VRNgetsense(env, lp, sense.data(), 0, m - 1);
  VRNgetlb(env, lp, lb.data(), 0, n - 1);
  VRNgetub(env, lp, ub.data(), 0, n - 1);
  int nz = 0, surplus = 0;
  VRNgetcols(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, n - 1);
  std::vector<int> beg(n + 1);
  std::vector<int> ind(static_cast<size_t>(-surplus) + 1);
  std::vector<double> val(ind.size());
  EXPECT_EQ(VRNgetcols(env, lp, &nz, beg.data(), ind.data(), val.data(), static_cast<int>(ind.size()), &surplus, 0,
                       n - 1),
            0);
  beg[n] = nz;
  double worst = 0;
  for (int j = 0; j < n; ++j) {
    for (int q = beg[j]; q < beg[j + 1]; ++q) act[ind[q]] += val[q] * x[j];
    worst = std::max({worst, (lb[j] - x[j]) / (1 + std::fabs(lb[j])), (x[j] - ub[j]) / (1 + std::fabs(ub[j]))});
  }
  for (int i = 0; i < m; ++i) {
    const double s = 1 + std::fabs(rhs[i]);
    double lo = rhs[i], hi = rhs[i];
    if (sense[i] == 'L') lo = -1e300;
    if (sense[i] == 'G') hi = 1e300;
    if (sense[i] == 'R') {
      lo = std::min(rhs[i], rhs[i] + rng[i]);
      hi = std::max(rhs[i], rhs[i] + rng[i]);
    }
    worst = std::max({worst, (lo - act[i]) / s, (act[i] - hi) / s});
  }
  return worst;
}

// Models whose root LP has zero-cost fractional basic binaries with room.
class MiplibSlackRoundingRoot : public ::testing::TestWithParam<const char *> {};

TEST_P(MiplibSlackRoundingRoot, RootLpMovesBinariesAtTheSameObjectiveWithinTheRows) {
  miptest::MiplibModel m(GetParam(), [](VRNENVptr env) { VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0); });
  ASSERT_EQ(m.read, 0);
  const int n = VRNgetnumcols(m.env, m.lp);
  std::vector<char> ctype(n);
  std::vector<double> obj(n), x0(n), x1(n);
  ASSERT_EQ(VRNgetctype(m.env, m.lp, ctype.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetobj(m.env, m.lp, obj.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNchgprobtype(m.env, m.lp, 0), 0);
  ASSERT_EQ(VRNdualopt(m.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  double z0 = 0, z1 = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z0), 0);
  ASSERT_EQ(VRNgetx(m.env, m.lp, x0.data(), 0, n - 1), 0);
  const double t = 1e-5;
  const int before = fractional_free_binaries(ctype, obj, x0, t);
  ASSERT_GT(before, 0) << "no zero-cost fractional binary at the root";
  ASSERT_EQ(mip_slack_round_node_lp(E(m.env), L(m.lp), ctype.data(), t), 0);
  ASSERT_EQ(VRNgetstat(m.env, m.lp), VRN_STAT_OPTIMAL);
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z1), 0);
  EXPECT_NEAR(z1, z0, 1e-7 * (1 + std::fabs(z0)));
  ASSERT_EQ(VRNgetx(m.env, m.lp, x1.data(), 0, n - 1), 0);
  EXPECT_LT(violation(m.env, m.lp, x1), 1e-6);
  // The objective recomputed at the point, not only the one reported.
  double zx = 0, offset = 0;
  VRNgetobjoffset(m.env, m.lp, &offset);
  for (int j = 0; j < n; ++j) zx += obj[j] * x1[j];
  EXPECT_NEAR(zx + offset, z0, 1e-6 * (1 + std::fabs(z0)));
  EXPECT_LT(fractional_free_binaries(ctype, obj, x1, t), before) << "nothing was rounded";
}

INSTANTIATE_TEST_SUITE_P(Models, MiplibSlackRoundingRoot, ::testing::Values("rentacar", "noswot", "mkc", "p2756"));

// Models whose search rounds node LPs (bell5 some 27 times, dsbmip once,
// rentacar twice at one thread) and closes in seconds.
class MiplibSlackRoundingSearch : public ::testing::TestWithParam<const char *> {};

TEST_P(MiplibSlackRoundingSearch, EndsAtTheKnownOptimumWithAFeasibleIncumbent) {
  miptest::MiplibModel m(GetParam());
  miptest::expect_known_optimum(m, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Models, MiplibSlackRoundingSearch, ::testing::Values("bell5", "dsbmip", "rentacar"));


}  // namespace
