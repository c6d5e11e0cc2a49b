// libFuzzer target of the virtual-machine configuration reader: every input is
// read as VMC text from memory; a list that it gives is written back, read
// again and written again until the text settles.  A crash, a
// hang, a sanitizer report, a list handed back after a failure, or a written
// list that does not read back is a finding.  Built with -DVIRNO_FUZZ=ON
// (clang); run as
//   build-fuzz/tests/fuzz_vmc -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/api.h"
#include "distmip/vmc.h"
#include "io/io.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

struct Target {
  VRNENVptr handle = nullptr;
  Environment *env = nullptr;
  VRNCHANNELptr out = nullptr;
  std::string written;
};

Target &target() {
  static Target t = [] {
    Target t;
    int st = 0;
    t.handle = VRNopenVIRNO(&st);
    if (!t.handle) std::abort();
    VRNsetintparam(t.handle, VRN_PARAM_SCRIND, 0);
    // The written text declares UTF-8: the channel must carry it unconverted.
    if (VRNsetstrparam(t.handle, VRN_PARAM_APIENCODING, "UTF-8")) std::abort();
    t.env = api_resolve(t.handle);
    VRNCHANNELptr w, e, l;
    VRNgetchannels(t.handle, &t.out, &w, &e, &l);
    return t;
  }();
  return t;
}

void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }

// Reads the bytes from memory (a stream of their exact length).
int read(Environment *env, const void *data, size_t size, VmConfig **config) {
  IoStream *s = nullptr;
  if (io_open_stream(env->allocator, env, nullptr, data ? data : "", nullptr, nullptr, nullptr, "r", nullptr,
                     static_cast<int64_t>(size), nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &s))
    std::abort();
  const int st = vmc_read_config_stream(env, s, config);
  io_close_stream(env->allocator, &s);
  return st;
}

std::string write(Target &t, const VmConfig *config) {
  t.written.clear();
  VRNaddfuncdest(t.handle, t.out, &t.written, collect);
  if (vmc_write_config(t.env, config, t.out)) std::abort();
  VRNdelfuncdest(t.handle, t.out, &t.written, collect);
  return t.written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Target &t = target();
  VmConfig *config = nullptr;
  const int st = read(t.env, data, size, &config);
  if (st) {
    if (config) std::abort();
    return 0;
  }
  if (!config) std::abort();
  // The written text must read back.  The text settles from the second
  // writing on: the first may still fold what the format does not keep
  // (speeds below "%f", references inside string parameter values).
  std::string text = write(t, config);
  std::string previous;
  for (int round = 0; round < 2; ++round) {
    VmConfig *again = nullptr;
    if (read(t.env, text.data(), text.size(), &again) || !again || again->count != config->count) std::abort();
    previous = text;
    text = write(t, again);
    vmc_free_config(t.env, &again);
  }
  if (text != previous) std::abort();
  vmc_free_config(t.env, &config);
  return 0;
}
