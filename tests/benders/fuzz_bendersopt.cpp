// libFuzzer target of Benders decomposition: every input is read as an
// annotation file (VRNEreadcopyannotations) onto a small two-stage LP and the
// LP is solved by VRNbendersopt.  Any partition the input gives either is
// refused (2000, 2002) or solves the LP to the optimum of its monolithic
// solve; the model's data is unchanged afterwards.  A crash, a sanitizer
// report, another status or another optimum is a finding.  Built with
// -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_bendersopt -runs=1000000 corpus/ tests/benders/fuzz_bendersopt_seeds/
// The seeds are annotation files of this LP: valid partitions (two
// scenarios, one subproblem, sparse numbers, a default of 1) and broken ones
// (all zeros, negative and too large values, a row in two subproblems,
// master columns in a subproblem, bad indices and values, another type,
// object kind or name, a cut-off file, an empty one).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../files/fuzzenv.h"
#include "virnolib.h"

namespace {

// Capacities x0, x1 (x0 + x1 <= 10); two scenarios with productions y0 <= x0,
// y1 <= x1, a shortage u, a demand row and a row tying them to both
// capacities.
VRNLPptr problem(VRNENVptr env) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "two_stage");
  if (!lp) std::abort();
  const double obj[] = {1, 2, 0.5, 0.25, 5, 0.5, 0.25, 5};
  const double lb[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const double ub[8] = {1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20, 1e20};
  if (VRNnewcols(env, lp, 8, obj, lb, ub, nullptr, nullptr)) std::abort();
  struct R {
    int n;
    int ind[4];
    double val[4];
    char sense;
    double rhs;
  };
  const R rows[] = {{2, {0, 1}, {1, 1}, 'L', 10},
                    {2, {2, 0}, {1, -1}, 'L', 0},
                    {2, {3, 1}, {1, -1}, 'L', 0},
                    {3, {2, 3, 4}, {1, 1, 1}, 'G', 4},
                    {4, {2, 3, 0, 1}, {1, 1, -0.8, -0.8}, 'L', 1},
                    {2, {5, 0}, {1, -1}, 'L', 0},
                    {2, {6, 1}, {1, -1}, 'L', 0},
                    {3, {5, 6, 7}, {1, 1, 1}, 'G', 9},
                    {4, {5, 6, 0, 1}, {1, 1, -0.8, -0.8}, 'L', 1}};
  for (const R &r : rows) {
    const int beg = 0;
    if (VRNaddrows(env, lp, 0, 1, r.n, &r.rhs, &r.sense, &beg, r.ind, r.val, nullptr, nullptr)) std::abort();
  }
  return lp;
}

double monolithic(VRNENVptr env) {
  VRNLPptr lp = problem(env);
  double obj = 0;
  if (VRNlpopt(env, lp) || VRNgetstat(env, lp) != VRN_STAT_OPTIMAL || VRNgetobjval(env, lp, &obj)) std::abort();
  VRNfreeprob(env, &lp);
  return obj;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = fuzz_environment();
  static const double optimum = monolithic(env);
  VRNLPptr lp = problem(env);
  const char *text = size ? reinterpret_cast<const char *>(data) : "";
  if (VRNEreadcopyannotations(env, lp, nullptr, text, static_cast<VRNLONG>(size)) == 0) {
    const int st = VRNbendersopt(env, lp);
    if (st != 0 && st != 2000 && st != 2002) std::abort();
    if (st == 0) {
      double obj = 0;
      if (VRNgetstat(env, lp) != VRN_STAT_OPTIMAL || VRNgetobjval(env, lp, &obj)) std::abort();
      if (std::fabs(obj - optimum) > 1e-6 * (1 + std::fabs(optimum))) std::abort();
    }
    if (VRNgetnumcols(env, lp) != 8 || VRNgetnumrows(env, lp) != 9) std::abort();
  }
  VRNfreeprob(env, &lp);
  return 0;
}
