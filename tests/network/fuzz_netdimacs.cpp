// libFuzzer target of the DIMACS reader: every input is read through
// VRNENETreadcopyprob (behind "p min " when it does not start with a DIMACS
// line letter); a network it reads is written as DIMACS text to memory and
// must read back to the same counts and sense, with the same supplies, bounds
// and costs (the writer gives every number the digits that give it back).  A failed read must leave the network
// empty.  Inputs whose problem line asks for more than a million nodes or
// arcs are skipped.  A network with nodes and no arc is not read back: the
// format ends such a file only at an arc line, which the writer has none of;
// an empty network reads back without its sense (the reader stores the sense
// only when it comes to the arc lines).  Built with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_netdimacs -runs=1000000 corpus/
#include <cmath>
#include <cstdio>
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

bool same(const std::vector<double> &a, const std::vector<double> &b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (std::isnan(a[k]) || std::isnan(b[k])) continue;
    if (a[k] != b[k]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = net_fuzz_environment();
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.empty() || (text[0] != 'p' && text[0] != 'c' && text[0] != '\n')) text = "p min " + text;
  if (declares_huge_counts(text)) return 0;
  int st = 0;
  VRNNETptr net = VRNNETcreateprob(env, &st, nullptr);
  if (!net) std::abort();
  const int r = VRNENETreadcopyprob(env, net, "f.min", text.data(), static_cast<VRNLONG>(text.size()));
  if (r != 0) {
    if (VRNNETgetnumnodes(env, net) != 0 || VRNNETgetnumarcs(env, net) != 0) std::abort();
  } else if (VRNNETgetnumarcs(env, net) > 0 || VRNNETgetnumnodes(env, net) == 0) {
    vrniodevice *dev = nullptr;
    if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
    // The writer refuses (1530) an arc of a negative upper bound, which the
    // format cannot hold; any other failure is a finding.
    const int wst = VRNENETwriteprobdev(env, net, "w.min", dev, "min");
    if (wst != 0) {
      bool negative = false;
      for (double u : values(env, net, VRNNETgetub, VRNNETgetnumarcs(env, net))) negative = negative || u < 0;
      if (wst != 1530 || !negative) {
        std::fprintf(stderr, "writing: %d\n", wst);
        std::abort();
      }
      VRNEiodeviceClose(&dev);
      VRNNETfreeprob(env, &net);
      return 0;
    }
    const char *out = static_cast<const char *>(VRNEiodeviceMemoryData(dev));
    VRNNETptr back = VRNNETcreateprob(env, &st, nullptr);
    const int rb = VRNENETreadcopyprob(env, back, "w.min", out, VRNEiodeviceMemoryLength(dev));
    if (rb != 0) {
      std::fprintf(stderr, "reading back: %d\n--- written\n%.*s---\n", rb, static_cast<int>(VRNEiodeviceMemoryLength(dev)), out);
      std::abort();
    }
    const int n = VRNNETgetnumnodes(env, net), m = VRNNETgetnumarcs(env, net);
    if (VRNNETgetnumnodes(env, back) != n || VRNNETgetnumarcs(env, back) != m) std::abort();
    // A file of no node and no arc ends at its problem line, before the
    // reader stores the sense: an empty network comes back minimising.
    if ((n > 0 || m > 0) && VRNNETgetobjsen(env, back) != VRNNETgetobjsen(env, net)) std::abort();
    if (!same(values(env, net, VRNNETgetsupply, n), values(env, back, VRNNETgetsupply, n))) std::abort();
    if (!same(values(env, net, VRNNETgetobj, m), values(env, back, VRNNETgetobj, m))) std::abort();
    if (!same(values(env, net, VRNNETgetlb, m), values(env, back, VRNNETgetlb, m))) std::abort();
    if (!same(values(env, net, VRNNETgetub, m), values(env, back, VRNNETgetub, m))) std::abort();
    VRNNETfreeprob(env, &back);
    VRNEiodeviceClose(&dev);
  }
  VRNNETfreeprob(env, &net);
  return 0;
}
