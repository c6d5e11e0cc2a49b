// Line, field, number and name utilities of the column-oriented readers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/mpsutil.h"
#include "io/stream.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/message.h"
#include "test_support.h"

namespace {

// Common setup for the tests that need an environment: parsers report through env, and the two
// sinks collect what they print. The sinks are registered by address, so a Util is passed by
// reference and not copied.
struct Util {
  vtest::TestEnv env;
  vtest::Sink errors, warnings;
  // One entry for each byte value, filled before any parser is called, since the parsers take the
  // table as an argument to classify characters.
  unsigned char cls[256];
  Util() {
    mps_init_char_classes(cls);
    msg_add_func_dest(env, env->channel_ptr[0], &errors, &vtest::Sink::put);
    msg_add_func_dest(env, env->channel_ptr[1], &warnings, &vtest::Sink::put);
  }
};

// Classes are bit flags and one character may carry several. 'E' is both a row sense and an
// exponent letter, 'D' only an exponent letter. Bytes from 0x80 up count as field characters,
// which lets UTF-8 names through, and white space has no class at all, so it separates fields.
TEST(MpsUtil, CharacterClasses) {
  unsigned char c[256];
  mps_init_char_classes(c);
  EXPECT_EQ(c['5'], MPS_CLASS_FIELD | MPS_CLASS_DIGIT);
  EXPECT_EQ(c['E'], MPS_CLASS_FIELD | MPS_CLASS_SENSE | MPS_CLASS_EXPONENT);
  EXPECT_EQ(c['D'], MPS_CLASS_FIELD | MPS_CLASS_EXPONENT);
  EXPECT_EQ(c['*'], MPS_CLASS_FIELD | MPS_CLASS_COMMENT);
  EXPECT_EQ(c[0], MPS_CLASS_COMMENT);
  EXPECT_EQ(c[0x80], MPS_CLASS_FIELD);
  for (int b : {9, 10, 11, 12, 13, 32}) EXPECT_EQ(c[b], 0) << b;
}

TEST(MpsUtil, NumbersFollowTheFieldSyntax) {
  Util u;
  struct Case {
    const char *text;
    int status;
    double value;
  };
  // Empty text is a valid 0. Too large and too small are treated differently: "1e-400" quietly
  // becomes 0, while "1.8e308" is an error because it exceeds the largest double. "0.001e309" is
  // refused as well, although its value 1e306 would fit, so the written exponent counts and not
  // just the result.
  const Case cases[] = {
      {"", 0, 0.0},          {"1.5d2", 0, 150.0},   {"-.5", 0, -0.5},      {"5.", 0, 5.0},
      {"1.5D-3", 0, 0.0015}, {"1e308", 0, 1e308},   {"1e-400", 0, 0.0},    {"0.1", 0, 0.1},
      {"+7", 0, 7.0},        {"1E+2", 0, 100.0},    {"0.001e309", -VRNERR_BAD_EXPO_RANGE, 0},
      {"123456789012345678", 0, 123456789012345678.0},
      {"1e309", -VRNERR_BAD_EXPO_RANGE, 0},  {"11e308", -VRNERR_BAD_EXPO_RANGE, 0},
      {"-99999e305", -VRNERR_BAD_EXPO_RANGE, 0}, {"1.8e308", -VRNERR_BAD_EXPO_RANGE, 0},
      {"12a", -VRNERR_BAD_NUMBER, 0},        {"1.5.3", -VRNERR_BAD_NUMBER, 0},
      {"1e5x", -VRNERR_BAD_NUMBER, 0},
      // A number needs a digit, and an exponent letter needs digits after it.
      {"+", -VRNERR_BAD_NUMBER, 0},   {"-", -VRNERR_BAD_NUMBER, 0},   {".", -VRNERR_BAD_NUMBER, 0},
      {"e5", -VRNERR_BAD_NUMBER, 0},  {"-.e5", -VRNERR_BAD_NUMBER, 0}, {"1e", -VRNERR_BAD_NUMBER, 0},
      {"1e-", -VRNERR_BAD_NUMBER, 0}, {"1e+", -VRNERR_BAD_NUMBER, 0},  {"1d", -VRNERR_BAD_NUMBER, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    double v = -7;
    // The 3 is the line number that the messages looked for below must repeat.
    EXPECT_EQ(mps_parse_number(u.env, c.text, u.cls, 3, &v), c.status);
    if (c.status == 0) {
      EXPECT_EQ(v, c.value);
    }
  }
  // The sink gathers the messages of all the cases, so they are searched once after the loop.
  const std::string e = u.errors.all();
  EXPECT_NE(e.find("VIRNO Error  1435: Line 3: Exponent '1e309' out of range.\n"), std::string::npos);
  EXPECT_NE(e.find("VIRNO Error  1434: Line 3: Couldn't convert '12a' to a number.\n"), std::string::npos);
  for (const char *bad : {"+", ".", "e5", "1e-"})
    EXPECT_NE(e.find(std::string("VIRNO Error  1434: Line 3: Couldn't convert '") + bad + "' to a number.\n"),
              std::string::npos)
        << bad;
}

// The value of a numeric text is the correctly rounded double of the whole
// text: long fields, the smallest magnitudes, subnormals and the sign of zero.
TEST(MpsUtil, NumbersAreCorrectlyRounded) {
  Util u;
  struct Case {
    // A std::string and not a char pointer, because some of the texts are put together at run
    // time.
    std::string text;
    double value;
  };
  // Puts digits far from the decimal point. In "0." + zeros + "1e300" the 1 stands at decimal
  // place 301, so the value is 1e-301 * 1e300 = 0.1; a parser that gave up on long digit runs
  // would lose it.
  const std::string zeros(300, '0');
  const Case cases[] = {
      {"12345678901234567890123456", 12345678901234567890123456.0},
      {"0.0000000000000000000000001234", 1.234e-25},
      {"2.2250738585072014e-308", DBL_MIN},
      {"1000e-309", 1e-306},
      {"1e-310", 1e-310},                                   // subnormal
      {"4.9406564584124654e-324", 4.9406564584124654e-324},  // the smallest subnormal
      {"2.4703282292062328e-324", 4.9406564584124654e-324},  // just above half of it
      {"2.4703282292062327e-324", 0.0},                     // just below
      {"1.7976931348623157e308", DBL_MAX},
      {"0." + zeros + "1e300", 0.1},
      {"1" + zeros + "e-300", 1.0},
      // The midpoint between 0.1 and the next double: a tie, to even (0.1); a
      // digit 1 far behind it rounds up.
      {"0.100000000000000012490009027033011079765856266021728515625", 0.1},
      {"0.100000000000000012490009027033011079765856266021728515625" + zeros + "1", 0.10000000000000002},
      {"-0", -0.0},
      {"-0.000e-5", -0.0},
      {"-1e-400", -0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    double v = 7;
    ASSERT_EQ(mps_parse_number(u.env, c.text.c_str(), u.cls, 1, &v), 0) << u.errors.all();
    EXPECT_EQ(v, c.value);
    // -0.0 == 0.0 holds, so the comparison above can't see a lost sign; "-1e-400" must give -0.0.
    EXPECT_EQ(std::signbit(v), std::signbit(c.value));
  }
  // Random texts of 15 significant digits against the C library's correctly
  // rounded conversion.
  uint64_t seed = 12345;
  // A linear congruential generator with a fixed seed, so each run draws the same sequence. The
  // shift keeps the upper 31 bits, because the low bits of such a generator repeat after short
  // periods.
  auto next = [&]() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  // Mismatches are counted and checked once after the loop, which avoids thousands of separate
  // failures.
  int off = 0;
  for (int k = 0; k < 20000; ++k) {
    char text[64];
    // Writes sign, a leading digit from 1 to 9 and the point, so n is 3. The 14 digits that follow
    // overwrite the terminator and bring the text to 15 significant digits.
    int n = std::snprintf(text, sizeof text, "%c%llu.", next() % 2 ? '-' : '+',
                          static_cast<unsigned long long>(next() % 9 + 1));
    for (int d = 0; d < 14; ++d) text[n++] = static_cast<char>('0' + next() % 10);
    // Exponents run from -300 to 300, which keeps every value within the normal range of a double,
    // so status 0 is right for all texts. This call also restores the terminator.
    std::snprintf(text + n, sizeof text - n, "e%d", static_cast<int>(next() % 601) - 300);
    double v = 0;
    ASSERT_EQ(mps_parse_number(u.env, text, u.cls, 1, &v), 0) << text;
    if (v != std::strtod(text, nullptr)) ++off;
  }
  EXPECT_EQ(off, 0);
  // Numbers of the common sizes: 1 to 18 digits around a decimal point, with
  // or without a small exponent.
  off = 0;
  for (int k = 0; k < 20000; ++k) {
    char text[64];
    int n = 0;
    if (next() % 2) text[n++] = '-';
    // point may equal digits, and then the loop writes no point. With three digits 123, point 0
    // gives ".123", 1 gives "1.23" and 3 gives "123".
    int digits = static_cast<int>(next() % 18) + 1, point = static_cast<int>(next() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text[n++] = '.';
      text[n++] = static_cast<char>('0' + next() % 10);
    }
    // Needed for the half of the texts that get no exponent; otherwise the snprintf below starts
    // writing here.
    text[n] = '\0';
    if (next() % 2) std::snprintf(text + n, sizeof text - n, "E%d", static_cast<int>(next() % 61) - 30);
    double v = 0;
    ASSERT_EQ(mps_parse_number(u.env, text, u.cls, 1, &v), 0) << text;
    double want = std::strtod(text, nullptr);
    if (v != want || std::signbit(v) != std::signbit(want)) ++off;
  }
  EXPECT_EQ(off, 0);
}

// The argument before the output selects the form. With 0 even leading zeros are refused; with 1
// the text may be written as a real and is cut toward zero, so 2.9 gives 2 and -2.9 gives -2.
TEST(MpsUtil, IntegersWithAndWithoutRealForms) {
  Util u;
  int v = 0;
  EXPECT_EQ(mps_parse_int(u.env, "007", u.cls, 1, 0, &v), -VRNERR_BAD_NUMBER);
  EXPECT_EQ(mps_parse_int(u.env, "1.0", u.cls, 1, 0, &v), -VRNERR_BAD_NUMBER);
  EXPECT_EQ(mps_parse_int(u.env, "007", u.cls, 1, 1, &v), 0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(mps_parse_int(u.env, "2.9", u.cls, 1, 1, &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(mps_parse_int(u.env, "-2.9", u.cls, 1, 1, &v), 0);
  EXPECT_EQ(v, -2);
  // Above 2147483647: a value that doesn't fit an int is an error and isn't wrapped or clamped.
  EXPECT_EQ(mps_parse_int(u.env, "3000000000", u.cls, 1, 1, &v), -VRNERR_BAD_NUMBER);
  // A sign alone is no number in either form.
  for (int real : {0, 1}) {
    EXPECT_EQ(mps_parse_int(u.env, "+", u.cls, 1, real, &v), -VRNERR_BAD_NUMBER);
    EXPECT_EQ(mps_parse_int(u.env, "-", u.cls, 1, real, &v), -VRNERR_BAD_NUMBER);
  }
  int64_t w = 0;
  // The 64-bit range is not symmetric: -2^63 is valid but +2^63 is not, so the sign has to be
  // taken into account in the range check.
  EXPECT_EQ(mps_parse_long(u.env, "-9223372036854775808", u.cls, 1, 0, &w), 0);
  EXPECT_EQ(w, INT64_MIN);
  EXPECT_EQ(mps_parse_long(u.env, "9223372036854775808", u.cls, 1, 0, &w), -VRNERR_BAD_NUMBER);
}

TEST(MpsUtil, FieldsAreCutAtCharacterBoundaries) {
  Util u;
  char out[MPS_NAME_FIELD];
  int64_t trunc = 0;
  std::string exact(255, 'a');
  std::string line = "  " + exact + " next";
  // Leading blanks are skipped, and the result points at the blank after the field, where the next
  // read can go on. 255 bytes is the longest name kept whole.
  const char *end = mps_read_name_field(u.env, line.c_str(), out, u.cls, 7, &trunc);
  EXPECT_EQ(std::string(out), exact);
  EXPECT_EQ(trunc, 0);
  EXPECT_STREQ(end, " next");
  // A two-byte character that would straddle the limit is dropped whole.
  std::string cut = std::string(254, 'a') + "\xc3\xa9" + "zz";
  // The text has 254 letters and then a character in bytes 255 and 256. Cutting at 255 would leave
  // half of it, so the name stops at 254.
  mps_read_name_field(u.env, cut.c_str(), out, u.cls, 7, &trunc);
  EXPECT_EQ(std::string(out), std::string(254, 'a'));
  EXPECT_EQ(trunc, 1);
  EXPECT_NE(u.warnings.all().find("Warning, line 7:  '" + std::string(254, 'a') + "' truncated.\n"),
            std::string::npos);
  // The 21st cut is counted but not printed.
  trunc = 20;
  // Empties the sink of the earlier warning, so that the check below concerns this cut alone.
  u.warnings.lines.clear();
  mps_read_name_field(u.env, std::string(300, 'b').c_str(), out, u.cls, 8, &trunc);
  EXPECT_EQ(trunc, 21);
  EXPECT_TRUE(u.warnings.lines.empty());
  char code[MPS_CODE_FIELD];
  // Codes are held to two letters, so "UPX" is read as "UP".
  mps_read_code_field(u.env, " UPX x", code, u.cls, 9, &trunc);
  EXPECT_STREQ(code, "UP");
  char sense = 0;
  const char *rest = nullptr;
  // Takes a single letter, turns it to upper case and leaves rest right behind it, so the second
  // letter of "lE" is still there for the caller.
  EXPECT_EQ(mps_read_sense_letter("  lE c1", u.cls, &sense, &rest), 1);
  EXPECT_EQ(sense, 'L');
  EXPECT_STREQ(rest, "E c1");
  EXPECT_EQ(mps_read_sense_letter(" X c1", u.cls, &sense, &rest), 0);
}

// Reads the data lines of a text through a memory stream.
std::vector<std::string> data_lines(Util &u, const std::string &text, int *status, int64_t *line) {
  IoStream *s = nullptr;
  // Reads from text directly, with its length given; the reference stays valid until the stream is
  // closed below.
  EXPECT_EQ(io_open_stream(u.env->allocator, u.env, nullptr, text.data(), nullptr, nullptr, nullptr, "rb", nullptr,
                           static_cast<int64_t>(text.size()), nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &s),
            0);
  std::vector<char> buf(MPS_LINE_BUFFER);
  std::vector<std::string> got;
  *line = 0;
  while (mps_read_data_line(u.env, s, buf.data(), u.cls, line, status)) got.emplace_back(buf.data());
  // Reached at the end of the text and after a read error alike; the caller tells them apart by
  // status.
  io_close_stream(u.env->allocator, &s);
  return got;
}

TEST(MpsUtil, DataLinesSkipCommentsAndBlankLines) {
  Util u;
  int st = -1;
  int64_t line = 0;
  auto got = data_lines(u, "* comment\n \t \n *x\n\x01 hidden\nROWS\r\n", &st, &line);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], " *x\n");
  EXPECT_EQ(got[1], "ROWS\r\n");
  EXPECT_EQ(st, 0);
  EXPECT_EQ(line, 5);
  // 40,038 bytes before the line feed are accepted; one more is an error.
  got = data_lines(u, "NAME\n" + std::string(40038, 'x') + "\n", &st, &line);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(st, 0);
  // The limit of 40039 includes the line feed: 40038 letters plus the feed just fit, and this line
  // has one byte more. Reading stops there, so ROWS is not returned.
  got = data_lines(u, "NAME\n" + std::string(40039, 'x') + "\nROWS\n", &st, &line);
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(st, -VRNERR_LINE_TOO_LONG);
  EXPECT_NE(u.errors.all().find("Line 2: Line longer than limit of 40039 bytes"), std::string::npos);
}

// Both arrays are reordered together, so 50 must follow its key 5 to the end. The order of the two
// values under the equal keys 1 is left open.
TEST(MpsUtil, PairsSortByKey) {
  WorkCounter *wc = clk_get_default_counter();
  int keys[] = {5, 1, 4, 1};
  double vals[] = {50, 10, 40, 11};
  mps_sort_pairs_by_key(4, keys, vals, wc);
  EXPECT_EQ(keys[0], 1);
  EXPECT_EQ(keys[3], 5);
  EXPECT_EQ(vals[3], 50);
}

TEST(MpsUtil, NameFieldsAndWidths) {
  char out[16];
  mps_copy_name_field("abc", 8, out, clk_get_default_counter());
  EXPECT_STREQ(out, "abc     ");
  // Width is in bytes. The third byte would be the first half of a two-byte character, so a blank
  // takes its place.
  mps_copy_name_field("ab\xc3\xa9xyz", 3, out, clk_get_default_counter());
  EXPECT_STREQ(out, "ab ");
  // With no names given, the width depends on the count alone, here 10 for a nine-digit count and
  // 8 for 1000; with names it is the longest one's length.
  EXPECT_EQ(mps_name_width(123456789, nullptr, clk_get_default_counter()), 10);
  EXPECT_EQ(mps_name_width(1000, nullptr, clk_get_default_counter()), 8);
  const char *names[] = {"a", "longer_name"};
  EXPECT_EQ(mps_name_width(2, names, clk_get_default_counter()), 11);
}

TEST(MpsUtil, IndicatorVariablesBecomeBinary) {
  Util u;
  const char *names[] = {"a", "b", "c", "d"};
  // Indices into the arrays below. Variable 0 is listed twice, so the second visit finds it
  // already changed to binary and must accept that.
  int vars[] = {2, 0, 1, 0, 3};
  char types[] = {'C', 'C', 'S', 'I'};
  double lb[] = {0, 0.5, 0.5, 0};
  double ub[] = {1e20, 0.5, 4, 3};
  // Changes types and bounds in place. Odd bounds only cause warnings, so the status is 0 even
  // though b, c and d are each complained about.
  EXPECT_EQ(mps_check_indicator_bounds(u.env, names, vars, 5, types, lb, ub), 0);
  EXPECT_EQ(types[0], 'B');   // continuous [0, inf): binary [0, 1]
  EXPECT_EQ(ub[0], 1.0);
  EXPECT_EQ(types[1], 'C');   // fixed at 0.5: stays, with a warning
  EXPECT_EQ(types[2], 'B');   // semi-continuous: lower bound 0
  EXPECT_EQ(lb[2], 0.0);
  EXPECT_EQ(types[3], 'B');
  std::string w = u.warnings.all();
  EXPECT_NE(w.find("Warning: indicator variable 'b' is fixed to other than 0.0 or 1.0.\n"), std::string::npos);
  EXPECT_NE(w.find("Warning: indicator variable 'c' has upper bound other than 1.0.\n"), std::string::npos);
  EXPECT_NE(w.find("Warning: indicator variable 'd' has upper bound other than 1.0.\n"), std::string::npos);
}

TEST(MpsUtil, ReportedErrorsAreNegated) {
  Util u;
  EXPECT_EQ(mps_report_error(u.env, VRNERR_ROW_UNKNOWN, "r9", 12), -VRNERR_ROW_UNKNOWN);
  // This message has no place for a name, so null is passed.
  EXPECT_EQ(mps_report_error(u.env, VRNERR_UP_BOUND_REPEATS, nullptr, 13), -VRNERR_UP_BOUND_REPEATS);
  // Running out of memory still returns the negated code, but no text is written for it, as the
  // last check confirms.
  EXPECT_EQ(mps_report_error(u.env, VRNERR_NO_MEMORY, nullptr, 14), -VRNERR_NO_MEMORY);
  std::string e = u.errors.all();
  EXPECT_NE(e.find("Line 12: 'r9' is not a row name"), std::string::npos);
  EXPECT_NE(e.find("Line 13: Repeated upper bound"), std::string::npos);
  EXPECT_EQ(e.find("Out of memory"), std::string::npos);
}

}  // namespace
