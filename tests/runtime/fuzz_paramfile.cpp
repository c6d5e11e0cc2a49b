// libFuzzer target of the parameter file reader: every input is read through
// VRNEreadcopyparam into an environment at its defaults.  A failed read must
// leave every parameter at its default; a read that succeeds is written back
// (VRNEwriteparamdev onto a memory device), and that text must read into a
// second environment to the same value of every parameter and write again as
// the same text.  A crash, a hang, a sanitizer report or a round trip that
// differs is a finding.  Built with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_paramfile -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "virnolib.h"

namespace {

VRNENVptr open_quiet() {
  int st = 0;
  VRNENVptr e = VRNopenVIRNO(&st);
  if (!e) std::abort();
  VRNsetintparam(e, VRN_PARAM_SCRIND, 0);
  return e;
}

struct Param {
  int number, type;
};

// Every parameter number with its type.
const std::vector<Param> &params(VRNENVptr env) {
  static const std::vector<Param> all = [env] {
    std::vector<Param> out;
    VRNCHANNELptr r = nullptr, w = nullptr, e = nullptr, l = nullptr;
    VRNgetchannels(env, &r, &w, &e, &l);
    VRNdisconnectchannel(env, e);   // the numbers without a parameter answer 1013
    for (int p = 1000; p < 6000; ++p) {
      int type = 0;
      if (VRNgetparamtype(env, p, &type) == 0 && type != VRN_PARAMTYPE_NONE) out.push_back({p, type});
    }
    return out;
  }();
  return all;
}

// The value of every parameter as text (bit patterns for doubles).
std::string values(VRNENVptr env) {
  std::string out;
  for (const Param &p : params(env)) {
    char buf[VRN_STR_PARAM_MAX + 40] = {0};
    if (p.type == VRN_PARAMTYPE_INT) {
      VRNINT v = 0;
      VRNgetintparam(env, p.number, &v);
      std::snprintf(buf, sizeof buf, "%d=%d;", p.number, static_cast<int>(v));
    } else if (p.type == VRN_PARAMTYPE_LONG) {
      VRNLONG v = 0;
      VRNgetlongparam(env, p.number, &v);
      std::snprintf(buf, sizeof buf, "%d=%lld;", p.number, static_cast<long long>(v));
    } else if (p.type == VRN_PARAMTYPE_DOUBLE) {
      double v = 0;
      VRNgetdblparam(env, p.number, &v);
      unsigned long long bits = 0;
      std::memcpy(&bits, &v, sizeof bits);
      std::snprintf(buf, sizeof buf, "%d=%llx;", p.number, bits);
    } else {
      char v[VRN_STR_PARAM_MAX] = {0};
      VRNgetstrparam(env, p.number, v);
      std::snprintf(buf, sizeof buf, "%d=\"%s\";", p.number, v);
    }
    out += buf;
  }
  return out;
}

std::string written(VRNENVptr env) {
  vrniodevice *dev = nullptr;
  if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
  if (VRNEwriteparamdev(env, "w.prm", dev) != 0) std::abort();
  std::string text(static_cast<const char *>(VRNEiodeviceMemoryData(dev)),
                   static_cast<size_t>(VRNEiodeviceMemoryLength(dev)));
  VRNEiodeviceClose(&dev);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static VRNENVptr env = open_quiet();
  static VRNENVptr second = open_quiet();
  static const std::string defaults = values(env);
  VRNsetdefaults(env);
  VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  const int st = VRNEreadcopyparam(env, "f.prm", reinterpret_cast<const char *>(data), static_cast<VRNLONG>(size));
  if (st != 0) {
    if (values(env) != defaults) std::abort();
    return 0;
  }
  VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
  const std::string text = written(env);
  VRNsetdefaults(second);
  VRNsetintparam(second, VRN_PARAM_SCRIND, 0);
  if (VRNEreadcopyparam(second, "w.prm", text.data(), static_cast<VRNLONG>(text.size())) != 0) std::abort();
  VRNsetintparam(second, VRN_PARAM_SCRIND, 0);
  if (values(second) != values(env)) std::abort();
  if (written(second) != text) std::abort();
  return 0;
}
