// MIPLIB 3 models that close in seconds, solved with the default cut loops (one
// thread, no heuristics), presolve on and off: each ends optimal with the known
// optimum of optima.tsv (or within the relative gap tolerance), the incumbent
// checked on the model as read, no incumbent better than the optimum and no
// bound beyond it.  The "... cuts applied:  N" lines printed after the search
// agree with VRNgetnumcuts, and two runs give the same cut counts, nodes and
// root work.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Case {
  std::string model;
  int presolve;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.model << (c.presolve ? " presolve" : " direct"); }

std::vector<Case> cases() {
  std::vector<Case> v;
  for (const char *m : {"p0033", "air03", "dsbmip", "enigma", "gt2", "khb05250", "misc03", "p0282", "blend2", "gen",
                        "vpm1", "pp08aCUTS", "fixnet6", "stein27", "bell5"})
    for (int p : {1, 0}) v.push_back({m, p});
  // p2756 closes in seconds with presolve only.
  v.push_back({"p2756", 1});
  return v;
}

struct Model : miptest::MiplibModel {
  explicit Model(const std::string &name)
      : miptest::MiplibModel(name, [](VRNENVptr e) {
          VRNsetintparam(e, VRN_PARAM_THREADS, 1);
          VRNsetlongparam(e, VRN_PARAM_HEURFREQ, -1);
        }) {}
};

class MiplibCuts : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibCuts, ClosesWithTheKnownOptimum) {
  const Case &c = GetParam();
  Model m(c.model);
  VRNsetintparam(m.env, VRN_PARAM_PREIND, c.presolve);
  ASSERT_NO_FATAL_FAILURE(miptest::expect_known_optimum(m, c.model));
}

const std::string &row_model(const Case &c) { return c.model; }

std::string case_name(const ::testing::TestParamInfo<Case> &i) {
  return i.param.model + (i.param.presolve ? "_presolve" : "_direct");
}

// blend2 takes about three seconds a case: its rows run by hand.
const std::vector<std::string> kSlow = {"blend2"};

INSTANTIATE_TEST_SUITE_P(Seconds, MiplibCuts, ::testing::ValuesIn(vtest::quick_rows(cases(), kSlow)), case_name);
INSTANTIATE_TEST_SUITE_P(Long, MiplibCuts, ::testing::ValuesIn(vtest::slow_rows(cases(), kSlow)), case_name);

// The families forced at every node too (switches at 2): the node cut rounds
// keep the optimum.
class MiplibNodeCuts : public ::testing::TestWithParam<std::string> {};

TEST_P(MiplibNodeCuts, ForcedFamiliesKeepTheKnownOptimum) {
  Model m(GetParam());
  for (int p : {VRN_PARAM_MIRCUTS, VRN_PARAM_FLOWCOVERS, VRN_PARAM_IMPLBD, VRN_PARAM_COVERS, VRN_PARAM_CLIQUES,
                VRN_PARAM_ZEROHALFCUTS, VRN_PARAM_FLOWPATHS, VRN_PARAM_GUBCOVERS, VRN_PARAM_MCFCUTS})
    VRNsetintparam(m.env, p, 2);
  ASSERT_NO_FATAL_FAILURE(miptest::expect_known_optimum(m, GetParam()));
}

// misc03 takes over three seconds: its row runs by hand.
INSTANTIATE_TEST_SUITE_P(Seconds, MiplibNodeCuts,
                         ::testing::Values("p0033", "vpm1", "khb05250", "bell5", "gt2", "p0282", "dsbmip", "enigma"));
INSTANTIATE_TEST_SUITE_P(Long, MiplibNodeCuts, ::testing::Values("misc03"));

// The count of each "... applied:  N" line of a text, by its words.
std::map<std::string, long long> applied_lines(const std::string &text) {
  std::map<std::string, long long> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find(" applied:  ");
    if (at == std::string::npos) continue;
    out[line.substr(0, at)] = std::stoll(line.substr(at + 11));
  }
  return out;
}

// The cut types of VRNgetnumcuts beside the words of their lines.
const std::pair<int, const char *> kLines[] = {
    {1, "GUB cover cuts"},         {3, "Clique cuts"},      {0, "Cover cuts"},
    {8, "Implied bound cuts"},     {2, "Flow cuts"},        {5, "Mixed integer rounding cuts"},
    {6, "Flow path cuts"},         {9, "Zero-half cuts"},   {10, "Multi commodity flow cuts"},
    {14, "Lift and project cuts"}, {4, "Gomory fractional cuts"}, {7, "Disjunctive cuts"},
    {12, "Tightening cuts"},       {13, "Objective disjunction cuts"}, {15, "User cuts"}};

struct RunFigures {
  std::vector<int> cuts;
  long long nodes = 0;
  std::map<std::string, long long> lines;
};

RunFigures run(const std::string &name, int display) {
  Model m(name);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, display);
  vtest::TextCapture results;
  VRNCHANNELptr channel = nullptr;
  EXPECT_EQ(VRNgetchannels(m.env, &channel, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VRNaddfuncdest(m.env, channel, &results, &vtest::TextCapture::put), 0);
  EXPECT_EQ(m.read, 0);
  EXPECT_EQ(VRNmipopt(m.env, m.lp), 0);
  RunFigures f;
  for (int t = 0; t <= 21; ++t) {
    int k = -1;
    EXPECT_EQ(VRNgetnumcuts(m.env, m.lp, t, &k), 0) << t;
    f.cuts.push_back(k);
  }
  f.nodes = VRNgetnodecnt(m.env, m.lp);
  f.lines = applied_lines(results.text);
  VRNdelfuncdest(m.env, channel, &results, &vtest::TextCapture::put);
  return f;
}

TEST(MiplibCutLines, AgreeWithTheCutCountsAndRepeat) {
  for (const char *name : {"p0033", "vpm1", "p0282"}) {
    const RunFigures a = run(name, 1);
    long long total = 0;
    for (const auto &[type, words] : kLines) {
      const long long count = a.cuts[static_cast<size_t>(type)];
      total += count;
      const auto it = a.lines.find(words);
      if (count == 0) {
        EXPECT_TRUE(it == a.lines.end() || it->second == 0) << name << ": " << words;
      } else {
        ASSERT_TRUE(it != a.lines.end()) << name << ": no line for " << words;
        EXPECT_EQ(it->second, count) << name << ": " << words;
      }
    }
    EXPECT_GT(total, 0) << name << ": the default cut loop applies cuts";
    // Display 0 prints no line; the same run gives the same counts and nodes.
    const RunFigures b = run(name, 0);
    EXPECT_TRUE(b.lines.empty()) << name;
    EXPECT_EQ(b.cuts, a.cuts) << name;
    EXPECT_EQ(b.nodes, a.nodes) << name;
  }
}

// One thread and four (the tree search kept on one thread by the MIP thread
// count 2014): the same cut counts, root bound, nodes, iterations and
// deterministic time, run after run.
TEST(MiplibCutRepeat, OneAndFourThreadsAgree) {
  struct Figures {
    std::vector<int> cuts;
    double root = 0, ticks = 0;
    long long nodes = 0, iterations = 0;
    bool operator==(const Figures &o) const {
      return cuts == o.cuts && root == o.root && ticks == o.ticks && nodes == o.nodes && iterations == o.iterations;
    }
  };
  auto run = [](const char *name, int threads, Figures *f) {
    for (long long nodelim : {1LL, -1LL}) {
      miptest::MiplibModel m(name, [&](VRNENVptr e) {
        VRNsetintparam(e, VRN_PARAM_THREADS, threads);
        VRNsetintparam(e, 2014, 1);
        if (nodelim >= 0) VRNsetlongparam(e, VRN_PARAM_NODELIM, nodelim);
      });
      ASSERT_EQ(m.read, 0);
      double start = 0, end = 0;
      VRNgetdettime(m.env, &start);
      ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
      VRNgetdettime(m.env, &end);
      if (nodelim >= 0) {
        ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &f->root), 0);
        continue;
      }
      for (int t = 0; t <= 21; ++t) {
        int k = -1;
        EXPECT_EQ(VRNgetnumcuts(m.env, m.lp, t, &k), 0);
        f->cuts.push_back(k);
      }
      f->ticks = end - start;
      f->nodes = VRNgetnodecnt(m.env, m.lp);
      f->iterations = VRNgetmipitcnt(m.env, m.lp);
    }
  };
  for (const char *name : {"p0282", "misc03", "vpm1"}) {
    Figures one, again, four;
    ASSERT_NO_FATAL_FAILURE(run(name, 1, &one));
    ASSERT_NO_FATAL_FAILURE(run(name, 1, &again));
    ASSERT_NO_FATAL_FAILURE(run(name, 4, &four));
    EXPECT_TRUE(one == again) << name << ": a repeated run differs";
    EXPECT_TRUE(one == four) << name << ": four threads differ from one";
    EXPECT_GT(std::accumulate(one.cuts.begin(), one.cuts.end(), 0), 0) << name;
  }
}

// A deterministic time limit that falls in a re-solve of the cut rounds ends
// the search with the limit's status, never with an error: set1ch with the
// multi-commodity-flow cuts at 2 at every node, under a range of limits.
TEST(MiplibCutLimits, ALimitInTheCutRoundsIsAStatus) {
  const int kOff[] = {VRN_PARAM_COVERS,       VRN_PARAM_GUBCOVERS, VRN_PARAM_CLIQUES,    VRN_PARAM_IMPLBD,
                      VRN_PARAM_LOCALIMPLBD,  VRN_PARAM_FLOWCOVERS, VRN_PARAM_MIRCUTS,  VRN_PARAM_FLOWPATHS,
                      VRN_PARAM_ZEROHALFCUTS, VRN_PARAM_FRACCUTS,  VRN_PARAM_DISJCUTS,  VRN_PARAM_LANDPCUTS};
  for (double ticks : {20.0, 60.0, 100.0, 200.0, 300.0, 500.0, 700.0, 1000.0}) {
    Model m("set1ch");
    ASSERT_EQ(m.read, 0);
    for (int p : kOff) VRNsetintparam(m.env, p, -1);
    VRNsetintparam(m.env, VRN_PARAM_MCFCUTS, 2);
    VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1);
    VRNsetdblparam(m.env, VRN_PARAM_DETTILIM, ticks);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0) << ticks << " ticks";
    const int st = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(st == 131 || st == 132) << ticks << " ticks: status " << st;
    if (st == 131) {
      double z = 0;
      EXPECT_EQ(VRNgetobjval(m.env, m.lp, &z), 0) << ticks << " ticks";
    }
  }
}

// A node limit of 0 asks for the root alone: its cut loop runs fully and the
// search then stops with the node limit's status (105 with an incumbent, 106
// without) and no node counted.  The bound it reports is the root's after
// its cuts: above the LP relaxation's (the run with the cut passes off, which
// applies no cut), never past the optimum.  The root works alike at one and
// at four threads.
TEST(MiplibRootOnly, NodeLimitZeroRunsTheRootCutLoop) {
  struct Case {
    const char *model;
    int threads;
    bool cuts;
  } cases[] = {{"p0282", 1, false}, {"p0282", 1, true}, {"p0282", 4, true}, {"fixnet6", 1, false}, {"fixnet6", 1, true}};
  std::map<std::string, double> lp_bound;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.model) + " threads " + std::to_string(c.threads) + (c.cuts ? " cuts" : " no cuts"));
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", c.model, &optimum));
    miptest::MiplibModel m(c.model, [&](VRNENVptr e) {
      VRNsetintparam(e, VRN_PARAM_THREADS, c.threads);
      VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
      VRNsetlongparam(e, VRN_PARAM_NODELIM, 0);
      if (!c.cuts) VRNsetlongparam(e, VRN_PARAM_CUTPASS, -1);
    });
    ASSERT_EQ(m.read, 0);
    ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
    const int stat = VRNgetstat(m.env, m.lp);
    EXPECT_TRUE(stat == 105 || stat == 106) << stat;
    EXPECT_EQ(VRNgetnodecnt(m.env, m.lp), 0);
    int applied = 0;
    for (int t = 0; t <= 21; ++t) {
      int k = 0;
      ASSERT_EQ(VRNgetnumcuts(m.env, m.lp, t, &k), 0);
      applied += k;
    }
    double bound = 0;
    ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
    const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
    EXPECT_LE(bound, optimum + tol);
    if (stat == 105) {
      const std::vector<double> x = miptest::incumbent_x(m.env, m.lp);
      const miptest::IncumbentCheck check = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
      EXPECT_TRUE(check.feasible) << check.why;
      EXPECT_GE(check.objective, optimum - tol);
    }
    if (!c.cuts) {
      EXPECT_EQ(applied, 0);
      lp_bound[c.model] = bound;
    } else {
      EXPECT_GT(applied, 0);
      ASSERT_TRUE(lp_bound.count(c.model));
      EXPECT_GT(bound, lp_bound[c.model] + tol) << "the cuts moved nothing";
    }
  }
}

}  // namespace
