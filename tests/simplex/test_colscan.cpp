// The branch-free column scans against plain loops written here: the first
// dual-infeasible column (marks, two-sided columns, NaN, block edges), the
// dual keys, and the block scan's order, early stop and hits raised by the
// acting entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "simplex/shared/column_scans.h"

namespace {

// The plain rule of dual feasibility the scan must reproduce.
int reference_first(const std::vector<int32_t> &st, const int32_t *mark, const std::vector<double> &dj, int begin,
                    int end, double tol, bool two_sided) {
  for (int j = begin; j < end; ++j) {
    const int s = st[j];
    if (s == 1 || (mark && mark[j] == 2)) continue;
    const double v = dj[j];
    const bool ok = two_sided && s == 3 ? std::fabs(v) <= tol : v >= -tol;
    if (!ok) return j;
  }
  return end;
}

struct Columns {
  std::vector<int32_t> st, mark;
  std::vector<double> dj;
};

// n columns with random statuses and marks, reduced costs that are feasible
// by a margin except at the listed columns, where they take the given value.
Columns make_columns(int n, std::mt19937 &gen, const std::vector<std::pair<int, double>> &bad) {
  Columns c;
  std::uniform_int_distribution<int> status(0, 3), mark(0, 3);
  std::uniform_real_distribution<double> value(0.0, 5.0);
  for (int j = 0; j < n; ++j) {
    c.st.push_back(status(gen));
    c.mark.push_back(mark(gen) == 0 ? 2 : 0);
    c.dj.push_back(c.st.back() == 3 ? 0.5e-7 : value(gen));
  }
  for (const auto &[j, v] : bad) c.dj[j] = v;
  return c;
}

TEST(ColumnScans, FirstDualInfeasibleColumnMatchesThePlainRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int n, begin, end;
    std::vector<std::pair<int, double>> bad;
  };
  // Misses at block edges (63, 64, 127, 128), at the last column, inside a
  // subrange, several in one block, none at all, an empty range.
  const std::vector<Case> cases = {
      {300, 0, 300, {}},
      {300, 0, 300, {{63, -1.0}}},
      {300, 0, 300, {{64, -1.0}}},
      {300, 0, 300, {{127, -2e-6}, {128, -3.0}}},
      {300, 0, 300, {{299, nan}}},
      {300, 17, 200, {{5, -1.0}, {150, -1.0}, {151, -1.0}}},
      {300, 100, 100, {{100, -1.0}}},
      {40, 0, 40, {{10, 3e-6}, {30, -3e-6}}},
      {1000, 0, 1000, {{500, nan}, {700, -1.0}}},
  };
  std::mt19937 gen(7);
  for (const Case &c : cases) {
    const Columns cols = make_columns(c.n, gen, c.bad);
    for (bool two_sided : {false, true}) {
      for (bool marked : {false, true}) {
        const int32_t *mark = marked ? cols.mark.data() : nullptr;
        for (double tol : {1e-7, 1e-9}) {
          const int want = reference_first(cols.st, mark, cols.dj, c.begin, c.end, tol, two_sided);
          EXPECT_EQ(spx_first_dual_infeasible(cols.st.data(), mark, cols.dj.data(), c.begin, c.end, tol, two_sided),
                    want)
              << "n " << c.n << " range " << c.begin << ".." << c.end << " two-sided " << two_sided << " marked "
              << marked << " tol " << tol;
        }
      }
    }
  }
}

TEST(ColumnScans, FirstDualInfeasibleColumnOnRandomData) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> status(0, 3), mark(0, 5), size(0, 400);
  std::uniform_real_distribution<double> value(-1e-5, 1e-3);
  for (int round = 0; round < 200; ++round) {
    const int n = size(gen);
    Columns c;
    for (int j = 0; j < n; ++j) {
      c.st.push_back(status(gen));
      c.mark.push_back(mark(gen) == 0 ? 2 : mark(gen) == 1 ? 33 : 0);
      c.dj.push_back(value(gen) * (j % 7 == 0 ? 1.0 : 1e-3));
    }
    for (bool two_sided : {false, true}) {
      const int want = reference_first(c.st, c.mark.data(), c.dj, 0, n, 1e-7, two_sided);
      EXPECT_EQ(spx_first_dual_infeasible(c.st.data(), c.mark.data(), c.dj.data(), 0, n, 1e-7, two_sided), want)
          << "round " << round;
    }
  }
}

TEST(ColumnScans, DualKeysMatchThePlainRule) {
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> status(0, 3), mark(0, 4);
  std::uniform_real_distribution<double> cost(-10.0, 10.0);
  const int n = 257;
  std::vector<int32_t> st(n), marks(n);
  std::vector<double> w(n);
  for (int j = 0; j < n; ++j) {
    st[j] = status(gen);
    marks[j] = mark(gen) == 0 ? (j % 2 ? 2 : 33) : 0;
    w[j] = j % 11 == 0 ? 0.0 : cost(gen);
  }
  for (double sense : {1.0, -1.0}) {
    for (bool marked : {false, true}) {
      std::vector<double> keys(n, -7.0);
      spx_fill_dual_keys(st.data(), marked ? marks.data() : nullptr, w.data(), sense, n, keys.data());
      for (int j = 0; j < n; ++j) {
        double want;
        if (st[j] == 1 || (marked && marks[j] != 0)) {
          want = 1e37;
        } else {
          const double v = sense * w[j];
          want = st[j] == 2 ? -v : v;
        }
        // Bit for bit: a zero cost at the upper bound gives -0 for a
        // minimization, +0 for a maximization.
        EXPECT_EQ(std::signbit(keys[j]), std::signbit(want)) << j;
        EXPECT_EQ(keys[j], want) << j;
      }
    }
  }
}

TEST(ColumnScans, BlockScanActsInOrderStopsAndSeesRaisedHits) {
  // Every third entry is a hit; act records the order and stops at 200.
  std::vector<int> seen;
  const int stop = spx_scan_blocks(
      5, 400, [](int j) { return j % 3 == 0; },
      [&](int j) {
        seen.push_back(j);
        return j == 201;
      });
  EXPECT_EQ(stop, 201);
  std::vector<int> want;
  for (int j = 6; j <= 201; j += 3) want.push_back(j);
  EXPECT_EQ(seen, want);
  // No hit: the end; an empty range: its end.
  EXPECT_EQ(spx_scan_blocks(0, 130, [](int) { return false; }, [](int) { return true; }), 130);
  EXPECT_EQ(spx_scan_blocks(9, 9, [](int) { return true; }, [](int) { return true; }), 9);
  // A running largest: an entry is a hit when above it, and act raises it;
  // the result is the plain loop's, the acts only at the entries that raise.
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> v(1000);
  for (double &x : v) x = value(gen);
  double best = 0, plain = 0;
  int acts = 0, raises = 0;
  spx_scan_blocks(
      0, 1000, [&](int j) { return v[j] > best; },
      [&](int j) {
        ++acts;
        best = v[j];
        return false;
      });
  for (double x : v)
    if (x > plain) {
      plain = x;
      ++raises;
    }
  EXPECT_EQ(best, plain);
  EXPECT_EQ(acts, raises);
}

}  // namespace
