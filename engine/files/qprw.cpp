// qprw: the quadratic objective of MPS and LP files.
//
// The readers gather loose (row, column, value) entries; qp_assemble_columns
// sorts them into the column form in which a problem's Q is handed over (rows
// ascending, one entry per position).  The MPS section reader keeps the
// entries of every objective section of a file: a second section is merged
// with the first, a position given in both being a duplicate.  The writer puts
// Q out in user units through the problem's own query.
#include "files/qprw.h"

#include <algorithm>
#include <cstring>

#include "files/mpsutil.h"
#include "files/mpswrite_impl.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

Allocator *alloc_of(Environment *env) { return env ? env->allocator : mem_default_allocator(); }

WorkCounter *counter_of(Environment *env) { return env ? env_counter(env) : clk_get_default_counter(); }

}  // namespace

int qp_assemble_columns(Environment *env, int64_t count, int32_t ncols, int64_t **colbeg, int32_t **colcnt,
                        int32_t **rowind, double **colval, int64_t *nnz, const int32_t *rows,
                        const int32_t *cols, const double *vals, const char *const *colnames, const char *label,
                        int refuse_repeats) {
  Allocator *a = alloc_of(env);
  *colbeg = nullptr;
  *colcnt = nullptr;
  *rowind = nullptr;
  *colval = nullptr;
  *nnz = 0;
  if (ncols < 0) ncols = 0;
  // Counting sort by column keeps the input order within a column; each
  // column's run is then sorted by row (ties in input order) and merged.
  auto *start = static_cast<int64_t *>(mem_calloc(a, static_cast<size_t>(ncols) + 1, sizeof(int64_t)));
  auto *order =
      static_cast<int64_t *>(mem_alloc(a, static_cast<size_t>(std::max<int64_t>(count, 1)) * sizeof(int64_t)));
  if (!start || !order) {
    mem_free(a, &start);
    mem_free(a, &order);
    return VRNERR_NO_MEMORY;
  }
  for (int64_t k = 0; k < count; ++k) ++start[cols[k] + 1];
  for (int32_t j = 0; j < ncols; ++j) start[j + 1] += start[j];
  {
    // start[j] is used as the fill position of column j, then restored.
    for (int64_t k = 0; k < count; ++k) order[start[cols[k]]++] = k;
    for (int32_t j = ncols; j > 0; --j) start[j] = start[j - 1];
    start[0] = 0;
  }
  for (int32_t j = 0; j < ncols; ++j)
    std::sort(order + start[j], order + start[j + 1], [&](int64_t x, int64_t y) {
      return rows[x] != rows[y] ? rows[x] < rows[y] : x < y;
    });
  int64_t distinct = 0;
  for (int64_t k = 0; k < count; ++k)
    if (k == 0 || cols[order[k]] != cols[order[k - 1]] || rows[order[k]] != rows[order[k - 1]]) ++distinct;
  ColumnFormArrays out;
  int st = 0;
  if (!out.allocate(a, ncols, distinct)) st = VRNERR_NO_MEMORY;
  int64_t q = 0;
  for (int32_t j = 0; j < ncols && !st; ++j) {
    out.beg[j] = q;
    for (int64_t k = start[j]; k < start[j + 1]; ++k) {
      int64_t t = order[k];
      if (k > start[j] && rows[t] == out.ind[q - 1]) {
        if (refuse_repeats) {
          if (env) {
            const char *ri = colnames ? colnames[rows[t]] : "", *cj = colnames ? colnames[j] : "";
            msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: %s: Duplicate entry for pair '%s' and '%s'.\n",
                       VRNERR_Q_DUP_ENTRY, label ? label : "", ri, cj);
          }
          st = -VRNERR_Q_DUP_ENTRY;
          break;
        }
        out.val[q - 1] += vals[t];
        continue;
      }
      out.ind[q] = rows[t];
      out.val[q++] = vals[t];
    }
    out.cnt[j] = static_cast<int32_t>(q - out.beg[j]);
  }
  mem_free(a, &start);
  mem_free(a, &order);
  if (st) {
    out.release(a);
    return st;
  }
  out.beg[ncols] = q;
  clk_charge(counter_of(env), 6u * static_cast<uint64_t>(count) + 2u * static_cast<uint64_t>(ncols));
  *colbeg = out.beg;
  *colcnt = out.cnt;
  *rowind = out.ind;
  *colval = out.val;
  *nnz = q;
  return 0;
}

// ---------------------------------------------------------------------------
// MPS sections

namespace {

// The entries of the objective sections read so far, as triplets, in arrays
// of the environment's allocator that grow by 1.2 and 2.
struct Entries {
  Allocator *a;
  int32_t *row = nullptr, *col = nullptr;
  double *val = nullptr;
  int64_t n = 0, cap = 0;
  explicit Entries(Allocator *alloc) : a(alloc) {}
  ~Entries() {
    mem_free(a, &row);
    mem_free(a, &col);
    mem_free(a, &val);
  }
  bool add(int32_t r, int32_t c, double v) {
    if (n == cap) {
      const int64_t want = static_cast<int64_t>(static_cast<double>(cap) * 1.2) + 2;
      if (!mem_resize_n(a, &row, want) || !mem_resize_n(a, &col, want) || !mem_resize_n(a, &val, want)) return false;
      cap = want;
    }
    row[n] = r;
    col[n] = c;
    val[n++] = v;
    return true;
  }
};

void free_objective(Environment *env, int64_t *qnz, int64_t **qbeg, int32_t **qcnt, int32_t **qind, double **qval) {
  mem_free_env(env, qbeg);
  mem_free_env(env, qcnt);
  mem_free_env(env, qind);
  mem_free_env(env, qval);
  *qnz = 0;
}

// The data lines of a quadratic section from the current line on: two column
// names and a value each, appended to e (with the mirrored entry for two
// different columns when mirror is set).  A name that is no column is skipped
// with a warning (the first 20 of *warnings printed, then their count).  The
// section ends at the first line that is not a data line.  0 or a status.
int read_entry_lines(Environment *env, IoStream *stream, int ncols, const NameSet *colnames,
                     const unsigned char *classes, char *line, int64_t *line_number, bool *empty_field, bool mirror,
                     int64_t *warnings, Entries *e) {
  vrnchannel *warn = env->channel_ptr[1];
  char name1[MPS_NAME_FIELD + 3], name2[MPS_NAME_FIELD], num[MPS_SHORT_FIELD];
  int status = 0, st = 0;
  while (!st && mps_read_data_line(env, stream, line, classes, line_number, &status) &&
         mps_is_blank(static_cast<unsigned char>(line[0]))) {
    const int64_t ln = *line_number;
    const char *p = mps_read_name_field(env, line, name1, classes, ln, warnings);
    const int a = util_find_name(colnames, name1);
    if (a < 0 || a >= ncols) {
      if (++*warnings <= 20) msg_printf(env, warn, "Warning, line %lld:  '%s' is not a variable.\n", static_cast<long long>(ln), name1);
      continue;
    }
    p = mps_read_name_field(env, p, name2, classes, ln, warnings);
    const int b = util_find_name(colnames, name2);
    if (b < 0 || b >= ncols) {
      if (++*warnings <= 20) msg_printf(env, warn, "Warning, line %lld:  '%s' is not a variable.\n", static_cast<long long>(ln), name2);
      continue;
    }
    mps_read_short_field(env, p, num, classes, ln, warnings);
    if (!num[0] && empty_field) *empty_field = true;
    double v = 0.0;
    if ((st = mps_parse_number(env, num, classes, ln, &v))) break;
    if (e->n >= 2100000000LL) {
      st = VRNERR_TOO_MANY_COEFFS;
      break;
    }
    if (!e->add(a, b, v) || (mirror && a != b && !e->add(b, a, v))) st = VRNERR_NO_MEMORY;
  }
  if (!st) st = status;
  if (!st && *warnings > 20)
    msg_printf(env, warn, "%lld quadratic matrix warnings not printed.\n", static_cast<long long>(*warnings - 20));
  return st;
}

}  // namespace

namespace {

// A QCMATRIX section: the whole symmetric quadratic part of the row named on
// the section line, appended as one constraint with that row's name, no linear
// part, right-hand side 0 and the placeholder sense '?' (the MPS reader
// completes it from the row).  The section ends at the first line that is not
// a data line.
int read_qcmatrix_section(Environment *env, IoStream *stream, int ncols, const NameSet *colnames,
                          const NameSet *rownames, int nrows_rows, QconstrSet **qconstrs,
                          const unsigned char *classes, char *line, int64_t *line_number, bool *empty_field) {
  char row[MPS_NAME_FIELD + 3];
  int64_t warnings = 0;
  const int64_t header_line = *line_number;
  {
    const char *p = line;
    while (*p && !mps_is_blank(static_cast<unsigned char>(*p))) ++p;
    mps_read_name_field(env, p, row, classes, header_line, &warnings);
  }
  if (!row[0]) return mps_print_error(env, VRNERR_NO_ROW_NAME, static_cast<long long>(header_line));
  const int i = util_find_name(rownames, row);
  if (i < 0) return mps_report_error(env, VRNERR_ROW_UNKNOWN, row, header_line);
  if (i >= nrows_rows) return mps_print_error(env, VRNERR_QUAD_IN_ROW, static_cast<long long>(header_line));
  Entries e(env->allocator);
  int st = read_entry_lines(env, stream, ncols, colnames, classes, line, line_number, empty_field, false, &warnings,
                            &e);
  if (st) return st;
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(e.n));
  if (!*qconstrs && (st = qc_reset_qconstr_set(env, qconstrs))) return st;
  st = qc_append_qconstr(env, *qconstrs, 1, 0, e.n, 0.0, '?', nullptr, nullptr, e.row, e.col, e.val,
                         util_get_name(rownames, i));
  if (st == VRNERR_Q_NOT_SYMMETRIC) {
    msg_printf(env, env->channel_ptr[0], "%s", err_format_message(env, VRNERR_Q_NOT_SYMMETRIC));
    return -VRNERR_Q_NOT_SYMMETRIC;
  }
  return st;
}

}  // namespace

int qp_read_mps_q_section(Environment *env, IoStream *stream, int ncols, const NameSet *colnames,
                          const NameSet *rownames, int nrows_rows, int64_t *qnz, int64_t **qbeg, int32_t **qcnt,
                          int32_t **qind, double **qval, QconstrSet **qconstrs, const unsigned char *classes,
                          char *line, int64_t *line_number, bool *empty_field) {
  if (util_is_prefix_nocase("QCMATRIX", line)) {
    if (!qconstrs) return VRNERR_NULL_POINTER;
    return read_qcmatrix_section(env, stream, ncols, colnames, rownames, nrows_rows, qconstrs, classes, line,
                                 line_number, empty_field);
  }
  const bool triangle = util_is_prefix_nocase("QUADOBJ", line);
  vrnchannel *warn = env->channel_ptr[1];
  Entries e(env->allocator);
  int st = 0;
  // The entries of earlier objective sections come first.
  if (*qnz > 0 && *qbeg && *qcnt) {
    for (int j = 0; j < ncols; ++j)
      for (int64_t p = (*qbeg)[j]; p < (*qbeg)[j] + (*qcnt)[j] && !st; ++p)
        if (!e.add((*qind)[p], j, (*qval)[p])) st = VRNERR_NO_MEMORY;
  }
  char name1[MPS_NAME_FIELD + 3];
  int64_t warnings = 0;
  {
    // The header's name field: ignored for an objective section.
    const char *p = line;
    while (*p && !mps_is_blank(static_cast<unsigned char>(*p))) ++p;
    mps_read_name_field(env, p, name1, classes, *line_number, &warnings);
    if (name1[0]) msg_printf(env, warn, "Warning:  Line %lld row name ignored\n", static_cast<long long>(*line_number));
  }
  if (!st)
    st = read_entry_lines(env, stream, ncols, colnames, classes, line, line_number, empty_field, triangle, &warnings,
                          &e);
  if (st) {
    free_objective(env, qnz, qbeg, qcnt, qind, qval);
    return st;
  }
  const int64_t total = e.n;
  clk_charge(env_counter(env), 4u * static_cast<uint64_t>(total));
  const char *const *names = util_get_name_array(const_cast<NameSet *>(colnames));
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr, *ind = nullptr;
  double *val = nullptr;
  int64_t nnz = 0;
  st = qp_assemble_columns(env, total, ncols, &beg, &cnt, &ind, &val, &nnz, e.row, e.col, e.val,
                           names, "objective", 1);
  free_objective(env, qnz, qbeg, qcnt, qind, qval);
  if (st) return st;
  *qbeg = beg;
  *qcnt = cnt;
  *qind = ind;
  *qval = val;
  // Even a section without entries gives a quadratic objective (empty).
  *qnz = nnz > 0 ? nnz : 1;
  return 0;
}

// ---------------------------------------------------------------------------
// The QMATRIX section

int mps_write_qmatrix_section(MpsWriter *w, vrnlp *lp, const char *const *cols, double sigma) {
  Environment *env = w->env;
  int st = 0;
  if (!lp_has_qp_data(lp)) return 0;
  const int n = lp->data->ncols;
  const int64_t nz = qp_get_num_qpnz(env, lp, &st);
  if (st) return st;
  // An empty Q still makes the problem a QP: its section is written without
  // entries, so that the file reads back as a QP.
  if (nz <= 0 || n <= 0) {
    mps_printf(w, "QMATRIX\n");
    return w->status;
  }
  int64_t *beg = mem_alloc_n<int64_t>(env, static_cast<int64_t>(n) + 1);
  int32_t *ind = mem_alloc_n<int32_t>(env, nz);
  double *val = mem_alloc_n<double>(env, nz);
  int64_t count = 0, surplus = 0;
  st = beg && ind && val ? 0 : VRNERR_NO_MEMORY;
  if (!st) st = qp_get_quad(env, lp, &count, beg, ind, val, nz, &surplus, 0, n - 1);
  if (!st) {
    beg[n] = count;
    mps_printf(w, "QMATRIX\n");
    WorkCounter *wc = env_counter(env);
    for (int j = 0; j < n && !w->status; ++j) {
      for (int64_t p = beg[j]; p < beg[j + 1]; ++p) {
        char number[40];
        mps_format_field(w, sigma * val[p], number);
        mps_copy_name_field(cols[j], w->width, w->field[0], wc);
        mps_copy_name_field(cols[ind[p]], w->width, w->field[1], wc);
        mps_printf(w, "    %.255s  %.255s  %s\n", w->field[0], w->field[1], number);
      }
    }
    st = w->status;
  }
  mem_free_env(env, &beg);
  mem_free_env(env, &ind);
  mem_free_env(env, &val);
  return st;
}
