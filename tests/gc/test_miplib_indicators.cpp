// MIPLIB models whose variable-upper-bound rows a x - b z <= 0 (x continuous
// from 0, z binary) are written as the upper bound x <= b / a and the
// indicator "z = 0 implies x <= 0" instead: the same feasible set.  The model goes through an LP file
// and back, keeps its indicators, and solves to the known optimum at one, two
// and four threads; the incumbent is checked on the model as read, its rows
// included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip_check.h"
#include "parallel_run.h"
#include "test_support.h"
#include "virnolib.h"
#include "mip/search/sequential.h"

namespace {

// The searches of this program hand their trees to their workers right after
// the root (a search of several threads otherwise works a small tree on its
// own thread first): the workers are what these trees exercise.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

using miptest::MiplibModel;

struct Vub {
  int row, x, z;
  double bound;  // b / a
};

// The rows of lp that are variable upper bounds x <= (b / a) z with the lower
// bound of x 0 and z binary.
std::vector<Vub> variable_upper_bound_rows(VRNENVptr env, VRNLPptr lp) {
  const int n = VRNgetnumcols(env, lp), m = VRNgetnumrows(env, lp);
  std::vector<double> lb(n), ub(n), rhs(m);
  std::vector<char> ctype(n), sense(m);
  EXPECT_EQ(VRNgetlb(env, lp, lb.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetub(env, lp, ub.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetctype(env, lp, ctype.data(), 0, n - 1), 0);
  EXPECT_EQ(VRNgetrhs(env, lp, rhs.data(), 0, m - 1), 0);
  EXPECT_EQ(VRNgetsense(env, lp, sense.data(), 0, m - 1), 0);
  std::vector<Vub> out;
  for (int i = 0; i < m; ++i) {
    if (sense[i] != 'L' || rhs[i] != 0) continue;
    int nz = 0, beg = 0, surplus = 0, ind[3];
    double val[3];
    if (VRNgetrows(env, lp, &nz, &beg, ind, val, 3, &surplus, i, i) != 0 || nz != 2) continue;
    for (int k = 0; k < 2; ++k) {
      const int x = ind[k], z = ind[1 - k];
      const double a = val[k], b = -val[1 - k];
      const bool binary = ctype[z] == 'B' || (ctype[z] == 'I' && lb[z] == 0 && ub[z] == 1);
      if (ctype[x] != 'C' || !binary || a <= 0 || b <= 0 || lb[x] != 0) continue;
      out.push_back({i, x, z, b / a});
      break;
    }
  }
  return out;
}

std::vector<std::string> column_names(VRNENVptr env, VRNLPptr lp) {
  const int n = VRNgetnumcols(env, lp);
  int surplus = 0;
  VRNgetcolname(env, lp, nullptr, nullptr, 0, &surplus, 0, n - 1);
  std::vector<char> store(static_cast<size_t>(-surplus) + 1);
  std::vector<char *> names(n);
  EXPECT_EQ(VRNgetcolname(env, lp, names.data(), store.data(), static_cast<int>(store.size()), &surplus, 0, n - 1), 0);
  return std::vector<std::string>(names.begin(), names.end());
}

struct SolveRun {
  long long nodes = 0;
  double ticks = 0;
  std::vector<double> x;
};

// The model with its variable upper bounds as indicators, written to an LP
// file, read back and solved at `threads` threads (deterministic mode when
// more than one): the known optimum, and the incumbent on the model as read.
void solve_through_lp_file(const std::string &name, int threads, int preind, SolveRun *run) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  MiplibModel orig(name), m(name);
  ASSERT_EQ(orig.read, 0);
  ASSERT_EQ(m.read, 0);
  const std::vector<Vub> vubs = variable_upper_bound_rows(m.env, m.lp);
  ASSERT_GT(vubs.size(), 10u);
  const int rows = VRNgetnumrows(m.env, m.lp);
  std::vector<int> del(rows, 0);
  for (const Vub &v : vubs) del[v.row] = 1;
  ASSERT_EQ(VRNdelsetrows(m.env, m.lp, del.data()), 0);
  const double one = 1;
  const char upper = 'U';
  for (const Vub &v : vubs) {
    double u = 0;
    ASSERT_EQ(VRNgetub(m.env, m.lp, &u, v.x, v.x), 0);
    const double b = std::min(u, v.bound);
    ASSERT_EQ(VRNchgbds(m.env, m.lp, 1, &v.x, &upper, &b), 0);
    ASSERT_EQ(VRNaddindconstr(m.env, m.lp, v.z, 1, 1, 0.0, 'L', &v.x, &one, nullptr), 0);
  }
  vtest::TempDir dir;
  const std::string path = dir.file(name + ".lp");
  ASSERT_EQ(VRNwriteprob(m.env, m.lp, path.c_str(), nullptr), 0);

  MiplibModel back(name, [&](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_MIPDISPLAY, 2);
    VRNsetintparam(e, VRN_PARAM_THREADS, threads);
    VRNsetintparam(e, VRN_PARAM_PARALLELMODE, 1);
    VRNsetintparam(e, VRN_PARAM_PREIND, preind);
  });
  ASSERT_EQ(VRNreadcopyprob(back.env, back.lp, path.c_str(), nullptr), 0);
  const miptest::HangGuard guard(900, "the solve of " + name + " with indicators");
  EXPECT_EQ(VRNgetnumindconstrs(back.env, back.lp), static_cast<int>(vubs.size()));
  EXPECT_EQ(VRNgetnumrows(back.env, back.lp), rows - static_cast<int>(vubs.size()));
  vtest::TextCapture out;
  VRNCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
  VRNgetchannels(back.env, &results, &warning, &error, &log);
  VRNaddfuncdest(back.env, results, &out, &vtest::TextCapture::put);
  ASSERT_EQ(VRNmipopt(back.env, back.lp), 0);
  VRNdelfuncdest(back.env, results, &out, &vtest::TextCapture::put);
  if (threads > 1) miptest::expect_parallel_search_log(out.text, threads, VRNgetnodecnt(back.env, back.lp));
  const int st = VRNgetstat(back.env, back.lp);
  ASSERT_TRUE(st == 101 || st == 102) << st;
  const double scale = std::max(1.0, std::fabs(optimum));
  double z = 0, bound = 0, epgap = 0, epint = 0;
  ASSERT_EQ(VRNgetobjval(back.env, back.lp, &z), 0);
  ASSERT_EQ(VRNgetbestobjval(back.env, back.lp, &bound), 0);
  VRNgetdblparam(back.env, VRN_PARAM_EPGAP, &epgap);
  VRNgetdblparam(back.env, VRN_PARAM_EPINT, &epint);
  const double sense = VRNgetobjsen(back.env, back.lp);
  EXPECT_GE(sense * z, sense * optimum - 1e-6 * scale);
  EXPECT_LE(sense * bound, sense * optimum + 1e-6 * scale);
  EXPECT_LE(std::fabs(z - optimum), epgap * std::max(std::fabs(z), 1e-10) + 1e-6 * scale);
  // The incumbent on the model as read, by column names.
  const auto x = miptest::incumbent_x(back.env, back.lp);
  ASSERT_FALSE(x.empty());
  const std::vector<std::string> names = column_names(back.env, back.lp);
  std::vector<double> xo(VRNgetnumcols(orig.env, orig.lp), 0.0);
  for (size_t j = 0; j < names.size(); ++j) {
    int k = -1;
    ASSERT_EQ(VRNgetcolindex(orig.env, orig.lp, names[j].c_str(), &k), 0) << names[j];
    xo[k] = x[j];
  }
  const miptest::IncumbentCheck check = miptest::check_incumbent(orig.env, orig.lp, xo, epint);
  EXPECT_TRUE(check.feasible) << check.why;
  EXPECT_NEAR(check.objective, z, 1e-6 * scale);
  run->nodes = VRNgetnodecnt(back.env, back.lp);
  VRNgetdettime(back.env, &run->ticks);
  run->x = x;
}

struct Case {
  std::string model;
  int threads;
  int preind;  // presolve on (1) or off (0: the search enforces the indicators as read)
};

class MiplibIndicators : public ::testing::TestWithParam<Case> {};

// On several threads the search runs on workers that enforce the indicators
// as the sequential search does; three deterministic runs give the same
// nodes, ticks and incumbent.
TEST_P(MiplibIndicators, VariableUpperBoundsAsIndicatorsRoundTripAndSolve) {
  const Case &c = GetParam();
  SolveRun first;
  ASSERT_NO_FATAL_FAILURE(solve_through_lp_file(c.model, c.threads, c.preind, &first));
  for (int again = 0; c.threads > 1 && again < 2; ++again) {
    SolveRun next;
    ASSERT_NO_FATAL_FAILURE(solve_through_lp_file(c.model, c.threads, c.preind, &next));
    EXPECT_EQ(next.nodes, first.nodes);
    EXPECT_EQ(next.ticks, first.ticks);
    EXPECT_EQ(next.x, first.x);
  }
}

std::vector<Case> cases() {
  std::vector<Case> v;
  // Without presolve the search of khb05250 holds the indicators themselves
  // (fixnet6's takes minutes that way on one thread).
  for (int t : {1, 2, 4}) {
    v.push_back({"fixnet6", t, 1});
    v.push_back({"khb05250", t, 1});
    v.push_back({"khb05250", t, 0});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Models, MiplibIndicators, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                           return info.param.model + "_" + std::to_string(info.param.threads) +
                                  (info.param.preind ? "_presolve" : "_direct");
                         });

}  // namespace
