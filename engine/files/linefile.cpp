// linefile: the kit of the priority-order and filter files (see linefile.h).
#include "files/linefile.h"

#include <cstdarg>
#include <cstdio>

#include "files/mpsutil.h"
#include "io/io.h"
#include "runtime/runtime.h"

namespace {
// With 23 warnings in one read, linefile_warn prints the first 20 and linefile_finish reports the
// remaining 3.
constexpr int64_t kPrintedWarnings = 20;
}  // namespace

// The line, warning and status fields are not reset here, so r has to arrive with its member
// defaults. A failure leaves what was already allocated in r, for linefile_close to release.
int linefile_open(LineFileReader *r, Environment *env, IoStream *stream, const char *const *names, int count) {
  r->env = env;
  r->stream = stream;
  mps_init_char_classes(r->classes);
  r->buf = mem_alloc_n<char>(env, MPS_LINE_BUFFER);
  if (!r->buf) return VRNERR_NO_MEMORY;
  r->buf[0] = 0;
  // The names are borrowed: linefile_close frees only the buffer and the index, so the caller's
  // array has to outlive the lookups.
  r->names = names;
  r->count = names ? count : 0;
  if (r->count > 0) {
    r->order = mem_alloc_n<int>(env, r->count);
    if (!r->order) return VRNERR_NO_MEMORY;
    // The index starts as the identity and the sort permutes positions, not names, so the names
    // {"y", "a"} give the order {1, 0} and the caller's array stays as it was.
    for (int k = 0; k < r->count; ++k) r->order[k] = k;
    mps_sort_names(r->count, names, r->order, env_counter(env));
  }
  return 0;
}

void linefile_close(LineFileReader *r) {
  // A null env means linefile_open has not run, since it sets env before anything in it can fail.
  if (!r->env) return;
  mem_free(r->env->allocator, &r->buf);
  mem_free(r->env->allocator, &r->order);
}

int linefile_next(LineFileReader *r) {
  // A failure is sticky: later calls return 0 without touching the stream. A loop that ends on 0
  // must look at r->status to tell the end of the data from a failure.
  if (r->status) return 0;
  const int got = mps_read_data_line(r->env, r->stream, r->buf, r->classes, &r->line, &r->status);
  clk_charge(env_counter(r->env), 1u);
  return got && !r->status;
}

int linefile_header(LineFileReader *r) {
  if (linefile_next(r) && util_is_prefix_nocase("NAME", r->buf)) return 0;
  // An empty input gets past this test with status 0 and is reported as a missing NAME line, like
  // a wrong first line.
  if (r->status) return r->status;
  return mps_print_error(r->env, VRNERR_NO_NAME_SECTION, static_cast<long long>(r->line));
}

void linefile_warn(LineFileReader *r, const char *format, ...) {
  // The count goes up before the tests, so warnings beyond the limit still reach the total that
  // linefile_finish uses.
  if (++r->warnings > kPrintedWarnings || !r->env->channel_ptr[1]) return;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // The finished text goes through "%s" so that a percent sign in a name from the file is not
  // taken for a conversion.
  msg_printf(r->env, r->env->channel_ptr[1], "%s", text);
}

int linefile_find(const LineFileReader *r, const char *name) {
  if (!r->names || r->count == 0) return -1;
  return mps_find_name(r->env, r->names, name, r->order, r->count);
}

void linefile_finish(LineFileReader *r, bool ended) {
  Environment *env = r->env;
  if (!env->channel_ptr[1]) return;
  if (r->warnings > kPrintedWarnings)
    msg_printf(env, env->channel_ptr[1], "%lld warnings not printed.\n",
               static_cast<long long>(r->warnings - kPrintedWarnings));
  if (!ended) msg_printf(env, env->channel_ptr[1], "Warning: 'ENDATA' missing.\n");
}

int linefile_open_read(Environment *env, const char *file_name, const char *buffer, int64_t size, bool from_buffer,
                       const char *default_suffix, IoStream **out) {
  // The flag decides, not the pointer: a null buffer is opened as an empty text and a negative
  // size counts as 0.
  if (from_buffer)
    return io_open_stream(env->allocator, env, nullptr, buffer ? buffer : "", nullptr, nullptr, nullptr, "rb",
                          nullptr, size < 0 ? 0 : size, nullptr, env->lp_params->fileencoding, IO_COMPRESS_AUTO,
                          out);
  return io_open_stream(env->allocator, env, file_name, nullptr, nullptr, nullptr, nullptr, "rb", default_suffix, 0,
                        nullptr, env->lp_params->fileencoding, IO_COMPRESS_AUTO, out);
}

int linefile_open_write(Environment *env, const char *file_name, vrniodevice *device, IoStream **out) {
  *out = nullptr;
  if (!file_name || !file_name[0]) return VRNERR_NO_FILENAME;
  int st = io_open_stream(env->allocator, env, device ? nullptr : file_name, nullptr, nullptr, nullptr, device, "w",
                          nullptr, 0, nullptr, env->lp_params->fileencoding,
                          device ? io_compression_from_name(file_name, nullptr, nullptr) : IO_COMPRESS_AUTO, out);
  // This failure is printed here with the file name and returned negated; other failures come back
  // as they are, without a message from this function.
  if (st == VRNERR_FAIL_OPEN_WRITE) {
    if (env->channel_ptr[0])
      msg_printf(env, env->channel_ptr[0], err_format_message(env, VRNERR_FAIL_OPEN_WRITE), file_name);
    return -VRNERR_FAIL_OPEN_WRITE;
  }
  if (st) return st;
  const char *enc = io_stream_encoding_name(*out);
  if (enc) io_stream_printf(env->allocator, *out, "* ENCODING=%s\n", enc);
  return 0;
}
