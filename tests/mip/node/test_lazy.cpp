// The relation tests of product and square columns on explicit arrays.
#include <gtest/gtest.h>

#include <vector>

#include "mip/node/lazy.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

// Columns: x0, x1 factors; x2 = x0 x1, x3 = x0 x0 (partner 0 of factor 0).
struct ProductCase {
  const char *name;
  std::vector<double> x;
  bool holds;
};

TEST(ProductColumns, EachRelationWithinTheTolerance) {
  vtest::TestEnv env;
  // factor 0: entries (partner 1, product 2), (partner 0, product 3); factor 1:
  // (partner 0, product 2) is below its factor and skipped, (partner 1, -1).
  const int begin[] = {0, 2}, count[] = {2, 2};
  const int partner[] = {1, 0, 0, 1}, product[] = {2, 3, 2, -1};
  const ProductCase cases[] = {
      {"all agree", {2, 3, 6, 4}, true},
      {"within 1e-5", {2, 3, 6 + 9e-6, 4 - 9e-6}, true},
      {"product off", {2, 3, 6.1, 4}, false},
      {"square off", {2, 3, 6, 3.9}, false},
      {"zero factor", {0, 5, 0, 0}, true},
  };
  for (const ProductCase &c : cases)
    EXPECT_EQ(cut_check_product_columns(env, 2, begin, count, product, partner, c.x.data(), 1e-5) == 1, c.holds)
        << c.name;
}

TEST(SquareColumns, OnlyASquareAboveItsFactorSquareFails) {
  vtest::TestEnv env;
  const int square[] = {1}, factor[] = {0};
  const struct {
    double f, s;
    bool holds;
  } cases[] = {{3, 9, true}, {3, 8, true} /* below: left to the cuts */, {3, 9.1, false}, {-2, 4 + 5e-6, true}};
  for (const auto &c : cases) {
    const double x[] = {c.f, c.s};
    EXPECT_EQ(cut_check_square_columns(env, 1, square, factor, x, 1e-5) == 1, c.holds) << c.f << " " << c.s;
  }
  EXPECT_EQ(cut_check_square_columns(env, 0, square, factor, nullptr, 1e-5), 1);
}

}  // namespace
