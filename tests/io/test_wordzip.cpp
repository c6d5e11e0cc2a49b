// The word coder of node-file blocks: every block decodes to itself, repeats
// shrink, nothing grows by more than one word, and coded data that is damaged,
// cut short or too long for the raw size is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "io/wordzip.h"
#include "runtime/env.h"
#include "test_support.h"

namespace {

// Codes raw and returns just the words used. The eight spare words leave room for the one word a
// block may grow by: 5000 random words, 20000 bytes, may take up to 20004.
std::vector<uint32_t> code(Environment *env, const std::vector<uint32_t> &raw) {
  std::vector<uint32_t> out(raw.size() + 8, 0xdeadbeefu);
  // Starts at -1 so that a count left unset fails the check for a non-negative size.
  int64_t bytes = -1;
  EXPECT_EQ(io_compress_words(env, 4 * static_cast<int64_t>(raw.size()), raw.data(), &bytes, out.data()), 0);
  EXPECT_GE(bytes, 0);
  EXPECT_EQ(bytes % 4, 0);
  EXPECT_LE(bytes, 4 * static_cast<int64_t>(raw.size()) + 4) << "at most one word longer";
  out.resize(static_cast<size_t>(bytes / 4));
  return out;
}

// Returns the decoder's status. The raw length rounds up to whole words, so 1 byte still gives one
// word, and the spare words are cut off before the caller compares.
int decode(const std::vector<uint32_t> &coded, int64_t raw_bytes, std::vector<uint32_t> *raw) {
  raw->assign(static_cast<size_t>((raw_bytes + 3) / 4 + 8), 0);
  const int st = io_decompress_words(4 * static_cast<int64_t>(coded.size()), coded.data(), raw_bytes, raw->data());
  raw->resize(static_cast<size_t>((raw_bytes + 3) / 4));
  return st;
}

// The order matters: the refusal test takes entry 4, the short patterns, by index, and the names
// select the size checks. The fixed seed gives the same blocks on every run.
std::vector<std::pair<std::string, std::vector<uint32_t>>> blocks() {
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, std::vector<uint32_t>>> b;
  b.push_back({"empty", {}});
  b.push_back({"one word", {42}});
  b.push_back({"two equal words", {5, 5}});
  b.push_back({"zeros", std::vector<uint32_t>(10000, 0)});
  std::vector<uint32_t> pattern;
  // Multiples of 7 hold k itself and break up the matches; the six words between them recur every
  // 91 places, so those at 1 to 6 return at 92 to 97.
  for (int k = 0; k < 9000; ++k) pattern.push_back(static_cast<uint32_t>(k % 7 == 0 ? k : k % 13));
  b.push_back({"short patterns", pattern});
  std::vector<uint32_t> random(5000);
  for (uint32_t &w : random) w = rng();
  b.push_back({"random", random});
  // A repeat farther back than the window, and one just inside it.
  std::vector<uint32_t> far(random.begin(), random.begin() + 100);
  // Fills up to word 4096, so the first repeat lies 4096 words behind its copy; the last starts at
  // 4396, 300 after the second.
  for (int k = 0; k < 4096 - 100; ++k) far.push_back(rng());
  far.insert(far.end(), random.begin(), random.begin() + 100);
  for (int k = 0; k < 200; ++k) far.push_back(rng());
  far.insert(far.end(), random.begin(), random.begin() + 100);
  b.push_back({"repeats at the window's edge", far});
  return b;
}

TEST(WordCoder, EveryBlockDecodesToItself) {
  vtest::TestEnv env;
  for (const auto &[name, raw] : blocks()) {
    SCOPED_TRACE(name);
    const std::vector<uint32_t> coded = code(env, raw);
    std::vector<uint32_t> back;
    ASSERT_EQ(decode(coded, 4 * static_cast<int64_t>(raw.size()), &back), 0);
    EXPECT_EQ(back, raw);
    // A raw length that is not a whole number of words ends inside the last word.
    if (!raw.empty()) {
      // Three bytes less still rounds up to the same word count, and the last word must come back
      // whole.
      ASSERT_EQ(decode(coded, 4 * static_cast<int64_t>(raw.size()) - 3, &back), 0);
      EXPECT_EQ(back, raw);
    }
    if (name == "zeros") {
      EXPECT_LT(coded.size() * 100, raw.size());
    }
    if (name == "short patterns") {
      EXPECT_LT(coded.size(), raw.size());
    }
  }
}

TEST(WordCoder, RefusesDamagedOrMisfittingData) {
  vtest::TestEnv env;
  const std::vector<uint32_t> raw = blocks()[4].second;
  const std::vector<uint32_t> coded = code(env, raw);
  const int64_t bytes = 4 * static_cast<int64_t>(raw.size());
  std::vector<uint32_t> back;
  EXPECT_EQ(decode(coded, bytes - 4, &back), 1802) << "more words than the raw size";
  EXPECT_EQ(decode(coded, bytes + 4, &back), 1802) << "fewer words than the raw size";
  for (size_t cut : {size_t{1}, coded.size() / 2, coded.size() - 1}) {
    std::vector<uint32_t> shorter(coded.begin(), coded.begin() + static_cast<long>(cut));
    EXPECT_EQ(decode(shorter, bytes, &back), 1802) << cut;
  }
  struct Damage {
    const char *what;
    std::vector<uint32_t> data;
  };
  // An even word heads a literal run, its length above bit 0; an odd word is a copy, with length
  // from bit 1 and distance from bit 13.
  const std::vector<Damage> damages = {
      {"copy before the start", {(3u << 13) | (5u << 1) | 1u}},
      {"copy shorter than three", {(2u << 1), 1, 2, (2u << 13) | 1u}},
      {"empty literal run", {0u, (1u << 1), 9}},
      {"run past the data", {(5u << 1), 1, 2}},
  };
  for (const Damage &d : damages) {
    SCOPED_TRACE(d.what);
    EXPECT_EQ(decode(d.data, 12, &back), 1802);
  }
  std::vector<uint32_t> out(8);
  // The output holds only eight words against a raw size of 36000 bytes, so the refusal must come
  // before any long write.
  EXPECT_EQ(io_decompress_words(6, coded.data(), bytes, out.data()), 1802) << "not whole words";
}

}  // namespace
