// The user's branching priority order in the search: the per-column priority
// and direction arrays the root builds from it, and the first branching of a
// run steered by it, also in the sub-search of an independent component.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "mip/branch/branching.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip_fixture.h"
#include "problem/mip_data/holder.h"
#include "virnolib.h"

namespace {

struct ArrayCase {
  std::string name;
  int use_order;                      // VRN_PARAM_MIPORDIND
  std::vector<int> indices, priorities, directions;   // empty priorities / directions: none given
  std::vector<int> want_priority, want_direction;     // empty: no array
};

void PrintTo(const ArrayCase &c, std::ostream *os) { *os << c.name; }

// Columns B B I C; the order lists some of them.
class PriorityArrays : public ::testing::TestWithParam<ArrayCase> {};

TEST_P(PriorityArrays, BuiltFromTheOrder) {
  const ArrayCase &t = GetParam();
  miptest::DenseMip m({0, 0, 0, 0}, {1, 1, 5, 5}, "BBIC", {{1, 1, 1, 1}}, "L", {4}, {1, 2, 3, 4},
                      {{VRN_PARAM_MIPORDIND, t.use_order}});
  ASSERT_EQ(VRNcopyorder(m.env, m.lp, static_cast<int>(t.indices.size()), t.indices.data(),
                         t.priorities.empty() ? nullptr : t.priorities.data(),
                         t.directions.empty() ? nullptr : t.directions.data()),
            0);
  m.prepare();
  ASSERT_EQ(mip_create_search_record(m.environment(), m.record()), 0);
  MipObject *mip = m.object();
  ASSERT_EQ(mip_build_branching_order(m.environment(), m.record(), mip), 0);
  if (t.want_priority.empty()) {
    EXPECT_EQ(mip->column_priority, nullptr);
  } else {
    ASSERT_NE(mip->column_priority, nullptr);
    EXPECT_EQ(std::vector<int>(mip->column_priority, mip->column_priority + 4), t.want_priority);
  }
  if (t.want_direction.empty()) {
    EXPECT_EQ(mip->column_direction, nullptr);
  } else {
    ASSERT_NE(mip->column_direction, nullptr);
    EXPECT_EQ(std::vector<int>(mip->column_direction, mip->column_direction + 4), t.want_direction);
  }
  // A second build (a new pass) replaces the arrays without leaking them.
  ASSERT_EQ(mip_build_branching_order(m.environment(), m.record(), mip), 0);
  EXPECT_EQ(mip->column_priority == nullptr, t.want_priority.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, PriorityArrays,
    ::testing::Values(
        ArrayCase{"PrioritiesAndDirections", 1, {0, 2}, {5, 3}, {1, -1}, {5, 0, 3, 0}, {1, 0, -1, 0}},
        ArrayCase{"SwitchOff", 0, {0, 2}, {5, 3}, {1, -1}, {}, {}},
        ArrayCase{"AllPrioritiesZero", 1, {0, 1}, {0, 0}, {0, -1}, {}, {0, -1, 0, 0}},
        ArrayCase{"OnlyContinuousListed", 1, {3}, {7}, {1}, {}, {0, 0, 0, 1}},
        ArrayCase{"DirectionsAllZero", 1, {1, 2}, {2, 1}, {0, 0}, {0, 2, 1, 0}, {}},
        ArrayCase{"NoDirectionsGiven", 1, {2}, {4}, {}, {0, 0, 4, 0}, {}},
        ArrayCase{"NoPrioritiesGiven", 1, {0, 1}, {}, {-1, 1}, {}, {-1, 1, 0, 0}}),
    [](const ::testing::TestParamInfo<ArrayCase> &i) { return i.param.name; });

// Three blocks of two binaries a, b with 2a + 2b <= 3 and value a + 1.1 b:
// the root relaxation takes b = 1 and a = 1/2 in every block, so each a is a
// fractional candidate.  The optimum takes b in every block: 3.3.  A loose
// row over all six columns keeps the blocks one component.
struct FirstBranch {
  int calls = 0;
  int column = -1;
  char first_child_bound = 0;   // 'L' or 'U': the first child's bound on the column
};

int record_first_branch(VRNCENVptr, void *, int, void *handle, int, VRNDIM, int nodecnt, VRNDIM bdcnt,
                        const VRNDIM *, const VRNDIM *indices, const char *lu, const double *, const double *,
                        int *action) {
  auto *r = static_cast<FirstBranch *>(handle);
  if (r->calls++ == 0 && nodecnt > 0 && bdcnt > 0) {
    r->column = indices[0];
    r->first_child_bound = lu[0];
  }
  *action = 0;
  return 0;
}

std::vector<std::vector<double>> block_rows() {
  std::vector<std::vector<double>> rows(3, std::vector<double>(6, 0.0));
  for (int k = 0; k < 3; ++k) rows[k][2 * k] = rows[k][2 * k + 1] = 2;
  rows.push_back(std::vector<double>(6, 1.0));
  return rows;
}

// The blocks with the given values (a column first in each block), searched
// by one thread without presolve, cuts or node heuristics (the root LP is
// branched on), maximised; order_type is VRN_PARAM_MIPORDTYPE.
struct Blocks : miptest::DenseMip {
  Blocks(const std::vector<double> &obj, int order_type)
      : miptest::DenseMip(std::vector<double>(6, 0.0), std::vector<double>(6, 1.0), "BBBBBB", block_rows(), "LLLL",
                          {3, 3, 3, 5}, obj,
                          {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_CUTPASS, -1}, {VRN_PARAM_THREADS, 1},
                           {VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_MIPDISPLAY, 0}, {VRN_PARAM_MIPORDTYPE, order_type}}) {
    EXPECT_EQ(VRNchgobjsen(env, lp, -1), 0);
    EXPECT_EQ(VRNsetbranchcallbackfunc(env, record_first_branch, &first), 0);
  }
  // Solves and checks the optimum; the first branching column.
  int solve(double optimum) {
    EXPECT_EQ(VRNmipopt(env, lp), 0);
    EXPECT_EQ(VRNgetstat(env, lp), 101);  // optimal
    double obj = 0;
    EXPECT_EQ(VRNgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, optimum, 1e-6);
    EXPECT_GT(first.calls, 0);
    return first.column;
  }
  FirstBranch first;
};

TEST(PriorityOrderRun, TopPriorityFractionalColumnIsBranchedFirst) {
  // The block whose a column has the top priority; the other two a columns
  // get lower priorities.
  for (int top = 0; top < 3; ++top) {
    SCOPED_TRACE(top);
    Blocks m({1, 1.1, 1, 1.1, 1, 1.1}, 0);
    const int indices[] = {0, 2, 4};
    int priorities[] = {1, 2, 3};
    priorities[top] = 10;
    ASSERT_EQ(VRNcopyorder(m.env, m.lp, 3, indices, priorities, nullptr), 0);
    EXPECT_EQ(m.solve(3.3), 2 * top);
  }
}

// The order's direction of the branched column decides which child comes
// first: up (its lower bound raised) for 1, down (its upper bound lowered) for -1.
TEST(PriorityOrderRun, OrderDirectionDecidesTheFirstChild) {
  for (int direction : {1, -1}) {
    SCOPED_TRACE(direction);
    Blocks m({1, 1.1, 1, 1.1, 1, 1.1}, 0);
    const int indices[] = {0, 2, 4};
    const int priorities[] = {1, 5, 2};
    const int directions[] = {0, direction, 0};
    ASSERT_EQ(VRNcopyorder(m.env, m.lp, 3, indices, priorities, directions), 0);
    EXPECT_EQ(m.solve(3.3), 2);
    EXPECT_EQ(m.first.first_child_bound, direction == 1 ? 'L' : 'U');
  }
}

// A generated order (by decreasing cost) installed for the run: the column of
// the highest cost among the fractional ones is branched first, and the order
// is not left in the problem.
TEST(PriorityOrderRun, GeneratedOrderSteersAndIsNotKept) {
  // Costs a: 1, 3, 2 (b 10% above a): the block-1 a column has the top priority.
  Blocks m({1, 1.1, 3, 3.3, 2, 2.2}, 1);
  EXPECT_EQ(m.solve(1.1 + 3.3 + 2.2), 2);
  EXPECT_TRUE(m.record()->mip == nullptr || m.record()->mip->order == nullptr);
}

// The first branching of the sub-searches (sub-MIP depth 1): the column in
// the sub-problem's indices and the kind of its first child.
struct SubSearchBranch {
  int count = 0;
  int column = -1;
  char first_child = 0;
};
SubSearchBranch g_sub_branch;

void record_sub_branch(int depth, int column, char first_child, int) {
  if (depth != 1) return;
  if (g_sub_branch.count++ == 0) {
    g_sub_branch.column = column;
    g_sub_branch.first_child = first_child;
  }
}

// The branch-choice hook installed for one solve.
struct SubBranchWatch {
  SubBranchWatch() {
    g_sub_branch = SubSearchBranch{};
    mip_set_branch_choice_hook(record_sub_branch);
  }
  ~SubBranchWatch() { mip_set_branch_choice_hook(nullptr); }
  SubBranchWatch(const SubBranchWatch &) = delete;
  SubBranchWatch &operator=(const SubBranchWatch &) = delete;
};

// Two independent components of four binaries a, b, c, d each, with
// 2a + 2b <= 3, 2c + 2d <= 3, a + c <= 3/2 and value a + 1.1 b + c + 1.1 d:
// the relaxation takes b = d = 1 and a = c = 1/2, so a and c are both
// fractional candidates.  The optimum takes b and d in both: 4.4.  Component
// 0 (columns 0-3, the first of the largest) stays with the search; component
// 1 is solved apart as a sub-MIP over its free columns in their order (a, b,
// c, d = sub-problem columns 0-3).  With `lead`, a binary fixed at 0 (column
// 4, in component 1's first row) comes before component 1 (columns 5-8): it
// belongs to no component and is no column of the sub-MIP.
struct Components : miptest::DenseMip {
  static std::vector<std::vector<double>> rows(bool lead) {
    const int n = lead ? 9 : 8;
    std::vector<std::vector<double>> r;
    for (int k = 0; k < 2; ++k) {
      const int a = k == 0 ? 0 : lead ? 5 : 4;
      std::vector<double> ab(n, 0.0), cd(n, 0.0), ac(n, 0.0);
      ab[a] = ab[a + 1] = 2;
      if (k == 1 && lead) ab[4] = 1;
      cd[a + 2] = cd[a + 3] = 2;
      ac[a] = ac[a + 2] = 1;
      r.push_back(ab);
      r.push_back(cd);
      r.push_back(ac);
    }
    return r;
  }
  static std::vector<double> values(bool lead) {
    std::vector<double> v = {1, 1.1, 1, 1.1};
    if (lead) v.push_back(5);
    for (double c : {1.0, 1.1, 1.0, 1.1}) v.push_back(c);
    return v;
  }
  Components(int use_order, bool lead)
      : miptest::DenseMip(std::vector<double>(lead ? 9 : 8, 0.0), upper(lead), lead ? "BBBBBBBBB" : "BBBBBBBB",
                          rows(lead), "LLLLLL", {3, 3, 1.5, 3, 3, 1.5}, values(lead),
                          {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_CUTPASS, -1}, {VRN_PARAM_THREADS, 1},
                           {VRN_PARAM_HEURFREQ, -1}, {VRN_PARAM_MIPDISPLAY, 0}, {VRN_PARAM_MIPORDIND, use_order}}) {
    EXPECT_EQ(VRNchgobjsen(env, lp, -1), 0);
  }
  static std::vector<double> upper(bool lead) {
    std::vector<double> u(lead ? 9 : 8, 1.0);
    if (lead) u[4] = 0;
    return u;
  }
  void solve() {
    EXPECT_EQ(VRNmipopt(env, lp), 0);
    EXPECT_EQ(VRNgetstat(env, lp), 101);  // optimal
    double obj = 0;
    EXPECT_EQ(VRNgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, 4.4, 1e-6);
  }
};

// The user's order reaches the sub-search of a component: the a or c column
// of component 1 with the top priority among its columns is the first one
// its sub-search branches on (in the sub-problem's indices), and the order's
// direction decides the first child.  The fixed column's entry, the highest
// priority of all, is no column of the sub-MIP.
TEST(PriorityOrderRun, ComponentSubSearchBranchesByTheOrder) {
  struct Case {
    bool lead;      // the fixed column before component 1
    bool top_c;     // component 1's c column has the top priority (else its a column)
    int direction;  // the top column's branching direction
  };
  for (const Case t : {Case{false, false, 1}, Case{false, true, 1}, Case{false, false, -1}, Case{false, true, -1},
                       Case{true, false, 1}, Case{true, true, -1}}) {
    SCOPED_TRACE(std::to_string(t.lead) + " " + std::to_string(t.top_c) + " " + std::to_string(t.direction));
    Components m(1, t.lead);
    const int a = t.lead ? 5 : 4;
    std::vector<int> indices = {0, 2, a, a + 2};
    std::vector<int> priorities = {1, 2, t.top_c ? 3 : 10, t.top_c ? 10 : 3};
    std::vector<int> directions = {0, 0, t.top_c ? 0 : t.direction, t.top_c ? t.direction : 0};
    if (t.lead) {
      indices.push_back(4);
      priorities.push_back(20);
      directions.push_back(-t.direction);
    }
    ASSERT_EQ(VRNcopyorder(m.env, m.lp, static_cast<int>(indices.size()), indices.data(), priorities.data(),
                           directions.data()),
              0);
    SubBranchWatch watch;
    m.solve();
    ASSERT_GT(g_sub_branch.count, 0);
    EXPECT_EQ(g_sub_branch.column, t.top_c ? 2 : 0);
    EXPECT_EQ(g_sub_branch.first_child, t.direction == 1 ? 'U' : 'D');
  }
}

// With VRN_PARAM_MIPORDIND off the sub-search makes its own first choice,
// the same whichever column the order puts first; with the component solver
// off (hidden parameter 2092 at -1) the model is one search and no sub-search
// branches: the branchings observed above are the component's.  An order
// with a negative priority (taken with the data check off) goes to the
// sub-MIP as it is, and the run reaches the optimum.
TEST(PriorityOrderRun, ComponentSubSearchWithoutTheOrder) {
  {
    Components m(1, false);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_DATACHECK, 0), 0);
    const int indices[] = {4, 6};
    const int priorities[] = {-5, 2};
    ASSERT_EQ(VRNcopyorder(m.env, m.lp, 2, indices, priorities, nullptr), 0);
    m.solve();
  }
  int column[2] = {-1, -1};
  for (bool top_c : {false, true}) {
    Components m(0, false);
    const int indices[] = {top_c ? 6 : 4};
    const int priorities[] = {10};
    const int directions[] = {1};
    ASSERT_EQ(VRNcopyorder(m.env, m.lp, 1, indices, priorities, directions), 0);
    SubBranchWatch watch;
    m.solve();
    ASSERT_GT(g_sub_branch.count, 0);
    column[top_c] = g_sub_branch.column;
  }
  EXPECT_EQ(column[0], column[1]);
  Components m(1, false);
  VRNsetintparam(m.env, 2092, -1);
  SubBranchWatch watch;
  m.solve();
  EXPECT_EQ(g_sub_branch.count, 0);
}

}  // namespace
