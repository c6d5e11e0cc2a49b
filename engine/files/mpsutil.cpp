// mpsutil: line, field, number and name utilities of the column-oriented text
// readers and writers.
//
// A line is read through the stream layer into a 40,040-byte buffer; a field is
// a run of field bytes (class 8) between blanks.  A number is checked against
// the field syntax and converted as a whole to the correctly rounded double
// (std::from_chars on its significant digits), whatever its length.
#include "files/mpsutil.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Digits of a number kept for its conversion: more than the 767 significant
// digits that the exact midpoint between two doubles can have.
constexpr int kKeptDigits = 780;
// Exponent digits are accumulated up to this magnitude (any larger exponent
// gives infinity or 0 all the same).
constexpr int64_t kExponentCap = 1000000000;

// A null environment charges its work to the process default counter, so the utilities can run
// without one.
WorkCounter *counter_of(Environment *env) { return env ? env_counter(env) : clk_get_default_counter(); }

// Null without an environment; warnings go to channel 1, while mps_print_error writes to channel
// 0.
vrnchannel *warning_channel(Environment *env) { return env ? env->channel_ptr[1] : nullptr; }

// UTF-8 continuation bytes have the form 10xxxxxx. In the pair C3 A9, only A9 tests true.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The field reader of the three field kinds: keep is the number of bytes kept,
// utf8 whether the cut respects UTF-8 characters.
const char *read_field(Environment *env, const char *pos, char *out, const unsigned char *classes, int64_t line,
                       int64_t *truncations, int keep, bool utf8) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(pos);
  const unsigned char *start = p;
  while (mps_is_blank(*p)) ++p;
  // The terminating 0 carries no field class, so the scan stops at the end of the line. A line
  // with no field left gives an empty string in out.
  const unsigned char *run = p;
  while (classes[*p] & MPS_CLASS_FIELD) ++p;
  int64_t len = p - run;
  if (len <= keep) {
    std::memcpy(out, run, static_cast<size_t>(len));
    out[len] = '\0';
  } else {
    int cut = keep;
    // run[cut] is the first byte dropped. While it is a continuation byte, its character began
    // earlier, so the cut moves back to the lead byte and drops the character whole. With keep 255
    // and a two-byte character at 254 and 255, 254 bytes are kept.
    if (utf8)
      while (cut > 0 && is_continuation(run[cut])) --cut;
    std::memcpy(out, run, static_cast<size_t>(cut));
    out[cut] = '\0';
    if (truncations) {
      // Only the first 20 truncations are printed, but the count goes on rising, so the caller
      // still learns the total. A null counter makes the cut silent.
      if (*truncations < 20 && env)
        msg_printf(env, warning_channel(env), "Warning, line %lld:  '%s' truncated.\n", static_cast<long long>(line),
                   out);
      ++*truncations;
    }
  }
  clk_charge(counter_of(env), static_cast<uint64_t>(p - start));
  // The result points past the whole run even when the copy was cut, so the tail of a long field
  // is never taken for the next field.
  return reinterpret_cast<const char *>(p);
}

// The integer form: optional sign, then digits without a leading zero (a lone
// 0 allowed); false for another text or an overflow of 64 bits.
bool parse_integer_form(const char *text, int64_t *value) {
  const char *p = text;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (*p == '\0') return false;   // a sign alone is no number
  if (*p == '0' && p[1] != '\0') return false;
  uint64_t v = 0;
  // The magnitude is built unsigned because the negative side reaches one further. After
  // 922337203685477580, a final digit 8 passes with the limit 2^63 but fails with 2^63 - 1, so
  // -9223372036854775808 is accepted and its positive twin is refused.
  const uint64_t limit = neg ? uint64_t{9223372036854775808ULL} : uint64_t{9223372036854775807ULL};
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    uint64_t d = static_cast<uint64_t>(*p - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  *value = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

}  // namespace

// The classes are bits because one byte can have several: 'E' is an exponent letter, a sense
// letter and a field byte. Bytes 9 to 13 and the space get no bit and so separate fields.
void mps_init_char_classes(unsigned char *classes) {
  for (int c = 0; c < 256; ++c) {
    unsigned char k = 0;
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') k |= MPS_CLASS_EXPONENT;
    if (c >= '0' && c <= '9') k |= MPS_CLASS_DIGIT;
    // The asterisk is a field byte too. It marks a comment only as the first byte of a line, the
    // one place where mps_read_data_line tests this class.
    if (c == '*' || c <= 8 || (c >= 14 && c <= 31) || c == 127) k |= MPS_CLASS_COMMENT;
    if ((c >= 33 && c <= 126) || c >= 128) k |= MPS_CLASS_FIELD;
    // strchr also finds the terminator of its string, so without the test for 0 the byte 0 would
    // count as a sense letter.
    if (std::strchr("NELGnelg", c) && c != 0) k |= MPS_CLASS_SENSE;
    classes[c] = k;
  }
}

// Returns 1 with a line that holds at least one field byte. A return of 0 with *status 0 is the
// end of the data, and with another *status a failure; buf is empty in both cases. *line counts
// skipped lines too, so messages give the position in the file.
int mps_read_data_line(Environment *env, IoStream *stream, char *buf, const unsigned char *classes, int64_t *line,
                       int *status) {
  *status = 0;
  for (;;) {
    int64_t stored = 0;
    int st = io_stream_read_line(buf, MPS_LINE_BUFFER, &stored, stream);
    if (st) {
      buf[0] = '\0';
      *status = st;
      return 0;
    }
    if (stored == 0) {
      buf[0] = '\0';
      return 0;
    }
    ++*line;
    if (buf[stored - 1] != '\n') {
      // A line without its line feed is either the last line of the data or a
      // piece of a line that did not fit; the stream stops short of a cut UTF-8
      // character, so a piece can end a few bytes before the buffer's end.
      bool too_long = stored > MPS_LINE_LIMIT - 1;
      if (!too_long && stored >= MPS_LINE_LIMIT - 4) {
        // Preset to 1, so the line is refused as too long only when the stream reports that more
        // data follows.
        int32_t at_end = 1;
        io_stream_at_end(stream, &at_end);
        too_long = !at_end;
      }
      if (too_long) {
        buf[0] = '\0';
        if (env)
          mps_print_error(env, VRNERR_LINE_TOO_LONG, static_cast<long long>(*line), MPS_LINE_LIMIT);
        *status = -VRNERR_LINE_TOO_LONG;
        return 0;
      }
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(buf);
    if (classes[p[0]] & MPS_CLASS_COMMENT) continue;
    const unsigned char *q = p;
    while (*q && !(classes[*q] & MPS_CLASS_FIELD)) ++q;
    // No field byte before the terminator means a blank line, which is skipped like a comment.
    if (*q == '\0') continue;
    clk_charge(counter_of(env), static_cast<uint64_t>(q - p));
    return 1;
  }
}

const char *mps_read_name_field(Environment *env, const char *pos, char *out, const unsigned char *classes,
                                int64_t line, int64_t *truncations) {
  return read_field(env, pos, out, classes, line, truncations, MPS_NAME_FIELD - 1, true);
}

const char *mps_read_short_field(Environment *env, const char *pos, char *out, const unsigned char *classes,
                                 int64_t line, int64_t *truncations) {
  return read_field(env, pos, out, classes, line, truncations, MPS_SHORT_FIELD - 1, true);
}

// The buffer must hold MPS_LINE_BUFFER bytes. A field cannot be longer than the line it came from,
// so a number is never cut and needs neither a line number nor a truncation count.
const char *mps_read_number_field(Environment *env, const char *pos, char *out, const unsigned char *classes) {
  return read_field(env, pos, out, classes, 0, nullptr, MPS_LINE_BUFFER - 1, true);
}

// Codes are cut at a plain byte count, without regard to UTF-8 characters.
const char *mps_read_code_field(Environment *env, const char *pos, char *out, const unsigned char *classes,
                                int64_t line, int64_t *truncations) {
  return read_field(env, pos, out, classes, line, truncations, MPS_CODE_FIELD - 1, false);
}

// Gives the letter in upper case and consumes that one byte only; what follows directly is left to
// the caller through rest. On 0, neither output is written.
int mps_read_sense_letter(const char *pos, const unsigned char *classes, char *letter, const char **rest) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(pos);
  while (mps_is_blank(*p)) ++p;
  if (*p >= 0x80 || !(classes[*p] & MPS_CLASS_SENSE)) return 0;
  *letter = static_cast<char>(*p >= 'a' ? *p - 'a' + 'A' : *p);
  if (rest) *rest = reinterpret_cast<const char *>(p + 1);
  return 1;
}

// Accumulates in long double, so long texts are rounded along the way, unlike in mps_scan_number.
// For "-12.5" the whole part gives -12, the fraction 5/10 is subtracted, and digits is 3. A digits
// count of 0 tells the caller that no number was there.
long double mps_scan_digits(const char *text, const char **end, int *digits) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  long double sign = 1.0L;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1.0L : 1.0L;
  int count = 0;
  long double total = 0.0L;
  for (; *p >= '0' && *p <= '9'; ++p, ++count) total = total * 10.0L + static_cast<long double>(*p - '0');
  long double v = sign * total;
  if (*p == '.') {
    ++p;
    long double f = 0.0L, d = 1.0L;
    for (; *p >= '0' && *p <= '9'; ++p, ++count) {
      f = f * 10.0L + static_cast<long double>(*p - '0');
      d *= 10.0L;
    }
    v += sign * (f / d);
  }
  if (end) *end = reinterpret_cast<const char *>(p);
  if (digits) *digits = count;
  return v;
}

// The text starts after the exponent letter. *end is set even on a range error, while *value then
// stays as it was. With 12.5 and "-3" the power is 1000 and the result 0.0125.
int mps_scale_by_exponent(long double *value, const char *text, const char **end) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t e = 0;
  // All digits are consumed, but e stops growing once it reaches 100000. It cannot overflow, and
  // the range tests below keep the multiplying loop to at most 308 steps.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (e < 100000) e = e * 10 + (*p - '0');
  if (end) *end = reinterpret_cast<const char *>(p);
  if (!negative && e > 308) return VRNERR_BAD_EXPO_RANGE;
  if (negative && e > 307) {
    *value = 0.0L;
    return 0;
  }
  long double pow10 = 1.0L;
  for (int64_t k = 0; k < e; ++k) pow10 *= 10.0L;
  *value = negative ? *value / pow10 : *value * pow10;
  return 0;
}

// Returns a positive status and prints nothing; mps_parse_number adds the message. The whole text
// must be one number. On failure *value is 0 and *consumed tells how far the scan got.
int mps_scan_number(const char *text, int64_t len, const unsigned char *classes, double *value, int64_t *consumed) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + (len > 0 ? len : 0);
  auto digit = [&](const unsigned char *q) { return q < end && (classes[*q] & MPS_CLASS_DIGIT); };
  *value = 0.0;
  int status = 0;
  bool negative = false;
  // While scanning: the digits from the first nonzero one on as an integer m
  // (exact while there are at most 15 of them) and their count.
  uint64_t m = 0;
  int64_t sig = 0;
  auto take_digit = [&](unsigned char c) {
    if (sig == 0 && c == '0') return;
    // Nineteen decimal digits always fit in 64 bits. Later digits are only counted, which is
    // enough because m is used only when sig is at most 15.
    if (sig < 19) m = m * 10 + (c - '0');
    ++sig;
  };
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const unsigned char *int_begin = p;
  while (digit(p)) take_digit(*p++);
  const unsigned char *int_end = p, *frac_begin = p, *frac_end = p;
  if (p < end && *p == '.') {
    frac_begin = ++p;
    while (digit(p)) take_digit(*p++);
    frac_end = p;
  }
  bool exp_negative = false;
  int64_t e = 0;
  if (p == end && p == reinterpret_cast<const unsigned char *>(text)) {
    // The empty field reads 0.
  } else if (int_end == int_begin && frac_end == frac_begin) {
    status = VRNERR_BAD_NUMBER;   // no digit: a sign, a point or an exponent alone
  } else if (p < end && (classes[*p] & MPS_CLASS_EXPONENT)) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) exp_negative = *p++ == '-';
    // An exponent letter needs at least one digit after it, so "1e" and "1e+" are bad numbers.
    if (!digit(p)) status = VRNERR_BAD_NUMBER;
    for (; digit(p); ++p)
      if (e < kExponentCap) e = e * 10 + (*p - '0');
  }
  if (status == 0 && p != end) status = VRNERR_BAD_NUMBER;
  // The written exponent is limited by itself, whatever the digits before it: 0.001e310 is refused
  // although it equals 1e307. A large negative exponent passes and leads to 0.
  if (status == 0 && !exp_negative && e > 308) status = VRNERR_BAD_EXPO_RANGE;
  if (consumed) *consumed = reinterpret_cast<const char *>(p) - text;
  if (status) return status;
  // Only zeros were read. The sign is kept as -0.0, and the code below can rely on a nonzero digit
  // being present.
  if (sig == 0) {
    *value = negative ? -0.0 : 0.0;
    return 0;
  }
  // The value is m x 10^shift.  With m < 10^15 < 2^53 and an exactly representable
  // power of ten, one correctly rounded product or quotient is the correctly
  // rounded value.
  int64_t shift = (exp_negative ? -e : e) - (frac_end - frac_begin);
  // For "12.50e3", m is 1250, sig is 4 and shift is 3 - 2 = 1, giving 1250 x 10 = 12500. The
  // trailing zero counts in both m and the shift, so the two stay in step.
  if (sig <= 15 && shift >= -22 && shift <= 22) {
    static const double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    double v = shift >= 0 ? static_cast<double>(m) * kPow10[shift] : static_cast<double>(m) / kPow10[-shift];
    *value = negative ? -v : v;
    return 0;
  }
  // The significant digits d1 d2 ... (leading zeros dropped) and the decimal
  // exponent E of the value 0.d1d2... x 10^E.  Digits beyond kKeptDigits only
  // tell whether the rest is zero: a nonzero rest is kept as one more digit 1,
  // which decides every rounding as the whole text would.
  char buf[kKeptDigits + 40];
  // Digits are stored from buf[2], leaving room for the leading "0.". The 40 spare bytes cover
  // that prefix, the sticky digit and the exponent.
  int n = 0;
  bool started = false, sticky = false;
  int64_t lead = 0;
  auto take = [&](unsigned char c) {
    if (!started) {
      if (c == '0') {
        ++lead;
        return;
      }
      started = true;
    }
    if (n < kKeptDigits)
      buf[2 + n++] = static_cast<char>(c);
    else if (c != '0')
      sticky = true;
  };
  for (const unsigned char *q = int_begin; q < int_end; ++q) take(*q);
  for (const unsigned char *q = frac_begin; q < frac_end; ++q) take(*q);
  if (sticky) buf[2 + n++] = '1';
  // Leading zeros are counted on both sides of the point. For 0.0000123e-30 there is 1 integer
  // digit and lead is 5, so E = 1 - 5 - 30 = -34 and the text becomes 0.123e-34.
  int64_t E = (int_end - int_begin) - lead + (exp_negative ? -e : e);
  double v = 0.0;
  if (E > 309) return VRNERR_BAD_EXPO_RANGE;   // at least 1e309
  if (E >= -330) {                              // below 1e-330 the value rounds to 0
    buf[0] = '0';
    buf[1] = '.';
    int k = 2 + n;
    buf[k++] = 'e';
    char exp_digits[24];
    int nd = 0;
    uint64_t a = static_cast<uint64_t>(E < 0 ? -E : E);
    // Digits come out lowest first and are copied back in reverse. The loop runs at least once so
    // that E = 0 still writes a digit.
    do {
      exp_digits[nd++] = static_cast<char>('0' + a % 10);
      a /= 10;
    } while (a);
    if (E < 0) buf[k++] = '-';
    while (nd) buf[k++] = exp_digits[--nd];
    std::from_chars_result r = std::from_chars(buf, buf + k, v);
    // from_chars reports overflow and underflow with the same code and leaves v alone. The sign of
    // E tells them apart: a too large value is an error, a too small one becomes 0.
    if (r.ec == std::errc::result_out_of_range) {
      if (E > 0) return VRNERR_BAD_EXPO_RANGE;
      v = 0.0;
    } else if (r.ec != std::errc() || !std::isfinite(v)) {
      return VRNERR_BAD_EXPO_RANGE;
    }
  }
  *value = negative ? -v : v;
  return 0;
}

// Failures come back negated because the message has been printed here, so callers can pass the
// status on without reporting it again.
int mps_parse_number(Environment *env, const char *field, const unsigned char *classes, int64_t line,
                     double *value) {
  int64_t consumed = 0;
  int status = mps_scan_number(field, static_cast<int64_t>(std::strlen(field)), classes, value, &consumed);
  clk_charge(counter_of(env), static_cast<uint64_t>(consumed));
  if (status) {
    mps_print_error(env, status, static_cast<long long>(line), field);
    return -status;
  }
  return 0;
}

int mps_parse_long(Environment *env, const char *field, const unsigned char *classes, int64_t line,
                   int allow_real, int64_t *value) {
  int64_t v = 0;
  // The integer form is tried first because a double cannot hold every 64-bit value:
  // 9007199254740993 would become 9007199254740992. A text such as "007" fails here and reads as 7
  // only when allow_real is set.
  if (parse_integer_form(field, &v)) {
    *value = v;
    return 0;
  }
  if (!allow_real) {
    mps_print_error(env, VRNERR_BAD_NUMBER, static_cast<long long>(line), field);
    return -VRNERR_BAD_NUMBER;
  }
  double d = 0.0;
  int st = mps_parse_number(env, field, classes, line, &d);
  if (st) return st;
  // Reals are cut toward zero: 3.7 gives 3 and -3.7 gives -3.
  double t = std::trunc(d);
  // The literal 9223372036854775807.0 rounds to 2^63, so the first test lets 2^63 through and the
  // second excludes it. -2^63 fits and is accepted.
  if (!(std::fabs(t) <= 9223372036854775807.0) || t == 9223372036854775808.0) {
    mps_print_error(env, VRNERR_BAD_NUMBER, static_cast<long long>(line), field);
    return -VRNERR_BAD_NUMBER;
  }
  *value = static_cast<int64_t>(t);
  return 0;
}

int mps_parse_int(Environment *env, const char *field, const unsigned char *classes, int64_t line, int allow_real,
                  int *value) {
  int64_t v = 0;
  int st = mps_parse_long(env, field, classes, line, allow_real, &v);
  if (st) return st;
  // The value already fits 64 bits; this narrows the range to 32 bits before the cast. *value is
  // left untouched on failure.
  if (v < -2147483648LL || v > 2147483647LL) {
    mps_print_error(env, VRNERR_BAD_NUMBER, static_cast<long long>(line), field);
    return -VRNERR_BAD_NUMBER;
  }
  *value = static_cast<int>(v);
  return 0;
}

// Keys and values are parallel arrays. Only keys are compared, and each swap moves both entries so
// that a value stays with its key.
void mps_sort_pairs_by_key(int64_t n, int *keys, double *values, WorkCounter *counter) {
  util_shell_sort_halving(
      n, [&](int64_t a, int64_t b) { return keys[a] > keys[b]; },
      [&](int64_t a, int64_t b) {
        int k = keys[a];
        keys[a] = keys[b];
        keys[b] = k;
        double v = values[a];
        values[a] = values[b];
        values[b] = v;
      },
      counter, 3);
}

// Writes exactly width bytes and a terminator, so out needs width + 1 bytes. "x1" at width 8 is
// followed by six blanks, and a null name gives blanks only. The width counts bytes, and a
// character that would straddle it is left out whole.
void mps_copy_name_field(const char *name, int width, char *out, WorkCounter *counter) {
  if (width < 0) width = 0;
  size_t len = name ? std::strlen(name) : 0;
  size_t keep = len;
  if (keep > static_cast<size_t>(width)) {
    keep = static_cast<size_t>(width);
    while (keep > 0 && is_continuation(static_cast<unsigned char>(name[keep]))) --keep;
  }
  if (keep) std::memcpy(out, name, keep);
  std::memset(out + keep, ' ', static_cast<size_t>(width) - keep);
  out[width] = '\0';
  clk_charge(counter, static_cast<uint64_t>(width));
}

int mps_name_width(int count, const char *const *names, WorkCounter *counter) {
  // Without names the width follows from the count alone: 500 gives the minimum 8, and 12345678,
  // with eight digits, gives 9.
  if (!names) {
    int digits = 1;
    for (int64_t v = count; v >= 10; v /= 10) ++digits;
    int w = digits > 7 ? digits + 1 : 8;
    clk_charge(counter, static_cast<uint64_t>(w));
    return w;
  }
  size_t longest = 8;
  for (int i = 0; i < count; ++i) {
    size_t len = names[i] ? std::strlen(names[i]) : 0;
    if (len > longest) longest = len;
  }
  clk_charge(counter, static_cast<uint64_t>(count > 0 ? count : 0) * longest);
  return static_cast<int>(longest > 2147483647u ? 2147483647u : longest);
}

void mps_problem_name_widths(Environment *env, const vrnlp *lp, int *col_width, int *row_width) {
  const ProblemData *d = lp->data;
  WorkCounter *counter = counter_of(env);
  *col_width = mps_name_width(d->ncols, d->colname, counter);
  *row_width = mps_name_width(d->nrows, d->rowname, counter);
}

// Makes the indicator columns binary in place, adjusting or warning about bounds that do not suit
// 0 and 1. Returns a positive status without printing it; a failed allocation leaves the columns
// unchanged.
int mps_check_indicator_bounds(Environment *env, const char *const *colnames, const int *indicator_vars, int count,
                               char *ctypes, double *lb, double *ub) {
  if (count < 0) return VRNERR_NO_MEMORY;
  if (count == 0) return 0;
  Allocator *a = env ? env->allocator : mem_default_allocator();
  int *perm = static_cast<int *>(mem_alloc(a, static_cast<size_t>(count) * sizeof(int)));
  if (!perm) return VRNERR_NO_MEMORY;
  WorkCounter *counter = counter_of(env);
  for (int k = 0; k < count; ++k) perm[k] = k;
  // Sorting an index brings repeated columns together, so each is handled and warned about once,
  // while indicator_vars keeps its order.
  util_sort_index_by_int(count, indicator_vars, perm, counter);
  int64_t warnings = 0;
  auto warn = [&](const char *format, int j) {
    ++warnings;
    if (warnings <= 20 && env) msg_printf(env, warning_channel(env), format, colnames ? colnames[j] : "");
  };
  int last = -1;
  for (int k = 0; k < count; ++k) {
    int j = indicator_vars[perm[k]];
    // Negative entries stand for no variable. Testing them first also keeps the starting value of
    // last from matching a real column.
    if (j < 0 || j == last) continue;
    last = j;
    if (ctypes[j] == 'B') continue;
    // A fixed column keeps its type and bounds. Fixed at 1 it passes silently; fixed at 5 it draws
    // a warning.
    if (std::fabs(ub[j] - lb[j]) < 1e-10) {
      if (std::fabs(ub[j] - 1.0) > 1e-10 && std::fabs(ub[j]) > 1e-10)
        warn("Warning: indicator variable '%.255s' is fixed to other than 0.0 or 1.0.\n", j);
      continue;
    }
    // An upper bound of 1e20 or more counts as infinite and becomes 1. Any other bound away from 1
    // is only warned about and stays, even though the type still changes to 'B'.
    if (ub[j] >= 1e20)
      ub[j] = 1.0;
    else if (std::fabs(ub[j] - 1.0) > 1e-10)
      warn("Warning: indicator variable '%.255s' has upper bound other than 1.0.\n", j);
    // For types 'S' and 'N', a lower bound up to 1 is replaced by 0 without a warning. Other types
    // keep a nonzero lower bound and get a warning.
    if ((ctypes[j] == 'S' || ctypes[j] == 'N') && lb[j] <= 1.0000000001)
      lb[j] = 0.0;
    else if (std::fabs(lb[j]) > 1e-10)
      warn("Warning: indicator variable '%.255s' has lower bound other than 0.0.\n", j);
    ctypes[j] = 'B';
  }
  // With 23 warnings, 20 were printed one by one and this line reports the other 3.
  if (warnings > 20 && env)
    msg_printf(env, warning_channel(env), "%lld indicator variable warnings not printed.\n",
               static_cast<long long>(warnings - 20));
  clk_charge(counter, 4u * static_cast<uint64_t>(count));
  mem_free(a, &perm);
  return 0;
}

// The arguments must match the conversions in the message of the code, which is why callers cast
// line numbers to long long. The negated code is returned even when there is no environment to
// print to.
int mps_print_error(Environment *env, int code, ...) {
  if (env) {
    char format[1024];
    // Copying through "%s" keeps the conversions of the message unexpanded until msg_vprintf
    // supplies the arguments.
    std::snprintf(format, sizeof format, "%s", err_format_message(env, code));
    va_list args;
    va_start(args, code);
    msg_vprintf(env, env->channel_ptr[0], format, args);
    va_end(args);
  }
  return -code;
}

// The codes are grouped by the arguments their messages take: line and name, or line alone. Any
// other code prints nothing here, yet is negated all the same.
int mps_report_error(Environment *env, int code, const char *name, int64_t line) {
  switch (code) {
    case VRNERR_ROW_UNKNOWN:
    case VRNERR_COL_UNKNOWN: mps_print_error(env, code, static_cast<long long>(line), name ? name : ""); break;
    case VRNERR_EXTRA_FX_BOUND:
    case VRNERR_EXTRA_FR_BOUND:
    case VRNERR_EXTRA_BV_BOUND:
    case VRNERR_UP_BOUND_REPEATS:
    case VRNERR_LO_BOUND_REPEATS: mps_print_error(env, code, static_cast<long long>(line)); break;
    default: break;
  }
  return -code;
}
