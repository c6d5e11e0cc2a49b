// libFuzzer target of the SAV reader on a memory stream.  Every input is read
// as a SAV file; an input that reads is written back as SAV (into a memory
// device), and that image must read again as a model of the same size and
// type, with as many quadratic constraints, and write to the same bytes: a
// crash, a sanitizer report, an allocation beyond the memory limit, or a
// written file that does not read back the same is a finding.  Built with
// -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_savread -runs=1000000 -rss_limit_mb=2048 -malloc_limit_mb=512 corpus/
// with seeds (quadratic constraints among them) from tests/sav/fuzz_seeds/savread/.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

std::string write_image(VRNENVptr env, VRNLPptr lp) {
  vrniodevice *dev = nullptr;
  if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
  if (VRNEwriteprobdev(env, lp, "fuzz.sav", dev, "SAV") != 0) std::abort();
  std::string out(static_cast<const char *>(VRNEiodeviceMemoryData(dev)),
                  static_cast<size_t>(VRNEiodeviceMemoryLength(dev)));
  VRNEiodeviceClose(&dev);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = environment();
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "fuzz");
  if (!lp) std::abort();
  st = VRNEreadcopyprob(env, lp, "fuzz.sav", reinterpret_cast<const char *>(data), static_cast<VRNLONG>(size), "SAV");
  if (st == 0) {
    const std::string image = write_image(env, lp);
    VRNLPptr back = VRNcreateprob(env, &st, "back");
    if (VRNEreadcopyprob(env, back, "back.sav", image.data(), static_cast<VRNLONG>(image.size()), "SAV") != 0)
      std::abort();
    if (VRNgetnumrows(env, back) != VRNgetnumrows(env, lp) || VRNgetnumcols(env, back) != VRNgetnumcols(env, lp) ||
        VRNgetnumnz(env, back) != VRNgetnumnz(env, lp) || VRNgetprobtype(env, back) != VRNgetprobtype(env, lp) ||
        VRNgetnumsos(env, back) != VRNgetnumsos(env, lp) || VRNgetnumqconstrs(env, back) != VRNgetnumqconstrs(env, lp))
      std::abort();
    if (write_image(env, back) != image) std::abort();
    VRNfreeprob(env, &back);
  }
  VRNfreeprob(env, &lp);
  return 0;
}
