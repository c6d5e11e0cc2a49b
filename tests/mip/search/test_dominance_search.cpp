// Column dominance in the tree: whole solves of small general-integer models
// whose columns come in dominating pairs (one column cheaper and covering at
// least as much in every row) reach the optimum that enumeration finds, with
// the relation on and off, and repeat their ticks and nodes exactly at one and
// at four threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// A minimisation over general integers in [0, ub] with covering rows ('G')
// and one packing row ('L').  Columns 2p and 2p + 1 form a pair: the first is
// cheaper and has coefficients at least as large in the covering rows and no
// larger in the packing row, so it dominates the second.
struct PairModel {
  int n = 0, m = 0;
  std::vector<double> obj, ub;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
};

PairModel pair_model(unsigned seed) {
  std::mt19937 rng(seed);
  PairModel t;
  const int pairs = 4;
  t.n = 2 * pairs;
  t.m = 4;
  t.rows.assign(t.m, std::vector<double>(t.n, 0.0));
  for (int p = 0; p < pairs; ++p) {
    const int j = 2 * p, k = j + 1;
    t.ub.push_back(1 + rng() % 3);
    t.ub.push_back(1 + rng() % 3);
    const double ck = 10 + rng() % 20;
    t.obj.push_back(ck - 1 - rng() % 5);
    t.obj.push_back(ck);
    for (int i = 0; i < t.m - 1; ++i) {
      const double a = rng() % 6;
      t.rows[i][k] = a;
      t.rows[i][j] = a + (rng() % 3 == 0 ? 1 : 0);
    }
    const double w = 1 + rng() % 4;
    t.rows[t.m - 1][j] = w;
    t.rows[t.m - 1][k] = w + rng() % 2;
  }
  for (int i = 0; i < t.m - 1; ++i) {
    double total = 0;
    for (int c = 0; c < t.n; ++c) total += t.rows[i][c] * t.ub[c];
    t.sense.push_back('G');
    t.rhs.push_back(std::floor(total * (0.35 + 0.1 * (rng() % 3))) + 0.5);
  }
  double weight = 0;
  for (int c = 0; c < t.n; ++c) weight += t.rows[t.m - 1][c] * t.ub[c];
  t.sense.push_back('L');
  t.rhs.push_back(std::floor(weight * 0.6));
  return t;
}

// The optimum by enumeration of every integer point; false when none fits.
bool enumerated_optimum(const PairModel &t, double *best) {
  std::vector<int> x(t.n, 0);
  bool found = false;
  for (;;) {
    bool fits = true;
    for (int i = 0; i < t.m && fits; ++i) {
      double a = 0;
      for (int c = 0; c < t.n; ++c) a += t.rows[i][c] * x[c];
      fits = t.sense[i] == 'G' ? a >= t.rhs[i] - 1e-9 : a <= t.rhs[i] + 1e-9;
    }
    if (fits) {
      double z = 0;
      for (int c = 0; c < t.n; ++c) z += t.obj[c] * x[c];
      if (!found || z < *best) *best = z;
      found = true;
    }
    int c = 0;
    while (c < t.n && ++x[c] > t.ub[c]) x[c++] = 0;
    if (c == t.n) break;
  }
  return found;
}

struct Outcome {
  int status = 0;
  double objective = 0, ticks = 0;
  long long nodes = 0, iterations = 0;
};

Outcome solve(const PairModel &t, int threads, int dominance, double optimum) {
  vtest::DenseModel d(1, t.obj, std::vector<double>(t.n, 0.0), t.ub, t.rows, t.sense, t.rhs);
  const std::string types(t.n, 'I');
  EXPECT_EQ(VRNcopyctype(d.env, d.lp, types.c_str()), 0);
  VRNsetintparam(d.env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(d.env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(d.env, VRN_PARAM_PARALLELMODE, 1);
  EXPECT_EQ(VRNsetintparam(d.env, 2038, dominance), 0);
  // The tree is what these models test: no repeated presolve (which may
  // solve them whole after the root).
  VRNsetintparam(d.env, VRN_PARAM_REPEATPRESOLVE, 0);
  // Without cuts and heuristics the search branches.
  VRNsetintparam(d.env, VRN_PARAM_CUTPASS, -1);
  VRNsetintparam(d.env, VRN_PARAM_HEURFREQ, -1);
  Outcome o;
  double start = 0;
  VRNgetdettime(d.env, &start);
  EXPECT_EQ(VRNmipopt(d.env, d.lp), 0);
  o.status = VRNgetstat(d.env, d.lp);
  VRNgetobjval(d.env, d.lp, &o.objective);
  VRNgetdettime(d.env, &o.ticks);
  o.ticks -= start;
  o.nodes = VRNgetnodecnt(d.env, d.lp);
  o.iterations = VRNgetmipitcnt(d.env, d.lp);
  miptest::expect_answer_within_optimum(d.env, d.lp, optimum);
  return o;
}

TEST(DominanceSearch, PairModelsReachTheEnumeratedOptimum) {
  int solved = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const PairModel t = pair_model(seed);
    double optimum = 0;
    if (!enumerated_optimum(t, &optimum)) continue;
    ++solved;
    for (int dominance : {1, 0}) {
      SCOPED_TRACE("dominance " + std::to_string(dominance));
      const Outcome o = solve(t, 1, dominance, optimum);
      EXPECT_EQ(o.status, 101);
      EXPECT_NEAR(o.objective, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
    }
  }
  EXPECT_GE(solved, 30);
}

TEST(DominanceSearch, TicksAndNodesRepeatAtOneAndFourThreads) {
  for (unsigned seed : {3u, 11u, 17u}) {
    const PairModel t = pair_model(seed);
    double optimum = 0;
    ASSERT_TRUE(enumerated_optimum(t, &optimum)) << seed;
    for (int threads : {1, 4}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      const Outcome a = solve(t, threads, 1, optimum), b = solve(t, threads, 1, optimum);
      EXPECT_EQ(a.ticks, b.ticks);
      EXPECT_EQ(a.nodes, b.nodes);
      EXPECT_EQ(a.iterations, b.iterations);
      EXPECT_NEAR(a.objective, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
    }
  }
}

}  // namespace
