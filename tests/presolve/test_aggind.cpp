// Indicator columns moved onto a representative binary through two-entry
// rows.  Worked cases check which merges happen; random tiny models check by
// enumeration that the merged problem admits only points of the original one
// and, for every original point, one that differs at most in the merged
// indicator columns.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "presolve/presolve.h"
#include "problem/problem.h"
#include "../gc/indcheck.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Entry {
  int z, s, sign;  // sign +1 triggers at z = 1, -1 at z = 0
  char sense;
  double rhs;
};

using indtest::holds;

struct Model : vtest::DenseModel {
  Model(std::vector<double> lb, std::vector<double> ub, std::string ctype, std::vector<std::vector<double>> rows,
        std::string sense, std::vector<double> rhs, const std::vector<Entry> &entries)
      : DenseModel(1, std::vector<double>(lb.size(), 0.0), lb, ub, rows, sense, rhs) {
    EXPECT_EQ(VRNcopyctype(env, lp, ctype.c_str()), 0);
    IndicatorSet *set = nullptr;
    EXPECT_EQ(mip_create_indicator_set(E(), static_cast<int>(entries.size()), &set), 0);
    for (const Entry &e : entries)
      EXPECT_EQ(mip_add_indicator_to_set(E(), set, e.z, e.s, e.sign < 0 ? 1 : 0, e.sense, e.rhs, -1, nullptr), 0);
    EXPECT_EQ(lp_prepare_query(E(), L()), 0);
    L()->data->indicators = set;
  }
  Environment *E() const { return reinterpret_cast<Environment *>(env); }
  vrnlp *L() const { return reinterpret_cast<vrnlp *>(lp); }
  const IndicatorSet *set() const { return static_cast<const IndicatorSet *>(L()->data->indicators); }
};

TEST(IndicatorColumnAggregation, Cases) {
  struct Case {
    std::string name;
    std::string ctype;
    std::vector<std::vector<double>> rows;  // over z0, w1, y2
    std::string sense;
    std::vector<double> rhs;
    int sign;
    bool sos;            // z and w members of one SOS
    int want_column;     // the entry's indicator column afterwards
    int want_sign;
    int want_rows_added;
  };
  const std::vector<Case> cases = {
      {"equal", "BBC", {{1, -1, 0}}, "E", {0}, 1, false, 1, 1, 1},
      {"complement", "BBC", {{1, 1, 0}}, "E", {1}, 1, false, 1, -1, 1},
      // 2z - 2w >= 0 with z used only there: z can always move to w.
      {"inequality", "BBC", {{2, -2, 0}}, "G", {0}, 1, false, 1, 1, 1},
      {"inequality_wrong_direction", "BBC", {{2, -2, 0}}, "G", {0}, -1, false, 0, -1, 0},
      {"sos_members", "BBC", {{1, -1, 0}}, "E", {0}, 1, true, 0, 1, 0},
      // Three entries: no identity.
      {"three_entries", "BBC", {{1, -1, 1}}, "E", {0}, 1, false, 0, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Model m({0, 0, 0}, {1, 1, 10}, c.ctype, c.rows, c.sense, c.rhs, {{0, 2, c.sign, 'L', 3}});
    if (c.sos) {
      const char type = '1';
      const int beg = 0, members[2] = {0, 1};
      const double w[2] = {1, 2};
      ASSERT_EQ(VRNaddsos(m.env, m.lp, 1, 2, &type, &beg, members, w, nullptr), 0);
      ASSERT_EQ(lp_prepare_query(m.E(), m.L()), 0);
    }
    const int m0 = VRNgetnumrows(m.env, m.lp);
    agg_indicator_columns(m.E(), m.L());
    ASSERT_EQ(lp_prepare_query(m.E(), m.L()), 0);
    EXPECT_EQ(m.set()->indicator_column[0], c.want_column);
    EXPECT_EQ(m.set()->state[0], c.want_sign);
    EXPECT_EQ(VRNgetnumrows(m.env, m.lp) - m0, c.want_rows_added);
  }
}

// After z0 moved onto z1, the row z0 + z2 + z3 = 1 reads z1 + z2 + z3 = 1:
// still three entries, so z2 is not identified with 1 - z3 (which would cut
// off z1 = 1, z2 = z3 = 0).
TEST(IndicatorColumnAggregation, AMergedColumnKeepsItsPlaceInLongerRows) {
  Model m({0, 0, 0, 0, 0}, {1, 1, 1, 1, 3}, "BBBBI", {{1, -1, 0, 0, 0}, {1, 0, 1, 1, 0}}, "EE", {0, 1},
          {{0, 4, 1, 'L', 3}, {2, 4, 1, 'L', 2}});
  agg_indicator_columns(m.E(), m.L());
  ASSERT_EQ(lp_prepare_query(m.E(), m.L()), 0);
  EXPECT_EQ(m.set()->indicator_column[0], 1);
  EXPECT_EQ(m.set()->indicator_column[1], 2);
  const ProblemData *d = m.L()->data;
  const double x[5] = {1, 1, 0, 0, 0};
  for (int i = 0; i < d->nrows; ++i) {
    double a = 0;
    for (int j = 0; j < 5; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
        if (d->matind[k] == i) a += d->matval[k] * x[j];
    EXPECT_TRUE(holds(d->sense[i], a, d->rhs[i])) << i;
  }
}

// Random rows over binaries z0..z3 and y4 in [0, 3] with entries on y4.
TEST(IndicatorColumnAggregation, KeepsTheFeasiblePoints) {
  std::mt19937 rng(23);
  const char senses[3] = {'L', 'G', 'E'};
  int merges = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 5;
    std::vector<std::vector<double>> rows;
    std::string rs;
    std::vector<double> rhs;
    const int nrows = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < nrows; ++i) {
      std::vector<double> a(n, 0.0);
      const int p = static_cast<int>(rng() % 4), q = static_cast<int>(rng() % 4);
      a[p] = static_cast<double>(static_cast<int>(rng() % 5) - 2);
      a[q] += static_cast<double>(static_cast<int>(rng() % 5) - 2);
      if (rng() % 3 == 0) a[static_cast<size_t>(rng() % 4)] += 1;
      rows.push_back(a);
      rs.push_back(senses[rng() % 3]);
      rhs.push_back(static_cast<double>(static_cast<int>(rng() % 3) - 1));
    }
    std::vector<Entry> entries;
    const int count = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < count; ++k)
      entries.push_back({static_cast<int>(rng() % 4), 4, rng() % 2 ? 1 : -1, senses[rng() % 3],
                         static_cast<double>(rng() % 4)});
    Model m({0, 0, 0, 0, 0}, {1, 1, 1, 1, 3}, "BBBBI", rows, rs, rhs, entries);
    agg_indicator_columns(m.E(), m.L());
    ASSERT_EQ(lp_prepare_query(m.E(), m.L()), 0);
    const ProblemData *d = m.L()->data;
    const int nr = d->nrows;
    merges += nr - nrows;
    std::vector<std::vector<double>> A(nr, std::vector<double>(n, 0.0));
    for (int j = 0; j < n; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) A[d->matind[k]][j] = d->matval[k];
    const IndicatorSet *set = m.set();
    auto entries_hold = [](const std::vector<Entry> &es, const std::vector<double> &x) {
      for (const Entry &e : es) {
        const bool on = e.sign > 0 ? x[e.z] > 0.5 : x[e.z] < 0.5;
        if (on && !holds(e.sense, x[e.s], e.rhs)) return false;
      }
      return true;
    };
    std::vector<Entry> after;
    for (int i = 0; i < set->count; ++i)
      after.push_back({set->indicator_column[i], set->constrained_column[i], set->state[i] > 0 ? 1 : -1,
                       set->sense[i], set->rhs[i]});
    auto before_ok = [&](const std::vector<double> &x) {
      for (int i = 0; i < nrows; ++i) {
        double a = 0;
        for (int j = 0; j < n; ++j) a += rows[i][j] * x[j];
        if (!holds(rs[i], a, rhs[i])) return false;
      }
      return entries_hold(entries, x);
    };
    auto after_ok = [&](const std::vector<double> &x) {
      for (int i = 0; i < nr; ++i) {
        double a = 0;
        for (int j = 0; j < n; ++j) a += A[i][j] * x[j];
        if (!holds(d->sense[i], a, d->rhs[i])) return false;
      }
      return entries_hold(after, x);
    };
    // Columns that lost their entries to a representative.
    std::vector<int> moved;
    for (const Entry &e : entries)
      if (std::find(moved.begin(), moved.end(), e.z) == moved.end()) moved.push_back(e.z);
    std::vector<double> x(n);
    for (int code = 0; code < 64; ++code) {
      x = {double(code & 1), double((code >> 1) & 1), double((code >> 2) & 1), double((code >> 3) & 1),
           double((code >> 4) & 3)};
      if (after_ok(x)) {
        EXPECT_TRUE(before_ok(x)) << "code " << code;
      }
      if (!before_ok(x)) continue;
      // Some change of the original indicator columns alone reaches a point
      // of the merged problem.
      bool found = false;
      for (int b = 0; b < (1 << moved.size()) && !found; ++b) {
        std::vector<double> y = x;
        for (size_t k = 0; k < moved.size(); ++k) y[moved[k]] = (b >> k) & 1;
        found = after_ok(y) && before_ok(y);
      }
      EXPECT_TRUE(found) << "code " << code;
    }
  }
  EXPECT_GT(merges, 0);
}

}  // namespace
