// libFuzzer target of the conflict refiner's group arguments at data check 0:
// the bytes of an input become the group count, member count, preferences,
// begins, indices and kinds of one VRNLrefineconflictext call on a small
// infeasible model (a row, its bounds, an SOS set).  Whatever the arrays hold,
// the call must not crash or read outside them, and the model must come back
// unchanged (its MPS text before and after).  Built with -DVIRNO_FUZZ=ON
// (clang); run as
//   build-fuzz/tests/fuzz_refineconflictext -runs=1000000
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "virnolib.h"

namespace {

struct Fixture {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  std::string before;
};

std::string mps_text(VRNENVptr env, VRNLPptr lp) {
  vrniodevice *dev = nullptr;
  if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
  if (VRNEwriteprobdev(env, lp, "fuzz.mps", dev, "MPS") != 0) std::abort();
  const char *data = static_cast<const char *>(VRNEiodeviceMemoryData(dev));
  const VRNLONG size = VRNEiodeviceMemoryLength(dev);
  std::string text(data, static_cast<size_t>(size));
  VRNEiodeviceClose(&dev);
  return text;
}

Fixture &fixture() {
  static Fixture f = [] {
    Fixture x;
    int st = 0;
    x.env = VRNopenVIRNO(&st);
    if (!x.env) std::abort();
    VRNsetintparam(x.env, VRN_PARAM_SCRIND, 0);
    VRNsetintparam(x.env, VRN_PARAM_CONFLICTDISPLAY, 0);
    VRNsetintparam(x.env, VRN_PARAM_DATACHECK, 0);
    VRNsetintparam(x.env, VRN_PARAM_THREADS, 1);
    x.lp = VRNcreateprob(x.env, &st, "fuzz");
    // x0 + x1 + x2 >= 4 with x in [0, 1]: infeasible; x0 - x1 <= 0; an SOS1 set.
    const double lb[] = {0, 0, 0}, ub[] = {1, 1, 1};
    VRNnewcols(x.env, x.lp, 3, nullptr, lb, ub, nullptr, nullptr);
    const double rhs[] = {4, 0};
    const char sense[] = {'G', 'L'};
    const int beg[] = {0, 3}, ind[] = {0, 1, 2, 0, 1};
    const double val[] = {1, 1, 1, 1, -1};
    VRNaddrows(x.env, x.lp, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr);
    const char type[] = {'1'};
    const int sb[] = {0}, si[] = {1, 2};
    const double sw[] = {1, 2};
    VRNaddsos(x.env, x.lp, 1, 2, type, sb, si, sw, nullptr);
    x.before = mps_text(x.env, x.lp);
    return x;
  }();
  return f;
}

// Reads bytes as values, zero past the end.
struct Reader {
  const uint8_t *data;
  size_t size, at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int32_t i32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(byte()) << (8 * k);
    return static_cast<int32_t>(v);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Fixture &f = fixture();
  Reader r{data, size};
  const int groups = r.byte() % 9;
  const int members = r.byte() % 9;
  std::vector<double> pref(groups + 1);
  std::vector<VRNLONG> beg(groups + 1);
  std::vector<int> ind(members + 1);
  std::vector<char> kind(members + 1);
  for (int g = 0; g < groups; ++g) {
    // Small preferences of either sign, and now and then the extremes.
    const uint8_t v = r.byte();
    static const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::max(), 1e300, -1e300, 0.0, -0.0};
    pref[g] = v >= 248 ? special[v - 248] : static_cast<int8_t>(v) / 4.0;
    // Mostly small begins, sometimes anything.
    const uint8_t b = r.byte();
    beg[g] = b & 0x80 ? static_cast<VRNLONG>(r.i32()) : b % 10;
  }
  for (int k = 0; k < members; ++k) {
    const uint8_t i = r.byte();
    ind[k] = i & 0x80 ? r.i32() : i % 5;
    const uint8_t t = r.byte();
    kind[k] = t & 0x80 ? static_cast<char>(r.byte()) : static_cast<char>(t % 8);
  }
  VRNLrefineconflictext(f.env, f.lp, groups, members, pref.data(), beg.data(), ind.data(), kind.data());
  if (mps_text(f.env, f.lp) != f.before) std::abort();
  return 0;
}
