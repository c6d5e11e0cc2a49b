// libFuzzer target of the network basis reader: every input is read through
// VRNENETreadcopybase into a small named network (and into one without
// names, which the reader names for the read only); a failed read leaves the
// start basis as it was; a read that succeeds is followed by a basis write to
// memory (which must either refuse with 1262 or give a file that reads back)
// and by a network simplex run that must end.  A crash or a sanitizer report
// is a finding.  Built with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_netbasis -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_netfile.h"

namespace {

VRNNETptr network(VRNENVptr env, bool names) {
  int st = 0;
  VRNNETptr net = VRNNETcreateprob(env, &st, "b");
  const double supply[] = {3, 0, -1, -2};
  const char *nn[] = {"s", "m", "t1", "t2"};
  const int tail[] = {0, 0, 1, 1, 2};
  const int head[] = {1, 2, 2, 3, 3};
  const double up[] = {2, 5, 5, 1, 4};
  const double cost[] = {1, 3, 1, 2, 1};
  const char *an[] = {"a", "b", "c", "d", "e"};
  if (!net || VRNNETcopynet(env, net, VRN_MIN, 4, supply, names ? nn : nullptr, 5, tail, head, nullptr, up, cost,
                            names ? an : nullptr))
    std::abort();
  return net;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = net_fuzz_environment();
  const char *text = size ? reinterpret_cast<const char *>(data) : "";
  for (bool names : {true, false}) {
    VRNNETptr net = network(env, names);
    if (VRNENETreadcopybase(env, net, "f.bas", text, static_cast<VRNLONG>(size)) == 0) {
      vrniodevice *dev = nullptr;
      if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
      const int w = VRNENETbasewritedev(env, net, "w.bas", dev);
      if (w == 0) {
        VRNNETptr back = network(env, names);
        const char *out = static_cast<const char *>(VRNEiodeviceMemoryData(dev));
        if (VRNENETreadcopybase(env, back, "w.bas", out, VRNEiodeviceMemoryLength(dev)) != 0) std::abort();
        VRNNETfreeprob(env, &back);
      } else if (w != 1262) {
        std::abort();
      }
      VRNEiodeviceClose(&dev);
      const int p = VRNNETprimopt(env, net);
      if (p != 0) std::abort();
    }
    VRNNETfreeprob(env, &net);
  }
  return 0;
}
