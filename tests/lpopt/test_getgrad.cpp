// VRNgetgrad against the basis-inverse queries it is built from, through the
// three classic families.
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"
#include "virnolib.h"

namespace {

TEST(GetGrad, AgreesWithBinvacolAndTheBasisHead) {
  for (const char *name : {"afiro", "sc50a"}) {
    SCOPED_TRACE(name);
    vtest::ReadModel m(name);
    ASSERT_TRUE(m.lp);
    ASSERT_EQ(VRNlpopt(m.env, m.lp), 0);
    const int rows = VRNgetnumrows(m.env, m.lp), cols = VRNgetnumcols(m.env, m.lp);
    std::vector<int> head(rows), bhead(rows);
    std::vector<double> y(rows), x(rows), bx(rows);
    ASSERT_EQ(VRNgetbhead(m.env, m.lp, bhead.data(), bx.data()), 0);
    for (int j = -rows; j < cols; ++j) {
      ASSERT_EQ(VRNgetgrad(m.env, m.lp, j, head.data(), y.data()), 0) << j;
      ASSERT_EQ(VRNbinvacol(m.env, m.lp, j < 0 ? 0 : j, x.data()), 0);
      EXPECT_EQ(head, bhead);
      if (j >= 0) {
        EXPECT_EQ(y, x) << j;
      } else {
        // The unit column of row -1-j: B^-1 e_i, which is column i of B^-1
        // read by position from binvrow of every basis row.
        const int i = -1 - j;
        for (int r = 0; r < rows; ++r) {
          std::vector<double> br(rows);
          ASSERT_EQ(VRNbinvrow(m.env, m.lp, r, br.data()), 0);
          EXPECT_NEAR(y[r], br[i], 1e-12) << "row " << i << " position " << r;
        }
      }
      // At a basic column the gradient is a unit vector at its position.
      for (int r = 0; r < rows; ++r) {
        if (j >= 0 && bhead[r] == j) {
          for (int k = 0; k < rows; ++k) EXPECT_NEAR(y[k], k == r ? 1.0 : 0.0, 1e-12);
        }
      }
    }
    // 64-bit families give the same answers.
    std::vector<int> hs(rows);
    std::vector<double> ys(rows), yl(rows);
    ASSERT_EQ(VRNgetgrad(m.env, m.lp, 0, nullptr, y.data()), 0);
    ASSERT_EQ(VRNSgetgrad(m.env, m.lp, 0, hs.data(), ys.data()), 0);
    ASSERT_EQ(VRNLgetgrad(m.env, m.lp, 0, nullptr, yl.data()), 0);
    EXPECT_EQ(ys, y);
    EXPECT_EQ(yl, y);
    EXPECT_EQ(hs, bhead);
  }
}

TEST(GetGrad, BadInput) {
  vtest::ReadModel m("afiro");
  ASSERT_TRUE(m.lp);
  const int rows = VRNgetnumrows(m.env, m.lp), cols = VRNgetnumcols(m.env, m.lp);
  std::vector<int> head(rows);
  std::vector<double> y(rows);
  // No solution yet: the basis-inverse query refuses.
  EXPECT_NE(VRNgetgrad(m.env, m.lp, 0, head.data(), y.data()), 0);
  ASSERT_EQ(VRNlpopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetgrad(m.env, m.lp, cols, nullptr, y.data()), 1200);
  EXPECT_EQ(VRNgetgrad(m.env, m.lp, -rows - 1, nullptr, y.data()), 1200);
  EXPECT_EQ(VRNgetgrad(m.env, m.lp, 0, nullptr, nullptr), 0);
  EXPECT_EQ(VRNgetgrad(nullptr, m.lp, 0, nullptr, y.data()), 1002);
  EXPECT_EQ(VRNgetgrad(m.env, nullptr, 0, nullptr, y.data()), 1009);
}

}  // namespace
