// The callback registration's adapters and delete-node rule, the activity
// test of an indicator at the node solution, the single-column branching
// constraints of a user branch turned into bounds, the throttled
// informational calls of the separators, and a node LP that the solve
// callback leaves unsolved.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "mip/pools/cut_pool.h"
#include "mip/node/callback_invoke.h"
#include "mip/records/bound_changes.h"
#include "mip/tree/node.h"
#include "mip/driver/callback_api.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/clk.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// --- indicators ---------------------------------------------------------------------------

// An indicator is active when its binary sits within the integrality tolerance
// of its activation value: a binary at 1 - 1e-7 switches a constraint on just
// as 1.0 does.
TEST(CallbackIndicator, ActiveWithinTheIntegralityTolerance) {
  struct Case {
    double v, activation;
    bool active;
  } cases[] = {
      {1.0, 1, true},        {1 - 1e-7, 1, true},   {1 + 1e-6, 1, true},   {1 - 2e-5, 1, false},
      {0.5, 1, false},       {0.0, 1, false},       {0.0, -1, true},       {1e-6, -1, true},
      {-1e-6, -1, true},     {2e-5, -1, false},     {1.0, -1, false},      {1.0, 0, false},
      {0.0, 0, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(brn_indicator_is_active(c.v, c.activation, 1e-5), c.active) << c.v << " at " << c.activation;
}

// --- adapters -------------------------------------------------------------------------------

struct Seen {
  int calls = 0;
  int wherefrom = 0;
  int seqnum = 0;
  void *handle = nullptr;
  int next_index = 0;
  int answer = 0;
};
Seen seen;

void classic_delete(VRNCENVptr, int wherefrom, void *, int seqnum, void *handle) {
  ++seen.calls;
  seen.wherefrom = wherefrom;
  seen.seqnum = seqnum;
  seen.handle = handle;
}

int classic_node(VRNCENVptr, void *, int wherefrom, void *, int *index, int *action) {
  ++seen.calls;
  seen.wherefrom = wherefrom;
  *index = seen.next_index;
  *action = VRN_CALLBACK_SET;
  return seen.answer;
}

// The classic delete-node adapter narrows the sequence number; one beyond the
// int range is reported (1810) and the user function is not called.
TEST(CallbackAdapters, DeleteNodeNarrowsTheSequenceNumber) {
  vtest::ApiEnv api;
  Environment *env = reinterpret_cast<Environment *>(api.env);
  ASSERT_EQ(VRNsetdeletenodecallbackfunc(api.env, classic_delete, &seen), 0);
  CallbackAdapterRecord &r = env->mip_params->callbacks.deletenode;
  ASSERT_EQ(r.passed, &r);
  using Wide = void (*)(Environment *, int, void *, int64_t, void *);
  int marker = 0;
  seen = Seen{};
  reinterpret_cast<Wide>(r.called)(env, VRN_CALLBACK_MIP_DELETENODE, r.passed, 41, &marker);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.wherefrom, VRN_CALLBACK_MIP_DELETENODE);
  EXPECT_EQ(seen.seqnum, 41);
  EXPECT_EQ(seen.handle, &marker);
  reinterpret_cast<Wide>(r.called)(env, VRN_CALLBACK_MIP_DELETENODE, r.passed, int64_t{INT_MAX} + 1, &marker);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_NE(api.take().find("1810"), std::string::npos);
}

// The classic node adapter widens the user's index only when it returns 0.
TEST(CallbackAdapters, NodeIndexWidenedOnSuccessOnly) {
  vtest::ApiEnv api;
  Environment *env = reinterpret_cast<Environment *>(api.env);
  ASSERT_EQ(VRNsetnodecallbackfunc(api.env, classic_node, &seen), 0);
  CallbackAdapterRecord &r = env->mip_params->callbacks.node;
  using Wide = int (*)(Environment *, void *, int, void *, int64_t *, int *);
  struct Case {
    int answer;
    int64_t start;
    int64_t after;
  } cases[] = {{0, 5, 3}, {1, 5, 5}, {1001, 7, 7}};
  for (const Case &c : cases) {
    seen = Seen{};
    seen.next_index = 3;
    seen.answer = c.answer;
    int64_t index = c.start;
    int action = 0;
    EXPECT_EQ(reinterpret_cast<Wide>(r.called)(env, nullptr, VRN_CALLBACK_MIP_NODE, r.passed, &index, &action),
              c.answer);
    EXPECT_EQ(index, c.after) << c.answer;
    EXPECT_EQ(seen.calls, 1);
  }
  // An index beyond the int range never reaches the user function.
  seen = Seen{};
  int64_t index = int64_t{INT_MAX} + 5;
  int action = 0;
  EXPECT_EQ(reinterpret_cast<Wide>(r.called)(env, nullptr, VRN_CALLBACK_MIP_NODE, r.passed, &index, &action), 1810);
  EXPECT_EQ(seen.calls, 0);
  // A null classic function clears the whole record.
  ASSERT_EQ(VRNsetnodecallbackfunc(api.env, nullptr, &seen), 0);
  EXPECT_EQ(r.called, nullptr);
  EXPECT_EQ(r.passed, nullptr);
  EXPECT_EQ(r.user_func, nullptr);
  EXPECT_EQ(r.user_handle, nullptr);
}

// A solved MIP keeps its MIP object until a new delete-node callback comes:
// the same function and handle again keep it, another handle drops it.
TEST(CallbackAdapters, NewDeleteNodeCallbackDropsTheSearchData) {
  vtest::ApiEnv api;
  VRNENVptr e = api.env;
  VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 0);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(e, &st, "drop");
  const double obj[] = {1, 1}, rhs[] = {1.5}, lb[] = {0, 0}, ub[] = {1, 1};
  const char sense[] = {'G'}, ctype[] = {'B', 'B'};
  const int beg[] = {0, 1}, cnt[] = {1, 1}, ind[] = {0, 0};
  const double val[] = {1, 1};
  ASSERT_EQ(VRNcopylp(e, lp, 2, 1, VRN_MIN, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  ASSERT_EQ(VRNcopyctype(e, lp, ctype), 0);
  int h1 = 0, h2 = 0;
  ASSERT_EQ(VRNsetdeletenodecallbackfunc(e, classic_delete, &h1), 0);
  ASSERT_EQ(VRNmipopt(e, lp), 0);
  vrnlp *p = reinterpret_cast<vrnlp *>(lp);
  ASSERT_NE(p->mip, nullptr);
  ASSERT_NE(p->mip->mip_object, nullptr);
  EXPECT_EQ(VRNsetdeletenodecallbackfunc(e, classic_delete, &h1), 0);
  EXPECT_NE(p->mip->mip_object, nullptr);
  EXPECT_EQ(VRNsetdeletenodecallbackfunc(e, classic_delete, &h2), 0);
  EXPECT_EQ(p->mip->mip_object, nullptr);
  VRNfreeprob(e, &lp);
}

// --- branching constraints ---------------------------------------------------------------

// Single-column rows of a user branch become bounds of the column (rounded
// inward for an integer column); an integer fixed off its lattice marks the
// branch infeasible; a row over two columns stays.
TEST(CallbackBranches, SingleColumnConstraintsBecomeBounds) {
  vtest::ApiEnv api;
  Environment *env = reinterpret_cast<Environment *>(api.env);
  const char ctype[] = {'I', 'C', 'B'};
  struct Row {
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
  };
  struct Case {
    const char *name;
    std::vector<Row> rows;
    std::vector<std::tuple<int, char, double>> bounds;   // expected entries
    int remaining;
    bool infeasible;
  } cases[] = {
      {"upper of an integer", {{{0}, {2.0}, 'L', 5.0}}, {{0, 'U', 2.0}}, 0, false},
      {"lower by a negative coefficient", {{{0}, {-1.0}, 'L', -2.5}}, {{0, 'L', 3.0}}, 0, false},
      {"continuous keeps the value", {{{1}, {4.0}, 'L', 3.0}}, {{1, 'U', 0.75}}, 0, false},
      {"fixing", {{{2}, {1.0}, 'E', 1.0}}, {{2, 'B', 1.0}}, 0, false},
      {"fixing an integer off its lattice", {{{0}, {2.0}, 'E', 3.0}}, {{0, 'B', 2.0}}, 0, true},
      {"two columns stay", {{{0, 1}, {1.0, 1.0}, 'L', 3.0}}, {}, 1, false},
  };
  for (const Case &c : cases) {
    ChildBranch b{};
    brn_child_reset(&b);
    b.objective = 0;
    ASSERT_EQ(cut_create_cutset(env, 4, 8, -2, 0, nullptr, &b.constraints), 0);
    for (const Row &r : c.rows) {
      std::vector<int32_t> ind(r.ind.begin(), r.ind.end());
      std::vector<double> val = r.val;
      int rejected = 0;
      ASSERT_EQ(cut_add_to_cutset(env, b.constraints, 23, 0, static_cast<int>(ind.size()), r.sense, r.rhs, 1e75,
                                  ind.data(), val.data(), nullptr, nullptr, &rejected),
                0);
    }
    int remaining = -1;
    ASSERT_EQ(brn_child_constraints_to_bounds(env, &b, ctype, nullptr, nullptr, &remaining), 0) << c.name;
    EXPECT_EQ(remaining, c.remaining) << c.name;
    EXPECT_EQ(cut_cutset_live_count(b.constraints), c.remaining) << c.name;
    EXPECT_EQ(b.objective >= 1e75, c.infeasible) << c.name;
    ASSERT_EQ(mip_bdchg_count(b.bound_changes), static_cast<int>(c.bounds.size())) << c.name;
    for (size_t q = 0; q < c.bounds.size(); ++q) {
      EXPECT_EQ(b.bound_changes->column[q], std::get<0>(c.bounds[q])) << c.name;
      EXPECT_EQ(b.bound_changes->sense[q], std::get<1>(c.bounds[q])) << c.name;
      EXPECT_DOUBLE_EQ(b.bound_changes->value[q], std::get<2>(c.bounds[q])) << c.name;
    }
    mip_bdchg_free(env, &b.bound_changes);
    mip_bdchg_free(env, &b.implied_changes);
    cut_free_cutset(&b.constraints);
  }
}

}  // namespace

namespace {

int info_calls = 0;
int info_answer = 0;
double info_progress = -1;
int counting_info(VRNCENVptr env, void *cbdata, int wherefrom, void *) {
  ++info_calls;
  EXPECT_EQ(VRNgetcallbackinfo(env, cbdata, wherefrom, 116, &info_progress), 0);
  return info_answer;
}

// The informational calls of a separator run at most once per 500 ticks of
// work per caller unless forced; a nonzero answer gives 114 and leaves the
// caller's last-call count.
TEST(CallbackInfo, SeparatorCallsAreThrottled) {
  vtest::ApiEnv api;
  Environment *env = reinterpret_cast<Environment *>(api.env);
  ASSERT_EQ(VRNsetinfocallbackfunc(api.env, counting_info, nullptr), 0);
  WorkCounter *counter = env_counter(env);
  clk_charge(counter, clk_units_from_ticks(2000));
  uint64_t last = 0;
  info_calls = 0;
  info_answer = 0;
  EXPECT_EQ(brn_call_info_callbacks(env, nullptr, nullptr, nullptr, 0, 0, 0.25, VRN_CALLBACK_MIP_FRACCUT, 0, &last, 0),
            0);
  EXPECT_EQ(info_calls, 1);
  EXPECT_DOUBLE_EQ(info_progress, 0.25);
  EXPECT_EQ(last, counter->count);
  // Within 500 ticks: not called, unless forced.
  EXPECT_EQ(brn_call_info_callbacks(env, nullptr, nullptr, nullptr, 0, 0, 0.5, VRN_CALLBACK_MIP_FRACCUT, 0, &last, 0),
            0);
  EXPECT_EQ(info_calls, 1);
  info_answer = 1;
  const uint64_t before = last;
  EXPECT_EQ(brn_call_info_callbacks(env, nullptr, nullptr, nullptr, 0, 0, 0.5, VRN_CALLBACK_MIP_FRACCUT, 0, &last, 1),
            114);
  EXPECT_EQ(info_calls, 2);
  EXPECT_EQ(last, before);
  ASSERT_EQ(VRNsetinfocallbackfunc(api.env, nullptr, nullptr), 0);
}

}  // namespace

namespace {

// The callback data of another optimizer (the LP record, smaller than the
// search's) is no MIP record: the queries and actions answer 3003 without
// reading past it.
TEST(CallbackQueries, ForeignCallbackDataIsRefused) {
  vtest::ApiEnv api;
  Environment *env = reinterpret_cast<Environment *>(api.env);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "foreign");
  CallbackInfoData rec = cb_info_data(reinterpret_cast<vrnlp *>(lp), reinterpret_cast<vrnlp *>(lp), nullptr, nullptr);
  int value = -1;
  double x = 0;
  EXPECT_EQ(brn_cb_node_info(env, &rec, 101, 0, 209, &value), 3003);
  EXPECT_EQ(brn_cb_node_x(env, &rec, 102, &x, 0, 0), 3003);
  EXPECT_EQ(brn_cb_ctype(env, &rec, 102, nullptr, 0, 0), 3003);
  int64_t seq = 0;
  EXPECT_EQ(brn_callback_branch_general(env, &rec, 102, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, 0.0, nullptr, &seq),
            3003);
  EXPECT_EQ(seq, -1);
  VRNfreeprob(api.env, &lp);
}

}  // namespace

namespace {

// --- a node LP that the solve callback leaves unsolved ----------------------------------------

int claim_solved(VRNCENVptr, void *, int, void *handle, int *action) {
  ++*static_cast<int *>(handle);
  *action = VRN_CALLBACK_SET;   // reports the LP solved without solving it
  return 0;
}

// A node LP that ends without a solution (here a solve callback that reports
// the LP solved and leaves it unsolved) is an unsolved node, never a node cut
// off: it goes to the branching of unsolved nodes, which solves its LP once
// more and splits a free integer column or, with every integer column fixed
// (the child after the branching of the root fixes the other two by
// propagation), offers the point of that solve, the node's best.  The run
// so ends at the optimum, 6 (a = y = 1), proven, with or without the
// incumbent of value 1 a MIP start gives.  Before, such a node counted as
// cut off, and the run answered a feasible model infeasible (103); then it
// ended the run with 3019.
TEST(SolveCallback, ANodeLeftUnsolvedIsSolvedAgainNotCutOff) {
  struct Case {
    const char *name;
    bool start;      // a feasible MIP start gives an incumbent of value 1
  };
  const Case cases[] = {{"no incumbent", false}, {"with an incumbent", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // max 5a + 4b + 3c + y, 3a + 4b + 5c + y <= 6.5, a, b, c binary, y in [0, 1]:
    // the root LP is fractional; its optimum is 6 (a = y = 1).
    vtest::DenseModel m(-1, {5, 4, 3, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{3, 4, 5, 1}}, "L", {6.5}, {},
                        {{VRN_PARAM_THREADS, 1}, {VRN_PARAM_PREIND, 0}, {VRN_PARAM_MIPDISPLAY, 0}});
    ASSERT_EQ(VRNcopyctype(m.env, m.lp, "BBBC"), 0);
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_CUTPASS, -1), 0);
    if (c.start) {
      const int beg = 0, ind[4] = {0, 1, 2, 3}, effort = 0;
      const double x[4] = {0, 0, 0, 1};
      ASSERT_EQ(VRNaddmipstarts(m.env, m.lp, 1, 4, &beg, ind, x, &effort, nullptr), 0);
    }
    int calls = 0;
    ASSERT_EQ(VRNsetsolvecallbackfunc(m.env, claim_solved, &calls), 0);
    EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
    double z = 0, bound = 0;
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, 6.0, 1e-9);
    ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
    EXPECT_GE(bound, 6.0 - 1e-9);
    // Without the callback the model solves to its optimum.
    ASSERT_EQ(VRNsetsolvecallbackfunc(m.env, nullptr, nullptr), 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    EXPECT_EQ(VRNgetstat(m.env, m.lp), 101);
    ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
    EXPECT_NEAR(z, 6.0, 1e-9);
  }
}

}  // namespace

namespace {

// --- the deterministic clock inside a callback ---------------------------------------------

struct ClockReads {
  int calls = 0;
  int failures = 0;
  double lowest = 1e75;
  double highest = -1;
};

int read_clock(VRNCENVptr env, void *, int, void *handle) {
  auto *r = static_cast<ClockReads *>(handle);
  double ticks = -1;
  ++r->calls;
  if (VRNgetdettime(env, &ticks) != 0) {
    ++r->failures;
    return 0;
  }
  r->lowest = std::min(r->lowest, ticks);
  r->highest = std::max(r->highest, ticks);
  return 0;
}

// A callback reads the run's deterministic time: the caller's work counter
// stays current inside the callback section (it was the default counter,
// which answers 1003), and reading it from the informational callback changes
// nothing of the run.  (An LP callback alone may change a parallel run's path,
// so only its reads are checked.)
TEST(CallbackClock, InformationalAndLpCallbacksReadTheRunsTicks) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "p0282", &optimum));
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    double plain_ticks = -1;
    int plain_nodes = -1;
    enum Mode { kPlain, kInfo, kLp };
    for (Mode mode : {kPlain, kInfo, kLp}) {
      SCOPED_TRACE(mode == kPlain ? "plain" : mode == kInfo ? "informational callback" : "LP callback");
      vtest::ApiEnv api;
      int st = 0;
      VRNLPptr lp = VRNcreateprob(api.env, &st, "p0282");
      ASSERT_EQ(VRNreadcopyprob(api.env, lp, vtest::shared_model("miplib3/p0282.mps.gz").c_str(), nullptr), 0);
      ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_THREADS, threads), 0);
      ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_PARALLELMODE, 1), 0);
      ClockReads info, lpcb;
      if (mode == kInfo) {
        ASSERT_EQ(VRNsetinfocallbackfunc(api.env, read_clock, &info), 0);
      }
      if (mode == kLp) {
        ASSERT_EQ(VRNsetlpcallbackfunc(api.env, read_clock, &lpcb), 0);
      }
      double start = -1;
      ASSERT_EQ(VRNgetdettime(api.env, &start), 0);
      ASSERT_EQ(VRNmipopt(api.env, lp), 0);
      double end = -1;
      ASSERT_EQ(VRNgetdettime(api.env, &end), 0);
      // Solved: proven optimal, or optimal within the gap tolerance (the
      // parallel run may stop there), at the known optimum either way.
      const int stat = VRNgetstat(api.env, lp);
      ASSERT_TRUE(stat == 101 || stat == 102) << stat;
      double z = 0;
      ASSERT_EQ(VRNgetobjval(api.env, lp, &z), 0);
      EXPECT_NEAR(z, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
      const int nodes = VRNgetnodecnt(api.env, lp);
      if (mode == kPlain) {
        plain_ticks = end - start;
        plain_nodes = nodes;
      } else {
        const ClockReads &r = mode == kInfo ? info : lpcb;
        EXPECT_GT(r.calls, 0);
        EXPECT_EQ(r.failures, 0);
        EXPECT_GE(r.lowest, start);
        EXPECT_LE(r.highest, end);
      }
      if (mode == kInfo) {
        EXPECT_EQ(end - start, plain_ticks);
        EXPECT_EQ(nodes, plain_nodes);
      }
      VRNsetinfocallbackfunc(api.env, nullptr, nullptr);
      VRNsetlpcallbackfunc(api.env, nullptr, nullptr);
      VRNfreeprob(api.env, &lp);
    }
  }
}

struct StopAtFirstCall {
  int calls = 0;
  int wherefrom = -1;
};

int stop_at_first_call(VRNCENVptr, void *, int wherefrom, void *handle) {
  auto *r = static_cast<StopAtFirstCall *>(handle);
  if (r->calls++ == 0) r->wherefrom = wherefrom;
  return 1;
}

// The root cut loop checks the limits at every round with the informational
// callbacks: p0282 closes in its root, and a callback that asks to stop at
// its first call still stops the search there, at the root, as an abort (113
// with an incumbent, 114 without), never as a proven optimum.
TEST(CallbackClock, InformationalCallbackStopsTheRootCutLoop) {
  vtest::ApiEnv api;
  int st = 0;
  VRNLPptr lp = VRNcreateprob(api.env, &st, "p0282");
  ASSERT_EQ(VRNreadcopyprob(api.env, lp, vtest::shared_model("miplib3/p0282.mps.gz").c_str(), nullptr), 0);
  ASSERT_EQ(VRNsetintparam(api.env, VRN_PARAM_THREADS, 1), 0);
  StopAtFirstCall seen;
  ASSERT_EQ(VRNsetinfocallbackfunc(api.env, stop_at_first_call, &seen), 0);
  ASSERT_EQ(VRNmipopt(api.env, lp), 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.wherefrom, VRN_CALLBACK_MIP);
  const int stat = VRNgetstat(api.env, lp);
  double z = 0;
  const bool incumbent = VRNgetobjval(api.env, lp, &z) == 0;
  EXPECT_EQ(stat, incumbent ? 113 : 114);
  EXPECT_EQ(VRNgetnodecnt(api.env, lp), 0);
  VRNsetinfocallbackfunc(api.env, nullptr, nullptr);
  VRNfreeprob(api.env, &lp);
}

}  // namespace
