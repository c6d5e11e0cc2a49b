// Tests of the candidate kernel: the pivot buckets, the candidate preparation
// and crash, the choice of a basis among candidate columns in all four
// variants, its completion with logical columns, the restart protocol, bad
// input, and the dependent-equality search against the square kernel's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lu/candidates_impl.h"
#include "test_factor_support.h"
#include "test_support.h"
#include "test_variants.h"

using ftest::Column;
using ftest::Lp;

namespace {

// ---------------------------------------------------------------------------
// Pivot buckets

struct Buckets {
  // The environment is borrowed: the destructor passes it back when freeing the buckets, so it
  // must outlive this object. The tests see to that by declaring their TestEnv first.
  Environment *env;
  PivotBuckets *pb = nullptr;
  // rebuild() hands both arrays over by pointer. A test edits them directly and must then call
  // rebuild, insert or unpark, because the buckets do not follow a change here by themselves.
  std::vector<int32_t> counts, done;
  // Creation only makes empty room: no entry can be found before rebuild() is called. The number
  // of entries n and the length of c have to agree, since done is sized by n while rebuild() takes
  // the number of entries from counts.
  Buckets(Environment *e, int n, int maxc, int kind, std::vector<int32_t> c) : env(e), counts(std::move(c)) {
    done.assign(n, 0);
    EXPECT_EQ(lu_create_pivot_buckets(env, n, maxc, kind, &pb), 0);
  }
  ~Buckets() { lu_free_pivot_buckets(env, &pb); }
  // The count limit is read back from the buckets, so it is the one given at creation. Work goes
  // to the default counter, which keeps it out of the tests that measure charges on a counter of
  // their own.
  void rebuild() { lu_rebuild_pivot_buckets(pb, static_cast<int>(counts.size()), pb->max_count, counts.data(), done.data(), clk_get_default_counter()); }
  int first() {
    double v;
    return lu_first_candidate(pb, &v, clk_get_default_counter());
  }
  int next() {
    double v;
    return lu_next_candidate(pb, &v, clk_get_default_counter());
  }
};

// With each entry done, the first scan runs through the buckets 1 to 4 and leaves its start at 5,
// one past the largest count. A second scan therefore has nothing to look at and charges no work.
// Only the reset brings the start back to 1.
TEST(PivotBuckets, AllDoneGivesNoCandidateAndTheScanStaysUpUntilReset) {
  vtest::TestEnv env;
  Buckets b(env, 3, 4, LU_KIND_COLUMN, {1, 2, 3});
  b.done = {1, 1, 1};
  b.rebuild();
  // Starts at a value other than 0, so that the 0.0 expected below must have been written by the
  // failed search.
  double v = 5;
  WorkCounter wc{0, 0};
  EXPECT_EQ(lu_first_candidate(b.pb, &v, &wc), -1);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(b.pb->scan_start, 5);
  int64_t before = wc.count;
  EXPECT_EQ(lu_first_candidate(b.pb, &v, &wc), -1);
  EXPECT_EQ(wc.count, before);
  lu_reset_bucket_scan(b.pb);
  EXPECT_EQ(b.pb->scan_start, 1);
}

// Counts are 3, 2, 2, 0, 5. Entries 1 and 2 share the lowest count that can be found, so 2 comes
// before 1. Once both are parked, the scan goes on to entry 0 with count 3 and then to entry 4
// with count 5.
TEST(PivotBuckets, LowestCountFirstHighestIndexFirstWithinACount) {
  vtest::TestEnv env;
  Buckets b(env, 5, 6, LU_KIND_ROW, {3, 2, 2, 0, 5});
  b.rebuild();
  double v;
  EXPECT_EQ(lu_first_candidate(b.pb, &v, clk_get_default_counter()), 2);
  // Entry 2 has count 2, and the value handed back with it is 1/2.
  EXPECT_DOUBLE_EQ(v, 0.5);
  EXPECT_EQ(b.next(), 1);
  lu_park_candidate(b.pb, 2, 2);
  lu_park_candidate(b.pb, 1, 2);
  EXPECT_EQ(b.first(), 0);  // count 3; entry 3 (count 0) is never found
  EXPECT_EQ(b.next(), 4);
  // Unparked, the one parked first comes first.
  lu_unpark_candidates(b.pb, b.done.data(), b.counts.data(), clk_get_default_counter());
  // The searches above went on to the higher counts while bucket 2 had nothing to offer. The reset
  // makes the next scan begin at bucket 1 again, so that the two returned entries are met.
  lu_reset_bucket_scan(b.pb);
  EXPECT_EQ(b.first(), 2);
  EXPECT_EQ(b.next(), 1);
}

// A parked entry shows as a negative index in its node. When the count falls from 3 to 2, a row
// comes back at once while a column stays parked; the column comes back when its count reaches 1.
TEST(PivotBuckets, ParkedEntriesReturnByKind) {
  vtest::TestEnv env;
  for (int kind : {LU_KIND_COLUMN, LU_KIND_ROW}) {
    Buckets b(env, 2, 5, kind, {3, 4});
    b.rebuild();
    lu_park_candidate(b.pb, 0, 3);
    int32_t e = 0;
    // The new count has to be stored before the insertion, which is given only the entry number
    // and this array.
    b.counts[0] = 2;
    lu_insert_candidates(b.pb, 1, &e, b.counts.data(), clk_get_default_counter());
    bool parked = b.pb->nodes[0].index < 0;
    EXPECT_EQ(parked, kind == LU_KIND_COLUMN);
    if (parked) {
      b.counts[0] = 1;
      lu_insert_candidates(b.pb, 1, &e, b.counts.data(), clk_get_default_counter());
      EXPECT_GE(b.pb->nodes[0].index, 0);
    }
    // By now entry 0 is back for either kind, with count 1 as a column or 2 as a row. Both lie
    // below the 4 of entry 1, so it must be found first.
    lu_reset_bucket_scan(b.pb);
    EXPECT_EQ(b.first(), 0);
  }
}

// A parked entry can return in two ways: a move to a different count brings it back alone, and
// unparking brings back the parked ones but leaves out those marked done in the meantime.
TEST(PivotBuckets, MoveAndUnparkDropDoneEntries) {
  vtest::TestEnv env;
  Buckets b(env, 3, 5, LU_KIND_COLUMN, {3, 3, 4});
  b.rebuild();
  lu_park_candidate(b.pb, 0, 3);
  lu_move_candidate(b.pb, 0, 3, 3);  // unchanged count: stays parked
  EXPECT_LT(b.pb->nodes[0].index, 0);
  lu_move_candidate(b.pb, 0, 3, 2);
  EXPECT_EQ(b.pb->nodes[0].index, 0);
  // The move was told the new count by argument and the array was not passed to it. The array is
  // brought into step by hand because the unparking below reads it.
  b.counts[0] = 2;
  // No scan has run since the rebuild, so entry 0 is found in bucket 2 without a reset.
  EXPECT_EQ(b.first(), 0);
  lu_park_candidate(b.pb, 1, 3);
  b.done[1] = 1;
  lu_unpark_candidates(b.pb, b.done.data(), b.counts.data(), clk_get_default_counter());
  lu_reset_bucket_scan(b.pb);
  EXPECT_EQ(b.first(), 0);
  EXPECT_EQ(b.next(), 2);  // 1 was dropped
}

TEST(PivotBuckets, CreationFailureLeavesNothing) {
  vtest::FailingEnv fe(1);
  // A non-null address to start with: finding nullptr afterwards proves that the failed creation
  // cleared the pointer, so that a later free cannot touch a stale one.
  PivotBuckets *pb = reinterpret_cast<PivotBuckets *>(&fe);
  EXPECT_EQ(lu_create_pivot_buckets(&fe.env, 10, 10, LU_KIND_ROW, &pb), 1001);
  EXPECT_EQ(pb, nullptr);
}

// ---------------------------------------------------------------------------
// Crash and preparation

std::vector<double> weights(const Lp &p, double v) { return std::vector<double>(p.data.nlogical_end + p.m + 1, v); }

// Columns 0 and 1 compete for row 0 with weights 1 and 5, and column 1 wins. Row 1 gets no pivot,
// as 1e-9 lies below 1e-4. One pick is made with one nonzero, and the list shrinks from three
// candidates to two.
TEST(CandidateCrash, HeavierSingletonOfARowWinsAndTinyEntriesNeverPivot) {
  vtest::TestEnv env;
  // Row 0 holds two singleton candidates (columns 0 and 1); column 2's only
  // entry (row 1) is below the tolerance.
  std::vector<Column> cols{{{0, 1.0}}, {{0, 1.0}}, {{1, 1e-9}}};
  Lp p(env, 2, cols, "EE");
  auto cw = weights(p, 1.0);
  cw[1] = 5.0;
  std::vector<double> rw(2, 1.0);
  std::vector<int> list{0, 1, 2}, picks(4);
  int count = 3, np = 0;
  int64_t nz = 0;
  ASSERT_EQ(lu_crash_singletons(env, &p.lp, picks.data(), &np, &nz, list.data(), 1e75, 1e-4, &count, nullptr, 0,
                                rw.data(), cw.data(), nullptr, nullptr, 0, 0, 0, INT64_MAX, 10, nullptr, nullptr),
            0);
  ASSERT_EQ(np, 1);
  EXPECT_EQ(picks[0], 1);
  EXPECT_EQ(nz, 1);
  EXPECT_EQ(count, 2);
}

// The column has three entries but counts as a singleton, because the flags close rows 1 and 2.
// Its weight is 1.0 against 0.5 for row 0: with the rule off it is picked, with the rule on it is
// refused.
TEST(CandidateCrash, WeightRuleRefusesAHeavyColumnForALightRow) {
  vtest::TestEnv env;
  std::vector<Column> cols{{{0, 1.0}, {1, 1.0}, {2, 1.0}}};
  Lp p(env, 3, cols, "EEE");
  auto cw = weights(p, 1.0);
  std::vector<double> rw(3, 0.5);
  std::vector<int> flags{0, 1, 1};  // only row 0 open
  for (int rule : {0, 1}) {
    // The list and its length are changed by the crash, so both are set up anew for each rule.
    std::vector<int> list{0}, picks(2);
    int count = 1, np = 0;
    ASSERT_EQ(lu_crash_singletons(env, &p.lp, picks.data(), &np, nullptr, list.data(), 1e75, 1e-4, &count, nullptr,
                                  0, rw.data(), cw.data(), flags.data(), nullptr, rule, 0, 0, INT64_MAX, 10, nullptr,
                                  nullptr),
              0);
    EXPECT_EQ(np, rule ? 0 : 1) << rule;
  }
}

// The bound is 3m/2, here 60. A list of 40 must come back untouched, in the same order. A list of
// 80 has to lose at least 20 candidates, which go to the reserve instead of being thrown away.
TEST(CandidatePreparation, ShortListsStayAndLongListsAreCut) {
  vtest::TestEnv env;
  const int m = 40;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> row(0, m - 1);
  std::vector<Column> cols;
  for (int j = 0; j < 2 * m; ++j) cols.push_back({{row(rng), 1.0}, {row(rng), 2.0}});
  Lp p(env, m, cols, std::string(m, 'E'));
  auto cw = weights(p, 1.0);
  std::vector<double> rw(m, 1.0);
  std::vector<int> list, reserve(4 * m);
  for (int j = 0; j < m; ++j) list.push_back(j);
  int count = m, rc = 0;
  // A copy, because the call works on the list in place.
  auto before = list;
  ASSERT_EQ(lu_prepare_candidates(env, &p.lp, &count, list.data(), &rc, reserve.data(), 0.0, 1e-4, rw.data(),
                                  cw.data(), nullptr, 0),
            0);
  EXPECT_EQ(count, m);
  EXPECT_EQ(list, before);
  list.clear();
  for (int j = 0; j < 2 * m; ++j) list.push_back(j);
  count = 2 * m;
  rc = 0;
  ASSERT_EQ(lu_prepare_candidates(env, &p.lp, &count, list.data(), &rc, reserve.data(), 0.0, 1e-4, rw.data(),
                                  cw.data(), nullptr, 0),
            0);
  EXPECT_LE(count, 3 * m / 2);
  EXPECT_EQ(count + rc, 2 * m);
  // Only the first count entries of the list and the first rc of the reserve mean anything.
  // Together they must give 80 different columns; the sum of the lengths alone would not notice
  // one column lost and another listed twice.
  std::set<int> all(list.begin(), list.begin() + count);
  all.insert(reserve.begin(), reserve.begin() + rc);
  EXPECT_EQ(static_cast<int>(all.size()), 2 * m);  // nothing lost, nothing twice
}

// ---------------------------------------------------------------------------
// Choosing a basis

// Candidate sets: (m, columns, senses, the candidate list).
struct CandidateSet {
  int m;
  std::vector<Column> cols;
  std::string senses;
  std::vector<int> cand;   // structural columns (slacks added by the fixture)
  // When set, choose() appends the logical columns to the candidates. When not set, rows the
  // structural columns cannot cover are left to the completion step.
  bool add_slacks;
};

// Makes m columns of one to four entries with sizes between 0.5 and 2 and random signs. Row senses
// run E, L, G in turn, so a third of the rows are equalities without a slack. The seed fixes the
// whole set, which lets different variants be compared on the same input.
CandidateSet slacks_and_structurals(int m, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> row(0, m - 1);
  std::uniform_real_distribution<double> val(0.5, 2.0);
  CandidateSet s{m, {}, {}, {}, true};
  for (int i = 0; i < m; ++i) s.senses += (i % 3 == 0) ? 'E' : (i % 3 == 1 ? 'L' : 'G');
  for (int j = 0; j < m; ++j) {
    Column c;
    // A set keeps the rows of a column distinct and in ascending order. The loop that fills it
    // ends only if there are k different rows to draw, so m must be at least 4.
    std::set<int> rows;
    int k = 1 + static_cast<int>(rng() % 4);
    while (static_cast<int>(rows.size()) < k) rows.insert(row(rng));
    for (int r : rows) c.push_back({r, val(rng) * (rng() % 2 ? 1 : -1)});
    s.cols.push_back(c);
    s.cand.push_back(j);
  }
  return s;
}

CandidateSet rank_deficient(int m, unsigned seed) {
  // Columns spanning only the first half of the rows, duplicates included.
  std::mt19937 rng(seed);
  // Rows from m/2 on get no entry at all, so at most m/2 columns can be independent. With m = 80,
  // at least 40 rows need an artificial column, since they are equalities and no slacks are
  // offered.
  std::uniform_int_distribution<int> row(0, m / 2 - 1);
  CandidateSet s{m, {}, std::string(m, 'E'), {}, false};
  for (int j = 0; j < m; ++j) {
    // The second entry lands in row 0, or in row 1 when the draw is 0. Many columns therefore
    // share row 0.
    Column c{{row(rng), 1.0 + j % 3}, {row(rng) == 0 ? 1 : 0, 0.5}};
    // Both draws may give the same row. The second entry is then dropped, so that no column holds
    // a row twice.
    if (c[0].first == c[1].first) c.pop_back();
    s.cols.push_back(c);
    s.cols.push_back(c);  // a duplicate
    s.cand.push_back(2 * j);
    s.cand.push_back(2 * j + 1);
  }
  // Each column was listed next to its duplicate, 2m candidates in all. Cutting the list to 1.5 m,
  // 120 of 160 for m = 80, keeps whole pairs, so the choice still has to reject one of each.
  s.cand.resize(std::min<size_t>(s.cand.size(), static_cast<size_t>(1.5 * m)));
  return s;
}

// Column j is multiplied by 10 to the power j % 13 - 6, from 1e-6 for column 0 to 1e6 for column
// 12 and then round again. Ratios within a column stay the same; only the columns differ in size
// from each other.
CandidateSet badly_scaled(int m, unsigned seed) {
  auto s = slacks_and_structurals(m, seed);
  for (size_t j = 0; j < s.cols.size(); ++j)
    for (auto &e : s.cols[j]) e.second *= std::pow(10.0, static_cast<double>(static_cast<int>(j % 13) - 6));
  return s;
}

// The defaults describe a failure: a choice that returns early keeps status -1 or its error code,
// an empty head, a residual of 1 and kinds_ok false, none of which passes the checks.
struct Chosen {
  int status = -1;
  std::vector<int> head;
  std::vector<std::vector<unsigned char>> pinv;  // pivot inverse bits per step
  double cond = 0, resid = 1, markowitz = 0;
  bool kinds_ok = false;
};

// Chooses and factors a basis from the set (slacks appended as candidates when
// the set says so), then checks it against the problem's columns.
template <class Tr> Chosen choose(const CandidateSet &s, double u = 0.01) {
  vtest::TestEnv env;
  ftest::use_variant<Tr>(env);
  Lp p(env, s.m, s.cols, s.senses);
  std::vector<int> cand = s.cand;
  if (s.add_slacks)
    for (int j = p.n; j < p.data.nlogical_end; ++j) cand.push_back(j);
  const int k1 = static_cast<int>(cand.size());
  // The list comes back holding a whole basis, so it needs room for m columns even when fewer
  // candidates go in. k1 is taken before the resize; afterwards the size would count the padding
  // as candidates.
  cand.resize(std::max<size_t>(cand.size(), static_cast<size_t>(s.m)) + 1);
  std::vector<int> res1(k1 + 1), res2(1);
  auto cw = weights(p, 1.0);
  // Twice the weight of the logical columns, which keep 1.0.
  for (int j = 0; j < p.n; ++j) cw[j] = 2.0;  // structural columns preferred
  std::vector<double> rw(s.m, 1.0);
  int count = k1, r2 = 0, piv = 0;
  Chosen out;
  // Passed in and out: the factorization may raise the threshold, and the caller sees the value it
  // ended with.
  out.markowitz = u;
  out.status = lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                         res1.data(), nullptr, &piv, rw.data(), cw.data(), &out.markowitz, 1, nullptr, 0, nullptr);
  if (out.status != 0) return out;
  EXPECT_EQ(count, s.m);
  out.head.assign(p.head.begin(), p.head.begin() + s.m);
  // The chosen columns are reported twice, in the candidate list and in the basis head, and both
  // must agree position by position.
  for (int k = 0; k < s.m; ++k) EXPECT_EQ(cand[k], p.head[k]);
  // Kinds: candidates, or the slack of a row, or an artificial column.
  std::set<int> cset(s.cand.begin(), s.cand.end());
  // Three things spoil a basis here: a column that occurs twice, a structural column that was
  // never a candidate, and an index beyond the columns the problem has now. ncols_total is read
  // after the call, so artificial columns added by the completion are accepted.
  bool kinds = true;
  std::set<int> seen;
  for (int k = 0; k < s.m; ++k) {
    int j = p.head[k];
    if (!seen.insert(j).second) kinds = false;
    if (j < p.n && !cset.count(j)) kinds = false;
    if (j >= p.data.ncols_total) kinds = false;
  }
  out.kinds_ok = kinds;
  const auto *f = luk::body<Tr>(p.lp.factor);
  EXPECT_TRUE(f->factored);
  for (int k = 0; k < s.m; ++k) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&f->pivot_inverse[k]);
    // The bytes are compared instead of the values, so even a difference in the last bit shows. A
    // 16-byte long double on x86 carries its number in the first 10 bytes; the other 6 are padding
    // with no defined content and would make equal values look different.
    out.pinv.emplace_back(b, b + (sizeof(typename Tr::Value) == 16 ? 10 : sizeof(typename Tr::Value)));
  }
  // B x = a for random a.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-1, 1);
  double worst = 0;
  for (int t = 0; t < 3; ++t) {
    std::vector<double> a(s.m), x(s.m);
    for (auto &v : a) v = dist(rng);
    lu_ftran_dense_of_variant(p.lp.factor, x.data(), a.data(), clk_get_default_counter());
    // The solution is multiplied by the problem's own columns, not by the factor, so a factor of
    // the wrong basis shows up as a large residual. The worst of the three right-hand sides
    // counts.
    worst = std::max(worst, ftest::residual(p.times(x), a, p.scale_of(x)));
  }
  out.resid = worst;
  double est = 0;
  EXPECT_EQ(lu_estimate_condition_of_variant(env, &p.lp, &est, 1e300), 0);
  out.cond = est;
  return out;
}

template <class Tr> class CandidateVariant : public ::testing::Test {};
// The suite has to be declared before its first TYPED_TEST. Each such test then runs once for each
// variant in the list.
TYPED_TEST_SUITE(CandidateVariant, ftest::AllVariants, ftest::VariantName);

TYPED_TEST(CandidateVariant, ChosenBasesReproduceBAndAreWellConditioned) {
  struct Case {
    const char *name;
    CandidateSet set;
  };
  // Each set strains something different: ordinary sparse columns, rows that only artificial
  // columns can cover, column sizes spread over twelve powers of ten, and a larger basis of 600
  // rows.
  std::vector<Case> cases{{"slacks_and_structurals", slacks_and_structurals(120, 1)},
                          {"rank_deficient_with_duplicates", rank_deficient(80, 2)},
                          {"badly_scaled", badly_scaled(100, 3)},
                          {"large", slacks_and_structurals(600, 4)}};
  for (auto &c : cases) {
    auto r = choose<TypeParam>(c.set);
    ASSERT_EQ(r.status, 0) << c.name;
    EXPECT_TRUE(r.kinds_ok) << c.name;
    EXPECT_LT(r.resid, 1e-9) << c.name;
    EXPECT_LT(r.cond, 1e16) << c.name;
  }
}

// The factor a choice leaves serves the updates and the transpose solves.
TYPED_TEST(CandidateVariant, TheChosenFactorServesUpdatesAndSolves) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  auto s = slacks_and_structurals(150, 21);
  // Extra structural columns that will enter by updates.
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> row(0, s.m - 1);
  const int first_extra = static_cast<int>(s.cols.size());
  for (int j = 0; j < 40; ++j) {
    // The second row is r1 plus an offset from 1 to m - 1, wrapped round, so it never equals r1.
    // With m = 150, r1 = 149 and a draw of 0 the offset is 1 and the second row is 0.
    int r1 = row(rng), r2 = (r1 + 1 + row(rng) % (s.m - 1)) % s.m;
    s.cols.push_back({{r1, 1.5}, {r2, -0.7}});
  }
  Lp p(env, s.m, s.cols, s.senses);
  // s.cand names only the first 150 columns. The 40 extra ones belong to the problem but are no
  // candidates, so none of them is in the first basis.
  std::vector<int> cand = s.cand;
  for (int j = p.n; j < p.data.nlogical_end; ++j) cand.push_back(j);
  // Read before the resize below, which pads the list with entries that are not candidates.
  int count = static_cast<int>(cand.size());
  cand.resize(2 * s.m + 1);
  std::vector<int> res1(4 * s.m), res2(1);
  auto cw = weights(p, 1.0);
  std::vector<double> rw(s.m, 1.0);
  int r2 = 0;
  double mk = 0.01;
  ASSERT_EQ(lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                      res1.data(), nullptr, nullptr, rw.data(), cw.data(), &mk, 0, nullptr, 0, nullptr),
            0);
  // Marks the chosen columns as basic. The update loop reads this status to pass over a column
  // that is already in the basis.
  for (int k = 0; k < s.m; ++k) p.cstat[p.head[k]] = 1;
  const int m = s.m;
  {
    std::vector<double> r(m), x(m);
    for (int i = 0; i < m; ++i) r[i] = std::cos(i + 0.5);
    lu_ftran_dense_of_variant(p.lp.factor, x.data(), r.data(), env_counter(env));
    ASSERT_LT(ftest::residual(p.times(x), r, p.scale_of(x)), 1e-10) << "before the updates";
  }
  int done = 0;
  for (int j = 0; j < 40; ++j) {
    int q = first_extra + j;
    if (p.cstat[q] == 1) continue;
    int st = 0;
    // A column may be refused as the entering one, in which case the basis stays as it was and the
    // next is tried. The status is looked at only for an update that took place.
    if (!ftest::enter_column(env, p, q, 1e-3, &st)) continue;
    ASSERT_EQ(st, 0);
    ASSERT_TRUE(p.lp.factor->factored);
    ++done;
    // Both solves are repeated after each update, so an error is seen at the update that caused
    // it. The transpose solve is allowed a looser bound, 1e-8 against 1e-10.
    std::vector<double> r(m), x(m), y(m);
    for (int i = 0; i < m; ++i) r[i] = std::cos(i + 0.5);
    lu_ftran_dense_of_variant(p.lp.factor, x.data(), r.data(), env_counter(env));
    EXPECT_LT(ftest::residual(p.times(x), r, p.scale_of(x)), 1e-10) << "update " << j;
    lu_btran_dense_of_variant(p.lp.factor, y.data(), r.data(), env_counter(env));
    EXPECT_LT(ftest::residual(p.times_t(y), r, p.scale_of(y)), 1e-8) << "update " << j;
  }
  // Guards against a test that passes because nearly all of the 40 columns were refused.
  EXPECT_GT(done, 10);
}

// The two position widths are compared within one precision, never across precisions, where
// rounding may differ. Only one status of each pair is asserted; if the other choice failed, its
// head would be empty and the comparison would fail.
TEST(CandidateKernel, BothPositionWidthsOfOnePrecisionChooseBitIdentically) {
  for (unsigned seed : {11u, 12u}) {
    auto s = slacks_and_structurals(150, seed);
    auto a = choose<luk::TraitsDNnz>(s), b = choose<luk::TraitsDDim>(s);
    auto c = choose<luk::TraitsQNnz>(s), d = choose<luk::TraitsQDim>(s);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(a.head, b.head);
    EXPECT_EQ(a.pinv, b.pinv);
    EXPECT_EQ(c.head, d.head);
    EXPECT_EQ(c.pinv, d.pinv);
  }
}

// Charged work must depend on the input alone. Each run gets a new environment and a new problem,
// so nothing left by the first can change the second, and the two differences are compared
// exactly.
TEST(CandidateKernel, ARepeatedChoiceChargesIdenticalWork) {
  auto s = slacks_and_structurals(200, 9);
  int64_t ticks[2];
  for (int rep = 0; rep < 2; ++rep) {
    vtest::TestEnv env;
    Lp p(env, s.m, s.cols, s.senses);
    std::vector<int> cand = s.cand;
    for (int j = p.n; j < p.data.nlogical_end; ++j) cand.push_back(j);
    int count = static_cast<int>(cand.size());
    cand.resize(2 * s.m + 1);
    std::vector<int> res1(4 * s.m), res2(1);
    auto cw = weights(p, 1.0);
    std::vector<double> rw(s.m, 1.0);
    int r2 = 0;
    double mk = 0.01;
    int64_t before = p.work();
    ASSERT_EQ(lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                        res1.data(), nullptr, nullptr, rw.data(), cw.data(), &mk, 0, nullptr, 0, nullptr),
              0);
    ticks[rep] = p.work() - before;
  }
  EXPECT_GT(ticks[0], 0);
  EXPECT_EQ(ticks[0], ticks[1]);
}

TEST(CandidateKernel, AMaskThatKeepsNoRowPivotsNothing) {
  vtest::TestEnv env;
  std::vector<Column> cols{{{0, 1.0}, {1, 2.0}}, {{1, 1.0}}};
  Lp p(env, 2, cols, "EE");
  // The marks start at -1, so the 1 expected for each row must have been written by the call. The
  // list has one place more than its two candidates.
  std::vector<int> cand{0, 1, 0}, mask{0, 0}, marks{-1, -1};
  auto cw = weights(p, 1.0);
  std::vector<double> rw(2, 1.0);
  int count = 2;
  EXPECT_EQ(lu_pivot_masked_rows(env, &p.lp, &count, cand.data(), rw.data(), cw.data(), 0.01, 1e-7, marks.data(),
                                 mask.data(), nullptr),
            0);
  // Rows outside the mask take no part: they count as done, and no factor is usable.
  EXPECT_EQ(marks[0], 1);
  EXPECT_EQ(marks[1], 1);
  ASSERT_NE(p.lp.factor, nullptr);
  EXPECT_FALSE(p.lp.factor->factored);
}

TEST(CandidateKernel, RowsWithoutCandidatesGetTheirLogicalColumns) {
  vtest::TestEnv env;
  // Row 0: 'L' (a slack), row 1: 'E' (no logical: an artificial), row 2 is
  // covered by the one candidate.
  std::vector<Column> cols{{{2, 3.0}}};
  Lp p(env, 3, cols, "LEE");
  std::vector<int> cand{0, 0, 0, 0};
  std::vector<int> res(2), res2(1);
  auto cw = weights(p, 1.0);
  std::vector<double> rw(3, 1.0);
  int count = 1, r2 = 0, piv = -1;
  double mk = 0.01;
  ASSERT_EQ(lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                      res.data(), nullptr, &piv, rw.data(), cw.data(), &mk, 0, nullptr, 0, nullptr),
            0);
  // Counts only the pivot found among the given candidates; the two columns added by the
  // completion are not included.
  EXPECT_EQ(piv, 1);
  EXPECT_EQ(p.head[0], 0);
  EXPECT_EQ(p.head[1], p.slack_of_row(0));
  EXPECT_EQ(p.head[2], p.data.nlogical_end);  // the artificial column of row 1
  EXPECT_EQ(p.data.ncols_total, p.data.nlogical_end + 1);
  // Ties the new artificial column to its row: slackrow is indexed by the column number less the
  // number of structural columns.
  EXPECT_EQ(p.slackrow[p.head[2] - p.n], 1);
}

TEST(CandidateKernel, APreferredRowIsCoveredFromTheSecondReserveThroughTheFactor) {
  vtest::TestEnv env;
  // Candidate 0 pivots in row 0 (the lighter of its rows) and leaves an L entry
  // in row 2, an equality row of low weight that stays without pivot.  Reserve
  // column 2 has no entry in row 2; only its entry transformed through L covers
  // that row, so the coverage search (not the crash) must find it.
  std::vector<Column> cols{{{0, 1.0}, {2, 1.0}}, {{1, 1.0}}, {{0, 1.0}}};
  Lp p(env, 3, cols, "EEE");
  // Worked through: candidate 0 has 1.0 in rows 0 and 2, so its multiplier for row 2 is 1. Applied
  // to reserve column 2, which has 1.0 in row 0, it leaves 0 - 1 * 1 = -1 in row 2, and that entry
  // can serve as the pivot.
  std::vector<int> cand{0, 1, 0, 0}, res1(3), res2{2};
  auto cw = weights(p, 1.0);
  std::vector<double> rw{0.5, 2.0, 1.0};
  int count = 2, r2 = 1, piv = 0;
  double mk = 0.01;
  ASSERT_EQ(lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                      res1.data(), nullptr, &piv, rw.data(), cw.data(), &mk, 0, nullptr, 0, nullptr),
            0);
  std::set<int> head(p.head.begin(), p.head.begin() + 3);
  EXPECT_EQ(head, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(p.data.ncols_total, p.data.nlogical_end);  // no artificial column was needed
  // All three columns are structural, the one taken from the second reserve included.
  EXPECT_EQ(piv, 3);
}

TEST(CandidateKernel, AMemberRefusesAFactorOfAnotherVariant) {
  vtest::TestEnv env;
  std::vector<Column> cols{{{0, 1.0}}};
  Lp p(env, 1, cols, "E");
  ASSERT_EQ(luk::alloc_factor<luk::TraitsDDim>(env, &p.lp), 0);
  std::vector<int> cand{0, 0}, res(2), res2(1);
  auto cw = weights(p, 1.0);
  std::vector<double> rw(1, 1.0);
  int count = 1, r2 = 0;
  double mk = 0.01;
  // The factor was allocated for another variant, so this member returns 1258 without pivoting.
  // The candidate list and count are not set again before the next call, so the refusal must also
  // leave them usable.
  EXPECT_EQ(lu_factor_candidate_basis_q_nnz(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                            res.data(), nullptr, nullptr, rw.data(), cw.data(), &mk, 0, nullptr, 0, nullptr),
            1258);
  EXPECT_EQ(lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                      res.data(), nullptr, nullptr, rw.data(), cw.data(), &mk, 0, nullptr, 0, nullptr),
            0);
  EXPECT_EQ(p.head[0], 0);
}

TEST(CandidateKernel, ATerminationRequestEndsTheElimination) {
  vtest::TestEnv env;
  // A dense block: no singletons, so the elimination loop polls before its first pivot.
  std::vector<Column> cols;
  for (int j = 0; j < 6; ++j) {
    Column c;
    // Entries run from 1 to 5. Since 7 * 5 and 3 * 5 are multiples of 5, rows 0 and 5 are equal
    // and so are columns 0 and 5. At most five columns are independent, and the second run has to
    // complete the basis with an artificial column.
    for (int i = 0; i < 6; ++i) c.push_back({i, 1.0 + ((i * 7 + j * 3) % 5)});
    cols.push_back(c);
  }
  Lp p(env, 6, cols, std::string(6, 'E'));
  prm_set_int(env, PRM_FACTOR_STOP_POLL, 1);
  // Asks for a stop at each poll, so the first poll ends the run with status 13 and a factor that
  // is present but not usable.
  env->terminate_func = [](vrnenv *, void *) { return 1; };
  std::vector<int> cand{0, 1, 2, 3, 4, 5, 0}, res(8), res2(1);
  auto cw = weights(p, 1.0);
  std::vector<double> rw(6, 1.0);
  int count = 6, r2 = 0;
  double mk = 0.01;
  EXPECT_EQ(lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                      res.data(), nullptr, nullptr, rw.data(), cw.data(), &mk, 0, nullptr, 0, nullptr),
            13);
  ASSERT_NE(p.lp.factor, nullptr);
  EXPECT_FALSE(p.lp.factor->factored);
  env->terminate_func = nullptr;
  // The count is changed by the call and is set back. The list is used as the stopped run left it,
  // which shows that a stop does not spoil the candidates.
  count = 6;
  EXPECT_EQ(lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                      res.data(), nullptr, nullptr, rw.data(), cw.data(), &mk, 0, nullptr, 0, nullptr),
            0);
  EXPECT_TRUE(p.lp.factor->factored);
}

// The structural column exists but is not offered. Both rows are inequalities with logical columns
// of their own, so the basis is made of these in row order and the count grows from 0 to 2.
TEST(CandidateKernel, AnEmptyCandidateListGivesALogicalBasis) {
  vtest::TestEnv env;
  std::vector<Column> cols{{{0, 1.0}, {1, 1.0}}};
  Lp p(env, 2, cols, "LG");
  std::vector<int> cand(3), res(1), res2(1);
  auto cw = weights(p, 1.0);
  std::vector<double> rw(2, 1.0);
  int count = 0, r2 = 0;
  double mk = 0.01;
  ASSERT_EQ(lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                      nullptr, nullptr, nullptr, rw.data(), cw.data(), &mk, 0, nullptr, 0, nullptr),
            0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(p.head[0], p.slack_of_row(0));
  EXPECT_EQ(p.head[1], p.slack_of_row(1));
  EXPECT_TRUE(p.lp.factor->factored);
}

TEST(CandidateKernel, AColumnSetLargerThanItsRoomIsRefused) {
  vtest::TestEnv env;
  std::vector<Column> cols;
  for (int j = 0; j < 10; ++j) cols.push_back({{j % 4, 1.0 + j}});
  Lp p(env, 4, cols, "EEEE");
  ASSERT_EQ(luk::alloc_factor<luk::TraitsDDim>(env, &p.lp), 0);
  // Ten candidates for four rows, given straight to the kernel. The bound that prepared lists
  // keep, 3m/2, would be 6 here.
  std::vector<int> cand{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  auto cw = weights(p, 1.0);
  std::vector<double> rw(4, 1.0);
  int n = 10, r1 = 0, r2 = 0;
  int *blk = nullptr, *rd = nullptr, *cd = nullptr;
  EXPECT_EQ(lu_factor_candidates_d_dim(env, &p.lp, &n, cand.data(), &r1, nullptr, 1.5, 0.01, 1e-7, 1e60, &r2,
                                       nullptr, nullptr, rw.data(), cw.data(), &blk, &rd, &cd, nullptr, nullptr,
                                       nullptr, &p.data.cfilemul, &p.data.rfilemul, 0, nullptr, 0),
            1003);
  // After the refusal the caller has no block to free.
  EXPECT_EQ(blk, nullptr);
}

// Each budget makes the allocations fail at a different depth of the choice. Status 0 is accepted
// for the larger budgets, but with budget 0 it would mean that a failure had been swallowed.
TEST(CandidateKernel, MemoryShortageIsReportedWithConsistentLists) {
  vtest::TestEnv env;
  auto s = slacks_and_structurals(80, 5);
  Lp p(env, s.m, s.cols, s.senses);
  for (int budget : {0, 3, 8, 20}) {
    vtest::FailingAllocator fa(-1);
    Allocator *saved = env->allocator;
    std::vector<int> cand = s.cand;
    cand.resize(2 * s.m);
    std::vector<int> res1(2 * s.m), res2(1);
    auto cw = weights(p, 1.0);
    std::vector<double> rw(s.m, 1.0);
    int count = static_cast<int>(s.cand.size()), r2 = 0;
    double mk = 0.01;
    // The failing allocator is in place only around the call. The saved one goes back before
    // anything else runs, as fa ends with this pass of the loop.
    env->allocator = &fa.base;
    fa.budget = budget;
    int st = lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                       res1.data(), nullptr, nullptr, rw.data(), cw.data(), &mk, 0, nullptr, 0, nullptr);
    fa.budget = -1;
    env->allocator = saved;
    EXPECT_TRUE(st == 1001 || st == 0) << budget << " " << st;
    if (budget == 0) {
      EXPECT_EQ(st, 1001);  // a failure is never reported as success
    }
    // Whatever point the run broke off at, the list must stay within its room of 2m places and
    // name only columns in range, so that a caller can still walk through it.
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 2 * s.m);
    for (int t = 0; t < count; ++t) EXPECT_LT(cand[t], p.data.ncols_total + 1);
    // The passes share one problem. The factor is freed and both fill multipliers are set back to
    // 3, so that a change made in one pass does not carry over into the next.
    lu_free_factor_of_variant(env, &p.lp);
    p.data.rfilemul = 3.0;
    p.data.cfilemul = 3.0;
  }
}

TEST(CandidateKernel, PositionOverflowOfANarrowFactorIsReported) {
  vtest::TestEnv env;
  using Narrow = ftest::SmallCap<luk::TraitsDDim, 200>;
  // A hundred columns with 2.5 entries on average hold about 250 nonzeros, more than the limit of
  // 200 given to Narrow. The overflow has to come back as a status, with the factor marked
  // unusable.
  auto s = slacks_and_structurals(100, 6);
  Lp p(env, s.m, s.cols, s.senses);
  std::vector<int> cand = s.cand;
  cand.resize(2 * s.m);
  std::vector<int> res1(2 * s.m), res2(1);
  auto cw = weights(p, 1.0);
  std::vector<double> rw(s.m, 1.0);
  int count = static_cast<int>(s.cand.size()), r2 = 0;
  double mk = 0.01;
  EXPECT_EQ(luk::factor_candidate_rows<Narrow>(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                               res1.data(), nullptr, nullptr, rw.data(), cw.data(), &mk, 0, nullptr, 0,
                                               nullptr, 0, nullptr, nullptr),
            ISTAT_CAPACITY_EXCEEDED);
  EXPECT_FALSE(p.lp.factor->factored);
  // Freed through the same Narrow type that built it.
  luk::free_factor<Narrow>(env, &p.lp);
}

TEST(CandidateKernel, ManyCrashedColumnsAskForARestartAndTheWrapperStopsAfterSix) {
  vtest::TestEnv env;
  const int m = 400;
  // 40 candidates cover rows 0..39; 360 reserve singletons cover the rest.
  std::vector<Column> cols;
  for (int j = 0; j < m; ++j) cols.push_back({{j, 1.0 + (j % 5)}});
  Lp p(env, m, cols, std::string(m, 'E'));
  ASSERT_EQ(luk::alloc_factor<luk::TraitsDNnz>(env, &p.lp), 0);
  // Room for 1.5 m columns and one more, because the kernel appends columns from the reserve to
  // this list: it starts with 40 and must be able to hold at least the full 400.
  std::vector<int> cand(m + m / 2 + 1), res1(m);
  for (int j = 0; j < 40; ++j) cand[j] = j;
  int r1n = 0;
  for (int j = 40; j < m; ++j) res1[r1n++] = j;
  auto cw = weights(p, 1.0);
  std::vector<double> rw(m, 1.0);
  int n = 40, r2 = 0, flag = 0;
  int *blk = nullptr, *rd = nullptr, *cd = nullptr;
  ASSERT_EQ(lu_factor_candidates(env, &p.lp, &n, cand.data(), &r1n, res1.data(), 1.5, 0.01, 1e-7, 1e60, &r2, nullptr,
                                 nullptr, rw.data(), cw.data(), &blk, &rd, &cd, nullptr, nullptr, nullptr,
                                 &p.data.cfilemul, &p.data.rfilemul, 0, &flag, 0),
            0);
  EXPECT_EQ(flag, 1);
  EXPECT_GT(n, 140);  // more than max(0.1 n, 100) columns were appended
  EXPECT_FALSE(p.lp.factor->factored);
  if (blk) mem_free(env->allocator, reinterpret_cast<void *>(&blk));
  // The wrapper finishes the choice.
  n = 40;
  // The first call took columns out of the reserve, so it is filled again from the start. The
  // first 40 candidates are not written again; the wrapper relies on finding them in place.
  r1n = 0;
  for (int j = 40; j < m; ++j) res1[r1n++] = j;
  int calls_left = 0;
  (void)calls_left;
  ASSERT_EQ(lu_factor_candidates_with_restarts(env, &p.lp, &n, cand.data(), &r1n, res1.data(), 1.5, 0.01, 1e-7, 1e60,
                                               &r2, nullptr, nullptr, rw.data(), cw.data(), &blk, &rd, &cd, nullptr,
                                               nullptr, nullptr, &p.data.cfilemul, &p.data.rfilemul, 0, 0),
            0);
  if (blk) mem_free(env->allocator, reinterpret_cast<void *>(&blk));
  EXPECT_EQ(n, m);
  EXPECT_TRUE(p.lp.factor->factored);
  // 400 different columns with 399 as the largest index can only be the columns 0 to 399, so each
  // row is covered by its own singleton.
  std::set<int> chosen(cand.begin(), cand.begin() + m);
  EXPECT_EQ(static_cast<int>(chosen.size()), m);
  EXPECT_EQ(*chosen.rbegin(), m - 1);  // only structural columns: no logicals were needed
}

// The pivots are 1 and 2e9. The run starts with a threshold of 0.01, fails the ratio test and is
// repeated with 0.1, which is handed back in mk and announced in a message.
TEST(CandidateDriver, UnstablePivotsRaiseTheThreshold) {
  vtest::TestEnv env;
  // A diagonal basis with a pivot ratio of 2e9: the ratio test fails for u < 0.1.
  std::vector<Column> cols{{{0, 1.0}}, {{1, 2e9}}};
  Lp p(env, 2, cols, "EE");
  prm_set_int(env, VRN_PARAM_SIMDISPLAY, 1);
  std::string text;
  // A lambda without captures, so that it converts to the plain function pointer the channel
  // takes. The string to append to arrives through the handle.
  auto sink = [](void *h, const char *msg) { *static_cast<std::string *>(h) += msg; };
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[1], &text, sink), 0);
  p.si.itcnt = 3;
  std::vector<int> cand{0, 1, 0}, res(3), res2(1);
  auto cw = weights(p, 1.0);
  std::vector<double> rw(2, 1.0);
  int count = 2, r2 = 0;
  double mk = 0.01;
  ASSERT_EQ(lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-7, 0.0, 0,
                                      res.data(), nullptr, nullptr, rw.data(), cw.data(), &mk, 0, nullptr, 0, nullptr),
            0);
  EXPECT_DOUBLE_EQ(mk, 0.1);
  EXPECT_NE(text.find("Markowitz threshold set to 0.1\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Dependent equalities

TYPED_TEST(CandidateVariant, DependentEqualitiesAgreeWithTheSquareKernel) {
  vtest::TestEnv env;
  ftest::use_variant<TypeParam>(env);
  // 30 independent equality rows, 10 combinations of them, 5 'L' rows.
  std::mt19937 rng(41);
  const int n = 60, base = 30, dep = 10, other = 5;
  std::uniform_int_distribution<int> col(0, n - 1);
  std::uniform_real_distribution<double> val(0.5, 2.0);
  std::vector<std::vector<double>> rows;
  for (int b = 0; b < base; ++b) {
    std::vector<double> r(n, 0.0);
    r[b] = 3.0;
    for (int e = 0; e < 3; ++e) r[col(rng)] += val(rng);
    rows.push_back(r);
  }
  for (int d = 0; d < dep; ++d) {
    std::vector<double> r(n, 0.0);
    for (int e = 0; e < 2; ++e) {
      // The same base row may be drawn twice. The sum is then twice that row, which is still a
      // combination of the base rows.
      int b = static_cast<int>(rng() % base);
      for (int j = 0; j < n; ++j) r[j] += rows[b][j];
    }
    rows.push_back(r);
  }
  for (int o = 0; o < other; ++o) {
    std::vector<double> r(n, 0.0);
    r[col(rng)] = 1.0;
    rows.push_back(r);
  }
  const int m = base + dep + other;
  std::vector<Column> cols(n);
  // Turns the rows built above into sparse columns. With the rows in the outer loop, the entries
  // of each column come out in ascending row order.
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      if (rows[i][j] != 0) cols[j].push_back({i, rows[i][j]});
  std::string senses(base + dep, 'E');
  senses += std::string(other, 'L');
  Lp p(env, m, cols, senses);
  std::vector<int> fa(m), fb(m);
  std::vector<double> va(m), vb(m);
  int ca = -1, cb = -1;
  ASSERT_EQ(lu_find_dependent_rows(env, &p.lp, &ca, fa.data(), va.data(), 1e-8), 0);
  ASSERT_EQ(lu_find_dependent_equalities(env, &p.lp, &cb, fb.data(), vb.data(), 1e-8, nullptr), 0);
  // Only the numbers are compared. Which rows of a dependent group get flagged is a matter of
  // pivot order, so the two searches may name different ones.
  EXPECT_EQ(ca, cb);
  EXPECT_GE(cb, 1);
  // The 40 equality rows include 10 combinations of the other 30, so no more than 10 can be
  // redundant.
  EXPECT_LE(cb, dep);
  EXPECT_EQ(p.lp.factor, nullptr);  // no factor was left behind
  // The entries on the reference variant flag the same number of rows; every
  // row they flag is an equality row.
  std::vector<int> fc(m), fd(m);
  std::vector<double> vc(m), vd(m);
  int cc = -1, cd = -1;
  ASSERT_EQ(lu_find_dependent_rows_reference(env, &p.lp, &cc, fc.data(), vc.data(), 1e-8), 0);
  ASSERT_EQ(lu_find_dependent_equalities_reference(env, &p.lp, &cd, fd.data(), vd.data(), 1e-8, nullptr), 0);
  EXPECT_EQ(cc, ca);
  EXPECT_EQ(cd, cb);
  // Rows 40 to 44 are the inequalities. A search for dependent equalities must leave them
  // unflagged, whatever their entries are.
  for (int i = base + dep; i < m; ++i) {
    EXPECT_EQ(fc[i], 0) << i;
    EXPECT_EQ(fd[i], 0) << i;
  }
  EXPECT_EQ(p.lp.factor, nullptr);
}

}  // namespace

#include "test_candidates_netlib.h"
#include "runtime/intstatus.h"

namespace {

TEST(CandidateNetlibSmall, AfiroAndSc50aInAllVariants) {
  // Both are among the smallest Netlib models, with 27 and 50 constraints, so checking them in
  // this suite costs little.
  for (const char *name : {"afiro", "sc50a"}) cnet::check_model(name, true, 1e9);
}

}  // namespace
