// Protected columns: the list's API (copy, size query, surplus, errors) and
// presolve keeping every protected column in the presolved problem, where it
// stays protected, with the optimum unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

VRNLPptr read_model(VRNENVptr env, const std::string &name) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  EXPECT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("netlib/" + name + ".mps.gz").c_str(), nullptr), 0);
  return lp;
}

std::vector<int> protected_list(VRNENVptr env, VRNCLPptr lp) {
  int cnt = -1, surplus = 1;
  int st = VRNgetprotected(env, lp, &cnt, nullptr, 0, &surplus);
  EXPECT_TRUE(st == 0 || st == 1207);
  std::vector<int> v(static_cast<size_t>(-surplus));
  if (v.empty()) return v;
  EXPECT_EQ(VRNgetprotected(env, lp, &cnt, v.data(), static_cast<int>(v.size()), &surplus), 0);
  EXPECT_EQ(cnt, static_cast<int>(v.size()));
  EXPECT_EQ(surplus, 0);
  return v;
}

}  // namespace

TEST(ProtectedColumns, CopyAndQueryFollowTheSpaceConvention) {
  vtest::ApiEnv api;
  VRNLPptr lp = read_model(api.env, "afiro");
  int cnt = -1, surplus = -1;
  // No list: a size query answers 0.
  EXPECT_EQ(VRNgetprotected(api.env, lp, &cnt, nullptr, 0, &surplus), 0);
  EXPECT_EQ(cnt, 0);
  EXPECT_EQ(surplus, 0);
  const int cols[] = {4, 0, 7};
  ASSERT_EQ(VRNcopyprotected(api.env, lp, 3, cols), 0);
  // Size query: 1207 without a message, surplus minus the count.
  api.take();
  EXPECT_EQ(VRNgetprotected(api.env, lp, &cnt, nullptr, 0, &surplus), 1207);
  EXPECT_EQ(surplus, -3);
  EXPECT_EQ(api.take(), "");
  int out[5] = {-9, -9, -9, -9, -9};
  EXPECT_EQ(VRNgetprotected(api.env, lp, &cnt, out, 2, &surplus), 1207);
  EXPECT_EQ(surplus, -1);
  EXPECT_NE(api.take(), "");
  EXPECT_EQ(VRNgetprotected(api.env, lp, &cnt, out, 5, &surplus), 0);
  EXPECT_EQ(cnt, 3);
  EXPECT_EQ(surplus, 2);
  EXPECT_EQ(std::vector<int>(out, out + 3), std::vector<int>(cols, cols + 3));
  // Bad calls.
  EXPECT_EQ(VRNgetprotected(api.env, lp, &cnt, out, 5, nullptr), 1004);
  EXPECT_EQ(VRNgetprotected(api.env, lp, nullptr, out, 5, &surplus), 1004);
  EXPECT_EQ(VRNcopyprotected(api.env, lp, -1, cols), 1003);
  EXPECT_EQ(protected_list(api.env, lp).size(), 3u);  // a negative count changes nothing
  const int bad[] = {1, 1000};
  EXPECT_EQ(VRNcopyprotected(api.env, lp, 2, bad), 1201);
  // A null array drops the old list and fails.
  EXPECT_EQ(VRNcopyprotected(api.env, lp, 2, nullptr), 1004);
  EXPECT_TRUE(protected_list(api.env, lp).empty());
  // With the data check on a repeated index is refused and leaves no list.
  ASSERT_EQ(VRNcopyprotected(api.env, lp, 3, cols), 0);
  VRNsetintparam(api.env, VRN_PARAM_DATACHECK, 1);
  const int twice[] = {2, 5, 2};
  EXPECT_EQ(VRNcopyprotected(api.env, lp, 3, twice), 1222);
  EXPECT_TRUE(protected_list(api.env, lp).empty());
  // Count 0 removes a list.
  ASSERT_EQ(VRNcopyprotected(api.env, lp, 3, cols), 0);
  ASSERT_EQ(VRNcopyprotected(api.env, lp, 0, nullptr), 0);
  EXPECT_EQ(VRNgetprotected(api.env, lp, &cnt, nullptr, 0, &surplus), 0);
  EXPECT_EQ(surplus, 0);
  // Deleting columns renumbers the list and drops deleted members.
  ASSERT_EQ(VRNcopyprotected(api.env, lp, 3, cols), 0);
  ASSERT_EQ(VRNdelcols(api.env, lp, 0, 1), 0);
  EXPECT_EQ(protected_list(api.env, lp), (std::vector<int>{2, 5}));
  VRNfreeprob(api.env, &lp);
}

// Every column that presolve removes on its own is protected next time: all
// of them are then in the presolved problem, protected there by their new
// index, and the presolved and the original problem keep their optimum.
TEST(ProtectedColumns, PresolveKeepsThemInPlace) {
  int tried = 0;
  for (const char *name : {"afiro", "sc50a", "adlittle", "share2b", "kb2", "blend", "sc105", "scagr7", "israel"}) {
    SCOPED_TRACE(name);
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    vtest::ApiEnv api;
    VRNsetintparam(api.env, VRN_PARAM_SIMDISPLAY, 0);
    VRNLPptr lp = read_model(api.env, name);
    const int n = VRNgetnumcols(api.env, lp);
    ASSERT_EQ(VRNpresolve(api.env, lp, VRN_ALG_PRIMAL), 0);
    std::vector<int> pcstat(n, 0);
    int prestat = 0;
    ASSERT_EQ(VRNgetprestat(api.env, lp, &prestat, pcstat.data(), nullptr, nullptr, nullptr), 0);
    std::vector<int> removed;
    for (int j = 0; j < n; ++j)
      if (pcstat[j] < 0) removed.push_back(j);
    ASSERT_EQ(VRNfreepresolve(api.env, lp), 0);
    if (removed.empty()) {
      VRNfreeprob(api.env, &lp);
      continue;
    }
    ++tried;

    ASSERT_EQ(VRNcopyprotected(api.env, lp, static_cast<int>(removed.size()), removed.data()), 0);
    ASSERT_EQ(VRNpresolve(api.env, lp, VRN_ALG_PRIMAL), 0);
    ASSERT_EQ(VRNgetprestat(api.env, lp, &prestat, pcstat.data(), nullptr, nullptr, nullptr), 0);
    VRNCLPptr red = nullptr;
    ASSERT_EQ(VRNgetredlp(api.env, lp, &red), 0);
    std::vector<int> expected;
    if (prestat == 1) {
      ASSERT_TRUE(red);
      for (int j : removed) {
        EXPECT_GE(pcstat[j], 0) << "column " << j;
        if (pcstat[j] >= 0) expected.push_back(pcstat[j]);
      }
      std::vector<int> got = protected_list(api.env, red);
      std::sort(got.begin(), got.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(got, expected);
      VRNLPptr redw = const_cast<VRNLPptr>(red);
      ASSERT_EQ(VRNprimopt(api.env, redw), 0);
      double z = 0;
      ASSERT_EQ(VRNgetobjval(api.env, redw, &z), 0);
      const int objsen = VRNgetobjsen(api.env, lp);
      EXPECT_NEAR(objsen * z, known, 1e-6 * std::max(1.0, std::fabs(known)));
    } else {
      // Nothing was reduced at all.
      EXPECT_EQ(prestat, 0);
    }
    ASSERT_EQ(VRNfreepresolve(api.env, lp), 0);
    // The LP driver with the protected list reaches the optimum too.
    ASSERT_EQ(VRNprimopt(api.env, lp), 0);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
    EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
    VRNfreeprob(api.env, &lp);
  }
  EXPECT_GE(tried, 3);
}
