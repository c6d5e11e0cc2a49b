// Solution polishing on MIPLIB 3 models: each polish-after condition and the
// polish time start polishing with their lines, the parameters are the same
// after the run, and the polished incumbent is feasible on the model as read,
// never worse than the one the search had when polishing started, and never
// better than the known optimum.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "mip_check.h"
#include "parallel_run.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using miptest::MiplibModel;

constexpr int kOptimal = 101, kOptimalWithinGap = 102, kNodeLimitFeasible = 105, kNodeLimitInfeasible = 106, kFailInfeasible = 110;

// The results channel collected.
struct Results {
  explicit Results(VRNENVptr env) {
    VRNCHANNELptr results = nullptr;
    VRNgetchannels(env, &results, nullptr, nullptr, nullptr);
    VRNaddfuncdest(env, results, &capture, &vtest::TextCapture::put);
  }
  vtest::TextCapture capture;
};

double known_optimum(const std::string &name) {
  double z = 0;
  EXPECT_TRUE(vtest::known_optimum("miplib3", name, &z)) << name;
  return z;
}

struct Outcome {
  int status = 0;
  int lpstat = 0;
  double objective = 1e75;
  std::string log;
  miptest::IncumbentCheck check;
};

// Solves the model under the settings, the MIP display at 1.
Outcome solve(const std::string &name, const std::function<void(VRNENVptr)> &settings) {
  MiplibModel m(name, settings);
  Outcome r;
  EXPECT_EQ(m.read, 0);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 1);
  Results results(m.env);
  r.status = VRNmipopt(m.env, m.lp);
  r.lpstat = VRNgetstat(m.env, m.lp);
  r.log = results.capture.text;
  if (VRNgetobjval(m.env, m.lp, &r.objective) == 0) {
    r.check = miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
  }
  return r;
}

// The start conditions: each one stops the search where it is met, prints its
// line and polishing goes on to the ordinary limits, here to the optimum.
struct Trigger {
  const char *label;
  const char *model;
  std::function<void(VRNENVptr)> set;
  const char *reason;
};

class PolishAfter : public ::testing::TestWithParam<Trigger> {};

TEST_P(PolishAfter, StartsPolishingWithItsLineAndReachesTheOptimum) {
  const Trigger &t = GetParam();
  const Outcome r = solve(t.model, t.set);
  ASSERT_EQ(r.status, 0);
  const std::string line = std::string("\nStarting condition for polishing reached") + t.reason +
                           ".\nStarting solution polishing.\n\n";
  EXPECT_NE(r.log.find(line), std::string::npos) << r.log;
  EXPECT_EQ(r.lpstat, kOptimal);
  ASSERT_TRUE(r.check.feasible) << r.check.why;
  const double z = known_optimum(t.model);
  EXPECT_NEAR(r.objective, z, 1e-6 * std::max(1.0, std::fabs(z)));
  EXPECT_NEAR(r.check.objective, r.objective, 1e-6 * std::max(1.0, std::fabs(z)));
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, PolishAfter,
    ::testing::Values(
        Trigger{"nodes", "p0033", [](VRNENVptr e) { VRNsetlongparam(e, VRN_PARAM_POLISHAFTERNODE, 3); },
                " (PolishAfterNode)"},
        Trigger{"solutions", "p0282", [](VRNENVptr e) { VRNsetlongparam(e, VRN_PARAM_POLISHAFTERINTSOL, 1); },
                " (PolishAfterIntSol)"},
        Trigger{"gap", "p0282", [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTEREPGAP, 0.9); },
                " (PolishAfterEpGap, PolishAfterEpAGap)"},
        Trigger{"absgap", "p0282", [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTEREPAGAP, 1e9); },
                " (PolishAfterEpGap, PolishAfterEpAGap)"},
        Trigger{"time", "p0282", [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTERTIME, 0.0); },
                " (PolishAfterTime)"},
        Trigger{"dettime", "p0282", [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTERDETTIME, 0.0); },
                " (PolishAfterDetTime)"}),
    [](const ::testing::TestParamInfo<Trigger> &i) { return std::string(i.param.label); });

// The parameters polishing changes while it runs, as they stand (hidden
// ones by number: 2089 the population sub-MIP frequency, 2116 the checkpoint
// step, 2133 the search's iteration budget, 2120 the polish effort factor);
// `same` expects them as they stood when taken.
struct PolishParameters {
  static constexpr int longs[] = {VRN_PARAM_POLISHAFTERNODE, VRN_PARAM_POLISHAFTERINTSOL, VRN_PARAM_NODELIM,
                                  VRN_PARAM_INTSOLLIM, VRN_PARAM_RINSHEUR, VRN_PARAM_MIPINTERVAL, 2089, 2116, 2133};
  static constexpr int doubles[] = {VRN_PARAM_POLISHTIME, VRN_PARAM_POLISHAFTEREPGAP, VRN_PARAM_POLISHAFTEREPAGAP,
                                    VRN_PARAM_POLISHAFTERTIME, VRN_PARAM_POLISHAFTERDETTIME, VRN_PARAM_EPGAP,
                                    VRN_PARAM_EPAGAP, VRN_PARAM_TILIM, VRN_PARAM_DETTILIM, 2120};
  explicit PolishParameters(VRNENVptr env) {
    for (int p : longs) {
      VRNLONG v = 0;
      EXPECT_EQ(VRNgetlongparam(env, p, &v), 0);
      lv.push_back(v);
    }
    for (int p : doubles) {
      double v = 0;
      EXPECT_EQ(VRNgetdblparam(env, p, &v), 0);
      dv.push_back(v);
    }
  }
  void same(VRNENVptr env) const {
    const PolishParameters now(env);
    for (size_t k = 0; k < std::size(longs); ++k) EXPECT_EQ(now.lv[k], lv[k]) << "parameter " << longs[k];
    for (size_t k = 0; k < std::size(doubles); ++k) EXPECT_EQ(now.dv[k], dv[k]) << "parameter " << doubles[k];
  }
  std::vector<long long> lv;
  std::vector<double> dv;
};

// The best integer objective the log shows before polishing starts: the
// incumbents found before the search and the Best Integer column of the node
// lines (printed "%c%6lld%c%5lld %19s %13s ...": the column starts at 34).
double best_before_polishing(const std::string &log) {
  const size_t start = log.find("\nStarting condition for polishing reached");
  std::istringstream in(log.substr(0, start));
  std::string line;
  double best = 1e75;
  const std::string found = "Found incumbent of value ";
  while (std::getline(in, line)) {
    if (line.compare(0, found.size(), found) == 0) {
      best = std::min(best, std::strtod(line.c_str() + found.size(), nullptr));
      continue;
    }
    if (line.size() < 47 || !std::isdigit(static_cast<unsigned char>(line[6]))) continue;
    const std::string column = line.substr(34, 13);
    if (column.find_first_not_of(' ') == std::string::npos) continue;
    char *end = nullptr;
    const double v = std::strtod(column.c_str(), &end);
    if (end != column.c_str()) best = std::min(best, v);
  }
  return best;
}

// The highest node number of the node lines before polishing starts; -1 none.
long long last_node_before_polishing(const std::string &log) {
  std::istringstream in(log.substr(0, log.find("\nStarting condition for polishing reached")));
  std::string line;
  long long last = -1;
  while (std::getline(in, line))
    if (line.size() >= 47 && std::isdigit(static_cast<unsigned char>(line[6])))
      last = std::max(last, std::strtoll(line.substr(1, 6).c_str(), nullptr, 10));
  return last;
}

// Each polish-after condition on one and on four threads (deterministic):
// the polishing line, the optimum reached with an incumbent that holds on the
// model as read and is no worse than the best one before polishing, every
// parameter as the user set it afterwards, and a rerun that repeats exactly.
// The node count stops the search at that count on any thread count: the
// node lines before polishing end at node count - 1 (every node logged).
struct ThreadedTrigger {
  const char *label;
  const char *model;
  int threads;
  std::function<void(VRNENVptr)> set;
  const char *reason;
  long long stop_nodes = -1;   // the nodes of the search before polishing; -1 not checked
};

class PolishAfterThreads : public ::testing::TestWithParam<ThreadedTrigger> {};

TEST_P(PolishAfterThreads, PolishesRestoresAndRepeats) {
  const ThreadedTrigger &t = GetParam();
  const std::string model = t.model;
  const auto settings = [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, t.threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    VRNsetlongparam(e, VRN_PARAM_MIPINTERVAL, 1);
    t.set(e);
  };
  const auto run = [&]() {
    const miptest::HangGuard guard(900, "the polishing run of " + model);
    MiplibModel m(model, settings);
    const PolishParameters before(m.env);
    const miptest::RunOutcome r = miptest::capture_run(m, [&] { miptest::expect_known_optimum(m, model); });
    before.same(m.env);
    return r;
  };
  const miptest::RunOutcome first = run();
  const std::string line = std::string("\nStarting condition for polishing reached") + t.reason +
                           ".\nStarting solution polishing.\n\n";
  ASSERT_NE(first.log.find(line), std::string::npos) << first.log;
  if (t.threads > 1) {
    EXPECT_NE(first.log.find("Parallel mode: deterministic, using up to " + std::to_string(t.threads) + " threads.\n"),
              std::string::npos);
  }
  if (t.stop_nodes >= 0) {
    EXPECT_EQ(last_node_before_polishing(first.log), t.stop_nodes - 1) << first.log;
  }
  const double before = best_before_polishing(first.log);
  ASSERT_LT(before, 1e75) << first.log;
  EXPECT_LE(first.objective, before + 1e-6);
  const miptest::RunOutcome again = run();
  miptest::expect_same_run(again, first);
}

// The conditions on `model` at each thread count.  stein27 stops at each
// condition well inside its search; p0282 (fifteen nodes in all) at its first
// nodes or incumbents.
std::vector<ThreadedTrigger> threaded_triggers(const char *model, std::initializer_list<int> thread_counts) {
  const bool stein = std::string(model) == "stein27";
  const long long stop = stein ? 20 : 3;
  const long long solutions = stein ? 2 : 1;
  const double gap = stein ? 0.2 : 0.9, absgap = stein ? 4.0 : 1e9, dettime = stein ? 10.0 : 0.0;
  std::vector<ThreadedTrigger> rows;
  for (int threads : thread_counts) {
    rows.push_back({"nodes", model, threads,
                    [stop](VRNENVptr e) { VRNsetlongparam(e, VRN_PARAM_POLISHAFTERNODE, stop); }, " (PolishAfterNode)",
                    stop});
    rows.push_back({"solutions", model, threads,
                    [solutions](VRNENVptr e) { VRNsetlongparam(e, VRN_PARAM_POLISHAFTERINTSOL, solutions); },
                    " (PolishAfterIntSol)"});
    rows.push_back({"gap", model, threads, [gap](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTEREPGAP, gap); },
                    " (PolishAfterEpGap, PolishAfterEpAGap)"});
    rows.push_back({"absgap", model, threads,
                    [absgap](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTEREPAGAP, absgap); },
                    " (PolishAfterEpGap, PolishAfterEpAGap)"});
    rows.push_back({"time", model, threads, [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTERTIME, 0.0); },
                    " (PolishAfterTime)"});
    rows.push_back({"dettime", model, threads,
                    [dettime](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTERDETTIME, dettime); },
                    " (PolishAfterDetTime)"});
  }
  return rows;
}

std::string threaded_name(const ::testing::TestParamInfo<ThreadedTrigger> &i) {
  return std::string(i.param.label) + "_" + std::to_string(i.param.threads) + "threads";
}

// On stein27 each row takes from five to fifteen seconds: those rows run by
// hand.  p0282 takes a few seconds a row at four threads; at one thread the
// conditions are those of PolishAfter above.
// p0282 closes at its root since the presolve's dual-bound reductions: its
// node row is p0033's.
std::vector<ThreadedTrigger> quick_threaded_triggers() {
  std::vector<ThreadedTrigger> rows;
  for (const ThreadedTrigger &r : threaded_triggers("p0282", {4}))
    if (std::string(r.label) != "nodes") rows.push_back(r);
  for (const ThreadedTrigger &r : threaded_triggers("p0033", {4}))
    if (std::string(r.label) == "nodes") rows.push_back(r);
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Conditions, PolishAfterThreads, ::testing::ValuesIn(quick_threaded_triggers()), threaded_name);
INSTANTIATE_TEST_SUITE_P(Long, PolishAfterThreads, ::testing::ValuesIn(threaded_triggers("stein27", {1, 4})),
                         threaded_name);

// Every parameter polishing touches is as the user set it after the run.
// Polishing goes on to the ordinary limits, here the user's gap of 1e-3: the
// run ends optimal or within that gap of the known optimum.
TEST(Polish, ParametersAreTheSameAfterTheRun) {
  MiplibModel m("p0282", [](VRNENVptr e) {
    VRNsetlongparam(e, VRN_PARAM_POLISHAFTERNODE, 3);
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 1000000);
    VRNsetdblparam(e, VRN_PARAM_EPGAP, 1e-3);
  });
  ASSERT_EQ(m.read, 0);
  const PolishParameters before(m.env);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const int stat = VRNgetstat(m.env, m.lp);
  EXPECT_TRUE(stat == kOptimal || stat == kOptimalWithinGap) << stat;
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  const double optimum = known_optimum("p0282");
  EXPECT_GE(z, optimum - 1e-6 * std::fabs(optimum));
  EXPECT_LE(z, optimum + 1e-3 * std::fabs(optimum));
  const miptest::IncumbentCheck check =
      miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
  EXPECT_TRUE(check.feasible) << check.why;
  before.same(m.env);
}

// Polishing takes the stopped search up where it stood instead of starting
// again from the root: the root relaxation is solved once, the node lines
// after the polishing line go on from the node count the search stopped at,
// and the run's node count is what the log shows, on one and four threads.
class PolishContinues : public ::testing::TestWithParam<int> {};

TEST_P(PolishContinues, FromTheNodeTheSearchStoppedAt) {
  const int threads = GetParam();
  constexpr long long stop = 20;
  MiplibModel m("stein27", [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetlongparam(e, VRN_PARAM_MIPINTERVAL, 1);
    VRNsetlongparam(e, VRN_PARAM_POLISHAFTERNODE, stop);
  });
  ASSERT_EQ(m.read, 0);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 2);
  Results results(m.env);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  const std::string &log = results.capture.text;
  EXPECT_EQ(VRNgetstat(m.env, m.lp), kOptimal);
  miptest::expect_known_optimum(m, "stein27");
  const size_t start = log.find("\nStarting condition for polishing reached (PolishAfterNode).\n");
  ASSERT_NE(start, std::string::npos) << log;
  const std::string root = "Root relaxation solution time";
  EXPECT_NE(log.find(root), std::string::npos) << log;
  EXPECT_EQ(log.find(root, start), std::string::npos) << log;
  EXPECT_EQ(last_node_before_polishing(log), stop - 1) << log;
  // The node lines of polishing: numbers from the stop on, the last one the
  // run's node count less one.
  std::istringstream in(log.substr(start));
  std::string line;
  long long first = -1, last = -1;
  while (std::getline(in, line)) {
    if (line.size() < 47 || !std::isdigit(static_cast<unsigned char>(line[6]))) continue;
    const long long node = std::strtoll(line.substr(1, 6).c_str(), nullptr, 10);
    if (first < 0) first = node;
    last = std::max(last, node);
  }
  ASSERT_GE(first, 0) << log;
  EXPECT_GE(first, stop) << log;
  EXPECT_EQ(last, static_cast<long long>(VRNgetnodecnt(m.env, m.lp)) - 1) << log;
}

// The ordinary node limit ends polishing counted over both searches: the
// search stops at 10 nodes, polishing at 30 in all, with a feasible
// incumbent no better than the optimum.
TEST_P(PolishContinues, NodeLimitCountsBothSearches) {
  const int threads = GetParam();
  MiplibModel m("stein27", [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetlongparam(e, VRN_PARAM_POLISHAFTERNODE, 10);
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 30);
  });
  ASSERT_EQ(m.read, 0);
  const PolishParameters before(m.env);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), kNodeLimitFeasible);
  EXPECT_EQ(VRNgetnodecnt(m.env, m.lp), 30);
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_GE(z, known_optimum("stein27") - 1e-6);
  const miptest::IncumbentCheck check =
      miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
  EXPECT_TRUE(check.feasible) << check.why;
  before.same(m.env);
}

INSTANTIATE_TEST_SUITE_P(Threads, PolishContinues, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return std::to_string(i.param) + "threads";
                         });

// Polishing takes up searches that did not stop between two nodes of the
// tree, without solving the root relaxation again: one stopped inside the
// processing of the root (the polish-after deterministic time met in the root
// cut loop), which polishing continues at its root node, and a parallel
// search that ended with its open nodes within the gap, continued from them.
// The root relaxation line comes once, before polishing, and so does the
// probing line; polishing reaches the known optimum, every parameter is as
// set afterwards, and a rerun repeats exactly.
struct RootStop {
  const char *label;
  const char *model;
  int threads;
  std::function<void(VRNENVptr)> set;
  const char *reason;
  long long first_node;   // the first node line of polishing
};

class PolishTakesUp : public ::testing::TestWithParam<RootStop> {};

TEST_P(PolishTakesUp, WithoutSolvingTheRootAgain) {
  const RootStop &t = GetParam();
  const std::string model = t.model;
  const auto run = [&]() {
    const miptest::HangGuard guard(900, "the polishing run of " + model);
    MiplibModel m(model, [&](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, t.threads);
      VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
      VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
      VRNsetlongparam(e, VRN_PARAM_MIPINTERVAL, 1);
      t.set(e);
    });
    const PolishParameters before(m.env);
    const miptest::RunOutcome r = miptest::capture_run(m, [&] { miptest::expect_known_optimum(m, model); });
    before.same(m.env);
    return r;
  };
  const miptest::RunOutcome first = run();
  const std::string &log = first.log;
  const size_t start = log.find(std::string("\nStarting condition for polishing reached") + t.reason + ".\n");
  ASSERT_NE(start, std::string::npos) << log;
  for (const std::string line : {"Root relaxation solution time", "Probing time"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find(line, start), std::string::npos) << line << "\n" << log;
  }
  std::istringstream in(log.substr(start));
  std::string line;
  long long node = -1;
  while (node < 0 && std::getline(in, line))
    if (line.size() >= 47 && std::isdigit(static_cast<unsigned char>(line[6])))
      node = std::strtoll(line.substr(1, 6).c_str(), nullptr, 10);
  EXPECT_EQ(node, t.first_node) << log;
  miptest::expect_same_run(run(), first);
}

// The polish-after deterministic time of 5 ticks falls in the root of
// stein27 and of p0282 alike; stein27's runs take ten seconds and more: its
// rows run by hand, p0282's stay.
std::vector<RootStop> in_the_root(const char *model) {
  const auto stop = [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTERDETTIME, 5.0); };
  return {RootStop{"in_the_root", model, 1, stop, " (PolishAfterDetTime)", 0},
          RootStop{"in_the_root_4threads", model, 4, stop, " (PolishAfterDetTime)", 0}};
}

std::vector<RootStop> quick_stops() {
  std::vector<RootStop> rows = in_the_root("p0282");
  rows.push_back({"within_the_gap", "stein27", 4,
                  [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHAFTEREPAGAP, 4.0); },
                  " (PolishAfterEpGap, PolishAfterEpAGap)", 1});
  return rows;
}

std::string stop_name(const ::testing::TestParamInfo<RootStop> &i) {
  return std::string(i.param.label) + "_" + i.param.model;
}

INSTANTIATE_TEST_SUITE_P(Stops, PolishTakesUp, ::testing::ValuesIn(quick_stops()), stop_name);
INSTANTIATE_TEST_SUITE_P(Long, PolishTakesUp, ::testing::ValuesIn(in_the_root("stein27")), stop_name);

// The polish time after a node-limit stop: the capitalised status text, the
// time line, and an incumbent that is feasible and no worse than the one the
// node limit left.
TEST(Polish, PolishTimeAfterANodeLimitKeepsOrImprovesTheIncumbent) {
  const auto limited = [](VRNENVptr e) { VRNsetlongparam(e, VRN_PARAM_NODELIM, 2); };
  const Outcome before = solve("fixnet6", limited);
  ASSERT_EQ(before.status, 0);
  ASSERT_EQ(before.lpstat, kNodeLimitFeasible);
  const Outcome r = solve("fixnet6", [&](VRNENVptr e) {
    limited(e);
    VRNsetdblparam(e, VRN_PARAM_POLISHTIME, 2.0);
  });
  ASSERT_EQ(r.status, 0);
  char text[512];
  int st = 0;
  VRNENVptr env = VRNopenVIRNO(&st);
  ASSERT_NE(env, nullptr);
  ASSERT_NE(VRNgetstatstring(env, kNodeLimitFeasible, text), nullptr);
  VRNcloseVIRNO(&env);
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  EXPECT_NE(r.log.find(std::string("\n") + text + ".\nSpending an additional 2 seconds polishing solution.\n\n"),
            std::string::npos)
      << r.log;
  // Polishing either proves the optimum or runs out of its time, which
  // reports the status that started it.
  EXPECT_TRUE(r.lpstat == kOptimal || r.lpstat == kNodeLimitFeasible) << r.lpstat;
  ASSERT_TRUE(r.check.feasible) << r.check.why;
  EXPECT_LE(r.objective, before.objective + 1e-6);
  EXPECT_GE(r.objective, known_optimum("fixnet6") - 1e-6);
}

// Stops that leave nothing to polish: an optimal stop never starts polishing,
// and without a solution a positive polish time gives 110 with its line.
TEST(Polish, OptimalStopNeverPolishes) {
  const Outcome r = solve("p0033", [](VRNENVptr e) { VRNsetdblparam(e, VRN_PARAM_POLISHTIME, 5.0); });
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.lpstat, kOptimal);
  EXPECT_EQ(r.log.find("polishing"), std::string::npos) << r.log;
}

TEST(Polish, NoSolutionToPolish) {
  // Node limit 0 stops at the root before any solution; the heuristics are off.
  const auto settings = [](VRNENVptr e) {
    VRNsetlongparam(e, VRN_PARAM_NODELIM, 0);
    VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
  };
  const Outcome plain = solve("p0282", settings);
  ASSERT_EQ(plain.status, 0);
  if (plain.lpstat != kNodeLimitInfeasible) GTEST_SKIP() << "a solution was found at the root";
  const Outcome r = solve("p0282", [&](VRNENVptr e) {
    settings(e);
    VRNsetdblparam(e, VRN_PARAM_POLISHTIME, 1.0);
  });
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.lpstat, kFailInfeasible);
  EXPECT_NE(r.log.find("\nPolishing requested, but no solution to polish.\n\n"), std::string::npos) << r.log;
}

}  // namespace
