// The aggregator on the Netlib LPs with its inequality pivots allowed (hidden
// parameter 1146 = 2, the setting the barrier gets by default): the values
// postsolve maps back are optimal in the original problem as an independent
// check computes them and form a basis, the whole solve reaches the optimum
// in optima.tsv, and the reference solution checked after every pass (1085 =
// 3) is never cut off.  The set carries the CTest label netlib.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "postsolve_check.h"
#include "presolve/records/record_int.h"
#include "presolve/presolve.h"
#include "presolve/lp_road/lp_road.h"
#include "presolve/records/lifecycle.h"
#include "optimality.h"
#include "problem/model/problem_record.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

using Optimum = vtest::KnownOptimum;
using vtest::near_optimum;

std::vector<Optimum> optima() { return vtest::known_optima("netlib"); }

class AggregatedNetlib : public ::testing::TestWithParam<Optimum> {};

}  // namespace

TEST_P(AggregatedNetlib, InequalityPivotsKeepPostsolveExact) {
  const Optimum &o = GetParam();
  if (o.name == "dfl001") GTEST_SKIP() << "the largest model runs in the default suite";
  vtest::ReadModel r(o.name, {{VRN_PARAM_SIMDISPLAY, 0}, {1146, 2}}, true);
  if (!r.lp) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(r.env, r.lp, &model));
  ASSERT_EQ(pre_run_presolve(r.env, r.lp, 1, nullptr), 0);
  if (r.lp->presolve) {
    double z = 0;
    ASSERT_NO_FATAL_FAILURE(pcheck::check_postsolved(r.env, r.lp, model, &z));
    EXPECT_TRUE(near_optimum(z, o.value)) << z << " against " << o.value;
    pre_discard_presolve(r.env, r.lp);
  }
  ASSERT_NO_FATAL_FAILURE(pcheck::check_reference_solve(r.env, r.lp, o.value));
}

// fit2d, pilot, fit2p and maros-r7 take two to four seconds a case, greenbea,
// degen3 and greenbeb over one: their rows run by hand.
const std::vector<std::string> kSlow = {"fit2d", "pilot", "fit2p", "maros-r7", "greenbea", "degen3", "greenbeb"};

INSTANTIATE_TEST_SUITE_P(Netlib, AggregatedNetlib, ::testing::ValuesIn(vtest::quick_rows(optima(), kSlow)),
                         vtest::optimum_name);
INSTANTIATE_TEST_SUITE_P(Long, AggregatedNetlib, ::testing::ValuesIn(vtest::slow_rows(optima(), kSlow)),
                         vtest::optimum_name);
