// libFuzzer target of the reply frames a worker handle reads: the first input
// byte picks a call, the rest is what the worker sends back, raw (length words
// included).  The handle first gets a well-formed creation reply, so that the
// problem calls reach the reply under test.  A crash, a hang, a sanitizer
// report, or a caller's output written outside the range it asked for or on a
// failure is a finding.  Built with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_remote_reply -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "remote/remote.h"
#include "remote/wire.h"
#include "virnolib.h"

using namespace vrnremote;

namespace {

constexpr double kGuard = -7.25;   // the caller's values before the call

std::vector<unsigned char> creation_reply() {
  WireWriter w;
  w.put_int(0);
  w.put_int(1);
  const unsigned char *p = static_cast<const unsigned char *>(w.data());
  uint32_t n = static_cast<uint32_t>(w.length());
  std::vector<unsigned char> f = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                  static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  f.insert(f.end(), p, p + n);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) abort();
  std::vector<unsigned char> script = creation_reply();
  script.insert(script.end(), data + 1, data + size);
  if (write(sv[1], script.data(), script.size()) != static_cast<ssize_t>(script.size())) abort();
  shutdown(sv[1], SHUT_WR);
  int st = 0;
  VRNENVptr env = remote_attach_socket(sv[0], &st);
  if (!env) abort();
  VRNLPptr lp = VRNLcreateprob(env, &st, "p");
  if (!lp || st != 0) abort();

  double x[6];
  for (double &v : x) v = kGuard;
  switch (data[0] % 9) {
    case 0:
      st = VRNLgetobjval(env, lp, &x[0]);
      if (st != 0 && x[0] != kGuard) abort();
      break;
    case 1: {
      st = VRNLgetx(env, lp, x + 1, 0, 3);
      if (x[0] != kGuard || x[5] != kGuard) abort();
      if (st != 0)
        for (double v : x)
          if (v != kGuard) abort();
      break;
    }
    case 2: (void)VRNLgetstat(env, lp); break;
    case 3: (void)VRNLgetnumcols(env, lp); break;
    case 4: (void)VRNLgetnodecnt(env, lp); break;
    case 5: {
      VRNINT v = 12345;
      st = VRNLgetintparam(env, 1067, &v);
      if (st != 0 && v != 12345) abort();
      break;
    }
    case 6: {
      VRNLONG v = 12345;
      st = VRNLgetlongparam(env, 2020, &v);
      if (st != 0 && v != 12345) abort();
      break;
    }
    case 7: (void)VRNLmipopt(env, lp); break;
    default: (void)VRNLfreeprob(env, &lp); break;
  }
  // Whatever came back, a second call is answered (by the rest of the script
  // or by the end of the connection) and the handle closes cleanly.
  double z = kGuard;
  st = VRNLgetobjval(env, lp, &z);
  if (st != 0 && z != kGuard) abort();
  VRNcloseVIRNO(&env);
  close(sv[1]);
  return 0;
}
