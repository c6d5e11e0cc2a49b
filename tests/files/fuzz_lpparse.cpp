// libFuzzer target of the LP reader built on the generated parser (hidden
// parameter 1152 set to 1), on memory streams.  Every input is read twice:
// by the reader itself (its problem image freed, whatever the outcome), and
// as an LP file through the library (dispatch and loader).  An input that
// reads through the library is written as LP text into a memory device; that
// text must read again, by the same reader, as a model of the same size and
// write again as the same text.  The columns may come back in another order
// (the order in which the text first names them); then the text is read and
// written again until the order settles (a few rounds), and then it must
// give the same text.
// A crash, a sanitizer report or a failed round trip is a finding.  Built
// with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_lpparse -runs=1000000 -dict=tests/files/fuzz_lpparse.dict corpus/
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/lpparse.h"
#include "files/probfile.h"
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
    VRNsetintparam(e, 1152, 1);
    VRNCHANNELptr r = nullptr, w = nullptr, er = nullptr, l = nullptr;
    VRNgetchannels(e, &r, &w, &er, &l);
    VRNaddfuncdest(e, r, nullptr, discard);
    VRNaddfuncdest(e, w, nullptr, discard);
    VRNaddfuncdest(e, er, nullptr, discard);
    return e;
  }();
  return env;
}

IoStream *memory_stream(Environment *e, const uint8_t *data, size_t size) {
  IoStream *s = nullptr;
  if (io_open_stream(nullptr, e, nullptr, data, nullptr, nullptr, nullptr, "rb", nullptr,
                     static_cast<int64_t>(size), nullptr, IO_NO_ENCODING, IO_COMPRESS_NONE, &s) != 0)
    std::abort();
  return s;
}

// The problem as LP text in a new memory device.
vrniodevice *written(VRNENVptr env, VRNLPptr lp) {
  vrniodevice *dev = nullptr;
  if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
  if (VRNEwriteprobdev(env, lp, "m.lp", dev, "LP") != 0) std::abort();
  return dev;
}

const char *text_of(vrniodevice *dev) { return static_cast<const char *>(VRNEiodeviceMemoryData(dev)); }
int length_of(vrniodevice *dev) { return static_cast<int>(VRNEiodeviceMemoryLength(dev)); }

// Shows the texts of a failed round trip, then stops.
[[noreturn]] void differs(vrniodevice *first, vrniodevice *second) {
  std::fprintf(stderr, "--- written first\n%.*s", length_of(first), text_of(first));
  if (second) std::fprintf(stderr, "--- written again\n%.*s", length_of(second), text_of(second));
  std::fprintf(stderr, "---\n");
  std::abort();
}

void same_text(vrniodevice *first, vrniodevice *second) {
  if (length_of(first) != length_of(second) ||
      std::memcmp(text_of(first), text_of(second), static_cast<size_t>(length_of(first))) != 0)
    differs(first, second);
}

// The text of a device read into a new problem, which must be of the size of
// the problem written.
VRNLPptr read_back(VRNENVptr env, VRNLPptr lp, vrniodevice *dev) {
  int st = 0;
  VRNLPptr back = VRNcreateprob(env, &st, "m");
  if (!back) std::abort();
  st = VRNEreadcopyprob(env, back, "back.lp", text_of(dev), length_of(dev), "LP");
  if (st != 0) {
    std::fprintf(stderr, "reading back: %d\n", st);
    differs(dev, nullptr);
  }
  if (VRNgetnumrows(env, back) != VRNgetnumrows(env, lp) || VRNgetnumcols(env, back) != VRNgetnumcols(env, lp) ||
      VRNgetnumnz(env, back) != VRNgetnumnz(env, lp) || VRNgetnumsos(env, back) != VRNgetnumsos(env, lp) ||
      VRNgetnumqconstrs(env, back) != VRNgetnumqconstrs(env, lp))
    differs(dev, nullptr);
  VRNchgprobname(env, back, "m");
  return back;
}

// The names of the columns, in their order, each ended by a zero byte.
std::string column_names(VRNENVptr env, VRNLPptr lp) {
  int n = VRNgetnumcols(env, lp);
  if (n <= 0) return std::string();
  int surplus = 0;
  VRNgetcolname(env, lp, nullptr, nullptr, 0, &surplus, 0, n - 1);
  std::vector<char *> name(static_cast<size_t>(n));
  std::string store(static_cast<size_t>(-surplus), '\0');
  if (VRNgetcolname(env, lp, name.data(), store.data(), -surplus, &surplus, 0, n - 1) != 0) std::abort();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = environment();
  auto *e = reinterpret_cast<Environment *>(env);

  // The reader alone: whatever it returns, the image frees whole.
  IoStream *s = memory_stream(e, data, size);
  ProblemImage im;
  lpf_read_file_parsed(e, "fuzz.lp", s, &im);
  io_free_problem_image(e, &im);
  io_close_stream(nullptr, &s);

  // Through the library, then written, read and written again.
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "m");
  if (!lp) std::abort();
  st = VRNEreadcopyprob(env, lp, "fuzz.lp", reinterpret_cast<const char *>(data), static_cast<VRNLONG>(size), "LP");
  if (st == 0) {
    VRNchgprobname(env, lp, "m");
    vrniodevice *first = written(env, lp);
    VRNLPptr back = read_back(env, lp, first);
    vrniodevice *second = written(env, back);
    // LP text gives no place to the order of the columns: they come back in
    // the order the text first names them, and the text of that order may
    // name them in yet another order (a column without entries, written as a
    // zero objective term, comes before the columns of a quadratic product
    // written ahead of it).  Each text must read as a model of the same size;
    // the order must settle within a few rewrites, and then the text must
    // come back the same.
    std::string before = column_names(env, lp), after = column_names(env, back);
    for (int round = 0; before != after; ++round) {
      if (round == 8) differs(first, second);
      VRNLPptr again = read_back(env, back, second);
      vrniodevice *third = written(env, again);
      before = after;
      after = column_names(env, again);
      VRNEiodeviceClose(&first);
      first = second;
      second = third;
      VRNfreeprob(env, &back);
      back = again;
    }
    same_text(first, second);
    VRNEiodeviceClose(&second);
    VRNfreeprob(env, &back);
    VRNEiodeviceClose(&first);
  }
  VRNfreeprob(env, &lp);
  return 0;
}
