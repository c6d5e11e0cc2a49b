// Shared helpers of the tests that run the barrier optimizer at several
// thread counts: one run through the API (an LP through the LP optimizer with
// the barrier method, a QP through the barrier optimizer) with its answer,
// iterations and the limit of central corrections from the log, and the
// comparison of the runs at 1, 2, 3, 4 and 8 threads with the one at one
// thread, bit by bit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "optimality.h"
#include "test_support.h"
#include "virnolib.h"

namespace barthreads {

constexpr int kThreads[] = {1, 2, 3, 4, 8};

struct Answer {
  int status = -1;
  long long iterations = -1;
  double objective = NAN;
  std::vector<double> x, pi, dj, slack;
  std::string corrections;   // the display-2 line with the corrections' limit
  std::string fault;         // the test's optimality check of a basic answer ("" when it holds)
};

// The line of the log that starts with `key`, or "" without one.
inline std::string line_of(const std::string &log, const std::string &key) {
  const size_t at = log.find(key);
  if (at == std::string::npos) return "";
  return log.substr(at, log.find('\n', at) - at);
}

// One barrier run of the problem in `load` on `threads` threads.
template <class Load>
inline Answer solve(Load load, int threads, int baralg, int crossover) {
  vtest::ApiEnv api;
  VRNENVptr env = api.env;
  Answer a;
  vtest::TextCapture log;
  VRNCHANNELptr results = nullptr;
  VRNgetchannels(env, &results, nullptr, nullptr, nullptr);
  VRNaddfuncdest(env, results, &log, &vtest::TextCapture::put);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, "threads");
  EXPECT_NE(lp, nullptr);
  if (!lp) return a;
  if (!load(env, lp)) {
    ADD_FAILURE() << "the model does not read";
    VRNfreeprob(env, &lp);
    return a;
  }
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(env, VRN_PARAM_BARDISPLAY, 2);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNsetintparam(env, VRN_PARAM_BARALG, baralg);
  VRNsetintparam(env, VRN_PARAM_BARCROSSALG, crossover);
  // An LP through the LP optimizer with the barrier method, a QP through the
  // barrier optimizer.
  const bool is_lp = VRNgetprobtype(env, lp) == VRNPROB_LP;
  VRNsetintparam(env, VRN_PARAM_LPMETHOD, VRN_ALG_BARRIER);
  EXPECT_EQ(is_lp ? VRNlpopt(env, lp) : VRNbaropt(env, lp), 0);
  a.status = VRNgetstat(env, lp);
  a.iterations = VRNgetbaritcnt(env, lp);
  VRNgetobjval(env, lp, &a.objective);
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  a.x.assign(static_cast<size_t>(n), NAN);
  a.dj.assign(static_cast<size_t>(n), NAN);
  a.pi.assign(static_cast<size_t>(m), NAN);
  a.slack.assign(static_cast<size_t>(m), NAN);
  VRNgetx(env, lp, a.x.data(), 0, n - 1);
  VRNgetdj(env, lp, a.dj.data(), 0, n - 1);
  VRNgetpi(env, lp, a.pi.data(), 0, m - 1);
  VRNgetslack(env, lp, a.slack.data(), 0, m - 1);
  a.corrections = line_of(log.text, "Max number of central corrections is ");
  if (crossover >= 0 && is_lp) a.fault = vtest::solution_fault(env, lp, true);
  VRNfreeprob(env, &lp);
  return a;
}

// The number of entries of two vectors that differ in any bit.
inline size_t differing(const std::vector<double> &a, const std::vector<double> &b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t k = 0;
  for (size_t j = 0; j < a.size(); ++j) k += std::memcmp(&a[j], &b[j], sizeof(double)) != 0;
  return k;
}

// The runs at every thread count against the one at one thread.  With the
// default crossover of an LP (crossover 0) one thread crosses over by the
// primal simplex and more threads by the concurrent optimizer, so the
// barrier's iterations are compared with one thread's and the answers at 3, 4
// and 8 threads with the one at 2.
template <class Load> inline Answer expect_same_at_every_thread_count(Load load, int baralg, int crossover, bool lp) {
  const Answer one = solve(load, 1, baralg, crossover);
  EXPECT_GT(one.iterations, 0);
  EXPECT_NE(one.corrections, "");
  const bool concurrent = lp && crossover == 0;
  Answer two;
  for (int T : kThreads) {
    if (T == 1) continue;
    SCOPED_TRACE("on " + std::to_string(T) + " threads");
    const Answer a = solve(load, T, baralg, crossover);
    EXPECT_EQ(a.status, one.status);
    EXPECT_EQ(a.iterations, one.iterations);
    EXPECT_EQ(a.corrections, one.corrections);
    if (concurrent && T == 2) two = a;
    const Answer &ref = concurrent ? two : one;
    EXPECT_EQ(std::memcmp(&a.objective, &ref.objective, sizeof(double)), 0) << a.objective << " " << ref.objective;
    EXPECT_EQ(differing(a.x, ref.x), 0u);
    EXPECT_EQ(differing(a.pi, ref.pi), 0u);
    EXPECT_EQ(differing(a.dj, ref.dj), 0u);
    EXPECT_EQ(differing(a.slack, ref.slack), 0u);
    if (concurrent) {
      EXPECT_EQ(a.fault, "");
    }
  }
  return one;
}

// A shared model file read into a problem.
inline auto model_file(const std::string &relative) {
  const std::string path = vtest::shared_model(relative);
  return [path](VRNENVptr env, VRNLPptr lp) { return VRNreadcopyprob(env, lp, path.c_str(), nullptr) == 0; };
}

}  // namespace barthreads
