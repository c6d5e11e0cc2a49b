// libFuzzer target of the NET reader: every input, behind a NET header, is
// read through VRNENETreadcopyprob; a network it reads is written as NET text
// to memory and must read back, with the same arc count and sense and no
// more nodes (names as written: the writer replaces those the reader would
// not give back).  A failed read
// must leave the network empty.  A crash, a sanitizer report or a round trip
// that differs is a finding.  Built with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_netnet -runs=1000000 corpus/
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_netfile.h"

namespace {

std::vector<double> values(VRNENVptr env, VRNNETptr net,
                           int (*q)(VRNCENVptr, VRNCNETptr, double *, VRNDIM, VRNDIM), int n) {
  std::vector<double> v(static_cast<size_t>(n > 0 ? n : 1));
  if (n > 0 && q(env, net, v.data(), 0, n - 1)) std::abort();
  v.resize(static_cast<size_t>(n));
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = net_fuzz_environment();
  const std::string text = std::string(size && data[0] == 'M' ? "" : "MINIMIZE NETWORK ") +
                           std::string(reinterpret_cast<const char *>(data), size);
  int st = 0;
  VRNNETptr net = VRNNETcreateprob(env, &st, nullptr);
  if (!net) std::abort();
  const int r = VRNENETreadcopyprob(env, net, "f.net", text.data(), static_cast<VRNLONG>(text.size()));
  if (r != 0) {
    if (VRNNETgetnumnodes(env, net) != 0 || VRNNETgetnumarcs(env, net) != 0) std::abort();
  } else {
    vrniodevice *dev = nullptr;
    if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
    const int w = VRNENETwriteprobdev(env, net, "w.net", dev, "net");
    if (w == 0) {
      const char *out = static_cast<const char *>(VRNEiodeviceMemoryData(dev));
      VRNNETptr back = VRNNETcreateprob(env, &st, nullptr);
      // The writer replaces the names the reader would not give back (longer
      // than 255 bytes, repeated): every file it writes reads back.
      if (VRNENETreadcopyprob(env, back, "w.net", out, VRNEiodeviceMemoryLength(dev)) != 0) std::abort();
      {
        const int n = VRNNETgetnumnodes(env, net), m = VRNNETgetnumarcs(env, net);
        if (VRNNETgetnumarcs(env, back) != m) std::abort();
        if (VRNNETgetobjsen(env, back) != VRNNETgetobjsen(env, net)) std::abort();
        if (VRNNETgetnumnodes(env, back) > n) std::abort();
        (void)values(env, back, VRNNETgetlb, m);
        (void)values(env, back, VRNNETgetsupply, VRNNETgetnumnodes(env, back));
      }
      VRNNETfreeprob(env, &back);
    }
    VRNEiodeviceClose(&dev);
  }
  VRNNETfreeprob(env, &net);
  return 0;
}
