// lpexpr: the resumable parser of LP expressions (the objective and every kind
// of row) with its quadratic brackets, and the constraint sections.
//
// The parser works on one cleaned line (blanks removed) from a resume
// position and keeps its state (LpExprState) across lines, so a row may break
// between any two items.  Terms go straight into the row accumulator; a row is
// counted when its right-hand side has been read.  The constraint sections
// turn rows with brackets into quadratic constraints and rows followed by an
// arrow into indicator constraints, discard a row left unfinished by a
// keyword, and in interactive use undo a bad line and ask for it again.
#include <cmath>
#include <cstring>

#include "files/lpread_impl.h"
#include "files/rowaccum.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Name of a row without a name of its own until the defaults are given; it
// begins with a byte that no name can begin with.
const char kPlaceholder[] = "***********";

vrnchannel *warnings(const LpReadContext *r) { return r->env->channel_ptr[1]; }

long long line_of(const LpReadContext *r) { return static_cast<long long>(r->line_number); }

// Ends of the number runs at p: a coefficient (the longest run of number
// bytes, less a final exponent letter that more text follows), and a
// right-hand side (a sign, then number bytes up to a sign that does not
// follow an exponent letter).
int coefficient_end(const uint32_t *cls, const char *s, int p, int n) {
  int q = p;
  while (q < n && (cls[static_cast<unsigned char>(s[q])] & LPC_NUMBER)) ++q;
  if (q > p && q < n && (cls[static_cast<unsigned char>(s[q - 1])] & LPC_EXPONENT)) --q;
  return q;
}

int rhs_end(const uint32_t *cls, const char *s, int p, int n) {
  int q = p;
  if (q < n && (cls[static_cast<unsigned char>(s[q])] & LPC_SIGN)) ++q;
  while (q < n && (cls[static_cast<unsigned char>(s[q])] & LPC_NUMBER)) {
    if ((cls[static_cast<unsigned char>(s[q])] & LPC_SIGN) &&
        !(cls[static_cast<unsigned char>(s[q - 1])] & LPC_EXPONENT))
      break;
    ++q;
  }
  return q;
}

// The arrow at p: 1 for ->, 2 for <-, 3 for <->, 0 for none; *len its bytes.
int arrow_at(const char *s, int p, int n, int *len) {
  if (p + 1 < n && s[p] == '-' && s[p + 1] == '>') {
    *len = 2;
    return 1;
  }
  if (p + 2 < n && s[p] == '<' && s[p + 1] == '-' && s[p + 2] == '>') {
    *len = 3;
    return 3;
  }
  if (p + 1 < n && s[p] == '<' && s[p + 1] == '-') {
    *len = 2;
    return 2;
  }
  return 0;
}

void set_error(LpReadContext *r, LpExprState *st, int status) {
  r->status = status;
  st->state = LPX_ERROR;
  st->pos = r->line_len;
}

// Appends one entry to the row being read.
int append_entry(LpReadContext *r, RowAccumulator *acc, int32_t col, double value) {
  if (acc->nnz + 1 >= acc->nzcap) {
    int st = 0;
    lpf_grow_accumulator_nonzeros(r->env, acc, nullptr, nullptr, &st);
    if (st) return st;
  }
  acc->indices[acc->nnz] = col;
  acc->values[acc->nnz++] = value;
  return 0;
}

// Counts the row whose right-hand side was read: a row without a name gets the
// placeholder so that names stay aligned with rows.
int complete_row(LpReadContext *r, RowAccumulator *acc, double rhs) {
  if (util_count_names(acc->names) == acc->nrows) {
    const char *p = kPlaceholder;
    int st = util_add_names(r->a, acc->names, 1, &p);
    if (st) return st;
  }
  acc->rhs[acc->nrows] = rhs;
  acc->starts[acc->nrows + 1] = acc->nnz;
  ++acc->nrows;
  return 0;
}

// Converts the whole rest of the line as the right-hand side (a line that
// begins with it) and completes the row.
void rhs_line(LpReadContext *r, RowAccumulator *acc, LpExprState *st, char sign) {
  double v = 0.0;
  int s = lpf_parse_number_span(r, r->line + st->pos, r->line_len - st->pos, &v);
  if (s) return set_error(r, st, s);
  if (sign == '-') v = -v;
  if ((s = complete_row(r, acc, v))) return set_error(r, st, s);
  st->state = LPX_DONE;
  st->pos = r->line_len;
}

// Stores a completed quadratic term.
void store_quadratic_term(LpReadContext *r, QuadTermBuffer *buffer, LpExprState *st, int32_t c2) {
  double v = st->qhas_number ? st->qnumber : 1.0;
  if (st->term_sign == '-') v = -v;
  if (st->bracket_sign == '-') v = -v;
  st->qhas_number = false;
  st->term_sign = '+';
  st->qstate = LPQ_TERM;
  if (v != 0.0) {
    int s = lpf_append_quad_term(r->env, buffer, st->qcol, c2, v);
    if (s) set_error(r, st, s);
  }
}

}  // namespace

void lpf_reset_parse_state(LpExprState *st) {
  std::memset(st, 0, sizeof *st);
  st->state = LPX_START;
  st->sign = '+';
  st->rhs_sign = '+';
  st->bracket_sign = '+';
  st->term_sign = '+';
}

int lpf_read_identifier(LpReadContext *r, const char *text, int len, int32_t *column) {
  const uint32_t *cls = r->classes.flags;
  int n = 0;
  while (n < len && !(cls[static_cast<unsigned char>(text[n])] & LPC_DELIMITER)) ++n;
  lpf_take_name(r, text, n);
  if (lpf_name_is_exponent(r->word, static_cast<int>(std::strlen(r->word)))) {
    r->status = lpf_print_error(r, VRNERR_BAD_ID, line_of(r), r->word);
    return 0;
  }
  int st = 0;
  int col = util_find_or_add_name(r->a, r->colnames, r->word, &st);
  if (col < 0) {
    r->status = st ? st : VRNERR_NO_MEMORY;
    return 0;
  }
  *column = col;
  return n;
}

void lpf_parse_quadratic(LpReadContext *r, int objective, QuadTermBuffer *buffer, LpExprState *st) {
  const uint32_t *cls = r->classes.flags;
  char *s = r->line;
  int n = r->line_len;
  int p = st->pos;
  while (p < n && st->state != LPX_ERROR) {
    unsigned char c = static_cast<unsigned char>(s[p]);
    uint32_t f = cls[c];
    switch (st->qstate) {
      case LPQ_OPEN:
      case LPQ_SIGNED:
      case LPQ_COEF:
        if (f & LPC_NAME_START) {
          int32_t col = 0;
          int len = lpf_read_identifier(r, s + p, n - p, &col);
          if (!len) return set_error(r, st, r->status);
          st->qcol = col;
          st->qstate = LPQ_NAME;
          p += len;
        } else if (st->qstate == LPQ_COEF) {
          return set_error(r, st, lpf_print_error(r, VRNERR_NO_ID, line_of(r), c));
        } else if ((f & LPC_SIGN) && st->qstate == LPQ_OPEN) {
          st->term_sign = static_cast<char>(c);
          st->qstate = LPQ_SIGNED;
          ++p;
        } else if (f & LPC_NUMBER) {
          int q = coefficient_end(cls, s, p, n);
          int e = lpf_parse_number_span(r, s + p, q - p, &st->qnumber);
          if (e) return set_error(r, st, e);
          st->qhas_number = true;
          st->qstate = LPQ_COEF;
          p = q;
        } else if (c == ']' && st->qstate == LPQ_OPEN) {
          goto closed;
        } else {
          return set_error(r, st, lpf_print_error(r, VRNERR_NO_ID, line_of(r), c));
        }
        break;
      case LPQ_NAME:
        if (c == '^') {
          st->qstate = LPQ_CARET;
        } else if (c == '*') {
          st->qstate = LPQ_STAR;
        } else {
          return set_error(r, st, lpf_print_error(r, VRNERR_NO_QP_OPERATOR, line_of(r)));
        }
        ++p;
        break;
      case LPQ_CARET: {
        int q = p;
        if (s[q] == '+') ++q;
        int d = q;
        while (q < n && (cls[static_cast<unsigned char>(s[q])] & LPC_DIGIT)) ++q;
        if (q == d) return set_error(r, st, lpf_print_error(r, VRNERR_NO_QUAD_EXP, line_of(r)));
        double e = 0.0;
        int ps = lpf_parse_number_span(r, s + p, q - p, &e);
        if (ps) return set_error(r, st, ps);
        if (e != 2.0) return set_error(r, st, lpf_print_error(r, VRNERR_QUAD_EXP_NOT_2, line_of(r)));
        p = q;
        store_quadratic_term(r, buffer, st, st->qcol);
        break;
      }
      case LPQ_STAR: {
        if (!(f & LPC_NAME_START)) return set_error(r, st, lpf_print_error(r, VRNERR_NO_ID, line_of(r), c));
        int32_t col = 0;
        int len = lpf_read_identifier(r, s + p, n - p, &col);
        if (!len) return set_error(r, st, r->status);
        p += len;
        store_quadratic_term(r, buffer, st, col);
        break;
      }
      case LPQ_TERM:
        if (f & LPC_SIGN) {
          st->term_sign = static_cast<char>(c);
          st->qstate = LPQ_SIGNED;
          ++p;
        } else if (c == ']') {
          goto closed;
        } else {
          return set_error(r, st, lpf_print_error(r, VRNERR_NO_OPERATOR, line_of(r), c));
        }
        break;
      case LPQ_CLOSED:
        if (c == '/') {
          st->qstate = LPQ_SLASH;
          ++p;
          break;
        }
        msg_printf(r->env, warnings(r), "Warning, line %lld: Deprecated format, expecting '] / 2'.\n", line_of(r));
        st->qstate = LPQ_NONE;
        st->state = LPX_TERM;
        st->pos = p;
        return;
      case LPQ_SLASH: {
        int q = rhs_end(cls, s, p, n);
        double d = 0.0;
        if (q == p) return set_error(r, st, lpf_print_error(r, VRNERR_Q_DIVISOR, line_of(r)));
        int e = lpf_parse_number_span(r, s + p, q - p, &d);
        if (e) return set_error(r, st, e);
        if (!(std::fabs(d - 2.0) <= 1e-10)) return set_error(r, st, lpf_print_error(r, VRNERR_Q_DIVISOR, line_of(r)));
        st->qstate = LPQ_NONE;
        st->state = LPX_TERM;
        st->pos = q;
        return;
      }
      default: return set_error(r, st, VRNERR_Q_DIVISOR);
    }
    continue;
  closed:
    ++p;
    if (objective) {
      st->qstate = LPQ_CLOSED;
      continue;
    }
    st->qstate = LPQ_NONE;
    st->state = LPX_TERM;
    st->pos = p;
    return;
  }
  st->pos = p;
}

void lpf_parse_expression(LpReadContext *r, int objective, int brackets, RowAccumulator *acc, LpExprState *st) {
  const uint32_t *cls = r->classes.flags;
  char *s = r->line;
  int n = r->line_len;
  QuadTermBuffer *qbuf = objective ? r->objquad : r->rowquad;
  auto enter_bracket = [&](char sign) {
    if (!objective && !brackets) return set_error(r, st, lpf_print_error(r, VRNERR_QUAD_IN_ROW, line_of(r)));
    st->bracket_sign = sign;
    st->term_sign = '+';
    st->qhas_number = false;
    st->qstate = LPQ_OPEN;
    ++st->pos;
    lpf_parse_quadratic(r, objective, qbuf, st);
  };
  // A bracket left open on the previous line continues first.
  if (st->qstate != LPQ_NONE) {
    lpf_parse_quadratic(r, objective, qbuf, st);
    if (st->state == LPX_ERROR || st->qstate != LPQ_NONE) return;
  } else if (st->pos == 0 && n > 0) {
    // Rules for a line that continues a row.
    unsigned char c = static_cast<unsigned char>(s[0]);
    uint32_t f = cls[c];
    switch (st->state) {
      case LPX_SIGN:
        if (f & LPC_SIGN)
          return set_error(r, st,
                           lpf_print_error(r, VRNERR_ADJ_SIGNS, static_cast<long long>(st->sign_line), line_of(r)));
        if (f & LPC_SENSE)
          return set_error(r, st,
                           objective ? lpf_print_error(r, VRNERR_RHS_IN_OBJ, line_of(r))
                                     : lpf_print_error(r, VRNERR_ADJ_SIGN_SENSE, static_cast<long long>(st->sign_line),
                                                       line_of(r)));
        if ((f & LPC_OPERATOR) && c != '[')
          return set_error(r, st, lpf_print_error(r, VRNERR_ADJ_SIGN_QUAD, static_cast<long long>(st->sign_line),
                                                  line_of(r)));
        break;
      case LPX_COEF:
        if (!(f & LPC_NAME_START)) return set_error(r, st, lpf_print_error(r, VRNERR_NO_ID_FIRST, line_of(r)));
        break;
      case LPX_SENSE:
        if (!(f & LPC_NUMBER)) return set_error(r, st, lpf_print_error(r, VRNERR_NO_RHS_COEFF, line_of(r)));
        return rhs_line(r, acc, st, '+');
      case LPX_RHS_SIGN:
        if (f & LPC_SIGN)
          return set_error(r, st,
                           lpf_print_error(r, VRNERR_ADJ_SIGNS, static_cast<long long>(st->sign_line), line_of(r)));
        if (!(f & LPC_NUMBER)) return set_error(r, st, lpf_print_error(r, VRNERR_NO_NUMBER_FIRST, line_of(r)));
        return rhs_line(r, acc, st, st->rhs_sign);
      default: break;
    }
  }
  while (st->pos < n && st->state != LPX_ERROR && st->state != LPX_DONE) {
    int p = st->pos;
    unsigned char c = static_cast<unsigned char>(s[p]);
    uint32_t f = cls[c];
    switch (st->state) {
      case LPX_START:
        if (f & LPC_NAME_START) {
          int q = p;
          while (q < n && !(cls[static_cast<unsigned char>(s[q])] & LPC_DELIMITER)) ++q;
          if (q < n && s[q] == ':') {
            lpf_take_name(r, s + p, q - p);
            const char *name = r->word;
            int e = util_add_names(r->a, acc->names, 1, &name);
            if (e) return set_error(r, st, e);
            st->state = LPX_NAMED;
            st->pos = q + 1;
            continue;
          }
        }
        if (c == ':') {
          ++st->pos;
          continue;
        }
        [[fallthrough]];
      case LPX_NAMED:
      case LPX_SIGN:
        if (f & LPC_NAME_START) {
          int32_t col = 0;
          int len = lpf_read_identifier(r, s + p, n - p, &col);
          if (!len) return set_error(r, st, r->status);
          double v = st->sign == '-' ? -1.0 : 1.0;
          int e = append_entry(r, acc, col, v);
          if (e) return set_error(r, st, e);
          st->pos = p + len;
          st->state = LPX_TERM;
        } else if (c == '[') {
          enter_bracket(st->state == LPX_SIGN ? st->sign : '+');
          if (st->state == LPX_ERROR) return;
          if (st->qstate != LPQ_NONE) return;   // the bracket continues on the next line
        } else if ((f & LPC_SIGN) && st->state != LPX_SIGN) {
          st->sign = static_cast<char>(c);
          st->sign_line = r->line_number;
          st->state = LPX_SIGN;
          ++st->pos;
        } else if (f & LPC_NUMBER) {
          int q = coefficient_end(cls, s, p, n);
          int e = lpf_parse_number_span(r, s + p, q - p, &st->number);
          if (e) return set_error(r, st, e);
          st->state = LPX_COEF;
          st->pos = q;
        } else if (objective && (f & LPC_SENSE)) {
          return set_error(r, st, lpf_print_error(r, VRNERR_RHS_IN_OBJ, line_of(r)));
        } else {
          return set_error(r, st, lpf_print_error(r, VRNERR_NO_ID, line_of(r), c));
        }
        break;
      case LPX_COEF: {
        if (!(f & LPC_NAME_START)) return set_error(r, st, lpf_print_error(r, VRNERR_NO_ID, line_of(r), c));
        int32_t col = 0;
        int len = lpf_read_identifier(r, s + p, n - p, &col);
        if (!len) return set_error(r, st, r->status);
        double v = st->sign == '-' ? -st->number : st->number;
        if (v != 0.0) {
          int e = append_entry(r, acc, col, v);
          if (e) return set_error(r, st, e);
        }
        st->pos = p + len;
        st->state = LPX_TERM;
        break;
      }
      case LPX_TERM: {
        if (f & LPC_SIGN) {
          st->sign = static_cast<char>(c);
          st->sign_line = r->line_number;
          st->state = LPX_SIGN;
          ++st->pos;
          break;
        }
        if (!(f & LPC_SENSE)) {
          return set_error(r, st,
                           lpf_print_error(r, objective ? VRNERR_NO_OPERATOR : VRNERR_NO_OP_OR_SENSE, line_of(r), c));
        }
        if (objective) return set_error(r, st, lpf_print_error(r, VRNERR_RHS_IN_OBJ, line_of(r)));
        // The sense: < <= =< (L), > >= => (G), = (E).
        int k = p + 1;
        char sense = 'E';
        if (c == '<' || c == '>') {
          sense = c == '<' ? 'L' : 'G';
          if (k < n && s[k] == '=') ++k;
        } else if (k < n && (s[k] == '<' || s[k] == '>')) {
          sense = s[k] == '<' ? 'L' : 'G';
          ++k;
        }
        acc->sense[acc->nrows] = sense;
        if (k == n) {
          st->state = LPX_SENSE;
          st->pos = n;
          break;
        }
        if ((cls[static_cast<unsigned char>(s[k])] & LPC_SIGN) && k + 1 == n) {
          st->rhs_sign = s[k];
          st->sign_line = r->line_number;
          st->state = LPX_RHS_SIGN;
          st->pos = n;
          break;
        }
        int q = rhs_end(cls, s, k, n);
        if (q == k || (q == k + 1 && (cls[static_cast<unsigned char>(s[k])] & LPC_SIGN))) {
          unsigned char found = static_cast<unsigned char>(q < n ? s[q] : s[k]);
          return set_error(r, st, lpf_print_error(r, VRNERR_NO_NUMBER, line_of(r), found));
        }
        double v = 0.0;
        int e = lpf_parse_number_span(r, s + k, q - k, &v);
        if (e) return set_error(r, st, e);
        if ((e = complete_row(r, acc, v))) return set_error(r, st, e);
        st->state = LPX_DONE;
        st->pos = q;
        break;
      }
      default: return set_error(r, st, VRNERR_NO_OP_OR_SENSE);
    }
  }
}

// ---------------------------------------------------------------------------
// Constraint sections

namespace {

// What the row completed last was (for an arrow that follows it).
enum : int { LAST_NONE = 0, LAST_ROW = 1, LAST_QUADRATIC = 2, LAST_INDICATOR = 3 };

struct SectionState {
  int section;               // 32, 33 or 34
  RowAccumulator *acc;       // accumulator the current row goes to
  bool in_indicator;         // the current row is the linear part of an indicator
  int last;                  // LAST_*
  int row_cols;              // columns when the current row (or indicator head) began
  LpExprState st;
};

RowAccumulator *section_acc(const LpReadContext *r, int code) {
  return code == LPS_USER_CUTS ? r->usercuts : code == LPS_LAZY ? r->lazycons : r->rows;
}

// The counts of one accumulator.
struct AccMark {
  int32_t nrows;   // rows complete
  int64_t nnz;     // entries, those of the row in progress included
  int64_t start;   // start of the row in progress
  int names;       // row names
};

AccMark mark_of(const RowAccumulator *acc) {
  return {acc->nrows, acc->nnz, acc->starts[acc->nrows], util_count_names(acc->names)};
}

// What a line may have changed, for undoing it.
struct LineMark {
  int ncols;
  AccMark rows, indicators, current;
  int64_t rowquad;
  int32_t qconstrs;
  SectionState sec;
};

void restore_acc(LpReadContext *r, RowAccumulator *acc, const AccMark &m) {
  acc->nrows = m.nrows;
  acc->nnz = m.nnz;
  acc->starts[acc->nrows] = m.start;
  int names = util_count_names(acc->names);
  if (names > m.names) {
    util_truncate_names(acc->names, m.names);
  } else if (names < m.names && acc == r->rows && r->moved_line == r->line_number) {
    // The row moved out of the rows on this line gets its name back.
    const char *p = r->moved_name;
    util_add_names(r->a, acc->names, 1, &p);
  }
}

void undo_line(LpReadContext *r, const LineMark &m, SectionState *sec) {
  util_truncate_names(r->colnames, m.ncols);
  restore_acc(r, r->rows, m.rows);
  restore_acc(r, r->indicators, m.indicators);
  if (m.sec.acc != r->rows && m.sec.acc != r->indicators) restore_acc(r, m.sec.acc, m.current);
  r->rowquad->count = m.rowquad;
  QconstrSet *q = r->qconstrs;
  while (q->count > m.qconstrs) qc_free_qconstr(r->env, &q->items[--q->count]);
  util_truncate_names(q->names, q->count);
  *sec = m.sec;
}

// Takes the last row of the rows out (its name saved for an undo).
void remove_last_row(LpReadContext *r) {
  RowAccumulator *rows = r->rows;
  int h = rows->nrows - 1;
  lpf_copy_text(r->moved_name, util_get_name(rows->names, h));
  r->moved_line = r->line_number;
  util_truncate_names(rows->names, h);
  rows->nrows = h;
  rows->nnz = rows->starts[h];
}

// The completed row becomes a quadratic constraint.
int make_quadratic_constraint(LpReadContext *r) {
  RowAccumulator *rows = r->rows;
  int h = rows->nrows - 1;
  int64_t b = rows->starts[h];
  const char *name = util_get_name(rows->names, h);
  if (name && name[0] == '*') name = nullptr;
  QuadTermBuffer *q = r->rowquad;
  int st = qc_append_qconstr(r->env, r->qconstrs, 0, static_cast<int>(rows->nnz - b), q->count, rows->rhs[h],
                             rows->sense[h], rows->indices + b, rows->values + b, q->col1, q->col2, q->coef, name);
  if (st) return st;
  q->count = 0;
  remove_last_row(r);
  return 0;
}

// The completed row before an arrow becomes the head of an indicator: one
// term of coefficient 1, sense E, right-hand side 0 or 1.
int make_indicator_head(LpReadContext *r, SectionState *sec) {
  RowAccumulator *rows = r->rows;
  int h = rows->nrows - 1;
  int64_t b = h >= 0 ? rows->starts[h] : 0;
  bool good = sec->last == LAST_ROW && h >= 0 && rows->nnz - b == 1 && rows->sense[h] == 'E' &&
              std::fabs(rows->values[b] - 1.0) <= 1e-10 &&
              (std::fabs(rows->rhs[h]) <= 1e-10 || std::fabs(rows->rhs[h] - 1.0) <= 1e-10);
  if (!good) return lpf_print_error(r, VRNERR_BAD_INDCONSTR, line_of(r));
  RowAccumulator *ind = r->indicators;
  if (ind->nrows == ind->rowcap) {
    int st = 0;
    lpf_grow_accumulator_rows(r->env, ind, &st);
    if (st) return st;
  }
  ind->indvar[ind->nrows] = rows->indices[b];
  ind->indtype[ind->nrows] = std::fabs(rows->rhs[h]) <= 1e-10 ? -sec->st.arrow : sec->st.arrow;
  const char *name = util_get_name(rows->names, h);
  int st = util_add_names(r->a, ind->names, 1, &name);
  if (st) return st;
  remove_last_row(r);
  sec->acc = ind;
  sec->in_indicator = true;
  int pos = sec->st.pos;
  lpf_reset_parse_state(&sec->st);
  sec->st.state = LPX_NAMED;
  sec->st.pos = pos;
  return 0;
}

// What follows a completed row: its kind decided, then an arrow or nothing
// (the rest of the line is dropped with a warning).
int finish_row(LpReadContext *r, SectionState *sec) {
  if (sec->in_indicator) {
    sec->in_indicator = false;
    sec->acc = r->rows;
    sec->last = LAST_INDICATOR;
  } else if (sec->section == LPS_CONSTRAINTS && r->rowquad->count > 0) {
    int st = make_quadratic_constraint(r);
    if (st) return st;
    sec->last = LAST_QUADRATIC;
  } else {
    sec->last = sec->section == LPS_CONSTRAINTS ? LAST_ROW : LAST_NONE;
  }
  LpExprState &st = sec->st;
  if (st.pos >= r->line_len) return 0;
  int len = 0;
  int kind = (sec->last == LAST_ROW || sec->last == LAST_QUADRATIC) ? arrow_at(r->line, st.pos, r->line_len, &len) : 0;
  if (kind) {
    st.arrow = kind;
    st.pos += len;
    st.state = LPX_ARROW;
    return make_indicator_head(r, sec);
  }
  msg_printf(r->env, warnings(r), "Warning, line %lld: Characters after RHS value are ignored.\n", line_of(r));
  st.pos = r->line_len;
  return 0;
}

// Parses one data line of a constraint section.
int parse_line(LpReadContext *r, SectionState *sec) {
  LpExprState &st = sec->st;
  st.pos = 0;
  if (st.state == LPX_DONE) {
    int len = 0;
    int kind = (sec->last == LAST_ROW || sec->last == LAST_QUADRATIC) ? arrow_at(r->line, 0, r->line_len, &len) : 0;
    if (kind) {
      st.arrow = kind;
      st.pos = len;
      st.state = LPX_ARROW;
      int e = make_indicator_head(r, sec);
      if (e) return e;
    } else {
      st.state = LPX_START;
    }
  }
  while (st.pos < r->line_len) {
    if (st.state == LPX_START) {
      // A new row: room for it, and what to remove should it be discarded.
      RowAccumulator *acc = sec->acc;
      if (acc->nrows == acc->rowcap) {
        int e = 0;
        lpf_grow_accumulator_rows(r->env, acc, &e);
        if (e) return e;
      }
      int pos = st.pos;
      lpf_reset_parse_state(&st);
      st.pos = pos;
      r->rowquad->count = 0;
      sec->row_cols = util_count_names(r->colnames);
      sec->last = LAST_NONE;
    }
    lpf_parse_expression(r, 0, sec->section == LPS_CONSTRAINTS && !sec->in_indicator, sec->acc, &st);
    if (st.state == LPX_ERROR) return r->status ? r->status : VRNERR_NO_OP_OR_SENSE;
    if (st.state == LPX_DONE) {
      int e = finish_row(r, sec);
      if (e) return e;
      if (st.state == LPX_DONE) break;
    }
  }
  return 0;
}

// Discards the row that a keyword or the end of input left unfinished.
void discard_row(LpReadContext *r, SectionState *sec) {
  msg_printf(r->env, warnings(r), "Warning, line %lld: Unfinished constraint is discarded.\n", line_of(r));
  RowAccumulator *acc = sec->acc;
  acc->nnz = acc->starts[acc->nrows];
  util_truncate_names(acc->names, acc->nrows);
  r->rowquad->count = 0;
  util_truncate_names(r->colnames, sec->row_cols);
  sec->acc = r->rows;
  sec->in_indicator = false;
  lpf_reset_parse_state(&sec->st);
}

}  // namespace

int lpf_read_constraints(LpReadContext *r, int code) {
  SectionState sec;
  sec.section = code;
  sec.acc = section_acc(r, code);
  sec.in_indicator = false;
  sec.last = LAST_NONE;
  sec.row_cols = util_count_names(r->colnames);
  lpf_reset_parse_state(&sec.st);
  bool have_line = r->line_len > 0;
  for (;;) {
    if (have_line) {
      LineMark m;
      m.ncols = util_count_names(r->colnames);
      m.rows = mark_of(r->rows);
      m.indicators = mark_of(r->indicators);
      m.current = mark_of(sec.acc);
      m.rowquad = r->rowquad->count;
      m.qconstrs = r->qconstrs->count;
      m.sec = sec;
      int e = parse_line(r, &sec);
      if (e) {
        if (!r->status) r->status = e;
        if (!r->interactive || r->status == VRNERR_NO_MEMORY || r->status == -VRNERR_NO_MEMORY) return LPS_FAIL;
        undo_line(r, m, &sec);
        lpf_ask_again(r);
      }
    }
    int c = lpf_read_line(r, LPS_CONSTRAINTS, 0);
    if (c == LPS_FAIL) return LPS_FAIL;
    if (c == LPS_DATA) {
      have_line = true;
      continue;
    }
    if (sec.st.state != LPX_START && sec.st.state != LPX_DONE) discard_row(r, &sec);
    if (c == LPS_CONSTRAINTS || c == LPS_USER_CUTS || c == LPS_LAZY) {
      sec.section = c;
      sec.acc = section_acc(r, c);
      sec.in_indicator = false;
      sec.last = LAST_NONE;
      lpf_reset_parse_state(&sec.st);
      have_line = r->line_len > 0;
      continue;
    }
    return c;
  }
}
