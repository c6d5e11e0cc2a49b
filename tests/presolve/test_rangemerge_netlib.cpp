// Range-row merging (hidden parameter 1079 = 1) on the Netlib LPs: pairs of
// parallel one-sided rows become one equality with a new range column.  On
// every readable model the values postsolve maps back are optimal in the
// original problem as an independent check computes them and form a basis,
// the whole solve reaches the optimum in optima.tsv with the reference
// solution checked after every pass (1085 = 3) never cut off, the crush and
// uncrush round trips hold with the added columns, and on the models where
// the merge adds columns the other presolve settings and an optimal start
// carried through presolve reach the optimum.  The set carries the CTest
// label netlib.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "crush_check.h"
#include "crushstart_check.h"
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

std::vector<Optimum> optima() { return vtest::known_optima("netlib"); }

class RangeMergedNetlib : public ::testing::TestWithParam<Optimum> {};

}  // namespace

TEST_P(RangeMergedNetlib, PostsolvedValuesAreOptimalAndTheSolveReachesTheOptimum) {
  const Optimum &o = GetParam();
  if (o.name == "dfl001") GTEST_SKIP() << "the largest model runs in the default suite";
  vtest::ReadModel r(o.name, {{VRN_PARAM_SIMDISPLAY, 0}, {1079, 1}}, true);
  if (!r.lp) GTEST_SKIP() << o.name << ": the MPS reader does not read this model";
  VRNENVptr env = r.env;
  VRNLPptr lp = r.lp;
  vtest::LpModel model;
  ASSERT_TRUE(vtest::read_lp_model(env, lp, &model));
  ASSERT_EQ(pre_run_presolve(env, lp, 1, nullptr), 0);
  if (lp->presolve) {
    const PresolveRecord *rec = lp->presolve;
    EXPECT_EQ(rec->orig_struct_cols, model.n);
    EXPECT_EQ(rec->orig_cols, model.n + rec->cols_added);
    if (rec->cols_added > 0)
      std::printf("%s: %lld range columns\n", o.name.c_str(), static_cast<long long>(rec->cols_added));
    double z = 0;
    ASSERT_NO_FATAL_FAILURE(pcheck::check_postsolved(env, lp, model, &z));
    EXPECT_TRUE(vtest::near_optimum(z, o.value)) << z << " against " << o.value;
    pre_discard_presolve(env, lp);
  }
  ASSERT_NO_FATAL_FAILURE(pcheck::check_reference_solve(env, lp, o.value));
}

TEST_P(RangeMergedNetlib, CrushAndUncrushRoundTripsHoldWithAddedColumns) {
  const Optimum &o = GetParam();
  if (o.name == "dfl001") GTEST_SKIP() << "the largest model runs in the default suite";
  crushcheck::round_trip(o.name, o.value, 1, 1);
}

// fit2d, pilot, fit2p, maros-r7, degen3, greenbea and greenbeb take one to four
// seconds a case: their rows run by hand.
const std::vector<std::string> kSlow = {"fit2d", "pilot", "fit2p", "maros-r7", "degen3", "greenbea", "greenbeb"};

INSTANTIATE_TEST_SUITE_P(Netlib, RangeMergedNetlib, ::testing::ValuesIn(vtest::quick_rows(optima(), kSlow)),
                         vtest::optimum_name);
INSTANTIATE_TEST_SUITE_P(Long, RangeMergedNetlib, ::testing::ValuesIn(vtest::slow_rows(optima(), kSlow)),
                         vtest::optimum_name);

namespace {

// The readable models on which the merge adds columns.
const char *const kMerging[] = {"25fv47", "agg", "boeing1", "nesm"};

struct Setting {
  const char *what;
  int param, value, method;  // method 1 primal, 2 dual simplex
};

const Setting kSettings[] = {
    {"primal simplex", VRN_PARAM_SIMDISPLAY, 0, 1},
    {"dual simplex", VRN_PARAM_SIMDISPLAY, 0, 2},
    {"dual formed (PREDUAL 1)", VRN_PARAM_PREDUAL, 1, 1},
    {"inequality pivots of the aggregator (1146 = 2)", 1146, 2, 1},
    {"bound strengthening (BNDSTRENIND 1)", VRN_PARAM_BNDSTRENIND, 1, 2},
    {"dependent rows (DEPIND 3)", VRN_PARAM_DEPIND, 3, 2},
    {"reference check (1085 = 3), dual simplex", 1085, 3, 2},
};

}  // namespace

TEST(RangeMergedModels, AddColumnsAndKeepTheOptimumUnderOtherSettings) {
  for (const char *name : kMerging) {
    double opt = 0;
    ASSERT_TRUE(vtest::known_optimum("netlib", name, &opt)) << name;
    for (const Setting &s : kSettings) {
      SCOPED_TRACE(std::string(name) + ", " + s.what);
      vtest::ReadModel r(name, {{VRN_PARAM_SIMDISPLAY, 0}, {1079, 1}, {s.param, s.value}}, true);
      ASSERT_TRUE(r.lp);
      VRNENVptr env = r.env;
      VRNLPptr lp = r.lp;
      ASSERT_EQ(VRNpresolve(env, lp, s.method == 1 ? VRN_ALG_PRIMAL : VRN_ALG_DUAL), 0);
      ASSERT_TRUE(lp->presolve);
      EXPECT_GT(lp->presolve->cols_added, 0);
      pre_discard_presolve(env, lp);
      ASSERT_EQ(s.method == 1 ? VRNprimopt(env, lp) : VRNdualopt(env, lp), 0);
      EXPECT_EQ(VRNgetstat(env, lp), 1);
      double z = 0;
      EXPECT_EQ(VRNgetobjval(env, lp, &z), 0);
      EXPECT_TRUE(vtest::near_optimum(z, opt)) << z << " against " << opt;
    }
  }
}

// An optimal start (x and pi) crushed into the presolved problem, through the
// added columns, re-solves in few iterations.
TEST(RangeMergedModels, AnOptimalStartIsCarriedThroughTheAddedColumns) {
  for (const char *name : kMerging)
    for (int method = 1; method <= 2; ++method) {
      SCOPED_TRACE(std::string(name) + (method == 1 ? ", primal" : ", dual"));
      startcheck::Figures f = startcheck::carry(name, method, startcheck::kValues, 2, false, 1);
      std::printf("%-8s method %d: scratch %lld, from the start %lld (presolved problem %lld)\n", name, method,
                  f.scratch, f.total, f.reduced);
      EXPECT_GE(f.reduced, 0);
      EXPECT_LE(f.total, f.scratch / 4 + 3);
    }
}
