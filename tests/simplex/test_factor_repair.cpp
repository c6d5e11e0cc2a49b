// The simplex's side of its basis factorization: the repair of a singular
// basis, the head sort and the follow-up of the factorization's reports keep
// the simplex's records in step with the basis.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../lu/test_factor_support.h"
#include "../lu/test_variants.h"
#include "simplex/dual/driver.h"
#include "lu/lu.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/intstatus.h"
#include "runtime/message.h"
#include "simplex/shared/factor_repair.h"
#include "simplex/primal/state.h"
#include "test_support.h"

using ftest::Column;
using ftest::Lp;

namespace {

template <class Tr> class RepairVariant : public ::testing::Test {};
TYPED_TEST_SUITE(RepairVariant, ftest::AllVariants, ftest::VariantName);

}  // namespace

TEST(BasisHeadSort, DualMarksFollowTheirVariables) {
  vtest::TestEnv env;
  Lp p(env, 4, {}, "LLLL");
  int heads[4] = {3, 0, 2, 1};
  for (int i = 0; i < 4; ++i) p.head[i] = heads[i];
  std::vector<int32_t> marks(4, 0), list{0, 3};
  marks[0] = 32;  // the variable 3 sits at position 0
  marks[3] = 7;   // the variable 1 sits at position 3
  DualState ds{};
  ds.row_marks = marks.data();
  ds.row_list = list.data();
  ds.row_list_size = 2;
  p.lp.dual_state = &ds;
  p.si.bounds_modified = 1;
  std::vector<int> perm(4);
  std::vector<double> scratch(4);
  spx_sort_basis_head(&p.lp, perm.data(), scratch.data(), env_counter(env));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.head[i], i);
  EXPECT_EQ(marks[3], 32);  // variable 3 is now at position 3
  EXPECT_EQ(marks[1], 7);   // variable 1 is now at position 1
  EXPECT_EQ(marks[0], 0);
  p.lp.dual_state = nullptr;
}

// The row list lent by the pricing record is the scratch of one leaving-row
// search: whatever it holds (zeros of a fresh record, entries a longer earlier
// search left, repeats, or no list at all), every mark goes with its variable.
TEST(BasisHeadSort, DualMarksFollowTheirVariablesWhateverTheRowListHolds) {
  struct Case {
    const char *what;
    std::vector<int32_t> list;  // empty: no list lent
  };
  const std::vector<Case> cases{
      {"the marked positions", {1, 4}},
      {"zeros of a fresh record", {0, 0, 0, 0, 0, 0}},
      {"stale entries with repeats", {2, 2, 5, 1, 3, 3}},
      {"entries of unmarked positions only", {0, 2, 3, 5, 0, 2}},
      {"no list", {}},
  };
  const int m = 6;
  // Position i holds variable heads[i]; positions 1 and 4 carry marks.
  const int heads[m] = {4, 5, 3, 0, 1, 2};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vtest::TestEnv env;
    Lp p(env, m, {}, "LLLLLL");
    for (int i = 0; i < m; ++i) p.head[i] = heads[i];
    std::vector<int32_t> marks(m, 0), list = c.list;
    marks[1] = 32;  // variable 5
    marks[4] = 33;  // variable 1
    DualState ds{};
    ds.row_marks = marks.data();
    ds.row_list = list.empty() ? nullptr : list.data();
    ds.row_list_size = static_cast<int32_t>(list.size());
    p.lp.dual_state = &ds;
    p.si.bounds_modified = 1;
    std::vector<int> perm(m);
    std::vector<double> scratch(m);
    spx_sort_basis_head(&p.lp, perm.data(), scratch.data(), env_counter(env));
    for (int i = 0; i < m; ++i) EXPECT_EQ(p.head[i], i);
    // The sorted head puts variable v at position v.
    for (int i = 0; i < m; ++i) EXPECT_EQ(marks[i], i == 5 ? 32 : i == 1 ? 33 : 0) << "position " << i;
    p.lp.dual_state = nullptr;
  }
}

// The factorization with the simplex's repairs, in each variant.

TYPED_TEST(RepairVariant, RepairsRankDeficiencyWithSlacks) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // Columns 0 and 1 are equal: one of them leaves, the slack of the row without
  // a pivot comes in.
  std::vector<Column> cols{{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{2, 1.0}}};
  Lp p(env, 3, cols, "LLL");
  p.head[0] = 0;
  p.head[1] = 1;
  p.head[2] = 2;
  p.cstat[0] = p.cstat[1] = p.cstat[2] = 1;
  p.ub[0] = p.ub[1] = 10;
  double mk = 0.01;
  int st = spx_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13);
  EXPECT_EQ(st, ISTAT_BASIS_REPAIRED);
  EXPECT_EQ(p.bh.nrepairs, 1);
  EXPECT_DOUBLE_EQ(mk, 0.1);
  int structural = 0, slacks = 0;
  for (int k = 0; k < 3; ++k) {
    if (p.head[k] < 3)
      ++structural;
    else
      ++slacks;
  }
  EXPECT_EQ(structural, 2);
  EXPECT_EQ(slacks, 1);
  EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-14);
  // The column that left is nonbasic at a bound.
  int left = p.head[0] == 0 || p.head[1] == 0 || p.head[2] == 0 ? 1 : 0;
  EXPECT_TRUE(p.cstat[left] == 0 || p.cstat[left] == 2);
}

TYPED_TEST(RepairVariant, RepairsWithArtificialColumnsWhereNoSlackExists) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  std::vector<Column> cols{{{0, 1.0}, {1, 2.0}}, {{0, 2.0}, {1, 4.0}}, {{2, 1.0}}};
  Lp p(env, 3, cols, "EEE");
  p.head[0] = 0;
  p.head[1] = 1;
  p.head[2] = 2;
  double mk = 0.01;
  EXPECT_EQ(spx_factor_basis(env, &p.lp, &mk, 0, nullptr, 1e-13), ISTAT_BASIS_REPAIRED);
  EXPECT_EQ(p.data.ncols_total, p.data.nlogical_end + 1);
  int artificial = -1;
  for (int k = 0; k < 3; ++k)
    if (p.head[k] >= p.data.nlogical_end) artificial = p.head[k];
  ASSERT_GE(artificial, 0);
  EXPECT_EQ(p.slackcoef[artificial - p.n], 1.0);
  EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-14);
  // Without repair: the threshold stays and the repair count is not consulted.
  EXPECT_DOUBLE_EQ(mk, 0.01);
  EXPECT_EQ(p.bh.nrepairs, 0);
}

TYPED_TEST(RepairVariant, SingularLpLikeBasisIsRepaired) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  auto g = ftest::lp_like_basis(150, 30, 3, 0.3, 21);
  // Duplicate a nucleus column over another one: rank deficiency.
  int n = static_cast<int>(g.cols.size());
  g.cols[n - 1] = g.cols[n - 2];
  Lp p(env, 150, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), p.head.begin());
  double mk = 0.01;
  EXPECT_EQ(spx_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13), ISTAT_BASIS_REPAIRED);
  EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-10);
  EXPECT_LT(ftest::dense_solve_error(p, 2), 1e-9);
}

TYPED_TEST(RepairVariant, MessagesGoToTheWarningChannel) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  std::vector<Column> cols{{{0, 1.0}}, {{0, 1.0}}};
  Lp p(env, 2, cols, "LL");
  p.head[0] = 0;
  p.head[1] = 1;
  std::string text;
  auto sink = [](void *h, const char *msg) { *static_cast<std::string *>(h) += msg; };
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &text, sink), 0);
  p.si.itcnt = 5;
  double mk = 0.01;
  EXPECT_EQ(spx_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13), ISTAT_BASIS_REPAIRED);
  EXPECT_NE(text.find("Repairing basis singularity.\n"), std::string::npos);
  EXPECT_NE(text.find("Markowitz threshold set to 0.1\n"), std::string::npos);
  msg_del_func_dest(env, env->channel_ptr[1], &text, sink);
}

TYPED_TEST(RepairVariant, LeavingColumnsBecomeSuperbasicOrFixed) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // Columns 0 and 1 are parallel; with a primal state the one that leaves sits
  // strictly inside its bounds and becomes superbasic.
  std::vector<Column> cols{{{0, 1.0}, {1, 1.0}}, {{0, 2.0}, {1, 2.0}}, {{2, 1.0}}};
  Lp p(env, 3, cols, "LLL");
  for (int k = 0; k < 3; ++k) {
    p.head[k] = k;
    p.cstat[k] = 1;
    p.xbasic[k] = 0.5;
  }
  p.ub[0] = p.ub[1] = p.ub[2] = 1.0;
  std::vector<double> wl(p.lb), wu(p.ub);
  PrimalState ps{};
  ps.lower = wl.data();
  ps.upper = wu.data();
  p.lp.primal_state = &ps;
  std::string text;
  auto sink = [](void *h, const char *msg) { *static_cast<std::string *>(h) += msg; };
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &text, sink), 0);
  double mk = 0.01;
  EXPECT_EQ(spx_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13), ISTAT_BASIS_REPAIRED);
  int left = -1;
  for (int j = 0; j < 2; ++j)
    if (p.head[0] != j && p.head[1] != j && p.head[2] != j) left = j;
  ASSERT_GE(left, 0);
  EXPECT_EQ(p.cstat[left], 3);
  ASSERT_EQ(p.si.primal_superbasics.count, 1);
  EXPECT_EQ(p.si.primal_superbasics.columns[0], left);
  EXPECT_EQ(p.si.primal_superbasics.values[0], 0.5);
  EXPECT_NE(text.find("Added to 1 columns superbasic list.\n"), std::string::npos);
  EXPECT_EQ(text.find("fixed because of singularity"), std::string::npos);
  // Once the repairs exceed the fix threshold the leaving column is fixed.
  text.clear();
  for (int k = 0; k < 3; ++k) p.head[k] = k;
  p.data.ncols_total = p.data.nlogical_end;
  p.bh.fix_threshold = 0;
  p.bh.nrepairs = 1;
  EXPECT_EQ(spx_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13), ISTAT_BASIS_REPAIRED);
  EXPECT_NE(text.find("Variable 'x"), std::string::npos);
  EXPECT_NE(text.find("' fixed because of singularity.\n"), std::string::npos);
  int fixed = 0;
  for (int j = 0; j < 2; ++j) fixed += p.colmark[j] == 32;
  EXPECT_EQ(fixed, 1);
  msg_del_func_dest(env, env->channel_ptr[1], &text, sink);
  p.lp.primal_state = nullptr;
}

TYPED_TEST(RepairVariant, AnUpdateLeftToARefactorizationIsAnsweredByTheMethodsEntry) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // A slack basis; column 0 enters at position 0, and the update leaves the
  // basis to a refactorization.
  std::vector<Column> cols{{{0, 2.0}, {1, 1.0}}};
  // Without a DualState the primal's refactorization answers the update that
  // found no room, and the one the refactor rule asks for under method 1.
  struct Case {
    int kind, method;
  };
  for (Case c : {Case{LU_REFACTOR_NO_ROOM, 0}, Case{LU_REFACTOR_BY_RULE, 1}}) {
    Lp p(env, 3, cols, "LLL");
    p.si.method = c.method;
    for (int k = 0; k < 3; ++k) {
      p.head[k] = p.slack_of_row(k);
      p.cstat[p.head[k]] = 1;
    }
    for (int i = 0; i < 3; ++i) p.rhs[i] = 2.0 + i;
    ASSERT_EQ(spx_factor_basis(env, &p.lp, &p.bh.markowitz, 1, nullptr, p.bh.singtol), 0);
    p.cstat[p.head[0]] = 0;
    p.cstat[0] = 1;
    p.head[0] = 0;  // as the update leaves it
    const int64_t count = p.bh.factor_count;
    const int64_t work = p.work();
    LuReport report{};
    report.refactor = c.kind;
    EXPECT_EQ(spx_follow_lu_report(env, &p.lp, &report), 0);
    EXPECT_EQ(report.refactor, 0);
    EXPECT_EQ(p.bh.factor_count, count + 1);
    EXPECT_GT(p.work(), work);
    EXPECT_TRUE(p.lp.factor->factored);
    EXPECT_LT(ftest::reconstruction_error<TypeParam>(p), 1e-14);
    // The basic values of the new basis: x0 = 1 from row 0, slacks 2 and 4.
    EXPECT_DOUBLE_EQ(p.xbasic[0], 1.0);
    EXPECT_DOUBLE_EQ(p.xbasic[1], 2.0);
    EXPECT_DOUBLE_EQ(p.xbasic[2], 4.0);
  }
}
