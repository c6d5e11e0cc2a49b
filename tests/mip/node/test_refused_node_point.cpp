// A node LP point that the problem's own rows refuse (its LP ended without
// the unscaled check, and a row of integer columns is off by their noise) is
// settled by the point its integer values give: the search takes that point
// instead of branching the node until its integer columns are all fixed and
// closing it.  The model is small enough to enumerate: every assignment of
// its integer columns has its continuous columns solved as an LP, and the
// best of those is the optimum the search must reach, whatever the presolve
// and the cut settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "mip/node/solve.h"
#include "mip_check.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

// Maximize; x1 x3 x5 general integers, x2 x4 z binaries, x6 x7 continuous.
// After the root cuts the node LP point has x3 = 1.99999981 and z =
// 1.00000049, which breaks s1 by 1.2e-6, more than the feasibility
// tolerance.
const char *const kModel =
    "Maximize\n"
    " obj: x1 - 6 x2 + 7 x3 - 5 x4 - 8 x5 - 1.48 x6 - 5.14 x7\n"
    "Subject To\n"
    " c1: - 3 x1 - x3 + 6 x5 - 4.08 x6 + 3.66 x7 <= 12.748\n"
    " c2: 4 x1 + x4 + 6 x5 - 4.7 x6 - 1.03 x7  = 6.686\n"
    " c3: 4 x2 + 3 x3 - 4 x4 + 4 x5 + 1.69 x6 - 0.4 x7  = 13.86\n"
    " c4: 6 x1 - 4 x2 + 4 x4 - 1.37 x6 + 3.16 x7 >= 16.268\n"
    " s1: x3 - 2 z >= 0\n"
    " s2: x3 - 3 z <= 0\n"
    "Bounds\n"
    " 0 <= x1 <= 2\n"
    " 0 <= x2 <= 1\n"
    " 0 <= x3 <= 3\n"
    " 0 <= x4 <= 1\n"
    " 2 <= x5 <= 3\n"
    " 2 <= x6 <= 5\n"
    " 1 <= x7 <= 5\n"
    "Binaries\n"
    " x2  x4  z\n"
    "Generals\n"
    " x1  x3  x5\n"
    "End\n";

struct Model {
  explicit Model(const std::string &path) {
    int st = 0;
    env = VRNopenVIRNO(&st);
    if (env) lp = VRNcreateprob(env, &st, "refused");
    if (lp) read = VRNreadcopyprob(env, lp, path.c_str(), nullptr);
  }
  ~Model() {
    if (lp) VRNfreeprob(env, &lp);
    if (env) VRNcloseVIRNO(&env);
  }
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;
  VRNENVptr env = nullptr;
  VRNLPptr lp = nullptr;
  int read = -1;
};

// The optimum by enumeration: every integer assignment within the bounds
// fixed on a copy of the model turned into an LP, the LP solved, and its
// point checked on the model itself before it counts.
double enumerated_optimum(const std::string &path, std::vector<double> *best_x) {
  Model m(path);
  EXPECT_EQ(m.read, 0);
  const int n = VRNgetnumcols(m.env, m.lp);
  std::vector<char> ctype(n);
  std::vector<double> lb(n), ub(n);
  EXPECT_EQ(VRNgetctype(m.env, m.lp, ctype.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetlb(m.env, m.lp, lb.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetub(m.env, m.lp, ub.data(), 0, n - 1), 0);
  Model fixed(path);
  EXPECT_EQ(fixed.read, 0);
  VRNsetintparam(fixed.env, VRN_PARAM_SCRIND, 0);
  EXPECT_EQ(VRNchgprobtype(fixed.env, fixed.lp, 0), 0);
  std::vector<int> ints;
  for (int j = 0; j < n; ++j)
    if (ctype[j] != 'C') ints.push_back(j);
  std::vector<double> v(ints.size());
  double best = -1e100;
  std::vector<double> x(n);
  const std::function<void(size_t)> visit = [&](size_t k) {
    if (k == ints.size()) {
      for (size_t q = 0; q < ints.size(); ++q) {
        const VRNDIM j = ints[q];
        const char both = 'B';
        ASSERT_EQ(VRNchgbds(fixed.env, fixed.lp, 1, &j, &both, &v[q]), 0);
      }
      ASSERT_EQ(VRNlpopt(fixed.env, fixed.lp), 0);
      if (VRNgetstat(fixed.env, fixed.lp) != VRN_STAT_OPTIMAL) return;
      ASSERT_EQ(VRNgetx(fixed.env, fixed.lp, x.data(), 0, n - 1), 0);
      const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-9);
      ASSERT_TRUE(c.feasible) << c.why;
      if (c.objective > best) {
        best = c.objective;
        *best_x = x;
      }
      return;
    }
    const int j = ints[k];
    for (double a = std::ceil(lb[j]); a <= std::floor(ub[j]); a += 1) {
      v[k] = a;
      visit(k + 1);
    }
  };
  visit(0);
  return best;
}

struct Setting {
  const char *name;
  int preind;
  int param;   // a cut or probing parameter set to `value`, 0 for none
  int value;
};

void PrintTo(const Setting &s, std::ostream *os) { *os << s.name; }

class RefusedNodePoint : public ::testing::TestWithParam<Setting> {};

TEST_P(RefusedNodePoint, SearchReachesTheEnumeratedOptimum) {
  const Setting &s = GetParam();
  vtest::TempDir dir;
  const std::string path = dir.file("refused.lp");
  vtest::spill(path, kModel);
  std::vector<double> xstar;
  const double optimum = enumerated_optimum(path, &xstar);
  // The integer part of the optimum: x = (2, 0, 2, 1, 2, ., ., 1).
  ASSERT_EQ(xstar.size(), 8u);
  EXPECT_NEAR(xstar[2], 2.0, 1e-9);
  EXPECT_NEAR(xstar[7], 1.0, 1e-9);

  Model m(path);
  ASSERT_EQ(m.read, 0);
  VRNsetintparam(m.env, VRN_PARAM_SCRIND, 0);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(m.env, VRN_PARAM_THREADS, 1);
  VRNsetintparam(m.env, VRN_PARAM_PREIND, s.preind);
  if (s.param) VRNsetintparam(m.env, s.param, s.value);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  EXPECT_EQ(VRNgetstat(m.env, m.lp), 101) << s.name;
  double z = 0, bound = 0;
  ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
  ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
  const double tol = 1e-6 * std::max(1.0, std::fabs(optimum));
  EXPECT_NEAR(z, optimum, tol) << s.name;
  // Maximize: no bound below the optimum.
  EXPECT_GE(bound, optimum - tol) << s.name;
  const std::vector<double> x = miptest::incumbent_x(m.env, m.lp);
  ASSERT_EQ(x.size(), 8u);
  const miptest::IncumbentCheck c = miptest::check_incumbent(m.env, m.lp, x, 1e-5);
  EXPECT_TRUE(c.feasible) << s.name << ": " << c.why;
  EXPECT_NEAR(c.objective, optimum, tol) << s.name;
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
}

INSTANTIATE_TEST_SUITE_P(
    PresolveAndCuts, RefusedNodePoint,
    ::testing::Values(Setting{"presolve_off", 0, 0, 0}, Setting{"presolve_on", 1, 0, 0},
                      Setting{"presolve_off_no_probing", 0, VRN_PARAM_PROBE, -1},
                      Setting{"presolve_off_no_cut_passes", 0, VRN_PARAM_CUTPASS, -1},
                      Setting{"presolve_off_no_implied_bounds", 0, VRN_PARAM_IMPLBD, -1},
                      Setting{"presolve_off_no_mir", 0, VRN_PARAM_MIRCUTS, -1},
                      Setting{"presolve_off_no_gomory", 0, VRN_PARAM_FRACCUTS, -1},
                      Setting{"presolve_on_aggressive_mir", 1, VRN_PARAM_MIRCUTS, 2},
                      Setting{"presolve_off_aggressive_mir", 0, VRN_PARAM_MIRCUTS, 2}),
    [](const ::testing::TestParamInfo<Setting> &i) { return std::string(i.param.name); });


// A search without display on the given threads, presolve on or off.
void quiet_search(const Model &m, int threads, int preind) {
  VRNsetintparam(m.env, VRN_PARAM_SCRIND, 0);
  VRNsetintparam(m.env, VRN_PARAM_MIPDISPLAY, 0);
  VRNsetintparam(m.env, VRN_PARAM_THREADS, threads);
  VRNsetintparam(m.env, VRN_PARAM_PREIND, preind);
}

// An incumbent callback that rejects a node's point judges that point, not
// the node: a node whose integer column is fixed but whose continuous column
// has other points stays open, and the search ends without claiming the
// optimum (109, its bound no better than the best point the callback would
// take).  When the point is the node's only one (every column integer and
// fixed) the rejection closes the node, and the search ends optimal at the
// best point the callback takes.  Presolve on (primal reductions) and off,
// one and four threads.
struct VetoCase {
  const char *name;
  const char *model;
  double accepted_optimum;   // the best point the callback takes (minimise)
  bool proven;               // the search can prove it
};

int veto_at_x_one(VRNCENVptr, void *, int, void *handle, double, double *x, int *isfeas, int *) {
  // Column 0 is x; column 1 is y: the point with x = 1 is taken only with y
  // at most 0.45 (continuous y) or never (binary y).
  const bool binary = *static_cast<const bool *>(handle);
  if (x[0] > 0.5 && (binary || x[1] > 0.45 + 1e-9)) *isfeas = 0;
  return 0;
}

TEST(RefusedNodePoint, AnIncumbentCallbackVetoClosesOnlyANodeOfOnePoint) {
  const VetoCase cases[] = {
      {"continuous y", "Minimize\n obj: - x - y\nSubject To\n c1: x + y <= 1.5\nBounds\n 0 <= y <= 1\n"
                       "Binaries\n x\nEnd\n",
       -1.45, false},
      {"binary y", "Minimize\n obj: - 2 x - y\nSubject To\n c1: x + y <= 1\nBinaries\n x y\nEnd\n", -1, true},
  };
  for (const VetoCase &c : cases)
    for (int preind : {0, 1})
      for (int threads : {1, 4}) {
        SCOPED_TRACE(std::string(c.name) + ", presolve " + std::to_string(preind) + ", threads " +
                     std::to_string(threads));
        vtest::TempDir dir;
        const std::string path = dir.file("veto.lp");
        vtest::spill(path, c.model);
        Model m(path);
        ASSERT_EQ(m.read, 0);
        quiet_search(m, threads, preind);
        VRNsetintparam(m.env, VRN_PARAM_MIPCBREDLP, 0);
        // A callback that vetoes points asks for primal reductions only: a
        // dual one keeps an optimum of the model, maybe not one it takes.
        VRNsetintparam(m.env, VRN_PARAM_REDUCE, 1);
        bool binary = c.proven;
        ASSERT_EQ(VRNsetincumbentcallbackfunc(m.env, veto_at_x_one, &binary), 0);
        ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
        const int status = VRNgetstat(m.env, m.lp);
        double bound = 0, z = 0;
        ASSERT_EQ(VRNgetbestobjval(m.env, m.lp, &bound), 0);
        EXPECT_LE(bound, c.accepted_optimum + 1e-9);
        if (c.proven) {
          EXPECT_EQ(status, 101);
          ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
          EXPECT_NEAR(z, c.accepted_optimum, 1e-9);
        } else {
          EXPECT_EQ(status, 109);
          ASSERT_EQ(VRNgetobjval(m.env, m.lp, &z), 0);
          EXPECT_GE(z, c.accepted_optimum - 1e-9);
        }
      }
}

// Node LPs that end without a verdict (status 6) once the root is done: a
// node with open integer columns is split, one with every integer column
// fixed stays open with its bound unless a solve of it again reaches its
// optimum, whose point is then offered.  With no verdict at any node the run
// ends 110 (its bound the root's), never 3019; when every third solve has
// its verdict the search finds the optimum and proves it.  Presolve on and
// off, one and four threads; the answer never claims more than the
// enumerated optimum.
std::atomic<int> g_verdicts_from{0};   // 0: every node LP keeps its verdict
thread_local int t_node_solves = 0;
int node_lps_without_verdict(int, int status, int) {
  const int every = g_verdicts_from.load();
  if (every == 0 || (status != VRN_STAT_OPTIMAL && status != VRN_STAT_INFEASIBLE)) return status;
  return every > 0 && ++t_node_solves % every == 0 ? status : VRN_STAT_NUM_BEST;
}
int arm_after_root(VRNCENVptr, void *, int, void *handle, int *, int *) {
  g_verdicts_from.store(*static_cast<const int *>(handle));
  return 0;
}

TEST(RefusedNodePoint, ANodeLpWithoutAVerdictLeavesItsNodeOpen) {
  const char *model =
      "Maximize\n obj: 5 x1 + 4 x2 + 3 x3 + 2 y\nSubject To\n c1: 2 x1 + 3 x2 + x3 + y <= 4.5\n"
      " c2: 4 x1 + x2 + 2 x3 + 3 y <= 6.3\nBounds\n 0 <= y <= 2\nBinaries\n x1 x2 x3\nEnd\n";
  vtest::TempDir dir;
  const std::string path = dir.file("verdict.lp");
  vtest::spill(path, model);
  std::vector<double> xstar;
  const double optimum = enumerated_optimum(path, &xstar);
  // every: -1 no node LP has its verdict, 3 every third solve has it.
  for (int every : {-1, 3})
    for (int preind : {0, 1})
      for (int threads : {1, 4}) {
        SCOPED_TRACE("verdict every " + std::to_string(every) + ", presolve " + std::to_string(preind) +
                     ", threads " + std::to_string(threads));
        Model m(path);
        ASSERT_EQ(m.read, 0);
        quiet_search(m, threads, preind);
        ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_CUTPASS, -1), 0);
        ASSERT_EQ(VRNsetlongparam(m.env, VRN_PARAM_HEURFREQ, -1), 0);
        ASSERT_EQ(VRNsetnodecallbackfunc(m.env, arm_after_root, &every), 0);
        g_verdicts_from.store(0);
        mip_set_node_lp_status_hook(node_lps_without_verdict);
        const int st = VRNmipopt(m.env, m.lp);
        mip_set_node_lp_status_hook(nullptr);
        g_verdicts_from.store(0);
        ASSERT_EQ(st, 0);
        const int status = VRNgetstat(m.env, m.lp);
        if (every < 0) {
          EXPECT_TRUE(status == 109 || status == 110) << status;
        } else {
          EXPECT_EQ(status, 101);
        }
        miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
      }
}

}  // namespace
