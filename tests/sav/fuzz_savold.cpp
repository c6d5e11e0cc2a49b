// libFuzzer target of the reader of the older binary SAV form on a memory
// stream.  Every input is read in both starting byte orders; a read that fails
// must leave the image empty, a read that succeeds is freed again, and neither
// may leave a block behind: a crash, a sanitizer report, an allocation beyond
// the memory limit or a leaked block is a finding.  Built with -DVIRNO_FUZZ=ON
// (clang); run as
//   build-fuzz/tests/fuzz_savold -runs=1000000 -rss_limit_mb=2048 -malloc_limit_mb=512 corpus/
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/files.h"
#include "io/io.h"
#include "runtime/runtime.h"
#include "sav/sav.h"
#include "virnolib.h"

namespace {

VRNENVptr environment() {
  static VRNENVptr env = [] {
    int st = 0;
    VRNENVptr e = VRNopenVIRNO(&st);
    if (!e) std::abort();
    return e;
  }();
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = environment();
  Environment *e = reinterpret_cast<Environment *>(env);
  for (int order : {0, 1}) {
    if (VRNsetintparam(env, 1032, order) != 0) std::abort();
    IoStream *s = nullptr;
    if (io_open_stream(e->allocator, nullptr, nullptr, data, nullptr, nullptr, nullptr, "r", nullptr,
                       static_cast<int64_t>(size), nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &s) != 0)
      std::abort();
    ProblemImage im;
    int st = sav_read_old_format(e, s, "fuzz.sav", &im);
    if (st != 0) {
      ProblemImage zero;
      std::memset(&zero, 0, sizeof zero);
      if (std::memcmp(&zero, &im, sizeof zero) != 0) std::abort();
    }
    io_free_problem_image(e, &im);
    io_close_stream(e->allocator, &s);
  }
  return 0;
}
