// The priority order a sub-MIP takes from the search it serves: the entries
// of the listed columns the sub-MIP keeps, in its own column indices, with
// their priorities and directions; nothing for columns without either, for a
// search without an order, or for a MIP object sized for another problem.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/records/object.h"
#include "mip/subsolve/sub_order.h"
#include "mip/subsolve/subsolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// A caller environment and, in its child, a sub-MIP of four binaries.
struct SubProblem {
  VRNENVptr handle = nullptr;
  Environment *env = nullptr;
  Environment *child = nullptr;
  vrnlp *sub = nullptr;
  SubProblem() {
    int st = 0;
    handle = VRNopenVIRNO(&st);
    env = reinterpret_cast<Environment *>(handle);
    child = mip_create_sub_env(env, MIP_SUB_ENV_DEFAULTS, &st);
    EXPECT_NE(child, nullptr);
    VRNLPptr lp = VRNcreateprob(reinterpret_cast<VRNENVptr>(child), &st, "sub");
    const double obj[4] = {1, 1, 1, 1}, lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 1, 1};
    EXPECT_EQ(VRNnewcols(reinterpret_cast<VRNENVptr>(child), lp, 4, obj, lb, ub, "BBBB", nullptr), 0);
    sub = reinterpret_cast<vrnlp *>(lp);
  }
  ~SubProblem() {
    lp_free_problem(child, &sub);
    mip_free_sub_env(env, &child);
    VRNcloseVIRNO(&handle);
  }
  SubProblem(const SubProblem &) = delete;
  SubProblem &operator=(const SubProblem &) = delete;
  const PriorityOrder *order() const { return sub->mip ? sub->mip->order : nullptr; }
};

struct CopyCase {
  std::string name;
  std::vector<int32_t> priority, direction;   // per column of the searched problem; empty: none
  std::vector<int> cols;                      // listed columns; empty: all
  std::vector<int> colmap;                    // empty: identity
  std::vector<int> want_indices, want_priorities, want_directions;   // empty indices: no order
};

void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

class SubOrderCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(SubOrderCopy, CarriesTheKeptColumnsInSubMipIndices) {
  const CopyCase &t = GetParam();
  SubProblem p;
  const int n = 4;
  const int count = t.cols.empty() ? n : static_cast<int>(t.cols.size());
  const uint64_t before = env_counter(p.env)->count;
  ASSERT_EQ(mip_copy_sub_order(p.env, p.child, p.sub, t.priority.empty() ? nullptr : t.priority.data(),
                               t.direction.empty() ? nullptr : t.direction.data(),
                               t.cols.empty() ? nullptr : t.cols.data(), count,
                               t.colmap.empty() ? nullptr : t.colmap.data()),
            0);
  const PriorityOrder *o = p.order();
  if (t.want_indices.empty()) {
    EXPECT_TRUE(o == nullptr || o->count == 0);
    // Without any order array nothing is scanned.
    if (t.priority.empty() && t.direction.empty()) {
      EXPECT_EQ(env_counter(p.env)->count, before);
    }
    return;
  }
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(std::vector<int>(o->indices, o->indices + o->count), t.want_indices);
  if (t.want_priorities.empty()) {
    EXPECT_EQ(o->priorities, nullptr);
  } else {
    ASSERT_NE(o->priorities, nullptr);
    EXPECT_EQ(std::vector<int>(o->priorities, o->priorities + o->count), t.want_priorities);
  }
  if (t.want_directions.empty()) {
    EXPECT_EQ(o->directions, nullptr);
  } else {
    ASSERT_NE(o->directions, nullptr);
    EXPECT_EQ(std::vector<int>(o->directions, o->directions + o->count), t.want_directions);
  }
  EXPECT_GT(env_counter(p.env)->count, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubOrderCopy,
    ::testing::Values(
        // Column 1 is not in the sub-MIP; the others move to new indices.
        CopyCase{"mapped", {5, 9, 7, 2}, {1, -1, -1, 0}, {}, {2, -1, 0, 1}, {2, 0, 1}, {5, 7, 2}, {1, -1, 0}},
        // Columns with neither a priority nor a direction carry nothing.
        CopyCase{"zero_entries_skipped", {0, 3, 0, 0}, {0, 0, 0, -1}, {}, {}, {1, 3}, {3, 0}, {0, -1}},
        // Only the listed columns, in the list's order.
        CopyCase{"listed_columns", {1, 2, 3, 4}, {}, {3, 1}, {}, {3, 1}, {4, 2}, {}},
        CopyCase{"directions_only", {}, {0, 1, 0, -1}, {}, {}, {1, 3}, {}, {1, -1}},
        CopyCase{"nothing_kept", {1, 2, 3, 4}, {}, {}, {-1, -1, -1, -1}, {}, {}, {}},
        CopyCase{"all_zero", {0, 0, 0, 0}, {0, 0, 0, 0}, {}, {}, {}, {}, {}},
        CopyCase{"no_order", {}, {}, {}, {}, {}, {}, {}}),
    [](const ::testing::TestParamInfo<CopyCase> &i) { return i.param.name; });

// A priority the child's data check refuses leaves the sub-MIP without an
// order, and the call reports no failure: the sub-MIP is solved all the same.
TEST(SubOrderCopy, ARefusedCopyLeavesNoOrder) {
  SubProblem p;
  ASSERT_EQ(VRNsetintparam(reinterpret_cast<VRNENVptr>(p.child), VRN_PARAM_DATACHECK, 1), 0);
  const int32_t priority[4] = {-5, 2, 0, 0};
  EXPECT_EQ(mip_copy_sub_order(p.env, p.child, p.sub, priority, nullptr, nullptr, 4, nullptr), 0);
  EXPECT_TRUE(p.order() == nullptr || p.order()->count == 0);
}

// A search's MIP object hands over its arrays of the order only when they
// are sized for the searched problem.
TEST(SubOrderCopy, SearchArraysOfTheSearchedProblemOnly) {
  int32_t priority[4] = {0, 4, 0, 6};
  int32_t direction[4] = {0, 1, 0, -1};
  const int colmap[4] = {0, 1, 2, 3};
  for (const int slack_base : {4, 5}) {
    SCOPED_TRACE(slack_base);
    SubProblem p;
    MipObject mip{};
    mip.slack_base = slack_base;
    mip.column_priority = priority;
    mip.column_direction = direction;
    ASSERT_EQ(mip_copy_search_order(p.env, &mip, p.child, p.sub, 4, colmap), 0);
    const PriorityOrder *o = p.order();
    if (slack_base != 4) {
      EXPECT_TRUE(o == nullptr || o->count == 0);
      continue;
    }
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(std::vector<int>(o->indices, o->indices + o->count), (std::vector<int>{1, 3}));
    EXPECT_EQ(std::vector<int>(o->priorities, o->priorities + o->count), (std::vector<int>{4, 6}));
    EXPECT_EQ(std::vector<int>(o->directions, o->directions + o->count), (std::vector<int>{1, -1}));
  }
  EXPECT_EQ(mip_copy_search_order(nullptr, nullptr, nullptr, nullptr, 4, colmap), 0);
}

}  // namespace
