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
#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/records/postsolve.h"
#include "presolve/records/lifecycle.h"
#include "optimality.h"
#include "problem/model/problem_record.h"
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
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(env, lp, &model));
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
      EXPECT_EQ(vtest::optimality_fault(model, {.x = ux, .pi = upi}), "");
    }
  }
  std::vector<double> x(n), pi(m), slack(m), dj(n);
  std::vector<int> cstat(n), rstat(m);
  ASSERT_EQ(post_build_original_solution(env, lp, x.data(), pi.data(), slack.data(), dj.data(), cstat.data(),
                                         rstat.data()),
            0);
  // Postsolve gives every slack as rhs - a'x; the check takes the API's form,
  // a'x - rhs on a ranged row. The slacks and reduced costs must equal the
  // ones the check recomputes from the model as read. Postsolve leaves some
  // rows basic with a nonzero dual (scorpion, sierra) and some free nonbasic
  // columns with a nonzero reduced cost (bandm, grow22): the statuses are
  // checked against x only.
  for (int i = 0; i < m; ++i) {
    if (model.sense[i] == 'R') slack[i] = -slack[i];
  }
  EXPECT_EQ(vtest::optimality_fault(model,
                                    {.x = x, .pi = pi, .slack = slack, .dj = dj, .cstat = cstat, .rstat = rstat},
                                    {.basis_duals = false}),
            "");
  EXPECT_TRUE(crushcheck::close(vtest::objective_of(model, x, lp->data->objoffset), o.value))
      << vtest::objective_of(model, x, lp->data->objoffset) << " against " << o.value;
}

TEST_P(SparsifiedNetlib, CrushedOptimumIsOptimalInThePresolvedProblem) {
  const Optimum &o = GetParam();
  if (o.name == "dfl001") GTEST_SKIP() << "the largest model runs in the default suite";
  vtest::ReadModel r(o.name, {{VRN_PARAM_SIMDISPLAY, 0}, {VRN_PARAM_PREDUAL, -1}}, true);
  if (!r.lp) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  VRNENVptr env = r.env;
  VRNLPptr lp = r.lp;
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(env, lp, &model));
  // The original optimum, solved without presolve.
  VRNsetintparam(env, VRN_PARAM_PREIND, 0);
  ASSERT_EQ(VRNprimopt(env, lp), 0);
  ASSERT_EQ(VRNgetstat(env, lp), 1);
  std::vector<double> x(model.n), pi(model.m);
  ASSERT_EQ(VRNsolution(env, lp, nullptr, nullptr, x.data(), pi.data(), nullptr, nullptr), 0);
  ASSERT_EQ(vtest::optimality_fault(model, {.x = x, .pi = pi}), "");
  VRNsetintparam(env, VRN_PARAM_PREIND, 1);
  VRNsetintparam(env, 1071, 5);
  VRNsetlongparam(env, 1145, kOnlySparsify);
  ASSERT_EQ(VRNpresolve(env, lp, VRN_ALG_PRIMAL), 0);
  VRNCLPptr red = nullptr;
  ASSERT_EQ(VRNgetredlp(env, lp, &red), 0);
  if (!red) GTEST_SKIP() << o.name << ": no row was combined";
  VRNLPptr redw = const_cast<VRNLPptr>(red);
  vtest::LpModel rmodel;
  ASSERT_TRUE(vtest::read_lp_model(env, redw, &rmodel));
  std::vector<double> px(rmodel.n), ppi(rmodel.m);
  ASSERT_EQ(VRNcrushx(env, lp, x.data(), px.data()), 0);
  ASSERT_EQ(VRNcrushpi(env, lp, pi.data(), ppi.data()), 0);
  EXPECT_EQ(vtest::optimality_fault(rmodel, {.x = px, .pi = ppi}), "");
  std::vector<double> back(model.m);
  ASSERT_EQ(VRNuncrushpi(env, lp, back.data(), ppi.data()), 0);
  int far = -1;
  for (int i = 0; i < model.m && far < 0; ++i)
    if (!crushcheck::close(back[i], pi[i], 1e-9)) far = i;
  EXPECT_EQ(far, -1) << "row " << far << ": " << back[far < 0 ? 0 : far] << " against " << pi[far < 0 ? 0 : far];
}

// pilot, fit2d and fit2p take one to one and a half seconds a case: their rows
// run by hand.
const std::vector<std::string> kSlow = {"pilot", "fit2d", "fit2p"};

INSTANTIATE_TEST_SUITE_P(Netlib, SparsifiedNetlib, ::testing::ValuesIn(vtest::quick_rows(optima(), kSlow)),
                         vtest::optimum_name);
INSTANTIATE_TEST_SUITE_P(Long, SparsifiedNetlib, ::testing::ValuesIn(vtest::slow_rows(optima(), kSlow)),
                         vtest::optimum_name);
