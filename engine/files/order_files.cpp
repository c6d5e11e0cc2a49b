// order_files: priority-order and solution-pool filter files (format: order_files.h).
//
// Both readers read the whole file into arrays of their own before the
// problem is touched, so a file that fails to read changes nothing.  A column
// is found through the sorted name index of the line-file kit; a per-column
// position map (reset for the previous filter's entries only) finds a column
// listed twice, which keeps its place and takes the later values.
#include "files/order_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/linefile.h"
#include "files/mpsutil.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"

namespace {

// The end of the string counts as blank, so a test of a direction character on a short line needs
// no case of its own.
bool blank_or_end(char c) { return c == 0 || mps_is_blank(static_cast<unsigned char>(c)); }
// ASCII letters only and independent of the locale: 'u' (117) becomes 'U' (85), and bytes outside
// a..z come back unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Width of the name field of the writers: the longest column name, or the
// digits of the column count plus one without names; at least 18.
int name_width(const ProblemData *d) {
  // For example, 250 columns without names give 3 digits plus 1, so 4, which the floor raises to
  // 18; a longest name of 40 bytes gives 40. The upper limit keeps a padded name inside the
  // writers' field buffers of MPS_NAME_FIELD + 8 bytes.
  int w = 0;
  if (d->colname) {
    for (int j = 0; j < d->ncols; ++j) w = std::max<int>(w, static_cast<int>(std::strlen(d->colname[j])));
  } else {
    char b[16];
    // snprintf returns the digit count; the extra 1 is for the letter 'x' that col_name puts
    // before the number.
    w = std::snprintf(b, sizeof b, "%d", d->ncols) + 1;
  }
  return std::min(std::max(w, 18), MPS_NAME_FIELD - 1);
}

// Returns either the problem's own string or buf, so the result is good only while both live and
// until buf is filled again. buf must hold 24 bytes; column index 0 gives "x1".
const char *col_name(const ProblemData *d, int j, char *buf) {
  if (d->colname && d->colname[j]) return d->colname[j];
  std::snprintf(buf, 24, "x%d", j + 1);
  return buf;
}

// ---------------------------------------------------------------------------
// Order files

int read_order(Environment *env, IoStream *stream, int ncols, const char *const *colnames, int *count, int *ind,
               int *pri, int *dir) {
  // ind, pri and dir must have room for ncols entries: each column takes at most one slot, however
  // often the file lists it. From linefile_open on, nothing returns early; st guards every later
  // step, and the single exit at the end frees the buffers and closes the reader.
  if (!lp_env_is_valid(env)) return VRNERR_NO_ENVIRONMENT;
  // Zeroed before the other checks, so a call refused for its arguments still leaves a count of 0.
  // Once the reading has begun, the count set at the end is the number of slots filled, also when
  // a line failed.
  if (count) *count = 0;
  if (!count || !ind || !pri || !dir) return VRNERR_NULL_POINTER;
  if (!colnames) return 1219;
  if (ncols < 0) return VRNERR_BAD_ARGUMENT;
  LineFileReader r;
  int st = linefile_open(&r, env, stream, colnames, ncols);
  int *position = mem_alloc_n<int>(env, ncols);
  if (!st && !position) st = VRNERR_NO_MEMORY;
  // -1 marks a column not yet listed, since 0 is a valid slot.
  for (int j = 0; !st && j < ncols; ++j) position[j] = -1;
  clk_charge(env_counter(env), static_cast<uint64_t>(ncols));
  if (!st) st = linefile_header(&r);
  bool ended = false;
  int n = 0;
  char name[MPS_NAME_FIELD];
  char *num = mem_alloc_n<char>(env, MPS_LINE_BUFFER);
  if (!st && !num) st = VRNERR_NO_MEMORY;
  while (!st && linefile_next(&r)) {
    const char *buf = r.buf;
    // Entry lines start with a blank. A line with text in its first byte ends the data whatever it
    // says; only ENDATA sets the flag that linefile_finish receives.
    if (!mps_is_blank(static_cast<unsigned char>(buf[0]))) {
      ended = util_is_prefix_nocase("ENDATA", buf);
      break;
    }
    // The layout is fixed up to the name: direction in bytes 1 and 2, name from byte 4. In " UP x1
    // 5" these are 'U', 'P' and the 'x'. A line of 4 bytes or fewer passes its terminator instead,
    // so the name is read from an empty text.
    const size_t len = std::strlen(buf);
    const char *p = mps_read_name_field(env, len > 4 ? buf + 4 : buf + len, name, r.classes, r.line, &r.warnings);
    const int j = linefile_find(&r, name);
    // An unknown name costs a warning and its line, not the read. The skip comes before the
    // direction and the priority are looked at, so errors in those fields are reported for known
    // columns only.
    if (j < 0) {
      linefile_warn(&r, "Warning, line %lld: '%.255s' is not a variable.\n", static_cast<long long>(r.line), name);
      continue;
    }
    int direction = 0;
    // The direction counts only when both bytes are filled; otherwise it stays 0, neither up nor
    // down. The length test keeps buf[2] inside the line.
    if (len > 2 && !blank_or_end(buf[1]) && !blank_or_end(buf[2])) {
      const char a = upper(buf[1]), b = upper(buf[2]);
      if (a == 'U' && b == 'P') direction = 1;
      else if (a == 'D' && b == 'N') direction = -1;
      else {
        st = mps_print_error(env, 3012, static_cast<long long>(r.line), a, b);
        break;
      }
    }
    p = mps_read_number_field(env, p, num, r.classes);
    double v = 0.0;
    // An empty number field is not an error: v stays 0 and the column gets priority 0.
    if (num[0]) st = mps_parse_number(env, num, r.classes, r.line, &v);
    if (st) break;
    // This message carries the count of distinct columns stored so far, where the others carry the
    // line number.
    if (v < 0) {
      st = mps_print_error(env, 3006, static_cast<long long>(n));
      break;
    }
    // The limit of 2100000000 lies below the largest int, 2147483647, so a priority within it fits
    // the cast below. The cast drops a fraction: 7.9 is stored as 7.
    if (std::fabs(v) > 2.1e9) {
      st = mps_print_error(env, 1463, static_cast<long long>(r.line), 2100000000);
      break;
    }
    const int priority = static_cast<int>(v);
    // With the lines x1 5, x2 7, x1 9, the third finds slot 0 again: ind becomes {0, 1}, pri {9,
    // 7}, and n stays 2.
    int k = position[j];
    if (k >= 0) {
      linefile_warn(&r, "Warning, line %lld: repeated entry for '%.255s'.\n", static_cast<long long>(r.line), name);
    } else {
      k = position[j] = n++;
      ind[k] = j;
    }
    pri[k] = priority;
    dir[k] = direction;
    clk_charge(env_counter(env), 4u);
  }
  // linefile_next also ends the loop when the reader itself fails, and that failure shows only in
  // r.status. It must be taken over before the finishing step, which runs for a good read only.
  if (!st) st = r.status;
  if (!st) linefile_finish(&r, ended);
  *count = n;
  mem_free(env->allocator, &num);
  mem_free(env->allocator, &position);
  linefile_close(&r);
  return st;
}

// Common body of the file and the buffer reader; from_buffer selects the source, and only the file
// form needs a name. The stream is closed on success and failure alike, and an error of the read
// takes precedence over one of the close.
int ordread(Environment *env, const char *file_name, const char *buffer, int64_t size, bool from_buffer, int ncols,
            const char *const *colnames, int *count, int *ind, int *pri, int *dir) {
  if (count) *count = 0;
  if (!from_buffer && !file_name) return VRNERR_NULL_POINTER;
  IoStream *s = nullptr;
  int st = linefile_open_read(env, file_name, buffer, size, from_buffer, ".ord", &s);
  if (st) return st;
  st = read_order(env, s, ncols, colnames, count, ind, pri, dir);
  const int cs = io_close_stream(env->allocator, &s);
  return st ? st : cs;
}

int readcopy_order(Environment *env, vrnlp *lp, const char *file_name, const char *buffer, int64_t size,
                   bool from_buffer) {
  IoStream *s = nullptr;
  int st = linefile_open_read(env, file_name, buffer, size, from_buffer, ".ord", &s);
  if (st) return st;
  st = lp_prepare_query(env, lp);
  // Entries are matched by column name, so a problem without names cannot take an order file.
  if (!st && !lp_has_col_names(lp)) st = 1219;
  const int n = lp->data->ncols;
  int *ind = mem_alloc_n<int>(env, n), *pri = mem_alloc_n<int>(env, n), *dir = mem_alloc_n<int>(env, n);
  if (!st && (!ind || !pri || !dir)) st = VRNERR_NO_MEMORY;
  int count = 0;
  if (!st) st = read_order(env, s, n, lp->data->colname, &count, ind, pri, dir);
  // The problem is handed the order in one call, also when count is 0; the warning for an empty
  // file follows only if that call succeeded.
  if (!st) st = mip_copy_order(env, lp, count, ind, pri, dir);
  if (!st && count == 0 && env->channel_ptr[1])
    msg_printf(env, env->channel_ptr[1], "Warning:  No priority order values read or loaded.\n");
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &pri);
  mem_free(env->allocator, &dir);
  const int cs = io_close_stream(env->allocator, &s);
  return st ? st : cs;
}

int ordwrite(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp_is_mip(lp)) return VRNERR_NOT_MIP;
  PriorityOrder *order = lp->mip ? lp->mip->order : nullptr;
  PriorityOrder *generated = nullptr;
  // Without a stored order, one is generated for this write only, which needs a positive
  // mipordtype and an installed generate_order service. It is not attached to the problem:
  // generated owns it, order merely points at it, and so it is freed after the last line is
  // written.
  if (!order || order->count == 0) {
    if (env->mip_params->mipordtype <= 0 || !mip_data_services.generate_order) return VRNERR_NO_ORDER;
    if ((st = mip_create_empty_order(env, &generated))) return st;
    st = mip_data_services.generate_order(env, lp, env->mip_params->mipordtype, &generated->count,
                                          &generated->indices, &generated->priorities, &generated->directions);
    if (st) {
      mip_free_order(env, &generated);
      return st;
    }
    order = generated;
  }
  const ProblemData *d = lp->data;
  if (!d->colname && env->channel_ptr[1])
    msg_printf(env, env->channel_ptr[1], "Default variable names x1, x2 ... to be created.\n");
  IoStream *s = nullptr;
  st = linefile_open_write(env, file_name, device, &s);
  if (!st) {
    WorkCounter *wc = env_counter(env);
    io_stream_printf(env->allocator, s, "NAME          %.255s   Priority Order\n", d->name ? d->name : "");
    const int width = name_width(d);
    char field[MPS_NAME_FIELD + 8], nb[24];
    for (int k = 0; k < order->count; ++k) {
      const int dv = order->directions ? order->directions[k] : 0;
      const char *dt = dv == 1 ? "UP" : dv == -1 ? "DN" : dv == 0 ? "  " : "??";
      mps_copy_name_field(col_name(d, order->indices[k], nb), width, field, wc);
      // The format mirrors the reader's fixed layout: a blank in byte 0, the direction in bytes 1
      // and 2, a blank, then the name from byte 4. Changing the spacing here would make read_order
      // cut names at the wrong place. An order without priorities is written with zeros.
      io_stream_printf(env->allocator, s, " %s %.255s %12lld\n", dt, field,
                       static_cast<long long>(order->priorities ? order->priorities[k] : 0));
    }
    io_stream_printf(env->allocator, s, "ENDATA\n");
    st = io_close_stream(env->allocator, &s);
  }
  // Reached also when the output could not be opened. When the problem's own order was written,
  // generated is null and that order is left alone.
  mip_free_order(env, &generated);
  return st;
}

// ---------------------------------------------------------------------------
// Filter files

// The filters of one file, kept until the file has been read to its end.
struct FilterImage {
  Environment *env;
  // Filters at index count and above are unfinished. A filter's slots are filled first and count
  // is raised last, so a header line that fails is never counted.
  int count = 0, capacity = 0;
  int *kind = nullptr;          // [capacity] 1 diversity, 2 range
  double *lower = nullptr;      // [capacity] lower cutoff or bound
  double *upper = nullptr;      // [capacity] upper cutoff or bound
  // Filter k owns the entries from first[k] up to first[k + 1]; the last filter runs to entries,
  // as no closing element is stored. With first = {0, 3} and entries = 5, filter 0 has entries 0
  // to 2 and filter 1 has 3 and 4.
  int64_t *first = nullptr;     // [capacity] first entry
  int64_t entries = 0, entry_capacity = 0;
  int *column = nullptr;        // [entry_capacity]
  double *value = nullptr;      // [entry_capacity] coefficient or weight
  double *reference = nullptr;  // [entry_capacity] reference value (diversity)
  // Kept in step with the filters: the name added for filter k is fetched by index k in
  // load_filters.
  NameSet *names = nullptr;     // one name per filter
  explicit FilterImage(Environment *e) : env(e) {}
  ~FilterImage() {
    Allocator *a = env->allocator;
    mem_free(a, &kind);
    mem_free(a, &lower);
    mem_free(a, &upper);
    mem_free(a, &first);
    mem_free(a, &column);
    mem_free(a, &value);
    mem_free(a, &reference);
    util_free_name_set(a, &names);
  }
  // The image owns its arrays through plain pointers, so a copy would free them a second time.
  FilterImage(const FilterImage &) = delete;
  FilterImage &operator=(const FilterImage &) = delete;
  // Makes room for one more filter. The capacity runs 0, 10, 30, 70 and so on, up to INT32_MAX;
  // once it stands there, a further filter fails with 1012. capacity is raised only after all four
  // arrays have grown, so it never promises more than the shortest one holds.
  int grow_filters() {
    if (count < capacity) return 0;
    const int64_t cap = std::min<int64_t>(2 * static_cast<int64_t>(capacity) + 10, INT32_MAX);
    if (cap <= capacity) return 1012;
    Allocator *a = env->allocator;
    if (!mem_resize_n(a, &kind, cap) || !mem_resize_n(a, &lower, cap) || !mem_resize_n(a, &upper, cap) ||
        !mem_resize_n(a, &first, cap))
      return VRNERR_NO_MEMORY;
    capacity = static_cast<int>(cap);
    return 0;
  }
  // Grows by a fifth plus 10: 0, 10, 22, 36 and so on. The size is worked out in double and
  // checked against 9.2e18, just below the int64_t maximum, before it is converted, because
  // converting a larger value would be undefined.
  int grow_entries() {
    if (entries < entry_capacity) return 0;
    const double want = static_cast<double>(entry_capacity) * 1.2 + 10.0;
    if (want >= 9.2e18) return 1012;
    const auto cap = static_cast<int64_t>(want);
    Allocator *a = env->allocator;
    if (!mem_resize_n(a, &column, cap) || !mem_resize_n(a, &value, cap) || !mem_resize_n(a, &reference, cap))
      return VRNERR_NO_MEMORY;
    entry_capacity = cap;
    return 0;
  }
};

// A limit field: "-INF" (lower) or "+INF"/"INF" (upper) for no limit, else a
// number; an empty field is -1553.
int read_limit(LineFileReader *r, const char **p, char *field, bool lower, double *out) {
  *p = mps_read_number_field(r->env, *p, field, r->classes);
  if (!field[0]) return mps_print_error(r->env, 1553, static_cast<long long>(r->line));
  // Only the start of the field is compared, without regard to case, so "-inf" as put_limit writes
  // it and "-Infinity" both match. No limit is stored as -1e20 here and as 1e20 for an upper
  // limit.
  if (lower && util_is_prefix_nocase("-INF", field)) {
    *out = -1e20;
    return 0;
  }
  // The words are tied to their side: "inf" as a lower limit is not taken here but goes on to the
  // number parser.
  if (!lower && (util_is_prefix_nocase("+INF", field) || util_is_prefix_nocase("INF", field))) {
    *out = 1e20;
    return 0;
  }
  return mps_parse_number(r->env, field, r->classes, r->line, out);
}

int read_filters(Environment *env, vrnlp *lp, IoStream *stream, FilterImage *img) {
  const ProblemData *d = lp->data;
  // Filter entries name their columns, so a problem without column names is refused before
  // anything is allocated.
  if (!lp_has_col_names(lp)) return 1219;
  const int n = d->ncols;
  LineFileReader r;
  int st = linefile_open(&r, env, stream, d->colname, n);
  int64_t *position = mem_alloc_n<int64_t>(env, n);
  char *field = mem_alloc_n<char>(env, MPS_LINE_BUFFER);
  if (!st && (!position || !field)) st = VRNERR_NO_MEMORY;
  for (int j = 0; !st && j < n; ++j) position[j] = -1;
  if (!st) img->names = util_create_name_set(env->allocator, 1, 6, 'f', 0, &st);
  if (!st) st = linefile_header(&r);
  bool ended = false, empty_field = false;
  char name[MPS_NAME_FIELD];
  while (!st && linefile_next(&r)) {
    const char *buf = r.buf;
    clk_charge(env_counter(env), 2u);
    // Keywords are looked for at the first byte of the line, before any entry is read. An entry
    // whose name starts there with one of them would be taken for the keyword; the leading blank
    // that fltwrite puts before entries prevents this.
    const bool div = util_is_prefix_nocase("DIVFILTER", buf);
    if (div || util_is_prefix_nocase("RNGFILTER", buf)) {
      if ((st = img->grow_filters())) break;
      // Clears the map for the filter just ended, so that the new one may list the same columns
      // without a warning. Walking its entries costs their number, not the number of columns, for
      // each filter line.
      if (img->count > 0)
        for (int64_t q = img->first[img->count - 1]; q < img->entries; ++q) position[img->column[q]] = -1;
      clk_charge(env_counter(env), 2u * static_cast<uint64_t>(img->count > 0 ? img->entries - img->first[img->count - 1] : 0));
      const int k = img->count;
      img->kind[k] = div ? 1 : 2;
      img->first[k] = img->entries;
      // Both keywords are 9 bytes long; the name follows, then the lower and the upper limit.
      const char *p = buf + 9;
      if (blank_or_end(*p) && !*p) {
        st = mps_print_error(env, 1617, static_cast<long long>(r.line), "");
        break;
      }
      p = mps_read_name_field(env, p, name, r.classes, r.line, &r.warnings);
      if (!name[0]) {
        st = mps_print_error(env, 1617, static_cast<long long>(r.line), "");
        break;
      }
      const char *nm = name;
      if ((st = util_add_names(env->allocator, img->names, 1, &nm))) break;
      if ((st = read_limit(&r, &p, field, true, &img->lower[k]))) break;
      if ((st = read_limit(&r, &p, field, false, &img->upper[k]))) break;
      img->count = k + 1;
      continue;
    }
    if (util_is_prefix_nocase("ENDATA", buf)) {
      ended = true;
      break;
    }
    const char *p = mps_read_name_field(env, buf, name, r.classes, r.line, &r.warnings);
    if (img->count == 0) {
      // An entry before the first filter line belongs to no filter.
      st = mps_print_error(env, 1553, static_cast<long long>(r.line));
      break;
    }
    // An unknown column is dropped with a warning. A filter whose names are all unknown therefore
    // stays in the image with no entries.
    const int j = linefile_find(&r, name);
    if (j < 0) {
      linefile_warn(&r, "Warning, line %lld: '%.255s' is not a variable.\n", static_cast<long long>(r.line), name);
      continue;
    }
    // Missing numbers stay 0. They are only noted in empty_field, so that one warning after the
    // loop covers the whole file.
    double v = 0.0, ref = 0.0;
    p = mps_read_number_field(env, p, field, r.classes);
    if (!field[0]) empty_field = true;
    else if ((st = mps_parse_number(env, field, r.classes, r.line, &v))) break;
    // Only a diversity filter has a second number, the reference value. For a range filter the
    // rest of the line is not read and the stored reference is 0.
    if (img->kind[img->count - 1] == 1) {
      p = mps_read_number_field(env, p, field, r.classes);
      if (!field[0]) empty_field = true;
      else if ((st = mps_parse_number(env, field, r.classes, r.line, &ref))) break;
    }
    // The map holds indices into the entry arrays of the whole image, not places within a filter.
    // If the current filter starts at entry 3 and x2 is its second column, position of x2 is 4,
    // and a repeated x2 overwrites entry 4.
    int64_t q = position[j];
    if (q >= 0) {
      linefile_warn(&r, "Warning, line %lld: repeated entry for '%.255s'.\n", static_cast<long long>(r.line), name);
    } else {
      if ((st = img->grow_entries())) break;
      q = position[j] = img->entries++;
      img->column[q] = j;
    }
    img->value[q] = v;
    img->reference[q] = ref;
  }
  if (!st) st = r.status;
  if (!st) {
    if (empty_field && env->channel_ptr[1])
      msg_printf(env, env->channel_ptr[1], "Warning:  Empty numeric fields read as zeros.\n");
    linefile_finish(&r, ended);
  }
  mem_free(env->allocator, &position);
  mem_free(env->allocator, &field);
  linefile_close(&r);
  return st;
}

// The problem's filters become those of the image.  A filter left without
// entries (every name it listed was no column) is added as such: its arrays
// are then empty ones, never null.
int load_filters(Environment *env, vrnlp *lp, FilterImage *img) {
  // A diversity filter takes binary columns only: a file that lists another
  // fails before the problem's filters are deleted.
  const char *ctype = lp->data->ctype;
  // The check runs over all filters before the first deletion, so a refusal leaves the problem as
  // it was. Range filters are passed over, and without column types there is nothing to compare.
  for (int k = 0; k < img->count; ++k) {
    if (img->kind[k] != 1) continue;
    const int64_t e = k + 1 < img->count ? img->first[k + 1] : img->entries;
    for (int64_t q = img->first[k]; q < e; ++q)
      if (ctype && ctype[img->column[q]] != 'B') return VRNERR_FILTER_VARIABLE_TYPE;
  }
  // The new filters replace the held ones rather than join them; indices 0 to held - 1 cover the
  // full set. An image without filters thus leaves the problem with none.
  const int held = mip_pool_num_filters(env, lp);
  int st = held > 0 ? mip_pool_delete_filters(env, lp, 0, held - 1) : 0;
  int no_column = 0;
  double no_value = 0.0;
  for (int k = 0; k < img->count && !st; ++k) {
    const int64_t b = img->first[k], e = k + 1 < img->count ? img->first[k + 1] : img->entries;
    const int cnt = static_cast<int>(e - b);
    const char *name = util_get_name(img->names, k);
    const int *column = cnt > 0 ? img->column + b : &no_column;
    const double *value = cnt > 0 ? img->value + b : &no_value;
    const double *reference = cnt > 0 ? img->reference + b : &no_value;
    st = img->kind[k] == 1
             ? mip_pool_add_div_filter(env, lp, img->lower[k], img->upper[k], cnt, column, value, reference, name)
             : mip_pool_add_rng_filter(env, lp, img->lower[k], img->upper[k], cnt, column, value, name);
    clk_charge(env_counter(env), 4u);
  }
  return st;
}

// Opens the source and leaves the work to io_read_filter_stream, which also prepares the problem.
// The stream is closed in either case, and the first failure is the one returned.
int readcopy_filters(Environment *env, vrnlp *lp, const char *file_name, const char *buffer, int64_t size,
                     bool from_buffer) {
  IoStream *s = nullptr;
  int st = linefile_open_read(env, file_name, buffer, size, from_buffer, ".flt", &s);
  if (st) return st;
  st = io_read_filter_stream(env, lp, s);
  const int cs = io_close_stream(env->allocator, &s);
  return st ? st : cs;
}

// A limit as the filter files write it: the no-limit word only where the
// reader takes it back (a lower limit of +1e20 stays a number).
int put_limit(Environment *env, IoStream *s, double v, bool lower) {
  if (lower && v <= -1e20) return io_stream_puts(env->allocator, "-inf", s);
  if (!lower && v >= 1e20) return io_stream_puts(env->allocator, "inf", s);
  char text[64];
  // 17 significant digits are enough for a finite double to read back as the same value; 0.1 is
  // written as 0.10000000000000001.
  const int st = io_format_double(text, ".17g", env->lp_params->datacheck, nullptr, v);
  if (st) return st;
  return io_stream_puts(env->allocator, text, s);
}

int fltwrite(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  if (!lp_is_mip(lp)) return VRNERR_NOT_MIP;
  const ProblemData *d = lp->data;
  const int n = d->ncols;
  const int count = mip_pool_num_filters(env, lp);
  if (!d->colname && env->channel_ptr[1])
    msg_printf(env, env->channel_ptr[1], "Default variable names x1, x2 ... to be created.\n");
  if (count > 0 && !mip_pool_has_filter_names(lp) && env->channel_ptr[1])
    msg_printf(env, env->channel_ptr[1], "Default filter names f1, f2 ... to be created.\n");
  IoStream *s = nullptr;
  st = linefile_open_write(env, file_name, device, &s);
  if (st) return st;
  // Work arrays shared by all filters in turn, each with one place per column; n is passed to the
  // queries below as the space available.
  int *ind = mem_alloc_n<int>(env, n);
  double *val = mem_alloc_n<double>(env, n), *ref = mem_alloc_n<double>(env, n);
  if (!ind || !val || !ref) st = VRNERR_NO_MEMORY;
  if (!st) io_stream_printf(env->allocator, s, "NAME          %.255s   Filters\n", d->name ? d->name : "");
  const int width = name_width(d);
  WorkCounter *wc = env_counter(env);
  char field[MPS_NAME_FIELD + 8], nb[24], fb[24];
  for (int k = 0; k < count && !st; ++k) {
    int type = 0, cnt = 0, surplus = 0;
    double lo = 0, up = 0;
    st = mip_pool_filter_type(env, lp, &type, k);
    // The kind must be known first, as the two kinds have queries of their own and only a
    // diversity filter fills ref.
    if (!st)
      st = type == 1 ? mip_pool_get_div_filter(env, lp, &lo, &up, &cnt, ind, val, ref, n, &surplus, k)
                     : mip_pool_get_rng_filter(env, lp, &lo, &up, &cnt, ind, val, n, &surplus, k);
    if (st) break;
    io_stream_printf(env->allocator, s, "%s  %s  ", type == 1 ? "DIVFILTER" : "RNGFILTER", mip_pool_filter_name_or_default(lp, k, fb));
    // The limits follow the name on the same line, lower before upper, which is the order in which
    // read_filters takes them.
    if ((st = put_limit(env, s, lo, true))) break;
    io_stream_puts(env->allocator, "  ", s);
    if ((st = put_limit(env, s, up, false))) break;
    io_stream_putc(s, '\n', 1);
    for (int q = 0; q < cnt; ++q) {
      mps_copy_name_field(col_name(d, ind[q], nb), width, field, wc);
      io_stream_printf(env->allocator, s, " %.255s ", field);
      io_stream_put_double(env, s, ".17g", val[q]);
      if (type == 1 && ref[q] < 1e20) {
        io_stream_puts(env->allocator, "  ", s);
        io_stream_put_double(env, s, ".17g", ref[q]);
      }
      io_stream_putc(s, '\n', 1);
    }
  }
  // ENDATA is written only after every filter went out, so an output broken off by an error lacks
  // its end line. The close and the frees below run either way.
  if (!st) io_stream_printf(env->allocator, s, "ENDATA\n");
  const int cs = io_close_stream(env->allocator, &s);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &ref);
  return st ? st : cs;
}

}  // namespace

// Works on a stream the caller has opened and closes afterwards, as ordread does. indices,
// priorities and directions need room for ncols entries each.
int io_read_order_stream(Environment *env, IoStream *stream, int ncols, const char *const *colnames, int *count,
                         int *indices, int *priorities, int *directions) {
  return read_order(env, stream, ncols, colnames, count, indices, priorities, directions);
}

int io_ordread_file(Environment *env, const char *file_name, int ncols, const char *const *colnames, int *count,
                    int *indices, int *priorities, int *directions) {
  return ordread(env, file_name, nullptr, 0, false, ncols, colnames, count, indices, priorities, directions);
}

int io_ordread_buffer(Environment *env, const char *buffer, int64_t size, int ncols, const char *const *colnames,
                      int *count, int *indices, int *priorities, int *directions) {
  return ordread(env, nullptr, buffer, size, true, ncols, colnames, count, indices, priorities, directions);
}

int io_readcopy_order_file(Environment *env, vrnlp *lp, const char *file_name) {
  return readcopy_order(env, lp, file_name, nullptr, 0, false);
}

int io_readcopy_order_buffer(Environment *env, vrnlp *lp, const char *buffer, int64_t size) {
  return readcopy_order(env, lp, nullptr, buffer, size, true);
}

int io_ordwrite_file(Environment *env, vrnlp *lp, const char *file_name) {
  return ordwrite(env, lp, file_name, nullptr);
}

int io_ordwrite_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  // In ordwrite a null device means writing the named file, so without this test a missing device
  // would open a file instead of failing.
  if (!device) return VRNERR_NULL_POINTER;
  return ordwrite(env, lp, file_name, device);
}

int io_read_filter_stream(Environment *env, vrnlp *lp, IoStream *stream) {
  int st = lp_prepare_query(env, lp);
  if (st) return st;
  // The image lives on the stack and its destructor frees the arrays, whether the read, the type
  // check or the loading ends the work.
  FilterImage img(env);
  st = read_filters(env, lp, stream, &img);
  if (!st) st = load_filters(env, lp, &img);
  return st;
}

int io_readcopy_filters_file(Environment *env, vrnlp *lp, const char *file_name) {
  return readcopy_filters(env, lp, file_name, nullptr, 0, false);
}

int io_readcopy_filters_buffer(Environment *env, vrnlp *lp, const char *buffer, int64_t size) {
  return readcopy_filters(env, lp, nullptr, buffer, size, true);
}

int io_fltwrite_file(Environment *env, vrnlp *lp, const char *file_name) {
  return fltwrite(env, lp, file_name, nullptr);
}

int io_fltwrite_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  // As in the order writer, a null device further down would select the named file.
  if (!device) return VRNERR_NULL_POINTER;
  return fltwrite(env, lp, file_name, device);
}
