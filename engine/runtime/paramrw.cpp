// paramrw: reading and writing parameter files (see paramrw.h).
#include "runtime/paramrw.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "io/ioconv.h"
#include "io/iodev.h"
#include "runtime/mem.h"
#include "runtime/message.h"
#include "io/numfmt.h"
#include "runtime/param.h"
#include "runtime/paramset.h"
#include "io/stream.h"

namespace {

constexpr int ST_NO_MEMORY = 1001;
constexpr int ST_NULL_POINTER = 1004;
constexpr int ST_NO_FILE_NAME = 1421;
constexpr int ST_CANNOT_WRITE = 1422;
constexpr int ST_BAD_NUMBER = 1434;
constexpr int ST_LINE_TOO_LONG = 1464;
constexpr int ST_NOT_ENOUGH_ENTRIES = 1660;
constexpr int ST_BAD_HEADER = 1661;

constexpr int P_SCRIND = 1035;
constexpr int P_CPUMASK = 1144;
constexpr int P_MIPCBREDLP = 2055;

constexpr const char *HEADER_PREFIX = "VIRNO Parameter File Version";
constexpr int64_t LINE_BUFFER_BYTES = PRM_FILE_LINE_BYTES + 1;
constexpr size_t OUT_LINE_BYTES = 2048;   // name column, blank, quoted text of 512 bytes as %xx

vrnchannel *error_channel(Environment *env) { return env->channel_ptr[0]; }
vrnchannel *warning_channel(Environment *env) { return env->channel_ptr[1]; }

// Prints a status text with its placeholders filled on the error channel.
void print_status(Environment *env, int code, ...) {
  char format[1024];
  std::snprintf(format, sizeof format, "%s", err_format_message(env, code));
  va_list args;
  va_start(args, code);
  msg_vprintf(env, error_channel(env), format, args);
  va_end(args);
}

// Prints the line of a status whose text has no placeholders with a detail
// after it (the detail's own placeholders filled from the arguments).
void print_status_detail(Environment *env, int code, const char *detail, ...) {
  char format[1024];
  std::snprintf(format, sizeof format, "%s", err_format_message_detail(env, code, detail));
  va_list args;
  va_start(args, detail);
  msg_vprintf(env, error_channel(env), format, args);
  va_end(args);
}

// --- writing -------------------------------------------------------------------

// Where parameter lines go: a stream or a channel.
struct LineSink {
  IoStream *stream;      // written with io_stream_puts when set
  vrnchannel *channel;   // else printed on this channel
};

int sink_put(Environment *env, const LineSink &sink, const char *line) {
  if (sink.stream) return io_stream_puts(env->allocator, line, sink.stream);
  msg_printf(env, sink.channel, "%s", line);
  return 0;
}

// A string value as written: bytes 1..31, '"', '%', 127 and 128..255 as %xx.
void escape_text(const char *text, char *out) {
  static const char digits[] = "0123456789abcdef";
  size_t n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    unsigned char c = *p;
    if (c < 32 || c == '"' || c == '%' || c >= 127) {
      out[n++] = '%';
      out[n++] = digits[c >> 4];
      out[n++] = digits[c & 15];
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  out[n] = '\0';
}

// Formats the line of one parameter: the name column (the number for a hidden
// parameter), a blank and the value.
int format_param_line(Environment *env, int number, int name_choice, char *line) {
  int type = 0, hidden = 0;
  int status = prm_get_type(number, &type);
  if (status == 0) status = prm_is_hidden(number, &hidden);
  if (status != 0) return status;
  char name[64];
  if (hidden)
    std::snprintf(name, sizeof name, "%d", number);
  else
    status = name_choice ? prm_get_hier_name(number, name) : prm_get_name(number, name);
  if (status != 0) return status;
  switch (type) {
    case VRN_PARAMTYPE_INT: {
      int32_t v = 0;
      status = prm_get_int(env, number, &v);
      if (status == 0) std::snprintf(line, OUT_LINE_BYTES, "%-48s %-d\n", name, v);
      break;
    }
    case VRN_PARAMTYPE_LONG: {
      int64_t v = 0;
      status = prm_get_long(env, number, &v);
      if (status == 0) std::snprintf(line, OUT_LINE_BYTES, "%-48s %-lld\n", name, static_cast<long long>(v));
      break;
    }
    case VRN_PARAMTYPE_DOUBLE: {
      double v = 0;
      status = prm_get_double(env, number, &v);
      char text[64];
      if (status == 0) status = io_format_double(text, "-.17g", env->lp_params->datacheck != 0, nullptr, v);
      if (status == 0) std::snprintf(line, OUT_LINE_BYTES, "%-48s %s\n", name, text);
      break;
    }
    default: {
      char value[PRM_STR_BYTES];
      status = prm_get_str(env, number, value);
      char escaped[3 * PRM_STR_BYTES + 1];
      if (status == 0) {
        escape_text(value, escaped);
        std::snprintf(line, OUT_LINE_BYTES, "%-48s \"%s\"\n", name, escaped);
      }
      break;
    }
  }
  return status;
}

bool is_excluded(int number, int count, const int *numbers) {
  for (int i = 0; i < count; i++)
    if (numbers[i] == number) return true;
  return false;
}

// Lines of every non-default parameter (hidden ones included, 1053 never) in
// ascending number, skipping screen output, the child marker of the CPU mask
// and the excluded numbers.
int put_nondefault_lines(Environment *env, const LineSink &sink, int name_choice, int exclusion_count,
                         const int *exclusions) {
  int count = 0, surplus = 0;
  prm_list_changed_all(env, &count, nullptr, 0, &surplus);
  int changed = -surplus;
  if (changed <= 0) return 0;
  int *numbers = static_cast<int *>(mem_alloc(env->allocator, sizeof(int) * static_cast<size_t>(changed)));
  if (!numbers) return ST_NO_MEMORY;
  int status = prm_list_changed_all(env, &count, numbers, changed, &surplus);
  char *line = static_cast<char *>(mem_alloc(env->allocator, OUT_LINE_BYTES));
  if (!line) status = ST_NO_MEMORY;
  for (int i = 0; i < count && status == 0; i++) {
    int number = numbers[i];
    if (number == P_SCRIND) continue;
    if (number == P_CPUMASK && std::strcmp(env->lp_params->cpumask, "badmask") == 0) continue;
    if (is_excluded(number, exclusion_count, exclusions)) continue;
    status = format_param_line(env, number, name_choice, line);
    if (status == 0) status = sink_put(env, sink, line);
  }
  mem_free(env->allocator, &line);
  mem_free(env->allocator, &numbers);
  return status;
}

// Header and lines onto an open stream, then the stream closed; the first
// failure, else the close status.
int write_and_close(Environment *env, IoStream **stream) {
  char header[128];
  std::snprintf(header, sizeof header, "%s %s\n", HEADER_PREFIX, env->version_text ? env->version_text : "");
  int status = io_stream_puts(env->allocator, header, *stream);
  if (status == 0) status = put_nondefault_lines(env, LineSink{*stream, nullptr}, 1, 0, nullptr);
  int close_status = io_close_stream(env->allocator, stream);
  return status != 0 ? status : close_status;
}

// --- reading -------------------------------------------------------------------

// Reads the file's lines one by one.  A piece that ends without a line feed is
// either the last line of the data or part of an over-long line; the next read
// tells which.
struct LineReader {
  IoStream *stream;     // source
  char *buf;            // current line (LINE_BUFFER_BYTES)
  char *ahead;          // look-ahead piece (LINE_BUFFER_BYTES)
  int64_t line_no;      // number of the current line, from 1
  int64_t scanned;      // characters read so far
};

// Next line into r->buf; *got false at the end of the data.
int next_line(Environment *env, LineReader *r, bool *got) {
  int64_t stored = 0;
  int status = io_stream_read_line(r->buf, LINE_BUFFER_BYTES, &stored, r->stream);
  if (status != 0) return status;
  *got = stored > 0;
  if (!*got) return 0;
  r->line_no++;
  r->scanned += stored;
  if (r->buf[stored - 1] == '\n') return 0;
  int64_t more = 0;
  status = io_stream_read_line(r->ahead, LINE_BUFFER_BYTES, &more, r->stream);
  if (status != 0) return status;
  // The end of the data, or only the line feed left over: the line is complete.
  if (more == 0 || std::strcmp(r->ahead, "\n") == 0 || std::strcmp(r->ahead, "\r\n") == 0) {
    r->scanned += more;
    return 0;
  }
  print_status(env, ST_LINE_TOO_LONG, static_cast<long long>(r->line_no));
  return -ST_LINE_TOO_LONG;
}

// Cuts the line at a '#' outside double quotes.
void remove_comment(char *line) {
  bool quoted = false;
  for (char *p = line; *p; p++) {
    if (*p == '"') quoted = !quoted;
    if (*p == '#' && !quoted) {
      *p = '\0';
      return;
    }
  }
}

char *skip_space(char *p) {
  while (*p && prm_is_space(static_cast<unsigned char>(*p))) p++;
  return p;
}

char *skip_token(char *p) {
  while (*p && !prm_is_space(static_cast<unsigned char>(*p))) p++;
  return p;
}

// The header: "VIRNO Parameter File Version" in the first column, white space and
// the version word.  The version word is copied into `version` (64 bytes).
bool parse_header(char *line, char *version) {
  size_t n = std::strlen(HEADER_PREFIX);
  if (std::strncmp(line, HEADER_PREFIX, n) != 0) return false;
  char *p = line + n;
  if (!prm_is_space(static_cast<unsigned char>(*p))) return false;
  p = skip_space(p);
  char *end = skip_token(p);
  if (end == p) return false;
  size_t len = static_cast<size_t>(end - p);
  if (len > 63) len = 63;
  std::memcpy(version, p, len);
  version[len] = '\0';
  return true;
}

// A token that is a decimal integer (optional sign, digits, nothing else) that
// fits an int.
bool token_number(const char *token, int *number) {
  const char *p = token;
  if (*p == '+' || *p == '-') p++;
  if (!*p) return false;
  for (const char *q = p; *q; q++)
    if (*q < '0' || *q > '9') return false;
  errno = 0;
  long long v = std::strtoll(token, nullptr, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *number = static_cast<int>(v);
  return true;
}

// The value text shown in a conversion message: the rest of the line without
// trailing white space.
void trim_end(char *text) {
  size_t n = std::strlen(text);
  while (n > 0 && prm_is_space(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
}

// True when nothing but white space follows.
bool only_space_after(const char *p) { return *skip_space(const_cast<char *>(p)) == '\0'; }

// Reads an integer value of the parameter's width ("%d" or "%lld" syntax); a
// value that does not fit the width is no number.  A fractional part (digits
// after a point) is allowed and dropped, the caller warning about it; anything
// else after the number (an exponent, a hexadecimal tail, a comma) makes the
// value no number rather than being dropped unseen.
bool read_integer(const char *text, bool is_int, int64_t *value) {
  char *end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  if (is_int && (v < INT32_MIN || v > INT32_MAX)) return false;
  if (*end == '.') {
    ++end;
    while (*end >= '0' && *end <= '9') ++end;
  }
  if (!only_space_after(end)) return false;
  *value = v;
  return true;
}

// Reads a double value: the exact conversion of the number, then nothing but
// white space.
bool read_double(const char *text, double *value) {
  const char *end = text;
  double v = io_strtod(text, &end);
  if (end == text || !only_space_after(end)) return false;
  *value = v;
  return true;
}

// Tries a value on the environment: reads the current value, sets the new one
// and sets the old one back (written straight into the field when setting it
// back is refused).  Returns the status of setting the new value.
template <class T>
int try_value(Environment *env, int number, T value, int (*get)(Environment *, int, T *),
              int (*set)(Environment *, int, T)) {
  T old = 0;
  get(env, number, &old);
  int status = set(env, number, value);
  if (status == 0 && set(env, number, old) != 0)
    *static_cast<T *>(prm_entry_field(env, prm_find_entry(number))) = old;
  return status;
}
int try_int(Environment *env, int number, int32_t value) {
  return try_value(env, number, value, prm_get_int, prm_set_int);
}
int try_long(Environment *env, int number, int64_t value) {
  return try_value(env, number, value, prm_get_long, prm_set_long);
}
int try_double(Environment *env, int number, double value) {
  return try_value(env, number, value, prm_get_double, prm_set_double);
}

// A string value: quoted up to the next quote, else up to white space; %xx
// escapes decoded into `out` (LINE_BUFFER_BYTES).  A missing closing quote, a
// bad escape or an escaped NUL (which would cut the text short) gives 1660.
int read_string(Environment *env, char *value, char *out, int64_t line_no) {
  char *p = skip_space(value);
  char *end;
  if (*p == '"') {
    p++;
    end = std::strchr(p, '"');
    if (!end) {
      print_status(env, ST_NOT_ENOUGH_ENTRIES, static_cast<long long>(line_no));
      return -ST_NOT_ENOUGH_ENTRIES;
    }
  } else {
    end = skip_token(p);
  }
  size_t n = 0;
  for (char *q = p; q < end; q++) {
    if (*q != '%') {
      out[n++] = *q;
      continue;
    }
    int hi = (q + 1 < end) ? prm_hex_value(static_cast<unsigned char>(q[1])) : -1;
    int lo = (q + 2 < end) ? prm_hex_value(static_cast<unsigned char>(q[2])) : -1;
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
      print_status(env, ST_NOT_ENOUGH_ENTRIES, static_cast<long long>(line_no));
      return -ST_NOT_ENOUGH_ENTRIES;
    }
    out[n++] = static_cast<char>(hi * 16 + lo);
    q += 2;
  }
  out[n] = '\0';
  return 0;
}

// The line of a value that does not convert, with the parameter it was for
// and what that parameter takes.
void print_number_failure(Environment *env, int64_t line_no, const char *value, const char *param, bool integer) {
  char format[1024];
  std::snprintf(format, sizeof format, "%s",
                err_format_message_detail(env, ST_BAD_NUMBER,
                                          integer ? ": %s takes an integer" : ": %s takes a number"));
  msg_printf(env, error_channel(env), format, static_cast<long long>(line_no), value, param);
}

// A value outside its parameter's range (1014 below the smallest value, 1015
// above the largest): the line, the parameter as the file named it, the value
// as written and the end of the range it passes go with the status, which is
// returned negated (printed).  Any other status comes back as it is.
int range_failure(Environment *env, int status, int64_t line_no, const char *param, char *value, int number,
                  int type) {
  if (status != VRNERR_PARAM_TOO_SMALL && status != VRNERR_PARAM_TOO_BIG) return status;
  const bool small = status == VRNERR_PARAM_TOO_SMALL;
  char limit[64] = "";
  if (type == VRN_PARAMTYPE_DOUBLE) {
    double def = 0, lo = 0, hi = 0;
    if (prm_info_double(env, number, &def, &lo, &hi) == 0) std::snprintf(limit, sizeof limit, "%.15g", small ? lo : hi);
  } else {
    int64_t def = 0, lo = 0, hi = 0;
    int st = 0;
    if (type == VRN_PARAMTYPE_INT) {
      int32_t d = 0, l = 0, h = 0;
      st = prm_info_int(env, number, &d, &l, &h);
      lo = l;
      hi = h;
    } else {
      st = prm_info_long(env, number, &def, &lo, &hi);
    }
    if (st == 0) std::snprintf(limit, sizeof limit, "%lld", static_cast<long long>(small ? lo : hi));
  }
  trim_end(value);
  print_status_detail(env, status, small ? ": line %lld sets %s to '%.200s', below its smallest value %s"
                                         : ": line %lld sets %s to '%.200s', above its largest value %s",
                      static_cast<long long>(line_no), param, value, limit);
  return -status;
}

// One parameter line (comment removed, not empty) into the set.
int read_param_line(Environment *env, ParamSet *set, char *content, char *scratch, int64_t line_no) {
  char *token = skip_space(content);
  char *token_end = skip_token(token);
  char saved = *token_end;
  *token_end = '\0';
  int number = 0;
  int status = 0;
  bool by_number = token_number(token, &number);
  if (!by_number) status = prm_find_by_name(token, &number);
  int type = 0;
  if (status == 0) status = prm_get_type(number, &type);
  // The line and the name (or number) the file gave go with the status, which
  // ends the reading.
  if (status == VRNERR_BAD_PARAM_NAME || status == VRNERR_BAD_PARAM_NUM) {
    print_status_detail(env, status,
                        by_number ? ": line %lld gives the number '%.200s'" : ": line %lld gives the name '%.200s'",
                        static_cast<long long>(line_no), token);
    status = -status;
  }
  // The parameter as the file named it, for the messages about its value.
  char param[208];
  std::snprintf(param, sizeof param, "%.200s", token);
  *token_end = saved;
  if (status != 0) return status;
  char *value = skip_space(token_end);

  switch (type) {
    case VRN_PARAMTYPE_INT:
    case VRN_PARAMTYPE_LONG: {
      int64_t v = 0;
      if (!read_integer(value, type == VRN_PARAMTYPE_INT, &v)) {
        trim_end(value);
        print_number_failure(env, line_no, value, param, true);
        return -ST_BAD_NUMBER;
      }
      if (*value && (std::strchr(value + 1, '-') || std::strchr(value + 1, '.'))) {
        trim_end(value);
        msg_printf(env, warning_channel(env),
                   "Warning, line %lld: non-integral value specified for integer parameter. %s takes an integer: "
                   "'%s' is read as %lld.\n",
                   static_cast<long long>(line_no), param, value, static_cast<long long>(v));
      }
      if (type == VRN_PARAMTYPE_INT) {
        status = try_int(env, number, static_cast<int32_t>(v));
        if (status == 0) status = prm_set_add_int(env, set, number, static_cast<int32_t>(v));
      } else {
        status = try_long(env, number, v);
        if (status == 0) status = prm_set_add_long(env, set, number, v);
      }
      return range_failure(env, status, line_no, param, value, number, type);
    }
    case VRN_PARAMTYPE_DOUBLE: {
      double v = 0;
      if (!read_double(value, &v)) {
        trim_end(value);
        print_number_failure(env, line_no, value, param, false);
        return -ST_BAD_NUMBER;
      }
      status = try_double(env, number, v);
      if (status == 0) status = prm_set_add_double(env, set, number, v);
      return range_failure(env, status, line_no, param, value, number, type);
    }
    default:
      status = read_string(env, value, scratch, line_no);
      if (status == 0) status = prm_set_add_str(env, set, number, scratch);
      return status;
  }
}

// Opens a parameter file for reading ("rb", default extension ".prm").
int open_for_reading(Environment *env, const char *name, IoStream **stream) {
  *stream = nullptr;
  if (!name || !*name) return ST_NO_FILE_NAME;
  return io_open_stream(env->allocator, env, name, nullptr, nullptr, nullptr, nullptr, "rb", ".prm", 0, nullptr,
                        "UTF-8", IO_COMPRESS_AUTO, stream);
}

// Replaces the settings by those read from the stream; all or nothing.  The
// stream is closed; on success the close status is the result.
int read_copy_and_close(Environment *env, const char *name, IoStream **stream) {
  ParamSnapshot saved{};
  int status = env_save_params(env, &saved);
  if (status != 0) {
    io_close_stream(env->allocator, stream);
    return status;
  }
  TextConverter *converter_before = env->converter;
  int32_t screen = env->lp_params->scrind;
  prm_reset_all(env, 1);
  status = prm_set_int(env, P_SCRIND, screen);
  ParamSet *set = nullptr;
  if (status == 0) status = prm_read_param_stream(env, name, *stream, &set);
  if (status == 0) status = prm_apply_param_set(env, set);
  if (status == 0) {
    env_free_param_snapshot(env, &saved);
  } else {
    env_restore_params(env, &saved);
    env_free_param_snapshot(env, &saved);
    // A new API encoding applied before the failure replaced the converter:
    // give the restored encoding its converter back.
    if (env->converter != converter_before) {
      TextConverter *c = io_open_converter(env->lp_params->apiencoding, nullptr);
      if (c) {
        io_close_converter(env->converter);
        env->converter = c;
        env->converter_is_ascii = io_converter_is_ascii_transparent(c);
      }
    }
  }
  prm_free_param_set(env, &set);
  int close_status = io_close_stream(env->allocator, stream);
  return status != 0 ? status : close_status;
}

}  // namespace

int prm_hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool prm_is_space(int c) { return c == ' ' || (c >= 9 && c <= 13); }

int prm_write_param_file(Environment *env, const char *name) {
  if (!name || !*name) return ST_NO_FILE_NAME;
  IoStream *stream = nullptr;
  int status = io_open_stream(env->allocator, env, name, nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0, nullptr,
                              "UTF-8", IO_COMPRESS_AUTO, &stream);
  if (status != 0) return status;
  return write_and_close(env, &stream);
}

int prm_write_param_file_e(Environment *env, const char *name) {
  int32_t screen = env->lp_params->scrind;
  int32_t reduced_lp = env->mip_params->mipcbredlp;
  int32_t screen_default = 0, reduced_lp_default = 0;
  prm_info_int(env, P_SCRIND, &screen_default, nullptr, nullptr);
  prm_info_int(env, P_MIPCBREDLP, &reduced_lp_default, nullptr, nullptr);
  prm_set_int(env, P_SCRIND, screen_default);
  prm_set_int(env, P_MIPCBREDLP, reduced_lp_default);
  int status = prm_write_param_file(env, name);
  prm_set_int(env, P_SCRIND, screen);
  prm_set_int(env, P_MIPCBREDLP, reduced_lp);
  if (status == ST_CANNOT_WRITE) {
    print_status(env, ST_CANNOT_WRITE, name);
    return -ST_CANNOT_WRITE;
  }
  return status;
}

int prm_write_param_dev(Environment *env, const char *name, vrniodevice *device) {
  if (!device) return ST_NULL_POINTER;
  if (!name || !*name) return ST_NO_FILE_NAME;
  IoStream *stream = nullptr;
  int status = io_open_stream(env->allocator, env, nullptr, nullptr, nullptr, nullptr, device, "w", nullptr, 0, nullptr,
                              "UTF-8", io_compression_from_name(name, nullptr, nullptr), &stream);
  if (status != 0) return status;
  return write_and_close(env, &stream);
}

int prm_print_nondefault(Environment *env, vrnchannel *channel, int name_choice, int exclusion_count,
                         const int *exclusions) {
  if (!channel) return ST_NO_FILE_NAME;
  if (!exclusions) exclusion_count = 0;
  return put_nondefault_lines(env, LineSink{nullptr, channel}, name_choice, exclusion_count, exclusions);
}

int prm_print_param_line(Environment *env, vrnchannel *channel, int number, int name_choice) {
  char line[OUT_LINE_BYTES];
  int status = format_param_line(env, number, name_choice, line);
  if (status == 0) msg_printf(env, channel, "%s", line);
  return status;
}

int prm_read_param_stream(Environment *env, const char *name, IoStream *stream, ParamSet **out) {
  *out = nullptr;
  LineReader reader{stream, nullptr, nullptr, 0, 0};
  reader.buf = static_cast<char *>(mem_alloc(env->allocator, LINE_BUFFER_BYTES));
  reader.ahead = static_cast<char *>(mem_alloc(env->allocator, LINE_BUFFER_BYTES));
  char *scratch = static_cast<char *>(mem_alloc(env->allocator, LINE_BUFFER_BYTES));
  int status = (reader.buf && reader.ahead && scratch) ? 0 : ST_NO_MEMORY;
  ParamSet *set = nullptr;
  if (status == 0) set = prm_create_param_set(env, 30, 30, &status);

  // Header: the first line with content.
  bool got = false;
  bool header_seen = false;
  while (status == 0 && !header_seen) {
    status = next_line(env, &reader, &got);
    if (status != 0 || !got) break;
    remove_comment(reader.buf);
    if (!*skip_space(reader.buf)) continue;
    char version[64];
    if (!parse_header(reader.buf, version)) {
      print_status(env, ST_BAD_HEADER, static_cast<long long>(reader.line_no));
      status = -ST_BAD_HEADER;
      break;
    }
    header_seen = true;
    if (std::strcmp(version, env->version_text) != 0)
      msg_printf(env, warning_channel(env),
                 "Warning:  VIRNO version found in file %s (%s) does not match\n          this VIRNO version (%s).\n",
                 name ? name : "", version, env->version_text);
  }
  // Data with no line of content has no header either: refused like a wrong
  // one, so that nothing is reset by it.
  if (status == 0 && !header_seen) {
    print_status(env, ST_BAD_HEADER, static_cast<long long>(reader.line_no + 1));
    status = -ST_BAD_HEADER;
  }
  // Parameter lines.
  while (status == 0 && header_seen) {
    status = next_line(env, &reader, &got);
    if (status != 0 || !got) break;
    remove_comment(reader.buf);
    if (!*skip_space(reader.buf)) continue;
    status = read_param_line(env, set, reader.buf, scratch, reader.line_no);
  }

  mem_free(env->allocator, &reader.buf);
  mem_free(env->allocator, &reader.ahead);
  mem_free(env->allocator, &scratch);
  clk_charge(env_counter(env), static_cast<uint64_t>(reader.scanned));
  if (status != 0) {
    prm_free_param_set(env, &set);
    return status;
  }
  *out = set;
  return 0;
}

int prm_read_param_file_set(Environment *env, const char *name, ParamSet **out) {
  *out = nullptr;
  IoStream *stream = nullptr;
  int status = open_for_reading(env, name, &stream);
  if (status != 0) return status;
  status = prm_read_param_stream(env, name, stream, out);
  int close_status = io_close_stream(env->allocator, &stream);
  if (status == 0 && close_status != 0) {
    prm_free_param_set(env, out);
    status = close_status;
  }
  return status;
}

int prm_read_copy_param(Environment *env, const char *path) {
  IoStream *stream = nullptr;
  int status = open_for_reading(env, path, &stream);
  if (status != 0) return status;
  return read_copy_and_close(env, path, &stream);
}

int prm_read_copy_param_memory(Environment *env, const char *name, const void *buffer, int64_t length) {
  if (!name) return ST_NULL_POINTER;
  if (length < 0) length = 0;
  if (!buffer && length > 0) return ST_NULL_POINTER;
  static const char empty[1] = {0};
  IoStream *stream = nullptr;
  int status = io_open_stream(env->allocator, env, nullptr, buffer ? buffer : empty, nullptr, nullptr, nullptr, "rb",
                              nullptr, length, nullptr, "UTF-8", IO_COMPRESS_AUTO, &stream);
  if (status != 0) return status;
  return read_copy_and_close(env, name, &stream);
}
