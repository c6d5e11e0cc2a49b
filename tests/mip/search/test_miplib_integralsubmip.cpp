// The incumbent-based sub-MIPs at the nodes that end other than fractional:
// the search offers the evolution (30) and the three-solution agreement (31)
// also at a node whose LP solution is integral, after that solution was
// judged, and at a node cut off or infeasible, not only at fractional nodes.  With VRN_PARAM_HEURFREQ -1 no automatic heuristic runs in the tree,
// so the first incumbent is a node's integral LP solution; with the evolution's
// frequency (hidden 2089) at 1 it then runs at every later node, the integral,
// cut-off and infeasible ones included, where its population already holds the
// node's solution.  The hook of the search shows each run at such a node
// together with the node's state and the node LP's values, which the test
// checks to be integral at an integral node; every accepted point holds
// on the model as read and the search ends at the known optimum.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <mutex>
#include <vector>

#include "mip/heur/common.h"
#include "mip/heur/dispatch.h"
#include "mip/node/classify.h"
#include "mip/search/sequential.h"
#include "../heur/heurtest.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

constexpr int kEvolution = 30;

// What the search's hook saw at the non-fractional nodes of one run.
struct IntegralNodeRuns {
  static std::mutex lock;
  static IntegralNodeRuns *current;
  const vrnlp *problem = nullptr;
  std::vector<char> integer;      // per column: integer or binary
  double epint = 1e-5;
  long long calls = 0;            // the schedule ran at an integral or refused node
  long long evolution = 0;        // runs of 30 there
  long long agreement = 0;        // runs of 31 at any node the hook saw
  long long fractional_views = 0; // of those calls, the ones whose node LP values were not integral
  long long closed_evolution = 0; // runs of 30 at cut-off or infeasible nodes
  long long cutoff_after_incumbent = 0;   // of those, the runs at cut-off nodes once a point was accepted
  long long infeasible_evolution = 0;     // and the runs at infeasible nodes
  long long other_states = 0;     // calls at a node in any other state (fractional, unjudged)
  const heurtest::OfferLog *offers = nullptr;   // the run's accepted points
  // Per call at an integral (or refused) node: the runs of 30 there, the
  // points accepted by its end and whether the node's point was integral
  // (a refused one was not taken).
  struct Seen {
    long long evolution;
    size_t offers;
    bool integral;
  };
  std::vector<Seen> seen;
  static void hook(const vrnlp *lp, const double *x, int state, int64_t evolution_runs, int64_t agreement_runs) {
    std::lock_guard<std::mutex> g(lock);
    IntegralNodeRuns *r = current;
    if (!r || lp != r->problem || !x) return;
    r->agreement += agreement_runs;
    const size_t accepted = r->offers ? r->offers->offers.size() : 0;
    if (state == MIP_STATE_CUTOFF || state == MIP_STATE_INFEASIBLE) {
      r->closed_evolution += evolution_runs;
      if (state == MIP_STATE_CUTOFF && accepted > 0) r->cutoff_after_incumbent += evolution_runs;
      if (state == MIP_STATE_INFEASIBLE) r->infeasible_evolution += evolution_runs;
      return;
    }
    if (state != MIP_STATE_INTEGRAL && state != MIP_STATE_REFUSED) {
      if (state != MIP_STATE_UNSOLVED) ++r->other_states;
      return;
    }
    ++r->calls;
    r->evolution += evolution_runs;
    r->seen.push_back({evolution_runs, accepted, state == MIP_STATE_INTEGRAL});
    for (size_t j = 0; j < r->integer.size(); ++j) {
      if (r->integer[j] && std::fabs(x[j] - std::floor(x[j] + 0.5)) > r->epint) {
        ++r->fractional_views;
        break;
      }
    }
  }
};
std::mutex IntegralNodeRuns::lock;
IntegralNodeRuns *IntegralNodeRuns::current = nullptr;

// Installs the hook for the problem the search runs on (the model as read:
// these runs leave presolve off, so the search's columns are the model's).
struct HookScope {
  IntegralNodeRuns runs;
  HookScope(VRNENVptr env, VRNLPptr lp, const heurtest::OfferLog *offers) {
    runs.problem = reinterpret_cast<const vrnlp *>(lp);
    runs.offers = offers;
    const int n = VRNgetnumcols(env, lp);
    std::vector<char> types(static_cast<size_t>(n), 'C');
    if (n > 0) {
      EXPECT_EQ(VRNgetctype(env, lp, types.data(), 0, n - 1), 0);
    }
    for (char t : types) runs.integer.push_back(t == 'I' || t == 'B' ? 1 : 0);
    std::lock_guard<std::mutex> g(IntegralNodeRuns::lock);
    IntegralNodeRuns::current = &runs;
    mip_set_node_schedule_hook(&IntegralNodeRuns::hook);
  }
  ~HookScope() {
    mip_set_node_schedule_hook(nullptr);
    std::lock_guard<std::mutex> g(IntegralNodeRuns::lock);
    IntegralNodeRuns::current = nullptr;
  }
  HookScope(const HookScope &) = delete;
  HookScope &operator=(const HookScope &) = delete;
};

void settings(VRNENVptr e, long long population) {
  VRNsetintparam(e, VRN_PARAM_THREADS, 1);
  VRNsetintparam(e, VRN_PARAM_PREIND, 0);
  VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
  VRNsetlongparam(e, 2089, population);
}

void expect_optimum(const miptest::MiplibModel &m, double optimum) {
  const int status = VRNgetstat(m.env, m.lp);
  EXPECT_TRUE(status == 101 || status == 102) << status;
  double z = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  EXPECT_NEAR(z, optimum, 1e-4 * std::max(1.0, std::fabs(optimum)));
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
}

constexpr int kCutOff = 1;       // at a node the incumbent's cutoff closes
constexpr int kInfeasible = 2;   // at an infeasible node

struct Case {
  const char *model;
  long long population;   // hidden 2089: 1 every node, 0 never (HEURFREQ -1)
  bool only_integral;     // every run of 30 comes at an integral node
  int closed;             // where else 30 must run: kCutOff, kInfeasible
  bool from_store = false;   // no backtracking tolerance: every node is taken from the store
};

// On dsbmip without backtracking tolerance both children of the root go to the
// store, and the first taken is the node whose LP solution is the first
// incumbent and closes the search: the one run of the evolution is the one at
// that integral node.  On the others it runs at fractional nodes too and at
// least once at an integral one.  On enigma it runs at infeasible nodes (before any incumbent too: the
// empty pool lets the schedule run); on p0282 the search goes on after its
// first incumbent, and the evolution runs at nodes that the incumbent's cutoff
// closes.
TEST(IntegralNodeSubmips, EvolutionRunsAtIntegralNodes) {
  for (const Case c : {Case{"dsbmip", 1, true, 0, true}, Case{"enigma", 1, false, kInfeasible},
                       Case{"khb05250", 1, false, 0}, Case{"p0282", 1, false, kCutOff}, Case{"p0033", 0, true, 0}}) {
    SCOPED_TRACE(testing::Message() << c.model << " population frequency " << c.population);
    miptest::MiplibModel m(c.model, [&c](VRNENVptr e) {
      settings(e, c.population);
      if (c.from_store) VRNsetdblparam(e, VRN_PARAM_BTTOL, 0);
      VRNsetdblparam(e, VRN_PARAM_DETTILIM, 20000);
    });
    ASSERT_EQ(m.read, 0);
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
    heurtest::Recording rec(m.lp);
    HookScope scope(m.env, m.lp, &rec.log);
    const long long before = heur_dispatch_tally(kEvolution).runs;
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const long long runs = heur_dispatch_tally(kEvolution).runs - before;
    const IntegralNodeRuns &r = scope.runs;
    if (c.population == 1) {
      EXPECT_GE(runs, 1);
    }
    // The node LP the schedule met was integral each time, and the schedule
    // came after the node's solution was judged: the first call at an
    // integral node, whose LP solution is the first incumbent, saw that point
    // accepted (a point refused before it was not).
    EXPECT_EQ(r.fractional_views, 0);
    ASSERT_GE(r.calls, 1);
    const auto first_integral =
        std::find_if(r.seen.begin(), r.seen.end(), [](const IntegralNodeRuns::Seen &v) { return v.integral; });
    ASSERT_NE(first_integral, r.seen.end());
    EXPECT_GE(first_integral->offers, 1u);
    if (c.population == 1) {
      EXPECT_GE(r.seen.front().evolution, 1);
      if (c.only_integral) {
        EXPECT_EQ(r.evolution + r.closed_evolution, runs);
      } else {
        EXPECT_LT(r.evolution + r.closed_evolution, runs);
      }
      if (c.closed & kCutOff) {
        EXPECT_GE(r.cutoff_after_incumbent, 1);
      }
      if (c.closed & kInfeasible) {
        EXPECT_GE(r.infeasible_evolution, 1);
      }
    } else {
      EXPECT_EQ(r.evolution, 0);
      EXPECT_EQ(r.closed_evolution, 0);
      EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(r.other_states, 0) << "the fractional nodes meet the schedule in their own heuristics";
    EXPECT_EQ(r.agreement, 0);   // 31 keeps its automatic setting, off under HEURFREQ -1
    EXPECT_EQ(heur_restore_failures(), 0);
    ASSERT_FALSE(rec.log.offers.empty());
    EXPECT_EQ(rec.log.offers.front().source, 0) << "the first incumbent is a node's LP solution";
    heurtest::expect_offers_hold(m, rec.log.offers, optimum);
    expect_optimum(m, optimum);
  }
}

}  // namespace
