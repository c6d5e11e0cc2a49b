// What a search that restarts (presolves again and starts a new root) keeps
// of the passes before: the incumbent with the cutoff its objective step
// gives it, and a root LP no weaker than the first pass's.  vpm1 with only
// the disjunctive cuts (every other cut family off) restarts twice at one
// thread and closes well within a node limit that a restarted search which
// lost the objective step of its incumbent's cutoff (the pass after a restart
// then keeps every node whose bound lies between the last integral level and
// the incumbent) exceeds by far; p0033 with the same cuts and branching on
// pseudo reduced costs, restarted early by a small checkpoint step of the
// dynamic search, has every call of its passes checked for that cutoff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "mip_check.h"
#include "parallel_run.h"
#include "virnolib.h"
#include "text_pattern.h"

namespace {

const int kFamilySwitches[] = {VRN_PARAM_CLIQUES,   VRN_PARAM_COVERS,      VRN_PARAM_FLOWCOVERS, VRN_PARAM_FLOWPATHS,
                               VRN_PARAM_FRACCUTS,  VRN_PARAM_GUBCOVERS,   VRN_PARAM_IMPLBD,     VRN_PARAM_LANDPCUTS,
                               VRN_PARAM_LOCALIMPLBD, VRN_PARAM_MCFCUTS,   VRN_PARAM_MIRCUTS,    VRN_PARAM_ZEROHALFCUTS};

// The cutoff and the best integer value the search shows its informational
// callback, while an incumbent exists: for an objective whose values are all
// integral (checked on the model), the cutoff lies at most a margin above the
// level one below the incumbent.
struct CutoffSeen {
  long long calls = 0;        // calls with an incumbent
  long long above_level = 0;  // calls whose cutoff lay above incumbent - 1 + margin
  double worst = -1e75;       // the largest cutoff - (incumbent - 1) seen
};

int record_cutoff(VRNCENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *seen = static_cast<CutoffSeen *>(handle);
  VRNLONG has = 0;
  if (VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_MIP_FEAS, &has) != 0 || !has) return 0;
  double best = 0, cutoff = 0;
  if (VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_BEST_INTEGER, &best) != 0) return 0;
  if (VRNgetcallbackinfo(env, cbdata, wherefrom, VRN_CALLBACK_INFO_CUTOFF, &cutoff) != 0) return 0;
  ++seen->calls;
  const double over = cutoff - (best - 1.0);
  seen->worst = std::max(seen->worst, over);
  if (over > 1e-4) ++seen->above_level;
  return 0;
}

// Every objective value of an integer point is integral: every cost is
// integral and lies on an integer column, and the constant is integral.
bool integral_objective(VRNENVptr env, VRNLPptr lp) {
  const int n = VRNgetnumcols(env, lp);
  std::vector<double> c(static_cast<size_t>(n));
  std::string t(static_cast<size_t>(n), 'C');
  double offset = 0;
  if (VRNgetobj(env, lp, c.data(), 0, n - 1) || VRNgetctype(env, lp, t.data(), 0, n - 1) ||
      VRNgetobjoffset(env, lp, &offset))
    return false;
  for (int j = 0; j < n; ++j) {
    if (c[static_cast<size_t>(j)] == 0) continue;
    if (t[static_cast<size_t>(j)] != 'B' && t[static_cast<size_t>(j)] != 'I') return false;
    if (c[static_cast<size_t>(j)] != std::floor(c[static_cast<size_t>(j)])) return false;
  }
  return offset == std::floor(offset);
}

// The passes of the search as the log shows them (each pass's search names
// its method before its node lines): the node lines of each, and the
// objective of the root's line (its first; NaN when the root shows none).
struct Pass {
  int lines = 0;
  double root_objective = std::nan("");
};

std::vector<Pass> passes_of(const std::string &log) {
  static const std::string marker = "MIP search method: ";
  // A node line; an incumbent line ('*') or one of a node found elsewhere
  // ('+') shows no objective of its own.
  static const vtest::TextPattern node(R"(^([ *]) *[0-9]+(\+?) +[0-9]+ +(\S+))");
  static const vtest::TextPattern number(R"(^-?[0-9]+(\.[0-9]+)?$)");
  std::vector<Pass> out;
  std::istringstream in(log);
  std::string line;
  std::vector<std::string> m;
  while (std::getline(in, line)) {
    if (line.rfind(marker, 0) == 0) {
      out.emplace_back();
    } else if (!out.empty() && node.search(line, &m)) {
      Pass &p = out.back();
      const bool own = m[1] == " " && m[2].empty();
      if (own && p.lines == 0 && number.match(m[3])) p.root_objective = std::stod(m[3]);
      p.lines += own ? 1 : 0;
    }
  }
  return out;
}

// Passes after the first that processed nodes, each after a pass with node
// lines of its own: the search restarted past a root.
int restarts_past_root(const std::vector<Pass> &p) {
  int n = 0;
  for (size_t k = 1; k < p.size(); ++k) n += p[k - 1].lines > 0 && p[k].lines > 0;
  return n;
}

struct Case {
  const char *model;
  int disjunctive_only;   // every cut family off but the disjunctive cuts at 3
  long long node_limit;   // the run must close within it
  long long checkpoint = 0;   // with the dynamic search, this checkpoint step (hidden 2116); 0 the default
  int varsel = 0;             // VRN_PARAM_VARSEL when not 0
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.model << (c.disjunctive_only ? ", disjunctive cuts only" : "")
      << (c.checkpoint > 0 ? ", checkpoint " + std::to_string(c.checkpoint) : "")
      << (c.varsel != 0 ? ", variable selection " + std::to_string(c.varsel) : "");
}

class RestartCarry : public ::testing::TestWithParam<Case> {};

// The run restarts past its root, closes within the node limit at the known
// optimum, and every pass prunes by the cutoff the objective step gives its
// incumbent; a rerun is identical.
TEST_P(RestartCarry, TheRestartedSearchPrunesByTheIncumbentsLevelAndCloses) {
  const Case c = GetParam();
  miptest::RunOutcome first;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(std::string(c.model) + (run ? ", rerun" : ""));
    const miptest::HangGuard guard(900, std::string("the solve of ") + c.model);
    CutoffSeen seen;
    miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
      if (c.disjunctive_only) {
        for (int p : kFamilySwitches) VRNsetintparam(e, p, -1);
        VRNsetintparam(e, VRN_PARAM_DISJCUTS, 3);
      }
      if (c.checkpoint > 0) {
        VRNsetintparam(e, VRN_PARAM_MIPSEARCH, 2);
        VRNsetlongparam(e, 2116, c.checkpoint);
      }
      if (c.varsel != 0) VRNsetintparam(e, VRN_PARAM_VARSEL, c.varsel);
      VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
      VRNsetlongparam(e, VRN_PARAM_NODELIM, c.node_limit);
      VRNsetinfocallbackfunc(e, record_cutoff, &seen);
    });
    ASSERT_EQ(m.read, 0);
    ASSERT_TRUE(integral_objective(m.env, m.lp));
    const miptest::RunOutcome r = miptest::capture_run(m, [&] { miptest::expect_known_optimum(m, c.model); });
    EXPECT_GT(seen.calls, 0);
    EXPECT_EQ(seen.above_level, 0) << "largest cutoff above the level below the incumbent: " << seen.worst;
    ASSERT_FALSE(::testing::Test::HasFailure()) << "nodes " << r.nodes;
    const std::vector<Pass> passes = passes_of(r.log);
    EXPECT_GE(restarts_past_root(passes), 1) << r.log;
    // The repeated presolve, with the cuts and bounds carried, does not
    // weaken the model: no restarted root LP lies below the first one.
    ASSERT_FALSE(passes.empty());
    const double first_root = passes[0].root_objective;
    ASSERT_FALSE(std::isnan(first_root)) << r.log;
    for (size_t k = 1; k < passes.size(); ++k) {
      if (std::isnan(passes[k].root_objective)) continue;
      EXPECT_GE(passes[k].root_objective, first_root - 1e-6 * std::max(1.0, std::fabs(first_root)))
          << "pass " << k << "\n" << r.log;
    }
    EXPECT_LE(r.nodes, c.node_limit);
    if (run == 0) first = r;
    else miptest::expect_same_run(r, first);
  }
}

// vpm1 without restarts closes in about 70,000 nodes; a restarted pass
// that keeps the cutoff at the incumbent itself does not close in 1,000,000.
// Its two runs take about twenty seconds: the row runs by hand.  p0033 with
// the same cuts restarts at the small checkpoint and closes in some hundred
// nodes, every pass with the incumbent's cutoff checked at each call; it
// branches on pseudo reduced costs.  (p0282 served here until the presolve's
// dual-bound reductions took 80 of its columns: it now closes before any
// checkpoint restarts it; p0033 restarts at checkpoint 2, as the disjunctive
// separator's penalty bound moves close its tree before checkpoint 5.)
const Case kQuickCases[] = {{"p0033", 1, 10000, 2, 4}};
const Case kCases[] = {{"vpm1", 1, 300000}};

std::string case_name(const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.model); }

INSTANTIATE_TEST_SUITE_P(Miplib, RestartCarry, ::testing::ValuesIn(kQuickCases), case_name);
INSTANTIATE_TEST_SUITE_P(Long, RestartCarry, ::testing::ValuesIn(kCases), case_name);

}  // namespace
