// Basic presolve on every readable shared Netlib model and on the LP
// relaxations of the shared MIPLIB models: the optimum of the LP (solved by
// the primal simplex) lies within the returned bounds, and removing the rows
// marked redundant leaves the optimum unchanged.  No optimal solution vectors
// come with the shared models, so the LP optimum is the point checked; the
// MIPLIB models are checked as LPs (integrality dropped), since integer
// rounding of derived bounds may cut off fractional LP optima.  The set
// carries the CTest label netlib and runs on a Release build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

struct Entry {
  std::string set, name;
};
const std::string &row_model(const Entry &e) { return e.name; }

std::vector<Entry> models() {
  std::vector<Entry> v;
  for (const char *set : {"netlib", "miplib3"}) {
    std::ifstream f(vtest::shared_model(std::string(set) + "/optima.tsv"));
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
      std::istringstream is(line);
      Entry e{set, ""};
      if (is >> e.name) v.push_back(e);
    }
  }
  return v;
}

std::string model_name(const ::testing::TestParamInfo<Entry> &info) {
  std::string s = info.param.set + "_" + info.param.name;
  for (char &c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

class BasicPresolveModel : public ::testing::TestWithParam<Entry> {};

void PrintTo(const Entry &e, std::ostream *os) { *os << e.set << "/" << e.name; }

}  // namespace

TEST_P(BasicPresolveModel, OptimumLiesWithinTheBoundsAndRedundantRowsCanGo) {
  const Entry &m = GetParam();
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, m.name.c_str());
  const std::string file = vtest::shared_model(m.set + "/" + m.name + ".mps.gz");
  if (VRNreadcopyprob(env, lp, file.c_str(), nullptr) != 0) {
    VRNfreeprob(env, &lp);
    GTEST_SKIP() << m.name << ": not readable";
  }
  if (VRNgetprobtype(env, lp) != 0) {
    ASSERT_EQ(VRNchgprobtype(env, lp, 0), 0);
  }
  const int n = VRNgetnumcols(env, lp), r = VRNgetnumrows(env, lp);
  std::vector<double> lo(static_cast<size_t>(n)), hi(static_cast<size_t>(n));
  std::vector<int> rs(static_cast<size_t>(r));
  ASSERT_EQ(VRNbasicpresolve(env, lp, lo.data(), hi.data(), rs.data()), 0);
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  ASSERT_EQ(VRNgetstat(env, lp), 1);
  double z = 0;
  VRNgetobjval(env, lp, &z);
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, n - 1), 0);
  int outside = 0;
  for (size_t j = 0; j < x.size(); ++j) {
    const double tol = 1e-6 * std::max(1.0, std::fabs(x[j]));
    if (x[j] < lo[j] - tol || x[j] > hi[j] + tol) {
      if (++outside <= 5) ADD_FAILURE() << "column " << j << " at " << x[j] << " outside [" << lo[j] << ", " << hi[j] << "]";
    }
  }
  EXPECT_EQ(outside, 0);
  int removed = 0;
  for (int v : rs) removed += v;
  RecordProperty("redundant_rows", removed);
  if (removed > 0) {
    ASSERT_EQ(VRNdelsetrows(env, lp, rs.data()), 0);
    ASSERT_EQ(VRNprimopt(env, lp), 0);
    ASSERT_EQ(VRNgetstat(env, lp), 1);
    double z2 = 0;
    VRNgetobjval(env, lp, &z2);
    EXPECT_NEAR(z2, z, 1e-6 * std::max(1.0, std::fabs(z))) << removed << " rows removed";
  }
  if (m.set == "netlib") {
    double known = 0;
    if (vtest::known_optimum("netlib", m.name, &known)) {
      EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
    }
  }
  VRNfreeprob(env, &lp);
}

// dfl001 takes over ten seconds: its row runs by hand.
const std::vector<std::string> kSlow = {"dfl001"};

INSTANTIATE_TEST_SUITE_P(SharedModels, BasicPresolveModel, ::testing::ValuesIn(vtest::quick_rows(models(), kSlow)),
                         model_name);
INSTANTIATE_TEST_SUITE_P(Long, BasicPresolveModel, ::testing::ValuesIn(vtest::slow_rows(models(), kSlow)), model_name);
