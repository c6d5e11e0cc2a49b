// mpsutil: line, field, number and name utilities of the column-oriented text
// readers and writers.
//
// A line is read through the stream layer into a 40,040-byte buffer; a field is
// a run of field bytes (class 8) between blanks.  Numbers are accumulated in
// the x87 extended format (64-bit mantissa) and rounded to double once, so that
// a decimal text of up to 19 significant digits is held exactly before the
// scaling by its power of ten.
#include "files/mpsutil.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/stream.h"
#include "problem/load.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "runtime/sort.h"

namespace {

WorkCounter *counter_of(Environment *env) { return env ? env_counter(env) : clk_get_default_counter(); }

vrnchannel *warning_channel(Environment *env) { return env ? env->channel_ptr[1] : nullptr; }

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The field reader of the three field kinds: keep is the number of bytes kept,
// utf8 whether the cut respects UTF-8 characters.
const char *read_field(Environment *env, const char *pos, char *out, const unsigned char *classes, int64_t line,
                       int64_t *truncations, int keep, bool utf8) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(pos);
  const unsigned char *start = p;
  while (mps_is_blank(*p)) ++p;
  const unsigned char *run = p;
  while (classes[*p] & MPS_CLASS_FIELD) ++p;
  int64_t len = p - run;
  if (len <= keep) {
    std::memcpy(out, run, static_cast<size_t>(len));
    out[len] = '\0';
  } else {
    int cut = keep;
    if (utf8)
      while (cut > 0 && is_continuation(run[cut])) --cut;
    std::memcpy(out, run, static_cast<size_t>(cut));
    out[cut] = '\0';
    if (truncations) {
      if (*truncations < 20 && env)
        msg_printf(env, warning_channel(env), "Warning, line %lld:  '%s' truncated.\n", static_cast<long long>(line),
                   out);
      ++*truncations;
    }
  }
  clk_charge(counter_of(env), static_cast<uint64_t>(p - start));
  return reinterpret_cast<const char *>(p);
}

// The integer form: optional sign, then digits without a leading zero (a lone
// 0 allowed); false for another text or an overflow of 64 bits.
bool parse_integer_form(const char *text, int64_t *value) {
  const char *p = text;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (*p == '\0') {
    *value = neg ? -1 : 1;
    return true;
  }
  if (*p == '0' && p[1] != '\0') return false;
  uint64_t v = 0;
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

void mps_init_char_classes(unsigned char *classes) {
  for (int c = 0; c < 256; ++c) {
    unsigned char k = 0;
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') k |= MPS_CLASS_EXPONENT;
    if (c >= '0' && c <= '9') k |= MPS_CLASS_DIGIT;
    if (c == '*' || c <= 8 || (c >= 14 && c <= 31) || c == 127) k |= MPS_CLASS_COMMENT;
    if ((c >= 33 && c <= 126) || c >= 128) k |= MPS_CLASS_FIELD;
    if (std::strchr("NELGnelg", c) && c != 0) k |= MPS_CLASS_SENSE;
    classes[c] = k;
  }
}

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

const char *mps_read_code_field(Environment *env, const char *pos, char *out, const unsigned char *classes,
                                int64_t line, int64_t *truncations) {
  return read_field(env, pos, out, classes, line, truncations, MPS_CODE_FIELD - 1, false);
}

int mps_read_sense_letter(const char *pos, const unsigned char *classes, char *letter, const char **rest) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(pos);
  while (mps_is_blank(*p)) ++p;
  if (*p >= 0x80 || !(classes[*p] & MPS_CLASS_SENSE)) return 0;
  *letter = static_cast<char>(*p >= 'a' ? *p - 'a' + 'A' : *p);
  if (rest) *rest = reinterpret_cast<const char *>(p + 1);
  return 1;
}

int mps_scan_number(const char *field, const unsigned char *classes, double *value, int64_t *consumed) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(field);
  long double sign = 1.0L;
  int status = 0;
  if (*p == '+' || *p == '-') {
    if (*p == '-') sign = -1.0L;
    ++p;
    if (*p == '\0') {
      *value = static_cast<double>(sign);
      if (consumed) *consumed = 1;
      return 0;
    }
  }
  long double total = 0.0L;
  while (classes[*p] & MPS_CLASS_DIGIT) total = total * 10.0L + static_cast<long double>(*p++ - '0');
  long double v = sign * total;
  if (*p == '.') {
    ++p;
    long double f = 0.0L, d = 1.0L;
    while (classes[*p] & MPS_CLASS_DIGIT) {
      f = f * 10.0L + static_cast<long double>(*p++ - '0');
      d *= 10.0L;
    }
    v += sign * (f / d);
  }
  if (classes[*p] & MPS_CLASS_EXPONENT) {
    ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t e = 0;
    while (classes[*p] & MPS_CLASS_DIGIT) {
      if (e < 100000) e = e * 10 + (*p - '0');
      ++p;
    }
    if (!negative && e > 308) {
      status = VRNERR_BAD_EXPO_RANGE;
    } else if (negative && e > 307) {
      v = 0.0L;
    } else {
      long double pow10 = 1.0L;
      for (int64_t k = 0; k < e; ++k) pow10 *= 10.0L;
      v = negative ? v / pow10 : v * pow10;
    }
  }
  if (status == 0 && *p != '\0') status = VRNERR_BAD_NUMBER;
  *value = static_cast<double>(v);
  // A value beyond the double range (11e308) would be stored as infinity:
  // refused like an exponent out of range.
  if (status == 0 && !std::isfinite(*value)) status = VRNERR_BAD_EXPO_RANGE;
  if (consumed) *consumed = reinterpret_cast<const char *>(p) - field;
  return status;
}

int mps_parse_number(Environment *env, const char *field, const unsigned char *classes, int64_t line,
                     double *value) {
  int64_t consumed = 0;
  int status = mps_scan_number(field, classes, value, &consumed);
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
  double t = std::trunc(d);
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
  if (v < -2147483648LL || v > 2147483647LL) {
    mps_print_error(env, VRNERR_BAD_NUMBER, static_cast<long long>(line), field);
    return -VRNERR_BAD_NUMBER;
  }
  *value = static_cast<int>(v);
  return 0;
}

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

int mps_check_indicator_bounds(Environment *env, const char *const *colnames, const int *indicator_vars, int count,
                               char *ctypes, double *lb, double *ub) {
  if (count < 0) return VRNERR_NO_MEMORY;
  if (count == 0) return 0;
  Allocator *a = env ? env->allocator : mem_default_allocator();
  int *perm = static_cast<int *>(mem_alloc(a, static_cast<size_t>(count) * sizeof(int)));
  if (!perm) return VRNERR_NO_MEMORY;
  WorkCounter *counter = counter_of(env);
  for (int k = 0; k < count; ++k) perm[k] = k;
  util_sort_index_by_int(count, indicator_vars, perm, counter);
  int64_t warnings = 0;
  auto warn = [&](const char *format, int j) {
    ++warnings;
    if (warnings <= 20 && env) msg_printf(env, warning_channel(env), format, colnames ? colnames[j] : "");
  };
  int last = -1;
  for (int k = 0; k < count; ++k) {
    int j = indicator_vars[perm[k]];
    if (j < 0 || j == last) continue;
    last = j;
    if (ctypes[j] == 'B') continue;
    if (std::fabs(ub[j] - lb[j]) < 1e-10) {
      if (std::fabs(ub[j] - 1.0) > 1e-10 && std::fabs(ub[j]) > 1e-10)
        warn("Warning: indicator variable '%.255s' is fixed to other than 0.0 or 1.0.\n", j);
      continue;
    }
    if (ub[j] >= 1e20)
      ub[j] = 1.0;
    else if (std::fabs(ub[j] - 1.0) > 1e-10)
      warn("Warning: indicator variable '%.255s' has upper bound other than 1.0.\n", j);
    if ((ctypes[j] == 'S' || ctypes[j] == 'N') && lb[j] <= 1.0000000001)
      lb[j] = 0.0;
    else if (std::fabs(lb[j]) > 1e-10)
      warn("Warning: indicator variable '%.255s' has lower bound other than 0.0.\n", j);
    ctypes[j] = 'B';
  }
  if (warnings > 20 && env)
    msg_printf(env, warning_channel(env), "%lld indicator variable warnings not printed.\n",
               static_cast<long long>(warnings - 20));
  clk_charge(counter, 4u * static_cast<uint64_t>(count));
  mem_free(a, &perm);
  return 0;
}

int mps_print_error(Environment *env, int code, ...) {
  if (env) {
    char format[1024];
    std::snprintf(format, sizeof format, "%s", err_format_message(env, code));
    va_list args;
    va_start(args, code);
    msg_vprintf(env, env->channel_ptr[0], format, args);
    va_end(args);
  }
  return -code;
}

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
