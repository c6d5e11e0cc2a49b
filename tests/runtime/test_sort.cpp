// Tests of the sort kernel, the binary search, the array maxima and the time text.
//
// The order of equal keys is part of the result, so every sort is checked
// against a reference written here as a literal exchange-based transcription
// of the procedure (comparison networks for 2 and 3 elements, gap-halving
// exchange walks below 500, the top-worst heap sort from 500 on).  The
// reference sorts a permutation of original positions; a member is right when
// its key and carried arrays equal the originals taken through that permutation.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "runtime/clk.h"
#include "runtime/sort.h"

namespace {

// better(a, b): original element a strictly better than original element b.
using Better = std::function<bool(int64_t, int64_t)>;

// Sorts positions instead of keys: on return p[k] is the original position of the element that
// ends in slot k. Since better is asked only about original positions, one routine serves
// ascending, descending, two-key and indexed orders. Any change in the exchange sequence changes
// where equal keys end up, so these steps must stay in line with the sort under test.
std::vector<int64_t> reference_order(int64_t n, const Better &better) {
  std::vector<int64_t> p(static_cast<size_t>(n));
  std::iota(p.begin(), p.end(), 0);
  // B and X take slots and go through p, so an element keeps its identity however often it has
  // moved.
  auto B = [&](int64_t i, int64_t j) { return better(p[i], p[j]); };
  auto X = [&](int64_t i, int64_t j) { std::swap(p[i], p[j]); };
  if (n < 2) return p;
  if (n == 2) {
    // Only a strictly better element is exchanged, so equal keys stay in their order.
    if (B(1, 0)) X(0, 1);
    return p;
  }
  if (n == 3) {
    if (B(1, 0)) X(0, 1);
    // Slot 1 gets a new element only when this exchange happens, so only then must it be compared
    // with slot 0 again. Keys 3, 2, 1 become 2, 3, 1, then 2, 1, 3, then 1, 2, 3.
    if (B(2, 1)) {
      X(1, 2);
      if (B(1, 0)) X(0, 1);
    }
    return p;
  }
  if (n < 500) {
    // Integer halving always reaches a gap of 1, and that last pass is a plain insertion by
    // exchanges which completes the order. For n = 7 the gaps are 3 and 1.
    for (int64_t g = n / 2; g >= 1; g /= 2) {
      for (int64_t i = 0; i <= n - g - 1; ++i) {
        int64_t j = i + g;
        // Walks the element from slot i + g down in steps of g. After an exchange it stands in k,
        // so j takes over k before k moves on to the next lower slot.
        for (int64_t k = i; k >= 0; k -= g) {
          if (B(j, k)) {
            X(j, k);
            j = k;
          } else {
            // The lower slots of this chain are already in order, so the first one that isn't
            // worse ends the walk.
            break;
          }
        }
      }
    }
    return p;
  }
  // Restores the heap below slot s, with m as the last slot that belongs to it, inclusive. The
  // worst element rises to the top. Children of s are 2s and 2s + 1 although slots count from 0,
  // so slot 0 has slot 1 as its only real child.
  auto sift = [&](int64_t s, int64_t m) {
    for (;;) {
      // For s = 0 this gives c = 0, the slot itself. If slot 1 is strictly better, c stays 0 and
      // the next test compares slot 0 with itself and returns; otherwise c becomes 1.
      int64_t c = 2 * s;
      if (c > m) return;
      // Picks the worse child; on a tie the right one, which affects where equal keys end up.
      if (c < m && !B(c + 1, c)) c = c + 1;   // c not strictly worse than c+1
      if (!B(s, c)) return;                     // c not strictly worse than s
      X(s, c);
      s = c;
    }
  };
  // Builds the heap from the middle down to and including slot 0. For even n the first call has
  // its child at slot n, past the end, and returns at once.
  for (int64_t s = n / 2; s >= 0; --s) sift(s, n - 1);
  for (int64_t m = n - 1; m >= 1; --m) {
    // The worst remaining element goes to its final slot m, and the heap shrinks to end at m - 1.
    // The result therefore runs from best to worst.
    X(0, m);
    sift(0, m - 1);
  }
  return p;
}

// p names sources, not destinations: orig {a, b, c} with p {2, 0, 1} gives {c, a, b}.
template <class T> std::vector<T> permuted(const std::vector<T> &orig, const std::vector<int64_t> &p) {
  std::vector<T> out(p.size());
  for (size_t k = 0; k < p.size(); ++k) out[k] = orig[static_cast<size_t>(p[k])];
  return out;
}

// Input patterns over n keys drawn from the given value range.
enum class Pattern { Random, FewValues, Sorted, Reverse, AllEqual };

// The generator's sequence is fixed by the C++ standard, so a given n, pattern and seed yields the
// same keys on each run.
std::vector<double> make_keys(int64_t n, Pattern pat, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<double> k(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    switch (pat) {
      case Pattern::Random: k[i] = static_cast<double>(rng() % 1000000) - 500000.0; break;
      case Pattern::FewValues: k[i] = static_cast<double>(rng() % 5); break;
      // Integer division makes runs of three equal keys (0, 0, 0, 1, 1, 1), so even sorted input
      // contains ties.
      case Pattern::Sorted: k[i] = static_cast<double>(i / 3); break;
      // For n = 6 this gives 2, 1, 1, 1, 0, 0.
      case Pattern::Reverse: k[i] = static_cast<double>((n - i) / 3); break;
      case Pattern::AllEqual: k[i] = 7.0; break;
    }
  }
  return k;
}

// Sizes 0 to 3 take the early returns and the comparison networks, 4 is the first size that is
// charged, and 499 and 500 stand on either side of the switch to the heap sort.
const int64_t kSizes[] = {0, 1, 2, 3, 4, 5, 7, 16, 33, 100, 499, 500, 501, 777, 2048};
const Pattern kPatterns[] = {Pattern::Random, Pattern::FewValues, Pattern::Sorted, Pattern::Reverse,
                             Pattern::AllEqual};

template <class T>
void expect_permuted(const std::vector<T> &got, const std::vector<T> &orig, const std::vector<int64_t> &p,
                     const char *name) {
  EXPECT_EQ(got, permuted(orig, p)) << name << " n=" << p.size();
}

// Below four elements nothing is charged. From there the charge is linear whatever the input
// order: 8 for four elements at rate 2, 16 at rate 4.
uint64_t expected_charge(int64_t n, uint64_t rate) { return n >= 4 ? rate * static_cast<uint64_t>(n) : 0; }

}  // namespace

TEST(SortTest, SmallCasesFollowTheComparisonNetwork) {
  struct Case {
    std::vector<double> keys;
    std::vector<int> carried_out;   // original positions in result order
  };
  // Each expected order follows from the exchanges. For {2, 1, 1}, positions 0, 1, 2 become 1, 0,
  // 2 and then 1, 2, 0; the final comparison finds a tie and leaves it. For {1, 1, 0}, element 2
  // passes both others, giving 2, 0, 1.
  const Case cases[] = {
      {{2.0, 1.0}, {1, 0}},
      {{1.0, 2.0}, {0, 1}},
      {{4.0, 4.0}, {0, 1}},             // equal keys keep their order
      {{3.0, 3.0, 3.0}, {0, 1, 2}},
      {{2.0, 1.0, 1.0}, {1, 2, 0}},
      {{1.0, 1.0, 0.0}, {2, 0, 1}},
      {{3.0, 2.0, 1.0}, {2, 1, 0}},
      {{1.0, 3.0, 2.0}, {0, 2, 1}},
  };
  for (const Case &c : cases) {
    std::vector<double> keys = c.keys;
    std::vector<int> pos(keys.size());
    std::iota(pos.begin(), pos.end(), 0);
    WorkCounter counter{0, 0};
    // The carried array starts as 0, 1, 2, so afterwards it names the original position of each
    // key, which the keys alone can't show for ties.
    util_sort_double_int(static_cast<int64_t>(keys.size()), keys.data(), pos.data(), &counter);
    EXPECT_EQ(pos, c.carried_out);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(counter.count, 0u);
  }
}

TEST(SortTest, IndexByDoubleExamplesAndCharges) {
  const double keys[] = {5.0, 1.0, 3.0, 2.0};
  int index[] = {0, 1, 2};
  WorkCounter counter{0, 0};
  // With a count of 3 the fourth key takes no part: 5, 1, 3 are ordered through the indices as 1,
  // 2, 0. The key array is const and stays in place.
  util_sort_index_by_double(3, keys, index, &counter);
  EXPECT_EQ(std::vector<int>(index, index + 3), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(counter.count, 0u);

  int index4[] = {0, 1, 2, 3};
  util_sort_index_by_double(4, keys, index4, &counter);
  EXPECT_EQ(std::vector<int>(index4, index4 + 4), (std::vector<int>{1, 3, 2, 0}));
  EXPECT_EQ(counter.count, 16u);

  // The charge is scaled by the counter's shift and is the same on every repeat.
  WorkCounter shifted{0, 2};
  for (int rep = 0; rep < 3; ++rep) {
    // A fresh index array in each pass gives the sort the same unsorted input every time.
    int idx[] = {3, 2, 1, 0};
    util_sort_index_by_double(4, keys, idx, &shifted);
  }
  // Each of the three sorts adds 16 << 2 = 64.
  EXPECT_EQ(shifted.count, 3u * (16u << 2));
}

TEST(SortTest, DescendingMembersExchangeOnlyOnStrictOrder) {
  double a[] = {1.0, 2.0};
  int ca[] = {10, 20};
  WorkCounter counter{0, 0};
  util_sort_double_int_desc(2, a, ca, &counter);
  EXPECT_EQ(a[0], 2.0);
  EXPECT_EQ(ca[0], 20);
  EXPECT_EQ(ca[1], 10);

  // Descending isn't the reverse of ascending for ties: equal keys still keep their order, so the
  // test must be a strict greater-than.
  double b[] = {2.0, 2.0};
  int cb[] = {10, 20};
  util_sort_double_int_desc(2, b, cb, &counter);
  EXPECT_EQ(cb[0], 10);
  EXPECT_EQ(cb[1], 20);

  int c[] = {1, 2};
  util_sort_int_desc(2, c, &counter);
  EXPECT_EQ(c[0], 2);
}

// Direct ascending member with one carried array, over every size and pattern.
TEST(SortTest, DirectSortMatchesReferenceOnAllPatterns) {
  uint32_t seed = 1;
  for (int64_t n : kSizes) {
    for (Pattern pat : kPatterns) {
      // Each combination of size and pattern gets its own seed.
      std::vector<double> orig = make_keys(n, pat, seed++);
      std::vector<int> pos(static_cast<size_t>(n));
      std::iota(pos.begin(), pos.end(), 0);
      std::vector<double> keys = orig;
      WorkCounter counter{0, 0};
      util_sort_double_int(n, keys.data(), pos.data(), &counter);
      // Compares through orig because keys has already been sorted in place by now.
      auto p = reference_order(n, [&](int64_t a, int64_t b) { return orig[a] < orig[b]; });
      // pos began as 0 to n - 1, so after the sort it must be the reference permutation itself.
      std::vector<int> want(p.begin(), p.end());
      EXPECT_EQ(pos, want) << "n=" << n << " pattern=" << static_cast<int>(pat);
      // This check doesn't depend on the reference, so a mistake shared by sort and reference
      // would still show.
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
      EXPECT_EQ(keys, permuted(orig, p));
      EXPECT_EQ(counter.count, expected_charge(n, 2));
    }
  }
}

TEST(SortTest, IndirectSortMatchesReferenceAndLeavesKeys) {
  uint32_t seed = 100;
  for (int64_t n : kSizes) {
    for (Pattern pat : kPatterns) {
      std::vector<double> key = make_keys(n, pat, seed++);
      // Kept to show that an index sort reads the keys without moving them.
      const std::vector<double> key_before = key;
      // A shuffled index array so that the index entries differ from their slots.
      std::vector<int> idx(static_cast<size_t>(n));
      std::iota(idx.begin(), idx.end(), 0);
      std::shuffle(idx.begin(), idx.end(), std::mt19937(seed));
      const std::vector<int> idx0 = idx;
      WorkCounter counter{0, 0};
      util_sort_index_by_double(n, key.data(), idx.data(), &counter);
      // a and b are slots of the shuffled index array, not key positions, so the lookup goes
      // through idx0. If idx0 starts with 2, slot 0 stands for key[2].
      auto p = reference_order(n, [&](int64_t a, int64_t b) { return key[idx0[a]] < key[idx0[b]]; });
      EXPECT_EQ(idx, permuted(idx0, p)) << "n=" << n;
      EXPECT_EQ(key, key_before);
      // Has to come before the descending sort, which charges the same counter.
      EXPECT_EQ(counter.count, expected_charge(n, 4));

      // Starts again from the shuffled order, since ties depend on the starting arrangement.
      std::vector<int> idx_desc = idx0;
      util_sort_index_by_double_desc(n, key.data(), idx_desc.data(), &counter);
      auto pd = reference_order(n, [&](int64_t a, int64_t b) { return key[idx0[a]] > key[idx0[b]]; });
      EXPECT_EQ(idx_desc, permuted(idx0, pd)) << "n=" << n;
    }
  }
}

// With distinct keys only one result is possible, so the shell sort at 499 and the heap sort at
// 500 must both give 0 to n - 1, at the same charge of 2 per element.
TEST(SortTest, ShellAndHeapSortAgreeOnDistinctKeys) {
  for (int64_t n : {499, 500}) {
    std::vector<int> a(static_cast<size_t>(n));
    std::iota(a.begin(), a.end(), 0);
    std::shuffle(a.begin(), a.end(), std::mt19937(7));
    WorkCounter counter{0, 0};
    util_sort_int(n, a.data(), &counter);
    std::vector<int> want(static_cast<size_t>(n));
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(a, want);
    EXPECT_EQ(counter.count, 2u * static_cast<uint64_t>(n));
  }
}

// Every member, on keys with many duplicates, at a shell-sort size and a
// heap-sort size: keys and every carried array follow the reference order.
TEST(SortTest, EveryMemberMovesItsCarriedArraysWithTheKeys) {
  // Size 3 adds the comparison network, where nothing is charged.
  for (int64_t n : {3, 60, 700}) {
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::vector<int> ik(static_cast<size_t>(n)), ik2(static_cast<size_t>(n));
    std::vector<int64_t> lk(static_cast<size_t>(n)), lk2(static_cast<size_t>(n));
    std::vector<double> dk(static_cast<size_t>(n)), dk2(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
      // The cast comes before the subtraction: rng() is unsigned, so subtracting 3 first would
      // wrap. The keys run from -3 to 3.
      ik[i] = static_cast<int>(rng() % 7) - 3;
      ik2[i] = static_cast<int>(rng() % 3);
      // Multiples of 10^10 exceed 32 bits, so keys cut down to an int would sort wrongly.
      lk[i] = static_cast<int64_t>(rng() % 7) * 10000000000LL;
      // Second keys have three values, so with seven first keys there are at most 21 pairs, and
      // sizes 60 and 700 must contain full ties.
      lk2[i] = static_cast<int64_t>(rng() % 3);
      dk[i] = static_cast<double>(rng() % 7) * 0.5;
      dk2[i] = static_cast<double>(rng() % 3);
    }
    // Carried arrays encode the original position (different encodings per array).
    auto ints = [&](int salt) {
      std::vector<int> v(static_cast<size_t>(n));
      // The salt makes two int arrays in one call differ in every element, so moving one in place
      // of the other is noticed.
      for (int64_t i = 0; i < n; ++i) v[i] = static_cast<int>(i) * 10 + salt;
      return v;
    };
    auto dbls = [&](int salt) {
      std::vector<double> v(static_cast<size_t>(n));
      for (int64_t i = 0; i < n; ++i) v[i] = static_cast<double>(i) + salt * 0.25;
      return v;
    };
    auto longs = [&](int salt) {
      std::vector<int64_t> v(static_cast<size_t>(n));
      // Distinct for each position, so a carried value identifies the element it belongs to.
      for (int64_t i = 0; i < n; ++i) v[i] = i * 1000003LL + salt;
      return v;
    };
    auto chars = [&]() {
      std::vector<char> v(static_cast<size_t>(n));
      // The codes stay between 65 and 114 and fit a char whether or not it is signed. They repeat
      // every 50 positions, so other carried arrays have to tell such elements apart.
      for (int64_t i = 0; i < n; ++i) v[i] = static_cast<char>('A' + i % 50);
      return v;
    };
    // These predicates read the unsorted master arrays by original position. That is why the
    // blocks below sort copies and never ik, lk or dk themselves.
    Better asc_i = [&](int64_t a, int64_t b) { return ik[a] < ik[b]; };
    Better asc_l = [&](int64_t a, int64_t b) { return lk[a] < lk[b]; };
    Better asc_d = [&](int64_t a, int64_t b) { return dk[a] < dk[b]; };
    Better desc_i = [&](int64_t a, int64_t b) { return ik[a] > ik[b]; };
    Better desc_d = [&](int64_t a, int64_t b) { return dk[a] > dk[b]; };
    // The second key counts only when the first keys are equal. If both are equal neither element
    // is better, so they aren't exchanged.
    Better lex_i = [&](int64_t a, int64_t b) {
      return ik[a] < ik[b] || (ik[a] == ik[b] && ik2[a] < ik2[b]);
    };
    Better lex_l = [&](int64_t a, int64_t b) {
      return lk[a] < lk[b] || (lk[a] == lk[b] && lk2[a] < lk2[b]);
    };
    Better lex_d = [&](int64_t a, int64_t b) {
      return dk[a] < dk[b] || (dk[a] == dk[b] && dk2[a] < dk2[b]);
    };

    WorkCounter counter{0, 0};
    uint64_t charged = 0;
    // Runs one sort and compares all its arrays with the reference. arrays holds the keys and
    // carried arrays in the order that run takes them, and run sorts them in place in the caller's
    // block.
    auto check = [&](const char *name, const Better &better, auto &&run, auto &&...arrays) {
      auto p = reference_order(n, better);
      // make_tuple stores copies, not references, so the contents from before the sort survive the
      // call below.
      auto originals = std::make_tuple(arrays...);
      uint64_t before = counter.count;
      run(arrays...);
      // Expands both packs in step, pairing each sorted array with its own original. They all go
      // through the same p, which is what shows that keys and carried values moved together.
      std::apply([&](auto &...orig) { (expect_permuted(arrays, orig, p, name), ...); }, originals);
      // The counter is shared by the whole round, so only the difference belongs to this sort.
      // Carried arrays don't raise the rate of 2 per element.
      EXPECT_EQ(counter.count - before, expected_charge(n, 2)) << name;
      charged += counter.count - before;
    };
    // Each call gets its own copies; `check` compares them with the originals.
    {
      // Without a carried array only the keys can be compared, so the placement of ties is not
      // visible here.
      auto k = ik; check("int", asc_i, [&](auto &a) { util_sort_int(n, a.data(), &counter); }, k);
    }
    {
      auto k = ik; check("int_desc", desc_i, [&](auto &a) { util_sort_int_desc(n, a.data(), &counter); }, k);
    }
    {
      auto k = lk; check("long", asc_l, [&](auto &a) { util_sort_long(n, a.data(), &counter); }, k);
    }
    {
      auto k = dk; check("double", asc_d, [&](auto &a) { util_sort_double(n, a.data(), &counter); }, k);
    }
    {
      auto k = dk;
      check("double_desc", desc_d, [&](auto &a) { util_sort_double_desc(n, a.data(), &counter); }, k);
    }
    {
      auto k = ik; auto c1 = ints(1);
      check("int_int", asc_i, [&](auto &a, auto &b) { util_sort_int_int(n, a.data(), b.data(), &counter); },
            k, c1);
    }
    {
      auto k = ik; auto c1 = dbls(1);
      check("int_double", asc_i,
            [&](auto &a, auto &b) { util_sort_int_double(n, a.data(), b.data(), &counter); }, k, c1);
    }
    {
      auto k = ik; auto c1 = ints(2); auto c2 = dbls(2);
      check("int_int_double", asc_i, [&](auto &a, auto &b, auto &c) {
        util_sort_int_int_double(n, a.data(), b.data(), c.data(), &counter);
      }, k, c1, c2);
    }
    {
      auto k = ik; auto c1 = dbls(3); auto c2 = chars();
      // Three element widths travel together here: int keys, 8-byte doubles and single bytes.
      check("int_word_byte", asc_i, [&](auto &a, auto &b, auto &c) {
        util_sort_int_word_byte(n, a.data(), b.data(), c.data(), &counter);
      }, k, c1, c2);
    }
    {
      auto k = lk; auto c1 = longs(1);
      check("long_word", asc_l,
            [&](auto &a, auto &b) { util_sort_long_word(n, a.data(), b.data(), &counter); }, k, c1);
    }
    {
      auto k = lk; auto c1 = longs(2); auto c2 = dbls(4);
      // One word array holds 64-bit integers and the other doubles; both must arrive with their
      // values unchanged.
      check("long_2words", asc_l, [&](auto &a, auto &b, auto &c) {
        util_sort_long_2words(n, a.data(), b.data(), c.data(), &counter);
      }, k, c1, c2);
    }
    {
      auto k = lk; auto c1 = ints(3); auto c2 = longs(3);
      check("long_int_word", asc_l, [&](auto &a, auto &b, auto &c) {
        util_sort_long_int_word(n, a.data(), b.data(), c.data(), &counter);
      }, k, c1, c2);
    }
    {
      auto k = dk; auto c1 = ints(4);
      check("double_int", asc_d,
            [&](auto &a, auto &b) { util_sort_double_int(n, a.data(), b.data(), &counter); }, k, c1);
    }
    {
      auto k = dk; auto c1 = longs(4);
      check("double_long", asc_d,
            [&](auto &a, auto &b) { util_sort_double_long(n, a.data(), b.data(), &counter); }, k, c1);
    }
    {
      auto k = dk; auto c1 = dbls(5);
      check("double_double", asc_d,
            [&](auto &a, auto &b) { util_sort_double_double(n, a.data(), b.data(), &counter); }, k, c1);
    }
    {
      auto k = dk; auto c1 = ints(5); auto c2 = longs(5);
      check("double_int_word", asc_d, [&](auto &a, auto &b, auto &c) {
        util_sort_double_int_word(n, a.data(), b.data(), c.data(), &counter);
      }, k, c1, c2);
    }
    {
      auto k = dk; auto c1 = ints(6); auto c2 = ints(7); auto c3 = dbls(6);
      // The two int arrays use salts 6 and 7, so a sort that mixed up b and c would fail.
      check("double_int_int_double", asc_d, [&](auto &a, auto &b, auto &c, auto &d) {
        util_sort_double_int_int_double(n, a.data(), b.data(), c.data(), d.data(), &counter);
      }, k, c1, c2, c3);
    }
    {
      auto k = dk; auto c1 = longs(6); auto c2 = ints(8); auto c3 = dbls(7);
      // The argument order is word, int, word, unlike the sort above with its two adjacent int
      // arrays.
      check("double_word_int_word", asc_d, [&](auto &a, auto &b, auto &c, auto &d) {
        util_sort_double_word_int_word(n, a.data(), b.data(), c.data(), d.data(), &counter);
      }, k, c1, c2, c3);
    }
    {
      auto k = dk; auto c1 = ints(9);
      check("double_int_desc", desc_d,
            [&](auto &a, auto &b) { util_sort_double_int_desc(n, a.data(), b.data(), &counter); }, k, c1);
    }
    {
      auto k = dk; auto c1 = longs(7);
      check("double_long_desc", desc_d,
            [&](auto &a, auto &b) { util_sort_double_long_desc(n, a.data(), b.data(), &counter); }, k, c1);
    }
    {
      auto k = dk; auto c1 = ints(10); auto c2 = ints(11);
      check("double_int_int_desc", desc_d, [&](auto &a, auto &b, auto &c) {
        util_sort_double_int_int_desc(n, a.data(), b.data(), c.data(), &counter);
      }, k, c1, c2);
    }
    {
      auto k = dk; auto c1 = ints(12); auto c2 = dbls(8);
      check("double_int_double_desc", desc_d, [&](auto &a, auto &b, auto &c) {
        util_sort_double_int_double_desc(n, a.data(), b.data(), c.data(), &counter);
      }, k, c1, c2);
    }
    {
      auto k = dk; auto c1 = longs(8); auto c2 = ints(13);
      check("double_word_int_desc", desc_d, [&](auto &a, auto &b, auto &c) {
        util_sort_double_word_int_desc(n, a.data(), b.data(), c.data(), &counter);
      }, k, c1, c2);
    }
    {
      auto k = dk; auto c1 = longs(9); auto c2 = dbls(9);
      check("double_2words_desc", desc_d, [&](auto &a, auto &b, auto &c) {
        util_sort_double_2words_desc(n, a.data(), b.data(), c.data(), &counter);
      }, k, c1, c2);
    }
    {
      auto k = dk; auto c1 = longs(10); auto c2 = dbls(10); auto c3 = longs(11); auto c4 = dbls(11);
      // Four carried arrays, integers and doubles alternating, each with a salt of its own.
      check("double_4words_desc", desc_d, [&](auto &a, auto &b, auto &c, auto &d, auto &e) {
        util_sort_double_4words_desc(n, a.data(), b.data(), c.data(), d.data(), e.data(), &counter);
      }, k, c1, c2, c3, c4);
    }
    {
      auto k = dk; auto c1 = ints(14); auto c2 = longs(12); auto c3 = dbls(12); auto c4 = longs(13);
      check("double_int_3words_desc", desc_d, [&](auto &a, auto &b, auto &c, auto &d, auto &e) {
        util_sort_double_int_3words_desc(n, a.data(), b.data(), c.data(), d.data(), e.data(), &counter);
      }, k, c1, c2, c3, c4);
    }
    {
      auto k = ik; auto k2 = ik2; auto c1 = dbls(13);
      // The second key array is passed among the compared arrays because it has to move with the
      // first, just like a carried one.
      check("int_int_lex_double", lex_i, [&](auto &a, auto &b, auto &c) {
        util_sort_int_int_lex_double(n, a.data(), b.data(), c.data(), &counter);
      }, k, k2, c1);
    }
    {
      auto k = lk; auto k2 = lk2; auto c1 = longs(14);
      check("long_long_lex_word", lex_l, [&](auto &a, auto &b, auto &c) {
        util_sort_long_long_lex_word(n, a.data(), b.data(), c.data(), &counter);
      }, k, k2, c1);
    }
    {
      auto k = dk; auto k2 = dk2; auto c1 = ints(15);
      // Pairs equal in both keys are told apart only by the carried int array.
      check("double_double_lex_int", lex_d, [&](auto &a, auto &b, auto &c) {
        util_sort_double_double_lex_int(n, a.data(), b.data(), c.data(), &counter);
      }, k, k2, c1);
    }
    // There are 29 sorts above, each charged alike: 29 * 120 = 3480 for n = 60 and 0 for n = 3. A
    // sort added to or taken from this list needs the factor adjusted.
    EXPECT_EQ(charged, 29 * expected_charge(n, 2));
  }
}

TEST(SortTest, EveryIndirectMemberFollowsItsKeys) {
  for (int64_t n : {3, 60, 700}) {
    std::mt19937 rng(static_cast<uint32_t>(n + 5));
    std::vector<double> dk(static_cast<size_t>(n));
    std::vector<int> ik(static_cast<size_t>(n));
    std::vector<int64_t> lk(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
      dk[i] = static_cast<double>(rng() % 9);
      ik[i] = static_cast<int>(rng() % 9);
      // The shift leaves the low 32 bits zero, so a comparison of truncated keys would see nothing
      // but ties.
      lk[i] = static_cast<int64_t>(rng() % 9) << 40;
    }
    std::vector<int> idx0(static_cast<size_t>(n));
    std::iota(idx0.begin(), idx0.end(), 0);
    std::shuffle(idx0.begin(), idx0.end(), rng);
    // The same shuffled order with 64-bit entries, for the sorts that take a long index.
    std::vector<int64_t> lidx0(idx0.begin(), idx0.end());

    WorkCounter counter{0, 0};
    // key_of maps an index entry to its key, so one check covers each key type and both
    // directions. run only receives the index array, a new copy of idx0 each time.
    auto check_int = [&](const char *name, auto key_of, bool desc, auto &&run) {
      std::vector<int> idx = idx0;
      uint64_t before = counter.count;
      run(idx.data());
      auto p = reference_order(n, [&](int64_t a, int64_t b) {
        // Both directions use a strict comparison; with >= or <= the reference would exchange ties
        // as well.
        return desc ? key_of(idx0[a]) > key_of(idx0[b]) : key_of(idx0[a]) < key_of(idx0[b]);
      });
      EXPECT_EQ(idx, permuted(idx0, p)) << name << " n=" << n;
      // Index sorts cost 4 per element, twice the rate of sorting the keys directly.
      EXPECT_EQ(counter.count - before, expected_charge(n, 4)) << name;
    };
    auto check_long = [&](const char *name, auto key_of, bool desc, auto &&run) {
      std::vector<int64_t> idx = lidx0;
      run(idx.data());
      auto p = reference_order(n, [&](int64_t a, int64_t b) {
        return desc ? key_of(lidx0[a]) > key_of(lidx0[b]) : key_of(lidx0[a]) < key_of(lidx0[b]);
      });
      EXPECT_EQ(idx, permuted(lidx0, p)) << name << " n=" << n;
    };
    // Taking a 64-bit position lets these serve the int and the long index arrays alike.
    auto kd = [&](int64_t i) { return dk[i]; };
    auto ki = [&](int64_t i) { return ik[i]; };
    auto kl = [&](int64_t i) { return lk[i]; };
    check_int("index_by_double", kd, false, [&](int *x) { util_sort_index_by_double(n, dk.data(), x, &counter); });
    check_int("index_by_double_desc", kd, true,
              [&](int *x) { util_sort_index_by_double_desc(n, dk.data(), x, &counter); });
    check_int("index_by_int", ki, false, [&](int *x) { util_sort_index_by_int(n, ik.data(), x, &counter); });
    check_int("index_by_int_desc", ki, true,
              [&](int *x) { util_sort_index_by_int_desc(n, ik.data(), x, &counter); });
    check_int("index_by_long", kl, false, [&](int *x) { util_sort_index_by_long(n, lk.data(), x, &counter); });
    check_long("lindex_by_double", kd, false,
               [&](int64_t *x) { util_sort_lindex_by_double(n, dk.data(), x, &counter); });
    check_long("lindex_by_double_desc", kd, true,
               [&](int64_t *x) { util_sort_lindex_by_double_desc(n, dk.data(), x, &counter); });
    check_long("lindex_by_int", ki, false,
               [&](int64_t *x) { util_sort_lindex_by_int(n, ik.data(), x, &counter); });
    check_long("lindex_by_long", kl, false,
               [&](int64_t *x) { util_sort_lindex_by_long(n, lk.data(), x, &counter); });
  }
}

namespace {

// A 12-byte record (exchanged through util_swap_bytes) and a comparator that
// records every call.
struct Rec12 {
  int32_t key;
  // The position before sorting; it distinguishes records whose keys are equal.
  int32_t orig;
  // Brings the record to 12 bytes, which is not a multiple of 8.
  int32_t pad;
};
// The comparator's signature has no room for a context argument, so the log is reached through
// this global. While it is null nothing is recorded.
std::vector<std::pair<int32_t, int32_t>> *g_calls = nullptr;
int compare_rec12(const void *a, const void *b) {
  const Rec12 *x = static_cast<const Rec12 *>(a), *y = static_cast<const Rec12 *>(b);
  if (g_calls) g_calls->push_back({x->orig, y->orig});
  // Gives -1, 0 or 1. Subtracting the keys instead could overflow for values far apart.
  return (x->key > y->key) - (x->key < y->key);
}
int compare_i64(const void *a, const void *b) {
  int64_t x, y;
  // Copying the bytes makes no assumption about the alignment of the element pointers.
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return (x > y) - (x < y);
}

}  // namespace

TEST(SortTest, GenericSortMatchesReferenceWithTies) {
  for (int64_t n : kSizes) {
    std::mt19937 rng(static_cast<uint32_t>(n) * 3 + 1);
    std::vector<Rec12> recs(static_cast<size_t>(n));
    // Six key values give many ties, and orig records where each record started.
    for (int64_t i = 0; i < n; ++i) recs[i] = {static_cast<int32_t>(rng() % 6), static_cast<int32_t>(i), 0};
    const std::vector<Rec12> orig = recs;
    WorkCounter counter{0, 0};
    util_sort_generic(recs.data(), n, sizeof(Rec12), compare_rec12, &counter);
    auto p = reference_order(n, [&](int64_t a, int64_t b) { return orig[a].key < orig[b].key; });
    std::vector<int32_t> got, want;
    for (int64_t k = 0; k < n; ++k) {
      // Since orig is unique, comparing it alone settles which record ended in each slot.
      got.push_back(recs[k].orig);
      want.push_back(static_cast<int32_t>(p[k]));
    }
    EXPECT_EQ(got, want) << "n=" << n;
    EXPECT_EQ(counter.count, expected_charge(n, 2));
  }

  // An 8-byte element kind (exchanged directly).
  std::vector<int64_t> v = {5, -1, 3, 3, 9, 0, -7, 2};
  WorkCounter counter{0, 0};
  // Eight elements at rate 2 give the charge of 16 checked below.
  util_sort_generic(v.data(), static_cast<int64_t>(v.size()), 8, compare_i64, &counter);
  EXPECT_EQ(v, (std::vector<int64_t>{-7, -1, 0, 2, 3, 3, 5, 9}));
  EXPECT_EQ(counter.count, 16u);
}

TEST(SortTest, GenericSortPassesTheEarlierElementFirst) {
  // Three elements: the calls are (0,1), (1,2) and, after an exchange of 1 and
  // 2, (0,1) again, each with the element standing earlier first.
  std::vector<Rec12> recs = {{2, 0, 0}, {3, 1, 0}, {1, 2, 0}};
  std::vector<std::pair<int32_t, int32_t>> calls;
  // Recording is on only for the sort below.
  g_calls = &calls;
  WorkCounter counter{0, 0};
  util_sort_generic(recs.data(), 3, sizeof(Rec12), compare_rec12, &counter);
  // calls is a local vector, so the global must not keep pointing at it once the test ends.
  g_calls = nullptr;
  // The pairs name records, not slots. Keys 2, 3, 1 need no exchange at first; then records 1 and
  // 2 change places, so the third call sees record 2 in slot 1 and gets (0, 2). That last exchange
  // gives the final order 2, 0, 1.
  std::vector<std::pair<int32_t, int32_t>> want = {{0, 1}, {1, 2}, {0, 2}};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(recs[0].orig, 2);
  EXPECT_EQ(recs[1].orig, 0);
  EXPECT_EQ(recs[2].orig, 1);
}

TEST(SortTest, SwapBytesExchangesBlocks) {
  std::vector<unsigned char> a(200), b(200);
  for (int i = 0; i < 200; ++i) {
    a[i] = static_cast<unsigned char>(i);
    // i and 255 - i are never equal, so each byte left unexchanged is noticed.
    b[i] = static_cast<unsigned char>(255 - i);
  }
  const auto a0 = a, b0 = b;
  util_swap_bytes(a.data(), b.data(), 200);
  EXPECT_EQ(a, b0);
  EXPECT_EQ(b, a0);
}

namespace {
int compare_int(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return (x > y) - (x < y);
}
}  // namespace

TEST(SortTest, BinarySearchHitsAndMisses) {
  const int table[] = {1, 3, 5, 7, 9, 11};
  for (int i = 0; i < 6; ++i) {
    int key = table[i];
    // The upper bound is inclusive: 5 is the last index of the six elements, not the count.
    EXPECT_EQ(util_bsearch(&key, table, 0, 5, sizeof(int), compare_int), &table[i]);
    // Preset to a value that is neither success nor the miss code, so the call must write it.
    int status = -1;
    EXPECT_EQ(util_bsearch_index(&key, table, 0, 5, sizeof(int), compare_int, &status),
              static_cast<size_t>(i));
    EXPECT_EQ(status, 0);
  }
  struct Miss {
    int key;
    // Both bounds are unsigned, so lowering hi below 0 would wrap to a huge value instead of
    // ending the search.
    size_t lo, hi;
  };
  const Miss misses[] = {
      {0, 0, 5},    // below every element: stops at mid 0, no wrap of hi
      {-100, 0, 0},
      {12, 0, 5},   // above every element
      {4, 0, 5},    // between elements
      {5, 3, 5},    // present but outside lo..hi
      {7, 4, 3},    // lo > hi finds nothing
  };
  for (const Miss &m : misses) {
    EXPECT_EQ(util_bsearch(&m.key, table, m.lo, m.hi, sizeof(int), compare_int), nullptr) << m.key;
    int status = 0;
    // A miss returns index 0, the same as a hit on the first element, so callers must look at the
    // status to tell them apart.
    EXPECT_EQ(util_bsearch_index(&m.key, table, m.lo, m.hi, sizeof(int), compare_int, &status), 0u);
    EXPECT_EQ(status, 1200);
  }
}

TEST(SortTest, ArrayMaximaAndTheirCharges) {
  WorkCounter counter{0, 0};
  // A count of zero or less gives the smallest int, charges nothing and doesn't read the array, so
  // null is accepted.
  EXPECT_EQ(util_max_int(0, nullptr, &counter), INT_MIN);
  EXPECT_EQ(util_max_int(-3, nullptr, &counter), INT_MIN);
  EXPECT_EQ(util_max_long(0, nullptr, &counter), INT64_MIN);
  EXPECT_EQ(counter.count, 0u);
  const int a[] = {-5, 17, 3, 17, -20};
  EXPECT_EQ(util_max_int(5, a, &counter), 17);
  // One unit per element: 5 here, and 3 more for the long array below make 8.
  EXPECT_EQ(counter.count, 5u);
  // All values are negative, so a maximum that started from 0 would be wrong.
  const int64_t b[] = {INT64_MIN, -1, -(int64_t{1} << 40)};
  EXPECT_EQ(util_max_long(3, b, &counter), -1);
  EXPECT_EQ(counter.count, 8u);
}

TEST(SortTest, TimeTextIsTheCtimeText) {
  for (time_t t : {time_t{0}, time_t{1234567890}, time_t{2000000000}}) {
    char want[64], got[64];
    // The expected text is made at run time because it depends on the local time zone.
    ASSERT_NE(ctime_r(&t, want), nullptr);
    // Compares addresses, not text: the function returns the buffer it was given.
    EXPECT_EQ(util_time_text(t, got), got);
    EXPECT_STREQ(got, want);
    // The newline at the end belongs to the text, so callers shouldn't add their own.
    EXPECT_EQ(got[std::strlen(got) - 1], '\n');
  }
}
