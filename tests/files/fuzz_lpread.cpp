// libFuzzer target of the LP reader on memory streams.  Every input is read
// three ways: as an LP file through the library (dispatch and loader), by the
// reader itself in interactive entry (bad lines undone and asked again), and
// as additions in LP syntax to a small problem.  An input that reads through
// the library is written as MPS text (into a memory device); that text must
// read again as a model of the same size and write again as the same text.
// A crash, a sanitizer report or a failed round trip is a finding.  Built
// with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_lpread -runs=1000000 -dict=tests/files/fuzz_lpparse.dict corpus/
// with seeds (quadratic constraints among them) from tests/files/fuzz_seeds/lpread/.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/lpread.h"
#include "files/probfile.h"
#include "fuzz_mps_form.h"
#include "io/stream.h"
#include "runtime/env.h"
#include "virnolib.h"

namespace {

void discard(void *, const char *) {}

VRNENVptr environment() {
  static VRNENVptr env = [] {
    int st = 0;
    VRNENVptr e = VRNopenVIRNO(&st);
    if (!e) std::abort();
    // Small first capacities, so that each input allocates little and the
    // growth paths run.
    VRNsetintparam(e, VRN_PARAM_ROWREADLIM, 2);
    VRNsetintparam(e, VRN_PARAM_COLREADLIM, 2);
    VRNsetlongparam(e, VRN_PARAM_NZREADLIM, 3);
    VRNsetintparam(e, 1117, 0);
    VRNCHANNELptr r = nullptr, w = nullptr, er = nullptr, l = nullptr;
    VRNgetchannels(e, &r, &w, &er, &l);
    VRNaddfuncdest(e, r, nullptr, discard);
    return e;
  }();
  return env;
}

// The base problem of the additions: columns x, y and one row.
VRNLPptr base_problem(VRNENVptr env) {
  static VRNLPptr lp = [env] {
    static const char text[] = "min\n x + y\nst\n c1: x + y >= 1\nend\n";
    int st = 0;
    VRNLPptr p = VRNcreateprob(env, &st, "base");
    if (!p || VRNEreadcopyprob(env, p, "base.lp", text, sizeof text - 1, "LP") != 0) std::abort();
    return p;
  }();
  return lp;
}

IoStream *memory_stream(Environment *e, const uint8_t *data, size_t size) {
  IoStream *s = nullptr;
  if (io_open_stream(nullptr, e, nullptr, data, nullptr, nullptr, nullptr, "rb", nullptr,
                     static_cast<int64_t>(size), nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &s) != 0)
    std::abort();
  return s;
}

// The problem as MPS text in a new memory device, or null when the model
// holds a number the format cannot carry (a coefficient summed to infinity):
// the writer then fails with its status for that, and with no other.
vrniodevice *written(VRNENVptr env, VRNLPptr lp) {
  vrniodevice *dev = nullptr;
  if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
  const int st = VRNEwriteprobdev(env, lp, "m.mps", dev, "MPS");
  if (st == 1650) {
    VRNEiodeviceClose(&dev);
    return nullptr;
  }
  if (st != 0) std::abort();
  return dev;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = environment();
  auto *e = reinterpret_cast<Environment *>(env);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "m");
  if (!lp) std::abort();
  st = VRNEreadcopyprob(env, lp, "fuzz.lp", reinterpret_cast<const char *>(data), static_cast<VRNLONG>(size), "LP");
  if (st == 0 && !mps_form_differs(env, lp)) {
    VRNchgprobname(env, lp, "m");
    vrniodevice *dev = written(env, lp);
    if (!dev) {
      VRNfreeprob(env, &lp);
      return 0;
    }
    VRNLPptr back = VRNcreateprob(env, &st, "m");
    const char *text = static_cast<const char *>(VRNEiodeviceMemoryData(dev));
    VRNLONG len = VRNEiodeviceMemoryLength(dev);
    // An LP file may repeat a row or column name (with a warning); an MPS
    // file may not, so such a model does not come back.
    st = VRNEreadcopyprob(env, back, "back.mps", text, len, "MPS");
    if (st == 1445 || st == 1446) {
      VRNfreeprob(env, &back);
      VRNEiodeviceClose(&dev);
      VRNfreeprob(env, &lp);
      return 0;
    }
    if (st != 0) std::abort();
    if (VRNgetnumrows(env, back) != VRNgetnumrows(env, lp) || VRNgetnumcols(env, back) != VRNgetnumcols(env, lp) ||
        VRNgetnumnz(env, back) != VRNgetnumnz(env, lp) || VRNgetnumqconstrs(env, back) != VRNgetnumqconstrs(env, lp))
      std::abort();
    VRNchgprobname(env, back, "m");
    vrniodevice *again = written(env, back);
    if (!again || VRNEiodeviceMemoryLength(again) != len ||
        std::memcmp(VRNEiodeviceMemoryData(again), text, static_cast<size_t>(len)) != 0)
      std::abort();
    VRNEiodeviceClose(&again);
    VRNfreeprob(env, &back);
    VRNEiodeviceClose(&dev);
  }
  VRNfreeprob(env, &lp);

  // Interactive entry: prompts to the results channel.
  IoStream *s = memory_stream(e, data, size);
  ProblemImage im;
  lpf_read_file(e, e->channel_ptr[2], "fuzz.lp", s, 1, &im);
  io_free_problem_image(e, &im);
  io_close_stream(nullptr, &s);

  // Additions in LP syntax to the base problem, which must stay as it was.
  VRNLPptr b = base_problem(env);
  s = memory_stream(e, data, size);
  LpAdditions add;
  lpf_read_additions(e, e->channel_ptr[2], reinterpret_cast<vrnlp *>(b), nullptr, s, &add);
  lpf_free_additions(e, &add);
  io_close_stream(nullptr, &s);
  if (VRNgetnumcols(env, b) != 2 || VRNgetnumrows(env, b) != 1) std::abort();
  return 0;
}
