// libFuzzer target of the basis file reader in both modes: every input is
// read strictly and leniently for a 3-column, 2-row problem; an input that
// readcopybase loads is written back with mbasewrite (when its basis has one
// basic variable per row) and must read again to the same basic variables
// (and, without values in the file, the same statuses).  A crash,
// a sanitizer report or a round trip that differs is a finding.  Built with
// -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_basisread -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>

#include "api/api.h"
#include "fuzzenv.h"
#include "files/files.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

VRNLPptr problem(VRNENVptr env) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "b");
  const char *cn[] = {"x", "y", "z"};
  const char *rn[] = {"r1", "r2"};
  const double obj[] = {1, 1, 1}, rhs[] = {1, 2}, lb[] = {0, -1e20, 0}, ub[] = {1e20, 4, 1e20}, val[] = {1, 1, 1, 1};
  const int beg[] = {0, 1, 3}, cnt[] = {1, 2, 1}, ind[] = {0, 0, 1, 1};
  if (!lp || VRNcopylpwnames(env, lp, 3, 2, 1, obj, rhs, "GL", beg, cnt, ind, val, lb, ub, nullptr, cn, rn))
    std::abort();
  return lp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = fuzz_environment();
  Environment *e = api_resolve(env);
  static const char *const cn[] = {"x", "y", "z"};
  static const char *const rn[] = {"r1", "r2"};
  const char *text = size ? reinterpret_cast<const char *>(data) : "";
  for (int mode : {'b', 'x'}) {
    IoStream *s = nullptr;
    // The stream layer refuses compressed data whose header is damaged: then
    // there is no stream to read (and a stream handed out all the same is a
    // finding).
    if (io_open_stream(e->allocator, e, nullptr, text, nullptr, nullptr, nullptr, "rb", nullptr,
                       static_cast<int64_t>(size), nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, &s)) {
      if (s) std::abort();
      continue;
    }
    int cs[3], rs[2];
    double *cv = nullptr, *rv = nullptr;
    io_read_basis_stream(e, s, 3, 2, cn, rn, cs, rs, &cv, &rv, "GL", mode);
    mem_free(e->allocator, &cv);
    mem_free(e->allocator, &rv);
    io_close_stream(e->allocator, &s);
  }
  VRNLPptr lp = problem(env);
  if (VRNEreadcopybase(env, lp, "f", text, static_cast<VRNLONG>(size)) == 0) {
    int cs[3], rs[2];
    if (VRNgetbase(env, lp, cs, rs) == 0) {
      vrniodevice *dev = nullptr;
      if (VRNEiodeviceOpenMemory(nullptr, 0, 2, &dev) != 0) std::abort();
      if (VRNEmbasewritedev(env, lp, "w.bas", dev) == 0) {
        VRNLPptr back = problem(env);
        const char *w = static_cast<const char *>(VRNEiodeviceMemoryData(dev));
        if (VRNEreadcopybase(env, back, "w", w, VRNEiodeviceMemoryLength(dev)) != 0) std::abort();
        int bc[3], br[2];
        if (VRNgetbase(env, back, bc, br) != 0) std::abort();
        // The basic variables come back; with values in the file every
        // nonbasic one is written as a superbasic entry (SC, SR lines).
        const bool values = lp->start && lp->start->x;
        for (int j = 0; j < 3; ++j)
          if ((bc[j] == VRN_BASIC) != (cs[j] == VRN_BASIC) || (!values && bc[j] != cs[j])) std::abort();
        for (int i = 0; i < 2; ++i)
          if ((br[i] == VRN_BASIC) != (rs[i] == VRN_BASIC) || (!values && br[i] != rs[i])) std::abort();
        VRNfreeprob(env, &back);
      }
      VRNEiodeviceClose(&dev);
    }
  }
  VRNfreeprob(env, &lp);
  return 0;
}
