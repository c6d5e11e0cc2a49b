// libFuzzer target of the root cut loop on models read from MPS text.  Every
// input is read as an MPS file; a small mixed-integer model that reads is
// solved at the root only (node limit 1, one thread, no heuristics, no
// presolve) with every cut family forced on and a few rounds of a
// work-bounded cut loop, so that the bytes reach the separators, the cut pool
// and the cut installation.  A crash, a sanitizer report or, after an
// optimal answer, a proven bound beyond the incumbent is a finding.
// Built with -DVIRNO_FUZZ=ON (clang); run as
//   build-fuzz/tests/fuzz_rootcuts -runs=1000000 corpus/
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "virnolib.h"

// Problem type 1: mixed-integer linear; MIP status 101: optimal.

namespace {

VRNENVptr environment() {
  static VRNENVptr env = [] {
    int st = 0;
    VRNENVptr e = VRNopenVIRNO(&st);
    if (!e) std::abort();
    VRNsetintparam(e, VRN_PARAM_ROWREADLIM, 8);
    VRNsetintparam(e, VRN_PARAM_COLREADLIM, 8);
    VRNsetlongparam(e, VRN_PARAM_NZREADLIM, 16);
    VRNsetintparam(e, 1117, 0);
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 0);
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 1);
    VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
    VRNsetlongparam(e, VRN_PARAM_CUTPASS, 4);
    VRNsetdblparam(e, VRN_PARAM_DETTILIM, 2000);
    VRNsetlongparam(e, VRN_PARAM_ITLIM, 5000);
    for (int p : {VRN_PARAM_CLIQUES, VRN_PARAM_COVERS, VRN_PARAM_GUBCOVERS, VRN_PARAM_FLOWCOVERS, VRN_PARAM_IMPLBD,
                  VRN_PARAM_MIRCUTS, VRN_PARAM_FLOWPATHS, VRN_PARAM_ZEROHALFCUTS, VRN_PARAM_MCFCUTS,
                  VRN_PARAM_FRACCUTS, VRN_PARAM_LANDPCUTS})
      VRNsetintparam(e, p, 2);
    VRNsetintparam(e, VRN_PARAM_DISJCUTS, 3);
    // Presolve off: the separators see the model as read (the presolve road
    // has fuzz targets of its own).
    VRNsetintparam(e, VRN_PARAM_PREIND, 0);
    return e;
  }();
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VRNENVptr env = environment();
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "fuzz");
  if (!lp) std::abort();
  st = VRNEreadcopyprob(env, lp, "fuzz.mps", reinterpret_cast<const char *>(data), static_cast<VRNLONG>(size),
                        "MPS");
  // Small models only: each input must stay a matter of milliseconds.
  if (st == 0 && VRNgetprobtype(env, lp) == 1 && VRNgetnumcols(env, lp) <= 40 &&
      VRNgetnumrows(env, lp) <= 40 && VRNgetnumnz(env, lp) <= 400) {
    st = VRNmipopt(env, lp);
    if (st == 0) {
      double bound = 0, objective = 0;
      const int stat = VRNgetstat(env, lp);
      if (VRNgetbestobjval(env, lp, &bound) == 0 && VRNgetobjval(env, lp, &objective) == 0 &&
          stat == 101) {
        // Minimisation: no proven bound above the incumbent (maximisation: below).
        const double sense = VRNgetobjsen(env, lp);
        const double gap = sense * (bound - objective);
        if (gap > 1e-6 * (1.0 + std::fabs(objective))) {
          std::fprintf(stderr, "bound %.17g beyond the optimum %.17g\n", bound, objective);
          std::abort();
        }
      }
    }
  }
  VRNfreeprob(env, &lp);
  return 0;
}
