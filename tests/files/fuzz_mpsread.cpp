// libFuzzer target of the MPS reader on a memory stream.  Every input is read
// as an MPS file; an input that reads is written back as MPS text (into a
// memory device) and that text must read again as a model of the same size
// and type, with as many quadratic constraints: a crash, a sanitizer report or a written file that does not read
// back is a finding.  Built with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_mpsread -runs=1000000 -dict=tests/files/fuzz_mpsread.dict corpus/
// with seeds (quadratic-constraint sections among them) from tests/files/fuzz_seeds/mpsread/.
#include <cstdint>
#include <cstdlib>

#include "virnolib.h"

namespace {

VRNENVptr environment() {
  static VRNENVptr env = [] {
    int st = 0;
    VRNENVptr e = VRNopenVIRNO(&st);
    if (!e) std::abort();
    // Small first capacities, so that each input allocates little.
    VRNsetintparam(e, VRN_PARAM_ROWREADLIM, 8);
    VRNsetintparam(e, VRN_PARAM_COLREADLIM, 8);
    VRNsetlongparam(e, VRN_PARAM_NZREADLIM, 16);
    VRNsetintparam(e, 1117, 0);
    return e;
  }();
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = environment();
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "fuzz");
  if (!lp) std::abort();
  st = VRNEreadcopyprob(env, lp, "fuzz.mps", reinterpret_cast<const char *>(data), static_cast<VRNLONG>(size),
                        "MPS");
  if (st == 0) {
    vrniodevice *dev = nullptr;
    if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
    if (VRNEwriteprobdev(env, lp, "fuzz.mps", dev, "MPS") != 0) std::abort();
    VRNLPptr back = VRNcreateprob(env, &st, "back");
    const char *text = static_cast<const char *>(VRNEiodeviceMemoryData(dev));
    VRNLONG len = VRNEiodeviceMemoryLength(dev);
    if (VRNEreadcopyprob(env, back, "back.mps", text, len, "MPS") != 0) std::abort();
    if (VRNgetnumrows(env, back) != VRNgetnumrows(env, lp) || VRNgetnumcols(env, back) != VRNgetnumcols(env, lp) ||
        VRNgetnumnz(env, back) != VRNgetnumnz(env, lp) || VRNgetprobtype(env, back) != VRNgetprobtype(env, lp) ||
        VRNgetnumsos(env, back) != VRNgetnumsos(env, lp) || VRNgetnumqconstrs(env, back) != VRNgetnumqconstrs(env, lp))
      std::abort();
    VRNfreeprob(env, &back);
    VRNEiodeviceClose(&dev);
  }
  VRNfreeprob(env, &lp);
  return 0;
}
