// The word compressor and its checked decompressor: the stream format on
// known inputs, lossless round trips, and corrupt streams that must give a
// status without any out-of-bounds access (the sanitizer build checks the
// last part; every output area is sized exactly).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "presolve/records/compress.h"
#include "runtime/error.h"
#include "test_support.h"

namespace {

std::vector<unsigned char> compress(const std::vector<uint32_t> &words, int64_t len = -1) {
  if (len < 0) len = static_cast<int64_t>(words.size()) * 4;
  std::vector<unsigned char> out(static_cast<size_t>(len > 0 ? len : 1));
  int64_t got = -1;
  util_compress_words(nullptr, len, words.data(), &got, out.data());
  if (got == len + 1) return {};
  out.resize(static_cast<size_t>(got));
  return out;
}

// Walks a stream written by the compressor and checks its items: copies within
// the window, never overlapping, zero runs of at least 2 words.
void check_items(const std::vector<unsigned char> &s, int64_t words) {
  size_t at = 0;
  int64_t count = 0;
  while (at < s.size() && count < words) {
    unsigned flags = s[at++];
    for (int j = 0; j < 8; ++j) {
      if (flags & (1u << j)) {
        unsigned b0 = s[at], b1 = s[at + 1];
        int64_t d, l;
        if (b0 >= 240) {
          d = (b0 - 240) * 256 + b1 + 1;
          l = s[at + 2] + 15;
          at += 3;
        } else {
          d = (b0 & 15) * 256 + b1 + 1;
          l = (b0 >> 4) + 1;
          at += 2;
        }
        if (d == 4096) {
          EXPECT_GE(l, 2);
        } else {
          EXPECT_LT(d, 4096);
          EXPECT_LE(l, d);
          EXPECT_LE(d, count);
        }
        count += l;
      } else {
        at += 4;
        ++count;
      }
    }
  }
}

std::vector<uint32_t> expand(const std::vector<unsigned char> &s, int64_t len, int *status) {
  std::vector<uint32_t> out(static_cast<size_t>((len + 3) / 4 + 7));
  *status = util_expand_words(static_cast<int64_t>(s.size()), s.data(), len, out.data(),
                              static_cast<int64_t>(out.size()), nullptr);
  return out;
}

// Sparse-matrix-like data: runs of zeros, repeated indices and values, noise.
std::vector<uint32_t> sample_words(std::mt19937_64 &rng, size_t n) {
  std::vector<uint32_t> v(n);
  size_t i = 0;
  while (i < n) {
    int kind = static_cast<int>(rng() % 4);
    size_t run = 1 + rng() % 40;
    for (size_t r = 0; r < run && i < n; ++r, ++i) {
      if (kind == 0) v[i] = 0;
      else if (kind == 1) v[i] = static_cast<uint32_t>(rng());
      else if (kind == 2) v[i] = i >= 7 ? v[i - 7] : 5;
      else v[i] = static_cast<uint32_t>(rng() % 16);
    }
  }
  return v;
}

}  // namespace

TEST(WordCompressor, EmptyInputIsTheSingleEndByte) {
  unsigned char out[4] = {9, 9, 9, 9};
  int64_t got = -1;
  util_compress_words(nullptr, 0, nullptr, &got, out);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(out[0], 0);
  uint32_t w[8];
  EXPECT_EQ(util_expand_words(1, out, 0, w, 8, nullptr), 0);
}

TEST(WordCompressor, ShortInputsAreNotCompressed) {
  std::vector<uint32_t> zeros(8, 0);
  for (int64_t len = 1; len <= 32; ++len) {
    std::vector<unsigned char> out(static_cast<size_t>(len));
    int64_t got = -1;
    util_compress_words(nullptr, len, zeros.data(), &got, out.data());
    EXPECT_EQ(got, len + 1) << len;
  }
}

TEST(WordCompressor, ThousandZeroWordsGiveThirtyBytes) {
  std::vector<uint32_t> zeros(1000, 0);
  std::vector<unsigned char> s = compress(zeros);
  const std::vector<unsigned char> expect = {15,  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 175,
                                             0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                                             0,   0,   0,   0};
  EXPECT_EQ(s, expect);
  int st = -1;
  std::vector<uint32_t> back = expand(s, 4000, &st);
  EXPECT_EQ(st, 0);
  // The decoder completes the padded group: 4 more zero words after the data.
  for (size_t i = 0; i < 1004; ++i) EXPECT_EQ(back[i], 0u) << i;
}

TEST(WordCompressor, DistinctWordsStayLiteralsAndDoNotCompress) {
  std::vector<uint32_t> v(500);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint32_t>(0x10001u * (i + 1) + 0x9e3779b9u);
  // No gain: 9 bytes per 8 literal words is more than the input.
  EXPECT_TRUE(compress(v).empty());
}

TEST(WordCompressor, RoundTripsKeepEveryWordAndTheFormatRules) {
  std::mt19937_64 rng(20);
  const size_t sizes[] = {9, 17, 100, 1000, 4095, 4096, 4097, 10000, 50000};
  for (size_t n : sizes) {
    std::vector<uint32_t> v = sample_words(rng, n);
    std::vector<unsigned char> s = compress(v);
    if (s.empty()) continue;
    EXPECT_LT(s.size(), n * 4);
    check_items(s, static_cast<int64_t>(n));
    int st = -1;
    std::vector<uint32_t> back = expand(s, static_cast<int64_t>(n) * 4, &st);
    ASSERT_EQ(st, 0) << n;
    EXPECT_TRUE(std::equal(v.begin(), v.end(), back.begin())) << n;
  }
}

TEST(WordCompressor, PartialLastWordCountsItsBytesOnly) {
  // 4001 bytes: the last word holds one byte of the input; the other three are
  // taken as zero, whatever lies behind the input.
  std::vector<unsigned char> bytes(4004, 0);
  for (size_t i = 0; i < 4001; i += 13) bytes[i] = static_cast<unsigned char>(i);
  bytes[4000] = 0x7f;
  bytes[4001] = bytes[4002] = bytes[4003] = 0xee;
  std::vector<unsigned char> out(4001);
  int64_t got = -1;
  util_compress_words(nullptr, 4001, bytes.data(), &got, out.data());
  ASSERT_LT(got, 4001);
  out.resize(static_cast<size_t>(got));
  int st = -1;
  std::vector<uint32_t> back = expand(out, 4001, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(std::memcmp(back.data(), bytes.data(), 4000), 0);
  EXPECT_EQ(back[1000], 0x7fu);
}

TEST(WordCompressor, CopiesNeverReachTheWordExactlyAWindowBack) {
  // A block of distinct words repeated every 4096 words: the copy source at
  // distance 4096 is never used.
  std::vector<uint32_t> v(3 * 4096);
  for (size_t i = 0; i < v.size(); ++i) v[i] = i < 4096 ? static_cast<uint32_t>(i * 2654435761u + 1) : v[i - 4096];
  std::vector<unsigned char> s = compress(v);
  if (!s.empty()) check_items(s, static_cast<int64_t>(v.size()));
  int st = -1;
  if (!s.empty()) {
    std::vector<uint32_t> back = expand(s, static_cast<int64_t>(v.size()) * 4, &st);
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(std::equal(v.begin(), v.end(), back.begin()));
  }
}

TEST(WordCompressor, CorruptStreamsGiveAStatus) {
  // Hand-made faults: a truncated literal, a copy reaching before the output
  // start, a copy overlapping its target, a copy past the output area, a
  // stream that ends early.
  struct Case {
    std::vector<unsigned char> s;
    int64_t len;
    int64_t out_words;
  };
  const Case cases[] = {
      {{0, 1, 2}, 8, 16},                         // literal cut short
      {{1, 0x00, 0x04}, 4, 16},                   // copy of 1 word from 5 back, nothing written yet
      {{2, 1, 0, 0, 0, 0x10, 0x00}, 12, 16},      // copy of 2 words from 1 back: overlapping
      {{1, 0xff, 0xff, 0xff}, 4000, 20},          // zero run of 270 words into 20
      {{0, 1, 0, 0, 0}, 8, 16},                   // one group begun, bytes run out
      {{0}, 8, 16},                               // empty stream for a non-empty output
      {{1, 0xf0}, 8, 16},                         // long form missing its bytes
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> out(static_cast<size_t>(c.out_words));
    EXPECT_EQ(util_expand_words(static_cast<int64_t>(c.s.size()), c.s.data(), c.len, out.data(), c.out_words,
                                nullptr),
              VRNERR_DECOMPRESSION);
  }
}

TEST(WordCompressor, HundredThousandMutatedStreamsNeverOverrun) {
  // Random bytes and mutations of valid streams (bit flips, truncation,
  // inserted and deleted bytes) against output areas sized exactly; a valid
  // result must at least have the original length.  Fixed seed.
  std::mt19937_64 rng(0x5eed20);
  std::vector<std::vector<unsigned char>> seeds;
  std::vector<int64_t> seed_len;
  for (size_t n : {20u, 300u, 5000u}) {
    std::vector<uint32_t> v = sample_words(rng, n);
    std::vector<unsigned char> s = compress(v);
    ASSERT_FALSE(s.empty());
    seeds.push_back(s);
    seed_len.push_back(static_cast<int64_t>(n) * 4);
  }
  // VIRNO_FUZZ_ITERATIONS overrides the count for a longer run by hand.
  long iterations = 100000;
  if (const char *v = std::getenv("VIRNO_FUZZ_ITERATIONS")) iterations = std::atol(v);
  long ok = 0, failed = 0;
  for (long iter = 0; iter < iterations; ++iter) {
    std::vector<unsigned char> s;
    int64_t len;
    if (iter % 4 == 0) {
      s.resize(rng() % 64);
      for (auto &b : s) b = static_cast<unsigned char>(rng());
      len = static_cast<int64_t>(rng() % 400);
    } else {
      size_t k = rng() % seeds.size();
      if (k == 2 && iter % 16 != 1) k = rng() % 2;  // the long seed now and then
      s = seeds[k];
      len = seed_len[k];
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits && !s.empty(); ++e) {
        size_t at = rng() % s.size();
        switch (rng() % 4) {
          case 0: s[at] ^= static_cast<unsigned char>(1u << (rng() % 8)); break;
          case 1: s.resize(at); break;
          case 2: s.insert(s.begin() + static_cast<long>(at), static_cast<unsigned char>(rng())); break;
          default: s.erase(s.begin() + static_cast<long>(at)); break;
        }
      }
      if (rng() % 8 == 0) len = static_cast<int64_t>(rng() % (static_cast<uint64_t>(len) * 2 + 1));
    }
    const int64_t words = (len + 3) / 4 + static_cast<int64_t>(rng() % 8);
    std::vector<uint32_t> out(static_cast<size_t>(words > 0 ? words : 1));
    std::vector<unsigned char> in(s);  // exact size: a read past the end is caught by the sanitizer
    int st = util_expand_words(static_cast<int64_t>(in.size()), in.empty() ? nullptr : in.data(), len, out.data(),
                               words, nullptr);
    if (st == 0) ++ok;
    else {
      ASSERT_EQ(st, VRNERR_DECOMPRESSION);
      ++failed;
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(ok, 0);
  RecordProperty("inputs", std::to_string(iterations));
  std::printf("%ld inputs: %ld decoded, %ld rejected with 1027\n", iterations, ok, failed);
}

TEST(WordCompressor, ThePaddedLastGroupNeverPassesTheOutputLength) {
  // z zero words then L distinct words: for (8, 8) and (9, 40) the stream
  // before the padding of its last group lies within len - 32, but the padded
  // group would end one byte past len.  The output area is exactly len bytes,
  // so the answer must be "not compressed" (found by the fuzz target).
  for (auto [z, l] : {std::pair<int, int>{8, 8}, {9, 40}, {2, 30}, {100, 7}}) {
    std::vector<uint32_t> v(static_cast<size_t>(z), 0);
    for (int k = 0; k < l; ++k) v.push_back(0x01000193u * static_cast<uint32_t>(k + 1) + 0x2545f491u);
    const int64_t len = static_cast<int64_t>(v.size()) * 4;
    // One guard byte after the len bytes the compressor may write.
    std::vector<unsigned char> out(static_cast<size_t>(len) + 1, 0);
    out[static_cast<size_t>(len)] = 0xA5;
    int64_t got = -1;
    util_compress_words(nullptr, len, v.data(), &got, out.data());
    EXPECT_EQ(out[static_cast<size_t>(len)], 0xA5) << z << " " << l << ": written past the output";
    if (got == len + 1) continue;
    ASSERT_LT(got, len) << z << " " << l;
    out.resize(static_cast<size_t>(got));
    int st = -1;
    std::vector<uint32_t> back = expand(out, len, &st);
    ASSERT_EQ(st, 0);
    EXPECT_TRUE(std::equal(v.begin(), v.end(), back.begin()));
  }
}
