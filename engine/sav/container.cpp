// container: the SAV file container and its drivers: the frame [APPLICATION 1]
// around the header [APPLICATION 2] and the sections in their fixed order,
// the writers to a named file, a device and a stream, the reader of a stream,
// the probe that recognises the frame, and the VIRNO_SAVFILE_VERSION switch.
//
// Sections in order: [3] objective name, [4] LP data, [5] MIP data,
// [6] quadratic data, [7] indicator constraints, [25] basis,
// [30] piecewise-linear constraints.  A reader looks for an optional section
// only in that order; an element out of order ends the matching, and the final
// leave skips it with the general warning.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/files.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "sav/sav.h"

namespace {

int64_t stream_read(void *buffer, size_t size, size_t count, void *user, int *error, int *end) {
  auto *s = static_cast<IoStream *>(user);
  size_t n = io_stream_read_items(buffer, size, count, s);
  int32_t flag = 0;
  io_stream_check_error(s, &flag);
  *error = flag != 0;
  flag = 0;
  if (n < count) io_stream_at_end(s, &flag);
  *end = flag != 0 || n == 0;
  return static_cast<int64_t>(n);
}

int64_t stream_write(const void *bytes, size_t size, size_t count, void *user, int *error) {
  auto *s = static_cast<IoStream *>(user);
  size_t n = io_stream_write_items(bytes, size, count, s);
  int32_t flag = 0;
  io_stream_check_error(s, &flag);
  *error = flag != 0 || n != count;
  return static_cast<int64_t>(n);
}

int stream_flush(void *user) { return io_stream_flush(static_cast<IoStream *>(user)) != 0; }

// Warning lines of the sections, by bit (0x01 and 0x80 have none).
const char *const kAdditionalLines[8] = {nullptr,
                                         "Warning: - additional names ignored\n",
                                         "Warning: - additional LP data ignored.\n",
                                         "Warning: - additional MIP data ignored.\n",
                                         "Warning: - additional QP data ignored.\n",
                                         "Warning: - additional indicator information ignored.\n",
                                         "Warning: - additional starting information ignored.\n",
                                         nullptr};

// Runs one section reader with the additional-data flag cleared before and
// folded into the warning bits after.
template <class F>
int read_section(SavReader *r, int bit, int *warnings, F f) {
  r->additional_data = 0;
  int st = f();
  if (r->additional_data) *warnings |= bit;
  return st;
}

// Whether lp holds a quadratic constraint the reader takes no sense of: it
// reads '<=', '>=' and '=' alone, so a file with another would not read
// back, and the write is refused before the file is made.
bool unreadable_sense(Environment *env, const vrnlp *lp) {
  return lp && lp_has_qconstr_sense_outside(lp, "LGE", env_counter(env));
}

// Writes the file or device stream once it is open: the steps both share.
int write_open_stream(Environment *env, vrnlp *lp, IoStream *stream) {
  int st = lp_prepare_query(env, lp);
  vrnlp *copy = nullptr;
  if (!st) {
    // Without the general-constraint area no general constraint exists: the
    // problem is written as it stands.
    copy = lp;
    if (gc_copy_services.reformulated_copy) st = gc_copy_services.reformulated_copy(env, lp, &copy);
  }
  if (!st) st = sav_write_stream(env, copy, stream);
  if (copy && gc_copy_services.free_reformulated_copy) gc_copy_services.free_reformulated_copy(env, lp, &copy);
  return st;
}

}  // namespace

int sav_write_stream(Environment *env, vrnlp *lp, IoStream *stream) {
  BerEncoder *enc = sav_new_encoder(env->allocator, stream, stream_write, stream_flush);
  if (!enc) return VRNERR_FAIL_OPEN_WRITE;
  SavWriter w;
  std::memset(&w, 0, sizeof w);
  w.codec = enc;
  w.env = env;
  w.format_version = 1;
  int st = sav_begin_section(&w, 1);
  if (!st) st = sav_put_header(&w);
  if (!st) st = sav_write_objname_section(&w, lp);
  if (!st) st = sav_write_lp_section(&w, lp);
  if (!st) st = sav_write_mip_section(env, &w, lp);
  if (!st) st = qp_sav_write_quadratic(&w, lp);
  if (!st) st = mip_write_indicator_section(&w, lp);
  if (!st && lp) st = sav_write_basis_section(&w, lp);
  if (!st) st = gc_sav_write_pwl_section(&w, lp);
  if (!st) st = sav_end_section(&w, 1);
  int cst = sav_close_encoder(&enc);
  if (!st && cst) st = VRNERR_SAV_FILE_WRITE;
  return st;
}

int sav_write_file(Environment *env, vrnlp *lp, const char *file_name) {
  if (!file_name || !*file_name) return VRNERR_FAIL_OPEN_WRITE;
  if (unreadable_sense(env, lp)) return VRNERR_QCP_SENSE;
  IoStream *stream = nullptr;
  int st = io_open_stream(env->allocator, env, file_name, nullptr, nullptr, nullptr, nullptr, "wb", nullptr, 0,
                          nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, &stream);
  if (st || !stream) return VRNERR_FAIL_OPEN_WRITE;
  st = write_open_stream(env, lp, stream);
  int cst = io_close_stream(env->allocator, &stream);
  return st ? st : cst;
}

int sav_write_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device) {
  if (unreadable_sense(env, lp)) return VRNERR_QCP_SENSE;
  int64_t len = 0, sufflen = 0;
  const int32_t kind = file_name ? io_compression_from_name(file_name, &len, &sufflen) : IO_COMPRESS_NONE;
  IoStream *stream = nullptr;
  int st = io_open_stream(env->allocator, env, file_name, nullptr, nullptr, nullptr, device, "w", nullptr, 0,
                          nullptr, IO_NO_ENCODING, kind, &stream);
  if (st || !stream) return VRNERR_FAIL_OPEN_WRITE;
  st = write_open_stream(env, lp, stream);
  int cst = io_close_stream(env->allocator, &stream);
  return st ? st : cst;
}

int sav_probe_stream(Environment *env, IoStream *stream) {
  BerDecoder *dec = sav_new_decoder(env->allocator, stream, stream_read);
  if (!dec) return 0;
  // The frame and the constructed header inside it, looking at their
  // identifiers and lengths only (a file cut short is still a SAV file, which
  // its reader then refuses).
  int cls = 0, cons = 0;
  uint32_t tag = 0;
  int64_t end = 0, inner = 0;
  bool found = ber_read_header(dec, -1, &cls, &cons, &tag, &end, 2) == BER_OK && cls == BER_APPLICATION && cons &&
               tag == 1;
  found = found && ber_read_header(dec, end, &cls, &cons, &tag, &inner, 2) == BER_OK && cls == BER_APPLICATION &&
          cons && tag == 2;
  sav_free_decoder(&dec);
  return found ? 1 : 0;
}

int sav_version_from_environment() {
  const char *text = std::getenv("VIRNO_SAVFILE_VERSION");
  if (!text) return 1;
  if (!*text) return 0;
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || *end || v < 0 || v > 2147483647L) return 1;
  return static_cast<int>(v);
}

int sav_read_stream(Environment *env, vrnlp *lp, IoStream *stream) {
  BerDecoder *dec = sav_new_decoder(env->allocator, stream, stream_read);
  if (!dec) return VRNERR_FAIL_OPEN_READ;
  SavReader r;
  std::memset(&r, 0, sizeof r);
  r.codec = dec;
  r.env = env;
  int warnings = 0;
  char *objname = nullptr;
  int st = sav_enter_section(&r, 1);
  if (!st) st = read_section(&r, 0x01, &warnings, [&] { return sav_get_header(&r); });
  if (!st) st = read_section(&r, 0x02, &warnings, [&] { return sav_read_objname_section(&r, &objname); });
  if (!st) st = read_section(&r, 0x04, &warnings, [&] { return sav_read_lp_section(&r, lp); });
  if (!st) st = lp_copy_objname(env, lp, objname);
  if (!st) st = read_section(&r, 0x08, &warnings, [&] { return sav_read_mip_section(env, &r, lp); });
  if (!st) st = read_section(&r, 0x10, &warnings, [&] { return qp_sav_read_quadratic(&r, lp); });
  if (!st) st = read_section(&r, 0x20, &warnings, [&] { return mip_read_indicator_section(&r, lp); });
  if (!st) st = read_section(&r, 0x40, &warnings, [&] { return sav_read_basis_section(&r, lp); });
  if (!st) st = read_section(&r, 0x80, &warnings, [&] { return gc_sav_read_pwl_section(&r, lp); });
  if (!st) st = read_section(&r, 0x01, &warnings, [&] { return sav_leave_section(&r, 1); });
  mem_free(env->allocator, &objname);
  sav_free_decoder(&dec);
  if (!st && warnings && env->channel_ptr[1]) {
    msg_printf(env, env->channel_ptr[1], "Warning: Additional data in SAV file ignored.\n");
    for (int bit = 1; bit < 7; ++bit)
      if (warnings & (1 << bit)) msg_printf(env, env->channel_ptr[1], "%s", kAdditionalLines[bit]);
  }
  return st;
}
