// Node and iteration counts of a search that restarts (a new search on the
// problem presolved again): the passes of one call
// count as one run.  At node display interval 1 every node processed prints
// its line, so the test counts the nodes of each pass from the log itself:
// node numbers and iteration counts never go back after a restart, the node
// count and MIP iterations reported cover every pass, and a node limit holds
// for the nodes of all passes together.  The runs (one thread, and four
// threads in the deterministic parallel mode) reach the optimum of
// optima.tsv, incumbents checked on the model as read, and repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mip/node/callback_invoke.h"
#include "mip/records/object.h"
#include "mip/records/search_record.h"
#include "mip/search/sequential.h"
#include "mip_check.h"
#include "parallel_run.h"
#include "problem/model/problem_record.h"
#include "runtime/env.h"
#include "test_support.h"
#include "text_pattern.h"
#include "virnolib.h"

namespace {

// The searches of this program hand their trees to their workers right after
// the root (a search of several threads otherwise works a small tree on its
// own thread first): the passes of the parallel search, their node lines and
// their restarts past a root are what the four-thread cases count.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

using Outcome = miptest::RunOutcome;

// The node lines of one pass of the search: the log from one search's
// "MIP search method" line to the next (a restart of the search presolves
// again without announcing it, and the node log of a later pass prints no
// header of its own, but every pass's search names its method).
struct Pass {
  std::vector<long long> numbers;   // node numbers of the lines of processed nodes
  std::vector<double> iterations;   // their ItCnt column
  std::vector<long long> elsewhere; // node numbers of incumbent lines found elsewhere
};

std::vector<Pass> passes_of(const std::string &log) {
  static const vtest::TextPattern node(R"(^[ *] *([0-9]+)(\+?) +[0-9]+ )");
  static const std::string marker = "MIP search method: ";
  std::vector<Pass> out(1);
  bool opened = false;  // the first search opens the first pass
  std::istringstream in(log);
  std::string line;
  std::vector<std::string> m;
  while (std::getline(in, line)) {
    if (line.rfind(marker, 0) == 0) {
      if (opened) out.emplace_back();
      opened = true;
      continue;
    }
    if (!node.search(line, &m)) continue;
    const long long number = std::stoll(m[1]);
    if (!m[2].empty()) {
      out.back().elsewhere.push_back(number);
      continue;
    }
    // The root shows node 0 more than once: its line before the cut rounds,
    // a line per round, then its line as the search processes it.  They are
    // one processed node.
    if (number == 0 && !out.back().numbers.empty() && out.back().numbers.back() == 0) continue;
    out.back().numbers.push_back(number);
    // ItCnt: the 8 columns after node, left and the three 19/13/13 wide ones.
    const std::string its = line.size() >= 70 ? line.substr(62, 8) : std::string();
    out.back().iterations.push_back(its.find_first_not_of(' ') == std::string::npos ? -1.0 : std::stod(its));
  }
  return out;
}

struct RunCounts {
  Outcome out;
  long long iterations = 0;   // VRNgetmipitcnt
};

struct Case {
  std::string model;
  int threads;
  bool small_checkpoint;   // MIPSEARCH 2 with checkpoint step 20 (hidden parameter 2116)
  bool limit_run;          // the node limit falls in a later pass (at 4 threads on 10teams a limit
                           // moves the restart, and the pass after it closes the model in a few nodes)
  bool depth_first = false;   // depth first without backtracking tolerance (every node is taken
                              // from the store, so the nodes near the bound get full cut rounds)
};

std::string name_of(const Case &c) {
  return c.model + " at " + std::to_string(c.threads) + " threads" + (c.small_checkpoint ? ", checkpoint 20" : "");
}

// The test log names a case as the messages do (not as the bytes of the record).
void PrintTo(const Case &c, std::ostream *os) { *os << name_of(c); }

void settings(const Case &c, VRNENVptr e, long long node_limit) {
  VRNsetintparam(e, VRN_PARAM_THREADS, c.threads);
  VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
  VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
  VRNsetlongparam(e, VRN_PARAM_MIPINTERVAL, 1);
  if (c.small_checkpoint) {
    VRNsetintparam(e, VRN_PARAM_MIPSEARCH, 2);
    VRNsetlongparam(e, 2116, 20);
    // Symmetry off: orbital branching on misc03's integer orbits closes its
    // tree at four threads before the checkpoint.
    VRNsetintparam(e, VRN_PARAM_SYMMETRY, 0);
    // Gomory cuts and the cut rows at levels the user fixes: the passes
    // after a restart would otherwise cut harder, and misc03's pass after its
    // first restart would close at its root with no node lines to count.
    VRNsetintparam(e, VRN_PARAM_FRACCUTS, 1);
    VRNsetintparam(e, 2135, 1);
  }
  if (c.depth_first) {
    VRNsetintparam(e, VRN_PARAM_NODESEL, 0);
    VRNsetdblparam(e, VRN_PARAM_BTTOL, 0);
  }
  if (node_limit > 0) VRNsetlongparam(e, VRN_PARAM_NODELIM, node_limit);
}

// The run to its end, checked against optima.tsv.
RunCounts solve_to_optimum(const Case &c) {
  const miptest::HangGuard guard(900, "the solve of " + c.model);
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) { settings(c, e, 0); });
  RunCounts r;
  r.out = miptest::capture_run(m, [&] { miptest::expect_known_optimum(m, c.model); });
  r.iterations = VRNgetmipitcnt(m.env, m.lp);
  return r;
}

// The run stopped by a node limit: the status, and an incumbent (when there
// is one) feasible in the model and not better than the known optimum.
RunCounts solve_to_node_limit(const Case &c, long long limit) {
  const miptest::HangGuard guard(900, "the solve of " + c.model);
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) { settings(c, e, limit); });
  RunCounts r;
  r.out = miptest::capture_run(m, [&] {
    ASSERT_EQ(m.read, 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const int st = VRNgetstat(m.env, m.lp);
    // 105: node limit with an incumbent, 106: without.
    ASSERT_TRUE(st == 105 || st == 106) << st;
    if (st != 105) return;
    double optimum = 0, z = 0, epint = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    VRNgetdblparam(m.env, VRN_PARAM_EPINT, &epint);
    const double sense = VRNgetobjsen(m.env, m.lp);
    EXPECT_GE(sense * z, sense * optimum - 1e-6 * std::max(1.0, std::fabs(optimum)));
    const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), epint);
    EXPECT_TRUE(check.feasible) << check.why;
  });
  r.iterations = VRNgetmipitcnt(m.env, m.lp);
  return r;
}

// Passes after the first that processed nodes, each after a pass with nodes
// of its own: the search restarted past a root.
int restarts_past_root(const std::vector<Pass> &p) {
  int n = 0;
  for (size_t k = 1; k < p.size(); ++k) n += !p[k - 1].numbers.empty() && !p[k].numbers.empty();
  return n;
}

long long node_lines(const std::vector<Pass> &p) {
  long long n = 0;
  for (const Pass &pass : p) n += static_cast<long long>(pass.numbers.size());
  return n;
}

// Node numbers rise line by line over all passes (an incumbent line found
// elsewhere never shows a number below the node lines before it), ItCnt never
// goes back from one line to the next (in a parallel pass neither, where the
// lines come from the workers), and the node count and MIP iterations
// reported cover every pass.
void expect_counts_over_all_passes(const RunCounts &r, const std::string &what) {
  const std::vector<Pass> p = passes_of(r.out.log);
  long long last = -1;
  double its = -1;
  for (size_t k = 0; k < p.size(); ++k) {
    for (long long e : p[k].elsewhere) EXPECT_GE(e, last) << what << ", pass " << k;
    for (size_t i = 0; i < p[k].numbers.size(); ++i) {
      EXPECT_GT(p[k].numbers[i], last) << what << ", pass " << k << ", line " << i;
      last = p[k].numbers[i];
      if (p[k].iterations[i] < 0) continue;
      EXPECT_GE(p[k].iterations[i], its) << what << ", pass " << k << ", node " << last;
      its = std::max(its, p[k].iterations[i]);
    }
  }
  EXPECT_GE(r.out.nodes, node_lines(p)) << what;
  EXPECT_GE(r.out.nodes, last + 1) << what;
  EXPECT_GE(static_cast<double>(r.iterations), its) << what;
}

class RestartCounts : public ::testing::TestWithParam<Case> {};

// A run that restarts past its root: the counts over all passes, reruns
// identical; then the run with a node limit a few nodes beyond the nodes of
// the passes up to the first restart past a root restarts as well and stops
// at the limit with no more nodes, over all passes, than the limit.
TEST_P(RestartCounts, NodesAndLimitsCountOverAllPasses) {
  const Case c = GetParam();
  const std::string what = name_of(c);
  const RunCounts first = solve_to_optimum(c);
  ASSERT_FALSE(::testing::Test::HasFailure()) << what;
  const std::vector<Pass> p = passes_of(first.out.log);
  ASSERT_GE(restarts_past_root(p), 1) << what << "\n" << first.out.log;
  expect_counts_over_all_passes(first, what);
  miptest::expect_same_run(solve_to_optimum(c).out, first.out);
  if (!c.limit_run) return;

  // The first pass that searched past its root and restarted.
  size_t k = 0;
  while (!(k + 1 < p.size() && !p[k].numbers.empty() && !p[k + 1].numbers.empty())) ++k;
  long long before = 0;
  for (size_t i = 0; i <= k; ++i) before += static_cast<long long>(p[i].numbers.size());
  const long long limit = before + 10;
  const RunCounts limited = solve_to_node_limit(c, limit);
  ASSERT_FALSE(::testing::Test::HasFailure()) << what;
  const std::vector<Pass> q = passes_of(limited.out.log);
  ASSERT_GE(restarts_past_root(q), 1) << what << ", node limit " << limit << "\n" << limited.out.log;
  expect_counts_over_all_passes(limited, what + ", node limit " + std::to_string(limit));
  EXPECT_LE(node_lines(q), limit) << what << "\n" << limited.out.log;
  EXPECT_LE(limited.out.nodes, limit) << what;
  miptest::expect_same_run(solve_to_node_limit(c, limit).out, limited.out);
}

// What the informational callback read at the search's progress points: the
// calling thread, the node count and the MIP iterations, each item in its
// int and its long form.
struct CountsSeen {
  struct Point {
    int thread;
    long long nodes, iterations;
  };
  std::vector<Point> points;
  std::string fault;   // the first item that could not be read, or whose two forms differ
};

int record_counts(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  if (wherefrom != VRN_CALLBACK_MIP) return 0;
  auto *seen = static_cast<CountsSeen *>(handle);
  int nodes = -1, iterations = -1, thread = -1;
  VRNLONG nodes_long = -1, iterations_long = -1;
  if (VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT, &nodes) ||
      VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_NODE_COUNT_LONG, &nodes_long) ||
      VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_MIP_ITERATIONS, &iterations) ||
      VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_MIP_ITERATIONS_LONG, &iterations_long) ||
      VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_MY_THREAD_NUM, &thread)) {
    if (seen->fault.empty()) seen->fault = "an item not answered";
    return 0;
  }
  if ((nodes != nodes_long || iterations != iterations_long) && seen->fault.empty())
    seen->fault = "int and long forms differ";
  seen->points.push_back({thread, nodes_long, iterations_long});
  return 0;
}

class RestartCallbackCounts : public ::testing::TestWithParam<Case> {};

// The node count and MIP iterations that the informational callback reads
// count over every pass of a restarting search, as the node log and the
// problem's counts do: on each thread the node count and the iterations never
// go back (after a restart neither; a worker of the parallel search reads the
// search's counts as its exchanges merged them); the
// node count reaches beyond the nodes the passes before the last one
// processed, and neither exceeds what the run reports at its end.
TEST_P(RestartCallbackCounts, CallbackCountsCoverEveryPass) {
  const Case c = GetParam();
  const std::string what = name_of(c);
  const miptest::HangGuard guard(900, "the solve of " + c.model);
  CountsSeen seen;
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
    settings(c, e, 0);
    VRNsetinfocallbackfunc(e, record_counts, &seen);
  });
  RunCounts r;
  r.out = miptest::capture_run(m, [&] { miptest::expect_known_optimum(m, c.model); });
  r.iterations = VRNgetmipitcnt(m.env, m.lp);
  ASSERT_FALSE(::testing::Test::HasFailure()) << what;
  EXPECT_TRUE(seen.fault.empty()) << what << ": " << seen.fault;
  const std::vector<Pass> p = passes_of(r.out.log);
  ASSERT_GE(restarts_past_root(p), 1) << what << "\n" << r.out.log;
  ASSERT_FALSE(seen.points.empty()) << what;
  std::vector<std::pair<long long, long long>> last_of_thread;
  long long most_nodes = -1, most_iterations = -1;
  for (const CountsSeen::Point &q : seen.points) {
    ASSERT_GE(q.thread, 0) << what;
    if (static_cast<size_t>(q.thread) >= last_of_thread.size()) last_of_thread.resize(q.thread + 1, {-1, -1});
    auto &last = last_of_thread[static_cast<size_t>(q.thread)];
    EXPECT_GE(q.nodes, last.first) << what << ", thread " << q.thread;
    EXPECT_GE(q.iterations, last.second) << what << ", thread " << q.thread;
    last = {q.nodes, q.iterations};
    most_nodes = std::max(most_nodes, q.nodes);
    most_iterations = std::max(most_iterations, q.iterations);
  }
  size_t k = p.size();
  while (k > 0 && p[k - 1].numbers.empty()) --k;
  ASSERT_GE(k, 2u) << what;
  long long earlier = 0;
  for (size_t i = 0; i + 1 < k; ++i) earlier += static_cast<long long>(p[i].numbers.size());
  EXPECT_GT(most_nodes, earlier) << what;
  EXPECT_LE(most_nodes, r.out.nodes) << what;
  EXPECT_LE(most_iterations, r.iterations) << what;
}

// A call that takes up the search a node limit left and then restarts: its
// node limit and iteration budget (hidden 2133) count the nodes and
// iterations of this call only, over all its passes, not those of the call
// before.  The first call stops before the first restart past a root of the
// uninterrupted run; the second gets a limit beyond the nodes (or a budget
// beyond the iterations) of the uninterrupted run up to that restart, so that
// it restarts before the limit is reached.
TEST(RestartCountsOfAContinuedCall, LimitsCountFromTheCallThatTakesTheSearchUp) {
  constexpr long long kNoLimit = 9223372036800000000LL;
  const Case c{"misc03", 1, true, false};
  const RunCounts whole = solve_to_optimum(c);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::vector<Pass> p = passes_of(whole.out.log);
  size_t k = 0;
  while (!(k + 1 < p.size() && !p[k].numbers.empty() && !p[k + 1].numbers.empty())) {
    ++k;
    ASSERT_LT(k, p.size()) << whole.out.log;
  }
  long long before = 0;
  for (size_t i = 0; i <= k; ++i) before += static_cast<long long>(p[i].numbers.size());
  const double its_before = *std::max_element(p[k].iterations.begin(), p[k].iterations.end());
  ASSERT_GE(before, 4);
  struct Limit {
    const char *what;
    long long nodes;        // VRN_PARAM_NODELIM of the second call
    long long iterations;   // hidden 2133 of the second call
  };
  const Limit limits[] = {{"node limit", before + 10, kNoLimit},
                          {"iteration budget", kNoLimit, static_cast<long long>(its_before) + 200}};
  for (const Limit &l : limits) {
    SCOPED_TRACE(l.what);
    const miptest::HangGuard guard(900, "the solves of misc03");
    miptest::MiplibModel m(c.model, [&](VRNENVptr e) { settings(c, e, before / 2); });
    RunCounts first;
    first.out = miptest::capture_run(m, [&] {
      ASSERT_EQ(m.read, 0);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    });
    first.iterations = VRNgetmipitcnt(m.env, m.lp);
    ASSERT_TRUE(first.out.status == 105 || first.out.status == 106) << first.out.status;
    ASSERT_EQ(first.out.nodes, before / 2);
    ASSERT_EQ(restarts_past_root(passes_of(first.out.log)), 0) << first.out.log;

    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_NODELIM, l.nodes), 0);
    ASSERT_EQ(VRNsetlongparam(m.env, 2133, l.iterations), 0);
    RunCounts second;
    second.out = miptest::capture_run(m, [&] { ASSERT_EQ(VRNmipopt(m.env, m.lp), 0); });
    second.iterations = VRNgetmipitcnt(m.env, m.lp);
    const std::vector<Pass> q = passes_of(second.out.log);
    // The search was taken up (its node numbers go on) and restarted.
    ASSERT_FALSE(q.empty() || q[0].numbers.empty()) << second.out.log;
    EXPECT_GE(q[0].numbers.front(), first.out.nodes);
    ASSERT_GE(restarts_past_root(q), 1) << second.out.log;
    if (l.nodes < kNoLimit) {
      ASSERT_TRUE(second.out.status == 105 || second.out.status == 106) << second.out.status;
      EXPECT_EQ(second.out.nodes - first.out.nodes, l.nodes);
      EXPECT_LE(node_lines(q), l.nodes);
    } else {
      ASSERT_TRUE(second.out.status == 203 || second.out.status == 204) << second.out.status;
      EXPECT_GE(second.iterations - first.iterations, l.iterations);
    }
    if (second.out.status == 105 || second.out.status == 203) {
      const miptest::IncumbentCheck check =
          miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
      EXPECT_TRUE(check.feasible) << check.why;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Miplib, RestartCallbackCounts,
                         ::testing::Values(Case{"misc03", 1, true, false}, Case{"misc03", 4, true, false}),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return i.param.model + "_" + std::to_string(i.param.threads);
                         });

// The run's restart count counts the restarts of the search, not the repeated
// presolves the root asks for (those announce themselves with "Repeating
// presolve."; a restart of the search presolves again silently, and every
// pass's search names its method): the count is the passes after the first
// less the announced ones.  The searches see it: with the default
// reliability (hidden 2117 = -1) a search after a restart of the search
// works with the dynamic one (-2), every other with the default.
struct SearchSeen {
  vrnlp *user = nullptr;
  std::vector<std::pair<int, int64_t>> searches;   // (restart count, reliability) at each informational call
};

int record_search(VRNCENVptr, void *cbdata, int, void *handle) {
  auto *seen = static_cast<SearchSeen *>(handle);
  const auto *data = static_cast<const MipCallbackData *>(cbdata);
  if (!data || !data->search || !seen->user->mip || !seen->user->mip->mip_object) return 0;
  seen->searches.emplace_back(seen->user->mip->mip_object->summary.restart_count, data->search->branch_reliability);
  return 0;
}

size_t count_lines(const std::string &log, const std::string &line) {
  size_t n = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

TEST(RestartCount, CountsTheRestartsOfTheSearchOnly) {
  const struct {
    Case c;
    bool root_represolve;   // the root presolves again (in these settings)
    bool search_restart;    // the search restarts
  } cases[] = {
      {{"bell5", 1, false, false}, true, false},
      {{"misc03", 1, true, false}, false, true},
  };
  for (const auto &k : cases) {
    const std::string what = name_of(k.c);
    SCOPED_TRACE(what);
    const miptest::HangGuard guard(900, "the solve of " + k.c.model);
    miptest::MiplibModel m(k.c.model, [&](VRNENVptr e) { settings(k.c, e, 0); });
    ASSERT_EQ(m.read, 0);
    SearchSeen seen;
    seen.user = reinterpret_cast<vrnlp *>(m.lp);
    ASSERT_EQ(VRNsetinfocallbackfunc(m.env, record_search, &seen), 0);
    const Outcome out = miptest::capture_run(m, [&] { miptest::expect_known_optimum(m, k.c.model); });
    const size_t passes = passes_of(out.log).size();
    const size_t represolves = count_lines(out.log, "\nRepeating presolve.\n");
    ASSERT_GE(passes, 1u + represolves) << out.log;
    const int restarts = seen.user->mip->mip_object->summary.restart_count;
    EXPECT_EQ(static_cast<size_t>(restarts), passes - 1 - represolves) << out.log;
    EXPECT_EQ(represolves > 0, k.root_represolve) << out.log;
    EXPECT_EQ(restarts > 0, k.search_restart) << out.log;
    ASSERT_FALSE(seen.searches.empty());
    for (const auto &[count, reliability] : seen.searches) EXPECT_EQ(reliability, count > 0 ? -2 : -1) << count;
  }
}

// Every pass of a run starts from the user's simplex pricing rules: a rule
// the user left automatic (0) stays automatic for the search of a pass after
// a repeated presolve or a restart of the search (its search record may set
// it, the node-LP configuration choice of the earlier pass is not taken for a
// user setting), and a rule the user set is the one every pass's node LPs run
// with.  Both roads to a later pass: bell5 presolves again at its root, misc03
// (checkpoint 20) restarts its search.
struct PricingSeen {
  std::vector<const void *> problems;   // the problem searched, one entry per pass seen
  struct Call {
    size_t pass;                // index into problems
    int auto_primal, auto_dual; // the search record's may-set flags
    int primal, dual;           // VRN_PARAM_PPRIIND and VRN_PARAM_DPRIIND in the calling environment
  };
  std::vector<Call> calls;
};

int record_pricing(VRNCENVptr, void *cbdata, int, void *handle) {
  auto *seen = static_cast<PricingSeen *>(handle);
  const auto *data = static_cast<const MipCallbackData *>(cbdata);
  if (!data || !data->search || !data->env || !data->problem) return 0;
  if (seen->problems.empty() || seen->problems.back() != data->problem) seen->problems.push_back(data->problem);
  seen->calls.push_back({seen->problems.size() - 1, data->search->auto_primal_pricing, data->search->auto_dual_pricing,
                         data->env->lp_params->ppriind, data->env->lp_params->dpriind});
  return 0;
}

TEST(RestartPricing, ALaterPassStartsFromTheUsersPricingRules) {
  const Case roads[] = {{"bell5", 1, false, false}, {"misc03", 1, true, false}};
  const struct {
    int primal, dual;   // the user's VRN_PARAM_PPRIIND and VRN_PARAM_DPRIIND
  } rules[] = {{0, 0}, {2, 2}, {0, 1}};
  for (const Case &c : roads) {
    for (const auto &r : rules) {
      const std::string what = name_of(c) + ", pricing " + std::to_string(r.primal) + "/" + std::to_string(r.dual);
      SCOPED_TRACE(what);
      const miptest::HangGuard guard(900, "the solve of " + c.model);
      miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
        settings(c, e, 0);
        VRNsetintparam(e, VRN_PARAM_PPRIIND, r.primal);
        VRNsetintparam(e, VRN_PARAM_DPRIIND, r.dual);
      });
      ASSERT_EQ(m.read, 0);
      PricingSeen seen;
      ASSERT_EQ(VRNsetinfocallbackfunc(m.env, record_pricing, &seen), 0);
      const Outcome out = miptest::capture_run(m, [&] { miptest::expect_known_optimum(m, c.model); });
      // A later pass ran its search.
      ASSERT_GE(seen.problems.size(), 2u) << out.log;
      // Calls whose search record or parameters depart from the user's rules.
      size_t flags_off = 0, rules_off = 0, first_pass_off = seen.problems.size();
      for (const auto &call : seen.calls) {
        const bool flags = call.auto_primal != (r.primal == 0 ? 1 : 0) || call.auto_dual != (r.dual == 0 ? 1 : 0);
        const bool rules = (r.primal != 0 && call.primal != r.primal) || (r.dual != 0 && call.dual != r.dual);
        flags_off += flags ? 1 : 0;
        rules_off += rules ? 1 : 0;
        if (flags || rules) first_pass_off = std::min(first_pass_off, call.pass);
      }
      EXPECT_EQ(flags_off, 0u) << "first in pass " << first_pass_off << " of " << seen.problems.size();
      EXPECT_EQ(rules_off, 0u) << "first in pass " << first_pass_off << " of " << seen.problems.size();
      // The run gives the user's values back.
      int primal = -9, dual = -9;
      VRNgetintparam(m.env, VRN_PARAM_PPRIIND, &primal);
      VRNgetintparam(m.env, VRN_PARAM_DPRIIND, &dual);
      EXPECT_EQ(primal, r.primal);
      EXPECT_EQ(dual, r.dual);
    }
  }
}

// Counts that hold for the whole solve, read at every informational call of
// the search: a pass after a restart of the search starts from what the passes
// before it reached, and within a pass they only grow.  The recorder counts the
// calls at which one of them is below what the call before read (in the pass,
// or at the last call of the pass before).
struct CarriedCountsSeen {
  using Counts = std::vector<int64_t>;
  Counts (*read)(const MipObject *mip) = nullptr;  // the counts of one call
  std::vector<const MipObject *> objects;          // the MIP object of each pass seen
  std::vector<Counts> last;                        // the counts at the pass's last call
  size_t fell = 0;                                 // counts below those of the call before
};

int record_carried_counts(VRNCENVptr, void *cbdata, int, void *handle) {
  auto *seen = static_cast<CarriedCountsSeen *>(handle);
  const auto *data = static_cast<const MipCallbackData *>(cbdata);
  if (!data || !data->mip || !data->search) return 0;
  const CarriedCountsSeen::Counts now = seen->read(data->mip);
  if (!seen->last.empty()) {
    const CarriedCountsSeen::Counts &before = seen->last.back();
    for (size_t k = 0; k < now.size(); ++k)
      if (now[k] < before[k]) ++seen->fell;
  }
  if (seen->objects.empty() || seen->objects.back() != data->mip) {
    seen->objects.push_back(data->mip);
    seen->last.push_back(now);
  } else {
    seen->last.back() = now;
  }
  return 0;
}

// misc03 (checkpoint 20) restarts its search; the first pass counted some
// (the carry is seen) and no count fell over the passes.
void expect_carried_over_restarts(CarriedCountsSeen::Counts (*read)(const MipObject *)) {
  const Case c{"misc03", 1, true, false};
  SCOPED_TRACE(name_of(c));
  const miptest::HangGuard guard(900, "the solve of " + c.model);
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) { settings(c, e, 0); });
  ASSERT_EQ(m.read, 0);
  CarriedCountsSeen seen;
  seen.read = read;
  ASSERT_EQ(VRNsetinfocallbackfunc(m.env, record_carried_counts, &seen), 0);
  const Outcome out = miptest::capture_run(m, [&] { miptest::expect_known_optimum(m, c.model); });
  ASSERT_GE(seen.objects.size(), 2u) << out.log;
  int64_t first_pass = 0;
  for (int64_t k : seen.last.front()) first_pass += k;
  EXPECT_GT(first_pass, 0) << "the first pass counted nothing";
  EXPECT_EQ(seen.fell, 0u) << "a count fell over " << seen.objects.size() << " passes";
}

// The strong-branching iteration total is the run's (the dynamic reliability
// of a later pass reads it).
TEST(RestartTrialTotal, ALaterPassCountsOnFromTheTrialsBeforeIt) {
  expect_carried_over_restarts([](const MipObject *mip) { return CarriedCountsSeen::Counts{mip->counters[5]}; });
}

// The node-LP configuration measurements (solves, simplex iterations and work
// of each of the nine configurations) hold for the whole solve: a later pass
// goes on choosing from what the passes before it measured.
TEST(RestartNodeLpMeasures, ALaterPassGoesOnFromTheMeasurementsBeforeIt) {
  expect_carried_over_restarts([](const MipObject *mip) {
    CarriedCountsSeen::Counts counts;
    for (int k = 0; k < MIP_NODE_LP_KINDS; ++k) {
      counts.push_back(mip->lp_solves[k]);
      counts.push_back(mip->lp_iterations[k]);
      counts.push_back(mip->lp_work[k]);
    }
    return counts;
  });
}

// A restart of the search whose repeated presolve reduces nothing goes on
// with the tree the search left: the root relaxation is solved once, the
// node numbers and iterations go on over the restart and the run closes at
// the known optimum; a restart whose presolve reduced the problem starts a
// new root on it.  Both repeat exactly.
// The columns of the problem the search works on, as an informational
// callback sees them before and after a restart of the search.
struct ColumnsSeen {
  int before = -1, after = -1;
};

int record_columns(VRNCENVptr, void *cbdata, int, void *handle) {
  auto *seen = static_cast<ColumnsSeen *>(handle);
  const auto *data = static_cast<const MipCallbackData *>(cbdata);
  if (!data || !data->mip || !data->problem || !data->problem->data) return 0;
  (data->mip->summary.restart_count >= 1 ? seen->after : seen->before) = data->problem->data->ncols;
  return 0;
}

TEST(RestartKeepsTree, ARestartThatReducesNothingGoesOnWithTheTree) {
  const struct {
    Case c;
    bool reduces;   // the repeated presolve at the restart reduces the problem
  } cases[] = {
      {{"set1ch", 1, true, false}, false},
      {{"misc03", 1, true, false}, true},
  };
  for (const auto &k : cases) {
    const std::string what = name_of(k.c);
    SCOPED_TRACE(what);
    const miptest::HangGuard guard(900, "the solve of " + k.c.model);
    int restarts = 0;
    ColumnsSeen columns;
    auto run = [&] {
      // Without the solution-combination heuristics (no incumbent history):
      // the search path on which both models restart.
      columns = ColumnsSeen{};
      miptest::MiplibModel m(k.c.model, [&](VRNENVptr e) {
        settings(k.c, e, 0);
        VRNsetlongparam(e, 2089, -1);
        VRNsetlongparam(e, 2119, -1);
        VRNsetinfocallbackfunc(e, record_columns, &columns);
      });
      RunCounts r;
      r.out = miptest::capture_run(m, [&] { miptest::expect_known_optimum(m, k.c.model); });
      r.iterations = VRNgetmipitcnt(m.env, m.lp);
      restarts = reinterpret_cast<vrnlp *>(m.lp)->mip->mip_object->summary.restart_count;
      return r;
    };
    const RunCounts first = run();
    ASSERT_FALSE(::testing::Test::HasFailure()) << first.out.log;
    ASSERT_GE(restarts, 1) << first.out.log;
    // The repeated presolve after a restart of the search prints nothing:
    // whether it reduced the problem shows in the columns searched after it.
    ASSERT_GT(columns.before, 0) << first.out.log;
    ASSERT_GT(columns.after, 0) << first.out.log;
    const size_t roots = count_lines(first.out.log, "Root relaxation solution time");
    if (k.reduces) {
      EXPECT_LT(columns.after, columns.before) << first.out.log;
      EXPECT_EQ(roots, 1u + static_cast<size_t>(restarts)) << first.out.log;
    } else {
      EXPECT_EQ(columns.after, columns.before) << first.out.log;
      EXPECT_EQ(roots, 1u) << first.out.log;
    }
    expect_counts_over_all_passes(first, what);
    miptest::expect_same_run(run().out, first.out);
  }
}

// The reliability setting of the search record and the restart count of its
// run, as an informational callback of the search sees them.
struct ReliabilitySeen {
  std::vector<int64_t> before;   // settings seen while the run had not restarted
  std::vector<int64_t> after;    // settings seen after a restart of the search
};

int record_reliability(VRNCENVptr, void *cbdata, int, void *handle) {
  auto *seen = static_cast<ReliabilitySeen *>(handle);
  const auto *data = static_cast<const MipCallbackData *>(cbdata);
  if (!data || !data->search || !data->mip) return 0;
  (data->mip->summary.restart_count >= 1 ? seen->after : seen->before).push_back(data->search->branch_reliability);
  return 0;
}

// A search taken up with its tree after a restart branches as a search begun
// after one: with the reliability at its default (-1) every node after the
// restart sees the dynamic setting (-2), before it the default; a setting the
// caller gives stands in every pass.  The runs close at the known optimum and
// the restart keeps the tree (one root relaxation).
TEST(RestartKeepsTree, TheSearchTakenUpAfterARestartUsesTheDynamicReliability) {
  // 10teams restarts past its root and presolving again reduces nothing:
  // the search goes on with its tree.
  const Case c{"10teams", 1, true, false};
  const struct {
    long long setting;    // hidden 2117 as the caller sets it (-1 the default)
    int64_t before;       // the setting the search works with before the restart
    int64_t after;        // and after it
  } cases[] = {{-1, -1, -2}, {3, 3, 3}};
  for (const auto &k : cases) {
    SCOPED_TRACE("reliability " + std::to_string(k.setting));
    const miptest::HangGuard guard(900, "the solve of " + c.model);
    ReliabilitySeen seen;
    miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
      settings(c, e, 0);
      VRNsetlongparam(e, 2117, k.setting);
      // The one-pivot penalties of the Gomory and lift-and-project
      // separators settle 10teams at its root: no restart would come.
      VRNsetintparam(e, VRN_PARAM_FRACCUTS, -1);
      VRNsetintparam(e, VRN_PARAM_LANDPCUTS, -1);
      // So does the optimal-face search of the root (hidden 2132).
      VRNsetintparam(e, 2132, -1);
      // Without the node heuristics no incumbent comes before the first
      // checkpoint (one found at the root defers the checkpoint by 110
      // nodes: the tree may close first, or the restart comes with the
      // incumbent and its repeated presolve reduces the problem); at
      // checkpoint step 10 the first pass restarts at a checkpoint.
      VRNsetintparam(e, VRN_PARAM_HEURFREQ, -1);
      VRNsetlongparam(e, 2116, 10);
      VRNsetinfocallbackfunc(e, record_reliability, &seen);
    });
    const Outcome out = miptest::capture_run(m, [&] { miptest::expect_known_optimum(m, c.model); });
    ASSERT_GE(reinterpret_cast<vrnlp *>(m.lp)->mip->mip_object->summary.restart_count, 1) << out.log;
    EXPECT_EQ(count_lines(out.log, "Root relaxation solution time"), 1u) << out.log;
    ASSERT_FALSE(seen.before.empty());
    ASSERT_FALSE(seen.after.empty()) << out.log;
    for (int64_t r : seen.before) EXPECT_EQ(r, k.before);
    for (int64_t r : seen.after) EXPECT_EQ(r, k.after);
  }
}

std::string case_name(const ::testing::TestParamInfo<Case> &i) {
  return i.param.model + "_" + std::to_string(i.param.threads) + (i.param.small_checkpoint ? "_checkpoint" : "");
}

// A search that a node limit stops after a restart keeps the problem
// presolved twice, and what it reports in the columns as read passes back
// through both presolves: each column of the newest presolved problem, as a
// form over the columns as read, takes at the incumbent the value the
// crushed incumbent gives that column; the active cuts read back hold at the
// known optimal solution.
TEST(RestartReadBack, FormsAndActiveCutsMapBackThroughBothPresolves) {
  const Case c{"misc03", 1, true, false};
  const miptest::HangGuard guard(900, "the solve of " + c.model);
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) { settings(c, e, 200); });
  RunCounts r;
  r.out = miptest::capture_run(m, [&] {
    ASSERT_EQ(m.read, 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  });
  ASSERT_EQ(r.out.status, 105) << r.out.log;
  ASSERT_GE(restarts_past_root(passes_of(r.out.log)), 1) << r.out.log;
  const int n = VRNgetnumcols(m.env, m.lp);
  ASSERT_EQ(static_cast<int>(r.out.x.size()), n);
  VRNCLPptr red = nullptr;
  ASSERT_EQ(VRNgetredlp(m.env, m.lp, &red), 0);
  ASSERT_NE(red, nullptr);
  const int nv = VRNgetnumcols(m.env, red);
  std::vector<double> vx(static_cast<size_t>(std::max(nv, 1)));
  ASSERT_EQ(VRNcrushx(m.env, m.lp, r.out.x.data(), vx.data()), 0);
  std::vector<int> ind(static_cast<size_t>(n));
  std::vector<double> val(static_cast<size_t>(n));
  for (int v = 0; v < nv; ++v) {
    const double one = 1.0;
    int len = -1;
    double offset = 0;
    ASSERT_EQ(VRNuncrushform(m.env, m.lp, 1, &v, &one, &len, &offset, ind.data(), val.data()), 0) << v;
    double at_x = offset;
    for (int e = 0; e < len; ++e) at_x += val[static_cast<size_t>(e)] * r.out.x[static_cast<size_t>(ind[e])];
    EXPECT_NEAR(at_x, vx[static_cast<size_t>(v)], 1e-6 * std::max(1.0, std::fabs(vx[static_cast<size_t>(v)]))) << v;
  }
  // The active cuts: sized first, then read, each one met by the optimum.
  int count = 0, nz = 0, cut_surplus = 0, nz_surplus = 0;
  const int sized = VRNEgrabactivecuts(m.env, m.lp, &count, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                       &cut_surplus, &nz_surplus);
  ASSERT_TRUE(sized == 0 || sized == 1207) << sized;   // 1207: the arrays are too short
  const int cuts = -cut_surplus, nonzeros = -nz_surplus;
  if (cuts == 0) return;
  std::vector<int> beg(static_cast<size_t>(cuts)), cind(static_cast<size_t>(std::max(nonzeros, 1)));
  std::vector<double> cval(cind.size()), rhs(static_cast<size_t>(cuts));
  std::vector<char> sense(static_cast<size_t>(cuts));
  ASSERT_EQ(VRNEgrabactivecuts(m.env, m.lp, &count, &nz, beg.data(), cind.data(), cval.data(), sense.data(),
                               rhs.data(), cuts, nonzeros, &cut_surplus, &nz_surplus),
            0);
  ASSERT_EQ(count, cuts);
  const std::vector<double> best = miptest::known_solution(m.env, m.lp, c.model);
  ASSERT_EQ(static_cast<int>(best.size()), n);
  for (int k = 0; k < cuts; ++k) {
    const int end = k + 1 < cuts ? beg[static_cast<size_t>(k) + 1] : nz;
    double a = 0;
    for (int e = beg[static_cast<size_t>(k)]; e < end; ++e) {
      ASSERT_GE(cind[static_cast<size_t>(e)], 0);
      ASSERT_LT(cind[static_cast<size_t>(e)], n);
      a += cval[static_cast<size_t>(e)] * best[static_cast<size_t>(cind[static_cast<size_t>(e)])];
    }
    const double b = rhs[static_cast<size_t>(k)], tol = 1e-6 * std::max(1.0, std::fabs(b));
    const char s = sense[static_cast<size_t>(k)];
    EXPECT_TRUE(s == 'L' ? a <= b + tol : s == 'G' ? a >= b - tol : std::fabs(a - b) <= tol)
        << "cut " << k << ": " << a << " " << s << " " << b;
  }
}

// One solve of the case's model under its settings with deterministic time
// limit `limit` (0: none): the captured run, after read(m) has taken what the
// caller needs from the problem.
template <class Read>
Outcome solve_limited(const Case &c, double limit, Read read) {
  const miptest::HangGuard guard(900, "the solve of " + c.model);
  miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
    settings(c, e, 0);
    if (limit > 0) VRNsetdblparam(e, VRN_PARAM_DETTILIM, limit);
  });
  EXPECT_EQ(m.read, 0);
  Outcome out = miptest::capture_run(m, [&] { EXPECT_EQ(VRNmipopt(m.env, m.lp), 0); });
  read(m);
  return out;
}

class RestartBound : public ::testing::TestWithParam<Case> {};

// A deterministic time limit that falls in the root of the pass after a
// restart: the best bound reported is at least the bound the search had
// proven before the restart (not the new root's weaker LP bound), never past
// the known optimum, and the relative gap agrees with it.
TEST_P(RestartBound, TheBoundProvenBeforeARestartHoldsAtALimitInTheNewRoot) {
  const Case c = GetParam();
  const std::string what = name_of(c);
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
  // The run with deterministic time limit `limit` (0: none).
  struct Limited {
    Outcome out;
    double bound = 0, gap = 0;
    int passes = 0;
    bool nodes_in_last = false;   // the last pass processed nodes past its root
    double sense = 1;
  };
  auto run = [&](double limit) {
    Limited r;
    r.out = solve_limited(c, limit, [&](miptest::MiplibModel &m) {
      r.sense = VRNgetobjsen(m.env, m.lp);
      VRNgetbestobjval(m.env, m.lp, &r.bound);
      VRNgetmiprelgap(m.env, m.lp, &r.gap);
    });
    const std::vector<Pass> p = passes_of(r.out.log);
    r.passes = static_cast<int>(p.size());
    for (long long n : p.back().numbers) r.nodes_in_last |= n != 0;
    return r;
  };
  const Limited full = run(0);
  ASSERT_EQ(full.out.status, 101) << full.out.log;
  ASSERT_GE(full.passes, 2) << what << ": the search did not restart\n" << full.out.log;
  // The bound the first pass had proven: the best bound its node lines show
  // (the column before ItCnt), in the user's objective.
  double before = -1e75;
  {
    const std::string log = full.out.log;
    const size_t second = log.find("MIP search method: ", log.find("MIP search method: ") + 1);
    std::istringstream in(log.substr(0, second));
    static const vtest::TextPattern node(R"(^[ *] *[0-9]+\+? +[0-9]+ .*\s(-?[0-9]+\.[0-9]+)\s+[0-9]+\s+[0-9.]+%\s*$)");
    std::string line;
    std::vector<std::string> mm;
    while (std::getline(in, line))
      if (node.search(line, &mm)) before = std::max(before, full.sense * std::stod(mm[1]));
  }
  ASSERT_GT(before, -1e74) << full.out.log;
  // Bisect the deterministic time for a limit that stops the run in the root
  // of the pass after the first restart.
  double lo = 0, hi = full.out.ticks;
  bool met = false;
  for (int k = 0; k < 14 && !met; ++k) {
    const double limit = 0.5 * (lo + hi);
    const Limited r = run(limit);
    if (r.passes < 2) {
      lo = limit;
      continue;
    }
    if (r.nodes_in_last && r.passes == 2) {
      hi = limit;
      continue;
    }
    if (r.passes > 2) {
      hi = limit;
      continue;
    }
    met = true;
    SCOPED_TRACE(what + ", deterministic limit " + std::to_string(limit));
    // 131: deterministic time limit with an incumbent, 132: without.
    ASSERT_TRUE(r.out.status == 131 || r.out.status == 132) << r.out.status << "\n" << r.out.log;
    const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
    EXPECT_GE(r.sense * r.bound, before - tol) << r.out.log;
    EXPECT_LE(r.sense * r.bound, r.sense * optimum + tol) << r.out.log;
    if (r.out.status == 131) {
      EXPECT_GE(r.sense * r.out.objective, r.sense * optimum - tol);
      EXPECT_NEAR(r.gap, std::fabs(r.out.objective - r.bound) / (std::fabs(r.out.objective) + 1e-10), 1e-9);
    }
  }
  EXPECT_TRUE(met) << what << ": no limit fell in the root after the restart";
}

// Runs that restart early (small checkpoint step, one and four threads)
// stopped by deterministic limits spread over their passes: the best bound
// never lies past the known optimum, and an incumbent holds on the model and
// is no better than the optimum.
TEST(LongRestartBound, NoBoundPastTheOptimumAtLimitsAfterRestarts) {
  for (const char *model : {"misc03", "p0282", "vpm1", "noswot", "10teams"}) {
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", model, &optimum)) << model;
    const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
    for (const int threads : {1, 4}) {
      for (const double limit : {100.0, 400.0, 1600.0, 6400.0}) {
        const std::string what = std::string(model) + " at " + std::to_string(threads) + " threads, limit " +
                                 std::to_string(limit);
        SCOPED_TRACE(what);
        const miptest::HangGuard guard(900, "the solve of " + what);
        miptest::MiplibModel m(model, [&](VRNENVptr e) {
          settings(Case{model, threads, true, false}, e, 0);
          VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 0);
          VRNsetdblparam(e, VRN_PARAM_DETTILIM, limit);
        });
        ASSERT_EQ(m.read, 0);
        ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
        const double sense = VRNgetobjsen(m.env, m.lp);
        double bound = 0;
        ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
        EXPECT_LE(sense * bound, sense * optimum + tol) << VRNgetstat(m.env, m.lp);
        double z = 0;
        if (VRNgetobjval(m.env, m.lp, &z) != 0) continue;
        EXPECT_GE(sense * z, sense * optimum - tol);
        const miptest::IncumbentCheck check =
            miptest::check_incumbent(m.env, m.lp, miptest::incumbent_x(m.env, m.lp), 1e-5);
        EXPECT_TRUE(check.feasible) << check.why;
      }
    }
  }
}

// Deterministic limits that stop the repeated presolve after a restart of the
// search: the nodes and iterations reported are those the search processed,
// counted once (never more than a run with a later limit reports), and the
// best bound lies below the incumbent's value and the known optimum.
TEST(LongRestartLimit, ALimitInTheRepeatedPresolveCountsTheSearchOnce) {
  const Case c{"misc03", 1, true, false};
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
  struct Limited {
    Outcome out;
    long long nodes = 0;
    long long iterations = 0;
    double bound = 0;
    int passes = 0;
  };
  auto run = [&](double limit) {
    Limited r;
    r.out = solve_limited(c, limit, [&](miptest::MiplibModel &m) {
      r.nodes = VRNgetnodecnt(m.env, m.lp);
      r.iterations = VRNgetmipitcnt(m.env, m.lp);
      VRNgetbestobjval(m.env, m.lp, &r.bound);
    });
    r.passes = static_cast<int>(passes_of(r.out.log).size());
    return r;
  };
  const Limited full = run(0);
  ASSERT_EQ(full.out.status, 101) << full.out.log;
  ASSERT_GE(restarts_past_root(passes_of(full.out.log)), 1) << full.out.log;
  // Bisect for the first limit at which the search after the restart starts;
  // the limits a little below it stop the repeated presolve.
  double lo = 0, hi = full.out.ticks;
  for (int k = 0; k < 14; ++k) {
    const double limit = 0.5 * (lo + hi);
    (run(limit).passes >= 2 ? hi : lo) = limit;
  }
  const Limited after = run(hi);
  ASSERT_GE(after.passes, 2) << after.out.log;
  const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
  long long later_nodes = after.nodes, later_iterations = after.iterations;
  for (int k = 0; k < 40; ++k) {
    const double limit = lo - 0.2 * k;
    SCOPED_TRACE("deterministic limit " + std::to_string(limit));
    const Limited r = run(limit);
    ASSERT_EQ(r.passes, 1);
    ASSERT_EQ(r.out.status, 131) << r.out.log;
    EXPECT_LE(r.nodes, later_nodes) << r.out.log;
    EXPECT_LE(r.iterations, later_iterations);
    later_nodes = r.nodes;
    later_iterations = r.iterations;
    EXPECT_LE(r.bound, optimum + tol);   // misc03 minimises
    EXPECT_LT(r.bound, r.out.objective - tol) << "a bound at the incumbent's value with the gap open";
  }
}

INSTANTIATE_TEST_SUITE_P(Miplib, RestartBound,
                         ::testing::Values(Case{"misc03", 1, true, false}, Case{"misc03", 4, true, false}),
                         case_name);

// misc03 restarts at the small checkpoint within seconds, on one thread and
// on four; 10teams restarts at the small checkpoint on one thread (at the
// default step its tree closes in the first pass), in half a minute a run;
// on four threads 10teams' tree closes in its first pass at any checkpoint
// step, and pp08aCUTS, depth first without backtracking tolerance (so that
// its nodes near the bound get full cut rounds), restarts there past its root
// (without a repeated presolve of the root, which would show node 0 twice).
// Their rows run by hand.
INSTANTIATE_TEST_SUITE_P(Miplib, RestartCounts,
                         ::testing::Values(Case{"misc03", 4, true, true}, Case{"misc03", 1, true, true}), case_name);
INSTANTIATE_TEST_SUITE_P(Long, RestartCounts,
                         ::testing::Values(Case{"10teams", 1, true, true}, Case{"pp08aCUTS", 4, true, false, true}),
                         case_name);

}  // namespace
