// The aggregator's rules for integer columns in the mixed-integer presolve:
// which column of a doubleton equation goes (a continuous one before an
// integer one, of two integer ones the smaller coefficient), the kept integer
// column takes the integers of the transferred range, and an integer column
// goes only through a row that keeps it integral.  Each row of the table runs
// the aggregator on a record set up as the MIP presolve does; the presolved
// problem keeps the enumerated optimum and every feasible point, and every
// presolved point uncrushes to a feasible one.  The driver rows check the
// same through the whole presolve and a solve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mipredfixture.h"
#include "presolve/lattice.h"

namespace {

using mipred::Fixture;
using mipred::Model;
using mipred::PresolveRun;
using mipred::ReductionCase;
using mipred::TinyMip;

struct AggCase {
  const char *name;
  Model md;
  int eliminated;       // the column substituted out, or -1 for none
  double kept_lb, kept_ub;  // bounds of column 0 afterwards (when it is kept)
};

std::vector<AggCase> agg_cases() {
  // The last column sits in a second row with the others, so that the
  // equation is not the whole model.
  return {
      // 2x1 - x2 = 0, both integer: x2 (the smaller coefficient) goes and
      // x1 gets the integers of [0, 5/2].
      {"2x1 - x2 = 0", {1, {-1, -1, -2}, {0, 0, 0}, {3, 5, 3}, {{2, -1, 0}, {1, 1, 1}}, "EL", {0, 6}, "III"}, 1, 0,
       2},
      // x1 - x2 = 0 with x2 continuous: x2 goes although the count rule
      // would take x1 (same counts, a1 > 0).
      {"x1 - x2 = 0, x2 continuous",
       {1, {-1, -1, -2}, {0, 0, 0}, {3, 2.5, 3}, {{1, -1, 0}, {1, 1, 1}}, "EL", {0, 4}, "ICI"}, 1, 0, 2},
      // 2x1 - 3x2 = 1: x1 would go, but x1 = (1 + 3x2) / 2 is not always integral.
      {"2x1 - 3x2 = 1", {1, {-1, -1, -2}, {0, 0, 0}, {4, 3, 3}, {{2, -3, 0}, {1, 1, 1}}, "EL", {1, 6}, "III"}, -1, 0,
       4},
      // x1 - x2 - x3 = 0 with x1 in [0, 10]: the single positive column, its
      // bounds implied by the row, goes (x1 = x2 + x3 is integral).
      {"x1 = x2 + x3", {1, {1, -1, -1, 1}, {0, 0, 0, 0}, {10, 3, 3, 2}, {{1, -1, -1, 0}, {0, 1, 0, 1}}, "EG",
       {0, 1}, "IIII"},
       0, 0, 10},
      // 2x1 - x2 - x3 = 0: x1 = (x2 + x3) / 2 is not always integral.
      {"2x1 = x2 + x3", {1, {1, -1, -1, 1}, {0, 0, 0, 0}, {10, 3, 3, 2}, {{2, -1, -1, 0}, {0, 1, 0, 1}}, "EG",
       {0, 1}, "IIII"},
       -1, 0, 10},
  };
}

TEST(MipAggregator, IntegerColumnsGoOnlyThroughRowsThatKeepThemIntegral) {
  for (const AggCase &c : agg_cases()) {
    SCOPED_TRACE(c.name);
    for (int check = 0; check < 2; ++check) {
      Fixture t(c.md);
      PresolveRecord *rec = t.setup(true);
      ASSERT_NE(rec, nullptr);
      ASSERT_EQ(pre_run_aggregator(t.env, t.lp, 0), 0);
      if (check == 0) {
        const int n = static_cast<int>(c.md.obj.size());
        for (int j = 0; j < n; ++j) EXPECT_EQ(rec->col_active[j] < 0, j == c.eliminated) << "column " << j;
        EXPECT_EQ(rec->substitutions > 0, c.eliminated >= 0);
        if (c.eliminated != 0) {
          EXPECT_EQ(rec->lb[0], c.kept_lb);
          EXPECT_EQ(rec->ub[0], c.kept_ub);
        }
        if (c.md.ctype.find('C') == std::string::npos) t.check_points_kept();
      } else if (c.md.ctype.find('C') == std::string::npos) {
        t.check_presolved_optimum();
      }
    }
  }
}

// Through the whole presolve and a solve (primal reductions only, so that
// the equation reaches the aggregator as given).
TEST(MipAggregator, DriverRowsFireAndKeepTheOptimum) {
  std::vector<ReductionCase> v;
  const std::vector<AggCase> t = agg_cases();
  auto primal = [](VRNENVptr env) { VRNsetintparam(env, VRN_PARAM_REDUCE, 1); };
  v.push_back({t[0].name, t[0].md, primal, [](const PresolveRun &r) { return r.substitutions >= 1; }});
  v.push_back({t[1].name, t[1].md, primal, [](const PresolveRun &r) { return r.substitutions >= 1; }});
  v.push_back({t[3].name, t[3].md, primal, [](const PresolveRun &r) { return r.substitutions >= 1; }});
  for (const ReductionCase &c : v) mipred::check_reduction(c);
}

// Random pure-integer models with equations: the aggregator alone keeps
// every feasible point and the optimum.
TEST(MipAggregator, RandomEquationsKeepPointsAndTheOptimum) {
  int fired = 0;
  for (unsigned seed = 0; seed < 80; ++seed) {
    SCOPED_TRACE(seed);
    Model md = mipred::random_model(seed, 5, 2, false);
    // An equation over two or three columns, met by a random integer point.
    unsigned s = seed * 2246822519u + 7u;
    auto next = [&s]() {
      s = s * 1103515245u + 12345u;
      return (s >> 16) & 0x7fff;
    };
    std::vector<double> eq(5, 0.0);
    const int len = 2 + static_cast<int>(next() % 2);
    double rhs = 0;
    for (int t = 0; t < len; ++t) {
      const int j = static_cast<int>(next() % 5);
      const double a = static_cast<double>(1 + next() % 3) * (next() % 2 ? 1.0 : -1.0);
      eq[j] += a;
    }
    for (int j = 0; j < 5; ++j) rhs += eq[j] * static_cast<double>(next() % static_cast<unsigned>(md.ub[j] + 1));
    md.rows.push_back(eq);
    md.sense.push_back('E');
    md.rhs.push_back(rhs);
    for (int check = 0; check < 2; ++check) {
      Fixture t(md);
      PresolveRecord *rec = t.setup(true);
      ASSERT_NE(rec, nullptr);
      const int st = pre_run_aggregator(t.env, t.lp, 0);
      ASSERT_EQ(st, 0);
      if (check == 0) {
        fired += rec->substitutions > 0;
        t.check_points_kept();
      } else {
        t.check_presolved_optimum();
      }
    }
  }
  EXPECT_GT(fired, 20);
}

}  // namespace

namespace {

// The kept column of a doubleton whose values lie on a lattice o + sZ takes
// the lattice points of the range moved onto it: -x0 + x1 = 0 with x1 in
// [0, 6.5] moves [0, 6.5] onto x0 (x1 goes: both continuous, equal counts
// and magnitudes, a1 < 0).  A continuous x0 on 1 + 2Z keeps [1, 5]; an
// integer x0 on 1 + 3Z keeps [1, 4]; without a lattice the range stays
// [0, 6.5] (integers: [0, 6]).
TEST(MipAggregator, KeptColumnTakesTheLatticePointsOfTheMovedRange) {
  struct Case {
    const char *name;
    std::string ctype;
    double step, offset;
    double kept_lb, kept_ub;
  };
  const Case cases[] = {
      {"continuous on 1 + 2Z", "CCC", 2, 1, 1, 5},
      {"integer on 1 + 3Z", "ICC", 3, 1, 1, 4},
      {"continuous, no lattice", "CCC", 0, 0, 0, 6.5},
      {"integer, plain integrality", "ICC", 1, 0, 0, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Model md{1, {1, 1, 1}, {0, 0, 0}, {10, 6.5, 4}, {{-1, 1, 0}, {1, 1, 1}}, "EL", {0, 20}, c.ctype};
    Fixture t(md);
    PresolveRecord *rec = t.setup(true);
    ASSERT_NE(rec, nullptr);
    VarGcdPair *pairs = pre_vargcd_pairs_mut(rec->vargcd);
    ASSERT_NE(pairs, nullptr);
    pairs[0].step = c.step;
    pairs[0].offset = c.offset;
    ASSERT_EQ(pre_run_aggregator(t.env, t.lp, 0), 0);
    EXPECT_LT(rec->col_active[1], 0);
    EXPECT_GE(rec->col_active[0], 0);
    EXPECT_EQ(rec->lb[0], c.kept_lb);
    EXPECT_EQ(rec->ub[0], c.kept_ub);
  }
}

}  // namespace
