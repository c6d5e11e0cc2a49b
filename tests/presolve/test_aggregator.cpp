// The aggregator: its line stores (borrowing, moving, doubling), the
// cancellation rule, the choices of the row and column phases on crafted
// models (doubletons with their bound transfer, implied free columns, the
// inequality permission, the fill and pivot-size limits), the records it
// pushes, and whole solves with only the aggregator on (the postsolved
// solution optimal in the original problem, the reference check quiet, the
// crush round trip exact).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "crush_check.h"
#include "presolve/linear/aggregator_int.h"
#include "presolve/linear/linear.h"
#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/cone_record.h"
#include "presolve/records/lifecycle.h"
#include "presolve/setup/setup.h"
#include "optimality.h"
#include "problem/model/problem_record.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Every LP reduction off but the aggregator (bit 14).
constexpr long long kOnlyAggregator = ~(1LL << 14);

struct Env {
  VRNENVptr env = nullptr;
  Env() {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  }
  ~Env() { VRNcloseVIRNO(&env); }
};

// A small LP by columns: rows given by sense and rhs, entries as (row, col, value).
struct Lp {
  int m = 0, n = 0;
  std::vector<double> obj, lb, ub, rhs;
  std::vector<char> sense;
  std::vector<std::vector<std::pair<int, double>>> cols;
  VRNLPptr build(VRNENVptr env) const {
    int st = 0;
    VRNLPptr lp = VRNcreateprob(env, &st, "agg");
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      for (auto &e : cols[j]) {
        ind.push_back(e.first);
        val.push_back(e.second);
      }
      cnt.push_back(static_cast<int>(cols[j].size()));
    }
    EXPECT_EQ(VRNcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), nullptr),
              0);
    return lp;
  }
};

PresolveRecord *presolve_only_aggregator(VRNENVptr env, VRNLPptr lp, int h1146 = 1) {
  VRNsetlongparam(env, 1145, kOnlyAggregator);
  VRNsetintparam(env, 1146, h1146);
  EXPECT_EQ(pre_run_presolve(env, lp, 1, nullptr), 0);
  return lp->presolve;
}

std::vector<int> stack_kinds(const PresolveRecord *rec) {
  std::vector<int> k;
  for (PostsolveRecord *r = rec ? rec->stack : nullptr; r; r = r->next) k.push_back(r->kind);
  return k;
}

// A store of lines with the given counts and spaces (entries 0, 1, 2, ...).
struct Store {
  AggLineStore s{};
  Environment *env;
  explicit Store(Environment *e, std::vector<int> counts, std::vector<int64_t> spaces) : env(e) {
    const int n = static_cast<int>(counts.size());
    int64_t cap = 0;
    for (int64_t sp : spaces) cap += sp;
    s.lines = n;
    s.cap = cap;
    s.start = mem_alloc_n<int64_t>(env, n);
    s.count = mem_alloc_n<int>(env, n);
    s.space = mem_alloc_n<int64_t>(env, n);
    s.prev = mem_alloc_n<int>(env, n);
    s.next = mem_alloc_n<int>(env, n);
    s.ind = mem_alloc_n<int>(env, cap);
    s.val = mem_alloc_n<double>(env, cap);
    int64_t p = 0;
    for (int k = 0; k < n; ++k) {
      s.start[k] = p;
      s.count[k] = counts[k];
      s.space[k] = spaces[k];
      s.prev[k] = k - 1;
      s.next[k] = k + 1 < n ? k + 1 : -1;
      for (int t = 0; t < counts[k]; ++t) {
        s.ind[p + t] = 100 * k + t;
        s.val[p + t] = 100 * k + t;
      }
      p += spaces[k];
    }
    s.last = n - 1;
  }
  ~Store() { agg_free_store(env, &s); }
  bool intact(int k) const {
    for (int t = 0; t < s.count[k]; ++t)
      if (s.ind[s.start[k] + t] != 100 * k + t || s.val[s.start[k] + t] != 100 * k + t) return false;
    return true;
  }
};

}  // namespace

TEST(AggregatorStore, CancellationRule) {
  struct Case {
    double old_value, new_value;
    bool cancelled;
  } cases[] = {{1, 1e-12, true}, {1e-3, 1e-11, false}, {5, 1e-14, true}, {1e-5, 5e-11, false}, {1, -1e-12, true},
               {1, 2e-10, false}};
  for (const Case &c : cases) EXPECT_EQ(agg_is_cancelled(c.old_value, c.new_value), c.cancelled) << c.new_value;
}

TEST(AggregatorStore, GrowingLineBorrowsHalfThePredecessorsFreeTail) {
  Env E;
  Environment *env = E.env;
  // Line 0 holds 5 entries in 15 slots (10 free); line 1 needs 3 more than its 4.
  Store st(env, {5, 4, 2}, {15, 4, 6});
  ASSERT_TRUE(agg_borrow_space(&st.s, 1, 7, clk_get_default_counter()));
  EXPECT_EQ(st.s.space[0], 10);  // 5 entries and 5 free slots kept
  EXPECT_EQ(st.s.start[1], 10);
  EXPECT_EQ(st.s.space[1], 9);
  EXPECT_TRUE(st.intact(0));
  EXPECT_TRUE(st.intact(1));
  // Not enough in the predecessor's tail: nothing changes.
  EXPECT_FALSE(agg_borrow_space(&st.s, 2, 20, clk_get_default_counter()));
  EXPECT_EQ(st.s.start[2], 19);
  EXPECT_TRUE(st.intact(2));
}

TEST(AggregatorStore, FullStoreDoublesAndTheLineMovesBehindTheLast) {
  Env E;
  Environment *env = E.env;
  // Capacity 100; the last line has 10 entries in 20 slots; line 0 needs 30.
  Store st(env, {8, 50, 10}, {10, 70, 20});
  ASSERT_EQ(st.s.cap, 100);
  ASSERT_EQ(agg_move_line_to_end(env, &st.s, 0, 30, clk_get_default_counter()), 0);
  EXPECT_EQ(st.s.cap, 240);  // 2 * (100 + 20)
  EXPECT_EQ(st.s.last, 0);
  EXPECT_EQ(st.s.space[2], 12);  // the old last line keeps two free slots
  EXPECT_EQ(st.s.start[0], 92);
  EXPECT_EQ(st.s.space[0], 240 - 92);
  EXPECT_EQ(st.s.next[2], 0);
  EXPECT_EQ(st.s.prev[0], 2);
  EXPECT_EQ(st.s.prev[1], -1);  // line 1 is the first line now
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(st.intact(k)) << k;
}

TEST(AggregatorStore, SearchFindsTheFirstPositionNotBelowTheKey) {
  Env E;
  Store st(E.env, {6}, {6});  // indices 0..5
  EXPECT_EQ(agg_search_line(&st.s, 0, 5, 3, clk_get_default_counter()), 3);
  EXPECT_EQ(agg_search_line(&st.s, 0, 5, -1, clk_get_default_counter()), 0);
  EXPECT_EQ(agg_search_line(&st.s, 0, 5, 9, clk_get_default_counter()), 6);
  EXPECT_EQ(agg_search_line(&st.s, 2, 4, 0, clk_get_default_counter()), 2);
}

TEST(Aggregator, DoubletonMovesTheEliminatedColumnsBoundsOntoTheKeptOne) {
  Env E;
  // min -x1 - x2  s.t.  x1 - x2 = 0,  0 <= x1 <= 5,  2 <= x2 <= 10; a second
  // row keeps the problem from being empty: x1 + x2 + x3 <= 20, 0 <= x3 <= 1.
  Lp p;
  p.m = 2;
  p.n = 3;
  p.obj = {-1, -1, 0};
  p.lb = {0, 2, 0};
  p.ub = {5, 10, 1};
  p.rhs = {0, 20};
  p.sense = {'E', 'L'};
  p.cols = {{{0, 1}, {1, 1}}, {{0, -1}, {1, 1}}, {{1, 1}}};
  VRNLPptr lp = p.build(E.env);
  PresolveRecord *rec = presolve_only_aggregator(E.env, lp);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->col_active[0], -1);  // x1 eliminated (equal counts and magnitudes, a1 > 0)
  EXPECT_EQ(rec->maps.row_map[0], -1);
  EXPECT_EQ(rec->lb[1], 2);
  EXPECT_EQ(rec->ub[1], 5);
  std::vector<int> kinds = stack_kinds(rec);
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], PK_AGG_EQUALITY);
  EXPECT_EQ(kinds[1], PK_AGG_BOUND_UPPER);
  // Row 1 now reads 2 x2 + x3 <= 20 and x2 carries the objective -2.
  EXPECT_EQ(rec->obj[1], -2);
  ASSERT_EQ(rec->row_active[1], 2);
  EXPECT_EQ(rec->row_val[rec->row_beg[1]], 2);
  ASSERT_EQ(VRNprimopt(E.env, lp), 0);
  double z = 0;
  VRNgetobjval(E.env, lp, &z);
  EXPECT_NEAR(z, -10, 1e-9);
  VRNfreeprob(E.env, &lp);
}

// With the duals of quadratic constraints wanted and cones held, a doubleton's
// bound record codes which bounds the eliminated column had of its own,
// -(1 + A + 2B): B for a finite upper bound, A for a finite lower bound, but
// for a cone's head only for a lower bound of nonzero magnitude (its zero
// bound is its cone's).  Without those duals or without cones the code is -1.
// The row x0 - x1 = 0 eliminates x0 (equal counts and magnitudes, a1 > 0)
// and moves x0's bounds onto x1 in [-10, 10].
TEST(Aggregator, DoubletonRecordCodesTheEliminatedColumnsOwnBounds) {
  struct Case {
    double l0, u0;
    bool head, duals, cones;
    int kind, code;
  };
  const Case cases[] = {
      {0, 5, false, true, true, PK_AGG_BOUND_BOTH, -4},    // both bounds finite
      {0, 5, true, true, true, PK_AGG_BOUND_BOTH, -3},     // a head's zero lower bound is its cone's
      {-2, 5, true, true, true, PK_AGG_BOUND_BOTH, -4},    // a head's own nonzero lower bound
      {2, 1e20, false, true, true, PK_AGG_BOUND_LOWER, -2},
      {-1e20, 3, false, true, true, PK_AGG_BOUND_UPPER, -3},
      {0, 5, false, false, true, PK_AGG_BOUND_BOTH, -1},   // no duals of the quadratic constraints
      {0, 5, false, true, false, PK_AGG_BOUND_BOTH, -1},   // no cones
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.l0) + " " + std::to_string(c.u0) + (c.head ? " head" : "") +
                 (c.duals ? " duals" : "") + (c.cones ? " cones" : ""));
    Env E;
    // min x0 + x1 + x2  s.t.  x0 - x1 = 0,  x0 + x1 + x2 <= 20.
    Lp p;
    p.m = 2;
    p.n = 3;
    p.obj = {1, 1, 1};
    p.lb = {c.l0, -10, 0};
    p.ub = {c.u0, 10, 1};
    p.rhs = {0, 20};
    p.sense = {'E', 'L'};
    p.cols = {{{0, 1}, {1, 1}}, {{0, -1}, {1, 1}}, {{1, 1}}};
    VRNLPptr lp = p.build(E.env);
    Environment *env = E.env;
    ASSERT_EQ(pre_setup_presolve(env, lp, 4, nullptr), 0);
    PresolveRecord *rec = lp->presolve;
    ASSERT_TRUE(rec);
    rec->qc_duals = c.duals ? 1 : 0;
    if (c.cones) {
      // One cone as loaded, x2^2 <= x0^2 (head x0) or x0^2 + x2^2 <= 0: its
      // member lists, which the duals keep.
      ConeRecord *cr = static_cast<ConeRecord *>(mem_calloc(env->allocator, 1, sizeof(ConeRecord)));
      cr->slot_count = 1;
      cr->member_cone_count = 1;
      cr->col_count = rec->orig_cols;
      cr->member_beg = mem_alloc_n<int64_t>(env, 2);
      cr->member_code = mem_alloc_n<int32_t>(env, 2);
      cr->member_beg[0] = 0;
      cr->member_beg[1] = 2;
      cr->member_code[0] = c.head ? ~0 : 0;
      cr->member_code[1] = 2;
      rec->cones = cr;
    }
    ASSERT_EQ(pre_run_aggregator(env, lp, 0), 0);
    EXPECT_EQ(rec->col_active[0], -1);
    const PostsolveRecord *bound = nullptr;
    for (const PostsolveRecord *r = rec->stack; r; r = r->next)
      if (r->kind >= PK_AGG_BOUND_LOWER && r->kind <= PK_AGG_BOUND_BOTH) bound = r;
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->kind, c.kind);
    EXPECT_EQ(bound->ints[0], 1);
    EXPECT_EQ(bound->ints[1], 0);
    EXPECT_EQ(bound->ints[2], c.code);
    VRNfreeprob(E.env, &lp);
  }
}

TEST(Aggregator, DoubletonThatWouldFixTheKeptColumnStays) {
  Env E;
  // x1 - x2 = 0 with x1 in [0, 2] and x2 in [2, 10]: the transfer gives x2 in [2, 2].
  Lp p;
  p.m = 2;
  p.n = 3;
  p.obj = {-1, -1, 0};
  p.lb = {0, 2, 0};
  p.ub = {2, 10, 1};
  p.rhs = {0, 20};
  p.sense = {'E', 'L'};
  p.cols = {{{0, 1}, {1, 1}}, {{0, -1}, {1, 1}}, {{1, 1}}};
  VRNLPptr lp = p.build(E.env);
  PresolveRecord *rec = presolve_only_aggregator(E.env, lp);
  EXPECT_TRUE(rec == nullptr || rec->substitutions == 0);
  VRNfreeprob(E.env, &lp);
}

TEST(Aggregator, ImpliedFreeColumnGoesThroughItsEqualityRow) {
  Env E;
  // x in [0, 10] only in x + y + z = 5 with y, z in [0, 1]: the row implies
  // x in [3, 5].  y and z also sit in a second row.
  Lp p;
  p.m = 2;
  p.n = 3;
  p.obj = {1, -1, -2};
  p.lb = {0, 0, 0};
  p.ub = {10, 1, 1};
  p.rhs = {5, 1.5};
  p.sense = {'E', 'L'};
  p.cols = {{{0, 1}}, {{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}};
  VRNLPptr lp = p.build(E.env);
  PresolveRecord *rec = presolve_only_aggregator(E.env, lp);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->col_active[0], -1);
  EXPECT_EQ(rec->maps.row_map[0], -1);
  std::vector<int> kinds = stack_kinds(rec);
  ASSERT_EQ(kinds.size(), 1u);
  EXPECT_EQ(kinds[0], PK_AGG_EQUALITY);
  EXPECT_EQ(rec->offset, 5);  // c_x * b / p
  ASSERT_EQ(VRNprimopt(E.env, lp), 0);
  double z = 0;
  VRNgetobjval(E.env, lp, &z);
  // x = 5 - y - z: minimise 5 - 2y - 3z with y + z <= 1.5: y = 0.5, z = 1.
  EXPECT_NEAR(z, 1, 1e-9);
  VRNfreeprob(E.env, &lp);
}

TEST(Aggregator, InequalityPivotNeedsThePermissionAndLeavesTheScaledSlack) {
  // x <= 10 without lower bound only in x + y + z <= 5 (y, z in [0, 1], also in
  // a second row): the row implies x <= 5.
  Lp p;
  p.m = 2;
  p.n = 3;
  p.obj = {-1, 1, 0.5};
  p.lb = {-1e20, 0, 0};
  p.ub = {10, 1, 1};
  p.rhs = {5, 0.5};
  p.sense = {'L', 'G'};
  p.cols = {{{0, 1}}, {{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}};
  for (int h1146 : {1, 2}) {
    SCOPED_TRACE(h1146);
    Env E;
    VRNLPptr lp = p.build(E.env);
    PresolveRecord *rec = presolve_only_aggregator(E.env, lp, h1146);
    if (h1146 == 1) {
      EXPECT_TRUE(rec == nullptr || rec->substitutions == 0);
    } else {
      ASSERT_TRUE(rec);
      EXPECT_EQ(rec->maps.row_map[0], -1);
      ASSERT_GE(rec->col_active[0], 0);  // x stays as the slack
      EXPECT_EQ(rec->lb[0], -kInf);
      EXPECT_EQ(rec->ub[0], 0);
      std::vector<int> kinds = stack_kinds(rec);
      ASSERT_FALSE(kinds.empty());
      EXPECT_EQ(kinds[0], PK_AGG_INEQUALITY);
    }
    ASSERT_EQ(VRNprimopt(E.env, lp), 0);
    double z = 0;
    VRNgetobjval(E.env, lp, &z);
    // x = 5 - y - z at best: -5 + 2y + 1.5z with y + z >= 0.5: z = 0.5.
    EXPECT_NEAR(z, -4.25, 1e-9);
    VRNfreeprob(E.env, &lp);
  }
}

TEST(Aggregator, ColumnWithTighterOwnBoundIsNotImpliedFree) {
  Env E;
  // x in [4, 10] in x + y + z = 5 (y, z in [0, 1]): the row implies x >= 3 only.
  Lp p;
  p.m = 2;
  p.n = 3;
  p.obj = {1, -1, -2};
  p.lb = {4, 0, 0};
  p.ub = {10, 1, 1};
  p.rhs = {5, 1.5};
  p.sense = {'E', 'L'};
  p.cols = {{{0, 1}}, {{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}};
  VRNLPptr lp = p.build(E.env);
  PresolveRecord *rec = presolve_only_aggregator(E.env, lp);
  EXPECT_TRUE(rec == nullptr || rec->substitutions == 0);
  VRNfreeprob(E.env, &lp);
}

TEST(Aggregator, FillLimitCountsTheFreeColumnsEntries) {
  // A free column f in the three-entry equality row 0 (f + y + z = 1) and in
  // `extra` more rows; with fill limit 0 the estimate (3-1)(c-1) - 3 - c + 1
  // is 0 for c = 4 and 1 for c = 5.
  for (int extra : {3, 4}) {
    SCOPED_TRACE(extra);
    Env E;
    VRNsetlongparam(E.env, VRN_PARAM_AGGFILL, 0);
    Lp p;
    p.m = 1 + extra;
    p.n = 3;
    p.obj = {0, 1, 1};
    p.lb = {-1e20, 0, 0};
    p.ub = {1e20, 4, 4};
    p.rhs.assign(p.m, 10);
    p.rhs[0] = 1;
    p.sense.assign(p.m, 'L');
    p.sense[0] = 'E';
    p.cols.resize(3);
    for (int i = 0; i < p.m; ++i) p.cols[0].push_back({i, 1.0 + i});
    p.cols[1] = {{0, 1}, {1, 2}};
    p.cols[2] = {{0, 1}, {2, 3}};
    VRNLPptr lp = p.build(E.env);
    PresolveRecord *rec = presolve_only_aggregator(E.env, lp);
    if (extra == 3) {
      ASSERT_TRUE(rec);
      EXPECT_EQ(rec->col_active[0], -1);
    } else {
      EXPECT_TRUE(rec == nullptr || rec->col_active[0] >= 0);
    }
    ASSERT_EQ(VRNprimopt(E.env, lp), 0);
    VRNfreeprob(E.env, &lp);
  }
}

TEST(Aggregator, SmallPivotRefusedUnlessTheDoubletonRowAcceptsIt) {
  // A free column x with entries 0.01 (in the pivot row) and 1 (another row):
  // 1 * 0.05 > 0.01 refuses it; when the pivot row is a doubleton 0.01 x + y = 1
  // whose other coefficient is 1, 1 * 0.0025 <= 0.01 accepts it.
  for (bool doubleton : {false, true}) {
    SCOPED_TRACE(doubleton);
    Env E;
    Lp p;
    p.m = 2;
    p.n = 3;
    p.obj = {1, 1, 1};
    p.lb = {-1e20, 0, 0};
    p.ub = {1e20, 10, 10};
    p.rhs = {1, 50};
    p.sense = {'E', 'L'};
    p.cols = {{{0, 0.01}, {1, 1}}, {{0, 1}, {1, 1}}, {{1, 1}}};
    if (!doubleton) p.cols[2].push_back({0, 1});
    VRNLPptr lp = p.build(E.env);
    PresolveRecord *rec = presolve_only_aggregator(E.env, lp);
    if (doubleton) {
      ASSERT_TRUE(rec);
      EXPECT_EQ(rec->col_active[0], -1);
    } else {
      EXPECT_TRUE(rec == nullptr || rec->col_active[0] >= 0);
    }
    ASSERT_EQ(VRNprimopt(E.env, lp), 0);
    VRNfreeprob(E.env, &lp);
  }
}

TEST(Aggregator, GrowthValuesOnlyWithTheGrowthSafeguard) {
  for (double g : {1e9, 1e75}) {
    Env E;
    VRNsetdblparam(E.env, 1095, g);
    VRNLPptr lp = crushcheck::read_netlib(E.env, "afiro");
    ASSERT_TRUE(lp);
    PresolveRecord *rec = presolve_only_aggregator(E.env, lp);
    ASSERT_TRUE(rec);
    EXPECT_GT(rec->substitutions, 0);
    EXPECT_EQ(rec->agg_growth != nullptr, g < 5e74);
    VRNfreeprob(E.env, &lp);
  }
}

// Only the aggregator (then the other reductions too), with and without the
// inequality permission: the values postsolve maps back are optimal in the
// original problem and form a basis; 1085 = 3 finds no violation.
TEST(Aggregator, PostsolvedSolutionsOfSmallModelsAreOptimal) {
  int inequality_pivots = 0;
  for (long long mask : {kOnlyAggregator, 0LL}) {
    for (int h1146 : {1, 2}) {
      for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105"}) {
        SCOPED_TRACE(std::string(name) + " mask " + std::to_string(mask) + " 1146 " + std::to_string(h1146));
        Env E;
        VRNsetlongparam(E.env, 1145, mask);
        VRNsetintparam(E.env, 1146, h1146);
        VRNLPptr lp = crushcheck::read_netlib(E.env, name);
        ASSERT_TRUE(lp);
        vtest::LpModel model;
        ASSERT_TRUE(vtest::read_lp_model(E.env, lp, &model));
        ASSERT_EQ(pre_run_presolve(E.env, lp, 1, nullptr), 0);
        PresolveRecord *rec = lp->presolve;
        if (!rec) {
          // Nothing reduced (the aggregator alone finds nothing in some models).
          EXPECT_NE(mask, 0LL);
          VRNfreeprob(E.env, &lp);
          continue;
        }
        for (int k : stack_kinds(rec)) inequality_pivots += k == PK_AGG_INEQUALITY;
        if (rec->reduced) {
          VRNsetintparam(E.env, VRN_PARAM_PREIND, 0);
          ASSERT_EQ(VRNprimopt(E.env, rec->reduced), 0);
          ASSERT_EQ(VRNgetstat(E.env, rec->reduced), 1);
          VRNsetintparam(E.env, VRN_PARAM_PREIND, 1);
        }
        std::vector<double> x(model.n), pi(model.m);
        std::vector<int> cstat(model.n), rstat(model.m);
        ASSERT_EQ(post_build_original_solution(E.env, lp, x.data(), pi.data(), nullptr, nullptr, cstat.data(),
                                               rstat.data()),
                  0);
        EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi, .cstat = cstat, .rstat = rstat}), "");
        double opt = 0;
        ASSERT_TRUE(vtest::known_optimum("netlib", name, &opt));
        double z = vtest::objective_of(model, x, lp->data->objoffset);
        EXPECT_NEAR(z, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
        pre_discard_presolve(E.env, lp);
        // The whole solve, with the reference check after every pass.
        long long before = pre_reference_violation_count();
        VRNsetintparam(E.env, 1085, 3);
        ASSERT_EQ(VRNprimopt(E.env, lp), 0);
        EXPECT_EQ(VRNgetstat(E.env, lp), 1);
        EXPECT_EQ(pre_reference_violation_count(), before);
        VRNfreeprob(E.env, &lp);
      }
    }
  }
  EXPECT_GT(inequality_pivots, 0);
}

TEST(Aggregator, MaskBitLeavesTheOptimaUnchanged) {
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2"}) {
    SCOPED_TRACE(name);
    double z[2];
    for (int off = 0; off < 2; ++off) {
      Env E;
      VRNsetlongparam(E.env, 1145, off ? (1LL << 14) : 0);
      VRNLPptr lp = crushcheck::read_netlib(E.env, name);
      ASSERT_TRUE(lp);
      ASSERT_EQ(VRNlpopt(E.env, lp), 0);
      EXPECT_EQ(VRNgetstat(E.env, lp), 1);
      VRNgetobjval(E.env, lp, &z[off]);
      if (off) {
        EXPECT_TRUE(lp->presolve == nullptr || lp->presolve->substitutions == 0);
      }
      VRNfreeprob(E.env, &lp);
    }
    EXPECT_NEAR(z[0], z[1], 1e-7 * std::max(1.0, std::fabs(z[1])));
  }
}

// Crush and uncrush round trips with aggregated inequalities in the record.
TEST(Aggregator, CrushRoundTripsWithAggregatedInequalities) {
  for (const char *name : {"afiro", "sc50a", "adlittle", "share2b", "sc105", "kb2"}) {
    SCOPED_TRACE(name);
    double opt = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &opt));
    crushcheck::round_trip(name, opt, 2);
  }
}

TEST(Aggregator, ReportsItsTries) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  vtest::TextCapture out;
  VRNCHANNELptr res = nullptr;
  VRNgetchannels(env, &res, nullptr, nullptr, nullptr);
  VRNaddfuncdest(env, res, &out, &vtest::TextCapture::put);
  VRNLPptr lp = crushcheck::read_netlib(env, "afiro");
  ASSERT_TRUE(lp);
  ASSERT_EQ(pre_run_presolve(env, lp, 1, nullptr), 0);
  EXPECT_NE(out.text.find("Tried aggregator 1 time.\n"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("Aggregator did "), std::string::npos) << out.text;
  pre_discard_presolve(env, lp);
  out.text.clear();
  VRNsetlongparam(env, 1145, 1LL << 14);
  ASSERT_EQ(pre_run_presolve(env, lp, 1, nullptr), 0);
  EXPECT_NE(out.text.find("Tried aggregator 0 times.\n"), std::string::npos) << out.text;
  pre_discard_presolve(env, lp);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

// VRN_PARAM_AGGIND limits the applications per run (a negative value: once;
// 0: never), and presolve off (VRN_PARAM_PREIND 0) leaves the aggregator out.
TEST(Aggregator, ApplicationsFollowTheAggregatorLimit) {
  struct Case {
    int aggind, preind, min_tries, max_tries;
  } cases[] = {{-1, 1, 1, 1}, {0, 1, 0, 0}, {3, 1, 1, 3}, {-1, 0, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE("aggind " + std::to_string(c.aggind) + " preind " + std::to_string(c.preind));
    Env E;
    VRNsetintparam(E.env, VRN_PARAM_AGGIND, c.aggind);
    VRNsetintparam(E.env, VRN_PARAM_PREIND, c.preind);
    VRNLPptr lp = crushcheck::read_netlib(E.env, "sc105");
    ASSERT_TRUE(lp);
    ASSERT_EQ(pre_run_presolve(E.env, lp, 1, nullptr), 0);
    int tries = lp->presolve ? lp->presolve->aggregator_tries : 0;
    EXPECT_GE(tries, c.min_tries);
    EXPECT_LE(tries, c.max_tries);
    if (c.max_tries == 0) {
      EXPECT_TRUE(lp->presolve == nullptr || lp->presolve->substitutions == 0);
    }
    pre_discard_presolve(E.env, lp);
    ASSERT_EQ(VRNlpopt(E.env, lp), 0);
    EXPECT_EQ(VRNgetstat(E.env, lp), 1);
    double z = 0, opt = 0;
    VRNgetobjval(E.env, lp, &z);
    ASSERT_TRUE(vtest::known_optimum("netlib", "sc105", &opt));
    EXPECT_NEAR(z, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
    VRNfreeprob(E.env, &lp);
  }
}

// A free column in a long equality row and in many short rows: with a large
// fill limit its substitution writes the long row into every short row, so
// both stores outgrow their space and move lines, borrow and double.  The
// optimum and the postsolved solution match the problem solved without
// presolve.
TEST(Aggregator, HeavyFillGrowsTheStoresAndKeepsTheOptimum) {
  const int k = 40;  // entries of the long row besides the free column, and short rows
  Lp p;
  p.m = 1 + k;
  p.n = 1 + 2 * k;
  p.obj.assign(p.n, 0);
  p.lb.assign(p.n, 0);
  p.ub.assign(p.n, 1);
  p.lb[0] = -1e20;
  p.ub[0] = 1e20;
  p.obj[0] = 0.5;
  p.rhs.assign(p.m, 0);
  p.sense.assign(p.m, 'L');
  p.sense[0] = 'E';
  p.rhs[0] = 3;
  p.cols.resize(p.n);
  // Row 0: x0 + sum_g (1 + g/10) z_g = 3; row r: (r % 3 + 1) x0 - y_r <= r / 4.
  for (int r = 0; r <= k; ++r) p.cols[0].push_back({r, r == 0 ? 1.0 : 1.0 + r % 3});
  for (int g = 0; g < k; ++g) {
    p.cols[1 + g].push_back({0, 1.0 + g / 10.0});
    p.obj[1 + g] = -1.0 + 0.03 * g;
    p.cols[1 + k + g].push_back({1 + g, -1.0});
    p.obj[1 + k + g] = 0.2;
    p.rhs[1 + g] = (1 + g) / 4.0;
  }
  double opt = 0;
  {
    Env E;
    VRNsetintparam(E.env, VRN_PARAM_PREIND, 0);
    VRNLPptr lp = p.build(E.env);
    ASSERT_EQ(VRNprimopt(E.env, lp), 0);
    ASSERT_EQ(VRNgetstat(E.env, lp), 1);
    VRNgetobjval(E.env, lp, &opt);
    VRNfreeprob(E.env, &lp);
  }
  Env E;
  VRNsetlongparam(E.env, VRN_PARAM_AGGFILL, 1000000);
  VRNLPptr lp = p.build(E.env);
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(E.env, lp, &model));
  PresolveRecord *rec = presolve_only_aggregator(E.env, lp);
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->col_active[0], -1);
  int64_t nz = rec->row_beg[rec->orig_rows];
  EXPECT_GT(nz, 2 * (2 * k + k + 1));  // more than the store's first capacity
  if (rec->reduced) {
    VRNsetintparam(E.env, VRN_PARAM_PREIND, 0);
    ASSERT_EQ(VRNprimopt(E.env, rec->reduced), 0);
    ASSERT_EQ(VRNgetstat(E.env, rec->reduced), 1);
    VRNsetintparam(E.env, VRN_PARAM_PREIND, 1);
  }
  std::vector<double> x(model.n), pi(model.m);
  std::vector<int> cstat(model.n), rstat(model.m);
  ASSERT_EQ(
      post_build_original_solution(E.env, lp, x.data(), pi.data(), nullptr, nullptr, cstat.data(), rstat.data()), 0);
  EXPECT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi, .cstat = cstat, .rstat = rstat}), "");
  EXPECT_NEAR(vtest::objective_of(model, x), opt, 1e-7 * std::max(1.0, std::fabs(opt)));
  VRNfreeprob(E.env, &lp);
}
