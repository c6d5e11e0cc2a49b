// The superbasic list's own operations on a list built here: swapping two
// entries keeps every position entry naming its entry back; negating and
// scattering touch exactly the listed columns; the bound products and the dual
// infeasibility follow the statuses of the basic variables the list names;
// the solution scatter writes user columns into x and range and slack columns
// into the slack of their row.  Each is checked against sums formed here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "problem/model/change_cache.h"
#include "problem/model/problem_record.h"
#include "problem/model/superbasics.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// A list over `size` positions holding the given (column, value) pairs.
struct List {
  vtest::TestEnv T;
  SuperbasicList sb{};
  List(int size, const std::vector<std::pair<int, double>> &entries) {
    spx_superbasic_init(&sb, size);
    for (auto [c, v] : entries) EXPECT_EQ(spx_superbasic_set(T.env, &sb, c, v), 0);
  }
  ~List() { spx_superbasic_free(T.env, &sb); }
  // Every listed column's position entry names its entry, and no other does.
  void expect_consistent() const {
    for (int c = 0; c < sb.position_size; ++c) {
      const int at = sb.positions[c];
      if (at >= 0) {
        ASSERT_LT(at, sb.count) << c;
        EXPECT_EQ(sb.columns[at], c);
      }
    }
    for (int e = 0; e < sb.count; ++e) EXPECT_EQ(sb.positions[sb.columns[e]], e);
  }
};

TEST(SuperbasicList, SwapExchangesEntriesAndTheirPositions) {
  List L(8, {{5, 0.5}, {2, -1.0}, {7, 3.0}});
  spx_superbasic_swap(&L.sb, 0, 2);
  EXPECT_EQ(L.sb.columns[0], 7);
  EXPECT_EQ(L.sb.values[0], 3.0);
  EXPECT_EQ(L.sb.columns[2], 5);
  EXPECT_EQ(L.sb.values[2], 0.5);
  L.expect_consistent();
  const int changes = L.sb.change_count;
  spx_superbasic_swap(&L.sb, 1, 1);
  spx_superbasic_swap(&L.sb, 0, 3);  // outside the list: nothing
  EXPECT_EQ(L.sb.columns[0], 7);
  EXPECT_EQ(L.sb.change_count, changes);
  L.expect_consistent();
  EXPECT_EQ(spx_superbasic_find(&L.sb, 5), 2);
}

TEST(SuperbasicList, NegateAndScatterTouchOnlyTheListedColumns) {
  List L(6, {{1, 2.0}, {4, -3.0}});
  std::vector<double> a{10, 11, 12, 13, 14, 15};
  spx_superbasic_negate(&L.sb, a.data(), clk_get_discard_counter());
  EXPECT_EQ(a, (std::vector<double>{10, -11, 12, 13, -14, 15}));
  // map: column c goes to slot 5 - c.
  std::vector<int32_t> map{5, 4, 3, 2, 1, 0};
  std::vector<double> b(6, 0.0);
  spx_superbasic_scatter(&L.sb, b.data(), map.data(), clk_get_discard_counter());
  EXPECT_EQ(b, (std::vector<double>{0, -3.0, 0, 0, 2.0, 0}));
}

TEST(SuperbasicList, BoundProductsAndDualInfeasibilityFollowTheStatuses) {
  // Dual list by basis position; head maps positions to columns; k = 4
  // structural columns count, column 5 is beyond it.
  const std::vector<int32_t> head{3, 0, 2, 5, 1};
  const std::vector<double> lower{-1, -2, -3, -4, -5, -6}, upper{1, 2, 3, 4, 5, 6};
  struct Case {
    int32_t status;  // of the basic variable's column
    double value;
    double bound_dot, infeasibility;
  };
  // Position 1 names column 0.
  for (const Case &c : {Case{0, 2.0, 2.0 * -1, 0.0}, Case{0, -2.0, -2.0 * -1, 2.0}, Case{2, 2.0, 2.0 * 1, 2.0},
                        Case{2, -2.0, -2.0 * 1, 0.0}, Case{3, -2.0, 0.0, 2.0}, Case{1, 5.0, 0.0, 0.0}}) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << " value " << c.value);
    List L(5, {{1, c.value}, {3, 7.0}});  // position 3 names column 5 >= k: ignored
    std::vector<int32_t> status{c.status, 1, 1, 1, 1, 0};
    EXPECT_EQ(spx_superbasic_status_bound_dot(&L.sb, head.data(), 4, status.data(), lower.data(), upper.data(),
                                              clk_get_discard_counter()),
              c.bound_dot);
    EXPECT_EQ(spx_superbasic_dual_infeasibility(&L.sb, head.data(), 4, status.data(), clk_get_discard_counter()),
              c.infeasibility);
  }
}

TEST(SuperbasicList, SolutionScatterPlacesColumnsRangesAndSlacks) {
  // Two user columns, one ranged row (its range column is column 2) and a
  // 'L' row with a slack (column 3).
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_EQ(st, 0);
  VRNLPptr api = VRNcreateprob(env, &st, "sb");
  std::vector<double> obj{1, 1}, lb{0, 0}, ub{5, 5}, rhs{1, 4}, rng{2, 0};
  std::vector<int> beg{0, 2}, cnt{2, 2}, ind{0, 1, 0, 1};
  std::vector<double> val{1, 1, 1, -1};
  ASSERT_EQ(VRNcopylp(env, api, 2, 2, VRN_MIN, obj.data(), rhs.data(), "RL", beg.data(), cnt.data(), ind.data(),
                      val.data(), lb.data(), ub.data(), rng.data()),
            0);
  Environment *e = reinterpret_cast<Environment *>(env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(api);
  ASSERT_EQ(lp_prepare_query(e, lp), 0);
  const ProblemData *d = lp->data;
  ASSERT_EQ(d->ncols, 2);
  ASSERT_EQ(d->ncols_ext, 3);
  ASSERT_GE(d->nlogical_end, 4);
  const int range_row = d->matind[d->matbeg[2]];
  const int slack = d->ncols_ext, slack_row = d->slackrow[0];
  {
    List L(d->nlogical_end, {{1, 0.75}, {2, -1.5}, {slack, 2.5}});
    std::vector<double> x(2, 9.0), s(2, 9.0);
    spx_superbasic_scatter_solution(&L.sb, lp, x.data(), s.data(), clk_get_discard_counter());
    EXPECT_EQ(x[0], 9.0);
    EXPECT_EQ(x[1], 0.75);
    EXPECT_EQ(range_row, 0);
    EXPECT_EQ(slack_row, 1);
    EXPECT_EQ(s[range_row], -1.5);
    EXPECT_EQ(s[slack_row], 2.5);
  }
  VRNfreeprob(env, &api);
  VRNcloseVIRNO(&env);
}

}  // namespace
