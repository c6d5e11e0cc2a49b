// The binary and implication reductions of the mixed-integer presolve, each
// run directly on the record of a small model: two-value columns made binary,
// binary knapsack lifting, transitive implication rows, rows of singleton
// integer columns, dominated binaries, dominated columns, switched equality
// aggregation and row-subset dominance.  Each case checks that the reduction
// fired (or did not) where the model says, that the presolved problem keeps
// the optimum found by enumeration and that its points map back feasibly; on
// tiny random models the primal reductions keep every feasible point and the
// dual ones the optimal value.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mipredfixture.h"
#include "presolve/records/crush.h"
#include "presolve/records/record_int.h"
#include "presolve/records/edits.h"
#include "presolve/integer/integer.h"
#include "presolve/setup/setup.h"
#include "presolve/records/lifecycle.h"
#include "runtime/param.h"

using mipred::Fixture;
using mipred::Model;

namespace {

// The coefficient of column j in row i of the record's row-wise copy (0
// when absent or inactive).
double row_coef(const PresolveRecord *rec, int i, int j) {
  double v = 0;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
    if (rec->row_ind[k] == j && rec->col_active[j] >= 0) v += rec->row_val[k];
  return v;
}
double col_coef(const PresolveRecord *rec, int i, int j) {
  double v = 0;
  for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k)
    if (rec->col_ind[k] == i) v += rec->col_val[k];
  return v;
}

}  // namespace

// ---- Two-value integer columns

TEST(TwoValueColumns, IntegerColumnOnTwoValuesBecomesBinary) {
  // max x + 2y, 2x + y <= 10, x - y >= 0; x integer in [3, 4], y in [0, 5].
  Model md{-1, {1, 2}, {3, 0}, {4, 5}, {{2, 1}, {1, -1}}, "LG", {10, 0}, "II"};
  Fixture t(md);
  PresolveRecord *rec = t.setup(true);
  ASSERT_NE(rec, nullptr);
  const double off = rec->offset, c0 = rec->obj[0];
  ASSERT_EQ(pre_two_value_columns_to_binary(t.env, rec), 0);
  EXPECT_EQ(rec->binaries_made, 1);
  EXPECT_EQ(rec->col_type[0], 'B');
  EXPECT_EQ(rec->lb[0], 0);
  EXPECT_EQ(rec->ub[0], 1);
  EXPECT_NEAR(rec->offset - off, 3 * c0, 1e-12);  // x = 3 + b
  EXPECT_EQ(rec->col_type[1], 'I');                // six values: left alone
  EXPECT_NEAR(rec->row_hi[0], 10 - 6, 1e-12);
  EXPECT_NEAR(rec->row_lo[1], 0 - 3, 1e-12);
  t.check_presolved_optimum();
}

TEST(TwoValueColumns, LatticeRoundingDecidesCandidates) {
  struct Case {
    double lb, ub, step, offset;
    char type;
    bool converted;
    double new_lb, new_ub;  // bounds x takes (as l', l' + s) or keeps
  };
  const Case cases[] = {
      {3, 4, 1, 0, 'I', true, 3, 4},
      {0.5, 3.2, 2, 1, 'I', true, 1, 3},     // rounds to [1, 3]: x = 1 + 2b
      {0.5, 3.9, 2, 1, 'I', false, 0.5, 3.9},  // more than 1.5 steps
      {3, 5, 1, 0, 'I', false, 3, 5},        // three values
      {0, 1, 1, 0, 'B', false, 0, 1},        // already binary
      {2, 2, 1, 0, 'I', false, 2, 2},        // fixed
      {3, 4, 0, 0, 'I', false, 3, 4},        // no lattice
      {3, 4, 1.6, 0, 'I', false, 3, 4},      // a single value 3.2: left as it was
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.lb << ", " << c.ub << "] step " << c.step);
    Model md{1, {1, 1}, {c.lb, 0}, {c.ub, 3}, {{1, 1}}, "L", {10}, std::string(1, c.type) + "I"};
    Fixture t(md);
    PresolveRecord *rec = t.setup(true);
    ASSERT_NE(rec, nullptr);
    pre_vargcd_pairs_mut(rec->vargcd)[0] = VarGcdPair{c.step, c.offset};
    ASSERT_EQ(pre_two_value_columns_to_binary(t.env, rec), 0);
    EXPECT_EQ(rec->binaries_made, c.converted ? 1 : 0);
    if (c.converted) {
      EXPECT_NEAR(row_coef(rec, 0, 0), c.step, 1e-12);
      EXPECT_NEAR(col_coef(rec, 0, 0), c.step, 1e-12);
      EXPECT_NEAR(rec->row_hi[0], 10 - c.new_lb, 1e-12);
      // Postsolve maps b back: b = 1 gives l' + s.
      PostsolveRecord *ps = rec->stack;
      ASSERT_NE(ps, nullptr);
      EXPECT_EQ(ps->kind, PK_TWO_VALUE);
      EXPECT_NEAR(ps->value + ps->doubles[0], c.new_ub, 1e-12);
    } else {
      EXPECT_EQ(rec->lb[0], c.new_lb);
      EXPECT_EQ(rec->ub[0], c.new_ub);
    }
  }
}

TEST(TwoValueColumns, StartsAndFormsCrushThroughTheBinary) {
  // x in [3, 4] integer: x = 3 + b; crushing x = 4 gives b = 1, and the form
  // 2x + y becomes 6 + 2b + y.
  Model md{1, {1, 1}, {3, 0}, {4, 3}, {{1, 1}, {1, 0}}, "LG", {6, 3}, "II"};
  Fixture t(md);
  PresolveRecord *rec = t.setup(true);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(pre_two_value_columns_to_binary(t.env, rec), 0);
  ASSERT_EQ(pre_finish_presolve(t.env, t.lp, rec), 0);
  ASSERT_NE(t.lp->presolve, nullptr);
  ASSERT_NE(t.lp->presolve->reduced, nullptr);
  const int k = t.lp->presolve->maps.col_map[0];
  ASSERT_GE(k, 0);
  std::vector<double> x{4, 2}, px(t.lp->presolve->reduced->data->ncols);
  ASSERT_EQ(post_crush_x(t.env, t.lp, x.data(), px.data()), 0);
  EXPECT_NEAR(px[k], 1, 1e-12);
  std::vector<double> back(2);
  ASSERT_EQ(post_uncrush_x(t.env, t.lp, back.data(), px.data(), 2), 0);
  EXPECT_NEAR(back[0], 4, 1e-12);
  int ind[2] = {0, 1}, pind[2] = {0, 0}, plen = 0;
  double val[2] = {2, 1}, pval[2] = {0, 0}, poff = 0;
  ASSERT_EQ(post_crush_form(t.env, t.lp, 2, ind, val, &plen, &poff, pind, pval, 1), 0);
  EXPECT_NEAR(poff, 6, 1e-12);
  for (int e = 0; e < plen; ++e)
    if (pind[e] == k) {
      EXPECT_NEAR(pval[e], 2, 1e-12);
    }
}

// What a column of the presolved problem stands for: a two-value column
// keeps its index but stands for its binary, so the carried map gives it no
// image; a kept column maps to its index.
TEST(TwoValueColumns, CarriedMapLeavesTheRewrittenColumnOut) {
  // x in [3, 4] integer (becomes x = 3 + b), y in [0, 3] integer.
  Model md{1, {1, 1}, {3, 0}, {4, 3}, {{1, 1}, {1, 0}}, "LG", {6, 3}, "II"};
  Fixture t(md);
  PresolveRecord *rec = t.setup(true);
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(pre_two_value_columns_to_binary(t.env, rec), 0);
  ASSERT_EQ(rec->binaries_made, 1);
  ASSERT_EQ(pre_finish_presolve(t.env, t.lp, rec), 0);
  ASSERT_NE(t.lp->presolve, nullptr);
  ASSERT_NE(t.lp->presolve->reduced, nullptr);
  const int *map = t.lp->presolve->maps.col_map;
  ASSERT_GE(map[0], 0);   // the index stays
  ASSERT_GE(map[1], 0);
  const int W = t.lp->presolve->orig_cols;
  std::vector<int> carried(static_cast<size_t>(W), 99);
  std::vector<double> fixed(static_cast<size_t>(W), 0.0);
  ASSERT_EQ(post_carried_column_map(t.env, t.lp, carried.data(), fixed.data()), 0);
  EXPECT_EQ(carried[0], -2);
  EXPECT_EQ(carried[1], map[1]);
}

// ---- Knapsack lifting

TEST(KnapsackLifting, RowsLiftedOrLeftAsTheirSumsAllow) {
  struct Case {
    std::vector<double> row;
    char sense;
    double rhs;
    std::string types;
    std::vector<double> want_row;
    double want_rhs;
  };
  const Case cases[] = {
      {{3, 3, 3}, 'L', 7, "BBB", {3, 3, 3}, 6},
      {{2, 2, 0}, 'L', 3, "BBB", {2, 2, 0}, 2},
      {{3, 2, 2}, 'L', 4, "BBB", {4, 2, 2}, 4},
      {{-1, -1, 0}, 'G', -1, "BBB", {-1, -1, 0}, -1},  // x + y <= 1: tight already
      {{3, 3, 3}, 'L', 7, "BBI", {3, 3, 3}, 7},        // a general integer column
      {{9, 3, 3}, 'L', 7, "BBB", {9, 3, 3}, 7},        // a weight beyond the capacity
      {{2, 2, 3}, 'E', 4, "BBB", {2, 2, 3}, 4},        // equality rows are not knapsacks
      // Complemented x: 3x' + 2y + 2z <= 4 lifts x' to 4, which reads -4x + 2y + 2z <= 0.
      {{-3, 2, 2}, 'L', 1, "BBB", {-4, 2, 2}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.row[0] << " " << c.row[1] << " " << c.row[2] << " " << c.sense << " "
                                    << c.rhs);
    Model md{-1, {1, 1, 1}, {0, 0, 0}, {1, 1, c.types[2] == 'I' ? 2.0 : 1.0}, {c.row}, std::string(1, c.sense), {c.rhs},
             c.types};
    Fixture t(md);
    PresolveRecord *rec = t.setup();
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(pre_lift_binary_knapsacks(t.env, rec), 0);
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(row_coef(rec, 0, j), c.want_row[j], 1e-9) << j;
      EXPECT_NEAR(col_coef(rec, 0, j), c.want_row[j], 1e-9) << j;
    }
    double rhs = 0;
    pre_row_sense_rhs(rec, 0, &rhs, nullptr);
    EXPECT_NEAR(rhs, c.want_rhs, 1e-9);
    if (c.types == "BBB") t.check_presolved_optimum();
  }
}

TEST(KnapsackLifting, EqualityRowKeepsItsSolutions) {
  // 2x + 2y + 3z = 4: lifted as an 'L' row it would read 2x + 2y + 4z = 4
  // and admit z = 1; the row is left alone and z = 1 stays infeasible.
  Model md{-1, {0, 0, 1}, {0, 0, 0}, {1, 1, 1}, {{2, 2, 3}}, "E", {4}, "BBB"};
  Fixture t(md);
  PresolveRecord *rec = t.setup();
  ASSERT_EQ(pre_lift_binary_knapsacks(t.env, rec), 0);
  EXPECT_EQ(rec->coefs_changed, 0);
  EXPECT_NEAR(row_coef(rec, 0, 2), 3, 0);
  t.check_presolved_optimum();
}

// ---- Transitive implication rows

TEST(TransitiveImplications, ChainMakesTheDirectRowRedundant) {
  struct Case {
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs;
    int mode;                    // hidden MIP 2201
    std::vector<int> removed;    // rows expected removed
  };
  const Case cases[] = {
      // x - y <= 0, y - z <= 0, x - z <= 0: the last row goes.
      {{{1, -1, 0, 0, 0}, {0, 1, -1, 0, 0}, {1, 0, -1, 0, 0}}, "LLL", {0, 0, 0}, 0, {2}},
      // x - y <= 0 and 2x - 2z <= 0 only: no chain.
      {{{1, -1, 0, 0, 0}, {2, 0, -2, 0, 0}}, "LL", {0, 0}, 0, {}},
      // 2x - 3y <= 0 and x - y <= 1 are no arcs.
      {{{2, -3, 0, 0, 0}, {0, 1, -1, 0, 0}, {1, 0, -1, 0, 0}}, "LLL", {0, 0, 0}, 0, {}},
      {{{1, -1, 0, 0, 0}, {0, 1, -1, 0, 0}, {1, 0, -1, 0, 0}}, "LLL", {0, 1, 0}, 0, {}},
      // 'G' rows read the other way: y - x >= 0 is x <= y.
      {{{-1, 1, 0, 0, 0}, {0, -1, 1, 0, 0}, {-1, 0, 1, 0, 0}}, "GGG", {0, 0, 0}, 0, {2}},
      // g = x, a1 = y, then y <= z <= w <= v and x <= v: v is three arcs
      // beyond y.  The default depth finds it; 2201 = 8 (depth 2) does not.
      {{{1, -1, 0, 0, 0}, {0, 1, -1, 0, 0}, {0, 0, 1, -1, 0}, {0, 0, 0, 1, -1}, {1, 0, 0, 0, -1}},
       "LLLLL", {0, 0, 0, 0, 0}, 0, {4}},
      {{{1, -1, 0, 0, 0}, {0, 1, -1, 0, 0}, {0, 0, 1, -1, 0}, {0, 0, 0, 1, -1}, {1, 0, 0, 0, -1}},
       "LLLLL", {0, 0, 0, 0, 0}, 8, {}},
      // Depth 2 still reaches two arcs beyond y.
      {{{1, -1, 0, 0, 0}, {0, 1, -1, 0, 0}, {0, 0, 1, -1, 0}, {1, 0, 0, -1, 0}}, "LLLL", {0, 0, 0, 0}, 8, {3}},
      // Fewer than half of the rows are arcs: left alone.
      {{{1, -1, 0, 0, 0}, {0, 1, -1, 0, 0}, {1, 0, -1, 0, 0}, {1, 1, 1, 1, 0}, {0, 1, 1, 1, 1}, {1, 0, 1, 0, 1},
        {1, 1, 0, 1, 1}},
       "LLLLLLL", {0, 0, 0, 3, 3, 2, 3}, 0, {}},
  };
  int idx = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(idx++);
    const int m = static_cast<int>(c.rows.size());
    Model md{-1, {1, 2, 1, 1, 3}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, c.rows, c.sense, c.rhs, "BBBBB"};
    Fixture t(md);
    VRNsetintparam(t.env, 2201, c.mode);
    PresolveRecord *rec = t.setup();
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(pre_remove_transitive_implications(t.env, rec), 0);
    std::vector<int> removed;
    for (int i = 0; i < m; ++i)
      if (rec->row_active[i] < 0) removed.push_back(i);
    EXPECT_EQ(removed, c.removed);
    t.check_presolved_optimum();
  }
}

// ---- Rows of singleton integer columns

TEST(SingletonIntegerRows, CheapestFillFixesTheColumns) {
  struct Case {
    Model md;
    bool fixed;
    std::vector<double> values;
  };
  const Case cases[] = {
      // 2x1 + 2x2 + 2x3 = 6, singletons in [0, 5], costs 3, 1, 2: x2 = 3.
      {{1, {3, 1, 2, 0}, {0, 0, 0, 0}, {5, 5, 5, 2}, {{2, 2, 2, 0}, {0, 0, 0, 1}}, "EL", {6, 2}, "IIII"},
       true, {0, 3, 0}},
      // The same with 7: R stays 1 after x2 = 3; nothing is fixed.
      {{1, {3, 1, 2, 0}, {0, 0, 0, 0}, {5, 5, 5, 2}, {{2, 2, 2, 0}, {0, 0, 0, 1}}, "EL", {7, 2}, "IIII"}, false, {}},
      // 3x1 + 3x2 >= 3, x1 cost -1 with bound 4: x1 = 4, x2 = 0.
      {{1, {-1, 1, 0}, {0, 0, 0}, {4, 5, 2}, {{3, 3, 0}, {0, 0, 1}}, "GL", {3, 2}, "III"}, true, {4, 0}},
      // A column also in another row: untouched.
      {{1, {3, 1, 2}, {0, 0, 0}, {5, 5, 5}, {{2, 2, 2}, {0, 1, 1}}, "EL", {6, 4}, "III"}, false, {}},
      // Maximisation: costs 3, 1, 2 become -3, -1, -2, so x1 is filled first.
      {{-1, {3, 1, 2, 0}, {0, 0, 0, 0}, {5, 5, 5, 2}, {{2, 2, 2, 0}, {0, 0, 0, 1}}, "EL", {6, 2}, "IIII"},
       true, {3, 0, 0}},
  };
  int idx = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(idx++);
    Fixture t(c.md);
    PresolveRecord *rec = t.setup();
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(pre_fix_singleton_integer_rows(t.env, t.lp), 0);
    const int k = static_cast<int>(c.values.size());
    int removed = 0;
    for (int j = 0; j < rec->orig_cols; ++j) removed += rec->col_active[j] < 0;
    EXPECT_EQ(removed, c.fixed ? k : 0);
    for (int j = 0; j < k && c.fixed; ++j) EXPECT_EQ(rec->lb[j], c.values[j]) << j;
    t.check_presolved_optimum();
  }
}

// ---- Dominated binaries

TEST(DominatedBinaries, DominatedPartnerOfAConflictIsFixedAtZero) {
  struct Case {
    std::vector<double> obj;
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs;
    int fixed;  // the column fixed at 0, or -1
  };
  const Case cases[] = {
      {{-2, -1}, {{1, 1}, {2, 3}}, "LL", {1, 4}, 1},
      {{-1, -2}, {{1, 1}, {2, 3}}, "LL", {1, 4}, -1},  // c_j > c_k
      {{-2, -1}, {{1, 1}, {3, 2}}, "LL", {1, 4}, -1},  // the second row favours k
      {{-2, -1}, {{1, 1}, {1, 2}}, "LE", {1, 1}, -1},  // an equality with different coefficients
  };
  int idx = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(idx++);
    // A third binary, in a row of its own, besides j and k: a pivot row must
    // be shorter than the column count.
    Model md{1, c.obj, {0, 0, 0}, {1, 1, 1}, c.rows, c.sense + "L", c.rhs, "BBB"};
    md.obj.push_back(1);
    for (auto &r : md.rows) r.push_back(0);
    md.rows.push_back({0, 0, 1});
    md.rhs.push_back(1);
    Fixture t(md);
    PresolveRecord *rec = t.setup();
    ASSERT_EQ(pre_fix_dominated_binaries(t.env, rec), 0);
    for (int j = 0; j < 2; ++j) EXPECT_EQ(rec->col_active[j] < 0, j == c.fixed) << j;
    if (c.fixed >= 0) {
      EXPECT_EQ(rec->lb[c.fixed], 0);
    }
    t.check_presolved_optimum();
  }
}

TEST(DominatedBinaries, UpperBoundNotOneIsNeverTheDominatingColumn) {
  // j has upper bound 0: it cannot take k's 1.
  Model md{1, {-2, -1}, {0, 0}, {0, 1}, {{1, 1}, {2, 3}}, "LL", {1, 4}, "BB"};
  Fixture t(md);
  PresolveRecord *rec = t.setup();
  ASSERT_EQ(pre_fix_dominated_binaries(t.env, rec), 0);
  EXPECT_GE(rec->col_active[1], 0);
}

TEST(DominatedBinaries, ConeMemberNeverTakesTheOtherBinarysOne) {
  // max k + 2 j + 3 y, k + j <= 1, y and t in [0, 1], k and j binary.
  // By the row j dominates k.  With the cone j^2 + y^2 <= t^2 a 1 on j
  // leaves y no room: the optimum is k = 1, j = 0, y = t = 1 (value 4 against
  // 2 at j = 1), and k must stay free.  Without the cone j = y = 1 is optimal
  // and k goes to 0.
  const std::string head = "maximize\n obj: k + 2 j + 3 y\nsubject to\n c1: k + j <= 1\n";
  const std::string tail = "bounds\n 0 <= y <= 1\n 0 <= t <= 1\nbinary\n k j\nend\n";
  struct Case {
    const char *name;
    std::string text;
    bool k_fixed;
    std::vector<double> optimum;  // k, j, y, t
  };
  const Case cases[] = {
      {"cone", head + " q1: [ j ^ 2 + y ^ 2 - t ^ 2 ] <= 0\n" + tail, false, {1, 0, 1, 1}},
      {"rows only", head + " c2: t <= 1\n" + tail, true, {0, 1, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNLPptr lp = VRNcreateprob(env, &st, "m");
    ASSERT_EQ(VRNEreadcopyprob(env, lp, "m.lp", c.text.data(), static_cast<VRNLONG>(c.text.size()), nullptr), 0);
    ASSERT_EQ(VRNgetnumcols(env, lp), 4);
    PresolveRecord *rec = mipred::setup_mip_record(mipred::E(env), mipred::L(lp), "BBCC");
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(pre_fix_dominated_binaries(mipred::E(env), rec), 0);
    EXPECT_EQ(rec->col_active[0] < 0, c.k_fixed);
    // The known optimum keeps within the record's bounds.
    for (int j = 0; j < 4; ++j) {
      EXPECT_LE(rec->lb[j], c.optimum[j]) << j;
      EXPECT_GE(rec->ub[j], c.optimum[j]) << j;
    }
    pre_discard_presolve(mipred::E(env), mipred::L(lp));
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

// ---- Dominated columns

TEST(DominatedColumns, CoveringRowFixesTheDearerColumn) {
  struct Case {
    std::vector<double> obj;
    std::string sense;
    int fixed;
  };
  const Case cases[] = {
      {{1, 0}, "G", 0},   // x + y >= 1: x fixed at 0
      {{1, 0}, "E", -1},  // an equality among x's locking rows
      {{0, 1}, "G", 1},   // the other way round
  };
  int idx = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(idx++);
    Model md{1, c.obj, {0, 0}, {1, 1}, {{1, 1}}, c.sense, {1}, "BB"};
    Fixture t(md);
    PresolveRecord *rec = t.setup();
    ASSERT_EQ(pre_fix_dominated_columns(t.env, rec), 0);
    for (int j = 0; j < 2; ++j) EXPECT_EQ(rec->col_active[j] < 0, j == c.fixed) << j;
    t.check_presolved_optimum();
  }
}

TEST(DominatedColumns, NoLockInTheMoveMeansNoFixing) {
  // x only in x + y <= 3 with cost -1: moving x up is locked, but fixing x
  // at 3 needs a dominating y moving down with cost not better... y has
  // cost -2 and moving down worsens the objective.
  Model md{1, {-1, -2}, {0, 0}, {3, 3}, {{1, 1}}, "L", {3}, "II"};
  Fixture t(md);
  PresolveRecord *rec = t.setup();
  ASSERT_EQ(pre_fix_dominated_columns(t.env, rec), 0);
  t.check_presolved_optimum();
}

TEST(WeakLocks, SideStaysSatisfiedWithoutTheColumn) {
  EXPECT_TRUE(pre_weak_le_lock(0, 5, 4, 1));
  EXPECT_FALSE(pre_weak_le_lock(0, 5, 3.5, 1));
  EXPECT_FALSE(pre_weak_le_lock(1, 5, 4, 1));
  EXPECT_TRUE(pre_weak_ge_lock(0, 1, 2, 1));
  EXPECT_FALSE(pre_weak_ge_lock(0, 1, 2.5, 1));
  EXPECT_FALSE(pre_weak_ge_lock(2, 1, 2, 1));
}

// ---- Switched equality aggregation

TEST(SwitchAggregate, BinaryDecidesTheOtherColumns) {
  // 3b + y + 2z = 3 with y, z integer in [0, 1]: y = 1 - b, z = 1 - b, and
  // the row disappears; the second row y + z + w <= 2 gets b's coefficient.
  Model md{-1, {1, 1, 1, 2}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{3, 1, 2, 0}, {0, 1, 1, 1}}, "EL", {3, 2}, "BIIB"};
  Fixture t(md);
  PresolveRecord *rec = t.setup();
  ASSERT_EQ(pre_switch_aggregate(t.env, rec), 0);
  EXPECT_LT(rec->row_active[0], 0);
  EXPECT_LT(rec->col_active[1], 0);
  EXPECT_LT(rec->col_active[2], 0);
  EXPECT_GE(rec->col_active[0], 0);
  // y + z + w <= 2 with y = z = 1 - b: -2b + w <= 0.
  EXPECT_NEAR(row_coef(rec, 1, 0), -2, 1e-12);
  EXPECT_NEAR(col_coef(rec, 1, 0), -2, 1e-12);
  EXPECT_NEAR(rec->row_hi[1], 0, 1e-12);
  t.check_presolved_optimum();
}

TEST(SwitchAggregate, RowsThatDoNotQualifyStay) {
  struct Case {
    std::vector<double> ub;
    std::string types;
  };
  const Case cases[] = {
      {{1, 1, 1e20}, "BII"},  // an infinite bound
      {{1, 2, 1}, "BII"},     // range 4 + ... not twice the binary's coefficient
      {{1, 1, 1}, "IIB"},     // the binary's coefficient does not split the range
  };
  for (const Case &c : cases) {
    Model md{1, {1, 1, 1}, {0, 0, 0}, c.ub, {{3, 1, 2}}, "E", {3}, c.types};
    Fixture t(md);
    PresolveRecord *rec = t.setup();
    ASSERT_EQ(pre_switch_aggregate(t.env, rec), 0);
    EXPECT_GE(rec->row_active[0], 0);
    for (int j = 0; j < 3; ++j) EXPECT_GE(rec->col_active[j], 0);
  }
}

TEST(SwitchAggregate, SwitchIsNeverAggregatedLater) {
  // Row 0 switches on b (col 0) and decides y, z; row 1 (b + 2w + v = 2)
  // switches on w, which would decide b too: b stays and keeps row 1 alive.
  Model md{-1, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, {{2, 1, 1, 0, 0}, {1, 0, 0, 2, 1}}, "EE", {2, 2},
           "BIIBI"};
  Fixture t(md);
  PresolveRecord *rec = t.setup();
  ASSERT_EQ(pre_switch_aggregate(t.env, rec), 0);
  EXPECT_GE(rec->col_active[0], 0);
  EXPECT_LT(rec->col_active[4], 0);
  EXPECT_GE(rec->row_active[1], 0);
  t.check_presolved_optimum();
}

// ---- Row-subset dominance

TEST(RowSubsetDominance, ContainedRowDecidesRedundancyOrABound) {
  struct Case {
    Model md;
    int removed_row;   // -1: none
    double z_lb;       // lower bound of z afterwards
  };
  const Case cases[] = {
      // S: x + y <= 4, R: 2x + 2y + z <= 10 with z in [0, 1]: R redundant.
      {{-1, {1, 1, 1}, {0, 0, 0}, {4, 4, 1}, {{1, 1, 0}, {2, 2, 1}}, "LL", {4, 10}, "III"}, 1, 0},
      // S: x + y <= 4, R: x + y + z = 5, z in [0, 3]: z >= 1 and S goes.
      {{1, {1, 1, 1}, {0, 0, 0}, {4, 4, 3}, {{1, 1, 0}, {1, 1, 1}}, "LE", {4, 5}, "III"}, 0, 1},
      // A ratio of 20: never paired.
      {{-1, {1, 1, 1}, {0, 0, 0}, {4, 4, 1}, {{1, 1, 0}, {20, 20, 1}}, "LL", {4, 100}, "III"}, -1, 0},
      // Only equality rows: no candidate S.
      {{1, {1, 1, 1}, {0, 0, 0}, {4, 4, 3}, {{1, 1, 0}, {1, 1, 1}}, "EE", {4, 5}, "III"}, -1, 0},
  };
  int idx = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(idx++);
    Fixture t(c.md);
    PresolveRecord *rec = t.setup();
    double effort = 0;
    ASSERT_EQ(pre_row_subset_dominance(t.env, t.lp, rec, &effort), 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(rec->row_active[i] < 0, i == c.removed_row) << i;
    EXPECT_EQ(rec->lb[2], c.z_lb);
    EXPECT_GE(effort, 0);
    EXPECT_LE(effort, 1);
    t.check_presolved_optimum();
  }
}

TEST(RowSubsetDominance, BinaryExtraColumnGetsAStrongerCoefficient) {
  // S: x + y <= 3, R: x + y + 5b <= 6 (b binary): with b = 1 R says x + y <= 1;
  // with b = 0 S binds.  R becomes x + y + 2b <= 3 (same 0/1 points given S).
  Model md{-1, {1, 1, 1}, {0, 0, 0}, {3, 3, 1}, {{1, 1, 0}, {1, 1, 5}}, "LL", {3, 6}, "IIB"};
  Fixture t(md);
  PresolveRecord *rec = t.setup();
  double effort = 0;
  ASSERT_EQ(pre_row_subset_dominance(t.env, t.lp, rec, &effort), 0);
  EXPECT_GE(rec->row_active[0], 0);
  EXPECT_GE(rec->row_active[1], 0);
  EXPECT_NEAR(row_coef(rec, 1, 2), 2, 1e-12);
  EXPECT_NEAR(col_coef(rec, 1, 2), 2, 1e-12);
  EXPECT_NEAR(rec->row_hi[1], 3, 1e-12);
  t.check_presolved_optimum();
}

TEST(RowSubsetDominance, CrossingBoundIsInfeasible) {
  // S: x + y <= 1, R: x + y + z = 5 with z <= 3: z >= 4 crosses.
  Model md{1, {1, 1, 1}, {0, 0, 0}, {1, 1, 3}, {{1, 1, 0}, {1, 1, 1}}, "LE", {1, 5}, "III"};
  Fixture t(md);
  PresolveRecord *rec = t.setup();
  double effort = 0;
  EXPECT_EQ(pre_row_subset_dominance(t.env, t.lp, rec, &effort), 1117);
}

// ---- Tiny random models

namespace {

// Random rows, mixed with rows of the structures the reductions look for:
// implications between binaries, a row holding another row's support
// (scaled, with one extra column), and an equality switched by a binary.
Model random_model(std::mt19937 &rng, bool binaries_only) {
  std::uniform_int_distribution<int> ncols(3, 6), nrows(2, 5), coef(-3, 4), cost(-4, 4), ub(1, 3), pick(0, 3);
  Model md;
  const int n = ncols(rng), m = nrows(rng);
  md.objsen = pick(rng) % 2 ? 1 : -1;
  for (int j = 0; j < n; ++j) {
    md.obj.push_back(cost(rng));
    md.lb.push_back(0);
    const bool bin = binaries_only || pick(rng) < 2;
    md.ub.push_back(bin ? 1 : ub(rng));
    md.ctype.push_back(bin ? 'B' : 'I');
  }
  std::uniform_int_distribution<int> col(0, n - 1);
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0);
    const int kind = pick(rng);
    if (kind == 1) {
      // x_g <= x_a
      // x_g <= x_a <= x_c, and x_g <= x_c (a transitive row).
      const int g = col(rng), a = col(rng), c = col(rng);
      if (g != a && a != c && g != c) {
        for (auto [p, q] : {std::pair<int, int>{g, a}, {a, c}, {g, c}}) {
          std::vector<double> r(n, 0);
          r[p] = 1;
          r[q] = -1;
          md.rows.push_back(r);
          md.sense.push_back('L');
          md.rhs.push_back(0);
        }
        continue;
      }
    }
    if (kind == 2 && !md.rows.empty() && md.sense.back() != 'E') {
      // Twice the previous row plus one more column.
      row = md.rows.back();
      for (double &v : row) v *= 2;
      const int x = col(rng);
      if (row[x] == 0) {
        row[x] = coef(rng) == 0 ? 1 : coef(rng);
        md.rows.push_back(row);
        md.sense.push_back(md.sense.back());
        md.rhs.push_back(2 * md.rhs.back() + pick(rng));
        continue;
      }
      row.assign(n, 0);
    }
    if (kind == 3) {
      // a_b b + y + z = a_b with a_b = u_y + u_z.
      const int b = col(rng), y = col(rng), z = col(rng);
      if (md.ctype[b] == 'B' && b != y && b != z && y != z) {
        row[y] = 1;
        row[z] = 1;
        row[b] = md.ub[y] + md.ub[z];
        md.rows.push_back(row);
        md.sense.push_back('E');
        md.rhs.push_back(row[b]);
        continue;
      }
    }
    double pos = 0;
    for (int j = 0; j < n; ++j) {
      row[j] = pick(rng) == 0 ? 0 : coef(rng);
      if (row[j] > 0) pos += row[j] * md.ub[j];
    }
    md.rows.push_back(row);
    const int s = pick(rng);
    md.sense.push_back(s == 0 ? 'G' : s == 1 ? 'E' : 'L');
    md.rhs.push_back(std::floor(pos / 2));
  }
  if (pick(rng) == 0) {
    // Two integer singletons with one coefficient in a row of their own.
    for (auto &r : md.rows) r.insert(r.end(), {0.0, 0.0});
    for (int k = 0; k < 2; ++k) {
      md.obj.push_back(cost(rng));
      md.lb.push_back(0);
      md.ub.push_back(2);
      md.ctype.push_back('I');
    }
    std::vector<double> r(n + 2, 0);
    r[n] = r[n + 1] = 2;
    md.rows.push_back(r);
    md.sense.push_back(pick(rng) < 2 ? 'E' : 'G');
    md.rhs.push_back(2.0 * (1 + pick(rng) % 3));
  }
  return md;
}

}  // namespace

// A change the record counts (rows or columns removed, coefficients,
// bounds, binaries made).
static int64_t record_changes(const PresolveRecord *rec) {
  return rec->rows_removed + rec->cols_removed + rec->coefs_changed + rec->bound_changes + rec->binaries_made;
}

// Runs reduction `which` of the random tests on the record; 0..3 are the
// primal ones (they keep every feasible point).
static int run_reduction(int which, Fixture &t, PresolveRecord *rec) {
  double effort = 0;
  switch (which) {
    case 0: return pre_lift_binary_knapsacks(t.env, rec);
    case 1: return pre_remove_transitive_implications(t.env, rec);
    case 2: return pre_two_value_columns_to_binary(t.env, rec);
    case 3: return pre_row_subset_dominance(t.env, t.lp, rec, &effort);
    case 4: return pre_fix_singleton_integer_rows(t.env, t.lp);
    case 5: return pre_fix_dominated_binaries(t.env, rec);
    case 6: return pre_fix_dominated_columns(t.env, rec);
    default: return pre_switch_aggregate(t.env, rec);
  }
}

TEST(MipReductionsRandom, PrimalReductionsKeepEveryFeasiblePoint) {
  std::mt19937 rng(35);
  std::vector<int> fired(4, 0);
  for (int trial = 0; trial < 120; ++trial) {
    const Model md = random_model(rng, trial % 2 == 0);
    for (int which = 0; which < 4; ++which) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << " reduction " << which);
      Fixture t(md);
      PresolveRecord *rec = t.setup(true);
      ASSERT_NE(rec, nullptr);
      const int64_t before = record_changes(rec);
      const int st = run_reduction(which, t, rec);
      if (record_changes(rec) != before) ++fired[which];
      if (st == 1117) {
        EXPECT_EQ(mipred::brute_optimum(mipred::dense_of(md)), 1e75);
        continue;
      }
      ASSERT_EQ(st, 0);
      t.check_points_kept();
    }
  }
  for (int which = 0; which < 4; ++which) EXPECT_GT(fired[which], 0) << "reduction " << which << " never fired";
}

TEST(MipReductionsRandom, ReductionsKeepTheOptimalValue) {
  std::mt19937 rng(1035);
  std::vector<int> fired(8, 0);
  for (int trial = 0; trial < 120; ++trial) {
    const Model md = random_model(rng, trial % 3 == 0);
    for (int which = 0; which < 8; ++which) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << " reduction " << which);
      Fixture t(md);
      PresolveRecord *rec = t.setup(true);
      ASSERT_NE(rec, nullptr);
      const int64_t before = record_changes(rec);
      const int st = run_reduction(which, t, rec);
      if (record_changes(rec) != before) ++fired[which];
      if (st == 1117 || st == 1101) {
        EXPECT_EQ(mipred::brute_optimum(mipred::dense_of(md)), 1e75);
        continue;
      }
      ASSERT_EQ(st, 0);
      t.check_presolved_optimum();
    }
  }
  for (int which = 0; which < 8; ++which) EXPECT_GT(fired[which], 0) << "reduction " << which << " never fired";
}

// ---- Rows switched by a binary

namespace {

struct SwitchedCase {
  const char *name;
  Model md;
  int strict, objective_test;
  int rows_added;     // new two-entry rows
  bool row_removed;   // the switched row (row 0) goes
};

std::vector<SwitchedCase> switched_cases() {
  // Columns y1, y2 integer in [0, 5], x binary, and a last column z in a row
  // of its own so that the model is not only the switched row.
  const std::vector<double> lb = {0, 0, 0, 0}, ub = {5, 5, 1, 3};
  const std::string types = "IIBI";
  return {
      // At x = 0 the row forces y = 0, at x = 1 it is redundant.
      {"y1 + y2 - 10x <= 0", {1, {-1, -1, 4, 1}, lb, ub, {{1, 1, -10, 0}, {0, 1, 0, 1}}, "LG", {0, 2}, types}, 1, 0, 2,
       true},
      // The same as a >= row.
      {"-y1 - y2 + 10x >= 0", {1, {-1, -1, 4, 1}, lb, ub, {{-1, -1, 10, 0}, {0, 1, 0, 1}}, "GG", {0, 2}, types}, 1, 0,
       2, true},
      // x = 1 forces y = 0, x = 0 leaves the row redundant.
      {"y1 + y2 + 10x <= 10", {1, {-1, -1, -3, 1}, lb, ub, {{1, 1, 10, 0}, {0, 1, 0, 1}}, "LG", {10, 2}, types}, 1, 0,
       2, true},
      // A negative coefficient: x = 0 forces y1 to its upper bound.
      {"-y1 + y2 - 10x <= -5", {1, {1, -1, 2, 1}, lb, ub, {{-1, 1, -10, 0}, {0, 1, 0, 1}}, "LG", {-5, 2}, types}, 1,
       0, 2, true},
      // Not redundant at x = 1: strict mode leaves it ...
      {"y1 + y2 - 6x <= 0 strict", {1, {-1, -1, 4, 1}, lb, ub, {{1, 1, -6, 0}, {0, 1, 0, 1}}, "LG", {0, 2}, types}, 1,
       0, 0, false},
      // ... the other mode adds the rows and keeps it.
      {"y1 + y2 - 6x <= 0", {1, {-1, -1, 4, 1}, lb, ub, {{1, 1, -6, 0}, {0, 1, 0, 1}}, "LG", {0, 2}, types}, 0, 0, 2,
       false},
      // Not tight at x = 0 (y may reach 1): nothing.
      {"y1 + y2 - 10x <= 1", {1, {-1, -1, 4, 1}, lb, ub, {{1, 1, -10, 0}, {0, 1, 0, 1}}, "LG", {1, 2}, types}, 0, 0, 0,
       false},
      // The objective test: x costs, so the objective pulls it to 0 ...
      {"objective pulls x to 0", {1, {-1, -1, 4, 1}, lb, ub, {{1, 1, -10, 0}, {0, 1, 0, 1}}, "LG", {0, 2}, types}, 1,
       1, 2, true},
      // ... but not when x pays.
      {"objective pulls x to 1", {1, {-1, -1, -4, 1}, lb, ub, {{1, 1, -10, 0}, {0, 1, 0, 1}}, "LG", {0, 2}, types}, 1,
       1, 0, false},
      // Four entries: beyond the length limit of 3.
      {"too long", {1, {-1, -1, 4, -1}, lb, ub, {{1, 1, -13, 1}, {0, 1, 0, 1}}, "LG", {0, 2}, types}, 1, 0, 0, false},
  };
}

int run_switched(Fixture &t, const SwitchedCase &c) {
  PresolveRecord *rec = t.setup(true);
  EXPECT_NE(rec, nullptr);
  if (!rec) return -1;
  return pre_disaggregate_switched_rows(t.env, rec, 3, c.objective_test, c.strict);
}

}  // namespace

TEST(SwitchedRows, RowsSwitchedByABinaryBecomeVariableBounds) {
  for (const SwitchedCase &c : switched_cases()) {
    SCOPED_TRACE(c.name);
    {
      Fixture t(c.md);
      ASSERT_EQ(run_switched(t, c), 0);
      const PresolveRecord *rec = t.lp->presolve;
      const int m0 = static_cast<int>(c.md.rows.size());
      EXPECT_EQ(rec->rows_added, c.rows_added);
      EXPECT_EQ(rec->orig_rows, m0 + c.rows_added);
      EXPECT_EQ(rec->orig_struct_rows, m0);
      EXPECT_EQ(rec->row_active[0] < 0, c.row_removed);
      // Each new row ties one y to x: two entries, the same in both copies.
      for (int i = m0; i < rec->orig_rows; ++i) {
        EXPECT_EQ(rec->row_active[i], 2);
        EXPECT_EQ(rec->row_beg[i + 1] - rec->row_beg[i], 2);
        for (int64_t e = rec->row_beg[i]; e < rec->row_beg[i + 1]; ++e) {
          const int j = rec->row_ind[e];
          double cv = 0;
          for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k)
            if (rec->col_ind[k] == i) cv = rec->col_val[k];
          EXPECT_EQ(cv, rec->row_val[e]);
        }
      }
      mipred::expect_points_kept(rec, c.md, false);
      t.check_points_kept();
    }
    Fixture t(c.md);
    ASSERT_EQ(run_switched(t, c), 0);
    t.check_presolved_optimum();
  }
}

TEST(SwitchedRows, RandomSwitchedRowsKeepEveryPointAndTheOptimum) {
  std::mt19937 rng(113);
  int fired = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    // y1..yk integer in [l, u], x binary, one row switched by x (tight at the
    // forcing value, redundant at the other unless trial says otherwise),
    // and one more random row.
    const int k = 2 + trial % 2;
    Model md;
    md.objsen = trial % 3 == 0 ? -1 : 1;
    std::vector<double> row(k + 1, 0.0), other(k + 1, 0.0);
    double smin = 0, smax = 0;
    for (int j = 0; j < k; ++j) {
      const double l = static_cast<double>(rng() % 2), u = l + 1 + static_cast<double>(rng() % 3);
      md.lb.push_back(l);
      md.ub.push_back(u);
      md.ctype.push_back('I');
      md.obj.push_back(static_cast<double>(static_cast<int>(rng() % 9) - 4));
      row[j] = static_cast<double>(1 + rng() % 3) * (rng() % 3 == 0 ? -1.0 : 1.0);
      smin += row[j] > 0 ? row[j] * md.lb[j] : row[j] * md.ub[j];
      smax += row[j] > 0 ? row[j] * md.ub[j] : row[j] * md.lb[j];
      other[j] = static_cast<double>(static_cast<int>(rng() % 5) - 2);
    }
    md.lb.push_back(0);
    md.ub.push_back(1);
    md.ctype.push_back('B');
    md.obj.push_back(static_cast<double>(static_cast<int>(rng() % 9) - 4));
    const bool side1 = rng() % 2 == 0, redundant = trial % 4 != 3;
    double r, a;
    const double slack = redundant ? static_cast<double>(rng() % 2) : -1.0;
    if (side1) {
      // x = 1 forces: r = smin + a; x = 0 redundant: smax <= r.
      a = smax - smin + slack;
      r = smin + a;
    } else {
      // x = 0 forces: r = smin; x = 1 redundant: smax + a <= r.
      r = smin;
      a = -(smax - smin + slack);
    }
    row[k] = a;
    other[k] = static_cast<double>(static_cast<int>(rng() % 3) - 1);
    const bool as_ge = rng() % 2 == 0;
    if (as_ge) {
      for (double &v : row) v = -v;
      r = -r;
    }
    md.rows = {row, other};
    md.sense = std::string(1, as_ge ? 'G' : 'L') + (rng() % 2 ? "L" : "G");
    double oth = 0;
    for (int j = 0; j < k; ++j) oth += other[j] * (md.lb[j] + md.ub[j]) / 2;
    md.rhs = {r, std::round(oth)};
    const int strict = trial % 2;
    for (int pass = 0; pass < 2; ++pass) {
      Fixture t(md);
      PresolveRecord *rec = t.setup(true);
      ASSERT_NE(rec, nullptr);
      ASSERT_EQ(pre_disaggregate_switched_rows(t.env, rec, 4, 0, strict), 0);
      if (pass == 0) {
        fired += rec->rows_added > 0;
        mipred::expect_points_kept(rec, md, false);
        t.check_points_kept();
      } else {
        t.check_presolved_optimum();
      }
    }
  }
  EXPECT_GT(fired, 20);
}

// Rows presolve added live in the record only: the presolve status reports
// the loaded rows (no write past them), an added row of the presolved
// problem has no original index, and the MIP solve through presolve ends at
// the enumerated optimum.
TEST(SwitchedRows, AddedRowsStayOutOfTheOriginalSpace) {
  const SwitchedCase c = switched_cases()[0];
  Fixture t(c.md);
  ASSERT_EQ(run_switched(t, c), 0);
  PresolveRecord *rec = t.lp->presolve;
  ASSERT_EQ(rec->rows_added, 2);
  ASSERT_EQ(pre_finish_presolve(t.env, t.lp, rec), 0);
  rec = t.lp->presolve;
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec->reduced, nullptr);
  const int m0 = static_cast<int>(c.md.rows.size()), n0 = static_cast<int>(c.md.obj.size());
  const int rm = rec->reduced->data->nrows, rn = rec->reduced->data->ncols;
  constexpr int kSentinel = 123456;
  std::vector<int> prstat(m0 + 1, kSentinel), pcstat(n0 + 1, kSentinel), orstat(rm + 1, kSentinel),
      ocstat(rn + 1, kSentinel);
  int prestat = -1;
  ASSERT_EQ(pre_get_presolve_status(t.env, t.lp, &prestat, pcstat.data(), prstat.data(), ocstat.data(),
                                    orstat.data()),
            0);
  EXPECT_EQ(prstat[m0], kSentinel);
  EXPECT_EQ(pcstat[n0], kSentinel);
  // Every presolved row is a loaded row or one presolve added (original index -1).
  int added = 0;
  for (int r = 0; r < rm; ++r) {
    EXPECT_LT(orstat[r], m0);
    const int o = post_get_orig_row_index(t.env, t.lp, r, nullptr);
    EXPECT_LT(o, m0);
    added += o < 0;
  }
  EXPECT_EQ(added, 2);
  const mipred::ReductionCase rc{c.name, c.md, {}, [](const mipred::PresolveRun &) { return true; }};
  mipred::check_reduction(rc);
}
