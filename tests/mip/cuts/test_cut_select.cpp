// Cut scoring and selection: the score's rules, forced user cuts, the
// parallelism test, the candidate cap, and on random sets the invariants of a
// selection (kept cuts pairwise far from parallel and within the limits,
// nothing lost between the set and the reject set).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "mip/cuts/cut_selection.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "test_support.h"

namespace {

struct Sets {
  explicit Sets(Environment *env) : env(env) {
    EXPECT_EQ(cut_create_cutset(env, 8, 8, 1, 0, nullptr, &set), 0);
    EXPECT_EQ(cut_create_cutset(env, 8, 8, 1, 1, nullptr, &reject), 0);
  }
  ~Sets() {
    cut_free_cutset(&set);
    cut_free_cutset(&reject);
  }
  void add(std::vector<int32_t> ind, std::vector<double> val, double rhs, int type = CUT_MIR) {
    int pos = -1;
    ASSERT_EQ(cut_add_to_cutset(env, set, type, 0, static_cast<int>(ind.size()), 'L', rhs, 1e75, ind.data(),
                                val.data(), nullptr, &pos, nullptr),
              0);
    ASSERT_GE(pos, 0);
  }
  int select(const std::vector<double> &x, double min_orth, int limit, int sign = 0, double min_score = 0,
             int64_t nnz_limit = 1000000, const double *inc = nullptr) {
    const std::vector<double> lo(x.size(), 0.0), up(x.size(), 10.0);
    return cut_select_cuts(env, set, x.data(), inc, lo.data(), up.data(), 0, min_score, -1e75, min_orth, nullptr,
                           reject, static_cast<int>(x.size()), limit, nnz_limit, 2100000000, limit, sign);
  }
  Environment *env;
  CutSet *set = nullptr, *reject = nullptr;
};

TEST(CutScore, Rules) {
  WorkCounter *counter = clk_get_default_counter();
  const double lo[] = {0, 0}, up[] = {1, 1};
  const int32_t ind[] = {0, 1};
  const double val[] = {3, 4};
  double v = 0, q = 0, amax = 0, norm = 0;
  int m = -1;
  {  // interior point: every coefficient movable
    const double x[] = {0.5, 0.5};
    const double s = cut_score(2, 'L', ind, val, x, nullptr, 1, 0, lo, up, nullptr, &v, &q, &amax, &norm, &m, counter);
    EXPECT_DOUBLE_EQ(v, 2.5);
    EXPECT_DOUBLE_EQ(s, 0.5);
    EXPECT_DOUBLE_EQ(norm, 5);
    EXPECT_DOUBLE_EQ(amax, 4);
    EXPECT_EQ(m, 2);
  }
  {  // both columns at the lower bound that would reduce the activity: v / 0.1
    const double x[] = {0, 0};
    const double s = cut_score(2, 'L', ind, val, x, nullptr, -1, 0, lo, up, nullptr, &v, nullptr, nullptr, nullptr,
                               &m, counter);
    EXPECT_EQ(m, 0);
    EXPECT_DOUBLE_EQ(s, 1 / 0.1);
  }
  {  // slack at the incumbent by more than 1e-6: divided by ten
    const double x[] = {0.5, 0.5}, inc[] = {0, 0};
    const double s = cut_score(2, 'L', ind, val, x, inc, 1, 0, lo, up, nullptr, &v, &q, nullptr, nullptr, nullptr,
                               counter);
    EXPECT_DOUBLE_EQ(q, -1);
    EXPECT_DOUBLE_EQ(s, 0.05);
  }
  {  // 'G' and 'E'
    const double x[] = {0.5, 0.5};
    cut_score(2, 'G', ind, val, x, nullptr, 4, 0, lo, up, nullptr, &v, nullptr, nullptr, nullptr, nullptr, counter);
    EXPECT_DOUBLE_EQ(v, 0.5);
    cut_score(2, 'E', ind, val, x, nullptr, 4, 0, lo, up, nullptr, &v, nullptr, nullptr, nullptr, nullptr, counter);
    EXPECT_DOUBLE_EQ(v, 0.5);
  }
  {  // the optimal face: a column with zero reduced cost can move 0.1 and keep the cut violated
    const double x[] = {0.5, 0.5}, rc[] = {0, 1};
    const double s = cut_score(2, 'L', ind, val, x, nullptr, 1, 0, lo, up, rc, &v, nullptr, nullptr, nullptr,
                               nullptr, counter);
    // r = 2.5 - 3 * 0.1 = 2.2 over sqrt(9) = 3: the score grows by 1 + 2.2 / 3.
    EXPECT_NEAR(s, 0.5 * (1 + 2.2 / 3), 1e-12);
  }
}

TEST(CutSelect, NothingToDoLeavesTheSet) {
  vtest::TestEnv env;
  Sets s(env);
  s.add({0, 1}, {1, 1}, 0);
  s.add({0, 1}, {1, 2}, 0);
  const std::vector<double> lo(2, 0.0), up(2, 1.0), x = {0.5, 0.5};
  ASSERT_EQ(cut_select_cuts(env, s.set, x.data(), nullptr, lo.data(), up.data(), 0, 0, -1e75, 0, nullptr, s.reject,
                            2, 10, 100, 2100000000, 10, 0),
            0);
  EXPECT_EQ(cut_cutset_live_count(s.set), 2);
  EXPECT_EQ(s.reject->count, 0);
}

TEST(CutSelect, ParallelCutsAndForcedUserCuts) {
  vtest::TestEnv env;
  Sets s(env);
  s.add({0, 1}, {1, 1}, 0.5);       // violated by 0.5
  s.add({0, 1}, {1, 1.01}, 0.6);    // nearly parallel, a little less violated
  s.add({2}, {1}, 0.1);             // orthogonal
  s.add({3}, {1}, 0.7, CUT_USERPURGE1);   // forced, though not violated
  const std::vector<double> x = {0.5, 0.5, 0.5, 0.5};
  ASSERT_EQ(s.select(x, 0.1, 10), 0);
  EXPECT_EQ(cut_cutset_live_count(s.set), 3);
  EXPECT_EQ(s.reject->count, 1);
  EXPECT_NEAR(s.reject->cuts[0]->val[0], 1 / 1.01, 1e-12);
  bool user = false;
  for (int p = 0; p < s.set->count; ++p) user |= s.set->cuts[p]->type == CUT_USERPURGE1;
  EXPECT_TRUE(user);
  // A forced cut turns down the cuts parallel to it.
  Sets t(env);
  t.add({0, 1}, {1, 1}, 0.5);
  t.add({0, 1}, {1, 1.01}, 0.6, CUT_USER);
  ASSERT_EQ(t.select(x, 0.1, 10), 0);
  ASSERT_EQ(t.set->count, 1);
  EXPECT_EQ(t.set->cuts[0]->type, CUT_USER);
  // The index was rebuilt: an equal cut is still found.
  int dup = 0;
  int32_t ind[] = {2};
  double val[] = {2};
  ASSERT_EQ(cut_add_to_cutset(env, s.set, CUT_MIR, 0, 1, 'L', 0.2, 1e75, ind, val, &dup, nullptr, nullptr), 0);
  EXPECT_EQ(dup, 1);
}

TEST(CutSelect, SignPatternTreatsEqualPatternsAsParallel) {
  vtest::TestEnv env;
  Sets s(env);
  s.add({0, 1}, {1, 1}, 0.5);
  s.add({0, 1}, {1, 3}, 0.5);
  const std::vector<double> x = {0.5, 0.5};
  ASSERT_EQ(s.select(x, 1e-9, 10, 1), 0);
  EXPECT_EQ(cut_cutset_live_count(s.set), 1);
  EXPECT_EQ(s.reject->count, 1);
}

TEST(CutSelect, CandidatesCappedByKey) {
  vtest::TestEnv env;
  Sets s(env);
  const int n = 12000;
  std::vector<double> x(n, 1.0);
  // Cut k: x_k <= 1 - (k + 1) 1e-4, violated by (k + 1) 1e-4; all pairwise orthogonal.
  for (int k = 0; k < n; ++k) s.add({k}, {1}, 1 - (k + 1) * 1e-4);
  ASSERT_EQ(s.select(x, 1e-9, 3), 0);
  EXPECT_EQ(cut_cutset_live_count(s.set), 3);
  ASSERT_EQ(s.reject->count, n - 3);
  // The first 2000 turned down are the least violated, before the greedy loop.
  int small = 0;
  for (int r = 0; r < 2000; ++r) small += s.reject->cuts[r]->ind[0] < 2000;
  EXPECT_EQ(small, 2000);
  for (int p = 0; p < 3; ++p) EXPECT_GE(s.set->cuts[p]->ind[0], n - 3);
}

TEST(CutSelect, RandomSetsKeepTheInvariants) {
  vtest::TestEnv env;
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    Sets s(env);
    const int cols = 6 + round % 5;
    std::vector<double> x(cols);
    for (auto &v : x) v = std::uniform_real_distribution<double>(0, 1)(rng);
    const int cuts = 5 + round;
    for (int c = 0; c < cuts; ++c) {
      std::vector<int32_t> ind;
      std::vector<double> val;
      for (int j = 0; j < cols; ++j)
        if (rng() % 3 == 0) {
          ind.push_back(j);
          val.push_back(std::uniform_int_distribution<int>(-3, 3)(rng) + 0.5);
        }
      if (ind.empty()) continue;
      double act = 0;
      for (size_t k = 0; k < ind.size(); ++k) act += val[k] * x[ind[k]];
      s.add(ind, val, act - 0.01 * (1 + rng() % 10));
    }
    const int before = cut_cutset_live_count(s.set);
    const double min_orth = 0.3;
    const int limit = 1 + round % 6;
    const int64_t nnz_limit = 4 + round % 9;
    const std::vector<double> lo(cols, 0.0), up(cols, 1.0);
    ASSERT_EQ(cut_select_cuts(env, s.set, x.data(), nullptr, lo.data(), up.data(), 0, 0, -1e75, min_orth, nullptr,
                              s.reject, cols, limit, nnz_limit, 2100000000, limit, 0),
              0);
    const int kept = cut_cutset_live_count(s.set);
    EXPECT_EQ(kept + s.reject->count + s.reject->duplicates, before);
    EXPECT_LE(kept, limit);
    // Only the last selected may cross the nonzero limit.
    int64_t z = 0;
    for (int p = 0; p < s.set->count; ++p) z += s.set->cuts[p]->nnz;
    EXPECT_TRUE(kept <= 1 || z - 1 < nnz_limit + cols);
    for (int a = 0; a < s.set->count; ++a)
      for (int b = a + 1; b < s.set->count; ++b) {
        const Cut *p = s.set->cuts[a], *q = s.set->cuts[b];
        std::vector<double> d(cols, 0.0);
        double np = 0, nq = 0, dot = 0;
        for (int k = 0; k < p->nnz; ++k) {
          d[p->ind[k]] = p->val[k];
          np += p->val[k] * p->val[k];
        }
        for (int k = 0; k < q->nnz; ++k) {
          dot += d[q->ind[k]] * q->val[k];
          nq += q->val[k] * q->val[k];
        }
        EXPECT_GE(1 - dot / (std::max(0.1, std::sqrt(np)) * std::max(0.1, std::sqrt(nq))), min_orth - 1e-12);
      }
  }
}

}  // namespace
