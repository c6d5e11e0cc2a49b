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

#include <cmath>
#include <string>
#include <vector>

#include "mipredfixture.h"
#include "presolve/linear/linear.h"
#include "problem/mip_data/indicators.h"
#include "presolve/records/lattice.h"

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

namespace {

// A model with two doubleton equations whose columns all belong to
// indicators:
//   min 2v + w   s.t.  x - w = 0,  z0 + z1 = 1,  w + v >= 8,
//   z0 = 1 -> x <= 3,  z1 = 1 -> v >= 6,
// z0, z1 binary, x, w, v in [0, 10].  With z0 = 1: w = x <= 3 and v >= 8 - w,
// best w = 3, v = 5 (13); with z1 = 1: v >= 6, w >= 2 (14).  The optimum is
// 13; ignoring either indicator, or triggering the first at the wrong value
// of its column, gives 8.
struct IndicatorDoubletons : vtest::DenseModel {
  static constexpr double kOptimum = 13;
  IndicatorDoubletons(bool protect_z1, int preind)
      : DenseModel(1, {0, 0, 0, 1, 2}, {0, 0, 0, 0, 0}, {1, 1, 10, 10, 10},
                   {{0, 0, 1, -1, 0}, {1, 1, 0, 0, 0}, {0, 0, 0, 1, 1}}, "EEG", {0, 1, 8}, {},
                   {{VRN_PARAM_PREIND, preind}, {VRN_PARAM_THREADS, 1}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, "BBCCC"), 0);
    const int x = 2, v = 4;
    const double one = 1;
    EXPECT_EQ(VRNEaddindconstr(env, lp, 0, 0, 1, 3, 'L', &x, &one, 1, nullptr), 0);
    EXPECT_EQ(VRNEaddindconstr(env, lp, 1, 0, 1, 6, 'G', &v, &one, 1, nullptr), 0);
    if (protect_z1) {
      const int z1 = 1;
      EXPECT_EQ(VRNcopyprotected(env, lp, 1, &z1), 0);
    }
  }
  Environment *E() const { return reinterpret_cast<Environment *>(env); }
  vrnlp *L() const { return reinterpret_cast<vrnlp *>(lp); }
};

// Whether x (original columns) meets the model's rows, bounds, integrality
// and both indicators.
bool indicator_doubletons_feasible(const std::vector<double> &x) {
  const double tol = 1e-6;
  for (int j = 0; j < 5; ++j)
    if (x[j] < -tol || x[j] > (j < 2 ? 1 : 10) + tol) return false;
  for (int j = 0; j < 2; ++j)
    if (std::fabs(x[j] - std::round(x[j])) > tol) return false;
  if (std::fabs(x[2] - x[3]) > tol || std::fabs(x[0] + x[1] - 1) > tol || x[3] + x[4] < 8 - tol) return false;
  if (x[0] > 0.5 && x[2] > 3 + tol) return false;
  if (x[1] > 0.5 && x[4] < 6 - tol) return false;
  return true;
}

// The aggregator takes both doubletons although every column is named by an
// indicator: x goes through x - w = 0 (fewer entries than w) and z0 through
// z0 + z1 = 1 (equal counts and magnitudes, a1 > 0).  The indicators then
// read, by hand: z1 = 0 -> w <= 3 (x = w; z0 = 1 - z1 turns the trigger
// over) and z1 = 1 -> v >= 6.  The aggregated problem, solved with those
// indicators, reaches the optimum, and its solution uncrushes to a point of
// the original model.  The same holds when z1, the column the first
// indicator moves onto, is on the caller's protected list: that protection
// stays, and the indicator protection of z0 is still lifted.
TEST(MipAggregator, IndicatorColumnsGoThroughDoubletonsAndTheirIndicatorsMove) {
  for (const bool protect_z1 : {false, true}) {
    SCOPED_TRACE(protect_z1 ? "z1 protected by the caller" : "no protected column");
    IndicatorDoubletons m(protect_z1, 1);
    ASSERT_EQ(pre_ind_reformulate(m.E(), m.L(), nullptr), 0);
    PresolveRecord *rec = mipred::setup_mip_record(m.E(), m.L(), "BBCCC");
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->indicators, nullptr);
    ASSERT_EQ(pre_run_aggregator(m.E(), m.L(), 0), 0);
    EXPECT_LT(rec->col_active[0], 0) << "z0 substituted out";
    EXPECT_LT(rec->col_active[2], 0) << "x substituted out";
    for (int j : {1, 3, 4}) EXPECT_GE(rec->col_active[j], 0) << "column " << j;
    // The caller's protection of z1 is not replaced by the indicator mark.
    if (protect_z1) {
      EXPECT_TRUE(pre_column_user_protected(rec, 1));
    }
    const IndicatorSet *set = rec->indicators;
    ASSERT_EQ(set->count, 2);
    EXPECT_EQ(set->indicator_column[0], 1);
    EXPECT_EQ(set->state[0], -1);
    EXPECT_EQ(set->constrained_column[0], 3);
    EXPECT_EQ(set->sense[0], 'L');
    EXPECT_NEAR(set->rhs[0], 3, 1e-12);
    EXPECT_EQ(set->indicator_column[1], 1);
    EXPECT_EQ(set->state[1], 1);
    EXPECT_EQ(set->constrained_column[1], 4);
    EXPECT_EQ(set->sense[1], 'G');
    EXPECT_NEAR(set->rhs[1], 6, 1e-12);
    // The incidence lists follow: z1 carries both indicators, z0 none.
    ASSERT_NE(set->by_indicator_start, nullptr);
    EXPECT_EQ(set->by_indicator_start[2] - set->by_indicator_start[1], 2u);
    EXPECT_EQ(set->by_indicator_start[1] - set->by_indicator_start[0], 0u);
    // The kept columns carry the indicator bits of what moved onto them.
    EXPECT_EQ(rec->col_flags[1] & 0x7000u, 0x7000u);
    EXPECT_EQ(rec->col_flags[3] & 0x3000u, 0x3000u);

    // The aggregated problem with its indicators, solved.
    std::vector<char> types(rec->col_type, rec->col_type + rec->orig_cols);
    ASSERT_EQ(pre_finish_presolve(m.E(), m.L(), rec), 0);
    rec = m.L()->presolve;
    ASSERT_NE(rec, nullptr);
    vrnlp *red = rec->reduced;
    ASSERT_NE(red, nullptr);
    const int pn = red->data->ncols;
    std::string ptype(static_cast<size_t>(pn), 'C');
    for (int j = 0; j < rec->orig_cols; ++j)
      if (rec->maps.col_map[j] >= 0 && rec->maps.col_map[j] < pn) ptype[rec->maps.col_map[j]] = types[j];
    VRNLPptr rlp = reinterpret_cast<VRNLPptr>(red);
    ASSERT_EQ(VRNcopyctype(m.env, rlp, ptype.c_str()), 0);
    ASSERT_EQ(pre_build_presolved_indicators(m.E(), m.L(), red, rec->maps.col_map, rec->maps.row_map), 0);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_PREIND, 0), 0);
    ASSERT_EQ(VRNmipopt(m.env, rlp), 0);
    std::vector<double> px(static_cast<size_t>(pn)), x(5);
    ASSERT_EQ(VRNgetx(m.env, rlp, px.data(), 0, pn - 1), 0);
    ASSERT_EQ(post_uncrush_x(m.E(), m.L(), x.data(), px.data(), 5), 0);
    EXPECT_TRUE(indicator_doubletons_feasible(x));
    EXPECT_NEAR(x[3] + 2 * x[4], IndicatorDoubletons::kOptimum, 1e-6);
  }
}

// The whole search, with and without presolve, finds the hand-derived optimum
// and a solution that meets both indicators.
TEST(MipAggregator, IndicatorDoubletonModelSolvesToItsOptimum) {
  for (const int preind : {0, 1}) {
    SCOPED_TRACE(preind);
    IndicatorDoubletons m(false, preind);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    double obj = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &obj), 0);
    EXPECT_NEAR(obj, IndicatorDoubletons::kOptimum, 1e-6);
    std::vector<double> x(5);
    ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, 4), 0);
    EXPECT_TRUE(indicator_doubletons_feasible(x));
  }
}

}  // namespace
