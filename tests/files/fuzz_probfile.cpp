// libFuzzer target of the problem-file dispatch with automatic compression.
// Every input is read as a problem file of unknown format (found from its
// first bytes, after bzip2 or gzip decoding) twice: from memory and from a
// file holding the same bytes.  Both reads must give the same status and, when
// they succeed, models of the same size; an input that reads must also write
// as MPS text (unless it holds a number that text cannot carry, or parts of
// another format that MPS text drops) and read back.  A crash, a sanitizer report or a difference is a finding.
// Built with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_probfile -runs=1000000 corpus/
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz_mps_form.h"
#include "virnolib.h"

namespace {

VRNENVptr environment() {
  static VRNENVptr env = [] {
    int st = 0;
    VRNENVptr e = VRNopenVIRNO(&st);
    if (!e) std::abort();
    VRNsetintparam(e, VRN_PARAM_ROWREADLIM, 8);
    VRNsetintparam(e, VRN_PARAM_COLREADLIM, 8);
    VRNsetlongparam(e, VRN_PARAM_NZREADLIM, 16);
    VRNsetintparam(e, 1117, 0);
    return e;
  }();
  return env;
}

// The file the inputs are written to: one per process, without an extension
// so that the format is found from the contents.
const std::string &input_path() {
  static const std::string path = [] {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/fuzz_probfile_" + std::to_string(getpid());
  }();
  return path;
}

struct Shape {
  int status, rows, cols, nz, type, sos, indicators, pwl;
  bool operator!=(const Shape &o) const {
    return status != o.status || rows != o.rows || cols != o.cols || nz != o.nz || type != o.type || sos != o.sos ||
           indicators != o.indicators || pwl != o.pwl;
  }
};

Shape shape_of(VRNENVptr env, VRNLPptr lp, int status) {
  if (status) return {status, 0, 0, 0, 0, 0, 0, 0};
  return {0, VRNgetnumrows(env, lp), VRNgetnumcols(env, lp), VRNgetnumnz(env, lp), VRNgetprobtype(env, lp),
          VRNgetnumsos(env, lp), VRNgetnumindconstrs(env, lp), VRNgetnumpwl(env, lp)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = environment();
  int st = 0;
  VRNLPptr mem = VRNcreateprob(env, &st, "fuzz");
  VRNLPptr file = VRNcreateprob(env, &st, "fuzz");
  if (!mem || !file) std::abort();
  st = VRNEreadcopyprob(env, mem, "fuzzin", reinterpret_cast<const char *>(data), static_cast<VRNLONG>(size),
                        nullptr);
  const Shape from_memory = shape_of(env, mem, st);
  FILE *f = std::fopen(input_path().c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
  st = VRNreadcopyprob(env, file, input_path().c_str(), nullptr);
  const Shape from_file = shape_of(env, file, st);
  std::remove(input_path().c_str());
  if (from_memory != from_file) std::abort();
  // A model that MPS text cannot carry whole (from an LP or SAV file) is not
  // written.
  if (from_memory.status == 0 && !mps_form_differs(env, mem)) {
    vrniodevice *dev = nullptr;
    if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
    // A model holding a number that MPS text cannot carry (an infinite value
    // read from a binary file) fails the write with the writer's status for
    // that, and with no other.
    const int wst = VRNEwriteprobdev(env, mem, "fuzz.mps", dev, "MPS");
    if (wst != 0 && wst != 1650) std::abort();
    if (wst == 0) {
      VRNLPptr back = VRNcreateprob(env, &st, "back");
      const char *text = static_cast<const char *>(VRNEiodeviceMemoryData(dev));
      VRNLONG len = VRNEiodeviceMemoryLength(dev);
      st = VRNEreadcopyprob(env, back, "back.mps", text, len, "MPS");
      // An LP file may repeat a row or column name (with a warning); an MPS
      // file may not, so such a model does not come back.
      if (st != 1445 && st != 1446 && shape_of(env, back, st) != from_memory) std::abort();
      VRNfreeprob(env, &back);
    }
    VRNEiodeviceClose(&dev);
  }
  VRNfreeprob(env, &file);
  VRNfreeprob(env, &mem);
  return 0;
}
