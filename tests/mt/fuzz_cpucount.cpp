// libFuzzer target of the control-group texts read for the usable processor
// count: every input is parsed as a CPU quota ("QUOTA PERIOD") and as the text of
// /proc/self/cgroup for both hierarchy versions, from a copy of exactly its size
// (so that a read past the end is a sanitizer report).  A quota must be 0 or at
// least 1; a path found must start with '/', fit its buffer, hold no control
// character and no ".." component, and be a piece of the input.  A crash, a
// sanitizer report or a broken result is a finding.  Built with -DVIRNO_FUZZ=ON
// (clang); run as
//   build-fuzz/tests/fuzz_cpucount -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mt/mt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<char> text(data, data + size);
  const char *p = size ? text.data() : nullptr;
  if (thr_quota_processors(p, size) < 0) std::abort();
  const std::string input(text.begin(), text.end());
  for (size_t cap : {size_t{2}, size_t{16}, size_t{4096}}) {
    for (int version : {1, 2}) {
      std::vector<char> out(cap);
      if (!thr_cgroup_path(p, size, version, out.data(), cap)) continue;
      const size_t len = strnlen(out.data(), cap);
      if (len == 0 || len >= cap || out[0] != '/') std::abort();
      const std::string path(out.data(), len);
      if (input.find(path) == std::string::npos) std::abort();
      for (unsigned char ch : path)
        if (ch < 0x20 || ch == 0x7f) std::abort();
      const std::string wrapped = path + "/";
      if (wrapped.find("/../") != std::string::npos) std::abort();
    }
  }
  return 0;
}
