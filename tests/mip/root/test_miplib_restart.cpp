// The repeated presolve of a restart on MIPLIB 3 models: the known optimal
// solution (checked first against the model and optima.tsv) is the start,
// with hidden parameter 1085 at 2 and primal reductions only; the presolved
// problem's root preparation runs at probing level 3, then the restart's
// repeated presolve: no presolve pass (of either presolve) finds the
// reference violated, the known solution crushed through both presolves is
// feasible in the newest problem, and on the small models the search of the
// newest problem ends at the known optimum, checked on the model as read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/records/incumbent.h"
#include "mip/records/object.h"
#include "mip/presolve/road.h"
#include "mip/root/represolve.h"
#include "mip_check.h"
#include "newest_presolved.h"
#include "presolve/presolve.h"
#include "problem/model/problem_record.h"
#include "problem/mip_data/holder.h"
#include "runtime/env.h"
#include "test_support.h"
#include "virnolib.h"

namespace {

Environment *E(VRNENVptr env) { return reinterpret_cast<Environment *>(env); }
vrnlp *L(VRNLPptr lp) { return reinterpret_cast<vrnlp *>(lp); }

struct Case {
  std::string model;
  bool solve;   // search the newest problem too
};

class MiplibRestart : public ::testing::TestWithParam<Case> {};

TEST_P(MiplibRestart, ReferenceSurvivesTheRepeatedPresolve) {
  const Case c = GetParam();
  miptest::MiplibModel m(c.model, [](VRNENVptr e) {
    VRNsetintparam(e, VRN_PARAM_THREADS, 1);
    VRNsetintparam(e, VRN_PARAM_REDUCE, 1);
    VRNsetintparam(e, VRN_PARAM_PROBE, 3);
    // A runaway search ends at a work limit far above what the solves need,
    // on any machine at the same point.
    VRNsetdblparam(e, VRN_PARAM_DETTILIM, 1e5);
    E(e)->lp_params->presolve_retry_mode = 2;
  });
  ASSERT_EQ(m.read, 0);
  const std::vector<double> xs = miptest::known_solution(m.env, m.lp, c.model);
  ASSERT_FALSE(xs.empty());
  ASSERT_TRUE(miptest::at_known_optimum(m.env, m.lp, c.model, xs, 1e-5));
  ASSERT_EQ(VRNcopystart(m.env, m.lp, nullptr, nullptr, xs.data(), nullptr, nullptr, nullptr), 0);
  Environment *env = E(m.env);
  vrnlp *lp = L(m.lp);
  const long long before = pre_reference_violation_count();
  ASSERT_EQ(pre_mip_presolve(env, lp, 0, nullptr), 0);
  if (!lp->presolve || !lp->presolve->reduced) GTEST_SKIP() << "presolve leaves nothing to presolve again";
  vrnlp *P = lp->presolve->reduced;
  if (!P->mip) {
    ASSERT_EQ(mip_reset_problem_mip_data(env, P), 0);
  }
  ASSERT_EQ(mip_prepare_mip_object(env, P, 0, 0, nullptr), 0);
  MipRootPrepCounts counts{};
  const int prep = mip_prepare_root(env, P, lp, P->mip->mip_object, &counts);
  ASSERT_TRUE(prep == 0 || prep == 101) << prep;
  const int p_cols = P->data->ncols;
  int changed = 0;
  ASSERT_EQ(mip_represolve_on_restart(env, lp, &changed), 0);
  EXPECT_EQ(pre_reference_violation_count(), before);
  vrnlp *V = nullptr;
  ASSERT_EQ(pre_get_presolved_problem(env, lp, &V), 0);
  std::printf("%-10s prep %d, lifted %lld, columns %d -> %d\n", c.model.c_str(), prep,
              static_cast<long long>(counts.lifted_rows), p_cols, V ? V->data->ncols : 0);
  if (!V) return;   // presolve settled every column
  std::vector<double> vx(static_cast<size_t>(std::max(V->data->ncols, 1)));
  ASSERT_EQ(post_crush_x(env, lp, xs.data(), vx.data()), 0);
  vx.resize(static_cast<size_t>(V->data->ncols));
  const miptest::IncumbentCheck in_v = miptest::check_incumbent(m.env, reinterpret_cast<VRNLPptr>(V), vx, 1e-5);
  EXPECT_TRUE(in_v.feasible) << in_v.why << " (" << (changed ? "presolved again" : "unchanged") << ")";
  if (!c.solve) return;
  miptest::expect_newest_search_at_optimum(m, V, c.model);
}

INSTANTIATE_TEST_SUITE_P(Miplib, MiplibRestart,
                         ::testing::Values(Case{"p0033", true}, Case{"p0282", true}, Case{"misc03", true},
                                           Case{"gt2", true}, Case{"khb05250", true}, Case{"vpm1", true},
                                           Case{"bell5", true}, Case{"bell3a", false}, Case{"fixnet6", false},
                                           Case{"gesa3", false}, Case{"blend2", false}, Case{"gen", true},
                                           Case{"rentacar", false}, Case{"qnet1_o", false}, Case{"dsbmip", true},
                                           Case{"p2756", false}, Case{"air03", false}, Case{"enigma", true},
                                           Case{"set1ch", false}, Case{"pp08aCUTS", false}),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.model; });

}  // namespace
