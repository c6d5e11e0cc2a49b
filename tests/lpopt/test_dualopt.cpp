// The dual simplex and the LP solve driver on small models: known optima of
// small Netlib models with their unscaled infeasibilities, crafted LPs checked
// against the optimality conditions the test derives itself, infeasible and
// unbounded LPs, warm starts from a stored basis (no iteration when it is
// optimal, a few after a change of a bound or a cost), inconsistent stored
// bases, the pricing modes, the log lines, VRNkilldnorms, the automatic method
// choice, the concurrent method, limits, bad input and repeatability.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lpopt/lpdriver.h"
#include "problem/cache.h"
#include "runtime/env.h"
#include "runtime/message.h"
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

// Primal feasibility, dual signs and complementary slackness in the user's
// sense, from the solution the queries give.
void check_optimal(const Lp &t, Loaded &L) {
  // Instead of trusting the reported status, this rebuilds the optimality conditions from the
  // dense data in t. The reported objective must match t.objval, and x, pi and dj must then fit
  // together column by column and row by row.
  const int n = L.n, m = L.m;
  std::vector<double> x(n), pi(m + 1), s(m + 1), dj(n);
  int stat = 0;
  double z = 0;
  // A failed ASSERT returns from this helper only, so the calling test goes on with its next case.
  // For an LP without rows the pi and slack arguments are passed as null.
  ASSERT_EQ(VRNsolution(L.env, L.lp, &stat, &z, x.data(), m ? pi.data() : nullptr, m ? s.data() : nullptr, dj.data()),
            0);
  EXPECT_NEAR(z, t.objval, 1e-7 * (1 + std::fabs(t.objval))) << t.name;
  const double tol = 1e-7;
  // Multiplying by the sense lets one set of sign rules, that of a minimisation, serve both cases.
  // For a maximisation (objsen -1) a reduced cost of -2 becomes 2, which is allowed only for a
  // column at its lower bound.
  const double sg = t.objsen;  // reduced costs of a maximisation have the other sign
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(x[j], t.lb[j] - tol) << t.name << " x" << j;
    EXPECT_LE(x[j], t.ub[j] + tol) << t.name << " x" << j;
    double d = sg * dj[j];
    // A column above its lower bound could still decrease, so a positive reduced cost would mean
    // the objective can improve; the next check mirrors this for the upper bound. A column
    // strictly between its bounds meets both conditions, which forces its reduced cost to zero
    // within the tolerance.
    if (x[j] > t.lb[j] + tol) EXPECT_LE(d, tol) << t.name << " dj" << j;
    if (x[j] < t.ub[j] - tol) EXPECT_GE(d, -tol) << t.name << " dj" << j;
    // The reduced cost is derived again as c_j - pi'A_j. This ties dj to pi: either vector could
    // have plausible signs alone and still not belong to the other.
    double r = t.obj[j];
    for (int i = 0; i < m; ++i) r -= pi[i] * t.rows[i][j];
    EXPECT_NEAR(r, dj[j], 1e-7 * (1 + std::fabs(t.obj[j]))) << t.name << " dj" << j;
  }
  for (int i = 0; i < m; ++i) {
    double ax = 0;
    for (int j = 0; j < n; ++j) ax += t.rows[i][j] * x[j];
    double p = sg * pi[i];
    // In minimisation terms, raising the right-hand side of an 'L' row can only lower the optimum,
    // so its dual is at most zero; a 'G' row is the opposite and an 'E' row has no sign rule. An
    // inequality row with slack must have a zero dual, which is complementary slackness.
    if (t.sense[i] == 'L') {
      EXPECT_LE(ax, t.rhs[i] + tol) << t.name << " row " << i;
      EXPECT_LE(p, tol) << t.name << " pi" << i;
      if (ax < t.rhs[i] - tol) EXPECT_NEAR(pi[i], 0, tol);
    } else if (t.sense[i] == 'G') {
      EXPECT_GE(ax, t.rhs[i] - tol) << t.name << " row " << i;
      EXPECT_GE(p, -tol) << t.name << " pi" << i;
      if (ax > t.rhs[i] + tol) EXPECT_NEAR(pi[i], 0, tol);
    } else if (t.sense[i] == 'E') {
      EXPECT_NEAR(ax, t.rhs[i], tol) << t.name << " row " << i;
    }
  }
}

const double kInf = VRN_INFBOUND;

// Each entry gives name, sense, costs, lower and upper bounds, dense rows, row senses and
// right-hand sides, and ends with the expected status (1 optimal, 2 unbounded, 3 infeasible) and
// objective. For min2 both rows are tight at (1.6, 1.2), which gives 2.8; for boxed the optimum is
// (3.5, 2.5, -1) with -3.5 - 5 - 1 = -9.5. The objective of the last two entries is a placeholder,
// as callers check it only for status 1.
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

// Owns one environment and one problem read from a shared Netlib file. Since each instance opens
// its own environment, parameters, stored bases and iteration counts do not carry over from one
// Model to another.
struct Model {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  explicit Model(const std::string &name, int display = 0) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    VRNsetintparam(env, VRN_PARAM_SIMDISPLAY, display);
    // With presolve off, the iteration counts and bases the tests compare belong to the model as
    // it was read.
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    lp = VRNcreateprob(env, &st, name.c_str());
    const std::string file = vtest::shared_model("netlib/" + name + ".mps.gz");
    // Google Test does not allow a fatal ASSERT in a constructor, so a failed read is recorded
    // here and the test body still runs.
    EXPECT_EQ(VRNreadcopyprob(env, lp, file.c_str(), nullptr), 0) << name;
  }
  // The problem goes first because freeing it still needs the open environment.
  ~Model() {
    VRNfreeprob(env, &lp);
    VRNcloseVIRNO(&env);
  }
};

// Collects what one message channel prints for as long as the object lives. It must be destroyed
// before the environment closes; the tests get this by declaring it after the Model, since locals
// are destroyed in reverse order.
struct Captured {
  vtest::Sink sink;
  Environment *env;
  vrnchannel *channel;
  Captured(VRNENVptr e, int which) : env(e), channel(e->channel_ptr[which == 0 ? 2 : 1]) {
    msg_add_func_dest(env, channel, &sink, &vtest::Sink::put);
  }
  // Removal names the same sink and function as the registration, so that no message can reach the
  // sink after it is gone.
  ~Captured() { msg_del_func_dest(env, channel, &sink, &vtest::Sink::put); }
  // A plain substring search over all the text collected so far: spacing has to match exactly,
  // while the order and number of occurrences are not checked.
  bool has(const std::string &t) const { return sink.all().find(t) != std::string::npos; }
};

// If the query fails, the failure is recorded and the test continues with the value 0.
double objective(VRNENVptr env, VRNLPptr lp) {
  double z = 0;
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  return z;
}

// A name added here needs both a model file and a recorded optimum, or the loop over this list
// stops at its first assertion.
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
    // Both start at 1, so a query that left them unwritten would fail the limits below instead of
    // passing by accident.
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
      // A fresh problem for each pricing mode makes every solve start cold; otherwise the basis
      // left by one mode would hide the work of the next.
      Loaded L(t);
      VRNsetintparam(L.env, VRN_PARAM_DPRIIND, pricing);
      ASSERT_EQ(VRNdualopt(L.env, L.lp), 0);
      ASSERT_EQ(VRNgetstat(L.env, L.lp), t.status);
      if (t.status == 1) check_optimal(t, L);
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
      check_optimal(t, L);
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
    // Only the basis is handed over, not the solution. Zero iterations with the same objective
    // therefore show that the solver rebuilt the optimum from the statuses alone, in the primal
    // (method 1) as well as the dual.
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
    // Read now because the second solve of W replaces the count.
    const long long cold_iterations = VRNgetitcnt(W.env, W.lp);
    const int n = VRNgetnumcols(W.env, W.lp);
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetx(W.env, W.lp, x.data(), 0, n - 1), 0);
    // The basic column with the largest value gets a tighter upper bound, or
    // the first column a higher cost.
    int j = 0;
    for (int k = 0; k < n; ++k)
      if (x[k] > x[j]) j = k;
    // C gets the same change but has never been solved, so its cold solve supplies the reference
    // objective for the warm one.
    Model C("adlittle");
    for (Model *M : {&W, &C}) {
      if (change == 0) {
        // Cutting the bound to nine tenths of the current value, say from 10 to 9, makes the old
        // optimum primal infeasible while its reduced costs stay valid, which is the case the dual
        // simplex resumes from well. The value comes from W's solution for both models, so they
        // stay identical.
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
    // The warm start has to save more than half of the work. The division is an integer one: 75
    // cold iterations would allow at most 36 warm ones.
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
    // The copy itself must accept such a basis; the repair is left to the solve that follows.
    ASSERT_EQ(VRNcopybase(M.env, M.lp, cstat.data(), rstat.data()), 0);
    ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
    EXPECT_EQ(VRNgetstat(M.env, M.lp), 1);
    EXPECT_NEAR(objective(M.env, M.lp), known, 1e-6 * std::fabs(known));
  }
}

TEST(DualSimplex, LogLinesAndPerturbation) {
  Model M("adlittle", 1);
  VRNsetintparam(M.env, VRN_PARAM_PERIND, 1);
  // Attached after the model is read, so the text searched below comes from the solve alone.
  Captured out(M.env, 0);
  ASSERT_EQ(VRNdualopt(M.env, M.lp), 0);
  EXPECT_TRUE(out.has("Iteration log . . ."));
  EXPECT_TRUE(out.has("Perturbation started."));
  EXPECT_TRUE(out.has("   Dual objective     = "));
  EXPECT_TRUE(out.has("Iteration:     0   Dual infeasibility = "));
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
    // Each solve gets its own sink in its own block. With a shared one, the line printed here
    // would still be found after the norms are dropped, and the later EXPECT_FALSE would fail.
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
  EXPECT_TRUE(out.has("Barrier optimizer not available: concurrent optimization runs without it."));
  // Only the tail of the line is matched, which leaves open which method wins the race.
  EXPECT_TRUE(out.has(" solved model."));
}

TEST(DualSimplex, IterationLimitStopsWithStatus10) {
  Model M("adlittle");
  ASSERT_EQ(VRNsetlongparam(M.env, VRN_PARAM_ITLIM, 5), 0);
  // Reaching the limit is not an error: the call still returns 0, and only the status tells that
  // the solve stopped early.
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
  // Making one column integer turns the LP into a mixed-integer problem, which the dual simplex
  // entry refuses with 1017. The change stays in the problem, so this check comes last.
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
      // One thread runs the dual simplex directly, while four threads go through the general LP
      // entry, so repeatability is checked on both paths.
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
        // The comparisons are exact, without tolerance, even for the ticks and the solution
        // values. This works only because each run builds a new Model and so starts from the same
        // state.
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
    // The two null arguments are the column and row statuses: the solver gets primal and dual
    // values but no basis, and has to find one itself. The iteration count is left unchecked for
    // that reason.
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
    // The mode is passed as an argument here, not through the pricing parameter as in the tests
    // above, so the driver's own range check is what gets tested.
    int st = opt_dual_simplex(M.env, M.lp, 0, 0, 0, nullptr, mode, &markowitz, 0, &retry, 0);
    if (mode == 7) {
      EXPECT_EQ(st, 1257);
      // A refused mode leaves no solution to look at, so the status and objective checks are
      // skipped.
      continue;
    }
    ASSERT_EQ(st, 0);
    EXPECT_EQ(VRNgetstat(M.env, M.lp), 1);
    EXPECT_NEAR(objective(M.env, M.lp), known, 1e-6 * std::fabs(known));
  }
}
