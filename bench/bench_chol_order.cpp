// The fill-reducing orderings on the shared Netlib models: for each model the
// rows, the nonzeros of the lower triangle of A*A' (off the diagonal), and per
// ordering (approximate minimum degree, approximate minimum fill, nested
// dissection, automatic) the predicted nonzeros of L, the predicted work (sum
// of the squared column counts) and the seconds of the ordering.  Prints a
// table and the totals; asserts nothing.
//   bench_chol_order [--threads T] [model ...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include "chol/chol.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

// Reads each model through the solver's API into a plain copy of its matrix, held by columns and
// by rows, and passes pointers into that copy to chol_order_matrix once per ordering method. For
// each model, main has read_matrix fill a Matrix and source_of wrap it in a view, then prints the
// figures of the runs as one table row and adds them to the totals. The Matrix lives for one pass
// of the model loop, and the view must not outlive it. A model that cannot be read gets no row.
struct Matrix {
  int m = 0, n = 0;
  std::vector<int64_t> col_start, row_start;
  std::vector<int> col_count, col_row, row_count, row_col;
};

// Expects an empty Matrix, because most of its arrays are appended to rather than replaced. The
// problem object is freed before returning, so the copy stands on its own.
bool read_matrix(VRNENVptr env, const std::string &path, Matrix *a) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "bench");
  if (!lp || VRNreadcopyprob(env, lp, path.c_str(), nullptr) != 0) {
    if (lp) VRNfreeprob(env, &lp);
    return false;
  }
  a->m = VRNgetnumrows(env, lp);
  a->n = VRNgetnumcols(env, lp);
  const int nz = VRNgetnumnz(env, lp);
  // One extra start leaves room for the end of the last column, and the minimum size of 1 gives
  // the call real storage when the model has no nonzeros.
  std::vector<int> beg(a->n + 1), ind(std::max(nz, 1));
  std::vector<double> val(std::max(nz, 1));
  int cnt = 0, surplus = 0;
  if (a->n > 0) VRNgetcols(env, lp, &cnt, beg.data(), ind.data(), val.data(), nz, &surplus, 0, a->n - 1);
  // The closing entry gives the last column a length too: starts 0 and 2 with cnt 5 yield counts 2
  // and 3.
  beg[a->n] = cnt;
  VRNfreeprob(env, &lp);
  std::vector<std::vector<int>> rows(a->m);
  // Columns are visited in ascending order, so each row's column indices come out sorted without a
  // separate sort.
  for (int j = 0; j < a->n; ++j) {
    a->col_start.push_back(beg[j]);
    a->col_count.push_back(beg[j + 1] - beg[j]);
    for (int p = beg[j]; p < beg[j + 1]; ++p) rows[ind[p]].push_back(j);
  }
  a->col_row.assign(ind.begin(), ind.begin() + cnt);
  for (int i = 0; i < a->m; ++i) {
    a->row_start.push_back(static_cast<int64_t>(a->row_col.size()));
    a->row_count.push_back(static_cast<int>(rows[i].size()));
    a->row_col.insert(a->row_col.end(), rows[i].begin(), rows[i].end());
  }
  return true;
}

// Copies no arrays: the result borrows the vectors' storage, so the Matrix must stay alive and
// unresized while it is used.
OrderingSource source_of(const Matrix &a) {
  OrderingSource s{};
  s.m = a.m;
  s.ncols = a.n;
  s.col_start = a.col_start.data();
  s.col_count = a.col_count.data();
  s.col_row = a.col_row.data();
  s.row_start = a.row_start.data();
  s.row_count = a.row_count.data();
  s.row_col = a.row_col.data();
  return s;
}

struct Figures {
  double nonzeros = 0, work = 0, seconds = 0;
  int kind = 0;
};

}  // namespace

int main(int argc, char **argv) {
  int threads = 2;
  std::vector<std::string> models;
  for (int k = 1; k < argc; ++k) {
    std::string s = argv[k];
    // A trailing --threads with no value after it falls through and is taken as a model name.
    if (s == "--threads" && k + 1 < argc) threads = std::atoi(argv[++k]);
    else models.push_back(s);
  }
  const std::string dir = VIRNO_SHARED_MODELS "/netlib";
  if (models.empty()) {
    if (DIR *d = opendir(dir.c_str())) {
      while (dirent *e = readdir(d)) {
        std::string f = e->d_name;
        // The size test guards the substr offset and demands a nonempty stem; "afiro.mps.gz"
        // becomes "afiro".
        if (f.size() > 7 && f.substr(f.size() - 7) == ".mps.gz") models.push_back(f.substr(0, f.size() - 7));
      }
      closedir(d);
    }
    // readdir promises no order, so sorting keeps the rows in the same order between runs.
    std::sort(models.begin(), models.end());
  }
  int st = 0;
  VRNENVptr api_env = VRNopenVIRNO(&st);
  VRNsetintparam(api_env, 1117, 0);
  Environment *env = reinterpret_cast<Environment *>(api_env);
  env->bar_params->bardisplay = 0;
  env->bar_params->ordering_threads = threads;
  const char *names[4] = {"amd", "amf", "nd", "auto"};
  const int methods[4] = {CHOL_ORDER_AMD, CHOL_ORDER_AMF, CHOL_ORDER_ND, CHOL_ORDER_AUTO};
  std::printf("%-10s %7s %9s", "model", "rows", "nzAAt");
  for (const char *n : names) std::printf(" | %10s %11s %7s", (std::string("L_") + n).c_str(), "flops", "sec");
  std::printf(" | auto-choice\n");
  Figures total[4];
  for (const std::string &name : models) {
    Matrix a;
    if (!read_matrix(api_env, dir + "/" + name + ".mps.gz", &a)) continue;
    const OrderingSource src = source_of(a);
    Figures f[4];
    int64_t lower = 0;
    for (int k = 0; k < 4; ++k) {
      std::vector<int> perm(std::max(a.m, 1));
      OrderingOutcome out{};
      // The clock starts after the permutation and outcome are set up, so their allocation is not
      // timed.
      const auto t0 = std::chrono::steady_clock::now();
      const int s = chol_order_matrix(env, perm.data(), methods[k], CHOL_KIND_NORMAL, &src, &out);
      f[k].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (s) std::printf("# %s %s: status %d\n", name.c_str(), names[k], s);
      f[k].nonzeros = static_cast<double>(out.nonzeros);
      f[k].work = static_cast<double>(out.ops);
      f[k].kind = out.kind;
      // Taking off one entry per row removes the diagonal.
      lower = out.lower_nonzeros - a.m;
      total[k].nonzeros += f[k].nonzeros;
      total[k].work += f[k].work;
      total[k].seconds += f[k].seconds;
    }
    std::printf("%-10s %7d %9lld", name.c_str(), a.m, static_cast<long long>(lower));
    for (int k = 0; k < 4; ++k) std::printf(" | %10.0f %11.4g %7.3f", f[k].nonzeros, f[k].work, f[k].seconds);
    // Index 3 is the automatic run. Its kind is clamped to 1..3 and shifted to index names, so
    // kind 2 prints "amf" and "auto" itself is never printed here.
    std::printf(" | %s\n", names[std::clamp(f[3].kind, 1, 3) - 1]);
  }
  std::printf("%-10s %7s %9s", "total", "", "");
  for (int k = 0; k < 4; ++k) std::printf(" | %10.0f %11.4g %7.3f", total[k].nonzeros, total[k].work, total[k].seconds);
  std::printf("\n");
  VRNcloseVIRNO(&api_env);
  return 0;
}
