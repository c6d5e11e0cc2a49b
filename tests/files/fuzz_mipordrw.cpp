// libFuzzer target of the priority-order and pool filter readers: every input
// is read as an order file and as a filter file of a 4-column binary problem;
// what reads is written back (ordwrite, fltwrite onto a memory device) and
// must read again to the same order or the same number of filters.  A crash,
// a sanitizer report or a round trip that differs is a finding.  Built with
// -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_mipordrw -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>

#include "api/api.h"
#include "fuzzenv.h"
#include "problem/problem.h"
#include "virnolib.h"

namespace {

const char *const kCols[] = {"a", "b", "c", "d"};

VRNLPptr problem(VRNENVptr env) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "o");
  const char *rn[] = {"r"};
  const double obj[] = {1, 1, 1, 1}, rhs[] = {1}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 1, 1}, val[] = {1, 1, 1, 1};
  const int beg[] = {0, 1, 2, 3}, cnt[] = {1, 1, 1, 1}, ind[] = {0, 0, 0, 0};
  if (!lp || VRNcopylpwnames(env, lp, 4, 1, 1, obj, rhs, "G", beg, cnt, ind, val, lb, ub, nullptr, kCols, rn) ||
      VRNcopyctype(env, lp, "BBBB"))
    std::abort();
  return lp;
}

std::pair<const char *, VRNLONG> contents(vrniodevice *dev) {
  return {static_cast<const char *>(VRNEiodeviceMemoryData(dev)), static_cast<VRNLONG>(VRNEiodeviceMemoryLength(dev))};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = fuzz_environment();
  Environment *e = api_resolve(env);
  const char *text = size ? reinterpret_cast<const char *>(data) : "";
  int count = 0, ind[4], pri[4], dir[4];
  if (VRNEordread(env, "o", text, static_cast<VRNLONG>(size), 4, kCols, &count, ind, pri, dir) == 0 && count > 0) {
    VRNLPptr lp = problem(env);
    if (VRNcopyorder(env, lp, count, ind, pri, dir) == 0) {
      vrniodevice *dev = nullptr;
      if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0 || VRNEordwritedev(env, lp, "o.ord", dev) != 0)
        std::abort();
      int c2 = 0, i2[4], p2[4], d2[4];
      auto [w, n] = contents(dev);
      if (VRNEordread(env, "w", w, n, 4, kCols, &c2, i2, p2, d2) != 0 || c2 != count) std::abort();
      for (int k = 0; k < count; ++k)
        if (i2[k] != ind[k] || p2[k] != pri[k] || d2[k] != dir[k]) std::abort();
      VRNEiodeviceClose(&dev);
    }
    VRNfreeprob(env, &lp);
  }
  VRNLPptr lp = problem(env);
  if (VRNEreadcopysolnpoolfilters(env, lp, "f", text, static_cast<VRNLONG>(size)) == 0) {
    vrniodevice *dev = nullptr;
    if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
    if (VRNEfltwritedev(env, lp, "f.flt", dev) == 0) {
      VRNLPptr back = problem(env);
      auto [w, n] = contents(dev);
      if (VRNEreadcopysolnpoolfilters(env, back, "w", w, n) != 0) std::abort();
      if (mip_pool_num_filters(e, back) != mip_pool_num_filters(e, lp)) std::abort();
      VRNfreeprob(env, &back);
    }
    VRNEiodeviceClose(&dev);
  }
  VRNfreeprob(env, &lp);
  return 0;
}
