// Slacks, objective values and reduced costs of given vectors through the
// exported functions of every family: values checked by hand on a small LP,
// against the solution of a solved (scaled) Netlib model, and the bad-input
// statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

// min x - y + 3 s.t. x + 2y <= 4 (L), 1 <= x - y <= 3 (R, range 2), 1e300 x + y >= -5 (G).
VRNLPptr small_lp(VRNENVptr env) {
  // Builds the hand-checked problem in env and returns it. The caller frees it, and must do so
  // before its environment goes away.
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "small");
  const double obj[2] = {1, -1}, rhs[3] = {4, 1, -5}, lb[2] = {0, 0}, ub[2] = {10, 10}, rng[3] = {0, 2, 0};
  const char sense[3] = {'L', 'R', 'G'};
  // The matrix is stored by columns: entries 0 to 2 belong to x and 3 to 5 to y, so val[2] = 1e300
  // is the coefficient of x in row 2 and val[3] = 2 that of y in row 0.
  const int beg[2] = {0, 3}, cnt[2] = {3, 3}, ind[6] = {0, 1, 2, 0, 1, 2};
  const double val[6] = {1, 1, 1e300, 2, -1, 1};
  EXPECT_EQ(VRNcopylp(env, lp, 2, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0);
  EXPECT_EQ(VRNchgobjoffset(env, lp, 3), 0);
  return lp;
}

}  // namespace

TEST(SlackFromX, HandValuesInEveryFamily) {
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = small_lp(env);
  // x = (1e-80, 1): the tiny entry contributes nothing even against 1e300.
  const double x[2] = {1e-80, 1};
  double s[3] = {0, 0, 0};
  ASSERT_EQ(VRNslackfromx(env, lp, x, s), 0);
  EXPECT_DOUBLE_EQ(s[0], 4 - 2);
  EXPECT_DOUBLE_EQ(s[1], (-1.0) - 1);  // ranged row: activity - rhs
  // A plain product would give 1e300 * 1e-80 = 1e220 and swamp the row. The expected -6 holds just
  // when the tiny entry of x is dropped before multiplying.
  EXPECT_DOUBLE_EQ(s[2], -5 - 1);
  double s2[3] = {0, 0, 0}, s3[3] = {0, 0, 0};
  ASSERT_EQ(VRNSslackfromx(env, lp, x, s2), 0);
  ASSERT_EQ(VRNLslackfromx(env, lp, x, s3), 0);
  for (int i = 0; i < 3; ++i) {
    // Compared exactly, not within a tolerance: the three entry points must give the same bits for
    // the same x.
    EXPECT_EQ(s2[i], s[i]);
    EXPECT_EQ(s3[i], s[i]);
  }
  const double zero[3] = {0, 0, 0};
  // Filled with 9 so that a call which reports success without writing is noticed. With zero duals
  // the reduced costs are the objective coefficients.
  double dj[2] = {9, 9};
  ASSERT_EQ(VRNdjfrompi(env, lp, zero, dj), 0);
  EXPECT_EQ(dj[0], 1);
  EXPECT_EQ(dj[1], -1);
  const double pi[3] = {1, 0.5, 0};
  ASSERT_EQ(VRNLdjfrompi(env, lp, pi, dj), 0);
  // Reduced cost is c - A'pi. Column x gives 1 - 1*1 - 1*0.5 = -0.5, and the zero dual of row 2
  // keeps 1e300 out of it. Column y gives -1 - 2*1 + 1*0.5 = -2.5.
  EXPECT_DOUBLE_EQ(dj[0], 1 - 1 - 0.5);
  EXPECT_DOUBLE_EQ(dj[1], -1 - 2 + 0.5);
  const double x0[2] = {0, 0}, x1[2] = {2, 1};
  // At the origin the objective offset 3 is all that remains, which shows that the offset is
  // included.
  EXPECT_EQ(VRNEobjfromx(lp, x0), 3);
  EXPECT_EQ(VRNSEobjfromx(lp, x1), 2 - 1 + 3);
  EXPECT_EQ(VRNLEobjfromx(lp, x1), 4);
  VRNfreeprob(env, &lp);
}

TEST(SlackFromX, BadInputGetsItsStatus) {
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNLPptr lp = small_lp(env);
  double s[3], dj[2];
  const double x[2] = {0, 0}, pi[3] = {0, 0, 0};
  EXPECT_EQ(VRNslackfromx(env, lp, nullptr, s), 1004);
  EXPECT_EQ(VRNslackfromx(env, lp, x, nullptr), 1004);
  EXPECT_EQ(VRNdjfrompi(env, lp, nullptr, dj), 1004);
  EXPECT_EQ(VRNSdjfrompi(env, lp, pi, nullptr), 1004);
  EXPECT_EQ(VRNqpdjfrompi(env, lp, pi, x, dj), 5004);  // not a QP
  EXPECT_EQ(VRNLqpdjfrompi(env, lp, pi, x, dj), 5004);
  EXPECT_EQ(VRNslackfromx(env, nullptr, x, s), 1009);
  EXPECT_EQ(VRNdjfrompi(env, nullptr, pi, dj), 1009);
  EXPECT_EQ(VRNEobjfromx(nullptr, x), 0.0);
  // These functions return the value itself and have no status, so a null argument reads as 0.0.
  // The true value at the origin would be 3.
  EXPECT_EQ(VRNEobjfromx(lp, nullptr), 0.0);
  VRNfreeprob(env, &lp);
}

TEST(SlackFromX, AgreesWithTheSolutionOfAScaledModel) {
  for (const char *name : {"afiro", "sc50a", "adlittle"}) {
    SCOPED_TRACE(name);
    vtest::ApiEnv api;
    VRNENVptr env = api.env;
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    int st = 0;
    VRNLPptr lp = VRNcreateprob(env, &st, name);
    ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model(std::string("netlib/") + name + ".mps.gz").c_str(), nullptr),
              0);
    ASSERT_EQ(VRNprimopt(env, lp), 0);
    const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
    std::vector<double> x(static_cast<size_t>(n)), pi(static_cast<size_t>(m)), slack(static_cast<size_t>(m)),
        dj(static_cast<size_t>(n)), s2(static_cast<size_t>(m)), d2(static_cast<size_t>(n));
    double z = 0;
    int stat = 0;
    ASSERT_EQ(VRNsolution(env, lp, &stat, &z, x.data(), pi.data(), slack.data(), dj.data()), 0);
    ASSERT_EQ(VRNslackfromx(env, lp, x.data(), s2.data()), 0);
    ASSERT_EQ(VRNdjfrompi(env, lp, pi.data(), d2.data()), 0);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(s2[static_cast<size_t>(i)], slack[static_cast<size_t>(i)], 1e-6) << i;
    for (int j = 0; j < n; ++j) EXPECT_NEAR(d2[static_cast<size_t>(j)], dj[static_cast<size_t>(j)], 1e-6) << j;
    // The tolerance is relative for objectives larger than 1 in size and absolute below that, so a
    // small optimum does not demand an unreachable precision.
    EXPECT_NEAR(VRNEobjfromx(lp, x.data()), z, 1e-6 * std::max(1.0, std::fabs(z)));
    VRNfreeprob(env, &lp);
  }
}
