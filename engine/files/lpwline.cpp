// lpwline: the line buffer of the LP writer and the tokens it commits: names,
// labels, terms, relations with their right-hand sides, and the number text
// shared with the other text writers.
//
// A token is built in place at the end of the line and committed by its length;
// when the line would reach column 80 it is broken before the token (never
// before the first token after the indent), so a line holds at most 79 bytes
// unless a single token is longer than the room after the indent.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/lpwrite.h"
#include "files/lpwrite_impl.h"
#include "io/io.h"
#include "runtime/runtime.h"

namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int datacheck_of(Environment *env) { return env->lp_params->datacheck; }

}  // namespace

// ---------------------------------------------------------------------------
// Numbers

int lpf_format_number(char *out, int datacheck, int *status, double value) {
  int32_t len = 0;
  // 15 significant digits, except where their rounding would cross a limit a
  // reader draws: from just below 1e20 up to the infinite bound 1e20, or from
  // near DBL_MAX beyond the double range.  17 digits read back as the same
  // double.
  const double a = std::fabs(value);
  const int digits = (a >= 9.99999999999999e19 && a < 1e20) || (a > 1.79769313486231e308 && a <= DBL_MAX) ? 17 : 15;
  int st = io_format_number(out, 0, 0, 'e', 1, 0, a, 0, digits, 15, -5, 0, 1, datacheck, &len);
  // The format has no number for an infinite or undefined value: its text "?"
  // would read back as a name, so the write fails whatever the data check
  // says rather than leave a file that reads as another model.
  if (!st && !std::isfinite(value)) st = VRNERR_INVALID_NUMBER;
  if (status) *status = st;
  return len;
}

int lpf_format_signed_number(char *out, int datacheck, int sign_column, int *status, double value) {
  int n = 0;
  if (value < 0)
    out[n++] = '-';
  else if (sign_column)
    out[n++] = ' ';
  return n + lpf_format_number(out + n, datacheck, status, value);
}

// ---------------------------------------------------------------------------
// The buffer

LpLineBuffer *lpf_new_line_buffer(Environment *env, vrnchannel *channel, int64_t indent, int *status) {
  Allocator *a = env->allocator;
  LpLineBuffer *b = static_cast<LpLineBuffer *>(mem_alloc(a, sizeof(LpLineBuffer)));
  if (b) {
    b->line = static_cast<char *>(mem_alloc(a, LPF_LINE_BYTES));
    b->scratch = static_cast<char *>(mem_alloc(a, LPF_SCRATCH_BYTES));
    if (!b->line || !b->scratch) {
      mem_free(a, &b->line);
      mem_free(a, &b->scratch);
      mem_free(a, &b);
    }
  }
  if (!b) {
    if (status) *status = VRNERR_NO_MEMORY;
    return nullptr;
  }
  b->channel = channel;
  b->indent = indent;
  b->length = 0;
  b->comment = 0;
  if (status) *status = 0;
  return b;
}

void lpf_free_line_buffer(Environment *env, LpLineBuffer **buffer_p) {
  if (!buffer_p || !*buffer_p) return;
  LpLineBuffer *b = *buffer_p;
  mem_free(env->allocator, &b->line);
  mem_free(env->allocator, &b->scratch);
  mem_free(env->allocator, buffer_p);
}

void lpf_set_comment_mode(LpLineBuffer *buffer, int flag) {
  if (buffer) buffer->comment = flag;
}

char *lpf_append_to_line(Environment *env, LpLineBuffer *b, int64_t length) {
  int64_t l = b->length, end = l + length;
  if (end < LPF_LINE_WIDTH || l <= b->indent) {
    b->length = end;
    return b->line + end;
  }
  int64_t cut = l;
  while (cut > 0 && continuation_byte(b->line[cut])) --cut;
  char keep = b->line[cut];
  b->line[cut] = '\0';
  msg_printf(env, b->channel, b->comment ? "\\%s\n" : "%s\n", b->line);
  b->line[cut] = keep;
  int64_t rest = end - cut;
  std::memmove(b->line + b->indent, b->line + cut, static_cast<size_t>(rest));
  std::memset(b->line, ' ', static_cast<size_t>(b->indent));
  b->length = b->indent + rest;
  return b->line + b->length;
}

void lpf_flush_line(Environment *env, LpLineBuffer *b) {
  if (!b || b->length <= 0) return;
  b->line[b->length] = '\n';
  b->line[b->length + 1] = '\0';
  msg_printf(env, b->channel, b->comment ? "\\%s" : "%s", b->line);
  b->length = 0;
}

// ---------------------------------------------------------------------------
// Tokens

int lpf_copy_name(char *out, const char *name) {
  size_t n = std::strlen(name);
  if (n > static_cast<size_t>(LPF_NAME_LIMIT)) {
    n = LPF_NAME_LIMIT;
    while (n > 0 && continuation_byte(name[n])) --n;
  }
  std::memcpy(out, name, n);
  out[n] = '\0';
  return static_cast<int>(n);
}

int lpf_format_label(char *out, int64_t width, const char *name) {
  out[0] = ' ';
  int n = 1 + lpf_copy_name(out + 1, name);
  out[n++] = ':';
  while (n < width) out[n++] = ' ';
  return n;
}

int lpf_format_term(double coef, char *out, int datacheck, const char *name, int *written, int *status) {
  int n = 0;
  if (status) *status = 0;
  if (coef < 0) {
    out[n++] = ' ';
    out[n++] = '-';
  } else if (*written) {
    out[n++] = ' ';
    out[n++] = '+';
  }
  double mag = std::fabs(coef);
  if (!(std::fabs(mag - 1.0) <= 1e-13)) {
    out[n++] = ' ';
    n += lpf_format_number(out + n, datacheck, status, coef);
  }
  out[n++] = ' ';
  n += lpf_copy_name(out + n, name);
  *written = 1;
  return n;
}

int lpf_write_linear_terms(Environment *env, LpLineBuffer *b, const int32_t *indices, const double *values,
                           int64_t count, const char *const *colnames) {
  int dc = datacheck_of(env);
  int written = 0;
  for (int64_t k = 0; k < count; ++k) {
    int st = 0;
    int t = lpf_format_term(values[k], lpf_line_end(b), dc, colnames[indices[k]], &written, &st);
    lpf_append_to_line(env, b, t);
    if (st) return st;
  }
  return 0;
}

int lpf_append_rhs(Environment *env, LpLineBuffer *b, char sense, double rhs) {
  char *out = lpf_line_end(b);
  const char *rel = sense == 'L' ? " <= " : sense == 'G' ? " >= " : sense == 'E' || sense == 'R' ? "  = " : "  ? ";
  std::memcpy(out, rel, 4);
  int n = 4, st = 0;
  if (rhs == 0.0)
    out[n++] = '0';
  else
    n += lpf_format_signed_number(out + n, datacheck_of(env), 0, &st, rhs);
  lpf_append_to_line(env, b, n);
  return st;
}

const char *lpf_object_name(const char *const *names, char letter, int64_t i, char *buf) {
  if (names && names[i]) return names[i];
  std::snprintf(buf, 24, "%c%lld", letter, static_cast<long long>(i) + 1);
  return buf;
}
