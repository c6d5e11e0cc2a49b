// Tests of the analyse-only factorizations: the dependent equality rows and
// the partial factorization of a column list, in all four variants, against an
// independent dense rank computation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lu/partial_impl.h"
#include "test_factor_support.h"
#include "test_support.h"
#include "test_variants.h"
#include "runtime/intstatus.h"

using ftest::Column;
using ftest::Lp;

namespace {

// Rank of the dense rows by Gaussian elimination with full pivoting in extended
// precision; entries below 1e-9 of the largest count as zero.
int dense_rank(std::vector<std::vector<long double>> a) {
  int r = 0;
  const int rows = static_cast<int>(a.size());
  const int cols = rows ? static_cast<int>(a[0].size()) : 0;
  long double big = 0;
  for (auto &row : a)
    for (auto v : row) big = std::max(big, std::fabs(v));
  std::vector<char> used_col(cols, 0);
  for (; r < rows; ++r) {
    int pi = -1, pj = -1;
    long double best = 1e-9L * big;
    for (int i = r; i < rows; ++i)
      for (int j = 0; j < cols; ++j)
        if (!used_col[j] && std::fabs(a[i][j]) > best) {
          best = std::fabs(a[i][j]);
          pi = i;
          pj = j;
        }
    if (pi < 0) break;
    std::swap(a[r], a[pi]);
    used_col[pj] = 1;
    for (int i = r + 1; i < rows; ++i) {
      long double f = a[i][pj] / a[r][pj];
      for (int j = 0; j < cols; ++j) a[i][j] -= f * a[r][j];
    }
  }
  return r;
}

// An LP whose equality rows have a known rank: `base` random sparse rows, then
// `dep` rows that are combinations of two or three of them (right-hand sides
// combined alike, so the system stays consistent), and a few 'L' rows.
struct System {
  int m = 0, n = 0;
  std::vector<Column> cols;
  std::string senses;
  std::vector<double> rhs;
  std::vector<std::vector<long double>> eq_rows;  // dense equality rows
};

System generated_system(int base, int dep, int other, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> col(0, n - 1), coin(0, 2);
  std::uniform_real_distribution<double> val(0.5, 2.0);
  System s;
  s.n = n;
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  for (int b = 0; b < base; ++b) {
    std::vector<double> r(n, 0.0);
    r[(b * 7) % n] = 3.0;  // keeps the base rows independent
    for (int e = 0; e < 3; ++e) r[col(rng)] += val(rng);
    rows.push_back(r);
    rhs.push_back(std::round(val(rng) * 4));
  }
  for (int d = 0; d < dep; ++d) {
    std::vector<double> r(n, 0.0);
    double h = 0;
    int parts = 2 + coin(rng) % 2;
    for (int p = 0; p < parts; ++p) {
      int b = std::uniform_int_distribution<int>(0, base - 1)(rng);
      double f = (p % 2 ? -1.0 : 1.0) * (1 + coin(rng));
      for (int j = 0; j < n; ++j) r[j] += f * rows[b][j];
      h += f * rhs[b];
    }
    rows.push_back(r);
    rhs.push_back(h);
  }
  s.senses.assign(rows.size(), 'E');
  for (int o = 0; o < other; ++o) {
    std::vector<double> r(n, 0.0);
    r[col(rng)] = 1.0;
    rows.push_back(r);
    rhs.push_back(1.0);
    s.senses.push_back('L');
  }
  // Mix the row order.
  std::vector<int> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), rng);
  s.m = static_cast<int>(rows.size());
  std::string senses(s.m, 'E');
  s.rhs.assign(s.m, 0.0);
  s.cols.assign(n, {});
  for (int i = 0; i < s.m; ++i) {
    const auto &r = rows[order[i]];
    senses[i] = s.senses[order[i]];
    s.rhs[i] = rhs[order[i]];
    for (int j = 0; j < n; ++j)
      if (r[j] != 0) s.cols[j].push_back({i, r[j]});
    if (senses[i] == 'E') s.eq_rows.emplace_back(r.begin(), r.end());
  }
  s.senses = senses;
  return s;
}

template <class Tr> class DependentRows : public ::testing::Test {};
TYPED_TEST_SUITE(DependentRows, ftest::AllVariants, ftest::VariantName);

}  // namespace

TYPED_TEST(DependentRows, CountIsEqualityRowsMinusTheirRank) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  struct Case {
    int base, dep, other, n;
  };
  for (Case c : {Case{5, 2, 2, 8}, Case{30, 10, 10, 40}, Case{80, 25, 20, 120}, Case{12, 0, 3, 20},
                 Case{200, 60, 40, 250}}) {
    for (unsigned seed : {1u, 2u, 3u}) {
      System s = generated_system(c.base, c.dep, c.other, c.n, seed);
      Lp p(env, s.m, s.cols, s.senses);
      std::copy(s.rhs.begin(), s.rhs.end(), p.rhs.begin());
      int expected = static_cast<int>(s.eq_rows.size()) - dense_rank(s.eq_rows);
      int count = -1;
      std::vector<int> flags(s.m, -1);
      std::vector<double> values(s.m, 0.0);
      ASSERT_EQ(lu_find_dependent_rows(env, &p.lp, &count, flags.data(), values.data(), 1e-8), 0);
      EXPECT_EQ(count, expected) << c.base << " " << seed;
      EXPECT_EQ(p.lp.factor, nullptr);  // no factor is left behind
      int flagged = 0;
      for (int i = 0; i < s.m; ++i) {
        flagged += flags[i];
        if (flags[i]) {
          EXPECT_EQ(s.senses[i], 'E');
          // Consistent system: every dependent row has a negligible residual.
          EXPECT_LT(std::fabs(values[i]), 1e-9) << i;
        }
      }
      EXPECT_EQ(flagged, count);
      // The variant's own member answers the same.
      int count2 = -1;
      std::vector<int> flags2(s.m);
      std::vector<double> values2(s.m);
      ASSERT_EQ(luk::find_dependent_rows<TypeParam>(env, &p.lp, &count2, flags2.data(), values2.data(), 1e-8), 0);
      EXPECT_EQ(count2, count);
      EXPECT_EQ(flags2, flags);
    }
  }
}

TYPED_TEST(DependentRows, TwoIdenticalRowsAndTheResidualOfTheirRightHandSides) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // Rows 0 and 1 are identical; column 2 enters row 1 with 1e-9 only (below the
  // pivot tolerance), its bound range 1e6 absorbs a residual there.
  for (int shape = 0; shape < 3; ++shape) {
    double tail = shape == 2 ? 1e-9 : 0.0;
    std::vector<Column> cols{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{0, 2.0}, {1, 2.0}}, {{1, tail}, {2, 5.0}}};
    if (tail == 0) cols[2] = {{2, 5.0}};
    Lp p(env, 3, cols, "EEE");
    p.rhs[0] = 4.0;
    p.rhs[1] = shape == 0 ? 4.0 : 5.5;
    p.rhs[2] = 1.0;
    p.ub[2] = 1e6;
    int count = -1;
    std::vector<int> flags(3, -1);
    std::vector<double> values(3, 0.0);
    ASSERT_EQ(lu_find_dependent_rows(env, &p.lp, &count, flags.data(), values.data(), 1e-8), 0);
    EXPECT_EQ(count, 1) << shape;
    int which = flags[0] ? 0 : 1;
    EXPECT_EQ(flags[2], 0);
    if (shape == 0) {
      EXPECT_EQ(flags[0] + flags[1], 1);
      EXPECT_EQ(values[which], 0.0);
    } else if (shape == 1) {
      // No column left in the row: the row stays flagged with the difference.
      EXPECT_EQ(flags[0] + flags[1], 1);
      EXPECT_DOUBLE_EQ(std::fabs(values[which]), 1.5);
    } else {
      // The entry left in row 1 can absorb the residual: unflagged, still counted.
      EXPECT_EQ(flags[0] + flags[1], 0);
    }
  }
}

TYPED_TEST(DependentRows, BadInputAndEdgeCases) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  std::vector<Column> cols{{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}};
  int count = 77;
  std::vector<int> flags(2, 9);
  std::vector<double> values(2, 3.0);
  // An invalid problem: 1009 and nothing written.
  {
    Lp p(env, 2, cols, "EE");
    p.lp.self = nullptr;
    EXPECT_EQ(lu_find_dependent_rows(env, &p.lp, &count, flags.data(), values.data(), 1e-8), 1009);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(flags[0], 9);
    p.lp.self = &p.lp;
    EXPECT_EQ(lu_find_dependent_rows(env, &p.lp, nullptr, flags.data(), values.data(), 1e-8), 1004);
  }
  // No equality row: 0, all flags 0, and not a single allocation beyond the
  // scratch block (no factor).
  {
    Lp p(env, 2, cols, "LL");
    vtest::FailingAllocator fa(1);
    Allocator *saved = env->allocator;
    env->allocator = &fa.base;
    EXPECT_EQ(lu_find_dependent_rows(env, &p.lp, &count, flags.data(), values.data(), 1e-8), 0);
    env->allocator = saved;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(p.lp.factor, nullptr);
  }
  // m = 0.
  {
    Lp p(env, 0, {}, "");
    EXPECT_EQ(lu_find_dependent_rows(env, &p.lp, &count, flags.data(), values.data(), 1e-8), 0);
    EXPECT_EQ(count, 0);
  }
  // The problem's own factor is untouched, whatever the outcome.
  auto g = ftest::lp_like_basis(200, 40, 4, 0.0, 31);
  Lp p(env, 200, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), p.head.begin());
  double mk = 0.01;
  ASSERT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  LuFactor *own = p.lp.factor;
  std::vector<double> rhs(200, 1.0), x1(200), x2(200);
  lu_ftran_dense_of_variant(own, x1.data(), rhs.data(), env_counter(env));
  std::vector<int> f2(200);
  std::vector<double> v2(200);
  ASSERT_EQ(lu_find_dependent_rows(env, &p.lp, &count, f2.data(), v2.data(), 1e-8), 0);
  EXPECT_EQ(count, 0);
  // Memory running out at every point of the search: 0 or 1001, and once the
  // kernel has failed after the compression retry, 1001 with the message; the
  // problem's factor is back every time.
  std::string text;
  auto sink = [](void *h, const char *msg) { *static_cast<std::string *>(h) += msg; };
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &text, sink), 0);
  bool compressed_then_failed = false;
  for (int budget = 0; budget < 30; ++budget) {
    text.clear();
    p.data.rfilemul = 3.0;
    p.data.cfilemul = 3.0;
    vtest::FailingAllocator fa(budget);
    Allocator *saved = env->allocator;
    env->allocator = &fa.base;
    int st = lu_find_dependent_rows(env, &p.lp, &count, f2.data(), v2.data(), 1e-8);
    env->allocator = saved;
    EXPECT_TRUE(st == 0 || st == 1001) << budget;
    EXPECT_EQ(p.lp.factor, own);
    if (st == 1001 && text.find("Compressing row and column files.\n") != std::string::npos)
      compressed_then_failed = true;
  }
  msg_del_func_dest(env, env->channel_ptr[1], &text, sink);
  EXPECT_TRUE(compressed_then_failed);
  EXPECT_EQ(p.lp.factor, own);
  EXPECT_TRUE(own->factored);
  lu_ftran_dense_of_variant(own, x2.data(), rhs.data(), env_counter(env));
  EXPECT_EQ(x1, x2);
}

TEST(DependentRowsFront, PositionOverflowWidensThenBecomesOutOfMemory) {
  vtest::TestEnv env;
  System s = generated_system(80, 20, 10, 100, 5);
  Lp p(env, s.m, s.cols, s.senses);
  std::copy(s.rhs.begin(), s.rhs.end(), p.rhs.begin());
  int expected = static_cast<int>(s.eq_rows.size()) - dense_rank(s.eq_rows);
  int count = -1;
  std::vector<int> flags(s.m);
  std::vector<double> values(s.m);
  using Narrow = ftest::SmallCap<luk::TraitsDDim, 300>;
  EXPECT_EQ(luk::find_dependent_rows<Narrow>(env, &p.lp, &count, flags.data(), values.data(), 1e-8),
            ISTAT_CAPACITY_EXCEEDED);
  EXPECT_EQ((luk::dependent_rows_front<Narrow, luk::TraitsDNnz>(env, &p.lp, &count, flags.data(), values.data(),
                                                                 1e-8)),
            0);
  EXPECT_EQ(count, expected);
  EXPECT_EQ((luk::dependent_rows_front<Narrow, ftest::SmallCap<luk::TraitsDNnz, 300>>(env, &p.lp, &count, flags.data(),
                                                                              values.data(), 1e-8)),
            1001);
}

TYPED_TEST(DependentRows, PartialFactorizationReturnsTheIndependentSubset) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // Columns of a generated system read as rows: the partial factorization of
  // the transposed system's columns is a rank question on the columns.
  System s = generated_system(40, 15, 0, 60, 9);
  // Columns = the equality rows, as columns of a problem with 60 rows.
  const int m = 60;
  std::vector<Column> cols;
  for (auto &r : s.eq_rows) {
    Column c;
    for (int i = 0; i < m; ++i)
      if (r[i] != 0) c.push_back({i, static_cast<double>(r[i])});
    cols.push_back(c);
  }
  const int n = static_cast<int>(cols.size());
  Lp p(env, m, cols, std::string(m, 'L'));
  std::vector<int> list(n);
  for (int q = 0; q < n; ++q) list[q] = q;
  std::vector<int> cmarks(n, -1), rmarks(m, -1);
  EXPECT_EQ(lu_factor_columns_partial_of_variant(env, &p.lp, n, list.data(), cmarks.data(), rmarks.data(), 0.1, 1e-8,
                                                 nullptr),
            1258);  // no factor object yet
  ASSERT_EQ(lu_alloc_factor(env, &p.lp), 0);
  int st = lu_factor_columns_partial_of_variant(env, &p.lp, n, list.data(), cmarks.data(), rmarks.data(), 0.1, 1e-8,
                                                nullptr);
  EXPECT_EQ(st, ISTAT_BASIS_REPAIRED);
  std::vector<std::vector<long double>> chosen;
  for (int q = 0; q < n; ++q)
    if (cmarks[q]) chosen.push_back(s.eq_rows[q]);
  int rank = dense_rank(s.eq_rows);
  EXPECT_EQ(static_cast<int>(chosen.size()), rank);
  EXPECT_EQ(dense_rank(chosen), rank);  // the marked columns are independent
  int rows = 0;
  for (int i = 0; i < m; ++i) rows += rmarks[i];
  EXPECT_EQ(rows, rank);
  EXPECT_FALSE(p.lp.factor->factored);  // no factorization is left behind
  // Null outputs only report the status; an independent list gives 0.
  EXPECT_EQ(lu_factor_columns_partial_of_variant(env, &p.lp, n, list.data(), nullptr, nullptr, 0.1, 1e-8, nullptr),
            ISTAT_BASIS_REPAIRED);
  std::vector<int> indep;
  for (int q = 0; q < n; ++q)
    if (cmarks[q]) indep.push_back(q);
  // The independent subset is pivoted whole (fewer columns than rows: 9002).
  std::vector<int> imarks(indep.size(), 0);
  EXPECT_EQ(lu_factor_columns_partial_of_variant(env, &p.lp, static_cast<int>(indep.size()), indep.data(),
                                                 imarks.data(), nullptr, 0.1, 1e-8, nullptr),
            ISTAT_BASIS_REPAIRED);
  for (int v : imarks) EXPECT_NE(v, 0);
  // A row mask: only the masked rows take part, the others count as pivoted.
  std::vector<int> mask(m, 0);
  for (int i = 0; i < 10; ++i) mask[i] = 1;
  std::fill(cmarks.begin(), cmarks.end(), -1);
  st = lu_factor_columns_partial_of_variant(env, &p.lp, n, list.data(), cmarks.data(), rmarks.data(), 0.1, 1e-8,
                                            mask.data());
  EXPECT_EQ(st, ISTAT_BASIS_REPAIRED);
  std::vector<std::vector<long double>> masked_rows;
  for (int q = 0; q < n; ++q) masked_rows.emplace_back(s.eq_rows[q].begin(), s.eq_rows[q].begin() + 10);
  int mrank = dense_rank(masked_rows);
  int picked = 0;
  for (int q = 0; q < n; ++q) picked += cmarks[q] != 0;
  EXPECT_EQ(picked, mrank);
  for (int i = 10; i < m; ++i) EXPECT_EQ(rmarks[i], 1);
  EXPECT_FALSE(p.lp.factor->factored);
  // Bad input.
  std::vector<int> bad{0, p.data.ncols_total};
  EXPECT_EQ(lu_factor_columns_partial_of_variant(env, &p.lp, 2, bad.data(), nullptr, nullptr, 0.1, 1e-8, nullptr),
            1200);
  EXPECT_EQ(lu_factor_columns_partial_of_variant(env, &p.lp, -1, list.data(), nullptr, nullptr, 0.1, 1e-8, nullptr),
            1003);
  EXPECT_EQ(lu_factor_columns_partial_of_variant(env, &p.lp, 2, nullptr, nullptr, nullptr, 0.1, 1e-8, nullptr), 1004);
}

// More columns than rows: the kernel keeps its done flags in a block of its
// own across retries.  One allocation failing at any point (the search then
// retries with compressed files) gives 0 with the right count or 1001, and
// nothing leaks or is freed twice.
TEST(DependentRowsFront, OneFailedAllocationInAWideSearchStillFindsTheDependentRows) {
  vtest::TestEnv env;
  System s = generated_system(20, 6, 4, 100, 17);
  ASSERT_LT(s.m, 100);
  const int expected = static_cast<int>(s.eq_rows.size()) - dense_rank(s.eq_rows);
  bool retried = false;
  for (int budget = 0; budget < 40; ++budget) {
    Lp p(env, s.m, s.cols, s.senses);
    std::copy(s.rhs.begin(), s.rhs.end(), p.rhs.begin());
    p.data.rfilemul = 3.0;
    p.data.cfilemul = 3.0;
    int count = -1;
    std::vector<int> flags(s.m);
    std::vector<double> values(s.m);
    vtest::FailingAllocator fa(budget);
    fa.fail_once = true;
    Allocator *saved = env->allocator;
    env->allocator = &fa.base;
    int st = lu_find_dependent_rows(env, &p.lp, &count, flags.data(), values.data(), 1e-8);
    env->allocator = saved;
    ASSERT_TRUE(st == 0 || st == 1001) << budget;
    if (st == 0) {
      EXPECT_EQ(count, expected) << budget;
      if (p.data.rfilemul == 1.1) retried = true;
    }
  }
  EXPECT_TRUE(retried);
}
