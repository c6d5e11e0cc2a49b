// bench_symmetry: symmetry detection on each MIPLIB 3 model of the shared
// models (the model as read, no presolve): per model the generators found,
// the group order as log10, the patterns installed, the seconds and the
// deterministic ticks of the detection, the patterns the symmetric pattern
// finder installs instead, and, after the MIP presolve, the generators its
// symmetry step kept for the root with the patterns the root makes of those
// that still hold on the presolved problem, and whether that group is of
// binary columns only (orbital branching and the spreading of fixings over
// orbits are for such groups); then the totals.
//
// Usage: bench_symmetry [--dir DIR] [model ...]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_models.h"
#include "mip/presolve/road.h"
#include "mip/structure/symmetry_detect.h"
#include "presolve/presolve.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "symmetry/symmetry.h"
#include "virnolib.h"

int main(int argc, char **argv) {
  std::string dir = VIRNO_SHARED_MODELS "/miplib3";
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc) dir = argv[++a];
    else models.push_back(s);
  }
  if (models.empty())
    for (const auto &[name, known] : vbench::read_optima(dir + "/optima.tsv")) models.push_back(name);
  std::printf("%-10s %6s %6s %10s %8s %9s %10s %8s %6s %8s %6s %8s\n", "model", "cols", "gens", "log10|G|",
              "patterns", "seconds", "ticks", "finder", "kept", "root", "binary", "search");
  double total_s = 0, total_t = 0;
  for (const auto &name : models) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 0);
    VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
    if (VRNreadcopyprob(env, lp, (dir + "/" + name + ".mps.gz").c_str(), nullptr) != 0) {
      std::printf("%-10s unreadable\n", name.c_str());
      VRNfreeprob(env, &lp);
      VRNcloseVIRNO(&env);
      continue;
    }
    auto *E = reinterpret_cast<Environment *>(env);
    auto *L = reinterpret_cast<vrnlp *>(lp);
    double order = 0;
    int32_t gens = 0;
    const uint64_t u0 = env_counter(E)->count;
    const auto t0 = std::chrono::steady_clock::now();
    st = sym_problem_group_order(E, L, 1, &order, &gens);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double ticks = clk_ticks_from_units(env_counter(E)->count - u0);
    if (!st) st = sym_detect_symmetry(E, L, nullptr, 0);
    const auto *g = L->mip ? static_cast<const SymmetryGroup *>(L->mip->symmetry.current) : nullptr;
    const int patterns = g ? g->pattern_count : 0;
    if (!st) st = sym_find_symmetric_patterns(E, L, nullptr);
    g = L->mip ? static_cast<const SymmetryGroup *>(L->mip->symmetry.current) : nullptr;
    const int finder = g ? g->pattern_count : 0;
    // The generators the presolve keeps, and the root's patterns of them.
    int kept = 0, root = 0, fresh = 0, binary = 0;
    if (!st) st = pre_mip_presolve(E, L, 0, nullptr);
    if (!st && L->presolve && L->presolve->reduced && L->presolve->symmetry_generators) {
      kept = static_cast<const GeneratorList *>(L->presolve->symmetry_generators)->count;
      vrnlp *R = L->presolve->reduced;
      int taken = 0;
      st = sym_take_presolve_generators(E, R, L, nullptr, &taken);
      const auto *h = R->mip ? static_cast<const SymmetryGroup *>(R->mip->symmetry.current) : nullptr;
      root = taken && h ? h->pattern_count : 0;
      binary = root > 0 && h->all_binary;
      // A new search on the presolved problem instead.
      if (!st && R->mip) mip_set_symmetry_group(E, R->mip, nullptr);
      if (!st) st = sym_detect_symmetry(E, R, nullptr, 0);
      h = R->mip ? static_cast<const SymmetryGroup *>(R->mip->symmetry.current) : nullptr;
      fresh = h ? h->pattern_count : 0;
    }
    pre_discard_presolve(E, L);
    std::printf("%-10s %6d %6d %10.3f %8d %9.3f %10.2f %8d %6d %8d %6s %8d%s\n", name.c_str(), VRNgetnumcols(env, lp),
                gens, order, patterns, secs, ticks, finder, kept, root, root > 0 ? (binary ? "yes" : "no") : "-", fresh,
                st ? "  (status)" : "");
    total_s += secs;
    total_t += ticks;
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  std::printf("total seconds %.3f, ticks %.2f\n", total_s, total_t);
  return 0;
}
