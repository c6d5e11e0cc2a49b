// The solution pool around a solve and its API: after a solve the pool holds
// feasible points of the model with their objectives, the incumbent in slot 0;
// index -1 answers from the incumbent; names and their buffers; deletions by
// range and by set (the new index, -1 for deleted ones; also without a filter
// set); a model change makes the pool invisible until the next solve; kept
// solutions pass the filters of the next solve again.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "mip/records/solution_pool.h"
#include "problem/problem.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Six binaries, 4a + 3b + 3c + 2d + 2e + f <= 7; maximise 5a + 4b + 4c + 3d + 3e + f.
struct Pool : vtest::DenseModel {
  Pool()
      : vtest::DenseModel(-1, {5, 4, 4, 3, 3, 1}, std::vector<double>(6, 0.0), std::vector<double>(6, 1.0),
                          {{4, 3, 3, 2, 2, 1}}, "L", {7}, {}, {{VRN_PARAM_SCRIND, 0}, {VRN_PARAM_MIPDISPLAY, 0}}) {
    EXPECT_EQ(VRNcopyctype(env, lp, "BBBBBB"), 0);
  }
  bool feasible(const std::vector<double> &x) const {
    double s = 0;
    for (int j = 0; j < 6; ++j) {
      if (x[j] != 0 && x[j] != 1) return false;
      s += a[j] * x[j];
    }
    return s <= 7 + 1e-9;
  }
  double value(const std::vector<double> &x) const {
    double z = 0;
    for (int j = 0; j < 6; ++j) z += obj[j] * x[j];
    return z;
  }
  // Every feasible point of value at least low as a CheckFeas start: the
  // starts reach the pool before the search runs.
  void add_points(double low) {
    std::vector<double> x(6);
    for (int mask = 0; mask < 64; ++mask) {
      for (int j = 0; j < 6; ++j) x[j] = (mask >> j) & 1;
      if (!feasible(x) || value(x) < low) continue;
      const int beg = 0, effort = 1;
      const int ind[] = {0, 1, 2, 3, 4, 5};
      EXPECT_EQ(VRNaddmipstarts(env, lp, 1, 6, &beg, ind, x.data(), &effort, nullptr), 0);
    }
  }
  std::vector<double> x_of(int i) {
    std::vector<double> x(6);
    EXPECT_EQ(VRNgetsolnpoolx(env, lp, i, x.data(), 0, 5), 0);
    return x;
  }
  const std::vector<double> a{4, 3, 3, 2, 2, 1};
  const std::vector<double> obj{5, 4, 4, 3, 3, 1};
};

}  // namespace

TEST(MipSolPool, AfterASolveThePoolHoldsFeasiblePointsWithTheIncumbentFirst) {
  Pool p;
  EXPECT_EQ(VRNgetsolnpoolnumsolns(p.env, p.lp), 0);
  ASSERT_EQ(VRNmipopt(p.env, p.lp), 0);
  ASSERT_EQ(VRNgetstat(p.env, p.lp), 101);
  const int count = VRNgetsolnpoolnumsolns(p.env, p.lp);
  ASSERT_GE(count, 1);
  std::vector<double> inc(6);
  ASSERT_EQ(VRNgetx(p.env, p.lp, inc.data(), 0, 5), 0);
  EXPECT_EQ(p.x_of(-1), inc);
  EXPECT_EQ(p.x_of(0), inc) << "the incumbent stands in slot 0";
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    const std::vector<double> x = p.x_of(i);
    EXPECT_TRUE(p.feasible(x)) << i;
    double z = 0;
    ASSERT_EQ(VRNgetsolnpoolobjval(p.env, p.lp, i, &z), 0);
    EXPECT_EQ(z, p.value(x)) << i;
    sum += z;
  }
  double mean = 0;
  ASSERT_EQ(VRNgetsolnpoolmeanobjval(p.env, p.lp, &mean), 0);
  EXPECT_DOUBLE_EQ(mean, sum / count);
  // Slacks at a pool solution: right-hand side minus activity.
  double slack = 0;
  ASSERT_EQ(VRNgetsolnpoolslack(p.env, p.lp, 0, &slack, 0, 0), 0);
  double act = 0;
  for (int j = 0; j < 6; ++j) act += p.a[j] * inc[j];
  EXPECT_DOUBLE_EQ(slack, 7 - act);
  // Range and index errors.
  double x[6];
  EXPECT_EQ(VRNgetsolnpoolx(p.env, p.lp, count, x, 0, 5), 1200);
  EXPECT_EQ(VRNgetsolnpoolx(p.env, p.lp, 0, x, 0, 6), 1200);
  EXPECT_EQ(VRNgetsolnpoolobjval(p.env, p.lp, count, x), 1200);
}

TEST(MipSolPool, Names) {
  Pool p;
  ASSERT_EQ(VRNmipopt(p.env, p.lp), 0);
  char buf[16] = {};
  int surplus = 0;
  EXPECT_EQ(VRNgetsolnpoolsolnname(p.env, p.lp, buf, 5, &surplus, -1), 1207);
  EXPECT_EQ(surplus, -5);
  EXPECT_EQ(std::string(buf, 5), "incum");
  EXPECT_EQ(VRNgetsolnpoolsolnname(p.env, p.lp, buf, 0, &surplus, -1), 1207);
  EXPECT_LT(surplus, 0);
  int64_t body_surplus = 0;
  EXPECT_EQ(mip_pool_get_solution_name(reinterpret_cast<Environment *>(p.env), reinterpret_cast<vrnlp *>(p.lp),
                                       buf, 0, &body_surplus, -1),
            1207);
  EXPECT_EQ(body_surplus, -10) << "the text and its terminating zero";
  ASSERT_EQ(VRNgetsolnpoolsolnname(p.env, p.lp, buf, 10, &surplus, -1), 0);
  EXPECT_STREQ(buf, "incumbent");
  EXPECT_EQ(surplus, 0);
  ASSERT_EQ(VRNgetsolnpoolsolnname(p.env, p.lp, buf, sizeof buf, &surplus, 0), 0);
  const std::string first = buf;
  EXPECT_EQ(first[0], 'p');
  int index = -5;
  ASSERT_EQ(VRNgetsolnpoolsolnindex(p.env, p.lp, first.c_str(), &index), 0);
  EXPECT_EQ(index, 0);
  ASSERT_EQ(VRNgetsolnpoolsolnindex(p.env, p.lp, "incumbent", &index), 0);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(VRNgetsolnpoolsolnindex(p.env, p.lp, "nobody", &index), 1210);
  EXPECT_EQ(VRNgetsolnpoolsolnname(p.env, p.lp, buf, sizeof buf, &surplus, -2), 1200);
}

TEST(MipSolPool, DeletionsByRangeAndBySet) {
  for (const bool filters : {true, false}) {
    SCOPED_TRACE(filters);
    Pool p;
    // Enough solutions for the cases: the good points as starts.
    p.add_points(8);
    ASSERT_EQ(VRNmipopt(p.env, p.lp), 0);
    vrnlp *rec = reinterpret_cast<vrnlp *>(p.lp);
    if (!filters) mip_pool_filters_free(reinterpret_cast<Environment *>(p.env), &rec->pool_filters);
    const int count = VRNgetsolnpoolnumsolns(p.env, p.lp);
    ASSERT_GE(count, 5);
    std::vector<std::vector<double>> before;
    for (int i = 0; i < count; ++i) before.push_back(p.x_of(i));
    // Deleting slot 0 removes the incumbent copy; the incumbent itself stays.
    ASSERT_EQ(VRNdelsolnpoolsolns(p.env, p.lp, 0, 0), 0);
    EXPECT_EQ(VRNgetsolnpoolnumsolns(p.env, p.lp), count - 1);
    EXPECT_EQ(p.x_of(-1), before[0]);
    EXPECT_EQ(p.x_of(0), before[1]);
    EXPECT_EQ(VRNdelsolnpoolsolns(p.env, p.lp, 1, 0), 1200);
    EXPECT_EQ(VRNdelsolnpoolsolns(p.env, p.lp, 0, count), 1200);
    // By set: flags {0, 1, 1, 0 ...} delete the second and third and number
    // the rest.
    std::vector<int> flags(static_cast<size_t>(count - 1), 0);
    flags[1] = flags[2] = 1;
    if (count - 1 > 3) flags[3] = 2;   // 2 keeps its solution
    ASSERT_EQ(VRNdelsetsolnpoolsolns(p.env, p.lp, flags.data()), 0);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], -1);
    EXPECT_EQ(flags[2], -1);
    for (size_t i = 3; i < flags.size(); ++i) EXPECT_EQ(flags[i], static_cast<int>(i) - 2);
    ASSERT_EQ(VRNgetsolnpoolnumsolns(p.env, p.lp), count - 3);
    EXPECT_EQ(p.x_of(0), before[1]);
    if (count > 4) {
      EXPECT_EQ(p.x_of(1), before[4]);
    }
  }
}

// A model change makes the pool invisible to the queries until the next
// solve, which empties and adapts it.
TEST(MipSolPool, AModelChangeHidesThePoolUntilTheNextSolve) {
  Pool p;
  ASSERT_EQ(VRNmipopt(p.env, p.lp), 0);
  ASSERT_GE(VRNgetsolnpoolnumsolns(p.env, p.lp), 1);
  const int col = 5;
  const char lu = 'U';
  const double zero = 0;
  ASSERT_EQ(VRNchgbds(p.env, p.lp, 1, &col, &lu, &zero), 0);
  EXPECT_EQ(VRNgetsolnpoolnumsolns(p.env, p.lp), 0);
  double x[6];
  EXPECT_EQ(VRNgetsolnpoolx(p.env, p.lp, 0, x, 0, 5), 3024);
  ASSERT_EQ(VRNmipopt(p.env, p.lp), 0);
  const int count = VRNgetsolnpoolnumsolns(p.env, p.lp);
  ASSERT_GE(count, 1);
  for (int i = 0; i < count; ++i) EXPECT_EQ(p.x_of(i)[5], 0.0) << "a solution of the old model came back";
}

// Two solves with advanced start on: the first solve's solutions survive the
// second; a range filter added in between removes, at the second root, the
// kept solutions that violate it.
TEST(MipSolPool, KeptSolutionsPassTheNextSolvesFilters) {
  Pool p;
  ASSERT_EQ(VRNmipopt(p.env, p.lp), 0);
  const int first = VRNgetsolnpoolnumsolns(p.env, p.lp);
  ASSERT_GE(first, 1);
  // The model is unchanged: a second solve keeps at least as many.
  ASSERT_EQ(VRNmipopt(p.env, p.lp), 0);
  EXPECT_GE(VRNgetsolnpoolnumsolns(p.env, p.lp), first);
  // a + b <= 1 for every accepted solution (the incumbent may break it).
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(VRNaddsolnpoolrngfilter(p.env, p.lp, -1e20, 1, 2, ind, val, "ab"), 0);
  ASSERT_EQ(VRNgetsolnpoolnumfilters(p.env, p.lp), 1);
  ASSERT_EQ(VRNmipopt(p.env, p.lp), 0);
  const int count = VRNgetsolnpoolnumsolns(p.env, p.lp);
  for (int i = 1; i < count; ++i) {
    const std::vector<double> x = p.x_of(i);
    EXPECT_LE(x[0] + x[1], 1.0) << i;
  }
  int index = -1;
  EXPECT_EQ(VRNgetsolnpoolfilterindex(p.env, p.lp, "ab", &index), 0);
  EXPECT_EQ(index, 0);
}

// Deleting columns: the filters follow the columns (a term of a deleted
// column goes, the others are renumbered) and the kept solutions, when the
// pool stays visible, hold the remaining columns with their values.
TEST(MipSolPool, ColumnDeletionCarriesSolutionsAndFilters) {
  Pool p;
  p.add_points(9);
  ASSERT_EQ(VRNmipopt(p.env, p.lp), 0);
  const int count = VRNgetsolnpoolnumsolns(p.env, p.lp);
  ASSERT_GE(count, 2);
  std::vector<std::vector<double>> before;
  for (int i = 0; i < count; ++i) before.push_back(p.x_of(i));
  const int ind[] = {1, 4};
  const double val[] = {1, 2};
  ASSERT_EQ(VRNaddsolnpoolrngfilter(p.env, p.lp, -1e20, 3, 2, ind, val, nullptr), 0);
  ASSERT_EQ(VRNdelcols(p.env, p.lp, 0, 1), 0);
  int nz = -1, got_ind[2] = {-1, -1}, surplus = 0;
  double lo = 0, hi = 0, got_val[2] = {0, 0};
  ASSERT_EQ(VRNgetsolnpoolrngfilter(p.env, p.lp, &lo, &hi, &nz, got_ind, got_val, 2, &surplus, 0), 0);
  ASSERT_EQ(nz, 1);
  EXPECT_EQ(got_ind[0], 2);
  EXPECT_EQ(got_val[0], 2);
  const int now = VRNgetsolnpoolnumsolns(p.env, p.lp);
  if (now == 0) return;   // the deletion made the pool stale: nothing to read
  ASSERT_EQ(now, count);
  for (int i = 0; i < count; ++i) {
    std::vector<double> x(4);
    ASSERT_EQ(VRNgetsolnpoolx(p.env, p.lp, i, x.data(), 0, 3), 0);
    EXPECT_EQ(x, std::vector<double>(before[i].begin() + 2, before[i].end())) << i;
  }
}

// The search's readers of a pool: a slot's values and objective, and the
// slots ranked by objective (best first for the pool's sense), -1 past the
// count.
TEST(MipSolPool, ReadersForTheSearch) {
  Pool p;
  p.add_points(9);
  ASSERT_EQ(VRNmipopt(p.env, p.lp), 0);
  Environment *env = reinterpret_cast<Environment *>(p.env);
  SolutionPool *pool = mip_problem_pool(reinterpret_cast<vrnlp *>(p.lp), nullptr);
  ASSERT_NE(pool, nullptr);
  const int count = pool->count;
  ASSERT_GE(count, 2);
  std::vector<double> x(6);
  double z = 0;
  ASSERT_EQ(mip_pool_read_solution(env, pool, 1, x.data(), &z), 0);
  EXPECT_EQ(x, p.x_of(1));
  EXPECT_EQ(z, p.value(x));
  EXPECT_EQ(mip_pool_read_solution(env, pool, count, x.data(), &z), 1217);
  EXPECT_EQ(mip_pool_read_solution(env, nullptr, 0, x.data(), &z), 3024);
  std::vector<int> slots(static_cast<size_t>(count) + 2, 99);
  ASSERT_EQ(mip_pool_rank_by_objective(env, pool, count + 2, slots.data()), 0);
  EXPECT_EQ(slots[count], -1);
  EXPECT_EQ(slots[count + 1], -1);
  std::set<int> seen(slots.begin(), slots.begin() + count);
  EXPECT_EQ(static_cast<int>(seen.size()), count);
  for (int k = 1; k < count; ++k) {
    double a = 0, b = 0;
    mip_pool_read_solution(env, pool, slots[k - 1], nullptr, &a);
    mip_pool_read_solution(env, pool, slots[k], nullptr, &b);
    EXPECT_GE(a, b) << "a maximisation ranks the largest objective first";
  }
}

// A worker's pool flushed into the shared pool: its solutions move over (a
// duplicate stays single), it is emptied, and its inherited count follows the
// shared pool.
TEST(MipSolPool, WorkerPoolFlush) {
  Pool p;
  ASSERT_EQ(VRNmipopt(p.env, p.lp), 0);
  Environment *env = reinterpret_cast<Environment *>(p.env);
  vrnlp *lp = reinterpret_cast<vrnlp *>(p.lp);
  SolutionPool *shared = nullptr, *worker = nullptr;
  ASSERT_EQ(mip_pool_copy_for_worker(env, lp, nullptr, &shared), 0);
  ASSERT_NE(shared, nullptr);
  ASSERT_EQ(mip_pool_copy_for_worker(env, lp, shared, &worker), 0);
  ASSERT_NE(worker, nullptr);
  const double a[] = {1, 1, 0, 0, 0, 0}, b[] = {0, 0, 1, 1, 0, 1};
  int result = 0;
  ASSERT_EQ(mip_pool_offer_solution(env, lp, worker, a, 0, 9, &result), 0);
  ASSERT_EQ(mip_pool_offer_solution(env, lp, worker, b, 0, 8, &result), 0);
  ASSERT_EQ(mip_pool_offer_solution(env, lp, shared, a, 0, 9, &result), 0);
  ASSERT_EQ(mip_pool_flush_worker_pool(env, lp, shared, worker), 0);
  EXPECT_EQ(shared->count, 2);
  EXPECT_EQ(worker->count, 0);
  EXPECT_EQ(worker->inherited_count, shared->replaced_count + shared->count + shared->inherited_count);
  mip_pool_free(env, &worker);
  mip_pool_free(env, &shared);
}
