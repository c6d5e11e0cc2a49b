// mpswrite: the MPS writer.
//
// The writer reads the problem (a writable copy of it when general
// constraints must be reformulated first) and writes, in this order: the
// encoding comment, NAME, ROWS, USERCUTS and LAZYCONS (the user cuts and
// lazy constraints, whose coefficients and right-hand sides go into COLUMNS
// and RHS like those of the rows), COLUMNS with integer markers, RHS (with the
// objective constant), RANGES, BOUNDS, SOS and ENDATA.  A maximisation problem
// is written as the minimisation of the negated objective.  Names that a
// reader could not read back the same (blanks inside, a leading '$', more than
// 255 bytes, empty, or text the output encoding cannot carry) are written
// under generated names with one warning, so that a written file always reads
// back as the model that was written.
#include "files/mpswrite.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "files/lpwrite.h"
#include "files/mpsutil.h"
#include "files/qprw.h"
#include "files/mpswrite_impl.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Significant digits of the short form for a value, so that its text fits in
// 12 characters.
unsigned short_digits(double x) {
  if (x <= -1e100 || (x > -1e-99 && x < 0)) return 5;
  if ((x > -1e100 && x <= -1e10) || (x > -1e-9 && x <= -1e-99) || (x >= 0 && x < 1e-99) || x >= 1e100) return 6;
  if ((x > -0.01 && x <= -1e-9) || (x >= 1e-99 && x < 1e-9) || (x >= 1e11 && x < 1e100)) return 7;
  if ((x > -0.1 && x <= -0.01) || (x >= 1e-9 && x < 0.01)) return 8;
  if ((x > -1 && x <= -0.1) || (x >= 0.01 && x < 0.1)) return 9;
  if ((x > -1e10 && x <= -1) || (x >= 0.1 && x < 1)) return 10;
  return 11;
}

bool readable_byte(unsigned char c) { return (c >= 33 && c <= 126) || c >= 128; }

// Length of the well-formed UTF-8 character at p (avail bytes), 0 when the
// bytes there are not one (overlong forms and surrogates included).
int32_t utf8_char_length(const unsigned char *p, size_t avail) {
  const unsigned char c = p[0];
  int32_t n;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07u;
  } else {
    return 0;
  }
  if (avail < static_cast<size_t>(n)) return 0;
  for (int32_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3Fu);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// Whether the output can carry the name's text (of n bytes, some of them from
// 128 on): every character well-formed UTF-8 and, with a converter, one the
// output encoding holds.  Without a converter the bytes are written as they are.
bool encodable_text(const char *name, size_t n, TextConverter *conv) {
  char scratch[32];
  for (size_t k = 0; k < n;) {
    const unsigned char c = static_cast<unsigned char>(name[k]);
    if (c < 128) {
      ++k;
      continue;
    }
    int32_t used = utf8_char_length(reinterpret_cast<const unsigned char *>(name + k), n - k);
    if (used == 0) return false;
    if (conv) {
      int32_t consumed = 0, unmappable = 0;
      if (io_encode_utf8_char(conv, name + k, static_cast<int32_t>(n - k), scratch, &consumed, &unmappable,
                              nullptr) ||
          unmappable || consumed != used)
        return false;
    }
    k += static_cast<size_t>(used);
  }
  return true;
}

bool readable_name(const char *name, bool row, const char *objname, TextConverter *conv) {
  if (!name || !name[0] || name[0] == '$') return false;
  size_t n = 0;
  bool high = false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p, ++n) {
    if (!readable_byte(*p)) return false;
    high = high || *p >= 128;
  }
  if (n > 255) return false;
  // All-ASCII names pass every output encoding the writer opens unchanged.
  if (high && !encodable_text(name, n, conv)) return false;
  if (row && std::strncmp(name, "'MARKER'", 8) == 0) return false;
  if (row && objname && std::strcmp(name, objname) == 0) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Section writers

int mps_writer_begin(MpsWriter *w, Environment *env, IoStream *stream, int width) {
  std::memset(w, 0, sizeof *w);
  w->env = env;
  w->stream = stream;
  w->width = width;
  w->long_form = env->lp_params->mpslongnum == 1;
  w->number_width = w->long_form ? 23 : 12;
  w->pairing = 3 * width + 4 * w->number_width <= 74;
  w->datacheck = env->lp_params->datacheck;
  for (char *&f : w->field) {
    f = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(width) + 1));
    if (!f) return VRNERR_NO_MEMORY;
  }
  return 0;
}

void mps_writer_end(MpsWriter *w) {
  for (char *&f : w->field) mem_free(w->env->allocator, &f);
}

void mps_printf(MpsWriter *w, const char *format, ...) {
  if (w->status) return;
  char buf[1200];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) {
    w->status = VRNERR_FILE_IO;
  } else if (static_cast<size_t>(n) < sizeof buf) {
    w->status = io_stream_puts(w->env->allocator, buf, w->stream);
  } else {
    va_start(args, format);
    w->status = io_stream_vprintf(w->env->allocator, w->stream, format, args);
    va_end(args);
  }
}

namespace {

// The text of v in the writer's form.  A half of an off-diagonal quadratic
// term (`half`) is read back and added to its twin: its rounding must not
// carry the sum past DBL_MAX, where the reader refuses the entry.
void format_number_field(MpsWriter *w, double v, bool half, char *out) {
  char text[40];
  int32_t len = 0;
  int st = 0;
  // A negative value, minus zero included (so that it reads back with its sign).
  bool neg = v < 0 || (v == 0.0 && std::signbit(v));
  double a = std::fabs(v);
  if (w->long_form) {
    // 15 significant digits, except where their rounding would cross a limit a
    // reader draws: from just below 1e20 up to the infinite bound 1e20, or from
    // near DBL_MAX beyond the double range.  17 digits read back as the same
    // double.
    // A half above 8.98846567431157e307 could round past DBL_MAX / 2: 17
    // digits read back as the same half, whose double is the term again.
    unsigned digits = (a >= 9.99999999999999e19 && a < 1e20) || (a > 1.79769313486231e308 && a <= DBL_MAX) ||
                              (half && a > 8.98846567431157e307 && a <= DBL_MAX / 2)
                          ? 17
                          : 15;
    text[0] = '-';
    st = io_format_number(text + (neg ? 1 : 0), 0, 0, 'e', 1, 0, neg ? -v : v, 0, digits, 15, -5, 0, 1, w->datacheck,
                          &len);
    len += neg ? 1 : 0;
  } else if (neg ? (a >= 9.999995e19 && a < 1e20) : (a >= 9.9999995e19 && a < 1e20)) {
    // The rounded short text would read as the infinite bound: the value cut
    // to its digits instead.
    len = std::snprintf(text, sizeof text, "%s", neg ? "-9.99999E+19" : "9.999999E+19");
  } else if (neg && a >= 1.79765e308 && a <= DBL_MAX) {
    // Rounded to 5 digits it would lie beyond the double range.
    len = std::snprintf(text, sizeof text, "%s", "-1.7976E+308");
  } else if (half && (neg ? a >= 8.98845e307 : a >= 8.988465e307) && a <= DBL_MAX / 2) {
    // A half rounded up to 5 (negative) or 6 digits would double past the
    // double range: the value cut to its digits instead.
    len = std::snprintf(text, sizeof text, "%s", neg ? "-8.9884E+307" : "8.98846E+307");
  } else {
    st = io_format_number(text, 0, 0, 'E', 1, 0, v, 0, short_digits(v), neg ? 10 : 11, -2, 1, 0, w->datacheck,
                          &len);
  }
  text[len] = '\0';
  // The format has no word for an infinite or undefined number: its text ("?",
  // "Infinity", "NaN") would not read back, so the write fails whatever the
  // data check says, rather than leave a file that no reader takes.
  if (!st && !std::isfinite(v)) st = VRNERR_INVALID_NUMBER;
  if (st && !w->status) w->status = st;
  std::snprintf(out, 40, "%*s", w->number_width, text);
}

}  // namespace

void mps_format_field(MpsWriter *w, double v, char *out) { format_number_field(w, v, false, out); }

void mps_put_entry(MpsWriter *w, const char *name1, const char *name2, double value) {
  char num[40];
  mps_format_field(w, value, num);
  WorkCounter *wc = env_counter(w->env);
  if (w->pairing && w->half == 1) {
    mps_copy_name_field(name2, w->width, w->field[1], wc);
    mps_printf(w, "   %.255s  %s\n", w->field[1], num);
    w->half = 0;
    return;
  }
  mps_copy_name_field(name1, w->width, w->field[0], wc);
  mps_copy_name_field(name2, w->width, w->field[1], wc);
  mps_printf(w, "    %.255s  %.255s  %s", w->field[0], w->field[1], num);
  if (w->pairing) {
    w->half = 1;
  } else {
    mps_printf(w, "\n");
  }
}

void mps_close_entries(MpsWriter *w) {
  if (w->half) mps_printf(w, "\n");
  w->half = 0;
}

void mps_write_bound_lines(MpsWriter *w, const char *set, const char *col, double l, double u) {
  WorkCounter *wc = env_counter(w->env);
  mps_copy_name_field(set, w->width, w->field[0], wc);
  mps_copy_name_field(col, w->width, w->field[1], wc);
  char num[40];
  auto line = [&](const char *type, double v, bool value) {
    if (value) {
      mps_format_field(w, v, num);
      mps_printf(w, " %s %.255s  %.255s  %s\n", type, w->field[0], w->field[1], num);
    } else {
      mps_printf(w, " %s %.255s  %.255s\n", type, w->field[0], w->field[1]);
    }
  };
  if (l <= -1e20 && u >= 1e20) {
    line("FR", 0, false);
  } else if (l <= -1e20) {
    line("MI", 0, false);
    line("UP", u, true);
  } else if (u >= 1e20) {
    line("LO", l, true);
  } else if (l == u) {
    line("FX", l, true);
  } else {
    // A lower bound of 0 is written too when the upper bound is negative: an
    // UP line alone would make the lower bound minus infinity on reading.
    if (l != 0.0 || u < 0.0) line("LO", l, true);
    line("UP", u, true);
  }
}

void mps_write_rows_section(MpsWriter *w, const char *objname, int m, const char *senses,
                            const char *const *rownames) {
  WorkCounter *wc = env_counter(w->env);
  mps_printf(w, "ROWS\n");
  mps_copy_name_field(objname, w->width, w->field[0], wc);
  mps_printf(w, " N  %.255s\n", w->field[0]);
  for (int i = 0; i < m && !w->status; ++i) {
    mps_copy_name_field(rownames[i], w->width, w->field[0], wc);
    mps_printf(w, " %c  %.255s\n", senses[i], w->field[0]);
  }
}

const char *mps_free_name(const char *base, const char *const *names, int n, char *buf) {
  auto taken = [&](const char *t) {
    for (int i = 0; i < n; ++i)
      if (names[i] && std::strcmp(names[i], t) == 0) return true;
    return false;
  };
  if (!taken(base)) return base;
  for (long long k = 1;; ++k) {
    std::snprintf(buf, 280, "%.255s%lld", base, k);
    if (!taken(buf)) return buf;
  }
}

int mps_readable_names(Environment *env, const char *const *names, int n, char letter, bool rows,
                       const char *objname, TextConverter *conv, const char *const **out, char ***array,
                       char **block, int64_t *replaced) {
  struct Rules {
    bool rows;
    const char *objname;
    TextConverter *conv;
  } rules{rows, objname, conv};
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(n));
  return util_names_to_write(
      env->allocator, n, [](const void *list, int i) { return static_cast<const char *const *>(list)[i]; }, names,
      [](const char *name, const void *user) {
        const Rules *r = static_cast<const Rules *>(user);
        return readable_name(name, r->rows, r->objname, r->conv);
      },
      &rules, letter, objname, out, array, block, replaced);
}

// ---------------------------------------------------------------------------
// The writer

namespace {

// The state of one write: the names of every family and the arrays made for
// them, released at the end.
struct WriteState {
  Environment *env = nullptr;
  vrnlp *copy = nullptr;          // the problem written (writable copy or the problem itself)
  vrnlp *source = nullptr;        // the problem the caller gave (resolved)
  IoStream *stream = nullptr;
  const char *const *cols = nullptr, *const *rows = nullptr, *const *sosn = nullptr;
  char **gen_arrays[16] = {};     // generated pointer arrays to free
  char *gen_blocks[16] = {};      // generated name blocks to free
  int ngen = 0;
  char *senses = nullptr;         // ROWS senses with 'R' replaced, or null
  char objbuf[280] = {0};
  const char *objname = nullptr;
  // User cuts (0), lazy constraints (1), the linear parts of indicator
  // constraints (2) and of quadratic constraints (3), their names made
  // distinct from every row name and from each other, and their coefficients
  // by column (rows numbered user cuts first).  The indicator and
  // quadratic-constraint rows are written in the ROWS section.
  struct CutRows {
    int count = 0;
    const double *rhs = nullptr;
    const char *sense = nullptr;
    const int64_t *begin = nullptr;
    const int *index = nullptr;
    const double *value = nullptr;
    const char *const *names = nullptr;   // as written
    char **renamed = nullptr;             // [count] owned pointer array when a name had to change
  } cuts[4];
  // The linear parts of the quadratic constraints (family 3; owned arrays).
  double *qc_rhs = nullptr, *qc_value = nullptr;
  char *qc_sense = nullptr;
  int64_t *qc_begin = nullptr;
  int *qc_index = nullptr;
  // The indicator constraints: indicator column, complemented flag and type
  // of each, with the arrays of their linear parts (owned).
  int32_t *ind_column = nullptr, *ind_complemented = nullptr, *ind_type = nullptr;
  double *ind_rhs = nullptr, *ind_value = nullptr;
  char *ind_sense = nullptr;
  int64_t *ind_begin = nullptr;
  int *ind_index = nullptr;
  const char *const *pwln = nullptr;     // names of the piecewise-linear constraints
  char **renamed_texts = nullptr;         // owned texts of the changed names
  int renamed_count = 0;
  int64_t *cut_colbeg = nullptr;          // [ncols + 1]
  int32_t *cut_row = nullptr;             // cut row of each entry
  double *cut_val = nullptr;
};

void release(WriteState *s) {
  Allocator *a = s->env->allocator;
  for (int k = 0; k < s->ngen; ++k) {
    mem_free(a, &s->gen_arrays[k]);
    mem_free(a, &s->gen_blocks[k]);
  }
  mem_free(a, &s->senses);
  for (auto &c : s->cuts) mem_free(a, &c.renamed);
  for (int k = 0; k < s->renamed_count; ++k) mem_free(a, &s->renamed_texts[k]);
  mem_free(a, &s->renamed_texts);
  mem_free(a, &s->cut_colbeg);
  mem_free(a, &s->cut_row);
  mem_free(a, &s->cut_val);
  for (int32_t **p : {&s->ind_column, &s->ind_complemented, &s->ind_type}) mem_free(a, p);
  for (double **p : {&s->ind_rhs, &s->ind_value}) mem_free(a, p);
  mem_free(a, &s->ind_sense);
  mem_free(a, &s->ind_begin);
  mem_free(a, &s->ind_index);
  for (double **p : {&s->qc_rhs, &s->qc_value}) mem_free(a, p);
  mem_free(a, &s->qc_sense);
  mem_free(a, &s->qc_begin);
  mem_free(a, &s->qc_index);
  if (s->copy && s->copy != s->source && gc_copy_services.free_reformulated_copy)
    gc_copy_services.free_reformulated_copy(s->env, s->source, &s->copy);
}

// The user cuts and lazy constraints: their names (generated 'u1', 'l1', ...
// where none are kept), each made distinct from the objective, the rows and
// the names before it by a number appended; and their coefficients by column.
int cut_families(WriteState *s, int rewrite, int *width, int64_t *replaced);

// The names of one family: the problem's (or generated ones), made readable;
// the width grows to the longest name written.
int family_names(WriteState *s, const char *const *given, int count, char letter, const char *word, bool rows,
                 const char *objname, int *width, const char *const **out, int64_t *replaced) {
  const char *const *names = nullptr;
  char *block = nullptr;
  int generated = 0;
  int unused_width = 0;
  int st = lp_prepare_write_names(s->env, given, count, letter, word, &names, &block, &unused_width, &generated);
  if (st) return st;
  if (generated) {
    s->gen_arrays[s->ngen] = const_cast<char **>(names);
    s->gen_blocks[s->ngen++] = block;
  }
  char **array = nullptr;
  char *text = nullptr;
  int64_t bad = 0;
  if ((st = mps_readable_names(s->env, names, count, letter, rows, objname, io_stream_converter(s->stream), out,
                               &array, &text, &bad))) return st;
  if (array) {
    s->gen_arrays[s->ngen] = array;
    s->gen_blocks[s->ngen++] = text;
  }
  for (int i = 0; i < count; ++i) {
    int len = static_cast<int>(std::strlen((*out)[i]));
    if (len > *width) *width = len;
  }
  *replaced += bad;
  return 0;
}

int open_output(Environment *env, const char *file_name, vrniodevice *device, IoStream **out) {
  if (!file_name || !file_name[0]) return VRNERR_NO_FILENAME;
  int st = io_open_stream(env->allocator, env, device ? nullptr : file_name, nullptr, nullptr, nullptr, device, "w",
                          nullptr, 0, nullptr, env->lp_params->fileencoding,
                          device ? io_compression_from_name(file_name, nullptr, nullptr) : IO_COMPRESS_AUTO, out);
  if (st == VRNERR_FAIL_OPEN_WRITE && !device) {
    msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_FAIL_OPEN_WRITE), file_name);
    return -VRNERR_FAIL_OPEN_WRITE;
  }
  return st;
}

void write_columns(MpsWriter *w, const WriteState &s, double sigma) {
  const ProblemData *d = s.copy->data;
  bool scaled = lp_is_scaled(s.copy) && d->rowscale_applied && d->colscale_applied;
  const double *rs = scaled ? d->rowscale_applied : nullptr, *cs = scaled ? d->colscale_applied : nullptr;
  WorkCounter *wc = env_counter(w->env);
  mps_printf(w, "COLUMNS\n");
  bool open = false;
  int64_t marker = 0;
  // A marker line whose label equalled the name of the column before it would
  // read as an entry line of that column: such a label gets a '_' appended.
  auto mark = [&](const char *kind, int j) {
    int64_t printed = marker >= 9999 ? 0 : marker;
    char label[32];
    std::snprintf(label, sizeof label, "MARK%04lld", static_cast<long long>(printed));
    if (j > 0 && std::strcmp(label, s.cols[j - 1]) == 0) std::strcat(label, "_");
    mps_printf(w, "    %-8s  'MARKER'                 '%s'\n", label, kind);
    marker = printed + 1;
  };
  for (int j = 0; j < d->ncols && !w->status; ++j) {
    if (d->ctype) {
      char t = d->ctype[j];
      if (t == 'C' || t == 'S') {
        if (open) mark("INTEND", j);
        open = false;
      } else if (!open) {
        mark("INTORG", j);
        open = true;
      }
    }
    const char *col = s.cols[j];
    int64_t b = d->matbeg[j];
    int c = d->matcnt[j];
    double cj = d->obj[j];
    if (cj != 0.0 || c == 0) mps_put_entry(w, col, s.objname, sigma * (cs ? cj * cs[j] : cj));
    for (int k = 0; k < c; ++k) {
      int i = d->matind[b + k];
      double a = d->matval[b + k];
      mps_put_entry(w, col, s.rows[i], rs ? a * rs[i] * cs[j] : a);
    }
    if (s.cut_colbeg)
      for (int64_t k = s.cut_colbeg[j]; k < s.cut_colbeg[j + 1]; ++k) {
        const int r = s.cut_row[k];
        int f = 0, first = 0;
        while (r >= first + s.cuts[f].count) first += s.cuts[f++].count;
        mps_put_entry(w, col, s.cuts[f].names[r - first], s.cut_val[k]);
      }
    mps_close_entries(w);
    clk_charge(wc, static_cast<uint64_t>(c) + 1);
  }
  if (open) mark("INTEND", d->ncols);
}

void write_rhs(MpsWriter *w, const WriteState &s, double sigma) {
  const ProblemData *d = s.copy->data;
  const double *rs = lp_is_scaled(s.copy) ? d->rowscale_applied : nullptr;
  mps_printf(w, "RHS\n");
  if (d->objoffset != 0.0) mps_put_entry(w, "rhs", s.objname, -sigma * d->objoffset);
  for (int i = 0; i < d->nrows && !w->status; ++i) {
    double b = rs ? d->rhs[i] * rs[i] : d->rhs[i];
    if (b != 0.0) mps_put_entry(w, "rhs", s.rows[i], b);
  }
  for (const auto &c : s.cuts)
    for (int i = 0; i < c.count && !w->status; ++i)
      if (c.rhs[i] != 0.0) mps_put_entry(w, "rhs", c.names[i], c.rhs[i]);
  mps_close_entries(w);
}

// Whether some row is ranged ('R').
bool has_ranged_rows(const ProblemData *d) {
  for (int i = 0; i < d->nrows; ++i)
    if (d->sense[i] == 'R') return true;
  return false;
}

// RANGES: with range values or ranged rows (the ROWS senses copied then).
void write_ranges(MpsWriter *w, const WriteState &s) {
  const ProblemData *d = s.copy->data;
  if (!s.senses) return;
  mps_printf(w, "RANGES\n");
  for (int i = 0; i < d->nrows && !w->status; ++i)
    if (d->sense[i] == 'R') mps_put_entry(w, "rng", s.rows[i], d->rngval ? std::fabs(d->rngval[i]) : 0.0);
  mps_close_entries(w);
}

void write_bounds(MpsWriter *w, const WriteState &s) {
  const ProblemData *d = s.copy->data;
  const double *cs = lp_is_scaled(s.copy) ? d->colscale_applied : nullptr;
  bool any = d->ncols_ext > d->ncols || d->pending_range_cols > 0 || lp_has_primal_superbasics(s.copy);
  for (int j = 0; j < d->ncols && !any; ++j) {
    char t = d->ctype ? d->ctype[j] : 'C';
    any = d->lb[j] != 0.0 || d->ub[j] < 1e20 || t == 'I' || t == 'B' || t == 'S' || t == 'N';
  }
  if (!any) return;
  mps_printf(w, "BOUNDS\n");
  WorkCounter *wc = env_counter(w->env);
  for (int j = 0; j < d->ncols && !w->status; ++j) {
    double l = d->lb[j], u = d->ub[j];
    char t = d->ctype ? d->ctype[j] : 'C';
    bool semi = t == 'S' || t == 'N';
    if (l == 0.0 && u >= 1e20) {
      // An integer column without an upper bound says so with an LI line: in
      // the integer markers without a bound line it would read back binary.
      // A binary column with these bounds (kept as they are by the LP reader)
      // has no other form that keeps them: it reads back as an integer column
      // with its bounds.
      if (t == 'I' || t == 'B') {
        mps_copy_name_field("bnd", w->width, w->field[0], wc);
        mps_copy_name_field(s.cols[j], w->width, w->field[1], wc);
        mps_printf(w, " LI %.255s  %.255s  %s\n", w->field[0], w->field[1], "0");
      }
      if (!semi) continue;
    }
    if (cs) {
      if (l > -1e20) l /= cs[j];
      if (u < 1e20) u /= cs[j];
    }
    if (semi) {
      char num[40];
      mps_copy_name_field("bnd", w->width, w->field[0], wc);
      mps_copy_name_field(s.cols[j], w->width, w->field[1], wc);
      // An infinite upper bound is written as the infinite bound 1e20.
      mps_format_field(w, std::isinf(u) && u > 0 ? 1e20 : u, num);
      mps_printf(w, " SC %.255s  %.255s  %s\n", w->field[0], w->field[1], num);
      if (l <= -1e20) {
        mps_printf(w, " MI %.255s  %.255s\n", w->field[0], w->field[1]);
      } else {
        mps_format_field(w, l, num);
        mps_printf(w, " LO %.255s  %.255s  %s\n", w->field[0], w->field[1], num);
      }
      continue;
    }
    if (l != 0.0 || u < 1e20) mps_write_bound_lines(w, "bnd", s.cols[j], l, u);
  }
}

void write_sos(MpsWriter *w, const WriteState &s) {
  const SosSetStore *sos = s.copy->data->sos;
  if (!sos || sos->count == 0) return;
  mps_printf(w, "SOS\n");
  WorkCounter *wc = env_counter(w->env);
  for (int k = 0; k < sos->count && !w->status; ++k) {
    mps_printf(w, " S%c %.255s\n", sos->types[k], s.sosn[k]);
    for (int64_t p = sos->begins[k]; p < sos->begins[k + 1]; ++p) {
      char num[40];
      mps_format_field(w, sos->weights[p], num);
      mps_copy_name_field(s.cols[sos->members[p]], w->width, w->field[0], wc);
      mps_printf(w, "    %.255s  %s\n", w->field[0], num);
    }
  }
}

// The indicator constraints of the problem written as a row family: their
// linear parts, senses and right-hand sides, with indicator column, flag and
// type kept aside for the INDICATORS section.
int indicator_family(WriteState *s) {
  Environment *env = s->env;
  const GcStore *store = gc_store_of(s->copy);
  auto &c = s->cuts[2];
  c.count = store ? mip_num_indicators(env, s->copy) : 0;
  if (c.count <= 0) {
    c.count = 0;
    return 0;
  }
  int64_t nz = 0;
  for (int i = 0; i < c.count; ++i) nz += gc_indicator_at(store, i)->linear.expr.list.count;
  s->ind_column = mem_alloc_n<int32_t>(env, c.count);
  s->ind_complemented = mem_alloc_n<int32_t>(env, c.count);
  s->ind_type = mem_alloc_n<int32_t>(env, c.count);
  s->ind_rhs = mem_alloc_n<double>(env, c.count);
  s->ind_sense = mem_alloc_n<char>(env, c.count);
  s->ind_begin = mem_alloc_n<int64_t>(env, c.count + 1);
  s->ind_index = mem_alloc_n<int>(env, std::max<int64_t>(nz, 1));
  s->ind_value = mem_alloc_n<double>(env, std::max<int64_t>(nz, 1));
  if (!s->ind_column || !s->ind_complemented || !s->ind_type || !s->ind_rhs || !s->ind_sense || !s->ind_begin ||
      !s->ind_index || !s->ind_value)
    return VRNERR_NO_MEMORY;
  int64_t at = 0;
  for (int i = 0; i < c.count; ++i) {
    const IndicatorConstraint *r = gc_indicator_at(store, i);
    s->ind_column[i] = r->indicator.count > 0 ? r->indicator.columns[0] : -1;
    s->ind_complemented[i] = gc_indicator_complemented(r) ? 1 : 0;
    s->ind_type[i] = gc_indicator_type(r);
    s->ind_rhs[i] = r->linear.rhs;
    s->ind_sense[i] = r->linear.sense;
    s->ind_begin[i] = at;
    for (int k = 0; k < r->linear.expr.list.count; ++k) {
      s->ind_index[at] = r->linear.expr.list.columns[k];
      s->ind_value[at++] = r->linear.expr.coefs[k];
    }
  }
  s->ind_begin[c.count] = at;
  c.rhs = s->ind_rhs;
  c.sense = s->ind_sense;
  c.begin = s->ind_begin;
  c.index = s->ind_index;
  c.value = s->ind_value;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(c.count) + static_cast<uint64_t>(nz));
  return 0;
}

// The quadratic constraints written as a row family: their linear parts,
// senses and right-hand sides; their quadratic parts go into QCMATRIX.
int qconstr_family(WriteState *s) {
  Environment *env = s->env;
  const QconstrSet *set = s->copy->qconstrs;
  auto &c = s->cuts[3];
  c.count = set ? set->count : 0;
  if (c.count <= 0) {
    c.count = 0;
    return 0;
  }
  int64_t nz = 0;
  for (int i = 0; i < c.count; ++i) nz += set->items[i]->linnz;
  s->qc_rhs = mem_alloc_n<double>(env, c.count);
  s->qc_sense = mem_alloc_n<char>(env, c.count);
  s->qc_begin = mem_alloc_n<int64_t>(env, c.count + 1);
  s->qc_index = mem_alloc_n<int>(env, std::max<int64_t>(nz, 1));
  s->qc_value = mem_alloc_n<double>(env, std::max<int64_t>(nz, 1));
  if (!s->qc_rhs || !s->qc_sense || !s->qc_begin || !s->qc_index || !s->qc_value) return VRNERR_NO_MEMORY;
  int64_t at = 0;
  for (int i = 0; i < c.count; ++i) {
    const Qconstr *q = set->items[i];
    s->qc_rhs[i] = q->rhs;
    s->qc_sense[i] = q->sense;
    s->qc_begin[i] = at;
    for (int32_t k = 0; k < q->linnz; ++k) {
      s->qc_index[at] = q->linind[k];
      s->qc_value[at++] = q->linval[k];
    }
  }
  s->qc_begin[c.count] = at;
  c.rhs = s->qc_rhs;
  c.sense = s->qc_sense;
  c.begin = s->qc_begin;
  c.index = s->qc_index;
  c.value = s->qc_value;
  clk_charge(env_counter(env), 2u * static_cast<uint64_t>(c.count) + static_cast<uint64_t>(nz));
  return 0;
}

// The QCMATRIX sections, one per quadratic constraint in index order: the
// whole symmetric matrix of its quadratic part (a diagonal term once with its
// value, an off-diagonal term (i, j, v) as v/2 at (i, j) and at (j, i)), by
// column, the entries of a column in term order.  Unscaled, without the
// objective sense.
int write_qcmatrix(MpsWriter *w, const WriteState &s) {
  const QconstrSet *set = s.copy->qconstrs;
  if (!set || set->count == 0) return 0;
  Environment *env = w->env;
  int64_t most = 0;
  for (int i = 0; i < set->count; ++i) most = std::max(most, set->items[i]->qnz);
  const int64_t room = std::max<int64_t>(2 * most, 1);
  int32_t *row = mem_alloc_n<int32_t>(env, room), *col = mem_alloc_n<int32_t>(env, room);
  double *val = mem_alloc_n<double>(env, room);
  int64_t *order = mem_alloc_n<int64_t>(env, room);
  int st = row && col && val && order ? 0 : VRNERR_NO_MEMORY;
  WorkCounter *wc = env_counter(env);
  for (int i = 0; i < set->count && !st && !w->status; ++i) {
    const Qconstr *q = set->items[i];
    int64_t total = 0;
    auto put = [&](int32_t j, int32_t r, double v) {
      row[total] = r;
      col[total] = j;
      val[total++] = v;
    };
    for (int64_t k = 0; k < q->qnz && !st; ++k) {
      if (q->qrow[k] == q->qcol[k]) {
        put(q->qcol[k], q->qrow[k], q->qval[k]);
      } else if (q->qval[k] / 2 + q->qval[k] / 2 != q->qval[k]) {
        // A value of the smallest magnitudes whose half is not exact (an odd
        // multiple of the least subnormal): no two equal halves add up to it,
        // so the section cannot hold the term and the write fails, rather
        // than leave a file that reads back another constraint.
        st = VRNERR_INVALID_NUMBER;
      } else {
        put(q->qcol[k], q->qrow[k], q->qval[k] / 2);
        put(q->qrow[k], q->qcol[k], q->qval[k] / 2);
      }
    }
    if (st) break;
    for (int64_t k = 0; k < total; ++k) order[k] = k;
    std::sort(order, order + total, [&](int64_t x, int64_t y) { return col[x] != col[y] ? col[x] < col[y] : x < y; });
    mps_printf(w, "QCMATRIX   %.255s\n", s.cuts[3].names[i]);
    for (int64_t k = 0; k < total && !w->status; ++k) {
      const int64_t t = order[k];
      char number[40];
      format_number_field(w, val[t], row[t] != col[t], number);
      mps_copy_name_field(s.cols[col[t]], w->width, w->field[0], wc);
      mps_copy_name_field(s.cols[row[t]], w->width, w->field[1], wc);
      mps_printf(w, "    %.255s  %.255s  %s\n", w->field[0], w->field[1], number);
    }
    clk_charge(wc, 6u * static_cast<uint64_t>(total) + 1u);
  }
  mem_free_env(env, &row);
  mem_free_env(env, &col);
  mem_free_env(env, &val);
  mem_free_env(env, &order);
  return st ? st : w->status;
}

// The INDICATORS section: the type (IF, OI, FF; any other type reads both
// rules and is written FF), the row, the indicator column and its active
// value.
void write_indicators(MpsWriter *w, const WriteState &s) {
  const auto &c = s.cuts[2];
  if (c.count <= 0) return;
  WorkCounter *wc = env_counter(w->env);
  mps_printf(w, "INDICATORS\n");
  for (int i = 0; i < c.count && !w->status; ++i) {
    const int t = s.ind_type[i];
    const char *code = t == 1 ? "IF" : t == 2 ? "OI" : "FF";
    mps_copy_name_field(c.names[i], w->width, w->field[0], wc);
    const char *value = s.ind_complemented[i] ? "0" : "1";
    if (s.ind_column[i] >= 0) {
      mps_copy_name_field(s.cols[s.ind_column[i]], w->width, w->field[1], wc);
      mps_printf(w, " %s %.255s  %.255s  %s\n", code, w->field[0], w->field[1], value);
    } else {
      mps_printf(w, " %s %.255s  %s\n", code, w->field[0], value);
    }
  }
}

// PWLNAM (name, y, x, the slopes before the first and after the last
// breakpoint) and PWLCON (one line per breakpoint, in order).
void write_pwl(MpsWriter *w, const WriteState &s) {
  const GcStore *store = gc_store_of(s.copy);
  const int count = gc_num_pwl(w->env, s.copy);
  if (count <= 0) return;
  WorkCounter *wc = env_counter(w->env);
  char a[40], b[40];
  mps_printf(w, "PWLNAM\n");
  for (int k = 0; k < count && !w->status; ++k) {
    PwlView v{};
    if (gc_pwl_view(store, k, &v)) continue;
    mps_copy_name_field(s.pwln[k], w->width, w->field[0], wc);
    mps_copy_name_field(v.y >= 0 ? s.cols[v.y] : "", w->width, w->field[1], wc);
    mps_copy_name_field(v.x >= 0 ? s.cols[v.x] : "", w->width, w->field[2], wc);
    mps_format_field(w, v.slope_before, a);
    mps_format_field(w, v.slope_after, b);
    mps_printf(w, " %.255s  %.255s  %.255s  %s  %s\n", w->field[0], w->field[1], w->field[2], a, b);
  }
  mps_printf(w, "PWLCON\n");
  for (int k = 0; k < count && !w->status; ++k) {
    PwlView v{};
    if (gc_pwl_view(store, k, &v)) continue;
    mps_copy_name_field(s.pwln[k], w->width, w->field[0], wc);
    for (int p = 0; p < v.count && !w->status; ++p) {
      mps_format_field(w, v.px[p], a);
      mps_format_field(w, v.py[p], b);
      mps_printf(w, " %.255s  %s  %s\n", w->field[0], a, b);
    }
  }
}

int cut_families(WriteState *s, int rewrite, int *width, int64_t *replaced) {
  Environment *env = s->env;
  vrnlp *lp = s->copy;
  const ProblemData *d = lp->data;
  int st = 0;
  for (int f = 0; f < 4 && !st; ++f) {
    auto &c = s->cuts[f];
    int64_t nz = 0;
    if (f == 3) {
      st = qconstr_family(s);
      if (st || c.count <= 0) continue;
      const NameSet *names = rewrite ? nullptr : lp->qconstrs->names;
      st = family_names(s, names ? util_get_name_array(const_cast<NameSet *>(names)) : nullptr, c.count, 'q',
                        "quadratic constraint", true, s->objname, width, &c.names, replaced);
      continue;
    }
    if (f == 2) {
      st = indicator_family(s);
      if (st || c.count <= 0) continue;
      const NameSet *names = rewrite ? nullptr : gc_get_name_set(gc_store_of(lp), GC_KIND_INDICATOR);
      st = family_names(s, names ? util_get_name_array(const_cast<NameSet *>(names)) : nullptr, c.count, 'i',
                        "indicator constraint", true, s->objname, width, &c.names, replaced);
      continue;
    }
    st = f == 0 ? cut_get_user_cuts(env, lp, &c.count, &nz, &c.rhs, &c.sense, &c.begin, &c.index, &c.value)
                : cut_get_lazy_constraints(env, lp, &c.count, &nz, &c.rhs, &c.sense, &c.begin, &c.index, &c.value);
    if (st || c.count <= 0) {
      c.count = 0;
      continue;
    }
    const UserRowSet *set = static_cast<const UserRowSet *>(f == 0 ? d->usercuts : d->lazycons);
    const char *const *given = !rewrite && set && set->names ? util_get_name_array(set->names) : nullptr;
    st = family_names(s, given, c.count, f == 0 ? 'u' : 'l', f == 0 ? "user cut" : "lazy constraint", true,
                      s->objname, width, &c.names, replaced);
  }
  const int total = s->cuts[0].count + s->cuts[1].count + s->cuts[2].count + s->cuts[3].count;
  if (st || total == 0) return st;
  // Distinct names: every row name and the objective are taken first.
  Allocator *a = env->allocator;
  NameSet *taken = util_create_name_set(a, d->nrows + total + 1, 1, 'c', 1, &st);
  if (!taken) return st ? st : VRNERR_NO_MEMORY;
  util_find_or_add_name(a, taken, s->objname, &st);
  for (int i = 0; i < d->nrows && !st; ++i) util_find_or_add_name(a, taken, s->rows[i], &st);
  char buf[300];
  for (int f = 0; f < 4 && !st; ++f) {
    auto &c = s->cuts[f];
    for (int i = 0; i < c.count && !st; ++i) {
      if (util_find_name(taken, c.names[i]) < 0) {
        util_find_or_add_name(a, taken, c.names[i], &st);
        continue;
      }
      long long k = 1;
      do std::snprintf(buf, sizeof buf, "%.255s%lld", c.names[i], k++);
      while (util_find_name(taken, buf) >= 0);
      if (!c.renamed) {
        c.renamed = static_cast<char **>(mem_alloc(a, sizeof(char *) * static_cast<size_t>(c.count)));
        if (!c.renamed) {
          st = VRNERR_NO_MEMORY;
          break;
        }
        for (int q = 0; q < c.count; ++q) c.renamed[q] = const_cast<char *>(c.names[q]);
      }
      if (!s->renamed_texts) {
        s->renamed_texts = static_cast<char **>(mem_calloc(a, static_cast<size_t>(total), sizeof(char *)));
        if (!s->renamed_texts) {
          st = VRNERR_NO_MEMORY;
          break;
        }
      }
      const size_t len = std::strlen(buf);
      char *text = static_cast<char *>(mem_alloc(a, len + 1));
      if (!text) {
        st = VRNERR_NO_MEMORY;
        break;
      }
      std::memcpy(text, buf, len + 1);
      s->renamed_texts[s->renamed_count++] = text;
      c.renamed[i] = text;
      c.names = c.renamed;
      if (static_cast<int>(len) > *width) *width = static_cast<int>(len);
      util_find_or_add_name(a, taken, text, &st);
    }
  }
  util_free_name_set(a, &taken);
  if (st) return st;
  // The coefficients by column.
  const int n = d->ncols;
  int64_t z = 0;
  for (const auto &c : s->cuts) z += c.count ? c.begin[c.count] : 0;
  s->cut_colbeg = static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(n) + 2, sizeof(int64_t)));
  s->cut_row = static_cast<int32_t *>(mem_alloc(a, sizeof(int32_t) * static_cast<size_t>(z > 0 ? z : 1)));
  s->cut_val = static_cast<double *>(mem_alloc(a, sizeof(double) * static_cast<size_t>(z > 0 ? z : 1)));
  if (!s->cut_colbeg || !s->cut_row || !s->cut_val) return VRNERR_NO_MEMORY;
  for (const auto &c : s->cuts)
    for (int64_t k = 0; c.count && k < c.begin[c.count]; ++k) ++s->cut_colbeg[c.index[k] + 2];
  for (int j = 0; j < n; ++j) s->cut_colbeg[j + 2] += s->cut_colbeg[j + 1];
  int base = 0;
  for (const auto &c : s->cuts) {
    for (int i = 0; i < c.count; ++i)
      for (int64_t k = c.begin[i]; k < c.begin[i + 1]; ++k) {
        const int64_t at = s->cut_colbeg[c.index[k] + 1]++;
        s->cut_row[at] = base + i;
        s->cut_val[at] = c.value[k];
      }
    base += c.count;
  }
  clk_charge(env_counter(env), 3 * static_cast<uint64_t>(z) + static_cast<uint64_t>(n));
  return 0;
}

}  // namespace

void mps_write_cut_section(MpsWriter *w, const char *keyword, int count, const char *senses,
                           const char *const *names) {
  if (count <= 0) return;
  WorkCounter *wc = env_counter(w->env);
  mps_printf(w, "%s\n", keyword);
  for (int i = 0; i < count && !w->status; ++i) {
    mps_copy_name_field(names[i], w->width, w->field[0], wc);
    mps_printf(w, " %c  %.255s\n", senses[i], w->field[0]);
  }
}

int mps_write_stream(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device, int rewrite) {
  WriteState s;
  s.env = env;
  vrnlp *target = lp;
  if (!lp_resolve_fixed_b(lp, &target) || !target) return VRNERR_NO_PROBLEM;
  s.source = target;
  int st = lp_prepare_query(env, target);
  if (!st) {
    // Without the general-constraint area no general constraint exists: the
    // problem is written as it stands.
    s.copy = target;
    if (gc_copy_services.reformulated_copy) st = gc_copy_services.reformulated_copy(env, target, &s.copy);
  }
  if (st) return st;
  const ProblemData *d = s.copy->data;
  const SosSetStore *sos = d->sos && d->sos->count > 0 ? d->sos : nullptr;
  // A row type holds 'L', 'G' or 'E': a quadratic constraint of another sense
  // would be written as a file no reader takes, so the write is refused before
  // the file is opened.
  if (lp_has_qconstr_sense_outside(s.copy, "LGE", env_counter(env))) {
    release(&s);
    return VRNERR_QCP_SENSE;
  }
  // The output first: the names are judged by the text its encoding can carry.
  st = open_output(env, file_name, device, &s.stream);
  if (st) {
    release(&s);
    return st;
  }
  // Names.
  int width = 8;
  int64_t replaced = 0;
  const char *given_obj = rewrite || !d->objname || !d->objname[0] ? nullptr : d->objname;
  st = family_names(&s, rewrite ? nullptr : d->colname, d->ncols, 'x', "column", false, nullptr, &width, &s.cols,
                    &replaced);
  if (!st) {
    // The objective row's name must differ from every row name; like a row
    // name it may not begin with 'MARKER', or its entries would read back as
    // marker lines and the columns they begin would be lost.
    const char *const *given_rows = rewrite ? nullptr : d->rowname;
    const bool obj_readable = given_obj && readable_name(given_obj, true, nullptr, io_stream_converter(s.stream));
    if (given_obj && !obj_readable) ++replaced;
    const char *base = obj_readable ? given_obj : "obj";
    s.objname = mps_free_name(base, given_rows, given_rows ? d->nrows : 0, s.objbuf);
    if (s.objname != base)
      msg_printf(env, env->channel_ptr[1], "Warning:  Objective row written as '%s': a row is named '%s'.\n",
                 s.objname, base);
    int len = static_cast<int>(std::strlen(s.objname));
    if (len > width) width = len;
    st = family_names(&s, given_rows, d->nrows, 'c', "row", true, s.objname, &width, &s.rows, &replaced);
  }
  if (!st) st = cut_families(&s, rewrite, &width, &replaced);
  if (!st && sos) {
    NameSet *names = rewrite ? nullptr : sos->names;
    st = family_names(&s, names ? util_get_name_array(names) : nullptr, sos->count, 's', "SOS", false, nullptr,
                      &width, &s.sosn, &replaced);
  }
  if (!st && gc_num_pwl(env, s.copy) > 0) {
    NameSet *names = rewrite ? nullptr : gc_get_name_set(gc_store_of(s.copy), GC_KIND_PWL);
    st = family_names(&s, names ? util_get_name_array(names) : nullptr, gc_num_pwl(env, s.copy), 'p',
                      "piecewise-linear constraint", false, nullptr, &width, &s.pwln, &replaced);
  }
  if (st) {
    io_close_stream(env->allocator, &s.stream);
    release(&s);
    return st;
  }
  if (replaced > 0)
    msg_printf(env, env->channel_ptr[1],
               "Warning:  %lld names cannot be read back from an MPS file and are written as generated names.\n",
               static_cast<long long>(replaced));
  MpsWriter w;
  st = mps_writer_begin(&w, env, s.stream, width);
  // A problem may hold rows of sense 'R' without range values (ranges 0):
  // they too are written as 'L' or 'G' rows with a RANGES entry.
  if (!st && (d->rngval || has_ranged_rows(d))) {
    s.senses = static_cast<char *>(mem_alloc(env->allocator, static_cast<size_t>(d->nrows > 0 ? d->nrows : 1)));
    if (!s.senses) st = VRNERR_NO_MEMORY;
    for (int i = 0; !st && i < d->nrows; ++i)
      s.senses[i] = d->sense[i] == 'R' ? (d->rngval && d->rngval[i] < 0 ? 'L' : 'G') : d->sense[i];
    clk_charge(env_counter(env), static_cast<uint64_t>(d->nrows));
  }
  if (!st) {
    double sigma = d->objsen;
    const char *enc = io_stream_encoding_name(s.stream);
    if (enc) mps_printf(&w, "* ENCODING=%s\n", enc);
    mps_printf(&w, "NAME          %.255s\n", d->name ? d->name : "");
    mps_write_rows_section(&w, s.objname, d->nrows, s.senses ? s.senses : d->sense, s.rows);
    // The linear parts of the quadratic constraints are rows of the ROWS
    // section, named by their QCMATRIX sections; those of the indicator
    // constraints, named by the INDICATORS section.
    for (int i = 0; i < s.cuts[3].count && !w.status; ++i) {
      mps_copy_name_field(s.cuts[3].names[i], w.width, w.field[0], env_counter(env));
      mps_printf(&w, " %c  %.255s\n", s.cuts[3].sense[i], w.field[0]);
    }
    for (int i = 0; i < s.cuts[2].count && !w.status; ++i) {
      mps_copy_name_field(s.cuts[2].names[i], w.width, w.field[0], env_counter(env));
      mps_printf(&w, " %c  %.255s\n", s.cuts[2].sense[i], w.field[0]);
    }
    mps_write_cut_section(&w, "USERCUTS", s.cuts[0].count, s.cuts[0].sense, s.cuts[0].names);
    mps_write_cut_section(&w, "LAZYCONS", s.cuts[1].count, s.cuts[1].sense, s.cuts[1].names);
    write_columns(&w, s, sigma);
    write_rhs(&w, s, sigma);
    write_ranges(&w, s);
    write_bounds(&w, s);
    if (sos) write_sos(&w, s);
    if (!w.status) w.status = mps_write_qmatrix_section(&w, s.copy, s.cols, sigma);
    if (!w.status) w.status = write_qcmatrix(&w, s);
    write_indicators(&w, s);
    write_pwl(&w, s);
    mps_printf(&w, "ENDATA\n");
    st = w.status;
  }
  mps_writer_end(&w);
  int cst = io_close_stream(env->allocator, &s.stream);
  release(&s);
  return st ? st : cst;
}

int mps_write_file(Environment *env, vrnlp *lp, const char *file_name) {
  return mps_write_stream(env, lp, file_name, nullptr, 0);
}

int mps_rewrite_file(Environment *env, vrnlp *lp, const char *file_name) {
  return mps_write_stream(env, lp, file_name, nullptr, 1);
}

int mps_write_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  if (!device) return VRNERR_NULL_POINTER;
  return mps_write_stream(env, lp, file_name, device, 0);
}

int mps_rewrite_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  if (!device) return VRNERR_NULL_POINTER;
  return mps_write_stream(env, lp, file_name, device, 1);
}
