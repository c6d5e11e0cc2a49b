// bench_distmip: MIPLIB 3 models solved by VRNSdistmipopt on the other ranks of
// an MPI job (the named configuration "mpi"), or with --local by VRNmipopt, at
// one thread per solver, deterministic.  One row per model: status, seconds,
// nodes, ticks, the gap and a check against the known optimum; for a
// distributed run also the set-up seconds, the bytes of the shipped image, the
// ramp-up seconds and the cycles (progress lines of the search).
//
// Usage: mpirun -np N bench_distmip [--tilim S] [--dir DIR] [--rampup-ticks T] [--log] model ...
//        (rank 0 prints, the other ranks are the workers; with --rampup-ticks
//        the ramp-up takes a winner after T ticks and the tree search goes on;
//        with --log the master's log of each model goes to standard error)
//        bench_distmip --local [--tilim S] [--dir DIR] model ...
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "distmip/mpi_api.h"
#include "remote/mpi_transport.h"
#include "virnolib.h"

namespace {

struct Options {
  bool local = false;
  double tilim = 300;
  double rampup_ticks = -1;   // > 0: a dynamic ramp-up that takes a winner after these ticks
  bool log = false;           // the master's log of each model goes to standard error
  std::string dir = std::string(VIRNO_SHARED_MODELS) + "/miplib3";
  std::vector<std::string> models;
};

double known_optimum(const Options &o, const std::string &model, bool *found) {
  *found = false;
  FILE *f = std::fopen((o.dir + "/optima.tsv").c_str(), "r");
  if (!f) return 0;
  char name[256];
  double value = 0;
  char line[1024];
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "%255s %lf", name, &value) == 2 && model == name) {
      *found = true;
      break;
    }
  std::fclose(f);
  return value;
}

// The seconds of the log's lines that begin with `prefix` ("... = S sec."), summed.
double seconds_of(const std::string &log, const char *prefix) {
  double total = 0;
  for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
    double s = 0;
    const size_t eq = log.find('=', at);
    if (eq != std::string::npos && std::sscanf(log.c_str() + eq + 1, "%lf", &s) == 1) total += s;
  }
  return total;
}

// Cycles of the distributed search: its progress lines (one per cycle, 79
// columns wide, the header's two lines aside) after "Starting distributed tree
// search".
long progress_lines(const std::string &log) {
  size_t at = log.find("Starting distributed tree search");
  if (at == std::string::npos) return 0;
  long n = 0;
  for (at = log.find('\n', at); at != std::string::npos && at + 1 < log.size();) {
    const size_t end = std::min(log.find('\n', at + 1), log.size());
    const std::string line = log.substr(at + 1, end - at - 1);
    if (line.size() == 79 && (line[0] == ' ' || line[0] == '*') && line.find("Node") == std::string::npos) ++n;
    at = end < log.size() ? end : std::string::npos;
  }
  return n;
}

// Bytes of the image the set-up ships: the presolved problem (the model itself
// when presolve keeps it) written as gzip-compressed SAV.
long image_bytes(VRNENVptr env, const std::string &file) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "image");
  if (!lp || VRNreadcopyprob(env, lp, file.c_str(), nullptr) != 0) return -1;
  char path[] = "/tmp/bench_distmip_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  close(fd);
  const std::string out = std::string(path) + ".sav.gz";
  VRNCLPptr red = nullptr;
  long bytes = -1;
  if (VRNpresolve(env, lp, VRN_ALG_AUTOMATIC) == 0 && VRNgetredlp(env, lp, &red) == 0 && red) {
    if (VRNwriteprob(env, red, out.c_str(), nullptr) == 0) {
      struct stat sb;
      if (stat(out.c_str(), &sb) == 0) bytes = static_cast<long>(sb.st_size);
    }
  } else if (VRNwriteprob(env, lp, out.c_str(), nullptr) == 0) {
    struct stat sb;
    if (stat(out.c_str(), &sb) == 0) bytes = static_cast<long>(sb.st_size);
  }
  unlink(out.c_str());
  unlink(path);
  VRNfreeprob(env, &lp);
  return bytes;
}

int run(const Options &o, int workers) {
  if (o.local)
    std::printf("%-10s %6s %9s %10s %12s %8s %6s\n", "model", "status", "seconds", "nodes", "ticks", "gap", "check");
  else
    std::printf("%-10s %6s %9s %10s %12s %8s %6s %8s %10s %8s %7s\n", "model", "status", "seconds", "nodes",
                "ticks", "gap", "check", "setup", "image", "rampup", "cycles");
  for (const std::string &m : o.models) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    std::string log;
    VRNCHANNELptr r, w, e, l;
    VRNgetchannels(env, &r, &w, &e, &l);
    VRNaddfuncdest(env, r, &log, [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
    VRNsetintparam(env, VRN_PARAM_SCRIND, 0);
    VRNsetintparam(env, VRN_PARAM_THREADS, 1);
    VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
    VRNsetdblparam(env, VRN_PARAM_TILIM, o.tilim);
    if (o.rampup_ticks > 0) {
      VRNsetintparam(env, VRNPARAM_DistMIP_Rampup_Duration, 1);
      VRNsetdblparam(env, VRNPARAM_DistMIP_Rampup_DetTimeLimit, o.rampup_ticks);
    }
    const std::string file = o.dir + "/" + m + ".mps.gz";
    VRNLPptr lp = VRNcreateprob(env, &st, m.c_str());
    if (!lp || VRNreadcopyprob(env, lp, file.c_str(), nullptr) != 0) {
      std::printf("%-10s %6s\n", m.c_str(), "noread");
      VRNcloseVIRNO(&env);
      continue;
    }
    if (!o.local && (st = VRNScopyvmconfig(env, "mpi")) != 0) {
      std::printf("%-10s %6d (configuration)\n", m.c_str(), st);
      VRNcloseVIRNO(&env);
      continue;
    }
    double t0 = 0, t1 = 0, k0 = 0, k1 = 0;
    VRNgettime(env, &t0);
    VRNgetdettime(env, &k0);
    st = o.local ? VRNmipopt(env, lp) : VRNSdistmipopt(env, lp);
    VRNgettime(env, &t1);
    VRNgetdettime(env, &k1);
    const int stat = st ? st : VRNgetstat(env, lp);
    double z = 0, gap = 0;
    const bool has_z = VRNgetobjval(env, lp, &z) == 0;
    const bool has_gap = VRNgetmiprelgap(env, lp, &gap) == 0;
    bool found = false;
    const double opt = known_optimum(o, m, &found);
    const char *check = !found ? "-" : !has_z ? "none"
                        : std::fabs(z - opt) <= 1e-6 * std::max(1.0, std::fabs(opt)) ? "ok"
                        : stat == 101 ? "WRONG" : "open";
    char gaptext[32];
    if (has_gap) std::snprintf(gaptext, sizeof gaptext, "%.4f", gap);
    else std::snprintf(gaptext, sizeof gaptext, "-");
    std::printf("%-10s %6d %9.2f %10lld %12.2f %8s %6s", m.c_str(), stat, t1 - t0,
                static_cast<long long>(VRNgetnodecnt(env, lp)), k1 - k0, gaptext, check);
    if (!o.local)
      std::printf(" %8.2f %10ld %8.2f %7ld", seconds_of(log, "Setup time"), image_bytes(env, file),
                  seconds_of(log, "Ramp-up time"), progress_lines(log));
    std::printf("\n");
    std::fflush(stdout);
    if (o.log) std::fprintf(stderr, "==== %s\n%s", m.c_str(), log.c_str());
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  if (!o.local && workers > 0 && VRNSfinalizeMPIworkers(-1, nullptr, 0, nullptr, 0) != 0) return 1;
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--local") o.local = true;
    else if (a == "--tilim" && k + 1 < argc) o.tilim = std::atof(argv[++k]);
    else if (a == "--dir" && k + 1 < argc) o.dir = argv[++k];
    else if (a == "--rampup-ticks" && k + 1 < argc) o.rampup_ticks = std::atof(argv[++k]);
    else if (a == "--log") o.log = true;
    else o.models.push_back(a);
  }
  if (o.local) return run(o, 0);
  const char *options[1] = {"unrelated"};
  int count = 1;
  MpiApi *api = nullptr;
  if (mpi_api_load(&count, options, &api) != 0 || mpi_init_multiple(api, &argc, &argv) != 0) {
    std::fprintf(stderr, "bench_distmip: MPI could not be loaded and initialised\n");
    return 2;
  }
  int size = 0, rank = -1;
  api->comm_size(api, api->comm_world, &size);
  api->comm_rank(api, api->comm_world, &rank);
  int result = 0;
  if (rank == 0) {
    result = run(o, size - 1);
  } else {
    const char *worker_args[] = {"-mpinoload"};
    result = vrnremote::mpi_serve_worker(1, worker_args);
  }
  api->finalize(api);
  api->destroy(&api);
  return result == 0 ? 0 : 1;
}
