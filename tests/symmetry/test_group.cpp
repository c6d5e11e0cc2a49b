// The symmetry group record and its orbit services: pattern order, the
// occurrence index, row exchanges valid at given values (tolerance, divisors),
// orbit closures over overlapping patterns, the orbit partition's joins and
// merges, copies, the patterns built from generators, the symmetric pattern
// finder and the spreading of zero fixings over orbits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <set>
#include <vector>

#include "group_fixture.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using symtest::E;
using symtest::GroupFixture;
using symtest::L;

TEST(SymmetryGroupRecord, PatternsOrderedByRowLengthThenRowsDescending) {
  GroupFixture f(20);
  f.add(2, 3, {0, 1, 2, 3, 4, 5});
  f.add(5, 2, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  f.add(3, 2, {16, 17, 18, 19, 0, 1});
  ASSERT_EQ(f.install(), 0);
  const SymmetryGroup *g = f.group();
  ASSERT_TRUE(sym_has_group(g));
  ASSERT_EQ(g->pattern_count, 3);
  EXPECT_EQ(g->pattern_row_length[0], 2);
  EXPECT_EQ(g->pattern_rows[0], 5);
  EXPECT_EQ(g->pattern_row_length[1], 2);
  EXPECT_EQ(g->pattern_rows[1], 3);
  EXPECT_EQ(g->pattern_row_length[2], 3);
  EXPECT_EQ(g->pattern_rows[2], 2);
  EXPECT_EQ(g->pattern_first_row[1], 5);
  EXPECT_EQ(g->pattern_first_row[2], 8);
  EXPECT_EQ(g->total_rows, 10);
  EXPECT_EQ(g->largest_rows, 5);
  EXPECT_EQ(g->overlapping, 1);   // columns 0 and 1 occur twice
  // Every occurrence points back to its column, in pattern, row, position order.
  for (int32_t c = 0; c < g->column_count; ++c)
    for (int64_t o = g->column_start[c]; o < g->column_start[c + 1]; ++o) {
      const int32_t p = g->occurrence_pattern[o];
      EXPECT_EQ(g->entries[g->pattern_start[p] + g->occurrence_row[o] * g->pattern_row_length[p] +
                           g->occurrence_position[o]],
                c);
      if (o > g->column_start[c]) {
        EXPECT_GE(g->occurrence_pattern[o], g->occurrence_pattern[o - 1]);
      }
    }
  EXPECT_EQ(g->column_start[0], 0);
  EXPECT_EQ(g->column_start[2] - g->column_start[1], 2);
  // A copy holds the same data; the slot frees the original with the problem.
  SymmetryGroup *copy = nullptr;
  ASSERT_EQ(sym_copy_group(E(f.env), g, &copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->entry_count, g->entry_count);
  EXPECT_TRUE(std::equal(g->entries, g->entries + g->entry_count, copy->entries));
  sym_free_group(E(f.env), &copy);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(sym_copy_group(E(f.env), nullptr, &copy), 0);
  EXPECT_EQ(copy, nullptr);
}

TEST(SymmetryGroupRecord, NoPatternLeavesTheSlotEmpty) {
  GroupFixture f(4);
  f.add(2, 2, {0, 1, 2, 3}, 1);
  ASSERT_EQ(f.install(), 0);
  EXPECT_EQ(f.group(), nullptr);
  EXPECT_EQ(sym_holder_has_group(L(f.lp)->mip), 0);
  EXPECT_EQ(sym_holder_has_group(nullptr), 0);
}

TEST(SymmetryOrbits, RowExchangesValidAtTheValues) {
  GroupFixture f(6);
  f.add(3, 2, {0, 1, 2, 3, 4, 5});   // rows (0,1), (2,3), (4,5)
  ASSERT_EQ(f.install(), 0);
  const SymmetryGroup *g = f.group();
  struct Case {
    std::vector<double> x;
    std::set<int32_t> images_of_0;
  } cases[] = {
      {{5, 5, 5, 5, 5, 5}, {2, 4}},
      {{5, 5, 5 + 5e-11, 5 + 5e-11, 5, 5}, {2, 4}},
      {{5, 5, 5, 5 + 2e-10, 5, 5}, {4}},
      {{1, 0, 1, 1, 0, 0}, {}},
  };
  for (const Case &c : cases) {
    std::vector<int32_t> out(6);
    int64_t count = 0;
    double minimum = 0;
    sym_row_images(g, c.x.data(), nullptr, nullptr, nullptr, 0, out.data(), &count, &minimum,
                   env_counter(E(f.env)));
    EXPECT_EQ(std::set<int32_t>(out.begin(), out.begin() + count), c.images_of_0);
    if (c.images_of_0.empty()) {
      EXPECT_EQ(minimum, 1e75);
    }
    int32_t size = 0;
    std::vector<int32_t> orbit(6);
    ASSERT_EQ(sym_column_orbit(E(f.env), g, c.x.data(), 0, &size, orbit.data()), 0);
    EXPECT_EQ(size, static_cast<int32_t>(c.images_of_0.size() + 1));
    EXPECT_EQ(orbit[0], 0);
  }
  // With divisors: rows (2, 4) and (1, 2) over divisors (2, 4) and (1, 2) agree.
  const double x[] = {2, 4, 1, 2, 7, 7}, d[] = {2, 4, 1, 2, 1, 1}, v[] = {9, 9, 3, 9, 1, 9};
  std::vector<int32_t> out(6);
  int64_t count = 0;
  double minimum = 0;
  sym_row_images(g, x, v, d, nullptr, 0, out.data(), &count, &minimum, env_counter(E(f.env)));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(minimum, 3.0);
}

TEST(SymmetryOrbits, ClosureOverOverlappingPatterns) {
  // Pattern A exchanges 0 with 1; pattern B exchanges 1 with 2: the orbit of 0
  // is {0, 1, 2} only through the closure.
  GroupFixture f(5);
  f.add(2, 1, {0, 1});
  f.add(2, 1, {1, 2});
  ASSERT_EQ(f.install(), 0);
  const SymmetryGroup *g = f.group();
  ASSERT_EQ(g->overlapping, 1);
  const double x[] = {0, 0, 0, 0, 0};
  const double values[] = {5, 4, 3, 2, 1};
  const int32_t inputs[] = {0, 2, 3};
  std::vector<int32_t> out(5);
  int64_t ends[3] = {0, 0, 0};
  double minima[3] = {1e75, 1e75, 1e75};
  ASSERT_EQ(sym_orbit_images(E(f.env), g, x, nullptr, values, nullptr, 3, inputs, out.data(), ends, minima), 0);
  EXPECT_EQ(ends[0], 2);
  EXPECT_EQ(std::set<int32_t>(out.begin(), out.begin() + 2), (std::set<int32_t>{1, 2}));
  EXPECT_EQ(ends[1], 2);   // 2 was reached from 0 already
  EXPECT_EQ(ends[2], 2);   // 3 lies in no pattern
  EXPECT_EQ(minima[0], 3.0);
  EXPECT_EQ(minima[2], 1e75);
  int32_t size = 0;
  std::vector<int32_t> orbit(5);
  ASSERT_EQ(sym_column_orbit(E(f.env), g, x, 2, &size, orbit.data()), 0);
  EXPECT_EQ(size, 3);
  ASSERT_EQ(sym_column_orbit(E(f.env), g, x, 4, &size, orbit.data()), 0);
  EXPECT_EQ(size, 1);
  // The seen flags went back cleared: a second query gives the same.
  ASSERT_EQ(sym_orbit_images(E(f.env), g, x, nullptr, nullptr, nullptr, 1, inputs, out.data(), ends, nullptr), 0);
  EXPECT_EQ(ends[0], 2);
}

TEST(SymmetryOrbitPartition, JoinsAndMerges) {
  VRNENVptr env = nullptr;
  int st = 0;
  env = VRNopenVIRNO(&st);
  OrbitPartition *p = sym_create_orbit_partition(E(env), 8, &st);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(st, 0);
  sym_orbit_join(p, 0, 1);
  sym_orbit_join(p, 0, 1);   // twice: one join
  EXPECT_EQ(p->joins, 1);
  sym_orbit_join(p, 2, 1);   // only 1 classified
  sym_orbit_join(p, 3, 4);
  sym_orbit_join(p, 4, 5);   // only 4 classified
  sym_orbit_join(p, 0, 5);   // both classified: merge
  EXPECT_EQ(p->joins, 5);
  sym_orbit_join(p, 2, 3);   // already one class
  EXPECT_EQ(p->joins, 5);
  // One cycle over 0..5, one representative; 6 and 7 unclassified.
  std::set<int32_t> seen;
  int32_t v = 0;
  do {
    seen.insert(v);
    v = p->successor[v];
  } while (v != 0 && seen.size() < 10);
  EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2, 3, 4, 5}));
  int reps = 0;
  for (int i = 0; i < 8; ++i) reps += p->representative[i];
  EXPECT_EQ(reps, 1);
  EXPECT_EQ(p->representative[0], 1);
  EXPECT_EQ(p->successor[6], -1);
  EXPECT_EQ(p->joins, 6 - 1);   // classified elements minus classes
  sym_free_orbit_partition(E(env), &p);
  EXPECT_EQ(p, nullptr);
  VRNcloseVIRNO(&env);
}

// Generators in cycle form (x, y, x per transposition) over a problem whose
// columns all look alike.
struct Generators {
  GroupFixture f;
  GeneratorList *list = nullptr;
  explicit Generators(int n) : f(n) {
    int st = 0;
    list = sym_create_generator_list(E(f.env), &st);
    EXPECT_EQ(sym_init_generator_list(E(f.env), list, n, 1, 16), 0);
    std::string types(n, 'B');
    EXPECT_EQ(VRNcopyctype(f.env, f.lp, types.c_str()), 0);
  }
  ~Generators() { sym_free_generator_list(E(f.env), &list); }
  void add(std::vector<int64_t> cycles) {
    EXPECT_EQ(sym_append_generator(E(f.env), list, static_cast<int64_t>(cycles.size()), cycles.data()), 0);
  }
};

TEST(SymmetryPatterns, ChainedInvolutionsFormOnePattern) {
  Generators g(8);
  // (1 2)(4 5) and (2 3)(5 6): rows (1, 4), (2, 5), (3, 6).
  g.add({1, 2, 1, 4, 5, 4});
  g.add({2, 3, 2, 5, 6, 5});
  ASSERT_EQ(sym_group_from_generators(E(g.f.env), g.list, L(g.f.lp), nullptr), 0);
  const SymmetryGroup *s = g.f.group();
  ASSERT_TRUE(sym_has_group(s));
  ASSERT_EQ(s->pattern_count, 1);
  EXPECT_EQ(s->pattern_rows[0], 3);
  EXPECT_EQ(s->pattern_row_length[0], 2);
  std::vector<std::set<int32_t>> rows;
  for (int r = 0; r < 3; ++r) rows.push_back({s->entries[2 * r], s->entries[2 * r + 1]});
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::set<int32_t>>{{1, 4}, {2, 5}, {3, 6}}));
}

TEST(SymmetryPatterns, ThreeCycleAloneGivesNoPattern) {
  Generators g(8);
  g.add({1, 2, 3, 1});
  ASSERT_EQ(sym_group_from_generators(E(g.f.env), g.list, L(g.f.lp), nullptr), 0);
  EXPECT_FALSE(sym_has_group(g.f.group()));
}

TEST(SymmetryPatterns, ContinuousFirstRowOrUnequalObjectiveIsFiltered) {
  {
    Generators g(4);
    std::string types = "CCBB";
    ASSERT_EQ(VRNcopyctype(g.f.env, g.f.lp, types.c_str()), 0);
    g.add({0, 1, 0});
    ASSERT_EQ(sym_group_from_generators(E(g.f.env), g.list, L(g.f.lp), nullptr), 0);
    EXPECT_FALSE(sym_has_group(g.f.group()));
  }
  {
    Generators g(4);
    const int idx[] = {1};
    const double v[] = {2};
    ASSERT_EQ(VRNchgobj(g.f.env, g.f.lp, 1, idx, v), 0);
    g.add({0, 1, 0});
    g.add({2, 3, 2});
    ASSERT_EQ(sym_group_from_generators(E(g.f.env), g.list, L(g.f.lp), nullptr), 0);
    const SymmetryGroup *s = g.f.group();
    ASSERT_TRUE(sym_has_group(s));
    ASSERT_EQ(s->pattern_count, 1);
    EXPECT_EQ(std::min(s->entries[0], s->entries[1]), 2);
  }
}

}  // namespace

namespace {

TEST(SymmetryPatterns, DerivedInvolutionsWithTheClosure) {
  struct Case {
    std::vector<std::vector<int64_t>> generators;
    int closure;
    int patterns;
  } cases[] = {
      // Commuting (0 1)(2 3) and (2 3)(4 5): their product (0 1)(4 5) as well.
      {{{0, 1, 0, 2, 3, 2}, {2, 3, 2, 4, 5, 4}}, 1, 3},
      {{{0, 1, 0, 2, 3, 2}, {2, 3, 2, 4, 5, 4}}, 0, 2},
      // The 3-cycle (0 1 2) conjugates (0 3) into (1 3) and (2 3).
      {{{0, 1, 2, 0}, {0, 3, 0}}, 1, 3},
      {{{0, 1, 2, 0}, {0, 3, 0}}, 0, 1},
      // (1 3) given and found again as a conjugate is listed once.
      {{{0, 1, 2, 0}, {0, 3, 0}, {1, 3, 1}}, 1, 3},
  };
  for (const Case &c : cases) {
    Generators g(8);
    E(g.f.env)->mip_params->symmetry_involution_closure = c.closure;
    for (const auto &gen : c.generators) g.add(gen);
    ASSERT_EQ(sym_group_from_generators(E(g.f.env), g.list, L(g.f.lp), nullptr), 0);
    const SymmetryGroup *s = g.f.group();
    EXPECT_EQ(s ? s->pattern_count : 0, c.patterns) << c.closure << " " << c.generators.size();
  }
}

}  // namespace

namespace {

// Bin packing: items 0..5 of weights 1..6, three bins of capacity 8; x(i, b)
// = column 3i + b, y(b) = column 18 + b; each item in one bin, each bin's load
// within its capacity when used; cost y (bin costs as given).
struct BinPacking : vtest::DenseModel {
  explicit BinPacking(std::vector<double> bin_cost, int items = 6)
      : vtest::DenseModel(1, objective(bin_cost, items), std::vector<double>(3 * items + 3, 0.0),
                          std::vector<double>(3 * items + 3, 1.0), rows(items), std::string(items, 'E') + "LLL",
                          rhs(items), {}, {{VRN_PARAM_MIPDISPLAY, 0}}) {
    std::string types(static_cast<size_t>(3 * items + 3), 'B');
    EXPECT_EQ(VRNcopyctype(env, lp, types.c_str()), 0);
  }
  static std::vector<double> objective(const std::vector<double> &bin_cost, int items) {
    std::vector<double> c(3 * items + 3, 0.0);
    for (int b = 0; b < 3; ++b) c[3 * items + b] = bin_cost[b];
    return c;
  }
  static std::vector<std::vector<double>> rows(int items) {
    std::vector<std::vector<double>> r;
    const int n = 3 * items + 3;
    for (int i = 0; i < items; ++i) {
      std::vector<double> row(n, 0.0);
      for (int b = 0; b < 3; ++b) row[3 * i + b] = 1;
      r.push_back(row);
    }
    for (int b = 0; b < 3; ++b) {
      std::vector<double> row(n, 0.0);
      for (int i = 0; i < items; ++i) row[3 * i + b] = i + 1;
      row[3 * items + b] = -8;
      r.push_back(row);
    }
    return r;
  }
  static std::vector<double> rhs(int items) {
    std::vector<double> b(items, 1.0);
    b.insert(b.end(), {0, 0, 0});
    return b;
  }
  const SymmetryGroup *group() const {
    auto *l = reinterpret_cast<vrnlp *>(lp);
    return l->mip ? static_cast<const SymmetryGroup *>(l->mip->symmetry.current) : nullptr;
  }
};

TEST(SymmetricPatternFinder, BinsOfABinPackingModelFormOnePattern) {
  BinPacking m({1, 1, 1});
  ASSERT_EQ(sym_find_symmetric_patterns(E(m.env), L(m.lp), nullptr), 0);
  const SymmetryGroup *g = m.group();
  ASSERT_TRUE(sym_has_group(g));
  ASSERT_EQ(g->pattern_count, 1);
  EXPECT_EQ(g->pattern_rows[0], 3);
  EXPECT_EQ(g->pattern_row_length[0], 7);
  // Each row holds one bin's columns.
  for (int r = 0; r < 3; ++r) {
    std::set<int> bins;
    for (int k = 0; k < 7; ++k) {
      const int c = g->entries[r * 7 + k];
      bins.insert(c < 18 ? c % 3 : c - 18);
    }
    EXPECT_EQ(bins.size(), 1u);
  }
  // Every exchange of two rows maps the model onto itself: checked through
  // the group order the search finds on the same model (S3 on the bins).
  double order = 0;
  ASSERT_EQ(sym_problem_group_order(E(m.env), L(m.lp), 1, &order, nullptr), 0);
  EXPECT_NEAR(order, std::log10(6.0), 1e-9);
}

TEST(SymmetricPatternFinder, UnequalObjectiveExcludesAndSmallModelsAreLeftAlone) {
  {
    BinPacking m({1, 1, 2});
    ASSERT_EQ(sym_find_symmetric_patterns(E(m.env), L(m.lp), nullptr), 0);
    // Bins 0 and 1 alike, bin 2 dearer: no pattern of all three bins stored.
    const SymmetryGroup *g = m.group();
    for (int p = 0; g && p < g->pattern_count; ++p) EXPECT_NE(g->pattern_rows[p], 3);
  }
  {
    // Three items: 12 columns, 6 rows: searched; two items: 9 columns: not.
    BinPacking m({1, 1, 1}, 2);
    ASSERT_EQ(sym_find_symmetric_patterns(E(m.env), L(m.lp), nullptr), 0);
    EXPECT_FALSE(sym_has_group(m.group()));
  }
}

}  // namespace

namespace {

// A reduced-cost fixing that lowers an upper bound spreads over its orbit, as
// far as the exchanges valid at the current bounds (both of them) reach, in
// groups of binaries, of general integers and of both; each image takes the
// value of the column it is an image of.
TEST(SymmetrySpreading, FixingsReachTheValidOrbit) {
  struct Case {
    const char *what;
    std::string types;
    int32_t rows, row_length;
    std::vector<double> lb, ub, threshold;
    std::vector<int32_t> value;
    std::vector<std::pair<int32_t, double>> images;
  } cases[] = {
      {"binaries", "BBBB", 3, 1, {0, 0, 0, 0}, {1, 1, 1, 1}, {10, -1e75, -1e75, -1e75}, {0, 0, 0, 0},
       {{1, 0}, {2, 0}}},
      // column 2 fixed at one: no exchange with it
      {"binary fixed", "BBBB", 3, 1, {0, 0, 1, 0}, {1, 1, 1, 1}, {10, -1e75, -1e75, -1e75}, {0, 0, 0, 0}, {{1, 0}}},
      // column 1 at zero already
      {"binary at zero", "BBBB", 3, 1, {0, 0, 0, 0}, {1, 0, 1, 1}, {10, -1e75, -1e75, -1e75}, {0, 0, 0, 0},
       {{2, 0}}},
      {"integers", "IIII", 3, 1, {0, 0, 0, 0}, {5, 5, 5, 5}, {10, -1e75, -1e75, -1e75}, {2, 0, 0, 0},
       {{1, 2}, {2, 2}}},
      // [0,5] and [0,3] are not exchangeable (their bound ratios would be)
      {"other upper bound", "IIII", 3, 1, {0, 0, 0, 0}, {5, 3, 5, 5}, {10, -1e75, -1e75, -1e75}, {2, 0, 0, 0},
       {{2, 2}}},
      // a fixing at the upper bound raises the lower bound: nothing to spread
      {"at the upper bound", "IIII", 3, 1, {0, 0, 0, 0}, {5, 5, 5, 5}, {10, -1e75, -1e75, -1e75}, {5, 0, 0, 0}, {}},
      // below the cutoff: no fixing
      {"threshold below", "IIII", 3, 1, {0, 0, 0, 0}, {5, 5, 5, 5}, {4, -1e75, -1e75, -1e75}, {2, 0, 0, 0}, {}},
      {"mixed rows", "BIBIBI", 3, 2, {0, 0, 0, 0, 0, 0}, {1, 3, 1, 3, 1, 3}, {10, 10, -1e75, -1e75, -1e75, -1e75},
       {0, 1, 0, 0, 0, 0}, {{2, 0}, {3, 1}, {4, 0}, {5, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.types.size());
    GroupFixture f(n);
    ASSERT_EQ(VRNcopyctype(f.env, f.lp, c.types.c_str()), 0);
    std::vector<int32_t> entries(static_cast<size_t>(c.rows * c.row_length));
    for (size_t e = 0; e < entries.size(); ++e) entries[e] = static_cast<int32_t>(e);
    f.add(c.rows, c.row_length, entries);
    ASSERT_EQ(f.install(), 0);
    int32_t *images = nullptr;
    double *bounds = nullptr;
    const int64_t count = sym_spread_fixings(E(f.env), f.group(), c.threshold.data(), c.value.data(), n, 5.0,
                                             c.lb.data(), c.ub.data(), c.types.c_str(), &images, &bounds);
    std::vector<std::pair<int32_t, double>> got;
    for (int64_t k = 0; k < count; ++k) got.emplace_back(images[k], bounds[k]);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.images);
    mem_free(E(f.env)->allocator, &images);
    mem_free(E(f.env)->allocator, &bounds);
  }
}

}  // namespace
