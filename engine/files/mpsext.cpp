// mpsext: the extension sections of the MPS reader (USERCUTS, LAZYCONS, SOS,
// the quadratic sections, INDICATORS, PWLNAM and PWLCON) and the assembly of
// its outputs after ENDATA.
//
// The assembly takes every row that leaves the linear rows (user cuts, lazy
// constraints, indicator constraints, free rows) out through the row map,
// compacts the matrix once, and packs the names of rows and columns back to
// back into one block each.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/mpsread_impl.h"
#include "files/mpsutil.h"
#include "files/probfile.h"
#include "files/pwlbuild.h"
#include "files/rowaccum.h"
#include "problem/problem.h"
#include "files/qprw.h"
#include "runtime/runtime.h"

namespace {

vrnchannel *warnings(const MpsReader *r) { return r->lr.env->channel_ptr[1]; }

// ---------------------------------------------------------------------------
// PWLNAM and PWLCON

struct Breakpoint {
  // This must hold at least as many bytes as PwlDefinition::name, because mps_read_pwl copies
  // sizeof key.name bytes out of it to build its search key.
  char name[256];
  double x, y;
  // Index of the point among the PWLCON lines, the last tie-break of the sort, so that points of
  // one name and equal x stay in file order whether or not the sort is stable.
  int64_t position;
};

// Serves both the sort and the binary search in mps_read_pwl, so a change of order here changes
// both together. It reads nothing but the name, which is why a search key needs no other member
// set.
int compare_names(const void *a, const void *b) {
  return std::strcmp(static_cast<const PwlDefinition *>(a)->name, static_cast<const PwlDefinition *>(b)->name);
}

// Brings the definitions back into file order after the name sort, through the ordinal each one
// got when its line was read.
int compare_order(const void *a, const void *b) {
  int64_t p = static_cast<const PwlDefinition *>(a)->ordinal, q = static_cast<const PwlDefinition *>(b)->ordinal;
  return p < q ? -1 : p > q;
}

// Orders by name, then x, then file position. The points a(2,5), b(1,1), a(0,3), a(2,7) come out
// as a(0,3), a(2,5), a(2,7), b(1,1), so one expression's points form a single run with x not
// decreasing.
int compare_breakpoints(const void *a, const void *b) {
  const auto *p = static_cast<const Breakpoint *>(a);
  const auto *q = static_cast<const Breakpoint *>(b);
  int c = std::strcmp(p->name, q->name);
  if (c) return c;
  if (p->x != q->x) return p->x < q->x ? -1 : 1;
  return p->position < q->position ? -1 : p->position > q->position;
}

// Appends one zeroed record to an array that starts with room for 1024 and
// doubles, at most 2^30 records; 1001 beyond.
template <class T>
int append_record(Allocator *a, T **array, int64_t *count, int64_t *cap) {
  // Growing may move the array, so a pointer to an earlier record is stale after the next append.
  // The callers therefore take a fresh pointer to the last record each time.
  if (*count == *cap) {
    int64_t grown = *cap ? 2 * *cap : 1024;
    // A full array of 2^30 records would have to grow to 2^31, which is refused here before any
    // allocation.
    if (grown > (int64_t{1} << 30)) return VRNERR_NO_MEMORY;
    size_t bytes = static_cast<size_t>(grown) * sizeof(T);
    void *q = *array ? mem_realloc(a, *array, bytes) : mem_alloc(a, bytes);
    // The old block and its capacity stay in place on failure, so the caller can still release
    // what it has collected.
    if (!q) return VRNERR_NO_MEMORY;
    *array = static_cast<T *>(q);
    *cap = grown;
  }
  // Zeroing gives a definition null point arrays and a point count of 0, which is what it keeps
  // when PWLCON gives it no points.
  std::memset(static_cast<void *>(*array + *count), 0, sizeof(T));
  ++*count;
  return 0;
}

// Shared by both sections: prints the message on the error channel and hands back the code, so the
// caller stores it and leaves its loop through the common cleanup.
int missing_pwl_field(Environment *env, int64_t line) {
  msg_printf(env, env->channel_ptr[0], "Error: missing field in piecewise linear expression definition on line %lld.\n",
             static_cast<long long>(line));
  return VRNERR_ILL_DEFINED_PWL;
}

}  // namespace

// Appends the section's rows behind those already read and returns their place as the half-open
// range [begin, end). Without the section, begin equals end, which mps_assemble takes as nothing
// to extract. The rows share the numbering of ROWS, so COLUMNS can name them like any other row.
int mps_read_cut_rows(MpsReader *r, const char *keyword, int32_t *begin, int32_t *end) {
  *begin = r->nrows;
  int st = 0;
  // Passing true makes the row reader refuse free rows here, so the objective can be sought among
  // the ROWS rows alone.
  if (mps_line_begins(&r->lr, keyword)) st = mps_read_row_lines(r, true);
  *end = r->nrows;
  return st;
}

// Reads two kinds of line: a header with the set type in the second and third bytes, and a member
// line with blanks there. Sets opened by markers in COLUMNS may already be present, and the new
// ones are appended after them in the same arrays.
int mps_read_sos(MpsReader *r) {
  MpsLineReader *lr = &r->lr;
  Environment *env = lr->env;
  if (!mps_line_begins(lr, "SOS")) return 0;
  int64_t count = 0;   // the section's warnings, truncations of its names included
  char *name = lr->field[0], *num = lr->number[0];
  while (mps_next_data_line(lr)) {
    const char *line = lr->line;
    int64_t ln = lr->line_number;
    // The length without the line end, so that a line end is never taken for
    // the set type.
    size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) --len;
    // Below three bytes the two type positions do not both exist. A line of one blank and 'S' has
    // length 2 and fails here.
    if (len < 3) return mps_print_error(env, VRNERR_MISS_SOS_TYPE, static_cast<long long>(ln));
    // The name is looked for from index 4, so in " S1 set1" it begins at the 's' of set1. A line
    // of three or four bytes has no name part, and reading then starts at its end.
    const char *from = line + (len >= 5 ? 4 : len);
    if (mps_is_blank(static_cast<unsigned char>(line[1])) && mps_is_blank(static_cast<unsigned char>(line[2]))) {
      // A member belongs to the set declared last; before any set it has no set
      // (and so no set type) to belong to.
      if (r->nsos == 0) return mps_print_error(env, VRNERR_MISS_SOS_TYPE, static_cast<long long>(ln));
      const char *p = mps_read_name_field(env, from, name, lr->classes, ln, &count);
      // An unknown column costs the member and a warning, not the file. The test precedes the
      // append, so a skipped line leaves no entry behind.
      int j = util_find_name(r->colnames, name);
      if (j < 0) {
        // Messages stop at twenty, counted together with the truncations of names, and the counter
        // keeps rising. A final count of 23 gives "3 warnings not printed" after the loop.
        if (count < 20)
          msg_printf(env, warnings(r), "Warning, line %lld: '%.255s' is not a variable.\n", static_cast<long long>(ln),
                     name);
        ++count;
        continue;
      }
      if (r->nmem == r->memcap) {
        int64_t cap = r->memcap;
        if (cap >= INT64_MAX) return VRNERR_LIMITS_TOO_BIG;
        // Doubles plus one, so a capacity of 100 becomes 201. Near the top it settles on INT64_MAX
        // instead of overflowing.
        cap = cap > (INT64_MAX - 1) / 2 ? INT64_MAX : 2 * cap + 1;
        if (!mps_resize(r->a, reinterpret_cast<void **>(&r->memcol), cap, sizeof(int32_t)) ||
            !mps_resize(r->a, reinterpret_cast<void **>(&r->memwt), cap, sizeof(double)))
          return VRNERR_NO_MEMORY;
        // Stored after both arrays have grown: if the second resize fails, the old capacity still
        // holds for each of them.
        r->memcap = cap;
      }
      mps_read_number_field(env, p, num, lr->classes);
      double w = 0.0;
      int st = mps_parse_number(env, num, lr->classes, ln, &w);
      if (st) return st;
      r->memcol[r->nmem] = j;
      r->memwt[r->nmem++] = w;
      continue;
    }
    char s = line[1], t = line[2];
    if ((s != 'S' && s != 's') || (t != '1' && t != '2'))
      return mps_print_error(env, VRNERR_BAD_SOS_TYPE, static_cast<long long>(ln), s, t);
    // The starts array is one longer than the type array, because the end of the last set is
    // stored behind the last start.
    if (r->nsos == r->soscap) {
      int64_t cap = r->soscap;
      if (!mps_grow_capacity(&cap, 30000, 2147483647)) return VRNERR_LIMITS_TOO_BIG;
      if (!mps_resize(r->a, reinterpret_cast<void **>(&r->sostype), cap, 1) ||
          !mps_resize(r->a, reinterpret_cast<void **>(&r->sosbeg), cap + 1, sizeof(int64_t)))
        return VRNERR_NO_MEMORY;
      r->soscap = static_cast<int32_t>(cap);
    }
    mps_read_name_field(env, from, name, lr->classes, ln, &count);
    // An unnamed set gets a label of '$' characters, and '$' is the tag handed to the renaming
    // call after the loop.
    const char *label = name[0] ? name : "$$$$$$$$$$$";
    int st = util_add_names(r->a, r->sosnames, 1, &label);
    if (st) return st;
    r->sostype[r->nsos] = t;
    // A set records just its start, and the next set's start is its end. Two headers in a row
    // therefore give an empty set.
    r->sosbeg[r->nsos++] = r->nmem;
  }
  if (lr->status) return lr->status;
  // Headers without a single member in the file count as no sets at all.
  if (r->nmem == 0) r->nsos = 0;
  // Closes the last set. Sets that start at 0 and 3 with five members in total give the starts 0,
  // 3, 5.
  r->sosbeg[r->nsos] = r->nmem;
  if (count > 20) msg_printf(env, warnings(r), "%lld warnings not printed.\n", static_cast<long long>(count - 20));
  if (r->nsos == 0) return 0;
  // Two unnamed sets carry the same label at this point, so the renaming has to come before the
  // search for repeated names.
  int st = util_rename_tagged_names(r->sosnames, '$', nullptr, nullptr, 0, r->a);
  if (!st) st = util_warn_repeated_names(r->sosnames, "SOS", nullptr, nullptr, 0, env);
  if (!st) brn_sos_default_weights(env, r->nsos, r->sosbeg, r->memwt, r->sosnames);
  return st;
}

namespace {

// The row of the QCMATRIX section just read (header on line ln), which
// appended the set's last constraint: only an 'E', 'G' or 'L' row carries a
// quadratic part (a free row is dropped and a ranged row has two sides, so
// neither gives a constraint), and a row carries one section only.
int claim_qcmatrix_row(MpsReader *r, int64_t ln) {
  Environment *env = r->lr.env;
  const QconstrSet *set = r->qconstrs;
  // The section reader appends its constraint at the end of the set, and the caller has checked
  // that the count grew, so the last item belongs to this header.
  const int32_t q = set->count - 1;
  const char *name = util_get_name(set->names, q);
  const int i = util_find_name(r->rownames, name);
  if (i < 0 || i >= r->nrows) return mps_report_error(env, VRNERR_ROW_UNKNOWN, name, ln);
  const char t = r->rtype[i];
  // RANGES is read before the quadratic sections and turns a row's type into 'R', so a ranged row
  // is caught by this test too.
  if (t != 'E' && t != 'G' && t != 'L') return mps_print_error(env, VRNERR_QUAD_IN_ROW, static_cast<long long>(ln));
  // The map from row to quadratic constraint is created with the first QCMATRIX section. A null
  // map means that no row has a quadratic part, and -1 says the same for a single row.
  if (!r->qc_of_row) {
    const size_t m = static_cast<size_t>(r->nrows > 0 ? r->nrows : 1);
    if (!(r->qc_of_row = static_cast<int32_t *>(mem_alloc(r->a, m * sizeof(int32_t))))) return VRNERR_NO_MEMORY;
    for (int k = 0; k < r->nrows; ++k) r->qc_of_row[k] = -1;
    clk_charge(r->counter, static_cast<uint64_t>(r->nrows));
  }
  if (r->qc_of_row[i] >= 0) return mps_print_error(env, VRNERR_ROW_REPEATS, name);
  r->qc_of_row[i] = q;
  return 0;
}

}  // namespace

int mps_read_quadratic_sections(MpsReader *r) {
  MpsLineReader *lr = &r->lr;
  // With want_q zero nothing is consumed: a quadratic section line stays the current line, and the
  // driver's ENDATA check then rejects the file.
  if (!r->want_q) return 0;
  // The section reader works on the same line buffer and line number, so the line it stops at is
  // tested here again. That is how one QCMATRIX section per constraint can follow another.
  while (mps_line_begins(lr, "QMATRIX") || mps_line_begins(lr, "QCMATRIX") || mps_line_begins(lr, "QUADOBJ")) {
    // Saved because the section reader moves line_number on, while an error about the row should
    // point at the section line.
    const int64_t header = lr->line_number;
    const int32_t before = r->qconstrs ? r->qconstrs->count : 0;
    int st = qp_read_mps_q_section(lr->env, lr->stream, r->ncols, r->colnames, r->rownames, r->nrows_rows, &r->qnz,
                                 &r->qbeg, &r->qcnt, &r->qind, &r->qval, &r->qconstrs, lr->classes, lr->line,
                                 &lr->line_number, &r->empty_field);
    // Growth of the set tells that the section added a constraint. The other quadratic sections
    // leave the count alone and have no row to claim.
    if (!st && r->qconstrs && r->qconstrs->count > before) st = claim_qcmatrix_row(r, header);
    if (st) return st;
  }
  return 0;
}

// Marks rows as indicator constraints without moving them; mps_assemble extracts them later. It
// relies on the quadratic sections having been read, since a row with a quadratic part is refused
// here.
int mps_read_indicators(MpsReader *r) {
  MpsLineReader *lr = &r->lr;
  Environment *env = lr->env;
  if (!mps_line_begins(lr, "INDICATORS")) return 0;
  size_t m = static_cast<size_t>(r->nrows > 0 ? r->nrows : 1);
  r->indvar = static_cast<int32_t *>(mem_alloc(r->a, m * sizeof(int32_t)));
  r->indkind = static_cast<int32_t *>(mem_calloc(r->a, m, sizeof(int32_t)));
  if (!r->indvar || !r->indkind) return VRNERR_NO_MEMORY;
  // The marker for "no indicator" has to differ from -1, which a line without a column name stores
  // as its column.
  for (int i = 0; i < r->nrows; ++i) r->indvar[i] = MPS_NO_INDICATOR;
  char type[MPS_CODE_FIELD];
  char *row = lr->field[0], *col = lr->field[1], *num = lr->number[0];
  while (mps_next_data_line(lr)) {
    int64_t ln = lr->line_number;
    const char *p = mps_read_code_field(env, lr->line + 1, type, lr->classes, ln, &lr->truncations);
    p = mps_read_name_field(env, p, row, lr->classes, ln, &lr->truncations);
    // Kept because the field after the row may prove to be the value. In " IF c1 1" the name
    // reader takes the "1" as a column and the number stays empty, so the value is read again from
    // here.
    const char *at_col = p;
    p = mps_read_name_field(env, p, col, lr->classes, ln, &lr->truncations);
    mps_read_number_field(env, p, num, lr->classes);
    if (col[0] == '$') continue;
    int kind = std::strcmp(type, "IF") == 0 ? 1 : std::strcmp(type, "OI") == 0 ? 2 : std::strcmp(type, "FF") == 0 ? 3 : 0;
    if (!kind) return mps_print_error(env, VRNERR_BAD_INDCONSTR, static_cast<long long>(ln));
    if (num[0] == '\0') {
      // Three fields: the third is the value (read again whole as a number).
      mps_read_number_field(env, at_col, num, lr->classes);
      col[0] = '\0';
    }
    double v = 0.0;
    int st = mps_parse_number(env, num, lr->classes, ln, &v);
    if (st) return st;
    // The sign carries the value: 0 makes the kind negative and 1 leaves it positive, so IF with 0
    // gives -1 and OI with 1 gives 2. Both tests allow 1e-10, and other values are errors.
    if (std::fabs(v) <= 1e-10)
      kind = -kind;
    else if (std::fabs(v - 1.0) > 1e-10)
      return mps_print_error(env, VRNERR_BAD_INDCONSTR, static_cast<long long>(ln));
    int i = util_find_name(r->rownames, row);
    if (i < 0) {
      // The objective has already been taken out of the row names, so the lookup misses it. This
      // comparison separates a badly used objective from a name that does not exist.
      if (std::strcmp(row, r->objname) == 0)
        return mps_print_error(env, VRNERR_BAD_INDCONSTR, static_cast<long long>(ln));
      return mps_report_error(env, VRNERR_ROW_UNKNOWN, row, ln);
    }
    // Rows from nrows_rows on come from USERCUTS or LAZYCONS. Refusing them keeps the extractions
    // in mps_assemble disjoint, so no row is copied into two accumulators.
    if (r->rtype[i] == 'R' || r->rtype[i] == 'N' || i >= r->nrows_rows)
      return mps_print_error(env, VRNERR_BAD_INDCONSTR, static_cast<long long>(ln));
    if (r->indvar[i] != MPS_NO_INDICATOR) return mps_print_error(env, VRNERR_ROW_REPEATS, row);
    if (r->qc_of_row && r->qc_of_row[i] >= 0)
      return mps_print_error(env, VRNERR_QUAD_IN_ROW, static_cast<long long>(ln));
    int j = -1;
    if (col[0] && (j = util_find_name(r->colnames, col)) < 0) return mps_report_error(env, VRNERR_COL_UNKNOWN, col, ln);
    r->indvar[i] = j;
    r->indkind[i] = kind;
    ++r->nind;
  }
  return lr->status;
}

// Expects the PWLNAM line to be current. The definitions are sorted by name, PWLCON points are
// sorted and matched to them by binary search, and the file order is restored before the reader
// takes the array. Without a PWLCON section the definitions are dropped and the call still
// succeeds.
int mps_read_pwl(MpsReader *r) {
  MpsLineReader *lr = &r->lr;
  Environment *env = lr->env;
  int64_t count = 0, cap = 0;
  PwlDefinition *rec = nullptr;
  int st = 0;
  const unsigned char *cls = lr->classes;
  while (!st && mps_next_data_line(lr)) {
    int64_t ln = lr->line_number;
    if ((st = append_record(r->a, &rec, &count, &cap))) break;
    PwlDefinition *f = rec + count - 1;
    f->ordinal = static_cast<int32_t>(count - 1);
    const char *p = mps_read_name_field(env, lr->line + 1, f->name, cls, ln, &lr->truncations);
    p = mps_read_name_field(env, p, f->y_name, cls, ln, &lr->truncations);
    p = mps_read_name_field(env, p, f->x_name, cls, ln, &lr->truncations);
    p = mps_read_number_field(env, p, lr->number[0], cls);
    mps_read_number_field(env, p, lr->number[1], cls);
    // All five fields are required, and an empty one is caught here before its text reaches the
    // number parser.
    if (!f->name[0] || !f->y_name[0] || !f->x_name[0] || !lr->number[0][0] || !lr->number[1][0]) {
      st = missing_pwl_field(env, ln);
      break;
    }
    if ((st = mps_parse_number(env, lr->number[0], cls, ln, &f->pre_slope)) ||
        (st = mps_parse_number(env, lr->number[1], cls, ln, &f->post_slope)))
      break;
  }
  if (!st) st = lr->status;
  if (!st) {
    // The name order serves twice: equal names become neighbours for the duplicate test, and the
    // search from PWLCON needs a sorted array.
    util_sort_generic(rec, count, sizeof(PwlDefinition), compare_names, r->counter);
    for (int64_t k = 1; k < count && !st; ++k)
      if (std::strcmp(rec[k].name, rec[k - 1].name) == 0) {
        msg_printf(env, env->channel_ptr[0], "Error: duplicate piecewise liner expression name %s.\n", rec[k].name);
        st = -VRNERR_ROW_REPEATS;
      }
  }
  Breakpoint *bp = nullptr;
  int64_t nbp = 0, bpcap = 0;
  bool have_con = !st && mps_line_begins(lr, "PWLCON");
  while (!st && have_con && mps_next_data_line(lr)) {
    int64_t ln = lr->line_number;
    if ((st = append_record(r->a, &bp, &nbp, &bpcap))) break;
    Breakpoint *b = bp + nbp - 1;
    b->position = nbp - 1;
    const char *p = mps_read_name_field(env, lr->line + 1, b->name, cls, ln, &lr->truncations);
    p = mps_read_number_field(env, p, lr->number[0], cls);
    mps_read_number_field(env, p, lr->number[1], cls);
    if (!b->name[0] || !lr->number[0][0] || !lr->number[1][0]) {
      st = missing_pwl_field(env, ln);
      break;
    }
    if ((st = mps_parse_number(env, lr->number[0], cls, ln, &b->x)) ||
        (st = mps_parse_number(env, lr->number[1], cls, ln, &b->y)))
      break;
  }
  if (!st && have_con) st = lr->status;
  if (!st && have_con) {
    util_sort_generic(bp, nbp, sizeof(Breakpoint), compare_breakpoints, r->counter);
    // Each pass handles one run of points with equal names, from k up to e. The run holds at least
    // the point at k itself, so the arrays allocated below are not empty.
    for (int64_t k = 0; k < nbp && !st;) {
      int64_t e = k;
      while (e < nbp && std::strcmp(bp[e].name, bp[k].name) == 0) ++e;
      PwlDefinition key;
      std::memcpy(key.name, bp[k].name, sizeof key.name);
      // The search takes inclusive bounds, and with no definitions count - 1 would wrap to a huge
      // size_t. That is why an empty array is handled apart.
      auto *f = count ? static_cast<PwlDefinition *>(util_bsearch(&key, rec, 0, static_cast<size_t>(count - 1),
                                                               sizeof(PwlDefinition), compare_names))
                      : nullptr;
      if (!f) {
        msg_printf(env, env->channel_ptr[0],
                   "Error: piecewise linear expression name %s is not found in the PWLNAM section.\n", bp[k].name);
        st = VRNERR_NAME_NOT_FOUND;
        break;
      }
      int64_t n = e - k;
      f->x_points = static_cast<double *>(mem_alloc(r->a, static_cast<size_t>(n) * sizeof(double)));
      f->y_points = static_cast<double *>(mem_alloc(r->a, static_cast<size_t>(n) * sizeof(double)));
      if (!f->x_points || !f->y_points) {
        st = VRNERR_NO_MEMORY;
        break;
      }
      for (int64_t q = 0; q < n; ++q) {
        f->x_points[q] = bp[k + q].x;
        f->y_points[q] = bp[k + q].y;
      }
      f->point_count = static_cast<int32_t>(n);
      k = e;
    }
  }
  // The points were copied into the definitions, so this array goes on success and on failure
  // alike; the loops above break rather than return in order to get here.
  mem_free(r->a, &bp);
  if (!st && have_con) {
    // Back to file order before the hand-over. From here the reader owns the records, and
    // free_reader or the output image releases them.
    util_sort_generic(rec, count, sizeof(PwlDefinition), compare_order, r->counter);
    r->pwl = rec;
    r->npwl = static_cast<int32_t>(count);
  } else {
    // Reached on an error and when PWLCON is absent. The definitions may already carry some point
    // arrays, so they go through the record release and not a plain free.
    io_free_pwl_records(env, static_cast<int>(count), &rec);
  }
  return st;
}

// ---------------------------------------------------------------------------
// Assembly

namespace {

// Moves the rows with select(i) true into a new accumulator of the kind (rows
// in file order, entries in column order) and takes them out of the row map.
template <class Select>
int extract_rows(MpsReader *r, int32_t kind, Select select, RowAccumulator **out) {
  *out = nullptr;
  Allocator *a = r->a;
  size_t m = static_cast<size_t>(r->nrows > 0 ? r->nrows : 1);
  // Holds two things in turn: first the number of entries in each selected row, then the position
  // where the row's next entry goes.
  int64_t *pos = static_cast<int64_t *>(mem_calloc(a, m, sizeof(int64_t)));
  if (!pos) return VRNERR_NO_MEMORY;
  for (int64_t k = 0; k < r->nnz; ++k)
    if (select(r->matind[k])) ++pos[r->matind[k]];
  int32_t rows = 0;
  int64_t total = 0;
  for (int i = 0; i < r->nrows; ++i)
    if (select(i)) {
      ++rows;
      total += pos[i];
    }
  int st = 0;
  RowAccumulator *acc = lpf_new_row_accumulator(r->lr.env, rows, total + 1, '?', kind, &st);
  if (!acc) {
    mem_free(a, &pos);
    return st;
  }
  int64_t start = 0;
  for (int i = 0; i < r->nrows && !st; ++i) {
    if (!select(i)) continue;
    // Raises the accumulator's row count as it goes, so k is the place of row i among the selected
    // rows.
    int32_t k = acc->nrows++;
    const char *name = util_get_name(r->rownames, i);
    st = util_add_names(a, acc->names, 1, &name);
    acc->sense[k] = r->rtype[i];
    acc->rhs[k] = r->rhs[i];
    if (kind == ROWACC_INDICATORS) {
      acc->indvar[k] = r->indvar[i];
      acc->indtype[k] = r->indkind[i];
    }
    acc->starts[k] = start;
    int64_t n = pos[i];
    // Swaps the count for the row's start. Counts of 2, 0 and 3 give the starts 0, 2, 2 and the
    // closing 5.
    pos[i] = start;
    start += n;
    acc->starts[k + 1] = start;
  }
  if (!st) {
    // Walking the columns in order fills each row with rising column numbers, with no sort needed.
    for (int j = 0; j < r->ncols; ++j)
      for (int64_t k = r->colbeg[j]; k < r->colbeg[j + 1]; ++k) {
        int i = r->matind[k];
        if (!select(i)) continue;
        int64_t q = pos[i]++;
        acc->indices[q] = j;
        acc->values[q] = r->matval[k];
      }
    acc->nnz = total;
    // The map changes after everything that can fail, so a failed call leaves it as it was. The
    // matrix keeps its old row numbers, which lets further extractions still select by file
    // position.
    for (int i = 0; i < r->nrows; ++i)
      if (select(i)) r->rowmap[i] = -1;
    int32_t next = 0;
    // Closes the gaps among the rows that stay. A map of 0, 1, 2, 3 that loses row 1 becomes 0,
    // -1, 1, 2.
    for (int i = 0; i < r->nrows; ++i)
      if (r->rowmap[i] >= 0) r->rowmap[i] = next++;
    clk_charge(r->counter, 2u * static_cast<uint64_t>(r->nnz) + 3u * static_cast<uint64_t>(r->nrows));
  }
  mem_free(a, &pos);
  if (st) {
    lpf_free_row_accumulator(r->lr.env, &acc);
    return st;
  }
  *out = acc;
  return 0;
}

// Completes each quadratic constraint from the row of its name (an 'E', 'G' or
// 'L' row of its own, as its section was checked): the row's type as the
// sense, its right-hand side and its matrix entries (in column order) as the
// linear part; the row leaves the linear rows.
int attach_qconstr_rows(MpsReader *r) {
  QconstrSet *set = r->qconstrs;
  if (!set || set->count == 0) return 0;
  Allocator *a = r->a;
  const size_t m = static_cast<size_t>(r->nrows > 0 ? r->nrows : 1);
  const int32_t *owner = r->qc_of_row;
  int64_t *count = static_cast<int64_t *>(mem_calloc(a, m, sizeof(int64_t)));
  int st = owner && count ? 0 : VRNERR_NO_MEMORY;
  for (int i = 0; !st && i < r->nrows; ++i) {
    if (owner[i] < 0) continue;
    set->items[owner[i]]->sense = r->rtype[i];
    set->items[owner[i]]->rhs = r->rhs[i];
  }
  for (int64_t k = 0; !st && k < r->nnz; ++k)
    if (owner[r->matind[k]] >= 0) ++count[r->matind[k]];
  for (int i = 0; !st && i < r->nrows; ++i) {
    // A row without entries gets no arrays, and its constraint has no linear part.
    if (owner[i] < 0 || count[i] == 0) continue;
    Qconstr *c = set->items[owner[i]];
    c->linind = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(count[i]) * sizeof(int32_t)));
    c->linval = static_cast<double *>(mem_alloc(a, static_cast<size_t>(count[i]) * sizeof(double)));
    if (!c->linind || !c->linval) st = VRNERR_NO_MEMORY;
  }
  for (int j = 0; !st && j < r->ncols; ++j)
    for (int64_t k = r->colbeg[j]; k < r->colbeg[j + 1]; ++k) {
      const int32_t i = r->matind[k];
      if (owner[i] < 0) continue;
      Qconstr *c = set->items[owner[i]];
      // linnz doubles as the write position, so it has to be 0 on entry. The arrays were sized to
      // exactly the entries counted above.
      c->linind[c->linnz] = j;
      c->linval[c->linnz++] = r->matval[k];
    }
  if (!st) {
    for (int i = 0; i < r->nrows; ++i)
      if (owner[i] >= 0) r->rowmap[i] = -1;
    int32_t next = 0;
    for (int i = 0; i < r->nrows; ++i)
      if (r->rowmap[i] >= 0) r->rowmap[i] = next++;
    clk_charge(r->counter, 2u * static_cast<uint64_t>(r->nnz) + 3u * static_cast<uint64_t>(r->nrows) +
                               static_cast<uint64_t>(set->count));
  }
  mem_free(a, &count);
  return st;
}

// A copy of a name buffer cut to its text.
char *shrink_text(Allocator *a, char **buf) {
  // The old buffer is released even when the copy fails, and the caller has to test the result for
  // null.
  char *copy = util_copy_text(a, *buf);
  mem_free(a, buf);
  return copy;
}

// Takes the names out of a set, packs the kept ones (map[i] >= 0, or all when
// map is null) back to back in a block of their size and points names at them.
int pack_names(Allocator *a, NameSet **set, const int32_t *map, int n, int kept, char ***names_out,
               char **store_out, int64_t *bytes_out) {
  char **names = nullptr;
  char *buffer = nullptr;
  int st = util_release_name_set(a, set, &names, &buffer, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (st) return st;
  int64_t pos = 0;
  int32_t t = 0;
  for (int i = 0; i < n; ++i) {
    if (map && map[i] < 0) continue;
    size_t len = std::strlen(names[i]);
    // Names move towards the front within one buffer and can overlap their old place, hence
    // memmove. This needs the names to lie in the buffer in index order, so that no unread name is
    // overwritten.
    std::memmove(buffer + pos, names[i], len + 1);
    // Stores the offset in place of the address, because the buffer may still move when it is cut.
    // With names "r1", "obj", "c" and the map 0, -1, 1 the offsets are 0 and 3, and the block
    // takes 5 bytes.
    names[t++] = reinterpret_cast<char *>(pos);
    pos += static_cast<int64_t>(len) + 1;
  }
  // A failed cut leaves the larger block valid, so it is kept and not treated as an error.
  void *q = mem_realloc(a, buffer, static_cast<size_t>(pos > 0 ? pos : 1));
  if (q) buffer = static_cast<char *>(q);
  void *p = mem_realloc(a, names, static_cast<size_t>(kept > 0 ? kept : 1) * sizeof(char *));
  if (p) names = static_cast<char **>(p);
  // Turns the offsets into addresses now that the buffer has its final place. kept has to equal
  // the number of names that passed the map.
  for (int i = 0; i < kept; ++i) names[i] = buffer + reinterpret_cast<intptr_t>(names[i]);
  *names_out = names;
  *store_out = buffer;
  *bytes_out = pos;
  return 0;
}

// Hands an array from the reader to the output.
template <class T>
void move_to(T *&to, T *&from) {
  // Clearing the source leaves one owner for the array: free_reader then finds null in the reader
  // and does not release what the output holds.
  to = from;
  from = nullptr;
}

// Cuts an array to n elements, or to one when n is 0. When the reallocation fails, the longer
// array stays in use.
template <class T>
void cut_array(Allocator *a, T **p, int64_t n) {
  if (!*p) return;
  void *q = mem_realloc(a, *p, static_cast<size_t>(n > 0 ? n : 1) * sizeof(T));
  if (q) *p = static_cast<T *>(q);
}

}  // namespace

// The order matters: rows are extracted while the matrix still has file row numbers, names are
// checked while the name sets still exist, and then matrix, rows and names are compacted through
// the finished row map. The bound check comes before the arrays move to the output.
int mps_assemble(MpsReader *r, ProblemImage *out) {
  Environment *env = r->lr.env;
  Allocator *a = r->a;
  int st = 0;
  if (r->cut_end > r->cut_begin)
    st = extract_rows(r, ROWACC_ROWS, [r](int i) { return i >= r->cut_begin && i < r->cut_end; }, &r->usercuts);
  if (!st && r->lazy_end > r->lazy_begin)
    st = extract_rows(r, ROWACC_ROWS, [r](int i) { return i >= r->lazy_begin && i < r->lazy_end; }, &r->lazycons);
  if (!st && r->nind > 0)
    st = extract_rows(r, ROWACC_INDICATORS, [r](int i) { return r->indvar[i] != MPS_NO_INDICATOR; },
                      &r->indicators);
  if (!st) st = attach_qconstr_rows(r);
  if (st) return st;
  if (!r->rhsname[0]) {
    // A blank name becomes "rhs" unless a column already has that name.
    if (util_find_name(r->colnames, "rhs") < 0) {
      std::snprintf(r->rhsname, MPS_NAME_FIELD, "rhs");
      msg_printf(env, warnings(r), "Warning:  Blank RHS name changed to 'rhs'.\n");
    } else {
      msg_printf(env, warnings(r), "Warning:  Blank RHS name unchanged.  Column with name 'rhs' already exists.\n");
    }
  }
  // Repeated column names.
  int64_t repeats = 0;
  for (int j = 0; j < r->ncols; ++j) {
    const char *name = util_get_name(r->colnames, j);
    // A lookup returns one index for a name, so when two columns share a name, at least one of
    // them gets an index that is not its own.
    if (util_find_name(r->colnames, name) == j) continue;
    if (++repeats <= 20) mps_print_error(env, VRNERR_COL_REPEATS, name);
  }
  clk_charge(r->counter, static_cast<uint64_t>(r->ncols));
  if (repeats > 20) mps_print_error(env, VRNERR_COL_REPEAT_PRINT, static_cast<long long>(repeats - 20));
  if (repeats) return -VRNERR_COL_REPEATS;
  if (r->ncols > 2100000000) return mps_print_error(env, VRNERR_TOO_MANY_COLS);
  // Written as a subtraction so that the sum of entries and ranged rows cannot overflow.
  if (r->nnz > 9223372036800000000LL - r->nranged) return mps_print_error(env, VRNERR_TOO_MANY_COEFFS);
  // Rows that leave the linear rows leave the matrix.
  int32_t kept = 0;
  for (int i = 0; i < r->nrows; ++i) kept += r->rowmap[i] >= 0;
  if (kept < r->nrows) {
    int64_t q = 0;
    for (int j = 0; j < r->ncols; ++j) {
      // Both ends are read before the start is overwritten. Writing in place works because q does
      // not get ahead of k: the starts 0, 2, 5 with one entry dropped from the first column become
      // 0, 1, 4.
      int64_t b = r->colbeg[j], e = r->colbeg[j + 1];
      r->colbeg[j] = q;
      for (int64_t k = b; k < e; ++k) {
        int32_t t = r->rowmap[r->matind[k]];
        if (t < 0) continue;
        r->matind[q] = t;
        r->matval[q++] = r->matval[k];
      }
    }
    r->colbeg[r->ncols] = q;
    r->nnz = q;
    clk_charge(r->counter, 2u * static_cast<uint64_t>(q) + static_cast<uint64_t>(r->ncols));
  }
  int32_t *cnt = static_cast<int32_t *>(mem_alloc(a, static_cast<size_t>(r->ncols > 0 ? r->ncols : 1) * 4));
  if (!cnt) return VRNERR_NO_MEMORY;
  for (int j = 0; j < r->ncols; ++j) cnt[j] = static_cast<int32_t>(r->colbeg[j + 1] - r->colbeg[j]);
  out->matcnt = cnt;
  // Rows: compact, then pack their names.
  bool ranged = false;
  for (int i = 0; i < r->nrows; ++i) {
    // A kept row's new number is at most its old one, so moving it down in place does not destroy
    // a row still to be read.
    int32_t t = r->rowmap[i];
    if (t < 0) continue;
    r->rtype[t] = r->rtype[i];
    r->rhs[t] = r->rhs[i];
    r->rng[t] = r->rng[i];
    ranged = ranged || r->rtype[t] == 'R';
  }
  // Packing consumes the name sets, so lookups by name end here. It also needs the row count
  // before the change, which is why nrows is set afterwards.
  if ((st = pack_names(a, &r->rownames, r->rowmap, r->nrows, kept, &out->rowname, &out->rowstore,
                       &out->rowstore_bytes)) ||
      (st = pack_names(a, &r->colnames, nullptr, r->ncols, r->ncols, &out->colname, &out->colstore,
                       &out->colstore_bytes)))
    return st;
  r->nrows = kept;
  cut_array(a, &r->rtype, kept);
  cut_array(a, &r->rhs, kept);
  cut_array(a, &r->obj, r->ncols);
  cut_array(a, &r->lb, r->ncols);
  cut_array(a, &r->ub, r->ncols);
  cut_array(a, &r->ctype, r->ncols);
  cut_array(a, &r->colbeg, static_cast<int64_t>(r->ncols) + 1);
  cut_array(a, &r->matind, r->nnz);
  cut_array(a, &r->matval, r->nnz);
  // Without a ranged row among the kept ones the output gets no range array; the reader keeps it
  // and frees it.
  if (ranged) {
    cut_array(a, &r->rng, kept);
    move_to(out->rngval, r->rng);
  }
  // Takes the column names from the output, because the reader's set has been released, and the
  // bounds from the reader, because they have not moved yet.
  if (r->indicators)
    st = mps_check_indicator_bounds(env, out->colname, r->indicators->indvar, r->indicators->nrows, r->ctype, r->lb,
                                    r->ub);
  if (st) return st;
  if (r->empty_field) msg_printf(env, warnings(r), "Warning:  Empty numeric fields read as zeros.\n");
  // Hand everything over.
  out->ncols = r->ncols;
  out->nrows = kept;
  out->objsen = r->objsen;
  out->objconst = r->objconst;
  out->nnz = r->nnz;
  move_to(out->obj, r->obj);
  move_to(out->lb, r->lb);
  move_to(out->ub, r->ub);
  move_to(out->ctype, r->ctype);
  move_to(out->matbeg, r->colbeg);
  move_to(out->matind, r->matind);
  move_to(out->matval, r->matval);
  move_to(out->rhs, r->rhs);
  move_to(out->sense, r->rtype);
  out->probname = shrink_text(a, &r->probname);
  out->objname = shrink_text(a, &r->objname);
  out->rhsname = shrink_text(a, &r->rhsname);
  out->rngname = shrink_text(a, &r->rngname);
  out->bndname = shrink_text(a, &r->bndname);
  if (!out->probname || !out->objname || !out->rhsname || !out->rngname || !out->bndname) return VRNERR_NO_MEMORY;
  // Sets without any member between them (from markers or the SOS section)
  // make no SOS, as the SOS section says; a file written from the problem then
  // reads back the same.
  if (r->nmem == 0) r->nsos = 0;
  if (r->nsos > 0) {
    r->sosbeg[r->nsos] = r->nmem;   // the end of the last set (also without an SOS section)
    cut_array(a, &r->sostype, r->nsos);
    cut_array(a, &r->sosbeg, static_cast<int64_t>(r->nsos) + 1);
    out->nsos = r->nsos;
    out->nsosnz = r->nmem;
    move_to(out->sostype, r->sostype);
    move_to(out->sosbeg, r->sosbeg);
    move_to(out->sosind, r->memcol);
    move_to(out->soswt, r->memwt);
    move_to(out->sosnames, r->sosnames);
  }
  out->qnz = r->qnz;
  move_to(out->qbeg, r->qbeg);
  move_to(out->qcnt, r->qcnt);
  move_to(out->qind, r->qind);
  move_to(out->qval, r->qval);
  move_to(out->qconstrs, r->qconstrs);
  move_to(out->usercuts, r->usercuts);
  move_to(out->lazycons, r->lazycons);
  move_to(out->indicators, r->indicators);
  out->npwl = r->npwl;
  move_to(out->pwl, r->pwl);
  // The count goes to zero with the pointer, since free_reader passes both to the release of the
  // records.
  r->npwl = 0;
  return 0;
}
