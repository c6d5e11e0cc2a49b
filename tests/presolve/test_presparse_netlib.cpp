// Rows made sparser by multiples of equality rows (hidden parameter 1071 with
// its bit of value 4) on every readable Netlib model with a known optimum:
//   - with every other reduction on, the values postsolve maps back (x, pi,
//     slacks, reduced costs) are checked here against the original problem:
//     x and pi optimal as an independent check computes them, the slacks equal
//     rhs - A x and the reduced costs c - A^T pi recomputed from the model, the
//     statuses a basis, and the objective the known optimum; the reference
//     solution checked after every pass (hidden 1085 = 3) is never cut off;
//     VRNuncrushx and VRNuncrushpi of the presolved optimum give an optimum;
//   - with the combinations as the only reduction, the original optimum
//     crushed into the presolved space (x and pi) is optimal there, and
//     uncrushing the crushed duals gives the original duals back.
// The set carries the CTest label netlib (Release builds).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "crush_check.h"
#include "presolve/preint.h"
#include "presolve/presolve.h"
#include "presolve_check.h"
#include "problem/load.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Optimum = vtest::KnownOptimum;

std::vector<Optimum> optima() { return vtest::known_optima("netlib"); }

// Every LP reduction switched off except the combinations (mask bit 12).
constexpr long long kOnlySparsify = ((1LL << 19) - 1) & ~(1LL << 12);

class SparsifiedNetlib : public ::testing::TestWithParam<Optimum> {};

}  // namespace

TEST_P(SparsifiedNetlib, PostsolvedValuesAreOptimalInTheOriginalProblem) {
  const Optimum &o = GetParam();
  if (o.name == "dfl001") GTEST_SKIP() << "the largest model runs in the default suite";
  vtest::ReadModel r(o.name, {{VRN_PARAM_SIMDISPLAY, 0}, {1071, 5}}, true);
  if (!r.lp) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  VRNENVptr env = r.env;
  VRNLPptr lp = r.lp;
  pcheck::Model model;
  ASSERT_TRUE(pcheck::load(env, lp, &model));
  VRNsetintparam(env, 1085, 3);
  const long long violations = pre_reference_violation_count();
  ASSERT_EQ(pre_run_presolve(env, lp, 1, nullptr), 0);
  EXPECT_EQ(pre_reference_violation_count(), violations) << "a reduction cut the reference solution off";
  VRNsetintparam(env, 1085, 0);
  if (!lp->presolve) GTEST_SKIP() << o.name << ": presolve changed nothing";
  const int n = model.n, m = model.m;
  if (vrnlp *red = lp->presolve->reduced) {
    VRNsetintparam(env, VRN_PARAM_PREIND, 0);
    ASSERT_EQ(VRNprimopt(env, red), 0);
    ASSERT_EQ(VRNgetstat(env, red), 1);
    // The uncrush operations on the presolved solution give an optimum too.
    if (lp->presolve->dual_formed != 1) {
      std::vector<double> rx(VRNgetnumcols(env, red)), rpi(VRNgetnumrows(env, red)), ux(n), upi(m);
      ASSERT_EQ(VRNsolution(env, red, nullptr, nullptr, rx.data(), rpi.data(), nullptr, nullptr), 0);
      ASSERT_EQ(VRNuncrushx(env, lp, ux.data(), rx.data()), 0);
      ASSERT_EQ(VRNuncrushpi(env, lp, upi.data(), rpi.data()), 0);
      EXPECT_EQ(pcheck::check(model, ux, upi), "");
    }
  }
  std::vector<double> x(n), pi(m), slack(m), dj(n);
  std::vector<int> cstat(n), rstat(m);
  ASSERT_EQ(post_build_original_solution(env, lp, x.data(), pi.data(), slack.data(), dj.data(), cstat.data(),
                                         rstat.data()),
            0);
  EXPECT_EQ(pcheck::check(model, x, pi), "");
  EXPECT_EQ(pcheck::check_basis(model, x, cstat, rstat), "");
  EXPECT_TRUE(crushcheck::close(pcheck::objective(model, x, lp->data->objoffset), o.value))
      << pcheck::objective(model, x, lp->data->objoffset) << " against " << o.value;
  // Slacks and reduced costs recomputed from the model as read.
  std::vector<double> act(m, 0.0), big(m, 1.0), d(model.obj), dbig(n, 1.0);
  for (int j = 0; j < n; ++j)
    for (int k = model.beg[j]; k < model.beg[j + 1]; ++k) {
      const int i = model.ind[k];
      act[i] += model.val[k] * x[j];
      big[i] = std::max(big[i], std::fabs(model.val[k] * x[j]));
      d[j] -= model.val[k] * pi[i];
      dbig[j] = std::max(dbig[j], std::fabs(model.val[k] * pi[i]));
    }
  int bad_slack = -1, bad_dj = -1;
  for (int i = 0; i < m && bad_slack < 0; ++i)
    if (std::fabs(slack[i] - (model.rhs[i] - act[i])) > 1e-9 * std::max(big[i], std::fabs(model.rhs[i])))
      bad_slack = i;
  for (int j = 0; j < n && bad_dj < 0; ++j)
    if (std::fabs(dj[j] - d[j]) > 1e-9 * std::max(dbig[j], std::fabs(model.obj[j]))) bad_dj = j;
  EXPECT_EQ(bad_slack, -1) << "slack " << slack[bad_slack < 0 ? 0 : bad_slack];
  EXPECT_EQ(bad_dj, -1) << "reduced cost " << dj[bad_dj < 0 ? 0 : bad_dj] << " against "
                        << d[bad_dj < 0 ? 0 : bad_dj];
}

TEST_P(SparsifiedNetlib, CrushedOptimumIsOptimalInThePresolvedProblem) {
  const Optimum &o = GetParam();
  if (o.name == "dfl001") GTEST_SKIP() << "the largest model runs in the default suite";
  vtest::ReadModel r(o.name, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_PREDUAL, -1}}, true);
  if (!r.lp) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  VRNENVptr env = r.env;
  VRNLPptr lp = r.lp;
  pcheck::Model model;
  ASSERT_TRUE(pcheck::load(env, lp, &model));
  // The original optimum, solved without presolve.
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  ASSERT_EQ(VRNgetstat(env, lp), 1);
  std::vector<double> x(model.n), pi(model.m);
  ASSERT_EQ(VRNsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
  ASSERT_EQ(pcheck::check(model, x, pi), "");
  VRNsetintparam(env, VRN_PARAM_PREIND, 1);
  VRNsetintparam(env, 1071, 5);
  VRNsetlongparam(env, 1145, kOnlySparsify);
  ASSERT_EQ(VRNpresolve(env, lp, VRN_ALG_PRIMAL), 0);
  VRNCLPptr red = nullptr;
  ASSERT_EQ(VRNgetredlp(env, lp, &red), 0);
  if (!red) GTEST_SKIP() << o.name << ": no row was combined";
  VRNLPptr redw = const_cast<VRNLPptr>(red);
  pcheck::Model rmodel;
  ASSERT_TRUE(pcheck::load(env, redw, &rmodel));
  std::vector<double> px(rmodel.n), ppi(rmodel.m);
  ASSERT_EQ(VRNcrushx(env, lp, x.data(), px.data()), 0);
  ASSERT_EQ(VRNcrushpi(env, lp, pi.data(), ppi.data()), 0);
  EXPECT_EQ(pcheck::check(rmodel, px, ppi), "");
  std::vector<double> back(model.m);
  ASSERT_EQ(VRNuncrushpi(env, lp, back.data(), ppi.data()), 0);
  int far = -1;
  for (int i = 0; i < model.m && far < 0; ++i)
    if (!crushcheck::close(back[i], pi[i], 1e-9)) far = i;
  EXPECT_EQ(far, -1) << "row " << far << ": " << back[far < 0 ? 0 : far] << " against " << pi[far < 0 ? 0 : far];
}

INSTANTIATE_TEST_SUITE_P(Netlib, SparsifiedNetlib, ::testing::ValuesIn(optima()), vtest::optimum_name);
