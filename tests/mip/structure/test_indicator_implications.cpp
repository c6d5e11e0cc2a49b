// Implications from indicators.  The implications entered in the store must
// hold at every point of tiny generated models that satisfies their rows,
// bounds and indicators (enumerated on a grid); the worked cases check what
// must appear.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "indicator_mip.h"
#include "mip/structure/implications.h"
#include "mip/structure/indicator_implications.h"
#include "mip/structure/row_classes.h"
#include "problem/problem.h"
#include "test_support.h"

namespace {

using indtest::Entry;
using indtest::holds;
using indtest::IndMip;
using indtest::satisfies;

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

}  // namespace
