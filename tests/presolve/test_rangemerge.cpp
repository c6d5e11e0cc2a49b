// Range-row merging and column growth: two parallel one-sided rows that bound
// one form from both sides become an equality with an added range column
// (hidden parameter 1079 = 1).  Crafted models check the merged row, the new
// column's bounds, the postsolved values against an independent optimality
// check and a known optimum (whichever side binds, or neither), the crush and
// uncrush of vectors and forms with the added column, and the growth
// services on their own; a small Netlib model checks repeated runs.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/setup/setup.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/lifecycle.h"
#include "optimality.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// A small model built through the API: rows by sense, rhs and dense
// coefficients; every column in [0, 10].
struct Tiny : vtest::DenseModel {
  Tiny(int objsen, std::vector<double> obj, std::vector<std::vector<double>> rows, std::string sense,
       std::vector<double> rhs, int h1079 = 1)
      : DenseModel(objsen, obj, std::vector<double>(obj.size(), 0.0), std::vector<double>(obj.size(), 10.0), rows,
                   sense, rhs, {}, {{VRN_PARAM_SIMDISPLAY, 0}, {1079, h1079}}) {}
  ~Tiny() {
    if (lp) pre_discard_presolve(env, lp);
  }
};

// Rows 0 and 1 bound s = x + y + z from both sides (row 1 as a multiple);
// rows 2 to 4 keep every column in several rows.
struct PairCase {
  const char *name;
  std::vector<double> r0, r1;  // coefficients of the pair
  char s0, s1;
  double b0, b1;
  int objsen;
  std::vector<double> obj;
  double optimum;  // worked out by hand
  double range_lo, range_hi;  // bounds of the added column
};

const std::vector<double> kR2 = {1, -1, 0}, kR3 = {0, 1, -1}, kR4 = {1, 0, 2};

std::vector<PairCase> pair_cases() {
  return {
      // 1 <= s <= 4 from s <= 4 and 2s >= 2: the column x_c in [0, 3].
      {"LowerSideBinds", {1, 1, 1}, {2, 2, 2}, 'L', 'G', 4, 2, 1, {1, 1, 1}, 1.0, 0, 3},
      {"UpperSideBinds", {1, 1, 1}, {2, 2, 2}, 'L', 'G', 4, 2, -1, {1, 1, 1}, 4.0, 0, 3},
      // Optimum -2 at y = 2, z = 0 with s strictly inside (x in [0.5, 2]).
      {"NeitherSideBinds", {1, 1, 1}, {2, 2, 2}, 'L', 'G', 4, 2, 1, {0, -1, 1}, -2.0, 0, 3},
      // s >= 1 and -s >= -4 (negative ratio): x_c in [-3, 0].
      {"GreaterRowLowerSide", {1, 1, 1}, {-1, -1, -1}, 'G', 'G', 1, -4, 1, {1, 1, 1}, 1.0, -3, 0},
      {"GreaterRowUpperSide", {1, 1, 1}, {-1, -1, -1}, 'G', 'G', 1, -4, -1, {1, 1, 1}, 4.0, -3, 0},
  };
}

class RangePair : public ::testing::TestWithParam<PairCase> {};

bool close(double a, double b, double tol = 1e-7) { return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b)); }

}  // namespace

TEST_P(RangePair, MergesIntoAnEqualityWithARangeColumnAndPostsolvesExactly) {
  const PairCase &c = GetParam();
  Tiny t(c.objsen, c.obj, {c.r0, c.r1, kR2, kR3, kR4}, std::string{c.s0, c.s1, 'L', 'L', 'G'},
         {c.b0, c.b1, 1, 2, 0.5});
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(t.env, t.lp, &model));
  ASSERT_EQ(pre_run_presolve(t.env, t.lp, 1, nullptr), 0);
  PresolveRecord *rec = t.lp->presolve;
  ASSERT_TRUE(rec && rec->reduced);
  EXPECT_EQ(rec->cols_added, 1);
  EXPECT_EQ(rec->orig_struct_cols, 3);
  ASSERT_EQ(rec->orig_cols, 4);
  EXPECT_LT(rec->row_active[1], 0) << "the second row of the pair goes";
  EXPECT_EQ(rec->row_lo[0], rec->row_hi[0]) << "the first becomes an equality";
  EXPECT_EQ(rec->row_lo[0], c.b0);
  EXPECT_DOUBLE_EQ(rec->lb[3], c.range_lo);
  EXPECT_DOUBLE_EQ(rec->ub[3], c.range_hi);
  // The presolved problem has the equality and the column (no ranged row).
  vrnlp *red = rec->reduced;
  ASSERT_GE(rec->maps.col_map[3], 0);
  ASSERT_GE(rec->maps.row_map[0], 0);
  EXPECT_EQ(red->data->sense[rec->maps.row_map[0]], 'E');
  VRNsetintparam(t.env, VRN_PARAM_PREIND, 0);
  ASSERT_EQ(VRNprimopt(t.env, red), 0);
  ASSERT_EQ(VRNgetstat(t.env, red), 1);
  VRNsetintparam(t.env, VRN_PARAM_PREIND, 1);
  std::vector<double> x(3), pi(5), slack(5), dj(3);
  std::vector<int> cstat(3, -7), rstat(5, -7);
  ASSERT_EQ(post_build_original_solution(t.env, t.lp, x.data(), pi.data(), slack.data(), dj.data(), cstat.data(),
                                         rstat.data()),
            0);
  EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi, .cstat = cstat, .rstat = rstat}, {1e-9, 1e-9}), "");
  EXPECT_TRUE(close(vtest::objective_of(model, x), c.optimum)) << vtest::objective_of(model, x);
  // The original optimum, solved without presolve, crushes to an optimum of
  // the presolved problem (x_c from the row, the pair's duals on one row).
  {
    int st = 0;
    VRNLPptr plain = VRNcloneprob(t.env, t.lp, &st);
    ASSERT_TRUE(plain);
    VRNsetintparam(t.env, VRN_PARAM_PREIND, 0);
    ASSERT_EQ(VRNprimopt(t.env, plain), 0);
    VRNsetintparam(t.env, VRN_PARAM_PREIND, 1);
    std::vector<double> ox(3), opi(5);
    ASSERT_EQ(VRNsolution(t.env, plain, nullptr, nullptr, ox.data(), opi.data(), nullptr, nullptr), 0);
    vtest::LpModel rmodel;
    ASSERT_TRUE(vtest::read_lp_model(t.env, red, &rmodel));
    std::vector<double> cx(rmodel.n), cpi(rmodel.m);
    ASSERT_EQ(VRNcrushx(t.env, t.lp, ox.data(), cx.data()), 0);
    ASSERT_EQ(VRNcrushpi(t.env, t.lp, opi.data(), cpi.data()), 0);
    EXPECT_EQ(vtest::optimality_fault(rmodel, {.x = cx, .pi = cpi}, {1e-9, 1e-9}), "");
    VRNfreeprob(t.env, &plain);
  }
  pre_discard_presolve(t.env, t.lp);
  // End to end, with and without the merge.
  ASSERT_EQ(VRNlpopt(t.env, t.lp), 0);
  EXPECT_EQ(VRNgetstat(t.env, t.lp), 1);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(t.env, t.lp, &z), 0);
  EXPECT_TRUE(close(z, c.optimum)) << z;
}

TEST_P(RangePair, WithoutTheParameterTheRowsMergeIntoARangedRow) {
  const PairCase &c = GetParam();
  Tiny t(c.objsen, c.obj, {c.r0, c.r1, kR2, kR3, kR4}, std::string{c.s0, c.s1, 'L', 'L', 'G'},
         {c.b0, c.b1, 1, 2, 0.5}, 0);
  ASSERT_EQ(pre_run_presolve(t.env, t.lp, 1, nullptr), 0);
  PresolveRecord *rec = t.lp->presolve;
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->cols_added, 0);
  EXPECT_EQ(rec->orig_cols, 3);
  pre_discard_presolve(t.env, t.lp);
  ASSERT_EQ(VRNlpopt(t.env, t.lp), 0);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(t.env, t.lp, &z), 0);
  EXPECT_TRUE(close(z, c.optimum)) << z;
}

INSTANTIATE_TEST_SUITE_P(Cases, RangePair, ::testing::ValuesIn(pair_cases()),
                         [](const ::testing::TestParamInfo<PairCase> &i) { return std::string(i.param.name); });

// A third parallel row on the lower side: the pair keeps the tighter one
// (s >= 1), the looser (s >= 0.5) goes as redundant, and one column is added.
TEST(RangeMerge, ARowInTwoPairsJoinsOnlyOneAndTheLooserPartnerGoes) {
  for (int order = 0; order < 2; ++order) {
    // order 1 lists the looser row first, so the tighter one replaces it.
    const double b1 = order ? 0.5 : 1, b5 = order ? 1 : 0.5;
    Tiny t(1, {1, 1, 1}, {{1, 1, 1}, {1, 1, 1}, kR2, kR3, kR4, {1, 1, 1}}, "LGLLGG", {4, b1, 1, 2, 0.5, b5});
    vtest::LpModel model;
    ASSERT_TRUE(vtest::read_lp_model(t.env, t.lp, &model));
    ASSERT_EQ(pre_run_presolve(t.env, t.lp, 1, nullptr), 0);
    PresolveRecord *rec = t.lp->presolve;
    ASSERT_TRUE(rec && rec->reduced);
    EXPECT_EQ(rec->cols_added, 1) << order;
    EXPECT_LT(rec->row_active[1], 0);
    EXPECT_LT(rec->row_active[5], 0);
    EXPECT_DOUBLE_EQ(rec->ub[3], 3.0) << "the range from the tighter row";
    VRNsetintparam(t.env, VRN_PARAM_PREIND, 0);
    ASSERT_EQ(VRNprimopt(t.env, rec->reduced), 0);
    VRNsetintparam(t.env, VRN_PARAM_PREIND, 1);
    std::vector<double> x(3), pi(6);
    std::vector<int> cstat(3), rstat(6);
    ASSERT_EQ(post_build_original_solution(t.env, t.lp, x.data(), pi.data(), nullptr, nullptr, cstat.data(),
                                           rstat.data()),
              0);
    EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi, .cstat = cstat, .rstat = rstat}, {1e-9, 1e-9}), "");
    EXPECT_TRUE(close(vtest::objective_of(model, x), 1.0));
  }
}

// Crush and uncrush across the added column: its value is the first row's
// side minus the form, and a presolved form in it is rewritten through the
// row.
TEST(RangeMerge, CrushAndUncrushCarryTheAddedColumn) {
  Tiny t(1, {0, -1, 1}, {{1, 1, 1}, {2, 2, 2}, kR2, kR3, kR4}, "LGLLG", {4, 2, 1, 2, 0.5});
  ASSERT_EQ(VRNpresolve(t.env, t.lp, VRN_ALG_PRIMAL), 0);
  PresolveRecord *rec = t.lp->presolve;
  ASSERT_TRUE(rec && rec->reduced);
  ASSERT_EQ(rec->cols_added, 1);
  const int rn = VRNgetnumcols(t.env, rec->reduced);
  const int c = rec->maps.col_map[3];
  ASSERT_GE(c, 0);
  // Original index queries: the added column has none.
  EXPECT_EQ(VRNEgetorigcolind(t.env, t.lp, c), -1);
  std::vector<int> pcstat(3), ocstat(rn, -9);
  int prestat = 0;
  ASSERT_EQ(VRNgetprestat(t.env, t.lp, &prestat, pcstat.data(), nullptr, ocstat.data(), nullptr), 0);
  EXPECT_EQ(ocstat[c], -1);
  // A feasible original point with s = 2: x_c = 4 - 2.
  const std::vector<double> x0 = {0.5, 1.0, 0.5};
  std::vector<double> px(rn, -1.0);
  ASSERT_EQ(VRNcrushx(t.env, t.lp, x0.data(), px.data()), 0);
  EXPECT_TRUE(close(px[c], 2.0)) << px[c];
  for (int j = 0; j < 3; ++j) {
    if (pcstat[j] >= 0) {
      EXPECT_TRUE(close(px[pcstat[j]], x0[j]));
    }
  }
  // Back again.
  std::vector<double> x(3, -1.0);
  ASSERT_EQ(VRNuncrushx(t.env, t.lp, x.data(), px.data()), 0);
  for (int j = 0; j < 3; ++j) EXPECT_TRUE(close(x[j], x0[j])) << j << ": " << x[j];
  // The form 2 x_c is 8 - 2x - 2y - 2z in the original space.
  const int pind[] = {c};
  const double pval[] = {2.0};
  int len = -1;
  double off = 0;
  std::vector<int> ind(3);
  std::vector<double> val(3);
  ASSERT_EQ(VRNuncrushform(t.env, t.lp, 1, pind, pval, &len, &off, ind.data(), val.data()), 0);
  EXPECT_TRUE(close(off, 8.0)) << off;
  ASSERT_EQ(len, 3);
  for (int k = 0; k < len; ++k) EXPECT_TRUE(close(val[k], -2.0)) << ind[k];
  // An original column index past the loaded ones is refused.
  const int bad[] = {3};
  const double one[] = {1.0};
  std::vector<int> cind(rn);
  std::vector<double> cval(rn);
  EXPECT_NE(VRNcrushform(t.env, t.lp, 1, bad, one, &len, &off, cind.data(), cval.data()), 0);
}

// The growth services: the used part kept, the slots up to the old capacity
// zeroed, a null array left alone, a negative capacity refused.
TEST(ColumnGrowth, GrowServicesKeepTheUsedPartAndZeroTheSpareRoom) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  Environment *e = reinterpret_cast<Environment *>(env);
  double *d = static_cast<double *>(mem_alloc(e->allocator, 6 * sizeof(double)));
  ASSERT_TRUE(d);
  for (int k = 0; k < 6; ++k) d[k] = k + 1.0;
  ASSERT_EQ(pre_grow_doubles(e, &d, 2, 6, 10), 0);
  EXPECT_EQ(d[0], 1.0);
  EXPECT_EQ(d[1], 2.0);
  for (int k = 2; k < 6; ++k) EXPECT_EQ(d[k], 0.0) << k;
  int *n = nullptr;
  EXPECT_EQ(pre_grow_ints(e, &n, 0, 0, 100), 0);
  EXPECT_EQ(n, nullptr);
  char *b = static_cast<char *>(mem_alloc(e->allocator, 4));
  ASSERT_TRUE(b);
  EXPECT_EQ(pre_grow_bytes(e, &b, 0, 4, -1), 1001);
  EXPECT_NE(b, nullptr) << "the old block stays";
  int64_t *l = static_cast<int64_t *>(mem_alloc(e->allocator, 3 * sizeof(int64_t)));
  ASSERT_TRUE(l);
  l[0] = 7;
  ASSERT_EQ(pre_grow_longs(e, &l, 1, 3, 1), 0);
  EXPECT_EQ(l[0], 7);
  mem_free(e->allocator, &d);
  mem_free(e->allocator, &b);
  mem_free(e->allocator, &l);
  VRNcloseVIRNO(&env);
}

// Reserving columns: spare room beyond the request, nothing moved when the
// capacity suffices, 1012 past the largest column count.
TEST(ColumnGrowth, ReserveGrowsWithSpareRoomAndRefusesPastTheLimit) {
  Tiny t(1, {1, 1, 1}, {{1, 1, 1}, {2, 2, 2}, kR2, kR3, kR4}, "LGLLG", {4, 2, 1, 2, 0.5});
  Environment *e = reinterpret_cast<Environment *>(t.env);
  ASSERT_EQ(pre_setup_presolve(e, t.lp, 1, nullptr), 0);
  PresolveRecord *rec = t.lp->presolve;
  ASSERT_EQ(rec->col_cap, 3);
  ASSERT_EQ(pre_reserve_columns(e, rec, 1), 0);
  // Half the rows beyond the loaded columns: 5 / 2 + 3.
  EXPECT_EQ(rec->col_cap, 5);
  EXPECT_EQ(rec->orig_cols, 3) << "reserving adds no column";
  EXPECT_EQ(rec->obj[2], 1.0);
  EXPECT_EQ(rec->col_active[2], 4);
  const double *obj = rec->obj;
  ASSERT_EQ(pre_reserve_columns(e, rec, 2), 0);
  EXPECT_EQ(rec->col_cap, 5);
  EXPECT_EQ(rec->obj, obj) << "capacity sufficed: the arrays stay";
  ASSERT_EQ(pre_reserve_columns(e, rec, 10), 0);
  EXPECT_EQ(rec->col_cap, 13) << "short of the request: the request itself";
  EXPECT_EQ(pre_reserve_columns(e, rec, INT_MAX), 1012);
}

// Repeated runs with the merge on give the same work, iterations and values.
TEST(RangeMerge, RepeatedRunsAreIdentical) {
  double opt = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "agg", &opt));
  std::vector<double> first_x;
  double first_ticks = -1;
  long long first_it = -1;
  for (int run = 0; run < 2; ++run) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, 1079, 1);
    VRNLPptr lp = VRNcreateprob(env, &st, "agg");
    ASSERT_EQ(VRNreadcopyprob(env, lp, vtest::shared_model("netlib/agg.mps.gz").c_str(), nullptr), 0);
    ASSERT_EQ(pre_run_presolve(env, lp, 1, nullptr), 0);
    ASSERT_TRUE(lp->presolve);
    EXPECT_GT(lp->presolve->cols_added, 0) << "agg has parallel one-sided pairs";
    pre_discard_presolve(env, lp);
    double t0 = 0, t1 = 0;
    VRNgetdettime(env, &t0);
    ASSERT_EQ(VRNprimopt(env, lp), 0);
    VRNgetdettime(env, &t1);
    double z = 0;
    ASSERT_EQ(VRNgetobjval(env, lp, &z), 0);
    EXPECT_TRUE(close(z, opt, 1e-6)) << z << " against " << opt;
    std::vector<double> x(VRNgetnumcols(env, lp));
    ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    if (run == 0) {
      first_x = x;
      first_ticks = t1 - t0;
      first_it = VRNgetitcnt(env, lp);
    } else {
      EXPECT_EQ(x, first_x);
      EXPECT_EQ(t1 - t0, first_ticks);
      EXPECT_EQ(VRNgetitcnt(env, lp), first_it);
    }
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
}

// The defining record of an added column turns the column's status into the
// side its row sits at (row a x + x_c = v: x_c at its lower bound is the
// row's upper side), a basic column into a basic row, and leaves a row that
// is already basic (its logical basic at zero) basic, so that the basis keeps
// one basic variable per row.
TEST(RangeMerge, DefiningRecordMapsTheColumnStatusToTheRowSide) {
  struct Case {
    int col_status, row_status_in, row_status_out;
  };
  const int kLo = 0, kBs = 1, kUp = 2;
  const Case cases[] = {
      {kLo, PST_ROW_LO, PST_ROW_HI}, {kUp, PST_ROW_HI, PST_ROW_LO}, {kBs, PST_ROW_LO, kBs},
      {kLo, kBs, kBs},               {kUp, kBs, kBs},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.col_status) + "/" + std::to_string(k.row_status_in));
    Tiny t(1, {1, 1, 1}, {{1, 1, 1}, {2, 2, 2}, kR2, kR3, kR4}, "LGLLG", {4, 2, 1, 2, 0.5});
    Environment *e = reinterpret_cast<Environment *>(t.env);
    ASSERT_EQ(pre_setup_presolve(e, t.lp, 1, nullptr), 0);
    PresolveRecord *rec = t.lp->presolve;
    ASSERT_EQ(pre_reserve_columns(e, rec, 1), 0);
    rec->lb[3] = 0;
    rec->ub[3] = 3;
    ASSERT_EQ(pre_push_defining_row_record(e, rec, 0, 3, -1.0, 4.0), 0);
    ASSERT_TRUE(rec->stack);
    EXPECT_EQ(rec->stack->kind, PK_DEFINING_ROW);
    EXPECT_EQ(rec->stack->count, 4) << "the row and its three other columns";
    EXPECT_EQ(rec->stack->doubles[1], -1.0);
    std::vector<double> x = {0, 0, 0, k.col_status == kUp ? 3.0 : 0.0}, dj(4, 0.0), pi(5, 0.0);
    std::vector<int> cstat = {kLo, kLo, kLo, k.col_status}, rstat(5, kBs);
    rstat[0] = k.row_status_in;
    ASSERT_EQ(post_replay_reductions(e, rec, x.data(), dj.data(), pi.data(), cstat.data(), rstat.data()), 0);
    EXPECT_EQ(rstat[0], k.row_status_out);
  }
}

// Every allocation of a presolve run with the merge on failing in turn: the
// run reports 1001 and keeps no record, and a later run succeeds.
TEST(RangeMerge, FailedAllocationsReportOutOfMemory) {
  Tiny t(1, {1, 1, 1}, {{1, 1, 1}, {2, 2, 2}, kR2, kR3, kR4}, "LGLLG", {4, 2, 1, 2, 0.5});
  Environment *e = reinterpret_cast<Environment *>(t.env);
  Allocator *own = e->allocator;
  bool reached = false;
  for (int budget = 0; budget < 2000 && !reached; ++budget) {
    vtest::FailingAllocator fa(budget);
    e->allocator = &fa.base;
    const int st = pre_run_presolve(e, t.lp, 1, nullptr);
    const bool added = st == 0 && t.lp->presolve && t.lp->presolve->cols_added == 1;
    pre_discard_presolve(e, t.lp);
    e->allocator = own;
    ASSERT_TRUE(st == 0 || st == 1001) << "budget " << budget << ": status " << st;
    if (st == 0) {
      EXPECT_TRUE(added) << budget;
      reached = true;
    }
  }
  EXPECT_TRUE(reached);
  ASSERT_EQ(pre_run_presolve(e, t.lp, 1, nullptr), 0);
  ASSERT_TRUE(t.lp->presolve);
  EXPECT_EQ(t.lp->presolve->cols_added, 1);
}
