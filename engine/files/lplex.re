// lplex: the scanner of the LP reader on the generated parser, as an re2c
// input.  re2c turns the rules below into a deterministic automaton (one
// class lookup and one transition per byte) that finds, at each position, the
// longest text some rule of the current start state matches; of several rules
// matching that text the one written first wins.
//
// The text is one stream: blanks separate tokens and are skipped, keywords are
// tokens wherever they stand (a keyword is a token only when no name is
// longer: "minimizex" is a name), and several tokens take in the blanks, line
// feeds and comments that follow them (the tail S), so that a line break may
// stand after them.  Two start states: the initial one, and the list state
// that the SOS and piecewise-linear keywords enter for good (there an SOS
// member "x : 3" and a breakpoint "(1, 2)" are tokens, and a number followed by
// a name is not one term).  Token values are built in the parse pool; numbers
// are converted with correct rounding, and a value out of range records 1427.
//
// The scanner reads the stream in pieces of at most 8192 bytes into a buffer
// of its own (16384 bytes at first); when a token does not fit into the free
// part, the buffer doubles (by an eighth near the size limit).  A read error
// records the stream's status and ends the input; a buffer that cannot grow
// sets the fatal flag and ends the input.  The scanner's line number counts
// every line feed inside the tokens it returned.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "files/lpgram.h"
#include "files/lpparse_impl.h"
#include "io/numfmt.h"
#include "io/stream.h"
#include "runtime/error.h"

namespace {

/*!conditions:re2c*/

constexpr size_t kFirstBytes = 16384;   // first buffer
constexpr size_t kPieceBytes = 8192;    // most bytes taken from the stream at once

}  // namespace

struct LpScanner {
  LpParseState *ps;            // the read (extra data)
  Allocator *pool;             // where the buffer and the token values live
  unsigned char *buf;          // [cap + 1] the text window; *lim = 0
  size_t cap;                  // bytes of text the window holds
  unsigned char *lim;          // end of the text read so far
  unsigned char *cur;          // scanning position
  unsigned char *mar;          // position of the last accepted match
  unsigned char *tok;          // start of the token being scanned
  int cond;                    // start state (yycINIT, yycLIST)
  bool ended;                  // the stream has no more text (or failed)
  int64_t line;                // current line, from 1
  int64_t column;              // bytes since the last line feed
  const unsigned char *last;   // the last token returned
  int32_t last_len;            // its bytes
};

namespace {

bool is_space(unsigned char c) { return c == ' '; }

// Moves the unconsumed text to the front and reads the next piece: 0 when
// text came, 1 at the end of the input (or after a failure).
int fill(LpScanner *s) {
  if (s->ended || s->ps->fatal) return 1;
  size_t shift = static_cast<size_t>(s->tok - s->buf);
  size_t keep = static_cast<size_t>(s->lim - s->tok);
  if (shift > 0) {
    std::memmove(s->buf, s->tok, keep);
    s->tok -= shift;
    s->cur -= shift;
    s->mar -= shift;
    s->lim -= shift;
  }
  if (keep == s->cap) {
    // The token fills the window: twice the room, an eighth more near the limit.
    size_t grown = s->cap <= (SIZE_MAX - 1) / 2 ? 2 * s->cap : s->cap + s->cap / 8;
    if (grown <= s->cap) {
      lpf_scanner_fatal(s, "LP scanner buffer too large");
      return 1;
    }
    auto *nb = static_cast<unsigned char *>(lp_mem_realloc(s->pool, s->buf, grown + 1));
    if (!nb) {
      lpf_scanner_fatal(s, "out of memory for the LP scanner buffer");
      return 1;
    }
    s->tok = nb + (s->tok - s->buf);
    s->cur = nb + (s->cur - s->buf);
    s->mar = nb + (s->mar - s->buf);
    s->lim = nb + (s->lim - s->buf);
    s->buf = nb;
    s->cap = grown;
  }
  size_t room = s->cap - static_cast<size_t>(s->lim - s->buf);
  size_t want = room < kPieceBytes ? room : kPieceBytes;
  int64_t got = 0;
  int st = io_stream_read_until(reinterpret_cast<char *>(s->lim), static_cast<int64_t>(want) + 1, &got, s->ps->stream,
                                -1);
  if (st) {
    if (!s->ps->status) s->ps->status = st;
    s->ended = true;
  } else if (got <= 0) {
    s->ended = true;
  }
  if (got > 0) s->lim += got;
  *s->lim = 0;
  return got > 0 ? 0 : 1;
}

// The token [tok, cur) is returned: it becomes the last token, and the line
// feeds inside it advance the line.
int give(LpScanner *s, int code) {
  s->last = s->tok;
  s->last_len = static_cast<int32_t>(s->cur - s->tok);
  const unsigned char *p = s->tok, *e = s->cur;
  while (const void *nl = std::memchr(p, '\n', static_cast<size_t>(e - p))) {
    ++s->line;
    p = static_cast<const unsigned char *>(nl) + 1;
    s->column = 0;
  }
  s->column += e - p;
  return code;
}

// The correctly rounded value of the number text [b, e); 1427 recorded when it
// is out of the range of doubles (the value is then 0).
double convert(LpScanner *s, unsigned char *b, unsigned char *e) {
  unsigned char kept = *e;
  *e = 0;
  io_set_errno(0);
  double v = io_strtod(reinterpret_cast<const char *>(b), nullptr);
  bool range = io_get_errno() == ERANGE;
  *e = kept;
  if (range) {
    if (!s->ps->status) s->ps->status = VRNERR_LP_PARSE;
    v = 0.0;
  }
  return v;
}

// The end of the longest number at p (digits, fraction, exponent with digits).
unsigned char *number_end(unsigned char *p, const unsigned char *e) {
  while (p < e && *p >= '0' && *p <= '9') ++p;
  if (p < e && *p == '.') {
    ++p;
    while (p < e && *p >= '0' && *p <= '9') ++p;
  }
  if (p < e && (*p == 'e' || *p == 'E')) {
    unsigned char *q = p + 1;
    if (q < e && (*q == '+' || *q == '-')) ++q;
    if (q < e && *q >= '0' && *q <= '9') {
      while (q < e && *q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  return p;
}

// The end of the number before an exponent letter (the mantissa alone).
unsigned char *mantissa_end(unsigned char *p, const unsigned char *e) {
  while (p < e && ((*p >= '0' && *p <= '9') || *p == '.')) ++p;
  return p;
}

// The first byte of [p, e) that is one of the stop bytes, or e.
unsigned char *until(unsigned char *p, const unsigned char *e, const char *stops) {
  while (p < e && !std::strchr(stops, *p)) ++p;
  return p;
}

unsigned char *skip_spaces(unsigned char *p, const unsigned char *e) {
  while (p < e && is_space(*p)) ++p;
  return p;
}

char *text_of(LpScanner *s, const unsigned char *b, const unsigned char *e) {
  return lp_mem_strndup(s->pool, reinterpret_cast<const char *>(b), static_cast<size_t>(e - b));
}

// A number followed by a name: the number is the longest one after which the
// name can start (a name starts with a letter, never a digit or a period, so
// only an exponent can be given back: "2e1.5x" is 2 times e1.5x).
LpTermNode *term_value(LpScanner *s) {
  unsigned char *b = s->tok, *e = s->cur;
  unsigned char *n = number_end(b, e);
  if (n < e && (*n == '.' || (*n >= '0' && *n <= '9'))) n = mantissa_end(b, e);
  double coef = convert(s, b, n);
  if (s->ps->status) return nullptr;
  unsigned char *name = skip_spaces(n, e);
  return lpf_new_term(s->ps, coef, reinterpret_cast<const char *>(name), static_cast<size_t>(e - name));
}

// name, spaces, a colon, spaces, an optional minus sign and a number, then the
// tail: the member with its weight.
LpTermNode *member_value(LpScanner *s) {
  unsigned char *b = s->tok, *e = s->cur;
  unsigned char *ne = until(b, e, " :");
  unsigned char *w = skip_spaces(until(ne, e, ":") + 1, e);
  unsigned char *we = until(w, e, " \t\f\r\n\\");
  double weight = convert(s, w, we);
  if (s->ps->status) return nullptr;
  return lpf_new_term(s->ps, weight, reinterpret_cast<const char *>(b), static_cast<size_t>(ne - b));
}

LpPoint breakpoint_value(LpScanner *s) {
  unsigned char *b = s->tok + 1, *e = s->cur;
  unsigned char *x = skip_spaces(b, e);
  unsigned char *xe = until(x, e, " ,");
  unsigned char *y = skip_spaces(until(xe, e, ",") + 1, e);
  unsigned char *ye = until(y, e, " )");
  LpPoint p;
  p.x = convert(s, x, xe);
  p.y = convert(s, y, ye);
  return p;
}

LpIndicatorNode *indicator_value(LpScanner *s) {
  unsigned char *b = s->tok, *e = s->cur;
  unsigned char *ne = until(b, e, " =");
  unsigned char *p = skip_spaces(until(ne, e, "=") + 1, e);
  int complemented = 1;
  if (p < e && (*p == '0' || *p == '1')) complemented = *p++ == '0';
  p = skip_spaces(p, e);
  int kind = 1;
  if (p < e && *p == '<') kind = p + 2 < e && p[2] == '>' ? 3 : 2;
  return lpf_new_indicator_node(s->ps, reinterpret_cast<const char *>(b), static_cast<size_t>(ne - b), complemented,
                                kind);
}

}  // namespace

int lpf_scan_token(LPF_STYPE *value, LpScanner *s) {
  for (;;) {
    if (s->ps->fatal) {
      s->tok = s->cur;
      return give(s, 0);
    }
    s->tok = s->cur;
    /*!re2c
      re2c:api:style = free-form;
      re2c:define:YYCTYPE = "unsigned char";
      re2c:define:YYCURSOR = "s->cur";
      re2c:define:YYMARKER = "s->mar";
      re2c:define:YYLIMIT = "s->lim";
      re2c:define:YYFILL = "fill(s) == 0";
      re2c:define:YYGETCONDITION = "s->cond";
      re2c:define:YYSETCONDITION = "s->cond = @@;";
      re2c:eof = 0;
      re2c:yyfill:enable = 1;

      blank = [\t\f\r ];
      comment = "\\" [^\n]*;
      S = (blank | "\n" | comment)*;
      sp = " "*;
      namestart = [A-Za-z!#$%&'(),;?_{}~"@\x60];
      namechar = namestart | [0-9.];
      name = namestart namechar*;
      digits = [0-9]+;
      number = (digits ("." [0-9]*)? | "." digits) ([eE] [+-]? digits)?;

      <INIT, LIST> $ { s->tok = s->cur; return give(s, 0); }
      <INIT, LIST> comment { continue; }
      <INIT, LIST> blank { continue; }

      <INIT, LIST> ('min' | 'minimize' | 'minimum') S { value->ival = 1; return give(s, LPT_OBJSENSE); }
      <INIT, LIST> ('max' | 'maximize' | 'maximum') S { value->ival = -1; return give(s, LPT_OBJSENSE); }
      <INIT, LIST> 'end' { return give(s, LPT_END); }
      <INIT, LIST> ('subject to' | 'such that' | 'st' | 's.t.') S { return give(s, LPT_SUBJECT_TO); }
      <INIT, LIST> 'lazy constraints' S { return give(s, LPT_LAZY); }
      <INIT, LIST> 'user cuts' S { return give(s, LPT_USER_CUTS); }
      <INIT, LIST> ('bound' | 'bounds') { return give(s, LPT_BOUNDS); }
      <INIT, LIST> ('gen' | 'general' | 'generals' | 'int' | 'integer' | 'integers') { return give(s, LPT_GENERALS); }
      <INIT, LIST> ('bin' | 'binary' | 'binaries') { return give(s, LPT_BINARIES); }
      <INIT, LIST> ('semi' | 'semis' | 'semi-continuous') { return give(s, LPT_SEMI); }
      <INIT, LIST> 'sos' => LIST { return give(s, LPT_SOS); }
      <INIT, LIST> "S1" sp "::" { return give(s, LPT_S1); }
      <INIT, LIST> "S2" sp "::" { return give(s, LPT_S2); }
      <INIT, LIST> 'free' { return give(s, LPT_FREE); }
      <INIT, LIST> "+"? ('inf' | 'infinity') { return give(s, LPT_INF); }
      <INIT, LIST> "-" ('inf' | 'infinity') { return give(s, LPT_MINUS_INF); }
      <INIT, LIST> number {
        value->num = convert(s, s->tok, s->cur);
        return give(s, LPT_NUMBER);
      }
      <INIT> number sp name {
        value->term = term_value(s);
        return give(s, LPT_TERM);
      }
      <LIST> name sp ":" sp "-"? number S {
        value->term = member_value(s);
        return give(s, LPT_SOS_MEMBER);
      }
      <INIT, LIST> 'pwl' => LIST { return give(s, LPT_PWL); }
      <LIST> "(" sp number sp "," sp number sp ")" S {
        value->point = breakpoint_value(s);
        return give(s, LPT_BREAKPOINT);
      }
      <INIT, LIST> name sp ":" S {
        value->text = text_of(s, s->tok, until(s->tok, s->cur, " :"));
        return give(s, LPT_LABEL);
      }
      <INIT, LIST> name sp "=" sp [01]? sp ("->" | "<-" | "<->") S {
        value->ind = indicator_value(s);
        return give(s, LPT_INDICATOR);
      }
      <INIT, LIST> name {
        value->text = text_of(s, s->tok, s->cur);
        return give(s, LPT_NAME);
      }
      <INIT, LIST> "=" { return give(s, LPT_EQ); }
      <INIT, LIST> "-" { return give(s, LPT_MINUS); }
      <INIT, LIST> "+" { return give(s, LPT_PLUS); }
      <INIT, LIST> "*" { return give(s, LPT_TIMES); }
      <INIT, LIST> "[" S { return give(s, LPT_LBRACKET); }
      <INIT, LIST> "]" S { return give(s, LPT_RBRACKET); }
      <INIT, LIST> "]" sp "/" sp "2" S { return give(s, LPT_RBRACKET_HALF); }
      <INIT, LIST> "^" sp "2" { return give(s, LPT_SQUARE); }
      <INIT, LIST> "<" | "<" sp "=" | "=" sp "<" { return give(s, LPT_LE); }
      <INIT, LIST> ">" | ">" sp "=" | "=" sp ">" { return give(s, LPT_GE); }
      <INIT, LIST> "\n" { return give(s, LPT_NEWLINE); }
      <INIT, LIST> [^] { return give(s, LPT_OTHER); }
    */
  }
}

// ---------------------------------------------------------------------------
// Life cycle and accessors

int lpf_scanner_create(LpParseState *ps, LpScanner **out) {
  *out = nullptr;
  if (!ps || !ps->stream || !ps->pool) return VRNERR_SYSCALL;
  auto *s = static_cast<LpScanner *>(lp_mem_alloc(ps->pool, sizeof(LpScanner)));
  if (!s) return VRNERR_NO_MEMORY;
  std::memset(s, 0, sizeof *s);
  s->ps = ps;
  s->pool = ps->pool;
  s->cap = kFirstBytes;
  s->buf = static_cast<unsigned char *>(lp_mem_alloc(ps->pool, s->cap + 1));
  if (!s->buf) {
    lp_mem_free(ps->pool, s);
    return VRNERR_NO_MEMORY;
  }
  s->buf[0] = 0;
  s->lim = s->cur = s->mar = s->tok = s->buf;
  s->last = s->buf;
  s->cond = yycINIT;
  s->line = 1;
  *out = s;
  return 0;
}

void lpf_scanner_destroy(LpScanner **scanner_p) {
  if (!scanner_p || !*scanner_p) return;
  LpScanner *s = *scanner_p;
  lp_mem_free(s->pool, s->buf);
  lp_mem_free(s->pool, s);
  *scanner_p = nullptr;
}

int64_t lpf_scanner_line(const LpScanner *s) { return s->line; }

int64_t lpf_scanner_column(const LpScanner *s) { return s->column; }

const char *lpf_scanner_text(const LpScanner *s, int32_t *length) {
  if (length) *length = s->last_len;
  return reinterpret_cast<const char *>(s->last);
}

LpParseState *lpf_scanner_state(const LpScanner *s) { return s->ps; }

void lpf_scanner_fatal(LpScanner *s, const char *message) {
  LpParseState *ps = s->ps;
  ps->fatal = 1;
  std::strncpy(ps->fatal_message, message, LPP_FATAL_BYTES - 1);
  ps->fatal_message[LPP_FATAL_BYTES - 1] = '\0';
}
