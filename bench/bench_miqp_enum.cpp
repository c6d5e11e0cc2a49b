// bench_miqp_enum: the pure-integer convex MIQP family of
// tests/support/miqp_pure.h against its enumerated optimum.  Each case is solved
// by VRNmipopt under every setting asked for (presolve on/off, thread
// counts); the run prints, per setting, the counts of cases found optimal,
// found infeasible, and wrong (with a line for each wrong one: the seed and
// what is wrong), and exits non-zero when any answer is wrong.
//
// Usage: bench_miqp_enum [--count N] [--from S] [--preind 0,1] [--threads 1,4]
//                        [--form pure|ls|both] [--data int|real|both]
//                        [--heurfreq H] [--epgap G] [--columns N]
// (defaults: 2000 cases from seed 1, presolve 0 and 1, threads 1 and 4,
// both forms, both kinds of data: seeds S .. S+N-1 of the random family and,
// with ls, as many of the integer least-squares form, each with integral
// data and with real data; --columns gives every case N columns instead of
// the family's sizes.)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/miqp_pure.h"

namespace {

std::vector<int> int_list(const char *s) {
  std::vector<int> v;
  for (const char *p = s; *p;) {
    v.push_back(std::atoi(p));
    const char *comma = std::strchr(p, ',');
    if (!comma) break;
    p = comma + 1;
  }
  return v;
}

}  // namespace

int main(int argc, char **argv) {
  long long count = 2000, from = 1;
  std::vector<int> preinds = {0, 1}, threads = {1, 4};
  std::string form = "both", data = "both";
  int heurfreq = 0, columns = 0;
  double epgap = 1e-6;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--count") count = std::atoll(argv[i + 1]);
    else if (a == "--from") from = std::atoll(argv[i + 1]);
    else if (a == "--preind") preinds = int_list(argv[i + 1]);
    else if (a == "--threads") threads = int_list(argv[i + 1]);
    else if (a == "--form") form = argv[i + 1];
    else if (a == "--data") data = argv[i + 1];
    else if (a == "--heurfreq") heurfreq = std::atoi(argv[i + 1]);
    else if (a == "--columns") columns = std::atoi(argv[i + 1]);
    else if (a == "--epgap") epgap = std::atof(argv[i + 1]);
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  std::vector<bool> reals;
  if (data == "int" || data == "both") reals.push_back(false);
  if (data == "real" || data == "both") reals.push_back(true);
  std::vector<bool> forms;
  if (form == "pure" || form == "both") forms.push_back(false);
  if (form == "ls" || form == "both") forms.push_back(true);
  long long wrong_total = 0;
  for (bool real : reals)
  for (bool ls : forms) {
    // The enumeration once per case, the runs per setting.
    std::vector<miqpfix::MiqpCase> cases;
    std::vector<miqpfix::PureOptimum> optima;
    long long infeasible = 0;
    for (long long s = from; s < from + count; ++s) {
      miqpfix::PureOptions o;
      o.seed = static_cast<uint64_t>(s);
      o.least_squares = ls;
      o.integral = !real;
      o.name = std::string(ls ? "ls" : "pure") + (real ? "-real" : "");
      if (ls) o.columns = 3 + static_cast<int>(s % 4);
      if (columns > 0) o.columns = columns;
      cases.push_back(miqpfix::generate_pure(o));
      optima.push_back(miqpfix::enumerate_pure(cases.back()));
      infeasible += !optima.back().found;
    }
    std::printf("%s form, %s data: %lld cases (%lld infeasible by enumeration)\n", ls ? "least-squares" : "random",
                real ? "real" : "integral", count, infeasible);
    for (int p : preinds)
      for (int t : threads) {
        miqpfix::PureSettings s;
        s.preind = p;
        s.threads = t;
        s.heurfreq = heurfreq;
        s.epgap = epgap;
        long long opt = 0, inf = 0, wrong = 0;
        for (size_t k = 0; k < cases.size(); ++k) {
          const miqpfix::PureRun r = miqpfix::run_pure(cases[k], s);
          miqpfix::PureVerdict v;
          const std::string why = miqpfix::judge_pure(cases[k], optima[k], r, epgap, &v);
          if (v == miqpfix::PureVerdict::Optimal) ++opt;
          else if (v == miqpfix::PureVerdict::Infeasible) ++inf;
          else {
            ++wrong;
            std::printf("  WRONG %s preind %d threads %d: %s (status %d, objective %.9g, bound %.9g)\n",
                        cases[k].qp.name.c_str(), p, t, why.c_str(), r.status, r.objval, r.bound);
          }
          std::fflush(stdout);
        }
        std::printf("  preind %d threads %d: %lld optimal, %lld infeasible, %lld wrong\n", p, t, opt, inf, wrong);
        wrong_total += wrong;
      }
  }
  std::printf("%lld wrong\n", wrong_total);
  return wrong_total ? 1 : 0;
}
