// Implied column bounds for sifting: infinite bounds replaced by the bounds a
// row implies, large implied bounds left out, cost-directed tightening up to
// the point where the rows become redundant (a zero-cost column whose rows
// only get harder as it grows stays at its lower bound), fixed columns left
// alone, and equality rows read from both sides.  The model stays unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "presolve/linear/sifting_bounds.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

const double I = 1e20;

struct Case {
  const char *what;
  std::vector<double> obj, lb, ub;
  std::vector<char> sense;
  std::vector<double> rhs;
  std::vector<std::vector<double>> rows;  // dense rows
  std::vector<double> lo, hi;             // expected
};

}  // namespace

TEST(SiftingBounds, ImpliedAndTightenedBounds) {
  const std::vector<Case> cases = {
      // x gets 3 from the row; at zero cost any x below 2 may be raised to 2,
      // where the row holds whatever y does.
      {"free column alone infinite in an L row", {0, 0}, {-I, 0}, {I, 1}, {'L'}, {3}, {{1, 1}}, {2, 0}, {3, 0}},
      // The first phase leaves x infinite (1e11 is too large to apply); the
      // tightening from the row then gives the bound.
      {"implied bound of 1e10 or more is not applied", {0, 0}, {-I, 0}, {I, 1}, {'L'}, {100}, {{1e-9, 1}}, {-I, 0},
       {1e11, 0}},
      {"cost keeps a column below its redundancy point", {1, 0}, {0, 0}, {100, 5}, {'L'}, {1}, {{-1, 1}}, {0, 0},
       {4, 0}},
      {"fixed column left alone", {1, 0}, {2, 0}, {2, 5}, {'L'}, {1}, {{-1, 1}}, {2, 0}, {2, 0}},
      {"equality row from both sides", {0, 0}, {-I, 0}, {I, 1}, {'E'}, {2}, {{1, 1}}, {1, 0}, {2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vtest::ApiEnv api;
    int st = 0;
    VRNLPptr lp = VRNcreateprob(api.env, &st, "sift");
    const int n = static_cast<int>(c.obj.size()), m = static_cast<int>(c.rhs.size());
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      int k = 0;
      for (int i = 0; i < m; ++i)
        if (c.rows[static_cast<size_t>(i)][static_cast<size_t>(j)] != 0) {
          ind.push_back(i);
          val.push_back(c.rows[static_cast<size_t>(i)][static_cast<size_t>(j)]);
          ++k;
        }
      cnt.push_back(k);
    }
    ASSERT_EQ(VRNcopylp(api.env, lp, n, m, 1, c.obj.data(), c.rhs.data(), c.sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), c.lb.data(), c.ub.data(), nullptr),
              0);
    std::vector<double> lo(static_cast<size_t>(n)), hi(static_cast<size_t>(n));
    ASSERT_EQ(pre_implied_bounds_for_sifting(env_from_handle(api.env), lp, lo.data(), hi.data()), 0);
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(lo[static_cast<size_t>(j)], c.lo[static_cast<size_t>(j)], 1e-9) << j;
      EXPECT_NEAR(hi[static_cast<size_t>(j)], c.hi[static_cast<size_t>(j)], 1e-9 * std::max(1.0, c.hi[static_cast<size_t>(j)])) << j;
    }
    std::vector<double> mlb(static_cast<size_t>(n));
    VRNgetlb(api.env, lp, mlb.data(), 0, n - 1);
    EXPECT_EQ(mlb, c.lb);  // the model is unchanged
    VRNfreeprob(api.env, &lp);
  }
}
