// The text routines: prefix and wildcard matching, blanks and tokens, default
// names, lengths, copies, suffixes, decimal formatting and line reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/stream.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "runtime/text.h"
#include "test_support.h"

// ---------------------------------------------------------------------------
// Text

TEST(TextTest, PrefixMatchIgnoresCaseOfThePatternOnly) {
  // A capital in the pattern matches a small letter in the text, but a small letter does not match
  // a capital: "AbC" against "aBc" passes at A/a and fails at b/B. A text shorter than the pattern
  // fails.
  struct Case {
    const char *pattern, *text;
    bool match;
  } cases[] = {
      {"ABC", "abcdef", true}, {"abc", "abc", true},   {"AbC", "aBc", false}, {"abc", "ABC", false},
      {"abc", "ab", false},    {"", "anything", true}, {"MIN", "minimize", true}, {"M1", "m1", true},
      {"x", "", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(util_is_prefix_nocase(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
    EXPECT_EQ(util_match_prefix_nocase(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
  }
}

// A newline at the end of the pattern is ignored: "abc\n" matches "abc", while "ab\n" still fails
// because c is left over. Inside the pattern a newline is an ordinary character, as in "ab\nc".
TEST(TextTest, WildcardMatchCoversTheWholeName) {
  struct Case {
    const char *name, *pattern;
    bool match;
  } cases[] = {
      {"abc", "a*", true},     {"abc", "*c", true},      {"abc", "a?c", true},    {"abc", "a?", false},
      {"abc", "", false},      {"", "", true},           {"", "*", true},         {"", "?", false},
      {"abc", "abc", true},    {"abc", "abcd", false},   {"abc", "*b*", true},    {"abc", "**", true},
      {"abcbc", "*bc", true},  {"aXbXc", "a*b*c", true}, {"abd", "a*c", false},   {"abc", "abc\n", true},
      {"abc", "ab\n", false},  {"abc", "a*\n", true},    {"ab\nc", "ab\nc", true}, {"abc", "?\n", false},
      {"x12", "x1?", true},    {"x1", "x1?", false},     {"abc", "ABC", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(util_wildcard_match(c.name, c.pattern), c.match) << '"' << c.name << "\" ~ \"" << c.pattern << '"';
  EXPECT_FALSE(util_wildcard_match(nullptr, "*"));
  EXPECT_FALSE(util_wildcard_match("a", nullptr));

  // Many stars against a long name that fails late: must not explode.
  std::string name(20000, 'a');
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "*b";
  // The name holds no b, so a matcher that retried earlier stars as well as the latest one would
  // face a combinatorial number of splits before giving up. Resuming from the latest star alone is
  // enough.
  EXPECT_FALSE(util_wildcard_match(name.c_str(), pattern.c_str()));
  name += 'b';
  EXPECT_TRUE(util_wildcard_match(name.c_str(), pattern.c_str()));
}

TEST(TextTest, HasWildcard) {
  EXPECT_FALSE(util_has_wildcard(nullptr));
  EXPECT_FALSE(util_has_wildcard("abc"));
  EXPECT_TRUE(util_has_wildcard("a?c"));
  EXPECT_TRUE(util_has_wildcard("*"));
}

TEST(TextTest, BlanksAndTokens) {
  char buf[8];
  // The z bytes leave no terminator in the buffer, so the first comparison holds only if the fill
  // writes one after the three blanks.
  std::memset(buf, 'z', sizeof buf);
  util_fill_blanks(buf, 3);
  EXPECT_STREQ(buf, "   ");
  util_fill_blanks(buf, 0);
  EXPECT_STREQ(buf, "");
  util_fill_blanks(buf, -4);
  EXPECT_STREQ(buf, "");

  // The result is the offset of the first non-blank: six whitespace characters stand before x. A
  // text of blanks alone gives its whole length.
  EXPECT_EQ(util_skip_blanks(" \t\n\v\f\rx y"), 6);
  EXPECT_EQ(util_skip_blanks("x"), 0);
  EXPECT_EQ(util_skip_blanks("   "), 3);
  EXPECT_EQ(util_token_length("ab\tc"), 2);
  // The token takes 2 + 1 + 2 bytes. Where plain char is signed, bytes from 128 up are negative,
  // so a blank test of the form "c <= ' '" would stop at once.
  EXPECT_EQ(util_token_length("\xc3\xa9t\xc3\xa9 x"), 5);   // bytes >= 128 are not blanks
  EXPECT_EQ(util_token_length(""), 0);
}

TEST(TextTest, DefaultNamesOfRowsAndColumns) {
  char buf[UTIL_DEFAULT_NAME_BYTES];
  // Indices count from 0 but default names from 1, so column 4 of 5 is x5. An index outside 0 to
  // count - 1 gives an empty string.
  EXPECT_STREQ(util_col_name_or_default(nullptr, 5, 0, buf), "x1");
  EXPECT_STREQ(util_col_name_or_default(nullptr, 5, 4, buf), "x5");
  EXPECT_STREQ(util_col_name_or_default(nullptr, 5, -1, buf), "");
  EXPECT_STREQ(util_col_name_or_default(nullptr, 5, 5, buf), "");
  EXPECT_STREQ(util_row_name_or_default(nullptr, 3, 2, buf), "c3");
  EXPECT_STREQ(util_row_name_or_default(nullptr, 3, 3, buf), "");
  const char *names[] = {"alpha", "beta"};
  EXPECT_STREQ(util_col_name_or_default(names, 2, 1, buf), "beta");
  EXPECT_STREQ(util_row_name_or_default(names, 2, 0, buf), "alpha");
  // The highest index still has to become index + 1 = 2147483647 without overflow. The name takes
  // 11 characters and a terminator.
  EXPECT_STREQ(util_col_name_or_default(nullptr, 2147483647, 2147483646, buf), "x2147483647");
}

TEST(TextTest, LengthsCopiesAndSuffixes) {
  EXPECT_EQ(util_text_length("abc"), 3u);
  EXPECT_EQ(util_text_length_safe(nullptr), 0u);
  EXPECT_EQ(util_text_length_safe("ab"), 2u);

  struct Case {
    const char *text, *suffix;
    bool ends;
  } cases[] = {{"model.lp", ".lp", true}, {"model.lp", "", true},    {"lp", "model.lp", false},
               {"model.mps", ".lp", false}, {"", "", true},         {nullptr, "", false},
               {"x", nullptr, false}};
  // An empty suffix matches "model.lp" and the empty text, but a null on either side gives false,
  // even a null text with an empty suffix.
  for (const Case &c : cases) EXPECT_EQ(util_ends_with(c.text, c.suffix), c.ends);

  Allocator *a = mem_default_allocator();
  char *copy = util_copy_text(a, "hello");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "hello");
  // The caller owns the copy and returns it to the allocator that made it. The pointer is passed
  // by address so that it can be cleared.
  mem_free(a, &copy);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(util_copy_text(a, nullptr), nullptr);

  char out[8];
  EXPECT_EQ(txt_copy_to_ascii(out, "abc"), out);
  EXPECT_STREQ(out, "abc");
  const char *same = "xyz";
  // The pointers are compared, not the characters: ASCII text comes back as the same storage, with
  // no copy to free.
  EXPECT_EQ(txt_to_ascii_const(same), same);
}

TEST(TextTest, DecimalFormatting) {
  struct UCase {
    uint64_t v;
    const char *text;
  } ucases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {18446744073709551615ULL, "18446744073709551615"}};
  // The longest results, UINT64_MAX and INT64_MIN, take 20 characters each, so 21 bytes with the
  // terminator.
  char buf[24];
  for (const UCase &c : ucases) {
    EXPECT_EQ(util_format_unsigned(buf, c.v), static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buf, c.text);
  }
  struct SCase {
    int64_t v;
    const char *text;
  } scases[] = {{0, "0"}, {-1, "-1"}, {42, "42"}, {INT64_MAX, "9223372036854775807"},
                {INT64_MIN, "-9223372036854775808"}};
  // INT64_MIN has no positive counterpart in int64_t, so its digits cannot be had by plain signed
  // negation, which would overflow.
  for (const SCase &c : scases) {
    EXPECT_EQ(util_format_signed(buf, c.v), static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buf, c.text);
  }
  EXPECT_EQ(util_format_signed(buf, INT64_MIN), 20);
}

// ---------------------------------------------------------------------------
// Reading lines

TEST(ReadLineTest, ReturnsLongLinesWholeAndKeepsTheNewline) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  std::string longline(20000, 'q');
  std::string data = longline + "\nshort\nlast";
  IoStream *s = nullptr;
  ASSERT_EQ(io_open_stream(env->allocator, env, nullptr, data.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                           static_cast<int64_t>(data.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &s),
            0);
  // Starting from null and capacity 0 makes the reader allocate the buffer. The same buffer and
  // capacity then go into each later call, and the caller frees the buffer at the end.
  char *buf = nullptr;
  int64_t cap = 0, len = -1;
  ASSERT_EQ(util_read_line(env->allocator, s, &buf, &cap, &len), 0);
  EXPECT_EQ(len, 20001);
  EXPECT_GE(cap, len + 1);
  EXPECT_EQ(std::string(buf), longline + "\n");
  ASSERT_EQ(util_read_line(env->allocator, s, &buf, &cap, &len), 0);
  EXPECT_EQ(std::string(buf), "short\n");
  EXPECT_EQ(len, 6);
  ASSERT_EQ(util_read_line(env->allocator, s, &buf, &cap, &len), 0);
  EXPECT_EQ(std::string(buf), "last");
  // End of data is not an error: the status is 0 and the length 0. A blank line differs, since its
  // kept newline gives length 1.
  ASSERT_EQ(util_read_line(env->allocator, s, &buf, &cap, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf, "");
  mem_free(env->allocator, &buf);
  io_close_stream(env->allocator, &s);
}
