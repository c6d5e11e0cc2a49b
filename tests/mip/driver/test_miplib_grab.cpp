// The global bound tightenings a MIP solve found, taken out with
// VRNEgrabglobalinfo on MIPLIB 3 models, with presolve on and off: every entry
// names a column of the model, is tighter than the model's bound, and the
// known optimal solution satisfies it; too little space gives 1207 with the
// exact surplus; a problem never solved reports nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mipcheck.h"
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

}  // namespace
