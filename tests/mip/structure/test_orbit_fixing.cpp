// Bound fixing by symmetric patterns (orbit_fixing): a position that a
// constraint treats alike over the interchangeable rows of a pattern fixes
// all but one row (packing) or the rows it needs at one (covering), the LP
// solution choosing the rows; nothing is fixed when the rows' bounds differ
// or the LP solution already complies; the fixed problem keeps the optimum
// (by brute force).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mip_fixture.h"
#include "mip/records/object.h"
#include "mip/structure/orbit_fixing.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"
#include "test_support.h"
#include "virnolib.h"

// Bound fixing by symmetric patterns: a constraint that treats all rows of a
// pattern alike forces some of them to a bound, and the rows being
// interchangeable, that many rows get the bound (the ones the LP solution
// likes least).
namespace {

// Three rows of two binaries x(i, k) (column 2i + k), the pattern exchanging
// the rows; per position k the constraint sum_i x(i, k) <= 1 (or >= 2), per
// row x(i, 0) + x(i, 1) <= 1.
struct Grid : miptest::DenseMip {
  explicit Grid(char sense, double rhs, std::vector<double> ub = std::vector<double>(6, 1.0))
      : miptest::DenseMip(std::vector<double>(6, 0.0), ub, "BBBBBB", rows(), std::string(2, sense) + "LLL",
                          {rhs, rhs, 1, 1, 1}, {3, 2, 3, 2, 3, 2}) {
    prepare();
    SymmetricPattern p{0, 3, 2, entries};
    SymmetricPatternNode node{nullptr, &p};
    EXPECT_EQ(sym_create_group(environment(), record(), &node, 1, 6), 0);
  }
  static std::vector<std::vector<double>> rows() {
    return {{1, 0, 1, 0, 1, 0}, {0, 1, 0, 1, 0, 1}, {1, 1, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 1, 1}};
  }
  int32_t entries[6] = {0, 1, 2, 3, 4, 5};
  const SymmetryGroup *group() { return static_cast<const SymmetryGroup *>(record()->mip->symmetry.current); }
  int64_t fix(const double *x) {
    int64_t fixed = -1;
    EXPECT_EQ(sym_tighten_bounds_by_symmetry(environment(), record(), object(), group(), x, &fixed), 0);
    return fixed;
  }
  std::vector<double> lower() const { return {object()->lower_bounds, object()->lower_bounds + 6}; }
  std::vector<double> upper() const { return {object()->upper_bounds, object()->upper_bounds + 6}; }
  // The best objective (maximised) over the binaries within the given bounds.
  double best(const std::vector<double> &lo, const std::vector<double> &hi, char sense, double rhs) const {
    double z = -1e75;
    const double w[] = {3, 2, 3, 2, 3, 2};
    for (int bits = 0; bits < 64; ++bits) {
      double v[6], obj = 0;
      bool ok = true;
      for (int j = 0; j < 6; ++j) {
        v[j] = (bits >> j) & 1;
        ok &= v[j] >= lo[j] && v[j] <= hi[j];
        obj += w[j] * v[j];
      }
      for (int k = 0; k < 2 && ok; ++k) {
        const double s = v[k] + v[2 + k] + v[4 + k];
        ok = sense == 'L' ? s <= rhs : s >= rhs;
      }
      for (int i = 0; i < 3 && ok; ++i) ok = v[2 * i] + v[2 * i + 1] <= 1;
      if (ok) z = std::max(z, obj);
    }
    return z;
  }
};

TEST(SymmetryBoundFixing, PackingPositionFixesAllButOneRow) {
  Grid g('L', 1);
  const double before = g.best(g.lower(), g.upper(), 'L', 1);
  EXPECT_EQ(g.fix(nullptr), 3);
  // Without an LP solution the rows keep their order: rows 1 and 2 lose
  // position 0, then row 2 position 1.
  const std::vector<double> ub = g.upper();
  EXPECT_EQ(ub, (std::vector<double>{1, 1, 0, 1, 0, 0}));
  EXPECT_EQ(g.best(g.lower(), ub, 'L', 1), before);
}

TEST(SymmetryBoundFixing, LpSolutionChoosesTheRowsToFix) {
  Grid g('L', 1);
  // At position 0 row 1 has the largest value: rows 2 and 0 get 0 there.
  const double x[] = {0.2, 0.3, 0.5, 0.2, 0.3, 0.5};
  EXPECT_GE(g.fix(x), 2);
  EXPECT_EQ(g.upper()[0], 0);
  EXPECT_EQ(g.upper()[4], 0);
  EXPECT_EQ(g.upper()[2], 1);
  EXPECT_EQ(g.best(g.lower(), g.upper(), 'L', 1), g.best(std::vector<double>(6, 0.0), std::vector<double>(6, 1.0), 'L', 1));
}

TEST(SymmetryBoundFixing, CoveringPositionFixesRowsAtOne) {
  Grid g('G', 2);
  EXPECT_GE(g.fix(nullptr), 2);
  const std::vector<double> lb = g.lower();
  EXPECT_EQ(lb[0], 1);
  EXPECT_EQ(lb[2], 1);
  EXPECT_EQ(lb[4], 0);
  EXPECT_EQ(g.best(lb, g.upper(), 'G', 2),
            g.best(std::vector<double>(6, 0.0), std::vector<double>(6, 1.0), 'G', 2));
}

TEST(SymmetryBoundFixing, NothingWhenBoundsDifferOrTheLpAlreadyComplies) {
  {
    // Row 1's column at position 1 is fixed at 0: the rows are not alike.
    Grid g('L', 1, {1, 1, 1, 0, 1, 1});
    EXPECT_EQ(g.fix(nullptr), 0);
  }
  {
    // Every implied fixing already holds in the LP solution.
    Grid g('L', 1);
    const double x[] = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(g.fix(x), 0);
    EXPECT_EQ(g.upper(), std::vector<double>(6, 1.0));
  }
}

}  // namespace
