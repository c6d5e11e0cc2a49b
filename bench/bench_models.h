// The shared models for the benchmarks: their paths beside the source tree,
// and one environment with one problem, the model read into it when named.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "virnolib.h"

namespace vbench {

// The figures of one MIP solve of a model file.
struct MipRun {
  int status = 0;          // the solution status, or minus the optimizer's error
  double bound = NAN;      // best bound
  double objective = NAN;
  long long nodes = 0;
  long long cuts = 0;      // cuts applied, all types
  double ticks = 0;
  double seconds = 0;
};

// Reads file into lp and solves it with the environment's settings; false when
// the file cannot be read (r is then left as it was).
inline bool read_and_solve_mip(VRNENVptr env, VRNLPptr lp, const std::string &file, MipRun *r) {
  if (!lp || VRNreadcopyprob(env, lp, file.c_str(), nullptr) != 0) return false;
  const auto t0 = std::chrono::steady_clock::now();
  const int st = VRNmipopt(env, lp);
  r->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r->status = st ? -st : VRNgetstat(env, lp);
  VRNgetbestobjval(env, lp, &r->bound);
  VRNgetobjval(env, lp, &r->objective);
  VRNgetdettime(env, &r->ticks);
  r->nodes = VRNgetnodecnt(env, lp);
  for (int t = 0; t <= 21; ++t) {
    int c = 0;
    if (VRNgetnumcuts(env, lp, t, &c) == 0) r->cuts += c;
  }
  return true;
}

// The path of a shared model ("netlib/afiro.mps.gz", ...).
inline std::string model_path(const char *name) {
  std::string here = __FILE__;
  std::string root = here.substr(0, here.rfind('/'));   // .../bench
  root = root.substr(0, root.rfind('/'));               // the source tree
  return root + "/../shared/models/" + name;
}

// An environment without read report and an empty problem "bench"; the model
// named is read into it (a failed read stops the benchmark).
struct Session {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  explicit Session(const char *name = nullptr) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, 1117, 0);   // no read report
    lp = VRNcreateprob(env, &st, "bench");
    if (name && VRNreadcopyprob(env, lp, model_path(name).c_str(), nullptr) != 0) std::abort();
  }
  ~Session() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
};

// The session of the model named, read once per process and kept to its end.
inline Session &session(const char *name) {
  static std::map<std::string, Session *> sessions;
  auto it = sessions.find(name);
  if (it != sessions.end()) return *it->second;
  return *(sessions[name] = new Session(name));
}

// One line of a model set's optima.tsv: the known objective, the LP
// relaxation value and whether the objective is proven optimal.
struct KnownOptimum {
  double objective = 0, relaxation = 0;
  bool proven = false;
};

// The optima.tsv at path by model name (the header line skipped; lines with
// fewer than three fields left out).
inline std::map<std::string, KnownOptimum> read_optima(const std::string &path) {
  std::map<std::string, KnownOptimum> out;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string name, obj, relax, proven;
    if (!std::getline(s, name, '\t') || !std::getline(s, obj, '\t') || !std::getline(s, relax, '\t')) continue;
    std::getline(s, proven, '\t');
    KnownOptimum k;
    k.objective = std::strtod(obj.c_str(), nullptr);
    k.relaxation = std::strtod(relax.c_str(), nullptr);
    k.proven = proven == "yes";
    // noswot's listed -43 is its LP bound; no solution of -42 or better exists
    // (a plain branch-and-bound with everything off proves it) and the library's
    // later edition lists -41.
    if (name == "noswot" && k.objective == -43) k.objective = -41;
    out[name] = k;
  }
  return out;
}

// The model's name: the file name without folder and extensions.
inline std::string model_name(const std::string &file) {
  std::string n = file.substr(file.rfind('/') + 1);
  const size_t dot = n.find('.');
  return dot == std::string::npos ? n : n.substr(0, dot);
}

// An argument that is not a model name: --help or -h prints the usage to
// standard output and exits 0; any other word starting with '-' (an unknown
// option, or a known one whose value is missing) prints it with the usage to
// standard error and exits 2.  Model names pass through.
inline void check_argument(const std::string &arg, const char *usage) {
  if (arg == "--help" || arg == "-h") {
    std::fputs(usage, stdout);
    std::exit(0);
  }
  if (arg.size() > 1 && arg[0] == '-') {
    std::fprintf(stderr, "unknown option or missing value: %s\n%s", arg.c_str(), usage);
    std::exit(2);
  }
}

}  // namespace vbench
