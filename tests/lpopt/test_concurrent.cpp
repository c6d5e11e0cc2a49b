// The concurrent optimizer: small Netlib models solved through
// VRN_PARAM_LPMETHOD concurrent on two and four threads reach their known
// optima with the quality the queries report; a deterministic run repeats its
// winner, iterations and ticks; the log names the parallel mode, the missing
// barrier and the winning method.  These tests also run under the thread
// checker.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "busy_thread.h"
#include "optimality.h"
#include "test_support.h"
#include "lpopt/lpopt.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "thread_support.h"
#include "virnolib.h"

namespace {

struct Outcome {
  int status = -1;
  int solnstat = -1;
  double objval = 0;
  long long itcnt = -1;
  double ticks = -1;
  std::string log;
};

// Reads a shared Netlib model, sets the parameters and solves it by VRNlpopt
// with the results channel captured.
Outcome solve(const std::string &name, std::vector<std::pair<int, int>> params) {
  Outcome o;
  vtest::ReadModel m(name, {{VRN_PARAM_SIMDISPLAY, 1}});
  for (const auto &p : params) EXPECT_EQ(VRNsetintparam(m.env, p.first, p.second), 0) << p.first;
  vtest::TextCapture res, warn;
  VRNCHANNELptr cres = nullptr, cwarn = nullptr, cerr = nullptr, clog = nullptr;
  VRNgetchannels(m.env, &cres, &cwarn, &cerr, &clog);
  VRNaddfuncdest(m.env, cres, &res, &vtest::TextCapture::put);
  VRNaddfuncdest(m.env, cwarn, &warn, &vtest::TextCapture::put);
  double t0 = 0, t1 = 0;
  VRNgetdettime(m.env, &t0);
  o.status = VRNlpopt(m.env, m.lp);
  VRNgetdettime(m.env, &t1);
  o.ticks = t1 - t0;
  o.solnstat = VRNgetstat(m.env, m.lp);
  VRNgetobjval(m.env, m.lp, &o.objval);
  o.itcnt = VRNgetitcnt(m.env, m.lp);
  if (o.solnstat == 1) {
    double pinf = 1, dinf = 1;
    EXPECT_EQ(VRNgetdblquality(m.env, m.lp, &pinf, VRN_MAX_PRIMAL_INFEAS), 0);
    EXPECT_EQ(VRNgetdblquality(m.env, m.lp, &dinf, VRN_MAX_DUAL_INFEAS), 0);
    EXPECT_LT(pinf, 1e-6) << name;
    EXPECT_LT(dinf, 1e-6) << name;
  }
  VRNdelfuncdest(m.env, cres, &res, &vtest::TextCapture::put);
  VRNdelfuncdest(m.env, cwarn, &warn, &vtest::TextCapture::put);
  o.log = res.text + warn.text;
  return o;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); }

std::string winner_line(const std::string &log) {
  for (const char *m : {"Dual simplex", "Primal simplex", "Sifting", "Barrier"}) {
    std::string line = std::string("\n") + m + " solved model.\n";
    if (log.find(line) != std::string::npos) return m;
  }
  return "";
}

// The log with the wall-clock figures ("= 0.01 sec.") blanked: they follow
// the machine's load, everything else in a deterministic run's log repeats.
std::string without_seconds(const std::string &log) {
  static const std::regex seconds("[0-9]+[.][0-9]+ sec[.]");
  return std::regex_replace(log, seconds, "* sec.");
}

// The iteration lines of a log, in order.
std::vector<std::string> iteration_lines(const std::string &log) {
  std::istringstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Iteration: ", 0) == 0) lines.push_back(line);
  return lines;
}

const char *const kSmall[] = {"afiro", "sc50a", "adlittle", "blend", "share2b", "kb2", "sc105"};

}  // namespace

TEST(ConcurrentModels, ReachTheirOptimaOnTwoAndFourThreads) {
  for (const char *name : kSmall) {
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known)) << name;
    for (int threads : {2, 4}) {
      for (int mode : {1, -1}) {
        SCOPED_TRACE(std::string(name) + " threads " + std::to_string(threads) + " mode " + std::to_string(mode));
        Outcome o = solve(name, {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, threads}, {VRN_PARAM_PARALLELMODE, mode}});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.solnstat, 1);
        EXPECT_TRUE(near(o.objval, known)) << o.objval << " against " << known;
        EXPECT_NE(winner_line(o.log), "") << o.log;
        EXPECT_NE(o.log.find(mode == 1 ? "Parallel mode: deterministic, using up to "
                                       : "Parallel mode: opportunistic, using up to "),
                  std::string::npos)
            << o.log;
      }
    }
  }
}

TEST(ConcurrentModels, WithoutPresolveTheRaceRunsOnTheProblemItself) {
  for (const char *name : {"afiro", "sc50a", "kb2"}) {
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    Outcome o = solve(name, {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 2}, {VRN_PARAM_PREIND, 0}});
    EXPECT_EQ(o.solnstat, 1) << name;
    EXPECT_TRUE(near(o.objval, known)) << name << ": " << o.objval;
  }
}

TEST(ConcurrentModels, WhenPresolveFormsTheDualTheMethodsSwapAndTheResultIsThePrimalOptimum) {
  for (const char *name : {"afiro", "sc50a", "share2b"}) {
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    Outcome o = solve(name, {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 2}, {VRN_PARAM_PREDUAL, 1}});
    EXPECT_EQ(o.solnstat, 1) << name;
    EXPECT_TRUE(near(o.objval, known)) << name << ": " << o.objval;
  }
}

TEST(ConcurrentModels, DeterministicRunsRepeatWinnerIterationsAndTicks) {
  for (const char *name : {"adlittle", "share2b", "sc105"}) {
    for (int threads : {2, 4}) {
      SCOPED_TRACE(std::string(name) + " threads " + std::to_string(threads));
      Outcome first = solve(name, {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, threads}, {VRN_PARAM_PARALLELMODE, 1}});
      ASSERT_EQ(first.solnstat, 1);
      for (int k = 0; k < 3; ++k) {
        Outcome again = solve(name, {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, threads}, {VRN_PARAM_PARALLELMODE, 1}});
        EXPECT_EQ(winner_line(again.log), winner_line(first.log));
        EXPECT_EQ(again.itcnt, first.itcnt);
        EXPECT_EQ(again.ticks, first.ticks);
        EXPECT_EQ(again.objval, first.objval);
      }
    }
  }
}

TEST(ConcurrentModels, LogNamesTheParallelModeAndTheWinner) {
  Outcome o = solve("afiro", {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 2}});
  // The barrier takes part in the race.
  EXPECT_EQ(o.log.find("Barrier optimizer not available"), std::string::npos) << o.log;
  EXPECT_NE(winner_line(o.log), "") << o.log;
  EXPECT_NE(o.log.find("Parallel mode: deterministic, using up to 2 threads for concurrent optimization.\n"),
            std::string::npos)
      << o.log;
  // With the barrier kept out by its crossover setting, the warning instead.
  vtest::ReadModel m("afiro", {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 2}});
  EXPECT_EQ(VRNsetintparam(m.env, VRN_PARAM_BARCROSSALG, -1), 0);
  vtest::TextCapture warn, res;
  VRNCHANNELptr cres = nullptr, cwarn = nullptr, cerr = nullptr, clog = nullptr;
  VRNgetchannels(m.env, &cres, &cwarn, &cerr, &clog);
  VRNaddfuncdest(m.env, cwarn, &warn, &vtest::TextCapture::put);
  VRNaddfuncdest(m.env, cres, &res, &vtest::TextCapture::put);
  EXPECT_EQ(VRNlpopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 1);
  EXPECT_NE(warn.text.find("Warning: concurrent optimization will not use barrier because\ncrossover was disabled.\n"),
            std::string::npos)
      << warn.text;
  EXPECT_EQ(res.text.find("Barrier optimizer not available"), std::string::npos);
  VRNdelfuncdest(m.env, cwarn, &warn, &vtest::TextCapture::put);
  VRNdelfuncdest(m.env, cres, &res, &vtest::TextCapture::put);
}

TEST(ConcurrentModels, OneThreadRunsTheAutomaticSimplexWithoutARace) {
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", "sc50a", &known));
  Outcome o = solve("sc50a", {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 1}});
  EXPECT_EQ(o.solnstat, 1);
  EXPECT_TRUE(near(o.objval, known));
  EXPECT_EQ(o.log.find("Parallel mode"), std::string::npos) << o.log;
}

TEST(ConcurrentModels, CrossedBoundsGoToThePrimalSimplexWithoutARace) {
  // min x + y, x + y >= 1, 0 <= x <= 1, 3 <= y <= 2: infeasible bounds.
  vtest::DenseLp t{"crossed", 1, {1, 1}, {0, 3}, {1, 2}, {{1, 1}}, "G", {1}, {0}, 3, 0};
  vtest::LoadedLp l(t);
  VRNsetintparam(l.env, VRN_PARAM_LPMETHOD, 6);
  VRNsetintparam(l.env, VRN_PARAM_THREADS, 2);
  VRNsetintparam(l.env, VRN_PARAM_PREIND, 0);
  vtest::TextCapture res;
  VRNCHANNELptr cres = nullptr, cwarn = nullptr, cerr = nullptr, clog = nullptr;
  VRNgetchannels(l.env, &cres, &cwarn, &cerr, &clog);
  VRNaddfuncdest(l.env, cres, &res, &vtest::TextCapture::put);
  EXPECT_EQ(VRNlpopt(l.env, l.lp), 0);
  EXPECT_EQ(VRNgetstat(l.env, l.lp), VRN_STAT_INFEASIBLE);
  EXPECT_EQ(res.text.find("solved model"), std::string::npos) << res.text;
  VRNdelfuncdest(l.env, cres, &res, &vtest::TextCapture::put);
}

// On two threads the race is the automatic simplex against the barrier: the
// barrier clone's log holds the barrier's start (the runs are deterministic,
// so the race is the same on every machine), and whichever wins, the problem
// ends optimal with a basis.
TEST(ConcurrentModels, TwoThreadsRaceTheBarrier) {
  for (const char *name : {"25fv47"}) {
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    vtest::TempDir dir;
    vtest::ReadModel m(name, {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 2}, {VRN_PARAM_CLONELOG, 1}});
    EXPECT_EQ(VRNsetstrparam(m.env, VRN_PARAM_WORKDIR, dir.path.c_str()), 0);
    ASSERT_EQ(VRNlpopt(m.env, m.lp), 0) << name;
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 1) << name;
    double z = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_TRUE(near(z, known)) << name << ": " << z;
    int method = -1, type = -1;
    ASSERT_EQ(VRNsolninfo(m.env, m.lp, &method, &type, nullptr, nullptr), 0);
    EXPECT_EQ(type, 1) << name << ": a basic solution";
    EXPECT_EQ(vtest::solution_fault(m.env, m.lp, true), "") << name;
    std::ifstream in(dir.file("clone1.log"));
    ASSERT_TRUE(in.good()) << name;
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find(" for barrier"), std::string::npos) << name << ": " << ss.str();
  }
}

TEST(ConcurrentModels, CloneLogsAreWrittenInTheWorkingDirectory) {
  vtest::TempDir dir;
  vtest::ReadModel m("afiro", {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 2}, {VRN_PARAM_CLONELOG, 1}});
  EXPECT_EQ(VRNsetstrparam(m.env, VRN_PARAM_WORKDIR, dir.path.c_str()), 0);
  EXPECT_EQ(VRNlpopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 1);
  std::ifstream in(dir.file("clone1.log"));
  ASSERT_TRUE(in.good());
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("\nLog for '"), std::string::npos) << ss.str();
  EXPECT_NE(ss.str().find("afiro.mps.gz' Clone_1 (V12."), std::string::npos) << ss.str();
  EXPECT_NE(ss.str().find(" solved model.\n"), std::string::npos) << ss.str();
  EXPECT_FALSE(std::ifstream(dir.file("clone0.log")).good());
  // CLONELOG -1: never a clone log.
  vtest::TempDir none;
  vtest::ReadModel n("afiro", {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 2}, {VRN_PARAM_CLONELOG, -1}});
  EXPECT_EQ(VRNsetstrparam(n.env, VRN_PARAM_WORKDIR, none.path.c_str()), 0);
  EXPECT_EQ(VRNlpopt(n.env, n.lp), 0);
  EXPECT_FALSE(std::ifstream(none.file("clone1.log")).good());
}

namespace {

// A concurrent solve inside a deterministic thread team while another task of
// the team holds `held` of its threads.
struct TeamRun {
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int held = 0;
  bool held_started = true;
  int status = -1;
  int solnstat = -1;
  double objval = 0;
  long long itcnt = -1;
  double ticks = -1;
  std::string fault;
  std::string winner;  // the method the log names as the one that solved the model
};

int team_body(Environment *env, OptimizerJob *job) {
  auto *r = static_cast<TeamRun *>(job->data);
  std::optional<miptest::BusyTeamThread> busy;
  if (r->held > 0 && !busy.emplace(env, r->held).started()) r->held_started = false;
  double t0 = 0, t1 = 0;
  VRNgetdettime(r->env, &t0);
  // The concurrent optimizer itself, as a solve inside a running optimizer
  // calls it (the API's optimize call on a team thread would start a team of
  // its own).
  r->status = -opt_concurrent_optimize(env, reinterpret_cast<vrnlp *>(r->lp), nullptr, 1);
  VRNgetdettime(r->env, &t1);
  r->ticks = t1 - t0;
  r->solnstat = VRNgetstat(r->env, r->lp);
  VRNgetobjval(r->env, r->lp, &r->objval);
  r->itcnt = VRNgetitcnt(r->env, r->lp);
  r->fault = vtest::solution_fault(r->env, r->lp, true);
  return 0;
}

// With `warm`, the problem is first solved by the dual simplex and its
// objective then changed, so that the race starts from a primal feasible
// basis: the automatic simplex is then the primal, which starts as far
// behind as the barrier, and either may win.
constexpr double kScale[5] = {0.01, 0.1, 1, 10, 100};

TeamRun solve_in_team(const std::string &name, int held, int team_threads, bool warm = false) {
  vtest::ReadModel m(name, {{VRN_PARAM_SIMDISPLAY, 1}});
  if (warm) {
    EXPECT_EQ(VRNsetintparam(m.env, VRN_PARAM_LPMETHOD, 2), 0);
    EXPECT_EQ(VRNsetintparam(m.env, VRN_PARAM_THREADS, 1), 0);
    EXPECT_EQ(VRNlpopt(m.env, m.lp), 0);
    const int n = VRNgetnumcols(m.env, m.lp);
    std::vector<double> c(static_cast<size_t>(n));
    std::vector<int> ind(static_cast<size_t>(n));
    EXPECT_EQ(VRNgetobj(m.env, m.lp, c.data(), 0, n - 1), 0);
    for (int j = 0; j < n; ++j) {
      ind[static_cast<size_t>(j)] = j;
      c[static_cast<size_t>(j)] = c[static_cast<size_t>(j)] * kScale[j % 5];
    }
    EXPECT_EQ(VRNchgobj(m.env, m.lp, n, ind.data(), c.data()), 0);
  }
  for (const auto &p : std::vector<std::pair<int, int>>{
           {VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, team_threads}, {VRN_PARAM_PARALLELMODE, 1}})
    EXPECT_EQ(VRNsetintparam(m.env, p.first, p.second), 0);
  vtest::TextCapture res;
  VRNCHANNELptr cres = nullptr, cwarn = nullptr, cerr = nullptr, clog = nullptr;
  VRNgetchannels(m.env, &cres, &cwarn, &cerr, &clog);
  VRNaddfuncdest(m.env, cres, &res, &vtest::TextCapture::put);
  TeamRun r;
  r.env = m.env;
  r.lp = m.lp;
  r.held = held;
  OptimizerJob job{nullptr, 0, &r};
  vtest::RunBounded(300, [&] {
    EXPECT_EQ(thr_run_on_new_team(reinterpret_cast<Environment *>(m.env), &job, team_body, team_threads, 1), 0);
  });
  EXPECT_TRUE(r.held_started);
  VRNdelfuncdest(m.env, cres, &res, &vtest::TextCapture::put);
  r.winner = winner_line(res.text);
  return r;
}

}  // namespace

// The race splits by the team's size, never by the threads other tasks hold
// at that moment: the same methods race, the same one wins and the same work
// is charged whether every other thread of the team is free, some are held,
// or none is left (the methods then run one after another on the caller's
// thread under the same winner rule).  Starting the holding task moves the
// caller's count, and the solve's work then differs from that of a free team
// in its last units even for a single simplex run, so a free team is compared
// within 1e-4 ticks (a different split or winner costs far more); runs with
// threads held are compared exactly.
TEST(ConcurrentInATeam, RepeatsWhateverTheTeamHolds) {
  // sc105: the dual simplex wins at once; 25fv47: the dual simplex needs more
  // work than the barrier's handicap, so the barrier takes part (when it
  // runs after the dual, it is stopped at the dual's work); degen2 from the
  // changed objective: the primal simplex and the barrier start equally far
  // behind.
  struct Case {
    const char *name;
    bool warm;
  };
  for (const Case &c : {Case{"sc105", false}, Case{"25fv47", false}, Case{"degen2", true}}) {
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", c.name, &known));
    // Six threads race three methods: with four held, one of them runs on
    // a thread of its own and one after the others on the caller's thread.
    for (int team_threads : {2, 4, 6}) {
      SCOPED_TRACE(std::string(c.name) + (c.warm ? " changed" : "") + " team of " + std::to_string(team_threads));
      const TeamRun free_team = solve_in_team(c.name, 0, team_threads, c.warm);
      ASSERT_EQ(free_team.status, 0);
      EXPECT_NE(free_team.winner, "");
      if (!c.warm) {
        ASSERT_EQ(free_team.solnstat, 1);
        EXPECT_TRUE(near(free_team.objval, known)) << free_team.objval << " against " << known;
      }
      // The changed objective may leave the problem unbounded.
      if (free_team.solnstat == 1) {
        EXPECT_EQ(free_team.fault, "");
      }
      std::optional<TeamRun> first_held;
      for (int held = 1; held < team_threads; ++held) {
        if (held > 1 && held < team_threads - 2) continue;
        SCOPED_TRACE(std::to_string(held) + " threads held");
        const TeamRun r = solve_in_team(c.name, held, team_threads, c.warm);
        EXPECT_EQ(r.winner, free_team.winner);
        EXPECT_EQ(r.status, free_team.status);
        EXPECT_EQ(r.solnstat, free_team.solnstat);
        EXPECT_EQ(r.objval, free_team.objval);
        EXPECT_EQ(r.itcnt, free_team.itcnt);
        EXPECT_NEAR(r.ticks, free_team.ticks, 1e-4);
        if (r.solnstat == 1) {
          EXPECT_EQ(r.fault, "");
        }
        if (first_held) {
          EXPECT_EQ(r.ticks, first_held->ticks);
        } else {
          first_held = r;
        }
      }
    }
  }
}

namespace {

// What an LP callback saw of the dual simplex of the race's clone 0: the
// iteration count and the deterministic time at its last call, and the
// time at its first.  Calls from the caller's own environment (a solve alone,
// or the finishing solve after the race) are watched only when `all` is set.
struct DualWatch {
  VRNENVptr parent = nullptr;
  bool all = false;
  long long calls = 0;
  long long last_it = -1;
  double first_ticks = -1;
  double last_ticks = -1;
};

int watch_dual(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *w = static_cast<DualWatch *>(handle);
  if (wherefrom != VRN_CALLBACK_DUAL || (!w->all && env == w->parent)) return 0;
  long long it = -1;
  double t = -1;
  if (VRNgetcallbackinfo(env, cbdata, wherefrom, 20, &it) != 0) it = -1;
  if (VRNgetdettime(env, &t) != 0) t = -1;
  if (w->calls++ == 0) w->first_ticks = t;
  w->last_it = it;
  w->last_ticks = t;
  return 0;
}

struct WatchedRun {
  Outcome o;
  DualWatch watch;
  double t0 = 0;   // the caller's deterministic time before the solve
};

// Solves `name` with the parameters and the dual watch installed (`all`:
// also the caller's own dual simplex).
WatchedRun solve_watched(const std::string &name, const std::vector<std::pair<int, int>> &params, bool all) {
  WatchedRun r;
  vtest::ReadModel m(name, {{VRN_PARAM_SIMDISPLAY, 1}});
  for (const auto &p : params) EXPECT_EQ(VRNsetintparam(m.env, p.first, p.second), 0) << p.first;
  r.watch.parent = m.env;
  r.watch.all = all;
  EXPECT_EQ(VRNsetlpcallbackfunc(m.env, watch_dual, &r.watch), 0);
  vtest::TextCapture res;
  VRNCHANNELptr cres = nullptr, cwarn = nullptr, cerr = nullptr, clog = nullptr;
  VRNgetchannels(m.env, &cres, &cwarn, &cerr, &clog);
  VRNaddfuncdest(m.env, cres, &res, &vtest::TextCapture::put);
  double t1 = 0;
  VRNgetdettime(m.env, &r.t0);
  vtest::RunBounded(300, [&] { r.o.status = VRNlpopt(m.env, m.lp); });
  VRNgetdettime(m.env, &t1);
  r.o.ticks = t1 - r.t0;
  r.o.solnstat = VRNgetstat(m.env, m.lp);
  VRNgetobjval(m.env, m.lp, &r.o.objval);
  r.o.itcnt = VRNgetitcnt(m.env, m.lp);
  if (r.o.solnstat == 1) {
    EXPECT_EQ(vtest::solution_fault(m.env, m.lp, true), "") << name;
  }
  VRNdelfuncdest(m.env, cres, &res, &vtest::TextCapture::put);
  EXPECT_EQ(VRNsetlpcallbackfunc(m.env, nullptr, nullptr), 0);
  r.o.log = res.text;
  return r;
}

}  // namespace

// fit2p: the barrier needs a fraction of the dual simplex's work, so on two
// threads it wins the race against the automatic (dual) simplex.  The losing
// dual simplex, on the caller's thread, must stop after the barrier's
// finish instead of running to its own end: in a deterministic race (its
// display off) it does little work beyond what the race charges for the
// barrier's finish, and its stop changes neither the result nor the ticks
// over repeats; an opportunistic race reaches the optimum and stops it too.
TEST(ConcurrentModels, ALosingDualSimplexStopsWhenTheBarrierWins) {
  const char *name = "fit2p";
  double known = 0;
  ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
  // The two methods alone, one thread each.
  const WatchedRun dual = solve_watched(name, {{VRN_PARAM_LPMETHOD, 2}, {VRN_PARAM_THREADS, 1}}, true);
  ASSERT_EQ(dual.o.solnstat, 1);
  ASSERT_GT(dual.watch.calls, 0);
  const Outcome barrier = solve(name, {{VRN_PARAM_LPMETHOD, 4}, {VRN_PARAM_THREADS, 1}});
  ASSERT_EQ(barrier.solnstat, 1);
  ASSERT_LT(3 * barrier.ticks, dual.o.ticks) << "the model no longer lets the barrier win by far";
  const long long dual_its = dual.o.itcnt;

  std::optional<WatchedRun> first;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("deterministic run " + std::to_string(k));
    WatchedRun r = solve_watched(
        name,
        {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 2}, {VRN_PARAM_PARALLELMODE, 1}, {VRN_PARAM_SIMDISPLAY, 0}},
        false);
    ASSERT_EQ(r.o.status, 0);
    ASSERT_EQ(r.o.solnstat, 1);
    EXPECT_TRUE(near(r.o.objval, known)) << r.o.objval << " against " << known;
    // The loser ran, and stopped after the barrier's finish, which the
    // call's ticks hold, before the end of its own run.  How far it gets
    // before it sees the stop depends on how the two threads are scheduled
    // (on a loaded machine the barrier's thread may wait for a core while the
    // dual works on), so the bound is its own run's end, not a share of it.
    ASSERT_GT(r.watch.calls, 0);
    const double beyond = r.watch.last_ticks - r.t0 - r.o.ticks;
    EXPECT_LT(beyond, dual.o.ticks - r.o.ticks)
        << "the losing dual worked on to " << r.watch.last_ticks - r.t0 << " ticks, the call charged "
        << r.o.ticks << " and its whole run alone takes " << dual.o.ticks;
    EXPECT_LT(r.watch.last_it, dual_its) << "the losing dual made " << r.watch.last_it << " of "
                                             << dual_its << " iterations";
    if (first) {
      EXPECT_EQ(r.o.itcnt, first->o.itcnt);
      EXPECT_EQ(r.o.ticks, first->o.ticks);
      EXPECT_EQ(r.o.objval, first->o.objval);
    } else {
      first = r;
    }
  }
  std::optional<WatchedRun> shown;
  for (int k = 0; k < 3; ++k) {
    // With the display on, the dual simplex's log goes to the caller's
    // channels: the barrier still stops it, and the printed log is the part
    // written up to the barrier's finish, the same in every run.
    SCOPED_TRACE("deterministic run with the display on " + std::to_string(k));
    WatchedRun r = solve_watched(name, {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 2}, {VRN_PARAM_PARALLELMODE, 1}},
                                 false);
    ASSERT_EQ(r.o.status, 0);
    ASSERT_EQ(r.o.solnstat, 1);
    EXPECT_TRUE(near(r.o.objval, known)) << r.o.objval << " against " << known;
    EXPECT_EQ(winner_line(r.o.log), "Barrier") << r.o.log;
    EXPECT_EQ(r.o.objval, first->o.objval);
    EXPECT_EQ(r.o.itcnt, first->o.itcnt);
    ASSERT_GT(r.watch.calls, 0);
    const double beyond = r.watch.last_ticks - r.t0 - r.o.ticks;
    EXPECT_LT(beyond, dual.o.ticks - r.o.ticks)
        << "the losing dual worked on to " << r.watch.last_ticks - r.t0 << " ticks, the call charged " << r.o.ticks
        << " and its whole run alone takes " << dual.o.ticks;
    EXPECT_LT(r.watch.last_it, dual_its) << "the losing dual made " << r.watch.last_it << " of " << dual_its
                                             << " iterations";
    // What it printed is the start of the dual simplex's own iteration log
    // (as a solve alone writes it), stopped before its end; the
    // finishing solve from the barrier's basis adds its first line.
    const std::vector<std::string> race_lines = iteration_lines(r.o.log), alone_lines = iteration_lines(dual.o.log);
    ASSERT_GE(race_lines.size(), 3u) << r.o.log;
    EXPECT_LT(race_lines.size(), alone_lines.size()) << r.o.log;
    for (size_t i = 0; i + 1 < race_lines.size() && i < alone_lines.size(); ++i)
      EXPECT_EQ(race_lines[i], alone_lines[i]) << i;
    if (shown) {
      EXPECT_EQ(without_seconds(r.o.log), without_seconds(shown->o.log));
      EXPECT_EQ(r.o.ticks, shown->o.ticks);
    } else {
      shown = r;
    }
  }
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("opportunistic run " + std::to_string(k));
    WatchedRun r = solve_watched(name, {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 2}, {VRN_PARAM_PARALLELMODE, -1}},
                                 false);
    ASSERT_EQ(r.o.status, 0);
    ASSERT_EQ(r.o.solnstat, 1);
    EXPECT_TRUE(near(r.o.objval, known)) << r.o.objval << " against " << known;
    const std::string winner = winner_line(r.o.log);
    EXPECT_NE(winner, "") << r.o.log;
    // Whichever came first in wall time, a dual simplex that lost was
    // stopped before its end.
    if (winner != "Dual simplex") {
      ASSERT_GT(r.watch.calls, 0);
      EXPECT_LT(r.watch.last_it, dual_its) << "the losing dual made " << r.watch.last_it << " of " << dual_its
                                           << " iterations";
    }
  }
}

// A race the caller's own dual simplex wins prints all of its log: the
// deterministic race holds it back until the end and then prints every line,
// which is what an opportunistic race that the dual wins writes as it goes
// (the two logs differ in the line that names the parallel mode and in the
// parameter lines only).  The deterministic log repeats.
TEST(ConcurrentModels, ARaceTheCallersDualWinsPrintsItsWholeLog) {
  auto same_part = [](const std::string &log) {
    std::istringstream in(without_seconds(log));
    std::string line, out;
    while (std::getline(in, line))
      if (line.rfind("Parallel mode: ", 0) != 0 && line.rfind("VRNPARAM_", 0) != 0) out += line + "\n";
    return out;
  };
  bool compared = false;
  for (const char *name : {"afiro", "sc105", "adlittle", "blend", "israel"}) {
    SCOPED_TRACE(name);
    double known = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &known));
    std::optional<Outcome> first;
    for (int k = 0; k < 3; ++k) {
      const Outcome o = solve(name, {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 2}, {VRN_PARAM_PARALLELMODE, 1}});
      ASSERT_EQ(o.solnstat, 1);
      EXPECT_TRUE(near(o.objval, known)) << o.objval << " against " << known;
      ASSERT_EQ(winner_line(o.log), "Dual simplex") << o.log;
      EXPECT_NE(o.log.find("Iteration log . . ."), std::string::npos) << o.log;
      if (first) {
        EXPECT_EQ(without_seconds(o.log), without_seconds(first->log));
      } else {
        first = o;
      }
    }
    // Which method comes first in an opportunistic race follows wall time.
    const Outcome opp = solve(name, {{VRN_PARAM_LPMETHOD, 6}, {VRN_PARAM_THREADS, 2}, {VRN_PARAM_PARALLELMODE, -1}});
    ASSERT_EQ(opp.solnstat, 1);
    if (winner_line(opp.log) != "Dual simplex") continue;
    EXPECT_EQ(same_part(first->log), same_part(opp.log));
    compared = true;
  }
  if (!compared) std::printf("no opportunistic race was won by the dual simplex: the logs were not compared\n");
}

namespace {

// Whether the primal simplex of a deterministic race runs beside the dual
// simplex: the dual clone's first callback holds its task until the primal
// clone's log (clone1.log) shows its simplex at work, or a generous bound has
// passed.  The primal task starts behind by the race's handicap; it must
// begin to solve at once rather than wait until the dual task has done that
// much work.
struct Overlap {
  VRNENVptr parent = nullptr;
  std::string clone_log;      // the primal clone's log file
  int dual_calls = 0;
  bool primal_seen = false;   // the dual's first call saw the primal at work
};

bool log_shows_simplex(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str().find("Iteration log") != std::string::npos;
}

int hold_dual_for_primal(VRNCENVptr env, void *, int wherefrom, void *handle) {
  auto *o = static_cast<Overlap *>(handle);
  if (env == o->parent || wherefrom != VRN_CALLBACK_DUAL || o->dual_calls++ != 0) return 0;
  for (int k = 0; k < 2000 && !o->primal_seen; ++k) {
    o->primal_seen = log_shows_simplex(o->clone_log);
    if (!o->primal_seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

}  // namespace

TEST(ConcurrentModels, DeterministicRacePrimalSolvesBesideTheDual) {
  for (const char *name : {"bandm", "scfxm1"}) {
    SCOPED_TRACE(name);
    // Dual (clone 0) and primal simplex (clone 1) race: no barrier task
    // without crossover.
    const std::vector<std::pair<int, int>> params = {{VRN_PARAM_LPMETHOD, 6},     {VRN_PARAM_THREADS, 2},
                                                     {VRN_PARAM_PARALLELMODE, 1}, {VRN_PARAM_BARCROSSALG, -1},
                                                     {VRN_PARAM_PREIND, 0},       {VRN_PARAM_CLONELOG, 1}};
    Outcome plain = solve(name, params);
    ASSERT_EQ(plain.solnstat, 1);
    vtest::TempDir dir;
    Overlap o;
    vtest::ReadModel m(name, {{VRN_PARAM_SIMDISPLAY, 1}});
    for (const auto &p : params) ASSERT_EQ(VRNsetintparam(m.env, p.first, p.second), 0) << p.first;
    ASSERT_EQ(VRNsetstrparam(m.env, VRN_PARAM_WORKDIR, dir.path.c_str()), 0);
    o.parent = m.env;
    o.clone_log = dir.file("clone1.log");
    ASSERT_EQ(VRNsetlpcallbackfunc(m.env, hold_dual_for_primal, &o), 0);
    int status = -1;
    double t0 = 0, t1 = 0;
    VRNgetdettime(m.env, &t0);
    vtest::RunBounded(300, [&] { status = VRNlpopt(m.env, m.lp); });
    VRNgetdettime(m.env, &t1);
    EXPECT_EQ(VRNsetlpcallbackfunc(m.env, nullptr, nullptr), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(VRNgetstat(m.env, m.lp), 1);
    EXPECT_EQ(vtest::solution_fault(m.env, m.lp, true), "");
    ASSERT_GT(o.dual_calls, 0);
    EXPECT_TRUE(o.primal_seen) << "the primal task did not solve while the dual task did";
    // Where each task ran and when changes neither the answer nor the work.
    EXPECT_EQ(VRNgetitcnt(m.env, m.lp), plain.itcnt);
    EXPECT_EQ(t1 - t0, plain.ticks);
  }
}
