// libFuzzer target of the reply frames a worker handle reads: the first input
// byte picks a call, the rest is what the worker sends back, raw (length words
// included).  The handle first gets a well-formed creation reply, so that the
// problem calls reach the reply under test.  A crash, a hang, a sanitizer
// report, or a caller's output written outside the range it asked for or on a
// failure is a finding.  The generated forwarders (arrays in and out, the
// two-pass size protocol, the VRN row's 32-bit counts) and the channel
// messages that may come before a reply are read the same way.  Built with
// -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_remote_reply -dict=tests/remote/fuzz_remote_reply.dict -runs=1000000 corpus/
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
constexpr int kIntGuard = -725;    // the caller's ints before the call

// A destination's function: the text must be a whole C string.
void take_message(void *handle, const char *text) {
  size_t *bytes = static_cast<size_t *>(handle);
  *bytes += strlen(text);
}

// An int array of `n` cells inside guards: the call may write only cells
// 1 .. n, and only on 0 or 1207.
struct IntCells {
  int v[8];
  IntCells() {
    for (int &x : v) x = kIntGuard;
  }
  int *cells() { return v + 1; }
  void check(int n, int st) const {
    if (v[0] != kIntGuard) abort();
    for (int i = n + 1; i < 8; ++i)
      if (v[i] != kIntGuard) abort();
    if (st != 0 && st != 1207)
      for (int x : v)
        if (x != kIntGuard) abort();
  }
};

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
  switch (data[0] % 16) {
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
    case 8: (void)VRNLfreeprob(env, &lp); break;
    case 9: {
      IntCells list, count, surplus;
      st = VRNLgetchgparam(env, count.cells(), list.cells(), 3, surplus.cells());
      list.check(3, st);
      count.check(1, st);
      surplus.check(1, st);
      break;
    }
    case 10: {
      IntCells count, csur, ind;
      VRNLONG nnz = 5, nsur = 5, beg[4] = {5, 5, 5, 5};
      char sense[4] = {'x', 'x', 'x', 'x'};
      st = VRNLEgrabactivecuts(env, lp, count.cells(), &nnz, beg + 1, ind.cells(), x + 1, sense + 1, nullptr, 2, 4,
                               csur.cells(), &nsur);
      count.check(1, st);
      csur.check(1, st);
      ind.check(4, st);
      if (beg[0] != 5 || beg[3] != 5 || sense[0] != 'x' || sense[3] != 'x' || x[0] != kGuard || x[5] != kGuard) abort();
      if (st != 0 && st != 1207 && (nnz != 5 || nsur != 5 || beg[1] != 5 || sense[1] != 'x' || x[1] != kGuard)) abort();
      break;
    }
    case 11: {
      IntCells m, t, pf;
      st = VRNLsolninfo(env, lp, m.cells(), t.cells(), pf.cells(), nullptr);
      m.check(1, st);
      t.check(1, st);
      pf.check(1, st);
      break;
    }
    case 12: {
      // The messages before the reply go to the destination once it is added.
      VRNCHANNELptr results = nullptr;
      if (VRNLgetchannels(env, &results, nullptr, nullptr, nullptr) != 0 || !results) abort();
      // The destination may outlive the case (a removal the script refuses).
      static size_t bytes = 0;
      if (VRNLaddfuncdest(env, results, &bytes, take_message) == 0) {
        (void)VRNLgetstat(env, lp);
        (void)VRNLdelfuncdest(env, results, &bytes, take_message);
      }
      break;
    }
    case 13: {
      const VRNDIM idx[2] = {0, 1};
      const char lu[2] = {'L', 'U'};
      const double bd[2] = {0.0, 1.0};
      (void)VRNLchgbds(env, lp, 2, idx, lu, bd);
      break;
    }
    case 14: (void)VRNgetnodeleftcnt(env, lp); break;
    default: {
      IntCells count, surplus;
      int nnz = 5, nsur = 5;
      st = VRNEgrabactivecuts(env, lp, count.cells(), &nnz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                              surplus.cells(), &nsur);
      count.check(1, st);
      surplus.check(1, st);
      if (st != 0 && st != 1207 && (nnz != 5 || nsur != 5)) abort();
      break;
    }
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
