// bench_tuning: the tuning tool (VRNtuneparam) per model, in ticks (no tuning
// time limit).  For each model it prints
//   - the ticks of a solve under the default settings,
//   - the ticks of a solve of a fresh copy under the tuned settings the
//     tuning left in the environment,
//   - the number of tests the tuning ran (its "Test '...'" lines) and the
//     test it chose,
//   - the tuning's own ticks and seconds.
// A call that fails prints its status.  Nothing here asserts a figure.
//
// Usage: bench_tuning [model ...]   (files, or names of the shared Netlib and
//        MIPLIB 3 models; default: afiro e226 p0033 p0282 stein27)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "virnolib.h"

namespace {

std::string path_of(const std::string &name) {
  if (name.find('/') != std::string::npos) return name;
  const std::string root = std::string(VIRNO_SHARED_MODELS);
  const std::string netlib = root + "/netlib/" + name + ".mps.gz";
  if (FILE *f = std::fopen(netlib.c_str(), "rb")) {
    std::fclose(f);
    return netlib;
  }
  return root + "/miplib3/" + name + ".mps.gz";
}

// The tuning's lines on the results channel: tests run and the best test.
struct Lines {
  int tests = 0;
  std::string best;
};

void take_line(void *handle, const char *text) {
  auto *lines = static_cast<Lines *>(handle);
  for (const char *p = text; (p = std::strstr(p, "Test '")) != nullptr; ++p)
    if (p == text || p[-1] == '\n') ++lines->tests;
  if (const char *b = std::strstr(text, "Best test: '")) {
    b += std::strlen("Best test: '");
    const char *e = std::strchr(b, '\'');
    lines->best.assign(b, e ? static_cast<size_t>(e - b) : std::strlen(b));
  }
}

// One solve of the model read from `file` into a fresh problem of env: its
// ticks, or minus the failing status.
double solve_ticks(VRNENVptr env, const std::string &file) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "bench");
  if (!lp) return -st;
  st = VRNreadcopyprob(env, lp, file.c_str(), nullptr);
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  if (!st) st = VRNgetprobtype(env, lp) == VRNPROB_LP ? VRNlpopt(env, lp) : VRNmipopt(env, lp);
  VRNgetdettime(env, &t1);
  VRNfreeprob(env, &lp);
  return st ? -st : t1 - t0;
}

void bench_model(const std::string &name) {
  const std::string file = path_of(name);
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) {
    std::printf("%-10s (open %d)\n", name.c_str(), st);
    return;
  }
  const double defaults = solve_ticks(env, file);
  VRNLPptr lp = VRNcreateprob(env, &st, name.c_str());
  if (lp) st = VRNreadcopyprob(env, lp, file.c_str(), nullptr);
  VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
  VRNgetchannels(env, &results, &warning, &error, &log);
  Lines lines;
  if (results) VRNaddfuncdest(env, results, &lines, take_line);
  int tune_status = 0;
  double t0 = 0, t1 = 0;
  VRNgetdettime(env, &t0);
  const auto c0 = std::chrono::steady_clock::now();
  if (!st) st = VRNtuneparam(env, lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &tune_status);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
  VRNgetdettime(env, &t1);
  if (results) VRNdelfuncdest(env, results, &lines, take_line);
  if (lp) VRNfreeprob(env, &lp);
  if (st) {
    std::printf("%-10s %12.2f  (tuning %d)\n", name.c_str(), defaults, st);
  } else {
    // The environment now holds the tuned settings over the defaults.
    const double tuned = solve_ticks(env, file);
    std::printf("%-10s %12.2f %12.2f %6d  %-22s %6d %12.2f %9.3f\n", name.c_str(), defaults, tuned, lines.tests,
                lines.best.empty() ? "(defaults)" : lines.best.c_str(), tune_status, t1 - t0, seconds);
  }
  std::fflush(stdout);
  VRNcloseVIRNO(&env);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) models.emplace_back(argv[a]);
  if (models.empty()) models = {"afiro", "e226", "p0033", "p0282", "stein27"};
  std::printf("%-10s %12s %12s %6s  %-22s %6s %12s %9s\n", "model", "ticks dflt", "ticks tuned", "tests",
              "best test", "status", "tune ticks", "tune sec");
  for (const std::string &m : models) bench_model(m);
  return 0;
}
