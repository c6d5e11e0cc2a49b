// bench_chol: the supernodal Cholesky factor on the normal matrices
// M = A·Θ·Aᵀ + diag(δ) of the shared Netlib models (seeded weights).  First per
// model the rows, the nonzeros of the lower triangle of A·Aᵀ, and for each
// ordering (minimum degree, minimum fill, nested dissection, automatic) the
// nonzeros of L, its flops and the ordering seconds.  Then, with the automatic
// ordering, the seconds of the symbolic analysis and, at 1, 2, 4 and 8 threads,
// of the numeric factorization and of a forward plus backward solve (the
// fastest of ten, with its done-flag waits, blocked waits and blocked takings
// of the run lock), the
// speed-up the factor's panels and tasks allow at 2, 4 and 8 threads (a flop
// model of the ordered schedule on idle cores) for the factorization and for a
// forward solve (the entries of L each step reads; also with a wake-up delay
// on every wait the model finds blocked), and out of
// core (memory emphasis, a working memory of a quarter of the factor, files
// under the work directory) the seconds of the factorization with one solve and
// the megabytes moved to and from the files.  Then the round trip of an empty
// fork-join at 2, 4 and 8 threads, the Gflop/s of the own
// 28-panel kernels against dgemm, and the symbolic seconds per entry of L over a
// doubling family of banded matrices (and of 2D grids in their natural order).
//
// Usage: bench_chol [--dir DIR] [--workdir DIR] [model ...]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "chol/cholint.h"
#include "runtime/runtime.h"
#include "virnolib.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Normal {
  int32_t m = 0, n = 0;
  std::vector<int64_t> cbeg, rbeg;
  std::vector<int32_t> cind, rind, ccount, rcount;
  std::vector<double> cval, rval, theta, delta;
  CholMatrixView view{};
};

bool read_model(VRNENVptr env, const std::string &file, Normal *nm) {
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "bench");
  if (!lp || VRNreadcopyprob(env, lp, file.c_str(), nullptr)) {
    if (lp) VRNfreeprob(env, &lp);
    return false;
  }
  nm->m = VRNgetnumrows(env, lp);
  nm->n = VRNgetnumcols(env, lp);
  const int nz = VRNgetnumnz(env, lp);
  std::vector<int> beg(size_t(nm->n) + 1);
  nm->cind.resize(size_t(nz) + 1);
  nm->cval.resize(size_t(nz) + 1);
  int got = 0, surplus = 0;
  if (nm->n > 0) VRNgetcols(env, lp, &got, beg.data(), nm->cind.data(), nm->cval.data(), nz, &surplus, 0, nm->n - 1);
  beg[nm->n] = got;
  VRNfreeprob(env, &lp);
  nm->cbeg.assign(beg.begin(), beg.end());
  nm->rbeg.assign(size_t(nm->m) + 1, 0);
  for (int k = 0; k < got; ++k) ++nm->rbeg[nm->cind[k] + 1];
  for (int i = 0; i < nm->m; ++i) nm->rbeg[i + 1] += nm->rbeg[i];
  nm->rind.resize(size_t(got) + 1);
  nm->rval.resize(size_t(got) + 1);
  std::vector<int64_t> fill(nm->rbeg.begin(), nm->rbeg.end() - 1);
  for (int j = 0; j < nm->n; ++j)
    for (int64_t k = nm->cbeg[j]; k < nm->cbeg[j + 1]; ++k) {
      nm->rind[fill[nm->cind[k]]] = j;
      nm->rval[fill[nm->cind[k]]++] = nm->cval[k];
    }
  std::mt19937 g(12345);
  std::uniform_real_distribution<double> u(0.1, 10.0);
  nm->theta.resize(size_t(nm->n));
  nm->delta.resize(size_t(nm->m));
  for (auto &t : nm->theta) t = u(g);
  for (auto &d : nm->delta) d = u(g) * 1e-2;
  CholMatrixView &v = nm->view;
  v.num_rows = nm->m;
  v.num_cols = nm->n;
  v.col_beg = nm->cbeg.data();
  v.col_ind = nm->cind.data();
  v.col_val = nm->cval.data();
  v.row_beg = nm->rbeg.data();
  v.row_ind = nm->rind.data();
  nm->ccount.resize(size_t(nm->n) + 1);
  nm->rcount.resize(size_t(nm->m) + 1);
  for (int32_t j = 0; j < nm->n; ++j) nm->ccount[j] = int32_t(nm->cbeg[j + 1] - nm->cbeg[j]);
  for (int32_t i = 0; i < nm->m; ++i) nm->rcount[i] = int32_t(nm->rbeg[i + 1] - nm->rbeg[i]);
  return true;
}

// The rows ordered by `method` (1 minimum degree, 2 minimum fill, 3 nested
// dissection, 0 automatic); false on failure.
bool order_rows(Environment *env, const Normal &nm, int method, std::vector<int> *perm) {
  OrderingSource s{};
  s.m = nm.m;
  s.ncols = nm.n;
  s.col_start = nm.cbeg.data();
  s.col_count = nm.ccount.data();
  s.col_row = nm.cind.data();
  s.row_start = nm.rbeg.data();
  s.row_count = nm.rcount.data();
  s.row_col = nm.rind.data();
  perm->assign(size_t(nm.m), 0);
  return chol_order_matrix(env, perm->data(), method, CHOL_KIND_NORMAL, &s, nullptr) == 0;
}

void normal_column(const FactorSource *src, int32_t j, double *x, WorkCounter *) {
  const Normal *nm = static_cast<const Normal *>(src->user);
  const SupernodalFactor *f = src->factor;
  const int32_t u = f->perm[j];
  for (int64_t e = nm->rbeg[u]; e < nm->rbeg[u + 1]; ++e) {
    const int32_t k = nm->rind[e];
    const double s = nm->theta[k] * nm->rval[e];
    for (int64_t q = nm->cbeg[k]; q < nm->cbeg[k + 1]; ++q) {
      const int32_t p = f->iperm[nm->cind[q]];
      if (p >= j) x[p] += s * nm->cval[q];
    }
  }
  x[j] += nm->delta[u];
}

// Entries of the lower triangle of A·Aᵀ (diagonal included).
double lower_nonzeros(const Normal &nm) {
  std::vector<int32_t> mark(size_t(nm.m), -1);
  double count = 0;
  for (int32_t u = 0; u < nm.m; ++u) {
    mark[u] = u;
    ++count;
    for (int64_t e = nm.rbeg[u]; e < nm.rbeg[u + 1]; ++e)
      for (int64_t q = nm.cbeg[nm.rind[e]]; q < nm.cbeg[nm.rind[e] + 1]; ++q) {
        const int32_t r = nm.cind[q];
        if (r > u && mark[r] != u) {
          mark[r] = u;
          ++count;
        }
      }
  }
  return count;
}

// The parallelism the factor's panels and tasks allow, from a model of the
// work of each step: T workers take the tasks in order (the ordered schedule)
// and each panel waits for its sources as the factorization and the solves
// do.  Factorization: an update of w source columns into k target rows of n
// rows below costs w·k·(2n − k + 1) flops, a panel of width w and c rows
// w³/3 + (c − w)·w² for its own block.  Forward solve, the entries of L each
// step reads: a task of several panels pushes each panel's rows inside the
// task, a single-panel task pulls the rows of its sources that fall in it and
// then solves its own triangle.  The total over the finishing time of the
// last panel is the speed-up the structure allows on T idle cores.
struct ScheduleBound {
  double total = 0, makespan = 0;
};

// `wake`: a delay added whenever a step finds a source not yet finished (the
// wake-up of a blocked waiter), in the model's units; blocked counts them.
ScheduleBound schedule_bound(const SupernodalFactor *f, int T, bool solve, double wake = 0, int64_t *blocked = nullptr) {
  ScheduleBound b;
  const int32_t n = f->dim;
  if (n <= 0 || !f->panel_map || !f->update_start) return b;
  auto width = [&](int32_t first) { return f->panel_map[first] - first + 1; };
  auto panel_of = [&](int32_t r) { return std::min(r, f->panel_map[r]); };
  std::vector<std::pair<int32_t, int32_t>> tasks;
  if (T > 1 && f->task_start && f->workers && f->workers->num_tasks > 0) {
    for (int32_t i = 0; i < f->workers->num_tasks; ++i) tasks.push_back({f->task_start[i], f->task_end[i]});
  } else {
    tasks.push_back({0, n});
  }
  std::vector<double> finish(size_t(n), 0.0);
  // Panel t of a task ending at `end`, started at `time`: its finishing time.
  auto run_panel = [&](int32_t t, int32_t end, bool single, double time) {
    const double wt = width(t), c = f->col_count[t];
    if (!solve || single) {
      for (int64_t e = f->update_start[t]; e < f->update_start[t + 1]; ++e) {
        const int32_t src = f->update_src[e], p = f->update_pos[e], cs = f->col_count[src];
        int32_t q = p;
        while (q < cs && panel_of(f->col_rows[src][q]) == t) ++q;
        const double k = q - p, rows = cs - p;
        const double w = solve ? k * width(src) : width(src) * k * (2 * rows - k + 1);
        if (finish[size_t(src)] > time) {
          time = finish[size_t(src)] + wake;
          if (blocked) ++*blocked;
        }
        time += w;
        b.total += w;
      }
    }
    double own = solve ? wt * (wt - 1) / 2 : wt * wt * wt / 3 + (c - wt) * wt * wt;
    // A pushing solve step covers its rows inside the task; the panels that
    // own the others pull them.
    if (solve && !single)
      for (int32_t i = width(t); i < f->col_count[t]; ++i)
        if (f->col_rows[t][i] < end) own += wt;
    b.total += own;
    finish[size_t(t)] = time + own;
    return finish[size_t(t)];
  };
  // Workers free at these times; each takes the next task when it is free.
  std::vector<double> free_at(size_t(std::max(T, 1)), 0.0);
  for (const auto &[first, end] : tasks) {
    auto w = std::min_element(free_at.begin(), free_at.end());
    const bool single = tasks.size() > 1 && f->panel_map[first] + 1 == end;
    double time = *w;
    for (int32_t t = first; t < end; t = f->panel_map[t] + 1) time = run_panel(t, end, single, time);
    *w = time;
  }
  b.makespan = *std::max_element(free_at.begin(), free_at.end());
  return b;
}

int on_team(Environment *env, int threads, const std::function<int(Environment *)> &body) {
  if (threads <= 1) return body(env);
  struct Holder {
    const std::function<int(Environment *)> *fn;
  } h{&body};
  OptimizerJob job{nullptr, 0, &h};
  return thr_run_on_new_team(
      env, &job, [](Environment *e, OptimizerJob *j) { return (*static_cast<Holder *>(j->data)->fn)(e); }, threads, 1);
}

// The round trip of an empty fork-join on a team of T threads (the hand-over
// to T − 1 sleeping workers and the join), the fastest and the median of 2000:
// every parallel solve and every split vector pass of the barrier pays one.
void fork_join_round_trip(Environment *env) {
  std::printf("\n%-8s %12s %12s\n", "threads", "fastest us", "median us");
  for (int t : {2, 4, 8}) {
    std::vector<double> us;
    on_team(env, t, [&](Environment *e) {
      for (int rep = 0; rep < 2000; ++rep) {
        const auto t0 = Clock::now();
        thr_run_on_threads(e, t, [](ThreadContext *, void *, int) {}, nullptr);
        us.push_back(since(t0) * 1e6);
      }
      return 0;
    });
    std::sort(us.begin(), us.end());
    if (!us.empty()) std::printf("%-8d %12.1f %12.1f\n", t, us.front(), us[us.size() / 2]);
  }
}

void kernel_rates() {
  const int32_t dims[] = {28, 56, 112};
  std::printf("\n%-6s %12s %12s %12s\n", "size", "own Gflop/s", "paired", "dgemm");
  for (int32_t d : dims) {
    std::vector<double> a(size_t(d) * d, 0.5), b(size_t(d) * d, 0.25), c(size_t(d) * d, 0.0);
    const int reps = int(2e8 / (2.0 * d * d * d)) + 1;
    double rate[3];
    for (int path = 0; path < 3; ++path) {
      const auto t0 = Clock::now();
      for (int r = 0; r < reps; ++r) {
        if (path == 0) chol_kernel_mult_abt(d, d, d, a.data(), b.data(), c.data(), d, d, d);
        else if (path == 1) chol_kernel_mult_abt_paired(d, d, d, a.data(), b.data(), c.data(), d, d, d);
        else chol_blas_dgemm_tn(d, d, d, b.data(), d, a.data(), d, c.data(), d);
      }
      rate[path] = 2.0 * d * d * d * reps / since(t0) / 1e9;
    }
    std::printf("%-6d %12.2f %12.2f %12.2f\n", d, rate[0], rate[1], rate[2]);
  }
}


// A symmetric pattern (kind 'q') with both triangles: banded (half bandwidth b)
// or the 5-point 2D grid k×k.
struct Pattern {
  std::vector<int64_t> beg{0};
  std::vector<int32_t> ind;
  CholMatrixView view{};
  void finish(int32_t n) {
    view.num_rows = view.num_cols = n;
    view.col_beg = beg.data();
    view.col_ind = ind.data();
  }
};

void symbolic_family() {
  std::printf("\n%-12s %9s %12s %10s %14s\n", "family", "n", "nz(L)", "symb s", "s per entry");
  for (int kind = 0; kind < 2; ++kind) {
    for (int step = 0; step < 5; ++step) {
      Pattern p;
      int32_t n = 0;
      if (kind == 0) {
        n = 25000 << step;
        const int32_t b = 8;
        for (int32_t j = 0; j < n; ++j) {
          for (int32_t i = std::max(0, j - b); i <= std::min(n - 1, j + b); ++i) p.ind.push_back(i);
          p.beg.push_back(int64_t(p.ind.size()));
        }
      } else {
        const int32_t k = 32 << step;
        n = k * k;
        for (int32_t y = 0; y < k; ++y)
          for (int32_t x = 0; x < k; ++x) {
            const int32_t j = y * k + x;
            if (y > 0) p.ind.push_back(j - k);
            if (x > 0) p.ind.push_back(j - 1);
            p.ind.push_back(j);
            if (x + 1 < k) p.ind.push_back(j + 1);
            if (y + 1 < k) p.ind.push_back(j + k);
            p.beg.push_back(int64_t(p.ind.size()));
          }
      }
      p.finish(n);
      int status = 0;
      VRNENVptr api_env = VRNopenVIRNO(&status);
      Environment *env = api_env;
      SupernodalFactor *f = nullptr;
      if (chol_create_factor(env, &f, n, n, 1) == 0) {
        for (int32_t i = 0; i < n; ++i) f->perm[i] = i;
        const auto t0 = Clock::now();
        const int st = chol_analyze_factor(env, f, &p.view, CHOL_KIND_Q, 0, nullptr);
        const double secs = since(t0);
        if (!st)
          std::printf("%-12s %9d %12lld %10.4f %14.3e\n", kind == 0 ? "band 8" : "grid 2D", n, (long long)f->nnz, secs,
                      secs / double(f->nnz));
      }
      chol_free_factor(env, &f);
      VRNcloseVIRNO(&api_env);
    }
  }
}
}  // namespace

int main(int argc, char **argv) {
  std::string dir = std::string(VIRNO_SHARED_MODELS) + "/netlib";
  std::string workdir = "/tmp";
  double ooc_workmem = 0;
  std::vector<std::string> models;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
    else if (!std::strcmp(argv[i], "--workdir") && i + 1 < argc) workdir = argv[++i];
    else models.push_back(argv[i]);
  }
  if (models.empty()) {
    if (DIR *d = opendir(dir.c_str())) {
      while (dirent *e = readdir(d)) {
        std::string s = e->d_name;
        if (s.size() > 7 && s.compare(s.size() - 7, 7, ".mps.gz") == 0) models.push_back(s.substr(0, s.size() - 7));
      }
      closedir(d);
    }
    std::sort(models.begin(), models.end());
  }
  double load_at_start = -1;
  if (FILE *lf = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(lf, "%lf", &load_at_start) != 1) load_at_start = -1;
    std::fclose(lf);
  }
  int status = 0;
  VRNENVptr api_env = VRNopenVIRNO(&status);
  if (!api_env) return 1;
  VRNsetintparam(api_env, VRN_PARAM_SCRIND, 0);
  Environment *env = api_env;
  const int methods[4] = {CHOL_ORDER_AMD, CHOL_ORDER_AMF, CHOL_ORDER_ND, CHOL_ORDER_AUTO};
  const char *method_names[4] = {"md", "mf", "nd", "auto"};
  std::vector<std::string> timing_lines;
  std::printf("%-10s %7s %10s", "model", "rows", "nz(AA')");
  for (const char *mn : method_names) std::printf(" %11s %11s %7s", (std::string("nz(L) ") + mn).c_str(), "flops", "ord s");
  std::printf("\n");
  for (const std::string &name : models) {
    Normal nm;
    if (!read_model(api_env, dir + "/" + name + ".mps.gz", &nm) || nm.m == 0) continue;
    std::printf("%-10s %7d %10.0f", name.c_str(), nm.m, lower_nonzeros(nm));
    std::vector<int> perm, best;
    double order_secs = 0;
    for (int k = 0; k < 4; ++k) {
      const auto t0 = Clock::now();
      const bool ok = order_rows(env, nm, methods[k], &perm);
      const double secs = since(t0);
      double nzl = -1, flops = -1;
      SupernodalFactor *f = nullptr;
      if (ok && chol_create_factor(env, &f, nm.m, nm.m, 1) == 0) {
        std::copy(perm.begin(), perm.end(), f->perm);
        if (chol_analyze_factor(env, f, &nm.view, CHOL_KIND_NORMAL, 0, nullptr) == 0) {
          nzl = double(f->nnz);
          flops = f->flops;
        }
      }
      chol_free_factor(env, &f);
      std::printf(" %11.0f %11.4g %7.3f", nzl, flops, secs);
      if (methods[k] == CHOL_ORDER_AUTO && ok) {
        best = perm;
        order_secs = secs;
      }
    }
    std::printf("\n");
    std::fflush(stdout);
    if (best.empty()) continue;
    double symb = 0, num[4] = {0, 0, 0, 0}, sol[4] = {0, 0, 0, 0}, ooc_secs = -1, ooc_mb = -1;
    double allowed[4] = {1, 1, 1, 1}, solve_allowed[4] = {1, 1, 1, 1};
    const int threads[] = {1, 2, 4, 8};
    for (int ti = 0; ti < 5; ++ti) {
      const bool ooc = ti == 4;
      const int t = ooc ? 1 : threads[ti];
      double workmem = env->lp_params->workmem;
      SupernodalFactor *f = nullptr;
      if (ooc) {
        // A working memory of a quarter of the factor found in memory.
        env->lp_params->memoryemphasis = 1;
        std::snprintf(env->lp_params->workdir, sizeof env->lp_params->workdir, "%s", workdir.c_str());
      }
      if (chol_create_factor(env, &f, nm.m, nm.m, t)) break;
      std::copy(best.begin(), best.end(), f->perm);
      FactorSource src{};
      src.factor = f;
      src.matrix = &nm.view;
      src.column = normal_column;
      src.user = &nm;
      if (ooc) env->lp_params->workmem = ooc_workmem;
      auto t0 = Clock::now();
      const int ast = chol_analyze_factor(env, f, &nm.view, CHOL_KIND_NORMAL, 0, &src);
      if (ti == 0) {
        symb = since(t0);
        ooc_workmem = double(f->nnz) / 4.0 / 131072.0;
      }
      if (ast || (ooc && !f->ooc)) {
        chol_free_factor(env, &f);
        env->lp_params->workmem = workmem;
        env->lp_params->memoryemphasis = 0;
        if (ast) break;
        continue;
      }
      if (!ooc) {
        const ScheduleBound sb = schedule_bound(f, t, false);
        allowed[ti] = sb.makespan > 0 ? sb.total / sb.makespan : 1;
        const ScheduleBound fs = schedule_bound(f, t, true);
        solve_allowed[ti] = fs.makespan > 0 ? fs.total / fs.makespan : 1;
        if (t > 1) {
          // A blocked wait costs a wake-up: at about 1.5e9 entries read a
          // second on one core, 10 µs are 15000 entries, 50 µs 75000.
          for (double us : {10.0, 50.0}) {
            int64_t blocked = 0;
            const ScheduleBound lb = schedule_bound(f, t, true, us * 1500.0, &blocked);
            std::printf("%-10s T=%d forward solve model: %lld waits, speed-up allowed x%.2f with a wake of %.0f us\n",
                        name.c_str(), t, static_cast<long long>(blocked),
                        lb.makespan > 0 ? lb.total / lb.makespan : 1.0, us);
          }
        }
      }
      std::vector<double> x(size_t(nm.m), 1.0);
      double secs = 0, fac = 0;
      on_team(env, t, [&](Environment *e) {
        auto t1 = Clock::now();
        int st = chol_factor(&src, env_counter(e));
        fac = since(t1);
        // The fastest of ten solves, and the done-flag waits they made.
        const CholScheduleCounts c0 = chol_schedule_counts();
        for (int rep = 0; rep < 10 && !st; ++rep) {
          t1 = Clock::now();
          st = chol_forward_solve(e, f, x.data());
          if (!st) st = chol_backward_solve(e, f, x.data());
          const double s1 = since(t1);
          if (rep == 0 || s1 < secs) secs = s1;
        }
        const CholScheduleCounts c1 = chol_schedule_counts();
        if (!ooc)
          std::printf("%-10s T=%d solve: %d tasks; per forward+backward solve %.1f flag waits, %.1f blocked, "
                      "%.1f takings of a held run lock (%d solve tasks)\n",
                      name.c_str(), t, f->workers ? f->workers->num_tasks : 0, (c1.flag_waits - c0.flag_waits) / 10.0,
                      (c1.flag_blocks - c0.flag_blocks) / 10.0, (c1.lock_waits - c0.lock_waits) / 10.0,
                      f->workers ? f->workers->solve_tasks : 0);
        return st;
      });
      if (ooc) {
        ooc_secs = fac + secs;
        const OutOfCoreStore *s = f->workers ? f->workers->ooc : nullptr;
        if (s) ooc_mb = double(s->doubles_read + s->doubles_written) * 8.0 / 1048576.0;
        env->lp_params->memoryemphasis = 0;
        env->lp_params->workmem = workmem;
      } else {
        num[ti] = fac;
        sol[ti] = secs;
      }
      chol_free_factor(env, &f);
    }
    char line[400];
    std::snprintf(line, sizeof line,
                  "%-10s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.4f %8.4f %8.4f %8.4f %9.3f %9.2f   x%.2f x%.2f x%.2f"
                  "   x%.2f x%.2f x%.2f\n",
                  name.c_str(), order_secs, symb, num[0], num[1], num[2], num[3], sol[0], sol[1], sol[2], sol[3],
                  ooc_secs, ooc_mb, allowed[1], allowed[2], allowed[3], solve_allowed[1], solve_allowed[2],
                  solve_allowed[3]);
    timing_lines.push_back(line);
  }
  std::printf("\nautomatic ordering (the load average at the start: %.1f; the last six columns: the speed-up\n"
              "the panels and tasks allow at 2, 4 and 8 threads on idle cores for the factorization, from a\n"
              "flop model, and for a forward solve, from the entries it reads):\n"
              "%-10s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %9s %9s   %-20s %s\n",
              load_at_start, "model", "ord s", "symb s", "num1 s", "num2 s", "num4 s", "num8 s", "sol1 s", "sol2 s",
              "sol4 s", "sol8 s", "ooc s", "ooc MB", "factor allowed", "solve allowed");
  for (const std::string &l : timing_lines) std::fputs(l.c_str(), stdout);
  fork_join_round_trip(env);
  kernel_rates();
  symbolic_family();
  VRNcloseVIRNO(&api_env);
  return 0;
}
