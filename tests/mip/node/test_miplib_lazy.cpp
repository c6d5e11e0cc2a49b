// MIPLIB 3 models with half of their rows turned into lazy constraints (and
// user cuts), or given by a lazy-constraint callback, reach the optimum of the full model, with an incumbent feasible
// for every row, on one thread and on several; and
// the root's move of slack rows into the lazy set keeps the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/records/status.h"
#include "mip_check.h"
#include "../cuts/halflazy.h"
#include "test_support.h"
#include "virnolib.h"
#include "mip/search/sequential.h"

namespace {

// The searches of this program hand their trees to their workers right after
// the root (a search of several threads otherwise works a small tree on its
// own thread first): the workers are what these trees exercise.
const bool g_tree_at_once = (mip_set_tree_work_before_workers(0), true);

using halflazy::HalfCase;
using halflazy::move_half_of_the_rows;

class HalfLazy : public ::testing::TestWithParam<HalfCase> {};

// On 2 and 4 threads the workers check the lazy rows before they accept an
// incumbent, and three runs repeat exactly.
TEST_P(HalfLazy, ReachesTheOptimumOfTheFullModel) { halflazy::expect_full_optimum_repeated(GetParam()); }

// misc03 with user cuts at one and four threads, from the callback after
// presolve at one thread, and without presolve at four threads takes four to
// five seconds: those rows run by hand (the other thread counts of each stay).
bool slow_case(const HalfCase &c) {
  if (std::string(c.model) != "misc03") return false;
  if (c.user_cuts) return c.threads != 2;
  if (c.callback) return c.presolve && c.threads == 1;
  return !c.presolve && c.threads == 4;
}

std::vector<HalfCase> half_cases(bool slow) {
  std::vector<HalfCase> v;
  for (const char *m : {"p0033", "misc03"})
    for (int threads : {1, 2, 4})
      for (int presolve : {1, 0}) v.push_back(HalfCase{m, presolve, threads});
  for (int threads : {1, 2, 4}) v.push_back(HalfCase{"misc03", 1, threads, true});
  for (int threads : {1, 2, 4})
    for (int presolve : {1, 0}) v.push_back(HalfCase{"misc03", presolve, threads, false, true});
  std::erase_if(v, [slow](const HalfCase &c) { return slow_case(c) != slow; });
  return v;
}

std::string case_name(const ::testing::TestParamInfo<HalfCase> &i) {
  return std::string(i.param.model) + (i.param.presolve ? "_presolve" : "_no_presolve") +
         (i.param.threads > 1 ? "_threads" + std::to_string(i.param.threads) : "") +
         (i.param.user_cuts ? "_user_cuts" : "") + (i.param.callback ? "_callback" : "");
}

INSTANTIATE_TEST_SUITE_P(Models, HalfLazy, ::testing::ValuesIn(half_cases(false)), case_name);
INSTANTIATE_TEST_SUITE_P(Long, HalfLazy, ::testing::ValuesIn(half_cases(true)), case_name);

// fixnet6 with half of its rows lazy, root only: the lazy rows the root LP
// violates enter the LP before the cut loop and stay there with their pool
// entries (counted as lazy constraints applied), and the separators combine
// them with the model's rows: flow covers come out and the root bound closes
// a good part of the gap between the root LP and the known optimum.
TEST(HalfLazyRoot, CutsUseTheLazyRowsInTheLp) {
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "fixnet6", &optimum));
  auto root = [&](long long cutpass, double *bound, int *lazy, int *flow) {
    miptest::MiplibModel half("fixnet6", [&](VRNENVptr env) {
      VRNsetlongparam(env, VRN_PARAM_NODELIM, 1);
      VRNsetlongparam(env, VRN_PARAM_HEURFREQ, -1);
      VRNsetlongparam(env, VRN_PARAM_CUTPASS, cutpass);
    });
    ASSERT_EQ(half.read, 0);
    ASSERT_GT(move_half_of_the_rows(half.env, half.lp), 0);
    ASSERT_EQ(VRNmipopt(half.env, half.lp), 0);
    ASSERT_EQ(VRNgetbestobjval(half.env, half.lp, bound), 0);
    ASSERT_EQ(VRNgetnumcuts(half.env, half.lp, 16, lazy), 0);
    ASSERT_EQ(VRNgetnumcuts(half.env, half.lp, 2, flow), 0);
  };
  double lp = 0, cut = 0;
  int lazy_lp = 0, flow_lp = 0, lazy = 0, flow = 0;
  ASSERT_NO_FATAL_FAILURE(root(-1, &lp, &lazy_lp, &flow_lp));
  ASSERT_NO_FATAL_FAILURE(root(0, &cut, &lazy, &flow));
  EXPECT_GT(lazy, 0);
  EXPECT_GT(flow, 0);
  EXPECT_LE(cut, optimum + 1e-6 * optimum);
  EXPECT_GE((cut - lp) / (optimum - lp), 0.25) << "root " << cut << ", root LP " << lp;
}

// Hidden parameter 2057 at 1: the root moves its slack rows into the lazy set
// and says so; the search still reaches the optimum.
TEST(RootSlackRows, MoveIntoTheLazySetAndKeepTheOptimum) {
  vtest::TextCapture results;
  miptest::MiplibModel m("p0033", [&](VRNENVptr env) {
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    VRNsetintparam(env, 2057, 1);
    VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 1);
    VRNCHANNELptr channel = nullptr;
    VRNgetchannels(env, &channel, nullptr, nullptr, nullptr);
    VRNaddfuncdest(env, channel, &results, &vtest::TextCapture::put);
  });
  const int rows = VRNgetnumrows(m.env, m.lp);
  const int nonzeros = VRNgetnumnz(m.env, m.lp);
  miptest::expect_known_optimum(m, "p0033");
  const size_t at = results.text.find("Lazy constraints: ");
  ASSERT_NE(at, std::string::npos) << results.text;
  long long moved = 0, of = 0, before = 0, after = 0;
  ASSERT_EQ(std::sscanf(results.text.c_str() + at, "Lazy constraints: %lld of %lld (NZ in A from %lld to %lld)", &moved,
                        &of, &before, &after),
            4);
  EXPECT_EQ(of, rows);
  EXPECT_GT(moved, 0);
  EXPECT_LE(moved, rows);
  EXPECT_EQ(before, nonzeros);
  EXPECT_LT(after, before);
}

// A badly scaled small model (rows from ten-thousandths to ten thousands of
// integer units) with hidden parameter 2057 at 1: the
// rows that have slack at the root LP move into the lazy set in the model's
// units while the LP keeps its scaling, and come back when a later LP breaks
// them.  The answer is the enumerated optimum, integral, and meets every row
// of the model in its own units.
struct ScaledSlackCase {
  const char *name;
  int presolve;
  int threads;
};

miptest::SmallMip scaled_slack_model() {
  // Integer rows over five columns in 0..4, each multiplied by its own
  // factor; without presolve some of them have slack at the root LP and one
  // breaks at a later node.
  const std::vector<std::vector<double>> units = {{2, 1, 6, 0, 5}, {2, 4, 5, 0, 2}, {2, 9, 1, 8, 7},
                                                  {3, 8, 2, 6, 7}, {8, 3, 7, 2, 4}, {3, 3, 6, 9, 0}};
  const double rhs[] = {25, 21, 59, 55, 67, 21};
  const double factor[] = {1e3, 1e-4, 1e-2, 1e4, 1.0, 1e-3};
  miptest::SmallMip t{"scaled_slack", -1, {9, 12, 9, 4, 7}, std::vector<double>(5, 0.0),
                      std::vector<double>(5, 4.0), {}, "LLLLLL", {}, "IIIII"};
  for (size_t i = 0; i < units.size(); ++i) {
    std::vector<double> row;
    for (double a : units[i]) row.push_back(a * factor[i]);
    t.rows.push_back(row);
    t.rhs.push_back(rhs[i] * factor[i]);
  }
  return t;
}

class ScaledSlackRows : public ::testing::TestWithParam<ScaledSlackCase> {};

TEST_P(ScaledSlackRows, LazyRowsHoldInModelUnits) {
  const ScaledSlackCase &c = GetParam();
  const miptest::SmallMip t = scaled_slack_model();
  double optimum = 0;
  ASSERT_TRUE(miptest::enumerate_optimum(t, &optimum));
  VRNENVptr env = miptest::open_plain_exact_env(c.threads);
  ASSERT_NE(env, nullptr);
  vtest::TextCapture results;
  VRNsetintparam(env, VRN_PARAM_PREIND, c.presolve);
  VRNsetintparam(env, 2057, 1);
  VRNsetintparam(env, VRN_PARAM_MIPDISPLAY, 1);
  VRNCHANNELptr channel = nullptr;
  VRNgetchannels(env, &channel, nullptr, nullptr, nullptr);
  VRNaddfuncdest(env, channel, &results, &vtest::TextCapture::put);
  int st = 0;
  VRNLPptr lp = VRNcreateprob(env, &st, t.name.c_str());
  ASSERT_TRUE(miptest::copy_small_mip(env, lp, t));
  EXPECT_EQ(VRNmipopt(env, lp), 0);
  EXPECT_EQ(VRNgetstat(env, lp), MIPST_OPTIMAL);
  if (!c.presolve) {
    // Without presolve the model's rows are the root LP's rows: some of them
    // have slack there and move.
    const size_t at = results.text.find("Lazy constraints: ");
    ASSERT_NE(at, std::string::npos) << results.text;
    long long moved = 0;
    ASSERT_EQ(std::sscanf(results.text.c_str() + at, "Lazy constraints: %lld", &moved), 1);
    EXPECT_GT(moved, 0);
  }
  if (!c.presolve && c.threads == 1) {
    // On one thread the search's path is the one this model was chosen for.
    int applied = 0;
    ASSERT_EQ(VRNgetnumcuts(env, lp, 16, &applied), 0);
    EXPECT_GT(applied, 0) << "a moved row comes back into the LP";
  }
  double z = 0;
  EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, optimum, 1e-6);
  double x[5] = {};
  ASSERT_EQ(VRNgetx(env, lp, x, 0, 4), 0);
  for (int j = 0; j < 5; ++j) {
    EXPECT_NEAR(x[j], std::round(x[j]), 1e-6) << "column " << j;
    x[j] = std::round(x[j]);
  }
  for (size_t i = 0; i < t.rows.size(); ++i) {
    double a = 0, scale = 0;
    for (int j = 0; j < 5; ++j) {
      a += t.rows[i][j] * x[j];
      scale = std::max(scale, std::fabs(t.rows[i][j]));
    }
    // One integer unit of a row is its factor: a tolerance far below it.
    const double tol = 1e-6 * scale;
    EXPECT_LE(a, t.rhs[i] + tol) << "row " << i;
  }
  VRNfreeprob(env, &lp);
  VRNcloseVIRNO(&env);
}

INSTANTIATE_TEST_SUITE_P(RootSlackRows, ScaledSlackRows,
                         ::testing::Values(ScaledSlackCase{"no_presolve", 0, 1}, ScaledSlackCase{"presolve", 1, 1},
                                           ScaledSlackCase{"no_presolve_threads2", 0, 2}),
                         [](const ::testing::TestParamInfo<ScaledSlackCase> &i) { return std::string(i.param.name); });

// Hidden parameter 2057 at 1 on MIPLIB 3 models whose root rows with slack
// move into the lazy set while the root's cut families keep separating from
// the model's rows: at 20,000 ticks no bound passes the known optimum and an
// incumbent holds on the model as read.  swath takes about ten seconds.
class MovedSlackRows : public ::testing::TestWithParam<const char *> {};

TEST_P(MovedSlackRows, NoBoundPastTheOptimum) {
  const std::string name = GetParam();
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", name, &optimum));
  miptest::MiplibModel m(name, [](VRNENVptr env) {
    VRNsetintparam(env, 2057, 1);
    VRNsetdblparam(env, VRN_PARAM_DETTILIM, 20000);
  });
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
}

INSTANTIATE_TEST_SUITE_P(Models, MovedSlackRows, ::testing::Values("bell3a", "gesa2_o", "pp08aCUTS", "set1ch"));
INSTANTIATE_TEST_SUITE_P(Long, MovedSlackRows, ::testing::Values("swath"));

// dsbmip with hidden parameter 2057 at 1: its moved rows carry coefficients
// up to 16,560, so a point can meet such a row within the feasibility
// tolerance once the row is scaled to a largest coefficient of 1 and still
// break the model row by far more.  A point accepted through the moved rows
// holds them in the model's units: the search ends at the known optimum with
// an incumbent feasible on the model as read, with presolve and without; with
// MIR and flow covers off and a feasibility tolerance of 1e-9 it never claims
// optimality for a worse incumbent, nor a bound past the optimum.
struct MovedRowsCase {
  const char *name;
  int presolve;
  bool tight;   // MIR and flow covers off, feasibility tolerance 1e-9, 5,000 ticks
};

class MovedRowsInModelUnits : public ::testing::TestWithParam<MovedRowsCase> {};

TEST_P(MovedRowsInModelUnits, HoldOnTheModel) {
  const MovedRowsCase &c = GetParam();
  miptest::MiplibModel m("dsbmip", [&](VRNENVptr env) {
    VRNsetintparam(env, 2057, 1);
    VRNsetintparam(env, VRN_PARAM_PREIND, c.presolve);
    if (c.tight) {
      VRNsetintparam(env, VRN_PARAM_MIRCUTS, -1);
      VRNsetintparam(env, VRN_PARAM_FLOWCOVERS, -1);
      VRNsetdblparam(env, VRN_PARAM_EPRHS, 1e-9);
      VRNsetdblparam(env, VRN_PARAM_DETTILIM, 5000);
    } else {
      VRNsetdblparam(env, VRN_PARAM_DETTILIM, 20000);
    }
  });
  if (!c.tight) {
    miptest::expect_known_optimum(m, "dsbmip");
    return;
  }
  double optimum = 0;
  ASSERT_TRUE(vtest::known_optimum("miplib3", "dsbmip", &optimum));
  ASSERT_EQ(m.read, 0);
  ASSERT_EQ(VRNmipopt(m.env, m.lp), 0);
  miptest::expect_answer_within_optimum(m.env, m.lp, optimum);
}

INSTANTIATE_TEST_SUITE_P(RootSlackRows, MovedRowsInModelUnits,
                         ::testing::Values(MovedRowsCase{"presolve", 1, false}, MovedRowsCase{"no_presolve", 0, false},
                                           MovedRowsCase{"presolve_tight", 1, true}),
                         [](const ::testing::TestParamInfo<MovedRowsCase> &i) { return std::string(i.param.name); });

}  // namespace
