// The quality of mixed-integer solutions: the violations of indicator
// constraints at given points (each kind on and off, satisfied and not), the
// report's block of the incumbent and of a pool solution, and the metrics of
// a mixed-integer solution, each checked against figures the test computes
// from the solution and the model itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "problem/mip_data/general_constraints.h"
#include "problem/quality.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// One indicator constraint on the columns (z, x): z -> x sense rhs.
struct Indicator {
  const char *label;
  int type;           // 1 if, 2 only if, 3 if and only if
  int complemented;   // 1: the indicator is on at z = 0
  char sense;
  double rhs;
  double z, x;        // the point
  double expected;    // its violation, from the definition with t = 1e-6
};

// The feasibility tolerance the reverse part uses (VRN_PARAM_EPRHS default).
constexpr double kTol = 1e-6;

const Indicator kIndicators[] = {
    // An indicator that is on asks for its row.
    {"if_on_row_holds", 1, 0, 'L', 4, 1, 3, 0},
    {"if_on_L_violated", 1, 0, 'L', 4, 1, 6.5, 2.5},
    {"if_on_G_violated", 1, 0, 'G', 4, 1, 1, 3},
    {"if_on_E_violated", 1, 0, 'E', 4, 1, 5.5, 1.5},
    {"if_off_row_free", 1, 0, 'L', 4, 0, 9, 0},
    {"complemented_on_at_zero", 1, 1, 'L', 4, 0, 7, 3},
    {"complemented_off_at_one", 1, 1, 'L', 4, 1, 7, 0},
    // Only if: the row holding asks for the indicator.
    {"onlyif_off_row_holds_L", 2, 0, 'L', 4, 0, 3, 1 + kTol},
    {"onlyif_off_row_broken_L", 2, 0, 'L', 4, 0, 6, 0},
    {"onlyif_off_row_holds_G", 2, 0, 'G', 4, 0, 6, 2 + kTol},
    {"onlyif_off_E_at_side", 2, 0, 'E', 4, 0, 4, kTol},
    {"onlyif_off_E_away", 2, 0, 'E', 4, 0, 5, 0},
    {"onlyif_on_row_broken", 2, 0, 'L', 4, 1, 6, 0},
    // If and only if: both parts.
    {"iff_on_broken", 3, 0, 'G', 4, 1, 2.5, 1.5},
    {"iff_off_holds", 3, 0, 'G', 4, 0, 4.5, 0.5 + kTol},
    {"iff_off_broken", 3, 0, 'G', 4, 0, 3, 0},
};

class IndicatorViolation : public ::testing::TestWithParam<Indicator> {};

// One indicator of its kind, measured alone, through the routine and the
// quality queries' code for a given x.
TEST_P(IndicatorViolation, FollowsTheDefinition) {
  const Indicator &c = GetParam();
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "ind");
  ASSERT_EQ(VRNnewcols(api.env, lp, 2, nullptr, nullptr, nullptr, "BC", nullptr), 0);
  const int col = 1;
  const double one = 1;
  ASSERT_EQ(gc_add_indicator(E(api.env), L(lp), 0, c.complemented, 1, c.sense, c.rhs, &col, &one, c.type, nullptr), 0);
  const double x[2] = {c.z, c.x};
  double sum = -1, max = -1;
  int at = -2;
  ASSERT_EQ(qual_indicator_infeas(E(api.env), L(lp), x, &sum, &max, &at), 0);
  EXPECT_NEAR(max, c.expected, 1e-12);
  EXPECT_NEAR(sum, c.expected, 1e-12);
  EXPECT_EQ(at, c.expected > 0 ? 0 : -1);
  VRNfreeprob(api.env, &lp);
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndicatorViolation, ::testing::ValuesIn(kIndicators),
                         [](const ::testing::TestParamInfo<Indicator> &i) { return std::string(i.param.label); });

// Several at once: violated ones add to the total, the first largest wins the
// maximum, satisfied ones count nothing.
TEST(IndicatorViolation, TotalsAndTheFirstLargest) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "ind");
  ASSERT_EQ(VRNnewcols(api.env, lp, 4, nullptr, nullptr, nullptr, "BBCC", nullptr), 0);
  const int c2 = 2, c3 = 3;
  const double one = 1;
  // z0 -> x2 <= 1 (broken by 2), z1 -> x3 >= 5 (holds), z0 -> x3 <= 0 (broken by 2), !z1 -> x2 <= 0 (off).
  ASSERT_EQ(gc_add_indicator(E(api.env), L(lp), 0, 0, 1, 'L', 1, &c2, &one, 1, nullptr), 0);
  ASSERT_EQ(gc_add_indicator(E(api.env), L(lp), 1, 0, 1, 'G', 5, &c3, &one, 1, nullptr), 0);
  ASSERT_EQ(gc_add_indicator(E(api.env), L(lp), 0, 0, 1, 'L', 0, &c3, &one, 1, nullptr), 0);
  ASSERT_EQ(gc_add_indicator(E(api.env), L(lp), 1, 1, 1, 'L', 0, &c2, &one, 1, nullptr), 0);
  const double x[4] = {1, 1, 3, 6};
  double sum = 0, max = 0;
  int at = -2;
  ASSERT_EQ(qual_indicator_infeas(E(api.env), L(lp), x, &sum, &max, &at), 0);
  EXPECT_DOUBLE_EQ(sum, 2 + 6);
  EXPECT_DOUBLE_EQ(max, 6);
  EXPECT_EQ(at, 2);
  VRNfreeprob(api.env, &lp);
}

// A small MIP: max 3 x0 + 2 x1 + 4 y - z over x in [0, 4], y integer in
// [0, 3], z binary; x0 + x1 + y <= 6.5, x0 - y >= -1.5; the indicator
// z = 0 -> x1 <= 1.25 (complemented), so that its optimum turns z on or
// keeps x1 small.
struct SmallMip {
  vtest::ApiEnv api;
  VRNLPptr lp = nullptr;
  vtest::TextCapture results;
  explicit SmallMip(bool with_indicator) {
    int st = 0;
    lp = VRNcreateprob(api.env, &st, "small");
    VRNsetintparam(api.env, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetintparam(api.env, VRN_PARAM_THREADS, 1);
    const double obj[4] = {3, 2, 4, -1}, lb[4] = {0, 0, 0, 0}, ub[4] = {4, 4, 3, 1};
    EXPECT_EQ(VRNnewcols(api.env, lp, 4, obj, lb, ub, "CCIB", nullptr), 0);
    VRNchgobjsen(api.env, lp, -1);
    const double rhs[2] = {6.5, -1.5};
    const char sense[2] = {'L', 'G'};
    const int beg[2] = {0, 3};
    const int ind[5] = {0, 1, 2, 0, 2};
    const double val[5] = {1, 1, 1, 1, -1};
    EXPECT_EQ(VRNaddrows(api.env, lp, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    if (with_indicator) {
      const int x1 = 1;
      const double one = 1;
      EXPECT_EQ(VRNaddindconstr(api.env, lp, 3, 1, 1, 1.25, 'L', &x1, &one, "cap"), 0);
    }
    VRNCHANNELptr out = nullptr;
    VRNgetchannels(api.env, &out, nullptr, nullptr, nullptr);
    VRNaddfuncdest(api.env, out, &results, &vtest::TextCapture::put);
  }
  ~SmallMip() { VRNfreeprob(api.env, &lp); }

  // The figures the report shows, computed from x and the model as given.
  std::map<std::string, std::pair<double, double>> expected(const std::vector<double> &x, bool with_indicator) {
    const double obj[4] = {3, 2, 4, -1}, lb[4] = {0, 0, 0, 0}, ub[4] = {4, 4, 3, 1};
    std::map<std::string, std::pair<double, double>> e;
    double z = 0, nsum = 0, nmax = 0, bsum = 0, bmax = 0, isum = 0, imax = 0;
    for (int j = 0; j < 4; ++j) {
      z += obj[j] * x[j];
      nsum += std::fabs(x[j]);
      nmax = std::max(nmax, std::fabs(x[j]));
      const double v = std::max({x[j] - ub[j], lb[j] - x[j], 0.0});
      bsum += v;
      bmax = std::max(bmax, v);
      if (j >= 2) {
        const double f = std::fabs(x[j] - std::round(x[j]));
        isum += f;
        imax = std::max(imax, f);
      }
    }
    const double r0 = std::max(0.0, x[0] + x[1] + x[2] - 6.5), r1 = std::max(0.0, -1.5 - (x[0] - x[2]));
    e["objective"] = {z, 0};
    e["solution norm |x| (Total, Max)"] = {nsum, nmax};
    e["solution error (Ax=b) (Total, Max)"] = {0, 0};
    e["x bound error (Total, Max)"] = {bsum, bmax};
    e["x integrality error (Total, Max)"] = {isum, imax};
    e["slack bound error (Total, Max)"] = {r0 + r1, std::max(r0, r1)};
    if (with_indicator) {
      const double v = x[3] < 0.99999 ? std::max(0.0, x[1] - 1.25) : 0.0;
      e["indicator slack bound error (Total, Max)"] = {v, v};
    }
    return e;
  }
};

// The block's lines after its heading: label (after "MILP ") -> the one or
// two numbers it shows.
std::map<std::string, std::pair<double, double>> parse_block(const std::string &text, const std::string &heading,
                                                             std::vector<std::string> *order) {
  std::map<std::string, std::pair<double, double>> lines;
  const size_t at = text.find(heading);
  if (at == std::string::npos) return lines;
  std::istringstream in(text.substr(at + heading.size()));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MILP ", 0) != 0) break;
    const std::string label = line.substr(5, 41);
    std::string trimmed = label.substr(0, label.find_last_not_of(' ') + 1);
    double a = 0, b = 0;
    const int n = std::sscanf(line.c_str() + 46, "%lf %lf", &a, &b);
    EXPECT_GE(n, 1) << line;
    lines[trimmed] = {a, n == 2 ? b : 0};
    order->push_back(trimmed);
  }
  return lines;
}

void expect_block(const std::map<std::string, std::pair<double, double>> &shown,
                  const std::map<std::string, std::pair<double, double>> &want) {
  EXPECT_EQ(shown.size(), want.size());
  for (const auto &[label, v] : want) {
    const auto it = shown.find(label);
    ASSERT_NE(it, shown.end()) << label;
    EXPECT_NEAR(it->second.first, v.first, 1e-9 * (1 + std::fabs(v.first))) << label;
    EXPECT_NEAR(it->second.second, v.second, 1e-9 * (1 + std::fabs(v.second))) << label;
  }
}

class MipQualityReport : public ::testing::TestWithParam<bool> {};

TEST_P(MipQualityReport, TheIncumbentBlockShowsItsMeasures) {
  const bool with_indicator = GetParam();
  SmallMip m(with_indicator);
  ASSERT_EQ(VRNmipopt(m.api.env, m.lp), 0);
  ASSERT_EQ(VRNgetstat(m.api.env, m.lp), 101);
  std::vector<double> x(4);
  ASSERT_EQ(VRNgetx(m.api.env, m.lp, x.data(), 0, 3), 0);
  m.results.text.clear();
  ASSERT_EQ(VRNEshowquality(m.api.env, m.lp, -1), 0);
  std::vector<std::string> order;
  const auto shown = parse_block(m.results.text, "Incumbent solution:\n", &order);
  expect_block(shown, m.expected(x, with_indicator));
  // In the report's order, objective first.
  std::vector<std::string> want = {"objective",
                                   "solution norm |x| (Total, Max)",
                                   "solution error (Ax=b) (Total, Max)",
                                   "x bound error (Total, Max)",
                                   "x integrality error (Total, Max)",
                                   "slack bound error (Total, Max)"};
  if (with_indicator) want.push_back("indicator slack bound error (Total, Max)");
  EXPECT_EQ(order, want);
  EXPECT_EQ(m.results.text.find("There are no bound infeasibilities"), std::string::npos);
}

// Each pool solution has its own block, named, with the pool's size, and
// nothing after it.
TEST_P(MipQualityReport, APoolSolutionHasThePoolForm) {
  const bool with_indicator = GetParam();
  SmallMip m(with_indicator);
  ASSERT_EQ(VRNmipopt(m.api.env, m.lp), 0);
  const int count = VRNgetsolnpoolnumsolns(m.api.env, m.lp);
  ASSERT_GE(count, 1);
  for (int s = 0; s < count; ++s) {
    std::vector<double> x(4);
    ASSERT_EQ(VRNgetsolnpoolx(m.api.env, m.lp, s, x.data(), 0, 3), 0);
    char name[64];
    int surplus = 0;
    ASSERT_EQ(VRNgetsolnpoolsolnname(m.api.env, m.lp, name, static_cast<int>(sizeof name), &surplus, s), 0);
    m.results.text.clear();
    ASSERT_EQ(VRNEshowquality(m.api.env, m.lp, s), 0);
    const std::string heading =
        std::string("Solution pool solution '") + name + "' (of " + std::to_string(count) + "):\n";
    ASSERT_EQ(m.results.text.rfind(heading, 0), 0u) << m.results.text;
    std::vector<std::string> order;
    expect_block(parse_block(m.results.text, heading, &order), m.expected(x, with_indicator));
    EXPECT_EQ(m.results.text.find("Incumbent solution"), std::string::npos);
  }
}

// The metrics of a mixed-integer solution carry the same figures, the
// indicator entries with flag 3.
TEST_P(MipQualityReport, TheMetricsAgree) {
  const bool with_indicator = GetParam();
  SmallMip m(with_indicator);
  ASSERT_EQ(VRNmipopt(m.api.env, m.lp), 0);
  std::vector<double> x(4);
  ASSERT_EQ(VRNgetx(m.api.env, m.lp, x.data(), 0, 3), 0);
  double metrics[26];
  int flags[10];
  ASSERT_EQ(VRNEgetqualitymetrics(m.api.env, m.lp, -1, metrics, flags), 0);
  EXPECT_EQ(flags[0], 4);
  EXPECT_EQ(flags[4], 1);
  EXPECT_EQ(flags[3], with_indicator ? 1 : 0);
  auto e = m.expected(x, with_indicator);
  EXPECT_NEAR(metrics[1], e["objective"].first, 1e-9);
  EXPECT_NEAR(metrics[2], e["solution norm |x| (Total, Max)"].first, 1e-9);
  EXPECT_NEAR(metrics[3], e["solution norm |x| (Total, Max)"].second, 1e-9);
  EXPECT_NEAR(metrics[8], e["x bound error (Total, Max)"].first, 1e-12);
  EXPECT_NEAR(metrics[10], e["x integrality error (Total, Max)"].first, 1e-12);
  if (with_indicator) {
    EXPECT_NEAR(metrics[16], e["indicator slack bound error (Total, Max)"].first, 1e-12);
    EXPECT_NEAR(metrics[17], e["indicator slack bound error (Total, Max)"].second, 1e-12);
    double q = -1;
    ASSERT_EQ(VRNgetdblquality(m.api.env, m.lp, &q, VRN_MAX_INDSLACK_INFEAS), 0);
    EXPECT_NEAR(q, e["indicator slack bound error (Total, Max)"].second, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, MipQualityReport, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return std::string(i.param ? "with_indicator" : "plain");
                         });

// With the condition-number statistics of the search on, the metrics of the
// incumbent carry them (flag 1): the largest estimate and the attention level
// as the quality queries give them, the four shares as percentages summing to
// 100.  Not for a pool solution.
TEST(MipQualityMetrics, TheConditionNumberStatisticsOfTheSearch) {
  SmallMip m(false);
  ASSERT_EQ(VRNsetintparam(m.api.env, VRN_PARAM_MIPKAPPASTATS, 2), 0);
  ASSERT_EQ(VRNmipopt(m.api.env, m.lp), 0);
  double metrics[26];
  int flags[10];
  ASSERT_EQ(VRNEgetqualitymetrics(m.api.env, m.lp, -1, metrics, flags), 0);
  ASSERT_EQ(flags[1], 1);
  double max_kappa = 0, attention = -1, stable = -1;
  ASSERT_EQ(VRNgetdblquality(m.api.env, m.lp, &max_kappa, VRN_KAPPA_MAX), 0);
  ASSERT_EQ(VRNgetdblquality(m.api.env, m.lp, &attention, VRN_KAPPA_ATTENTION), 0);
  ASSERT_EQ(VRNgetdblquality(m.api.env, m.lp, &stable, VRN_KAPPA_STABLE), 0);
  EXPECT_GE(max_kappa, 1.0);
  EXPECT_EQ(metrics[18], max_kappa);
  EXPECT_EQ(metrics[19], 100.0 * stable);
  EXPECT_NEAR(metrics[19] + metrics[20] + metrics[21] + metrics[22], 100.0, 1e-9);
  EXPECT_EQ(metrics[23], attention);
  // A pool solution: the measures only.
  double pool_metrics[26];
  int pool_flags[10];
  ASSERT_EQ(VRNEgetqualitymetrics(m.api.env, m.lp, 0, pool_metrics, pool_flags), 0);
  EXPECT_EQ(pool_flags[1], 0);
  EXPECT_EQ(pool_flags[4], 1);
  for (int k = 18; k < 24; ++k) EXPECT_EQ(pool_metrics[k], 0.0) << k;
}

TEST(MipQualityReport, NoIncumbentSaysSo) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "mip");
  ASSERT_EQ(VRNnewcols(api.env, lp, 2, nullptr, nullptr, nullptr, "IC", nullptr), 0);
  vtest::TextCapture out;
  VRNCHANNELptr results = nullptr;
  VRNgetchannels(api.env, &results, nullptr, nullptr, nullptr);
  VRNaddfuncdest(api.env, results, &out, &vtest::TextCapture::put);
  EXPECT_EQ(VRNEshowquality(api.env, lp, -1), 0);
  EXPECT_EQ(out.text, "No incumbent solution exists.\n");
  VRNfreeprob(api.env, &lp);
}

}  // namespace
