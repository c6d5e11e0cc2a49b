// The MIP object: the slot rule of its shared arrays (borrowing, and an owner
// that waits for its borrowers), preparation for a solve with the trivial
// objective bound and reuse, the best bound of the last run read from it, and
// the search structures: bound arrays, integer rounding, singleton-row
// tightening, type arrays and the cut budget.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "mip/records/best_bound.h"
#include "mip/records/incumbent.h"
#include "mip/records/last_run.h"
#include "problem/mip_data/holder.h"
#include "mip/records/object.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/solution_pool.h"
#include "problem/mip_data/pool_filters.h"
#include "runtime/env.h"
#include "runtime/mem.h"
#include "runtime/param.h"
#include "test_support.h"
#include "thread_support.h"
#include "virnolib.h"
#include "mip/node/offer.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

// ---------------------------------------------------------------------------
// The slot rule

std::atomic<int> g_freed{0};

void counting_free(Environment *env, void **item) {
  g_freed.fetch_add(1);
  mem_free(env->allocator, item);
}

struct Slots {
  SharedArraySlot master{}, copy{}, other{};
  Slots() {
    EXPECT_EQ(mip_init_slot_mutex(&master), 0);
    EXPECT_EQ(mip_init_slot_mutex(&copy), 0);
    EXPECT_EQ(mip_init_slot_mutex(&other), 0);
  }
  ~Slots() {
    mip_destroy_slot_mutex(&master);
    mip_destroy_slot_mutex(&copy);
    mip_destroy_slot_mutex(&other);
  }
};

TEST(MipSlots, BorrowAndRelease) {
  vtest::TestEnv env;
  Slots s;
  void *item = mem_alloc(env->allocator, 64);
  g_freed = 0;
  mip_slot_set(env, &s.master, item, counting_free);
  EXPECT_EQ(s.master.current, item);
  EXPECT_EQ(s.master.owned, item);
  mip_slot_borrow(&s.copy, &s.master);
  mip_slot_borrow(&s.other, &s.master);
  EXPECT_EQ(s.master.borrowers, 2);
  EXPECT_EQ(s.copy.current, item);
  EXPECT_EQ(s.copy.owner, &s.master);
  // A borrower's release drops its count and never frees the owner's item.
  mip_slot_release(env, &s.copy, counting_free);
  EXPECT_EQ(s.copy.current, nullptr);
  EXPECT_EQ(s.copy.owner, nullptr);
  EXPECT_EQ(s.master.borrowers, 1);
  EXPECT_EQ(g_freed.load(), 0);
  // Replacing a borrowed item releases the borrow and owns the new one.
  void *mine = mem_alloc(env->allocator, 16);
  mip_slot_set(env, &s.other, mine, counting_free);
  EXPECT_EQ(s.master.borrowers, 0);
  EXPECT_EQ(s.other.owned, mine);
  EXPECT_EQ(s.other.owner, nullptr);
  EXPECT_EQ(g_freed.load(), 0);
  mip_slot_release(env, &s.master, counting_free);
  EXPECT_EQ(g_freed.load(), 1);
  EXPECT_EQ(s.master.current, nullptr);
  mip_slot_set(env, &s.other, nullptr, counting_free);
  EXPECT_EQ(g_freed.load(), 2);
  EXPECT_EQ(s.other.current, nullptr);
  // Borrowing from an empty slot leaves the copy empty.
  mip_slot_borrow(&s.copy, &s.master);
  EXPECT_EQ(s.copy.current, nullptr);
  EXPECT_EQ(s.master.borrowers, 0);
}

// The owner's release waits while a borrower still reads the item.
TEST(MipSlots, OwnerWaitsForTheLastBorrower) {
  vtest::TestEnv env;
  Slots s;
  auto *item = static_cast<double *>(mem_alloc(env->allocator, 8 * sizeof(double)));
  for (int i = 0; i < 8; ++i) item[i] = i;
  g_freed = 0;
  mip_slot_set(env, &s.master, item, counting_free);
  mip_slot_borrow(&s.copy, &s.master);
  std::atomic<bool> released{false};
  std::thread owner([&] {
    mip_slot_release(env, &s.master, counting_free);
    released.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released.load());
  EXPECT_EQ(g_freed.load(), 0);
  // The borrower still reads whole values.
  const auto *seen = static_cast<const double *>(s.copy.current);
  double sum = 0;
  for (int i = 0; i < 8; ++i) sum += seen[i];
  EXPECT_EQ(sum, 28.0);
  mip_slot_release(env, &s.copy, counting_free);
  owner.join();
  EXPECT_TRUE(released.load());
  EXPECT_EQ(g_freed.load(), 1);
  EXPECT_EQ(s.master.current, nullptr);
  EXPECT_EQ(s.master.borrowers, 0);
}

// An owner waiting for a borrower blocks: while the borrower holds the item
// 200 ms the owner uses next to no processor time, and the drop wakes it.
TEST(MipSlots, OwnerWaitingForABorrowerBlocks) {
  vtest::TestEnv env;
  Slots s;
  void *item = mem_alloc(env->allocator, 64);
  g_freed = 0;
  mip_slot_set(env, &s.master, item, counting_free);
  mip_slot_borrow(&s.copy, &s.master);
  vtest::RunBounded(30, [&] {
    std::atomic<bool> started{false}, released{false};
    double cpu = -1;
    std::thread owner([&] {
      started = true;
      const double before = vtest::ThreadCpuSeconds();
      mip_slot_release(env, &s.master, counting_free);
      cpu = vtest::ThreadCpuSeconds() - before;
      released = true;
    });
    while (!started.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(released.load());
    EXPECT_EQ(g_freed.load(), 0);
    mip_slot_release(env, &s.copy, counting_free);
    owner.join();
    EXPECT_TRUE(released.load());
    EXPECT_EQ(g_freed.load(), 1);
    EXPECT_GE(cpu, 0.0);
    EXPECT_LT(cpu, vtest::kBlockedWaitCpuSeconds);
  });
}

TEST(MipSlots, ObjectSettersTakeTheItems) {
  vtest::DenseModel m(1, {1, 1}, {0, 0}, {1, 1}, {{1, 1}}, "L", {1});
  Environment *env = E(m.env);
  int st = -1;
  MipObject *mip = mip_create_mip_object(env, L(m.lp), &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(mip, nullptr);
  auto *classes = static_cast<int32_t *>(mem_alloc(env->allocator, 4 * sizeof(int32_t)));
  mip_set_row_classes(env, mip, classes);
  EXPECT_EQ(mip->row_classes.current, classes);
  mip_set_row_classes(env, mip, nullptr);   // frees the old item
  EXPECT_EQ(mip->row_classes.current, nullptr);
  auto *types = static_cast<char *>(mem_alloc(env->allocator, 2));
  mip_set_column_types(env, mip, types);
  mip_free_mip_object(env, &mip);   // releases what the slots own
  EXPECT_EQ(mip, nullptr);
}

// ---------------------------------------------------------------------------
// Preparation

struct Problem : vtest::DenseModel {
  Problem(int objsen, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, const char *types,
          std::vector<std::vector<double>> rows = {}, std::string sense = "", std::vector<double> rhs = {})
      : vtest::DenseModel(objsen, obj, lb, ub, rows.empty() ? std::vector<std::vector<double>>{
                                                                   std::vector<double>(obj.size(), 1.0)}
                                                             : rows,
                          rows.empty() ? "L" : sense, rows.empty() ? std::vector<double>{1e6} : rhs) {
    if (types) {
      EXPECT_EQ(VRNcopyctype(env, lp, types), 0);
    }
    // The copy of types may reset bounds: put the test's bounds back.
    for (int j = 0; j < static_cast<int>(lb.size()); ++j) {
      const char both[] = {'L', 'U'};
      const int idx[] = {j, j};
      const double v[] = {lb[static_cast<size_t>(j)], ub[static_cast<size_t>(j)]};
      EXPECT_EQ(VRNchgbds(env, lp, 2, idx, both, v), 0);
    }
    if (!L(lp)->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(env), L(lp)), 0);
    }
  }
  Environment *e() const { return E(env); }
  vrnlp *p() const { return L(lp); }
  MipObject *object() const { return p()->mip ? p()->mip->mip_object : nullptr; }
};

struct BoundCase {
  const char *name;
  int objsen;
  std::vector<double> obj, lb, ub;
  const char *types;
  double offset;
  double expected;   // -1e75: absent
};

class TrivialBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(TrivialBound, SeedsTheBestBound) {
  const BoundCase &c = GetParam();
  Problem m(c.objsen, c.obj, c.lb, c.ub, c.types);
  if (c.offset != 0) {
    ASSERT_EQ(VRNchgobjoffset(m.env, m.lp, c.offset), 0);
  }
  EXPECT_EQ(mip_trivial_objective_bound(m.e(), m.p()), c.expected);
  ASSERT_EQ(mip_prepare_mip_object(m.e(), m.p(), 0, 0, nullptr), 0);
  MipObject *mip = m.object();
  ASSERT_NE(mip, nullptr);
  ASSERT_NE(mip->best_bound, nullptr);
  EXPECT_EQ(mip_best_bound(mip->best_bound), c.expected);
}

const BoundCase kBoundCases[] = {
    {"PositiveCostsFiniteLower", 1, {2, 3, 0}, {1, -2, -1e20}, {5, 5, 1e20}, "ICC", 4.0, 2 * 1 + 3 * -2 + 4.0},
    {"InfiniteLowerMakesItAbsent", 1, {1, 2}, {0, -1e20}, {5, 5}, "IC", 0, -1e75},
    {"NegativeCostUsesUpper", 1, {-1, 1}, {0, 0}, {7, 5}, "IC", 0, -7},
    {"InfiniteUpperMakesItAbsent", 1, {-1, 1}, {0, 0}, {1e20, 5}, "CI", 0, -1e75},
    {"Maximisation", -1, {3, -1}, {0, 2}, {10, 4}, "IC", 1.0, -30 + 2 - 1.0},
    {"SemicontinuousAtLowerTwo", 1, {5, 1}, {2, 1}, {8, 3}, "SI", 0, 1},
    {"SemicontinuousAtLowerMinusOne", 1, {5, 1}, {-1, 1}, {8, 3}, "SI", 0, -5 + 1},
    {"SemiintegerAtLowerTwo", 1, {5}, {2}, {8}, "N", 0, 0},
};

INSTANTIATE_TEST_SUITE_P(MipPrepare, TrivialBound, ::testing::ValuesIn(kBoundCases),
                         [](const ::testing::TestParamInfo<BoundCase> &i) { return std::string(i.param.name); });

// The best bound of the last run read from the object: the largest of the
// tracker's bound, the final bound and the bound carried across restarts,
// those still at the "no bound yet" value -1e75 left out, and never above the
// incumbent.  With an objective beyond the infinite value (a constant of
// -5.6e75) the real bounds lie below -1e75: a tree bound there keeps its gap
// to the incumbent open.
TEST(MipLastRun, BestObjectiveTakesTheRecordsThatHoldABoundUpToTheIncumbent) {
  struct Case {
    const char *name;
    double tracker, final_bound, restart_bound;
    double incumbent;   // 1e75: none
    double expected;
  };
  const Case cases[] = {
      {"no bound, no incumbent", -1e75, -1e75, -1e75, 1e75, -1e75},
      {"largest of three", 2, 1, 1.5, 3, 2},
      {"carried bound the largest", 1, 1, 2.5, 3, 2.5},
      {"above the incumbent", 4, 1, -1e75, 3, 3},
      {"tree bound beyond the infinite value", -5.7e75, -1e75, -1e75, -5.6e75, -5.7e75},
      {"closed beyond the infinite value", -5.6e75, -5.6e75, -1e75, -5.6e75, -5.6e75},
      {"no bound, incumbent beyond the infinite value", -1e75, -1e75, -1e75, -5.6e75, -5.6e75},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Problem m(1, {1, 2}, {0, 0}, {4, 4}, "II");
    ASSERT_EQ(mip_prepare_mip_object(m.e(), m.p(), 0, 0, nullptr), 0);
    MipObject *mip = m.object();
    ASSERT_NE(mip, nullptr);
    ASSERT_NE(mip->best_bound, nullptr);
    mip_set_best_bound(mip->best_bound, c.tracker);
    mip->summary.final_bound = c.final_bound;
    mip->restart_bound = c.restart_bound;
    if (c.incumbent < 1e75) {
      int accepted = 0;
      mip_offer_incumbent_objective(mip->incumbent, m.e(), 0, 0, 0, 0, c.incumbent, 0, 0, &accepted);
      ASSERT_EQ(accepted, 1);
    }
    EXPECT_EQ(mip_best_objective_min(mip), c.expected);
  }
}

TEST(MipPrepare, ReuseAndReplacement) {
  Problem m(1, {1, 2}, {0, 0}, {4, 4}, "II");
  ASSERT_EQ(mip_prepare_mip_object(m.e(), m.p(), 0, 0, nullptr), 0);
  MipObject *first = m.object();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->incumbent, nullptr);
  ASSERT_NE(first->working_pool, nullptr);
  // The working pool brings the problem's (empty) filter set with it.
  EXPECT_EQ(first->pool_filter_count, 0);
  first->counters[0] = 17;
  int accepted = 0;
  mip_offer_incumbent_objective(first->incumbent, m.e(), 0, 0, 0, 0, 3.0, 0, 0, &accepted);
  ASSERT_EQ(accepted, 1);
  // Reuse allowed in mode 0: the same object with its counters and incumbent.
  ASSERT_EQ(mip_prepare_mip_object(m.e(), m.p(), 0, 1, nullptr), 0);
  EXPECT_EQ(m.object(), first);
  EXPECT_EQ(m.object()->counters[0], 17);
  EXPECT_EQ(mip_incumbent_objective(m.object()->incumbent), 3.0);
  // Without the reuse flag a fresh object replaces it; a filter is counted.
  const int idx[] = {0};
  const double one[] = {1.0};
  ASSERT_EQ(mip_pool_add_rng_filter(m.e(), m.p(), 0, 2, 1, idx, one, nullptr), 0);
  ASSERT_EQ(mip_prepare_mip_object(m.e(), m.p(), 0, 0, nullptr), 0);
  ASSERT_NE(m.object(), nullptr);
  EXPECT_EQ(m.object()->counters[0], 0);
  EXPECT_EQ(mip_incumbent_objective(m.object()->incumbent), 1e75);
  EXPECT_EQ(m.object()->pool_filter_count, 1);
  // Mode 1 never reuses.
  MipObject *before = m.object();
  before->counters[0] = 5;
  ASSERT_EQ(mip_prepare_mip_object(m.e(), m.p(), 1, 1, nullptr), 0);
  EXPECT_EQ(m.object()->counters[0], 0);
}

TEST(MipPrepare, WithoutPoolNoFilterSet) {
  Problem m(1, {1, 2}, {0, 0}, {4, 4}, "II");
  ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_SOLNPOOLCAPACITY, 0), 0);
  ASSERT_EQ(mip_prepare_mip_object(m.e(), m.p(), 0, 0, nullptr), 0);
  ASSERT_NE(m.object(), nullptr);
  EXPECT_EQ(m.object()->working_pool, nullptr);
  EXPECT_EQ(m.object()->pool_filter_count, -1);
}

TEST(MipPrepare, ProblemWithoutHolder) {
  vtest::DenseModel m(1, {1}, {0}, {1}, {{1}}, "L", {1});
  ASSERT_EQ(L(m.lp)->mip, nullptr);
  EXPECT_EQ(mip_prepare_mip_object(E(m.env), L(m.lp), 0, 0, nullptr), 1004);
  EXPECT_EQ(mip_prepare_mip_object(E(m.env), nullptr, 0, 0, nullptr), 1004);
}

// ---------------------------------------------------------------------------
// Search structures

TEST(MipSetup, BoundArraysRoundingAndSingletonRows) {
  // Rows: 2 x0 <= 7, -x1 <= -2.5, 4 x2 = 6, x0 + x3 + x4 <= 100, 3 x3 >= 2.
  Problem m(1, {1, 1, 1, 1, 1}, {0, 0, 0, 0.3, -1}, {8.7, 10, 10, 4.999999, 3}, "ICCIB",
            {{2, 0, 0, 0, 0}, {0, -1, 0, 0, 0}, {0, 0, 4, 0, 0}, {1, 0, 0, 1, 1}, {0, 0, 0, 3, 0}}, "LLELG",
            {7, -2.5, 6, 100, 2});
  ASSERT_EQ(mip_prepare_mip_object(m.e(), m.p(), 0, 0, nullptr), 0);
  MipObject *mip = m.object();
  ASSERT_EQ(mip_setup_search_structures(m.e(), m.p(), mip), 0);
  ASSERT_NE(mip->lower_bounds, nullptr);
  ASSERT_NE(mip->root_bounds, nullptr);
  const double *l = mip->lower_bounds, *u = mip->upper_bounds;
  EXPECT_EQ(u[0], 3.0);    // floor(8.7 + eps) = 8, then floor(3.5 + 1e-6)
  EXPECT_EQ(l[0], 0.0);
  EXPECT_EQ(l[1], 2.5);    // continuous: the plain quotient
  EXPECT_EQ(u[1], 10.0);
  EXPECT_EQ(l[2], 1.5);
  EXPECT_EQ(u[2], 1.5);
  EXPECT_EQ(l[3], 1.0);    // ceil(0.3 - eps), and 3 x3 >= 2 gives ceil(2/3 - 1e-6) = 1
  EXPECT_EQ(u[3], 5.0);    // floor(4.999999 + 1e-5)
  EXPECT_EQ(l[4], 0.0);    // binary clipped to [0, 1]
  EXPECT_EQ(u[4], 1.0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(l[5 + i], 0.0);
    EXPECT_EQ(u[5 + i], 1e75);
  }
  // The user's bounds are not touched.
  double ub[5];
  ASSERT_EQ(VRNgetub(m.env, m.lp, ub, 0, 4), 0);
  EXPECT_EQ(ub[0], 8.7);
  EXPECT_EQ(ub[3], 4.999999);
  // Type arrays: the columns, then 'C' per row.
  ASSERT_NE(mip->column_types.current, nullptr);
  EXPECT_EQ(std::string(static_cast<const char *>(mip->column_types.current), 5), "ICCIB");
  EXPECT_EQ(std::string(static_cast<const char *>(mip->extended_types.current), 10), "ICCIBCCCCC");
  EXPECT_EQ(mip->transformed_rows, 5);
  EXPECT_EQ(mip->transformed_columns, 5);
  EXPECT_EQ(mip->transformed_nonzeros, 7);
  // A second set-up keeps what exists and tightens again.
  mip->upper_bounds[1] = 4;
  ASSERT_EQ(mip_setup_search_structures(m.e(), m.p(), mip), 0);
  EXPECT_EQ(mip->upper_bounds[1], 4.0);
  EXPECT_EQ(mip->upper_bounds[0], 3.0);
}

struct BudgetCase {
  const char *name;
  int rows, columns;
  int64_t nonzeros;
  double factor;
  int cut_row_factor;
  double cut_nonzero_factor;
  int32_t limit, limit_2;
  int64_t nonzero_limit;
};

class CutBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(CutBudget, FollowsTheTransformedSizes) {
  const BudgetCase &c = GetParam();
  Problem m(1, {1}, {0}, {1}, "B");
  int st = 0;
  MipObject *mip = mip_create_mip_object(m.e(), m.p(), &st);
  ASSERT_NE(mip, nullptr);
  ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTSFACTOR, c.factor), 0);
  m.e()->mip_params->cut_row_factor = c.cut_row_factor;
  m.e()->mip_params->cut_nonzero_factor = c.cut_nonzero_factor;
  mip->transformed_rows = c.rows;
  mip->transformed_columns = c.columns;
  mip->transformed_nonzeros = c.nonzeros;
  mip_compute_cut_budget(m.e(), m.p(), mip);
  EXPECT_EQ(mip->cut_row_limit, c.limit);
  EXPECT_EQ(mip->cut_row_limit_2, c.limit_2);
  EXPECT_EQ(mip->cut_nonzero_limit, c.nonzero_limit);
  mip_free_mip_object(m.e(), &mip);
}

const BudgetCase kBudgetCases[] = {
    {"AutomaticFour", 100, 500, 1000, -1, 0, 8.0, 400, 500, 1008000},
    {"AutomaticColumnsBelow", 100, 50, 1000, -1, 0, 8.0, 400, 400, 1008000},
    {"AutomaticSix", 100, 500, 1000, -1, 2, 8.0, 600, 600, 1008000},
    {"FactorTwo", 100, 500, 1000, 2.0, 0, 8.0, 200, 200, 1008000},
    {"FactorZero", 100, 500, 1000, 0.0, 0, 2.5, 0, 0, 1002500},
    {"HugeRows", 1000000000, 5, 10, -1, 0, 8.0, 2100000000, 2100000000, 1000080},
    {"HugeFactor", 1000, 5, 10, 1e7, 0, 8.0, 2100000000, 2100000000, 1000080},
    {"HugeNonzeros", 10, 5, INT64_C(4000000000000000000), 2.0, 0, 8.0, 20, 20, INT64_C(9223372036800000000)},
};

INSTANTIATE_TEST_SUITE_P(MipSetup, CutBudget, ::testing::ValuesIn(kBudgetCases),
                         [](const ::testing::TestParamInfo<BudgetCase> &i) { return std::string(i.param.name); });

TEST(MipSetup, RestartNodeLimit) {
  Problem m(1, {1}, {0}, {1}, "B");
  ASSERT_EQ(mip_prepare_mip_object(m.e(), m.p(), 0, 0, nullptr), 0);
  mip_set_restart_node_limit(m.e(), m.object(), 1234);
  EXPECT_EQ(m.object()->summary.restart_node_limit, 1234);
}

}  // namespace
