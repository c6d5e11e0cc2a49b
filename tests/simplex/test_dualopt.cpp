// The dual simplex and the LP solve driver on small models: known optima of
// small Netlib models with their unscaled infeasibilities, crafted LPs checked
// against the optimality conditions the test derives itself, infeasible and
// unbounded LPs, warm starts from a stored basis (no iteration when it is
// optimal, a few after a change of a bound or a cost), inconsistent stored
// bases, the pricing modes, the log lines, VRNkilldnorms, the automatic method
// choice, the concurrent method, limits (a cut-off found by the pivot step
// with superbasics present included), bad input and repeatability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "optimality.h"
#include "lpopt/lpdriver.h"
#include "lu/lu.h"
#include "problem/model/change_cache.h"
#include "problem/model/superbasics.h"
#include "problem/problem.h"
#include "runtime/env.h"
#include "runtime/infinity.h"
#include "runtime/message.h"
#include "runtime/runtime.h"
#include "simplex/dual/driver.h"
#include "simplex/primal/state.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Lp = vtest::DenseLp;

// A problem loaded through VRNcopylp with the simplex display off.  The
// simplex itself is under test: presolve would settle the infeasible and
// unbounded cases before it runs, so it stays off.
struct Loaded : vtest::LoadedLp {
  explicit Loaded(const Lp &t) : vtest::LoadedLp(t, true) { VRNsetintparam(env, VRN_PARAM_PREIND, 0); }
};

std::vector<Lp> crafted() {
  return {
      {"min2", 1, {1, 1}, {0, 0}, {kInf, kInf}, {{1, 2}, {3, 1}}, "GG", {4, 6}, {}, 1, 2.8},
      {"max3", -1, {3, 2, 4}, {0, 0, 0}, {kInf, kInf, kInf}, {{1, 1, 2}, {2, 0, 3}, {2, 1, 3}}, "LLL", {4, 5, 7}, {}, 1,
       10.5},
      {"boxed", 1, {-1, -2, 1}, {0, 0, -1}, {4, 3, 2}, {{1, 1, 1}, {1, -1, 0}}, "LE", {5, 1}, {}, 1, -9.5},
      {"equality", 1, {2, 3, 1}, {0, 0, 0}, {kInf, kInf, kInf}, {{1, 1, 1}, {1, -1, 0}}, "EE", {10, 2}, {}, 1, 12},
      {"free", 1, {1, 2}, {-kInf, -kInf}, {kInf, kInf}, {{1, 1}, {1, -1}}, "GL", {2, 1}, {}, 1, 2.5},
      {"negative", -1, {1, 1}, {-5, -3}, {-1, 2}, {{1, 2}}, "L", {2}, {}, 1, 0.5},
      {"infeasible", 1, {1, 1}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, 1}}, "LG", {1, 3}, {}, 3, 0},
      {"unbounded", -1, {1, 1}, {0, 0}, {kInf, kInf}, {{1, -1}}, "L", {1}, {}, 2, 0},
  };
}

struct Model {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  explicit Model(const std::string &name, int display = 0) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, display);
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    lp = VRNcreateprob(env, &st, name.c_str());
    const std::string file = vtest::shared_model("netlib/" + name + ".mps.gz");
    EXPECT_EQ(VRNreadcopyprob(env, lp, file.c_str(), nullptr), 0) << name;
  }
  ~Model() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
};

struct Captured {
  vtest::Sink sink;
  Environment *env;
  vrnchannel *channel;
  Captured(VRNENVptr e, int which) : env(e), channel(e->channel_ptr[which == 0 ? 2 : 1]) {
    msg_add_func_dest(env, channel, &sink, &vtest::Sink::put);
  }
  ~Captured() { msg_del_func_dest(env, channel, &sink, &vtest::Sink::put); }
  bool has(const std::string &t) const { return sink.all().find(t) != std::string::npos; }
};

double objective(VRNENVptr env, VRNLPptr lp) {
  double z = 0;
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  return z;
}

const char *const kSmall[] = {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105"};

}  // namespace

TEST(DualSimplex, SmallNetlibModelsReachTheirOptima) {
  for (const char *name : kSmall) {
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known)) << name;
    Model M(name);
    ASSERT_EQ(VRNdualopt(M.env, M.lp), 0) << name;
    EXPECT_EQ(VRNgetstat(M.env, M.lp), 1) << name;
    EXPECT_NEAR(objective(M.env, M.lp), known, 1e-6 * std::max(1.0, std::fabs(known))) << name;
    double pinf = 1, dinf = 1;
    EXPECT_EQ(VRNgetdblquality(M.env, M.lp, &pinf, VRN_MAX_PRIMAL_INFEAS), 0);
    EXPECT_EQ(VRNgetdblquality(M.env, M.lp, &dinf, VRN_MAX_DUAL_INFEAS), 0);
    EXPECT_LT(pinf, 1e-6) << name;
    EXPECT_LT(dinf, 1e-6) << name;
    EXPECT_EQ(VRNgetmethod(M.env, M.lp), VRN_ALG_DUAL) << name;
  }
}

TEST(DualSimplex, CraftedLpsMeetTheOptimalityConditions) {
  for (const Lp &t : crafted()) {
    for (int pricing : {0, 1, 2, 4, 5}) {
      SCOPED_TRACE(t.name + " dual pricing " + std::to_string(pricing));
      Loaded L(t);
      VRNsetintparam(L.env, VRN_PARAM_DPRIIND, pricing);
      ASSERT_EQ(VRNdualopt(L.env, L.lp), 0);
      ASSERT_EQ(VRNgetstat(L.env, L.lp), t.status);
      if (t.status == 1) {
        EXPECT_EQ(vtest::dense_optimum_fault(t, L), "") << t.name;
      }
    }
  }
}

TEST(DualSimplex, DefaultMethodIsTheDualAndSolvesTheCraftedLps) {
  for (const Lp &t : crafted()) {
    SCOPED_TRACE(t.name);
    Loaded L(t);
    ASSERT_EQ(VRNlpopt(L.env, L.lp), 0);
    ASSERT_EQ(VRNgetstat(L.env, L.lp), t.status);
    if (t.status == 1) {
      EXPECT_EQ(vtest::dense_optimum_fault(t, L), "") << t.name;
      EXPECT_EQ(VRNgetmethod(L.env, L.lp), VRN_ALG_DUAL);
    }
  }
}

TEST(DualSimplex, OptimalBasisStoredBackResolvesWithoutIterations) {
  Model A("adlittle");
  ASSERT_EQ(VRNdualopt(A.env, A.lp), 0);
  ASSERT_EQ(VRNgetstat(A.env, A.lp), 1);
  const double z = objective(A.env, A.lp);
  const int n = VRNgetnumcols(A.env, A.lp), m = VRNgetnumrows(A.env, A.lp);
  std::vector<int> cstat(n), rstat(m);
  ASSERT_EQ(VRNgetbase(A.env, A.lp, cstat.data(), rstat.data()), 0);
  for (int method = 1; method <= 2; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    Model B("adlittle");
    ASSERT_EQ(VRNcopybase(B.env, B.lp, cstat.data(), rstat.data()), 0);
    ASSERT_EQ(method == 1 ? VRNprimopt(B.env, B.lp) : VRNdualopt(B.env, B.lp), 0);
    EXPECT_EQ(VRNgetstat(B.env, B.lp), 1);
    EXPECT_EQ(VRNgetitcnt(B.env, B.lp), 0);
    EXPECT_NEAR(objective(B.env, B.lp), z, 1e-9 * std::fabs(z));
  }
  // The same problem solved again keeps its basis.
  ASSERT_EQ(VRNdualopt(A.env, A.lp), 0);
  EXPECT_EQ(VRNgetitcnt(A.env, A.lp), 0);
}

TEST(DualSimplex, ChangedBoundOrCostResolvesFromTheOldBasis) {
  for (int change = 0; change < 2; ++change) {
    SCOPED_TRACE(change == 0 ? "bound" : "cost");
    Model W("adlittle");
    ASSERT_EQ(VRNdualopt(W.env, W.lp), 0);
    const long long cold_iterations = VRNgetitcnt(W.env, W.lp);
    const int n = VRNgetnumcols(W.env, W.lp);
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetx(W.env, W.lp, x.data(), 0, n - 1), 0);
    // The basic column with the largest value gets a tighter upper bound, or
    // the first column a higher cost.
    int j = 0;
    for (int k = 0; k < n; ++k)
      if (x[k] > x[j]) j = k;
    Model C("adlittle");
    for (Model *M : {&W, &C}) {
      if (change == 0) {
        double b = 0.9 * x[j];
        ASSERT_EQ(VRNchgbds(M->env, M->lp, 1, &j, "U", &b), 0);
      } else {
        int k = 0;
        double c = 0;
        ASSERT_EQ(VRNgetobj(M->env, M->lp, &c, k, k), 0);
        c += 50;
        ASSERT_EQ(VRNchgobj(M->env, M->lp, 1, &k, &c), 0);
      }
    }
    ASSERT_EQ(VRNdualopt(W.env, W.lp), 0);
    ASSERT_EQ(VRNdualopt(C.env, C.lp), 0);
    ASSERT_EQ(VRNgetstat(W.env, W.lp), 1);
    ASSERT_EQ(VRNgetstat(C.env, C.lp), 1);
    EXPECT_NEAR(objective(W.env, W.lp), objective(C.env, C.lp), 1e-7 * std::fabs(objective(C.env, C.lp)));
    EXPECT_LT(VRNgetitcnt(W.env, W.lp), cold_iterations / 2);
  }
}

TEST(DualSimplex, InconsistentStoredBasesAreRepaired) {
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "afiro", &known));
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    Model M("afiro");
    const int n = VRNgetnumcols(M.env, M.lp), m = VRNgetnumrows(M.env, M.lp);
    // 0: every column and row basic; 1: nothing basic; 2: the first m
    // columns basic, which are dependent or singular in part.
    std::vector<int> cstat(n, kind == 0 ? 1 : 0), rstat(m, kind == 0 ? 1 : 0);
    if (kind == 2)
      for (int j = 0; j < m && j < n; ++j) cstat[j] = 1;
    ASSERT_EQ(VRNcopybase(M.env, M.lp, cstat.data(), rstat.data()), 0);
    ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
    EXPECT_EQ(VRNgetstat(M.env, M.lp), 1);
    EXPECT_NEAR(objective(M.env, M.lp), known, 1e-6 * std::fabs(known));
  }
}

TEST(DualSimplex, LogLinesAndPerturbation) {
  Model M("adlittle", 1);
  VRNsetintparam(M.env, VRN_PARAM_PERIND, 1);
  Captured out(M.env, 0);
  ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
  EXPECT_TRUE(out.has("Iteration log . . ."));
  EXPECT_TRUE(out.has("Perturbation started."));
  EXPECT_TRUE(out.has("   Dual objective     = "));
  // Phase 1 on the scaled problem reports the scaled dual infeasibility.
  EXPECT_TRUE(out.has("Iteration:     0   Scaled dual infeas = "));
}

// The log lines of the dual by display level: the short lines with their
// phase-1 form on an unscaled problem, the detailed lines with their header
// and the entering and leaving variables in fixed columns.
TEST(DualSimplex, LogLinesByDisplayLevel) {
  {
    Model M("adlittle", 1);
    VRNsetintparam(M.env, VRN_PARAM_SCAIND, -1);
    Captured out(M.env, 0);
    ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
    EXPECT_TRUE(out.has("\nIteration log . . .\n"));
    EXPECT_TRUE(out.has("Iteration:     0   Dual infeasibility = "));
    EXPECT_FALSE(out.has("Dual Objective            In Variable"));
  }
  {
    // kb2: its start is not primal feasible, so the dual itself iterates.
    Model M("kb2", 2);
    Captured out(M.env, 0);
    ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
    EXPECT_TRUE(out.has("\nIteration      Dual Objective            In Variable           Out Variable\n"));
    EXPECT_FALSE(out.has("Iteration log . . ."));
    // Every detailed line: 9 characters of iteration field, 20 of objective,
    // 23 of entering and 23 of leaving variable (or a move).
    int lines = 0;
    std::string all = out.sink.all();
    size_t at = 0;
    while ((at = all.find('\n', at)) != std::string::npos) {
      size_t end = all.find('\n', at + 1);
      if (end == std::string::npos) break;
      std::string l = all.substr(at + 1, end - at - 1);
      at = end;
      if (l.size() == 75 && l.find_first_not_of(' ') < 6 && std::isdigit(static_cast<unsigned char>(l[5]))) {
        ++lines;
        EXPECT_NE(l.substr(9, 20).find('.'), std::string::npos) << l;
      }
    }
    EXPECT_GE(lines, VRNgetitcnt(M.env, M.lp) - 1);
  }
}

TEST(DualSimplex, KillDualNormsDropsTheStoredNorms) {
  Model M("adlittle", 1);
  ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
  const int n = VRNgetnumcols(M.env, M.lp), m = VRNgetnumrows(M.env, M.lp);
  std::vector<int> cstat(n), rstat(m);
  std::vector<double> norms(m);
  ASSERT_EQ(VRNgetbasednorms(M.env, M.lp, cstat.data(), rstat.data(), norms.data()), 0);
  for (double w : norms) EXPECT_GE(w, 0);
  {
    Captured out(M.env, 0);
    ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
    EXPECT_TRUE(out.has("Reinitializing dual norms . . ."));
  }
  EXPECT_EQ(VRNkilldnorms(M.lp), 0);
  {
    Captured out(M.env, 0);
    ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
    EXPECT_FALSE(out.has("Reinitializing dual norms . . ."));
    EXPECT_EQ(VRNgetstat(M.env, M.lp), 1);
  }
  EXPECT_NE(VRNkilldnorms(nullptr), 0);
}

// A row added to a solved LP (a cut) keeps the start's dual norms of every
// other basis position: the next dual start takes them as they were stored and
// computes only the new slack's norm, the squared row of B^-1 (at least 1).
TEST(DualSimplex, AddedRowKeepsTheStoredNormsOfTheOtherPositions) {
  Model M("adlittle", 1);
  ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
  ASSERT_EQ(VRNgetstat(M.env, M.lp), 1);
  const int n = VRNgetnumcols(M.env, M.lp), m = VRNgetnumrows(M.env, M.lp);
  std::vector<int> cstat(n), rstat(m + 1);
  std::vector<double> norms(m + 1), x(n);
  ASSERT_EQ(VRNgetbasednorms(M.env, M.lp, cstat.data(), rstat.data(), norms.data()), 0);
  ASSERT_EQ(VRNgetx(M.env, M.lp, x.data(), 0, n - 1), 0);
  // Norms no computation gives, so that the test sees where each one came from.
  for (int p = 0; p < m; ++p) norms[p] = 3.0 + p / 16.0;
  ASSERT_EQ(VRNcopybasednorms(M.env, M.lp, cstat.data(), rstat.data(), norms.data()), 0);
  // A row over the basic columns that the optimum satisfies with room left.
  std::vector<int> ind;
  std::vector<double> val;
  double activity = 0;
  for (int j = 0; j < n && ind.size() < 6; ++j) {
    if (cstat[j] != 1) continue;
    ind.push_back(j);
    val.push_back(1.0);
    activity += x[j];
  }
  ASSERT_GE(ind.size(), 2u);
  const double rhs = activity + 100;
  const char sense = 'L';
  const int beg = 0;
  ASSERT_EQ(VRNaddrows(M.env, M.lp, 0, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                       nullptr, nullptr),
            0);
  {
    Captured out(M.env, 0);
    ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
    EXPECT_TRUE(out.has("Reinitializing dual norms . . ."));
    EXPECT_TRUE(out.has("Computed 1 new norms.")) << out.sink.all();
  }
  ASSERT_EQ(VRNgetstat(M.env, M.lp), 1);
  EXPECT_EQ(VRNgetitcnt(M.env, M.lp), 0);
  std::vector<int> cstat2(n), rstat2(m + 1);
  std::vector<double> after(m + 1);
  ASSERT_EQ(VRNgetbasednorms(M.env, M.lp, cstat2.data(), rstat2.data(), after.data()), 0);
  EXPECT_EQ(cstat2, cstat);
  EXPECT_EQ(rstat2[m], 1);
  // Basic columns first, then basic rows in row order: the new slack is last.
  for (int p = 0; p < m; ++p) EXPECT_EQ(after[p], 3.0 + p / 16.0) << "position " << p;
  EXPECT_GE(after[m], 1.0 - 1e-12);
}

TEST(DualSimplex, ConcurrentRacesTheSimplexMethodsAndSaysSo) {
  Model M("afiro", 1);
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "afiro", &known));
  ASSERT_EQ(VRNsetintparam(M.env, VRN_PARAM_LPMETHOD, VRN_ALG_CONCURRENT), 0);
  ASSERT_EQ(VRNsetintparam(M.env, VRN_PARAM_THREADS, 2), 0);
  Captured out(M.env, 0);
  ASSERT_EQ(VRNlpopt(M.env, M.lp), 0);
  EXPECT_EQ(VRNgetstat(M.env, M.lp), 1);
  EXPECT_NEAR(objective(M.env, M.lp), known, 1e-6 * std::fabs(known));
  // The barrier is built: it races too, so no line says it is missing.
  EXPECT_FALSE(out.has("Barrier optimizer not available"));
  EXPECT_TRUE(out.has(" solved model."));
}

TEST(DualSimplex, IterationLimitStopsWithStatus10) {
  Model M("adlittle");
  ASSERT_EQ(VRNsetlongparam(M.env, VRN_PARAM_ITLIM, 5), 0);
  ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
  EXPECT_EQ(VRNgetstat(M.env, M.lp), 10);
  EXPECT_LE(VRNgetitcnt(M.env, M.lp), 5);
}

TEST(DualSimplex, BadInput) {
  Model M("afiro");
  EXPECT_EQ(VRNdualopt(nullptr, M.lp), 1002);
  EXPECT_EQ(VRNdualopt(M.env, nullptr), 1009);
  char type = 'I';
  int j = 0;
  ASSERT_EQ(VRNchgctype(M.env, M.lp, 1, &j, &type), 0);
  EXPECT_EQ(VRNdualopt(M.env, M.lp), 1017);
}

TEST(DualSimplex, TwoRunsGiveIdenticalIterationsTicksAndSolutions) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<double> first;
    long long it0 = -1;
    double ticks0 = -1;
    for (int run = 0; run < 2; ++run) {
      Model M("share2b");
      ASSERT_EQ(VRNsetintparam(M.env, VRN_PARAM_THREADS, threads), 0);
      double t0 = 0, t1 = 0;
      VRNgetdettime(M.env, &t0);
      ASSERT_EQ(threads == 1 ? VRNdualopt(M.env, M.lp) : VRNlpopt(M.env, M.lp), 0);
      VRNgetdettime(M.env, &t1);
      const int n = VRNgetnumcols(M.env, M.lp);
      std::vector<double> x(n);
      ASSERT_EQ(VRNgetx(M.env, M.lp, x.data(), 0, n - 1), 0);
      if (run == 0) {
        first = x;
        it0 = VRNgetitcnt(M.env, M.lp);
        ticks0 = t1 - t0;
      } else {
        EXPECT_EQ(VRNgetitcnt(M.env, M.lp), it0);
        EXPECT_EQ(t1 - t0, ticks0);
        EXPECT_EQ(x, first);
      }
    }
  }
}

TEST(DualSimplex, StartValuesFromAnOptimumSolveBothMethods) {
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "sc50a", &known));
  Model A("sc50a");
  ASSERT_EQ(VRNdualopt(A.env, A.lp), 0);
  const int n = VRNgetnumcols(A.env, A.lp), m = VRNgetnumrows(A.env, A.lp);
  std::vector<double> x(n), slack(m), pi(m), dj(n);
  ASSERT_EQ(VRNgetx(A.env, A.lp, x.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetslack(A.env, A.lp, slack.data(), 0, m - 1), 0);
  ASSERT_EQ(VRNgetpi(A.env, A.lp, pi.data(), 0, m - 1), 0);
  ASSERT_EQ(VRNgetdj(A.env, A.lp, dj.data(), 0, n - 1), 0);
  for (int method = 1; method <= 2; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    Model B("sc50a");
    ASSERT_EQ(VRNcopystart(B.env, B.lp, nullptr, nullptr, x.data(), slack.data(), dj.data(), pi.data()), 0);
    ASSERT_EQ(method == 1 ? VRNprimopt(B.env, B.lp) : VRNdualopt(B.env, B.lp), 0);
    EXPECT_EQ(VRNgetstat(B.env, B.lp), 1);
    EXPECT_NEAR(objective(B.env, B.lp), known, 1e-6 * std::fabs(known));
  }
}

// Pricing mode 6 (largest infeasibility for 100 iterations, then steepest
// edge) is internal: other optimizers hand it to the dual driver directly.
// A mode outside 0..6 is refused with 1257.
TEST(DualSimplex, InternalPricingModes) {
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "adlittle", &known));
  for (int mode : {6, 7}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Model M("adlittle");
    double markowitz = 0.01;
    int retry = 0;
    ASSERT_EQ(lp_prepare_query(M.env, M.lp), 0);  // as the LP solve driver does first
    int st = opt_dual_simplex(M.env, M.lp, 0, 0, 0, nullptr, mode, &markowitz, 0, &retry, 0, nullptr);
    if (mode == 7) {
      EXPECT_EQ(st, 1257);
      continue;
    }
    ASSERT_EQ(st, 0);
    EXPECT_EQ(VRNgetstat(M.env, M.lp), 1);
    EXPECT_NEAR(objective(M.env, M.lp), known, 1e-6 * std::fabs(known));
  }
}

namespace {

// The Farkas condition the test derives itself: y_r <= 0 on 'L' rows, >= 0 on
// 'G' rows, and y'b above max{y'Ax} over the column bounds, every column sum
// pointing to a finite bound.  Returns that gap (negative when y proves nothing).
double farkas_gap(const Lp &t, const std::vector<double> &y) {
  const int m = static_cast<int>(t.rows.size()), n = static_cast<int>(t.obj.size());
  double gap = 0;
  for (int r = 0; r < m; ++r) {
    if (t.sense[r] == 'L' && y[r] > 1e-12) return -1;
    if (t.sense[r] == 'G' && y[r] < -1e-12) return -1;
    gap += y[r] * t.rhs[r];
  }
  for (int j = 0; j < n; ++j) {
    double s = 0;
    for (int r = 0; r < m; ++r) s += y[r] * t.rows[r][j];
    if (std::fabs(s) <= 1e-12) continue;
    double bound = s > 0 ? t.ub[j] : t.lb[j];
    if (std::fabs(bound) >= kInf) return -1;
    gap -= s * bound;
  }
  return gap;
}

std::vector<Lp> infeasible_lps() {
  return {
      {"rows", 1, {1, 1}, {0, 0}, {kInf, kInf}, {{1, 1}, {1, 1}}, "LG", {1, 3}, {}, 3, 0},
      {"boxes", 1, {1, 2}, {0, 0}, {1, 1}, {{1, 2}, {1, -1}}, "EL", {4, 5}, {}, 3, 0},
      {"mixed", 1, {-1, 1, 0}, {0, -kInf, 0}, {kInf, kInf, 2}, {{1, 0, 1}, {0, 1, -1}, {1, 1, 0}}, "GEL", {5, 0, 2},
       {}, 3, 0},
      {"maximise", -1, {3, 1, 2}, {0, 0, -1}, {4, kInf, 1}, {{1, 1, 1}, {2, -1, 0}, {1, 1, 1}}, "GEL", {9, 1, 4}, {},
       3, 0},
      {"negative bounds", 1, {1, -1}, {-5, -3}, {-1, -2}, {{1, 1}, {1, -1}}, "GG", {-2, 0}, {}, 3, 0},
      {"equalities", 1, {1, 1, 1}, {0, 0, 0}, {kInf, kInf, kInf}, {{1, 1, 0}, {0, 1, 1}, {1, 2, 1}}, "EEE",
       {1, 1, 3}, {}, 3, 0},
  };
}

}  // namespace

// After an infeasible result of the dual simplex, through VRNdualopt and
// through the default method of VRNlpopt, the public Farkas query gives a
// certificate that proves the infeasibility by itself, with the proof value
// it computes; scaled and unscaled, on 1 and 4 threads.
TEST(DualSimplex, FarkasCertificateProvesInfeasibility) {
  for (const Lp &t : infeasible_lps()) {
    for (int run = 0; run < 8; ++run) {
      const bool lpopt = run % 2, unscaled = (run / 2) % 2;
      const int threads = run < 4 ? 1 : 4;
      SCOPED_TRACE(t.name + (lpopt ? " VRNlpopt" : " VRNdualopt") + (unscaled ? " unscaled" : " scaled") +
                   " threads " + std::to_string(threads));
      Loaded L(t);
      VRNsetintparam(L.env, VRN_PARAM_THREADS, threads);
      if (unscaled) VRNsetintparam(L.env, VRN_PARAM_SCAIND, -1);
      ASSERT_EQ(lpopt ? VRNlpopt(L.env, L.lp) : VRNdualopt(L.env, L.lp), 0);
      ASSERT_EQ(VRNgetstat(L.env, L.lp), VRN_STAT_INFEASIBLE);
      EXPECT_EQ(VRNgetmethod(L.env, L.lp), VRN_ALG_DUAL);
      std::vector<double> y(L.m, 7.0);
      double proof = 0;
      ASSERT_EQ(VRNdualfarkas(L.env, L.lp, y.data(), &proof), 0);
      const double gap = farkas_gap(t, y);
      EXPECT_GT(gap, 1e-6);
      EXPECT_NEAR(proof, gap, 1e-9 * (1 + std::fabs(gap)));
      // Either output may be left out.
      double proof2 = 0;
      ASSERT_EQ(VRNdualfarkas(L.env, L.lp, nullptr, &proof2), 0);
      EXPECT_EQ(proof2, proof);
      std::vector<double> y2(L.m, 0.0);
      ASSERT_EQ(VRNdualfarkas(L.env, L.lp, y2.data(), nullptr), 0);
      EXPECT_EQ(y2, y);
    }
  }
}

// No certificate without an infeasible dual-simplex result, and none for a
// problem whose objective is quadratic.
TEST(DualSimplex, FarkasQueryRefusesOtherResults) {
  const Lp inf = infeasible_lps()[0];
  {
    Loaded L(inf);
    double proof = 0;
    EXPECT_EQ(VRNdualfarkas(L.env, L.lp, nullptr, &proof), 1265);  // not solved yet
    ASSERT_EQ(VRNprimopt(L.env, L.lp), 0);
    ASSERT_EQ(VRNgetstat(L.env, L.lp), VRN_STAT_INFEASIBLE);
    EXPECT_EQ(VRNdualfarkas(L.env, L.lp, nullptr, &proof), 1265);
  }
  {
    const Lp opt = crafted()[0];
    Loaded L(opt);
    ASSERT_EQ(VRNdualopt(L.env, L.lp), 0);
    ASSERT_EQ(VRNgetstat(L.env, L.lp), 1);
    double proof = 0;
    EXPECT_EQ(VRNdualfarkas(L.env, L.lp, nullptr, &proof), 1265);
  }
  {
    Loaded L(inf);
    std::vector<double> q = {2.0};
    int beg[2] = {0, 1}, cnt[2] = {1, 0}, ind[1] = {0};
    // (Checked once quadratic objectives can be loaded in this build.)
    if (VRNcopyquad(L.env, L.lp, beg, cnt, ind, q.data()) == 0) {
      double proof = 0;
      EXPECT_EQ(VRNdualfarkas(L.env, L.lp, nullptr, &proof), 1018);
    }
  }
  double proof = 0;
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  EXPECT_EQ(VRNdualfarkas(env, nullptr, nullptr, &proof), 1265);
  EXPECT_EQ(VRNdualfarkas(nullptr, nullptr, nullptr, &proof), 1002);
  VRNcloseVIRNO(&env);
}

// The automatic method with a stored basis: the primal simplex when the
// basis is primal feasible (an optimal basis re-solves in 0 iterations), the
// dual simplex when a tightened bound makes it primal infeasible, and the
// dual without the advanced start.
TEST(DualSimplex, StoredBasisChoosesTheMethodByPrimalFeasibility) {
  Model A("adlittle");
  ASSERT_EQ(VRNdualopt(A.env, A.lp), 0);
  ASSERT_EQ(VRNgetstat(A.env, A.lp), 1);
  const double z = objective(A.env, A.lp);
  const int n = VRNgetnumcols(A.env, A.lp), m = VRNgetnumrows(A.env, A.lp);
  std::vector<int> cstat(n), rstat(m);
  ASSERT_EQ(VRNgetbase(A.env, A.lp, cstat.data(), rstat.data()), 0);
  std::vector<double> x(n);
  ASSERT_EQ(VRNgetx(A.env, A.lp, x.data(), 0, n - 1), 0);
  int j = 0;
  for (int k = 0; k < n; ++k)
    if (cstat[k] == VRN_BASIC && x[k] > x[j]) j = k;
  ASSERT_EQ(cstat[j], VRN_BASIC);
  ASSERT_GT(x[j], 1e-3);
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    Model B("adlittle");
    ASSERT_EQ(VRNcopybase(B.env, B.lp, cstat.data(), rstat.data()), 0);
    if (kind == 1) {
      double b = 0.5 * x[j];
      ASSERT_EQ(VRNchgbds(B.env, B.lp, 1, &j, "U", &b), 0);
    }
    if (kind == 2) {
      ASSERT_EQ(VRNsetintparam(B.env, VRN_PARAM_ADVIND, 0), 0);
    }
    ASSERT_EQ(VRNlpopt(B.env, B.lp), 0);
    ASSERT_EQ(VRNgetstat(B.env, B.lp), 1);
    EXPECT_EQ(VRNgetmethod(B.env, B.lp), kind == 0 ? VRN_ALG_PRIMAL : VRN_ALG_DUAL);
    if (kind == 0) {
      EXPECT_EQ(VRNgetitcnt(B.env, B.lp), 0);
      EXPECT_NEAR(objective(B.env, B.lp), z, 1e-9 * std::fabs(z));
    }
    if (kind == 2) {
      EXPECT_GT(VRNgetitcnt(B.env, B.lp), 0);
    }
  }
}

// The objective limit stops the dual once its objective passes the limit on
// the way to the optimum (status 12, dual feasible, not primal feasible); a
// limit beyond the optimum leaves the optimum.  Minimisation (upper limit)
// and maximisation (lower limit).
TEST(DualSimplex, ObjectiveLimitStopsWithStatus12) {
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "kb2", &known));
  const double off = 0.05 * std::fabs(known);
  struct Case {
    int objsen;
    double limit;
    int status;
  };
  const Case cases[] = {{1, known - off, 12}, {1, known + off, 1}, {-1, -known + off, 12}, {-1, -known - off, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE("sense " + std::to_string(c.objsen) + " limit " + std::to_string(c.limit));
    Model M("kb2");
    if (c.objsen < 0) {
      // max -c'x has the optimum -known.
      const int n = VRNgetnumcols(M.env, M.lp);
      std::vector<double> obj(n);
      std::vector<int> ind(n);
      ASSERT_EQ(VRNgetobj(M.env, M.lp, obj.data(), 0, n - 1), 0);
      for (int j = 0; j < n; ++j) ind[j] = j, obj[j] = -obj[j];
      ASSERT_EQ(VRNchgobj(M.env, M.lp, n, ind.data(), obj.data()), 0);
      ASSERT_EQ(VRNchgobjsen(M.env, M.lp, VRN_MAX), 0);
      ASSERT_EQ(VRNsetdblparam(M.env, VRN_PARAM_OBJLLIM, c.limit), 0);
    } else {
      ASSERT_EQ(VRNsetdblparam(M.env, VRN_PARAM_OBJULIM, c.limit), 0);
    }
    ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
    ASSERT_EQ(VRNgetstat(M.env, M.lp), c.status);
    const double z = objective(M.env, M.lp);
    int method = 0, type = 0, pfeas = 0, dfeas = 0;
    ASSERT_EQ(VRNsolninfo(M.env, M.lp, &method, &type, &pfeas, &dfeas), 0);
    if (c.status == 12) {
      EXPECT_EQ(dfeas, 1);
      EXPECT_EQ(pfeas, 0);
      // The dual objective bounds the optimum and has passed the limit.
      if (c.objsen > 0) {
        EXPECT_GT(z, c.limit);
        EXPECT_LE(z, known + 1e-6);
      } else {
        EXPECT_LT(z, c.limit);
        EXPECT_GE(z, -known - 1e-6);
      }
    } else {
      EXPECT_NEAR(z, c.objsen * known, 1e-6 * std::fabs(known));
    }
  }
}

// An objective beyond the 1e75 of the infinite objective limit, from an
// objective constant of +-1e76 or from costs of 1e75, is no limit reached:
// min s(3x + 2y) + constant over 2x + 3y >= 7.5, x, y in [0, 10] (or its
// negative maximised) ends optimal at y = 2.5, objective 5s + constant, under
// the default method, the primal and the dual, with presolve on and off.
TEST(DualSimplex, ObjectiveBeyondTheInfiniteLimitEndsOptimal) {
  struct Case {
    double scale, constant;
  };
  const Case cases[] = {{1, 1e76}, {1, -1e76}, {1e75, 0}, {1e75, 1e76}};
  for (const Case &c : cases) {
    for (int objsen : {1, -1}) {
      for (int method : {0, 1, 2}) {
        for (int presolve : {1, 0}) {
          const double constant = objsen * c.constant, optimum = objsen * 5 * c.scale + constant;
          SCOPED_TRACE("scale " + std::to_string(c.scale) + ", constant " + std::to_string(constant) + ", sense " +
                       std::to_string(objsen) + ", method " + std::to_string(method) + ", presolve " +
                       std::to_string(presolve));
          vtest::DenseModel m(objsen, {objsen * 3 * c.scale, objsen * 2 * c.scale}, {0, 0}, {10, 10}, {{2, 3}}, "G",
                              {7.5});
          ASSERT_EQ(VRNchgobjoffset(m.env, m.lp, constant), 0);
          ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_LPMETHOD, method), 0);
          ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_PREIND, presolve), 0);
          ASSERT_EQ(VRNlpopt(m.env, m.lp), 0);
          EXPECT_EQ(VRNgetstat(m.env, m.lp), 1);
          double z = 0;
          std::vector<double> x(2);
          ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
          ASSERT_EQ(VRNgetx(m.env, m.lp, x.data(), 0, 1), 0);
          EXPECT_NEAR(z, optimum, 1e-9 * std::fabs(optimum));
          EXPECT_NEAR(x[0], 0, 1e-9);
          EXPECT_NEAR(x[1], 2.5, 1e-9);
        }
      }
    }
  }
}

// A running objective past the limit that the current duals do not prove
// (an update gone astray) does not stop the dual at the objective limit: the
// stop rests on the dual objective of the current duals, so a limit beyond
// the optimum still leaves the optimum.  The hook disturbs the running
// objective once, at the first phase-2 iteration.  (Seen on a MIP's node LP:
// a stale running objective closed a node that held an optimal solution.)
static int g_disturbed = 0;
static void disturb_running_objective(vrnlp *lp) {
  if (g_disturbed || !lp->dual_state || lp->dual_state->phase != 2) return;
  g_disturbed = 1;
  lp->solinfo->objval = 1e21 * lp->data->objsen;
}

TEST(DualSimplex, ObjectiveLimitStopRestsOnTheCurrentDuals) {
  for (const char *name : {"kb2", "sc105", "share2b", "adlittle"}) {
    SCOPED_TRACE(name);
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    Model M(name);
    ASSERT_EQ(VRNsetdblparam(M.env, VRN_PARAM_OBJULIM, known + 0.05 * std::fabs(known) + 1.0), 0);
    // Hidden parameter 1017 at 3 (as the MIP's node solves set it): the
    // limit test trusts the factorization while the tolerances hold.
    ASSERT_EQ(VRNsetintparam(M.env, 1017, 3), 0);
    g_disturbed = 0;
    opt_set_dual_iteration_hook(disturb_running_objective);
    const int st = VRNdualopt(M.env, M.lp);
    opt_set_dual_iteration_hook(nullptr);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(g_disturbed, 1);
    ASSERT_EQ(VRNgetstat(M.env, M.lp), 1);
    EXPECT_NEAR(objective(M.env, M.lp), known, 1e-6 * std::max(1.0, std::fabs(known)));
  }
}

// The running objective of the dual follows the dual objective of its current
// duals: after every phase-2 iteration the hook recomputes y = B^-T c_B from
// the factor and the basic costs (into its own array, the solver's state left
// as it is) and the dual objective y'b + the nonbasic reduced costs times
// their bounds, and compares.  The running value is an update carried over
// bound flips, cost shifts, the perturbation, refactorizations and warm
// starts; the search takes it as the node LP's bound and its strong-branching
// trial values, and the limit tests stop on it.  The only time it may differ
// is the ratio test's prospective value a cut-off without pivoting stores.
// Cold solves and warm re-solves after a branching-like bound change, with
// hidden parameter 1017 at 0 and at 3 (as the MIP's node solves set it).
struct RunningObjectiveWatch {
  int64_t checked = 0;
  double worst = 0;   // largest |running - recomputed| / (1 + |recomputed|)
  int64_t worst_it = -1;
  std::vector<double> y;
};
static RunningObjectiveWatch g_watch;

static void watch_running_objective(vrnlp *lp) {
  const DualState *ds = lp->dual_state;
  const SolutionInfo *si = lp->solinfo;
  if (!ds || !si || !lp->factor || ds->phase != 2 || ds->objval_from_step) return;
  if (si->primal_superbasics.count > 0 || si->dual_superbasics.count > 0) return;
  const ProblemData *d = lp->data;
  const BasisHeader *bh = lp->basis_header;
  const int m = d->nrows, n = d->ncols_ext;
  g_watch.y.assign(static_cast<size_t>(m), 0.0);
  WorkCounter scratch{0, 0};
  lu_btran_dense_of_variant(lp->factor, g_watch.y.data(), si->work_a, &scratch);
  double z = 0;
  for (int i = 0; i < m; ++i) z += g_watch.y[i] * d->rhs[i];
  for (int j = 0; j < n; ++j) {
    if (bh->colmark && bh->colmark[j] == 2) continue;
    if (si->cstat[j] == 0 && d->lb[j] > -kInf) z += si->dj[j] * d->lb[j];
    if (si->cstat[j] == 2 && d->ub[j] < kInf) z -= si->dj[j] * d->ub[j];
  }
  z = d->objsen * z + (bh->mark ? bh->saved_objoffset : d->objoffset);
  const double gap = std::fabs(si->objval - z) / (1 + std::fabs(z));
  g_watch.checked += 1;
  if (!(gap <= g_watch.worst)) {
    g_watch.worst = std::isnan(gap) ? 1e300 : gap;
    g_watch.worst_it = si->itcnt;
  }
}

TEST(DualSimplex, RunningObjectiveFollowsTheDuals) {
  const char *const models[] = {"kb2", "sc105", "share2b", "adlittle", "boeing1", "fit1d", "degen2", "bore3d",
                                "e226", "grow15"};
  for (const char *name : models) {
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known)) << name;
    for (int pi_mode : {0, 3}) {
      SCOPED_TRACE(std::string(name) + " 1017 = " + std::to_string(pi_mode));
      Model M(name);
      ASSERT_EQ(VRNsetintparam(M.env, 1017, pi_mode), 0);
      g_watch = RunningObjectiveWatch{};
      opt_set_dual_iteration_hook(watch_running_objective);
      int st = VRNdualopt(M.env, M.lp);
      const RunningObjectiveWatch cold = g_watch;
      g_watch = RunningObjectiveWatch{};
      ASSERT_EQ(st, 0);
      ASSERT_EQ(VRNgetstat(M.env, M.lp), 1);
      EXPECT_NEAR(objective(M.env, M.lp), known, 1e-6 * std::max(1.0, std::fabs(known)));
      // Down branches on the first few columns strictly inside their bounds,
      // each re-solved warm from the last basis, as a dive would.
      const int n = VRNgetnumcols(M.env, M.lp);
      std::vector<double> x(n), lb(n), ub(n);
      ASSERT_EQ(VRNgetx(M.env, M.lp, x.data(), 0, n - 1), 0);
      ASSERT_EQ(VRNgetlb(M.env, M.lp, lb.data(), 0, n - 1), 0);
      ASSERT_EQ(VRNgetub(M.env, M.lp, ub.data(), 0, n - 1), 0);
      const double sense = VRNgetobjsen(M.env, M.lp);
      int branched = 0;
      for (int j = 0; j < n && branched < 4; ++j) {
        if (!(x[j] > lb[j] + 1e-3 && x[j] < ub[j] - 1e-3)) continue;
        const double v = lb[j] > -kInf ? 0.5 * (lb[j] + x[j]) : x[j] - 1.0;
        const char side = 'U';
        ASSERT_EQ(VRNchgbds(M.env, M.lp, 1, &j, &side, &v), 0);
        st = VRNdualopt(M.env, M.lp);
        ASSERT_EQ(st, 0);
        const int stat = VRNgetstat(M.env, M.lp);
        EXPECT_TRUE(stat == 1 || stat == 3) << "status " << stat;
        // A restriction never improves the optimum.
        if (stat != 1) break;
        EXPECT_GE(sense * objective(M.env, M.lp), sense * known - 1e-6 * std::max(1.0, std::fabs(known)));
        ASSERT_EQ(VRNgetx(M.env, M.lp, x.data(), 0, n - 1), 0);
        ++branched;
      }
      opt_set_dual_iteration_hook(nullptr);
      EXPECT_GT(cold.checked, 0);
      if (branched > 0) {
        EXPECT_GT(g_watch.checked, 0);
      }
      EXPECT_LE(cold.worst, 1e-7) << "cold solve, iteration " << cold.worst_it;
      EXPECT_LE(g_watch.worst, 1e-7) << "warm re-solves, iteration " << g_watch.worst_it;
    }
  }
}

// The primal marks the columns it rejects as entering candidates (mark 33 in
// the basis header, reduced cost 1e37) and counts them in its state; the
// header outlives that state.  When the primal's state is freed (a dual run
// on the problem frees it as it begins), its marks go with it: left behind,
// nothing would ever clear them (only an owner's count does), and the dual
// takes those columns as rejected for good, out of its ratio tests and with
// the 1e37 of a rejected column times its bound in its dual objective.  Here
// the primal's optimum gets rejections on nonbasic columns at a nonzero bound
// and the dual solves the problem from that basis: the dual reaches the known
// optimum, its running objective follows its duals, and no mark is left.
TEST(DualSimplex, PrimalRejectionMarksGoWithThePrimalState) {
  for (const char *name : {"boeing1", "fit1d", "grow15"}) {
    SCOPED_TRACE(name);
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    Model M(name);
    ASSERT_EQ(VRNprimopt(M.env, M.lp), 0);
    ASSERT_EQ(VRNgetstat(M.env, M.lp), 1);
    vrnlp *lp = M.lp;
    PrimalState *ps = lp->primal_state;
    ASSERT_NE(ps, nullptr);
    BasisHeader *bh = lp->basis_header;
    SolutionInfo *si = lp->solinfo;
    const ProblemData *d = lp->data;
    // Rejections as the primal's pricing makes them, on nonbasic structural
    // columns that sit at a nonzero bound.
    int marked = 0;
    for (int j = 0; j < d->ncols && marked < 3; ++j) {
      const int st = si->cstat[j];
      const bool at_nonzero = (st == 0 && d->lb[j] != 0 && d->lb[j] > -kInf) || (st == 2 && d->ub[j] != 0 && d->ub[j] < kInf);
      if (!at_nonzero || bh->colmark[j] != 0) continue;
      bh->colmark[j] = 33;
      si->dj[j] = 1e37;
      ps->rejected_count += 1;
      ++marked;
    }
    ASSERT_GT(marked, 0);
    g_watch = RunningObjectiveWatch{};
    opt_set_dual_iteration_hook(watch_running_objective);
    const int st = VRNdualopt(M.env, M.lp);
    opt_set_dual_iteration_hook(nullptr);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(VRNgetstat(M.env, M.lp), 1);
    EXPECT_NEAR(objective(M.env, M.lp), known, 1e-6 * std::max(1.0, std::fabs(known)));
    EXPECT_LE(g_watch.worst, 1e-7) << "iteration " << g_watch.worst_it;
    ASSERT_NE(lp->basis_header, nullptr);
    int left = 0;
    for (int j = 0; j < lp->data->nlogical_end; ++j) left += lp->basis_header->colmark[j] == 33;
    EXPECT_EQ(left, 0);
  }
}

// The conclusion's three ways after the perturbation is removed (hidden
// parameter 1096: -1 the dual runs again, 0 the analysis decides, 1 the
// primal finishes) reach the same optimum with small infeasibilities, and a
// repeated run repeats its iterations.
TEST(DualSimplex, ConclusionWaysReachTheOptimum) {
  const char *const models[] = {"afiro", "adlittle", "blend", "share2b", "sc105", "kb2", "scagr7", "stocfor1"};
  for (const char *name : models) {
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known)) << name;
    for (int way : {-1, 0, 1}) {
      SCOPED_TRACE(std::string(name) + " 1096 = " + std::to_string(way));
      long long iterations = -1;
      for (int run = 0; run < 2; ++run) {
        Model M(name);
        ASSERT_EQ(VRNsetintparam(M.env, 1096, way), 0);
        VRNsetintparam(M.env, VRN_PARAM_PERIND, 1);
        ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
        ASSERT_EQ(VRNgetstat(M.env, M.lp), 1);
        EXPECT_NEAR(objective(M.env, M.lp), known, 1e-6 * std::max(1.0, std::fabs(known)));
        double pinf = 1, dinf = 1;
        EXPECT_EQ(VRNgetdblquality(M.env, M.lp, &pinf, VRN_MAX_PRIMAL_INFEAS), 0);
        EXPECT_EQ(VRNgetdblquality(M.env, M.lp, &dinf, VRN_MAX_DUAL_INFEAS), 0);
        EXPECT_LT(pinf, 1e-6);
        EXPECT_LT(dinf, 1e-6);
        EXPECT_EQ(VRNgetmethod(M.env, M.lp), VRN_ALG_DUAL);
        if (run == 0) iterations = VRNgetitcnt(M.env, M.lp);
        else EXPECT_EQ(VRNgetitcnt(M.env, M.lp), iterations);
      }
    }
  }
}

// A stored basis that lost some of its basic columns is completed around the
// columns it keeps (the crash over the others, artificial columns last): both
// methods reach the optimum from it in far fewer iterations than cold.
TEST(DualSimplex, ShortStoredBasisIsCompletedAroundItsColumns) {
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "adlittle", &known));
  Model A("adlittle");
  ASSERT_EQ(VRNdualopt(A.env, A.lp), 0);
  const long long cold = VRNgetitcnt(A.env, A.lp);
  const int n = VRNgetnumcols(A.env, A.lp), m = VRNgetnumrows(A.env, A.lp);
  std::vector<int> cstat(n), rstat(m);
  ASSERT_EQ(VRNgetbase(A.env, A.lp, cstat.data(), rstat.data()), 0);
  int dropped = 0;
  for (int j = 0; j < n && dropped < 4; ++j)
    if (cstat[j] == VRN_BASIC) cstat[j] = VRN_AT_LOWER, ++dropped;
  ASSERT_EQ(dropped, 4);
  for (int method = 1; method <= 2; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    Model B("adlittle", 1);
    Captured warn(B.env, 1);
    ASSERT_EQ(VRNcopybase(B.env, B.lp, cstat.data(), rstat.data()), 0);
    ASSERT_EQ(method == 1 ? VRNprimopt(B.env, B.lp) : VRNdualopt(B.env, B.lp), 0);
    EXPECT_EQ(VRNgetstat(B.env, B.lp), 1);
    EXPECT_NEAR(objective(B.env, B.lp), known, 1e-6 * std::fabs(known));
    EXPECT_LT(VRNgetitcnt(B.env, B.lp), cold / 2);
    EXPECT_FALSE(warn.has("Advanced basis not built."));
  }
}

// Near-equal columns priced against one bounded column: min sum_k c_k x_k - y
// with sum_k x_k = y, y <= 1e4 and c_k = 1 - d * (1 + (37 k mod K)), so the
// optimum puts y on the cheapest column alone, at -d K 1e4.  The costs differ
// by less than the optimality tolerance: run with the perturbation from the
// start, the removal of the perturbation leaves reduced costs of the wrong
// sign within the tolerance, and the objective of that basis misses the
// optimum by a whole cost step times 1e4.  Whichever way the conclusion goes
// on (hidden parameter 1096), the optimum it ends with is the true one.
TEST(DualSimplex, RemovedPerturbationEndsAtTheTrueOptimumOfNearEqualCosts) {
  struct Case {
    int k;
    double d;
  };
  for (const Case c : {Case{5, 1e-7}, Case{20, 1e-7}, Case{20, 1e-8}, Case{50, 1e-7}}) {
    for (int way : {-1, 0, 1}) {
      SCOPED_TRACE("K " + std::to_string(c.k) + " d " + std::to_string(c.d) + " 1096 = " + std::to_string(way));
      std::vector<double> obj(c.k + 1), lb(c.k + 1, 0.0), ub(c.k + 1, kInf);
      std::vector<std::vector<double>> rows(1, std::vector<double>(c.k + 1, 1.0));
      for (int k = 0; k < c.k; ++k) obj[k] = 1 - c.d * (1 + (37 * k) % c.k);
      obj[c.k] = -1;
      ub[c.k] = 1e4;
      rows[0][c.k] = -1;
      vtest::DenseModel M(1, obj, lb, ub, rows, "E", {0.0}, {},
                          {{VRN_PARAM_PREIND, 0}, {VRN_PARAM_PERIND, 1}, {1096, way}, {VRN_PARAM_SIMDISPLAY, 0}});
      ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
      ASSERT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
      const double want = -c.d * c.k * 1e4;
      EXPECT_NEAR(objective(M.env, M.lp), want, 1e-9);
      std::vector<double> x(c.k + 1);
      ASSERT_EQ(VRNgetx(M.env, M.lp, x.data(), 0, c.k), 0);
      const int cheapest = static_cast<int>(std::min_element(obj.begin(), obj.end() - 1) - obj.begin());
      EXPECT_NEAR(x[cheapest], 1e4, 1e-6);
    }
  }
}

// The basic values of an optimum meet their rows to the accuracy of the data,
// also where the factorization of the final basis is poor.  The presolved
// pilotnov, solved as a problem of its own, ends on a basis whose factors
// leave row residuals near 1e-8 of the rows' largest terms; the optimum's
// basic values are solved once more from their residual.
TEST(DualSimplex, OptimumMeetsItsRowsToTheAccuracyOfTheData) {
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_TRUE(env);
  VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, 0);
  VRNLPptr lp = vtest::read_netlib(env, "pilotnov");
  ASSERT_TRUE(lp);
  ASSERT_EQ(VRNpresolve(env, lp, VRN_ALG_DUAL), 0);
  VRNCLPptr red = nullptr;
  ASSERT_EQ(VRNgetredlp(env, lp, &red), 0);
  ASSERT_TRUE(red);
  VRNLPptr clone = VRNcloneprob(env, red, &st);
  ASSERT_TRUE(clone);
  ASSERT_EQ(VRNdualopt(env, clone), 0);
  ASSERT_EQ(VRNgetstat(env, clone), VRN_STAT_OPTIMAL);
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(env, clone, &model));
  std::vector<double> x(model.n);
  ASSERT_EQ(VRNgetx(env, clone, x.data(), 0, model.n - 1), 0);
  vtest::OptimalityCheck tight;
  tight.primal = 1e-9;
  EXPECT_EQ(vtest::optimality_fault(model, {.x = x}, tight), "");
  VRNfreeprob(env, &clone);
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

namespace {

// What the LP callback sees of a run: where it was called from and the
// iteration count at each call.
struct IterationMakers {
  std::vector<std::pair<int, long long>> calls;
  static int record(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
    long long it = -1;
    EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 20, &it), 0);
    static_cast<IterationMakers *>(handle)->calls.emplace_back(wherefrom, it);
    return 0;
  }
  // The where-from of the call before the last iteration of a run of n
  // iterations: the simplex that made that iteration.
  int last_maker(long long n) const {
    int maker = -1;
    for (const auto &c : calls)
      if (c.second < n) maker = c.first;
    return maker;
  }
};

}  // namespace

// The dual simplex may hand its basis to primal iterations after the
// perturbation is removed and then only confirm the result: the run is
// reported as the method that made its last iteration (the callback tells
// the test which), and its objective is that method's: the dual objective
// y'b + d'x of the answered duals for a run the dual finished, c'x for one the
// primal finished.
TEST(DualSimplex, TheMethodReportedIsTheOneThatFinished) {
  const char *const models[] = {"afiro", "adlittle", "etamacro", "nesm", "share2b", "25fv47"};
  int by_primal = 0, by_dual = 0;
  for (const char *name : models) {
    SCOPED_TRACE(name);
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    Model M(name);
    IterationMakers rec;
    ASSERT_EQ(VRNsetlpcallbackfunc(M.env, &IterationMakers::record, &rec), 0);
    ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
    ASSERT_EQ(VRNgetstat(M.env, M.lp), VRN_STAT_OPTIMAL);
    const long long its = VRNgetitcnt(M.env, M.lp);
    ASSERT_GT(its, 0);
    const int maker = rec.last_maker(its);
    ASSERT_TRUE(maker == 1 || maker == 2) << maker;
    (maker == 1 ? by_primal : by_dual) += 1;
    EXPECT_EQ(VRNgetmethod(M.env, M.lp), maker == 1 ? VRN_ALG_PRIMAL : VRN_ALG_DUAL);
    const double z = objective(M.env, M.lp);
    EXPECT_NEAR(z, known, 1e-6 * std::max(1.0, std::fabs(known)));
    // The two objectives of the answered solution, computed here.
    vtest::DenseColumns D;
    D.read_dense(M.env, M.lp);
    std::vector<double> x(D.n), dj(D.n), pi(D.m), obj(D.n), rng(D.m, 0.0), slack(D.m);
    ASSERT_EQ(VRNgetx(M.env, M.lp, x.data(), 0, D.n - 1), 0);
    ASSERT_EQ(VRNgetdj(M.env, M.lp, dj.data(), 0, D.n - 1), 0);
    ASSERT_EQ(VRNgetpi(M.env, M.lp, pi.data(), 0, D.m - 1), 0);
    ASSERT_EQ(VRNgetobj(M.env, M.lp, obj.data(), 0, D.n - 1), 0);
    ASSERT_EQ(VRNgetslack(M.env, M.lp, slack.data(), 0, D.m - 1), 0);
    double offset = 0;
    ASSERT_EQ(VRNgetobjoffset(M.env, M.lp, &offset), 0);
    ASSERT_EQ(VRNgetrngval(M.env, M.lp, rng.data(), 0, D.m - 1), 0);
    // The dual objective: y times the side each row holds at (the end of a
    // ranged row nearer its activity rhs_i - slack_i) plus d times the bound
    // each column sits at (the one nearer its value).
    auto nearer = [](double v, double a, double b) { return std::fabs(v - a) <= std::fabs(v - b) ? a : b; };
    double primal = offset, dual = offset;
    for (int j = 0; j < D.n; ++j) {
      primal += obj[j] * x[j];
      if (dj[j] != 0) dual += dj[j] * nearer(x[j], D.lb[j], D.ub[j]);
    }
    for (int i = 0; i < D.m; ++i) {
      double side = D.rhs[i];
      if (D.sense[i] == 'R') side = nearer(D.rhs[i] - slack[i], D.rhs[i], D.rhs[i] + rng[i]);
      dual += pi[i] * side;
    }
    const double scale = 1 + std::fabs(z);
    EXPECT_NEAR(z, maker == 1 ? primal : dual, 1e-9 * scale);
  }
  EXPECT_GT(by_primal, 0) << "no run was finished by the primal";
  EXPECT_GT(by_dual, 0) << "no run was finished by the dual";
}

// A basis whose pivots lie below the singularity tolerance: with SINGTOL above
// the model's small entries (eps) and frequent refactorizations, the dual's
// refactorization repairs the basis and, on a model this small, fixes the
// dual of the unpivoted row.  At the end the fixed row is checked: the row's
// basic value outside its bounds is reported, the fixed rows are freed once
// and the run goes on; a second violation ends it with status 6 and the count.
// The reported value is the row's violation, recomputed here from the answer.
// A right-hand side that needs no small pivot at the optimum repairs nothing.
TEST(DualSimplex, RowsWhoseDualsARepairFixedAreCheckedAtTheEnd) {
  struct Case {
    int reinv;
    double rhs0;
    bool repaired;
  };
  const Case cases[] = {{2, 1.0, true}, {1, 1.03, true}, {2, 1.02, true}, {2, 1.5, false}};
  const double eps = 0.01;
  for (const Case &k : cases) {
    SCOPED_TRACE("reinv " + std::to_string(k.reinv) + " rhs " + std::to_string(k.rhs0));
    // min -x0 - 2 x1 - x2; eps x0 + x1 <= rhs0, x1 + eps x2 <= 1, x0 + x2 <= 4; 0 <= x <= 10.
    const Lp t{"fixedrows", 1, {-1, -2, -1}, {0, 0, 0}, {10, 10, 10}, {{eps, 1, 0}, {0, 1, eps}, {1, 0, 1}},
               "LLL", {k.rhs0, 1, 4}, {}, 1, 0};
    vtest::LoadedLp L(t);
    Captured warn(L.env, 1);
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_SIMDISPLAY, 1), 0);
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_PREIND, 0), 0);
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_SCAIND, -1), 0);
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_REINV, k.reinv), 0);
    ASSERT_EQ(VRNsetdblparam(L.env, VRN_PARAM_SINGTOL, 0.05), 0);
    ASSERT_EQ(VRNdualopt(L.env, L.lp), 0);
    const std::string text = warn.sink.all();
    std::vector<double> x(3);
    ASSERT_EQ(VRNgetx(L.env, L.lp, x.data(), 0, 2), 0);
    if (!k.repaired) {
      EXPECT_EQ(VRNgetstat(L.env, L.lp), VRN_STAT_OPTIMAL);
      EXPECT_EQ(text.find("fixed because of singularity"), std::string::npos) << text;
      EXPECT_EQ(text.find("fixed row"), std::string::npos) << text;
      EXPECT_EQ(vtest::solution_fault(L.env, L.lp, true), "");
      continue;
    }
    EXPECT_NE(text.find("Dual 'c1' fixed because of singularity.\n"), std::string::npos) << text;
    const size_t first = text.find("Attempting to free fixed rows.\n");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Attempting to free fixed rows.\n", first + 1), std::string::npos) << text;
    const size_t last = text.find("There are 1 violations to optimality.\n");
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_LT(first, last);
    EXPECT_EQ(VRNgetstat(L.env, L.lp), VRN_STAT_NUM_BEST);
    // Each report names the row's violation at the answered point.
    const double violation = k.rhs0 - (eps * x[0] + x[1]);
    ASSERT_LT(violation, -1e-6);
    const std::string key = "Reduced cost of fixed row 'c1' ";
    int reports = 0;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      ++reports;
      EXPECT_NEAR(std::atof(text.c_str() + at + key.size()), violation, 1e-9);
    }
    EXPECT_EQ(reports, 2);
  }
}

// A badly scaled model whose scaled optimum misses the unscaled tolerances
// (status 5 after the first solve): the dual solves it once more without
// scaling from that basis and answers an optimum that holds in the user's
// units.  min 2e-6 x0 + 9e-8 x1 + 7 x2 with -8e4 x0 - 6e4 x1 + 0.8 x2 >= 8e-6
// and -300 x0 + 600 x1 <= 4e5 over small boxes: x2 = 1e-5 alone, objective 7e-5.
TEST(DualSimplex, AScaledOptimumThatMissesTheUnscaledTolerancesIsSolvedAgainUnscaled) {
  const Lp t{"unscaled", 1, {2e-6, 9e-8, 7}, {0, 0, 0}, {0.07, 5e-7, 2e7}, {{-80000, -60000, 0.8}, {-300, 600, 0}},
             "GL", {8e-6, 400000}, {}, 1, 7e-5};
  for (int scaling : {0, 1}) {
    SCOPED_TRACE("SCAIND " + std::to_string(scaling));
    vtest::LoadedLp L(t, true);
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_PREIND, 0), 0);
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_SCAIND, scaling), 0);
    ASSERT_EQ(VRNdualopt(L.env, L.lp), 0);
    ASSERT_EQ(VRNgetstat(L.env, L.lp), VRN_STAT_OPTIMAL);
    EXPECT_EQ(vtest::dense_optimum_fault(t, L, 1e-9), "");
  }
}

// Unbounded, badly scaled 6x8 LPs (entries from 1e-6 to 7e5, right-hand
// sides up to 2e10) whose rays are single columns with a negative cost: in
// the first the fifth column (cost -476.7, one entry -33 in a 'L' row), in
// the second the third and the sixth (entries only in the 'G' row, positive).
// Near the ray the primal's fresh basic values leave the bounds by slightly
// more than the feasibility tolerance (in the first, an artificial of an
// equality row: the step before the ray was 1e9 long and FTRAN entries below
// the ratio test's zero still moved it); falling back to phase 1 at once undid that step, the
// next phase-2 step redid it, and the two alternated until the iteration
// limit: in the dual's confirming primal on the first LP, in the dual and in
// the primal alone on the second.  Each run must end unbounded well within a
// small limit, with a ray that improves the objective and keeps every row,
// checked here on the user's data.
TEST(DualSimplex, UnboundedBadlyScaledLpsEndWithARayInsteadOfCycling) {
  const std::vector<double> zero(8, 0), inf(8, kInf);
  const Lp lps[] = {
      {"weakray", 1,
       {1269304384.1892462, 271.81691021083969, -2221.6690241443889, -0.00094791648292409561, -476.74942869910996,
        0.0032196272572342518, -7.1045587786852584, 364.30071959641219},
       zero, inf,
       {{0, 0, -1.1499296896368356e-06, 0, 0, 5.6541681052454979e-06, 0.0017988816470237471, 0},
        {0, 0, 0, -3.0623328114860926e-05, 0, 0, 0, 0},
        {0.045269869722637676, 2.2736790137438749, 32.995957610681096, 0, 0, 0, 0, 0},
        {0, 1.4832721597094731e-06, -0.00065048200143748498, 0, -32.965541075344682, 492.66619372250693,
         -672.66777212421198, -0.00070712516568499368},
        {0, 0, 0, -4466.7118950594977, 0, 3.4958488600478843e-06, -0.0027177734548572345, 8.334343884810505e-06},
        {-22.28755923630505, 0.0069714565555050977, 0.00090938705718622049, -0.00064474435869518862, 0, 0, 0, 0}},
       "LEGLEL",
       {0.10604070940519034, -2.2710408369562236e-08, -941.7037276463675, 1484.7465548655291, -3.3313901648041067,
        307907.27864957112},
       {}, VRN_STAT_UNBOUNDED, 0},
      {"equalities", 1,
       {0.022124906576392427, 15188.69227225973, -10301.371459834854, 1763.1456592235711, 0.25513166912145735,
        -9.9999997473787516e-06, -26.124880436256731, 0.065792471130393548},
       zero, inf,
       {{0, -103.1772750185972, 0, -0.0035639493717243894, 0, 0, 66955.610642003434, 0},
        {-104.04376509407997, 363132.08213328588, 0, 0.10307349328641756, 0, 0, -2345.0317162640426, 0},
        {3.2780959520041417e-06, 714936.60196244752, 8.3290776158112388e-05, 0, 1796.917434385246,
         1.3201617272242106e-05, 0, 0},
        {0, 0, 0, 0, -1.3551862910539455e-06, 0, 0, 0},
        {0, 0, 0, 0, 1.2850868339927576e-05, 0, 0.0012277542692305417, 0},
        {134960.4464030606, 0, 0, -13.094187894380321, 0, 0, 0, -188.66296447064911}},
       "EEGEEE",
       {16640358209.867987, -582806531.4286108, 370.18607300571949, -2.6648226868926873e-07, 305.13157608442344,
        -12946.752846793157},
       {}, VRN_STAT_UNBOUNDED, 0},
  };
  for (const Lp &t : lps) {
    for (int method : {VRN_ALG_DUAL, VRN_ALG_PRIMAL}) {
      for (int scaling : {-1, 0, 1}) {
        SCOPED_TRACE(t.name + " method " + std::to_string(method) + " SCAIND " + std::to_string(scaling));
        Loaded L(t);
        ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_SCAIND, scaling), 0);
        ASSERT_EQ(VRNsetlongparam(L.env, VRN_PARAM_ITLIM, 1000), 0);
        ASSERT_EQ(method == VRN_ALG_DUAL ? VRNdualopt(L.env, L.lp) : VRNprimopt(L.env, L.lp), 0);
        const int status = VRNgetstat(L.env, L.lp);
        EXPECT_EQ(status, VRN_STAT_UNBOUNDED);
        EXPECT_LT(VRNgetitcnt(L.env, L.lp), 100);
        if (status != VRN_STAT_UNBOUNDED) continue;
        std::vector<double> z(8, 0);
        ASSERT_EQ(VRNgetray(L.env, L.lp, z.data()), 0);
        double cz = 0, size = 0;
        for (int j = 0; j < 8; ++j) {
          EXPECT_GE(z[j], -1e-12) << "x" << j;
          cz += t.obj[j] * z[j];
          size = std::max(size, std::fabs(z[j]));
        }
        ASSERT_GT(size, 0);
        EXPECT_LT(cz, -1e-6 * size);
        vtest::expect_ray_keeps_rows(t, z, size);
      }
    }
  }
}

// Unbounded, badly scaled 6x8 LPs whose simplex runs end at a basis with a
// dual infeasibility far below EPOPT that still carries a ray.  In the
// first, e3 + e5 is a ray (the 'E' row's entries on it cancel exactly, the
// 'L' and 'G' rows keep their sides, c'z = -3.9e-5): the final basis gives
// the 'G' row a dual of -2.6e-10, and its slack moves along that ray.  In the
// second, e1 + e2 is a ray of c'z = -8.2e-5 against costs of 2.6e5 that
// nearly cancel: the 'L' row's dual is +6.2e-10.  Both runs answered
// optimal; each must end unbounded with a ray that keeps every bound and row
// and improves the objective, checked here on the user's data.
TEST(DualSimplex, ADualInfeasibilityWithinToleranceThatCarriesARayEndsUnbounded) {
  const std::vector<double> zero(8, 0), inf(8, kInf);
  const Lp lps[] = {
      {"rowdual", 1,
       {0.025680303835513781, -12764.15658091445, 4.0059376734722286e-05, 0.00024973464062316399,
        -5.6413870051228487, -0.00028876196177819052, -0.0087645613053697734, 13682.015194348187},
       zero, inf,
       {{0, 0, 0, 0, 0, 0, 0, -145.40742522819431},
        {0, 1858.2315154580801, 686.90070832339416, 0, 0, 0, 0, 0},
        {-1.937817979420658, 0, 0, -1.0680157399928113e-05, -1.5969144811181632e-06, 0, -3.5734932552551369e-06, 0},
        {0, 0, 0, 0, -85.782230447860584, 0, -6.1609521359960775, 0},
        {10247.791355620799, 0, 20.096675740976156, -106501.16295467014, 0, 106501.16295467014, 0, 0},
        {0, -1.1254947387966026e-05, 0, 147337.60526847205, 0, -0.095442373101469857, 0, 0}},
       "EELEEG",
       {-94.790084997143111, 33.129994903255302, 2.0625714702671729, -721.53348913479851, -3504.75301473113,
        6591.3297062453166},
       {}, VRN_STAT_UNBOUNDED, 0},
      {"cancelling", 1,
       {956.54367922635618, 263336.02074835123, -263336.02083073463, -6.3083894047846341e-05,
        -6.9526544490478026e-05, 236144.17106877864, 0.0033263004829091401, 54.543832578657884},
       zero, inf,
       {{0.0042037653061997686, 0.016394910587459236, 179994.36940874779, -0.010176651438875185, 0, 0, 0,
         329.30010302587687},
        {-3.4474904614057119e-06, -132106.80231578686, 0.00011032058008128753, 0, -0.7153881712936706,
         4.1190696739819499, 513.91259066551527, 0.0082707014419125396},
        {-0.0020429589927320182, 399601.04966375674, 0, 0, 8.6847916700151053, 6.9979355710293498e-05, 0,
         -23.121769056528237},
        {0, 101.93619676973466, -101.93619676973466, -4.1827869891222973e-06, -2241.155772543716, 0, 0,
         3.2222621736894869e-06},
        {-0.0040540371869837227, -0.00016891079942368847, 0, 0, 2.5237128039425927e-06, 5.3012114145247438, 0,
         55.691234688854252},
        {0, 0.74929607760234684, -0.74929607760234684, 0, -0.1807100168758963, 5478.1825925235726, 0, 0}},
       "GLGELE",
       {85669.510756203701, -106.41790045896356, -24.708330539919785, -341908.15784343536, 3253.2812447445849,
        2927.3199297513293},
       {}, VRN_STAT_UNBOUNDED, 0},
  };
  struct Run {
    int lp, method, scaling;
  };
  // The runs that answered optimal.
  const Run runs[] = {{0, VRN_ALG_PRIMAL, -1}, {0, VRN_ALG_DUAL, -1}, {0, VRN_ALG_DUAL, 1},
                      {1, VRN_ALG_PRIMAL, -1}, {1, VRN_ALG_DUAL, -1}};
  for (const Run &r : runs) {
    const Lp &t = lps[r.lp];
    SCOPED_TRACE(t.name + " method " + std::to_string(r.method) + " SCAIND " + std::to_string(r.scaling));
    Loaded L(t);
    ASSERT_EQ(VRNsetintparam(L.env, VRN_PARAM_SCAIND, r.scaling), 0);
    ASSERT_EQ(r.method == VRN_ALG_DUAL ? VRNdualopt(L.env, L.lp) : VRNprimopt(L.env, L.lp), 0);
    ASSERT_EQ(VRNgetstat(L.env, L.lp), VRN_STAT_UNBOUNDED);
    std::vector<double> z(8, 0);
    ASSERT_EQ(VRNgetray(L.env, L.lp, z.data()), 0);
    double cz = 0, cm = 0, size = 0;
    for (int j = 0; j < 8; ++j) {
      EXPECT_GE(z[j], -1e-12) << "x" << j;
      cz += t.obj[j] * z[j];
      cm += std::fabs(t.obj[j] * z[j]);
      size = std::max(size, std::fabs(z[j]));
    }
    ASSERT_GT(size, 0);
    // Far beyond the rounding of the sum (the costs of the second nearly cancel).
    EXPECT_LT(cz, -1e-12 * cm);
    vtest::expect_ray_keeps_rows(t, z, size);
  }
}

namespace {

vrnlp *Lp_of(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

}  // namespace

// Re-solves of one problem after bound changes, as a branch-and-bound does:
// each run sets its dual state aside and the next takes it back, so the dual
// state's set-up allocates nothing after the first run, and the re-solves
// reach the optimum (checked on the model) with the iterations, ticks and
// objective of the same re-solve on a problem whose state was freed instead.
TEST(DualSimplex, ReSolvesAfterBoundChangesTakeTheDualStateBack) {
  for (const char *name : {"adlittle", "sc105"}) {
    SCOPED_TRACE(name);
    Model W(name), C(name);
    ASSERT_EQ(VRNdualopt(W.env, W.lp), 0);
    ASSERT_EQ(VRNdualopt(C.env, C.lp), 0);
    const int n = VRNgetnumcols(W.env, W.lp);
    std::vector<double> x(n), ub(n);
    ASSERT_EQ(VRNgetx(W.env, W.lp, x.data(), 0, n - 1), 0);
    ASSERT_EQ(VRNgetub(W.env, W.lp, ub.data(), 0, n - 1), 0);
    // The columns with a positive value, largest first: each round tightens
    // one of them to half its value, and every second round puts the bound
    // of the round before back.
    std::vector<int> order;
    for (int j = 0; j < n; ++j)
      if (x[j] > 1e-6) order.push_back(j);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return x[a] > x[b] || (x[a] == x[b] && a < b); });
    ASSERT_GE(order.size(), 3u);
    int rounds = 0;
    for (size_t r = 0; r < 6; ++r) {
      const int j = order[r % order.size()];
      double b = r % 2 == 1 ? ub[order[(r - 1) % order.size()]] : 0.5 * x[j];
      const int k = r % 2 == 1 ? order[(r - 1) % order.size()] : j;
      for (Model *M : {&W, &C}) ASSERT_EQ(VRNchgbds(M->env, M->lp, 1, &k, "U", &b), 0);
      // C's state is freed before its run: its set-up makes a new one.
      opt_free_set_aside_dual_state(C.env, Lp_of(C.lp));
      double w0 = 0, w1 = 0, c0 = 0, c1 = 0;
      VRNgetdettime(W.env, &w0);
      ASSERT_EQ(VRNdualopt(W.env, W.lp), 0);
      VRNgetdettime(W.env, &w1);
      VRNgetdettime(C.env, &c0);
      ASSERT_EQ(VRNdualopt(C.env, C.lp), 0);
      VRNgetdettime(C.env, &c1);
      ASSERT_EQ(VRNgetstat(W.env, W.lp), VRNgetstat(C.env, C.lp)) << "round " << r;
      if (VRNgetstat(W.env, W.lp) != 1) continue;
      ++rounds;
      EXPECT_EQ(vtest::solution_fault(W.env, W.lp, true), "") << "round " << r;
      EXPECT_EQ(VRNgetitcnt(W.env, W.lp), VRNgetitcnt(C.env, C.lp)) << "round " << r;
      EXPECT_EQ(w1 - w0, c1 - c0) << "round " << r;
      EXPECT_EQ(objective(W.env, W.lp), objective(C.env, C.lp)) << "round " << r;
    }
    EXPECT_GE(rounds, 3);
    // The state set aside comes back whole: taking it allocates nothing, and
    // the state a run sets aside again is the same block.
    vrnlp *lp = Lp_of(W.lp);
    ASSERT_EQ(lp->dual_state, nullptr);
    DualState *aside = lp->dual_state_aside;
    ASSERT_NE(aside, nullptr);
    {
      vtest::CountingEnvAllocator counting(W.env);
      ASSERT_EQ(opt_init_dual_state(W.env, lp), 0);
      EXPECT_EQ(counting.blocks, 0);
    }
    EXPECT_EQ(lp->dual_state, aside);
    EXPECT_EQ(lp->dual_state_aside, nullptr);
    EXPECT_EQ(lp->dual_state->phase, 0);
    EXPECT_EQ(lp->dual_state->rejected_count, 0);
    opt_set_aside_dual_state(W.env, lp);
    EXPECT_EQ(lp->dual_state, nullptr);
    EXPECT_EQ(lp->dual_state_aside, aside);
    // A re-solve with a changed bound allocates nothing for the dual state
    // and its steepest-edge record: what it allocates does not grow with the
    // runs.
    std::vector<int64_t> blocks;
    for (int r = 0; r < 3; ++r) {
      const int j = order[0];
      double b = r % 2 == 0 ? 0.75 * x[j] : ub[j];
      ASSERT_EQ(VRNchgbds(W.env, W.lp, 1, &j, "U", &b), 0);
      vtest::CountingEnvAllocator counting(W.env);
      ASSERT_EQ(VRNdualopt(W.env, W.lp), 0);
      blocks.push_back(counting.blocks);
      EXPECT_EQ(lp->dual_state_aside, aside) << "run " << r;
    }
    EXPECT_EQ(blocks[1], blocks[2]);
  }
}

// A cut-off the pivot step finds (hidden parameter 1017 at 3) ends the loop or
// is not taken: with superbasic columns from a start the dual objective bounds
// nothing, so the loop's limit test does not stop on it, and a pivot step that
// kept returning the cut-off without pivoting would leave every later pass
// where it was.  The start puts the columns strictly inside their bounds (all
// nonbasic there: primal superbasics), the upper limit lies below the
// optimum.  The hook caps the passes that make no iteration (a test-side
// guard that turns a hang into a failure): past the cap it sets the
// iteration limit to the count so the loop ends.  The run ends at the limit
// (status 12, the dual objective between the limit and the optimum) or at the
// optimum, either way without reaching the cap.
struct StallWatch {
  int64_t last_it = -1;
  int64_t still = 0;     // consecutive passes without an iteration
  int64_t longest = 0;
  bool capped = false;
  bool listed = false;
};
static StallWatch g_stall;
static Environment *g_stall_env = nullptr;
static bool g_stall_any_phase = false;  // list the superbasic at the first pass, in either phase
constexpr int64_t kStallCap = 200000;

static void cap_passes_without_iteration(vrnlp *lp) {
  SolutionInfo *si = lp->solinfo;
  if (!g_stall.listed && (g_stall_any_phase || lp->dual_state->phase == 2)) {
    // One nonbasic structural column at a finite lower bound listed as a
    // primal superbasic at that bound.
    for (int j = 0; j < lp->data->ncols; ++j) {
      if (si->cstat[j] != 0 || !(lp->data->lb[j] > -kInf)) continue;
      ASSERT_EQ(spx_superbasic_set(g_stall_env, &si->primal_superbasics, j, lp->data->lb[j]), 0);
      g_stall.listed = true;
      break;
    }
  }
  const int64_t it = lp->solinfo->itcnt;
  if (it != g_stall.last_it) {
    g_stall.last_it = it;
    g_stall.still = 0;
    return;
  }
  g_stall.still += 1;
  g_stall.longest = std::max(g_stall.longest, g_stall.still);
  if (g_stall.still >= kStallCap) {
    g_stall.capped = true;
    lp->basis_header->itlim = it;
  }
}

// A minimisation run under an upper objective limit ended with the limit
// status on a dual feasible basis whose objective passed the limit and bounds
// the known optimum, or at that optimum.
static void expect_limit_stop_or_optimum(const Model &M, double limit, double known) {
  const double tol = 1e-6 * std::max(1.0, std::fabs(known));
  const int stat = VRNgetstat(M.env, M.lp);
  const double z = objective(M.env, M.lp);
  if (stat == VRN_STAT_ABORT_OBJ_LIM) {
    int method = 0, type = 0, pfeas = 0, dfeas = 0;
    ASSERT_EQ(VRNsolninfo(M.env, M.lp, &method, &type, &pfeas, &dfeas), 0);
    EXPECT_EQ(dfeas, 1);
    EXPECT_GT(z, limit);
    EXPECT_LE(z, known + tol);
  } else {
    ASSERT_EQ(stat, VRN_STAT_OPTIMAL);
    EXPECT_NEAR(z, known, tol);
  }
}

TEST(DualSimplex, ACutOffFoundByThePivotWithSuperbasicsEndsOrPivots) {
  for (const char *name : {"kb2", "sc105", "share2b", "adlittle", "sc50a"}) {
    SCOPED_TRACE(name);
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    Model M(name);
    g_stall_env = M.env;
    const double limit = known - 0.05 * std::fabs(known) - 1.0;
    ASSERT_EQ(VRNsetdblparam(M.env, VRN_PARAM_OBJULIM, limit), 0);
    ASSERT_EQ(VRNsetintparam(M.env, 1017, 3), 0);
    g_stall = StallWatch{};
    opt_set_dual_iteration_hook(cap_passes_without_iteration);
    const int st = VRNdualopt(M.env, M.lp);
    opt_set_dual_iteration_hook(nullptr);
    ASSERT_EQ(st, 0);
    EXPECT_FALSE(g_stall.capped) << "passes without an iteration: " << g_stall.longest;
    expect_limit_stop_or_optimum(M, limit, known);
  }
}

// The shape of a strong-branching trial: an iteration limit of 20, and the
// trial's second run, whose inverted limit (every dual feasible basis passes
// it) asks the run to end at its first dual feasible basis.  The primal
// superbasic is listed at the first pass of the loop, in either phase, so
// that the pivot meets the cut-off with it listed on every later pass.  (Seen
// in a MIP's strong branching: a trial's dual made over 10^8 passes without
// an iteration against a limit of 20.)  The run ends, within its iteration
// limit when it has one, with the limit status on a dual objective that bounds
// the optimum, at the optimum, or at the iteration limit; never by the cap.
TEST(DualSimplex, ATrialShapedRunWithSuperbasicsEndsWithinItsLimits) {
  struct Case {
    const char *what;
    bool inverted;
    int itlim;  // 0: none
  };
  const Case cases[] = {{"limit below the optimum, 20 iterations", false, 20},
                        {"inverted limit", true, 0},
                        {"inverted limit, 20 iterations", true, 20}};
  for (const char *name : {"kb2", "sc105", "share2b", "adlittle", "sc50a", "afiro"}) {
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known)) << name;
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(name) + ", " + c.what);
      Model M(name);
      g_stall_env = M.env;
      const double limit = c.inverted ? -1e75 : known - 0.05 * std::fabs(known) - 1.0;
      ASSERT_EQ(VRNsetdblparam(M.env, VRN_PARAM_OBJULIM, limit), 0);
      ASSERT_EQ(VRNsetintparam(M.env, 1017, 3), 0);
      if (c.itlim > 0) {
        ASSERT_EQ(VRNsetlongparam(M.env, VRN_PARAM_ITLIM, c.itlim), 0);
      }
      g_stall = StallWatch{};
      g_stall_any_phase = true;
      opt_set_dual_iteration_hook(cap_passes_without_iteration);
      const int st = VRNdualopt(M.env, M.lp);
      opt_set_dual_iteration_hook(nullptr);
      g_stall_any_phase = false;
      ASSERT_EQ(st, 0);
      EXPECT_TRUE(g_stall.listed);
      EXPECT_FALSE(g_stall.capped) << "passes without an iteration: " << g_stall.longest;
      const int stat = VRNgetstat(M.env, M.lp);
      if (c.itlim > 0) {
        EXPECT_LE(VRNgetitcnt(M.env, M.lp), c.itlim);
      }
      if (stat == VRN_STAT_ABORT_IT_LIM) {
        EXPECT_GT(c.itlim, 0);
        continue;
      }
      expect_limit_stop_or_optimum(M, limit, known);
    }
  }
}
