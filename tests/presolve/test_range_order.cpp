// The order of a row by range contribution: the active entries first, by
// decreasing |(ub - lb) * a| and stable among equal keys, the dropped ones
// (removed columns, zero values) after them; a NaN key stays
// where it is and no entry moves past it; the work charged is one unit for
// every entry an entry passes, as the entry-by-entry insertion counts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "presolve/records/edits.h"
#include "presolve/records/record.h"
#include "runtime/runtime.h"

namespace {

struct Row {
  std::vector<double> lb, ub;     // per column
  std::vector<int> active;        // per column: -1 removed
  std::vector<int> ind;           // the row's entries: columns
  std::vector<double> val;        // and values
};

struct Sorted {
  std::vector<int> ind;
  std::vector<double> val;
  int row_active = 0;
  int zero_entries = 0;
  uint64_t units = 0;
};

double key_of(const Row &r, int j, double a) { return std::fabs((r.ub[j] - r.lb[j]) * a); }

// The order the rule describes, built entry by entry: the kept entries moved
// to the front in their order, then each moved down past every entry before
// it of a smaller key; the units are the row length plus the entries passed,
// twice, plus 2.
Sorted reference(const Row &r) {
  Sorted s;
  // Kept entries to the front by swaps, in their order.
  std::vector<int> ind = r.ind;
  std::vector<double> val = r.val;
  size_t q = 0;
  for (size_t k = 0; k < ind.size(); ++k) {
    if (r.active[ind[k]] < 0 || val[k] == 0.0) continue;
    std::swap(ind[k], ind[q]);
    std::swap(val[k], val[q]);
    ++q;
  }
  std::vector<int> ki(ind.begin(), ind.begin() + static_cast<std::ptrdiff_t>(q));
  std::vector<int> di(ind.begin() + static_cast<std::ptrdiff_t>(q), ind.end());
  std::vector<double> kv(val.begin(), val.begin() + static_cast<std::ptrdiff_t>(q));
  std::vector<double> dv(val.begin() + static_cast<std::ptrdiff_t>(q), val.end());
  uint64_t passed = 0;
  for (size_t k = 1; k < ki.size(); ++k) {
    const int j = ki[k];
    const double v = kv[k], kk = key_of(r, j, v);
    size_t t = k;
    while (t > 0 && key_of(r, ki[t - 1], kv[t - 1]) < kk) {
      ki[t] = ki[t - 1];
      kv[t] = kv[t - 1];
      --t;
      ++passed;
    }
    ki[t] = j;
    kv[t] = v;
  }
  s.row_active = static_cast<int>(ki.size());
  s.zero_entries = di.empty() ? 0 : 1;
  s.ind = ki;
  s.ind.insert(s.ind.end(), di.begin(), di.end());
  s.val = kv;
  s.val.insert(s.val.end(), dv.begin(), dv.end());
  s.units = 2 * (r.ind.size() + passed) + 2;
  return s;
}

// The row as the second of three rows of a record (the rows around it are
// left alone), sorted by the presolve.
Sorted sorted_by_presolve(const Row &r) {
  Row c = r;
  const int len = static_cast<int>(c.ind.size());
  std::vector<int> ind = {0}, act_rows = {1, len, 1};
  std::vector<double> val = {5.0};
  ind.insert(ind.end(), c.ind.begin(), c.ind.end());
  val.insert(val.end(), c.val.begin(), c.val.end());
  ind.push_back(0);
  val.push_back(7.0);
  std::vector<int64_t> beg = {0, 1, 1 + len, 2 + len};
  PresolveRecord rec{};
  rec.row_beg = beg.data();
  rec.row_ind = ind.data();
  rec.row_val = val.data();
  rec.row_active = act_rows.data();
  rec.col_active = c.active.data();
  rec.lb = c.lb.data();
  rec.ub = c.ub.data();
  WorkCounter wc{};
  pre_sort_row_by_range(&rec, 1, &wc);
  Sorted s;
  s.ind.assign(ind.begin() + 1, ind.begin() + 1 + len);
  s.val.assign(val.begin() + 1, val.begin() + 1 + len);
  s.row_active = act_rows[1];
  s.zero_entries = rec.zero_entries;
  s.units = wc.count;
  EXPECT_EQ(ind[0], 0);
  EXPECT_EQ(val[0], 5.0);
  EXPECT_EQ(ind[static_cast<size_t>(len) + 1], 0);
  EXPECT_EQ(val[static_cast<size_t>(len) + 1], 7.0);
  EXPECT_EQ(act_rows[0], 1);
  EXPECT_EQ(act_rows[2], 1);
  return s;
}

// A row over n columns, one entry a column in a shuffled order; keys drawn
// from `levels` values (few levels: many ties); removed columns, zero values
// and NaN keys (both bounds infinite) at the given shares.
Row random_row(uint32_t seed, int n, int levels, double removed, double zeros, double nans) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<int> lev(1, levels);
  const double inf = std::numeric_limits<double>::infinity();
  Row r;
  for (int j = 0; j < n; ++j) {
    const double w = u(g);
    if (w < nans) {
      r.lb.push_back(inf);
      r.ub.push_back(inf);
    } else {
      r.lb.push_back(-1.0);
      r.ub.push_back(-1.0 + lev(g));
    }
    r.active.push_back(u(g) < removed ? -1 : 1);
    r.ind.push_back(j);
    r.val.push_back(u(g) < zeros ? 0.0 : (u(g) < 0.5 ? -1.0 : 1.0) * lev(g));
  }
  std::shuffle(r.ind.begin(), r.ind.end(), g);
  return r;
}

void expect_same(const Sorted &got, const Sorted &want) {
  EXPECT_EQ(got.ind, want.ind);
  EXPECT_EQ(got.val, want.val);
  EXPECT_EQ(got.row_active, want.row_active);
  EXPECT_EQ(got.zero_entries, want.zero_entries);
  EXPECT_EQ(got.units, want.units);
}

TEST(RangeOrder, SmallRowsFollowTheRuleEntryByEntry) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    Row row;
  };
  const std::vector<Case> cases = {
      {"empty", {{}, {}, {}, {}, {}}},
      {"one entry", {{0}, {2}, {1}, {0}, {3.0}}},
      {"increasing keys reverse", {{0, 0, 0, 0}, {1, 2, 3, 4}, {1, 1, 1, 1}, {0, 1, 2, 3}, {1, 1, 1, 1}}},
      {"ties keep their order", {{0, 0, 0, 0}, {1, 2, 1, 2}, {1, 1, 1, 1}, {0, 1, 2, 3}, {2, -1, -2, 1}}},
      {"removed and zero entries go last",
       {{0, 0, 0, 0, 0}, {1, 5, 2, 9, 3}, {1, -1, 1, 1, 1}, {0, 1, 2, 3, 4}, {1, 1, 1, 0, 1}}},
      {"a NaN key is a barrier",
       {{0, 0, inf, 0, 0}, {1, 1, inf, 2, 5}, {1, 1, 1, 1, 1}, {0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}}},
      {"a NaN key first", {{inf, 0, 0}, {inf, 1, 4}, {1, 1, 1}, {0, 1, 2}, {1, 1, 1}}},
      {"an infinite key passes all", {{0, 0, -inf}, {1, 2, 0}, {1, 1, 1}, {0, 1, 2}, {1, 1, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_same(sorted_by_presolve(c.row), reference(c.row));
  }
}

TEST(RangeOrder, LongRowsFollowTheRuleEntryByEntry) {
  struct Case {
    int n, levels;
    double removed, zeros, nans;
  };
  const std::vector<Case> cases = {
      {300, 1000000, 0.0, 0.0, 0.0},  // distinct keys
      {300, 3, 0.0, 0.0, 0.0},        // many ties
      {500, 7, 0.2, 0.1, 0.0},        // dropped entries
      {400, 5, 0.1, 0.0, 0.02},       // NaN barriers
      {200, 50, 0.0, 0.0, 0.3},       // many NaN keys
  };
  uint32_t seed = 11;
  for (const Case &c : cases) {
    for (int rep = 0; rep < 4; ++rep, ++seed) {
      SCOPED_TRACE(testing::Message() << "n " << c.n << " levels " << c.levels << " seed " << seed);
      const Row r = random_row(seed, c.n, c.levels, c.removed, c.zeros, c.nans);
      const Sorted got = sorted_by_presolve(r);
      expect_same(got, reference(r));
      if (c.nans == 0.0) {
        // Without NaN keys the kept part is in non-increasing key order.
        for (int k = 1; k < got.row_active; ++k)
          EXPECT_GE(key_of(r, got.ind[k - 1], got.val[k - 1]), key_of(r, got.ind[k], got.val[k]));
      }
    }
  }
}

TEST(RangeOrder, SortedRowIsLeftAsItIsAndChargedItsLength) {
  Row r = random_row(5, 250, 40, 0.0, 0.0, 0.0);
  const Sorted once = sorted_by_presolve(r);
  r.ind = once.ind;
  r.val = once.val;
  const Sorted twice = sorted_by_presolve(r);
  EXPECT_EQ(twice.ind, once.ind);
  EXPECT_EQ(twice.val, once.val);
  EXPECT_EQ(twice.units, 2u * 250u + 2u);
}

}  // namespace
