// Quality metrics of a simplex solution, checked against figures the test
// computes from the solution vectors and the model itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

struct Solved {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  explicit Solved(const char *model, bool solve = true) {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, model);
    EXPECT_EQ(VRNreadcopyprob(api.env, lp, vtest::shared_model(std::string("netlib/") + model + ".mps.gz").c_str(),
                              nullptr),
              0);
    if (solve) {
      EXPECT_EQ(VRNprimopt(api.env, lp), 0);
    }
  }
  ~Solved() { VRNfreeprob(api.env, &lp); }
};

double max_abs(const std::vector<double> &v) {
  double m = 0;
  for (double a : v) m = std::max(m, std::fabs(a));
  return m;
}

class SimplexMetrics : public ::testing::TestWithParam<const char *> {};

TEST_P(SimplexMetrics, MatchTheSolutionVectors) {
  Solved s(GetParam());
  VRNENVptr env = s.api.env;
  const int n = VRNgetnumcols(env, s.lp), m = VRNgetnumrows(env, s.lp);
  std::vector<double> x(n), dj(n), pi(m), slack(m), lb(n), ub(n), rhs(m);
  ASSERT_EQ(VRNgetx(env, s.lp, x.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetdj(env, s.lp, dj.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetpi(env, s.lp, pi.data(), 0, m - 1), 0);
  ASSERT_EQ(VRNgetslack(env, s.lp, slack.data(), 0, m - 1), 0);
  ASSERT_EQ(VRNgetlb(env, s.lp, lb.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetub(env, s.lp, ub.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetrhs(env, s.lp, rhs.data(), 0, m - 1), 0);

  double metrics[26];
  int flags[10];
  std::fill(metrics, metrics + 26, 99.0);
  std::fill(flags, flags + 10, 99);
  ASSERT_EQ(VRNEgetqualitymetrics(env, s.lp, -1, metrics, flags), 0);
  EXPECT_EQ(flags[0], 1);  // a simplex solution
  const bool scaled = flags[1] == 1;

  // Bound violation of x, from the bounds.
  double pviol = 0;
  for (int j = 0; j < n; ++j) pviol = std::max({pviol, lb[j] - x[j], x[j] - ub[j]});
  // The residual b - A x - s, from the matrix.
  int nz = VRNgetnumnz(env, s.lp), cnt = 0, surplus = 0;
  std::vector<int> beg(n), ind(nz);
  std::vector<double> val(nz), ax(m, 0.0);
  ASSERT_EQ(VRNgetcols(env, s.lp, &cnt, beg.data(), ind.data(), val.data(), nz, &surplus, 0, n - 1), 0);
  for (int j = 0; j < n; ++j)
    for (int q = beg[j]; q < (j + 1 < n ? beg[j + 1] : nz); ++q) ax[ind[q]] += val[q] * x[j];
  double res = 0;
  for (int i = 0; i < m; ++i) res = std::max(res, std::fabs(rhs[i] - ax[i] - slack[i]));

  EXPECT_EQ(flags[2], metrics[0] != 0 ? 1 : 0);
  EXPECT_EQ(flags[4], 1 - flags[2]);
  EXPECT_EQ(flags[5], 1 - flags[3]);
  if (!flags[2]) {
    EXPECT_LE(pviol, 1e-9);
  }
  if (flags[2]) {
    EXPECT_NEAR(metrics[0], pviol, 1e-12);
  }
  EXPECT_EQ(flags[6], 1);
  EXPECT_NEAR(metrics[4], res, 1e-9);
  EXPECT_LE(metrics[4], 1e-6);
  EXPECT_EQ(metrics[8], max_abs(x));
  EXPECT_EQ(metrics[12], max_abs(pi));
  EXPECT_EQ(metrics[14], max_abs(dj));
  EXPECT_EQ(flags[8], 1);  // every Netlib model here has inequality rows
  EXPECT_EQ(metrics[10], max_abs(slack));
  if (!scaled) {
    for (int k : {1, 5, 7, 9, 11, 13, 15}) EXPECT_EQ(metrics[k], -1.0) << k;
  }
  if (flags[9]) {
    EXPECT_GE(metrics[16], 1.0);  // a condition number
  }
  for (int k = 17; k < 24; ++k) EXPECT_EQ(metrics[k], 0.0) << k;
  EXPECT_EQ(s.api.take(), "");
}

INSTANTIATE_TEST_SUITE_P(Netlib, SimplexMetrics, ::testing::Values("afiro", "sc50a", "adlittle", "blend"));

TEST(QualityMetrics, NeverOptimizedAndBadHandles) {
  Solved s("afiro", false);
  double metrics[26];
  int flags[10];
  std::fill(metrics, metrics + 26, 5.0);
  std::fill(flags, flags + 10, 5);
  EXPECT_EQ(VRNEgetqualitymetrics(s.api.env, s.lp, -1, metrics, flags), 1217);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(flags[k], 0);
  for (int k = 0; k < 24; ++k) EXPECT_EQ(metrics[k], 0.0);
  EXPECT_EQ(s.api.take(), "");  // returned unprinted
  EXPECT_EQ(VRNEgetqualitymetrics(nullptr, s.lp, -1, metrics, flags), 1002);
  EXPECT_EQ(VRNEgetqualitymetrics(s.api.env, nullptr, -1, metrics, flags), 1009);
  EXPECT_EQ(VRNEgetqualitymetrics(s.api.env, s.lp, -1, nullptr, flags), 1004);
}

TEST(QualityMetrics, MixedIntegerWithoutIncumbent) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "mip");
  ASSERT_EQ(VRNnewcols(api.env, lp, 2, nullptr, nullptr, nullptr, "IC", nullptr), 0);
  double metrics[26];
  int flags[10];
  ASSERT_EQ(VRNEgetqualitymetrics(api.env, lp, -1, metrics, flags), 0);
  EXPECT_EQ(flags[0], 4);
  EXPECT_EQ(flags[4], 0);
  for (int k = 1; k < 18; ++k) EXPECT_EQ(metrics[k], 0.0) << k;
  VRNfreeprob(api.env, &lp);
}

}  // namespace

namespace {

// An infeasible problem: x + y >= 5 with both columns at most 1.  The metrics of
// the primal simplex's final basis list every violation on the log channel, one
// line per item with its value; the test recomputes each value.
TEST(QualityMetrics, ViolationsListedOnTheLogChannel) {
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNCHANNELptr logc = nullptr;
  ASSERT_EQ(VRNgetchannels(env, nullptr, nullptr, nullptr, &logc), 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "infeasible");
  const char *cn[] = {"x", "y"}, *rn[] = {"need"};
  const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {1, 1};
  ASSERT_EQ(VRNnewcols(env, lp, 2, obj, lb, ub, nullptr, const_cast<char **>(cn)), 0);
  const int beg[] = {0}, ind[] = {0, 1};
  const double val[] = {1, 1}, rhs[] = {5};
  ASSERT_EQ(VRNaddrows(env, lp, 0, 1, 2, rhs, "G", beg, ind, val, nullptr, const_cast<char **>(rn)), 0);
  // The simplex's final basis is wanted, so presolve (which would prove the
  // infeasibility first) stays off.
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  VRNprimopt(env, lp);
  ASSERT_EQ(VRNgetstat(env, lp), 3);  // infeasible
  double x[2], slack[1];
  ASSERT_EQ(VRNgetx(env, lp, x, 0, 1), 0);
  ASSERT_EQ(VRNgetslack(env, lp, slack, 0, 0), 0);
  // The violations the test sees: bounds of x and y, the row's slack (rhs - a x
  // of a 'G' row is violated when positive).
  std::vector<std::pair<std::string, double>> want;
  for (int j = 0; j < 2; ++j) {
    double v = std::max(x[j] - ub[j], lb[j] - x[j]);
    if (v > 1e-10) want.push_back({cn[j], v});
  }
  if (slack[0] > 1e-10) want.push_back({std::string("slack ") + rn[0], slack[0]});
  ASSERT_FALSE(want.empty());

  vtest::TextCapture log;
  ASSERT_EQ(VRNaddfuncdest(env, logc, &log, &vtest::TextCapture::put), 0);
  double metrics[26];
  int flags[10];
  ASSERT_EQ(VRNEgetqualitymetrics(env, lp, -1, metrics, flags), 0);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[2], 1);  // P nonzero
  EXPECT_EQ(VRNdelfuncdest(env, logc, &log, &vtest::TextCapture::put), 0);
  // Parse the bound part: header, then "label(22)=value".
  const std::string head = flags[1] ? "Bound infeasibilities--unscaled (scaled):\n" : "Bound infeasibilities:\n";
  ASSERT_EQ(log.text.compare(0, head.size(), head), 0) << log.text;
  std::vector<std::pair<std::string, double>> got;
  size_t pos = head.size();
  while (pos < log.text.size() && log.text[pos] != 'R') {
    size_t eol = log.text.find('\n', pos);
    std::string ln = log.text.substr(pos, eol - pos);
    ASSERT_GE(ln.size(), 23u);
    EXPECT_EQ(ln[22], '=');
    std::string label = ln.substr(0, 22);
    label.erase(label.find_last_not_of(' ') + 1);
    got.push_back({label, std::stod(ln.substr(23))});
    pos = eol + 1;
  }
  // The basic columns are listed; a non-basic column sits at a bound.
  int cstat[2], rstat[1];
  ASSERT_EQ(VRNgetbase(env, lp, cstat, rstat), 0);
  size_t k = 0;
  for (const auto &w : want) {
    bool column = w.first == "x" || w.first == "y";
    if (column && cstat[w.first == "x" ? 0 : 1] != VRN_BASIC) continue;
    ASSERT_LT(k, got.size());
    EXPECT_EQ(got[k].first, w.first);
    EXPECT_NEAR(got[k].second, w.second, 1e-5 * w.second);  // printed with 5 decimals
    ++k;
  }
  EXPECT_EQ(k, got.size());
  VRNfreeprob(env, &lp);
}

}  // namespace
