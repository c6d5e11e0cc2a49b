// Spatial branching on product columns, on data the test builds: the scoring
// of a candidate (violations, branching point, distances, winner) and the
// McCormick and secant inequalities, which every point (x, y, x*y) of the box
// satisfies and which a point of the relaxation violates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/records/cut_pool.h"
#include "mip/branch/spatial.h"
#include "mip/branch/mccormick.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Env {
  VRNENVptr env = nullptr;
  Env() {
    int st = 0;
    env = VRNopenVIRNO(&st);
  }
  ~Env() { VRNcloseVIRNO(&env); }
  Environment *e() const { return reinterpret_cast<Environment *>(env); }
};

// Column 0 = x in [0, 10], column 1 = y, column 2 = z standing for x*y.
struct Product {
  std::vector<double> values{9.9, 2.0, 10.0};
  int32_t factor = 1, product = 2;
  double coefficient = 1.0;
  QuadCandidate candidate(double lower = 0, double upper = 10) const {
    QuadCandidate c;
    c.column = 0;
    c.value = values[0];
    c.lower = lower;
    c.upper = upper;
    c.range = upper - lower;
    c.term_count = 1;
    c.factors = &factor;
    c.products = &product;
    c.coefficients = &coefficient;
    c.values = values.data();
    c.sense = 1;
    return c;
  }
};

TEST(QuadraticCandidate, BranchingPointAndDistances) {
  Env E;
  Product p;
  QuadCandidate c = p.candidate(), best;
  // Score rule 1 (violation sum), distance rule 4 (to the bounds).
  brn_score_quadratic_candidate(E.e(), nullptr, &c, 1, 4, 0.1, 1e-5, 0.25, &best);
  // The product is off by t*y - z = 19.8 - 10 = 9.8.
  EXPECT_NEAR(c.sum, 9.8, 1e-12);
  EXPECT_NEAR(c.largest, 9.8, 1e-12);
  // 0.75 * 5 + 0.25 * 9.9, inside [1, 9].
  EXPECT_NEAR(c.point, 6.225, 1e-12);
  EXPECT_NEAR(c.down_distance, 6.225, 1e-12);
  EXPECT_NEAR(c.up_distance, 10 - 6.225, 1e-12);
  EXPECT_NEAR(c.score, 9.8, 1e-12);
  EXPECT_EQ(best.column, 0);
  // The implied values of x: z / y = 5.
  EXPECT_NEAR(c.lo, 5, 1e-12);
  EXPECT_NEAR(c.hi, 9.9, 1e-12);
  // A value beyond the inner bounds is clamped there.
  p.values[0] = 20;
  QuadCandidate d = p.candidate(), best2;
  brn_score_quadratic_candidate(E.e(), nullptr, &d, 1, 4, 0.1, 1e-5, 0.25, &best2);
  EXPECT_NEAR(d.point, 0.75 * 5 + 0.25 * 10, 1e-12);
}

TEST(QuadraticCandidate, SmallRangesBranchAtTheMidpoint) {
  Env E;
  Product p;
  p.values = {0.9, 2.0, 1.0};   // x*y - z = 0.8
  // 0.8 r <= 100 * min_range: the midpoint.
  QuadCandidate c = p.candidate(0, 1), best;
  brn_score_quadratic_candidate(E.e(), nullptr, &c, 1, 1, 0.1, 0.01, 0.25, &best);
  EXPECT_NEAR(c.sum, 0.8, 1e-12);
  EXPECT_NEAR(c.point, 0.5, 1e-12);
  // Distance rule 1: the range times the violation sum on both sides.
  EXPECT_NEAR(c.down_distance, c.range * c.sum, 1e-12);
  EXPECT_NEAR(c.up_distance, c.range * c.sum, 1e-12);
}

TEST(QuadraticCandidate, NoViolationNeverWins) {
  Env E;
  Product p;
  p.values = {2.0, 3.0, 6.0};   // z = x*y exactly
  QuadCandidate c = p.candidate(), best;
  brn_score_quadratic_candidate(E.e(), nullptr, &c, 1, 4, 0.1, 1e-5, 0.25, &best);
  EXPECT_EQ(c.score, 0);
  EXPECT_EQ(best.column, -1);
  // A better candidate replaces a worse best, a worse one does not.
  Product q;
  QuadCandidate a = q.candidate();
  brn_score_quadratic_candidate(E.e(), nullptr, &a, 1, 4, 0.1, 1e-5, 0.25, &best);
  EXPECT_EQ(best.column, 0);
  const double s = best.score;
  q.values[2] = 18;  // smaller violation
  QuadCandidate b = q.candidate();
  b.column = 7;
  brn_score_quadratic_candidate(E.e(), nullptr, &b, 1, 4, 0.1, 1e-5, 0.25, &best);
  EXPECT_EQ(best.column, 0);
  EXPECT_EQ(best.score, s);
}

// The cuts of a set as (coefficients over columns 0..2, rhs) with sense 'L'.
struct Row {
  double a[3];
  double rhs;
};

std::vector<Row> rows_of(CutSet *set) {
  std::vector<Row> out;
  for (int p = 0; p < set->count; ++p) {
    Cut *c = nullptr;
    if (cut_cutset_get(set, p, &c) || !c || c->rank < 0) continue;
    Row r{{0, 0, 0}, c->rhs};
    for (int k = 0; k < c->nnz; ++k) r.a[c->ind[k]] = c->val[k];
    EXPECT_EQ(c->sense, 'L');
    out.push_back(r);
  }
  return out;
}

double lhs(const Row &r, double x, double y, double z) { return r.a[0] * x + r.a[1] * y + r.a[2] * z; }

struct McCormickCase {
  char kind;
  double coefficient;   // sign of the term: under- or overestimation of z
  size_t count;
};

TEST(McCormick, ValidOnTheBoxAndCutOffTheRelaxationPoint) {
  Env E;
  const double lower[] = {1, -2, -1e20}, upper[] = {4, 3, 1e20};
  const int32_t factor = 1, product = 2;
  const McCormickCase cases[] = {{'B', 1, 2}, {'U', 1, 1}, {'D', 1, 1}, {'B', -1, 2}, {'U', -1, 1}, {'D', -1, 1}};
  for (const McCormickCase &mc : cases) {
    SCOPED_TRACE(std::string(1, mc.kind) + (mc.coefficient > 0 ? " under" : " over"));
    CutSet *set = nullptr;
    ASSERT_EQ(cut_create_cutset(E.e(), 8, 24, 0, 0, nullptr, &set), 0);
    int32_t ind[3];
    double val[3];
    ASSERT_EQ(brn_mccormick_cuts(E.e(), 0, mc.kind, 0, 1, &factor, 1.0, &product, &mc.coefficient, lower, upper,
                                 nullptr, ind, val, 23, set),
              0);
    const std::vector<Row> rows = rows_of(set);
    EXPECT_EQ(rows.size(), mc.count);
    for (const Row &r : rows)
      for (double x = 1; x <= 4; x += 0.5)
        for (double y = -2; y <= 3; y += 0.5)
          EXPECT_LE(lhs(r, x, y, x * y), r.rhs + 1e-9 * (1 + std::fabs(r.rhs))) << x << " " << y;
    // Every inequality is tight at a corner it is built from and cuts off a
    // point of the box whose z lies on the wrong side of x*y.
    for (const Row &r : rows) {
      bool tight = false, cuts = false;
      for (double x : {1.0, 4.0})
        for (double y : {-2.0, 3.0}) tight = tight || std::fabs(lhs(r, x, y, x * y) - r.rhs) < 1e-9;
      for (double x = 1; x <= 4 && !cuts; x += 0.5)
        for (double y = -2; y <= 3 && !cuts; y += 0.5)
          cuts = lhs(r, x, y, x * y - mc.coefficient * 3) > r.rhs + 1e-6;
      EXPECT_TRUE(tight);
      EXPECT_TRUE(cuts);
    }
    // Under 'U' the inequality uses the lower bound of x: it holds with x at
    // its lower bound tightly for both bounds of y being met at a corner with
    // x = 1; under 'D' at x = 4.
    if (mc.kind != 'B') {
      const double x = mc.kind == 'U' ? 1.0 : 4.0;
      bool at = false;
      for (double y : {-2.0, 3.0}) at = at || std::fabs(lhs(rows[0], x, y, x * y) - rows[0].rhs) < 1e-9;
      EXPECT_TRUE(at);
    }
    cut_free_cutset(&set);
  }
}

TEST(McCormick, SecantOfASquareAndOrderedPairs) {
  Env E;
  const double lower[] = {-1, 0, 0}, upper[] = {3, 5, 1e20};
  CutSet *set = nullptr;
  ASSERT_EQ(cut_create_cutset(E.e(), 8, 24, 0, 0, nullptr, &set), 0);
  int32_t ind[3];
  double val[3];
  const int32_t factor = 0, product = 2;
  const double coefficient = 1;
  ASSERT_EQ(brn_mccormick_cuts(E.e(), 0, 'B', 0, 1, &factor, 1.0, &product, &coefficient, lower, upper, nullptr, ind,
                               val, 29, set),
            0);
  const std::vector<Row> rows = rows_of(set);
  ASSERT_EQ(rows.size(), 1u);
  // z <= (l + u) x - l u: valid on the square, tight at both bounds.
  for (double x = -1; x <= 3; x += 0.25) EXPECT_LE(lhs(rows[0], x, 0, x * x), rows[0].rhs + 1e-9);
  EXPECT_NEAR(lhs(rows[0], -1, 0, 1), rows[0].rhs, 1e-9);
  EXPECT_NEAR(lhs(rows[0], 3, 0, 9), rows[0].rhs, 1e-9);
  // With only_ordered a term whose other factor comes before x is skipped.
  CutSet *none = nullptr;
  ASSERT_EQ(cut_create_cutset(E.e(), 8, 24, 0, 0, nullptr, &none), 0);
  const int32_t before = 0, z = 2;
  ASSERT_EQ(brn_mccormick_cuts(E.e(), 1, 'B', 1, 1, &before, 1.0, &z, &coefficient, lower, upper, nullptr, ind, val,
                               29, none),
            0);
  EXPECT_EQ(cut_cutset_live_count(none), 0);
  cut_free_cutset(&set);
  cut_free_cutset(&none);
}

}  // namespace
