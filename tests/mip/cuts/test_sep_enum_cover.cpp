// Enumerated covers: the listing of every fitting subset against a brute-force
// count, and the separator on tables built by hand (the three-item case, a
// point inside the hull, complemented members, random small groups whose
// cuts must hold at every pattern).
#include <gtest/gtest.h>

#include <random>

#include "covertiny.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "test_support.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/covers.h"
#include "mip/cuts/cuts.h"

using namespace covertest;

namespace {

// A table of the given groups: members (column j or -1 - j) and weights with
// capacity; every fitting pattern listed.
EnumCoverTable *make_table(Environment *env, const std::vector<std::vector<int>> &members,
                           const std::vector<std::vector<double>> &weights, const std::vector<double> &caps) {
  // The caller receives the table and hands it to an EnumRun, whose destructor frees it.
  auto *t = static_cast<EnumCoverTable *>(mem_calloc(env->allocator, 1, sizeof(EnumCoverTable)));
  const int g = static_cast<int>(members.size());
  int64_t nm = 0;
  for (const auto &m : members) nm += static_cast<int64_t>(m.size());
  t->group_capacity = g;
  t->member_capacity = nm;
  // Room for 65536 patterns, shared by all groups: each listing may use only what the earlier
  // groups left.
  t->mask_capacity = 1 << 16;
  // Both offset arrays have one entry more than there are groups, so group q spans begin[q] up to,
  // but not including, begin[q + 1].
  t->member_begin = mem_alloc_n<int64_t>(env, g + 1);
  t->mask_begin = mem_alloc_n<int64_t>(env, g + 1);
  t->members = mem_alloc_n<int32_t>(env, std::max<int64_t>(nm, 1));
  t->masks = mem_alloc_n<uint64_t>(env, t->mask_capacity);
  int64_t mp = 0, kp = 0;
  for (int q = 0; q < g; ++q) {
    t->member_begin[q] = mp;
    t->mask_begin[q] = kp;
    for (int v : members[static_cast<size_t>(q)]) t->members[mp++] = v;
    int64_t found = 0;
    // The first argument is the index of the last item, not the item count. Three unit weights
    // with capacity 1 give four patterns, the empty one and three singles, so the next group's
    // masks would start four places further on.
    EXPECT_EQ(cut_enum_knapsack_subsets(static_cast<int>(members[static_cast<size_t>(q)].size()) - 1,
                                        weights[static_cast<size_t>(q)].data(), t->mask_capacity - kp, t->masks + kp,
                                        &found, nullptr, caps[static_cast<size_t>(q)]),
              0);
    kp += found;
  }
  // The closing offsets end the last group; without them its length would be undefined.
  t->member_begin[g] = mp;
  t->mask_begin[g] = kp;
  t->group_count = g;
  return t;
}

// Runs the separator once, in the constructor, and keeps the pool alive so that a test can read
// the cuts afterwards. It takes ownership of the table it is given.
struct EnumRun {
  Environment *env;
  MipObject mip{};
  CutPool *pool = nullptr;
  MipSearchRecord search{};
  std::vector<double> x;
  int cuts = 0, st = 0;
  int64_t nnz = 0;
  EnumRun(Environment *e, EnumCoverTable *t, std::vector<double> point, int max_cuts = 100) : env(e), x(point) {
    // The table reaches the separator only through this field; the problem records and the
    // separation context are passed as null.
    mip.cover_sep_data.current = t;
    EXPECT_EQ(cut_create_pool(env, 4, 0, &pool), 0);
    // This points into the member x, not into the constructor's parameter, so the point lives as
    // long as the run.
    search.lp_x = x.data();
    st = cut_separate_enum_cover(env, nullptr, nullptr, nullptr, &mip, &search, nullptr, pool, 0, max_cuts, 1000000,
                                 &cuts, &nnz);
  }
  ~EnumRun() {
    cut_free_pool(&pool);
    auto *t = static_cast<EnumCoverTable *>(mip.cover_sep_data.current);
    cut_free_enum_cover_table(env, &t);
  }
  CutSet *slot() { return cut_slot_cutset(pool, 0); }
};

TEST(EnumCover, SubsetsMatchACount) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> wd(1, 7);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 1 + trial % 12;
    std::vector<double> w(static_cast<size_t>(n));
    double tot = 0;
    for (auto &v : w) tot += (v = wd(rng));
    // Weights and capacity are whole numbers, so the sums are exact and need no tolerance. Weights
    // 3, 5, 7 give capacity 6 and three fitting subsets: the empty one, {3} and {5}.
    const double cap = std::floor(tot * 0.4);
    int64_t expect = 0;
    for (uint32_t m = 0; m < (1u << n); ++m) {
      double s = 0;
      for (int i = 0; i < n; ++i)
        if (m >> i & 1) s += w[static_cast<size_t>(i)];
      if (s <= cap) ++expect;
    }
    // With at most 12 items there are at most 4096 subsets, so this buffer cannot be too small.
    std::vector<uint64_t> masks(1 << 12);
    int64_t count = 0;
    ASSERT_EQ(cut_enum_knapsack_subsets(n - 1, w.data(), static_cast<int64_t>(masks.size()), masks.data(), &count,
                                        nullptr, cap),
              0);
    EXPECT_EQ(count, expect) << "trial " << trial;
    // A matching count does not show that the masks are right, so each one is also weighed against
    // the capacity.
    for (int64_t k = 0; k < count; ++k) {
      double s = 0;
      for (int i = 0; i < n; ++i)
        if (masks[static_cast<size_t>(k)] >> i & 1) s += w[static_cast<size_t>(i)];
      EXPECT_LE(s, cap);
    }
    // No room: code 1.
    if (expect > 1) {
      // One place too few must be reported as code 1. The guard above keeps the room offered at
      // one or more.
      EXPECT_EQ(cut_enum_knapsack_subsets(n - 1, w.data(), expect - 1, masks.data(), &count, nullptr, cap), 1);
    }
  }
  // The count starts at 5 so that the zero expected below must have been written by the call. A
  // last index of -1 means no items, which gives code 2.
  int64_t count = 5;
  EXPECT_EQ(cut_enum_knapsack_subsets(-1, nullptr, 10, nullptr, &count, nullptr, 1.0), 2);
  EXPECT_EQ(count, 0);
}

TEST(EnumCover, CasesByHand) {
  vtest::TestEnv env;
  struct C {
    const char *what;
    std::vector<int> members;
    std::vector<double> w;
    double cap;
    std::vector<double> x;
    int cuts;
    std::vector<double> coef;   // dense over the columns, scaled to largest 1
    double rhs;
  };
  // At 0.5 each the three literals sum to 1.5, above the 1 that fits; at 0.3 they sum to 0.9 and
  // nothing is cut. Member -3 stands for 1 - x2, since -1 - 2 = -3, so x0 + x1 + (1 - x2) <= 1
  // becomes x0 + x1 - x2 <= 0, which the point exceeds by 0.5.
  const std::vector<C> cases = {
      {"three items of which one fits", {0, 1, 2}, {1, 1, 1}, 1, {0.5, 0.5, 0.5}, 1, {1, 1, 1}, 1},
      {"a point inside the hull", {0, 1, 2}, {1, 1, 1}, 1, {0.3, 0.3, 0.3}, 0, {}, 0},
      {"every literal at zero", {0, 1, 2}, {1, 1, 1}, 1, {0, 0, 0}, 0, {}, 0},
      {"a complemented member", {0, 1, -3}, {1, 1, 1}, 1, {0.5, 0.5, 0.5}, 1, {1, 1, -1}, 0},
  };
  for (const auto &c : cases) {
    EnumCoverTable *t = make_table(env, {c.members}, {c.w}, {c.cap});
    EnumRun r(env, t, c.x);
    ASSERT_EQ(r.st, 0) << c.what;
    EXPECT_EQ(r.cuts, c.cuts) << c.what;
    if (!c.cuts) continue;
    Cut *cut = nullptr;
    ASSERT_EQ(cut_cutset_get(r.slot(), 0, &cut), 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->type, 25);
    // Columns absent from the cut stay at zero, so a missing or an extra entry fails the
    // comparison too.
    std::vector<double> dense(c.x.size(), 0.0);
    for (int k = 0; k < cut->nnz; ++k) dense[static_cast<size_t>(cut->ind[k])] = cut->val[k];
    for (size_t j = 0; j < dense.size(); ++j) EXPECT_NEAR(dense[j], c.coef[j], 1e-9) << c.what;
    EXPECT_NEAR(cut->rhs, c.rhs, 1e-9) << c.what;
  }
}

// Random groups: every cut holds at every fitting pattern (over the literals
// as written back onto the columns) and is violated at the point.
TEST(EnumCover, EveryCutHoldsAtEveryPattern) {
  vtest::TestEnv env;
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> wd(1, 9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int found = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const int n = 2 + trial % 7;
    std::vector<int> members;
    std::vector<double> w;
    std::vector<int32_t> comp;
    double tot = 0;
    for (int j = 0; j < n; ++j) {
      // Every third trial complements the even columns, so the write-back from literals to columns
      // is tested along with the plain case.
      const bool c = trial % 3 == 1 && j % 2 == 0;
      members.push_back(c ? -1 - j : j);
      comp.push_back(c);
      w.push_back(wd(rng));
      tot += w.back();
    }
    const double cap = std::floor(tot * 0.5);
    // The point is given over the columns; a complemented member's literal has the value 1 - x.
    std::vector<double> x(static_cast<size_t>(n));
    for (auto &v : x) v = unit(rng);
    EnumCoverTable *t = make_table(env, {members}, {w}, {cap});
    EnumRun r(env, t, x);
    ASSERT_EQ(r.st, 0);
    for (int p = 0; p < r.slot()->count; ++p) {
      Cut *c = nullptr;
      // A position in the set may yield no cut; such positions are passed over and not counted.
      if (cut_cutset_get(r.slot(), p, &c) != 0 || !c) continue;
      ++found;
      // Column points of the knapsack over literals.
      for (uint32_t m = 0; m < (1u << n); ++m) {
        std::vector<double> v(static_cast<size_t>(n));
        double s = 0;
        for (int j = 0; j < n; ++j) {
          v[static_cast<size_t>(j)] = m >> j & 1;
          // A complemented column uses its weight when it is 0. With weights 4, 3, 5, capacity 6
          // and columns 0 and 2 complemented, the point (1, 1, 1) weighs 3 and is checked, while
          // (0, 0, 0) weighs 9 and is skipped.
          s += w[static_cast<size_t>(j)] * (comp[static_cast<size_t>(j)] ? 1 - v[static_cast<size_t>(j)] : v[static_cast<size_t>(j)]);
        }
        if (s > cap) continue;
        ASSERT_LE(cut_violation(c, v.data(), env_counter(env)), 1e-9) << "trial " << trial;
      }
      EXPECT_GT(cut_violation(c, x.data(), env_counter(env)), 0.0);
    }
  }
  // Keeps the test from passing on too few cuts, since a trial without one checks only the return
  // code.
  EXPECT_GT(found, 20);
}

}  // namespace
