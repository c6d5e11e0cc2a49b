// Bounds implied by indicators in the search: the extension of bound-change
// lists, the direct application to bound arrays and the capped big-M rows.
// Besides the cases worked out by hand, random tiny indicator sets are checked
// by enumeration: no point that satisfies the box and every indicator may be
// cut off by the bounds the services derive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/records/bound_changes.h"
#include "mip/structure/lp_bounds.h"
#include "problem/problem.h"
#include "../../gc/indcheck.h"
#include "test_support.h"
#include "virnolib.h"
#include "mip/structure/indicator_bounds.h"

namespace {

using indtest::Entry;
using indtest::satisfies;

// An IndicatorSet over ncols columns with skip flags and both indexes, as the
// presolved problem's set is built.
struct Set {
  Set(Environment *e, int ncols, const std::vector<Entry> &entries) : env(e), n(ncols) {
    EXPECT_EQ(mip_create_indicator_set(env, static_cast<int>(entries.size()), &set), 0);
    for (const Entry &x : entries)
      EXPECT_EQ(mip_add_indicator_to_set(env, set, x.z, x.s, x.complemented, x.sense, x.rhs, -1, nullptr), 0);
    set->skip = static_cast<int32_t *>(mem_calloc(env->allocator, std::max<size_t>(entries.size(), 1), 4));
    EXPECT_EQ(mip_index_indicators_by_indicator_column(env, set, n, 1), 0);
    EXPECT_EQ(mip_index_indicators_by_constrained_column(env, set, n, 1), 0);
  }
  ~Set() { mip_free_indicator_set(env, &set); }
  Environment *env;
  int n;
  IndicatorSet *set = nullptr;
};

// A bound-change list over caller arrays with room for two entries per column.
struct List {
  explicit List(int n) : col(2 * n), sense(2 * n), value(2 * n) {
    mip_bdchg_init(&list, 2 * n, col.data(), sense.data(), value.data());
  }
  std::vector<int32_t> col;
  std::vector<char> sense;
  std::vector<double> value;
  BoundChangeList list{};
};

TEST(IndicatorBounds, ExtensionCases) {
  vtest::TestEnv env;
  struct Case {
    std::string name;
    int ncols;
    std::vector<Entry> entries;
    std::vector<double> lb, ub;   // the LP's bounds; empty: no LP
    std::vector<int32_t> cols;
    std::string senses;
    std::vector<double> values;
    std::vector<std::tuple<int, char, double>> expect;  // the output list, in order
  };
  const std::vector<Case> cases = {
      // z = 0 implies s <= 4: the branch z <= 0 bounds s when the LP allows more.
      {"complemented_branch", 2, {{0, 1, 1, 'L', 4}}, {0, 0}, {1, 10}, {0}, "U", {0}, {{1, 'U', 4.0}}},
      {"already_tight", 2, {{0, 1, 1, 'L', 4}}, {0, 0}, {1, 4}, {0}, "U", {0}, {}},
      // Two upper bounds on s from z: one entry with the tighter value.
      {"two_on_one_column", 2, {{0, 1, 0, 'L', 4}, {0, 1, 0, 'L', 3}}, {}, {}, {0}, "B", {1}, {{1, 'U', 3.0}}},
      // s fixed at 1 by the implication is itself an indicator column.
      {"chain", 3, {{0, 1, 0, 'G', 1}, {1, 2, 0, 'L', 2}}, {}, {}, {0}, "L", {1}, {{1, 'L', 1.0}, {2, 'U', 2.0}}},
      // The inactive value of z implies nothing.
      {"wrong_polarity", 2, {{0, 1, 0, 'L', 4}}, {}, {}, {0}, "U", {0}, {}},
      // 'E' against LP bounds: only the sides that tighten.
      {"equal_lower_side_met", 2, {{0, 1, 0, 'E', 2}}, {0, 2}, {1, 5}, {0}, "B", {1}, {{1, 'U', 2.0}}},
      {"equal_both", 2, {{0, 1, 0, 'E', 2}}, {0, 0}, {1, 5}, {0}, "B", {1}, {{1, 'L', 2.0}, {1, 'U', 2.0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Set s(env, c.ncols, c.entries);
    List out(c.ncols);
    std::vector<int32_t> flags(c.ncols, 0);
    VRNLPptr lp = nullptr;
    vtest::DenseModel *m = nullptr;
    if (!c.lb.empty()) {
      m = new vtest::DenseModel(1, std::vector<double>(c.ncols, 0.0), c.lb, c.ub, {}, "", {});
      lp = m->lp;
    }
    mip_extend_bound_changes_by_indicators(lp, s.set, static_cast<int>(c.cols.size()), c.cols.data(),
                                           c.senses.data(), c.values.data(), flags.data(), &out.list,
                                           env_counter(env));
    ASSERT_EQ(out.list.count, static_cast<int>(c.expect.size()));
    for (int k = 0; k < out.list.count; ++k) {
      EXPECT_EQ(out.list.column[k], std::get<0>(c.expect[k]));
      EXPECT_EQ(out.list.sense[k], std::get<1>(c.expect[k]));
      EXPECT_DOUBLE_EQ(out.list.value[k], std::get<2>(c.expect[k]));
    }
    for (int32_t f : flags) EXPECT_EQ(f, 0);
    delete m;
  }
}

TEST(IndicatorBounds, DirectApplicationCases) {
  vtest::TestEnv env;
  struct Case {
    std::string name;
    int ncols;
    std::vector<Entry> entries;
    std::vector<double> lb, ub, want_lb, want_ub;
    int keep;
    std::vector<int> want_skip;
  };
  const std::vector<Case> cases = {
      // z fixed at 0, the entry active at 1: only its skip flag changes.
      {"inactive_fixed", 2, {{0, 1, 0, 'L', 4}}, {0, 0}, {0, 10}, {0, 0}, {0, 10}, 0, {1}},
      {"inactive_fixed_keep", 2, {{0, 1, 0, 'L', 4}}, {0, 0}, {0, 10}, {0, 0}, {0, 10}, 1, {0}},
      // 'E' with rhs 2 on [2, 5] fixes the column at 2.
      {"equal_fixes", 2, {{0, 1, 0, 'E', 2}}, {1, 2}, {1, 5}, {1, 2}, {1, 2}, 1, {0}},
      // z free: nothing.
      {"free_indicator", 2, {{0, 1, 0, 'L', 4}}, {0, 0}, {1, 10}, {0, 0}, {1, 10}, 0, {0}},
      // A chain: z1 fixed at 1 raises s = z2 to 1, which bounds t.
      {"chain", 3, {{1, 2, 0, 'L', 3}, {0, 1, 0, 'G', 1}}, {1, 0, 0}, {1, 1, 9}, {1, 1, 0}, {1, 1, 3}, 1, {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Set s(env, c.ncols, c.entries);
    std::vector<double> lb = c.lb, ub = c.ub;
    std::vector<int32_t> queue(4 * c.entries.size() + 4);
    mip_apply_indicator_bounds(env, s.set, lb.data(), ub.data(), queue.data(), static_cast<int>(queue.size()),
                               c.keep);
    for (int j = 0; j < c.ncols; ++j) {
      EXPECT_DOUBLE_EQ(lb[j], c.want_lb[j]) << j;
      EXPECT_DOUBLE_EQ(ub[j], c.want_ub[j]) << j;
    }
    for (size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(s.set->skip[i], c.want_skip[i]) << i;
  }
}

// Random tiny sets over binaries z0..z2 and integer-valued s3..s5 (columns 0-2
// may also be constrained columns): the derived bounds keep every point of
// the box that satisfies all entries, and crossing bounds come only from a
// box without such a point.
TEST(IndicatorBounds, NeverCutsOffAFeasiblePoint) {
  vtest::TestEnv env;
  std::mt19937 rng(7);
  const int n = 6;
  const char senses[3] = {'L', 'G', 'E'};
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<Entry> entries;
    const int count = 1 + static_cast<int>(rng() % 5);
    for (int k = 0; k < count; ++k) {
      Entry e;
      e.z = static_cast<int>(rng() % 3);
      e.s = static_cast<int>(rng() % 6);
      if (e.s == e.z) e.s = 3 + static_cast<int>(rng() % 3);
      e.complemented = static_cast<int>(rng() % 2);
      e.sense = senses[rng() % 3];
      e.rhs = e.s < 3 ? static_cast<double>(rng() % 2) : static_cast<double>(rng() % 5);
      entries.push_back(e);
    }
    std::vector<double> lb(n), ub(n);
    for (int j = 0; j < n; ++j) {
      const int hi = j < 3 ? 1 : 4;
      int a = static_cast<int>(rng() % (hi + 1)), b = static_cast<int>(rng() % (hi + 1));
      if (j < 3 && rng() % 2) a = b = static_cast<int>(rng() % 2);  // fixings are what the services act on
      lb[j] = std::min(a, b);
      ub[j] = std::max(a, b);
    }
    // The points of the box that satisfy every entry.
    std::vector<std::vector<double>> feasible;
    std::vector<double> x(n);
    std::vector<int> v(n, 0);
    for (int j = 0; j < n; ++j) v[j] = static_cast<int>(lb[j]);
    while (true) {
      for (int j = 0; j < n; ++j) x[j] = v[j];
      bool ok = true;
      for (const Entry &e : entries) ok = ok && satisfies(e, x);
      if (ok) feasible.push_back(x);
      int j = 0;
      while (j < n && v[j] == static_cast<int>(ub[j])) v[j] = static_cast<int>(lb[j]), ++j;
      if (j == n) break;
      ++v[j];
    }
    SCOPED_TRACE(trial);
    for (int keep = 0; keep < 2; ++keep) {
      Set s(env, n, entries);
      std::vector<double> l2 = lb, u2 = ub;
      std::vector<int32_t> queue(4 * count);
      mip_apply_indicator_bounds(env, s.set, l2.data(), u2.data(), queue.data(), static_cast<int>(queue.size()),
                                 keep);
      bool crossed = false;
      for (int j = 0; j < n; ++j) crossed = crossed || u2[j] < l2[j] - 1e-9;
      if (crossed) {
        EXPECT_TRUE(feasible.empty());
        continue;
      }
      for (const auto &p : feasible)
        for (int j = 0; j < n; ++j) {
          EXPECT_GE(p[j], l2[j] - 1e-9) << j;
          EXPECT_LE(p[j], u2[j] + 1e-9) << j;
        }
    }
    // The extension of the fixings of the box's fixed binaries: every change
    // it lists holds at every feasible point.
    Set s(env, n, entries);
    std::vector<int32_t> cols;
    std::string sen;
    std::vector<double> vals;
    for (int j = 0; j < 3; ++j)
      if (lb[j] == ub[j]) {
        cols.push_back(j);
        sen.push_back('B');
        vals.push_back(lb[j]);
      }
    List out(n);
    std::vector<int32_t> flags(n, 0);
    mip_extend_bound_changes_by_indicators(nullptr, s.set, static_cast<int>(cols.size()), cols.data(), sen.data(),
                                           vals.data(), flags.data(), &out.list, env_counter(env));
    for (int k = 0; k < out.list.count; ++k)
      for (const auto &p : feasible) {
        const double val = p[out.list.column[k]];
        if (out.list.sense[k] == 'L') EXPECT_GE(val, out.list.value[k] - 1e-9);
        else EXPECT_LE(val, out.list.value[k] + 1e-9);
      }
  }
}

TEST(IndicatorBounds, CappedRows) {
  // Columns z (binary), s in [0, 1e6 + 2]: the 'L' entry z = 1 -> s <= 2 gets
  // M = min(1e6, cap); the complemented 'G' entry z = 0 -> s >= 1 gets M = 1.
  vtest::DenseModel m(1, {0, 0}, {0, 0}, {1, 1e6 + 2}, {}, "", {});
  auto *env = reinterpret_cast<Environment *>(m.env);
  Set s(env, 2, {{0, 1, 0, 'L', 2}, {0, 1, 1, 'G', 1}});
  s.set->linked_row[1] = -1;
  ASSERT_EQ(mip_add_capped_indicator_rows(env, s.set, m.lp, 1e3), 0);
  ASSERT_EQ(VRNgetnumrows(m.env, m.lp), 2);
  struct Want {
    char sense;
    double rhs, cz, cs;
  };
  const Want want[2] = {{'L', 2 + 1e3, 1e3, 1}, {'G', 1, 1, 1}};
  for (int i = 0; i < 2; ++i) {
    char sense = 0;
    double rhs = 0, cz = 0, cs = 0;
    ASSERT_EQ(VRNgetsense(m.env, m.lp, &sense, i, i), 0);
    ASSERT_EQ(VRNgetrhs(m.env, m.lp, &rhs, i, i), 0);
    ASSERT_EQ(VRNgetcoef(m.env, m.lp, i, 0, &cz), 0);
    ASSERT_EQ(VRNgetcoef(m.env, m.lp, i, 1, &cs), 0);
    EXPECT_EQ(sense, want[i].sense) << i;
    EXPECT_DOUBLE_EQ(rhs, want[i].rhs) << i;
    EXPECT_DOUBLE_EQ(cz, want[i].cz) << i;
    EXPECT_DOUBLE_EQ(cs, want[i].cs) << i;
  }
  // An entry with a linked row gets none.
  s.set->linked_row[0] = 0;
  s.set->linked_row[1] = 1;
  ASSERT_EQ(mip_add_capped_indicator_rows(env, s.set, m.lp, 1e3), 0);
  EXPECT_EQ(VRNgetnumrows(m.env, m.lp), 2);
}

// Uncapped rows are exact: over a grid of (z, s) a row holds exactly where
// its indicator does.
TEST(IndicatorBounds, UncappedRowsMatchTheIndicators) {
  const std::vector<Entry> entries = {{0, 1, 0, 'L', 2}, {0, 1, 1, 'L', 3}, {0, 1, 0, 'G', 1},
                                      {0, 1, 1, 'G', 4}, {0, 1, 0, 'E', 2}, {0, 1, 1, 'E', 0}};
  for (const Entry &e : entries) {
    vtest::DenseModel m(1, {0, 0}, {0, 0}, {1, 5}, {}, "", {});
    auto *env = reinterpret_cast<Environment *>(m.env);
    Set s(env, 2, {e});
    ASSERT_EQ(mip_add_capped_indicator_rows(env, s.set, m.lp, 1e9), 0);
    const int rows = VRNgetnumrows(m.env, m.lp);
    ASSERT_EQ(rows, e.sense == 'E' ? 2 : 1);
    for (int z = 0; z <= 1; ++z)
      for (int sv = 0; sv <= 5; ++sv) {
        bool rows_ok = true;
        for (int i = 0; i < rows; ++i) {
          char sense = 0;
          double rhs = 0, cz = 0, cs = 0;
          VRNgetsense(m.env, m.lp, &sense, i, i);
          VRNgetrhs(m.env, m.lp, &rhs, i, i);
          VRNgetcoef(m.env, m.lp, i, 0, &cz);
          VRNgetcoef(m.env, m.lp, i, 1, &cs);
          const double a = cz * z + cs * sv;
          rows_ok = rows_ok && (sense == 'L' ? a <= rhs + 1e-9 : a >= rhs - 1e-9);
        }
        EXPECT_EQ(rows_ok, satisfies(e, {static_cast<double>(z), static_cast<double>(sv)}))
            << e.sense << e.complemented << " z=" << z << " s=" << sv;
      }
  }
}

}  // namespace

namespace {

// The node-LP bound applier takes the implied changes with the branching ones
// when it is given the indicator work space.
TEST(IndicatorBounds, NodeBoundApplierAddsTheImpliedChanges) {
  vtest::DenseModel m(1, {0, 0, 0}, {0, 0, 0}, {1, 10, 10}, {}, "", {});
  auto *env = reinterpret_cast<Environment *>(m.env);
  auto *lp = reinterpret_cast<vrnlp *>(m.lp);
  ASSERT_EQ(lp_prepare_query(env, lp), 0);
  Set s(env, 3, {{0, 1, 1, 'L', 4}, {0, 2, 0, 'G', 3}});
  std::vector<int32_t> ints(3, 0);
  std::vector<double> doubles(3, 0.0);
  IndicatorWork work{ints.data(), doubles.data()};
  List spare(3);
  for (int fix = 0; fix <= 1; ++fix) {
    const int32_t col = 0;
    const char sense = 'B';
    const double value = fix;
    ASSERT_EQ(mip_apply_bound_changes(env, lp, 1, &col, &sense, &value, s.set, &work, &spare.list), 0);
    double lb[3], ub[3];
    ASSERT_EQ(VRNgetlb(m.env, m.lp, lb, 0, 2), 0);
    ASSERT_EQ(VRNgetub(m.env, m.lp, ub, 0, 2), 0);
    EXPECT_EQ(lb[0], fix);
    EXPECT_EQ(ub[0], fix);
    // z = 0 bounds s1 by 4; z = 1 raises s2 to 3.
    EXPECT_EQ(ub[1], fix ? 10 : 4);
    EXPECT_EQ(lb[2], fix ? 3 : 0);
    for (int32_t f : ints) EXPECT_EQ(f, 0);
    // Back to the open box for the next case.
    const int cols[6] = {0, 0, 1, 1, 2, 2};
    const char lu[6] = {'L', 'U', 'L', 'U', 'L', 'U'};
    const double b[6] = {0, 1, 0, 10, 0, 10};
    ASSERT_EQ(VRNchgbds(m.env, m.lp, 6, cols, lu, b), 0);
  }
}

}  // namespace
