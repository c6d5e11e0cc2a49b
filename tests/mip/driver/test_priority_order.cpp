// Generated priority orders: by decreasing cost, by increasing cost per
// coefficient, by increasing bound range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/driver/priority_order.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Checks the branching priority orders the solver generates for a small MIP, calling the generator
// directly and once through the public order query. Each test builds a one-row model whose costs,
// column types and bounds decide the expected levels. A helper runs the generator and copies its
// arrays into vectors, so tests compare plain values and have nothing to free. A larger priority
// number means a higher level, and columns sharing a level get equal numbers.
Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Order {
  int status = -1;
  std::vector<int> indices, priorities, directions;
};

Order generate(vtest::DenseModel &m, int type) {
  Order o;
  // The count starts at -1 so that the 0 expected after a failure proves the generator wrote it.
  int count = -1, *ind = nullptr, *pri = nullptr, *dir = nullptr;
  Environment *env = E(m.env);
  o.status = mip_generate_order(env, L(m.lp), type, &count, &ind, &pri, &dir);
  if (o.status == 0) {
    o.indices.assign(ind, ind + count);
    o.priorities.assign(pri, pri + count);
    o.directions.assign(dir, dir + count);
  } else {
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ind, nullptr);
  }
  // The caller owns the three arrays and must release them with the environment's own allocator.
  // This runs on both paths, so a failed call reaches it with null pointers.
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &pri);
  mem_free(env->allocator, &dir);
  return o;
}

// Columns with the given costs and one coefficient each in one row.
struct Costs : vtest::DenseModel {
  // Every column has coefficient 1 in the single row, so cost per coefficient equals cost. Omitted
  // bounds default to [0, 1]; a caller giving lb must also give ub of the same length, because the
  // loop below indexes both.
  Costs(std::vector<double> c, const char *types, std::vector<double> lb = {}, std::vector<double> ub = {})
      : vtest::DenseModel(1, c, lb.empty() ? std::vector<double>(c.size(), 0.0) : lb,
                          ub.empty() ? std::vector<double>(c.size(), 1.0) : ub, {std::vector<double>(c.size(), 1.0)},
                          "L", {1e6}) {
    EXPECT_EQ(VRNcopyctype(env, lp, types), 0);
    // Bounds are set again after the types, so explicit ones hold whatever the type change did to
    // them.
    for (int j = 0; !lb.empty() && j < static_cast<int>(c.size()); ++j) {
      const char both[] = {'L', 'U'};
      const int idx[] = {j, j};
      const double v[] = {lb[static_cast<size_t>(j)], ub[static_cast<size_t>(j)]};
      EXPECT_EQ(VRNchgbds(env, lp, 2, idx, both, v), 0);
    }
  }
};

TEST(GeneratedOrder, DecreasingCost) {
  Costs m({1, 2, 100}, "BBB");
  Order o = generate(m, 1);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.indices, (std::vector<int>{0, 1, 2}));
  // With the tolerance worked out in the SOS test below, tau = 99 x 0.25 / 3 = 8.25, so 1 and 2
  // share a level and 100 stands above.
  EXPECT_EQ(o.priorities, (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(o.directions, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(m.out.text, "Generated priority order by decreasing cost.\n");
}

TEST(GeneratedOrder, IncreasingCostPerCoefficient) {
  Costs m({1, 2, 100}, "BBB");
  Order o = generate(m, 3);
  ASSERT_EQ(o.status, 0);
  // Same grouping as by cost, with the levels reversed: the cheap pair now comes first.
  EXPECT_EQ(o.priorities, (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(m.out.text, "Generated priority order by increasing cost per coefficient count.\n");
}

TEST(GeneratedOrder, ZeroCostsGiveOneLevel) {
  Costs m({0, 0, 5}, "IBC");
  Order o = generate(m, 1);
  ASSERT_EQ(o.status, 0);
  // The continuous column is never listed.
  EXPECT_EQ(o.indices, (std::vector<int>{0, 1}));
  EXPECT_EQ(o.priorities, (std::vector<int>{1, 1}));
}

TEST(GeneratedOrder, IncreasingBoundRange) {
  Costs m({1, 1, 1, 1}, "BIIC", {0, 0, -1e20, 0}, {1, 10, 1e20, 5});
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  Order o = generate(m, 2);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.indices, (std::vector<int>{0, 1, 2}));
  // Levels need not be consecutive: ranges 1, 10 and infinite give 12, 2 and 1. The continuous
  // column is left out despite its finite range.
  EXPECT_EQ(o.priorities, (std::vector<int>{12, 2, 1}));
  EXPECT_EQ(m.out.text, "");   // display 0 prints nothing
}

TEST(GeneratedOrder, ContinuousSosMemberTakesPart) {
  Costs m({3, 50, 5}, "BCC");
  const int beg[] = {0};
  const int ind[] = {1, 2};
  const double wt[] = {1, 2};
  const char type[] = {'1'};
  // Set membership alone brings the continuous columns 1 and 2 into the order.
  ASSERT_EQ(VRNaddsos(m.env, m.lp, 1, 2, type, beg, ind, wt, nullptr), 0);
  Order o = generate(m, 1);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.indices, (std::vector<int>{0, 1, 2}));
  // k = 3, tau = 47 x 0.25 / 3: 3 and 5 share a level, 50 is above it.
  EXPECT_EQ(o.priorities, (std::vector<int>{1, 2, 1}));
}

// Without a user order, VRNgetorder reports the order of VRN_PARAM_MIPORDTYPE.
TEST(GeneratedOrder, ReportedByGetOrder) {
  Costs m({1, 2, 100}, "BBB");
  // The directions start at 9 so that the zeros checked later must have been written by the call.
  int cnt = -1, ind[3] = {-1, -1, -1}, pri[3] = {0, 0, 0}, dir[3] = {9, 9, 9}, surplus = 0;
  EXPECT_EQ(VRNgetorder(m.env, m.lp, &cnt, ind, pri, dir, 3, &surplus), VRNERR_NO_ORDER);
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPORDTYPE, 1), 0);
  ASSERT_EQ(VRNgetorder(m.env, m.lp, &cnt, ind, pri, dir, 3, &surplus), 0);
  EXPECT_EQ(cnt, 3);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(std::vector<int>(pri, pri + 3), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(std::vector<int>(dir, dir + 3), (std::vector<int>{0, 0, 0}));
}

TEST(GeneratedOrder, BadType) {
  Costs m({1}, "B");
  // 0 and 4 lie just outside the accepted types 1 to 3; the helper also checks that nothing is
  // handed back.
  for (int type : {0, 4, -1}) EXPECT_EQ(generate(m, type).status, VRNERR_BAD_ARGUMENT) << type;
}

}  // namespace
