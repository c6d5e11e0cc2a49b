// Handle validation, text helpers, line reading and the random generators.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "io/stream.h"
#include "test_support.h"
#include "runtime/util.h"

namespace {

// Collects everything printed on a channel.
struct Capture {
  // Text is appended, so several messages from one call pile up here in order; clear it before
  // checking the next call.
  std::string text;
  // Being static, this fits a plain function pointer; the object arrives through the handle given
  // at registration.
  static void sink(void *handle, const char *t) { static_cast<Capture *>(handle)->text += t; }
};

// A stand-in problem object: only its first two words (self, owning root) are read
// by the environment check.
struct FakeProblem {
  // Must hold the object's own address, so it is set after construction. A copied FakeProblem
  // would still point at the one it was copied from.
  void *self;
  Environment *root;
};

// The cast works only while the field order above agrees with what env_check reads, and only for
// calls that read no further than these two words.
vrnlp *as_problem(FakeProblem *p) { return reinterpret_cast<vrnlp *>(p); }

}  // namespace

// ---------------------------------------------------------------------------
// Environment checks

TEST(EnvCheckTest, InvalidEnvironmentsGive1002) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  EXPECT_EQ(env_check(nullptr, nullptr), 1002);

  // Each field is damaged alone and restored before the next check, so every 1002 has a single
  // cause. The final 0 shows that the environment is whole again.
  Environment *saved_self = env->self;
  env->self = nullptr;
  EXPECT_EQ(env_check(env, nullptr), 1002);
  env->self = saved_self;

  LpParams *saved_params = env->lp_params;
  env->lp_params = nullptr;
  EXPECT_EQ(env_check(env, nullptr), 1002);
  env->lp_params = saved_params;

  EXPECT_EQ(env_check(env, nullptr), 0);
}

TEST(EnvCheckTest, ProblemMustBelongToTheRootOfTheChain) {
  vtest::TestEnv env;
  vtest::TestEnv other;
  ASSERT_NE(env.env, nullptr);
  ASSERT_NE(other.env, nullptr);
  // Both problems have a correct self pointer and differ only in their root, so the 1806 below can
  // come only from the root.
  FakeProblem mine{nullptr, env.env};
  mine.self = &mine;
  FakeProblem foreign{nullptr, other.env};
  foreign.self = &foreign;

  EXPECT_EQ(env_check(env, as_problem(&mine)), 0);
  EXPECT_EQ(env_check(env, as_problem(&foreign)), 1806);

  int status = 0;
  Environment *child = env_create_child(env, 0, &status);
  ASSERT_NE(child, nullptr) << status;
  // The problem names the root environment, not the child, so the check has to climb from the
  // child to its root before comparing.
  EXPECT_EQ(env_check(child, as_problem(&mine)), 0);
  EXPECT_EQ(env_check(child, as_problem(&foreign)), 1806);
  // The child is closed here because its parent is closed when env leaves scope, and the chain
  // runs through that parent.
  env_close(&child);
}

TEST(EnvCheckTest, InformationalCallbackAnywhereOnTheChainGives1804) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  int status = 0;
  Environment *child = env_create_child(env, 0, &status);
  ASSERT_NE(child, nullptr) << status;
  // A null root matches no environment, so this problem is foreign to the whole chain.
  FakeProblem foreign{nullptr, nullptr};
  foreign.self = &foreign;
  child->state = 0;   // a plain child starts with its callbacks cleared (state 2)

  // The state is set on the root alone: the child has 0 itself and still reports 1804 because the
  // check includes its ancestors.
  env->state = 1;
  EXPECT_EQ(env_check(env, nullptr), 1804);
  EXPECT_EQ(env_check(child, nullptr), 1804);
  // Membership is decided before the callback state.
  EXPECT_EQ(env_check(child, as_problem(&foreign)), 1806);

  // The largest state on the chain decides: 2 (callbacks cleared) is not 1.
  child->state = 2;
  // The root still has state 1 here, yet the maximum of 2 and 1 is 2, so the call is allowed.
  // Testing for "any state equal to 1" would wrongly refuse it.
  EXPECT_EQ(env_check(child, nullptr), 0);
  child->state = 0;
  env->state = 2;
  EXPECT_EQ(env_check(child, nullptr), 0);
  env->state = 0;
  child->state = 1;
  EXPECT_EQ(env_check(child, nullptr), 1804);
  // The search goes upward only: state 1 on the child does not affect a check that starts at the
  // root.
  EXPECT_EQ(env_check(env, nullptr), 0);
  child->state = 0;
  env_close(&child);
}

TEST(CheckBeginEndTest, ReportsEachBadLimit) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  Capture cap;
  ASSERT_EQ(msg_add_func_dest(env, env->channel_ptr[0], &cap, Capture::sink), 0);
  struct Case {
    // The lower limit is inclusive and the upper one exclusive, while end itself is inclusive.
    // With upper 5 the largest accepted end is 4; with upper 0 it is -1, which is how an empty set
    // passes.
    long long begin, end, lower, upper;
    bool ok;
    const char *printed;
  } cases[] = {
      {0, 4, 0, 5, true, ""},
      {3, 2, 0, 5, true, ""},   // begin and end are not compared with each other
      {-1, 4, 0, 5, false, "VIRNO Error  1205: VRNgetobj: 'begin' value -1 is less than 0.\n"},
      {0, 5, 0, 5, false, "VIRNO Error  1206: VRNgetobj: 'end' value 5 is greater than 4.\n"},
      {-2, 9, 0, 5, false,
       "VIRNO Error  1205: VRNgetobj: 'begin' value -2 is less than 0.\n"
       "VIRNO Error  1206: VRNgetobj: 'end' value 9 is greater than 4.\n"},
      {0, -1, 0, 0, true, ""},   // empty range of an empty object set
  };
  for (const Case &c : cases) {
    cap.text.clear();
    // The two limits are checked independently, so the case -2..9 prints both messages, 1205
    // first, instead of stopping at the first failure.
    EXPECT_EQ(util_check_begin_end(env, "VRNgetobj", c.begin, c.end, c.lower, c.upper), c.ok)
        << c.begin << ".." << c.end;
    EXPECT_EQ(cap.text, c.printed);
  }
  // Without an environment there is no channel to print on, but the bad begin must still give
  // false.
  EXPECT_FALSE(util_check_begin_end(nullptr, "VRNgetobj", -1, 0, 0, 1));
  // The channel holds the address of cap, which is destroyed before env because it is declared
  // later. The sink must go first, or the channel would keep a dangling handle.
  msg_del_func_dest(env, env->channel_ptr[0], &cap, Capture::sink);
}

// ---------------------------------------------------------------------------
// Text

TEST(TextTest, PrefixMatchIgnoresCaseOfThePatternOnly) {
  struct Case {
    const char *pattern, *text;
    bool match;
  } cases[] = {
      {"ABC", "abcdef", true}, {"abc", "abc", true},   {"AbC", "aBc", false}, {"abc", "ABC", false},
      {"abc", "ab", false},    {"", "anything", true}, {"MIN", "minimize", true}, {"M1", "m1", true},
      {"x", "", false},
  };
  // Both functions run over one table, so they must agree on every case, including the empty
  // pattern and the empty text.
  for (const Case &c : cases) {
    EXPECT_EQ(util_is_prefix_nocase(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
    EXPECT_EQ(util_match_prefix_nocase(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
  }
}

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
  // The name comes first and the pattern second, the reverse of the prefix functions. In "abcbc"
  // against "*bc" the star must give up the first bc and stretch to the second, since the match
  // has to end with the name.
  for (const Case &c : cases)
    EXPECT_EQ(util_wildcard_match(c.name, c.pattern), c.match) << '"' << c.name << "\" ~ \"" << c.pattern << '"';
  EXPECT_FALSE(util_wildcard_match(nullptr, "*"));
  EXPECT_FALSE(util_wildcard_match("a", nullptr));

  // Many stars against a long name that fails late: must not explode.
  std::string name(20000, 'a');
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "*b";
  EXPECT_FALSE(util_wildcard_match(name.c_str(), pattern.c_str()));
  // One b at the end turns the failure into a match: the last star absorbs the remaining a's up to
  // it.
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
  std::memset(buf, 'z', sizeof buf);
  util_fill_blanks(buf, 3);
  EXPECT_STREQ(buf, "   ");
  util_fill_blanks(buf, 0);
  EXPECT_STREQ(buf, "");
  // A negative count is treated as zero: an empty string, not a huge length from a conversion to
  // unsigned.
  util_fill_blanks(buf, -4);
  EXPECT_STREQ(buf, "");

  EXPECT_EQ(util_skip_blanks(" \t\n\v\f\rx y"), 6);
  EXPECT_EQ(util_skip_blanks("x"), 0);
  EXPECT_EQ(util_skip_blanks("   "), 3);
  // Counting stops before the tab, so skipping blanks and then measuring the token walks a line
  // word by word.
  EXPECT_EQ(util_token_length("ab\tc"), 2);
  EXPECT_EQ(util_token_length("\xc3\xa9t\xc3\xa9 x"), 5);   // bytes >= 128 are not blanks
  EXPECT_EQ(util_token_length(""), 0);
}

TEST(TextTest, DefaultNamesOfRowsAndColumns) {
  char buf[UTIL_DEFAULT_NAME_BYTES];
  EXPECT_STREQ(util_col_name_or_default(nullptr, 5, 0, buf), "x1");
  EXPECT_STREQ(util_col_name_or_default(nullptr, 5, 4, buf), "x5");
  EXPECT_STREQ(util_col_name_or_default(nullptr, 5, -1, buf), "");
  EXPECT_STREQ(util_col_name_or_default(nullptr, 5, 5, buf), "");
  EXPECT_STREQ(util_row_name_or_default(nullptr, 3, 2, buf), "c3");
  EXPECT_STREQ(util_row_name_or_default(nullptr, 3, 3, buf), "");
  const char *names[] = {"alpha", "beta"};
  // When names are supplied, the entry at the index is used and no default is built.
  EXPECT_STREQ(util_col_name_or_default(names, 2, 1, buf), "beta");
  EXPECT_STREQ(util_row_name_or_default(names, 2, 0, buf), "alpha");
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
  for (const Case &c : cases) EXPECT_EQ(util_ends_with(c.text, c.suffix), c.ends);

  Allocator *a = mem_default_allocator();
  char *copy = util_copy_text(a, "hello");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "hello");
  mem_free(a, &copy);
  EXPECT_EQ(copy, nullptr);
  // Copying null gives null, so here a null result does not mean that memory ran out.
  EXPECT_EQ(util_copy_text(a, nullptr), nullptr);

  char out[8];
  EXPECT_EQ(txt_copy_to_ascii(out, "abc"), out);
  EXPECT_STREQ(out, "abc");
  const char *same = "xyz";
  EXPECT_EQ(txt_to_ascii_const(same), same);
}

TEST(TextTest, DecimalFormatting) {
  struct UCase {
    uint64_t v;
    const char *text;
  } ucases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {18446744073709551615ULL, "18446744073709551615"}};
  char buf[24];
  for (const UCase &c : ucases) {
    // The return value is the length without the terminator, so a caller can append at buf plus
    // that length.
    EXPECT_EQ(util_format_unsigned(buf, c.v), static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buf, c.text);
  }
  struct SCase {
    int64_t v;
    const char *text;
  } scases[] = {{0, "0"}, {-1, "-1"}, {42, "42"}, {INT64_MAX, "9223372036854775807"},
                {INT64_MIN, "-9223372036854775808"}};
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
  // The stream reads straight from memory: the text and its size are passed in, and no file name
  // is needed.
  IoStream *s = nullptr;
  ASSERT_EQ(io_open_stream(env->allocator, env, nullptr, data.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                           static_cast<int64_t>(data.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &s),
            0);
  char *buf = nullptr;
  int64_t cap = 0, len = -1;
  ASSERT_EQ(util_read_line(env->allocator, s, &buf, &cap, &len), 0);
  EXPECT_EQ(len, 20001);
  // The length leaves out the terminator, so the capacity must be at least one larger: 20002 for
  // this line of 20000 letters and a newline.
  EXPECT_GE(cap, len + 1);
  EXPECT_EQ(std::string(buf), longline + "\n");
  ASSERT_EQ(util_read_line(env->allocator, s, &buf, &cap, &len), 0);
  EXPECT_EQ(std::string(buf), "short\n");
  EXPECT_EQ(len, 6);
  // The last line has no newline in the data, and none is added.
  ASSERT_EQ(util_read_line(env->allocator, s, &buf, &cap, &len), 0);
  EXPECT_EQ(std::string(buf), "last");
  ASSERT_EQ(util_read_line(env->allocator, s, &buf, &cap, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf, "");
  mem_free(env->allocator, &buf);
  io_close_stream(env->allocator, &s);
}

// ---------------------------------------------------------------------------
// Random numbers

TEST(RandomTest, RecurrencesGiveTheFixedValues) {
  uint64_t s = 1;
  // The result is bits 32 to 62 of the new state: 7806831264735756412 / 2^32 gives 1817669548. The
  // fixed values pin the sequence, so a changed constant or shift shows up here.
  EXPECT_EQ(util_rand31(&s), 1817669548);
  EXPECT_EQ(s, 7806831264735756412ULL);

  s = 1;
  // Two 31-bit draws are joined, the first on top: 1817669548 * 2^31 + 40404659. The second comes
  // from the state 9396908728118811419, whose upper half is 2187888307; dropping its top bit
  // leaves 40404659.
  EXPECT_EQ(util_rand62(&s), 3903415631837955763LL);
  EXPECT_EQ(s, 9396908728118811419ULL);

  s = 12345;
  EXPECT_EQ(util_rand_below(&s, 1000), 902);
  EXPECT_EQ(s, 4895494634720187923ULL);

  s = 1;
  // The step is state * 1103515245 + 12345, and the result is bits 16 to 30: 1103527590 / 65536 =
  // 16838.
  EXPECT_EQ(util_rand15(&s), 16838);
  EXPECT_EQ(s, 1103527590ULL);
  // UINT64_MAX acts as -1, so the new state is 12345 - 1103515245 = -1103502900 modulo 2^64.
  s = UINT64_MAX;   // the multiplication wraps modulo 2^64
  EXPECT_EQ(util_rand15(&s), 15929);
  EXPECT_EQ(s, 18446744072606048716ULL);

  s = 7;
  // A limit of zero or less leaves no valid result, so 0 is returned instead of dividing by it.
  EXPECT_EQ(util_rand_below(&s, 0), 0);
  EXPECT_EQ(util_rand_below(&s, -5), 0);
}

TEST(RandomTest, EnvironmentGeneratorAndReset) {
  vtest::TestEnv env;
  ASSERT_NE(env.env, nullptr);
  env->random_seed = 42;
  // The reset copies the seed into the state, so the sequence starts again from 42.
  util_reset_random(env);
  EXPECT_EQ(util_get_random_state(env), 42u);
  EXPECT_EQ(util_random_int(env), 293047021);
  // The integer above used the first draw, so this is the second one. Dividing a 31-bit draw by
  // 2^31 keeps the result in [0, 1).
  EXPECT_DOUBLE_EQ(util_random_double(env), 968358053 / 2147483648.0);

  util_set_random_state(env, 42);
  double values[3];
  uint64_t before = env_counter(env)->count;
  util_random_doubles(env, 3, values);
  // The bulk call charges one unit of work per value, scaled by the counter's shift. It must give
  // the same sequence as single draws, as the first two values show.
  EXPECT_EQ(env_counter(env)->count - before, 3u << (env_counter(env)->shift & 63));
  // Exact comparison is sound here: a 31-bit integer divided by a power of two has no rounding in
  // a double.
  EXPECT_EQ(values[0], 293047021 / 2147483648.0);
  EXPECT_EQ(values[1], 968358053 / 2147483648.0);
  EXPECT_EQ(values[2], 1773127077 / 2147483648.0);

  uint64_t out = 0;
  // The state is both returned and stored through the pointer, and the two must agree.
  EXPECT_EQ(util_get_random_state(env, &out), out);
  util_reset_random(env);
  EXPECT_EQ(util_get_random_state(env), 42u);
  util_set_random_state(env, 1);
  // From state 1 this equals the util_rand62 value above, so the environment's generator follows
  // the same recurrence.
  EXPECT_EQ(util_random_long(env), 3903415631837955763LL);
}
