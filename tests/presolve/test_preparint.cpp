// Parallel integer columns in the mixed-integer presolve: a pair with ratio
// 3 gets an aggregate column tied by its linking row (coefficients and
// bounds worked out by hand), aggregation level 2 rewrites the rows onto it,
// level 0 and mask bit 52 leave the pair alone, an equal pair loses the
// costlier column (also when other value patterns share its rows) or (one
// cost, finite bounds) merges into one column for the sum that postsolve
// splits back, and on random models every feasible point survives the
// aggregation (and the optimum every step) through crush, finish and
// uncrush.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mipredfixture.h"

namespace {

using mipred::Fixture;
using mipred::TinyMip;

// x0 = 3 x1 column-wise (rows 0 and 1); x2 only breaks the parallel rows.
TinyMip ratio_three() {
  return mipred::tiny(1, {-2, -1, 1}, {0, 0, 0}, {4, 5, 3}, "III", {{3, 1, 1}, {6, 2, -1}}, "LG", {7, 2});
}

double coef_of(const PresolveRecord *rec, int i, int j) {
  double v = 0;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
    if (rec->row_ind[k] == j && rec->col_active[j] >= 0) v += rec->row_val[k];
  return v;
}

TEST(ParallelIntegerColumns, RatioThreeGetsAnAggregateColumn) {
  Fixture f(ratio_three());
  PresolveRecord *rec = f.setup(true);
  ASSERT_NE(rec, nullptr);
  const int n0 = rec->orig_cols, m0 = rec->orig_rows;
  ASSERT_EQ(pre_parallel_integer_columns(mipred::E(f.env), rec), 0);
  ASSERT_EQ(rec->orig_cols, n0 + 1);
  ASSERT_EQ(rec->orig_rows, m0 + 1);
  // y = 3 x0 + x1: the linking row 3 x0 + x1 - y = 0, y in [0, 3*4 + 5].
  const int y = n0, link = m0;
  EXPECT_DOUBLE_EQ(coef_of(rec, link, 0), 3.0);
  EXPECT_DOUBLE_EQ(coef_of(rec, link, 1), 1.0);
  EXPECT_DOUBLE_EQ(coef_of(rec, link, y), -1.0);
  EXPECT_DOUBLE_EQ(rec->row_lo[link], 0.0);
  EXPECT_DOUBLE_EQ(rec->row_hi[link], 0.0);
  EXPECT_DOUBLE_EQ(rec->lb[y], 0.0);
  EXPECT_DOUBLE_EQ(rec->ub[y], 17.0);
  EXPECT_EQ(rec->col_type[y], 'I');
  // Level 1: the model's rows keep the members.
  EXPECT_DOUBLE_EQ(coef_of(rec, 0, 0), 3.0);
  EXPECT_DOUBLE_EQ(coef_of(rec, 0, y), 0.0);
  // A second call finds the pair aggregated already.
  ASSERT_EQ(pre_parallel_integer_columns(mipred::E(f.env), rec), 0);
  EXPECT_EQ(rec->orig_cols, n0 + 1);
  f.check_points_kept();
}

TEST(ParallelIntegerColumns, LevelTwoRewritesTheRowsOntoTheAggregate) {
  Fixture f(ratio_three());
  VRNsetintparam(f.env, 2145, 2);
  PresolveRecord *rec = f.setup(true);
  ASSERT_NE(rec, nullptr);
  const int n0 = rec->orig_cols, m0 = rec->orig_rows;
  const int64_t changed = rec->coefs_changed;
  ASSERT_EQ(pre_parallel_integer_columns(mipred::E(f.env), rec), 0);
  const int y = n0;
  // Row 0: 3 x0 + x1 = 1 y; row 1: 6 x0 + 2 x1 = 2 y.
  EXPECT_DOUBLE_EQ(coef_of(rec, 0, 0), 0.0);
  EXPECT_DOUBLE_EQ(coef_of(rec, 0, 1), 0.0);
  EXPECT_DOUBLE_EQ(coef_of(rec, 0, y), 1.0);
  EXPECT_DOUBLE_EQ(coef_of(rec, 0, 2), 1.0);
  EXPECT_DOUBLE_EQ(coef_of(rec, 1, y), 2.0);
  EXPECT_DOUBLE_EQ(coef_of(rec, 1, 2), -1.0);
  EXPECT_EQ(rec->coefs_changed - changed, 2);
  EXPECT_DOUBLE_EQ(coef_of(rec, m0, 0), 3.0);
  f.check_points_kept();
}

TEST(ParallelIntegerColumns, LevelZeroAndMaskBitLeaveThePair) {
  for (int variant = 0; variant < 2; ++variant) {
    Fixture f(ratio_three());
    if (variant == 0) VRNsetintparam(f.env, 2145, 0);
    PresolveRecord *rec = f.setup(true);
    ASSERT_NE(rec, nullptr);
    if (variant == 1) rec->mask_mip[0] |= 1ull << 52;
    const int n0 = rec->orig_cols;
    ASSERT_EQ(pre_parallel_integer_columns(mipred::E(f.env), rec), 0);
    EXPECT_EQ(rec->orig_cols, n0) << variant;
  }
}

TEST(ParallelIntegerColumns, EqualPairLosesTheCostlierColumn) {
  // x0 and x1 have one column; x0 is cheaper and its rows bound it (x0 <= 3
  // from row 0), so x1 goes to its lower bound.
  const TinyMip t = mipred::tiny(1, {1, 2, 1}, {0, 0, 0}, {10, 10, 2}, "III", {{1, 1, 1}, {2, 2, -1}}, "LG", {3, 1});
  Fixture f(t);
  PresolveRecord *rec = f.setup(true);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(pre_parallel_integer_columns(mipred::E(f.env), rec), 0);
  EXPECT_LT(rec->col_active[1], 0);
  EXPECT_GE(rec->col_active[0], 0);
  f.check_presolved_optimum();
}

// Columns of one row pattern whose values differ from the first column's may
// still equal each other: every such equal pair loses its costlier column,
// however many other value patterns share the rows.
TEST(ParallelIntegerColumns, EqualPairsBehindAnUnequalFirstColumnLoseTheCostlierColumn) {
  struct Case {
    const char *name;
    TinyMip model;
    std::vector<int> gone, kept;
  };
  // Row 0 bounds every column by 3 (the kept column's upper bound 4 covers
  // it); row 1 gives the value patterns.
  const Case cases[] = {
      {"one pair behind the first",
       mipred::tiny(1, {1, 1, 2}, {0, 0, 0}, {4, 4, 4}, "III", {{1, 1, 1}, {2, 3, 3}}, "LG", {3, 1}), {2}, {0, 1}},
      {"two pairs behind the first",
       mipred::tiny(1, {1, 2, 1, 1, 3}, {0, 0, 0, 0, 0}, {4, 4, 4, 4, 4}, "IIIII", {{1, 1, 1, 1, 1}, {2, 3, 3, 4, 4}},
                    "LG", {3, 1}),
       {1, 4}, {0, 2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.model);
    PresolveRecord *rec = f.setup(true);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(pre_parallel_integer_columns(mipred::E(f.env), rec), 0);
    for (int j : c.gone) EXPECT_LT(rec->col_active[j], 0) << "column " << j;
    for (int j : c.kept) EXPECT_GE(rec->col_active[j], 0) << "column " << j;
    f.check_presolved_optimum();
  }
}

// The compact record of column j, or null.
const ColumnDefinition *definition_of(const PresolveRecord *rec, int j) {
  for (const ColumnDefinition *d = rec->definitions; d; d = d->next)
    if (d->col == j) return d;
  return nullptr;
}

// x0 and x1 have one column and one cost; the rows leave x0's upper bound
// free of them, so no unit can move without a cost argument: the two merge
// into one integer column for x0 + x1.
TinyMip equal_pair_model(double lb0, double ub0, double lb1, double ub1, const char *ctype) {
  return mipred::tiny(1, {-1, -1, -2}, {lb0, lb1, 0}, {ub0, ub1, 2}, ctype, {{1, 1, 2}, {3, 3, -1}}, "LG", {3, -2});
}

TEST(ParallelIntegerColumns, EqualPairOfOneCostMergesIntoTheirSum) {
  struct Case {
    const char *name;
    TinyMip model;
    int reduce;
  };
  const Case cases[] = {
      {"binaries, primal reductions only", equal_pair_model(0, 1, 0, 1, "BBI"), 1},
      {"binaries, all reductions", equal_pair_model(0, 1, 0, 1, "BBI"), 3},
      {"general integers with negative bounds", equal_pair_model(-2, 1, -1, 2, "III"), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.model);
    PresolveRecord *rec = f.setup(true);
    ASSERT_NE(rec, nullptr);
    rec->reduce = c.reduce;
    const double lb0 = rec->lb[0], ub0 = rec->ub[0], lb1 = rec->lb[1], ub1 = rec->ub[1];
    const int active0 = rec->col_active[1];
    ASSERT_EQ(pre_parallel_integer_columns(mipred::E(f.env), rec), 0);
    // x0 (the first of two equal costs) stays for the sum, x1 goes.
    ASSERT_GE(rec->col_active[0], 0);
    EXPECT_LT(rec->col_active[1], 0);
    EXPECT_EQ(rec->col_active[0], active0);
    EXPECT_DOUBLE_EQ(rec->lb[0], lb0 + lb1);
    EXPECT_DOUBLE_EQ(rec->ub[0], ub0 + ub1);
    EXPECT_EQ(rec->col_type[0], 'I');
    const ColumnDefinition *d = definition_of(rec, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->count, 3);
    EXPECT_EQ(d->ind[0], -3);
    EXPECT_EQ(d->ind[1], 2);
    EXPECT_EQ(d->ind[2], 1);
    EXPECT_DOUBLE_EQ(d->coef[0], ub0);
    EXPECT_DOUBLE_EQ(d->coef[1], lb1);
    EXPECT_DOUBLE_EQ(d->coef[2], 1.0);
    // The rows lost x1: coefficients as loaded, activity bounds of the sum.
    EXPECT_EQ(rec->row_active[0], 2);
    EXPECT_EQ(rec->row_int_count[0], 2);
    // Every presolved point splits back into a feasible point, and the best of
    // them is the optimum by enumeration.
    f.check_presolved_optimum();
  }
  // Every feasible point keeps a crushed image in the merged problem.
  Fixture f(equal_pair_model(-2, 1, -1, 2, "III"));
  PresolveRecord *rec = f.setup(true);
  ASSERT_NE(rec, nullptr);
  rec->reduce = 1;
  ASSERT_EQ(pre_parallel_integer_columns(mipred::E(f.env), rec), 0);
  ASSERT_LT(rec->col_active[1], 0);
  f.check_points_kept();
}

TEST(ParallelIntegerColumns, MergeNeedsLinearMergingFiniteBoundsAndOneCost) {
  struct Case {
    const char *name;
    TinyMip model;
    int prelinear;
  };
  TinyMip other_cost = equal_pair_model(0, 1, 0, 1, "BBI");
  other_cost.obj[1] = -2;
  // x0 free above: the pair is left (no fixing either, as only primal
  // reductions are allowed).
  TinyMip unbounded = equal_pair_model(0, 1e20, 0, 1, "IBI");
  const Case cases[] = {
      {"linear merging off", equal_pair_model(0, 1, 0, 1, "BBI"), 0},
      {"costs differ", other_cost, 1},
      {"an infinite bound", unbounded, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.model);
    PresolveRecord *rec = f.setup(true);
    ASSERT_NE(rec, nullptr);
    rec->reduce = 1;
    rec->prelinear = c.prelinear;
    ASSERT_EQ(pre_parallel_integer_columns(mipred::E(f.env), rec), 0);
    EXPECT_GE(rec->col_active[0], 0);
    EXPECT_GE(rec->col_active[1], 0);
    EXPECT_EQ(definition_of(rec, 0), nullptr);
    EXPECT_EQ(definition_of(rec, 1), nullptr);
  }
}

// Whole solves through presolve and postsolve: each row fires (a column
// goes), the optimum is the enumerated one and the postsolved incumbent is
// feasible and integral in the model as given.
TEST(ParallelIntegerColumns, MergedModelsSolveToTheirOptimum) {
  TinyMip three = mipred::tiny(1, {-1, -1, -1, -3}, {0, 0, -1, 0}, {1, 2, 1, 2}, "BIII",
                               {{1, 1, 1, 2}, {2, 2, 2, -1}}, "LG", {4, -1});
  const auto primal_only = [](VRNENVptr env) { VRNsetintparam(env, VRN_PARAM_REDUCE, 1); };
  const auto removed = [](const mipred::PresolveRun &r) { return r.cols_removed >= 1; };
  const std::vector<mipred::ReductionCase> cases = {
      {"equal binaries", equal_pair_model(0, 1, 0, 1, "BBI"), primal_only, removed},
      {"equal general integers", equal_pair_model(-2, 1, -1, 2, "III"), primal_only, removed},
      {"three equal columns", three, primal_only, removed},
      {"equal binaries, default reductions", equal_pair_model(0, 1, 0, 1, "BBI"), {}, removed},
  };
  for (const mipred::ReductionCase &c : cases) mipred::check_reduction(c);
}

// Random pairs of parallel integer columns (ratio 1, 2, 3 or 1/2) among
// others, aggregated at levels 1 to 4.
TEST(ParallelIntegerColumns, RandomModelsKeepTheirPointsAndOptimum) {
  int aggregated = 0;
  for (int seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> coef(-4, 4), bound(1, 3);
    const double ratios[] = {1, 2, 3, 0.5};
    const double r = ratios[seed % 4];
    const int n = 5, m = 3;
    TinyMip t;
    t.objsen = 1;
    t.ctype = "IIIII";
    for (int j = 0; j < n; ++j) {
      t.lb.push_back(0);
      t.ub.push_back(bound(rng));
      t.obj.push_back(coef(rng));
    }
    for (int i = 0; i < m; ++i) {
      std::vector<double> a(n, 0.0);
      for (int j = 2; j < n; ++j) a[static_cast<size_t>(j)] = coef(rng);
      a[1] = coef(rng);
      if (a[1] == 0) a[1] = 1;
      a[0] = r * a[1];
      t.rows.push_back(a);
      t.sense += i == 1 ? 'G' : 'L';
      // A side that the point at the lower bounds plus one meets.
      double act = 0;
      for (int j = 0; j < n; ++j) act += a[static_cast<size_t>(j)] * (j == 2 ? 1 : 0);
      t.rhs.push_back(i == 1 ? act - 2 : act + 3);
    }
    for (int level = 1; level <= 4; ++level) {
      SCOPED_TRACE(level);
      {
        Fixture f(t);
        VRNsetintparam(f.env, 2145, level);
        PresolveRecord *rec = f.setup(true);
        ASSERT_NE(rec, nullptr);
        const int n0 = rec->orig_cols;
        ASSERT_EQ(pre_parallel_integer_columns(mipred::E(f.env), rec), 0);
        aggregated += rec->orig_cols > n0;
        if (r != 1) f.check_points_kept();
      }
      Fixture f(t);
      VRNsetintparam(f.env, 2145, level);
      PresolveRecord *rec = f.setup(true);
      ASSERT_NE(rec, nullptr);
      ASSERT_EQ(pre_parallel_integer_columns(mipred::E(f.env), rec), 0);
      f.check_presolved_optimum();
    }
  }
  EXPECT_GT(aggregated, 0);
}

}  // namespace
