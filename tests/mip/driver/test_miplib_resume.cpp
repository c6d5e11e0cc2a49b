// A second optimization of an unchanged MIPLIB 3 model after a limit stopped
// the first goes on with the first run's presolved problem and search tree: no
// second presolve, node numbers and iterations go on, the limits count from
// the new run, and it ends at the known optimum with an incumbent that holds on
// the model as read.  A model change or advanced start off starts afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using miptest::MiplibModel;

constexpr int kOptimal = 101, kOptimalTol = 102, kNodeLimitFeasible = 105, kNodeLimitInfeasible = 106;
constexpr long long kNoLimit = 9223372036800000000LL;

// The results channel collected, taken run by run.
struct Results {
  explicit Results(VRNENVptr env) {
    VRNCHANNELptr results = nullptr;
    VRNgetchannels(env, &results, nullptr, nullptr, nullptr);
    VRNaddfuncdest(env, results, &capture, &vtest::TextCapture::put);
  }
  std::string take() {
    std::string t = capture.text;
    capture.text.clear();
    return t;
  }
  vtest::TextCapture capture;
};

double known_optimum(const std::string &name) {
  double z = 0;
  EXPECT_TRUE(vtest::known_optimum("miplib3", name, &z)) << name;
  return z;
}

bool near_optimum(double z, double best) { return std::fabs(z - best) <= 1e-6 * std::max(1.0, std::fabs(best)); }

// The node lines of the node log, in order.
std::vector<std::string> node_lines(const std::string &log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  bool table = false;
  while (std::getline(in, line)) {
    if (line.find("Node  Left") != std::string::npos) {
      table = true;
      continue;
    }
    const size_t k = line.find_first_not_of(" *");
    if (table && k != std::string::npos && k > 0 && std::isdigit(static_cast<unsigned char>(line[k])))
      lines.push_back(line);
  }
  return lines;
}

// The node numbers of the node log's lines, in order ("   120    33 ..." and
// the incumbent lines "*  120+ ...").
std::vector<long long> logged_nodes(const std::string &log) {
  std::vector<long long> nodes;
  for (const std::string &line : node_lines(log))
    nodes.push_back(std::strtoll(line.c_str() + line.find_first_not_of(" *"), nullptr, 10));
  return nodes;
}

struct RunResult {
  int status = -1;
  int lpstat = 0;
  long long nodes = -1;
  long long iterations = -1;
  double objective = 1e75;
  std::string log;
};

RunResult optimize(MiplibModel &m, Results &results) {
  RunResult r;
  r.status = VRNmipopt(m.env, m.lp);
  r.lpstat = VRNgetstat(m.env, m.lp);
  r.nodes = VRNSgetnodecnt(m.env, m.lp);
  r.iterations = VRNSgetmipitcnt(m.env, m.lp);
  VRNgetobjval(m.env, m.lp, &r.objective);
  r.log = results.take();
  return r;
}

void log_every_node(VRNENVptr env) {
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 2);
  VRNsetlongparam(env, VRN_PARAM_MIPINTERVAL, 1);
}

// The runs of the cutoff tests: every node logged, presolve on or off, the
// deterministic search on the given threads.
void cutoff_run_settings(VRNENVptr env, int threads, int presolve) {
  log_every_node(env);
  VRNsetintparam(env, VRN_PARAM_PREIND, presolve);
  VRNsetintparam(env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
}

// The incumbent of the finished run holds on the model as read and is the
// known optimum.
void expect_optimal_incumbent(MiplibModel &m, const RunResult &r, const std::string &name) {
  EXPECT_TRUE(r.lpstat == kOptimal || r.lpstat == kOptimalTol) << name << " status " << r.lpstat;
  EXPECT_TRUE(near_optimum(r.objective, known_optimum(name))) << name << " " << r.objective;
  const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
  EXPECT_TRUE(c.feasible) << name << ": " << c.why;
  EXPECT_TRUE(near_optimum(c.objective, r.objective)) << name;
}

struct ResumeCase {
  const char *name;
  // The node limit leaves the work before the search as it is (some models'
  // heuristics before the root read it), so that the first run's 50 nodes are
  // those of the uninterrupted run.
  bool same_start;
};

// A run that the node limit (NODELIM 50 unless given) stops (checked), the
// node limit lifted after it.
void run_to_node_limit(MiplibModel &m, Results &results, RunResult *out, long long nodes = 50) {
  VRNsetlongparam(m.env, VRN_PARAM_NODELIM, nodes);
  *out = optimize(m, results);
  VRNsetlongparam(m.env, VRN_PARAM_NODELIM, kNoLimit);
  ASSERT_EQ(out->status, 0);
  ASSERT_TRUE(out->lpstat == kNodeLimitFeasible || out->lpstat == kNodeLimitInfeasible) << out->lpstat;
}

class Resume : public ::testing::TestWithParam<ResumeCase> {};

// NODELIM 50, then no node limit: the second run takes the tree up.
TEST_P(Resume, SecondRunGoesOnFromTheTreeTheNodeLimitLeft) {
  const std::string name = GetParam().name;
  MiplibModel m(name, log_every_node);
  ASSERT_EQ(m.read, 0);
  Results results(m.env);
  RunResult first;
  ASSERT_NO_FATAL_FAILURE(run_to_node_limit(m, results, &first));
  EXPECT_EQ(first.nodes, 50);
  EXPECT_NE(first.log.find("Presolve time"), std::string::npos);

  const RunResult second = optimize(m, results);
  ASSERT_EQ(second.status, 0);
  expect_optimal_incumbent(m, second, name);
  // No second presolve, no second root: the node numbers go on from 50.
  EXPECT_EQ(second.log.find("Reduced MIP has"), std::string::npos) << second.log;
  EXPECT_EQ(second.log.find("Presolve time"), std::string::npos);
  EXPECT_EQ(second.log.find("Root relaxation solution time"), std::string::npos);
  const std::vector<long long> lines = logged_nodes(second.log);
  ASSERT_FALSE(lines.empty()) << second.log;
  EXPECT_GE(lines.front(), 50);
  EXPECT_GT(second.nodes, first.nodes);
  EXPECT_GE(second.iterations, first.iterations);

  // The same search run at once.  When its first 50 nodes are the first
  // run's, nothing between the two runs changes the tree: the two runs
  // together process exactly its nodes and iterations.
  MiplibModel whole(name, log_every_node);
  ASSERT_EQ(whole.read, 0);
  Results whole_results(whole.env);
  ASSERT_EQ(VRNmipopt(whole.env, whole.lp), 0);
  const std::vector<std::string> before = node_lines(first.log), all = node_lines(whole_results.take());
  const bool same = all.size() >= before.size() && std::equal(before.begin(), before.end(), all.begin());
  RecordProperty("nodes_two_runs", std::to_string(second.nodes));
  RecordProperty("nodes_one_run", std::to_string(VRNSgetnodecnt(whole.env, whole.lp)));
  RecordProperty("iterations_two_runs", std::to_string(second.iterations));
  RecordProperty("iterations_one_run", std::to_string(VRNSgetmipitcnt(whole.env, whole.lp)));
  if (GetParam().same_start) {
    EXPECT_TRUE(same) << name;
  }
  if (same) {
    EXPECT_EQ(VRNSgetnodecnt(whole.env, whole.lp), second.nodes) << name;
    EXPECT_EQ(VRNSgetmipitcnt(whole.env, whole.lp), second.iterations) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Miplib, Resume,
                         ::testing::Values(ResumeCase{"bell5", false}, ResumeCase{"stein27", true},
                                           ResumeCase{"gesa2_o", true}, ResumeCase{"misc03", true}),
                         [](const ::testing::TestParamInfo<ResumeCase> &i) { return std::string(i.param.name); });

// The limits count from the run that takes the tree up: NODELIM 50 twice
// stops at 100 nodes; a third run without a limit ends at the optimum.  On
// two threads (deterministic) the workers' shared node count does the same.
class ResumeNodeLimit : public ::testing::TestWithParam<int> {};

TEST_P(ResumeNodeLimit, EachRunGetsItsOwnNodeLimit) {
  const int threads = GetParam();
  MiplibModel m("bell5", [threads](VRNENVptr env) {
    log_every_node(env);
    VRNsetintparam(env, VRN_PARAM_THREADS, threads);
    VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
  });
  ASSERT_EQ(m.read, 0);
  Results results(m.env);
  VRNsetlongparam(m.env, VRN_PARAM_NODELIM, 50);
  const RunResult first = optimize(m, results);
  ASSERT_EQ(first.nodes, 50);
  const RunResult second = optimize(m, results);
  ASSERT_EQ(second.status, 0);
  EXPECT_TRUE(second.lpstat == kNodeLimitFeasible || second.lpstat == kNodeLimitInfeasible) << second.lpstat;
  EXPECT_EQ(second.nodes, 100);
  EXPECT_EQ(second.log.find("Reduced MIP has"), std::string::npos);
  VRNsetlongparam(m.env, VRN_PARAM_NODELIM, kNoLimit);
  const RunResult third = optimize(m, results);
  ASSERT_EQ(third.status, 0);
  expect_optimal_incumbent(m, third, "bell5");
  EXPECT_GT(third.nodes, 100);
}

INSTANTIATE_TEST_SUITE_P(Threads, ResumeNodeLimit, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param) + "threads"; });

// The search's iteration budget (hidden parameter 2133) counts from the run
// that takes the tree up: after NODELIM 50 stopped the first run, a second
// run under a budget smaller than the first run's iterations still goes on
// for that many iterations (its node LPs are not cut short by the iterations
// of the first run); a run without a budget then takes up the tree the budget
// left (no presolve, node numbers go on) and ends at the optimum.
class ResumeIterationBudget : public ::testing::TestWithParam<int> {};

TEST_P(ResumeIterationBudget, EachRunGetsItsOwnIterationBudget) {
  constexpr int kItLimFeasible = 203, kItLimInfeasible = 204;
  const int threads = GetParam();
  MiplibModel m("misc03", [threads](VRNENVptr env) {
    log_every_node(env);
    VRNsetintparam(env, VRN_PARAM_THREADS, threads);
    VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
  });
  ASSERT_EQ(m.read, 0);
  Results results(m.env);
  RunResult first;
  ASSERT_NO_FATAL_FAILURE(run_to_node_limit(m, results, &first));
  const long long budget = first.iterations / 2;
  ASSERT_GT(budget, 0);
  ASSERT_EQ(VRNsetlongparam(m.env, 2133, budget), 0);
  const RunResult second = optimize(m, results);
  ASSERT_EQ(second.status, 0);
  EXPECT_EQ(second.log.find("Presolve time"), std::string::npos) << "the tree was not taken up";
  ASSERT_TRUE(second.lpstat == kItLimFeasible || second.lpstat == kItLimInfeasible) << second.lpstat;
  EXPECT_GT(second.nodes, first.nodes);
  EXPECT_GE(second.iterations - first.iterations, budget);
  ASSERT_EQ(VRNsetlongparam(m.env, 2133, kNoLimit), 0);
  const RunResult third = optimize(m, results);
  ASSERT_EQ(third.status, 0);
  expect_optimal_incumbent(m, third, "misc03");
  EXPECT_GT(third.nodes, second.nodes);
  EXPECT_EQ(third.log.find("Presolve time"), std::string::npos) << "the tree the budget left was not taken up";
  EXPECT_EQ(third.log.find("Root relaxation solution time"), std::string::npos);
  const std::vector<long long> lines = logged_nodes(third.log);
  ASSERT_FALSE(lines.empty()) << third.log;
  EXPECT_GE(lines.front(), second.nodes);
}

INSTANTIATE_TEST_SUITE_P(Threads, ResumeIterationBudget, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(i.param) + "threads"; });

// A cutoff set between the runs holds for the tree taken up, with presolve
// on (the search kept on the presolved problem) and off (the search kept on
// the problem itself, with its own incumbent): the kept incumbent, found under
// the first run's cutoff, is no answer when it does not beat the new one.
// Below the known optimum nothing beats the cutoff (103, no incumbent, never a
// failure status); between the optimum and the first run's incumbent the
// second run ends at the optimum, its incumbent feasible on the model as read
// and its bound not past the optimum.
TEST(ResumeLimits, CutoffSetBetweenTheRunsHolds) {
  constexpr int kInfeasible = 103;
  const double optimum = known_optimum("bell5");
  struct Case {
    int threads, presolve;
    bool below_optimum;  // the cutoff below the optimum, else between it and the first incumbent
  };
  std::vector<Case> cases;
  for (const int threads : {1, 2})
    for (const int presolve : {1, 0})
      for (const bool below_optimum : {true, false}) cases.push_back({threads, presolve, below_optimum});
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + (c.presolve ? " threads, presolve on, " : " threads, presolve off, ") +
                 (c.below_optimum ? "cutoff below the optimum" : "cutoff between the optimum and the incumbent"));
    MiplibModel m("bell5", [&c](VRNENVptr env) { cutoff_run_settings(env, c.threads, c.presolve); });
    ASSERT_EQ(m.read, 0);
    Results results(m.env);
    RunResult first;
    // 20 nodes: at two threads with presolve on, 50 nodes already reach the
    // optimum, and the first run has to stop above it.
    ASSERT_NO_FATAL_FAILURE(run_to_node_limit(m, results, &first, 20));
    ASSERT_EQ(first.lpstat, kNodeLimitFeasible);
    ASSERT_TRUE(first.objective > optimum + 1e-6 * std::fabs(optimum))
        << "the first run must stop above the optimum: " << first.objective;
    const double cutoff = c.below_optimum ? optimum - 1e-3 * std::fabs(optimum) : 0.5 * (optimum + first.objective);
    ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTUP, cutoff), 0);
    const RunResult second = optimize(m, results);
    ASSERT_EQ(second.status, 0);
    // The pool answers only solutions the cutoff lets through, each one
    // feasible on the model as read.
    const int pooled = VRNgetsolnpoolnumsolns(m.env, m.lp);
    EXPECT_GE(pooled, 0);
    if (c.below_optimum) {
      EXPECT_EQ(pooled, 0) << "pool solutions where no solution beats the cutoff";
    }
    const int n = VRNgetnumcols(m.env, m.lp);
    for (int k = 0; k < pooled; ++k) {
      double pz = 0;
      std::vector<double> x(n);
      ASSERT_EQ(VRNgetsolnpoolobjval(m.env, m.lp, k, &pz), 0);
      ASSERT_EQ(VRNgetsolnpoolx(m.env, m.lp, k, x.data(), 0, n - 1), 0);
      EXPECT_LE(pz, cutoff) << "pool solution " << k << " above the cutoff";
      const miptest::IncumbentCheck pc = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
      EXPECT_TRUE(pc.feasible) << "pool solution " << k << ": " << pc.why;
    }
    EXPECT_EQ(second.log.find("Presolve time"), std::string::npos) << "the tree was not taken up";
    EXPECT_GE(second.nodes, first.nodes) << "the tree was not taken up (its node count goes on)";
    if (c.below_optimum) {
      EXPECT_EQ(second.lpstat, kInfeasible);
      double z = 0;
      EXPECT_NE(VRNgetobjval(m.env, m.lp, &z), 0) << "an incumbent at " << z << " above the cutoff " << cutoff;
    } else {
      expect_optimal_incumbent(m, second, "bell5");
      EXPECT_LE(second.objective, cutoff);
      double bound = 0;
      ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
      EXPECT_LE(bound, optimum + 1e-6 * std::fabs(optimum)) << "a bound past the optimum";
    }
  }
}

// A cutoff raised between the runs: the first run searched under a cutoff
// below the known optimum (its tree pruned every node that could reach the
// optimum) and stopped at its node limit without an incumbent.  Under the
// raised cutoff (none, or one above the optimum) the second run must find the
// optimum: it cannot take that tree up, and starts from a new root.  The same
// cutoff again takes the tree up and ends with no solution beating it.
TEST(ResumeLimits, CutoffRaisedBetweenTheRunsFindsTheOptimum) {
  constexpr int kInfeasible = 103;
  const double optimum = known_optimum("bell5");
  const double low = optimum - 1e-4 * std::fabs(optimum);
  enum Change { kRemoved, kRaised, kSame };
  struct Case {
    int threads, presolve;
    Change change;
  };
  std::vector<Case> cases;
  for (const int threads : {1, 2})
    for (const int presolve : {1, 0})
      for (const Change change : {kRemoved, kRaised, kSame}) cases.push_back({threads, presolve, change});
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + (c.presolve ? " threads, presolve on, " : " threads, presolve off, ") +
                 (c.change == kRemoved  ? "cutoff removed"
                  : c.change == kRaised ? "cutoff raised above the optimum"
                                        : "cutoff unchanged"));
    MiplibModel m("bell5", [&c](VRNENVptr env) { cutoff_run_settings(env, c.threads, c.presolve); });
    ASSERT_EQ(m.read, 0);
    Results results(m.env);
    ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTUP, low), 0);
    RunResult first;
    ASSERT_NO_FATAL_FAILURE(run_to_node_limit(m, results, &first));
    ASSERT_EQ(first.lpstat, kNodeLimitInfeasible) << "the first run must stop on its node limit";
    const double cutoff = c.change == kRemoved ? 1e75 : c.change == kRaised ? optimum + 1e-3 * std::fabs(optimum) : low;
    ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTUP, cutoff), 0);
    const RunResult second = optimize(m, results);
    ASSERT_EQ(second.status, 0);
    if (c.change == kSame) {
      EXPECT_EQ(second.log.find("Presolve time"), std::string::npos) << "the tree was not taken up";
      EXPECT_GE(second.nodes, first.nodes) << "the tree was not taken up (its node count goes on)";
      EXPECT_EQ(second.lpstat, kInfeasible);
      continue;
    }
    expect_optimal_incumbent(m, second, "bell5");
    double bound = 0;
    ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
    EXPECT_LE(bound, optimum + 1e-6 * std::fabs(optimum)) << "a bound past the optimum";
  }
}

// The same two cutoff changes on the model maximising the negated objective
// (the cutoff is then VRN_PARAM_CUTLO, solutions must reach it): one lowered
// into the objective's improving direction past the optimum leaves no answer
// (no incumbent, no pool solution); one removed after a first run under it
// finds the optimum from a new root.
TEST(ResumeLimits, CutoffChangeOnAMaximisation) {
  constexpr int kInfeasible = 103;
  const double optimum = -known_optimum("bell5");   // of the maximisation
  for (const int presolve : {1, 0})
    for (const bool raised : {false, true}) {
      SCOPED_TRACE(std::string(presolve ? "presolve on, " : "presolve off, ") +
                   (raised ? "cutoff removed after a run under it" : "cutoff set past the optimum"));
      MiplibModel m("bell5", [presolve](VRNENVptr env) { VRNsetintparam(env, VRN_PARAM_PREIND, presolve); });
      ASSERT_EQ(m.read, 0);
      const int n = VRNgetnumcols(m.env, m.lp);
      std::vector<double> c(n);
      std::vector<int> ind(n);
      ASSERT_EQ(VRNgetobj(m.env, m.lp, c.data(), 0, n - 1), 0);
      for (int j = 0; j < n; ++j) {
        c[j] = -c[j];
        ind[j] = j;
      }
      ASSERT_EQ(VRNchgobj(m.env, m.lp, n, ind.data(), c.data()), 0);
      ASSERT_EQ(VRNchgobjsen(m.env, m.lp, VRN_MAX), 0);
      Results results(m.env);
      const double past = optimum + 1e-4 * std::fabs(optimum);
      if (raised) {
        ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTLO, past), 0);
      }
      RunResult first;
      ASSERT_NO_FATAL_FAILURE(run_to_node_limit(m, results, &first));
      if (raised) {
        ASSERT_EQ(first.lpstat, kNodeLimitInfeasible);
        ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTLO, -1e75), 0);
      } else {
        ASSERT_EQ(first.lpstat, kNodeLimitFeasible);
        ASSERT_TRUE(first.objective < optimum - 1e-6 * std::fabs(optimum)) << first.objective;
        ASSERT_EQ(VRNsetdblparam(m.env, VRN_PARAM_CUTLO, past), 0);
      }
      const RunResult second = optimize(m, results);
      ASSERT_EQ(second.status, 0);
      const int pooled = VRNgetsolnpoolnumsolns(m.env, m.lp);
      if (!raised) {
        EXPECT_EQ(second.lpstat, kInfeasible);
        EXPECT_EQ(pooled, 0) << "pool solutions where no solution reaches the cutoff";
        continue;
      }
      EXPECT_TRUE(second.lpstat == kOptimal || second.lpstat == kOptimalTol) << second.lpstat;
      EXPECT_TRUE(near_optimum(second.objective, optimum)) << second.objective;
      const miptest::IncumbentCheck check =
          miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
      EXPECT_TRUE(check.feasible) << check.why;
      double bound = 0;
      ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
      EXPECT_GE(bound, optimum - 1e-6 * std::fabs(optimum)) << "a bound past the optimum";
    }
}

// On two threads (deterministic) the workers leave their nodes in the store:
// the second run moves the node LP to one of them and the workers go on.
TEST(ResumeLimits, ParallelSearchGoesOn) {
  MiplibModel m("misc03", [](VRNENVptr env) {
    log_every_node(env);
    VRNsetintparam(env, VRN_PARAM_THREADS, 2);
    VRNsetintparam(env, VRN_PARAM_PARALLELMODE, 1);
  });
  ASSERT_EQ(m.read, 0);
  Results results(m.env);
  RunResult first;
  ASSERT_NO_FATAL_FAILURE(run_to_node_limit(m, results, &first));
  const RunResult second = optimize(m, results);
  ASSERT_EQ(second.status, 0);
  expect_optimal_incumbent(m, second, "misc03");
  EXPECT_EQ(second.log.find("Presolve time"), std::string::npos) << second.log;
  EXPECT_GT(second.nodes, first.nodes);
}

// Populate at intensity 1 after an ordinary run that a node limit stopped
// goes to phase II on a new tree (presolve and root again); the pool's
// solutions hold on the model and none beats the optimum.
TEST(ResumeLimits, IntensityOnePopulateStartsANewTree) {
  MiplibModel m("bell5", log_every_node);
  ASSERT_EQ(m.read, 0);
  Results results(m.env);
  RunResult first;
  ASSERT_NO_FATAL_FAILURE(run_to_node_limit(m, results, &first));
  VRNsetintparam(m.env, VRN_PARAM_SOLNPOOLINTENSITY, 1);
  VRNsetintparam(m.env, VRN_PARAM_POPULATELIM, 3);
  ASSERT_EQ(VRNpopulate(m.env, m.lp), 0);
  const std::string log = results.take();
  EXPECT_EQ(log.find("Populate: phase I \n"), std::string::npos) << log;
  const size_t phase2 = log.find("\nPopulate: phase II \n");
  ASSERT_NE(phase2, std::string::npos) << log;
  EXPECT_NE(log.find("Root relaxation solution time", phase2), std::string::npos) << log;
  const std::vector<long long> lines = logged_nodes(log.substr(phase2));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), 0);
  const int n = VRNgetnumcols(m.env, m.lp), count = VRNgetsolnpoolnumsolns(m.env, m.lp);
  EXPECT_GE(count, 1);
  for (int k = 0; k < count; ++k) {
    std::vector<double> x(n);
    ASSERT_EQ(VRNgetsolnpoolx(m.env, m.lp, k, x.data(), 0, n - 1), 0);
    const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
    EXPECT_TRUE(c.feasible) << k << ": " << c.why;
    EXPECT_GE(c.objective, known_optimum("bell5") - 1e-6 * std::fabs(known_optimum("bell5")));
  }
}

// What drops the kept tree: a bound change of the model, advanced start off.
// The second run then presolves again and numbers its nodes from 0.
struct Fresh {
  const char *label;
  std::function<void(MiplibModel &)> between;
};

class ResumeDropped : public ::testing::TestWithParam<Fresh> {};

TEST_P(ResumeDropped, SecondRunStartsAfresh) {
  const Fresh &t = GetParam();
  MiplibModel m("bell5", log_every_node);
  ASSERT_EQ(m.read, 0);
  Results results(m.env);
  RunResult first;
  ASSERT_NO_FATAL_FAILURE(run_to_node_limit(m, results, &first));
  ASSERT_EQ(first.nodes, 50);
  t.between(m);
  const RunResult second = optimize(m, results);
  ASSERT_EQ(second.status, 0);
  expect_optimal_incumbent(m, second, "bell5");
  EXPECT_NE(second.log.find("Reduced MIP has"), std::string::npos) << t.label;
  const std::vector<long long> lines = logged_nodes(second.log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), 0) << t.label;
}

int accept_every_incumbent(VRNCENVptr, void *, int, void *, double, double *, int *isfeas, int *action) {
  *isfeas = 1;
  *action = 0;
  return 0;
}

// The kept tree goes on only in a run of the search method that made it: the
// traditional branch and cut after the dynamic search (set, or chosen by
// default because a control callback is installed) or the dynamic search
// after the traditional one starts afresh (presolve, root, nodes from 0); the
// same method, by default or set, takes the tree up.  Either way the run
// ends at the known optimum.
TEST(ResumeLimits, OnlyTheSameSearchMethodTakesTheTreeUp) {
  struct Case {
    const char *label;
    int first, second;   // VRN_PARAM_MIPSEARCH of the two runs
    bool callback;       // an incumbent callback for the second run
    bool goes_on;
  };
  const Case cases[] = {
      {"dynamic, then traditional", 0, 1, false, false},
      {"traditional, then dynamic", 1, 2, false, false},
      {"dynamic, then a control callback", 0, 0, true, false},
      {"traditional twice", 1, 1, false, true},
      {"default, then dynamic", 0, 2, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    MiplibModel m("bell5", log_every_node);
    ASSERT_EQ(m.read, 0);
    Results results(m.env);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPSEARCH, c.first), 0);
    RunResult first;
    ASSERT_NO_FATAL_FAILURE(run_to_node_limit(m, results, &first));
    ASSERT_EQ(first.nodes, 50);
    ASSERT_EQ(VRNsetintparam(m.env, VRN_PARAM_MIPSEARCH, c.second), 0);
    if (c.callback) {
      ASSERT_EQ(VRNsetincumbentcallbackfunc(m.env, accept_every_incumbent, nullptr), 0);
    }
    const RunResult second = optimize(m, results);
    ASSERT_EQ(second.status, 0);
    expect_optimal_incumbent(m, second, "bell5");
    EXPECT_EQ(second.log.find("Reduced MIP has") == std::string::npos, c.goes_on) << second.log;
    const std::vector<long long> lines = logged_nodes(second.log);
    ASSERT_FALSE(lines.empty());
    if (c.goes_on) {
      EXPECT_GE(lines.front(), 50);
      EXPECT_GT(second.nodes, 50);
    } else {
      EXPECT_EQ(lines.front(), 0);
    }
  }
}

// Fixes the first integer column whose known optimal value lies strictly
// inside its bounds at that value: a real change of the model that keeps the
// known optimum.
void fix_a_column_at_the_known_optimum(MiplibModel &m) {
  const int n = VRNgetnumcols(m.env, m.lp);
  const std::vector<double> x = miptest::known_solution(m.env, m.lp, "bell5");
  ASSERT_EQ(static_cast<int>(x.size()), n);
  std::vector<double> lb(n), ub(n);
  std::vector<char> ctype(n);
  ASSERT_EQ(VRNgetlb(m.env, m.lp, lb.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetub(m.env, m.lp, ub.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetctype(m.env, m.lp, ctype.data(), 0, n - 1), 0);
  for (int j = 0; j < n; ++j) {
    if (ctype[j] == 'C' || !(x[j] > lb[j] + 0.5 || x[j] < ub[j] - 0.5)) continue;
    const double v = std::round(x[j]);
    const char lu = 'B';
    ASSERT_EQ(VRNchgbds(m.env, m.lp, 1, &j, &lu, &v), 0);
    return;
  }
  FAIL() << "no integer column to fix";
}

INSTANTIATE_TEST_SUITE_P(
    Miplib, ResumeDropped,
    ::testing::Values(Fresh{"bound change", fix_a_column_at_the_known_optimum},
                      Fresh{"advanced start off",
                            [](MiplibModel &m) { VRNsetintparam(m.env, VRN_PARAM_ADVIND, 0); }}),
    [](const ::testing::TestParamInfo<Fresh> &i) {
      std::string s = i.param.label;
      for (char &c : s)
        if (c == ' ') c = '_';
      return s;
    });

}  // namespace
