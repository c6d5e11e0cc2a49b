// lpscan: the line scanner of the default LP reader, its keyword
// classification and its number conversion.
//
// A line is read into the first half of the reader's line buffer, after the
// carry (the rest of an over-long line, kept in the second half).  A line that
// does not fit is cut before its last sign that does not follow an exponent
// letter, so that an expression continues on the next read.  The line is then
// cleaned in place: leading blanks and invalid bytes go, the first word is
// classified, and the rest is copied without blanks (or with each blank as one
// space where the section keeps them) up to the first end-of-line byte.
// Removing blanks must not make one number of two: a byte that removed blanks
// joined to a number before it is marked, and a number that spans such a mark
// is refused where it is converted.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "files/lpread_impl.h"
#include "files/mpsutil.h"
#include "io/io.h"
#include "runtime/runtime.h"

namespace {

vrnchannel *warnings(Environment *env) { return env->channel_ptr[1]; }

unsigned char lower(unsigned char c) { return c < 128 ? static_cast<unsigned char>(VRNtolowerlookup[c]) : c; }

// The word w[0 .. n) equals the lower-case keyword kw in either case.
bool word_is(const char *w, int n, const char *kw) {
  int k = 0;
  for (; k < n && kw[k]; ++k)
    if (lower(static_cast<unsigned char>(w[k])) != static_cast<unsigned char>(kw[k])) return false;
  return k == n && kw[k] == '\0';
}

// The word is a prefix of the keyword of at least min bytes.
bool word_prefixes(const char *w, int n, const char *kw, int min) {
  if (n < min || n > static_cast<int>(std::strlen(kw))) return false;
  for (int k = 0; k < n; ++k)
    if (lower(static_cast<unsigned char>(w[k])) != static_cast<unsigned char>(kw[k])) return false;
  return true;
}

// The section code of a first word (with its second word where one was read)
// at the section code where the reader stands; LPS_DATA when it opens nothing
// that may begin there.
int classify(const char *w, int n, int code) {
  bool objective = code == LPS_START || code == LPS_MINIMIZE || code == LPS_MAXIMIZE;
  bool rows = objective || (code >= LPS_CONSTRAINTS && code <= LPS_LAZY);
  bool bounds = rows || code == LPS_BOUNDS;
  bool types = bounds || (code >= LPS_INTEGER && code <= LPS_SEMI);
  bool sos = types || code == LPS_SOS;
  bool pwl = sos || code == LPS_PWL;
  bool end = pwl || code == LPS_END;
  if ((code == LPS_START || code == LPS_MINIMIZE) && word_prefixes(w, n, "minimize", 3)) return LPS_MINIMIZE;
  if (objective && word_prefixes(w, n, "maximize", 3)) return LPS_MAXIMIZE;
  if (rows) {
    if (word_is(w, n, "st") || word_is(w, n, "st.") || word_is(w, n, "s.t") || word_is(w, n, "s.t.") ||
        word_is(w, n, "suchthat") || word_is(w, n, "subjectto"))
      return LPS_CONSTRAINTS;
    if (word_is(w, n, "usercuts")) return LPS_USER_CUTS;
    if (word_is(w, n, "lazyconstraints")) return LPS_LAZY;
  }
  if (bounds && word_prefixes(w, n, "bounds", 4)) return LPS_BOUNDS;
  if (types) {
    if (word_is(w, n, "int") || word_is(w, n, "ints") || word_is(w, n, "integers") || word_is(w, n, "integer"))
      return LPS_INTEGER;
    if (word_is(w, n, "bin") || word_is(w, n, "bins") || word_is(w, n, "binaries") || word_is(w, n, "binary"))
      return LPS_BINARY;
    if (word_is(w, n, "gen") || word_is(w, n, "gens") || word_is(w, n, "generals") || word_is(w, n, "general"))
      return LPS_GENERAL;
    if (word_is(w, n, "semi") || word_is(w, n, "semis") || word_is(w, n, "semi-continuous")) return LPS_SEMI;
  }
  if (sos && word_is(w, n, "sos")) return LPS_SOS;
  if (pwl && word_is(w, n, "pwl")) return LPS_PWL;
  if (end && word_is(w, n, "end")) return LPS_END;
  return LPS_DATA;
}

// The position at which an over-long line of len bytes is cut: before its last
// sign after the first byte that does not follow an exponent letter standing
// after a digit or period (so a number is never split inside its exponent); 0
// when there is none.
int cut_position(const LpCharClasses *cls, const char *buf, int len) {
  for (int k = len - 1; k > 0; --k) {
    unsigned char c = static_cast<unsigned char>(buf[k]);
    if (!(cls->flags[c] & LPC_SIGN)) continue;
    unsigned char b = static_cast<unsigned char>(buf[k - 1]);
    if ((cls->flags[b] & LPC_EXPONENT) && k >= 2) {
      unsigned char d = static_cast<unsigned char>(buf[k - 2]);
      if ((cls->flags[d] & LPC_DIGIT) || d == '.') continue;
    }
    return k;
  }
  return 0;
}

// True when removed blanks stand between the cleaned bytes buf[0 .. out) and
// the next byte c and the two sides could be read as one number: a digit or
// period followed by a digit, a period or an exponent letter; an exponent
// letter followed by a digit or a sign; a sign after an exponent letter
// followed by a digit.  (A sign after a digit begins the next item, and within
// a name a mark does no harm: only number conversions look at the marks.)
bool joins_number(const uint32_t *cls, const char *buf, int out, unsigned char c) {
  if (out == 0) return false;
  unsigned char b = static_cast<unsigned char>(buf[out - 1]);
  uint32_t fb = cls[b], fc = cls[c];
  if ((fb & LPC_DIGIT) || b == '.') return (fc & (LPC_DIGIT | LPC_EXPONENT)) || c == '.';
  if (fb & LPC_EXPONENT) return (fc & (LPC_DIGIT | LPC_SIGN)) != 0;
  return (fb & LPC_SIGN) && out >= 2 && (cls[static_cast<unsigned char>(buf[out - 2])] & LPC_EXPONENT) &&
         (fc & LPC_DIGIT);
}

void warn_invalid(LpReadContext *r, unsigned char c) {
  msg_printf(r->env, warnings(r->env), "Warning, line %lld: Unexpected character code %d skipped.\n",
             static_cast<long long>(r->line_number), static_cast<int>(c));
}

// Prints a stream failure with the line number.
void print_stream_failure(LpReadContext *r, int code) {
  msg_printf(r->env, r->env->channel_ptr[0], "VIRNO Error %5d: Line %lld: %s.\n", code,
             static_cast<long long>(r->line_number), err_text(code));
}

}  // namespace

void lpf_init_char_classes(LpCharClasses *classes) {
  uint32_t *f = classes->flags;
  auto at = [f](char c) -> uint32_t & { return f[static_cast<unsigned char>(c)]; };
  for (int c = 0; c < 256; ++c) f[c] = 0;
  for (int c = 'a'; c <= 'z'; ++c) f[c] = f[c - 'a' + 'A'] = 0x11;
  for (const char *p = "!#$%&'(),;?_{}~\"@`"; *p; ++p) f[static_cast<unsigned char>(*p)] = 0x11;
  for (int c = 128; c < 256; ++c) f[c] = 0x11;
  at('e') = at('E') = 0x1d;
  at('.') = 0x14;
  for (int c = '0'; c <= '9'; ++c) f[c] = 0x54;
  at('+') = 0x294;
  at('-') = 0xa94;
  at('<') = at('>') = 0xa12;
  at('=') = 0x212;
  for (const char *p = "*/[]^"; *p; ++p) f[static_cast<unsigned char>(*p)] = 0x610;
  at(':') = at('|') = 0x210;
  at(' ') = 0x310;
  at('\t') = 0x110;
  f[0] = at('\n') = at('\f') = at('\r') = 0x320;
  at('\\') = 0x220;
  for (int c = 1; c < 32; ++c)
    if (f[c] == 0) f[c] = 0x100;
  f[127] = 0x100;
}

int lpf_print_error(LpReadContext *r, int code, ...) {
  char format[1024];
  std::snprintf(format, sizeof format, "%s", err_format_message(r->env, code));
  va_list args;
  va_start(args, code);
  msg_vprintf(r->env, r->env->channel_ptr[0], format, args);
  va_end(args);
  return -code;
}

int lpf_read_line(LpReadContext *r, int code, int keep_blanks) {
  const uint32_t *cls = r->classes.flags;
  char *buf = r->line;
  char *carry = r->line + LP_LINE_BYTES;
  for (;;) {
    r->joins = 0;
    // 1. The carry first, then as much of the next line as fits.
    int have = 0;
    if (carry[0]) {
      have = static_cast<int>(std::strlen(carry));
      std::memmove(buf, carry, static_cast<size_t>(have));
      carry[0] = '\0';
    }
    buf[have] = '\0';
    int64_t stored = 0;
    int st = io_stream_read_line(buf + have, LP_LINE_BYTES - have, &stored, r->stream);
    if (st) {
      if (!r->piece) ++r->line_number;
      print_stream_failure(r, st);
      r->status = -st;
      buf[0] = '\0';
      r->line_len = 0;
      return LPS_FAIL;
    }
    int len = have + static_cast<int>(stored);
    if (len == 0) {
      buf[0] = '\0';
      r->line_len = 0;
      ++r->line_number;
      return LPS_EOF;
    }
    // 2. A new physical line is counted when it begins; a line that did not
    // fit is cut before a sign, the rest carried to the next read.
    if (!r->piece) ++r->line_number;
    r->piece = false;
    if (buf[len - 1] != '\n') {
      int32_t at_end = 1;
      if (stored > 0) io_stream_at_end(r->stream, &at_end);
      if (!at_end) {
        int cut = cut_position(&r->classes, buf, len);
        if (cut == 0) {
          r->status = lpf_print_error(r, VRNERR_NAME_TOO_LONG, static_cast<long long>(r->line_number));
          buf[0] = '\0';
          r->line_len = 0;
          return LPS_FAIL;
        }
        std::memcpy(carry, buf + cut, static_cast<size_t>(len - cut));
        carry[len - cut] = '\0';
        buf[cut] = '\0';
        len = cut;
        r->piece = true;
      }
    }
    clk_charge(env_counter(r->env), static_cast<uint64_t>(len));
    // 3. Leading bytes: blanks and invalid bytes go; an end-of-line byte makes
    // the line empty or a comment.
    int p = 0;
    bool empty = false;
    for (;; ++p) {
      unsigned char c = static_cast<unsigned char>(buf[p]);
      uint32_t f = cls[c];
      if (f & LPC_END) {
        empty = true;
        break;
      }
      if (!(f & LPC_VALID)) {
        warn_invalid(r, c);
        continue;
      }
      if (f & LPC_BLANK) continue;
      break;
    }
    if (empty) continue;
    // 4. The first word, moved to the front of the buffer.
    int q = p;
    while (!(cls[static_cast<unsigned char>(buf[q])] & (LPC_BLANK | LPC_END))) ++q;
    int w = q - p;
    std::memmove(buf, buf + p, static_cast<size_t>(w));
    // The second word of SUCH, SUBJECT, USER and LAZY, where their keywords
    // may begin, is joined to the first.
    bool two_words = (code <= LPS_MAXIMIZE || (code >= LPS_CONSTRAINTS && code <= LPS_LAZY)) &&
                     (word_is(buf, w, "such") || word_is(buf, w, "subject") || word_is(buf, w, "user") ||
                      word_is(buf, w, "lazy"));
    char ender = buf[q];   // the byte that ended the (last) word
    if (two_words) {
      while ((cls[static_cast<unsigned char>(buf[q])] & (LPC_BLANK | LPC_VALID)) == (LPC_BLANK | LPC_VALID)) ++q;
      while (!(cls[static_cast<unsigned char>(buf[q])] & (LPC_BLANK | LPC_END)) && buf[q] != ':') buf[w++] = buf[q++];
      ender = buf[q];
    }
    int kw = classify(buf, w, code);
    // A colon that ended a two-word keyword is consumed.
    if (kw != LPS_DATA && ender == ':') ++q;
    // 5. A word that ends the line (only blanks after it).
    int k = q;
    while ((cls[static_cast<unsigned char>(buf[k])] & (LPC_BLANK | LPC_VALID)) == (LPC_BLANK | LPC_VALID)) ++k;
    if (cls[static_cast<unsigned char>(buf[k])] & LPC_END) {
      int n = kw == LPS_DATA ? w : 0;
      buf[n] = '\0';
      r->line_len = n;
      return kw;
    }
    // 6. The rest of the line: after the word of a data line (the colon or
    // blank that ended it copied like the rest), from the front for the
    // keywords whose rest is data, after the keyword for the others.
    bool rest_first = kw == LPS_MINIMIZE || kw == LPS_MAXIMIZE || (kw >= LPS_CONSTRAINTS && kw <= LPS_LAZY);
    int out = rest_first ? 0 : w;
    bool only_blanks = true;
    char *marks = r->line + 2 * LP_LINE_BYTES;
    if (!keep_blanks) std::memset(marks, 0, static_cast<size_t>(out));
    bool gap = false;   // blanks removed since the last byte copied
    for (;; ++q) {
      unsigned char c = static_cast<unsigned char>(buf[q]);
      uint32_t f = cls[c];
      if (f & LPC_END) break;
      if (!(f & LPC_VALID)) {
        warn_invalid(r, c);
        if (keep_blanks && (f & LPC_BLANK) && q == k) buf[out++] = ' ';
        continue;
      }
      if (f & LPC_BLANK) {
        if (keep_blanks)
          buf[out++] = ' ';
        else
          gap = true;
        continue;
      }
      only_blanks = false;
      if (!keep_blanks) {
        bool join = gap && joins_number(cls, buf, out, c);
        marks[out] = join ? 1 : 0;
        r->joins += join ? 1 : 0;
        gap = false;
      }
      buf[out++] = static_cast<char>(c);
    }
    buf[out] = '\0';
    // 7. A keyword whose rest must be blank and is not: the line is data with
    // the keyword as its first word.
    if (kw != LPS_DATA && !rest_first) {
      if (only_blanks) {
        buf[0] = '\0';
        r->line_len = 0;
        return kw;
      }
      kw = LPS_DATA;
    }
    r->line_len = out;
    return kw;
  }
}

namespace {

// The character classes of the MPS number conversion, made once.
struct MpsCharClasses {
  unsigned char classes[256];
  MpsCharClasses() { mps_init_char_classes(classes); }
};

}  // namespace

int lpf_parse_number(Environment *env, const char *text, int64_t line, const LpCharClasses *classes, double *value) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  auto print = [&](int code, const char *extra) {
    if (env) {
      char format[1024];
      std::snprintf(format, sizeof format, "%s", err_format_message(env, code));
      if (extra)
        msg_printf(env, env->channel_ptr[0], format, static_cast<long long>(line), text, extra);
      else
        msg_printf(env, env->channel_ptr[0], format, static_cast<long long>(line), text);
    }
    return -code;
  };
  if (*p == '\0') {
    *value = 0.0;
    return 0;
  }
  if ((*p == '+' || *p == '-') && p[1] == '\0') {
    *value = *p == '-' ? -1.0 : 1.0;
    return 0;
  }
  const char *q = nullptr;
  int digits = 0;
  long double v = mps_scan_digits(text, &q, &digits);
  *value = static_cast<double>(v);
  unsigned char c = static_cast<unsigned char>(*q);
  if (classes->flags[c] & LPC_EXPONENT) {
    if (digits == 0) return print(VRNERR_BAD_EXPONENT, "started");
    unsigned char next = static_cast<unsigned char>(q[1]);
    if (!(classes->flags[next] & LPC_NUMBER)) return print(VRNERR_BAD_EXPONENT, "ended");
    if (mps_scale_by_exponent(&v, q + 1, &q)) return print(VRNERR_BAD_EXPO_RANGE, nullptr);
  }
  *value = static_cast<double>(v);
  if (*q != '\0') return print(VRNERR_BAD_NUMBER, nullptr);
  // The text is a well-formed number: its value is the correctly rounded one
  // (the conversion the MPS reader uses), so that a number written with enough
  // digits reads back as the same double.  A value beyond the double range is
  // refused like an exponent out of range.
  static const MpsCharClasses kNumberClasses;
  double exact = 0.0;
  if (mps_scan_number(text, static_cast<int64_t>(q - text), kNumberClasses.classes, &exact, nullptr) != 0 ||
      !std::isfinite(exact))
    return print(VRNERR_BAD_EXPO_RANGE, nullptr);
  *value = exact;
  return 0;
}

namespace {

// Refuses a number of the current line that removed blanks split: 1434 with
// the number as written (one blank where blanks were removed); 0 when none
// split it.
int refuse_split_number(LpReadContext *r, const char *text, int len, double *value) {
  if (r->joins == 0 || text < r->line || text + len > r->line + r->line_len) return 0;
  const char *marks = r->line + 2 * LP_LINE_BYTES + (text - r->line);
  int split = 0;
  for (int k = 1; k < len; ++k) split += marks[k];
  if (split == 0) return 0;
  *value = 0.0;
  auto *shown = static_cast<char *>(mem_alloc(r->a, static_cast<size_t>(len + split + 1)));
  if (!shown) return VRNERR_NO_MEMORY;
  int n = 0;
  for (int k = 0; k < len; ++k) {
    if (k > 0 && marks[k]) shown[n++] = ' ';
    shown[n++] = text[k];
  }
  shown[n] = '\0';
  int st = lpf_print_error(r, VRNERR_BAD_NUMBER, static_cast<long long>(r->line_number), shown);
  mem_free(r->a, &shown);
  return st;
}

}  // namespace

int lpf_parse_number_span(LpReadContext *r, char *text, int len, double *value) {
  if (int split = refuse_split_number(r, text, len, value)) return split;
  char saved = text[len];
  text[len] = '\0';
  int st = lpf_parse_number(r->env, text, r->line_number, &r->classes, value);
  text[len] = saved;
  clk_charge(env_counter(r->env), static_cast<uint64_t>(len));
  return st;
}

bool lpf_name_is_exponent(const char *name, int len) {
  if (len < 1 || (name[0] != 'e' && name[0] != 'E')) return false;
  return len == 1 || (name[1] >= '0' && name[1] <= '9');
}

void lpf_take_name(LpReadContext *r, const char *text, int len) {
  int keep = len;
  if (keep > LP_NAME_BYTES) {
    keep = LP_NAME_BYTES;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  }
  std::memcpy(r->word, text, static_cast<size_t>(keep));
  r->word[keep] = '\0';
  if (keep < len)
    msg_printf(r->env, warnings(r->env), "Warning, line %lld: '%s' truncated.\n",
               static_cast<long long>(r->line_number), r->word);
}

int lpf_next_pwl_token(LpReadContext *r, int *pos, int *code, int *length) {
  *length = 0;
  *code = LPS_DATA;
  for (;;) {
    int p = *pos;
    while (p < r->line_len && r->line[p] == ' ') ++p;
    *pos = p;
    if (p < r->line_len) break;
    int c = lpf_read_line(r, LPS_END, 1);
    *pos = 0;
    if (c != LPS_DATA) {
      *code = c;
      return c == LPS_FAIL ? r->status : 0;
    }
  }
  const char *s = r->line + *pos;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (!(r->classes.flags[c] & LPC_NAME_START))
    return lpf_print_error(r, VRNERR_NO_ID, static_cast<long long>(r->line_number), c);
  int n = 0;
  while (*pos + n < r->line_len && !(r->classes.flags[static_cast<unsigned char>(s[n])] & LPC_DELIMITER)) ++n;
  lpf_take_name(r, s, n);
  *length = n;
  return 0;
}
