// Tests of the block scans for the smallest negative key: each must choose the
// entry the plain running-minimum loop chooses (first index of the strict
// minimum below 0, NaN keys never taken, -0 not below 0), across block edges,
// ties, non-positive weights and divisors, and on random data; and the full
// scans of the candidate structure must give the same entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "runtime/heap.h"
#include "runtime/keyscan.h"
#include "test_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int plain_min_product(const std::vector<double> &values, const std::vector<double> &w) {
  double best = 0.0;
  int result = -1;
  for (size_t i = 0; i < values.size(); ++i) {
    double key = values[i] * w[i];
    if (key < best) {
      best = key;
      result = static_cast<int>(i);
    }
  }
  return result;
}

int plain_min_ratio(const std::vector<double> &values, const std::vector<double> &r,
                    const std::vector<double> &w) {
  double best = 0.0;
  int result = -1;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!(values[i] < 0.0) && w[i] > 0.0) continue;
    double key = values[i] / r[i] * w[i];
    if (key < best) {
      best = key;
      result = static_cast<int>(i);
    }
  }
  return result;
}

// One scan input: n entries of value 1, divisor 1, weight 1, then the listed
// entries set.
struct Entry {
  int i;
  double value, r, w;
};

struct Case {
  const char *what;
  int n;
  std::vector<Entry> set;
  int product;   // the product scan's answer, checked against the plain loop too
  int ratio;     // the ratio scan's answer, likewise
};

std::vector<Case> cases() {
  return {
      {"empty", 0, {}, -1, -1},
      {"nothing negative", 130, {}, -1, -1},
      {"single entry", 1, {{0, -1.0, 1.0, 1.0}}, 0, 0},
      {"negative zero is not below zero", 70, {{5, -0.0, 1.0, 1.0}, {66, 0.0, 1.0, -1.0}}, -1, -1},
      {"NaN keys are never taken", 67,
       {{0, kNaN, 1.0, 1.0}, {1, -1.0, kNaN, 1.0}, {2, -1.0, 1.0, kNaN}, {65, -0.5, 1.0, 1.0}},
       1, 65},
      {"a NaN ahead of the minimum in the same block", 10,
       {{3, -2.0, 1.0, 1.0}, {4, kNaN, 1.0, 1.0}, {5, -3.0, 1.0, 1.0}}, 5, 5},
      {"ties take the first index", 200,
       {{70, -2.0, 1.0, 1.0}, {10, -2.0, 1.0, 1.0}, {64, -2.0, 1.0, 1.0}, {199, -2.0, 1.0, 1.0}}, 10, 10},
      {"ties across a block edge", 130, {{64, -1.0, 1.0, 1.0}, {63, -1.0, 1.0, 1.0}}, 63, 63},
      {"a later block does better", 129, {{0, -1.0, 1.0, 1.0}, {128, -1.5, 1.0, 1.0}}, 128, 128},
      {"last of a full block", 64, {{63, -1.0, 1.0, 1.0}, {62, -0.5, 1.0, 1.0}}, 63, 63},
      {"first of the second block", 65, {{64, -1.0, 1.0, 1.0}, {1, -0.5, 1.0, 1.0}}, 64, 64},
      {"tail shorter than the lanes", 5, {{4, -1.0, 1.0, 1.0}}, 4, 4},
      {"minus infinity wins once", 100,
       {{7, -kInf, 1.0, 1.0}, {8, -kInf, 1.0, 1.0}, {9, -1e300, 1e-300, 1.0}}, 7, 7},
      {"zero weight keeps a negative value out", 20, {{3, -5.0, 1.0, 0.0}, {4, -1.0, 1.0, 1.0}}, 4, 4},
      {"negative weight brings a positive value in", 90, {{80, 2.0, 1.0, -3.0}, {4, -1.0, 1.0, 1.0}}, 80, 80},
      {"NaN weight: the ratio entry is tested and its NaN key loses", 12,
       {{2, 4.0, 1.0, kNaN}, {3, -1.0, 1.0, 1.0}}, 3, 3},
      {"divisor decides the ratio order", 66, {{1, -4.0, 8.0, 1.0}, {65, -1.0, 1.0, 1.0}}, 1, 65},
      {"a negative divisor never brings a positive value in", 40, {{6, 3.0, -1.0, 1.0}}, -1, -1},
      {"a zero divisor makes minus infinity", 70, {{69, -1e-300, 0.0, 1.0}, {0, -1e300, 1.0, 1.0}}, 0, 69},
  };
}

struct Input {
  std::vector<double> values, r, w;
};

Input input_of(const Case &c) {
  Input in{std::vector<double>(c.n, 1.0), std::vector<double>(c.n, 1.0), std::vector<double>(c.n, 1.0)};
  for (const Entry &e : c.set) {
    in.values[e.i] = e.value;
    in.r[e.i] = e.r;
    in.w[e.i] = e.w;
  }
  return in;
}

}  // namespace

TEST(KeyScanTest, TableOfCasesAgreesWithThePlainLoop) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.what);
    Input in = input_of(c);
    ASSERT_EQ(plain_min_product(in.values, in.w), c.product);
    ASSERT_EQ(plain_min_ratio(in.values, in.r, in.w), c.ratio);
    EXPECT_EQ(util_scan_min_product(in.values.data(), in.w.data(), c.n), c.product);
    EXPECT_EQ(util_scan_min_ratio(in.values.data(), in.r.data(), in.w.data(), c.n), c.ratio);
  }
}

TEST(KeyScanTest, RandomInputsAgreeWithThePlainLoop) {
  std::mt19937_64 rng(87);
  // Values from a small pool make ties frequent; the special values and the
  // sign mix exercise NaN, -0, infinities and non-positive weights.
  const double pool[] = {-3.0, -2.0, -1.0, -0.5, -0.0, 0.0, 0.5, 1.0, 2.0, -kInf, kInf, kNaN};
  const double weights[] = {1.0, 0.5, 2.0, 0.0, -1.0, kNaN, 1e-8, 1e8};
  const double divisors[] = {1.0, 4.0, 0.25, 3.0, 0.0, -2.0};
  std::uniform_int_distribution<int> size(0, 300);
  for (int trial = 0; trial < 3000; ++trial) {
    const int n = size(rng);
    // Each trial has its own density of special entries, from none to all.
    const unsigned special = static_cast<unsigned>(rng() % 5);
    Input in{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
    for (int i = 0; i < n; ++i) {
      const bool odd = rng() % 4 < special;
      in.values[i] = odd ? pool[rng() % 12] : static_cast<double>(static_cast<int>(rng() % 2001) - 1500) / 64.0;
      in.w[i] = odd ? weights[rng() % 8] : 1.0 + static_cast<double>(rng() % 8) / 8.0;
      in.r[i] = odd ? divisors[rng() % 6] : 1.0 + static_cast<double>(rng() % 16) / 4.0;
    }
    SCOPED_TRACE(trial);
    ASSERT_EQ(util_scan_min_product(in.values.data(), in.w.data(), n), plain_min_product(in.values, in.w));
    ASSERT_EQ(util_scan_min_ratio(in.values.data(), in.r.data(), in.w.data(), n),
              plain_min_ratio(in.values, in.r, in.w));
  }
}

TEST(KeyScanTest, ScansReadNothingPastTheirEnd) {
  // The smallest key sits just past n: the scans of every length up to it
  // must not see it.
  for (int n = 0; n <= 140; ++n) {
    SCOPED_TRACE(n);
    std::vector<double> values(n + 1, 1.0), r(n + 1, 1.0), w(n + 1, 1.0);
    values[n] = -1e9;
    if (n > 0) values[n - 1] = -1.0;
    const int want = n > 0 ? n - 1 : -1;
    EXPECT_EQ(util_scan_min_product(values.data(), w.data(), n), want);
    EXPECT_EQ(util_scan_min_ratio(values.data(), r.data(), w.data(), n), want);
  }
}

TEST(KeyScanTest, CandidateFullScansChooseThePlainLoopsEntry) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  std::mt19937_64 rng(58);
  for (int n : {1, 63, 64, 65, 250, 1000}) {
    SCOPED_TRACE(n);
    std::vector<double> buffer(util_candidate_heap_bytes(n) / 8 + 2);
    std::vector<double> w(n), values(n), r(n);
    double *weights = w.data();
    CandidateHeap ch{};
    util_init_candidate_heap(&ch, buffer.data(), n, &weights);
    for (int round = 0; round < 20; ++round) {
      for (int i = 0; i < n; ++i) {
        values[i] = static_cast<double>(static_cast<int>(rng() % 41) - 30) / 8.0;
        w[i] = rng() % 10 == 0 ? -1.0 : 1.0 + static_cast<double>(rng() % 3);
        r[i] = 0.5 + static_cast<double>(rng() % 6);
      }
      ASSERT_NE(ch.mode, 0);   // no update: the structure stays in full-scan mode
      EXPECT_EQ(util_select_candidate(env, &ch, values.data()), plain_min_product(values, w));
      EXPECT_EQ(util_select_candidate_ratio(env, &ch, values.data(), r.data()), plain_min_ratio(values, r, w));
    }
  }
}
