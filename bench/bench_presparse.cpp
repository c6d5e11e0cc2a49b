// bench_presparse: the presolve of each shared Netlib model with and without
// the combinations with equality rows (hidden parameter 1071 = 5 against its
// default 1), in fresh environments; prints per model the nonzeros of the
// presolved problem both ways, their difference, the rows combined, the
// presolve seconds and ticks both ways, and then the totals.
//
// Usage: bench_presparse [--dir DIR] [model ...]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/lp_road/lp_road.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "virnolib.h"

namespace {

// The zero defaults double as the failure result: ok turns true only once the model has been read
// and its presolve has returned 0, and main discards a Run whose ok is false.
struct Run {
  bool ok = false;
  long long nz = 0, combined = 0;
  double secs = 0, ticks = 0;
};

// Opens and closes its own environment, so neither the parameter settings nor the clock readings
// of one run carry over to the next.
Run presolve_once(const std::string &path, int h1071) {
  Run r;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, 1071, h1071);
  VRNLPptr lp = VRNcreateprob(env, &st, "m");
  if (VRNreadcopyprob(env, lp, path.c_str(), nullptr) == 0) {
    double t0 = 0, t1 = 0;
    // Ticks are the difference of two readings of the environment's clock, which leaves out
    // reading the model; the wall clock is sampled inside that pair, so the seconds cover the
    // presolve call alone.
    VRNgetdettime(env, &t0);
    auto c0 = std::chrono::steady_clock::now();
    st = pre_run_presolve(env, lp, 1, nullptr);
    r.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
    VRNgetdettime(env, &t1);
    r.ticks = t1 - t0;
    if (!st) {
      r.ok = true;
      // Without a presolve object the model's own count stands; with one that holds no reduced
      // problem, nz stays 0.
      if (lp->presolve && lp->presolve->reduced) r.nz = VRNgetnumnz(env, lp->presolve->reduced);
      else if (!lp->presolve) r.nz = VRNgetnumnz(env, lp);
      // Walks the linked stack of postsolve records, each comparison adding 1 or 0.
      if (lp->presolve)
        for (const PostsolveRecord *p = lp->presolve->stack; p; p = p->next) r.combined += p->kind == PK_ROW_COMBINATION;
    }
  }
  // Reached on failure too; the problem goes before the environment it was created in.
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = VIRNO_SHARED_MODELS "/netlib";
  std::vector<std::string> names;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc) dir = argv[++a];
    else names.push_back(s);
  }
  // If the list cannot be opened, names stays empty and only the header and zero totals are
  // printed.
  if (names.empty()) {
    std::ifstream in(dir + "/optima.tsv");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ls(line);
      std::string n;
      ls >> n;
      if (!n.empty() && n != "model") names.push_back(n);
    }
  }
  std::printf("%-10s %10s %10s %8s %8s %9s %9s %11s %11s\n", "model", "nz off", "nz on", "removed", "rows", "s off",
              "s on", "ticks off", "ticks on");
  long long tot_off = 0, tot_on = 0, tot_rows = 0;
  double s_off = 0, s_on = 0, k_off = 0, k_on = 0;
  int changed = 0, models = 0;
  for (const std::string &n : names) {
    const std::string path = dir + "/" + n + ".mps.gz";
    Run off = presolve_once(path, 1), on = presolve_once(path, 5);
    // One failed run drops the model from both sums, so the totals compare the same models.
    if (!off.ok || !on.ok) {
      std::printf("%-10s not presolved\n", n.c_str());
      continue;
    }
    ++models;
    changed += on.combined > 0;
    tot_off += off.nz;
    tot_on += on.nz;
    tot_rows += on.combined;
    s_off += off.secs;
    s_on += on.secs;
    k_off += off.ticks;
    k_on += on.ticks;
    // The removed column is negative when the combinations add nonzeros: 1000 off and 1020 on
    // print -20.
    std::printf("%-10s %10lld %10lld %8lld %8lld %9.4f %9.4f %11.0f %11.0f\n", n.c_str(), off.nz, on.nz,
                off.nz - on.nz, on.combined, off.secs, on.secs, off.ticks, on.ticks);
  }
  std::printf("%-10s %10lld %10lld %8lld %8lld %9.4f %9.4f %11.0f %11.0f\n", "total", tot_off, tot_on,
              tot_off - tot_on, tot_rows, s_off, s_on, k_off, k_on);
  std::printf("%d models presolved, rows combined in %d\n", models, changed);
  return 0;
}
