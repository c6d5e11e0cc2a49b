// bench_rootlp: writes the problem the MIP presolve leaves of each model named
// (one thread, default settings) with its integrality dropped: the LP the
// root of the search solves first.  bench_lprelax then solves that file with
// each LP method (its own presolve off to see the root's LP as it is).
//
// Usage: bench_rootlp OUT-DIR model-file ...
//
// A model given without a '/' is looked for in the shared MIPLIB 2017 set.
// The file written is OUT-DIR/<model>-root.sav; a line per model says its
// rows, columns and nonzeros and the objective offset the presolve left.
#include <cstdio>
#include <string>

#include "bench_models.h"
#include "mip/presolve/road.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_rootlp OUT-DIR model-file ...\n");
    return 1;
  }
  const std::string out = argv[1];
  int failed = 0;
  for (int a = 2; a < argc; ++a) {
    const std::string arg = argv[a];
    const std::string file =
        arg.find('/') == std::string::npos ? std::string(VIRNO_SHARED_MODELS) + "/miplib2017/" + arg + ".mps.gz" : arg;
    const std::string name = vbench::model_name(file);
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, 1117, 0);  // no read report
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
    st = VRNreadcopyprob(env, lp, file.c_str(), nullptr);
    if (!st) st = pre_mip_presolve(E(env), L(lp), 0, nullptr);
    VRNLPptr root = lp;
    if (!st && L(lp)->presolve) {
      vrnlp *red = nullptr;
      pre_get_presolved_problem(E(env), L(lp), &red);
      if (red) root = reinterpret_cast<VRNLPptr>(red);
    }
    VRNLPptr copy = st ? nullptr : VRNcloneprob(env, root, &st);
    const std::string target = out + "/" + name + "-root.sav";
    if (copy) {
      VRNchgprobtype(env, copy, 0);
      st = VRNwriteprob(env, copy, target.c_str(), nullptr);
      double off = 0;
      VRNgetobjoffset(env, copy, &off);
      std::printf("%-16s %8d rows %8d cols %9d nz  offset %.10g  %s\n", name.c_str(), VRNgetnumrows(env, copy),
                  VRNgetnumcols(env, copy), VRNgetnumnz(env, copy), off, st ? "not written" : target.c_str());
      VRNfreeprob(env, &copy);
    } else {
      std::printf("%-16s not presolved (status %d)\n", name.c_str(), st);
    }
    failed += st != 0;
    pre_discard_presolve(E(env), L(lp));
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  return failed ? 1 : 0;
}
