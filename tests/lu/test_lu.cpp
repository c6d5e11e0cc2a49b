// Tests of the variant-neutral entries of the basis factorization: the
// Markowitz threshold rule, the switches between the four variants, copies
// across variants, and what the extended precision buys (its tolerance edge and
// its accuracy on badly conditioned bases).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lu/driver_impl.h"
#include "simplex/primal/state.h"
#include "test_factor_support.h"
#include "test_support.h"
#include "test_variants.h"

using ftest::Column;
using ftest::Lp;

namespace {

struct Flags {
  int extended, positions32;
};

Flags flags_of(const Lp &p) { return {p.lp.factor->extended, p.lp.factor->positions32}; }

// Puts a factor of the variant (extended, positions32) on the problem.
void give_factor(Environment *env, Lp &p, Flags v) {
  lu_free_factor_of_variant(env, &p.lp);
  prm_set_int(env, PRM_EXTENDED_FACTOR, v.extended);
  prm_set_int(env, PRM_FACTOR_WIDE_POSITIONS, v.positions32 ? 0 : 1);
  ASSERT_EQ(lu_alloc_factor(env, &p.lp), 0);
  ASSERT_EQ(p.lp.factor->extended, v.extended);
  ASSERT_EQ(p.lp.factor->positions32, v.positions32);
}

}  // namespace

TEST(MarkowitzThreshold, RaisedToATenthThenByTenthsUpToItsCap) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {{0.0, 0.1}, {0.01, 0.1}, {0.0999, 0.1}, {0.1, 0.2}, {0.5, 0.6}, {0.95, 0.99999},
                        {0.99999, 0.99999}};
  for (const Case &c : cases) {
    double t = c.in;
    EXPECT_EQ(lu_raise_markowitz_threshold(&t), c.in);
    EXPECT_DOUBLE_EQ(t, c.out) << c.in;
  }
}

TEST(FactorVariants, EachSwitchChangesOneDimensionAndKeepsTheOther) {
  vtest::TestEnv env;
  Lp p(env, 5, {}, "LGLGL");
  for (int i = 0; i < 5; ++i) p.head[i] = i;
  using Switch = int (*)(Environment *, vrnlp *);
  struct Case {
    const char *name;
    Switch op;
    int to_extended, to_positions32;  // -1: kept
  };
  const Case cases[] = {{"extended", lu_alloc_factor_extended, 1, -1},
                        {"double", lu_alloc_factor_double, 0, -1},
                        {"wide", lu_alloc_factor_wide, -1, 0},
                        {"narrow", lu_alloc_factor_narrow, -1, 1}};
  for (const Case &c : cases)
    for (int e = 0; e < 2; ++e)
      for (int n = 0; n < 2; ++n) {
        give_factor(env, p, {e, n});
        // The switched factor factors and solves.
        ASSERT_EQ(c.op(env, &p.lp), 0) << c.name;
        Flags f = flags_of(p);
        EXPECT_EQ(f.extended, c.to_extended < 0 ? e : c.to_extended) << c.name << e << n;
        EXPECT_EQ(f.positions32, c.to_positions32 < 0 ? n : c.to_positions32) << c.name << e << n;
        double mk = 0.01;
        ASSERT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
        EXPECT_EQ(flags_of(p).extended, f.extended);
        EXPECT_EQ(flags_of(p).positions32, f.positions32);
      }
  // Without a factor the kept dimension comes from the hidden parameters.
  lu_free_factor_of_variant(env, &p.lp);
  prm_set_int(env, PRM_FACTOR_WIDE_POSITIONS, 1);
  ASSERT_EQ(lu_alloc_factor_extended(env, &p.lp), 0);
  EXPECT_EQ(flags_of(p).positions32, 0);
  lu_free_factor_of_variant(env, &p.lp);
  prm_set_int(env, PRM_FACTOR_WIDE_POSITIONS, 0);
  prm_set_int(env, PRM_EXTENDED_FACTOR, 1);
  ASSERT_EQ(lu_alloc_factor_wide(env, &p.lp), 0);
  EXPECT_EQ(flags_of(p).extended, 1);
  EXPECT_EQ(flags_of(p).positions32, 0);
}

using ftest::SmallCap;

TEST(FactorVariants, WideningAfterAnOverflowKeepsTheExtendedPrecision) {
  vtest::TestEnv env;
  auto g = ftest::lp_like_basis(120, 30, 3, 0.2, 4);
  Lp p(env, 120, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), p.head.begin());
  prm_set_int(env, PRM_EXTENDED_FACTOR, 1);
  double mk = 0.01;
  int st = luk::factor_basis_front<SmallCap<luk::TraitsQDim>, luk::TraitsQNnz>(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(p.lp.factor->extended, 1);
  EXPECT_EQ(p.lp.factor->positions32, 0);
  EXPECT_TRUE(p.lp.factor->factored);
  // An overflow of the wide variant is out of memory.
  lu_free_factor_of_variant(env, &p.lp);
  prm_set_int(env, PRM_FACTOR_WIDE_POSITIONS, 1);
  st = luk::factor_basis_front<SmallCap<luk::TraitsQDim>, SmallCap<luk::TraitsQNnz>>(env, &p.lp, &mk, 1, nullptr,
                                                                                       1e-13, nullptr);
  EXPECT_EQ(st, 1001);
}

TEST(FactorVariants, ARepairedBasisMakesTheFactorExtendedWhileTheSwitchIsZero) {
  // Columns 0 and 1 are equal: the first factorization needs a repair.
  std::vector<Column> cols{{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{2, 1.0}}};
  for (int setting : {0, -1, 1}) {
    vtest::TestEnv env;
    prm_set_int(env, PRM_EXTENDED_FACTOR, setting);
    Lp p(env, 3, cols, "LLL");
    for (int k = 0; k < 3; ++k) {
      p.head[k] = k;
      p.cstat[k] = 1;
    }
    ASSERT_EQ(lu_alloc_factor(env, &p.lp), 0);
    EXPECT_EQ(p.lp.factor->extended, setting > 0 ? 1 : 0);
    // The primal refactorization absorbs the repair (its result is 0).
    EXPECT_EQ(spx_refactor_primal(env, &p.lp), 0) << setting;
    EXPECT_EQ(p.lp.factor->extended, setting >= 0 ? 1 : 0) << setting;
    EXPECT_EQ(p.lp.factor->positions32, 1);
    EXPECT_TRUE(p.lp.factor->factored);
    // The repaired basis factors without a repair from now on, and stays extended.
    EXPECT_EQ(spx_refactor_primal(env, &p.lp), 0);
    EXPECT_EQ(p.lp.factor->extended, setting >= 0 ? 1 : 0);
  }
}

namespace {
template <class Tr> class LuVariant : public ::testing::Test {};
TYPED_TEST_SUITE(LuVariant, ftest::AllVariants, ftest::VariantName);
}  // namespace

TYPED_TEST(LuVariant, ACopyTakesTheSourceVariantAndItsOwnStorage) {
  vtest::TestEnv env;
  auto g = ftest::lp_like_basis(150, 25, 3, 0.2, 8);
  Lp a(env, 150, g.cols, g.senses);
  Lp b(env, 150, g.cols, g.senses);
  std::copy(g.head.begin(), g.head.end(), a.head.begin());
  std::copy(g.head.begin(), g.head.end(), b.head.begin());
  ftest::use_variant<TypeParam>(env);
  double mk = 0.01;
  ASSERT_EQ(lu_factor_basis(env, &a.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  std::vector<double> rhs(150), x1(150), x2(150);
  for (int i = 0; i < 150; ++i) rhs[i] = std::cos(0.3 * i);
  lu_ftran_dense_of_variant(a.lp.factor, x1.data(), rhs.data(), env_counter(env));
  // The destination holds a factor of each other variant in turn.
  for (int e = 0; e < 2; ++e)
    for (int n = 0; n < 2; ++n) {
      give_factor(env, b, {e, n});
      ASSERT_EQ(lu_copy_factor_of_variant(env, &b.lp, a.lp.factor), 0);
      EXPECT_EQ(b.lp.factor->extended, TypeParam::extended);
      EXPECT_EQ(b.lp.factor->positions32, TypeParam::positions32);
      EXPECT_TRUE(b.lp.factor->factored);
      auto *fa = luk::body<TypeParam>(a.lp.factor);
      auto *fb = luk::body<TypeParam>(b.lp.factor);
      EXPECT_NE(fa->l_index, fb->l_index);
      EXPECT_NE(fa->l_value, fb->l_value);
      lu_ftran_dense_of_variant(b.lp.factor, x2.data(), rhs.data(), env_counter(env));
      EXPECT_EQ(std::memcmp(x1.data(), x2.data(), sizeof(double) * 150), 0);
    }
  // The copy outlives its source.
  lu_free_factor_of_variant(env, &a.lp);
  lu_ftran_dense_of_variant(b.lp.factor, x2.data(), rhs.data(), env_counter(env));
  EXPECT_EQ(std::memcmp(x1.data(), x2.data(), sizeof(double) * 150), 0);
}

// A result component between 1e-18 and 1e-13 in magnitude survives in the
// extended variants and is dropped by the double ones, in the dense, sparse and
// transpose solves alike.
TYPED_TEST(LuVariant, SmallComponentsFollowTheVariantsDropTolerance) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // B = [2 1 0; 0 2 0; 0 0 4]: position 1's U column is not empty, so its value
  // passes the drop test of the U stage.
  std::vector<Column> cols{{{0, 2.0}}, {{0, 1.0}, {1, 2.0}}, {{2, 4.0}}};
  Lp p(env, 3, cols, "EEE");
  for (int k = 0; k < 3; ++k) p.head[k] = k;
  double mk = 0.01;
  ASSERT_EQ(lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
  const bool kept = TypeParam::extended;
  for (double tiny : {1e-15, 1e-17, -6e-14}) {
    // x = (1 - tiny / 2, tiny, 1/4).
    std::vector<double> a{2.0, 2 * tiny, 1.0}, x(3);
    lu_ftran_dense_of_variant(p.lp.factor, x.data(), a.data(), env_counter(env));
    EXPECT_EQ(x[1], kept ? tiny : 0.0) << tiny;
    EXPECT_NEAR(x[0], 1.0, 1e-13);
    std::vector<int> idx{0, 1, 2}, pos(3);
    std::vector<double> xv(3, 0.0);
    PackedVector pa{3, idx.data(), a.data()};
    WorkVector w{3, 0, pos.data(), xv.data()};
    LU_BY_VARIANT_REF(p.lp.factor, lu_ftran, p.lp.factor, &w, &pa, env_counter(env));
    EXPECT_EQ(xv[1], kept ? tiny : 0.0) << tiny;
  }
  // Below 1e-18 both drop it.
  std::vector<double> a{2.0, 2e-19, 1.0}, x(3);
  lu_ftran_dense_of_variant(p.lp.factor, x.data(), a.data(), env_counter(env));
  EXPECT_EQ(x[1], 0.0);
}

namespace {

// A basis with a scaled Hilbert block (integer entries, condition about 1e13
// for n = 10) in rows 0..n-1 of an otherwise sparse basis of slacks and
// integer couplings, and an integer solution whose right-hand side is exact in
// double.  Returns the largest error of the solve (the packed one, or the
// dense one whose L stage accumulates in the caller's double array) relative
// to the solution's largest magnitude.
template <class Tr> double hilbert_error(int n, int m, bool packed, double *residual) {
  vtest::TestEnv env;
  ftest::use_variant<Tr>(env);
  double lcm = 1;
  for (int k = 2; k <= 2 * n - 1; ++k) lcm = lcm * k / std::gcd(static_cast<long long>(lcm), static_cast<long long>(k));
  std::vector<Column> cols;
  for (int j = 0; j < n; ++j) {
    Column c;
    for (int i = 0; i < n; ++i) c.push_back({i, lcm / (i + j + 1)});
    if (n + j < m) c.push_back({n + j, 3.0});  // a coupling into a slack row
    cols.push_back(c);
  }
  std::string senses(m, 'L');
  for (int i = 0; i < n; ++i) senses[i] = 'E';
  Lp p(env, m, cols, senses);
  for (int j = 0; j < n; ++j) p.head[j] = j;
  for (int i = n; i < m; ++i) p.head[i] = p.slack_of_row(i);
  double mk = 0.01;
  int st = lu_factor_basis(env, &p.lp, &mk, 1, nullptr, 1e-13, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(p.lp.factor->extended, Tr::extended);
  std::vector<double> xt(m);
  for (int k = 0; k < m; ++k) xt[k] = static_cast<double>((k * 7) % 11) - 5.0;
  auto a = p.times(xt);  // exact: integers far below 2^53
  std::vector<double> x(m, 0.0);
  std::vector<int> idx(m), pos(m);
  for (int i = 0; i < m; ++i) idx[i] = i;
  PackedVector pa{m, idx.data(), a.data()};
  WorkVector w{m, 0, pos.data(), x.data()};
  if (packed)
    LU_BY_VARIANT_REF(p.lp.factor, lu_ftran, p.lp.factor, &w, &pa, env_counter(env));
  else
    lu_ftran_dense_of_variant(p.lp.factor, x.data(), a.data(), env_counter(env));
  double err = 0, big = 0;
  for (int k = 0; k < m; ++k) {
    err = std::max(err, std::fabs(x[k] - xt[k]));
    big = std::max(big, std::fabs(xt[k]));
  }
  // The residual of the computed solution, formed in extended precision.
  long double r = 0, s = 0;
  for (int i = 0; i < m; ++i) {
    long double bi = 0;
    for (int k = 0; k < m; ++k) p.each_entry(p.head[k], [&](int row, double v) {
        if (row == i) bi += static_cast<long double>(v) * x[k];
      });
    r = std::max(r, std::fabs(bi - a[i]));
    s = std::max(s, static_cast<long double>(std::fabs(a[i])));
  }
  *residual = static_cast<double>(r / s);
  return err / big;
}

}  // namespace

TEST(FactorVariants, ExtendedPrecisionSolvesBadlyConditionedBasesFarMoreAccurately) {
  for (int n : {9, 10}) {
    for (bool packed : {true, false}) {
      double rd = 0, rq = 0, rqn = 0;
      double ed = hilbert_error<luk::TraitsDDim>(n, 40, packed, &rd);
      double eq = hilbert_error<luk::TraitsQDim>(n, 40, packed, &rq);
      double eqn = hilbert_error<luk::TraitsQNnz>(n, 40, packed, &rqn);
      EXPECT_EQ(eq, eqn);
      EXPECT_EQ(rq, rqn);
      EXPECT_GT(ed, 1e-7) << n;  // the double factor loses digits
      // Solves that stay in extended precision lose a thousand times fewer;
      // the dense one, whose L stage rounds to double, still gains.
      EXPECT_LT(eq, (packed ? 1e-3 : 0.5) * ed) << n << packed;
      EXPECT_LE(rq, rd) << n << packed;
    }
  }
}

// The pending-step heaps of the hypersparse solves: whatever the interleaving of
// pushes and pops (duplicates included), every pop returns the extreme pending
// item, items[0] is that item and items[0 .. count) is the pending set.
TEST(SolveHeaps, PopsTheExtremePendingItemUnderAnyInterleaving) {
  struct Case {
    bool max;
    int range;      // items drawn from 0 .. range-1
    int pushes_per_pop;
  };
  const Case cases[] = {{true, 1000, 1}, {true, 5, 2}, {false, 1000, 1}, {false, 5, 3}, {true, 1 << 20, 4}};
  for (const Case &c : cases) {
    std::mt19937 rng(17 + c.range);
    std::vector<int> store(4096);
    IntHeap h{static_cast<int>(store.size()), 0, store.data()};
    std::multiset<int> pending;
    for (int round = 0; round < 3000; ++round) {
      bool push = pending.empty() || (static_cast<int>(rng() % (c.pushes_per_pop + 1)) != 0 &&
                                      pending.size() < store.size());
      if (push) {
        int v = static_cast<int>(rng() % c.range);
        c.max ? luk::heap_push_max(&h, v) : luk::heap_push_min(&h, v);
        pending.insert(v);
      } else {
        int want = c.max ? *pending.rbegin() : *pending.begin();
        int got = c.max ? luk::heap_pop_max(&h) : luk::heap_pop_min(&h);
        ASSERT_EQ(got, want) << "case max=" << c.max << " range=" << c.range;
        pending.erase(pending.find(want));
      }
      ASSERT_EQ(h.count, static_cast<int>(pending.size()));
      if (h.count > 0) {
        ASSERT_EQ(h.items[0], c.max ? *pending.rbegin() : *pending.begin());
      }
      std::multiset<int> held(h.items, h.items + h.count);
      ASSERT_EQ(held, pending);
    }
    while (h.count > 0) {
      int want = c.max ? *pending.rbegin() : *pending.begin();
      ASSERT_EQ(c.max ? luk::heap_pop_max(&h) : luk::heap_pop_min(&h), want);
      pending.erase(pending.find(want));
    }
  }
}

// The pending-step set the hypersparse solves keep in place of the heap: on
// dimensions at the edges of its levels (a word, a word of words, the largest
// it takes), under any interleaving of pushes of steps not pending and pops,
// each pop and each look at the first step give what the heap gives, the
// count follows, and when the last step is out every word is zero again.
TEST(SolveHeaps, TheStepSetPopsAsTheHeap) {
  struct Case {
    bool max;
    int m;
    int pushes_per_pop;
  };
  const Case cases[] = {{true, 1, 1},       {false, 1, 1},     {true, 64, 2},         {false, 65, 2},
                        {true, 4096, 3},    {false, 4097, 1},  {true, 262145, 2},     {false, 262144, 3},
                        {true, 1 << 24, 2}, {false, 1 << 24, 2}};
  for (const Case &c : cases) {
    std::mt19937 rng(29 + c.m + c.max);
    std::vector<uint64_t> words(luk::step_set_words(c.m), 0);
    struct Holder {
      uint64_t *step_bits;
      int dim;
    } holder{words.data(), c.m};
    std::vector<int> store(4096), hstore(4096);
    luk::PendingSteps<true> pmax(&holder, store.data());
    luk::PendingSteps<false> pmin(&holder, store.data());
    IntHeap h{static_cast<int>(hstore.size()), 0, hstore.data()};
    std::set<int> pending;
    // Steps near both ends of the range come often: the words at the edges.
    auto draw = [&]() {
      int r = static_cast<int>(rng() % 4);
      int span = std::min(c.m, 200);
      if (r == 0) return static_cast<int>(rng() % span);
      if (r == 1) return c.m - 1 - static_cast<int>(rng() % span);
      return static_cast<int>(rng() % c.m);
    };
    auto count = [&]() { return c.max ? pmax.n : pmin.n; };
    for (int round = 0; round < 6000; ++round) {
      bool push = pending.empty() || (static_cast<int>(rng() % (c.pushes_per_pop + 1)) != 0 &&
                                      static_cast<int>(pending.size()) < std::min(c.m, 4000));
      if (push) {
        int v = draw();
        if (pending.count(v)) continue;
        c.max ? pmax.push(v) : pmin.push(v);
        c.max ? luk::heap_push_max(&h, v) : luk::heap_push_min(&h, v);
        pending.insert(v);
      } else {
        int want = c.max ? luk::heap_pop_max(&h) : luk::heap_pop_min(&h);
        ASSERT_EQ(want, c.max ? *pending.rbegin() : *pending.begin());
        ASSERT_EQ(c.max ? pmax.pop() : pmin.pop(), want) << "m=" << c.m << " max=" << c.max;
        pending.erase(want);
      }
      ASSERT_EQ(count(), static_cast<int>(pending.size()));
      if (!pending.empty()) {
        ASSERT_EQ(c.max ? pmax.top() : pmin.top(), h.items[0]);
      }
    }
    std::vector<int> drained;
    auto keep = [&](int s) { drained.push_back(s); };
    c.max ? pmax.drain(keep) : pmin.drain(keep);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(std::set<int>(drained.begin(), drained.end()), pending);
    EXPECT_EQ(drained.size(), pending.size());
    for (uint64_t wd : words) ASSERT_EQ(wd, 0u) << "m=" << c.m;
  }
}

// The solves push a list that they read from the front of the same array: a
// push must write no slot beyond the new count, so the unread rest of the list
// survives and the pops come out sorted.
TEST(SolveHeaps, APushLeavesTheSlotsBeyondTheCountAlone) {
  for (bool max : {true, false}) {
    std::mt19937 rng(max ? 3 : 4);
    std::vector<int> items(777);
    for (int &v : items) v = static_cast<int>(rng() % 500);
    std::vector<int> want = items;
    std::sort(want.begin(), want.end());
    if (max) std::reverse(want.begin(), want.end());
    IntHeap h{static_cast<int>(items.size()), 0, items.data()};
    std::vector<int> copy = items;
    for (size_t q = 0; q < copy.size(); ++q) {
      int v = items[q];
      ASSERT_EQ(v, copy[q]) << "slot " << q << " was overwritten before it was read";
      max ? luk::heap_push_max(&h, v) : luk::heap_push_min(&h, v);
    }
    for (int w : want) ASSERT_EQ(max ? luk::heap_pop_max(&h) : luk::heap_pop_min(&h), w);
  }
}

// The zero-run scans of the sweeps: on every pattern (runs shorter and longer
// than the blocks they pass, negative zeros, NaN, values at both ends, any
// window [lo, hi)) they name the index the plain element-by-element scan names,
// in double and in the extended type.
template <class V> void check_zero_scans() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937 rng(41);
  for (int round = 0; round < 400; ++round) {
    const int n = 1 + static_cast<int>(rng() % 70);
    const int density = 1 + static_cast<int>(rng() % 30);  // one value in `density`
    std::vector<V> z(n, V(0));
    for (int i = 0; i < n; ++i) {
      int pick = static_cast<int>(rng() % (4 * density));
      if (pick == 0) z[i] = static_cast<V>(1.0 + i);
      else if (pick == 1) z[i] = static_cast<V>(-0.0);
      else if (pick == 2 && density > 20) z[i] = static_cast<V>(nan);
      else if (pick == 3) z[i] = static_cast<V>(-1e-300);
    }
    const int lo = static_cast<int>(rng() % n);
    const int hi = lo + static_cast<int>(rng() % (n - lo + 1));
    for (int k = lo - 1; k < hi; ++k) {
      int down = k;
      while (down >= lo && z[down] == 0) --down;
      ASSERT_EQ(luk::last_nonzero_down(z.data(), k, lo), down) << "n " << n << " lo " << lo << " k " << k;
    }
    for (int k = lo; k <= hi; ++k) {
      int up = k;
      while (up < hi && z[up] == 0) ++up;
      ASSERT_EQ(luk::first_nonzero_up(z.data(), k, hi), up) << "n " << n << " hi " << hi << " k " << k;
    }
  }
}

TEST(SolveSweeps, ZeroRunScansNameTheIndexOfThePlainScan) {
  check_zero_scans<double>();
  check_zero_scans<long double>();
}

// The slot search of the rows and column lists, four entries at a time, names
// the slot of the plain scan: lists of every length 1..40 around the widths of
// the compares, the wanted entry at every place, earlier entries that differ
// only in their sign bit or by one, repeats of the wanted entry after the
// first, and -1 (a free slot) as the wanted entry.  The list sits at the end of
// its array, so a read past the given count would leave it.
TEST(SolveSweeps, SlotSearchNamesTheSlotOfThePlainScan) {
  std::mt19937 rng(11);
  for (int n = 1; n <= 40; ++n) {
    for (int at = 0; at < n; ++at) {
      for (int32_t v : {0, 7, -1, 1 << 30, std::numeric_limits<int32_t>::min()}) {
        std::vector<int32_t> a(static_cast<size_t>(n));
        for (int t = 0; t < n; ++t) {
          int32_t x;
          do {
            const uint32_t r = rng();
            x = r % 3 == 0 ? (v ^ static_cast<int32_t>(0x80000000u)) : r % 3 == 1 ? v + 1 : static_cast<int32_t>(r);
          } while (x == v);
          a[static_cast<size_t>(t)] = x;
        }
        a[static_cast<size_t>(at)] = v;
        if (at + 1 < n && rng() % 2) a[static_cast<size_t>(n - 1)] = v;
        int64_t plain = 0;
        while (a[static_cast<size_t>(plain)] != v) ++plain;
        ASSERT_EQ(plain, at);
        ASSERT_EQ(luk::first_equal(a.data(), n, v), plain) << "n " << n << " at " << at << " v " << v;
      }
    }
  }
}

namespace {

// One basis update on p (column q enters where its solve is largest, when
// that entry exceeds 1e-2); false when nothing changes.
bool enter_column(Environment *env, Lp &p, int q) {
  int st = 0;
  const bool entered = ftest::enter_column(env, p, q, 1e-2, &st);
  EXPECT_EQ(st, 0);
  return entered;
}

bool same_solves(Environment *env, Lp &a, Lp &b) {
  const int m = a.m;
  std::vector<double> r(m), x1(m), x2(m);
  for (int i = 0; i < m; ++i) r[i] = std::cos(0.7 * i + 0.2);
  lu_ftran_dense_of_variant(a.lp.factor, x1.data(), r.data(), env_counter(env));
  lu_ftran_dense_of_variant(b.lp.factor, x2.data(), r.data(), env_counter(env));
  if (std::memcmp(x1.data(), x2.data(), sizeof(double) * m) != 0) return false;
  lu_btran_dense_of_variant(a.lp.factor, x1.data(), r.data(), env_counter(env));
  lu_btran_dense_of_variant(b.lp.factor, x2.data(), r.data(), env_counter(env));
  return std::memcmp(x1.data(), x2.data(), sizeof(double) * m) == 0;
}

// The U row files agree slot for slot: the same index in every slot up to the
// last one U rows may use, the same value in every slot that holds an entry.
template <class F> bool same_row_file(const F *s, const F *t) {
  if (t->u_row_capacity != s->u_row_capacity || t->u_row_used != s->u_row_used) return false;
  const int64_t top = std::min<int64_t>(s->u_row_capacity, s->row_capacity);
  for (int64_t q = 0; q <= top; ++q) {
    if (t->row_index[q] != s->row_index[q]) return false;
    if (s->row_index[q] != -1 && t->row_value[q] != s->row_value[q]) return false;
  }
  return true;
}

}  // namespace

// The copy a trial starts from, taken after every update of the source into a
// problem whose own factor went on with other updates since the last copy:
// the copy solves bit for bit as the source, and the same update on both keeps
// them so.  The row file is kept tight, so updates run out of room in it.
TYPED_TEST(LuVariant, ACopyTakenBetweenUpdatesSolvesAndUpdatesAsItsSource) {
  for (double filemul : {3.0, 1.05}) {
    vtest::TestEnv env;
    const int m = 120;
    auto g = ftest::lp_like_basis(m, 30, 3, 0.2, 17);
    const int first_extra = static_cast<int>(g.cols.size());
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> row(0, m - 1);
    std::uniform_real_distribution<double> val(0.5, 2.0);
    for (int j = 0; j < 120; ++j) {
      std::set<int> rows;
      while (rows.size() < 6) rows.insert(row(rng));
      Column c;
      for (int r : rows) c.push_back({r, val(rng) * (rng() % 2 ? 1 : -1)});
      g.cols.push_back(c);
    }
    Lp a(env, m, g.cols, g.senses);
    Lp b(env, m, g.cols, g.senses);
    a.data.rfilemul = b.data.rfilemul = filemul;
    ftest::use_variant<TypeParam>(env);
    // The head's logical columns follow the added structural ones.
    for (int k = 0; k < m; ++k) a.head[k] = g.head[k] < first_extra ? g.head[k] : g.head[k] + 120;
    for (int k = 0; k < m; ++k) a.cstat[a.head[k]] = 1;
    double mk = 0.01;
    ASSERT_EQ(lu_factor_basis(env, &a.lp, &mk, 1, nullptr, 1e-13, nullptr), 0);
    int copies = 0, moved = 0;
    for (int j = 0; j + 1 < 120; j += 2) {
      // The trial: a copy, one update of its own, then the source's next update.
      b.head = a.head;
      b.cstat = a.cstat;
      ASSERT_EQ(lu_copy_factor_of_variant(env, &b.lp, a.lp.factor), 0);
      ASSERT_TRUE(same_solves(env, a, b)) << filemul << " copy before column " << j;
      ASSERT_TRUE(same_row_file(luk::body<TypeParam>(a.lp.factor), luk::body<TypeParam>(b.lp.factor)))
          << filemul << " copy before column " << j;
      ++copies;
      enter_column(env, b, first_extra + j + 1);
      b.head = a.head;
      b.cstat = a.cstat;
      ASSERT_EQ(lu_copy_factor_of_variant(env, &b.lp, a.lp.factor), 0);
      bool entered = enter_column(env, a, first_extra + j);
      if (entered) enter_column(env, b, first_extra + j);
      ASSERT_TRUE(same_solves(env, a, b)) << filemul << " update with column " << j;
      if (luk::body<TypeParam>(a.lp.factor)->growth_a) ++moved;
    }
    EXPECT_EQ(copies, 60);
    EXPECT_GT(moved, 0) << filemul;
  }
}
