// libFuzzer target of the annotation-file reader: every input is read into a
// 4-column, 2-row problem with names; what reads is written back to a file
// and must read again to the same annotations.  A crash, a sanitizer report
// or a round trip that differs is a finding.  Built with -DVIRNO_FUZZ=ON
// (clang); run as
//   build-fuzz/tests/fuzz_annofile -runs=1000000 corpus/
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzenv.h"
#include "virnolib.h"

namespace {

VRNLPptr problem(VRNENVptr env) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "a");
  const char *cn[] = {"a", "b", "c", "d"}, *rn[] = {"r", "s"};
  const double obj[] = {1, 1, 1, 1}, rhs[] = {1, 1}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 1, 1}, val[] = {1, 1, 1, 1};
  const int beg[] = {0, 1, 2, 3}, cnt[] = {1, 1, 1, 1}, ind[] = {0, 1, 0, 1};
  if (!lp || VRNcopylpwnames(env, lp, 4, 2, 1, obj, rhs, "GG", beg, cnt, ind, val, lb, ub, nullptr, cn, rn))
    std::abort();
  return lp;
}

// Every value of every annotation over the objective, columns and rows.
std::vector<double> values(VRNENVptr env, VRNLPptr lp) {
  std::vector<double> out;
  const int counts[] = {1, 4, 2};
  for (int k = 0; k < VRNgetnumlongannotations(env, lp); ++k)
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<long long> v(static_cast<size_t>(counts[kind]));
      if (VRNgetlongannotations(env, lp, k, kind, v.data(), 0, counts[kind] - 1)) std::abort();
      for (long long x : v) out.push_back(static_cast<double>(x));
    }
  for (int k = 0; k < VRNgetnumdblannotations(env, lp); ++k)
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<double> v(static_cast<size_t>(counts[kind]));
      if (VRNgetdblannotations(env, lp, k, kind, v.data(), 0, counts[kind] - 1)) std::abort();
      for (double x : v) out.push_back(std::isnan(x) ? -12345.678 : x);
    }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = fuzz_environment();
  static const std::string path = "/tmp/fuzz_annofile_" + std::to_string(getpid()) + ".ann";
  VRNLPptr lp = problem(env);
  const char *text = size ? reinterpret_cast<const char *>(data) : "";
  if (VRNEreadcopyannotations(env, lp, nullptr, text, static_cast<VRNLONG>(size)) == 0) {
    const std::vector<double> first = values(env, lp);
    if (VRNwriteannotations(env, lp, path.c_str()) != 0) std::abort();
    VRNLPptr again = problem(env);
    if (VRNreadcopyannotations(env, again, path.c_str()) != 0) std::abort();
    if (values(env, again) != first) std::abort();
    VRNfreeprob(env, &again);
    unlink(path.c_str());
  }
  VRNfreeprob(env, &lp);
  return 0;
}
