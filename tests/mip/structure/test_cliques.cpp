// The clique table, its extension kernel, growth, domination, merging and the
// fixings and equivalences cliques imply: table invariants, small crafted
// tables, brute force over generated models (every clique, fixing and link
// holds at every feasible point) and the known optimal points of MIPLIB
// models (every clique of the root passes holds there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mip/structure/cliques.h"
#include "presolve/integer/link_forest.h"
#include "mip/records/object.h"
#include "mip/records/row_view.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/env.h"
#include "runtime/runtime.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

using Lits = std::vector<int32_t>;
int32_t P(int j) { return j + 1; }      // x_j
int32_t N(int j) { return -(j + 1); }   // 1 - x_j

// Every invariant of a table with storage; with rebuilt also those a rebuild
// establishes (no empty clique, sorted members, exact kind counts).
void expect_invariants(const CliqueTable *table, bool rebuilt) {
  const CliqueTable *t = mip_clique_storage(table);
  std::map<std::pair<int32_t, int>, int> held, listed;
  std::map<int32_t, int> occurrences;
  int64_t members = 0;
  int kinds[CLIQUE_KINDS] = {};
  for (int q = 0; q < mip_clique_count(t); ++q) {
    const int s = mip_clique_size(t, q);
    members += s;
    const int32_t *m = mip_clique_members(t, q);
    for (int i = 0; i < s; ++i) {
      ++held[{m[i], q}];
      ++occurrences[m[i]];
    }
    if (rebuilt) {
      EXPECT_GT(s, 0) << "clique " << q;
      EXPECT_TRUE(std::is_sorted(m, m + s)) << "clique " << q;
      ++kinds[mip_clique_kind(t, q)];
    }
  }
  EXPECT_EQ(members, mip_clique_total_members(t));
  // Deleted cliques (size 0) keep their list entries until a rebuild; every
  // other list entry is an occurrence, and with lists off the counts are.
  const bool lists = t->literal_lists[0] != nullptr;
  for (int j = 0; j < mip_clique_num_columns(t); ++j) {
    for (CliquePolarity p : {CLIQUE_NEGATIVE, CLIQUE_POSITIVE}) {
      const int32_t l = clique_literal(j, p);
      const int expected = occurrences.count(l) ? occurrences.at(l) : 0;
      const int count = mip_clique_literal_count(t, j, p);
      if (!lists || rebuilt) {
        EXPECT_EQ(count, expected) << "literal " << l;
      }
      if (!lists) continue;
      const int32_t *list = mip_clique_literal_list(t, j, p);
      EXPECT_TRUE(count == 0 || list != nullptr) << "literal " << l;
      for (int e = 0; e < count; ++e)
        if (mip_clique_size(t, list[e]) > 0) ++listed[{l, list[e]}];
      if (rebuilt) {
        EXPECT_TRUE(count == 0 || std::is_sorted(list, list + count)) << "literal " << l;
      }
    }
  }
  if (t->literal_lists[0]) {
    EXPECT_EQ(held, listed);
  }
  if (rebuilt) {
    for (int k = 0; k < CLIQUE_KINDS; ++k) EXPECT_EQ(mip_clique_kind_count(t, k), kinds[k]) << "kind " << k;
  }
}

double bit(uint32_t x, int j) { return static_cast<double>((x >> j) & 1); }
double literal_value(int32_t l, uint32_t x) { return l > 0 ? bit(x, l - 1) : 1.0 - bit(x, -l - 1); }

// A table built from clique lists (kind 0 unless given) and rebuilt.
struct Table {
  vtest::TestEnv env;
  CliqueTable *t = nullptr;
  std::vector<double> lower, upper;
  Table(int n, const std::vector<Lits> &cliques, const std::vector<int> &kinds = {}) : lower(n, 0.0), upper(n, 1.0) {
    EXPECT_EQ(mip_clique_table_create(env, &t, n, 1, nullptr), 0);
    for (size_t i = 0; i < cliques.size(); ++i)
      EXPECT_EQ(mip_clique_table_add(env, t, static_cast<int>(cliques[i].size()), cliques[i].data(),
                                     i < kinds.size() ? kinds[i] : 0, nullptr, nullptr),
                0);
    EXPECT_EQ(mip_clique_table_rebuild(env, t, nullptr, nullptr), 0);
  }
  ~Table() { mip_clique_table_free(&t, nullptr); }
  // The live cliques as sorted literal sets.
  std::vector<Lits> cliques() const {
    std::vector<Lits> out;
    for (int q = 0; q < mip_clique_count(t); ++q) {
      if (mip_clique_size(t, q) == 0) continue;
      Lits c(mip_clique_members(t, q), mip_clique_members(t, q) + mip_clique_size(t, q));
      std::sort(c.begin(), c.end());
      out.push_back(c);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// A MIP object over a table (bounds and the table are all the passes read).
struct TableMip : Table {
  MipObject *mip = nullptr;
  TableMip(int n, const std::vector<Lits> &cliques, const std::vector<int> &kinds = {}) : Table(n, cliques, kinds) {
    mip = static_cast<MipObject *>(mem_calloc(env->allocator, 1, sizeof(MipObject)));
    mip->cliques = t;
    mip->lower_bounds = lower.data();
    mip->upper_bounds = upper.data();
  }
  ~TableMip() {
    mip->cliques = nullptr;
    mem_free(env->allocator, &mip);
  }
};

// ---------------------------------------------------------------------------
// The table

TEST(CliqueTable, CapacityGrowsByHalf) {
  vtest::TestEnv env;
  CliqueTable *t = nullptr;
  ASSERT_EQ(mip_clique_table_create(env, &t, 4, 1, nullptr), 0);
  EXPECT_EQ(t->capacity, 100);
  const Lits c = {P(0), N(1)};
  for (int i = 0; i < 151; ++i) ASSERT_EQ(mip_clique_table_add(env, t, 2, c.data(), 3, nullptr, nullptr), 0);
  EXPECT_EQ(t->capacity, 225);
  EXPECT_EQ(mip_clique_count(t), 151);
  EXPECT_EQ(mip_clique_literal_count(t, 0, CLIQUE_POSITIVE), 151);
  EXPECT_EQ(mip_clique_literal_count(t, 1, CLIQUE_NEGATIVE), 151);
  EXPECT_EQ(mip_clique_literal_count(t, 0, CLIQUE_NEGATIVE), 0);
  expect_invariants(t, false);
  mip_clique_table_free(&t, nullptr);
  EXPECT_EQ(t, nullptr);
}

// A failed addition (the pool needs a new chunk and the allocator refuses it)
// leaves no trace: its number is in no literal list, and the next addition,
// which takes that number, finds the lists exact.  Every allocation of a long
// sequence of additions is made to fail once in turn.
TEST(CliqueTable, FailedAdditionLeavesTheListsExact) {
  std::mt19937 rng(7);
  int failures = 0;
  for (int budget = 3; budget < 40; ++budget) {
    vtest::FailingEnv fe(budget);
    fe.fa.fail_once = true;
    Environment *env = &fe.env;
    CliqueTable *t = nullptr;
    if (mip_clique_table_create(env, &t, 60, 1, nullptr) != 0) {
      mip_clique_table_free(&t, nullptr);
      continue;
    }
    for (int round = 0; round < 400; ++round) {
      Lits c;
      const int k = 2 + static_cast<int>(rng() % 40);
      for (int i = 0; i < k; ++i) c.push_back((rng() % 2 ? 1 : -1) * static_cast<int32_t>(1 + rng() % 60));
      const int before = mip_clique_count(t);
      const int64_t members = mip_clique_total_members(t);
      const int st = mip_clique_table_add(env, t, k, c.data(), 0, nullptr, nullptr);
      if (st != 0) {
        ++failures;
        EXPECT_EQ(mip_clique_count(t), before);
        EXPECT_EQ(mip_clique_total_members(t), members);
        expect_invariants(t, false);
        if (::testing::Test::HasFailure()) break;
      }
    }
    expect_invariants(t, false);
    EXPECT_EQ(mip_clique_table_rebuild(env, t, nullptr, nullptr), 0);
    expect_invariants(t, true);
    mip_clique_table_free(&t, nullptr);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(failures, 0) << "no addition was made to fail";
}

TEST(CliqueTable, RebuildDropsLiteralsFixedToZero) {
  Table tb(4, {{P(0), P(1)}, {N(0), P(2), P(3)}, {P(1), N(3)}, {}});
  // Column 0 at 1: its negative literal goes; column 3 at 0: its positive goes.
  tb.lower[0] = 1.0;
  tb.upper[3] = 0.0;
  ASSERT_EQ(mip_clique_table_rebuild(tb.env, tb.t, tb.lower.data(), tb.upper.data()), 0);
  const std::vector<Lits> expect = {{N(3), P(1)}, {P(0), P(1)}, {P(2)}};
  EXPECT_EQ(tb.cliques(), expect);
  expect_invariants(tb.t, true);
  // Without bounds nothing but empty cliques goes; lists are switched on.
  vtest::TestEnv env;
  CliqueTable *t = nullptr;
  ASSERT_EQ(mip_clique_table_create(env, &t, 3, 0, nullptr), 0);
  const Lits a = {P(2), N(0)}, none = {};
  ASSERT_EQ(mip_clique_table_add(env, t, 2, a.data(), 1, nullptr, nullptr), 0);
  ASSERT_EQ(mip_clique_table_add(env, t, 0, none.data(), 0, nullptr, nullptr), 0);
  EXPECT_EQ(mip_clique_literal_list(t, 2, CLIQUE_POSITIVE), nullptr);
  ASSERT_EQ(mip_clique_table_rebuild(env, t, nullptr, nullptr), 0);
  EXPECT_EQ(mip_clique_count(t), 1);
  EXPECT_EQ(mip_clique_members(t, 0)[0], N(0));
  ASSERT_NE(mip_clique_literal_list(t, 2, CLIQUE_POSITIVE), nullptr);
  expect_invariants(t, true);
  mip_clique_table_free(&t, nullptr);
}

TEST(CliqueTable, ViewAndDeepCopyAnswerAsTheSource) {
  Table tb(5, {{P(0), P(1), N(4)}, {N(0), P(2)}, {P(3), P(4)}}, {0, 1, 2});
  vtest::TestEnv env;
  CliqueTable *view = nullptr, *deep = nullptr;
  ASSERT_EQ(mip_clique_table_copy(env, &view, tb.t, 0, nullptr), 0);
  ASSERT_EQ(mip_clique_table_copy(env, &deep, tb.t, 1, nullptr), 0);
  for (const CliqueTable *c : {view, deep}) {
    ASSERT_EQ(mip_clique_count(c), mip_clique_count(tb.t));
    EXPECT_EQ(mip_clique_total_members(c), mip_clique_total_members(tb.t));
    for (int q = 0; q < mip_clique_count(c); ++q) {
      ASSERT_EQ(mip_clique_size(c, q), mip_clique_size(tb.t, q));
      EXPECT_EQ(mip_clique_kind(c, q), mip_clique_kind(tb.t, q));
      EXPECT_TRUE(std::equal(mip_clique_members(c, q), mip_clique_members(c, q) + mip_clique_size(c, q),
                             mip_clique_members(tb.t, q)));
    }
    for (int j = 0; j < 5; ++j)
      for (CliquePolarity p : {CLIQUE_NEGATIVE, CLIQUE_POSITIVE})
        EXPECT_EQ(mip_clique_literal_count(c, j, p), mip_clique_literal_count(tb.t, j, p));
    for (int k = 0; k < CLIQUE_KINDS; ++k) EXPECT_EQ(mip_clique_kind_count(c, k), mip_clique_kind_count(tb.t, k));
  }
  // The deep copy is independent of its source.
  const Lits more = {P(1), P(2)};
  ASSERT_EQ(mip_clique_table_add(env, deep, 2, more.data(), 3, nullptr, nullptr), 0);
  EXPECT_EQ(mip_clique_count(tb.t), 3);
  EXPECT_EQ(mip_clique_count(view), 3);
  expect_invariants(deep, false);
  mip_clique_table_free(&view, nullptr);
  mip_clique_table_free(&deep, nullptr);
  EXPECT_EQ(mip_clique_count(tb.t), 3);
}

TEST(CliqueTable, DropColumnsTransferAndClear) {
  vtest::TestEnv env;
  Table tb(4, {{P(0), P(1)}, {P(1), N(2), P(3)}});
  const int32_t marks[] = {0, 1, 0, 0};
  mip_clique_drop_columns(env, tb.t, marks);
  EXPECT_EQ(mip_clique_size(tb.t, 0), 0);  // one literal left: empty
  EXPECT_EQ(mip_clique_size(tb.t, 1), 2);
  EXPECT_EQ(mip_clique_literal_count(tb.t, 1, CLIQUE_POSITIVE), 0);
  ASSERT_EQ(mip_clique_table_rebuild(env, tb.t, nullptr, nullptr), 0);
  expect_invariants(tb.t, true);
  // Transfer stops at the member limit and empties the scratch table.
  CliqueTable *scratch = nullptr;
  ASSERT_EQ(mip_clique_table_create(env, &scratch, 4, 1, nullptr), 0);
  const Lits a = {P(0), P(2)}, b = {N(0), N(3)};
  ASSERT_EQ(mip_clique_table_add(env, scratch, 2, a.data(), 3, nullptr, nullptr), 0);
  ASSERT_EQ(mip_clique_table_add(env, scratch, 2, b.data(), 3, nullptr, nullptr), 0);
  ASSERT_EQ(mip_clique_table_transfer(env, tb.t, &scratch, mip_clique_total_members(tb.t) + 1), 0);
  EXPECT_EQ(mip_clique_count(tb.t), 2);
  EXPECT_EQ(mip_clique_count(scratch), 0);
  ASSERT_NE(scratch->literal_lists[0], nullptr);
  expect_invariants(tb.t, false);
  mip_clique_table_free(&scratch, nullptr);
}

TEST(CliqueTable, MemberBudgetAndViolation) {
  vtest::TestEnv env;
  auto *mip = static_cast<MipObject *>(mem_calloc(env->allocator, 1, sizeof(MipObject)));
  mip->transformed_nonzeros = 0;
  mip->transformed_columns = 7;
  EXPECT_EQ(mip_clique_member_budget(env, mip), 101 + 14);
  mip->transformed_nonzeros = 50;
  EXPECT_EQ(mip_clique_member_budget(env, mip), 50 + 100 + 14);
  mem_free(env->allocator, &mip);
  const double x[] = {0.5, 0.25, 1.0};
  const Lits c = {P(0), N(1), P(2)};
  EXPECT_DOUBLE_EQ(mip_clique_violation(3, c.data(), x, nullptr), 0.5 + 0.75 + 1.0 - 1.0);
}

// ---------------------------------------------------------------------------
// Extension kernel

struct Kernel {
  std::vector<int32_t> in_set, work;
  std::vector<double> scores;
  explicit Kernel(int n) : in_set(2 * n, -1), work(2 * n + 128), scores(4 * n + 128) {}
};

TEST(CliqueKernel, ExtendsGreedilyWithinTheLimits) {
  struct Case {
    const char *what;
    std::vector<Lits> cliques;
    Lits set;
    int additions;
    std::vector<int> fixed;   // columns fixed (lower = upper = 0)
    Lits expect;              // the extended set, sorted
  };
  const std::vector<Case> cases = {
      {"a literal with only singleton cliques gains nothing", {{P(0)}, {P(0)}}, {P(0)}, 100, {}, {P(0)}},
      {"triangle", {{P(0), P(1)}, {P(0), P(2)}, {P(1), P(2)}}, {P(0), P(1)}, 100, {}, {P(0), P(1), P(2)}},
      {"fixed columns never enter", {{P(0), P(1)}, {P(0), P(2)}, {P(1), P(2)}}, {P(0), P(1)}, 100, {2},
       {P(0), P(1)}},
      {"a = 1 adds one literal",
       {{P(0), P(1), P(2), P(3)}, {P(4), P(0)}, {P(4), P(1)}, {P(4), P(2)}, {P(4), P(3)}},
       {P(4), P(0)}, 1, {}, {P(0), P(1), P(4)}},
      {"a candidate in conflict with one member only stays out", {{P(0), P(1)}, {P(0), N(2)}}, {P(0), P(1)}, 100, {},
       {P(0), P(1)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Table tb(6, c.cliques);
    for (int j : c.fixed) tb.upper[j] = 0.0;
    Kernel k(6);
    std::copy(c.set.begin(), c.set.end(), k.work.begin());
    int size = static_cast<int>(c.set.size());
    double measure = 0;
    mip_clique_extend_greedy(tb.env, tb.t, tb.lower.data(), tb.upper.data(), k.work.data(), &size, 0.0, c.additions,
                             nullptr, nullptr, nullptr, 0, k.scores.data(), k.in_set.data(), nullptr, &measure,
                             env_counter(tb.env));
    Lits got(k.work.begin(), k.work.begin() + size);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expect);
    EXPECT_TRUE(std::all_of(k.in_set.begin(), k.in_set.end(), [](int32_t f) { return f == -1; }));
  }
}

TEST(CliqueKernel, AnLpPointBelowTheThresholdSumAddsNothing) {
  Table tb(3, {{P(0), P(1)}, {P(0), P(2)}, {P(1), P(2)}});
  Kernel k(3);
  k.work[0] = P(0);
  k.work[1] = P(1);
  int size = 2;
  const double x[] = {0.3, 0.3, 0.3};
  uint64_t state = 1;
  double measure = 0;
  mip_clique_extend_greedy(tb.env, tb.t, tb.lower.data(), tb.upper.data(), k.work.data(), &size, 0.0, 100, x, &state,
                           nullptr, 0, k.scores.data(), k.in_set.data(), nullptr, &measure, env_counter(tb.env));
  EXPECT_EQ(size, 2);
  const double y[] = {0.5, 0.4, 0.4};
  mip_clique_extend_greedy(tb.env, tb.t, tb.lower.data(), tb.upper.data(), k.work.data(), &size, 0.0, 100, y, &state,
                           nullptr, 0, k.scores.data(), k.in_set.data(), nullptr, &measure, env_counter(tb.env));
  EXPECT_EQ(size, 3);
}

// Extending one stored clique: the table of the edge cases, by ordering words.
TEST(CliqueKernel, ExtendOneStoredClique) {
  for (int flags : {0, 1, 6, 0x102, 0x800, 11, 14, 0x300}) {
    SCOPED_TRACE(flags);
    {
      // An equality clique gives fixings and stays as it is.
      Table tb(3, {{P(0), P(1)}, {P(0), P(2)}, {P(1), P(2)}}, {CLIQUE_KIND_EQUALITY, 0, 0});
      Kernel k(3);
      std::vector<int32_t> counters(3, 0), touched(3);
      LiteralDegreeCache cache{};
      int extended = 0, removed = 0;
      double measure = 0;
      ASSERT_EQ(mip_clique_extend_one(tb.env, tb.t, tb.lower.data(), tb.upper.data(), k.scores.data(), flags, 0,
                                      k.work.data(), k.in_set.data(), &cache, counters.data(), touched.data(),
                                      &extended, &removed, &measure, env_counter(tb.env)),
                0);
      EXPECT_EQ(tb.upper[2], 0.0);
      EXPECT_EQ(mip_clique_size(tb.t, 0), 2);
      EXPECT_EQ(extended, 1);
      mip_clique_free_degree_cache(tb.env, &cache);
    }
    {
      Table tb(4, {{P(0), P(1)}, {P(0), P(2)}, {P(1), P(2)}, {P(0), P(3)}});
      Kernel k(4);
      std::vector<int32_t> counters(4, 0), touched(4);
      LiteralDegreeCache cache{};
      int extended = 0, removed = 0;
      double measure = 0;
      ASSERT_EQ(mip_clique_extend_one(tb.env, tb.t, tb.lower.data(), tb.upper.data(), k.scores.data(), flags, 0,
                                      k.work.data(), k.in_set.data(), &cache, counters.data(), touched.data(),
                                      &extended, &removed, &measure, env_counter(tb.env)),
                0);
      EXPECT_EQ(removed, 2);
      EXPECT_EQ(mip_clique_kind(tb.t, 0), CLIQUE_KIND_EXTENDED);
      EXPECT_TRUE(std::all_of(counters.begin(), counters.end(), [](int32_t c) { return c == 0; }));
      expect_invariants(tb.t, false);
      ASSERT_EQ(mip_clique_table_rebuild(tb.env, tb.t, tb.lower.data(), tb.upper.data()), 0);
      const std::vector<Lits> expect = {{P(0), P(1), P(2)}, {P(0), P(3)}};
      EXPECT_EQ(tb.cliques(), expect);
      mip_clique_free_degree_cache(tb.env, &cache);
    }
  }
}

// ---------------------------------------------------------------------------
// Domination, complementary literals, merging, implied fixings

TEST(CliquePasses, RemoveDominated) {
  {
    TableMip tm(3, {{P(0), P(1)}, {P(0), P(1), P(2)}});
    ASSERT_EQ(mip_clique_remove_dominated(tm.env, tm.mip, nullptr, 1e9), 0);
    const std::vector<Lits> expect = {{P(0), P(1), P(2)}};
    EXPECT_EQ(tm.cliques(), expect);
  }
  {
    // An equality clique inside a larger one: the larger one's other literal
    // is 0 and the larger clique goes.
    TableMip tm(3, {{P(0), P(1)}, {P(0), P(1), P(2)}}, {CLIQUE_KIND_EQUALITY, 0});
    ASSERT_EQ(mip_clique_remove_dominated(tm.env, tm.mip, nullptr, 1e9), 0);
    const std::vector<Lits> expect = {{P(0), P(1)}};
    EXPECT_EQ(tm.cliques(), expect);
    EXPECT_EQ(tm.upper[2], 0.0);
    EXPECT_EQ(mip_clique_kind(tm.t, 0), CLIQUE_KIND_EQUALITY);
  }
  {
    // Two equal cliques: one stays.
    TableMip tm(3, {{P(0), N(2)}, {N(2), P(0)}});
    ASSERT_EQ(mip_clique_remove_dominated(tm.env, tm.mip, nullptr, 1e9), 0);
    EXPECT_EQ(mip_clique_count(tm.t), 1);
    expect_invariants(tm.t, true);
  }
}

// A pass over long lists puts its work on the counter as it goes, so a
// deterministic limit stops it in the middle, with the limit's status.  The
// cliques are n - 1 copies of {x0, x1}: each one lies in every later copy and
// walks the shared list of x0 before one is found.
TEST(CliquePasses, RemoveDominatedStopsAtADeterministicLimit) {
  const int n = 1500;
  std::vector<Lits> cliques;
  for (int i = 1; i < n; ++i) cliques.push_back({P(0), P(1)});
  double whole = 0;
  {
    TableMip tm(n, cliques);
    const uint64_t c0 = env_counter(tm.env)->count;
    ASSERT_EQ(mip_clique_remove_dominated(tm.env, tm.mip, nullptr, 1e75), 0);
    whole = clk_ticks_from_units(env_counter(tm.env)->count - c0);
    EXPECT_EQ(mip_clique_count(tm.t), 1);
  }
  ASSERT_GT(whole, 2.0);
  TableMip tm(n, cliques);
  const uint64_t c0 = env_counter(tm.env)->count;
  ASSERT_EQ(env_push_limits_with(tm.env, 1e75, whole / 2), 0);
  EXPECT_EQ(mip_clique_remove_dominated(tm.env, tm.mip, nullptr, 1e75), 132);
  env_pop_limits(tm.env);
  const double used = clk_ticks_from_units(env_counter(tm.env)->count - c0);
  EXPECT_LT(used, 0.75 * whole);
  EXPECT_GE(used, 0.5 * whole);
  // Stopped half way: some copies are gone, the rest stay.
  EXPECT_GT(mip_clique_count(tm.t), 1);
  EXPECT_LT(mip_clique_count(tm.t), n - 1);
  expect_invariants(tm.t, true);
}

// Cliques {x0, xi} share the long list of x0 and none lies in another: each
// walk starts from its short list and ends there, so the pass's work grows
// linearly with the number of cliques, not with its square.
TEST(CliquePasses, RemoveDominatedWorkIsLinearOnALongSharedList) {
  auto work = [](int n) {
    std::vector<Lits> cliques;
    for (int i = 1; i < n; ++i) cliques.push_back({P(0), P(i)});
    cliques.push_back({P(0), P(1), P(2)});  // holds {x0, x1} and {x0, x2}
    TableMip tm(n, cliques);
    const uint64_t c0 = env_counter(tm.env)->count;
    EXPECT_EQ(mip_clique_remove_dominated(tm.env, tm.mip, nullptr, 1e75), 0);
    EXPECT_EQ(mip_clique_count(tm.t), n - 2);
    expect_invariants(tm.t, true);
    return static_cast<double>(env_counter(tm.env)->count - c0);
  };
  const double small = work(2000), large = work(8000);
  EXPECT_LT(large, 6.0 * small);
}

// The pass against a plain walk of its own: each clique, in index order,
// walks its members from the shortest literal list to the longest along the
// whole list of each (1 per column, 1 per clique passed, 2 per list entry
// visited, 1 per match, 3 per member walked, 3 per touched clique), and goes
// when another clique reaches all of its members.  Tables of many small
// cliques inside a few large ones, with duplicates and outsiders, in shuffled
// order: the cliques left are exactly those contained in no clique still
// there, and the work charged is the plain walk's plus the rebuild's.
TEST(CliquePasses, RemoveDominatedMatchesThePlainWalk) {
  struct Shape {
    int columns, hubs, hub_size, inside, outside;
  };
  const Shape shapes[] = {{30, 4, 10, 300, 40}, {60, 12, 8, 600, 200}, {20, 2, 14, 400, 10}, {80, 30, 5, 200, 400}};
  for (const Shape &shape : shapes) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE("columns " + std::to_string(shape.columns) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed * 7919 + static_cast<uint32_t>(shape.columns));
      const int n = shape.columns;
      auto random_clique = [&](int size) {
        std::vector<int> cols(n);
        for (int j = 0; j < n; ++j) cols[j] = j;
        std::shuffle(cols.begin(), cols.end(), rng);
        Lits c;
        for (int i = 0; i < size; ++i) c.push_back(rng() % 2 ? P(cols[i]) : N(cols[i]));
        return c;
      };
      std::vector<Lits> hubs, cliques;
      for (int h = 0; h < shape.hubs; ++h) hubs.push_back(random_clique(shape.hub_size));
      cliques = hubs;
      for (int i = 0; i < shape.inside; ++i) {
        Lits c = hubs[rng() % hubs.size()];
        std::shuffle(c.begin(), c.end(), rng);
        c.resize(1 + rng() % 4);
        cliques.push_back(c);
      }
      for (int i = 0; i < shape.outside; ++i) cliques.push_back(random_clique(2 + static_cast<int>(rng() % 2)));
      std::shuffle(cliques.begin(), cliques.end(), rng);
      TableMip tm(n, cliques);
      const CliqueTable *t = tm.t;
      const int count = mip_clique_count(t);
      ASSERT_EQ(count, static_cast<int>(cliques.size()));
      // What the table holds before the pass: members and literal lists.
      std::vector<Lits> members(count);
      for (int q = 0; q < count; ++q)
        members[q].assign(mip_clique_members(t, q), mip_clique_members(t, q) + mip_clique_size(t, q));
      auto list_of = [&](int32_t l) {
        const int j = clique_literal_column(l);
        const CliquePolarity p = l > 0 ? CLIQUE_POSITIVE : CLIQUE_NEGATIVE;
        const int32_t *list = mip_clique_literal_list(t, j, p);
        return std::vector<int32_t>(list, list + mip_clique_literal_count(t, j, p));
      };
      // The plain walk.
      std::vector<int> size(count), counter(count, 0);
      for (int q = 0; q < count; ++q) size[q] = static_cast<int>(members[q].size());
      WorkCounter sorting{0, 0};
      uint64_t work = 2 * static_cast<uint64_t>(n);
      int deleted = 0;
      for (int j = 0; j < count; ++j) {
        work += 1;
        const int G = size[j];
        if (G == 0) continue;
        std::vector<int32_t> walk = members[j];
        std::vector<double> keys;
        for (int32_t l : walk) keys.push_back(static_cast<double>(list_of(l).size()));
        if (G > 1) util_sort_double_int(G, keys.data(), walk.data(), &sorting);
        std::vector<int> touched;
        bool gone = false;
        for (int l = 0; l < G && !gone; ++l) {
          work += 3;
          bool matched = false;
          for (int32_t K : list_of(walk[l])) {
            work += 2;
            if (size[K] < G || counter[K] != l) continue;
            if (counter[K]++ == 0) touched.push_back(K);
            work += 1;
            if (K == j) continue;
            matched = true;
            if (counter[K] == G) {
              gone = true;
              break;
            }
          }
          if (!matched) break;
        }
        for (int K : touched) counter[K] = 0;
        work += 3 * touched.size();
        if (gone) {
          size[j] = 0;
          ++deleted;
        }
      }
      work += sorting.count;
      // The cliques left: those no other clique left holds.
      std::vector<Lits> expect;
      int64_t kept_members = 0;
      for (int q = 0; q < count; ++q) {
        if (size[q] == 0) continue;
        expect.push_back(members[q]);
        kept_members += size[q];
      }
      if (deleted > 0) work += 5 * static_cast<uint64_t>(count) + 9 * expect.size() + 12 * static_cast<uint64_t>(n) +
                               7 * static_cast<uint64_t>(kept_members) + 2;
      for (size_t a = 0; a < expect.size(); ++a)
        for (size_t b = 0; b < expect.size(); ++b)
          if (a != b) {
            EXPECT_FALSE(std::includes(expect[b].begin(), expect[b].end(), expect[a].begin(), expect[a].end()));
          }
      std::sort(expect.begin(), expect.end());
      ASSERT_GT(deleted, 0);
      const uint64_t c0 = env_counter(tm.env)->count;
      ASSERT_EQ(mip_clique_remove_dominated(tm.env, tm.mip, nullptr, 1e75), 0);
      EXPECT_EQ(env_counter(tm.env)->count - c0, work);
      EXPECT_EQ(tm.cliques(), expect);
      expect_invariants(tm.t, true);
    }
  }
}

TEST(CliquePasses, FixComplementary) {
  {
    TableMip tm(3, {{P(0), P(0), P(1)}});
    ASSERT_EQ(mip_clique_fix_complementary(tm.env, tm.mip, tm.t), 0);
    EXPECT_EQ(tm.upper[0], 0.0);
    EXPECT_EQ(tm.upper[1], 1.0);
  }
  {
    TableMip tm(4, {{P(0), N(0), P(1), N(2)}, {P(2), P(3)}});
    ASSERT_EQ(mip_clique_fix_complementary(tm.env, tm.mip, tm.t), 0);
    EXPECT_EQ(tm.upper[1], 0.0);
    EXPECT_EQ(tm.lower[2], 1.0);
    EXPECT_EQ(tm.lower[0], 0.0);
    EXPECT_EQ(tm.upper[0], 1.0);
    // The clique with both literals of column 0 is gone; x2 is fixed to 1,
    // and a literal fixed to 1 stays in its cliques.
    const std::vector<Lits> expect = {{P(2), P(3)}};
    EXPECT_EQ(tm.cliques(), expect);
  }
}

TEST(CliquePasses, MergeFixesAndAppends) {
  {
    // x0 forces both literals of column 1: x0 = 0.
    TableMip tm(2, {{P(0), P(1)}, {P(0), N(1)}});
    ASSERT_EQ(mip_clique_merge(tm.env, nullptr, tm.mip, tm.t, nullptr), 0);
    EXPECT_EQ(tm.upper[0], 0.0);
    EXPECT_EQ(tm.lower[1], 0.0);
    EXPECT_EQ(tm.upper[1], 1.0);
  }
  {
    // x0 forces x1, x2, x3 to 0: x0 joins {x1, x2, x3}.
    TableMip tm(4, {{P(0), P(1)}, {P(0), P(2)}, {P(0), P(3)}, {P(1), P(2), P(3)}});
    ASSERT_EQ(mip_clique_merge(tm.env, nullptr, tm.mip, tm.t, nullptr), 0);
    const std::vector<Lits> expect = {{P(0), P(1), P(2), P(3)}};
    EXPECT_EQ(tm.cliques(), expect);
    EXPECT_EQ(mip_clique_kind(tm.t, 0), CLIQUE_KIND_EXTENDED);
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(tm.lower[j] == 0.0 && tm.upper[j] == 1.0) << j;
  }
  {
    // An equality clique whose members x0 forces to 0: x0 = 0.
    TableMip tm(3, {{P(0), P(1)}, {P(0), P(2)}, {P(1), P(2)}}, {0, 0, CLIQUE_KIND_EQUALITY});
    ASSERT_EQ(mip_clique_merge(tm.env, nullptr, tm.mip, tm.t, nullptr), 0);
    EXPECT_EQ(tm.upper[0], 0.0);
  }
  {
    // A long chain: the search keeps its own stack.
    const int n = 5000;
    std::vector<Lits> chain;
    for (int j = 0; j + 1 < n; ++j) chain.push_back({P(j), N(j + 1)});  // x_j = 1 forces x_{j+1} = 1
    chain.push_back({P(n - 1), P(0)});                                   // and x_{n-1} = 1 forces x_0 = 0
    TableMip tm(n, chain);
    ASSERT_EQ(mip_clique_merge(tm.env, nullptr, tm.mip, tm.t, nullptr), 0);
    EXPECT_EQ(tm.upper[0], 0.0);
  }
}

// The literals that literal a forces true through a list of cliques: mark[c]
// is the polarity (1 positive) of column c's literal reached, or -1; false
// when both literals of some column are reached.
bool clique_closure(const std::vector<Lits> &cliques, int n, int32_t a, std::vector<int> *mark) {
  mark->assign(n, -1);
  (*mark)[std::abs(a) - 1] = a > 0 ? 1 : 0;
  std::vector<int32_t> queue{a};
  for (size_t h = 0; h < queue.size(); ++h) {
    const int32_t b = queue[h];
    for (const Lits &q : cliques) {
      if (std::count(q.begin(), q.end(), b) == 0) continue;
      for (int32_t m : q) {
        if (m == b) continue;
        const int c = std::abs(m) - 1, pol = m > 0 ? 0 : 1;   // -m is true
        if ((*mark)[c] == 1 - pol) return false;
        if ((*mark)[c] == -1) {
          (*mark)[c] = pol;
          queue.push_back(pol ? c + 1 : -(c + 1));
        }
      }
    }
  }
  return true;
}

// Merging on random tables: every fixing and every clique of the result holds
// at every point the input cliques allow; a literal whose implications force
// both literals of a column over the input table is fixed; and when a literal
// forces every member of an input clique to 0, the result still says so (it
// gained a clique holding both, or a chain of its cliques gives it).
TEST(CliquePasses, MergeOnRandomTablesIsSoundAndFindsWhatTheInputImplies) {
  int fixings = 0, full = 0, extended = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int n = 6 + static_cast<int>(rng() % 7);
    std::vector<Lits> input;
    std::vector<int> kinds;
    const int count = 4 + static_cast<int>(rng() % 10);
    for (int c = 0; c < count; ++c) {
      const int size = 2 + static_cast<int>(rng() % 3);
      std::vector<int> cols(n);
      for (int j = 0; j < n; ++j) cols[j] = j;
      std::shuffle(cols.begin(), cols.end(), rng);
      Lits q;
      for (int k = 0; k < size; ++k) q.push_back(rng() % 3 ? P(cols[k]) : N(cols[k]));
      input.push_back(q);
      kinds.push_back(rng() % 6 == 0 ? CLIQUE_KIND_EQUALITY : CLIQUE_KIND_ROW);
    }
    auto holds = [&](uint32_t x, const Lits &q, bool equality) {
      double sum = 0;
      for (int32_t l : q) sum += literal_value(l, x);
      return equality ? sum == 1.0 : sum <= 1.0;
    };
    std::vector<uint32_t> points;
    for (uint32_t x = 0; x < (1u << n); ++x) {
      bool ok = true;
      for (size_t c = 0; c < input.size() && ok; ++c) ok = holds(x, input[c], kinds[c] == CLIQUE_KIND_EQUALITY);
      if (ok) points.push_back(x);
    }
    TableMip tm(n, input, kinds);
    ASSERT_EQ(mip_clique_merge(tm.env, nullptr, tm.mip, tm.t, nullptr), 0);
    expect_invariants(tm.t, true);
    for (int q = 0; q < mip_clique_count(tm.t); ++q) extended += mip_clique_kind(tm.t, q) == CLIQUE_KIND_EXTENDED;
    for (uint32_t x : points) {
      for (int j = 0; j < n; ++j) {
        ASSERT_GE(bit(x, j), tm.lower[j]) << "column " << j;
        ASSERT_LE(bit(x, j), tm.upper[j]) << "column " << j;
      }
      for (int q = 0; q < mip_clique_count(tm.t); ++q) {
        const Lits c(mip_clique_members(tm.t, q), mip_clique_members(tm.t, q) + mip_clique_size(tm.t, q));
        ASSERT_TRUE(holds(x, c, mip_clique_kind(tm.t, q) == CLIQUE_KIND_EQUALITY)) << "clique " << q;
      }
    }
    auto is_false = [&](int32_t l) { return l > 0 ? tm.upper[l - 1] == 0.0 : tm.lower[-l - 1] == 1.0; };
    const std::vector<Lits> result = tm.cliques();
    for (int j = 0; j < n; ++j) {
      for (int32_t a : {N(j), P(j)}) {
        bool in_some = false;
        for (const Lits &q : input) in_some |= std::count(q.begin(), q.end(), a) > 0;
        if (!in_some) continue;
        std::vector<int> mark, now;
        if (!clique_closure(input, n, a, &mark)) {
          EXPECT_TRUE(is_false(a)) << "literal " << a;
          fixings += is_false(a);
          continue;
        }
        if (is_false(a)) continue;
        clique_closure(result, n, a, &now);
        for (size_t c = 0; c < input.size(); ++c) {
          bool all = true;
          for (int32_t m : input[c]) all &= mark[std::abs(m) - 1] == (m > 0 ? 0 : 1);
          if (!all) continue;
          ++full;
          EXPECT_NE(kinds[c], CLIQUE_KIND_EQUALITY) << "literal " << a << " empties an equality clique";
          for (int32_t m : input[c]) {
            if (is_false(m) || std::abs(m) - 1 == j) continue;
            EXPECT_EQ(now[std::abs(m) - 1], m > 0 ? 0 : 1) << "literal " << a << ", member " << m << " of clique " << c;
          }
        }
      }
    }
  }
  EXPECT_GT(fixings, 20);
  EXPECT_GT(full, 20);
  EXPECT_GT(extended, 20);
}

TEST(CliquePasses, NeighbourFixingsAndLinks) {
  struct Case {
    const char *what;
    std::vector<Lits> cliques;
    std::vector<std::pair<int, int>> fixed;  // (column, value)
    int linked;                              // column linked to column 0 (-1 none)
    double scale, offset;                    // x_linked = scale x_0 + offset
  };
  const std::vector<Case> cases = {
      {"x1 conflicts with x0 and its complement", {{P(0), P(1)}, {N(0), P(1)}}, {{1, 0}}, -1, 0, 0},
      {"x1 = 1 - x0", {{P(0), P(1)}, {N(0), N(1)}}, {}, 1, -1, 1},
      {"x1 = x0", {{P(0), N(1)}, {N(0), P(1)}}, {}, 1, 1, 0},
      {"a triangle alone", {{P(0), P(1), P(2)}}, {}, -1, 0, 0},
      // A clique holding both literals of column 0 says only that its other
      // members are 0; it does not make x0 = 0.
      {"both literals of one column", {{P(0), N(0)}, {N(0), P(2)}}, {}, -1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Table tb(3, c.cliques);
    vtest::TestEnv &env = tb.env;
    AffineLinkForest *forest = nullptr;
    ASSERT_EQ(mip_link_forest_create(env, &forest, 0, 3, 3), 0);
    const char types[] = "BBB";
    int changed = 0;
    ASSERT_EQ(mip_clique_probe_literals(env, tb.t, forest, types, tb.lower.data(), tb.upper.data(), 1e9, &changed),
              0);
    for (int j = 0; j < 3; ++j) {
      double lo = 0, up = 1;
      for (auto [col, v] : c.fixed)
        if (col == j) lo = up = v;
      EXPECT_EQ(tb.lower[j], lo) << "column " << j;
      EXPECT_EQ(tb.upper[j], up) << "column " << j;
    }
    AffineLinkForest *scc = nullptr;
    ASSERT_EQ(mip_link_forest_create(env, &scc, 0, 3, 3), 0);
    std::vector<double> lo2(3, 0.0), up2(3, 1.0);
    ASSERT_EQ(mip_clique_find_equivalences(env, tb.t, scc, types, lo2.data(), up2.data()), 0);
    for (AffineLinkForest *f : {forest, scc}) {
      if (c.linked < 0) {
        EXPECT_EQ(mip_link_forest_link_count(f), 0);
        continue;
      }
      EXPECT_EQ(mip_link_forest_link_count(f), 1);
      double s0 = 0, o0 = 0, s1 = 0, o1 = 0;
      const int r0 = mip_link_forest_resolve(env, f, 0, &s0, &o0);
      const int r1 = mip_link_forest_resolve(env, f, c.linked, &s1, &o1);
      ASSERT_EQ(r0, r1);
      // x_linked at x0 = 0 and x0 = 1 through the common root.
      for (double x0 : {0.0, 1.0}) {
        const double root = (x0 - o0) / s0;
        EXPECT_NEAR(s1 * root + o1, c.scale * x0 + c.offset, 1e-12);
      }
    }
    mip_link_forest_free(env, &forest);
    mip_link_forest_free(env, &scc);
  }
}

// ---------------------------------------------------------------------------
// Brute force over generated models

// A model of binaries and continuous columns, each continuous column in one
// row only, so that a binary point is feasible exactly when every row can be
// met by its continuous part.
struct SmallModel {
  int nb = 0, nc = 0;
  std::vector<std::vector<double>> rows;  // dense over nb + nc columns
  std::string sense;
  std::vector<double> rhs;
  std::vector<double> cub;                // upper bounds of the continuous columns (lower 0)
};

SmallModel generate(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  SmallModel m;
  m.nb = pick(5, 14);
  m.nc = pick(0, 3);
  const int n = m.nb + m.nc;
  const int rows = pick(3, 9);
  for (int c = 0; c < m.nc; ++c) m.cub.push_back(pick(1, 4));
  std::vector<int> cont_row(m.nc);
  for (int c = 0; c < m.nc; ++c) cont_row[c] = pick(0, rows - 1);
  for (int i = 0; i < rows; ++i) {
    std::vector<double> a(n, 0.0);
    std::vector<int> cols(m.nb);
    for (int j = 0; j < m.nb; ++j) cols[j] = j;
    std::shuffle(cols.begin(), cols.end(), rng);
    const int k = pick(2, std::min(m.nb, 6));
    const int kind = pick(0, 4);
    char s = 'L';
    double b = 0;
    if (kind == 0) {  // packing over literals
      int neg = 0;
      for (int x = 0; x < k; ++x) {
        const bool complement = rng() % 3 == 0;
        a[cols[x]] = complement ? -1 : 1;
        neg += complement;
      }
      b = 1 - neg;
    } else if (kind == 1) {  // partitioning
      for (int x = 0; x < k; ++x) a[cols[x]] = 1;
      s = 'E';
      b = 1;
    } else {  // knapsack-like, with signs
      double sum = 0, big = 0;
      for (int x = 0; x < k; ++x) {
        const double w = pick(1, 9) * (rng() % 4 == 0 ? -1 : 1);
        a[cols[x]] = w;
        if (w > 0) sum += w;
        big = std::max(big, std::fabs(w));
      }
      s = kind == 4 ? 'G' : 'L';
      b = s == 'L' ? pick(static_cast<int>(big), static_cast<int>(std::max(big, sum - 1))) : pick(1, 4);
    }
    for (int c = 0; c < m.nc; ++c)
      if (cont_row[c] == i) a[m.nb + c] = (rng() % 2 ? 1 : -1) * pick(1, 3);
    m.rows.push_back(a);
    m.sense.push_back(s);
    m.rhs.push_back(b);
  }
  return m;
}

// The binary points (bit j of an entry is x_j) at which the model is feasible.
std::vector<uint32_t> feasible_points(const SmallModel &m) {
  std::vector<uint32_t> out;
  for (uint32_t x = 0; x < (1u << m.nb); ++x) {
    bool ok = true;
    for (size_t i = 0; i < m.rows.size() && ok; ++i) {
      double act = 0, lo = 0, hi = 0;
      for (int j = 0; j < m.nb; ++j) act += m.rows[i][j] * ((x >> j) & 1);
      for (int c = 0; c < m.nc; ++c) {
        const double a = m.rows[i][m.nb + c];
        lo += std::min(0.0, a * m.cub[c]);
        hi += std::max(0.0, a * m.cub[c]);
      }
      const double r = m.rhs[i];
      if (m.sense[i] == 'L') ok = act + lo <= r + 1e-9;
      else if (m.sense[i] == 'G') ok = act + hi >= r - 1e-9;
      else ok = act + lo <= r + 1e-9 && act + hi >= r - 1e-9;
    }
    if (ok) out.push_back(x);
  }
  return out;
}

// The model loaded with its MIP object and search structures.
struct LoadedMip : vtest::DenseModel {
  MipObject *mip = nullptr;
  explicit LoadedMip(const SmallModel &m)
      : vtest::DenseModel(1, std::vector<double>(m.nb + m.nc, 1.0), std::vector<double>(m.nb + m.nc, 0.0),
                          upper(m), m.rows, m.sense, m.rhs) {
    std::string types(m.nb, 'B');
    types += std::string(m.nc, 'C');
    EXPECT_EQ(VRNcopyctype(env, lp, types.c_str()), 0);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    if (!L(lp)->mip) {
      EXPECT_EQ(mip_reset_problem_mip_data(E(env), L(lp)), 0);
    }
    EXPECT_EQ(mip_prepare_mip_object(E(env), L(lp), 0, 0, nullptr), 0);
    mip = L(lp)->mip->mip_object;
    EXPECT_EQ(mip_setup_search_structures(E(env), L(lp), mip), 0);
  }
  static std::vector<double> upper(const SmallModel &m) {
    std::vector<double> u(m.nb, 1.0);
    u.insert(u.end(), m.cub.begin(), m.cub.end());
    return u;
  }
};


TEST(CliqueBruteForce, EveryConclusionHoldsAtEveryFeasiblePoint) {
  int checked = 0, with_cliques = 0, with_fixings = 0, with_links = 0;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const SmallModel m = generate(seed);
    const auto points = feasible_points(m);
    LoadedMip lm(m);
    ASSERT_NE(lm.mip, nullptr);
    MipCliqueRootCounts counts{};
    int infeasible = 0;
    ASSERT_EQ(mip_clique_root_passes(E(lm.env), L(lm.lp), lm.mip, nullptr, &counts, &infeasible), 0);
    const CliqueTable *t = lm.mip->cliques;
    ASSERT_NE(t, nullptr);
    expect_invariants(t, true);
    EXPECT_EQ(counts.members, mip_clique_total_members(t));
    if (points.empty()) continue;
    EXPECT_EQ(infeasible, 0);
    ++checked;
    with_cliques += mip_clique_count(t) > 0;
    with_fixings += counts.fixings > 0;
    with_links += counts.links > 0;
    const double *lo = lm.mip->lower_bounds, *up = lm.mip->upper_bounds;
    AffineLinkForest *f = lm.mip->link_forest;
    for (uint32_t x : points) {
      for (int q = 0; q < mip_clique_count(t); ++q) {
        double sum = 0;
        for (int i = 0; i < mip_clique_size(t, q); ++i) sum += literal_value(mip_clique_members(t, q)[i], x);
        if (mip_clique_kind(t, q) == CLIQUE_KIND_EQUALITY) {
          ASSERT_EQ(sum, 1.0) << "equality clique " << q;
        } else {
          ASSERT_LE(sum, 1.0) << "clique " << q;
        }
      }
      for (int j = 0; j < m.nb; ++j) {
        ASSERT_GE(bit(x, j), lo[j]) << "lower bound of column " << j;
        ASSERT_LE(bit(x, j), up[j]) << "upper bound of column " << j;
      }
      for (int j = 0; f && j < m.nb; ++j) {
        double s = 0, o = 0;
        const int r = mip_link_forest_resolve(E(lm.env), f, j, &s, &o);
        if (r == j || r < 0 || r >= m.nb) continue;
        ASSERT_NEAR(bit(x, j), s * bit(x, r) + o, 1e-9) << "link of column " << j << " to " << r;
      }
    }
  }
  // The generator must reach what the passes conclude.
  EXPECT_GT(checked, 50);
  EXPECT_GT(with_cliques, 40);
  EXPECT_GT(with_fixings, 3);
  EXPECT_GT(with_links, 1);
}

// ---------------------------------------------------------------------------
// Known optimal points of MIPLIB models

using Model = miptest::MiplibModel;

class CliqueReference : public ::testing::TestWithParam<std::string> {};

TEST_P(CliqueReference, RootCliquesHoldAtTheKnownOptimum) {
  const std::string name = GetParam();
  Model m(name);
  ASSERT_EQ(m.read, 0);
  const auto xs = miptest::known_solution(m.env, m.lp, name);
  ASSERT_FALSE(xs.empty());
  ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, name, xs, 1e-6));

  Environment *e = E(m.env);
  vrnlp *p = L(m.lp);
  if (!p->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(e, p), 0);
  }
  ASSERT_EQ(mip_prepare_mip_object(e, p, 0, 0, nullptr), 0);
  MipObject *mip = p->mip->mip_object;
  ASSERT_EQ(mip_setup_search_structures(e, p, mip), 0);
  MipCliqueRootCounts counts{};
  int infeasible = 0;
  ASSERT_EQ(mip_clique_root_passes(e, p, mip, nullptr, &counts, &infeasible), 0);
  EXPECT_EQ(infeasible, 0);
  const CliqueTable *t = mip->cliques;
  ASSERT_NE(t, nullptr);
  expect_invariants(t, true);
  for (int q = 0; q < mip_clique_count(t); ++q) {
    double sum = 0;
    for (int i = 0; i < mip_clique_size(t, q); ++i) {
      const int32_t l = mip_clique_members(t, q)[i];
      sum += l > 0 ? xs[l - 1] : 1.0 - xs[-l - 1];
    }
    if (mip_clique_kind(t, q) == CLIQUE_KIND_EQUALITY) {
      EXPECT_NEAR(sum, 1.0, 1e-6) << "equality clique " << q;
    } else {
      EXPECT_LE(sum, 1.0 + 1e-6) << "clique " << q;
    }
  }
  const int n = VRNgetnumcols(m.env, m.lp);
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(xs[j], mip->lower_bounds[j] - 1e-6) << "clique fixing of column " << j;
    EXPECT_LE(xs[j], mip->upper_bounds[j] + 1e-6) << "clique fixing of column " << j;
  }
  AffineLinkForest *f = mip->link_forest;
  for (int j = 0; f && j < std::min(n, f->count); ++j) {
    double s = 0, o = 0;
    const int r = mip_link_forest_resolve(e, f, j, &s, &o);
    if (r != j) {
      EXPECT_NEAR(xs[j], s * xs[r] + o, 1e-6) << "clique link of column " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Miplib, CliqueReference,
                         ::testing::Values("p0033", "p0282", "stein27", "enigma", "misc03", "air03", "10teams",
                                           "p2756", "fixnet6", "mas76", "vpm1", "bell5", "khb05250", "rgn"));

}  // namespace

namespace {

// A table of more than 100000 members: the columns fall into groups of 40,
// and each group holds many random five-literal cliques over its columns, so
// that most pairs of a group conflict and growth finds longer cliques, but
// which ones depends on the order it tries them.
std::vector<Lits> large_table(unsigned seed, int n, int per_group) {
  std::mt19937 rng(seed);
  std::vector<Lits> out;
  for (int g0 = 0; g0 + 40 <= n; g0 += 40) {
    std::vector<int> cols(40);
    for (int k = 0; k < 40; ++k) cols[k] = g0 + k;
    for (int c = 0; c < per_group; ++c) {
      std::shuffle(cols.begin(), cols.end(), rng);
      Lits q;
      for (int k = 0; k < 5; ++k) q.push_back(P(cols[k]));
      out.push_back(q);
    }
  }
  return out;
}

struct GrowthResult {
  std::vector<Lits> cliques;
  std::vector<double> lower, upper;
  int changed = 0;
  int64_t members = 0;
  uint64_t work = 0;
};

GrowthResult grow(const std::vector<Lits> &cliques, int n, int threads, int ordering_param, double effort,
                  double budget = 2e5) {
  Table tab(n, cliques);
  VRNsetintparam(reinterpret_cast<VRNENVptr>(tab.env.env), 2198, ordering_param);
  GrowthResult r;
  const uint64_t before = env_counter(tab.env)->count;
  EXPECT_EQ(mip_clique_grow_parallel(tab.env, tab.t, tab.lower.data(), tab.upper.data(), &r.changed, threads, effort,
                                     budget),
            0);
  r.work = env_counter(tab.env)->count - before;
  EXPECT_EQ(mip_clique_table_rebuild(tab.env, tab.t, tab.lower.data(), tab.upper.data()), 0);
  expect_invariants(tab.t, true);
  r.cliques = tab.cliques();
  r.lower = tab.lower;
  r.upper = tab.upper;
  r.members = mip_clique_total_members(tab.t);
  return r;
}

}  // namespace

// With eight or more threads a large table races the three orderings: the
// result is the one of the ordering whose table ends with the fewest members
// (the lower worker index on a tie), the same on every run; with effort below
// 1 only the first two race; with fewer threads one worker runs.
TEST(CliqueGrowth, RaceOfOrderingsKeepsTheFewestMembers) {
  const int n = 6000;
  const std::vector<Lits> cliques = large_table(5, n, 150);
  int64_t total = 0;
  for (const Lits &q : cliques) total += static_cast<int64_t>(q.size());
  ASSERT_GT(total, 100000);
  // Each ordering alone (the parameter -1 gives ordering 0).
  const GrowthResult alone[3] = {grow(cliques, n, 1, -1, 1.0), grow(cliques, n, 1, 258, 1.0),
                                 grow(cliques, n, 1, 2048, 1.0)};
  // The orderings end differently, so the choice of the winner matters.
  EXPECT_NE(alone[0].members, alone[1].members);
  EXPECT_NE(alone[1].members, alone[2].members);
  for (int workers : {2, 3}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    int winner = 0;
    for (int i = 1; i < workers; ++i)
      if (alone[i].members < alone[winner].members) winner = i;
    const double effort = workers == 3 ? 1.0 : 0.5;
    const GrowthResult a = grow(cliques, n, 12, 0, effort), b = grow(cliques, n, 12, 0, effort);
    EXPECT_EQ(a.cliques, alone[winner].cliques);
    EXPECT_EQ(a.lower, alone[winner].lower);
    EXPECT_EQ(a.upper, alone[winner].upper);
    EXPECT_EQ(a.changed, alone[winner].changed);
    EXPECT_EQ(a.cliques, b.cliques);
    EXPECT_EQ(a.work, b.work);
    // The racing workers charge their private copies too: the race ran.
    EXPECT_GT(a.work, alone[winner].work);
  }
  // Four threads: no race, the sequential ordering 2048 of a large table at effort 1.
  const GrowthResult few = grow(cliques, n, 4, 0, 1.0);
  EXPECT_EQ(few.cliques, alone[2].cliques);
  EXPECT_EQ(few.work, alone[2].work);
}
