// libFuzzer target of the solution and MIP-start XML readers: every input is
// read as a solution file of a 3-column, 2-row problem (by name and by index)
// and as a MIP-start file; a crash, a hang, a sanitizer report, or a reader
// that hands back arrays after a failure is a finding.  Built with
// -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_xmlread -runs=1000000 corpus/
#include <cstdint>
#include <cstdlib>

#include "api/api.h"
#include "io/io.h"
#include "runtime/runtime.h"
#include "virnolib.h"
#include "xml/xml.h"

namespace {

Environment *environment() {
  static Environment *env = [] {
    int st = 0;
    VRNENVptr e = VRNopenVIRNO(&st);
    if (!e) std::abort();
    VRNsetintparam(e, VRN_PARAM_SCRIND, 0);
    return api_resolve(e);
  }();
  return env;
}

// The input as a stream, or null when the stream layer refuses it (compressed
// data whose header is damaged): then there is nothing to read, and a stream
// handed out all the same is a finding.
IoStream *open(Environment *env, const uint8_t *data, size_t size) {
  IoStream *s = nullptr;
  if (io_open_stream(env->allocator, env, nullptr, data ? static_cast<const void *>(data) : "", nullptr, nullptr,
                     nullptr, "rb", nullptr, static_cast<int64_t>(size), nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO,
                     &s)) {
    if (s) std::abort();
    return nullptr;
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Environment *env = environment();
  static const char *const cols[] = {"x", "y&", "z"};
  static const char *const rows[] = {"r1", "r2"};
  IoStream *probe = open(env, data, size);
  if (!probe) return 0;
  io_close_stream(env->allocator, &probe);
  for (int named = 0; named < 2; ++named) {
    IoStream *s = open(env, data, size);
    int *cs = nullptr, *rs = nullptr;
    double *x = nullptr, *sl = nullptr, *dj = nullptr, *pi = nullptr;
    const int st = xml_read_solution(env, s, 3, 2, named ? cols : nullptr, named ? rows : nullptr, &cs, &rs, &x, &sl,
                                     &dj, &pi);
    if (st && (cs || rs || x || sl || dj || pi)) std::abort();
    if (!st && ((cs == nullptr) != (rs == nullptr))) std::abort();
    for (int j = 0; cs && j < 3; ++j)
      if (cs[j] < 0 || cs[j] > 3) std::abort();
    mem_free(env->allocator, &cs);
    mem_free(env->allocator, &rs);
    mem_free(env->allocator, &x);
    mem_free(env->allocator, &sl);
    mem_free(env->allocator, &dj);
    mem_free(env->allocator, &pi);
    io_close_stream(env->allocator, &s);
  }
  IoStream *s = open(env, data, size);
  int start_cap = 1, nstarts = 0, nnames = 0;
  int64_t entry_cap = 1, nentries = 0;
  auto *beg = mem_alloc_n<int64_t>(env, 1);
  auto *ind = mem_alloc_n<int>(env, 1);
  auto *eff = mem_alloc_n<int>(env, 1);
  auto *lev = mem_alloc_n<int>(env, 1);
  auto *val = mem_alloc_n<double>(env, 1);
  char **names = nullptr;
  char *buf = nullptr;
  const int st = xml_read_mip_starts(env, s, 3, cols, &nstarts, &nentries, &beg, &ind, &val, &eff, &lev, &nnames,
                                     &names, &buf, &start_cap, &entry_cap);
  if (nstarts > start_cap || nentries > entry_cap) std::abort();
  for (int64_t q = 0; q < nentries; ++q)
    if (ind[q] < 0 || ind[q] > 2) std::abort();
  for (int k = 0; k + 1 < nstarts; ++k)
    if (beg[k] > beg[k + 1]) std::abort();
  (void)st;
  mem_free(env->allocator, &beg);
  mem_free(env->allocator, &ind);
  mem_free(env->allocator, &eff);
  mem_free(env->allocator, &lev);
  mem_free(env->allocator, &val);
  mem_free(env->allocator, &names);
  mem_free(env->allocator, &buf);
  io_close_stream(env->allocator, &s);
  return 0;
}
