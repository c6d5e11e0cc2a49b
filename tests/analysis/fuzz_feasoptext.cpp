// libFuzzer target of the group entry of FeasOpt at data check 0: the bytes
// give the groups (count, begins, preferences) and their members (indices and
// kinds, both taken as they come), handed to VRNfeasoptext on a small
// infeasible LP.  The run must refuse what it
// cannot index and leave the model as it was (its counts and bounds); a
// crash, a sanitizer report or a changed model is a finding.  Built with
// -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_feasoptext -runs=1000000
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../files/fuzzenv.h"
#include "virnolib.h"

namespace {

// x + y <= 1, x + y >= 3 (infeasible), y - z = 0; 0 <= x, y <= 2,
// 0 <= z <= 1: an LP, so that most inputs run the continuous road fast.
VRNLPptr problem(VRNENVptr env) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "f");
  const double obj[] = {1, 1, 0}, rhs[] = {1, 3, 0}, lb[] = {0, 0, 0}, ub[] = {2, 2, 1};
  const int beg[] = {0, 2, 5}, cnt[] = {2, 3, 1}, ind[] = {0, 1, 0, 1, 2, 2};
  const double val[] = {1, 1, 1, 1, 1, -1};
  if (!lp || VRNcopylp(env, lp, 3, 3, 1, obj, rhs, "LGE", beg, cnt, ind, val, lb, ub, nullptr)) std::abort();
  return lp;
}

// Reads bytes in order; zeros past the end.
struct Bytes {
  const uint8_t *p;
  size_t n, k = 0;
  int next() { return k < n ? p[k++] : 0; }
  int next_signed() { return static_cast<int8_t>(next()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = fuzz_environment();
  static VRNLPptr lp = [&] {
    VRNsetintparam(env, VRN_PARAM_DATACHECK, 0);
    // One thread: the target is about the group arrays, and a run-to-run
    // thread team would only add scheduling to every input.
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    return problem(env);
  }();
  Bytes b{data, size};
  // The sum modes: the count modes make every run a MIP solve, a hundred
  // times slower under the sanitizers, and reach no other use of the arrays.
  VRNsetintparam(env, VRN_PARAM_FEASOPTMODE, b.next() & 1);
  const int groups = b.next() % 6;
  const int members = b.next() % 9;
  std::vector<int> begin(groups), index(members);
  std::vector<double> pref(groups);
  std::vector<char> kind(members);
  // Mostly valid structures (small steps, small indices, kinds near 1..6),
  // with a byte now and then far outside.
  int at = b.next() % 3 - 1;
  for (int g = 0; g < groups; ++g) {
    const int v = b.next();
    begin[g] = v >= 250 ? static_cast<int8_t>(b.next()) : at;
    at += v % 3 - (v % 17 == 0);
  }
  for (int g = 0; g < groups; ++g) pref[g] = b.next_signed() / 16.0;
  for (int k = 0; k < members; ++k) {
    const int v = b.next();
    index[k] = v >= 250 ? static_cast<int8_t>(b.next()) : v % 5 - 1;
  }
  for (int k = 0; k < members; ++k) {
    const int v = b.next();
    kind[k] = static_cast<char>(v >= 240 ? static_cast<int8_t>(b.next()) : v % 8);
  }
  const bool no_kinds = (b.next() & 7) == 0;
  VRNfeasoptext(env, lp, groups, members, pref.data(), begin.data(), index.data(), no_kinds ? nullptr : kind.data());
  double l[3], u[3];
  if (VRNgetnumrows(env, lp) != 3 || VRNgetnumcols(env, lp) != 3 || VRNgetlb(env, lp, l, 0, 2) ||
      VRNgetub(env, lp, u, 0, 2) || l[0] != 0 || l[1] != 0 || l[2] != 0 || u[0] != 2 || u[1] != 2 || u[2] != 1 ||
      VRNgetnumindconstrs(env, lp) != 0 || VRNgetprobtype(env, lp) != 0)
    std::abort();
  return 0;
}
