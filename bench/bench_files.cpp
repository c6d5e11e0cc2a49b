// bench_files: writes and reads the solution XML file and the basis file of
// the ten largest Netlib models (by file size) and prints, per model and file
// kind, the bytes, the seconds of one write and one read (best of three) and
// the MB/s of each, and the same for an annotation file holding a long
// annotation with a value per column.  The models are solved by the dual simplex at PREIND 0
// under an iteration limit: the files need a solution and a basis, not an
// optimal one.
//
// Usage: bench_files [--dir DIR] [--itlim N] [model ...]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "api/api.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"
#include "xml/xml.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long long file_bytes(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Best of three runs of f, in seconds.
template <class F> double best_of_three(F f) {
  double best = 1e30;
  for (int k = 0; k < 3; ++k) {
    const double t0 = now();
    f();
    best = std::min(best, now() - t0);
  }
  return best;
}

double read_solution(VRNENVptr handle, VRNLPptr lp, const std::string &path) {
  Environment *env = api_resolve(handle);
  return best_of_three([&] {
    IoStream *s = nullptr;
    if (io_open_stream(env->allocator, env, path.c_str(), nullptr, nullptr, nullptr, nullptr, "rb", nullptr, 0,
                       nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, &s))
      std::abort();
    int *cs = nullptr, *rs = nullptr;
    double *x = nullptr, *sl = nullptr, *dj = nullptr, *pi = nullptr;
    const ProblemData *d = lp->data;
    if (xml_read_solution(env, s, d->ncols, d->nrows, d->colname, d->rowname, &cs, &rs, &x, &sl, &dj, &pi))
      std::abort();
    for (void *p : {static_cast<void *>(cs), static_cast<void *>(rs), static_cast<void *>(x),
                    static_cast<void *>(sl), static_cast<void *>(dj), static_cast<void *>(pi)}) {
      void *q = p;
      mem_free(env->allocator, &q);
    }
    io_close_stream(env->allocator, &s);
  });
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = VIRNO_SHARED_MODELS "/netlib";
  int itlim = 2000;
  std::vector<std::string> models;
  for (int a = 1; a < argc; ++a) {
    const std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc) dir = argv[++a];
    else if (s == "--itlim" && a + 1 < argc) itlim = std::atoi(argv[++a]);
    else models.push_back(s);
  }
  if (models.empty()) {
    std::vector<std::pair<long long, std::string>> bySize;
    if (DIR *d = opendir(dir.c_str())) {
      while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        const size_t p = n.find(".mps.gz");
        if (p != std::string::npos && p + 7 == n.size()) bySize.emplace_back(file_bytes(dir + "/" + n), n.substr(0, p));
      }
      closedir(d);
    }
    std::sort(bySize.rbegin(), bySize.rend());
    for (size_t k = 0; k < bySize.size() && k < 10; ++k) models.push_back(bySize[k].second);
  }
  char tmpl[] = "/tmp/bench-files-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string tmp = tmpl;
  std::printf("%-10s %-5s %12s %10s %10s %10s %10s\n", "model", "kind", "bytes", "write s", "write MB/s", "read s",
              "read MB/s");
  double tw[3] = {0, 0, 0}, tr[3] = {0, 0, 0};
  long long tb[3] = {0, 0, 0};
  for (const std::string &m : models) {
    int st = 0;
    VRNENVptr env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(env, VRN_PARAM_ITLIM, itlim);
    VRNLPptr lp = VRNcreateprob(env, &st, m.c_str());
    if (VRNreadcopyprob(env, lp, (dir + "/" + m + ".mps.gz").c_str(), nullptr) != 0) {
      std::printf("%-10s not read\n", m.c_str());
      VRNcloseVIRNO(&env);
      continue;
    }
    VRNdualopt(env, lp);
    const std::string sol = tmp + "/" + m + ".sol", bas = tmp + "/" + m + ".bas";
    const double ws = best_of_three([&] {
      if (VRNsolwrite(env, lp, sol.c_str())) std::abort();
    });
    const double rs = read_solution(env, lp, sol);
    const double wb = best_of_three([&] {
      if (VRNmbasewrite(env, lp, bas.c_str())) std::abort();
    });
    VRNLPptr fresh = VRNcreateprob(env, &st, m.c_str());
    VRNreadcopyprob(env, fresh, (dir + "/" + m + ".mps.gz").c_str(), nullptr);
    const double rb = best_of_three([&] {
      if (VRNreadcopybase(env, fresh, bas.c_str())) std::abort();
    });
    // A long annotation with a value (the column's index + 1) per column.
    const std::string ann = tmp + "/" + m + ".ann";
    const int n = VRNgetnumcols(env, lp);
    std::vector<int> cols(static_cast<size_t>(n));
    std::vector<long long> vals(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) cols[j] = j, vals[j] = j + 1;
    if (VRNnewlongannotation(env, lp, "part", 0) ||
        VRNsetlongannotations(env, lp, 0, 1, n, cols.data(), vals.data()))
      std::abort();
    const double wa = best_of_three([&] {
      if (VRNwriteannotations(env, lp, ann.c_str())) std::abort();
    });
    const double ra = best_of_three([&] {
      if (VRNreadcopyannotations(env, fresh, ann.c_str())) std::abort();
    });
    const long long sb = file_bytes(sol), bb = file_bytes(bas), ab = file_bytes(ann);
    std::printf("%-10s %-5s %12lld %10.4f %10.1f %10.4f %10.1f\n", m.c_str(), "sol", sb, ws, sb / ws / 1e6, rs,
                sb / rs / 1e6);
    std::printf("%-10s %-5s %12lld %10.4f %10.1f %10.4f %10.1f\n", m.c_str(), "bas", bb, wb, bb / wb / 1e6, rb,
                bb / rb / 1e6);
    std::printf("%-10s %-5s %12lld %10.4f %10.1f %10.4f %10.1f\n", m.c_str(), "ann", ab, wa, ab / wa / 1e6, ra,
                ab / ra / 1e6);
    tw[0] += ws, tr[0] += rs, tb[0] += sb;
    tw[2] += wa, tr[2] += ra, tb[2] += ab;
    std::remove(ann.c_str());
    tw[1] += wb, tr[1] += rb, tb[1] += bb;
    std::remove(sol.c_str());
    std::remove(bas.c_str());
    VRNfreeprob(env, &fresh);
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
  rmdir(tmp.c_str());
  const char *kinds[] = {"sol", "bas", "ann"};
  for (int k = 0; k < 3; ++k)
    std::printf("%-10s %-5s %12lld %10.4f %10.1f %10.4f %10.1f\n", "total", kinds[k], tb[k], tw[k],
                tw[k] > 0 ? tb[k] / tw[k] / 1e6 : 0.0, tr[k], tr[k] > 0 ? tb[k] / tr[k] / 1e6 : 0.0);
  return 0;
}
