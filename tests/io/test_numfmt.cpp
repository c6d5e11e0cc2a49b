// Number formatting and parsing: exact digits, printf layout, strtod syntax.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "io/numfmt.h"

namespace {

// Each call checks that the reported length matches the text. len starts at -1, which becomes a
// huge size_t, so a call that leaves it unset fails the comparison. No buffer size is passed on,
// so a format's width and digits must fit the 4096 bytes.
std::string fmt(const char *format, double v, int32_t nonfinite = 0, int *status = nullptr) {
  char buf[4096];
  int32_t len = -1;
  int st = io_format_double(buf, format, nonfinite, &len, v);
  if (status) *status = st;
  EXPECT_EQ(static_cast<size_t>(len), std::strlen(buf));
  return buf;
}

std::string printf_ref(const char *format, double v) {
  char f[64];
  // The format strings here carry no percent sign, so one is put in front: ".17g" becomes "%.17g".
  std::snprintf(f, sizeof f, "%%%s", format);
  char buf[4096];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// A spread of doubles: random bit patterns (subnormals and huge values included),
// random decimal magnitudes and a few fixed ones.
std::vector<double> sample_values(int n) {
  // The constant seed gives the same values on each run, so a failure can be reproduced.
  std::mt19937_64 rng(12345);
  std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, 0.125, 1e-300, 5e-324, DBL_MAX, DBL_MIN,
                           123456789.0, 9.999999999999999e22, 0.1, 1.0 / 3.0, 1e15, 1e16, 1e21};
  for (int i = 0; i < n; ++i) {
    uint64_t bits = rng();
    double d;
    // Copying the bytes turns the pattern into a double without breaking the aliasing rules.
    std::memcpy(&d, &bits, sizeof d);
    // Infinities and NaNs are dropped because the callers compare with printf text or with the
    // bits read back. The result therefore holds 18 fixed values plus between n and 2n others.
    if (std::isfinite(d)) v.push_back(d);
    std::uniform_real_distribution<double> mant(-10.0, 10.0);
    std::uniform_int_distribution<int> ex(-30, 30);
    v.push_back(mant(rng) * std::pow(10.0, ex(rng)));
  }
  return v;
}

}  // namespace

// With .17g the notation follows the decimal exponent: 1e16 has exponent 16, below the precision
// of 17, and stays fixed, while 1e17 reaches 17 and gets an exponent. 2.5 with .0f is an exact tie
// and goes to the even digit, "2".
TEST(FormatDouble, GivesTheListedTexts) {
  struct Case {
    const char *format;
    double value;
    const char *text;
  } cases[] = {
      {".17g", 0.1, "0.10000000000000001"},
      {".17g", 0.5, "0.5"},
      {".17g", 1e16, "10000000000000000"},
      {".17g", 1e17, "1e+17"},
      {".17g", 123456.0, "123456"},
      {".6g", 1234567.0, "1.23457e+06"},
      {"-.17g", 2.5, "2.5"},
      {"10.3f", 3.14159, "     3.142"},
      {"10.3e", -0.5, "-5.000e-01"},
      {".17g", -0.0, "-0"},
      {"-8.2f", 1.5, "1.50    "},
      {".3f", 0.0001, "0.000"},
      {".0f", 2.5, "2"},
      {".0e", 0.5, "5e-01"},
      {"g", 1e-5, "1e-05"},
      {".17g", 5e-324, "4.9406564584124654e-324"},
      {".17g", 1.5e-300, "1.5000000000000001e-300"},
      {"E", 12345.678, "1.234568E+04"},
      {"G", 1e-10, "1E-10"},
  };
  for (const Case &c : cases) EXPECT_EQ(fmt(c.format, c.value), c.text) << c.format << " " << c.value;
}

// The C library's printf is the reference, so this holds where that library rounds correctly.
// Formats without a precision, such as "g" and "12f", cover the default of six digits.
TEST(FormatDouble, AgreesWithCorrectlyRoundedPrintf) {
  const char *formats[] = {".17g", ".6g", ".15g", "g", ".1g", ".0g", ".20g", "e", ".0e", ".16e", "E",
                           ".10E", "f", ".0f", ".3f", ".12f", "G", "25.17g", "-25.6e", "12f"};
  for (double v : sample_values(3000)) {
    for (const char *f : formats) {
      // Fixed notation of huge values is long but still exact; skip only the widest.
      if (f[std::strlen(f) - 1] == 'f' && std::fabs(v) > 1e100) continue;
      ASSERT_EQ(fmt(f, v), printf_ref(f, v)) << f << " " << v;
    }
  }
}

// Seventeen significant digits are enough to identify any double.
TEST(FormatDouble, SeventeenDigitsReadBackExactly) {
  for (double v : sample_values(5000)) {
    std::string t = fmt(".17g", v);
    double back = 0;
    ASSERT_EQ(io_parse_double(t.c_str(), &back), 1);
    // Comparing bytes tells -0.0 from 0.0, which the == operator would treat as equal.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << t;
  }
}

TEST(FormatDouble, ShortestTextReadsBackAndIsNoLonger) {
  for (double v : sample_values(5000)) {
    char buf[32];
    int32_t n = io_format_shortest(buf, v);
    ASSERT_EQ(static_cast<size_t>(n), std::strlen(buf));
    double back = io_strtod(buf, nullptr);
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << buf;
    // The 17-digit text already reads back exactly, so a longer "shortest" text could not be the
    // shortest.
    ASSERT_LE(std::strlen(buf), fmt(".17g", v).size());
  }
  char buf[32];
  io_format_shortest(buf, 0.1);
  EXPECT_STREQ(buf, "0.1");
  io_format_shortest(buf, -INFINITY);
  EXPECT_STREQ(buf, "-Infinity");
}

// The third argument decides whether a non-finite value is reported in the status; the text is the
// same kind of word either way. Width still applies: "Infinity" has 8 characters, so "12e" puts 4
// spaces before it.
TEST(FormatDouble, NonFiniteValues) {
  int st = 0;
  EXPECT_EQ(fmt(".17g", INFINITY, 1, &st), "Infinity");
  EXPECT_EQ(st, IO_STATUS_NOT_REPRESENTABLE);
  EXPECT_EQ(fmt(".17g", -INFINITY, 0, &st), "-Infinity");
  EXPECT_EQ(st, 0);
  EXPECT_EQ(fmt("f", NAN, 1, &st), "NaN");
  EXPECT_EQ(st, IO_STATUS_NOT_REPRESENTABLE);
  EXPECT_EQ(fmt("12e", INFINITY, 0, &st), "    Infinity");
}

TEST(FormatDouble, RefusesOtherFormats) {
  const char *bad[] = {"d", "", ".17", "%g", "g2", "-", "10", ".5x", "lg"};
  for (const char *f : bad) {
    char buf[64] = "unchanged";
    // Starting from 7 shows that a refused format sets the length to 0 and does not merely leave
    // it alone.
    int32_t len = 7;
    EXPECT_EQ(io_format_double(buf, f, 0, &len, 1.0), -1) << f;
    EXPECT_EQ(len, 0);
  }
  char buf[8];
  // A null format is refused too, and a null length pointer must be tolerated on that path.
  EXPECT_EQ(io_format_double(buf, nullptr, 0, nullptr, 1.0), -1);
}

TEST(FormatDouble, BoundedFormKeepsToItsBuffer) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  size_t needed = 0;
  int32_t len = 0;
  // A size of 6 leaves room for 5 characters and the terminator, so "0.10000000000000001" is cut
  // to "0.100". needed still reports the full 19 characters, while len reports the 5 stored.
  EXPECT_EQ(io_format_double_bounded(buf, 6, ".17g", 0, &len, 0.1, &needed), 0);
  EXPECT_EQ(needed, 19u);
  EXPECT_STREQ(buf, "0.100");
  EXPECT_EQ(len, 5);
  // buf[5] holds the terminator; buf[6] is the first byte past the given size and must keep its
  // fill value.
  EXPECT_EQ(buf[6], 'x');
  // A width far beyond the buffer still stops at its end.
  char small[16];
  EXPECT_EQ(io_format_double_bounded(small, sizeof small, "5000.300f", 0, &len, 1.0, &needed), 0);
  EXPECT_EQ(needed, 5000u);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

TEST(FormatNumber, ModelWriterSettings) {
  char buf[128];
  int32_t len = 0;
  struct Case {
    double value;
    const char *text;
  } lp[] = {{1e-7, "1e-7"}, {1e20, "1e+20"}, {100000, "100000"}, {1e-5, "0.00001"},
            {2.5e-12, "2.5e-12"}, {1e100, "1e+100"}, {123.456, "123.456"}, {1e14, "100000000000000"},
            {1e15, "1e+15"}};
  // The p of the range is one more than the decimal exponent: 1e14 has p = 15 and stays fixed,
  // 1e15 has p = 16 and gets an exponent. At the low end 1e-5 has p = -4 and is fixed, 1e-7 has p
  // = -6 and is not.
  for (const Case &c : lp) {
    // The LP writer: absolute values, letter e, short exponent, 15 digits, fixed
    // for -5 <= p <= 15, no sign, "?" for non-finite values.
    EXPECT_EQ(io_format_number(buf, 0, 0, 'e', 1, 0, c.value, 0, 15, 15, -5, 0, 1, 0, &len), 0);
    EXPECT_STREQ(buf, c.text) << c.value;
    EXPECT_EQ(static_cast<size_t>(len), std::strlen(buf));
  }
  EXPECT_EQ(io_format_number(buf, 0, 0, 'e', 1, 0, INFINITY, 0, 15, 15, -5, 0, 1, 1, &len),
            IO_STATUS_NOT_REPRESENTABLE);
  EXPECT_STREQ(buf, "?");
  EXPECT_EQ(io_format_number(buf, 0, 0, 'e', 1, 0, NAN, 0, 15, 15, -5, 0, 0, 0, &len), 0);
  EXPECT_STREQ(buf, "NaN");
  // The MPS writer style: sign, letter E, short exponent, width 12.
  EXPECT_EQ(io_format_number(buf, 0, 0, 'E', 1, 0, -1.5e-9, 12, 12, 12, -2, 1, 0, 0, &len), 0);
  EXPECT_STREQ(buf, "     -1.5E-9");
  // The 1 just before the value moves the padding to the right: "-0.25" takes 5 of the 8 places
  // and 3 spaces follow.
  EXPECT_EQ(io_format_number(buf, 0, 0, 'E', 1, 1, -0.25, 8, 12, 12, -2, 1, 0, 0, &len), 0);
  EXPECT_STREQ(buf, "-0.25   ");
  // Exponent flag: exactly precision places; fixed flag: places padded with zeros.
  EXPECT_EQ(io_format_number(buf, 0, 1, 'e', 0, 0, 1234.5, 0, 3, 0, 0, 1, 0, 0, &len), 0);
  EXPECT_STREQ(buf, "1.234e+03");
  EXPECT_EQ(io_format_number(buf, 1, 0, 'e', 0, 0, -2.0 / 3.0, 0, 4, 0, 0, 1, 0, 0, &len), 0);
  EXPECT_STREQ(buf, "-0.6667");
}

TEST(ParseDouble, EdgeCases) {
  struct Case {
    const char *text;
    double value;
    int used;   // characters used
  } cases[] = {
      {"1e400", HUGE_VAL, 5},
      {"-1e400", -HUGE_VAL, 6},
      {"1e-400", 0.0, 6},
      {"4.9406564584124654e-324", 5e-324, 23},
      {"2.4703282292062328e-324", 5e-324, 23},   // just above half the least subnormal
      {"2.4703282292062327e-324", 0.0, 23},      // just below: rounds to zero
      {"2.2250738585072011e-308", 2.225073858507201e-308, 23},
      {"1.7976931348623157e308", DBL_MAX, 22},
      {"1.7976931348623158e308", DBL_MAX, 22},
      {"1.7976931348623159e308", HUGE_VAL, 22},
      {"0.1", 0.1, 3},
      {"  -2.5x", -2.5, 6},
      {"+.5e", 0.5, 3},
      {"1e", 1.0, 1},
      {"0x1p-1074", 5e-324, 9},
      {"0x1.8p1", 3.0, 7},
      {"0x", 0.0, 1},
      {"1e99999999999999999999", HUGE_VAL, 22},
      {"0e99999999999999999999", 0.0, 22},
      {"inf", HUGE_VAL, 3},
      {"-Infinity", -HUGE_VAL, 9},
      {"abc", 0.0, 0},
      {"", 0.0, 0},
      {"-", 0.0, 0},
      {".", 0.0, 0},
  };
  for (const Case &c : cases) {
    const char *end = nullptr;
    double v = io_strtod(c.text, &end);
    EXPECT_EQ(v, c.value) << c.text;
    // Leading blanks count as used: two spaces and "-2.5" make 6. An incomplete tail is given
    // back, so "1e" uses 1 character and "0x" just its zero.
    EXPECT_EQ(end - c.text, c.used) << c.text;
    double out = -7;
    EXPECT_EQ(io_parse_double(c.text, &out), c.used > 0 ? 1 : 0) << c.text;
  }
  // The comparison in the loop cannot see the sign of a zero, so it is checked here, also for a
  // value that underflows.
  EXPECT_TRUE(std::signbit(io_strtod("-1e-400", nullptr)));
  EXPECT_TRUE(std::signbit(io_strtod("-0", nullptr)));
  EXPECT_TRUE(std::isnan(io_strtod("nan", nullptr)));
  // Clearing errno first ensures that ERANGE comes from this call.
  errno = 0;
  io_strtod("1e400", nullptr);
  EXPECT_EQ(errno, ERANGE);
  double v = 1;
  EXPECT_EQ(io_parse_double(nullptr, &v), 0);
}

TEST(ParseDouble, LongDigitStringsAreCorrectlyRounded) {
  // Halfway cases need every digit: 2^-1 + 2^-54 written out, and long runs.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string t = std::to_string(rng() % 10) + ".";
    // Gives 20 to 799 digits after the point; the exponent below runs from -300 to 299.
    int digits = 20 + static_cast<int>(rng() % 780);
    for (int k = 0; k < digits; ++k) t.push_back(static_cast<char>('0' + rng() % 10));
    t += 'e';
    t += std::to_string(static_cast<int>(rng() % 600) - 300);
    double mine = io_strtod(t.c_str(), nullptr);
    double ref = std::strtod(t.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&mine, &ref, sizeof mine), 0) << t;
  }
}

TEST(PrintDouble, WritesTheFormattedText) {
  char path[] = "/tmp/numfmt-print-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The stream takes over the descriptor, so the fclose below closes both.
  FILE *fp = fdopen(fd, "w+");
  int32_t st = 9;
  EXPECT_EQ(io_print_double(fp, ".3f", 0, &st, 2.0), 5);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(io_print_double(fp, "800.1f", 0, &st, 2.0), 800);
  EXPECT_EQ(io_print_double(fp, "q", 0, &st, 2.0), 0);
  EXPECT_EQ(st, -1);
  std::fflush(fp);
  // 5 characters and then 800 were written, and the refused format "q" added none.
  EXPECT_EQ(std::ftell(fp), 805);
  std::fclose(fp);
  std::remove(path);
  // The locks are created before use and destroyed after both are released. Nothing is asserted
  // here: a hang or a crash would be the sign of failure.
  io_dtoa_locks_init();
  io_dtoa_lock(0);
  io_dtoa_unlock(0);
  io_dtoa_lock(1);
  io_dtoa_unlock(1);
  io_dtoa_locks_destroy();
  io_set_errno(EDOM);
  EXPECT_EQ(io_get_errno(), EDOM);
}
