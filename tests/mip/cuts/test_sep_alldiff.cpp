// All-different sets from not-equal pairs of switch rows, and their cuts.
//
// The fixtures write "x_i and x_j differ" as the usual big-M disjunction with a
// binary switch z:  x_i - x_j + M z >= d1  (z = 0: x_i >= x_j + d1)  and
// -x_i + x_j - M z >= d2 - M  (z = 1: x_j >= x_i + d2).  The tests check the
// sets found against the pairs written, every cut against every feasible
// integer point of the fixture (enumerated), and whole solves against optima
// the tests count themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mip_fixture.h"
#include "mip/cuts/cuts.h"
#include "mip/pools/cut_pool.h"
#include "mip/cuts/sep_alldiff.h"
#include "mip/structure/cliques.h"
#include "mip/structure/not_equal.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "runtime/runtime.h"

namespace {

struct DiffPair {
  int i, j;
  double d1, d2;  // forced separations at z = 0 (x_i above x_j) and z = 1 (x_j above x_i)
};

// k value columns with bounds [lo, hi] and the given type, one binary switch
// per pair (columns k, k+1, ...), two rows per pair.
struct DiffModel {
  int k = 0;
  std::vector<double> lb, ub, obj;
  std::string types;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  std::vector<DiffPair> pairs;
};

DiffModel diff_model(int k, double lo, double hi, char type, const std::vector<DiffPair> &pairs,
                     double big_m = 100.0) {
  DiffModel m;
  m.k = k;
  m.pairs = pairs;
  const int n = k + static_cast<int>(pairs.size());
  for (int j = 0; j < k; ++j) {
    m.lb.push_back(lo);
    m.ub.push_back(hi);
    m.types.push_back(type);
    m.obj.push_back(1.0);
  }
  for (size_t p = 0; p < pairs.size(); ++p) {
    m.lb.push_back(0);
    m.ub.push_back(1);
    m.types.push_back('B');
    m.obj.push_back(0.0);
    std::vector<double> a(static_cast<size_t>(n), 0.0), b(static_cast<size_t>(n), 0.0);
    const size_t z = static_cast<size_t>(k) + p;
    a[static_cast<size_t>(pairs[p].i)] = 1;
    a[static_cast<size_t>(pairs[p].j)] = -1;
    a[z] = big_m;
    b[static_cast<size_t>(pairs[p].i)] = -1;
    b[static_cast<size_t>(pairs[p].j)] = 1;
    b[z] = -big_m;
    m.rows.push_back(a);
    m.rows.push_back(b);
    m.sense += "GG";
    m.rhs.push_back(pairs[p].d1);
    m.rhs.push_back(pairs[p].d2 - big_m);
  }
  return m;
}

struct Loaded {
  explicit Loaded(const DiffModel &d) : mip(d.lb, d.ub, d.types.c_str(), d.rows, d.sense, d.rhs, d.obj) {
    mip.prepare();
  }
  miptest::DenseMip mip;
  Environment *env() const { return mip.environment(); }
  vrnlp *lp() const { return mip.record(); }
  MipObject *object() const { return mip.object(); }
};

// The sets of a table as sorted column lists.
std::vector<std::vector<int>> sets_of(const CliqueTable *t) {
  std::vector<std::vector<int>> out;
  for (int s = 0; t && s < mip_clique_count(t); ++s) {
    std::vector<int> v;
    for (int q = 0; q < mip_clique_size(t, s); ++q) v.push_back(mip_clique_members(t, s)[q] - 1);
    out.push_back(v);
  }
  return out;
}

struct SetCase {
  const char *name;
  int k;
  char type;
  std::vector<DiffPair> pairs;
  std::vector<std::vector<int>> sets;  // expected sets (sorted), in any order
  std::vector<double> min_gap;         // per expected set
  std::vector<double> max_gap;
};

class AllDiffSets : public ::testing::TestWithParam<SetCase> {};

TEST_P(AllDiffSets, SetsAreTheGreedyCliquesOfThePairsWritten) {
  const SetCase &c = GetParam();
  Loaded m(diff_model(c.k, 0, 20, c.type, c.pairs));
  CliqueTable *table = nullptr;
  double *lo = nullptr, *hi = nullptr;
  ASSERT_EQ(cut_neq_find_pairs(m.env(), m.lp(), &table, &lo, &hi), 0);
  const auto found = sets_of(table);
  ASSERT_EQ(found.size(), c.sets.size()) << c.name;
  for (size_t e = 0; e < c.sets.size(); ++e) {
    const auto it = std::find(found.begin(), found.end(), c.sets[e]);
    ASSERT_NE(it, found.end()) << c.name << ": set " << e << " missing";
    const size_t s = static_cast<size_t>(it - found.begin());
    EXPECT_DOUBLE_EQ(lo[s], c.min_gap[e]) << c.name;
    EXPECT_DOUBLE_EQ(hi[s], c.max_gap[e]) << c.name;
  }
  mip_clique_table_free(&table, nullptr);
  mem_free(m.env()->allocator, &lo);
  mem_free(m.env()->allocator, &hi);
}

const SetCase kSetCases[] = {
    {"triangle gap 3", 3, 'I', {{0, 1, 3, 3}, {0, 2, 3, 3}, {1, 2, 3, 3}}, {{0, 1, 2}}, {3}, {3}},
    // The pair gap is the smaller separation, rounded for integer columns
    // (2.05 becomes ceil(1.95) = 2); the set keeps the smallest and largest.
    {"integer rounding", 3, 'I', {{0, 1, 2.05, 4}, {0, 2, 4, 4}, {1, 2, 5, 6}}, {{0, 1, 2}}, {2}, {5}},
    {"continuous gap", 3, 'C', {{0, 1, 2.5, 4}, {0, 2, 4, 4}, {1, 2, 3, 7}}, {{0, 1, 2}}, {2.5}, {4}},
    // A column different from only two of the triangle's members forms a
    // triangle with those two, never a set of four.
    {"fourth column", 4, 'I', {{0, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 3, 1, 1}, {1, 3, 2, 2}},
     {{0, 1, 2}, {1, 2, 3}}, {1, 1}, {1, 2}},
    {"four pairwise", 4, 'I', {{0, 1, 1, 1}, {0, 2, 1, 1}, {0, 3, 1, 1}, {1, 2, 1, 1}, {1, 3, 1, 1}, {2, 3, 1, 1}},
     {{0, 1, 2, 3}}, {1}, {1}},
    {"path is no set", 3, 'I', {{0, 1, 1, 1}, {1, 2, 1, 1}}, {}, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, AllDiffSets, ::testing::ValuesIn(kSetCases),
                         [](const ::testing::TestParamInfo<SetCase> &i) {
                           std::string s = i.param.name;
                           for (char &ch : s)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

// A switch that cannot act (fixed, or in one row only) makes no pair.
TEST(AllDiffSets, FixedOrSingleRowSwitchesMakeNoPairs) {
  const std::vector<DiffPair> tri = {{0, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}};
  for (int variant = 0; variant < 3; ++variant) {
    DiffModel d = diff_model(3, 0, 10, 'I', tri);
    if (variant == 0) d.ub[3] = 0;  // first switch fixed at 0
    if (variant == 1) d.lb[3] = 1;  // fixed at 1
    if (variant == 2) {             // the second row of the first switch dropped
      d.rows.erase(d.rows.begin() + 1);
      d.sense.erase(1, 1);
      d.rhs.erase(d.rhs.begin() + 1);
    }
    Loaded m(d);
    CliqueTable *table = nullptr;
    double *lo = nullptr, *hi = nullptr;
    ASSERT_EQ(cut_neq_find_pairs(m.env(), m.lp(), &table, &lo, &hi), 0);
    EXPECT_EQ(table, nullptr) << "variant " << variant;
    mip_clique_table_free(&table, nullptr);
    mem_free(m.env()->allocator, &lo);
    mem_free(m.env()->allocator, &hi);
  }
}

// Sets built from hand-made pairs: identical sets found from several start
// columns enter once, and the gaps follow the pairs inside.
TEST(AllDiffSets, BuildingFromPairsKeepsEachSetOnce) {
  vtest::TestEnv e;
  Environment *env = e.env;
  std::vector<NeqPair> pairs = {{0, 1, 9, 2.0}, {0, 2, 9, 3.0}, {1, 2, 9, 4.0}, {3, 4, 9, 1.0}};
  std::sort(pairs.begin(), pairs.end(), [](const NeqPair &a, const NeqPair &b) { return cut_neq_compare_pairs(&a, &b) < 0; });
  CliqueTable *table = nullptr;
  double *lo = nullptr, *hi = nullptr;
  ASSERT_EQ(cut_neq_build_sets(env, 6, pairs.data(), static_cast<int64_t>(pairs.size()), &table, &lo, &hi), 0);
  const auto found = sets_of(table);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(lo[0], 2.0);
  EXPECT_EQ(hi[0], 4.0);
  AllDiffData src{table, lo, hi}, *copy = nullptr;
  ASSERT_EQ(cut_alldiff_copy(env, &copy, &src), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(sets_of(copy->sets), found);
  EXPECT_EQ(copy->min_gap[0], 2.0);
  cut_alldiff_free(env, &copy);
  EXPECT_EQ(copy, nullptr);
  mip_clique_table_free(&table, nullptr);
  mem_free(env->allocator, &lo);
  mem_free(env->allocator, &hi);
}

// The pair order: columns ascending, then the larger gap first.
TEST(AllDiffSets, PairOrder) {
  const NeqPair a{0, 1, 5, 3.0}, b{0, 1, 6, 2.0}, c{0, 2, 5, 9.0}, d{1, 2, 5, 9.0};
  EXPECT_LT(cut_neq_compare_pairs(&a, &b), 0);
  EXPECT_LT(cut_neq_compare_pairs(&b, &c), 0);
  EXPECT_LT(cut_neq_compare_pairs(&c, &d), 0);
  EXPECT_GT(cut_neq_compare_pairs(&d, &a), 0);
  EXPECT_EQ(cut_neq_compare_pairs(&a, &a), 0);
}

// Root set-up: sets that cannot fit into their range end the MIP (103 without
// an incumbent); sets that fit are stored; hidden parameter 2204 = 0 skips it.
TEST(AllDiffInit, RangeTooSmallProvesInfeasibility) {
  const std::vector<DiffPair> tri = {{0, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}};
  {
    Loaded m(diff_model(3, 0, 1, 'I', tri));
    EXPECT_EQ(cut_alldiff_init(m.env(), m.lp(), m.object()), 103);
    EXPECT_EQ(m.object()->alldiff_data.current, nullptr);
  }
  {
    Loaded m(diff_model(3, 0, 2, 'I', tri));
    EXPECT_EQ(cut_alldiff_init(m.env(), m.lp(), m.object()), 0);
    const auto *d = static_cast<const AllDiffData *>(m.object()->alldiff_data.current);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(sets_of(d->sets), (std::vector<std::vector<int>>{{0, 1, 2}}));
  }
  {
    Loaded m(diff_model(3, 0, 1, 'I', tri));
    ASSERT_EQ(VRNsetintparam(m.mip.env, 2204, 0), 0);
    EXPECT_EQ(cut_alldiff_init(m.env(), m.lp(), m.object()), 0);
    EXPECT_EQ(m.object()->alldiff_data.current, nullptr);
  }
  {
    // Continuous columns whose pairs have a gap below 0.1: the set is unused.
    Loaded m(diff_model(3, 0, 1, 'C', {{0, 1, 0.05, 0.05}, {0, 2, 0.05, 0.05}, {1, 2, 0.05, 0.05}}));
    EXPECT_EQ(cut_alldiff_init(m.env(), m.lp(), m.object()), 0);
    EXPECT_EQ(m.object()->alldiff_data.current, nullptr);
  }
}

// Every feasible integer point of a fixture (all columns integer, bounded).
std::vector<std::vector<double>> feasible_points(const DiffModel &d) {
  const size_t n = d.lb.size();
  std::vector<std::vector<double>> pts;
  std::vector<double> x(n);
  std::function<void(size_t)> rec = [&](size_t j) {
    if (j == n) {
      for (size_t i = 0; i < d.rows.size(); ++i) {
        double a = 0;
        for (size_t q = 0; q < n; ++q) a += d.rows[i][q] * x[q];
        if (d.sense[i] == 'G' && a < d.rhs[i] - 1e-9) return;
      }
      pts.push_back(x);
      return;
    }
    for (double v = d.lb[j]; v <= d.ub[j]; v += 1) {
      x[j] = v;
      rec(j + 1);
    }
  };
  rec(0);
  return pts;
}

struct CutCase {
  const char *name;
  int k;
  double lo, hi;
  double gap;
  std::vector<std::vector<double>> points;  // LP points of the value columns
  int cuts_expected;                        // cuts the separator must find over the points
};

class AllDiffCuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(AllDiffCuts, EveryCutHoldsAtEveryFeasiblePointAndCutsThePointOff) {
  const CutCase &c = GetParam();
  std::vector<DiffPair> pairs;
  for (int i = 0; i < c.k; ++i)
    for (int j = i + 1; j < c.k; ++j) pairs.push_back({i, j, c.gap, c.gap});
  const DiffModel d = diff_model(c.k, c.lo, c.hi, 'I', pairs);
  const auto feasible = feasible_points(d);
  ASSERT_FALSE(feasible.empty());
  Loaded m(d);
  ASSERT_EQ(cut_alldiff_init(m.env(), m.lp(), m.object()), 0);
  ASSERT_NE(m.object()->alldiff_data.current, nullptr);
  const int n = static_cast<int>(d.lb.size());
  int total = 0;
  for (const auto &point : c.points) {
    std::vector<double> x(static_cast<size_t>(n), 0.5);
    std::copy(point.begin(), point.end(), x.begin());
    MipSearchRecord search{};
    search.lp_x = x.data();
    CutPool *pool = m.object()->transformed_cuts;
    ASSERT_NE(pool, nullptr);
    cut_pool_clear_slot(m.env(), pool, 0);
    int added = 0;
    int64_t nnz = 0;
    ASSERT_EQ(cut_separate_alldiff(m.env(), m.lp(), m.lp(), m.lp(), m.object(), &search, nullptr, pool, 0, 10, 1000,
                                   &added, &nnz),
              0);
    CutSet *set = cut_slot_cutset(pool, 0);
    WorkCounter *wc = env_counter(m.env());
    EXPECT_EQ(cut_cutset_live_count(set), added);
    total += added;
    for (int p = 0; p < set->count; ++p) {
      Cut *cut = nullptr;
      if (cut_cutset_get(set, p, &cut) || !cut || cut->rank < 0) continue;
      EXPECT_EQ(cut->type, CUT_IMPLBD);
      EXPECT_GT(cut_violation(cut, x.data(), wc), 1e-4) << c.name << ": the cut does not cut the point off";
      for (const auto &f : feasible)
        ASSERT_LE(cut->sense == 'E' ? std::fabs(cut_violation(cut, f.data(), wc))
                                    : cut_violation(cut, f.data(), wc),
                  1e-9)
            << c.name << ": a cut removes a feasible point";
    }
  }
  EXPECT_EQ(total, c.cuts_expected) << c.name;
}

const CutCase kCutCases[] = {
    // Three columns in [0, 2], gap 1: the sum is 3 at every feasible point.
    {"collapsed equation", 3, 0, 2, 1, {{0.5, 0.5, 0.5}, {1, 1, 1}, {2, 2, 0.5}, {1.0, 1.0004, 1.0}}, 2},
    // Four columns in [0, 5], gap 1: 6 <= sum <= 14.
    {"both sides", 4, 0, 5, 1, {{1, 1, 1, 1}, {4, 4, 4, 4}, {1.5, 1.5, 1.5, 1.5}, {0, 1, 2, 2.9999}}, 2},
    // Three columns in [0, 6], gap 2: 6 <= sum <= 12.
    {"gap two", 3, 0, 6, 2, {{1, 1, 1}, {5, 5, 5}, {2, 2, 2}}, 2},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, AllDiffCuts, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase> &i) {
                           std::string s = i.param.name;
                           for (char &ch : s)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return s;
                         });

// Whole solves: the fixture's optimum (the k smallest values g apart, counted
// here) with presolve on and off, and 103 for sets that cannot fit.
TEST(AllDiffSolve, OptimaAndInfeasibility) {
  struct Case {
    int k;
    double hi, gap;
    int status;
  };
  const Case cases[] = {{3, 1, 1, 103}, {4, 2, 1, 103}, {3, 2, 1, 101}, {5, 9, 1, 101}, {4, 9, 2, 101}, {4, 5, 2, 103}};
  for (const Case &c : cases) {
    for (int presolve : {0, 1}) {
      std::vector<DiffPair> pairs;
      for (int i = 0; i < c.k; ++i)
        for (int j = i + 1; j < c.k; ++j) pairs.push_back({i, j, c.gap, c.gap});
      const DiffModel d = diff_model(c.k, 0, c.hi, 'I', pairs, 50.0);
      miptest::DenseMip m(d.lb, d.ub, d.types.c_str(), d.rows, d.sense, d.rhs, d.obj);
      VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 0);
      VRNsetintparam(m.env, VRN_PARAM_PREIND, presolve);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
      const int stat = VRNgetstat(m.env, m.lp);
      EXPECT_EQ(stat, c.status) << "k " << c.k << " hi " << c.hi << " presolve " << presolve;
      if (stat != 101) continue;
      double obj = 0;
      ASSERT_EQ(VRNgetobjval(m.env, m.lp, &obj), 0);
      // The smallest sum: 0, g, 2g, ...
      const double best = c.gap * c.k * (c.k - 1) / 2.0;
      EXPECT_NEAR(obj, best, 1e-6);
      std::vector<double> x(d.lb.size());
      ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
      for (int i = 0; i < c.k; ++i)
        for (int j = i + 1; j < c.k; ++j)
          EXPECT_GE(std::fabs(x[static_cast<size_t>(i)] - x[static_cast<size_t>(j)]), c.gap - 1e-6);
    }
  }
}

}  // namespace
