// Cover cuts from indicators.  The cuts separated must hold at every point of
// tiny generated models that satisfies their rows, bounds and indicators
// (enumerated on a grid); the worked case checks what must appear.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "indicator_mip.h"
#include "mip/cuts/sep_indicator_cover.h"
#include "mip/pools/cut_pool.h"
#include "mip/records/object.h"
#include "mip/structure/indicator_implications.h"
#include "mip/structure/row_classes.h"
#include "problem/problem.h"
#include "test_support.h"

namespace {

using indtest::Entry;
using indtest::holds;
using indtest::IndMip;
using indtest::satisfies;

// The cuts in slot 0 of the pool, each as (indices, values, sense, rhs).
std::vector<Cut *> slot_cuts(CutPool *pool) {
  std::vector<Cut *> v;
  CutSet *set = cut_slot_cutset(pool, 0);
  for (int k = 0; set && k < set->count; ++k)
    if (set->cuts[k] && set->cuts[k]->rank >= 0) v.push_back(set->cuts[k]);
  return v;
}

TEST(IndicatorCovers, TwoSwitchedColumnsCoverARow) {
  // Row s2 + s3 >= 1 with z0 = 0 -> s2 <= 0 and z1 = 0 -> s3 <= 0, LP values
  // z0 = z1 = 0.2: the cut z0 + z1 >= 1.
  IndMip m({0, 0, 0, 0}, {1, 1, 5, 5}, "BBCC", {{0, 0, 1, 1}}, "G", {1}, {{0, 2, 1, 'L', 0}, {1, 3, 1, 'L', 0}});
  ASSERT_EQ(mip_indicator_implications(m.environment(), m.record(), m.object(), m.set), 0);
  ASSERT_EQ(mip_classify_rows(m.environment(), m.record(), m.object()), 0);
  CutPool *pool = nullptr;
  ASSERT_EQ(cut_create_pool(m.environment(), 1, 1, &pool), 0);
  const double x[4] = {0.2, 0.2, 0.5, 0.5};
  int cuts = 0;
  int64_t nz = 0;
  ASSERT_EQ(mip_separate_indicator_covers(m.environment(), m.record(), m.object(), x, 10, 100, pool, 0, &cuts, &nz), 0);
  ASSERT_EQ(cuts, 1);
  EXPECT_EQ(nz, 2);
  const auto v = slot_cuts(pool);
  ASSERT_EQ(v.size(), 1u);
  // -z0 - z1 <= -1, in whatever scaling the pool keeps.
  const Cut *c = v[0];
  ASSERT_EQ(c->nnz, 2);
  EXPECT_EQ(c->sense, 'L');
  EXPECT_LT(c->rhs, 0);
  for (int k = 0; k < 2; ++k) EXPECT_DOUBLE_EQ(c->val[k] / -c->rhs, -1.0);
  // Literal values already summing above 0.99: no cut.
  cut_free_pool(&pool);
  ASSERT_EQ(cut_create_pool(m.environment(), 1, 1, &pool), 0);
  const double y[4] = {0.6, 0.6, 0.5, 0.5};
  ASSERT_EQ(mip_separate_indicator_covers(m.environment(), m.record(), m.object(), y, 10, 100, pool, 0, &cuts, &nz), 0);
  EXPECT_EQ(cuts, 0);
  cut_free_pool(&pool);
}

// Random mixed rows with switched columns: every cut holds at every
// feasible point.
TEST(IndicatorCovers, CutsHoldAtEveryFeasiblePoint) {
  std::mt19937 rng(3);
  int total = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    // z0, z1, z2 binary; s3, s4 continuous in [0, 4] switched by them.
    std::vector<double> a(5, 0.0);
    for (int j = 0; j < 5; ++j) a[j] = static_cast<double>(static_cast<int>(rng() % 5) - 2);
    const char rs = rng() % 2 ? 'L' : 'G';
    const double rhs = static_cast<double>(static_cast<int>(rng() % 7) - 3);
    std::vector<Entry> entries;
    for (int s = 3; s < 5; ++s)
      entries.push_back({static_cast<int>(rng() % 3), s, static_cast<int>(rng() % 2), rng() % 2 ? 'L' : 'G',
                         static_cast<double>(rng() % 5)});
    IndMip m({0, 0, 0, 0, 0}, {1, 1, 1, 4, 4}, "BBBCC", {a}, std::string(1, rs), {rhs}, entries);
    ASSERT_EQ(mip_indicator_implications(m.environment(), m.record(), m.object(), m.set), 0);
    ASSERT_EQ(mip_classify_rows(m.environment(), m.record(), m.object()), 0);
    CutPool *pool = nullptr;
    ASSERT_EQ(cut_create_pool(m.environment(), 1, 1, &pool), 0);
    double x[5];
    for (double &v : x) v = 0.1 * static_cast<double>(rng() % 11);
    x[3] *= 4;
    x[4] *= 4;
    int cuts = 0;
    int64_t nz = 0;
    ASSERT_EQ(mip_separate_indicator_covers(m.environment(), m.record(), m.object(), x, 10, 100, pool, 0, &cuts, &nz),
              0);
    const auto v = slot_cuts(pool);
    total += static_cast<int>(v.size());
    std::vector<double> p(5);
    for (int z = 0; z < 8; ++z)
      for (int h3 = 0; h3 <= 8; ++h3)
        for (int h4 = 0; h4 <= 8; ++h4) {
          p = {double(z & 1), double((z >> 1) & 1), double((z >> 2) & 1), 0.5 * h3, 0.5 * h4};
          double s = 0;
          for (int j = 0; j < 5; ++j) s += a[j] * p[j];
          bool ok = holds(rs, s, rhs);
          for (const Entry &e : entries) ok = ok && satisfies(e, p);
          if (!ok) continue;
          for (const Cut *c : v) {
            double act = 0;
            for (int k = 0; k < c->nnz; ++k) act += c->val[k] * p[c->ind[k]];
            EXPECT_LE(act, c->rhs + 1e-9);
          }
        }
    cut_free_pool(&pool);
  }
  EXPECT_GT(total, 0);  // the generator reaches the separator's cuts at all
}

}  // namespace
