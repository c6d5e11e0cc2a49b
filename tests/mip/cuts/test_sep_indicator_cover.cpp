// Implications and cover cuts from indicators.  The implications entered in
// the store and the cuts separated must hold at every point of tiny generated
// models that satisfies their rows, bounds and indicators (enumerated on a
// grid); the worked cases check what must appear.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../mipfixture.h"
#include "mip/records/cut_pool.h"
#include "mip/structure/implications.h"
#include "mip/records/object.h"
#include "mip/structure/row_classes.h"
#include "problem/problem.h"
#include "../../gc/indcheck.h"
#include "test_support.h"
#include "mip/cuts/sep_indicator_cover.h"

namespace {

using indtest::Entry;
using indtest::holds;
using indtest::satisfies;

// A prepared MIP object with the indicators as its presolved set.
struct IndMip : miptest::DenseMip {
  IndMip(const std::vector<double> &lb, const std::vector<double> &ub, const char *types,
         const std::vector<std::vector<double>> &rows, const std::string &sense, const std::vector<double> &rhs,
         const std::vector<Entry> &entries)
      : DenseMip(lb, ub, types, rows, sense, rhs) {
    prepare();
    implications();
    object()->transformed_rows = static_cast<int>(rows.size());
    EXPECT_EQ(mip_create_indicator_set(environment(), static_cast<int>(entries.size()), &set), 0);
    for (const Entry &e : entries)
      EXPECT_EQ(mip_add_indicator_to_set(environment(), set, e.z, e.s, e.complemented, e.sense, e.rhs, -1, nullptr),
                0);
    EXPECT_EQ(mip_index_indicators_by_indicator_column(environment(), set, static_cast<int>(lb.size()), 1), 0);
  }
  ~IndMip() { mip_free_indicator_set(environment(), &set); }
  ImplicationStore *store() const { return static_cast<ImplicationStore *>(object()->implications.owned); }
  IndicatorSet *set = nullptr;
};

struct Implication {
  int source, value, target;
  char sense;
  double bound;
};

std::vector<Implication> entries_of(const ImplicationStore *s) {
  std::vector<Implication> v;
  for (int64_t e = 0; e < mip_implications_count(s); ++e) {
    int32_t src = 0, sval = 0, tgt = 0, tag = 0;
    char sense = 0;
    double b = 0;
    mip_implication_get(s, e, &src, &sval, &tgt, &sense, &b, &tag);
    if (std::fabs(b) >= 1e75) continue;
    v.push_back({src, sval, tgt, sense, b});
  }
  return v;
}

bool has(const std::vector<Implication> &v, int source, int value, int target, char sense, double bound) {
  for (const Implication &i : v)
    if (i.source == source && i.value == value && i.target == target && i.sense == sense &&
        std::fabs(i.bound - bound) < 1e-9)
      return true;
  return false;
}

TEST(IndicatorImplications, WorkedCases) {
  {
    // z = 1 -> x <= 1 with the row x + y >= 4, y in [0, 10]: z = 1 -> y >= 3;
    // x has an upper bound, so the direct implication is there too.
    IndMip m({0, 0, 0}, {1, 10, 10}, "BCC", {{0, 1, 1}}, "G", {4}, {{0, 1, 0, 'L', 1}});
    ASSERT_EQ(mip_indicator_implications(m.environment(), m.record(), m.object(), m.set), 0);
    const auto v = entries_of(m.store());
    EXPECT_TRUE(has(v, 0, 1, 2, 'L', 3));
    EXPECT_TRUE(has(v, 0, 1, 1, 'U', 1));
  }
  {
    // s unbounded above: no direct implication, the propagation still runs.
    IndMip m({0, 0, 0}, {1, 1e20, 10}, "BCC", {{0, 1, 1}}, "G", {4}, {{0, 1, 0, 'L', 1}});
    ASSERT_EQ(mip_indicator_implications(m.environment(), m.record(), m.object(), m.set), 0);
    const auto v = entries_of(m.store());
    EXPECT_FALSE(has(v, 0, 1, 1, 'U', 1));
    EXPECT_TRUE(has(v, 0, 1, 2, 'L', 3));
  }
  {
    // A binary constrained column adds nothing.
    IndMip m({0, 0}, {1, 1}, "BB", {}, "", {}, {{0, 1, 0, 'L', 0}});
    ASSERT_EQ(mip_indicator_implications(m.environment(), m.record(), m.object(), m.set), 0);
    EXPECT_TRUE(entries_of(m.store()).empty());
  }
}

// Random models over z0, z1 (binary), x2, x3 (integer in [0, 6]), x4
// (continuous in [0, 6], grid 0.5) with one or two rows: every implication
// holds at every feasible grid point.
TEST(IndicatorImplications, HoldAtEveryFeasiblePoint) {
  std::mt19937 rng(5);
  const char senses[3] = {'L', 'G', 'E'};
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE(trial);
    const int nrows = 1 + static_cast<int>(rng() % 2);
    std::vector<std::vector<double>> rows;
    std::string rs;
    std::vector<double> rhs;
    for (int i = 0; i < nrows; ++i) {
      std::vector<double> a(5, 0.0);
      for (int j = 2; j < 5; ++j) a[j] = static_cast<double>(static_cast<int>(rng() % 5) - 2);
      a[static_cast<size_t>(rng() % 2)] = static_cast<double>(static_cast<int>(rng() % 3) - 1);
      rows.push_back(a);
      rs.push_back(rng() % 2 ? 'L' : 'G');
      rhs.push_back(static_cast<double>(static_cast<int>(rng() % 9) - 2));
    }
    std::vector<Entry> entries;
    const int count = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < count; ++k)
      entries.push_back({static_cast<int>(rng() % 2), 2 + static_cast<int>(rng() % 3), static_cast<int>(rng() % 2),
                         senses[rng() % 3], 0.5 * static_cast<double>(rng() % 13)});
    IndMip m({0, 0, 0, 0, 0}, {1, 1, 6, 6, 6}, "BBIIC", rows, rs, rhs, entries);
    ASSERT_EQ(mip_indicator_implications(m.environment(), m.record(), m.object(), m.set), 0);
    const auto imps = entries_of(m.store());
    std::vector<double> x(5);
    for (int z0 = 0; z0 <= 1; ++z0)
      for (int z1 = 0; z1 <= 1; ++z1)
        for (int a = 0; a <= 6; ++a)
          for (int b = 0; b <= 6; ++b)
            for (int h = 0; h <= 12; ++h) {
              x = {double(z0), double(z1), double(a), double(b), 0.5 * h};
              bool ok = true;
              for (int i = 0; i < nrows && ok; ++i) {
                double s = 0;
                for (int j = 0; j < 5; ++j) s += rows[i][j] * x[j];
                ok = holds(rs[i], s, rhs[i]);
              }
              for (const Entry &e : entries) ok = ok && satisfies(e, x);
              if (!ok) continue;
              for (const Implication &p : imps) {
                if (p.source >= 5 || p.target >= 5 || x[p.source] != p.value) continue;
                if (p.sense == 'U') EXPECT_LE(x[p.target], p.bound + 1e-9) << p.source << p.value << p.target;
                else EXPECT_GE(x[p.target], p.bound - 1e-9) << p.source << p.value << p.target;
              }
            }
  }
}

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
