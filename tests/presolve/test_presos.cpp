// SOS sets in the mixed-integer presolve and the way back of its compact
// records: the SOS pass run on the record of crafted models (fixings,
// contradictions, compaction, covering rows), the transfer of the surviving
// sets and of the priority order to a presolved problem with its SOS map,
// and the compact records of the definition list applied by crush and
// uncrush in the order they were made among the postsolve stack records.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/integer/integer.h"
#include "presolve/integer/sos_sets.h"
#include "presolve/setup/setup.h"
#include "presolve/records/lifecycle.h"
#include "presolve/records/definitions.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/sos_sets.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// The record of a mixed-integer model as loaded (the record is set up for
// the problem's linear part, as the mixed-integer road does).
PresolveRecord *setup_mip_record(VRNENVptr env, VRNLPptr lp) {
  const int32_t type = lp->probtype;
  lp->probtype = LP_PROB_LP;
  EXPECT_EQ(pre_setup_presolve(env, lp, 1, nullptr), 0);
  lp->probtype = type;
  return lp->presolve;
}

// A model with SOS sets; the record set up on it (no reduction run).
struct SosModel : vtest::DenseModel {
  SosModel(std::vector<double> lb, std::vector<double> ub, std::vector<std::vector<double>> rows, std::string sense,
           std::vector<double> rhs, std::string ctype)
      : DenseModel(1, std::vector<double>(lb.size(), 1.0), lb, ub, rows, sense, rhs) {
    EXPECT_EQ(VRNcopyctype(env, lp, ctype.c_str()), 0);
  }
  ~SosModel() {
    if (lp) pre_discard_presolve(env, lp);
  }
  void add_set(char type, std::vector<int> members) {
    std::vector<double> w;
    for (size_t k = 0; k < members.size(); ++k) w.push_back(static_cast<double>(k + 1));
    const int beg = 0;
    ASSERT_EQ(VRNaddsos(env, lp, 1, static_cast<int>(members.size()), &type, &beg, members.data(), w.data(),
                        nullptr),
              0);
  }
  PresolveRecord *setup() { return setup_mip_record(env, lp); }
  bool fixed_zero(int j) const { return lp->presolve->col_active[j] < 0 && lp->presolve->ub[j] == 0.0; }
};

std::vector<double> zeros(int n) { return std::vector<double>(n, 0.0); }
std::vector<double> ones(int n) { return std::vector<double>(n, 1.0); }

}  // namespace

TEST(SosPresolve, OneForcedMemberOfATypeOneSetFixesTheOthersAndRemovesTheSet) {
  // x0 >= 0.5 is forced nonzero: x1, x2, x3 must be zero.
  std::vector<double> lb = {0.5, 0, 0, 0};
  SosModel m(lb, ones(4), {{1, 1, 1, 1}}, "L", {10}, "CCCC");
  m.add_set('1', {0, 1, 2, 3});
  PresolveRecord *rec = m.setup();
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec->sos, nullptr);
  EXPECT_EQ(pre_reduce_sos(m.env, m.lp, rec), 0);
  for (int j = 1; j < 4; ++j) EXPECT_TRUE(m.fixed_zero(j)) << j;
  EXPECT_GE(rec->col_active[0], 0);
  EXPECT_EQ(rec->sos, nullptr);  // no set left: the store is freed
  EXPECT_EQ(rec->sos_map[0], -1);
  EXPECT_EQ(rec->major_counts[0], 1);
  EXPECT_NE(m.out.text.find("MIP Presolve eliminated 1 redundant SOS constraints.\n"), std::string::npos)
      << m.out.text;
}

TEST(SosPresolve, ContradictoryForcedMembersAreInfeasible) {
  struct Case {
    char type;
    std::vector<double> lb;  // forced members have a positive lower bound
    int status;
  };
  const Case cases[] = {
      {'2', {0, 0.5, 0, 0.5, 0}, VRNERR_PRESLV_INF},  // positions 2 and 4: not adjacent
      {'2', {0, 0.5, 0.5, 0, 0}, 0},                   // adjacent: allowed
      {'1', {0, 0.5, 0, 0.5, 0}, VRNERR_PRESLV_INF},  // two in a type-1 set
      {'2', {0.5, 0.5, 0.5, 0, 0}, VRNERR_PRESLV_INF},  // three in a type-2 set
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + std::to_string(c.status));
    SosModel m(c.lb, ones(5), {{1, 1, 1, 1, 1}}, "L", {10}, "CCCCC");
    m.add_set(c.type, {0, 1, 2, 3, 4});
    PresolveRecord *rec = m.setup();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(pre_reduce_sos(m.env, m.lp, rec), c.status);
    const bool said = m.out.text.find("Inconsistency between regular and SOS constraints.\n") != std::string::npos;
    EXPECT_EQ(said, c.status != 0) << m.out.text;
  }
}

TEST(SosPresolve, OneForcedMemberOfATypeTwoSetKeepsOnlyItsNeighbours) {
  // Nine members, the fifth forced: 1-3 and 7-9 are fixed, 4-6 stay a set.
  std::vector<double> lb = zeros(9);
  lb[4] = 0.5;
  SosModel m(lb, ones(9), {std::vector<double>(9, 1.0)}, "L", {20}, "CCCCCCCCC");
  m.add_set('2', {0, 1, 2, 3, 4, 5, 6, 7, 8});
  PresolveRecord *rec = m.setup();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(pre_reduce_sos(m.env, m.lp, rec), 0);
  for (int j : {0, 1, 2, 6, 7, 8}) EXPECT_TRUE(m.fixed_zero(j)) << j;
  for (int j : {3, 4, 5}) EXPECT_GE(rec->col_active[j], 0) << j;
  ASSERT_NE(rec->sos, nullptr);
  ASSERT_EQ(rec->sos->count, 1);
  ASSERT_EQ(rec->sos->begins[1] - rec->sos->begins[0], 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(rec->sos->members[k], 3 + k);
  EXPECT_EQ(rec->sos_map[0], 0);
  EXPECT_EQ(rec->col_flags[4] & PRE_COL_SOS_MEMBER, PRE_COL_SOS_MEMBER);
  EXPECT_EQ(rec->col_flags[0] & PRE_COL_SOS_MEMBER, 0u);
}

TEST(SosPresolve, ATypeOneSetCoveredByAnEqualityRowGivesWayToTheRow) {
  // x0 + x1 + x2 + x3 = 1 says what the set says when every member lies in
  // [0, 1]: the set goes and its members become binaries.  With an upper
  // bound 2 nothing happens.
  for (double u3 : {1.0, 2.0}) {
    SCOPED_TRACE(u3);
    std::vector<double> ub = {1, 1, 1, u3};
    SosModel m(zeros(4), ub, {{1, 1, 1, 1}}, "E", {1}, "CCCC");
    m.add_set('1', {0, 1, 2, 3});
    PresolveRecord *rec = m.setup();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(pre_reduce_sos(m.env, m.lp, rec), 0);
    if (u3 == 1.0) {
      EXPECT_EQ(rec->sos, nullptr);
      EXPECT_EQ(rec->sos_map[0], -1);
      if (rec->col_type) {
        for (int j = 0; j < 4; ++j) EXPECT_EQ(rec->col_type[j], 'B') << j;
      }
    } else {
      ASSERT_NE(rec->sos, nullptr);
      EXPECT_EQ(rec->sos->count, 1);
      EXPECT_EQ(rec->sos_map[0], 0);
    }
    for (int j = 0; j < 4; ++j) EXPECT_GE(rec->col_active[j], 0);
  }
}

TEST(SosPresolve, SetsShrinkingBelowTheirSizeAreDroppedAndANegativeMemberIsNotAnalysed) {
  // All members but one fixed at zero by their bounds: the set is dropped.
  {
    SosModel m(zeros(3), {0, 1, 0}, {{1, 1, 1}}, "L", {5}, "CCC");
    m.add_set('1', {0, 1, 2});
    PresolveRecord *rec = m.setup();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(pre_reduce_sos(m.env, m.lp, rec), 0);
    EXPECT_EQ(rec->sos, nullptr);
    EXPECT_EQ(rec->sos_map[0], -1);
  }
  // A member with lower bound -1: the set's rows are not used; the row
  // x0 + x1 + x2 >= 5 (which no two members can meet at bound 1) stays.
  {
    SosModel m({-1, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, "G", {5}, "CCC");
    m.add_set('1', {0, 1, 2});
    PresolveRecord *rec = m.setup();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(pre_reduce_sos(m.env, m.lp, rec), 0);
    EXPECT_GE(rec->row_active[0], 0);
  }
}

TEST(SosPresolve, RowsTheSetSettlesOrContradicts) {
  // A type-1 set of members in [0, 1]: at most one is nonzero.
  struct Case {
    std::vector<std::vector<double>> rows;
    std::string sense;
    std::vector<double> rhs;
    int status;
    bool first_row_removed;
    std::vector<int> fixed;  // members fixed at zero
  };
  const Case cases[] = {
      // x0 + x1 + x2 <= 1.5 can never be violated: removed.
      {{{1, 1, 1}, {1, 1, 0}}, "LL", {1.5, 9}, 0, true, {}},
      // 2 x0 + x1 + x2 >= 1.5: only x0 can carry it; x1, x2 fixed at zero.
      {{{2, 1, 1}, {1, 1, 0}}, "GL", {1.5, 9}, 0, false, {1, 2}},
      // x0 + x1 + x2 >= 2: no single member reaches it.
      {{{1, 1, 1}, {1, 1, 0}}, "GL", {2, 9}, VRNERR_PRESLV_INF, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sense + std::to_string(c.rhs[0]));
    SosModel m(zeros(3), ones(3), c.rows, c.sense, c.rhs, "CCC");
    m.add_set('1', {0, 1, 2});
    PresolveRecord *rec = m.setup();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(pre_reduce_sos(m.env, m.lp, rec), c.status);
    if (c.status) continue;
    EXPECT_EQ(rec->row_active[0] < 0, c.first_row_removed);
    for (int j : c.fixed) EXPECT_TRUE(m.fixed_zero(j)) << j;
  }
}

TEST(SosTransfer, SurvivingSetsAndTheOrderFollowTheColumnMap) {
  SosModel m(zeros(4), ones(4), {{1, 1, 1, 1}}, "L", {10}, "CCCI");
  m.add_set('2', {0, 1, 2});
  m.add_set('1', {2, 3});
  const int ord[] = {3, 1}, pri[] = {5, 7};
  ASSERT_EQ(VRNcopyorder(m.env, m.lp, 2, ord, pri, nullptr), 0);
  PresolveRecord *rec = m.setup();
  ASSERT_NE(rec, nullptr);
  int st = 0;
  VRNLPptr red = VRNcreateprob(m.env, &st, "red");
  ASSERT_NE(red, nullptr);
  // Two presolved columns: original 0 -> 0, original 3 -> 1.
  const double obj[] = {1, 1}, lbv[] = {0, 0}, ubv[] = {1, 1}, rhs[] = {10};
  const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
  const double val[] = {1, 1};
  const char sense[] = {'L'};
  ASSERT_EQ(VRNcopylp(m.env, red, 2, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lbv, ubv, nullptr), 0);
  const int col_map[] = {0, -1, -1, 1};
  // The type-2 set keeps one member, the type-1 set one.
  ASSERT_EQ(pre_transfer_sos_and_order(m.env, m.lp, red, col_map), 0);
  EXPECT_EQ(VRNgetnumsos(m.env, red), 2);
  EXPECT_EQ(rec->sos_map[0], 0);
  EXPECT_EQ(rec->sos_map[1], 1);
  int pm = -2;
  post_get_presolved_sos_index(m.lp, 1, &pm);
  EXPECT_EQ(pm, 1);
  post_get_presolved_sos_index(m.lp, 5, &pm);
  EXPECT_EQ(pm, -1);
  int cnt_o = 0, surplus = 0, oi[4], op[4];
  EXPECT_EQ(VRNgetorder(m.env, red, &cnt_o, oi, op, nullptr, 4, &surplus), 0);
  ASSERT_EQ(cnt_o, 1);
  EXPECT_EQ(oi[0], 1);
  EXPECT_EQ(op[0], 5);
  VRNfreeprob(m.env, &red);
}

TEST(SosTransfer, NoSetReachingThePresolvedProblemLeavesEveryMapEntryGone) {
  SosModel m(zeros(3), ones(3), {{1, 1, 1}}, "L", {10}, "CCC");
  m.add_set('1', {0, 1});
  m.add_set('1', {1, 2});
  PresolveRecord *rec = m.setup();
  ASSERT_NE(rec, nullptr);
  int st = 0;
  VRNLPptr red = VRNcreateprob(m.env, &st, "red");
  const int col_map[] = {-1, -1, -1};
  ASSERT_EQ(pre_transfer_sos_and_order(m.env, m.lp, red, col_map), 0);
  EXPECT_EQ(rec->sos_map[0], -1);
  EXPECT_EQ(rec->sos_map[1], -1);
  EXPECT_EQ(VRNgetnumsos(m.env, red), 0);
  VRNfreeprob(m.env, &red);
}

// ---------------------------------------------------------------------------
// Compact records of the definition list

TEST(DefinitionList, EachRecordKindUncrushesAndCrushesAsDefined) {
  struct Case {
    const char *what;
    int col, count;
    double value;
    std::vector<int> ind;
    std::vector<double> coef;
    std::vector<double> before;  // x of columns 0..3
    std::vector<double> after;   // x after the uncrush
  };
  const Case cases[] = {
      {"fixed", 0, 0, 4.0, {}, {}, {9, 1, 2, 3}, {4, 1, 2, 3}},
      {"affine", 0, 2, 1.0, {1, 2}, {2, -1}, {0, 3, 4, 0}, {3, 3, 4, 0}},
      // A group is the terms above the negative index that closes it:
      // ceil(max(0.5, x1 + 0.25, 2 x2 - 0.5)) at x1 = 1.2, x2 = 1 is ceil(1.5) = 2.
      {"ceiling", 0, 5, 0.5, {-1, -1, 1, -1, 2}, {0, 0.25, 1, -0.5, 2}, {0, 1.2, 1, 0}, {2, 1.2, 1, 0}},
      // floor(min(3, x1)) at x1 = 2.5 is 2.
      {"floor", 0, 3, 3.0, {-2, -1, 1}, {0, 0, 1}, {0, 2.5, 0, 0}, {2, 2.5, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ColumnDefinition d{c.col, c.count, c.value, nullptr, const_cast<int *>(c.ind.data()),
                       const_cast<double *>(c.coef.data()), 0};
    std::vector<double> x = c.before;
    post_uncrush_definition(&d, x.data());
    for (size_t j = 0; j < x.size(); ++j) EXPECT_DOUBLE_EQ(x[j], c.after[j]) << j;
  }
  // A split: x0 = x0' + x2 / D recovers with the partner; the crush puts it
  // back together.
  {
    const int ind[] = {-4, 0, 3};
    const double coef[] = {0.0, 0.0, 1.0};
    ColumnDefinition d{0, 3, 0.0, nullptr, const_cast<int *>(ind), const_cast<double *>(coef), 0};
    // Positive branch (flag 0): partner coef_1 = 0, x0 = coef_0 + F.
    std::vector<double> x = {5, 0, 0, 7};
    post_uncrush_definition(&d, x.data());
    EXPECT_DOUBLE_EQ(x[0], 5);
    EXPECT_DOUBLE_EQ(x[3], 0);
    // Negative value: the partner takes it.
    x = {-3, 0, 0, 0};
    post_uncrush_definition(&d, x.data());
    EXPECT_DOUBLE_EQ(x[0], 0);
    EXPECT_DOUBLE_EQ(x[3], -3);
    // Crush: x0 <- (x3 - coef_1)/coef_2 + x0 - coef_0 gives back -3.
    post_crush_definition(&d, x.data());
    EXPECT_DOUBLE_EQ(x[0], -3);
  }
}

TEST(DefinitionList, CompactRecordsAndStackRecordsAreUndoneInTheOrderMade) {
  // x0 is a free column singleton of row 0 (x0 + x1 = 10), substituted out
  // first; later x1 is defined by x1 = 2 + 3 x2 through a compact record.
  // Undoing newest first: x1 from x2, then x0 from x1.
  vtest::DenseModel m(1, {1, 1, 1}, {-100, -100, -100}, {100, 100, 100}, {{1, 1, 0}}, "E", {10});
  ASSERT_EQ(VRNcopyctype(m.env, m.lp, "CCI"), 0);
  PresolveRecord *rec = setup_mip_record(m.env, m.lp);
  ASSERT_NE(rec, nullptr);
  PostsolveRecord *ps = nullptr;
  ASSERT_EQ(pre_push_stack_record_filled(m.env, rec, 3, &ps, PK_FREE_SINGLETON, 0, 10.0, 0, 0, 3), 0);
  ps->ints[0] = 0;
  ps->doubles[0] = 1.0;  // pivot
  ps->ints[1] = 0;
  ps->doubles[1] = 1.0;  // objective coefficient
  ps->ints[2] = 1;
  ps->doubles[2] = 1.0;  // x1's coefficient in the row
  const int ind[] = {2};
  const double coef[] = {3.0};
  ASSERT_EQ(pre_push_column_definition(m.env, rec, 1, 1, 2.0, ind, coef), 0);
  EXPECT_EQ(rec->definitions->stack_depth, 1);
  std::vector<double> x = {0, 0, 4}, dj(3, 0.0), pi(1, 0.0);
  std::vector<int> cstat(3, 1), rstat(1, 1);
  ASSERT_EQ(post_replay_reductions(m.env, rec, x.data(), dj.data(), pi.data(), cstat.data(), rstat.data()), 0);
  EXPECT_DOUBLE_EQ(x[1], 14.0);
  EXPECT_DOUBLE_EQ(x[0], -4.0);
  // The crush codes: x1 defined through x2 keeps its column-map code unless
  // a term is -5 or -8; defined in place it reads -8.
  const int self[] = {1};
  const double one[] = {1.0};
  ASSERT_EQ(pre_push_column_definition(m.env, rec, 1, 1, -2.0, self, one), 0);
  const int *crush = nullptr;
  ASSERT_EQ(post_get_index_maps(m.env, m.lp, &crush, nullptr), 0);
  EXPECT_EQ(crush[1], -8);
  pre_discard_presolve(m.env, m.lp);
}
