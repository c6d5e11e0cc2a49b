// Benders decomposition on MIPLIB 3 models: the entry's answers on models it
// cannot take (no continuous column, ranged rows), and models with
// continuous columns solved under the automatic partition to their known
// optima, the incumbent checked on the model.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "benders/benders.h"
#include "mip/search/sequential.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

struct Read {
  vtest::ApiEnv e;
  vtest::TextCapture warnings;
  VRNLPptr lp = nullptr;
  explicit Read(const std::string &name) {
    VRNCHANNELptr res = nullptr, warn = nullptr;
    EXPECT_EQ(VRNgetchannels(e.env, &res, &warn, nullptr, nullptr), 0);
    EXPECT_EQ(VRNaddfuncdest(e.env, warn, &warnings, &vtest::TextCapture::put), 0);
    int status = 0;
    lp = VRNcreateprob(e.env, &status, name.c_str());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(VRNreadcopyprob(e.env, lp, vtest::shared_model("miplib3/" + name + ".mps.gz").c_str(), nullptr), 0);
  }
  ~Read() { VRNfreeprob(e.env, &lp); }
};

struct EntryCase {
  const char *model;
  int expected;
  const char *warning;
};

TEST(BendersMiplib, ModelsTheDecompositionRefuses) {
  for (const EntryCase &c : {EntryCase{"p0033", 2000, "BENDERS WARNING: no continuous variables\n"},
                             EntryCase{"dsbmip", 2004, ""}, EntryCase{"rentacar", 2004, ""}}) {
    SCOPED_TRACE(c.model);
    Read r(c.model);
    ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
    r.warnings.text.clear();
    EXPECT_EQ(VRNbendersopt(r.e.env, r.lp), c.expected);
    EXPECT_EQ(r.warnings.text, c.warning);
  }
}

// x on the model read again: rows, bounds and integrality.
void expect_feasible_on_model(VRNENVptr env, VRNLPptr lp, const std::vector<double> &x) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> lb(n), ub(n), rhs(m), act(m, 0.0);
  std::vector<char> type(n), sense(m);
  ASSERT_EQ(VRNgetlb(env, lp, lb.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetub(env, lp, ub.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetctype(env, lp, type.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
  ASSERT_EQ(VRNgetsense(env, lp, sense.data(), 0, m - 1), 0);
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(x[j], lb[j] - 1e-6) << j;
    EXPECT_LE(x[j], ub[j] + 1e-6) << j;
    if (type[j] != 'C') { EXPECT_NEAR(x[j], std::round(x[j]), 1e-5) << j; }
    int nz = 0, space = 0, beg = 0;
    VRNgetcols(env, lp, &nz, &beg, nullptr, nullptr, 0, &space, j, j);
    std::vector<int> ind(-space);
    std::vector<double> val(-space);
    ASSERT_EQ(VRNgetcols(env, lp, &nz, &beg, ind.data(), val.data(), -space, &space, j, j), 0);
    for (int k = 0; k < nz; ++k) act[ind[k]] += val[k] * x[j];
  }
  for (int i = 0; i < m; ++i) {
    const double t = 1e-6 * (1 + std::fabs(rhs[i]));
    if (sense[i] == 'L') { EXPECT_LE(act[i], rhs[i] + t) << "row " << i; }
    if (sense[i] == 'G') { EXPECT_GE(act[i], rhs[i] - t) << "row " << i; }
    if (sense[i] == 'E') { EXPECT_NEAR(act[i], rhs[i], t) << "row " << i; }
  }
}

// A minimisation stopped by its node limit (or done): its status, a bound
// no better than the optimum, and an incumbent (when it reports one) no
// better than the optimum and feasible on the model.  Returns the bound.
double expect_sound_limited_end(VRNENVptr env, VRNLPptr lp, double optimum) {
  const int stat = VRNgetstat(env, lp);
  EXPECT_TRUE(stat == VRNMIP_NODE_LIM_FEAS || stat == VRNMIP_NODE_LIM_INFEAS || stat == VRNMIP_OPTIMAL ||
              stat == VRNMIP_OPTIMAL_TOL)
      << stat;
  const double tol = 1e-6 * std::fmax(1.0, std::fabs(optimum));
  double bound = 0;
  EXPECT_EQ(VRNgetbestobjval(env, lp, &bound), 0);
  EXPECT_LE(bound, optimum + tol);
  if (stat != VRNMIP_NODE_LIM_INFEAS) {
    double obj = 0;
    EXPECT_EQ(VRNgetobjval(env, lp, &obj), 0);
    EXPECT_GE(obj, optimum - tol);
    std::vector<double> x(VRNgetnumcols(env, lp));
    EXPECT_EQ(VRNgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
    expect_feasible_on_model(env, lp, x);
  }
  return bound;
}

// A minimisation solved to optimality: the known optimum within the gap, the
// bound no better than it, the incumbent feasible on the model.
void expect_known_optimum(VRNENVptr env, VRNLPptr lp, double optimum) {
  const int stat = VRNgetstat(env, lp);
  ASSERT_TRUE(stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
  double obj = 0, bound = 0;
  ASSERT_EQ(VRNgetobjval(env, lp, &obj), 0);
  ASSERT_EQ(VRNgetbestobjval(env, lp, &bound), 0);
  double gap = 1e-4;
  ASSERT_EQ(VRNgetdblparam(env, VRN_PARAM_EPGAP, &gap), 0);
  const double tol = std::fmax(1e-6, gap) * std::fmax(1.0, std::fabs(optimum)) + 1e-9;
  EXPECT_NEAR(obj, optimum, tol);
  EXPECT_LE(bound, optimum + tol);
  std::vector<double> x(VRNgetnumcols(env, lp));
  ASSERT_EQ(VRNgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
  expect_feasible_on_model(env, lp, x);
}

class BendersMiplibSolve : public ::testing::TestWithParam<std::string> {};

TEST_P(BendersMiplibSolve, AutomaticPartitionReachesTheKnownOptimum) {
  const std::string name = GetParam();
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum)) << name;
  Read r(name);
  ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_THREADS, 1), 0);
  ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
  ASSERT_EQ(VRNbendersopt(r.e.env, r.lp), 0);
  expect_known_optimum(r.e.env, r.lp, optimum);
}

// gen's search meets candidates whose subproblem cost exceeds their eta by
// less than any acceptable cut shows; refusing them without a cut dropped
// the nodes under them, the optimum with them, and the bound passed it.
INSTANTIATE_TEST_SUITE_P(Models, BendersMiplibSolve, ::testing::Values("vpm1", "rgn", "gen"));

// With presolve on and off, through VRNmipopt: the known optimum, the bound
// not past it, the incumbent on the model; with presolve on the presolved
// problem is the one decomposed (vpm1's presolve leaves ranged rows, which
// the decomposition takes as two one-sided rows each).
TEST(BendersMiplib, PresolveOnAndOffReachTheKnownOptimum) {
  for (const char *name : {"vpm1", "gen"}) {
    for (int preind = 0; preind <= 1; ++preind) {
      SCOPED_TRACE(std::string(name) + " preind " + std::to_string(preind));
      double optimum = 0;
      ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
      Read r(name);
      ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_THREADS, 1), 0);
      ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
      ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_PREIND, preind), 0);
      ASSERT_EQ(VRNmipopt(r.e.env, r.lp), 0);
      EXPECT_EQ(bd_mip_road_last_presolved(), preind);
      expect_known_optimum(r.e.env, r.lp, optimum);
    }
  }
}

}  // namespace

namespace {
// The LP relaxation of fixnet6 with its continuous columns in one subproblem
// (the partition of strategy 3, as an annotation): the LP road reaches the
// monolithic optimum.
TEST(BendersMiplib, Fixnet6RelaxationByAnnotation) {
  Read r("fixnet6");
  const int n = VRNgetnumcols(r.e.env, r.lp);
  std::vector<char> type(n);
  ASSERT_EQ(VRNgetctype(r.e.env, r.lp, type.data(), 0, n - 1), 0);
  ASSERT_EQ(VRNchgprobtype(r.e.env, r.lp, 0), 0);
  ASSERT_EQ(VRNlpopt(r.e.env, r.lp), 0);
  double mono = 0;
  VRNgetobjval(r.e.env, r.lp, &mono);
  ASSERT_EQ(VRNnewlongannotation(r.e.env, r.lp, "vrnBendersPartition", 0), 0);
  int idx = -1;
  ASSERT_EQ(VRNgetlongannotationindex(r.e.env, r.lp, "vrnBendersPartition", &idx), 0);
  std::vector<int> cols(n);
  std::vector<long long> part(n);
  for (int j = 0; j < n; ++j) {
    cols[j] = j;
    part[j] = type[j] == 'C' ? 1 : 0;
  }
  ASSERT_EQ(VRNsetlongannotations(r.e.env, r.lp, idx, 1, n, cols.data(), part.data()), 0);
  ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_BENDERSSTRATEGY, 2), 0);
  ASSERT_EQ(VRNbendersopt(r.e.env, r.lp), 0);
  double obj = 0;
  VRNgetobjval(r.e.env, r.lp, &obj);
  EXPECT_EQ(VRNgetstat(r.e.env, r.lp), VRN_STAT_OPTIMAL);
  EXPECT_NEAR(obj, mono, 1e-6 * std::fmax(1.0, std::fabs(mono)));
}
}  // namespace

namespace {
// fixnet6 under the automatic partition through VRNbendersopt, a few nodes:
// the search keeps the eta column (a root loop of feasibility cuts alone
// leaves it with no row; BendersMip.EtaColumnWithoutRowsAtTheMasterSearch
// holds that case) and finds incumbents, none better than the optimum, and
// its bound stays at or below the optimum.
TEST(BendersMiplib, Fixnet6AutomaticPartitionFewNodes) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "fixnet6", &optimum));
  Read r("fixnet6");
  ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_THREADS, 1), 0);
  ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
  ASSERT_EQ(VRNsetlongparam(r.e.env, VRN_PARAM_NODELIM, 3), 0);
  ASSERT_EQ(VRNbendersopt(r.e.env, r.lp), 0);
  const int stat = VRNgetstat(r.e.env, r.lp);
  ASSERT_NE(stat, VRNMIP_INFEASIBLE);
  ASSERT_TRUE(stat == VRNMIP_NODE_LIM_FEAS || stat == VRNMIP_OPTIMAL || stat == VRNMIP_OPTIMAL_TOL) << stat;
  double obj = 0, bound = 0;
  ASSERT_EQ(VRNgetobjval(r.e.env, r.lp, &obj), 0);
  ASSERT_EQ(VRNgetbestobjval(r.e.env, r.lp, &bound), 0);
  const double tol = 1e-6 * std::fmax(1.0, std::fabs(optimum));
  EXPECT_GE(obj, optimum - tol);
  EXPECT_LE(bound, optimum + tol);
  std::vector<double> x(VRNgetnumcols(r.e.env, r.lp));
  ASSERT_EQ(VRNgetx(r.e.env, r.lp, x.data(), 0, static_cast<int>(x.size()) - 1), 0);
  expect_feasible_on_model(r.e.env, r.lp, x);
}
}  // namespace

namespace {
// Searches at strategy 3 stopped by a node limit: the decomposition must not
// fail (noswot's master presolve substituted its eta column away, and the
// next Benders cut could not be mapped into the presolved problem: 1121;
// qiu's subproblem was proved infeasible without a certificate: 1265).  An
// incumbent is checked on the model, and the bound stays at or below the
// optimum.
TEST(BendersMiplib, LimitedSearchesEndWithoutError) {
  struct Case {
    const char *name;
    long long nodes;
  };
  for (const Case &c : {Case{"qiu", 2}, Case{"noswot", 20}}) {
    const char *name = c.name;
    SCOPED_TRACE(name);
    double optimum = 0;
    ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
    Read r(name);
    ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_THREADS, 1), 0);
    ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
    ASSERT_EQ(VRNsetlongparam(r.e.env, VRN_PARAM_NODELIM, c.nodes), 0);
    ASSERT_EQ(VRNmipopt(r.e.env, r.lp), 0);
    expect_sound_limited_end(r.e.env, r.lp, optimum);
  }
}
}  // namespace

namespace {
// fixnet6's root under the automatic partition: the root loop reaches the
// relaxation (its in-out separation starts from the barrier's point), and
// the search's Benders cuts, strengthened over the integer openings, close
// at least half of the gap between the relaxation and the optimum at the
// root.  The bound stays at or below the optimum, the incumbent is checked
// on the model.
TEST(BendersMiplib, Fixnet6RootClosesHalfTheGap) {
  double optimum = 0, relaxation = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "fixnet6", &optimum));
  ASSERT_TRUE(vtest::known_relaxation("miplib3", "fixnet6", &relaxation));
  Read r("fixnet6");
  ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_THREADS, 1), 0);
  ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
  ASSERT_EQ(VRNsetlongparam(r.e.env, VRN_PARAM_NODELIM, 1), 0);
  ASSERT_EQ(VRNmipopt(r.e.env, r.lp), 0);
  const double bound = expect_sound_limited_end(r.e.env, r.lp, optimum);
  EXPECT_GE(bound, relaxation + 0.5 * (optimum - relaxation));
}
}  // namespace

namespace {
// qiu's master (48 openings and the eta column) has its integral LP points
// refused hundreds of times in a row at one node, one optimality cut each:
// the lazy rounds of its first nodes took the node LP past 8,000 rows while
// the node still waited for an accepted point, and its three nodes did not
// end within the work limit.  The slack rows now leave the LP within the
// rounds: the rows stay within a few hundred over the model's at every
// solve, the three nodes end at the node limit, the bound is no better than
// the optimum and an incumbent is a solution of the model.
// On 2 and 4 search threads (deterministic), ten nodes: a worker's lazy
// rounds kept every row they added until the node was branched, and each
// exchange made rows of every cut the other workers had added since (above
// 5,000 rows at a solve, at both thread counts).  A worker now deletes its
// slack rows within the rounds by its purge rule, and an exchange brings only
// the newest cuts: the most rows any worker's node LP held stays within 1,500
// over the model's.
TEST(BendersMiplib, QiuLazyRoundsKeepTheNodeLpSmall) {
  struct Case {
    int threads;
    long long nodes;
    double work_limit;   // far above what the nodes need
    int most_rows;       // over the model's
  };
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "qiu", &optimum));
  for (const Case &c : {Case{1, 3, 60000.0, 1000}, Case{2, 10, 150000.0, 1500}, Case{4, 10, 150000.0, 1500}}) {
    SCOPED_TRACE("threads " + std::to_string(c.threads));
    Read r("qiu");
    ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_THREADS, c.threads), 0);
    ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_PARALLELMODE, 1), 0);
    ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
    ASSERT_EQ(VRNsetlongparam(r.e.env, VRN_PARAM_NODELIM, c.nodes), 0);
    ASSERT_EQ(VRNsetdblparam(r.e.env, VRN_PARAM_DETTILIM, c.work_limit), 0);
    ASSERT_EQ(VRNmipopt(r.e.env, r.lp), 0);
    const MipSearchRows rows = mip_last_search_rows();
    EXPECT_EQ(VRNgetstat(r.e.env, r.lp), VRNMIP_NODE_LIM_FEAS);
    expect_sound_limited_end(r.e.env, r.lp, optimum);
    EXPECT_GE(rows.model_rows, 1);
    EXPECT_LE(rows.peak_rows - rows.model_rows, c.most_rows) << rows.peak_rows << " rows over " << rows.model_rows;
  }
}
}  // namespace

namespace {
// khb05250's master at 2 and 4 search threads (deterministic): each worker's
// node LP took in the Benders cuts of every worker and kept them, some 12,000
// rows after 20 s at 2 threads and 39,000 at 4, and the search did not end
// within ten times the work one thread needs.  A worker now deletes its slack
// cut rows far beyond the row bound: the search ends at the known optimum
// within the work limit, the incumbent a solution of the model, the bound no
// better than the optimum, and a repeated run is the same run.
TEST(BendersMiplib, Khb05250MasterWorkersReachTheOptimum) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "khb05250", &optimum));
  for (int threads : {2, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    long long nodes[2] = {-1, -2};
    for (int run = 0; run < 2; ++run) {
      Read r("khb05250");
      ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_THREADS, threads), 0);
      ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_PARALLELMODE, 1), 0);
      ASSERT_EQ(VRNsetintparam(r.e.env, VRN_PARAM_BENDERSSTRATEGY, 3), 0);
      // A work limit far above what the search needs with the workers' purge.
      ASSERT_EQ(VRNsetdblparam(r.e.env, VRN_PARAM_DETTILIM, 100000.0), 0);
      ASSERT_EQ(VRNmipopt(r.e.env, r.lp), 0);
      expect_known_optimum(r.e.env, r.lp, optimum);
      nodes[run] = VRNgetnodecnt(r.e.env, r.lp);
    }
    EXPECT_EQ(nodes[0], nodes[1]);
  }
}
}  // namespace
