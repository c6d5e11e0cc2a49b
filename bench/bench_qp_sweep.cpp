// bench_qp_sweep: every family of generated QPs the tests can make
// (tests/qp/qp_fixtures.h), from 10 to 10,000 columns, solved by the primal
// and the dual QP simplex and by the barrier with and without crossover;
// every answer is checked from x, π, d and the slacks on the model's own data
// (qpfix::check_answer: rows and bounds, stationarity, signs, the duality
// gap, the objective value against the objective of x and the known
// optimum).
//
// Families (each with its optimum known by construction):
//   convex     diagonal, L Lᵀ and low-rank Q, minimise and maximise;
//   singular   L Lᵀ with cleared columns of L, and the cyclic sum of squares
//              ½ x'Qx = Σᵢ (i/2)(x_i + x_{(2i−1) mod n + 1} + x_{(3i−1) mod n + 1})²;
//   ill-scaled a convex QP restated in column and row units spread at random
//              over 10^±3 .. 10^±6;
//   offset     an objective constant that cancels a heavy λ BᵀB part
//              (λ from 1e2 to 1e4), the optimum 0.
//
// The table gives, per family and method, the count of each status (an
// error return shows as "rc" and its code: 5002 is the convexity test's
// refusal of a Q it takes for not positive semi-definite, counted apart), the
// number of status-1 answers that fail the check (every such answer is
// listed after it; the exit code is 1 when there is one) and, for
// information, the number of status-1 answers whose objective lies more than
// 1e-6 (relative to 1 + |z*|) from the constructed optimum: within the
// tolerances the rows of an ill-scaled model may move its optimum that far.
//
// Usage: bench_qp_sweep [--max N] [--family F] [--jobs J] [--seed S] [--itlim F] [--list]
//   --max N     only models with at most N columns (default 10000)
//   --itlim F   iteration limit F (n + m) + 100000 per solve (default 20; 0
//               none), so that a crawling solve ends with status 10 in the table
//   --family F  one family: convex, singular, ill-scaled or offset
//   --jobs J    models solved at once, each on one thread (default 4)
//   --seed S    the base seed (default 1)
//   --list      a line per answer
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/qp/qp_fixtures.h"
#include "virnolib.h"

namespace {

struct Method {
  const char *name;
  int qpmethod;
  int crossover;  // VRN_PARAM_BARCROSSALG; 0 the default (none for a QP)
};
const Method kMethods[] = {{"primal", VRN_ALG_PRIMAL, 0},
                           {"dual", VRN_ALG_DUAL, 0},
                           {"barrier", VRN_ALG_BARRIER, 0},
                           {"barrier-x", VRN_ALG_BARRIER, 1}};
constexpr int kMethodCount = sizeof kMethods / sizeof kMethods[0];

struct Model {
  std::string family;
  qpfix::QpCase c;
};

struct Answer {
  int rc = 0, status = 0;
  bool checked = false, ok = false;
  double optimum = 0;  // |z − z*| / (1 + |z*|)
  std::string first;
  double seconds = 0;
};

// The models of one family at n columns, `count` of them.
void add_models(std::vector<Model> *out, const std::string &family, int n, int count, uint64_t seed) {
  for (int k = 0; k < count; ++k) out->push_back({family, qpfix::sweep_case(family, n, k, seed)});
}

int itlim_factor = 20;  // --itlim

Answer solve(const qpfix::QpCase &c, const Method &m) {
  Answer a;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  if (!env) {
    a.rc = st ? st : -1;
    return a;
  }
  VRNLPptr lp = VRNcreateprob(env, &st, c.name.c_str());
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(env, VRN_PARAM_QPMETHOD, m.qpmethod);
  if (m.crossover) VRNsetintparam(env, VRN_PARAM_BARCROSSALG, m.crossover);
  if (itlim_factor > 0) VRNsetintparam(env, VRN_PARAM_ITLIM, itlim_factor * (c.n + c.m) + 100000);
  a.rc = lp ? qpfix::load(env, lp, c) : st;
  if (a.rc == 0) {
    const auto w0 = std::chrono::steady_clock::now();
    a.rc = VRNqpopt(env, lp);
    a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  }
  if (a.rc == 0) {
    qpfix::Solution s;
    a.status = VRNgetstat(env, lp);
    if (qpfix::read_solution(env, lp, c, &s) == 0) {
      const qpfix::KktReport k = qpfix::check_answer(c, s);
      a.checked = true;
      a.ok = k.ok;
      a.optimum = k.optimum;
      a.first = k.first;
    }
  }
  if (lp) VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
  return a;
}

std::string outcome_key(const Answer &a) {
  if (a.rc) return "rc" + std::to_string(a.rc);
  return "s" + std::to_string(a.status);
}

}  // namespace

int main(int argc, char **argv) {
  int max_n = 10000, jobs = 4;
  uint64_t seed = 1;
  std::string only;
  bool list = false;
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--max") && a + 1 < argc) max_n = std::atoi(argv[++a]);
    else if (!std::strcmp(argv[a], "--family") && a + 1 < argc) only = argv[++a];
    else if (!std::strcmp(argv[a], "--jobs") && a + 1 < argc) jobs = std::max(1, std::atoi(argv[++a]));
    else if (!std::strcmp(argv[a], "--seed") && a + 1 < argc) seed = std::strtoull(argv[++a], nullptr, 10);
    else if (!std::strcmp(argv[a], "--itlim") && a + 1 < argc) itlim_factor = std::atoi(argv[++a]);
    else if (!std::strcmp(argv[a], "--list")) list = true;
  }
  const char *families[] = {"convex", "singular", "ill-scaled", "offset"};
  // Sizes and models per size: 51 models per family, 204 in all.
  const std::pair<int, int> sizes[] = {{10, 16}, {30, 12}, {100, 10}, {300, 6}, {1000, 4}, {3000, 2}, {10000, 1}};
  std::vector<Model> models;
  for (const char *f : families) {
    if (!only.empty() && only != f) continue;
    for (const auto &sz : sizes)
      if (sz.first <= max_n) add_models(&models, f, sz.first, sz.second, seed);
  }
  // Largest first, so that the long solves overlap.
  std::stable_sort(models.begin(), models.end(), [](const Model &x, const Model &y) { return x.c.n > y.c.n; });
  std::vector<Answer> answers(models.size() * kMethodCount);
  std::atomic<size_t> next{0};
  std::mutex print_lock;
  auto worker = [&] {
    for (;;) {
      const size_t t = next.fetch_add(1);
      if (t >= answers.size()) return;
      const Model &md = models[t / kMethodCount];
      const Method &m = kMethods[t % kMethodCount];
      answers[t] = solve(md.c, m);
      if (list) {
        const Answer &a = answers[t];
        std::lock_guard<std::mutex> g(print_lock);
        std::printf("%-28s %-10s %-7s %s %7.2fs %s\n", md.c.name.c_str(), m.name, outcome_key(a).c_str(),
                    a.checked ? (a.ok ? "ok  " : "FAIL") : "-   ", a.seconds, a.ok ? "" : a.first.c_str());
        std::fflush(stdout);
      }
    }
  };
  std::vector<std::thread> team;
  for (int k = 0; k < jobs; ++k) team.emplace_back(worker);
  for (auto &t : team) t.join();

  // The table: per family and method the count of each outcome, the status-1
  // answers that fail the check and (singular family) the convexity refusals.
  std::printf("\n%zu models, %d methods\n", models.size(), kMethodCount);
  std::printf("%-11s %-10s %6s %9s  %s\n", "family", "method", "bad s1", "s1 off z*", "outcomes");
  std::vector<std::string> bad;
  int bad_count = 0;
  for (const char *f : families) {
    for (int mi = 0; mi < kMethodCount; ++mi) {
      std::map<std::string, int> counts;
      int n_models = 0, bad_here = 0, off_here = 0;
      for (size_t i = 0; i < models.size(); ++i) {
        if (models[i].family != f) continue;
        ++n_models;
        const Answer &a = answers[i * kMethodCount + mi];
        ++counts[outcome_key(a)];
        if (a.rc == 0 && a.status == VRN_STAT_OPTIMAL && a.checked && a.optimum > 1e-6) ++off_here;
        if (a.rc == 0 && a.status == VRN_STAT_OPTIMAL && !(a.checked && a.ok)) {
          ++bad_here;
          bad.push_back(std::string(kMethods[mi].name) + "  " + (a.checked ? a.first : models[i].c.name + ": unreadable"));
        }
      }
      if (n_models == 0) continue;
      std::string text;
      for (const auto &e : counts) {
        const bool refusal = e.first == "rc5002";
        text += (text.empty() ? "" : "  ") + e.first + (refusal ? " (convexity refusal)" : "") + " " +
                std::to_string(e.second);
      }
      std::printf("%-11s %-10s %6d %9d  %s\n", f, kMethods[mi].name, bad_here, off_here, text.c_str());
      bad_count += bad_here;
    }
  }
  std::printf("\nstatus-1 answers that fail the check: %d\n", bad_count);
  for (const std::string &b : bad) std::printf("  %s\n", b.c_str());
  return bad_count ? 1 : 0;
}
