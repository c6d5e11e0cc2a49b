// mpsread: the MPS reader: its driver and the sections NAME to BOUNDS.
//
// Syntax: a line ends at a line feed; a comment line has a comment byte in
// column 1; a data line has a blank in column 1; any other line is a section
// line.  Fields are runs of field bytes separated by blanks.  Rows are looked
// up by name through the row set's hash index (built once ROWS, USERCUTS and
// LAZYCONS are read), columns through the column set's index (built when
// COLUMNS ends); COLUMNS recognises a new column by comparing with the last
// column's name only.  Reading is therefore linear in the size of the file.
#include "files/mpsread.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "files/mpsread_impl.h"
#include "files/mpsutil.h"
#include "files/probfile.h"
#include "files/rowaccum.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// Tested after the objective has left the rows, so the objective does not count towards it.
constexpr int64_t kMaxRows = 2100000000;
// Bounds the capacities that are kept in 32-bit members.
constexpr int64_t kIntLimit = 2147483647;
constexpr int64_t kLongLimit = INT64_MAX;

vrnchannel *warnings(const MpsReader *r) { return r->lr.env->channel_ptr[1]; }
// The selected objective sense and the selected names are reported on this channel, apart from the
// warnings.
vrnchannel *results(const MpsReader *r) { return r->lr.env->channel_ptr[2]; }

// Copies the current line, cut at its first carriage return or line feed.
void line_text(const MpsLineReader *lr, char *out, size_t size) {
  // Stops at the terminator when the line holds neither byte; text too long for the buffer is cut
  // to size - 1 bytes.
  size_t n = std::strcspn(lr->line, "\r\n");
  if (n >= size) n = size - 1;
  std::memcpy(out, lr->line, n);
  out[n] = '\0';
}

bool is_blank_byte(char c) { return mps_is_blank(static_cast<unsigned char>(c)); }

const char *skip_blanks(const char *p) {
  while (is_blank_byte(*p)) ++p;
  return p;
}

// ---------------------------------------------------------------------------
// Fields of a line without messages, for the reading of RHS, RANGES and BOUNDS
// lines that leave the vector name out.

struct LineFields {
  // Points into the current line and is not terminated, so it must be used together with len and
  // before the next line is read.
  const char *start[6];
  int len[6];
  int count;   // fields before the first one beginning with '$' (at most 6)
};

// Splits without copying or printing, so a line can be examined first and then read again by the
// functions that do report. For "RHS c1 4 $note" it finds three fields, since the one beginning
// with '$' ends the count.
void split_fields(const MpsLineReader *lr, const char *pos, LineFields *f) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(pos);
  f->count = 0;
  while (f->count < 6) {
    while (mps_is_blank(*p)) ++p;
    if (!(lr->classes[*p] & MPS_CLASS_FIELD)) break;
    if (*p == '$') break;
    const unsigned char *s = p;
    while (lr->classes[*p] & MPS_CLASS_FIELD) ++p;
    f->start[f->count] = reinterpret_cast<const char *>(s);
    f->len[f->count++] = static_cast<int>(p - s);
  }
}

// A dry run of the number scanner: the value is thrown away and the field's form is what matters.
bool field_is_number(const MpsLineReader *lr, const LineFields &f, int k) {
  double v = 0.0;
  return mps_scan_number(f.start[k], f.len[k], lr->classes, &v, nullptr) == 0;
}

bool field_in_set(const MpsReader *r, const LineFields &f, int k, const NameSet *set, bool objective) {
  // A field of this length would not fit the buffer with its terminator, so it counts as not
  // found.
  if (f.len[k] >= MPS_NAME_FIELD) return false;
  char text[MPS_NAME_FIELD];
  std::memcpy(text, f.start[k], static_cast<size_t>(f.len[k]));
  text[f.len[k]] = '\0';
  // The objective row is no longer in the row set when RHS and RANGES are read, so its name needs
  // a test of its own.
  if (objective && std::strcmp(text, r->objname) == 0) return true;
  return util_find_name(set, text) >= 0;
}

// An RHS or RANGES line "row value [row value]" without its vector name: two
// or four fields, rows where the rows stand and numbers where the values stand,
// the second field no row (so that the line cannot read as a vector and a row
// with an empty value).
bool rim_line_without_vector(const MpsReader *r) {
  LineFields f;
  split_fields(&r->lr, r->lr.line + 1, &f);
  // "RHS c1 4" has three fields and fails here, so it is read with its vector name. "c1 4" has two
  // and goes on to the name tests.
  if (f.count != 2 && f.count != 4) return false;
  const NameSet *rows = r->rownames;
  // If a row is itself called "4", the line "c1 4" is not taken as lacking its vector: c1 is then
  // read as the vector and 4 as the row.
  if (!field_in_set(r, f, 0, rows, true) || !field_is_number(&r->lr, f, 1) || field_in_set(r, f, 1, rows, true))
    return false;
  return f.count == 2 || (field_in_set(r, f, 2, rows, true) && field_is_number(&r->lr, f, 3));
}

bool bound_type_takes_value(const char *type) {
  static const char *const kTypes[] = {"UP", "UI", "LO", "LI", "FX", "SC"};
  // A prefix match with the terminator at index 2 amounts to equality without regard to case. The
  // prefix test comes first, so index 2 is reached after two matching letters.
  for (const char *t : kTypes)
    if (util_is_prefix_nocase(t, type) && type[2] == '\0') return true;
  return false;
}

// A BOUNDS line "type column [value]" without its vector name.
bool bound_line_without_vector(const MpsReader *r, const char *type) {
  // "UP x 4" has three fields and a number last, so it lacks the vector name, while in "UP BND x"
  // the last field is no number. Types without a value need two fields, so "FR x" matches and "FR
  // BND x" does not.
  LineFields f;
  split_fields(&r->lr, r->lr.line + 1, &f);
  const NameSet *cols = r->colnames;
  if (bound_type_takes_value(type))
    return f.count == 3 && field_in_set(r, f, 1, cols, false) && field_is_number(&r->lr, f, 2) &&
           !field_in_set(r, f, 2, cols, false);
  return f.count == 2 && field_in_set(r, f, 1, cols, false);
}

// ---------------------------------------------------------------------------
// Header

// Reads lines until one begins with a keyword of the list (or the data end);
// data lines are skipped, other section lines warned about.
void skip_to(MpsReader *r, const char *const *keywords) {
  MpsLineReader *lr = &r->lr;
  for (;;) {
    // A line is read before anything is tested, so the line current at the call is passed over.
    if (mps_next_data_line(lr)) continue;
    // An empty line buffer marks the end of the data; the caller's next section test then fails
    // and reports it.
    if (lr->line[0] == '\0') return;
    for (const char *const *k = keywords; *k; ++k)
      if (mps_line_begins(lr, *k)) return;
    char text[512];
    line_text(lr, text, sizeof text);
    msg_printf(lr->env, warnings(r), "Warning, line %lld:  %s section illegal or out of order.\n",
               static_cast<long long>(lr->line_number), text);
  }
}

// The sense after a keyword or at the start of a data line: 1 MIN, -1 MAX, 0
// none of them.
int sense_word(const char *p) {
  // Tests prefixes without regard to case, so "max", "MAX" and "MAXIMIZE" all give -1.
  p = skip_blanks(p);
  if (util_is_prefix_nocase("MAX", p)) return -1;
  if (util_is_prefix_nocase("MIN", p)) return 1;
  return 0;
}

// Leaves the first line after the header as the current line, which the driver expects to be ROWS.
// OBJSENSE, OBJNAME and REFROW are optional but come in this order: each list of keywords is
// shorter than the one before, so a section out of order is warned about and skipped.
int read_header(MpsReader *r) {
  MpsLineReader *lr = &r->lr;
  Environment *env = lr->env;
  msg_printf(env, env->channel_ptr[3], "\n");
  mps_next_data_line(lr);
  if (lr->status) return lr->status;
  if (!mps_line_begins(lr, "NAME"))
    return mps_print_error(env, VRNERR_NO_NAME_SECTION, static_cast<long long>(lr->line_number));
  // The problem name starts behind "NAME" and one separator, at index 5. A line of just "NAME" has
  // length 4, and reading then starts at its end and not beyond it.
  size_t len = std::strlen(lr->line);
  mps_read_name_field(env, lr->line + (len < 5 ? len : 5), r->probname, lr->classes, lr->line_number,
                      &lr->truncations);
  static const char *const kAll[] = {"OBJSENSE", "OBJNAME", "REFROW", "ROWS", nullptr};
  static const char *const kAfterSense[] = {"OBJNAME", "REFROW", "ROWS", nullptr};
  static const char *const kAfterName[] = {"REFROW", "ROWS", nullptr};
  skip_to(r, kAll);
  int sense = 0;
  if (mps_line_begins(lr, "OBJSENSE")) {
    // The sense may stand on the section line itself ("OBJSENSE MAX") or on
    // the data line that follows.
    sense = sense_word(lr->line + 8);
    if (mps_next_data_line(lr)) {
      const char *p = skip_blanks(lr->line);
      int s = sense_word(p);
      if (s == 0) {
        char text[512];
        std::snprintf(text, sizeof text, "%s", p);
        text[std::strcspn(text, "\r\n")] = '\0';
        return mps_print_error(env, VRNERR_BAD_OBJ_SENSE, static_cast<long long>(lr->line_number), text);
      }
      // The word on the data line overrides one on the section line.
      sense = s;
      skip_to(r, kAfterSense);
    }
  }
  // Without a stated sense the problem is minimised. The local value stays 0 in that case, so that
  // the report can tell "Selected" from "Specified".
  r->objsen = sense == -1 ? -1 : 1;
  if (r->report) {
    if (sense == -1)
      msg_printf(env, results(r), "Specified objective sense: MAXIMIZE\n");
    else if (sense == 1)
      msg_printf(env, results(r), "Specified objective sense: MINIMIZE\n");
    else
      msg_printf(env, results(r), "Selected objective sense:  MINIMIZE\n");
  }
  if (mps_line_begins(lr, "OBJNAME")) {
    if (mps_next_data_line(lr))
      mps_read_name_field(env, lr->line, r->objname, lr->classes, lr->line_number, &lr->truncations);
    skip_to(r, kAfterName);
  }
  if (mps_line_begins(lr, "REFROW")) {
    if (mps_next_data_line(lr))
      mps_read_name_field(env, lr->line, r->refrow, lr->classes, lr->line_number, &lr->truncations);
  }
  // After a REFROW name the current line is still a data line, so one more read is needed to reach
  // the section line. If a section line is already current, it must not be skipped.
  if (lr->line[0] != '\0' && is_blank_byte(lr->line[0])) mps_next_data_line(lr);
  return lr->status;
}

// ---------------------------------------------------------------------------
// ROWS

int add_row(MpsReader *r, char type, const char *name) {
  // Only the type array grows with the rows. The right-hand sides, ranges and row map are
  // allocated in choose_objective, when the number of rows is final.
  if (r->nrows == r->rowcap) {
    int64_t cap = r->rowcap;
    if (!mps_grow_capacity(&cap, 30000, kIntLimit)) return VRNERR_LIMITS_TOO_BIG;
    if (!mps_resize(r->a, reinterpret_cast<void **>(&r->rtype), cap, 1)) return VRNERR_NO_MEMORY;
    r->rowcap = static_cast<int32_t>(cap);
  }
  // The name goes in before the count rises, so after a failure the row does not exist.
  int st = util_add_names(r->a, r->rownames, 1, &name);
  if (st) return st;
  r->rtype[r->nrows++] = type;
  return 0;
}

}  // namespace

// Reads rows until a line that is not a data line and leaves that line current for the next
// section test. Repeated names are not noticed here; choose_objective looks for them once the
// index is built.
int mps_read_row_lines(MpsReader *r, bool cuts) {
  MpsLineReader *lr = &r->lr;
  while (mps_next_data_line(lr)) {
    char type = 0;
    const char *rest = nullptr;
    if (!mps_read_sense_letter(lr->line + 1, lr->classes, &type, &rest))
      return mps_print_error(lr->env, VRNERR_NO_ROW_SENSE, static_cast<long long>(lr->line_number));
    mps_read_name_field(lr->env, rest, lr->field[0], lr->classes, lr->line_number, &lr->truncations);
    if (lr->field[0][0] == '\0')
      return mps_print_error(lr->env, VRNERR_NO_ROW_NAME, static_cast<long long>(lr->line_number));
    // Cuts and lazy constraints restrict the problem, so a free row makes no sense among them.
    if (cuts && type == 'N')
      return mps_print_error(lr->env, VRNERR_BAD_LAZY_UCUT, static_cast<long long>(lr->line_number));
    int st = add_row(r, type, lr->field[0]);
    if (st) return st;
  }
  return lr->status;
}

namespace {

// ---------------------------------------------------------------------------
// Objective choice and free rows

int choose_objective(MpsReader *r) {
  Environment *env = r->lr.env;
  // Built once, after the three row sections, since the lookups below and those of the later
  // sections go through it.
  int st = util_index_name_set(r->a, r->rownames);
  if (st) return st;
  int obj = -1;
  if (r->objname[0]) {
    int i = util_find_name(r->rownames, r->objname);
    // The name given under OBJNAME must belong to a free row. Otherwise it is dropped with a
    // warning and the first free row is taken.
    if (i >= 0 && r->rtype[i] == 'N') {
      obj = i;
    } else {
      msg_printf(env, warnings(r), "Warning:  Specified objective '%.255s' not found.\n", r->objname);
      r->objname[0] = '\0';
    }
  }
  if (obj < 0) {
    // Free rows can occur in ROWS alone, so the search stops at nrows_rows.
    for (int i = 0; i < r->nrows_rows && obj < 0; ++i)
      if (r->rtype[i] == 'N') obj = i;
    if (obj < 0) return mps_print_error(env, VRNERR_NO_OBJECTIVE, static_cast<long long>(r->lr.line_number));
    std::snprintf(r->objname, MPS_NAME_FIELD, "%s", util_get_name(r->rownames, obj));
  }
  int64_t repeats = 0;
  for (int i = 0; i < r->nrows; ++i) {
    // The first twenty repeats are printed and the rest are counted, so the user sees more than
    // one problem before the reading fails.
    if (util_find_name(r->rownames, util_get_name(r->rownames, i)) == i) continue;
    if (++repeats <= 20) mps_print_error(env, VRNERR_ROW_REPEATS, util_get_name(r->rownames, i));
  }
  clk_charge(r->counter, static_cast<uint64_t>(r->nrows));
  if (repeats > 20) mps_print_error(env, VRNERR_ROW_REPEAT_PRINT, static_cast<long long>(repeats - 20));
  if (repeats) return -VRNERR_ROW_REPEATS;
  // The objective leaves the rows.
  int32_t *marks = static_cast<int32_t *>(mem_alloc(r->a, static_cast<size_t>(r->nrows) * sizeof(int32_t)));
  if (!marks) return VRNERR_NO_MEMORY;
  for (int i = 0; i < r->nrows; ++i) marks[i] = i == obj ? -1 : i;
  util_delete_marked_names(r->a, r->rownames, marks);
  mem_free(r->a, &marks);
  // Closes the gap in the types. No other array by row exists yet, so the names and this one are
  // all that move.
  std::memmove(r->rtype + obj, r->rtype + obj + 1, static_cast<size_t>(r->nrows - obj - 1));
  --r->nrows;
  // The objective is a free row and so comes from ROWS, which means that this count shrinks along
  // with nrows.
  --r->nrows_rows;
  // Keeps the ranges of cuts and lazy constraints on their rows. With the objective at 0 and cuts
  // in [3, 5), the range becomes [2, 4).
  auto shift = [obj](int32_t *b) {
    if (*b > obj) --*b;
  };
  shift(&r->cut_begin);
  shift(&r->cut_end);
  shift(&r->lazy_begin);
  shift(&r->lazy_end);
  // These rows are reported as deleted but stay in the reader until mps_assemble, so that entries
  // naming them in COLUMNS and RHS are still found.
  int64_t free_rows = 0;
  for (int i = 0; i < r->nrows; ++i) free_rows += r->rtype[i] == 'N';
  if (r->report) {
    if (free_rows == 1)
      msg_printf(env, results(r), "Selected objective  name:  %.255s  [1 free row deleted]\n", r->objname);
    else if (free_rows > 1)
      msg_printf(env, results(r), "Selected objective  name:  %.255s  [%lld free rows deleted]\n", r->objname,
                 static_cast<long long>(free_rows));
    else
      msg_printf(env, results(r), "Selected objective  name:  %.255s\n", r->objname);
  }
  if (r->nrows > kMaxRows) return mps_print_error(env, VRNERR_TOO_MANY_ROWS);
  size_t m = static_cast<size_t>(r->nrows > 0 ? r->nrows : 1);
  // Zeroed, because a row that RHS does not mention has a right-hand side of 0.
  r->rhs = static_cast<double *>(mem_calloc(r->a, m, sizeof(double)));
  r->rng = static_cast<double *>(mem_calloc(r->a, m, sizeof(double)));
  r->rowmap = static_cast<int32_t *>(mem_alloc(r->a, m * sizeof(int32_t)));
  if (!r->rhs || !r->rng || !r->rowmap) return VRNERR_NO_MEMORY;
  int32_t next = 0;
  // Numbers the rows that will stay in the linear part: the types L, N, G give 0, -1, 1. Later
  // extractions set further rows to -1 and renumber.
  for (int i = 0; i < r->nrows; ++i) r->rowmap[i] = r->rtype[i] == 'N' ? -1 : next++;
  return 0;
}

// ---------------------------------------------------------------------------
// COLUMNS

int alloc_columns(MpsReader *r) {
  // The read limits in the parameters are starting sizes, raised to at least 1; the arrays grow
  // when the file needs more.
  const LpParams *p = r->lr.env->lp_params;
  r->colcap = p->colreadlim > 1 ? p->colreadlim : 1;
  r->nzcap = p->nzreadlim >= 2 ? p->nzreadlim : 1;
  r->soscap = p->rowreadlim > 1 ? p->rowreadlim : 1;
  r->memcap = r->colcap;
  size_t c = static_cast<size_t>(r->colcap);
  r->obj = static_cast<double *>(mem_alloc(r->a, c * sizeof(double)));
  r->lb = static_cast<double *>(mem_alloc(r->a, c * sizeof(double)));
  r->ub = static_cast<double *>(mem_alloc(r->a, c * sizeof(double)));
  r->ctype = static_cast<char *>(mem_alloc(r->a, c));
  r->colbeg = static_cast<int64_t *>(mem_alloc(r->a, (c + 1) * sizeof(int64_t)));
  r->memcol = static_cast<int32_t *>(mem_alloc(r->a, c * sizeof(int32_t)));
  r->memwt = static_cast<double *>(mem_alloc(r->a, c * sizeof(double)));
  size_t bytes = 0;
  // Tests the combined size of the two matrix arrays for overflow before either is allocated.
  if (!mem_add_size(&bytes, 2, sizeof(int32_t), static_cast<size_t>(r->nzcap), sizeof(double),
                    static_cast<size_t>(r->nzcap)))
    return VRNERR_LIMITS_TOO_BIG;
  r->matind = static_cast<int32_t *>(mem_alloc(r->a, static_cast<size_t>(r->nzcap) * sizeof(int32_t)));
  r->matval = static_cast<double *>(mem_alloc(r->a, static_cast<size_t>(r->nzcap) * sizeof(double)));
  // Holds the last column's field in full, so it is as long as a line and not as a name.
  r->colrun = static_cast<char *>(mem_alloc(r->a, MPS_LINE_BUFFER));
  r->sostype = static_cast<char *>(mem_alloc(r->a, static_cast<size_t>(r->soscap)));
  r->sosbeg = static_cast<int64_t *>(mem_alloc(r->a, (static_cast<size_t>(r->soscap) + 1) * sizeof(int64_t)));
  int st = 0;
  r->colnames = util_create_name_set(r->a, r->colcap, 17 * static_cast<int64_t>(r->colcap), 'c', 0, &st);
  if (r->colnames) {
    util_set_name_growth_mode(r->colnames, 0);
    r->sosnames = util_create_name_set(r->a, 100, 1700, 's', 0, &st);
    if (r->sosnames) util_set_name_growth_mode(r->sosnames, 0);
  }
  // One test for the whole group. Whatever was allocated already belongs to the reader, and
  // free_reader releases it.
  if (!r->obj || !r->lb || !r->ub || !r->ctype || !r->colbeg || !r->memcol || !r->memwt || !r->matind ||
      !r->matval || !r->colrun || !r->sostype || !r->sosbeg || !r->colnames || !r->sosnames)
    return st ? st : VRNERR_NO_MEMORY;
  r->colbeg[0] = 0;
  r->sosbeg[0] = 0;
  return 0;
}

int add_column(MpsReader *r, const char *name, bool integer, bool in_sos) {
  // The five arrays grow together, and colcap is raised after the last of them. colbeg is one
  // longer because it also holds the end of the last column.
  if (r->ncols == r->colcap) {
    int64_t cap = r->colcap;
    if (!mps_grow_capacity(&cap, 60000, kIntLimit)) return VRNERR_LIMITS_TOO_BIG;
    if (!mps_resize(r->a, reinterpret_cast<void **>(&r->obj), cap, sizeof(double)) ||
        !mps_resize(r->a, reinterpret_cast<void **>(&r->lb), cap, sizeof(double)) ||
        !mps_resize(r->a, reinterpret_cast<void **>(&r->ub), cap, sizeof(double)) ||
        !mps_resize(r->a, reinterpret_cast<void **>(&r->ctype), cap, 1) ||
        !mps_resize(r->a, reinterpret_cast<void **>(&r->colbeg), cap + 1, sizeof(int64_t)))
      return VRNERR_NO_MEMORY;
    r->colcap = static_cast<int32_t>(cap);
  }
  // Members are counted apart from columns, as a column outside a set takes no place there.
  if (in_sos && r->nmem == r->memcap) {
    int64_t cap = r->memcap;
    if (!mps_grow_capacity(&cap, 60000, kLongLimit)) return VRNERR_LIMITS_TOO_BIG;
    if (!mps_resize(r->a, reinterpret_cast<void **>(&r->memcol), cap, sizeof(int32_t)) ||
        !mps_resize(r->a, reinterpret_cast<void **>(&r->memwt), cap, sizeof(double)))
      return VRNERR_NO_MEMORY;
    r->memcap = cap;
  }
  int st = util_add_names(r->a, r->colnames, 1, &name);
  if (st) return st;
  int j = r->ncols++;
  r->obj[j] = 0.0;
  r->lb[j] = 0.0;
  r->ub[j] = 1e20;
  // An integer column begins as 'B' with an infinite upper bound. read_bounds gives it the bound
  // 1, and a bound line can turn it into 'I', so an integer column without bounds ends up binary.
  r->ctype[j] = integer ? 'B' : 'C';
  r->colbeg[j] = r->nnz;
  // Start and end are equal, so the column is valid while still empty; read_columns moves the end
  // after every entry line.
  r->colbeg[j + 1] = r->nnz;
  if (in_sos) {
    r->memcol[r->nmem] = j;
    // A placeholder: the entry in the reference row replaces it, or, without a reference row, the
    // member's place in its set does.
    r->memwt[r->nmem++] = 0.0;
  }
  return 0;
}

int add_entry(MpsReader *r, int row, double value) {
  if (r->nnz == r->nzcap) {
    int64_t cap = r->nzcap;
    if (!mps_grow_capacity(&cap, 250000, kLongLimit)) return VRNERR_LIMITS_TOO_BIG;
    size_t bytes = 0;
    // Checks the byte count of the larger of the two arrays, so that the resize is not asked for a
    // size that has wrapped.
    if (!mem_add_size(&bytes, 1, sizeof(double), static_cast<size_t>(cap))) return VRNERR_LIMITS_TOO_BIG;
    if (!mps_resize(r->a, reinterpret_cast<void **>(&r->matind), cap, sizeof(int32_t)) ||
        !mps_resize(r->a, reinterpret_cast<void **>(&r->matval), cap, sizeof(double)))
      return VRNERR_NO_MEMORY;
    r->nzcap = cap;
  }
  // Does not look whether the column already has this row; sort_column_entries finds repeats after
  // the whole file is read.
  r->matind[r->nnz] = row;
  r->matval[r->nnz++] = value;
  return 0;
}

// Opens a set at a SOSORG marker with the label as its name.
int open_set(MpsReader *r, const char *label, const char *type) {
  MpsLineReader *lr = &r->lr;
  char t = '1';
  // A marker without a type opens a set of type 1. The comparison is exact, so a lower-case type
  // is refused.
  if (type[0]) {
    if (std::strcmp(type, "S1") == 0) {
      t = '1';
    } else if (std::strcmp(type, "S2") == 0) {
      t = '2';
    } else {
      return mps_print_error(lr->env, VRNERR_BAD_SOS_TYPE, static_cast<long long>(lr->line_number), type[0],
                             type[1]);
    }
  }
  if (r->nsos == r->soscap) {
    int64_t cap = r->soscap;
    if (!mps_grow_capacity(&cap, 30000, kIntLimit)) return VRNERR_LIMITS_TOO_BIG;
    if (!mps_resize(r->a, reinterpret_cast<void **>(&r->sostype), cap, 1) ||
        !mps_resize(r->a, reinterpret_cast<void **>(&r->sosbeg), cap + 1, sizeof(int64_t)))
      return VRNERR_NO_MEMORY;
    r->soscap = static_cast<int32_t>(cap);
  }
  int st = util_add_names(r->a, r->sosnames, 1, &label);
  if (st) return st;
  r->sostype[r->nsos] = t;
  // The end of a set is not stored at SOSEND. Columns outside a set add no members, so the next
  // set's start, or nmem, marks the end just as well.
  r->sosbeg[r->nsos++] = r->nmem;
  return 0;
}

// Appends columns and entries in file order, which is why a column's entries are contiguous and
// one start per column is enough. Markers switch the integer and set modes for the columns that
// follow.
int read_columns(MpsReader *r) {
  MpsLineReader *lr = &r->lr;
  Environment *env = lr->env;
  if (!mps_line_begins(lr, "COLUMNS"))
    return mps_print_error(env, VRNERR_NO_COLUMNS_SECTION, static_cast<long long>(lr->line_number));
  bool in_int = false, in_sos = false;
  char *col = lr->field[0], *row = lr->field[1], *row2 = lr->field[2], *sostype = lr->field[3];
  char *num = lr->number[0], *num2 = lr->number[1];
  const unsigned char *cls = lr->classes;
  while (mps_next_data_line(lr)) {
    int64_t ln = lr->line_number;
    // The whole column field: a line continues the last column only when its
    // field equals that column's whole field, so that two long names that share
    // their first 255 bytes are two columns (of one name, which repeats).
    const char *run = skip_blanks(lr->line + 1);
    const char *p = mps_read_name_field(env, lr->line + 1, col, cls, ln, &lr->truncations);
    // Measured on the line and not on the copied name, which may have been cut.
    const int64_t runlen = p - run;   // the field reader stops at the end of the run
    p = mps_read_name_field(env, p, row, cls, ln, &lr->truncations);
    p = mps_read_number_field(env, p, num, cls);
    const char *second = skip_blanks(p);
    row2[0] = '\0';
    num2[0] = '\0';
    bool two = *second != '\0';
    const char *rest = second;   // what follows the second pair
    if (two) {
      const char *q = mps_read_name_field(env, second, row2, cls, ln, &lr->truncations);
      rest = skip_blanks(mps_read_number_field(env, q, num2, cls));
    }
    sostype[0] = '\0';
    // A typed marker has one field more. For "S1 SET1 'MARKER' 'SOSORG'" the fields arrive as
    // column, row, value and second row, and they are moved one place left to look like an untyped
    // marker.
    if (col[0] == 'S' && col[1] && !col[2] && std::strncmp(num, "'MARKER'", 8) == 0) {
      // The type has to be saved before the column buffer is overwritten by the label.
      std::snprintf(sostype, MPS_NAME_FIELD, "%s", col);
      std::snprintf(col, MPS_NAME_FIELD, "%s", row);
      std::snprintf(row, MPS_NAME_FIELD, "'MARKER'");
      std::snprintf(num, MPS_NAME_FIELD, "%s", row2);
      // The second row field was really the marker's keyword, so there is no second pair.
      two = false;
    }
    bool same = false;
    if (r->ncols > 0) {
      if (sostype[0])
        same = std::strcmp(col, util_get_name(r->colnames, r->ncols - 1)) == 0;   // the label of a typed marker
      else
        same = runlen == r->colrun_len && std::memcmp(run, r->colrun, static_cast<size_t>(runlen)) == 0;
    }
    if (!same) {
      if (std::strncmp(row, "'MARKER'", 8) != 0) {
        int st = add_column(r, col, in_int, in_sos);
        if (st) return st;
        // Saved for new columns but not for markers, so the lines after a marker are still
        // compared with the last real column.
        std::memcpy(r->colrun, run, static_cast<size_t>(runlen));
        r->colrun_len = runlen;
      } else {
        if (std::strncmp(num, "'INTORG'", 8) == 0) {
          // Integer sections do not nest, and neither do sets below; a second start or an
          // unmatched end is an error. The two modes are independent of each other, so a set may
          // lie inside an integer section.
          if (in_int) return mps_print_error(env, VRNERR_EXTRA_INTORG, static_cast<long long>(ln));
          in_int = true;
        } else if (std::strncmp(num, "'INTEND'", 8) == 0) {
          if (!in_int) return mps_print_error(env, VRNERR_EXTRA_INTEND, static_cast<long long>(ln));
          in_int = false;
        } else if (std::strncmp(num, "'SOSORG'", 8) == 0) {
          if (in_sos) return mps_print_error(env, VRNERR_EXTRA_SOSORG, static_cast<long long>(ln));
          int st = open_set(r, col, sostype);
          if (st) return st;
          in_sos = true;
        } else if (std::strncmp(num, "'SOSEND'", 8) == 0) {
          if (!in_sos) return mps_print_error(env, VRNERR_EXTRA_SOSEND, static_cast<long long>(ln));
          in_sos = false;
        } else {
          msg_printf(env, warnings(r), "Line %lld:  Unidentified MARKER found. Ignored.\n", static_cast<long long>(ln));
        }
        // A marker holds no matrix entries, so the rest of the loop is passed over.
        continue;
      }
    }
    // An entry line holds one or two pairs: a third is an error, unless a
    // row field beginning with '$' ends the line before it.
    if (two && *rest != '\0' && *rest != '$' && row[0] != '$' && row2[0] != '$')
      return mps_print_error(env, VRNERR_FILE_ENTRIES, static_cast<long long>(ln));
    int j = r->ncols - 1;
    for (int pair = 0; pair < (two ? 2 : 1); ++pair) {
      const char *rname = pair ? row2 : row;
      const char *vtext = pair ? num2 : num;
      if (rname[0] == '$') break;
      // Remembered and reported as a single warning at the end, not once per line.
      if (vtext[0] == '\0') r->empty_field = true;
      double v = 0.0;
      int st = mps_parse_number(env, vtext, cls, ln, &v);
      if (st) return st;
      // The objective is no longer among the row names, so it is compared first. A repeated
      // coefficient overwrites the earlier one.
      if (std::strcmp(rname, r->objname) == 0) {
        r->obj[j] = v;
      } else {
        int i = util_find_name(r->rownames, rname);
        if (i < 0) return mps_report_error(env, VRNERR_ROW_UNKNOWN, rname, ln);
        if ((st = add_entry(r, i, v))) return st;
      }
      // Placed after both branches so that the objective can serve as the reference row as well.
      // The test of the last member makes sure the weight goes to this column and not to one
      // before it.
      if (in_sos && r->refrow[0] && std::strcmp(rname, r->refrow) == 0 && r->nmem > 0 &&
          r->memcol[r->nmem - 1] == j)
        r->memwt[r->nmem - 1] = v;
    }
    // Updated after each line, since there is no sign in advance of which line is the column's
    // last.
    r->colbeg[j + 1] = r->nnz;
  }
  if (lr->status) return lr->status;
  // Without a reference row the weights are places within the set: sets starting at 0 and 3 with
  // five members get 1, 2, 3, 1, 2.
  if (r->nsos > 0 && !r->refrow[0]) {
    for (int s = 0; s < r->nsos; ++s) {
      int64_t e = s + 1 < r->nsos ? r->sosbeg[s + 1] : r->nmem;
      for (int64_t k = r->sosbeg[s]; k < e; ++k) r->memwt[k] = static_cast<double>(k - r->sosbeg[s] + 1);
    }
  }
  // Deferred until the columns are complete; reading them needs no lookup by column name, whereas
  // BOUNDS and SOS do.
  return util_index_name_set(r->a, r->colnames);
}

// ---------------------------------------------------------------------------
// RHS, RANGES and BOUNDS

// The runs of one section: the first vector is selected; its name after a run
// of another vector is an error.
struct VectorRuns {
  char *selected;        // the section's name buffer
  const char *section;   // "RHS", "RANGES", "BOUNDS"
  const char *word;      // "RHS", "range", "bound" for the report
  // A flag of its own, because an empty name is a valid vector name and cannot stand for "none
  // yet".
  bool have_selected = false;
  bool left_selected = false;
  char current[MPS_NAME_FIELD] = {0};
  bool new_run = false;  // the line begins a run of another vector
};

// Classifies the vector of the current line; -1447 (printed) when the selected
// vector resumes.  *selected tells whether the line belongs to it.
int classify_vector(MpsReader *r, VectorRuns *v, const char *name, bool *selected) {
  // The first vector of a section is the one used. The line names A, A, B, B pass, with the B
  // lines not selected, while A, B, A fails at the third line because A resumes.
  if (!v->have_selected) {
    std::snprintf(v->selected, MPS_NAME_FIELD, "%s", name);
    std::snprintf(v->current, MPS_NAME_FIELD, "%s", name);
    v->have_selected = true;
    if (r->report)
      msg_printf(r->lr.env, results(r), "Selected %-10s name:  %.255s\n", v->word, name);
  }
  *selected = std::strcmp(name, v->selected) == 0;
  // The first line of a section gives false here, since the current name was set just above.
  // read_bounds therefore tests for the first line separately.
  v->new_run = std::strcmp(name, v->current) != 0;
  if (v->new_run) std::snprintf(v->current, MPS_NAME_FIELD, "%s", name);
  if (!*selected) v->left_selected = true;
  if (*selected && v->new_run && v->left_selected)
    return mps_print_error(r->lr.env, VRNERR_RIM_REPEATS, static_cast<long long>(r->lr.line_number), v->section,
                           name);
  return 0;
}

// The pairs of an RHS or RANGES line after its vector name; handle returns a
// status, or 1 to skip the rest of the line.
template <class Handle>
int read_pairs(MpsReader *r, const char *p, Handle handle) {
  // The value 1 from the handler means "skip the rest" and is turned into success, so the handler
  // cannot use 1 as an error code.
  MpsLineReader *lr = &r->lr;
  Environment *env = lr->env;
  int64_t ln = lr->line_number;
  for (int pair = 0; pair < 2; ++pair) {
    // The first pair is read even when it is empty; the second is tried when text is left on the
    // line.
    if (pair == 1) {
      p = skip_blanks(p);
      if (*p == '\0') break;
    }
    p = mps_read_name_field(env, p, lr->field[1], lr->classes, ln, &lr->truncations);
    if (lr->field[1][0] == '$') return 0;
    p = mps_read_number_field(env, p, lr->number[0], lr->classes);
    if (lr->number[0][0] == '\0') r->empty_field = true;
    double v = 0.0;
    int st = mps_parse_number(env, lr->number[0], lr->classes, ln, &v);
    if (st) return st;
    st = handle(lr->field[1], v);
    if (st == 1) return 0;
    if (st) return st;
  }
  // A line holds one or two pairs: a third is an error (a row field beginning
  // with '$' ends the line instead).
  p = skip_blanks(p);
  if (*p != '\0' && *p != '$') return mps_print_error(env, VRNERR_FILE_ENTRIES, static_cast<long long>(ln));
  return 0;
}

// Reads the vector name of an RHS or RANGES line (empty when the line leaves
// it out) and returns the position after it.
const char *read_rim_vector(MpsReader *r) {
  MpsLineReader *lr = &r->lr;
  if (rim_line_without_vector(r)) {
    // The empty name is then treated like any other vector: it can be the selected one, and a
    // named vector after it starts a new run.
    lr->field[0][0] = '\0';
    return lr->line + 1;
  }
  return mps_read_name_field(lr->env, lr->line + 1, lr->field[0], lr->classes, lr->line_number, &lr->truncations);
}

// The data lines of RHS or RANGES: pair(row, value, selected) handles each
// pair (a status, or 1 to skip the rest of the line).
template <class Pair>
int read_rim_lines(MpsReader *r, char *selected, const char *section, const char *word, Pair pair) {
  MpsLineReader *lr = &r->lr;
  // Local to the call, so RHS and RANGES each select their own first vector.
  VectorRuns runs;
  runs.selected = selected;
  runs.section = section;
  runs.word = word;
  while (mps_next_data_line(lr)) {
    const char *p = read_rim_vector(r);
    bool sel = false;
    int st = classify_vector(r, &runs, lr->field[0], &sel);
    // The handler also sees pairs of vectors that are not selected, so that an unknown row is an
    // error there too.
    if (!st) st = read_pairs(r, p, [&](const char *row, double v) { return pair(row, v, sel); });
    if (st) return st;
  }
  return lr->status;
}

int read_rhs(MpsReader *r) {
  MpsLineReader *lr = &r->lr;
  Environment *env = lr->env;
  // A missing section is just a warning, and the line stays current so that read_ranges can test
  // it.
  if (!mps_line_begins(lr, "RHS")) {
    msg_printf(env, warnings(r), "Warning, line %lld:  %s section missing or out of order.\n",
               static_cast<long long>(lr->line_number), "RHS");
    return 0;
  }
  return read_rim_lines(r, r->rhsname, "RHS", "RHS", [&](const char *row, double v, bool sel) {
    int i = util_find_name(r->rownames, row);
    if (i >= 0) {
      if (sel) r->rhs[i] = v;
      return 0;
    }
    if (std::strcmp(row, r->objname) == 0) {
      // Only the selected vector gives the objective constant.
      if (sel) r->objconst = -v;
      return 0;
    }
    return mps_report_error(env, VRNERR_ROW_UNKNOWN, row, lr->line_number);
  });
}

int read_ranges(MpsReader *r) {
  MpsLineReader *lr = &r->lr;
  Environment *env = lr->env;
  if (!mps_line_begins(lr, "RANGES")) {
    static const char *const kNext[] = {"BOUNDS", "QMATRIX", "QCMATRIX", "QUADOBJ", "PWLNAM", "PWLCONSTRAINTS",
                                        "SOS", "INDICATORS", "ENDATA"};
    // The section is optional, but the line then has to open one of the sections that may follow;
    // anything else is out of order.
    for (const char *k : kNext)
      if (mps_line_begins(lr, k)) return 0;
    return mps_print_error(env, VRNERR_BAD_SECTION_BOUNDS, static_cast<long long>(lr->line_number));
  }
  return read_rim_lines(r, r->rngname, "RANGES", "range", [&](const char *row, double v, bool sel) {
    int i = util_find_name(r->rownames, row);
    if (i < 0) {
      if (std::strcmp(row, r->objname) == 0) {
        msg_printf(env, warnings(r), "Warning:  Objective coefficient in %s section ignored.\n", "RANGES");
        return 0;
      }
      return mps_report_error(env, VRNERR_ROW_UNKNOWN, row, lr->line_number);
    }
    if (!sel) return 0;
    // The type is replaced by 'R' below, so the side of the range has to survive in its sign. With
    // a right-hand side of 10 and a value of 4, a 'G' row stores 4 for the range 10 to 14, and an
    // 'L' row stores -4 for 6 to 10. An 'E' row keeps the sign given.
    switch (r->rtype[i]) {
      case 'N':
        msg_printf(env, warnings(r), "Warning:  %s '%.255s' value for free row '%.255s' ignored.\n", "RANGES",
                   lr->field[0], row);
        return 1;
      // An earlier range left the type 'R', which is how a second one for the same row is noticed.
      case 'R': return mps_print_error(env, VRNERR_RIM_ROW_REPEATS, "RANGES", lr->field[0], row);
      case 'G': r->rng[i] = std::fabs(v); break;
      case 'L': r->rng[i] = -std::fabs(v); break;
      default: r->rng[i] = v; break;
    }
    r->rtype[i] = 'R';
    // Counted for the limit on coefficients in mps_assemble.
    ++r->nranged;
    return 0;
  });
}

// Working bounds of one vector; only the columns its lines touch are set and
// reset, so that many vectors cost no more than their lines.
struct BoundWork {
  double *lb = nullptr, *ub = nullptr;
  unsigned char *flags = nullptr;   // 1 lower bound given, 2 upper bound given, 4 listed
  // Each column is listed once per run, guarded by the listed flag, so room for one entry per
  // column is enough.
  int32_t *touched = nullptr;       // the columns of the current run
  int32_t ntouched = 0;
};

// Separate bits, since a column can have any combination; "given" differs from "has the default
// value", and several rules depend on it.
enum : unsigned char { kLower = 1, kUpper = 2, kListed = 4 };

struct BoundWarnings {
  // One object serves every run of the section, so the limit of twenty messages holds for the
  // section as a whole.
  int64_t minus_inf = 0, fixed = 0, free_col = 0, semicont = 0, integral = 0;
};

// The end of a run: the warnings of its columns, the lower bound of its
// semi-continuous columns, and for the selected vector the copy into the
// columns with their final types; then the working arrays are reset.
void finish_run(MpsReader *r, BoundWork *w, bool selected, const char *vector, BoundWarnings *wn) {
  // Needs the run's own vector name and selection, because it is called when the first line of the
  // next run is already in the buffers.
  Environment *env = r->lr.env;
  vrnchannel *ch = warnings(r);
  for (int32_t t = 0; t < w->ntouched; ++t) {
    int j = w->touched[t];
    const char *name = util_get_name(r->colnames, j);
    unsigned char f = w->flags[j];
    // No lower bound was given and the upper one is not positive. An upper bound of -3 would leave
    // the range from 0 to -3 empty, so the lower bound becomes -1e20; an upper bound of 0 leaves
    // the column fixed at 0.
    if (!(f & kLower) && w->ub[j] <= 0.0) {
      if (w->ub[j] < 0.0) {
        w->lb[j] = -1e20;
        if (++wn->minus_inf <= 20)
          msg_printf(env, ch, "Warning:  Lower bound on column '%s' in bound '%s'\n          changed to minus infinity.\n",
                     name, vector);
      } else if (++wn->fixed <= 20) {
        msg_printf(env, ch, "Warning:  Column '%s' in bound '%s' is Fixed.\n", name, vector);
      }
    } else if (w->lb[j] <= -1e20 && !(f & kUpper)) {
      if (++wn->free_col <= 20) msg_printf(env, ch, "Warning:  Column '%s' in bound '%s' is Free.\n", name, vector);
    }
  }
  for (int32_t t = 0; t < w->ntouched; ++t) {
    int j = w->touched[t];
    // A separate pass after the sign check above, so for a semi-continuous column this value is
    // the one that stands.
    if (r->ctype[j] == 'S' && !(w->flags[j] & kLower) && std::fabs(w->ub[j]) > 1e-10) {
      w->lb[j] = 1.0;
      if (++wn->semicont <= 20)
        msg_printf(env, ch, "Warning:  Lower bound of 1.0 assumed for semi-continuous column \n          '%s' in bound '%s'\n",
                   util_get_name(r->colnames, j), vector);
    }
  }
  // Other vectors go through the warnings above but do not reach the columns.
  if (selected) {
    for (int32_t t = 0; t < w->ntouched; ++t) {
      int j = w->touched[t];
      unsigned char f = w->flags[j];
      double l = w->lb[j], u = w->ub[j];
      r->lb[j] = l;
      r->ub[j] = u;
      char &type = r->ctype[j];
      if (type == 'C' || type == 'S') continue;
      // Settles binary against general integer. An upper bound of 4 makes 'I'; an upper bound of 1
      // with lower bound 0 makes 'B'; a lower bound line without an upper one makes 'I', because
      // the upper bound is still 1e20.
      if (type == 'B' || type == 'I') {
        if (f & kUpper) {
          if (std::fabs(u - 1.0) > 1e-10)
            type = 'I';
          else if (l == 0.0)
            type = 'B';
        }
        if ((f & kLower) && (l != 0.0 || std::fabs(u - 1.0) > 1e-10)) type = 'I';
        // Sets the bound to exactly 1, as the test above accepts values within 1e-10 of it.
        if (type == 'B') r->ub[j] = 1.0;
      }
      for (double b : {r->lb[j], r->ub[j]}) {
        // Adding the tolerance before the floor makes a value just under an integer count as that
        // integer: 2.5 leaves 0.5 and is reported, while 3 - 1e-12 leaves about -1e-12 and is not.
        double frac = b - std::floor(b + 1e-10);
        if (frac > 1e-10 && frac < 0.9999999999 && ++wn->integral <= 20)
          msg_printf(env, ch, "Warning:  Non-integral bound value %g for integer column '%.255s'.\n", b,
                     util_get_name(r->colnames, j));
      }
    }
  }
  // Restores the defaults for the touched columns alone, which leaves the arrays ready for the
  // next run at a cost tied to its lines.
  for (int32_t t = 0; t < w->ntouched; ++t) {
    int j = w->touched[t];
    w->lb[j] = 0.0;
    w->ub[j] = 1e20;
    w->flags[j] = 0;
  }
  w->ntouched = 0;
}

// Applies one bound line of a column to the working bounds; the type changes
// only for the selected vector.  A status (printed) or 0.
int apply_bound(MpsReader *r, BoundWork *w, int j, const char *type, double v, bool selected, bool empty) {
  Environment *env = r->lr.env;
  int64_t ln = r->lr.line_number;
  unsigned char &f = w->flags[j];
  // The first bound line of a column in this run puts it on the list that finish_run walks.
  if (!(f & kListed)) {
    f |= kListed;
    w->touched[w->ntouched++] = j;
  }
  // Upper-cases ASCII letters by hand, so bound types are accepted in either case.
  char t0 = static_cast<char>(type[0] >= 'a' && type[0] <= 'z' ? type[0] - 32 : type[0]);
  char t1 = static_cast<char>(type[1] >= 'a' && type[1] <= 'z' ? type[1] - 32 : type[1]);
  char &ct = r->ctype[j];
  auto integer = [&] {
    // Integrality added to a semi-continuous column gives 'N', and to any other column 'I'. The SC
    // branch does the same from the other side, so the order of the two lines does not matter.
    if (selected) ct = (ct == 'S' || ct == 'N') ? 'N' : 'I';
  };
  auto set_upper = [&](double u) {
    // One upper and one lower bound per column and vector; the flag is cleared between runs, so
    // another vector may bound the same column again.
    if (f & kUpper) return mps_report_error(env, VRNERR_UP_BOUND_REPEATS, nullptr, ln);
    f |= kUpper;
    w->ub[j] = u;
    return 0;
  };
  auto set_lower = [&](double l) {
    if (f & kLower) return mps_report_error(env, VRNERR_LO_BOUND_REPEATS, nullptr, ln);
    f |= kLower;
    w->lb[j] = l;
    return 0;
  };
  // FX, FR and BV fix both sides, so they are refused after any other bound. They set both flags
  // themselves, which makes a later bound fail as well.
  auto alone = [&](int code) { return (f & (kLower | kUpper)) ? mps_report_error(env, code, nullptr, ln) : 0; };
  bool valued = false;
  int st = 0;
  if (t0 == 'U' && t1 == 'P' && !type[2]) {
    valued = true;
    st = set_upper(v);
  } else if (t0 == 'U' && t1 == 'I' && !type[2]) {
    valued = true;
    if (!(st = set_upper(v))) integer();
  } else if (t0 == 'L' && t1 == 'O' && !type[2]) {
    valued = true;
    st = set_lower(v);
  } else if (t0 == 'L' && t1 == 'I' && !type[2]) {
    valued = true;
    if (!(st = set_lower(v))) integer();
  } else if (t0 == 'F' && t1 == 'X' && !type[2]) {
    valued = true;
    if (!(st = alone(VRNERR_EXTRA_FX_BOUND))) {
      f |= kLower | kUpper;
      w->lb[j] = w->ub[j] = v;
    }
  } else if (t0 == 'F' && t1 == 'R' && !type[2]) {
    if (!(st = alone(VRNERR_EXTRA_FR_BOUND))) {
      f |= kLower | kUpper;
      w->lb[j] = -1e20;
      w->ub[j] = 1e20;
    }
  } else if (t0 == 'M' && t1 == 'I' && !type[2]) {
    // Leaves the upper side open, so an upper bound may still follow on another line.
    st = set_lower(-1e20);
  } else if (t0 == 'P' && t1 == 'L' && !type[2]) {
    // Gives the default value but sets the flag, and the flag counts: an integer column with this
    // line ends up as 'I' and not as binary with the bound 1.
    st = set_upper(1e20);
  } else if (t0 == 'B' && t1 == 'V' && !type[2]) {
    if (!(st = alone(VRNERR_EXTRA_BV_BOUND))) {
      f |= kLower | kUpper;
      w->lb[j] = 0.0;
      w->ub[j] = 1.0;
      if (selected) ct = 'B';
    }
  } else if (t0 == 'S' && t1 == 'C' && !type[2]) {
    valued = true;
    if (!(st = set_upper(v)) && selected) ct = (ct == 'B' || ct == 'I' || ct == 'N') ? 'N' : 'S';
  } else {
    return mps_print_error(env, VRNERR_BAD_BOUND_TYPE, static_cast<long long>(ln), type);
  }
  // Types without a value have an empty number field as a matter of course, so they do not raise
  // the warning.
  if (valued && empty) r->empty_field = true;
  return st;
}

int read_bounds(MpsReader *r) {
  MpsLineReader *lr = &r->lr;
  Environment *env = lr->env;
  // Done even when the section is absent. Columns that the section touches are overwritten by
  // finish_run later, and the rest keep this.
  for (int j = 0; j < r->ncols; ++j)
    if (r->ctype[j] == 'B') r->ub[j] = 1.0;
  if (!mps_line_begins(lr, "BOUNDS")) {
    static const char *const kNext[] = {"QMATRIX", "QCMATRIX", "QUADOBJ", "PWLNAM", "PWLCONSTRAINTS",
                                        "SOS",     "INDICATORS", "ENDATA"};
    for (const char *k : kNext)
      if (mps_line_begins(lr, k)) return 0;
    return mps_print_error(env, VRNERR_BAD_SECTION_QMATRIX, static_cast<long long>(lr->line_number));
  }
  size_t n = static_cast<size_t>(r->ncols > 0 ? r->ncols : 1);
  BoundWork w;
  w.lb = static_cast<double *>(mem_alloc(r->a, n * sizeof(double)));
  w.ub = static_cast<double *>(mem_alloc(r->a, n * sizeof(double)));
  w.flags = static_cast<unsigned char *>(mem_calloc(r->a, n, 1));
  w.touched = static_cast<int32_t *>(mem_alloc(r->a, n * sizeof(int32_t)));
  int st = 0;
  if (!w.lb || !w.ub || !w.flags || !w.touched) st = VRNERR_NO_MEMORY;
  for (size_t j = 0; !st && j < n; ++j) {
    w.lb[j] = 0.0;
    w.ub[j] = 1e20;
  }
  VectorRuns runs;
  runs.selected = r->bndname;
  runs.section = "BOUNDS";
  runs.word = "bound";
  BoundWarnings wn;
  bool run_selected = false;
  // A copy, since the field buffer already holds the next vector's name when this run is finished.
  char run_name[MPS_NAME_FIELD] = {0};   // the vector of the run being read
  int vectors = 0;
  char *type = lr->field[3], *vec = lr->field[0], *col = lr->field[1], *num = lr->number[0];
  while (!st && mps_next_data_line(lr)) {
    int64_t ln = lr->line_number;
    const char *p = mps_read_code_field(env, lr->line + 1, type, lr->classes, ln, &lr->truncations);
    if (bound_line_without_vector(r, type))
      vec[0] = '\0';
    else
      p = mps_read_name_field(env, p, vec, lr->classes, ln, &lr->truncations);
    p = mps_read_name_field(env, p, col, lr->classes, ln, &lr->truncations);
    mps_read_number_field(env, p, num, lr->classes);
    if (col[0] == '$') continue;
    double v = 0.0;
    if ((st = mps_parse_number(env, num, lr->classes, ln, &v))) break;
    if (!type[0]) {
      st = mps_print_error(env, VRNERR_NO_BOUND_TYPE, static_cast<long long>(ln));
      break;
    }
    int j = util_find_name(r->colnames, col);
    if (j < 0) {
      st = mps_report_error(env, VRNERR_COL_UNKNOWN, col, ln);
      break;
    }
    bool sel = false;
    // Taken before the call below, which sets have_selected.
    bool first = !runs.have_selected;
    if ((st = classify_vector(r, &runs, vec, &sel))) break;
    if (first || runs.new_run) {
      // The previous run is closed with its own name and selection before these are replaced; on
      // the first line there is no run to close.
      if (!first) finish_run(r, &w, run_selected, run_name, &wn);
      std::memcpy(run_name, vec, std::strlen(vec) + 1);
      run_selected = sel;
      ++vectors;
    }
    // Receives whether the number was missing, so that the warning can depend on the bound type.
    st = apply_bound(r, &w, j, type, v, sel, num[0] == '\0');
  }
  if (!st && lr->status) st = lr->status;
  // No further line announces the end of the last run, so it is closed here. It is skipped after
  // an error, as the columns are then not used.
  if (!st && runs.have_selected) finish_run(r, &w, run_selected, run_name, &wn);
  if (!st) {
    vrnchannel *ch = warnings(r);
    if (wn.minus_inf > 20)
      msg_printf(env, ch, "%lld Minus-infinity warnings not printed.\n", static_cast<long long>(wn.minus_inf - 20));
    if (wn.fixed > 20)
      msg_printf(env, ch, "%lld Column-fixed warnings not printed.\n", static_cast<long long>(wn.fixed - 20));
    if (wn.free_col > 20)
      msg_printf(env, ch, "%lld Column-free warnings not printed.\n", static_cast<long long>(wn.free_col - 20));
    if (wn.semicont > 20)
      msg_printf(env, ch, "%lld semi-continuous bound warnings not printed.\n",
                 static_cast<long long>(wn.semicont - 20));
    if (wn.integral > 20)
      msg_printf(env, ch, "%lld Bound-integrality warnings not printed.\n", static_cast<long long>(wn.integral - 20));
    if (vectors > 1)
      msg_printf(env, ch, "Warning:  More than one bound set specified. Only the first set is used.\n");
    // read_ranges has run already and will not see this section, so the wrong order gets its own
    // error here.
    if (mps_line_begins(lr, "RANGES"))
      st = mps_print_error(env, VRNERR_RANGE_SECTION_ORDER, static_cast<long long>(lr->line_number));
  }
  // Errors in the loop break instead of returning, so the working arrays are released on every
  // path.
  mem_free(r->a, &w.lb);
  mem_free(r->a, &w.ub);
  mem_free(r->a, &w.flags);
  mem_free(r->a, &w.touched);
  return st;
}

// Sorts every column's entries by row (only columns out of order) and reports
// each row that a column names twice; the reading fails after every column is
// checked.
int sort_column_entries(MpsReader *r) {
  // Has to run before mps_assemble, while the row numbers in the matrix still match the row names
  // used in the messages.
  Environment *env = r->lr.env;
  int st = 0;
  for (int j = 0; j < r->ncols; ++j) {
    int64_t b = r->colbeg[j], e = r->colbeg[j + 1];
    bool sorted = true;
    // Asks for strictly rising rows, so a repeated row also counts as out of order. Rows 3, 1, 3
    // become 1, 3, 3 after the sort, and the repeat shows as equal neighbours.
    for (int64_t k = b + 1; k < e && sorted; ++k) sorted = r->matind[k - 1] < r->matind[k];
    if (sorted) continue;
    mps_sort_pairs_by_key(e - b, r->matind + b, r->matval + b, r->counter);
    for (int64_t k = b + 1; k < e; ++k)
      if (r->matind[k] == r->matind[k - 1])
        st = mps_print_error(env, VRNERR_COL_ROW_REPEATS, util_get_name(r->colnames, j),
                             util_get_name(r->rownames, r->matind[k]));
  }
  clk_charge(r->counter, static_cast<uint64_t>(r->nnz));
  return st;
}

void free_reader(MpsReader *r) {
  Allocator *a = r->a;
  MpsLineReader *lr = &r->lr;
  mem_free(a, &lr->line);
  mem_free(a, &lr->classes);
  // The name fields and the number buffers lie in one block that begins at field[0], so this
  // releases them together; the loops below just clear the pointers.
  mem_free(a, &lr->field[0]);
  for (char *&f : lr->field) f = nullptr;
  for (char *&f : lr->number) f = nullptr;
  for (char **b : {&r->probname, &r->objname, &r->rhsname, &r->rngname, &r->bndname, &r->refrow}) mem_free(a, b);
  mem_free(a, &r->rtype);
  mem_free(a, &r->rhs);
  mem_free(a, &r->rng);
  mem_free(a, &r->rowmap);
  util_free_name_set(a, &r->rownames);
  mem_free(a, &r->obj);
  mem_free(a, &r->lb);
  mem_free(a, &r->ub);
  mem_free(a, &r->ctype);
  mem_free(a, &r->colbeg);
  mem_free(a, &r->colrun);
  util_free_name_set(a, &r->colnames);
  mem_free(a, &r->matind);
  mem_free(a, &r->matval);
  mem_free(a, &r->sostype);
  mem_free(a, &r->sosbeg);
  util_free_name_set(a, &r->sosnames);
  mem_free(a, &r->memcol);
  mem_free(a, &r->memwt);
  mem_free(a, &r->qbeg);
  mem_free(a, &r->qcnt);
  mem_free(a, &r->qind);
  mem_free(a, &r->qval);
  qc_free_qconstr_set(lr->env, &r->qconstrs);
  mem_free(a, &r->qc_of_row);
  mem_free(a, &r->indvar);
  mem_free(a, &r->indkind);
  // Arrays handed to the output are null by now, so after a successful reading this function
  // releases what was left behind.
  io_free_pwl_records(lr->env, r->npwl, &r->pwl);
  r->npwl = 0;
  lpf_free_row_accumulator(lr->env, &r->usercuts);
  lpf_free_row_accumulator(lr->env, &r->lazycons);
  lpf_free_row_accumulator(lr->env, &r->indicators);
}

int setup(MpsReader *r) {
  Allocator *a = r->a;
  MpsLineReader *lr = &r->lr;
  lr->line = static_cast<char *>(mem_alloc(a, MPS_LINE_BUFFER));
  lr->classes = static_cast<unsigned char *>(mem_alloc(a, 256));
  // Five name fields followed by two number buffers. A number buffer is as long as a line, so a
  // number field is not cut to the length of a name.
  char *block = static_cast<char *>(mem_alloc(a, 5 * MPS_NAME_FIELD + 2 * MPS_LINE_BUFFER));
  if (!lr->line || !lr->classes || !block) {
    // The block is not yet reachable from the reader, so free_reader could not release it; the
    // other two already are.
    mem_free(a, &block);
    return VRNERR_NO_MEMORY;
  }
  lr->line[0] = '\0';
  for (int k = 0; k < 5; ++k) {
    lr->field[k] = block + k * MPS_NAME_FIELD;
    lr->field[k][0] = '\0';
  }
  for (int k = 0; k < 2; ++k) {
    lr->number[k] = block + 5 * MPS_NAME_FIELD + k * MPS_LINE_BUFFER;
    lr->number[k][0] = '\0';
  }
  mps_init_char_classes(lr->classes);
  for (char **b : {&r->probname, &r->objname, &r->rhsname, &r->rngname, &r->bndname, &r->refrow}) {
    *b = static_cast<char *>(mem_alloc(a, MPS_NAME_FIELD));
    if (!*b) return VRNERR_NO_MEMORY;
    (*b)[0] = '\0';
  }
  const LpParams *p = lr->env->lp_params;
  r->rowcap = p->rowreadlim > 1 ? p->rowreadlim : 1;
  r->rtype = static_cast<char *>(mem_alloc(a, static_cast<size_t>(r->rowcap)));
  int st = 0;
  r->rownames = util_create_name_set(a, r->rowcap, 17 * static_cast<int64_t>(r->rowcap), 'c', 0, &st);
  if (!r->rtype || !r->rownames) return st ? st : VRNERR_NO_MEMORY;
  util_set_name_growth_mode(r->rownames, 0);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

int mps_next_data_line(MpsLineReader *lr) {
  int st = 0;
  int got = mps_read_data_line(lr->env, lr->stream, lr->line, lr->classes, &lr->line_number, &st);
  if (st) lr->status = st;
  return got && is_blank_byte(lr->line[0]);
}

// Just the beginning of the line is compared, without regard to case, so text after the keyword
// does not matter.
bool mps_line_begins(const MpsLineReader *lr, const char *keyword) {
  return util_is_prefix_nocase(keyword, lr->line);
}

bool mps_grow_capacity(int64_t *cap, int64_t step, int64_t limit) {
  int64_t c = *cap;
  if (c >= limit) return false;
  // Small arrays double and large ones grow by a fixed step. With a step of 30000, a capacity of
  // 100 becomes 201 and 40000 becomes 70000. Comparing with limit - step avoids an overflow in the
  // sum.
  int64_t g = c < step ? 2 * c + 1 : (c > limit - step ? limit : c + step);
  if (g > limit) g = limit;
  *cap = g;
  return true;
}

bool mps_resize(Allocator *a, void **block, int64_t n, size_t size) {
  // Asks for at least one element, so a null result means failure and not an empty block.
  if (n < 1) n = 1;
  if (static_cast<uint64_t>(n) > SIZE_MAX / size) return false;
  // The caller's pointer changes on success alone, so after a failure the old block is still valid
  // and still owned.
  void *q = mem_realloc(a, *block, static_cast<size_t>(n) * size);
  if (!q) return false;
  *block = q;
  return true;
}

// ---------------------------------------------------------------------------
// Driver

int mps_read_file(Environment *env, const char *file_name, IoStream *stream, int want_q, ProblemImage *out) {
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  if (!file_name || !out || !stream) return VRNERR_NULL_POINTER;
  // Cleared first, because the failure path at the end releases the image whatever had been filled
  // in by then.
  std::memset(out, 0, sizeof *out);
  MpsReader r;
  // Null pointers throughout let free_reader run after a failure at any stage, including one
  // inside setup.
  std::memset(&r, 0, sizeof r);
  r.lr.env = env;
  r.lr.stream = stream;
  r.a = env->allocator;
  r.counter = env_counter(env);
  r.report = env->lp_params->read_report;
  r.want_q = want_q;
  r.objsen = 1;
  int st = setup(&r);
  if (!st) st = read_header(&r);
  if (!st && !mps_line_begins(&r.lr, "ROWS"))
    st = mps_print_error(env, VRNERR_NO_ROWS_SECTION, static_cast<long long>(r.lr.line_number));
  if (!st) st = mps_read_row_lines(&r, false);
  if (!st) {
    // Marks where the rows of ROWS end, before cuts and lazy constraints are appended behind them.
    r.nrows_rows = r.nrows;
    st = mps_read_cut_rows(&r, "USERCUTS", &r.cut_begin, &r.cut_end);
  }
  if (!st) st = mps_read_cut_rows(&r, "LAZYCONS", &r.lazy_begin, &r.lazy_end);
  // Must stand between the row sections and COLUMNS: it builds the row index, removes the
  // objective and allocates the row arrays that the later sections fill.
  if (!st) st = choose_objective(&r);
  if (!st) st = alloc_columns(&r);
  if (!st) st = read_columns(&r);
  if (!st) st = read_rhs(&r);
  if (!st) st = read_ranges(&r);
  if (!st) st = read_bounds(&r);
  if (!st) st = mps_read_sos(&r);
  if (!st) st = mps_read_quadratic_sections(&r);
  if (!st) st = mps_read_indicators(&r);
  if (!st && mps_line_begins(&r.lr, "PWLNAM")) st = mps_read_pwl(&r);
  if (!st) {
    // A file that simply stops is accepted with a warning, whereas another section line in this
    // place is an error.
    if (r.lr.line[0] == '\0')
      msg_printf(env, env->channel_ptr[1], "Warning, line %lld:  'ENDATA' missing.\n",
                 static_cast<long long>(r.lr.line_number));
    else if (!mps_line_begins(&r.lr, "ENDATA"))
      st = mps_print_error(env, VRNERR_BAD_SECTION_ENDATA, static_cast<long long>(r.lr.line_number));
  }
  if (!st) st = sort_column_entries(&r);
  if (!st) st = mps_assemble(&r, out);
  // Comes before the reader is released and runs on failure too, so truncations are summed up in
  // either case.
  if (r.lr.truncations > 20)
    msg_printf(env, env->channel_ptr[1], "%lld truncation warning messages not printed.\n",
               static_cast<long long>(r.lr.truncations - 20));
  // The output owns what was moved to it, so the reader goes on success and failure alike; the
  // image is released just on failure.
  free_reader(&r);
  if (st) io_free_problem_image(env, out);
  return st;
}
