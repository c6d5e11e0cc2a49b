// Rows made sparser by multiples of equality rows: the combinations chosen on
// crafted rows (which multiple, which rows, the sides, the fill-in in both
// matrix copies), the records pushed for the duals, the switches of the
// driver, and end to end on small Netlib models, where the values postsolve
// maps back and the crushed duals are checked independently.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "postsolve_check.h"
#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/linear/linear.h"
#include "presolve/setup/setup.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/lifecycle.h"
#include "optimality.h"
#include "problem/model/problem_record.h"
#include "test_support.h"
#include "virnolib.h"
#include "runtime/infinity.h"

namespace {

// A small model built through the API: rows given by sense, rhs and dense
// coefficients (ranges for 'R' rows).
struct Tiny : vtest::DenseModel {
  Tiny(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, std::vector<std::vector<double>> rows,
       std::string sense, std::vector<double> rhs, std::vector<double> rng = {})
      : DenseModel(1, obj, lb, ub, rows, sense, rhs, rng, {{VRN_PARAM_SIMDISPLAY, 0}}) {}
  ~Tiny() {
    if (lp) pre_discard_presolve(env, lp);
  }
  PresolveRecord *setup() {
    EXPECT_EQ(pre_setup_presolve(env, lp, 1, nullptr), 0);
    return lp->presolve;
  }
};

using Row = std::map<int, double>;

// Active entries of row i in the record's row-wise copy.
Row row_of(const PresolveRecord *rec, int i) {
  Row r;
  for (int64_t k = rec->row_beg[i]; k < rec->row_beg[i + 1]; ++k)
    if (rec->col_active[rec->row_ind[k]] >= 0) r[rec->row_ind[k]] = rec->row_val[k];
  return r;
}

// Empty when the column-wise copy holds exactly the entries of the row-wise
// copy and the active counts match both.
std::string copies_agree(const PresolveRecord *rec) {
  std::map<std::pair<int, int>, double> by_row, by_col;
  for (int i = 0; i < rec->orig_rows; ++i) {
    if (rec->row_active[i] < 0) continue;
    Row r = row_of(rec, i);
    if (static_cast<int>(r.size()) != rec->row_active[i]) return "row " + std::to_string(i) + " count";
    for (auto [j, v] : r) by_row[{i, j}] = v;
  }
  for (int j = 0; j < rec->orig_cols; ++j) {
    if (rec->col_active[j] < 0) continue;
    int c = 0;
    for (int64_t k = rec->col_beg[j]; k < rec->col_beg[j + 1]; ++k)
      if (rec->row_active[rec->col_ind[k]] >= 0) {
        by_col[{rec->col_ind[k], j}] = rec->col_val[k];
        ++c;
      }
    if (c != rec->col_active[j]) return "column " + std::to_string(j) + " count";
  }
  return by_row == by_col ? "" : "the copies differ";
}

int combination_records(const PresolveRecord *rec) {
  int c = 0;
  for (const PostsolveRecord *r = rec->stack; r; r = r->next) c += r->kind == PK_ROW_COMBINATION;
  return c;
}

// One crafted case: row 0 is the equality row e, row 1 the row R.
struct Case {
  const char *what;
  std::vector<double> e, R;
  char sense;              // of R
  double rhs, rng;         // of R (rng for 'R')
  double erhs;             // of e
  Row want;                // R afterwards
  double want_lo, want_hi; // R's sides afterwards
  double lam;              // the multiple used (0: not combined)
};

class Combination : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(Combination, RowTakesTheMultipleThatRemovesMost) {
  const Case &c = GetParam();
  const int n = static_cast<int>(c.e.size());
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 10.0);
  std::string sense = std::string("E") + c.sense;
  Tiny t(obj, lb, ub, {c.e, c.R}, sense, {c.erhs, c.rhs}, {0.0, c.rng});
  PresolveRecord *rec = t.setup();
  ASSERT_TRUE(rec);
  Row before = row_of(rec, 1);
  ASSERT_EQ(pre_sparsify_by_equalities(t.env, t.lp, rec), 0);
  EXPECT_EQ(copies_agree(rec), "");
  if (c.lam == 0) {
    EXPECT_EQ(row_of(rec, 1), before);
    EXPECT_EQ(combination_records(rec), 0);
    return;
  }
  EXPECT_EQ(row_of(rec, 1), c.want);
  EXPECT_DOUBLE_EQ(rec->row_lo[1], c.want_lo);
  EXPECT_DOUBLE_EQ(rec->row_hi[1], c.want_hi);
  // e itself is untouched.
  Row e;
  for (int j = 0; j < n; ++j)
    if (c.e[j] != 0) e[j] = c.e[j];
  EXPECT_EQ(row_of(rec, 0), e);
  ASSERT_EQ(combination_records(rec), 1);
  const PostsolveRecord *r = rec->stack;
  EXPECT_EQ(r->index, 1);
  EXPECT_EQ(r->ints[0], 0);
  EXPECT_DOUBLE_EQ(r->doubles[0], c.lam);
  // Activity bounds of the new row over x in [0, 10].
  double mn = 0, mx = 0;
  for (auto [j, v] : c.want) (v > 0 ? mx : mn) += 10 * v;
  EXPECT_DOUBLE_EQ(rec->row_min_act[1], mn);
  EXPECT_DOUBLE_EQ(rec->row_max_act[1], mx);
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, Combination,
    ::testing::Values(
        Case{"contained", {1, 1, 1, 0, 0}, {1, 1, 1, 1, 1}, 'L', 4, 0, 1, {{3, 1.0}, {4, 1.0}}, -kInf, 3, -1},
        Case{"brings in more than it saves", {1, 1, -1, 0}, {1, 1, 0, 1}, 'L', 2, 0, 0, {}, 0, 0, 0},
        Case{"multiple above 20", {1, 1, 1, 0}, {30, 30, 30, 1}, 'L', 5, 0, 1, {}, 0, 0, 0},
        Case{"multiple of exactly 20", {1, 1, 1, 0}, {20, 20, 20, 1}, 'L', 25, 0, 1, {{3, 1.0}}, -kInf, 5, -20},
        Case{"fill-in", {1, 1, 1, 1, 0}, {1, 1, 1, 0, 1}, 'G', 1, 0, 2, {{3, -1.0}, {4, 1.0}}, -1, kInf, -1},
        Case{"first multiple on a tie", {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 2, 2, 2, 1}, 'L', 10, 0, 1,
             {{3, 1.0}, {4, 1.0}, {5, 1.0}, {6, 1.0}}, -kInf, 9, -1},
        Case{"second multiple removes more", {1, 1, 1, 1, 1, 1, 0}, {1, 2, 2, 2, 2, 2, 1}, 'L', 10, 0, 1,
             {{0, -1.0}, {6, 1.0}}, -kInf, 8, -2},
        Case{"ranged row keeps its range", {1, 1, 1, 0}, {1, 1, 1, 1}, 'R', 2, 3, 1, {{3, 1.0}}, 1, 4, -1},
        Case{"equality row stays one", {2, 2, 2, 0}, {-1, -1, -1, 1}, 'E', 0, 0, 3, {{3, 1.0}}, 1.5, 1.5, 0.5},
        Case{"two-entry equality", {1, 1, 0}, {3, 3, 1}, 'L', 4, 0, 1, {{2, 1.0}}, -kInf, 1, -3}),
    [](const ::testing::TestParamInfo<Case> &info) {
      std::string s = info.param.what;
      for (char &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

TEST(Sparsify, ARowIsCombinedWithSeveralEqualityRowsAndTheDualsFollow) {
  // R meets two equality rows; both combinations happen, and the duals
  // postsolve gives back are optimal in the problem as given: maximise
  // x4 + x5 (minimise -x4 - x5), where the optimum needs R's dual moved onto
  // the equality rows.
  //   e1: x0 + x1 + x2 = 1
  //   e2: x6 + x7 + x8 = 1
  //   R : x0 + x1 + x2 + x3 + x4 + x6 + x7 + x8 <= 5
  std::vector<double> obj = {1, 2, 3, 0, -1, 0, 1, 2, 3};
  std::vector<double> lb(9, 0.0), ub(9, 10.0);
  std::vector<std::vector<double>> rows = {
      {1, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 1, 1}, {1, 1, 1, 1, 1, 0, 1, 1, 1}};
  Tiny t(obj, lb, ub, rows, "EEL", {1, 1, 5});
  VRNsetintparam(t.env, 1071, 4);
  // Only the combinations: every other reduction off.
  VRNsetlongparam(t.env, 1145, ((1LL << 19) - 1) & ~(1LL << 12));
  VRNsetintparam(t.env, VRN_PARAM_PREDUAL, -1);
  ASSERT_EQ(pre_run_presolve(t.env, t.lp, 1, nullptr), 0);
  PresolveRecord *rec = t.lp->presolve;
  ASSERT_TRUE(rec);
  EXPECT_EQ(combination_records(rec), 2);
  EXPECT_EQ(row_of(rec, 2), (Row{{3, 1.0}, {4, 1.0}}));
  EXPECT_DOUBLE_EQ(rec->row_hi[2], 3.0);
  ASSERT_TRUE(rec->reduced);
  VRNsetintparam(t.env, VRN_PARAM_PREIND, 0);
  ASSERT_EQ(VRNprimopt(t.env, rec->reduced), 0);
  ASSERT_EQ(VRNgetstat(t.env, rec->reduced), 1);
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(t.env, t.lp, &model));
  std::vector<double> x(9), pi(3), slack(3), dj(9);
  std::vector<int> cstat(9), rstat(3);
  ASSERT_EQ(post_build_original_solution(t.env, t.lp, x.data(), pi.data(), slack.data(), dj.data(), cstat.data(),
                                         rstat.data()),
            0);
  EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi, .cstat = cstat, .rstat = rstat}), "");
  // Optimum: x0 = x6 = 1 (cheapest in each equality), x4 = 3: objective 1 + 1 - 3.
  EXPECT_NEAR(vtest::objective_of(model, x), -1.0, 1e-9);
  // Slacks from the rows as given.
  EXPECT_NEAR(slack[2], 5 - (x[0] + x[1] + x[2] + x[3] + x[4] + x[6] + x[7] + x[8]), 1e-12);
  // The duals moved: y_R = -1, so each equality row takes its cheapest cost + 1.
  EXPECT_NEAR(pi[2], -1.0, 1e-9);
  EXPECT_NEAR(pi[0], 2.0, 1e-9);
  EXPECT_NEAR(pi[1], 2.0, 1e-9);
  // Crushing them gives the presolved duals, uncrushing gives them back.
  std::vector<double> ppi(3), back(3);
  ASSERT_EQ(VRNcrushpi(t.env, t.lp, pi.data(), ppi.data()), 0);
  EXPECT_NEAR(ppi[0], 1.0, 1e-9);
  EXPECT_NEAR(ppi[1], 1.0, 1e-9);
  EXPECT_NEAR(ppi[2], -1.0, 1e-9);
  std::vector<double> rpi(3);
  ASSERT_EQ(VRNsolution(t.env, rec->reduced, nullptr, nullptr, nullptr, rpi.data(), nullptr, nullptr), 0);
  ASSERT_EQ(VRNuncrushpi(t.env, t.lp, back.data(), rpi.data()), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], pi[i], 1e-9) << i;
}

TEST(Sparsify, ARowThatCancelsCompletelyIsSettledByItsSides) {
  // R = 2 e: the combination leaves R empty with sides shifted by -2; the
  // empty-row reduction then removes it (rhs 3: 0 <= 1) or finds the model
  // infeasible (rhs 1: 0 <= -1).  Only those two reductions run.
  for (double rhs : {3.0, 1.0}) {
    Tiny t({1, 1, 1}, {0, 0, 0}, {10, 10, 10}, {{1, 1, 1}, {2, 2, 2}}, "EL", {1, rhs});
    VRNsetintparam(t.env, 1071, 4);
    VRNsetlongparam(t.env, 1145, ((1LL << 19) - 1) & ~(1LL << 12) & ~(1LL << 3));
    VRNsetintparam(t.env, VRN_PARAM_PREDUAL, -1);
    const int st = pre_run_presolve(t.env, t.lp, 1, nullptr);
    if (rhs == 1.0) {
      EXPECT_EQ(st, 1117);
      EXPECT_FALSE(t.lp->presolve);
      continue;
    }
    ASSERT_EQ(st, 0);
    PresolveRecord *rec = t.lp->presolve;
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->row_active[1], -1);
    EXPECT_EQ(combination_records(rec), 1);
    ASSERT_TRUE(rec->reduced);
    EXPECT_EQ(VRNgetnumrows(t.env, rec->reduced), 1);
  }
}

TEST(Sparsify, RunsOnlyWhenAskedAndNotMasked) {
  struct Setting {
    int h1071, h1159;
    long long mask;
    bool runs;
  };
  const Setting settings[] = {
      {1, 0, 0, false},                // the default
      {4, 0, 0, true},                 // bit of value 4 of hidden 1071
      {5, 0, 0, true},
      {3, 0, 0, false},                // its other bits do not ask for it
      {1, 1, 0, true},                 // bit of value 1 of hidden 1159
      {4, 0, 1LL << 12, false},        // masked
  };
  for (const Setting &s : settings) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, 1071, s.h1071);
    VRNsetintparam(env, 1159, s.h1159);
    VRNsetlongparam(env, 1145, s.mask);
    VRNLPptr lp = VRNcreateprob(env, &st, "blend");
    ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("netlib/blend.mps.gz").c_str(), nullptr), 0);
    ASSERT_EQ(pre_run_presolve(env, lp, 1, nullptr), 0);
    ASSERT_TRUE(lp->presolve);
    EXPECT_EQ(combination_records(lp->presolve) > 0, s.runs) << s.h1071 << " " << s.h1159 << " " << s.mask;
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

namespace {

class SparsifiedSmallNetlib : public ::testing::TestWithParam<std::string> {};

}  // namespace

// Small models where rows are combined: the whole presolve with the
// combinations on gives values that are optimal in the original problem and
// reach the known optimum.
TEST_P(SparsifiedSmallNetlib, PostsolvedSolutionIsOptimal) {
  double opt = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", GetParam(), &opt));
  vtest::ReadModel r(GetParam(), {{VRN_PARAM_SIMDISPLAY, 0}, {1071, 5}}, true);
  ASSERT_TRUE(r.lp);
  VRNENVptr env = r.env;
  VRNLPptr lp = r.lp;
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(env, lp, &model));
  ASSERT_EQ(pre_run_presolve(env, lp, 1, nullptr), 0);
  ASSERT_TRUE(lp->presolve);
  EXPECT_GT(combination_records(lp->presolve), 0);
  EXPECT_EQ(copies_agree(lp->presolve), "");
  ASSERT_TRUE(lp->presolve->reduced);
  double z = 0;
  ASSERT_NO_FATAL_FAILURE(pcheck::check_postsolved(env, lp, model, &z));
  EXPECT_NEAR(z, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
  // The final run from the mapped-back basis reaches the optimum too.
  pre_discard_presolve(env, lp);
  VRNsetintparam(env, VRN_PARAM_PREIND, 1);
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), 1);
  ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
}

INSTANTIATE_TEST_SUITE_P(Models, SparsifiedSmallNetlib, ::testing::Values("blend", "share2b", "scorpion", "bore3d"));
