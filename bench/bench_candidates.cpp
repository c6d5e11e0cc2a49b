// bench_candidates: the basis-choosing factorization on the Netlib models.  Per
// model, with all structural columns and the slacks as candidates (the
// starting-basis arguments: weight bound 1.5, pivot tolerance 1e-4, Markowitz
// threshold 0.01), prints the rows, the candidates, the structural columns
// chosen, the seconds to choose and factor the basis, the seconds of a plain
// factorization of the chosen basis by the square kernel, and the condition
// estimate; the best of three runs each.
//
// Usage: bench_candidates [--dir DIR] [model ...]   (default: the largest models)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/lu/test_factor_support.h"
#include "lu/lu.h"
#include "runtime/env.h"
#include "virnolib.h"

namespace {

struct Model {
  int m = 0, n = 0;
  std::vector<ftest::Column> cols;
  std::string senses;
};

bool read_model(const std::string &file, Model *md) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (st) return false;
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNLPptr lp = VRNcreateprob(env, &st, "bench");
  bool ok = lp && VRNreadcopyprob(env, lp, file.c_str(), nullptr) == 0;
  if (ok) {
    const ProblemData *d = reinterpret_cast<vrnlp *>(lp)->data;
    md->m = d->nrows;
    md->n = d->ncols;
    md->cols.assign(md->n, {});
    for (int j = 0; j < md->n; ++j)
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
        md->cols[j].push_back({d->matind[q], d->matval[q]});
    md->senses.clear();
    for (int i = 0; i < md->m; ++i) md->senses += d->sense[i] == 'R' ? 'L' : d->sense[i];
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return ok;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = VIRNO_SHARED_MODELS "/netlib";
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc)
      dir = argv[++a];
    else
      models.push_back(s);
  }
  if (models.empty()) models = {"dfl001", "maros-r7", "fit2p", "pilot", "greenbea", "80bau3b", "degen3", "25fv47"};
  std::printf("%-10s %6s %6s %6s %12s %12s %10s\n", "model", "rows", "cands", "struct", "choose s", "refactor s",
              "cond");
  int st = 0;
  Environment *env = env_open(&st);
  for (const auto &name : models) {
    Model md;
    if (!read_model(dir + "/" + name + ".mps.gz", &md)) {
      std::printf("%-10s unreadable\n", name.c_str());
      continue;
    }
    double best_choose = 1e30, best_plain = 1e30, cond = 0;
    int chosen_struct = 0, ncand = 0;
    for (int rep = 0; rep < 3; ++rep) {
      ftest::Lp p(env, md.m, md.cols, md.senses);
      const int m = md.m;
      std::vector<int> cand;
      for (int j = 0; j < md.n; ++j)
        if (!md.cols[j].empty()) cand.push_back(j);
      for (int j = p.n; j < p.data.nlogical_end; ++j) cand.push_back(j);
      const int k1 = static_cast<int>(cand.size());
      ncand = k1;
      cand.resize(std::max(k1, m) + 1);
      std::vector<int> res1(2 * static_cast<size_t>(k1) + 1), res2(1);
      std::vector<double> cw(p.data.nlogical_end + m + 1, 1.0), rw(m);
      for (int j = 0; j < md.n; ++j) cw[j] = 1.0 + 1.0 / (1.0 + static_cast<double>(md.cols[j].size()));
      for (int i = 0; i < m; ++i) rw[i] = md.senses[i] == 'E' ? 1.0 : 2.0;
      int count = k1, r2 = 0, piv = 0;
      double mk = 0.01;
      auto t0 = std::chrono::steady_clock::now();
      st = lu_factor_candidate_basis(env, &p.lp, &count, cand.data(), &r2, res2.data(), 1.5, 1e-4, 0.0, 0,
                                     res1.data(), nullptr, &piv, rw.data(), cw.data(), &mk, 1, nullptr, 1, nullptr);
      double tc = seconds_since(t0);
      if (st) {
        std::printf("%-10s status %d\n", name.c_str(), st);
        break;
      }
      chosen_struct = 0;
      for (int k = 0; k < m; ++k) chosen_struct += p.head[k] < p.n;
      lu_estimate_condition_of_variant(env, &p.lp, &cond, 1e300);
      // The same basis by the square kernel.
      double mk2 = 0.01;
      auto t1 = std::chrono::steady_clock::now();
      st = lu_factor_basis(env, &p.lp, &mk2, 1, nullptr, 1e-13, nullptr);
      double tp = seconds_since(t1);
      if (st) std::printf("%-10s plain factorization status %d\n", name.c_str(), st);
      best_choose = std::min(best_choose, tc);
      best_plain = std::min(best_plain, tp);
    }
    std::printf("%-10s %6d %6d %6d %12.6f %12.6f %10.3g\n", name.c_str(), md.m, ncand, chosen_struct, best_choose,
                best_plain, cond);
  }
  env_close(&env);
  return 0;
}
