// numfmt: correctly rounded decimal formatting and parsing of doubles.
//
// Digit generation.  For a finite value v != 0 and a request (mode, n):
//   mode 2: the n significant digits of |v| correctly rounded (ties to even on the
//           exact binary value), n >= 1;
//   mode 3: the digits of |v| correctly rounded to n places after the point;
// trailing zeros are removed and p is the decimal-point position (|v| is
// 0.d1d2... x 10^p).  Zero gives "0" with p = 1; a value that rounds to nothing in
// mode 3 gives no digits with p = -n.  The exact digits come from std::to_chars
// with a precision; a double has at most 767 significant digits and 1,074 digits
// after the point, so larger requests are capped without changing the result.
//
// The formatter lays out sign, digits, point, zeros and exponent from (digits, p)
// like printf's e, f and g conversions; non-finite values print as "Infinity",
// "-Infinity" and "NaN".  Output goes through a bounded writer, so the bounded
// entry point never writes past its buffer and reports the length it needed.
#include "io/numfmt.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <pthread.h>

#include "runtime/mem.h"

namespace {

constexpr int kMaxSigDigits = 800;      // above 767: every significant digit of a double
constexpr int kMaxFixedDigits = 1100;   // above 1,074: every fractional digit of a double
constexpr int kWorkBytes = 2048;        // holds "309 integer digits + . + 1,100 places"
constexpr unsigned kMaxFormatNumber = 1000000;  // largest width or precision accepted

// Decimal digits of a value.
struct Digits {
  char d[kWorkBytes];   // the digits, without point, no trailing zeros
  int n;                // number of digits (0 when the value rounds to nothing)
  int p;                // decimal-point position
  bool neg;             // sign bit set
  bool finite;          // false for infinity and NaN
  bool nan;             // NaN
};

// Fills dg with the digits of value for mode 2 (ndigits significant) or mode 3
// (ndigits after the point).
void make_digits(double value, int mode, long ndigits, Digits *dg) {
  dg->neg = std::signbit(value);
  dg->finite = std::isfinite(value);
  dg->nan = std::isnan(value);
  dg->n = 0;
  dg->p = 9999;
  if (!dg->finite) return;
  double a = std::fabs(value);
  if (a == 0.0) {
    dg->d[0] = '0';
    dg->n = 1;
    dg->p = 1;
    return;
  }
  char work[kWorkBytes];
  if (mode == 2) {
    long n = ndigits < 1 ? 1 : (ndigits > kMaxSigDigits ? kMaxSigDigits : ndigits);
    auto r = std::to_chars(work, work + sizeof work, a, std::chars_format::scientific, static_cast<int>(n - 1));
    const char *q = work;
    const char *end = r.ptr;
    int k = 0;
    while (q < end && *q != 'e') {
      if (*q != '.') dg->d[k++] = *q;
      ++q;
    }
    int e = 0;
    if (q < end) {
      ++q;  // 'e'
      bool eneg = (*q == '-');
      ++q;  // sign
      for (; q < end; ++q) e = e * 10 + (*q - '0');
      if (eneg) e = -e;
    }
    while (k > 1 && dg->d[k - 1] == '0') --k;
    dg->n = k;
    dg->p = e + 1;
    return;
  }
  long n = ndigits < 0 ? 0 : (ndigits > kMaxFixedDigits ? kMaxFixedDigits : ndigits);
  auto r = std::to_chars(work, work + sizeof work, a, std::chars_format::fixed, static_cast<int>(n));
  // Digits of the integer part and the places, without the point; p is the count
  // of integer digits minus the position of the first nonzero digit.
  int point_at = -1;
  int k = 0;
  int first_nonzero = -1;
  int index = 0;
  for (const char *q = work; q < r.ptr; ++q) {
    if (*q == '.') {
      point_at = index;
      continue;
    }
    if (first_nonzero < 0 && *q != '0') first_nonzero = index;
    if (first_nonzero >= 0) dg->d[k++] = *q;
    ++index;
  }
  const int intlen = point_at >= 0 ? point_at : index;
  if (first_nonzero < 0) {  // rounds to nothing at this precision
    dg->n = 0;
    dg->p = static_cast<int>(-n);
    return;
  }
  while (k > 1 && dg->d[k - 1] == '0') --k;
  dg->n = k;
  dg->p = intlen - first_nonzero;
}

// Bounded writer: counts every byte, stores those that fit (leaving room for a NUL).
struct Out {
  char *buf;
  size_t cap;
  size_t n;
  void put(char c) {
    if (n + 1 < cap) buf[n] = c;
    ++n;
  }
  void put_n(char c, size_t count) {
    for (size_t i = 0; i < count; ++i) put(c);
  }
  void put_s(const char *s) {
    for (; *s; ++s) put(*s);
  }
  void finish() {
    if (cap == 0) return;
    buf[n < cap ? n : cap - 1] = '\0';
  }
};

// Layout settings shared by both formatters.
struct Layout {
  bool fixed_mode;      // digits were made in mode 3 ("f" / fixed flag)
  bool exp_exact;       // exponential with exactly `precision` places ("e" / exponent flag)
  char exp_letter;      // exponent letter
  bool short_exp;       // drop a zero tens digit directly after the exponent sign
  bool write_sign;      // "-" for a set sign bit
  bool placeholder;     // "?" for non-finite values
  unsigned precision;   // places or significant digits
  int fixed_lo;         // fixed notation for fixed_lo <= p <= fixed_hi (when not fixed_mode)
  int fixed_hi;
  bool use_bounds;      // whether fixed_lo/fixed_hi apply
};

// Writes the text of dg (without padding).
void write_body(const Digits &dg, const Layout &lo, Out *o) {
  if (!dg.finite) {
    if (lo.placeholder) {
      if (lo.write_sign && dg.neg && !dg.nan) o->put('-');
      o->put('?');
      return;
    }
    if (dg.nan) {
      o->put_s("NaN");
      return;
    }
    if (lo.write_sign && dg.neg) o->put('-');
    o->put_s("Infinity");
    return;
  }
  if (lo.write_sign && dg.neg) o->put('-');
  const int p = dg.p;
  const int n = dg.n;
  bool fixed = lo.fixed_mode || (lo.use_bounds && p >= lo.fixed_lo && p <= lo.fixed_hi);
  if (fixed) {
    int used = 0;  // digits consumed by the integer part
    if (p <= 0) {
      o->put('0');
    } else {
      for (int i = 0; i < p; ++i) o->put(i < n ? dg.d[i] : '0');
      used = p < n ? p : n;
    }
    if (lo.fixed_mode && lo.precision > 0) {
      o->put('.');
      size_t places = lo.precision;
      size_t zeros = p < 0 ? static_cast<size_t>(-static_cast<long>(p)) : 0;
      if (zeros > places) zeros = places;
      o->put_n('0', zeros);
      size_t written = zeros;
      for (int i = used; i < n && written < places; ++i, ++written) o->put(dg.d[i]);
      o->put_n('0', places - written);
    } else if (used < n) {
      o->put('.');
      if (p < 0) o->put_n('0', static_cast<size_t>(-static_cast<long>(p)));
      for (int i = used; i < n; ++i) o->put(dg.d[i]);
    }
    return;
  }
  // Exponential notation.
  o->put(n > 0 ? dg.d[0] : '0');
  if (lo.exp_exact) {
    if (lo.precision > 0) {
      o->put('.');
      size_t written = 0;
      for (int i = 1; i < n && written < lo.precision; ++i, ++written) o->put(dg.d[i]);
      o->put_n('0', lo.precision - written);
    }
  } else if (n > 1) {
    o->put('.');
    for (int i = 1; i < n; ++i) o->put(dg.d[i]);
  }
  int e = (n > 0 ? p : 1) - 1;
  o->put(lo.exp_letter);
  o->put(e < 0 ? '-' : '+');
  unsigned ae = static_cast<unsigned>(e < 0 ? -e : e);
  unsigned hundreds = ae / 100;
  unsigned tens = (ae / 10) % 10;
  if (hundreds) o->put(static_cast<char>('0' + hundreds));
  if (!(lo.short_exp && hundreds == 0 && tens == 0)) o->put(static_cast<char>('0' + tens));
  o->put(static_cast<char>('0' + ae % 10));
}

// Writes body and padding to width; returns the full length.
size_t write_padded(const Digits &dg, const Layout &lo, unsigned width, bool left, Out *o) {
  size_t body = 0;
  if (width > 0) {
    Out count{nullptr, 0, 0};
    write_body(dg, lo, &count);
    body = count.n;
  }
  size_t pad = (width > body) ? width - body : 0;
  if (!left) o->put_n(' ', pad);
  write_body(dg, lo, o);
  if (left) o->put_n(' ', pad);
  o->finish();
  return o->n;
}

// Parses "[-][width][.precision]letter"; false when not accepted.
bool parse_format(const char *f, bool *left, unsigned *width, unsigned *precision, char *letter) {
  if (!f) return false;
  *left = false;
  *width = 0;
  *precision = 6;
  if (*f == '-') {
    *left = true;
    ++f;
  }
  unsigned w = 0;
  while (*f >= '0' && *f <= '9') {
    w = w * 10 + static_cast<unsigned>(*f - '0');
    if (w > kMaxFormatNumber) return false;
    ++f;
  }
  *width = w;
  if (*f == '.') {
    ++f;
    unsigned pr = 0;
    bool any = false;
    while (*f >= '0' && *f <= '9') {
      pr = pr * 10 + static_cast<unsigned>(*f - '0');
      if (pr > kMaxFormatNumber) return false;
      any = true;
      ++f;
    }
    *precision = any ? pr : 6;
  }
  char c = *f;
  if (c != 'e' && c != 'E' && c != 'f' && c != 'g' && c != 'G') return false;
  if (f[1] != '\0') return false;
  *letter = c;
  return true;
}

// Saturating decimal exponent of the text q..end ("[+-]digits").
long parse_exponent(const char *q, const char *end) {
  bool neg = false;
  if (q < end && (*q == '+' || *q == '-')) {
    neg = (*q == '-');
    ++q;
  }
  long e = 0;
  for (; q < end && *q >= '0' && *q <= '9'; ++q)
    if (e < 100000000) e = e * 10 + (*q - '0');
  return neg ? -e : e;
}

// For a numeral whose value is out of range: true when it is too large (overflow),
// false when it is too small (underflow).  hex: the numeral is hexadecimal digits
// with a binary exponent "p".
bool numeral_overflows(const char *q, const char *end, bool hex) {
  // Position of the first nonzero digit relative to the point, in digits.
  long pos = 0;
  bool seen_point = false;
  bool found = false;
  long int_digits = 0;
  long lead_frac_zeros = 0;
  const char exp_char = hex ? 'p' : 'e';
  const char *s = q;
  for (; s < end; ++s) {
    char c = *s;
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if ((c | 0x20) == exp_char) break;
    if (!found) {
      if (c == '0') {
        if (seen_point) ++lead_frac_zeros;
        continue;
      }
      found = true;
      if (!seen_point) int_digits = 1;
    } else if (!seen_point) {
      ++int_digits;
    }
  }
  if (!found) return false;  // zero never overflows
  pos = int_digits > 0 ? int_digits : -lead_frac_zeros;
  long e = (s < end) ? parse_exponent(s + 1, end) : 0;
  if (hex) return pos * 4 + e > 0;
  return pos + e > 0;
}

pthread_mutex_t lckgdtoa[2] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};

int format_double_impl(char *out, size_t out_size, const char *format, int32_t nonfinite_switch,
                       int32_t *length, double value, size_t *needed) {
  bool left;
  unsigned width, precision;
  char letter;
  if (!parse_format(format, &left, &width, &precision, &letter)) {
    if (out && out_size > 0) out[0] = '\0';
    if (length) *length = 0;
    if (needed) *needed = 0;
    return -1;
  }
  Digits dg;
  Layout lo{};
  lo.write_sign = true;
  lo.precision = precision;
  if (letter == 'f') {
    make_digits(value, 3, precision, &dg);
    lo.fixed_mode = true;
    lo.exp_letter = 'e';
  } else if (letter == 'e' || letter == 'E') {
    make_digits(value, 2, static_cast<long>(precision) + 1, &dg);
    lo.exp_exact = true;
    lo.exp_letter = letter;
  } else {
    unsigned sig = precision == 0 ? 1 : precision;
    make_digits(value, 2, sig, &dg);
    lo.exp_letter = (letter == 'g') ? 'e' : 'E';
    lo.use_bounds = true;
    lo.fixed_lo = -3;
    lo.fixed_hi = static_cast<int>(sig);
  }
  Out o{out, out_size, 0};
  size_t n = write_padded(dg, lo, width, left, &o);
  if (length) *length = static_cast<int32_t>(n < out_size ? n : (out_size ? out_size - 1 : 0));
  if (needed) *needed = n;
  if (!dg.finite && nonfinite_switch) return IO_STATUS_NOT_REPRESENTABLE;
  return 0;
}

}  // namespace

int io_format_double(char *out, const char *format, int32_t nonfinite_switch, int32_t *length, double value) {
  // The caller guarantees room for the whole text.
  return format_double_impl(out, SIZE_MAX, format, nonfinite_switch, length, value, nullptr);
}

int io_format_double_bounded(char *out, size_t out_size, const char *format, int32_t nonfinite_switch,
                             int32_t *length, double value, size_t *needed) {
  return format_double_impl(out, out_size, format, nonfinite_switch, length, value, needed);
}

int io_format_number(char *out, int32_t fixed, int32_t exp_flag, int32_t exp_letter, int32_t short_exp,
                     int32_t left, double value, unsigned width, unsigned precision, int32_t upper,
                     int32_t lower, int32_t sign, int32_t placeholder, int32_t nonfinite, int32_t *length) {
  long ndigits = static_cast<long>(precision) + (exp_flag ? 1 : 0);
  Digits dg;
  make_digits(value, fixed ? 3 : 2, ndigits, &dg);
  Layout lo{};
  lo.fixed_mode = fixed != 0;
  lo.exp_exact = exp_flag != 0;
  lo.exp_letter = static_cast<char>(exp_letter);
  lo.short_exp = short_exp != 0;
  lo.write_sign = sign != 0;
  lo.placeholder = placeholder != 0;
  lo.precision = precision;
  lo.use_bounds = !exp_flag;
  lo.fixed_lo = lower;
  lo.fixed_hi = upper;
  Out o{out, SIZE_MAX, 0};
  size_t n = write_padded(dg, lo, width, left != 0, &o);
  if (length) *length = static_cast<int32_t>(n);
  if (!dg.finite && nonfinite) return IO_STATUS_NOT_REPRESENTABLE;
  return 0;
}

int32_t io_format_shortest(char *out, double value) {
  if (std::isnan(value)) {
    std::memcpy(out, "NaN", 4);
    return 3;
  }
  if (std::isinf(value)) {
    const char *t = value < 0 ? "-Infinity" : "Infinity";
    size_t n = std::strlen(t);
    std::memcpy(out, t, n + 1);
    return static_cast<int32_t>(n);
  }
  auto r = std::to_chars(out, out + 31, value);
  *r.ptr = '\0';
  return static_cast<int32_t>(r.ptr - out);
}

double io_strtod(const char *text, const char **end) {
  if (end) *end = text;
  if (!text) return 0.0;
  const char *s = text;
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') {
    neg = (*s == '-');
    ++s;
  }
  const char *limit = s + std::strlen(s);
  double v = 0.0;
  const char *used = nullptr;
  bool hex = false;
  std::from_chars_result r{};
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    r = std::from_chars(s + 2, limit, v, std::chars_format::hex);
    if (r.ec == std::errc::invalid_argument) {
      // "0x" without hexadecimal digits: the "0" alone.
      v = 0.0;
      used = s + 1;
    } else {
      hex = true;
    }
  } else {
    r = std::from_chars(s, limit, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return 0.0;  // nothing used
  }
  if (!used) {
    used = r.ptr;
    if (r.ec == std::errc::result_out_of_range) {
      const char *num = hex ? s + 2 : s;
      v = numeral_overflows(num, r.ptr, hex) ? HUGE_VAL : 0.0;
      errno = ERANGE;
    }
  }
  if (end) *end = used;
  return neg ? -v : v;
}

int io_parse_double(const char *text, double *value) {
  const char *end = text;
  double v = io_strtod(text, &end);
  if (value) *value = v;
  return end != text ? 1 : 0;
}

int io_print_double(FILE *fp, const char *format, int32_t nonfinite_switch, int32_t *status, double value) {
  char local[512];
  size_t needed = 0;
  int32_t len = 0;
  int st = io_format_double_bounded(local, sizeof local, format, nonfinite_switch, &len, value, &needed);
  char *text = local;
  char *big = nullptr;
  Allocator *a = mem_default_allocator();
  if (st != -1 && needed >= sizeof local) {
    big = static_cast<char *>(mem_alloc(a, needed + 1));
    if (big) {
      st = io_format_double_bounded(big, needed + 1, format, nonfinite_switch, &len, value, &needed);
      text = big;
    }
  }
  if (status) *status = st;
  int result = (fp && std::fputs(text, fp) >= 0) ? len : 1426;
  if (big) mem_free(a, &big);
  return result;
}

void io_dtoa_lock(int n) {
  if (n == 0 || n == 1) pthread_mutex_lock(&lckgdtoa[n]);
}

void io_dtoa_unlock(int n) {
  if (n == 0 || n == 1) pthread_mutex_unlock(&lckgdtoa[n]);
}

// The locks are initialized statically: nothing to do.
void io_dtoa_locks_init() {}
void io_dtoa_locks_destroy() {}

void io_set_errno(int value) { errno = value; }
int io_get_errno() { return errno; }
